// Pipes to child programs: the trace switch, opening and its options,
// dialogues with a child, reads with terminators and timeouts, the child's
// end as a warning, writing and closing.

#include "dlpipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dltrace.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Opens a pipe; fails the test with the status text otherwise.
int open_ok(const char* name, const char* options, const char** argv = nullptr,
            const char** envp = nullptr) {
  dl::Status st(0);
  int h = dl_pipe_open(name, options, argv, envp, &st);
  EXPECT_GT(h, 0) << name << " [" << options << "]: " << st.what();
  return h;
}

// Everything the child prints until its end.
std::string read_all(int h, dl::Status* st) {
  void* buf = nullptr;
  int n = dl_pipe_read_unlimited(h, 5000000, &buf, 0, nullptr, st);
  return n > 0 ? std::string(static_cast<char*>(buf), n) : std::string();
}

// ---------------------------------------------------------------- trace switch

class PipeTraceSwitch : public ::testing::Test {
 protected:
  void TearDown() override {
    dl::Status st(0);
    dl_pipe_debug_config("OFF", &st);
  }
  std::string settings() {
    char text[DL_PIPE_SETTINGS_SIZE];
    dl::Status st(0);
    EXPECT_EQ(dl_pipe_debug_settings(text, &st), 0);
    return text;
  }
};

TEST_F(PipeTraceSwitch, SettingsShowAreaListsShortestWay) {
  struct Case {
    const char* config;
    const char* shown;
  } cases[] = {
      {"PARMS", "PARMS"},
      {"PARMS='open,close'", "PARMS='open,close'"},
      {"DEBUG='not write'", "DEBUG='not write'"},
      {"DEBUG='open close read'", "DEBUG='not write'"},
      {"PARMS='open,read' CTRLBLKS", "PARMS='open,read' CTRLBLKS"},
      {"PARMS=global", ""},
      {"EXCEPTIONS=dl_pipe_read", "EXCEPTIONS='read'"},
      {"OFF", ""},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    ASSERT_EQ(dl_pipe_debug_config(c.config, &st), 0) << c.config << ": " << st.what();
    EXPECT_EQ(settings(), c.shown) << c.config;
  }
}

TEST_F(PipeTraceSwitch, AreaValueSetsGlobalAndNamedAreasOnly) {
  dl::Status st(0);
  ASSERT_EQ(dl_pipe_debug_config("CTRLBLKS=read", &st), 0);
  EXPECT_EQ(Dl_pipe_debug[DL_PIPE_DBG_GLOBAL].ctrlblks, 1);
  EXPECT_EQ(Dl_pipe_debug[DL_PIPE_DBG_READ].ctrlblks, 1);
  EXPECT_EQ(Dl_pipe_debug[DL_PIPE_DBG_OPEN].ctrlblks, 0);
  EXPECT_EQ(Dl_pipe_debug[DL_PIPE_DBG_WRITE].parms, 0);
}

TEST_F(PipeTraceSwitch, BadListsFailAndKeepWhatWasSetBefore) {
  dl::Status st(0);
  EXPECT_EQ(dl_pipe_debug_config("OFF PARMS", &st), DL_OPT_GROUP_CONFLICT);
  EXPECT_STREQ(st.msgs[0], "OFF");
  EXPECT_STREQ(st.msgs[1], "PARMS");

  EXPECT_EQ(dl_pipe_debug_config("DEBUG='read,nothere'", &st), DL_DEBUG_MISPLACED_NOT);
  EXPECT_STREQ(st.buffer, "nothere");
  EXPECT_EQ(Dl_pipe_debug[DL_PIPE_DBG_GLOBAL].debug, 1);
  EXPECT_EQ(Dl_pipe_debug[DL_PIPE_DBG_READ].debug, 1);
  EXPECT_EQ(Dl_pipe_debug[DL_PIPE_DBG_OPEN].debug, 0);

  EXPECT_EQ(dl_pipe_debug_config("DEBUG='read,not'", &st), DL_DEBUG_MISPLACED_NOT);
  EXPECT_STREQ(st.buffer, "not");

  EXPECT_EQ(dl_pipe_debug_config("NOSUCH", &st), DL_OPT_UNKNOWN_OPTION);
  EXPECT_EQ(dl_pipe_debug_config(nullptr, &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl_pipe_debug_config("PARMS", nullptr), DL_NULL_STATUS);
  std::string longer(257, 'P');
  EXPECT_EQ(dl_pipe_debug_config(longer.c_str(), &st), DL_ARG_LIST_TOO_LONG);
}

TEST_F(PipeTraceSwitch, EmptyListLeavesSwitchUnchanged) {
  dl::Status st(0);
  ASSERT_EQ(dl_pipe_debug_config("PARMS", &st), 0);
  ASSERT_EQ(dl_pipe_debug_config("", &st), 0);
  EXPECT_EQ(settings(), "PARMS");
}

// A bad switch in the environment never stops the layer from starting: a
// fresh copy of this program runs one pipe test with it.
TEST_F(PipeTraceSwitch, BadEnvironmentValueStillStartsTheLayer) {
  if (std::getenv("DL_PIPE_DEBUG")) GTEST_SKIP() << "already the fresh copy";
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("DL_PIPE_DEBUG=PARMS NOSUCHWORD");
  auto r = dltest::run_child(
      exe, {exe, "--gtest_filter=PipeOpen.CommandRunsUnderShellAndQuotesReachItIntact"}, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- opening

TEST(PipeOpen, BadOptionCombinationsFailWithTheirWords) {
  struct Case {
    const char* options;
    int error;
    const char* m0;
    const char* m1;
  } cases[] = {
      {"COMMAND WRITE STDERR=DISCARD", DL_OPT_GROUP_CONFLICT, "STDERR", "WRITE"},
      {"COMMAND PASSWORD=x", DL_OPT_REQUIRES, "PASSWORD", "USERNAME"},
      {"COMMAND STDERR=nowhere", DL_OPT_BAD_SYNTAX, "STDERR", "nowhere"},
      {"PROGRAM READ", DL_OPT_GROUP_CONFLICT, "PROGRAM", "READ"},
      {"PROGRAM KORN", DL_OPT_GROUP_CONFLICT, "PROGRAM", "KORN"},
      {"COMMAND NOPATH", DL_OPT_GROUP_CONFLICT, "COMMAND", "NOPATH"},
      {"COMMAND ON_INTERRUPT=SIGNOPE", DL_OPT_BAD_SYNTAX, "ON_INTERRUPT", "SIGNOPE"},
      {"COMMAND READSIZE=0", DL_OPT_BAD_SYNTAX, "READSIZE", "0"},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl_pipe_open("echo x", c.options, nullptr, nullptr, &st), -1) << c.options;
    EXPECT_EQ(st.error, c.error) << c.options << ": " << st.what();
    EXPECT_STREQ(st.msgs[0], c.m0) << c.options;
    EXPECT_STREQ(st.msgs[1], c.m1) << c.options;
  }
}

TEST(PipeOpen, MissingOrConflictingStartKindFails) {
  struct Case {
    const char* options;
    int error;
  } cases[] = {{"PROGRAM COMMAND", DL_OPT_GROUP_CONFLICT},
               {"READ", DL_OPT_GROUP_MISSING},
               {"", DL_OPT_GROUP_MISSING},
               {"COMMAND BOGUS", DL_OPT_UNKNOWN_OPTION},
               {"COMMAND CWD", DL_OPT_VALUE_REQUIRED}};
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl_pipe_open("echo x", c.options, nullptr, nullptr, &st), -1) << c.options;
    EXPECT_EQ(st.error, c.error) << c.options << ": " << st.what();
  }
}

TEST(PipeOpen, NameIsCheckedBeforeAnythingRuns) {
  dl::Status st(0);
  EXPECT_EQ(dl_pipe_open(nullptr, "COMMAND", nullptr, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "pipe name");
  std::string longer(1025, 'x');
  EXPECT_EQ(dl_pipe_open(longer.c_str(), "COMMAND", nullptr, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], 1025);
  EXPECT_EQ(dl_pipe_open("", "COMMAND", nullptr, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_PIPE_NAME_EMPTY);
  std::string cwd = "COMMAND CWD=/" + std::string(256, 'd');
  EXPECT_EQ(dl_pipe_open("echo", cwd.c_str(), nullptr, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_STREQ(st.msgs[0], "cwd");
}

TEST(PipeOpen, CommandRunsUnderShellAndQuotesReachItIntact) {
  dl::Status st(0);
  int h = open_ok("echo hi; echo \"it's\"", "COMMAND");
  EXPECT_EQ(read_all(h, &st), "hi\nit's\n");
  EXPECT_EQ(st.warn, DL_CHILD_NORMAL_END);
  EXPECT_EQ(dl_pipe_close(h, -1, "", &st), 0) << st.what();
}

TEST(PipeOpen, ProgramWithArgvNullSplitsTheName) {
  dl::Status st(0);
  int h = open_ok("printf '%s-%s' 'a b' c", "PROGRAM");
  EXPECT_EQ(read_all(h, &st), "a b-c");
  EXPECT_EQ(dl_pipe_close(h, -1, "", &st), 0);
}

TEST(PipeOpen, StderrModesRouteTheChildsErrorOutput) {
  dl::Status st(0);
  int h = open_ok("echo out; echo err >&2", "COMMAND");
  EXPECT_EQ(read_all(h, &st), "out\nerr\n");
  dl_pipe_close(h, -1, "", &st);
  h = open_ok("echo out; echo err >&2", "COMMAND STDERR=discard");
  EXPECT_EQ(read_all(h, &st), "out\n");
  dl_pipe_close(h, -1, "", &st);
  const char* argv[] = {"sh", "-c", "read x; echo got $x; echo err >&2", nullptr};
  h = open_ok("sh", "PROGRAM STDERR=IGNORE", argv);
  ASSERT_EQ(dl_pipe_write(h, "y\n", 2, &st), 2);
  EXPECT_EQ(read_all(h, &st), "got y\n");
  dl_pipe_close(h, -1, "", &st);
}

TEST(PipeOpen, CommandWithWriteFeedsTheChildsInput) {
  dltest::TempDir tmp;
  std::string out = tmp.path() + "/w.txt";
  std::string cmd = "cat > '" + out + "'";
  dl::Status st(0);
  int h = open_ok(cmd.c_str(), "COMMAND WRITE");
  EXPECT_EQ(dl_pipe_write(h, "line\n", 5, &st), 5);
  char c;
  EXPECT_EQ(dl_pipe_read(h, 0, &c, 1, nullptr, &st), -1);  // no read end
  EXPECT_EQ(dl_pipe_close(h, -1, "", &st), 0) << st.what();
  std::ifstream f(out);
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line, "line");
}

TEST(PipeOpen, KornGetsPwdOfItsDirectoryUnlessEnvpReplacesTheEnvironment) {
  dl::Status st(0);
  int h = open_ok("echo \"$PWD:$HOME\"", "COMMAND KORN CWD=/tmp");
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  EXPECT_EQ(read_all(h, &st), "/tmp:" + home + "\n");
  dl_pipe_close(h, -1, "", &st);
  const char* envp[] = {"A=1", nullptr};
  h = open_ok("echo \"[$PWD][$A][$HOME]\"", "COMMAND KORN CWD=/", nullptr, envp);
  EXPECT_EQ(read_all(h, &st), "[/][1][]\n");
  dl_pipe_close(h, -1, "", &st);
}

TEST(PipeOpen, MergeEnvReplacesOneVariableOfTheCallers) {
  dl::Status st(0);
  const char* envp[] = {"PATH=/x", nullptr};
  const char* argv[] = {"/usr/bin/env", nullptr};
  int h = open_ok("/usr/bin/env", "PROGRAM NOPATH MERGE_ENV", argv, envp);
  std::string env = read_all(h, &st);
  dl_pipe_close(h, -1, "", &st);
  EXPECT_NE(env.find("\nPATH=/x\n"), std::string::npos) << env;
  if (getenv("HOME")) {
    EXPECT_NE(env.find(std::string("HOME=") + getenv("HOME")), std::string::npos);
  }
}

TEST(PipeOpen, SixteenthPipeGrowsTheTableAndHandlesAreReusedLowestFirst) {
  std::vector<int> handles;
  for (int i = 0; i < 20; ++i) handles.push_back(open_ok("sleep 30", "PROGRAM"));
  dl::Status st(0);
  int reused = handles[2];
  EXPECT_EQ(dl_pipe_close(reused, 0, "", &st), DL_CHILD_TERMINATED);
  int again = open_ok("sleep 30", "PROGRAM");
  EXPECT_EQ(again, reused);
  handles[2] = again;
  for (int h : handles) EXPECT_EQ(dl_pipe_close(h, 0, "", &st), DL_CHILD_TERMINATED);
}

TEST(PipeOpen, PasswordNeverReachesTheTraceFile) {
  dltest::TempDir tmp;
  std::string trace = tmp.path() + "/pipe.trc";
  dl::Status st(0);
  ASSERT_EQ(dl_trace_open(trace.c_str(), "", &st), 0) << st.what();
  ASSERT_EQ(dl_pipe_debug_config("PARMS EXCEPTIONS", &st), 0);
  dl::Status ost(0);
  dl_pipe_open("echo x", "COMMAND USERNAME=qvl13p_nobody PASSWORD=s3cr3tword", nullptr, nullptr,
               &ost);
  dl_pipe_debug_config("OFF", &st);
  dl_trace_close(&st);
  std::ifstream f(trace);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find("dl_ipipe_open"), std::string::npos);
  EXPECT_EQ(text.str().find("s3cr3tword"), std::string::npos);
  EXPECT_NE(text.str().find("PASSWORD=********"), std::string::npos) << text.str();
}

// ---------------------------------------------------------------- reading and writing

TEST(PipeDialogue, ReadUpToPromptReturnsTheBytesWithTheTerminator) {
  dl::Status st(0);
  int h = open_ok("cat", "PROGRAM");
  ASSERT_EQ(dl_pipe_write(h, "abc\n> ", 6, &st), 6);
  char buf[64];
  EXPECT_EQ(dl_pipe_read(h, 5000000, buf, sizeof buf, "\n> ", &st), 6);
  EXPECT_EQ(st.bufflen, 6u);
  EXPECT_EQ(std::string(buf, 6), "abc\n> ");
  // Split over two writes: the terminator is found after the second step.
  ASSERT_EQ(dl_pipe_write(h, "xy\n", 3, &st), 3);
  usleep(100000);
  ASSERT_EQ(dl_pipe_write(h, "> ", 2, &st), 2);
  EXPECT_EQ(dl_pipe_read(h, 5000000, buf, sizeof buf, "\n> ", &st), 5);
  EXPECT_EQ(dl_pipe_close(h, -1, "", &st), 0);  // cat ends at the end of its input
}

TEST(PipeDialogue, TermLfAcceptsTerminatorFollowedByLineFeed) {
  dl::Status st(0);
  int h = open_ok("cat", "PROGRAM TERM_LF");
  ASSERT_EQ(dl_pipe_write(h, "abc\n> \n", 7, &st), 7);
  char buf[64];
  EXPECT_EQ(dl_pipe_read(h, 5000000, buf, sizeof buf, "\n> ", &st), 7);
  dl_pipe_close(h, 0, "", &st);
}

TEST(PipeDialogue, FullBufferEndsTheReadWithoutError) {
  dl::Status st(0);
  int h = open_ok("printf 0123456789", "COMMAND");
  char buf[4];
  EXPECT_EQ(dl_pipe_read(h, 5000000, buf, sizeof buf, "\n> ", &st), 4);
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(st.warn, 0);
  EXPECT_EQ(dl_pipe_read(h, 5000000, buf, 0, nullptr, &st), 0);
  EXPECT_EQ(dl_pipe_read(h, 5000000, nullptr, 4, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_NULL_ARGUMENT);
  dl_pipe_close(h, -1, "", &st);
}

TEST(PipeDialogue, ChildsEndIsAWarningThatTheCallerJudges) {
  struct Case {
    const char* cmd;
    int bytes;
    int warn;
    int info;
    int ok_result;  // dl_pipe_warning(true)
    const char* word;
  } cases[] = {
      {"printf 0123456789", 10, DL_CHILD_NORMAL_END, 0, 0, "normally"},
      {"printf 0123456789; exit 3", 10, DL_CHILD_EXIT_CODE, 3, DL_CHILD_EXIT_CODE, "with an error"},
      {"printf 01; kill -9 $$", 2, DL_CHILD_SIGNALLED, 9, DL_CHILD_SIGNALLED, "abnormally"},
  };
  for (const Case& c : cases) {
    for (bool ok : {true, false}) {
      dl::Status st(0);
      int h = open_ok(c.cmd, "COMMAND");
      void* buf = nullptr;
      EXPECT_EQ(dl_pipe_read_unlimited(h, -1, &buf, 0, nullptr, &st), c.bytes) << c.cmd;
      EXPECT_EQ(st.error, 0) << c.cmd;
      EXPECT_EQ(st.warn, c.warn) << c.cmd;
      EXPECT_EQ(st.info, c.info) << c.cmd;
      bool terminated = false;
      int expect = ok ? c.ok_result : c.warn;
      EXPECT_EQ(dl_pipe_warning(ok, &terminated, &st), expect) << c.cmd;
      EXPECT_TRUE(terminated);
      EXPECT_STREQ(st.msgs[0], c.word);
      EXPECT_EQ(st.warn, 0);
      dl_pipe_close(h, -1, "", &st);
    }
  }
}

TEST(PipeDialogue, CommandWithoutOutputFailsOnlyForAnAbnormalEnd) {
  dl::Status st(0);
  int h = open_ok("exit 0", "COMMAND");
  char buf[8];
  EXPECT_EQ(dl_pipe_read(h, -1, buf, sizeof buf, nullptr, &st), 0);
  EXPECT_EQ(st.warn, DL_CHILD_NORMAL_END);
  dl_pipe_close(h, -1, "", &st);
  h = open_ok("exit 4", "COMMAND");
  EXPECT_EQ(dl_pipe_read(h, -1, buf, sizeof buf, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_CHILD_EXIT_CODE);
  EXPECT_EQ(st.info, 4);
  EXPECT_GT(st.data[14], 0);
  dl_pipe_close(h, -1, "", &st);
}

TEST(PipeDialogue, TimeoutsEndReadsAndLeaveThePipeUsable) {
  dl::Status st(0);
  int h = open_ok("cat", "PROGRAM");
  char buf[16];
  EXPECT_EQ(dl_pipe_read(h, 0, buf, sizeof buf, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_TIMEOUT);
  EXPECT_EQ(st.info, 0);
  auto t0 = Clock::now();
  EXPECT_EQ(dl_pipe_read(h, 1000000, buf, sizeof buf, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_TIMEOUT);
  double took = seconds_since(t0);
  EXPECT_GT(took, 0.9);
  EXPECT_LT(took, 3.0);
  ASSERT_EQ(dl_pipe_write(h, "ok", 2, &st), 2);
  EXPECT_EQ(dl_pipe_read(h, 5000000, buf, sizeof buf, "ok", &st), 2);
  dl_pipe_close(h, 0, "", &st);
}

TEST(PipeDialogue, ClosedOutputOfARunningChildIsReportedByTimeout) {
  dl::Status st(0);
  char buf[16];
  int h = open_ok("exec >&- 2>&-; sleep 3", "COMMAND");
  usleep(200000);
  EXPECT_EQ(dl_pipe_read(h, 0, buf, sizeof buf, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_PIPE_OUTPUT_CLOSED);
  auto t0 = Clock::now();
  EXPECT_EQ(dl_pipe_read(h, 500000, buf, sizeof buf, nullptr, &st), -1);
  EXPECT_TRUE(st.error == DL_TIMEOUT || st.error == DL_EXCEPTION) << st.what();
  EXPECT_LT(seconds_since(t0), 2.0);
  dl_pipe_close(h, 0, "", &st);
  h = open_ok("exec >&- 2>&-; sleep 0.3; exit 5", "COMMAND");
  EXPECT_EQ(dl_pipe_read(h, -1, buf, sizeof buf, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_CHILD_EXIT_CODE);
  EXPECT_EQ(st.info, 5);
  dl_pipe_close(h, 0, "", &st);
}

TEST(PipeDialogue, UnlimitedReadKeepsOffsetBytesAndTerminatesTheData) {
  dl::Status st(0);
  int h = open_ok("printf hello; sleep 0.2; printf world", "COMMAND");
  void* buf = nullptr;
  ASSERT_EQ(dl_pipe_read_unlimited(h, 5000000, &buf, 0, "hello", &st), 5);
  ASSERT_EQ(dl_pipe_read_unlimited(h, 5000000, &buf, 5, nullptr, &st), 5);
  EXPECT_STREQ(static_cast<char*>(buf), "helloworld");
  EXPECT_EQ(st.warn, DL_CHILD_NORMAL_END);
  EXPECT_EQ(dl_pipe_read_unlimited(h, 0, &buf, 100000, nullptr, &st), -1);
  EXPECT_EQ(st.error, DL_OPT_BAD_SYNTAX);
  dl_pipe_close(h, -1, "", &st);
}

TEST(PipeDialogue, UnlimitedReadGrowsForLargeOutput) {
  dl::Status st(0);
  int h = open_ok("head -c 300000 /dev/zero", "COMMAND READSIZE=4096");
  void* buf = nullptr;
  EXPECT_EQ(dl_pipe_read_unlimited(h, 5000000, &buf, 0, nullptr, &st), 300000);
  EXPECT_EQ(st.warn, DL_CHILD_NORMAL_END);
  dl_pipe_close(h, -1, "", &st);
}

TEST(PipeDialogue, WritingToAnEndedChildReportsItsEnd) {
  dl::Status st(0);
  int h = open_ok("true", "PROGRAM");
  char buf[4];
  dl_pipe_read(h, -1, buf, sizeof buf, nullptr, &st);
  std::string big(200000, 'x');
  EXPECT_EQ(dl_pipe_write(h, big.data(), static_cast<int>(big.size()), &st), -1);
  EXPECT_EQ(st.error, DL_CHILD_NORMAL_END);
  EXPECT_EQ(dl_pipe_warning(true, nullptr, &st), DL_CHILD_NORMAL_END);
  dl_pipe_close(h, -1, "", &st);
}

TEST(PipeDialogue, WarningWithoutWarningLeavesErrorAndTerminated) {
  dl::Status st(0);
  st.error = DL_TIMEOUT;
  bool terminated = true;
  EXPECT_EQ(dl_pipe_warning(false, &terminated, &st), DL_TIMEOUT);
  EXPECT_FALSE(terminated);
  st.clear();
  st.warn = DL_PIPE_OUTPUT_CLOSED;
  EXPECT_EQ(dl_pipe_warning(true, &terminated, &st), DL_PIPE_OUTPUT_CLOSED);
  EXPECT_FALSE(terminated);
}

// ---------------------------------------------------------------- closing

TEST(PipeClose, ChildsEndIsTheClosingsResult) {
  struct Case {
    const char* cmd;
    int error;
    int info;
  } cases[] = {
      {"exit 0", 0, 0}, {"exit 2", DL_CHILD_EXIT_CODE, 2}, {"exit 127", DL_CHILD_NOT_RUNNABLE, 0}};
  for (const Case& c : cases) {
    dl::Status st(0);
    int h = open_ok(c.cmd, "COMMAND");
    EXPECT_EQ(dl_pipe_close(h, -1, "", &st), c.error) << c.cmd;
    EXPECT_EQ(st.info, c.info) << c.cmd;
    EXPECT_EQ(dl_pipe_close(h, -1, "", &st), DL_PIPE_BAD_HANDLE);
    EXPECT_EQ(st.data[0], h);
  }
}

TEST(PipeClose, RunningChildIsEndedUnlessNokill) {
  dl::Status st(0);
  int h = open_ok("sleep 100", "PROGRAM");
  EXPECT_EQ(dl_pipe_close(h, 0, "", &st), DL_CHILD_TERMINATED);
  EXPECT_GT(st.data[14], 0);
  pid_t pid = st.data[14];
  EXPECT_NE(kill(pid, 0), 0);  // collected, no zombie left

  h = open_ok("sleep 100", "PROGRAM");
  auto t0 = Clock::now();
  EXPECT_EQ(dl_pipe_close(h, 1000000, "", &st), DL_CHILD_TERMINATED);
  double took = seconds_since(t0);
  EXPECT_GT(took, 0.9);
  EXPECT_LT(took, 3.0);

  h = open_ok("sleep 2", "PROGRAM");
  EXPECT_EQ(dl_pipe_close(h, 0, "NOKILL", &st), 0);
  h = open_ok("sleep 2", "PROGRAM");
  EXPECT_EQ(dl_pipe_close(h, 200000, "NOKILL", &st), DL_TIMEOUT) << st.what();
  EXPECT_EQ(dl_pipe_close(h, 0, "BOGUS", &st), DL_PIPE_BAD_HANDLE);
}

TEST(PipeClose, BadOptionListClosesNothing) {
  dl::Status st(0);
  // A child that outlives the end of its input: the close must end it.
  int h = open_ok("sleep 100", "COMMAND");
  EXPECT_EQ(dl_pipe_close(h, 0, "NOSUCH", &st), DL_OPT_UNKNOWN_OPTION);
  double cpu = -1;
  EXPECT_EQ(dl_pipe_cpu(h, &cpu, &st), 0);
  EXPECT_GE(cpu, 0.0);
  EXPECT_EQ(dl_pipe_close(h, 0, "", &st), DL_CHILD_TERMINATED);
  EXPECT_EQ(dl_pipe_cpu(h, &cpu, &st), DL_PIPE_BAD_HANDLE);
  EXPECT_EQ(cpu, 0.0);
}

TEST(PipeClose, NofreeHandsTheUnlimitedBufferToTheCaller) {
  dl::Status st(0);
  int h = open_ok("printf kept", "COMMAND");
  void* buf = nullptr;
  ASSERT_EQ(dl_pipe_read_unlimited(h, 5000000, &buf, 0, nullptr, &st), 4);
  EXPECT_EQ(dl_pipe_close(h, -1, "NOFREE", &st), 0);
  EXPECT_STREQ(static_cast<char*>(buf), "kept");
  dl_mem_ifree(DL_MEM_DATA_HANDLE, buf, __FILE__, __LINE__);
}

TEST(PosixPipe2, FlagsAreHonoured) {
  int fd[2];
  ASSERT_EQ(dl_posix_pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0);
  for (int f : fd) {
    EXPECT_TRUE(fcntl(f, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(f, F_GETFL) & O_NONBLOCK);
    close(f);
  }
  ASSERT_EQ(dl_posix_pipe2(fd, 0), 0);
  EXPECT_FALSE(fcntl(fd[0], F_GETFD) & FD_CLOEXEC);
  close(fd[0]);
  close(fd[1]);
}

}  // namespace
