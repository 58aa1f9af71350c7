// Listings over a base with a find part: cross-tabulations of whole-field
// keyword columns and of a bitmap-index column against SQLite's GROUP BY,
// the column limits, the qualified-list restriction of a grouped listing
// against the same query with WHERE, and translated identifiers handed out
// in batches of at most 4,096.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkmaintbase.h"
#include "vkkeys.h"

namespace {

constexpr int kId = 62;

// Row: CODE (SI value) | F1..F8 | V | N (int) | TITLE | BM.
constexpr int kCode = 0, kF1 = 4, kV = 36, kN = 40, kTitle = 44, kBm = 52, kRow = 56;
constexpr int kFieldF1 = 4;   // F1..F8 are fields 4..11
constexpr int kFieldV = 12;
constexpr int kFieldTitle = 13;
constexpr int kFieldBm = 14;
constexpr int kKeyN = 2;

vktest::RootSpec find_spec() {
  vktest::RootSpec spec;
  spec.longest_key = {64, 64, 64, 64};
  vktest::TableSpec t;
  t.number = 1;
  t.name = "T";
  t.flags = 1;
  using vktest::key_spec;
  t.keys = {key_spec(1, 1, 1, {{kCode, 4}}, "CODE", 0x04 | 0x02),
            // Identifier type 3: listed entries carry the SI value.
            key_spec(kKeyN, 2, 3, {{kN, (1 << 12) | 4}}, "N", 0x0C00),
            // The bitmap index of BM lives in tree 4 (not kept by dbiput).
            // (flag 0x10: the number names the field, not this entry).
            key_spec(kFieldBm, kFieldBm, 4, {{kBm, 4}}, "BM", (2 << 12) | 0x10)};
  spec.tables = {t};
  vktest::FindTableSpec ft;
  ft.number = 1;
  ft.highwater = 1;
  vktest::SiSpec si;
  si.domain = 1;
  si.kind_flags = 1;
  si.components = {{{1, kCode, 4}}};
  auto item = [](int num, int off, int len, int flags) {
    vktest::FieldItemSpec f;
    f.global = 100 + num;
    f.local = num;
    f.flags = flags;
    f.offset = off;
    f.length = len;
    return f;
  };
  for (int i = 0; i < 8; ++i) si.items.push_back(item(kFieldF1 + i, kF1 + 4 * i, 4, 0x20));
  si.items.push_back(item(kFieldV, kV, 4, 0x20));
  si.items.push_back(item(kFieldTitle, kTitle, 8, 0));
  si.items.push_back(item(kFieldBm, kBm, 4, 0x20 | 0x800 | 0x400));
  ft.si = {si};
  spec.find.tables = {ft};
  spec.find.files = {{1, 1, 2}};
  return spec;
}

struct Row {
  uint8_t b[kRow];
  Row(int code, const std::vector<std::string>& f, const std::string& v, int32_t n,
      const std::string& title) {
    std::memset(b, ' ', sizeof b);
    char c[8];
    std::snprintf(c, sizeof c, "%04d", code % 10000);
    std::memcpy(b + kCode, c, 4);
    for (size_t i = 0; i < f.size() && i < 8; ++i)
      std::memcpy(b + kF1 + 4 * i, f[i].data(), std::min<size_t>(4, f[i].size()));
    std::memcpy(b + kV, v.data(), std::min<size_t>(4, v.size()));
    std::memcpy(b + kN, &n, 4);
    std::memcpy(b + kTitle, title.data(), std::min<size_t>(8, title.size()));
  }
};

struct Res {
  short st[16] = {0};
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 20, 0xEE);
  int cond() const { return st[0]; }
  int code() const { return st[10]; }
  int32_t entries() const { return vkf_get_i32(st, 11); }
  int32_t keys() const { return vkf_get_i32(st, 2); }
  int bytes() const { return static_cast<uint16_t>(st[1]); }
};

Res listing(std::vector<short>& base, int mode, std::vector<short> mask, int count,
            int key = kKeyN) {
  Res r;
  short m = static_cast<short>(mode);
  short table[16] = {1};
  short k[16] = {static_cast<short>(key)};
  char start[8] = {0}, stop[8] = {0};
  mask.push_back(0);
  dbigetkeys(base.data(), &m, r.st, table, k, start, 0, stop, 0,
             reinterpret_cast<char*>(r.buf.data()), count, mask.data(), nullptr, nullptr);
  return r;
}

std::string run_sqlite(const std::string& dir, const std::string& csv, const std::string& sql) {
  std::string script = dir + "/q.sql";
  dltest::write_file(script, ".mode csv\n.import " + csv + " t\n" + sql + "\n");
  std::string cmd = "sqlite3 -batch :memory: < " + script;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class FindBase : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::write_base(at("f"), find_spec());
    ASSERT_EQ(vktest::open_base(at("f"), kId), 0);
    base_ = vktest::base_param(kId, at("f"));
  }
  void TearDown() override {
    vktest::close_open_bases();
    vk::_vorqual = 0;
  }
  void add(const Row& r) {
    auto p = vkmt::put_row(base_, 1, r.b);
    ASSERT_EQ(p.cond(), 0) << p.code();
  }
  // Finds `word` in field TITLE: the qualified count.
  int find_title(const std::string& word) {
    short st[16] = {0};
    short t[17] = {1};
    short fld[16] = {kFieldTitle};
    std::vector<short> kw(word.size() / 2 + 2, 0);
    std::memcpy(kw.data(), word.data(), word.size());
    short m = 1;
    vk_find(base_.data(), t, &m, st, fld, kw.data());
    if (st[0]) return -1000 - st[VK_ST_CODE];
    return vkf_get_i32(st, VKF_ST_QCOUNT);
  }
  std::vector<short> base_;
};

std::string fval(int i, int m) {
  char c[8];
  std::snprintf(c, sizeof c, "X%03d", i % m);
  return c;
}

TEST_F(FindBase, TwoColumnCrossTabEqualsGroupByWithCountAndCountDistinct) {
  if (system("sqlite3 -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 not installed";
  std::ofstream csv(at("t.csv"));
  csv << "a,b,d\n";
  for (int i = 1; i <= 1500; ++i) {
    std::vector<std::string> f = {fval(i * 7, 5), fval(i * 3, 4), fval(i * 13, 23)};
    add(Row(i, f, "", i, ""));
    csv << f[0] << ',' << f[1] << ',' << f[2] << '\n';
  }
  csv.close();
  // Columns F1, F2 grouped (count-by: the 4-byte N value and both widths),
  // F3 counted distinct right behind them.
  Res r = listing(base_, 1, {3, 136, 3, kFieldF1, kFieldF1 + 1, kFieldF1 + 2, 129, 12, 132, 12, 4},
                  100);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.code(), 314);
  EXPECT_EQ(r.st[13], 12);
  const int stride = 12 + 5 + 4;
  std::ostringstream got;
  for (int i = 0; i < r.entries(); ++i) {
    const uint8_t* p = r.buf.data() + i * stride;
    int32_t count, d;
    std::memcpy(&count, p + 13, 4);
    std::memcpy(&d, p + 17, 4);
    got << std::string(reinterpret_cast<const char*>(p + 4), 4) << ','
        << std::string(reinterpret_cast<const char*>(p + 8), 4) << ',' << count << ',' << d << '\n';
  }
  EXPECT_EQ(r.keys(), 1500);
  std::string want = run_sqlite(dir_, at("t.csv"),
                                "SELECT a, b, COUNT(*), COUNT(DISTINCT d) FROM t GROUP BY a, b "
                                "ORDER BY a, b;");
  EXPECT_EQ(got.str(), want);
  // In portions of 4 the cells continue where they stopped.
  std::ostringstream parts;
  int mode = 1;
  for (int calls = 0; calls < 20; ++calls) {
    Res q = listing(base_, mode, {3, 136, 3, kFieldF1, kFieldF1 + 1, kFieldF1 + 2, 129, 12, 132, 12, 4},
                    4);
    ASSERT_EQ(q.cond(), 0) << q.code();
    for (int i = 0; i < q.entries(); ++i) {
      const uint8_t* p = q.buf.data() + i * stride;
      int32_t count, d;
      std::memcpy(&count, p + 13, 4);
      std::memcpy(&d, p + 17, 4);
      parts << std::string(reinterpret_cast<const char*>(p + 4), 4) << ','
            << std::string(reinterpret_cast<const char*>(p + 8), 4) << ',' << count << ',' << d
            << '\n';
    }
    if (q.code() == 314) break;
    mode = 11;
  }
  EXPECT_EQ(parts.str(), want);
}

TEST_F(FindBase, NinthColumnOf300ValuesIsRefusedButAsSecondColumnItCounts) {
  for (int i = 1; i <= 600; ++i) {
    std::vector<std::string> f;
    for (int c = 0; c < 8; ++c) f.push_back(fval(i + c, 2));
    add(Row(i, f, fval(i, 300), i, ""));
  }
  std::vector<short> nine = {2, 136, 9};
  for (int c = 0; c < 8; ++c) nine.push_back(static_cast<short>(kFieldF1 + c));
  nine.push_back(kFieldV);
  nine.insert(nine.end(), {129, 40});
  Res r = listing(base_, 1, nine, 100);
  EXPECT_EQ(r.cond(), 999);
  EXPECT_EQ(r.code(), 329);
  // F1 then V: of the 2 x 300 cells, the 300 whose parities agree hold 2
  // records each.
  Res two = listing(base_, 1, {2, 136, 2, kFieldF1, kFieldV, 129, 12}, 1000);
  ASSERT_EQ(two.cond(), 0) << two.code();
  EXPECT_EQ(two.entries(), 300);
  EXPECT_EQ(two.keys(), 600);
  // Listing the key itself as a column, an unknown and an unusable field.
  EXPECT_EQ(listing(base_, 1, {2, 136, 1, kKeyN, 129, 8}, 10).code(), -327);
  EXPECT_EQ(listing(base_, 1, {2, 136, 1, 77, 129, 8}, 10).code(), -311);
  EXPECT_EQ(listing(base_, 1, {2, 136, 1, kFieldTitle, 129, 12}, 10).code(), -312);
  // A sorted cross-tab is refused.
  EXPECT_EQ(listing(base_, 1, {2, 136, 1, kFieldF1, 131, 1, 0, 4}, 10).code(), -329);
  // Mode 0 describes the columns only: record length x capacity.
  Res size = listing(base_, 0, {2, 136, 2, kFieldF1, kFieldV, 129, 12}, 10);
  ASSERT_EQ(size.cond(), 0) << size.code();
  EXPECT_EQ(size.bytes(), (12 + 5) * 10);
}

// Writes the bitmap index of BM: a directory in block 0 and one bitmap
// block per value; record r has value (r % nvals).
void write_bitmap_index(const std::string& file, int nvals, int records) {
  int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> dir(4096, 0);
  int16_t used = static_cast<int16_t>(4 + 8 * nvals);
  std::memcpy(dir.data(), &used, 2);
  for (int v = 0; v < nvals; ++v) {
    int32_t first = v + 1;
    std::memcpy(dir.data() + 4 + 8 * v, &first, 4);
    std::string val = fval(v, 1000);
    std::memcpy(dir.data() + 8 + 8 * v, val.data(), 4);
  }
  ASSERT_EQ(pwrite(fd, dir.data(), 4096, 0), 4096);
  for (int v = 0; v < nvals && nvals <= 256; ++v) {
    std::vector<uint8_t> blk(4096, 0);
    for (int r = 1; r <= records; ++r)
      if (r % nvals == v) {
        int bit = r - 1;
        uint16_t w;
        std::memcpy(&w, blk.data() + 2 * (bit / 16), 2);
        w = static_cast<uint16_t>(w | (1u << (bit % 16)));
        std::memcpy(blk.data() + 2 * (bit / 16), &w, 2);
      }
    ASSERT_EQ(pwrite(fd, blk.data(), 4096, 4096L * (v + 1)), 4096);
  }
  close(fd);
}

TEST_F(FindBase, BitmapIndexColumnCountsItsValuesAndRefusesMoreThan256) {
  for (int i = 1; i <= 90; ++i) add(Row(i, {}, "", i, ""));
  write_bitmap_index(at("f0004"), 3, 90);
  Res r = listing(base_, 1, {2, 136, 1, kFieldBm, 129, 8}, 10);
  ASSERT_EQ(r.cond(), 0) << r.code();
  ASSERT_EQ(r.entries(), 3);
  for (int v = 0; v < 3; ++v) {
    const uint8_t* p = r.buf.data() + v * 13;
    int32_t count;
    std::memcpy(&count, p + 9, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 4), 4), fval(v, 1000));
    EXPECT_EQ(count, 30);
  }
  // 300 values would alias in the low byte: refused, not miscounted.
  write_bitmap_index(at("f0004"), 300, 90);
  Res big = listing(base_, 1, {2, 136, 1, kFieldBm, 129, 8}, 10);
  EXPECT_EQ(big.cond(), 999);
  EXPECT_EQ(big.code(), 329);
}

TEST_F(FindBase, BitmapIndexListsItsRecordsCountsThemAndContinues) {
  for (int i = 1; i <= 90; ++i) add(Row(i, {}, "", i, ""));
  write_bitmap_index(at("f0004"), 3, 90);
  Res r = listing(base_, 1, {}, 100, kFieldBm);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.code(), 314);
  ASSERT_EQ(r.entries(), 90);
  // Value by value, record numbers ascending within each.
  for (int i = 0; i < 90; ++i) {
    int v = i / 30;
    uint32_t id;
    std::memcpy(&id, r.buf.data() + 8 * i + 4, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.buf.data() + 8 * i), 4), fval(v, 1000));
    EXPECT_EQ(id % 3, static_cast<uint32_t>(v)) << i;
  }
  // Portions of 40 continue at the record where they stopped.
  std::vector<uint8_t> joined;
  int mode = 1;
  for (int calls = 0; calls < 5; ++calls) {
    Res q = listing(base_, mode, {}, 40, kFieldBm);
    ASSERT_EQ(q.cond(), 0) << q.code();
    joined.insert(joined.end(), q.buf.begin(), q.buf.begin() + 8 * q.entries());
    if (q.code() == 314) break;
    mode = 11;
  }
  ASSERT_EQ(joined.size(), 90u * 8);
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), r.buf.begin()));
  // Count-by the value: one group per value.
  Res g = listing(base_, 1, {1, 129, 4}, 10, kFieldBm);
  ASSERT_EQ(g.cond(), 0) << g.code();
  ASSERT_EQ(g.entries(), 3);
  for (int v = 0; v < 3; ++v) {
    int32_t count;
    std::memcpy(&count, g.buf.data() + 9 * v + 5, 4);
    EXPECT_EQ(count, 30);
  }
}

TEST_F(FindBase, KeywordFieldListingThroughQvlAndFieldNumber) {
  const char* titles[] = {"RED", "BLUE", "RED", "GREEN", "RED"};
  for (int i = 1; i <= 5; ++i) add(Row(i, {}, "", i, titles[i - 1]));
  Res r;
  short m = 1;
  short table[16] = {1};
  short key[16] = {0};
  std::memcpy(key, "$QVL,13 ", 8);
  char start[8] = "RED", stop[8] = "RED";
  dbigetkeys(base_.data(), &m, r.st, table, key, start, 3, stop, 3,
             reinterpret_cast<char*>(r.buf.data()), 10, nullptr, nullptr, nullptr);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.st[13], 36);
  ASSERT_EQ(r.entries(), 3);
  // The keyword (8 bytes of the field), then the row's SI value.
  std::set<std::string> codes;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.buf.data() + 12 * i), 8), "RED     ");
    codes.insert(std::string(reinterpret_cast<const char*>(r.buf.data() + 12 * i + 8), 4));
  }
  EXPECT_EQ(codes, (std::set<std::string>{"0001", "0003", "0005"}));
  // A field number the table does not have, and "$QVL" alone.
  std::memcpy(key, "$QVL,77 ", 8);
  dbigetkeys(base_.data(), &m, r.st, table, key, start, 3, stop, 3,
             reinterpret_cast<char*>(r.buf.data()), 10, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.code(), -210);
  std::memcpy(key, "$QVL    ", 8);
  dbigetkeys(base_.data(), &m, r.st, table, key, start, 3, stop, 3,
             reinterpret_cast<char*>(r.buf.data()), 10, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.code(), -303);
  // "$QVL" with a start value of "$KW": the whole keyword tree, packed.
  size_t all = vkmt::tree_keys(kId, 1).size();
  char kw[8] = "$KW";
  dbigetkeys(base_.data(), &m, r.st, table, key, kw, 3, stop, 0,
             reinterpret_cast<char*>(r.buf.data()), 100, nullptr, nullptr, nullptr);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(static_cast<size_t>(r.entries()), all);
  EXPECT_EQ(r.buf[0], 8);  // the first key whole, its length first
}

TEST_F(FindBase, QualifiedRestrictionEqualsTheQueryWithWhereOnTheListedIds) {
  std::map<int32_t, std::pair<int, double>> want;  // N / 10 -> count, sum of N
  for (int i = 1; i <= 3000; ++i) {
    bool red = (i * 7) % 3 == 0;
    int32_t n = (i * 31) % 500 + 1;  // a zero value would be a null key
    add(Row(i, {}, "", n, red ? "RED" : "BLUE"));
    if (red) {
      auto& w = want[n];
      w.first++;
      w.second += n;
    }
  }
  ASSERT_EQ(find_title("RED"), 1000);
  // Groups of equal N (count-by 4) with the sum of N, restricted to the list.
  Res r = listing(base_, 1, {3, 128, 0, 129, 4, 4, 0}, 1000);
  ASSERT_EQ(r.cond(), 0) << r.code();
  ASSERT_EQ(r.entries(), static_cast<int>(want.size()));
  EXPECT_EQ(r.keys(), 1000);
  auto it = want.begin();
  for (int g = 0; g < r.entries(); ++g, ++it) {
    const uint8_t* p = r.buf.data() + g * 17;
    int32_t n, count;
    double sum;
    std::memcpy(&n, p, 4);
    std::memcpy(&count, p + 5, 4);
    std::memcpy(&sum, p + 9, 8);
    EXPECT_EQ(n, it->first);
    EXPECT_EQ(count, it->second.first);
    EXPECT_DOUBLE_EQ(sum, it->second.second);
  }
}

TEST_F(FindBase, TranslatedIdsComeInBatchesOfAtMost4096) {
  const int n = 10000;
  for (int i = 1; i <= n; ++i) add(Row(i, {}, "", i * 2, ""));
  // Entries: N (4 bytes, native), then the row's SI value (CODE).
  std::map<int32_t, std::string> got;
  int mode = 1;
  std::vector<int> sizes;
  for (int calls = 0; calls < 10; ++calls) {
    Res r = listing(base_, mode, {}, 20000);
    ASSERT_EQ(r.cond(), 0) << r.code();
    ASSERT_LE(r.entries(), 4096);
    sizes.push_back(r.entries());
    for (int i = 0; i < r.entries(); ++i) {
      int32_t v;
      std::memcpy(&v, r.buf.data() + 8 * i, 4);
      got[v] = std::string(reinterpret_cast<const char*>(r.buf.data() + 8 * i + 4), 4);
    }
    if (r.code() == 314) break;
    mode = 11;
  }
  EXPECT_EQ(sizes, (std::vector<int>{4096, 4096, 1808}));
  ASSERT_EQ(got.size(), static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    char c[8];
    std::snprintf(c, sizeof c, "%04d", i % 10000);
    EXPECT_EQ(got[i * 2], c) << i;
  }
  // +100 switches the translation off: record numbers, no batch cap.
  Res raw = listing(base_, 101, {}, 20000);
  ASSERT_EQ(raw.cond(), 0);
  EXPECT_EQ(raw.entries(), n);
}

TEST_F(FindBase, SampleDrawsTheLastRecordsOfEachPrefixIntoANewList) {
  // Prefix groups of the N key's first 2 value bytes: five keys, then two.
  int code = 1;
  for (int j = 1; j <= 5; ++j) add(Row(code++, {}, "", 0x10000 + j, "RED"));
  for (int j = 1; j <= 2; ++j) add(Row(code++, {}, "", 0x20000 + j, "RED"));
  // Without a current list the sample has nothing to draw from.
  Res none = listing(base_, 1, {1, 135, 2, -3}, 10);
  EXPECT_EQ(none.cond(), VKF_FAIL);
  EXPECT_EQ(none.code(), -303);
  ASSERT_EQ(find_title("RED"), 7);
  Res r = listing(base_, 1, {1, 135, 2, -3}, 10);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.entries(), 5);  // records drawn
  EXPECT_EQ(r.keys(), 7);     // keys walked
  // The new current list restricts a listing of record ids.
  Res ids = listing(base_, 1, {1, 140, 0}, 10);
  ASSERT_EQ(ids.cond(), 0) << ids.code();
  std::vector<uint32_t> got(static_cast<size_t>(ids.entries()));
  std::memcpy(got.data(), ids.buf.data(), 4 * got.size());
  EXPECT_EQ(got, (std::vector<uint32_t>{3, 4, 5, 6, 7}));
  // A sample with a count-by is refused; prefix length 0 lists as usual.
  EXPECT_EQ(listing(base_, 1, {2, 135, 2, 1, 129, 2}, 10).code(), -326);
  Res plain = listing(base_, 101, {1, 135, 0, 1}, 10);
  ASSERT_EQ(plain.cond(), 0) << plain.code();
  EXPECT_EQ(plain.entries(), 7);
}

}  // namespace
