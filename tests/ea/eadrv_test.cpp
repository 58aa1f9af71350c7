// The driver table: kinds without a driver, slots a kind does not serve, and
// tables filled once on first use.
#include "eadrv.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dlmem.h"
#include "eacache.h"
#include "eadebug.h"
#include "fixtures/dlchild.h"

using dltest::in_child;

namespace {

// An environment working record of a kind, with its working handle.
struct Wk {
  explicit Wk(int kind) {
    std::memset(&wk, 0, sizeof wk);
    wk.type = kind;
    wk.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
  }
  ~Wk() { dl_mem_idel_handle(wk.mem_handle, __FILE__, __LINE__); }
  ea_env_wk wk;
};

bool all_tables_empty() {
  for (const ea_driver* t : {&Ea_vkb, &Ea_ffl, &Ea_qvl, &Ea_eac, &Ea_xml, &Ea_ddl, &Ea_sys})
    if (t->handle != 0 || t->env_cache) return false;
  return true;
}

TEST(EaDrivers, KindWithoutDriver) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ea_drv_init();
    for (int kind : {7, 0, 1, 100}) {
      Wk w(kind);
      EXPECT_EQ(ea_drv_env_cache(&w.wk, &st, EA_STATE_CONNECTED), 11035) << kind;
      EXPECT_EQ(st.data[0], kind);
      EXPECT_STREQ(st.msgs[0], "ea");
      EXPECT_STREQ(st.msgs[1], "env_cache");
      EXPECT_NE(std::strstr(st.location, "ea_drv_env_cache"), nullptr);
    }
    EXPECT_TRUE(all_tables_empty());
    EXPECT_EQ(ea_load_driver(7, &st), 11035);
    EXPECT_STREQ(st.msgs[1], "load_driver");
    EXPECT_EQ(ea_drv_debug_config(Ea_debug, 7), 11035);
  });
}

TEST(EaDrivers, KindTakenFromTheCachedEnvironment) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ea_env env{};
    env.type = EA_ENV_SYS;
    Wk w(0);
    w.wk.env = &env;
    EXPECT_EQ(ea_drv_env_cache(&w.wk, &st, EA_STATE_ACQUIRED), EA_DRV_NOT_SERVED);
    EXPECT_EQ(w.wk.type, EA_ENV_SYS);
    Wk none(0);
    EXPECT_EQ(ea_drv_decomp(&none.wk, &st, ""), 11035);
    EXPECT_STREQ(st.msgs[1], "decomp");
  });
}

TEST(EaDrivers, SlotsAKindDoesNotServe) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ea_drv_init();
    Wk sys(EA_ENV_SYS);
    EXPECT_EQ(ea_drv_env_cache(&sys.wk, &st, EA_STATE_CONNECTED), EA_DRV_NOT_SERVED);
    EXPECT_STREQ(st.msgs[0], "ea_sys");
    EXPECT_STREQ(st.msgs[1], "env_cache");
    EXPECT_EQ(st.data[0], 99);
    // The failed read still filled the SYS table, but not the QVL one.
    EXPECT_EQ(Ea_sys.handle, -1);
    EXPECT_EQ(Ea_qvl.handle, 0);

    struct Case {
      int kind;
      const char* prefix;
    };
    for (const Case& c : {Case{EA_ENV_DDL, "ea_ddl"}, Case{EA_ENV_EAC, "ea_eac"}}) {
      ea_daeac_tbl t{};
      t.type = c.kind;
      ea_daeac_idx i{};
      i.daeac_tbl = &t;
      EXPECT_EQ(ea_drv_fetch_seq(&t, &st), EA_DRV_NOT_SERVED);
      EXPECT_STREQ(st.msgs[0], c.prefix);
      EXPECT_STREQ(st.msgs[1], "fetch_seq");
      EXPECT_EQ(ea_drv_prepare_idx(&i, &st), EA_DRV_NOT_SERVED);
      EXPECT_STREQ(st.msgs[1], "prepare_idx");
    }
  });
}

TEST(EaDrivers, FirstSuccessfulReadPreparesTheIndexDriverOnce) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ea_drv_init();
    int qvl_before = ea_standin_init_globals_calls(EA_ENV_QVL);
    int eac_before = ea_standin_init_globals_calls(EA_ENV_EAC);
    Wk first(EA_ENV_EAC);
    ASSERT_EQ(ea_drv_env_cache(&first.wk, &st, EA_STATE_CONNECTED), 0) << st.error;
    EXPECT_EQ(Ea_qvl.handle, -1);
    EXPECT_NE(Ea_qvl.env_cache, nullptr);
    EXPECT_EQ(ea_standin_init_globals_calls(EA_ENV_QVL), qvl_before + 1);
    EXPECT_EQ(ea_standin_init_globals_calls(EA_ENV_EAC), eac_before + 1);
    // The system catalogue: one database, one local node 0, no tables.
    EXPECT_STREQ(first.wk.name, "$SYSTEM_CATALOG");
    ASSERT_EQ(first.wk.num_nodes, 1);
    EXPECT_EQ(first.wk.nodes[0].num, 0);
    EXPECT_EQ(first.wk.nodes[0].local, 1);
    ASSERT_EQ(first.wk.num_db_list, 1);
    EXPECT_STREQ(first.wk.db_list[0].db_name, "$SYSTEM_CATALOG");
    EXPECT_EQ(first.wk.num_tbls, 0);

    Wk second(EA_ENV_EAC);
    ASSERT_EQ(ea_drv_env_cache(&second.wk, &st, EA_STATE_CONNECTED), 0);
    EXPECT_EQ(ea_standin_init_globals_calls(EA_ENV_QVL), qvl_before + 1);
    EXPECT_EQ(ea_standin_init_globals_calls(EA_ENV_EAC), eac_before + 1);

    ea_env env{};
    env.type = EA_ENV_EAC;
    ea_db_wk db{};
    db.mem_handle = first.wk.mem_handle;
    ASSERT_EQ(ea_drv_db_cache(&env, &db, &st, EA_STATE_CONNECTED), 0);
    EXPECT_STREQ(db.name, "$SYSTEM_CATALOG");
    EXPECT_EQ(db.type, 223);
    ASSERT_EQ(db.num_nodes, 1);
    EXPECT_EQ(db.nodes[0].node_num, 0);
  });
}

TEST(EaDrivers, DebugConfigReachesOnlyFilledTables) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ea_drv_init();
    EXPECT_EQ(ea_drv_debug_config(Ea_debug, EA_ENV_XML), 0);
    EXPECT_EQ(Ea_xml.handle, 0);
    EXPECT_EQ(ea_load_driver(EA_ENV_XML, &st), 0);
    EXPECT_EQ(Ea_xml.handle, -1);
    EXPECT_EQ(Ea_xml.library[0], '\0');
    EXPECT_EQ(ea_drv_debug_config(Ea_debug, EA_ENV_XML), 0);
  });
}

int Seen_action_calls = 0;
ea_env* Seen_env = nullptr;
ea_tbl* Seen_tbl = nullptr;
int Seen_set(ea_env* env, ea_tbl* tbl, dl::Status* status, int* action) {
  status->clear();
  ++Seen_action_calls;
  Seen_env = env;
  Seen_tbl = tbl;
  *action = 3;
  return 0;
}

TEST(EaDrivers, SyscatSupportPassesObjectsNotTheKind) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ASSERT_EQ(ea_load_driver(EA_ENV_QVL, &st), 0);
    Ea_qvl.syscat_support = Seen_set;
    ea_env env{};
    ea_tbl tbl{};
    int action = 0;
    EXPECT_EQ(ea_drv_syscat_support(EA_ENV_QVL, &env, &tbl, &st, &action), 0);
    EXPECT_EQ(Seen_action_calls, 1);
    EXPECT_EQ(Seen_env, &env);
    EXPECT_EQ(Seen_tbl, &tbl);
    EXPECT_EQ(action, 3);
    // Without a driver of their own, kinds supply no system-table rows.
    action = 9;
    EXPECT_EQ(ea_drv_syscat_support(EA_ENV_ENV, &env, &tbl, &st, &action), 0);
    EXPECT_EQ(action, 0);
  });
}

}  // namespace
