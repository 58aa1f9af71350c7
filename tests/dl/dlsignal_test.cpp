// The signal service. Everything that starts the service runs as a scenario
// in a fresh copy of this test program (started with DL_SIGNAL_TEST_SCENARIO
// naming it), so that each check owns its signal thread, its registrations
// and its exit; the parent reads the scenario's output, its files and how it
// ended. Name and class lookups run in this process.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlerror.h"
#include "dlmask.h"
#include "dlsignal.h"
#include "dlstack.h"

namespace {

// ---------------------------------------------------------------------------
// Scenario plumbing

int self_tid() { return static_cast<int>(syscall(SYS_gettid)); }

// A line on standard output, written at once (safe in a signal handler).
void say(const char* text) {
  ssize_t n = write(STDOUT_FILENO, text, std::strlen(text));
  (void)n;
}

std::string self_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A scenario run in a fresh copy of this program.
class Scenario {
 public:
  Scenario(const std::string& name, const std::vector<std::string>& env) {
    std::vector<std::string> full = dltest::sanitizer_env();
    full.push_back("DL_SIGNAL_TEST_SCENARIO=" + name);
    if (const char* home = std::getenv("VORQUAL_HOME")) full.push_back(std::string("VORQUAL_HOME=") + home);
    for (const auto& e : env) full.push_back(e);
    std::string exe = self_exe();
    std::vector<std::string> args = {exe, "--gtest_filter=SignalScenario." + name};
    if (dltest::spawn_child(exe, args, full, &pid_, &fd_) != 0) pid_ = -1;
  }
  ~Scenario() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      finish();
    }
    if (fd_ >= 0) close(fd_);
  }
  // Reads output until `token` appears; false at the end of the output.
  bool wait_for(const std::string& token) {
    while (out_.find(token) == std::string::npos)
      if (!read_some()) return false;
    return true;
  }
  // Reads the rest of the output and waits for the end of the scenario.
  int finish() {
    while (read_some()) {
    }
    if (pid_ > 0 && status_ < 0) waitpid(pid_, &status_, 0);
    return status_;
  }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }

 private:
  bool read_some() {
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  std::string out_;
};

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Scenario bodies, by name; they run only in the scenario process.
std::map<std::string, void (*)()>& scenarios() {
  static std::map<std::string, void (*)()> table;
  return table;
}

struct ScenarioAdder {
  ScenarioAdder(const char* name, void (*body)()) { scenarios()[name] = body; }
};
#define SCENARIO(name)                                        \
  void scenario_##name();                                     \
  ScenarioAdder scenario_adder_##name(#name, scenario_##name); \
  void scenario_##name()

class ScenarioTest : public testing::Test {
 public:
  explicit ScenarioTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

// In the scenario process, the one scenario asked for becomes a test.
const bool kScenarioRegistered = [] {
  const char* name = std::getenv("DL_SIGNAL_TEST_SCENARIO");
  if (!name) return false;
  static std::string kept = name;
  testing::RegisterTest("SignalScenario", kept.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* {
                          void (*missing)() = [] { FAIL() << "no such scenario"; };
                          auto it = scenarios().find(kept);
                          return new ScenarioTest(it == scenarios().end() ? missing : it->second);
                        });
  return true;
}();

int Main_tid = 0;

// Clean-up routines that report themselves: "CLEANUP <tag> <parm> safe=<0|1> thread=<main|other>".
void report_cleanup(const char* tag, int parm) {
  char line[128];
  std::snprintf(line, sizeof line, "CLEANUP %s %d safe=%d thread=%s\n", tag, parm,
                dl_signal_safe(parm) ? 1 : 0, self_tid() == Main_tid ? "main" : "other");
  say(line);
}
void cleanup_kt(int parm) { report_cleanup("kt", parm); }
void cleanup_dl(int parm) { report_cleanup("dl", parm); }
void cleanup_zz(int parm) { report_cleanup("zz", parm); }

void register_three() {
  Main_tid = self_tid();
  dl::Status st(0);
  // "dl" first: the clean-up order, not the registration order, decides.
  ASSERT_EQ(dl_atexit(cleanup_dl, "cleanup_dl", "dl", "", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(cleanup_kt, "cleanup_kt", "kt", "", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(cleanup_zz, "cleanup_zz", "zz", "", &st), 0) << st.what();
}

// ---------------------------------------------------------------------------
// Exit processing

SCENARIO(Exit) {
  register_three();
  dl_signal_exit();
  EXPECT_TRUE(dl_signal_is_terminating());
}

TEST(SignalExit, RoutinesRunOnceInModuleOrderAndUnknownTagNever) {
  Scenario s("Exit", {"DL_SIGNAL_DEBUG=TEST"});
  int status = s.finish();
  const std::string& out = s.out();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(count_of(out, "::dl_sig_proc_atexit::"), 1u) << out;
  EXPECT_EQ(count_of(out, "CLEANUP kt 0 safe=1 thread=main"), 1u) << out;
  EXPECT_EQ(count_of(out, "CLEANUP dl 0 safe=1 thread=main"), 1u) << out;
  EXPECT_EQ(count_of(out, "CLEANUP zz"), 0u) << out;
  EXPECT_EQ(count_of(out, "dl_sig_init:"), 0u) << out;  // TEST alone writes no trace
  EXPECT_LT(out.find("::dl_sig_proc_atexit::"), out.find("CLEANUP kt")) << out;
  EXPECT_LT(out.find("CLEANUP kt"), out.find("CLEANUP dl")) << out;
}

// Registrations of one module: BEGIN ones run newest first, END ones in
// order, FIRST before all of them and LAST after.
void order_a(int) { say("ORDER a\n"); }
void order_b(int) { say("ORDER b\n"); }
void order_c(int) { say("ORDER c\n"); }
void order_d(int) { say("ORDER d\n"); }
void order_e(int) { say("ORDER e\n"); }
void order_first(int) { say("ORDER first\n"); }
void order_last(int) { say("ORDER last\n"); }
void order_last1(int) { say("ORDER last-1\n"); }

SCENARIO(Ordering) {
  dl::Status st(0);
  ASSERT_EQ(dl_atexit(order_last, "order_last", "kt", "POSITION=LAST", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(order_a, "order_a", "kt", "", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(order_b, "order_b", "kt", "POSITION=BEGIN", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(order_d, "order_d", "kt", "POSITION=END", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(order_last1, "order_last1", "kt", "POSITION='LAST-1'", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(order_c, "order_c", "kt", "POSITION=begin", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(order_e, "order_e", "kt", "POSITION=END", &st), 0) << st.what();
  ASSERT_EQ(dl_atexit(order_first, "order_first", "kt", "POSITION=FIRST", &st), 0) << st.what();
  // A second registration of a routine keeps its place.
  ASSERT_EQ(dl_atexit(order_a, "order_a", "kt", "POSITION=FIRST", &st), 0) << st.what();
  dl_signal_exit();
}

TEST(SignalExit, PositionsOrderTheRoutinesOfOneModule) {
  Scenario s("Ordering", {});
  int status = s.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
  std::string order;
  std::istringstream lines(s.out());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("ORDER ", 0) == 0) order += line.substr(6) + " ";
  EXPECT_EQ(order, "first c b a d e last-1 last ") << s.out();
}

// A registration after the process started exiting is refused quietly.
SCENARIO(LateRegistration) {
  Main_tid = self_tid();
  dl::Status st(0);
  dl_signal_exit();
  EXPECT_EQ(dl_atexit(cleanup_kt, "cleanup_kt", "kt", "", &st), 0);
}

TEST(SignalExit, RegistrationAfterExitStartedRegistersNothing) {
  Scenario s("LateRegistration", {});
  int status = s.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
  EXPECT_EQ(count_of(s.out(), "CLEANUP"), 0u) << s.out();
}

// ---------------------------------------------------------------------------
// Terminating and fatal signals

SCENARIO(Sigterm) {
  register_three();
  say("READY\n");
  for (int i = 0; i < 100; ++i) sleep(1);
  say("NOT KILLED\n");
}

TEST(SignalTerminate, SigtermRunsRoutinesOnSignalThreadAndEndsBySigterm) {
  Scenario s("Sigterm", {"DL_SIGNAL_DEBUG=TEST"});
  ASSERT_TRUE(s.wait_for("READY")) << s.out();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  int status = s.finish();
  const std::string& out = s.out();
  ASSERT_TRUE(WIFSIGNALED(status)) << out;
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << out;
  EXPECT_EQ(count_of(out, "::dl_sig_proc_signal SIGTERM::"), 1u) << out;
  EXPECT_EQ(count_of(out, "CLEANUP kt 15 safe=1 thread=other"), 1u) << out;
  EXPECT_EQ(count_of(out, "CLEANUP dl 15 safe=1 thread=other"), 1u) << out;
  EXPECT_LT(out.find("CLEANUP kt"), out.find("CLEANUP dl")) << out;
  EXPECT_EQ(count_of(out, "CLEANUP zz"), 0u) << out;
  EXPECT_EQ(count_of(out, "::dl_sig_proc_atexit::"), 0u) << out;
  EXPECT_EQ(count_of(out, "NOT KILLED"), 0u) << out;
}

void segv_cleanup(int parm) {
  char line[128];
  std::snprintf(line, sizeof line, "SEGV CLEANUP %d safe=%d processing=%d\n", parm,
                dl_signal_safe(parm) ? 1 : 0, dl_signal_processing());
  say(line);
  dl::Status st(0);
  if (const char* dump = std::getenv("SIGNAL_TEST_DUMP"))
    dl_stack_trace_file(dump, static_cast<int>(getpid()), 0, &st);
}

__attribute__((noinline)) void segv_inner_frame() {
  dl_sigsegv();
}

__attribute__((noinline)) void* segv_worker_thread(void*) {
  // As a thread started by the system would: a record with its own
  // alternate stack.
  dl_signal_begin_thread(2);
  segv_inner_frame();
  return nullptr;
}

SCENARIO(Sigsegv) {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // The sanitizer's fault handler would end the process itself: the test
  // wants the default action behind the service.
  signal(SIGSEGV, SIG_DFL);
  dl::Status st(0);
  ASSERT_EQ(dl_atexit(segv_cleanup, "segv_cleanup", "kt", "", &st), 0) << st.what();
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, nullptr, segv_worker_thread, nullptr), 0);
  pthread_join(th, nullptr);
  say("NOT KILLED\n");
}

TEST(SignalTerminate, SigsegvInWorkerWritesCrashReportAndEndsBySigsegv) {
  dltest::TempDir dir;
  std::string log = dir.path() + "/signal.log";
  std::string dump = dir.path() + "/dump.txt";
  Scenario s("Sigsegv", {"DL_SIGNAL_DEBUG=LOG=" + log + ",PID", "SIGNAL_TEST_DUMP=" + dump});
  int status = s.finish();
  const std::string& out = s.out();
  ASSERT_TRUE(WIFSIGNALED(status)) << out;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV) << out;
  EXPECT_EQ(count_of(out, "SEGV CLEANUP 11 safe=0 processing=11"), 1u) << out;
  EXPECT_EQ(count_of(out, "NOT KILLED"), 0u) << out;
  std::string text = read_file(log);
  EXPECT_NE(text.find("causing SIGSEGV"), std::string::npos) << text;
  EXPECT_NE(text.find("    addr:    "), std::string::npos) << text;
  EXPECT_NE(text.find("Stack trace:"), std::string::npos) << text;
  EXPECT_NE(text.find("segv_inner_frame"), std::string::npos) << text;
  EXPECT_NE(text.find("segv_worker_thread"), std::string::npos) << text;
  EXPECT_NE(text.find("re-raising signal"), std::string::npos) << text;
  // The siginfo and the stack come before the routines run.
  EXPECT_LT(text.find("Stack trace:"), text.find("--> function segv_cleanup(11)")) << text;
  std::string d = read_file(dump);
  EXPECT_NE(d.find("\n; Signal:         11 (SIGSEGV)"), std::string::npos) << d;
}

// The start-up line with the command line masks its secrets; the log is
// created under the umask and not through a planted link.
SCENARIO(StartupLog) {
  dl::Status st(0);
  EXPECT_EQ(dl_atexit(cleanup_kt, "cleanup_kt", "kt", "", &st), 0);
  dl_signal_exit();
}

TEST(SignalTrace, StartupLogMasksCommandLineAndHonoursUmask) {
  dltest::TempDir dir;
  std::string log = dir.path() + "/signal.log";
  std::vector<std::string> env = dltest::sanitizer_env();
  env.push_back("DL_SIGNAL_TEST_SCENARIO=StartupLog");
  env.push_back("DL_SIGNAL_DEBUG=LOG=" + log);
  mode_t old = umask(027);
  dltest::ChildResult r = dltest::run_child(
      self_exe(), {self_exe(), "--gtest_filter=SignalScenario.StartupLog", "PASSWORD=hunter22"}, env);
  umask(old);
  ASSERT_TRUE(r.exited_ok()) << r.out;
  std::string text = read_file(log);
  EXPECT_EQ(text.find("hunter22"), std::string::npos) << text;
  EXPECT_NE(text.find("PASSWORD=" DL_MASK_TEXT), std::string::npos) << text;
  EXPECT_NE(text.find("dl_sig_init: SIGRTMIN="), std::string::npos) << text;
  EXPECT_NE(text.find("--> function cleanup_kt(0)"), std::string::npos) << text;
  struct stat sb;
  ASSERT_EQ(stat(log.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0640u);

  // A link planted at the log's name is not followed: tracing stays off.
  std::string target = dir.path() + "/target";
  std::string link = dir.path() + "/link.log";
  dltest::write_file(target, "");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  env.back() = "DL_SIGNAL_DEBUG=LOG=" + link;
  r = dltest::run_child(self_exe(), {self_exe(), "--gtest_filter=SignalScenario.StartupLog"}, env);
  ASSERT_TRUE(r.exited_ok()) << r.out;
  EXPECT_EQ(read_file(target), "");
}

// A previous handler that lies in a JVM's library is chained to, and the
// service's routines are not run for that signal.
void jvm_routine(int) { say("JVM ROUTINE\n"); }

SCENARIO(JvmChaining) {
  std::string lib = dltest::fixture_dir("jvm") + "/libjvm.so";
  void* h = dlopen(lib.c_str(), RTLD_NOW);
  ASSERT_NE(h, nullptr) << dlerror();
  auto install = reinterpret_cast<int (*)(int)>(dlsym(h, "dljvm_install"));
  auto calls = reinterpret_cast<int (*)()>(dlsym(h, "dljvm_calls"));
  ASSERT_TRUE(install && calls);
  ASSERT_EQ(install(SIGUSR1), 0);
  dl::Status st(0);
  ASSERT_EQ(dl_signal(jvm_routine, "jvm_routine", "kt", "SIGUSR1", &st), 0) << st.what();
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  for (int i = 0; i < 500 && calls() == 0; ++i) usleep(10000);
  EXPECT_EQ(calls(), 1);
  usleep(50000);
  EXPECT_FALSE(dl_signal_is_terminating());
  say("ALIVE\n");
}

TEST(SignalTerminate, PreviousJvmHandlerIsChainedAndRoutinesSkipped) {
  Scenario s("JvmChaining", {});
  int status = s.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
  EXPECT_EQ(count_of(s.out(), "ALIVE"), 1u) << s.out();
  EXPECT_EQ(count_of(s.out(), "JVM ROUTINE"), 0u) << s.out();
}

// An uncaught exception is processed as SIGABRT before the previous
// terminate handler ends the process.
SCENARIO(Terminate) {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  signal(SIGABRT, SIG_DFL);
  register_three();
  std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

TEST(SignalTerminate, UncaughtExceptionRunsRoutinesAsSigabrt) {
  Scenario s("Terminate", {"DL_SIGNAL_DEBUG=TEST"});
  int status = s.finish();
  const std::string& out = s.out();
  ASSERT_TRUE(WIFSIGNALED(status)) << out;
  EXPECT_EQ(WTERMSIG(status), SIGABRT) << out;
  EXPECT_NE(out.find("::dl_sig_terminate_handler::\n::dl_sig_proc_exception TERMINATE::"),
            std::string::npos) << out;
  EXPECT_EQ(count_of(out, "CLEANUP kt 6 safe=0 thread=other"), 1u) << out;
  EXPECT_EQ(count_of(out, "CLEANUP dl 6"), 1u) << out;
  EXPECT_EQ(count_of(out, "::dl_sig_proc_atexit::"), 0u) << out;
}

// ---------------------------------------------------------------------------
// Cooperative interrupts

int Pipe_fds[2];
std::atomic<int> Worker_ready{0};
dl::Status Worker_status(0);
int Worker_errno = 0;

void* blocked_reader(void*) {
  dl_signal_begin_thread(0);
  Worker_ready = 1;
  char c;
  ssize_t n = read(Pipe_fds[0], &c, 1);
  Worker_errno = n < 0 ? errno : 0;
  if (n < 0) DL_SYSERR(&Worker_status, Worker_errno);
  dl_signal_end_thread(self_tid());
  return nullptr;
}

SCENARIO(Interrupt) {
  ASSERT_EQ(pipe(Pipe_fds), 0);
  ASSERT_EQ(dl_sys_arm_interrupt(), 0);
  EXPECT_EQ(dl_sys_poll_interrupt(0), 0);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, nullptr, blocked_reader, nullptr), 0);
  while (!Worker_ready) usleep(1000);
  usleep(200000);  // into the read
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  for (int i = 0; i < 500 && dl_sys_poll_interrupt(0) == 0; ++i) usleep(10000);
  usleep(100000);
  if (write(Pipe_fds[1], "x", 1) != 1) ADD_FAILURE();  // never leave the reader hanging
  pthread_join(th, nullptr);
  EXPECT_EQ(Worker_errno, EINTR);
  EXPECT_EQ(Worker_status.error, DL_USER_INTERRUPT);
  EXPECT_EQ(Worker_status.info, EINTR);
  EXPECT_EQ(dl_sys_poll_interrupt(1), 2);  // this thread saw it too
  EXPECT_EQ(dl_sys_poll_interrupt(0), 0);  // and the reset cleared it
  dl_sys_disarm_interrupt();
}

TEST(SignalInterrupt, SigintWakesBlockedReaderWithUserInterrupt) {
  Scenario s("Interrupt", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

SCENARIO(Timeout) {
  ASSERT_EQ(dl_sys_arm_interrupt(), 0);
  ASSERT_EQ(dl_sys_timeout(1), 0);
  int seen = 0;
  for (int i = 0; i < 50 && (seen = dl_sys_poll_interrupt(0)) == 0; ++i) usleep(100000);
  EXPECT_EQ(seen, SIG_TIMEOUT);
  dl::Status st(0);
  DL_SYSERR(&st, EINTR);
  EXPECT_EQ(st.error, DL_TIMEOUT);
  EXPECT_EQ(st.info, ETIMEDOUT);
  EXPECT_EQ(dl_sys_poll_interrupt(0), 0);
  // A timeout stopped before it expires records nothing.
  ASSERT_EQ(dl_sys_timeout(1), 0);
  ASSERT_EQ(dl_sys_timeout(0), 0);
  usleep(1300000);
  EXPECT_EQ(dl_sys_poll_interrupt(0), 0);
  dl_sys_disarm_interrupt();
}

TEST(SignalInterrupt, ExpiredTimeoutPollsAsTimeout) {
  Scenario s("Timeout", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

bool sigint_is_default() {
  struct sigaction sa;
  sigaction(SIGINT, nullptr, &sa);
  return sa.sa_handler == SIG_DFL;
}

std::atomic<int> Handler_calls{0};
void interrupt_handler(int signum) {
  if (signum == SIGINT) Handler_calls.fetch_add(1);
}

SCENARIO(NestedArms) {
  ASSERT_TRUE(sigint_is_default());
  ASSERT_EQ(dl_sys_arm_interrupt(), 0);
  ASSERT_EQ(dl_sys_arm_interrupt(), 0);
  dl_sys_disarm_interrupt();
  EXPECT_EQ(dl_sys_interrupt_status(), 1);
  EXPECT_FALSE(sigint_is_default());
  // Still armed: a SIGINT is recorded, and the handlers run, instead of ending the process.
  ASSERT_EQ(dl_sys_handler_interrupt(interrupt_handler, "&interrupt_handler", "POSITION=BEGIN"), 0);
  EXPECT_EQ(dl_sys_handler_interrupt(interrupt_handler, "interrupt_handler", "POSITION=MIDDLE"), -1);
  dl::Status st(0);
  ASSERT_EQ(dl_raise(SIGINT, &st), 0) << st.what();
  EXPECT_EQ(dl_sys_poll_interrupt(0), 2);
  for (int i = 0; i < 200 && Handler_calls.load() == 0; ++i) usleep(10000);
  EXPECT_EQ(Handler_calls.load(), 1);
  EXPECT_EQ(dl_sys_handler_interrupt(interrupt_handler, "interrupt_handler", "REMOVE"), 0);
  dl_sys_disarm_interrupt();
  EXPECT_EQ(dl_sys_interrupt_status(), 0);
  EXPECT_TRUE(sigint_is_default());
  EXPECT_EQ(dl_sys_poll_interrupt(0), 0);
}

TEST(SignalInterrupt, TwoArmsAndOneDisarmStayArmed) {
  Scenario s("NestedArms", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

void sigint_routine(int) {}

SCENARIO(ArmAfterSigintRegistration) {
  dl::Status st(0);
  ASSERT_EQ(dl_signal(sigint_routine, "sigint_routine", nullptr, "SIGINT REINSTALL", &st), 0) << st.what();
  EXPECT_EQ(dl_sys_arm_interrupt(), -1);
  EXPECT_EQ(dl_sys_interrupt_status(), 0);
}

TEST(SignalInterrupt, ArmingAfterSigintRegistrationIsRefused) {
  Scenario s("ArmAfterSigintRegistration", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

// ---------------------------------------------------------------------------
// Limits and bad input

pthread_mutex_t Hold_mtx = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t Hold_cond = PTHREAD_COND_INITIALIZER;
bool Release_all = false;
std::atomic<int> Begun{0}, Refused{0}, Answered{0};

void* record_holder(void*) {
  int rc = dl_signal_begin_thread(0);
  (rc == 0 ? Begun : Refused).fetch_add(1);
  Answered.fetch_add(1);
  pthread_mutex_lock(&Hold_mtx);
  while (!Release_all) pthread_cond_wait(&Hold_cond, &Hold_mtx);
  pthread_mutex_unlock(&Hold_mtx);
  if (rc == 0) dl_signal_end_thread(self_tid());
  return nullptr;
}

SCENARIO(ThreadRecords) {
  dl::Status st(0);
  ASSERT_EQ(dl_kill(static_cast<int>(getpid()), 0, &st), 0) << st.what();  // starts the service
  // The starting thread and the signal thread hold two of the 64 records.
  std::vector<pthread_t> threads(63);
  for (auto& th : threads) {
    ASSERT_EQ(pthread_create(&th, nullptr, record_holder, nullptr), 0);
    while (Answered.load() < static_cast<int>(&th - threads.data()) + 1) usleep(100);
  }
  EXPECT_EQ(Begun.load(), 62);
  EXPECT_EQ(Refused.load(), 1);
  pthread_mutex_lock(&Hold_mtx);
  Release_all = true;
  pthread_cond_broadcast(&Hold_cond);
  pthread_mutex_unlock(&Hold_mtx);
  for (auto& th : threads) pthread_join(th, nullptr);
  EXPECT_EQ(dl_signal_begin_thread(0), 0);  // records are free again
  std::thread([] { EXPECT_EQ(dl_signal_begin_thread(0), 0); dl_signal_end_thread(self_tid()); }).join();
}

TEST(SignalLimits, SixtyFifthThreadGetsNoRecord) {
  Scenario s("ThreadRecords", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

bool blocked(int s) {
  sigset_t cur;
  pthread_sigmask(SIG_BLOCK, nullptr, &cur);
  return sigismember(&cur, s) == 1;
}

bool pending(int s) {
  sigset_t p;
  sigpending(&p);
  return sigismember(&p, s) == 1;
}

SCENARIO(Sigmask) {
  dl::Status st(0);
  ASSERT_EQ(dl_kill(static_cast<int>(getpid()), 0, &st), 0) << st.what();
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, SIGCHLD);
  ASSERT_EQ(dl_signal_sigmask(SIG_BLOCK, &one, &old, &st), 0) << st.what();
  EXPECT_FALSE(sigismember(&old, SIGCHLD));
  EXPECT_FALSE(sigismember(&old, SIGTERM));  // no waited-for signal shows as blocked
  // Now the caller sees SIGCHLD blocked, as asked; the other waited-for
  // signals still show as not blocked.
  ASSERT_EQ(dl_signal_sigmask(SIG_BLOCK, nullptr, &old, &st), 0);
  EXPECT_TRUE(sigismember(&old, SIGCHLD));
  EXPECT_FALSE(sigismember(&old, SIGTERM));
  EXPECT_TRUE(blocked(SIGCHLD));  // the thread's own mask is left alone
  // The signal thread no longer takes SIGCHLD: it stays pending.
  usleep(100000);
  kill(getpid(), SIGCHLD);
  usleep(200000);
  EXPECT_TRUE(pending(SIGCHLD));
  ASSERT_EQ(dl_signal_sigmask(SIG_UNBLOCK, &one, nullptr, &st), 0);
  for (int i = 0; i < 200 && pending(SIGCHLD); ++i) usleep(10000);
  EXPECT_FALSE(pending(SIGCHLD));
  // Other signals are blocked and unblocked in the thread itself.
  sigset_t usr;
  sigemptyset(&usr);
  sigaddset(&usr, SIGWINCH);
  ASSERT_EQ(dl_signal_sigmask(SIG_BLOCK, &usr, nullptr, &st), 0);
  EXPECT_TRUE(blocked(SIGWINCH));
  ASSERT_EQ(dl_signal_sigmask(SIG_BLOCK, nullptr, &old, &st), 0);
  EXPECT_TRUE(sigismember(&old, SIGWINCH));
  EXPECT_EQ(dl_signal_sigmask(7, &usr, nullptr, &st), dl_error_no(EINVAL));
}

TEST(SignalLimits, SigmaskKeepsWaitSetForSignalThread) {
  Scenario s("Sigmask", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

void reg_routine(int) {}

SCENARIO(BadInput) {
  dl::Status st(0);
  EXPECT_EQ(dl_kill(0, SIGTERM, &st), dl_error_no(ESRCH));
  EXPECT_EQ(st.info, ESRCH);
  EXPECT_EQ(st.data[0], 0);
  EXPECT_EQ(dl_kill(-5, SIGTERM, &st), dl_error_no(ESRCH));
  EXPECT_EQ(st.data[0], -5);

  struct Case {
    const char* codes;
    int error;
    const char* buffer;
  };
  const Case cases[] = {
      {"SIGUSR2 POSITION=FIRST20", DL_OPT_UNKNOWN_OPTION, "bad position"},
      {"SIGUSR2 POSITION=LAST1", DL_OPT_UNKNOWN_OPTION, "bad position"},
      {"SIGBREAK", DL_OPT_UNKNOWN_OPTION, "SIGBREAK"},
      {"SIGRT=40", DL_OPT_BAD_SYNTAX, ""},
      {"SIGUSR2 POSITION=MIDDLE", DL_OPT_BAD_SYNTAX, ""},
      {"SIGNOTHING", DL_OPT_UNKNOWN_OPTION, nullptr},
      {"UNLOAD", DL_OPT_UNKNOWN_OPTION, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codes);
    EXPECT_EQ(dl_signal(reg_routine, "reg_routine", nullptr, c.codes, &st), c.error);
    if (c.buffer) {
      EXPECT_STREQ(st.buffer, c.buffer);
    }
  }
  EXPECT_STREQ(dl_signal(reg_routine, "reg_routine", nullptr, "UNLOAD", &st) ? st.msgs[0] : "",
               "UNLOAD w/o module");
  EXPECT_EQ(dl_signal(reg_routine, "reg_routine", nullptr, "SIGRT=40", &st), DL_OPT_BAD_SYNTAX);
  EXPECT_STREQ(st.msgs[0], "SIGRT");
  EXPECT_STREQ(st.msgs[1], "40");
  char wake[32];
  std::snprintf(wake, sizeof wake, "SIGRT=%d", SIGRTMAX - 1 - SIGRTMIN);
  EXPECT_EQ(dl_signal(reg_routine, "reg_routine", nullptr, wake, &st), DL_EXCEPTION);
  EXPECT_EQ(dl_signal(reg_routine, "reg_routine", nullptr, "REMOVE SIGRT=1", &st), 0);
  EXPECT_EQ(dl_signal(reg_routine, "reg_routine", nullptr, "SIGKILL", &st), dl_error_no(EINVAL));
  EXPECT_EQ(dl_signal(reg_routine, "reg_routine", nullptr, "REMOVE SIGKILL", &st), 0);
}

TEST(SignalLimits, BadArgumentsFailWithTheirMessages) {
  Scenario s("BadInput", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

// 256 registration records, shared with the library's own modules: a routine
// past them is refused; removing one frees its record for the next.
template <int N>
void many(int) {}
template <int... I>
void register_many(std::integer_sequence<int, I...>, int* failures, dl::Status* first) {
  dl::Status st(0);
  auto one = [&](void (*r)(int)) {
    if (dl_signal(r, "many", "kt", "SIGUSR2", &st) == 0) return;
    if ((*failures)++ == 0) first->copy(&st);
  };
  (one(many<I>), ...);
}

SCENARIO(FullRegistry) {
  dl::Status st(0);
  int failures = 0;
  register_many(std::make_integer_sequence<int, 257>(), &failures, &st);
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 16);  // the library's own clean-ups hold the others
  EXPECT_EQ(st.error, DL_EXCEPTION);
  EXPECT_STREQ(st.buffer, "max functions exceeded");
  EXPECT_EQ(dl_signal(many<0>, "many", "kt", "REMOVE SIGUSR2", &st), 0);
  EXPECT_EQ(dl_signal(many<256>, "many", "kt", "SIGUSR2", &st), 0) << st.what();
}

TEST(SignalLimits, RegistryHoldsTwoHundredFiftySixRoutines) {
  Scenario s("FullRegistry", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

// ---------------------------------------------------------------------------
// The list is walked by the signal thread while another thread changes it.

std::atomic<int> Steady_calls{0};
void steady_routine(int) { Steady_calls.fetch_add(1); }
void churn_a(int) {}
void churn_b(int) {}
void churn_c(int) {}
void churn_d(int) {}

SCENARIO(ConcurrentRegistration) {
  dl::Status st(0);
  char codes[64];
  std::snprintf(codes, sizeof codes, "SIGRT=1 REINSTALL");
  ASSERT_EQ(dl_signal(churn_a, "churn_a", "kt", codes, &st), 0);
  ASSERT_EQ(dl_signal(steady_routine, "steady_routine", "kt", codes, &st), 0);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    dl::Status cst(0);
    void (*const routines[])(int) = {churn_b, churn_c, churn_d};
    while (!stop.load()) {
      for (auto r : routines) dl_signal(r, "churn", "kt", "SIGRT=1 REINSTALL POSITION=FIRST", &cst);
      dl_signal(churn_a, "churn_a", "kt", "REMOVE SIGRT=1 REINSTALL", &cst);
      for (auto r : routines) dl_signal(r, "churn", "kt", "REMOVE SIGRT=1 REINSTALL", &cst);
      dl_signal(churn_a, "churn_a", "kt", "SIGRT=1 REINSTALL POSITION=END", &cst);
    }
  });
  const int kSignals = 400;
  union sigval v;
  v.sival_int = 0;
  for (int i = 0; i < kSignals; ++i) {
    while (sigqueue(getpid(), SIGRTMIN + 1, v) != 0) usleep(100);
    if (i % 50 == 0) usleep(1000);
  }
  for (int i = 0; i < 500 && Steady_calls.load() < kSignals; ++i) usleep(10000);
  stop = true;
  churn.join();
  EXPECT_EQ(Steady_calls.load(), kSignals);
}

TEST(SignalRegistry, WalkSeesEveryLiveRoutineWhileListChanges) {
  Scenario s("ConcurrentRegistration", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

// ---------------------------------------------------------------------------
// A forked child has a signal service of its own.

// A real-time signal with a routine is not terminating.
std::atomic<int> Rt_calls{0};
void rt_routine(int) { Rt_calls.fetch_add(1); }

SCENARIO(ForkedChild) {
  dl::Status st(0);
  ASSERT_EQ(dl_signal(rt_routine, "rt_routine", "kt", "SIGRT=2 REINSTALL", &st), 0) << st.what();
  ASSERT_EQ(dl_sys_arm_interrupt(), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's signal thread takes the signal; its records work.
    int failures = 0;
    kill(getpid(), SIGRTMIN + 2);
    for (int i = 0; i < 300 && Rt_calls.load() == 0; ++i) usleep(10000);
    if (Rt_calls.load() != 1) failures |= 1;
    dl::Status cst(0);
    if (dl_raise(SIGINT, &cst) != 0 || dl_sys_poll_interrupt(1) != 2) failures |= 2;
    std::thread([&] {
      if (dl_signal_begin_thread(0) != 0) failures |= 4;
    }).join();
    _exit(failures);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(wstatus)) << wstatus;
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(Rt_calls.load(), 0);  // the child's signal stayed in the child
  dl_sys_disarm_interrupt();
}

TEST(SignalFork, ChildGetsItsOwnSignalThreadAndRecords) {
  Scenario s("ForkedChild", {});
  int status = s.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.out();
}

// ---------------------------------------------------------------------------
// Names, classes and codes (no service needed)

TEST(SignalNames, TokensAndDescriptions) {
  struct Case {
    int signal;
    const char* token;
    const char* desc;
  };
  const Case cases[] = {
      {0, "0", "posix null signal"},
      {SIGSEGV, "SIGSEGV", "segmentation violation"},
      {SIGABRT, "SIGABRT", "abnormal termination (abort)"},
      {SIGSYS, "SIGSYS", "invalid system call"},
      {SIG_UNLOAD, "SIG_UNLOAD", "library unload"},
      {SIG_EXIT, "SIG_EXIT", "process termination"},
      {SIG_TIMEOUT, "SIG_TIMEOUT", "timeout"},
      {-4, "UNKNOWN", "unknown"},
      {65, "UNKNOWN", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(dl_signal_token(c.signal), c.token) << c.signal;
    EXPECT_STREQ(dl_signal_desc(c.signal), c.desc) << c.signal;
  }
  EXPECT_STREQ(dl_signal_parm_desc(0), "normal termination");
  EXPECT_STREQ(dl_signal_parm_desc(SIGTERM), "software termination signal");
  std::string top = "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN);
  EXPECT_EQ(dl_signal_token(SIGRTMAX), top);
  EXPECT_STREQ(dl_signal_desc(SIGRTMIN), "real-time signal");
}

TEST(SignalNames, NumbersFromNames) {
  EXPECT_EQ(dl_signal_number("sigsegv"), SIGSEGV);
  EXPECT_EQ(dl_signal_number("SIGIOT"), SIGABRT);
  EXPECT_EQ(dl_signal_number("SIGPOLL"), SIGIO);
  EXPECT_EQ(dl_signal_number("0"), 0);
  EXPECT_EQ(dl_signal_number("SIG_EXIT"), -1);
  EXPECT_EQ(dl_signal_number("SIGBREAK"), -1);
  std::string top = "sigrtmin+" + std::to_string(SIGRTMAX - SIGRTMIN);
  EXPECT_EQ(dl_signal_number(top.c_str()), SIGRTMAX);
  std::string above = "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN + 1);
  EXPECT_EQ(dl_signal_number(above.c_str()), -1);
  EXPECT_EQ(dl_signal_number("SIGRTMIN+"), -1);
  EXPECT_EQ(dl_signal_number("SIGRTMIN+-1"), -1);
}

TEST(SignalNames, Classes) {
  EXPECT_EQ(dl_signal_class(0), 0);
  for (int s : {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSTKFLT, SIGSYS})
    EXPECT_EQ(dl_signal_class(s), 1) << s;
  for (int s : {SIGQUIT, SIGKILL, SIGUSR1, SIGUSR2, SIGTERM, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR})
    EXPECT_EQ(dl_signal_class(s), 2) << s;
  for (int s : {SIGINT, SIGPIPE, SIGALRM, SIGCHLD, SIGCONT, SIGWINCH, int{SIG_EXIT}})
    EXPECT_EQ(dl_signal_class(s), 4) << s;
  EXPECT_EQ(dl_signal_class(SIGRTMIN), 3);
  // This test process has a parent other than process 1.
  EXPECT_EQ(dl_signal_class(SIGHUP), 2);
}

TEST(SignalNames, SiginfoCodes) {
  EXPECT_STREQ(dl_sig_code_token(SIGSEGV, 128), "SI_KERNEL (sent by the kernel)");
  EXPECT_STREQ(dl_sig_code_token(SIGCHLD, -7), "UNKNOWN");
  EXPECT_STREQ(dl_sig_code_token(SIGTERM, -6), "SI_TKILL (tkill(2) or tgkill(2))");
  EXPECT_STREQ(dl_sig_code_token(SIGSEGV, 2), "SEGV_ACCERR (invalid permissions for mapped object)");
  EXPECT_STREQ(dl_sig_code_token(SIGSEGV, 3), "UNKNOWN");
  EXPECT_STREQ(dl_sig_code_token(SIGILL, 4), "ILL_ILLTRP (illegal trap)");
  EXPECT_STREQ(dl_sig_code_token(SIGCHLD, 1), "CLD_EXITED (child has exited)");
  EXPECT_STREQ(dl_sig_code_token(SIGTERM, 1), "UNKNOWN");
  EXPECT_STREQ(dl_sig_exception_token(1), "TERMINATE");
  EXPECT_STREQ(dl_sig_exception_token(2), "UNKNOWN");
  char buf[32];
  EXPECT_STREQ(dl_sig_rlimit_string(RLIM_INFINITY, buf), "RLIM_INFINITY");
  EXPECT_STREQ(dl_sig_rlimit_string(10485760, buf), "10485760");
}

TEST(SignalNames, PseudoSignalsAreAlwaysSafe) {
  for (int r : {0, int{SIG_UNLOAD}, int{SIG_EXIT}, int{SIG_TIMEOUT}}) EXPECT_TRUE(dl_signal_safe(r)) << r;
  // No thread of this test is the signal thread handling a signal.
  EXPECT_FALSE(dl_signal_safe(SIGSEGV));
  EXPECT_FALSE(dl_signal_safe(SIGTERM));
}

}  // namespace
