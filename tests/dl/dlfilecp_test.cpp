// Copying files and trees and renaming, within and across file systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlerror.h"
#include "dlfile.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string link_text(const std::string& p) {
  char buf[512];
  ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Bytes that differ from block to block, so that a misplaced block shows.
std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  return s;
}

class FileCopy : public dltest::TempDirTest {};
class FileRename : public dltest::TempDirTest {};

// ---------------------------------------------------------------- copy

TEST_F(FileCopy, CopiesALargeFileExactly) {
  std::string data = pattern_bytes(3 * 1024 * 1024 + 17);
  dltest::write_file(at("src"), data);
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "", 0, &st), 0) << st.what();
  EXPECT_EQ(read_all(at("dst")), data);
}

TEST_F(FileCopy, EmptySourceGivesEmptyDestination) {
  dltest::write_file(at("empty"), "");
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("empty").c_str(), at("dst").c_str(), "", 0, &st), 0) << st.what();
  EXPECT_TRUE(dltest::lexists(at("dst")));
  EXPECT_EQ(read_all(at("dst")), "");
}

TEST_F(FileCopy, ExistingDestinationByOption) {
  dltest::write_file(at("src"), "new bytes");
  dltest::write_file(at("dst"), "old");
  chmod(at("dst").c_str(), 0604);
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "", 0, &st), DL_FILE_EXISTS);
  EXPECT_EQ(read_all(at("dst")), "old");
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "TRUNCATE", 0, &st), 0)
      << st.what();
  EXPECT_EQ(read_all(at("dst")), "new bytes");
  EXPECT_EQ(dltest::mode_of(at("dst")), 0604u);
  // An appending destination cannot take a kernel transfer: the block
  // fallback copies it.
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "APPEND", 0, &st), 0) << st.what();
  EXPECT_EQ(read_all(at("dst")), "new bytesnew bytes");
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "DELETE", 0, &st), 0) << st.what();
  EXPECT_EQ(read_all(at("dst")), "new bytes");
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "DELETE APPEND", 0, &st), 11104);
}

TEST_F(FileCopy, LargeAppendGoesThroughTheBlockFallback) {
  std::string data = pattern_bytes(200000);
  dltest::write_file(at("src"), data);
  dltest::write_file(at("dst"), "head");
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "APPEND", 0, &st), 0) << st.what();
  EXPECT_EQ(read_all(at("dst")), "head" + data);
}

// System files report a size larger than what they hold: the copy meets
// the end early, as with a source shortened while it is copied, and must
// stop there with an input/output failure instead of asking again forever.
TEST_F(FileCopy, SourceEndingBeforeItsSizeStopsWithIoFailure) {
  const char* src = "/sys/devices/system/cpu/online";
  struct stat sb;
  if (stat(src, &sb) != 0 || sb.st_size <= static_cast<off_t>(read_all(src).size()))
    GTEST_SKIP() << "no file that holds less than its size";
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(src, at("dst").c_str(), "", 0, &st), dl_error_no(EIO));
  EXPECT_EQ(st.info, EIO);
  EXPECT_STREQ(st.msgs[0], src);
  EXPECT_EQ(read_all(at("dst")), read_all(src));  // what was moved stays
}

TEST_F(FileCopy, SameFileIsRefusedAlsoThroughAHardLink) {
  dltest::write_file(at("f"), "x");
  ASSERT_EQ(link(at("f").c_str(), at("g").c_str()), 0);
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("f").c_str(), at("f").c_str(), "", 0, &st), DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.context, "files are the same");
  EXPECT_EQ(dl_copy_file(at("f").c_str(), at("g").c_str(), "", 0, &st), DL_INVALID_ARGUMENT);
  EXPECT_EQ(dl_copy_file(at("f").c_str(), at("f").c_str(), "DELETE", 0, &st), DL_INVALID_ARGUMENT);
  EXPECT_EQ(read_all(at("f")), "x");
}

TEST_F(FileCopy, SymbolicCopiesLinkTextEvenDangling) {
  ASSERT_EQ(symlink("../elsewhere/none", at("ln").c_str()), 0);
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("ln").c_str(), at("copy").c_str(), "SYMBOLIC", 0, &st), 0)
      << st.what();
  EXPECT_EQ(link_text(at("copy")), "../elsewhere/none");
}

TEST_F(FileCopy, MissingSourceWithIfExistsDoesNothing) {
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("none").c_str(), at("dst").c_str(), "IF_EXISTS", 0, &st), 0);
  EXPECT_FALSE(dltest::lexists(at("dst")));
  EXPECT_EQ(dl_copy_file(at("none").c_str(), at("dst").c_str(), "", 0, &st), DL_FILE_NOT_FOUND);
  EXPECT_FALSE(dltest::lexists(at("dst")));
}

TEST_F(FileCopy, RecurseCopiesATreeThatDiffFindsEqual) {
  fs::create_directories(at("src/sub/deep"));
  fs::create_directories(at("src/empty"));
  dltest::write_file(at("src/a"), pattern_bytes(70000));
  dltest::write_file(at("src/sub/b"), "bee");
  dltest::write_file(at("src/sub/deep/c"), "");
  ASSERT_EQ(symlink("../a", at("src/sub/to_a").c_str()), 0);
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "RECURSE", 0, &st), 0)
      << st.what();
  std::string cmd = "diff -r '" + at("src") + "' '" + at("dst") + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(at("dst/empty")));
  EXPECT_EQ(link_text(at("dst/sub/to_a")), "../a");  // a link inside is copied as a link
  // Again onto the existing tree: the files exist now.
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "RECURSE", 0, &st),
            DL_FILE_EXISTS);
  EXPECT_EQ(dl_copy_file(at("src").c_str(), at("dst").c_str(), "RECURSE DELETE", 0, &st), 0)
      << st.what();
}

TEST_F(FileCopy, EmptyDirectoryGivesEmptyDirectory) {
  fs::create_directories(at("e"));
  dl::Status st(0);
  EXPECT_EQ(dl_copy_file(at("e").c_str(), at("f").c_str(), "RECURSE", 0, &st), 0) << st.what();
  EXPECT_TRUE(fs::is_directory(at("f")));
  EXPECT_TRUE(fs::is_empty(at("f")));
}

// -------------------------------------------------------------- rename

TEST_F(FileRename, ExistingNewNameByOption) {
  dltest::write_file(at("old"), "moved");
  dltest::write_file(at("new"), "replaced");
  chmod(at("new").c_str(), 0640);
  struct timeval past[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimes(at("old").c_str(), past), 0);
  dl::Status st(0);
  EXPECT_EQ(dl_rename(at("old").c_str(), at("new").c_str(), "", 0, &st), DL_FILE_EXISTS);
  EXPECT_EQ(dl_rename(at("old").c_str(), at("new").c_str(), "REPLACE", 0, &st), 0) << st.what();
  EXPECT_FALSE(dltest::lexists(at("old")));
  EXPECT_EQ(read_all(at("new")), "moved");
  EXPECT_EQ(dltest::mode_of(at("new")), 0640u);
  struct stat sb;
  ASSERT_EQ(stat(at("new").c_str(), &sb), 0);
  EXPECT_GT(sb.st_mtime, 1000000);
  dltest::write_file(at("other"), "o");
  EXPECT_EQ(dl_rename(at("other").c_str(), at("new").c_str(), "DELETE", 0, &st), 0) << st.what();
  EXPECT_EQ(read_all(at("new")), "o");
}

TEST_F(FileRename, DirectoriesCannotBeReplaced) {
  fs::create_directories(at("d"));
  dltest::write_file(at("f"), "x");
  dl::Status st(0);
  EXPECT_EQ(dl_rename(at("d").c_str(), at("f").c_str(), "REPLACE", 0, &st), DL_IS_DIRECTORY);
  EXPECT_STREQ(st.context, "cannot REPLACE directories");
  EXPECT_EQ(dl_rename(at("f").c_str(), at("d").c_str(), "REPLACE", 0, &st), DL_IS_DIRECTORY);
  EXPECT_TRUE(dltest::lexists(at("d")));
  EXPECT_TRUE(dltest::lexists(at("f")));
}

TEST_F(FileRename, ExclusiveRefusedWhileAHandleHoldsEitherFile) {
  dltest::write_file(at("a"), "a");
  dltest::write_file(at("b"), "b");
  dl::Status st(0);
  for (const char* held : {"a", "b"}) {
    int h = dl_open(at(held).c_str(), O_RDONLY, "SHARED", 0, &st);
    ASSERT_GT(h, 0) << st.what();
    EXPECT_EQ(dl_rename(at("a").c_str(), at("b").c_str(), "EXCLUSIVE DELETE", 0, &st),
              DL_ACCESS_DENIED)
        << held;
    ASSERT_EQ(dl_close(h, 0, &st), 0);
  }
  EXPECT_EQ(dl_rename(at("a").c_str(), at("b").c_str(), "EXCLUSIVE DELETE", 0, &st), 0)
      << st.what();
  EXPECT_EQ(read_all(at("b")), "a");
}

TEST_F(FileRename, DeleteOnExitListFollowsTheName) {
  dltest::write_file(at("a"), "a");
  dl::Status st(0);
  ASSERT_EQ(dl_file_delete_on_exit(at("a").c_str(), "", 0, &st), 0);
  EXPECT_EQ(dl_rename(at("a").c_str(), at("b").c_str(), "", 0, &st), 0) << st.what();
  EXPECT_EQ(dl_file_doe_registered(at("a").c_str(), nullptr), 0);
  EXPECT_EQ(dl_file_doe_registered(at("b").c_str(), nullptr), 0);
  EXPECT_EQ(dl_rename(at("b").c_str(), at("c").c_str(), "DELETE_ON_EXIT", 0, &st), 0);
  EXPECT_EQ(dl_file_doe_registered(at("c").c_str(), nullptr), 1);
  dl_file_unregister_doe(at("c").c_str(), 0, "test");
  EXPECT_EQ(dl_rename(at("none").c_str(), at("x").c_str(), "IF_EXISTS", 0, &st), 0);
  EXPECT_EQ(dl_rename(at("none").c_str(), at("x").c_str(), "", 0, &st), DL_FILE_NOT_FOUND);
}

// A folder on another file system than the test folder, or empty.
std::string other_device(const std::string& here) {
  struct stat a;
  if (stat(here.c_str(), &a) != 0) return "";
  for (const char* cand : {"/dev/shm", "/tmp", "/work", "/var/tmp", "/run"}) {
    struct stat b;
    if (stat(cand, &b) == 0 && S_ISDIR(b.st_mode) && b.st_dev != a.st_dev &&
        access(cand, W_OK) == 0)
      return cand;
  }
  return "";
}

TEST_F(FileRename, AcrossFileSystemsMovesByCopying) {
  std::string other = other_device(dir_);
  if (other.empty()) GTEST_SKIP() << "only one file system is writable here";
  std::string far = other + "/vqtest_mv_" + std::to_string(getpid());
  fs::create_directories(far);
  std::string data = pattern_bytes(100000);
  dltest::write_file(at("src"), data);
  dl::Status st(0);
  EXPECT_EQ(dl_rename(at("src").c_str(), (far + "/moved").c_str(), "", 0, &st), 0) << st.what();
  EXPECT_FALSE(dltest::lexists(at("src")));
  EXPECT_EQ(read_all(far + "/moved"), data);
  fs::create_directories(at("dir"));
  EXPECT_EQ(dl_rename(at("dir").c_str(), (far + "/dir").c_str(), "", 0, &st), DL_CROSS_DEVICE);
  EXPECT_TRUE(fs::is_directory(at("dir")));
  EXPECT_FALSE(dltest::lexists(far + "/dir"));
  std::error_code ec;
  fs::remove_all(far, ec);
}

}  // namespace
