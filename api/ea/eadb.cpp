// Database objects: loading a database of an environment through its source
// driver, index prefixes and directories, the internal sort and temporary
// databases, nodes, accesses, index groups and physical names.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dlerror.h"
#include "dlfile.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "dlutxpand.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eadebug.h"
#include "eadrv.h"
#include "eanames.h"
#include "eautil.h"

namespace {

const char kGlobalConfig[] = "$VORQUAL_GLOBAL_CONFIGURATION";

// The installed-index source's database slot (kind 4).
int qvl_db_cache(ea_env* env, ea_db_wk* wk, dl::Status* st, int state) {
  if (Ea_qvl.handle == 0 && ea_load_driver(EA_ENV_QVL, st)) return st->error;
  st->level = Ea_level;
  return Ea_qvl.db_cache(env, wk, st, state);
}

void wipe_wk(ea_db_wk* w) {
  std::memset(w->password, 0, sizeof w->password);
  for (int i = 0; w->nodes && i < w->num_nodes; ++i)
    std::memset(w->nodes[i].password, 0, sizeof w->nodes[i].password);
  for (int i = 0; w->accesses && i < w->num_accesses; ++i)
    std::memset(w->accesses[i].password, 0, sizeof w->accesses[i].password);
}

// Capabilities fixed by the database type.
struct Caps {
  uint8_t max_transactions, max_inst_per_tbl, max_csr_per_tbl, index_counts, block_io,
      tbl_header_size, sql_tbl_qual_lvl, sql_col_qual_lvl, sql_alias_as_std,
      sql_ident_quotes_std;
};

void set_capabilities(ea_db* db) {
  static const Caps kSql = {1, 255, 255, 0, 1, 0, 2, 2, 1, 0};
  static const Caps kFile = {1, 255, 255, 0, 1, 255, 0, 0, 0, 1};
  static const Caps kSort = {1, 255, 1, 0, 0, 0, 0, 0, 0, 1};
  static const Caps kEnvmap = {1, 255, 1, 0, 1, 0, 0, 0, 0, 1};
  const Caps* c = nullptr;
  switch (db->type) {
    case EA_DB_ORACLE: case EA_DB_ODBC: case EA_DB_MYSQL: case EA_DB_SQL_DEV:
    case EA_DB_SQLSERVER: case EA_DB_POSTGRESQL: c = &kSql; break;
    case EA_DB_FILE: c = &kFile; break;
    case EA_DB_SORT: c = &kSort; break;
    case EA_DB_ENVMAP: c = &kEnvmap; break;
    default: return;  // GRID_CONTROLLER, TBL_DEV and the rest keep 0
  }
  db->max_transactions = c->max_transactions;
  db->max_inst_per_tbl = c->max_inst_per_tbl;
  db->max_csr_per_tbl = c->max_csr_per_tbl;
  if (db->type == EA_DB_FILE && db->num == EA_TEMP_DB_NUM) db->max_csr_per_tbl = 1;
  db->index_counts = c->index_counts;
  db->block_io = c->block_io;
  db->tbl_header_size = c->tbl_header_size;
  db->sql_tbl_qual_lvl = c->sql_tbl_qual_lvl;
  db->sql_col_qual_lvl = c->sql_col_qual_lvl;
  db->sql_alias_as_std = c->sql_alias_as_std;
  db->sql_ident_quotes_std = c->sql_ident_quotes_std;
  db->sql_int_quotes_ok = 1;
  db->sql_ident_quote_char = '"';
  bool odbc_of = db->type == EA_DB_ODBC;
  if (db->type == EA_DB_POSTGRESQL || (odbc_of && db->subtype == 8))
    db->sql_ident_quoted_lowercase = 1;
  if (db->type == EA_DB_MYSQL || (odbc_of && db->subtype == 7)) db->sql_ident_quote_char = '`';
}

// A translated copy of a record's text into a 65-byte field: full expansion
// only for installation-owned environment files.
int translate_into(char* field, const char* text, size_t text_size, bool trusted,
                   const char* what, dl::Status* st) {
  char buf[EA_PATH_SIZE];
  dl_strncpy(buf, text, sizeof buf < text_size + 1 ? sizeof buf : text_size + 1);
  int remote = 1 | (trusted ? 0 : DL_TRANSLATE_RESTRICTED);
  if (dl_translate(buf, sizeof buf, remote, st)) return st->error;
  if (std::strlen(buf) > EA_NAME_SIZE - 1) {
    std::memset(buf, 0, sizeof buf);
    return EA_FAIL_TEXT(st, DL_NAME_TOO_LONG, 0, what);
  }
  std::memset(field, 0, EA_NAME_SIZE);
  std::strcpy(field, buf);
  std::memset(buf, 0, sizeof buf);
  return 0;
}

int driver_version(const char* version) {
  const char* p = version;
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  int v = 0;
  if (!*p || std::sscanf(p, "%d", &v) != 1) return 0;
  return v > 100 ? v / 100 : v;
}

int access_from_environment(ea_db* db, dl::Status* st) {
  const char* v = dl_getenv("KT_DATABASE_ACCESS");
  if (!v || !*v || strcasecmp(v, "READ_WRITE") == 0) {
    db->access_flag = 2;
  } else if (strcasecmp(v, "READ_ONLY") == 0) {
    db->access_flag = 1;
  } else if (strcasecmp(v, "ASSUMED_UPDATE") == 0) {
    db->access_flag = 3;
  } else {
    dl_status_fail(st, EA_DB_ACCESS_BAD, __FILE__, nullptr, __LINE__);
    dl_status_text(st->buffer, v);
    return st->error;
  }
  return 0;
}

int update_dir(char** field, int handle, const char* cwd, char* text, const char* fallback,
               const char* context, dl::Status* st) {
  if (!text[0] && fallback) dl_strncpy(text, fallback, EA_PATH_SIZE);
  if (!text[0]) return 0;
  if (ea_wk_relative_name(cwd, text, st)) return st->error;
  return ea_copy_text(field, handle, text, context, st) ? 0 : st->error;
}

int update_dirs(ea_env* env, ea_db* db, ea_db_wk* w, dl::Status* st) {
  if ((env->updates != 1 && env->updates != 2) || db->system_db) return 0;
  int h = db->mem_handle;
  if (env->node[0] && env->num_nodes && env->nodes[0].type == 1) {
    char def[EA_PATH_SIZE] = "";
    if (db->ia_prefix && db->ia_prefix[0]) {
      dl_filename_t parts;
      dl_disassemble_filename(db->ia_prefix, &parts);
      dl_strncpy(parts.filename, "segments", sizeof parts.filename);
      parts.filename_wo_ext[0] = parts.extension[0] = '\0';
      dl_assemble_filename(&parts, def);
    }
    if (update_dir(&db->updates_segment_dir, h, env->cwd, w->updates_segment_dir, def,
                   "db->updates_segment_dir", st))
      return st->error;
  }
  if (update_dir(&db->updates_index_dir, h, env->cwd, w->updates_index_dir, nullptr,
                 "db->updates_index_dir", st))
    return st->error;
  char def[EA_PATH_SIZE] = "";
  bool batch = env->updates == 2;
  if (db->updates_index_dir)
    dl_snprintf(def, sizeof def, batch ? "%s%csegments" : "%s%cdat", db->updates_index_dir, '/');
  if (batch)
    return update_dir(&db->updates_batch_segment_dir, h, env->cwd, w->updates_batch_segment_dir,
                      def[0] ? def : nullptr, "db->updates_batch_segment_dir", st);
  return update_dir(&db->updates_data_dir, h, env->cwd, w->updates_data_dir,
                    def[0] ? def : nullptr, "db->updates_data_dir", st);
}

int load_accesses(ea_env* env, ea_db* db, const ea_db_wk* w, dl::Status* st) {
  db->num_accesses = static_cast<uint16_t>(w->num_accesses > 0 ? w->num_accesses : 0);
  if (!db->num_accesses || !w->accesses) return 0;
  db->accesses = ea_alloc_array<ea_db_access>(db->mem_handle, db->num_accesses, "db->accesses", st);
  if (!db->accesses) return st->error;
  for (int i = 0; i < db->num_accesses; ++i) {
    ea_db_access& a = db->accesses[i];
    dl_strncpy(a.user, w->accesses[i].user, sizeof a.user);
    std::memcpy(a.password, w->accesses[i].password, sizeof a.password);
    // The class comes from the environment that defines the database.
    const ea_env* owner = env;
    if (ea_find_user_uclass(const_cast<ea_env*>(owner), w->accesses[i].uclass_num, &a.uclass, st))
      return st->error;
  }
  return 0;
}

int load_node(ea_env* env, ea_db* db, ea_db_node& n, ea_db_node_wk& s, bool trusted,
              dl::Status* st) {
  int h = db->mem_handle;
  n.env_node = nullptr;
  for (int i = 0; i < env->num_nodes && env->nodes; ++i)
    if (env->nodes[i].num == s.node_num) n.env_node = &env->nodes[i];
  if (!n.env_node && s.node_name[0])
    return EA_FAIL_TEXT(st, EA_VKB_NODE_NOT_FOUND, s.node_num, s.node_name);
  n.db = db;
  n.indexmaintenance = s.indexmaintenance ? static_cast<uint8_t>(s.indexmaintenance)
                                          : db->indexmaintenance;
  n.implicit = static_cast<uint8_t>(s.implicit);
  if (!ea_copy_nonempty(&n.ia_prefix, h, s.ia_prefix, "node->ia_prefix", st) ||
      !ea_copy_nonempty(&n.index_directory, h, s.index_directory, "node->index_directory", st) ||
      !ea_copy_nonempty(&n.updates_data_dir, h, s.updates_data_dir, "node->updates_data_dir", st) ||
      !ea_copy_nonempty(&n.updates_segment_dir, h, s.updates_segment_dir,
                        "node->updates_segment_dir", st))
    return st->error;
  if (s.physical[0]) {
    if (!ea_copy_text(&n.physical, h, s.physical, "node->physical", st)) return st->error;
  } else if (ea_make_physical(&n.physical, h, db->name, db, st)) {
    return st->error;
  }
  n.type = static_cast<uint8_t>(s.type);
  n.subtype = static_cast<uint8_t>(s.subtype);
  n.dbclass = static_cast<uint8_t>(ea_database_class(s.type));
  if (translate_into(n.version, s.version, sizeof s.version, trusted, "node->version", st) ||
      translate_into(n.user, s.user, sizeof s.user, trusted, "node->user", st) ||
      translate_into(n.password, s.password, sizeof s.password, trusted, "node->password", st))
    return st->error;
  n.drv_stats = s.drv_stats;
  return ea_load_db_node_qvl_data(env, db, &n, &s, st);
}

int load_nodes(ea_env* env, ea_db* db, ea_db_wk* w, bool trusted, dl::Status* st) {
  db->num_nodes = static_cast<uint16_t>(w->num_nodes > 0 ? w->num_nodes : 0);
  if (!db->num_nodes || !w->nodes) return 0;
  db->nodes = ea_alloc_array<ea_db_node>(db->mem_handle, db->num_nodes, "db->nodes", st);
  if (!db->nodes) return st->error;
  for (int i = 0; i < db->num_nodes; ++i)
    if (load_node(env, db, db->nodes[i], w->nodes[i], trusted, st)) return st->error;
  return 0;
}

int load_idxgs(ea_db* db, const ea_db_wk* w, dl::Status* st) {
  db->num_idxgs = static_cast<uint16_t>(w->num_idxgs > 0 ? w->num_idxgs : 0);
  if (!db->num_idxgs || !w->idxgs) return 0;
  int h = db->mem_handle;
  db->idxgs = ea_alloc_array<ea_idxg>(h, db->num_idxgs, "db->idxgs", st);
  if (!db->idxgs) return st->error;
  for (int i = 0; i < db->num_idxgs; ++i) {
    const ea_idxg_wk& s = w->idxgs[i];
    ea_idxg& g = db->idxgs[i];
    g.db = db;
    g.num = s.num;
    g.drv = s.drv;
    dl_strncpy(g.name, s.name, sizeof g.name);
    dl_strncpy(g.owner_tbl_name, s.owner_tbl_name, sizeof g.owner_tbl_name);
    dl_strncpy(g.master_tbl_name, s.master_tbl_name, sizeof g.master_tbl_name);
    dl_strncpy(g.master_idx_name, s.master_idx_name, sizeof g.master_idx_name);
    g.num_idx_list = s.num_idxs > 0 ? s.num_idxs : 0;
    if (!g.num_idx_list || !s.idxs) continue;
    g.idx_list = ea_alloc_array<ea_idx_list>(h, g.num_idx_list, "idxg->idx_list", st);
    if (!g.idx_list) return st->error;
    for (int k = 0; k < g.num_idx_list; ++k) {
      const ea_idx_wk& x = s.idxs[k];
      ea_idx_list& l = g.idx_list[k];
      if (!ea_copy_text(&l.owner_tbl_name, h, x.owner_tbl_name, "idxg->idx_list", st) ||
          !ea_copy_text(&l.primary_tbl_name, h, x.primary_tbl_name, "idxg->idx_list", st) ||
          !ea_copy_text(&l.idx_name, h, x.name, "idxg->idx_list", st))
        return st->error;
      l.idx_method = x.method;
    }
  }
  return 0;
}

bool needs_physical(const ea_db* db, const char* version) {
  switch (db->type) {
    case EA_DB_ODBC: case EA_DB_MYSQL: case EA_DB_SQLSERVER: case EA_DB_POSTGRESQL: return true;
    case EA_DB_ORACLE: return dl_locale_stristr(version, "SQLNET") != nullptr;
    default: return false;
  }
}

// Frees what a failed load made and gives the drivers their data back.
void undo_load(ea_env* asked, ea_env* owner, ea_db* db, ea_db_wk* w, bool filled) {
  if (db) {
    if (!db->drv) db->drv = w->drv;
    if (!db->qvl_drv) db->qvl_drv = w->qvl_drv;
    if (db->type == EA_DB_GRID_CONTROLLER) {
      for (ea_tbl* chain : Ea_tbls)
        for (ea_tbl *t = chain, *next = nullptr; t; t = next) {
          next = t->next;
          if (t->db == db && !t->owners && !t->indirect_owners) ea_free_tbl_cache(t);
        }
    }
    ea_unload_db_cache(owner, db);
    return;
  }
  if (!filled) return;
  ea_db tmp;
  std::memset(&tmp, 0, sizeof tmp);
  tmp.drv = w->drv;
  tmp.qvl_drv = w->qvl_drv;
  tmp.env = owner;
  w->db = &tmp;
  dl::Status st(0);
  if (asked->scope & 1) qvl_db_cache(asked, w, &st, EA_STATE_DISCONNECTED);
  dl::Status st2(0);
  ea_drv_db_cache(owner, w, &st2, EA_STATE_DISCONNECTED);
  w->db = nullptr;
}

// The list entry of a database: 0 with *entry, or the failure.
int find_entry(ea_env* env, const char* env_name, uint32_t env_cksum, const char* db_name,
               uint32_t cksum, ea_db_list** entry, dl::Status* st) {
  *entry = nullptr;
  for (int i = 0; i < env->num_db_list; ++i) {
    ea_db_list* d = &env->db_list[i];
    if (d->db_cksum != cksum || !d->db_name || std::strcmp(d->db_name, db_name) != 0) continue;
    if (!env_name[0]) {
      if (d->qual_level == EA_QUAL_ENV) return EA_FAIL_TEXT(st, EA_DB_QUAL_NEEDED, 0, db_name);
      *entry = d;
      return 0;
    }
    if (d->env && d->env->cksum == env_cksum && std::strcmp(d->env->name, env_name) == 0) {
      *entry = d;
      return 0;
    }
    if (d->qual_level <= EA_QUAL_DB) break;
  }
  char text[2 * EA_NAME_SIZE + 2];
  int info = 0;
  if (env_name[0]) {
    dl_snprintf(text, sizeof text, "%s.%s", env_name, db_name);
    for (int i = 0; i < env->num_db_list && !info; ++i) {
      const ea_db_list* d = &env->db_list[i];
      if (d->db_cksum == cksum && d->db_name && std::strcmp(d->db_name, db_name) == 0 &&
          d->qual_level <= EA_QUAL_DB)
        info = EA_NOT_FOUND;
    }
  } else {
    dl_strncpy(text, db_name, sizeof text);
  }
  return EA_FAIL_TEXT(st, EA_DB_NOT_IN_LIST, info, text);
}

int link_db(ea_env* owner, ea_db* db, dl::Status* st) {
  db->env = owner;
  if (db->num == EA_SORT_DB_NUM && db->type == EA_DB_SORT && db->depth == 2) {
    owner->sort_db = db;
    return 0;
  }
  if (db->num == EA_TEMP_DB_NUM && db->type == EA_DB_FILE && db->depth == 2) {
    owner->temp_db = db;
    return 0;
  }
  for (int i = 0; owner->dbs && i < owner->num_dbs; ++i)
    if (!owner->dbs[i]) {
      owner->dbs[i] = db;
      return 0;
    }
  return EA_FAIL_TEXT(st, EA_BROKEN_LINK, owner->num_dbs, "db->env linkage");
}

int fill_record(ea_env* env, ea_db_list* entry, ea_db_wk* w, uint32_t cksum, bool* filled,
                dl::Status* st) {
  ea_env* owner = entry->env;
  dl_strncpy(w->env_name, owner->original_name, sizeof w->env_name);
  dl_strncpy(w->name, entry->original_db_name, sizeof w->name);
  if (cksum == Ea_sort_db_cksum && std::strcmp(entry->original_db_name, "$SORT_DB") == 0) {
    w->depth = 2;
    return ea_create_sort_db(owner, w, st);
  }
  if (cksum == Ea_temp_db_cksum && std::strcmp(entry->original_db_name, "$TEMPDB") == 0) {
    w->depth = 2;
    return ea_create_temp_db(owner, w, st);
  }
  w->depth = 1;
  if (ea_drv_db_cache(owner, w, st, EA_STATE_CONNECTED)) return st->error;
  *filled = true;
  if (ea_wk_ia_prefix(owner->type, owner->cwd, w, st)) return st->error;
  if ((env->scope & 1) && qvl_db_cache(env, w, st, EA_STATE_CONNECTED)) return st->error;
  return 0;
}

}  // namespace

int ea_load_db_cache(ea_env* env, ea_db** out, const char* env_name, const char* db_name,
                     int ownership, int level, dl::Status* st) {
  st->clear();
  *out = nullptr;
  if (!env_name) env_name = "";
  EaLevel lvl;
  bool parms = ea_trace_parms(EA_DBG_CACHE, lvl.outer);
  if (parms)
    dl_trace_msg("%*.*s> %s: [%s] [] [%s] [%s] [%d] [%d] [%s:%d]", Ea_level, Ea_level, Ea_dashes,
                 __func__, env->name, env_name, db_name, ownership, level,
                 st->file ? st->file : "", st->line);
  uint32_t cksum = db_name[0] ? dl_checksum(db_name) : 0;
  uint32_t env_cksum = env_name[0] ? dl_checksum(env_name) : 0;
  ea_db_list* entry = nullptr;
  ea_db_wk w;
  std::memset(&w, 0, sizeof w);
  ea_db* db = nullptr;
  bool filled = false;
  int rc = find_entry(env, env_name, env_cksum, db_name, cksum, &entry, st);
  if (!rc) {
    w.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
    if (!w.mem_handle) rc = EA_FAIL_TEXT(st, DL_NO_MEMORY, dl_mem_error(), "db w.mem_handle");
  }
  if (!rc) rc = fill_record(env, entry, &w, cksum, &filled, st);
  if (!rc) rc = ea_get_db_cache_slot(&db, db_name, st);
  if (!rc) {
    db->qual_level = entry->qual_level;
    rc = ea_load_db_data(entry->env, db, &w, db_name, cksum, st);
  }
  if (!rc) rc = link_db(entry->env, db, st);
  if (rc) {
    undo_load(env, entry ? entry->env : env, db, &w, filled);
    db = nullptr;
  }
  wipe_wk(&w);
  if (w.mem_handle) dl_mem_idel_handle(w.mem_handle, __FILE__, __LINE__);
  *out = db;
  if (Ea_debug[EA_DBG_CACHE].memory)
    dl_trace_msg("   %s: memory - EA tag: %zd  heap: %zd", __func__, dl_mem_tag_size("EA"),
                 dl_heapsize());
  if (parms || (rc && Ea_debug[EA_DBG_CACHE].exceptions))
    dl_trace_msg("<%*.*s%c%s: [%d %d %d %s]", Ea_level, Ea_level, Ea_dashes, rc ? '*' : ' ',
                 __func__, st->error, st->warn, st->info, st->buffer);
  return st->error;
}

int ea_load_db_data(ea_env* env, ea_db* db, ea_db_wk* w, const char* name, uint32_t cksum,
                    dl::Status* st) {
  st->clear();
  int h = db->mem_handle;
  db->drv = w->drv;
  db->qvl_drv = w->qvl_drv;
  db->depth = static_cast<uint8_t>(w->depth);
  db->ordinal = w->ordinal;
  db->num = w->num;
  db->checksum = w->checksum;
  db->type = static_cast<uint8_t>(w->type);
  db->subtype = static_cast<uint8_t>(w->subtype);
  db->metadata_type = static_cast<uint8_t>(w->metadata_type);
  db->system_db = static_cast<uint8_t>(w->system_db);
  db->env = env;
  dl_strncpy(db->original_name, w->name, sizeof db->original_name);
  dl_strncpy(db->name, name, sizeof db->name);
  db->cksum = cksum;
  db->dbclass = static_cast<uint8_t>(ea_database_class(db->type));
  set_capabilities(db);
  if (w->physical[0]) {
    if (!ea_copy_text(&db->physical, h, w->physical, "db->physical", st)) return st->error;
  } else if (needs_physical(db, w->version)) {
    return EA_FAIL_TEXT(st, EA_DB_NO_PHYSICAL, 0, db->name);
  } else if (ea_make_physical(&db->physical, h, db->name, db, st)) {
    return st->error;
  }
  if (!ea_copy_nonempty(&db->options, h, w->options, "db->options", st) ||
      !ea_copy_text(&db->ia_prefix, h, w->ia_prefix, "db->ia_prefix", st) ||
      !ea_copy_text(&db->original_ia_prefix, h, w->original_ia_prefix, "db->original_ia_prefix",
                    st) ||
      !ea_copy_text(&db->long_ia_prefix, h, w->long_ia_prefix, "db->long_ia_prefix", st) ||
      !ea_copy_text(&db->index_directory, h, w->index_directory, "db->index_directory", st) ||
      !ea_copy_text(&db->original_index_directory, h, w->original_index_directory,
                    "db->original_index_directory", st))
    return st->error;
  if (update_dirs(env, db, w, st)) return st->error;
  bool internal = db->system_db || std::strcmp(db->name, kGlobalConfig) == 0;
  if (!ea_is_valid_name(db->name, internal))
    return EA_FAIL_TEXT(st, DL_NAME_DB_NOT_VALID, 0, db->name);
  bool trusted = ea_env_file_trusted(env);
  if (translate_into(db->version, w->version, sizeof w->version, trusted, "db->version", st))
    return st->error;
  db->drv_version = driver_version(db->version);
  if (!db->version[0] && (db->type == EA_DB_ORACLE || db->type == EA_DB_SQLSERVER))
    return EA_FAIL_TEXT(st, EA_DB_NO_VERSION, 0, db->name);
  if (translate_into(db->user, w->user, sizeof w->user, trusted, "db->user", st) ||
      translate_into(db->password, w->password, sizeof w->password, trusted, "db->password", st))
    return st->error;
  db->access_flag = static_cast<uint8_t>(w->access_flag);
  db->locking_flag = static_cast<uint8_t>(w->locking_flag);
  db->autopseudocolumns = static_cast<uint8_t>(w->autopseudocolumns);
  db->indexmaintenance = w->indexmaintenance ? w->indexmaintenance : 1;
  if (!ea_copy_nonempty(&db->description, h, w->description, "db->description", st) ||
      !ea_copy_nonempty(&db->userdata1, h, w->userdata1, "db->userdata1", st) ||
      !ea_copy_nonempty(&db->userdata2, h, w->userdata2, "db->userdata2", st) ||
      !ea_copy_nonempty(&db->userdata3, h, w->userdata3, "db->userdata3", st))
    return st->error;
  db->extended = ea_alloc_array<ea_extended>(h, 1, "db->extended", st);
  if (!db->extended || ea_load_extended(db->extended, w->extended, db->name, h, st))
    return st->error;
  if (ea_create_lock(&db->lock, db, 2, h, db->name, st)) return st->error;
  if (!db->access_flag && access_from_environment(db, st)) return st->error;
  if (load_accesses(env, db, w, st) || load_nodes(env, db, w, trusted, st) ||
      load_idxgs(db, w, st))
    return st->error;
  db->num_qvl_idxs = static_cast<uint16_t>(w->num_qvl_idxs);
  db->num_tbls = static_cast<uint16_t>(w->num_tbls);
  db->num_partition_tbls = static_cast<uint16_t>(w->num_partition_tbls);
  db->num_view_tbls = static_cast<uint16_t>(w->num_view_tbls);
  db->num_rollup_tbls = static_cast<uint16_t>(w->num_rollup_tbls);
  ea_const_creates_idx_settings(db->type, db->subtype, &db->sql_pk_creates_idx,
                                &db->sql_fk_creates_idx, &db->sql_uk_creates_idx);
  db->parent_rowids = ea_db_parent_rowids(db->type) ? 1 : 0;
  db->drv_stats = w->drv_stats;
  if (ea_load_db_stats(db, st)) return st->error;
  db->owners = db->indirect_owners = 0;
  db->next = nullptr;
  return 0;
}

int ea_wk_ia_prefix(int kind, const char* cwd, ea_db_wk* w, dl::Status* st) {
  st->clear();
  dl_strncpy(w->original_ia_prefix, w->ia_prefix, sizeof w->original_ia_prefix);
  dl_strncpy(w->original_index_directory, w->index_directory, sizeof w->original_index_directory);
  if (w->type == EA_DB_ENVMAP) return 0;
  if (!w->ia_prefix[0])
    dl_strncpy(w->ia_prefix, w->index_directory[0] ? w->index_directory : w->name,
               sizeof w->ia_prefix);
  dl_strncpy(w->long_ia_prefix, w->ia_prefix, sizeof w->long_ia_prefix);
  if (ea_wk_ia_prefix_name(kind, cwd, w->name, w->long_ia_prefix, sizeof w->long_ia_prefix, st))
    return st->error;
  // The short form of a directory names the same folder.
  if (ea_wk_ia_prefix_name(kind, cwd, w->name, w->ia_prefix, sizeof w->ia_prefix, st))
    return st->error;
  if (w->index_directory[0] &&
      ea_wk_ia_prefix_name(kind, cwd, nullptr, w->index_directory, sizeof w->index_directory, st))
    return st->error;
  return 0;
}

int ea_wk_ia_prefix_name(int kind, const char* dir, const char* db_name, char* buffer, int size,
                         dl::Status* st) {
  st->clear();
  if (dl_file_name(buffer, size, "TRANSLATE", 0, st))
    return EA_FAIL_TEXT(st, EA_IA_PREFIX_FAILED, st->error, buffer);
  size_t len = std::strlen(buffer);
  bool slash = len && buffer[len - 1] == '/';
  int rc = dir && dir[0] ? dl_file_name(buffer, size, "REALPATH DEFAULTPATH", 0, st, dir)
                         : dl_file_name(buffer, size, "REALPATH", 0, st);
  if (rc) return EA_FAIL_TEXT(st, EA_IA_PREFIX_FAILED, rc, buffer);
  if (!db_name || !db_name[0]) return 0;
  char stem[EA_NAME_SIZE];
  const char* s = db_name[0] == '$' ? db_name + 1 : db_name;
  dl_strncpy(stem, s, sizeof stem);
  for (char* p = stem; *p; ++p)
    if (!dl_locale_isalnum(static_cast<unsigned char>(*p))) *p = '_';
  dl_finfo_t info;
  bool append = false;
  if (dl_finfo(buffer, &info, 0, st) == 0) {
    append = info.type == DL_FILE_TYPE_DIR;
  } else if (st->error == DL_FILE_NOT_FOUND) {
    st->clear();
    size_t n = std::strlen(buffer), m = std::strlen(stem);
    bool ends_with_stem = n >= m && std::strcmp(buffer + n - m, stem) == 0;
    append = slash || ((kind == EA_ENV_XML || kind == EA_ENV_FFL) && !ends_with_stem);
  } else {
    return st->error;
  }
  if (!append) return 0;
  size_t n = std::strlen(buffer);
  bool sep = n && buffer[n - 1] != '/';
  if (n + (sep ? 1 : 0) + std::strlen(stem) > EA_PATH_SIZE - 1 ||
      n + (sep ? 1 : 0) + std::strlen(stem) + 1 > static_cast<size_t>(size)) {
    return ea_fail_name_too_long(st, buffer, __FILE__, __func__, __LINE__);
  }
  if (sep) std::strcat(buffer, "/");
  std::strcat(buffer, stem);
  return 0;
}

int ea_wk_relative_name(const char* dir, char* buffer, dl::Status* st) {
  st->clear();
  if (dl_file_name(buffer, EA_PATH_SIZE, "TRANSLATE", 0, st)) return st->error;
  if (dir && dir[0]) return dl_file_name(buffer, EA_PATH_SIZE, "REALPATH DEFAULTPATH", 0, st, dir);
  return dl_file_name(buffer, EA_PATH_SIZE, "REALPATH", 0, st);
}

namespace {

int internal_db(ea_db_wk* w, int num, int type, dl::Status* st) {
  st->clear();
  w->num = num;
  w->type = type;
  w->indexmaintenance = 1;
  w->system_db = 1;
  w->metadata_type = 1;
  w->num_tbls = 0;
  w->nodes = ea_alloc_array<ea_db_node_wk>(w->mem_handle, 1, "w->nodes", st);
  if (!w->nodes) return st->error;
  w->num_nodes = 1;
  w->nodes[0].type = type;
  w->nodes[0].indexmaintenance = 1;
  return 0;
}

}  // namespace

int ea_create_sort_db(ea_env*, ea_db_wk* w, dl::Status* st) {
  return internal_db(w, EA_SORT_DB_NUM, EA_DB_SORT, st);
}

int ea_create_temp_db(ea_env*, ea_db_wk* w, dl::Status* st) {
  return internal_db(w, EA_TEMP_DB_NUM, EA_DB_FILE, st);
}

ea_db_node* ea_current_db_node(ea_db* db) {
  if (!db || !db->num_nodes || !db->nodes) return nullptr;
  if (!db->env || !db->env->node[0] || db->system_db) return &db->nodes[0];
  for (int i = 0; i < db->num_nodes; ++i) {
    ea_env_node* n = db->nodes[i].env_node;
    if (n && std::strcmp(n->name, db->env->node) == 0) return &db->nodes[i];
  }
  return nullptr;
}

bool ea_db_parent_rowids(int type) {
  return type == EA_DB_ORACLE || type == EA_DB_FILE || type == EA_DB_SORT ||
         type == EA_DB_SQL_DEV;
}

int ea_make_physical(char** result, int mem_handle, const char* name, const ea_db* db,
                     dl::Status* st) {
  st->clear();
  if (ea_database_class(db->type) != 1 || (!dl_identifier_needs_quotes(name) && name[0] != '$')) {
    *result = const_cast<char*>(name);
    return 0;
  }
  char q = db->sql_ident_quote_char ? db->sql_ident_quote_char : '"';
  size_t n = std::strlen(name), quotes = 0;
  for (size_t i = 0; i < n; ++i)
    if (name[i] == q) ++quotes;
  // An embedded quote character is doubled, so it cannot end the name early.
  size_t size = n + quotes + 3;
  auto* p = static_cast<char*>(dl_mem_icalloc(mem_handle, size, 1, 1, __FILE__, __LINE__));
  if (!p) return EA_NOMEM(st, "*physical", size);
  char* o = p;
  *o++ = q;
  for (size_t i = 0; i < n; ++i) {
    if (name[i] == q) *o++ = q;
    *o++ = name[i];
  }
  *o++ = q;
  *o = '\0';
  if (db->sql_ident_quoted_lowercase) dl_locale_strlwr(p);
  *result = p;
  return 0;
}

int ea_load_db_node_qvl_data(ea_env*, ea_db*, ea_db_node* n, ea_db_node_wk* s,
                             dl::Status* st) {
  st->clear();
  int h = n->db->mem_handle;
  n->qvl_idxs_install_version = s->qvl_idxs_install_version;
  n->qvl_idxs_build_version = s->qvl_idxs_build_version;
  n->qvl_idxs_install_date = s->qvl_idxs_install_date;
  n->translation_table = reinterpret_cast<const unsigned char*>(s->translation_table);
  n->num_qvl_idx_files = s->num_qvl_idx_files > 0 ? s->num_qvl_idx_files : 0;
  n->qvl_idx_files = nullptr;
  n->root_file = nullptr;
  if (!n->num_qvl_idx_files || !s->qvl_idx_files) {
    n->num_qvl_idx_files = 0;
    return 0;
  }
  n->qvl_idx_files =
      ea_alloc_array<ea_idx_file>(h, n->num_qvl_idx_files, "node->qvl_idx_files", st);
  if (!n->qvl_idx_files) return st->error;
  for (int i = 0; i < n->num_qvl_idx_files; ++i) {
    const ea_idx_file_wk& x = s->qvl_idx_files[i];
    ea_idx_file& f = n->qvl_idx_files[i];
    f.num = x.num;
    f.type = x.type;
    if (!ea_copy_text(&f.filename, h, x.filename, "idx_file->filename", st) ||
        !ea_copy_nonempty(&f.tbl_name, h, x.tbl_name, "idx_file->tbl_name", st) ||
        !ea_copy_nonempty(&f.idx_name, h, x.idx_name, "idx_file->idx_name", st))
      return st->error;
  }
  if (n->qvl_idx_files[0].type == 1) n->root_file = &n->qvl_idx_files[0];
  return 0;
}
