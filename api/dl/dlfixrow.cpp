// Fixed-length record files: reading and writing rows at the current
// position with their locks, positioning, fetches, appends, in-place
// updates, row counts, statistics, the definition check and the whole-file
// byte-order conversion.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "dldata.h"
#include "dlfile.h"
#include "dlfilerepl.h"
#include "dlfix.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "dlstats.h"
#include "dltrace.h"

namespace {

// End of data (11032): an error when nothing was read, a warning when fewer
// rows than asked were read.
constexpr int kEndOfData = DL_RAND_EXHAUSTED;
constexpr int64_t kMaxBytes = INT32_MAX;       // one transfer, in bytes
constexpr int64_t kMaxRowNumber = UINT32_MAX - 1;

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

int fail_buffer(dl_status_t* st, int err, const char* routine, const char* text, int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  dl_status_text(st->buffer, text);
  return st->error;
}

int refused(dl_status_t* st, const char* routine, const char* operation, int line) {
  dl_status_fail(st, DL_FIX_NOT_SUPPORTED, __FILE__, routine, line);
  dl_status_text(st->msgs[0], operation);
  return st->error;
}

int over_limit(dl_status_t* st, const char* routine, int64_t limit, int64_t value,
               const char* what, int line) {
  dl_status_fail(st, DL_VALUE_OVER_LIMIT, __FILE__, routine, line);
  st->data64[0] = limit;
  st->data64[1] = value;
  dl_status_text(st->msgs[0], what);
  return st->error;
}

void trace_exit(int row, const char* routine, const void* self, const char* args,
                const dl_status_t* st) {
  bool failed = st->error != 0;
  if (dl_fix_exit_traced(row, failed))
    dl_trace_msg("<-%c%s: [%p] %s [%d %d %d %s]", failed ? '*' : ' ', routine, self, args,
                 st->error, st->warn, st->info, st->buffer);
}

// Writes all of `size` bytes to a plain descriptor.
int write_all(int out, const void* data, size_t size, const char* name, const char* routine,
              dl_status_t* st) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = ::write(out, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return dl_file_syserr(st, w < 0 ? errno : EIO, name, __FILE__, routine, __LINE__);
    p += w;
    size -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

namespace dl {

// ------------------------------------------------------------ helpers

bool Fix::converts() const {
  return tbl && tbl->endian != DL_TBL_LITTLE_ENDIAN && flip_data && !noflip;
}

// Grows one of the work buffers to `need` bytes (the old one freed first).
int Fix::grow(unsigned char** buffer, size_t* size, size_t need, const char* what,
              Status* status) {
  if (*size >= need && *buffer) return 0;
  if (*buffer) dl_mem_ifree(mem_handle, *buffer, __FILE__, __LINE__);
  *buffer = nullptr;
  *size = 0;
  auto* p = static_cast<unsigned char*>(dl_mem_imalloc(mem_handle, need, 0, __FILE__, __LINE__));
  if (!p) return dl_ffl_nomem(status, what, need, __FILE__, "Fix::grow", __LINE__);
  *buffer = p;
  *size = need;
  return 0;
}

// 11084, or 12137 on a remote volume, when the file is not open for writing.
int Fix::writable(const char* routine, Status* status) const {
  if (oflag & O_RDWR) return 0;
  fail(status, volume_type == DL_VOLUME_REMOTE ? DL_OFX_REMOTE_READ_ONLY : DL_STATS_READ_ONLY,
       routine, __LINE__);
  if (filename) dl_trim_filename(filename, static_cast<int>(sizeof status->buffer), status->buffer);
  return status->error;
}

int Fix::take_lock(int type, off64_t from, off64_t size, int debug, Status* status) {
  if (dl_lockf(fd, DL_WAIT_LOCK, type, SEEK_SET, from, size, debug, status)) return status->error;
  locked_by_me = true;
  lock_type = type == DL_UPGRADE_LOCK ? 2 : type;
  lock_offset = from;
  lock_size = size;
  return 0;
}

// The lock of a read over [offset, bytes): a held lock over exactly that
// range is kept (a shared one upgraded when an exclusive one is asked for);
// any other held range is released first.
int Fix::read_lock(off64_t bytes, int lock, int debug, Status* status) {
  if (locked_by_me) {
    if (lock_offset == offset && lock_size == bytes) {
      if (lock_type != 1 || lock == 1) return 0;
      if (dl_lockf(fd, DL_WAIT_LOCK, DL_UPGRADE_LOCK, SEEK_SET, offset, bytes, debug, status))
        return status->error;
      lock_type = 4;
      return 0;
    }
    if (release_lock(status)) return status->error;
  }
  return take_lock(lock == 1 ? DL_SHARED_LOCK : DL_EXCLUSIVE_LOCK, offset, bytes, debug, status);
}

// Data lengths of the requested columns into nis; in an incomplete last row
// the elements that lie in its zero-filled tail become pseudo-NULL.
void Fix::fill_nis(unsigned int rows, const unsigned char* buffer, int partial,
                   Status* status) {
  const size_t reclen = static_cast<size_t>(tbl->data_reclen);
  unsigned char* last = const_cast<unsigned char*>(buffer) + (rows - 1) * reclen;
  const int tail = tbl->data_reclen - partial;
  int k = 0;
  for (int i = 0; i < tbl->num_cols; ++i) {
    if (req_cols && !req_cols[i]) continue;
    const Col& c = tbl->cols[i];
    dl_tbl_ni_t* ni = nis ? const_cast<dl_tbl_ni_t*>(nis[k]) : nullptr;
    ++k;
    for (unsigned int r = 0; ni && r < rows; ++r) {
      uint32_t length = 0;
      int rc = dl_data_data_length(buffer + r * reclen + c.offset, c.datatype, c.length, &length);
      if (rc) {
        fail(status, rc, "Fix::read", __LINE__);
        dl_status_text(status->buffer, c.name);
        return;
      }
      ni[r] = static_cast<dl_tbl_ni_t>(length);
    }
    if (!partial) continue;
    for (int o = 0; o < c.occurrences; ++o) {
      int at = c.offset + o * c.length;
      if (at < tail) continue;
      dl_data_mimic_NULL(last + at, c.datatype, c.length);
      if (o == 0 && ni) ni[rows - 1] = -1;
    }
  }
}

// ------------------------------------------------------------ read, write

int Fix::read(unsigned int num_rows, void* buffer, int lock, int debug, Status* status) {
  const char* r = "Fix::read";
  status->count = 0;
  status->bufflen = 0;
  if (!tbl || fd <= 0) return fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "read of a closed file", __LINE__);
  if (!buffer) return dl_status_null_arg(status, "buffer", r, __FILE__, __LINE__);
  const int64_t reclen = tbl->data_reclen;
  const int64_t want = static_cast<int64_t>(num_rows) * reclen;
  if (want > kMaxBytes) return over_limit(status, r, kMaxBytes, want, "fix read", __LINE__);
  if (want == 0) return fail_buffer(status, DL_INVALID_ARGUMENT, r, "num_rows", __LINE__);
  const int bytes = static_cast<int>(want);
  auto* buf = static_cast<unsigned char*>(buffer);
  if (lock && !no_lock && read_lock(bytes, lock, debug, status)) return status->error;

  int64_t n = 0;
  if (data_mapped) {
    if (!address) return fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "read without a mapping", __LINE__);
    n = std::max<int64_t>(0, std::min<int64_t>(bytes, eof - offset));
    if (n > 0) std::memcpy(buf, static_cast<const unsigned char*>(address) + offset, static_cast<size_t>(n));
  } else {
    n = dl_read(fd, buf, bytes, debug, status);
    if (debug)
      dl_trace_msg("   %s: dl_read for %d bytes against %s (%d) returned %d: %s", r, bytes,
                   filename ? filename : "", fd, static_cast<int>(n),
                   n < 0 ? status->native_error : "successful");
  }
  unsigned int rows = 0;
  if (n > 0) {
    offset += n;
    rows = static_cast<unsigned int>(n / reclen);
  }
  if (lock == 1 && locked_by_me) {
    Status scratch(0);
    Status* slot = status->error ? &scratch : status;
    release_lock(slot);
  }
  if (n < 0 || status->error) return status->error;
  if (n == 0) return fail(status, kEndOfData, r, __LINE__);

  int partial = 0;
  if (n < bytes) {
    partial = static_cast<int>((bytes - n) % reclen);
    if (partial) {
      if (debug) dl_trace_msg("  *%s: end of data reached in middle of row", r);
      std::memset(buf + n, 0, static_cast<size_t>(partial));
      ++rows;
    }
    if (!partial || bytes != n + partial) status->warn = kEndOfData;
  }
  if (tbl->encryption == 1) tbl->decrypt_rows(buf, buf, rows);
  if (converts()) tbl->flip_rows(buf, buf, rows);
  if (rowids) {
    int64_t first = (offset - n) / reclen + 1;
    for (unsigned int i = 0; i < rows; ++i) rowids[i] = static_cast<unsigned int>(first + i);
  }
  if (nis || partial) fill_nis(rows, buf, partial, status);
  if (status->error) return status->error;
  status->count = rows;
  status->bufflen = static_cast<uint32_t>(n);
  return 0;
}

int Fix::write(unsigned int num_rows, const void* buffer, int debug, Status* status) {
  const char* r = "Fix::write";
  status->count = 0;
  if (!tbl || fd <= 0) return fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "write to a closed file", __LINE__);
  const int64_t reclen = tbl->data_reclen;
  const int64_t want = static_cast<int64_t>(num_rows) * reclen;
  if (want > kMaxBytes) return over_limit(status, r, kMaxBytes, want, "fix write", __LINE__);
  const int bytes = static_cast<int>(want);
  const void* source = buffer;
  if (converts()) {
    if (grow(&b1, &b1_size, static_cast<size_t>(bytes), "this->b1", status)) return status->error;
    tbl->flip_rows(source, b1, num_rows);
    source = b1;
  }
  if (tbl->encryption == 1) {
    // Enciphered in place in b1: the cipher leaves its output untouched
    // when the table has no key.
    if (grow(&b1, &b1_size, static_cast<size_t>(bytes), "this->b1", status)) return status->error;
    if (source != b1) std::memcpy(b1, source, static_cast<size_t>(bytes));
    tbl->encrypt_rows(b1, b1, num_rows);
    source = b1;
  }
  int w = dl_write(fd, source, bytes, debug, status);
  if (w < 0) return status->error;
  if (w < bytes) return dl_file_syserr(status, EIO, filename, __FILE__, r, __LINE__);
  const int64_t before = offset;
  offset += bytes;
  if (rowids) {
    int64_t last = offset / reclen;
    if (last > kMaxRowNumber)
      return over_limit(status, r, UINT32_MAX, last + 1, filename ? filename : "", __LINE__);
    for (unsigned int i = 0; i < num_rows; ++i)
      rowids[i] = static_cast<unsigned int>(before / reclen + 1 + i);
  }
  status->count = num_rows;
  return 0;
}

int Fix::write_blank_rows(unsigned int num_rows, Status* status) {
  const char* r = "Fix::write_blank_rows";
  const size_t reclen = static_cast<size_t>(tbl->data_reclen);
  void* b = dl_mem_icalloc(mem_handle, 1, reclen, 0, __FILE__, __LINE__);
  if (!b) return dl_ffl_nomem(status, "b", reclen, __FILE__, r, __LINE__);
  int debug = dl_fix_dbg(DL_FIX_OPEN);
  if (debug) dl_trace_msg("   %s: writing blank rows", r);
  for (unsigned int i = 0; i < num_rows; ++i) {
    int w = dl_write(fd, b, static_cast<int>(reclen), debug, status);
    if (w < 0) break;
    if (static_cast<size_t>(w) < reclen) {
      dl_file_syserr(status, EIO, filename, __FILE__, r, __LINE__);
      break;
    }
    offset += w;
  }
  dl_mem_ifree(mem_handle, b, __FILE__, __LINE__);
  return status->error;
}

// ------------------------------------------------------------ positioning

int Fix::seek(unsigned int row, Status* status) {
  status->clear();
  const char* r = "Fix::seek";
  int debug = dl_fix_dbg(DL_FIX_SEEK);
  if (dl_fix_parms(DL_FIX_SEEK)) dl_trace_msg("-> %s: [%p] [%u]", r, static_cast<void*>(this), row);
  off64_t target = 0;
  off64_t size = 0;
  unsigned int n = 0;
  if (!tbl || fd <= 0) {
    fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "seek in a closed file", __LINE__);
  } else if (row == 0) {
    if (!data_mapped || !filesize(&size, status)) target = first_row_offset;
  } else if (!get_num_rows(&n, status)) {
    if (row < first_row || static_cast<uint64_t>(row) > static_cast<uint64_t>(first_row) + n - 1) {
      fail(status, DL_END_OF_DATA, r, __LINE__);
      status->info = 0;
    } else {
      target = static_cast<off64_t>(row - 1) * tbl->data_reclen;
    }
  }
  if (!status->error && target != offset) {
    if (data_mapped) {
      offset = target;
    } else {
      int64_t at = dl_seek(fd, target, SEEK_SET, debug, status);
      if (at >= 0) offset = at;
    }
  }
  char args[48];
  dl_snprintf(args, sizeof args, "[%u]", row);
  trace_exit(DL_FIX_SEEK, r, this, args, status);
  return status->error;
}

// ------------------------------------------------------------ fetches

int Fix::fetch_seq(unsigned int num_rows, void* buffer, int lock, Status* status) {
  status->clear();
  const char* r = "Fix::fetch_seq";
  if (dl_fix_parms(DL_FIX_FETCH))
    dl_trace_msg("-> %s: [%p] [%u] [%p] [%d]", r, static_cast<void*>(this), num_rows, buffer, lock);
  if (num_rows == 0) fail_buffer(status, DL_INVALID_ARGUMENT, r, "num_rows", __LINE__);
  else if (data) fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "column data pointers on fetch", __LINE__);
  else read(num_rows, buffer, lock, dl_fix_dbg(DL_FIX_FETCH), status);
  char args[64];
  dl_snprintf(args, sizeof args, "[%u] [%d] [%llu]", num_rows, lock,
              static_cast<unsigned long long>(status->count));
  trace_exit(DL_FIX_FETCH, r, this, args, status);
  if (dl_fix_exit_traced(DL_FIX_FETCH, status->error != 0) && buffer && status->bufflen)
    dl_trace_buffer("buffer", buffer, status->bufflen);
  return status->error;
}

int Fix::fetch_row(unsigned int row, void* buffer, int lock, Status* status) {
  status->clear();
  const char* r = "Fix::fetch_row";
  if (dl_fix_parms(DL_FIX_FETCH))
    dl_trace_msg("-> %s: [%p] [%u] [%p] [%d]", r, static_cast<void*>(this), row, buffer, lock);
  if (data) fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "column data pointers on fetch", __LINE__);
  else if (!seek(row, status)) read(1, buffer, lock, dl_fix_dbg(DL_FIX_FETCH), status);
  char args[48];
  dl_snprintf(args, sizeof args, "[%u] [%d]", row, lock);
  trace_exit(DL_FIX_FETCH, r, this, args, status);
  if (dl_fix_exit_traced(DL_FIX_FETCH, status->error != 0) && buffer && status->bufflen)
    dl_trace_buffer("buffer", buffer, status->bufflen);
  return status->error;
}

int Fix::prepare_idx(const Idx*, const void*, int, Status* status) {
  status->clear();
  refused(status, "Fix::prepare_idx", "Prepare idx", __LINE__);
  trace_exit(DL_FIX_SEEK, "Fix::prepare_idx", this, "", status);
  return status->error;
}

int Fix::fetch_idx(void*, int, int, Status* status) {
  status->clear();
  refused(status, "Fix::fetch_idx", "Fetch idx", __LINE__);
  trace_exit(DL_FIX_FETCH, "Fix::fetch_idx", this, "", status);
  return status->error;
}

int Fix::delet(unsigned int row, Status* status) {
  status->clear();
  refused(status, "Fix::delet", "Delete", __LINE__);
  char args[32];
  dl_snprintf(args, sizeof args, "[%u]", row);
  trace_exit(DL_FIX_DELETE, "Fix::delet", this, args, status);
  return status->error;
}

// ------------------------------------------------------------ insert

int Fix::insert(unsigned int num_rows, const void* buffer, Status* status) {
  status->clear();
  const char* r = "Fix::insert";
  int debug = dl_fix_dbg(DL_FIX_INSERT);
  if (dl_fix_parms(DL_FIX_INSERT)) {
    dl_trace_msg("-> %s: [%p] [%u] [%p]", r, static_cast<void*>(this), num_rows, buffer);
    if (buffer && tbl)
      dl_trace_buffer("rows", buffer, static_cast<size_t>(num_rows) * static_cast<size_t>(tbl->data_reclen));
  }
  char args[48];
  dl_snprintf(args, sizeof args, "[%u]", num_rows);
  auto done = [&]() {
    trace_exit(DL_FIX_INSERT, r, this, args, status);
    return status->error;
  };
  if (!tbl || fd <= 0) fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "insert into a closed file", __LINE__);
  else if (num_rows == 0) fail_buffer(status, DL_INVALID_ARGUMENT, r, "num_rows", __LINE__);
  else if (!buffer) dl_status_null_arg(status, "buffer", r, __FILE__, __LINE__);
  else if (writable(r, status)) {
  } else if (data_mapped) {
    fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "insert on mapped file", __LINE__);
  } else if (data) {
    fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "column data pointers on insert", __LINE__);
  }
  if (status->error) return done();

  const int64_t reclen = tbl->data_reclen;
  const int64_t bytes = static_cast<int64_t>(num_rows) * reclen;
  if (bytes > kMaxBytes) {
    over_limit(status, r, kMaxBytes, bytes, "fix write", __LINE__);
    return done();
  }
  const void* rows = buffer;
  bool partial_cols = false;
  for (int i = 0; req_cols && i < tbl->num_cols; ++i)
    if (!req_cols[i]) partial_cols = true;
  if (partial_cols) {
    if (grow(&b2, &b2_size, static_cast<size_t>(bytes), "this->b2", status)) return done();
    std::memcpy(b2, buffer, static_cast<size_t>(bytes));
    for (unsigned int n = 0; n < num_rows; ++n)
      for (int i = 0; i < tbl->num_cols; ++i) {
        if (req_cols[i]) continue;
        const Col& c = tbl->cols[i];
        for (int o = 0; o < c.occurrences; ++o)
          dl_data_mimic_NULL(b2 + n * reclen + c.offset + o * c.length, c.datatype, c.length);
      }
    rows = b2;
  }
  if (release_lock(status)) return done();

  // Appenders queue on an exclusive lock from the end of the file to
  // infinity; the size is read again first so that the request does not
  // reach back over rows that other processes keep locked.
  bool locked = false;
  off64_t held_from = eof;
  if (!no_lock) {
    if (!exclusive) {
      int64_t size = dl_ftell(fd, debug, status);
      if (size < 0) return done();
      eof = size;
    }
    held_from = eof;
    if (take_lock(DL_EXCLUSIVE_LOCK, held_from, 0, debug, status)) return done();
    locked = true;
  }
  int64_t start = dl_seek(fd, 0, SEEK_END, debug, status);
  if (start >= 0) {
    offset = start;
    if (!write(num_rows, rows, debug, status)) {
      eof = offset;
      tbl->cardinality += num_rows;
    }
  }
  if (!locked) return done();
  // Keep the exclusive lock over exactly the rows appended: release what
  // lies before them and beyond the new end. After a failure, release all.
  Status scratch(0);
  if (!status->error && start > held_from &&
      dl_lockf(fd, DL_UNLOCK, 0, SEEK_SET, held_from, start - held_from, debug, &scratch))
    status->copy(&scratch);
  if (!status->error && dl_lockf(fd, DL_UNLOCK, 0, SEEK_SET, eof, 0, debug, &scratch))
    status->copy(&scratch);
  if (!status->error) {
    lock_type = 2;
    lock_offset = start;
    lock_size = eof - start;
    status->count = num_rows;
    return done();
  }
  dl_lockf(fd, DL_UNLOCK, 0, SEEK_SET, held_from, 0, debug, &scratch);
  locked_by_me = false;
  lock_type = 0;
  return done();
}

// ------------------------------------------------------------ update

int Fix::update(unsigned int row, const void* buffer, Status* status) {
  status->clear();
  const char* r = "Fix::update";
  int debug = dl_fix_dbg(DL_FIX_UPDATE);
  if (dl_fix_parms(DL_FIX_UPDATE)) {
    dl_trace_msg("-> %s: [%p] [%u] [%p]", r, static_cast<void*>(this), row, buffer);
    if (buffer && tbl) dl_trace_buffer("buffer", buffer, static_cast<size_t>(tbl->data_reclen));
  }
  char args[48];
  dl_snprintf(args, sizeof args, "[%u]", row);
  if (!tbl || fd <= 0) {
    fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "update of a closed file", __LINE__);
  } else if (writable(r, status)) {
  } else if (!data) {
    fail(status, DL_PAGE_NO_COLUMN_DATA, r, __LINE__);
  } else if (!req_cols) {
    fail(status, DL_PAGE_NO_REQUESTED_COLUMNS, r, __LINE__);
  } else if (data_mapped && (converts() || tbl->encryption == 1)) {
    // The mapped road copies values as given: it cannot convert or encipher.
    fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "update on mapped file", __LINE__);
  }
  if (status->error) {
    trace_exit(DL_FIX_UPDATE, r, this, args, status);
    return status->error;
  }
  // The nested seek, read and write must not see the caller's arguments.
  unsigned int* saved_rowids = rowids;
  const dl_tbl_ni_t** saved_nis = nis;
  const void** values = data;
  const bool* requested = req_cols;
  rowids = nullptr;
  nis = nullptr;
  data = nullptr;
  req_cols = nullptr;
  const size_t reclen = static_cast<size_t>(tbl->data_reclen);
  bool all = true;
  for (int i = 0; i < tbl->num_cols; ++i)
    if (!requested[i]) all = false;
  auto put_columns = [&](unsigned char* image) {
    int k = 0;
    for (int i = 0; i < tbl->num_cols; ++i) {
      if (!requested[i]) continue;
      const Col& c = tbl->cols[i];
      const void* v = values[k++];
      if (v) std::memcpy(image + c.offset, v, static_cast<size_t>(c.length) * c.occurrences);
    }
  };

  if (!seek(row, status) && !no_lock) {
    bool covered = locked_by_me && lock_type != 1 && lock_offset <= offset &&
                   (lock_size == 0 || lock_offset + lock_size >= offset + static_cast<off64_t>(reclen));
    if (covered) {
    } else if (locked_by_me && lock_type == 1 && lock_offset == offset &&
               lock_size == static_cast<off64_t>(reclen)) {
      take_lock(DL_UPGRADE_LOCK, offset, static_cast<off64_t>(reclen), debug, status);
    } else if (!release_lock(status)) {
      take_lock(DL_EXCLUSIVE_LOCK, offset, static_cast<off64_t>(reclen), debug, status);
    }
  }
  if (!status->error && data_mapped) {
    put_columns(static_cast<unsigned char*>(address) + offset);
    status->count = 1;
  } else if (!status->error && !grow(&b2, &b2_size, reclen, "this->b2", status)) {
    if (all) std::memset(b2, 0, reclen);
    else if (buffer) std::memcpy(b2, buffer, reclen);
    else read(1, b2, 0, debug, status);
    if (!status->error) {
      status->warn = 0;
      put_columns(b2);
      if (!seek(row, status)) write(1, b2, debug, status);
    }
  }
  if (status->error && locked_by_me) {
    Status scratch(0);
    release_lock(&scratch);
  }
  rowids = saved_rowids;
  nis = saved_nis;
  data = values;
  req_cols = requested;
  trace_exit(DL_FIX_UPDATE, r, this, args, status);
  return status->error;
}

// ------------------------------------------------------------ sizes

int Fix::get_num_rows(unsigned int* num_rows, Status* status) {
  status->clear();
  if (!num_rows) return dl_status_null_arg(status, "num_rows", "Fix::get_num_rows", __FILE__, __LINE__);
  *num_rows = 0;
  if (!tbl || tbl->data_reclen <= 0)
    return fail_buffer(status, DL_FIX_NOT_SUPPORTED, "Fix::get_num_rows", "row count of a closed file", __LINE__);
  off64_t size = 0;
  if (filesize(&size, status)) return status->error;
  int64_t n = eof / tbl->data_reclen - static_cast<int64_t>(first_row) + 1;
  *num_rows = static_cast<unsigned int>(std::min<int64_t>(std::max<int64_t>(n, 0), UINT32_MAX));
  return 0;
}

int Fix::filesize(off64_t* size, Status* status) {
  status->clear();
  const char* r = "Fix::filesize";
  if (!size) return dl_status_null_arg(status, "size", r, __FILE__, __LINE__);
  if (fd <= 0) return fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "size of a closed file", __LINE__);
  if (!exclusive) {
    int64_t now = dl_ftell(fd, 0, status);
    if (now < 0) return status->error;
    if (data_mapped && address && now != eof) {
      dl_imunmap(fd, address, 0, status, __FILE__, __LINE__);
      address = nullptr;
      if (status->error) return status->error;
      eof = now;
      address = dl_immap(fd, 0, eof, 0, status, __FILE__, __LINE__);
      if (!address) return status->error;
    }
    eof = now;
  }
  *size = eof;
  return 0;
}

int Fix::statistics(TblStats* stats, Status* status) {
  status->clear();
  if (!stats) return dl_status_null_arg(status, "stats", "Fix::statistics", __FILE__, __LINE__);
  dl_finfo_t info;
  if (dl_ffinfo(fd, &info, 0, status) || stats->set_modified_timestamp(&info.modified, status))
    return status->error;
  return Ffl::statistics(stats, status);
}

// ------------------------------------------------------------ definition check

int Fix::eval_tbl(Status* status) {
  status->clear();
  if (Ffl::eval_tbl(status)) return status->error;
  const char* layout = nullptr;
  if (tbl->deletes) layout = "DELETES";
  else if (tbl->compression & ~DL_TBL_COMPRESSION_OFF) layout = "COMPRESSION";
  else if (tbl->null_indicators) layout = "NULL_INDICATORS";
  else if (tbl->reclen_length) layout = "RECLEN_LENGTH";
  else if (tbl->header_reclen) layout = "UNKNOWN";  // any other row prefix
  if (layout) {
    fail(status, DL_OPT_UNKNOWN_OPTION, "Fix::eval_tbl", __LINE__);
    dl_status_text(status->msgs[0], layout);
    return status->error;
  }
  min_reclen = max_reclen = tbl->data_reclen;
  flip_data = false;
  for (int i = 0; i < tbl->num_cols; ++i) {
    const Col& c = tbl->cols[i];
    if (dl_datatype_needs_data_length(c.datatype)) {
      fail(status, DL_FFL_NO_DATA_LENGTH, "Fix::eval_tbl", __LINE__);
      dl_status_text(status->buffer, dl_data_token(c.datatype));
      return status->error;
    }
    if (dl_datatype_endian_sensitive(c.datatype, c.length)) flip_data = true;
  }
  return 0;
}

// ------------------------------------------------------------ byte order

// Writes the converted file into `out`: the skipped rows and a trailing
// fragment as they are, every whole row in between converted.
int Fix::flip_copy(int out, int debug, Status* status) {
  const char* r = "Fix::flip";
  const int64_t reclen = tbl->data_reclen;
  const int64_t body = std::max<int64_t>(0, eof - first_row_offset);
  const int64_t whole = body / reclen;
  const size_t block = static_cast<size_t>(reclen) * DL_FIX_ROWS_PER_READ;
  unsigned char* b = static_cast<unsigned char*>(dl_mem_imalloc(mem_handle, block, 0, __FILE__, __LINE__));
  if (!b) return dl_ffl_nomem(status, "b", block, __FILE__, r, __LINE__);
  auto raw = [&](int64_t from, int64_t length) {
    if (length <= 0) return 0;
    if (dl_seek(fd, from, SEEK_SET, debug, status) < 0) return status->error;
    while (length > 0) {
      int chunk = static_cast<int>(std::min<int64_t>(length, static_cast<int64_t>(block)));
      int n = dl_read(fd, b, chunk, debug, status);
      if (n < 0) return status->error;
      if (n == 0) return fail(status, kEndOfData, r, __LINE__);
      if (write_all(out, b, static_cast<size_t>(n), filename, r, status)) return status->error;
      length -= n;
    }
    return 0;
  };
  uint64_t done = 0;
  if (!raw(0, std::min<int64_t>(first_row_offset, eof))) {
    int64_t at = dl_seek(fd, first_row_offset, SEEK_SET, debug, status);
    if (at >= 0) offset = at;
  }
  while (!status->error && static_cast<int64_t>(done) < whole) {
    unsigned int c = static_cast<unsigned int>(
        std::min<int64_t>(DL_FIX_ROWS_PER_READ, whole - static_cast<int64_t>(done)));
    if (read(c, b, 0, debug, status)) break;
    if (status->count != c) {
      fail(status, kEndOfData, r, __LINE__);
      break;
    }
    tbl->flip_rows(b, b, c);
    if (tbl->encryption == 1) tbl->encrypt_rows(b, b, c);
    if (write_all(out, b, static_cast<size_t>(c * reclen), filename, r, status)) break;
    done += c;
  }
  if (!status->error) raw(first_row_offset + whole * reclen, body - whole * reclen);
  dl_mem_ifree(mem_handle, b, __FILE__, __LINE__);
  if (status->error) return status->error;
  status->warn = 0;
  status->count = done;
  return 0;
}

int Fix::flip(const char* filename_in, const char* option_list, const Tbl* tbl_in,
              Status* status) {
  status->clear();
  const char* r = "Fix::flip";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  int debug = dl_fix_dbg(DL_FIX_FLIP);
  if (dl_fix_parms(DL_FIX_FLIP))
    dl_trace_msg("-> %s: [%s] [%s] [%p]", r, filename_in ? filename_in : "", list,
                 static_cast<const void*>(tbl_in));
  uint64_t done = 0;
  int warn = 0;
  Fix f;
  char words[300];
  if (!filename_in) {
    dl_status_null_arg(status, "filename", r, __FILE__, __LINE__);
  } else if (!dl_ffl_copy_list(list, nullptr, "option_list", __FILE__, r, __LINE__, status)) {
    dl_snprintf(words, sizeof words, "EXCLUSIVE NOFLIP %s", list);
    f.open(filename_in, words, tbl_in, status);
  }
  dl_file_replace copy;
  if (status->error || !f.fd) {
  } else if (!f.flip_data) {
    warn = DL_FIX_NOTHING_TO_FLIP;
  } else if (f.num_specs > 1) {
    fail_buffer(status, DL_FIX_NOT_SUPPORTED, r, "flip of a file set", __LINE__);
  } else if (!dl_file_replace_begin(&copy, f.filename, "", r, status)) {
    if (!f.flip_copy(copy.fd, debug, status)) done = status->count;
    dl_file_replace_end(&copy, r, status);
  }
  if (f.fd > 0 || f.handle >= 0) {
    Status later(0);
    f.close(&later);
    if (!status->error && later.error) status->copy(&later);
  }
  if (!status->error) {
    status->warn = warn;
    status->count = done;
  }
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_FLIP, failed))
    dl_trace_msg("<-%c%s: [%s] [%s] [%p] [%llu] [%d %d %d %s]", failed ? '*' : ' ', r,
                 filename_in ? filename_in : "", list, static_cast<const void*>(tbl_in),
                 static_cast<unsigned long long>(status->count), status->error, status->warn,
                 status->info, status->buffer);
  return status->error;
}

}  // namespace dl
