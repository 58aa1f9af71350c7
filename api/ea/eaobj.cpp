// The cache interface: getting environments and databases by name,
// registering further uses of cached objects and giving uses back. An
// environment or table whose counts reach zero joins the aging list.
#include <cctype>
#include <cstring>

#include "dlparse.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eadebug.h"
#include "eanames.h"

namespace {

bool outer_or_nested(int outer) { return outer == 0 || Ea_debug[EA_DBG_CACHE].nested; }

void upcase(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

bool trailing_text(const char* cursor) {
  for (; cursor && *cursor; ++cursor)
    if (*cursor != ' ' && *cursor != '\t') return true;
  return false;
}

int fail_text(dl::Status* st, int error, const char* text, const char* routine, int line) {
  dl_status_fail(st, error, __FILE__, routine, line);
  dl_status_text(st->buffer, text ? text : "");
  return st->error;
}
#define FAIL_TEXT(st, err, text) fail_text((st), (err), (text), __func__, __LINE__)

void record(int type, int ownership, bool release, void* obj, int act0_reg) {
  if (!Ea_debug[EA_DBG_CACHE].trace || ownership == 2) return;
  int action = release ? (ownership == 0 ? EA_ACT_RELEASE : EA_ACT_IRELEASE)
                       : (ownership == 0 ? EA_ACT_REGISTER : EA_ACT_IREGISTER);
  if (act0_reg >= 0) action = act0_reg;
  dl::Status st(0);
  ea_trace(type, action, obj, &st);
}

// The container's ownership for an object's use of kind `ownership`.
int container_ownership(int ownership) { return ownership == 0 || ownership == 1 ? 1 : ownership; }

template <typename C>
void count_up(C* obj, int ownership) {
  if (ownership == 0) ++obj->owners;
  if (ownership == 1) ++obj->indirect_owners;
}

template <typename C>
int count_down(C* obj, int ownership, const char* kind, dl::Status* st) {
  char text[64];
  if (ownership == 0) {
    if (obj->owners <= 0) {
      std::snprintf(text, sizeof text, "%s->owners already 0", kind);
      return FAIL_TEXT(st, EA_BROKEN_LINK, text);
    }
    --obj->owners;
  } else if (ownership == 1) {
    if (obj->indirect_owners <= 0) {
      std::snprintf(text, sizeof text, "%s->indirect_owners already 0", kind);
      return FAIL_TEXT(st, EA_BROKEN_LINK, text);
    }
    --obj->indirect_owners;
  }
  return 0;
}

template <typename T>
bool unused(const T* obj) { return !obj->owners && !obj->indirect_owners; }

void off_aging(ea_aging* a) {
  if (a->timestamp) ea_remove_aging_entry(a);
}

void relatives_off_aging(ea_tbl* t) {
  ea_tbl** lists[] = {t->parent_tbls, t->child_tbls, t->view_tbls, t->source_tbls};
  int counts[] = {t->num_parent_tbls, t->num_child_tbls, t->num_view_tbls, t->num_source_tbls};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; lists[k] && i < counts[k]; ++i)
      if (lists[k][i]) off_aging(&lists[k][i]->aging);
}

bool internal_owner_in_use(const ea_tbl* t) {
  for (int i = 0; t->internal_owner_tbls && i < t->num_internal_owner_tbls; ++i) {
    const ea_tbl* o = t->internal_owner_tbls[i];
    if (!o) break;
    if (!unused(o)) return true;
  }
  return false;
}

void age_relatives(ea_tbl* t) {
  ea_tbl** lists[] = {t->parent_tbls, t->child_tbls, t->view_tbls, t->source_tbls};
  int counts[] = {t->num_parent_tbls, t->num_child_tbls, t->num_view_tbls, t->num_source_tbls};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; lists[k] && i < counts[k]; ++i) {
      ea_tbl* r = lists[k][i];
      if (r && unused(r) && !r->aging.timestamp && !internal_owner_in_use(r))
        ea_add_aging_entry(&r->aging);
    }
}

// Step 6 of a direct release: memory above the threshold frees aged objects.
int adjust_after_release(int ownership, dl::Status* st) {
  if (ownership != 0) return 0;
  int rc = ea_adjust_cache_size(0);
  if (rc == EA_CACHE_NOTHING_TO_FREE) {
    st->warn = rc;
  } else if (rc) {
    FAIL_TEXT(st, rc, "");
  }
  return st->error;
}

void trace_counts_env(const char* routine, const ea_env* e) {
  if (Ea_debug[EA_DBG_CACHE].debug)
    dl_trace_msg("   %s: %s (%d/%d)", routine, e->name, e->owners, e->indirect_owners);
}

}  // namespace

extern "C" int ea_iregister_env_cache(ea_env* env, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!env) return DL_NULL_ARG(st, "env");
  EaLevel level;
  count_up(env, ownership);
  record(EA_TRC_ENV, ownership, false, env, -1);
  trace_counts_env(__func__, env);
  return 0;
}

extern "C" int ea_iregister_db_cache(ea_db* db, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!db) return DL_NULL_ARG(st, "db");
  EaLevel level;
  count_up(db, ownership);
  if (db->env) ea_iregister_env_cache(db->env, container_ownership(ownership), st);
  record(EA_TRC_DB, ownership, false, db, -1);
  return st->error;
}

extern "C" int ea_iregister_tbl_cache(ea_tbl* tbl, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!tbl) return DL_NULL_ARG(st, "tbl");
  EaLevel level;
  count_up(tbl, ownership);
  if (tbl->db) ea_iregister_db_cache(tbl->db, container_ownership(ownership), st);
  relatives_off_aging(tbl);
  record(EA_TRC_TBL, ownership, false, tbl, -1);
  return st->error;
}

extern "C" int ea_iregister_col_cache(ea_col* col, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!col) return DL_NULL_ARG(st, "col");
  if (!col->tbl) return 0;
  return ea_iregister_tbl_cache(col->tbl, ownership, st);
}

extern "C" int ea_iregister_idx_cache(ea_idx* idx, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!idx) return DL_NULL_ARG(st, "idx");
  EaLevel level;
  if (ownership == 0) ++idx->owners;
  if (ownership == 1) ++idx->indirect_owners;
  int c = container_ownership(ownership);
  if (idx->db) ea_iregister_db_cache(idx->db, c, st);
  for (int i = 0; idx->data_tbls && i < idx->num_data_tbls; ++i)
    if (idx->data_tbls[i]) {
      ea_iregister_tbl_cache(idx->data_tbls[i], c, st);
      off_aging(&idx->data_tbls[i]->aging);
    }
  for (int i = 0; idx->target_tbls && i < idx->num_target_tbls; ++i)
    if (idx->target_tbls[i]) {
      ea_iregister_tbl_cache(idx->target_tbls[i], c, st);
      off_aging(&idx->target_tbls[i]->aging);
    }
  record(EA_TRC_IDX, ownership, false, idx, -1);
  return st->error;
}

extern "C" int ea_irelease_env_cache(ea_env* env, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!env) return DL_NULL_ARG(st, "env");
  EaLevel level;
  if (!ea_in_bucket(Ea_envs, env->name, env)) return FAIL_TEXT(st, EA_NOT_IN_CACHE, "environment");
  if (count_down(env, ownership, "ea_env", st)) return st->error;
  record(EA_TRC_ENV, ownership, true, env, -1);
  if (ownership != 2) trace_counts_env(__func__, env);
  // A temporary environment is freed here: env is not touched after it.
  if (unused(env)) ea_add_aging_entry(&env->aging);
  if (ownership == 2) return 0;
  return adjust_after_release(ownership, st);
}

extern "C" int ea_irelease_db_cache(ea_db* db, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!db) return DL_NULL_ARG(st, "db");
  EaLevel level;
  if (!ea_in_bucket(Ea_dbs, db->name, db)) return FAIL_TEXT(st, EA_NOT_IN_CACHE, "database");
  if (count_down(db, ownership, "ea_db", st)) return st->error;
  if (db->env && ea_irelease_env_cache(db->env, container_ownership(ownership), st))
    return st->error;
  record(EA_TRC_DB, ownership, true, db, -1);
  return adjust_after_release(ownership, st);
}

extern "C" int ea_irelease_tbl_cache(ea_tbl* tbl, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!tbl) return DL_NULL_ARG(st, "tbl");
  EaLevel level;
  if (!tbl->name || !ea_in_bucket(Ea_tbls, tbl->name, tbl))
    return FAIL_TEXT(st, EA_NOT_IN_CACHE, "table");
  if (count_down(tbl, ownership, "ea_tbl", st)) return st->error;
  record(EA_TRC_TBL, ownership, true, tbl, -1);
  ea_db* db = tbl->db;
  int c = container_ownership(ownership);
  if (unused(tbl) && (tbl->metadata_type == 1 || tbl->aging.temporary) &&
      !internal_owner_in_use(tbl)) {
    bool temporary = tbl->aging.temporary;
    bool full = (tbl->level & EA_LEVEL_TBL_FULL) != 0;
    // The table joins before its containers are released, so that it is
    // always older on the list than they are; a temporary one goes now.
    ea_add_aging_entry(&tbl->aging);
    if (!temporary && full) age_relatives(tbl);
  }
  if (db && ea_irelease_db_cache(db, c, st)) return st->error;
  return adjust_after_release(ownership, st);
}

extern "C" int ea_irelease_col_cache(ea_col* col, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!col) return DL_NULL_ARG(st, "col");
  if (!col->name || !ea_in_bucket(Ea_cols, col->name, col))
    return FAIL_TEXT(st, EA_NOT_IN_CACHE, "column");
  if (!col->tbl) return 0;
  return ea_irelease_tbl_cache(col->tbl, ownership, st);
}

extern "C" int ea_irelease_idx_cache(ea_idx* idx, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!idx) return DL_NULL_ARG(st, "idx");
  EaLevel level;
  if (!ea_in_bucket(Ea_idxs, idx->name, idx)) return FAIL_TEXT(st, EA_NOT_IN_CACHE, "index");
  if (ownership == 0) {
    if (!idx->owners) return FAIL_TEXT(st, EA_BROKEN_LINK, "ea_idx->owners already 0");
    --idx->owners;
  } else if (ownership == 1) {
    if (!idx->indirect_owners)
      return FAIL_TEXT(st, EA_BROKEN_LINK, "ea_idx->indirect_owners already 0");
    --idx->indirect_owners;
  }
  int c = container_ownership(ownership);
  for (int i = 0; idx->data_tbls && i < idx->num_data_tbls; ++i)
    if (idx->data_tbls[i] && ea_irelease_tbl_cache(idx->data_tbls[i], c, st)) return st->error;
  for (int i = 0; idx->target_tbls && i < idx->num_target_tbls; ++i)
    if (idx->target_tbls[i] && ea_irelease_tbl_cache(idx->target_tbls[i], c, st))
      return st->error;
  if (idx->db && ea_irelease_db_cache(idx->db, c, st)) return st->error;
  record(EA_TRC_IDX, ownership, true, idx, -1);
  return adjust_after_release(ownership, st);
}

extern "C" int ea_iget_env_cache(ea_env* env, const char* environment, ea_env** out,
                                 int ownership, int level, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  *out = nullptr;
  if (!environment) return DL_NULL_ARG(st, "environment");
  EaLevel lvl;
  bool parms = Ea_debug[EA_DBG_CACHE].parms && outer_or_nested(lvl.outer);
  if (parms)
    dl_trace_msg("%*.*s> %s: [%s] [%s] [] [%d] [%d] [%s:%d]", Ea_level, Ea_level, Ea_dashes,
                 __func__, env ? env->name : "", environment, ownership, level,
                 st->file ? st->file : "", st->line);
  char name[EA_NAME_SIZE] = "";
  const char* cursor = environment;
  int rc = dl_parse_environment(&cursor, name, nullptr);
  if (rc) {
    FAIL_TEXT(st, rc, cursor);
  } else if (trailing_text(cursor)) {
    FAIL_TEXT(st, EA_SPEC_TRAILING, "environments");
  } else if (!ea_initialize(st)) {
    upcase(name);
    uint32_t cksum = 0;
    unsigned bucket = dl_hash(name, EA_HASH_SIZE, &cksum);
    ea_env* e = Ea_envs[bucket];
    while (e && (e->cksum != cksum || std::strcmp(e->name, name) != 0)) e = e->next;
    if (!e) {
      FAIL_TEXT(st, EA_NOT_FOUND, name);
    } else {
      if (ownership != 2) {
        ea_iregister_env_cache(e, ownership, st);
        if (Ea_debug[EA_DBG_CACHE].trace) {
          dl::Status tst(0);
          ea_trace(EA_TRC_ENV, EA_ACT_GET, e, &tst);
        }
        trace_counts_env(__func__, e);
      }
      off_aging(&e->aging);
      *out = e;
    }
  }
  if (parms || (st->error && Ea_debug[EA_DBG_CACHE].exceptions))
    dl_trace_msg("<%*.*s%c%s: [%s] [%s] [] [%d] [%d] [%d %d %d %s]", Ea_level, Ea_level,
                 Ea_dashes, st->error ? '*' : ' ', __func__, env ? env->name : "", environment,
                 ownership, level, st->error, st->warn, st->info, st->buffer);
  return st->error;
}

namespace {

// Whether a cached database can be seen from env.
bool db_visible(const ea_db* db, const ea_env* env) {
  const ea_env* owner = db->env;
  if (!owner || !env) return owner == env;
  if (owner == env) return true;
  bool dollar = db->name[0] == '$';
  bool syscat_name = std::strcmp(db->name, "$SYSTEM_CATALOG") == 0;
  if (dollar && syscat_name && owner == env->syscat_env) return true;
  if (dollar && !syscat_name && std::strcmp(db->name, "$VORQUAL_GLOBAL_CONFIGURATION") != 0 &&
      owner->parent_env == env)
    return true;
  return db->metadata_type == 3 && owner->parent_env == env;
}

int find_db(ea_env* env, const char* spec, const char* env_name, uint32_t env_cksum,
            const char* db_name, uint32_t cksum, ea_db** found, dl::Status* st) {
  *found = nullptr;
  unsigned bucket = dl_hash(db_name, EA_HASH_SIZE, nullptr);
  for (ea_db* db = Ea_dbs[bucket]; db; db = db->next) {
    if (db->cksum != cksum || std::strcmp(db->name, db_name) != 0) continue;
    if (env_name[0]) {
      if (!db->env || db->env->cksum != env_cksum || std::strcmp(db->env->name, env_name) != 0)
        continue;
    } else if (db->qual_level > EA_QUAL_DB) {
      return FAIL_TEXT(st, EA_DB_QUAL_NEEDED, spec);
    }
    if (!db_visible(db, env)) continue;
    *found = db;
    return 0;
  }
  return 0;
}

}  // namespace

extern "C" int ea_iget_db_cache(ea_env* env, const char* database, ea_db** out, int ownership,
                                int level, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  *out = nullptr;
  if (!env) return DL_NULL_ARG(st, "env");
  if (!database) return DL_NULL_ARG(st, "database");
  EaLevel lvl;
  bool parms = Ea_debug[EA_DBG_CACHE].parms && outer_or_nested(lvl.outer);
  if (parms)
    dl_trace_msg("%*.*s> %s: [%s] [%s] [] [%d] [%d] [%s:%d]", Ea_level, Ea_level, Ea_dashes,
                 __func__, env->name, database, ownership, level, st->file ? st->file : "",
                 st->line);
  char env_name[EA_NAME_SIZE] = "", db_name[EA_NAME_SIZE] = "";
  const char* cursor = database;
  int rc = dl_parse_database(&cursor, env_name, db_name, nullptr);
  ea_db* db = nullptr;
  if (rc) {
    FAIL_TEXT(st, rc, "database");
  } else if (trailing_text(cursor)) {
    FAIL_TEXT(st, EA_SPEC_TRAILING, "database");
  } else {
    upcase(env_name);
    upcase(db_name);
    uint32_t cksum = db_name[0] ? dl_checksum(db_name) : 0;
    uint32_t env_cksum = env_name[0] ? dl_checksum(env_name) : 0;
    if (!find_db(env, database, env_name, env_cksum, db_name, cksum, &db, st)) {
      if (db) {
        if (Ea_debug[EA_DBG_CACHE].debug && ownership != 2)
          dl_trace_msg("   %s: reusing db %p", __func__, static_cast<void*>(db));
        if (db->env) off_aging(&db->env->aging);
      } else {
        ea_load_db_cache(env, &db, env_name, db_name, ownership, level ? level : 8, st);
      }
    }
    if (!st->error && db && ownership != 2) {
      ea_iregister_db_cache(db, ownership, st);
      if (Ea_debug[EA_DBG_CACHE].trace) {
        dl::Status tst(0);
        ea_trace(EA_TRC_DB, EA_ACT_GET, db, &tst);
      }
      if (Ea_debug[EA_DBG_CACHE].debug)
        dl_trace_msg("   %s: %s.%s (%d/%d.%d/%d)", __func__, db->env ? db->env->name : "",
                     db->name, db->env ? db->env->owners : 0,
                     db->env ? db->env->indirect_owners : 0, db->owners, db->indirect_owners);
    }
  }
  if (!st->error) *out = db;
  if (parms || (st->error && Ea_debug[EA_DBG_CACHE].exceptions))
    dl_trace_msg("<%*.*s%c%s: [%s] [%s] [] [%d] [%d] [%d %d %d %s]", Ea_level, Ea_level,
                 Ea_dashes, st->error ? '*' : ' ', __func__, env->name, database, ownership,
                 level, st->error, st->warn, st->info, st->buffer);
  return st->error;
}

// ---- tables, columns and indexes

namespace {

bool same(uint32_t c1, const char* n1, uint32_t c2, const char* n2) {
  return c1 == c2 && n1 && n2 && std::strcmp(n1, n2) == 0;
}

uint32_t cksum_of(const char* name) { return name[0] ? dl_checksum(name) : 0; }

// The parts of a table specification, upper-cased, with their checksums.
struct TblSpec {
  char env[EA_NAME_SIZE] = "", db[EA_NAME_SIZE] = "", tbl[EA_NAME_SIZE] = "";
  char part[EA_NAME_SIZE] = "", item[EA_NAME_SIZE] = "";
  uint32_t env_ck = 0, db_ck = 0, key_ck = 0;
  const char* key() const { return part[0] ? part : tbl; }
  void finish() {
    upcase(env);
    upcase(db);
    upcase(tbl);
    upcase(part);
    upcase(item);
    env_ck = cksum_of(env);
    db_ck = cksum_of(db);
    key_ck = cksum_of(key());
  }
  // Whether the names given match a table (each only when given).
  bool names(const ea_tbl* t) const {
    if (tbl[0] && !same(key_ck, key(), t->cksum, t->name)) return false;
    if (db[0] && (!t->db || !same(db_ck, db, t->db->cksum, t->db->name))) return false;
    if (env[0] && (!t->db || !t->db->env || !same(env_ck, env, t->db->env->cksum,
                                                   t->db->env->name)))
      return false;
    return true;
  }
};

int parse_failed(dl::Status* st, int rc, const char* spec, const char* routine, int line) {
  return fail_text(st, rc, spec, routine, line);
}

void tbl_off_aging(ea_tbl* t) {
  off_aging(&t->aging);
  if (t->db && t->db->env) off_aging(&t->db->env->aging);
  relatives_off_aging(t);
}

// The partition checks shared by the get routines; the registration made
// is given back on failure.
int check_partition(const TblSpec& s, ea_tbl* t, int ownership, bool tbl_named,
                    void (*give_back)(void*, int), void* obj, dl::Status* st) {
  if (s.part[0]) {
    if (t->role == 3 && t->partitioned_tbl_name && std::strcmp(t->partitioned_tbl_name, s.tbl) == 0)
      return 0;
    if (ownership != 2) give_back(obj, ownership);
    return FAIL_TEXT(st, EA_NOT_A_PARTITION, s.part);
  }
  if (ownership == 2 || !tbl_named || t->role != 3) return 0;
  give_back(obj, ownership);
  return FAIL_TEXT(st, EA_PARTITION_NEEDS_TABLE, t->name);
}

void give_back_tbl(void* obj, int ownership) {
  dl::Status st(0);
  ea_irelease_tbl_cache(static_cast<ea_tbl*>(obj), ownership, &st);
}

void give_back_col(void* obj, int ownership) {
  dl::Status st(0);
  ea_irelease_col_cache(static_cast<ea_col*>(obj), ownership, &st);
}

void give_back_idx(void* obj, int ownership) {
  dl::Status st(0);
  ea_irelease_idx_cache(static_cast<ea_idx*>(obj), ownership, &st);
}

int find_tbl(ea_env* env, const TblSpec& s, const char* spec, ea_tbl** found, dl::Status* st) {
  *found = nullptr;
  unsigned bucket = dl_hash(s.key(), EA_HASH_SIZE, nullptr);
  for (ea_tbl* t = Ea_tbls[bucket]; t; t = t->next) {
    if (!same(t->cksum, t->name, s.key_ck, s.key()) || !t->db) continue;
    if (s.db[0]) {
      if (!same(t->db->cksum, t->db->name, s.db_ck, s.db)) continue;
      if (s.env[0]) {
        if (!t->db->env || !same(t->db->env->cksum, t->db->env->name, s.env_ck, s.env)) continue;
      } else if (t->qual_level == EA_QUAL_ENV) {
        return FAIL_TEXT(st, EA_TBL_QUAL_NEEDED, spec);
      }
    } else if (t->qual_level != EA_QUAL_TBL) {
      return FAIL_TEXT(st, EA_TBL_QUAL_NEEDED, spec);
    }
    if (!db_visible(t->db, env)) continue;
    *found = t;
    return 0;
  }
  return 0;
}

}  // namespace

extern "C" int ea_iget_tbl_cache(ea_env* env, const char* table, ea_tbl** out, int ownership,
                                 int level, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  *out = nullptr;
  if (!table) return DL_NULL_ARG(st, "table");
  EaLevel lvl;
  if (level == 0) level = EA_LEVEL_TBL | EA_LEVEL_TBL_FULL;
  TblSpec s;
  const char* cursor = table;
  int rc = dl_parse_table(&cursor, s.env, s.db, s.tbl, s.part, nullptr, nullptr);
  if (rc) return parse_failed(st, rc, table, __func__, __LINE__);
  if (trailing_text(cursor)) return FAIL_TEXT(st, EA_SPEC_TRAILING, table);
  s.finish();
  ea_tbl* t = nullptr;
  if (find_tbl(env, s, table, &t, st)) return st->error;
  if (t) {
    if (level > 0 && (t->level & level) != level &&
        ea_expand_tbl_cache(env, t, 2, EA_LEVEL_TBL | EA_LEVEL_TBL_FULL, st))
      return st->error;
    if (ownership != 2) ea_iregister_tbl_cache(t, ownership, st);
    tbl_off_aging(t);
  } else {
    if (ea_load_tbl_cache(env, s.env, s.db, s.key(), &t, ownership, level, st)) return st->error;
    if (ownership != 2) ea_iregister_tbl_cache(t, ownership, st);
  }
  if (check_partition(s, t, ownership, true, give_back_tbl, t, st)) return st->error;
  if (ownership != 2 && Ea_debug[EA_DBG_CACHE].trace) {
    dl::Status tst(0);
    ea_trace(EA_TRC_TBL, level == (EA_LEVEL_TBL | EA_LEVEL_TBL_FULL) ? EA_ACT_GET_FULL : EA_ACT_GET,
             t, &tst);
  }
  *out = t;
  return 0;
}

extern "C" int ea_iget_col_cache(ea_env* env, int num_tbls, ea_tbl** tbls, const char* column,
                                 ea_col** out, int ownership, int level, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  if (!column) return DL_NULL_ARG(st, "column");
  EaLevel lvl;
  if (level == 0) level = EA_LEVEL_COL | EA_LEVEL_COL_FULL;
  TblSpec s;
  const char* cursor = column;
  int rc = dl_parse_column(&cursor, s.env, s.db, s.tbl, s.part, s.item, nullptr, nullptr, nullptr);
  if (rc) return parse_failed(st, rc, column, __func__, __LINE__);
  if (trailing_text(cursor)) return FAIL_TEXT(st, EA_SPEC_TRAILING, column);
  s.finish();
  if (num_tbls <= 0 || !tbls) return FAIL_TEXT(st, DL_TBL_COLUMN_NOT_FOUND, s.item);
  uint32_t col_ck = cksum_of(s.item);
  unsigned bucket = dl_hash(s.item, EA_HASH_SIZE, nullptr);
  int count = 0;
  for (int i = 0; i < num_tbls; ++i) {
    ea_tbl* t = tbls[i];
    if (!t || !s.names(t)) continue;
    for (ea_col* c = Ea_cols[bucket]; c; c = c->next) {
      if (c->tbl != t || !same(c->cksum, c->name, col_ck, s.item)) continue;
      ++count;
      *out = c;
      break;
    }
  }
  if (count == 0) return FAIL_TEXT(st, DL_TBL_COLUMN_NOT_FOUND, s.item);
  if (count > 1) return FAIL_TEXT(st, EA_COL_AMBIGUOUS, s.item);
  ea_col* c = *out;
  if (level > 0 && (c->level & level) != level &&
      ea_expand_tbl_cache(env, c->tbl, 2, EA_LEVEL_TBL | EA_LEVEL_TBL_FULL, st))
    return st->error;
  if (ownership != 2) ea_iregister_col_cache(c, ownership, st);
  off_aging(&c->tbl->aging);
  if (c->tbl->db && c->tbl->db->env) off_aging(&c->tbl->db->env->aging);
  if (check_partition(s, c->tbl, ownership, s.tbl[0] != '\0', give_back_col, c, st))
    return st->error;
  return 0;
}

extern "C" int ea_iget_idx_cache(ea_env* env, ea_tbl* owner, ea_tbl* tbl, const char* index,
                                 int method, ea_idx** out, int ownership, int level,
                                 dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  *out = nullptr;
  if (!index || !tbl) return DL_NULL_ARG(st, index ? "tbl" : "index");
  EaLevel lvl;
  (void)env;
  (void)level;
  TblSpec s;
  const char* cursor = index;
  int rc = dl_parse_index(&cursor, s.env, s.db, s.tbl, s.part, s.item, nullptr);
  if (rc) return parse_failed(st, rc, index, __func__, __LINE__);
  if (trailing_text(cursor)) return FAIL_TEXT(st, EA_SPEC_TRAILING, index);
  s.finish();
  uint32_t idx_ck = cksum_of(s.item);
  ea_idx* found = nullptr;
  if (s.names(tbl)) {
    for (ea_idx* x = Ea_idxs[dl_hash(s.item, EA_HASH_SIZE, nullptr)]; x && !found; x = x->next)
      if (same(x->cksum, x->name, idx_ck, s.item) && x->db == tbl->db &&
          x->primary_tbl_num == tbl->num && x->owner_tbl == owner && x->method == method)
        found = x;
  }
  // Indexes come with their tables: one not cached is not there.
  if (!found) return FAIL_TEXT(st, DL_STATS_IDX_ORDINAL, index);
  if (ownership != 2) ea_iregister_idx_cache(found, ownership, st);
  if (found->db && found->db->env) off_aging(&found->db->env->aging);
  if (check_partition(s, tbl, ownership, s.tbl[0] != '\0', give_back_idx, found, st))
    return st->error;
  *out = found;
  return 0;
}

extern "C" int ea_idrop_tbl(ea_tbl* tbl, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!tbl) return FAIL_TEXT(st, DL_NULL_ARGUMENT, "ea_idrop_tbl");
  EaLevel lvl;
  if (!tbl->name || !ea_in_bucket(Ea_tbls, tbl->name, tbl))
    return FAIL_TEXT(st, EA_NOT_IN_CACHE, tbl->name);
  if (tbl->metadata_type == 1) return FAIL_TEXT(st, EA_TBL_NOT_DROPPABLE, tbl->name);
  if (tbl->owners != 1 || tbl->indirect_owners != 0) {
    FAIL_TEXT(st, EA_TBL_IN_USE, tbl->name);
    st->data[0] = tbl->owners;
    st->data[1] = tbl->indirect_owners;
    return st->error;
  }
  bool temporary = tbl->aging.temporary;
  ea_db* db = tbl->db;
  if (ea_irelease_tbl_cache(tbl, 0, st) || temporary) return st->error;
  // A table created at run time holds its database indirectly until it goes.
  tbl->aging.temporary = 1;
  ea_add_aging_entry(&tbl->aging);
  return db ? ea_irelease_db_cache(db, 1, st) : 0;
}
