// The memory store (statistics of temporary tables without a file) and the
// monitor store (the activity monitor's tables answer their row counts and
// last changes from the monitor's control records).

#include <cstring>
#include <new>

#include "dlmem.h"
#include "dlmon.h"
#include "dloption.h"
#include "dlstats.h"
#include "dltime.h"
#include "dltrace.h"

namespace dl {

namespace {

// Registers an object on a store's own handle, deleted with the handle.
template <typename T>
bool register_object(int hid, T* p) {
  auto* tracker = new (std::nothrow) MemObjectTracker<T>(p);
  if (!tracker) return false;
  dl_mem_iregister(hid, DL_MEM_REG_OBJECT, tracker, 1, sizeof(T), __FILE__, __LINE__);
  return true;
}

int nomem(Status* status, const char* what, size_t size, const char* routine, int line) {
  return dl_status_nomem(status, what, size, __FILE__, routine, line);
}

}  // namespace

// ------------------------------------------------------------ memory store

int MemoryStats::open(const char* filename, const char* option_list,
                      const unsigned* col_checksums, const unsigned* idx_checksums,
                      const Db* given_db, Status* status) {
  const char* r = "MemoryStats::open";
  status->clear();
  if (Stats::init(status)) return status->error;
  const char* fname = filename ? filename : "";
  const char* opts = option_list ? option_list : "";
  if (dl_stats_trace_entry(DL_STATS_OPEN))
    dl_trace_msg("-> %s: [%p] [%s] [%s] [] [] []", r, static_cast<void*>(this), fname, opts);
  insert_open(this);
  mem_block = dl_mem_inew_handle("", DL_STATS_MEM_TAG, __FILE__, __LINE__);
  if (!mem_block) {
    DL_FAIL(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY);
  } else {
    db = new (std::nothrow) Db;
    if (!db || !register_object(mem_block, db)) {
      delete db;
      db = nullptr;
      nomem(status, "this->db", sizeof(Db), r, __LINE__);
    }
  }
  if (!status->error && opts[0]) {
    dl_options_t rows[1] = {{0, "NO_USAGES", 8, 0, 0, nullptr, 0}};
    char copy[257];
    dl_strncpy(copy, opts, sizeof copy);
    Status local(0);
    if (dl_process_options(copy, rows, 1, &local) < 0)
      status->copy(&local);
    else
      no_usages = rows[0].state != 0;
  }
  if (!status->error && !given_db) {
    dl_status_fail(status, DL_NULL_ARGUMENT, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "db");
    dl_status_text(status->msgs[1], r);
  } else if (!status->error && given_db->num_tbls > 0) {
    dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
    dl_status_text(status->buffer, "db must have no tables");
  }
  if (!status->error) db->copy(given_db, mem_block, status);
  if (!status->error) {
    header = static_cast<StatsHeader*>(
        dl_mem_icalloc(mem_block, 1, sizeof(StatsHeader), 8, __FILE__, __LINE__));
    if (!header) nomem(status, "this->header", sizeof(StatsHeader), r, __LINE__);
  }
  if (!status->error) {
    int length = create_header(header);
    data = static_cast<char*>(
        dl_mem_icalloc(mem_block, 1, static_cast<size_t>(length), 8, __FILE__, __LINE__));
    if (!data) nomem(status, "this->data", static_cast<size_t>(length), r, __LINE__);
  }
  if (!status->error) {
    db_stats = new (std::nothrow) DbStats(db, this, reinterpret_cast<DbData*>(data));
    if (!db_stats || !register_object(mem_block, db_stats)) {
      delete db_stats;
      db_stats = nullptr;
      nomem(status, "this->db_stats", sizeof(DbStats), r, __LINE__);
    }
  }
  if (!status->error) {
    init_data(false, col_checksums, idx_checksums);
    if (Dl_stats_debug[DL_STATS_OPEN].ctrlblks) dump("");
  } else {
    Status scratch(0);
    close(&scratch);
  }
  if (dl_stats_trace_exit(DL_STATS_OPEN, status->error))
    dl_trace_msg("<-%c%s: [%p] [%s] [%s] [] [] [%d %d %d %s]", status->error ? '*' : ' ', r,
                 static_cast<void*>(this), fname, opts, status->error, status->warn,
                 status->info, status->buffer);
  return status->error;
}

int MemoryStats::end_update(const char*, const TblStats*, bool, Status* status) {
  if (status->error) return status->error;
  dl_time64_t s = 0;
  int us = 0;
  if (header && dl_sec_usec_now(&s, &us) >= 0) {
    header->timestamp_sec = s;
    header->timestamp_usec = us;
  }
  return 0;
}

int MemoryStats::close(Status* status) {
  const char* r = "MemoryStats::close";
  status->clear();
  if (dl_stats_trace_entry(DL_STATS_CLOSE))
    dl_trace_msg("-> %s: [%p] []", r, static_cast<void*>(this));
  // The temporary tables lie on the handle: release them before it goes.
  remove_open(this);
  if (mem_block) {
    int rc = dl_mem_idel_handle(mem_block, __FILE__, __LINE__);
    if (rc) DL_FAIL(status, rc);
    mem_block = 0;
  }
  db = nullptr;
  db_stats = nullptr;
  header = nullptr;
  data = nullptr;
  if (dl_stats_trace_exit(DL_STATS_CLOSE, status->error))
    dl_trace_msg("<-%c%s: [%p] [%d %d %d %s]", status->error ? '*' : ' ', r,
                 static_cast<void*>(this), status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

// ------------------------------------------------------------ monitor store

unsigned long MonTblStats::get_cardinality() const {
  if (mon_tbl && mon_tbl->num != 0) return static_cast<unsigned long>(mon_tbl->num);
  return TblStats::get_cardinality();
}

dl_timestamp* MonTblStats::get_modified_timestamp(dl_timestamp* ts) const {
  if (mon_tbl && mon_tbl->timestamp != 0) {
    if (ts) {
      ts->sec = mon_tbl->timestamp;
      ts->usec = 0;
    }
    return ts;
  }
  return TblStats::get_modified_timestamp(ts);
}

int MonStats::get_tbl(int ordinal, unsigned col_checksum, unsigned idx_checksum, int mem_handle,
                      TblStats** tstats, Status* status) const {
  if (check_tbl_ordinal(ordinal, tstats, status)) return status->error;
  dl_mon_control_tbl* ctl = nullptr;
  if (dl_mon_get_control_tbl(db->tbls[ordinal].name, &ctl, status)) return status->error;
  // The base checks the checksums and makes the plain view; a control
  // table takes its place with the same record.
  TblStats* plain = nullptr;
  if (Stats::get_tbl(ordinal, col_checksum, idx_checksum, mem_handle, &plain, status))
    return status->error;
  if (!ctl) {
    *tstats = plain;
    return 0;
  }
  int hid = dl_tbl_hid(mem_handle);
  auto* view = new (std::nothrow)
      MonTblStats(plain->type, ordinal, plain->tbl, plain->stats, plain->data, ctl);
  dl_mem_delete(hid, plain);
  if (!view) return nomem(status, "*tstats", sizeof(MonTblStats), "MonStats::get_tbl", __LINE__);
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on()) {
    // Registered under the view type that callers delete it by.
    if (!register_object<TblStats>(hid, view)) {
      delete view;
      return nomem(status, "*tstats", sizeof(MonTblStats), "MonStats::get_tbl", __LINE__);
    }
  } else {
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, static_cast<TblStats*>(view), 1,
                     sizeof(MonTblStats), __FILE__, __LINE__);
  }
  *tstats = view;
  return 0;
}

}  // namespace dl
