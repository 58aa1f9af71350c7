// The table-file base class: factory and by-type services, the registry of
// open table files and its clean-up at exit, the companion row-offset index,
// statistics, table evaluation, bound-array checks and the catalogue text.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dldata.h"
#include "dlffl.h"
#include "dlmem.h"

namespace fs = std::filesystem;

namespace {

class FflBase : public dltest::TempDirTest {
 protected:
  dl::Status st{0};
};

void drop(dl::Ffl* f) {
  dl::Status st(0);
  f->close(&st);
  dl_mem_delete(DL_MEM_DATA_HANDLE, f);
}

// ------------------------------------------------------------ factory

TEST(FflFactory, MakesEachKindByTypeCode) {
  dl::Status st(0);
  for (int type : {1, 2, 3, 4, 6, 7}) {
    dl::Ffl* f = dl::Ffl::nw(type, 0, &st);
    ASSERT_NE(f, nullptr) << type;
    EXPECT_EQ(st.error, 0);
    EXPECT_EQ(f->ffl_type, type);
    EXPECT_EQ(f->handle, -1);
    EXPECT_EQ(f->first_row, 1u);
    EXPECT_EQ(f->lock_offset, -1);
    dl_mem_delete(DL_MEM_DATA_HANDLE, f);
  }
}

TEST(FflFactory, RefusesSortAndUnknownTypes) {
  struct Case {
    int type;
    int error;
  } cases[] = {{0, 11035}, {8, 11035}, {-1, 11035}, {5, 2000}};
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl::Ffl::nw(c.type, 0, &st), nullptr) << c.type;
    EXPECT_EQ(st.error, c.error) << c.type;
    if (c.error == 11035) {
      EXPECT_EQ(st.data[0], c.type);
      EXPECT_STREQ(st.msgs[0], "Ffl");
      EXPECT_STREQ(st.msgs[1], "nw");
    }
    EXPECT_EQ(dl::Ffl::nw_array(c.type, 3, 0, &st), nullptr);
    EXPECT_EQ(st.error, c.error);
    if (c.error == 11035) {
      EXPECT_STREQ(st.msgs[1], "nw_array");
    }
  }
}

TEST(FflFactory, ObjectsOnAPrivateHandleGoWithTheHandle) {
  int h = dl_mem_new_handle("", "FT");
  ASSERT_GT(h, 0);
  dl::Status st(0);
  ASSERT_NE(dl::Ffl::nw(2, h, &st), nullptr);
  dl::Ffl** arr = dl::Ffl::nw_array(6, 4, h, &st);
  ASSERT_NE(arr, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(arr[i], nullptr);
  EXPECT_EQ(dl_mem_del_handle(h), 0);  // deletes both; the sanitizer sees no leak
}

TEST(FflFactory, DriverOperationsOfUnbuiltKindsAnswerNotAvailable) {
  dl::Status st(0);
  dl::Ffl* f = dl::Ffl::nw(DL_FFL_TYPE_JSN, 0, &st);
  ASSERT_NE(f, nullptr);
  char buf[16];
  EXPECT_EQ(f->fetch_seq(1, buf, 0, &st), 2000);
  EXPECT_EQ(st.info, DL_FFL_TYPE_JSN);
  EXPECT_EQ(f->open("x", "", nullptr, &st), 2000);
  EXPECT_EQ(f->closecursor(&st), 2000);  // the status's current error
  dl_mem_delete(DL_MEM_DATA_HANDLE, f);
}

TEST_F(FflBase, ByTypeServicesResolveWithTheKindsRules) {
  dltest::write_file(at("s.tdf"), "12345");
  dltest::write_file(at("s.tdf.qvl"), std::string("OFX\0", 4));
  off64_t size = 0;
  ASSERT_EQ(dl::Ffl::filesize(2, at("s").c_str(), "", &size, &st), 0) << st.what();
  EXPECT_EQ(size, 9);
  ASSERT_EQ(dl::Ffl::rename(2, at("s.tdf").c_str(), at("t.tdf").c_str(), "", &st), 0)
      << st.what();
  EXPECT_TRUE(fs::exists(at("t.tdf")));
  EXPECT_TRUE(fs::exists(at("t.tdf.qvl")));
  ASSERT_EQ(dl::Ffl::remove(2, at("t.tdf").c_str(), "", &st), 0) << st.what();
  EXPECT_FALSE(fs::exists(at("t.tdf")));
  EXPECT_FALSE(fs::exists(at("t.tdf.qvl")));
  dltest::write_file(at("p.ost"), "page");
  ASSERT_EQ(dl::Ffl::filesize(3, at("p").c_str(), "", &size, &st), 0) << st.what();
  EXPECT_EQ(size, 4);

  EXPECT_EQ(dl::Ffl::remove(5, "x", "", &st), 2000);
  EXPECT_EQ(st.info, 5);
  EXPECT_EQ(dl::Ffl::remove(9, "x", "", &st), 11035);
  EXPECT_STREQ(st.msgs[1], "remove");
  EXPECT_EQ(dl::Ffl::rename(0, "x", "y", "", &st), 11035);
  EXPECT_STREQ(st.msgs[1], "rename");
  EXPECT_EQ(dl::Ffl::filesize(5, "x", "", &size, &st), 2000);
}

// ------------------------------------------------------------ registry

TEST(FflRegistry, GrowsBySixteenAndReusesFreedSlots) {
  dl::Status st(0);
  ASSERT_EQ(dl::Ffl::used_ffls, 0);
  std::vector<dl::Ffl*> open;
  for (int i = 0; i < 17; ++i) {
    dl::Ffl* f = dl::Ffl::nw(1, 0, &st);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->open(&st), 0) << st.what();
    EXPECT_EQ(f->handle, i);
    open.push_back(f);
  }
  EXPECT_EQ(dl::Ffl::avail_ffls, 32);
  EXPECT_EQ(dl::Ffl::used_ffls, 17);
  ASSERT_EQ(open[4]->close(&st), 0);
  EXPECT_EQ(open[4]->handle, -1);
  EXPECT_EQ(dl::Ffl::used_ffls, 16);
  dl::Ffl* next = dl::Ffl::nw(1, 0, &st);
  ASSERT_EQ(next->open(&st), 0);
  EXPECT_EQ(next->handle, 4);
  drop(next);
  for (dl::Ffl* f : open) drop(f);
  EXPECT_EQ(dl::Ffl::used_ffls, 0);
}

// A kind whose close leaves a mark, to see the clean-up at exit.
class Marked : public dl::Tdf {
 public:
  std::string mark;
  int close(dl::Status* status) override {
    dltest::write_file(mark, "closed");
    return dl::Tdf::close(status);
  }
};

TEST_F(FflBase, OpenTablesAreClosedAtExit) {
  std::string mark = at("closed.mark");
  dltest::in_child(
      [&] {
        dl::Status s(0);
        static Marked* m = new Marked;  // still reachable at exit
        m->mark = mark;
        if (m->dl::Ffl::open(&s)) _exit(3);
      },
      true);
  EXPECT_EQ(dltest::read_file(mark), "closed");
}

// ------------------------------------------------------------ companion index

TEST_F(FflBase, CompanionIndexIsCreatedOnRequestAndOptionalOtherwise) {
  dltest::write_file(at("q.tdf"), "1\n");
  dl::Tdf t;
  ASSERT_EQ(t.file_names(at("q.tdf").c_str(), "", &st), 0);
  ASSERT_EQ(t.open_qvl("", nullptr, nullptr, 0, &st), 0) << st.what();
  EXPECT_FALSE(t.has_qvl());
  EXPECT_FALSE(fs::exists(at("q.tdf.qvl")));

  ASSERT_EQ(t.open_qvl("CREATE_QVL", nullptr, nullptr, 0, &st), 0) << st.what();
  EXPECT_TRUE(t.has_qvl());
  EXPECT_FALSE(t.has_ofx());
  // A new index without a storage method: its 360-byte header alone.
  std::string made = dltest::read_file(at("q.tdf.qvl"));
  EXPECT_EQ(made.size(), 360u);
  EXPECT_EQ(made.substr(0, 4), std::string("OFX\0", 4));
  ASSERT_EQ(t.dl::Ffl::close(0, &st), 0);
  EXPECT_FALSE(t.has_qvl());

  dltest::write_file(at("q.tdf.qvl"), "stale contents");
  // Deleting an index first needs the exclusive use of it.
  ASSERT_EQ(t.open_qvl("CREATE_QVL DELETE EXCLUSIVE", nullptr, nullptr, 0, &st), 0) << st.what();
  EXPECT_EQ(dltest::read_file(at("q.tdf.qvl")).substr(0, 4), std::string("OFX\0", 4));
  t.dl::Ffl::close(0, &st);

  dl::Tdf none;
  ASSERT_EQ(none.file_names(at("q.tdf").c_str(), "NO_QVL", &st), 0);
  EXPECT_EQ(none.open_qvl("CREATE_QVL", nullptr, nullptr, 0, &st), 0);
  EXPECT_FALSE(none.has_qvl());
}

// ------------------------------------------------------------ statistics

class Uncountable : public dl::Tdf {
 public:
  int get_num_rows(unsigned int*, dl::Status* status) override {
    return dl_status_fail(status, 12116, __FILE__, "get_num_rows", __LINE__);
  }
  int filesize(off64_t* size, dl::Status* status) override {
    status->clear();
    *size = 42;
    return 0;
  }
};

class Countable : public Uncountable {
 public:
  int get_num_rows(unsigned int* n, dl::Status* status) override {
    status->clear();
    *n = 7;
    return 0;
  }
};

// A store whose updates always go through: the views write their records.
class PlainStats : public dl::Stats {
 public:
  int open(const char*, const char*, const unsigned*, const unsigned*, const dl::Db*,
           dl::Status* status) override {
    status->clear();
    return 0;
  }
  int close(dl::Status* status) override {
    status->clear();
    return 0;
  }
};

TEST(FflStatistics, RowCountAndFileSizeAreStored) {
  dl::Status st(0);
  PlainStats store;
  dl::TblData data{};
  dl::TblStats stats(DL_STATS_TYPE_MEMORY, 0, nullptr, &store, &data);
  Countable c;
  ASSERT_EQ(c.statistics(&stats, &st), 0);
  EXPECT_EQ(stats.get_cardinality(), 7u);
  EXPECT_EQ(stats.get_filesize(), 42u);
  EXPECT_EQ(st.count, 7u);

  dl::TblData other_data{};
  other_data.cardinality = 12345;
  dl::TblStats other(DL_STATS_TYPE_MEMORY, 0, nullptr, &store, &other_data);
  Uncountable u;
  ASSERT_EQ(u.statistics(&other, &st), 0);
  EXPECT_EQ(other.get_cardinality(), 12345u);  // untouched
  EXPECT_EQ(other.get_filesize(), 42u);
  EXPECT_EQ(st.count, 0u);
}

// ------------------------------------------------------------ table checks

void set_col(dl::Col* c, const char* name, int type, int length, const char* usage = "") {
  std::strcpy(c->name, name);
  c->datatype = type;
  c->length = length;
  std::strcpy(c->usage, usage);
}

TEST(FflEvalTbl, ClearsRowidUsagesAndNotesCharacterAndVaryingColumns) {
  dl::Status st(0);
  dl::Col cols[4];
  set_col(&cols[0], "ID", DL_DT_INTEGER, 4, "ROWID");
  set_col(&cols[1], "CODE", DL_DT_CHARACTER, 5);
  set_col(&cols[2], "SMALL", DL_DT_SMALLINT, 2);
  set_col(&cols[3], "NOTE", DL_DT_VARCHAR, 100);
  cols[0].options = (1u << 20) | (1u << 23) | 1u;
  dl::Tbl tbl;
  tbl.cols = cols;
  tbl.num_cols = 4;
  dl::Tdf t;
  t.tbl = &tbl;
  ASSERT_EQ(t.eval_tbl(&st), 0) << st.what();
  EXPECT_STREQ(cols[0].usage, "");
  EXPECT_EQ(cols[0].options, 1u);
  EXPECT_EQ(cols[2].datatype, DL_DT_INTEGER);
  EXPECT_TRUE(t.string_present);
  EXPECT_TRUE(t.char_present);  // VARCHAR is of the character class
  EXPECT_TRUE(t.data_length_needed);
  EXPECT_EQ(cols[1].offset, 4);
  set_col(&cols[2], "TINY", DL_DT_TINYINT, 2);  // a length the type cannot have
  EXPECT_LT(t.eval_tbl(&st), 0);
  EXPECT_NE(std::string(st.location).find("Ffl::eval_tbl"), std::string::npos);
  t.tbl = nullptr;
  tbl.cols = nullptr;
}

TEST(FflCheckNis, RequestedVaryingColumnsNeedTheirLengthArrays) {
  dl::Status st(0);
  dl::Col cols[4];
  set_col(&cols[0], "A", DL_DT_INTEGER, 4);
  set_col(&cols[1], "B", DL_DT_VARCHAR, 10);
  set_col(&cols[2], "C", DL_DT_INTEGER, 4);
  set_col(&cols[3], "D", DL_DT_CLOB, 10);
  dl::Tbl tbl;
  tbl.cols = cols;
  tbl.num_cols = 4;
  dl::Tdf t;
  t.tbl = &tbl;
  dl_tbl_ni_t l0[1] = {3};
  dl_tbl_ni_t l1[1] = {4};
  const dl_tbl_ni_t* two[2] = {l0, l1};
  bool req[4] = {false, true, false, true};
  t.bind(nullptr, two, nullptr, req, &st);
  EXPECT_EQ(t.check_nis("fetch", &st), 0);
  two[1] = nullptr;
  EXPECT_EQ(t.check_nis("fetch", &st), 12039);
  EXPECT_STREQ(st.buffer, "CLOB");
  EXPECT_NE(std::string(st.location).find("(fetch)"), std::string::npos);

  st.clear();
  t.bind(nullptr, nullptr, nullptr, nullptr, &st);
  t.data_length_needed = true;
  EXPECT_EQ(t.check_nis("insert", &st), 12039);
  t.data_length_needed = false;
  st.clear();
  EXPECT_EQ(t.check_nis("insert", &st), 0);
  t.tbl = nullptr;
  tbl.cols = nullptr;
}

// ------------------------------------------------------------ catalogue text

class EnvFile : public FflBase {
 protected:
  void SetUp() override {
    set_col(&cols[0], "ID", DL_DT_INTEGER, 4, "AUTOID");
    set_col(&cols[1], "NAME", DL_DT_CHARACTER, 20);
    cols[1].cardinality = 12;
    set_col(&cols[2], "NOTE", DL_DT_VARCHAR, 0);
    cols[2].occurrences = 2;
    std::strcpy(tbl.name, "sales");
    std::strcpy(physical, "sales.csv");
    tbl.physical = physical;
    tbl.deletes = true;
    tbl.cols = cols;
    tbl.num_cols = 3;
    t.tbl = &tbl;
  }
  void TearDown() override {
    t.tbl = nullptr;
    tbl.cols = nullptr;
    tbl.physical = nullptr;
  }
  dl::Col cols[3];
  char physical[64];
  dl::Tbl tbl;
  dl::Tdf t;
};

TEST_F(EnvFile, ThreeColumnTableMatchesGoldenText) {
  std::string out = at("sales.env");
  ASSERT_EQ(t.env_file(out.c_str(), "DELIMITED", nullptr, "HEADER", 0, &st), 0) << st.what();
  std::string golden =
      dltest::read_file(std::string(VORQUAL_SOURCE_DIR) + "/tests/dl/data/ffl/sales.env");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(dltest::read_file(out), golden);
}

TEST_F(EnvFile, BareTableHasOnlyTableAndColumnLines) {
  tbl.deletes = false;
  tbl.physical = nullptr;
  cols[0].usage[0] = '\0';
  std::string out = at("bare.env");
  ASSERT_EQ(t.env_file(out.c_str(), "", nullptr, "IGNORED", 0, &st), 0) << st.what();
  std::string text = dltest::read_file(out);
  EXPECT_EQ(text.substr(0, 27), "table             \"sales\"\n\n");
  EXPECT_EQ(text.find("options"), std::string::npos);
  EXPECT_EQ(text.find("physical"), std::string::npos);
  EXPECT_NE(text.find("length    occurs 2"), std::string::npos);  // length 0 shows blanks
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST_F(EnvFile, NamesThatWouldBreakTheTextAreRefusedBeforeWriting) {
  struct Case {
    const char* table;
    const char* physical;
  } cases[] = {{"sa\"les", "sales.csv"}, {"sales", "a\nb.csv"}, {"sa\rles", "sales.csv"},
               {"sales", "x\".csv"}};
  std::string out = at("bad.env");
  for (const Case& c : cases) {
    std::strcpy(tbl.name, c.table);
    std::strcpy(physical, c.physical);
    EXPECT_EQ(t.env_file(out.c_str(), "DELIMITED", nullptr, "", 0, &st), 10119) << c.table;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
