// Environment settings: the override file is tested in a child program run
// from a temporary copy of the installation tree with a scrubbed
// environment; the other routines in this process.

#include "dlutenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmem.h"

namespace fs = std::filesystem;

namespace {

// A temporary installation: lib/libqvldl.so, bin/dlprobe and, when given,
// bin/VorqualEnvironment.cfg.
class Installation {
 public:
  explicit Installation(const std::string* cfg) {
    fs::create_directories(root() + "/lib");
    fs::create_directories(root() + "/bin");
    fs::copy_file(std::string(VORQUAL_STAGE_DIR) + "/lib/libqvldl.so", root() + "/lib/libqvldl.so");
    fs::copy_file(dltest::fixture_dir("bin") + "/dlprobe", root() + "/bin/dlprobe");
    if (cfg) dltest::write_file(root() + "/bin/VorqualEnvironment.cfg", *cfg);
  }
  const std::string& root() const { return dir_.path(); }

  // dl_getenv of each name in the probe, as "NAME=value" or "NAME unset".
  std::vector<std::string> getenv(const std::vector<std::string>& names,
                                  const std::vector<std::string>& process_env,
                                  const char* mode = "env") const {
    std::vector<std::string> args{root() + "/bin/dlprobe"};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<std::string> env = dltest::sanitizer_env();
    env.push_back(std::string("DLPROBE_MODE=") + mode);
    env.insert(env.end(), process_env.begin(), process_env.end());
    auto r = dltest::run_child(args[0], args, env);
    EXPECT_TRUE(r.exited_ok()) << r.out;
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t nl; (nl = r.out.find('\n', pos)) != std::string::npos; pos = nl + 1)
      lines.push_back(r.out.substr(pos, nl - pos));
    return lines;
  }

 private:
  dltest::TempDir dir_;
};

TEST(OverrideFile, OnlyTheFirstTenLinesCountAndAnEmptyValueHides) {
  std::string cfg =
      "V1=one\n"
      "A=\n"
      "SP =x\n"
      "EQ=b=c\n"
      "DUP=first\n"
      "DUP=second\n"
      "V7=seven\n"
      "V8=eight\n"
      "V9=nine\n"
      "V10=ten\n"
      "V11=eleven\n"
      "V12=twelve\n";
  Installation inst(&cfg);
  auto got = inst.getenv({"V1", "A", "SP", "SP ", "EQ", "DUP", "V10", "V11", "V12", "HOME"},
                         {"V1=process", "A=process", "SP=process", "V11=process"});
  std::vector<std::string> want{"V1=one",    "A=",          "SP=process", "SP =x",
                                "EQ=b=c",    "DUP=first",   "V10=ten",    "V11=process",
                                "V12 unset", "HOME unset"};
  EXPECT_EQ(got, want);
}

TEST(OverrideFile, LineRulesNamesAndPieces) {
  std::string long_name(130, 'N');
  std::string cfg = "no equals sign here\n\n" + long_name + "=cut\n" + "LONG=" +
                    std::string(300, 'a') + "\n" + "LAST=xyz";  // no final line feed
  Installation inst(&cfg);
  auto got = inst.getenv({long_name.substr(0, 127), long_name, "LONG", "LAST"}, {"LAST=process"});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], long_name.substr(0, 127) + "=cut") << "names keep 127 characters";
  EXPECT_EQ(got[1], long_name + " unset");
  // A 256-byte read takes "LONG=" and 250 characters; the rest is a piece
  // without '=' and is skipped.
  EXPECT_EQ(got[2], "LONG=" + std::string(250, 'a'));
  EXPECT_EQ(got[3], "LAST=xyz");
}

TEST(OverrideFile, ThreadsRacingTheFirstReadAllSeeTheOverride) {
  std::string cfg = "V1=one\n";
  Installation inst(&cfg);
  for (int round = 0; round < 5; ++round) {
    auto got = inst.getenv({"V1"}, {"V1=process"}, "threads");
    EXPECT_EQ(got, std::vector<std::string>(16, "one")) << "round " << round;
  }
}

TEST(OverrideFile, WithoutTheFileTheProcessEnvironmentCounts) {
  Installation inst(nullptr);
  auto got = inst.getenv({"A", "B"}, {"A=process"});
  EXPECT_EQ(got, (std::vector<std::string>{"A=process", "B unset"}));
  // This process has no override file either.
  EXPECT_EQ(dl_getenv("PATH"), std::getenv("PATH"));
  EXPECT_EQ(dl_getenv("DLUTENV_TEST_NEVER_SET"), nullptr);
  EXPECT_EQ(dl_getenv(nullptr), nullptr);
}

TEST(Putenv, KeepsOneStringPerNameAndRemovesWithEmptyValue) {
  ASSERT_EQ(dl_putenv("DLUTENV_TEST_X=1"), 0);
  EXPECT_STREQ(std::getenv("DLUTENV_TEST_X"), "1");
  char text[] = "DLUTENV_TEST_X=2";
  ASSERT_EQ(dl_putenv(text), 0);
  text[15] = '9';  // the caller's text is copied, not kept
  EXPECT_STREQ(dl_getenv("DLUTENV_TEST_X"), "2");
  ASSERT_EQ(dl_putenv("DLUTENV_TEST_X="), 0);
  EXPECT_EQ(std::getenv("DLUTENV_TEST_X"), nullptr);
  EXPECT_EQ(dl_putenv(nullptr), -1);
}

TEST(Environ, CopyHoldsTheProcessEntries) {
  char** env = nullptr;
  int n = dl_getenviron(&env);
  ASSERT_GE(n, 0);
  int count = 0;
  while (environ[count]) ++count;
  EXPECT_EQ(n, count);
  for (int i = 0; i < n; ++i) EXPECT_EQ(env[i], environ[i]);
  EXPECT_EQ(env[n], nullptr);
  dl_mem_free(DL_MEM_DATA_HANDLE, env);
}

bool sorted_by_name(char** env, int n) {
  for (int i = 1; i < n; ++i)
    if (dl_cmp_env(&env[i - 1], &env[i]) > 0) return false;
  return true;
}

TEST(Environ, CombineWithMergeReplacesAndSorts) {
  ASSERT_EQ(dl_putenv("DLUTENV_TEST_PATHLESS=1"), 0);
  int before = 0;
  while (environ[before]) ++before;
  bool had_path = std::getenv("PATH") != nullptr;
  const char* entries[] = {"PATH=/x", "DLUTENV_TEST_NEW=1", nullptr};
  char** env = nullptr;
  int n = dl_combine_environs(const_cast<char**>(entries), true, &env);
  EXPECT_EQ(n, before + (had_path ? 1 : 2));
  EXPECT_EQ(env[n], nullptr);
  EXPECT_TRUE(sorted_by_name(env, n));
  int paths = 0;
  bool found_new = false;
  for (int i = 0; i < n; ++i) {
    if (std::strncmp(env[i], "PATH=", 5) == 0) {
      ++paths;
      EXPECT_STREQ(env[i], "PATH=/x");
    }
    found_new |= std::strcmp(env[i], "DLUTENV_TEST_NEW=1") == 0;
  }
  EXPECT_EQ(paths, 1);
  EXPECT_TRUE(found_new);
  dl_mem_free(DL_MEM_DATA_HANDLE, env);
  dl_putenv("DLUTENV_TEST_PATHLESS=");
}

TEST(Environ, CombineWithoutMergeHoldsOnlyTheEntries) {
  const char* entries[] = {"PATH=/x", "B=2", "A=1", "PATH=/y", nullptr};
  char** env = nullptr;
  int n = dl_combine_environs(const_cast<char**>(entries), false, &env);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(env[0], "A=1");
  EXPECT_STREQ(env[1], "B=2");
  EXPECT_STREQ(env[2], "PATH=/y");
  EXPECT_EQ(env[3], nullptr);
  dl_mem_free(DL_MEM_DATA_HANDLE, env);
  EXPECT_EQ(dl_combine_environs(nullptr, false, &env), 0);
  dl_mem_free(DL_MEM_DATA_HANDLE, env);
}

TEST(Environ, ParseCutsWordsAndUnquotesValues) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"A='x y' B=2", {"A=x y", "B=2"}},
      {"  C=\"p q\"   D=  ", {"C=p q", "D="}},
      {"E='open F=1", {"E='open F=1"}},
      {"G=\"a \\\" b\" H='' I='", {"G=a \\\" b", "H=", "I='"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::string text(c.text);
    char** env = nullptr;
    int n = dl_parse_environ(&text[0], &env);
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(env[i], c.want[i]) << c.text;
    EXPECT_EQ(env[n], nullptr);
    dl_mem_free(DL_MEM_DATA_HANDLE, env);
  }
}

TEST(Environ, EntriesCompareByNameOnly) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"A=1", "A=2", 0}, {"A", "A=x", 0},   {"A=1", "AB=1", -1}, {"AB=1", "A=1", 1},
      {"B", "A=1", 1},   {"a=1", "B=1", 1}, {"\x80=1", "A=1", -1},  // bytes are signed
  };
  for (const Case& c : cases) {
    int r = dl_cmp_env(&c.a, &c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace
