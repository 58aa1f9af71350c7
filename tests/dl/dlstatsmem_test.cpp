// Memory stores (temporary tables without a file) and the monitor store
// (control tables of the activity monitor answer their live row counts).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlmon.h"
#include "dlmon_fixture.h"
#include "dlstats.h"
#include "dlstats_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::TestDb;

class MemStats : public ::testing::Test {
 protected:
  dl::Status st_{0};
};

TEST_F(MemStats, DatabaseWithTablesIsRefusedAndTheStoreClosed) {
  TestDb one({{"T", {"A"}, {}, {}}});
  dl::MemoryStats s;
  EXPECT_EQ(s.open("mem", "", nullptr, nullptr, &one.db, &st_), DL_EXCEPTION);
  EXPECT_STREQ(st_.buffer, "db must have no tables");
  EXPECT_EQ(s.mem_block, 0);
  EXPECT_EQ(s.db, nullptr);
  EXPECT_EQ(dl::Stats::stats->count(&s), 0u);

  EXPECT_EQ(s.open("mem", "", nullptr, nullptr, nullptr, &st_), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st_.msgs[0], "db");
  EXPECT_STREQ(st_.msgs[1], "MemoryStats::open");
  EXPECT_EQ(s.open("mem", "NOSUCH", nullptr, nullptr, nullptr, &st_), DL_OPT_UNKNOWN_OPTION);
}

TEST_F(MemStats, EmptyDatabaseHoldsOnlyTheDatabaseRecord) {
  TestDb none({}, "TEMPS");
  dl::MemoryStats s;
  ASSERT_EQ(s.open("mem", "NO_USAGE", nullptr, nullptr, &none.db, &st_), 0) << st_.what();
  EXPECT_TRUE(s.no_usages);
  EXPECT_TRUE(s.mapped);
  EXPECT_EQ(s.get_type(), DL_STATS_TYPE_MEMORY);
  EXPECT_EQ(s.header->data_length, 56);
  EXPECT_STREQ(s.db->name, "TEMPS");
  dl::TblStats* ts = nullptr;
  EXPECT_EQ(s.get_tbl(0, 0, 0, 0, &ts, &st_), DL_STATS_TBL_ORDINAL);
  ASSERT_EQ(s.db_stats->set_num_keywords(9, &st_), 0);
  EXPECT_EQ(s.db_stats->get_num_keywords(), 9u);
  EXPECT_EQ(s.close(&st_), 0) << st_.what();
  EXPECT_EQ(s.mem_block, 0);
}

TEST_F(MemStats, TemporaryTableIsReadAndChangedThroughItsView) {
  TestDb none({});
  TestDb defs({{"TMP", {"A", "B"}, {{"I", "", 0}}, {}}});
  dl::MemoryStats s;
  ASSERT_EQ(s.open("mem", "", nullptr, nullptr, &none.db, &st_), 0) << st_.what();
  dl::TblStats* ts = nullptr;
  ASSERT_EQ(s.create_tbl(&defs.db.tbls[0], 11, 22, 0, &ts, &st_), 0) << st_.what();
  ASSERT_EQ(ts->set_cardinality(42, &st_), 0) << st_.what();
  s.header->timestamp_sec = 0;
  ASSERT_EQ(ts->set_modified_timestamp(&st_), 0) << st_.what();
  EXPECT_NE(s.header->timestamp_sec, 0);  // the store's header time is stamped
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
  ASSERT_EQ(s.get_tbl("TMP", 11, 22, 0, &ts, &st_), 0) << st_.what();
  EXPECT_EQ(ts->get_cardinality(), 42u);
  dl::ColStats* cs = nullptr;
  ASSERT_EQ(ts->get_col("B", 0, &cs, &st_), 0);
  ASSERT_EQ(cs->set_cardinality(7, &st_), 0);
  dl_mem_delete(DL_MEM_DATA_HANDLE, cs);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
  EXPECT_EQ(s.close(&st_), 0) << st_.what();
}

// ------------------------------------------------------------ monitor store

const char kScenario[] = "DLSTATSMEM_TEST_SCENARIO";

void monitor_store() {
  dl::Status st(0);
  dl_mon_control_tbl* ctl = nullptr;
  ASSERT_EQ(dl_mon_get_control_tbl("$current_connections", &ctl, &st), 0) << st.what();
  ASSERT_NE(ctl, nullptr);
  dltest::TempDir dir;
  TestDb tdb({{"$CURRENT_CONNECTIONS", {"A"}, {}, {}}, {"PLAIN", {"X"}, {}, {}}}, "$MONITOR");
  std::string name = dir.path() + "/mon";
  dl::MonStats s;
  ASSERT_EQ(s.open(name.c_str(), "CREATE", tdb.col_checksums(), tdb.idx_checksums(), &tdb.db, &st),
            0)
      << st.what();
  dl::TblStats* ts = nullptr;
  ASSERT_EQ(s.get_tbl(0, tdb.cols[0], tdb.idxs[0], 0, &ts, &st), 0) << st.what();
  ASSERT_NE(dynamic_cast<dl::MonTblStats*>(ts), nullptr);
  ASSERT_EQ(ts->set_cardinality(5, &st), 0) << st.what();  // the statistics file's value
  dl_timestamp stamp{};
  ts->set_modified_timestamp(&stamp, &st);

  ctl->num = 17;
  EXPECT_EQ(ts->get_cardinality(), 17u);
  ctl->num = 0;
  EXPECT_EQ(ts->get_cardinality(), 5u);
  ctl->timestamp = 1000;
  dl_timestamp m{};
  ts->get_modified_timestamp(&m);
  EXPECT_EQ(m.sec, 1000);
  EXPECT_EQ(m.usec, 0);
  ctl->timestamp = 0;
  ts->get_modified_timestamp(&m);
  EXPECT_EQ(m.sec, 0);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);

  // By name too; a table without a control record gets a plain view.
  ASSERT_EQ(s.get_tbl("$Current_Connections", 0, 0, 0, &ts, &st), 0) << st.what();
  EXPECT_NE(dynamic_cast<dl::MonTblStats*>(ts), nullptr);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
  ASSERT_EQ(s.get_tbl(1, 0, 0, 0, &ts, &st), 0) << st.what();
  EXPECT_EQ(dynamic_cast<dl::MonTblStats*>(ts), nullptr);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);

  EXPECT_EQ(s.get_tbl(2, 0, 0, 0, &ts, &st), DL_STATS_TBL_ORDINAL);
  EXPECT_EQ(st.info, 2);
  EXPECT_EQ(s.get_tbl(0, tdb.cols[0] + 1, 0, 0, &ts, &st), DL_STATS_CHECKSUM);
  EXPECT_STREQ(st.buffer, "columns");
  EXPECT_EQ(s.close(&st), 0) << st.what();
}

const dlmontest::Scenarios kScenarios = {{"monitor_store", monitor_store}};

TEST(MonStatsScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

TEST(MonStats, ControlTablesAnswerFromTheMonitor) {
  dlmontest::run_scenario_child(kScenario, "MonStatsScenario.Run", "monitor_store", {});
}

}  // namespace
