// Installation paths and settings. The directory caches fill once per
// process, so each case that depends on the environment runs in a new copy of
// this program (the InstallPathsProbe suite) with the environment it needs,
// and reports what it saw in a file.

#include "dlutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmsg.h"

namespace {

const char kProbeAction[] = "DLUTIL_PATHS_PROBE";
const char kProbeOut[] = "DLUTIL_PATHS_PROBE_OUT";
const char kProbeThen[] = "DLUTIL_PATHS_PROBE_THEN";
const char kProbeDelta[] = "DLUTIL_PATHS_PROBE_DELTA";

const char* const kPathVariables[] = {"VORQUAL_HOME", "VORQUAL_DATA", "VORQUAL_LOGS",
                                      "VORQUAL_LIBS", "VORQUAL_LANG", "VORQUAL_ENV"};

std::string stage_root() { return std::filesystem::canonical(VORQUAL_STAGE_DIR).string(); }

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The six directories, one per line.
std::string paths_report() {
  std::string out;
  for (const char* p : {dl_home_path(), dl_data_path(), dl_log_path(), dl_lib_path(),
                        dl_config_path(), dl_config_lang_path()})
    out += std::string(p) + "\n";
  return out;
}

std::string paths_of(const std::string& home, const std::string& data, const std::string& log,
                     const std::string& lib, const std::string& config, const std::string& lang) {
  return home + "\n" + data + "\n" + log + "\n" + lib + "\n" + config + "\n" + lang + "\n";
}

// Runs the probe `action` in a new process without the installation
// variables except those in `set` (NAME=value). `then` (NAME=value lines, a
// bare NAME unsets) is applied by the probe before its second report.
std::string run_probe(const std::string& action, const std::vector<std::string>& set,
                      const std::string& then = "", const std::string& delta = "") {
  dltest::TempDir dir;
  std::string out = dir.path() + "/probe.txt";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool drop = false;
    for (const char* v : kPathVariables)
      if (std::strncmp(*e, v, std::strlen(v)) == 0 && (*e)[std::strlen(v)] == '=') drop = true;
    if (!drop) env.push_back(*e);
  }
  for (const auto& s : set) env.push_back(s);
  env.push_back(std::string(kProbeAction) + "=" + action);
  env.push_back(std::string(kProbeOut) + "=" + out);
  env.push_back(std::string(kProbeThen) + "=" + then);
  env.push_back(std::string(kProbeDelta) + "=" + delta);
  auto r = dltest::run_child("/proc/self/exe",
                             {"dl_tests", "--gtest_filter=InstallPathsProbe.Run"}, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  return read_file(out);
}

void apply_then(const char* then) {
  std::istringstream in(then ? then : "");
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      unsetenv(line.c_str());
    else
      setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
}

// The default environment file with a buffer of the configuration
// directory's length plus delta bytes.
std::string envfile_report(int delta) {
  size_t size = std::strlen(dl_config_path()) + delta;
  std::vector<char> name(size + 1, '\0');
  dl::Status st(0);
  int rc = dl_vorqual_filename(name.data(), size, "probe_routine", &st);
  std::ostringstream out;
  out << rc << "\n" << st.info << "\n" << st.buffer << "\n" << st.location << "\n";
  out << (rc ? st.what() : name.data()) << "\n";
  return out.str();
}

TEST(InstallPathsProbe, Run) {
  const char* action = std::getenv(kProbeAction);
  if (!action) GTEST_SKIP() << "runs only in a probe process";
  std::string out;
  if (std::strcmp(action, "paths") == 0) {
    out = paths_report();
    apply_then(std::getenv(kProbeThen));
    out += "--\n" + paths_report();
  } else if (std::strcmp(action, "envfile") == 0) {
    out = envfile_report(std::atoi(std::getenv(kProbeDelta)));
  }
  std::ofstream(std::getenv(kProbeOut)) << out;
}

TEST(InstallPaths, StagedRootIsInstallationWhenHomeUnset) {
  std::string s = stage_root();
  std::string want = paths_of(s, s, s + "/logs", s + "/lib", s + "/config", s + "/config/english");
  EXPECT_EQ(run_probe("paths", {}), want + "--\n" + want);
  struct stat sb;
  EXPECT_EQ(stat((s + "/config/english/messages").c_str(), &sb), 0) << "staged language folder";
}

TEST(InstallPaths, EnvironmentCases) {
  std::string long_home = "/" + std::string(249, 'h');  // 250 characters
  std::string too_long = "/" + std::string(299, 'h');
  struct Case {
    std::vector<std::string> set;
    std::string want;
  } cases[] = {
      {{"VORQUAL_HOME=/srv/q///"},
       paths_of("/srv/q", "/srv/q", "/srv/q/logs", "/srv/q/lib", "/srv/q/config",
                "/srv/q/config/english")},
      {{"VORQUAL_HOME=/"}, paths_of("/", "/", "/logs", "/lib", "/config", "/config/english")},
      {{"VORQUAL_HOME=/q", "VORQUAL_LANG=French"},
       paths_of("/q", "/q", "/q/logs", "/q/lib", "/q/config", "/q/config/french")},
      {{"VORQUAL_HOME=/q", "VORQUAL_DATA="},
       paths_of("/q", "/q", "/q/logs", "/q/lib", "/q/config", "/q/config/english")},
      {{"VORQUAL_HOME=/q", "VORQUAL_DATA=/d//", "VORQUAL_LOGS=/l/", "VORQUAL_LIBS=/b/"},
       paths_of("/q", "/d", "/l", "/b", "/d/config", "/d/config/english")},
      {{"VORQUAL_HOME=/q", "VORQUAL_LOGS=", "VORQUAL_LIBS="},
       paths_of("/q", "/q", "", "", "/q/config", "/q/config/english")},
      // Joined directories past 255 characters are refused, not cut.
      {{"VORQUAL_HOME=" + long_home},
       paths_of(long_home, long_home, long_home + "/logs", long_home + "/lib", "", "")},
      {{"VORQUAL_HOME=" + too_long}, paths_of("", "", "", "", "", "")},
      {{"VORQUAL_HOME=/q", "VORQUAL_LANG=" + std::string(300, 'x')},
       paths_of("/q", "/q", "/q/logs", "/q/lib", "/q/config", "")},
  };
  for (const Case& c : cases) {
    std::string got = run_probe("paths", c.set);
    EXPECT_EQ(got.substr(0, got.find("--\n")), c.want) << c.set[0];
  }
}

TEST(InstallPaths, CachesKeepTheirFirstValue) {
  std::string want = paths_of("/q", "/q", "/q/logs", "/q/lib", "/q/config", "/q/config/english");
  EXPECT_EQ(run_probe("paths", {"VORQUAL_HOME=/q"},
                      "VORQUAL_HOME=/other\nVORQUAL_LANG=german\nVORQUAL_LOGS=/l"),
            want + "--\n" + want);
}

TEST(InstallPaths, EmptyOrRefusedDirectoryIsNotCached) {
  std::string first = paths_of("/q", "/q", "", "/q/lib", "/q/config", "/q/config/english");
  std::string second = paths_of("/q", "/q", "/late", "/q/lib", "/q/config", "/q/config/english");
  EXPECT_EQ(run_probe("paths", {"VORQUAL_HOME=/q", "VORQUAL_LOGS="}, "VORQUAL_LOGS=/late"),
            first + "--\n" + second);
  std::string refused = paths_of("", "", "", "", "", "");
  std::string ok = paths_of("/ok", "/ok", "/ok/logs", "/ok/lib", "/ok/config", "/ok/config/english");
  EXPECT_EQ(run_probe("paths", {"VORQUAL_HOME=/" + std::string(300, 'h')}, "VORQUAL_HOME=/ok"),
            refused + "--\n" + ok);
}

TEST(InstallPaths, PathsAreStableAcrossThreads) {
  // Whatever this process computed first, every thread sees the same text.
  std::string want = paths_report();
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = paths_report(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, want);
  EXPECT_EQ(dl_home_path(), dl_home_path());
}

// Sets or unsets one variable for a scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(DefaultEnvironmentFile, ConfigurationFolderLengthTest) {
  dltest::TempDir data;
  std::filesystem::create_directories(data.path() + "/config");
  dltest::write_file(data.path() + "/config/Vorqual.xml", "<x/>");
  std::string config = data.path() + "/config";
  std::string set = "VORQUAL_DATA=" + data.path();

  // 13 bytes more than the folder hold "/Vorqual.xml" and its terminator.
  std::istringstream ok(run_probe("envfile", {set}, "", "13"));
  std::string rc, info, buffer, location, text;
  std::getline(ok, rc);
  std::getline(ok, info);
  std::getline(ok, buffer);
  std::getline(ok, location);
  std::getline(ok, text);
  EXPECT_EQ(rc, "0");
  EXPECT_EQ(text, config + "/Vorqual.xml");

  std::istringstream small(run_probe("envfile", {set}, "", "12"));
  std::getline(small, rc);
  std::getline(small, info);
  std::getline(small, buffer);
  std::getline(small, location);
  std::getline(small, text);
  EXPECT_EQ(rc, std::to_string(DL_ENV_FILE_NAME));
  EXPECT_EQ(buffer, config);
  EXPECT_NE(location.find("(probe_routine)"), std::string::npos) << location;
}

TEST(DefaultEnvironmentFile, MissingDefaultFileStillNormalises) {
  // The real path is textual: a default file that is not there yet still
  // has a name.
  dltest::TempDir data;
  std::istringstream in(run_probe("envfile", {"VORQUAL_DATA=" + data.path()}, "", "200"));
  std::string rc, info, buffer, location, text;
  std::getline(in, rc);
  std::getline(in, info);
  std::getline(in, buffer);
  std::getline(in, location);
  std::getline(in, text);
  EXPECT_EQ(rc, "0");
  EXPECT_EQ(text, data.path() + "/config/Vorqual.xml");
}

TEST(DefaultEnvironmentFile, VariableNamesTheFile) {
  dltest::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/sub");
  dltest::write_file(dir.path() + "/env.xml", "<x/>");
  std::string given = dir.path() + "/sub/../env.xml";
  EnvGuard env("VORQUAL_ENV", given.c_str());
  char name[PATH_MAX];
  dl::Status st(0);

  // Normalised to the real path.
  ASSERT_EQ(dl_vorqual_filename(name, sizeof name, "caller", &st), 0) << st.what();
  EXPECT_EQ(std::string(name), dir.path() + "/env.xml");

  // The value and its terminator must fit before anything else happens.
  EXPECT_EQ(dl_vorqual_filename(name, given.size(), "caller", &st), DL_ENV_FILE_NAME);
  EXPECT_EQ(std::string(st.buffer), given);
  EXPECT_NE(std::string(st.location).find("(caller)"), std::string::npos) << st.location;
  EXPECT_NE(std::string(st.what()).find("cannot be formed: " + given), std::string::npos)
      << st.what();
  EXPECT_EQ(dl_vorqual_filename(name, given.size() + 1, "caller", &st), 0) << st.what();
  EXPECT_EQ(std::string(name), dir.path() + "/env.xml");
}

TEST(DefaultEnvironmentFile, BadNamesAndArguments) {
  char name[PATH_MAX];
  dl::Status st(0);
  {
    // A reference the file layer cannot translate.
    EnvGuard env("VORQUAL_ENV", "{$NO_SUCH_REF_X}");
    EXPECT_EQ(dl_vorqual_filename(name, sizeof name, "caller", &st), DL_ENV_FILE_NAME);
    EXPECT_EQ(st.info, 0);
    EXPECT_NE(std::string(st.location).find("(caller)"), std::string::npos) << st.location;
  }
  {
    // Longer than any file-layer name.
    std::string too_long = "/" + std::string(300, 'x') + "/env.xml";
    EnvGuard env("VORQUAL_ENV", too_long.c_str());
    EXPECT_EQ(dl_vorqual_filename(name, sizeof name, nullptr, &st), DL_ENV_FILE_NAME);
    EXPECT_NE(std::string(st.location).find("(dl_vorqual_filename)"), std::string::npos);
  }
  EXPECT_EQ(dl_vorqual_filename(nullptr, 10, "caller", &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl_vorqual_filename(name, sizeof name, "caller", nullptr), DL_NULL_ARGUMENT);
}

TEST(ServerPort, FromVariableOrDefault) {
  struct Case {
    const char* value;
    int want;
  } cases[] = {{nullptr, 7555}, {"8000", 8000}, {"abc", 0}, {"", 0}, {" 42", 42}};
  for (const Case& c : cases) {
    EnvGuard env("VORQUAL_PORT", c.value);
    EXPECT_EQ(dl_vorqual_port(), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(LibrarySearchPath, ReadAtEveryCallAndCut) {
  {
    EnvGuard env("LD_LIBRARY_PATH", nullptr);
    EXPECT_STREQ(dl_libpath(), "");
  }
  {
    EnvGuard env("LD_LIBRARY_PATH", "/a:/b");
    EXPECT_STREQ(dl_libpath(), "/a:/b");
  }
  std::string long_path(400, 'p');
  EnvGuard env("LD_LIBRARY_PATH", long_path.c_str());
  EXPECT_EQ(std::string(dl_libpath()), long_path.substr(0, 255));
}

class TempDirSetting : public ::testing::Test {
 protected:
  ~TempDirSetting() override { dl_set_tmpdir(""); }
};

TEST_F(TempDirSetting, SettingThenVariableThenDefault) {
  char buf[DL_PATH_SIZE];
  {
    EnvGuard env("TMPDIR", nullptr);
    EXPECT_STREQ(dl_tmpdir(buf, sizeof buf), "/tmp");
    char small[4];
    EXPECT_STREQ(dl_tmpdir(small, sizeof small), "/tm");
  }
  EnvGuard env("TMPDIR", "/var/tmp");
  EXPECT_STREQ(dl_tmpdir(buf, sizeof buf), "/var/tmp");
  dl_set_tmpdir("/scratch");
  EXPECT_STREQ(dl_tmpdir(buf, sizeof buf), "/scratch");
  // Too long a setting is refused and the one before kept.
  dl_set_tmpdir(std::string(300, 'd').c_str());
  EXPECT_STREQ(dl_tmpdir(buf, sizeof buf), "/scratch");
  dl_set_tmpdir("");
  EXPECT_STREQ(dl_tmpdir(buf, sizeof buf), "/var/tmp");
  dl_set_tmpdir("/scratch");
  dl_set_tmpdir(nullptr);
  EXPECT_STREQ(dl_tmpdir(buf, sizeof buf), "/var/tmp");
  EXPECT_EQ(dl_tmpdir(nullptr, 10), nullptr);
}

std::vector<std::string> dir_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

TEST_F(TempDirSetting, CheckCreatesAndRemovesAFile) {
  dltest::TempDir dir;
  dl_set_tmpdir(dir.path().c_str());
  EXPECT_EQ(dl_check_tmpdir(), 0);
  EXPECT_EQ(dl_check_tmpdir(), 0);
  EXPECT_TRUE(dir_entries(dir.path()).empty());
}

TEST_F(TempDirSetting, CheckReportsTheSystemError) {
  dltest::TempDir dir;
  dl_set_tmpdir((dir.path() + "/missing").c_str());
  EXPECT_EQ(dl_check_tmpdir(), ENOENT);
  dltest::write_file(dir.path() + "/plain", "x");
  dl_set_tmpdir((dir.path() + "/plain").c_str());
  EXPECT_EQ(dl_check_tmpdir(), ENOTDIR);
  if (geteuid() != 0) {
    std::filesystem::create_directory(dir.path() + "/locked");
    chmod((dir.path() + "/locked").c_str(), 0500);
    dl_set_tmpdir((dir.path() + "/locked").c_str());
    EXPECT_EQ(dl_check_tmpdir(), EACCES);
  }
}

// Names are qvl<pid>_<n>.tmp with a counter n; links planted for many n show
// that a name already taken is skipped and never followed.
TEST_F(TempDirSetting, CheckNeverFollowsPlantedLinks) {
  dltest::TempDir dir, away;
  std::string victim = away.path() + "/victim";
  dltest::write_file(victim, "keep");
  std::string absent = away.path() + "/absent";
  int pid = static_cast<int>(getpid());
  for (int n = 0; n < 4000; ++n) {
    std::string name = dir.path() + "/qvl" + std::to_string(pid) + "_" + std::to_string(n) + ".tmp";
    // Every other name is a link: each call meets at least one.
    if (n % 2 == 0) {
      ASSERT_EQ(symlink(n % 4 ? victim.c_str() : absent.c_str(), name.c_str()), 0);
    }
  }
  dl_set_tmpdir(dir.path().c_str());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dl_check_tmpdir(), 0);
  EXPECT_EQ(read_file(victim), "keep");
  struct stat sb;
  EXPECT_NE(lstat(absent.c_str(), &sb), 0) << "a dangling link was followed";
  EXPECT_EQ(dir_entries(dir.path()).size(), 2000u) << "links kept, no file left";

  // A folder where every name is taken gives EEXIST, still without following.
  dltest::TempDir full;
  for (int n = 0; n < 4000; ++n) {
    std::string name = full.path() + "/qvl" + std::to_string(pid) + "_" + std::to_string(n) + ".tmp";
    ASSERT_EQ(symlink(absent.c_str(), name.c_str()), 0);
  }
  dl_set_tmpdir(full.path().c_str());
  EXPECT_EQ(dl_check_tmpdir(), EEXIST);
  EXPECT_NE(lstat(absent.c_str(), &sb), 0);
}

TEST(HostName, IsTheShortNodeNameAndCached) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  std::string node = u.nodename;
  const char* name = dl_hostname();
  ASSERT_NE(name, nullptr);
  // The node name, or its short form before the first '.'.
  ASSERT_GT(std::strlen(name), 0u);
  EXPECT_LE(std::strlen(name), 64u);
  EXPECT_EQ(node.compare(0, std::strlen(name), name), 0) << name << " vs " << node;
  EXPECT_EQ(dl_hostname(), name);
  // Every failure fill carries it.
  dl::Status st(0);
  DL_FAIL(&st, DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.host, name);
}

TEST(HostName, SameTextFromManyThreads) {
  std::string want = dl_hostname();
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = dl_hostname(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, want);
}

// Fake editors on PATH record their arguments, one per line.
class EditorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* ed : {"vi", "emacs", "ed", "ex", "myed"}) {
      std::string path = bin_.path() + "/" + ed;
      dltest::write_file(path, std::string("#!/bin/sh\necho ") + ed + " > \"$EDLOG\"\n" +
                                   "for a in \"$@\"; do echo \"$a\" >> \"$EDLOG\"; done\n");
      chmod(path.c_str(), 0700);
    }
    log_ = bin_.path() + "/log";
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    path_ = std::make_unique<EnvGuard>("PATH", (bin_.path() + ":" + old_path).c_str());
    edlog_ = std::make_unique<EnvGuard>("EDLOG", log_.c_str());
  }
  std::string run(const char* editor, const char* file) {
    std::filesystem::remove(log_);
    int rc = dl_edit_file(editor, file);
    EXPECT_EQ(rc, 0);
    return read_file(log_);
  }
  dltest::TempDir bin_;
  std::string log_;
  std::unique_ptr<EnvGuard> path_, edlog_;
};

TEST_F(EditorRun, EditorChoiceAndOneArgument) {
  {
    EnvGuard env("EDITOR", "emacs");
    EXPECT_EQ(run(nullptr, "a b.txt"), "emacs\na b.txt\n");
    EXPECT_EQ(run("", "a b.txt"), "emacs\na b.txt\n");
    EXPECT_EQ(run("Ex", "f"), "ex\nf\n");
  }
  {
    EnvGuard env("EDITOR", nullptr);
    EXPECT_EQ(run(nullptr, "f"), "vi\nf\n");
  }
  {
    EnvGuard env("EDITOR", "");  // empty counts as unset
    EXPECT_EQ(run(nullptr, "f"), "vi\nf\n");
  }
  EXPECT_EQ(run("ED", "f"), "ed\nf\n");
  EXPECT_EQ(run("myed -x", "f"), "myed\n-x\nf\n");
  // Shell characters in the name stay part of the one argument.
  std::string pwned = bin_.path() + "/pwned";
  std::string nasty = "x'; touch " + pwned + "; echo '$(id)`id`";
  EXPECT_EQ(run("myed", nasty.c_str()), "myed\n" + nasty + "\n");
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST_F(EditorRun, RefusesOverlongCommands) {
  EXPECT_EQ(dl_edit_file("myed", nullptr), -1);
  EXPECT_EQ(dl_edit_file(std::string(256, 'e').c_str(), "f"), -1);
  EXPECT_EQ(dl_edit_file("myed", std::string(520, 'f').c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(log_));
  // 511 characters is the most: "myed " and a quoted name of 506.
  std::string name(504, 'f');
  std::filesystem::remove(log_);
  EXPECT_EQ(dl_edit_file("myed", name.c_str()), 0);
  EXPECT_EQ(read_file(log_), "myed\n" + name + "\n");
  EXPECT_EQ(dl_edit_file("myed", (name + "f").c_str()), -1);
}

TEST_F(EditorRun, ReturnsTheShellResult) {
  std::string fail = bin_.path() + "/failing";
  dltest::write_file(fail, "#!/bin/sh\nexit 3\n");
  chmod(fail.c_str(), 0700);
  int rc = dl_edit_file(fail.c_str(), "f");
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 3);
}

}  // namespace
