// Comparisons of descriptions at each detail level and their trace dumps.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dltbl.h"
#include "dltrace.h"

namespace {

const int kHid = DL_MEM_DATA_HANDLE;

void build(dl::Tbl* t) {
  strcpy(t->name, "T");
  t->cols = dl_tbl_new_array<dl::Col>(kHid, 3, __FILE__, __LINE__);
  t->num_cols = 3;
  const char* names[] = {"A", "B", "NAME"};
  for (int i = 0; i < 3; ++i) {
    strcpy(t->cols[i].name, names[i]);
    t->cols[i].datatype = i == 2 ? 100 : 300;
    t->cols[i].length = 4;
  }
  dl::Status st(0);
  t->idxs_from_string("A", kHid, &st);
  t->calculate_derived();
}

class TblMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    build(&a);
    build(&b);
  }
  void TearDown() override {
    a.release(kHid);
    b.release(kHid);
  }
  dl::Tbl a, b;
  dl::Status st{0};
};

TEST_F(TblMatch, ColumnNameCaseNeverMatters) {
  strcpy(b.cols[1].name, "b");
  for (int level : {0, 0x004, 0x044, 0x1ff}) EXPECT_EQ(a.match(0, &b, level, &st), 0) << level;
}

TEST_F(TblMatch, LevelsDecideWhatIsCompared) {
  struct Case {
    const char* what;
    void (*apply)(dl::Tbl*);
    int level;
    int error;
    const char* label;
  } cases[] = {
      {"name at 0x004", [](dl::Tbl* t) { strcpy(t->name, "U"); }, 0x004, 0, nullptr},
      {"deletes at 0x004", [](dl::Tbl* t) { t->deletes = true; }, 0x004, 0, nullptr},
      {"cardinality at 0x004", [](dl::Tbl* t) { t->cardinality = 9; }, 0x004, 0, nullptr},
      {"deletes at 0x006", [](dl::Tbl* t) { t->deletes = true; }, 0x006, 12101, "table deletes"},
      {"name at 0", [](dl::Tbl* t) { strcpy(t->name, "U"); }, 0, 12102, "table name"},
      {"physical missing on one side", [](dl::Tbl* t) {
         t->physical = dl_mem_istrdup(kHid, "p", __FILE__, __LINE__);
       }, 0x042, 12102, "table physical"},
      {"column length", [](dl::Tbl* t) { t->cols[2].length = 8; }, 0x004, 12101, "column length"},
      {"column cardinality only with 0x080", [](dl::Tbl* t) { t->cols[2].cardinality = 3; }, 0x004,
       0, nullptr},
      {"column cardinality", [](dl::Tbl* t) { t->cols[2].cardinality = 3; }, 0x084, 12101,
       "column cardinality"},
      {"index options ignore case", [](dl::Tbl* t) { strcpy(t->idxs[0].options, "bitmap"); },
       0x120, 12102, "index options"},
  };
  for (const auto& c : cases) {
    dl::Tbl x;
    ASSERT_EQ(x.copy(&b, kHid, &st), 0);
    c.apply(&x);
    EXPECT_EQ(a.match(0, &x, c.level, &st), c.error) << c.what;
    if (c.label) {
      EXPECT_STREQ(st.msgs[0], c.label) << c.what;
      EXPECT_NE(std::string(st.location).find("match"), std::string::npos);
    }
    x.release(kHid);
  }
  strcpy(a.idxs[0].options, "BITMAP");
  strcpy(b.idxs[0].options, "bitmap");
  EXPECT_EQ(a.match(0, &b, 0x120, &st), 0);
}

TEST_F(TblMatch, DifferenceReportsBothValues) {
  b.cols[2].length = 8;
  ASSERT_EQ(a.match(0, &b, 0, &st), 12101);
  EXPECT_STREQ(st.msgs[1], "NAME");
  EXPECT_EQ(st.data[0], 4);
  EXPECT_EQ(st.data[1], 8);
  EXPECT_NE(std::string(st.what()).find("Table definitions differ in column length of NAME: 4 and 8"),
            std::string::npos)
      << st.what();
  strcpy(b.name, "OTHER");
  ASSERT_EQ(a.match(0, &b, 0, &st), 12102);
  EXPECT_STREQ(st.msgs[2], "T");
  EXPECT_STREQ(st.msgs[3], "OTHER");
}

TEST_F(TblMatch, SizedIntegerAgreesWithItsGeneralForm) {
  a.cols[0].datatype = 300;
  a.cols[0].length = 2;
  b.cols[0].datatype = 302;  // SMALLINT
  b.cols[0].length = 2;
  a.calculate_derived();
  b.calculate_derived();
  EXPECT_EQ(a.match(0, &b, 0x004, &st), 0) << st.what();
}

TEST_F(TblMatch, ConstraintsOnlyWhenBothHaveThem) {
  ASSERT_EQ(a.consts_from_string("A", kHid, &st), 0);
  EXPECT_EQ(a.match(0, &b, 0x010, &st), 0);
  ASSERT_EQ(b.consts_from_string("B", kHid, &st), 0);
  EXPECT_EQ(a.match(0, &b, 0x010, &st), 12101);
  EXPECT_STREQ(st.msgs[0], "constraint comp col_num");
  EXPECT_STREQ(st.msgs[1], "constr");
}

TEST_F(TblMatch, NativeAndOtherIndexesAreCountedApart) {
  ASSERT_EQ(a.idxs_from_string("A;B", kHid, &st), 0);
  a.idxs[1].type = DL_TBL_IDX_VORQUAL;
  a.calculate_derived();
  EXPECT_EQ(a.match(0, &b, 0x020, &st), 0) << st.what();  // b has the native index only
  ASSERT_EQ(b.idxs_from_string("A;B", kHid, &st), 0);
  b.calculate_derived();
  ASSERT_EQ(a.match(0, &b, 0x020, &st), 12101);
  EXPECT_STREQ(st.msgs[0], "table native num_idxs");
  EXPECT_EQ(st.data[0], 1);
  EXPECT_EQ(st.data[1], 2);
}

TEST_F(TblMatch, OptionLevelUsesTheOptionCheckAndHidesKeys) {
  a.encryption = b.encryption = 1;
  a.encryption_key = 1234;
  b.encryption_key = 4321;
  ASSERT_EQ(a.match(0, &b, 0x102, &st), 12122);
  EXPECT_STREQ(st.msgs[0], "Encryption Key");
  EXPECT_EQ(st.info, 0);
  ASSERT_EQ(a.match(0, &b, 0x002, &st), 12101);
  EXPECT_STREQ(st.msgs[0], "table encryption key");
  EXPECT_EQ(st.data[0], 0);
  EXPECT_EQ(st.data[1], 0);
}

TEST(DbMatch, NamesAndTables) {
  dl::Status st(0);
  dl::Db a, b;
  strcpy(a.name, "ONE");
  strcpy(b.name, "two");
  EXPECT_EQ(a.match(&b, 0x040, &st), 0);  // compares nothing
  EXPECT_EQ(a.match(&b, 0x041, &st), 12102);
  EXPECT_STREQ(st.msgs[0], "database name");
  b.tbls = dl_tbl_new_array<dl::Tbl>(kHid, 1, __FILE__, __LINE__);
  b.num_tbls = 1;
  EXPECT_EQ(a.match(&b, 0x004, &st), 0);  // no 0x002: tables not compared
  EXPECT_EQ(a.match(&b, 0x006, &st), 12101);
  EXPECT_STREQ(st.msgs[0], "database num_tbls");
  b.release(kHid);
}

// ------------------------------------------------------------ dumps

class TblDump : public dltest::TempDirTest {
 protected:
  void TearDown() override { t.release(kHid); }
  // Dumps with `options` into a fresh trace file and returns its text.
  std::string dumped(const char* options, bool db = false) {
    dl::Status st(0);
    std::string file = at("dump.log");
    std::remove(file.c_str());
    int h = dl_ftrace_open(file.c_str(), "LF PAGEWIDTH=1000", &st);
    EXPECT_GT(h, 0) << st.what();
    char list[300];
    snprintf(list, sizeof list, "DLFTRACE=%d %s", h, options);
    if (db) {
      dl::Db d;
      strcpy(d.name, "SALES");
      d.tbls = dl_tbl_new_array<dl::Tbl>(kHid, 1, __FILE__, __LINE__);
      d.num_tbls = 1;
      d.tbls[0].copy(&t, kHid, &st);
      d.dump(list);
      d.release(kHid);
    } else {
      t.dump(list);
    }
    dl_ftrace_close(h, &st);
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  dl::Tbl t;
};

TEST_F(TblDump, SectionsShowColumnsWithOccurrencesAndNoKeys) {
  build(&t);
  t.cols[2].occurrences = 3;
  t.cols[2].cardinality = 17;
  t.encryption = 1;
  t.encryption_key = 1234;
  strcpy(t.options, "ENCIPHER ENCRYPTION_KEY=1234 DELETES");
  t.calculate_derived();
  std::string all = dumped("");
  EXPECT_NE(all.find(" Table T:"), std::string::npos) << all;
  EXPECT_NE(all.find("Compression: NONE"), std::string::npos) << all;
  EXPECT_NE(all.find("NAME[3]"), std::string::npos) << all;
  EXPECT_NE(all.find("17"), std::string::npos) << all;
  EXPECT_NE(all.find("   Options:  ENCIPHER DELETES"), std::string::npos) << all;
  EXPECT_EQ(all.find("1234"), std::string::npos) << all;
  EXPECT_NE(all.find("NATIVE"), std::string::npos) << all;
  EXPECT_EQ(all.find("Key Component"), std::string::npos) << all;  // no keys

  // A blank before the equals sign and a repeated word hide the key too.
  strcpy(t.options, "ENCRYPTION_KEY =5678 ENCIPHER encryption_key=91011");
  std::string spaced = dumped("TBL");
  EXPECT_NE(spaced.find("   Options:  ENCIPHER"), std::string::npos) << spaced;
  EXPECT_EQ(spaced.find("5678"), std::string::npos) << spaced;
  EXPECT_EQ(spaced.find("91011"), std::string::npos) << spaced;
  strcpy(t.options, "ENCIPHER ENCRYPTION_KEY = 4321 DELETES");
  std::string blanks = dumped("TBL");
  EXPECT_NE(blanks.find("   Options:  ENCIPHER DELETES"), std::string::npos) << blanks;
  EXPECT_EQ(blanks.find("4321"), std::string::npos) << blanks;

  std::string keys = dumped("KEYS");
  EXPECT_NE(keys.find(" Table T:"), std::string::npos);
  EXPECT_EQ(keys.find("Endian"), std::string::npos) << keys;
  EXPECT_EQ(keys.find("Column Name"), std::string::npos) << keys;
}

TEST_F(TblDump, UnknownOptionWritesOneLineOnly) {
  build(&t);
  std::string text = dumped("BOGUS");
  EXPECT_NE(text.find("Invalid dump option:"), std::string::npos) << text;
  EXPECT_EQ(text.find("Table T"), std::string::npos) << text;
}

TEST_F(TblDump, DatabaseDumpPassesItsTablesOn) {
  build(&t);
  std::string text = dumped("", true);
  EXPECT_NE(text.find(" Database SALES:"), std::string::npos) << text;
  EXPECT_NE(text.find("Num Tbls:       1"), std::string::npos) << text;
  EXPECT_NE(text.find(" Table T:"), std::string::npos) << text;
  std::string db_only = dumped("DB", true);
  EXPECT_EQ(db_only.find(" Table T:"), std::string::npos) << db_only;
}

}  // namespace
