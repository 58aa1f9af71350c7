// Table and database lists of environments and their qualification levels,
// over hand-built environments.
#include "ealist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dlmem.h"
#include "dlutil.h"
#include "eacache.h"
#include "eanames.h"
#include "fixtures/dlchild.h"

using dltest::in_child;

namespace {

char* text(const char* s) { return const_cast<char*>(s); }

// A parent environment with child environments whose entries are merged
// into the parent's lists, as an attachment does.
struct Family {
  ea_env parent{};
  ea_env children[3]{};
  ea_env* child_ptrs[3];
  std::vector<ea_tbl_list> tbls = std::vector<ea_tbl_list>(8);
  std::vector<ea_db_list> dbs = std::vector<ea_db_list>(8);

  Family() {
    std::strcpy(parent.name, "MAIN");
    for (int i = 0; i < 3; ++i) {
      child_ptrs[i] = &children[i];
      snprintf(children[i].name, sizeof children[i].name, "CHILD%d", i);
      children[i].parent_env = &parent;
    }
    parent.child_envs = child_ptrs;
    parent.num_child_envs = 3;
    parent.tbl_list = tbls.data();
    parent.db_list = dbs.data();
  }

  // Appends a table entry of a child and upgrades the levels.
  ea_tbl_list* add_tbl(int child, const char* db, const char* tbl, int* result) {
    ea_tbl_list& e = tbls[parent.num_tbl_list++];
    e.env = &children[child];
    e.tbl_name = text(tbl);
    e.tbl_cksum = dl_checksum(tbl);
    e.db_name = text(db);
    e.db_cksum = dl_checksum(db);
    e.tbl_role = 1;
    e.qual_level = EA_QUAL_TBL;
    dl::Status st(0);
    *result = ea_upgrade_tbl_qual_level(&parent, &e, &st);
    return &e;
  }

  // Downgrades for an entry and takes it off the list.
  void remove_tbl(ea_tbl_list* e) {
    dl::Status st(0);
    ASSERT_EQ(ea_downgrade_tbl_qual_level(&parent, e, &st), 0);
    size_t i = static_cast<size_t>(e - tbls.data());
    tbls.erase(tbls.begin() + static_cast<long>(i));
    tbls.emplace_back();
    parent.tbl_list = tbls.data();
    --parent.num_tbl_list;
  }

  ea_db_list* add_db(int child, const char* db, dl::Status* st) {
    ea_db_list& e = dbs[parent.num_db_list++];
    e.env = &children[child];
    e.db_name = text(db);
    e.db_cksum = dl_checksum(db);
    e.qual_level = EA_QUAL_DB;
    ea_upgrade_db_qual_level(&parent, &e, st);
    return &e;
  }
};

TEST(EaQualLevels, SameTableInTwoDatabasesNeedsTheDatabase) {
  Family f;
  int rc = -1;
  ea_tbl_list* sales = f.add_tbl(0, "SALES", "ORDERS", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(sales->qual_level, EA_QUAL_TBL);
  f.add_tbl(1, "STOCK", "ORDERS", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(f.tbls[0].qual_level, EA_QUAL_DB);
  EXPECT_EQ(f.tbls[1].qual_level, EA_QUAL_DB);
  char name[EA_FULL_NAME_SIZE];
  ea_qualify_tbl_list_name(&f.tbls[0], name);
  EXPECT_STREQ(name, "\"SALES\".\"ORDERS\"");
  // Detaching one brings the other back to the table name alone.
  f.remove_tbl(&f.tbls[1]);
  EXPECT_EQ(f.tbls[0].qual_level, EA_QUAL_TBL);
}

TEST(EaQualLevels, SameDatabaseAndTableIsRefused) {
  Family f;
  int rc = -1;
  f.add_tbl(0, "SALES", "ORDERS", &rc);
  ea_tbl_list* dup = f.add_tbl(1, "SALES", "ORDERS", &rc);
  EXPECT_EQ(rc, EA_DB_NAME_AMBIGUOUS);
  EXPECT_EQ(dup->qual_level, EA_QUAL_ENV);
  EXPECT_EQ(f.tbls[0].qual_level, EA_QUAL_TBL);
}

TEST(EaQualLevels, ThreeEntriesLoseOneAndKeepTheirLevel) {
  Family f;
  int rc = -1;
  f.add_tbl(0, "SALES", "ORDERS", &rc);
  f.add_tbl(1, "STOCK", "ORDERS", &rc);
  f.add_tbl(2, "ARCHIVE", "ORDERS", &rc);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.tbls[i].qual_level, EA_QUAL_DB);
  f.remove_tbl(&f.tbls[2]);
  EXPECT_EQ(f.tbls[0].qual_level, EA_QUAL_DB);
  EXPECT_EQ(f.tbls[1].qual_level, EA_QUAL_DB);
}

TEST(EaQualLevels, SameDatabaseNameIsRefusedAndTheFirstStays) {
  Family f;
  dl::Status st(0);
  ea_db_list* first = f.add_db(0, "SALES", &st);
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(first->qual_level, EA_QUAL_DB);
  ea_db_list* second = f.add_db(1, "SALES", &st);
  EXPECT_EQ(st.error, EA_DB_NAME_AMBIGUOUS);
  EXPECT_STREQ(st.buffer, "SALES");
  EXPECT_EQ(f.dbs[0].qual_level, EA_QUAL_DB);
  EXPECT_EQ(second->qual_level, EA_QUAL_ENV);
  f.add_db(1, "STOCK", &st);
  EXPECT_EQ(st.error, 0);
}

TEST(EaQualLevels, CachedTablesOfTheFamilyFollowTheList) {
  in_child([] {
    Family f;
    dl::Status st(0);
    ea_db* stock = nullptr;
    ASSERT_EQ(ea_get_db_cache_slot(&stock, "STOCK", &st), 0);
    std::strcpy(stock->name, "STOCK");
    stock->cksum = dl_checksum("STOCK");
    stock->env = &f.children[1];
    ea_tbl* cached = nullptr;
    ASSERT_EQ(ea_get_tbl_cache_slot(&cached, "ORDERS", &st), 0);
    cached->name = ea_text_ptr(cached->mem_handle, "ORDERS");
    cached->cksum = dl_checksum("ORDERS");
    cached->db = stock;
    cached->qual_level = EA_QUAL_TBL;
    int rc = -1;
    f.add_tbl(0, "SALES", "ORDERS", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(cached->qual_level, EA_QUAL_DB);
    EXPECT_EQ(f.tbls[0].qual_level, EA_QUAL_DB);
    // A cached table outside the family is left alone.
    ea_env stranger{};
    stock->env = &stranger;
    cached->qual_level = EA_QUAL_TBL;
    f.add_tbl(2, "ARCHIVE", "CUSTOMERS", &rc);
    f.add_tbl(1, "OTHER", "ORDERS", &rc);
    EXPECT_EQ(cached->qual_level, EA_QUAL_TBL);
  });
}

TEST(EaListCopy, TableEntryCopiesTextsAndKeepsOnlyDataColumnKernelNames) {
  in_child([] {
    int h = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
    ASSERT_NE(h, 0);
    ea_env env{};
    ea_col_list cols[2] = {{text("ID"), text("C001"), 1, 4, 300},
                           {text("NAME"), text("C002"), 2, 30, 100}};
    ea_col_list uk[1] = {{text("ID"), text("C001"), 1, 4, 300}};
    ea_tbl_list from{};
    from.env = &env;
    from.tbl_num = 7;
    from.tbl_name = text("ORDERS");
    from.tbl_vk_name = text("T007");
    from.db_name = text("SALES");
    from.qual_level = EA_QUAL_DB;
    from.num_cols = 2;
    from.cols = cols;
    from.num_uk_cols = 1;
    from.uk_cols = uk;
    ea_tbl_list to{};
    dl::Status st(0);
    ASSERT_EQ(ea_copy_tbl_list(&to, &from, h, &st), 0);
    EXPECT_EQ(to.env, &env);
    EXPECT_EQ(to.tbl_num, 7);
    EXPECT_EQ(to.qual_level, EA_QUAL_DB);
    EXPECT_STREQ(to.tbl_name, "ORDERS");
    EXPECT_NE(to.tbl_name, from.tbl_name);
    EXPECT_STREQ(to.tbl_vk_name, "T007");
    EXPECT_EQ(to.partitioned_tbl_name, nullptr);
    ASSERT_EQ(to.num_cols, 2);
    EXPECT_STREQ(to.cols[1].col_name, "NAME");
    EXPECT_STREQ(to.cols[1].col_vk_name, "C002");
    EXPECT_EQ(to.cols[1].qvl_length, 30);
    ASSERT_EQ(to.num_uk_cols, 1);
    EXPECT_STREQ(to.uk_cols[0].col_name, "ID");
    EXPECT_EQ(to.uk_cols[0].col_vk_name, nullptr);
    EXPECT_EQ(to.uk_cols[0].qvl_datatype, 300);

    ea_db_list d{&env, text("SALES"), 5, text("SALES_ORIG"), EA_QUAL_ENV};
    ea_db_list copy{};
    EXPECT_EQ(ea_copy_db_list(&copy, &d), EA_QUAL_ENV);
    EXPECT_EQ(copy.db_name, d.db_name);  // shared, not copied
    dl_mem_idel_handle(h, __FILE__, __LINE__);
  });
}

}  // namespace
