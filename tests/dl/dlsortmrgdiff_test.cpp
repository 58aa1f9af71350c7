// The merge engine against SQLite: three inputs of 100,000 random sorted
// rows (an INTEGER and a CHAR(12) column, some NULLs) give the same
// multisets as SQLite's compound selects, GROUP BY counts and joins.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlsort.h"
#include "dlsortmrg_fixture.h"

namespace {

using mrgtest::MTbl;

constexpr int kRows = 100000;
constexpr int kStr = 12;

struct Row {
  bool knull;
  int32_t k;
  bool snull;
  std::string s;  // without padding
};

bool row_less(const Row& a, const Row& b) {
  if (a.knull != b.knull) return a.knull;
  if (!a.knull && a.k != b.k) return a.k < b.k;
  if (a.snull != b.snull) return a.snull;
  if (!a.snull) return a.s < b.s;
  return false;
}

std::string text(bool null, int32_t k) { return null ? "N" : std::to_string(k); }
std::string text(bool null, const std::string& s) { return null ? "N" : "'" + s + "'"; }

// The rows in the layout of `t` (null-indicator byte, K, S).
std::string image(const MTbl& t, const std::vector<Row>& rows) {
  size_t rl = static_cast<size_t>(t.reclen());
  std::string out(rows.size() * rl, '\0');
  const dl::Col& k = t.t.cols[0];
  const dl::Col& s = t.t.cols[1];
  for (size_t i = 0; i < rows.size(); ++i) {
    char* r = &out[i * rl];
    const Row& x = rows[i];
    if (x.knull) DL_TBL_SET_NI(r + t.t.null_ind_offset, 0);
    else std::memcpy(r + k.offset, &x.k, 4);
    std::memset(r + s.offset, ' ', kStr);
    if (x.snull) DL_TBL_SET_NI(r + t.t.null_ind_offset, 1);
    else std::memcpy(r + s.offset, x.s.data(), x.s.size());
  }
  return out;
}

class MergeVsSqlite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::mt19937 gen(20261218);
    for (int i = 0; i < 3; ++i) {
      sets_[i] = make_rows(&gen, 2000, 0.01, 0.01);
      joins_[i] = make_rows(&gen, 60000, 0.00003, 0.02);
    }
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    exec("BEGIN");
    const char* names[3] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
      load(std::string("s") + names[i], sets_[i]);
      load(std::string("j") + names[i], joins_[i]);
    }
    exec("COMMIT");
    for (const char* n : {"ja", "jb", "jc"})
      exec(std::string("CREATE INDEX ") + n + "_kk ON " + n + "(kk)");
  }
  static void TearDownTestSuite() {
    sqlite3_close(db_);
    db_ = nullptr;
  }

  static std::vector<Row> make_rows(std::mt19937* gen, int keys, double knull, double snull) {
    static const char* words[] = {"a",   "ab",     "abc",  "b",       "ba",  "zz",
                                  "mmm", "q",      "abcd", "abcdefgh", "x",   "longest12345",
                                  "c",   "cc",     "ccc",  "d",       "e",   "f"};
    std::uniform_int_distribution<int> key(0, keys - 1), word(0, 17);
    std::uniform_real_distribution<double> p(0, 1);
    std::vector<Row> rows(kRows);
    for (Row& r : rows) {
      r.knull = p(*gen) < knull;
      r.k = r.knull ? 0 : key(*gen);
      r.snull = p(*gen) < snull;
      if (!r.snull) r.s = words[word(*gen)];
    }
    std::stable_sort(rows.begin(), rows.end(), row_less);
    return rows;
  }

  static void exec(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << sql << ": " << (err ? err : "");
  }
  static void load(const std::string& name, const std::vector<Row>& rows) {
    // kk stands in for k with NULL as a value of its own: the merge matches
    // NULL keys with each other, SQL's equality does not.
    exec("CREATE TABLE " + name + " (k INTEGER, s TEXT, kk INTEGER)");
    sqlite3_stmt* st = nullptr;
    std::string ins = "INSERT INTO " + name + " VALUES (?, ?, ?)";
    ASSERT_EQ(sqlite3_prepare_v2(db_, ins.c_str(), -1, &st, nullptr), SQLITE_OK);
    for (const Row& r : rows) {
      if (r.knull) sqlite3_bind_null(st, 1);
      else sqlite3_bind_int(st, 1, r.k);
      if (r.snull) sqlite3_bind_null(st, 2);
      else sqlite3_bind_text(st, 2, r.s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, r.knull ? -1 : r.k);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }

  // Every result row as text, sorted; a third column, when the query has
  // one, repeats the row that many times.
  static std::vector<std::string> query(const std::string& sql, int cols) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int c = 0; c < cols; ++c) {
        if (c) line += "|";
        if (sqlite3_column_type(st, c) == SQLITE_NULL) line += "N";
        else if (c % 2 == 0) line += std::to_string(sqlite3_column_int(st, c));
        else line += "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + "'";
      }
      out.push_back(line);
    }
    sqlite3_finalize(st);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Rows of an output table of `groups` (K, S) pairs with null-indicator
  // bytes, as text, sorted.
  static std::vector<std::string> rows_text(const MTbl& t, const std::vector<char>& bytes,
                                            int groups) {
    std::vector<std::string> out;
    size_t rl = static_cast<size_t>(t.reclen());
    for (size_t i = 0; i + rl <= bytes.size(); i += rl) {
      const char* r = &bytes[i];
      const char* ni = r + t.t.null_ind_offset;
      std::string line;
      for (int g = 0; g < groups; ++g) {
        const dl::Col& k = t.t.cols[2 * g];
        const dl::Col& s = t.t.cols[2 * g + 1];
        int32_t kv = 0;
        std::memcpy(&kv, r + k.offset, 4);
        std::string sv(r + s.offset, kStr);
        sv.erase(sv.find_last_not_of(' ') + 1);
        if (g) line += "|";
        line += text(DL_TBL_GET_NI(ni, 2 * g), kv) + "|" + text(DL_TBL_GET_NI(ni, 2 * g + 1), sv);
      }
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Opens a merge of `n` of the set inputs with both columns as keys and
  // reads every row.
  std::vector<std::string> merge_sets(const char* options, int n) {
    MTbl t({{"K", DL_DT_INTEGER, 4}, {"S", DL_DT_CHARACTER, kStr}}, {0, 1}, true);
    std::string img[3];
    std::vector<dl_merge_input> in;
    for (int i = 0; i < n; ++i) {
      img[i] = image(t, sets_[i]);
      in.push_back(mrgtest::buffer_input(&img[i][0], kRows, &t));
    }
    dl::Status st(0);
    int h = dl_merge_open(n, in.data(), 0, nullptr, &t.t, options, &st);
    EXPECT_GE(h, 1) << st.what();
    if (h < 1) return {};
    uint64_t got = 0;
    auto bytes = mrgtest::read_rows(h, 3 * kRows, t.reclen(), &st, &got);
    EXPECT_EQ(st.error, 0) << options << ": " << st.what();
    EXPECT_EQ(dl_merge_close(h, &st), 0) << st.what();
    return rows_text(t, bytes, 1);
  }

  static std::map<std::string, int> counts(const char* table) {
    std::map<std::string, int> m;
    for (const std::string& line :
         query(std::string("SELECT k, s, COUNT(*) FROM ") + table + " GROUP BY k, s", 3)) {
      size_t bar = line.rfind('|');
      m[line.substr(0, bar)] = std::stoi(line.substr(bar + 1));
    }
    return m;
  }

  static std::vector<std::string> repeat(const std::map<std::string, int>& m) {
    std::vector<std::string> out;
    for (const auto& e : m)
      for (int i = 0; i < e.second; ++i) out.push_back(e.first);
    std::sort(out.begin(), out.end());
    return out;
  }

  static sqlite3* db_;
  static std::vector<Row> sets_[3];
  static std::vector<Row> joins_[3];
};

sqlite3* MergeVsSqlite::db_ = nullptr;
std::vector<Row> MergeVsSqlite::sets_[3];
std::vector<Row> MergeVsSqlite::joins_[3];

TEST_F(MergeVsSqlite, UnionIntersectAndExceptDistinctAndAll) {
  EXPECT_EQ(merge_sets("UNION ALL", 3),
            query("SELECT k, s FROM sa UNION ALL SELECT k, s FROM sb UNION ALL SELECT k, s FROM sc",
                  2));
  EXPECT_EQ(merge_sets("UNION", 3),
            query("SELECT k, s FROM sa UNION SELECT k, s FROM sb UNION SELECT k, s FROM sc", 2));
  EXPECT_EQ(merge_sets("INTERSECT", 3),
            query("SELECT k, s FROM sa INTERSECT SELECT k, s FROM sb INTERSECT "
                  "SELECT k, s FROM sc",
                  2));
  EXPECT_EQ(merge_sets("EXCEPT", 2),
            query("SELECT k, s FROM sa EXCEPT SELECT k, s FROM sb", 2));

  auto ca = counts("sa"), cb = counts("sb"), cc = counts("sc");
  std::map<std::string, int> inter, diff;
  for (const auto& e : ca) {
    auto b = cb.find(e.first), c = cc.find(e.first);
    if (b != cb.end() && c != cc.end()) inter[e.first] = std::min({e.second, b->second, c->second});
    int d = e.second - (b == cb.end() ? 0 : b->second);
    if (d > 0) diff[e.first] = d;
  }
  EXPECT_FALSE(inter.empty());
  EXPECT_EQ(merge_sets("INTERSECT ALL", 3), repeat(inter));
  EXPECT_EQ(merge_sets("EXCEPT ALL", 2), repeat(diff));
}

TEST_F(MergeVsSqlite, ChainOfInnerAndLeftJoins) {
  // Each input joins on K; the output has all six columns. The joins apply
  // from left to right, as SQL reads a chain without parentheses.
  MTbl in_t({{"K", DL_DT_INTEGER, 4}, {"S", DL_DT_CHARACTER, kStr}}, {0}, true);
  MTbl out_t({{"AK", DL_DT_INTEGER, 4}, {"AS", DL_DT_CHARACTER, kStr},
              {"BK", DL_DT_INTEGER, 4}, {"BS", DL_DT_CHARACTER, kStr},
              {"CK", DL_DT_INTEGER, 4}, {"CS", DL_DT_CHARACTER, kStr}},
             {}, true);
  std::string img[3];
  dl::Col* xref[3][6] = {};
  std::vector<dl_merge_input> in(3);
  for (int i = 0; i < 3; ++i) {
    img[i] = image(in_t, joins_[i]);
    xref[i][2 * i] = &in_t.t.cols[0];
    xref[i][2 * i + 1] = &in_t.t.cols[1];
    in[i] = mrgtest::buffer_input(&img[i][0], kRows, &in_t, xref[i]);
  }
  struct Case {
    char first, second;
    const char* sql;
  } cases[] = {
      {'I', 'L',
       "SELECT ja.k, ja.s, jb.k, jb.s, jc.k, jc.s FROM ja JOIN jb ON ja.kk = jb.kk "
       "LEFT JOIN jc ON jb.kk = jc.kk"},
      {'L', 'I',
       "SELECT ja.k, ja.s, jb.k, jb.s, jc.k, jc.s FROM ja LEFT JOIN jb ON ja.kk = jb.kk "
       "JOIN jc ON jb.kk = jc.kk"},
      {'I', 'I',
       "SELECT ja.k, ja.s, jb.k, jb.s, jc.k, jc.s FROM ja JOIN jb ON ja.kk = jb.kk "
       "JOIN jc ON jb.kk = jc.kk"},
      {'L', 'L',
       "SELECT ja.k, ja.s, jb.k, jb.s, jc.k, jc.s FROM ja LEFT JOIN jb ON ja.kk = jb.kk "
       "LEFT JOIN jc ON jb.kk = jc.kk"},
  };
  for (const Case& c : cases) {
    dl_merge_join j[2] = {{c.first, &in[0], &in[1]}, {c.second, &in[1], &in[2]}};
    dl::Status st(0);
    int h = dl_merge_open(3, in.data(), 2, j, &out_t.t, "JOIN", &st);
    ASSERT_GE(h, 1) << st.what();
    std::vector<char> all;
    int rl = out_t.reclen();
    for (;;) {
      uint64_t got = 0;
      auto bytes = mrgtest::read_rows(h, 50000, rl, &st, &got);
      all.insert(all.end(), bytes.begin(), bytes.end());
      if (st.error || st.data[1]) break;
    }
    EXPECT_TRUE(st.error == 0 || st.error == DL_RAND_EXHAUSTED) << st.what();
    EXPECT_EQ(dl_merge_close(h, &st), 0) << st.what();
    std::vector<std::string> want = query(c.sql, 6);
    std::vector<std::string> got = rows_text(out_t, all, 3);
    EXPECT_EQ(got.size(), want.size()) << c.first << c.second;
    EXPECT_TRUE(got == want) << c.first << c.second << " joins differ";
  }
}

}  // namespace
