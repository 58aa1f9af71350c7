// System information: the record against the machine's own files, items by
// name, the refreshed fields, the ODBC registration with a private
// odbcinst.ini, the command line of a re-started test program and the trace
// switches.

#include "dlutsys.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlutil.h"

namespace {

std::string item(const char* name) {
  std::vector<char> buf(DL_SYSINFO_PATH_SIZE, '\0');
  dl_sysinfo_item(name, buf.data());
  return buf.data();
}

// Runs body in a forked child and returns what it wrote to the pipe.
std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = body();
    ssize_t n = write(fds[1], out.data(), out.size());
    _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

std::string os_release_value(const std::string& key) {
  std::ifstream f("/etc/os-release");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key + "=", 0) == 0) {
      std::string v = line.substr(key.size() + 1);
      if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  return "";
}

TEST(SystemInformation, TotalMemoryIsMemTotalOfMeminfoInMegabytes) {
  std::ifstream f("/proc/meminfo");
  std::string label;
  long long kb = 0;
  f >> label >> kb;
  ASSERT_EQ(label, "MemTotal:");
  EXPECT_EQ(item("TOTAL_MEMORY"), std::to_string(kb * 1024 / 1048576) + " MB");
}

TEST(SystemInformation, MachineAndOperatingSystemFieldsComeFromTheSystem) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  dl_sysinfo_t info;
  dl::Status st;
  ASSERT_EQ(dl_sysinfo(&info, &st), 0);
  EXPECT_STREQ(info.operating_system_class, "LINUX");
  EXPECT_STREQ(info.hardware, u.machine);
  EXPECT_STREQ(info.hardware_model, u.machine);
  EXPECT_STREQ(info.operating_system_kernel, u.release);
  EXPECT_EQ(info.operating_system_name, os_release_value("NAME"));
  EXPECT_EQ(info.operating_system_version, os_release_value("VERSION"));
  EXPECT_EQ(std::string(info.operating_system),
            std::string(info.operating_system_name) + " " + info.operating_system_version);
  EXPECT_GE(info.total_processors, 1);
  EXPECT_GE(info.total_cores, info.total_processors);
  EXPECT_GE(info.total_logical_processors, 1);
  EXPECT_NE(info.nodename[0], '\0');
  EXPECT_EQ(std::strchr(info.nodename, '.'), nullptr);
  EXPECT_NE(info.full_nodename[0], '\0');
  EXPECT_EQ(info.pid, getpid());
  EXPECT_EQ(info.parent_pid, getppid());
  EXPECT_EQ(item("HARDWARE_ADDRESS_SIZE"), "64-bit");
  EXPECT_EQ(item("COMPILATION_ADDRESS_SIZE"), "64-bit");
  EXPECT_EQ(item("CONFIGURATION"), "64-bit");
  EXPECT_EQ(item("ENDIAN"), "LITTLE");
  EXPECT_EQ(item("PID"), std::to_string(getpid()));
}

TEST(SystemInformation, UserProgramAndDirectoriesDescribeThisProcess) {
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(item("USERNAME"), pw->pw_name);
  EXPECT_EQ(item("FULL_USERNAME"), pw->pw_name);
  EXPECT_FALSE(item("LOGIN").empty());
  char exe[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  EXPECT_EQ(item("PROGRAM"), exe);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(item("CWD"), cwd);
  EXPECT_EQ(item("VORQUAL_HOME"), dl_home_path());
  EXPECT_EQ(item("VORQUAL_LIBS"), dl_lib_path());
  const char* path = std::getenv("PATH");
  EXPECT_EQ(item("PATH"), path ? path : "Not set");
}

TEST(SystemInformation, ItemNamesIgnoreCaseAndUnknownNamesAreReported) {
  EXPECT_EQ(item("tmpdir"), item("TMPDIR"));
  EXPECT_EQ(item("Endian"), "LITTLE");
  EXPECT_EQ(item("FOO"), "UNKNOWN SYSINFO ITEM");
  EXPECT_EQ(item(""), "UNKNOWN SYSINFO ITEM");
  // A name is cut to 62 characters before it is looked up.
  EXPECT_EQ(item((std::string(62, 'X') + "PID").c_str()), "UNKNOWN SYSINFO ITEM");
}

TEST(SystemInformation, ExistsIsFalseOnlyForEmptyAndNotAvailable) {
  struct {
    const char* text;
    bool exists;
  } cases[] = {{"", false},           {"Not available", false}, {"Not set", true},
               {"Unavailable", true}, {"10.0.0.1", true},       {"not available", true}};
  for (const auto& c : cases) EXPECT_EQ(dl_sysinfo_exists(c.text) != 0, c.exists) << c.text;
  EXPECT_EQ(dl_sysinfo_exists(nullptr), 0);
}

TEST(SystemInformation, MissingTemporaryFolderIsMarkedNonexistent) {
  dltest::TempDir tmp;
  std::string missing = tmp.path() + "/gone";
  dl_set_tmpdir(missing.c_str());
  std::string marked = item("TMPDIR");
  dl_set_tmpdir(tmp.path().c_str());
  std::string good = item("TMPDIR");
  dl_set_tmpdir(nullptr);
  EXPECT_EQ(marked, missing + "  *** NONEXISTENT ***");
  EXPECT_EQ(good, tmp.path());
}

TEST(SystemInformation, AFileInPlaceOfTheTemporaryFolderIsInvalid) {
  dltest::TempDir tmp;
  std::string file = tmp.path() + "/plain";
  std::ofstream(file) << "x";
  dl_set_tmpdir(file.c_str());
  std::string marked = item("TMPDIR");
  dl_set_tmpdir(nullptr);
  EXPECT_EQ(marked, file + " *** INVALID ***");
}

TEST(SystemInformation, StackSizeFollowsTheStackLimitOfTheMainThread) {
  std::string out = in_child([] {
    // The first item starts the signal service, which raises a small
    // stack limit once; the limits set afterwards stay.
    item("STACK_SIZE");
    struct rlimit rl;
    getrlimit(RLIMIT_STACK, &rl);
    rl.rlim_cur = 4096 * 1024;
    setrlimit(RLIMIT_STACK, &rl);
    std::string limited = item("STACK_SIZE");
    rl.rlim_cur = RLIM_INFINITY;
    rl.rlim_max = RLIM_INFINITY;
    std::string unlimited =
        setrlimit(RLIMIT_STACK, &rl) == 0 ? item("STACK_SIZE") : "setrlimit failed";
    return limited + "|" + unlimited;
  });
  EXPECT_EQ(out, "4096 KB|Unlimited");
}

TEST(SystemInformation, ForkedChildGetsTheCachedRecordWithItsOwnIds) {
  dl_sysinfo_t parent;
  dl::Status st;
  ASSERT_EQ(dl_sysinfo(&parent, &st), 0);
  std::string out = in_child([&] {
    dl_sysinfo_t child;
    dl::Status cst;
    if (dl_sysinfo(&child, &cst) != 0) return std::string("failed");
    return std::to_string(child.pid) + " " + std::to_string(child.parent_pid) + " " +
           std::to_string(getpid()) + " " + std::to_string(getppid()) + " " +
           (std::strcmp(child.nodename, parent.nodename) == 0 ? "same" : "differs");
  });
  std::istringstream in(out);
  int pid = 0, ppid = 0, real_pid = -1, real_ppid = -1;
  std::string node;
  in >> pid >> ppid >> real_pid >> real_ppid >> node;
  EXPECT_EQ(pid, real_pid);
  EXPECT_EQ(ppid, real_ppid);
  EXPECT_EQ(ppid, getpid());
  EXPECT_EQ(node, "same");
}

TEST(SystemInformation, ClearMakesTheNextRequestGatherAgain) {
  dl_sysinfo_t first, second;
  dl::Status st;
  ASSERT_EQ(dl_sysinfo(&first, &st), 0);
  EXPECT_EQ(dl_sysinfo_clear(), 0);
  ASSERT_EQ(dl_sysinfo(&second, &st), 0);
  EXPECT_STREQ(first.processors, second.processors);
  EXPECT_STREQ(first.nodename, second.nodename);
  EXPECT_STREQ(first.args, second.args);
  EXPECT_EQ(first.total_memory, second.total_memory);
}

TEST(SystemInformation, ConcurrentRequestsAfterClearSeeWholeRecords) {
  dl_sysinfo_t ref;
  dl::Status st;
  ASSERT_EQ(dl_sysinfo(&ref, &st), 0);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      auto* info = new dl_sysinfo_t;
      for (int i = 0; i < 50; ++i) {
        dl::Status s;
        if (dl_sysinfo(info, &s) != 0 || std::strcmp(info->processors, ref.processors) != 0 ||
            std::strcmp(info->nodename, ref.nodename) != 0)
          ++bad;
      }
      delete info;
    });
  for (int i = 0; i < 5; ++i) dl_sysinfo_clear();
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// The test program started again to print one item; env is its whole
// environment besides the sanitizer settings.
std::string restarted_item(const char* name, const std::vector<std::string>& args,
                           std::vector<std::string> env = {}) {
  char exe[PATH_MAX];
  if (!realpath("/proc/self/exe", exe)) return "no program";
  for (const auto& e : dltest::sanitizer_env()) env.push_back(e);
  env.push_back("GTEST_FILTER=SystemInformationChild.*");
  env.push_back(std::string("DLUTSYS_CHILD_ITEM=") + name);
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = dltest::run_child(exe, argv, env);
  size_t at = r.out.find("ITEM[");
  size_t end = r.out.find("]\n", at);
  if (at == std::string::npos || end == std::string::npos) return "no item: " + r.out;
  return r.out.substr(at + 5, end - at - 5);
}

// A private odbcinst.ini; the installer library reads the paths once per
// process, so only a new process sees it.
struct OdbcIni {
  dltest::TempDir dir;
  std::vector<std::string> env() const {
    return {"ODBCSYSINI=" + dir.path(), "ODBCINSTINI=odbcinst.ini", "HOME=" + dir.path()};
  }
};

// Registers a "Vorqual" driver entry the way an administrator would.
void register_driver(const OdbcIni& ini, const std::string& driver, const std::string& version) {
  std::string templ = ini.dir.path() + "/driver.tmpl";
  std::ofstream(templ) << "[Vorqual]\nDescription=Vorqual ODBC driver\nDriver=" << driver
                       << "\nVersionInstalled=" << version << "\n";
  std::ofstream(ini.dir.path() + "/odbcinst.ini", std::ios::app).flush();
  auto r = dltest::run_child("/usr/bin/odbcinst", {"odbcinst", "-i", "-d", "-f", templ}, ini.env());
  ASSERT_TRUE(r.exited_ok()) << r.out;
}

TEST(SystemInformation, UnregisteredOdbcDriverIsNotInstalled) {
  OdbcIni ini;
  std::ofstream(ini.dir.path() + "/odbcinst.ini") << "[Other]\nDriver=/x/libother.so\n";
  EXPECT_EQ(restarted_item("REG_ODBC_DRV", {}, ini.env()), "Not installed");
  EXPECT_EQ(restarted_item("REG_ODBC_VER", {}, ini.env()), "Not installed");
}

TEST(SystemInformation, RegisteredOdbcDriverGivesItsLibraryAndVersion) {
  OdbcIni ini;
  register_driver(ini, "/opt/vq/lib/libqvlodbc.so", "6.0.4.1 Production");
  EXPECT_EQ(restarted_item("REG_ODBC_DRV", {}, ini.env()), "/opt/vq/lib/libqvlodbc.so");
  EXPECT_EQ(restarted_item("REG_ODBC_VER", {}, ini.env()), "6.0.4.1 Production");
}

TEST(SystemInformation, ArgumentsOfARestartedProgramAreQuotedAndMasked) {
  std::string args = restarted_item("ARGS", {"a b", "PASSWORD=hunter2", "plain"});
  EXPECT_EQ(args, "'a b' PASSWORD=******** plain");
  EXPECT_EQ(restarted_item("ARGS", {}), "None");
}

TEST(SystemInformation, OverlongArgumentsAreCutAtAWholeArgumentVisibly) {
  // Quotes grow threefold in shell quoting: five such arguments do not fit
  // the 1023 characters of ARGS.
  std::string quotes = std::string(100, '\'') + " x";
  std::string text = restarted_item("ARGS", {"first", quotes, quotes, quotes, quotes, quotes});
  EXPECT_LT(text.size(), 1024u);
  EXPECT_EQ(text.compare(0, 6, "first "), 0) << text;
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), " ...") << text;
}

// Runs only when started by the tests above: prints the item asked for;
// with DLUTSYS_CHILD_CLEAR it asks twice, clears the cache and asks again.
TEST(SystemInformationChild, PrintsTheItemAskedFor) {
  const char* name = std::getenv("DLUTSYS_CHILD_ITEM");
  if (!name) GTEST_SKIP() << "started only as a child";
  if (std::getenv("DLUTSYS_CHILD_CLEAR")) {
    item(name);
    item(name);
    dl_sysinfo_clear();
  }
  std::printf("ITEM[%s]\n", item(name).c_str());
}

std::string file_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SystemInformation, RecordIsGatheredOnceUntilClearedAsTheParmsTraceShows) {
  dltest::TempDir tmp;
  std::string trace = tmp.path() + "/trace.log";
  std::string pid = restarted_item(
      "PID", {}, {"DL_SYS_DEBUG=PARMS", "DL_TRACE_FILE=" + trace, "DLUTSYS_CHILD_CLEAR=1"});
  EXPECT_NE(pid.find_first_not_of("0123456789"), 0u) << pid;
  std::string text = file_text(trace);
  EXPECT_NE(text.find("DL_SYS_DEBUG:  initializing options [PARMS]"), std::string::npos) << text;
  // Gathered at the first request and after the clear; the second request
  // copied the cache.
  EXPECT_EQ(count_of(text, "-> dl_sysinfo: ["), 2) << text;
  EXPECT_EQ(count_of(text, "<- dl_sysinfo: ["), 2) << text;
  EXPECT_GE(count_of(text, "   dl_sysinfo: ["), 1) << text;
  EXPECT_NE(text.find("<- dl_sysinfo_item: [PID] [" + pid + "]"), std::string::npos) << text;
}

TEST(SystemInformation, InvalidDebugSwitchIsAWarningOnly) {
  dltest::TempDir tmp;
  std::string trace = tmp.path() + "/trace.log";
  std::string endian =
      restarted_item("ENDIAN", {}, {"DL_SYS_DEBUG=PARMS LOUD", "DL_TRACE_FILE=" + trace});
  EXPECT_EQ(endian, "LITTLE");
  std::string text = file_text(trace);
  EXPECT_NE(text.find("DL_SYS_DEBUG:  WARNING: invalid options [PARMS LOUD]"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("-> dl_sysinfo: ["), std::string::npos) << text;
}

struct CpuinfoCase {
  const char* what;
  std::string text;
  const char* processors;
  int physical, cores, logical;
};

std::string cpu_lines(int physical, const std::vector<int>& cores, int per_processor,
                      const char* model) {
  std::string s;
  for (int p = 0; p < physical; ++p)
    for (int l = 0; l < per_processor; ++l)
      s += std::string("processor\t: 0\nmodel name\t: ") + model +
           "  \nphysical id\t: " + std::to_string(p) +
           "\ncpu cores\t: " + std::to_string(cores[p]) + "\ncache_alignment\t: 64\n\n";
  return s;
}

TEST(SystemInformation, ProcessorDescriptionGroupsPhysicalProcessorsByCores) {
  std::string long_flags = "flags\t\t: " + std::string(600, 'f') + " physical id : 9\n";
  CpuinfoCase cases[] = {
      {"two of eight cores", cpu_lines(2, {8, 8}, 16, "Xeon Gold"), "2(8): Xeon Gold", 2, 16, 32},
      {"eight then four", cpu_lines(2, {8, 4}, 1, "Mixed"), "1(4),1(8): Mixed", 2, 12, 2},
      {"no physical id", "model name\t: Plain CPU\ncache_alignment\t: 64\n", ": Plain CPU", 0, 0,
       0},
      {"tail of a long line", long_flags + cpu_lines(1, {2}, 2, "M"), "1(2): M", 1, 2, 2},
  };
  for (auto& c : cases) {
    dl_sysinfo_t info;
    std::memset(&info, 0, sizeof info);
    FILE* f = fmemopen(c.text.data(), c.text.size(), "r");
    ASSERT_NE(f, nullptr);
    dl_sysinfo_read_cpuinfo(f, &info);
    std::fclose(f);
    EXPECT_STREQ(info.processors, c.processors) << c.what;
    EXPECT_EQ(info.total_processors, c.physical) << c.what;
    EXPECT_EQ(info.total_cores, c.cores) << c.what;
    EXPECT_EQ(info.total_logical_processors, c.logical) << c.what;
    EXPECT_EQ(info.hardware_address_size, 64) << c.what;
  }
}

TEST(SystemInformation, GetUsernameCutsToTheBufferAndKeepsItOnFailure) {
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  char buf[64];
  EXPECT_STREQ(dl_getusername(buf, sizeof buf), pw->pw_name);
  char small[3] = "zz";
  dl_getusername(small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(pw->pw_name).substr(0, 2));
}

TEST(SystemInformationDebug, SwitchWordsSetExactlyThoseSwitches) {
  dl::Status st;
  char settings[DL_SYSINFO_SETTINGS_SIZE];
  ASSERT_EQ(dl_sysinfo_debug_config("ctrlblks, memory", &st), 0) << st.error;
  ASSERT_EQ(dl_sysinfo_debug_settings(settings, &st), 0);
  EXPECT_STREQ(settings, "CTRLBLKS MEMORY");
  // An empty list changes nothing.
  ASSERT_EQ(dl_sysinfo_debug_config("", &st), 0);
  dl_sysinfo_debug_settings(settings, &st);
  EXPECT_STREQ(settings, "CTRLBLKS MEMORY");
  ASSERT_EQ(dl_sysinfo_debug_config("OFF", &st), 0);
  dl_sysinfo_debug_settings(settings, &st);
  EXPECT_STREQ(settings, "");
  // Every word fits the settings buffer.
  ASSERT_EQ(dl_sysinfo_debug_config("MEMORY CLOCKS", &st), 0);
  dl_sysinfo_debug_settings(settings, &st);
  EXPECT_STREQ(settings, "CLOCKS MEMORY");
  ASSERT_EQ(dl_sysinfo_debug_config("OFF", &st), 0);
}

TEST(SystemInformationDebug, BadListsFailAndLeaveTheSwitchesOff) {
  dl::Status st;
  char settings[DL_SYSINFO_SETTINGS_SIZE];
  EXPECT_EQ(dl_sysinfo_debug_config("CLOCKS OFF MEMORY", &st), DL_OPT_GROUP_CONFLICT);
  EXPECT_STREQ(st.msgs[0], "OFF");
  EXPECT_STREQ(st.msgs[1], "CLOCKS");
  dl_sysinfo_debug_settings(settings, &st);
  EXPECT_STREQ(settings, "");

  EXPECT_EQ(dl_sysinfo_debug_config("VERBOSE", &st), DL_OPT_UNKNOWN_OPTION);
  EXPECT_EQ(dl_sysinfo_debug_config(nullptr, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "options");
  EXPECT_STREQ(st.msgs[1], "dl_sysinfo_debug_config");
  std::string longer(257, 'A');
  EXPECT_EQ(dl_sysinfo_debug_config(longer.c_str(), &st), DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], 257);
  EXPECT_EQ(st.data[1], 256);
  EXPECT_EQ(dl_sysinfo_debug_config("PARMS", nullptr), DL_NULL_STATUS);
}

}  // namespace
