// Whole statistics files: building for a changed database, rebuilding in
// place, writing a store with its temporary tables, and the file-set
// operations.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "dlstats.h"
#include "dlstats_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::TestDb;

class StatsFiles : public dltest::TempDirTest {
 protected:
  void SetUp() override { hid_ = dl_mem_new_handle("", "ST"); }
  void TearDown() override { dl_mem_del_handle(hid_); }

  dl::TblStats* tbl(dl::Stats* s, int t) {
    dl::TblStats* v = nullptr;
    EXPECT_EQ(s->get_tbl(t, 0, 0, hid_, &v, &st_), 0) << st_.what();
    return v;
  }
  dl::ColStats* col(dl::Stats* s, int t, int c) {
    dl::ColStats* v = nullptr;
    EXPECT_EQ(tbl(s, t)->get_col(c, hid_, &v, &st_), 0) << st_.what();
    return v;
  }
  dl::IdxStats* idx(dl::Stats* s, int t, int i) {
    dl::IdxStats* v = nullptr;
    EXPECT_EQ(tbl(s, t)->get_idx(i, hid_, &v, &st_), 0) << st_.what();
    return v;
  }
  // An open writer on a new file of `db` with some figures in it.
  void fill(dl::FileStats* s, const TestDb& db, const char* base) {
    ASSERT_EQ(s->open(at(base).c_str(), "CREATE", db.col_checksums(), db.idx_checksums(), &db.db,
                      &st_),
              0)
        << st_.what();
    ASSERT_EQ(tbl(s, 0)->set_cardinality(500, &st_), 0);
    ASSERT_EQ(col(s, 0, 0)->set_cardinality(40, &st_), 0);
    ASSERT_EQ(col(s, 0, 2)->set_cardinality(3, &st_), 0);
    ASSERT_EQ(idx(s, 0, 0)->set_state(DL_STATS_IDX_STATE_BUILT, &st_), 0);
    ASSERT_EQ(idx(s, 0, 0)->set_filesize(900, &st_), 0);
    ASSERT_EQ(idx(s, 0, 1)->set_state(DL_STATS_IDX_STATE_BUILT, &st_), 0);
    ASSERT_EQ(s->db_stats->set_num_keywords(66, &st_), 0);
  }
  // Builds file `base` for `db` from `old` and opens it read-only as `n`.
  void build_and_open(const dl::FileStats& old, const char* base, const char* options,
                      const TestDb& db, dl::FileStats* n) {
    ASSERT_EQ(old.build(at(base).c_str(), options, db.col_checksums(), db.idx_checksums(), &db.db,
                        &st_),
              0)
        << st_.what();
    ASSERT_EQ(n->open(at(base).c_str(), "READ_ONLY", nullptr, nullptr, nullptr, &st_), 0);
  }

  dl::Status st_{0};
  int hid_ = 0;
};

TEST_F(StatsFiles, BuildKeepsKeptColumnsAndStartsNewOnesAtZero) {
  TestDb old_db(dltest::two_tables());
  dl::FileStats old;
  fill(&old, old_db, "old");
  // B dropped, D added; T1 keeps A and C.
  TestDb new_db({{"T1", {"A", "C", "D"}, {{"I1", "", 0}, {"I2", "P", 1}, {"I3", "", 2}}, {}},
                 {"T2", {"X"}, {{"J", "", 0}}, {}}});
  ASSERT_EQ(old.build(at("new").c_str(), "", new_db.col_checksums(), new_db.idx_checksums(),
                      &new_db.db, &st_),
            0)
      << st_.what();
  dl::FileStats n;
  ASSERT_EQ(n.open(at("new").c_str(), "READ_ONLY", new_db.col_checksums(), new_db.idx_checksums(),
                   &new_db.db, &st_),
            0)
      << st_.what();
  EXPECT_EQ(tbl(&n, 0)->get_cardinality(), 500u);
  EXPECT_EQ(col(&n, 0, 0)->get_cardinality(), 40u);
  EXPECT_EQ(col(&n, 0, 0)->get_cardinality_type(), DL_STATS_CARD_TYPE_LOW);
  EXPECT_EQ(col(&n, 0, 1)->get_cardinality(), 3u);
  EXPECT_EQ(col(&n, 0, 2)->get_cardinality(), 0u);
  EXPECT_EQ(col(&n, 0, 2)->get_cardinality_type(), DL_STATS_CARD_TYPE_UNKNOWN);
  EXPECT_EQ(idx(&n, 0, 0)->get_filesize(), 900u);
  EXPECT_EQ(idx(&n, 0, 1)->get_state(), DL_STATS_IDX_STATE_BUILT);
  EXPECT_EQ(idx(&n, 0, 2)->get_state(), DL_STATS_IDX_STATE_UNKNOWN);
  EXPECT_EQ(n.db_stats->get_num_keywords(), 66u);
  EXPECT_EQ(n.close(&st_), 0);
  EXPECT_EQ(old.close(&st_), 0);
}

TEST_F(StatsFiles, BuildFindsARenamedTableByPositionWhenItsColumnsMatch) {
  TestDb old_db(dltest::two_tables());
  dl::FileStats old;
  fill(&old, old_db, "old");
  const struct {
    std::vector<const char*> cols;
    unsigned long expected;
  } cases[] = {
      {{"A", "B", "C"}, 500},  // same columns: figures carried over
      {{"A", "B"}, 0},         // different column checksum: a fresh start
  };
  for (const auto& c : cases) {
    TestDb renamed({{"U", c.cols, {}, {}}});
    dl::FileStats n;
    ASSERT_NO_FATAL_FAILURE(build_and_open(old, "u", "", renamed, &n));
    EXPECT_EQ(tbl(&n, 0)->get_cardinality(), c.expected);
    EXPECT_EQ(n.close(&st_), 0);
  }
  EXPECT_EQ(old.close(&st_), 0);
}

TEST_F(StatsFiles, BuildWithInstallMarksIndexes) {
  TestDb old_db(dltest::two_tables());
  dl::FileStats old;
  fill(&old, old_db, "old");
  const int A = DL_STATS_IDX_STATE_AWAITING_BUILD, B = DL_STATS_IDX_STATE_BUILT,
            U = DL_STATS_IDX_STATE_UNKNOWN;
  const struct {
    const char* options;
    std::vector<int> expected;  // I1, I2, J
  } cases[] = {
      {"", {B, B, U}},
      {"INSTALL", {B, B, A}},
      {"INSTALL=T1", {A, A, A}},
      {"INSTALL=p", {B, A, A}},
  };
  for (const auto& c : cases) {
    dl::FileStats n;
    ASSERT_NO_FATAL_FAILURE(build_and_open(old, "i", c.options, old_db, &n)) << c.options;
    std::vector<int> got{idx(&n, 0, 0)->get_state(), idx(&n, 0, 1)->get_state(),
                         idx(&n, 1, 0)->get_state()};
    EXPECT_EQ(got, c.expected) << c.options;
    EXPECT_EQ(n.close(&st_), 0);
  }
  EXPECT_EQ(old.close(&st_), 0);
}

TEST_F(StatsFiles, RebuildReplacesTheFileOrMakesANewOne) {
  TestDb old_db(dltest::two_tables());
  {
    dl::FileStats old;
    fill(&old, old_db, "db");
    ASSERT_EQ(old.close(&st_), 0);
  }
  TestDb new_db({{"T1", {"A", "B", "C", "E"}, {{"I1", "", 0}}, {}}});
  ASSERT_EQ(dl::FileStats::rebuild(at("db").c_str(), "", new_db.col_checksums(),
                                   new_db.idx_checksums(), &new_db.db, &st_),
            0)
      << st_.what();
  dl::FileStats n;
  ASSERT_EQ(n.open(at("db").c_str(), "READ_ONLY", new_db.col_checksums(), new_db.idx_checksums(),
                   &new_db.db, &st_),
            0)
      << st_.what();
  EXPECT_EQ(tbl(&n, 0)->get_cardinality(), 500u);
  EXPECT_EQ(col(&n, 0, 0)->get_cardinality(), 40u);
  EXPECT_EQ(n.close(&st_), 0);
  // no temporary file left beside it
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);

  // a file that is not a statistics file, or none at all, gets a new file
  for (const char* base : {"junk", "none"}) {
    if (std::string(base) == "junk") dltest::write_file(at("junkSTATS"), "not statistics");
    ASSERT_EQ(dl::FileStats::rebuild(at(base).c_str(), "INSTALL", new_db.col_checksums(),
                                     new_db.idx_checksums(), &new_db.db, &st_),
              0)
        << st_.what();
    dl::FileStats f;
    ASSERT_EQ(f.open(at(base).c_str(), "READ_ONLY", nullptr, nullptr, &new_db.db, &st_), 0)
        << base << st_.what();
    EXPECT_EQ(idx(&f, 0, 0)->get_state(), DL_STATS_IDX_STATE_AWAITING_BUILD);
    EXPECT_EQ(f.close(&st_), 0);
  }
}

TEST_F(StatsFiles, ToFileWritesDatabaseTablesAndOptionallyTemporaryOnes) {
  TestDb db(dltest::two_tables());
  dl::FileStats s;
  fill(&s, db, "src");
  TestDb temps({{"ZTMP", {"Q"}, {}, {}}, {"ATMP", {"R", "S"}, {{"K", "", 1}}, {}}});
  dl::TblStats* t = nullptr;
  ASSERT_EQ(s.create_tbl(&temps.db.tbls[0], 1, 2, hid_, &t, &st_), 0);
  ASSERT_EQ(t->set_cardinality(9, &st_), 0);
  ASSERT_EQ(s.create_tbl(&temps.db.tbls[1], 3, 4, hid_, &t, &st_), 0);
  ASSERT_EQ(t->set_cardinality(8, &st_), 0);

  ASSERT_EQ(s.to_file(at("plain").c_str(), "", &st_), 0) << st_.what();
  ASSERT_EQ(s.to_file(at("all").c_str(), "TEMP_TBLS", &st_), 0) << st_.what();
  dl::FileStats p, a;
  ASSERT_EQ(p.open(at("plain").c_str(), "READ_ONLY", db.col_checksums(), db.idx_checksums(),
                   &db.db, &st_),
            0)
      << st_.what();
  EXPECT_EQ(tbl(&p, 0)->get_cardinality(), 500u);
  EXPECT_EQ(idx(&p, 0, 0)->get_filesize(), 900u);
  ASSERT_EQ(a.open(at("all").c_str(), "READ_ONLY", nullptr, nullptr, nullptr, &st_), 0);
  ASSERT_EQ(a.db->num_tbls, 4);
  EXPECT_STREQ(a.db->tbls[2].name, "ATMP");  // temporary tables in name order
  EXPECT_STREQ(a.db->tbls[3].name, "ZTMP");
  EXPECT_EQ(tbl(&a, 2)->get_cardinality(), 8u);
  EXPECT_EQ(tbl(&a, 3)->get_cardinality(), 9u);
  EXPECT_EQ(tbl(&a, 3)->data->col_checksum, 1u);
  EXPECT_EQ(tbl(&a, 2)->data->idx_checksum, 4u);
  EXPECT_EQ(col(&a, 0, 0)->get_cardinality(), 40u);
  EXPECT_EQ(p.close(&st_), 0);
  EXPECT_EQ(a.close(&st_), 0);
  EXPECT_EQ(s.close(&st_), 0);
}

TEST_F(StatsFiles, RemoveRenameAndSize) {
  TestDb db(dltest::two_tables());
  std::string name = dltest::make_file(dir_, db);
  long size = -1;
  ASSERT_EQ(dl::FileStats::filesize(at("db").c_str(), "", &size, &st_), 0) << st_.what();
  struct stat sb;
  ASSERT_EQ(stat(name.c_str(), &sb), 0);
  EXPECT_EQ(size, sb.st_size);
  ASSERT_EQ(dl::FileStats::rename(at("db").c_str(), at("moved").c_str(), "", &st_), 0)
      << st_.what();
  EXPECT_FALSE(dltest::lexists(name));
  EXPECT_TRUE(dltest::lexists(at("movedSTATS")));
  ASSERT_EQ(dl::FileStats::remove(at("moved").c_str(), "", &st_), 0) << st_.what();
  EXPECT_FALSE(dltest::lexists(at("movedSTATS")));
  EXPECT_NE(dl::FileStats::remove(at("moved").c_str(), "", &st_), 0);
}

TEST_F(StatsFiles, DeleteOnExitFileGoesWithTheProcess) {
  TestDb db(dltest::two_tables());
  std::string name = at("tmp");
  dltest::in_child([&] {
    dl::FileStats s;
    dl::Status st(0);
    ASSERT_EQ(s.open(at("src").c_str(), "CREATE", db.col_checksums(), db.idx_checksums(), &db.db,
                     &st),
              0);
    ASSERT_EQ(s.build(name.c_str(), "DELETE_ON_EXIT", db.col_checksums(), db.idx_checksums(),
                      &db.db, &st),
              0)
        << st.what();
    EXPECT_TRUE(dltest::lexists(name + "STATS"));
    s.close(&st);
  }, true);
  EXPECT_FALSE(dltest::lexists(name + "STATS"));
  EXPECT_TRUE(dltest::lexists(at("srcSTATS")));
}

}  // namespace
