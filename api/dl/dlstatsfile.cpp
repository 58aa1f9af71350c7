// The statistics file: open, header reading and writing, the update
// protocol of a file store, refresh, flush with merge, counting out and
// close.
//
// File layout: the 64-byte header, the database definition block, one
// 32-bit offset per table, then the data area (DbData and the table
// blocks), without padding. Between processes the header bytes 0..63 carry
// an exclusive record lock; each counted writer also holds a shared lock on
// one byte far past the end (kMappedSlot for mapped writers, kPrivateSlot for
// private-copy writers), so that an opener can tell whether a count left by
// a killed process is stale.

#include "dlstats.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"

namespace {

constexpr int64_t kMappedSlot = int64_t(1) << 40;
constexpr int64_t kPrivateSlot = (int64_t(1) << 40) + 1;

enum {
  kCreate, kReadOnly, kExclusive, kDelete, kDeleteOnClose, kDeleteOnExit, kStatic, kNoUsages,
  kPublic, kPrivate, kOpenRows
};

const dl_options_t kOpenTemplate[kOpenRows] = {
    {0, "CREATE", 0, 0, 0, nullptr, 0},          {0, "READ_ONLY", 4, 0, 0, nullptr, 0},
    {0, "EXCLUSIVE", 0, 0, 0, nullptr, 0},       {0, "DELETE", 0, 0, 0, nullptr, 0},
    {0, "DELETE_ON_CLOSE", 0, 0, 0, nullptr, 0}, {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
    {0, "STATIC", 0, 0, 0, nullptr, 0},          {0, "NO_USAGES", 8, 0, 0, nullptr, 0},
    {1, "PUBLIC", 0, 0, 0, nullptr, 0},          {1, "PRIVATE", 0, 0, 0, nullptr, 0},
};

int file_fail(dl::Status* status, int error, const char* filename, const char* routine,
              int line) {
  dl_status_fail(status, error, __FILE__, routine, line);
  dl_status_text(status->buffer, filename ? filename : "");
  return error;
}

// The folder of a file name ("." for a bare name).
void folder_of(const char* filename, char* folder, size_t size) {
  const char* slash = std::strrchr(filename, '/');
  if (!slash) {
    snprintf(folder, size, ".");
  } else if (slash == filename) {
    snprintf(folder, size, "/");
  } else {
    snprintf(folder, size, "%.*s", static_cast<int>(slash - filename), filename);
  }
}

// A table's block: its TblData, then a ColData per column, then an IdxData
// per index.
int col_offset(int c) { return static_cast<int>(sizeof(dl::TblData) + sizeof(dl::ColData) * c); }
int idx_offset(const dl::Tbl* t, int x) {
  return col_offset(t->num_cols) + static_cast<int>(sizeof(dl::IdxData)) * x;
}
int block_length(const dl::Tbl* t) { return idx_offset(t, t->num_idxs); }

}  // namespace

namespace dl {

int FileStats::file_names(const char* name, const char* option_list, Status* status) {
  status->clear();
  char list[300];
  snprintf(list, sizeof list, "MULTIFILE=OFF NO_QVL %s", option_list ? option_list : "");
  return files_names(name, list, DL_STATS_SUFFIX, true, nullptr, 0, status);
}

// ---- positioned I/O on the open file

int FileStats::read_at(int64_t off, void* buffer, int length, int short_error, Status* status) {
  if (dl_seek(this->fd, off, SEEK_SET, 0, status) < 0) return status->error;
  int n = dl_read(this->fd, buffer, length, 0, status);
  if (n < 0) return status->error;
  if (n < length) return file_fail(status, short_error, filename, "FileStats::read", __LINE__);
  return 0;
}

int FileStats::write_at(int64_t off, const void* buffer, int length, Status* status) {
  if (dl_seek(this->fd, off, SEEK_SET, 0, status) < 0) return status->error;
  int n = dl_write(this->fd, buffer, length, 0, status);
  if (n < 0) return status->error;
  if (n < length) {
    dl_status_syserr(status, ENOSPC, __FILE__, "FileStats::write", __LINE__);
    dl_status_file_args(status, filename);
    return status->error;
  }
  return 0;
}

// ---- header lock

int FileStats::lock_header(const char* routine, Status* status) {
  (void)routine;
  if (dl_lockf(this->fd, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 0, 64, 0, status))
    return status->error;
  locked_by_me = true;
  return 0;
}

int FileStats::unlock_header(const char* routine, int debug, Status* status) {
  (void)routine;
  Status scratch(0);
  if (dl_lockf(this->fd, DL_UNLOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 0, 64, debug, &scratch) == 0) {
    locked_by_me = false;
    return status->error;
  }
  if (!status->error) status->copy(&scratch);
  return status->error;
}

// Joins the writers of the file's current mode: a writer count that no live
// writer backs (its slot lock can be had exclusively) is reset first; then
// this store holds the slot shared until its file closes. Runs under the
// header lock, or with the file open exclusively.
int FileStats::claim_writer_slot(Status* status) {
  int64_t slot = mapped ? kMappedSlot : kPrivateSlot;
  int32_t* count = mapped ? &header->num_mapped : &header->num_nonmapped_writers;
  Status probe(0);
  if (dl_lockf(this->fd, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, slot, 1, 0, &probe) == 0) {
    __atomic_store_n(count, 0, __ATOMIC_SEQ_CST);
    if (dl_lockf(this->fd, DL_WAIT_LOCK, DL_DOWNGRADE_LOCK, SEEK_SET, slot, 1, 0, status))
      return status->error;
    return 0;
  }
  return dl_lockf(this->fd, DL_WAIT_LOCK, DL_SHARED_LOCK, SEEK_SET, slot, 1, 0, status);
}

// ---- open

int FileStats::open(const char* name, const char* option_list, const unsigned* col_checksums,
                    const unsigned* idx_checksums, const Db* given_db, Status* status) {
  status->clear();
  if (Stats::init(status)) return status->error;
  insert_open(this);
  mem_block = dl_mem_inew_handle("", DL_STATS_MEM_TAG, __FILE__, __LINE__);
  if (!mem_block) {
    DL_FAIL(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY);
  } else {
    db = new (std::nothrow) Db;
    if (!db) {
      DL_NOMEM(status, "this->db", sizeof(Db));
    } else {
      auto* tracker = new (std::nothrow) MemObjectTracker<Db>(db);
      if (!tracker) {
        delete db;
        db = nullptr;
        DL_NOMEM(status, "this->db", sizeof(Db));
      } else {
        dl_mem_iregister(mem_block, DL_MEM_REG_OBJECT, tracker, 1, sizeof(Db), __FILE__,
                         __LINE__);
      }
    }
  }
  bool took_lock = false;
  if (!status->error)
    open_steps(name, option_list, col_checksums, idx_checksums, given_db, &took_lock, status);
  if (took_lock && locked_by_me) unlock_header("FileStats::open", 0, status);
  if (status->error) {
    Status scratch(0);
    close(&scratch);
  }
  return status->error;
}

int FileStats::open_steps(const char* name, const char* option_list,
                          const unsigned* col_checksums, const unsigned* idx_checksums,
                          const Db* given_db, bool* took_lock, Status* status) {
  const char* routine = "FileStats::open";
  // Naming; the words the file set leaves are the store's own options.
  char list[300];
  if (dl_ffl_copy_list(option_list, nullptr, "option_list", __FILE__, routine, __LINE__, status))
    return status->error;
  snprintf(list, sizeof list, "%s MULTIFILE=OFF NO_QVL", option_list ? option_list : "");
  char remaining[257] = "";
  if (files_names(name, list, DL_STATS_SUFFIX, true, remaining, 0, status)) return status->error;
  dl_options_t rows[kOpenRows];
  std::memcpy(rows, kOpenTemplate, sizeof rows);
  Status engine(0);
  if (dl_process_options(remaining, rows, kOpenRows, &engine) < 0)
    return dl_ffl_option_fail(status, &engine, __FILE__, routine, __LINE__);
  auto given = [&](int r) { return rows[r].state != 0; };
  auto requires_fail = [&](const char* option, const char* needed) {
    dl_status_fail(status, DL_OPT_REQUIRES, __FILE__, routine, __LINE__);
    dl_status_text(status->msgs[0], option);
    dl_status_text(status->msgs[1], needed);
    return status->error;
  };
  bool create = given(kCreate), read_only = given(kReadOnly);
  if (read_only && create) {
    dl_status_fail(status, DL_OPT_GROUP_CONFLICT, __FILE__, routine, __LINE__);
    dl_status_text(status->msgs[0], "READ_ONLY");
    dl_status_text(status->msgs[1], "CREATE");
    return status->error;
  }
  for (int r : {kDelete, kPublic, kPrivate})
    if (given(r) && !create) return requires_fail(rows[r].option, "CREATE");
  for (int r : {kDelete, kDeleteOnClose})
    if (given(r) && !given(kExclusive)) return requires_fail(rows[r].option, "EXCLUSIVE");
  if (given(kStatic)) dynamic = false;
  if (given(kNoUsages)) no_usages = true;
  if (create) {
    const char* missing = !given_db                                       ? "db"
                          : given_db->num_tbls > 0 && !col_checksums ? "col_checksums"
                          : given_db->num_tbls > 0 && !idx_checksums ? "idx_checksums"
                                                                     : nullptr;
    if (missing) {
      dl_status_null_arg(status, missing, routine, __FILE__, __LINE__);
      dl_status_text(status->msgs[0], missing);
      dl_status_text(status->msgs[1], routine);
      return status->error;
    }
  }

  // File-layer open.
  exclusive = given(kExclusive);
  no_lock = exclusive || read_only;
  writable = !read_only;
  char oopts[200];
  snprintf(oopts, sizeof oopts, "%s%s%s%s%s%s MULTIFILE=OFF", exclusive ? "EXCLUSIVE" : "SHARED",
           given(kPublic) ? " PUBLIC" : "", given(kPrivate) ? " PRIVATE" : "",
           given(kDelete) ? " DELETE" : "", given(kDeleteOnClose) ? " DELETE_ON_CLOSE" : "",
           given(kDeleteOnExit) ? " DELETE_ON_EXIT" : "");
  int flags = read_only ? O_RDONLY : O_RDWR;
  if (create) flags |= O_CREAT | O_TRUNC;
  oflag = flags;
  if (check_access(create, read_only, status)) return status->error;
  int h = dl_iopen(filename, flags, oopts, 0, status, __FILE__, __LINE__);
  if (h < 0) return status->error;
  this->fd = h;
  if (!no_lock) {
    if (lock_header(routine, status)) return status->error;
    *took_lock = true;
  }

  // The header: made, or read from the file.
  StatsHeader h0;
  int64_t length = 0;
  if (create) {
    if (db->copy(given_db, mem_block, status)) return status->error;
    create_header(&h0);
    length = h0.file_length;
  } else {
    length = dl_ftell(this->fd, 0, status);
    if (length < 0) return status->error;
    if (read_at(0, &h0, 64, DL_STATS_BAD_FILE, status)) return status->error;
  }

  // The mode.
  if (!exclusive && (h0.num_nonmapped_writers > 0 || volume_type == DL_VOLUME_REMOTE)) {
    if (writable && h0.num_mapped > 0)
      return file_fail(status, DL_STATS_MAPPED_WRITERS, filename, routine, __LINE__);
    header = static_cast<StatsHeader*>(dl_mem_icalloc(mem_block, 1, 64, 8, __FILE__, __LINE__));
    if (!header) return DL_NOMEM(status, "this->header", 64);
    mapped = false;
  } else {
    if (length < 64 || length > INT32_MAX)
      return file_fail(status, DL_STATS_BAD_FILE, filename, routine, __LINE__);
    void* base = dl_immap(this->fd, 0, length, 0, status, __FILE__, __LINE__);
    if (!base) return status->error;
    map_base = static_cast<char*>(base);
    header = reinterpret_cast<StatsHeader*>(map_base);
    mapped = true;
  }
  file_size = length;

  if (create) {
    if (write_header(&h0, col_checksums, idx_checksums, status)) return status->error;
  } else {
    if (read_header(&h0, status)) return status->error;
    if ((col_checksums || idx_checksums) && db->num_tbls > 0 &&
        check_checksums(col_checksums, idx_checksums, status))
      return status->error;
    if (given_db && db->match(given_db, 103, status)) return status->error;
  }

  if (!mapped && dynamic) {
    size_t n = static_cast<size_t>(header->data_length);
    saved = static_cast<char*>(dl_mem_imalloc(mem_block, n, 8, __FILE__, __LINE__));
    if (!saved) return DL_NOMEM(status, "this->saved", n);
    std::memcpy(saved, data, n);
    reread = static_cast<char*>(dl_mem_imalloc(mem_block, n, 8, __FILE__, __LINE__));
    if (!reread) return DL_NOMEM(status, "this->reread", n);
  }
  return 0;
}

// Looks at the file and its folder before opening: missing rights are
// reported with the folder and the access asked for.
int FileStats::check_access(bool create, bool read_only, Status* status) {
  const char* routine = "FileStats::open";
  char folder[256];
  folder_of(filename, folder, sizeof folder);
  const char* access = read_only ? "read" : "read/write";
  auto folder_fail = [&](const char* what) {
    dl_status_fail(status, DL_STATS_FOLDER_ACCESS, __FILE__, routine, __LINE__);
    dl_status_text(status->msgs[0], folder);
    dl_status_text(status->msgs[1], what);
    return status->error;
  };
  dl_finfo_t fi;
  if (dl_finfo(filename, &fi, 0, status)) {
    if (status->error == DL_ACCESS_DENIED) return folder_fail("read");
    if (status->error != DL_FILE_NOT_FOUND) return status->error;
    status->clear();
  } else if (!fi.read_access || (!read_only && !fi.write_access)) {
    const char* slash = std::strrchr(filename, '/');
    dl_status_fail(status, DL_STATS_FILE_ACCESS, __FILE__, routine, __LINE__);
    dl_status_text(status->msgs[0], slash ? slash + 1 : filename);
    dl_status_text(status->msgs[1], folder);
    dl_status_text(status->msgs[2], access);
    return status->error;
  }
  if (!create) return 0;
  if (dl_finfo(folder, &fi, 0, status)) {
    status->clear();
    return folder_fail("read");
  }
  if (!fi.read_access || !fi.write_access) return folder_fail("read/write");
  return 0;
}

// ---- header writer and reader

int FileStats::write_header(StatsHeader* h, const unsigned* col_checksums,
                            const unsigned* idx_checksums, Status* status) {
  status->clear();
  std::memcpy(header, h, sizeof *h);
  int tables = db->num_tbls;
  size_t db_len = static_cast<size_t>(h->db_length);
  if (mapped) {
    header->num_mapped = 0;
    if (writable && claim_writer_slot(status)) return status->error;
    header->num_mapped = 1;
    db->to_header(map_base + h->db_offset);
    tbl_offsets = reinterpret_cast<int32_t*>(map_base + h->tbl_offsets_offset);
    data = map_base + h->data_offset;
  } else {
    header->num_nonmapped_writers = 0;
    if (claim_writer_slot(status)) return status->error;
    header->num_nonmapped_writers = 1;
    if (write_at(0, header, 64, status)) return status->error;
    char* block = static_cast<char*>(dl_mem_icalloc(mem_block, 1, db_len ? db_len : 1, 8,
                                                    __FILE__, __LINE__));
    if (!block) return DL_NOMEM(status, "db_header", db_len);
    db->to_header(block);
    if (write_at(h->db_offset, block, static_cast<int>(db_len), status)) return status->error;
    dl_mem_ifree(mem_block, block, __FILE__, __LINE__);
    tbl_offsets = static_cast<int32_t*>(
        dl_mem_icalloc(mem_block, tables ? tables : 1, 4, 8, __FILE__, __LINE__));
    data = static_cast<char*>(
        dl_mem_icalloc(mem_block, 1, static_cast<size_t>(h->data_length), 8, __FILE__, __LINE__));
    if (!tbl_offsets || !data)
      return DL_NOMEM(status, !data ? "this->data" : "this->tbl_offsets",
                      static_cast<size_t>(!data ? h->data_length : 4 * tables));
  }
  accessors_flagged = writable;
  db_stats = nullptr;
  if (make_db_stats(status)) return status->error;
  init_data(false, col_checksums, idx_checksums);
  if (!mapped) {
    if (write_at(h->tbl_offsets_offset, tbl_offsets, h->tbl_offsets_length, status) ||
        write_at(h->data_offset, data, h->data_length, status))
      return status->error;
  }
  return 0;
}

int FileStats::make_db_stats(Status* status) {
  db_stats = new (std::nothrow) DbStats(db, this, reinterpret_cast<DbData*>(data));
  if (!db_stats) return DL_NOMEM(status, "this->db_stats", sizeof(DbStats));
  auto* tracker = new (std::nothrow) MemObjectTracker<DbStats>(db_stats);
  if (!tracker) {
    delete db_stats;
    db_stats = nullptr;
    return DL_NOMEM(status, "this->db_stats", sizeof(DbStats));
  }
  dl_mem_iregister(mem_block, DL_MEM_REG_OBJECT, tracker, 1, sizeof(DbStats), __FILE__, __LINE__);
  return 0;
}

// Every offset and length of the header must lie inside the file, and the
// table offsets inside the data area, before anything is read through them.
int FileStats::check_layout(Status* status) {
  const StatsHeader* h = header;
  auto inside = [&](int64_t off, int64_t len) {
    return off >= 64 && len >= 0 && off + len <= file_size;
  };
  if (!inside(h->db_offset, h->db_length) ||
      !inside(h->tbl_offsets_offset, h->tbl_offsets_length) ||
      !inside(h->data_offset, h->data_length) || h->data_length < int32_t(sizeof(DbData)) ||
      h->tbl_offsets_length % 4 != 0)
    return file_fail(status, DL_STATS_BAD_FILE, filename, "FileStats::read_header", __LINE__);
  return 0;
}

int FileStats::check_tables(Status* status) {
  if (header->tbl_offsets_length != 4 * db->num_tbls)
    return file_fail(status, DL_STATS_BAD_FILE, filename, "FileStats::read_header", __LINE__);
  for (int i = 0; i < db->num_tbls; ++i) {
    int64_t off = tbl_offsets[i];
    if (off < int64_t(sizeof(DbData)) || off + block_length(&db->tbls[i]) > header->data_length)
      return file_fail(status, DL_STATS_BAD_FILE, filename, "FileStats::read_header", __LINE__);
  }
  return 0;
}

int FileStats::read_header(StatsHeader* h, Status* status) {
  status->clear();
  const char* routine = "FileStats::read_header";
  if (!mapped) std::memcpy(header, h, sizeof *h);
  if (strncmp(header->sentinel, DL_STATS_SENTINEL, sizeof header->sentinel) != 0)
    return file_fail(status, DL_STATS_BAD_FILE, filename, routine, __LINE__);
  if (header->version != DL_STATS_VERSION) {
    dl_status_fail(status, DL_STATS_BAD_VERSION, __FILE__, routine, __LINE__);
    status->data[0] = header->version;
    status->data[1] = DL_STATS_VERSION;
    return status->error;
  }
  if (check_layout(status)) return status->error;
  if (mapped) {
    if (writable) {
      if (claim_writer_slot(status)) return status->error;
      __atomic_fetch_add(&header->num_mapped, 1, __ATOMIC_SEQ_CST);
      accessors_flagged = true;
    }
    if (db->from_header(map_base + header->db_offset, static_cast<size_t>(header->db_length),
                        mem_block, status))
      return status->error;
    tbl_offsets = reinterpret_cast<int32_t*>(map_base + header->tbl_offsets_offset);
    data = map_base + header->data_offset;
    if (check_tables(status)) return status->error;
  } else {
    if (writable) {
      if (claim_writer_slot(status)) return status->error;
      header->num_nonmapped_writers += 1;
      if (write_at(0, header, 64, status)) return status->error;
      accessors_flagged = true;
    }
    size_t db_len = static_cast<size_t>(header->db_length);
    char* block = static_cast<char*>(dl_mem_imalloc(mem_block, db_len ? db_len : 1, 8, __FILE__,
                                                    __LINE__));
    if (!block) return DL_NOMEM(status, "db_header", db_len);
    if (read_at(header->db_offset, block, header->db_length, DL_STATS_BAD_FILE, status) ||
        db->from_header(block, db_len, mem_block, status))
      return status->error;
    dl_mem_ifree(mem_block, block, __FILE__, __LINE__);
    int tables = header->tbl_offsets_length / 4;
    tbl_offsets = static_cast<int32_t*>(
        dl_mem_icalloc(mem_block, tables ? tables : 1, 4, 8, __FILE__, __LINE__));
    data = static_cast<char*>(dl_mem_imalloc(mem_block, static_cast<size_t>(header->data_length),
                                             8, __FILE__, __LINE__));
    if (!tbl_offsets || !data)
      return DL_NOMEM(status, !data ? "this->data" : "this->tbl_offsets",
                      static_cast<size_t>(!data ? header->data_length : 4 * tables));
    if (read_at(header->tbl_offsets_offset, tbl_offsets, header->tbl_offsets_length,
                DL_STATS_BAD_FILE, status) ||
        check_tables(status) ||
        read_at(header->data_offset, data, header->data_length, DL_STATS_BAD_FILE, status))
      return status->error;
  }
  return make_db_stats(status);
}

int FileStats::check_checksums(const unsigned* col_checksums, const unsigned* idx_checksums,
                               Status* status) {
  for (int i = 0; i < db->num_tbls; ++i) {
    const auto* t = reinterpret_cast<const TblData*>(data + tbl_offsets[i]);
    const char* what = nullptr;
    unsigned stored = 0, given = 0;
    if (col_checksums && col_checksums[i] != t->col_checksum) {
      what = "columns";
      stored = t->col_checksum;
      given = col_checksums[i];
    } else if (idx_checksums && idx_checksums[i] != t->idx_checksum) {
      what = "indexes";
      stored = t->idx_checksum;
      given = idx_checksums[i];
    }
    if (!what) continue;
    dl_status_fail(status, DL_STATS_CHECKSUM, __FILE__, "FileStats::open", __LINE__);
    dl_status_text(status->buffer, what);
    dl_status_text(status->msgs[0], db->tbls[i].name);
    status->data[0] = static_cast<int32_t>(stored);
    status->data[1] = static_cast<int32_t>(given);
    return status->error;
  }
  return 0;
}

// ---- update protocol

int FileStats::start_update(const char* routine, const TblStats* tstats, bool lock,
                            bool* local_locked, Status* status) {
  if (tstats && tstats->type == DL_STATS_TYPE_MEMORY)
    return Stats::start_update(routine, tstats, lock, local_locked, status);
  status->clear();
  *local_locked = false;
  if (!dynamic) {
    status->error = 1;  // tells end_update that the write was skipped
    return 1;
  }
  if (!writable) {
    dl_status_fail(status, DL_STATS_READ_ONLY, __FILE__, routine, __LINE__);
    return status->error;
  }
  if (!mapped) {
    dirty = true;
    return 0;
  }
  if (lock && !locked_by_me && !no_lock && lock_header(routine, status) == 0)
    *local_locked = true;
  return status->error;
}

int FileStats::end_update(const char* routine, const TblStats* tstats, bool local_locked,
                          Status* status) {
  if (tstats && tstats->type == DL_STATS_TYPE_MEMORY) return status->error;
  if (!dynamic && status->error == 1) {
    status->clear();
    return 0;
  }
  if (status->error == 0 && mapped) {
    dl_time64_t s = 0;
    int us = 0;
    if (dl_sec_usec_now(&s, &us) >= 0) {
      header->timestamp_sec = s;
      header->timestamp_usec = us;
    }
  }
  if (local_locked) unlock_header(routine, 0, status);
  return status->error;
}

// ---- refresh, flush and merge

int FileStats::refresh(Status* status) {
  status->clear();
  if (mapped || !dynamic || this->fd <= 0) return 0;
  if (read_at(header->data_offset, data, header->data_length, DL_EXCEPTION, status))
    return status->error;
  if (saved) std::memcpy(saved, data, static_cast<size_t>(header->data_length));
  return 0;
}

int FileStats::flush(Status* status) {
  status->clear();
  if (mapped || !dynamic || !dirty || this->fd <= 0) return 0;
  bool took = false;
  if (!locked_by_me && !no_lock) {
    if (lock_header("FileStats::flush", status)) return status->error;
    took = true;
  }
  if (read_at(header->data_offset, reread, header->data_length, DL_EXCEPTION, status) == 0) {
    adjust_values();
    if (write_at(header->data_offset, data, header->data_length, status) == 0) {
      std::memcpy(saved, data, static_cast<size_t>(header->data_length));
      dirty = false;
    }
  }
  if (took) unlock_header("FileStats::flush", 0, status);
  return status->error;
}

namespace {

template <typename T>
void add_delta(T* mine, T file, T before) {
  *mine = static_cast<T>(*mine + file - before);
}

template <typename T>
void keep_larger(T* mine, T file) {
  if (file > *mine) *mine = file;
}

int merged_class(int mine, int file) {
  for (int c : {DL_STATS_CARD_TYPE_HIGH, DL_STATS_CARD_TYPE_MEDIUM, DL_STATS_CARD_TYPE_LOW,
                DL_STATS_CARD_TYPE_VERY_LOW})
    if (mine == c || file == c) return c;
  return DL_STATS_CARD_TYPE_UNKNOWN;
}

int merged_state(int mine, int file) {
  for (int s : {DL_STATS_IDX_STATE_AWAITING_BUILD, DL_STATS_IDX_STATE_BUILT})
    if (mine == s || file == s) return s;
  return DL_STATS_IDX_STATE_UNKNOWN;
}

}  // namespace

void FileStats::adjust_values() {
  auto* d = reinterpret_cast<DbData*>(data);
  auto* r = reinterpret_cast<const DbData*>(reread);
  auto* s = reinterpret_cast<const DbData*>(saved);
  add_delta(&d->num_keywords, r->num_keywords, s->num_keywords);
  keep_larger(&d->build_elapsed, r->build_elapsed);
  keep_larger(&d->build_timestamp, r->build_timestamp);
  keep_larger(&d->tbl_filesize, r->tbl_filesize);
  keep_larger(&d->idx_filesize, r->idx_filesize);
  for (int i = 0; i < db->num_tbls; ++i) {
    const Tbl& tbl = db->tbls[i];
    int off = tbl_offsets[i];
    auto* td = reinterpret_cast<TblData*>(data + off);
    auto* tr = reinterpret_cast<const TblData*>(reread + off);
    auto* ts = reinterpret_cast<const TblData*>(saved + off);
    add_delta(&td->cardinality, tr->cardinality, ts->cardinality);
    add_delta(&td->num_keywords, tr->num_keywords, ts->num_keywords);
    keep_larger(&td->build_elapsed, tr->build_elapsed);
    keep_larger(&td->build_timestamp, tr->build_timestamp);
    keep_larger(&td->modified_timestamp, tr->modified_timestamp);
    keep_larger(&td->filesize, tr->filesize);
    keep_larger(&td->idx_filesize, tr->idx_filesize);
    for (int c = 0; c < tbl.num_cols; ++c) {
      int co = off + col_offset(c);
      auto* cd = reinterpret_cast<ColData*>(data + co);
      auto* cr = reinterpret_cast<const ColData*>(reread + co);
      auto* cs = reinterpret_cast<const ColData*>(saved + co);
      add_delta(&cd->cardinality, cr->cardinality, cs->cardinality);
      int mine = cd->cardinality_type;
      if (mine == DL_STATS_CARD_TYPE_UNKNOWN || (mine >= 4 && mine <= 7))
        cd->cardinality_type = merged_class(mine, cr->cardinality_type);
    }
    for (int x = 0; x < tbl.num_idxs; ++x) {
      int io = off + idx_offset(&tbl, x);
      auto* id = reinterpret_cast<IdxData*>(data + io);
      auto* ir = reinterpret_cast<const IdxData*>(reread + io);
      auto* is = reinterpret_cast<const IdxData*>(saved + io);
      add_delta(&id->cardinality, ir->cardinality, is->cardinality);
      add_delta(&id->num_keywords, ir->num_keywords, is->num_keywords);
      add_delta(&id->usage, ir->usage, is->usage);
      keep_larger(&id->build_elapsed, ir->build_elapsed);
      keep_larger(&id->build_timestamp, ir->build_timestamp);
      keep_larger(&id->filesize, ir->filesize);
      id->state = merged_state(id->state, ir->state);
    }
  }
}

// ---- counting out and close

int FileStats::decrement_accessors(bool signal_safe, Status* status) {
  status->clear();
  if (!accessors_flagged) return 0;
  if (mapped) {
    __atomic_fetch_sub(&header->num_mapped, 1, __ATOMIC_SEQ_CST);
    accessors_flagged = false;
    return 0;
  }
  if (!writable) return 0;
  if (signal_safe) {
    // Plain system calls only; the count changes only under the header lock
    // had without waiting, else a later opener repairs it.
    int h = ::open(filename, O_RDWR);
    if (h < 0) return 0;
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 64;
    StatsHeader hd;
    if (fcntl(h, F_OFD_SETLK, &fl) == 0 && pread(h, &hd, 64, 0) == 64 &&
        hd.num_nonmapped_writers > 0) {
      hd.num_nonmapped_writers -= 1;
      if (pwrite(h, &hd, 64, 0) == 64) accessors_flagged = false;
    }
    ::close(h);
    return 0;
  }
  bool took = false;
  if (!locked_by_me && !no_lock) {
    if (lock_header("FileStats::decrement_accessors", status)) return status->error;
    took = true;
  }
  if (read_at(0, header, 64, DL_STATS_BAD_FILE, status) == 0) {
    if (header->num_nonmapped_writers > 0) header->num_nonmapped_writers -= 1;
    if (write_at(0, header, 64, status) == 0) accessors_flagged = false;
  }
  if (took) unlock_header("FileStats::decrement_accessors", 0, status);
  return status->error;
}

int FileStats::close(Status* status) {
  status->clear();
  Status step(0);
  auto keep = [&](int rc) {
    if (rc && !status->error) status->copy(&step);
  };
  if (this->fd > 0) {
    if (dirty) keep(flush(&step));
    if (accessors_flagged) keep(decrement_accessors(false, &step));
    if (locked_by_me) keep(unlock_header("FileStats::close", 0, &step));
    if (map_base) keep(dl_imunmap(this->fd, map_base, 0, &step, __FILE__, __LINE__));
    keep(dl_iclose(this->fd, 0, &step, __FILE__, __LINE__));
    this->fd = 0;
  }
  map_base = nullptr;
  header = nullptr;
  data = nullptr;
  tbl_offsets = nullptr;
  saved = reread = nullptr;
  db_stats = nullptr;
  mapped = dirty = accessors_flagged = false;
  remove_open(this);
  if (mem_block) {
    int rc = dl_mem_idel_handle(mem_block, __FILE__, __LINE__);
    if (rc && !status->error) DL_FAIL(status, rc);
    mem_block = 0;
  }
  db = nullptr;
  return status->error;
}

}  // namespace dl
