// Line input and formatted output on file handles. Line input reads straight
// from the descriptor and gives back what follows the line end by moving the
// descriptor back; formatted output holds an exclusive range lock from the
// write position onwards, so writers of one file take turns.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dldatacr.h"
#include "dlfile.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dltrace.h"

namespace {

constexpr char kFgets[] = "dl_fgets";
constexpr char kFprintf[] = "dl_fprintf";

// Arms the thread's interrupt for the life of a call, so that a SIGINT
// breaks a read waiting on a terminal or a pipe.
class ArmedInterrupt {
 public:
  ArmedInterrupt() : armed_(dl_sys_arm_interrupt() == 0) {}
  ~ArmedInterrupt() {
    if (armed_) dl_sys_disarm_interrupt();
  }
  ArmedInterrupt(const ArmedInterrupt&) = delete;
  ArmedInterrupt& operator=(const ArmedInterrupt&) = delete;

 private:
  bool armed_;
};

// A read that fails with EINTR is repeated while no interrupt is pending.
bool retry_eintr(int err) { return err == EINTR && dl_sys_poll_interrupt(0) == 0; }

// System-call fill whose interrupted form names the file as well.
int syserr_naming(dl_status_t* status, int err, const char* name, const char* routine,
                  int line) {
  dl_file_syserr(status, err, name, __FILE__, routine, line);
  if (status->error == DL_USER_INTERRUPT || status->error == DL_TIMEOUT)
    dl_status_file_args(status, name);
  return status->error;
}

void decipher(const dl_file_t* f, const void* from, void* to, int n) {
  dl_data_qvl_dt_fmt_t fmt{};
  dl_data_encrypt(from, to, 0, n, fmt, DL_DATA_ENCRYPT_BYTES, 2, f->key);
}

// Removes a trailing line feed (and a carriage return before it).
bool cut_line_end(char* buffer, size_t n) {
  if (n == 0 || buffer[n - 1] != '\n') return false;
  buffer[--n] = '\0';
  if (n > 0 && buffer[n - 1] == '\r') buffer[n - 1] = '\0';
  return true;
}

// Standard input through the stdio line reader.
char* fgets_stdin(dl_file_t* f, char* buffer, int size, bool trace, dl_status_t* status) {
  for (;;) {
    errno = 0;
    char* r = std::fgets(buffer, size, stdin);
    int err = errno;
    if (trace) {
      const char* what = r ? "successful" : std::ferror(stdin) ? std::strerror(err)
                                          : std::feof(stdin)   ? "eof"
                                                               : "0 bytes";
      dl_trace_msg("   %s: fgets of %d bytes against %s (%d) returned %p: %s", kFgets, size,
                   f->filename, f->fd, static_cast<void*>(r), what);
    }
    if (r) {
      size_t n = std::strlen(buffer);
      f->offset += static_cast<int64_t>(n);
      cut_line_end(buffer, n);
      return buffer;
    }
    buffer[0] = '\0';
    if (std::ferror(stdin)) {
      std::clearerr(stdin);
      if (retry_eintr(err)) continue;
      dl_file_syserr(status, err ? err : EIO, f->filename, __FILE__, kFgets, __LINE__);
      return nullptr;
    }
    // End of input: a Ctrl-C at an empty prompt is an interruption.
    if (dl_sys_poll_interrupt(0) != 0)
      dl_file_syserr(status, EINTR, f->filename, __FILE__, kFgets, __LINE__);
    return nullptr;
  }
}

// A descriptor: read size - 1 bytes, keep the first line, move the
// descriptor back to just after its line feed.
char* fgets_fd(dl_file_t* f, char* buffer, int size, bool trace, dl_status_t* status) {
  int want = size - 1;
  if (f->encipher && dl_file_encrypt_buf(f, size, status)) return nullptr;
  void* into = f->encipher ? static_cast<void*>(f->encrypt_buf) : buffer;
  int64_t start = f->offset;
  ssize_t n;
  for (;;) {
    n = read(f->fd, into, static_cast<size_t>(want));
    int err = n < 0 ? errno : 0;
    if (trace) {
      char msg[256];
      errno = err;
      dl_trace_msg("   %s: read of %d bytes against %s (%d) returned %d: %s", kFgets, want,
                   f->filename, f->fd, static_cast<int>(n), dl_file_posix_msg(n < 0, msg, sizeof msg));
    }
    if (n >= 0) break;
    if (retry_eintr(err)) continue;
    buffer[0] = '\0';
    dl_file_syserr(status, err, f->filename, __FILE__, kFgets, __LINE__);
    return nullptr;
  }
  if (n == 0) {
    buffer[0] = '\0';
    return nullptr;
  }
  if (f->encipher) decipher(f, into, buffer, static_cast<int>(n));
  f->offset += n;
  buffer[n] = '\0';
  char* lf = static_cast<char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
  if (!lf) return buffer;  // part of a long line; the next call goes on
  int64_t i = lf - buffer;
  cut_line_end(buffer, static_cast<size_t>(i + 1));
  int64_t next = start + i + 1;
  if (next == f->offset) return buffer;  // the line feed was the last byte read
  off_t pos = lseek(f->fd, next, SEEK_SET);
  int err = pos < 0 ? errno : 0;
  if (trace) {
    char msg[256];
    errno = err;
    dl_trace_msg("   %s: lseek64 to %ld from %s against %s (%d): %s", kFgets,
                 static_cast<long>(next), "SEEK_SET", f->filename, f->fd,
                 dl_file_posix_msg(pos < 0, msg, sizeof msg));
  }
  if (pos < 0) {
    syserr_naming(status, err, f->filename, kFgets, __LINE__);
    return nullptr;
  }
  f->offset = pos;
  return buffer;
}

// A multi-file handle: lines of the current member; at its end the next
// member from its start. A line never runs across two members.
char* fgets_multi(dl_file_t* f, char* buffer, int size, int debug, dl_status_t* status) {
  if (f->num_files == 0) return nullptr;
  if (f->curr_file >= f->num_files) f->curr_file = static_cast<uint16_t>(f->num_files - 1);
  for (;;) {
    dl_file_t* m = f->multi[f->curr_file];
    int64_t before = m->offset;
    if (dl_fgets(f->multi_fds[f->curr_file], buffer, size, debug, status)) {
      f->offset += m->offset - before;
      return buffer;
    }
    if (status->error || f->curr_file + 1 >= f->num_files) return nullptr;
    ++f->curr_file;
    m = f->multi[f->curr_file];
    if (m->offset != 0 && dl_seek(f->multi_fds[f->curr_file], 0, SEEK_SET, debug, status) < 0)
      return nullptr;
  }
}

char* fgets_handle(dl_file_t* f, char* buffer, int size, int debug, dl_status_t* status) {
  if (!buffer) {
    DL_NULL_ARG(status, "buffer");
    dl_status_text(status->msgs[1], kFgets);
    return nullptr;
  }
  // No room for any text: a size of 0 or less cannot be read into.
  if (size < 1) {
    dl_file_syserr(status, EINVAL, f->filename, __FILE__, kFgets, __LINE__);
    return nullptr;
  }
  buffer[0] = '\0';
  if (f->multi) return fgets_multi(f, buffer, size, debug, status);
  if (f->empty || size == 1) return nullptr;
  bool trace = dl_file_dbg(DL_FDBG_FGETS, debug || f->debug);
  if (f->tty == 1) return fgets_stdin(f, buffer, size, trace, status);
  return fgets_fd(f, buffer, size, trace, status);
}

// The member that formatted output writes to, as dl_write chooses it.
dl_file_t* write_target(dl_file_t* f, int* target_handle, int handle) {
  *target_handle = handle;
  if (!f->multi) return f->empty ? nullptr : f;
  if (f->num_files == 0) return nullptr;
  int i = (f->oflag & O_APPEND) ? f->num_files - 1 : f->curr_file;
  if (i >= f->num_files) i = f->num_files - 1;
  *target_handle = f->multi_fds[i];
  return f->multi[i];
}

// The text of an enciphered handle never reaches a trace.
bool enciphered(const dl_file_t* f) {
  if (f->multi) return f->num_files > 0 && f->multi[0]->encipher;
  return f->encipher;
}

// Format, lock, write, unlock; the write's failure survives a good unlock.
int vfprintf_handle(int handle, dl_file_t* f, int debug, dl_status_t* status, const char* format,
                    va_list args) {
  if (!format) {
    DL_NULL_ARG(status, "format");
    dl_status_text(status->msgs[1], kFprintf);
    return -1;
  }
  errno = 0;
  int len = f->mem_handle == 3 ? dl_vsmprintf_ovhd(&f->fprintf_buf, &f->fprintf_size, format, args)
                               : dl_vsmprintf(&f->fprintf_buf, &f->fprintf_size, format, args);
  if (len < 0) {
    syserr_naming(status, errno ? errno : EINVAL, f->filename, kFprintf, __LINE__);
    return -1;
  }
  if (len == 0) return 0;
  int lock_handle = handle;
  dl_file_t* t = write_target(f, &lock_handle, handle);
  if (!t) {
    dl_file_syserr(status, ENOENT, f->filename, __FILE__, kFprintf, __LINE__);
    return -1;
  }
  int d = dl_file_dbg(DL_FDBG_FPRINTF, debug || f->debug) ? 1 : 0;
  // The lock goes on the member written, at its own position: the same
  // bytes as the handle's position in the concatenation.
  bool lock = !t->tty && t->file_access != 2;
  int64_t from = (t->oflag & O_APPEND) ? t->file_size : t->offset;
  if (lock && dl_lockf(lock_handle, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, from, 0, d, status))
    return -1;
  int n = dl_write(handle, f->fprintf_buf, len, d, status);
  if (!lock) return status->error ? -1 : n;
  dl::Status kept(0);
  if (n < 0) kept.copy(status);
  if (dl_lockf(lock_handle, DL_UNLOCK, 0, SEEK_SET, from, 0, d, status)) return -1;
  if (kept.error) {
    status->copy(&kept);
    return -1;
  }
  return n;
}

}  // namespace

extern "C" char* dl_fgets(int handle, char* buffer, int size, int debug, dl_status_t* status) {
  ArmedInterrupt interrupt;
  status->clear();
  if (dl_file_init(debug, status)) return nullptr;
  if (dl_file_parms(DL_FDBG_FGETS))
    dl_trace_msg("-> %s: [%d] [] [%d] [] [%d]", kFgets, handle, size, debug);
  dl_file_t* f = nullptr;
  char* r = nullptr;
  if (!dl_file_get_handle(handle, &f, kFgets, status)) r = fgets_handle(f, buffer, size, debug, status);
  if (status->error) r = nullptr;
  if (dl_file_exit_traced(DL_FDBG_FGETS, status->error != 0)) {
    char result[300] = "NULL";
    if (status->error)
      std::snprintf(result, sizeof result, "NULL (%d %s)", status->info, status->native_error);
    else if (r)
      std::snprintf(result, sizeof result, "%p", static_cast<void*>(r));
    dl_trace_msg("<-%c%s: [%d] [see below] [%d] [%d] [] returned %s", status->error ? '*' : ' ',
                 kFgets, handle, size, debug, result);
    if (r && enciphered(f))
      dl_trace_msg("   %s: %zu bytes of enciphered text", kFgets, std::strlen(r));
    else if (r)
      dl_trace_buffer("", r, std::strlen(r));
  }
  return r;
}

extern "C" int dl_vfprintf(int handle, int debug, dl_status_t* status, const char* format,
                           va_list args) {
  status->clear();
  if (dl_file_init(debug, status)) return -1;
  if (dl_file_parms(DL_FDBG_FPRINTF))
    dl_trace_msg("-> %s: [%d] [%d] [] []", kFprintf, handle, debug);
  dl_file_t* f = nullptr;
  int n = -1;
  if (!dl_file_get_handle(handle, &f, kFprintf, status))
    n = vfprintf_handle(handle, f, debug, status, format, args);
  if (status->error) n = -1;
  if (dl_file_exit_traced(DL_FDBG_FPRINTF, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%d] [%d] [] [] returned %d %s", status->error ? '*' : ' ', kFprintf,
                 handle, debug, n, tail);
  }
  return n;
}

extern "C" int dl_fprintf(int handle, int debug, dl_status_t* status, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dl_vfprintf(handle, debug, status, format, ap);
  va_end(ap);
  return n;
}
