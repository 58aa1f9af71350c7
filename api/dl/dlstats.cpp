// The statistics store: module start and clean-up, views, the update
// protocol, record initialisation, lookups and temporary tables.

#include "dlstats.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "dlmem.h"
#include "dlsignal.h"
#include "dlthread.h"

namespace {

}  // namespace

// Shared with the grid store's library binding.
dl::GlobalObject<dl::Mtx> Dl_stats_mtx("Dl_stats_mtx", __FILE__, __LINE__);

namespace {

// A view (or other module object) registered with the caller's handle: on
// the data handle without memory debugging as the plain pointer, else
// through a typed tracker so that deleting the handle deletes it.
template <typename T>
void stats_register(int hid, T* p) {
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on())
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, new dl::MemObjectTracker<T>(p), 1, sizeof(T),
                     __FILE__, __LINE__);
  else
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, p, 1, sizeof(T), __FILE__, __LINE__);
}

int view_nomem(dl::Status* status, const char* what, size_t size) {
  int err = errno ? errno : ENOMEM;
  DL_NOMEM(status, what, size);
  status->info = err;
  return status->error;
}

// Makes a view with `new` and registers it; null (status filled) on failure.
template <typename T, typename... Args>
T* make_view(int mem_handle, const char* what, dl::Status* status, Args... args) {
  int hid = dl_tbl_hid(mem_handle);
  T* p = new (std::nothrow) T(args...);
  if (!p) {
    view_nomem(status, what, sizeof(T));
    return nullptr;
  }
  try {
    stats_register(hid, p);
  } catch (...) {
    delete p;
    view_nomem(status, what, sizeof(T));
    return nullptr;
  }
  return p;
}

int clock_fail(dl::Status* status, int rc) {
  DL_FAIL(status, rc);
  status->error = rc;
  status->info = 0;
  return rc;
}

bool automatic_class(int t) { return t == DL_STATS_CARD_TYPE_UNKNOWN || (t >= 4 && t <= 7); }

// A table's block: its TblData, then a ColData per column, then an IdxData
// per index.
int col_offset(int c) { return static_cast<int>(sizeof(dl::TblData) + sizeof(dl::ColData) * c); }
int idx_offset(const dl::Tbl* t, int x) {
  return col_offset(t->num_cols) + static_cast<int>(sizeof(dl::IdxData)) * x;
}
int block_length(const dl::Tbl* t) { return idx_offset(t, t->num_idxs); }

int checksum_fail(dl::Status* status, const char* what, const char* tbl, unsigned stored,
                  unsigned given) {
  DL_FAIL(status, DL_STATS_CHECKSUM);
  dl_status_text(status->buffer, what);
  dl_status_text(status->msgs[0], tbl);
  status->data[0] = static_cast<int32_t>(stored);
  status->data[1] = static_cast<int32_t>(given);
  return status->error;
}

int name_fail(dl::Status* status, int error, const char* name) {
  DL_FAIL(status, error);
  dl_status_text(status->buffer, name ? name : "");
  return error;
}

int check_tbl_checksums(const dl::TblData* d, const char* tbl, unsigned col_checksum,
                        unsigned idx_checksum, dl::Status* status) {
  if (col_checksum && col_checksum != d->col_checksum)
    return checksum_fail(status, "columns", tbl, d->col_checksum, col_checksum);
  if (idx_checksum && idx_checksum != d->idx_checksum)
    return checksum_fail(status, "indexes", tbl, d->idx_checksum, idx_checksum);
  return 0;
}

}  // namespace

namespace dl {

int Stats::initialized = 0;
std::set<Stats*>* Stats::stats = nullptr;

// ---- the update protocol around one write

namespace {

template <typename Write>
int stats_update(Stats* s, const char* routine, const TblStats* ts, Status* status, Write write) {
  bool local_locked = false;
  if (s->start_update(routine, ts, false, &local_locked, status) == 0) write();
  s->end_update(routine, ts, local_locked, status);
  return status->error;
}

// The time now into a seconds/microseconds pair; the clock's failure is
// recorded in the status and the pair left unchanged.
bool now(int64_t* sec, int32_t* usec, Status* status) {
  dl_time64_t s = 0;
  int us = 0;
  int rc = dl_sec_usec_now(&s, &us);
  if (rc < 0) {
    clock_fail(status, rc);
    return false;
  }
  *sec = s;
  *usec = us;
  return true;
}

// A timestamp setter: the time from `ts`, or now when null, handed to
// `store` (the records are packed: no pointers into them). The clock's
// failure still runs end_update.
template <typename Store>
int set_time(Stats* s, const char* routine, const TblStats* owner, const dl_timestamp* ts,
             Status* status, Store store) {
  bool local_locked = false;
  if (s->start_update(routine, owner, false, &local_locked, status) == 0) {
    int64_t sec = 0;
    int32_t usec = 0;
    if (ts) {
      store(ts->sec, ts->usec);
    } else if (now(&sec, &usec, status)) {
      store(sec, usec);
    }
  }
  int error = status->error;
  s->end_update(routine, owner, local_locked, status);
  if (error && !status->error) status->error = error;
  return status->error;
}

dl_timestamp* get_time(dl_timestamp* ts, int64_t sec, int32_t usec) {
  if (!ts) return ts;
  ts->sec = sec;
  ts->usec = usec;
  return ts;
}

}  // namespace

int Stats::start_update(const char*, const TblStats*, bool, bool* local_locked, Status* status) {
  status->clear();
  if (local_locked) *local_locked = false;
  return 0;
}

int Stats::end_update(const char*, const TblStats*, bool, Status* status) { return status->error; }

int Stats::refresh(Status* status) {
  status->clear();
  return 0;
}

int Stats::flush(Status* status) {
  status->clear();
  return 0;
}

void Stats::touch() {
  if (!mapped) {
    dirty = true;
    return;
  }
  if (!header) return;
  dl_time64_t s = 0;
  int us = 0;
  if (dl_sec_usec_now(&s, &us) >= 0) {
    header->timestamp_sec = s;
    header->timestamp_usec = us;
  }
}

// ---- table views

unsigned long TblStats::get_cardinality() const { return data->cardinality; }

dl_timestamp* TblStats::get_modified_timestamp(dl_timestamp* ts) const {
  return get_time(ts, data->modified_timestamp, data->modified_usec);
}

dl_timestamp* TblStats::get_build_timestamp(dl_timestamp* ts) const {
  return get_time(ts, data->build_timestamp, data->build_usec);
}

int TblStats::set_cardinality(unsigned long value, Status* status) {
  return stats_update(stats, "TblStats::set_cardinality", this, status,
                      [&] { data->cardinality = value; });
}

int TblStats::adjust_cardinality(long amount, Status* status) {
  return stats_update(stats, "TblStats::adjust_cardinality", this, status, [&] {
    __atomic_fetch_add(reinterpret_cast<int64_t*>(&data->cardinality), static_cast<int64_t>(amount),
                       __ATOMIC_SEQ_CST);
  });
}

int TblStats::set_num_keywords(unsigned long value, Status* status) {
  return stats_update(stats, "TblStats::set_num_keywords", this, status,
                      [&] { data->num_keywords = value; });
}

int TblStats::set_build_elapsed(unsigned value, Status* status) {
  return stats_update(stats, "TblStats::set_build_elapsed", this, status,
                      [&] { data->build_elapsed = value; });
}

int TblStats::set_build_timestamp(Status* status) { return set_build_timestamp(nullptr, status); }

int TblStats::set_build_timestamp(const dl_timestamp* ts, Status* status) {
  return set_time(stats, "TblStats::set_build_timestamp", this, ts, status,
                  [&](int64_t sec, int32_t usec) {
    data->build_timestamp = sec;
    data->build_usec = usec;
  });
}

int TblStats::set_filesize(unsigned long value, Status* status) {
  return stats_update(stats, "TblStats::set_filesize", this, status,
                      [&] { data->filesize = value; });
}

int TblStats::set_idx_filesize(unsigned long value, Status* status) {
  return stats_update(stats, "TblStats::setidx_filesize", this, status,
                      [&] { data->idx_filesize = value; });
}

int TblStats::set_modified_timestamp(Status* status) {
  return set_modified_timestamp(nullptr, status);
}

int TblStats::set_modified_timestamp(const dl_timestamp* ts, Status* status) {
  return set_time(stats, "TblStats::set_modified_timestamp", this, ts, status,
                  [&](int64_t sec, int32_t usec) {
    data->modified_timestamp = sec;
    data->modified_usec = usec;
  });
}

void TblStats::copy(const TblStats* from) {
  const TblData* f = from->data;
  data->cardinality = f->cardinality;
  data->num_keywords = f->num_keywords;
  data->modified_timestamp = f->modified_timestamp;
  data->modified_usec = f->modified_usec;
  data->build_elapsed = f->build_elapsed;
  data->build_timestamp = f->build_timestamp;
  data->build_usec = f->build_usec;
  data->filesize = f->filesize;
  data->idx_filesize = f->idx_filesize;
  stats->touch();
}

int TblStats::get_col(int ord, int mem_handle, ColStats** cstats, Status* status) const {
  status->clear();
  if (!cstats) return DL_NULL_ARG(status, "cstats");
  *cstats = nullptr;
  if (ord < 0 || ord >= tbl->num_cols) {
    DL_FAIL(status, DL_TBL_COLUMN_NOT_FOUND);
    status->info = ord;
    return status->error;
  }
  bool distinct = false;
  for (int k = 0; k < tbl->num_keys && !distinct; ++k) distinct = tbl->keys[k].col_num == ord;
  auto* cdata = reinterpret_cast<ColData*>(reinterpret_cast<char*>(data) + col_offset(ord));
  *cstats = make_view<ColStats>(mem_handle, "*cstats", status, ord, distinct, &tbl->cols[ord],
                                stats, this, cdata);
  return status->error;
}

int TblStats::get_col(const char* name, int mem_handle, ColStats** cstats, Status* status) const {
  status->clear();
  if (!cstats) return DL_NULL_ARG(status, "cstats");
  *cstats = nullptr;
  if (!name) return DL_NULL_ARG(status, "name");
  for (int c = 0; c < tbl->num_cols; ++c)
    if (strcasecmp(tbl->cols[c].name, name) == 0) return get_col(c, mem_handle, cstats, status);
  return name_fail(status, DL_STATS_COL_NOT_FOUND, name);
}

int TblStats::get_idx(int ord, int mem_handle, IdxStats** istats, Status* status) const {
  status->clear();
  if (!istats) return DL_NULL_ARG(status, "istats");
  *istats = nullptr;
  if (ord < 0 || ord >= tbl->num_idxs) {
    DL_FAIL(status, DL_STATS_IDX_ORDINAL);
    status->info = ord;
    return status->error;
  }
  auto* idata = reinterpret_cast<IdxData*>(reinterpret_cast<char*>(data) +
                                           idx_offset(tbl, ord));
  *istats = make_view<IdxStats>(mem_handle, "*istats", status, ord, &tbl->idxs[ord], stats, this,
                                idata);
  return status->error;
}

int TblStats::get_idx(const char* owner, const char* name, int itype, int mem_handle,
                      IdxStats** istats, Status* status) const {
  status->clear();
  if (!istats) return DL_NULL_ARG(status, "istats");
  *istats = nullptr;
  const char* own = owner ? owner : "";
  const char* nm = name ? name : "";
  for (int i = 0; i < tbl->num_idxs; ++i) {
    const Idx& x = tbl->idxs[i];
    if (x.type != itype || strcasecmp(x.name, nm) != 0) continue;
    const char* xowner = x.owner[0] ? x.owner : tbl->name;
    if (strcasecmp(xowner, own) == 0) return get_idx(i, mem_handle, istats, status);
  }
  DL_FAIL(status, DL_STATS_IDX_NOT_FOUND);
  snprintf(status->buffer, sizeof status->buffer, "(%.64s)%.64s.%.64s", own, tbl->name, nm);
  return status->error;
}

// ---- column views

unsigned long ColStats::get_max_cardinality() const {
  int t = data->cardinality_type;
  if (data->cardinality != 0 || t > 7) return data->cardinality;
  switch (t) {
    case DL_STATS_CARD_TYPE_UNIQUE:
    case DL_STATS_CARD_TYPE_PROBABLY_UNIQUE:
    case DL_STATS_CARD_TYPE_NEARLY_UNIQUE:
      return tstats->get_cardinality();
    case DL_STATS_CARD_TYPE_HIGH: {
      unsigned long rows = tstats->get_cardinality();
      if (rows == 0 || rows > DL_STATS_CARD_MAX_HIGH) return DL_STATS_CARD_MAX_HIGH;
      return rows;
    }
    case DL_STATS_CARD_TYPE_MEDIUM: return DL_STATS_CARD_MAX_MEDIUM;
    case DL_STATS_CARD_TYPE_LOW: return DL_STATS_CARD_MAX_LOW;
    case DL_STATS_CARD_TYPE_VERY_LOW: return DL_STATS_CARD_MAX_VERY_LOW;
    default: return 0;
  }
}

int ColStats::set_cardinality(unsigned long value, Status* status) {
  return stats_update(stats, "ColStats::set_cardinality", tstats, status, [&] {
    data->cardinality = value;
    if (!automatic_class(data->cardinality_type)) return;
    if (value <= DL_STATS_CARD_MAX_VERY_LOW)
      data->cardinality_type = DL_STATS_CARD_TYPE_VERY_LOW;
    else if (value <= DL_STATS_CARD_MAX_LOW)
      data->cardinality_type = DL_STATS_CARD_TYPE_LOW;
    else if (value <= DL_STATS_CARD_MAX_MEDIUM)
      data->cardinality_type = DL_STATS_CARD_TYPE_MEDIUM;
    else
      data->cardinality_type = DL_STATS_CARD_TYPE_HIGH;
  });
}

int ColStats::set_cardinality_type(int value, Status* status) {
  return stats_update(stats, "ColStats::set_cardinality_type", tstats, status,
                      [&] { data->cardinality_type = value; });
}

void ColStats::copy(const ColStats* from) {
  data->cardinality = from->data->cardinality;
  data->cardinality_type = from->data->cardinality_type;
  stats->touch();
}

const char* ColStats::cardinality_type_token(int t) {
  static const char* const names[] = {"UNKNOWN", "UNIQUE", "PROBABLY_UNIQUE", "NEARLY_UNIQUE",
                                      "HIGH",    "MEDIUM", "LOW",             "VERY_LOW"};
  return t >= 0 && t <= 7 ? names[t] : "UNDEFINED";
}

// ---- index views

dl_timestamp* IdxStats::get_build_timestamp(dl_timestamp* ts) const {
  return get_time(ts, data->build_timestamp, data->build_usec);
}

int IdxStats::set_cardinality(unsigned long value, Status* status) {
  return stats_update(stats, "IdxStats::set_cardinality", tstats, status,
                      [&] { data->cardinality = value; });
}

int IdxStats::set_num_keywords(unsigned long value, Status* status) {
  return stats_update(stats, "IdxStats::set_num_keywords", tstats, status,
                      [&] { data->num_keywords = value; });
}

int IdxStats::set_build_elapsed(unsigned value, Status* status) {
  return stats_update(stats, "IdxStats::set_build_elapsed", tstats, status,
                      [&] { data->build_elapsed = value; });
}

int IdxStats::set_build_timestamp(Status* status) { return set_build_timestamp(nullptr, status); }

int IdxStats::set_build_timestamp(const dl_timestamp* ts, Status* status) {
  return set_time(stats, "IdxStats::set_build_timestamp", tstats, ts, status,
                  [&](int64_t sec, int32_t usec) {
    data->build_timestamp = sec;
    data->build_usec = usec;
  });
}

int IdxStats::set_filesize(unsigned long value, Status* status) {
  return stats_update(stats, "IdxStats::set_filesize", tstats, status,
                      [&] { data->filesize = value; });
}

int IdxStats::set_usage(unsigned value, Status* status) {
  if (stats->no_usages) return status->error;
  return stats_update(stats, "IdxStats::set_usage", tstats, status, [&] { data->usage = value; });
}

int IdxStats::increment_usage(Status* status) {
  if (stats->no_usages) return status->error;
  return stats_update(stats, "IdxStats::increment_usage", tstats, status,
                      [&] { __atomic_fetch_add(&data->usage, 1u, __ATOMIC_SEQ_CST); });
}

int IdxStats::set_state(int value, Status* status) {
  return stats_update(stats, "IdxStats::set_state", tstats, status,
                      [&] { data->state = value; });
}

void IdxStats::copy(const IdxStats* from) {
  const IdxData* f = from->data;
  data->cardinality = f->cardinality;
  data->num_keywords = f->num_keywords;
  data->usage = f->usage;
  data->build_timestamp = f->build_timestamp;
  data->build_usec = f->build_usec;
  data->build_elapsed = f->build_elapsed;
  data->filesize = f->filesize;
  data->state = f->state;
  stats->touch();
}

const char* IdxStats::state_token(int state) {
  static const char* const names[] = {"UNKNOWN", "AWAITING_BUILD", "BUILT"};
  return state >= 0 && state <= 2 ? names[state] : "UNDEFINED";
}

// ---- database view

dl_timestamp* DbStats::get_build_timestamp(dl_timestamp* ts) const {
  return get_time(ts, data->build_timestamp, data->build_usec);
}

int DbStats::set_num_keywords(unsigned long value, Status* status) {
  return stats_update(stats, "DbStats::set_num_keywords", nullptr, status,
                      [&] { data->num_keywords = value; });
}

int DbStats::set_build_elapsed(unsigned value, Status* status) {
  return stats_update(stats, "DbStats::set_build_elapsed", nullptr, status,
                      [&] { data->build_elapsed = value; });
}

int DbStats::set_build_timestamp(Status* status) { return set_build_timestamp(nullptr, status); }

int DbStats::set_build_timestamp(const dl_timestamp* ts, Status* status) {
  return set_time(stats, "DbStats::set_build_timestamp", nullptr, ts, status,
                  [&](int64_t sec, int32_t usec) {
    data->build_timestamp = sec;
    data->build_usec = usec;
  });
}

int DbStats::set_tbl_filesize(unsigned long value, Status* status) {
  return stats_update(stats, "DbStats::set_filesize", nullptr, status,
                      [&] { data->tbl_filesize = value; });
}

int DbStats::set_idx_filesize(unsigned long value, Status* status) {
  return stats_update(stats, "DbStats::setidx_filesize", nullptr, status,
                      [&] { data->idx_filesize = value; });
}

void DbStats::copy(const DbStats* from) {
  const DbData* f = from->data;
  data->num_keywords = f->num_keywords;
  data->build_elapsed = f->build_elapsed;
  data->build_timestamp = f->build_timestamp;
  data->build_usec = f->build_usec;
  data->tbl_filesize = f->tbl_filesize;
  data->idx_filesize = f->idx_filesize;
  stats->touch();
}

// ---- store lookups

int Stats::check_tbl_ordinal(int ordinal, TblStats** tstats, Status* status) const {
  status->clear();
  if (!tstats) return DL_NULL_ARG(status, "tstats");
  *tstats = nullptr;
  if (!db || ordinal < 0 || ordinal >= db->num_tbls) {
    DL_FAIL(status, DL_STATS_TBL_ORDINAL);
    status->info = ordinal;
    return status->error;
  }
  return 0;
}

int Stats::get_tbl(int ordinal, unsigned col_checksum, unsigned idx_checksum, int mem_handle,
                   TblStats** tstats, Status* status) const {
  if (check_tbl_ordinal(ordinal, tstats, status)) return status->error;
  const Tbl* t = &db->tbls[ordinal];
  auto* tdata = reinterpret_cast<TblData*>(data + tbl_offsets[ordinal]);
  if (check_tbl_checksums(tdata, t->name, col_checksum, idx_checksum, status))
    return status->error;
  *tstats = make_view<TblStats>(mem_handle, "*tstats", status, static_cast<int>(type), ordinal, t,
                                const_cast<Stats*>(this), tdata);
  return status->error;
}

int Stats::get_tbl(const char* name, unsigned col_checksum, unsigned idx_checksum,
                   int mem_handle, TblStats** tstats, Status* status) const {
  status->clear();
  if (!tstats) return DL_NULL_ARG(status, "tstats");
  *tstats = nullptr;
  if (!name) return DL_NULL_ARG(status, "name");
  auto temp = temp_tbls.find(name);
  if (temp != temp_tbls.end()) {
    TblData* tdata = temp_tdata.at(name);
    if (check_tbl_checksums(tdata, name, col_checksum, idx_checksum, status))
      return status->error;
    *tstats = make_view<TblStats>(mem_handle, "*tstats", status,
                                  static_cast<int>(DL_STATS_TYPE_MEMORY), -1, temp->second,
                                  const_cast<Stats*>(this), tdata);
    return status->error;
  }
  for (int i = 0; db && i < db->num_tbls; ++i)
    if (strcasecmp(db->tbls[i].name, name) == 0)
      return get_tbl(i, col_checksum, idx_checksum, mem_handle, tstats, status);
  return name_fail(status, DL_STATS_TBL_NOT_FOUND, name);
}

// ---- record initialisation

int Stats::init_tbl_data(TblData* t, const Tbl* tbl, bool data_only, unsigned col_checksum,
                         unsigned idx_checksum) {
  if (!data_only) {
    t->col_checksum = col_checksum;
    t->idx_checksum = idx_checksum;
    t->build_elapsed = 0;
  }
  t->cardinality = 0;
  t->num_keywords = 0;
  t->build_timestamp = 0;
  t->modified_timestamp = 0;
  t->filesize = 0;
  t->idx_filesize = 0;
  char* base = reinterpret_cast<char*>(t);
  for (int c = 0; c < tbl->num_cols; ++c) {
    auto* cd = reinterpret_cast<ColData*>(base + col_offset(c));
    cd->cardinality = 0;
    cd->cardinality_type = DL_STATS_CARD_TYPE_UNKNOWN;
  }
  for (int i = 0; i < tbl->num_idxs; ++i) {
    auto* id = reinterpret_cast<IdxData*>(base + idx_offset(tbl, i));
    id->cardinality = 0;
    id->num_keywords = 0;
    if (!data_only) id->build_elapsed = 0;
    id->build_timestamp = 0;
    id->filesize = 0;
    id->usage = 0;
    id->state = DL_STATS_IDX_STATE_UNKNOWN;
  }
  return block_length(tbl);
}

void Stats::init_data(bool data_only, const unsigned* col_checksums,
                      const unsigned* idx_checksums) {
  auto* d = reinterpret_cast<DbData*>(data);
  d->num_keywords = 0;
  if (!data_only) d->build_elapsed = 0;
  d->build_timestamp = 0;
  d->tbl_filesize = 0;
  d->idx_filesize = 0;
  int offset = static_cast<int>(sizeof(DbData));
  for (int i = 0; i < db->num_tbls; ++i) {
    if (!data_only) tbl_offsets[i] = offset;
    offset += init_tbl_data(reinterpret_cast<TblData*>(data + tbl_offsets[i]), &db->tbls[i],
                            data_only, col_checksums ? col_checksums[i] : 0,
                            idx_checksums ? idx_checksums[i] : 0);
  }
}

int Stats::create_header(StatsHeader* h) {
  std::memset(h, 0, sizeof *h);
  std::memcpy(h->sentinel, DL_STATS_SENTINEL, sizeof h->sentinel);
  h->version = DL_STATS_VERSION;
  dl_time64_t s = 0;
  int us = 0;
  if (dl_sec_usec_now(&s, &us) >= 0) {
    h->timestamp_sec = s;
    h->timestamp_usec = us;
  }
  int tables = db ? db->num_tbls : 0;
  int data_length = static_cast<int>(sizeof(DbData));
  for (int i = 0; i < tables; ++i) data_length += block_length(&db->tbls[i]);
  h->db_offset = 64;
  h->db_length = db ? db->header_size() : 0;
  h->tbl_offsets_offset = h->db_offset + h->db_length;
  h->tbl_offsets_length = 4 * tables;
  h->data_offset = h->tbl_offsets_offset + h->tbl_offsets_length;
  h->data_length = data_length;
  h->file_length = h->data_offset + data_length;
  return data_length;
}

// ---- temporary tables

int Stats::create_tbl(const Tbl* tbl, unsigned col_checksum, unsigned idx_checksum,
                      int mem_handle, TblStats** tstats, Status* status) {
  status->clear();
  if (!tstats) return DL_NULL_ARG(status, "tstats");
  *tstats = nullptr;
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  bool exists = temp_tbls.count(tbl->name) != 0;
  for (int i = 0; db && !exists && i < db->num_tbls; ++i)
    exists = strcasecmp(db->tbls[i].name, tbl->name) == 0;
  if (exists) return name_fail(status, DL_STATS_TBL_EXISTS, tbl->name);
  size_t len = static_cast<size_t>(block_length(tbl));
  auto* block = static_cast<TblData*>(dl_mem_icalloc(mem_block, 1, len, 8, __FILE__, __LINE__));
  if (!block) return view_nomem(status, "tdata", len);
  Tbl* copy = new (std::nothrow) Tbl;
  if (!copy) {
    dl_mem_ifree(mem_block, block, __FILE__, __LINE__);
    return view_nomem(status, "tbl", sizeof(Tbl));
  }
  if (copy->copy(tbl, mem_block, status)) {
    copy->release(mem_block);
    delete copy;
    dl_mem_ifree(mem_block, block, __FILE__, __LINE__);
    return status->error;
  }
  try {
    temp_tbls[tbl->name] = copy;
    temp_tdata[tbl->name] = block;
  } catch (...) {
    temp_tbls.erase(tbl->name);
    copy->release(mem_block);
    delete copy;
    dl_mem_ifree(mem_block, block, __FILE__, __LINE__);
    return view_nomem(status, "temp_tbls", sizeof(Tbl));
  }
  init_tbl_data(block, copy, false, col_checksum, idx_checksum);
  return get_tbl(tbl->name, col_checksum, idx_checksum, mem_handle, tstats, status);
}

int Stats::drop_tbl(const char* name, Status* status) {
  status->clear();
  if (!name) return DL_NULL_ARG(status, "name");
  auto it = temp_tbls.find(name);
  if (it == temp_tbls.end()) return name_fail(status, DL_STATS_TBL_NOT_FOUND, name);
  it->second->release(mem_block);
  delete it->second;
  auto d = temp_tdata.find(name);
  dl_mem_ifree(mem_block, d->second, __FILE__, __LINE__);
  temp_tdata.erase(d);
  temp_tbls.erase(it);
  return 0;
}

// Frees the temporary tables (their blocks go with the store's handle).
static void release_temp_tbls(Stats* s) {
  for (auto& t : s->temp_tbls) {
    t.second->release(s->mem_block);
    delete t.second;
  }
  s->temp_tbls.clear();
  s->temp_tdata.clear();
}

int Stats::indexes_installed(const char* table, Status* status) {
  status->clear();
  int hid = dl_mem_inew_handle("", DL_STATS_MEM_TAG, __FILE__, __LINE__);
  if (!hid) {
    DL_FAIL(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY);
    return status->error;
  }
  bool named = table && *table;
  for (int t = 0; db && t < db->num_tbls && !status->error; ++t) {
    TblStats* ts = nullptr;
    if (get_tbl(t, 0, 0, hid, &ts, status)) break;
    bool whole = named && strcasecmp(ts->tbl->name, table) == 0;
    for (int i = 0; i < ts->tbl->num_idxs; ++i) {
      IdxStats* is = nullptr;
      if (ts->get_idx(i, hid, &is, status)) break;
      bool mark = whole || is->get_state() == DL_STATS_IDX_STATE_UNKNOWN ||
                  (named && strcasecmp(is->idx->owner, table) == 0);
      if (mark && is->set_state(DL_STATS_IDX_STATE_AWAITING_BUILD, status)) break;
    }
  }
  int rc = dl_mem_idel_handle(hid, __FILE__, __LINE__);
  if (rc && !status->error) DL_FAIL(status, rc);
  return status->error;
}

// ---- module

void Stats::insert_open(Stats* s) {
  MtxGuard guard(Dl_stats_mtx.obj);
  if (stats) stats->insert(s);
}

void Stats::remove_open(Stats* s) {
  MtxGuard guard(Dl_stats_mtx.obj);
  if (stats) stats->erase(s);
  release_temp_tbls(s);
}

int Stats::init(Status* status) {
  status->clear();
  static std::once_flag once;
  std::call_once(once, [status] {
    MtxGuard guard(Dl_stats_mtx.obj);
    debug_init(status);
    // Before the file layer's clean-up, which closes and unmaps the files.
    if (dl_atexit(cleanup, "Stats::cleanup", "dl", "POSITION=FIRST", status) == 0) {
      stats = new (std::nothrow) std::set<Stats*>;
      if (!stats) view_nomem(status, "Stats::stats", sizeof(std::set<Stats*>));
    }
    __atomic_store_n(&initialized, status->error ? -1 : 1, __ATOMIC_RELEASE);
  });
  if (__atomic_load_n(&initialized, __ATOMIC_ACQUIRE) == 1) return 0;
  if (!status->error) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->buffer, "dlstats");
    dl_status_text(status->msgs[0], "dlstats");
  }
  return status->error;
}

void Stats::cleanup(int parm) {
  if (!stats) return;
  if (dl_signal_safe(parm)) {
    MtxGuard guard(Dl_stats_mtx.obj);
    while (!stats->empty()) {
      Stats* s = *stats->begin();
      Status scratch(0);
      s->close(&scratch);
      stats->erase(s);  // a close that failed early still leaves the set
    }
    delete stats;
    stats = nullptr;
    GridStats::cleanup(parm);
    return;
  }
  // Inside a signal handler: no locks, no allocation; give back the counts.
  for (Stats* s : *stats) {
    auto* f = dynamic_cast<FileStats*>(s);
    Status scratch;
    if (f) f->decrement_accessors(parm > 0, &scratch);
  }
}

}  // namespace dl
