// The formatting engine: bounded and growing output, every conversion, the
// points where it differs from the C library, argument vectors, and a
// differential run against the C library's snprintf.

#include "dlsprint.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmem.h"

namespace {

// Formats through the engine into a 16 KiB buffer and returns the text, or
// "#ERR <errno name>" on failure. Not format-checked, so that the engine's
// own forms (%qs, %ws, %lf of a long double) pass the compiler.
std::string vtext(const char* format, va_list ap) {
  static char buf[16384];
  errno = 0;
  int n = dl_vsnprintf(buf, sizeof buf, format, ap);
  if (n < 0) {
    int e = errno;
    if (e == EINVAL) return "#ERR EINVAL";
    if (e == EFAULT) return "#ERR EFAULT";
    if (e == EOVERFLOW) return "#ERR EOVERFLOW";
    return "#ERR " + std::to_string(e);
  }
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(n)) << format;
  return std::string(buf, static_cast<size_t>(n));
}

std::string text(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = vtext(format, ap);
  va_end(ap);
  return s;
}

int bounded(char* buf, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dl_vsnprintf(buf, size, format, ap);
  va_end(ap);
  return n;
}

int grow(char** p, size_t* size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dl_vsmprintf(p, size, format, ap);
  va_end(ap);
  return n;
}

int64_t vector_count(const dls_argv_t* v) {
  return v ? reinterpret_cast<const int64_t*>(v)[-2] + 1 : 0;
}

struct Vector {
  dls_argv_t* v = nullptr;
  ~Vector() { dl_mem_arrfree(DL_MEM_DATA_HANDLE, &v); }
};

// ---------------------------------------------------------------- bounded

TEST(BoundedFormatting, TextMustLeaveTheLastByteFree) {
  char buf[10];
  EXPECT_EQ(bounded(buf, sizeof buf, "12345678"), 8);
  EXPECT_STREQ(buf, "12345678");
  errno = 4242;
  EXPECT_EQ(bounded(buf, sizeof buf, "123456789"), -1);
  EXPECT_EQ(errno, 4242) << "a text that does not fit leaves errno alone";
  EXPECT_EQ(bounded(buf, sizeof buf, "%d", 12345678), 8);
  EXPECT_EQ(bounded(buf, sizeof buf, "%d", 123456789), -1);
  EXPECT_EQ(buf[9], '\0');
}

TEST(BoundedFormatting, SizeOneFailsEvenAnEmptyFormatAndSizeTwoFitsIt) {
  char buf[2] = {'x', 'x'};
  EXPECT_EQ(bounded(buf, 1, ""), -1);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(bounded(buf, 2, ""), 0);
  EXPECT_EQ(bounded(buf, 2, "a"), -1);
}

TEST(BoundedFormatting, FirstAndLastBytesAreClearedBeforeFormatting) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  errno = 0;
  EXPECT_EQ(bounded(buf, sizeof buf, "%F", 1.0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[15], '\0');
  EXPECT_EQ(buf[1], 'x');
}

TEST(BoundedFormatting, SizeZeroIsUnboundedAndSprintfWritesTheNul) {
  std::string big(3000, 'q');
  std::vector<char> buf(4000, 'x');
  EXPECT_EQ(dl_snprintf(buf.data(), 0, "%s!", big.c_str()), 3001);
  EXPECT_EQ(std::strlen(buf.data()), 3001u);
  EXPECT_EQ(dl_sprintf(buf.data(), "%s=%d", "n", -7), 4);
  EXPECT_STREQ(buf.data(), "n=-7");
}

TEST(BoundedFormatting, NullBufferOrFormatIsAnAddressFault) {
  char buf[8];
  errno = 0;
  EXPECT_EQ(dl_snprintf(nullptr, 8, "x"), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(dl_sprintf(nullptr, "x"), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(bounded(buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
}

// ---------------------------------------------------------------- growing

TEST(GrowingFormatting, AppendingAtTheReturnedOffsetConcatenates) {
  char* p = nullptr;
  size_t size = 0;
  int n1 = dl_smoprintf(&p, 0, &size, "%s-%d", "ab", 12);
  ASSERT_EQ(n1, 5);
  int n2 = dl_smoprintf(&p, static_cast<size_t>(n1), &size, "[%5.1f]", 2.25);
  ASSERT_EQ(n2, 7);
  EXPECT_STREQ(p, "ab-12[  2.3]");
  EXPECT_GT(size, 12u);
  dl_mem_free(DL_MEM_DATA_HANDLE, p);
}

TEST(GrowingFormatting, SmprintfStartsOverAndGrowsForLongPieces) {
  ssize_t ovhd_before = dl_mem_isize(DL_MEM_OVHD_HANDLE, __FILE__, __LINE__);
  char* p = nullptr;
  size_t size = 0;
  ASSERT_EQ(dl_smprintf(&p, &size, "first"), 5);
  ASSERT_EQ(dl_smprintf(&p, &size, "%5000d|", 7), 5001);
  EXPECT_EQ(dl_mem_isize(DL_MEM_OVHD_HANDLE, __FILE__, __LINE__), ovhd_before)
      << "the plain forms grow on the data handle";
  EXPECT_GE(size, 5002u);
  EXPECT_EQ(std::strlen(p), 5001u);
  EXPECT_EQ(std::string(p + 4994), "     7|");
  dl_mem_free(DL_MEM_DATA_HANDLE, p);
}

TEST(GrowingFormatting, RoomyBufferIsNeitherMovedNorResized) {
  size_t size = 100;
  char* p = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, size));
  char* before = p;
  ASSERT_EQ(dl_smprintf(&p, &size, "%s", "short"), 5);
  EXPECT_EQ(p, before);
  EXPECT_EQ(size, 100u);
  dl_mem_free(DL_MEM_DATA_HANDLE, p);
}

TEST(GrowingFormatting, OverheadFormsGrowOnHandleThree) {
  ssize_t ovhd_before = dl_mem_isize(DL_MEM_OVHD_HANDLE, __FILE__, __LINE__);
  char* p = nullptr;
  size_t size = 0;
  ASSERT_EQ(dl_smprintf_ovhd(&p, &size, "%100000s", "x"), 100000);
  int n = dl_smoprintf_ovhd(&p, 100000, &size, "%s", "y");
  ASSERT_EQ(n, 1);
  EXPECT_EQ(p[100000], 'y');
  EXPECT_GE(dl_mem_isize(DL_MEM_OVHD_HANDLE, __FILE__, __LINE__), ovhd_before + 100000);
  dl_mem_free(DL_MEM_OVHD_HANDLE, p);
}

TEST(GrowingFormatting, FailureLeavesTheBufferValidAndOwnedByTheCaller) {
  char* p = nullptr;
  size_t size = 0;
  errno = 0;
  EXPECT_EQ(grow(&p, &size, "abc%q", 1), -1);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 3), "abc");
  dl_mem_free(DL_MEM_DATA_HANDLE, p);
  size_t sz = 0;
  errno = 0;
  EXPECT_EQ(dl_smprintf(nullptr, &sz, "x"), -1);
  EXPECT_EQ(errno, EFAULT);
}

// ---------------------------------------------------------------- integers

TEST(IntegerConversions, FlagsPrecisionAndPrefixes) {
  EXPECT_EQ(text("%5%"), "%");
  EXPECT_EQ(text("%.0d", 0), "");
  EXPECT_EQ(text("%+.0d", 0), "+");
  EXPECT_EQ(text("%+d", 5), "+5");
  EXPECT_EQ(text("% d", 5), " 5");
  EXPECT_EQ(text("%+ d", 5), "+5");
  EXPECT_EQ(text("% +d", 5), "+5");
  EXPECT_EQ(text("%#x", 255), "0xff");
  EXPECT_EQ(text("%#x", 0), "0");
  EXPECT_EQ(text("%#X", 0xabc), "0XABC");
  EXPECT_EQ(text("%#o", 8), "010");
  EXPECT_EQ(text("%#o", 0), "0");
  EXPECT_EQ(text("%#.0o", 0), "0");
  EXPECT_EQ(text("%#.4o", 8), "0010");
  EXPECT_EQ(text("%08d", -42), "-0000042");
  EXPECT_EQ(text("%#010x", 255), "0x000000ff");
  EXPECT_EQ(text("%-8d|", -42), "-42     |");
  EXPECT_EQ(text("%08.3d", 7), "     007");
  EXPECT_EQ(text("%*d", -5, 42), "42   ");
  EXPECT_EQ(text("%0*d", -5, 42), "42   ");
  EXPECT_EQ(text("%.*d", -3, 42), "42");
}

TEST(IntegerConversions, LengthModifiersNarrowAndWiden) {
  EXPECT_EQ(text("%hhd", 300), "44");
  EXPECT_EQ(text("%hhd", 200), "-56");
  EXPECT_EQ(text("%hhu", 300), "44");
  EXPECT_EQ(text("%hu", 65537), "1");
  EXPECT_EQ(text("%hd", 40000), "-25536");
  EXPECT_EQ(text("%d", INT_MIN), "-2147483648");
  EXPECT_EQ(text("%lld", LLONG_MIN), "-9223372036854775808");
  EXPECT_EQ(text("%llu", ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(text("%lx", 0xfedcba9876543210UL), "fedcba9876543210");
  EXPECT_EQ(text("%Ld", 1LL << 40), "1099511627776");
  EXPECT_EQ(text("%jd", INTMAX_MIN), "-9223372036854775808");
  EXPECT_EQ(text("%zu", SIZE_MAX), "18446744073709551615");
  EXPECT_EQ(text("%td", static_cast<ptrdiff_t>(-5)), "-5");
  EXPECT_EQ(text("%llo", 01234567012345670LL), "1234567012345670");
}

TEST(IntegerConversions, GroupingUsesCommasAndCountsPrecisionZeros) {
  EXPECT_EQ(text("%'d", 1234567), "1,234,567");
  EXPECT_EQ(text("%'d", 123), "123");
  EXPECT_EQ(text("%'d", -1234), "-1,234");
  EXPECT_EQ(text("%'lld", LLONG_MIN), "-9,223,372,036,854,775,808");
  EXPECT_EQ(text("%'.7d", 1), "0,000,001");
  EXPECT_EQ(text("%'08d", 1234), "0001,234");
  EXPECT_EQ(text("%'x", 0x123456), "123456");
}

TEST(IntegerConversions, MoreThanSixtyThreeDigitCharactersFail) {
  EXPECT_EQ(text("%.63d", 1).size(), 63u);
  EXPECT_EQ(text("%.64d", 1), "#ERR EINVAL");
  EXPECT_EQ(text("%'.48d", 1).size(), 63u);
  EXPECT_EQ(text("%'.49d", 1), "#ERR EINVAL");
  EXPECT_EQ(text("%.*d", INT_MAX, 1), "#ERR EINVAL");
  EXPECT_EQ(text("%70d", 1).size(), 70u) << "width is not limited";
}

TEST(IntegerConversions, PointersPrintNilUnpaddedAndHexWithPrefix) {
  EXPECT_EQ(text("%p", nullptr), "(nil)");
  EXPECT_EQ(text("%10p", nullptr), "(nil)");
  void* p = reinterpret_cast<void*>(0x1234abc);
  EXPECT_EQ(text("%p", p), "0x1234abc");
  EXPECT_EQ(text("%12p", p), "   0x1234abc");
  EXPECT_EQ(text("%-12p|", p), "0x1234abc   |");
  EXPECT_EQ(text("%+#p", p), "0x1234abc");
  EXPECT_EQ(text("%012p", p), "0x0001234abc");
}

TEST(CountConversion, StoresTheCountInTheModifiersSize) {
  int i = -1;
  EXPECT_EQ(text("abc%nde", &i), "abcde");
  EXPECT_EQ(i, 3);
  short h[2] = {-1, -1};
  EXPECT_EQ(text("ab%hn", &h[0]), "ab");
  EXPECT_EQ(h[0], 2);
  EXPECT_EQ(h[1], -1);
  int64_t l = -1;
  EXPECT_EQ(text("%5d%ln", 1, &l), "    1");
  EXPECT_EQ(l, 5);
  // "hh" and "z" store exactly their own size.
  signed char c[4] = {-1, -1, -1, -1};
  EXPECT_EQ(text("xyz%hhn", &c[1]), "xyz");
  EXPECT_EQ(c[0], -1);
  EXPECT_EQ(c[1], 3);
  EXPECT_EQ(c[2], -1);
  EXPECT_EQ(c[3], -1);
  size_t z = SIZE_MAX;
  EXPECT_EQ(text("1234%zn", &z), "1234");
  EXPECT_EQ(z, 4u);
  EXPECT_EQ(text("%n", static_cast<int*>(nullptr)), "#ERR EFAULT");
}

// ---------------------------------------------------------------- strings

TEST(StringConversions, WidthPrecisionAndNull) {
  EXPECT_EQ(text("%5s", "ab"), "   ab");
  EXPECT_EQ(text("%-5s|", "ab"), "ab   |");
  EXPECT_EQ(text("%.1s", "ab"), "a");
  EXPECT_EQ(text("%*s", -5, "ab"), "ab   ");
  EXPECT_EQ(text("%05s", "ab"), "   ab");
  EXPECT_EQ(text("%s", static_cast<char*>(nullptr)), "(null)");
  EXPECT_EQ(text("%.*s", -1, "abc"), "abc");
  char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(text("%.3s", unterminated), "xyz");
}

TEST(StringConversions, CharactersAndTheNulCharacter) {
  EXPECT_EQ(text("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(text("%3c|%-3c|", 'a', 'b'), "  a|b  |");
  EXPECT_EQ(text("%.0c", 'a'), "a");
  EXPECT_EQ(text("[%c]", 0), "[]");
}

TEST(StringConversions, WideStringsConvertOneByteEach) {
  EXPECT_EQ(text("%ls|%ws", L"abc", L"de"), "abc|de");
  EXPECT_EQ(text("%5lc|%-3wc|", L'x', L'y'), "    x|y  |");
  EXPECT_EQ(text("%.2ls", L"abc"), "ab");
  EXPECT_EQ(text("%ls", static_cast<wchar_t*>(nullptr)), "(null)");
  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(bounded(buf, sizeof buf, "%ls", L"a\u20acb"), -1);
  EXPECT_EQ(buf[0], 'a') << "characters before the one without a one-byte form stay written";
}

TEST(StringConversions, QuotedStringsDoubleQuotesAndDropTrailingBlanks) {
  EXPECT_EQ(text("%qs", "it's  "), "it''s");
  EXPECT_EQ(text("<%qs>", "   "), "<>");
  EXPECT_EQ(text("%qs", "''"), "''''");
  EXPECT_EQ(text("%qs", static_cast<char*>(nullptr)), "(null)");
  for (const char* bad : {"%q", "%qd", "%-qs", "%lqs", "%5qs"})
    EXPECT_EQ(text(bad, "x"), "#ERR EINVAL") << bad;
  // The whole result needs room for itself plus one byte.
  char buf[8];
  EXPECT_EQ(bounded(buf, 8, "%qs", "a'b'c"), -1);
  EXPECT_EQ(bounded(buf, 8, "%qs", "a'b'"), 6);
}

// ---------------------------------------------------------------- floating

TEST(FloatingConversions, FixedAndExponentForms) {
  EXPECT_EQ(text("%-8.2f|", 3.14159), "3.14    |");
  EXPECT_EQ(text("%08.2f", 3.14159), "    3.14");
  EXPECT_EQ(text("%010.2f", -3.14159), "     -3.14");
  EXPECT_EQ(text("%010f", -3.5), "-03.500000");
  EXPECT_EQ(text("%014e", 1.5), "001.500000e+00");
  EXPECT_EQ(text("%-14e|", 1.5), "1.500000e+00  |");
  EXPECT_EQ(text("%f", -0.0000001), "0.000000");
  EXPECT_EQ(text("%+f", -0.0000001), "+0.000000");
  EXPECT_EQ(text("%.0f", 0.5), "1");
  EXPECT_EQ(text("%e", 0.0), "0.000000e+00");
  EXPECT_EQ(text("%e", 0.0001), "1.000000e-04");
  EXPECT_EQ(text("%e", 9.9999996), "1.000000e+01");
  EXPECT_EQ(text("%e", 1e-10), "1.000000e-10");
  EXPECT_EQ(text("%.2e", 1236.0), "1.24e+03");
  EXPECT_EQ(text("%E", -1234.5), "-1.234500E+03");
  EXPECT_EQ(text("% .3f", 2.0), " 2.000");
  EXPECT_EQ(text("%#.0f", 3.0), "3.");
  EXPECT_EQ(text("%#.0e", 3.0), "3.e+00");
  EXPECT_EQ(text("%.3f", 1e-7), "0.000");
  EXPECT_EQ(text("%f", 123456789.125), "123456789.125000");
  EXPECT_EQ(text("%.10f", 0.1), "0.1000000000");
  EXPECT_EQ(text("%e", 1e300), "1.000000e+300");
  EXPECT_EQ(text("%e", 5e-324), "4.940656e-324");
}

TEST(FloatingConversions, IntegerPartsBeyondSixtyFourBits) {
  EXPECT_EQ(text("%f", 1e20), "100000000000000000000.000000");
  EXPECT_EQ(text("%'.1f", 1e20), "100,000,000,000,000,000,000.0");
  std::string big = text("%.0f", 1e300);
  EXPECT_EQ(big.size(), 301u);
  EXPECT_EQ(big[0], '1');
  std::string huge = text("%.2f", DBL_MAX);
  EXPECT_EQ(huge.size(), 309u + 3u);
  EXPECT_EQ(huge.substr(0, 5), "17976");
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
  std::string ld = text("%.0Lf", 1e1000L);
  EXPECT_EQ(ld.size(), 1001u);
  EXPECT_EQ(ld[0], '1');
}

TEST(FloatingConversions, FractionDigitsAreLimitedByTheScratch) {
  EXPECT_EQ(text("%.8191f", 1.0).size(), 8193u);
  EXPECT_EQ(text("%.8192f", 1.0), "#ERR EINVAL");
  EXPECT_EQ(text("%.*f", INT_MAX, 1.0), "#ERR EINVAL");
  EXPECT_EQ(text("%.8191e", 1.0).size(), 8197u);
}

TEST(FloatingConversions, HexadecimalFormUsesPowersOfSixteen) {
  EXPECT_EQ(text("%a", 255.0), "0xf.f00000p+01");
  EXPECT_EQ(text("%A", 255.0), "0XF.F00000P+01");
  EXPECT_EQ(text("%a", 1.0), "0x1.000000p+00");
  EXPECT_EQ(text("%.0a", 1.0), "0x1p+00");
  EXPECT_EQ(text("%a", 0.0), "0x0.000000p+00");
  EXPECT_EQ(text("%a", -0.5), "-0x8.000000p-01");
  EXPECT_EQ(text("%.1a", 0xf.f8p0), "0x1.0p+01");
  EXPECT_EQ(text("%a", 0x1p-1000), "0x1.000000p-fa");
  EXPECT_EQ(text("%016a", 1.0), "0x001.000000p+00");
}

TEST(FloatingConversions, ShortFormCountsDigitsAfterThePoint) {
  EXPECT_EQ(text("%g", 3.14159265), "3.141593");
  EXPECT_EQ(text("%g", 1234567.0), "1.234567e+06");
  EXPECT_EQ(text("%g", 100000.0), "100000");
  EXPECT_EQ(text("%g", 0.0001), "0.0001");
  EXPECT_EQ(text("%g", 0.00001), "1e-05");
  EXPECT_EQ(text("%G", 0.00001), "1E-05");
  EXPECT_EQ(text("%g", 0.0), "0");
  EXPECT_EQ(text("%#g", 100000.0), "100000.000000");
  EXPECT_EQ(text("%#g", 1e-5), "1.000000e-05");
  EXPECT_EQ(text("%g", 999999.5), "999999.5");
  EXPECT_EQ(text("%g", 9999999.9999999), "1e+07");
  EXPECT_EQ(text("%.3g", 2.5), "2.5");
  EXPECT_EQ(text("%g", -0.0), "0");
  EXPECT_EQ(text("%g", 0.000123456789), "0.000123");
  EXPECT_EQ(text("%10g|", 1.5), "       1.5|");
}

// ---------------------------------------------------------------- differences

TEST(LibraryDifferences, LongFloatingConversionsTakeALongDouble) {
  EXPECT_EQ(text("%lf", 1.5L), "1.500000");
  EXPECT_EQ(text("%Lf|%llf|%wf", 2.25L, 3.5L, 4.75L), "2.250000|3.500000|4.750000");
  EXPECT_EQ(text("%Le", 1e4000L), "1.000000e+4000");
  EXPECT_EQ(text("%'Le", 1e1000L), "1.000000e+1,000");
}

TEST(LibraryDifferences, RoundingIsHalfAwayFromZeroOnADouble) {
  EXPECT_EQ(text("%.0f", 2.5), "3");
  EXPECT_EQ(text("%.0f", -2.5), "-3");
  EXPECT_EQ(text("%.2e", 1.125), "1.13e+00");
  EXPECT_EQ(text("%.2f", 2.675), "2.68");
  EXPECT_EQ(text("%.1f", 0.05), "0.1");
}

TEST(LibraryDifferences, NonFiniteValuesIgnoreWidthSignAndCase) {
  EXPECT_EQ(text("%+10.3E", INFINITY), "inf");
  EXPECT_EQ(text("%f", -INFINITY), "-inf");
  EXPECT_EQ(text("%010G", NAN), "nan");
  EXPECT_EQ(text("%-8a|", -NAN), "-nan|");
  EXPECT_EQ(text("%Lf", static_cast<long double>(INFINITY)), "inf");
}

TEST(LibraryDifferences, ValuesRoundingToZeroAndNegativeZeroHaveNoMinus) {
  EXPECT_EQ(text("%f", -0.0), "0.000000");
  EXPECT_EQ(text("%.1f", -0.04), "0.0");
  EXPECT_EQ(text("%e", -0.0), "0.000000e+00");
  EXPECT_EQ(text("%e", -1e-300), "-1.000000e-300");
}

TEST(LibraryDifferences, PrecisionCancelsZeroPaddingForEveryConversion) {
  EXPECT_EQ(text("%08.2f", 3.14159), "    3.14");
  EXPECT_EQ(text("%08.2e", 3.0), "3.00e+00");
  EXPECT_EQ(text("%010.0e", 3.0), "     3e+00");
  EXPECT_EQ(text("%06.2d", 5), "    05");
}

TEST(LibraryDifferences, ConversionsOutsideTheEngineAreRejected) {
  for (const char* bad : {"%F", "%C", "%S", "%m", "%b", "%k", "%", "abc%", "%5", "%-"}) {
    errno = 0;
    EXPECT_EQ(text(bad, 1.0), "#ERR EINVAL") << bad;
  }
  EXPECT_EQ(text("%99999999999d", 1), "#ERR EOVERFLOW");
}

// ---------------------------------------------------------------- vectors

TEST(ArgumentVector, LiteralTextIsOneItemPointingIntoTheFormat) {
  Vector v;
  const char* format = "abc";
  EXPECT_EQ(dl_parse_sprintf(format, &v.v), 0);
  ASSERT_EQ(vector_count(v.v), 1);
  EXPECT_EQ(v.v[0].type, DLS_LITERAL);
  EXPECT_EQ(v.v[0].width, 3);
  EXPECT_EQ(v.v[0].value.cc, format);
}

TEST(ArgumentVector, ConversionCountIncludesPercentCountAndStars) {
  Vector v;
  EXPECT_EQ(dl_parse_sprintf("%d%%%*s", &v.v), 4);
  ASSERT_EQ(vector_count(v.v), 3);
  EXPECT_EQ(v.v[0].type, DLS_SIGNED);
  EXPECT_EQ(v.v[0].conversion, 'd');
  EXPECT_STREQ(v.v[0].fmt, "%d");
  EXPECT_EQ(v.v[1].type, DLS_PERCENT);
  EXPECT_EQ(v.v[1].conversion, '%');
  EXPECT_EQ(v.v[2].type, DLS_STRING);
  EXPECT_EQ(v.v[2].flags, 0x400040u);
  EXPECT_STREQ(v.v[2].fmt, "%*s");
  Vector w;
  EXPECT_EQ(dl_parse_sprintf("a%nb%.*f", &w.v), 3);
  ASSERT_EQ(vector_count(w.v), 4);
  EXPECT_EQ(w.v[1].type, DLS_COUNT);
  EXPECT_EQ(w.v[1].conversion, 0);
  EXPECT_EQ(w.v[3].flags, 0x800080u);
}

TEST(ArgumentVector, SpecificationsAreNormalised) {
  struct Case {
    const char* format;
    const char* fmt;
    int type;
    uint32_t flags;
  } cases[] = {
      {"%-08.3lld", "%-08.3lld", DLS_SIGNED, 0x2 | 0x40 | 0x80 | 0xC00},
      {"%lf", "%Lf", DLS_DOUBLE, 0x400},
      {"%Lx", "%llx", DLS_UNSIGNED, 0xC00},
      {"%X", "%X", DLS_UNSIGNED, 0x20000},
      {"%ws", "%ls", DLS_STRING, 0x400},
      {"%wc", "%lc", DLS_CHAR, 0x400},
      {"%.3c", "%.3c", DLS_CHAR, 0x0},
      {"%qs", "%s", DLS_QUOTED, 0x0},
      {"%hhu", "%hhu", DLS_UNSIGNED, 0x100},
      {"%hi", "%hi", DLS_SIGNED, 0x200},
      {"%jd", "%jd", DLS_SIGNED, 0x2000},
      {"%zu", "%zu", DLS_UNSIGNED, 0x8000},
      {"%tx", "%tx", DLS_UNSIGNED, 0x4000},
      {"%'+ #10.*e", "%'+ #10.*e", DLS_DOUBLE, 0x1 | 0x4 | 0x10 | 0x40 | 0x80 | 0x800000},
      {"% +d", "% +d", DLS_SIGNED, 0x4},
      {"%+ d", "%+ d", DLS_SIGNED, 0x4},
      {"%0-5d", "%0-5d", DLS_SIGNED, 0x2 | 0x40},
      {"%A", "%A", DLS_DOUBLE, 0x20000},
      {"%p", "%p", DLS_POINTER, 0x0},
      {"%n", "%n", DLS_COUNT, 0x0},
      {"%5%", "%5%", DLS_PERCENT, 0x40},
  };
  for (const Case& c : cases) {
    Vector v;
    ASSERT_GE(dl_parse_sprintf(c.format, &v.v), 1) << c.format;
    ASSERT_EQ(vector_count(v.v), 1) << c.format;
    EXPECT_STREQ(v.v[0].fmt, c.fmt) << c.format;
    EXPECT_EQ(v.v[0].type, c.type) << c.format;
    EXPECT_EQ(v.v[0].flags, c.flags) << c.format;
  }
}

TEST(ArgumentVector, RecordsAreRenderedAsOftenAsNeeded) {
  Vector v;
  const char* format = "id=%-4d name=%s (%5.1f%%) %qs %lc%n.";
  ASSERT_EQ(dl_parse_sprintf(format, &v.v), 7);
  ASSERT_EQ(vector_count(v.v), 13);
  char buf[128];
  const char* names[] = {"ann", "bob"};
  const char* expect[] = {"id=1    name=ann ( 12.3%) O''Hara x.", "id=22   name=bob ( 99.0%) it y."};
  for (int row = 0; row < 2; ++row) {
    v.v[1].value.i = row == 0 ? 1 : 22;
    v.v[3].value.cc = names[row];
    v.v[5].value.d = row == 0 ? 12.25 : 99.0;
    v.v[8].value.cc = row == 0 ? "O'Hara  " : "it";
    v.v[10].value.wca[0] = row == 0 ? L'x' : L'y';
    v.v[10].value.wca[1] = 0;
    std::memset(buf, '#', sizeof buf);
    int n = dl_sprintf_argv(buf, sizeof buf, v.v);
    ASSERT_EQ(n, static_cast<int>(std::strlen(expect[row])));
    EXPECT_EQ(std::string(buf, n), expect[row]);
    EXPECT_EQ(buf[n], '#') << "no terminating NUL";
  }
}

TEST(ArgumentVector, StarWidthAndPrecisionComeFromTheRecord) {
  Vector v;
  ASSERT_EQ(dl_parse_sprintf("%*d|%.*s|%qs", &v.v), 5);
  v.v[0].width = -5;
  v.v[0].value.i = 42;
  v.v[2].precision = 2;
  v.v[2].value.cc = "abcdef";
  v.v[4].precision = 6;
  v.v[4].value.cc = "it's  more";
  char buf[64];
  int n = dl_sprintf_argv(buf, sizeof buf, v.v);
  EXPECT_EQ(std::string(buf, n), "42   |ab|it''s");
}

TEST(ArgumentVector, RenderingFailuresAndEmptyVectors) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(dl_sprintf_argv(buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(buf[0], 'x');
  Vector empty;
  EXPECT_EQ(dl_parse_sprintf("", &empty.v), 0);
  ASSERT_EQ(vector_count(empty.v), 1);
  EXPECT_EQ(empty.v[0].type, DLS_UNUSED);
  EXPECT_EQ(dl_sprintf_argv(buf, sizeof buf, empty.v), 0);

  Vector v;
  ASSERT_EQ(dl_parse_sprintf("abc%s", &v.v), 1);
  errno = 0;
  EXPECT_EQ(dl_sprintf_argv(buf, sizeof buf, v.v), -1) << "null string in a record";
  EXPECT_EQ(errno, EINVAL);
  v.v[1].value.cc = "de";
  EXPECT_EQ(dl_sprintf_argv(buf, 5, v.v), -1) << "bounded: at most size - 1 characters";
  EXPECT_EQ(dl_sprintf_argv(buf, 6, v.v), 5);
  errno = 0;
  EXPECT_EQ(dl_sprintf_argv(nullptr, 6, v.v), -1);
  EXPECT_EQ(errno, EFAULT);
  v.v[1].flags |= DLS_F_GROW_DATA;
  EXPECT_EQ(dl_sprintf_argv(buf, 5, v.v), -1) << "a vector never grows the caller's buffer";
}

TEST(ArgumentVector, ParsingAppendsAndReportsBadFormats) {
  Vector v;
  ASSERT_EQ(dl_parse_sprintf("a%d", &v.v), 1);
  ASSERT_EQ(dl_parse_sprintf("%s", &v.v), 1);
  ASSERT_EQ(vector_count(v.v), 3) << "the first record added for the call takes the %s";
  EXPECT_EQ(v.v[2].type, DLS_STRING);
  ASSERT_EQ(dl_parse_sprintf("", &v.v), 0);
  ASSERT_EQ(vector_count(v.v), 4);
  EXPECT_EQ(v.v[3].type, DLS_UNUSED);
  Vector bad;
  errno = 0;
  EXPECT_EQ(dl_parse_sprintf("%d %F", &bad.v), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(dl_parse_sprintf("%d", nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  std::string long_spec = "%" + std::string(70, '-') + "d";
  Vector toolong;
  errno = 0;
  EXPECT_EQ(dl_parse_sprintf(long_spec.c_str(), &toolong.v), -1) << "fmt holds 63 characters";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(text(long_spec.c_str(), 5), "5");
}

TEST(ArgumentVectorCopy, AppendsWholeRecordsWithTheirPointers) {
  Vector src, dst;
  const char* format = "x=%d y=%s";
  ASSERT_EQ(dl_parse_sprintf(format, &src.v), 2);
  dl::Status st(0);
  EXPECT_EQ(dl_icopy_sprintf_argv(&dst.v, src.v, &st, __FILE__, __LINE__), 0);
  ASSERT_EQ(vector_count(dst.v), 4);
  EXPECT_EQ(std::memcmp(dst.v, src.v, 4 * sizeof(dls_argv_t)), 0);
  EXPECT_EQ(dst.v[0].value.cc, format);
  EXPECT_EQ(dl_icopy_sprintf_argv(&dst.v, src.v, &st, __FILE__, __LINE__), 0);
  EXPECT_EQ(vector_count(dst.v), 8);
}

TEST(ArgumentVectorCopy, AppendingAVectorToItselfDoublesIt) {
  Vector v;
  ASSERT_EQ(dl_parse_sprintf("a%db%sc%f", &v.v), 3);
  int64_t n = vector_count(v.v);
  dl::Status st(0);
  EXPECT_EQ(dl_icopy_sprintf_argv(&v.v, v.v, &st, __FILE__, __LINE__), 0);
  ASSERT_EQ(vector_count(v.v), 2 * n);
  EXPECT_EQ(std::memcmp(v.v, v.v + n, static_cast<size_t>(n) * sizeof(dls_argv_t)), 0);
}

TEST(ArgumentVectorCopy, NullSourceReturnsTheStatusUntouched) {
  dl::Status st(0);
  st.error = 777;
  dls_argv_t* dst = nullptr;
  EXPECT_EQ(dl_icopy_sprintf_argv(&dst, nullptr, &st, __FILE__, __LINE__), 777);
  EXPECT_EQ(dst, nullptr);
  Vector src;
  ASSERT_EQ(dl_parse_sprintf("%d", &src.v), 1);
  dl::Status st2(0);
  EXPECT_EQ(dl_icopy_sprintf_argv(nullptr, src.v, &st2, __FILE__, __LINE__), DL_NULL_ARGUMENT);
}

// ---------------------------------------------------------------- differential

// Random d, i, u, x, X, o, c and s conversions with flags, widths and
// precisions, compared with the C library. Left out: the "'" flag (the C
// library groups by locale), NUL characters, null strings, and a negative
// '*' precision with the '0' flag (a precision always cancels '0' here).
TEST(DifferentialAgainstCLibrary, IntegerCharacterAndStringConversionsMatch) {
  std::mt19937_64 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  const char convs[] = "diuxXocs";
  const char* int_lengths[] = {"", "hh", "h", "l", "ll", "j", "z", "t"};
  const int64_t edges[] = {0, 1, -1, 127, 128, -128, 255, 256, 32767, -32768, 65535,
                           INT_MAX, INT_MIN, UINT_MAX, INT64_MAX, INT64_MIN};
  int mismatches = 0;
  int ran = 0;
  for (int iter = 0; iter < 40000; ++iter) {
    char conv = convs[pick(8)];
    std::string f = "%";
    bool zero = false;
    for (char flag : std::string("-+ #0"))
      if (pick(4) == 0) {
        f += flag;
        zero = zero || flag == '0';
      }
    int wmode = pick(3), pmode = pick(3);
    int w = 0, p = 0;
    if (wmode == 1) f += std::to_string(pick(40));
    if (wmode == 2) {
      f += '*';
      w = pick(81) - 40;
    }
    if (pmode == 1) f += "." + std::to_string(pick(40));
    if (pmode == 2) {
      f += ".*";
      p = pick(50) - 10;
      if (p < 0 && zero) p = -p;
    }
    bool wide = false;
    const char* len = "";
    if (conv == 'c' || conv == 's') {
      wide = pick(3) == 0;
      len = wide ? "l" : "";
    } else {
      len = int_lengths[pick(8)];
    }
    f += len;
    f += conv;

    int64_t iv = pick(4) == 0 ? edges[pick(16)] : static_cast<int64_t>(rng() >> pick(64));
    if (pick(2)) iv = static_cast<int64_t>(0 - static_cast<uint64_t>(iv));
    std::string sv;
    for (int k = pick(30); k > 0; --k) sv += static_cast<char>(' ' + pick(95));
    std::wstring wsv(sv.begin(), sv.end());
    int cv = ' ' + pick(95);

    char mine[512], libc[512];
    auto compare = [&](auto... args) {
      std::memset(mine, 0, sizeof mine);
      int n1 = dl_snprintf(mine, sizeof mine, f.c_str(), args...);
      int n2 = std::snprintf(libc, sizeof libc, f.c_str(), args...);
      ++ran;
      if (n1 != n2 || std::strcmp(mine, libc) != 0) {
        if (++mismatches <= 20)
          ADD_FAILURE() << "format \"" << f << "\" w=" << w << " p=" << p << ": engine " << n1
                        << " [" << mine << "], C library " << n2 << " [" << libc << "]";
      }
    };
    auto with_stars = [&](auto value) {
      if (wmode == 2 && pmode == 2) compare(w, p, value);
      else if (wmode == 2) compare(w, value);
      else if (pmode == 2) compare(p, value);
      else compare(value);
    };
    std::string l = len;
    bool is_signed = conv == 'd' || conv == 'i';
    if (conv == 's') {
      if (wide) with_stars(wsv.c_str());
      else with_stars(sv.c_str());
    } else if (conv == 'c') {
      if (wide) with_stars(static_cast<wint_t>(cv));
      else with_stars(cv);
    } else if (l == "" || l == "hh" || l == "h") {
      if (is_signed) with_stars(static_cast<int>(iv));
      else with_stars(static_cast<unsigned>(iv));
    } else if (l == "l") {
      if (is_signed) with_stars(static_cast<long>(iv));
      else with_stars(static_cast<unsigned long>(iv));
    } else if (l == "ll") {
      if (is_signed) with_stars(static_cast<long long>(iv));
      else with_stars(static_cast<unsigned long long>(iv));
    } else if (l == "j") {
      if (is_signed) with_stars(static_cast<intmax_t>(iv));
      else with_stars(static_cast<uintmax_t>(iv));
    } else if (l == "z") {
      if (is_signed) with_stars(static_cast<ssize_t>(iv));
      else with_stars(static_cast<size_t>(iv));
    } else {
      with_stars(static_cast<ptrdiff_t>(iv));
    }
  }
  EXPECT_EQ(ran, 40000);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
