// Freeing cached objects: a refused free leaves the object whole, a
// temporary environment takes its aged tables with it, relatives are
// settled before a fully loaded table goes.
#include "eaconnect.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dlmem.h"
#include "dlutil.h"
#include "eacache.h"
#include "eaconnecttestenv.h"

namespace vkbtest {
namespace {

class EaFreeTest : public EaConnectTest {
 protected:
  // A cached table of db with one column; level 16 unless said.
  static ea_tbl* make_tbl(const char* name, ea_db* db, int level = EA_LEVEL_TBL) {
    dl::Status st(0);
    ea_tbl* t = nullptr;
    if (ea_get_tbl_cache_slot(&t, name, &st)) return nullptr;
    t->name = ea_text_ptr(t->mem_handle, name);
    t->cksum = dl_checksum(name);
    t->db = db;
    t->metadata_type = 1;
    t->level = level;
    ea_col* c = nullptr;
    if (ea_get_col_cache_slot(&c, t->mem_handle, "C1", &st)) return t;
    c->tbl = t;
    c->name = ea_text_ptr(t->mem_handle, "C1");
    c->cksum = dl_checksum("C1");
    t->cols = static_cast<ea_col**>(
        dl_mem_icalloc(t->mem_handle, 1, sizeof(ea_col*), 8, __FILE__, __LINE__));
    t->cols[0] = c;
    t->num_cols = 1;
    return t;
  }

  static ea_tbl** list_of(ea_tbl* holder, ea_tbl* a, ea_tbl* b = nullptr) {
    auto** l = static_cast<ea_tbl**>(
        dl_mem_icalloc(holder->mem_handle, 2, sizeof(ea_tbl*), 8, __FILE__, __LINE__));
    l[0] = a;
    l[1] = b;
    return l;
  }

  // By name: a freed table is not read.
  static bool cached(const char* name, const ea_tbl* t) {
    for (ea_tbl* p = Ea_tbls[dl_hash(name, EA_HASH_SIZE, nullptr)]; p; p = p->next)
      if (p == t) return true;
    return false;
  }

  static int cached_cols() {
    int n = 0;
    for (ea_col* chain : Ea_cols)
      for (ea_col* c = chain; c; c = c->next) ++n;
    return n;
  }
};

TEST_F(EaFreeTest, RefusedEnvironmentFreeLeavesItWhole) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  e->num_temp_tbl_list = 1;
  EXPECT_EQ(ea_free_env_cache(e), EA_BROKEN_LINK);
  EXPECT_EQ(cached_envs(), 2);
  EXPECT_EQ(e->num_dbs, 2);
  EXPECT_NE(e->dbs[0], nullptr);
  EXPECT_EQ(e->syscat_env->parent_env, e);
  EXPECT_STREQ(e->users[0]->name, "ALICE");
  int users = 0;
  for (ea_user* chain : Ea_users)
    for (ea_user* u = chain; u; u = u->next) ++users;
  EXPECT_EQ(users, 2);
  e->num_temp_tbl_list = 0;
  release(e);
}

TEST_F(EaFreeTest, TemporaryEnvironmentTakesItsAgedTablesFirst) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "$SECONDARY", &e, &st), 0) << st.what();
  ea_tbl* t = make_tbl("ORDERS", e->dbs[0]);
  ASSERT_NE(t, nullptr);
  t->owners = 1;  // a cursor holds it: the environment cannot go
  ASSERT_EQ(ea_irelease_env_cache(e, 0, &st), 0) << st.what();
  EXPECT_EQ(cached_envs(), 1);
  EXPECT_TRUE(cached("ORDERS", t));
  EXPECT_EQ(t->db->env, e);
  t->owners = 0;
  ea_add_aging_entry(&t->aging);
  // The environment is older on the list; freeing it frees the table first.
  ASSERT_EQ(ea_cache_set_threshold(0, &st), 0) << st.what();
  EXPECT_EQ(cached_envs(), 0);
  for (ea_tbl* chain : Ea_tbls) EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(cached_cols(), 0);
}

TEST_F(EaFreeTest, TemporaryEnvironmentAtItsLastReleaseFreesAgedTable) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "$SECONDARY", &e, &st), 0) << st.what();
  ea_tbl* t = make_tbl("ORDERS", e->dbs[0]);
  ASSERT_NE(t, nullptr);
  ea_add_aging_entry(&t->aging);
  ASSERT_EQ(ea_irelease_env_cache(e, 0, &st), 0) << st.what();
  EXPECT_EQ(cached_envs(), 0);
  for (ea_tbl* chain : Ea_tbls) EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(Ea_aging.next, nullptr);
}

TEST_F(EaFreeTest, FullTableWithARelativeInUseIsNotTouched) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_db* db = e->dbs[0];
  ea_tbl* t = make_tbl("ORDERS", db, EA_LEVEL_TBL | EA_LEVEL_TBL_FULL);
  ea_tbl* parent = make_tbl("CUSTOMERS", db);
  ASSERT_TRUE(t && parent);
  t->parent_tbls = list_of(t, parent);
  t->num_parent_tbls = 1;
  parent->internal_owner_tbls = list_of(parent, t);
  parent->num_internal_owner_tbls = 2;
  ea_add_aging_entry(&t->aging);
  parent->owners = 1;
  EXPECT_EQ(ea_free_tbl_cache(t), EA_BROKEN_LINK);
  EXPECT_TRUE(cached("ORDERS", t));
  EXPECT_NE(t->aging.timestamp, 0);  // still waiting
  EXPECT_EQ(cached_cols(), 2);
  EXPECT_EQ(parent->internal_owner_tbls[0], t);
  // Once unused the parent is settled: it loses its owner and ages.
  parent->owners = 0;
  EXPECT_EQ(ea_free_tbl_cache(t), 0);
  EXPECT_FALSE(cached("ORDERS", t));
  EXPECT_EQ(parent->internal_owner_tbls[0], nullptr);
  EXPECT_NE(parent->aging.timestamp, 0);
  EXPECT_EQ(cached_cols(), 1);
  release(e);
}

TEST_F(EaFreeTest, RemovingAMiddleOwnerMovesTheRestDown) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_db* db = e->dbs[0];
  ea_tbl* t = make_tbl("T", db);
  ea_tbl* a = make_tbl("A", db);
  ea_tbl* b = make_tbl("B", db);
  ea_tbl* c = make_tbl("C", db);
  ASSERT_TRUE(t && a && b && c);
  auto** owners = static_cast<ea_tbl**>(
      dl_mem_icalloc(t->mem_handle, 3, sizeof(ea_tbl*), 8, __FILE__, __LINE__));
  owners[0] = a;
  owners[1] = b;
  owners[2] = c;
  t->internal_owner_tbls = owners;
  t->num_internal_owner_tbls = 3;
  EXPECT_EQ(ea_remove_owner_tbl(t, b), 0);
  EXPECT_EQ(owners[0], a);
  EXPECT_EQ(owners[1], c);
  EXPECT_EQ(owners[2], nullptr);
  EXPECT_EQ(ea_remove_owner_tbl(t, b), EA_BROKEN_LINK);
  t->num_internal_owner_tbls = 0;
  for (ea_tbl* x : {t, a, b, c}) EXPECT_EQ(ea_free_tbl_cache(x), 0);
  release(e);
}

}  // namespace
}  // namespace vkbtest
