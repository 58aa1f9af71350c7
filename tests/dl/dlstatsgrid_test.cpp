// The grid statistics store over the stub parallel library (libqvlktp.so in
// the tests' library folder) and three nodes' statistics files: combined
// row counts, build times, column classes and index states, missing nodes,
// and the options and errors of the store.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlmon_fixture.h"
#include "dlstats.h"
#include "dlstats_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::TestDb;

const char kScenario[] = "DLSTATSGRID_TEST_SCENARIO";

// One table T1 (A, B, C; key column B; indexes I1 and P.I2).
std::vector<dltest::TblSpec> layout() { return {dltest::two_tables()[0]}; }

struct NodeFigures {
  const char* name;
  unsigned long rows;
  long built;  // build time, seconds
  unsigned long key_count, other_count;
  int key_class, other_class;
  int idx_state;
};

// Writes node N's statistics file "<dir>/N_DB" with the figures.
void make_node(const std::string& dir, const TestDb& tdb, const NodeFigures& f) {
  dl::Status st(0);
  dl::FileStats s;
  std::string name = dir + "/" + f.name + "_DB";
  ASSERT_EQ(s.open(name.c_str(), "CREATE", tdb.col_checksums(), tdb.idx_checksums(), &tdb.db, &st),
            0)
      << st.what();
  dl::TblStats* ts = nullptr;
  ASSERT_EQ(s.get_tbl(0, 0, 0, 0, &ts, &st), 0) << st.what();
  ts->set_cardinality(f.rows, &st);
  dl_timestamp b{f.built, 0};
  ts->set_build_timestamp(&b, &st);
  dl::ColStats* cs = nullptr;
  ts->get_col(1, 0, &cs, &st);
  cs->set_cardinality(f.key_count, &st);
  cs->set_cardinality_type(f.key_class, &st);
  dl_mem_delete(DL_MEM_DATA_HANDLE, cs);
  ts->get_col(2, 0, &cs, &st);
  cs->set_cardinality(f.other_count, &st);
  cs->set_cardinality_type(f.other_class, &st);
  dl_mem_delete(DL_MEM_DATA_HANDLE, cs);
  dl::IdxStats* is = nullptr;
  ts->get_idx(0, 0, &is, &st);
  is->set_state(f.idx_state, &st);
  dl_mem_delete(DL_MEM_DATA_HANDLE, is);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
  ASSERT_EQ(s.close(&st), 0) << st.what();
}

struct Grid {
  explicit Grid(const std::string& dir) : tdb(layout(), "DB") {
    std::string name = dir + "/grid";
    EXPECT_EQ(store.open(name.c_str(), "INSTANCE=2 CREATE", tdb.col_checksums(),
                         tdb.idx_checksums(), &tdb.db, &st),
              0)
        << st.what();
  }
  ~Grid() { store.close(&st); }
  void node(const char* name, bool local, bool partitioned) {
    dl::GridStatsNode n;
    strcpy(n.name, name);
    n.local = local;
    bool part[1] = {partitioned};
    n.tbls_partitioned = part;
    EXPECT_EQ(store.add_node(&n, &st), 0) << st.what();
    n.tbls_partitioned = nullptr;  // the template's arrays are the caller's
  }
  dl::TblStats* table() {
    dl::TblStats* ts = nullptr;
    EXPECT_EQ(store.get_tbl(0, 0, 0, hid, &ts, &st), 0) << st.what();
    return ts;
  }
  TestDb tdb;
  dl::GridStats store;
  dl::Status st{0};
  int hid = 0;
};

void three_nodes(const std::string& dir, const TestDb& tdb) {
  make_node(dir, tdb, {"N1", 10, 5, 100, 100, DL_STATS_CARD_TYPE_HIGH, DL_STATS_CARD_TYPE_LOW,
                       DL_STATS_IDX_STATE_BUILT});
  make_node(dir, tdb, {"N2", 20, 3, 200, 200, DL_STATS_CARD_TYPE_HIGH, DL_STATS_CARD_TYPE_LOW,
                       DL_STATS_IDX_STATE_AWAITING_BUILD});
  // No key values counted on the third node, in a class above HIGH: it
  // neither adds nor zeroes the combined count.
  make_node(dir, tdb, {"N3", 30, 9, 0, 0, DL_STATS_CARD_TYPE_VERY_LOW, DL_STATS_CARD_TYPE_LOW,
                       DL_STATS_IDX_STATE_BUILT});
}

void combination() {
  std::string dir = std::getenv("KTP_STUB_DIR");
  TestDb tdb(layout(), "DB");
  three_nodes(dir, tdb);
  Grid g(dir);
  g.node("N1", true, true);
  g.node("N2", true, true);
  g.node("N3", false, true);  // remote: fetched as a temporary copy
  ASSERT_EQ(g.store.refresh(&g.st), 0) << g.st.what();
  dl::TblStats* ts = g.table();
  EXPECT_EQ(ts->get_cardinality(), 60u);
  dl_timestamp b{};
  ts->get_build_timestamp(&b);
  EXPECT_EQ(b.sec, 3);
  dl::ColStats* key = nullptr;
  ASSERT_EQ(ts->get_col(1, 0, &key, &g.st), 0);
  EXPECT_EQ(key->get_cardinality(), 300u);
  EXPECT_EQ(key->get_cardinality_type(), DL_STATS_CARD_TYPE_HIGH);
  dl::ColStats* other = nullptr;
  ASSERT_EQ(ts->get_col(2, 0, &other, &g.st), 0);
  EXPECT_EQ(other->get_cardinality(), 0u);
  EXPECT_EQ(other->get_cardinality_type(), DL_STATS_CARD_TYPE_LOW);
  dl::IdxStats* is = nullptr;
  ASSERT_EQ(ts->get_idx(0, 0, &is, &g.st), 0);
  EXPECT_EQ(is->get_state(), DL_STATS_IDX_STATE_AWAITING_BUILD);

  // The table unpartitioned on the second node: its count stands alone.
  g.store.nodes["N2"]->tbls_partitioned[0] = false;
  ASSERT_EQ(g.store.refresh(&g.st), 0) << g.st.what();
  EXPECT_EQ(ts->get_cardinality(), 20u);

  // A remote node's copy lives only while its store is open.
  std::string copy = g.store.nodes["N3"]->filename;
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(access(copy.c_str(), F_OK), 0) << copy;
  dl::Stats* n3 = nullptr;
  ASSERT_EQ(g.store.get_node_stats("N3", &n3, &g.st), 0) << g.st.what();
  ASSERT_NE(n3, nullptr);
  dl_mem_delete(DL_MEM_DATA_HANDLE, key);
  dl_mem_delete(DL_MEM_DATA_HANDLE, other);
  dl_mem_delete(DL_MEM_DATA_HANDLE, is);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
  ASSERT_EQ(g.store.close(&g.st), 0) << g.st.what();
  EXPECT_NE(access(copy.c_str(), F_OK), 0) << copy;

  // The library was found by its full name in the library folder.
  EXPECT_EQ(std::string(dl::GridStats::api.library),
            std::string(VORQUAL_TEST_LIBDIR) + "/libqvlktp.so");
}

void build_times_and_missing_nodes() {
  std::string dir = std::getenv("KTP_STUB_DIR");
  TestDb tdb(layout(), "DB");
  make_node(dir, tdb, {"N1", 10, 5, 1, 1, 4, 6, 2});
  make_node(dir, tdb, {"N2", 20, 0, 1, 1, 4, 6, 2});  // never built
  make_node(dir, tdb, {"N3", 30, 9, 1, 1, 4, 6, 2});
  Grid g(dir);
  g.node("N1", true, true);
  g.node("N2", true, true);
  g.node("N3", true, true);
  g.node("N4", true, true);   // local file missing
  g.node("N5", false, true);  // remote file missing on the node
  ASSERT_EQ(g.store.refresh(&g.st), 0) << g.st.what();
  dl::TblStats* ts = g.table();
  EXPECT_EQ(ts->get_cardinality(), 60u);
  dl_timestamp b{};
  ts->get_build_timestamp(&b);
  EXPECT_EQ(b.sec, 0);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
  dl::Stats* none = nullptr;
  EXPECT_EQ(g.store.get_node_stats("N4", &none, &g.st), DL_FILE_NOT_FOUND);
  EXPECT_EQ(g.store.get_node_stats("N9", &none, &g.st), EA_VKB_NODE_NOT_FOUND);
  EXPECT_STREQ(g.st.buffer, "N9");
  dl::GridStatsNode again;
  strcpy(again.name, "N1");
  EXPECT_EQ(g.store.add_node(&again, &g.st), DL_STATS_NODE_EXISTS);
  EXPECT_STREQ(g.st.buffer, "N1");
}

void unique_columns() {
  std::string dir = std::getenv("KTP_STUB_DIR");
  TestDb tdb(layout(), "DB");
  make_node(dir, tdb, {"N1", 10, 5, 10, 10, DL_STATS_CARD_TYPE_UNIQUE, 1, 2});
  make_node(dir, tdb, {"N2", 10, 5, 10, 10, DL_STATS_CARD_TYPE_UNIQUE, 1, 2});
  Grid g(dir);
  g.node("N1", true, true);
  g.node("N2", true, true);
  ASSERT_EQ(g.store.refresh(&g.st), 0) << g.st.what();
  dl::TblStats* ts = g.table();
  dl::ColStats* cs = nullptr;
  ASSERT_EQ(ts->get_col(1, 0, &cs, &g.st), 0);
  EXPECT_EQ(cs->get_cardinality_type(), DL_STATS_CARD_TYPE_UNIQUE);
  dl_mem_delete(DL_MEM_DATA_HANDLE, cs);
  // One node down: the count of unique nodes no longer equals the nodes.
  g.node("N3", true, true);
  ASSERT_EQ(g.store.refresh(&g.st), 0) << g.st.what();
  ASSERT_EQ(ts->get_col(1, 0, &cs, &g.st), 0);
  EXPECT_EQ(cs->get_cardinality(), 20u);
  EXPECT_EQ(cs->get_cardinality_type(), DL_STATS_CARD_TYPE_VERY_LOW);
  dl_mem_delete(DL_MEM_DATA_HANDLE, cs);
  dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
}

void open_options() {
  std::string dir = std::getenv("KTP_STUB_DIR");
  TestDb tdb(layout(), "DB");
  dl::Status st(0);
  std::string name = dir + "/g2";
  dl::GridStats a;
  EXPECT_NE(a.open(name.c_str(), "CREATE", tdb.col_checksums(), tdb.idx_checksums(), &tdb.db,
                   &st),
            0);
  dl::GridStats b;
  EXPECT_EQ(b.open(name.c_str(), "INSTANCE=0 CREATE", tdb.col_checksums(), tdb.idx_checksums(),
                   &tdb.db, &st),
            DL_OPT_BAD_SYNTAX);
  EXPECT_STREQ(st.msgs[0], "INSTANCE");
  EXPECT_STREQ(st.msgs[1], "0");
  dl::GridStats c;
  ASSERT_EQ(c.open(name.c_str(), "INSTANCE=2 CREATE", tdb.col_checksums(), tdb.idx_checksums(),
                   &tdb.db, &st),
            0)
      << st.what();
  EXPECT_EQ(c.instance, 2);
  EXPECT_EQ(c.get_type(), DL_STATS_TYPE_GRID);
  EXPECT_EQ(c.close(&st), 0) << st.what();
}

const dlmontest::Scenarios kScenarios = {
    {"combination", combination},
    {"build_times_and_missing_nodes", build_times_and_missing_nodes},
    {"unique_columns", unique_columns},
    {"open_options", open_options},
};

TEST(GridStatsScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

// Each case runs in a process of its own, with the library folder set to
// the tests' folder holding the stub library.
void run(const char* name) {
  dltest::TempDir dir;
  auto env = dlmontest::scenario_env(kScenario, dir.path() + "/logs", name);
  env.push_back(std::string("VORQUAL_LIBS=") + VORQUAL_TEST_LIBDIR);
  env.push_back("KTP_STUB_DIR=" + dir.path());
  auto r = dlmontest::run_scenario_process("GridStatsScenario.Run", env);
  EXPECT_TRUE(r.exited_ok()) << name << ":\n" << r.out;
}

TEST(GridStats, PartitionedAndWholeTablesCombine) { run("combination"); }
TEST(GridStats, BuildTimesAndMissingNodes) { run("build_times_and_missing_nodes"); }
TEST(GridStats, UniqueColumnsNeedEveryNode) { run("unique_columns"); }
TEST(GridStats, InstanceOption) { run("open_options"); }

}  // namespace
