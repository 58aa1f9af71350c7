// Statistics debug settings (areas and kinds, printed back, errors, the
// DL_STATS_DEBUG switch) and dumps of a store and its views.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "dlmon_fixture.h"
#include "dlstats.h"
#include "dlstats_fixture.h"
#include "dltrace.h"
#include "fixtures/dlchild.h"

namespace {

std::string settings() {
  char out[DL_STATS_DEBUG_SETTINGS_SIZE];
  dl::Status st(0);
  EXPECT_EQ(dl::Stats::debug_settings(out, &st), 0);
  return out;
}

class StatsDebug : public ::testing::Test {
 protected:
  void TearDown() override { dl::Stats::debug_config("OFF", &st_); }
  dl::Status st_{0};
};

TEST_F(StatsDebug, SettingsArePrintedBackAsGiven) {
  struct Case {
    const char* given;
    const char* printed;
  } cases[] = {
      {"PARMS", "PARMS"},
      {"PARMS='open,close' EXCEPTIONS", "PARMS='open,close' EXCEPTIONS"},
      {"PARMS='not get,set'", "PARMS='not get,set'"},
      {"PARMS=dl_open", "PARMS='open'"},
      {"PARMS=dlopen,CTRLBLKS=rebuild", "PARMS='open' CTRLBLKS='rebuild'"},
      {"DEBUG='global'", ""},  // only the global area: no other area is on
      {"parms='OPEN close' memory", "PARMS='open,close' MEMORY"},
      {"OFF", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dl::Stats::debug_config(c.given, &st_), 0) << c.given << ": " << st_.what();
    EXPECT_EQ(settings(), c.printed) << c.given;
    // Printing back and applying gives the same flags.
    std::string again = settings();
    ASSERT_EQ(dl::Stats::debug_config(again.c_str(), &st_), 0) << again;
    EXPECT_EQ(settings(), c.printed) << again;
  }
}

TEST_F(StatsDebug, AreaFlagsFollowTheSetting) {
  ASSERT_EQ(dl::Stats::debug_config("PARMS='open,close' EXCEPTIONS", &st_), 0);
  EXPECT_TRUE(Dl_stats_debug[DL_STATS_GLOBAL].parms);
  EXPECT_TRUE(Dl_stats_debug[DL_STATS_OPEN].parms);
  EXPECT_FALSE(Dl_stats_debug[DL_STATS_GET].parms);
  EXPECT_TRUE(dl_stats_trace_exit(DL_STATS_GET, 1));   // EXCEPTIONS: failed exit lines
  EXPECT_FALSE(dl_stats_trace_exit(DL_STATS_GET, 0));
  EXPECT_STREQ(Dl_stats_debug[DL_STATS_REBUILD].name, "rebuild");
}

TEST_F(StatsDebug, BadSettings) {
  ASSERT_EQ(dl::Stats::debug_config("PARMS", &st_), 0);
  EXPECT_EQ(dl::Stats::debug_config("PARMS='get,not'", &st_), DL_DEBUG_UNKNOWN_NAME);
  EXPECT_STREQ(st_.buffer, "not");
  EXPECT_EQ(dl::Stats::debug_config("PARMS='open,nosuch'", &st_), DL_DEBUG_UNKNOWN_NAME);
  EXPECT_STREQ(st_.buffer, "nosuch");

  ASSERT_EQ(dl::Stats::debug_config("PARMS", &st_), 0);
  EXPECT_EQ(dl::Stats::debug_config("OFF DEBUG", &st_), DL_OPT_GROUP_CONFLICT);
  EXPECT_STREQ(st_.msgs[0], "DEBUG");
  EXPECT_STREQ(st_.msgs[1], "OFF");
  EXPECT_EQ(settings(), "");  // everything off

  ASSERT_EQ(dl::Stats::debug_config("EXCEPTIONS", &st_), 0);
  EXPECT_EQ(dl::Stats::debug_config("", &st_), 0);  // changes nothing
  EXPECT_EQ(settings(), "EXCEPTIONS");
  EXPECT_NE(dl::Stats::debug_config("NOSUCHKIND", &st_), 0);
  EXPECT_EQ(settings(), "EXCEPTIONS");  // a parse failure keeps the settings
}

// The switch is read at the module's first use, in a process of its own.
const char kScenario[] = "DLSTATSDBG_TEST_SCENARIO";

const dlmontest::Scenarios kScenarios = {
    {"env_setting",
     [] {
       dl::Status st(0);
       ASSERT_EQ(dl::Stats::init(&st), 0);
       EXPECT_EQ(settings(), "PARMS='open,close' EXCEPTIONS");
     }},
    {"bad_env_setting",
     [] {
       dl::Status st(0);
       ASSERT_EQ(dl::Stats::init(&st), 0);  // only a warning line
       EXPECT_EQ(settings(), "");
     }},
};

TEST(StatsDebugScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

TEST(StatsDebugEnv, SwitchIsAppliedAtFirstUse) {
  for (auto c : {std::make_pair("env_setting", "PARMS='open,close' EXCEPTIONS"),
                 std::make_pair("bad_env_setting", "OFF DEBUG")}) {
    dltest::TempDir dir;
    auto env = dlmontest::scenario_env(kScenario, dir.path() + "/logs", c.first);
    env.push_back(std::string("DL_STATS_DEBUG=") + c.second);
    env.push_back("DL_TRACE_FILE=" + dir.path() + "/trace.log");
    auto r = dlmontest::run_scenario_process("StatsDebugScenario.Run", env);
    EXPECT_TRUE(r.exited_ok()) << c.first << ":\n" << r.out;
    std::string trace = dltest::read_file(dir.path() + "/trace.log");
    EXPECT_NE(trace.find("DL_STATS_DEBUG:  initializing options"), std::string::npos) << trace;
    if (std::string(c.first) == "bad_env_setting")
      EXPECT_NE(trace.find("WARNING: invalid options"), std::string::npos) << trace;
  }
}

// ------------------------------------------------------------ dumps

class StatsDump : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    name_ = dir_ + "/db";
    ASSERT_EQ(store_.open(name_.c_str(), "CREATE", tdb_.col_checksums(), tdb_.idx_checksums(),
                          &tdb_.db, &st_),
              0)
        << st_.what();
    dl::TblStats* ts = nullptr;
    ASSERT_EQ(store_.get_tbl(0, 0, 0, 0, &ts, &st_), 0);
    ts->set_cardinality(1234, &st_);
    dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
  }
  void TearDown() override {
    store_.close(&st_);
    dltest::TempDirTest::TearDown();
  }
  std::string dumped(const char* options) {
    std::string file = at("dump.log");
    std::remove(file.c_str());
    int h = dl_ftrace_open(file.c_str(), "LF PAGEWIDTH=1000", &st_);
    EXPECT_GT(h, 0) << st_.what();
    char list[300];
    snprintf(list, sizeof list, "DLFTRACE=%d %s", h, options);
    store_.dump(list);
    dl_ftrace_close(h, &st_);
    return dltest::read_file(file);
  }

  dltest::TestDb tdb_{dltest::two_tables()};
  dl::FileStats store_;
  dl::Status st_{0};
  std::string name_;
};

TEST_F(StatsDump, WholeDumpEqualsTheGoldenFile) {
  std::string text = dumped("$TQ");
  std::string golden = dltest::read_file(std::string(VORQUAL_SOURCE_DIR) +
                                         "/tests/dl/data/dlstatsdbg_dump_tq.txt");
  EXPECT_EQ(text, golden);
  EXPECT_NE(text.find("<timestamp>"), std::string::npos);
}

TEST_F(StatsDump, LevelsChooseTheSections) {
  std::string header = dumped("HEADER");
  EXPECT_EQ(header.rfind("\n", 0), 0u) << header;  // a blank line first
  EXPECT_NE(header.find(" Header:"), std::string::npos);
  EXPECT_EQ(header.find("Statistics"), std::string::npos);
  EXPECT_EQ(header.substr(header.size() - 2), "\n\n") << header;

  std::string stats = dumped("STATS COLS");
  EXPECT_NE(stats.find("  Table T1"), std::string::npos) << stats;
  EXPECT_NE(stats.find("    Cardinality:              1234"), std::string::npos) << stats;
  EXPECT_NE(stats.find("   Column: B"), std::string::npos);
  EXPECT_EQ(stats.find("   Index "), std::string::npos);
  EXPECT_EQ(stats.find(" Header:"), std::string::npos);

  EXPECT_EQ(dumped("COLS"), "\n");
}

TEST_F(StatsDump, OneTableAndErrors) {
  std::string one = dumped("TABLE=t2 STATS IDXS $TQ");
  EXPECT_NE(one.find("  Table T2"), std::string::npos) << one;
  EXPECT_EQ(one.find("  Table T1"), std::string::npos) << one;
  EXPECT_NE(one.find("   Index J, Type"), std::string::npos) << one;

  EXPECT_EQ(dumped("TABLE=nosuch"), "Table NOSUCH not found\n");
  std::string bad = dumped("BOGUS");
  EXPECT_NE(bad.find("Invalid dump option:"), std::string::npos) << bad;
}

}  // namespace
