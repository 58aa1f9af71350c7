// The table list of a compiled environment: numbers and physical numbers per
// database, derived types, column lists with index-side settings, unique
// keys by database type, index-kernel names and node filtering.
#include "eavkb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlmsg.h"
#include "vkbtestenv.h"

namespace vkbtest {
namespace {

class VkbTblList : public VkbTest {};

TEST_F(VkbTblList, TablesOfTwoDatabasesInRecordOrder) {
  EnvWk e(small("a.env"));
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what() << st.buffer;
  const ea_vkb_env* p = e.priv();
  struct Want {
    int db, tbl, physical;
    const char* name;
    const char* db_name;
    int type;
  } want[] = {{1, 4, 1, "ORDERS", "SALES", 18},
              {1, 9, 2, "ORDER LINES", "SALES", 15},  // type from DELIMITED options
              {2, 2, 1, "EMP", "HR", 0}};
  ASSERT_EQ(p->num_tbls, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p->tbl_xlist[i].db_num, want[i].db);
    EXPECT_EQ(p->tbl_xlist[i].tbl_num, want[i].tbl);
    EXPECT_EQ(p->tbl_xlist[i].physical_num, want[i].physical);
    EXPECT_STREQ(p->tbl_xlist[i].tbl_name, want[i].name);
    EXPECT_EQ(e.wk.tbl_list[i].tbl_num, want[i].tbl);
    EXPECT_STREQ(e.wk.tbl_list[i].tbl_name, want[i].name);
    EXPECT_STREQ(e.wk.tbl_list[i].db_name, want[i].db_name);
    EXPECT_EQ(e.wk.tbl_list[i].tbl_type, want[i].type);
  }
  EXPECT_EQ(p->db_xlist[0].num_tbls, 2);
  EXPECT_EQ(p->db_xlist[1].num_tbls, 1);
}

TEST_F(VkbTblList, ColumnsWithIndexSideSettingsAndNames) {
  EnvWk e(small("a.env"));
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what();
  const ea_tbl_list_wk& orders = e.wk.tbl_list[0];
  ASSERT_EQ(orders.num_cols, 2);
  EXPECT_STREQ(orders.cols[0].col_name, "ID");
  EXPECT_EQ(orders.cols[0].qvl_datatype, 300);
  EXPECT_EQ(orders.cols[0].qvl_length, 4);
  EXPECT_STREQ(orders.cols[1].col_name, "AMOUNT");
  EXPECT_EQ(orders.cols[1].qvl_datatype, 605);  // data type 0: unchanged
  EXPECT_EQ(orders.cols[1].qvl_length, 12);     // only the length changes
  EXPECT_STREQ(orders.tbl_vk_name, "ORDERS");
  EXPECT_STREQ(orders.cols[1].col_vk_name, "AMOUNT");
  EXPECT_STREQ(e.wk.tbl_list[1].tbl_vk_name, "$VK_ORDER_LINES");
  const ea_tbl_list_wk& emp = e.wk.tbl_list[2];
  ASSERT_EQ(emp.num_cols, 2);
  EXPECT_STREQ(emp.cols[1].col_name, "HIRED");
}

TEST_F(VkbTblList, UniqueKeysByDatabaseType) {
  EnvWk e(small("a.env"));
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what();
  // A FILE table without constraints and row-id column: the row id.
  const ea_tbl_list_wk& orders = e.wk.tbl_list[0];
  ASSERT_EQ(orders.num_uk_cols, 1);
  EXPECT_EQ(orders.uk_cols[0].col_num, 2147483647);
  EXPECT_STREQ(orders.uk_cols[0].col_name, "$ROWID");
  EXPECT_EQ(orders.uk_cols[0].qvl_datatype, 1504);
  EXPECT_EQ(orders.uk_cols[0].qvl_length, 4);
  // An ODBC table with a primary constraint: its component.
  const ea_tbl_list_wk& emp = e.wk.tbl_list[2];
  ASSERT_EQ(emp.num_uk_cols, 1);
  EXPECT_EQ(emp.uk_cols[0].col_num, 1);
  EXPECT_STREQ(emp.uk_cols[0].col_name, "EMPNO");
  EXPECT_EQ(emp.uk_cols[0].qvl_datatype, 300);
}

TEST_F(VkbTblList, MissingUniqueConstraintIsAnError) {
  // One constraint more than primary, foreign and ordered together, and no
  // UNIQUE one among them.
  // EMP with a constraint count of 2 of which one is PRIMARY and the other
  // FOREIGN without being counted so: no UNIQUE one is there.
  std::string file3 = at("c.env");
  {
    Writer w(file3);
    w.bootstrap();
    w.state(0);
    w.map();
    auto env = w.row("$ENVIRONMENT", {});
    env.set("$NAME", "ONE").set("$DATABASE_COUNT", 1).set("$TABLE_COUNT", 1)
        .set("$OPTIMIZATION", "");
    env.put();
    w.row("$DATABASES", {2}).set("$NUMBER", 2).set("$NAME", "HR").set("$TYPE", 19).put();
    w.row("$TABLES", {2, 2}).set("$DATABASE_NUMBER", 2).set("$NUMBER", 2).set("$NAME", "EMP")
        .set("$ROLE", 1).set("$CONSTRAINT_COUNT", 2).set("$PRIMARY_CONSTRAINT_COUNT", 1).put();
    w.row("$TABLE_CONSTRAINTS", {2, 2, 1}).set("$TYPE", 1).set("$COMPONENT_COUNT", 1).put();
    w.row("$TABLE_CONSTRAINTS", {2, 2, 2}).set("$TYPE", 2).set("$COMPONENT_COUNT", 1).put();
    ASSERT_EQ(w.failures(), 0);
  }
  EnvWk e(file3);
  dl::Status st(0);
  EXPECT_EQ(e.load(&st), EA_VKB_BAD_RECORD) << st.what();
  EXPECT_STREQ(st.buffer, "ea_vkb_get_tbl_list");
}

TEST_F(VkbTblList, NodeConnectKeepsOnlyItsGridTables) {
  std::string file = at("g.env");
  {
    Writer w(file);
    w.bootstrap();
    w.state(0);
    w.map();
    w.row("$ENVIRONMENT", {}).set("$NAME", "GRID").set("$NODE_COUNT", 1)
        .set("$DATABASE_COUNT", 1).set("$TABLE_COUNT", 3).put();
    w.row("$ENVIRONMENT_NODES", {3}).set("$NUMBER", 3).set("$NAME", "N3").put();
    w.row("$DATABASES", {1}).set("$NUMBER", 1).set("$NAME", "G").set("$TYPE", 21).put();
    w.row("$DATABASE_NODES", {1, 3}).set("$DATABASE_NUMBER", 1).set("$NODE_NUMBER", 3)
        .set("$TYPE", 14).set("$SUBTYPE", 0).put();
    auto t = [&](int num, const char* name, int type, int role) {
      w.row("$TABLES", {1, num}).set("$DATABASE_NUMBER", 1).set("$NUMBER", num)
          .set("$NAME", name).set("$TYPE", type).set("$ROLE", role).put();
    };
    t(1, "ON_1_2", 19, 1);   // node records for nodes 1 and 2 only
    t(2, "ON_3", 19, 4);     // a node record for node 3
    t(3, "VIEWED", 222, 1);  // not GRID: kept, counted as a view
    w.row("$TABLE_NODES", {1, 1, 1}).set("$TABLE_TYPE", 18).put();
    w.row("$TABLE_NODES", {1, 1, 2}).set("$TABLE_TYPE", 18).put();
    w.row("$TABLE_NODES", {1, 2, 3}).set("$TABLE_TYPE", 15).put();
    ASSERT_EQ(w.failures(), 0);
  }
  EnvWk e(file, 0, "n3");
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what() << st.buffer;
  EXPECT_EQ(e.priv()->db_xlist[0].db_type, 14);  // the node row's type
  ASSERT_EQ(e.wk.num_tbl_list, 2);
  EXPECT_EQ(e.wk.num_tbls, 2);
  EXPECT_EQ(e.priv()->num_tbls, 2);
  EXPECT_STREQ(e.wk.tbl_list[0].tbl_name, "ON_3");
  EXPECT_EQ(e.wk.tbl_list[0].tbl_type, 15);
  EXPECT_STREQ(e.wk.tbl_list[1].tbl_name, "VIEWED");
  EXPECT_EQ(e.wk.num_view_tbls, 1);  // by type, as the environment build counts
  EXPECT_EQ(e.wk.num_rollup_tbls, 1);
}

// Tables of an ORACLE database: a partitioned table, its partition, and a
// partition whose partitioned table is unknown when `orphan` is set.
std::string write_partitions(const std::string& file, bool orphan) {
  Writer w(file);
  w.bootstrap();
  w.state(0);
  w.map();
  w.row("$ENVIRONMENT", {}).set("$NAME", "P").set("$DATABASE_COUNT", 1)
      .set("$TABLE_COUNT", orphan ? 3 : 2).put();
  w.row("$DATABASES", {1}).set("$NUMBER", 1).set("$NAME", "D").set("$TYPE", 1).put();
  auto t = [&](int num, const char* name, int role, int view) {
    auto r = w.row("$TABLES", {1, num});
    r.set("$DATABASE_NUMBER", 1).set("$NUMBER", num).set("$NAME", name).set("$TYPE", 18)
        .set("$ROLE", role).set("$VIEW_TABLE_COUNT", view ? 1 : 0);
    if (view) r.set("$VIEW_TABLES", Writer::low(view, 4));
    r.put();
  };
  t(1, "WHOLE", 2, 0);
  t(2, "PART", 3, 1);
  if (orphan) t(3, "ORPHAN", 3, 7);
  EXPECT_EQ(w.failures(), 0);
  return file;
}

TEST_F(VkbTblList, PartitionNamesItsPartitionedTable) {
  EnvWk e(write_partitions(at("p.env"), false));
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what() << st.buffer;
  EXPECT_STREQ(e.wk.tbl_list[1].partitioned_tbl_name, "WHOLE");
  EXPECT_EQ(e.wk.num_partition_tbls, 1);
  EXPECT_EQ(e.priv()->db_xlist[0].num_partition_tbls, 1);
  EXPECT_EQ(e.priv()->db_xlist[0].num_view_tbls, 1);
  // ORACLE: the partitioned table keys on the row id, the partition has none.
  EXPECT_EQ(e.wk.tbl_list[0].num_uk_cols, 1);
  EXPECT_EQ(e.wk.tbl_list[1].num_uk_cols, 0);
}

TEST_F(VkbTblList, PartitionOfAnUnknownTableIsAnError) {
  EnvWk e(write_partitions(at("o.env"), true));
  dl::Status st(0);
  EXPECT_EQ(e.load(&st), EA_VKB_NO_PARTITIONED_TBL) << st.what();
  EXPECT_STREQ(st.buffer, "ORPHAN");
}

}  // namespace
}  // namespace vkbtest
