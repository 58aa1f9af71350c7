// Table-file kind detection on real files: kind options, extensions, the
// recognisers' view of contents, workbook specifications and mixed sets.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlffl.h"
#include "dlmem.h"

namespace fs = std::filesystem;

namespace {

class FileType : public dltest::TempDirTest {
 protected:
  ~FileType() override { release(); }
  int detect(const std::string& name, const char* options = "") {
    release();
    type = 99;
    return dl::Ffl::filetype(name.c_str(), options, &type, &newname, &st);
  }
  void release() {
    if (newname) dl_mem_free(DL_MEM_DATA_HANDLE, newname);
    newname = nullptr;
  }
  std::string name() const { return newname ? newname : "(null)"; }

  dl::Status st{0};
  int type = 0;
  char* newname = nullptr;
};

TEST_F(FileType, KindOptionDecidesWithoutLookingAtTheName) {
  ASSERT_EQ(detect("whatever.csv", "XLS"), 0);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(name(), "whatever.csv");
  ASSERT_EQ(detect("x", "FIX"), 0);
  EXPECT_EQ(type, 1);
  ASSERT_EQ(detect("x", "QVL"), 0);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(detect("x", "FIXED JSON"), 11104);
  EXPECT_NE(std::string(st.location).find("Ffl::filetype"), std::string::npos);
}

TEST_F(FileType, ExtensionsDecideRegardlessOfCase) {
  struct Case {
    const char* file;
    int type;
  } cases[] = {{"orders.csv", 2}, {"orders.CSV", 2}, {"o.TXT", 2},   {"o.tdf", 2},
               {"d.dat", 1},      {"p.ost", 3},      {"j.json", 6},  {"g.GeoJSON", 6},
               {"w.xlsx", 7},     {"i.qvl", -1}};
  for (const Case& c : cases) {
    ASSERT_EQ(detect(at(c.file), "NOT_A_KIND"), 0) << c.file << ": " << st.what();
    EXPECT_EQ(type, c.type) << c.file;
    EXPECT_EQ(name(), at(c.file));
  }
}

TEST_F(FileType, MixedKindsFailAtTheSecondEntryKeepingTheFirstType) {
  EXPECT_EQ(detect(at("a.dat") + "," + at("b.json")), 11030);
  EXPECT_EQ(type, 1);
  EXPECT_STREQ(st.buffer, "mismatched env types");
  EXPECT_EQ(name(), at("a.dat"));
}

TEST_F(FileType, ContentsDecideForNamesWithoutKnownExtension) {
  dltest::write_file(at("index"), std::string("OFX\0rest", 8));
  ASSERT_EQ(detect(at("index")), 0);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(name(), at("index"));

  dltest::write_file(at("paged.bin"), std::string("OST\0", 4));
  ASSERT_EQ(detect(at("paged.bin")), 0);
  EXPECT_EQ(type, 3);

  // A name that lacks only its extension is completed by the recogniser.
  dltest::write_file(at("sales.json"), "[]");
  dltest::write_file(at("sales"), "plain");
  ASSERT_EQ(detect(at("sales")), 0);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(name(), at("sales.json"));
}

TEST_F(FileType, DirectoriesAndMissingFilesArePassedOver) {
  fs::create_directories(at("data.bak"));
  ASSERT_EQ(detect(at("data.bak")), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(name(), "");
  ASSERT_EQ(detect(at("nothing.here") + "," + at("real.csv")), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(name(), at("real.csv"));
}

TEST_F(FileType, WorkbookSpecificationGetsItsExtension) {
  ASSERT_EQ(detect("[sales]Q1"), 0) << st.what();
  EXPECT_EQ(type, 7);
  EXPECT_EQ(name(), "'[sales.xlsx]Q1'");
  // The completed entry can be longer than the 256 bytes a name may have.
  std::string sheet(60, 's');
  std::string head = "'" + dir_ + "/[" + std::string(20, 'b') + "]" + sheet + "'!";
  std::string range(253 - head.size(), 'r');
  ASSERT_EQ(detect(head + range), 0) << st.what();
  EXPECT_EQ(type, 7);
  std::string expect = "'" + dir_ + "/[" + std::string(20, 'b') + ".xlsx]" + sheet + "'!" + range;
  EXPECT_GT(expect.size(), 256u);
  EXPECT_EQ(name(), expect);
}

TEST_F(FileType, NullNameIsFixedAndUnmatchedWildcardFails) {
  ASSERT_EQ(dl::Ffl::filetype(nullptr, "", &type, &newname, &st), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(newname, nullptr);
  EXPECT_EQ(detect(at("none*.csv")), 10117);
  dltest::write_file(at("p1.csv"), "1");
  dltest::write_file(at("p2.csv"), "2");
  ASSERT_EQ(detect(at("p*.csv")), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(name(), at("p1.csv") + "," + at("p2.csv"));
}

}  // namespace
