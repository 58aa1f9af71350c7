// Conversion, scrambler, buffer cipher, categories, unique keys, time stamps
// and the SQL date functions.

#include "dldatacr.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dldatadt.h"
#include "dlmem.h"

namespace {

int32_t conv(const void* from, int32_t ft, int32_t fs, void* to, int32_t tt, int32_t ts,
             uint32_t options, ...) {
  va_list ap;
  va_start(ap, options);
  int32_t rc = dl_data_vconvert(from, ft, fs, to, tt, ts, static_cast<int32_t>(options), ap);
  va_end(ap);
  return rc;
}

std::string hex(const void* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

dl_data_qvl_dt_fmt_t no_format() {
  dl_data_qvl_dt_fmt_t f;
  std::memset(&f, 0, sizeof f);
  return f;
}

// ---------------------------------------------------------------------------
// Conversion

TEST(ValueConversion, IntegerToCharacterJustificationAndFill) {
  const int32_t v = 12345;
  char out[16];
  ASSERT_EQ(conv(&v, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 11, DL_DATA_OPT_ZF), 0);
  EXPECT_EQ(std::string(out, 11), "00000012345");
  ASSERT_EQ(conv(&v, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 11, 0), 0);
  EXPECT_EQ(std::string(out, 11), "      12345");
  ASSERT_EQ(conv(&v, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 11, DL_DATA_OPT_LJ), 0);
  EXPECT_EQ(std::string(out, 11), "12345      ");
  EXPECT_EQ(conv(&v, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 5, 0), DL_CONV_TOO_LARGE);
  ASSERT_EQ(conv(&v, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 5, DL_DATA_OPT_VALUE), 0);
  EXPECT_EQ(std::string(out, 5), "12345");
  const int32_t neg = -42;
  EXPECT_EQ(conv(&neg, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 11, DL_DATA_OPT_PAREN),
            DL_CONV_TOO_LARGE);
  ASSERT_EQ(conv(&neg, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 12, DL_DATA_OPT_PAREN), 0);
  EXPECT_EQ(std::string(out, 12), "        (42)");
}

TEST(ValueConversion, OverflowFillGivesHashesAndItsCode) {
  const int64_t v = 1234567890123LL;
  char out[10];
  EXPECT_EQ(conv(&v, DL_DT_INTEGER, 8, out, DL_DT_CHARACTER, 10, DL_DATA_OPT_OVRFL),
            DL_CONV_OVERFLOW_FILLED);
  EXPECT_EQ(std::string(out, 10), "##########");
}

TEST(ValueConversion, ConflictingOptionsAreRefused) {
  const int32_t v = 1;
  char out[16];
  const uint32_t pairs[][2] = {{DL_DATA_OPT_LJ, DL_DATA_OPT_RJ},
                               {DL_DATA_OPT_TRIM, DL_DATA_OPT_NOTRIM},
                               {DL_DATA_OPT_PAREN, DL_DATA_OPT_MINUS},
                               {DL_DATA_OPT_OVRFL, DL_DATA_OPT_TRUN}};
  for (auto& p : pairs)
    EXPECT_EQ(conv(&v, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 11, p[0] | p[1]),
              DL_CONV_BAD_OPTION)
        << p[0] << "+" << p[1];
}

TEST(ValueConversion, TextToMixedReadsHexPairsAndRefusesOthers) {
  unsigned char out[3] = {9, 9, 9};
  ASSERT_EQ(conv("0aff", DL_DT_CHARACTER, 4, out, DL_DT_MIXED, 3, 0), 0);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(conv("0xzz", DL_DT_CHARACTER, 4, out, DL_DT_MIXED, 3, 0), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(conv("0a1g", DL_DT_CHARACTER, 4, out, DL_DT_MIXED, 3, 0), DL_CONV_BAD_NUMBER);
}

TEST(ValueConversion, MixedToTextWritesLowerHex) {
  const unsigned char b[2] = {0x0A, 0xFF};
  char out[6];
  ASSERT_EQ(conv(b, DL_DT_MIXED, 2, out, DL_DT_CHARACTER, 6, 0), 0);
  EXPECT_EQ(std::string(out, 6), "0aff  ");
  ASSERT_EQ(conv(b, DL_DT_MIXED, 2, out, DL_DT_STRING, 6, 0), 0);
  EXPECT_EQ(std::string(out, 6), std::string("0aff\0\0", 6));
  EXPECT_EQ(conv(b, DL_DT_MIXED, 2, out, DL_DT_MIXED, 2, 0), DL_CONV_NOT_SUPPORTED);
}

TEST(ValueConversion, TextToNumbersAndBoolean) {
  int32_t i = 0;
  ASSERT_EQ(conv("12  ", DL_DT_CHARACTER, 4, &i, DL_DT_INTEGER, 4, 0), 0);
  EXPECT_EQ(i, 12);
  ASSERT_EQ(conv("12  ", DL_DT_CHARACTER, 4, &i, DL_DT_INTEGER, 4, DL_DATA_OPT_NOTRIM), 0);
  EXPECT_EQ(i, 12);
  ASSERT_EQ(conv("1e3", DL_DT_CHARACTER, 3, &i, DL_DT_INTEGER, 4, 0), 0);
  EXPECT_EQ(i, 1000);
  uint32_t u = 0;
  EXPECT_EQ(conv("-1", DL_DT_CHARACTER, 2, &u, DL_DT_UNSIGNED_INTEGER, 4, 0), DL_CONV_BAD_NUMBER);
  unsigned char b = 9;
  ASSERT_EQ(conv("Yes", DL_DT_CHARACTER, 3, &b, DL_DT_BOOLEAN, 1, 0), 0);
  EXPECT_EQ(b, 1);
}

TEST(ValueConversion, IntegerRangeAndBooleanRules) {
  const int32_t big = 70000;
  int16_t s = 0;
  EXPECT_EQ(conv(&big, DL_DT_INTEGER, 4, &s, DL_DT_SMALLINT, 2, 0), DL_CONV_TOO_LARGE);
  const int16_t three = 300;
  unsigned char b = 0;
  EXPECT_EQ(conv(&three, DL_DT_SMALLINT, 2, &b, DL_DT_BOOLEAN, 1, 0), DL_CONV_BAD_LENGTH);
  const int8_t one = 1, two = 2;
  ASSERT_EQ(conv(&one, DL_DT_TINYINT, 1, &b, DL_DT_BOOLEAN, 1, 0), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(conv(&two, DL_DT_TINYINT, 1, &b, DL_DT_BOOLEAN, 1, 0), DL_CONV_BAD_NUMBER);
  const double huge = 1e39, tiny = 1e-39, zero = 0;
  float f;
  EXPECT_EQ(conv(&huge, DL_DT_FLOAT, 8, &f, DL_DT_FLOAT, 4, 0), DL_CONV_TOO_LARGE);
  EXPECT_EQ(conv(&zero, DL_DT_FLOAT, 8, &f, DL_DT_FLOAT, 4, 0), 0);
  (void)tiny;
}

TEST(ValueConversion, NationalTargetsAndSources) {
  unsigned char out[8];
  uint32_t dlen = 0;
  ASSERT_EQ(conv("abc", DL_DT_STRING, 4, out, DL_DT_NATIONAL_VARCHAR, 8, DL_DATA_OPT_DATALEN,
                 &dlen),
            0);
  const unsigned char want[8] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
  EXPECT_EQ(std::memcmp(out, want, 8), 0);
  EXPECT_EQ(dlen, 6u);
  const unsigned char nat[2] = {0x41, 0x01};
  char c[4];
  EXPECT_EQ(conv(nat, DL_DT_NATIONAL_CHARACTER, 2, c, DL_DT_CHARACTER, 4, 0),
            DL_CONV_BAD_CHARACTER);
}

TEST(ValueConversion, PrefixedAndBinaryTargets) {
  unsigned char v[12] = {};
  const uint32_t ten = 10;
  std::memcpy(v, &ten, 4);
  char out[16];
  EXPECT_EQ(conv(v, DL_DT_QVL_VARCHAR, 12, out, DL_DT_CHARACTER, 16, 0), DL_CONV_NOT_STRING);
  unsigned char blob[10];
  for (int i = 0; i < 10; ++i) blob[i] = static_cast<unsigned char>(i * 7);
  unsigned char q[14];
  ASSERT_EQ(conv(blob, DL_DT_BLOB, 10, q, DL_DT_QVL_BLOB, 14, 0), 0);
  uint32_t prefix;
  std::memcpy(&prefix, q, 4);
  EXPECT_EQ(prefix, 10u);
  EXPECT_EQ(std::memcmp(q + 4, blob, 10), 0);
  EXPECT_EQ(conv(blob, DL_DT_BLOB, 10, q, DL_DT_QVL_BLOB, 12, 0), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(conv(blob, DL_DT_BLOB, 10, q, DL_DT_BLOB, 8, 0), DL_CONV_BAD_LENGTH);
}

TEST(ValueConversion, DateTimeKindsRefuseEachOther) {
  char date[10];
  ASSERT_EQ(conv("2004-01-15", DL_DT_CHARACTER, 10, date, DL_DT_ANSI_DATE, 10, 0), 0);
  EXPECT_EQ(std::string(date, 10), "2004-01-15");
  char time[11];
  EXPECT_EQ(conv(date, DL_DT_ANSI_DATE, 10, time, DL_DT_ANSI_TIME, 11, 0), DL_CONV_NOT_SUPPORTED);
  dl_data_odbc_date_t od;
  ASSERT_EQ(conv(date, DL_DT_ANSI_DATE, 10, &od, DL_DT_ODBC_DATE, 6, 0), 0);
  EXPECT_EQ(od.year, 2004);
  EXPECT_EQ(od.month, 1);
  EXPECT_EQ(od.day, 15);
}

TEST(ValueConversion, MisalignedSourceAndTarget) {
  alignas(8) unsigned char src[8] = {};
  alignas(8) unsigned char dst[16] = {};
  const int16_t v = -1234;
  std::memcpy(src + 1, &v, 2);
  ASSERT_EQ(conv(src + 1, DL_DT_SMALLINT, 2, dst + 3, DL_DT_BIGINT, 8, 0), 0);
  int64_t got;
  std::memcpy(&got, dst + 3, 8);
  EXPECT_EQ(got, -1234);
}

TEST(ValueConversion, ParseReadsProductDateTypes) {
  char text[] = "2004-02-29 10:30:00";
  char out[16];
  EXPECT_EQ(dl_data_parse(text, out, DL_DT_ANSI_DATE, 10, 0), DL_CONV_NOT_SUPPORTED);
  EXPECT_EQ(dl_data_parse(text, out, DL_DT_QVL_DATETIME, 8, 0), 0);
}

// ---------------------------------------------------------------------------
// Scrambler

TEST(ValueScrambler, KeyZeroIsRefusedAndNothingWritten) {
  char in[4] = {'a', 'b', 'c', 'd'}, out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(dl_data_encrypt(in, out, DL_DT_CHARACTER, 4, no_format(), 2, 1, 0), nullptr);
  EXPECT_EQ(std::string(out, 4), "xxxx");
  EXPECT_EQ(dl_data_encrypt(in, out, DL_DT_CHARACTER, 4, no_format(), 3, 1, 7), nullptr);
  EXPECT_EQ(dl_data_encrypt_key(0), nullptr);
}

TEST(ValueScrambler, TablesArePermutationsAndInverses) {
  for (int key : {1, 12345, 2147483647, -5}) {
    const dl_data_encrypt_t* e = dl_data_encrypt_key(key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->encipher[0], 0);
    int fixed = 0;
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(e->decipher[e->encipher[b]], b);
      EXPECT_EQ(e->unscramble[e->scramble[b]], b);
      if (b && e->encipher[b] == b) ++fixed;
      const bool digit = b >= '0' && b <= '9', up = b >= 'A' && b <= 'Z', lo = b >= 'a' && b <= 'z';
      const int s = e->scramble[b];
      if (digit) EXPECT_TRUE(s >= '0' && s <= '9');
      else if (up) EXPECT_TRUE(s >= 'A' && s <= 'Z');
      else if (lo) EXPECT_TRUE(s >= 'a' && s <= 'z');
      else EXPECT_EQ(s, b);
    }
    EXPECT_LE(fixed, 1);
  }
}

TEST(ValueScrambler, TextKeepsCharacterClasses) {
  char out[6];
  ASSERT_NE(dl_data_encrypt("Ab9-x", out, DL_DT_STRING, 6, no_format(), 2, 1, 12345), nullptr);
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(out[0])));
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(out[1])));
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out[2])));
  EXPECT_EQ(out[3], '-');
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(out[4])));
  EXPECT_EQ(out[5], '\0');
}

TEST(ValueScrambler, RandomTextsAndBytesRoundTrip) {
  std::mt19937 rng(42);
  for (int n = 0; n < 10000; ++n) {
    const int len = 1 + static_cast<int>(rng() % 40);
    std::string s(static_cast<size_t>(len), ' ');
    for (auto& c : s) c = static_cast<char>(rng() % 256);
    const int key = static_cast<int>(rng() | 1u);
    std::string enc(s.size(), '\0'), dec(s.size(), '\0');
    const int method = n % 2 ? 1 : 2;
    ASSERT_NE(dl_data_encrypt(s.data(), &enc[0], DL_DT_CHARACTER, len, no_format(), method, 1, key),
              nullptr);
    ASSERT_NE(dl_data_encrypt(enc.data(), &dec[0], DL_DT_CHARACTER, len, no_format(), method, 0, key),
              nullptr);
    ASSERT_EQ(dec, s) << n;
  }
}

TEST(ValueScrambler, EveryIntegerByteSurvivesEveryKeyLowByte) {
  for (int k : {0x01, 0x10, 0xFF, 0x100 + 0x80}) {
    for (int b = 0; b < 256; ++b) {
      unsigned char v = static_cast<unsigned char>(b), enc, dec;
      ASSERT_NE(dl_data_encrypt(&v, &enc, DL_DT_INTEGER, 1, no_format(), 2, 1, k), nullptr);
      ASSERT_NE(dl_data_encrypt(&enc, &dec, DL_DT_INTEGER, 1, no_format(), 2, 0, k), nullptr);
      EXPECT_EQ(dec, v) << "key " << k << " byte " << b;
      EXPECT_EQ(enc == 0, b == 0) << "key " << k << " byte " << b;
    }
  }
}

TEST(ValueScrambler, FloatsRoundTripAndStayInClass) {
  const double values[] = {0.0, -0.0, 1.0, -2.5, 1e308, -1e-308, 4.9e-324,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 123456.789};
  for (double v : values) {
    double enc, dec;
    ASSERT_NE(dl_data_encrypt(&v, &enc, DL_DT_FLOAT, 8, no_format(), 2, 1, 777), nullptr);
    ASSERT_NE(dl_data_encrypt(&enc, &dec, DL_DT_FLOAT, 8, no_format(), 2, 0, 777), nullptr);
    EXPECT_EQ(std::memcmp(&dec, &v, 8), 0) << v;
    EXPECT_EQ(std::signbit(enc), std::signbit(v));
    EXPECT_EQ(std::isfinite(enc), std::isfinite(v));
  }
  double nan = std::nan(""), enc, dec;
  dl_data_encrypt(&nan, &enc, DL_DT_FLOAT, 8, no_format(), 2, 1, 777);
  dl_data_encrypt(&enc, &dec, DL_DT_FLOAT, 8, no_format(), 2, 0, 777);
  EXPECT_TRUE(std::isnan(dec));
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    uint32_t bits = static_cast<uint32_t>(rng());
    float f, fe, fd;
    std::memcpy(&f, &bits, 4);
    dl_data_encrypt(&f, &fe, DL_DT_FLOAT, 4, no_format(), 2, 1, 99);
    dl_data_encrypt(&fe, &fd, DL_DT_FLOAT, 4, no_format(), 2, 0, 99);
    ASSERT_EQ(std::memcmp(&f, &fd, 4), 0);
  }
}

TEST(ValueScrambler, BoundaryDatesRoundTripWithinRange) {
  struct Case {
    int type, len;
    const char* text;
  } cases[] = {
      {DL_DT_ANSI_DATE, 10, "9999-12-31"},  {DL_DT_ANSI_DATE, 10, "0001-01-01"},
      {DL_DT_ANSI_DATE, 10, "2004-02-29"},  {DL_DT_ODBC_DATETIME, 16, "9999-12-31 23:59:59"},
      {DL_DT_ODBC_DATETIME, 16, "1900-01-01 00:00:00"}, {DL_DT_ANSI_TIME, 11, "23:59:59"},
      {DL_DT_ANSI_TIME, 11, "00:00:00"}, {DL_DT_ODBC_DATE, 6, "2038-01-19"},
  };
  for (const auto& c : cases) {
    dl_data_t v, enc, dec;
    std::memset(&v, 0, sizeof v);
    ASSERT_EQ(conv(c.text, DL_DT_CHARACTER, static_cast<int>(std::strlen(c.text)), &v, c.type,
                   c.len, 0),
              0)
        << c.text;
    ASSERT_NE(dl_data_encrypt(&v, &enc, c.type, c.len, no_format(), 2, 1, 12345), nullptr);
    ASSERT_NE(dl_data_encrypt(&enc, &dec, c.type, c.len, no_format(), 2, 0, 12345), nullptr);
    EXPECT_EQ(hex(&dec, static_cast<size_t>(c.len)), hex(&v, static_cast<size_t>(c.len)))
        << c.text;
    char text[40];
    EXPECT_EQ(conv(&enc, c.type, c.len, text, DL_DT_STRING, 40, 0), 0) << c.text;
  }
}

TEST(ValueScrambler, EntriesHandedOutNeverChange) {
  const dl_data_encrypt_t* first = dl_data_encrypt_key(1001);
  ASSERT_NE(first, nullptr);
  dl_data_encrypt_t copy = *first;
  for (int k = 2000; k < 2010; ++k) ASSERT_NE(dl_data_encrypt_key(k), nullptr);
  EXPECT_EQ(std::memcmp(first, &copy, sizeof copy), 0);
  EXPECT_EQ(dl_data_encrypt_key(1001)->key, 1001);
  // Threads that build and read entries at once agree on every table.
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&bad, t] {
      for (int i = 0; i < 200; ++i) {
        const int key = 5000 + (i + t) % 7;
        const dl_data_encrypt_t* e = dl_data_encrypt_key(key);
        if (!e || e->key != key || e->decipher[e->encipher[65]] != 65) ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// Golden vectors: any change to the construction would make enciphered
// files unreadable, so the tables and results are pinned.
std::string golden_text() {
  std::ostringstream o;
  for (int key : {1, 12345, 2147483647}) {
    const dl_data_encrypt_t* e = dl_data_encrypt_key(key);
    o << "key " << key << " encipher " << hex(e->encipher, 256) << "\n";
    o << "key " << key << " scramble " << hex(e->scramble, 256) << "\n";
    const int32_t i = 0x01ff7f80;
    int32_t ie;
    dl_data_encrypt(&i, &ie, DL_DT_INTEGER, 4, no_format(), 2, 1, key);
    o << "key " << key << " integer " << hex(&ie, 4) << "\n";
    const double d = 3.14159;
    double de;
    dl_data_encrypt(&d, &de, DL_DT_FLOAT, 8, no_format(), 2, 1, key);
    o << "key " << key << " float " << hex(&de, 8) << "\n";
  }
  char date[10], dt[22];
  const char* text = "2004-01-15";
  conv(text, DL_DT_CHARACTER, 10, date, DL_DT_ANSI_DATE, 10, 0);
  char enc[22];
  dl_data_encrypt(date, enc, DL_DT_ANSI_DATE, 10, no_format(), 2, 1, 12345);
  o << "date 12345 " << std::string(enc, 10) << "\n";
  conv("2004-01-15 10:30:00", DL_DT_CHARACTER, 19, &dt, DL_DT_ODBC_DATETIME, 16, 0);
  dl_data_encrypt(dt, enc, DL_DT_ODBC_DATETIME, 16, no_format(), 2, 1, 12345);
  o << "datetime 12345 " << hex(enc, 16) << "\n";
  const uint32_t k[4] = {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u};
  const char* msg = "The quick brown fox jumps over the lazy dog";
  std::vector<unsigned char> out(std::strlen(msg));
  dl::Status st;
  dl_encrypt(msg, out.size(), 0, &st, k, out.data());
  o << "xxtea " << hex(out.data(), out.size()) << "\n";
  return o.str();
}

TEST(ValueScrambler, GoldenVectorsMatch) {
  const std::string path = std::string(VORQUAL_SOURCE_DIR) + "/tests/dl/data/dldatacr_golden.txt";
  std::ifstream in(path);
  const std::string now = golden_text();
  if (!in && getenv("VORQUAL_WRITE_GOLDEN")) {
    std::ofstream(path) << now;
    GTEST_SKIP() << "golden file written";
  }
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(now, want.str());
}

TEST(ValueScrambler, PackedDecimalAndJulianHelpers) {
  EXPECT_EQ(dl_data_convert_to_htype(1234), 0x1234);
  EXPECT_EQ(dl_data_convert_from_htype(0x0987), 987);
  EXPECT_EQ(dl_data_htype_add(0x0059, 1), 0x0060);
  int year = 2003, day = 365;
  dl_data_julian_add(&year, &day, 1);
  EXPECT_EQ(year, 2004);
  EXPECT_EQ(day, 1);
  dl_data_julian_add(&year, &day, -1);
  EXPECT_EQ(year, 2003);
  EXPECT_EQ(day, 365);
}

TEST(ValueScrambler, AddIntervalMovesDates) {
  int64_t t = 1000;
  ASSERT_EQ(dl_data_add_interval(&t, DL_DT_C_DATETIME, 8, no_format(), -400), 0);
  EXPECT_EQ(t, 600);
  dl_data_odbc_datetime_t v = {2004, 2, 28, 23, 0, 0, 0};
  ASSERT_EQ(dl_data_add_interval(&v, DL_DT_ODBC_DATETIME, 16, no_format(), 3600 * 2), 0);
  EXPECT_EQ(v.month, 2);
  EXPECT_EQ(v.day, 29);
  EXPECT_EQ(v.hour, 1);
}

// ---------------------------------------------------------------------------
// Buffer cipher

TEST(BufferCipher, RoundTripsEveryLength) {
  const uint32_t k[4] = {1, 2, 3, 0xdeadbeef};
  std::mt19937 rng(3);
  for (size_t n = 1; n < 70; ++n) {
    std::vector<unsigned char> in(n), enc(n + 1), dec(n + 1);
    for (auto& b : in) b = static_cast<unsigned char>(rng());
    dl::Status st;
    ASSERT_EQ(dl_encrypt(in.data(), n, 0, &st, k, enc.data() + 1), 0);  // misaligned target
    ASSERT_EQ(dl_decrypt(enc.data() + 1, n, 0, &st, k, dec.data()), 0);
    EXPECT_EQ(std::memcmp(in.data(), dec.data(), n), 0) << n;
  }
}

TEST(BufferCipher, ShortInputsUseTheTailTreatmentOnly) {
  const uint32_t k[4] = {0x11, 0x22, 0x33, 0x44};
  const unsigned char in[7] = {1, 2, 3, 4, 5, 6, 7};
  unsigned char out[7];
  dl::Status st;
  ASSERT_EQ(dl_encrypt(in, 7, 0, &st, k, out), 0);
  for (int i = 0; i < 7; ++i) {
    unsigned char r = static_cast<unsigned char>((in[i] << 7) | (in[i] >> 1));
    EXPECT_EQ(out[i], r ^ (k[i % 4] & 0xff)) << i;
  }
  unsigned char in9[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0x81}, out9[9];
  ASSERT_EQ(dl_encrypt(in9, 9, 0, &st, k, out9), 0);
  EXPECT_EQ(out9[8], static_cast<unsigned char>(((0x81 << 1) | 1) & 0xff) ^ 0x11);
  unsigned char untouched[4] = {9, 9, 9, 9};
  ASSERT_EQ(dl_decrypt(in, 0, 0, &st, k, untouched), 0);
  EXPECT_EQ(untouched[0], 9);
  // Length 0 enciphers a NUL-terminated text without its terminator.
  char text[] = "hello world!", a[13] = {}, b[13] = {};
  ASSERT_EQ(dl_encrypt(text, 0, 0, &st, k, a), 0);
  ASSERT_EQ(dl_encrypt(text, 12, 0, &st, k, b), 0);
  EXPECT_EQ(std::memcmp(a, b, 13), 0);
}

// ---------------------------------------------------------------------------
// Categories

int cat(const char* text, bool infer) {
  return dl_data_identify_category(text, DL_DT_STRING, static_cast<int>(std::strlen(text)) + 1,
                                   infer);
}

TEST(ValueCategories, TextsOfEachKind) {
  struct Case {
    const char* text;
    bool infer;
    int want;
  } cases[] = {
      {"", false, 1},          {"   ", false, 1},        {"abcd@ef.gh", false, 2},
      {"@abcdef.gh", false, 21}, {"abcd@efgh", false, 21}, {"abcd@", false, 21},
      {"abcd://e", false, 3},  {"WWW.x", false, 3},      {"www.", false, 21},
      {"12345", false, 5},     {"12345-6789", false, 4}, {"1234", false, 21},
      {"1234", true, 17},      {"01234", false, 5},      {"5551234567", false, 7},
      {"(555) 123-4567", false, 6}, {"555-123-4567", false, 6}, {"+1 555 123 4567", false, 6},
      {"(555)123-4567", false, 21}, {"123-45-6789", false, 8}, {"123456789", false, 9},
      {"2004-01-15", false, 10}, {"20040115", false, 13},  {"10:30:00", false, 11},
      {"2004-01-15 10:30:00", false, 12}, {"007", true, 21}, {"0", true, 17},
      {"3.25e2", true, 19},    {"21474836480", true, 18}, {"-12", true, 17},
      {"2147483648", true, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(cat(c.text, c.infer), c.want) << c.text;
}

TEST(ValueCategories, BinaryValuesAndFolding) {
  const int32_t v5 = 12345, v9 = 123456789, v10 = 1234567890, v3 = 123;
  EXPECT_EQ(dl_data_identify_category(&v5, DL_DT_INTEGER, 4, false), 5);
  EXPECT_EQ(dl_data_identify_category(&v9, DL_DT_INTEGER, 4, false), 9);
  EXPECT_EQ(dl_data_identify_category(&v10, DL_DT_INTEGER, 4, false), 7);
  EXPECT_EQ(dl_data_identify_category(&v3, DL_DT_INTEGER, 4, false), 17);
  EXPECT_EQ(dl_data_identify_category(&v3, DL_DT_INTEGER, 8, false), 18);
  EXPECT_EQ(dl_data_identify_category(&v3, DL_DT_FLOAT, 8, false), 19);
  EXPECT_EQ(dl_data_identify_category(&v3, DL_DT_CLOB, 8, false), 20);
  EXPECT_EQ(dl_data_choose_category(5, 17), 17);
  EXPECT_EQ(dl_data_choose_category(13, 14), 15);
  EXPECT_EQ(dl_data_choose_category(10, 17), 21);
  EXPECT_EQ(dl_data_choose_category(1, 6), 6);
  EXPECT_EQ(dl_data_choose_category(21, 0), 0);
  EXPECT_EQ(dl_data_choose_category(4, 22), 0);
  for (int a = 1; a <= 21; ++a)
    for (int b = 1; b <= 21; ++b) EXPECT_EQ(dl_data_choose_category(a, b), dl_data_choose_category(b, a));
}

TEST(ValueCategories, CsvColumnsFoldToTheirTypes) {
  char dir[] = "/tmp/dldatacr_csvXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/people.csv";
  {
    std::ofstream f(path);
    f << "ann@example.com,12345,2004-01-15,42,3.5\n"
         "bob@mail.org,02134,2005-12-31,-7,2.25e3\n"
         "carl.d@host.net,99501,1999-07-04,1000,0.001\n"
         "dora@x.io,60601,2010-02-28,0,17.0\n";
  }
  std::ifstream in(path);
  std::string line;
  std::vector<int> folded;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    for (size_t col = 0; std::getline(ss, cell, ','); ++col) {
      const int c = dl_data_identify_category(cell.c_str(), DL_DT_STRING,
                                              static_cast<int>(cell.size()) + 1, true);
      if (folded.size() <= col) folded.push_back(c);
      else folded[col] = dl_data_choose_category(folded[col], c);
    }
  }
  EXPECT_EQ(folded, (std::vector<int>{2, 5, 10, 17, 19}));
  unlink(path.c_str());
  rmdir(dir);
}

// ---------------------------------------------------------------------------
// Unique keys and time stamps

TEST(UniqueKeys, PartsAreCopiedOrConverted) {
  dl_data_uniq_fmt_t** parts = nullptr;
  int32_t id = 77;
  char name[10];
  std::memcpy(name, "ABCDEFGHIJ", 10);
  char conv_buf[6];
  dl_data_uniq_fmt_t a = {}, b = {};
  a.used = 0;
  a.lbuffer = reinterpret_cast<char*>(&id);
  a.from_dt = DL_DT_INTEGER;
  a.from_len = 4;
  b.used = 1;
  b.lbuffer = name;
  b.tbuffer = conv_buf;
  b.from_dt = DL_DT_CHARACTER;
  b.from_len = 10;
  b.to_dt = DL_DT_STRING;
  b.to_len = 6;
  b.options = DL_DATA_OPT_TRUN;
  int i0 = dl_mem_imarralloc(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(&parts), sizeof(void*), 4,
                             __FILE__, __LINE__);
  parts[i0] = &a;
  int i1 = dl_mem_imarralloc(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(&parts), sizeof(void*), 4,
                             __FILE__, __LINE__);
  parts[i1] = &b;
  char key[16] = {};
  ASSERT_EQ(dl_data_unique_combine(key, parts), 0);
  EXPECT_EQ(std::memcmp(key, &id, 4), 0);
  EXPECT_EQ(std::string(key + 4, 6), std::string("ABCDE\0", 6));
  // A part that cannot convert stops the key.
  std::memcpy(name, "not a numb", 10);
  b.to_dt = DL_DT_INTEGER;
  b.to_len = 4;
  b.options = 0;
  EXPECT_EQ(dl_data_unique_combine(key, parts), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(dl_data_unique_combine(key, nullptr), 0);
  dl_mem_iarrfree(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(&parts), __FILE__, __LINE__);
}

TEST(TimeStamps, CurrentTimeUnderAFormat) {
  char out[22];
  EXPECT_EQ(dl_data_timestamp(out, DL_DT_ANSI_DATETIME, 22, "YYYYMMDDHHNNSS"), 0);
  EXPECT_EQ(dl_data_timestamp(out, DL_DT_ANSI_DATETIME, 22, "MM/DD/YYYY"), 0);
  EXPECT_EQ(dl_data_timestamp(out, DL_DT_ANSI_DATETIME, 22, "XYZ"), 1);
}

TEST(TimeStamps, TextOfAValueOrAFixedText) {
  dl_data_ora_rowid_t r = {};
  char out[40];
  EXPECT_STREQ(dl_data_timestamp_string(&r, DL_DT_ROWID, 8, out, 40), "Data Conversion Error");
  char small[10];
  EXPECT_STREQ(dl_data_timestamp_string(&r, DL_DT_ROWID, 8, small, 10), "Data Conv");
}

// ---------------------------------------------------------------------------
// SQL date functions

TEST(SqlDateFunctions, DifferencesByUnit) {
  int32_t v = 0;
  ASSERT_EQ(dl_data_compare_dates("2004-01-31", DL_DT_ANSI_DATE, 10, "2004-03-01", DL_DT_ANSI_DATE,
                                  10, nullptr, 50, DL_PIC_DAY, 0, &v),
            0);
  EXPECT_EQ(v, 30);
  ASSERT_EQ(dl_data_compare_dates("2004-01-31", DL_DT_ANSI_DATE, 10, "2004-03-01", DL_DT_ANSI_DATE,
                                  10, nullptr, 50, DL_PIC_MONTH, 0, &v),
            0);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(dl_data_compare_dates("2004-03-31", DL_DT_ANSI_DATE, 10, "2004-04-01", DL_DT_ANSI_DATE,
                                  10, nullptr, 50, 0, DL_PIC_Q, &v),
            0);
  EXPECT_EQ(v, 0);
  char blank[10];
  std::memset(blank, ' ', 10);
  ASSERT_EQ(dl_data_compare_dates(blank, DL_DT_ANSI_DATE, 10, "2004-04-01", DL_DT_ANSI_DATE, 10,
                                  nullptr, 50, DL_PIC_DAY, 0, &v),
            0);
  EXPECT_EQ(v, -1);
  ASSERT_EQ(dl_data_compare_dates(blank, DL_DT_ANSI_DATE, 10, blank, DL_DT_ANSI_DATE, 10, nullptr,
                                  50, DL_PIC_DAY, 0, &v),
            0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(dl_data_compare_dates("2004-03-31", DL_DT_ANSI_DATE, 10, "2004-04-01", DL_DT_ANSI_DATE,
                                  10, nullptr, 50, 999, 0, &v),
            DL_CONV_DATE_UNIT);
}

TEST(SqlDateFunctions, AddingRefusesInvalidResults) {
  char out[10];
  EXPECT_EQ(dl_data_calc_date("2004-02-29", DL_DT_ANSI_DATE, 10, 1, nullptr, 50, DL_PIC_YEAR, 0,
                              DL_DT_ANSI_DATE, 10, out),
            DL_CONV_BAD_DATE);
  ASSERT_EQ(dl_data_calc_date("2004-02-29", DL_DT_ANSI_DATE, 10, 12, nullptr, 50, DL_PIC_MONTH, 0,
                              DL_DT_ANSI_DATE, 10, out),
            0);
  EXPECT_EQ(std::string(out, 10), "2005-02-28");
  ASSERT_EQ(dl_data_calc_date("2004-02-28", DL_DT_ANSI_DATE, 10, 2, nullptr, 50, 0, DL_PIC_W,
                              DL_DT_ANSI_DATE, 10, out),
            0);
  EXPECT_EQ(std::string(out, 10), "2004-03-13");
}

TEST(SqlDateFunctions, RoundAndTrunc) {
  char out[22];
  const char* v = "2004-01-16 10:00:00.00";
  ASSERT_EQ(dl_data_round_trunc_date(v, DL_DT_ANSI_DATETIME, 22, DL_DATA_SQL_ROUND, nullptr, 50,
                                     DL_PIC_MONTH, DL_DT_ANSI_DATETIME, 22, out),
            0);
  EXPECT_EQ(std::string(out, 16), "2004-02-01 00:00");
  ASSERT_EQ(dl_data_round_trunc_date(v, DL_DT_ANSI_DATETIME, 22, 0, nullptr, 50, DL_PIC_MONTH,
                                     DL_DT_ANSI_DATETIME, 22, out),
            0);
  EXPECT_EQ(std::string(out, 16), "2004-01-01 00:00");
  ASSERT_EQ(dl_data_round_trunc_date("2004-03-20", DL_DT_ANSI_DATE, 10, DL_DATA_SQL_ROUND, nullptr,
                                     50, DL_PIC_Q, DL_DT_ANSI_DATE, 10, out),
            0);
  EXPECT_EQ(std::string(out, 10), "2004-01-01");
  ASSERT_EQ(dl_data_round_trunc_date("2004-02-20", DL_DT_ANSI_DATE, 10, DL_DATA_SQL_ROUND, nullptr,
                                     50, DL_PIC_Q, DL_DT_ANSI_DATE, 10, out),
            0);
  EXPECT_EQ(std::string(out, 10), "2004-04-01");
  EXPECT_EQ(dl_data_round_trunc_date("2004-02-20", DL_DT_ANSI_DATE, 10, 0, nullptr, 50, 0,
                                     DL_DT_ANSI_DATE, 10, out),
            DL_CONV_BAD_PICTURE);
}

TEST(SqlDateFunctions, OracleFormatWords) {
  EXPECT_EQ(dl_data_ora_round_trunc_datepic("YEAR"), DL_PIC_YEAR);
  EXPECT_EQ(dl_data_ora_round_trunc_datepic("yyyy"), DL_PIC_YEAR);
  EXPECT_EQ(dl_data_ora_round_trunc_datepic("IW"), 0);
  EXPECT_EQ(dl_data_ora_round_trunc_datepic("mi"), DL_PIC_MINUTE);
  EXPECT_EQ(dl_data_ora_round_trunc_datepic("MONTHS"), DL_CONV_BAD_PICTURE);
  EXPECT_EQ(dl_data_ora_round_trunc_datepic("XX"), DL_CONV_BAD_PICTURE);
}

TEST(SqlDateFunctions, ExtractAnsiUnits) {
  int32_t v = 0;
  int ind = 0;
  ASSERT_EQ(dl_data_extract("2004-01-16", DL_DT_ANSI_DATE, 10, nullptr, 50, DL_PIC_YEAR, nullptr,
                            &v, &ind),
            0);
  EXPECT_EQ(v, 2004);
  EXPECT_EQ(ind, 4);
  ASSERT_EQ(dl_data_extract("2004-01-16", DL_DT_ANSI_DATE, 10, nullptr, 50, DL_PIC_DAY, nullptr,
                            &v, &ind),
            0);
  EXPECT_EQ(v, 16);
}

}  // namespace
