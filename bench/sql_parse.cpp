// Parsing TPC-H-style queries: dl_parse_sql into a parse tree beside
// SQLite's sqlite3_prepare_v2 on the same texts (its tables created first).
// Each run handles the same 100,000 statements, ten query shapes with
// varying constants, one statement per iteration; items per second are
// statements per second. The parse handle is cleared after each statement;
// tree_bytes is the handle's size per statement.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dlmem.h"
#include "dlprssql.h"

namespace {

constexpr int kStatements = 100000;

const char* const kSchema =
    "CREATE TABLE region (r_regionkey INTEGER, r_name TEXT, r_comment TEXT);"
    "CREATE TABLE nation (n_nationkey INTEGER, n_name TEXT, n_regionkey INTEGER, n_comment TEXT);"
    "CREATE TABLE part (p_partkey INTEGER, p_name TEXT, p_mfgr TEXT, p_brand TEXT, p_type TEXT,"
    " p_size INTEGER, p_container TEXT, p_retailprice REAL, p_comment TEXT);"
    "CREATE TABLE supplier (s_suppkey INTEGER, s_name TEXT, s_address TEXT, s_nationkey INTEGER,"
    " s_phone TEXT, s_acctbal REAL, s_comment TEXT);"
    "CREATE TABLE partsupp (ps_partkey INTEGER, ps_suppkey INTEGER, ps_availqty INTEGER,"
    " ps_supplycost REAL, ps_comment TEXT);"
    "CREATE TABLE customer (c_custkey INTEGER, c_name TEXT, c_address TEXT, c_nationkey INTEGER,"
    " c_phone TEXT, c_acctbal REAL, c_mktsegment TEXT, c_comment TEXT);"
    "CREATE TABLE orders (o_orderkey INTEGER, o_custkey INTEGER, o_orderstatus TEXT,"
    " o_totalprice REAL, o_orderdate TEXT, o_orderpriority TEXT, o_clerk TEXT,"
    " o_shippriority INTEGER, o_comment TEXT);"
    "CREATE TABLE lineitem (l_orderkey INTEGER, l_partkey INTEGER, l_suppkey INTEGER,"
    " l_linenumber INTEGER, l_quantity REAL, l_extendedprice REAL, l_discount REAL, l_tax REAL,"
    " l_returnflag TEXT, l_linestatus TEXT, l_shipdate TEXT, l_commitdate TEXT,"
    " l_receiptdate TEXT, l_shipinstruct TEXT, l_shipmode TEXT, l_comment TEXT);";

// Query shapes; %d is replaced by a number that varies per statement.
const char* const kShapes[] = {
    "SELECT l_returnflag, l_linestatus, SUM(l_quantity) AS sum_qty,"
    " SUM(l_extendedprice) AS sum_base_price,"
    " SUM(l_extendedprice * (1 - l_discount)) AS sum_disc_price,"
    " SUM(l_extendedprice * (1 - l_discount) * (1 + l_tax)) AS sum_charge,"
    " AVG(l_quantity) AS avg_qty, AVG(l_extendedprice) AS avg_price,"
    " AVG(l_discount) AS avg_disc, COUNT(*) AS count_order FROM lineitem"
    " WHERE l_shipdate <= '1998-09-%d' GROUP BY l_returnflag, l_linestatus"
    " ORDER BY l_returnflag, l_linestatus",

    "SELECT l_orderkey, SUM(l_extendedprice * (1 - l_discount)) AS revenue, o_orderdate,"
    " o_shippriority FROM customer, orders, lineitem WHERE c_mktsegment = 'BUILDING'"
    " AND c_custkey = o_custkey AND l_orderkey = o_orderkey AND o_orderdate < '1995-03-%d'"
    " AND l_shipdate > '1995-03-15' GROUP BY l_orderkey, o_orderdate, o_shippriority"
    " ORDER BY revenue DESC, o_orderdate",

    "SELECT o_orderpriority, COUNT(*) AS order_count FROM orders"
    " WHERE o_orderdate >= '1993-07-01' AND o_orderdate < '1993-10-01' AND EXISTS"
    " (SELECT * FROM lineitem WHERE l_orderkey = o_orderkey AND l_commitdate < l_receiptdate"
    " AND l_quantity > %d) GROUP BY o_orderpriority ORDER BY o_orderpriority",

    "SELECT n_name, SUM(l_extendedprice * (1 - l_discount)) AS revenue"
    " FROM customer, orders, lineitem, supplier, nation, region WHERE c_custkey = o_custkey"
    " AND l_orderkey = o_orderkey AND l_suppkey = s_suppkey AND c_nationkey = s_nationkey"
    " AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey AND r_name = 'ASIA'"
    " AND o_orderdate >= '1994-01-01' AND o_orderdate < '1995-01-01' AND o_totalprice > %d"
    " GROUP BY n_name ORDER BY revenue DESC",

    "SELECT SUM(l_extendedprice * l_discount) AS revenue FROM lineitem"
    " WHERE l_shipdate >= '1994-01-01' AND l_shipdate < '1995-01-01'"
    " AND l_discount BETWEEN 0.05 AND 0.07 AND l_quantity < %d",

    "SELECT c.c_custkey, c.c_name, SUM(l.l_extendedprice * (1 - l.l_discount)) AS revenue,"
    " c.c_acctbal, n.n_name FROM customer c JOIN orders o ON c.c_custkey = o.o_custkey"
    " JOIN lineitem l ON l.l_orderkey = o.o_orderkey JOIN nation n"
    " ON c.c_nationkey = n.n_nationkey WHERE o.o_orderdate >= '1993-10-01'"
    " AND l.l_returnflag = 'R' AND c.c_acctbal > %d"
    " GROUP BY c.c_custkey, c.c_name, c.c_acctbal, n.n_name ORDER BY revenue DESC",

    "SELECT l_shipmode, COUNT(*) AS line_count FROM orders, lineitem"
    " WHERE o_orderkey = l_orderkey AND l_shipmode IN ('MAIL', 'SHIP')"
    " AND l_commitdate < l_receiptdate AND l_shipdate < l_commitdate"
    " AND l_receiptdate >= '1994-01-01' AND l_linenumber <> %d"
    " GROUP BY l_shipmode ORDER BY l_shipmode",

    "SELECT p_brand, p_type, p_size, COUNT(DISTINCT ps_suppkey) AS supplier_cnt"
    " FROM partsupp, part WHERE p_partkey = ps_partkey AND p_brand <> 'Brand#45'"
    " AND p_type NOT LIKE 'MEDIUM POLISHED%%' AND p_size IN (49, 14, 23, 45, 19, 3, 36, %d)"
    " AND ps_suppkey NOT IN (SELECT s_suppkey FROM supplier"
    " WHERE s_comment LIKE '%%Customer%%Complaints%%')"
    " GROUP BY p_brand, p_type, p_size ORDER BY supplier_cnt DESC, p_brand, p_type, p_size",

    "SELECT SUM(l_extendedprice) / 7.0 AS avg_yearly FROM lineitem, part"
    " WHERE p_partkey = l_partkey AND p_brand = 'Brand#23' AND p_container = 'MED BOX'"
    " AND l_quantity < (SELECT 0.2 * AVG(l_quantity) FROM lineitem"
    " WHERE l_partkey = p_partkey AND l_suppkey <> %d)",

    "SELECT c_name, c_custkey, o_orderkey, o_orderdate, o_totalprice, SUM(l_quantity)"
    " FROM customer, orders, lineitem WHERE o_orderkey IN (SELECT l_orderkey FROM lineitem"
    " GROUP BY l_orderkey HAVING SUM(l_quantity) > %d) AND c_custkey = o_custkey"
    " AND o_orderkey = l_orderkey GROUP BY c_name, c_custkey, o_orderkey, o_orderdate,"
    " o_totalprice ORDER BY o_totalprice DESC, o_orderdate",
};
constexpr int kShapeCount = static_cast<int>(sizeof kShapes / sizeof kShapes[0]);

const std::vector<std::string>& statements() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    out.reserve(kStatements);
    char buf[2048];
    for (int i = 0; i < kStatements; ++i) {
      std::snprintf(buf, sizeof buf, kShapes[i % kShapeCount], 10 + i / kShapeCount % 90);
      out.emplace_back(buf);
    }
    return out;
  }();
  return texts;
}

void BM_vorqual_parse(benchmark::State& s) {
  const std::vector<std::string>& texts = statements();
  int handle = dl_mem_new_handle("BLOCKMGMT", nullptr);
  dl::Status st(0);
  size_t i = 0;
  double bytes = 0;
  for (auto _ : s) {
    dl_node_t* node = nullptr;
    const std::string& sql = texts[i++ % texts.size()];
    if (dl_parse_sql(sql.c_str(), "", &st, &handle, &node) != 0) {
      s.SkipWithError((std::string(st.what()) + ": " + sql).c_str());
      break;
    }
    bytes += static_cast<double>(dl_mem_size(handle));
    dl_mem_clear_handle(handle);
  }
  dl_mem_del_handle(handle);
  s.SetItemsProcessed(s.iterations());
  s.counters["tree_bytes"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_vorqual_parse)->Iterations(kStatements)->Unit(benchmark::kMicrosecond);

void BM_sqlite_prepare(benchmark::State& s) {
  const std::vector<std::string>& texts = statements();
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    s.SkipWithError("schema");
    sqlite3_close(db);
    return;
  }
  size_t i = 0;
  for (auto _ : s) {
    sqlite3_stmt* stmt = nullptr;
    const std::string& sql = texts[i++ % texts.size()];
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt, nullptr) !=
        SQLITE_OK) {
      s.SkipWithError((std::string(sqlite3_errmsg(db)) + ": " + sql).c_str());
      break;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_sqlite_prepare)->Iterations(kStatements)->Unit(benchmark::kMicrosecond);

}  // namespace
