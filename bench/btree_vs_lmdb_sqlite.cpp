// Simple B-tree files against LMDB and SQLite: 1,000,000 16-byte keys (fixed
// seed) put in sequential and in random order, then got at random and each
// verified. LMDB runs with MDB_NOSYNC, SQLite with a WITHOUT ROWID table of
// BLOB keys and synchronous=OFF; both commit every 1,000 puts. Counters:
// operations per second and file bytes per key.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vksbt.h"

namespace {

constexpr size_t kKeys = 1000000;
constexpr int kPerTxn = 1000;
using Key = std::array<uint8_t, 16>;

struct Keys {
  std::vector<Key> sorted, shuffled, probes;
  Keys() {
    std::mt19937_64 rng(20261217);
    sorted.resize(kKeys);
    for (auto& k : sorted)
      for (auto& b : k) b = static_cast<uint8_t>(rng());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    probes = sorted;
    std::shuffle(probes.begin(), probes.end(), rng);
  }
};

const Keys& keys() {
  static Keys k;
  return k;
}

std::string scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vqbench_btree";
  ::mkdir(dir.c_str(), 0700);
  return dir + "/" + name;
}

long long file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void report(benchmark::State& state, double secs, size_t ops, long long bytes) {
  state.SetIterationTime(secs);
  state.counters["ops_per_s"] = benchmark::Counter(static_cast<double>(ops) / secs);
  state.counters["bytes_per_key"] = benchmark::Counter(static_cast<double>(bytes) / kKeys);
}

// ---- simple B-tree files

vk_btree_keydef_t kd() {
  vk_btree_keydef_t d{};
  d.keylen = 16;
  return d;
}

int vk_open(const std::string& path, bool fresh) {
  if (fresh) {
    ::unlink(path.c_str());
    ::unlink((path + ".undo").c_str());
  }
  std::vector<char> name(path.begin(), path.end());
  name.resize(300, 0);
  int st = 0, n = 0;
  vk_btree_open(name.data(), "C", &st, &n);
  return st ? -1 : n;
}

void vk_put(benchmark::State& state, const std::vector<Key>& order, const char* file) {
  for (auto _ : state) {
    std::string path = scratch(file);
    int n = vk_open(path, true);
    if (n < 0) {
      state.SkipWithError("open failed");
      return;
    }
    auto d = kd();
    int st = 0;
    auto t = Clock::now();
    for (const auto& k : order)
      if (vk_btree_add_key(n, &st, k.data(), nullptr, &d)) {
        state.SkipWithError("add failed");
        return;
      }
    double secs = since(t);
    vk_btree_close(n, &st);
    report(state, secs, order.size(), file_size(path));
  }
}

void BM_VkPutSequential(benchmark::State& state) { vk_put(state, keys().sorted, "vk_seq.bt"); }
void BM_VkPutRandom(benchmark::State& state) { vk_put(state, keys().shuffled, "vk_rand.bt"); }

void BM_VkGetRandom(benchmark::State& state) {
  for (auto _ : state) {
    std::string path = scratch("vk_rand.bt");
    int n = vk_open(path, false);
    auto d = kd();
    int st = 0;
    uint8_t buf[256];
    auto t = Clock::now();
    for (const auto& k : keys().probes)
      if (vk_btree_read_key(n, 1, &st, k.data(), 16, &d, buf) || std::memcmp(buf, k.data(), 16)) {
        state.SkipWithError("key not found (run the random put first)");
        return;
      }
    double secs = since(t);
    vk_btree_close(n, &st);
    report(state, secs, keys().probes.size(), file_size(path));
  }
}

// ---- LMDB

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  bool open(const std::string& dir, bool fresh) {
    if (fresh) {
      ::unlink((dir + "/data.mdb").c_str());
      ::unlink((dir + "/lock.mdb").c_str());
    }
    ::mkdir(dir.c_str(), 0700);
    if (mdb_env_create(&env)) return false;
    mdb_env_set_mapsize(env, size_t(1) << 31);
    if (mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0600)) return false;
    MDB_txn* txn;
    if (mdb_txn_begin(env, nullptr, 0, &txn)) return false;
    if (mdb_dbi_open(txn, nullptr, 0, &dbi)) return false;
    return mdb_txn_commit(txn) == 0;
  }
  ~Lmdb() {
    if (env) mdb_env_close(env);
  }
};

void lmdb_put(benchmark::State& state, const std::vector<Key>& order, const char* dirname) {
  for (auto _ : state) {
    std::string dir = scratch(dirname);
    Lmdb db;
    if (!db.open(dir, true)) {
      state.SkipWithError("lmdb open failed");
      return;
    }
    auto t = Clock::now();
    MDB_txn* txn = nullptr;
    for (size_t i = 0; i < order.size(); i++) {
      if (!txn && mdb_txn_begin(db.env, nullptr, 0, &txn)) break;
      MDB_val k{16, const_cast<uint8_t*>(order[i].data())}, v{0, nullptr};
      if (mdb_put(txn, db.dbi, &k, &v, 0)) {
        state.SkipWithError("lmdb put failed");
        return;
      }
      if ((i + 1) % kPerTxn == 0) {
        mdb_txn_commit(txn);
        txn = nullptr;
      }
    }
    if (txn) mdb_txn_commit(txn);
    double secs = since(t);
    report(state, secs, order.size(), file_size(dir + "/data.mdb"));
  }
}

void BM_LmdbPutSequential(benchmark::State& state) { lmdb_put(state, keys().sorted, "lmdb_seq"); }
void BM_LmdbPutRandom(benchmark::State& state) { lmdb_put(state, keys().shuffled, "lmdb_rand"); }

void BM_LmdbGetRandom(benchmark::State& state) {
  for (auto _ : state) {
    std::string dir = scratch("lmdb_rand");
    Lmdb db;
    if (!db.open(dir, false)) {
      state.SkipWithError("lmdb open failed");
      return;
    }
    MDB_txn* txn;
    mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
    auto t = Clock::now();
    for (const auto& key : keys().probes) {
      MDB_val k{16, const_cast<uint8_t*>(key.data())}, v;
      if (mdb_get(txn, db.dbi, &k, &v)) {
        state.SkipWithError("lmdb key not found");
        return;
      }
    }
    double secs = since(t);
    mdb_txn_abort(txn);
    report(state, secs, keys().probes.size(), file_size(dir + "/data.mdb"));
  }
}

// ---- SQLite

sqlite3* sqlite_open(const std::string& path, bool fresh) {
  if (fresh) ::unlink(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(k BLOB PRIMARY KEY) WITHOUT ROWID", nullptr,
               nullptr, nullptr);
  return db;
}

void sqlite_put(benchmark::State& state, const std::vector<Key>& order, const char* file) {
  for (auto _ : state) {
    std::string path = scratch(file);
    sqlite3* db = sqlite_open(path, true);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(k) VALUES(?)", -1, &ins, nullptr);
    auto t = Clock::now();
    for (size_t i = 0; i < order.size(); i++) {
      if (i % kPerTxn == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_bind_blob(ins, 1, order[i].data(), 16, SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) {
        state.SkipWithError("sqlite insert failed");
        return;
      }
      sqlite3_reset(ins);
      if ((i + 1) % kPerTxn == 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    double secs = since(t);
    sqlite3_finalize(ins);
    sqlite3_close(db);
    report(state, secs, order.size(), file_size(path));
  }
}

void BM_SqlitePutSequential(benchmark::State& state) { sqlite_put(state, keys().sorted, "sq_seq.db"); }
void BM_SqlitePutRandom(benchmark::State& state) { sqlite_put(state, keys().shuffled, "sq_rand.db"); }

void BM_SqliteGetRandom(benchmark::State& state) {
  for (auto _ : state) {
    std::string path = scratch("sq_rand.db");
    sqlite3* db = sqlite_open(path, false);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT k FROM t WHERE k=?", -1, &sel, nullptr);
    auto t = Clock::now();
    for (const auto& k : keys().probes) {
      sqlite3_bind_blob(sel, 1, k.data(), 16, SQLITE_STATIC);
      if (sqlite3_step(sel) != SQLITE_ROW || std::memcmp(sqlite3_column_blob(sel, 0), k.data(), 16)) {
        state.SkipWithError("sqlite key not found");
        return;
      }
      sqlite3_reset(sel);
    }
    double secs = since(t);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    report(state, secs, keys().probes.size(), file_size(path));
  }
}

}  // namespace

// Each put benchmark builds its store from nothing; each get benchmark reads
// the store its random put left behind, so the order below matters.
BENCHMARK(BM_VkPutSequential)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkPutRandom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkGetRandom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbPutSequential)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbPutRandom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbGetRandom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePutSequential)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePutRandom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteGetRandom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
