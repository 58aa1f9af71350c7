// EA_DEBUG and EA_DUMP, the settings report, trace records and cache dumps.
// Start-up behaviour is proved in a fresh copy of this program, started with
// the variables set (suite EaFreshStart, which runs only there).
#include "eadebug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dltrace.h"
#include "eacache.h"
#include "fixtures/dlchild.h"

using dltest::in_child;

namespace {

const char kFreshStart[] = "EA_TEST_FRESH_START";

// Runs the EaFreshStart case `name` in a new process with `env` added.
dltest::ChildResult run_fresh(const std::string& name, std::vector<std::string> env) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  env.push_back(std::string(kFreshStart) + "=1");
  for (const auto& e : dltest::sanitizer_env()) env.push_back(e);
  return dltest::run_child(self, {self, "--gtest_filter=EaFreshStart." + name}, env);
}

#define FRESH_ONLY() \
  if (!std::getenv(kFreshStart)) GTEST_SKIP() << "runs in a fresh process only"

TEST(EaFreshStart, DebugSettingsFromTheEnvironment) {
  FRESH_ONLY();
  dl::Status st(0);
  ASSERT_EQ(ea_initialize(&st), 0);
  char out[EA_DEBUG_SETTINGS_SIZE];
  ASSERT_EQ(ea_debug_settings(out, &st), 0);
  EXPECT_STREQ(out, "PARMS='cache' TRACE");
  EXPECT_TRUE(Ea_debug[EA_DBG_GLOBAL].parms);
  EXPECT_FALSE(Ea_debug[EA_DBG_DRV].parms);
  EXPECT_TRUE(Ea_debug[EA_DBG_MESSAGE].trace);
  EXPECT_EQ(Ea_debug_initialized, 2);
  // The cache slots now keep trace records.
  ea_db* db = nullptr;
  ASSERT_EQ(ea_get_db_cache_slot(&db, "SALES", &st), 0);
  EXPECT_NE(db->trc, nullptr);
}

TEST(EaStartup, DebugSettingsFromTheEnvironment) {
  auto r = run_fresh("DebugSettingsFromTheEnvironment", {"EA_DEBUG=PARMS='cache' TRACE"});
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(EaFreshStart, TableLocking) {
  FRESH_ONLY();
  dl::Status st(0);
  ASSERT_EQ(ea_initialize(&st), 0);
  EXPECT_EQ(Ea_tbl_locking, std::atoi(std::getenv("EXPECT_LOCKING")));
}

TEST(EaStartup, TableLockingOffOnlyForOff) {
  struct Case {
    const char* value;
    const char* expect;
  };
  for (const Case& c : {Case{"off", "0"}, Case{"OFF", "0"}, Case{"NO", "1"}}) {
    auto r = run_fresh("TableLocking", {std::string("EA_TABLE_LOCKING=") + c.value,
                                        std::string("EXPECT_LOCKING=") + c.expect});
    EXPECT_TRUE(r.exited_ok()) << c.value << r.out;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  }
}

TEST(EaFreshStart, UnbalancedRegistrationsWarn) {
  FRESH_ONLY();
  dl::Status st(0);
  ASSERT_EQ(ea_initialize(&st), 0);
  ea_db* db = nullptr;
  ASSERT_EQ(ea_get_db_cache_slot(&db, "SALES", &st), 0);
  ASSERT_NE(db->trc, nullptr);
  dl::Status caller(0);
  caller.file = "caller.cpp";
  caller.line = 10;
  EXPECT_EQ(ea_trace(EA_TRC_DB, EA_ACT_REGISTER, db, &caller), 0);
  EXPECT_EQ(ea_trace(EA_TRC_DB, EA_ACT_REGISTER, db, &caller), 0);
  caller.line = 20;
  EXPECT_EQ(ea_trace(EA_TRC_DB, EA_ACT_RELEASE, db, &caller), 0);
  EXPECT_EQ(db->trc->num_locs, 2);
  EXPECT_EQ(db->trc->locs[0].counter[EA_ACT_REGISTER], 2);
  // A dump of the record shows the mismatch with the owner count (0).
  const char* path = std::getenv("EA_TEST_DUMP");
  dl::Status ts(0);
  int h = dl_ftrace_open(path, "LF PAGEWIDTH=250", &ts);
  ASSERT_GT(h, 0) << ts.error;
  EXPECT_EQ(ea_trace_dump(h, 0, EA_TRC_DB, db), 0);
  EXPECT_EQ(ea_trace(EA_TRC_DB, EA_ACT_FREE, db, nullptr), 0);
  EXPECT_EQ(db->trc, nullptr);
  dl_ftrace_close(h, &ts);
}

TEST(EaFreshStart, TraceLinesOfTheCacheCategory) {
  FRESH_ONLY();
  dl::Status st(0);
  ASSERT_EQ(ea_initialize(&st), 0);
  EXPECT_EQ(ea_cache_set_threshold(-1, &st), EA_CACHE_BAD_SIZE);
  ea_tbl* t = nullptr;
  ASSERT_EQ(ea_get_tbl_cache_slot(&t, "ORDERS", &st), 0);
  t->name = ea_text_ptr(t->mem_handle, "ORDERS");
  ea_add_aging_entry(&t->aging);
  ea_remove_aging_entry(&t->aging);
  dl_trace_flush(&st);
}

TEST(EaStartup, TraceLinesOfTheCacheCategory) {
  dltest::TempDir dir;
  std::string trace = dir.path() + "/trace.log";
  auto r = run_fresh("TraceLinesOfTheCacheCategory",
                     {"EA_DEBUG=PARMS='cache' DEBUG='cache'", "DL_TRACE_FILE=" + trace});
  EXPECT_TRUE(r.exited_ok()) << r.out;
  std::string t = dltest::read_file(trace);
  for (const char* want : {"-> ea_cache_set_threshold: [-1] []",
                           "<-*ea_cache_set_threshold: [-1] [12035 0 -1 ]",
                           "   ea_add_aging_entry: adding aging for tbl ..ORDERS",
                           "   ea_remove_aging_entry: removing aging for tbl ..ORDERS"})
    EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
}

class EaTraceRecords : public dltest::TempDirTest {};

TEST_F(EaTraceRecords, UnbalancedRegistrationsWarn) {
  std::string dump = at("dump.log"), trace = at("trace.log");
  auto r = run_fresh("UnbalancedRegistrationsWarn",
                     {"EA_DEBUG=TRACE EXCEPTIONS='cache'", "EA_TEST_DUMP=" + dump,
                      "DL_TRACE_FILE=" + trace});
  EXPECT_TRUE(r.exited_ok()) << r.out;
  std::string d = dltest::read_file(dump);
  EXPECT_NE(d.find("caller.cpp:10"), std::string::npos) << d;
  EXPECT_NE(d.find("WARNING: Mismatch of external (1) or indirect (0) owners"),
            std::string::npos) << d;
  std::string t = dltest::read_file(trace);
  EXPECT_NE(t.find("WARNING: Unequal registers/releases for DB "), std::string::npos) << t;
  EXPECT_NE(t.find("(1)"), std::string::npos) << t;
}

// ---- configuration in this process (restored afterwards)

class EaDebugConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ASSERT_EQ(ea_debug_settings(saved_, &st), 0);
  }
  void TearDown() override {
    dl::Status st(0);
    ea_debug_config(saved_[0] ? saved_ : "OFF", &st);
  }
  std::string settings() {
    char out[EA_DEBUG_SETTINGS_SIZE];
    dl::Status st(0);
    EXPECT_EQ(ea_debug_settings(out, &st), 0);
    return out;
  }
  char saved_[EA_DEBUG_SETTINGS_SIZE] = "";
};

TEST_F(EaDebugConfig, SettingsRoundTrip) {
  struct Case {
    const char* given;
    const char* reported;
  };
  const Case cases[] = {
      {"PARMS", "PARMS"},
      {"DEBUG='not fetch,show'", "DEBUG='not fetch,show'"},
      {"PARMS='cache,connect' CLOCKS", "PARMS='cache,connect' CLOCKS"},
      {"NESTED MEMORY='drv'", "NESTED MEMORY='drv'"},
      {"PARMS='ea_cache' DEBUG='eacache'", "PARMS='cache' DEBUG='cache'"},
      {"OFF", ""},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(ea_debug_config(c.given, &st), 0) << c.given << " " << st.error;
    EXPECT_EQ(settings(), c.reported) << c.given;
    // What is reported configures the same again.
    if (c.reported[0]) {
      EXPECT_EQ(ea_debug_config(settings().c_str(), &st), 0);
      EXPECT_EQ(settings(), c.reported);
    }
  }
}

TEST_F(EaDebugConfig, BadListsFail) {
  std::string long_list(257, 'P');
  struct Case {
    const char* list;
    int error;
    const char* buffer;
  };
  const Case cases[] = {
      {"DEBUG='fetch,not'", 10048, "not"},
      {"PARMS='caches'", 10040, "caches"},
      {"OFF PARMS", 11104, "OFF"},
      {long_list.c_str(), 10037, "passed_option_list"},
      {nullptr, 10036, "passed_option_list"},
      {"SHOUT", 11102, nullptr},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(ea_debug_config(c.list, &st), c.error) << (c.list ? c.list : "null");
    if (c.buffer) {
      EXPECT_STREQ(st.buffer, c.buffer);
    }
  }
  dl::Status st(0);
  ea_debug_config(long_list.c_str(), &st);
  EXPECT_EQ(st.info, 257);
  EXPECT_EQ(ea_debug_config("PARMS", nullptr), 10047);
}

TEST_F(EaDebugConfig, TraceOnlyAtStart) {
  if (Ea_debug[EA_DBG_GLOBAL].trace) GTEST_SKIP() << "TRACE was set at start";
  dl::Status st(0);
  EXPECT_EQ(ea_debug_config("TRACE", &st), EA_TRACE_ONLY_AT_START);
  EXPECT_FALSE(Ea_debug[EA_DBG_CACHE].trace);
}

TEST_F(EaDebugConfig, DumpDefaults) {
  dl::Status st(0);
  EXPECT_EQ(ea_dump_config("OBJECTS='ENVS,AGING' OPTIONS=TERSE", &st), 0);
  EXPECT_STREQ(Ea_dump_objects, "ENVS,AGING");
  EXPECT_STREQ(Ea_dump_options, "TERSE");
  EXPECT_EQ(ea_dump_config("OBJECTS", &st), 11107);
  EXPECT_EQ(ea_dump_config(nullptr, &st), 10036);
  EXPECT_EQ(ea_dump_config("", &st), 0);
  EXPECT_STREQ(Ea_dump_objects, "ENVS,AGING");
  ea_dump_config("OBJECTS='' OPTIONS=''", &st);
}

class EaDump : public dltest::TempDirTest {
 protected:
  // The lines a dump writes through a trace file of its own.
  std::string dump(const char* objects, const std::string& options) {
    std::string path = at("dump" + std::to_string(++n_) + ".log");
    dl::Status st(0);
    int h = dl_ftrace_open(path.c_str(), "LF PAGEWIDTH=250", &st);
    EXPECT_GT(h, 0);
    std::string opts = "DLFTRACE=" + std::to_string(h) + " " + options;
    EXPECT_EQ(ea_cache_dump(objects, opts.c_str()), 0);
    dl_ftrace_close(h, &st);
    return dltest::read_file(path);
  }
  int n_ = 0;
};

TEST_F(EaDump, TraceOptionNeedsTheTraceSwitch) {
  in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    Ea_debug[EA_DBG_CACHE].trace = 0;
    std::string out = dump("", "TRACE");
    EXPECT_NE(out.find(EA_DUMP_TRACE_OFF), std::string::npos) << out;
    EXPECT_EQ(out.find("EnvironmentAccess Cache"), std::string::npos) << out;
  });
}

TEST_F(EaDump, DefaultObjectsShowEnvironmentsDatabasesAndAging) {
  in_child([&] {
    dl::Status st(0);
    ea_env* env = nullptr;
    ASSERT_EQ(ea_get_env_cache_slot(&env, "PROD", "", "/x/prod.env", &st), 0);
    std::strcpy(env->name, "PROD");
    std::strcpy(env->password, "s3cret");
    env->owners = 1;
    ea_db* db = nullptr;
    ASSERT_EQ(ea_get_db_cache_slot(&db, "SALES", &st), 0);
    std::strcpy(db->name, "SALES");
    std::strcpy(db->password, "dbs3cret");
    db->env = env;
    ea_db* dbs[] = {db};
    env->dbs = dbs;
    env->num_dbs = 1;
    ea_tbl* t = nullptr;
    ASSERT_EQ(ea_get_tbl_cache_slot(&t, "ORDERS", &st), 0);
    t->name = ea_text_ptr(t->mem_handle, "ORDERS");
    t->db = db;
    t->level = 16;
    ea_idx idx{};
    std::strcpy(idx.name, "ORD_IDX");
    idx.owner_tbl = idx.primary_tbl = t;
    idx.method = 6;
    ea_idx* idxs[] = {&idx};
    t->idxs = idxs;
    t->num_idxs = 1;
    ea_add_aging_entry(&t->aging);
    std::string out = dump("", "");
    for (const char* want :
         {"--------------------------- EnvironmentAccess Cache ---------------------------",
          "Environment Data: ", "Overhead: -1", "Env:   |PROD (1/0)", " Db:   | SALES (0/0)",
          "  Tbl: |  ORDERS (0/0) (NONE) (TBL)", "  Idx: |  (ORDERS)ORDERS.ORD_IDX MDK (0/0)",
          "Cache Aging Entries", "  Tbl:  PROD.SALES.ORDERS (",
          "--------------------------- End of EnvironmentAccess Cache"})
      EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    EXPECT_EQ(out.find("s3cret"), std::string::npos);
    // Only the user environments: PROD is not a system one.
    std::string sys = dump("ENVS", "SYSTEM_DBS TERSE");
    EXPECT_EQ(sys.find("PROD"), std::string::npos) << sys;
    EXPECT_EQ(sys.find("EnvironmentAccess Cache"), std::string::npos) << sys;
  });
}

TEST_F(EaDump, BadObjectsAndOptionsEndTheDump) {
  in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    std::string out = dump("PLANETS", "");
    EXPECT_NE(out.find("Invalid dump object: "), std::string::npos) << out;
    EXPECT_EQ(out.find("EnvironmentAccess Cache ---"), std::string::npos) << out;
    out = dump("", "LOUD");
    EXPECT_NE(out.find("Invalid dump option: "), std::string::npos) << out;
    out = dump("", "LOUD SILENT");
    EXPECT_EQ(out.find("Invalid dump option"), std::string::npos) << out;
  });
}

TEST_F(EaDump, SecondaryChains) {
  in_child([&] {
    dl::Status st(0);
    ea_db* a = nullptr;
    ea_db* b = nullptr;
    ASSERT_EQ(ea_get_db_cache_slot(&a, "SALES", &st), 0);
    ASSERT_EQ(ea_get_db_cache_slot(&b, "SALES", &st), 0);
    std::string out = dump("SECONDARIES", "TERSE");
    EXPECT_NE(out.find("DB:  2 using 1/199 (Sec: 1  Min: 1  Max: 1  Avg: 1.00)"),
              std::string::npos) << out;
    EXPECT_EQ(out.find("TBL:"), std::string::npos) << out;
  });
}

}  // namespace
