// Threads and process-local locks: the silent module locks (dl::Mtx,
// dl::TimedMtx, dl::SharedMtx), the status-returning lock family and thread
// handles. Any thread may use them; none may live in shared memory. Handles
// are guarded by Dl_thread_mtx and belong to one thread at a time; a lock
// object must not be opened, closed or destroyed while another thread uses it.
#ifndef VORQUAL_DLTHREAD_H
#define VORQUAL_DLTHREAD_H

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>
#include <time.h>

#include <boost/chrono.hpp>
#include <boost/thread/barrier.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/latch.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "dlboost.h"
#include "dlcommon.h"
#include "dlstack.h"
#include "dltime.h"

namespace dl {

// The one mutex under dl::Mtx, dl::TimedMtx, dl::Mutex and dl::TimedMutex:
// recursive and robust, private to the process. A dead owner's hold passes
// to the next locker. Failures are thrown as boost::thread_exception.
class robust_pthread_mutex {
 public:
  robust_pthread_mutex();
  ~robust_pthread_mutex();
  robust_pthread_mutex(const robust_pthread_mutex&) = delete;
  robust_pthread_mutex& operator=(const robust_pthread_mutex&) = delete;

  void lock();
  bool try_lock();
  // Deadline on the real-time clock; false when it passed.
  bool timed_lock(const timespec* abs_timeout);
  void unlock();

  template <class Clock, class Duration>
  bool try_lock_until(const boost::chrono::time_point<Clock, Duration>& t) {
    auto left = boost::chrono::duration_cast<boost::chrono::microseconds>(t - Clock::now());
    return try_lock_for(left);
  }
  template <class Rep, class Period>
  bool try_lock_for(const boost::chrono::duration<Rep, Period>& d) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    add_usec(&ts, boost::chrono::duration_cast<boost::chrono::microseconds>(d).count());
    return timed_lock(&ts);
  }

  pthread_mutex_t mutex;
  pthread_mutexattr_t attr;

 private:
  static void add_usec(timespec* ts, long long usec);
};

// The module mutex: a lock that cannot be taken for any reason but a dead
// owner is a broken invariant, traced before the process aborts.
class Mtx {
 public:
  Mtx() {}
  void lock();
  bool try_lock();
  void unlock();

  robust_pthread_mutex mtx;
};

// As dl::Mtx, with a deadline lock for dl::Condition::timed_notify.
class TimedMtx {
 public:
  TimedMtx() {}
  void lock();
  bool try_lock();
  bool timed_lock(const timespec* abs_timeout);
  void unlock();
  template <class Clock, class Duration>
  bool try_lock_until(const boost::chrono::time_point<Clock, Duration>& t) {
    try {
      return mtx.try_lock_until(t);
    } catch (...) {
      return false;
    }
  }

  robust_pthread_mutex mtx;
};

// Readers/writer module lock; a waiting writer holds back new readers.
class SharedMtx {
 public:
  SharedMtx() {}
  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

  boost::shared_mutex mtx;
};

// Holds a dl::Mtx for a scope.
class MtxGuard {
 public:
  explicit MtxGuard(Mtx& m) : m_(m) { m_.lock(); }
  ~MtxGuard() { m_.unlock(); }
  MtxGuard(const MtxGuard&) = delete;
  MtxGuard& operator=(const MtxGuard&) = delete;

 private:
  Mtx& m_;
};

// Status-returning locks. Each operation clears the status, returns 0 or
// the message number it stored; timeouts are microseconds: -1 waits without
// limit, 0 tries once, a timeout is DL_TIMEOUT with only the error set.

class Mutex {
 public:
  Mutex() {}
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  int open(dl_status_t* status);
  // Only -1 and 0: this mutex has no bounded wait.
  int lock(int_64 timeout, dl_status_t* status);
  int lock(dl_status_t* status) { return lock(-1, status); }
  int try_lock(dl_status_t* status) { return lock(0, status); }
  int unlock(dl_status_t* status);
  int close(dl_status_t* status);

  robust_pthread_mutex* mtx = nullptr;
};

class TimedMutex {
 public:
  TimedMutex() {}
  ~TimedMutex();
  TimedMutex(const TimedMutex&) = delete;
  TimedMutex& operator=(const TimedMutex&) = delete;
  int open(dl_status_t* status);
  int lock(int_64 timeout, dl_status_t* status);
  int lock(dl_status_t* status) { return lock(-1, status); }
  int try_lock(dl_status_t* status) { return lock(0, status); }
  int timed_lock(int_64 timeout, dl_status_t* status) { return lock(timeout, status); }
  int unlock(dl_status_t* status);
  int close(dl_status_t* status);

  robust_pthread_mutex* mtx = nullptr;
};

class SharedMutex {
 public:
  SharedMutex() {}
  ~SharedMutex();
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;
  int open(dl_status_t* status);
  int lock(int_64 timeout, dl_status_t* status);
  int lock(dl_status_t* status) { return lock(-1, status); }
  int try_lock(dl_status_t* status) { return lock(0, status); }
  int timed_lock(int_64 timeout, dl_status_t* status) { return lock(timeout, status); }
  int unlock(dl_status_t* status);
  int lock_shared(int_64 timeout, dl_status_t* status);
  int lock_shared(dl_status_t* status) { return lock_shared(-1, status); }
  int try_lock_shared(dl_status_t* status) { return lock_shared(0, status); }
  int timed_lock_shared(int_64 timeout, dl_status_t* status) {
    return lock_shared(timeout, status);
  }
  int unlock_shared(dl_status_t* status);
  int close(dl_status_t* status);

  boost::shared_mutex* mtx = nullptr;
};

class Barrier {
 public:
  Barrier() {}
  ~Barrier();
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;
  int open(unsigned int count, dl_status_t* status);
  int wait(dl_status_t* status);
  int close(dl_status_t* status);

  boost::barrier* barrier = nullptr;
};

class Latch {
 public:
  Latch() {}
  ~Latch();
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;
  int open(unsigned int count, dl_status_t* status);
  int wait(int_64 timeout, dl_status_t* status);
  int wait(dl_status_t* status) { return wait(-1, status); }
  int try_wait(dl_status_t* status) { return wait(0, status); }
  int timed_wait(int_64 timeout, dl_status_t* status) { return wait(timeout, status); }
  int count_down(dl_status_t* status);
  int close(dl_status_t* status);

  boost::latch* latch = nullptr;
};

// Counting semaphore private to the process. Its waits are system calls:
// an interrupt recorded for the waiting thread ends them (DL_USER_INTERRUPT
// for SIGINT, DL_TIMEOUT for any other signal).
class ThreadSemaphore {
 public:
  ThreadSemaphore() {}
  ~ThreadSemaphore();
  ThreadSemaphore(const ThreadSemaphore&) = delete;
  ThreadSemaphore& operator=(const ThreadSemaphore&) = delete;
  int open(unsigned int initial_count, dl_status_t* status);
  int wait(int_64 timeout, dl_status_t* status);
  int wait(dl_status_t* status) { return wait(-1, status); }
  int try_wait(dl_status_t* status) { return wait(0, status); }
  int timed_wait(int_64 timeout, dl_status_t* status) { return wait(timeout, status); }
  int post(dl_status_t* status);
  int close(dl_status_t* status);

  sem_t* sem = nullptr;
};

// A point `nsec` nanoseconds from now on the monotonic clock (the clock of
// boost::chrono::steady_clock), read without Boost.Chrono's library.
boost::chrono::steady_clock::time_point dl_thread_steady_deadline(long long nsec);

// Fills the not-open / already-open failure (DL_EXCEPTION) of a lock object.
int dl_thread_object_fail(dl_status_t* status, const char* text, const char* file,
                          const char* routine, int line);

// A condition with one bit of memory: a notify without a waiter is kept
// for the next wait, and each notify is consumed by one wait. Used with
// boost::unique_lock<dl::Mtx> or boost::unique_lock<dl::TimedMtx>.
class Condition {
 public:
  Condition() {}
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  int open(dl_status_t* status);
  int close(dl_status_t* status);

  // The caller holds `lock`. -1 waits until notified; any other timeout
  // bounds each single wait (0: one nanosecond).
  template <class Lock>
  int wait(Lock& lock, int_64 timeout, dl_status_t* status);
  // The caller passes `lock` unlocked: it is taken (wait) or tried (!wait),
  // the predicate set, the lock released and one or all waiters woken.
  template <class Lock>
  int notify(Lock& lock, bool wait, bool all, dl_status_t* status);
  // As notify, the mutex taken with a deadline of now plus timeout on the
  // real-time clock (-1 and 0 make one attempt).
  template <class Lock>
  int timed_notify(Lock& lock, int_64 timeout, bool all, dl_status_t* status);

  template <class Lock>
  int wait(Lock& lock, dl_status_t* status) {
    return wait(lock, -1, status);
  }
  template <class Lock>
  int timed_wait(Lock& lock, int_64 timeout, dl_status_t* status) {
    return wait(lock, timeout, status);
  }
  template <class Lock>
  int notify(Lock& lock, dl_status_t* status) {
    return notify(lock, true, false, status);
  }
  template <class Lock>
  int timed_notify(Lock& lock, int_64 timeout, dl_status_t* status) {
    return timed_notify(lock, timeout, false, status);
  }

  boost::condition_variable_any* cond = nullptr;
  bool predicate = false;
};

}  // namespace dl

// Thread handles.
typedef int (*dl_thread_routine_t)(void* arg);

enum {
  DL_THREAD_NAME_MAX = 64,  // longest thread name kept
};

typedef struct dl_thread {
  pid_t tid;            // kernel id; 0 until the new thread stores it
  pthread_t pthread;    // 0 until created
  pthread_attr_t attr;  // joinable, the process's stack size
  dl_thread_routine_t thread_routine;
  char name[DL_THREAD_NAME_MAX + 1];
  void* arg;          // the caller's
  int mem_handle;     // where this record (and the alternate signal stack) live
  int exit_status;    // -1 until the thread records its result; 15 after a cancel
  bool attr_made;     // attr initialised, destroyed with the record
  bool joined;        // the system thread was joined: never join or cancel again
} dl_thread_t;

int dl_thread_init(dl_status_t* status);
int dl_thread_create(dl_thread_routine_t thread_routine, const char* name,
                     const char* options_string, dl_status_t* status, void* arg);
int dl_thread_join(int handle, int_64 timeout, dl_status_t* status);
int dl_thread_exit(int handle, int_64 timeout, const char* options_string, dl_status_t* status);
int dl_thread_tid(int handle, int* tid, dl_status_t* status);
int dl_thread_stack(int handle, int options, int num_functions, dl_stack_function_t* functions,
                    dl_status_t* status);
int dl_thread_debug_config(const char* option_string, dl_status_t* status);
int dl_thread_debug_settings(char* settings, dl_status_t* status);
bool dl_thread_debug_on(void);
void dl_thread_atfork_child(void);

// The operating-system id of the calling thread, cached per thread.
extern "C" int dl_thread_gettid(void);


namespace dl {

template <class Lock>
int Condition::wait(Lock& lock, int_64 timeout, dl_status_t* status) {
  status->clear();
  if (!cond) return dl_thread_object_fail(status, "condition not open", "dlthread", "Condition::wait", __LINE__);
  try {
    if (!lock.owns_lock())
      throw boost::lock_error(static_cast<int>(boost::system::errc::operation_not_permitted),
                              "the lock does not own its mutex");
    while (!predicate) {
      if (timeout == -1) {
        cond->wait(lock);
        continue;
      }
      auto until = dl_thread_steady_deadline(timeout > 0 ? timeout * 1000 : 1);
      if (cond->wait_until(lock, until) == boost::cv_status::timeout && !predicate) {
        status->error = DL_TIMEOUT;
        return status->error;
      }
    }
    predicate = false;
    return 0;
  } catch (const boost::system::system_error& e) {
    return dl_boost_catch(e, dl_thread_debug_on(), status, "Condition::wait", "dlthread", __LINE__);
  } catch (...) {
    return dl_boost_catch(static_cast<const void*>(nullptr), dl_thread_debug_on(), status,
                          "Condition::wait", "dlthread", __LINE__);
  }
}

template <class Lock>
int Condition::notify(Lock& lock, bool wait, bool all, dl_status_t* status) {
  status->clear();
  if (!cond) return dl_thread_object_fail(status, "condition not open", "dlthread", "Condition::notify", __LINE__);
  try {
    if (wait) {
      lock.lock();
    } else if (!lock.try_lock()) {
      status->error = DL_TIMEOUT;
      return status->error;
    }
    predicate = true;
    lock.unlock();
    if (all)
      cond->notify_all();
    else
      cond->notify_one();
    return 0;
  } catch (const boost::system::system_error& e) {
    return dl_boost_catch(e, dl_thread_debug_on(), status, "Condition::notify", "dlthread", __LINE__);
  } catch (...) {
    return dl_boost_catch(static_cast<const void*>(nullptr), dl_thread_debug_on(), status,
                          "Condition::notify", "dlthread", __LINE__);
  }
}

template <class Lock>
int Condition::timed_notify(Lock& lock, int_64 timeout, bool all, dl_status_t* status) {
  status->clear();
  if (!cond)
    return dl_thread_object_fail(status, "condition not open", "dlthread", "Condition::timed_notify",
                                 __LINE__);
  try {
    if (!lock.mutex())
      throw boost::lock_error(static_cast<int>(boost::system::errc::operation_not_permitted),
                              "the lock has no mutex");
    if (lock.owns_lock())
      throw boost::lock_error(static_cast<int>(boost::system::errc::resource_deadlock_would_occur),
                              "the lock already owns its mutex");
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    dl_timespec_add_usec(&deadline, timeout);
    if (!lock.mutex()->timed_lock(&deadline)) {
      status->error = DL_TIMEOUT;
      return status->error;
    }
    lock = Lock(*lock.mutex(), boost::adopt_lock);
    predicate = true;
    lock.unlock();
    if (all)
      cond->notify_all();
    else
      cond->notify_one();
    return 0;
  } catch (const boost::system::system_error& e) {
    return dl_boost_catch(e, dl_thread_debug_on(), status, "Condition::timed_notify", "dlthread",
                          __LINE__);
  } catch (...) {
    return dl_boost_catch(static_cast<const void*>(nullptr), dl_thread_debug_on(), status,
                          "Condition::timed_notify", "dlthread", __LINE__);
  }
}

}  // namespace dl

#endif
