// Constraints and cross references of cached tables: unique, primary,
// foreign, distinct and ordered-by constraints with their generated names,
// the links between columns, index components, indexes and constraints,
// related tables, installed index files and the retrieval flags.
#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dlmem.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eadebug.h"
#include "eatbl.h"
#include "eautil.h"

namespace {

const char kGlobalConfig[] = "$VORQUAL_GLOBAL_CONFIGURATION";
constexpr int kPartChars = 12;  // characters of a table or column part of a made name
constexpr int kTblGrid = 19;
constexpr int kMethodAsk = 5;
constexpr int kMethodMdk = 6;
constexpr int kAskQual = 64;  // ASKQUAL bit of an index's optimization

// Index organisation bits of a table.
enum {
  kOrgIdsi = 1,
  kOrgTr = 2,
  kOrgTrr = 4,
  kOrgDr = 16,
  kOrgLinkedChild = 32,
  kOrgAsk = 64,
};

// A broken link, located "file:line" without the routine.
#define FAIL_LINK(st, info, text) \
  ea_fail_text((st), EA_BROKEN_LINK, (info), (text), __FILE__, nullptr, __LINE__)

bool internal_db(const ea_db* db) {
  return db && (db->system_db || std::strcmp(db->name, kGlobalConfig) == 0);
}

// "name" with every '"' doubled.
void quote_name(char* out, size_t size, const char* name) {
  size_t n = 0;
  if (size < 3) return;
  out[n++] = '"';
  for (; name && *name && n + 3 < size; ++name) {
    if (*name == '"') out[n++] = '"';
    out[n++] = *name;
  }
  out[n++] = '"';
  out[n] = '\0';
}

constexpr size_t kQuotedSize = 2 * EA_NAME_SIZE + 3;

const char* skip_dollar(const char* name) { return name && name[0] == '$' ? name + 1 : name ? name : ""; }

int digits(int n) {
  char buf[16];
  return std::snprintf(buf, sizeof buf, "%d", n);
}

// The part of a made name: at most 12 characters of name, or fewer followed
// by num when another name shares those 12 characters.
void name_part(char* out, size_t size, const char* name, bool clash, int num) {
  const char* n = skip_dollar(name);
  if (!clash) {
    std::snprintf(out, size, "%.*s", kPartChars, n);
    return;
  }
  int keep = kPartChars - digits(num);
  std::snprintf(out, size, "%.*s%d", keep > 0 ? keep : 0, n, num);
}

bool same_part(const char* a, const char* b) {
  return std::strncmp(skip_dollar(a), skip_dollar(b), kPartChars) == 0;
}

bool tbl_part_clashes(const ea_env* env, const ea_tbl* tbl) {
  if (!env || !env->tbl_list || !tbl->db) return false;
  for (int i = 0; i < env->num_tbl_list; ++i) {
    const ea_tbl_list& e = env->tbl_list[i];
    if (e.tbl_num == tbl->num || !e.tbl_name || !e.db_name) continue;
    if (tbl->db->env && e.env && e.env != tbl->db->env) continue;
    if (std::strcmp(e.db_name, tbl->db->name) != 0) continue;
    if (same_part(e.tbl_name, tbl->name)) return true;
  }
  return false;
}

const ea_col* find_col(const ea_tbl* tbl, const char* name) {
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i)
    if (tbl->cols[i] && tbl->cols[i]->name && std::strcmp(tbl->cols[i]->name, name) == 0)
      return tbl->cols[i];
  return nullptr;
}

bool col_part_clashes(const ea_tbl* tbl, const char* name, int num) {
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i) {
    const ea_col* c = tbl->cols[i];
    if (c && c->name && c->num != num && same_part(c->name, name)) return true;
  }
  return false;
}

const char* kind_code(int type) {
  static const char* const kCodes[] = {"CN", "PK", "FK", "UK", "DK", "OB", "PO"};
  return type >= 1 && type <= 6 ? kCodes[type] : "CN";
}

const char* first_col_name(const ea_const_wk& c) {
  return c.num_cols > 0 && c.cols ? c.cols[0].name : "";
}

// "%s_%s%s_%s" of the table part, column part, position suffix and kind.
void make_name(char* out, size_t size, const ea_env* env, const ea_tbl* tbl,
               const ea_const_wk* src, int count, int i) {
  char tpart[24], cpart[24], suffix[16] = "";
  name_part(tpart, sizeof tpart, tbl->name, tbl_part_clashes(env, tbl), tbl->num);
  const char* col = first_col_name(src[i]);
  const ea_col* c = find_col(tbl, col);
  int num = c ? c->num : src[i].num_cols > 0 && src[i].cols ? src[i].cols[0].num : 0;
  name_part(cpart, sizeof cpart, col, col[0] && col_part_clashes(tbl, col, num), num);
  for (int j = 0; j < count; ++j)
    if (j != i && col[0] && std::strcmp(first_col_name(src[j]), col) == 0) {
      std::snprintf(suffix, sizeof suffix, "_%d", i + 1);
      break;
    }
  std::snprintf(out, size, "%s_%s%s_%s", tpart, cpart, suffix, kind_code(src[i].type));
}

int fetch_col(ea_env* env, ea_tbl* tbl, const char* name, ea_col** col, dl::Status* st) {
  char spec[kQuotedSize];
  quote_name(spec, sizeof spec, name);
  return ea_iget_col_cache(env, 1, &tbl, spec, col, 2, EA_LEVEL_COL, st);
}

// Appends c to the column's constraints, growing the array by 4.
int link_col(ea_tbl* tbl, ea_col* col, ea_const* c, dl::Status* st) {
  if (col->num_consts >= col->avail_consts) {
    size_t avail = static_cast<size_t>(col->avail_consts) + 4;
    if (avail > 255) return FAIL_LINK(st, col->num_consts, "col->consts full");
    auto* grown = ea_alloc_array<ea_const*>(tbl->mem_handle, avail, "consts", st);
    if (!grown) return st->error;
    for (int i = 0; i < col->num_consts; ++i) grown[i] = col->consts[i];
    col->consts = grown;
    col->avail_consts = static_cast<uint8_t>(avail);
  }
  col->consts[col->num_consts++] = c;
  return 0;
}

int load_ref_const(ea_env* env, ea_tbl* tbl, ea_const* c, const ea_const_wk& w,
                   dl::Status* st) {
  char db[kQuotedSize], name[kQuotedSize], spec[2 * kQuotedSize + 2];
  quote_name(db, sizeof db, tbl->db ? tbl->db->name : "");
  quote_name(name, sizeof name, w.ref_tbl_name);
  std::snprintf(spec, sizeof spec, "%s.%s", db, name);
  ea_tbl* ref = nullptr;
  if (ea_iget_tbl_cache(env, spec, &ref, 2, EA_LEVEL_TBL, st)) return st->error;
  const ea_const_wk& want = *w.ref_const;
  for (int i = 0; ref && ref->primary_consts && i < ref->num_primary_consts; ++i) {
    ea_const* pk = ref->primary_consts[i];
    if (!pk || pk->num_cols != want.num_cols) continue;
    bool same = true;
    for (int k = 0; same && k < pk->num_cols; ++k)
      same = want.cols && pk->cols[k] && std::strcmp(pk->cols[k]->name, want.cols[k].name) == 0;
    if (same) {
      c->ref_const = pk;
      return 0;
    }
  }
  return FAIL_LINK(st, 0, "reference constraint");
}

int load_one(ea_env* env, ea_tbl* tbl, int handle, ea_const* c, const ea_const_wk* src,
             int count, int i, dl::Status* st) {
  const ea_const_wk& w = src[i];
  c->tbl = tbl;
  c->type = static_cast<uint8_t>(w.type);
  c->num = w.num;
  c->drv = w.drv;
  char made[EA_NAME_SIZE];
  const char* name = w.name;
  if (!name[0]) {
    make_name(made, sizeof made, env, tbl, src, count, i);
    name = made;
  }
  c->name = ea_text_ptr(handle, name);
  if (!c->name) return EA_NOMEM(st, "c->name", std::strlen(name) + 1);
  if (!ea_is_valid_name(c->name, internal_db(tbl->db)))
    return EA_FAIL_TEXT(st, EA_CONST_NAME_NOT_VALID, 0, c->name);
  int n = w.cols ? w.num_cols : 0;
  if (n > 0) {
    c->cols = ea_alloc_array<ea_col*>(handle, static_cast<size_t>(n), "c->cols", st);
    if (!c->cols) return st->error;
    for (int k = 0; k < n; ++k) {
      if (fetch_col(env, tbl, w.cols[k].name, &c->cols[k], st) ||
          link_col(tbl, c->cols[k], c, st))
        return st->error;
      c->num_cols = static_cast<uint16_t>(k + 1);
    }
  }
  int m = w.iof_cols ? w.num_iof_cols : 0;
  if (m > 0) {
    c->iof_cols =
        ea_alloc_array<ea_col*>(tbl->mem_handle, static_cast<size_t>(m), "c->iof_cols", st);
    if (!c->iof_cols) return st->error;
    for (int k = 0; k < m; ++k) {
      if (fetch_col(env, tbl, w.iof_cols[k].name, &c->iof_cols[k], st)) return st->error;
      c->num_iof_cols = static_cast<uint16_t>(k + 1);
    }
  } else if (w.ref_const) {
    return load_ref_const(env, tbl, c, w, st);
  }
  return 0;
}

// The first empty entry of an array of n, or -1.
template <typename T>
int first_empty(T* const* array, int n) {
  for (int i = 0; array && i < n; ++i)
    if (!array[i]) return i;
  return -1;
}

template <typename T>
bool holds(T* const* array, int n, const T* item) {
  for (int i = 0; array && i < n; ++i)
    if (array[i] == item) return true;
  return false;
}

// Links the components of one index (data or target side) to this table's
// columns and the index to the table.
int link_components(ea_tbl* tbl, ea_idx* idx, bool data, dl::Status* st) {
  int n = data ? idx->num_data_idxcs : idx->num_target_idxcs;
  ea_idxc* comps = data ? idx->data_idxcs : idx->target_idxcs;
  for (int k = 0; comps && k < n; ++k) {
    ea_idxc* comp = &comps[k];
    ea_col* col = comp->col;
    if (!col || col->tbl != tbl) continue;
    if (idx->method == kMethodAsk || idx->method == kMethodMdk)
      (data ? col->ia_data_component : col->ia_target_component) = 1;
    ea_idxc** slots = data ? col->data_idxcs : col->target_idxcs;
    int pos = first_empty(slots, data ? col->num_data_idxcs : col->num_target_idxcs);
    if (pos < 0)
      return FAIL_LINK(st, k, data ? "idxc->col data linkage" : "idxc->col target linkage");
    slots[pos] = comp;
    ea_idx** list = data ? tbl->data_idxs : tbl->target_idxs;
    int count = data ? tbl->num_data_idxs : tbl->num_target_idxs;
    if (holds(list, count, idx)) continue;
    int at = first_empty(list, count);
    if (at < 0) return FAIL_LINK(st, count, data ? "idx->tbl data linkage" : "idx->tbl target linkage");
    list[at] = idx;
  }
  return 0;
}

int check_filled(const ea_tbl* tbl, dl::Status* st) {
  int pos = first_empty(tbl->data_idxs, tbl->num_data_idxs);
  if (pos >= 0) return FAIL_LINK(st, pos, "idx->tbl data linkage");
  pos = first_empty(tbl->target_idxs, tbl->num_target_idxs);
  if (pos >= 0) return FAIL_LINK(st, pos, "idx->tbl target linkage");
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i) {
    const ea_col* c = tbl->cols[i];
    if (!c) continue;
    pos = first_empty(c->data_idxcs, c->num_data_idxcs);
    if (pos >= 0) return FAIL_LINK(st, pos, "idxc->col data linkage");
    pos = first_empty(c->target_idxcs, c->num_target_idxcs);
    if (pos >= 0) return FAIL_LINK(st, pos, "idxc->col target linkage");
  }
  return 0;
}

// Matches a native index to the table's constraints.
void match_constraints(ea_tbl* tbl, ea_idx* idx) {
  bool matched = false;
  for (int i = 0; !matched && tbl->primary_consts && i < tbl->num_primary_consts; ++i)
    matched = tbl->primary_consts[i] && ea_constr_matches_idx(tbl->primary_consts[i], idx);
  for (int i = 0; !matched && tbl->foreign_consts && i < tbl->num_foreign_consts; ++i)
    matched = tbl->foreign_consts[i] && ea_constr_matches_idx(tbl->foreign_consts[i], idx);
  if (tbl->unique_const) ea_constr_matches_idx(tbl->unique_const, idx);
  if (!idx->unique) ea_idx_is_unique(tbl, idx);
}

bool uses_idx_file(const ea_tbl* tbl) { return tbl && tbl->type != kTblGrid; }

// Whether the unique constraint can return rows: it has an index, or it is
// the table's row-id column alone.
bool unique_retrieves(const ea_tbl* tbl, ea_idx** idx) {
  const ea_const* u = tbl->unique_const;
  *idx = nullptr;
  if (!u) return false;
  if (u->idx) {
    *idx = u->idx;
    return true;
  }
  return u->num_cols == 1 && tbl->rowid_col >= 0 && tbl->cols &&
         u->cols[0] == tbl->cols[tbl->rowid_col];
}

ea_idx* first_pk_idx(const ea_tbl* tbl) {
  for (int i = 0; tbl->primary_consts && i < tbl->num_primary_consts; ++i)
    if (tbl->primary_consts[i] && tbl->primary_consts[i]->idx) return tbl->primary_consts[i]->idx;
  return nullptr;
}

}  // namespace

// ---- constraints

int ea_load_tbl_constraints(ea_env* env, ea_tbl* tbl, int mem_handle, int count, ea_const** dest,
                            const ea_const_wk* src, dl::Status* st) {
  st->clear();
  if (count <= 0) return 0;
  if (!tbl || !dest || !src) return DL_NULL_ARG(st, !tbl ? "tbl" : !dest ? "dest" : "src");
  EaLevel lvl;
  for (int i = 0; i < count; ++i) {
    auto* c = ea_alloc_array<ea_const>(mem_handle, 1, "c", st);
    if (!c) return st->error;
    dest[i] = c;
    if (load_one(env, tbl, mem_handle, c, src, count, i, st)) return st->error;
  }
  return 0;
}

bool ea_constr_matches_idx(ea_const* c, ea_idx* idx) {
  if (!c || !idx || c->idx || c->num_cols != idx->num_data_idxcs) return false;
  for (int i = 0; i < c->num_cols; ++i)
    if (!idx->data_idxcs || idx->data_idxcs[i].col != c->cols[i]) return false;
  c->idx = idx;
  if (!idx->constr) idx->constr = c;
  return true;
}

int ea_idx_is_unique(ea_tbl* tbl, ea_idx* idx) {
  if (!tbl || !idx) return 0;
  if (idx->constr && (idx->constr->type == 1 || idx->constr->type == 3)) {
    idx->unique = 1;
    return 0;
  }
  auto covered = [idx](const ea_const* c) {
    if (!c) return false;
    for (int k = 0; k < c->num_cols; ++k) {
      bool found = false;
      for (int j = 0; !found && idx->data_idxcs && j < idx->num_data_idxcs; ++j)
        found = idx->data_idxcs[j].col == c->cols[k];
      if (!found) return false;
    }
    return true;
  };
  for (int i = 0; tbl->primary_consts && i < tbl->num_primary_consts; ++i)
    if (covered(tbl->primary_consts[i])) {
      idx->unique = 1;
      return 0;
    }
  if (covered(tbl->unique_const)) idx->unique = 1;
  return 0;
}

// ---- cross references

int ea_cross_ref_tbl_cache(ea_env* env, ea_tbl* tbl, dl::Status* st) {
  st->clear();
  if (!tbl) return DL_NULL_ARG(st, "tbl");
  (void)env;
  EaLevel lvl;
  // Full-level arrays go with the full level's handle when there is one.
  int h = tbl->full_mem_handle ? tbl->full_mem_handle : tbl->mem_handle;
  size_t total = static_cast<size_t>(tbl->num_native_idxs) + tbl->num_qvl_idxs;
  tbl->num_idxs = static_cast<uint16_t>(total);
  tbl->idxs = ea_alloc_array<ea_idx*>(h, total, "tbl->idxs", st);
  if (!tbl->idxs) return st->error;
  for (int i = 0; tbl->native_idxs && i < tbl->num_native_idxs; ++i) tbl->idxs[i] = tbl->native_idxs[i];
  for (int i = 0; tbl->qvl_idxs && i < tbl->num_qvl_idxs; ++i)
    tbl->idxs[tbl->num_native_idxs + i] = tbl->qvl_idxs[i];
  tbl->data_idxs = ea_alloc_array<ea_idx*>(h, tbl->num_data_idxs, "tbl->data_idxs", st);
  if (!tbl->data_idxs) return st->error;
  tbl->target_idxs = ea_alloc_array<ea_idx*>(h, tbl->num_target_idxs, "tbl->target_idxs", st);
  if (!tbl->target_idxs) return st->error;
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i) {
    ea_col* c = tbl->cols[i];
    if (!c) continue;
    c->data_idxcs = ea_alloc_array<ea_idxc*>(h, c->num_data_idxcs, "tbl->cols[j]->data_idxcs", st);
    if (!c->data_idxcs) return st->error;
    c->target_idxcs =
        ea_alloc_array<ea_idxc*>(h, c->num_target_idxcs, "tbl->cols[j]->target_idxcs", st);
    if (!c->target_idxcs) return st->error;
  }
  for (int i = 0; i < tbl->num_idxs; ++i) {
    ea_idx* idx = tbl->idxs[i];
    if (!idx) continue;
    if (link_components(tbl, idx, true, st) || link_components(tbl, idx, false, st))
      return st->error;
  }
  for (int i = 0; tbl->native_idxs && i < tbl->num_native_idxs; ++i)
    if (tbl->native_idxs[i]) match_constraints(tbl, tbl->native_idxs[i]);
  return check_filled(tbl, st);
}

int ea_load_tbl_xref(ea_tbl* tbl, const ea_ref_tbl_wk* ref, const char* kind, ea_tbl** result,
                     dl::Status* st) {
  st->clear();
  if (!tbl || !ref || !result) return DL_NULL_ARG(st, !tbl ? "tbl" : !ref ? "ref" : "result");
  if (!tbl->db) return FAIL_LINK(st, 0, "tbl->db");
  EaLevel lvl;
  *result = nullptr;
  char db[kQuotedSize], name[kQuotedSize], spec[2 * kQuotedSize + 2];
  quote_name(db, sizeof db, ref->db_name[0] ? ref->db_name : tbl->db->name);
  quote_name(name, sizeof name, ref->tbl_name);
  std::snprintf(spec, sizeof spec, "%s.%s", db, name);
  if (Ea_debug[EA_DBG_CACHE].debug)
    dl_trace_msg("   %s: loading %s as %s xref for tbl %s", __func__, spec, kind ? kind : "",
                 tbl->name ? tbl->name : "");
  if (ea_iget_tbl_cache(tbl->db->env, spec, result, 2, EA_LEVEL_TBL, st)) return st->error;
  ea_tbl* r = *result;
  if (holds(r->internal_owner_tbls, r->num_internal_owner_tbls, tbl)) return 0;
  int at = first_empty(r->internal_owner_tbls, r->num_internal_owner_tbls);
  if (at < 0) return FAIL_LINK(st, 0, "internal owners full");
  r->internal_owner_tbls[at] = tbl;
  return 0;
}

// ---- installed index files

int ea_cross_ref_idx_file(ea_env* env, ea_idx* idx, dl::Status* st) {
  st->clear();
  if (!idx) return DL_NULL_ARG(st, "idx");
  (void)env;
  idx->idx_file = nullptr;
  const ea_tbl* owner = idx->owner_tbl;
  if (!uses_idx_file(owner) || (idx->method != kMethodAsk && idx->method != kMethodMdk)) return 0;
  ea_db_node* node = ea_current_db_node(owner->db ? owner->db : idx->db);
  if (!node || !owner->name) return 0;
  bool own_file = idx->method == kMethodAsk || idx->distributed_index;
  for (int i = 0; node->qvl_idx_files && i < node->num_qvl_idx_files; ++i) {
    ea_idx_file* f = &node->qvl_idx_files[i];
    if (!f->tbl_name || std::strcmp(f->tbl_name, owner->name) != 0) continue;
    if (own_file ? f->type == 4 && f->idx_name && std::strcmp(f->idx_name, idx->name) == 0
                 : f->type == 3) {
      idx->idx_file = f;
      return 0;
    }
  }
  return 0;
}

int ea_cross_ref_tbl_idx_files(ea_env* env, ea_tbl* tbl, dl::Status* st) {
  st->clear();
  if (!tbl) return DL_NULL_ARG(st, "tbl");
  (void)env;
  tbl->idx_file = tbl->idsi_idx_file = nullptr;
  if (!uses_idx_file(tbl) || !tbl->db || !tbl->name) return 0;
  ea_db_node* node = ea_current_db_node(tbl->db);
  for (int i = 0; node && node->qvl_idx_files && i < node->num_qvl_idx_files; ++i) {
    ea_idx_file* f = &node->qvl_idx_files[i];
    if (!f->tbl_name || std::strcmp(f->tbl_name, tbl->name) != 0) continue;
    if (f->type == 3) tbl->idx_file = f;
    if (f->type == 2) tbl->idsi_idx_file = f;
  }
  return 0;
}

// ---- retrieval and aggregation flags

int ea_load_tbl_qvl_flags(ea_env* env, ea_tbl* tbl, dl::Status* st) {
  st->clear();
  if (!tbl) return DL_NULL_ARG(st, "tbl");
  EaLevel lvl;
  bool ask_qual = false, inter = false;
  for (int i = 0; tbl->qvl_idxs && i < tbl->num_qvl_idxs; ++i) {
    const ea_idx* x = tbl->qvl_idxs[i];
    if (!x) continue;
    if (x->optimization & kAskQual) ask_qual = true;
    if (x->intersected_aggs == 1) inter = true;
  }
  int org = tbl->ia_installed;
  bool beyond_ask = (org & ~kOrgAsk) != 0;
  if (!beyond_ask)
    tbl->well_behaved_id = -1;
  else if (org & (kOrgIdsi | kOrgTr | kOrgTrr))
    tbl->well_behaved_id = 1;
  else
    tbl->well_behaved_id = (org & (kOrgDr | kOrgLinkedChild)) && tbl->uk_is_seq_asc ? 1 : 0;
  tbl->intersected_aggs = static_cast<int8_t>(beyond_ask && inter ? -2 : -1);
  tbl->intersected_aggs_reason = beyond_ask && inter ? EA_AGGS_INTERSECTED : EA_AGGS_NOT_INTERSECTED;

  tbl->mdk_data_retrieval = -1;
  tbl->mdk_data_retrieval_idx = nullptr;
  bool go_on = true;
  if (org & (kOrgIdsi | kOrgTr)) {
    tbl->mdk_data_retrieval = 0;
    if (ea_idx* x = first_pk_idx(tbl)) {
      tbl->mdk_data_retrieval = 1;
      tbl->mdk_data_retrieval_idx = x;
    } else {
      go_on = false;
    }
  }
  // A retrieval already found through the primary key is kept.
  if (go_on && tbl->mdk_data_retrieval != 1 && (org & (kOrgTrr | kOrgDr | kOrgLinkedChild))) {
    ea_idx* x = nullptr;
    tbl->mdk_data_retrieval = unique_retrieves(tbl, &x) ? 1 : 0;
    tbl->mdk_data_retrieval_idx = x;
  }

  tbl->ask_data_retrieval = -1;
  tbl->ask_data_retrieval_idx = nullptr;
  if (ask_qual) {
    tbl->ask_data_retrieval = 0;
    if (tbl->num_primary_consts && (org & kOrgIdsi)) {
      if (ea_idx* x = first_pk_idx(tbl)) {
        tbl->ask_data_retrieval = 1;
        tbl->ask_data_retrieval_idx = x;
      }
    } else {
      ea_idx* x = nullptr;
      tbl->ask_data_retrieval = unique_retrieves(tbl, &x) ? 1 : 0;
      tbl->ask_data_retrieval_idx = x;
    }
  }
  if (Ea_debug[EA_DBG_CACHE].debug)
    dl_trace_msg("   %s: loaded %s.%s.%s", __func__, env ? env->name : "",
                 tbl->db ? tbl->db->name : "", tbl->name ? tbl->name : "");
  return 0;
}

// ---- constraints that create indexes

int ea_const_creates_idx_settings(int type, int subtype, uint8_t* pk, uint8_t* fk, uint8_t* uk) {
  int p = 0, f = 0, u = 0;
  switch (type) {
    case EA_DB_ORACLE:
    case EA_DB_SQLSERVER:
    case EA_DB_POSTGRESQL:
    case EA_DB_SQL_DEV: p = u = 1; break;
    case EA_DB_MYSQL: p = f = u = 1; break;
    case EA_DB_ODBC:
      p = u = 1;
      f = subtype == 2 || subtype == 7 ? 1 : 0;  // INFORMIX, MYSQL
      break;
    default: break;
  }
  if (pk) *pk = static_cast<uint8_t>(p);
  if (fk) *fk = static_cast<uint8_t>(f);
  if (uk) *uk = static_cast<uint8_t>(u);
  return 0;
}
