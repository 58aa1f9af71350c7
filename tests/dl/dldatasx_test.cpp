// Type syntax, lengths, pseudo-NULL values, high values and padding.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dldata.h"
#include "dldatadt.h"

namespace {

std::string syntax(int type, int length) {
  char buf[64];
  return dl_data_syntax_string(type, length, buf);
}

TEST(TypeSyntax, WritesNamesAndLengths) {
  EXPECT_EQ(syntax(DL_DT_CLOB, 65536), "CLOB(64KB)");
  EXPECT_EQ(syntax(DL_DT_CLOB, 3000000), "CLOB(3M)");
  EXPECT_EQ(syntax(DL_DT_INTEGER, 4), "INTEGER");
  EXPECT_EQ(syntax(DL_DT_INTEGER, 2), "SMALLINT");
  EXPECT_EQ(syntax(DL_DT_CHARACTER, 10), "CHARACTER(10)");
  EXPECT_EQ(syntax(DL_DT_NATIONAL_CHARACTER, 20), "NATIONAL CHARACTER(10)");
  EXPECT_EQ(syntax(DL_DT_QVL_DATE, 3), "VORQUAL DATE(6)");
  EXPECT_EQ(syntax(DL_DT_QVL_DATE, 4), "VORQUAL DATE");
  EXPECT_EQ(syntax(DL_DT_INTEGER, 3), "INVALID(300/3)");
  char buf[64];
  EXPECT_STREQ(dl_data_syntax_abbr(DL_DT_CLOB, 2097152, buf), "CLOB(2MB)");
  EXPECT_STREQ(dl_data_syntax_proper(DL_DT_NATIONAL_VARCHAR, 20, buf), "National Varchar(10)");
}

struct SyntaxCase {
  const char* type_text;
  const char* length_text;
  int default_length;
  int rc, type, length;
};

TEST(TypeSyntax, ReadsTypeSyntax) {
  const SyntaxCase cases[] = {
      {"CLOB(64KB)", "", 0, 0, DL_DT_CLOB, 65536},
      {"VARCHAR(10)", "", 0, 0, DL_DT_VARCHAR, 10},
      {"NATIONAL CHARACTER(5)", "", 0, 0, DL_DT_NATIONAL_CHARACTER, 10},
      {"STRING(20)", "", 0, 0, DL_DT_STRING, 21},
      {"TINYINT", "", 0, 0, DL_DT_INTEGER, 1},
      {"DOUBLE", "", 0, 0, DL_DT_FLOAT, 8},
      {"INTEGER(2)", "", 0, 0, DL_DT_INTEGER, 2},
      {"SMALLINT", "", 0, 0, DL_DT_INTEGER, 2},
      {"VORQUAL DATE(8)", "", 0, 0, DL_DT_QVL_DATE, 4},
  };
  for (const SyntaxCase& c : cases) {
    SCOPED_TRACE(c.type_text);
    int type = -1, length = -1;
    EXPECT_EQ(dl_data_syntax_values(c.type_text, c.length_text, &type, &length, c.default_length),
              c.rc);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(length, c.length);
  }
}

TEST(TypeSyntax, RefusesBadSyntax) {
  const SyntaxCase cases[] = {
      {"VARCHAR(10", "", 0, DL_CONV_BAD_LENGTH, 0, 0},
      {"VARCHAR (10)", "", 0, DL_CONV_NOT_SUPPORTED, 0, 0},
      {"NUMBER", "", 0, DL_CONV_NOT_SUPPORTED, 0, 0},
      {"SMALLINT(2)", "", 0, DL_CONV_BAD_LENGTH, 0, 0},
      {"CHARACTER", "", -1, DL_CONV_BAD_LENGTH, 0, 0},
      {"VARCHAR(10)", "10", 0, DL_CONV_BAD_LENGTH, 0, 0},
      {"", "", 0, DL_CONV_NOT_SUPPORTED, 0, 0},
      {"VARCHAR", "10KB", 0, DL_CONV_BAD_LENGTH, DL_DT_VARCHAR, 10240},
  };
  for (const SyntaxCase& c : cases) {
    SCOPED_TRACE(c.type_text);
    int type = -1, length = -1;
    EXPECT_EQ(dl_data_syntax_values(c.type_text, c.length_text, &type, &length, c.default_length),
              c.rc);
    if (c.type) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(length, c.length);
    }
  }
}

TEST(TypeSyntax, LengthTexts) {
  int length = 0;
  EXPECT_EQ(dl_data_length_value("  12 kb ", &length), 0);
  EXPECT_EQ(length, 12288);
  EXPECT_EQ(dl_data_length_value("MB", &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(dl_data_length_value("12X", &length), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_data_length_value("", &length), DL_CONV_BAD_LENGTH);
  char buf[32];
  EXPECT_STREQ(dl_data_length_string(0, buf), "0");
  EXPECT_STREQ(dl_data_length_string(2048, buf), "2KB");
  EXPECT_STREQ(dl_data_length_string(3000, buf), "3K");
  EXPECT_STREQ(dl_data_length_string(1001, buf), "1001");
}

TEST(PseudoNullValues, RecognisesStoredNulls) {
  EXPECT_EQ(dl_data_is_pseudo_NULL("   ", DL_DT_CHARACTER, 3), 1);
  const char zeros[3] = {0, 0, 0};
  EXPECT_EQ(dl_data_is_pseudo_NULL(zeros, DL_DT_CHARACTER, 3), 1);
  const char mixed[3] = {' ', 0, ' '};
  EXPECT_EQ(dl_data_is_pseudo_NULL(mixed, DL_DT_CHARACTER, 3), 0);
  EXPECT_EQ(dl_data_is_pseudo_NULL("ab ", DL_DT_CHARACTER, 3), 0);
  int32_t zero = 0, five = 5;
  EXPECT_EQ(dl_data_is_pseudo_NULL(&zero, DL_DT_INTEGER, 4), 1);
  EXPECT_EQ(dl_data_is_pseudo_NULL(&five, DL_DT_INTEGER, 4), 0);
}

TEST(HighValue, FillsUpToTheFirstGivenField) {
  dl_data_datetime_t d = Dl_data_null_datetime;
  d.century = 20;
  d.year = 4;
  d.month = 2;
  d.user_entered = DL_DATA_DT_YEAR | DL_DATA_DT_MONTH;
  EXPECT_EQ(dl_data_fill_high_value(&d, DL_DT_QVL_DATETIME, sizeof d), 0);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.hour, 23);
  EXPECT_EQ(d.minute, 59);
  EXPECT_EQ(d.second, 59);
  EXPECT_DOUBLE_EQ(d.fraction, 0.99999);
  EXPECT_EQ(d.century, 20);
  EXPECT_EQ(d.month, 2);
}

TEST(Padding, ZeroFillsVaryingValuesOnly) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(dl_data_datatype_pad(buf, DL_DT_VARCHAR, 8, 3), 1);
  EXPECT_EQ(buf[2], 'x');
  EXPECT_EQ(buf[3], 0);
  EXPECT_EQ(buf[7], 0);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(dl_data_datatype_pad(buf, DL_DT_CHARACTER, 8, 3), 0);
  EXPECT_EQ(buf[7], 'x');
}

TEST(BoundaryValues, SmallestAndLargest) {
  unsigned char buf[16];
  EXPECT_EQ(dl_data_min_value(buf, DL_DT_INTEGER, 2, nullptr), 0);
  EXPECT_EQ(buf[0], 0x00);
  EXPECT_EQ(buf[1], 0x80);
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(dl_data_min_value(buf, DL_DT_INTEGER, 3, nullptr), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(buf[0] | buf[1] | buf[2], 0);

  EXPECT_EQ(dl_data_max_value(buf, DL_DT_STRING, 4, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("~~~\0", 4));
  EXPECT_EQ(dl_data_max_value(buf, DL_DT_QVL_VARCHAR, 10, nullptr), 0);
  int32_t prefix;
  std::memcpy(&prefix, buf, 4);
  EXPECT_EQ(prefix, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 4, 6), "~~~~~~");

  dl_data_qvl_dt_fmt_t fmt;
  uint8_t bits = 0x0F;
  std::memcpy(&fmt, &bits, 1);
  EXPECT_EQ(dl_data_max_value(buf, DL_DT_QVL_DATE, 2, &fmt), DL_CONV_TOO_LARGE);
  EXPECT_EQ(buf[0], 0x99);
  EXPECT_EQ(buf[1], 0x99);
  EXPECT_EQ(dl_data_max_value(buf, DL_DT_QVL_DATE, 2, nullptr), 0);

  EXPECT_EQ(dl_data_max_value(buf, DL_DT_ASCII_DATE, 6, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "491231");
  EXPECT_EQ(dl_data_max_value(buf, DL_DT_ASCII_DATE, 8, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "99991231");

  const unsigned char oracle_low[7] = {53, 88, 1, 1, 1, 1, 1};
  EXPECT_EQ(dl_data_min_value(buf, DL_DT_ORACLE_DATETIME, 7, nullptr), 0);
  EXPECT_EQ(std::memcmp(buf, oracle_low, 7), 0);
}

TEST(BoundaryValues, DefaultValues) {
  unsigned char buf[32];
  EXPECT_EQ(dl_data_default_value(buf, DL_DT_MIXED, 4, nullptr), DL_CONV_NOT_SUPPORTED);
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(dl_data_default_value(buf, DL_DT_QVL_VARCHAR, 8, nullptr), 0);
  int32_t prefix;
  std::memcpy(&prefix, buf, 4);
  EXPECT_EQ(prefix, 0);
  char date[11] = {};
  ASSERT_EQ(dl_data_default_value(date, DL_DT_ANSI_DATE, 10, nullptr), 0);
  dl_data_datetime_t today = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_get_today(&today), 0);
  char expect[40];
  std::snprintf(expect, sizeof expect, "%02d%02d-%02d-%02d", today.century, today.year,
                today.month, today.day);
  EXPECT_STREQ(date, expect);
}

TEST(PseudoNullValues, TypesWithoutOneNeverMatch) {
  int64_t zero = 0;
  EXPECT_EQ(dl_data_is_pseudo_NULL(&zero, DL_DT_VMS_DATETIME, 8), 0);
  unsigned char boolean = 0;
  EXPECT_EQ(dl_data_is_pseudo_NULL(&boolean, DL_DT_BOOLEAN, 1), 1);
}

TEST(DerivedTypes, CharacterFormsAndCollation) {
  int type = 0, length = 0;
  dl_data_apply_char_cstring(DL_DT_INTEGER, 4, DL_DT_STRING, 0, 0, &type, &length);
  EXPECT_EQ(type, DL_DT_STRING);
  EXPECT_EQ(length, 12);
  dl_data_apply_char_cstring(DL_DT_INTEGER, 4, DL_DT_STRING, 0, DL_DATA_OPT_PAREN, &type, &length);
  EXPECT_EQ(length, 13);
  dl_data_apply_char_cstring(DL_DT_INTEGER, 4, DL_DT_STRING, 7, 0, &type, &length);
  EXPECT_EQ(length, 8);
  dl_data_apply_char_cstring(DL_DT_NATIONAL_VARCHAR, 10, DL_DT_STRING, 99, 0, &type, &length);
  EXPECT_EQ(length, 6);

  int coll_endian = 0;
  EXPECT_EQ(dl_datatype_collatable(DL_DT_UNSIGNED_INTEGER, 4, nullptr, 0, nullptr, nullptr,
                                   nullptr, &coll_endian, nullptr, nullptr),
            1);
  EXPECT_EQ(coll_endian, 1);
  EXPECT_EQ(dl_datatype_collatable(DL_DT_INFORMIX_DATE, 4, nullptr, 0, nullptr, nullptr, nullptr,
                                   &coll_endian, nullptr, nullptr),
            0);
  EXPECT_EQ(dl_data_ansi_equivalent(703, 0, &type, &length), 0);
  EXPECT_EQ(type, DL_DT_ANSI_DATE);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(dl_data_ansi_equivalent(704, 0, &type, &length), DL_CONV_NOT_SUPPORTED);
}

}  // namespace
