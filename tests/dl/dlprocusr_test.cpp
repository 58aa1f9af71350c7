// Running as another user: the capability test, the password check against
// real test accounts (added and removed here, as root), children switched by
// this process and through sudo, and the sudo command line.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/dlaccount.h"
#include "../fixtures/dlchild.h"
#include "dlmsg.h"
#include "dlproc.h"
#include "dltrace.h"
#include "vorqual/dlmsgno.h"

namespace {

const char* const kAlice = "qvl13_alice";      // password kAlicePw
const char* const kBob = "qvl13_bob";          // run as by alice through sudo, no password
const char* const kCarol = "qvl13_carol";      // run as by alice through sudo, alice's password
const char* const kNoPw = "qvl13_nopw";        // no password at all
const char* const kExpired = "qvl13_expired";  // account expired
const char* const kAlicePw = "Qv-Alice-7pw";
const char* const kOtherPw = "Qv-Other-7pw";
const char* const kSudoers = "/etc/sudoers.d/qvl13_tests";

int sh(const std::string& cmd) { return dltest::quiet(cmd); }

uid_t uid_of(const char* name) {
  struct passwd* pw = getpwnam(name);
  return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

void remove_accounts() {
  for (const char* u : {kAlice, kBob, kCarol, kNoPw, kExpired}) dltest::remove_account(u);
  unlink(kSudoers);
}
using dltest::add_account;

// A child's standard output and error, read from a pipe.
struct Captured {
  int fds[2] = {-1, -1};
  Captured() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Captured() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void into(dl_proc_t* proc) {
    proc->num_dups = 2;
    proc->dups[0] = {fds[1], 1};
    proc->dups[1] = {fds[1], 2};
  }
  std::string read_rest() {
    close(fds[1]);
    fds[1] = -1;
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
};

int wait_rc(dl_proc_t* proc) {
  int rc = -2;
  dl::Status st(0);
  EXPECT_EQ(dl_proc_status(proc, 20000000, 0, &rc, nullptr, &st), 0) << st.what();
  dl_proc_close(proc, &st);
  return rc;
}

// Becomes a user for good (in a forked child only).
bool become(const char* name) {
  struct passwd* pw = getpwnam(name);
  if (!pw) return false;
  return setgroups(0, nullptr) == 0 && setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) == 0 &&
         setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) == 0;
}

class ProcUser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    lock_ = new dltest::AccountLock;
    ready_ = add_account(kAlice, kAlicePw) && add_account(kBob, kOtherPw) &&
             add_account(kCarol, kOtherPw) && add_account(kNoPw, nullptr) &&
             add_account(kExpired, kOtherPw) && sh(std::string("chage -E 0 ") + kExpired) == 0;
    std::string rules = std::string(kAlice) + " ALL=(" + kBob + ") NOPASSWD: ALL\n" + kAlice +
                        " ALL=(" + kCarol + ") ALL\n";
    int fd = open(kSudoers, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0440);
    ready_ = ready_ && fd >= 0 &&
             write(fd, rules.data(), rules.size()) == static_cast<ssize_t>(rules.size());
    if (fd >= 0) close(fd);
  }
  static void TearDownTestSuite() {
    if (geteuid() != 0) return;
    remove_accounts();
    delete lock_;
    lock_ = nullptr;
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "adding test accounts needs root";
    ASSERT_TRUE(ready_) << "test accounts could not be made";
  }
  static bool ready_;
  static dltest::AccountLock* lock_;
};
bool ProcUser::ready_ = false;
dltest::AccountLock* ProcUser::lock_ = nullptr;

}  // namespace

TEST_F(ProcUser, RightPasswordGivesTheAccountsIds) {
  uid_t uid = 1;
  gid_t gid = 1;
  dl::Status st(0);
  ASSERT_EQ(dl_proc_authenticate_user(kAlice, kAlicePw, &uid, &gid, &st), 0) << st.what();
  EXPECT_EQ(uid, uid_of(kAlice));
  EXPECT_EQ(gid, getpwnam(kAlice)->pw_gid);
}

TEST_F(ProcUser, RefusalsLookAlikeAndNeverShowThePassword) {
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {
      {kAlice, kOtherPw},  // wrong password
      {kAlice, ""},        // empty password for an account that has one
      {kAlice, nullptr},
      {kNoPw, ""},  // an account without password
      {kNoPw, kOtherPw},
      {kExpired, kOtherPw},  // right password, expired account
      {"qvl13_nobody_here", kOtherPw},
  };
  for (const Case& c : cases) {
    uid_t uid = 1;
    gid_t gid = 1;
    dl::Status st(0);
    EXPECT_EQ(dl_proc_authenticate_user(c.user, c.password, &uid, &gid, &st), DL_FILE_NO_OWNER)
        << c.user;
    EXPECT_STREQ(st.buffer, c.user);
    EXPECT_EQ(st.info, 0);
    EXPECT_EQ(uid, 0u);
    std::string all = std::string(st.what()) + st.native_error + st.context + st.location;
    EXPECT_EQ(all.find(kOtherPw), std::string::npos);
    EXPECT_NE(std::string(st.what()).find(c.user), std::string::npos) << st.what();
  }
}

TEST_F(ProcUser, RootMayChangeUserButNotWithoutSetuidOrSetgid) {
  bool allowed = false;
  dl::Status st(0);
  ASSERT_EQ(dl_proc_can_change_user(&allowed, &st), 0);
  EXPECT_TRUE(allowed);
  for (int drop : {CAP_SETUID, CAP_SETGID}) {
    dltest::in_child([drop] {
      __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
      ASSERT_EQ(syscall(SYS_capget, &head, data), 0);
      data[CAP_TO_INDEX(drop)].effective &= ~CAP_TO_MASK(drop);
      ASSERT_EQ(syscall(SYS_capset, &head, data), 0);
      bool allowed = true;
      dl::Status st(0);
      EXPECT_EQ(dl_proc_can_change_user(&allowed, &st), 0);
      EXPECT_FALSE(allowed) << "without capability " << drop;
    });
  }
}

TEST_F(ProcUser, SwitchedChildRunsAsTheUserWithItsOwnEnvironmentOnly) {
  dltest::in_child([] {
    setenv("VQ_CALLER_MARK", "1", 1);
    setenv("LD_LIBRARY_PATH", "/vq/nowhere", 1);
    for (bool with_env : {false, true}) {
      const char* env[] = {"VQ_EXPLICIT=yes", "LD_PRELOAD=/vq/evil.so", "HOME=/vq/fake", nullptr};
      const char* argv[] = {"sh", "-c", "id -u; id -G; env", nullptr};
      Captured out;
      dl_proc_t proc{};
      out.into(&proc);
      dl::Status st(0);
      ASSERT_EQ(dl_proc_spawn("sh", argv, with_env ? env : nullptr, nullptr, kAlice, kAlicePw,
                              false, 0, 0, &proc, &st),
                0)
          << st.what();
      std::string text = out.read_rest();
      EXPECT_EQ(wait_rc(&proc), 0) << text;
      uid_t uid = uid_of(kAlice);
      EXPECT_EQ(text.rfind(std::to_string(uid) + "\n", 0), 0u) << text;
      // Root's groups are gone: the second line is alice's group list.
      std::string groups = text.substr(text.find('\n') + 1);
      groups = groups.substr(0, groups.find('\n'));
      EXPECT_EQ((" " + groups + " ").find(" 0 "), std::string::npos) << groups;
      EXPECT_NE(text.find(std::string("USER=") + kAlice), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("HOME=/home/") + kAlice), std::string::npos) << text;
      EXPECT_EQ(text.find("VQ_CALLER_MARK"), std::string::npos) << text;
      EXPECT_EQ(text.find("LD_LIBRARY_PATH"), std::string::npos) << text;
      EXPECT_EQ(text.find("LD_PRELOAD"), std::string::npos) << text;
      EXPECT_EQ(text.find("/vq/fake"), std::string::npos) << text;
      EXPECT_EQ(text.find("VQ_EXPLICIT=yes") != std::string::npos, with_env) << text;
    }
  });
}

TEST_F(ProcUser, TracedSwitchShowsTheStepsButNeverThePassword) {
  dltest::TempDir tmp;
  std::string log = tmp.path() + "/trace.log";
  std::string text;
  dltest::in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0);
    const char* argv[] = {"true", nullptr};
    Captured out;  // the child's own lines come on its standard error
    dl_proc_t proc{};
    out.into(&proc);
    ASSERT_EQ(
        dl_proc_spawn("true", argv, nullptr, nullptr, kAlice, kAlicePw, false, 0, 1, &proc, &st), 0)
        << st.what();
    std::string child = out.read_rest();
    EXPECT_EQ(wait_rc(&proc), 0) << child;
    dl_trace_close(&st);
    std::string uid = std::to_string(uid_of(kAlice));
    EXPECT_NE(child.find("setreuid to " + uid + ": successful"), std::string::npos) << child;
    EXPECT_NE(child.find("calling execvpe of true"), std::string::npos) << child;
    EXPECT_EQ(child.find(kAlicePw), std::string::npos);
  });
  std::string traced;
  std::ifstream f(log);
  std::getline(f, traced, '\0');
  EXPECT_NE(traced.find("forked as P"), std::string::npos) << traced;
  EXPECT_EQ(traced.find(kAlicePw), std::string::npos);
}

TEST_F(ProcUser, SwitchWithWrongPasswordStartsNothing) {
  const char* argv[] = {"true", nullptr};
  dl_proc_t proc{};
  dl::Status st(0);
  EXPECT_EQ(
      dl_proc_spawn("true", argv, nullptr, nullptr, kAlice, kOtherPw, false, 0, 0, &proc, &st),
      DL_FILE_NO_OWNER);
  EXPECT_EQ(proc.pid, 0);
}

TEST_F(ProcUser, WithoutCapabilitiesSudoRunsTheProgramAsTheUser) {
  dltest::in_child([] {
    ASSERT_TRUE(become(kAlice));
    struct Case {
      const char* target;
      const char* password;
      bool runs;
    } cases[] = {
        {kBob, nullptr, true},     // sudo -n: the rule needs no password
        {kCarol, kAlicePw, true},  // sudo -S: alice's password on the pipe
        {kCarol, kOtherPw, false},
        {kCarol, nullptr, false},  // -n never prompts
    };
    for (const Case& c : cases) {
      const char* argv[] = {"id", "-u", nullptr};
      Captured out;
      dl_proc_t proc{};
      out.into(&proc);
      dl::Status st(0);
      ASSERT_EQ(dl_proc_spawn("id", argv, nullptr, nullptr, c.target, c.password, false, 0, 0,
                              &proc, &st),
                0)
          << st.what();
      std::string text = out.read_rest();
      int rc = wait_rc(&proc);
      if (c.runs) {
        EXPECT_EQ(rc, 0) << c.target << ": " << text;
        EXPECT_EQ(text, std::to_string(uid_of(c.target)) + "\n") << c.target;
      } else {
        EXPECT_NE(rc, 0) << c.target << ": " << text;
        EXPECT_EQ(text.find(std::to_string(uid_of(c.target))), std::string::npos) << text;
      }
    }
  });
}

// ------------------------------------------------------------ sudo command

TEST(ProcSudo, CommandWithoutPasswordNeverPromptsAndKeepsNoEnvironment) {
  dltest::in_child([] {
    setenv("LD_LIBRARY_PATH", "/vq/lib", 1);
    char cmd[256];
    int len = dl_proc_sudo(cmd, "'prog' '-x'", "bob", nullptr, false);
    EXPECT_STREQ(cmd, "sudo -n -p \"\" -k -u 'bob' -- 'prog' '-x'");
    EXPECT_EQ(len, static_cast<int>(std::strlen(cmd)));
    EXPECT_EQ(dl_proc_sudo(cmd, "'prog' '-x'", "bob", "", true), len);
  });
}

TEST(ProcSudo, CommandWithPasswordReadsItFromInputAndNeverHoldsIt) {
  char cmd[256];
  dl_proc_sudo(cmd, "'id'", "o'hara", "s3cret", false);
  EXPECT_STREQ(cmd, "sudo -S -p \"\" -k -u 'o'\"'\"'hara' -- 'id'");
  EXPECT_EQ(std::string(cmd).find("s3cret"), std::string::npos);
  EXPECT_LE(std::strlen(cmd) + 1, dl_proc_sudo_size(4, 6));
}
