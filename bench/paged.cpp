// Paged table files against SQLite and LMDB: 1,000,000 fixed 100-byte rows
// (a 4-byte key and 96 bytes of text) inserted in bulk, scanned in full, and
// 100,000 random keys looked up after reopening. The paged file finds keys
// through the rowid hash table it builds at close; SQLite runs one
// transaction over a table with one index on the key (synchronous=OFF,
// journal off); LMDB one write transaction with MDB_NOSYNC. Counters: seconds
// per phase, each peer's time over the paged file's, and the longest bucket
// chain of dl_bin_hash and of FNV-1a over the hash table's buckets.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dl/dlpagedrv.cpp"  // the paged-file driver the tests use
#include "dlutil.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kLookups = 100000;

struct Row {
  int32_t key;
  char text[96];
};
static_assert(sizeof(Row) == 100, "100-byte rows");

Row make_row(int i) {
  Row r;
  r.key = i * 7 + 13;
  char t[97];
  std::snprintf(t, sizeof t, "row %07d %-84s", i, "payload");
  std::memcpy(r.text, t, 96);
  return r;
}

const std::vector<Row>& rows() {
  static std::vector<Row> all = [] {
    std::vector<Row> v(kRows);
    for (int i = 0; i < kRows; ++i) v[i] = make_row(i);
    return v;
  }();
  return all;
}

const std::vector<int32_t>& probes() {
  static std::vector<int32_t> keys = [] {
    std::mt19937 rng(20261217);
    std::vector<int32_t> k(kLookups);
    for (auto& x : k) x = make_row(static_cast<int>(rng() % kRows)).key;
    return k;
  }();
  return keys;
}

std::string scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vqbench_paged";
  ::mkdir(dir.c_str(), 0700);
  std::string path = dir + "/" + name;
  std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot clear %s\n", path.c_str());
  return path;
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Times {
  double insert = 0, scan = 0, lookup = 0;
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_paged: %s failed\n", what);
    std::exit(1);
  }
}

// ---- paged file

Times run_paged() {
  Times t;
  std::string path = scratch("rows.ost");
  dl::Tbl tbl;
  dltest::make_page_tbl(&tbl, {{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 96}});
  dltest::add_page_idx(&tbl, {0}, true);
  dl::Status st(0);
  {
    dltest::PageDrv drv;
    check(drv.open(path.c_str(), "CREATE", &tbl, &st) == 0, "paged create");
    auto t0 = Clock::now();
    constexpr int kBatch = 1000;
    for (int i = 0; i < kRows; i += kBatch)
      check(drv.dl::Pages::insert(kBatch, &rows()[i], nullptr, 0, &st) == 0, "paged insert");
    check(drv.close(0, &st) == 0, "paged close");  // builds the hash table
    t.insert = since(t0);
  }
  dltest::PageDrv drv;
  check(drv.open(path.c_str(), "READ_ONLY", nullptr, &st) == 0, "paged open");
  auto t1 = Clock::now();
  std::vector<Row> buf(1000);
  check(drv.dl::Pages::seek(nullptr, 0, &st) == 0, "paged seek");
  long n = 0;
  while (drv.dl::Pages::fetch_seq(1000, buf.data(), 0, &st) == 0) n += static_cast<long>(st.count);
  check(n == kRows, "paged scan count");
  t.scan = since(t1);
  auto t2 = Clock::now();
  Row r;
  for (int32_t key : probes()) {
    check(drv.dl::Pages::prepare_idx(&drv.tbl->idxs[0], &key, 0, 0, &st) == 0, "paged prepare");
    check(drv.dl::Pages::fetch_idx(&r, 0, 0, &st) == 0 && r.key == key, "paged lookup");
  }
  t.lookup = since(t2);
  drv.close(0, &st);
  tbl.release(0);
  return t;
}

// ---- SQLite

Times run_sqlite() {
  Times t;
  std::string path = scratch("rows.sqlite");
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
  sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr);
  check(sqlite3_exec(db, "CREATE TABLE t(k INTEGER, v BLOB); CREATE INDEX t_k ON t(k);", nullptr,
                     nullptr, nullptr) == SQLITE_OK,
        "sqlite schema");
  auto t0 = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
  for (const Row& r : rows()) {
    sqlite3_bind_int(ins, 1, r.key);
    sqlite3_bind_blob(ins, 2, r.text, 96, SQLITE_STATIC);
    check(sqlite3_step(ins) == SQLITE_DONE, "sqlite insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
  sqlite3_close(db);
  t.insert = since(t0);

  check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite reopen");
  auto t1 = Clock::now();
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, "SELECT k, v FROM t", -1, &scan, nullptr);
  long n = 0;
  Row r;
  while (sqlite3_step(scan) == SQLITE_ROW) {
    r.key = sqlite3_column_int(scan, 0);
    std::memcpy(r.text, sqlite3_column_blob(scan, 1), 96);
    ++n;
  }
  sqlite3_finalize(scan);
  check(n == kRows, "sqlite scan count");
  t.scan = since(t1);
  auto t2 = Clock::now();
  sqlite3_stmt* get = nullptr;
  sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &get, nullptr);
  for (int32_t key : probes()) {
    sqlite3_bind_int(get, 1, key);
    check(sqlite3_step(get) == SQLITE_ROW, "sqlite lookup");
    std::memcpy(r.text, sqlite3_column_blob(get, 0), 96);
    sqlite3_reset(get);
  }
  sqlite3_finalize(get);
  t.lookup = since(t2);
  sqlite3_close(db);
  return t;
}

// ---- LMDB

Times run_lmdb() {
  Times t;
  std::string path = scratch("rows.lmdb");
  ::mkdir(path.c_str(), 0700);
  MDB_env* env = nullptr;
  auto open_env = [&] {
    check(mdb_env_create(&env) == 0, "lmdb env");
    mdb_env_set_mapsize(env, size_t{1} << 30);
    check(mdb_env_open(env, path.c_str(), MDB_NOSYNC, 0600) == 0, "lmdb open");
  };
  open_env();
  auto t0 = Clock::now();
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  check(mdb_txn_begin(env, nullptr, 0, &txn) == 0, "lmdb txn");
  check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi) == 0, "lmdb dbi");
  for (const Row& r : rows()) {
    uint32_t k = static_cast<uint32_t>(r.key);
    MDB_val key{sizeof k, &k};
    MDB_val val{96, const_cast<char*>(r.text)};
    check(mdb_put(txn, dbi, &key, &val, MDB_APPEND) == 0, "lmdb put");
  }
  check(mdb_txn_commit(txn) == 0, "lmdb commit");
  mdb_env_close(env);
  t.insert = since(t0);

  open_env();
  auto t1 = Clock::now();
  check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) == 0, "lmdb read txn");
  check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi) == 0, "lmdb dbi");
  MDB_cursor* cur = nullptr;
  mdb_cursor_open(txn, dbi, &cur);
  MDB_val key, val;
  long n = 0;
  Row r;
  for (int rc = mdb_cursor_get(cur, &key, &val, MDB_FIRST); rc == 0;
       rc = mdb_cursor_get(cur, &key, &val, MDB_NEXT)) {
    std::memcpy(&r.key, key.mv_data, 4);
    std::memcpy(r.text, val.mv_data, 96);
    ++n;
  }
  mdb_cursor_close(cur);
  check(n == kRows, "lmdb scan count");
  t.scan = since(t1);
  auto t2 = Clock::now();
  for (int32_t probe : probes()) {
    uint32_t k = static_cast<uint32_t>(probe);
    MDB_val pk{sizeof k, &k};
    check(mdb_get(txn, dbi, &pk, &val) == 0, "lmdb lookup");
    std::memcpy(r.text, val.mv_data, 96);
  }
  t.lookup = since(t2);
  mdb_txn_abort(txn);
  mdb_env_close(env);
  return t;
}

// ---- bucket chains

uint32_t fnv1a(const void* p, size_t n) {
  uint32_t h = 2166136261u;
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  return h;
}

// Longest chain over the buckets a table of kRows keys gets (4 rows a
// bucket), for the 4-byte keys of the bench and for 10-character text keys.
void longest_chains(unsigned* bin_int, unsigned* fnv_int, unsigned* bin_text, unsigned* fnv_text) {
  unsigned buckets = (kRows + 3) / 4;
  std::vector<unsigned> a(buckets), b(buckets), c(buckets), d(buckets);
  for (int i = 0; i < kRows; ++i) {
    int32_t key = rows()[i].key;
    ++a[dl_bin_hash(&key, 4, buckets, nullptr)];
    ++b[fnv1a(&key, 4) % buckets];
    char text[11];
    std::snprintf(text, sizeof text, "key%07d", i);
    ++c[dl_bin_hash(text, 10, buckets, nullptr)];
    ++d[fnv1a(text, 10) % buckets];
  }
  *bin_int = *std::max_element(a.begin(), a.end());
  *fnv_int = *std::max_element(b.begin(), b.end());
  *bin_text = *std::max_element(c.begin(), c.end());
  *fnv_text = *std::max_element(d.begin(), d.end());
}

void BM_PagedVsSqliteLmdb(benchmark::State& state) {
  rows();
  probes();
  for (auto _ : state) {
    Times p = run_paged();
    Times s = run_sqlite();
    Times l = run_lmdb();
    state.SetIterationTime(p.insert + p.scan + p.lookup);
    state.counters["paged_insert_s"] = p.insert;
    state.counters["paged_scan_s"] = p.scan;
    state.counters["paged_lookup_s"] = p.lookup;
    state.counters["sqlite_insert_s"] = s.insert;
    state.counters["sqlite_scan_s"] = s.scan;
    state.counters["sqlite_lookup_s"] = s.lookup;
    state.counters["lmdb_insert_s"] = l.insert;
    state.counters["lmdb_scan_s"] = l.scan;
    state.counters["lmdb_lookup_s"] = l.lookup;
    state.counters["sqlite_over_paged_insert"] = s.insert / p.insert;
    state.counters["sqlite_over_paged_scan"] = s.scan / p.scan;
    state.counters["sqlite_over_paged_lookup"] = s.lookup / p.lookup;
    state.counters["lmdb_over_paged_insert"] = l.insert / p.insert;
    state.counters["lmdb_over_paged_scan"] = l.scan / p.scan;
    state.counters["lmdb_over_paged_lookup"] = l.lookup / p.lookup;
  }
  unsigned bin_int = 0, fnv_int = 0, bin_text = 0, fnv_text = 0;
  longest_chains(&bin_int, &fnv_int, &bin_text, &fnv_text);
  state.counters["chain_bin_hash_int"] = bin_int;
  state.counters["chain_fnv1a_int"] = fnv_int;
  state.counters["chain_bin_hash_text"] = bin_text;
  state.counters["chain_fnv1a_text"] = fnv_text;
}
BENCHMARK(BM_PagedVsSqliteLmdb)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
