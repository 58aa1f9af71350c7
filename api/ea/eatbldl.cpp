// Cached catalogue tables and databases handed to the foundation library's
// table model (dl::Tbl, dl::Db) with their columns, keys, primary
// constraints and indexes; unique marks of converted indexes; the fixed
// mappings between catalogue codes and the table model's codes.
#include <cstring>

#include "dllocale.h"
#include "dlsprint.h"
#include "dltbl.h"
#include "dlutstr.h"
#include "eaidx.h"
#include "eanames.h"
#include "eautil.h"

namespace {

constexpr int kColUserPseudo = 3;
constexpr int kColAutopseudo = 4;
constexpr int kConstPrimary = 1;
constexpr uint64_t kMax32 = 0xffffffffULL;

template <typename T>
T* new_array(int hid, size_t n, const char* context, dl::Status* st, const char* routine) {
  T* p = dl_tbl_new_array<T>(hid, n, __FILE__, __LINE__);
  if (!p) ea_fail_nomem(st, context, n * sizeof(T), __FILE__, routine, __LINE__);
  return p;
}

int over_limit(dl::Status* st, uint64_t value, const char* what) {
  dl_status_fail(st, DL_VALUE_OVER_LIMIT, __FILE__, "ea_tbl_to_dl_tbl", __LINE__);
  st->data64[0] = static_cast<int64_t>(kMax32);
  st->data64[1] = static_cast<int64_t>(value);
  dl_status_text(st->msgs[0], what);
  return st->error;
}

int missing_col(dl::Status* st, const ea_col* c) {
  return ea_fail_text(st, DL_TBL_COLUMN_NOT_FOUND, 0, c && c->name ? c->name : "", __FILE__,
                      "ea_tbl_to_dl_tbl", __LINE__);
}

bool kept(const ea_col* c, int options) {
  if (!c || c->type == kColAutopseudo) return false;
  return c->type != kColUserPseudo || (options & EA_DL_USER_PSEUDO);
}

// Position among the kept columns of a catalogue column, or -1.
int kept_position(const ea_col* const* map, int n, const ea_col* c) {
  for (int i = 0; c && i < n; ++i)
    if (map[i] == c) return i;
  return -1;
}

struct Conv {
  dl::Tbl* t;
  ea_tbl* tbl;
  int options;
  int hid;
  dl::Status* st;
  const ea_col** map = nullptr;  // catalogue column of each kept column
};

int convert_cols(Conv& v) {
  ea_tbl* tbl = v.tbl;
  dl::Tbl* t = v.t;
  int n = tbl->cols ? tbl->num_cols : 0;
  if (n == 0) return 0;
  t->cols = new_array<dl::Col>(v.hid, n, "t->cols", v.st, "ea_tbl_to_dl_tbl");
  if (!t->cols) return v.st->error;
  if (v.options & EA_DL_KEYS) {
    t->keys = new_array<dl::Key>(v.hid, n, "t->keys", v.st, "ea_tbl_to_dl_tbl");
    if (!t->keys) return v.st->error;
  }
  int k = 0, keys = 0;
  for (int i = 0; i < n; ++i) {
    const ea_col* c = tbl->cols[i];
    if (!kept(c, v.options)) continue;
    dl::Col& d = t->cols[k];
    dl_strncpy(d.name, c->name ? c->name : "", sizeof d.name);
    if (c->physical) dl_strncpy(d.physical, c->physical, sizeof d.physical);
    d.datatype = c->datatype;
    d.length = c->length;
    if (c->usage_string) dl_strncpy(d.usage, c->usage_string, sizeof d.usage);
    d.occurrences = c->occurs;
    d.options = c->fmt_options;
    d.format = c->format;
    d.century_threshold = c->century_threshold;
    uint64_t card = ea_col_cardinality(c);
    if (card > kMax32) {
      char what[2 * EA_NAME_SIZE + 2];
      dl_snprintf(what, sizeof what, "%s.%s", tbl->name ? tbl->name : "", d.name);
      return over_limit(v.st, card, what);
    }
    d.cardinality = static_cast<unsigned int>(card);
    v.map[k] = c;
    if (v.options & EA_DL_KEYS) {
      for (int j = 0; tbl->distinct_consts && j < tbl->num_distinct_consts; ++j) {
        const ea_const* dc = tbl->distinct_consts[j];
        if (dc && dc->num_cols == 1 && dc->cols && dc->cols[0] == c) {
          t->keys[keys].col = &d;
          t->keys[keys].col_num = k;
          ++keys;
        }
        if (keys == n) break;
      }
    }
    ++k;
    t->num_cols = k;
  }
  if (v.options & EA_DL_KEYS) {
    t->num_keys = keys;
    if (keys == 0) {
      dl_mem_idelete_array<dl::Key>(v.hid, t->keys, __FILE__, __LINE__);
      t->keys = nullptr;
    }
  }
  return 0;
}

int convert_consts(Conv& v) {
  ea_tbl* tbl = v.tbl;
  dl::Tbl* t = v.t;
  int n = tbl->primary_consts ? tbl->num_primary_consts : 0;
  if (n == 0) return 0;
  t->consts = new_array<dl::Constr>(v.hid, n, "t->consts", v.st, "ea_tbl_to_dl_tbl");
  if (!t->consts) return v.st->error;
  for (int i = 0; i < n; ++i) {
    const ea_const* c = tbl->primary_consts[i];
    if (!c) continue;
    dl::Constr& d = t->consts[t->num_consts++];
    d.type = static_cast<uint8_t>(ea_consttype_to_dlconst_type(c->type));
    if (!c->cols || c->num_cols == 0) continue;
    d.constcs = new_array<dl::Constrc>(v.hid, c->num_cols, "t->consts[i]->constcs", v.st,
                                       "ea_tbl_to_dl_tbl");
    if (!d.constcs) return v.st->error;
    for (int j = 0; j < c->num_cols; ++j) {
      int pos = kept_position(v.map, t->num_cols, c->cols[j]);
      if (pos < 0) return missing_col(v.st, c->cols[j]);
      d.constcs[j].col = &t->cols[pos];
      d.constcs[j].col_num = pos;
      d.num_constcs = j + 1;
    }
  }
  return 0;
}

bool selected(const ea_idx* x, const ea_tbl* tbl, int options) {
  if (!x) return false;
  bool installed = x->method == EA_IDX_METHOD_ASK || x->method == EA_IDX_METHOD_MDK;
  if (installed ? !(options & EA_DL_QVL_IDXS) : !(options & EA_DL_NATIVE_IDXS)) return false;
  if (x->field_num == EA_IDX_QVLID_FIELD && !(options & EA_DL_QVLID)) return false;
  return x->primary_tbl_num == tbl->num;
}

int convert_idx(Conv& v, const ea_idx* x, dl::Idx& d) {
  dl_strncpy(d.name, x->name, sizeof d.name);
  if (x->owner_tbl && x->owner_tbl != x->primary_tbl && x->owner_tbl->name)
    dl_strncpy(d.owner, x->owner_tbl->name, sizeof d.owner);
  d.type = static_cast<uint8_t>(ea_idxtype_to_dlidx_type(x->type));
  d.unique = x->unique != 0;
  char words[EA_IDX_OPTIONS_SIZE];
  ea_idx_options(x, true, words);
  dl_strncpy(d.options, words, sizeof d.options);
  if (!x->data_idxcs || x->num_data_idxcs == 0) return 0;
  char context[EA_NAME_SIZE + 16];
  dl_snprintf(context, sizeof context, "%s->idxcs", x->name);
  d.idxcs = new_array<dl::Idxc>(v.hid, x->num_data_idxcs, context, v.st, "ea_tbl_to_dl_tbl");
  if (!d.idxcs) return v.st->error;
  for (int j = 0; j < x->num_data_idxcs; ++j) {
    const ea_idxc& c = x->data_idxcs[j];
    dl::Idxc& e = d.idxcs[j];
    e.offset = c.offset;
    e.length = c.length;
    d.num_idxcs = j + 1;
    if (c.col && c.col->num == EA_UNIQUEKEY_COL_NUM) continue;  // no column of its own
    int pos = kept_position(v.map, v.t->num_cols, c.col);
    if (pos < 0) return missing_col(v.st, c.col);
    e.col = &v.t->cols[pos];
    e.col_num = pos;
  }
  return 0;
}

int convert_idxs(Conv& v) {
  ea_tbl* tbl = v.tbl;
  dl::Tbl* t = v.t;
  int room = 0;
  for (int i = 0; tbl->idxs && i < tbl->num_idxs; ++i)
    if (selected(tbl->idxs[i], tbl, v.options)) ++room;
  if (room == 0) return 0;
  t->idxs = new_array<dl::Idx>(v.hid, room, "t->idxs", v.st, "ea_tbl_to_dl_tbl");
  if (!t->idxs) return v.st->error;
  for (int i = 0; i < tbl->num_idxs; ++i) {
    const ea_idx* x = tbl->idxs[i];
    if (!selected(x, tbl, v.options)) continue;
    if (convert_idx(v, x, t->idxs[t->num_idxs++])) return v.st->error;
  }
  return 0;
}

// The flags of one table for each database node.
void node_flags(const ea_db* db, const ea_tbl* tbl, int pos, bool** partitioned,
                bool** unindexed) {
  for (int n = 0; db->nodes && n < db->num_nodes; ++n) {
    const ea_tbl_node* found = nullptr;
    bool single_without = tbl->num_nodes == 1 && tbl->nodes && !tbl->nodes[0].db_node;
    for (int k = 0; !single_without && tbl->nodes && k < tbl->num_nodes && !found; ++k)
      if (tbl->nodes[k].db_node == &db->nodes[n]) found = &tbl->nodes[k];
    if (partitioned && partitioned[n]) partitioned[n][pos] = found && found->partitioned;
    if (unindexed && unindexed[n]) unindexed[n][pos] = found && found->unindexed;
  }
}

bool entry_of(const ea_tbl_list& e, const ea_db* db, const ea_env* env) {
  if (e.env != env || e.db_cksum != db->cksum) return false;
  if (env->num_dbs < 2) return true;
  return e.db_name && std::strcmp(e.db_name, db->name) == 0;
}

// Looks a catalogue column up by name, case-insensitively.
ea_col* col_by_name(const ea_tbl* tbl, const char* name) {
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i) {
    ea_col* c = tbl->cols[i];
    if (c && c->name && dl_locale_stricmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

bool covers(const ea_const* c, ea_col* const* cols, int n) {
  if (!c || !c->cols || c->num_cols == 0) return false;
  for (int j = 0; j < c->num_cols; ++j) {
    bool in = false;
    for (int i = 0; i < n && !in; ++i) in = cols[i] == c->cols[j];
    if (!in) return false;
  }
  return true;
}

}  // namespace

int ea_tbltype_to_ffltype(int type) {
  switch (type) {
    case 14: return 3;
    case 15: return 2;
    case 17: return 4;
    case 20: return 6;
    case 21: return 7;
    case 199: return 5;
    default: return 1;
  }
}

int ea_consttype_to_dlconst_type(int type) { return type == kConstPrimary ? 1 : 0; }
int ea_consttype_from_dlconst_type(int type) { return type == 1 ? kConstPrimary : 0; }

int ea_idxtype_to_dlidx_type(int type) {
  switch (type) {
    case 3: return DL_TBL_IDX_NATIVE;
    case 5: return DL_TBL_IDX_ASK;
    case 11: return DL_TBL_IDX_VORQUAL;
    case 12: return DL_TBL_IDX_VEDUVADOD;
    case 13: return DL_TBL_IDX_FULLTEXT;
    default: return DL_TBL_IDX_CUSTOM;
  }
}

int ea_idxtype_from_dlidx_type(int type) {
  switch (type) {
    case DL_TBL_IDX_NATIVE: return 3;
    case DL_TBL_IDX_VORQUAL: return 11;
    case DL_TBL_IDX_VEDUVADOD: return 12;
    case DL_TBL_IDX_FULLTEXT: return 13;
    case DL_TBL_IDX_ASK: return 5;
    default: return 20;
  }
}

int ea_tbl_to_dl_tbl(dl::Tbl* t, ea_tbl* tbl, int options, int mem_handle, char* remaining,
                     dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!t || !tbl) return DL_NULL_ARG(st, t ? "tbl" : "t");
  EaLevel lvl;
  if (t->process_options(ea_tbltype_to_ffltype(tbl->type), tbl->options ? tbl->options : "",
                         remaining, st))
    return st->error;
  st->clear();
  int hid = dl_tbl_hid(mem_handle);
  dl_strncpy(t->name, tbl->name ? tbl->name : "", sizeof t->name);
  dl_strncpy(t->options, tbl->options ? tbl->options : "", sizeof t->options);
  if ((options & EA_DL_PHYSICAL) && tbl->physical) {
    t->physical = dl_mem_istrdup(hid, tbl->physical, __FILE__, __LINE__);
    if (!t->physical) return EA_NOMEM(st, "t->physical", std::strlen(tbl->physical) + 1);
  }
  uint64_t card = ea_tbl_cardinality(tbl);
  if (card > kMax32) return over_limit(st, card, tbl->name ? tbl->name : "");
  t->cardinality = static_cast<unsigned int>(card);
  int n = tbl->cols ? tbl->num_cols : 0;
  const ea_col* none[1] = {nullptr};
  const ea_col** map = none;
  if (n > 0) {
    map = static_cast<const ea_col**>(
        dl_mem_icalloc(DL_MEM_DATA_HANDLE, static_cast<size_t>(n), sizeof *map, 8, __FILE__,
                       __LINE__));
    if (!map) return EA_NOMEM(st, "cols", n * sizeof *map);
  }
  Conv v{t, tbl, options, hid, st, map};
  int rc = convert_cols(v) || convert_consts(v) || convert_idxs(v) ? st->error : 0;
  if (map != none) dl_mem_ifree(DL_MEM_DATA_HANDLE, map, __FILE__, __LINE__);
  if (rc) return rc;
  t->calculate_derived();
  return 0;
}

// More matching list entries than the database counts tables would write
// past the array: that is reported (10157) instead.
int ea_db_to_dl_db(dl::Db* d, ea_db* db, int options, int mem_handle, unsigned int* col_checksums,
                   unsigned int* idx_checksums, bool** tbls_partitioned, bool** tbls_unindexed,
                   dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!d || !db) return DL_NULL_ARG(st, d ? "db" : "d");
  if (!db->env) return EA_FAIL_TEXT(st, EA_BROKEN_LINK, 0, "db->env");
  EaLevel lvl;
  int hid = dl_tbl_hid(mem_handle);
  ea_env* env = db->env;
  dl_strncpy(d->name, db->name, sizeof d->name);
  if (db->num_tbls > 0) {
    d->tbls = dl_tbl_new_array<dl::Tbl>(hid, db->num_tbls, __FILE__, __LINE__);
    if (!d->tbls) return EA_NOMEM(st, "d->tbls", db->num_tbls * sizeof(dl::Tbl));
    d->num_tbls = db->num_tbls;
  }
  int slot = 0;
  ea_tbl* prev = nullptr;
  for (int i = 0; env->tbl_list && i < env->num_tbl_list; ++i) {
    const ea_tbl_list& e = env->tbl_list[i];
    if (!entry_of(e, db, env)) continue;
    if (slot >= d->num_tbls) {
      EA_FAIL_TEXT(st, DL_EXCEPTION, slot + 1, "more tables listed than the database counts");
      st->data[0] = d->num_tbls;
      break;
    }
    if (prev) {
      if (ea_irelease_tbl_cache(prev, 2, st)) break;
      prev = nullptr;
    }
    char name[EA_FULL_NAME_SIZE];
    ea_qualify_tbl_list_name(&e, name);
    ea_tbl* t = nullptr;
    if (ea_iget_tbl_cache(env, name, &t, 2, 0, st)) break;
    prev = t;
    if (ea_tbl_to_dl_tbl(&d->tbls[slot], t, options, hid, nullptr, st)) break;
    if (col_checksums) col_checksums[slot] = t->stats_col_checksum;
    if (idx_checksums) idx_checksums[slot] = t->stats_idx_checksum;
    if (tbls_partitioned || tbls_unindexed)
      node_flags(db, t, slot, tbls_partitioned, tbls_unindexed);
    ++slot;
  }
  if (prev) {
    dl::Status own(0);
    ea_irelease_tbl_cache(prev, 2, &own);
    if (own.error && !st->error) st->copy(&own);
  }
  return st->error;
}

int ea_dl_tbl_idxs_unique(dl::Tbl* t, ea_tbl* tbl, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!t || !tbl) return DL_NULL_ARG(st, t ? "tbl" : "t");
  EaLevel lvl;
  if (t->num_cols <= 0) return 0;
  auto** cols = static_cast<ea_col**>(dl_mem_icalloc(DL_MEM_DATA_HANDLE,
                                                     static_cast<size_t>(t->num_cols),
                                                     sizeof(ea_col*), 8, __FILE__, __LINE__));
  if (!cols) return EA_NOMEM(st, "cols", t->num_cols * sizeof(ea_col*));
  for (int i = 0; t->idxs && i < t->num_idxs; ++i) {
    dl::Idx& x = t->idxs[i];
    int n = 0;
    bool all = true;
    for (int j = 0; all && x.idxcs && j < x.num_idxcs && n < t->num_cols; ++j) {
      const dl::Col* c = x.idxcs[j].col;
      ea_col* found = nullptr;
      if (c && dl_locale_stricmp(c->name, "$ROWID") == 0) {
        if (tbl->rowid_col >= 0 && tbl->cols) found = tbl->cols[tbl->rowid_col];
      } else if (c) {
        found = col_by_name(tbl, c->name);
        if (!found && c->physical[0] && std::strcmp(c->physical, c->name) != 0)
          found = col_by_name(tbl, c->physical);
      }
      all = found != nullptr;
      if (found) cols[n++] = found;
    }
    if (!all) continue;
    bool unique = false;
    for (int k = 0; tbl->primary_consts && k < tbl->num_primary_consts && !unique; ++k)
      unique = covers(tbl->primary_consts[k], cols, n);
    if (!unique) unique = covers(tbl->unique_const, cols, n);
    if (unique) x.unique = true;
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, cols, __FILE__, __LINE__);
  return 0;
}
