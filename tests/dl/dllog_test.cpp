// Shared log files: opening and emptying, permissions, links, locking across
// threads and processes, reading back, formatting limits.

#include "../fixtures/dlchild.h"
#include "dllog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dlstack.h"

namespace {

class SharedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
    std::memset(static_cast<void*>(&log_), 0, sizeof log_);
  }
  void TearDown() override {
    dl::Status st(0);
    dl_log_close(&log_, &st);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  dltest::TempDir tmp_;
  std::string dir_;
  dl_log log_;
};

std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

bool all_zero(const dl_log& f) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&f);
  for (size_t i = 0; i < sizeof f; ++i)
    if (p[i]) return false;
  return true;
}

int wait_child(pid_t pid) {
  int ws = 0;
  if (waitpid(pid, &ws, 0) != pid) return -1;
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// Opening, emptying and the stand-in kinds of log.

TEST_F(SharedLog, StdoutInCapitalsWritesToStandardOutputAndStaysOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    dl_log f;
    dl::Status st(0);
    if (dl_log_open(&f, "STDOUT", 0, &st) || f.tty != DL_LOG_TTY_STDOUT) _exit(1);
    if (dl_log_lock(&f, false, &st) || dl_log_write(&f, "x\n", 2, &st)) _exit(2);
    if (dl_log_unlock(&f, false, &st) || dl_log_close(&f, &st)) _exit(3);
    _exit(fcntl(STDOUT_FILENO, F_GETFD) < 0 ? 4 : 0);
  }
  close(fds[1]);
  char buf[16] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(buf, "x\n");
}

TEST_F(SharedLog, DevNullDropsEverything) {
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, "/dev/null", 0, &st), 0);
  EXPECT_EQ(log_.tty, DL_LOG_TTY_DEVNULL);
  EXPECT_EQ(log_.fd, -1);
  EXPECT_EQ(dl_log_printf(&log_, &st, "dropped %d\n", 1), 10);
  EXPECT_EQ(dl_log_flush(&log_, &st), 0);
  EXPECT_EQ(dl_log_close(&log_, &st), 0);
  EXPECT_TRUE(all_zero(log_));
  EXPECT_EQ(dl_log_close(&log_, &st), 0);  // closing twice does no harm
}

TEST_F(SharedLog, FirstOpenerEmptiesFileSecondKeepsIt) {
  std::string name = path("shared.log");
  spit(name, "left from before\n");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), 0) << st.location;
  EXPECT_STREQ(log_.filename, name.c_str());
  EXPECT_EQ(slurp(name), "");
  ASSERT_EQ(dl_log_printf(&log_, &st, "first\n"), 6);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dl_log f;
    dl::Status cst(0);
    if (dl_log_open(&f, name.c_str(), 0, &cst)) _exit(1);
    if (dl_log_printf(&f, &cst, "second\n") != 7) _exit(2);
    _exit(dl_log_close(&f, &cst) ? 3 : 0);
  }
  ASSERT_EQ(wait_child(pid), 0);
  EXPECT_EQ(slurp(name), "first\nsecond\n");
}

TEST_F(SharedLog, AppendKeepsExistingContents) {
  std::string name = path("append.log");
  spit(name, "kept\n");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), DL_LOG_APPEND | DL_LOG_FLUSH, &st), 0);
  ASSERT_EQ(dl_log_printf(&log_, &st, "added\n"), 6);
  EXPECT_EQ(dl_log_flush(&log_, &st), 0);
  EXPECT_EQ(slurp(name), "kept\nadded\n");
}

TEST_F(SharedLog, RelativeNameIsResolvedThroughLinkedFolder) {
  std::string real = path("real");
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), path("alias").c_str()), 0);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  dl::Status st(0);
  int rc = dl_log_open(&log_, "alias/r.log", 0, &st);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(log_.filename), real + "/r.log");
  dl_log_close(&log_, &st);
  // A folder that resolves to a shorter name.
  ASSERT_EQ(dl_log_open(&log_, (real + "/../alias/../s.log").c_str(), 0, &st), 0);
  EXPECT_EQ(std::string(log_.filename), dir_ + "/s.log");
}

// Permissions and links.

mode_t mode_of(const std::string& name) {
  struct stat sb;
  return stat(name.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0;
}

TEST_F(SharedLog, NewFileHonoursFileCreationMask) {
  struct Case {
    const char* name;
    int opts;
  } cases[] = {{"plain.log", 0}, {"public.log", DL_LOG_PUBLIC}};
  mode_t old = umask(027);
  for (const Case& c : cases) {
    dl_log f;
    dl::Status st(0);
    std::string name = path(c.name);
    EXPECT_EQ(dl_log_open(&f, name.c_str(), c.opts, &st), 0) << c.name;
    EXPECT_EQ(mode_of(name), 0640u) << c.name;
    dl_log_close(&f, &st);
  }
  umask(old);
}

TEST_F(SharedLog, PublicOpenKeepsPermissionsOfExistingFile) {
  std::string name = path("existing.log");
  spit(name, "x");
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), DL_LOG_PUBLIC, &st), 0);
  EXPECT_EQ(mode_of(name), 0600u);
}

TEST_F(SharedLog, LinkPlantedAtLogNameIsNotFollowed) {
  std::string target = path("target.txt");
  spit(target, "precious\n");
  std::string name = path("planted.log");
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
  for (int opts : {0, int{DL_LOG_APPEND}, int{DL_LOG_PUBLIC}}) {
    dl::Status st(0);
    EXPECT_NE(dl_log_open(&log_, name.c_str(), opts, &st), 0) << opts;
    EXPECT_EQ(st.info, ELOOP);
    EXPECT_STREQ(st.buffer, name.c_str());
    EXPECT_TRUE(all_zero(log_));
  }
  EXPECT_EQ(slurp(target), "precious\n");
}

TEST_F(SharedLog, FailedOpenReportsFileNotFoundAndLeavesRecordZero) {
  std::memset(static_cast<void*>(&log_), 0x5a, sizeof log_);
  dl::Status st(0);
  std::string name = path("no/such/folder/x.log");
  EXPECT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), DL_FILE_NOT_FOUND);
  EXPECT_EQ(st.error, DL_FILE_NOT_FOUND);
  EXPECT_EQ(st.info, ENOENT);
  EXPECT_STREQ(st.msgs[0], name.c_str());
  EXPECT_NE(std::strstr(st.location, "(dl_log_open)"), nullptr) << st.location;
  EXPECT_TRUE(all_zero(log_));
}

TEST_F(SharedLog, OverlongNameIsRefusedNotCut) {
  std::string name = path(std::string(300, 'n').c_str());
  dl::Status st(0);
  EXPECT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), DL_NAME_TOO_LONG);
  EXPECT_EQ(st.data[1], 255);
  EXPECT_TRUE(all_zero(log_));
}

TEST_F(SharedLog, TranslateKeepsPlainNameAndRefusesReference) {
  dl::Status st(0);
  std::string plain = path("plain.log");
  ASSERT_EQ(dl_log_open(&log_, plain.c_str(), DL_LOG_TRANSLATE, &st), 0);
  EXPECT_STREQ(log_.filename, plain.c_str());
  dl_log_close(&log_, &st);
  // A whole reference that cannot be translated opens nothing.
  std::string ref = "{$NO_SUCH_REF_X}";
  EXPECT_NE(dl_log_open(&log_, ref.c_str(), DL_LOG_TRANSLATE, &st), 0);
  EXPECT_TRUE(all_zero(log_));
  EXPECT_NE(access(ref.c_str(), F_OK), 0);
}

// Locking.

constexpr int kLineLen = 100;
constexpr int kLinesPerThread = 10000;

// One writer thread: every line is "P<proc> T<thread> <seq> " padded with the
// thread's own letter to 99 characters, and a line feed.
bool write_lines(dl_log* f, int proc, int thread) {
  char letter = static_cast<char>('a' + proc * 2 + thread);
  for (int i = 0; i < kLinesPerThread; ++i) {
    dl::Status st(0);
    if (dl_log_lock(f, false, &st)) return false;
    // Two writes per line: only the lock keeps the halves together.
    int head = dl_log_printf(f, &st, "P%d T%d %05d ", proc, thread, i);
    int tail = head < 0 ? -1
                        : dl_log_printf(f, &st, "%.*s\n", kLineLen - 1 - head,
                                        std::string(kLineLen, letter).c_str());
    dl::Status ust(0);
    dl_log_unlock(f, false, &ust);
    if (head < 0 || head + tail != kLineLen || ust.error) return false;
  }
  return true;
}

TEST_F(SharedLog, TwoProcessesOfTwoThreadsWriteOnlyWholeLines) {
  std::string name = path("busy.log");
  spit(name, "");
  pid_t pids[2];
  for (int proc = 0; proc < 2; ++proc) {
    pids[proc] = fork();
    ASSERT_GE(pids[proc], 0);
    if (pids[proc] == 0) {
      dl_log f;
      dl::Status st(0);
      if (dl_log_open(&f, name.c_str(), DL_LOG_APPEND, &st)) _exit(1);
      std::atomic<bool> ok{true};
      std::thread t0([&] { ok = write_lines(&f, proc, 0) && ok; });
      std::thread t1([&] { ok = write_lines(&f, proc, 1) && ok; });
      t0.join();
      t1.join();
      _exit(!ok ? 2 : dl_log_close(&f, &st) ? 3 : 0);
    }
  }
  EXPECT_EQ(wait_child(pids[0]), 0);
  EXPECT_EQ(wait_child(pids[1]), 0);

  std::ifstream in(name);
  std::string line;
  int lines = 0, bad = 0;
  int next[2][2] = {};
  while (std::getline(in, line)) {
    ++lines;
    int proc, thread, seq;
    if (line.size() != kLineLen - 1 ||
        std::sscanf(line.c_str(), "P%d T%d %d", &proc, &thread, &seq) != 3 || proc < 0 ||
        proc > 1 || thread < 0 || thread > 1 || seq != next[proc][thread]++ ||
        line.back() != 'a' + proc * 2 + thread) {
      ++bad;
      continue;
    }
  }
  EXPECT_EQ(lines, 4 * kLinesPerThread);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(slurp(name).size(), static_cast<size_t>(4 * kLinesPerThread * kLineLen));
}

TEST_F(SharedLog, LockTakenTwiceMustBeReleasedTwice) {
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, path("twice.log").c_str(), 0, &st), 0);
  ASSERT_EQ(dl_log_lock(&log_, false, &st), 0);
  ASSERT_EQ(dl_log_lock(&log_, false, &st), 0);
  std::atomic<bool> got{false};
  std::thread other([&] {
    dl::Status ost(0);
    if (dl_log_lock(&log_, false, &ost) == 0) {
      got = true;
      dl_log_unlock(&log_, false, &ost);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  ASSERT_EQ(dl_log_unlock(&log_, false, &st), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  ASSERT_EQ(dl_log_unlock(&log_, false, &st), 0);
  other.join();
  EXPECT_TRUE(got);
}

TEST_F(SharedLog, LockOfThreadThatDiedIsTakenOver) {
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, path("dead.log").c_str(), 0, &st), 0);
  std::thread dying([&] {
    dl::Status dst(0);
    dl_log_lock(&log_, false, &dst);
  });
  dying.join();
  EXPECT_EQ(dl_log_lock(&log_, false, &st), 0) << st.native_error;
  EXPECT_EQ(dl_log_printf(&log_, &st, "after\n"), 6);
  EXPECT_EQ(dl_log_unlock(&log_, false, &st), 0);
}

TEST_F(SharedLog, UnlockOfMutexNotHeldIsReported) {
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, path("unheld.log").c_str(), 0, &st), 0);
  EXPECT_NE(dl_log_unlock(&log_, false, &st), 0);
  EXPECT_EQ(st.info, EPERM);
}

// Reading back.

TEST_F(SharedLog, GetsReturnsOneLineAtATime) {
  std::string name = path("read.log");
  spit(name, "abc\ndefgh\n");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), DL_LOG_APPEND, &st), 0);
  char buf[10];
  ASSERT_NE(dl_log_gets(&log_, buf, sizeof buf, &st), nullptr);
  EXPECT_EQ(std::string(buf, 4), "abc\n");
  ASSERT_NE(dl_log_gets(&log_, buf, sizeof buf, &st), nullptr);
  EXPECT_EQ(std::string(buf), "defgh\n");
  EXPECT_EQ(dl_log_gets(&log_, buf, sizeof buf, &st), nullptr);
  EXPECT_EQ(st.error, 0);  // the end of the file is no failure
  EXPECT_EQ(dl_log_seek(&log_, 0, SEEK_END, &st), 10);
}

TEST_F(SharedLog, ReadAfterSeekAndSeekFailure) {
  std::string name = path("seek.log");
  spit(name, "0123456789");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), DL_LOG_APPEND, &st), 0);
  EXPECT_EQ(dl_log_seek(&log_, 4, SEEK_SET, &st), 4);
  char buf[8];
  EXPECT_EQ(dl_log_read(&log_, buf, 3, &st), 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(dl_log_seek(&log_, -100, SEEK_SET, &st), -1);
  EXPECT_EQ(st.info, EINVAL);
  EXPECT_STREQ(st.buffer, name.c_str());
  EXPECT_NE(std::strstr(st.location, "(dl_log_seek)"), nullptr);
}

// Formatting limits and write failures.

TEST_F(SharedLog, OversizedMessageWritesNothingAndReportsLengthNeeded) {
  std::string name = path("big.log");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), 0);
  std::string big(80000, 'm');
  EXPECT_EQ(dl_log_printf(&log_, &st, "%s", big.c_str()), -1);
  EXPECT_EQ(st.error, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 80000);
  EXPECT_STREQ(st.buffer, name.c_str());
  EXPECT_EQ(slurp(name), "");
}

TEST_F(SharedLog, FormattingErrorWritesNothingAndReportsEngineError) {
  std::string name = path("bad.log");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), 0);
  EXPECT_EQ(dl_log_printf(&log_, &st, "%F\n", 1.0), -1);  // the engine knows no %F
  EXPECT_EQ(st.info, EINVAL);
  EXPECT_NE(std::strstr(st.location, "(dl_log_vprintf_normal)"), nullptr);
  EXPECT_EQ(slurp(name), "");
}

TEST_F(SharedLog, SafePathTakesAtMostItsBufferLessTwo) {
  std::string name = path("safe.log");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), 0);
  std::string fits(DL_LOG_SAFE_MSG_SIZE - 2, 's');
  EXPECT_EQ(dl_log_printf_safe(&log_, &st, "%s", fits.c_str()), DL_LOG_SAFE_MSG_SIZE - 2);
  std::string over(DL_LOG_SAFE_MSG_SIZE - 1, 'o');
  EXPECT_EQ(dl_log_printf_safe(&log_, &st, "%s", over.c_str()), -1);
  EXPECT_EQ(st.error, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, DL_LOG_SAFE_MSG_SIZE - 1);
  EXPECT_NE(std::strstr(st.location, "(dl_log_vprintf_safe)"), nullptr);
  EXPECT_EQ(slurp(name).size(), fits.size());
}

dl_log* Handler_log = nullptr;
std::atomic<int> Handler_rc{-2};

void print_in_handler(int) {
  dl::Status st(0);
  dl_log_lock(Handler_log, true, &st);
  int n = dl_log_printf_safe(Handler_log, &st, "signal %d\n", SIGWINCH);
  dl_log_unlock(Handler_log, true, &st);
  Handler_rc = n;
}

TEST_F(SharedLog, SignalHandlerPrintsWithoutThreadLock) {
  std::string name = path("signal.log");
  dl::Status st(0);
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), 0);
  Handler_log = &log_;
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = print_in_handler;
  // SIGWINCH: the signal service leaves it to the thread that raises it.
  ASSERT_EQ(sigaction(SIGWINCH, &sa, &old), 0);
  raise(SIGWINCH);
  sigaction(SIGWINCH, &old, nullptr);
  EXPECT_EQ(Handler_rc.load(), 10);
  EXPECT_EQ(slurp(name), "signal 28\n");
}

TEST_F(SharedLog, WritePastFileSizeLimitIsReported) {
  std::string name = path("limit.log");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {10, 10};
    setrlimit(RLIMIT_FSIZE, &rl);
    dl_log f;
    dl::Status st(0);
    if (dl_log_open(&f, name.c_str(), 0, &st)) _exit(1);
    int rc = dl_log_write(&f, "0123456789abcdefghij", 20, &st);
    _exit(rc == DL_FILE_TOO_BIG && st.info == EFBIG ? 0 : 2);
  }
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(slurp(name), "0123456789");
}

TEST_F(SharedLog, StackTraceWritesOneLinePerFrame) {
  std::string name = path("stack.log");
  dl::Status st(0);
  ASSERT_EQ(dl_stack_init(&st), 0) << st.buffer;  // the signal module's start-up does this
  ASSERT_EQ(dl_log_open(&log_, name.c_str(), 0, &st), 0);
  EXPECT_EQ(dl_log_stack(&log_, &st), 0) << st.location << " " << st.buffer;
  std::string text = slurp(name);
  EXPECT_NE(text.find("dl_log_stack"), std::string::npos) << text;
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(SharedLog, StackFailureWritesOneLineAndClearsStatus) {
  std::string name = path("nostack.log");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dl_stack_cleanup(0);  // no walker: every trace fails
    dl_log f;
    dl::Status st(0);
    if (dl_log_open(&f, name.c_str(), 0, &st)) _exit(1);
    int rc = dl_log_stack(&f, &st);
    _exit(rc == 0 && st.error == 0 ? 0 : 2);
  }
  ASSERT_EQ(wait_child(pid), 0);
  std::string text = slurp(name);
  EXPECT_EQ(text.rfind("Error getting stack trace: ", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
