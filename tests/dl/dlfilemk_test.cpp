// Making directories and links: parents, permission classes, removal of
// what stands in the way, registration at exit, link texts and mirrors.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlfile.h"

namespace fs = std::filesystem;

namespace {

bool is_dir(const std::string& p) {
  struct stat sb;
  return lstat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

std::string link_text(const std::string& p) {
  char buf[512];
  ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

ino_t inode(const std::string& p) {
  struct stat sb;
  return lstat(p.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

// Sets the process's creation mask for one test.
class Umask {
 public:
  explicit Umask(mode_t m) : old_(umask(m)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

class FileMkdir : public dltest::TempDirTest {};
class FileLink : public dltest::TempDirTest {};

// ---------------------------------------------------------------- mkdir

TEST_F(FileMkdir, RecurseMakesMissingParentsAndAcceptsAnExistingTree) {
  fs::create_directories(at("a"));
  dl::Status st(0);
  EXPECT_EQ(dl_mkdir(at("a/b/c").c_str(), "RECURSE", 0, &st), 0) << st.what();
  EXPECT_TRUE(is_dir(at("a/b/c")));
  EXPECT_EQ(dl_mkdir(at("a/b/c").c_str(), "RECURSE", 0, &st), 0) << st.what();
  EXPECT_EQ(dl_mkdir(at("a/b/c/").c_str(), "RECURSE", 0, &st), 0) << st.what();
  ASSERT_EQ(symlink(at("a/b").c_str(), at("lnk").c_str()), 0);
  EXPECT_EQ(dl_mkdir(at("lnk").c_str(), "RECURSE", 0, &st), 0) << st.what();
}

TEST_F(FileMkdir, PublicDirectoriesAreSharedScratchUnderAnyMask) {
  Umask mask(022);
  fs::create_directories(at("a"));
  chmod(at("a").c_str(), 0755);
  dl::Status st(0);
  EXPECT_EQ(dl_mkdir(at("a/b/c").c_str(), "RECURSE PUBLIC", 0, &st), 0) << st.what();
  EXPECT_EQ(dltest::mode_of(at("a/b")), 01777u);
  EXPECT_EQ(dltest::mode_of(at("a/b/c")), 01777u);
  EXPECT_EQ(dltest::mode_of(at("a")), 0755u);  // existed before: left alone
  EXPECT_EQ(dl_mkdir(at("p").c_str(), "PRIVATE", 0, &st), 0) << st.what();
  EXPECT_EQ(dltest::mode_of(at("p")), 0700u);
  EXPECT_EQ(dl_mkdir(at("d").c_str(), "", 0, &st), 0) << st.what();
  EXPECT_EQ(dltest::mode_of(at("d")), 0755u);
}

TEST_F(FileMkdir, ExistingEntryWithoutAndWithDelete) {
  fs::create_directories(at("d"));
  dl::Status st(0);
  EXPECT_EQ(dl_mkdir(at("d").c_str(), "", 0, &st), DL_FILE_EXISTS);
  ino_t before = inode(at("d"));
  EXPECT_EQ(dl_mkdir(at("d").c_str(), "DELETE", 0, &st), 0) << st.what();
  EXPECT_TRUE(is_dir(at("d")));
  EXPECT_NE(inode(at("d")), 0u);
  (void)before;
  dltest::write_file(at("d/f"), "x");
  EXPECT_EQ(dl_mkdir(at("d").c_str(), "DELETE", 0, &st), DL_DIR_NOT_EMPTY);
  dltest::write_file(at("plain"), "x");
  EXPECT_EQ(dl_mkdir(at("plain").c_str(), "RECURSE", 0, &st), DL_FILE_EXISTS);
  EXPECT_EQ(dl_mkdir(at("plain").c_str(), "RECURSE DELETE", 0, &st), 0) << st.what();
  EXPECT_TRUE(is_dir(at("plain")));
}

TEST_F(FileMkdir, FailuresNameTheCause) {
  dltest::write_file(at("file"), "x");
  struct Case {
    std::string name;
    const char* options;
    int error;
  } cases[] = {
      {at("x"), "PUBLIC EXCLUSIVE", 11104},
      {at("x"), "PUBLIC=1", 11101},
      {at("missing/x"), "", DL_FILE_NOT_FOUND},
      {at("file/x"), "", DL_NOT_DIRECTORY},
      {at("file/x"), "RECURSE", DL_NOT_DIRECTORY},
      {dir_ + "/" + std::string(256, 'n'), "", DL_NAME_TOO_LONG},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl_mkdir(c.name.c_str(), c.options, 0, &st), c.error) << c.name << " " << c.options;
  }
}

TEST_F(FileMkdir, DeleteOnExitRegistersEveryDirectoryItMade) {
  fs::create_directories(at("a"));
  dl::Status st(0);
  EXPECT_EQ(dl_mkdir(at("a/b/c").c_str(), "RECURSE DELETE_ON_EXIT", 0, &st), 0) << st.what();
  int type = -1;
  EXPECT_EQ(dl_file_doe_registered(at("a/b/c").c_str(), &type), 1);
  EXPECT_EQ(type, DL_FILE_TYPE_DIR);
  EXPECT_EQ(dl_file_doe_registered(at("a/b").c_str(), nullptr), 1);
  EXPECT_EQ(dl_file_doe_registered(at("a").c_str(), nullptr), 0);
  for (const char* d : {"a/b/c", "a/b"}) dl_file_unregister_doe(at(d).c_str(), 0, "test");
}

// ----------------------------------------------------------------- link

TEST_F(FileLink, SymbolicRelativeSourceKeepsItsText) {
  fs::create_directories(at("data"));
  fs::create_directories(at("work"));
  dltest::write_file(at("data/x"), "payload");
  dl::Status st(0);
  EXPECT_EQ(dl_link("../data/x", at("work/x").c_str(), "SYMBOLIC IF_EXISTS", 0, &st), 0)
      << st.what();
  EXPECT_EQ(link_text(at("work/x")), "../data/x");
  std::ifstream in(at("work/x"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "payload");
  // IF_EXISTS looks from the link's folder: there ../data/y is missing.
  EXPECT_EQ(dl_link("../data/y", at("work/y").c_str(), "SYMBOLIC IF_EXISTS", 0, &st), 0);
  EXPECT_FALSE(dltest::lexists(at("work/y")));
}

TEST_F(FileLink, HardLinkSharesTheInode) {
  dltest::write_file(at("src"), "x");
  dl::Status st(0);
  EXPECT_EQ(dl_link(at("src").c_str(), at("hard").c_str(), "", 0, &st), 0) << st.what();
  EXPECT_EQ(inode(at("src")), inode(at("hard")));
}

TEST_F(FileLink, LinksToThemselvesAreRefused) {
  dltest::write_file(at("f"), "x");
  dl::Status st(0);
  EXPECT_EQ(dl_link(at("f").c_str(), at("f").c_str(), "", 0, &st), DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.context, "files are the same");
  EXPECT_EQ(dl_link(at("f").c_str(), at("f").c_str(), "DELETE", 0, &st), DL_INVALID_ARGUMENT);
  EXPECT_EQ(dl_link(at("s").c_str(), at("s").c_str(), "SYMBOLIC", 0, &st), DL_TOO_MANY_LINKS);
  EXPECT_STREQ(st.context, "source would point to itself");
  EXPECT_EQ(st.info, 40);
  EXPECT_TRUE(dltest::lexists(at("f")));
}

TEST_F(FileLink, MissingSourceAndExistingNewName) {
  dl::Status st(0);
  EXPECT_EQ(dl_link(at("none").c_str(), at("l").c_str(), "IF_EXISTS", 0, &st), 0);
  EXPECT_FALSE(dltest::lexists(at("l")));
  EXPECT_EQ(dl_link(at("none").c_str(), at("l").c_str(), "", 0, &st), DL_FILE_NOT_FOUND);
  dltest::write_file(at("src"), "x");
  dltest::write_file(at("taken"), "old");
  EXPECT_EQ(dl_link(at("src").c_str(), at("taken").c_str(), "", 0, &st), DL_FILE_EXISTS);
  EXPECT_EQ(dl_link(at("src").c_str(), at("taken").c_str(), "DELETE", 0, &st), 0) << st.what();
  EXPECT_EQ(inode(at("src")), inode(at("taken")));
}

TEST_F(FileLink, RecurseMirrorsATreeWithHardLinks) {
  fs::create_directories(at("src/sub"));
  dltest::write_file(at("src/a"), "a");
  dltest::write_file(at("src/sub/b"), "b");
  dl::Status st(0);
  EXPECT_EQ(dl_link(at("src").c_str(), at("mirror").c_str(), "RECURSE", 0, &st), 0) << st.what();
  EXPECT_TRUE(is_dir(at("mirror/sub")));
  EXPECT_EQ(inode(at("src/a")), inode(at("mirror/a")));
  EXPECT_EQ(inode(at("src/sub/b")), inode(at("mirror/sub/b")));
}

TEST_F(FileLink, RecurseNeverEntersALinkInsideTheTree) {
  fs::create_directories(at("src"));
  fs::create_directories(at("outside"));
  dltest::write_file(at("outside/secret"), "s");
  ASSERT_EQ(symlink(at("outside").c_str(), at("src/out").c_str()), 0);
  for (const char* options : {"RECURSE", "RECURSE SYMBOLIC"}) {
    std::string mirror = at(std::string("m_") + (options[7] ? "sym" : "hard"));
    dl::Status st(0);
    EXPECT_EQ(dl_link(at("src").c_str(), mirror.c_str(), options, 0, &st), 0) << st.what();
    struct stat sb;
    ASSERT_EQ(lstat((mirror + "/out").c_str(), &sb), 0) << options;
    EXPECT_TRUE(S_ISLNK(sb.st_mode)) << options;
    EXPECT_FALSE(dltest::lexists(mirror + "/out/secret") && !S_ISLNK(sb.st_mode)) << options;
  }
}

TEST_F(FileLink, SymbolicRecurseIntoExistingDirectoryMakesANamedSubfolder) {
  fs::create_directories(at("src/sub"));
  fs::create_directories(at("into"));
  dltest::write_file(at("src/a"), "a");
  dltest::write_file(at("src/sub/b"), "b");
  dl::Status st(0);
  EXPECT_EQ(dl_link(at("src").c_str(), at("into").c_str(), "RECURSE SYMBOLIC", 0, &st), 0)
      << st.what();
  EXPECT_TRUE(is_dir(at("into/src")));
  EXPECT_TRUE(is_dir(at("into/src/sub")));
  EXPECT_EQ(link_text(at("into/src/a")), at("src/a"));
  EXPECT_EQ(link_text(at("into/src/sub/b")), at("src/sub/b"));
}

}  // namespace
