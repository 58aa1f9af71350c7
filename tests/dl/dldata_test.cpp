// Data type names, classes, properties and lengths; option words, format
// bytes and the working area; number texts; conversion steps; byte order and
// row identifiers; pseudo-NULL values and texts and numbers through the
// conversion as this unit's callers use it.

#include "dldata.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------
// Classes and alignment.

TEST(DataTypeClass, EveryGroupOfCodesHasItsClass) {
  struct Case {
    int code, cls;
  } cases[] = {
      {0, 0},     {99, 0},    {100, 1},   {101, 1},   {102, 1},   {201, 1},   {202, 1},
      {300, 3},   {303, 3},   {304, 3},   {305, 3},   {400, 3},   {403, 3},   {500, 0},
      {600, 6},   {605, 6},   {1000, 10}, {1001, 10}, {1098, 10}, {1199, 10}, {1206, 10},
      {1299, 10}, {1500, 15}, {1504, 15}, {1592, 15}, {1700, 1},  {1702, 1},  {1799, 1},
      {1800, 1},  {1899, 1},  {1900, 0},  {1999, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dl_datatype_class(c.code), c.cls) << c.code;
}

TEST(DataTypeClass, UnknownCodesGiveMinus1008) {
  for (int code : {-1, 1, 200, 306, 501, 1002, 1203, 1503, 1593, 2000})
    EXPECT_EQ(dl_datatype_class(code), DL_CONV_UNKNOWN_TYPE) << code;
}

TEST(DataAlignment, ByteWiseFormsNeverNeedIt) {
  alignas(8) char buf[16] = {};
  for (int code : {99, 100, 102, 201, 202, 301, 401, 500, 1000, 1099, 1202, 1299, 1700, 1900}) {
    EXPECT_EQ(dl_data_needs_alignment(buf + 1, code, 4), 0) << code;
    EXPECT_EQ(dl_data_needs_alignment(nullptr, code, 4), 0) << code;
  }
}

TEST(DataAlignment, FixedBinaryFormsNeedTheirAlignment) {
  alignas(8) char buf[16] = {};
  EXPECT_EQ(dl_data_needs_alignment(buf + 2, 1204, 4), 1);  // 4-byte fields
  EXPECT_EQ(dl_data_needs_alignment(buf + 4, 1204, 8), 0);
  EXPECT_EQ(dl_data_needs_alignment(buf + 1, 1007, 6), 1);  // 2-byte fields
  EXPECT_EQ(dl_data_needs_alignment(buf + 2, 1007, 6), 0);
  EXPECT_EQ(dl_data_needs_alignment(buf + 2, 300, 4), 1);   // the value's own length
  EXPECT_EQ(dl_data_needs_alignment(buf + 4, 300, 4), 0);
  EXPECT_EQ(dl_data_needs_alignment(buf + 4, 605, 8), 1);
  EXPECT_EQ(dl_data_needs_alignment(buf + 8, 605, 8), 0);
  EXPECT_EQ(dl_data_needs_alignment(nullptr, 300, 4), 1);
  EXPECT_EQ(dl_data_needs_alignment(nullptr, 1501, 16), 1);
  EXPECT_EQ(dl_data_needs_alignment(buf + 3, 0, 0), 0);  // no bytes, no division by zero
}

// ---------------------------------------------------------------------------
// The number normaliser.

struct Parsed {
  int rc;
  std::string text;
  int cls;
};

Parsed parse(const std::string& in) {
  char out[40];
  std::memset(out, 'x', sizeof out);
  int32_t cls = -7;
  Parsed p;
  p.rc = dl_data_parse_number(in.data(), static_cast<int32_t>(in.size()), out, &cls);
  p.text = out;
  p.cls = cls;
  return p;
}

TEST(ParseNumber, NormalisesTypedInNumbers) {
  struct Case {
    const char* in;
    const char* out;
    int cls;
  } cases[] = {
      {"1, 234.50", "1234.50", 600}, {"-12", "-12", 300},        {"12.", "12", 400},
      {".5", ".5", 600},             {"+7", "+7", 400},          {" 42 ", "42", 400},
      {"1e3", "1e3", 600},           {"1E+3", "1E+3", 600},      {"-1.5e+2", "-1.5e+2", 600},
      {"1e-5", "1e-5", 600},         {"-0", "-0", 300},          {"#QNAN", "#QNAN", 600},
      {"1.#INF", "1.#INF", 600},     {"-1.#ind", "-1.#ind", 600}, {"inf", "inf", 600},
      {"Infinity", "Infinity", 600}, {"NaN", "NaN", 600},        {"nan(snan)", "nan(snan)", 600},
      {"NAN(IND)", "NAN(IND)", 600}, {"12.e5", "12.e5", 600},
      {"12345678901234567890123456789012", "12345678901234567890123456789012", 400},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.in);
    EXPECT_EQ(p.rc, 0) << c.in;
    EXPECT_EQ(p.text, c.out) << c.in;
    EXPECT_EQ(p.cls, c.cls) << c.in;
  }
}

TEST(ParseNumber, RefusesTextsThatAreNoNumber) {
  for (const char* in : {"(12)", "1-2", "12-", "$5", "5%", "1.2.3", "1e5e5", "#ABC", "INX", "NA",
                         "abc", "-", ".", " , ", "e", "+-1", "1e--5",
                         "123456789012345678901234567890123"}) {
    Parsed p = parse(in);
    EXPECT_EQ(p.rc, DL_CONV_BAD_NUMBER) << in;
    EXPECT_EQ(p.text, "") << in;
  }
  EXPECT_EQ(parse(std::string("1\x01", 2)).rc, DL_CONV_BAD_NUMBER);
  EXPECT_EQ(parse(std::string("1\0", 2)).rc, DL_CONV_BAD_NUMBER);
  EXPECT_EQ(parse("").rc, DL_CONV_BAD_NUMBER);
}

TEST(ParseNumber, MissingPointersAreRefused) {
  char out[8];
  int32_t cls;
  EXPECT_EQ(dl_data_parse_number(nullptr, 1, out, &cls), DL_CONV_NULL_POINTER);
  EXPECT_EQ(dl_data_parse_number("1", 1, nullptr, &cls), DL_CONV_NULL_POINTER);
  EXPECT_EQ(dl_data_parse_number("1", 1, out, nullptr), DL_CONV_NULL_POINTER);
}

// ---------------------------------------------------------------------------
// Pseudo-NULL values.

std::string mimic(int type, int length) {
  std::string buf(static_cast<size_t>(length), 'x');
  EXPECT_EQ(dl_data_mimic_NULL(&buf[0], type, length), 0);
  return buf;
}

TEST(PseudoNull, EachTypeGetsItsStoredNull) {
  EXPECT_EQ(mimic(DL_DT_CHARACTER, 3), "   ");
  EXPECT_EQ(mimic(DL_DT_NATIONAL_CHARACTER, 4), std::string(" \0 \0", 4));
  EXPECT_EQ(mimic(DL_DT_CHAR_QVL_DATE, 8), "00000000");
  EXPECT_EQ(mimic(DL_DT_CHAR_QVL_DATETIME, 4), "0000");
  EXPECT_EQ(mimic(DL_DT_INTEGER, 4), std::string(4, '\0'));
  EXPECT_EQ(mimic(DL_DT_STRING, 5), std::string(5, '\0'));
  EXPECT_EQ(mimic(DL_DT_VARCHAR, 5), std::string(5, '\0'));
  EXPECT_EQ(mimic(DL_DT_QVL_DATE, 4), std::string(4, '\0'));
  std::string inf = mimic(DL_DT_INFORMIX_DATETIME, 24);
  int16_t pos;
  std::memcpy(&pos, inf.data() + 4, 2);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(inf.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(inf.substr(6), std::string(18, '\0'));
}

TEST(PseudoNull, WritesNothingOutsideTheLength) {
  char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(dl_data_mimic_NULL(buf + 1, DL_DT_CHARACTER, 3), 0);
  EXPECT_EQ(std::string(buf, 6), "x   xx");
  EXPECT_EQ(dl_data_mimic_NULL(buf, DL_DT_INFORMIX_DATETIME, 4), 0);  // too short for pos
  EXPECT_EQ(std::string(buf, 6), std::string("\0\0\0\0xx", 6));
  EXPECT_EQ(dl_data_mimic_NULL(buf, DL_DT_CHARACTER, 0), 0);
  EXPECT_EQ(dl_data_mimic_NULL(nullptr, DL_DT_CHARACTER, 3), DL_CONV_NULL_POINTER);
}

// ---------------------------------------------------------------------------
// Conversion.

struct Result {
  int rc;
  std::string bytes;
};

Result convert(const void* from, int ftype, int fsize, int ttype, int tsize, uint32_t options = 0) {
  std::vector<char> to(static_cast<size_t>(tsize) + 8, '\x7f');
  Result r;
  r.rc = dl_data_convert(from, ftype, fsize, to.data(), ttype, tsize, static_cast<int32_t>(options));
  for (size_t i = static_cast<size_t>(tsize); i < to.size(); ++i)
    EXPECT_EQ(to[i], '\x7f') << "byte " << i << " written beyond the target";
  r.bytes.assign(to.data(), static_cast<size_t>(tsize));
  return r;
}

Result from_text(const std::string& text, int ftype, int ttype, int tsize, uint32_t options = 0) {
  return convert(text.data(), ftype, static_cast<int>(text.size()), ttype, tsize, options);
}

template <typename T>
T value_of(const Result& r) {
  T v{};
  EXPECT_EQ(r.bytes.size(), sizeof v);
  std::memcpy(&v, r.bytes.data(), sizeof v);
  return v;
}

template <typename T>
Result from_value(T v, int ftype, int ttype, int tsize, uint32_t options = 0) {
  return convert(&v, ftype, sizeof v, ttype, tsize, options);
}

const std::string S(const char* text) { return std::string(text, std::strlen(text) + 1); }

TEST(ConvertTextToNumber, ReadsIntegersFromCharacterAndString) {
  struct Case {
    std::string text;
    int ftype;
    int64_t value;
  } cases[] = {
      {"12  ", DL_DT_CHARACTER, 12}, {"12.9", DL_DT_CHARACTER, 12}, {"1e3", DL_DT_CHARACTER, 1000},
      {"-7", DL_DT_CHARACTER, -7},   {S("42"), DL_DT_STRING, 42},   {S(" 1,234 "), DL_DT_STRING, 1234},
      {"-12.9", DL_DT_CHARACTER, -12},
  };
  for (const Case& c : cases) {
    Result r = from_text(c.text, c.ftype, DL_DT_INTEGER, 4);
    EXPECT_EQ(r.rc, 0) << c.text;
    EXPECT_EQ(value_of<int32_t>(r), c.value) << c.text;
  }
  Result r = from_text("12  ", DL_DT_CHARACTER, DL_DT_INTEGER, 4, DL_DATA_OPT_NOTRIM);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(value_of<int32_t>(r), 12);
}

TEST(ConvertTextToNumber, EveryIntegerSizeAndItsRange) {
  struct Case {
    const char* text;
    int type, size, rc;
    int64_t value;
  } cases[] = {
      {"127", DL_DT_TINYINT, 1, 0, 127},
      {"128", DL_DT_TINYINT, 1, DL_CONV_TOO_LARGE, 0},
      {"-128", DL_DT_INTEGER, 1, 0, -128},
      {"-32768", DL_DT_SMALLINT, 2, 0, -32768},
      {"32768", DL_DT_INTEGER, 2, DL_CONV_TOO_LARGE, 0},
      {"2147483647", DL_DT_INTEGER, 4, 0, 2147483647},
      {"2147483648", DL_DT_INTEGER, 4, DL_CONV_TOO_LARGE, 0},
      {"-9223372036854775808", DL_DT_BIGINT, 8, 0, INT64_MIN},
      {"9223372036854775808", DL_DT_BIGINT, 8, DL_CONV_TOO_LARGE, 0},
      {"255", DL_DT_UNSIGNED_TINYINT, 1, 0, 255},
      {"256", DL_DT_UNSIGNED_INTEGER, 1, DL_CONV_TOO_LARGE, 0},
      {"65535", DL_DT_UNSIGNED_SMALLINT, 2, 0, 65535},
      {"4294967295", DL_DT_UNSIGNED_INTEGER, 4, 0, 4294967295},
      {"-1", DL_DT_UNSIGNED_INTEGER, 4, DL_CONV_BAD_NUMBER, 0},
      {"-0.5", DL_DT_UNSIGNED_INTEGER, 4, DL_CONV_BAD_NUMBER, 0},
      {"99999999999999999999", DL_DT_UNSIGNED_BIGINT, 8, DL_CONV_TOO_LARGE, 0},
      {"127.5", DL_DT_TINYINT, 1, DL_CONV_TOO_LARGE, 0},
      {"1e30", DL_DT_INTEGER, 4, DL_CONV_TOO_LARGE, 0},
      {"12abc", DL_DT_INTEGER, 4, DL_CONV_BAD_NUMBER, 0},
      {"", DL_DT_INTEGER, 4, DL_CONV_BAD_NUMBER, 0},
      {"    ", DL_DT_INTEGER, 4, DL_CONV_BAD_NUMBER, 0},
      {"inf", DL_DT_INTEGER, 4, DL_CONV_BAD_NUMBER, 0},
      {"nan", DL_DT_INTEGER, 8, DL_CONV_BAD_NUMBER, 0},
  };
  for (const Case& c : cases) {
    Result r = from_text(c.text, DL_DT_CHARACTER, c.type, c.size);
    EXPECT_EQ(r.rc, c.rc) << c.text << " to " << c.type << "/" << c.size;
    if (r.rc != 0 || c.rc != 0) continue;
    int64_t v = 0;
    std::memcpy(&v, r.bytes.data(), static_cast<size_t>(c.size));
    if (c.type == DL_DT_INTEGER || (c.type > 300 && c.type < 304)) {
      int shift = 64 - 8 * c.size;
      v = shift ? static_cast<int64_t>(static_cast<uint64_t>(v) << shift) >> shift : v;
    }
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(ConvertTextToNumber, ReadsFloatsAndTheSpecialWords) {
  EXPECT_DOUBLE_EQ(value_of<double>(from_text("1.5", DL_DT_CHARACTER, DL_DT_DOUBLE, 8)), 1.5);
  EXPECT_DOUBLE_EQ(value_of<double>(from_text("-2.5e-3", DL_DT_CHARACTER, DL_DT_FLOAT, 8)), -2.5e-3);
  EXPECT_FLOAT_EQ(value_of<float>(from_text("0.25", DL_DT_CHARACTER, DL_DT_FLOAT, 4)), 0.25f);
  EXPECT_DOUBLE_EQ(value_of<double>(from_text("1e-5", DL_DT_CHARACTER, DL_DT_FLOAT, 8)), 1e-5);
  EXPECT_TRUE(std::isinf(value_of<double>(from_text("INF", DL_DT_CHARACTER, DL_DT_FLOAT, 8))));
  double minus_inf = value_of<double>(from_text("-inf", DL_DT_CHARACTER, DL_DT_FLOAT, 8));
  EXPECT_TRUE(std::isinf(minus_inf) && minus_inf < 0);
  EXPECT_TRUE(std::isnan(value_of<double>(from_text("NaN", DL_DT_CHARACTER, DL_DT_FLOAT, 8))));
  EXPECT_TRUE(std::isnan(value_of<double>(from_text("1.#QNAN", DL_DT_CHARACTER, DL_DT_FLOAT, 8))));
  // Infinity is representable in a 4-byte float as well.
  EXPECT_TRUE(std::isinf(value_of<float>(from_text("inf", DL_DT_CHARACTER, DL_DT_FLOAT, 4))));
  EXPECT_EQ(from_text("1e400", DL_DT_CHARACTER, DL_DT_FLOAT, 8).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(from_text("1e39", DL_DT_CHARACTER, DL_DT_FLOAT, 4).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(from_text("1e-39", DL_DT_CHARACTER, DL_DT_FLOAT, 4).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(from_text("1.5x", DL_DT_CHARACTER, DL_DT_FLOAT, 8).rc, DL_CONV_BAD_NUMBER);
}

TEST(ConvertTextToNumber, NumberRightAlignedInAWideFieldIsRead) {
  std::string field = std::string(38, ' ') + "12";
  Result r = from_text(field, DL_DT_CHARACTER, DL_DT_INTEGER, 4);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(value_of<int32_t>(r), 12);
  r = from_text(field + "   ", DL_DT_CHARACTER, DL_DT_INTEGER, 4, DL_DATA_OPT_NOTRIM);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(value_of<int32_t>(r), 12);
}

TEST(ConvertTextToNumber, StringWithoutTerminatorIsRefused) {
  EXPECT_EQ(from_text("42", DL_DT_STRING, DL_DT_INTEGER, 4).rc, DL_CONV_NOT_STRING);
}

TEST(ConvertNumberToText, IntegerPlacementFollowsTheOptions) {
  struct Case {
    int32_t value;
    int tsize;
    uint32_t options;
    int rc;
    const char* text;
  } cases[] = {
      {12345, 5, 0, DL_CONV_TOO_LARGE, nullptr},  // a 4-byte integer needs 11 characters
      {12345, 5, DL_DATA_OPT_VALUE, 0, "12345"},
      {12345, 11, 0, 0, "      12345"},
      {12345, 11, DL_DATA_OPT_LJ, 0, "12345      "},
      {12345, 11, DL_DATA_OPT_ZF, 0, "00000012345"},
      {-42, 11, 0, 0, "        -42"},
      {-42, 11, DL_DATA_OPT_ZF, 0, "-0000000042"},
      {-42, 11, DL_DATA_OPT_PAREN, DL_CONV_TOO_LARGE, nullptr},
      {-42, 12, DL_DATA_OPT_PAREN, 0, "        (42)"},
      {-42, 3, DL_DATA_OPT_VALUE, 0, "-42"},
      {-42, 3, DL_DATA_OPT_VALUE | DL_DATA_OPT_PAREN, DL_CONV_TOO_LARGE, nullptr},
      {0, 11, DL_DATA_OPT_BWZ, 0, "           "},
      {INT32_MIN, 11, 0, 0, "-2147483648"},
  };
  for (const Case& c : cases) {
    Result r = from_value(c.value, DL_DT_INTEGER, DL_DT_CHARACTER, c.tsize, c.options);
    EXPECT_EQ(r.rc, c.rc) << c.value << " in " << c.tsize << " options " << c.options;
    if (c.text) {
      EXPECT_EQ(r.bytes, c.text) << c.value << " options " << c.options;
    }
  }
}

TEST(ConvertNumberToText, NegativeNumberSignsParenthesesAndFill) {
  struct Case {
    uint32_t options;
    const char* text;
  } cases[] = {
      {0, "   -42"},
      {DL_DATA_OPT_ZF, "-00042"},
      {DL_DATA_OPT_PAREN, "  (42)"},
      {DL_DATA_OPT_ZF | DL_DATA_OPT_PAREN, "(0042)"},
      {DL_DATA_OPT_LJ, "-42   "},
      {DL_DATA_OPT_LJ | DL_DATA_OPT_PAREN, "(42)  "},
  };
  for (const Case& c : cases) {
    Result r = from_value(int8_t{-42}, DL_DT_TINYINT, DL_DT_CHARACTER, 6, c.options);
    EXPECT_EQ(r.rc, 0) << c.options;
    EXPECT_EQ(r.bytes, c.text) << c.options;
  }
}

TEST(ConvertNumberToText, UnsignedAndWideIntegers) {
  EXPECT_EQ(from_value(uint8_t{255}, DL_DT_UNSIGNED_TINYINT, DL_DT_CHARACTER, 3).bytes, "255");
  EXPECT_EQ(from_value(uint8_t{255}, DL_DT_UNSIGNED_INTEGER, DL_DT_CHARACTER, 2).rc,
            DL_CONV_TOO_LARGE);
  EXPECT_EQ(from_value(UINT64_MAX, DL_DT_UNSIGNED_BIGINT, DL_DT_CHARACTER, 20).bytes,
            "18446744073709551615");
  EXPECT_EQ(from_value(INT64_MIN, DL_DT_BIGINT, DL_DT_CHARACTER, 20).bytes,
            "-9223372036854775808");
}

TEST(ConvertNumberToText, OverflowFillGivesHashesAndAWarningCode) {
  Result r = from_value(int64_t{1234567890123}, DL_DT_INTEGER, DL_DT_CHARACTER, 10,
                        DL_DATA_OPT_OVRFL);
  EXPECT_EQ(r.rc, DL_CONV_OVERFLOW_FILLED);
  EXPECT_EQ(r.bytes, "##########");
  r = from_value(int64_t{1234567890123}, DL_DT_INTEGER, DL_DT_STRING, 10, DL_DATA_OPT_OVRFL);
  EXPECT_EQ(r.rc, DL_CONV_OVERFLOW_FILLED);
  EXPECT_EQ(r.bytes, std::string("#########\0", 10));
}

TEST(ConvertNumberToText, StringTargetsEndWithTheirTerminator) {
  Result r = from_value(int32_t{7}, DL_DT_INTEGER, DL_DT_STRING, 12, DL_DATA_OPT_LJ);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes.substr(0, 2), std::string("7\0", 2));
  r = from_value(int32_t{7}, DL_DT_INTEGER, DL_DT_STRING, 12);
  EXPECT_EQ(r.bytes, std::string("          7\0", 12));
  EXPECT_EQ(from_value(int32_t{7}, DL_DT_INTEGER, DL_DT_STRING, 11).rc, DL_CONV_TOO_LARGE);
  r = from_value(int32_t{7}, DL_DT_INTEGER, DL_DT_STRING, 12, DL_DATA_OPT_LJ | DL_DATA_OPT_TRIM);
  EXPECT_EQ(r.bytes, std::string("7", 1) + std::string(11, '\0'));
}

TEST(ConvertNumberToText, FloatsInFixedOrExponentForm) {
  struct Case {
    double value;
    int tsize;
    uint32_t options;
    int rc;
    const char* text;  // left-justified to read the text itself
  } cases[] = {
      {3.14159, 10, 0, 0, "3.141590"},
      {-3.14159, 10, 0, 0, "-3.141590"},
      {123456789.0, 12, 0, 0, "1.234568e+08"},
      {123456789.0, 10, 0, DL_CONV_TOO_LARGE, nullptr},
      {123456789.0, 10, DL_DATA_OPT_TRUN, 0, "1.2346e+08"},
      {123456789.0, 16, DL_DATA_OPT_NOEXP, 0, "123456789.000000"},
      {123456789.0, 15, DL_DATA_OPT_NOEXP, DL_CONV_TOO_LARGE, nullptr},
      {123456789.0, 5, DL_DATA_OPT_TRUN, DL_CONV_TOO_LARGE, nullptr},  // never a cut exponent
      {1e-100, 7, DL_DATA_OPT_TRUN, 0, "1e-100"},
      {1e-100, 5, DL_DATA_OPT_TRUN, DL_CONV_TOO_LARGE, nullptr},
      {1e-100, 8, 0, DL_CONV_TOO_LARGE, nullptr},  // never "0.000000"
      {1e200, 13, 0, 0, "1.000000e+200"},
      {0.0, 8, 0, 0, "0.000000"},
      {0.1, 20, DL_DATA_OPT_EXACT, 0, "0.1"},
      {100.0, 20, DL_DATA_OPT_EXACT, 0, "100"},
      {1.5e-3, 20, DL_DATA_OPT_EXACT, 0, "0.0015"},
      {-1.5e-3, 20, DL_DATA_OPT_EXACT, 0, "-0.0015"},
      {1.234e2, 20, DL_DATA_OPT_EXACT, 0, "123.4"},
      {1.2e5, 20, DL_DATA_OPT_EXACT, 0, "120000"},
      {2.5, 20, DL_DATA_OPT_EXACT, 0, "2.5"},
      {123.456, 5, DL_DATA_OPT_EXACT, DL_CONV_TOO_LARGE, nullptr},
      {123.456, 5, DL_DATA_OPT_EXACT | DL_DATA_OPT_TRUN, 0, "123.4"},
      {1.2345e-30, 12, DL_DATA_OPT_EXACT, 0, "1.2345e-30"},
      {1.2345e-30, 8, DL_DATA_OPT_EXACT, DL_CONV_TOO_LARGE, nullptr},
      {1.2345e-30, 8, DL_DATA_OPT_EXACT | DL_DATA_OPT_TRUN, 0, "1.2e-30"},
      {1.2345e-30, 12, DL_DATA_OPT_EXACT | DL_DATA_OPT_NOEXP, DL_CONV_TOO_LARGE, nullptr},
  };
  for (const Case& c : cases) {
    Result r = from_value(c.value, DL_DT_DOUBLE, DL_DT_CHARACTER, c.tsize, c.options | DL_DATA_OPT_LJ);
    EXPECT_EQ(r.rc, c.rc) << c.value << " in " << c.tsize << " options " << c.options;
    if (!c.text) continue;
    std::string text = r.bytes.substr(0, r.bytes.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, c.text) << c.value << " in " << c.tsize << " options " << c.options;
  }
}

TEST(ConvertNumberToText, FloatRightAlignedAndFourByteFloats) {
  EXPECT_EQ(from_value(3.14159, DL_DT_DOUBLE, DL_DT_CHARACTER, 10).bytes, "  3.141590");
  EXPECT_EQ(from_value(-2.5, DL_DT_FLOAT, DL_DT_CHARACTER, 12, DL_DATA_OPT_PAREN).bytes,
            "  (2.500000)");
  EXPECT_EQ(from_value(2.5f, DL_DT_FLOAT, DL_DT_CHARACTER, 10).bytes, "  2.500000");
  EXPECT_EQ(from_value(0.1f, DL_DT_FLOAT, DL_DT_CHARACTER, 10, DL_DATA_OPT_EXACT).bytes,
            "       0.1");
  EXPECT_EQ(from_value(-std::numeric_limits<double>::infinity(), DL_DT_DOUBLE, DL_DT_CHARACTER, 5).bytes, " -inf");
}

TEST(ConvertNumberToText, BlankWhenZeroBlanksOnlyZero) {
  EXPECT_EQ(from_value(0.0, DL_DT_DOUBLE, DL_DT_CHARACTER, 10, DL_DATA_OPT_BWZ).bytes,
            std::string(10, ' '));
  EXPECT_EQ(from_value(0.5, DL_DT_DOUBLE, DL_DT_CHARACTER, 10, DL_DATA_OPT_BWZ).bytes,
            "  0.500000");
  EXPECT_EQ(from_value(int32_t{0}, DL_DT_INTEGER, DL_DT_STRING, 12, DL_DATA_OPT_BWZ).bytes,
            std::string(11, ' ') + std::string(1, '\0'));
}

TEST(ConvertTextToText, JustificationAndDataLength) {
  struct Case {
    uint32_t options;
    const char* text;
  } cases[] = {
      {DL_DATA_OPT_LJ, "ab   "},
      {DL_DATA_OPT_RJ, "   ab"},
      {0, "  ab "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(from_text("  ab", DL_DT_CHARACTER, DL_DT_CHARACTER, 5, c.options).bytes, c.text);
}

TEST(ConvertTextToText, StringTargetsCarryTheirDataLength) {
  uint32_t len = 0;
  char out[5];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(dl_data_convert(S("ab").data(), DL_DT_STRING, 3, out, DL_DT_STRING, 5,
                            DL_DATA_OPT_UPS | DL_DATA_OPT_DATALEN, &len),
            0);
  EXPECT_EQ(std::string(out, 3), std::string("AB\0", 3));
  EXPECT_EQ(len, 3u);
  ASSERT_EQ(dl_data_convert("  ab", DL_DT_CHARACTER, 4, out, DL_DT_STRING, 5,
                            DL_DATA_OPT_LJ | DL_DATA_OPT_DATALEN, &len),
            0);
  EXPECT_EQ(len, 3u);
  ASSERT_EQ(dl_data_convert("ab", DL_DT_CHARACTER, 2, out, DL_DT_CHARACTER, 5,
                            DL_DATA_OPT_DATALEN, &len),
            0);
  EXPECT_EQ(len, 5u);
  ASSERT_EQ(dl_data_convert(S("Hello").data(), DL_DT_STRING, 6, out, DL_DT_CHARACTER, 5,
                            DL_DATA_OPT_DNS),
            0);
  EXPECT_EQ(std::string(out, 5), "hello");
}

TEST(ConvertTextToText, TrimRulesOfTheSources) {
  // Trailing blanks leave a CHARACTER unless NOTRIM, a STRING only with TRIM.
  EXPECT_EQ(from_text("ab  ", DL_DT_CHARACTER, DL_DT_STRING, 6, DL_DATA_OPT_TRIM).bytes,
            std::string("ab\0\0\0\0", 6));
  EXPECT_EQ(from_text("ab  ", DL_DT_CHARACTER, DL_DT_STRING, 6, DL_DATA_OPT_NOTRIM).bytes.substr(0, 5),
            std::string("ab  \0", 5));
  EXPECT_EQ(from_text("ab  ", DL_DT_CHARACTER, DL_DT_STRING, 6).bytes.substr(0, 3),
            std::string("ab\0", 3));
  EXPECT_EQ(from_text(S("ab  "), DL_DT_STRING, DL_DT_STRING, 6).bytes.substr(0, 5),
            std::string("ab  \0", 5));
  EXPECT_EQ(from_text(S("ab  "), DL_DT_STRING, DL_DT_STRING, 6, DL_DATA_OPT_TRIM).bytes.substr(0, 3),
            std::string("ab\0", 3));
}

TEST(ConvertTextToText, LongTextIsRefusedUnlessCutIsAllowed) {
  EXPECT_EQ(from_text("abcdef", DL_DT_CHARACTER, DL_DT_CHARACTER, 4).rc, DL_CONV_TOO_LARGE);
  Result r = from_text("abcdef", DL_DT_CHARACTER, DL_DT_CHARACTER, 4, DL_DATA_OPT_TRUN);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes, "abcd");
  EXPECT_EQ(from_text("abcd", DL_DT_CHARACTER, DL_DT_STRING, 4).rc, DL_CONV_TOO_LARGE);
  r = from_text("abcd", DL_DT_CHARACTER, DL_DT_STRING, 4, DL_DATA_OPT_TRUN);
  EXPECT_EQ(r.bytes, std::string("abc\0", 4));
  r = from_text("", DL_DT_CHARACTER, DL_DT_STRING, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes, std::string(1, '\0'));
}

TEST(ConvertTextToText, ZeroBytesOfACharacterBecomeBlanksInAString) {
  Result r = from_text(std::string("a\0b", 3), DL_DT_CHARACTER, DL_DT_STRING, 5);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes.substr(0, 4), std::string("a b\0", 4));
}

TEST(ConvertNumberToNumber, RangeCheckedMoves) {
  EXPECT_EQ(from_value(int32_t{70000}, DL_DT_INTEGER, DL_DT_SMALLINT, 2).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(value_of<int64_t>(from_value(int32_t{-5}, DL_DT_INTEGER, DL_DT_BIGINT, 8)), -5);
  EXPECT_EQ(from_value(int32_t{-5}, DL_DT_INTEGER, DL_DT_UNSIGNED_INTEGER, 4).rc,
            DL_CONV_BAD_NUMBER);
  EXPECT_EQ(from_value(1e39, DL_DT_FLOAT, DL_DT_FLOAT, 4).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(from_value(1e-39, DL_DT_FLOAT, DL_DT_FLOAT, 4).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(value_of<float>(from_value(0.0, DL_DT_FLOAT, DL_DT_FLOAT, 4)), 0.0f);
  EXPECT_EQ(from_value(-0.5, DL_DT_FLOAT, DL_DT_UNSIGNED_INTEGER, 4).rc, DL_CONV_BAD_NUMBER);
  EXPECT_EQ(value_of<int32_t>(from_value(-0.5, DL_DT_FLOAT, DL_DT_INTEGER, 4)), 0);
  EXPECT_EQ(value_of<uint8_t>(from_value(255.0, DL_DT_FLOAT, DL_DT_UNSIGNED_TINYINT, 1)), 255);
  EXPECT_EQ(from_value(255.5, DL_DT_FLOAT, DL_DT_UNSIGNED_TINYINT, 1).rc, DL_CONV_TOO_LARGE);
  const uint64_t two63 = uint64_t{1} << 63;
  EXPECT_EQ(from_value(two63, DL_DT_UNSIGNED_BIGINT, DL_DT_BIGINT, 8).rc, DL_CONV_TOO_LARGE);
  EXPECT_FLOAT_EQ(value_of<float>(from_value(two63, DL_DT_UNSIGNED_BIGINT, DL_DT_FLOAT, 4)),
                  9.223372e18f);
  EXPECT_EQ(value_of<uint64_t>(from_value(9223372036854775808.0, DL_DT_DOUBLE,
                                          DL_DT_UNSIGNED_BIGINT, 8)),
            two63);
  EXPECT_EQ(from_value(9223372036854775808.0, DL_DT_DOUBLE, DL_DT_BIGINT, 8).rc,
            DL_CONV_TOO_LARGE);
  EXPECT_EQ(from_value(18446744073709551616.0, DL_DT_DOUBLE, DL_DT_UNSIGNED_BIGINT, 8).rc,
            DL_CONV_TOO_LARGE);
  EXPECT_EQ(from_value(std::nan(""), DL_DT_DOUBLE, DL_DT_INTEGER, 4).rc, DL_CONV_BAD_NUMBER);
  EXPECT_EQ(value_of<int16_t>(from_value(int16_t{-300}, DL_DT_SMALLINT, DL_DT_INTEGER, 2)), -300);
}

TEST(ConvertByteOrder, BigEndianSourcesAndTargets) {
  const unsigned char big[4] = {0x00, 0x00, 0x01, 0x02};  // 258
  Result r = convert(big, DL_DT_INTEGER, 4, DL_DT_CHARACTER, 11, DL_DATA_OPT_INBIG | DL_DATA_OPT_LJ);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.bytes.substr(0, 3), "258");
  r = from_text("258", DL_DT_CHARACTER, DL_DT_INTEGER, 4, DL_DATA_OPT_OUTBIG);
  EXPECT_EQ(r.bytes, std::string(reinterpret_cast<const char*>(big), 4));
  // A trusted caller gets the byte order it asked for as well.
  r = from_text("258", DL_DT_CHARACTER, DL_DT_INTEGER, 4, DL_DATA_OPT_OUTBIG | DL_DATA_OPT_OPT);
  EXPECT_EQ(r.bytes, std::string(reinterpret_cast<const char*>(big), 4));
  EXPECT_EQ(from_text("1", DL_DT_CHARACTER, DL_DT_INTEGER, 4, DL_DATA_OPT_OUTBIG |
                                                                 DL_DATA_OPT_OUTLTL).rc,
            DL_CONV_BAD_OPTION);
}

TEST(ConvertOptions, OptionsThatExcludeEachOtherAreRefused) {
  const uint32_t pairs[][2] = {
      {DL_DATA_OPT_LJ, DL_DATA_OPT_RJ},     {DL_DATA_OPT_LJ, DL_DATA_OPT_SF},
      {DL_DATA_OPT_LJ, DL_DATA_OPT_ZF},     {DL_DATA_OPT_SF, DL_DATA_OPT_ZF},
      {DL_DATA_OPT_UPS, DL_DATA_OPT_DNS},   {DL_DATA_OPT_PAREN, DL_DATA_OPT_MINUS},
      {DL_DATA_OPT_TRIM, DL_DATA_OPT_NOTRIM}, {DL_DATA_OPT_EXP, DL_DATA_OPT_NOEXP},
      {DL_DATA_OPT_OVRFL, DL_DATA_OPT_TRUN},  {DL_DATA_OPT_INBIG, DL_DATA_OPT_INLTL},
  };
  for (auto& p : pairs)
    EXPECT_EQ(from_text("1", DL_DT_CHARACTER, DL_DT_CHARACTER, 4, p[0] | p[1]).rc,
              DL_CONV_BAD_OPTION)
        << std::hex << p[0] << "|" << p[1];
  // Each alone is fine.
  for (auto& p : pairs)
    for (uint32_t o : p) EXPECT_EQ(from_text("1", DL_DT_CHARACTER, DL_DT_CHARACTER, 4, o).rc, 0) << o;
}

TEST(ConvertOptions, FurtherArgumentsAreReadInTheirOrderToFindTheDataLengthPlace) {
  unsigned char formats[2] = {0x0f, 0x0f};
  unsigned char threshold = 50;
  int32_t zones[2] = {1, 2};
  void* pictures[2] = {nullptr, nullptr};
  char wildcards[4] = {'*', '?', '#', 0};
  uint32_t len = 0;
  char out[8];
  uint32_t options = DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT | DL_DATA_OPT_THRESH |
                     DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ | DL_DATA_OPT_INPIC |
                     DL_DATA_OPT_OUTPIC | DL_DATA_OPT_PATTERN | DL_DATA_OPT_DATALEN |
                     DL_DATA_OPT_LJ;
  ASSERT_EQ(dl_data_convert(S("abc").data(), DL_DT_STRING, 4, out, DL_DT_STRING, 8,
                            static_cast<int32_t>(options), formats, &threshold, zones, pictures,
                            wildcards, &len),
            0);
  EXPECT_EQ(len, 4u);
  EXPECT_STREQ(out, "abc");
}

TEST(ConvertChecks, NullPointersBadLengthsAndUnknownTypes) {
  char out[8];
  int32_t v = 1;
  EXPECT_EQ(dl_data_convert(nullptr, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 8, 0),
            DL_CONV_NULL_POINTER);
  EXPECT_EQ(dl_data_convert(&v, DL_DT_INTEGER, 4, nullptr, DL_DT_CHARACTER, 8, 0),
            DL_CONV_NULL_POINTER);
  EXPECT_EQ(dl_data_convert(&v, DL_DT_INTEGER, 4, nullptr, DL_DT_CHARACTER, 8, DL_DATA_OPT_OPT),
            DL_CONV_NULL_POINTER);
  EXPECT_EQ(dl_data_convert(&v, DL_DT_INTEGER, 3, out, DL_DT_CHARACTER, 8, 0), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_data_convert(&v, DL_DT_INTEGER, 4, out, DL_DT_SMALLINT, 4, 0), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_data_convert(&v, DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, -1, DL_DATA_OPT_OPT),
            DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_data_convert(&v, 501, 4, out, DL_DT_CHARACTER, 8, 0), DL_CONV_UNKNOWN_TYPE);
  EXPECT_EQ(dl_data_convert(&v, DL_DT_INTEGER, 4, out, DL_DT_UNSIGNED_CHARACTER, 4, 0),
            DL_CONV_UNKNOWN_TYPE);
}

TEST(ConvertAlignment, MisalignedSourceAndTargetConvertCorrectly) {
  alignas(8) unsigned char src[16] = {};
  const int16_t v = -1234;
  std::memcpy(src + 1, &v, 2);
  alignas(8) unsigned char dst[16] = {};
  ASSERT_EQ(dl_data_convert(src + 1, DL_DT_SMALLINT, 2, dst + 3, DL_DT_BIGINT, 8, 0), 0);
  int64_t out;
  std::memcpy(&out, dst + 3, 8);
  EXPECT_EQ(out, -1234);
  ASSERT_EQ(dl_data_convert("  -77", DL_DT_CHARACTER, 5, dst + 1, DL_DT_INTEGER, 4, 0), 0);
  int32_t i;
  std::memcpy(&i, dst + 1, 4);
  EXPECT_EQ(i, -77);
}

TEST(ConvertThreads, ConcurrentConversionsAgree) {
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        int32_t v = t * 100000 + i;
        char text[12];
        int32_t back = 0;
        if (dl_data_convert(&v, DL_DT_INTEGER, 4, text, DL_DT_CHARACTER, 11, 0) != 0 ||
            dl_data_convert(text, DL_DT_CHARACTER, 11, &back, DL_DT_INTEGER, 4, 0) != 0 ||
            back != v)
          ++bad[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}


// ---------------------------------------------------------------------------
// Type names.

// Runs fn in a child process with stdout on a pipe and stdin from `input`;
// returns what the child wrote.
std::string child_output(const std::function<void()>& fn, const std::string& input = "") {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return "pipe failed";
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) return "write failed";
  close(in[1]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(in[0], 0);
    close(out[0]);
    fn();
    std::fflush(stdout);
    _exit(0);
  }
  close(out[1]);
  close(in[0]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(TypeNames, LookupIgnoresCaseAndRunsOfBlanks) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"unsigned   big  integer", 403}, {"inTeGer", 300},       {"unsigned   int", 400},
      {"Character Varying", 1700},      {"QVL DATE", 1099},     {"ansidatetime", 1200},
      {"NATIONAL CHARACTER VARYING", 1702}, {"cmp orarowid", 1592}, {"mixed", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(dl_data_number(c.name), c.code) << c.name;
}

TEST(TypeNames, NamesThatAreNotAcceptedGiveMinus1008) {
  for (const char* name :
       {"CHAR VORQUAL DATE", "CQVL DATE", "CHAR VORQUAL TIME", "CHAR VORQUAL DATETIME", "DEFAULT",
        "INTEGER(4)", "double precision", "NUMBER", "DATE", " INTEGER", "INTEGER ", "UNS CHAR",
        "QVL LAT", "QVL LONG", "", "NATIONAL CHARACTER VARYING X", "A VERY LONG NAME OF TWENTY SEVEN"})
    EXPECT_EQ(dl_data_number(name), DL_CONV_UNKNOWN_TYPE) << name;
  EXPECT_EQ(dl_data_number(nullptr), DL_CONV_UNKNOWN_TYPE);
  EXPECT_STREQ(dl_data_token(1098), "CHAR VORQUAL DATE");
}

TEST(TypeNames, ListingHoldsEveryLookupRowSortedAndEachIsFoundByItsName) {
  // One 32-character column per line, a page longer than the table.
  std::string text = child_output([] { dl_data_print_datatypes(1000, 33); });
  std::vector<std::string> rows = lines_of(text);
  ASSERT_EQ(rows.size(), 125u) << text;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), 32u) << rows[i];
    std::string name = rtrim(rows[i]);
    int code = dl_data_number(name.c_str());
    EXPECT_GE(code, 99) << name;
    if (i > 0) {
      EXPECT_LT(rtrim(rows[i - 1]), name);
    }
  }
}

TEST(TypeNames, ListingPausesAfterAPageAndStopsOnQ) {
  // Two columns of five lines: the prompt follows the 8th name (10 - 3).
  std::string text = child_output([] { dl_data_print_datatypes(5, 65); }, "q\n");
  size_t prompt = text.find("Press <RETURN> to continue ...");
  ASSERT_NE(prompt, std::string::npos) << text;
  std::string before = text.substr(0, prompt);
  EXPECT_EQ(before.size(), 8u * 32 + 4);  // 8 names, a line end after each pair
  EXPECT_EQ(text.find("Press", prompt + 1), std::string::npos);
}

TEST(TypeNames, TokensInThreeSpellings) {
  struct Case {
    int code;
    const char *full, *abbr, *proper;
  } cases[] = {
      {0, "DEFAULT", "DEFAULT", "Default"},
      {101, "UNSIGNED CHARACTER", "UNS CHAR", "Unsigned Character"},
      {1200, "ANSI DATETIME", "ANSIDATETIME", "ANSI Datetime"},
      {1298, "CHAR VORQUAL DATETIME", "CQVLDATETIME", "Char Vorqual Datetime"},
      {1592, "COMPRESSED ORACLE ROWID", "CMP ORAROWID", "Compressed Oracle RowID"},
      {1999, "VORQUAL BLOB", "QVL BLOB", "Vorqual Blob"},
      {501, "UNKNOWN", "UNKNOWN", "Unknown"},
      {-1, "UNKNOWN", "UNKNOWN", "Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(dl_data_token(c.code), c.full) << c.code;
    EXPECT_STREQ(dl_data_token_abbr(c.code), c.abbr) << c.code;
    EXPECT_STREQ(dl_data_token_proper(c.code), c.proper) << c.code;
  }
}

const int kAllCodes[] = {0,    99,   100,  101,  102,  201,  202,  300,  301,  302,  303,
                         304,  305,  400,  401,  402,  403,  500,  600,  605,  1000, 1001,
                         1007, 1008, 1098, 1099, 1100, 1101, 1198, 1199, 1200, 1201, 1202,
                         1204, 1205, 1206, 1207, 1298, 1299, 1500, 1501, 1502, 1504, 1506,
                         1513, 1581, 1582, 1592, 1700, 1702, 1799, 1800, 1802, 1899, 1900,
                         1999};

TEST(TypeNames, EveryFullNameReadsBackExceptTheUnnamedCodes) {
  for (int code : kAllCodes) {
    int back = dl_data_number(dl_data_token(code));
    if (code == 0 || code == 1098 || code == 1198 || code == 1298)
      EXPECT_EQ(back, DL_CONV_UNKNOWN_TYPE) << code;
    else
      EXPECT_EQ(back, code) << code;
  }
}

TEST(TypeNames, ClassTokens) {
  EXPECT_STREQ(dl_data_class_token(0), "BINARY");
  EXPECT_STREQ(dl_data_class_token(1), "CHARACTER");
  EXPECT_STREQ(dl_data_class_token(3), "INTEGER");
  EXPECT_STREQ(dl_data_class_token(6), "FLOAT");
  EXPECT_STREQ(dl_data_class_token(10), "DATE");
  EXPECT_STREQ(dl_data_class_token(15), "ROWID");
  EXPECT_STREQ(dl_data_class_token(2), "UNKNOWN");
}

// ---------------------------------------------------------------------------
// Classification, properties and lengths.

TEST(TypeProperties, SubclassIntegerClassScopeAndDefaultLength) {
  struct Case {
    int code, subclass, intclass, scope, deflen;
  } cases[] = {
      {0, 0, -1008, 1, 0},         {101, 101, -1008, 0, -1008}, {201, 100, -1008, 3, 1},
      {202, 102, -1008, 3, 2},     {301, 300, 300, 2, 1},       {304, 300, 400, 3, 4},
      {305, 300, 400, 3, 4},       {403, 400, 400, 2, 8},       {500, 500, -1008, 3, 1},
      {605, 605, -1008, 2, 8},     {1001, 1000, 300, 3, 4},     {1098, 1000, -1008, 1, 8},
      {1199, 1100, -1008, 3, 4},   {1201, 1200, 300, 3, 8},     {1205, 1200, 300, 3, 8},
      {1206, 1200, -1008, 3, 24},  {1504, 400, 400, 3, 4},      {1592, 1592, -1008, 1, 12},
      {1702, 102, -1008, 3, 0},    {1800, 100, -1008, 3, 65535}, {1999, 1900, -1008, 3, 65535},
      {777, 777, -1008, -1008, -1008},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dl_datatype_subclass(c.code), c.subclass) << c.code;
    EXPECT_EQ(dl_datatype_intclass(c.code), c.intclass) << c.code;
    EXPECT_EQ(dl_datatype_scope(c.code), c.scope) << c.code;
    EXPECT_EQ(dl_datatype_default_length(c.code), c.deflen) << c.code;
  }
}

TEST(TypeProperties, YesNoPropertiesOfEachGroup) {
  // quotes, padding, syntax length, data length, has data length,
  // pseudo-NULL, format, time zone
  struct Case {
    int code;
    const char* bits;
  } cases[] = {
      {0, "00000000"},    {99, "10000000"},   {100, "10100111"},  {101, "10000111"},
      {202, "11100111"},  {300, "00000111"},  {403, "00000111"},  {305, "00000100"},
      {605, "00000100"},  {1000, "10000101"}, {1207, "10000101"}, {1001, "10000011"},
      {1204, "10000011"}, {1299, "10000111"}, {1201, "10000001"}, {1501, "10000000"},
      {1504, "00000000"}, {1802, "11110111"}, {1899, "11101111"}, {1900, "11110100"},
      {1999, "11101100"}, {42, "00000000"},
  };
  for (const Case& c : cases) {
    int got[8] = {dl_datatype_needs_quotes(c.code),         dl_datatype_needs_padding(c.code),
                  dl_datatype_needs_syntax_length(c.code),  dl_datatype_needs_data_length(c.code),
                  dl_datatype_has_data_length(c.code),      dl_datatype_supports_pseudo_NULL(c.code),
                  dl_datatype_supports_format(c.code),      dl_datatype_supports_timezone(c.code)};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c.bits[i] - '0') << c.code << " column " << i;
  }
}

TEST(TypeProperties, ByteOrderSensitivity) {
  EXPECT_EQ(dl_datatype_endian_sensitive(300, 1), 0);
  EXPECT_EQ(dl_datatype_endian_sensitive(300, 2), 1);
  EXPECT_EQ(dl_datatype_endian_sensitive(400, 8), 1);
  EXPECT_EQ(dl_datatype_endian_sensitive(301, 1), 0);
  EXPECT_EQ(dl_datatype_endian_sensitive(401, 1), 0);
  for (int code : {302, 303, 304, 402, 102, 202, 600, 605, 1001, 1007, 1204, 1206, 1501, 1592,
                   1702, 1799, 1999})
    EXPECT_EQ(dl_datatype_endian_sensitive(code, 4), 1) << code;
  for (int code : {100, 201, 500, 1000, 1099, 1202, 1700, 1800, 1900, 9999})
    EXPECT_EQ(dl_datatype_endian_sensitive(code, 4), 0) << code;
}

TEST(TypeProperties, ValidLengths) {
  struct Case {
    int code, length, rc;
  } cases[] = {
      {100, 0, 0},       {100, 4095, 0},      {100, 4096, -1005}, {1900, 0, -1005},
      {202, 3, -1005},   {202, 2, 0},         {1799, 4, 0},       {1799, 3, -1005},
      {1299, 9, -1005},  {1299, 8, 0},        {101, 1, -1008},    {300, 3, -1005},
      {300, 8, 0},       {301, 2, -1005},     {600, 8, 0},        {605, 4, -1005},
      {1008, 6, 0},      {1008, 7, -1005},    {1206, 24, 0},      {1206, 25, -1005},
      {0, 1, 0},         {0, 0, -1005},       {1802, 67108864, 0}, {1802, 67108866, -1005},
      {202, 134217728, 0}, {100, -1, -1005},  {1999, -4, -1005},  {555, 4, -1008},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dl_data_validate_length(c.code, c.length), c.rc) << c.code << "/" << c.length;
}

TEST(TypeProperties, DataLengthOfAValue) {
  uint32_t n = 0;
  char s[8] = "abc";
  EXPECT_EQ(dl_data_data_length(s, 201, 8, &n), 0);
  EXPECT_EQ(n, 4u);
  const unsigned char ns[6] = {'A', 0, 0x00, 0x41, 'B', 0};
  EXPECT_EQ(dl_data_data_length(ns, 202, 6, &n), 0);
  EXPECT_EQ(n, 4u);  // the second unit's low byte is 0
  unsigned char pv[12] = {};
  int32_t prefix = 5;
  std::memcpy(pv, &prefix, 4);
  EXPECT_EQ(dl_data_data_length(pv, 1799, 12, &n), 0);
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(dl_data_data_length(pv, 300, 4, &n), 0);
  EXPECT_EQ(n, 4u);
  for (int code : {1700, 1702, 1800, 1802, 1900})
    EXPECT_EQ(dl_data_data_length(pv, code, 12, &n), DL_CONV_NO_DATA_LENGTH) << code;
  EXPECT_EQ(dl_data_data_length(s, 201, 8, nullptr), DL_CONV_NULL_POINTER);
}

TEST(TypeProperties, DataLengthNeverReadsPastTheValue) {
  uint32_t n = 0;
  char full[3] = {'a', 'b', 'c'};  // no terminator within the length
  EXPECT_EQ(dl_data_data_length(full, 201, 3, &n), DL_CONV_NOT_STRING);
  unsigned char pv[8] = {};
  int32_t prefix = 5;  // more than the 4 bytes after the prefix
  std::memcpy(pv, &prefix, 4);
  EXPECT_EQ(dl_data_data_length(pv, 1899, 8, &n), DL_CONV_NOT_STRING);
  prefix = -1;
  std::memcpy(pv, &prefix, 4);
  EXPECT_EQ(dl_data_data_length(pv, 1999, 8, &n), DL_CONV_NOT_STRING);
}

TEST(TypeProperties, DataLengthOfNull) {
  EXPECT_EQ(dl_data_data_length_NULL(201, 10), 1u);
  EXPECT_EQ(dl_data_data_length_NULL(202, 10), 2u);
  EXPECT_EQ(dl_data_data_length_NULL(1700, 10), 0u);
  EXPECT_EQ(dl_data_data_length_NULL(1802, 10), 0u);
  EXPECT_EQ(dl_data_data_length_NULL(1899, 10), 4u);
  EXPECT_EQ(dl_data_data_length_NULL(1900, 10), 10u);
  EXPECT_EQ(dl_data_data_length_NULL(300, 4), 4u);
}

TEST(ColumnUsages, LookupTokensAndListing) {
  EXPECT_EQ(dl_data_usage_number("asc  rowid"), 12);
  EXPECT_EQ(dl_data_usage_number("Ascending Auto Rowid"), 13);
  EXPECT_EQ(dl_data_usage_number("ZipCode"), 6);
  EXPECT_EQ(dl_data_usage_number(""), 0);
  EXPECT_EQ(dl_data_usage_number("HOUSE"), DL_CONV_UNKNOWN_USAGE);
  EXPECT_STREQ(dl_data_usage_token(12), "ASCENDING ROWID");
  EXPECT_STREQ(dl_data_usage_token_abbr(12), "ASC ROWID");
  EXPECT_STREQ(dl_data_usage_token_abbr(13), "ASC AUTOROW");
  EXPECT_STREQ(dl_data_usage_token(0), "");
  EXPECT_STREQ(dl_data_usage_token(14), "UNKNOWN");
  std::vector<std::string> rows = lines_of(child_output([] { dl_data_print_usages(100, 33); }));
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rtrim(rows[0]), "");  // the empty name sorts first
  for (const std::string& r : rows) EXPECT_GE(dl_data_usage_number(rtrim(r).c_str()), 0) << r;
}

// ---------------------------------------------------------------------------
// Conversion option words.

TEST(OptionWords, TextsIntoBits) {
  struct Case {
    const char* text;
    int rc;
    uint32_t bits;
  } cases[] = {
      {"lj,trim", 0, 0x801},
      {"INFMT='YY MM DD' TRIM", 0, 0x20800},
      {"OUTPIC=\"YYYY, MM\",EXACT", 0, 0x80008000u},
      {"LJ YYYY-MM-DD", -1002, 0},
      {"YYYY-MM-DD LJ", -1002, 0x1},
      {" LJ TRIM", -1002, 0x801},
      {",RJ", -1002, 0x2},
      {"LJ FOO", -1002, 0x1},
      {"LJ  ,  UPS ", 0, 0x5},
      {"oradpic=x", 0, 0x40000000},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t bits = 0xdead;
    EXPECT_EQ(dl_data_option_value(c.text, &bits), c.rc) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
  }
  uint32_t bits = 0;
  EXPECT_EQ(dl_data_option_value(std::string(257, 'L').c_str(), &bits), -1002);
  EXPECT_EQ(dl_data_option_value(nullptr, &bits), DL_CONV_NULL_POINTER);
}

TEST(OptionWords, EveryBitWithAWordReadsBackAsItself) {
  char text[DL_DATA_OPTION_STRING_SIZE];
  for (int i = 0; i < 32; ++i) {
    uint32_t bit = uint32_t{1} << i;
    if (bit == DL_DATA_OPT_LEADBLANK || bit == DL_DATA_OPT_PATTERN) continue;
    dl_data_option_string(bit, text);
    uint32_t back = 0;
    EXPECT_EQ(dl_data_option_value(text, &back), 0) << text;
    EXPECT_EQ(back, bit) << text;
    EXPECT_EQ(static_cast<uint32_t>(dl_data_option_number(dl_data_option_token(bit))), bit);
  }
  dl_data_option_string(DL_DATA_OPT_MINUS, text);
  EXPECT_STREQ(text, "MINUS");
}

TEST(OptionWords, TextOfSeveralBitsAndOfBitsWithoutWords) {
  char text[DL_DATA_OPTION_STRING_SIZE];
  EXPECT_STREQ(dl_data_option_string(0x3000001, text), "LJ UNK");
  EXPECT_STREQ(dl_data_option_string(0, text), "");
  EXPECT_STREQ(dl_data_option_string(0xffffffffu, text),
               "LJ RJ UPS DNS SF ZF BWZ PAREN MINUS TRUN VALUE TRIM NOTRIM EXP NOEXP EXACT "
               "OVRFL INFMT OUTFMT OPT INBIG INLTL OUTBIG OUTLTL THRESH DATALEN INTZ OUTTZ "
               "INPIC OUTPIC UNK");
  uint32_t all = 0;
  EXPECT_EQ(dl_data_option_value(dl_data_option_string(0xfcffffffu, text), &all), 0);
  EXPECT_EQ(all, 0xfcffffffu);
}

TEST(OptionWords, SingleWordsAndBits) {
  EXPECT_EQ(dl_data_option_number("MIN"), -1002);
  EXPECT_EQ(dl_data_option_number("MINUS"), 0x100);
  EXPECT_EQ(dl_data_option_number("minus"), 0x100);
  EXPECT_EQ(dl_data_option_number("ORANPIC"), 0x40000000);
  EXPECT_EQ(dl_data_option_number("DATALENXX"), -1002);  // no NUL within 9
  EXPECT_EQ(dl_data_option_number(""), -1002);
  EXPECT_STREQ(dl_data_option_token(0x40000000), "INPIC");
  EXPECT_STREQ(dl_data_option_token(0x100), "MINUS");
  for (uint32_t bad : {0u, 3u, 0x1000000u, 0x2000000u})
    EXPECT_STREQ(dl_data_option_token(bad), "INVALID OPTION!") << bad;
}

// ---------------------------------------------------------------------------
// Format bytes and full option texts.

uint8_t byte_of(const dl_data_qvl_dt_fmt_t& f) {
  uint8_t b;
  std::memcpy(&b, &f, 1);
  return b;
}

dl_data_qvl_dt_fmt_t fmt_of(uint8_t b) {
  dl_data_qvl_dt_fmt_t f;
  std::memcpy(&f, &b, 1);
  return f;
}

TEST(DateFormats, FormatByteToText) {
  char text[DL_DATA_FMT_TEXT_SIZE];
  struct Case {
    uint8_t bits;
    const char* text;
  } cases[] = {{0x0e, "YYMMDD"}, {0xff, "YYYYMMDDHHNNSSFF"}, {0x01, "CC"}, {0x00, ""},
               {0x70, "HHNNSS"}};
  for (const Case& c : cases) {
    dl_data_qvl_dt_fmt_t f = fmt_of(c.bits);
    EXPECT_EQ(dl_qvl_dt_fmt_to_str(text, &f), 0);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(DateFormats, TextToFormatByte) {
  struct Case {
    const char* text;
    uint8_t bits;
    int rc;
  } cases[] = {
      {"MM/DD/YYYY HH:NN", 0x3f, 6}, {"hh:nn:ss", 0x70, 0}, {"XYZ", 0, -1}, {"", 0, -1},
      {"yymmdd", 0x0e, 0},           {"CC", 0x01, 0},       {"ff.ss", 0xc0, 3},
  };
  for (const Case& c : cases) {
    dl_data_qvl_dt_fmt_t f = fmt_of(0x55);
    EXPECT_EQ(dl_str_to_qvl_dt_fmt(&f, c.text), c.rc) << c.text;
    EXPECT_EQ(byte_of(f), c.bits) << c.text;
  }
}

TEST(FullOptions, BareFormatTextIsAWholeOptionText) {
  uint32_t options = 0;
  dl_data_qvl_dt_fmt_t fmt[2] = {};
  EXPECT_EQ(dl_data_full_option_value("YYYYMMDD", &options, DL_DATA_OPT_OUTFMT, fmt, nullptr,
                                      nullptr, nullptr),
            0);
  EXPECT_EQ(options, 0x40000u);
  EXPECT_EQ(byte_of(fmt[0]), 0x0f);
}

TEST(FullOptions, ValuedWordsNeedValuesAndOnePictureGroup) {
  uint32_t options = 0;
  EXPECT_EQ(dl_data_full_option_value("INFMT", &options, DL_DATA_OPT_INFMT, nullptr, nullptr,
                                      nullptr, nullptr),
            -1002);
  EXPECT_EQ(dl_data_full_option_value("INPIC=YYYY ORADPIC=MM", &options, DL_DATA_OPT_INFMT,
                                      nullptr, nullptr, nullptr, nullptr),
            -1002);
  EXPECT_EQ(dl_data_full_option_value("LJ XYZ", &options, DL_DATA_OPT_INFMT, nullptr, nullptr,
                                      nullptr, nullptr),
            -1002);
  dl_data_qvl_dt_fmt_t fmt[2] = {};
  EXPECT_EQ(dl_data_full_option_value("INFMT=XYZ", &options, DL_DATA_OPT_INFMT, fmt, nullptr,
                                      nullptr, nullptr),
            -1002);
}

TEST(FullOptions, ValuesOfFormatsThresholdAndZones) {
  uint32_t options = 0;
  dl_data_qvl_dt_fmt_t fmt[2] = {};
  uint8_t threshold = 0;
  int tz[2] = {-3, -3};
  EXPECT_EQ(dl_data_full_option_value("LJ INFMT=YYMMDD OUTFMT='HH:NN' THRESH=30 INTZ=GMT "
                                      "OUTTZ=EST",
                                      &options, DL_DATA_OPT_INFMT, fmt, &threshold, tz, nullptr),
            0);
  EXPECT_EQ(options, DL_DATA_OPT_LJ | DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT |
                         DL_DATA_OPT_THRESH | DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ);
  EXPECT_EQ(byte_of(fmt[0]), 0x0e);
  EXPECT_EQ(byte_of(fmt[1]), 0x30);
  EXPECT_EQ(threshold, 30);
  EXPECT_EQ(tz[0], 5);
  EXPECT_EQ(tz[1], 4);

  // OUTFMT and OUTTZ alone go to the first place.
  dl_data_qvl_dt_fmt_t one[2] = {};
  int zone[2] = {-3, -3};
  EXPECT_EQ(dl_data_full_option_value("OUTFMT=MMDD OUTTZ=UTC", &options, DL_DATA_OPT_OUTFMT, one,
                                      nullptr, zone, nullptr),
            0);
  EXPECT_EQ(byte_of(one[0]), 0x0c);
  EXPECT_EQ(zone[0], 10);
  EXPECT_EQ(dl_data_full_option_value("INTZ=NOWHERE", &options, DL_DATA_OPT_INFMT, nullptr,
                                      nullptr, zone, nullptr),
            DL_CONV_UNKNOWN_TIMEZONE);
  // A null output leaves the word's value unread.
  EXPECT_EQ(dl_data_full_option_value("INTZ=NOWHERE", &options, DL_DATA_OPT_INFMT, nullptr,
                                      nullptr, nullptr, nullptr),
            0);
}

TEST(FullOptions, FullTextReadsBackIntoTheSameOptions) {
  dl_data_qvl_dt_fmt_t fmt[2] = {fmt_of(0x0f), fmt_of(0x70)};
  int tz[2] = {5, 4};
  uint32_t options = DL_DATA_OPT_LJ | DL_DATA_OPT_MINUS | DL_DATA_OPT_INFMT |
                     DL_DATA_OPT_OUTFMT | DL_DATA_OPT_THRESH | DL_DATA_OPT_INTZ |
                     DL_DATA_OPT_OUTTZ;
  char text[512];
  dl_data_full_option_string(options, text, fmt, 30, tz, nullptr);
  EXPECT_STREQ(text, "LJ MINUS INFMT=YYYYMMDD OUTFMT=HHNNSS THRESH=30 INTZ=GMT OUTTZ=EST");
  uint32_t back = 0;
  dl_data_qvl_dt_fmt_t fmt2[2] = {};
  uint8_t threshold = 0;
  int tz2[2] = {-3, -3};
  EXPECT_EQ(dl_data_full_option_value(text, &back, DL_DATA_OPT_INFMT, fmt2, &threshold, tz2,
                                      nullptr),
            0);
  EXPECT_EQ(back, options);
  EXPECT_EQ(byte_of(fmt2[0]), 0x0f);
  EXPECT_EQ(byte_of(fmt2[1]), 0x70);
  EXPECT_EQ(threshold, 30);
  EXPECT_EQ(tz2[0], 5);
  EXPECT_EQ(tz2[1], 4);
  // Only the words: no threshold text for 0, no values without their bits.
  dl_data_full_option_string(DL_DATA_OPT_THRESH | DL_DATA_OPT_TRIM, text, fmt, 0, tz, nullptr);
  EXPECT_STREQ(text, "TRIM");
  dl_data_full_option_string(0, text, nullptr, 0, nullptr, nullptr);
  EXPECT_STREQ(text, "");
}

// ---------------------------------------------------------------------------
// The working area and the format spans.

TEST(WorkingArea, InitialValues) {
  dl_data_globals_t g;
  std::memset(&g, 0x5a, sizeof g);
  dl_data_init_globals(&g);
  EXPECT_EQ(g.infmt, &g.formats[0]);
  EXPECT_EQ(g.outfmt, &g.formats[1]);
  EXPECT_EQ(g.formats[0].ui, 0);
  EXPECT_EQ(g.formats[1].ui, 0);
  EXPECT_EQ(g.infmt_len, 0);
  EXPECT_EQ(g.infmt_start, DL_DATA_FMT_NONE);
  EXPECT_EQ(g.intz, -3);
  EXPECT_EQ(g.outtz, -3);
  EXPECT_EQ(g.data_length, nullptr);
  EXPECT_EQ(g.wildcards, nullptr);
  EXPECT_EQ(g.inpics, nullptr);
  EXPECT_EQ(g.outpics, nullptr);
  const dl_data_defaults_t* d = dl_data_get_defaults();
  EXPECT_EQ(g.century_threshold, d->century_threshold);
  EXPECT_EQ(g.use_threshold, d->use_threshold);
  EXPECT_EQ(g.date_pics, d->date_pics);
}

TEST(WorkingArea, FormatSpansFromTypeAndLength) {
  struct Case {
    int type, length, option;
    uint8_t byte;
    int start, len;
  } cases[] = {
      {300, 4, DL_DATA_OPT_INFMT, 0x0f, 1, 8},   {300, 1, DL_DATA_OPT_INFMT, 0x02, 2, 2},
      {400, 8, DL_DATA_OPT_OUTFMT, 0xff, 1, 16}, {300, 3, DL_DATA_OPT_INFMT, 0x00, 0, 0},
      {1008, 6, DL_DATA_OPT_INFMT, 0x0e, 2, 6},  {1199, 2, DL_DATA_OPT_OUTFMT, 0x30, 5, 4},
      {1199, 9, DL_DATA_OPT_OUTFMT, 0xf0, 5, 8}, {1099, 3, DL_DATA_OPT_INFMT, 0x07, 1, 6},
      {1299, 5, DL_DATA_OPT_INFMT, 0x1f, 1, 10}, {1204, 8, DL_DATA_OPT_INFMT, 0x3f, 1, 12},
      {1205, 4, DL_DATA_OPT_INFMT, 0x7f, 1, 14}, {100, 10, DL_DATA_OPT_INFMT, 0x00, 0, 0},
  };
  for (const Case& c : cases) {
    dl_data_globals_t g;
    dl_data_init_globals(&g);
    dl_data_get_fmt(c.type, c.length, c.option, &g);
    bool in = c.option == DL_DATA_OPT_INFMT;
    EXPECT_EQ((in ? g.infmt : g.outfmt)->ui, c.byte) << c.type << "/" << c.length;
    EXPECT_EQ(in ? g.infmt_start : g.outfmt_start, c.start) << c.type << "/" << c.length;
    EXPECT_EQ(in ? g.infmt_len : g.outfmt_len, c.len) << c.type << "/" << c.length;
  }
  // A format given by the caller is kept.
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.formats[1].ui = 0x0c;
  dl_data_get_fmt(1200, 22, DL_DATA_OPT_OUTFMT, &g);
  EXPECT_EQ(g.outfmt->ui, 0x0c);
  EXPECT_EQ(g.outfmt_start, DL_DATA_FMT_MM);
  EXPECT_EQ(g.outfmt_len, 4);
}

// Runs one check in a fresh process with the given environment: the data
// layer reads its settings once per process.
int run_with_env(const char* filter, std::vector<std::pair<std::string, std::string>> env) {
  pid_t pid = fork();
  if (pid == 0) {
    for (auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    setenv("DLDATA_TEST_CHILD", "1", 1);
    std::string f = std::string("--gtest_filter=") + filter;
    execl("/proc/self/exe", "dl_tests", f.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool in_child() { return std::getenv("DLDATA_TEST_CHILD") != nullptr; }

TEST(DataInitChild, ThresholdOf100IsIgnored) {
  if (!in_child()) GTEST_SKIP() << "runs in a child process";
  const dl_data_defaults_t* d = dl_data_get_defaults();
  EXPECT_EQ(d->century_threshold, 50);
  EXPECT_FALSE(d->use_threshold);
}

TEST(DataInitChild, ThresholdOf0Applies) {
  if (!in_child()) GTEST_SKIP() << "runs in a child process";
  const dl_data_defaults_t* d = dl_data_get_defaults();
  EXPECT_EQ(d->century_threshold, 0);
  EXPECT_TRUE(d->use_threshold);
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  EXPECT_TRUE(g.use_threshold);
  EXPECT_EQ(g.century_threshold, 0);
}

TEST(DataInitChild, OracleCenturyShowsTheCentury) {
  if (!in_child()) GTEST_SKIP() << "runs in a child process";
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  dl_data_get_fmt(1202, 7, DL_DATA_OPT_INFMT, &g);
  EXPECT_EQ(g.infmt_start, DL_DATA_FMT_CC);
  EXPECT_EQ(g.infmt_len, 8);
}

TEST(DataInitChild, OracleDefaultHasNoCentury) {
  if (!in_child()) GTEST_SKIP() << "runs in a child process";
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  dl_data_get_fmt(1202, 7, DL_DATA_OPT_INFMT, &g);
  EXPECT_EQ(g.infmt_start, DL_DATA_FMT_YY);
  EXPECT_EQ(g.infmt_len, 6);
}

TEST(DataInit, EnvironmentSettingsAreReadAtFirstUse) {
  if (in_child()) GTEST_SKIP();
  EXPECT_EQ(run_with_env("DataInitChild.ThresholdOf100IsIgnored",
                         {{"VORQUAL_CENTURY_THRESHOLD", "100"}}),
            0);
  EXPECT_EQ(run_with_env("DataInitChild.ThresholdOf0Applies",
                         {{"VORQUAL_CENTURY_THRESHOLD", "0"}}),
            0);
  EXPECT_EQ(run_with_env("DataInitChild.OracleCenturyShowsTheCentury",
                         {{"DL_ORACLE_YEAR_DISPLAY", "ccyy"}}),
            0);
  EXPECT_EQ(run_with_env("DataInitChild.OracleDefaultHasNoCentury",
                         {{"DL_ORACLE_YEAR_DISPLAY", "YY"}}),
            0);
}

TEST(DataInit, ConcurrentFirstCallsAgree) {
  std::vector<std::thread> threads;
  std::vector<int> thresholds(8, -1);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &thresholds] {
      dl_data_globals_t g;
      dl_data_init_globals(&g);
      thresholds[t] = g.century_threshold;
    });
  for (auto& th : threads) th.join();
  for (int v : thresholds) EXPECT_EQ(v, thresholds[0]);
}

// ---------------------------------------------------------------------------
// Reading numbers.

TEST(NumberReaders, IntegersInABase) {
  int i = 0;
  EXPECT_EQ(dl_data_strtoi("12", &i), 0);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(dl_data_strtoi("12 ", &i), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(dl_data_strtoi(" 12", &i), 0);
  EXPECT_EQ(dl_data_strtoi("2147483648", &i), DL_CONV_TOO_LARGE);
  EXPECT_EQ(i, 2147483647);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(dl_data_strtoi("-2147483649", &i), DL_CONV_TOO_LARGE);
  EXPECT_EQ(i, INT_MIN);
  EXPECT_EQ(dl_data_strtoi("", &i), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(dl_data_strtoi("1x", &i), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(dl_data_hex_strtoi("ff", &i), 0);
  EXPECT_EQ(i, 255);
  EXPECT_EQ(dl_data_oct_strtoi("17", &i), 0);
  EXPECT_EQ(i, 15);
  unsigned u = 0;
  EXPECT_EQ(dl_data_strtoui("4294967295", &u), 0);
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(dl_data_strtoui("-1", &u), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_base_strtoui("z", &u, 36), 0);
  EXPECT_EQ(u, 35u);
  int64_t l = 0;
  EXPECT_EQ(dl_data_strtoi64("-9223372036854775808", &l), 0);
  EXPECT_EQ(l, INT64_MIN);
  EXPECT_EQ(dl_data_strtoi64("9223372036854775808", &l), DL_CONV_TOO_LARGE);
  uint64_t ul = 0;
  EXPECT_EQ(dl_data_strtoui64("18446744073709551615", &ul), 0);
  EXPECT_EQ(ul, UINT64_MAX);
  EXPECT_EQ(dl_data_strtoui64("18446744073709551616", &ul), DL_CONV_TOO_LARGE);
}

TEST(NumberReaders, FloatsAndTheSpecialWords) {
  double d = 0;
  EXPECT_EQ(dl_data_strtod("1.5  ", &d), 0);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(dl_data_strtod("1.5x", &d), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(dl_data_strtod("", &d), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(dl_data_strtod("1e400", &d), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_strtod("-inf", &d), 0);
  EXPECT_TRUE(std::isinf(d) && d < 0);
  EXPECT_EQ(dl_data_strtod("1.#QNAN0", &d), 0);
  EXPECT_TRUE(std::isnan(d));
  EXPECT_EQ(dl_data_strtod("-1.#QNAN", &d), 0);
  EXPECT_TRUE(std::isnan(d) && !std::signbit(d));
  EXPECT_EQ(dl_data_strtod("-1.#IND", &d), 0);
  EXPECT_TRUE(std::isnan(d) && std::signbit(d));
  EXPECT_TRUE(dl_data_qvl_strtod("  nan(snan) ", &d));
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  EXPECT_EQ(bits, 0x7ff4000000000000ull);
  EXPECT_FALSE(dl_data_qvl_strtod("nanx", &d));
  EXPECT_FALSE(dl_data_qvl_strtod("1.5", &d));
  float f = 0;
  EXPECT_EQ(dl_data_strtof("0.25", &f), 0);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(dl_data_strtof("1e39", &f), DL_CONV_TOO_LARGE);
}

TEST(NumberWriters, IntegerInABase) {
  char s[80];
  struct Case {
    int64_t v;
    int base;
    const char* text;
  } cases[] = {{255, 16, "FF"}, {10, 16, "A"}, {0, 10, "0"}, {-5, 2, "-101"}, {35, 36, "Z"},
               {INT64_MIN, 10, "-9223372036854775808"}, {INT64_MAX, 16, "7FFFFFFFFFFFFFFF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(dl_data_base_i64tostr(c.v, s, sizeof s, c.base), 0);
    EXPECT_STREQ(s, c.text);
  }
  EXPECT_EQ(dl_data_base_i64tostr(12345, s, 5, 10), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_base_i64tostr(12345, s, 6, 10), 0);
  EXPECT_EQ(dl_data_base_i64tostr(-1, s, 2, 10), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_base_i64tostr(1, s, 10, 1), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_data_base_i64tostr(1, s, 10, 37), DL_CONV_BAD_LENGTH);
}

struct Written {
  int rc;
  std::string text;
};

Written int_text(int64_t v, int cls, int size, int to_size, uint32_t o) {
  char out[DL_DATA_NUMBER_TEXT_SIZE] = {};
  int32_t f = -1;
  int rc = dl_data_int_size_sprint(&v, cls, size, out, to_size, static_cast<int32_t>(o), &f);
  if (rc == 0) {
    EXPECT_EQ(f, static_cast<int32_t>(std::strlen(out)));
  }
  return {rc, rc == 0 ? std::string(out) : std::string()};
}

TEST(NumberWriters, IntegersNeedRoomForTheirWidestValueUnlessVALUE) {
  EXPECT_EQ(int_text(-42, 300, 4, 10, 0).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(int_text(-42, 300, 4, 11, 0).text, "-42");
  EXPECT_EQ(int_text(-42, 300, 4, 11, DL_DATA_OPT_PAREN).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(int_text(-42, 300, 4, 10, DL_DATA_OPT_VALUE).text, "-42");
  EXPECT_EQ(int_text(-42, 300, 4, 3, DL_DATA_OPT_VALUE | DL_DATA_OPT_PAREN).rc,
            DL_CONV_TOO_LARGE);
  EXPECT_EQ(int_text(-42, 300, 4, 4, DL_DATA_OPT_VALUE | DL_DATA_OPT_PAREN).text, "-42");
  EXPECT_EQ(int_text(255, 400, 1, 2, 0).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(int_text(255, 400, 1, 3, 0).text, "255");
  EXPECT_EQ(int_text(-1, 301, 1, 4, 0).text, "-1");   // sign-extended
  EXPECT_EQ(int_text(-1, 400, 2, 5, 0).text, "65535");
  EXPECT_EQ(int_text(INT64_MIN, 300, 8, 20, 0).text, "-9223372036854775808");
  EXPECT_EQ(int_text(-1, 403, 8, 20, 0).text, "18446744073709551615");
  EXPECT_EQ(int_text(1, 500, 4, 20, 0).rc, DL_CONV_NOT_SUPPORTED);
  EXPECT_EQ(int_text(1, 300, 3, 20, 0).rc, DL_CONV_BAD_LENGTH);
}

Written float_text(double v, int to_size, uint32_t o, int size = 8) {
  char out[DL_DATA_NUMBER_TEXT_SIZE] = {};
  int32_t f = -1;
  int rc;
  if (size == 4) {
    float fv = static_cast<float>(v);
    rc = dl_data_float_size_sprint(&fv, 4, out, to_size, static_cast<int32_t>(o), &f);
  } else {
    rc = dl_data_float_size_sprint(&v, size, out, to_size, static_cast<int32_t>(o), &f);
  }
  if (rc == 0) {
    EXPECT_EQ(f, static_cast<int32_t>(std::strlen(out)));
  }
  return {rc, rc == 0 ? std::string(out) : std::string()};
}

TEST(NumberWriters, FloatsInFixedOrExponentForm) {
  struct Case {
    double v;
    int to_size;
    uint32_t o;
    int rc;
    const char* text;
  } cases[] = {
      {123456789.0, 12, 0, 0, "1.234568e+08"},
      {123456789.0, 10, 0, DL_CONV_TOO_LARGE, ""},
      {123456789.0, 10, DL_DATA_OPT_TRUN, 0, "1.2346e+08"},
      {123456789.0, 15, DL_DATA_OPT_NOEXP, DL_CONV_TOO_LARGE, ""},
      {123456789.0, 17, DL_DATA_OPT_NOEXP, 0, "123456789.000000"},
      {3.14159, 10, 0, 0, "3.141590"},
      {-3.5, 10, 0, 0, "-3.500000"},
      {0.0015, 20, 0, 0, "0.001500"},
      {0.0, 8, 0, 0, "0.000000"},
      {1e300, 20, 0, 0, "1.000000e+300"},
      {1.5e-9, 20, DL_DATA_OPT_NOEXP, DL_CONV_TOO_LARGE, ""},
      {1.5e-3, 20, DL_DATA_OPT_EXACT, 0, "0.0015"},
      {0.1, 20, DL_DATA_OPT_EXACT, 0, "0.1"},
      {100.0, 20, DL_DATA_OPT_EXACT, 0, "100"},
      {1.0, 20, DL_DATA_OPT_EXACT, 0, "1"},
      {1.234e2, 20, DL_DATA_OPT_EXACT, 0, "123.4"},
      {1.2e5, 20, DL_DATA_OPT_EXACT, 0, "120000"},
      {1.2345678901234e-30, 20, DL_DATA_OPT_EXACT, 0, "1.2345678901234e-30"},
      {1.2345678901234e-30, 10, DL_DATA_OPT_EXACT, DL_CONV_TOO_LARGE, ""},
      {1.2345678901234e-30, 10, DL_DATA_OPT_EXACT | DL_DATA_OPT_TRUN, 0, "1.2e-30"},
  };
  for (const Case& c : cases) {
    Written w = float_text(c.v, c.to_size, c.o);
    EXPECT_EQ(w.rc, c.rc) << c.v << " width " << c.to_size;
    EXPECT_EQ(w.text, c.text) << c.v << " width " << c.to_size;
  }
}

TEST(NumberWriters, SmallFloatsKeepTheirDigitsInsteadOfPrintingZero) {
  for (double v : {1.5e-9, -2.25e-7, 3e-12}) {
    Written w = float_text(v, 20, 0);
    ASSERT_EQ(w.rc, 0) << v;
    EXPECT_NE(w.text.find('e'), std::string::npos) << w.text;
    EXPECT_DOUBLE_EQ(std::strtod(w.text.c_str(), nullptr), v) << w.text;
  }
}

TEST(NumberWriters, FourByteFloatsInfinityAndBadSizes) {
  EXPECT_EQ(float_text(0.25, 10, 0, 4).text, "0.250000");
  EXPECT_EQ(float_text(0.1, 20, DL_DATA_OPT_EXACT, 4).text, "0.1");
  EXPECT_EQ(float_text(HUGE_VAL, 10, 0).text, "inf");
  EXPECT_EQ(float_text(HUGE_VAL, 2, 0).rc, DL_CONV_TOO_LARGE);
  EXPECT_EQ(float_text(1.0, 10, 0, 6).rc, DL_CONV_BAD_LENGTH);
}

// ---------------------------------------------------------------------------
// Conversion steps.

TEST(ConversionSteps, TargetSize) {
  EXPECT_EQ(dl_data_target_size(5, 5, 0), 0);
  EXPECT_EQ(dl_data_target_size(6, 5, 0), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_target_size(6, 5, DL_DATA_OPT_TRUN), 0);
}

struct Placed {
  std::string bytes;
  uint32_t data_length;
};

Placed place_text(const std::string& in, int to_size, uint32_t o, int to_type) {
  std::string out(static_cast<size_t>(to_size), 'x');
  uint32_t n = 99;
  EXPECT_EQ(dl_data_format_character(in.data(), static_cast<int32_t>(in.size()), &out[0], to_size,
                                     static_cast<int32_t>(o), to_type, &n),
            0);
  return {out, n};
}

TEST(ConversionSteps, PlacingTexts) {
  Placed p = place_text("  ab", 5, DL_DATA_OPT_LJ, DL_DT_CHARACTER);
  EXPECT_EQ(p.bytes, "ab   ");
  EXPECT_EQ(p.data_length, 2u);
  p = place_text("  ab", 5, DL_DATA_OPT_RJ, DL_DT_CHARACTER);
  EXPECT_EQ(p.bytes, "   ab");
  EXPECT_EQ(p.data_length, 5u);
  p = place_text("  ab", 5, 0, DL_DT_CHARACTER);
  EXPECT_EQ(p.bytes, "  ab ");
  EXPECT_EQ(p.data_length, 4u);
  p = place_text("ab", 5, DL_DATA_OPT_UPS, DL_DT_STRING);
  EXPECT_EQ(p.bytes, std::string("AB\0xx", 5));
  EXPECT_EQ(p.data_length, 2u);
  p = place_text("AbCdEf", 4, DL_DATA_OPT_DNS, DL_DT_VARCHAR);
  EXPECT_EQ(p.bytes, "abcd");
  EXPECT_EQ(p.data_length, 4u);
  p = place_text("ab", 4, 0, DL_DT_VARCHAR);
  EXPECT_EQ(p.bytes, "abxx");
  EXPECT_EQ(p.data_length, 2u);
}

Placed place_number(const std::string& in, int to_size, uint32_t o, int to_type) {
  std::string out(static_cast<size_t>(to_size), 'x');
  uint32_t n = 99;
  std::string text = in;
  EXPECT_EQ(dl_data_format_number(&text[0], static_cast<int32_t>(text.size()), &out[0], to_size,
                                  static_cast<int32_t>(o), to_type, &n),
            0);
  return {out, n};
}

TEST(ConversionSteps, PlacingNumbers) {
  struct Case {
    uint32_t o;
    const char* bytes;
    uint32_t data_length;
  } cases[] = {
      {0, "   -42", 6},
      {DL_DATA_OPT_ZF, "-00042", 6},
      {DL_DATA_OPT_PAREN, "  (42)", 6},
      {DL_DATA_OPT_ZF | DL_DATA_OPT_PAREN, "(0042)", 6},
      {DL_DATA_OPT_LJ, "-42   ", 3},
      {DL_DATA_OPT_LJ | DL_DATA_OPT_PAREN, "(42)  ", 4},
  };
  for (const Case& c : cases) {
    Placed p = place_number("-42", 6, c.o, DL_DT_CHARACTER);
    EXPECT_EQ(p.bytes, c.bytes) << c.o;
    EXPECT_EQ(p.data_length, c.data_length) << c.o;
  }
  Placed p = place_number("0", 4, DL_DATA_OPT_BWZ, DL_DT_VARCHAR);
  EXPECT_EQ(p.bytes, "    ");
  EXPECT_EQ(p.data_length, 4u);
  p = place_number("7", 4, DL_DATA_OPT_LJ, DL_DT_STRING);
  EXPECT_EQ(p.bytes, std::string("7\0xx", 4));
  EXPECT_EQ(p.data_length, 1u);
}

TEST(ConversionSteps, BlankWhenZeroLeavesFractionsAlone) {
  EXPECT_EQ(place_number("0.5", 5, DL_DATA_OPT_BWZ, DL_DT_CHARACTER).bytes, "  0.5");
  EXPECT_EQ(place_number("0.000", 5, DL_DATA_OPT_BWZ, DL_DT_CHARACTER).bytes, "     ");
}

TEST(ConversionSteps, PlacingNeverWritesOutsideTheTarget) {
  // A text longer than the target: the neighbouring guard bytes stay.
  std::string buf = "[....]";
  uint32_t n = 0;
  char text[] = "-1234567";
  dl_data_format_number(text, 8, &buf[1], 4, DL_DATA_OPT_PAREN, DL_DT_CHARACTER, &n);
  EXPECT_EQ(buf.front(), '[');
  EXPECT_EQ(buf.back(), ']');
  dl_data_format_number(text, 8, &buf[1], 4, DL_DATA_OPT_LJ | DL_DATA_OPT_PAREN, DL_DT_CHARACTER,
                        &n);
  EXPECT_EQ(buf.front(), '[');
  EXPECT_EQ(buf.back(), ']');
  EXPECT_LE(n, 4u);
}

TEST(ConversionSteps, OverflowFill) {
  char buf[5] = "abcd";
  int err = 0;
  uint32_t n = 0;
  EXPECT_EQ(dl_data_overflow_fill(buf, 4, &err, &n), DL_CONV_OVERFLOW_FILLED);
  EXPECT_EQ(std::string(buf, 4), "####");
  EXPECT_EQ(err, DL_CONV_OVERFLOW_FILLED);
  EXPECT_EQ(n, 4u);
}

template <typename T>
int itoi(T v, int from_type, void* to, int to_type, int to_size) {
  return dl_data_itoi(&v, from_type, sizeof v, to, to_type, to_size);
}

TEST(ConversionSteps, RangeCheckedMoves) {
  dl_data_t out;
  EXPECT_EQ(itoi(-0.5, DL_DT_FLOAT, &out, DL_DT_UNSIGNED_INTEGER, 4), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(itoi(-0.5, DL_DT_FLOAT, &out, DL_DT_INTEGER, 4), 0);
  EXPECT_EQ(out.i, 0);
  EXPECT_EQ(itoi(255.0, DL_DT_FLOAT, &out, DL_DT_UNSIGNED_INTEGER, 1), 0);
  EXPECT_EQ(out.ubyte, 255);
  EXPECT_EQ(itoi(255.5, DL_DT_FLOAT, &out, DL_DT_UNSIGNED_INTEGER, 1), DL_CONV_TOO_LARGE);
  uint64_t big = uint64_t{1} << 63;
  EXPECT_EQ(itoi(big, DL_DT_UNSIGNED_INTEGER, &out, DL_DT_INTEGER, 8), DL_CONV_TOO_LARGE);
  EXPECT_EQ(itoi(big, DL_DT_UNSIGNED_INTEGER, &out, DL_DT_FLOAT, 4), 0);
  EXPECT_NEAR(out.f, 9.22e18, 1e16);
  EXPECT_EQ(itoi(9.3e18, DL_DT_FLOAT, &out, DL_DT_UNSIGNED_INTEGER, 8), 0);
  EXPECT_EQ(out.uli, 9300000000000000000ull);
  EXPECT_EQ(itoi(int16_t{-300}, DL_DT_SMALLINT, &out, DL_DT_INTEGER, 1), DL_CONV_TOO_LARGE);
  EXPECT_EQ(itoi(int16_t{-100}, DL_DT_SMALLINT, &out, DL_DT_INTEGER, 1), 0);
  EXPECT_EQ(out.byte, -100);
  EXPECT_EQ(itoi(int32_t{-1}, DL_DT_INTEGER, &out, DL_DT_FLATFILE_ROWID, 4), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(itoi(int32_t{7}, DL_DT_INTEGER, &out, DL_DT_FLATFILE_ROWID, 4), 0);
  EXPECT_EQ(out.ui, 7u);
  EXPECT_EQ(itoi(1e39, DL_DT_FLOAT, &out, DL_DT_FLOAT, 4), DL_CONV_TOO_LARGE);
  EXPECT_EQ(itoi(NAN, DL_DT_FLOAT, &out, DL_DT_INTEGER, 4), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(itoi(int32_t{1}, DL_DT_BOOLEAN, &out, DL_DT_INTEGER, 4), DL_CONV_NOT_SUPPORTED);
  EXPECT_EQ(itoi(int32_t{1}, DL_DT_INTEGER, &out, DL_DT_INTEGER, 3), DL_CONV_BAD_LENGTH);
  // A target of another type is refused, not reported as done.
  EXPECT_EQ(itoi(int32_t{1}, DL_DT_INTEGER, &out, DL_DT_CHARACTER, 4), DL_CONV_NOT_SUPPORTED);
}

TEST(ConversionSteps, FitTests) {
  int64_t v = -1;
  EXPECT_EQ(dl_data_int_int_size(&v, DL_DT_INTEGER, 8, DL_DT_UNSIGNED_INTEGER, 8),
            DL_CONV_TOO_LARGE);
  uint16_t u = 65535;
  EXPECT_EQ(dl_data_int_int_size(&u, DL_DT_UNSIGNED_INTEGER, 2, DL_DT_INTEGER, 2),
            DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_int_int_size(&u, DL_DT_UNSIGNED_INTEGER, 2, DL_DT_INTEGER, 4), 0);
  EXPECT_EQ(dl_data_int_int_size(&u, DL_DT_UNSIGNED_INTEGER, 3, DL_DT_INTEGER, 4),
            DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_data_float_int_size(127.5, DL_DT_INTEGER, 1), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_float_int_size(127.0, DL_DT_INTEGER, 1), 0);
  EXPECT_EQ(dl_data_float_int_size(-128.0, DL_DT_INTEGER, 1), 0);
  EXPECT_EQ(dl_data_float_int_size(9223372036854775808.0, DL_DT_INTEGER, 8), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_float_int_size(INFINITY, DL_DT_INTEGER, 8), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(dl_data_float_int_size(1.0, DL_DT_INTEGER, 5), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_data_float_size(1e300, 8), 0);
  EXPECT_EQ(dl_data_float_size(1e39, 4), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_float_size(1e-39, 4), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_float_size(0.0, 4), 0);
  EXPECT_EQ(dl_data_float_size(NAN, 4), 0);
  EXPECT_EQ(dl_data_float_size(-INFINITY, 4), 0);
  EXPECT_EQ(dl_data_float_size(1.0, 2), DL_CONV_BAD_LENGTH);
}

TEST(ConversionSteps, ReadingNormalisedNumberTexts) {
  dl_data_t out;
  char neg[] = "-12", big[] = "4294967296", real[] = "2.5", bad[] = "1x";
  EXPECT_EQ(dl_data_atoi(neg, 300, &out, DL_DT_INTEGER, 2), 0);
  EXPECT_EQ(out.s, -12);
  EXPECT_EQ(dl_data_atoi(big, 400, &out, DL_DT_UNSIGNED_INTEGER, 4), DL_CONV_TOO_LARGE);
  EXPECT_EQ(dl_data_atoi(real, 600, &out, DL_DT_FLOAT, 8), 0);
  EXPECT_EQ(out.d, 2.5);
  EXPECT_EQ(dl_data_atoi(real, 600, &out, DL_DT_INTEGER, 4), 0);
  EXPECT_EQ(out.i, 2);
  EXPECT_EQ(dl_data_atoi(bad, 300, &out, DL_DT_INTEGER, 4), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(dl_data_atoi(real, 500, &out, DL_DT_INTEGER, 4), DL_CONV_NOT_SUPPORTED);
}

TEST(ConversionSteps, BooleanWords) {
  struct Case {
    const char* text;
    int rc;
    bool value;
  } cases[] = {
      {"t", 0, true},     {"Y", 0, true},      {"f", 0, false},   {"N", 0, false},
      {"no", 0, false},   {"YES", 0, true},    {"True", 0, true}, {"FALSE", 0, false},
      {"yes ", -1020, 0}, {"1", -1020, 0},     {"", -1020, 0},    {"nope", -1020, 0},
      {"TRUEX", -1020, 0},
  };
  for (const Case& c : cases) {
    bool v = !c.value;
    EXPECT_EQ(dl_data_parse_boolean(c.text, static_cast<int32_t>(std::strlen(c.text)), &v), c.rc)
        << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ConversionSteps, NationalText) {
  char wide[8];
  char in[] = "abc";
  EXPECT_EQ(dl_data_unicode_convert(in, 3, wide, 6, DL_DATA_DIR_FROM_TEXT), 0);
  EXPECT_EQ(std::string(wide, 6), std::string("a\0b\0c\0", 6));
  EXPECT_EQ(dl_data_unicode_convert(in, 3, wide, 5, DL_DATA_DIR_FROM_TEXT), DL_CONV_TOO_LARGE);
  char narrow[4] = "zzz";
  EXPECT_EQ(dl_data_unicode_convert(wide, 5, narrow, 2, DL_DATA_DIR_TO_TEXT), 0);
  EXPECT_EQ(std::string(narrow, 2), "ab");  // 2 units; the odd byte is ignored
  EXPECT_EQ(dl_data_unicode_convert(wide, 6, narrow, 2, DL_DATA_DIR_TO_TEXT), DL_CONV_TOO_LARGE);
  char high[] = {'a', 0, 'b', 1};
  EXPECT_EQ(dl_data_unicode_convert(high, 4, narrow, 2, DL_DATA_DIR_TO_TEXT),
            DL_CONV_BAD_CHARACTER);
  EXPECT_EQ(narrow[0], 'a');
  EXPECT_EQ(dl_data_unicode_convert(in, 3, wide, 6, 13), DL_CONV_BAD_OPTION);
  char ns[] = {'a', 0, 0, 'x', 'b', 0};
  EXPECT_EQ(dl_data_unicode_strlen(ns), 2);
}

TEST(ConversionSteps, Coordinates) {
  double v = -1.5;
  EXPECT_EQ(dl_data_qvl_coordinate_convert(&v, DL_DATA_DIR_WRITE), -15000000.5);
  EXPECT_EQ(static_cast<int32_t>(v), -15000000);
  v = 0.25;
  EXPECT_EQ(dl_data_qvl_coordinate_convert(&v, DL_DATA_DIR_WRITE), 2500000.5);
  v = 123456789;
  EXPECT_DOUBLE_EQ(dl_data_qvl_coordinate_convert(&v, DL_DATA_DIR_READ), 12.3456789);
  v = 7;
  EXPECT_EQ(dl_data_qvl_coordinate_convert(&v, 12), 7);
}

// ---------------------------------------------------------------------------
// Byte order.

TEST(ByteOrder, FlipReversesBytesInPlaceOrCopied) {
  alignas(8) unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  alignas(8) unsigned char b[9] = {};
  dl_data_flip(a, b, 4);
  EXPECT_EQ(std::memcmp(b, "\x04\x03\x02\x01", 4), 0);
  dl_data_flip(a, a, 4);
  EXPECT_EQ(std::memcmp(a, "\x04\x03\x02\x01\x05", 5), 0);
  dl_data_flip(a, b + 1, 8);  // unaligned target
  EXPECT_EQ(std::memcmp(b + 1, "\x08\x07\x06\x05\x01\x02\x03\x04", 8), 0);
  unsigned char c[3] = {1, 2, 3};
  dl_data_flip(c, c, 3);
  EXPECT_EQ(std::memcmp(c, "\x03\x02\x01", 3), 0);
  unsigned char one = 9, copy = 0;
  dl_data_flip(&one, &copy, 1);
  EXPECT_EQ(copy, 9);
  dl_data_flip(c, c, 0);
  EXPECT_EQ(std::memcmp(c, "\x03\x02\x01", 3), 0);
}

TEST(ByteOrder, TypedFlipReversesEachNumericPart) {
  dl_data_odbc_date_t d = {2004, 1, 15}, f;
  EXPECT_EQ(dl_data_datatype_flip(&d, DL_DT_ODBC_DATE, 6, &f), 1);
  EXPECT_EQ(f.year, static_cast<int16_t>(__builtin_bswap16(2004)));
  EXPECT_EQ(f.month, 0x0100);
  EXPECT_EQ(f.day, 0x0f00);
  char text[4] = "abc", out[4] = {};
  EXPECT_EQ(dl_data_datatype_flip(text, DL_DT_CHARACTER, 3, out), 0);
  EXPECT_EQ(std::string(out, 3), "abc");
  unsigned char vv[7] = {3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(dl_data_datatype_flip(vv, DL_DT_QVL_VARCHAR, 7, vv), 1);
  EXPECT_EQ(std::memcmp(vv, "\0\0\0\x03" "abc", 7), 0);
  dl_data_ora_rowid_t r = {0x01020304, 0x0506, 7, 0x08090a0b, 0x0c0d}, rf;
  EXPECT_EQ(dl_data_datatype_flip(&r, DL_DT_ORACLE_ROWID, 16, &rf), 1);
  EXPECT_EQ(rf.ridobj, 0x04030201u);
  EXPECT_EQ(rf.file, 0x0605);
  EXPECT_EQ(rf.filler, 7);
  EXPECT_EQ(rf.block, 0x0b0a0908u);
  EXPECT_EQ(rf.row, 0x0d0c);
  dl_data_odbc_datetime_t dt = {1, 2, 3, 4, 5, 6, 0x01020304}, dtf;
  EXPECT_EQ(dl_data_datatype_flip(&dt, DL_DT_ODBC_DATETIME, 16, &dtf), 1);
  EXPECT_EQ(dtf.second, 0x0600);
  EXPECT_EQ(dtf.fraction, 0x04030201u);
}

TEST(ByteOrder, TypedFlipTwiceRestoresEveryType) {
  for (int code : kAllCodes) {
    int length = dl_datatype_default_length(code);
    if (length <= 0 || length > 64) length = 8;
    if (dl_data_validate_length(code, length) != 0) continue;
    unsigned char v[64], w[64];
    for (int i = 0; i < length; ++i) v[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memcpy(w, v, static_cast<size_t>(length));
    dl_data_datatype_flip(w, code, length, w);
    dl_data_datatype_flip(w, code, length, w);
    EXPECT_EQ(std::memcmp(v, w, static_cast<size_t>(length)), 0) << code;
  }
}

// ---------------------------------------------------------------------------
// Row identifiers.

TEST(RowIds, OracleRowidTextAndBack) {
  dl_data_ora_rowid_t r = {1, 1, 0, 1, 0};
  char text[19];
  int32_t n = 0;
  EXPECT_EQ(dl_data_oracle_rowid_convert(&r, text, &n, DL_DATA_DIR_TO_TEXT), 0);
  EXPECT_STREQ(text, "AAAAABAABAAAAABAAA");
  EXPECT_EQ(n, 18);
  dl_data_ora_rowid_t back;
  std::memset(&back, 0x77, sizeof back);
  EXPECT_EQ(dl_data_oracle_rowid_convert(&back, text, &n, DL_DATA_DIR_FROM_TEXT), 0);
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
  dl_data_ora_rowid_t extreme = {0xffffffffu, 0xffff, 0, 0x80000001u, -1}, e2{};
  EXPECT_EQ(dl_data_oracle_rowid_convert(&extreme, text, &n, DL_DATA_DIR_TO_TEXT), 0);
  EXPECT_EQ(dl_data_oracle_rowid_convert(&e2, text, &n, DL_DATA_DIR_FROM_TEXT), 0);
  EXPECT_EQ(e2.ridobj, extreme.ridobj);
  EXPECT_EQ(e2.file, extreme.file);
  EXPECT_EQ(e2.block, extreme.block);
  EXPECT_EQ(e2.row, extreme.row);
}

TEST(RowIds, OracleRowidTextChecks) {
  dl_data_ora_rowid_t r;
  auto read = [&r](const std::string& t) {
    int32_t n = static_cast<int32_t>(t.size());
    std::string copy = t;
    return dl_data_oracle_rowid_convert(&r, &copy[0], &n, DL_DATA_DIR_FROM_TEXT);
  };
  EXPECT_EQ(read("AAAAABAABAAAAABAAA  "), 0);
  EXPECT_EQ(read("  AAAAABAABAAAAABAAA"), 0);
  EXPECT_EQ(read(std::string("AAAAABAABAAAAABAAA\0\0", 20)), 0);
  EXPECT_EQ(read("AAAAABAAB-AAAABAAA"), DL_CONV_BAD_CHARACTER);
  EXPECT_EQ(read("AAAAABAAB~AAAABAAA"), DL_CONV_BAD_CHARACTER);
  EXPECT_EQ(read("AAAAABAABAAAAABAA"), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(read("    "), DL_CONV_BAD_LENGTH);
  char text[19] = {};
  int32_t n = 18;
  EXPECT_EQ(dl_data_oracle_rowid_convert(&r, text, &n, 13), DL_CONV_BAD_OPTION);
  EXPECT_EQ(dl_data_oracle_rowid_convert(nullptr, text, &n, 12), DL_CONV_NULL_POINTER);
}

TEST(RowIds, RmsRowidTextAndBack) {
  dl_data_rms_rowid_t r = {};
  auto read = [&r](const char* t) {
    int32_t n = static_cast<int32_t>(std::strlen(t));
    return dl_data_rms_rowid_convert(&r, const_cast<char*>(t), &n, DL_DATA_DIR_FROM_TEXT);
  };
  EXPECT_EQ(read("123 45"), 0);
  EXPECT_EQ(r.vbn, 123u);
  EXPECT_EQ(r.id, 45);
  EXPECT_EQ(read("123 70000"), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(read("4294967296 1"), DL_CONV_BAD_NUMBER);
  EXPECT_EQ(read("77"), 0);
  EXPECT_EQ(r.id, 0);
  EXPECT_EQ(read("abc"), DL_CONV_BAD_NUMBER);
  char text[17];
  int32_t n = 0;
  dl_data_rms_rowid_t w = {123, 45};
  EXPECT_EQ(dl_data_rms_rowid_convert(&w, text, &n, DL_DATA_DIR_TO_TEXT), 0);
  EXPECT_STREQ(text, "123 45");
  EXPECT_EQ(n, 6);
  w = {4294967295u, 65535};
  EXPECT_EQ(dl_data_rms_rowid_convert(&w, text, &n, DL_DATA_DIR_TO_TEXT), 0);
  EXPECT_STREQ(text, "4294967295 65535");
  EXPECT_EQ(n, 16);
  EXPECT_EQ(dl_data_rms_rowid_convert(&w, text, &n, 21), DL_CONV_BAD_OPTION);
}

TEST(RowIds, CompressingKeepsTheFourFields) {
  dl_data_ora_rowid_t full = {11, 22, 99, 33, 44};
  dl_data_comp_ora_rowid_t comp;
  EXPECT_EQ(dl_data_compress_ora_rowid(&full, &comp), 0);
  EXPECT_EQ(comp.ridobj, 11u);
  EXPECT_EQ(comp.block, 33u);
  EXPECT_EQ(comp.file, 22);
  EXPECT_EQ(comp.row, 44);
  dl_data_ora_rowid_t back;
  std::memset(&back, 0x55, sizeof back);
  EXPECT_EQ(dl_data_uncompress_ora_rowid(&back, &comp), 0);
  EXPECT_EQ(back.ridobj, 11u);
  EXPECT_EQ(back.file, 22);
  EXPECT_EQ(back.filler, 0);
  EXPECT_EQ(back.block, 33u);
  EXPECT_EQ(back.row, 44);
  // In place: one buffer holds the full record, then the compressed one.
  alignas(8) unsigned char same[16];
  std::memcpy(same, &full, sizeof full);
  EXPECT_EQ(dl_data_compress_ora_rowid(same, same), 0);
  EXPECT_EQ(dl_data_uncompress_ora_rowid(same, same), 0);
  std::memcpy(&back, same, sizeof back);
  EXPECT_EQ(back.ridobj, 11u);
  EXPECT_EQ(back.block, 33u);
  EXPECT_EQ(back.file, 22);
  EXPECT_EQ(back.row, 44);
  EXPECT_EQ(back.filler, 0);
}

}  // namespace
