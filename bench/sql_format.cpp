// The SQL formatter against a plain baseline: a 10 MB statement (an IN
// list of a million literals) and 100,000 TPC-H-style queries formatted
// with dl_format_sql_tree, and the same bytes written token by token
// through glibc's open_memstream and fputs. Bytes per second of output.

#include <fcntl.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dlfile.h"
#include "dlmem.h"
#include "dlprssql.h"

namespace {

struct Tree {
  int handle = 0;
  dl_node_t* node = nullptr;
  explicit Tree(const std::string& sql) {
    dl::Status st(0);
    if (dl_parse_sql(sql.c_str(), "", &st, &handle, &node)) {
      fprintf(stderr, "parse failed: %s\n", st.what());
      std::abort();
    }
  }
  ~Tree() {
    if (handle) dl_mem_del_handle(handle);
  }
};

std::string big_statement() {
  std::string sql = "SELECT a FROM t WHERE a IN (";
  sql.reserve(11u << 20);
  for (int i = 0; i < 1000000; ++i) {
    if (i) sql += ", ";
    sql += "'v" + std::to_string(i) + "'";
  }
  sql += ")";
  return sql;
}

const char* const kQueries[] = {
    "SELECT l_returnflag, l_linestatus, SUM(l_quantity) AS sum_qty, "
    "SUM(l_extendedprice * (1 - l_discount)) AS sum_disc_price, AVG(l_discount) AS avg_disc, "
    "COUNT(*) AS count_order FROM lineitem WHERE l_shipdate <= DATE '1998-12-01' "
    "GROUP BY l_returnflag, l_linestatus ORDER BY l_returnflag, l_linestatus",
    "SELECT s_acctbal, s_name, n_name, p_partkey, p_mfgr FROM part, supplier, partsupp, nation "
    "WHERE p_partkey = ps_partkey AND s_suppkey = ps_suppkey AND p_size = 15 AND "
    "p_type LIKE '%BRASS' AND ps_supplycost = (SELECT MIN(ps_supplycost) FROM partsupp, "
    "supplier WHERE p_partkey = ps_partkey AND s_suppkey = ps_suppkey) "
    "ORDER BY s_acctbal DESC, n_name, s_name, p_partkey",
    "SELECT o_orderpriority, COUNT(*) AS order_count FROM orders WHERE o_orderdate >= "
    "DATE '1993-07-01' AND EXISTS (SELECT * FROM lineitem WHERE l_orderkey = o_orderkey AND "
    "l_commitdate < l_receiptdate) GROUP BY o_orderpriority ORDER BY o_orderpriority",
    "SELECT c_custkey, c_name, SUM(l_extendedprice * (1 - l_discount)) AS revenue FROM customer, "
    "orders, lineitem, nation WHERE c_custkey = o_custkey AND l_orderkey = o_orderkey AND "
    "l_returnflag = 'R' AND c_nationkey = n_nationkey GROUP BY c_custkey, c_name "
    "ORDER BY revenue DESC",
    "SELECT SUM(CASE WHEN p_type LIKE 'PROMO%' THEN l_extendedprice * (1 - l_discount) ELSE 0 "
    "END) / SUM(l_extendedprice) AS promo FROM lineitem, part WHERE l_partkey = p_partkey AND "
    "l_shipdate >= DATE '1995-09-01' AND l_shipdate < DATE '1995-10-01'",
};

// The baseline: the text written again as blank-separated tokens.
std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t blank = text.find(' ', at);
    if (blank == std::string::npos) blank = text.size();
    out.push_back(text.substr(at, blank - at + 1));
    at = blank + 1;
  }
  return out;
}

size_t memstream_write(const std::vector<std::string>& tokens) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  for (const std::string& t : tokens) fputs(t.c_str(), f);
  fclose(f);
  free(data);
  return size;
}

int devnull_handle() {
  static int h = [] {
    dl::Status st(0);
    return dl_open("/dev/null", O_WRONLY, "", 0, &st);
  }();
  return h;
}

void BM_FormatBigInList(benchmark::State& state) {
  static Tree tree(big_statement());
  std::string options = "UNFORMATTED FILEHANDLE=" + std::to_string(devnull_handle());
  size_t bytes = 0;
  for (auto _ : state) {
    dl::Status st(0);
    if (dl_format_sql_tree(tree.node, options.c_str(), &st, 0, nullptr)) {
      state.SkipWithError(st.what());
      return;
    }
    bytes += static_cast<size_t>(st.info - 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FormatBigInList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FormatBigInListIntoBuffer(benchmark::State& state) {
  static Tree tree(big_statement());
  std::vector<char> buf(12u << 20);
  size_t bytes = 0;
  for (auto _ : state) {
    dl::Status st(0);
    if (dl_format_sql_tree(tree.node, "UNFORMATTED", &st, static_cast<int>(buf.size()),
                           buf.data())) {
      state.SkipWithError(st.what());
      return;
    }
    bytes += static_cast<size_t>(st.info - 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FormatBigInListIntoBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemstreamBigInList(benchmark::State& state) {
  static Tree tree(big_statement());
  std::vector<char> buf(12u << 20);
  dl::Status st(0);
  dl_format_sql_tree(tree.node, "UNFORMATTED", &st, static_cast<int>(buf.size()), buf.data());
  std::vector<std::string> tokens = tokens_of(buf.data());
  size_t bytes = 0;
  for (auto _ : state) bytes += memstream_write(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemstreamBigInList)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Queries {
  std::vector<Tree*> trees;
  Queries() {
    for (const char* q : kQueries) trees.push_back(new Tree(q));
  }
};

void BM_FormatTpchQueries(benchmark::State& state) {
  static Queries qs;
  std::vector<char> buf(8192);
  size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      dl::Status st(0);
      Tree* t = qs.trees[static_cast<size_t>(i) % qs.trees.size()];
      if (dl_format_sql_tree(t->node, "", &st, static_cast<int>(buf.size()), buf.data())) {
        state.SkipWithError(st.what());
        return;
      }
      bytes += static_cast<size_t>(st.info - 1);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FormatTpchQueries)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MemstreamTpchQueries(benchmark::State& state) {
  static Queries qs;
  std::vector<std::vector<std::string>> tokens;
  std::vector<char> buf(8192);
  for (Tree* t : qs.trees) {
    dl::Status st(0);
    dl_format_sql_tree(t->node, "", &st, static_cast<int>(buf.size()), buf.data());
    tokens.push_back(tokens_of(buf.data()));
  }
  size_t bytes = 0;
  for (auto _ : state)
    for (int i = 0; i < 100000; ++i) bytes += memstream_write(tokens[static_cast<size_t>(i) % tokens.size()]);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemstreamTpchQueries)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
