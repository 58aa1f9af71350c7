// Value comparison: a random sort against exact reference values, and the
// same-type and mixed-type rules pairwise.

#include "dldatacm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

int cmp(const void* x, int xt, int xs, const void* y, int yt, int ys, uint32_t options = 0) {
  int32_t d = 99;
  int32_t rc = dl_data_compare(x, xt, xs, y, yt, ys, static_cast<int32_t>(options), &d);
  if (rc) return rc * 1000;  // errors stand out from -1, 0, 1
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int cmp_text(const std::string& x, int xt, const std::string& y, int yt, uint32_t options = 0) {
  return cmp(x.data(), xt, static_cast<int>(x.size()), y.data(), yt, static_cast<int>(y.size()),
             options);
}

// One numeric value with its exact reference.
struct Num {
  int type;
  int size;
  unsigned char bytes[8];
  bool nan;
  long double exact;
};

Num make_int(int64_t v, int size) {
  Num n{DL_DT_INTEGER, size, {}, false, 0};
  switch (size) {
    case 1: v = static_cast<int8_t>(v); break;
    case 2: v = static_cast<int16_t>(v); break;
    case 4: v = static_cast<int32_t>(v); break;
    default: break;
  }
  std::memcpy(n.bytes, &v, static_cast<size_t>(size));
  n.exact = static_cast<long double>(v);
  return n;
}

Num make_uint(uint64_t v, int size) {
  Num n{DL_DT_UNSIGNED_INTEGER, size, {}, false, 0};
  if (size < 8) v &= (uint64_t{1} << (8 * size)) - 1;
  std::memcpy(n.bytes, &v, static_cast<size_t>(size));
  n.exact = static_cast<long double>(v);
  return n;
}

Num make_double(double d) {
  Num n{DL_DT_FLOAT, 8, {}, std::isnan(d), static_cast<long double>(d)};
  std::memcpy(n.bytes, &d, 8);
  return n;
}

// Reference order: NaN first, then exact numeric values.
int ref(const Num& a, const Num& b) {
  if (a.nan || b.nan) return a.nan && b.nan ? 0 : a.nan ? -1 : 1;
  return a.exact < b.exact ? -1 : b.exact < a.exact ? 1 : 0;
}

TEST(ValueComparison, MillionRandomNumbersSortLikeTheirExactValues) {
  std::mt19937_64 rng(2024);
  std::vector<Num> v;
  const int kCount = 1000000;
  v.reserve(kCount + 16);
  const double two53 = 9007199254740992.0;
  v.push_back(make_double(std::nan("")));
  v.push_back(make_double(std::numeric_limits<double>::infinity()));
  v.push_back(make_double(-std::numeric_limits<double>::infinity()));
  v.push_back(make_double(-0.0));
  v.push_back(make_double(0.0));
  v.push_back(make_double(two53));
  v.push_back(make_int(9007199254740993LL, 8));
  v.push_back(make_int(9007199254740991LL, 8));
  v.push_back(make_uint(9007199254740993ULL, 8));
  v.push_back(make_uint(~uint64_t{0}, 8));
  v.push_back(make_int(INT64_MIN, 8));
  const int sizes[4] = {1, 2, 4, 8};
  while (static_cast<int>(v.size()) < kCount) {
    const uint64_t r = rng();
    switch (r % 5) {
      case 0: v.push_back(make_int(static_cast<int64_t>(rng()), sizes[(r >> 8) % 4])); break;
      case 1: v.push_back(make_uint(rng(), sizes[(r >> 8) % 4])); break;
      case 2: {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        v.push_back(make_double(d));
        break;
      }
      case 3: v.push_back(make_double(static_cast<double>(static_cast<int64_t>(rng()) >> (r % 60)))); break;
      default: v.push_back(make_int(static_cast<int64_t>(two53) + static_cast<int64_t>(r % 5) - 2, 8)); break;
    }
  }
  int errors = 0;
  std::stable_sort(v.begin(), v.end(), [&errors](const Num& a, const Num& b) {
    int32_t d = 0;
    if (dl_data_compare(a.bytes, a.type, a.size, b.bytes, b.type, b.size, 0, &d)) ++errors;
    return d < 0;
  });
  ASSERT_EQ(errors, 0);
  for (size_t i = 1; i < v.size(); ++i)
    ASSERT_LE(ref(v[i - 1], v[i]), 0) << "at " << i;
  // Pairwise agreement on a sample, both directions.
  for (int i = 0; i < 20000; ++i) {
    const Num& a = v[rng() % v.size()];
    const Num& b = v[rng() % v.size()];
    ASSERT_EQ(cmp(a.bytes, a.type, a.size, b.bytes, b.type, b.size), ref(a, b));
    ASSERT_EQ(cmp(b.bytes, b.type, b.size, a.bytes, a.type, a.size), ref(b, a));
  }
}

TEST(ValueComparison, ExactAcrossIntegerAndFloat) {
  const int64_t big = 9007199254740993LL;  // 2^53 + 1
  const double two53 = 9007199254740992.0;
  EXPECT_EQ(cmp(&big, DL_DT_INTEGER, 8, &two53, DL_DT_FLOAT, 8), 1);
  EXPECT_EQ(cmp(&two53, DL_DT_FLOAT, 8, &big, DL_DT_INTEGER, 8), -1);
  const int32_t minus1 = -1;
  const uint32_t zero = 0;
  EXPECT_EQ(cmp(&minus1, DL_DT_INTEGER, 4, &zero, DL_DT_UNSIGNED_INTEGER, 4), -1);
  const uint64_t umax = ~uint64_t{0};
  EXPECT_EQ(cmp(&umax, DL_DT_UNSIGNED_INTEGER, 8, &minus1, DL_DT_INTEGER, 4), 1);
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity(), five = 5;
  EXPECT_EQ(cmp(&nan, DL_DT_FLOAT, 8, &five, DL_DT_FLOAT, 8), -1);
  EXPECT_EQ(cmp(&five, DL_DT_FLOAT, 8, &nan, DL_DT_FLOAT, 8), 1);
  EXPECT_EQ(cmp(&five, DL_DT_FLOAT, 8, &inf, DL_DT_FLOAT, 8), -1);
  const double minf = -inf;
  EXPECT_EQ(cmp(&minf, DL_DT_FLOAT, 8, &minf, DL_DT_FLOAT, 8), 0);
}

TEST(ValueComparison, IntegerAgainstNumberText) {
  const int32_t five = 5;
  EXPECT_EQ(cmp(&five, DL_DT_INTEGER, 4, "5.5", DL_DT_CHARACTER, 3), -1);
  EXPECT_EQ(cmp(&five, DL_DT_INTEGER, 4, "5.0", DL_DT_CHARACTER, 3), 0);
  EXPECT_EQ(cmp("5.5", DL_DT_CHARACTER, 3, &five, DL_DT_INTEGER, 4), 1);
  const int64_t max = INT64_MAX;
  const std::string digits = "9223372036854775807.5";
  EXPECT_EQ(cmp(&max, DL_DT_INTEGER, 8, digits.data(), DL_DT_CHARACTER, static_cast<int>(digits.size())), -1);
  EXPECT_EQ(cmp(&five, DL_DT_INTEGER, 4, "five", DL_DT_CHARACTER, 4), DL_CONV_BAD_NUMBER * 1000);
}

TEST(ValueComparison, TextRules) {
  EXPECT_EQ(cmp_text("  ", DL_DT_CHARACTER, "  ", DL_DT_CHARACTER), 0);
  EXPECT_EQ(cmp_text("   ", DL_DT_CHARACTER, "\x01  ", DL_DT_CHARACTER), -1);
  EXPECT_EQ(cmp_text("ab", DL_DT_CHARACTER, "ab  ", DL_DT_CHARACTER), 0);
  EXPECT_EQ(cmp(std::string("ab\0", 3).data(), DL_DT_STRING, 3, std::string("ab  \0", 5).data(),
                DL_DT_STRING, 5),
            -1);
  EXPECT_EQ(cmp_text("ab", DL_DT_CHARACTER, "ab\t", DL_DT_CHARACTER), -1);
  EXPECT_EQ(cmp_text("x", DL_DT_CHARACTER, "  x", DL_DT_CHARACTER, DL_DATA_OPT_LEADBLANK), 0);
  EXPECT_EQ(cmp_text("x", DL_DT_CHARACTER, "  x", DL_DT_CHARACTER), 1);
}

TEST(ValueComparison, NationalValuesOfDifferentLengthsReadOnlyTheirOwnBytes) {
  const unsigned char a[4] = {'a', 0, 'b', 0};
  const unsigned char b[6] = {'a', 0, 'b', 0, 'c', 0};
  const unsigned char c[6] = {'a', 0, 'b', 0, ' ', 0};
  EXPECT_EQ(cmp(a, DL_DT_NATIONAL_CHARACTER, 4, b, DL_DT_NATIONAL_CHARACTER, 6), -1);
  EXPECT_EQ(cmp(b, DL_DT_NATIONAL_CHARACTER, 6, a, DL_DT_NATIONAL_CHARACTER, 4), 1);
  EXPECT_EQ(cmp(a, DL_DT_NATIONAL_CHARACTER, 4, c, DL_DT_NATIONAL_CHARACTER, 6), 0);
}

TEST(ValueComparison, DateRules) {
  char d1[10], d2[10];
  std::memcpy(d1, "2004-01-15", 10);
  std::memcpy(d2, "2004-01-16", 10);
  EXPECT_EQ(cmp(d1, DL_DT_ANSI_DATE, 10, d2, DL_DT_ANSI_DATE, 10), -1);
  char dt1[22], dt2[22];
  std::memcpy(dt1, "2004-01-15 10:00:00.00", 22);
  std::memcpy(dt2, "2004-01-15T09:00:00.00", 22);
  EXPECT_EQ(cmp(dt1, DL_DT_ANSI_DATETIME, 22, dt2, DL_DT_ANSI_DATETIME, 22), 0);
  EXPECT_EQ(cmp(dt1, DL_DT_ANSI_DATETIME, 22, d1, DL_DT_ANSI_DATE, 10), 0);
  char t[11];
  std::memcpy(t, "10:00:00.00", 11);
  EXPECT_EQ(cmp(d1, DL_DT_ANSI_DATE, 10, t, DL_DT_ANSI_TIME, 11), DL_CONV_NOT_COMPARABLE * 1000);
  const uint8_t threshold = 50;
  int32_t d = 0;
  ASSERT_EQ(dl_data_compare("491231", DL_DT_ASCII_DATE, 6, "500101", DL_DT_ASCII_DATE, 6,
                            DL_DATA_OPT_THRESH, &d, &threshold),
            0);
  EXPECT_GT(d, 0);
  ASSERT_EQ(dl_data_compare("040115", DL_DT_ASCII_DATE, 6, "20040115", DL_DT_ASCII_DATE, 8,
                            DL_DATA_OPT_THRESH, &d, &threshold),
            0);
  EXPECT_EQ(d, 0);
  const uint16_t s1[2] = {2, 0}, s2[2] = {1, 1439};
  EXPECT_EQ(cmp(s1, DL_DT_SQLSERVER_DATETIME, 4, s2, DL_DT_SQLSERVER_DATETIME, 4), 1);
  char nul[10];
  std::memset(nul, ' ', 10);
  EXPECT_EQ(cmp(nul, DL_DT_ANSI_DATE, 10, d1, DL_DT_ANSI_DATE, 10), -1);
}

TEST(ValueComparison, BinaryAndErrors) {
  const unsigned char a[4] = {1, 2, 3, 4}, b[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(cmp(a, DL_DT_BLOB, 4, b, DL_DT_BLOB, 5), DL_CONV_BAD_LENGTH * 1000);
  EXPECT_EQ(cmp(a, DL_DT_BLOB, 4, b, DL_DT_BLOB, 4), 0);
  int32_t d;
  EXPECT_EQ(dl_data_compare(nullptr, DL_DT_INTEGER, 4, a, DL_DT_INTEGER, 4, 0, &d),
            DL_CONV_NULL_POINTER);
  EXPECT_EQ(cmp(a, DL_DT_UNSIGNED_CHARACTER, 4, b, DL_DT_UNSIGNED_CHARACTER, 4, DL_DATA_OPT_OPT),
            DL_CONV_NOT_SUPPORTED * 1000);
  const int32_t two = 2;
  const unsigned char t = 1;
  EXPECT_EQ(cmp(&two, DL_DT_INTEGER, 4, &t, DL_DT_BOOLEAN, 1), DL_CONV_NOT_COMPARABLE * 1000);
}

TEST(ValueComparison, ResultRules) {
  EXPECT_EQ(dl_data_double_diff(-0.0, 0.0), 0);
  EXPECT_EQ(dl_data_float_diff(std::nanf(""), -INFINITY), -1);
  EXPECT_EQ(dl_data_long_double_diff(1.0L, 2.0L), -1);
  EXPECT_EQ(dl_data_char_diff("ab", 2, "ab", 2, 0), 0);
  dl_data_datetime_t n = Dl_data_null_datetime, x = Dl_data_null_datetime;
  x.era = 1;
  x.century = 20;
  x.year = 4;
  x.month = 1;
  x.day = 1;
  EXPECT_EQ(dl_data_datetime_diff(&n, &x, 1000), -1);
  EXPECT_EQ(dl_data_datetime_diff(&n, &n, 1000), 0);
}

}  // namespace
