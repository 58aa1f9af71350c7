// Transaction journal: transaction ids, record chain, savepoints, forward
// and backward reading.
//
// File layout: records from offset 0, each a 20-byte dl_txn_rec_t header and
// its payload; the next record follows at offset + 20 + txn_length. The
// logical end (file_eof) lives in memory only; bytes beyond it are dead and
// are overwritten by the next write. Offsets are 32 bits, so a write that
// would carry the end past 2^32 - 1 is refused.

#include "dltxm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "dlfile.h"
#include "dlmem.h"
#include "dlthread.h"

namespace {

// Guards the transaction table; the journal operations themselves run
// without it (one thread per transaction).
dl::GlobalObject<dl::Mtx> Dl_txm_mtx("Dl_txm_mtx", __FILE__, __LINE__);

dl_txn_t** Dl_txns = nullptr;  // entry 0 never used
int Dl_avail_txns = 0;
int Dl_used_txns = 0;
int Dl_txn_errno = 0;

constexpr int kHeader = static_cast<int>(sizeof(dl_txn_rec_t));
constexpr int kGrow = 16;
constexpr int kTempAttempts = 8;

int nomem(dl::Status* st, const char* storage, size_t bytes, const char* routine, int line) {
  Dl_txn_errno = errno;
  return dl_status_nomem(st, storage, bytes, __FILE__, routine, line);
}

int fail_xid(dl::Status* st, int err, int xid, const char* what, const char* routine,
             int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  st->data[0] = xid;
  if (what) dl_status_text(st->buffer, what);
  return st->error;
}

int over_limit(dl::Status* st, const char* what, int64_t limit, int64_t value,
               const char* routine, int line) {
  dl_status_fail(st, DL_VALUE_OVER_LIMIT, __FILE__, routine, line);
  st->data64[0] = limit;
  st->data64[1] = value;
  dl_status_text(st->msgs[0], what);
  return st->error;
}

int bad_record(dl::Status* st, int err, uint32_t offset, int length, const char* routine,
               int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  st->data64[0] = offset;
  st->data[0] = length;
  return st->error;
}

// The record of an xid in use, or null.
dl_txn_t* txn_in_use(int xid) {
  dl::MtxGuard guard(Dl_txm_mtx.obj);
  if (!Dl_txns || xid < 1 || xid > Dl_avail_txns) return nullptr;
  dl_txn_t* t = Dl_txns[xid];
  return t && t->avail_flag == 0 ? t : nullptr;
}

// ------------------------------------------------- transaction ids (locked)

int dl_txm_assign_new_xid(int* xid, dl::Status* status) {
  int id = 0;
  if (!Dl_txns) {
    Dl_txns = static_cast<dl_txn_t**>(
        dl_mem_icalloc(DL_MEM_DATA_HANDLE, kGrow, sizeof(dl_txn_t*), 0, __FILE__, __LINE__));
    if (!Dl_txns) return nomem(status, "Dl_txns", kGrow * sizeof(dl_txn_t*), __func__, __LINE__);
    Dl_avail_txns = kGrow - 1;
    Dl_used_txns = 0;
    id = 1;
  } else if (Dl_used_txns < Dl_avail_txns) {
    for (id = 1; id <= Dl_avail_txns && Dl_txns[id]; ++id) {
    }
  } else {
    size_t n = static_cast<size_t>(Dl_avail_txns) + kGrow + 1;
    auto** grown = static_cast<dl_txn_t**>(
        dl_mem_icalloc(DL_MEM_DATA_HANDLE, n, sizeof(dl_txn_t*), 0, __FILE__, __LINE__));
    if (!grown) return nomem(status, "Dl_txns", n * sizeof(dl_txn_t*), __func__, __LINE__);
    std::memcpy(grown + 1, Dl_txns + 1, static_cast<size_t>(Dl_avail_txns) * sizeof(dl_txn_t*));
    dl_mem_ifree(DL_MEM_DATA_HANDLE, Dl_txns, __FILE__, __LINE__);
    Dl_txns = grown;
    id = Dl_avail_txns + 1;
    Dl_avail_txns += kGrow;
  }
  auto* t = static_cast<dl_txn_t*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, sizeof(dl_txn_t), 0, __FILE__, __LINE__));
  if (!t) return nomem(status, "dl_txn_t", sizeof(dl_txn_t), __func__, __LINE__);
  t->avail_flag = -1;
  t->last_txn_length = -1;
  Dl_txns[id] = t;
  ++Dl_used_txns;
  *xid = id;
  return 0;
}

int dl_txm_get_avail_xid(int* xid, dl::Status* status) {
  for (int id = 1; Dl_txns && id <= Dl_avail_txns; ++id) {
    if (Dl_txns[id] && Dl_txns[id]->avail_flag == 1) {
      *xid = id;
      return 0;
    }
  }
  return dl_txm_assign_new_xid(xid, status);
}

int dl_txm_release_xid(int xid, dl::Status* status) {
  if (!Dl_txns || xid < 1 || xid > Dl_avail_txns || !Dl_txns[xid])
    return fail_xid(status, DL_TXM_NO_XID, xid, nullptr, __func__, __LINE__);
  dl_txn_t* t = Dl_txns[xid];
  if (t->spts) dl_mem_ifree(DL_MEM_DATA_HANDLE, t->spts, __FILE__, __LINE__);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, t, __FILE__, __LINE__);
  Dl_txns[xid] = nullptr;
  --Dl_used_txns;
  return 0;
}

int dl_txm_find_handle(int handle, int* xid, dl::Status* status) {
  for (int id = 1; Dl_txns && id <= Dl_avail_txns; ++id) {
    dl_txn_t* t = Dl_txns[id];
    if (t && t->avail_flag == 0 && t->private_flag && t->file_handle == handle) {
      *xid = id;
      return 0;
    }
  }
  return fail_xid(status, DL_TXM_NO_HANDLE, handle, nullptr, __func__, __LINE__);
}

// -------------------------------------------------------------- savepoints

int dl_txm_assign_new_spt(dl_txn_t* t, int* spt, dl::Status* status) {
  if (!t->spts) {
    t->spts = static_cast<dl_spt_t*>(
        dl_mem_icalloc(DL_MEM_DATA_HANDLE, kGrow, sizeof(dl_spt_t), 0, __FILE__, __LINE__));
    if (!t->spts) {
      nomem(status, "new spt", kGrow * sizeof(dl_spt_t), __func__, __LINE__);
      dl_status_text(status->buffer, "new spt");
      return status->error;
    }
    t->avail_spts = kGrow - 1;
  } else if (t->used_spts >= t->avail_spts) {
    size_t old_n = static_cast<size_t>(t->avail_spts) + 1;
    size_t n = old_n + kGrow;
    auto* grown = static_cast<dl_spt_t*>(dl_mem_irecalloc(
        DL_MEM_DATA_HANDLE, t->spts, n, sizeof(dl_spt_t), old_n, 0, __FILE__, __LINE__));
    if (!grown) {
      nomem(status, "new spt", n * sizeof(dl_spt_t), __func__, __LINE__);
      dl_status_text(status->buffer, "new spt");
      return status->error;
    }
    t->spts = grown;
    t->avail_spts += kGrow;
  }
  *spt = ++t->used_spts;
  return 0;
}

// The offset of savepoint n after the checks that seek and flush share.
int savepoint_offset(dl_txn_t* t, int n, const char* what, uint32_t* offset,
                     dl::Status* status, const char* routine) {
  if (n < 1 || n > t->used_spts || !t->spts || t->spts[n].file_offset == 0)
    return fail_xid(status, DL_TXM_BAD_SAVEPOINT, n, what, routine, __LINE__);
  if (t->spts[n].file_offset >= t->file_eof)
    return fail_xid(status, DL_TXM_SAVEPOINT_AT_END, n, nullptr, routine, __LINE__);
  *offset = t->spts[n].file_offset;
  return 0;
}

// The transaction both reads name after the checks they share: an xid in
// use (reported as "txm write", as for writes), then the output arguments.
int read_txn(int xid, const int* num_bytes, const void* buffer, dl_txn_t** t,
             dl::Status* status, const char* routine) {
  *t = txn_in_use(xid);
  if (!*t) return fail_xid(status, DL_TXM_BAD_XID, xid, "txm write", routine, __LINE__);
  if (!num_bytes) return dl_status_null_arg(status, "Num_Bytes", routine, __FILE__, __LINE__);
  if (!buffer) return dl_status_null_arg(status, "Buffer", routine, __FILE__, __LINE__);
  return 0;
}

void reset_chain(dl_txn_t* t) {
  t->txn_count = 0;
  t->used_spts = 0;
  t->last_txn_offset = 0;
  t->last_txn_length = -1;
  t->file_eof = 0;
}

// Creates a temporary journal file: a fresh name in the temporary folder,
// made exclusively with mode 0600; a name taken meanwhile is replaced.
int create_temp_file(dl_txn_t* t, dl::Status* status) {
  for (int attempt = 0;; ++attempt) {
    char name[256] = "";
    if (dl_file_name(name, sizeof name, "TEMPNAME", t->debug_flag, status)) return status->error;
    int handle = 0;
    if (dl_txm_open_file(name, "TEMPFILE PRIVATE DELETE_ON_EXIT", status, &handle) == 0) {
      t->file_handle = handle;
      dl_status_text(t->filename, name);
      return 0;
    }
    if (status->info != EEXIST || attempt + 1 >= kTempAttempts) return status->error;
  }
}

int write_all(dl_txn_t* t, const void* buffer, int size, dl::Status* status) {
  int n = dl_write(t->file_handle, buffer, size, t->debug_flag, status);
  return n < 0 ? status->error : 0;
}

// The bytes read (fewer only at the end of the file), or -1 with the status
// filled.
int read_some(dl_txn_t* t, void* buffer, int size, dl::Status* status) {
  return dl_read(t->file_handle, buffer, size, t->debug_flag, status);
}

}  // namespace

// ------------------------------------------------------------------- files

extern "C" int dl_txm_open_file(const char* Filename, const char* File_Options,
                                dl::Status* Status, int* Handle) {
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  if (!Handle) return DL_NULL_ARG(Status, "Handle");
  *Handle = 0;
  if (!Filename) return DL_NULL_ARG(Status, "Filename");
  int h = dl_open(Filename, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW,
                  File_Options ? File_Options : "", 0, Status);
  if (h < 0) return Status->error;
  *Handle = h;
  return 0;
}

extern "C" int dl_txm_close_file(int Handle, dl::Status* Status) {
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  return dl_close(Handle, 0, Status);
}

// ----------------------------------------------------------- open and begin

extern "C" int dl_txm_open(const char* Log_Filename, int Options, dl::Status* Status,
                           const char* File_Options, int* Handle) {
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  if (!Handle) return DL_NULL_ARG(Status, "Handle");
  *Handle = 0;
  if (!Log_Filename) return DL_NULL_ARG(Status, "Log_Filename");
  if (std::strlen(Log_Filename) > 255) {
    DL_FAIL(Status, DL_FILE_NAME_EMPTY);
    dl_status_text(Status->buffer, ">255 long");
    return Status->error;
  }
  int handle = 0;
  if (dl_txm_open_file(Log_Filename, File_Options, Status, &handle)) return Status->error;
  int xid = 0;
  {
    dl::MtxGuard guard(Dl_txm_mtx.obj);
    if (dl_txm_assign_new_xid(&xid, Status) == 0) {
      dl_txn_t* t = Dl_txns[xid];
      t->file_handle = handle;
      dl_status_text(t->filename, Log_Filename);
      t->options = Options;
      t->avail_flag = 0;
      t->private_flag = 1;
    }
  }
  if (Status->error) {
    // The journal could not be recorded: leave no file behind.
    dl::Status scratch(0);
    dl_close(handle, 0, &scratch);
    dl_remove(Log_Filename, "", 0, &scratch);
    return Status->error;
  }
  *Handle = handle;
  return 0;
}

extern "C" int dl_txm_begin(int Handle, int Options, dl::Status* Status, int* Xid) {
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  if (!Xid) return DL_NULL_ARG(Status, "Xid");
  *Xid = 0;
  int xid = 0;
  dl_txn_t* t = nullptr;
  {
    dl::MtxGuard guard(Dl_txm_mtx.obj);
    if (Handle) {
      if (dl_txm_find_handle(Handle, &xid, Status)) return Status->error;
      t = Dl_txns[xid];
    } else {
      if (dl_txm_get_avail_xid(&xid, Status)) return Status->error;
      t = Dl_txns[xid];
      if (!t->file_handle && create_temp_file(t, Status)) {
        dl::Status scratch(0);
        dl_txm_release_xid(xid, &scratch);
        return Status->error;
      }
      t->options = Options;
      t->avail_flag = t->private_flag = t->save_flag = t->debug_flag = 0;
    }
  }
  if (dl_seek(t->file_handle, 0, SEEK_SET, t->debug_flag, Status) < 0) return Status->error;
  reset_chain(t);
  *Xid = xid;
  return 0;
}

// ------------------------------------------------------------------ write

extern "C" int dl_txm_write(int Xid, int Options, dl::Status* Status, int Num_Bytes,
                            void* Buffer, ...) {
  (void)Options;
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  dl_txn_t* t = txn_in_use(Xid);
  if (!t) return fail_xid(Status, DL_TXM_BAD_XID, Xid, "txm write", __func__, __LINE__);
  if (Num_Bytes < 1 || Num_Bytes > DL_TXM_MAX_NUM_BYTES)
    return fail_xid(Status, DL_TXM_BAD_LENGTH, Num_Bytes, nullptr, __func__, __LINE__);
  if (!Buffer) return DL_NULL_ARG(Status, "Buffer");

  // Everything is checked before the first byte is written.
  int64_t total = Num_Bytes;
  va_list args;
  va_start(args, Buffer);
  for (;;) {
    int len = va_arg(args, int);
    if (len == 0) break;
    void* buf = va_arg(args, void*);
    if (len < 0 || !buf) {
      va_end(args);
      DL_FAIL(Status, DL_BAD_PARAMETER);
      Status->data[0] = len;
      dl_status_text(Status->buffer, "dl_txm_write parm");
      return Status->error;
    }
    total += len;
    if (total > INT32_MAX) break;
  }
  va_end(args);
  if (total > INT32_MAX)
    return over_limit(Status, "journal record length", INT32_MAX, total, __func__, __LINE__);
  int64_t new_end = static_cast<int64_t>(t->file_eof) + kHeader + total;
  if (new_end > static_cast<int64_t>(UINT32_MAX))
    return over_limit(Status, "journal end", UINT32_MAX, new_end, __func__, __LINE__);

  if (dl_seek(t->file_handle, t->file_eof, SEEK_SET, t->debug_flag, Status) < 0)
    return Status->error;
  dl_txn_rec_t rec;
  rec.xid = Xid;
  rec.spt = t->used_spts;
  rec.txn_length = static_cast<int32_t>(total);
  rec.last_txn_offset = t->last_txn_offset;
  rec.last_txn_length = t->last_txn_length;
  if (write_all(t, &rec, kHeader, Status) || write_all(t, Buffer, Num_Bytes, Status))
    return Status->error;
  va_start(args, Buffer);
  for (;;) {
    int len = va_arg(args, int);
    if (len == 0) break;
    void* buf = va_arg(args, void*);
    if (write_all(t, buf, len, Status)) {
      va_end(args);
      return Status->error;
    }
  }
  va_end(args);

  t->last_txn_offset = t->file_eof;
  t->last_txn_length = rec.txn_length;
  t->txn_count += 1;
  t->file_eof = static_cast<uint32_t>(new_end);
  if (rec.txn_length > t->max_txn_len) t->max_txn_len = rec.txn_length;
  return 0;
}

// --------------------------------------------------------- savepoint, seek

extern "C" int dl_txm_savepoint(int Xid, int Options, dl::Status* Status, int* Savepoint) {
  (void)Options;
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  if (!Savepoint) return DL_NULL_ARG(Status, "Savepoint");
  *Savepoint = 0;
  dl_txn_t* t = txn_in_use(Xid);
  if (!t) return fail_xid(Status, DL_TXM_BAD_XID, Xid, "txm savepoint", __func__, __LINE__);
  Status->count = static_cast<uint64_t>(t->txn_count);
  if (t->file_eof == 0) return 0;
  int n = 0;
  if (dl_txm_assign_new_spt(t, &n, Status)) return Status->error;
  t->spts[n] = dl_spt_t{t->file_eof, t->txn_count, t->last_txn_offset, t->last_txn_length};
  Status->count = static_cast<uint64_t>(t->txn_count);
  *Savepoint = n;
  return 0;
}

extern "C" int dl_txm_seek(int Xid, int Options, dl::Status* Status, int Savepoint) {
  (void)Options;
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  dl_txn_t* t = txn_in_use(Xid);
  if (!t) return fail_xid(Status, DL_TXM_BAD_XID, Xid, "txm seek", __func__, __LINE__);
  uint32_t offset = 0;
  if (Savepoint != 0 && savepoint_offset(t, Savepoint, "txm seek", &offset, Status, __func__))
    return Status->error;
  if (dl_seek(t->file_handle, offset, SEEK_SET, t->debug_flag, Status) < 0)
    return Status->error;
  Status->bufflen = static_cast<uint32_t>(t->max_txn_len);
  return 0;
}

// ---------------------------------------------------------------- reading

extern "C" int dl_txm_read(int Xid, int Options, dl::Status* Status, int* Num_Bytes,
                           void* Buffer) {
  (void)Options;
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  dl_txn_t* t = nullptr;
  if (read_txn(Xid, Num_Bytes, Buffer, &t, Status, __func__)) return Status->error;
  int64_t pos = dl_seek(t->file_handle, 0, SEEK_CUR, t->debug_flag, Status);
  if (pos < 0) return Status->error;
  if (pos >= t->file_eof) {
    // A dead record or the end of the file: stop at the logical end.
    if (dl_seek(t->file_handle, t->file_eof, SEEK_SET, t->debug_flag, Status) < 0)
      return Status->error;
    return DL_FAIL(Status, DL_TXM_END);
  }
  dl_txn_rec_t rec;
  int n = read_some(t, &rec, kHeader, Status);
  if (n < 0) return Status->error;
  if (n == 0) return DL_FAIL(Status, DL_TXM_END);
  uint32_t offset = static_cast<uint32_t>(pos);
  // The payload must fit the buffer a seek announced and lie below the end.
  if (n < kHeader || rec.txn_length < 1 || rec.txn_length > t->max_txn_len ||
      pos + kHeader + rec.txn_length > t->file_eof)
    return bad_record(Status, DL_TXM_SHORT_RECORD, offset, rec.txn_length, __func__, __LINE__);
  n = read_some(t, Buffer, rec.txn_length, Status);
  if (n < 0) return Status->error;
  if (n < rec.txn_length)
    return bad_record(Status, DL_TXM_SHORT_RECORD, offset, rec.txn_length, __func__, __LINE__);
  *Num_Bytes = rec.txn_length;
  return 0;
}

extern "C" int dl_txm_read_last(int Xid, int Options, dl::Status* Status, int* Num_Bytes,
                                void* Buffer, int* Savepoint) {
  (void)Options;
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  dl_txn_t* t = nullptr;
  if (read_txn(Xid, Num_Bytes, Buffer, &t, Status, __func__)) return Status->error;
  if (!Savepoint) return DL_NULL_ARG(Status, "Savepoint");
  if (t->last_txn_length < 0) return DL_FAIL(Status, DL_TXM_NO_RECORD);
  uint32_t offset = t->last_txn_offset;
  if (dl_seek(t->file_handle, offset, SEEK_SET, t->debug_flag, Status) < 0)
    return Status->error;
  dl_txn_rec_t rec;
  int n = read_some(t, &rec, kHeader, Status);
  if (n < 0) return Status->error;
  // The header must be the record the chain promised and link to one that
  // ends exactly where it starts.
  bool linked = rec.last_txn_length == -1
                    ? rec.last_txn_offset == 0
                    : rec.last_txn_length >= 1 &&
                          static_cast<int64_t>(rec.last_txn_offset) + kHeader +
                                  rec.last_txn_length == offset;
  if (n < kHeader || rec.txn_length != t->last_txn_length || !linked)
    return bad_record(Status, DL_TXM_SHORT_HEADER, offset, rec.txn_length, __func__, __LINE__);
  n = read_some(t, Buffer, rec.txn_length, Status);
  if (n < 0) return Status->error;
  if (n < rec.txn_length)
    return bad_record(Status, DL_TXM_SHORT_RECORD, offset, rec.txn_length, __func__, __LINE__);
  t->last_txn_offset = rec.last_txn_offset;
  t->last_txn_length = rec.last_txn_length;
  *Num_Bytes = rec.txn_length;
  *Savepoint = rec.spt;
  return 0;
}

// ------------------------------------------------------------ flush, close

extern "C" int dl_txm_flush(int Xid, int Options, dl::Status* Status, int Savepoint) {
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  dl_txn_t* t = txn_in_use(Xid);
  if (!t) return fail_xid(Status, DL_TXM_BAD_XID, Xid, "txm write", __func__, __LINE__);
  if (Savepoint != 0) {
    uint32_t offset = 0;
    if (savepoint_offset(t, Savepoint, "txm flush", &offset, Status, __func__))
      return Status->error;
    const dl_spt_t& s = t->spts[Savepoint];
    t->used_spts = Savepoint;
    t->file_eof = offset;
    Status->count = static_cast<uint64_t>(t->txn_count - s.txn_count);
    t->txn_count = s.txn_count;
    // Back to the head as it was when the savepoint was taken, so that the
    // next record links to a live one whatever was read back meanwhile.
    t->last_txn_offset = s.last_txn_offset;
    t->last_txn_length = s.last_txn_length;
    return 0;
  }
  Status->count = static_cast<uint64_t>(t->txn_count);
  reset_chain(t);
  if (!t->private_flag && (Options & 1)) {
    dl::MtxGuard guard(Dl_txm_mtx.obj);
    t->avail_flag = 1;
  }
  return 0;
}

extern "C" int dl_txm_close(int Handle, int Xid, int Options, dl::Status* Status) {
  (void)Options;
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  dl::MtxGuard guard(Dl_txm_mtx.obj);
  if (Handle) {
    // Found first, so that a handle of no journal is never closed here.
    int xid = 0;
    if (dl_txm_find_handle(Handle, &xid, Status)) return Status->error;
    if (dl_close(Handle, 0, Status)) return Status->error;
    Dl_txns[xid]->file_handle = 0;
    return dl_txm_release_xid(xid, Status);
  }
  if (!Dl_txns || Xid < 1 || Xid > Dl_avail_txns || !Dl_txns[Xid])
    return fail_xid(Status, DL_TXM_NO_XID, Xid, nullptr, __func__, __LINE__);
  dl_txn_t* t = Dl_txns[Xid];
  // A journal under the caller's name is closed by its handle and kept.
  if (t->private_flag)
    return fail_xid(Status, DL_TXM_NO_XID, Xid, "private journal", __func__, __LINE__);
  if (t->file_handle) {
    if (dl_close(t->file_handle, t->debug_flag, Status)) return Status->error;
    t->file_handle = 0;
    dl::Status scratch(0);
    dl_remove(t->filename, "", 0, &scratch);
  }
  return dl_txm_release_xid(Xid, Status);
}

// --------------------------------------------------------------- test hook

int dl_txm_test_set_eof(int Xid, uint32_t Eof, dl::Status* Status) {
  if (!Status) return DL_NULL_ARGUMENT;
  Status->clear();
  dl_txn_t* t = txn_in_use(Xid);
  if (!t) return fail_xid(Status, DL_TXM_BAD_XID, Xid, "txm test", __func__, __LINE__);
  t->file_eof = Eof;
  return 0;
}
