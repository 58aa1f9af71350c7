// Module locks, thread handles and the status-returning lock family.

#include "dlthread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dlerror.h"
#include "dlmsg.h"
#include "dlsignal.h"
#include "vorqual/dlmsgno.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string message_of(const dl::Status& st) {
  char text[512];
  dl_get_msg(st.error, sizeof text, text, &st);
  return text;
}

// ---------------------------------------------------------------------------
// Module mutex

TEST(ModuleMutex, ThreadThatDiedHoldingItDoesNotBlockTheNextLock) {
  dl::Mtx m;
  std::thread([&m] { m.lock(); }).join();
  m.lock();  // would block for ever if the dead owner's hold were kept
  m.unlock();

  std::thread([&m] { m.lock(); }).join();
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

TEST(ModuleMutex, TwoLocksNeedTwoUnlocksBeforeAnotherThreadGetsIt) {
  dl::Mtx m;
  m.lock();
  m.lock();
  m.unlock();
  bool got = true;
  std::thread([&] { got = m.try_lock(); }).join();
  EXPECT_FALSE(got);
  m.unlock();
  std::thread([&] {
    got = m.try_lock();
    if (got) m.unlock();
  }).join();
  EXPECT_TRUE(got);
}

// A mutex left unrecoverable (a dead owner's hold released without making
// it consistent) cannot be taken: the lock traces the error and aborts
// instead of returning unprotected.
TEST(ModuleMutex, LockThatCannotBeTakenAbortsWithTheError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    dl::Mtx m;
    std::thread([&m] { pthread_mutex_lock(&m.mtx.mutex); }).join();
    if (pthread_mutex_lock(&m.mtx.mutex) != EOWNERDEAD) std::_Exit(3);
    pthread_mutex_unlock(&m.mtx.mutex);
    m.lock();
    std::_Exit(0);
  }
  close(fds[1]);
  std::string err;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(err.find("Mtx::lock: module lock failed"), std::string::npos) << err;
}

TEST(ModuleMutex, SharedLockWaitsBehindAWaitingWriter) {
  dl::SharedMtx m;
  m.lock_shared();
  std::atomic<bool> writer_in{false};
  std::thread writer([&] {
    m.lock();
    writer_in = true;
    m.unlock();
  });
  usleep(200000);
  EXPECT_FALSE(m.try_lock_shared());
  m.unlock_shared();
  writer.join();
  EXPECT_TRUE(writer_in);
}

// ---------------------------------------------------------------------------
// Thread handles

int returns_value(void* arg) { return static_cast<int>(reinterpret_cast<intptr_t>(arg)); }

void* as_arg(int v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

// A routine that runs until its flag is set.
int runs_until(void* arg) {
  auto* stop = static_cast<std::atomic<bool>*>(arg);
  while (!stop->load()) usleep(1000);
  return 0;
}

int sleeps_for_ever(void*) {
  for (;;) sleep(1);
  return 0;
}

TEST(ThreadHandles, RoutineReturningZeroJoinsCleanAndItsHandleIsReused) {
  dl::Status st(0);
  int h = dl_thread_create(returns_value, "zero", "", &st, as_arg(0));
  ASSERT_GT(h, 0) << message_of(st);
  EXPECT_EQ(dl_thread_join(h, -1, &st), 0);
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(dl_thread_exit(h, -1, "", &st), 0);
  int again = dl_thread_create(returns_value, "zero", "", &st, as_arg(0));
  EXPECT_EQ(again, h);
  EXPECT_EQ(dl_thread_exit(again, -1, "", &st), 0);
}

TEST(ThreadHandles, ResultSevenJoinsAsFailureAndExitStillFreesTheHandle) {
  dl::Status st(0);
  int h = dl_thread_create(returns_value, "seven", "", &st, as_arg(7));
  ASSERT_GT(h, 0) << message_of(st);
  EXPECT_EQ(dl_thread_join(h, -1, &st), DL_THREAD_FAILED);
  EXPECT_EQ(st.info, 7);
  EXPECT_EQ(message_of(st), "Thread ended with the result 7");
  EXPECT_EQ(dl_thread_exit(h, -1, "", &st), DL_THREAD_FAILED);
  EXPECT_EQ(st.info, 7);
  EXPECT_EQ(dl_thread_join(h, -1, &st), DL_THREAD_BAD_HANDLE);
  EXPECT_EQ(st.data[0], h);
}

TEST(ThreadHandles, InterruptAndTimeoutResultsPassThroughUnchanged) {
  for (int result : {static_cast<int>(DL_TIMEOUT), static_cast<int>(DL_USER_INTERRUPT)}) {
    dl::Status st(0);
    int h = dl_thread_create(returns_value, "pass", "", &st, as_arg(result));
    ASSERT_GT(h, 0) << message_of(st);
    EXPECT_EQ(dl_thread_join(h, -1, &st), result);
    EXPECT_EQ(dl_thread_exit(h, -1, "", &st), result);
  }
}

TEST(ThreadHandles, NineThreadsWithoutExitsTakeHandlesOneToNine) {
  std::atomic<bool> stop{false};
  std::vector<int> handles;
  dl::Status st(0);
  for (int i = 0; i < 9; ++i) handles.push_back(dl_thread_create(runs_until, "nine", "", &st, &stop));
  std::vector<int> expected{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(handles, expected) << message_of(st);
  stop = true;
  for (int h : handles) {
    if (h > 0) EXPECT_EQ(dl_thread_exit(h, -1, "", &st), 0) << message_of(st);
  }
}

TEST(ThreadHandles, NojoinExitOfASleepingThreadCancelsIt) {
  dl::Status st(0);
  int h = dl_thread_create(sleeps_for_ever, "sleeper", "", &st, nullptr);
  ASSERT_GT(h, 0) << message_of(st);
  EXPECT_EQ(dl_thread_exit(h, 1000000, "NOJOIN", &st), DL_OPT_GROUP_CONFLICT);
  EXPECT_STREQ(st.msgs[0], "NOJOIN");
  EXPECT_STREQ(st.msgs[1], "timeout != 0");
  EXPECT_EQ(dl_thread_exit(h, 0, "NOJOIN", &st), DL_THREAD_CANCELED);
  EXPECT_EQ(message_of(st), "Thread was cancelled");
  EXPECT_EQ(dl_thread_join(h, 0, &st), DL_THREAD_BAD_HANDLE);
}

TEST(ThreadHandles, ZeroTimeoutJoinOfARunningThreadReportsTheTimeout) {
  std::atomic<bool> stop{false};
  dl::Status st(0);
  int h = dl_thread_create(runs_until, "runner", "", &st, &stop);
  ASSERT_GT(h, 0) << message_of(st);
  EXPECT_EQ(dl_thread_join(h, 0, &st), dl_error_no(ETIMEDOUT));
  EXPECT_EQ(st.info, ETIMEDOUT);
  EXPECT_EQ(dl_thread_join(h, 50000, &st), dl_error_no(ETIMEDOUT));
  stop = true;
  EXPECT_EQ(dl_thread_join(h, -1, &st), 0);
  EXPECT_EQ(dl_thread_exit(h, -1, "", &st), 0);
}

// The thread still writes to its record, so the handle must stay.
TEST(ThreadHandles, NokillOnARunningThreadKeepsItsHandleAndReportsTheTimeout) {
  std::atomic<bool> stop{false};
  dl::Status st(0);
  int h = dl_thread_create(runs_until, "runner", "", &st, &stop);
  ASSERT_GT(h, 0) << message_of(st);
  auto start = Clock::now();
  EXPECT_EQ(dl_thread_exit(h, 100000, "NOKILL", &st), dl_error_no(ETIMEDOUT));
  EXPECT_EQ(st.info, ETIMEDOUT);
  EXPECT_GE(seconds_since(start), 0.09);
  int tid = 0;
  EXPECT_EQ(dl_thread_tid(h, &tid, &st), 0);
  EXPECT_GT(tid, 0);
  stop = true;
  EXPECT_EQ(dl_thread_exit(h, -1, "NOKILL", &st), 0);
  EXPECT_EQ(dl_thread_tid(h, &tid, &st), DL_THREAD_BAD_HANDLE);
}

struct SelfCall {
  std::atomic<int> handle{0};
  int join_rc = 0;
  int exit_rc = 0;
  std::string join_text;
};

int calls_itself(void* arg) {
  auto* s = static_cast<SelfCall*>(arg);
  while (s->handle.load() == 0) usleep(1000);
  dl::Status st(0);
  s->join_rc = dl_thread_join(s->handle, -1, &st);
  s->join_text = st.buffer;
  s->exit_rc = dl_thread_exit(s->handle, -1, "", &st);
  return 0;
}

TEST(ThreadHandles, ThreadJoiningOrEndingItselfIsRefused) {
  SelfCall s;
  dl::Status st(0);
  int h = dl_thread_create(calls_itself, "self", "", &st, &s);
  ASSERT_GT(h, 0) << message_of(st);
  s.handle = h;
  EXPECT_EQ(dl_thread_exit(h, -1, "", &st), 0);
  EXPECT_EQ(s.join_rc, DL_DEADLOCK);
  EXPECT_EQ(s.join_text, "can't join to the current thread");
  EXPECT_EQ(s.exit_rc, DL_DEADLOCK);
}

TEST(ThreadHandles, BadHandlesAreRefused) {
  dl::Status st(0);
  int h = dl_thread_create(returns_value, "gone", "", &st, as_arg(0));
  ASSERT_GT(h, 0);
  ASSERT_EQ(dl_thread_exit(h, -1, "", &st), 0);
  for (int bad : {0, -1, h, 100000}) {
    EXPECT_EQ(dl_thread_join(bad, 0, &st), DL_THREAD_BAD_HANDLE) << bad;
    EXPECT_EQ(st.data[0], bad);
    EXPECT_EQ(dl_thread_exit(bad, 0, "", &st), DL_THREAD_BAD_HANDLE) << bad;
  }
  EXPECT_EQ(message_of(st), "Thread handle 100000 is not valid");
}

TEST(ThreadHandles, UnknownOptionWordsAreRefused) {
  dl::Status st(0);
  EXPECT_EQ(dl_thread_create(returns_value, "x", "OVERHEAT", &st, as_arg(0)), -1);
  EXPECT_NE(st.error, 0);
  int h = dl_thread_create(returns_value, "x", "OVERHEAD", &st, as_arg(0));
  ASSERT_GT(h, 0) << message_of(st);
  EXPECT_NE(dl_thread_exit(h, -1, "NOJOINT", &st), 0);
  EXPECT_EQ(dl_thread_exit(h, -1, "", &st), 0);
}

TEST(ThreadHandles, TidOfHandleZeroIsTheCaller) {
  dl::Status st(0);
  int tid = -1;
  EXPECT_EQ(dl_thread_tid(0, &tid, &st), 0);
  EXPECT_EQ(tid, dl_thread_gettid());
  EXPECT_EQ(tid, static_cast<int>(gettid()));
}

// Walking another thread's stack is not supported by the stack module,
// and no walk is made up for it.
TEST(ThreadHandles, StackOfAnotherThreadIsNotSupported) {
  std::atomic<bool> stop{false};
  dl::Status st(0);
  int h = dl_thread_create(runs_until, "walked", "", &st, &stop);
  ASSERT_GT(h, 0);
  std::vector<dl_stack_function_t> frames(4);
  EXPECT_EQ(dl_thread_stack(h, 0, 4, frames.data(), &st), DL_NOT_SUPPORTED);
  EXPECT_EQ(frames[0].level, 0);
  stop = true;
  EXPECT_EQ(dl_thread_exit(h, -1, "", &st), 0);
}

TEST(ThreadHandles, DebugSwitchIsOffOnlyForEmptyZeroAndOff) {
  dl::Status st(0);
  char settings[8];
  struct {
    const char* text;
    const char* shown;
  } cases[] = {{"off", "OFF"}, {"0", "OFF"}, {"", "OFF"}, {"yes", "ON"}, {"1", "ON"}, {"OFF", "OFF"}};
  for (const auto& c : cases) {
    dl_thread_debug_config(c.text, &st);
    dl_thread_debug_settings(settings, &st);
    EXPECT_STREQ(settings, c.shown) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Status-returning lock family

TEST(LockFamily, ThreadSemaphoreWaitOnZeroCountTimesOutAfterOneSecond) {
  dl::ThreadSemaphore sem;
  dl::Status st(0);
  ASSERT_EQ(sem.open(0, &st), 0);
  auto start = Clock::now();
  EXPECT_EQ(sem.wait(1000000, &st), DL_TIMEOUT);
  EXPECT_GE(seconds_since(start), 1.0);
  EXPECT_STREQ(st.location, "");  // only the error is set
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(sem.wait(0, &st), DL_TIMEOUT);
  EXPECT_EQ(sem.post(&st), 0);
  EXPECT_EQ(sem.wait(-1, &st), 0);
  EXPECT_EQ(sem.close(&st), 0);
}

struct InterruptedWait {
  dl::ThreadSemaphore* sem;
  std::atomic<bool> waiting{false};
  dl::Status st{0};
  double seconds = 0;
};

int waits_on_semaphore(void* arg) {
  auto* w = static_cast<InterruptedWait*>(arg);
  w->waiting = true;
  auto start = Clock::now();
  w->sem->wait(5000000, &w->st);
  w->seconds = seconds_since(start);
  return 0;
}

// SIGINT recorded for a registered thread breaks its wait at once.
TEST(LockFamily, RecordedSigintEndsAThreadSemaphoreWait) {
  ASSERT_EQ(dl_sys_arm_interrupt(), 0);
  dl::ThreadSemaphore sem;
  dl::Status st(0);
  ASSERT_EQ(sem.open(0, &st), 0);
  InterruptedWait w;
  w.sem = &sem;
  int h = dl_thread_create(waits_on_semaphore, "interrupted", "", &st, &w);
  ASSERT_GT(h, 0) << message_of(st);
  while (!w.waiting) usleep(1000);
  usleep(100000);
  kill(getpid(), SIGINT);
  EXPECT_EQ(dl_thread_exit(h, -1, "", &st), 0);
  dl_sys_disarm_interrupt();
  EXPECT_EQ(w.st.error, DL_USER_INTERRUPT);
  EXPECT_EQ(w.st.info, EINTR);
  EXPECT_LT(w.seconds, 4.0);
  EXPECT_TRUE(std::string(w.st.location).rfind("dlthread.cpp:", 0) == 0) << w.st.location;
}

TEST(LockFamily, ThreadSemaphoreAboveTheMaximumCountStaysClosed) {
  dl::ThreadSemaphore sem;
  dl::Status st(0);
  EXPECT_EQ(sem.open(static_cast<unsigned int>(SEM_VALUE_MAX) + 1u, &st), dl_error_no(EINVAL));
  EXPECT_EQ(st.info, EINVAL);
  EXPECT_EQ(sem.sem, nullptr);
  EXPECT_EQ(sem.open(1, &st), 0);
}

TEST(LockFamily, LatchOpensAfterItsCountIsCountedDown) {
  dl::Latch latch;
  dl::Status st(0);
  ASSERT_EQ(latch.open(2, &st), 0);
  EXPECT_EQ(latch.wait(0, &st), DL_TIMEOUT);
  EXPECT_EQ(latch.count_down(&st), 0);
  EXPECT_EQ(latch.wait(10000, &st), DL_TIMEOUT);
  EXPECT_EQ(latch.count_down(&st), 0);
  EXPECT_EQ(latch.wait(0, &st), 0);
  EXPECT_EQ(latch.wait(-1, &st), 0);
  EXPECT_EQ(latch.count_down(&st), 0);  // stays open
  EXPECT_EQ(latch.wait(0, &st), 0);
  dl::Latch open_at_once;
  ASSERT_EQ(open_at_once.open(0, &st), 0);
  EXPECT_EQ(open_at_once.wait(0, &st), 0);
}

TEST(LockFamily, SharedLockIsRefusedWhileAWriterWaits) {
  dl::SharedMutex m;
  dl::Status st(0);
  ASSERT_EQ(m.open(&st), 0);
  ASSERT_EQ(m.lock_shared(0, &st), 0);
  std::atomic<int> writer_rc{-1};
  std::thread writer([&] {
    dl::Status wst(0);
    writer_rc = m.lock(-1, &wst);
    m.unlock(&wst);
  });
  usleep(200000);
  EXPECT_EQ(m.lock_shared(0, &st), DL_TIMEOUT);
  EXPECT_EQ(m.lock_shared(50000, &st), DL_TIMEOUT);
  EXPECT_EQ(m.unlock_shared(&st), 0);
  writer.join();
  EXPECT_EQ(writer_rc, 0);
  EXPECT_EQ(m.lock_shared(0, &st), 0);
  EXPECT_EQ(m.lock(0, &st), DL_TIMEOUT);
  EXPECT_EQ(m.unlock_shared(&st), 0);
  EXPECT_EQ(m.lock(0, &st), 0);
  EXPECT_EQ(m.unlock(&st), 0);
}

TEST(LockFamily, MutexHasNoBoundedWait) {
  dl::Mutex m;
  dl::Status st(0);
  ASSERT_EQ(m.open(&st), 0);
  EXPECT_EQ(m.lock(5000, &st), DL_NOT_SUPPORTED);
  EXPECT_STREQ(st.buffer, "timeout");
  ASSERT_EQ(m.lock(-1, &st), 0);
  std::thread([&m] {
    dl::Status tst(0);
    EXPECT_EQ(m.lock(0, &tst), DL_TIMEOUT);
    EXPECT_STREQ(tst.location, "");
    EXPECT_EQ(tst.pid, 0);
  }).join();
  EXPECT_EQ(m.unlock(&st), 0);
}

TEST(LockFamily, TimedMutexGivesUpAtItsDeadline) {
  dl::TimedMutex m;
  dl::Status st(0);
  ASSERT_EQ(m.open(&st), 0);
  ASSERT_EQ(m.lock(-1, &st), 0);
  std::thread([&m] {
    dl::Status tst(0);
    auto start = Clock::now();
    EXPECT_EQ(m.lock(200000, &tst), DL_TIMEOUT);
    EXPECT_GE(seconds_since(start), 0.19);
  }).join();
  EXPECT_EQ(m.unlock(&st), 0);
  // A thread that does not own it cannot release it.
  std::thread([&m] {
    dl::Status tst(0);
    EXPECT_EQ(m.unlock(&tst), dl_error_no(EPERM));
  }).join();
}

// Every operation of a never-opened object reports it; close is harmless
// and a second open is refused.
TEST(LockFamily, ObjectsThatAreNotOpenOrAlreadyOpenAreReported) {
  dl::Status st(0);
  struct Case {
    const char* not_open;
    const char* already;
    std::function<int(dl::Status*)> use, open, close;
  };
  dl::Mutex mutex;
  dl::TimedMutex timed;
  dl::SharedMutex shared;
  dl::Barrier barrier;
  dl::Latch latch;
  dl::ThreadSemaphore sem;
  dl::Condition cond;
  dl::Mtx mtx;
  boost::unique_lock<dl::Mtx> lock(mtx, boost::defer_lock);
  std::vector<Case> cases = {
      {"mutex not open", "mutex already open", [&](dl::Status* s) { return mutex.unlock(s); },
       [&](dl::Status* s) { return mutex.open(s); }, [&](dl::Status* s) { return mutex.close(s); }},
      {"mutex not open", "mutex already open", [&](dl::Status* s) { return timed.unlock(s); },
       [&](dl::Status* s) { return timed.open(s); }, [&](dl::Status* s) { return timed.close(s); }},
      {"mutex not open", "mutex already open",
       [&](dl::Status* s) { return shared.lock_shared(0, s); },
       [&](dl::Status* s) { return shared.open(s); },
       [&](dl::Status* s) { return shared.close(s); }},
      {"barrier not open", "barrier already open", [&](dl::Status* s) { return barrier.wait(s); },
       [&](dl::Status* s) { return barrier.open(1, s); },
       [&](dl::Status* s) { return barrier.close(s); }},
      {"latch not open", "latch already open", [&](dl::Status* s) { return latch.count_down(s); },
       [&](dl::Status* s) { return latch.open(1, s); },
       [&](dl::Status* s) { return latch.close(s); }},
      {"semaphore not open", "semaphore already open", [&](dl::Status* s) { return sem.post(s); },
       [&](dl::Status* s) { return sem.open(0, s); }, [&](dl::Status* s) { return sem.close(s); }},
      {"condition not open", "condition already open",
       [&](dl::Status* s) { return cond.notify(lock, true, false, s); },
       [&](dl::Status* s) { return cond.open(s); }, [&](dl::Status* s) { return cond.close(s); }},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.close(&st), 0);
    EXPECT_EQ(c.use(&st), DL_EXCEPTION) << c.not_open;
    EXPECT_STREQ(st.buffer, c.not_open);
    EXPECT_NE(std::string(st.location).find("::"), std::string::npos) << st.location;
    EXPECT_EQ(c.open(&st), 0) << c.not_open;
    EXPECT_EQ(c.open(&st), DL_EXCEPTION);
    EXPECT_STREQ(st.buffer, c.already);
    EXPECT_EQ(c.close(&st), 0);
  }
}

TEST(LockFamily, BarrierOfZeroThreadsIsInvalid) {
  dl::Barrier b;
  dl::Status st(0);
  EXPECT_EQ(b.open(0, &st), dl_error_no(EINVAL));
  EXPECT_EQ(st.info, EINVAL);
  EXPECT_EQ(b.barrier, nullptr);
  ASSERT_EQ(b.open(2, &st), 0);
  std::atomic<int> rc{-1};
  std::thread t([&] {
    dl::Status tst(0);
    rc = b.wait(&tst);
  });
  EXPECT_EQ(b.wait(&st), 0);
  t.join();
  EXPECT_EQ(rc, 0);
}

TEST(LockFamily, ConditionKeepsANotifyForTheNextWaitOnly) {
  dl::Condition cond;
  dl::Mtx mtx;
  dl::Status st(0);
  ASSERT_EQ(cond.open(&st), 0);
  boost::unique_lock<dl::Mtx> lock(mtx, boost::defer_lock);
  ASSERT_EQ(cond.notify(lock, true, false, &st), 0);
  EXPECT_FALSE(lock.owns_lock());
  lock.lock();
  EXPECT_EQ(cond.wait(lock, -1, &st), 0);  // returns at once
  EXPECT_EQ(cond.wait(lock, 50000, &st), DL_TIMEOUT);
  EXPECT_TRUE(lock.owns_lock());
  // A notify from another thread ends a wait without limit.
  std::thread notifier([&] {
    usleep(50000);
    dl::Status nst(0);
    boost::unique_lock<dl::Mtx> other(mtx, boost::defer_lock);
    EXPECT_EQ(cond.notify(other, true, false, &nst), 0);
  });
  EXPECT_EQ(cond.wait(lock, -1, &st), 0);
  notifier.join();
  // Notifying through a lock that already holds its mutex is refused.
  EXPECT_EQ(cond.notify(lock, true, false, &st), dl_error_no(EDEADLK));
  lock.unlock();
  EXPECT_EQ(cond.wait(lock, 0, &st), dl_error_no(EPERM));
}

TEST(LockFamily, TimedNotifyGivesUpWhenTheMutexStaysTaken) {
  dl::Condition cond;
  dl::TimedMtx mtx;
  dl::Status st(0);
  ASSERT_EQ(cond.open(&st), 0);
  mtx.lock();
  std::thread([&] {
    dl::Status tst(0);
    boost::unique_lock<dl::TimedMtx> lock(mtx, boost::defer_lock);
    auto start = Clock::now();
    EXPECT_EQ(cond.timed_notify(lock, 100000, false, &tst), DL_TIMEOUT);
    EXPECT_GE(seconds_since(start), 0.09);
  }).join();
  mtx.unlock();
  boost::unique_lock<dl::TimedMtx> lock(mtx, boost::defer_lock);
  EXPECT_EQ(cond.timed_notify(lock, -1, false, &st), 0);
  lock.lock();
  EXPECT_EQ(cond.wait(lock, 0, &st), 0);
}

}  // namespace
