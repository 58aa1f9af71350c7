// Catalogue tables from compiled environments of 1,000 to 50,000 tables of
// 20 columns: connecting, the first and the cached table get, and gets at
// the full level; beside them SQLite opening a database of the same schema
// and preparing "SELECT * FROM t_k" once and again per table. Past 1,000
// tables the per-table passes fetch 1,000 tables spread over the environment.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "eacache.h"
#include "eaconnect.h"
#include "ea/vkbwriter.h"

namespace {

constexpr int kCols = 20;

// A scratch folder holding, per size, the environment and the SQLite file.
class Files {
 public:
  Files() {
    char tmpl[] = "/tmp/bench_catalogue_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd");
    cwd_ = buf;
    dl::Status st(0);
    if (ea_initialize(&st)) throw std::runtime_error(st.what());
  }
  ~Files() {
    for (const auto& f : made_) std::remove(f.c_str());
    for (const auto& f : envs_) std::remove((f.second + ".undo").c_str());
    rmdir(dir_.c_str());
  }
  const std::string& cwd() const { return cwd_; }

  const std::string& env(int n) {
    auto it = envs_.find(n);
    if (it != envs_.end()) return it->second;
    std::string path = dir_ + "/t" + std::to_string(n) + ".env";
    vkbtest::EnvDef e;
    e.dbs = {{1, "SALES", 14}};
    e.tables.reserve(n);
    for (int k = 0; k < n; ++k) {
      vkbtest::TableDef t;
      t.db = 1;
      t.num = k + 1;
      t.name = "T_" + std::to_string(k);
      for (int c = 1; c <= kCols; ++c) {
        vkbtest::ColDef d;
        d.num = c;
        d.name = "C" + std::to_string(c);
        t.cols.push_back(d);
      }
      e.tables.push_back(std::move(t));
    }
    {
      vkbtest::Writer w(path);
      vkbtest::write_env(w, e);
      if (w.failures()) throw std::runtime_error("writing " + path);
    }
    made_.push_back(path);
    return envs_[n] = path;
  }

  const std::string& sqlite(int n) {
    auto it = dbs_.find(n);
    if (it != dbs_.end()) return it->second;
    std::string path = dir_ + "/t" + std::to_string(n) + ".db";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    std::string cols;
    for (int c = 1; c <= kCols; ++c) cols += (c > 1 ? ", c" : "c") + std::to_string(c) + " INTEGER";
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int k = 0; k < n; ++k) {
      std::string sql = "CREATE TABLE t_" + std::to_string(k) + " (" + cols + ")";
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    made_.push_back(path);
    return dbs_[n] = path;
  }

 private:
  std::string dir_, cwd_;
  std::map<int, std::string> envs_, dbs_;
  std::vector<std::string> made_;
};

Files& files() {
  static Files f;
  return f;
}

// Tables fetched per pass: all of an environment up to sample() tables, else
// sample() of them spread evenly. A first load takes milliseconds, so passes
// over all 10,000 or 50,000 tables would run for many minutes each.
// BENCH_CATALOGUE_SAMPLE=0 fetches every table.
int sample() {
  static const int n = [] {
    const char* v = getenv("BENCH_CATALOGUE_SAMPLE");
    return v ? atoi(v) : 1000;
  }();
  return n;
}

std::vector<std::string> names(int n, const char* prefix) {
  int step = sample() > 0 && n > sample() ? n / sample() : 1;
  std::vector<std::string> v;
  for (int k = 0; k < n; k += step) v.push_back(prefix + std::to_string(k));
  return v;
}

// ---- the catalogue

ea_env* connect_env(benchmark::State& state, const std::string& file) {
  dl::Status st(0);
  ea_env* env = nullptr;
  if (ea_iconnect(file.c_str(), "", "", 0, &st, "", "", "", &env)) {
    state.SkipWithError(st.what());
    return nullptr;
  }
  return env;
}

// Releases the tables and the environment and empties the cache, so the
// next connect builds the environment afresh.
void drop_all(ea_env* env, std::vector<ea_tbl*>& held, int times = 1) {
  dl::Status st(0);
  for (ea_tbl* t : held)
    for (int i = 0; i < times; ++i) ea_irelease_tbl_cache(t, 0, &st);
  held.clear();
  if (env) ea_irelease_env_cache(env, 0, &st);
  ea_cache_set_threshold(0, &st);
  ea_cache_set_threshold(EA_MEMORY_THRESHOLD_INITIAL, &st);
  if (chdir(files().cwd().c_str()) != 0) std::perror("chdir");
}

bool get_all(benchmark::State& state, ea_env* env, const std::vector<std::string>& tbls,
             int level, std::vector<ea_tbl*>* held) {
  dl::Status st(0);
  for (const auto& name : tbls) {
    ea_tbl* t = nullptr;
    if (ea_iget_tbl_cache(env, name.c_str(), &t, 0, level, &st)) {
      state.SkipWithError((name + ": " + st.what()).c_str());
      return false;
    }
    if (held) held->push_back(t);
  }
  return true;
}

void per_table(benchmark::State& state, int n) {
  n = static_cast<int>(names(n, "").size());
  state.counters["tables"] = n;
  state.counters["ns_per_tbl"] = benchmark::Counter(
      static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
}

void BM_EaConnect(benchmark::State& state) {
  const std::string& file = files().env(static_cast<int>(state.range(0)));
  std::vector<ea_tbl*> none;
  for (auto _ : state) {
    ea_env* env = connect_env(state, file);
    if (!env) break;
    state.PauseTiming();
    drop_all(env, none);
    state.ResumeTiming();
  }
}

void BM_EaTblFirst(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  const std::string& file = files().env(n);
  auto tbls = names(n, "T_");
  std::vector<ea_tbl*> held;
  held.reserve(n);
  for (auto _ : state) {
    state.PauseTiming();
    ea_env* env = connect_env(state, file);
    if (!env) break;
    state.ResumeTiming();
    bool ok = get_all(state, env, tbls, EA_LEVEL_TBL, &held);
    state.PauseTiming();
    drop_all(env, held);
    state.ResumeTiming();
    if (!ok) break;
  }
  per_table(state, n);
}

void BM_EaTblCached(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto tbls = names(n, "T_");
  ea_env* env = connect_env(state, files().env(n));
  if (!env) return;
  std::vector<ea_tbl*> held;
  if (!get_all(state, env, tbls, EA_LEVEL_TBL, &held)) return drop_all(env, held);
  int gets = 0;
  std::vector<ea_tbl*> again;
  again.reserve(n);
  for (auto _ : state) {
    if (!get_all(state, env, tbls, EA_LEVEL_TBL, &again)) break;
    ++gets;
    state.PauseTiming();
    dl::Status st(0);
    for (ea_tbl* t : again) ea_irelease_tbl_cache(t, 0, &st);
    again.clear();
    state.ResumeTiming();
  }
  drop_all(env, held);
  per_table(state, n);
}

void BM_EaTblFull(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  const std::string& file = files().env(n);
  auto tbls = names(n, "T_");
  std::vector<ea_tbl*> held;
  held.reserve(n);
  for (auto _ : state) {
    state.PauseTiming();
    ea_env* env = connect_env(state, file);
    if (!env) break;
    state.ResumeTiming();
    bool ok = get_all(state, env, tbls, 0, &held);
    state.PauseTiming();
    drop_all(env, held);
    state.ResumeTiming();
    if (!ok) break;
  }
  per_table(state, n);
}

// ---- SQLite

sqlite3* open_db(benchmark::State& state, const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite3_open_v2");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

bool prepare_all(benchmark::State& state, sqlite3* db, const std::vector<std::string>& sqls) {
  for (const auto& sql : sqls) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      return false;
    }
    sqlite3_finalize(stmt);
  }
  return true;
}

std::vector<std::string> selects(int n) {
  auto v = names(n, "SELECT * FROM t_");
  return v;
}

// Opening and the first statement, which reads the whole schema.
void BM_SqliteOpen(benchmark::State& state) {
  const std::string& file = files().sqlite(static_cast<int>(state.range(0)));
  std::vector<std::string> one = {"SELECT * FROM t_0"};
  for (auto _ : state) {
    sqlite3* db = open_db(state, file);
    if (!db) break;
    bool ok = prepare_all(state, db, one);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
    if (!ok) break;
  }
}

// Every table once on a fresh connection (the schema read included).
void BM_SqlitePrepareFirst(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  const std::string& file = files().sqlite(n);
  auto sqls = selects(n);
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = open_db(state, file);
    if (!db) break;
    state.ResumeTiming();
    bool ok = prepare_all(state, db, sqls);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
    if (!ok) break;
  }
  per_table(state, n);
}

// Every table again once the schema is in memory.
void BM_SqlitePrepareCached(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto sqls = selects(n);
  sqlite3* db = open_db(state, files().sqlite(n));
  if (!db) return;
  if (prepare_all(state, db, sqls))
    for (auto _ : state)
      if (!prepare_all(state, db, sqls)) break;
  sqlite3_close(db);
  per_table(state, n);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_EaConnect)->Apply(sizes);
BENCHMARK(BM_SqliteOpen)->Apply(sizes);
BENCHMARK(BM_EaTblFirst)->Apply(sizes);
BENCHMARK(BM_SqlitePrepareFirst)->Apply(sizes);
BENCHMARK(BM_EaTblCached)->Apply(sizes);
BENCHMARK(BM_SqlitePrepareCached)->Apply(sizes);
BENCHMARK(BM_EaTblFull)->Apply(sizes);

}  // namespace
