// Waiting for child processes, their exit statuses and CPU time.

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dlclock.h"
#include "dlerror.h"
#include "dlproc.h"
#include "dlsignal.h"
#include "dltrace.h"
#include "dlutstr.h"

namespace {

constexpr int_64 kSliceUsec = 100000;  // longest sleep between two looks at the child

int_64 now_usec() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int_64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A recorded interrupt as the status: 10132 or 10165. 0 when none.
int poll_interrupt(dl_status_t* status) {
  int kind = dl_sys_poll_interrupt(1);
  if (kind == 0) return 0;
  dl_status_fail(status, kind == SIGINT ? DL_USER_INTERRUPT : DL_TIMEOUT, __FILE__, nullptr,
                 __LINE__);
  status->info = kind == SIGINT ? EINTR : ETIMEDOUT;
  status->buffer[0] = '\0';
  dl_error_msg_r(status->info, status->native_error, sizeof status->native_error);
  return status->error;
}

// Holds SIGCHLD for the calling thread through the signal service while a
// bounded wait runs, so that the signal thread leaves it pending for us.
class ChildSignalHold {
 public:
  int hold(dl_status_t* status) {
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    if (dl_signal_sigmask(SIG_BLOCK, &chld, &old, status)) return status->error;
    held_ = true;
    was_blocked_ = sigismember(&old, SIGCHLD) == 1;
    return 0;
  }
  // Failures go into the status only when it has no error yet.
  void release(dl_status_t* status) {
    if (!held_) return;
    held_ = false;
    if (was_blocked_) return;
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    dl::Status st;
    if (dl_signal_sigmask(SIG_UNBLOCK, &chld, nullptr, &st) && !status->error) status->copy(&st);
  }

 private:
  bool held_ = false;
  bool was_blocked_ = false;
};

// Waits for SIGCHLD until the child has ended or the deadline passes.
// 0 when the child has ended (or is gone), else the status's error.
int wait_until(const dl_proc_t* proc, int_64 deadline, dl_status_t* status) {
  const char* r = "dl_proc_status";
  ChildSignalHold hold;
  if (hold.hold(status)) return status->error;
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  while (!status->error) {
    if (poll_interrupt(status)) break;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(proc->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0)
      break;  // ended, or nothing to wait for: the collection says which
    int_64 left = deadline - now_usec();
    if (left <= 0) {
      DL_FAIL(status, DL_TIMEOUT);
      break;
    }
    // Another thread waiting the same way may take our child's SIGCHLD: the
    // wait is cut into slices after each of which the child is looked at.
    int_64 slice = left < kSliceUsec ? left : kSliceUsec;
    struct timespec ts = {static_cast<time_t>(slice / 1000000),
                          static_cast<long>(slice % 1000000) * 1000};
    if (sigtimedwait(&chld, nullptr, &ts) >= 0) continue;  // any child's end: look again
    int err = errno;
    if (err == EAGAIN) {
      continue;  // the slice ended: the deadline is checked above
    } else if (err == EINTR) {
      poll_interrupt(status);
    } else {
      char t[DL_TIMEOUT_STRING_SIZE];
      dl_trace_msg("   %s: sigtimedwait for %s failed: %s", r, dl_timeout_string(left, t),
                   strerror(err));
      DL_SYSERR(status, err);
    }
  }
  hold.release(status);
  return status->error;
}

void trace_end(const char* r, const siginfo_t& info, const struct rusage& ru) {
  dl::Status st;
  char ut[64], stt[64];
  dl_trace_lock(&st);
  dl_trace_msg("   %s: details", r);
  dl_trace_msg("    signo:   %d %s", info.si_signo, dl_signal_token(info.si_signo));
  dl_trace_msg("    code:    %d %s", info.si_code, dl_sig_code_token(info.si_signo, info.si_code));
  dl_trace_msg("    pid:     %d", static_cast<int>(info.si_pid));
  dl_trace_msg("    uid:     %d", static_cast<int>(info.si_uid));
  if (info.si_code == CLD_EXITED)
    dl_trace_msg("    status:  %d (exit)", info.si_status);
  else
    dl_trace_msg("    status:  %d (%s)", info.si_status, dl_signal_token(info.si_status));
  dl_trace_msg("    utime:   %s",
               dl_fmt_usec(ru.ru_utime.tv_sec * 1000000LL + ru.ru_utime.tv_usec, "", ut));
  dl_trace_msg("    stime:   %s",
               dl_fmt_usec(ru.ru_stime.tv_sec * 1000000LL + ru.ru_stime.tv_usec, "", stt));
  dl_trace_unlock(&st);
}

int_64 clock_usec(const dl_proc_t* proc, int debug) {
  struct timespec ts;
  if (clock_gettime(proc->clockid, &ts) != 0) {
    if (debug)
      dl_trace_msg("   %s: clock_gettime on clockid %u failed: %s", "dl_proc_status",
                   static_cast<unsigned>(proc->clockid), strerror(errno));
    return 0;
  }
  int_64 usec = static_cast<int_64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  if (debug) {
    char t[64];
    dl_trace_msg("   %s: clock_gettime on clockid %u: %s", "dl_proc_status",
                 static_cast<unsigned>(proc->clockid), dl_fmt_usec(usec, "", t));
  }
  return usec;
}

int proc_status(dl_proc_t* proc, int_64 timeout, int debug, int* rc, bool* still_active,
                dl_status_t* status) {
  const char* r = "dl_proc_status";
  if (proc->pid == 0) {
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, "program not started");
    return status->error;
  }
  bool bounded = timeout != 0 && timeout != -1;
  int_64 deadline = bounded ? now_usec() + timeout : 0;
  for (;;) {
    if (bounded && deadline - now_usec() > 0 && wait_until(proc, deadline, status))
      return status->error;
    int_64 cpu = clock_usec(proc, debug);
    if (poll_interrupt(status)) return status->error;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    int options = WEXITED | (timeout == -1 ? 0 : WNOHANG);
    long ret = syscall(SYS_waitid, P_PID, static_cast<id_t>(proc->pid), &info, options, &ru);
    int err = ret < 0 ? errno : 0;
    if (debug) {
      if (err)
        dl_trace_msg("   %s: waitid on P%d failed, returned %ld: %s", r,
                     static_cast<int>(proc->pid), ret, strerror(err));
      else
        dl_trace_msg("   %s: waitid on P%d, status %d, returned %ld", r,
                     static_cast<int>(proc->pid), info.si_status, ret);
    }
    if (err == EINTR && timeout == -1 && dl_sys_poll_interrupt(0) == 0) continue;
    if (err) return DL_SYSERR(status, err);
    if (info.si_pid != 0) {
      int_64 used = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
                    ru.ru_stime.tv_usec;
      dl_clock_deregister_child(proc->pid, static_cast<uint64_t>(used > cpu ? used : cpu));
      *rc = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status;
      if (debug) trace_end(r, info, ru);
      // The pid may now be reused: an interrupt must not reach a stranger.
      proc->on_interrupt = 0;
      return 0;
    }
    *rc = -1;
    if (still_active) *still_active = true;
    if (bounded && deadline - now_usec() > 0) continue;
    if (timeout != 0) {
      DL_FAIL(status, DL_EXCEPTION);
      dl_status_text(status->buffer, "program still active");
    }
    return status->error;
  }
}

}  // namespace

int dl_proc_status(dl_proc_t* proc, int_64 timeout, int debug, int* rc, bool* still_active,
                   dl_status_t* status) {
  status->clear();
  *rc = 0;
  if (still_active) *still_active = false;
  proc_status(proc, timeout, debug, rc, still_active, status);
  if (status->error) status->data[14] = proc->pid;
  return status->error;
}

int dl_iexit_status(int i, int shell, dl_status_t* status, const char* routine, const char* file,
                    int line) {
  status->clear();
  int err = 0, info = 0;
  int low = i & 0x7f;
  if (low == 0x7f) return 0;
  if (low != 0) {
    err = DL_CHILD_SIGNALLED;
    info = low;
  } else {
    int code = (i >> 8) & 0xff;
    if (code == 0) {
      err = DL_CHILD_NORMAL_END;
    } else if (code == DL_PROC_EXIT_NOT_RUN) {
      err = DL_CHILD_NOT_RUNNABLE;
    } else if (shell == 1 && code > 128 && code < 255) {
      err = DL_CHILD_SIGNALLED;
      info = code - 128;
    } else {
      err = DL_CHILD_EXIT_CODE;
      info = code;
    }
  }
  dl_status_fail(status, err, file, routine, line);
  status->info = info;
  return err;
}

double dl_proc_cpu(dl_proc_t* proc) {
  struct timespec ts;
  if (proc->pid == 0 || clock_gettime(proc->clockid, &ts) != 0) return 0.0;
  return static_cast<double>(static_cast<int_64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000) /
         1000000.0;
}
