// In-memory quicksort: element sizes that take each swap path, sizes around
// the pivot-choice thresholds, many equal keys and inputs already in order.

#include "dlsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Elements are `es` bytes with the key in the first four; the rest carries
// the element's original index so a lost or duplicated element shows.
int key_of(const void* p) {
  int k;
  std::memcpy(&k, p, sizeof k);
  return k;
}

int compare_keys(const void* a, const void* b) {
  int x = key_of(a), y = key_of(b);
  return x < y ? -1 : x > y;
}

int calls = 0;
int counting_compare(const void* a, const void* b) {
  ++calls;
  return compare_keys(a, b);
}

void check_sort(const std::vector<int>& keys, size_t es, size_t offset) {
  std::vector<unsigned char> raw(offset + keys.size() * es + 8);
  unsigned char* base = raw.data() + offset;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::memset(base + i * es, 0, es);
    std::memcpy(base + i * es, &keys[i], sizeof(int));
    if (es >= 8) {
      uint32_t idx = static_cast<uint32_t>(i);
      std::memcpy(base + i * es + 4, &idx, sizeof idx);
    }
  }
  ASSERT_EQ(dl_qsort(base, keys.size(), es, 0, compare_keys), 0);
  std::vector<int> want = keys;
  std::sort(want.begin(), want.end());
  std::vector<bool> seen(keys.size(), false);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(key_of(base + i * es), want[i]) << "n " << keys.size() << " es " << es << " at " << i;
    if (es >= 8) {
      uint32_t idx;
      std::memcpy(&idx, base + i * es + 4, sizeof idx);
      ASSERT_LT(idx, keys.size());
      ASSERT_FALSE(seen[idx]) << "element " << idx << " twice";
      seen[idx] = true;
      ASSERT_EQ(keys[idx], want[i]) << "element moved without its key";
    }
  }
}

TEST(QuickSort, SortsEveryElementSizeAndThresholdSize) {
  std::mt19937 rng(42);
  const size_t sizes[] = {0, 1, 2, 6, 7, 8, 40, 41, 100, 1000};
  struct Layout {
    size_t es, offset;
  } layouts[] = {{4, 0}, {8, 0}, {10, 0}, {12, 0}, {16, 0}, {1000, 0}, {16, 4}};
  for (const Layout& l : layouts)
    for (size_t n : sizes) {
      std::vector<int> keys(n);
      for (int& k : keys) k = static_cast<int>(rng() % 1000) - 500;
      check_sort(keys, l.es, l.offset);
    }
}

TEST(QuickSort, OrderedReversedAndEqualKeys) {
  for (size_t n : {7u, 50u, 5000u}) {
    std::vector<int> up(n), down(n), same(n, 3), few(n);
    for (size_t i = 0; i < n; ++i) {
      up[i] = static_cast<int>(i);
      down[i] = static_cast<int>(n - i);
      few[i] = static_cast<int>(i % 3);
    }
    check_sort(up, 8, 0);
    check_sort(down, 8, 0);
    check_sort(same, 8, 0);
    check_sort(few, 12, 0);
  }
}

TEST(QuickSort, NothingToSortCallsNoComparison) {
  int a[1] = {5};
  calls = 0;
  EXPECT_EQ(dl_qsort(a, 0, sizeof a[0], 0, counting_compare), 0);
  EXPECT_EQ(dl_qsort(a, 1, sizeof a[0], 0, counting_compare), 0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
