// Statistics store views: lookups and their failures, the automatic
// cardinality classes, the maximum cardinality, names of classes and states,
// usage counting switched off, temporary tables and index marking.

#include "dlstats.h"

#include <gtest/gtest.h>

#include <string>

#include "dlstats_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::TestDb;

// A mapped writer on a fresh file of the two-table database, with a
// memory handle for the views it hands out.
class StatsViews : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(store_.open(at("db").c_str(), "CREATE", tdb_.col_checksums(), tdb_.idx_checksums(),
                          &tdb_.db, &st_),
              0)
        << st_.what();
    hid_ = dl_mem_new_handle("", "ST");
    ASSERT_NE(hid_, 0);
  }
  void TearDown() override {
    dl_mem_del_handle(hid_);
    dl::Status st(0);
    EXPECT_EQ(store_.close(&st), 0) << st.what();
  }
  dl::TblStats* tbl(int ordinal) {
    dl::TblStats* t = nullptr;
    EXPECT_EQ(store_.get_tbl(ordinal, 0, 0, hid_, &t, &st_), 0) << st_.what();
    return t;
  }
  dl::ColStats* col(int t, int c) {
    dl::ColStats* v = nullptr;
    EXPECT_EQ(tbl(t)->get_col(c, hid_, &v, &st_), 0) << st_.what();
    return v;
  }
  dl::IdxStats* idx(int t, int i) {
    dl::IdxStats* v = nullptr;
    EXPECT_EQ(tbl(t)->get_idx(i, hid_, &v, &st_), 0) << st_.what();
    return v;
  }

  TestDb tdb_{dltest::two_tables()};
  dl::FileStats store_;
  dl::Status st_{0};
  int hid_ = 0;
};

TEST_F(StatsViews, TableLookupChecksChecksumsColumnsFirst) {
  unsigned c = tdb_.cols[1], i = tdb_.idxs[1];
  const struct {
    unsigned col, idx;
    int error;
    const char* buffer;
    unsigned stored, given;
  } cases[] = {
      {0, 0, 0, "", 0, 0},
      {c, i, 0, "", 0, 0},
      {c + 1, 0, DL_STATS_CHECKSUM, "columns", c, c + 1},
      {c + 1, i + 1, DL_STATS_CHECKSUM, "columns", c, c + 1},
      {0, i + 1, DL_STATS_CHECKSUM, "indexes", i, i + 1},
  };
  for (const auto& k : cases) {
    dl::TblStats* t = nullptr;
    EXPECT_EQ(store_.get_tbl(1, k.col, k.idx, hid_, &t, &st_), k.error);
    if (!k.error) {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->ordinal, 1);
      EXPECT_EQ(t->get_type(), DL_STATS_TYPE_FILE);
      continue;
    }
    EXPECT_EQ(t, nullptr);
    EXPECT_STREQ(st_.buffer, k.buffer);
    EXPECT_STREQ(st_.msgs[0], "T2");
    EXPECT_EQ(static_cast<unsigned>(st_.data[0]), k.stored);
    EXPECT_EQ(static_cast<unsigned>(st_.data[1]), k.given);
  }
}

TEST_F(StatsViews, LookupFailures) {
  dl::TblStats* t = nullptr;
  EXPECT_EQ(store_.get_tbl(2, 0, 0, hid_, &t, &st_), DL_STATS_TBL_ORDINAL);
  EXPECT_EQ(st_.info, 2);
  EXPECT_EQ(store_.get_tbl(-1, 0, 0, hid_, &t, &st_), DL_STATS_TBL_ORDINAL);
  EXPECT_EQ(store_.get_tbl("NOPE", 0, 0, hid_, &t, &st_), DL_STATS_TBL_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "NOPE");
  ASSERT_EQ(store_.get_tbl("t1", 0, 0, hid_, &t, &st_), 0);  // database tables: any case
  EXPECT_EQ(t->ordinal, 0);

  dl::ColStats* c = nullptr;
  EXPECT_EQ(t->get_col(3, hid_, &c, &st_), DL_TBL_COLUMN_NOT_FOUND);
  EXPECT_EQ(st_.info, 3);
  EXPECT_EQ(t->get_col("Z", hid_, &c, &st_), DL_STATS_COL_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "Z");
  ASSERT_EQ(t->get_col("c", hid_, &c, &st_), 0);
  EXPECT_EQ(c->ordinal, 2);

  dl::IdxStats* x = nullptr;
  EXPECT_EQ(t->get_idx(2, hid_, &x, &st_), DL_STATS_IDX_ORDINAL);
  EXPECT_EQ(st_.info, 2);
  EXPECT_EQ(t->get_idx("T1", "I2", DL_TBL_IDX_VORQUAL, hid_, &x, &st_), DL_STATS_IDX_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "(T1)T1.I2");
  ASSERT_EQ(t->get_idx("p", "i2", DL_TBL_IDX_VORQUAL, hid_, &x, &st_), 0);
  EXPECT_EQ(x->ordinal, 1);
  ASSERT_EQ(t->get_idx("t1", "I1", DL_TBL_IDX_VORQUAL, hid_, &x, &st_), 0);  // empty owner
  EXPECT_EQ(x->ordinal, 0);
  EXPECT_EQ(t->get_idx("T1", "I1", DL_TBL_IDX_NATIVE, hid_, &x, &st_), DL_STATS_IDX_NOT_FOUND);
}

TEST_F(StatsViews, KeyColumnsAreDistinct) {
  EXPECT_FALSE(col(0, 0)->distinct);
  EXPECT_TRUE(col(0, 1)->distinct);
}

TEST_F(StatsViews, ColumnCardinalitySetsAutomaticClass) {
  const struct {
    int start;
    unsigned long value;
    int expected;
  } cases[] = {
      {DL_STATS_CARD_TYPE_UNKNOWN, 32, DL_STATS_CARD_TYPE_VERY_LOW},
      {DL_STATS_CARD_TYPE_UNKNOWN, 33, DL_STATS_CARD_TYPE_LOW},
      {DL_STATS_CARD_TYPE_UNKNOWN, 1024, DL_STATS_CARD_TYPE_LOW},
      {DL_STATS_CARD_TYPE_UNKNOWN, 1025, DL_STATS_CARD_TYPE_MEDIUM},
      {DL_STATS_CARD_TYPE_UNKNOWN, 65536, DL_STATS_CARD_TYPE_MEDIUM},
      {DL_STATS_CARD_TYPE_UNKNOWN, 65537, DL_STATS_CARD_TYPE_HIGH},
      {DL_STATS_CARD_TYPE_HIGH, 5, DL_STATS_CARD_TYPE_VERY_LOW},
      {DL_STATS_CARD_TYPE_UNIQUE, 5, DL_STATS_CARD_TYPE_UNIQUE},
      {DL_STATS_CARD_TYPE_NEARLY_UNIQUE, 70000, DL_STATS_CARD_TYPE_NEARLY_UNIQUE},
  };
  dl::ColStats* c = col(0, 0);
  for (const auto& k : cases) {
    ASSERT_EQ(c->set_cardinality_type(k.start, &st_), 0);
    ASSERT_EQ(c->set_cardinality(k.value, &st_), 0);
    EXPECT_EQ(c->get_cardinality(), k.value);
    EXPECT_EQ(c->get_cardinality_type(), k.expected) << k.value;
  }
}

TEST_F(StatsViews, MaxCardinalityByClass) {
  const struct {
    int type;
    unsigned long card, rows, expected;
  } cases[] = {
      {DL_STATS_CARD_TYPE_HIGH, 0, 0, 4294967295ul},
      {DL_STATS_CARD_TYPE_HIGH, 0, 10, 10},
      {DL_STATS_CARD_TYPE_HIGH, 0, 5000000000ul, 4294967295ul},
      {DL_STATS_CARD_TYPE_UNIQUE, 0, 77, 77},
      {DL_STATS_CARD_TYPE_MEDIUM, 0, 5, 65536},
      {DL_STATS_CARD_TYPE_LOW, 0, 5, 1024},
      {DL_STATS_CARD_TYPE_VERY_LOW, 0, 5, 32},
      {DL_STATS_CARD_TYPE_UNKNOWN, 0, 5, 0},
      {DL_STATS_CARD_TYPE_LOW, 9, 5, 9},
      {8, 0, 5, 0},
  };
  dl::TblStats* t = tbl(0);
  dl::ColStats* c = col(0, 2);
  for (const auto& k : cases) {
    ASSERT_EQ(t->set_cardinality(k.rows, &st_), 0);
    c->data->cardinality = k.card;
    c->data->cardinality_type = k.type;
    EXPECT_EQ(c->get_max_cardinality(), k.expected) << k.type << " " << k.rows;
  }
}

TEST(StatsNames, ClassesAndStates) {
  const char* classes[] = {"UNKNOWN", "UNIQUE", "PROBABLY_UNIQUE", "NEARLY_UNIQUE",
                           "HIGH",    "MEDIUM", "LOW",             "VERY_LOW"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(dl::ColStats::cardinality_type_token(i), classes[i]);
  EXPECT_STREQ(dl::ColStats::cardinality_type_token(8), "UNDEFINED");
  EXPECT_STREQ(dl::ColStats::cardinality_type_token(-1), "UNDEFINED");
  EXPECT_STREQ(dl::IdxStats::state_token(0), "UNKNOWN");
  EXPECT_STREQ(dl::IdxStats::state_token(1), "AWAITING_BUILD");
  EXPECT_STREQ(dl::IdxStats::state_token(2), "BUILT");
  EXPECT_STREQ(dl::IdxStats::state_token(3), "UNDEFINED");
  EXPECT_STREQ(dl::IdxStats::state_token(-1), "UNDEFINED");
}

TEST_F(StatsViews, SettersWriteTheirFields) {
  dl::TblStats* t = tbl(0);
  dl::IdxStats* x = idx(0, 1);
  dl_timestamp ts{1700000000, 250}, out{};
  ASSERT_EQ(t->set_cardinality(100, &st_), 0);
  ASSERT_EQ(t->adjust_cardinality(-30, &st_), 0);
  ASSERT_EQ(t->set_num_keywords(7, &st_), 0);
  ASSERT_EQ(t->set_build_elapsed(9, &st_), 0);
  ASSERT_EQ(t->set_filesize(4096, &st_), 0);
  ASSERT_EQ(t->set_idx_filesize(512, &st_), 0);
  ASSERT_EQ(t->set_modified_timestamp(&ts, &st_), 0);
  ASSERT_EQ(x->set_usage(5, &st_), 0);
  ASSERT_EQ(x->increment_usage(&st_), 0);
  ASSERT_EQ(x->set_state(DL_STATS_IDX_STATE_BUILT, &st_), 0);
  ASSERT_EQ(store_.db_stats->set_tbl_filesize(4096, &st_), 0);
  ASSERT_EQ(store_.db_stats->set_build_timestamp(&st_), 0);
  EXPECT_EQ(t->get_cardinality(), 70u);
  EXPECT_EQ(t->get_num_keywords(), 7u);
  EXPECT_EQ(t->get_build_elapsed(), 9u);
  EXPECT_EQ(t->get_filesize(), 4096u);
  EXPECT_EQ(t->get_idx_filesize(), 512u);
  EXPECT_EQ(t->get_modified_timestamp(&out)->sec, 1700000000);
  EXPECT_EQ(out.usec, 250);
  EXPECT_EQ(x->get_usage(), 6u);
  EXPECT_EQ(x->get_state(), DL_STATS_IDX_STATE_BUILT);
  EXPECT_EQ(store_.db_stats->get_tbl_filesize(), 4096u);
  EXPECT_GT(store_.db_stats->get_build_timestamp(&out)->sec, 1700000000);
  // The neighbours in the data area are untouched.
  EXPECT_EQ(tbl(1)->get_cardinality(), 0u);
  EXPECT_EQ(idx(0, 0)->get_usage(), 0u);
}

TEST_F(StatsViews, TemporaryTables) {
  TestDb other({{"TMP", {"Q"}, {{"K", "", 0}}, {}}, {"t1", {"Z"}, {}, {}}});
  dl::TblStats* t = nullptr;
  ASSERT_EQ(store_.create_tbl(&other.db.tbls[0], 11, 22, hid_, &t, &st_), 0) << st_.what();
  EXPECT_EQ(t->get_type(), DL_STATS_TYPE_MEMORY);
  EXPECT_EQ(t->ordinal, -1);
  ASSERT_EQ(t->set_cardinality(5, &st_), 0);
  EXPECT_EQ(store_.create_tbl(&other.db.tbls[0], 0, 0, hid_, &t, &st_), DL_STATS_TBL_EXISTS);
  // a database table of the same name in another case
  EXPECT_EQ(store_.create_tbl(&other.db.tbls[1], 0, 0, hid_, &t, &st_), DL_STATS_TBL_EXISTS);
  EXPECT_STREQ(st_.buffer, "t1");

  EXPECT_EQ(store_.get_tbl("tmp", 0, 0, hid_, &t, &st_), DL_STATS_TBL_NOT_FOUND);  // exact only
  EXPECT_EQ(store_.get_tbl("TMP", 12, 0, hid_, &t, &st_), DL_STATS_CHECKSUM);
  ASSERT_EQ(store_.get_tbl("TMP", 11, 22, hid_, &t, &st_), 0);
  EXPECT_EQ(t->get_cardinality(), 5u);

  EXPECT_EQ(store_.drop_tbl("TMP", &st_), 0);
  EXPECT_EQ(store_.drop_tbl("TMP", &st_), DL_STATS_TBL_NOT_FOUND);
  ASSERT_EQ(store_.create_tbl(&other.db.tbls[0], 0, 0, hid_, &t, &st_), 0);
  EXPECT_EQ(t->get_cardinality(), 0u);
}

TEST_F(StatsViews, IndexesInstalledMarksUnknownAndTheNamedTable) {
  auto states = [&]() {
    return std::vector<int>{idx(0, 0)->get_state(), idx(0, 1)->get_state(),
                            idx(1, 0)->get_state()};
  };
  auto set_all = [&](int s) {
    for (auto* x : {idx(0, 0), idx(0, 1), idx(1, 0)}) ASSERT_EQ(x->set_state(s, &st_), 0);
  };
  const int A = DL_STATS_IDX_STATE_AWAITING_BUILD, B = DL_STATS_IDX_STATE_BUILT;
  const struct {
    const char* table;
    std::vector<int> expected;
  } cases[] = {
      {"", {B, B, B}},
      {nullptr, {B, B, B}},
      {"t2", {B, B, A}},
      {"p", {B, A, B}},  // the owner of I2
      {"T1", {A, A, B}},
  };
  for (const auto& k : cases) {
    set_all(B);
    ASSERT_EQ(store_.indexes_installed(k.table, &st_), 0) << st_.what();
    EXPECT_EQ(states(), k.expected) << (k.table ? k.table : "<null>");
  }
  set_all(DL_STATS_IDX_STATE_UNKNOWN);
  ASSERT_EQ(idx(1, 0)->set_state(B, &st_), 0);
  ASSERT_EQ(store_.indexes_installed("", &st_), 0);
  EXPECT_EQ(states(), (std::vector<int>{A, A, B}));
}

TEST_F(StatsViews, ViewsOnTheCallersHandleGoWithIt) {
  int h = dl_mem_new_handle("", "ST");
  ASSERT_NE(h, 0);
  dl::TblStats* t = nullptr;
  dl::ColStats* c = nullptr;
  ASSERT_EQ(store_.get_tbl(0, 0, 0, h, &t, &st_), 0);
  ASSERT_EQ(t->get_col(0, h, &c, &st_), 0);
  EXPECT_EQ(dl_mem_del_handle(h), 0);  // ASan reports a leak otherwise

  ASSERT_EQ(store_.get_tbl(0, 0, 0, 0, &t, &st_), 0);  // handle 0: the data handle
  dl_mem_delete(DL_MEM_DATA_HANDLE, t);
}

class StatsOptions : public dltest::TempDirTest {};

TEST_F(StatsOptions, NoUsagesLeavesUsageAndStatusAlone) {
  TestDb tdb(dltest::two_tables());
  std::string name = dltest::make_file(dir_, tdb);
  dl::FileStats s;
  dl::Status st(0);
  ASSERT_EQ(s.open(name.c_str(), "NO_USAGE", nullptr, nullptr, nullptr, &st), 0) << st.what();
  dl::TblStats* t = nullptr;
  dl::IdxStats* x = nullptr;
  ASSERT_EQ(s.get_tbl(0, 0, 0, 0, &t, &st), 0);
  ASSERT_EQ(t->get_idx(0, 0, &x, &st), 0);
  st.info = 42;  // left as it was
  EXPECT_EQ(x->increment_usage(&st), 0);
  EXPECT_EQ(x->set_usage(9, &st), 0);
  EXPECT_EQ(st.info, 42);
  EXPECT_EQ(x->get_usage(), 0u);
  dl_mem_delete(DL_MEM_DATA_HANDLE, x);
  dl_mem_delete(DL_MEM_DATA_HANDLE, t);
  EXPECT_EQ(s.close(&st), 0);
}

TEST(StatsModule, StartsOnce) {
  dl::Status st(0);
  EXPECT_EQ(dl::Stats::init(&st), 0);
  EXPECT_EQ(dl::Stats::init(&st), 0);
  EXPECT_EQ(dl::Stats::initialized, 1);
}

}  // namespace
