// Process-local module locks and thread ids.
// dl::Mtx is recursive and robust: a lock whose owner thread died is taken
// over by the next locker. All routines are thread-safe.
#ifndef VORQUAL_DLTHREAD_H
#define VORQUAL_DLTHREAD_H

#include <pthread.h>

#include <shared_mutex>

namespace dl {

class Mtx {
 public:
  Mtx();
  ~Mtx();
  Mtx(const Mtx&) = delete;
  Mtx& operator=(const Mtx&) = delete;
  void lock();
  void unlock();

 private:
  pthread_mutex_t m_;
};

// Readers/writer lock.
class SharedMtx {
 public:
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  void lock_shared() { m_.lock_shared(); }
  void unlock_shared() { m_.unlock_shared(); }

 private:
  std::shared_mutex m_;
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

}  // namespace dl

// The operating-system id of the calling thread, cached per thread.
extern "C" int dl_thread_gettid(void);

#endif
