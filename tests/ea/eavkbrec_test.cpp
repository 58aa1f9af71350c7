// Record readers of a compiled environment's tables: column walks and the
// attributes they skip, extended texts, constraint walks and reads by number,
// components with the columns they name, the constraint cross-reference,
// indexes found through their components and read with theirs.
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

// ---- indexes

// A column of the given number, name, type and length.
ColDef cdef(int num, const char* name, int datatype = 300, int length = 4) {
  ColDef d;
  d.num = num;
  d.name = name;
  d.datatype = datatype;
  d.length = length;
  return d;
}


// SALES holds tables 4 (A, B) and 7 (X, Y, Z); index 1 lies in both, index 2
// twice in table 4, index 3 in table 7 with a row-id component, index 5 in
// table 8, which is not among the environment's tables.
EnvDef indexed() {
  EnvDef e;
  e.dbs = {{1, "SALES", 14}, {2, "STOCK", 1}};
  TableDef t4;
  t4.num = 4;
  t4.name = "ORDERS";
  t4.cols = {cdef(1, "A"), cdef(2, "B", 100, 10)};
  TableDef t7;
  t7.num = 7;
  t7.name = "LINES";
  t7.cols = {cdef(1, "X"), cdef(2, "Y", 100, 10), cdef(3, "Z", 100, 2)};
  TableDef s7;
  s7.db = 2;
  s7.num = 7;
  s7.name = "ITEMS";
  s7.cols = int_cols({{1, "I"}});
  e.tables = {t4, t7, s7};
  auto idx = [](int db, int num, const char* name, std::vector<IdxCompDef> comps) {
    IdxDef d;
    d.db = db;
    d.num = num;
    d.name = name;
    d.comps = std::move(comps);
    return d;
  };
  IdxDef both = idx(1, 1, "BOTH", {{4, 1, 4}, {7, 1, 4}});
  both.constraint_flag = 3;
  both.prompt = "Both:";
  IdxDef twice = idx(1, 2, "TWICE", {{4, 1, 4}, {4, 2, 10}});
  twice.constraint_flag = 1;
  IdxDef rowid = idx(1, 3, "ROWID", {{7, kRowid, 4}, {7, 2, 10}});
  rowid.constraint_flag = 2;
  rowid.flags["$PROXIMITY_FLAG"] = 1;
  IdxDef lost = idx(1, 5, "LOST", {{8, 1, 4}});
  lost.owner_tbl = 7;
  IdxDef other_db = idx(2, 1, "ELSEWHERE", {{7, 1, 4}});
  e.idxs = {both, twice, rowid, lost, other_db};
  return e;
}

class VkbIdxTest : public VkbTblTest {
 protected:
  void SetUp() override {
    VkbTblTest::SetUp();
    open(indexed());
  }
  std::vector<int> nums(int db, int tbl) {
    int* list = nullptr;
    int n = -1;
    dl::Status st(0);
    EXPECT_EQ(ea_vkb_get_idx_nums(priv(), db, tbl, &list, &n, &st), 0) << st.what();
    std::vector<int> v(list, list + (n > 0 ? n : 0));
    if (list) dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
    return v;
  }
};

TEST_F(VkbIdxTest, IndexNumbersOfATableComeFromItsComponents) {
  EXPECT_EQ(nums(1, 4), (std::vector<int>{1, 2}));
  EXPECT_EQ(nums(1, 7), (std::vector<int>{1, 3}));
  EXPECT_EQ(nums(1, 9), std::vector<int>{});
  EXPECT_EQ(nums(2, 7), std::vector<int>{1});
}

TEST_F(VkbIdxTest, IndexRecordsWithTheirConstraintFlagAndPrompt) {
  struct Case {
    int num;
    const char* name;
    int unique, repeating, clustered;
    const char* prompt;
    const char* owner;
    int proximity;
  } cases[] = {
      {1, "BOTH", 0, 0, 1, "Both:", "ORDERS", 0},
      {2, "TWICE", 1, 0, 0, "", "ORDERS", 0},
      {3, "ROWID", 0, 1, 0, "", "LINES", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ea_idx_wk w;
    std::memset(&w, 0, sizeof w);
    dl::Status st(0);
    ASSERT_EQ(ea_vkb_get_idx(priv(), 1, c.num, &w, &st), 0) << st.what();
    EXPECT_EQ(w.num, c.num);
    EXPECT_STREQ(w.name, c.name);
    EXPECT_EQ(w.type, 3);
    EXPECT_EQ(w.method, 3);
    EXPECT_EQ(w.unique, c.unique);
    EXPECT_EQ(w.repeating, c.repeating);
    EXPECT_EQ(w.clustered, c.clustered);
    EXPECT_STREQ(w.extended.prompt, c.prompt);
    EXPECT_STREQ(w.owner_tbl_name, c.owner);
    EXPECT_EQ(w.proximity, c.proximity);
    EXPECT_EQ(w.num_data_idxcs, 2);
    EXPECT_EQ(w.data_length, 0);  // not stored: left as given
  }
  ea_idx_wk w;
  std::memset(&w, 0, sizeof w);
  dl::Status st(0);
  EXPECT_EQ(ea_vkb_get_idx(priv(), 1, 5, &w, &st), 0) << st.what();  // owner 7 is known
  EXPECT_NE(ea_vkb_get_idx(priv(), 1, 4, &w, &st), 0);                // no such index
}

TEST_F(VkbIdxTest, ComponentsNameTheirTableAndColumn) {
  ea_idxc_wk c[2];
  std::memset(c, 0, sizeof c);
  dl::Status st(0);
  ASSERT_EQ(ea_vkb_get_idx_comp(priv(), 1, 1, 1, EA_VKB_FIRST, &c[0], &st), 0) << st.what();
  ASSERT_EQ(ea_vkb_get_idx_comp(priv(), 1, 1, 1, EA_VKB_NEXT, &c[1], &st), 0) << st.what();
  EXPECT_STREQ(c[0].tbl_name, "ORDERS");
  EXPECT_STREQ(c[0].col_name, "A");
  EXPECT_EQ(c[0].comp_order, 1);
  EXPECT_EQ(c[0].length, 4);
  EXPECT_EQ(c[0].type, 1);
  EXPECT_STREQ(c[1].tbl_name, "LINES");
  EXPECT_STREQ(c[1].col_name, "X");
  EXPECT_EQ(c[1].comp_order, 2);

  // The row id gets its own name.
  ea_idxc_wk r[2];
  std::memset(r, 0, sizeof r);
  ASSERT_EQ(ea_vkb_get_idx_comp(priv(), 1, 3, 1, EA_VKB_FIRST, &r[0], &st), 0) << st.what();
  EXPECT_STREQ(r[0].col_name, "$ROWID");
  EXPECT_STREQ(r[0].tbl_name, "LINES");
  EXPECT_EQ(ea_vkb_get_idx_comp(priv(), 1, 3, 1, EA_VKB_NEXT, &r[1], &st), 0) << st.what();
  EXPECT_STREQ(r[1].col_name, "Y");
  EXPECT_EQ(r[1].length, 10);

  ea_idxc_wk lost;
  std::memset(&lost, 0, sizeof lost);
  EXPECT_EQ(ea_vkb_get_idx_comp(priv(), 1, 5, 1, EA_VKB_FIRST, &lost, &st),
            EA_VKB_NO_PARTITIONED_TBL);
  EXPECT_STREQ(st.buffer, "ea_vkb_get_idx_comp");
}

TEST_F(VkbIdxTest, FullLevelNumbersAndPlacesTheComponents) {
  TblWk t("SALES", "LINES", 48);
  dl::Status st(0);
  ASSERT_EQ(load(t, &st), 0) << st.what();
  ASSERT_EQ(t.w.num_native_idxs, 2);
  const ea_idx_wk& x = t.w.native_idxs[0];
  EXPECT_STREQ(x.name, "BOTH");
  EXPECT_EQ(x.field_num, 1);
  EXPECT_EQ(x.data_length, 8);
  EXPECT_STREQ(x.primary_tbl_name, "LINES");
  ASSERT_EQ(x.num_data_idxcs, 2);
  EXPECT_EQ(x.data_idxcs[0].num, 65536 + 7 * 256);
  EXPECT_EQ(x.data_idxcs[1].num, 65536 + 7 * 256 + 1);
  EXPECT_EQ(x.data_idxcs[1].idx_offset, 4);
}

TEST_F(VkbTblTest, IndexListGrowsPastItsFirstHundredEntries) {
  EnvDef e;
  e.dbs = {{1, "SALES", 14}};
  TableDef t;
  t.num = 4;
  t.name = "ORDERS";
  t.cols = int_cols({{1, "A"}});
  e.tables = {t};
  for (int i = 1; i <= 130; ++i) {
    IdxDef d;
    d.num = i;
    d.name = "I" + std::to_string(i);
    d.comps = {{4, 1, 4}};
    e.idxs.push_back(d);
  }
  open(e);
  int* list = nullptr;
  int n = 0;
  dl::Status st(0);
  ASSERT_EQ(ea_vkb_get_idx_nums(priv(), 1, 4, &list, &n, &st), 0) << st.what();
  ASSERT_EQ(n, 130);
  for (int i = 0; i < n; ++i) EXPECT_EQ(list[i], i + 1);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
}

}  // namespace
}  // namespace vkbtest
