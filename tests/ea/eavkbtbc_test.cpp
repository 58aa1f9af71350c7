// Loading tables of a compiled environment into working records: the table
// level, the full level, expansions, releases and the failures of a load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vkbtbltestenv.h"

namespace vkbtest {
namespace {

constexpr int kRowid = 2147483647;

// SALES (FILE) holds ORDERS, CUSTOMERS, LINES (DELIMITED) and PARTS (a
// partitioned table); STOCK (ORACLE) holds another ORDERS.
EnvDef shop() {
  EnvDef e;
  e.dbs = {{1, "SALES", 14}, {2, "STOCK", 1}};
  TableDef orders;
  orders.db = 1;
  orders.num = 4;
  orders.name = "ORDERS";
  orders.rowid_col = 12;
  orders.rowid_dt = 1504;
  orders.rowid_len = 4;
  orders.cardinality = 5000;
  orders.cols = int_cols({{1, "ID"}, {2, "AMOUNT"}, {3, "NOTE"}, {12, "SERIAL"}, {13, "CUST"}});
  orders.cols[2].specflags = std::string(19, ' ') + "i";  // a prompt is given
  orders.cols[2].prompt = "Note:";
  orders.consts = {{10, 3, {kRowid}}, {11, 1, {1}}, {12, 2, {13}, 20}};  // FILE: the row id
  orders.views = {5};
  TableDef customers;
  customers.db = 1;
  customers.num = 5;
  customers.name = "CUSTOMERS";
  customers.cols = int_cols({{1, "CID"}, {2, "CNAME"}});
  customers.consts = {{20, 1, {1}}};
  TableDef lines;
  lines.db = 1;
  lines.num = 7;
  lines.name = "LINES";
  lines.type = 15;
  lines.options = "SEP=,";
  lines.cols = int_cols({{1, "L"}});
  TableDef parts;
  parts.db = 1;
  parts.num = 8;
  parts.name = "PARTS";
  parts.role = 2;
  parts.cols = int_cols({{1, "P"}});
  TableDef stock_orders;
  stock_orders.db = 2;
  stock_orders.num = 6;
  stock_orders.name = "ORDERS";
  stock_orders.cols = int_cols({{1, "SKU"}});
  e.tables = {orders, customers, lines, parts, stock_orders};
  return e;
}

class VkbTblCacheTest : public VkbTblTest {};

TEST_F(VkbTblCacheTest, StatesOtherThanLoadAndReleaseOnlyClearTheStatus) {
  open(shop());
  TblWk t("SALES", "ORDERS");
  dl::Status st(0);
  st.error = 99;
  EXPECT_EQ(ea_vkb_tbl_cache(&env_, &t.w, &st, EA_STATE_OPENED), 0);
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(t.w.drv, nullptr);
  EXPECT_EQ(t.w.num_cols, 0);
}

TEST_F(VkbTblCacheTest, TableLevelFillsTheWorkingRecord) {
  open(shop());
  TblWk t("SALES", "ORDERS");
  dl::Status st(0);
  ASSERT_EQ(load(t, &st), 0) << st.what();
  const ea_tbl_wk& w = t.w;
  EXPECT_EQ(w.num, 4);
  EXPECT_STREQ(w.vk_name, "ORDERS");
  EXPECT_EQ(w.physical_num, 1);
  EXPECT_EQ(w.ordinal, 0);
  EXPECT_EQ(w.aux_cardinality, 5000u);
  EXPECT_EQ(w.persistence, 1);
  EXPECT_EQ(w.metadata_type, 1);
  EXPECT_EQ(w.data_caching, 2);
  ASSERT_EQ(w.num_cols, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w.cols[i].ordinal, i);
  EXPECT_STREQ(w.cols[4].name, "CUST");
  EXPECT_EQ(w.redef_rowid, 3) << "row-id column 12 is the fourth column";
  ASSERT_NE(t.drv(), nullptr);
  EXPECT_EQ(t.drv()->num_keyflags, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.drv()->keyflags[i].fmt_key, i == 2 ? 1u : 0u) << i;
  EXPECT_EQ(w.unique_const_spec, 'i');
  EXPECT_EQ(w.unique_const.num, 10);
  ASSERT_EQ(w.unique_const.num_cols, 1);
  // Column 12 redefines the row id, so the row-id key becomes that column.
  EXPECT_STREQ(w.unique_const.cols[0].name, "SERIAL");
  ASSERT_EQ(w.num_primary_consts, 1);
  EXPECT_EQ(w.primary_consts[0].num, 11);
  // The full level's parts are not read at the table level.
  EXPECT_EQ(w.num_foreign_consts, 1);
  EXPECT_EQ(w.foreign_consts, nullptr);
  EXPECT_EQ(w.num_parent_tbls, 0);
  EXPECT_EQ(w.num_view_tbls, 0);
  EXPECT_EQ(w.cols[2].extended, nullptr);
  EXPECT_EQ(w.num_native_idxs, 0);
  EXPECT_EQ(priv()->obj_id3, 0) << "the third handle lives for one call";
}

TEST_F(VkbTblCacheTest, FindingTheTable) {
  EnvDef e = shop();
  TableDef twin = e.tables[2];
  twin.num = 9;
  e.tables.push_back(twin);  // LINES twice in SALES
  open(e);
  struct Case {
    const char* db;
    const char* name;
    int error;
    int num;
  } cases[] = {
      {"STOCK", "ORDERS", 0, 6},
      {"SALES", "ORDERS", 0, 4},
      {"SALES", "NOPE", DL_STATS_TBL_NOT_FOUND, 0},
      {"NODB", "ORDERS", DL_NAME_DB_NOT_VALID, 0},
      {"SALES", "LINES", DL_STATS_TBL_EXISTS, 0},
  };
  for (const Case& c : cases) {
    TblWk t(c.db, c.name);
    dl::Status st(0);
    EXPECT_EQ(load(t, &st), c.error) << c.db << "." << c.name << " " << st.what();
    if (c.error) {
      EXPECT_STREQ(st.buffer, "ea_vkb_tbl_cache");
      EXPECT_EQ(t.w.drv, nullptr);
    } else {
      EXPECT_EQ(t.w.num, c.num);
    }
  }
}

TEST_F(VkbTblCacheTest, PartitionedTableIsRefusedAndLeavesNoDriverData) {
  open(shop());
  TblWk t("SALES", "PARTS");
  dl::Status st(0);
  EXPECT_EQ(load(t, &st), EA_TBL_NOT_ALLOWED);
  EXPECT_STREQ(st.buffer, "PARTITIONED tables are not allowed: PARTS");
  EXPECT_EQ(t.w.drv, nullptr);
}

TEST_F(VkbTblCacheTest, FileTypeNameJoinsTheOptionsOnce) {
  struct Case {
    int type;
    const char* options;
    const char* expect;
  } cases[] = {
      {15, "SEP=,", "SEP=, DELIMITED"},
      {15, "", "DELIMITED"},
      {15, "DELIMITED SEP=;", "DELIMITED SEP=;"},
      {18, "SEP=,", "SEP=,"},
  };
  EnvDef e = shop();
  e.tables.resize(2);
  int num = 20;
  for (const Case& c : cases) {
    TableDef t;
    t.num = num++;
    t.name = "F" + std::to_string(t.num);
    t.type = c.type;
    t.options = c.options;
    t.cols = int_cols({{1, "A"}});
    e.tables.push_back(t);
  }
  open(e);
  num = 20;
  for (const Case& c : cases) {
    std::string name = "F" + std::to_string(num++);
    TblWk t("SALES", name.c_str());
    dl::Status st(0);
    ASSERT_EQ(load(t, &st), 0) << st.what();
    EXPECT_STREQ(t.w.options, c.expect) << c.options;
  }
}

TEST_F(VkbTblCacheTest, FullLevelReadsForeignKeysRelativesAndTexts) {
  open(shop());
  TblWk t("SALES", "ORDERS", 48);
  dl::Status st(0);
  ASSERT_EQ(load(t, &st), 0) << st.what();
  const ea_tbl_wk& w = t.w;
  ASSERT_EQ(w.num_foreign_consts, 1);
  const ea_const_wk& f = w.foreign_consts[0];
  EXPECT_EQ(f.num, 12);
  EXPECT_STREQ(f.ref_tbl_name, "CUSTOMERS");
  ASSERT_EQ(f.num_cols, 1);
  EXPECT_STREQ(f.cols[0].name, "CUST");
  ASSERT_NE(f.ref_const, nullptr);
  EXPECT_EQ(f.ref_const->num, 20);
  ASSERT_EQ(f.ref_const->num_cols, 1);
  EXPECT_STREQ(f.ref_const->cols[0].name, "CID");
  ASSERT_EQ(w.num_parent_tbls, 1);
  EXPECT_STREQ(w.parent_tbls[0].tbl_name, "CUSTOMERS");
  EXPECT_STREQ(w.parent_tbls[0].db_name, "");
  ASSERT_EQ(w.num_view_tbls, 1);
  EXPECT_STREQ(w.view_tbls[0].tbl_name, "CUSTOMERS");
  EXPECT_EQ(w.num_child_tbls, 0);
  ASSERT_NE(w.cols[2].extended, nullptr);
  EXPECT_STREQ(w.cols[2].extended->prompt, "Note:");
  EXPECT_EQ(w.cols[0].extended, nullptr);
  EXPECT_EQ(priv()->obj_id3, 0);

  TblWk c("SALES", "CUSTOMERS", 48);
  ASSERT_EQ(load(c, &st), 0) << st.what();
  ASSERT_EQ(c.w.num_child_tbls, 1);
  EXPECT_STREQ(c.w.child_tbls[0].tbl_name, "ORDERS");
  EXPECT_EQ(c.w.num_parent_tbls, 0);
}

TEST_F(VkbTblCacheTest, TwoForeignKeysToOneTableGiveOneParent) {
  EnvDef e = shop();
  e.tables[0].consts.push_back({13, 2, {2}, 20});
  open(e);
  TblWk t("SALES", "ORDERS", 48);
  dl::Status st(0);
  ASSERT_EQ(load(t, &st), 0) << st.what();
  EXPECT_EQ(t.w.num_foreign_consts, 2);
  EXPECT_EQ(t.w.num_parent_tbls, 1);
}

TEST_F(VkbTblCacheTest, ForeignKeyFailures) {
  struct Case {
    const char* what;
    ConstDef fk;
    int error;
  } cases[] = {
      {"its own table", {13, 2, {1}, 11}, EA_VKB_SELF_REFERENCE},
      {"no reference", {13, 2, {1}, 0}, EA_VKB_NO_REFERENCE},
      {"no columns", {13, 2, {}, 20}, EA_VKB_NO_COMPONENTS},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvDef e = shop();
    e.tables[0].consts = {{10, 3, {kRowid}}, {11, 1, {1}}, c.fk};
    open(e, "f" + std::to_string(n++) + ".env");
    TblWk t("SALES", "ORDERS", 48);
    dl::Status st(0);
    EXPECT_EQ(load(t, &st), c.error);
    EXPECT_EQ(t.w.drv, nullptr) << "a failed load gives up its driver data";
    EXPECT_EQ(priv()->obj_id3, 0);
    ew_.reset();
  }
}

TEST_F(VkbTblCacheTest, ConstraintFailuresOfTheTableLevel) {
  struct Case {
    const char* what;
    std::vector<ConstDef> consts;
    bool no_unique;
    int error;
    const char* buffer;
  } cases[] = {
      {"no UNIQUE record", {{11, 1, {1}}}, true, EA_VKB_BAD_RECORD, "w->unique_const"},
      {"primary without columns", {{11, 1, {}}}, false, EA_VKB_NO_COMPONENTS,
       "w->primary_consts[i].cols"},
      {"primary order without columns", {{9, 6, {}}, {11, 1, {1}}}, false, EA_VKB_NO_COMPONENTS,
       "num_iof_cols"},
      {"ordered without columns", {{11, 5, {}}}, false, EA_VKB_NO_COMPONENTS,
       "w->orderedby_consts[i].cols"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvDef e = shop();
    e.tables.resize(2);
    e.tables[0].consts = c.consts;
    e.tables[0].no_unique = c.no_unique;
    open(e, "c" + std::to_string(n++) + ".env");
    TblWk t("SALES", "ORDERS");
    dl::Status st(0);
    EXPECT_EQ(load(t, &st), c.error);
    EXPECT_STREQ(st.buffer, c.buffer);
    EXPECT_EQ(t.w.drv, nullptr);
    ew_.reset();
  }
}

TEST_F(VkbTblCacheTest, PrimaryOrderBecomesTheIndexOfPartOfTheNextPrimary) {
  EnvDef e = shop();
  e.tables[0].consts = {{10, 3, {}}, {11, 6, {2}}, {12, 1, {1}}, {13, 1, {2}}, {14, 4, {3}}};
  open(e);
  TblWk t("SALES", "ORDERS");
  dl::Status st(0);
  ASSERT_EQ(load(t, &st), 0) << st.what();
  const ea_tbl_wk& w = t.w;
  EXPECT_EQ(w.unique_const_spec, ' ') << "a UNIQUE record without components";
  ASSERT_EQ(w.num_primary_consts, 2);
  EXPECT_EQ(w.primary_consts[0].num, 12);
  EXPECT_EQ(w.primary_consts[0].iof_num, 11);
  ASSERT_EQ(w.primary_consts[0].num_iof_cols, 1);
  EXPECT_STREQ(w.primary_consts[0].iof_cols[0].name, "AMOUNT");
  EXPECT_EQ(w.primary_consts[1].num, 13);
  EXPECT_EQ(w.primary_consts[1].iof_num, 0);
  EXPECT_EQ(w.primary_consts[1].iof_cols, nullptr);
  ASSERT_EQ(w.num_distinct_consts, 1);
  EXPECT_EQ(w.distinct_consts[0].num, 14);
  EXPECT_STREQ(w.distinct_consts[0].cols[0].name, "NOTE");
}

TEST_F(VkbTblCacheTest, UniqueKeyOnTheRowIdTakesTheRowIdType) {
  EnvDef e = shop();
  e.tables[0].consts = {{10, 3, {kRowid}}};
  e.tables[0].rowid_col = 0;  // the row id is not redefined
  open(e);
  TblWk t("SALES", "ORDERS");
  dl::Status st(0);
  ASSERT_EQ(load(t, &st), 0) << st.what();
  ASSERT_EQ(t.w.unique_const.num_cols, 1);
  EXPECT_EQ(t.w.unique_const.cols[0].num, kRowid);
  EXPECT_EQ(t.w.unique_const.cols[0].datatype, 1504);
  EXPECT_EQ(t.w.unique_const.cols[0].occurs, 1);
}

TEST_F(VkbTblCacheTest, NodesOfTheEnvironmentsNode) {
  EnvDef e = shop();
  e.tables.resize(2);
  e.tables[0].nodes = {{1, 18, "", "/n1/orders"}, {2, 18, "", "/n2/orders"}};
  e.tables[1].nodes = {{1, 18}, {3, 18}};
  open(e);
  dl::Status st(0);
  TblWk all("SALES", "ORDERS");
  ASSERT_EQ(load(all, &st), 0) << st.what();
  ASSERT_EQ(all.w.num_nodes, 2);
  EXPECT_STREQ(all.w.nodes[1].physical, "/n2/orders");
  priv()->node_num = 2;
  TblWk one("SALES", "ORDERS");
  ASSERT_EQ(load(one, &st), 0) << st.what();
  ASSERT_EQ(one.w.num_nodes, 1);
  EXPECT_EQ(one.w.nodes[0].node_num, 2);
  EXPECT_STREQ(one.w.physical, "/n2/orders");
  TblWk none("SALES", "CUSTOMERS");
  EXPECT_EQ(load(none, &st), EA_VKB_BAD_RECORD);
  EXPECT_STREQ(st.buffer, "tbl node not found");
  priv()->node_num = 0;
}

TEST_F(VkbTblCacheTest, ExpansionAndRelease) {
  open(shop());
  TblWk first("SALES", "ORDERS");
  dl::Status st(0);
  ASSERT_EQ(load(first, &st), 0) << st.what();
  // The cached table as the catalogue keeps it: number, driver data, columns.
  ea_tbl tbl;
  std::memset(&tbl, 0, sizeof tbl);
  tbl.num = first.w.num;
  tbl.drv = first.w.drv;
  first.w.drv = nullptr;
  tbl.num_foreign_consts = 1;
  ea_col cols[5];
  ea_col* colp[5];
  std::memset(cols, 0, sizeof cols);
  for (int i = 0; i < 5; ++i) {
    cols[i].num = first.w.cols[i].num;
    colp[i] = &cols[i];
  }
  tbl.cols = colp;
  tbl.num_cols = 5;
  TblWk more("SALES", "ORDERS", 48);
  more.w.tbl = &tbl;
  ASSERT_EQ(load(more, &st), 0) << st.what();
  EXPECT_EQ(more.w.num_foreign_consts, 1);
  ASSERT_NE(more.w.foreign_consts, nullptr);
  EXPECT_STREQ(more.w.foreign_consts[0].ref_tbl_name, "CUSTOMERS");
  EXPECT_EQ(more.w.drv, nullptr);
  EXPECT_NE(tbl.drv, nullptr) << "an expansion keeps the driver data";
  ASSERT_EQ(more.w.num_cols, 5);
  ASSERT_NE(more.w.cols[2].extended, nullptr);
  EXPECT_STREQ(more.w.cols[2].extended->prompt, "Note:");

  // A failed expansion keeps the cached table's driver data.
  TblWk bad("NODB", "ORDERS", 48);
  bad.w.tbl = &tbl;
  EXPECT_EQ(load(bad, &st), DL_NAME_DB_NOT_VALID);
  EXPECT_NE(tbl.drv, nullptr);

  TblWk rel("SALES", "ORDERS");
  rel.w.tbl = &tbl;
  rel.w.drv = tbl.drv;
  ASSERT_EQ(ea_vkb_tbl_cache(&env_, &rel.w, &st, EA_STATE_DISCONNECTED), 0);
  EXPECT_EQ(tbl.drv, nullptr);
  EXPECT_EQ(rel.w.drv, nullptr);
  // Nothing to release: nothing happens.
  EXPECT_EQ(ea_vkb_tbl_cache(&env_, &rel.w, &st, EA_STATE_DISCONNECTED), 0);
  // Driver data without a handle: both pointers are cleared, nothing deleted.
  ea_vkb_tbl_t bare{};
  tbl.drv = &bare;
  EXPECT_EQ(ea_vkb_tbl_cache(&env_, &rel.w, &st, EA_STATE_DISCONNECTED), 0);
  EXPECT_EQ(tbl.drv, nullptr);
}

}  // namespace
}  // namespace vkbtest
