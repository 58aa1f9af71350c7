// Data type classes and alignment, the number normaliser, pseudo-NULL values
// and the conversion between texts and numbers.

#include "dldata.h"

#include <cmath>
#include <cstdint>
#include <cstring>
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
      {1e-100, 8, 0, 0, "0.000000"},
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

TEST(ConvertChecks, PairsNotConvertedYetAreRefusedNotFaked) {
  struct Case {
    int ftype, fsize, ttype, tsize;
  } cases[] = {
      {DL_DT_CHARACTER, 10, DL_DT_ANSI_DATE, 10}, {DL_DT_ANSI_DATE, 10, DL_DT_CHARACTER, 10},
      {DL_DT_BOOLEAN, 1, DL_DT_INTEGER, 1},      {DL_DT_INTEGER, 1, DL_DT_BOOLEAN, 1},
      {DL_DT_CHARACTER, 4, DL_DT_VARCHAR, 4},    {DL_DT_NATIONAL_CHARACTER, 4, DL_DT_CHARACTER, 4},
      {DL_DT_MIXED, 2, DL_DT_CHARACTER, 4},      {DL_DT_INTEGER, 4, DL_DT_BLOB, 4},
      {DL_DT_CHARACTER, 4, DL_DT_QVL_LATITUDE, 4},
  };
  char in[16] = "1234567890";
  for (const Case& c : cases) {
    Result r = convert(in, c.ftype, c.fsize, c.ttype, c.tsize);
    EXPECT_EQ(r.rc, DL_CONV_NOT_SUPPORTED) << c.ftype << " to " << c.ttype;
  }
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

}  // namespace
