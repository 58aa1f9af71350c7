// ODBC installer bridge: a driver entry written with the odbcinst command
// into a private odbcinst.ini is read back by a child process that points
// the installer library at it.

#include "dlodbc.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"

namespace {

// The test program started again with only the env given: the installer
// library keeps the configuration paths it first saw for the life of a
// process.
dltest::ChildResult restart(std::vector<std::string> env) {
  char exe[PATH_MAX];
  if (!realpath("/proc/self/exe", exe)) return {};
  for (const auto& e : dltest::sanitizer_env()) env.push_back(e);
  env.push_back("GTEST_FILTER=OdbcInfoChild.*");
  return dltest::run_child(exe, {exe}, env);
}

class OdbcInfo : public ::testing::Test {
 protected:
  std::vector<std::string> env() const {
    return {"ODBCSYSINI=" + dir_.path(), "ODBCINSTINI=odbcinst.ini", "HOME=" + dir_.path()};
  }
  void register_driver(const std::string& name, const std::string& driver) {
    std::string templ = dir_.path() + "/driver.tmpl";
    std::ofstream(templ) << "[" << name << "]\nDriver=" << driver
                         << "\nVersionInstalled=6.0.4.1 Production\n";
    std::ofstream(dir_.path() + "/odbcinst.ini", std::ios::app).flush();
    auto r = dltest::run_child("/usr/bin/odbcinst", {"odbcinst", "-i", "-d", "-f", templ}, env());
    ASSERT_TRUE(r.exited_ok()) << r.out;
  }
  // dl_odbc_info in a new process that sees only the private odbcinst.ini:
  // "rc|info|buffer|lines", each ';' of lines standing for a zero byte.
  std::string query(const char* driver, int size) {
    std::vector<std::string> e = env();
    e.push_back(std::string("DLODBC_CHILD_DRIVER=") + driver);
    e.push_back("DLODBC_CHILD_SIZE=" + std::to_string(size));
    auto r = restart(e);
    size_t at = r.out.find("RESULT[");
    size_t end = r.out.find("]\n", at);
    if (at == std::string::npos || end == std::string::npos) return "no result: " + r.out;
    return r.out.substr(at + 7, end - at - 7);
  }
  dltest::TempDir dir_;
};

TEST_F(OdbcInfo, RegisteredDriverListsEveryKeyAsKeyEqualsValue) {
  register_driver("Vorqual", "/opt/vq/lib/libqvlodbc.so");
  std::string out = query("Vorqual", 4096);
  EXPECT_EQ(out.rfind("0|0||", 0), 0u) << out;
  EXPECT_NE(out.find("Driver = /opt/vq/lib/libqvlodbc.so;"), std::string::npos) << out;
  EXPECT_NE(out.find("VersionInstalled = 6.0.4.1 Production;"), std::string::npos) << out;
}

TEST_F(OdbcInfo, UnregisteredDriverFailsWithTheInstallerErrorNamingIt) {
  register_driver("Other", "/x/libother.so");
  std::string out = query("Vorqual", 4096);
  bool installer_error = out.rfind(std::to_string(DL_ODBC_INSTALLER_ERROR) + "|", 0) == 0 ||
                         out.rfind(std::to_string(DL_ODBC_COMPONENT_NOT_FOUND) + "|", 0) == 0;
  EXPECT_TRUE(installer_error) << out;
  EXPECT_NE(out.find("|Vorqual|"), std::string::npos) << out;
}

// "rc|info|buffer|lines" into its four parts.
std::vector<std::string> parts(const std::string& out) {
  std::vector<std::string> p;
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    size_t bar = out.find('|', from);
    if (bar == std::string::npos) return p;
    p.push_back(out.substr(from, bar - from));
    from = bar + 1;
  }
  p.push_back(out.substr(from));
  return p;
}

TEST_F(OdbcInfo, BufferTooSmallForTheLastLineGivesTheLengthNeeded) {
  register_driver("Vorqual", "/d.so");
  auto full = parts(query("Vorqual", 4096));
  ASSERT_EQ(full.size(), 4u);
  ASSERT_EQ(full[0], "0");
  const std::string& lines = full[3];  // each ';' stands for a line's zero byte
  int needed = static_cast<int>(lines.size()) + 1;
  std::string before_last = lines.substr(0, lines.rfind(';', lines.size() - 2) + 1);
  auto cut = parts(query("Vorqual", needed - 1));
  ASSERT_EQ(cut.size(), 4u);
  EXPECT_EQ(cut[0], std::to_string(DL_BUFFER_TOO_SMALL));
  EXPECT_EQ(cut[1], std::to_string(needed));
  EXPECT_EQ(cut[3], before_last);
  EXPECT_EQ(parts(query("Vorqual", needed))[3], lines);
}

// Runs only when started by query(): prints dl_odbc_info's outcome.
TEST(OdbcInfoChild, PrintsTheDriverEntry) {
  const char* driver = std::getenv("DLODBC_CHILD_DRIVER");
  const char* size_text = std::getenv("DLODBC_CHILD_SIZE");
  if (!driver || !size_text) GTEST_SKIP() << "started only as a child";
  int size = std::atoi(size_text);
  std::vector<char> info(size > 0 ? size : 1, '\x7f');
  dl::Status st;
  int rc = dl_odbc_info(driver, info.data(), size, &st);
  std::string lines;
  for (const char* p = info.data(); *p; p += std::strlen(p) + 1) lines += std::string(p) + ";";
  std::printf("RESULT[%d|%d|%s|%s]\n", rc, st.info, st.buffer, lines.c_str());
}

TEST(OdbcInfoArguments, NullArgumentsAreRefused) {
  dl::Status st;
  char info[16];
  EXPECT_EQ(dl_odbc_info(nullptr, info, sizeof info, &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl_odbc_info("Vorqual", nullptr, 16, &st), DL_NULL_ARGUMENT);
}

}  // namespace
