// Opening and closing file handles, and the EXCLUSIVE and SHARED accesses
// between handles (an in-process list keyed by file id, plus flock between
// processes).

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlthread.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutenv.h"

namespace {

constexpr int kNameMax = 255;
constexpr int kLockAttempts = 6;
constexpr unsigned kLockSleepUs = 250000;  // between two lock attempts
// Key number of ENCIPHER when the installation sets none. Changing it makes
// every file enciphered with the old number unreadable.
constexpr int kDefaultKey = 20717;

dl::GlobalObject<dl::Mtx> Dl_file_access_mtx("Dl_file_access_mtx", __FILE__, __LINE__);
// Entries are never freed: a free one is taken again for another file.
std::vector<dl_file_access_t*>* Dl_file_accesses = nullptr;

enum OpenRow {
  POSIX, FILELIMIT, FIXED, VARIABLE, ASCII, BINARY, DELETE, DELETE_ON_OPEN, DELETE_ON_CLOSE,
  DELETE_ON_EXIT, LF, ENCIPHER, ENCRYPTION_KEY, DEBUG, RECSIZE, BUFFER, TEMPFILE, EXCLUSIVE,
  SHARED, APPEND, TRUNC_UNACCESSED, OVERHEAD, MULTIFILE, SEQUENTIAL, PUBLIC, PRIVATE,
  RETRY_LOCKABLE, FLUSH, kOpenRows
};

const dl_options_t kOpenTemplate[kOpenRows] = {
    {0, "POSIX", 0, 0, 0, nullptr, 0},
    {0, "FILELIMIT", 0, 0, 1, nullptr, 0},
    {1, "FIXED", 0, 0, 0, nullptr, 0},
    {1, "VARIABLE", 0, 0, 0, nullptr, 0},
    {2, "ASCII", 1, 0, 0, nullptr, 0},
    {2, "BINARY", 1, 0, 0, nullptr, 0},
    {0, "DELETE", 0, 0, 0, nullptr, 0},
    {3, "DELETE_ON_OPEN", 0, 0, 0, nullptr, 0},
    {3, "DELETE_ON_CLOSE", 0, 0, 0, nullptr, 0},
    {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
    {0, "LF", 0, 0, 0, nullptr, 0},
    {0, "ENCIPHER", 0, 0, 0, nullptr, 0},
    {0, "ENCRYPTION_KEY", 0, 0, 1, nullptr, 0},
    {0, "DEBUG", 0, 0, 0, nullptr, 0},
    {0, "RECSIZE", 0, 0, 1, nullptr, 0},
    {0, "BUFFER", 0, 0, 0, nullptr, 0},
    {0, "TEMPFILE", 4, 0, 2, nullptr, 0},
    {4, "EXCLUSIVE", 0, 0, 0, nullptr, 0},
    {4, "SHARED", 0, 0, 0, nullptr, 0},
    {5, "APPEND", 0, 0, 0, nullptr, 0},
    {5, "TRUNC_UNACCESSED", 0, 0, 0, nullptr, 0},
    {0, "OVERHEAD", 0, 0, 0, nullptr, 0},
    {0, "MULTIFILE", 0, 0, 1, nullptr, 0},
    {0, "SEQUENTIAL", 0, 0, 0, nullptr, 0},
    {6, "PUBLIC", 0, 0, 0, nullptr, 0},
    {6, "PRIVATE", 0, 0, 0, nullptr, 0},
    {0, "RETRY_LOCKABLE", 0, 0, 0, nullptr, 0},
    {0, "FLUSH", 0, 0, 0, nullptr, 0},
};

enum Truncation { TRUNC_NONE, TRUNC_OTRUNC, TRUNC_UNACC };

// What one open carries between its steps.
struct OpenCall {
  const char* name;      // as the caller gave it
  int oflag;             // the caller's flags
  const char* list;      // the caller's option list, never null
  int debug;             // the effective debug value
  bool member;           // a member of a multi-file handle: never a file set
  const char* file;
  int line;
  dl_options_t rows[kOpenRows];
  bool multifile = true;
  Truncation trunc = TRUNC_NONE;
};

const char* ok_text(int rc, int err) { return rc < 0 ? std::strerror(err) : "successful"; }

// A decimal integer option value within int; false when it is not one.
bool int_value(const char* text, long lo, int* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < lo || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

int bad_value(dl_status_t* status, const char* option, const char* value, int line) {
  dl_status_fail(status, DL_OPT_BAD_SYNTAX, __FILE__, "dl_iopen", line);
  dl_status_text(status->msgs[0], option);
  dl_status_text(status->msgs[1], value ? value : "");
  return status->error;
}

// Options onto the record, in the order the failures must be found.
int apply_options(OpenCall& c, dl_file_t* f, dl_status_t* status) {
  const dl_options_t* o = c.rows;
  f->file_type = o[BINARY].state ? 1 : o[ASCII].state ? 2 : 0;
  f->delete_on_open = o[DELETE_ON_OPEN].state != 0;
  f->delete_on_close = o[DELETE_ON_CLOSE].state != 0;
  f->delete_on_exit = o[DELETE_ON_EXIT].state != 0;
  f->lf = o[LF].state != 0;
  if (o[ENCIPHER].state) {
    f->encipher = 1;
  }
  if (o[ENCIPHER].state && !o[ENCRYPTION_KEY].state) {
    f->key = dl_file_default_key();
    // The setting's value is a secret: the status names it, never shows it.
    if (!f->key) return bad_value(status, "VORQUAL_ENCRYPTION_KEY", "not a non-zero integer", __LINE__);
  }
  if (o[ENCRYPTION_KEY].state && (!int_value(o[ENCRYPTION_KEY].data, INT_MIN, &f->key) || !f->key))
    return bad_value(status, "ENCRYPTION_KEY", "not a non-zero integer", __LINE__);
  f->debug = o[DEBUG].state != 0;
  if (o[RECSIZE].state && !int_value(o[RECSIZE].data, 0, &f->rec_size))
    return bad_value(status, "RECSIZE", o[RECSIZE].data, __LINE__);
  if (o[BUFFER].state) {
    if (f->rec_size == 0) {
      dl_status_fail(status, DL_OPT_GROUP_CONFLICT, __FILE__, "dl_iopen", __LINE__);
      dl_status_text(status->msgs[0], "BUFFER");
      dl_status_text(status->msgs[1], "w/o RECSIZE");
      return status->error;
    }
    f->buffer = static_cast<unsigned char*>(
        dl_mem_icalloc(f->mem_handle, 1, static_cast<size_t>(f->rec_size), 0, __FILE__, __LINE__));
    if (!f->buffer) return DL_NOMEM(status, "f->buffer", static_cast<size_t>(f->rec_size));
  }
  f->file_access = o[EXCLUSIVE].state ? 2 : o[SHARED].state ? 1 : 0;
  f->file_permissions = o[PUBLIC].state ? DL_PERMISSIONS_PUBLIC
                        : o[PRIVATE].state ? DL_PERMISSIONS_PRIVATE
                                           : DL_PERMISSIONS_UNDEFINED;
  if (o[TRUNC_UNACCESSED].state && !o[SHARED].state) {
    dl_status_fail(status, DL_OPT_REQUIRES, __FILE__, "dl_iopen", __LINE__);
    dl_status_text(status->msgs[0], "TRUNC_UNACCESSED");
    dl_status_text(status->msgs[1], "SHARED");
    return status->error;
  }
  if (o[MULTIFILE].state) {
    const char* v = o[MULTIFILE].data ? o[MULTIFILE].data : "";
    if (strcasecmp(v, "ON") == 0) c.multifile = true;
    else if (strcasecmp(v, "OFF") == 0) c.multifile = false;
    else return bad_value(status, "MULTIFILE", v, __LINE__);
  }
  if (c.member) c.multifile = false;
  f->retry_lockable = o[RETRY_LOCKABLE].state != 0;
  return 0;
}

int copy_name(char (&to)[256], const char* name, dl_status_t* status) {
  size_t len = std::strlen(name);
  if (len > kNameMax) return DL_FILE_TOO_LONG(status, name, len, kNameMax);
  std::memcpy(to, name, len + 1);
  return 0;
}

// --------------------------------------------------------------- access

bool same_id(const dl_file_id_t& a, const dl_file_id_t& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

dl_file_access_t* find_access(const dl_file_id_t& id) {
  if (!Dl_file_accesses) return nullptr;
  for (dl_file_access_t* e : *Dl_file_accesses)
    if (e && e->used && same_id(e->id, id)) return e;
  return nullptr;
}

// Takes the whole-file lock of an EXCLUSIVE or SHARED handle, retrying a
// holder in another process a few times.
int take_lock(dl_file_t* f, int debug, dl_status_t* status) {
  bool excl = f->file_access == 2;
  int op = (excl ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (int attempt = 1;; ++attempt) {
    int rc = dl_posix_flock(f->fd, op);
    int err = errno;
    if (debug)
      dl_trace_msg("   %s: flock %s against %s (%d): %s", "dl_iopen",
                   excl ? "LOCK_EX | LOCK_NB" : "LOCK_SH | LOCK_NB", f->filename, f->fd,
                   ok_text(rc, err));
    if (rc == 0) return 0;
    if (err != EWOULDBLOCK) return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
    if (attempt == kLockAttempts) {
      dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
      status->error = DL_FILE_LOCKED;
      return status->error;
    }
    dl_usleep(kLockSleepUs);
  }
}

// TRUNC_UNACCESSED: nobody else holding the file lets this open empty it.
int probe_unaccessed(OpenCall& c, dl_file_t* f, dl_status_t* status) {
  int rc = dl_posix_flock(f->fd, LOCK_EX | LOCK_NB);
  int err = errno;
  if (c.debug)
    dl_trace_msg("   %s: flock %s for TRUNC_UNACCESSED against %s (%d): %s", "dl_iopen",
                 "LOCK_EX | LOCK_NB", f->filename, f->fd, ok_text(rc, err));
  if (rc == 0) {
    c.trunc = TRUNC_UNACC;
    return 0;
  }
  if (err == EWOULDBLOCK) return 0;
  return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
}

// -------------------------------------------------------------- opening

void adjust_flags(OpenCall& c, dl_file_t* f) {
  f->oflag |= O_CLOEXEC;
  if (c.rows[FLUSH].state) f->oflag |= O_DSYNC | O_SYNC;
  if (!f->file_access) return;
  int mode = f->oflag & O_ACCMODE;
  if ((f->file_access == 2 && mode == O_RDONLY) || (f->file_access == 1 && mode == O_WRONLY))
    f->oflag = (f->oflag & ~O_ACCMODE) | O_RDWR;
  if (f->oflag & O_TRUNC) {
    f->oflag &= ~O_TRUNC;
    c.trunc = TRUNC_OTRUNC;
  }
}

void trace_open(const dl_file_t* f, int flags, int fd, int rc, int err) {
  char words[128];
  dl_trace_msg("   %s: open with oflag %s(%#x) against %s (%d): %s", "dl_iopen",
               dl_file_oflag_string(flags, words), static_cast<unsigned>(flags), f->filename, fd,
               ok_text(rc, err));
}

// The system open under the PUBLIC and PRIVATE rules.
int open_descriptor(OpenCall& c, dl_file_t* f, dl_status_t* status) {
  int flags = f->oflag;
  bool pub = f->file_permissions == DL_PERMISSIONS_PUBLIC;
  if (!(flags & O_CREAT)) {
    f->fd = dl_posix_open(f->filename, flags, 0);
    int err = errno;
    if (c.debug) trace_open(f, flags, f->fd, f->fd, err);
    if (f->fd < 0) {
      f->fd = 0;
      return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
    }
    return 0;
  }
  mode_t mode = f->file_permissions == DL_PERMISSIONS_PRIVATE ? 0600 : 0666;
  bool created_here = !pub || (flags & O_EXCL);
  for (int attempt = 0; attempt < 2 && f->fd <= 0; ++attempt) {
    if (pub && !(flags & O_EXCL)) {
      // An existing file keeps its mode; only a file made here becomes 0666.
      int fd = dl_posix_open(f->filename, flags & ~O_CREAT, 0);
      int err = errno;
      if (c.debug) trace_open(f, flags & ~O_CREAT, fd, fd, err);
      if (fd >= 0) {
        f->fd = fd;
        return 0;
      }
      if (err != ENOENT) return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
    }
    // Made exclusively, so that a file someone else creates meanwhile is
    // never given the public mode.
    int cflags = pub ? flags | O_EXCL : flags;
    int fd = dl_posix_open(f->filename, cflags, mode);
    int err = errno;
    if (c.debug) {
      char words[128];
      char ms[10];
      dl_trace_msg("   %s: open with oflag %s(%#x) mode %s(%04o) against %s (%d): %s", "dl_iopen",
                   dl_file_oflag_string(cflags, words), static_cast<unsigned>(cflags),
                   dl_file_mode_string(mode, ms), static_cast<unsigned>(mode), f->filename, fd,
                   ok_text(fd, err));
    }
    if (fd >= 0) {
      f->fd = fd;
      created_here = true;
      break;
    }
    if (!(pub && err == EEXIST && !(flags & O_EXCL)))
      return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
  }
  if (f->fd <= 0) return dl_file_syserr(status, EEXIST, f->filename, __FILE__, "dl_iopen", __LINE__);
  if (pub && created_here) {
    int rc = fchmod(f->fd, 0666);
    int err = errno;
    if (c.debug) {
      char ms[10];
      dl_trace_msg("   %s: fchmod of %s to %s(%04o): %s", "dl_iopen", f->filename,
                   dl_file_mode_string(0666, ms), 0666u, ok_text(rc, err));
    }
    if (rc) return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
  }
  return 0;
}

// Steps after the descriptor is open: access and lock, the deferred
// truncation, advice, removal on open or registration for exit.
int after_open(OpenCall& c, dl_file_t* f, dl_status_t* status) {
  if (dl_ifinfo(f, nullptr, true, &f->finfo, "dl_iopen", c.debug, status)) return status->error;
  f->file_size = f->finfo.eof;
  if (f->file_access) {
    if (c.rows[TRUNC_UNACCESSED].state && probe_unaccessed(c, f, status)) return status->error;
    if (dl_file_open_access(f, status) || take_lock(f, c.debug, status)) return status->error;
  }
  if (c.trunc != TRUNC_NONE) {
    int rc = ftruncate(f->fd, 0);
    int err = errno;
    if (c.debug)
      dl_trace_msg("   %s: %s for 0 bytes%s against %s (%d): %s", "dl_iopen", "ftruncate64",
                   c.trunc == TRUNC_UNACC ? " due to TRUNC_UNACCESSED" : "", f->filename, f->fd,
                   ok_text(rc, err));
    if (rc) return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
    f->file_size = 0;
  }
  if (c.rows[SEQUENTIAL].state) {
    int rc = posix_fadvise(f->fd, 0, f->file_size, POSIX_FADV_SEQUENTIAL);
    if (c.debug)
      dl_trace_msg("  %s: %s POSIX_FADV_SEQUENTIAL against %s (%d): %s", "dl_iopen",
                   "posix_fadvise64", f->filename, f->fd, rc ? std::strerror(rc) : "successful");
    if (rc) return dl_file_syserr(status, rc, f->filename, __FILE__, "dl_iopen", __LINE__);
  }
  if (f->delete_on_open) {
    dl_remove(f->original_filename, "", c.debug, status);
    if (c.debug)
      dl_trace_msg("   %s: dl_remove due to delete_on_open against %s (%d): %s", "dl_iopen",
                   f->original_filename, f->fd,
                   status->error ? status->native_error : "successful");
    return status->error;
  }
  if (f->delete_on_exit) dl_file_delete_on_exit(f->original_filename, "", c.debug, status);
  return status->error;
}

int open_handle(OpenCall& c, dl_status_t* status);

// A file set of several members (or any wildcard): one member handle each.
int open_multi(OpenCall& c, dl_file_t* f, char** names, int count, dl_status_t* status) {
  f->num_files = static_cast<uint16_t>(count);
  size_t n = static_cast<size_t>(count);
  f->multi_fds = static_cast<int*>(dl_mem_icalloc(f->mem_handle, n, sizeof(int), 0, __FILE__, __LINE__));
  if (!f->multi_fds) return DL_NOMEM(status, "f->multi_fds", n * sizeof(int));
  f->multi = static_cast<dl_file_t**>(
      dl_mem_icalloc(f->mem_handle, n, sizeof(dl_file_t*), 0, __FILE__, __LINE__));
  if (!f->multi) return DL_NOMEM(status, "f->multi", n * sizeof(dl_file_t*));
  f->file_size = 0;
  for (int i = 0; i < count; ++i) {
    OpenCall m{names[i], c.oflag, c.list, c.debug, true, c.file, c.line, {}, true, TRUNC_NONE};
    int h = open_handle(m, status);
    if (h < 0) return status->error;
    f->multi_fds[i] = h;
    dl_file_t* member = nullptr;
    if (dl_file_get_handle(h, &member, "dl_iopen", status)) return status->error;
    f->multi[i] = member;
    f->file_size += member->file_size;
  }
  f->curr_file = 0;
  return 0;
}

// Names, then the file, for a handle already numbered.
int open_named(OpenCall& c, dl_file_t* f, dl_status_t* status) {
  if (c.multifile) {
    char** names = nullptr;
    int count = 0;
    int wild = 0;
    if (dl_parse_fileset(c.name, 1, 1, &names, &count, &wild, c.debug, status)) {
      if (names) dl_scandir_free(names);
      return status->error;
    }
    int rc = 0;
    if (count > 1 || (wild && count == 1)) {
      rc = open_multi(c, f, names, count, status);
      dl_scandir_free(names);
      return rc;
    }
    if (count == 0) {
      f->empty = 1;
      dl_trim_filename(c.name, 256, f->original_filename);
      dl_trim_filename(c.name, 256, f->filename);
    } else {
      dl_trim_filename(c.name, 256, f->original_filename);
      rc = copy_name(f->filename, names[0], status);
    }
    if (names) dl_scandir_free(names);
    if (rc) return rc;
  } else if (copy_name(f->original_filename, c.name, status) ||
             copy_name(f->filename, c.name, status)) {
    return status->error;
  }
  if (dl_translate_filename(f->filename, sizeof f->filename, c.multifile, 0, c.debug, status))
    return status->error;
  f->tty = static_cast<uint8_t>(dl_file_tty(f->filename));
  if (f->tty) {
    FILE* s = f->tty == 1 ? stdin : f->tty == 2 ? stdout : stderr;
    int fd = fileno(s);
    int err = errno;
    if (c.debug)
      dl_trace_msg("   %s: fileno against %s (%d): %s", "dl_iopen", f->filename, fd, ok_text(fd, err));
    if (fd < 0) return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iopen", __LINE__);
    f->fd = fd;
    return dl_ifinfo(f, nullptr, true, &f->finfo, "dl_iopen", c.debug, status);
  }
  if (f->empty) return dl_ifinfo(f, nullptr, true, &f->finfo, "dl_iopen", c.debug, status);
  char hard[256];
  if (!dl_hardpath(f->filename, hard, sizeof hard, c.debug, status)) return status->error;
  std::memcpy(f->filename, hard, sizeof hard);
  if (c.rows[DELETE].state) {
    dl::Status scratch;
    dl_remove(f->original_filename, f->file_access ? "EXCLUSIVE" : "", c.debug, &scratch);
  }
  adjust_flags(c, f);
  if (open_descriptor(c, f, status)) return status->error;
  return after_open(c, f, status);
}

int close_handle(int handle, int debug, bool failed_open, dl_status_t* status, const char* file,
                 int line);

void trace_open_exit(const OpenCall& c, const dl_file_t* f, int handle, dl_status_t* status) {
  bool failed = handle < 0;
  if (!dl_file_exit_traced(DL_FDBG_OPEN, failed)) return;
  char words[128];
  char tail[600] = "";
  if (failed) std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
  dl_trace_msg("<-%c%s: [%s] [%s(%#x)] [%s] [%d] [] returned %d %s", failed ? '*' : ' ',
               "dl_iopen", !failed && f ? f->filename : c.name,
               dl_file_oflag_string(c.oflag, words), static_cast<unsigned>(c.oflag), c.list,
               c.debug, handle, tail);
}

// The whole open of one name; the handle or -1.
int open_handle(OpenCall& c, dl_status_t* status) {
  int handle = -1;
  dl_file_t* f = nullptr;
  char copy[257];
  std::memcpy(c.rows, kOpenTemplate, sizeof c.rows);
  int entry_debug = c.debug;
  bool parms = dl_file_parms(DL_FDBG_OPEN);
  if (dl_file_init(c.debug, status)) {
    trace_open_exit(c, nullptr, -1, status);
    return -1;
  }
  if (parms) {
    char words[128];
    dl_trace_msg("-> %s: [%s] [%s(%#x)] [%s] [%d] []", "dl_iopen", c.name,
                 dl_file_oflag_string(c.oflag, words), static_cast<unsigned>(c.oflag), c.list,
                 c.debug);
  }
  if (DL_FILE_OPTIONS(c.list, copy, c.rows, kOpenRows, "option_list", status) < 0) {
    trace_open_exit(c, nullptr, -1, status);
    return -1;
  }
  if (!c.debug && (c.rows[DEBUG].state || Dl_file_debug[DL_FDBG_OPEN].debug.load())) c.debug = 1;
  int hid = c.rows[OVERHEAD].state ? DL_MEM_OVHD_HANDLE : DL_MEM_DATA_HANDLE;
  f = static_cast<dl_file_t*>(dl_mem_icalloc(hid, 1, sizeof(dl_file_t), 0, __FILE__, __LINE__));
  if (!f) {
    DL_NOMEM(status, "f", sizeof(dl_file_t));
    trace_open_exit(c, nullptr, -1, status);
    return -1;
  }
  f->mem_handle = hid;
  f->oflag = c.oflag;
  if (apply_options(c, f, status) == 0) handle = dl_file_assign_handle(f, status);
  if (handle < 0) {
    if (f->buffer) dl_mem_ifree(hid, f->buffer, __FILE__, __LINE__);
    dl_mem_ifree(hid, f, __FILE__, __LINE__);
    c.debug = entry_debug;
    trace_open_exit(c, nullptr, -1, status);
    return -1;
  }
  if (open_named(c, f, status) == 0 && c.rows[APPEND].state)
    dl_seek(handle, 0, SEEK_END, c.debug, status);
  if (status->error) {
    dl::Status scratch;
    close_handle(handle, c.debug, true, &scratch, c.file, c.line);
    handle = -1;
    f = nullptr;
  } else if (Dl_file_debug[DL_FDBG_GLOBAL].trace.load()) {
    dl_ifile_add_entry(5, c.name, &handle, hid == DL_MEM_OVHD_HANDLE, c.file, c.line);
  }
  c.debug = entry_debug;
  trace_open_exit(c, f, handle, status);
  return handle;
}

// -------------------------------------------------------------- closing

void free_record(dl_file_t* f) {
  int hid = f->mem_handle;
  void* parts[] = {f->block, f->buffer, f->encrypt_buf, f->fprintf_buf, f->multi_fds, f->multi};
  for (void* p : parts)
    if (p) dl_mem_ifree(hid, p, __FILE__, __LINE__);
  dl_mem_ifree(hid, f, __FILE__, __LINE__);
}

// Unmaps what was mapped through the handle, then drops the set.
int release_maps(int handle, dl_file_t* f, int debug, dl_status_t* status, const char* file,
                 int line) {
  if (!f->maps) return 0;
  while (!f->maps->empty()) {
    dl_file_map* m = *f->maps->begin();
    size_t before = f->maps->size();
    if (dl_imunmap(handle, m->address, debug, status, file, line)) return status->error;
    if (f->maps->size() == before) f->maps->erase(f->maps->begin());
  }
  dl_mem_idelete(f->mem_handle, f->maps, __FILE__, __LINE__);
  f->maps = nullptr;
  return 0;
}

// Closes the descriptor of a plain handle. A failed open gives back only
// an access entry it made and never removes the file.
int close_plain(int handle, dl_file_t* f, int debug, bool failed_open, dl_status_t* status,
                const char* file, int line) {
  if (f->tty || f->empty) return 0;
  if (release_maps(handle, f, debug, status, file, line)) return status->error;
  bool trace = debug || f->debug || Dl_file_debug[DL_FDBG_CLOSE].debug.load();
  if (f->fd > 0) {
    if (f->file_access && (!failed_open || f->access_registered)) {
      if (dl_file_close_access(f, status)) return status->error;
    }
    int rc = close(f->fd);
    int err = errno;
    if (trace)
      dl_trace_msg("   %s: close of %s (%d): %s", "dl_iclose", f->filename, f->fd, ok_text(rc, err));
    // Linux frees the descriptor even when close reports EINTR.
    if (rc && err != EINTR)
      return dl_file_syserr(status, err, f->filename, __FILE__, "dl_iclose", __LINE__);
    f->fd = 0;
  }
  if (f->delete_on_close && !failed_open) {
    dl_remove(f->original_filename, "", debug, status);
    if (trace)
      dl_trace_msg("   %s: dl_remove due to delete_on_close against %s: %s", "dl_iclose",
                   f->original_filename, status->error ? status->native_error : "successful");
    if (status->error) return status->error;
    f->delete_on_close = 0;
  }
  return 0;
}

int close_handle(int handle, int debug, bool failed_open, dl_status_t* status, const char* file,
                 int line) {
  status->clear();
  if (dl_file_parms(DL_FDBG_CLOSE)) dl_trace_msg("-> %s: [%d] [%d] []", "dl_iclose", handle, debug);
  dl_file_t* f = nullptr;
  if (dl_file_init(debug, status) || dl_file_get_handle(handle, &f, "dl_iclose", status)) {
  } else if (f->multi) {
    for (int i = 0; i < f->num_files; ++i) {
      if (f->multi_fds[i] < 1) continue;
      if (close_handle(f->multi_fds[i], debug, failed_open, status, file, line)) break;
      f->multi_fds[i] = 0;
      f->multi[i] = nullptr;
    }
  } else {
    close_plain(handle, f, debug, failed_open, status, file, line);
  }
  if (!status->error) {
    free_record(f);
    dl_file_release_handle(handle);
    if (Dl_file_debug[DL_FDBG_GLOBAL].trace.load()) dl_ifile_del_entry(5, &handle, nullptr);
  }
  if (dl_file_exit_traced(DL_FDBG_CLOSE, status->error != 0)) {
    char tail[600] = "";
    if (status->error) std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%d] [%d] [] returned %d %s", status->error ? '*' : ' ', "dl_iclose",
                 handle, debug, status->error, tail);
  }
  return status->error;
}

}  // namespace

int dl_file_default_key() {
  const char* v = dl_getenv("VORQUAL_ENCRYPTION_KEY");
  if (!v || !*v) return kDefaultKey;
  int key = 0;
  return int_value(v, INT_MIN, &key) ? key : 0;
}

int dl_file_open_access(dl_file_t* f, dl_status_t* status) {
  dl::MtxGuard guard(Dl_file_access_mtx.obj);
  if (!Dl_file_accesses) {
    Dl_file_accesses = new (std::nothrow) std::vector<dl_file_access_t*>();
    if (!Dl_file_accesses) return DL_NOMEM(status, "Dl_file_accesses", sizeof(std::vector<void*>));
  }
  const dl_file_id_t& id = f->finfo.file_id;
  dl_file_access_t* e = find_access(id);
  if (e) {
    if (f->file_access == 2 || e->exclusive)
      return dl_file_syserr(status, EACCES, f->filename, __FILE__, "dl_file_open_access", __LINE__);
    ++e->shared;
    f->access_registered = 1;
    return 0;
  }
  size_t j = 0;
  while (j < Dl_file_accesses->size() && (*Dl_file_accesses)[j] && (*Dl_file_accesses)[j]->used) ++j;
  if (j == Dl_file_accesses->size()) Dl_file_accesses->push_back(nullptr);
  dl_file_access_t*& slot = (*Dl_file_accesses)[j];
  if (!slot) {
    slot = static_cast<dl_file_access_t*>(
        dl_mem_icalloc(DL_MEM_OVHD_HANDLE, 1, sizeof(dl_file_access_t), 0, __FILE__, __LINE__));
    if (!slot) {
      dl_status_nomem(status, "(*Dl_file_accesses)[j]", sizeof(dl_file_access_t), __FILE__,
                      "dl_file_open_access", __LINE__);
      return status->error;
    }
  }
  slot->id = id;
  slot->used = true;
  slot->exclusive = f->file_access == 2;
  slot->shared = f->file_access == 2 ? 0 : 1;
  f->access_registered = 1;
  return 0;
}

int dl_file_close_access(dl_file_t* f, dl_status_t* status) {
  dl::MtxGuard guard(Dl_file_access_mtx.obj);
  dl_file_access_t* e = find_access(f->finfo.file_id);
  if (!e) return dl_file_syserr(status, ENOLCK, f->filename, __FILE__, "dl_file_close_access", __LINE__);
  if (f->file_access == 2) e->exclusive = false;
  else if (e->shared > 0) --e->shared;
  if (e->shared == 0) e->used = false;
  f->access_registered = 0;
  return 0;
}

extern "C" int dl_iopen(const char* filename, int oflag, const char* option_list, int debug,
                        dl_status_t* status, const char* file, int line) {
  status->clear();
  if (!filename) {
    DL_NULL_ARG(status, "filename");
    return -1;
  }
  OpenCall c{filename, oflag, option_list ? option_list : "", debug, false, file ? file : "", line,
             {}, true, TRUNC_NONE};
  return open_handle(c, status);
}

extern "C" int dl_iclose(int handle, int debug, dl_status_t* status, const char* file, int line) {
  return close_handle(handle, debug, false, status, file, line);
}
