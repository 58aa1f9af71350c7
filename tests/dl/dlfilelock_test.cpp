// Byte-range locks on file handles, seen through a separate open file (and
// from child processes) with F_OFD_GETLK.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dlsignal.h"

namespace {

// What another open file sees at each byte of [0, n): 'W' an exclusive
// lock, 'R' a shared one, '.' nothing.
std::string lock_map(const std::string& path, int n) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return "open failed";
  std::string map;
  for (int i = 0; i < n; ++i) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = i;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
      map = "getlk failed";
      break;
    }
    map += fl.l_type == F_UNLCK ? '.' : fl.l_type == F_WRLCK ? 'W' : 'R';
  }
  close(fd);
  return map;
}

std::string marks(int n, int from, int to, char c) {
  std::string s(n, '.');
  for (int i = from; i <= to && i < n; ++i) s[i] = c;
  return s;
}

class ByteRangeLocks : public dltest::TempDirTest {
 protected:
  std::string make(const std::string& rel, int bytes) {
    dltest::write_file(at(rel), std::string(bytes, 'x'));
    return at(rel);
  }
  int open_rw(const std::string& name, const char* options = "") {
    dl::Status st(0);
    int h = dl_open(name.c_str(), O_RDWR, options, 0, &st);
    EXPECT_GT(h, 0) << st.what();
    return h;
  }
  void close_handle(int h) {
    dl::Status st(0);
    EXPECT_EQ(0, dl_close(h, 0, &st)) << st.what();
  }
};

struct RangeCase {
  const char* what;
  int whence;
  int64_t offset;
  int64_t size;
  int from, to;  // bytes expected locked; from > to for none
};

TEST_F(ByteRangeLocks, RequestBecomesTheExpectedRange) {
  const RangeCase cases[] = {
      {"forward from SEEK_SET", SEEK_SET, 10, 20, 10, 29},
      {"negative size cut at the start of the file", SEEK_SET, 50, -100, 0, 49},
      {"negative size inside the file", SEEK_SET, 50, -20, 30, 49},
      {"negative size from the handle's position", SEEK_CUR, 0, -10, 50, 59},
      {"negative size from the end", SEEK_END, 0, -10, 90, 99},
      {"nothing lies before byte 0", SEEK_SET, 0, -5, 1, 0},
      {"size 0 reaches the end and beyond", SEEK_SET, 95, 0, 95, 119},
  };
  std::string path = make("f", 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int h = open_rw(path);
    dl::Status st(0);
    ASSERT_EQ(60, dl_seek(h, 60, SEEK_SET, 0, &st));
    ASSERT_EQ(0, dl_lockf(h, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, c.whence, c.offset, c.size, 0, &st))
        << st.what();
    EXPECT_EQ(marks(120, c.from, c.to, 'W'), lock_map(path, 120));
    close_handle(h);  // closing the descriptor drops its locks
    EXPECT_EQ(marks(120, 1, 0, 'W'), lock_map(path, 120));
  }
}

TEST_F(ByteRangeLocks, SharedLocksCoexistAndExclusiveFailsAtOnce) {
  std::string path = make("f", 100);
  int a = open_rw(path), b = open_rw(path);
  dl::Status st(0);
  ASSERT_EQ(0, dl_lockf(a, DL_NOWAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, 0, 100, 0, &st));
  EXPECT_EQ(0, dl_lockf(b, DL_NOWAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, 0, 100, 0, &st))
      << st.what();
  EXPECT_EQ(marks(100, 0, 99, 'R'), lock_map(path, 100));
  ASSERT_EQ(0, dl_lockf(b, DL_UNLOCK, 0, SEEK_SET, 0, 100, 0, &st)) << st.what();

  ASSERT_EQ(0, dl_lockf(a, DL_NOWAIT_LOCK, DL_UPGRADE_LOCK, SEEK_SET,
                        0, 100, 0, &st));
  EXPECT_EQ(marks(100, 0, 99, 'W'), lock_map(path, 100));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_NE(0, dl_lockf(b, DL_NOWAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, 0, 100, 0, &st));
  EXPECT_TRUE(st.info == EAGAIN || st.info == EACCES) << st.what();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));

  // Downgrading in place lets the other handle share the range.
  ASSERT_EQ(0, dl_lockf(a, DL_WAIT_LOCK, DL_DOWNGRADE_LOCK, SEEK_SET, 0, 100, 0, &st));
  EXPECT_EQ(0, dl_lockf(b, DL_NOWAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, 0, 100, 0, &st))
      << st.what();
  close_handle(a);
  close_handle(b);
}

TEST_F(ByteRangeLocks, WaitLockWaitsForAnotherProcess) {
  std::string path = make("f", 100);
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc = fcntl(fd, F_OFD_SETLK, &fl);
    char c = rc == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    usleep(400000);
    _exit(0);  // the lock goes with the process
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  close(ready[0]);
  ASSERT_EQ('y', c);
  int h = open_rw(path);
  dl::Status st(0);
  EXPECT_NE(0, dl_lockf(h, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 10, 10, 0, &st));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, dl_lockf(h, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 10, 10, 0, &st))
      << st.what();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  int ws = 0;
  waitpid(pid, &ws, 0);
  close_handle(h);
}

// A Ctrl-C as a terminal sends it: to the whole process.
void* sigint_later(void*) {
  usleep(300000);
  kill(getpid(), SIGINT);
  return nullptr;
}

// A Ctrl-C while waiting ends the call with the user-interrupt fill naming
// the file; another open file of this process holds the lock.
TEST_F(ByteRangeLocks, UserInterruptEndsAWaitNamingTheFile) {
  std::string path = make("f", 10);
  dltest::in_child([&] {
    ASSERT_EQ(0, dl_signal_begin_thread(0));  // interrupts are recorded per known thread
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &fl));
    int h = open_rw(path);
    ASSERT_EQ(0, dl_sys_arm_interrupt());
    pthread_t self = pthread_self(), th;
    ASSERT_EQ(0, pthread_create(&th, nullptr, sigint_later, &self));
    dl::Status st(0);
    EXPECT_EQ(DL_USER_INTERRUPT, dl_lockf(h, DL_WAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, 0, 1, 0, &st));
    pthread_join(th, nullptr);
    dl_sys_disarm_interrupt();
    EXPECT_EQ(EINTR, st.info);
    EXPECT_EQ(path, st.msgs[0]);
    EXPECT_EQ(path, st.buffer);
    close_handle(h);
    close(fd);
  });
}

struct BadRequest {
  int function, type, whence;
  int64_t offset;
  const char* context;
};

TEST_F(ByteRangeLocks, BadRequestsFailWithTheirContext) {
  std::string path = make("f", 10);
  int h = open_rw(path);
  const BadRequest cases[] = {
      {4, DL_SHARED_LOCK, SEEK_SET, 0, "function == 4"},
      {0, DL_SHARED_LOCK, SEEK_SET, 0, "function == 0"},
      {DL_WAIT_LOCK, 0, SEEK_SET, 0, "type == 0"},
      {DL_NOWAIT_LOCK, 5, SEEK_SET, 0, "type == 5"},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(DL_INVALID_ARGUMENT, dl_lockf(h, c.function, c.type, c.whence, c.offset, 1, 0, &st));
    EXPECT_STREQ(c.context, st.context);
    EXPECT_EQ(EINVAL, st.info);
  }
  dl::Status st(0);
  EXPECT_EQ(0, dl_lockf(h, DL_UNLOCK, 0, SEEK_SET, 0, 1, 0, &st)) << "unlock ignores the type";
  close_handle(h);
  EXPECT_EQ(DL_BAD_HANDLE, dl_lockf(h, DL_UNLOCK, 0, SEEK_SET, 0, 1, 0, &st));
  EXPECT_EQ(h, st.info);
  EXPECT_EQ(DL_BAD_HANDLE, dl_lockf(0, DL_UNLOCK, 0, SEEK_SET, 0, 1, 0, &st));
}

TEST_F(ByteRangeLocks, StandardStreamsAndEmptySetsLockNothing) {
  dl::Status st(0);
  int out = dl_open("stdout", O_WRONLY, "", 0, &st);
  ASSERT_GT(out, 0) << st.what();
  EXPECT_EQ(0, dl_lockf(out, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 0, 0, 0, &st));
  close_handle(out);
  int none = dl_open(at("nothing*.x").c_str(), O_RDONLY, "", 0, &st);
  ASSERT_GT(none, 0) << st.what();
  EXPECT_EQ(0, dl_lockf(none, DL_WAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, 0, 10, 0, &st));
  close_handle(none);
}

// Members of 10, 20 and 30 bytes seen as one file of 60.
class MultiFileLocks : public ByteRangeLocks {
 protected:
  void SetUp() override {
    f1_ = make("f1", 10);
    f2_ = make("f2", 20);
    f3_ = make("f3", 30);
    h_ = open_rw(f1_ + "," + f2_ + "," + f3_);
  }
  void TearDown() override { close_handle(h_); }
  std::string f1_, f2_, f3_;
  int h_ = -1;
};

TEST_F(MultiFileLocks, RangeSpreadsOverMembersAsAChildSees) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_lockf(h_, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 5, 20, 0, &st))
      << st.what();
  dltest::in_child([&] {
    EXPECT_EQ(marks(10, 5, 9, 'W'), lock_map(f1_, 10));
    EXPECT_EQ(marks(20, 0, 14, 'W'), lock_map(f2_, 20));
    EXPECT_EQ(marks(30, 1, 0, 'W'), lock_map(f3_, 30));
  });
}

TEST_F(MultiFileLocks, NegativeSizeRunsBackwardOverMembers) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_lockf(h_, DL_WAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, 15, -20, 0, &st))
      << st.what();
  EXPECT_EQ(marks(10, 0, 9, 'R'), lock_map(f1_, 10));
  EXPECT_EQ(marks(20, 0, 4, 'R'), lock_map(f2_, 20));
  EXPECT_EQ(marks(30, 1, 0, 'R'), lock_map(f3_, 30));
}

TEST_F(MultiFileLocks, SizeZeroCoversLaterMembersWhole) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_lockf(h_, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 25, 0, 0, &st))
      << st.what();
  EXPECT_EQ(marks(10, 1, 0, 'W'), lock_map(f1_, 10));
  EXPECT_EQ(marks(20, 15, 19, 'W'), lock_map(f2_, 20));
  EXPECT_EQ(marks(40, 0, 39, 'W'), lock_map(f3_, 40));
  ASSERT_EQ(0, dl_lockf(h_, DL_UNLOCK, 0, SEEK_SET, 0, 0, 0, &st)) << st.what();
  EXPECT_EQ(marks(20, 1, 0, 'W'), lock_map(f2_, 20));
  EXPECT_EQ(marks(40, 1, 0, 'W'), lock_map(f3_, 40));
}

TEST_F(MultiFileLocks, SeekEndOrCurWithAnOffsetFails) {
  dl::Status st(0);
  EXPECT_EQ(DL_INVALID_ARGUMENT,
            dl_lockf(h_, DL_WAIT_LOCK, DL_SHARED_LOCK, SEEK_END, 3, 1, 0, &st));
  EXPECT_STREQ("SEEK_END, offset != ZERO_BYTES, multi", st.context);
  EXPECT_EQ(DL_INVALID_ARGUMENT,
            dl_lockf(h_, DL_WAIT_LOCK, DL_SHARED_LOCK, SEEK_CUR, 1, 1, 0, &st));
  EXPECT_STREQ("SEEK_CUR, offset != ZERO_BYTES, multi", st.context);
  EXPECT_EQ(DL_INVALID_ARGUMENT, dl_lockf(h_, DL_WAIT_LOCK, DL_SHARED_LOCK, 7, 0, 1, 0, &st));
  EXPECT_STREQ("whence == 7", st.context);
  // A bad request locks no member at all.
  EXPECT_EQ(DL_INVALID_ARGUMENT, dl_lockf(h_, DL_WAIT_LOCK, 9, SEEK_SET, 0, 0, 0, &st));
  EXPECT_EQ(marks(10, 1, 0, 'W'), lock_map(f1_, 10));
}

TEST_F(MultiFileLocks, SeekEndLocksFromTheEndOfTheLastMember) {
  dl::Status st(0);
  ASSERT_EQ(0, dl_lockf(h_, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_END, 0, -35, 0, &st))
      << st.what();
  EXPECT_EQ(marks(10, 1, 0, 'W'), lock_map(f1_, 10));
  EXPECT_EQ(marks(20, 15, 19, 'W'), lock_map(f2_, 20));
  EXPECT_EQ(marks(30, 0, 29, 'W'), lock_map(f3_, 30));
}

// An empty member in the middle takes no piece: a lock of length 0 on it
// would cover it whole and everything later written to it.
TEST_F(ByteRangeLocks, EmptyMemberGetsNoLock) {
  std::string a = make("a", 10), b = make("b", 0), c = make("c", 30);
  int h = open_rw(a + "," + b + "," + c);
  dl::Status st(0);
  ASSERT_EQ(0, dl_lockf(h, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 5, 20, 0, &st))
      << st.what();
  EXPECT_EQ(marks(10, 5, 9, 'W'), lock_map(a, 10));
  EXPECT_EQ(marks(10, 1, 0, 'W'), lock_map(b, 10));
  EXPECT_EQ(marks(30, 0, 14, 'W'), lock_map(c, 30));
  close_handle(h);
}

}  // namespace
