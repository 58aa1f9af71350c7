// Record readers of a compiled environment's tables: column walks and the
// attributes they skip, extended texts, constraint walks and reads by number,
// components with the columns they name, the constraint cross-reference.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vkbtbltestenv.h"
#include "vksbt.h"

namespace vkbtest {
namespace {

constexpr int kRowid = 2147483647;

EnvDef parts() {
  EnvDef e;
  e.dbs = {{1, "SALES", 14}};
  TableDef t;
  t.db = 1;
  t.num = 5;
  t.name = "PARTS";
  t.cols = int_cols({{1, "ID"}, {4, "WEIGHT"}, {9, std::string(32, 'W').c_str()}});
  t.cols[1].datatype = 605;
  t.cols[1].length = 8;
  t.cols[1].usage = 3;
  t.cols[1].physical = "WGT";
  t.cols[1].field_num = 2;
  t.cols[1].row_offset = 4;
  t.cols[0].ext_format = "9999";  // stored, but its flag is blank
  t.cols[2].specflags = std::string(8, ' ') + "i";  // ext_format given
  t.cols[2].ext_format = "ZZ9";
  t.consts = {{3, 3, {kRowid}}, {17, 1, {4, 1}}, {300, 2, {4}, 17}};
  e.tables = {t};
  return e;
}

class VkbRecTest : public VkbTblTest {
 protected:
  void SetUp() override {
    VkbTblTest::SetUp();
    open(parts());
    int kst = 0;
    vk_btree_open(&file_[0], "R", &kst, &priv()->obj_id3);
    ASSERT_EQ(kst, 0);
    handle_ = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
  }
  void TearDown() override {
    int kst = 0;
    if (priv()->obj_id3 > 0) vk_btree_close(priv()->obj_id3, &kst);
    priv()->obj_id3 = 0;
    dl_mem_idel_handle(handle_, __FILE__, __LINE__);
    VkbTblTest::TearDown();
  }
  int col(int mode, ea_col_wk* w, dl::Status* st) {
    std::memset(w, 0, sizeof *w);
    return ea_vkb_get_col(priv(), 1, 5, mode, handle_, w, &w->specflags, st);
  }
  int handle_ = 0;
};

TEST_F(VkbRecTest, ColumnWalkInColumnOrderThenEnd) {
  ea_col_wk w;
  dl::Status st(0);
  ASSERT_EQ(col(EA_VKB_FIRST, &w, &st), 0) << st.what();
  EXPECT_EQ(w.num, 1);
  EXPECT_STREQ(w.ext_format, "") << "a blank flag leaves the external format unread";
  ASSERT_EQ(col(EA_VKB_NEXT, &w, &st), 0) << st.what();
  EXPECT_EQ(w.num, 4);
  EXPECT_STREQ(w.name, "WEIGHT");
  EXPECT_EQ(w.datatype, 605);
  EXPECT_EQ(w.length, 8);
  EXPECT_EQ(w.usage, 3);
  EXPECT_STREQ(w.physical, "WGT");
  EXPECT_EQ(w.field_num, 2);
  EXPECT_EQ(w.row_offset, 4);
  ASSERT_EQ(col(EA_VKB_NEXT, &w, &st), 0) << st.what();
  EXPECT_EQ(w.num, 9);
  EXPECT_EQ(std::string(w.vk_name), std::string(32, 'W'));
  EXPECT_STREQ(w.ext_format, "ZZ9");
  EXPECT_EQ(w.specflags.ext_format, 'i');
  EXPECT_EQ(col(EA_VKB_NEXT, &w, &st), VKSBT_END);
}

TEST_F(VkbRecTest, TableWithoutColumnsIsNotFound) {
  ea_col_wk w;
  std::memset(&w, 0, sizeof w);
  dl::Status st(0);
  EXPECT_EQ(ea_vkb_get_col(priv(), 1, 77, EA_VKB_FIRST, handle_, &w, &w.specflags, &st),
            VKSBT_NOT_FOUND);
}

TEST_F(VkbRecTest, ExtendedTextsOnlyWhereFlagged) {
  ea_extended_wk x;
  std::memset(&x, 'q', sizeof x);
  ea_vkb_col_keyflags off{};
  dl::Status st(0);
  EXPECT_EQ(ea_vkb_get_ext_col(priv(), &off, 1, 5, 4, 1, &x, &st), 0);
  EXPECT_EQ(x.prompt[0], 'q') << "nothing read";
  ea_vkb_col_keyflags on{};
  on.fmt_key = 1;
  EXPECT_EQ(ea_vkb_get_ext_col(priv(), &on, 1, 5, 4, 1, &x, &st), 0) << st.what();
  EXPECT_STREQ(x.prompt, "");
}

TEST_F(VkbRecTest, ConstraintWalkAndReadByNumberKeepTheWalksPlace) {
  ea_const_wk c;
  dl::Status st(0);
  int ref = -1;
  std::memset(&c, 0, sizeof c);
  ASSERT_EQ(ea_vkb_get_const(priv(), 1, 5, 0, EA_VKB_FIRST, &c, &ref, &st), 0) << st.what();
  EXPECT_EQ(c.num, 3);
  EXPECT_EQ(c.type, 3);
  EXPECT_EQ(c.num_cols, 1);
  ASSERT_EQ(ea_vkb_get_const(priv(), 1, 5, 0, EA_VKB_NEXT, &c, &ref, &st), 0) << st.what();
  EXPECT_EQ(c.num, 17);
  EXPECT_EQ(c.type, 1);
  ea_const_wk by;
  std::memset(&by, 0, sizeof by);
  ASSERT_EQ(ea_vkb_get_const(priv(), 1, 5, 300, EA_VKB_FIRST, &by, &ref, &st), 0) << st.what();
  EXPECT_EQ(by.type, 2);
  EXPECT_EQ(ref, 17);
  ASSERT_EQ(ea_vkb_get_const(priv(), 1, 5, 0, EA_VKB_NEXT, &c, &ref, &st), 0) << st.what();
  EXPECT_EQ(c.num, 300) << "the walk goes on after its own last record";
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(ea_vkb_get_const(priv(), 1, 5, 0, EA_VKB_NEXT, &c, &ref, &st), VKSBT_END);
}

TEST_F(VkbRecTest, ComponentsWithTheirColumns) {
  ea_col_wk w;
  std::memset(&w, 0, sizeof w);
  dl::Status st(0);
  ASSERT_EQ(ea_vkb_get_const_comp(priv(), 1, 5, 3, EA_VKB_FIRST, &w, &st), 0) << st.what();
  EXPECT_EQ(w.num, kRowid);
  EXPECT_EQ(w.occurs, 1);
  EXPECT_STREQ(w.name, "$ROWID") << "the component's own name stays";
  EXPECT_EQ(w.length, 8);
  std::memset(&w, 0, sizeof w);
  ASSERT_EQ(ea_vkb_get_const_comp(priv(), 1, 5, 17, EA_VKB_FIRST, &w, &st), 0) << st.what();
  EXPECT_EQ(w.num, 4);
  EXPECT_STREQ(w.name, "WEIGHT");
  EXPECT_STREQ(w.physical, "WGT");
  EXPECT_EQ(w.datatype, 605);
  EXPECT_EQ(w.usage, 3);
  EXPECT_EQ(w.occurs, 1);
  EXPECT_EQ(w.field_num, 2);
  EXPECT_EQ(w.row_offset, 4);
  EXPECT_EQ(w.length, 8) << "the component's length";
  EXPECT_EQ(w.col_offset, 0);
  ASSERT_EQ(ea_vkb_get_const_comp(priv(), 1, 5, 17, EA_VKB_NEXT, &w, &st), 0) << st.what();
  EXPECT_EQ(w.num, 1);
  EXPECT_EQ(w.col_offset, 8);
  EXPECT_EQ(ea_vkb_get_const_comp(priv(), 1, 5, 17, EA_VKB_NEXT, &w, &st), VKSBT_END);
}

TEST_F(VkbRecTest, ConstraintCrossReferenceGivesItsTable) {
  int db = 0, tbl = 0;
  dl::Status st(0);
  ASSERT_EQ(ea_vkb_get_const_xref(priv(), 300, &db, &tbl, &st), 0) << st.what();
  EXPECT_EQ(db, 1);
  EXPECT_EQ(tbl, 5);
  EXPECT_EQ(ea_vkb_get_const_xref(priv(), 301, &db, &tbl, &st), VKSBT_NOT_FOUND);
  EXPECT_STREQ(st.buffer, "ea_vkb_get_const_xref");
}

TEST_F(VkbRecTest, TableNamesOfNumbers) {
  int nums[] = {5};
  ea_ref_tbl_wk out[1];
  std::memset(out, 0, sizeof out);
  dl::Status st(0);
  ASSERT_EQ(ea_vkb_get_tbl_name(priv(), nums, 1, out, &st, "caller"), 0);
  EXPECT_STREQ(out[0].tbl_name, "PARTS");
  int bad[] = {6};
  EXPECT_EQ(ea_vkb_get_tbl_name(priv(), bad, 1, out, &st, "caller"), EA_VKB_NO_PARTITIONED_TBL);
  EXPECT_STREQ(st.buffer, "caller");
}

}  // namespace
}  // namespace vkbtest
