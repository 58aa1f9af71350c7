// The open-file registry, the tracked POSIX wrappers, the registered file
// streams, the small POSIX helpers, and the open-file report and baseline.

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutil.h"

namespace {

dl::GlobalObject<dl::Mtx> Dl_ifile_mtx("Dl_ifile_mtx", __FILE__, __LINE__);
dl::GlobalObject<std::set<dl::ifstream*>> Dl_file_ifstreams("Dl_file_ifstreams", __FILE__,
                                                            __LINE__);
dl::GlobalObject<std::set<dl::ofstream*>> Dl_file_ofstreams("Dl_file_ofstreams", __FILE__,
                                                            __LINE__);

// The registry table (overhead memory handle); a slot of type 0 is free.
dl_ifile_t* Dl_ifiles = nullptr;
int Dl_avail_ifiles = 0;
int Dl_used_ifiles = 0;

// Descriptors opened through the wrappers and not yet closed through them.
// Made on first use and kept to the end of the process, so that closes run
// by exit handlers still find it.
std::set<int>* Dl_ifile_fds = nullptr;

constexpr int kGrowSlots = 16;

bool registry_active() {
  return Dl_file_debug[DL_FDBG_GLOBAL].trace.load(std::memory_order_relaxed) != 0;
}

bool open_debug() { return Dl_file_debug[DL_FDBG_OPEN].debug.load(std::memory_order_relaxed); }
bool close_debug() { return Dl_file_debug[DL_FDBG_CLOSE].debug.load(std::memory_order_relaxed); }

// The last path component of a source file name.
const char* base_name(const char* file) {
  if (!file) return "";
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

// "successful", or the text of `err`.
const char* result_text(bool failed, int err, char* buf, size_t size) {
  if (!failed) return "successful";
  return dl_error_msg_r(err, buf, size);
}

bool fd_kind(int type) { return type == DL_IFILE_OPEN || (type >= DL_IFILE_SOCKET && type <= DL_IFILE_DL_SOCKET); }
bool fp_kind(int type) { return type == DL_IFILE_FOPEN || type == DL_IFILE_POPEN; }

// Records a descriptor in the tracked set; false when there is no memory.
bool track_fd(int fd) {
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  try {
    if (!Dl_ifile_fds) Dl_ifile_fds = new std::set<int>();
    Dl_ifile_fds->insert(fd);
  } catch (...) {
    return false;
  }
  return true;
}

bool is_tracked(int fd) {
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  return Dl_ifile_fds && Dl_ifile_fds->count(fd) != 0;
}

void untrack_fd(int fd) {
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  if (Dl_ifile_fds) Dl_ifile_fds->erase(fd);
}

// Out of descriptors: with the open group's TRACE and EXCEPTIONS on, the
// wrapper's line and the full report.
void emfile_report(const char* routine, const char* what, const char* file, int line) {
  const dl_file_debug& d = Dl_file_debug[DL_FDBG_OPEN];
  if (!d.trace.load() || !d.exceptions.load()) return;
  dl_trace_msg("   %s: %s failed with EMFILE at [%s:%d]", routine, what, base_name(file), line);
  dl_file_dump("all", nullptr, "DLTRACE");
}

// A descriptor the set could not take is closed again: the caller could
// never close it through the wrappers.
int refuse_untracked(int fd) {
  close(fd);
  errno = ENOMEM;
  return -1;
}

// The program of a command line without its arguments (and without leading
// variable assignments), for traces and the registry.
void command_name(const char* command, char* out, size_t size) {
  out[0] = '\0';
  if (!command) return;
  const char* p = command;
  for (;;) {
    p += std::strspn(p, " \t\n");
    size_t n = std::strcspn(p, " \t\n");
    if (!n) return;
    const char* eq = static_cast<const char*>(std::memchr(p, '=', n));
    const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
    if (eq && (!slash || eq < slash)) {
      p += n;
      continue;
    }
    if (n >= size) n = size - 1;
    std::memcpy(out, p, n);
    out[n] = '\0';
    return;
  }
}

}  // namespace

// ------------------------------------------------------------ registry

extern "C" void dl_ifile_add_entry(int type, const char* filename, const void* id, int overhead,
                                   const char* file, int line) {
  if (!Dl_file_debug_initialized.load()) {
    dl::Status st;
    if (dl_file_debug_init(&st)) return;
  }
  if (!registry_active()) return;
  if (type < DL_IFILE_OPEN || type > DL_IFILE_OFSTREAM || !id) return;
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  if (!registry_active()) return;
  dl_ifile_t* slot = nullptr;
  if (Dl_used_ifiles < Dl_avail_ifiles) {
    for (int i = 0; i < Dl_avail_ifiles && !slot; ++i)
      if (Dl_ifiles[i].type == 0) slot = &Dl_ifiles[i];
    if (!slot) {
      Dl_file_debug[DL_FDBG_GLOBAL].trace.store(0);
      return;
    }
  } else {
    size_t n = static_cast<size_t>(Dl_avail_ifiles) + kGrowSlots;
    auto* grown = static_cast<dl_ifile_t*>(
        dl_mem_icalloc(DL_MEM_OVHD_HANDLE, n, sizeof(dl_ifile_t), 0, __FILE__, __LINE__));
    if (!grown) {
      Dl_file_debug[DL_FDBG_GLOBAL].trace.store(0);
      return;
    }
    if (Dl_ifiles) {
      std::memcpy(grown, Dl_ifiles, sizeof(dl_ifile_t) * Dl_avail_ifiles);
      dl_mem_ifree(DL_MEM_OVHD_HANDLE, Dl_ifiles, __FILE__, __LINE__);
    }
    slot = &grown[Dl_avail_ifiles];
    Dl_ifiles = grown;
    Dl_avail_ifiles = static_cast<int>(n);
  }
  ++Dl_used_ifiles;
  std::memset(slot, 0, sizeof *slot);
  slot->type = type;
  dl_status_text(slot->filename, filename ? filename : "");
  // Stream entries carry no descriptor until an update gives them one, so
  // that a request by descriptor never matches them by accident.
  slot->fd = -1;
  if (fd_kind(type)) slot->fd = *static_cast<const int*>(id);
  else if (fp_kind(type)) slot->fp = static_cast<const FILE*>(id);
  else if (type == DL_IFILE_IFSTREAM) slot->ifstream = static_cast<const dl::ifstream*>(id);
  else slot->ofstream = static_cast<const dl::ofstream*>(id);
  slot->ovhd = overhead ? 'O' : 'D';
  dl_status_text(slot->file, base_name(file));
  slot->line = line;
}

extern "C" int dl_ifile_upd_entry(int type, int fd, const FILE* fp) {
  if (!registry_active()) return -1;
  if (type != DL_IFILE_OPEN && type != DL_IFILE_FOPEN) return -1;
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  for (int i = 0; i < Dl_avail_ifiles; ++i) {
    dl_ifile_t& e = Dl_ifiles[i];
    if (e.type != type) continue;
    if (type == DL_IFILE_OPEN && e.fd == fd) {
      e.fp = fp;
      return 0;
    }
    if (type == DL_IFILE_FOPEN && e.fp == fp) {
      e.fd = fd;
      return 0;
    }
  }
  return -1;
}

namespace {

bool entry_matches(const dl_ifile_t& e, int request, const void* id) {
  auto fd = [id] { return *static_cast<const int*>(id); };
  switch (request) {
    case DL_IFILE_OPEN:
      return (e.type == DL_IFILE_OPEN || e.type == DL_IFILE_FOPEN || e.type == DL_IFILE_SOCKET) &&
             e.fd == fd();
    case DL_IFILE_FOPEN:
      return (e.type == DL_IFILE_OPEN || e.type == DL_IFILE_FOPEN) && e.fp && e.fp == id;
    case DL_IFILE_POPEN: return e.type == DL_IFILE_POPEN && e.fp == id;
    case DL_IFILE_DL_OPEN:
    case DL_IFILE_DL_PIPE_OPEN:
    case DL_IFILE_DL_FTRACE_OPEN:
    case DL_IFILE_DL_SOCKET: return e.type == request && e.fd == fd();
    case DL_IFILE_IFSTREAM: return e.type == request && e.ifstream == id;
    case DL_IFILE_OFSTREAM: return e.type == request && e.ofstream == id;
    default: return false;
  }
}

}  // namespace

extern "C" int dl_ifile_del_entry(int type, const void* id, char* filename) {
  if (filename) filename[0] = '\0';
  if (!registry_active() || !id) return -1;
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  for (int i = 0; i < Dl_avail_ifiles; ++i) {
    dl_ifile_t& e = Dl_ifiles[i];
    if (e.type == 0 || !entry_matches(e, type, id)) continue;
    if (filename) std::memcpy(filename, e.filename, sizeof e.filename);
    std::memset(&e, 0, sizeof e);
    --Dl_used_ifiles;
    return 0;
  }
  return -1;
}

int dl_ifile_find_name(const char* filename, dl_ifile_t* entry) {
  if (!filename || !entry) return -1;
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  for (int i = 0; i < Dl_avail_ifiles; ++i) {
    if (Dl_ifiles[i].type == 0 || std::strcmp(Dl_ifiles[i].filename, filename) != 0) continue;
    *entry = Dl_ifiles[i];
    return 0;
  }
  return -1;
}

void dl_ifile_free() {
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  if (Dl_ifiles) dl_mem_ifree(DL_MEM_OVHD_HANDLE, Dl_ifiles, __FILE__, __LINE__);
  Dl_ifiles = nullptr;
  Dl_avail_ifiles = 0;
  Dl_used_ifiles = 0;
}

// ---------------------------------------------------- tracked wrappers

extern "C" int dl_iposix_open(const char* filename, int oflag, mode_t mode, int overhead,
                              const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return -1;
  }
  int fd = dl_posix_open(filename, oflag | O_CLOEXEC, mode);
  int err = errno;
  if (open_debug()) {
    char flags[128], modes[16], text[256];
    dl_trace_msg("   %s: open with oflag %s(%#x) mode %s(%04o) against %s (%d): %s [%s:%d]",
                 "dl_iposix_open", dl_file_oflag_string(oflag | O_CLOEXEC, flags),
                 oflag | O_CLOEXEC, dl_file_mode_string(mode, modes),
                 static_cast<unsigned>(mode), filename ? filename : "", fd,
                 result_text(fd < 0, err, text, sizeof text), base_name(file), line);
  }
  if (fd >= 0) {
    if (!track_fd(fd)) return refuse_untracked(fd);
    dl_ifile_add_entry(DL_IFILE_OPEN, filename, &fd, overhead, file, line);
  } else if (err == EMFILE) {
    emfile_report("dl_iposix_open", "open", file, line);
  }
  errno = err;
  return fd;
}

extern "C" int dl_iposix_dup(int fd, int overhead, const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return -1;
  }
  int nfd = dup(fd);
  int err = errno;
  if (open_debug()) {
    char text[256];
    dl_trace_msg("   %s: dup of %d (%d): %s [%s:%d]", "dl_iposix_dup", fd, nfd,
                 result_text(nfd < 0, err, text, sizeof text), base_name(file), line);
  }
  if (nfd >= 0) {
    if (!track_fd(nfd)) return refuse_untracked(nfd);
    char name[32];
    std::snprintf(name, sizeof name, "dup of %d", fd);
    dl_ifile_add_entry(DL_IFILE_OPEN, name, &nfd, overhead, file, line);
  } else if (err == EMFILE) {
    emfile_report("dl_iposix_dup", "open", file, line);
  }
  errno = err;
  return nfd;
}

extern "C" int dl_iposix_dup2(int fd, int fd2, int overhead, const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return -1;
  }
  int rc = dup2(fd, fd2);
  int err = errno;
  if (open_debug()) {
    char text[256];
    dl_trace_msg("   %s: dup2 of %d to %d: %s [%s:%d]", "dl_iposix_dup2", fd, fd2,
                 result_text(rc == -1, err, text, sizeof text), base_name(file), line);
  }
  if (rc != -1) {
    if (!track_fd(fd2)) return refuse_untracked(fd2);
    char old[256], name[300];
    dl_ifile_del_entry(DL_IFILE_OPEN, &fd2, old);
    std::snprintf(name, sizeof name, "dup2 of %d (%s) to %d", fd, old, fd2);
    dl_ifile_add_entry(DL_IFILE_OPEN, name, &fd2, overhead, file, line);
  }
  errno = err;
  return rc;
}

extern "C" int dl_iposix_socket(int domain, int type, int protocol, int overhead,
                                const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return -1;
  }
  int fd = socket(domain, type, protocol);
  int err = errno;
  if (open_debug()) {
    char text[256];
    dl_trace_msg("   %s: socket with domain %d type %d protocol %d (%d): %s [%s:%d]",
                 "dl_iposix_socket", domain, type, protocol, fd,
                 result_text(fd == -1, err, text, sizeof text), base_name(file), line);
  }
  if (fd != -1) {
    if (!track_fd(fd)) return refuse_untracked(fd);
    dl_ifile_add_entry(DL_IFILE_SOCKET, "socket", &fd, overhead, file, line);
  } else if (err == EMFILE) {
    emfile_report("dl_iposix_socket", "socket", file, line);
  }
  errno = err;
  return fd;
}

extern "C" int dl_iposix_close(int fd, const char* file, int line) {
  const char* routine = "dl_iposix_close";
  char name[256] = "", text[256];
  int err = EBADF;
  if (dl_file_init()) {
    err = EIO;
  } else if (!is_tracked(fd)) {
    if (close_debug())
      dl_trace_msg("   %s: close of %d: %s [%s:%d]", routine, fd,
                   result_text(true, EBADF, text, sizeof text), base_name(file), line);
  } else {
    int rc = close(fd);
    err = errno;
    // On Linux the descriptor is gone even when close reports EINTR; keeping
    // it tracked would let a later close hit a reused number.
    if (rc == 0 || err == EINTR) {
      untrack_fd(fd);
      dl_ifile_del_entry(DL_IFILE_OPEN, &fd, name);
    }
    if (close_debug())
      dl_trace_msg("   %s: close of %d (%s): %s [%s:%d]", routine, fd, name,
                   result_text(rc != 0, err, text, sizeof text), base_name(file), line);
    if (rc == 0) return 0;
  }
  dl_trace_msg("   %s: close of %d (%s): FAILED [%s:%d]", routine, fd, name, base_name(file),
               line);
  errno = err;
  return -1;
}

extern "C" FILE* dl_iposix_fopen(const char* filename, const char* mode, int overhead,
                                 const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return nullptr;
  }
  FILE* fp = dl_posix_fopen(filename, mode);
  int err = errno;
  if (open_debug()) {
    char text[256];
    dl_trace_msg("   %s: fopen with mode %s against %s (%p): %s [%s:%d]", "dl_iposix_fopen",
                 mode ? mode : "", filename ? filename : "", static_cast<void*>(fp),
                 result_text(!fp, err, text, sizeof text), base_name(file), line);
  }
  if (fp) dl_ifile_add_entry(DL_IFILE_FOPEN, filename, fp, overhead, file, line);
  else if (err == EMFILE) emfile_report("dl_iposix_fopen", "fopen", file, line);
  errno = err;
  return fp;
}

extern "C" FILE* dl_iposix_freopen(const char* filename, const char* mode, FILE* stream,
                                   int overhead, const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return nullptr;
  }
  // The old stream is gone whatever freopen returns: drop its entry first.
  dl_ifile_del_entry(DL_IFILE_FOPEN, stream, nullptr);
  FILE* fp = freopen(filename, mode, stream);
  int err = errno;
  if (open_debug()) {
    char text[256];
    dl_trace_msg("   %s: freopen with mode %s against %s %p (%p): %s [%s:%d]",
                 "dl_iposix_freopen", mode ? mode : "", filename ? filename : "",
                 static_cast<void*>(stream), static_cast<void*>(fp),
                 result_text(!fp, err, text, sizeof text), base_name(file), line);
  }
  if (fp) dl_ifile_add_entry(DL_IFILE_FOPEN, filename, fp, overhead, file, line);
  else if (err == EMFILE) emfile_report("dl_iposix_freopen", "freopen", file, line);
  errno = err;
  return fp;
}

extern "C" FILE* dl_iposix_fdopen(int fd, const char* mode, int overhead, const char* file,
                                  int line) {
  (void)overhead;
  if (dl_file_init()) {
    errno = EIO;
    return nullptr;
  }
  FILE* fp = fdopen(fd, mode);
  int err = errno;
  if (open_debug()) {
    char text[256];
    dl_trace_msg("   %s: fdopen of %d type %s (%p): %s [%s:%d]", "dl_iposix_fdopen", fd,
                 mode ? mode : "", static_cast<void*>(fp),
                 result_text(!fp, err, text, sizeof text), base_name(file), line);
  }
  if (fp) {
    untrack_fd(fd);  // the stream owns it now
    dl_ifile_upd_entry(DL_IFILE_OPEN, fd, fp);
  } else if (err == EMFILE) {
    emfile_report("dl_iposix_fdopen", "fdopen", file, line);
  }
  errno = err;
  return fp;
}

extern "C" FILE* dl_iposix_popen(const char* command, const char* mode, int overhead,
                                 const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return nullptr;
  }
  FILE* fp = popen(command, mode);
  int err = errno;
  // Arguments may carry secrets: only the program is traced and listed.
  char program[256];
  command_name(command, program, sizeof program);
  if (open_debug()) {
    char text[256];
    dl_trace_msg("   %s: popen with mode %s against %s (%p): %s [%s:%d]", "dl_iposix_popen",
                 mode ? mode : "", program, static_cast<void*>(fp),
                 result_text(!fp, err, text, sizeof text), base_name(file), line);
  }
  if (fp) dl_ifile_add_entry(DL_IFILE_POPEN, program, fp, overhead, file, line);
  else if (err == EMFILE) emfile_report("dl_iposix_popen", "popen", file, line);
  errno = err;
  return fp;
}

// The stream is released by fclose and pclose even when they fail, so its
// entry goes before the call (a later stream may reuse the address).
extern "C" int dl_iposix_fclose(FILE* stream, const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return EOF;
  }
  if (!stream) {
    errno = EINVAL;
    return EOF;
  }
  char name[256];
  dl_ifile_del_entry(DL_IFILE_FOPEN, stream, name);
  char shown[32];  // the address, printed after the stream is gone
  std::snprintf(shown, sizeof shown, "%p", static_cast<void*>(stream));
  int rc = std::fclose(stream);
  int err = errno;
  if (close_debug()) {
    char text[256];
    dl_trace_msg("   %s: fclose of %s (%s): %s [%s:%d]", "dl_iposix_fclose", shown, name,
                 result_text(rc != 0, err, text, sizeof text),
                 base_name(file), line);
  }
  errno = err;
  return rc;
}

extern "C" int dl_iposix_pclose(FILE* stream, const char* file, int line) {
  if (dl_file_init()) {
    errno = EIO;
    return -1;
  }
  if (!stream) {
    errno = EINVAL;
    return -1;
  }
  char name[256];
  dl_ifile_del_entry(DL_IFILE_POPEN, stream, name);
  char shown[32];  // the address, printed after the stream is gone
  std::snprintf(shown, sizeof shown, "%p", static_cast<void*>(stream));
  int rc = pclose(stream);
  int err = errno;
  if (close_debug()) {
    char text[256];
    dl_trace_msg("   %s: pclose of %s (%s): %s [%s:%d]", "dl_iposix_pclose", shown, name,
                 result_text(rc == -1, err, text, sizeof text),
                 base_name(file), line);
  }
  errno = err;
  return rc;
}

// -------------------------------------------------------- POSIX helpers

namespace {

// Before start-up has probed, the flag is taken as honoured (as on Linux).
bool cloexec_at_open() {
  return Dl_file_initialized.load() != 1 || Dl_file_o_cloexec_supported;
}

bool set_cloexec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool interrupt_pending() { return dl_sys_poll_interrupt(0) != 0; }

}  // namespace

extern "C" int dl_posix_open(const char* filename, int flags, mode_t mode) {
  if (!filename) {
    errno = EFAULT;
    return -1;
  }
  if (!(flags & O_CLOEXEC) || cloexec_at_open()) return open(filename, flags, mode);
  int fd = open(filename, flags & ~O_CLOEXEC, mode);
  if (fd < 0 || set_cloexec(fd)) return fd;
  int err = errno;
  close(fd);
  errno = err;
  return -1;
}

extern "C" FILE* dl_posix_fopen(const char* filename, const char* mode) {
  if (!filename || !mode) {
    errno = EFAULT;
    return nullptr;
  }
  if (!std::strchr(mode, 'e') || cloexec_at_open()) return std::fopen(filename, mode);
  char plain[16];
  size_t n = 0;
  for (const char* p = mode; *p; ++p) {
    if (*p == 'e') continue;
    if (n + 1 >= sizeof plain) {
      errno = EINVAL;
      return nullptr;
    }
    plain[n++] = *p;
  }
  plain[n] = '\0';
  FILE* fp = std::fopen(filename, plain);
  if (!fp || set_cloexec(fileno(fp))) return fp;
  int err = errno;
  std::fclose(fp);
  errno = err;
  return nullptr;
}

extern "C" ssize_t dl_posix_read(int fd, void* buf, size_t size) {
  ssize_t n;
  do n = read(fd, buf, size);
  while (n < 0 && errno == EINTR && !interrupt_pending());
  return n;
}

extern "C" ssize_t dl_posix_write(int fd, const void* buf, size_t size) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, p + done, size - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR && !interrupt_pending()) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

namespace {

const char* flock_text(int operation) {
  switch (operation) {
    case LOCK_SH: return "LOCK_SH";
    case LOCK_EX: return "LOCK_EX";
    case LOCK_UN: return "LOCK_UN";
    case LOCK_SH | LOCK_NB: return "LOCK_SH|LOCK_NB";
    case LOCK_EX | LOCK_NB: return "LOCK_EX|LOCK_NB";
    case LOCK_UN | LOCK_NB: return "LOCK_UN|LOCK_NB";
    default: return "UNKNOWN";
  }
}

}  // namespace

// Whole-file locks through flock(2): they exclude each other between open
// file descriptions and never meet the byte-range locks of the layer.
extern "C" int dl_posix_flock(int fd, int operation) {
  int op = operation & ~LOCK_NB;
  int rc;
  if (op != LOCK_SH && op != LOCK_EX && op != LOCK_UN) {
    errno = EINVAL;
    rc = -1;
  } else {
    rc = flock(fd, operation);
  }
  if (rc == 0) return 0;
  int err = errno;
  if (err == EACCES || err == EDEADLK || err == EWOULDBLOCK) err = EAGAIN;
  if (Dl_file_debug[DL_FDBG_LOCKF].debug.load(std::memory_order_relaxed)) {
    char text[256];
    dl_trace_msg("   %s: flock %s against %s (%d): %s", "dl_posix_flock", flock_text(operation),
                 "", fd, dl_error_msg_r(err, text, sizeof text));
  }
  errno = err;
  return -1;
}

extern "C" int dl_posix_fdname(int fd, char* buf, size_t size) {
  if (!buf || size == 0) {
    errno = EINVAL;
    return -1;
  }
  buf[0] = '\0';
  char path[64], target[PATH_MAX + 1];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(path, target, sizeof target - 1);
  if (n < 0) {
    int err = errno;
    if (Dl_file_debug[DL_FDBG_LINK].debug.load(std::memory_order_relaxed)) {
      char text[256];
      dl_trace_msg("   %s: readlink against %s: %s", "dl_posix_fdname", path,
                   dl_error_msg_r(err, text, sizeof text));
    }
    errno = err;
    return -1;
  }
  // A name that does not fit is refused, never cut.
  if (static_cast<size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buf, target, n);
  buf[n] = '\0';
  return 0;
}

// --------------------------------------------------- registered streams

namespace {

template <typename Stream>
void stream_open(Stream* s, std::set<Stream*>& set, int kind, const char* cls, const char* name,
                 std::ios_base::openmode mode, const char* file, int line) {
  const char* routine = kind == DL_IFILE_IFSTREAM ? "dl::ifstream::iopen" : "dl::ofstream::iopen";
  if (!name || s->is_open()) {
    s->setstate(std::ios_base::failbit);
    return;
  }
  dl_status_text(s->filename, name);
  if (s->rdbuf()->open(name, mode)) s->clear();
  else s->setstate(std::ios_base::failbit);
  dl_ifile_add_entry(kind, s->filename, s, 0, file, line);
  if (open_debug())
    dl_trace_msg("   %s: std::%s::open of %s", routine, cls, s->filename);
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  try {
    set.insert(s);
  } catch (...) {
  }
}

template <typename Stream>
void stream_close(Stream* s, std::set<Stream*>* set, int kind, const char* cls) {
  const char* routine = kind == DL_IFILE_IFSTREAM ? "dl::ifstream::close" : "dl::ofstream::close";
  if (!s->rdbuf()->close()) s->setstate(std::ios_base::failbit);
  if (set) dl_ifile_del_entry(kind, s, nullptr);
  if (close_debug())
    dl_trace_msg("   %s: std::%s::close of %s", routine, cls, s->filename);
  if (!set) return;
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  set->erase(s);
}

}  // namespace

namespace dl {

void ifstream::iopen(const char* name, std::ios_base::openmode mode, const char* file, int line) {
  stream_open(this, Dl_file_ifstreams.obj, DL_IFILE_IFSTREAM, "ifstream", name,
              mode | std::ios_base::in, file, line);
}
void ifstream::open(const char* name, std::ios_base::openmode mode) {
  iopen(name, mode, __FILE__, __LINE__);
}
void ifstream::close() { stream_close(this, &Dl_file_ifstreams.obj, DL_IFILE_IFSTREAM, "ifstream"); }
void ifstream::safe_close() { stream_close<ifstream>(this, nullptr, DL_IFILE_IFSTREAM, "ifstream"); }

void ofstream::iopen(const char* name, std::ios_base::openmode mode, const char* file, int line) {
  stream_open(this, Dl_file_ofstreams.obj, DL_IFILE_OFSTREAM, "ofstream", name,
              mode | std::ios_base::out, file, line);
}
void ofstream::open(const char* name, std::ios_base::openmode mode) {
  iopen(name, mode, __FILE__, __LINE__);
}
void ofstream::close() { stream_close(this, &Dl_file_ofstreams.obj, DL_IFILE_OFSTREAM, "ofstream"); }
void ofstream::safe_close() { stream_close<ofstream>(this, nullptr, DL_IFILE_OFSTREAM, "ofstream"); }

}  // namespace dl

int dl_file_close_streams() {
  int closed = 0;
  dl::MtxGuard guard(Dl_ifile_mtx.obj);
  while (!Dl_file_ifstreams.obj.empty()) {
    (*Dl_file_ifstreams.obj.begin())->close();
    ++closed;
  }
  while (!Dl_file_ofstreams.obj.empty()) {
    (*Dl_file_ofstreams.obj.begin())->close();
    ++closed;
  }
  return closed;
}

// ------------------------------------------------ report and baseline

namespace {

// Serialises reports and baselines.
dl::GlobalObject<dl::Mtx> Dl_file_report_mtx("Dl_file_report_mtx", __FILE__, __LINE__);

constexpr int kListMax = 256;  // longest object list, filter string or option list
constexpr int kKinds = 10;

const char kRule[] =
    "   ----------------------------------------------------------------------------";

const dl_options_t kFilterRows[] = {
    {0, "TYPE", 0, 0, 1, nullptr, 0},
    {0, "NEW_HANDLE", 0, 0, 1, nullptr, 0},
    {0, "AND", 0, 0, 0, nullptr, 0},
};

enum { OBJ_SUMMARY, OBJ_HANDLES, OBJ_GROWTH, OBJ_SECTIONS, OBJ_ALL = OBJ_SECTIONS + 9, OBJ_ROWS };

const dl_options_t kObjectRows[OBJ_ROWS] = {
    {0, "SUMMARY", 0, 0, 0, nullptr, 0},   {0, "HANDLES", 0, 0, 0, nullptr, 0},
    {0, "GROWTH", 0, 0, 0, nullptr, 0},    {0, "OPENS", 4, 0, 0, nullptr, 0},
    {0, "FOPENS", 5, 0, 0, nullptr, 0},    {0, "POPENS", 5, 0, 0, nullptr, 0},
    {0, "SOCKETS", 6, 0, 0, nullptr, 0},   {0, "DLOPENS", 6, 0, 0, nullptr, 0},
    {0, "DLPOPENS", 7, 0, 0, nullptr, 0},  {0, "DLFTRACES", 8, 0, 0, nullptr, 0},
    {0, "DLSOCKETS", 8, 0, 0, nullptr, 0}, {0, "DLFSTREAMS", 9, 0, 0, nullptr, 0},
    {0, "ALL", 0, 0, 0, nullptr, 0},
};

enum { OPT_TERSE, OPT_SILENT, OPT_FLOCK, OPT_ROWS };

const dl_options_t kReportRows[OPT_ROWS] = {
    {0, "TERSE", 0, 0, 0, nullptr, 0},
    {0, "SILENT", 0, 0, 0, nullptr, 0},
    {0, "FLOCK", 0, 0, 0, nullptr, 0},
};

const char* const kSectionHeads[9] = {
    "   - - - - - - - - - - - - - file descriptors  - - - - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - file streams  - - - - - - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - pipes - - - - - - - - - - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - sockets - - - - - - - - - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - dl_open handles - - - - - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - dl_pipe_open handles  - - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - dl_ftrace_open handles  - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - dl sockets  - - - - - - - - - - - - - - - - - - - ",
    "   - - - - - - - - - - - - - dl file streams - - - - - - - - - - - - - - - - - ",
};

const char* const kRowLabels[kKinds + 1] = {
    "open:          ", "fopen:         ", "popen:         ", "socket:        ",
    "dl_open:       ", "dl_pipe_open:  ", "dl_ftrace_open:", "dl::Socket:    ",
    "dl::ifstream:  ", "dl::ofstream:  ", "Total:         "};

// The listing section of an entry kind.
int section_of(int type) { return type >= DL_IFILE_IFSTREAM ? 8 : type - 1; }

bool passes(const dl_ifile_t& e, const dl_file_filters_t& f) {
  if (e.type == 0) return false;
  if (f.type && f.type != static_cast<char>(e.ovhd)) return false;
  if (f.new_handle == 1) return !e.present_at_baseline;
  if (f.new_handle == -1) return e.present_at_baseline != 0;
  return true;
}

// The report's lines all go to one trace handle with the same option bits.
struct Writer {
  int handle;
  int opts;
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    dl_ftrace_vmsg(handle, opts, fmt, args);
    va_end(args);
  }
};

void write_summary(Writer& w, const int counts[kKinds + 1][6]) {
  w.line("%s", kRule);
  w.line("                         Overhead            Data              Total           ");
  w.line("   Category           Current  Growth   Current  Growth   Current  Growth      ");
  w.line("%s", kRule);
  for (int k = 0; k <= kKinds; ++k) {
    const int* c = counts[k];
    w.line("   %s %7d %7d   %7d %7d   %7d %7d", kRowLabels[k], c[0], c[1], c[2], c[3], c[4], c[5]);
  }
  w.line("%s", "");
  int soft = 0, hard = 0;
  dl_getfilelimit(&soft, &hard);
  if (soft) w.line("   soft limit:     %7d", soft);
  else w.line("   soft limit:         n/a");
  if (hard) w.line("   hard limit:     %7d", hard);
  else w.line("   hard limit:         n/a");
}

void write_entry(Writer& w, const dl_ifile_t& e) {
  char name[37];
  if (dl_trim_filename(e.filename, sizeof name, name) < 0) dl_status_text(name, e.filename);
  char mark = e.present_at_baseline ? ' ' : '+';
  if (fd_kind(e.type)) {
    w.line("   %c %*d   %c %-36.36s %s:%d", mark, 16, e.fd, e.ovhd, name, e.file, e.line);
    return;
  }
  const void* p = fp_kind(e.type)                   ? static_cast<const void*>(e.fp)
                  : e.type == DL_IFILE_IFSTREAM     ? static_cast<const void*>(e.ifstream)
                                                    : static_cast<const void*>(e.ofstream);
  w.line("   %c %*p   %c %-36.36s %s:%d", mark, 16, p, e.ovhd, name, e.file, e.line);
}

void write_listing(Writer& w, const bool sections[9], const dl_file_filters_t& filters) {
  w.line("%s", kRule);
  w.line("     %*s Typ Filename                             Location", 16, "Handle");
  w.line("%s", kRule);
  for (int s = 0; s < 9; ++s) {
    if (!sections[s]) continue;
    w.line("%s", kSectionHeads[s]);
    int listed = 0;
    for (int i = 0; i < Dl_avail_ifiles; ++i) {
      const dl_ifile_t& e = Dl_ifiles[i];
      if (!passes(e, filters) || section_of(e.type) != s) continue;
      write_entry(w, e);
      ++listed;
    }
    if (!listed) w.line("%s", "");
  }
}

// Copies a list into a 257-byte work buffer; false when it is longer.
bool copy_list(const char* list, char* copy) {
  copy[0] = '\0';
  if (!list) return true;
  size_t len = std::strlen(list);
  if (len > kListMax) return false;
  std::memcpy(copy, list, len + 1);
  return true;
}

}  // namespace

extern "C" int dl_file_init_filters(const char* filter_string, dl_file_filters_t* filters,
                                    dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!filters) return DL_NULL_ARG(status, "filters");
  std::memset(filters, 0, sizeof *filters);
  dl_options_t rows[3];
  std::memcpy(rows, kFilterRows, sizeof rows);
  char copy[kListMax + 1];
  if (DL_FILE_OPTIONS(filter_string, copy, rows, 3, "filter_string", status) < 0)
    return status->error;
  auto bad_value = [status](const char* option, const char* value) {
    DL_FAIL(status, DL_OPT_BAD_SYNTAX);
    dl_status_text(status->msgs[0], option);
    dl_status_text(status->msgs[1], value);
    return status->error;
  };
  if (rows[0].state) {
    const char* v = rows[0].data ? rows[0].data : "";
    if (!strcasecmp(v, "DATA")) filters->type = 'D';
    else if (!strcasecmp(v, "OVERHEAD")) filters->type = 'O';
    else return bad_value("TYPE", v);
  }
  if (rows[1].state) {
    const char* v = rows[1].data ? rows[1].data : "";
    if (!strcasecmp(v, "TRUE")) filters->new_handle = 1;
    else if (!strcasecmp(v, "FALSE")) filters->new_handle = -1;
    else return bad_value("NEW_HANDLE", v);
  }
  return 0;
}

extern "C" int dl_file_baseline(const char* filter_string, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  dl::MtxGuard guard(Dl_file_report_mtx.obj);
  if (dl_file_init(0, status)) return status->error;
  if (!registry_active()) {
    DL_FAIL(status, DL_FILE_TRACE_OFF);
    return status->error;
  }
  dl_file_filters_t filters;
  if (dl_file_init_filters(filter_string, &filters, status)) return status->error;
  if (Dl_file_debug[DL_FDBG_BASELINE].debug.load())
    dl_trace_msg("   %s: Baselines will be set", "dl_file_baseline");
  dl::MtxGuard lock(Dl_ifile_mtx.obj);
  for (int i = 0; i < Dl_avail_ifiles; ++i)
    if (passes(Dl_ifiles[i], filters)) Dl_ifiles[i].present_at_baseline = 1;
  return 0;
}

extern "C" int dl_file_dump(const char* object_list, const char* filter_string,
                            const char* option_list) {
  dl::MtxGuard guard(Dl_file_report_mtx.obj);
  if (dl_file_init()) return 0;
  char rest[kListMax + 1] = "";
  Writer w{dl_trace_dump_handle(option_list, rest), 0};
  // A list too long for the work buffer has been refused with its line.
  if (option_list && std::strlen(option_list) > kListMax) return 0;
  bool silent_word = option_list && strcasestr(option_list, "SILENT");
  dl::Status st;
  dl_options_t opts[OPT_ROWS];
  std::memcpy(opts, kReportRows, sizeof opts);
  char copy[kListMax + 1];
  if (rest[0] && dl_process_options(rest, opts, OPT_ROWS, &st) < 0) {
    if (silent_word) w.opts = DL_TRACE_OPT_SILENT;
    w.line("Invalid dump option: %s [%d]", st.msgs[0][0] ? st.msgs[0] : rest, st.error);
    return 0;
  }
  if (opts[OPT_SILENT].state) w.opts |= DL_TRACE_OPT_SILENT;
  bool terse = opts[OPT_TERSE].state != 0;
  bool locked = false;
  if (opts[OPT_FLOCK].state) {
    dl::Status ls;
    locked = dl_ftrace_lock(w.handle, &ls) == 0;
    if (locked) w.opts |= DL_TRACE_OPT_NO_TLOCK;
  }
  auto finish = [&](bool rule) {
    if (rule) w.line("%s", kRule);
    if (locked) {
      dl::Status ls;
      dl_ftrace_unlock(w.handle, &ls);
    }
    return 0;
  };

  dl_options_t objs[OBJ_ROWS];
  std::memcpy(objs, kObjectRows, sizeof objs);
  if (!copy_list(object_list, copy)) {
    w.line("Invalid dump object: %s [%d]", "object list of more than 256 characters",
           DL_ARG_LIST_TOO_LONG);
    return finish(false);
  }
  bool summary = false, growth = false;
  bool sections[9] = {};
  if (!copy[0] || !copy[std::strspn(copy, " \t,")]) {
    summary = true;
    for (bool& s : sections) s = true;
  } else {
    if (dl_process_options(copy, objs, OBJ_ROWS, &st) < 0) {
      w.line("Invalid dump object: %s [%d]", st.msgs[0][0] ? st.msgs[0] : copy, st.error);
      return finish(false);
    }
    summary = objs[OBJ_SUMMARY].state || objs[OBJ_ALL].state;
    growth = objs[OBJ_GROWTH].state != 0;
    bool every = objs[OBJ_HANDLES].state || growth || objs[OBJ_ALL].state;
    for (int s = 0; s < 9; ++s) sections[s] = every || objs[OBJ_SECTIONS + s].state;
  }

  if (!registry_active()) {
    w.line("DL_FILE_DEBUG must be set to TRACE to see open files");
    return finish(false);
  }
  dl_file_filters_t filters;
  if (dl_file_init_filters(filter_string, &filters, &st)) {
    w.line("\"%s\" are not legal filters", filter_string ? filter_string : "");
    return finish(false);
  }
  if (growth) filters.new_handle = 1;

  dl::MtxGuard lock(Dl_ifile_mtx.obj);
  int counts[kKinds + 1][6] = {};
  if (summary || (growth && terse)) {
    for (int i = 0; i < Dl_avail_ifiles; ++i) {
      const dl_ifile_t& e = Dl_ifiles[i];
      if (!passes(e, filters)) continue;
      int* c = counts[e.type - 1];
      int cls = e.ovhd == 'O' ? 0 : 2;
      ++c[cls];
      ++c[4];
      if (!e.present_at_baseline && filters.new_handle != -1) {
        ++c[cls + 1];
        ++c[5];
      }
    }
    for (int k = 0; k < kKinds; ++k)
      for (int j = 0; j < 6; ++j) counts[kKinds][j] += counts[k][j];
  }
  if (growth && terse) {
    if (counts[kKinds][5] == 0) return finish(false);
    w.line("%s: WARNING: file growth since baseline", "dl_file_dump");
  }
  if (summary) write_summary(w, counts);
  bool any = false;
  for (bool s : sections) any = any || s;
  if (any) write_listing(w, sections, filters);
  return finish(true);
}
