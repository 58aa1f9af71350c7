// The file layer's start-up, handle table, mount list, trace switches and
// trace texts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dlfile.h"

namespace {

std::string settings() {
  dl::Status st(0);
  char buf[8 * 1024];
  EXPECT_EQ(0, dl_file_debug_settings(buf, &st));
  return buf;
}

// Every test leaves the switches off.
class FileTraceSwitches : public ::testing::Test {
 protected:
  void SetUp() override { off(); }
  void TearDown() override { off(); }
  static void off() {
    dl::Status st(0);
    ASSERT_EQ(0, dl_file_debug_config("OFF", &st));
  }
};

TEST_F(FileTraceSwitches, OptionWithoutValueTurnsItsSwitchesOnInEveryGroup) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_debug_config("PARMS", &st));
  for (int g = 0; g < DL_FDBG_GROUPS; ++g) {
    EXPECT_EQ(1, Dl_file_debug[g].parms.load()) << g;
    EXPECT_EQ(1, Dl_file_debug[g].trace.load()) << g;
    EXPECT_EQ(0, Dl_file_debug[g].debug.load()) << g;
  }
  EXPECT_EQ("PARMS TRACE", settings());
}

TEST_F(FileTraceSwitches, ValueNamesGroupsWithOrWithoutPrefix) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_debug_config("PARMS=read EXCEPTIONS=dl_write", &st));
  for (int g = 0; g < DL_FDBG_GROUPS; ++g) {
    EXPECT_EQ(g == DL_FDBG_GLOBAL || g == DL_FDBG_READ ? 1 : 0, Dl_file_debug[g].parms.load()) << g;
    EXPECT_EQ(g == DL_FDBG_GLOBAL || g == DL_FDBG_WRITE ? 1 : 0,
              Dl_file_debug[g].exceptions.load()) << g;
  }
  EXPECT_EQ("PARMS='read' EXCEPTIONS='write' TRACE='read,write'", settings());
}

TEST_F(FileTraceSwitches, NotFirstTurnsOffTheNamedGroups) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_debug_config("DEBUG='not,read,write'", &st));
  EXPECT_EQ(0, Dl_file_debug[DL_FDBG_READ].debug.load());
  EXPECT_EQ(0, Dl_file_debug[DL_FDBG_WRITE].debug.load());
  EXPECT_EQ(1, Dl_file_debug[DL_FDBG_SEEK].debug.load());
  EXPECT_EQ("DEBUG='not read,write' TRACE='not read,write'", settings());
}

TEST_F(FileTraceSwitches, BadListsFailWithTheirMessage) {
  struct Case {
    const char* options;
    int error;
    const char* buffer;
  } cases[] = {
      {"PARMS='read,not'", DL_DEBUG_MISPLACED_NOT, "not"},
      {"PARMS='read,nosuch'", DL_DEBUG_UNKNOWN_NAME, "nosuch"},
      {"OFF TRACE", DL_OPT_GROUP_CONFLICT, ""},
      {"NOSUCH", DL_OPT_UNKNOWN_OPTION, nullptr},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(c.error, dl_file_debug_config(c.options, &st)) << c.options;
    if (c.buffer && *c.buffer) {
      EXPECT_STREQ(c.buffer, st.buffer) << c.options;
    }
  }
  dl::Status st(0);
  dl_file_debug_config("OFF TRACE", &st);
  EXPECT_STREQ("OFF", st.msgs[0]);
  EXPECT_STREQ("any activating option", st.msgs[1]);
  EXPECT_EQ("", settings());
}

TEST_F(FileTraceSwitches, FailureKeepsTheSwitchesOfEarlierOptions) {
  dl::Status st(0);
  EXPECT_EQ(DL_DEBUG_UNKNOWN_NAME, dl_file_debug_config("PARMS DEBUG=nosuch", &st));
  EXPECT_EQ(1, Dl_file_debug[DL_FDBG_SEEK].parms.load());
  EXPECT_TRUE(std::strstr(st.location, "dlfile.cpp:") != nullptr) << st.location;
}

TEST_F(FileTraceSwitches, EmptyStringKeepsSwitchesAndLongStringFails) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_debug_config("SUMMARY", &st));
  EXPECT_EQ(0, dl_file_debug_config("", &st));
  EXPECT_EQ("TRACE SUMMARY", settings());
  std::string longer(257, 'x');
  EXPECT_EQ(DL_ARG_LIST_TOO_LONG, dl_file_debug_config(longer.c_str(), &st));
  EXPECT_EQ(257, st.data[0]);
  EXPECT_EQ(256, st.data[1]);
  EXPECT_STREQ("options", st.msgs[0]);
  EXPECT_EQ(DL_NULL_STATUS, dl_file_debug_config("PARMS", nullptr));
}

TEST_F(FileTraceSwitches, SettingsListTheSmallerSide) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_debug_config("PARMS='not read,write'", &st));
  EXPECT_EQ("PARMS='not read,write' TRACE='not read,write'", settings());
  ASSERT_EQ(0, dl_file_debug_config("MEMORY=read CLOCKS", &st));
  EXPECT_EQ("CLOCKS MEMORY='read'", settings());
}

// The environment is read once per process: each case runs in a child
// that starts the switches afresh.
int run_with_env(const char* value, const char* expect, const char* trace_file) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DL_FILE_DEBUG", value, 1);
    if (trace_file) setenv("DL_TRACE_FILE", trace_file, 1);
    Dl_file_debug_initialized.store(0);
    dl::Status st(0);
    char buf[8192];
    int rc = dl_file_debug_settings(buf, &st);
    _exit(rc == 0 && std::strcmp(buf, expect) == 0 ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

TEST(FileTraceEnvironment, DebugListFromTheEnvironmentIsApplied) {
  EXPECT_EQ(0, run_with_env("DEBUG='not,read,write'",
                            "DEBUG='not read,write' TRACE='not read,write'", nullptr));
}

TEST(FileTraceEnvironment, InvalidValueOnlyWritesTheWarning) {
  char path[] = "/tmp/dlfile_traceXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(0, run_with_env("PARMS='bogus'", "", path));
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, all.find("WARNING: invalid options [PARMS='bogus']")) << all;
  unlink(path);
}

TEST(FileStartup, StartsOnceAndKnowsThePageSize) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_init(0, &st));
  EXPECT_EQ(0, dl_file_init());
  EXPECT_EQ(sysconf(_SC_PAGESIZE), Dl_file_pagesize);
  ASSERT_NE(nullptr, Dl_file_mounts);
  ASSERT_FALSE(Dl_file_mounts->empty());
  EXPECT_STREQ("/", Dl_file_mounts->back()->dir);
}

TEST(FileStartup, FailedStartIsFinal) {
  pid_t pid = fork();
  if (pid == 0) {
    Dl_file_initialized.store(-1);
    dl::Status st(0);
    int rc = dl_file_init(0, &st);
    char name[256];
    int rc2 = dl_file_name(name, 0, "", 0, &st);
    _exit(rc == DL_MODULE_FAILED && rc2 == DL_MODULE_FAILED && !std::strcmp(st.msgs[0], "dlfile")
              ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

TEST(FileHandles, LowestFreeNumberAndGrowthBy64) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_init(0, &st));
  std::vector<dl_file_t> recs(70);
  std::vector<int> handles;
  int first = dl_file_assign_handle(&recs[0], &st);
  ASSERT_EQ(1, first) << "no other handle may be open";
  dl_file_release_handle(first);
  EXPECT_EQ(1, dl_file_assign_handle(&recs[0], &st));
  handles.push_back(1);
  for (int i = 1; i < 64; ++i) handles.push_back(dl_file_assign_handle(&recs[i], &st));
  EXPECT_EQ(63, handles[62]);
  EXPECT_EQ(64, handles[63]);  // the 64th open grows the table
  EXPECT_EQ(128, dl_file_avail_handles());
  dl_file_t* f = nullptr;
  ASSERT_EQ(0, dl_file_get_handle(64, &f, "test", &st));
  EXPECT_EQ(&recs[63], f);
  dl_file_release_handle(5);
  EXPECT_EQ(5, dl_file_assign_handle(&recs[64], &st));
  for (int h : handles) dl_file_release_handle(h);
}

TEST(FileHandles, BadNumbersFailWithTheNumber) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_init(0, &st));
  dl_file_t* f = nullptr;
  for (int h : {0, -3, dl_file_avail_handles(), 100000, 7}) {
    EXPECT_EQ(DL_BAD_HANDLE, dl_file_get_handle(h, &f, "dl_test_routine", &st)) << h;
    EXPECT_EQ(h, st.info);
    EXPECT_NE(nullptr, std::strstr(st.location, "(dl_test_routine)"));
  }
}

class FileMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    char p[] = "/tmp/dlfile_mountsXXXXXX";
    int fd = mkstemp(p);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = p;
  }
  void TearDown() override { unlink(path_.c_str()); }
  int read(const char* text, std::vector<const dl_file_mount*>* list, dl::Status* st) {
    std::ofstream(path_) << text;
    return dl_file_read_mounts(path_.c_str(), list, 0, st);
  }
  std::string path_;
};

TEST_F(FileMounts, InnerMountsComeFirstAndPrefixesStopAtSlashes) {
  std::vector<const dl_file_mount*> list;
  dl::Status st(0);
  ASSERT_EQ(0, read("/dev/sda1 / ext4 rw 0 0\n"
                    "srv:/u /home/user nfs4 rw 0 0\n"
                    "/dev/sdb1 /home ext4 rw,relatime 0 0\n"
                    "/dev/sr0 /media/cd udf ro 0 0\n"
                    "none /gone ignore rw 0 0\n"
                    "/dev/sdc1 / xfs rw 0 0\n"
                    "srv:/v /mnt/v nfs rw 0 0\n",
                    &list, &st));
  std::vector<std::string> dirs;
  for (auto* m : list) dirs.push_back(m->dir);
  EXPECT_EQ((std::vector<std::string>{"/home/user", "/home", "/media/cd", "/mnt/v", "/"}), dirs);
  EXPECT_STREQ("ext4", list.back()->type);  // the first root line wins
  EXPECT_EQ(DL_VOLUME_REMOTE, list[0]->volume_type);
  EXPECT_EQ(DL_VOLUME_REMOVABLE, list[2]->volume_type);
  EXPECT_STREQ("/", dl_file_find_mount(list, "/homework/x")->dir);
  EXPECT_STREQ("/home", dl_file_find_mount(list, "/home")->dir);
  EXPECT_STREQ("/home", dl_file_find_mount(list, "/home/other/f")->dir);
  EXPECT_STREQ("/home/user", dl_file_find_mount(list, "/home/user/f")->dir);
}

TEST_F(FileMounts, NoRootLineFails) {
  std::vector<const dl_file_mount*> list;
  dl::Status st(0);
  EXPECT_EQ(DL_EXCEPTION, read("/dev/sdb1 /home ext4 rw 0 0\n", &list, &st));
  EXPECT_STREQ("no root mount", st.buffer);
  EXPECT_EQ(DL_FILE_NOT_FOUND, dl_file_read_mounts("/nonexistent/mounts", &list, 0, &st));
}

TEST(FileTexts, TypeAndVolumeNames) {
  EXPECT_STREQ("", dl_file_type_name(0));
  EXPECT_STREQ("<DIR>", dl_file_type_name(1));
  EXPECT_STREQ("<SYM>", dl_file_type_name(3));
  EXPECT_STREQ("<UNK>", dl_file_type_name(9));
  EXPECT_STREQ("DEVICE", dl_file_type_desc(2));
  EXPECT_STREQ("UNKNOWN", dl_file_type_desc(-1));
  EXPECT_STREQ("", dl_file_volume_type_name(0));
  EXPECT_STREQ("FIXED", dl_file_volume_type_name(3));
  EXPECT_STREQ("UNKNOWN", dl_file_volume_type_name(7));
}

TEST(FileTexts, FlagWords) {
  char buf[128];
  EXPECT_STREQ("O_RDWR,O_CREAT,O_TRUNC,O_CLOEXEC",
               dl_file_oflag_string(O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, buf));
  EXPECT_STREQ("", dl_file_oflag_string(3, buf));
  EXPECT_STREQ("O_WRONLY,O_SYNC", dl_file_oflag_string(O_WRONLY | O_DSYNC, buf));
  EXPECT_STREQ("F_OFD_SETLK/F_RDLCK(SHARED)", dl_file_fcntl_string(F_OFD_SETLK, F_RDLCK, buf));
  EXPECT_STREQ("F_OFD_SETLKW/UNKNOWN", dl_file_fcntl_string(F_OFD_SETLKW, 99, buf));
  EXPECT_STREQ("PROT_READ/MAP_SHARED", dl_file_mmap_string(PROT_READ, MAP_SHARED, buf));
  EXPECT_STREQ("PROT_READ,PROT_WRITE", dl_file_mmap_string(PROT_READ | PROT_WRITE, 0, buf));
  EXPECT_STREQ("PROT_NONE", dl_file_mmap_string(0, 0, buf));
  EXPECT_EQ(2, dl_file_tty("STDOUT"));
  EXPECT_EQ(0, dl_file_tty("stdout.txt"));
  EXPECT_STREQ("successful", dl_file_posix_msg(0, buf, sizeof buf));
}

}  // namespace
