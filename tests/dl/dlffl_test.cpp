// Table-file options and file sets: file specifications, resolving logical
// names into physical files with their row-offset index files, and removing,
// renaming and sizing whole sets, on real files.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlffl.h"
#include "dlfile.h"
#include "dlmem.h"

namespace fs = std::filesystem;

namespace {

// A file service with no default of its own: each test names the suffix.
class Service : public dl::FileService {
 public:
  int file_names(const char* name, const char* options, dl::Status* status) override {
    return files_names(name, options, ".tdf", false, nullptr, 0, status);
  }
};

class FileSet : public dltest::TempDirTest {
 protected:
  int resolve(const std::string& name, const char* options, const char* suffix = ".tdf",
              bool force = false) {
    return svc.files_names(name.c_str(), options, suffix, force, rest, 0, &st);
  }
  std::string file() const { return svc.filename ? svc.filename : "(null)"; }
  std::string qvl() const { return svc.qvl_filename ? svc.qvl_filename : "(null)"; }

  Service svc;
  dl::Status st{0};
  char rest[257];
};

// ------------------------------------------------------------ FileSpec

TEST(FileSpecText, ParseSplitsWorkbookSpecificationAndConstructRebuildsIt) {
  const char* full = "'/d/[book.xlsx]Sheet 1'!A1:C9";
  char file[256], aux[256], range[256];
  dl::FileSpec::parse(full, file, aux, range);
  EXPECT_STREQ(file, "/d/book.xlsx");
  EXPECT_STREQ(aux, "Sheet 1");
  EXPECT_STREQ(range, "A1:C9");
  char back[256];
  EXPECT_EQ(dl::FileSpec::construct(file, aux, range, back), static_cast<int>(strlen(full)));
  EXPECT_STREQ(back, full);
  EXPECT_EQ(dl::FileSpec::fullsize(file, aux, range), static_cast<int>(strlen(full)));
}

TEST(FileSpecText, PartsOfVariousSpecifications) {
  struct Case {
    const char* full;
    const char* file;
    const char* aux;
    const char* range;
  } cases[] = {
      {"plain/name.csv", "plain/name.csv", "", ""},
      {"[sales]Q1", "sales", "Q1", ""},
      {"book.xlsx!B2:B4", "book.xlsx", "", "B2:B4"},
      {"'[a.xlsx]Q!1'!A1", "a.xlsx", "Q!1", "A1"},  // a quoted "!" stays in the sheet
      {"'[a.xlsx]It''s!1'!A1", "a.xlsx", "Its", "1'!A1"},  // an inner quote ends quoting
  };
  for (const Case& c : cases) {
    char file[256] = "x", aux[256] = "x", range[256] = "x";
    dl::FileSpec::parse(c.full, file, aux, range);
    EXPECT_STREQ(file, c.file) << c.full;
    EXPECT_STREQ(aux, c.aux) << c.full;
    EXPECT_STREQ(range, c.range) << c.full;
  }
  char out[64];
  dl::FileSpec::construct("book.xlsx", "", "A1:B2", out);
  EXPECT_STREQ(out, "book.xlsx!A1:B2");
  dl::FileSpec::construct("plain", nullptr, nullptr, out);
  EXPECT_STREQ(out, "plain");
}

// ------------------------------------------------------ single name, default

TEST_F(FileSet, MissingExtensionIsFoundOnlyWhenThatFileExistsUnlessCreating) {
  dltest::write_file(at("sales.tdf"), "x\n");
  ASSERT_EQ(resolve(at("sales"), ""), 0) << st.what();
  EXPECT_EQ(file(), at("sales.tdf"));
  EXPECT_STREQ(svc.root, at("sales").c_str());
  EXPECT_EQ(qvl(), at("sales.tdf.qvl"));  // one named file: its own index
  ASSERT_EQ(resolve(at("sales"), "CREATE"), 0) << st.what();
  EXPECT_EQ(file(), at("sales"));
  EXPECT_STREQ(rest, "CREATE");
  ASSERT_EQ(resolve(at("other"), ""), 0);  // neither exists: unchanged
  EXPECT_EQ(file(), at("other"));
}

TEST_F(FileSet, NameWithAnotherExtensionStaysAndRootDropsIt) {
  ASSERT_EQ(resolve(at("data.dat"), ""), 0);
  EXPECT_EQ(file(), at("data.dat"));
  EXPECT_STREQ(svc.root, at("data").c_str());
}

TEST_F(FileSet, ListKeepsOrderAndGivesEachFileItsOwnIndex) {
  std::string list = at("a.tdf") + "," + at("b.tdf");
  ASSERT_EQ(resolve(list, ""), 0);
  EXPECT_EQ(svc.num_specs, 2);
  EXPECT_EQ(file(), list);
  EXPECT_EQ(std::string(svc.specs[1].filename), at("b.tdf"));
  EXPECT_EQ(svc.qvl_filename, nullptr);
}

TEST_F(FileSet, WildcardWithSingleQvlNamesIndexAfterRoot) {
  for (const char* n : {"part2.csv", "part1.csv", "other.csv"}) dltest::write_file(at(n), "1\n");
  ASSERT_EQ(resolve(at("part*.csv"), "SINGLE_QVL"), 0) << st.what();
  EXPECT_TRUE(svc.wildcards);
  EXPECT_TRUE(svc.single_qvl);
  ASSERT_EQ(svc.num_specs, 2);
  EXPECT_EQ(std::string(svc.specs[0].filename), at("part1.csv"));
  EXPECT_EQ(std::string(svc.specs[1].filename), at("part2.csv"));
  EXPECT_STREQ(svc.root, at("part_").c_str());
  EXPECT_EQ(qvl(), at("part_.qvl"));
}

TEST_F(FileSet, WildcardMatchingNothingKeepsPatternAndNoEntries) {
  ASSERT_EQ(resolve(at("none*.csv"), ""), 0) << st.what();
  EXPECT_EQ(svc.num_specs, 0);
  EXPECT_EQ(svc.specs, nullptr);
  EXPECT_EQ(file(), at("none*.csv"));
}

TEST_F(FileSet, OptionsPassOnAndConflictsFail) {
  ASSERT_EQ(resolve(at("x"), "NO_QVL FOO=1"), 0);
  EXPECT_TRUE(svc.no_qvl);
  EXPECT_EQ(svc.qvl_filename, nullptr);
  EXPECT_STREQ(rest, "FOO=1");
  EXPECT_EQ(resolve(at("x"), "SINGLE_QVL NO_QVL"), 11104);
  EXPECT_NE(std::string(st.location).find("FileService::files_names"), std::string::npos);
}

// ------------------------------------------------------------ single file

TEST_F(FileSet, ObligatoryExtensionUnderMultifileOff) {
  struct Case {
    const char* name;
    const char* file;
    const char* root;
  } cases[] = {{"x.dat", "x.dat.ost", "x.dat"}, {"x.ost", "x.ost", "x"}, {"x", "x.ost", "x"}};
  for (const Case& c : cases) {
    ASSERT_EQ(resolve(at(c.name), "MULTIFILE=OFF", ".ost", true), 0) << c.name;
    EXPECT_EQ(file(), at(c.file));
    EXPECT_STREQ(svc.root, at(c.root).c_str());
    EXPECT_EQ(qvl(), at(c.file) + ".qvl");
    EXPECT_TRUE(svc.single_qvl);
  }
  ASSERT_EQ(resolve(at("x.dat"), "MULTIFILE=OFF NO_QVL", ".ost", true), 0);
  EXPECT_EQ(svc.qvl_filename, nullptr);
}

TEST_F(FileSet, SuffixWithoutDotIsAppendedUnlessAlreadyThere) {
  ASSERT_EQ(resolve(at("stats"), "MULTIFILE=OFF", "STATS"), 0);
  EXPECT_EQ(file(), at("statsSTATS"));
  EXPECT_STREQ(svc.root, at("stats").c_str());
  ASSERT_EQ(resolve(at("mySTATS"), "MULTIFILE=OFF", "STATS"), 0);
  EXPECT_EQ(file(), at("mySTATS"));
  EXPECT_STREQ(svc.root, at("my").c_str());
}

TEST_F(FileSet, AuxiliaryNamesSplitInBothPaths) {
  const char* spec = "'/d/[book.xlsx]Sheet 1'!A1:C9";
  for (const char* options : {"AUXNAMES", "AUXNAME MULTIFILE=OFF"}) {
    ASSERT_EQ(resolve(spec, options, ".xlsx"), 0) << options << ": " << st.what();
    EXPECT_EQ(file(), "/d/book.xlsx") << options;
    ASSERT_NE(svc.spec.auxname, nullptr);
    EXPECT_STREQ(svc.spec.auxname, "Sheet 1");
    ASSERT_NE(svc.spec.range, nullptr);
    EXPECT_STREQ(svc.spec.range, "A1:C9");
    EXPECT_STREQ(svc.spec.fullname, spec);
  }
}

TEST_F(FileSet, OverlongNamesAreRefusedWithTheirLimit) {
  std::string aux(65, 's');
  std::string spec = "'/d/[book.xlsx]" + aux + "'!A1";
  for (const char* options : {"AUXNAMES", "AUXNAMES MULTIFILE=OFF"}) {
    EXPECT_EQ(resolve(spec, options, ".xlsx"), 10118) << options;
    EXPECT_EQ(st.data[1], 64);
  }
  // A name between 256 and 1023 characters never reaches the 256-byte
  // file-name buffer.
  std::string longname = "/tmp/" + std::string(400, 'n');
  EXPECT_EQ(resolve(longname, "MULTIFILE=OFF", ".ost", true), 10118);
  EXPECT_EQ(st.data[1], 255);
  EXPECT_EQ(svc.spec.filename, nullptr);
  EXPECT_EQ(resolve("/tmp/" + std::string(1100, 'n'), "MULTIFILE=OFF"), 10118);
  EXPECT_EQ(st.data[1], 1023);
  // Room for the suffix is kept.
  std::string edge = at(std::string(255 - at("").size() - 2, 'e'));
  EXPECT_EQ(resolve(edge, "MULTIFILE=OFF", ".ost", true), 10118);
}

TEST_F(FileSet, BracedNamesFromClientsRunNoCommand) {
  std::string evil = "{`touch " + at("ran") + "`}";
  for (const char* options : {"", "MULTIFILE=OFF"}) {
    EXPECT_NE(resolve(evil, options), 0) << options;
    EXPECT_FALSE(fs::exists(at("ran"))) << options;
  }
  int type = 0;
  char* newname = nullptr;
  EXPECT_NE(dl::Ffl::filetype(evil.c_str(), "", &type, &newname, &st), 0);
  EXPECT_FALSE(fs::exists(at("ran")));
  if (newname) dl_mem_free(DL_MEM_DATA_HANDLE, newname);
}

// ------------------------------------------------ remove, rename and size

TEST_F(FileSet, RemoveTakesDataAndIndexFiles) {
  dltest::write_file(at("t.tdf"), "1\n");
  dltest::write_file(at("t.tdf.qvl"), std::string("OFX\0", 4));
  dltest::write_file(at("u.tdf"), "2\n");
  ASSERT_EQ(resolve(at("t.tdf") + "," + at("u.tdf"), ""), 0);
  ASSERT_EQ(svc.files_remove("", 0, &st), 0) << st.what();
  EXPECT_FALSE(fs::exists(at("t.tdf")));
  EXPECT_FALSE(fs::exists(at("t.tdf.qvl")));
  EXPECT_FALSE(fs::exists(at("u.tdf")));
}

TEST_F(FileSet, RemoveStopsAtFirstMissingFile) {
  dltest::write_file(at("b.tdf"), "2\n");
  ASSERT_EQ(resolve(at("a.tdf") + "," + at("b.tdf"), ""), 0);
  EXPECT_EQ(svc.files_remove("SHARED", 0, &st), 10117);
  EXPECT_TRUE(fs::exists(at("b.tdf")));
}

TEST_F(FileSet, RenameMovesIndexWithDataAndRefusesSets) {
  dltest::write_file(at("old.tdf"), "abc\n");
  dltest::write_file(at("old.tdf.qvl"), std::string("OFX\0", 4));
  Service target;
  ASSERT_EQ(resolve(at("old.tdf"), ""), 0);
  ASSERT_EQ(target.files_names(at("new.tdf").c_str(), "", ".tdf", false, nullptr, 0, &st), 0);
  ASSERT_EQ(svc.files_rename(&target, "", 0, &st), 0) << st.what();
  EXPECT_EQ(dltest::read_file(at("new.tdf")), "abc\n");
  EXPECT_TRUE(fs::exists(at("new.tdf.qvl")));
  EXPECT_FALSE(fs::exists(at("old.tdf.qvl")));

  std::string two = at("a.tdf") + "," + at("b.tdf");
  ASSERT_EQ(resolve(two, ""), 0);
  EXPECT_EQ(svc.files_rename(&target, "", 0, &st), 10119);
  EXPECT_EQ(st.info, EINVAL);
  EXPECT_EQ(std::string(st.msgs[0]), two);
}

TEST_F(FileSet, SizeCountsIndexFilesAndToleratesMissingOnes) {
  dltest::write_file(at("s.tdf"), "12345");
  ASSERT_EQ(resolve(at("s.tdf"), ""), 0);
  off64_t size = -1;
  ASSERT_EQ(svc.files_size(&size, "", 0, &st), 0) << st.what();
  EXPECT_EQ(size, 5);
  dltest::write_file(at("s.tdf.qvl"), std::string("OFX\0", 4));
  ASSERT_EQ(svc.files_size(&size, "", 0, &st), 0);
  EXPECT_EQ(size, 9);
  ASSERT_EQ(resolve(at("gone.tdf"), ""), 0);
  EXPECT_EQ(svc.files_size(&size, "", 0, &st), 10117);
  EXPECT_NE(std::string(st.location).find("FileService::files_size"), std::string::npos);
}

// ------------------------------------------------- dl_file_name FLATFILE

TEST_F(FileSet, FileNameOptionFlatfileConvertsOnlyTheFileName) {
  fs::create_directories(at("d"));
  dltest::write_file(at("d/book.xlsx"), "");
  char name[512];
  std::string spec = "'" + dir_ + "/d/../d/[book.xlsx]Q1'!A1:B2";
  std::strcpy(name, spec.c_str());
  ASSERT_EQ(dl_file_name(name, sizeof name, "FLATFILE REALPATH", 0, &st), 0) << st.what();
  EXPECT_EQ(std::string(name), "'" + dir_ + "/d/[book.xlsx]Q1'!A1:B2");
  std::strcpy(name, "plain.csv");
  ASSERT_EQ(dl_file_name(name, sizeof name, "FLATFILE", 0, &st), 0);
  EXPECT_STREQ(name, "plain.csv");
  // The rebuilt specification ("'[b.xlsx]S'!A1", 14 characters) must fit
  // the caller's buffer.
  char small[13];
  std::strcpy(small, "[b.xlsx]S!A1");
  EXPECT_EQ(dl_file_name(small, sizeof small, "FLATFILE", 0, &st), 10118);
  EXPECT_EQ(st.data[0], 14);
}

}  // namespace
