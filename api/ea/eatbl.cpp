// Table objects: finding a table in its environment's table list, having the
// source driver fill its working record and building the cached table at the
// table level, the full level (related tables, extended texts, foreign keys,
// native indexes) and the installed-index level; raising a cached table to
// the full level; automatic pseudo-columns of MDK composite keys.
#include <strings.h>

#include <cstring>

#include "dlffl.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsprint.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eadebug.h"
#include "eadrv.h"
#include "eatbl.h"
#include "eautil.h"

namespace {

const uint64_t kMdkLink = 0x400000;
enum { QUAL_TBL = 2, QUAL_DB = 4, QUAL_ENV = 5 };
enum { TT_XLSX = 21 };

// A memory handle that could not be made: location "file:line".
int handle_failed(dl::Status* st, const char* what, int line) {
  dl_status_fail(st, DL_NO_MEMORY, __FILE__, nullptr, line);
  st->info = dl_mem_error();
  dl_status_text(st->buffer, what);
  return st->error;
}

uint32_t cksum_of(const char* name) { return name && name[0] ? dl_checksum(name) : 0; }

bool same(uint32_t c1, const char* n1, uint32_t c2, const char* n2) {
  return c1 == c2 && n1 && n2 && std::strcmp(n1, n2) == 0;
}

// "a"."b": each part in double quotes, embedded quotes doubled.
void quoted(char* out, size_t size, const char* part) {
  size_t n = 0;
  if (size < 3) return;
  out[n++] = '"';
  for (const char* p = part; *p && n + 3 < size; ++p) {
    if (*p == '"') out[n++] = '"';
    out[n++] = *p;
  }
  out[n++] = '"';
  out[n] = '\0';
}

void quoted_spec(char* out, size_t size, const char* db, const char* tbl) {
  char a[2 * EA_NAME_SIZE + 3], b[2 * EA_NAME_SIZE + 3];
  quoted(a, sizeof a, db);
  quoted(b, sizeof b, tbl);
  dl_snprintf(out, size, "%s.%s", a, b);
}

// The driver's and the installed-index source's table slot.
int qvl_tbl_cache(ea_env* env, ea_tbl_wk* w, dl::Status* st, int state) {
  if (Ea_qvl.handle == 0 && ea_load_driver(EA_ENV_QVL, st)) return st->error;
  st->level = Ea_level;
  return Ea_qvl.tbl_cache(env, w, st, state);
}

int not_found(dl::Status* st, const char* env_name, const char* db_name, const char* tbl_name,
              int info) {
  char text[3 * (2 * EA_NAME_SIZE + 3) + 3] = "";
  size_t n = 0;
  for (const char* part : {env_name, db_name}) {
    if (!part[0]) continue;
    n += static_cast<size_t>(dl_fmt_identifier(text + n, part));
    text[n++] = '.';
  }
  dl_fmt_identifier(text + n, tbl_name);
  return ea_fail_text(st, DL_STATS_TBL_ORDINAL, info, text, __FILE__, "ea_load_tbl_cache",
                      __LINE__);
}

// The table-list entry of a table; see the qualification levels.
int find_entry(ea_env* env, const char* env_name, const char* db_name, const char* tbl_name,
               ea_tbl_list** out, dl::Status* st) {
  uint32_t ecks = cksum_of(env_name), dcks = cksum_of(db_name), tcks = cksum_of(tbl_name);
  int reason = 0;
  bool stopped = false;
  *out = nullptr;
  for (int i = 0; env->tbl_list && i < env->num_tbl_list; ++i) {
    ea_tbl_list* e = &env->tbl_list[i];
    if (!same(e->tbl_cksum, e->tbl_name, tcks, tbl_name)) continue;
    if ((e->qual_level == QUAL_DB && !dcks) || (e->qual_level == QUAL_ENV && !ecks))
      return ea_fail_text(st, EA_TBL_QUAL_NEEDED, 0, tbl_name, __FILE__, "ea_load_tbl_cache",
                          __LINE__);
    if (!dcks) {
      *out = e;
      return 0;
    }
    if (same(e->db_cksum, e->db_name, dcks, db_name)) {
      if (!ecks || (e->env && same(e->env->cksum, e->env->name, ecks, env_name))) {
        *out = e;
        return 0;
      }
      reason = EA_NOT_FOUND;
    } else {
      reason = EA_DB_NOT_IN_LIST;
    }
    if (e->qual_level == QUAL_TBL) {
      stopped = true;
      break;
    }
  }
  return not_found(st, env_name, db_name, tbl_name, stopped ? reason : 0);
}

// The driver forgets a record that never became a table.
void drop_driver_state(ea_env* env, ea_tbl_wk* w) {
  ea_tbl standby;
  std::memset(&standby, 0, sizeof standby);
  standby.drv = w->drv;
  w->tbl = &standby;
  dl::Status ignored(0);
  ea_drv_tbl_cache(env, w, &ignored, EA_STATE_DISCONNECTED);
  w->tbl = nullptr;
}

int internal_owner_array(ea_tbl* t, dl::Status* st) {
  int n = t->db->num_tbls;
  t->internal_owner_tbls =
      ea_alloc_array<ea_tbl*>(t->nonblock_handle, n, "(*tbl)->internal_owner_tbls", st);
  if (!t->internal_owner_tbls) return st->error;
  t->num_internal_owner_tbls = static_cast<uint16_t>(n);
  return 0;
}

// Full level, installed indexes, statistics, cross references and flags,
// each only after the one before succeeded.
int full_levels(ea_env* env, ea_tbl* t, ea_tbl_wk* w, bool reload_stats, dl::Status* st) {
  if (ea_load_tbl_full_data(env, t, w, st)) return st->error;
  if ((env->scope & 1) &&
      (qvl_tbl_cache(env, w, st, EA_STATE_CONNECTED) || ea_load_tbl_qvl_data(env, t, w, st)))
    return st->error;
  if (reload_stats) ea_unload_tbl_stats(t, st);
  if (ea_load_tbl_stats(t, w, false, st) || ea_cross_ref_tbl_cache(env, t, st) ||
      ea_load_tbl_qvl_flags(env, t, st))
    return st->error;
  return 0;
}

int build(ea_tbl_list* e, ea_tbl* t, ea_tbl_wk* w, int level, dl::Status* st) {
  ea_env* env = e->env;
  w->col_vk_num = e->col_vk_num;
  w->vk_num = e->tbl_vk_num;
  if (ea_load_tbl_data(env, t, w, e, st)) return st->error;
  w->tbl = t;
  t->qual_level = e->qual_level;
  t->vk_num = e->tbl_vk_num;
  if ((t->db->autopseudocolumns || env->autopseudocolumns) &&
      ea_load_tbl_autopseudos(env, t, w, st))
    return st->error;
  if (level & EA_LEVEL_TBL_FULL) return full_levels(env, t, w, false, st);
  if (t->db->num_tbls &&
      (ea_load_tbl_stats(t, w, false, st) || internal_owner_array(t, st)))
    return st->error;
  return 0;
}

void trace_entry(const char* routine, int outer, const char* a, const char* b, const char* c,
                 int ownership, int level) {
  if (ea_trace_parms(EA_DBG_CACHE, outer))
    dl_trace_msg("%*.*s> %s: [%s] [%s] [%s] [%d] [%d]", Ea_level, Ea_level, Ea_dashes, routine,
                 a, b, c, ownership, level);
}

void trace_exit(const char* routine, int outer, int rc, const dl::Status* st) {
  if (ea_trace_parms(EA_DBG_CACHE, outer) || (rc && Ea_debug[EA_DBG_CACHE].exceptions))
    dl_trace_msg("<%*.*s%c%s: [%d %d %d %s]", Ea_level, Ea_level, Ea_dashes, rc ? '*' : ' ',
                 routine, st->error, st->warn, st->info, st->buffer);
}

// A zeroed working record with a memory handle of its own; a handle that
// cannot be made fails the routine, whose exit is traced.
int open_wk(ea_tbl_wk* w, const char* routine, int outer, int line, dl::Status* st) {
  std::memset(w, 0, sizeof *w);
  w->mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, line);
  if (w->mem_handle) return 0;
  handle_failed(st, "w.mem_handle", line);
  trace_exit(routine, outer, st->error, st);
  return st->error;
}

void trace_loaded(const char* routine, const ea_tbl* t) {
  if (Ea_debug[EA_DBG_CACHE].debug && t->db && t->db->env)
    dl_trace_msg("   %s: loaded %s.%s.%s", routine, t->db->env->name, t->db->name, t->name);
}

// Rebuilds the working record of a cached table for its driver's full level.
int rebuild_record(ea_tbl* t, ea_tbl_wk* w, int level, dl::Status* st) {
  int h = w->mem_handle;
  w->tbl = t;
  dl_strncpy(w->env_name, t->db->env->original_name, sizeof w->env_name);
  dl_strncpy(w->db_name, t->db->original_name, sizeof w->db_name);
  dl_strncpy(w->name, t->name, sizeof w->name);
  dl_strncpy(w->vk_name, t->vk_name ? t->vk_name : "", sizeof w->vk_name);
  w->num = t->num;
  w->vk_num = t->vk_num;
  w->level = level;
  w->depth = t->depth;
  w->metadata_type = t->metadata_type;
  w->num_cols = t->num_cols - t->num_autopseudo_cols;
  w->uk_col = t->uk_col >= 0 ? w->num_cols : -1;
  w->rowid_col = t->rowid_col >= 0 ? w->num_cols + 1 : -1;
  w->num_key_cols = t->num_key_cols;
  w->unique_const_spec = t->unique_const_spec;
  w->stats_col_checksum = t->stats_col_checksum;
  w->num_primary_consts = t->num_primary_consts;
  w->num_foreign_consts = t->num_foreign_consts;
  w->num_orderedby_consts = t->num_orderedby_consts;
  w->num_native_idxs = t->num_native_idxs;
  w->num_qvl_idxs = t->num_qvl_idxs;
  w->drv = t->drv;
  if (t->num_primary_consts) {
    w->primary_consts =
        ea_alloc_array<ea_const_wk>(h, t->num_primary_consts, "w.primary_consts", st);
    if (!w->primary_consts) return st->error;
    for (int i = 0; i < t->num_primary_consts; ++i) {
      const ea_const* k = t->primary_consts ? t->primary_consts[i] : nullptr;
      if (!k || !k->num_cols) continue;
      ea_const_wk* kw = &w->primary_consts[i];
      kw->cols = ea_alloc_array<ea_col_wk>(h, k->num_cols, "w.primary_consts", st);
      if (!kw->cols) return st->error;
      kw->num_cols = k->num_cols;
      for (int j = 0; j < k->num_cols; ++j)
        if (k->cols[j] && k->cols[j]->name)
          dl_strncpy(kw->cols[j].name, k->cols[j]->name, sizeof kw->cols[j].name);
    }
  }
  int total = w->num_cols + w->num_key_cols;
  if (total <= 0) return 0;
  w->cols = ea_alloc_array<ea_col_wk>(h, total, "w.cols", st);
  if (!w->cols) return st->error;
  for (int i = 0; i < total; ++i) {
    int from = i < w->num_cols ? i : t->num_cols + (i - w->num_cols);
    const ea_col* c = t->cols ? t->cols[from] : nullptr;
    if (!c) continue;
    ea_col_wk* cw = &w->cols[i];
    cw->type = c->type;
    cw->num = c->num;
    cw->vk_num = c->vk_num;
    cw->field_num = c->field_num;
    dl_strncpy(cw->name, c->name ? c->name : "", sizeof cw->name);
    dl_strncpy(cw->vk_name, c->vk_name ? c->vk_name : "", sizeof cw->vk_name);
    cw->datatype = c->datatype;
    cw->length = c->length;
  }
  return 0;
}

// Takes the full level down again after a failed expand.
void take_down(ea_env* env, ea_tbl* t) {
  if (!(t->level & EA_LEVEL_TBL_FULL)) {
    if (t->full_mem_handle) ea_unload_tbl_full_data(env, t);
    return;
  }
  ea_uncross_tbl_cache(env, t);
  ea_unload_tbl_qvl_data(env, t);
  ea_unload_tbl_full_data(env, t);
  ea_contract_tbl_cache(t, t);
  if (!t->owners && !t->indirect_owners && !t->aging.timestamp) ea_add_aging_entry(&t->aging);
}

int relatives(ea_tbl* t, int count, const ea_ref_tbl_wk* refs, const char* kind,
              uint16_t* num, ea_tbl*** field, const char* context, dl::Status* st) {
  *num = 0;
  *field = nullptr;
  if (count <= 0) return 0;
  if (!refs) return EA_FAIL_TEXT(st, EA_BROKEN_LINK, count, context);
  *field = ea_alloc_array<ea_tbl*>(t->full_mem_handle, count, context, st);
  if (!*field) return st->error;
  *num = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i)
    if (ea_load_tbl_xref(t, &refs[i], kind, &(*field)[i], st)) return st->error;
  return 0;
}

int extended_texts(ea_tbl* t, ea_tbl_wk* w, dl::Status* st) {
  int declared = w->num_cols < t->num_cols ? w->num_cols : t->num_cols;
  for (int i = 0; t->cols && i < t->num_cols; ++i) {
    if (!t->cols[i]) continue;
    ea_col_wk* cw = i < declared && w->cols ? &w->cols[i] : nullptr;
    if (ea_load_col_extended(t, t->cols[i], cw, st)) return st->error;
  }
  int key_wk[2] = {w->num_cols, w->num_cols + 1};
  int key_pos[2] = {t->uk_col, t->rowid_col};
  for (int k = 0; k < 2; ++k) {
    if (key_pos[k] < 0 || !t->cols || !t->cols[key_pos[k]]) continue;
    ea_col_wk* cw = w->cols && key_wk[k] < w->num_cols + w->num_key_cols ? &w->cols[key_wk[k]]
                                                                          : nullptr;
    if (ea_load_col_extended(t, t->cols[key_pos[k]], cw, st)) return st->error;
  }
  return 0;
}

int native_indexes(ea_env* env, ea_tbl* t, ea_tbl_wk* w, dl::Status* st) {
  t->num_native_idxs = static_cast<uint16_t>(w->num_native_idxs);
  if (w->num_native_idxs <= 0) return 0;
  t->native_idxs =
      ea_alloc_array<ea_idx*>(t->full_mem_handle, w->num_native_idxs, "tbl->native_idxs", st);
  if (!t->native_idxs) return st->error;
  for (int i = 0; i < w->num_native_idxs; ++i) {
    ea_idx_wk* d = &w->native_idxs[i];
    char name[2 * EA_NAME_SIZE + 3];
    quoted(name, sizeof name, d->name);
    if (ea_iget_idx_cache(env, t, t, name, d->method, &t->native_idxs[i], 2, 0, st) == 0)
      continue;
    if (ea_load_idx_cache(env, t, t, &t->native_idxs[i], d, 2, 0, st)) return st->error;
  }
  return 0;
}

int owner_room(ea_tbl* t, dl::Status* st) {
  int need = t->num_parent_tbls + t->num_child_tbls + t->num_view_tbls + t->num_source_tbls;
  if (need == 0) {
    if (t->internal_owner_tbls) dl_mem_ifree(t->nonblock_handle, t->internal_owner_tbls,
                                             __FILE__, __LINE__);
    t->internal_owner_tbls = nullptr;
    t->num_internal_owner_tbls = 0;
    return 0;
  }
  if (t->num_internal_owner_tbls >= need) return 0;
  auto* grown = static_cast<ea_tbl**>(dl_mem_irecalloc(
      t->nonblock_handle, t->internal_owner_tbls, static_cast<size_t>(need), sizeof(ea_tbl*),
      t->internal_owner_tbls ? t->num_internal_owner_tbls : 0, 8, __FILE__, __LINE__));
  if (!grown) return EA_NOMEM(st, "tbl->internal_owner_tbls", need * sizeof(ea_tbl*));
  t->internal_owner_tbls = grown;
  t->num_internal_owner_tbls = static_cast<uint16_t>(need);
  return 0;
}

// The table or the table named by the database and name, uncounted.
int related(ea_env* env, ea_tbl* t, const char* name, ea_tbl** out, dl::Status* st) {
  char spec[4 * EA_NAME_SIZE + 8];
  quoted_spec(spec, sizeof spec, t->db->name, name);
  return ea_iget_tbl_cache(env, spec, out, 2, EA_LEVEL_TBL, st);
}

bool serves_primary_key(const ea_tbl* t, const ea_idx* x) {
  if (!(x->optimization & kMdkLink) || x->primary_tbl != x->owner_tbl) return false;
  const ea_const* pk = t->primary_consts ? t->primary_consts[0] : nullptr;
  int n = pk ? pk->num_cols : 0;
  if (x->num_data_idxcs != n) return false;
  for (int i = 0; i < n; ++i)
    if (x->data_idxcs[i].col != pk->cols[i]) return false;
  return true;
}

int partitioned_nodes(const ea_tbl* t) {
  int n = 0;
  for (int i = 0; t->nodes && i < t->num_nodes; ++i)
    if (t->nodes[i].partitioned) ++n;
  return n;
}

int qvl_checks(ea_env* env, ea_tbl* t, dl::Status* st) {
  if (env->updates && env->node[0] && env->num_nodes && env->nodes[0].type == 1 &&
      partitioned_nodes(t) == 1) {
    bool found = false;
    for (int i = 0; t->qvl_idxs && i < t->num_qvl_idxs && !found; ++i)
      found = t->qvl_idxs[i] && serves_primary_key(t, t->qvl_idxs[i]);
    if (!found) return EA_FAIL_TEXT(st, EA_TBL_NO_MDKLINK, 0, t->name);
  }
  if (t->db->type != EA_DB_FILE || !(t->ia_installed & 32)) return 0;
  const char* o = t->options ? t->options : "";
  bool refused = dl_extract_option(o, nullptr, "HEADER_ROW") > 0 ||
                 dl_extract_option(o, nullptr, "SKIP_ROWS") > 0;
  if (!refused && t->type == TT_XLSX && t->physical) {
    size_t n = std::strlen(t->physical) + 1;
    auto* name = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, 3 * n, 0, __FILE__,
                                                   __LINE__));
    if (!name) return EA_NOMEM(st, "filename", 3 * n);
    dl::FileSpec::parse(t->physical, name, name + n, name + 2 * n);
    refused = name[2 * n] != '\0';
    dl_mem_ifree(DL_MEM_DATA_HANDLE, name, __FILE__, __LINE__);
  }
  if (!refused) return 0;
  char text[EA_PATH_SIZE];
  dl_snprintf(text, sizeof text, "Cannot have RS indexing with HEADER_ROW/SKIP_ROWS/range (%s)",
              t->name);
  return EA_FAIL_TEXT(st, DL_STATS_IDX_ORDINAL, 0, text);
}

}  // namespace

int ea_load_tbl_cache(ea_env* env, const char* env_name, const char* db_name,
                      const char* tbl_name, ea_tbl** out, int ownership, int level,
                      dl::Status* st) {
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  *out = nullptr;
  if (!env || !tbl_name) return DL_NULL_ARG(st, !env ? "env" : "tbl_name");
  if (!env_name) env_name = "";
  if (!db_name) db_name = "";
  EaLevel lvl;
  trace_entry(__func__, lvl.outer, env_name, db_name, tbl_name, ownership, level);
  ea_tbl_list* e = nullptr;
  if (find_entry(env, env_name, db_name, tbl_name, &e, st)) {
    trace_exit(__func__, lvl.outer, st->error, st);
    return st->error;
  }
  ea_tbl_wk w;
  if (open_wk(&w, __func__, lvl.outer, __LINE__, st)) return st->error;
  dl_strncpy(w.env_name, e->env->original_name, sizeof w.env_name);
  dl_strncpy(w.db_name, e->original_db_name ? e->original_db_name : "", sizeof w.db_name);
  dl_strncpy(w.name, e->tbl_name, sizeof w.name);
  w.depth = 1;
  w.level = level;
  ea_tbl* t = nullptr;
  int rc = ea_drv_tbl_cache(e->env, &w, st, EA_STATE_CONNECTED);
  if (!rc) {
    dl_strncpy(w.db_name, e->db_name ? e->db_name : "", sizeof w.db_name);
    rc = ea_get_tbl_cache_slot(&t, e->tbl_name, st);
    if (rc && !t) drop_driver_state(e->env, &w);
  }
  if (!rc) rc = build(e, t, &w, level, st);
  if (rc && t) {
    if (!t->drv) t->drv = w.drv;
    if (t->cols) t->num_cols = static_cast<uint16_t>(w.num_cols);
    if (!t->name) t->name = w.name;
    ea_unload_tbl_cache(e->env, t);
    t = nullptr;
  }
  dl_mem_idel_handle(w.mem_handle, __FILE__, __LINE__);
  *out = t;
  if (t) trace_loaded(__func__, t);
  trace_exit(__func__, lvl.outer, rc, st);
  return st->error;
}

int ea_expand_tbl_cache(ea_env*, ea_tbl* t, int ownership, int level, dl::Status* st) {
  st->clear();
  if (!t || !t->db || !t->db->env) return DL_NULL_ARG(st, !t ? "tbl" : "tbl->db");
  ea_env* env = t->db->env;
  EaLevel lvl;
  trace_entry(__func__, lvl.outer, env->name, t->db->name, t->name, ownership, level);
  ea_tbl_wk w;
  if (open_wk(&w, __func__, lvl.outer, __LINE__, st)) return st->error;
  int rc = rebuild_record(t, &w, level, st);
  if (!rc) rc = ea_drv_tbl_cache(env, &w, st, EA_STATE_CONNECTED);
  if (!rc) rc = full_levels(env, t, &w, true, st);
  if (rc) {
    dl::Status keep(0);
    keep.copy(st);
    take_down(env, t);
    st->copy(&keep);
  } else {
    trace_loaded(__func__, t);
    if (Ea_debug[EA_DBG_CACHE].trace) {
      dl::Status tst(0);
      ea_trace(EA_TRC_TBL, EA_ACT_EXPAND, t, &tst);
    }
  }
  dl_mem_idel_handle(w.mem_handle, __FILE__, __LINE__);
  trace_exit(__func__, lvl.outer, rc, st);
  return st->error;
}

int ea_load_tbl_full_data(ea_env* env, ea_tbl* t, ea_tbl_wk* w, dl::Status* st) {
  st->clear();
  if (!t || !w) return DL_NULL_ARG(st, !t ? "tbl" : "w");
  t->level = w->level;
  t->stats_idx_checksum = w->stats_idx_checksum;
  t->full_mem_handle = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
  if (!t->full_mem_handle) return handle_failed(st, "tbl->full_mem_handle", __LINE__);
  if (relatives(t, w->num_parent_tbls, w->parent_tbls, "parent", &t->num_parent_tbls,
                &t->parent_tbls, "tbl->parent_tbls", st) ||
      relatives(t, w->num_child_tbls, w->child_tbls, "child", &t->num_child_tbls, &t->child_tbls,
                "tbl->child_tbls", st) ||
      relatives(t, w->num_view_tbls, w->view_tbls, "view", &t->num_view_tbls, &t->view_tbls,
                "tbl->view_tbls", st) ||
      relatives(t, w->num_source_tbls, w->source_tbls, "source", &t->num_source_tbls,
                &t->source_tbls, "tbl->source_tbls", st) ||
      extended_texts(t, w, st))
    return st->error;
  t->num_foreign_consts = static_cast<uint16_t>(w->num_foreign_consts);
  if (w->num_foreign_consts > 0) {
    t->foreign_consts = ea_alloc_array<ea_const*>(t->full_mem_handle, w->num_foreign_consts,
                                                  "tbl->foreign_consts", st);
    if (!t->foreign_consts ||
        ea_load_tbl_constraints(env, t, t->full_mem_handle, w->num_foreign_consts,
                                t->foreign_consts, w->foreign_consts, st))
      return st->error;
  }
  if (native_indexes(env, t, w, st)) return st->error;
  return owner_room(t, st);
}

int ea_load_tbl_qvl_data(ea_env* env, ea_tbl* t, ea_tbl_wk* w, dl::Status* st) {
  st->clear();
  if (!t || !w) return DL_NULL_ARG(st, !t ? "tbl" : "w");
  t->ia_installed = static_cast<uint8_t>(w->ia_installed);
  if (!t->uk_is_wb4byte_int && t->ia_installed == 48) {
    for (int i = 0; w->qvl_idxs && i < w->num_qvl_idxs; ++i)
      if (w->qvl_idxs[i].rec_specific && w->qvl_idxs[i].field_num != 1024) {
        t->child_transparency = 1;
        break;
      }
  } else if (t->redef_rowid != -1 && (t->ia_installed & 7) && !t->db->parent_rowids) {
    return EA_FAIL_TEXT(st, EA_TBL_REDEF_ROWID, 0, t->name);
  }
  if (ea_cross_ref_tbl_idx_files(env, t, st)) return st->error;
  for (int i = 0; t->primary_consts && i < t->num_primary_consts && i < w->num_primary_consts; ++i)
    if (t->primary_consts[i] && w->primary_consts)
      t->primary_consts[i]->qvl_domain_type = w->primary_consts[i].qvl_domain_type;
  for (int i = 0; t->foreign_consts && i < t->num_foreign_consts && i < w->num_foreign_consts; ++i)
    if (t->foreign_consts[i] && w->foreign_consts)
      t->foreign_consts[i]->qvl_domain_type = w->foreign_consts[i].qvl_domain_type;
  t->num_qvl_idxs = static_cast<uint16_t>(w->num_qvl_idxs);
  if (w->num_qvl_idxs > 0) {
    t->qvl_idxs = ea_alloc_array<ea_idx*>(t->full_mem_handle, w->num_qvl_idxs, "tbl->qvl_idxs", st);
    if (!t->qvl_idxs) return st->error;
  }
  int counter = 0;
  for (int i = 0; i < w->num_qvl_idxs; ++i) {
    ea_idx_wk* d = &w->qvl_idxs[i];
    ea_tbl* primary = t;
    if (d->primary_tbl_num != t->num && related(env, t, d->primary_tbl_name, &primary, st))
      return st->error;
    ea_tbl* owner = primary;
    if (d->owner_tbl_name[0] && related(env, t, d->owner_tbl_name, &owner, st)) return st->error;
    char name[2 * EA_NAME_SIZE + 3];
    quoted(name, sizeof name, d->name);
    if (ea_iget_idx_cache(env, owner, primary, name, d->method, &t->qvl_idxs[i], 2, 0, st) &&
        ea_load_idx_cache(env, owner, primary, &t->qvl_idxs[i], d, 2, 0, st))
      return st->error;
    if (t->qvl_idxs[i] && t->qvl_idxs[i]->primary_tbl == t) t->qvl_idxs[i]->ordinal = counter++;
  }
  return qvl_checks(env, t, st);
}

int ea_load_tbl_autopseudos(ea_env* env, ea_tbl* t, ea_tbl_wk* w, dl::Status* st) {
  st->clear();
  if (ea_qvl_get_mdk_composites(env, w, st)) return st->error;
  int composites = w->num_qvl_idxs;
  w->num_qvl_idxs = 0;
  if (composites <= 0 || !w->qvl_idxs) return 0;
  int declared = t->num_cols, keys = t->num_key_cols;
  int total = declared + keys + composites;
  auto** cols = ea_alloc_array<ea_col*>(t->mem_handle, total, "tbl->cols", st);
  if (!cols) return st->error;
  for (int i = 0; t->cols && i < declared; ++i) cols[i] = t->cols[i];
  ea_col* key_cols[2] = {nullptr, nullptr};
  for (int k = 0; t->cols && k < keys && k < 2; ++k) key_cols[k] = t->cols[declared + k];
  t->cols = cols;
  int32_t offset = t->reclen, added = 0, count = 0;
  for (int i = 0; i < composites; ++i) {
    ea_idx_wk* x = &w->qvl_idxs[i];
    ea_col_wk c;
    std::memset(&c, 0, sizeof c);
    int32_t type = 0, length = 0;
    if (ea_construct_autopseudo_as(t, w, &c, x, &type, &length, st)) {
      st->clear();
      continue;
    }
    int pos = t->num_cols;
    c.type = 4;
    c.num = x->num;
    c.ordinal = pos;
    c.field_num = pos + 1;
    dl_strncpy(c.name, x->name, sizeof c.name);
    dl_strncpy(c.physical, x->name, sizeof c.physical);
    c.occurs = 1;
    c.row_offset = offset;
    c.datatype = type;
    c.length = length;
    c.qvl_datatype = x->num_data_idxcs > 0 && x->data_idxcs
                         ? x->data_idxcs[x->num_data_idxcs - 1].datatype
                         : type;
    c.qvl_length = x->data_length;
    c.qvl_occurs = 1;
    ++t->num_cols;
    if (ea_load_col_data(env, t, pos, &c, st)) {
      if (t->cols[pos]) ea_unload_col_cache(t->cols[pos]);
      t->cols[pos] = nullptr;
      --t->num_cols;
      st->clear();
      continue;
    }
    offset += t->cols[pos]->length;
    added += t->cols[pos]->length;
    ++count;
  }
  for (int k = 0; k < keys && k < 2; ++k) t->cols[t->num_cols + k] = key_cols[k];
  if (t->uk_col >= 0) t->uk_col = static_cast<int16_t>(t->uk_col + count);
  if (t->rowid_col >= 0) t->rowid_col = static_cast<int16_t>(t->rowid_col + count);
  t->reclen += added;
  t->num_autopseudo_cols = static_cast<uint16_t>(count);
  return 0;
}
