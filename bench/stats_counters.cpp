// Shared counters: 1, 4 and 16 processes each raise one counter N times
// (N = 1,000,000, or VQ_BENCH_COUNTER_OPS) on the same host, through
//  - a mapped statistics file: IdxStats::increment_usage (an atomic add in
//    the shared mapping, the header time stamped after each update);
//  - LMDB: one write transaction per increment (get, +1, put, commit), with
//    MDB_NOSYNC so that no fsync is timed;
//  - SQLite in WAL mode: "UPDATE c SET n = n + 1" per statement, autocommit,
//    synchronous=OFF, a busy timeout for the waiting writers.
// The processes start together; the time runs from their release to the
// last exit. Counter: increments per second; the final value is checked.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dlstats.h"

namespace {

long ops_per_process() {
  const char* v = std::getenv("VQ_BENCH_COUNTER_OPS");
  long n = v ? std::atol(v) : 0;
  return n > 0 ? n : 1000000;
}

std::string scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vqbench_stats";
  ::mkdir(dir.c_str(), 0700);
  return dir + "/" + name;
}

using Clock = std::chrono::steady_clock;

// Forks `procs` children; each runs `prepare` (open), waits for the start
// signal, runs `work` and exits 0 on success. Returns the seconds from the
// release to the last exit, or a negative number when a child failed.
double run_processes(int procs, const std::function<bool()>& prepare,
                     const std::function<bool()>& work) {
  int ready[2], go[2];
  if (pipe(ready) || pipe(go)) return -1;
  std::vector<pid_t> kids;
  for (int i = 0; i < procs; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      bool ok = prepare();
      char c = ok ? 'r' : 'x';
      if (write(ready[1], &c, 1) != 1) _exit(2);
      if (!ok) _exit(3);
      if (read(go[0], &c, 1) < 0) _exit(4);
      _exit(work() ? 0 : 5);
    }
    kids.push_back(pid);
  }
  ::close(ready[1]);
  ::close(go[0]);
  bool all_ready = true;
  for (int i = 0; i < procs; ++i) {
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c != 'r') all_ready = false;
  }
  auto start = Clock::now();
  ::close(go[1]);  // releases every child at once
  bool ok = all_ready;
  for (pid_t pid : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(ready[0]);
  return ok ? secs : -1;
}

void report(benchmark::State& state, double secs, double total) {
  if (secs <= 0) {
    state.SkipWithError("a process failed");
    return;
  }
  state.SetIterationTime(secs);
  state.counters["increments_per_s"] = benchmark::Counter(total / secs);
}

// ---- statistics file

// One table with one column and one index.
struct OneTable {
  dl::Db db;
  unsigned col_ck = 0, idx_ck = 0;
  OneTable() {
    std::strcpy(db.name, "BENCH");
    db.tbls = dl_tbl_new_array<dl::Tbl>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
    db.num_tbls = 1;
    dl::Tbl& t = db.tbls[0];
    std::strcpy(t.name, "T");
    t.cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
    t.num_cols = 1;
    std::strcpy(t.cols[0].name, "C");
    t.cols[0].datatype = 100;
    t.cols[0].length = 8;
    t.idxs = dl_tbl_new_array<dl::Idx>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
    t.num_idxs = 1;
    std::strcpy(t.idxs[0].name, "I");
    t.idxs[0].type = DL_TBL_IDX_VORQUAL;
    t.calculate_derived();
    col_ck = t.checksum(DL_TBL_LEVEL_COLS);
    idx_ck = t.checksum(DL_TBL_LEVEL_IDXS);
  }
  ~OneTable() { db.release(0); }
};

void BM_StatsFile(benchmark::State& state) {
  const int procs = static_cast<int>(state.range(0));
  const long n = ops_per_process();
  std::string name = scratch("counters");
  for (auto _ : state) {
    OneTable one;
    dl::Status st(0);
    {
      dl::FileStats s;
      if (s.open(name.c_str(), "CREATE", &one.col_ck, &one.idx_ck, &one.db, &st) ||
          s.close(&st)) {
        state.SkipWithError(st.what());
        return;
      }
    }
    dl::FileStats* store = nullptr;
    dl::IdxStats* usage = nullptr;
    double secs = run_processes(
        procs,
        [&] {
          store = new dl::FileStats;
          dl::TblStats* t = nullptr;
          return store->open(name.c_str(), "", nullptr, nullptr, nullptr, &st) == 0 &&
                 store->get_tbl(0, 0, 0, 0, &t, &st) == 0 && t->get_idx(0, 0, &usage, &st) == 0;
        },
        [&] {
          for (long i = 0; i < n; ++i)
            if (usage->increment_usage(&st)) return false;
          return store->close(&st) == 0;
        });
    dl::FileStats r;
    dl::TblStats* t = nullptr;
    dl::IdxStats* x = nullptr;
    if (r.open(name.c_str(), "READ_ONLY", nullptr, nullptr, nullptr, &st) ||
        r.get_tbl(0, 0, 0, 0, &t, &st) || t->get_idx(0, 0, &x, &st) ||
        x->get_usage() != static_cast<unsigned>(procs * n) || r.header->num_mapped != 0)
      secs = -1;
    r.close(&st);
    report(state, secs, static_cast<double>(procs) * n);
  }
}

// ---- LMDB

void BM_Lmdb(benchmark::State& state) {
  const int procs = static_cast<int>(state.range(0));
  const long n = ops_per_process();
  std::string dir = scratch("lmdb");
  for (auto _ : state) {
    std::remove((dir + "/data.mdb").c_str());
    std::remove((dir + "/lock.mdb").c_str());
    ::mkdir(dir.c_str(), 0700);
    MDB_env* env = nullptr;
    auto open_env = [&](MDB_env** e) {
      return mdb_env_create(e) == 0 && mdb_env_set_mapsize(*e, 64 << 20) == 0 &&
             mdb_env_open(*e, dir.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0600) == 0;
    };
    MDB_val key{1, const_cast<char*>("k")};
    auto add = [&](MDB_env* e, uint64_t by) {
      MDB_txn* txn = nullptr;
      MDB_dbi dbi;
      if (mdb_txn_begin(e, nullptr, 0, &txn) || mdb_dbi_open(txn, nullptr, 0, &dbi)) return false;
      uint64_t v = 0;
      MDB_val val;
      if (mdb_get(txn, dbi, &key, &val) == 0) std::memcpy(&v, val.mv_data, sizeof v);
      v += by;
      MDB_val out{sizeof v, &v};
      if (mdb_put(txn, dbi, &key, &out, 0)) {
        mdb_txn_abort(txn);
        return false;
      }
      return mdb_txn_commit(txn) == 0;
    };
    if (!open_env(&env) || !add(env, 0)) {
      state.SkipWithError("lmdb set-up failed");
      return;
    }
    mdb_env_close(env);
    MDB_env* child_env = nullptr;
    double secs = run_processes(
        procs, [&] { return open_env(&child_env); },
        [&] {
          for (long i = 0; i < n; ++i)
            if (!add(child_env, 1)) return false;
          mdb_env_close(child_env);
          return true;
        });
    MDB_env* check = nullptr;
    uint64_t v = 0;
    if (open_env(&check)) {
      MDB_txn* txn = nullptr;
      MDB_dbi dbi;
      MDB_val val;
      if (mdb_txn_begin(check, nullptr, MDB_RDONLY, &txn) == 0 &&
          mdb_dbi_open(txn, nullptr, 0, &dbi) == 0 && mdb_get(txn, dbi, &key, &val) == 0)
        std::memcpy(&v, val.mv_data, sizeof v);
      if (txn) mdb_txn_abort(txn);
      mdb_env_close(check);
    }
    if (v != static_cast<uint64_t>(procs * n)) secs = -1;
    report(state, secs, static_cast<double>(procs) * n);
  }
}

// ---- SQLite

bool sql(sqlite3* db, const char* text) { return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK; }

void BM_Sqlite(benchmark::State& state) {
  const int procs = static_cast<int>(state.range(0));
  const long n = ops_per_process();
  std::string path = scratch("counters.db");
  for (auto _ : state) {
    for (const char* s : {"", "-wal", "-shm"}) std::remove((path + s).c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || !sql(db, "PRAGMA journal_mode=WAL") ||
        !sql(db, "CREATE TABLE c (id INTEGER PRIMARY KEY, n INTEGER)") ||
        !sql(db, "INSERT INTO c VALUES (1, 0)")) {
      state.SkipWithError("sqlite set-up failed");
      sqlite3_close(db);
      return;
    }
    sqlite3_close(db);
    sqlite3* cdb = nullptr;
    sqlite3_stmt* up = nullptr;
    double secs = run_processes(
        procs,
        [&] {
          return sqlite3_open(path.c_str(), &cdb) == SQLITE_OK &&
                 sqlite3_busy_timeout(cdb, 60000) == SQLITE_OK &&
                 sql(cdb, "PRAGMA synchronous=OFF") &&
                 sqlite3_prepare_v2(cdb, "UPDATE c SET n = n + 1 WHERE id = 1", -1, &up,
                                    nullptr) == SQLITE_OK;
        },
        [&] {
          for (long i = 0; i < n; ++i) {
            int rc = sqlite3_step(up);
            sqlite3_reset(up);
            if (rc != SQLITE_DONE) return false;
          }
          sqlite3_finalize(up);
          return sqlite3_close(cdb) == SQLITE_OK;
        });
    sqlite3_int64 v = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT n FROM c WHERE id = 1", -1, &q, nullptr) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW)
        v = sqlite3_column_int64(q, 0);
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
    if (v != static_cast<sqlite3_int64>(procs) * n) secs = -1;
    report(state, secs, static_cast<double>(procs) * n);
  }
}

}  // namespace

BENCHMARK(BM_StatsFile)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lmdb)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
