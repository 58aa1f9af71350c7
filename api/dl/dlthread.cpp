// Module locks, the status-returning lock family and thread handles.

#include "dlthread.h"

#include <strings.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <boost/thread/thread.hpp>

#include "dlerror.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutil.h"

// ---------------------------------------------------------------------------
// The robust recursive mutex and the silent module locks.

namespace {

[[noreturn]] void throw_thread_error(int code, const char* what) {
  throw boost::thread_exception(code, what);
}

// A module lock that cannot be taken leaves its caller unprotected: trace
// the error and stop. The trace service itself locks a dl::Mtx, so a
// failure inside that trace is not traced again.
[[noreturn]] void lock_failed(const char* routine, const char* what) {
  static thread_local bool failing = false;
  if (!failing) {
    failing = true;
    dl_trace_msg("   %s: module lock failed: %s", routine, what);
  }
  std::fprintf(stderr, "*E* %s: module lock failed: %s\n", routine, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

namespace dl {

robust_pthread_mutex::robust_pthread_mutex() {
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) throw_thread_error(rc, "pthread_mutexattr_init");
  if ((rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE)) != 0 ||
      (rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST)) != 0 ||
      (rc = pthread_mutex_init(&mutex, &attr)) != 0) {
    pthread_mutexattr_destroy(&attr);
    throw_thread_error(rc, "robust_pthread_mutex");
  }
}

// The mutex itself is not destroyed: module locks are static objects that
// exit clean-ups, unload hooks and the signal thread still take after the
// static destructors ran, and a destroyed mutex would fail them (EINVAL).
// A process-private pthread mutex holds no resource beyond its memory.
robust_pthread_mutex::~robust_pthread_mutex() { pthread_mutexattr_destroy(&attr); }

// The hold of a thread that died owning the mutex passes to the caller.
void robust_pthread_mutex::lock() {
  int rc = pthread_mutex_lock(&mutex);
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&mutex);
  if (rc != 0) throw_thread_error(rc, "robust_pthread_mutex::lock");
}

bool robust_pthread_mutex::try_lock() {
  int rc = pthread_mutex_trylock(&mutex);
  if (rc == EBUSY) return false;
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&mutex);
  if (rc != 0) throw_thread_error(rc, "robust_pthread_mutex::try_lock");
  return true;
}

bool robust_pthread_mutex::timed_lock(const timespec* abs_timeout) {
  int rc = pthread_mutex_timedlock(&mutex, abs_timeout);
  if (rc == ETIMEDOUT) return false;
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&mutex);
  if (rc != 0) throw_thread_error(rc, "robust_pthread_mutex::timed_lock");
  return true;
}

void robust_pthread_mutex::unlock() {
  int rc = pthread_mutex_unlock(&mutex);
  if (rc != 0) throw_thread_error(rc, "robust_pthread_mutex::unlock");
}

void robust_pthread_mutex::add_usec(timespec* ts, long long usec) {
  dl_timespec_add_usec(ts, usec);
}

void Mtx::lock() {
  try {
    mtx.lock();
  } catch (const std::exception& e) {
    lock_failed("Mtx::lock", e.what());
  }
}

bool Mtx::try_lock() {
  try {
    return mtx.try_lock();
  } catch (...) {
    return false;
  }
}

void Mtx::unlock() {
  try {
    mtx.unlock();
  } catch (...) {
  }
}

void TimedMtx::lock() {
  try {
    mtx.lock();
  } catch (const std::exception& e) {
    lock_failed("TimedMtx::lock", e.what());
  }
}

bool TimedMtx::try_lock() {
  try {
    return mtx.try_lock();
  } catch (...) {
    return false;
  }
}

bool TimedMtx::timed_lock(const timespec* abs_timeout) {
  try {
    return mtx.timed_lock(abs_timeout);
  } catch (...) {
    return false;
  }
}

void TimedMtx::unlock() {
  try {
    mtx.unlock();
  } catch (...) {
  }
}

void SharedMtx::lock() {
  try {
    boost::this_thread::disable_interruption no_interruption;
    mtx.lock();
  } catch (const std::exception& e) {
    lock_failed("SharedMtx::lock", e.what());
  }
}

bool SharedMtx::try_lock() {
  try {
    return mtx.try_lock();
  } catch (...) {
    return false;
  }
}

void SharedMtx::unlock() {
  try {
    mtx.unlock();
  } catch (...) {
  }
}

void SharedMtx::lock_shared() {
  try {
    boost::this_thread::disable_interruption no_interruption;
    mtx.lock_shared();
  } catch (const std::exception& e) {
    lock_failed("SharedMtx::lock_shared", e.what());
  }
}

bool SharedMtx::try_lock_shared() {
  try {
    return mtx.try_lock_shared();
  } catch (...) {
    return false;
  }
}

void SharedMtx::unlock_shared() {
  try {
    mtx.unlock_shared();
  } catch (...) {
  }
}

}  // namespace dl

// ---------------------------------------------------------------------------
// The status-returning lock family.

boost::chrono::steady_clock::time_point dl::dl_thread_steady_deadline(long long nsec) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  long long now = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  long long until = nsec > LLONG_MAX - now ? LLONG_MAX : now + nsec;
  return boost::chrono::steady_clock::time_point(boost::chrono::nanoseconds(until));
}

int dl::dl_thread_object_fail(dl_status_t* status, const char* text, const char* file,
                              const char* routine, int line) {
  dl_status_fail(status, DL_EXCEPTION, file, routine, line);
  dl_status_text(status->buffer, text);
  return status->error;
}

namespace {

#define OBJ_FAIL(st, text, routine) dl::dl_thread_object_fail((st), (text), __FILE__, (routine), __LINE__)
#define LOCK_CATCH(st, routine)                                                              \
  catch (const boost::system::system_error& e_) {                                            \
    return dl_boost_catch(e_, dl_thread_debug_on(), (st), (routine), __FILE__, __LINE__);    \
  }                                                                                          \
  catch (const boost::thread_interrupted& e_) {                                              \
    return dl_boost_catch(e_, dl_thread_debug_on(), (st), (routine), __FILE__, __LINE__);    \
  }                                                                                          \
  catch (const std::bad_alloc& e_) {                                                         \
    return dl_boost_catch(e_, dl_thread_debug_on(), (st), (routine), __FILE__, __LINE__);    \
  }                                                                                          \
  catch (const std::exception& e_) {                                                         \
    return dl_boost_catch(e_, dl_thread_debug_on(), (st), (routine), __FILE__, __LINE__);    \
  }                                                                                          \
  catch (...) {                                                                              \
    return dl_boost_catch(static_cast<const void*>(nullptr), dl_thread_debug_on(), (st),     \
                          (routine), __FILE__, __LINE__);                                    \
  }

// The interrupt rule: SIGINT (2) is a user interrupt, any other recorded
// signal a time-out; located "file:line".
int interrupted(dl_status_t* st, int kind, int line) {
  st->error = kind == 2 ? DL_USER_INTERRUPT : DL_TIMEOUT;
  st->warn = 0;
  st->info = kind == 2 ? EINTR : ETIMEDOUT;
  st->buffer[0] = '\0';
  dl_status_stamp(st, __FILE__, nullptr, line);
  dl_error_msg_r(st->info, st->native_error, sizeof st->native_error);
  return st->error;
}

int timed_out(dl_status_t* st) {
  st->error = DL_TIMEOUT;
  return st->error;
}

// An allocation failure of an open: the member's name goes to context.
int open_nomem(dl_status_t* st, const char* member, size_t bytes, const char* routine, int line) {
  dl_status_fail(st, DL_NO_MEMORY, __FILE__, routine, line);
  st->info = ENOMEM;
  dl_status_text(st->context, member);
  st->data64[0] = static_cast<int64_t>(bytes);
  st->data64[1] = static_cast<int64_t>(dl_heapsize());
  dl_error_msg_r(ENOMEM, st->native_error, sizeof st->native_error);
  return st->error;
}

// Opens a primitive of type T built by make(); the shared steps of every
// open of the family.
template <class T, class Make>
int open_object(T*& member, const char* member_name, const char* already, const char* routine,
                int line, dl_status_t* st, Make make) {
  st->clear();
  if (dl_thread_init(st) != 0) return st->error;
  if (member) return dl::dl_thread_object_fail(st, already, __FILE__, routine, line);
  try {
    member = make();
    if (!member) return open_nomem(st, member_name, sizeof(T), routine, line);
    return 0;
  }
  LOCK_CATCH(st, routine)
}

template <class T>
int close_object(T*& member, dl_status_t* st) {
  st->clear();
  delete member;
  member = nullptr;
  return 0;
}

// A deadline on the real-time clock, `usec` from now.
timespec realtime_deadline(int_64 usec) {
  timespec ts;
  dl_timespec_now(&ts);
  dl_timespec_add_usec(&ts, usec);
  return ts;
}

// One hold of a readers/writer mutex, exclusive or shared. A wait without
// limit is not ended by a thread interruption.
int take_shared_mutex(boost::shared_mutex* m, bool shared, int_64 timeout, dl_status_t* st) {
  if (timeout == -1) {
    boost::this_thread::disable_interruption no_interruption;
    if (shared)
      m->lock_shared();
    else
      m->lock();
    return 0;
  }
  bool held;
  if (timeout == 0) {
    held = shared ? m->try_lock_shared() : m->try_lock();
  } else {
    boost::posix_time::microseconds wait(timeout);
    held = shared ? m->timed_lock_shared(wait) : m->timed_lock(wait);
  }
  return held ? 0 : timed_out(st);
}

}  // namespace

namespace dl {

// Mutex

Mutex::~Mutex() { delete mtx; }

int Mutex::open(dl_status_t* st) {
  return open_object(mtx, "mtx", "mutex already open", "Mutex::open", __LINE__, st,
                     [] { return new (std::nothrow) robust_pthread_mutex; });
}

int Mutex::lock(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "Mutex::lock");
  if (timeout != -1 && timeout != 0) {
    dl_status_fail(st, DL_NOT_SUPPORTED, __FILE__, "Mutex::lock", __LINE__);
    dl_status_text(st->buffer, "timeout");
    dl_status_text(st->native_error, "timeout");
    return st->error;
  }
  try {
    if (timeout == -1) {
      mtx->lock();
      return 0;
    }
    return mtx->try_lock() ? 0 : timed_out(st);
  }
  LOCK_CATCH(st, "Mutex::lock")
}

int Mutex::unlock(dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "Mutex::unlock");
  try {
    mtx->unlock();
    return 0;
  }
  LOCK_CATCH(st, "Mutex::unlock")
}

int Mutex::close(dl_status_t* st) { return close_object(mtx, st); }

// TimedMutex

TimedMutex::~TimedMutex() { delete mtx; }

int TimedMutex::open(dl_status_t* st) {
  return open_object(mtx, "mtx", "mutex already open", "TimedMutex::open", __LINE__, st,
                     [] { return new (std::nothrow) robust_pthread_mutex; });
}

int TimedMutex::lock(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "TimedMutex::lock");
  try {
    if (timeout == -1) {
      mtx->lock();
      return 0;
    }
    if (timeout == 0) return mtx->try_lock() ? 0 : timed_out(st);
    timespec deadline = realtime_deadline(timeout);
    return mtx->timed_lock(&deadline) ? 0 : timed_out(st);
  }
  LOCK_CATCH(st, "TimedMutex::lock")
}

int TimedMutex::unlock(dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "TimedMutex::unlock");
  try {
    mtx->unlock();
    return 0;
  }
  LOCK_CATCH(st, "TimedMutex::unlock")
}

int TimedMutex::close(dl_status_t* st) { return close_object(mtx, st); }

// SharedMutex

SharedMutex::~SharedMutex() { delete mtx; }

int SharedMutex::open(dl_status_t* st) {
  return open_object(mtx, "mtx", "mutex already open", "SharedMutex::open", __LINE__, st,
                     [] { return new (std::nothrow) boost::shared_mutex; });
}

int SharedMutex::lock(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "SharedMutex::lock");
  try {
    return take_shared_mutex(mtx, false, timeout, st);
  }
  LOCK_CATCH(st, "SharedMutex::lock")
}

int SharedMutex::unlock(dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "SharedMutex::unlock");
  try {
    mtx->unlock();
    return 0;
  }
  LOCK_CATCH(st, "SharedMutex::unlock")
}

int SharedMutex::lock_shared(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "SharedMutex::lock_shared");
  try {
    return take_shared_mutex(mtx, true, timeout, st);
  }
  LOCK_CATCH(st, "SharedMutex::lock_shared")
}

int SharedMutex::unlock_shared(dl_status_t* st) {
  st->clear();
  if (!mtx) return OBJ_FAIL(st, "mutex not open", "SharedMutex::unlock_shared");
  try {
    mtx->unlock_shared();
    return 0;
  }
  LOCK_CATCH(st, "SharedMutex::unlock_shared")
}

int SharedMutex::close(dl_status_t* st) { return close_object(mtx, st); }

// Condition

Condition::~Condition() { delete cond; }

int Condition::open(dl_status_t* st) {
  int rc = open_object(cond, "cond", "condition already open", "Condition::open", __LINE__, st,
                       [] { return new (std::nothrow) boost::condition_variable_any; });
  if (rc == 0) predicate = false;
  return rc;
}

int Condition::close(dl_status_t* st) {
  predicate = false;
  return close_object(cond, st);
}

// Barrier

Barrier::~Barrier() { delete barrier; }

int Barrier::open(unsigned int count, dl_status_t* st) {
  return open_object(barrier, "barrier", "barrier already open", "Barrier::open", __LINE__, st,
                     [count] { return new (std::nothrow) boost::barrier(count); });
}

int Barrier::wait(dl_status_t* st) {
  st->clear();
  if (!barrier) return OBJ_FAIL(st, "barrier not open", "Barrier::wait");
  try {
    barrier->wait();
    return 0;
  }
  LOCK_CATCH(st, "Barrier::wait")
}

int Barrier::close(dl_status_t* st) { return close_object(barrier, st); }

// Latch

Latch::~Latch() { delete latch; }

int Latch::open(unsigned int count, dl_status_t* st) {
  return open_object(latch, "latch", "latch already open", "Latch::open", __LINE__, st,
                     [count] { return new (std::nothrow) boost::latch(count); });
}

int Latch::wait(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!latch) return OBJ_FAIL(st, "latch not open", "Latch::wait");
  try {
    if (timeout == -1) {
      latch->wait();
      return 0;
    }
    if (timeout <= 0) return latch->try_wait() ? 0 : timed_out(st);
    return latch->wait_until(dl_thread_steady_deadline(timeout * 1000)) ==
                   boost::cv_status::no_timeout
               ? 0
               : timed_out(st);
  }
  LOCK_CATCH(st, "Latch::wait")
}

// A latch that is already open stays open; counting it below zero is not
// attempted (the latch does not allow it).
int Latch::count_down(dl_status_t* st) {
  st->clear();
  if (!latch) return OBJ_FAIL(st, "latch not open", "Latch::count_down");
  try {
    if (!latch->try_wait()) latch->count_down();
    return 0;
  }
  LOCK_CATCH(st, "Latch::count_down")
}

int Latch::close(dl_status_t* st) { return close_object(latch, st); }

// ThreadSemaphore

ThreadSemaphore::~ThreadSemaphore() {
  if (!sem) return;
  sem_destroy(sem);
  delete sem;
}

int ThreadSemaphore::open(unsigned int initial_count, dl_status_t* st) {
  st->clear();
  if (dl_thread_init(st) != 0) return st->error;
  if (sem) return OBJ_FAIL(st, "semaphore already open", "ThreadSemaphore::open");
  sem_t* s = new (std::nothrow) sem_t;
  if (!s) return open_nomem(st, "sem", sizeof(sem_t), "ThreadSemaphore::open", __LINE__);
  if (sem_init(s, 0, initial_count) != 0) {
    int err = errno;
    delete s;
    return DL_SYSERR(st, err);
  }
  sem = s;
  return 0;
}

int ThreadSemaphore::wait(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!sem) return OBJ_FAIL(st, "semaphore not open", "ThreadSemaphore::wait");
  timespec deadline{};
  if (timeout > 0) deadline = realtime_deadline(timeout);
  for (;;) {
    int rc;
    if (timeout == -1)
      rc = sem_wait(sem);
    else if (timeout > 0)
      rc = sem_timedwait(sem, &deadline);
    else
      rc = sem_trywait(sem);
    if (rc == 0) return 0;
    int err = errno;
    if (err == ETIMEDOUT || err == EAGAIN) return timed_out(st);
    if (err == EINTR) {
      // An interrupt recorded for this thread ends the wait; a signal
      // without one only repeats it.
      int kind = dl_sys_poll_interrupt(1);
      if (kind == 0) continue;
      return interrupted(st, kind, __LINE__);
    }
    return DL_SYSERR(st, err);
  }
}

int ThreadSemaphore::post(dl_status_t* st) {
  st->clear();
  if (!sem) return OBJ_FAIL(st, "semaphore not open", "ThreadSemaphore::post");
  if (sem_post(sem) != 0) return DL_SYSERR(st, errno);
  return 0;
}

int ThreadSemaphore::close(dl_status_t* st) {
  st->clear();
  if (!sem) return 0;
  int rc = sem_destroy(sem);
  int err = errno;
  delete sem;
  sem = nullptr;
  if (rc != 0) return DL_SYSERR(st, err);
  return 0;
}

}  // namespace dl

// ---------------------------------------------------------------------------
// Thread handles.

namespace {

constexpr int kThreadVersion = 10000;
constexpr int kGrowBy = 8;                   // handle slots added at a time
constexpr size_t kUnlimitedStack = 10485760;  // 10 MiB when RLIMIT_STACK is unlimited
constexpr size_t kOptionsMax = 256;

dl::GlobalObject<dl::SharedMtx> _Dl_thread_mtx_obj("Dl_thread_mtx", __FILE__, __LINE__);
dl::SharedMtx& Dl_thread_mtx = _Dl_thread_mtx_obj.obj;

dl_thread_t** Dl_threads = nullptr;  // indexed by handle; slot 0 the initialising thread
int Dl_avail_threads = 0;
int Dl_used_threads = 0;
std::atomic<int> Dl_thread_initialized{0};
std::atomic<bool> Dl_thread_debug{false};
std::atomic<bool> Dl_thread_debug_initialized{false};
thread_local int Dl_thread_local_tid = 0;

bool tracing() { return Dl_thread_debug.load(std::memory_order_relaxed); }

int thread_nomem(dl_status_t* st, const char* storage, size_t bytes, const char* routine,
                 int line) {
  dl_status_fail(st, DL_NO_MEMORY, __FILE__, routine, line);
  st->info = ENOMEM;
  dl_status_text(st->context, storage);
  st->data64[0] = static_cast<int64_t>(bytes);
  st->data64[1] = static_cast<int64_t>(dl_heapsize());
  dl_error_msg_r(ENOMEM, st->native_error, sizeof st->native_error);
  return st->error;
}

// A system error code of a pthread call (they return it rather than set
// errno), located in `routine`.
int thread_syserr(dl_status_t* st, int code, const char* routine, int line) {
  return dl_status_syserr(st, code, __FILE__, routine, line);
}

int module_failed(dl_status_t* st) {
  dl_status_fail(st, DL_MODULE_FAILED, __FILE__, "dl_thread_init", __LINE__);
  dl_status_text(st->msgs[0], "dlthread");
  dl_status_text(st->buffer, "dlthread");
  return st->error;
}

void dl_thread_debug_init() {
  if (Dl_thread_debug_initialized.exchange(true)) return;
  const char* value = dl_getenv("DL_THREAD_DEBUG");
  if (!value || !*value) return;
  char copy[kOptionsMax + 1];
  dl_status_text(copy, value);
  dl::Status st(0);
  dl_thread_debug_config(copy, &st);
  dl_trace_msg("%s:  initializing options [%s]", "DL_THREAD_DEBUG", copy);
}

void dl_thread_cleanup(int parm);

// Initialisation under the exclusive module lock.
int init_locked(dl_status_t* st) {
  size_t bytes = kGrowBy * sizeof(dl_thread_t*);
  auto** table = static_cast<dl_thread_t**>(
      dl_mem_icalloc(DL_MEM_OVHD_HANDLE, kGrowBy, sizeof(dl_thread_t*), 0, __FILE__, __LINE__));
  if (!table) return thread_nomem(st, "Dl_threads", bytes, "dl_thread_init", __LINE__);
  auto* t = static_cast<dl_thread_t*>(
      dl_mem_icalloc(DL_MEM_OVHD_HANDLE, 1, sizeof(dl_thread_t), 16, __FILE__, __LINE__));
  if (!t) {
    dl_mem_ifree(DL_MEM_OVHD_HANDLE, table, __FILE__, __LINE__);
    return thread_nomem(st, "t", sizeof(dl_thread_t), "dl_thread_init", __LINE__);
  }
  t->tid = dl_thread_gettid();
  t->pthread = pthread_self();
  t->exit_status = -1;
  t->mem_handle = DL_MEM_OVHD_HANDLE;
  if (dl_atexit(dl_thread_cleanup, "dl_thread_cleanup", "dl", "", st) != 0) {
    dl_mem_ifree(DL_MEM_OVHD_HANDLE, t, __FILE__, __LINE__);
    dl_mem_ifree(DL_MEM_OVHD_HANDLE, table, __FILE__, __LINE__);
    return st->error;
  }
  table[0] = t;
  Dl_threads = table;
  Dl_avail_threads = kGrowBy;
  Dl_used_threads = 1;
  dl_thread_debug_init();
  if (tracing()) {
    dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "dl_thread_init", kThreadVersion, __DATE__,
                 __TIME__);
    dl_trace_msg("   %s: stack size: %zd", "dl_thread_init", static_cast<ssize_t>(dl_stack_size()));
  }
  return 0;
}

// Parses the words of `options` against `rows`; the words are marked there.
int parse_options(const char* options, dl_options_t* rows, int count, const char* routine,
                  dl_status_t* st) {
  if (!options || !*options) return 0;
  size_t len = std::strlen(options);
  if (len > kOptionsMax) {
    dl_status_fail(st, DL_ARG_LIST_TOO_LONG, __FILE__, routine, __LINE__);
    st->data[0] = static_cast<int32_t>(len);
    st->data[1] = static_cast<int32_t>(kOptionsMax);
    dl_status_text(st->msgs[0], "options_string");
    return st->error;
  }
  char buf[kOptionsMax + 1];
  std::memcpy(buf, options, len + 1);
  if (dl_process_options(buf, rows, count, st) < 0) {
    dl_status_stamp(st, __FILE__, routine, __LINE__);
    return st->error;
  }
  return 0;
}

// Looks a handle up from `start` under the shared module lock.
int get_handle(int handle, int start, dl_thread_t** t, const char* routine, dl_status_t* st) {
  *t = nullptr;
  {
    boost::shared_lock<dl::SharedMtx> g(Dl_thread_mtx);
    if (handle >= start && handle < Dl_avail_threads && Dl_threads) *t = Dl_threads[handle];
  }
  if (*t) return 0;
  dl_status_fail(st, DL_THREAD_BAD_HANDLE, __FILE__, routine, __LINE__);
  st->data[0] = handle;
  return st->error;
}

// Takes the lowest free slot from 1, growing the table when none is free.
int assign_handle(dl_thread_t* t, dl_status_t* st) {
  std::lock_guard<dl::SharedMtx> g(Dl_thread_mtx);
  for (int h = 1; h < Dl_avail_threads; ++h) {
    if (Dl_threads[h]) continue;
    Dl_threads[h] = t;
    ++Dl_used_threads;
    return h;
  }
  int grown = (Dl_used_threads > Dl_avail_threads ? Dl_used_threads : Dl_avail_threads) + kGrowBy;
  auto** table = static_cast<dl_thread_t**>(dl_mem_irecalloc(
      DL_MEM_OVHD_HANDLE, Dl_threads, grown, sizeof(dl_thread_t*), Dl_avail_threads, 0, __FILE__,
      __LINE__));
  if (!table) {
    thread_nomem(st, "Dl_threads", grown * sizeof(dl_thread_t*), "dl_thread_assign_handle",
                 __LINE__);
    return -1;
  }
  int h = Dl_avail_threads > 0 ? Dl_avail_threads : 1;
  Dl_threads = table;
  Dl_avail_threads = grown;
  Dl_threads[h] = t;
  ++Dl_used_threads;
  return h;
}

void release_handle(int handle, dl_thread_t* t) {
  std::lock_guard<dl::SharedMtx> g(Dl_thread_mtx);
  if (handle < Dl_avail_threads && Dl_threads[handle] == t) {
    Dl_threads[handle] = nullptr;
    --Dl_used_threads;
  }
  dl_mem_ifree(t->mem_handle, t, __FILE__, __LINE__);
}

int exit_status_of(const dl_thread_t* t) { return __atomic_load_n(&t->exit_status, __ATOMIC_ACQUIRE); }

// A thread's result as a status: 0 is DL_THREAD_ENDED, the interrupt and
// time-out numbers pass through, anything else is DL_THREAD_FAILED.
void dl_thread_exit_status(int e, const char* routine, int line, dl_status_t* st) {
  if (e == DL_USER_INTERRUPT || e == DL_TIMEOUT) {
    dl_status_fail(st, e, __FILE__, routine, line);
    return;
  }
  if (e == 0) {
    dl_status_fail(st, DL_THREAD_ENDED, __FILE__, routine, line);
    return;
  }
  dl_status_fail(st, DL_THREAD_FAILED, __FILE__, routine, line);
  st->info = e;
}

const char* result_text(void* r, char* buf, size_t size) {
  if (r == PTHREAD_CANCELED) return "CANCELED";
  if (!r) return "NULL";
  std::snprintf(buf, size, "%d", *static_cast<int*>(r));
  return buf;
}

// The join step shared by join and exit: 0 when the thread was joined or
// still runs (DL_TIMEOUT-class system message then), else the error.
int dl_thread_status(int handle, int_64 timeout, const char* routine, dl_status_t* st) {
  st->clear();
  char tbuf[DL_TIMEOUT_STRING_SIZE];
  if (tracing())
    dl_trace_msg("-> %s: [%d] [%s] []", "dl_thread_status", handle,
                 dl_timeout_string(timeout, tbuf));
  dl_thread_t* t;
  if (get_handle(handle, 1, &t, routine, st) != 0) return st->error;
  void* r = nullptr;
  int rc = 0;
  if (!t->joined) {
    if (timeout == -1) {
      rc = pthread_join(t->pthread, &r);
    } else if (timeout == 0) {
      rc = pthread_tryjoin_np(t->pthread, &r);
    } else {
      timespec deadline = realtime_deadline(timeout);
      rc = pthread_timedjoin_np(t->pthread, &r, &deadline);
    }
    if (rc == 0) t->joined = true;
    if (tracing()) {
      char rbuf[16];
      char ebuf[128];
      if (rc == 0)
        dl_trace_msg("   %s: pthread join on T%d, status %s, returned %d: successful",
                     "dl_thread_status", t->tid, result_text(r, rbuf, sizeof rbuf), rc);
      else
        dl_trace_msg("   %s: pthread join on T%d failed, returned %d: %s", "dl_thread_status",
                     t->tid, rc, dl_error_msg_r(rc, ebuf, sizeof ebuf));
    }
  }
  if (rc == 0) {
    int e = exit_status_of(t);
    if (e == -1 && timeout == -1 && r != PTHREAD_CANCELED) {
      dl_status_fail(st, DL_EXCEPTION, __FILE__, routine, __LINE__);
      dl_status_text(st->buffer, "thread still active");
    } else if (e != -1 && r != PTHREAD_CANCELED) {
      dl_thread_exit_status(e, routine, __LINE__, st);
    }
    rc = st->error == DL_EXCEPTION ? st->error : 0;
  } else if (rc == EBUSY || rc == ETIMEDOUT) {
    thread_syserr(st, ETIMEDOUT, routine, __LINE__);
    rc = 0;
  } else {
    rc = thread_syserr(st, rc, routine, __LINE__);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [%s] [%d %d %d %s] returned %d", rc ? '*' : ' ', "dl_thread_status",
                 handle, tbuf, st->error, st->warn, st->info, st->buffer, rc);
  return rc;
}

bool is_calling_thread(const dl_thread_t* t) {
  return t->pthread != 0 && pthread_equal(t->pthread, pthread_self());
}

// Cancels a thread that has not ended and joins it; a cancel that the
// system refuses is reported in `st`.
void cancel_thread(dl_thread_t* t, dl_status_t* st) {
  int rc = pthread_cancel(t->pthread);
  if (tracing()) {
    char ebuf[128];
    dl_trace_msg("   %s: pthread_cancel of T%d: %s", "dl_thread_exit", t->tid,
                 rc == 0 ? "successful" : dl_error_msg_r(rc, ebuf, sizeof ebuf));
  }
  if (rc != 0) thread_syserr(st, rc, "dl_thread_exit", __LINE__);
  __atomic_store_n(&t->exit_status, 15, __ATOMIC_RELEASE);
  if (pthread_join(t->pthread, nullptr) == 0) t->joined = true;
  if (!st->error) dl_status_fail(st, DL_THREAD_CANCELED, __FILE__, "dl_thread_exit", __LINE__);
  dl_signal_end_thread(t->tid);
}

// Step 3 of dl_thread_exit for a created thread: join, cancel or read its
// result. False when the thread still runs and must keep its handle.
bool finish_thread(dl_thread_t* t, int handle, int_64 timeout, bool nokill, bool nojoin,
                   dl_status_t* st) {
  dl::Status own(0);
  if (!t->joined && exit_status_of(t) == -1) {
    if (!nojoin) dl_thread_status(handle, timeout, "dl_thread_exit", &own);
    if (!t->joined && exit_status_of(t) == -1) {
      if (nokill) {
        // The thread still writes to its record: keep the handle.
        if (!own.error) thread_syserr(&own, ETIMEDOUT, "dl_thread_exit", __LINE__);
        st->copy(&own);
        return false;
      }
      cancel_thread(t, st);
      return true;
    }
  }
  if (!t->joined) {
    // The result is recorded; the thread is about to end.
    if (pthread_join(t->pthread, nullptr) == 0) t->joined = true;
    own.clear();
  }
  if (!own.error) {
    int e = exit_status_of(t);
    if (e != -1) dl_thread_exit_status(e, "dl_thread_exit", __LINE__, &own);
  }
  if (own.error && own.error != DL_THREAD_ENDED) st->copy(&own);
  return true;
}

void* dl_thread_start(void* arg) {
  auto* t = static_cast<dl_thread_t*>(arg);
  Dl_thread_local_tid = 0;
  int tid = dl_thread_gettid();
  __atomic_exchange_n(&t->tid, tid, __ATOMIC_SEQ_CST);
  if (tracing())
    dl_trace_msg("   %s: stack size: %zd", "dl_thread_start", static_cast<ssize_t>(dl_stack_size()));
  int result = dl_signal_begin_thread(t->mem_handle);
  if (result == 0) result = t->thread_routine(t->arg);
  int end = dl_signal_end_thread(tid);
  if (end != 0 && result == 0) result = end;
  __atomic_store_n(&t->exit_status, result, __ATOMIC_RELEASE);
  return &t->exit_status;
}

// Starts the system thread of a record that holds a handle.
int start_thread(dl_thread_t* t, dl_status_t* st) {
  int rc = pthread_attr_init(&t->attr);
  if (rc != 0) return thread_syserr(st, rc, "dl_thread_create", __LINE__);
  t->attr_made = true;
  rc = pthread_attr_setdetachstate(&t->attr, PTHREAD_CREATE_JOINABLE);
  if (rc != 0) return thread_syserr(st, rc, "dl_thread_create", __LINE__);
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) != 0) return thread_syserr(st, errno, "dl_thread_create", __LINE__);
  size_t stack = rl.rlim_cur == RLIM_INFINITY ? kUnlimitedStack : static_cast<size_t>(rl.rlim_cur);
  rc = pthread_attr_setstacksize(&t->attr, stack);
  if (rc != 0) return thread_syserr(st, rc, "dl_thread_create", __LINE__);
  pthread_t pt;
  rc = pthread_create(&pt, &t->attr, dl_thread_start, t);
  if (rc != 0) {
    if (tracing()) {
      char ebuf[128];
      dl_trace_msg("   %s: pthread_create of %s: %s", "dl_thread_create", t->name,
                   dl_error_msg_r(rc, ebuf, sizeof ebuf));
    }
    return thread_syserr(st, rc, "dl_thread_create", __LINE__);
  }
  t->pthread = pt;
  // The new thread stores its kernel id first; an interrupt ends the wait.
  while (__atomic_load_n(&t->tid, __ATOMIC_SEQ_CST) == 0) {
    int kind = dl_sys_poll_interrupt(1);
    if (kind != 0) return interrupted(st, kind, __LINE__);
    sched_yield();
  }
  if (tracing())
    dl_trace_msg("   %s: pthread_create of %s as pthread_t %lu T%d: successful", "dl_thread_create",
                 t->name, static_cast<unsigned long>(t->pthread), t->tid);
  return 0;
}

void dl_thread_cleanup(int parm) {
  if (tracing())
    dl_trace_msg("-> %s: beginning cleanup processing due to: %s", "dl_thread_cleanup",
                 dl_signal_parm_desc(parm));
  if (dl_signal_safe(parm) && Dl_thread_initialized.load() == 1) {
    int avail;
    {
      boost::shared_lock<dl::SharedMtx> g(Dl_thread_mtx);
      avail = Dl_avail_threads;
    }
    for (int h = 1; h < avail; ++h) {
      dl_thread_t* t = nullptr;
      {
        boost::shared_lock<dl::SharedMtx> g(Dl_thread_mtx);
        if (h < Dl_avail_threads && Dl_threads) t = Dl_threads[h];
      }
      if (!t || is_calling_thread(t)) continue;
      dl::Status st(0);
      dl_thread_exit(h, 0, "", &st);
    }
    std::lock_guard<dl::SharedMtx> g(Dl_thread_mtx);
    if (Dl_threads) {
      for (int h = 0; h < Dl_avail_threads; ++h)
        if (Dl_threads[h]) dl_mem_ifree(Dl_threads[h]->mem_handle, Dl_threads[h], __FILE__, __LINE__);
      dl_mem_ifree(DL_MEM_OVHD_HANDLE, Dl_threads, __FILE__, __LINE__);
    }
    Dl_threads = nullptr;
    Dl_avail_threads = 0;
    Dl_used_threads = 0;
  }
  if (tracing()) dl_trace_msg("<- %s: completed cleanup processing", "dl_thread_cleanup");
}

}  // namespace

int dl_thread_init(dl_status_t* st) {
  int state = Dl_thread_initialized.load(std::memory_order_acquire);
  if (state > 0) return 0;
  if (state < 0) return module_failed(st);
  std::lock_guard<dl::SharedMtx> g(Dl_thread_mtx);
  state = Dl_thread_initialized.load(std::memory_order_acquire);
  if (state > 0) return 0;
  if (state < 0) return module_failed(st);
  int rc = init_locked(st);
  Dl_thread_initialized.store(rc == 0 ? 1 : -1, std::memory_order_release);
  return rc;
}

int dl_thread_create(dl_thread_routine_t thread_routine, const char* name,
                     const char* options_string, dl_status_t* st, void* arg) {
  st->clear();
  if (dl_thread_init(st) != 0) return -1;
  if (tracing())
    dl_trace_msg("-> %s: [] [%s] [] []", "dl_thread_create", options_string ? options_string : "");
  static const dl_options_t kTemplate[] = {{0, "OVERHEAD", 0, 0, 0, nullptr, 0}};
  dl_options_t rows[1];
  std::memcpy(rows, kTemplate, sizeof rows);
  int handle = -1;
  if (!thread_routine) {
    DL_NULL_ARG(st, "thread_routine");
  } else if (parse_options(options_string, rows, 1, "dl_thread_create", st) == 0) {
    int hid = rows[0].state ? DL_MEM_OVHD_HANDLE : DL_MEM_DATA_HANDLE;
    auto* t = static_cast<dl_thread_t*>(
        dl_mem_icalloc(hid, 1, sizeof(dl_thread_t), 16, __FILE__, __LINE__));
    if (!t) {
      thread_nomem(st, "t", sizeof(dl_thread_t), "dl_thread_create", __LINE__);
    } else {
      t->exit_status = -1;
      t->mem_handle = hid;
      t->thread_routine = thread_routine;
      t->arg = arg;
      dl_status_text(t->name, name ? name : "");
      handle = assign_handle(t, st);
      if (handle < 0) {
        dl_mem_ifree(hid, t, __FILE__, __LINE__);
      } else if (start_thread(t, st) != 0) {
        dl::Status own(0);
        dl_thread_exit(handle, -1, "", &own);
        handle = -1;
      }
    }
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [] [%s] [%d %d %d %s] [] returned %d", st->error ? '*' : ' ',
                 "dl_thread_create", options_string ? options_string : "", st->error, st->warn,
                 st->info, st->buffer, handle);
  return handle;
}

int dl_thread_join(int handle, int_64 timeout, dl_status_t* st) {
  st->init();
  char tbuf[DL_TIMEOUT_STRING_SIZE];
  if (tracing())
    dl_trace_msg("-> %s: [%d] [%s] []", "dl_thread_join", handle, dl_timeout_string(timeout, tbuf));
  dl_thread_t* t;
  if (get_handle(handle, 1, &t, "dl_thread_join", st) == 0) {
    if (is_calling_thread(t)) {
      dl_status_fail(st, DL_DEADLOCK, __FILE__, "dl_thread_join", __LINE__);
      dl_status_text(st->buffer, "can't join to the current thread");
      dl_status_text(st->native_error, "can't join to the current thread");
    } else if (dl_thread_status(handle, timeout, "dl_thread_join", st) == 0 &&
               st->error == DL_THREAD_ENDED) {
      st->clear();
    }
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [%s] [%d %d %d %s]", st->error ? '*' : ' ', "dl_thread_join", handle,
                 dl_timeout_string(timeout, tbuf), st->error, st->warn, st->info, st->buffer);
  return st->error;
}

int dl_thread_exit(int handle, int_64 timeout, const char* options_string, dl_status_t* st) {
  st->init();
  char tbuf[DL_TIMEOUT_STRING_SIZE];
  const char* opts = options_string ? options_string : "";
  if (tracing())
    dl_trace_msg("-> %s: [%d] [%s] [%s] []", "dl_thread_exit", handle,
                 dl_timeout_string(timeout, tbuf), opts);
  static const dl_options_t kTemplate[] = {{0, "NOKILL", 0, 0, 0, nullptr, 0},
                                           {0, "NOJOIN", 0, 0, 0, nullptr, 0}};
  dl_options_t rows[2];
  std::memcpy(rows, kTemplate, sizeof rows);
  dl_thread_t* t = nullptr;
  bool release = false;
  if (get_handle(handle, 1, &t, "dl_thread_exit", st) != 0 ||
      parse_options(opts, rows, 2, "dl_thread_exit", st) != 0) {
    // nothing is released
  } else if (rows[1].state && timeout != 0) {
    dl_status_fail(st, DL_OPT_GROUP_CONFLICT, __FILE__, "dl_thread_exit", __LINE__);
    dl_status_text(st->msgs[0], "NOJOIN");
    dl_status_text(st->msgs[1], "timeout != 0");
  } else if (is_calling_thread(t)) {
    dl_status_fail(st, DL_DEADLOCK, __FILE__, "dl_thread_exit", __LINE__);
    dl_status_text(st->buffer, "can't exit the current thread");
    dl_status_text(st->native_error, "can't exit the current thread");
  } else {
    release = t->pthread == 0 || finish_thread(t, handle, timeout, rows[0].state != 0,
                                               rows[1].state != 0, st);
  }
  if (release) {
    if (t->attr_made) {
      int rc = pthread_attr_destroy(&t->attr);
      if (rc != 0 && !st->error) thread_syserr(st, rc, "dl_thread_exit", __LINE__);
    }
    release_handle(handle, t);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%d %d %d %s]", st->error ? '*' : ' ', "dl_thread_exit",
                 handle, tbuf, opts, st->error, st->warn, st->info, st->buffer);
  return st->error;
}

int dl_thread_tid(int handle, int* tid, dl_status_t* st) {
  st->clear();
  if (!tid) return DL_NULL_ARG(st, "tid");
  *tid = 0;
  if (tracing()) dl_trace_msg("-> %s: [%d] [] []", "dl_thread_tid", handle);
  if (handle == 0) {
    *tid = dl_gettid();
  } else {
    dl_thread_t* t;
    if (get_handle(handle, 1, &t, "dl_thread_tid", st) == 0)
      *tid = __atomic_load_n(&t->tid, __ATOMIC_SEQ_CST);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [%d] [%d %d %d %s]", st->error ? '*' : ' ', "dl_thread_tid", handle,
                 *tid, st->error, st->warn, st->info, st->buffer);
  return st->error;
}

// Another thread's stack is walked by its kernel id, which the stack
// module refuses for any thread but the caller's.
int dl_thread_stack(int handle, int options, int num_functions, dl_stack_function_t* functions,
                    dl_status_t* st) {
  st->clear();
  if (tracing()) dl_trace_msg("-> %s: [%d] []", "dl_thread_stack", handle);
  if (handle == 0) {
    dl_stack_trace(options, num_functions, functions, st);
  } else {
    dl_thread_t* t;
    if (get_handle(handle, 1, &t, "dl_thread_stack", st) == 0)
      dl_stack_ttrace(options, __atomic_load_n(&t->tid, __ATOMIC_SEQ_CST), num_functions,
                      functions, st);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [%d %d %d %s]", st->error ? '*' : ' ', "dl_thread_stack", handle,
                 st->error, st->warn, st->info, st->buffer);
  return st->error;
}

int dl_thread_debug_config(const char* option_string, dl_status_t* st) {
  st->clear();
  dl_thread_debug_init();
  const char* s = option_string ? option_string : "";
  bool off = !*s || std::strcmp(s, "0") == 0 || strcasecmp(s, "OFF") == 0;
  Dl_thread_debug.store(!off);
  return 0;
}

int dl_thread_debug_settings(char* settings, dl_status_t* st) {
  st->clear();
  if (!settings) return DL_NULL_ARG(st, "settings");
  dl_thread_debug_init();
  std::strcpy(settings, tracing() ? "ON" : "OFF");
  return 0;
}

bool dl_thread_debug_on(void) { return tracing(); }

void dl_thread_atfork_child(void) {
  Dl_thread_local_tid = 0;
  dl_sig_create_signal_thread();
}

extern "C" int dl_thread_gettid(void) {
  if (Dl_thread_local_tid == 0) Dl_thread_local_tid = static_cast<int>(syscall(SYS_gettid));
  return Dl_thread_local_tid;
}
