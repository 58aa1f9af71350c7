// The key listings' external sort (runs, merging of equal keys, the run
// limit, keys of all 0xFF bytes, the unlinked work file), the group filter
// tests and the number formatting.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vkkeys.h"

namespace {

// ---- formatting

TEST(KeyListingFormat, CountsGroupDigitsByThree) {
  struct Case {
    long v;
    const char* text;
  } cases[] = {{-1234567, "-1,234,567"}, {999, "999"}, {1000, "1,000"}, {0, "0"},
               {-999, "-999"}, {123456789012L, "123,456,789,012"}};
  for (const auto& c : cases) EXPECT_STREQ(fmt_l(c.v), c.text) << c.v;
  EXPECT_STREQ(fmt_i(-1234567), "-1,234,567");
  EXPECT_STREQ(fmt_i(2147483647), "2,147,483,647");
  EXPECT_STREQ(fmt_u(4294967295u), "4,294,967,295");
}

TEST(KeyListingFormat, DoublesKeepTwoDecimalsAndGroupOnlyTheIntegerPart) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{1234, "1,234.00"},         {0, "0.00"},          {-0.5, "-0.50"},
               {1.5e20, "1.5e+20"},        {1234567.891, "1,234,567.89"},
               {-1234.5, "-1,234.50"},     {-123.25, "-123.25"}, {99999999999999.0, "99,999,999,999,999.00"}};
  for (const auto& c : cases) EXPECT_STREQ(fmt_d(&c.v, VK_AT_DOUBLE), c.text) << c.v;
  float f = 2.5f;
  EXPECT_STREQ(fmt_d(&f, VK_AT_FLOAT), "2.50");
}

TEST(KeyListingFormat, HexDropsLeadingZerosUnlessTheLengthIsNegative) {
  const uint8_t two[2] = {0x00, 0x0a};
  EXPECT_STREQ(fmt_h(two, 2), "A");
  EXPECT_STREQ(fmt_h(two, -2), "000A");
  const uint8_t zero[2] = {0, 0};
  EXPECT_STREQ(fmt_h(zero, 2), "0");
  const uint8_t ab[3] = {0xab, 0x00, 0xff};
  EXPECT_STREQ(fmt_h(ab, 3), "AB00FF");
  uint8_t big[32] = {0};
  EXPECT_EQ(std::string(fmt_h(big, 32)), std::string(63, '#'));
}

// ---- relational tests and the group filter

TEST(GroupFilter, RelationalOperatorsOnCountsDoublesBytesAndNativeValues) {
  const int32_t b[2] = {5, 9};
  struct Case {
    int op, v, reject;
  } cases[] = {{0, 5, 0}, {0, 6, 1}, {1, 5, 1}, {1, 6, 0}, {2, 5, 0}, {4, 4, 0}, {4, 5, 1},
               {8, 5, 0}, {8, 6, 1}, {5, 5, 1}, {5, 6, 0}, {5, 9, 1}, {6, 5, 0}, {6, 9, 1},
               {9, 5, 1}, {9, 9, 0}, {10, 5, 0}, {10, 9, 0}, {10, 10, 1}, {10, 4, 1}};
  for (const auto& c : cases) EXPECT_EQ(filter_count(c.v, b, c.op), c.reject) << c.op << " " << c.v;

  const double d[2] = {1.5, 2.5};
  EXPECT_EQ(compare_double(2.0, d, 10), 0);
  EXPECT_EQ(compare_double(3.0, d, 10), 1);
  EXPECT_EQ(compare_double(NAN, d, 0), 1);  // unordered never equals

  const uint8_t bytes[6] = {'A', 'A', 'C', 'C', 'X', 'X'};  // unused tail
  const uint8_t v[2] = {'B', 'B'};
  EXPECT_EQ(compare_bytes(v, bytes, 2, 5), 0);
  EXPECT_EQ(compare_bytes(bytes, bytes, 2, 5), 1);

  int32_t nb[2] = {-10, 10};
  int32_t x = -3;
  EXPECT_EQ(compare_native(reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(nb),
                           VK_AT_I32, 5),
            0);
  x = -11;
  EXPECT_EQ(compare_native(reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(nb),
                           VK_AT_I32, 5),
            1);
}

class GroupFilterArray : public ::testing::Test {
 protected:
  void TearDown() override {
    vk::qvl_agfilter = nullptr;
    vk::key_mask[0] = 0;
  }
};

TEST_F(GroupFilterArray, CountOnlyFilterPassesGroupsOfFiveToNine) {
  // One entry: operator 10 on position 0, bounds at word 4.
  short f[8] = {1, 10, 0, 4, 0, 0, 0, 0};
  int32_t bounds[2] = {5, 9};
  std::memcpy(f + 4, bounds, 8);
  vk::qvl_agfilter = f;
  vk::key_mask[0] = 0;
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(ag_filter(n, 0, nullptr, nullptr, 1), n < 5 || n > 9) << n;
}

TEST_F(GroupFilterArray, PositionsFollowTheMaskOrder) {
  // Mask: an aggregate with min, max and sum on a 4-byte int, then a
  // distinct count. Positions: 1 min, 2 max, 3 sum, 4 distinct.
  vk::key_mask[0] = 2;
  short e0[4] = {1 | 2 | 4, 0, 4, VK_AT_I32};
  short e1[4] = {VKM_DISTINCT, 4, 0, 0};
  std::memcpy(vk::key_mask + 1, e0, sizeof e0);
  std::memcpy(vk::key_mask + 5, e1, sizeof e1);
  // Filter: max >= 100 (position 2), distinct in [2, 3] (position 4).
  short f[32] = {2, 2, 2, 7, 10, 4, 9};
  int32_t maxb[2] = {100, 0};
  int32_t db[2] = {2, 3};
  std::memcpy(f + 7, maxb, 8);
  std::memcpy(f + 9, db, 8);
  vk::qvl_agfilter = f;
  int32_t mm[2] = {1, 150};
  double sum = 10;
  EXPECT_EQ(ag_filter(4, 2, reinterpret_cast<uint8_t*>(mm), &sum, 1), 0);
  EXPECT_EQ(ag_filter(4, 4, reinterpret_cast<uint8_t*>(mm), &sum, 1), 1);
  mm[1] = 99;
  EXPECT_EQ(ag_filter(4, 2, reinterpret_cast<uint8_t*>(mm), &sum, 1), 1);
}

// ---- the sort

// Records of 32 bytes: an 8-byte key, a min and a max of a 4-byte int, a
// sum slot at 16 and the count at 24.
constexpr int kRec = 32;
void make_acntl(uint8_t* ac) {
  std::memset(ac, 0, VK_ACNTL_SIZE);
  ac[VK_AC_RECLEN] = kRec / 8;
  ac[VK_AC_KEYLEN] = 8;
  ac[VK_AC_COUNT] = 24 / 4;
  ac[VK_AC_SUM] = 16 / 8;
  ac[VK_AC_NSUMS] = 1;
  ac[VK_AC_NMINMAX] = 1;
  ac[VK_AC_ENTRY] = 3;
  ac[VK_AC_ENTRY + 1] = 4;
  ac[VK_AC_ENTRY + 2] = VK_AT_I32;
}

struct Grp {
  int count = 0;
  int32_t mn = 0, mx = 0;
  double sum = 0;
};

void fill(uint8_t* r, const std::string& key, int32_t v, int count = 1) {
  std::memset(r, 0, kRec);
  std::memcpy(r, key.data(), 8);
  std::memcpy(r + 8, &v, 4);
  std::memcpy(r + 12, &v, 4);
  double d = v;
  std::memcpy(r + 16, &d, 8);
  std::memcpy(r + 24, &count, 4);
}

class KeySort : public dltest::TempDirTest {
 protected:
  void SetUp() override { make_acntl(ac_); }
  void TearDown() override {
    unsetenv("ASORT_KEYCAP");
    asort_release();
  }
  // Sorts `recs` in batches of the sort's capacity; the merged groups.
  std::vector<std::vector<uint8_t>> sort_all(const std::vector<std::vector<uint8_t>>& recs,
                                             int* runs = nullptr) {
    uint8_t* area = nullptr;
    int cap = 0;
    EXPECT_EQ(asort_begin(nullptr, ac_, 0, &area, &cap), 0);
    size_t n = 0;
    for (const auto& r : recs) {
      if (static_cast<int>(n) == cap) {
        EXPECT_EQ(asort_in(area, area + n * kRec, ac_), 0);
        n = 0;
      }
      std::memcpy(area + n * kRec, r.data(), kRec);
      n++;
    }
    EXPECT_EQ(asort_in(area, area + n * kRec, ac_), 0);
    if (runs) *runs = asort_runs();
    std::vector<std::vector<uint8_t>> out;
    uint8_t buf[kRec];
    for (;;) {
      int rc = asort_out(buf, ac_);
      if (rc == 314) break;
      EXPECT_EQ(rc, 0);
      if (rc) break;
      out.emplace_back(buf, buf + kRec);
    }
    return out;
  }
  uint8_t ac_[VK_ACNTL_SIZE];
};

TEST_F(KeySort, SmallCapacityGivesManyRunsWhoseMergeEqualsTheGroupsResorted) {
  setenv("ASORT_KEYCAP", "256", 1);  // 8192 / 32: the smallest capacity taken
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> recs;
  std::map<std::string, Grp> want;
  for (int i = 0; i < 20000; ++i) {
    char k[9];
    std::snprintf(k, sizeof k, "K%07u", static_cast<unsigned>(rng() % 1500));
    int32_t v = static_cast<int32_t>(rng() % 2001) - 1000;
    std::vector<uint8_t> r(kRec);
    fill(r.data(), k, v);
    recs.push_back(r);
    Grp& g = want[k];
    if (g.count == 0 || v < g.mn) g.mn = v;
    if (g.count == 0 || v > g.mx) g.mx = v;
    g.count++;
    g.sum += v;
  }
  int runs = 0;
  auto got = sort_all(recs, &runs);
  EXPECT_GE(runs, 20000 / 256);
  ASSERT_EQ(got.size(), want.size());
  auto it = want.begin();
  for (const auto& r : got) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 8), it->first);
    int32_t mn, mx, count;
    double sum;
    std::memcpy(&mn, r.data() + 8, 4);
    std::memcpy(&mx, r.data() + 12, 4);
    std::memcpy(&sum, r.data() + 16, 8);
    std::memcpy(&count, r.data() + 24, 4);
    EXPECT_EQ(count, it->second.count) << it->first;
    EXPECT_EQ(mn, it->second.mn) << it->first;
    EXPECT_EQ(mx, it->second.mx) << it->first;
    EXPECT_DOUBLE_EQ(sum, it->second.sum) << it->first;
    ++it;
  }
}

TEST_F(KeySort, The2049thRunIsRefusedAndTheFirst2048StillMerge) {
  setenv("ASORT_KEYCAP", "256", 1);
  uint8_t* area = nullptr;
  int cap = 0;
  ASSERT_EQ(asort_begin(nullptr, ac_, 0, &area, &cap), 0);
  for (int i = 0; i < VK_MAX_RUNS; ++i) {
    fill(area, "SAMEKEY!", i);
    ASSERT_EQ(asort_in(area, area + kRec, ac_), 0) << i;
  }
  fill(area, "SAMEKEY!", 0);
  EXPECT_EQ(asort_in(area, area + kRec, ac_), 323);
  uint8_t buf[kRec];
  ASSERT_EQ(asort_out(buf, ac_), 0);
  int32_t count, mx;
  std::memcpy(&count, buf + 24, 4);
  std::memcpy(&mx, buf + 12, 4);
  EXPECT_EQ(count, VK_MAX_RUNS);
  EXPECT_EQ(mx, VK_MAX_RUNS - 1);
  EXPECT_EQ(asort_out(buf, ac_), 314);
}

TEST_F(KeySort, KeysOfAllFFBytesSortLastAndAreNotTakenForExhaustedRuns) {
  setenv("ASORT_KEYCAP", "256", 1);
  const std::string ff(8, '\xff');
  // Run 1 holds low keys only and is used up first; runs 2 and 3 hold the
  // all-0xFF key, whose groups must merge into one with the right count.
  std::vector<std::vector<uint8_t>> recs;
  auto add = [&](const std::string& k, int v, int n) {
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> r(kRec);
      fill(r.data(), k, v);
      recs.push_back(r);
    }
  };
  add("AAAAAAAA", 1, 256);
  add(ff, 5, 200);
  add("BBBBBBBB", 2, 56);
  add(ff, 7, 256);
  int runs = 0;
  auto got = sort_all(recs, &runs);
  EXPECT_EQ(runs, 3);
  ASSERT_EQ(got.size(), 3u);
  int32_t count, mn, mx;
  std::memcpy(&count, got[2].data() + 24, 4);
  std::memcpy(&mn, got[2].data() + 8, 4);
  std::memcpy(&mx, got[2].data() + 12, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[2].data()), 8), ff);
  EXPECT_EQ(count, 456);
  EXPECT_EQ(mn, 5);
  EXPECT_EQ(mx, 7);
  std::memcpy(&count, got[0].data() + 24, 4);
  EXPECT_EQ(count, 256);
}

TEST_F(KeySort, OneRunOfOneKeyBecomesOneRecordWithTheSummedCount) {
  std::vector<std::vector<uint8_t>> recs;
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> r(kRec);
    fill(r.data(), "ONEKEY..", i, 2);
    recs.push_back(r);
  }
  auto got = sort_all(recs);
  ASSERT_EQ(got.size(), 1u);
  int32_t count;
  double sum;
  std::memcpy(&count, got[0].data() + 24, 4);
  std::memcpy(&sum, got[0].data() + 16, 8);
  EXPECT_EQ(count, 200);
  EXPECT_DOUBLE_EQ(sum, 4950);
}

TEST_F(KeySort, WorkFileIsPrivateAndNeverAppearsInTheTemporaryFolder) {
  std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  uint8_t* area = nullptr;
  int cap = 0;
  ASSERT_EQ(asort_begin(nullptr, ac_, 0, &area, &cap), 0);
  if (saved.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", saved.c_str(), 1);
  fill(area, "KEY.....", 1);
  ASSERT_EQ(asort_in(area, area + kRec, ac_), 0);
  int fd = asort_ufile();
  ASSERT_GE(fd, 0);
  char link[512] = {0};
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ASSERT_GT(readlink(proc.c_str(), link, sizeof link - 1), 0);
  std::string target = link;
  EXPECT_NE(target.find(" (deleted)"), std::string::npos) << target;
  EXPECT_EQ(target.find(dir_), 0u) << target;  // it was made in TMPDIR
  DIR* d = opendir(dir_.c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries++;
  closedir(d);
  EXPECT_EQ(entries, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeySort, OutputWithoutASortStateFails) {
  asort_release();
  EXPECT_FALSE(asort_resume(nullptr));
  uint8_t buf[kRec];
  EXPECT_EQ(asort_out(buf, ac_), 325);
}

}  // namespace
