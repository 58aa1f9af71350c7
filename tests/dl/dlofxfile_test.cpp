// Row-offset index files by name (remove, rename, size, recognition,
// definitions), the trace switches of DL_OFX_DEBUG and the self-tests.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlofx.h"

namespace fs = std::filesystem;

namespace {

class OfxFiles : public dltest::TempDirTest {
 protected:
  void make(const std::string& name) {
    dl::Ofx x;
    ASSERT_EQ(x.open(name.c_str(), "CREATE STORAGE_METHOD=OFFSETS", nullptr, 0, nullptr, &st), 0)
        << st.what();
    const int64_t off = 1;
    ASSERT_EQ(x.insert(1, &off, &st), 0);
  }
  dl::Status st{0};
};

std::string self_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST_F(OfxFiles, RemoveRenameAndSizeByTheDataFileName) {
  make(at("a.tdf.qvl"));
  off64_t size = 0;
  ASSERT_EQ(dl::Ofx::filesize(at("a.tdf").c_str(), "", &size, &st), 0) << st.what();
  EXPECT_EQ(size, 368 + 32768);
  ASSERT_EQ(dl::Ofx::rename(at("a.tdf").c_str(), at("b.tdf").c_str(), "", &st), 0) << st.what();
  EXPECT_FALSE(fs::exists(at("a.tdf.qvl")));
  EXPECT_TRUE(fs::exists(at("b.tdf.qvl")));
  ASSERT_EQ(dl::Ofx::remove(at("b.tdf.qvl").c_str(), "", &st), 0) << st.what();
  EXPECT_FALSE(fs::exists(at("b.tdf.qvl")));
  EXPECT_EQ(dl::Ofx::remove(at("b.tdf").c_str(), "", &st), 10117);
  EXPECT_EQ(dl::Ofx::filesize(at("b.tdf").c_str(), "", &size, &st), 10117);
}

TEST_F(OfxFiles, RecognitionByExtensionOrSentinel) {
  dltest::write_file(at("plain.dat"), std::string("OFX\0rest", 8));
  dltest::write_file(at("other.dat"), "OST and more");
  fs::create_directories(at("dir"));
  struct Case {
    std::string name;
    bool index;
  } cases[] = {
      {at("missing.qvl"), true},  // by its extension, without opening it
      {at("plain.dat"), true},
      {at("other.dat"), false},
      {at("dir"), false},
  };
  for (const Case& c : cases) {
    char out[256] = "x";
    ASSERT_EQ(dl::Ofx::recognize_file(c.name.c_str(), out, &st), 0) << c.name;
    EXPECT_EQ(std::string(out), c.index ? c.name : std::string()) << c.name;
  }
  char out[256];
  EXPECT_EQ(dl::Ofx::recognize_file(at("missing.dat").c_str(), out, &st), 10117);
}

TEST_F(OfxFiles, DefinitionOfIndexesDescribesTheirDataFiles) {
  dltest::write_file(at("t1.csv"), "1,abc\n2,defg\n");
  dltest::write_file(at("t2.csv"), "3,hi\n");
  make(at("t1.csv.qvl"));
  make(at("t2.csv.qvl"));
  dl::FflDefinition def;
  std::string set = at("t1.csv.qvl") + "," + at("t2.csv.qvl");
  def.tbl.physical = dl_mem_strdup(DL_MEM_DATA_HANDLE, set.c_str());
  ASSERT_EQ(dl::Ofx::definition(&def, "", &st), 0) << st.what();
  EXPECT_EQ(std::string(def.tbl.physical), at("t1.csv") + "," + at("t2.csv"));
  EXPECT_EQ(def.type, 2);
  EXPECT_EQ(def.tbl.num_cols, 2);

  dl::FflDefinition odd;
  make(at("odd.QVL"));
  odd.tbl.physical = dl_mem_strdup(DL_MEM_DATA_HANDLE, at("odd.QVL").c_str());
  EXPECT_EQ(dl::Ofx::definition(&odd, "", &st), 12111);
  EXPECT_STREQ(st.buffer, "unknown extension .QVL");
}

TEST(OfxDebug, SwitchesAreSetByRoutineAndReportedBack) {
  struct Case {
    const char* options;
    int error;
    const char* settings;
  } cases[] = {
      {"PARMS='not close' DEBUG=fetch", 0, "PARMS='not close' DEBUG='fetch'"},
      {"PARMS=dlopen", 0, "PARMS='open'"},
      {"PARMS='dl_open, insert' EXCEPTIONS", 0, "PARMS='open,insert' EXCEPTIONS"},
      {"CTRLBLKS='open,fetch,insert,update,delete,remove,rename'", 0, "CTRLBLKS='not close'"},
      {"MEMORY='open,close,fetch,insert'", 0, "MEMORY='open,close,fetch,insert'"},
      {"PARMS='open,not'", 10040, nullptr},
      {"PARMS=opne", 10040, nullptr},
      {"PARMS OFF", 11104, nullptr},
      {"OFF", 0, ""},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl::Ofx::debug_config(c.options, &st), c.error) << c.options;
    if (c.error == 10040) {
      EXPECT_NE(st.buffer[0], 0) << c.options;
    }
    if (!c.settings) continue;
    char settings[DL_OFX_SETTINGS_SIZE];
    ASSERT_EQ(dl::Ofx::debug_settings(settings, &st), 0);
    EXPECT_STREQ(settings, c.settings) << c.options;
  }
  dl::Status st(0);
  EXPECT_EQ(dl::Ofx::debug_config("PARMS='open,not'", &st), 10040);
  EXPECT_STREQ(st.buffer, "not");
  EXPECT_EQ(dl::Ofx::debug_config("OFF", &st), 0);
}

// A fresh process with DL_OFX_DEBUG set: the switches come from the
// environment, entry and exit lines are written for every routine but
// close, detail lines for fetch only.
const bool kTraceRole = [] {
  const char* dir = std::getenv("DL_OFX_TEST_TRACE_DIR");
  if (!dir) return false;
  static std::string kept = dir;
  testing::RegisterTest("OfxTraceRole", "Run", nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* {
                          struct Body : testing::Test {
                            void TestBody() override {
                              dl::Status s(0);
                              char settings[DL_OFX_SETTINGS_SIZE];
                              ASSERT_EQ(dl::Ofx::debug_settings(settings, &s), 0);
                              std::printf("SETTINGS %s\n", settings);
                              dl::Ofx x;
                              std::string name = kept + "/tr.qvl";
                              ASSERT_EQ(x.open(name.c_str(), "CREATE STORAGE_METHOD=OFFSETS",
                                               nullptr, 0, nullptr, &s),
                                        0);
                              const int64_t off = 7;
                              ASSERT_EQ(x.insert(1, &off, &s), 0);
                              const unsigned int row = 1;
                              int64_t got = 0;
                              ASSERT_EQ(x.fetch(1, &row, &got, &s), 0);
                              x.close(&s);
                            }
                          };
                          return new Body;
                        });
  return true;
}();

TEST_F(OfxFiles, EnvironmentSwitchesTraceTheRoutinesTheyName) {
  std::string exe = self_exe();
  std::vector<std::string> env = dltest::sanitizer_env();
  env.push_back("DL_OFX_TEST_TRACE_DIR=" + dir_);
  env.push_back("DL_OFX_DEBUG=PARMS='not close' DEBUG=fetch");
  env.push_back("DL_TRACE_FILE=" + at("t.trc"));
  dltest::ChildResult r = dltest::run_child(exe, {exe, "--gtest_filter=OfxTraceRole.Run"}, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("SETTINGS PARMS='not close' DEBUG='fetch'"), std::string::npos) << r.out;
  std::string lines = dltest::read_file(at("t.trc"));
  EXPECT_NE(lines.find("-> Ofx::open: ["), std::string::npos) << lines;
  EXPECT_NE(lines.find("<- Ofx::insert: ["), std::string::npos) << lines;
  EXPECT_NE(lines.find("<- Ofx::fetch: ["), std::string::npos) << lines;
  EXPECT_NE(lines.find("Ofx::read_page: reusing page 0 without reread due to caching"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Ofx::close"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Ofx::write_page"), std::string::npos) << lines;
}

// ---------------------------------------------------------------- self-tests

// The self-tests run in a fresh process whose temporary folder is a test
// folder, so that leftover files can be seen.
const bool kSelfTestRole = [] {
  const char* options = std::getenv("DL_OFX_TEST_RUN_TESTS");
  if (!options) return false;
  static std::string kept = options;
  testing::RegisterTest("OfxSelfTestRole", "Run", nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* {
                          struct Body : testing::Test {
                            void TestBody() override {
                              dl::Status s(0);
                              EXPECT_EQ(dl::Ofx::run_tests(kept.c_str(), &s), 0) << s.what();
                            }
                          };
                          return new Body;
                        });
  return true;
}();

TEST_F(OfxFiles, SelfTestsPassAndLeaveNoTemporaryFiles) {
  struct Case {
    const char* options;
    const char* line;
  } cases[] = {
      {"OPEN NUM_OPENS=4 NUM_ROWIDS=10", "Test of 4 opens passed"},
      {"OFFSET NUM_OFFSETS=200000", "Test with data:  random and column reclen: 1048576 passed"},
  };
  std::string exe = self_exe();
  for (const Case& c : cases) {
    std::vector<std::string> env = dltest::sanitizer_env();
    env.push_back(std::string("DL_OFX_TEST_RUN_TESTS=") + c.options);
    env.push_back("TMPDIR=" + dir_);
    dltest::ChildResult r = dltest::run_child(exe, {exe, "--gtest_filter=OfxSelfTestRole.Run"}, env);
    EXPECT_TRUE(r.exited_ok()) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("All tests have been run with 0 failures"), std::string::npos) << r.out;
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find("tofx"), std::string::npos) << e.path();
  }
}

TEST(OfxSelfTests, BadOptionStringRunsNothing) {
  dl::Status st(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dl::Ofx::run_tests("NUM_OPENS", &st), 11107);
  EXPECT_EQ(dl::Ofx::run_tests("FAST", &st), 11102);
  EXPECT_EQ(dl::Ofx::run_tests("NUM_OPENS=many", &st), 11103);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
