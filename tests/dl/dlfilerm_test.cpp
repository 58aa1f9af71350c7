// Removing files, directories and file sets, the delete-on-exit list and the
// clean-up at exit. Exit behaviour runs in children: forked ones for normal
// exit and direct clean-up calls, a fresh copy of this program (with its own
// signal thread) for a terminating signal.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dlsignal.h"

namespace fs = std::filesystem;

namespace {

// A small tree: top/f1, top/sub/f2, top/sub/deep/f3, top/empty/.
void make_tree(const std::string& top) {
  fs::create_directories(top + "/sub/deep");
  fs::create_directories(top + "/empty");
  dltest::write_file(top + "/f1", "one");
  dltest::write_file(top + "/sub/f2", "two");
  dltest::write_file(top + "/sub/deep/f3", "three");
}

class FileRemove : public dltest::TempDirTest {};

// ------------------------------------------------------------- dl_remove

TEST_F(FileRemove, MissingNameFailsWithoutIfExistsAndLeavesTheList) {
  std::string name = at("gone");
  dltest::write_file(name, "x");
  dl::Status st(0);
  ASSERT_EQ(dl_file_delete_on_exit(name.c_str(), "", 0, &st), 0) << st.what();
  ASSERT_EQ(unlink(name.c_str()), 0);
  EXPECT_EQ(dl_file_doe_registered(name.c_str(), nullptr), 1);
  EXPECT_EQ(dl_remove(name.c_str(), "", 0, &st), DL_FILE_NOT_FOUND);
  EXPECT_STREQ(st.msgs[0], name.c_str());
  EXPECT_EQ(dl_file_doe_registered(name.c_str(), nullptr), 0);

  ASSERT_EQ(dl_file_delete_on_exit(name.c_str(), "", 0, &st), 0);
  EXPECT_EQ(dl_remove(name.c_str(), "IF_EXISTS", 0, &st), 0) << st.what();
  EXPECT_EQ(dl_file_doe_registered(name.c_str(), nullptr), 0);
}

TEST_F(FileRemove, RemovesAFileByARelativeName) {
  dltest::write_file(at("f"), "x");
  std::string cwd = fs::current_path().string();
  fs::current_path(dir_);
  dl::Status st(0);
  EXPECT_EQ(dl_remove("./sub/../f", "", 0, &st), 0) << st.what();
  fs::current_path(cwd);
  EXPECT_FALSE(dltest::lexists(at("f")));
}

TEST_F(FileRemove, BadOptionListsAreRejected) {
  dltest::write_file(at("f"), "x");
  struct Case {
    const char* options;
    int error;
  } cases[] = {
      {"HARDPATH REALPATH", 11104}, {"EXCLUSIVE SHARED", 11104}, {"IF_EXISTS=1", 11101},
      {"RECURSE", 11102},           {"if_exists", 0},
  };
  for (const Case& c : cases) {
    dltest::write_file(at("f"), "x");
    dl::Status st(0);
    EXPECT_EQ(dl_remove(at("f").c_str(), c.options, 0, &st), c.error) << c.options;
    EXPECT_EQ(dltest::lexists(at("f")), c.error != 0) << c.options;
  }
}

TEST_F(FileRemove, NameLengthLimitIs255) {
  std::string ok = dir_ + "/";
  ok += std::string(255 - ok.size(), 'a');
  ASSERT_EQ(ok.size(), 255u);
  dl::Status st(0);
  // 255 passes the check (and then fails because the component is too long
  // for the file system or the file is missing, not with the limit).
  EXPECT_NE(dl_remove(ok.c_str(), "IF_EXISTS", 0, &st), DL_NAME_TOO_LONG);
  std::string bad = ok + "a";
  EXPECT_EQ(dl_remove(bad.c_str(), "", 0, &st), DL_NAME_TOO_LONG);
  EXPECT_EQ(st.data[0], 256);
  EXPECT_EQ(st.data[1], 255);
}

TEST_F(FileRemove, ReadOnlyFileIsMadeWritableFirst) {
  dltest::write_file(at("ro"), "x");
  chmod(at("ro").c_str(), 0444);
  dl::Status st(0);
  EXPECT_EQ(dl_remove(at("ro").c_str(), "READ_ONLY", 0, &st), 0) << st.what();
  EXPECT_FALSE(dltest::lexists(at("ro")));
}

TEST_F(FileRemove, LinkIsRemovedAsALinkLeavingTargetAndItsMode) {
  dltest::write_file(at("target"), "x");
  chmod(at("target").c_str(), 0444);
  for (const char* options : {"READ_ONLY", "EXCLUSIVE", ""}) {
    ASSERT_EQ(symlink(at("target").c_str(), at("ln").c_str()), 0);
    dl::Status st(0);
    EXPECT_EQ(dl_remove(at("ln").c_str(), options, 0, &st), 0) << options << st.what();
    EXPECT_FALSE(dltest::lexists(at("ln"))) << options;
    EXPECT_TRUE(dltest::lexists(at("target"))) << options;
    EXPECT_EQ(dltest::mode_of(at("target")), 0444u) << options;
  }
}

TEST_F(FileRemove, DanglingLinkWithIfExistsIsRemoved) {
  ASSERT_EQ(symlink(at("nowhere").c_str(), at("dangling").c_str()), 0);
  dl::Status st(0);
  EXPECT_EQ(dl_remove(at("dangling").c_str(), "IF_EXISTS", 0, &st), 0) << st.what();
  EXPECT_FALSE(dltest::lexists(at("dangling")));
}

TEST_F(FileRemove, ExclusiveRemovalRefusedWhileAHandleHoldsTheFile) {
  dltest::write_file(at("held"), "x");
  for (const char* access : {"SHARED", "EXCLUSIVE"}) {
    dl::Status st(0);
    int h = dl_open(at("held").c_str(), O_RDONLY, access, 0, &st);
    ASSERT_GT(h, 0) << st.what();
    EXPECT_EQ(dl_remove(at("held").c_str(), "EXCLUSIVE", 0, &st), DL_ACCESS_DENIED) << access;
    EXPECT_TRUE(dltest::lexists(at("held")));
    ASSERT_EQ(dl_close(h, 0, &st), 0);
  }
  dl::Status st(0);
  EXPECT_EQ(dl_remove(at("held").c_str(), "EXCLUSIVE", 0, &st), 0) << st.what();
  EXPECT_FALSE(dltest::lexists(at("held")));
}

// -------------------------------------------------------------- dl_rmdir

TEST_F(FileRemove, RmdirOfNonEmptyDirectoryFailsAndRecurseRemovesAll) {
  make_tree(at("top"));
  dl::Status st(0);
  EXPECT_EQ(dl_rmdir(at("top").c_str(), "", 0, &st), DL_DIR_NOT_EMPTY);
  EXPECT_TRUE(dltest::lexists(at("top/f1")));
  EXPECT_EQ(dl_rmdir(at("top").c_str(), "RECURSE", 0, &st), 0) << st.what();
  EXPECT_FALSE(dltest::lexists(at("top")));
  EXPECT_EQ(dl_rmdir(at("top").c_str(), "", 0, &st), DL_FILE_NOT_FOUND);
  EXPECT_EQ(dl_rmdir(at("top").c_str(), "IF_EXISTS", 0, &st), 0);
  EXPECT_EQ(dl_rmdir(at("top").c_str(), "RECURSE STOP_ON_ERROR", 0, &st), 11102);
}

TEST_F(FileRemove, RecursiveRemovalNeverGoesThroughALinkInsideTheTree) {
  make_tree(at("top"));
  fs::create_directories(at("outside/keep"));
  dltest::write_file(at("outside/keep/file"), "mine");
  ASSERT_EQ(symlink(at("outside").c_str(), at("top/sub/to_outside").c_str()), 0);
  ASSERT_EQ(symlink(at("outside/keep/file").c_str(), at("top/to_file").c_str()), 0);
  dl::Status st(0);
  for (const char* options : {"RECURSE", "RECURSE HARDPATH"}) {
    make_tree(at("top"));
    if (!dltest::lexists(at("top/sub/to_outside")))
      ASSERT_EQ(symlink(at("outside").c_str(), at("top/sub/to_outside").c_str()), 0);
    EXPECT_EQ(dl_rmdir(at("top").c_str(), options, 0, &st), 0) << options << st.what();
    EXPECT_FALSE(dltest::lexists(at("top"))) << options;
    EXPECT_TRUE(dltest::lexists(at("outside/keep/file"))) << options;
  }
}

TEST_F(FileRemove, RmdirTakesTheDirectoryOffTheList) {
  fs::create_directories(at("d"));
  dl::Status st(0);
  ASSERT_EQ(dl_file_delete_on_exit(at("d").c_str(), "DIR", 0, &st), 0) << st.what();
  EXPECT_EQ(dl_rmdir(at("d").c_str(), "", 0, &st), 0) << st.what();
  EXPECT_EQ(dl_file_doe_registered(at("d").c_str(), nullptr), 0);
}

// ---------------------------------------------------- dl_remove_fileset

TEST_F(FileRemove, FilesetDirectoryWithoutRecurseIsRefused) {
  make_tree(at("top"));
  dl::Status st(0);
  int n = -1;
  EXPECT_EQ(dl_remove_fileset(at("top").c_str(), "", &n, 0, &st), DL_IS_DIRECTORY);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(dltest::lexists(at("top/f1")));
  EXPECT_EQ(dl_remove_fileset(at("top").c_str(), "RECURSE", &n, 0, &st), 0) << st.what();
  EXPECT_EQ(n, 7);  // three files, three directories below, the top
  EXPECT_FALSE(dltest::lexists(at("top")));
}

TEST_F(FileRemove, FilesetGoesOnAfterAMissingMemberUnlessStopOnError) {
  std::string set = at("missing") + " " + at("b");
  dltest::write_file(at("b"), "x");
  dl::Status st(0);
  int n = -1;
  EXPECT_EQ(dl_remove_fileset(set.c_str(), "STOP_ON_ERROR", &n, 0, &st), DL_FILE_NOT_FOUND);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(dltest::lexists(at("b")));
  EXPECT_EQ(dl_remove_fileset(set.c_str(), "", &n, 0, &st), DL_FILE_NOT_FOUND);
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(dltest::lexists(at("b")));
  dltest::write_file(at("b"), "x");
  EXPECT_EQ(dl_remove_fileset(set.c_str(), "IF_EXISTS", &n, 0, &st), 0) << st.what();
  EXPECT_EQ(n, 1);
}

TEST_F(FileRemove, FilesetPatternsAndQuotedNamesWithBlanks) {
  for (const char* f : {"a.tmp", "b.tmp", "c.keep", "with blank.tmp"})
    dltest::write_file(at(f), "x");
  std::string set = "\"" + at("with blank.tmp") + "\" " + at("*.tmp");
  dl::Status st(0);
  int n = -1;
  EXPECT_EQ(dl_remove_fileset(set.c_str(), "IF_EXISTS", &n, 0, &st), 0) << st.what();
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(dltest::lexists(at("c.keep")));
  EXPECT_FALSE(dltest::lexists(at("a.tmp")));
  EXPECT_FALSE(dltest::lexists(at("with blank.tmp")));
}

TEST_F(FileRemove, FilesetBadOptionIsReportedAsItsOwn) {
  dl::Status st(0);
  int n = -1;
  EXPECT_EQ(dl_remove_fileset(at("x").c_str(), "RECURSE=1", &n, 0, &st), 11101);
  EXPECT_NE(std::string(st.location).find("dl_remove_fileset"), std::string::npos);
}

// ------------------------------------------------------ delete on exit

TEST_F(FileRemove, RegisteringTwiceKeepsOneEntryAndItsType) {
  std::string name = at("twice");
  dl::Status st(0);
  ASSERT_EQ(dl_file_delete_on_exit(name.c_str(), "", 0, &st), 0) << st.what();
  ASSERT_EQ(dl_file_delete_on_exit(name.c_str(), "DIRECTORY", 0, &st), 0) << st.what();
  int type = -1;
  EXPECT_EQ(dl_file_doe_registered(name.c_str(), &type), 1);
  EXPECT_EQ(type, DL_FILE_TYPE_FILE);
  dl_file_unregister_doe(name.c_str(), 0, "test");
  EXPECT_EQ(dl_file_doe_registered(name.c_str(), nullptr), 0);
  dl_file_unregister_doe(name.c_str(), 0, "test");  // not registered: no error
}

TEST_F(FileRemove, DirectoryAbbreviationIsExactlyThreeLetters) {
  dl::Status st(0);
  EXPECT_EQ(dl_file_delete_on_exit(at("d3").c_str(), "DIR", 0, &st), 0) << st.what();
  int type = -1;
  EXPECT_EQ(dl_file_doe_registered(at("d3").c_str(), &type), 1);
  EXPECT_EQ(type, DL_FILE_TYPE_DIR);
  EXPECT_EQ(dl_file_delete_on_exit(at("d4").c_str(), "DIRE", 0, &st), 11102);
  EXPECT_EQ(dl_file_doe_registered(at("d4").c_str(), nullptr), 0);
  dl_file_unregister_doe(at("d3").c_str(), 0, "test");
}

TEST_F(FileRemove, ListGrowsPastItsFirst512SlotsKeepingEntries) {
  dltest::in_child([&] {
    dl::Status st(0);
    std::vector<std::string> names;
    for (int i = 0; i < 513; ++i) {
      names.push_back(at("n" + std::to_string(i)));
      ASSERT_EQ(dl_file_delete_on_exit(names.back().c_str(), "", 0, &st), 0) << st.what();
    }
    EXPECT_GE(dl_file_doe_slots(), 1024);
    EXPECT_EQ(dl_file_doe_slots() % 512, 0);
    for (const auto& n : names) EXPECT_EQ(dl_file_doe_registered(n.c_str(), nullptr), 1) << n;
  });
}

TEST_F(FileRemove, RegistrationWhileTerminatingRegistersNothing) {
  dltest::in_child([&] {
    dl_signal_exit();
    dl::Status st(0);
    EXPECT_EQ(dl_file_delete_on_exit(at("late").c_str(), "", 0, &st), 0);
    EXPECT_EQ(dl_file_doe_registered(at("late").c_str(), nullptr), 0);
  });
}

// ------------------------------------------------------ clean-up at exit

TEST_F(FileRemove, NormalExitRemovesRegisteredFileAndDirectory) {
  fs::create_directories(at("doe_dir"));
  dltest::in_child(
      [&] {
        dl::Status st(0);
        int h = dl_open(at("doe_dir/f").c_str(), O_CREAT | O_WRONLY, "DELETE_ON_EXIT", 0, &st);
        ASSERT_GT(h, 0) << st.what();
        ASSERT_EQ(dl_write(h, "abc", 3, 0, &st), 3);
        ASSERT_EQ(dl_file_delete_on_exit(at("doe_dir").c_str(), "DIRECTORY", 0, &st), 0);
        ASSERT_EQ(dl_mkdir(at("made").c_str(), "DELETE_ON_EXIT", 0, &st), 0) << st.what();
      },
      true);
  EXPECT_FALSE(dltest::lexists(at("doe_dir/f")));
  EXPECT_FALSE(dltest::lexists(at("doe_dir")));
  EXPECT_FALSE(dltest::lexists(at("made")));
}

TEST_F(FileRemove, SafeCleanupClosesHandlesAndDropsTheList) {
  dltest::in_child([&] {
    dl::Status st(0);
    int h[3];
    for (int i = 0; i < 3; ++i) {
      h[i] = dl_open(at("h" + std::to_string(i)).c_str(), O_CREAT | O_RDWR, "", 0, &st);
      ASSERT_GT(h[i], 0) << st.what();
    }
    dltest::write_file(at("gone"), "x");
    ASSERT_EQ(dl_file_delete_on_exit(at("gone").c_str(), "", 0, &st), 0);
    dl_file_cleanup(0);
    dl_file_t* f = nullptr;
    for (int i = 0; i < 3; ++i) EXPECT_NE(dl_file_get_handle(h[i], &f, "test", &st), 0);
    EXPECT_FALSE(dltest::lexists(at("gone")));
    EXPECT_EQ(dl_file_doe_slots(), 0);
  });
}

TEST_F(FileRemove, CleanupInsideASignalHandlerRemovesWithSystemCallsOnly) {
  dltest::in_child([&] {
    dl::Status st(0);
    fs::create_directories(at("d"));
    dltest::write_file(at("d/f"), "x");
    int h = dl_open(at("d/f").c_str(), O_RDONLY, "", 0, &st);
    ASSERT_GT(h, 0) << st.what();
    ASSERT_EQ(dl_file_delete_on_exit(at("d/f").c_str(), "", 0, &st), 0);
    ASSERT_EQ(dl_file_delete_on_exit(at("d").c_str(), "DIR", 0, &st), 0);
    int slots = dl_file_doe_slots();
    // A core signal seen outside the signal thread is the unsafe case.
    ASSERT_FALSE(dl_signal_safe(SIGSEGV));
    dl_file_cleanup(SIGSEGV);
    EXPECT_FALSE(dltest::lexists(at("d/f")));
    EXPECT_FALSE(dltest::lexists(at("d")));
    EXPECT_EQ(dl_file_doe_slots(), slots);  // tables stay in an unsafe run
    EXPECT_EQ(dl_file_doe_registered(at("d/f").c_str(), nullptr), 0);
    dl_file_t* f = nullptr;
    EXPECT_EQ(dl_file_get_handle(h, &f, "test", &st), 0);  // handle stays taken
  });
}

TEST(FileSafeClose, ClosesMembersAndHonoursDeleteOnClose) {
  dltest::TempDir tmp;
  std::string name = tmp.path() + "/doc";
  dltest::write_file(name, "x");
  dl_file_t member{};
  member.fd = open(name.c_str(), O_RDONLY);
  ASSERT_GT(member.fd, 0);
  std::snprintf(member.original_filename, sizeof member.original_filename, "%s", name.c_str());
  member.delete_on_close = 1;
  dl_file_t* members[1] = {&member};
  int fds[1] = {7};
  dl_file_t multi{};
  multi.multi = members;
  multi.multi_fds = fds;
  multi.num_files = 1;
  int fd = member.fd;
  dl_file_safe_close(&multi);
  EXPECT_EQ(member.fd, 0);
  EXPECT_EQ(fds[0], 0);
  EXPECT_EQ(member.delete_on_close, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_FALSE(dltest::lexists(name));
}

// A terminating signal: the file layer's clean-up runs on the signal
// thread of a fresh process.
const bool kTermScenario = [] {
  const char* dir = std::getenv("DL_FILERM_TEST_TERM_DIR");
  if (!dir) return false;
  static std::string kept = dir;
  testing::RegisterTest("FileRemoveScenario", "Term", nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* {
                          struct Body : testing::Test {
                            void TestBody() override {
                              dl::Status st(0);
                              std::string f = kept + "/doe_dir/f";
                              int h = dl_open(f.c_str(), O_CREAT | O_WRONLY, "DELETE_ON_EXIT", 0,
                                              &st);
                              ASSERT_GT(h, 0) << st.what();
                              ASSERT_EQ(dl_file_delete_on_exit((kept + "/doe_dir").c_str(),
                                                               "DIRECTORY", 0, &st),
                                        0);
                              std::printf("READY\n");
                              std::fflush(stdout);
                              for (int i = 0; i < 60; ++i) sleep(1);
                            }
                          };
                          return new Body;
                        });
  return true;
}();

std::string self_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST_F(FileRemove, TerminatingSignalRemovesRegisteredFileAndDirectory) {
  fs::create_directories(at("doe_dir"));
  std::vector<std::string> env = dltest::sanitizer_env();
  env.push_back("DL_FILERM_TEST_TERM_DIR=" + dir_);
  std::string exe = self_exe();
  pid_t pid;
  int fd;
  ASSERT_EQ(dltest::spawn_child(exe, {exe, "--gtest_filter=FileRemoveScenario.Term"}, env, &pid,
                                &fd),
            0);
  std::string out;
  char buf[512];
  ssize_t n;
  while (out.find("READY") == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  ASSERT_NE(out.find("READY"), std::string::npos) << out;
  EXPECT_TRUE(dltest::lexists(at("doe_dir/f")));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << out;
  EXPECT_FALSE(dltest::lexists(at("doe_dir/f"))) << out;
  EXPECT_FALSE(dltest::lexists(at("doe_dir"))) << out;
}

}  // namespace
