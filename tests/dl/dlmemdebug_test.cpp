// Memory debugging: switches and their settings text, the debug log and the
// memory database, dumps, baselines, information calls and the process
// memory figures. Tests that change switches run in a forked child or in a
// fresh process, so the test binary itself keeps debugging off.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlcommon.h"
#include "dllog.h"
#include "dlmem.h"
#include "dlmsg.h"
#include "vorqual/dlmsgno.h"

namespace {

#define NEW_HANDLE(opts, tag) dl_mem_inew_handle((opts), (tag), __FILE__, __LINE__)

dl_mem_handle* handle_of(int hid) {
  dl_mem_handle* h = nullptr;
  return dl_mem_get_handle(hid, &h, 0, "test", __FILE__, __LINE__) == 0 ? h : nullptr;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string settings() {
  char text[DL_MEM_SETTINGS_SIZE];
  dl::Status st(0);
  if (dl_mem_debug_settings(text, &st) != 0) return "failed " + std::to_string(st.error);
  return text;
}

// Applies switches in a child; the child's own failure ends the test.
void config(const std::string& opts) {
  dl::Status st(0);
  ASSERT_EQ(dl_mem_debug_config(opts.c_str(), &st), 0) << opts << ": " << st.error;
}

// A dump log of the caller's own.
struct DumpLog {
  dl_log_t log = {};
  std::string path;
  explicit DumpLog(const std::string& p) : path(p) {
    dl::Status st(0);
    EXPECT_EQ(dl_log_open(&log, p.c_str(), 0, &st), 0) << p;
  }
  ~DumpLog() {
    dl::Status st(0);
    dl_log_close(&log, &st);
  }
  std::string text() const { return read_file(path); }
};

// Runs this binary again with one test selected, in `cwd`, with `env` added
// and the file-creation mask 027; its output goes to *out.
int run_fresh(const char* filter, const std::vector<std::pair<std::string, std::string>>& env,
              const std::string& cwd, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    if (chdir(cwd.c_str()) != 0) std::_Exit(126);
    umask(027);
    setenv("DL_MEM_TEST_FRESH_DEBUG", "1", 1);
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::string arg = std::string("--gtest_filter=") + filter;
    execl("/proc/self/exe", "dl_tests", arg.c_str(), nullptr);
    std::_Exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#define FRESH_ONLY()                                     \
  if (!std::getenv("DL_MEM_TEST_FRESH_DEBUG"))           \
  GTEST_SKIP() << "runs in its own process"

// ---- Switches from the environment, in a fresh process ----

TEST(MemDebugFreshChild, ImallocOnly) {
  FRESH_ONLY();
  ASSERT_EQ(dl_mem_init(), 0);
  EXPECT_EQ(settings(), "DEBUG='dl_mem_imalloc' TRACE='dl_mem_imalloc' LOG=dlmem.log");
  int hid = NEW_HANDLE("", nullptr);
  ASSERT_GT(hid, 0);
  void* p = dl_mem_imalloc(hid, 40, 0, "caller.cpp", 77);
  dl_mem_ifree(hid, p, "caller.cpp", 78);
  std::string log = read_file("dlmem.log");
  EXPECT_NE(log.find("DL_MEM_DEBUG:  initializing options [DEBUG=dl_mem_imalloc]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("   dl_mem_init: debug:       DEBUG='dl_mem_imalloc'"), std::string::npos)
      << log;
  EXPECT_NE(log.find("   dl_mem_init: page size:   "), std::string::npos) << log;
  EXPECT_NE(log.find("Memory status\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  VmData:    "), std::string::npos) << log;
  EXPECT_NE(log.find(" M 40 caller.cpp:77"), std::string::npos) << log;
  EXPECT_EQ(log.find("dl_mem_ifree:"), std::string::npos) << log;
}

TEST(MemDebugEnv, DebugOfOneRoutineGivesItsSettingsTextAndLog) {
  dltest::TempDir dir;
  std::string out;
  EXPECT_EQ(run_fresh("MemDebugFreshChild.ImallocOnly", {{"DL_MEM_DEBUG", "DEBUG=dl_mem_imalloc"}},
                      dir.path(), &out),
            0)
      << out;
  EXPECT_NE(out.find("[       OK ] MemDebugFreshChild.ImallocOnly"), std::string::npos) << out;
  // The log is a shared log: the creator's file-creation mask applies.
  struct stat sb;
  ASSERT_EQ(stat((dir.path() + "/dlmem.log").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0640u);
}

TEST(MemDebugFreshChild, GrowthOfHandleFive) {
  FRESH_ONLY();
  int64_t v = -1;
  ASSERT_EQ(dl_mem_info("HEAP_PCT_SINCE_BASELINE", "", &v), 0);
  EXPECT_EQ(v, 0);  // no baseline yet: no division by zero
  int four = NEW_HANDLE("", nullptr);
  int five = NEW_HANDLE("", nullptr);
  ASSERT_EQ(four, 4);
  ASSERT_EQ(five, 5);
  ASSERT_EQ(dl_mem_baseline(""), 0);
  const unsigned kAll = DL_MEM_DUMP_SUMMARY | DL_MEM_DUMP_HANDLES | DL_MEM_DUMP_BLOCKS |
                        DL_MEM_DUMP_POINTERS;
  {
    DumpLog quiet("quiet.log");
    dl_mem_dump(&quiet.log, "", kAll | DL_MEM_DUMP_GROWTH | DL_MEM_DUMP_TERSE);
    EXPECT_EQ(quiet.text(), "");
    dl_mem_dump(&quiet.log, "", DL_MEM_DUMP_GROWTH);
    EXPECT_EQ(quiet.text(), "No memory growth since baseline\n");
  }
  void* p = dl_mem_imalloc(five, 24, 0, "grow.cpp", 9);
  ASSERT_NE(p, nullptr);
  DumpLog log("growth.log");
  dl_mem_dump(&log.log, "", kAll | DL_MEM_DUMP_GROWTH | DL_MEM_DUMP_TERSE);
  std::string text = log.text();
  EXPECT_EQ(text.rfind("dl_mem_dump: WARNING: memory growth since baseline\n", 0), 0u) << text;
  char want[128];
  std::snprintf(want, sizeof want, "\n   +   5    %016zx M     1       24       24 ",
                reinterpret_cast<size_t>(p));
  EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_NE(text.find("grow:9\n"), std::string::npos) << text;
  // No handle was created after the baseline: both handle sections are empty.
  EXPECT_NE(text.find("Overhead handles  - - - - - - - - - - - - - - - - \n\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Data handles  - - - - - - - - - - - - - - - - - - \n\n"), std::string::npos)
      << text;
  // A handle made after the baseline is listed, marked new.
  int six = NEW_HANDLE("", "nw");
  ASSERT_EQ(six, 6);
  DumpLog again("again.log");
  dl_mem_dump(&again.log, "", DL_MEM_DUMP_HANDLES | DL_MEM_DUMP_GROWTH | DL_MEM_DUMP_TERSE);
  EXPECT_NE(again.text().find("\n   +   6 NW "), std::string::npos) << again.text();
  EXPECT_EQ(again.text().find("\n   +   5 "), std::string::npos) << again.text();
  EXPECT_EQ(again.text().find("\n       5 "), std::string::npos) << again.text();
  for (int hid : {four, five, six}) EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemDebugEnv, GrowthDumpListsTheNewRecordWithAPlus) {
  dltest::TempDir dir;
  std::string out;
  EXPECT_EQ(run_fresh("MemDebugFreshChild.GrowthOfHandleFive", {{"DL_MEM_DEBUG", "TRACE"}},
                      dir.path(), &out),
            0)
      << out;
  EXPECT_NE(out.find("[       OK ] MemDebugFreshChild.GrowthOfHandleFive"), std::string::npos)
      << out;
  EXPECT_FALSE(exists(dir.path() + "/dlmem.log")) << "TRACE alone opens no log";
  EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
}

// ---- Switches set by option strings ----

struct SettingsCase {
  const char* config;
  const char* settings;
  bool log_file;
};

TEST(MemDebugConfig, SwitchWordsGiveTheirSettingsText) {
  const SettingsCase cases[] = {
      {"TRACE", "TRACE", false},
      {"DEBUG LOG=NONE", "DEBUG TRACE", false},
      {"debug=DL_MEM_IMALLOC,dl_mem_ifree",
       "DEBUG='dl_mem_imalloc,dl_mem_ifree' TRACE='dl_mem_imalloc,dl_mem_ifree' LOG=dlmem.log",
       true},
      {"DEBUG='not dl_mem_new_block'",
       "DEBUG='not dl_mem_new_block' TRACE='not dl_mem_new_block' LOG=dlmem.log", true},
      {"TRACE=dl_mem_ifree,dl_mem_icalloc DEBUG='dl_mem_istrdup' LOG=NONE",
       "DEBUG='dl_mem_istrdup' TRACE='dl_mem_icalloc,dl_mem_ifree,dl_mem_istrdup'", false},
      {"EXCEPTIONS", "EXCEPTIONS TRACE LOG=dlmem.log", true},
      {"CTRLBLKS=dl_mem_ifree FILE=other.log",
       "CTRLBLKS='dl_mem_ifree' SUMMARY='dl_mem_ifree' TRACE='dl_mem_ifree' LOG=other.log", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    dltest::in_child([&] {
      dltest::TempDir dir;
      ASSERT_EQ(chdir(dir.path().c_str()), 0);
      config(c.config);
      EXPECT_EQ(settings(), c.settings) << c.config;
      EXPECT_EQ(exists("dlmem.log"), c.log_file) << c.config;
    });
  }
}

TEST(MemDebugConfig, ExceptionsWriteWarningsOfEveryRoutineButNoTraceLines) {
  dltest::in_child([] {
    dltest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    config("EXCEPTIONS");
    int hid = NEW_HANDLE("", nullptr);
    dl_mem_ifree(hid, dl_mem_imalloc(hid, 0, 0, "w.cpp", 3), "w.cpp", 4);
    dl_mem_ifree(hid, nullptr, "w.cpp", 5);
    // A line beyond 1024 bytes is cut there and still ends the line.
    std::string long_name(3000, 'f');
    dl_mem_ifree(hid, dl_mem_imalloc(hid, 0, 0, long_name.c_str(), 6), "w.cpp", 7);
    std::string log = read_file("dlmem.log");
    bool cut = false;
    for (const auto& line : lines_of(log))
      if (line.rfind("   dl_mem_imalloc: WARNING: malloc of 0 at fff", 0) == 0) {
        EXPECT_EQ(line.size(), 1021u);
        cut = true;
      }
    EXPECT_TRUE(cut) << log;
    EXPECT_NE(log.find("   dl_mem_imalloc: WARNING: malloc of 0 at w.cpp:3\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("   dl_mem_ifree: WARNING: free of NULL pointer at w.cpp:5\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(" M 0 "), std::string::npos) << log;
  });
}

TEST(MemDebugConfig, SummaryWritesTheTerminationLineAtExit) {
  dltest::TempDir dir;
  std::string path = dir.path() + "/exit.log";
  // The exit handler is called as exit() calls it; the child then leaves
  // without the other clean-ups.
  dltest::in_child([&] {
    ASSERT_EQ(dl_mem_init(), 0);  // as any first use of a handle does
    config("SUMMARY LOG=" + path);
    dl_mem_cleanup(0);
  });
  std::string log = read_file(path);
  EXPECT_NE(log.find("   dl_mem_cleanup:      Memory at program termination (normal termination)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("   Category         Qty        Amt\n"), std::string::npos) << log;
}

TEST(MemDebugConfig, EachCallStartsFromNothing) {
  dltest::in_child([] {
    dltest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    config("DEBUG");
    config("TRACE");
    EXPECT_EQ(settings(), "TRACE LOG=dlmem.log");
    EXPECT_TRUE(dl_mem_debug_on());
    config("OFF");
    EXPECT_EQ(settings(), "");
    EXPECT_FALSE(dl_mem_debug_on());
  });
}

struct ConfigFailure {
  std::string config;
  int error;
  const char* buffer;
  const char* msg0;
};

TEST(MemDebugConfig, BadStringsFailWithTheirNumbers) {
  dltest::in_child([] {
    dltest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const ConfigFailure cases[] = {
        {"OFF DEBUG", DL_OPT_GROUP_CONFLICT, nullptr, "OFF"},
        {"DEBUG=dl_mem_nosuch LOG=NONE", DL_DEBUG_UNKNOWN_NAME, "dl_mem_nosuch", nullptr},
        {"DEBUG='dl_mem_imalloc not' LOG=NONE", DL_DEBUG_MISPLACED_NOT, "not", nullptr},
        {"TRACE NOSUCHWORD", DL_OPT_UNKNOWN_OPTION, nullptr, nullptr},
        {"DEBUG LOGFILE=a.log FILE=b.log", DL_OPT_GROUP_CONFLICT, nullptr, nullptr},
        {std::string(300, 'A'), DL_ARG_LIST_TOO_LONG, nullptr, "options"},
    };
    for (const auto& c : cases) {
      dl::Status st(0);
      EXPECT_EQ(dl_mem_debug_config(c.config.c_str(), &st), c.error) << c.config;
      EXPECT_EQ(st.error, c.error) << c.config;
      if (c.buffer) {
        EXPECT_STREQ(st.buffer, c.buffer) << c.config;
      }
      if (c.msg0) {
        EXPECT_STREQ(st.msgs[0], c.msg0) << c.config;
      }
    }
    dl::Status st(0);
    dl_mem_debug_config(std::string(300, 'A').c_str(), &st);
    EXPECT_EQ(st.data[0], 300);
    EXPECT_EQ(st.data[1], 256);
    EXPECT_EQ(dl_mem_debug_config("TRACE", nullptr), DL_NULL_STATUS);
    EXPECT_EQ(dl_mem_debug_config(nullptr, &st), DL_NULL_ARGUMENT);
    EXPECT_EQ(dl_mem_debug_settings(nullptr, &st), DL_NULL_ARGUMENT);
    // Switches set before the failing name stay set.
    dl_mem_debug_config("DEBUG=dl_mem_ifree,dl_mem_nosuch LOG=NONE", &st);
    EXPECT_EQ(st.error, DL_DEBUG_UNKNOWN_NAME);
    EXPECT_EQ(settings(), "DEBUG='dl_mem_ifree' TRACE='dl_mem_ifree'");
    unsetenv("VORQUAL_HOME");
    unsetenv("VORQUAL_LANG");
    char text[512];
    dl_get_msg(DL_DEBUG_UNKNOWN_NAME, sizeof text, text, &st);
    EXPECT_NE(std::strstr(text, "dl_mem_nosuch"), nullptr) << text;
    dl_get_msg(DL_MEM_NO_DEBUG, sizeof text, text, nullptr);
    EXPECT_NE(std::strstr(text, "memory debugging"), nullptr) << text;
  });
}

TEST(MemDebugConfig, GlobalOptionsAreCheckedAndSomeOnlyAccepted) {
  dltest::in_child([] {
    dltest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    dl::Status st(0);
    EXPECT_EQ(dl_mem_options("HEAPCHECK MEMCHECK LEAKCHECK", &st), 0);
    EXPECT_EQ(dl_mem_options("HEAP", &st), DL_OPT_UNKNOWN_OPTION);  // no abbreviations
    EXPECT_EQ(dl_mem_options(std::string(257, 'P').c_str(), &st), DL_ARG_LIST_TOO_LONG);
    // Without global checking no database is opened.
    EXPECT_EQ(dl_mem_options("DB=mem.tdf", &st), 0);
    EXPECT_FALSE(exists("mem.tdf"));
  });
}

// ---- The debug log and the memory database ----

TEST(MemDebugLog, LogHonoursTheMaskAndRefusesALink) {
  dltest::in_child([] {
    dltest::TempDir dir;
    umask(077);
    config("DEBUG LOG=" + dir.path() + "/a.log");
    struct stat sb;
    ASSERT_EQ(stat((dir.path() + "/a.log").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    std::string target = dir.path() + "/target";
    dltest::write_file(target, "keep\n");
    ASSERT_EQ(symlink(target.c_str(), (dir.path() + "/link.log").c_str()), 0);
    dl::Status st(0);
    EXPECT_NE(dl_mem_debug_config(("DEBUG LOG=" + dir.path() + "/link.log").c_str(), &st), 0);
    int hid = NEW_HANDLE("", nullptr);
    dl_mem_ifree(hid, dl_mem_imalloc(hid, 8, 0, __FILE__, __LINE__), __FILE__, __LINE__);
    EXPECT_EQ(read_file(target), "keep\n");
  });
}

TEST(MemDebugLog, PidAndTimestampPrefixEveryLine) {
  dltest::in_child([] {
    dltest::TempDir dir;
    std::string path = dir.path() + "/p.log";
    config("DEBUG LOG=" + path + " PID TIMESTAMP");
    int hid = NEW_HANDLE("", nullptr);
    dl_mem_ifree(hid, dl_mem_imalloc(hid, 8, 0, __FILE__, __LINE__), __FILE__, __LINE__);
    char pid[16];
    std::snprintf(pid, sizeof pid, "P%-6d ", static_cast<int>(getpid()));
    // "HH:MM:SS " after the process id.
    auto timed = [](const std::string& t) {
      if (t.size() < 9 || t[2] != ':' || t[5] != ':' || t[8] != ' ') return false;
      for (int i : {0, 1, 3, 4, 6, 7})
        if (t[i] < '0' || t[i] > '9') return false;
      return true;
    };
    std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_GE(lines.size(), 3u);
    size_t plen = std::strlen(pid);
    for (const auto& line : lines) {
      EXPECT_EQ(line.compare(0, plen, pid), 0) << line;
      EXPECT_TRUE(line.size() > plen && timed(line.substr(plen))) << line;
    }
  });
}

TEST(MemDebugLog, DatabaseRecordsEventsWithRunningTotals) {
  dltest::in_child([] {
    dltest::TempDir dir;
    std::string path = dir.path() + "/m.tdf";
    config("TRACE LOG=NONE");
    dl::Status st(0);
    ASSERT_EQ(dl_mem_options(("DB=" + path).c_str(), &st), 0);
    int hid = NEW_HANDLE("", nullptr);
    void* p = dl_mem_imalloc(hid, 100, 0, __FILE__, __LINE__);
    dl_mem_ifree(hid, p, __FILE__, __LINE__);
    std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "Sequence\tHandle\tType\tAddress\tNum\tSize\tHandle Size\tFile\tLine\tCurrent\t"
              "Heap\tUnknown\tChange\tGrowth\tDifference");
    auto cols = [](const std::string& line) {
      std::vector<std::string> c;
      std::stringstream s(line);
      std::string field;
      while (std::getline(s, field, '\t')) c.push_back(field);
      return c;
    };
    std::vector<std::string> first = cols(lines[1]);
    ASSERT_EQ(first.size(), 15u);
    EXPECT_EQ(first[1], "0");
    EXPECT_EQ(first[2], "I");
    EXPECT_EQ(first[3], "0000000000000000");
    EXPECT_EQ(first[9], first[12]);  // Current starts at the initial size
    char addr[32];
    std::snprintf(addr, sizeof addr, "%016zx", reinterpret_cast<size_t>(p));
    long long current_m = 0;
    bool seen_m = false, seen_f = false;
    for (const auto& line : lines) {
      std::vector<std::string> c = cols(line);
      if (c.size() != 15 || c[3] != addr) continue;
      long long current = std::stoll(c[9]), heap = std::stoll(c[10]);
      EXPECT_EQ(std::stoll(c[11]), heap - current) << line;
      EXPECT_EQ(std::stoll(c[14]), std::stoll(c[13]) - std::stoll(c[12])) << line;
      if (c[2] == "M") {
        seen_m = true;
        current_m = current;
        EXPECT_EQ(c[1], std::to_string(hid));
        EXPECT_EQ(c[5], "100");
        EXPECT_EQ(c[12], "100");
        EXPECT_EQ(c[6], "100");  // the handle's amount after the allocation
        EXPECT_EQ(c[7], "dlmemdebug_test.cpp");
      } else if (c[2] == "F") {
        seen_f = true;
        EXPECT_EQ(c[12], "-100");
        EXPECT_EQ(current, current_m - 100);
      }
    }
    EXPECT_TRUE(seen_m && seen_f) << read_file(path);
  });
}

TEST(MemDebugLog, FileNamesAreCopiedOnceUnlessTheyAreOwnModules) {
  dltest::in_child([] {
    config("TRACE LOG=NONE");
    int hid = NEW_HANDLE("", nullptr);
    char* name = static_cast<char*>(std::malloc(64));
    std::strcpy(name, "/some/folder/module_a.cpp");
    void* p = dl_mem_imalloc(hid, 8, 0, name, 5);
    void* q = dl_mem_imalloc(hid, 8, 0, name, 6);
    const char* own = "/x/dlsomething.cpp";
    void* r = dl_mem_imalloc(hid, 8, 0, own, 7);
    std::memset(name, 'Z', 63);
    dl_mem_ptr* rp = dl_mem_get_ptr(handle_of(hid), p);
    dl_mem_ptr* rq = dl_mem_get_ptr(handle_of(hid), q);
    dl_mem_ptr* rr = dl_mem_get_ptr(handle_of(hid), r);
    ASSERT_TRUE(rp && rq && rr);
    EXPECT_STREQ(rp->file, "module_a.cpp");
    EXPECT_EQ(rp->file, rq->file);
    EXPECT_EQ(rr->file, own + 3);  // names of this system's own modules are not copied
    EXPECT_EQ(dl_mem_ifind_ptr(rp->file, __FILE__, __LINE__), DL_MEM_MGMT_HANDLE);
    std::free(name);
  });
}

TEST(MemDebugLog, DumpAfterABlockIsWrittenOnceTheHandleIsLeft) {
  dltest::in_child([] {
    dltest::TempDir dir;
    std::string path = dir.path() + "/c.log";
    config("TRACE CTRLBLKS=dl_mem_imalloc LOG=" + path);
    int hid = NEW_HANDLE("BLOCKMGMT MULTITHREADED BLOCKINITIAL=0", nullptr);
    ASSERT_GT(hid, 0);
    // Another thread dumps meanwhile: with the dump written under the handle's
    // mutex the two would wait for each other.
    std::thread other([] {
      for (int i = 0; i < 20; ++i) {
        dl_log_t null_log = {};
        dl::Status st(0);
        dl_log_open(&null_log, "/dev/null", 0, &st);
        dl_mem_dump(&null_log, "", 0);
        dl_log_close(&null_log, &st);
      }
    });
    for (int i = 0; i < 20; ++i)
      ASSERT_NE(dl_mem_imalloc(hid, 5000, 8, __FILE__, __LINE__), nullptr);
    other.join();
    std::string text = read_file(path);
    EXPECT_NE(text.find("   Category         Qty        Amt"), std::string::npos) << text;
  });
}

// ---- Dumps ----

TEST(MemDump, WithoutDebuggingOnlyTheHeapSizeOrAHint) {
  ASSERT_FALSE(dl_mem_debug_on());
  dltest::TempDir dir;
  DumpLog log(dir.path() + "/d.log");
  dl_mem_dump(&log.log, "", DL_MEM_DUMP_HEAPSIZE | DL_MEM_DUMP_PID);
  std::vector<std::string> lines = lines_of(log.text());
  ASSERT_EQ(lines.size(), 1u);
  char pid[16];
  std::snprintf(pid, sizeof pid, "P%-6d ", static_cast<int>(getpid()));
  EXPECT_EQ(lines[0].rfind(std::string(pid) + "Current heapsize:  ", 0), 0u) << lines[0];
  dl_mem_dump(&log.log, "", 0);
  lines = lines_of(log.text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "DL_MEM_DEBUG must be set to see memory information");
}

TEST(MemDump, ConfiguredGrowthTerseWritesNothingOrAWarningAndDashes) {
  dltest::in_child([] {
    dltest::TempDir dir;
    config("TRACE LOG=NONE");
    dl::Status st(0);
    ASSERT_EQ(dl_mem_dump_config("OPTIONS='GROWTH TERSE'", &st), 0);
    ASSERT_EQ(dl_mem_baseline(""), 0);
    DumpLog log(dir.path() + "/g.log");
    dl_mem_dump(&log.log, "", 0);
    EXPECT_EQ(log.text(), "");
    int hid = NEW_HANDLE("", nullptr);
    ASSERT_GT(hid, 0);
    dl_mem_dump(&log.log, "", 0);
    EXPECT_EQ(log.text(),
              "dl_mem_dump: WARNING: memory growth since baseline\n"
              "   ----------------------------------------------------------------------------\n");
  });
}

TEST(MemDump, DumpConfigRejectsBadLists) {
  dltest::in_child([] {
    dl::Status st(0);
    EXPECT_EQ(dl_mem_dump_config(nullptr, &st), DL_NULL_ARGUMENT);
    EXPECT_STREQ(st.msgs[0], "passed_option_list");
    EXPECT_STREQ(st.msgs[1], "dl_mem_dump_config");
    EXPECT_EQ(dl_mem_dump_config("OPTIONS=NOSUCH", &st), DL_OPT_UNKNOWN_OPTION);
    EXPECT_EQ(dl_mem_dump_config("OPTIONS", &st), DL_OPT_VALUE_REQUIRED);
    EXPECT_EQ(dl_mem_dump_config("COLOR=red", &st), DL_OPT_UNKNOWN_OPTION);
    EXPECT_EQ(dl_mem_dump_config(std::string(300, 'O').c_str(), &st), DL_ARG_LIST_TOO_LONG);
    EXPECT_EQ(st.data[0], 300);
    EXPECT_EQ(dl_mem_dump_config("OPTIONS=x", nullptr), DL_NULL_STATUS);
    // Short forms; the options then give the content of a dump with options 0.
    EXPECT_EQ(dl_mem_dump_config("OPTIONS='HEAP'", &st), 0);
    EXPECT_EQ(dl_mem_dump_config("", &st), 0);  // nothing changes
    dltest::TempDir dir;
    DumpLog log(dir.path() + "/h.log");
    dl_mem_dump(&log.log, "", 0);
    EXPECT_EQ(log.text().rfind("Current heapsize:  ", 0), 0u) << log.text();
  });
}

TEST(MemDump, FullDumpListsHandlesBlocksAndRecords) {
  dltest::in_child([] {
    dltest::TempDir dir;
    config("TRACE LOG=NONE");
    int blocks = NEW_HANDLE("BLOCKMGMT AUTOFREE", "qq");
    int plain = NEW_HANDLE("", "zz");
    ASSERT_TRUE(blocks > 0 && plain > 0);
    void* p = dl_mem_imalloc(plain, 32, 0, __FILE__, __LINE__);
    DumpLog log(dir.path() + "/f.log");
    dl_mem_dump(&log.log, "", DL_MEM_DUMP_SUMMARY | DL_MEM_DUMP_HANDLES | DL_MEM_DUMP_MGMT |
                                  DL_MEM_DUMP_BLOCKS | DL_MEM_DUMP_POINTERS);
    std::string text = log.text();
    EXPECT_NE(text.find("   Category         Qty        Amt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n     QQ:       Cur: "), std::string::npos) << text;
    EXPECT_NE(text.find("\n     NONE:     Cur: "), std::string::npos) << text;
    EXPECT_NE(text.find("    Hndl Tg          Address Typ Qty     Size    Total     Seq "
                        "Location\n"),
              std::string::npos)
        << text;
    char want[160];
    std::snprintf(want, sizeof want, "\n   +%4d QQ %16s Ba ", blocks, "");
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    std::snprintf(want, sizeof want, "\n   +%4d ZZ %016zx M     1       32       32 ", plain,
                  reinterpret_cast<size_t>(p));
    size_t pointers = text.find("Data handle pointers");
    ASSERT_NE(pointers, std::string::npos);
    EXPECT_NE(text.find(want, pointers), std::string::npos) << want << "\n" << text;
    std::snprintf(want, sizeof want, "\n   +%4d QQ ", blocks);
    size_t block_sec = text.find("Data handle blocks");
    ASSERT_NE(block_sec, std::string::npos);
    size_t block_line = text.find(want, block_sec);
    ASSERT_NE(block_line, std::string::npos) << text;
    EXPECT_EQ(text.compare(block_line + std::strlen(want) + 16, 3, " B "), 0) << text;
    std::snprintf(want, sizeof want, "\n   +%4d ZZ ", plain);
    size_t mgmt = text.find("Data handle management");
    size_t mgmt_line = text.find(want, mgmt);
    ASSERT_NE(mgmt_line, std::string::npos) << text;
    EXPECT_LT(mgmt_line, block_sec);

    // Filters: a bad one is reported in the log; TAG=NONE keeps only the
    // untagged line of the tag table.
    DumpLog cmp(dir.path() + "/c.log");
    dl_mem_dump(&cmp.log, "TAG=abc", DL_MEM_DUMP_COMPARISON);
    dl_mem_dump(&cmp.log, "TAG=NONE", DL_MEM_DUMP_COMPARISON);
    std::string ctext = cmp.text();
    EXPECT_EQ(ctext.rfind("\"TAG=abc\" are not legal filters\n", 0), 0u) << ctext;
    EXPECT_NE(ctext.find("  |Data handles               |"), std::string::npos) << ctext;
    EXPECT_NE(ctext.find("  |  NONE                     |"), std::string::npos) << ctext;
    EXPECT_EQ(ctext.find("  |  ZZ "), std::string::npos) << ctext;
    EXPECT_NE(ctext.find("  |Untracked memory usage     |"), std::string::npos) << ctext;
  });
}

// ---- Baselines and information ----

TEST(MemBaseline, WithoutDebuggingFailsWith11122) {
  ASSERT_FALSE(dl_mem_debug_on());
  EXPECT_EQ(dl_mem_baseline(""), DL_MEM_NO_DEBUG);
  EXPECT_EQ(dl_mem_error(), DL_MEM_NO_DEBUG);
}

TEST(MemInfo, HeapPercentBeforeAnyBaselineIsZero) {
  int64_t v = -1;
  ASSERT_EQ(dl_mem_info("BASELINE_HEAP", "", &v), 0);
  ASSERT_EQ(v, 0) << "a baseline was set in this process";
  ASSERT_EQ(dl_mem_info("HEAP_PCT_SINCE_BASELINE", nullptr, &v), 0);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(dl_mem_info("current_heap", "", &v), 0);
  EXPECT_GT(v, 0);
  EXPECT_EQ(dl_mem_info("CURRENT_HEAP", "", nullptr), -1);
}

struct InfoFailure {
  const char* word;
  const char* filter;
  int error;
};

TEST(MemInfo, AnswersFromTheCountersOfFilteredHandles) {
  dltest::in_child([] {
    config("TRACE LOG=NONE");
    int hid = NEW_HANDLE("", "ab");
    ASSERT_GT(hid, 0);
    std::string mine = "HANDLE=" + std::to_string(hid);
    auto info = [&](const char* word, const std::string& filter) {
      int64_t v = -12345;
      EXPECT_EQ(dl_mem_info(word, filter.c_str(), &v), 0) << word << " " << filter;
      return v;
    };
    void* a = dl_mem_imalloc(hid, 100, 0, __FILE__, __LINE__);
    EXPECT_EQ(info("CURRENT_ALLOC", mine), 100);
    EXPECT_EQ(info("CURRENT_PTRS", mine), 1);
    EXPECT_EQ(info("PCT_SINCE_BASELINE", mine), 0);  // no baseline sum yet
    ASSERT_EQ(dl_mem_baseline(mine.c_str()), 0);
    void* b = dl_mem_imalloc(hid, 50, 0, __FILE__, __LINE__);
    EXPECT_EQ(info("BASELINE_ALLOC", mine), 100);
    EXPECT_EQ(info("CHG_SINCE_BASELINE", mine), 50);
    EXPECT_EQ(info("PCT_SINCE_BASELINE", "TAG=ab"), 50);
    EXPECT_EQ(info("MAXIMUM_ALLOC", mine), 150);
    dl_mem_ifree(hid, a, __FILE__, __LINE__);
    // A shrink is a negative percentage, not a wrapped unsigned one.
    EXPECT_EQ(info("PCT_SINCE_BASELINE", mine), -50);
    EXPECT_EQ(info("CHG_SINCE_BASELINE", mine), -50);
    EXPECT_EQ(info("", mine), 0);
    // The overhead sum covers exactly the overhead handles.
    int64_t overhead = 0;
    int capacity = 0;
    dl_mem_handle_table(&capacity);
    for (int h = 1; h <= capacity; ++h)
      if (dl_mem_handle* rec = handle_of(h))
        if (rec->type == 'O') overhead += static_cast<int64_t>(rec->curr_amt);
    EXPECT_EQ(info("CURRENT_ALLOC", "TYPE=overhead"), overhead);
    const InfoFailure failures[] = {
        {"CURRENT_HEAP", "TYPE=DATA", DL_MEM_HEAP_FILTER},
        {"NOSUCH_WORD", "", DL_OPT_UNKNOWN_OPTION},
        {"CURRENT_ALLOC CURRENT_PTRS", "", DL_OPT_UNKNOWN_OPTION},
        {"CURRENT_ALLOC", "TAG=abc", DL_OPT_BAD_SYNTAX},
        {"CURRENT_ALLOC", "HANDLE=x", DL_OPT_UNKNOWN_OPTION},
    };
    for (const auto& f : failures) {
      int64_t v = -1;
      EXPECT_EQ(dl_mem_info(f.word, f.filter, &v), -1) << f.word << " " << f.filter;
      EXPECT_EQ(dl_mem_error(), f.error) << f.word << " " << f.filter;
    }
    dl_mem_ifree(hid, b, __FILE__, __LINE__);
  });
}

// ---- Formats and filters ----

TEST(MemFormat, GrowthColumn) {
  struct {
    uint64_t base, now;
    const char* text;
  } const cases[] = {
      {0, 5, "  n/a      n/a"},
      {100, 150, "   50%       50"},
      {100, 105, " 5.00%        5"},
      {100, 95, "-5.00%       -5"},
      {100, 10, "  -90%      -90"},
  };
  for (const auto& c : cases) {
    char buf[DL_MEM_GROWTH_SIZE];
    EXPECT_STREQ(dl_mem_growth_string(c.base, c.now, buf), c.text) << c.base << " " << c.now;
  }
}

TEST(MemFormat, LocationDropsTheCppSuffix) {
  struct {
    const char* file;
    int line;
    const char* text;
  } const cases[] = {
      {"dlmem.cpp", 12, "dlmem:12"}, {"a.cpp", 3, "a:3"}, {".cpp", 1, ".cpp:1"},
      {"x.h", 7, "x.h:7"},           {nullptr, 2, "unknown:2"},
  };
  for (const auto& c : cases) {
    char buf[DL_MEM_LOCATION_SIZE];
    EXPECT_STREQ(dl_mem_location_string(c.file, c.line, buf), c.text);
  }
}

TEST(MemFormat, FiltersParseTheirWords) {
  dl_mem_filters_t f;
  ASSERT_EQ(dl_mem_init_filters("HANDLE=7 AND TAG=ab TYPE=overhead AUTOFREE=true "
                                "BLOCKMGMT=FALSE NEW_HANDLE=TRUE NEW_PTRS=false",
                                &f),
            0);
  EXPECT_EQ(f.handle, 7);
  EXPECT_STREQ(f.tag, "AB");
  EXPECT_EQ(f.type, 'O');
  EXPECT_EQ(f.autofree, 1);
  EXPECT_EQ(f.blockmgmt, 255);
  EXPECT_EQ(f.new_handle, 1);
  EXPECT_EQ(f.new_ptrs, 255);
  ASSERT_EQ(dl_mem_init_filters("TAG=none TYPE=other AUTOFREE=maybe", &f), 0);
  EXPECT_EQ(f.no_tag, 1);
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.autofree, 0);
  struct {
    const char* filter;
    int error;
  } const bad[] = {{"HANDLE=x", DL_OPT_UNKNOWN_OPTION},
                   {"COLOR=red", DL_OPT_UNKNOWN_OPTION},
                   {"TAG", DL_OPT_UNKNOWN_OPTION},
                   {"TAG=abc", DL_OPT_BAD_SYNTAX}};
  for (const auto& b : bad) {
    EXPECT_EQ(dl_mem_init_filters(b.filter, &f), b.error) << b.filter;
    EXPECT_EQ(dl_mem_error(), b.error) << b.filter;
  }
  std::string long_filter(300, 'A');
  EXPECT_EQ(dl_mem_init_filters(long_filter.c_str(), &f), DL_ARG_LIST_TOO_LONG);
}

// ---- Process memory figures ----

long vmdata_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmData:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

TEST(MemSystem, HeapStackAndPageSizes) {
  long before = vmdata_kb();
  ssize_t heap = dl_heapsize();
  long after = vmdata_kb();
  EXPECT_GE(heap, before * 1024);
  EXPECT_LE(heap, after * 1024);
  EXPECT_EQ(dl_page_size(), sysconf(_SC_PAGESIZE));
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &rl), 0);
  EXPECT_EQ(dl_stack_size(), rl.rlim_cur == RLIM_INFINITY ? 0 : static_cast<ssize_t>(rl.rlim_cur));
  ssize_t other = -1;
  std::thread t([&] { other = dl_stack_size(); });
  t.join();
  EXPECT_GT(other, 0);
}

}  // namespace
