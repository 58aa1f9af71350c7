// Sort and merge module state: descriptor type names, trace switches and
// their settings text, module start (progress file, memory log, a failed
// start) and clean-up.

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlsort.h"
#include "fixtures/dlchild.h"

namespace {

// "mm/dd HH:MM:SS"
bool is_timestamp(const std::string& t) {
  const char* shape = "99/99 99:99:99";
  if (t.size() != std::strlen(shape)) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i])
      return false;
  return true;
}

TEST(SortIoNames, NumbersAndTokens) {
  struct Case {
    const char* token;
    int number;
  } cases[] = {
      {"sort queue", 12}, {"SORT QUEUE", 12}, {"Sort Queue", 12}, {"SORT_QUEUE", -1},
      {"TDF", 5},         {"delimited", 5},   {"FFL OBJ", 10},    {"FFL_OBJ", -1},
      {"DISCARD", -1},    {"pointer", 1},     {"KTFETCHKEYS", 15}, {"SORT FGROUP", 17},
      {"", -1},           {"BUFFERS", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(dl_sm_io_number(c.token), c.number) << c.token;
  EXPECT_EQ(dl_sm_io_number(nullptr), -1);
  EXPECT_STREQ(dl_sm_io_token(12), "SORT_QUEUE");
  EXPECT_STREQ(dl_sm_io_token(18), "DISCARD");
  EXPECT_STREQ(dl_sm_io_token(5), "DELIMITED");
  EXPECT_STREQ(dl_sm_io_token(0), "UNKNOWN");
  EXPECT_STREQ(dl_sm_io_token(19), "UNKNOWN");
  EXPECT_STREQ(dl_sm_io_token(0x100 + 3), "FILE");  // only the low 8 bits count
}

TEST(SortIoNames, EveryReturnedNameOfOneWordIsAcceptedBack) {
  for (int code = 1; code <= 17; ++code) {
    std::string name = dl_sm_io_token(code);
    if (name.find('_') != std::string::npos) continue;
    EXPECT_EQ(dl_sm_io_number(name.c_str()), code) << name;
  }
}

// The parms switch of each group after one configuration.
std::string parms_groups() {
  std::string on;
  for (int g = 0; g < DL_SM_DEBUG_GROUPS; ++g)
    if (Dl_sm_debug[g].parms) on += std::string(on.empty() ? "" : ",") + Dl_sm_debug[g].name;
  return on;
}

int config(const char* list, dl::Status* st) {
  char copy[600];
  std::snprintf(copy, sizeof copy, "%s", list);
  return dl_sort_debug_config(copy, st);
}

TEST(SortDebugConfig, CategoryListsSelectGroups) {
  struct Case {
    const char* list;
    const char* groups;
  } cases[] = {
      {"PARMS='open,dl_sm_read'", "global,open,read"},
      {"PARMS='not,write'", "global,open,close,read,rewind"},
      {"PARMS='not write'", "global,open,close,read,rewind"},
      {"PARMS", "global,open,close,read,write,rewind"},
      {"PARMS=global", "global"},
      {"PARMS='OPEN,Close'", "global,open,close"},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    ASSERT_EQ(config(c.list, &st), 0) << c.list << ": " << st.error;
    EXPECT_EQ(parms_groups(), c.groups) << c.list;
  }
  dl::Status st(0);
  ASSERT_EQ(config("OFF", &st), 0);
  EXPECT_EQ(parms_groups(), "");
}

TEST(SortDebugConfig, EachConfigurationStartsFromAllOff) {
  dl::Status st(0);
  ASSERT_EQ(config("DEBUG", &st), 0);
  ASSERT_EQ(config("PARMS=open", &st), 0);
  for (int g = 0; g < DL_SM_DEBUG_GROUPS; ++g) EXPECT_EQ(Dl_sm_debug[g].debug, 0) << g;
  ASSERT_EQ(config("", &st), 0);  // no word: nothing changes
  EXPECT_EQ(parms_groups(), "global,open");
}

TEST(SortDebugConfig, Failures) {
  struct Case {
    const char* list;
    int error;
    const char* text;  // status buffer, or the first message line
  } cases[] = {
      {"PARMS='open,not'", DL_DEBUG_MISPLACED_NOT, "not"},
      {"PARMS='open,sorting'", DL_DEBUG_MISPLACED_NOT, "sorting"},
      {"OFF PARMS", DL_OPT_GROUP_CONFLICT, "OFF"},
      {"PARM", DL_OPT_UNKNOWN_OPTION, nullptr},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(config(c.list, &st), c.error) << c.list;
    if (c.error == DL_OPT_GROUP_CONFLICT) {
      EXPECT_STREQ(st.msgs[0], "OFF");
      EXPECT_STREQ(st.msgs[1], "PARMS");
    } else if (c.text) {
      EXPECT_STREQ(st.buffer, c.text) << c.list;
    }
  }
  dl::Status st(0);
  EXPECT_EQ(dl_sort_debug_config(nullptr, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "options");
  EXPECT_STREQ(st.msgs[1], "dl_sort_debug_config");
  std::string longer = "PARMS=" + std::string(260, 'a');
  EXPECT_EQ(config(longer.c_str(), &st), DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], static_cast<int>(longer.size()));
  EXPECT_EQ(st.data[1], 256);
  EXPECT_STREQ(st.msgs[0], "options");
  char list[] = "PARMS";
  EXPECT_EQ(dl_sort_debug_config(list, nullptr), DL_NULL_STATUS);
}

TEST(SortDebugSettings, TextNamesTheGroupsOfEachSwitch) {
  struct Case {
    const char* list;
    const char* text;
  } cases[] = {
      {"DEBUG", "DEBUG"},
      {"DEBUG='not write'", "DEBUG='not write'"},
      {"DEBUG='open,read'", "DEBUG='open,read'"},
      {"DEBUG='global'", ""},
      {"PARMS CLOCKS='open,read' DEBUG='not write'", "PARMS CLOCKS='open,read' DEBUG='not write'"},
      {"MEMORY=rewind EXCEPTIONS CTRLBLKS='not open'",
       "CTRLBLKS='not open' EXCEPTIONS MEMORY='rewind'"},
      {"OFF", ""},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    ASSERT_EQ(config(c.list, &st), 0) << c.list;
    char text[DL_SM_SETTINGS_SIZE];
    ASSERT_EQ(dl_sort_debug_settings(text, &st), 0);
    EXPECT_STREQ(text, c.text) << c.list;
  }
}

// ---- module start and clean-up. The module starts once per process, so
// each case runs in a fresh process: the parent test starts this program
// again with one disabled case selected and its environment set.

std::string self_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void run_case(const std::string& name, std::vector<std::string> env) {
  for (const std::string& e : dltest::sanitizer_env()) env.push_back(e);
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  std::vector<std::string> args = {self_path(), "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=SortModuleChild.DISABLED_" + name};
  dltest::ChildResult r = dltest::run_child(args[0], args, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

const char* env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(SortModuleChild, DISABLED_StartAndCleanup) {
  dl::Status st(0);
  ASSERT_EQ(dl_sm_init(&st), 0) << st.error;
  EXPECT_EQ(Dl_sm_init_state, 1);
  EXPECT_EQ(Dl_avail_sorts, 8);
  EXPECT_EQ(Dl_used_sorts, 1);
  EXPECT_EQ(Dl_avail_merges, 8);
  EXPECT_EQ(Dl_used_merges, 1);
  ASSERT_NE(Dl_sorts, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Dl_sorts[i], nullptr);
  EXPECT_GT(Dl_sm_mem_handle, 0);
  EXPECT_STREQ(Dl_sm_default_options, env_or_empty("SM_EXPECT_OPTIONS"));
  ASSERT_EQ(dl_sm_init(&st), 0);  // a second start does nothing
  dl_sm_cleanup(0);
  EXPECT_EQ(Dl_sorts, nullptr);
  EXPECT_EQ(Dl_merges, nullptr);
  EXPECT_EQ(Dl_avail_sorts, 0);
  EXPECT_EQ(Dl_avail_merges, 0);
  EXPECT_EQ(Dl_sm_mem_handle, -1);
  EXPECT_EQ(Dl_sm_init_state, 1);
}

TEST(SortModule, StartMakesHandleTablesAndCleanupForgetsThem) {
  run_case("StartAndCleanup", {"DL_SORT_OPTIONS=SMALL DISTINCT", "SM_EXPECT_OPTIONS=SMALL DISTINCT"});
}

TEST(SortModule, LongDefaultOptionsAreCutToTheirArea) {
  std::string value(400, 'x');
  run_case("StartAndCleanup",
           {"DL_SORT_OPTIONS=" + value, "SM_EXPECT_OPTIONS=" + value.substr(0, 256)});
}

TEST(SortModuleChild, DISABLED_Progress) {
  dl::Status st(0);
  ASSERT_EQ(dl_sm_init(&st), 0) << st.error << " " << st.buffer;
  EXPECT_GT(Dl_sm_progress_fd, 0);
  dl_sm_progress("%s: extra %d\n", "tag", 7);
  dl_sm_cleanup(0);
  EXPECT_EQ(Dl_sm_progress_fd, 0);
}

class SortModuleFiles : public dltest::TempDirTest {};

TEST_F(SortModuleFiles, ProgressFileGetsItsHeadLine) {
  std::string path = at("progress.txt");
  run_case("Progress", {"DL_SORT_PROGRESS=" + path, "TMPDIR=" + dir_});
  std::string text = dltest::read_file(path);
  ASSERT_GT(text.size(), 17u) << text;
  EXPECT_TRUE(is_timestamp(text.substr(0, 14))) << text;
  EXPECT_EQ(text.compare(14, 27, ": Sort/Merge progress file "), 0) << text;
  EXPECT_NE(text.find("progress.txt, TMPDIR="), std::string::npos) << text;
  std::string tail = "\ntag: extra 7\n";
  EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
}

TEST(SortModuleChild, DISABLED_FailedStart) {
  std::string path = env_or_empty("DL_SORT_PROGRESS");
  dl::Status st(0);
  EXPECT_NE(dl_sm_init(&st), 0);
  EXPECT_NE(st.error, DL_MODULE_FAILED);
  EXPECT_EQ(Dl_sm_init_state, -1);
  EXPECT_EQ(Dl_sm_progress_fd, 0);
  // Even with the folder made, the module does not try again.
  std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  dl::Status again(0);
  EXPECT_EQ(dl_sm_init(&again), DL_MODULE_FAILED);
  EXPECT_STREQ(again.buffer, "dlsort");
  EXPECT_FALSE(dltest::lexists(path));
}

TEST_F(SortModuleFiles, FailedStartStaysFailedWithoutRetrying) {
  run_case("FailedStart", {"DL_SORT_PROGRESS=" + at("missing/dir/progress.txt")});
}

TEST(SortModuleChild, DISABLED_MemoryLog) {
  umask(static_cast<mode_t>(std::strtol(env_or_empty("SM_UMASK"), nullptr, 8)));
  dl::Status st(0);
  ASSERT_EQ(dl_sm_init(&st), 0);  // a log that cannot be made never fails the module
  EXPECT_EQ(Dl_sm_memory_log != nullptr, std::strcmp(env_or_empty("SM_EXPECT_LOG"), "1") == 0);
}

TEST_F(SortModuleFiles, MemoryLogIsNotWorldWritable) {
  struct Case {
    const char* umask;
    mode_t mode;
  } cases[] = {{"022", 0644}, {"077", 0600}, {"0", 0644}};
  int i = 0;
  for (const Case& c : cases) {
    std::string path = at("memory" + std::to_string(i++) + ".log");
    run_case("MemoryLog", {"DL_SORT_MEMORY=" + path, std::string("SM_UMASK=") + c.umask,
                           "SM_EXPECT_LOG=1"});
    EXPECT_EQ(dltest::mode_of(path), c.mode) << c.umask;
  }
}

TEST_F(SortModuleFiles, MemoryLogDoesNotFollowALink) {
  std::string target = at("elsewhere.txt");
  std::string path = at("memory.log");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  run_case("MemoryLog", {"DL_SORT_MEMORY=" + path, "SM_UMASK=022", "SM_EXPECT_LOG=0"});
  EXPECT_FALSE(dltest::lexists(target));
}

TEST(SortModule, TimestampIsMonthDayAndTime) {
  char buf[DL_SM_TIMESTAMP_SIZE];
  EXPECT_EQ(dl_sm_timestamp(buf), buf);
  EXPECT_TRUE(is_timestamp(buf)) << buf;
}

}  // namespace
