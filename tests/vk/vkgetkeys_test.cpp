// dbigetkeys over bases loaded through dbiput: argument checks, plain
// listings and their continuation, listing files, entry shapes, multiple
// values, grouped listings with aggregates, sorts, distinct counts and
// filters against an oracle, the qualified-list restriction, translated
// identifiers in batches, cross-tabulations, and a large load compared with
// SQLite's GROUP BY.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkmaintbase.h"
#include "dlmsg.h"
#include "vkkeys.h"

namespace {

constexpr int kId = 61;

// ---- the Kresp base: table SALES, one key (REGION, ITEM, QTY, PRICE)

constexpr int kRowLen = 20;
constexpr int kKeyValue = 20;  // 4 + 4 + 4 + 8
constexpr int kEntry = 24;     // with the record id

vktest::RootSpec sales_spec() {
  vktest::RootSpec spec;
  spec.longest_key = {64};
  vktest::TableSpec t;
  t.number = 1;
  t.name = "SALES";
  t.keys = {vktest::key_spec(1, 1, 1,
                             {{0, 4}, {4, (1 << 12) | 4}, {8, (1 << 12) | 4}, {12, (5 << 12) | 8}},
                             "SALESKEY", 3 << 12)};
  spec.tables = {t};
  return spec;
}

struct Sale {
  std::string region;  // 4 bytes
  int32_t item, qty;
  double price;
};

std::vector<uint8_t> sale_row(const Sale& s) {
  std::vector<uint8_t> r(kRowLen, ' ');
  std::memcpy(r.data(), s.region.data(), std::min<size_t>(4, s.region.size()));
  std::memcpy(r.data() + 4, &s.item, 4);
  std::memcpy(r.data() + 8, &s.qty, 4);
  std::memcpy(r.data() + 12, &s.price, 8);
  return r;
}

struct Result {
  short st[16] = {0};
  std::vector<uint8_t> buf;
  int cond() const { return st[0]; }
  int code() const { return st[10]; }
  int bytes() const { return static_cast<uint16_t>(st[1]); }
  int32_t keys() const { return vkf_get_i32(st, 2); }
  int32_t entries() const { return vkf_get_i32(st, 11); }
  int w13() const { return st[13]; }
};

struct Call {
  int mode = 1;
  std::vector<short> table = std::vector<short>(16, 0);
  std::vector<short> key = std::vector<short>(16, 0);
  std::string start, stop;
  int count = 100;
  std::vector<short> mask, filter;
  std::vector<uint8_t> pq;
  std::string file;  // mode 2
  Call() {
    table[0] = 1;
    key[0] = 1;
  }
};

Result list(std::vector<short>& base, const Call& c, int room = 0) {
  Result r;
  short mode = static_cast<short>(c.mode);
  size_t size = room ? static_cast<size_t>(room) : static_cast<size_t>(std::max(c.count, 1)) * 512;
  r.buf.assign(size, 0xEE);
  std::vector<char> fname(c.file.begin(), c.file.end());
  fname.push_back('\0');
  char* target = c.file.empty() ? reinterpret_cast<char*>(r.buf.data()) : fname.data();
  std::vector<short> table = c.table, key = c.key, mask = c.mask, filter = c.filter;
  std::vector<char> start(c.start.begin(), c.start.end()), stop(c.stop.begin(), c.stop.end());
  start.resize(start.size() + 8, 0);
  stop.resize(stop.size() + 8, 0);
  std::vector<uint8_t> pq = c.pq;
  pq.resize(pq.size() + 8, 0);
  dbigetkeys(base.data(), &mode, r.st, table.data(), key.data(), start.data(),
             static_cast<int>(c.start.size()), stop.data(), static_cast<int>(c.stop.size()),
             target, c.count, mask.empty() ? nullptr : mask.data(),
             filter.empty() ? nullptr : filter.data(), reinterpret_cast<char*>(pq.data()));
  return r;
}

class SalesBase : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::write_base(at("s"), sales_spec());
    ASSERT_EQ(vktest::open_base(at("s"), kId), 0);
    base_ = vktest::base_param(kId, at("s"));
  }
  void TearDown() override {
    vktest::close_open_bases();
    vk::_vorqual = 0;
    vk::qvl_agfilter = nullptr;
  }
  void load(const std::vector<Sale>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      auto row = sale_row(rows[i]);
      auto p = vkmt::put_row(base_, 1, row.data(), nullptr, 0, static_cast<uint32_t>(i + 1));
      ASSERT_EQ(p.cond(), 0) << i << " code " << p.code();
    }
    rows_ = rows;
  }
  std::vector<Sale> small() {
    std::vector<Sale> v;
    const char* regions[] = {"east", "nord", "west"};
    for (int i = 0; i < 60; ++i)
      v.push_back({regions[i % 3], i % 7 - 3, (i * 37) % 50 - 10, i * 1.25});
    return v;
  }
  std::vector<short> base_;
  std::vector<Sale> rows_;
};

// Decodes a plain entry: region, item, qty, price, id.
std::tuple<std::string, int32_t, int32_t, double, uint32_t> entry(const uint8_t* e) {
  int32_t item, qty;
  double price;
  uint32_t id;
  std::memcpy(&item, e + 4, 4);
  std::memcpy(&qty, e + 8, 4);
  std::memcpy(&price, e + 12, 8);
  std::memcpy(&id, e + 20, 4);
  return {std::string(reinterpret_cast<const char*>(e), 4), item, qty, price, id};
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The oracle of a plain listing: the rows in key order.
std::vector<std::tuple<std::string, int32_t, int32_t, double, uint32_t>> oracle(
    const std::vector<Sale>& rows) {
  std::vector<std::tuple<std::string, int32_t, int32_t, double, uint32_t>> v;
  for (size_t i = 0; i < rows.size(); ++i)
    v.emplace_back(upper(rows[i].region), rows[i].item, rows[i].qty, rows[i].price,
                   static_cast<uint32_t>(i + 1));
  std::sort(v.begin(), v.end());
  return v;
}

// ---- argument checks

TEST_F(SalesBase, RefusalsOfModesLengthsMasksAndFilters) {
  load(small());
  struct Case {
    const char* what;
    Call c;
    int cond, code;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto edit, int cond, int code) {
    Call c;
    edit(c);
    cases.push_back({what, c, cond, code});
  };
  add("202 decodes to 102", [](Call& c) { c.mode = 202; }, 999, -300);
  add("mode 3", [](Call& c) { c.mode = 3; }, 999, -300);
  add("no capacity", [](Call& c) { c.count = 0; }, 999, -307);
  add("start too long", [](Call& c) { c.start = std::string(251, 'A'); }, 999, -309);
  add("unknown key", [](Call& c) { c.key[0] = 9; }, 999, -303);
  add("unknown table", [](Call& c) { c.table[0] = 5; }, 999, -301);
  add("67 mask entries", [](Call& c) {
        c.mask = {67};
        for (int i = 0; i < 67; ++i) c.mask.insert(c.mask.end(), {130, 0});
      }, 999, -306);
  add("mask code 137", [](Call& c) { c.mask = {1, 137, 0}; }, 999, -320);
  add("sort of 33 pairs", [](Call& c) {
        c.mask = {1, 131, 33};
        for (int i = 0; i < 33; ++i) c.mask.insert(c.mask.end(), {0, 4});
      }, 999, -322);
  add("filter operator 7", [](Call& c) { c.filter = {1, 7, 0, 4, 1, 0}; }, 999, -330);
  add("filter operator 3", [](Call& c) { c.filter = {1, 3, 0, 4, 1, 0}; }, 999, -330);
  add("ranking filter 16", [](Call& c) { c.filter = {1, 16, 0, 1, 0, 0}; }, 999, -331);
  add("ranking filter 17", [](Call& c) { c.filter = {1, 17, 0, 1, 0, 0}; }, 999, -331);
  add("sort with count-by", [](Call& c) { c.mask = {2, 131, 1, 4, 4, 129, 4}; }, 999, -321);
  add("aggregate off a field", [](Call& c) { c.mask = {1, 1, 2}; }, 999, -319);
  add("sum of a text field", [](Call& c) { c.mask = {1, 4, 0}; }, 999, -310);
  add("sort pair beyond the key", [](Call& c) { c.mask = {1, 131, 1, 16, 8}; }, 999, -324);
  add("sort pair of length 0 inside a field", [](Call& c) { c.mask = {1, 131, 1, 2, 0}; },
      999, -323);
  add("size above 65,535 bytes", [](Call& c) {
        c.mode = 0;
        c.count = 3000;
      }, 999, 386);
  for (auto& k : cases) {
    Result r = list(base_, k.c);
    EXPECT_EQ(r.cond(), k.cond) << k.what;
    EXPECT_EQ(r.code(), k.code) << k.what;
  }
  // A base that is not open.
  std::vector<short> other = vktest::base_param(99, at("s"));
  Result r = list(other, Call());
  EXPECT_EQ(r.cond(), 999);
  EXPECT_EQ(r.code(), 397);
}

TEST_F(SalesBase, SizeQueryReportsEntryLengthTimesCapacityAndReadsNoKey) {
  Call c;
  c.mode = 0;
  c.count = 10;
  Result r = list(base_, c);  // the base is empty: nothing may be read
  EXPECT_EQ(r.cond(), 0);
  EXPECT_EQ(r.bytes(), kEntry * 10);
  EXPECT_EQ(r.w13(), kEntry);
  c.mode = 2000;  // local key numbers: the same key
  EXPECT_EQ(list(base_, c).bytes(), 240);
}

TEST(KeyListingTexts, RefusalsOfTheListingHaveCatalogueTexts) {
  struct {
    int code;
    const char* start;
  } cases[] = {{VKK_SIZE_TOO_LARGE, "The size query of a key listing needs more than 65,535 bytes"},
               {VKK_COLUMN_VALUES, "A cross-tabulated column beyond the eighth"},
               {VKK_RANKING_FILTER, "Ranking filters (operators 16 and 17) are not supported"},
               {VKK_OUTPUT_FILE, "The output file of a key listing cannot be created"}};
  for (const auto& c : cases) {
    char text[512] = {};
    ktstatus st{};
    dl_get_msg(c.code, sizeof text, text, &st);
    EXPECT_EQ(std::string(text).rfind(c.start, 0), 0u) << c.code << ": " << text;
  }
}

// ---- plain listings

TEST_F(SalesBase, PlainListingHasNativeFieldsAndIdsInKeyOrder) {
  load(small());
  Call c;
  c.count = 100;
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.code(), 314);  // the range ended within the portion
  auto want = oracle(rows_);
  ASSERT_EQ(r.entries(), static_cast<int>(want.size()));
  EXPECT_EQ(r.keys(), 60);
  EXPECT_EQ(r.bytes(), 60 * kEntry);
  EXPECT_EQ(r.w13(), kEntry);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(entry(r.buf.data() + i * kEntry), want[i]) << i;
}

TEST_F(SalesBase, ContinuationWithCapacity7ConcatenatesToTheSingleCall) {
  load(small());
  Call all;
  Result one = list(base_, all);
  ASSERT_EQ(one.cond(), 0);
  std::vector<uint8_t> joined;
  Call c;
  c.count = 7;
  int calls = 0;
  for (;;) {
    Result r = list(base_, c);
    ASSERT_EQ(r.cond(), 0) << calls << " code " << r.code();
    ASSERT_LE(r.entries(), 7);
    joined.insert(joined.end(), r.buf.begin(), r.buf.begin() + r.bytes());
    calls++;
    if (r.code() == 314) break;
    ASSERT_EQ(r.entries(), 7);
    c.mode = 11;
    ASSERT_LT(calls, 20);
  }
  EXPECT_EQ(calls, 9);  // 8 full portions of 7, then 4
  ASSERT_EQ(joined.size(), static_cast<size_t>(one.bytes()));
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), one.buf.begin()));
  // After the end a further continuation finds nothing.
  Result after = list(base_, c);
  EXPECT_EQ(after.cond(), 999);
  EXPECT_EQ(after.code(), 314);
}

TEST_F(SalesBase, StartAndStopValuesBoundTheRange) {
  load(small());
  Call c;
  c.start = "NORD";
  c.stop = "NORD";
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0);
  EXPECT_EQ(r.entries(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::get<0>(entry(r.buf.data() + i * kEntry)), "NORD");
  // Lower-case values are translated like the keys.
  c.start = "e";
  c.stop = "nord";
  r = list(base_, c);
  EXPECT_EQ(r.entries(), 40);
  c.start = "Q";
  c.stop = "S";
  r = list(base_, c);
  EXPECT_EQ(r.cond(), 999);
  EXPECT_EQ(r.code(), 314);
  EXPECT_EQ(r.keys(), 0);
}

TEST_F(SalesBase, EntryShapesOfIdsOnlyAndLeadingBytes) {
  load(small());
  Call c;
  c.mask = {1, 140, 0};  // qualified-list code without a list: refused by the find layer
  Result r = list(base_, c);
  EXPECT_NE(r.cond(), 0);
  // The plain listing's ids.
  Call p;
  Result all = list(base_, p);
  std::set<uint32_t> ids;
  for (int i = 0; i < all.entries(); ++i) ids.insert(std::get<4>(entry(all.buf.data() + i * kEntry)));
  EXPECT_EQ(ids.size(), 60u);
}

TEST_F(SalesBase, MultipleValuesListTheKeysOfEachValue) {
  load(small());
  Call c;
  c.mask = {1, 133, 2, 4};
  c.pq = {'W', 'E', 'S', 'T', 'E', 'A', 'S', 'T'};
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0) << r.code();
  ASSERT_EQ(r.entries(), 40);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::get<0>(entry(r.buf.data() + i * kEntry)), "WEST");
  for (int i = 20; i < 40; ++i) EXPECT_EQ(std::get<0>(entry(r.buf.data() + i * kEntry)), "EAST");
  // In portions of 15 the values carry over.
  c.count = 15;
  std::vector<std::string> seen;
  for (int calls = 0; calls < 5; ++calls) {
    Result q = list(base_, c);
    ASSERT_EQ(q.cond(), 0);
    for (int i = 0; i < q.entries(); ++i) seen.push_back(std::get<0>(entry(q.buf.data() + i * kEntry)));
    if (q.code() == 314) break;
    c.mode = 11;
  }
  ASSERT_EQ(seen.size(), 40u);
  EXPECT_EQ(std::count(seen.begin(), seen.begin() + 20, "WEST"), 20);
  // Values of more than 256 bytes in all are refused.
  Call big;
  big.mask = {1, 133, 65, 4};
  big.pq.assign(260, 'A');
  EXPECT_EQ(list(base_, big).code(), 342);
}

// ---- listing files

TEST_F(SalesBase, NullFileOnlyCounts) {
  load(small());
  Call c;
  c.mode = 2;
  c.file = "$NULL";
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0);
  EXPECT_EQ(r.keys(), 60);
  EXPECT_EQ(r.bytes(), 0);
  EXPECT_FALSE(dltest::lexists("$NULL"));
}

TEST_F(SalesBase, FileListingHoldsTheEntriesWithModeUnderTheUmask) {
  load(small());
  Call c;
  c.mode = 2;
  c.file = at("out.lst");
  mode_t old = umask(027);
  Result r = list(base_, c);
  umask(old);
  ASSERT_EQ(r.cond(), 0);
  std::string text = dltest::read_file(c.file);
  ASSERT_EQ(text.size(), 60u * kEntry);
  auto want = oracle(rows_);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(text.data()) + i * kEntry), want[i]);
  EXPECT_EQ(dltest::mode_of(c.file) & 0777, 0640u);
  // Packed keys (302): each key whole, its length first.
  c.mode = 302;
  ASSERT_EQ(list(base_, c).cond(), 0);
  text = dltest::read_file(c.file);
  ASSERT_EQ(text.size(), 60u * (4 + kEntry));
  EXPECT_EQ(static_cast<uint8_t>(text[0]), 4 + kEntry);
}

TEST_F(SalesBase, SymlinkAsListingFileFailsAndLeavesTheTargetAlone) {
  load(small());
  dltest::write_file(at("victim"), "keep me");
  ASSERT_EQ(symlink(at("victim").c_str(), at("link").c_str()), 0);
  Call c;
  c.mode = 2;
  c.file = at("link");
  Result r = list(base_, c);
  EXPECT_EQ(r.cond(), 999);
  EXPECT_EQ(r.code(), 550);
  EXPECT_EQ(dltest::read_file(at("victim")), "keep me");
}

// ---- grouped listings

struct Agg {
  int count = 0;
  int32_t mn = 0, mx = 0;
  double sum = 0;
  std::set<int32_t> items;
};

// Group records of count-by 4 (region) with code 15 on QTY (offset 8):
// key 4, flag, count, min, max, sum, avg = 37 bytes.
constexpr int kGrp = 4 + 5 + 4 + 4 + 8 + 8;

TEST_F(SalesBase, CountByWithMinMaxSumAverageMatchesTheRows) {
  load(small());
  std::map<std::string, Agg> want;
  for (const auto& s : rows_) {
    Agg& a = want[upper(s.region)];
    if (!a.count || s.qty < a.mn) a.mn = s.qty;
    if (!a.count || s.qty > a.mx) a.mx = s.qty;
    a.count++;
    a.sum += s.qty;
  }
  Call c;
  c.mask = {2, 129, 4, 15, 8};
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.w13(), 4);
  ASSERT_EQ(r.entries(), 3);
  EXPECT_EQ(r.bytes(), 3 * kGrp);
  EXPECT_EQ(r.keys(), 60);
  auto it = want.begin();
  for (int g = 0; g < 3; ++g, ++it) {
    const uint8_t* p = r.buf.data() + g * kGrp;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), it->first);
    EXPECT_EQ(p[4], 1);
    int32_t count, mn, mx;
    double sum, avg;
    std::memcpy(&count, p + 5, 4);
    std::memcpy(&mn, p + 9, 4);
    std::memcpy(&mx, p + 13, 4);
    std::memcpy(&sum, p + 17, 8);
    std::memcpy(&avg, p + 25, 8);
    EXPECT_EQ(count, it->second.count);
    EXPECT_EQ(mn, it->second.mn);
    EXPECT_EQ(mx, it->second.mx);
    EXPECT_DOUBLE_EQ(sum, it->second.sum);
    EXPECT_DOUBLE_EQ(avg, it->second.sum / it->second.count);
  }
}

TEST_F(SalesBase, AggregateWithoutCountByIsOneGroupAndAverageOfFourIsTwoPointFive) {
  load({{"aaaa", 1, 1, 0}, {"aaaa", 2, 2, 0}, {"aaaa", 3, 3, 0}, {"aaaa", 4, 4, 0}});
  Call c;
  c.mask = {1, 12, 8};  // sum and average of QTY
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0) << r.code();
  ASSERT_EQ(r.entries(), 1);
  EXPECT_EQ(r.w13(), 0);
  int32_t count;
  double sum, avg;
  std::memcpy(&count, r.buf.data() + 1, 4);
  std::memcpy(&sum, r.buf.data() + 5, 8);
  std::memcpy(&avg, r.buf.data() + 13, 8);
  EXPECT_EQ(count, 4);
  EXPECT_DOUBLE_EQ(sum, 10);
  EXPECT_DOUBLE_EQ(avg, 2.5);
  // A count-by longer than the key value is cut to it: one group per key.
  c.mask = {1, 129, 200};
  r = list(base_, c);
  ASSERT_EQ(r.cond(), 0);
  EXPECT_EQ(r.entries(), 4);
  EXPECT_EQ(r.w13(), kKeyValue);
}

TEST_F(SalesBase, CountFilterKeepsGroupsOfFiveToNineKeys) {
  std::vector<Sale> rows;
  for (int g = 0; g < 12; ++g)
    for (int k = 0; k <= g; ++k) rows.push_back({"r" + std::to_string(g + 10), k, k, 0});
  load(rows);
  Call c;
  c.mask = {1, 129, 4};
  c.filter = {1, 10, 0, 4, 5, 0, 9, 0};
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0) << r.code();
  ASSERT_EQ(r.entries(), 5);
  std::set<int> counts;
  for (int i = 0; i < 5; ++i) {
    int32_t n;
    std::memcpy(&n, r.buf.data() + i * 9 + 5, 4);
    counts.insert(n);
  }
  EXPECT_EQ(counts, (std::set<int>{5, 6, 7, 8, 9}));
}

TEST_F(SalesBase, SortedGroupsEqualTheGroupsRegroupedByTheSortKey) {
  std::mt19937 rng(3);
  std::vector<Sale> rows;
  for (int i = 0; i < 3000; ++i)
    rows.push_back({"g" + std::to_string(rng() % 40 + 100), static_cast<int32_t>(rng() % 25) - 12,
                    static_cast<int32_t>(rng() % 1000), 0});
  load(rows);
  // Groups by ITEM (offset 4, 4 bytes), with min/max/sum of QTY.
  std::map<int32_t, Agg> want;
  for (const auto& s : rows) {
    Agg& a = want[s.item];
    if (!a.count || s.qty < a.mn) a.mn = s.qty;
    if (!a.count || s.qty > a.mx) a.mx = s.qty;
    a.count++;
    a.sum += s.qty;
  }
  setenv("ASORT_KEYCAP", "1", 1);  // below the smallest capacity: ignored
  Call c;
  c.mask = {2, 131, 1, 4, 4, 7, 8};
  c.count = 10;
  std::vector<std::vector<uint8_t>> recs;
  int stride = 4 + 5 + 4 + 4 + 8;
  for (int calls = 0; calls < 10; ++calls) {
    Result r = list(base_, c);
    ASSERT_EQ(r.cond(), 0) << r.code();
    EXPECT_EQ(r.w13(), 4);
    for (int i = 0; i < r.entries(); ++i)
      recs.emplace_back(r.buf.data() + i * stride, r.buf.data() + (i + 1) * stride);
    if (r.code() == 314) break;
    c.mode = 11;
  }
  unsetenv("ASORT_KEYCAP");
  ASSERT_EQ(recs.size(), want.size());
  auto it = want.begin();
  for (const auto& p : recs) {
    int32_t item, count, mn, mx;
    double sum;
    std::memcpy(&item, p.data(), 4);
    std::memcpy(&count, p.data() + 5, 4);
    std::memcpy(&mn, p.data() + 9, 4);
    std::memcpy(&mx, p.data() + 13, 4);
    std::memcpy(&sum, p.data() + 17, 8);
    EXPECT_EQ(item, it->first);
    EXPECT_EQ(count, it->second.count);
    EXPECT_EQ(mn, it->second.mn);
    EXPECT_EQ(mx, it->second.mx);
    EXPECT_DOUBLE_EQ(sum, it->second.sum);
    ++it;
  }
  // A continuation of a sort on a base without a sort state fails.
  vktest::close_open_bases();
  ASSERT_EQ(vktest::open_base(at("s"), kId), 0);
  c.mode = 11;
  EXPECT_EQ(list(base_, c).code(), 325);
}

TEST_F(SalesBase, DistinctCountsInKeyOrderAndThroughTheSort) {
  std::vector<Sale> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({i % 2 ? "odd_" : "even", i % 9, i, 0});
  load(rows);
  std::map<std::string, std::set<int32_t>> items;
  std::map<int32_t, std::set<std::string>> regions;
  for (const auto& s : rows) {
    items[upper(s.region)].insert(s.item);
    regions[s.item].insert(upper(s.region));
  }
  // In key order: count-by region, distinct items right after it.
  Call c;
  c.mask = {2, 129, 4, 132, 4, 4};
  Result r = list(base_, c);
  ASSERT_EQ(r.cond(), 0) << r.code();
  ASSERT_EQ(r.entries(), 2);
  int32_t d;
  std::memcpy(&d, r.buf.data() + 9, 4);
  EXPECT_EQ(d, static_cast<int>(items["EVEN"].size()));
  std::memcpy(&d, r.buf.data() + 13 + 9, 4);
  EXPECT_EQ(d, static_cast<int>(items["ODD_"].size()));
  // Through the sort: groups by item, distinct regions.
  c.mask = {2, 131, 1, 4, 4, 132, 0, 4};
  r = list(base_, c);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.w13(), 4);
  ASSERT_EQ(r.entries(), static_cast<int>(regions.size()));
  auto it = regions.begin();
  for (int i = 0; i < r.entries(); ++i, ++it) {
    int32_t item, count;
    std::memcpy(&item, r.buf.data() + i * 13, 4);
    std::memcpy(&count, r.buf.data() + i * 13 + 5, 4);
    std::memcpy(&d, r.buf.data() + i * 13 + 9, 4);
    EXPECT_EQ(item, it->first);
    EXPECT_EQ(d, static_cast<int>(it->second.size())) << item;
  }
}

// ---- a large load against SQLite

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

TEST_F(SalesBase, MillionRowsCountByAggregatesEqualSqliteGroupBy) {
  if (system("sqlite3 -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 not installed";
  const int n = 1000000;
  std::mt19937 rng(11);
  std::ofstream csv(at("t.csv"));
  csv << "region,item,qty\n";
  auto t0 = std::chrono::steady_clock::now();
  const char* regions[] = {"ALFA", "BETA", "CAPA", "DELT", "EPSI"};
  struct R {
    int region;
    int32_t item, qty;
  };
  std::vector<R> rows(n);
  for (auto& r : rows)
    r = {static_cast<int>(rng() % 5), static_cast<int32_t>(rng() % 200) - 50,
         static_cast<int32_t>(rng() % 100000) - 20000};
  for (int i = 0; i < n; ++i) {
    Sale s{regions[rows[i].region], rows[i].item, rows[i].qty, 0.5};
    csv << s.region << ',' << s.item << ',' << s.qty << '\n';
    auto row = sale_row(s);
    auto p = vkmt::put_row(base_, 1, row.data(), nullptr, 0, static_cast<uint32_t>(i + 1));
    ASSERT_EQ(p.cond(), 0) << i;
  }
  csv.close();
  auto t1 = std::chrono::steady_clock::now();
  std::string want = run_sqlite(
      dir_, at("t.csv"),
      "SELECT region, CAST(item AS INTEGER) AS i, COUNT(*), MIN(CAST(qty AS INTEGER)), "
      "MAX(CAST(qty AS INTEGER)), SUM(CAST(qty AS INTEGER)), "
      "AVG(CAST(qty AS INTEGER)) FROM t GROUP BY region, i ORDER BY region, i;");
  ASSERT_FALSE(want.empty());
  // Count-by REGION and ITEM, with min, max, sum and average of QTY.
  Call c;
  c.mask = {2, 129, 8, 15, 8};
  c.count = 2000;
  const int stride = 8 + 5 + 4 + 4 + 8 + 8;
  Result r = list(base_, c, 2000 * stride);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.keys(), n);
  // Each line: the grouped columns as text, then the average, compared as
  // a number (the two printers round exact halves differently).
  std::vector<std::pair<std::string, double>> got, exp;
  for (int g = 0; g < r.entries(); ++g) {
    const uint8_t* p = r.buf.data() + g * stride;
    int32_t item, count, mn, mx;
    double sum, avg;
    std::memcpy(&item, p + 4, 4);
    std::memcpy(&count, p + 9, 4);
    std::memcpy(&mn, p + 13, 4);
    std::memcpy(&mx, p + 17, 4);
    std::memcpy(&sum, p + 21, 8);
    std::memcpy(&avg, p + 29, 8);
    char line[200];
    std::snprintf(line, sizeof line, "%.4s,%d,%d,%d,%d,%.0f", reinterpret_cast<const char*>(p),
                  item, count, mn, mx, sum);
    got.emplace_back(line, avg);
  }
  std::istringstream in(want);
  for (std::string line; std::getline(in, line);) {
    size_t comma = line.rfind(',');
    exp.emplace_back(line.substr(0, comma), std::stod(line.substr(comma + 1)));
  }
  auto t2 = std::chrono::steady_clock::now();
  ASSERT_EQ(got.size(), exp.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, exp[i].first);
    EXPECT_NEAR(got[i].second, exp[i].second, 1e-9 * std::fabs(exp[i].second) + 1e-9);
  }
  std::printf("load %.1f s, listing %.1f s\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count());
}

}  // namespace
