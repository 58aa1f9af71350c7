// Keyword find against SQLite FTS5 over the same generated rows: rows of 5
// to 40 words drawn with Zipf frequencies from a 50,000-word vocabulary are
// indexed through dbiput into one keyword field and into an FTS5 table with
// the same tokens. Build time and index size are one-shot counters; each
// query (rare and common term, AND of 2 to 5, OR of 2 to 50, AND NOT, a
// prefix) is timed as qvlfind plus reading every id through qvlget beside
// the FTS5 MATCH reading every rowid, and both result sets must be equal.
// VORQUAL_BENCH_ROWS sets the row count (default 1,000,000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "vk/vkroot.h"
#include "vkinfo.h"
#include "vkkwfind.h"
#include "vkmaint.h"

namespace {

constexpr int kBaseId = 71;
constexpr int kVocab = 50000;
constexpr unsigned kSeed = 20261218;

// Row layout: CODE (the SI value, "R" and 7 digits), NUM, TITLE (the keyword field).
constexpr int kCode = 0, kCodeLen = 8;
constexpr int kNum = 8;
constexpr int kTitle = 12, kTitleLen = 600;
constexpr int kRowLen = kTitle + kTitleLen;

long rows_wanted() {
  const char* v = getenv("VORQUAL_BENCH_ROWS");
  long n = v ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 && n < 10000000 ? n : 1000000;  // codes have 7 digits
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Words of 5 to 10 lower-case letters, unique; none can be a criteria word.
std::vector<std::string> make_vocab(std::mt19937& rng) {
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  words.reserve(kVocab);
  while (static_cast<int>(words.size()) < kVocab) {
    std::string w(5 + rng() % 6, 'a');
    for (char& c : w) c = static_cast<char>('a' + rng() % 26);
    if (seen.insert(w).second) words.push_back(w);
  }
  return words;
}

// Zipf (s = 1) over the vocabulary ranks.
class Zipf {
 public:
  Zipf() : cdf_(kVocab) {
    double sum = 0;
    for (int r = 0; r < kVocab; ++r) cdf_[r] = (sum += 1.0 / (r + 1));
    for (double& c : cdf_) c /= sum;
  }
  int draw(std::mt19937& rng) const {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    auto it = std::lower_bound(cdf_.begin(), cdf_.end(), u);
    return it == cdf_.end() ? kVocab - 1 : static_cast<int>(it - cdf_.begin());
  }

 private:
  std::vector<double> cdf_;
};

vktest::RootSpec base_spec() {
  vktest::RootSpec spec;
  spec.longest_key = {64, 64, 64};
  vktest::TableSpec t;
  t.number = 1;
  t.name = "DOCS";
  t.flags = 1;  // identifiers from the SI key
  t.keys = {vktest::key_spec(1, 1, 1, {{kCode, kCodeLen}}, "CODE", 0x04 | 0x02),
            vktest::key_spec(2, 2, 3, {{kNum, (1 << 12) | 4}}, "NUM")};
  spec.tables = {t};
  vktest::FindTableSpec ft;
  ft.number = 1;
  ft.highwater = 16;
  vktest::SiSpec si;
  si.domain = 1;
  si.kind_flags = 1;
  si.components = {{{1, kCode, kCodeLen}}};
  vktest::FieldItemSpec title;
  title.global = 2;
  title.local = 1;
  title.offset = kTitle;
  title.length = kTitleLen;
  si.items = {title};
  ft.si = {si};
  spec.find.tables = {ft};
  spec.find.files = {{1, 1, 2}};
  return spec;
}

long tree_bytes(const std::string& dir) {
  long total = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    struct stat sb;
    if (e->d_name[0] != '.' && stat((dir + "/" + e->d_name).c_str(), &sb) == 0)
      total += sb.st_size;
  }
  closedir(d);
  return total;
}

// Both indexes over the same rows, built once per process.
class World {
 public:
  World() {
    char tmpl[] = "/tmp/bench_keyword_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    mkdir((dir_ + "/vq").c_str(), 0700);
    rows_ = rows_wanted();
    std::mt19937 vr(kSeed);
    vocab_ = make_vocab(vr);
    build_vorqual();
    build_fts5();
  }
  ~World() {
    if (db_) sqlite3_close(db_);
    vktest::close_open_bases();
    remove_dir(dir_ + "/vq");
    std::remove((dir_ + "/fts.db").c_str());
    rmdir(dir_.c_str());
  }

  const std::string& word(int rank) const { return vocab_[static_cast<size_t>(rank)]; }
  long rows() const { return rows_; }
  double vq_build_s = 0, fts_build_s = 0;
  long vq_bytes = 0, fts_bytes = 0;

  // Row numbers qualified by the criteria (qvlfind, then every id through qvlget).
  int vorqual(const std::string& criteria, std::vector<uint32_t>* out) {
    out->clear();
    std::string text = criteria + ";";
    short st[21] = {0};
    short t[17] = {1};
    short fld[16] = {1};
    short mode = 5;  // AND before OR
    std::vector<short> kw(text.size() / 2 + 2, 0);
    std::memcpy(kw.data(), text.data(), text.size());
    qvlfind(base_.data(), t, &mode, st, fld, kw.data());
    if (st[0]) {
      int code = st[VK_ST_CODE];
      return code == 217 || code == -201 ? 0 : (code ? code : st[0]);  // no keyword: empty
    }
    short g0[16] = {0};
    short m = QVLGET_RESET;
    int zero = 0;
    char dummy[16];
    qvlget(base_.data(), &m, g0, dummy, &zero);
    if (g0[0]) return g0[0];
    constexpr int kBatch = 4096;
    std::vector<char> target(static_cast<size_t>(kBatch) * 16);
    for (;;) {
      short g[16] = {0};
      short gm = QVLGET_NORMAL;
      int count = kBatch;
      qvlget(base_.data(), &gm, g, target.data(), &count);
      if (g[0]) break;
      int n = vkf_get_i32(g, VKF_ST_QCOUNT);
      int len = g[13];
      for (int i = 0; i < n && len > 1; ++i)
        out->push_back(static_cast<uint32_t>(
            std::strtoul(std::string(target.data() + static_cast<size_t>(i) * len + 1,
                                     static_cast<size_t>(len - 1)).c_str(), nullptr, 10)));
      if (n < count) break;
    }
    return 0;
  }

  // Row numbers matched by the FTS5 query, rowid order.
  int fts5(const std::string& match, std::vector<uint32_t>* out) {
    out->clear();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT rowid FROM d WHERE d MATCH ?1", -1, &s, nullptr))
      return -1;
    sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
      out->push_back(static_cast<uint32_t>(sqlite3_column_int64(s, 0)));
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? 0 : rc;
  }

 private:
  // The words of row i, the same sequence for both builds.
  template <class F>
  void each_row(F&& f) {
    std::mt19937 rng(kSeed + 1);
    Zipf zipf;
    std::string title;
    for (long i = 0; i < rows_; ++i) {
      int n = 5 + static_cast<int>(rng() % 36);
      title.clear();
      for (int k = 0; k < n; ++k) {
        if (k) title += ' ';
        title += vocab_[static_cast<size_t>(zipf.draw(rng))];
      }
      f(i, title);
    }
  }

  void build_vorqual() {
    std::string base = dir_ + "/vq/kw";
    vktest::write_base(base, base_spec());
    if (vktest::open_base(base, kBaseId)) throw std::runtime_error("open_base");
    base_ = vktest::base_param(kBaseId, base);
    auto t0 = std::chrono::steady_clock::now();
    uint8_t row[kRowLen];
    each_row([&](long i, const std::string& title) {
      std::memset(row, ' ', sizeof row);
      char code[24];
      std::snprintf(code, sizeof code, "R%07ld", i);
      std::memcpy(row + kCode, code, kCodeLen);
      int32_t num = static_cast<int32_t>(i);
      std::memcpy(row + kNum, &num, 4);
      std::memcpy(row + kTitle, title.data(), std::min<size_t>(title.size(), kTitleLen));
      short st[VK_MST_WORDS] = {0};
      vk_words_set_ptr(st, VK_MST_IMAGE, row);
      short t[16] = {1};
      short mode = VK_PUT_ROW;
      short z = 0;
      dbiput(base_.data(), t, &mode, st, &z, nullptr);
      if (st[0]) throw std::runtime_error("dbiput " + std::to_string(st[VK_ST_CODE]));
    });
    vq_build_s = seconds_since(t0);
    vq_bytes = tree_bytes(dir_ + "/vq");
  }

  void build_fts5() {
    std::string path = dir_ + "/fts.db";
    if (sqlite3_open(path.c_str(), &db_)) throw std::runtime_error("sqlite3_open");
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE VIRTUAL TABLE d USING fts5(title, tokenize='unicode61')");
    auto t0 = std::chrono::steady_clock::now();
    exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO d(rowid, title) VALUES(?1, ?2)", -1, &s, nullptr))
      throw std::runtime_error(sqlite3_errmsg(db_));
    each_row([&](long i, const std::string& title) {
      sqlite3_bind_int64(s, 1, i);
      sqlite3_bind_text(s, 2, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(s);
    });
    sqlite3_finalize(s);
    exec("COMMIT");
    fts_build_s = seconds_since(t0);
    struct stat sb;
    fts_bytes = stat(path.c_str(), &sb) == 0 ? sb.st_size : 0;
  }

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string e = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(e);
    }
  }

  static void remove_dir(const std::string& d) {
    if (DIR* h = opendir(d.c_str())) {
      while (dirent* e = readdir(h))
        if (e->d_name[0] != '.') std::remove((d + "/" + e->d_name).c_str());
      closedir(h);
    }
    rmdir(d.c_str());
  }

  std::string dir_;
  long rows_ = 0;
  std::vector<std::string> vocab_;
  std::vector<short> base_;
  sqlite3* db_ = nullptr;
};

World& world() {
  static World w;
  return w;
}

// A query in both forms.
struct Query {
  std::string vq, fts;
};

std::string join(const std::vector<int>& ranks, const char* sep, const World& w) {
  std::string s;
  for (size_t i = 0; i < ranks.size(); ++i) s += (i ? sep : "") + w.word(ranks[i]);
  return s;
}

// Ranks spread over the middle of the vocabulary, fixed per count.
std::vector<int> ranks(int n, int from, int step) {
  std::vector<int> r;
  for (int i = 0; i < n; ++i) r.push_back(from + i * step);
  return r;
}

Query make_query(const std::string& kind, int n) {
  const World& w = world();
  if (kind == "rare") return {w.word(40000), w.word(40000)};
  if (kind == "common") return {w.word(0), w.word(0)};
  if (kind == "and") {
    std::vector<int> r = ranks(n, 1, 3);
    return {join(r, " AND ", w), join(r, " AND ", w)};
  }
  if (kind == "or") {
    std::vector<int> r = ranks(n, 500, 97);
    return {join(r, " OR ", w), join(r, " OR ", w)};
  }
  if (kind == "andnot") return {w.word(2) + " AND NOT " + w.word(5), w.word(2) + " NOT " + w.word(5)};
  return {"ab@", "ab*"};  // prefix
}

void BM_Build(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(&w);
  state.counters["rows"] = static_cast<double>(w.rows());
  state.counters["vq_build_s"] = w.vq_build_s;
  state.counters["fts5_build_s"] = w.fts_build_s;
  state.counters["vq_MB"] = static_cast<double>(w.vq_bytes) / 1e6;
  state.counters["fts5_MB"] = static_cast<double>(w.fts_bytes) / 1e6;
}

void run_query(benchmark::State& state, bool vq, const std::string& kind) {
  World& w = world();
  Query q = make_query(kind, static_cast<int>(state.range(0)));
  std::vector<uint32_t> a, b;
  int ra = w.vorqual(q.vq, &a), rb = w.fts5(q.fts, &b);
  std::sort(b.begin(), b.end());
  if (ra || rb) {
    state.SkipWithError(("status " + std::to_string(ra) + "/" + std::to_string(rb)).c_str());
    return;
  }
  if (a != b) {
    state.SkipWithError(("result sets differ: " + std::to_string(a.size()) + " vs " +
                         std::to_string(b.size()) + " for " + q.vq).c_str());
    return;
  }
  std::vector<uint32_t> ids;
  for (auto _ : state) {
    if (vq) w.vorqual(q.vq, &ids);
    else w.fts5(q.fts, &ids);
    benchmark::DoNotOptimize(ids.data());
  }
  state.counters["hits"] = static_cast<double>(a.size());
}

void BM_Vorqual(benchmark::State& state, const char* kind) { run_query(state, true, kind); }
void BM_Fts5(benchmark::State& state, const char* kind) { run_query(state, false, kind); }

}  // namespace

BENCHMARK(BM_Build)->Iterations(1)->Unit(benchmark::kMillisecond);
#define QUERY(kind, ...)                                                                     \
  BENCHMARK_CAPTURE(BM_Vorqual, kind, #kind)->__VA_ARGS__->Unit(benchmark::kMicrosecond);    \
  BENCHMARK_CAPTURE(BM_Fts5, kind, #kind)->__VA_ARGS__->Unit(benchmark::kMicrosecond)
QUERY(rare, Arg(1));
QUERY(common, Arg(1));
QUERY(and, Arg(2)->Arg(3)->Arg(5));
QUERY(or, Arg(2)->Arg(10)->Arg(50));
QUERY(andnot, Arg(1));
QUERY(prefix, Arg(1));
