// Building a connected environment from the working record its driver
// filled: name, settings, nodes, user classes, users, the system-catalogue
// child, the database and table lists and the environment's own databases.
#include <cctype>
#include <cstring>

#include "dlfile.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "ealist.h"
#include "eanames.h"
#include "eautil.h"
#include "vkcommon.h"

namespace {

const char kRoutine[] = "ea_iconnect";
const char kGlobalConfig[] = "$VORQUAL_GLOBAL_CONFIGURATION";

#define FAIL_TEXT(st, err, text) ea_fail_text((st), (err), 0, (text), __FILE__, kRoutine, __LINE__)

#define NOMEM(st, context, bytes) \
  ea_fail_nomem((st), (context), (bytes), __FILE__, kRoutine, __LINE__)

// A text copy on handle; null texts stay null.
bool copy_text(char** field, int handle, const char* text, const char* context,
               dl::Status* st) {
  return !text || ea_copy_text(field, handle, text, context, st);
}

// A grid environment: anything but exactly one unnamed local node 0 of
// type UNPARTITIONED.
bool is_grid(const ea_env_wk* w) {
  if (w->num_nodes != 1 || !w->nodes) return true;
  const ea_env_node_wk& n = w->nodes[0];
  return n.num != 0 || n.name[0] || !n.local || n.type != 2;
}

// Cuts a name so that `digits` characters still fit in 64, then appends n.
void append_number(char* name, int n) {
  char digits[12];
  dl_snprintf(digits, sizeof digits, "%d", n);
  size_t keep = EA_NAME_SIZE - 1 - std::strlen(digits);
  if (std::strlen(name) > keep) name[keep] = '\0';
  std::strcat(name, digits);
}

int attach_settings(ea_env_wk* w, const ea_connect_opts* o, char* name, dl::Status* st) {
  if (!w->node[0] && is_grid(w))
    return FAIL_TEXT(st, EA_GRID_ATTACH,
                     "An Vorqual Grid database cannot be attached to another environment");
  char quoted[EA_NAME_SIZE + 3];
  dl_snprintf(quoted, sizeof quoted, "\"%s\"", o->attach);
  ea_env* parent = nullptr;
  if (ea_iget_env_cache(nullptr, quoted, &parent, 2, 0, st)) return st->error;
  if (!o->alias[0]) {
    if (std::strcmp(name, parent->name) == 0) append_number(name, 0);
    for (int i = 0; i < parent->num_child_envs; ++i)
      if (parent->child_envs[i] && std::strcmp(parent->child_envs[i]->name, name) == 0)
        append_number(name, i + 1);
  }
  w->num = parent->num_child_envs + (parent->syscat_env ? 1 : 2);
  w->scope = parent->scope;
  w->access = parent->access;
  w->sql_syntax = parent->sql_syntax;
  w->hdc_threshold = parent->hdc_threshold;
  w->metadata_cache = parent->metadata_cache;
  w->maxthreads = parent->maxthreads;
  w->updates = parent->updates;
  w->interpretation = parent->interpretation;
  w->qualify_mode = parent->qualify_mode;
  w->optimization[0] = w->required_opt[0] = '\0';
  if (parent->optimization != EA_DEFAULT_OPTIMIZATION &&
      dl_optimization_string(parent->optimization, w->optimization, sizeof w->optimization, st))
    return st->error;
  if (parent->required_opt &&
      dl_required_opt_string(parent->required_opt, w->required_opt, sizeof w->required_opt, st))
    return st->error;
  st->clear();
  if (parent->access_options &&
      !copy_text(&w->access_options, w->mem_handle, parent->access_options, "w.access_options", st))
    return st->error;
  w->any_char = parent->wildcards.any_char;
  w->single_char = parent->wildcards.single_char;
  w->single_digit = parent->wildcards.single_digit;
  w->null_terminator = parent->wildcards.null_terminator;
  w->escape_char = static_cast<char>(parent->escape_char);
  w->qvl_sentinel = static_cast<char>(parent->qvl_sentinel);
  w->century_threshold = parent->century_threshold;
  w->preintersect = parent->preintersect;
  return 0;
}

int resolve_dir(char** original, char** resolved, int handle, const char* text, const char* what,
                dl::Status* st) {
  if (!text[0]) return 0;
  if (!copy_text(original, handle, text, what, st)) return st->error;
  char buf[EA_PATH_SIZE];
  dl_strncpy(buf, text, sizeof buf);
  if (dl_file_name(buf, sizeof buf, "REALPATH TRANSLATE", 0, st)) return st->error;
  return copy_text(resolved, handle, buf, what, st) ? 0 : st->error;
}

int copy_settings(ea_env* e, ea_env_wk* w, const ea_connect_opts* o, const char* name,
                  dl::Status* st) {
  // The driver's data and depth first: a failure below releases them.
  e->drv = w->drv;
  e->depth = static_cast<uint8_t>(w->depth);
  e->num = w->num;
  e->type = static_cast<ea_envtypes_t>(w->type);
  e->qvl_type = static_cast<ea_envtypes_t>(w->qvl_type);
  dl_strncpy(e->original_name, w->name, sizeof e->original_name);
  dl_strncpy(e->name, name, sizeof e->name);
  if (e->name[0] == '$' && e->type != EA_ENV_EAC && std::strcmp(e->name, kGlobalConfig) != 0)
    return FAIL_TEXT(st, DL_NAME_ENV_NOT_VALID, e->name);
  e->cksum = dl_checksum(e->name);
  int h = e->mem_handle;
  if (w->cwd[0] && !copy_text(&e->cwd, h, w->cwd, "env->cwd", st)) return st->error;
  if (resolve_dir(&e->original_tmpdir, &e->tmpdir, h, w->tmpdir, "env->tmpdir", st) ||
      resolve_dir(&e->original_shared_tmpdir, &e->shared_tmpdir, h, w->shared_tmpdir,
                  "env->shared_tmpdir", st))
    return st->error;
  if (!copy_text(&e->physical, h, w->physical, "env->physical", st) ||
      !copy_text(&e->original_physical, h, w->original_physical, "env->original_physical", st))
    return st->error;
  dl_strncpy(e->node, w->node, sizeof e->node);
  e->syscat_type = static_cast<uint8_t>(w->syscat_type);
  std::memcpy(e->user, w->user, sizeof e->user);
  std::memcpy(e->password, w->password, sizeof e->password);
  e->scope = static_cast<uint8_t>(w->scope);
  e->access = static_cast<uint8_t>(w->access);
  e->autopseudocolumns = static_cast<uint8_t>(o->autopseudocolumns);
  e->updates = w->updates;
  e->statistics = static_cast<uint8_t>(o->statistics);
  e->instance = o->instance;
  e->maintenance = static_cast<uint8_t>(o->maintenance);
  e->optimization = EA_DEFAULT_OPTIMIZATION;
  if (w->optimization[0] && ea_check_optimization(w->optimization, &e->optimization, st))
    return st->error;
  if (w->required_opt[0] && dl_required_opt_value(&e->required_opt, w->required_opt, st))
    return st->error;
  st->clear();
  e->qvl_sentinel = static_cast<uint8_t>(w->qvl_sentinel);
  e->interpretation = w->interpretation;
  e->qualify_mode = w->qualify_mode ? w->qualify_mode : 1;
  e->escape_char = static_cast<uint8_t>(w->escape_char);
  e->sql_syntax = static_cast<uint8_t>(w->sql_syntax);
  e->century_threshold = static_cast<uint8_t>(w->century_threshold);
  e->preintersect = static_cast<uint8_t>(w->preintersect);
  e->hdc_threshold = w->hdc_threshold ? w->hdc_threshold : 0x2000000u;
  e->metadata_cache = w->metadata_cache ? w->metadata_cache : 0x200000;
  e->qvl_file = w->qvl_file;
  e->maxthreads = w->maxthreads;
  e->default_port = w->default_port;
  dl_strncpy(e->powersearch, w->powersearch, sizeof e->powersearch);
  if (w->as && !copy_text(&e->as, h, w->as, "env->as", st)) return st->error;
  dl_strncpy(e->as_options, w->as_options, sizeof e->as_options);
  if (w->access_options &&
      !copy_text(&e->access_options, h, w->access_options, "env->access_options", st))
    return st->error;
  dl_strncpy(e->title, w->title, sizeof e->title);
  dl_strncpy(e->version, w->version, sizeof e->version);
  dl_strncpy(e->master_env_host, w->master_env_host, sizeof e->master_env_host);
  dl_strncpy(e->master_env_filename, w->master_env_filename, sizeof e->master_env_filename);
  e->wildcards.any_char = w->any_char;
  e->wildcards.single_char = w->single_char;
  e->wildcards.single_digit = w->single_digit;
  e->wildcards.null_terminator = w->null_terminator;
  if (!copy_text(&e->description, h, w->description, "env->description", st) ||
      !copy_text(&e->userdata1, h, w->userdata1, "env->userdata1", st) ||
      !copy_text(&e->userdata2, h, w->userdata2, "env->userdata2", st) ||
      !copy_text(&e->userdata3, h, w->userdata3, "env->userdata3", st))
    return st->error;
  e->extended = ea_alloc_array<ea_extended>(h, 1, "(*env)->extended", st);
  if (!e->extended) return st->error;
  if (ea_load_extended(e->extended, w->extended, e->name, h, st)) return st->error;
  e->vk_version = vk_version();
  return 0;
}

void count_tables(ea_env* e, const ea_env_wk* w, const ea_connect_opts* o) {
  if (!o->database) {
    e->num_tbls = static_cast<uint16_t>(w->num_tbls);
    e->num_cols = static_cast<uint32_t>(w->num_cols);
    e->num_partition_tbls = static_cast<uint16_t>(w->num_partition_tbls);
    e->num_view_tbls = static_cast<uint16_t>(w->num_view_tbls);
    e->num_rollup_tbls = static_cast<uint16_t>(w->num_rollup_tbls);
  } else {
    for (int i = 0; w->tbl_list && i < w->num_tbl_list; ++i) {
      const ea_tbl_list_wk& t = w->tbl_list[i];
      if (std::strcmp(t.db_name, o->database_db) != 0) continue;
      ++e->num_tbls;
      e->num_cols += static_cast<uint32_t>(t.num_cols > 0 ? t.num_cols : 0);
      if (t.tbl_role == 3) ++e->num_partition_tbls;
      if (t.tbl_type == 222 || t.tbl_type == 223) ++e->num_view_tbls;
      if (t.tbl_role == 4) ++e->num_rollup_tbls;
    }
  }
  e->num_view_tbl_list = e->num_view_tbls;
  e->num_rollup_tbl_list = e->num_rollup_tbls;
}

int build_nodes(ea_env* e, const ea_env_wk* w, dl::Status* st) {
  e->num_nodes = static_cast<uint16_t>(w->num_nodes);
  if (!e->num_nodes) return 0;
  e->nodes = ea_alloc_array<ea_env_node>(e->mem_handle, e->num_nodes, "env->nodes", st);
  if (!e->nodes) return st->error;
  for (int i = 0; i < e->num_nodes; ++i) {
    const ea_env_node_wk& s = w->nodes[i];
    ea_env_node& n = e->nodes[i];
    n.env = e;
    n.num = s.num;
    dl_strncpy(n.name, s.name, sizeof n.name);
    n.type = static_cast<uint8_t>(s.type);
    n.connection = s.connection;
    if (s.original_connection_string[0] &&
        !copy_text(&n.original_connection_string, e->mem_handle, s.original_connection_string,
                   "env_node->original_connection_string", st))
      return st->error;
    n.local = static_cast<uint8_t>(s.local);
    n.implicit = static_cast<uint8_t>(s.implicit);
    if (n.local && n.num && !n.connection.node[0] && n.connection.filename[0] &&
        dl_same_file(n.connection.filename, e->physical) > 0) {
      dl_status_fail(st, EA_NODE_OWN_FILE, __FILE__, kRoutine, __LINE__);
      dl_status_text(st->msgs[0], n.name);
      return st->error;
    }
    if (!n.local && !e->shared_tmpdir) return FAIL_TEXT(st, EA_NO_SHARED_TMPDIR, "");
  }
  return 0;
}

int build_users(ea_env* e, const ea_env_wk* w, dl::Status* st) {
  int h = e->mem_handle;
  e->num_uclasses = static_cast<uint16_t>(w->num_uclasses);
  if (e->num_uclasses) {
    e->uclasses = ea_alloc_array<ea_uclass*>(h, e->num_uclasses, "env->uclasses", st);
    if (!e->uclasses) return st->error;
  }
  for (int i = 0; i < e->num_uclasses; ++i) {
    const ea_uclass_wk& s = w->uclasses[i];
    ea_uclass* u = nullptr;
    if (ea_get_uclass_cache_slot(&u, h, s.name, st)) return st->error;
    e->uclasses[i] = u;
    u->env = e;
    u->num = s.num;
    dl_strncpy(u->name, s.name, sizeof u->name);
    u->cksum = dl_checksum(u->name);
    u->accessrights = s.accessrights;
    u->next = nullptr;
  }
  e->num_users = static_cast<uint16_t>(w->num_users);
  if (e->num_users) {
    e->users = ea_alloc_array<ea_user*>(h, e->num_users, "env->users", st);
    if (!e->users) return st->error;
  }
  for (int i = 0; i < e->num_users; ++i) {
    const ea_user_wk& s = w->users[i];
    ea_user* u = nullptr;
    if (ea_get_user_cache_slot(&u, h, s.name, st)) return st->error;
    e->users[i] = u;
    u->env = e;
    u->num = s.num;
    dl_strncpy(u->name, s.name, sizeof u->name);
    u->cksum = dl_checksum(u->name);
    std::memcpy(u->password, s.password, sizeof u->password);
    if (!copy_text(&u->description, h, s.description, "user->description", st))
      return st->error;
    u->next = nullptr;
    // A user of no class has none rather than the class of a number that
    // was never read.
    u->uclass = nullptr;
    if (s.num_uclasses > 0 && s.uclasses &&
        ea_find_user_uclass(e, s.uclasses[0].uclass_num, &u->uclass, st))
      return st->error;
  }
  return 0;
}

int connect_syscat(ea_env* e, dl::Status* st) {
  char file[EA_PATH_SIZE * 2];
  if (e->type == EA_ENV_ENV)
    dl_strncpy(file, e->physical, sizeof file);
  else
    dl_snprintf(file, sizeof file, "%s/Vorqual.xsd", dl_config_path());
  ea_env* sys = nullptr;
  dl::Status sst(0);
  sst.file = __FILE__;
  sst.line = __LINE__;
  if (ea_iconnect(file, "", "READ EA $SYSCAT $SECONDARY SETCWD=OFF", 1, &sst, "", "", "", &sys)) {
    dl_status_fail(st, EA_SYSCAT_FAILED, __FILE__, kRoutine, __LINE__);
    st->info = sst.error;
    dl_status_text(st->buffer, sst.buffer);
    return st->error;
  }
  e->syscat_env = sys;
  sys->parent_env = e;
  e->child_envs = ea_alloc_array<ea_env*>(e->nonblock_handle, 1, "env->child_envs", st);
  if (!e->child_envs) return st->error;
  e->child_envs[0] = sys;
  e->num_child_envs = e->avail_child_envs = 1;
  return 0;
}

int build_db_list(ea_env* e, const ea_env_wk* w, const ea_connect_opts* o, dl::Status* st) {
  int own = w->num_db_list;
  if (o->database) {
    bool found = false;
    for (int i = 0; w->db_list && i < w->num_db_list && !found; ++i)
      found = std::strcmp(w->db_list[i].db_name, o->database_db) == 0;
    if (!found) return FAIL_TEXT(st, EA_DB_NOT_IN_LIST, o->database_db);
    own = 1;
  }
  e->num_dbs = static_cast<uint16_t>(o->database ? 1 : w->num_dbs);
  const ea_env* sys = e->syscat_env;
  int total = own + (sys ? 2 + sys->num_db_list : 0);
  e->num_db_list = e->avail_db_list = static_cast<uint16_t>(total);
  if (!total) return 0;
  e->db_list = ea_alloc_array<ea_db_list>(e->nonblock_handle, total, "env->db_list", st);
  if (!e->db_list) return st->error;
  int k = 0;
  for (int i = 0; w->db_list && i < w->num_db_list; ++i) {
    const char* src = w->db_list[i].db_name;
    if (o->database && std::strcmp(src, o->database_db) != 0) continue;
    ea_db_list& d = e->db_list[k++];
    d.env = e;
    if (!copy_text(&d.db_name, e->mem_handle, o->dbalias[0] ? o->dbalias : src, "env->db_list",
                   st) ||
        !copy_text(&d.original_db_name, e->mem_handle, src, "env->db_list", st))
      return st->error;
    d.db_cksum = dl_checksum(d.db_name);
    d.qual_level = EA_QUAL_DB;
  }
  if (sys) {
    static const char* const kInternal[] = {"$SORT_DB", "$TEMPDB"};
    for (const char* name : kInternal) {
      ea_db_list& d = e->db_list[k++];
      d.env = e;
      if (!copy_text(&d.db_name, e->mem_handle, name, "env->db_list", st)) return st->error;
      d.original_db_name = d.db_name;
      d.db_cksum = name[2] == 'O' ? Ea_sort_db_cksum : Ea_temp_db_cksum;
      d.qual_level = EA_QUAL_DB;
    }
  }
  for (int i = 0; i < k; ++i)
    if (ea_upgrade_db_qual_level(e, &e->db_list[i], st)) return st->error;
  for (int i = 0; sys && i < sys->num_db_list; ++i) {
    if (ea_upgrade_db_qual_level(e, &sys->db_list[i], st)) return st->error;
    ea_copy_db_list(&e->db_list[k++], &sys->db_list[i]);
  }
  return 0;
}

int copy_cols(ea_col_list** out, int handle, const ea_col_list_wk* src, int n,
              const char* array_context, const char* name_context, dl::Status* st) {
  if (n <= 0 || !src) return 0;
  ea_col_list* cols = ea_alloc_array<ea_col_list>(handle, n, array_context, st);
  if (!cols) return st->error;
  for (int i = 0; i < n; ++i) {
    cols[i].col_num = src[i].col_num;
    cols[i].qvl_length = src[i].qvl_length;
    cols[i].qvl_datatype = static_cast<uint16_t>(src[i].qvl_datatype);
    if (!copy_text(&cols[i].col_name, handle, src[i].col_name, name_context, st)) return st->error;
    if (src[i].col_vk_name[0] &&
        !copy_text(&cols[i].col_vk_name, handle, src[i].col_vk_name, "cols->col_vk_name", st))
      return st->error;
  }
  *out = cols;
  return 0;
}

int view_count_failed(dl::Status* st, int info, const char* which, int expected, int line) {
  dl_status_fail(st, DL_EXCEPTION, __FILE__, kRoutine, line);
  st->info = info;
  dl_status_text(st->buffer, which);
  st->data[0] = expected;
  return st->error;
}

int own_tbl_entry(ea_env* e, const ea_tbl_list_wk& s, const ea_connect_opts* o, ea_tbl_list& t,
                  dl::Status* st) {
  int h = e->mem_handle;
  t.env = e;
  t.tbl_num = s.tbl_num;
  t.tbl_type = static_cast<uint8_t>(s.tbl_type);
  t.tbl_role = static_cast<uint8_t>(s.tbl_role);
  if (s.partitioned_tbl_name[0] &&
      !copy_text(&t.partitioned_tbl_name, h, s.partitioned_tbl_name, "tbl_list", st))
    return st->error;
  if (!copy_text(&t.tbl_name, h, s.tbl_name, "tbl_list", st)) return st->error;
  if (s.tbl_vk_name[0] && !copy_text(&t.tbl_vk_name, h, s.tbl_vk_name, "tbl_list", st))
    return st->error;
  t.tbl_cksum = dl_checksum(t.tbl_name);
  if (!copy_text(&t.db_name, h, o->dbalias[0] ? o->dbalias : s.db_name, "tbl_list", st) ||
      !copy_text(&t.original_db_name, h, s.db_name, "tbl_list", st))
    return st->error;
  t.db_cksum = dl_checksum(t.db_name);
  t.qual_level = EA_QUAL_TBL;
  t.scope = s.tbl_role == 3 ? 2 : 1;
  t.num_cols = static_cast<uint16_t>(s.num_cols > 0 ? s.num_cols : 0);
  t.num_uk_cols = static_cast<uint16_t>(s.num_uk_cols > 0 ? s.num_uk_cols : 0);
  if (copy_cols(&t.cols, h, s.cols, t.num_cols, "(*env)->tbl_list[k].cols", "cols->col_name",
                st) ||
      copy_cols(&t.uk_cols, h, s.uk_cols, t.num_uk_cols, "(*env)->tbl_list[k].uk_cols",
                "uk_cols->col_name", st))
    return st->error;
  return 0;
}

int build_tbl_list(ea_env* e, const ea_env_wk* w, const ea_connect_opts* o, dl::Status* st) {
  int own = 0;
  for (int i = 0; w->tbl_list && i < w->num_tbl_list; ++i)
    if (!o->database || std::strcmp(w->tbl_list[i].db_name, o->database_db) == 0) ++own;
  const ea_env* sys = e->syscat_env;
  int total = own + (sys ? sys->num_tbl_list : 0);
  e->num_tbl_list = static_cast<uint16_t>(total);
  if (!total) return 0;
  e->avail_tbl_list = e->num_tbl_list;
  e->tbl_list = ea_alloc_array<ea_tbl_list>(e->nonblock_handle, total, "env->tbl_list", st);
  if (!e->tbl_list) return st->error;
  if (e->num_view_tbl_list) {
    e->view_tbl_list = ea_alloc_array<ea_tbl_list*>(e->nonblock_handle, e->num_view_tbl_list,
                                                    "env->view_tbl_list", st);
    if (!e->view_tbl_list) return st->error;
  }
  if (e->num_rollup_tbl_list) {
    e->rollup_tbl_list = ea_alloc_array<ea_tbl_list*>(e->nonblock_handle, e->num_rollup_tbl_list,
                                                      "env->rollup_tbl_list", st);
    if (!e->rollup_tbl_list) return st->error;
  }
  int k = 0, views = 0, rollups = 0, tn = 1, cn = 1;
  for (int i = 0; w->tbl_list && i < w->num_tbl_list; ++i) {
    const ea_tbl_list_wk& s = w->tbl_list[i];
    if (o->database && std::strcmp(s.db_name, o->database_db) != 0) continue;
    ea_tbl_list& t = e->tbl_list[k];
    if (own_tbl_entry(e, s, o, t, st)) return st->error;
    if (k > 0) {
      const ea_tbl_list& prev = e->tbl_list[k - 1];
      if (prev.db_cksum != t.db_cksum || std::strcmp(prev.db_name, t.db_name) != 0) tn = cn = 1;
    }
    t.tbl_vk_num = tn++;
    t.col_vk_num = cn;
    cn += t.num_cols;
    if (t.tbl_type == 222 || t.tbl_type == 223) {
      if (views >= e->num_view_tbl_list)
        return view_count_failed(st, views, "num_view_tbl_list", e->num_view_tbl_list, __LINE__);
      e->view_tbl_list[views++] = &t;
    }
    if (t.tbl_role == 4) {
      if (rollups >= e->num_rollup_tbl_list)
        return view_count_failed(st, rollups, "num_rollup_tbl_list", e->num_rollup_tbl_list,
                                 __LINE__);
      e->rollup_tbl_list[rollups++] = &t;
    }
    ++k;
  }
  if (views != e->num_view_tbl_list)
    return view_count_failed(st, views, "num_view_tbl_list", e->num_view_tbl_list, __LINE__);
  if (rollups != e->num_rollup_tbl_list)
    return view_count_failed(st, rollups, "num_rollup_tbl_list", e->num_rollup_tbl_list,
                             __LINE__);
  e->avail_view_tbl_list = e->num_view_tbl_list;
  e->avail_rollup_tbl_list = e->num_rollup_tbl_list;
  for (int i = 0; i < k; ++i)
    if (ea_upgrade_tbl_qual_level(e, &e->tbl_list[i], st)) return st->error;
  for (int i = 0; sys && i < sys->num_tbl_list; ++i) {
    if (ea_upgrade_tbl_qual_level(e, &sys->tbl_list[i], st) ||
        ea_copy_tbl_list(&e->tbl_list[k++], &sys->tbl_list[i], e->mem_handle, st))
      return st->error;
  }
  return 0;
}

int load_dbs(ea_env* e, const ea_connect_opts* o, dl::Status* st) {
  if (!e->num_dbs) return 0;
  e->dbs = ea_alloc_array<ea_db*>(e->nonblock_handle, e->num_dbs, "env->dbs", st);
  if (!e->dbs) return st->error;
  int n = e->num_dbs < e->num_db_list ? e->num_dbs : e->num_db_list;
  for (int i = 0; i < n; ++i) {
    char name[EA_FULL_NAME_SIZE];
    ea_full_db_list_name(&e->db_list[i], name);
    ea_db* db = nullptr;
    if (ea_iget_db_cache(e, name, &db, 2, 8, st)) return st->error;
    if (o->attach[0]) db->metadata_type = 3;
    if (!e->dbs[i]) e->dbs[i] = db;
  }
  return 0;
}

}  // namespace

int ea_build_env(ea_env_wk* w, const ea_connect_opts* o, const char* translated, int ownership,
                 ea_env** env, dl::Status* st) {
  *env = nullptr;
  char name[EA_NAME_SIZE];
  dl_strncpy(name, w->name, sizeof name);
  if (o->attach[0] && attach_settings(w, o, name, st)) return st->error;
  const char* final_name = o->alias[0] ? o->alias : name;
  ea_env* e = nullptr;
  if (ea_get_env_cache_slot(&e, final_name, w->node, translated, st)) {
    // A slot made before its failure is unlinked again.
    if (e) *env = e;
    return st->error;
  }
  if (o->secondary) e->aging.temporary = 1;
  *env = e;
  if (ea_iregister_env_cache(e, ownership, st)) return st->error;
  if (copy_settings(e, w, o, final_name, st)) return st->error;
  count_tables(e, w, o);
  if (build_nodes(e, w, st) || build_users(e, w, st)) return st->error;
  if (!o->secondary && connect_syscat(e, st)) return st->error;
  if (build_db_list(e, w, o, st) || build_tbl_list(e, w, o, st)) return st->error;
  return load_dbs(e, o, st);
}
