// Shared log files: open, lock, format and write, read back.
//
// Processes share the file, never the record. A shared flock held from open
// to close tells an opener whether it is the first (and so may empty the
// file); an open-file-description write lock held between dl_log_lock and
// dl_log_unlock keeps other processes out, the record's mutex other threads.

#include "dllog.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dlmem.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlfile.h"
#include "dlstack.h"
#include "dlthread.h"


namespace {

constexpr int kNameMax = 255;              // characters kept of a log's name
constexpr size_t kNormalMsgSize = 73728;   // formatting buffer of the normal path
constexpr size_t kMeasureLimit = 1 << 26;  // largest text measured for a failure report

std::atomic<int> Dl_log_initialized{0};  // 0 not yet, 1 done, -1 failed
dl::GlobalObject<dl::Mtx> _Dl_log_mtx_obj("Dl_log_mtx", __FILE__, __LINE__);

// A failed system call of a log: the system-error fill with the log's name.
int log_syserr(dl_log* f, dl_status_t* st, int code, const char* routine, int line) {
  dl_status_syserr(st, code, __FILE__, routine, line);
  dl_status_file_args(st, f->filename);
  return st->error;
}
#define LOG_SYSERR(f, st, code, routine) log_syserr((f), (st), (code), (routine), __LINE__)

// A system call interrupted by a signal is repeated unless the user or a
// time-out asked to stop.
bool log_retry(int err) { return err == EINTR && dl_sys_poll_interrupt(0) == 0; }

int log_init(dl_status_t* st) {
  if (Dl_log_initialized.load() == 0) {
    if (dl_signal_is_safe()) {
      dl::MtxGuard g(_Dl_log_mtx_obj.obj);
      if (Dl_log_initialized.load() == 0) Dl_log_initialized = 1;
    } else {
      Dl_log_initialized = 1;
    }
  }
  if (Dl_log_initialized.load() < 0) {
    dl_status_fail(st, DL_MODULE_FAILED, __FILE__, "dl_log_init", __LINE__);
    dl_status_text(st->msgs[0], "dllog");
    dl_status_text(st->buffer, "dllog");
  }
  return st->error;
}

int log_name_too_long(const char* name, size_t length, dl_status_t* st) {
  dl_status_fail(st, DL_NAME_TOO_LONG, __FILE__, "dl_log_open", __LINE__);
  st->info = ENAMETOOLONG;
  st->data[0] = static_cast<int>(length > INT_MAX ? INT_MAX : length);
  st->data[1] = kNameMax;
  dl_status_file_args(st, name);
  return st->error;
}

// Standard output, standard error and the null log stand in for a file.
bool log_is_special(const char* name) {
  return strcasecmp(name, "stdout") == 0 || strcasecmp(name, "stderr") == 0 ||
         std::strcmp(name, "/dev/null") == 0;
}

// Makes the folder of the name absolute and free of symbolic links; the last
// component stays as given, so that the file itself is opened with
// O_NOFOLLOW and a link planted at its name is refused, not followed.
int log_resolve_name(dl_log* f, dl_status_t* st) {
  const char* name = f->filename;
  const char* slash = std::strrchr(name, '/');
  char folder[kNameMax + 1];
  const char* base = name;
  if (!slash) {
    std::strcpy(folder, ".");
  } else if (slash == name) {
    std::strcpy(folder, "/");
    base = slash + 1;
  } else {
    std::memcpy(folder, name, slash - name);
    folder[slash - name] = '\0';
    base = slash + 1;
  }
  char resolved[PATH_MAX];
  if (!realpath(folder, resolved)) return LOG_SYSERR(f, st, errno, "dl_log_open");
  size_t rlen = std::strlen(resolved);
  const char* sep = (rlen > 0 && resolved[rlen - 1] == '/') ? "" : "/";
  size_t total = rlen + std::strlen(sep) + std::strlen(base);
  if (total > kNameMax) return log_name_too_long(resolved, total, st);
  // base points into f->filename: move it into place before the folder.
  size_t blen = std::strlen(base), slen = std::strlen(sep);
  std::memmove(f->filename + rlen + slen, base, blen + 1);
  std::memcpy(f->filename, resolved, rlen);
  std::memcpy(f->filename + rlen, sep, slen);
  return 0;
}

// The name as the record keeps it: expanded and resolved outside signal
// handlers, as given inside one.
int log_set_name(dl_log* f, const char* filename, bool in_handler, dl_status_t* st) {
  size_t length = std::strlen(filename);
  if (length > kNameMax) return log_name_too_long(filename, length, st);
  std::memcpy(f->filename, filename, length + 1);
  if (in_handler) return 0;
  if ((f->opts & DL_LOG_TRANSLATE) &&
      dl_translate_filename(f->filename, sizeof f->filename, 0, 1, 0, st) != 0)
    return st->error ? st->error : DL_FAIL(st, DL_INVALID_ARGUMENT);
  if (log_is_special(f->filename)) return 0;
  return log_resolve_name(f, st);
}

// Standard output, standard error or the null log in place of a file.
int log_open_special(dl_log* f, dl_status_t* st) {
  if (std::strcmp(f->filename, "/dev/null") == 0) {
    f->tty = DL_LOG_TTY_DEVNULL;
    f->fd = -1;
    return 0;
  }
  bool out = strcasecmp(f->filename, "stdout") == 0;
  f->tty = out ? DL_LOG_TTY_STDOUT : DL_LOG_TTY_STDERR;
  int fd = out ? STDOUT_FILENO : STDERR_FILENO;
  if (fcntl(fd, F_GETFD) < 0) return LOG_SYSERR(f, st, errno, "dl_log_open");
  f->fd = fd;
  return 0;
}

int log_open_fd(const char* name, int flags, mode_t mode) {
  for (;;) {
    int fd = open(name, flags, mode);
    if (fd >= 0 || !log_retry(errno)) return fd;
  }
}

// Opens the file, empties it when this is its first opener, and takes the
// shared lock that marks it open as a log.
int log_open_file(dl_log* f, dl_status_t* st) {
  int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  if (f->opts & DL_LOG_FLUSH) flags |= O_SYNC;
  f->fd = -1;
  if (f->opts & DL_LOG_PUBLIC) {
    f->fd = log_open_fd(f->filename, flags, 0);
    if (f->fd < 0 && errno != ENOENT) return LOG_SYSERR(f, st, errno, "dl_log_open");
  }
  if (f->fd < 0) {
    // The mode is narrowed by the creator's file-creation mask.
    f->fd = log_open_fd(f->filename, flags | O_CREAT, 0666);
    if (f->fd < 0) return LOG_SYSERR(f, st, errno, "dl_log_open");
  }
  if (!(f->opts & DL_LOG_APPEND)) {
    if (flock(f->fd, LOCK_EX | LOCK_NB) == 0) {
      if (ftruncate(f->fd, 0) != 0) return LOG_SYSERR(f, st, errno, "dl_log_open");
    } else if (errno != EWOULDBLOCK) {
      return LOG_SYSERR(f, st, errno, "dl_log_open");
    }
  }
  while (flock(f->fd, LOCK_SH) != 0)
    if (!log_retry(errno)) return LOG_SYSERR(f, st, errno, "dl_log_open");
  return 0;
}

int log_init_mutex(dl_log* f, dl_status_t* st) {
  int rc = pthread_mutexattr_init(&f->attr);
  if (rc == 0) rc = pthread_mutexattr_settype(&f->attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&f->attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutex_init(&f->mutex, &f->attr);
  return rc == 0 ? 0 : LOG_SYSERR(f, st, rc, "dl_log_open");
}

int log_open_steps(dl_log* f, const char* filename, int opts, bool in_handler,
                   dl_status_t* st) {
  if (log_init(st)) return st->error;
  if (!filename) return DL_NULL_ARG(st, "filename");
  f->opts = opts;
  if (log_set_name(f, filename, in_handler, st)) return st->error;
  bool special = log_is_special(f->filename);
  if (special ? log_open_special(f, st) : log_open_file(f, st)) return st->error;
  // Inside a signal handler the zeroed mutex serves as a plain default one.
  if (!in_handler && log_init_mutex(f, st)) return st->error;
  return 0;
}

// Formats into buf. The engine's count (the text's length when it is not
// negative, even when it did not fit), or -1 with *err its error number, 0
// when the text only did not fit.
int log_format(char* buf, size_t size, const char* format, va_list args, int* err) {
  va_list ap;
  va_copy(ap, args);
  errno = 0;
  int n = dl_vsnprintf(buf, size, format, ap);
  *err = errno;
  va_end(ap);
  return n;
}

// Whether a text of n characters fits: the engine writes at most size - 2.
bool log_fits(int n, size_t size) { return n >= 0 && static_cast<size_t>(n) <= size - 2; }

// The length a text needs, found by formatting it into ever larger heap
// buffers (on a failure path only; never inside a signal handler).
size_t log_measure(size_t tried, const char* format, va_list args) {
  for (size_t size = tried * 2; size <= kMeasureLimit; size *= 2) {
    char* buf = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, size));
    if (!buf) break;
    int err;
    int n = log_format(buf, size, format, args, &err);
    dl_mem_free(DL_MEM_DATA_HANDLE, buf);
    if (n >= 0) return n;
    if (err != 0) break;
  }
  return tried - 1;  // a lower bound: one more than the buffer takes
}

// A text that did not format: its length needed as a buffer too small, or
// the engine's own error. The signal-safe path cannot measure and reports
// a lower bound when the engine gives no count.
int log_format_failed(dl_log* f, dl_status_t* st, int n, int err, size_t size, bool safe,
                      const char* routine, const char* format, va_list args) {
  if (n < 0 && err != 0) return log_syserr(f, st, err, routine, __LINE__);
  size_t needed = n >= 0 ? static_cast<size_t>(n) : safe ? size - 1 : log_measure(size, format, args);
  dl_status_fail(st, DL_BUFFER_TOO_SMALL, __FILE__, routine, __LINE__);
  st->info = needed > INT_MAX ? INT_MAX : static_cast<int>(needed);
  st->data[0] = static_cast<int>(size - 2);  // the longest text the path takes
  dl_status_file_args(st, f->filename);
  return st->error;
}

int log_vprintf_normal(dl_log* f, dl_status_t* st, const char* format, va_list args) {
  char buf[kNormalMsgSize];
  int err;
  int n = log_format(buf, sizeof buf, format, args, &err);
  if (!log_fits(n, sizeof buf)) {
    log_format_failed(f, st, n, err, sizeof buf, false, "dl_log_vprintf_normal", format, args);
    return -1;
  }
  return dl_log_write(f, buf, n, st) ? -1 : n;
}

int log_vprintf_safe(dl_log* f, dl_status_t* st, const char* format, va_list args) {
  char buf[DL_LOG_SAFE_MSG_SIZE];
  int err;
  int n = log_format(buf, sizeof buf, format, args, &err);
  if (!log_fits(n, sizeof buf)) {
    log_format_failed(f, st, n, err, sizeof buf, true, "dl_log_vprintf_safe", format, args);
    return -1;
  }
  return dl_log_write(f, buf, n, st) ? -1 : n;
}

bool log_bad_record(dl_log* f, dl_status_t* st, const char* routine) {
  if (f) return false;
  dl_status_null_arg(st, "f", routine, __FILE__, __LINE__);
  return true;
}

}  // namespace

int dl_log_open(dl_log* f, const char* filename, int opts, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_open")) return status->error;
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  bool in_handler = !dl_signal_is_safe();
  if (log_open_steps(f, filename, opts, in_handler, status) == 0) return 0;
  // Close with a status of its own: the first failure stays in the caller's.
  dl::Status scratch(0);
  dl_log_close(f, &scratch);
  return status->error;
}

int dl_log_close(dl_log* f, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_close")) return status->error;
  if (f->tty == 0 && f->fd > 0 && close(f->fd) != 0)
    LOG_SYSERR(f, status, errno, "dl_log_close");
  if (dl_signal_is_safe()) {
    int rc = pthread_mutex_destroy(&f->mutex);
    if (rc != 0 && status->error == 0) LOG_SYSERR(f, status, rc, "dl_log_close");
    rc = pthread_mutexattr_destroy(&f->attr);
    if (rc != 0 && status->error == 0) LOG_SYSERR(f, status, rc, "dl_log_close");
  }
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  return status->error;
}

int dl_log_lock(dl_log* f, bool no_tlock, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_lock")) return status->error;
  if (!no_tlock) {
    int rc = pthread_mutex_lock(&f->mutex);
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&f->mutex);
    if (rc != 0) return LOG_SYSERR(f, status, rc, "dl_log_lock");
  }
  if (f->tty != 0) return 0;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  while (fcntl(f->fd, F_OFD_SETLKW, &fl) != 0)
    if (!log_retry(errno)) return LOG_SYSERR(f, status, errno, "dl_log_lock");
  return 0;
}

int dl_log_unlock(dl_log* f, bool no_tlock, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_unlock")) return status->error;
  if (f->tty == 0) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(f->fd, F_OFD_SETLKW, &fl) != 0) LOG_SYSERR(f, status, errno, "dl_log_unlock");
  }
  if (!no_tlock) {
    int rc = pthread_mutex_unlock(&f->mutex);
    if (rc != 0 && status->error == 0) LOG_SYSERR(f, status, rc, "dl_log_unlock");
  }
  return status->error;
}

int dl_log_flush(dl_log* f, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_flush")) return status->error;
  if (f->tty != 0 || (f->opts & DL_LOG_FLUSH)) return 0;
  if (fsync(f->fd) != 0) return LOG_SYSERR(f, status, errno, "dl_log_flush");
  return 0;
}

int64_t dl_log_seek(dl_log* f, int64_t offset, int whence, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_seek")) return -1;
  off_t pos = lseek(f->fd, offset, whence);
  if (pos < 0) {
    LOG_SYSERR(f, status, errno, "dl_log_seek");
    return -1;
  }
  return pos;
}

int dl_log_read(dl_log* f, void* buffer, int size, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_read")) return -1;
  if (!buffer) {
    dl_status_null_arg(status, "buffer", "dl_log_read", __FILE__, __LINE__);
    return -1;
  }
  if (size < 0) {
    LOG_SYSERR(f, status, EINVAL, "dl_log_read");
    return -1;
  }
  for (;;) {
    ssize_t n = read(f->fd, buffer, size);
    if (n >= 0) return static_cast<int>(n);
    if (!log_retry(errno)) break;
  }
  LOG_SYSERR(f, status, errno, "dl_log_read");
  return -1;
}

char* dl_log_gets(dl_log* f, char* buffer, int size, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_gets")) return nullptr;
  if (!buffer) {
    dl_status_null_arg(status, "buffer", "dl_log_gets", __FILE__, __LINE__);
    return nullptr;
  }
  if (size < 2) {  // room for at least one byte and the terminator
    LOG_SYSERR(f, status, EINVAL, "dl_log_gets");
    return nullptr;
  }
  int64_t pos = dl_log_seek(f, 0, SEEK_CUR, status);
  if (pos < 0) return nullptr;
  int n = dl_log_read(f, buffer, size - 1, status);
  if (n < 0) return nullptr;
  buffer[n] = '\0';
  const char* lf = n > 0 ? static_cast<const char*>(std::memchr(buffer, '\n', n)) : nullptr;
  if (lf) dl_log_seek(f, pos + (lf - buffer) + 1, SEEK_SET, status);
  return n > 0 && status->error == 0 ? buffer : nullptr;
}

int dl_log_write(dl_log* f, const void* buffer, int size, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_write")) return status->error;
  if (f->tty == DL_LOG_TTY_DEVNULL) return 0;
  if (!buffer) return dl_status_null_arg(status, "buffer", "dl_log_write", __FILE__, __LINE__);
  if (size < 0) return LOG_SYSERR(f, status, EINVAL, "dl_log_write");
  const char* p = static_cast<const char*>(buffer);
  int done = 0;
  while (done < size) {
    ssize_t n = write(f->fd, p + done, size - done);
    if (n > 0) {
      done += static_cast<int>(n);
    } else if (n == 0) {
      break;
    } else if (!log_retry(errno)) {
      return LOG_SYSERR(f, status, errno, "dl_log_write");
    }
  }
  if (done == size) return 0;
  dl_status_fail(status, DL_LOG_SHORT_WRITE, __FILE__, "dl_log_write", __LINE__);
  status->data[0] = done;
  status->data[1] = size;
  dl_status_text(status->buffer, f->filename);
  return status->error;
}

int dl_log_vprintf(dl_log* f, dl_status_t* status, const char* format, va_list args) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_vprintf")) return -1;
  if (!format) {
    dl_status_null_arg(status, "format", "dl_log_vprintf", __FILE__, __LINE__);
    return -1;
  }
  if (dl_signal_is_safe()) return log_vprintf_normal(f, status, format, args);
  return log_vprintf_safe(f, status, format, args);
}

int dl_log_printf(dl_log* f, dl_status_t* status, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dl_log_vprintf(f, status, format, ap);
  va_end(ap);
  return n;
}

int dl_log_printf_safe(dl_log* f, dl_status_t* status, const char* format, ...) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_printf_safe")) return -1;
  if (!format) {
    dl_status_null_arg(status, "format", "dl_log_printf_safe", __FILE__, __LINE__);
    return -1;
  }
  va_list ap;
  va_start(ap, format);
  int n = log_vprintf_safe(f, status, format, ap);
  va_end(ap);
  return n;
}

int dl_log_stack(dl_log* f, dl_status_t* status) {
  status->clear();
  if (log_bad_record(f, status, "dl_log_stack")) return status->error;
  dl_stack_function_t functions[DL_STACK_MAX_FUNCTIONS];
  if (dl_stack_trace(DL_STACK_OPT_PARAMETERS, DL_STACK_MAX_FUNCTIONS, functions, status) != 0) {
    // A stack that cannot be had is reported in the log, not to the caller.
    dl::Status failure(*status);
    dl_log_printf(f, status, "Error getting stack trace: %d (%s)\n", failure.error,
                  failure.location);
    status->clear();
    return 0;
  }
  char line[512];
  for (int i = 0; i < DL_STACK_MAX_FUNCTIONS && functions[i].level != 0; ++i) {
    dl_stack_function_format(&functions[i], sizeof line, line);
    if (dl_log_printf(f, status, "%s\n", line) < 0) break;
  }
  return status->error;
}
