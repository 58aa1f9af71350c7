// Module locks and thread ids.

#include "dlthread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace dl {

Mtx::Mtx() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&m_, &attr);
  pthread_mutexattr_destroy(&attr);
}

Mtx::~Mtx() { pthread_mutex_destroy(&m_); }

void Mtx::lock() {
  if (pthread_mutex_lock(&m_) == EOWNERDEAD) pthread_mutex_consistent(&m_);
}

void Mtx::unlock() { pthread_mutex_unlock(&m_); }

}  // namespace dl

extern "C" int dl_thread_gettid(void) {
  static thread_local int tid = 0;
  if (tid == 0) tid = static_cast<int>(syscall(SYS_gettid));
  return tid;
}
