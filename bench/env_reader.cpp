// The compiled-environment reader on a large environment: 10,000 tables of
// 20 columns each. Measured: the environment load (environment row, lists
// and the table list with all column lists) and a plain walk of all column
// records, each against LMDB holding the same records as keys, read in the
// same order with a cursor. Counter: records per second.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dlmem.h"
#include "eacache.h"
#include "eadrv.h"
#include "eavkb.h"
#include "ea/vkbwriter.cpp"  // the test writer of .env files
#include "vksbt.h"

namespace {

constexpr int kTables = 10000;
constexpr int kCols = 20;

std::string scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vqbench_env";
  ::mkdir(dir.c_str(), 0700);
  return dir + "/" + name;
}

struct Big {
  std::string env = scratch("big.env");
  std::string lmdb = scratch("big.lmdb");
  std::vector<std::string> tbl_recs, col_recs;  // tag + data, in key order
  MDB_env* menv = nullptr;
  MDB_dbi dbi = 0;

  Big() {
    dl::Status st(0);
    ea_initialize(&st);
    ::unlink(env.c_str());
    vkbtest::Writer w(env);
    for (auto& c : w.layout)
      if (c.name == "$VORQUAL_DATATYPE" || c.name == "$VORQUAL_LENGTH") c.vis = 2;
    w.bootstrap();
    w.state(0);
    w.map();
    w.row("$ENVIRONMENT", {}).set("$NAME", "BIG").set("$DATABASE_COUNT", 1)
        .set("$TABLE_COUNT", kTables).set("$COLUMN_COUNT", kTables * kCols).put();
    w.row("$DATABASES", {1}).set("$NUMBER", 1).set("$NAME", "D").set("$TYPE", 14).put();
    char name[40];
    for (int t = 1; t <= kTables; ++t) {
      std::snprintf(name, sizeof name, "TABLE_%05d", t);
      w.row("$TABLES", {1, t}).set("$DATABASE_NUMBER", 1).set("$NUMBER", t).set("$NAME", name)
          .set("$TYPE", 18).set("$ROLE", 1).set("$COLUMN_COUNT", kCols).put();
      for (int c = 1; c <= kCols; ++c) {
        std::snprintf(name, sizeof name, "COLUMN_%02d", c);
        w.row("$COLUMNS", {1, t, c}).set("$DATABASE_NUMBER", 1).set("$TABLE_NUMBER", t)
            .set("$NUMBER", c).set("$NAME", name).set("$INTERNAL_DATATYPE", 100)
            .set("$INTERNAL_LENGTH", 10 + c).put();
      }
    }
    w.close();
    collect();
    load_lmdb();
  }

  // The records as the tree holds them, in its order.
  void collect() {
    std::vector<char> n(env.begin(), env.end());
    n.push_back('\0');
    int kst = 0, tree = 0;
    vk_btree_open(n.data(), "R", &kst, &tree);
    auto walk = [&](const char* tag, int datalen, std::vector<std::string>* out) {
      char key[12];
      std::memset(key, ' ', 12);
      std::memcpy(key, tag, std::strlen(tag));
      vk_btree_keydef_t kd{1, 0, 12, datalen, 12 + datalen};
      std::vector<char> buf(12 + static_cast<size_t>(datalen));
      for (int mode = 1;; mode = 1010) {
        vk_btree_read_key(tree, mode, &kst, key, 12, &kd, buf.data());
        if (kst || std::memcmp(buf.data(), key, 12) != 0) break;
        out->emplace_back(buf.data(), buf.size());
      }
    };
    walk("T^i", 188, &tbl_recs);
    walk("C^i", 50, &col_recs);
    vk_btree_close(tree, &kst);
  }

  void load_lmdb() {
    std::string cmd = "rm -rf '" + lmdb + "'";
    if (std::system(cmd.c_str()) != 0) return;
    ::mkdir(lmdb.c_str(), 0700);
    mdb_env_create(&menv);
    mdb_env_set_mapsize(menv, size_t(1) << 30);
    mdb_env_open(menv, lmdb.c_str(), MDB_NOSYNC, 0600);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(menv, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    for (auto* list : {&tbl_recs, &col_recs})
      for (auto& r : *list) {
        MDB_val k{r.size(), const_cast<char*>(r.data())}, v{0, nullptr};
        mdb_put(txn, dbi, &k, &v, 0);
      }
    mdb_txn_commit(txn);
  }
};

Big& big() {
  static Big b;
  return b;
}

// Walks `count` records from the first key with the given prefix.
size_t lmdb_walk(const std::string& first, size_t count) {
  Big& b = big();
  MDB_txn* txn = nullptr;
  mdb_txn_begin(b.menv, nullptr, MDB_RDONLY, &txn);
  MDB_cursor* cur = nullptr;
  mdb_cursor_open(txn, b.dbi, &cur);
  MDB_val k{first.size(), const_cast<char*>(first.data())}, v;
  size_t n = 0, bytes = 0;
  int rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
  while (rc == 0 && n < count) {
    bytes += k.mv_size;
    ++n;
    rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT);
  }
  benchmark::DoNotOptimize(bytes);
  mdb_cursor_close(cur);
  mdb_txn_abort(txn);
  return n;
}

void BM_EnvLoad(benchmark::State& state) {
  Big& b = big();
  size_t records = 0;
  for (auto _ : state) {
    ea_env_wk w;
    std::memset(&w, 0, sizeof w);
    w.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
    std::string phys = b.env;
    w.physical = &phys[0];
    w.access = 1;
    dl::Status st(0);
    if (ea_vkb_env_cache(&w, &st, 18) != 0) {
      state.SkipWithError(st.what());
      break;
    }
    records += b.tbl_recs.size() + b.col_recs.size();
    ea_env env;
    std::memset(&env, 0, sizeof env);
    env.drv = w.drv;
    w.env = &env;
    ea_vkb_env_cache(&w, &st, 19);
    dl_mem_idel_handle(w.mem_handle, __FILE__, __LINE__);
  }
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnvLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LmdbEnvLoadRecords(benchmark::State& state) {
  Big& b = big();
  size_t records = 0;
  for (auto _ : state) {
    records += lmdb_walk(b.tbl_recs.front(), b.tbl_recs.size());
    records += lmdb_walk(b.col_recs.front(), b.col_recs.size());
  }
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LmdbEnvLoadRecords)->Unit(benchmark::kMillisecond);

void BM_ColumnWalk(benchmark::State& state) {
  Big& b = big();
  std::vector<char> n(b.env.begin(), b.env.end());
  n.push_back('\0');
  int kst = 0, tree = 0;
  vk_btree_open(n.data(), "R", &kst, &tree);
  char key[12];
  std::memset(key, ' ', 12);
  std::memcpy(key, "C^i", 3);
  vk_btree_keydef_t kd{1, 0, 12, 50, 62};
  char buf[62];
  size_t records = 0;
  for (auto _ : state) {
    for (int mode = 1;; mode = 1010) {
      vk_btree_read_key(tree, mode, &kst, key, 12, &kd, buf);
      if (kst || std::memcmp(buf, key, 12) != 0) break;
      ++records;
    }
  }
  vk_btree_close(tree, &kst);
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColumnWalk)->Unit(benchmark::kMillisecond);

void BM_LmdbColumnWalk(benchmark::State& state) {
  Big& b = big();
  size_t records = 0;
  for (auto _ : state) records += lmdb_walk(b.col_recs.front(), b.col_recs.size());
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LmdbColumnWalk)->Unit(benchmark::kMillisecond);

}  // namespace
