// The compiled-environment driver: environment rows with their defaults,
// nodes, users and memberships, the database list, database loads, damaged
// counts and the release of everything a load made.
#include "eavkb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlmsg.h"
#include "eadrv.h"
#include "vkbtestenv.h"

namespace vkbtest {
namespace {

class VkbEnv : public VkbTest {};

TEST_F(VkbEnv, LoadsEnvironmentUsersDatabasesAndTableList) {
  EnvWk e(small("a.env"));
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what() << " " << st.buffer;
  const ea_env_wk& w = e.wk;
  EXPECT_EQ(w.num, 1);  // 0 stored: the default
  EXPECT_STREQ(w.name, "SMALL");
  EXPECT_STREQ(w.title, "A small environment");
  EXPECT_STREQ(w.optimization, "FAST");
  ASSERT_NE(w.description, nullptr);
  EXPECT_STREQ(w.description, "Orders and people");
  EXPECT_EQ(w.any_char, '*');
  EXPECT_EQ(w.single_char, '?');
  EXPECT_EQ(w.single_digit, '#');
  EXPECT_EQ(w.qvl_sentinel, '%');
  EXPECT_EQ(w.escape_char, 0);  // 'D': no escape character
  EXPECT_EQ(w.interpretation, 1);
  EXPECT_EQ(w.sql_syntax, 1);
  EXPECT_EQ(w.century_threshold, 50);
  EXPECT_EQ(w.hdc_threshold, 67108864u);
  ASSERT_EQ(w.num_nodes, 2);
  EXPECT_STREQ(w.nodes[0].name, "EAST");
  EXPECT_EQ(w.nodes[0].local, 1);
  EXPECT_STREQ(w.nodes[1].name, "NORTH");
  EXPECT_STREQ(w.nodes[1].connection.host, "192.0.2.1");
  EXPECT_EQ(w.nodes[1].connection.port, 7000);
  EXPECT_STREQ(w.nodes[1].connection.options, "TIMEOUT=5");
  ASSERT_EQ(w.num_uclasses, 2);
  EXPECT_STREQ(w.uclasses[1].name, "WRITERS");
  EXPECT_EQ(w.uclasses[1].accessrights.inserts, 2);
  EXPECT_EQ(w.uclasses[1].accessrights.serial, 102);
  ASSERT_EQ(w.num_users, 2);
  EXPECT_STREQ(w.users[0].name, "ALICE");
  EXPECT_STREQ(w.users[0].description, "first");
  ASSERT_EQ(w.users[1].num_uclasses, 2);
  EXPECT_EQ(w.users[1].uclasses[0].uclass_num, 1);
  EXPECT_EQ(w.users[1].uclasses[1].uclass_num, 2);
  ASSERT_EQ(w.num_db_list, 2);
  EXPECT_STREQ(w.db_list[0].db_name, "SALES");
  EXPECT_STREQ(w.db_list[1].db_name, "HR");
  ASSERT_EQ(w.num_tbl_list, 3);
  ea_vkb_env* p = e.priv();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->obj_id3, 0);  // the list's handle is closed after it
  EXPECT_EQ(p->num_dbs, 2);
  EXPECT_EQ(p->db_xlist[0].db_type, 14);
  EXPECT_EQ(p->db_xlist[1].db_type, 19);
  EXPECT_EQ(e.release(), 0);
  EXPECT_EQ(e.wk.drv, nullptr);
}

TEST_F(VkbEnv, DataCacheSetsThreshold) {
  struct Case {
    int megabytes;
    uint64_t threshold;
  } cases[] = {{64, 67108864u}, {0, 33554432u}, {4096, 4294967296u}};
  for (const Case& c : cases) {
    EnvSpec spec;
    spec.data_cache = c.megabytes;
    EnvWk e(small("c" + std::to_string(c.megabytes) + ".env", spec));
    dl::Status st(0);
    ASSERT_EQ(e.load(&st), 0) << st.what();
    EXPECT_EQ(e.wk.hdc_threshold, c.threshold) << c.megabytes;
  }
}

TEST_F(VkbEnv, StoredCharactersOtherThanBlanksStay) {
  EnvSpec spec;
  spec.blank_wildcards = false;
  spec.escape = '\\';
  EnvWk e(small("a.env", spec));
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what();
  EXPECT_EQ(e.wk.any_char, '!');
  EXPECT_EQ(e.wk.qvl_sentinel, '!');
  EXPECT_EQ(e.wk.escape_char, '\\');
}

TEST_F(VkbEnv, NodeNameIsFoundInAnyCase) {
  EnvWk e(small("a.env"), 0, "east");
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what() << st.buffer;
  ASSERT_EQ(e.wk.num_nodes, 1);
  EXPECT_STREQ(e.wk.nodes[0].name, "EAST");
  EXPECT_EQ(e.priv()->node_num, 1);
}

TEST_F(VkbEnv, UnknownNodeFailsWithItsName) {
  std::string file = small("a.env");
  EnvWk e(file, 0, "west");
  dl::Status st(0);
  EXPECT_EQ(e.load(&st), EA_VKB_NODE_NOT_FOUND);
  EXPECT_STREQ(st.buffer, "WEST");
  EXPECT_EQ(e.wk.drv, nullptr);  // a failed load releases what it made
}

TEST_F(VkbEnv, TableCountAboveTheRecordsIsAClearError) {
  EnvSpec spec;
  spec.tables = 4;
  EnvWk e(small("a.env", spec));
  dl::Status st(0);
  int rc = e.load(&st);
  EXPECT_TRUE(rc == VKSBT_NOT_FOUND || rc == EA_VKB_BAD_RECORD) << rc << " " << st.what();
  EXPECT_STREQ(st.buffer, "ea_vkb_get_tbl_list");
  EXPECT_EQ(e.wk.drv, nullptr);
}

TEST_F(VkbEnv, UserCountsThatTheFileCannotHoldAreErrors) {
  struct Case {
    int users, error;
    const char* buffer;
  } cases[] = {{70000, EA_VKB_BAD_RECORD, "w->users"},
               {-3, EA_VKB_BAD_RECORD, "w->users"},
               {3, VKSBT_END, "w->users[i]"}};  // one more than the records
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users);
    EnvSpec spec;
    spec.users = c.users;
    EnvWk e(small("u" + std::to_string(c.users) + ".env", spec));
    dl::Status st(0);
    EXPECT_EQ(e.load(&st), c.error) << st.what();
    EXPECT_STREQ(st.buffer, c.buffer);
    EXPECT_EQ(e.wk.drv, nullptr);
  }
}

TEST_F(VkbEnv, TwoEnvironmentsShareTheFileAndReleaseInTurn) {
  std::string file = small("a.env");
  EnvWk a(file), b(file);
  dl::Status st(0);
  ASSERT_EQ(a.load(&st), 0) << st.what();
  ASSERT_EQ(b.load(&st), 0) << st.what();
  EXPECT_EQ(a.priv()->obj_id, b.priv()->obj_id);
  EXPECT_NE(a.priv()->obj_id2, b.priv()->obj_id2);
  int shared = a.priv()->obj_id;
  EXPECT_EQ(a.release(), 0);
  ea_connection_status* csb = nullptr;
  EXPECT_EQ(ea_get_csb(shared, &csb, &st), 0);  // still open for b
  EXPECT_EQ(b.release(), 0);
  EXPECT_EQ(ea_get_csb(shared, &csb, &st), EA_MAP_NULL_SLOT);
}

TEST_F(VkbEnv, ExclusiveIsRefusedEvenWhenTheFileIsOpen) {
  std::string file = small("a.env");
  EnvWk rw(file);
  dl::Status st(0);
  ASSERT_EQ(rw.load(&st), 0) << st.what();
  EnvWk ex(file, 3);
  EXPECT_EQ(ex.load(&st), DL_NOT_SUPPORTED);
  EXPECT_STREQ(st.buffer, "EXCLUSIVE");
  EXPECT_EQ(ex.wk.drv, nullptr);
}

TEST_F(VkbEnv, DatabaseLoadReadsRowAccessAndDefaults) {
  EnvWk e(small("a.env"));
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what();
  e.env.drv = e.wk.drv;
  for (const char* name : {"SALES", "HR"}) {
    ea_db_wk d;
    std::memset(&d, 0, sizeof d);
    d.mem_handle = e.wk.mem_handle;
    std::strcpy(d.name, name);
    ASSERT_EQ(ea_vkb_db_cache(&e.env, &d, &st, 18), 0) << st.what();
    EXPECT_EQ(d.metadata_type, 1);
    if (std::strcmp(name, "SALES") == 0) {
      EXPECT_EQ(d.num, 1);
      EXPECT_EQ(d.type, 14);
      EXPECT_STREQ(d.physical, "/data/sales");
      EXPECT_STREQ(d.password, "dbsecret");
      EXPECT_EQ(d.indexmaintenance, 1);  // 0 stored: the default
      ASSERT_EQ(d.num_accesses, 1);
      EXPECT_STREQ(d.accesses[0].user, "dbu");
      EXPECT_EQ(d.ordinal, 0);
    } else {
      EXPECT_EQ(d.indexmaintenance, 2);
      EXPECT_EQ(d.ordinal, 1);
    }
  }
  ea_db_wk d;
  std::memset(&d, 0, sizeof d);
  std::strcpy(d.name, "NOPE");
  EXPECT_EQ(ea_vkb_db_cache(&e.env, &d, &st, 18), EA_VKB_INCONSISTENT);
  EXPECT_STREQ(st.buffer, "ea_vkb_db_cache");
}

TEST_F(VkbEnv, DecompileIsNotServed) {
  dl::Status st(0);
  EXPECT_EQ(ea_vkb_decomp(nullptr, &st, ""), EA_DRV_NOT_SERVED);
  EXPECT_EQ(st.data[0], 2);
  EXPECT_STREQ(st.msgs[0], "ea_vkb");
  EXPECT_STREQ(st.msgs[1], "decomp");
  EXPECT_NE(std::strstr(st.location, "ea_vkb_decomp"), nullptr);
}

TEST(VkbLocalhost, LoopbackAndEmptyAreLocal) {
  EXPECT_TRUE(ea_vkb_is_localhost(""));
  EXPECT_TRUE(ea_vkb_is_localhost("localhost"));
  EXPECT_TRUE(ea_vkb_is_localhost("127.0.0.1"));
  EXPECT_FALSE(ea_vkb_is_localhost("192.0.2.1"));
}

}  // namespace
}  // namespace vkbtest
