// Program path and command line: children started with known arguments
// report what dl_argcargv and dl_getcmdline make of them.

#include "dlsys.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"

namespace {

std::string probe() { return dltest::fixture_dir("bin") + "/dlprobe"; }

std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

dltest::ChildResult run_probe(const char* mode, std::vector<std::string> args,
                              std::vector<std::string> env = {}) {
  args.insert(args.begin(), probe());
  std::vector<std::string> e = dltest::sanitizer_env();
  e.push_back(std::string("DLPROBE_MODE=") + mode);
  e.insert(e.end(), env.begin(), env.end());
  auto r = dltest::run_child(probe(), args, e);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  return r;
}

std::string argv_report(const std::vector<std::string>& args) {
  std::string out = "argc " + std::to_string(args.size()) + "\n";
  for (const auto& a : args) out += "[" + a + "]\n";
  return out;
}

TEST(CommandLine, ArgumentsWithBlanksQuotesAndBackslashesComeBackExactly) {
  std::vector<std::string> args{"a b", "it's", "x\\y"};
  auto r = run_probe("argv", args);
  std::vector<std::string> want{real(probe())};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(r.out, argv_report(want));
}

TEST(CommandLine, ShellSpecialAndEmptyArgumentsComeBackExactly) {
  std::vector<std::string> args{"",        "$HOME", "a\"b",  "'",   "''x", "tab\there",
                                "*.txt",   "a;b",   "-x=1",  "\\",  "q'",  "\"\"",
                                "back\\'", "line\nfeed"};
  auto r = run_probe("argv", args);
  std::vector<std::string> want{real(probe())};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(r.out, argv_report(want));
}

TEST(CommandLine, TextQuotesEveryArgumentAShellWouldInterpret) {
  auto r = run_probe("cmdline", {"a", "b c", "it's", "x\\y", "", "plain-1.txt"});
  EXPECT_EQ(r.out, "[" + probe() + " a 'b c' 'it'\"'\"'s' 'x\\y' '' plain-1.txt]\n");
}

TEST(CommandLine, CapacityCountsSeparatorQuotesAndTerminator) {
  size_t len = probe().size();
  struct Case {
    size_t capacity;
    std::string want;
  } cases[] = {
      {len, ""},  // the program name and its terminator do not fit
      {len + 1, probe()},
      {len + 4, probe()},  // blank, "abc" and terminator need 5
      {len + 5, probe() + " abc"},
      {len + 10, probe() + " abc"},  // "'d e'" needs 6 more
      {len + 11, probe() + " abc 'd e'"},
  };
  for (const Case& c : cases) {
    auto r = run_probe("cmdline", {"abc", "d e"}, {"DLPROBE_CAPACITY=" + std::to_string(c.capacity)});
    EXPECT_EQ(r.out, "[" + c.want + "]\n") << "capacity " << c.capacity;
  }
}

TEST(CommandLine, LongCommandLineIsCutAfter1024Bytes) {
  std::vector<std::string> args{std::string(400, 'a'), std::string(400, 'b'),
                                std::string(400, 'c')};
  auto r = run_probe("argv", args);
  size_t used = probe().size() + 1 + 401 + 401;
  ASSERT_LT(used, 1024u);
  std::vector<std::string> want{real(probe()), args[0], args[1], std::string(1024 - used, 'c')};
  EXPECT_EQ(r.out, argv_report(want));
}

TEST(ExePath, IsTheRealPathOfTheRunningProgram) {
  dl::Status st(0);
  char path[4097];
  ASSERT_EQ(dl_exe_path(path, sizeof path, &st), 0) << st.what();
  EXPECT_EQ(std::string(path), real("/proc/self/exe"));
  EXPECT_NE(dl_exe_path(path, 5, &st), 0);
  EXPECT_EQ(st.error, DL_NAME_TOO_LONG);
  EXPECT_STREQ(path, "");
}

// Sets PATH for one test and puts it back.
class PathGuard {
 public:
  explicit PathGuard(const char* value) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv("PATH", value, 1);
    else
      unsetenv("PATH");
  }
  ~PathGuard() {
    if (had_)
      setenv("PATH", old_.c_str(), 1);
    else
      unsetenv("PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(FindInPath, FirstExecutableFileOnPath) {
  dltest::TempDir t;
  std::string d1 = t.path() + "/d1", d2 = t.path() + "/d2", d3 = t.path() + "/d3";
  for (const auto& d : {d1, d2, d3}) mkdir(d.c_str(), 0755);
  mkdir((d1 + "/tool").c_str(), 0755);  // a folder is no program
  dltest::write_file(d2 + "/tool", "data\n");
  chmod((d2 + "/tool").c_str(), 0644);  // not executable
  dltest::write_file(d3 + "/tool", "#!/bin/sh\n");
  chmod((d3 + "/tool").c_str(), 0700);
  char buf[4097];
  {
    PathGuard g((":" + d1 + ":" + d2 + ":" + d3).c_str());
    EXPECT_STREQ(dl_findinpath("tool", buf, sizeof buf), (d3 + "/tool").c_str());
    EXPECT_EQ(dl_findinpath("absent", buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
  }
  {
    PathGuard g(("/nonexistent:" + d3).c_str());
    EXPECT_STREQ(dl_findinpath("tool", buf, sizeof buf), (d3 + "/tool").c_str());
  }
  {
    PathGuard g(nullptr);
    EXPECT_EQ(dl_findinpath("tool", buf, sizeof buf), nullptr);
  }
  {
    PathGuard g((d3 + ":" + std::string(4093 - d3.size() - 1, 'x')).c_str());
    EXPECT_EQ(dl_findinpath("tool", buf, sizeof buf), nullptr) << "PATH too long";
  }
  {
    PathGuard g((d3 + ":" + std::string(4092 - d3.size() - 1, 'x')).c_str());
    EXPECT_NE(dl_findinpath("tool", buf, sizeof buf), nullptr) << "PATH just short enough";
  }
}

TEST(FindInPath, NameWithSlashIsResolvedNotSearched) {
  dltest::TempDir t;
  std::string file = t.path() + "/prog";
  dltest::write_file(file, "x");
  std::string link = t.path() + "/alias";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  char buf[4097];
  PathGuard g("/nonexistent");
  EXPECT_STREQ(dl_findinpath(link.c_str(), buf, sizeof buf), file.c_str());
}

}  // namespace
