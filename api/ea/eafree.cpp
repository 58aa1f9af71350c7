// Freeing, unloading and contracting cached objects. A free checks every
// condition that could refuse it before it changes anything, so a refused
// free (12032) leaves the object whole; unloading undoes a half-built object
// and ignores failures.
#include <cstring>

#include "dlmem.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eadebug.h"
#include "eadrv.h"
#include "ealist.h"

namespace {

template <typename T>
bool unlink_from(T** table, const char* name, T* obj) {
  unsigned bucket = dl_hash(name, EA_HASH_SIZE, nullptr);
  for (T** p = &table[bucket]; *p; p = &(*p)->next) {
    if (*p != obj) continue;
    *p = obj->next;
    obj->next = nullptr;
    return true;
  }
  return false;
}

template <typename T>
bool in_use(const T* o) { return o->owners || o->indirect_owners; }

bool fully_loaded(const ea_tbl* t) { return (t->level & EA_LEVEL_TBL_FULL) != 0; }

void record_free(int type, void* obj) {
  if (Ea_debug[EA_DBG_CACHE].trace) ea_trace(type, EA_ACT_FREE, obj, nullptr);
}

void delete_handle(int* handle, const char* what) {
  if (!*handle) return;
  if (Ea_debug[EA_DBG_CACHE].memory)
    dl_trace_msg("   ea_free: memory - deleting %s: %d mem_size: %zd", what, *handle,
                 dl_mem_isize(*handle, __FILE__, __LINE__));
  dl_mem_idel_handle(*handle, __FILE__, __LINE__);
  *handle = 0;
}

// Visits the four relative lists of a table.
template <typename F>
bool each_relative(ea_tbl* t, F f) {
  ea_tbl** lists[] = {t->parent_tbls, t->child_tbls, t->view_tbls, t->source_tbls};
  int counts[] = {t->num_parent_tbls, t->num_child_tbls, t->num_view_tbls, t->num_source_tbls};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; lists[k] && i < counts[k]; ++i)
      if (lists[k][i] && !f(lists[k][i])) return false;
  return true;
}

bool owner_in_use(const ea_tbl* t) {
  for (int i = 0; t->internal_owner_tbls && i < t->num_internal_owner_tbls; ++i) {
    if (!t->internal_owner_tbls[i]) break;
    if (in_use(t->internal_owner_tbls[i])) return true;
  }
  return false;
}

// Another fully loaded data or target table still uses the index.
bool idx_used_elsewhere(const ea_idx* x, const ea_tbl* tbl) {
  for (int i = 0; x->data_tbls && i < x->num_data_tbls; ++i)
    if (x->data_tbls[i] && x->data_tbls[i] != tbl && fully_loaded(x->data_tbls[i])) return true;
  for (int i = 0; x->target_tbls && i < x->num_target_tbls; ++i)
    if (x->target_tbls[i] && x->target_tbls[i] != tbl && fully_loaded(x->target_tbls[i]))
      return true;
  return false;
}

void driver_release_tbl(ea_tbl* tbl) {
  if (tbl->depth != 1 || !tbl->db || !tbl->db->env) return;
  ea_env* env = tbl->db->env;
  ea_tbl_wk w;
  std::memset(&w, 0, sizeof w);
  w.tbl = tbl;
  dl_strncpy(w.name, tbl->name ? tbl->name : "", sizeof w.name);
  dl_strncpy(w.db_name, tbl->db->original_name, sizeof w.db_name);
  dl_strncpy(w.env_name, env->original_name, sizeof w.env_name);
  dl::Status st(0);
  if ((env->scope & 1) && Ea_qvl.handle) Ea_qvl.tbl_cache(env, &w, &st, EA_STATE_DISCONNECTED);
  dl::Status st2(0);
  ea_drv_tbl_cache(env, &w, &st2, EA_STATE_DISCONNECTED);
}

int driver_release_db(ea_db* db, dl::Status* st) {
  if (db->depth != 1 || !db->env) return 0;
  ea_db_wk w;
  std::memset(&w, 0, sizeof w);
  w.db = db;
  dl_strncpy(w.name, db->original_name, sizeof w.name);
  dl_strncpy(w.env_name, db->env->original_name, sizeof w.env_name);
  w.drv = db->drv;
  w.qvl_drv = db->qvl_drv;
  if ((db->env->scope & 1) && Ea_qvl.handle &&
      Ea_qvl.db_cache(db->env, &w, st, EA_STATE_DISCONNECTED))
    return st->error;
  return ea_drv_db_cache(db->env, &w, st, EA_STATE_DISCONNECTED);
}

int driver_release_env(ea_env* env, dl::Status* st) {
  if (env->depth != 1) return 0;
  ea_env_wk w;
  std::memset(&w, 0, sizeof w);
  w.env = env;
  dl_strncpy(w.name, env->original_name, sizeof w.name);
  return ea_drv_env_cache(&w, st, EA_STATE_DISCONNECTED);
}

void remove_db_slot(ea_env* env, ea_db* db) {
  if (env->sort_db == db) env->sort_db = nullptr;
  if (env->temp_db == db) env->temp_db = nullptr;
  for (int i = 0; env->dbs && i < env->num_dbs; ++i) {
    if (env->dbs[i] != db) continue;
    for (int k = i; k + 1 < env->num_dbs; ++k) env->dbs[k] = env->dbs[k + 1];
    env->dbs[env->num_dbs - 1] = nullptr;
    return;
  }
}

void wipe_db(ea_db* db) {
  std::memset(db->password, 0, sizeof db->password);
  for (int i = 0; db->nodes && i < db->num_nodes; ++i)
    std::memset(db->nodes[i].password, 0, sizeof db->nodes[i].password);
  for (int i = 0; db->accesses && i < db->num_accesses; ++i)
    std::memset(db->accesses[i].password, 0, sizeof db->accesses[i].password);
}

void wipe_env(ea_env* env) {
  std::memset(env->password, 0, sizeof env->password);
  for (int i = 0; env->users && i < env->num_users; ++i)
    if (env->users[i]) std::memset(env->users[i]->password, 0, sizeof env->users[i]->password);
  for (int i = 0; env->nodes && i < env->num_nodes; ++i)
    std::memset(env->nodes[i].connection.password, 0, sizeof env->nodes[i].connection.password);
}

void unlink_users(ea_env* env) {
  for (int i = 0; env->uclasses && i < env->num_uclasses; ++i)
    if (env->uclasses[i]) ea_free_uclass_cache(env->uclasses[i]);
  for (int i = 0; env->users && i < env->num_users; ++i)
    if (env->users[i]) ea_free_user_cache(env->users[i]);
}

// Cached tables whose database belongs to env.
template <typename F>
bool each_env_tbl(const ea_env* env, F f) {
  for (ea_tbl* chain : Ea_tbls)
    for (ea_tbl *t = chain, *next = nullptr; t; t = next) {
      next = t->next;
      if (t->db && t->db->env == env && !f(t)) return false;
    }
  return true;
}

// Takes the environment's entries out of its parent's lists.
int leave_parent(ea_env* env, dl::Status* st) {
  ea_env* p = env->parent_env;
  if (!p) return 0;
  for (int i = 0; i < p->num_tbl_list;) {
    ea_tbl_list* e = &p->tbl_list[i];
    if (e->env != env) {
      ++i;
      continue;
    }
    if (ea_downgrade_tbl_qual_level(p, e, st) || ea_free_tbl_list(e, st)) return st->error;
    std::memmove(e, e + 1, sizeof *e * static_cast<size_t>(p->num_tbl_list - i - 1));
    --p->num_tbl_list;
    std::memset(&p->tbl_list[p->num_tbl_list], 0, sizeof *e);
  }
  // The pointer lists are rebuilt over the entries that stayed.
  int views = 0, rollups = 0;
  for (int i = 0; i < p->num_tbl_list; ++i) {
    ea_tbl_list* e = &p->tbl_list[i];
    if ((e->tbl_type == 222 || e->tbl_type == 223) && views < p->avail_view_tbl_list)
      p->view_tbl_list[views++] = e;
    if (e->tbl_role == 4 && rollups < p->avail_rollup_tbl_list) p->rollup_tbl_list[rollups++] = e;
  }
  for (int i = views; i < p->num_view_tbl_list && p->view_tbl_list; ++i) p->view_tbl_list[i] = nullptr;
  for (int i = rollups; i < p->num_rollup_tbl_list && p->rollup_tbl_list; ++i)
    p->rollup_tbl_list[i] = nullptr;
  p->num_view_tbl_list = static_cast<uint16_t>(views);
  p->num_rollup_tbl_list = static_cast<uint16_t>(rollups);
  for (int i = 0; i < p->num_db_list;) {
    ea_db_list* e = &p->db_list[i];
    if (e->env != env) {
      ++i;
      continue;
    }
    if (ea_downgrade_db_qual_level(p, e, st)) return st->error;
    std::memmove(e, e + 1, sizeof *e * static_cast<size_t>(p->num_db_list - i - 1));
    --p->num_db_list;
    std::memset(&p->db_list[p->num_db_list], 0, sizeof *e);
  }
  for (int i = 0; i < p->num_child_envs; ++i) {
    if (p->child_envs[i] != env) continue;
    for (int k = i; k + 1 < p->num_child_envs; ++k) p->child_envs[k] = p->child_envs[k + 1];
    p->child_envs[--p->num_child_envs] = nullptr;
    break;
  }
  if (p->syscat_env == env) p->syscat_env = nullptr;
  env->parent_env = nullptr;
  return 0;
}

// Disconnects the children; an unloading parent keeps them temporary so
// that nothing of a failed connect stays cached.
int drop_children(ea_env* env, bool keep_temporary, dl::Status* st) {
  for (int i = 0; env->child_envs && i < env->num_child_envs;) {
    ea_env* child = env->child_envs[i];
    if (!child) {
      ++i;
      continue;
    }
    if (!keep_temporary) child->aging.temporary = 0;
    int before = env->num_child_envs;
    dl::Status cst(0);
    cst.file = __FILE__;
    cst.line = __LINE__;
    if (ea_idisconnect(child, "", 1, &cst) && !keep_temporary) {
      st->copy(&cst);
      return st->error;
    }
    if (env->num_child_envs == before) {
      child->parent_env = nullptr;
      if (env->syscat_env == child) env->syscat_env = nullptr;
      ++i;
    }
  }
  return 0;
}

void release_env_memory(ea_env* env) {
  record_free(EA_TRC_ENV, env);
  wipe_env(env);
  int nonblock = env->nonblock_handle;
  int handle = env->mem_handle;
  delete_handle(&nonblock, "env->nonblock_handle");
  delete_handle(&handle, "env->mem_handle");
}

// A failure of a free routine: its own status record, only the number back.
int refuse(const char* text) {
  dl::Status st(0);
  DL_FAIL(&st, EA_BROKEN_LINK);
  dl_status_text(st.buffer, text);
  if (Ea_debug[EA_DBG_CACHE].debug) dl_trace_msg("   ea_free: %s", text);
  return st.error;
}

}  // namespace

// ---- environments

int ea_free_env_cache(ea_env* env) {
  dl::MtxGuard guard(Ea_mtx);
  if (!env) return EA_BROKEN_LINK;
  EaLevel level;
  if (env->num_temp_tbl_list) return refuse("still temp tables that need to be freed!!!");
  if (!ea_in_bucket(Ea_envs, env->name, env)) return refuse("env not found in hash table");
  for (int i = 0; env->child_envs && i < env->num_child_envs; ++i)
    if (env->child_envs[i] && env->child_envs[i]->indirect_owners <= 0)
      return refuse("env indirect_owners already 0");
  // Tables left behind (a temporary environment goes at its last release,
  // while its tables may still wait on the aging list) go first.
  if (!each_env_tbl(env, [](ea_tbl* t) { return !in_use(t); }))
    return refuse("a table of the environment is in use");
  if (env->aging.timestamp) ea_remove_aging_entry(&env->aging);
  if (!each_env_tbl(env, [](ea_tbl* t) { return ea_free_tbl_cache(t) == 0; }))
    return EA_BROKEN_LINK;
  dl::Status st(0);
  if (drop_children(env, false, &st) || leave_parent(env, &st)) return st.error;
  unlink_users(env);
  for (int i = 0; env->dbs && i < env->num_dbs;) {
    ea_db* db = env->dbs[i];
    if (!db || db->env != env) {
      ++i;
      continue;
    }
    int rc = ea_free_db_cache(db);
    if (rc) return rc;
  }
  if (env->temp_db && ea_free_db_cache(env->temp_db)) return EA_BROKEN_LINK;
  if (env->sort_db && ea_free_db_cache(env->sort_db)) return EA_BROKEN_LINK;
  if (driver_release_env(env, &st)) return st.error;
  if (!unlink_from(Ea_envs, env->name, env)) return refuse("env not found in hash table");
  release_env_memory(env);
  return 0;
}

void ea_unload_env_cache(ea_env* env) {
  dl::MtxGuard guard(Ea_mtx);
  if (!env) return;
  dl::Status st(0);
  driver_release_env(env, &st);
  env->drv = nullptr;
  env->depth = 0;
  drop_children(env, true, &st);
  unlink_users(env);
  for (int i = 0; env->dbs && i < env->num_dbs; ++i)
    if (env->dbs[i]) ea_unload_db_cache(env, env->dbs[i]);
  if (env->temp_db) ea_unload_db_cache(env, env->temp_db);
  if (env->sort_db) ea_unload_db_cache(env, env->sort_db);
  if (env->aging.timestamp) ea_remove_aging_entry(&env->aging);
  unlink_from(Ea_envs, env->name, env);
  release_env_memory(env);
}

int ea_free_uclass_cache(ea_uclass* uclass) {
  if (!unlink_from(Ea_uclasses, uclass->name, uclass)) return refuse("uclass not in hash table");
  record_free(EA_TRC_UCL, uclass);
  return 0;
}

int ea_free_user_cache(ea_user* user) {
  std::memset(user->password, 0, sizeof user->password);
  if (!unlink_from(Ea_users, user->name, user)) return refuse("user not in hash table");
  record_free(EA_TRC_USR, user);
  return 0;
}

// ---- databases

int ea_free_db_cache(ea_db* db) {
  dl::MtxGuard guard(Ea_mtx);
  if (!db) return EA_BROKEN_LINK;
  if (!ea_in_bucket(Ea_dbs, db->name, db)) return refuse("db not found in hash table");
  dl::Status st(0);
  if (ea_unload_db_stats(db, &st) || driver_release_db(db, &st) ||
      ea_destroy_lock(&db->lock, &st))
    return st.error;
  if (db->env) remove_db_slot(db->env, db);
  unlink_from(Ea_dbs, db->name, db);
  record_free(EA_TRC_DB, db);
  wipe_db(db);
  int handle = db->mem_handle;
  delete_handle(&handle, "db->mem_handle");
  return 0;
}

void ea_unload_db_cache(ea_env* env, ea_db* db) {
  dl::MtxGuard guard(Ea_mtx);
  if (!db) return;
  dl::Status st(0);
  if (db->depth == 1) {
    ea_db_wk w;
    std::memset(&w, 0, sizeof w);
    w.db = db;
    dl_strncpy(w.name, db->original_name, sizeof w.name);
    if (env) dl_strncpy(w.env_name, env->original_name, sizeof w.env_name);
    w.drv = db->drv;
    w.qvl_drv = db->qvl_drv;
    if (env && (env->scope & 1) && Ea_qvl.handle)
      Ea_qvl.db_cache(env, &w, &st, EA_STATE_DISCONNECTED);
    if (env) ea_drv_db_cache(env, &w, &st, EA_STATE_DISCONNECTED);
  }
  ea_unload_db_stats(db, &st);
  ea_destroy_lock(&db->lock, &st);
  if (db->env) remove_db_slot(db->env, db);
  if (env && env != db->env) remove_db_slot(env, db);
  unlink_from(Ea_dbs, db->name, db);
  record_free(EA_TRC_DB, db);
  wipe_db(db);
  int handle = db->mem_handle;
  delete_handle(&handle, "db->mem_handle");
}

// ---- table lists

int ea_free_tbl_list(ea_tbl_list* list, dl::Status* status) {
  status->clear();
  int handle = list->mem_handle;
  if (handle) dl_mem_idel_handle(handle, __FILE__, __LINE__);
  std::memset(list, 0, sizeof *list);
  return 0;
}

int ea_free_tmp_tbl_list(ea_env* env, ea_tbl* tbl, dl::Status* status) {
  status->clear();
  ea_db* db = tbl->db;
  for (int i = 0; env->temp_tbl_list && db && i < env->num_temp_tbl_list; ++i) {
    ea_tbl_list* e = &env->temp_tbl_list[i];
    if (e->tbl_cksum != tbl->cksum || !e->tbl_name || !tbl->name ||
        std::strcmp(e->tbl_name, tbl->name) != 0 || e->db_cksum != db->cksum || !e->db_name ||
        std::strcmp(e->db_name, db->name) != 0 || e->env != db->env)
      continue;
    if (ea_downgrade_tbl_qual_level(env, e, status)) return status->error;
    if (e->env == env) env->num_temp_cols -= e->num_cols;
    ea_free_tbl_list(e, status);
    std::memmove(e, e + 1, sizeof *e * static_cast<size_t>(env->num_temp_tbl_list - i - 1));
    --env->num_temp_tbl_list;
    std::memset(&env->temp_tbl_list[env->num_temp_tbl_list], 0, sizeof *e);
    return 0;
  }
  DL_FAIL(status, EA_BROKEN_LINK);
  dl_status_text(status->buffer, "temp_tbl_list");
  return status->error;
}

// ---- tables

int ea_remove_owner_tbl(ea_tbl* t, ea_tbl* tbl) {
  for (int i = 0; t->internal_owner_tbls && i < t->num_internal_owner_tbls; ++i) {
    if (t->internal_owner_tbls[i] != tbl) continue;
    int k = i;
    for (; k + 1 < t->num_internal_owner_tbls && t->internal_owner_tbls[k + 1]; ++k)
      t->internal_owner_tbls[k] = t->internal_owner_tbls[k + 1];
    t->internal_owner_tbls[k] = nullptr;
    return 0;
  }
  return refuse("internal owner table not found");
}

int ea_remove_myself(ea_tbl* tbl) {
  int rc = 0;
  each_relative(tbl, [&](ea_tbl* r) { return (rc = ea_remove_owner_tbl(r, tbl)) == 0; });
  return rc;
}

int ea_free_col_cache(ea_col* col) {
  if (!col->name || !ea_in_bucket(Ea_cols, col->name, col)) return refuse("col not in hash table");
  dl::Status st(0);
  if (ea_unload_col_stats(col, &st)) return st.error;
  unlink_from(Ea_cols, col->name, col);
  record_free(EA_TRC_COL, col);
  return 0;
}

void ea_unload_col_cache(ea_col* col) { ea_free_col_cache(col); }

int ea_free_idx_cache(ea_idx* idx) {
  if (!ea_in_bucket(Ea_idxs, idx->name, idx)) return refuse("idx not in hash table");
  for (int i = 0; idx->data_idxcs && i < idx->num_data_idxcs; ++i)
    if (idx->data_idxcs[i].col && idx->data_idxcs[i].col->num_data_idxcs)
      --idx->data_idxcs[i].col->num_data_idxcs;
  for (int i = 0; idx->target_idxcs && i < idx->num_target_idxcs; ++i)
    if (idx->target_idxcs[i].col && idx->target_idxcs[i].col->num_target_idxcs)
      --idx->target_idxcs[i].col->num_target_idxcs;
  auto clear_slot = [idx](ea_tbl* t, bool data) {
    if (!t) return;
    if (data && t->num_data_idxs) --t->num_data_idxs;
    if (!data && t->num_target_idxs) --t->num_target_idxs;
    for (int k = 0; t->idxs && k < t->num_idxs; ++k)
      if (t->idxs[k] == idx) t->idxs[k] = nullptr;
  };
  for (int i = 0; idx->data_tbls && i < idx->num_data_tbls; ++i) clear_slot(idx->data_tbls[i], true);
  for (int i = 0; idx->target_tbls && i < idx->num_target_tbls; ++i)
    clear_slot(idx->target_tbls[i], false);
  dl::Status st(0);
  if (ea_unload_idx_stats(idx, &st)) return st.error;
  unlink_from(Ea_idxs, idx->name, idx);
  record_free(EA_TRC_IDX, idx);
  int handle = idx->mem_handle;
  delete_handle(&handle, "idx->mem_handle");
  return 0;
}

void ea_unload_idx_cache(ea_env*, ea_idx* idx) {
  for (int i = 0; idx->data_idxcs && i < idx->num_data_idxcs; ++i)
    if (ea_col* c = idx->data_idxcs[i].col) {
      if (c->num_data_idxcs) --c->num_data_idxcs;
      c->ia_data_component = 0;
    }
  for (int i = 0; idx->target_idxcs && i < idx->num_target_idxcs; ++i)
    if (ea_col* c = idx->target_idxcs[i].col) {
      if (c->num_target_idxcs) --c->num_target_idxcs;
      c->ia_target_component = 0;
    }
  dl::Status st(0);
  ea_unload_idx_stats(idx, &st);
  unlink_from(Ea_idxs, idx->name, idx);
  record_free(EA_TRC_IDX, idx);
  int handle = idx->mem_handle;
  delete_handle(&handle, "idx->mem_handle");
}

namespace {

void free_idxs_of(ea_tbl* tbl, ea_idx** list, int count) {
  for (int i = 0; list && i < count; ++i)
    if (list[i] && !idx_used_elsewhere(list[i], tbl)) ea_free_idx_cache(list[i]);
}

void age_unused(ea_tbl* r, ea_tbl* originator) {
  if (r != originator && !in_use(r) && !r->aging.timestamp && !owner_in_use(r))
    ea_add_aging_entry(&r->aging);
}

// Everything that could make the free of tbl refuse.
bool free_allowed(ea_tbl* tbl) {
  if (!tbl->name || !ea_in_bucket(Ea_tbls, tbl->name, tbl)) return false;
  if (fully_loaded(tbl))
    return each_relative(tbl, [](ea_tbl* r) {
      return !in_use(r) && !(fully_loaded(r) && r->metadata_type == 2);
    });
  for (int i = 0; tbl->internal_owner_tbls && i < tbl->num_internal_owner_tbls; ++i) {
    ea_tbl* o = tbl->internal_owner_tbls[i];
    if (!o) break;
    if (in_use(o) || (fully_loaded(o) && o->metadata_type == 2)) return false;
  }
  return true;
}

}  // namespace

int ea_contract_tbl_cache(ea_tbl* tbl, ea_tbl* originator) {
  if (tbl->metadata_type == 2) return refuse("a table created at run time cannot be contracted");
  if (tbl->depth == 1 && tbl->db && tbl->db->env && (tbl->db->env->scope & 1) && Ea_qvl.handle) {
    ea_tbl_wk w;
    std::memset(&w, 0, sizeof w);
    w.tbl = tbl;
    dl::Status st(0);
    Ea_qvl.tbl_cache(tbl->db->env, &w, &st, EA_STATE_DISCONNECTED);
  }
  int rc = ea_remove_myself(tbl);
  if (rc) return rc;
  each_relative(tbl, [originator](ea_tbl* r) {
    age_unused(r, originator);
    return true;
  });
  tbl->level = EA_LEVEL_TBL;
  tbl->num_parent_tbls = tbl->num_child_tbls = tbl->num_view_tbls = tbl->num_source_tbls = 0;
  tbl->parent_tbls = tbl->child_tbls = tbl->view_tbls = tbl->source_tbls = nullptr;
  for (int i = 0; tbl->cols && i < tbl->num_cols; ++i) {
    ea_col* c = tbl->cols[i];
    if (!c) continue;
    c->level = EA_LEVEL_COL;
    c->extended = nullptr;
    c->data_idxcs = c->target_idxcs = nullptr;
    c->ia_data_component = c->ia_target_component = 0;
  }
  for (int f = tbl->num_foreign_consts - 1; tbl->foreign_consts && f >= 0; --f) {
    ea_const* k = tbl->foreign_consts[f];
    for (int j = k ? k->num_cols - 1 : -1; j >= 0; --j) {
      ea_col* c = k->cols[j];
      if (c && c->num_consts) c->consts[--c->num_consts] = nullptr;
    }
  }
  tbl->foreign_consts = nullptr;
  tbl->ia_installed = 0;
  for (int i = 0; tbl->primary_consts && i < tbl->num_primary_consts; ++i)
    if (tbl->primary_consts[i]) {
      tbl->primary_consts[i]->qvl_domain_type = 0;
      tbl->primary_consts[i]->idx = nullptr;
    }
  free_idxs_of(tbl, tbl->idxs, tbl->num_idxs);
  tbl->idxs = tbl->native_idxs = tbl->qvl_idxs = tbl->data_idxs = tbl->target_idxs = nullptr;
  delete_handle(&tbl->full_mem_handle, "tbl->full_mem_handle");
  return 0;
}

int ea_check_relative(ea_tbl* relative, ea_tbl* tbl) {
  if (in_use(relative)) return refuse("relative table in use");
  if (fully_loaded(relative)) {
    if (Ea_debug[EA_DBG_CACHE].debug)
      dl_trace_msg("   ea_free_tbl_cache: contracting %s due to free of %s",
                   relative->name ? relative->name : "", tbl->name ? tbl->name : "");
    int rc = ea_contract_tbl_cache(relative, tbl);
    if (rc) return rc;
  }
  if (!relative->aging.timestamp && !owner_in_use(relative)) ea_add_aging_entry(&relative->aging);
  return 0;
}

int ea_free_tbl_cache(ea_tbl* tbl) {
  dl::MtxGuard guard(Ea_mtx);
  if (!tbl) return EA_BROKEN_LINK;
  EaLevel level;
  if (!free_allowed(tbl)) return refuse("table or one of its relatives is in use");
  driver_release_tbl(tbl);
  if (tbl->type == 17 && tbl->drv) {
    int h = *static_cast<int*>(tbl->drv);
    if (h > 0) dl_mem_idel_handle(h, __FILE__, __LINE__);
    tbl->drv = nullptr;
  }
  if (tbl->aging.timestamp) ea_remove_aging_entry(&tbl->aging);
  ea_env* env = tbl->db ? tbl->db->env : nullptr;
  bool attached = tbl->drv_mr && tbl->mr_routine;
  if (attached && env) ++env->indirect_owners;
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i)
    if (tbl->cols[i]) ea_free_col_cache(tbl->cols[i]);
  if (fully_loaded(tbl)) {
    ea_remove_myself(tbl);
    int rc = 0;
    each_relative(tbl, [&](ea_tbl* r) { return (rc = ea_check_relative(r, tbl)) == 0; });
    if (rc) return rc;
    for (int i = 0; tbl->idxs && i < tbl->num_idxs && tbl->idxs[i]; ++i)
      if (!idx_used_elsewhere(tbl->idxs[i], tbl)) ea_free_idx_cache(tbl->idxs[i]);
    tbl->num_idxs = tbl->num_native_idxs = tbl->num_qvl_idxs = 0;
  } else {
    for (int i = 0; tbl->internal_owner_tbls && i < tbl->num_internal_owner_tbls;) {
      ea_tbl* o = tbl->internal_owner_tbls[i];
      if (!o) break;
      if (!fully_loaded(o)) {
        ++i;
        continue;
      }
      int rc = ea_contract_tbl_cache(o, tbl);
      if (rc) return rc;
      if (tbl->internal_owner_tbls[i] == o) ++i;
    }
  }
  if (attached) {
    ea_call_drv_mr_routine(tbl, "ea_free_tbl_cache");
    if (env) {
      --env->indirect_owners;
      if (!in_use(env)) ea_add_aging_entry(&env->aging);
    }
  }
  dl::Status st(0);
  ea_destroy_lock(&tbl->lock, &st);
  if (tbl->metadata_type != 1 && tbl->db) {
    if (tbl->db->num_temp_tbls) --tbl->db->num_temp_tbls;
    if (env) ea_free_tmp_tbl_list(env, tbl, &st);
    if (env && env->parent_env) ea_free_tmp_tbl_list(env->parent_env, tbl, &st);
  }
  if (env && env->aging.timestamp) {
    // Moved to the newest end, not freed: a temporary one stays too.
    char temporary = env->aging.temporary;
    env->aging.temporary = 0;
    ea_remove_aging_entry(&env->aging);
    ea_add_aging_entry(&env->aging);
    env->aging.temporary = temporary;
  }
  ea_unload_tbl_stats(tbl, &st);
  unlink_from(Ea_tbls, tbl->name, tbl);
  record_free(EA_TRC_TBL, tbl);
  delete_handle(&tbl->full_mem_handle, "tbl->full_mem_handle");
  delete_handle(&tbl->nonblock_handle, "tbl->nonblock_handle");
  int handle = tbl->mem_handle;
  delete_handle(&handle, "tbl->mem_handle");
  return 0;
}

// ---- unloading a partly built table

void ea_uncross_tbl_cache(ea_env*, ea_tbl* tbl) {
  tbl->idxs = tbl->data_idxs = tbl->target_idxs = nullptr;
  tbl->num_idxs = 0;
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i)
    if (ea_col* c = tbl->cols[i]) c->data_idxcs = c->target_idxcs = nullptr;
}

void ea_unload_tbl_qvl_data(ea_env*, ea_tbl* tbl) {
  tbl->ia_installed = 0;
  for (int i = 0; tbl->primary_consts && i < tbl->num_primary_consts; ++i)
    if (tbl->primary_consts[i]) tbl->primary_consts[i]->qvl_domain_type = 0;
  free_idxs_of(tbl, tbl->qvl_idxs, tbl->num_qvl_idxs);
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i)
    if (ea_col* c = tbl->cols[i]) c->ia_data_component = c->ia_target_component = 0;
  tbl->qvl_idxs = nullptr;
}

void ea_unload_tbl_full_data(ea_env*, ea_tbl* tbl) {
  for (int f = tbl->num_foreign_consts - 1; tbl->foreign_consts && f >= 0; --f) {
    ea_const* k = tbl->foreign_consts[f];
    for (int j = k ? k->num_cols - 1 : -1; j >= 0; --j) {
      ea_col* c = k->cols ? k->cols[j] : nullptr;
      if (c && c->num_consts && c->consts[c->num_consts - 1] == k)
        c->consts[--c->num_consts] = nullptr;
    }
  }
  tbl->foreign_consts = nullptr;
  each_relative(tbl, [](ea_tbl* r) {
    if (!in_use(r) && !r->aging.timestamp) ea_add_aging_entry(&r->aging);
    return true;
  });
  ea_remove_myself(tbl);
  free_idxs_of(tbl, tbl->native_idxs, tbl->num_native_idxs);
  tbl->native_idxs = nullptr;
  tbl->num_parent_tbls = tbl->num_child_tbls = tbl->num_view_tbls = tbl->num_source_tbls = 0;
  tbl->parent_tbls = tbl->child_tbls = tbl->view_tbls = tbl->source_tbls = nullptr;
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i) {
    ea_col* c = tbl->cols[i];
    if (!c) continue;
    c->level = EA_LEVEL_COL;
    c->extended = nullptr;
    c->data_idxcs = c->target_idxcs = nullptr;
  }
  delete_handle(&tbl->full_mem_handle, "tbl->full_mem_handle");
  tbl->level = EA_LEVEL_TBL;
}

void ea_unload_tbl_cache(ea_env* env, ea_tbl* tbl) {
  if (!tbl) return;
  driver_release_tbl(tbl);
  if (tbl->type == 17 && tbl->drv) {
    int h = *static_cast<int*>(tbl->drv);
    if (h > 0) dl_mem_idel_handle(h, __FILE__, __LINE__);
    tbl->drv = nullptr;
  }
  ea_uncross_tbl_cache(env, tbl);
  ea_unload_tbl_qvl_data(env, tbl);
  if (tbl->full_mem_handle || fully_loaded(tbl)) ea_unload_tbl_full_data(env, tbl);
  for (int i = 0; tbl->cols && i < tbl->num_cols + tbl->num_key_cols; ++i)
    if (tbl->cols[i]) ea_free_col_cache(tbl->cols[i]);
  if (tbl->aging.timestamp) ea_remove_aging_entry(&tbl->aging);
  dl::Status st(0);
  ea_unload_tbl_stats(tbl, &st);
  ea_destroy_lock(&tbl->lock, &st);
  if (tbl->name) unlink_from(Ea_tbls, tbl->name, tbl);
  record_free(EA_TRC_TBL, tbl);
  delete_handle(&tbl->nonblock_handle, "tbl->nonblock_handle");
  int handle = tbl->mem_handle;
  delete_handle(&handle, "tbl->mem_handle");
}
