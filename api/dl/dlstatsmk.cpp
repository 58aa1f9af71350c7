// Whole statistics files: naming, removal, renaming and size, building a
// new file from a store's figures for a changed database, rebuilding a file
// in place, and writing a store (with its temporary tables) to a new file.

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlstats.h"

namespace {

enum { kInstall, kDeleteOnExit, kBuildRows };
const dl_options_t kBuildTemplate[kBuildRows] = {
    {0, "INSTALL", 0, 0, 2, nullptr, 0},
    {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
};

enum { kTempTbls, kToFileDeleteOnExit, kToFileRows };
const dl_options_t kToFileTemplate[kToFileRows] = {
    {0, "TEMP_TBLS", 0, 0, 0, nullptr, 0},
    {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
};

// The options of build and rebuild: whether INSTALL was given, its value
// (possibly empty) and the DELETE_ON_EXIT word to pass on.
struct BuildOptions {
  bool install = false;
  char install_value[257] = "";
  bool delete_on_exit = false;
};

int parse_build_options(const char* option_list, BuildOptions* o, const char* routine,
                        dl::Status* status) {
  char copy[257];
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, routine, __LINE__, status))
    return status->error;
  dl_options_t rows[kBuildRows];
  std::memcpy(rows, kBuildTemplate, sizeof rows);
  dl::Status engine(0);
  if (dl_process_options(copy, rows, kBuildRows, &engine) < 0)
    return dl_ffl_option_fail(status, &engine, __FILE__, routine, __LINE__);
  o->install = rows[kInstall].state != 0;
  dl_status_text(o->install_value, rows[kInstall].data ? rows[kInstall].data : "");
  o->delete_on_exit = rows[kDeleteOnExit].state != 0;
  return 0;
}

int new_handle(dl::Status* status) {
  int hid = dl_mem_inew_handle("", DL_STATS_MEM_TAG, __FILE__, __LINE__);
  if (!hid) DL_FAIL(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY);
  return hid;
}

// Deletes a temporary handle; its failure counts only when nothing failed.
void drop_handle(int hid, dl::Status* status) {
  if (!hid) return;
  int rc = dl_mem_idel_handle(hid, __FILE__, __LINE__);
  if (rc && !status->error) DL_FAIL(status, rc);
}

// Closes a new store: normally, or with a scratch status after a failure.
void close_new(dl::FileStats* s, dl::Status* status) {
  if (status->error) {
    dl::Status scratch(0);
    s->close(&scratch);
    return;
  }
  s->close(status);
}

}  // namespace

namespace dl {

// ---- file-set operations

int FileStats::remove(const char* filename, const char* option_list, Status* status) {
  if (Stats::init(status)) return status->error;
  FileStats s;
  char list[300], rest[257] = "";
  snprintf(list, sizeof list, "MULTIFILE=OFF NO_QVL %s", option_list ? option_list : "");
  if (s.files_names(filename, list, DL_STATS_SUFFIX, true, rest, 0, status)) return status->error;
  return s.files_remove(rest, 0, status);
}

int FileStats::rename(const char* from, const char* to, const char* option_list,
                      Status* status) {
  if (Stats::init(status)) return status->error;
  FileStats a, b;
  char list[300];
  snprintf(list, sizeof list, "MULTIFILE=OFF NO_QVL %s", option_list ? option_list : "");
  if (a.files_names(from, list, DL_STATS_SUFFIX, true, nullptr, 0, status) ||
      b.files_names(to, list, DL_STATS_SUFFIX, true, nullptr, 0, status))
    return status->error;
  return a.files_rename(&b, option_list, 0, status);
}

int FileStats::filesize(const char* filename, const char* option_list, long* size,
                        Status* status) {
  if (Stats::init(status)) return status->error;
  if (!size) return DL_NULL_ARG(status, "filesize");
  *size = 0;
  FileStats s;
  char list[300], rest[257] = "";
  snprintf(list, sizeof list, "MULTIFILE=OFF NO_QVL %s", option_list ? option_list : "");
  if (s.files_names(filename, list, DL_STATS_SUFFIX, true, rest, 0, status)) return status->error;
  off64_t total = 0;
  if (s.files_size(&total, rest, 0, status)) return status->error;
  *size = static_cast<long>(total);
  return 0;
}

// ---- build

namespace {

// Copies one table's figures from the old store's view (if any) into the
// new view, column by name and index by owner, name and type, and marks the
// indexes for INSTALL.
int carry_table(const TblStats* old_ts, TblStats* new_ts, const BuildOptions& o, int hid,
                Status* status) {
  if (old_ts) new_ts->copy(old_ts);
  const Tbl* t = new_ts->tbl;
  for (int c = 0; c < t->num_cols; ++c) {
    ColStats* nc = nullptr;
    if (new_ts->get_col(c, hid, &nc, status)) return status->error;
    if (!old_ts) continue;
    ColStats* oc = nullptr;
    if (old_ts->get_col(t->cols[c].name, hid, &oc, status) == 0) nc->copy(oc);
    status->clear();
  }
  for (int x = 0; x < t->num_idxs; ++x) {
    IdxStats* ni = nullptr;
    if (new_ts->get_idx(x, hid, &ni, status)) return status->error;
    const Idx& idx = t->idxs[x];
    if (old_ts) {
      IdxStats* oi = nullptr;
      const char* owner = idx.owner[0] ? idx.owner : t->name;
      if (old_ts->get_idx(owner, idx.name, idx.type, hid, &oi, status) == 0) ni->copy(oi);
      status->clear();
    }
    if (!o.install) continue;
    bool remark = o.install_value[0] && (strcasecmp(o.install_value, t->name) == 0 ||
                                         strcasecmp(o.install_value, idx.owner) == 0);
    if ((remark || ni->get_state() == DL_STATS_IDX_STATE_UNKNOWN) &&
        ni->set_state(DL_STATS_IDX_STATE_AWAITING_BUILD, status))
      return status->error;
  }
  return 0;
}

}  // namespace

int Stats::build(const char* filename, const char* option_list, const unsigned* col_checksums,
                 const unsigned* idx_checksums, const Db* new_db, Status* status) const {
  status->clear();
  const char* routine = "Stats::build";
  BuildOptions o;
  if (parse_build_options(option_list, &o, routine, status)) return status->error;
  if (!new_db) return DL_NULL_ARG(status, "db");
  int hid = new_handle(status);
  if (!hid) return status->error;
  FileStats target;
  char opts[64];
  snprintf(opts, sizeof opts, "EXCLUSIVE CREATE%s", o.delete_on_exit ? " DELETE_ON_EXIT" : "");
  if (target.open(filename, opts, col_checksums, idx_checksums, new_db, status) == 0) {
    if (db_stats) target.db_stats->copy(db_stats);
    for (int i = 0; i < new_db->num_tbls && !status->error; ++i) {
      TblStats* nt = nullptr;
      if (target.get_tbl(i, col_checksums[i], idx_checksums[i], hid, &nt, status)) break;
      TblStats* ot = nullptr;
      if (get_tbl(new_db->tbls[i].name, 0, 0, hid, &ot, status)) {
        status->clear();
        if (get_tbl(i, col_checksums[i], 0, hid, &ot, status)) status->clear();
      }
      carry_table(ot, nt, o, hid, status);
    }
    close_new(&target, status);
  }
  drop_handle(hid, status);
  return status->error;
}

// ---- rebuild

int FileStats::rebuild(const char* filename, const char* option_list,
                       const unsigned* col_checksums, const unsigned* idx_checksums,
                       const Db* new_db, Status* status) {
  status->clear();
  const char* routine = "FileStats::rebuild";
  if (Stats::init(status)) return status->error;
  BuildOptions o;
  if (parse_build_options(option_list, &o, routine, status)) return status->error;
  const char* doe = o.delete_on_exit ? " DELETE_ON_EXIT" : "";
  FileStats old;
  Status probe(0);
  if (old.open(filename, "EXCLUSIVE", nullptr, nullptr, nullptr, &probe)) {
    FileStats fresh;
    char opts[64];
    snprintf(opts, sizeof opts, "EXCLUSIVE CREATE%s", doe);
    if (fresh.open(filename, opts, col_checksums, idx_checksums, new_db, status) == 0) {
      if (o.install) fresh.indexes_installed(o.install_value, status);
      close_new(&fresh, status);
    }
    return status->error;
  }
  char temp[256] = "";
  if (dl_file_name(temp, sizeof temp, "TEMPNAME REPLACING SUFFIX=" DL_STATS_SUFFIX, 0, status,
                   old.filename)) {
    Status scratch(0);
    old.close(&scratch);
    return status->error;
  }
  if (old.build(temp, option_list, col_checksums, idx_checksums, new_db, status)) {
    Status scratch(0);
    old.close(&scratch);
    remove(temp, "", &scratch);
    return status->error;
  }
  char target[256];
  dl_status_text(target, old.filename);
  if (old.close(status)) {
    Status scratch(0);
    old.close(&scratch);
    remove(temp, "", &scratch);
    return status->error;
  }
  char opts[64];
  snprintf(opts, sizeof opts, "REPLACE EXCLUSIVE%s", doe);
  if (dl_rename(temp, target, opts, 0, status)) {
    Status scratch(0);
    remove(temp, "", &scratch);
  }
  return status->error;
}

// ---- to_file

int Stats::to_file(const char* filename, const char* option_list, Status* status) const {
  status->clear();
  const char* routine = "Stats::to_file";
  char copy[257];
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, routine, __LINE__, status))
    return status->error;
  dl_options_t rows[kToFileRows];
  std::memcpy(rows, kToFileTemplate, sizeof rows);
  Status engine(0);
  if (dl_process_options(copy, rows, kToFileRows, &engine) < 0)
    return dl_ffl_option_fail(status, &engine, __FILE__, routine, __LINE__);
  bool with_temp = rows[kTempTbls].state != 0 && !temp_tbls.empty();
  int hid = new_handle(status);
  if (!hid) return status->error;

  int base = db ? db->num_tbls : 0;
  int total = base + (with_temp ? static_cast<int>(temp_tbls.size()) : 0);
  unsigned* cols = nullptr;
  unsigned* idxs = nullptr;
  const Db* out_db = db;
  if (total > 0) {
    size_t bytes = sizeof(unsigned) * static_cast<size_t>(total);
    cols = static_cast<unsigned*>(dl_mem_icalloc(hid, 1, bytes, 8, __FILE__, __LINE__));
    if (!cols) DL_NOMEM(status, "col_checksums", bytes);
    idxs = cols ? static_cast<unsigned*>(dl_mem_icalloc(hid, 1, bytes, 8, __FILE__, __LINE__))
                : nullptr;
    if (cols && !idxs) DL_NOMEM(status, "idx_checksums", bytes);
    for (int i = 0; i < base && !status->error; ++i) {
      const auto* t = reinterpret_cast<const TblData*>(data + tbl_offsets[i]);
      cols[i] = t->col_checksum;
      idxs[i] = t->idx_checksum;
    }
  }
  Db* wide = nullptr;
  if (!status->error && with_temp) {
    wide = new (std::nothrow) Db;
    Tbl* tbls = wide ? dl_tbl_new_array<Tbl>(hid, static_cast<size_t>(total), __FILE__, __LINE__)
                     : nullptr;
    if (!wide || !tbls) {
      DL_NOMEM(status, "db", sizeof(Tbl) * static_cast<size_t>(total));
    } else {
      dl_status_text(wide->name, db ? db->name : "");
      wide->tbls = tbls;
      wide->num_tbls = total;
      for (int i = 0; i < base && !status->error; ++i) tbls[i].copy(&db->tbls[i], hid, status);
      int k = base;
      for (const auto& t : temp_tbls) {
        if (status->error) break;
        tbls[k].copy(t.second, hid, status);
        cols[k] = temp_tdata.at(t.first)->col_checksum;
        idxs[k] = temp_tdata.at(t.first)->idx_checksum;
        ++k;
      }
      out_db = wide;
    }
  }

  if (!status->error) {
    Db empty;
    FileStats target;
    char opts[64];
    snprintf(opts, sizeof opts, "EXCLUSIVE CREATE%s",
             rows[kToFileDeleteOnExit].state ? " DELETE_ON_EXIT" : "");
    if (target.open(filename, opts, cols, idxs, out_db ? out_db : &empty, status) == 0) {
      if (db_stats) target.db_stats->copy(db_stats);
      auto next_temp = temp_tbls.begin();
      for (int k = 0; k < total && !status->error; ++k) {
        TblStats* from = nullptr;
        TblStats* to = nullptr;
        int rc = k < base ? get_tbl(k, 0, 0, hid, &from, status)
                          : get_tbl((next_temp++)->first.c_str(), 0, 0, hid, &from, status);
        if (rc || target.get_tbl(k, cols[k], idxs[k], hid, &to, status)) break;
        to->copy(from);
        for (int c = 0; c < from->tbl->num_cols && !status->error; ++c) {
          ColStats *fc = nullptr, *tc = nullptr;
          if (from->get_col(c, hid, &fc, status) || to->get_col(c, hid, &tc, status)) break;
          tc->copy(fc);
        }
        for (int x = 0; x < from->tbl->num_idxs && !status->error; ++x) {
          IdxStats *fi = nullptr, *ti = nullptr;
          if (from->get_idx(x, hid, &fi, status) || to->get_idx(x, hid, &ti, status)) break;
          ti->copy(fi);
        }
      }
      close_new(&target, status);
    }
  }
  delete wide;  // its tables' storage lies on the temporary handle
  drop_handle(hid, status);
  return status->error;
}

}  // namespace dl
