// Getting, registering and releasing cached objects: counts of objects and
// their containers, aging at zero, names and visibility of databases.
#include "eaconnect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "dlmem.h"

#include "dlutil.h"
#include "eacache.h"
#include "eaconnecttestenv.h"

namespace vkbtest {
namespace {

class EaObjTest : public EaConnectTest {
 protected:
  // A cached table of db (qualification level 2) with the columns named.
  static ea_tbl* make_tbl(const char* name, ea_db* db, std::initializer_list<const char*> cols) {
    dl::Status st(0);
    ea_tbl* t = nullptr;
    if (ea_get_tbl_cache_slot(&t, name, &st)) return nullptr;
    t->name = ea_text_ptr(t->mem_handle, name);
    t->cksum = dl_checksum(name);
    t->db = db;
    t->metadata_type = 1;
    t->level = EA_LEVEL_TBL;
    t->qual_level = EA_QUAL_TBL;
    t->cols = static_cast<ea_col**>(
        dl_mem_icalloc(t->mem_handle, cols.size() + 1, sizeof(ea_col*), 8, __FILE__, __LINE__));
    for (const char* c : cols) {
      ea_col* col = nullptr;
      if (ea_get_col_cache_slot(&col, t->mem_handle, c, &st)) return t;
      col->tbl = t;
      col->name = ea_text_ptr(t->mem_handle, c);
      col->cksum = dl_checksum(c);
      col->level = EA_LEVEL_COL;
      t->cols[t->num_cols++] = col;
    }
    return t;
  }
};

TEST_F(EaObjTest, EnvironmentsByNameWithEachOwnership) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  struct Case {
    const char* spec;
    int ownership;
    int error;
    int owners, indirect;
  } cases[] = {
      {"small", 0, 0, 2, 0},     {"\"SMALL\"", 1, 0, 2, 1}, {"SMALL", 2, 0, 2, 1},
      {"OTHER", 0, EA_NOT_FOUND, 2, 1}, {"SMALL,X", 0, EA_SPEC_TRAILING, 2, 1},
      {"", 0, DL_PARSE_NO_ENVIRONMENT, 2, 1},
  };
  for (const Case& c : cases) {
    ea_env* out = nullptr;
    EXPECT_EQ(ea_iget_env_cache(nullptr, c.spec, &out, c.ownership, 0, &st), c.error) << c.spec;
    EXPECT_EQ(out, c.error ? nullptr : e) << c.spec;
    EXPECT_EQ(e->owners, c.owners) << c.spec;
    EXPECT_EQ(e->indirect_owners, c.indirect) << c.spec;
  }
  EXPECT_EQ(ea_irelease_env_cache(e, 1, &st), 0);
  EXPECT_EQ(ea_irelease_env_cache(e, 1, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "ea_env->indirect_owners already 0");
  release(e);
  release(e);
  // Aged: a look without counting takes it off the list, a release
  // without counting puts it back.
  ASSERT_NE(e->aging.timestamp, 0);
  ea_env* out = nullptr;
  ASSERT_EQ(ea_iget_env_cache(nullptr, "SMALL", &out, 2, 0, &st), 0);
  EXPECT_EQ(e->aging.timestamp, 0);
  EXPECT_EQ(ea_irelease_env_cache(e, 2, &st), 0);
  EXPECT_NE(e->aging.timestamp, 0);
}

TEST_F(EaObjTest, DatabaseUsesCountOnTheirEnvironment) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_db* sales = nullptr;
  ASSERT_EQ(ea_iget_db_cache(e, "small.sales", &sales, 0, 0, &st), 0) << st.what();
  EXPECT_EQ(sales, e->dbs[0]);
  ASSERT_EQ(ea_iregister_db_cache(sales, 1, &st), 0);
  EXPECT_EQ(sales->owners, 1);
  EXPECT_EQ(sales->indirect_owners, 1);
  EXPECT_EQ(e->indirect_owners, 2);
  ASSERT_EQ(ea_iregister_db_cache(sales, 2, &st), 0);
  EXPECT_EQ(e->indirect_owners, 2);  // a look counts nothing
  EXPECT_EQ(ea_irelease_db_cache(sales, 1, &st), 0);
  EXPECT_EQ(ea_irelease_db_cache(sales, 0, &st), 0);
  EXPECT_EQ(e->indirect_owners, 0);
  EXPECT_EQ(ea_irelease_db_cache(sales, 1, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "ea_db->indirect_owners already 0");
  // The system catalogue's database is seen through the environment.
  ea_db* sys = nullptr;
  ASSERT_EQ(ea_iget_db_cache(e, "$SYSTEM_CATALOG", &sys, 2, 0, &st), 0) << st.what();
  EXPECT_EQ(sys->env, e->syscat_env);
  // A name defined in several environments needs its environment.
  sales->qual_level = EA_QUAL_ENV;
  ea_db* none = nullptr;
  EXPECT_EQ(ea_iget_db_cache(e, "SALES", &none, 0, 0, &st), EA_DB_QUAL_NEEDED);
  EXPECT_STREQ(st.buffer, "SALES");
  ASSERT_EQ(ea_iget_db_cache(e, "SMALL.SALES", &none, 2, 0, &st), 0) << st.what();
  EXPECT_EQ(none, sales);
  release(e);
}

TEST_F(EaObjTest, TableUsesCountOnDatabaseAndEnvironmentAndAge) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_db* db = e->dbs[0];
  ea_tbl* t = nullptr;
  ASSERT_EQ(ea_get_tbl_cache_slot(&t, "ORDERS", &st), 0);
  t->name = ea_text_ptr(t->mem_handle, "ORDERS");
  t->cksum = dl_checksum("ORDERS");
  t->db = db;
  t->metadata_type = 1;
  t->level = EA_LEVEL_TBL;
  ASSERT_EQ(ea_iregister_tbl_cache(t, 0, &st), 0);
  EXPECT_EQ(db->indirect_owners, 1);
  EXPECT_EQ(e->indirect_owners, 1);
  ASSERT_EQ(ea_irelease_tbl_cache(t, 0, &st), 0) << st.what();
  EXPECT_NE(t->aging.timestamp, 0);
  EXPECT_EQ(db->indirect_owners, 0);
  EXPECT_EQ(e->indirect_owners, 0);
  EXPECT_EQ(ea_irelease_tbl_cache(t, 0, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "ea_tbl->owners already 0");
  ea_tbl stray;
  std::memset(&stray, 0, sizeof stray);
  stray.name = const_cast<char*>("ORDERS");
  EXPECT_EQ(ea_irelease_tbl_cache(&stray, 0, &st), EA_NOT_IN_CACHE);
  EXPECT_STREQ(st.buffer, "table");
  release(e);
}

TEST_F(EaObjTest, CachedTablesColumnsAndIndexesByName) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_db* sales = e->dbs[0];
  ea_tbl* orders = make_tbl("ORDERS", sales, {"ID", "AMOUNT"});
  ea_tbl* lines = make_tbl("LINES", sales, {"ID", "QTY"});
  ASSERT_TRUE(orders && lines);
  struct Case {
    const char* spec;
    int error;
  } tables[] = {{"orders", 0}, {"sales.orders", 0}, {"small.sales.orders", 0},
                {"hr.orders", DL_STATS_TBL_ORDINAL},  // not in the table list of HR
                {"orders,lines", EA_SPEC_TRAILING}};
  for (const Case& c : tables) {
    ea_tbl* t = nullptr;
    EXPECT_EQ(ea_iget_tbl_cache(e, c.spec, &t, 2, -1, &st), c.error) << c.spec << st.what();
    EXPECT_EQ(t, c.error ? nullptr : orders) << c.spec;
  }
  // A hand-made table its driver does not know cannot give its full
  // definition; it stays usable at its table level.
  ea_tbl* t = nullptr;
  EXPECT_NE(ea_iget_tbl_cache(e, "ORDERS", &t, 0, 0, &st), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(orders->level, EA_LEVEL_TBL);
  ASSERT_EQ(ea_iget_tbl_cache(e, "ORDERS", &t, 0, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_EQ(orders->owners, 1);
  EXPECT_EQ(sales->indirect_owners, 1);
  ea_tbl* both[] = {orders, lines};
  ea_col* c = nullptr;
  ASSERT_EQ(ea_iget_col_cache(e, 2, both, "amount", &c, 1, EA_LEVEL_COL, &st), 0) << st.what();
  EXPECT_EQ(c, orders->cols[1]);
  EXPECT_EQ(orders->indirect_owners, 1);
  EXPECT_EQ(ea_iget_col_cache(e, 2, both, "ID", &c, 2, -1, &st), EA_COL_AMBIGUOUS);
  ASSERT_EQ(ea_iget_col_cache(e, 2, both, "lines.ID", &c, 2, -1, &st), 0) << st.what();
  EXPECT_EQ(c, lines->cols[0]);
  EXPECT_EQ(ea_iget_col_cache(e, 2, both, "NOPE", &c, 2, -1, &st), DL_TBL_COLUMN_NOT_FOUND);
  EXPECT_EQ(ea_iget_col_cache(e, 0, both, "ID", &c, 2, -1, &st), DL_TBL_COLUMN_NOT_FOUND);
  EXPECT_EQ(ea_irelease_col_cache(orders->cols[1], 1, &st), 0);
  ea_idx* x = nullptr;
  EXPECT_NE(ea_iget_idx_cache(e, orders, orders, "ORDERS_ID", 11, &x, 0, 0, &st), 0);
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(ea_irelease_tbl_cache(orders, 0, &st), 0) << st.what();
  EXPECT_EQ(sales->indirect_owners, 0);
  EXPECT_NE(orders->aging.timestamp, 0);
  release(e);
}

TEST_F(EaObjTest, PartitionsNeedTheirPartitionedTable) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_tbl* p1 = make_tbl("P1", e->dbs[0], {"ID"});
  ASSERT_NE(p1, nullptr);
  p1->role = 3;
  p1->partitioned_tbl_name = ea_text_ptr(p1->mem_handle, "ORDERS");
  ea_tbl* t = nullptr;
  ASSERT_EQ(ea_iget_tbl_cache(e, "orders[p1]", &t, 0, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_EQ(t, p1);
  EXPECT_EQ(ea_iget_tbl_cache(e, "lines[p1]", &t, 0, EA_LEVEL_TBL, &st), EA_NOT_A_PARTITION);
  EXPECT_EQ(ea_iget_tbl_cache(e, "p1", &t, 0, EA_LEVEL_TBL, &st), EA_PARTITION_NEEDS_TABLE);
  EXPECT_EQ(p1->owners, 1);  // the failed gets gave their uses back
  EXPECT_EQ(ea_irelease_tbl_cache(p1, 0, &st), 0);
  release(e);
}

TEST_F(EaObjTest, DropTableOnlyForItsOnlyUser) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_db* sales = e->dbs[0];
  ea_tbl* t = make_tbl("SCRATCH", sales, {"ID"});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ea_idrop_tbl(t, &st), EA_TBL_NOT_DROPPABLE);
  t->metadata_type = 2;  // created at run time: holds its database
  ASSERT_EQ(ea_iregister_db_cache(sales, 1, &st), 0);
  ASSERT_EQ(ea_iregister_tbl_cache(t, 0, &st), 0);
  ASSERT_EQ(ea_iregister_tbl_cache(t, 1, &st), 0);
  EXPECT_EQ(ea_idrop_tbl(t, &st), EA_TBL_IN_USE);
  EXPECT_EQ(st.data[0], 1);
  EXPECT_EQ(st.data[1], 1);
  ASSERT_EQ(ea_irelease_tbl_cache(t, 1, &st), 0);
  ASSERT_EQ(ea_idrop_tbl(t, &st), 0) << st.what();
  for (ea_tbl* chain : Ea_tbls) EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(sales->indirect_owners, 0);
  EXPECT_EQ(e->indirect_owners, 0);
  EXPECT_EQ(ea_idrop_tbl(nullptr, &st), DL_NULL_ARGUMENT);
  release(e);
}

}  // namespace
}  // namespace vkbtest
