// Running command lines: dl_system's options, captured output, exit
// statuses, timeouts, interrupts, the caller's SIGINT and SIGQUIT, and
// commands run as another user (as root, with test accounts).

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlaccount.h"
#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dlproc.h"
#include "dlsignal.h"
#include "dltrace.h"

namespace {

class CommandLines : public dltest::TempDirTest {};

TEST_F(CommandLines, ExitStatusesUnderTheDefaultShell) {
  struct Case {
    const char* cmd;
    int error;
    int info;
  } cases[] = {{"exit 0", 0, 0},
               {"exit 3", DL_CHILD_EXIT_CODE, 3},
               {"kill -9 $$", DL_CHILD_SIGNALLED, 9},
               {"/no/such/program", DL_CHILD_NOT_RUNNABLE, 0}};
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl_system(c.cmd, "", nullptr, 0, nullptr, &st), c.error) << c.cmd;
    EXPECT_EQ(st.info, c.info) << c.cmd;
    if (c.error) {
      EXPECT_STREQ(st.buffer, c.cmd);
    }
  }
}

TEST_F(CommandLines, CommandLineOfTheLimitRunsOneMoreFails) {
  std::string line = "true #";
  line.resize(1024, 'x');
  dl::Status st(0);
  EXPECT_EQ(dl_system(line.c_str(), nullptr, nullptr, 0, nullptr, &st), 0) << st.what();
  line += 'x';
  EXPECT_EQ(dl_system(line.c_str(), nullptr, nullptr, 0, nullptr, &st), DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], 1025);
  EXPECT_EQ(dl_proc_system(line.c_str(), nullptr, nullptr, nullptr, nullptr, -1, 0, 0, &st),
            DL_ARG_LIST_TOO_LONG);
}

TEST_F(CommandLines, CaptureKeepsWhatFitsAndWarnsWhenCut) {
  char buf[100];
  dl::Status st(0);
  ASSERT_EQ(dl_system("printf '%0250d' 0", "CAPTURE", nullptr, sizeof buf, buf, &st), 0)
      << st.what();
  EXPECT_EQ(st.bufflen, 100u);
  EXPECT_EQ(std::strlen(buf), 99u);
  EXPECT_EQ(st.warn, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 251);

  ASSERT_EQ(dl_system("printf '%0250d' 0", "CAPTURE NOFLUSH", nullptr, sizeof buf, buf, &st), 0)
      << st.what();
  EXPECT_EQ(st.bufflen, 100u);
  EXPECT_EQ(std::strlen(buf), 99u);

  ASSERT_EQ(dl_system("printf abc", "CAPTURE", nullptr, sizeof buf, buf, &st), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(st.bufflen, 4u);
  EXPECT_EQ(st.warn, 0);

  EXPECT_EQ(dl_system("printf abc; exit 3", "CAPTURE", nullptr, sizeof buf, buf, &st),
            DL_CHILD_EXIT_CODE);
  EXPECT_EQ(st.info, 3);
  EXPECT_EQ(dl_system("true", "CAPTURE", nullptr, 0, buf, &st), DL_BUFFER_TOO_SMALL);
}

TEST_F(CommandLines, CaptureWithReallocGrowsTheCallersBuffer) {
  char* buf = nullptr;
  dl::Status st(0);
  ASSERT_EQ(
      dl_system("head -c 100000 /dev/zero | tr '\\0' a", "CAPTURE REALLOC", nullptr, 0, &buf, &st),
      0)
      << st.what();
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::strlen(buf), 100000u);
  EXPECT_EQ(st.bufflen, 100001u);
  ASSERT_EQ(dl_system("echo small", "CAPTURE REALLOC", nullptr, 0, &buf, &st), 0);
  EXPECT_STREQ(buf, "small\n");
  dl_mem_ifree(DL_MEM_DATA_HANDLE, buf, __FILE__, __LINE__);
}

TEST_F(CommandLines, DiscardReadsEverythingAndKeepsNothing) {
  dl::Status st(0);
  EXPECT_EQ(dl_system("head -c 200000 /dev/zero", "DISCARD", nullptr, 0, nullptr, &st), 0)
      << st.what();
  EXPECT_EQ(st.bufflen, 0u);
}

TEST_F(CommandLines, OptionErrorsComeBeforeAnythingRuns) {
  struct Case {
    const char* options;
    int error;
    const char* m0;
  } cases[] = {
      {"STDERR=DISCARD", DL_OPT_UNKNOWN_OPTION, nullptr},
      {"CAPTURE BOGUS", DL_OPT_UNKNOWN_OPTION, nullptr},
      {"KORN USERNAME=qvl13p_x", DL_OPT_GROUP_CONFLICT, "KORN"},
      {"BINARY", DL_OPT_REQUIRES, "BINARY"},
      {"NOFLUSH", DL_OPT_REQUIRES, "NOFLUSH"},
      {"PASSWORD=x", DL_OPT_REQUIRES, "PASSWORD"},
      {"NOPATH", DL_OPT_REQUIRES, "NOPATH"},
      {"ON_INTERRUPT=SIGNOPE", DL_OPT_BAD_SYNTAX, "ON_INTERRUPT"},
      {"USERN=x", DL_OPT_UNKNOWN_OPTION, nullptr},
      {"CAPTURE NOSHELL KORN", DL_OPT_GROUP_CONFLICT, nullptr},
  };
  std::string marker = dir_ + "/ran";
  std::string cmd = "touch '" + marker + "'";
  char buf[16];
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl_system(cmd.c_str(), c.options, nullptr, sizeof buf, buf, &st), c.error)
        << c.options;
    if (c.m0) {
      EXPECT_STREQ(st.msgs[0], c.m0) << c.options;
    }
  }
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  dl::Status st(0);
  EXPECT_EQ(dl_system("true", "CAPTURE", nullptr, 10, nullptr, &st), DL_NULL_ARGUMENT);
  std::string user = "USERNAME=" + std::string(65, 'u');
  EXPECT_EQ(dl_system("true", user.c_str(), nullptr, 0, nullptr, &st), DL_ARG_LIST_TOO_LONG);
  EXPECT_STREQ(st.context, "username");
  EXPECT_EQ(dl_system("true", "CAPTURE STDERR=DISCARD", nullptr, sizeof buf, buf, &st), 0)
      << st.what();
}

TEST_F(CommandLines, UserIsAcceptedAsUsername) {
  dl::Status st(0);
  EXPECT_EQ(dl_system("true", "USER=qvl13p_nosuch", nullptr, 0, nullptr, &st), DL_FILE_NO_OWNER);
  EXPECT_STREQ(st.buffer, "qvl13p_nosuch");
}

TEST_F(CommandLines, TimeoutsEndTheWait) {
  dl::Status st(0);
  EXPECT_EQ(dl_system("sleep 2", "TIMEOUT=0", nullptr, 0, nullptr, &st), DL_EXCEPTION);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dl_system("sleep 3", "TIMEOUT=300000", nullptr, 0, nullptr, &st), DL_TIMEOUT);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
  EXPECT_EQ(dl_system("true", "TIMEOUT=abc", nullptr, 0, nullptr, &st) < 0, true);
  EXPECT_STREQ(st.buffer, "abc");
  char buf[32];
  EXPECT_EQ(dl_system("sleep 3", "CAPTURE TIMEOUT=300000", nullptr, sizeof buf, buf, &st),
            DL_TIMEOUT);
}

TEST_F(CommandLines, NoshellKornAndEnvironments) {
  dl::Status st(0);
  EXPECT_EQ(dl_system("/bin/sh -c 'exit 3'", "NOSHELL", nullptr, 0, nullptr, &st),
            DL_CHILD_EXIT_CODE);
  EXPECT_EQ(st.info, 3);
  EXPECT_EQ(dl_system("sh -c 'exit 3'", "NOSHELL NOPATH", nullptr, 0, nullptr, &st),
            DL_FILE_NOT_FOUND)
      << st.what();
  EXPECT_EQ(dl_system("kill -TERM $$", "KORN", nullptr, 0, nullptr, &st), DL_CHILD_SIGNALLED);
  EXPECT_EQ(st.info, 15);

  const char* envp[] = {"QVL13P_A=one", nullptr};
  char buf[128];
  ASSERT_EQ(
      dl_system("echo \"$QVL13P_A:$PWD\"", "CAPTURE KORN CWD=/tmp", envp, sizeof buf, buf, &st), 0)
      << st.what();
  EXPECT_STREQ(buf, "one:/tmp\n");
  std::string out = dir_ + "/env.txt";
  std::string cmd = "echo \"$QVL13P_A\" > '" + out + "'";
  ASSERT_EQ(dl_system(cmd.c_str(), "", envp, 0, nullptr, &st), 0) << st.what();
  EXPECT_EQ(dltest::read_file(out), "one\n");
}

// The caller ignores SIGINT while the command runs, also with the signal
// thread taking its signals; the command does not, and the caller's action
// is back afterwards.
TEST_F(CommandLines, ProcSystemIgnoresSigintForTheCallerOnly) {
  std::string out = dir_ + "/sigign";
  dltest::in_child([&] {
    // As in threads of the signal service, only its thread takes SIGINT.
    dl_sig_create_signal_thread();
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    std::string cmd = "grep SigIgn /proc/$$/status > '" + out + "'; sleep 0.4";
    struct sigaction during;
    std::memset(&during, 0, sizeof during);
    std::thread looker([&] {
      usleep(200000);
      sigaction(SIGINT, nullptr, &during);
      kill(getpid(), SIGINT);
    });
    dl::Status st(0);
    EXPECT_EQ(dl_proc_system(cmd.c_str(), nullptr, nullptr, nullptr, nullptr, -1, 0, 0, &st), 0)
        << st.what();
    looker.join();
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  });
  std::string text = dltest::read_file(out);
  ASSERT_EQ(text.rfind("SigIgn:", 0), 0u) << text;
  unsigned long long mask = std::strtoull(text.c_str() + 7, nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGINT - 1)), 0u);
}

std::atomic<int> Handled{0};
void on_sigint(int) { Handled.fetch_add(1); }

// Overlapping calls: the first to end must not bring SIGINT back while the
// other runs, and the last restores the caller's own action.
TEST_F(CommandLines, ConcurrentProcSystemCallsRestoreTheCallersAction) {
  dltest::in_child([&] {
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = on_sigint;
    sigaction(SIGINT, &mine, nullptr);
    dl::Status st1(0), st2(0);
    std::thread first(
        [&] { dl_proc_system("sleep 0.2", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, &st1); });
    usleep(80000);
    std::thread second(
        [&] { dl_proc_system("sleep 0.6", nullptr, nullptr, nullptr, nullptr, -1, 0, 0, &st2); });
    first.join();
    struct sigaction during;
    sigaction(SIGINT, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    second.join();
    EXPECT_EQ(st1.error, 0) << st1.what();
    EXPECT_EQ(st2.error, 0) << st2.what();
    struct sigaction after;
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, on_sigint);
  });
}

TEST_F(CommandLines, SigintDuringCaptureEndsTheCallAndSignalsTheChild) {
  std::string mark = dir_ + "/term";
  dltest::in_child([&] {
    std::string cmd = "trap 'echo TERM > \"" + mark + "\"; exit 1' TERM; sleep 10 & wait";
    char buf[64];
    dl::Status st(0);
    std::thread interrupter([] {
      usleep(500000);
      kill(getpid(), SIGINT);
    });
    auto t0 = std::chrono::steady_clock::now();
    int rc = dl_system(cmd.c_str(), "CAPTURE ON_INTERRUPT=SIGTERM", nullptr, sizeof buf, buf, &st);
    interrupter.join();
    EXPECT_EQ(rc, DL_USER_INTERRUPT) << st.what();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    for (int i = 0; i < 50 && access(mark.c_str(), F_OK) != 0; ++i) usleep(20000);
  });
  EXPECT_EQ(dltest::read_file(mark), "TERM\n");
}

TEST_F(CommandLines, ExitStatusCheckTurnsNormalEndIntoSuccess) {
  dl::Status st(0);
  EXPECT_EQ(dl_proc_system_status(0, 1, &st, "t", __LINE__), 0);
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(dl_proc_system_status(143 << 8, 1, &st, "t", __LINE__), DL_CHILD_SIGNALLED);
  EXPECT_EQ(st.info, 15);
  EXPECT_EQ(dl_proc_system_status(143 << 8, 0, &st, "t", __LINE__), DL_CHILD_EXIT_CODE);
  EXPECT_EQ(st.info, 143);
}

// ---------------------------------------------------------------- another user (root)

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Adds an account and reads its ids back.
bool add_account(Account* a, const char* password) {
  if (!dltest::add_account(a->name, password)) return false;
  struct passwd* pw = getpwnam(a->name.c_str());
  if (!pw) return false;
  a->uid = pw->pw_uid;
  a->gid = pw->pw_gid;
  return true;
}

const char* const kSudoers = "/etc/sudoers.d/qvl13p_test";

class AnotherUser : public dltest::TempDirTest {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0 || access("/usr/bin/sudo", X_OK) != 0) return;
    lock_ = new dltest::AccountLock;
    alice_.name = "qvl13p_alice";
    bob_.name = "qvl13p_bob";
    ready_ = add_account(&alice_, "alicepw") && add_account(&bob_, "bobpw");
    // alice runs anything as bob, asked for bob's own password (targetpw),
    // or without one for the listed command.
    std::ofstream f(kSudoers);
    f << "Defaults:qvl13p_alice targetpw\n"
      << "qvl13p_alice ALL=(qvl13p_bob) ALL\n";
    f.close();
    chmod(kSudoers, 0440);
  }
  static void TearDownTestSuite() {
    if (!lock_) return;
    unlink(kSudoers);
    dltest::remove_account(alice_.name);
    dltest::remove_account(bob_.name);
    delete lock_;
    lock_ = nullptr;
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "needs root, sudo and test accounts";
    chmod(dir_.c_str(), 0777);
  }
  // Runs body as alice, a process without CAP_SETUID.
  void as_alice(const std::function<void()>& body) {
    dltest::in_child([&] {
      ASSERT_EQ(setgroups(0, nullptr), 0);
      ASSERT_EQ(setgid(alice_.gid), 0);
      ASSERT_EQ(setuid(alice_.uid), 0);
      body();
    });
  }
  static Account alice_, bob_;
  static bool ready_;
  static dltest::AccountLock* lock_;
};
dltest::AccountLock* AnotherUser::lock_ = nullptr;
Account AnotherUser::alice_;
Account AnotherUser::bob_;
bool AnotherUser::ready_ = false;

TEST_F(AnotherUser, WithoutCapabilityTheWholeLineRunsAsTheUserThroughSudo) {
  std::string out = dir_ + "/ids";
  as_alice([&] {
    char buf[64];
    dl::Status st(0);
    ASSERT_EQ(dl_system("id -u; id -u", "CAPTURE USERNAME=qvl13p_bob PASSWORD=bobpw", nullptr,
                        sizeof buf, buf, &st),
              0)
        << st.what();
    std::string uid = std::to_string(bob_.uid);
    EXPECT_EQ(std::string(buf), uid + "\n" + uid + "\n");
    std::string cmd = "id -u > '" + out + "'; id -u >> '" + out + "'";
    ASSERT_EQ(
        dl_system(cmd.c_str(), "USERNAME=qvl13p_bob PASSWORD=bobpw", nullptr, 0, nullptr, &st), 0)
        << st.what();
    EXPECT_NE(dl_system("true", "USERNAME=qvl13p_bob PASSWORD=wrong", nullptr, 0, nullptr, &st), 0);
  });
  std::string uid = std::to_string(bob_.uid);
  EXPECT_EQ(dltest::read_file(out), uid + "\n" + uid + "\n");
}

TEST_F(AnotherUser, PasswordNeverReachesTheTrace) {
  std::string trace = dir_ + "/sys.trc";
  as_alice([&] {
    dl::Status st(0);
    ASSERT_EQ(dl_trace_open(trace.c_str(), "", &st), 0) << st.what();
    char buf[64];
    for (const char* options : {"CAPTURE DEBUG USERNAME=qvl13p_bob PASSWORD=bobpw",
                                "DEBUG USERNAME=qvl13p_bob PASSWORD=bobpw"})
      EXPECT_EQ(dl_system("id -u", options, nullptr, sizeof buf, buf, &st), 0) << st.what();
    dl_trace_close(&st);
  });
  std::string text = dltest::read_file(trace);
  EXPECT_NE(text.find("dl_system"), std::string::npos);
  EXPECT_NE(text.find("PASSWORD=********"), std::string::npos) << text;
  EXPECT_EQ(text.find("bobpw"), std::string::npos) << text;
}

TEST_F(AnotherUser, RootSwitchesIdsAfterCheckingThePassword) {
  dltest::in_child([&] {
    char buf[256];
    dl::Status st(0);
    ASSERT_EQ(dl_system("id -u; env", "CAPTURE USERNAME=qvl13p_bob PASSWORD=bobpw", nullptr,
                        sizeof buf, buf, &st),
              0)
        << st.what();
    EXPECT_EQ(std::string(buf).rfind(std::to_string(bob_.uid) + "\n", 0), 0u) << buf;
    EXPECT_EQ(std::string(buf).find("LD_LIBRARY_PATH"), std::string::npos);
    EXPECT_EQ(dl_system("id -u", "CAPTURE USERNAME=qvl13p_bob PASSWORD=wrong", nullptr, sizeof buf,
                        buf, &st),
              DL_FILE_NO_OWNER);
  });
}

}  // namespace
