// Block input and output, positioning, size and truncation of file handles,
// for plain files, standard streams, empty file sets and multi-file handles
// (the members read as one file, concatenated in member order).

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dldatacr.h"
#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dltrace.h"

const char* dl_file_whence_name(int whence) {
  switch (whence) {
    case SEEK_SET: return "SEEK_SET";
    case SEEK_CUR: return "SEEK_CUR";
    case SEEK_END: return "SEEK_END";
    default: return "UNKNOWN";
  }
}

namespace {

constexpr int kDefaultReadSize = 65535;  // block mode without BLOCKSIZE

const char* ok_text(bool failed, int err) { return failed ? std::strerror(err) : "successful"; }

// A transfer that failed with EINTR repeats while no interrupt is pending.
bool retry_eintr(int err) { return err == EINTR && dl_sys_poll_interrupt(0) == 0; }

// System-call fill whose interrupted form names the file as well.
int syserr_naming(dl_status_t* status, int err, const char* name, const char* routine, int line) {
  dl_file_syserr(status, err, name, __FILE__, routine, line);
  if (status->error == DL_USER_INTERRUPT || status->error == DL_TIMEOUT)
    dl_status_file_args(status, name);
  return status->error;
}

int einval(dl_status_t* status, const char* name, const char* context, const char* routine,
           int line) {
  dl_file_syserr(status, EINVAL, name, __FILE__, routine, line);
  if (context) dl_status_text(status->context, context);
  return status->error;
}

void cipher(const dl_file_t* f, const void* from, void* to, int n, int direction) {
  if (n <= 0) return;
  dl_data_qvl_dt_fmt_t fmt{};
  dl_data_encrypt(from, to, 0, n, fmt, DL_DATA_ENCRYPT_BYTES, direction, f->key);
}

bool detail(const dl_file_t* f, int group, int debug) {
  return debug || f->debug || Dl_file_debug[group].debug.load(std::memory_order_relaxed);
}

void fail_tail(const dl_status_t* status, char* tail, size_t size) {
  tail[0] = '\0';
  if (status->error) std::snprintf(tail, size, "(%d %s)", status->info, status->native_error);
}

// Sum of the members' sizes before member i.
int64_t members_before(const dl_file_t* f, int i) {
  int64_t s = 0;
  for (int k = 0; k < i; ++k) s += f->multi[k]->file_size;
  return s;
}

// The member holding position p of the concatenation, and p inside it.
int member_at(const dl_file_t* f, int64_t p, int64_t* local) {
  int64_t s = 0;
  int last = f->num_files - 1;
  for (int i = 0; i < last; ++i) {
    int64_t next = s + f->multi[i]->file_size;
    if (p < next) {
      *local = p - s;
      return i;
    }
    s = next;
  }
  *local = p - s;
  return last;
}

// ----------------------------------------------------------------- read

// One system read into `to`; the count or -1 with the status filled.
ssize_t sys_read(dl_file_t* f, void* to, int size, bool block, bool trace, dl_status_t* status) {
  for (;;) {
    ssize_t n = read(f->fd, to, static_cast<size_t>(size));
    int err = errno;
    if (trace)
      dl_trace_msg(block ? "   %s: read for %d bytes against %s (%d) returned %d: %s"
                         : "   %s: read of %d bytes against %s (%d) returned %d: %s",
                   "dl_read", size, f->filename, f->fd, static_cast<int>(n), ok_text(n < 0, err));
    if (n >= 0) return n;
    if (retry_eintr(err)) continue;
    dl_file_syserr(status, err, f->filename, __FILE__, "dl_read", __LINE__);
    return -1;
  }
}

int read_block_mode(dl_file_t* f, unsigned char* to, int size, bool trace, dl_status_t* status) {
  int count = 0;
  while (count < size) {
    if (f->block_size > f->block_offset) {
      int n = f->block_size - f->block_offset;
      if (n > size - count) n = size - count;
      std::memcpy(to + count, f->block + f->block_offset, static_cast<size_t>(n));
      f->block_offset += n;
      count += n;
      continue;
    }
    f->block_size = 0;
    f->block_offset = 0;
    ssize_t n = sys_read(f, f->block, f->read_size, true, trace, status);
    if (n < 0) return -1;
    if (n == 0) break;
    f->block_size = static_cast<int>(n);
    f->offset += n;
  }
  return count;
}

int read_plain(dl_file_t* f, void* buffer, int size, int debug, dl_status_t* status) {
  if (f->empty) return 0;
  unsigned char* to = static_cast<unsigned char*>(buffer);
  if (f->encipher) {
    if (dl_file_encrypt_buf(f, size, status)) return -1;
    to = f->encrypt_buf;
  }
  bool trace = detail(f, DL_FDBG_READ, debug);
  int count;
  if (f->block_io && f->block) {
    count = read_block_mode(f, to, size, trace, status);
  } else {
    ssize_t n = sys_read(f, to, size, false, trace, status);
    if (n > 0) f->offset += n;
    count = static_cast<int>(n);
  }
  if (count < 0) return -1;
  if (f->encipher) cipher(f, f->encrypt_buf, buffer, count, 2);
  return count;
}

int read_multi(dl_file_t* f, unsigned char* buffer, int size, int debug, dl_status_t* status) {
  int count = 0;
  for (;;) {
    int n = dl_read(f->multi_fds[f->curr_file], buffer + count, size - count, debug, status);
    if (n < 0) return -1;
    count += n;
    if (count >= size || f->curr_file + 1 >= f->num_files) break;
    ++f->curr_file;
    if (f->multi[f->curr_file]->offset != 0 &&
        dl_seek(f->multi_fds[f->curr_file], 0, SEEK_SET, debug, status) < 0)
      return -1;
  }
  f->offset += count;
  return count;
}

// ---------------------------------------------------------------- write

int write_all(dl_file_t* f, const unsigned char* from, int size, bool lf_line, bool trace,
              dl_status_t* status) {
  int done = 0;
  while (done < size) {
    ssize_t n = write(f->fd, from + done, static_cast<size_t>(size - done));
    int err = errno;
    if (trace) {
      if (lf_line)
        dl_trace_msg("   %s: write of line feed to %s (%d): %s", "dl_write", f->filename, f->fd,
                     ok_text(n < 0, err));
      else
        dl_trace_msg("   %s: write of %d bytes to %s (%d): %s", "dl_write", size - done,
                     f->filename, f->fd, ok_text(n < 0, err));
    }
    if (n < 0) {
      if (retry_eintr(err)) continue;
      return dl_file_syserr(status, err, f->filename, __FILE__, "dl_write", __LINE__);
    }
    done += static_cast<int>(n);
  }
  return 0;
}

int write_plain(dl_file_t* t, const void* buffer, int size, bool trace, dl_status_t* status) {
  const unsigned char* from = static_cast<const unsigned char*>(buffer);
  if (t->encipher) {
    int need = size > 1 ? size : 1;
    if (dl_file_encrypt_buf(t, need, status)) return -1;
    cipher(t, buffer, t->encrypt_buf, size, 1);
    from = t->encrypt_buf;
  }
  if (write_all(t, from, size, false, trace, status)) return -1;
  int count = size;
  if (t->lf) {
    unsigned char nl = '\n';
    const unsigned char* p = &nl;
    if (t->encipher) {
      cipher(t, &nl, t->encrypt_buf, 1, 1);
      p = t->encrypt_buf;
    }
    if (write_all(t, p, 1, true, trace, status)) return -1;
    ++count;
  }
  if ((t->oflag & O_APPEND) && !t->tty) {
    off_t pos = lseek(t->fd, 0, SEEK_CUR);
    int err = errno;
    if (trace)
      dl_trace_msg("   %s: lseek64 to %ld from %s against %s (%d): %s", "dl_write", 0L, "SEEK_CUR",
                   t->filename, t->fd, ok_text(pos < 0, err));
    if (pos < 0) return syserr_naming(status, err, t->filename, "dl_write", __LINE__), -1;
    t->offset = pos;
  } else {
    t->offset += count;
  }
  if (t->file_size < t->offset) t->file_size = t->offset;
  return count;
}

// ----------------------------------------------------------------- seek

int64_t seek_plain(dl_file_t* f, int64_t offset, int whence, int debug, dl_status_t* status) {
  off_t pos = lseek(f->fd, offset, whence);
  int err = errno;
  if (detail(f, DL_FDBG_SEEK, debug))
    dl_trace_msg("   %s: lseek64 to %ld from %s against %s (%d): %s", "dl_seek",
                 static_cast<long>(offset), dl_file_whence_name(whence), f->filename, f->fd,
                 ok_text(pos < 0, err));
  if (pos < 0) return syserr_naming(status, err, f->filename, "dl_seek", __LINE__), -1;
  f->offset = pos;
  if (!(whence == SEEK_CUR && offset == 0)) f->block_size = 0;
  return f->offset;
}

int64_t seek_tty(dl_file_t* f, int64_t offset, int whence, dl_status_t* status) {
  char context[64];
  if (whence == SEEK_SET) return einval(status, f->filename, "SEEK_SET, tty", "dl_seek", __LINE__), -1;
  if (whence != SEEK_CUR && whence != SEEK_END) {
    std::snprintf(context, sizeof context, "whence == %d, tty", whence);
    return einval(status, f->filename, context, "dl_seek", __LINE__), -1;
  }
  if (offset != 0) return einval(status, f->filename, "offset != 0, tty", "dl_seek", __LINE__), -1;
  return f->offset;
}

int64_t seek_multi(dl_file_t* f, int64_t offset, int whence, int debug, dl_status_t* status) {
  const char* nm = f->filename;
  int last = f->num_files - 1;
  if (whence == SEEK_SET) {
    int64_t local = 0;
    int i = offset == 0 ? 0 : member_at(f, offset, &local);
    f->curr_file = static_cast<uint16_t>(i);
    if (dl_seek(f->multi_fds[i], local, SEEK_SET, debug, status) < 0) return -1;
    f->offset = offset;
    return f->offset;
  }
  if (whence == SEEK_CUR) {
    if (offset != 0)
      return einval(status, nm, "SEEK_CUR, offset != ZERO_BYTES, multi", "dl_seek", __LINE__), -1;
    int64_t pos = dl_seek(f->multi_fds[f->curr_file], 0, SEEK_CUR, debug, status);
    if (pos < 0) return -1;
    f->offset = members_before(f, f->curr_file) + pos;
    return f->offset;
  }
  if (whence == SEEK_END) {
    if (offset != 0)
      return einval(status, nm, "SEEK_END, offset != ZERO_BYTES, multi", "dl_seek", __LINE__), -1;
    f->curr_file = static_cast<uint16_t>(last);
    int64_t pos = dl_seek(f->multi_fds[last], 0, SEEK_END, debug, status);
    if (pos < 0) return -1;
    f->multi[last]->file_size = pos;
    f->offset = members_before(f, last) + pos;
    return f->offset;
  }
  char context[64];
  std::snprintf(context, sizeof context, "whence == %d", whence);
  return einval(status, nm, context, "dl_seek", __LINE__), -1;
}

// ---------------------------------------------------------------- fcntl

enum FcntlRow { BLOCK_IO, REC_IO, BLOCKSIZE, DEBUG, kFcntlRows };
const dl_options_t kFcntlTemplate[kFcntlRows] = {
    {1, "BLOCK_IO", 0, 0, 0, nullptr, 0},
    {1, "REC_IO", 0, 0, 0, nullptr, 0},
    {0, "BLOCKSIZE", 0, 0, 1, nullptr, 0},
    {0, "DEBUG", 0, 0, 2, nullptr, 0},
};

int fcntl_bad_value(dl_status_t* status, const char* option, const char* value, int line) {
  dl_status_fail(status, DL_OPT_BAD_SYNTAX, __FILE__, "dl_fcntl", line);
  dl_status_text(status->msgs[0], option);
  dl_status_text(status->msgs[1], value ? value : "");
  return status->error;
}

// The block buffer holds at least `read_size` bytes. The old buffer is
// given up only once the new one exists, so a failure leaves a usable one.
int grow_block(dl_file_t* f, int size, dl_status_t* status) {
  if (f->block && f->block_malloc_size >= size) return 0;
  auto* b = static_cast<unsigned char*>(
      dl_mem_icalloc(f->mem_handle, 1, static_cast<size_t>(size), 0, __FILE__, __LINE__));
  if (!b) {
    dl_status_nomem(status, "f->block", static_cast<size_t>(size), __FILE__, "dl_fcntl", __LINE__);
    return status->error;
  }
  if (f->block) dl_mem_ifree(f->mem_handle, f->block, __FILE__, __LINE__);
  f->block = b;
  f->block_malloc_size = size;
  f->block_size = 0;
  f->block_offset = 0;
  return 0;
}

int fcntl_apply(dl_file_t* f, const dl_options_t* o, dl_status_t* status) {
  if (o[DEBUG].state) {
    const char* v = o[DEBUG].data;
    if (!v || strcasecmp(v, "ON") == 0) f->debug = 1;
    else if (strcasecmp(v, "OFF") == 0) f->debug = 0;
    else return fcntl_bad_value(status, "DEBUG", v, __LINE__);
  }
  int read_size = f->read_size;
  if (o[BLOCKSIZE].state) {
    char* end = nullptr;
    const char* v = o[BLOCKSIZE].data ? o[BLOCKSIZE].data : "";
    errno = 0;
    long n = std::strtol(v, &end, 10);
    if (!*v || *end || errno || n < 0 || n > INT_MAX) return fcntl_bad_value(status, "BLOCKSIZE", v, __LINE__);
    read_size = static_cast<int>(n);
  }
  bool block_on = o[BLOCK_IO].state || (f->block_io && !o[REC_IO].state);
  if (block_on) {
    // A refill never reads more than the buffer holds.
    if (read_size == 0) read_size = kDefaultReadSize;
    if (grow_block(f, read_size, status)) return status->error;
  }
  f->read_size = read_size;
  if (o[BLOCK_IO].state) {
    f->block_io = 1;
    f->block_size = 0;
    f->block_offset = 0;
  }
  if (o[REC_IO].state) f->block_io = 0;
  return 0;
}

}  // namespace

int dl_file_encrypt_buf(dl_file_t* f, int size, dl_status_t* status) {
  if (f->encrypt_size >= size) return 0;
  auto* b = static_cast<unsigned char*>(
      dl_mem_imalloc(f->mem_handle, static_cast<size_t>(size), 0, __FILE__, __LINE__));
  if (!b) {
    dl_status_nomem(status, "f->encrypt_buf", static_cast<size_t>(size), __FILE__,
                    "dl_file_encrypt_buf", __LINE__);
    return status->error;
  }
  if (f->encrypt_buf) dl_mem_ifree(f->mem_handle, f->encrypt_buf, __FILE__, __LINE__);
  f->encrypt_buf = b;
  f->encrypt_size = size;
  return 0;
}

extern "C" int dl_read(int handle, void* buffer, int size, int debug, dl_status_t* status) {
  status->clear();
  bool parms = dl_file_parms(DL_FDBG_READ);
  if (parms) dl_trace_msg("-> %s: [%d] [] [%d] [%d] []", "dl_read", handle, size, debug);
  dl_file_t* f = nullptr;
  int result = -1;
  if (dl_file_init(debug, status) || dl_file_get_handle(handle, &f, "dl_read", status)) {
  } else if (size < 0) {
    dl_file_syserr(status, EINVAL, f->filename, __FILE__, "dl_read", __LINE__);
  } else if (!buffer && size > 0) {
    DL_NULL_ARG(status, "buffer");
  } else if (f->multi) {
    result = read_multi(f, static_cast<unsigned char*>(buffer), size, debug, status);
  } else {
    result = read_plain(f, buffer, size, debug, status);
  }
  if (status->error) result = -1;
  if (dl_file_exit_traced(DL_FDBG_READ, result < 0)) {
    char tail[600];
    fail_tail(status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [see below] [%d] [%d] [] returned %d %s", result < 0 ? '*' : ' ',
                 "dl_read", handle, size, debug, result, tail);
    if (result > 0 && parms) {
      // Enciphered contents never reach a trace: their length only.
      if (f->encipher) dl_trace_msg("   %s: %d enciphered bytes", "dl_read", result);
      else dl_trace_buffer("", buffer, static_cast<size_t>(result));
    }
  }
  return result;
}

extern "C" int dl_write(int handle, const void* buffer, int size, int debug, dl_status_t* status) {
  status->clear();
  bool parms = dl_file_parms(DL_FDBG_WRITE);
  dl_file_t* f = nullptr;
  int result = -1;
  bool ok = dl_file_init(debug, status) == 0 && dl_file_get_handle(handle, &f, "dl_write", status) == 0;
  if (parms) {
    dl_trace_msg("-> %s: [%d] [see below] [%d] [%d] []", "dl_write", handle, size, debug);
    if (ok && buffer && size > 0) {
      dl_file_t* t = f->multi ? f->multi[f->curr_file] : f;
      if (t && t->encipher) dl_trace_msg("   %s: %d bytes to encipher", "dl_write", size);
      else dl_trace_buffer("", buffer, static_cast<size_t>(size));
    }
  }
  if (!ok) {
  } else if (size < 0) {
    dl_file_syserr(status, EINVAL, f->filename, __FILE__, "dl_write", __LINE__);
  } else if (size == 0) {
    result = 0;
  } else if (!buffer) {
    DL_NULL_ARG(status, "buffer");
  } else if (f->empty) {
    dl_file_syserr(status, ENOENT, f->filename, __FILE__, "dl_write", __LINE__);
  } else {
    dl_file_t* t = f;
    if (f->multi) {
      if (f->oflag & O_APPEND) f->curr_file = static_cast<uint16_t>(f->num_files - 1);
      t = f->multi[f->curr_file];
    }
    result = write_plain(t, buffer, size, detail(t, DL_FDBG_WRITE, debug), status);
    if (result >= 0 && f->multi) {
      // From the member, not by adding the count: an append lands at the
      // end of the set whatever the position was.
      f->offset = members_before(f, f->curr_file) + t->offset;
      f->file_size = members_before(f, f->num_files);
    }
  }
  if (status->error) result = -1;
  if (dl_file_exit_traced(DL_FDBG_WRITE, result < 0)) {
    char tail[600];
    fail_tail(status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [] [%d] [%d] [] returned %d %s", result < 0 ? '*' : ' ', "dl_write",
                 handle, size, debug, result, tail);
  }
  return result;
}

extern "C" int dl_fcntl(int handle, const char* option_list, int debug, dl_status_t* status) {
  status->clear();
  const char* list = option_list ? option_list : "";
  if (dl_file_parms(DL_FDBG_FCNTL)) dl_trace_msg("-> %s: [%d] [%s] [%d] []", "dl_fcntl", handle, list, debug);
  dl_file_t* f = nullptr;
  if (dl_file_init(debug, status) || dl_file_get_handle(handle, &f, "dl_fcntl", status)) {
  } else if (f->multi) {
    for (int i = 0; i < f->num_files; ++i)
      if (dl_fcntl(f->multi_fds[i], list, debug, status)) break;
  } else if (!f->tty && !f->empty && *list) {
    dl_options_t rows[kFcntlRows];
    std::memcpy(rows, kFcntlTemplate, sizeof rows);
    char copy[257];
    if (DL_FILE_OPTIONS(list, copy, rows, kFcntlRows, "option_list", status) >= 0)
      fcntl_apply(f, rows, status);
  }
  if (dl_file_exit_traced(DL_FDBG_FCNTL, status->error != 0)) {
    char tail[600];
    fail_tail(status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [%s] [%d] [] returned %d %s", status->error ? '*' : ' ', "dl_fcntl",
                 handle, list, debug, status->error, tail);
  }
  return status->error;
}

extern "C" int dl_isatty(int handle, int debug, dl_status_t* status) {
  status->clear();
  if (dl_file_parms(DL_FDBG_FINFO)) dl_trace_msg("-> %s: [%d] [%d] []", "dl_isatty", handle, debug);
  dl_file_t* f = nullptr;
  int result = -1;
  if (dl_file_init(debug, status) == 0 && dl_file_get_handle(handle, &f, "dl_isatty", status) == 0)
    result = f->tty ? 1 : 0;
  if (dl_file_exit_traced(DL_FDBG_FINFO, result < 0)) {
    char tail[600];
    fail_tail(status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [%d] [] returned %d %s", result < 0 ? '*' : ' ', "dl_isatty",
                 handle, debug, result, tail);
  }
  return result;
}

extern "C" int64_t dl_seek(int handle, int64_t offset, int whence, int debug, dl_status_t* status) {
  status->clear();
  if (dl_file_parms(DL_FDBG_SEEK))
    dl_trace_msg("-> %s: [%d] [%ld] [%s(%d)] [%d] []", "dl_seek", handle,
                 static_cast<long>(offset), dl_file_whence_name(whence), whence, debug);
  dl_file_t* f = nullptr;
  int64_t result = -1;
  if (dl_file_init(debug, status) || dl_file_get_handle(handle, &f, "dl_seek", status)) {
  } else if (f->tty) {
    result = seek_tty(f, offset, whence, status);
  } else if (f->empty) {
    result = f->offset;
  } else if (f->multi) {
    result = seek_multi(f, offset, whence, debug, status);
  } else {
    result = seek_plain(f, offset, whence, debug, status);
  }
  if (status->error) result = -1;
  if (dl_file_exit_traced(DL_FDBG_SEEK, result < 0)) {
    char tail[600];
    fail_tail(status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [%ld] [%s(%d)] [%d] [] returned %ld %s", result < 0 ? '*' : ' ',
                 "dl_seek", handle, static_cast<long>(offset), dl_file_whence_name(whence), whence,
                 debug, static_cast<long>(result), tail);
  }
  return result;
}

extern "C" int64_t dl_ftell(int handle, int debug, dl_status_t* status) {
  status->clear();
  if (dl_file_parms(DL_FDBG_SEEK)) dl_trace_msg("-> %s: [%d] [%d] []", "dl_ftell", handle, debug);
  dl_file_t* f = nullptr;
  int64_t result = -1;
  if (dl_file_init(debug, status) || dl_file_get_handle(handle, &f, "dl_ftell", status)) {
  } else if (f->tty || f->empty) {
    result = 0;
  } else if (f->multi) {
    int64_t sum = 0;
    int i = 0;
    for (; i < f->num_files; ++i) {
      int64_t n = dl_ftell(f->multi_fds[i], debug, status);
      if (n < 0) break;
      sum += n;
    }
    if (i == f->num_files) result = f->file_size = sum;
  } else {
    struct stat sb;
    int rc = fstat(f->fd, &sb);
    int err = errno;
    if (detail(f, DL_FDBG_SEEK, debug))
      dl_trace_msg("  %s: %s against %s (%d): %s", "dl_ftell", "fstat64", f->filename, f->fd,
                   ok_text(rc != 0, err));
    if (rc) syserr_naming(status, err, f->filename, "dl_ftell", __LINE__);
    else result = f->file_size = sb.st_size;
  }
  if (status->error) result = -1;
  if (dl_file_exit_traced(DL_FDBG_SEEK, result < 0)) {
    char tail[600];
    fail_tail(status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [%d] [] returned %ld %s", result < 0 ? '*' : ' ', "dl_ftell",
                 handle, debug, static_cast<long>(result), tail);
  }
  return result;
}

extern "C" int dl_ftruncate(int handle, int64_t size, int debug, dl_status_t* status) {
  status->clear();
  if (dl_file_parms(DL_FDBG_SEEK))
    dl_trace_msg("-> %s: [%d] [%ld] [%d] []", "dl_ftruncate", handle, static_cast<long>(size), debug);
  dl_file_t* f = nullptr;
  if (dl_file_init(debug, status) || dl_file_get_handle(handle, &f, "dl_ftruncate", status)) {
  } else if (f->tty || f->empty) {
  } else if (f->multi) {
    int last = f->num_files - 1;
    int64_t before = f->file_size - f->multi[last]->file_size;
    if (size < before)
      einval(status, f->filename, "ftruncate, not last file, multi", "dl_ftruncate", __LINE__);
    else if (dl_ftruncate(f->multi_fds[last], size - before, debug, status) == 0)
      f->file_size = size;
  } else {
    int rc = ftruncate(f->fd, size);
    int err = errno;
    if (detail(f, DL_FDBG_SEEK, debug))
      dl_trace_msg("   %s: %s for %ld bytes against %s (%d): %s", "dl_ftruncate", "ftruncate64",
                   static_cast<long>(size), f->filename, f->fd, ok_text(rc != 0, err));
    if (rc) syserr_naming(status, err, f->filename, "dl_ftruncate", __LINE__);
    else f->file_size = size;
  }
  if (dl_file_exit_traced(DL_FDBG_SEEK, status->error != 0)) {
    char tail[600];
    fail_tail(status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [%ld] [%d] [] returned %d %s", status->error ? '*' : ' ',
                 "dl_ftruncate", handle, static_cast<long>(size), debug, status->error, tail);
  }
  return status->error;
}
