// Starting real child programs by both methods and by clone, their
// descriptors, directories and environments; waiting with and without
// deadlines; exit statuses; interrupt forwarding; command-line conversions.

#include "dlproc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlerror.h"
#include "dlmem.h"
#include "dlmsg.h"
#include "dlsignal.h"
#include "dltrace.h"
#include "vorqual/dlmsgno.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string read_all(int fd) {
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::string slurp(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  out = read_all(fd);
  close(fd);
  return out;
}

struct RunResult {
  int err = 0;      // dl_proc_spawn's result
  int rc = -2;      // wait status
  std::string out;  // standard output and error
  dl::Status st{0};
};

// Starts argv with its standard output and error on one pipe (the same
// descriptor installed twice) and waits for it without limit.
RunResult run(std::vector<const char*> argv, const char* cwd = nullptr, const char** envp = nullptr,
              bool nopath = false) {
  RunResult r;
  argv.push_back(nullptr);
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  dl_proc_t proc{};
  proc.num_dups = 2;
  proc.dups[0] = {fds[1], 1};
  proc.dups[1] = {fds[1], 2};
  r.err =
      dl_proc_spawn(argv[0], argv.data(), envp, cwd, nullptr, nullptr, nopath, 0, 0, &proc, &r.st);
  close(fds[1]);
  if (r.err == 0) {
    r.out = read_all(fds[0]);
    dl::Status ws(0);
    EXPECT_EQ(dl_proc_status(&proc, -1, 0, &r.rc, nullptr, &ws), 0) << ws.what();
  }
  close(fds[0]);
  dl_proc_close(&proc, &r.st);
  return r;
}

pid_t start(std::vector<const char*> argv, dl_proc_t* proc, int on_interrupt = 0) {
  argv.push_back(nullptr);
  dl::Status st(0);
  EXPECT_EQ(dl_proc_spawn(argv[0], argv.data(), nullptr, nullptr, nullptr, nullptr, false,
                          on_interrupt, 0, proc, &st),
            0)
      << st.what();
  return proc->pid;
}

int wait_rc(dl_proc_t* proc) {
  int rc = -2;
  dl::Status st(0);
  EXPECT_EQ(dl_proc_status(proc, -1, 0, &rc, nullptr, &st), 0) << st.what();
  return rc;
}

// Both start methods: posix_spawn without a directory, fork with one.
class ProcMethods : public ::testing::TestWithParam<bool> {
 protected:
  const char* cwd() { return GetParam() ? tmp_.path().c_str() : nullptr; }
  dltest::TempDir tmp_;
};

}  // namespace

TEST_P(ProcMethods, ExitCodeThreeGives768AndExitCodeMessage) {
  RunResult r = run({"sh", "-c", "exit 3"}, cwd());
  ASSERT_EQ(r.err, 0) << r.st.what();
  EXPECT_EQ(r.rc, 768);
  dl::Status st(0);
  EXPECT_EQ(dl_exit_status(r.rc, 1, &st), DL_CHILD_EXIT_CODE);
  EXPECT_EQ(st.info, 3);
  EXPECT_EQ(std::string(st.location).rfind("dlproc_test.cpp(TestBody):", 0), 0u) << st.location;
}

TEST_P(ProcMethods, SameDescriptorOnTwoTargetsCarriesBothStreams) {
  RunResult r = run({"sh", "-c", "echo out; echo err >&2"}, cwd());
  ASSERT_EQ(r.err, 0) << r.st.what();
  EXPECT_EQ(r.out, "out\nerr\n");
  EXPECT_EQ(r.rc, 0);
}

TEST_P(ProcMethods, ProgramNameOnlyRunsWithoutArguments) {
  RunResult r = run({"pwd"}, cwd());
  ASSERT_EQ(r.err, 0) << r.st.what();
  if (GetParam()) {
    EXPECT_EQ(r.out, tmp_.path() + "\n");
  } else {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(r.out, std::string(here) + "\n");
  }
}

TEST_P(ProcMethods, NullEnvironmentKeepsCallersAndGivenOneReplacesIt) {
  const char* home = std::getenv("PATH");
  ASSERT_NE(home, nullptr);
  RunResult inherit = run({"sh", "-c", "echo \"$PATH\""}, cwd());
  EXPECT_EQ(inherit.out, std::string(home) + "\n");
  const char* env[] = {"VQ_ONLY=seven", "PATH=/usr/bin:/bin", nullptr};
  RunResult given = run({"sh", "-c", "echo \"$VQ_ONLY:$HOME\""}, cwd(), env);
  EXPECT_EQ(given.out, "seven:\n");
}

TEST_P(ProcMethods, ChildStartsWithSignalsUnblockedAndDefaultActions) {
  // The test process may block or handle signals; the child must not inherit that.
  RunResult r = run({"sh", "-c", "grep -E '^(SigBlk|SigCgt)' /proc/self/status"}, cwd());
  ASSERT_EQ(r.err, 0) << r.st.what();
  EXPECT_NE(r.out.find("SigBlk:\t0000000000000000"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(PosixSpawnAndFork, ProcMethods, ::testing::Bool());

TEST(ProcSpawn, MissingProgramWithDirectoryEndsWith127AndNotRunnable) {
  dltest::TempDir tmp;
  RunResult r = run({"vq_no_such_program_13"}, tmp.path().c_str());
  ASSERT_EQ(r.err, 0) << r.st.what();
  EXPECT_EQ(r.rc, 127 << 8);
  dl::Status st(0);
  EXPECT_EQ(dl_exit_status(r.rc, 0, &st), DL_CHILD_NOT_RUNNABLE);
  EXPECT_EQ(st.info, 0);
}

TEST(ProcSpawn, MissingProgramWithoutDirectoryFailsAtOnceNamingIt) {
  RunResult r = run({"vq_no_such_program_13"});
  EXPECT_NE(r.err, 0);
  EXPECT_EQ(r.st.info, ENOENT);
  EXPECT_STREQ(r.st.msgs[0], "vq_no_such_program_13");
  EXPECT_STREQ(r.st.buffer, "vq_no_such_program_13");
  EXPECT_EQ(r.st.data[14], 0);
}

TEST(ProcSpawn, RelativeFileWithNopathIsFoundInTheDirectory) {
  dltest::TempDir tmp;
  std::string script = tmp.path() + "/hello.sh";
  dltest::write_file(script, "#!/bin/sh\necho from-script\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  RunResult r = run({"./hello.sh"}, tmp.path().c_str(), nullptr, true);
  ASSERT_EQ(r.err, 0) << r.st.what();
  EXPECT_EQ(r.out, "from-script\n");
  // Without a directory the same relative name is not found here.
  RunResult none = run({"./hello.sh"}, nullptr, nullptr, true);
  EXPECT_NE(none.err, 0);
}

TEST(ProcSpawn, UnreachableDirectoryEndsChildWith127) {
  RunResult r = run({"true"}, "/vq/no/such/dir");
  ASSERT_EQ(r.err, 0) << r.st.what();
  EXPECT_EQ(r.rc, 127 << 8);
}

TEST(ProcSpawn, UserNameWithNopathIsRefusedWhenSudoWouldBeNeeded) {
  dltest::in_child([] {
    // Without the capabilities the start would need sudo, which searches PATH.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(0);
    const char* argv[] = {"/bin/true", nullptr};
    dl_proc_t proc{};
    dl::Status st(0);
    EXPECT_NE(
        dl_proc_spawn("/bin/true", argv, nullptr, nullptr, "root", nullptr, true, 0, 0, &proc, &st),
        0);
    EXPECT_EQ(st.info, EINVAL);
    EXPECT_STREQ(st.buffer, "sudo w/ nopath");
    EXPECT_EQ(proc.pid, 0);
  });
}

TEST(ProcClose, NeverStartedRecordClosesCleanly) {
  dl_proc_t proc{};
  dl::Status st(0);
  EXPECT_EQ(dl_proc_close(&proc, &st), 0);
  EXPECT_EQ(proc.pid, 0);
}

// ---------------------------------------------------------------- waiting

TEST(ProcStatus, SingleLookAtRunningChildReportsItActive) {
  dl_proc_t proc{};
  start({"sleep", "5"}, &proc);
  int rc = 0;
  bool active = false;
  dl::Status st(0);
  EXPECT_EQ(dl_proc_status(&proc, 0, 0, &rc, &active, &st), 0) << st.what();
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(active);
  kill(proc.pid, SIGKILL);
  EXPECT_EQ(wait_rc(&proc), SIGKILL);
  dl_proc_close(&proc, &st);
}

TEST(ProcStatus, BoundedWaitTimesOutAndChildStaysCollectable) {
  dl_proc_t proc{};
  start({"sleep", "5"}, &proc);
  int rc = 0;
  bool active = false;
  dl::Status st(0);
  auto t0 = Clock::now();
  EXPECT_EQ(dl_proc_status(&proc, 1000000, 0, &rc, &active, &st), DL_TIMEOUT);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 950);
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(st.data[14], proc.pid);
  ASSERT_EQ(kill(proc.pid, 0), 0) << "the child must still run";
  kill(proc.pid, SIGTERM);
  rc = wait_rc(&proc);
  EXPECT_EQ(rc, SIGTERM);
  EXPECT_EQ(dl_exit_status(rc, 0, &st), DL_CHILD_SIGNALLED);
  EXPECT_EQ(st.info, SIGTERM);
  dl_proc_close(&proc, &st);
}

TEST(ProcStatus, AnotherChildsEndDoesNotEndTheWait) {
  dl_proc_t slow{}, quick{};
  start({"sleep", "5"}, &slow);
  start({"sleep", "0.2"}, &quick);
  int rc = 0;
  dl::Status st(0);
  auto t0 = Clock::now();
  EXPECT_EQ(dl_proc_status(&slow, 1200000, 0, &rc, nullptr, &st), DL_TIMEOUT) << st.what();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 1150);
  EXPECT_EQ(wait_rc(&quick), 0);
  kill(slow.pid, SIGKILL);
  EXPECT_EQ(wait_rc(&slow), SIGKILL);
  dl_proc_close(&slow, &st);
  dl_proc_close(&quick, &st);
}

TEST(ProcStatus, BoundedWaitReturnsWhenTheChildEnds) {
  dl_proc_t proc{};
  start({"sh", "-c", "sleep 0.2; exit 4"}, &proc);
  int rc = 0;
  dl::Status st(0);
  auto t0 = Clock::now();
  EXPECT_EQ(dl_proc_status(&proc, 5000000, 0, &rc, nullptr, &st), 0) << st.what();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 3000);
  EXPECT_EQ(rc, 4 << 8);
  dl_proc_close(&proc, &st);
}

TEST(ProcStatus, PassedDeadlineLooksOnceAndReportsStillActive) {
  dl_proc_t proc{};
  start({"sleep", "5"}, &proc);
  int rc = 0;
  bool active = false;
  dl::Status st(0);
  EXPECT_EQ(dl_proc_status(&proc, -5, 0, &rc, &active, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.buffer, "program still active");
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(active);
  kill(proc.pid, SIGKILL);
  wait_rc(&proc);
  dl_proc_close(&proc, &st);
}

TEST(ProcStatus, SecondWaitReportsTheMissingChildInsteadOfSuccess) {
  dl_proc_t proc{};
  start({"sh", "-c", "exit 2"}, &proc);
  EXPECT_EQ(wait_rc(&proc), 2 << 8);
  for (int_64 timeout : {-1, 0, 1000000}) {
    int rc = 5;
    dl::Status st(0);
    EXPECT_EQ(dl_proc_status(&proc, timeout, 0, &rc, nullptr, &st), dl_error_no(ECHILD)) << timeout;
    EXPECT_EQ(st.info, ECHILD);
    EXPECT_EQ(st.data[14], proc.pid);
    EXPECT_EQ(rc, 0);
  }
  dl::Status st(0);
  dl_proc_close(&proc, &st);
}

TEST(ProcStatus, WaitOnRecordWithoutChildIsRefused) {
  dl_proc_t proc{};
  int rc = 5;
  dl::Status st(0);
  EXPECT_EQ(dl_proc_status(&proc, -1, 0, &rc, nullptr, &st), DL_EXCEPTION);
  EXPECT_EQ(rc, 0);
}

TEST(ProcStatus, CpuTimeOfBusyChildGrowsAndIsZeroOnceCollected) {
  dl_proc_t proc{};
  start({"sh", "-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done"}, &proc);
  usleep(300000);
  EXPECT_GT(dl_proc_cpu(&proc), 0.0);
  wait_rc(&proc);
  EXPECT_EQ(dl_proc_cpu(&proc), 0.0);
  dl::Status st(0);
  dl_proc_close(&proc, &st);
}

TEST(ProcExitStatus, WaitStatusesMapToMessages) {
  struct Case {
    int wait_status, shell, error, info;
  } cases[] = {
      {0, 0, DL_CHILD_NORMAL_END, 0},
      {3 << 8, 0, DL_CHILD_EXIT_CODE, 3},
      {127 << 8, 1, DL_CHILD_NOT_RUNNABLE, 0},
      {SIGTERM, 0, DL_CHILD_SIGNALLED, SIGTERM},
      {143 << 8, 1, DL_CHILD_SIGNALLED, 15},
      {143 << 8, 0, DL_CHILD_EXIT_CODE, 143},
      {128 << 8, 1, DL_CHILD_EXIT_CODE, 128},
      {255 << 8, 1, DL_CHILD_EXIT_CODE, 255},
      {0x137f, 0, 0, 0},  // stopped by SIGSTOP
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl_iexit_status(c.wait_status, c.shell, &st, "caller", "/x/y/src.cpp", 42), c.error)
        << c.wait_status;
    EXPECT_EQ(st.error, c.error);
    EXPECT_EQ(st.info, c.info) << c.wait_status;
    if (c.error) {
      EXPECT_STREQ(st.location, "src.cpp(caller):42");
      EXPECT_STRNE(st.what(), "");
    }
  }
}

// ------------------------------------------------------------- interrupts

TEST(ProcInterrupt, ForwardsTheChosenSignalOnlyToChildrenThatAskForIt) {
  dl_proc_t term{}, quiet{};
  start({"sleep", "5"}, &term, SIGTERM);
  start({"sleep", "5"}, &quiet, 0);
  dl_proc_interrupt_handler(SIGUSR1);  // not an interrupt: nothing is sent
  usleep(100000);
  EXPECT_EQ(kill(term.pid, 0), 0);
  dl_proc_interrupt_handler(SIGINT);
  EXPECT_EQ(wait_rc(&term), SIGTERM);
  int rc = 0;
  bool active = false;
  dl::Status st(0);
  EXPECT_EQ(dl_proc_status(&quiet, 0, 0, &rc, &active, &st), 0);
  EXPECT_TRUE(active);
  kill(quiet.pid, SIGKILL);
  wait_rc(&quiet);
  dl_proc_close(&term, &st);
  dl_proc_close(&quiet, &st);
}

void* sigint_later(void*) {
  usleep(300000);
  kill(getpid(), SIGINT);
  return nullptr;
}

TEST(ProcInterrupt, SigintWhileArmedEndsTheWaitAndReachesTheChild) {
  dltest::in_child([] {
    ASSERT_EQ(dl_sys_arm_interrupt(), 0);
    dl_proc_t term{}, quiet{};
    start({"sleep", "10"}, &term, SIGTERM);
    start({"sleep", "10"}, &quiet, 0);
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, nullptr, sigint_later, nullptr), 0);
    int rc = -2;
    dl::Status st(0);
    int err = dl_proc_status(&term, -1, 0, &rc, nullptr, &st);
    pthread_join(th, nullptr);
    if (err == DL_USER_INTERRUPT) {
      // The wait was woken before the child's end: it is collected next.
      EXPECT_EQ(st.info, EINTR);
      EXPECT_EQ(st.data[14], term.pid);
      EXPECT_EQ(dl_proc_status(&term, -1, 0, &rc, nullptr, &st), 0) << st.what();
    } else {
      EXPECT_EQ(err, 0) << st.what();
    }
    EXPECT_EQ(rc, SIGTERM);
    bool active = false;
    err = dl_proc_status(&quiet, 0, 0, &rc, &active, &st);
    // When the forwarded SIGTERM ended the first wait before it saw the
    // interrupt, the next call reports that interrupt.
    if (err == DL_USER_INTERRUPT) err = dl_proc_status(&quiet, 0, 0, &rc, &active, &st);
    EXPECT_EQ(err, 0) << st.what();
    EXPECT_TRUE(active);
    kill(quiet.pid, SIGKILL);
    wait_rc(&quiet);
    dl_sys_disarm_interrupt();
    dl_proc_close(&term, &st);
    dl_proc_close(&quiet, &st);
  });
}

TEST(ProcInterrupt, CollectedChildGetsNothingWhenItsPidComesBack) {
  dl_proc_t proc{};
  start({"true"}, &proc, SIGKILL);
  wait_rc(&proc);
  EXPECT_EQ(proc.on_interrupt, 0);
  dl::Status st(0);
  dl_proc_close(&proc, &st);
}

// ------------------------------------------------------------ clone method

TEST(ProcClone, RunsProgramInDirectoryWithGivenEnvironment) {
  dltest::TempDir tmp;
  const char* argv[] = {"sh", "-c", "echo \"$VQ_C:$(pwd)\" > out.txt; exit 5", nullptr};
  const char* env[] = {"VQ_C=cloned", "PATH=/usr/bin:/bin", nullptr};
  dl_proc_t proc{};
  dl::Status st(0);
  ASSERT_EQ(
      dl_proc_clone("sh", argv, env, tmp.path().c_str(), nullptr, nullptr, false, 0, 0, &proc, &st),
      0)
      << st.what();
  ASSERT_NE(proc.clone, nullptr);
  EXPECT_STREQ(proc.clone->cwd, tmp.path().c_str());
  EXPECT_STREQ(proc.clone->envp[0], "VQ_C=cloned");
  EXPECT_EQ(wait_rc(&proc), 5 << 8);
  EXPECT_EQ(slurp(tmp.path() + "/out.txt"), "cloned:" + tmp.path() + "\n");
  dl_proc_close(&proc, &st);
  EXPECT_EQ(proc.clone, nullptr);
}

TEST(ProcClone, EmptyDirectoryAndNullEnvironmentAreNotCopied) {
  dltest::TempDir tmp;
  std::string out = tmp.path() + "/home.txt";
  std::string cmd = "echo \"$HOME\" > '" + out + "'";
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  dl_proc_t proc{};
  dl::Status st(0);
  ASSERT_EQ(dl_proc_clone("sh", argv, nullptr, "", nullptr, nullptr, false, 0, 0, &proc, &st), 0);
  EXPECT_EQ(proc.clone->cwd, nullptr);
  EXPECT_EQ(proc.clone->envp, nullptr);
  EXPECT_EQ(wait_rc(&proc), 0);
  const char* home = std::getenv("HOME");
  EXPECT_EQ(slurp(out), std::string(home ? home : "") + "\n");
  dl_proc_close(&proc, &st);
}

TEST(ProcClone, ProgramThatCannotRunEndsWith127) {
  const char* argv[] = {"vq_no_such_program_13", nullptr};
  dl_proc_t proc{};
  dl::Status st(0);
  ASSERT_EQ(
      dl_proc_clone(argv[0], argv, nullptr, nullptr, nullptr, nullptr, false, 0, 0, &proc, &st), 0);
  int rc = wait_rc(&proc);
  EXPECT_EQ(dl_exit_status(rc, 0, &st), DL_CHILD_NOT_RUNNABLE);
  dl_proc_close(&proc, &st);
}

// ---------------------------------------------------------- command lines

TEST(ProcCmdline, QuotedWordsSplitInPlace) {
  char line[] = "a 'b c' \"d\"";
  int argc = 0;
  const char** argv = nullptr;
  dl::Status st(0);
  ASSERT_EQ(dl_proc_cmdline_to_argv(line, &argc, &argv, &st), 0);
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(argv[0], "a");
  EXPECT_STREQ(argv[1], "b c");
  EXPECT_STREQ(argv[2], "d");
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_GE(argv[1], line);
  EXPECT_LT(argv[1], line + sizeof line);
  dl_mem_free(DL_MEM_DATA_HANDLE, argv);
}

TEST(ProcCmdline, BlankLineGivesOnlyTheNullPointer) {
  char line[] = "   \t ";
  int argc = 7;
  const char** argv = nullptr;
  dl::Status st(0);
  ASSERT_EQ(dl_proc_cmdline_to_argv(line, &argc, &argv, &st), 0);
  EXPECT_EQ(argc, 0);
  ASSERT_NE(argv, nullptr);
  EXPECT_EQ(argv[0], nullptr);
  dl_mem_free(DL_MEM_DATA_HANDLE, argv);
}

TEST(ProcCmdline, ArgvJoinsQuotedWordsAndRoundTrips) {
  const char* argv[] = {"a", "b c", nullptr};
  char line[64];
  EXPECT_EQ(dl_proc_argv_to_cmdline(line, argv), 9);
  EXPECT_STREQ(line, "'a' 'b c'");
  const char* none[] = {nullptr};
  EXPECT_EQ(dl_proc_argv_to_cmdline(line, none), 0);
  EXPECT_STREQ(line, "");
  const char* tricky[] = {"it's", "$(touch x)", nullptr};
  char out[128];
  dl_proc_argv_to_cmdline(out, tricky);
  int argc = 0;
  const char** back = nullptr;
  dl::Status st(0);
  ASSERT_EQ(dl_proc_cmdline_to_argv(out, &argc, &back, &st), 0);
  ASSERT_EQ(argc, 2);
  EXPECT_STREQ(back[0], "it's");
  EXPECT_STREQ(back[1], "$(touch x)");
  dl_mem_free(DL_MEM_DATA_HANDLE, back);
}

// ------------------------------------------------------------------ traces

TEST(ProcTrace, DebugLinesFollowTheStartAndTheWait) {
  dltest::TempDir tmp;
  std::string log = tmp.path() + "/trace.log";
  dltest::in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    for (const char* cwd : {static_cast<const char*>(nullptr), tmp.path().c_str()}) {
      const char* argv[] = {"sh", "-c", "exit 0", nullptr};
      dl_proc_t proc{};
      ASSERT_EQ(dl_proc_spawn("sh", argv, nullptr, cwd, nullptr, nullptr, false, 0, 1, &proc, &st),
                0);
      int rc = -2;
      EXPECT_EQ(dl_proc_status(&proc, 5000000, 1, &rc, nullptr, &st), 0) << st.what();
      dl_proc_close(&proc, &st);
    }
    dl_trace_close(&st);
  });
  std::string text = slurp(log);
  for (const char* want :
       {"dl_proc_spawn: posix_spawnp of sh returned P", "dl_proc_spawn: forked as P",
        "dl_proc_spawn: file: sh, argv:", "      2: |exit 0|", "dl_proc_status: waitid on P",
        "dl_proc_status: details", "    status:  0 (exit)"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}
