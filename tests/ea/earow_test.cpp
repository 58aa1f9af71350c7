// System-table row movers: direct stores, conversions and their failures.
#include "eatbl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dldata.h"

namespace {

ea_col column(int datatype, int length, uint32_t offset) {
  ea_col c;
  std::memset(&c, 0, sizeof c);
  c.datatype = static_cast<uint16_t>(datatype);
  c.length = length;
  c.row_offset = offset;
  c.name = const_cast<char*>("C");
  return c;
}

TEST(RowMovers, TextIntoCharacterIsBlankPaddedWithoutTerminator) {
  char row[16];
  std::memset(row, 'z', sizeof row);
  ea_col c = column(100, 5, 3);
  dl::Status st(0);
  ASSERT_EQ(ea_sel_move_string(&c, row, "AB", &st), 0);
  EXPECT_EQ(std::string(row + 3, 5), "AB   ");
  EXPECT_EQ(row[8], 'z');
  ASSERT_EQ(ea_sel_move_string(&c, row, "ABCDEFG", &st), 0);
  EXPECT_EQ(std::string(row + 3, 5), "ABCDE");
  EXPECT_EQ(row[2], 'z');
  EXPECT_EQ(row[8], 'z');
}

TEST(RowMovers, TextIntoStringIsCutAndTerminated) {
  char row[8];
  std::memset(row, 'z', sizeof row);
  ea_col c = column(201, 5, 1);
  dl::Status st(0);
  ASSERT_EQ(ea_sel_move_string(&c, row, "0123456789", &st), 0);
  EXPECT_STREQ(row + 1, "0123");
  EXPECT_EQ(row[6], 'z');
}

TEST(RowMovers, IntegersStoreDirectlyOrConvert) {
  char row[16] = {};
  dl::Status st(0);
  ea_col i4 = column(300, 4, 0);
  ASSERT_EQ(ea_sel_move_int(&i4, row, -1, &st), 0);
  int32_t v = 0;
  std::memcpy(&v, row, 4);
  EXPECT_EQ(v, -1);
  ea_col i2 = column(300, 2, 4);  // SMALLINT
  ASSERT_EQ(ea_sel_move_int(&i2, row, -1, &st), 0) << st.what();
  int16_t s = 0;
  std::memcpy(&s, row + 4, 2);
  EXPECT_EQ(s, -1);
  ea_col u8 = column(400, 8, 8);
  ASSERT_EQ(ea_sel_move_uint64(&u8, row, 1ULL << 40, &st), 0);
  uint64_t w = 0;
  std::memcpy(&w, row + 8, 8);
  EXPECT_EQ(w, 1ULL << 40);
}

TEST(RowMovers, FailedConversionIsReturnedNotHidden) {
  char row[8] = {};
  dl::Status st(0);
  ea_col small = column(300, 2, 0);
  int rc = ea_sel_move_int(&small, row, 100000, &st);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(st.error, rc);
  EXPECT_EQ(st.data[0], 300);
  EXPECT_STREQ(st.buffer, "C");
  ea_col text = column(300, 4, 0);
  EXPECT_LT(ea_sel_move_string(&text, row, "not a number", &st), 0);
}

TEST(RowMovers, ZeroesAndDefaults) {
  char row[8];
  std::memset(row, 'z', sizeof row);
  dl::Status st(0);
  ea_col c = column(100, 4, 2);
  ASSERT_EQ(ea_sel_move_default(&c, row, &st), 0) << st.what();
  EXPECT_EQ(std::string(row + 2, 4), "    ");
  ASSERT_EQ(ea_sel_move_zeroes(&c, row, &st), 0);
  EXPECT_EQ(std::string(row + 2, 4), std::string(4, '\0'));
  EXPECT_EQ(row[6], 'z');
  ea_col ch = column(100, 1, 0);
  ASSERT_EQ(ea_sel_move_char(&ch, row, 'Q', &st), 0);
  EXPECT_EQ(row[0], 'Q');
}

}  // namespace
