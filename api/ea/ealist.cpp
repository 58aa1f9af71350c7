// Database and table lists of environments and their qualification levels.
#include "ealist.h"

#include <cstring>

#include "dlmem.h"
#include "dlutil.h"
#include "eacache.h"

namespace {

bool same_name(uint32_t c1, const char* n1, uint32_t c2, const char* n2) {
  return c1 == c2 && n1 && n2 && std::strcmp(n1, n2) == 0;
}

// The environment itself or one of its child environments.
bool in_env_family(const ea_env* env, const ea_env* e) {
  if (!e) return false;
  if (e == env) return true;
  for (int i = 0; i < env->num_child_envs; ++i)
    if (env->child_envs[i] == e) return true;
  return false;
}

int name_conflict(dl::Status* status, const char* db_name) {
  DL_FAIL(status, EA_DB_NAME_AMBIGUOUS);
  dl_status_text(status->buffer, db_name);
  return status->error;
}

// Calls f on each entry of the table list and the temporary table list.
template <typename F>
void each_tbl_entry(ea_env* env, F f) {
  for (int i = 0; i < env->num_tbl_list; ++i) f(&env->tbl_list[i]);
  for (int i = 0; i < env->num_temp_tbl_list; ++i) f(&env->temp_tbl_list[i]);
}

// Tables named like the entry, cached in the environment's family, outside
// the entry's own database of the entry's own environment.
template <typename F>
void each_cached_tbl(ea_env* env, const ea_tbl_list* entry, F f) {
  unsigned bucket = dl_hash(entry->tbl_name, EA_HASH_SIZE, nullptr);
  for (ea_tbl* t = Ea_tbls[bucket]; t; t = t->next) {
    if (!same_name(t->cksum, t->name, entry->tbl_cksum, entry->tbl_name) || !t->db) continue;
    if (!in_env_family(env, t->db->env)) continue;
    if (t->db->env == entry->env && same_name(t->db->cksum, t->db->name, entry->db_cksum,
                                               entry->db_name))
      continue;
    if (!f(t)) return;
  }
}

char* copy_text(int handle, const char* text, const char* context, bool* failed,
                dl::Status* status) {
  if (!text || *failed) return nullptr;
  char* copy = ea_text_ptr(handle, text);
  if (!copy) {
    *failed = true;
    DL_NOMEM(status, context, std::strlen(text) + 1);
  }
  return copy;
}

ea_col_list* copy_cols(int handle, const ea_col_list* from, int n, bool kernel_names,
                       const char* context, bool* failed, dl::Status* status) {
  if (!from || n == 0 || *failed) return nullptr;
  auto* cols = static_cast<ea_col_list*>(
      dl_mem_icalloc(handle, static_cast<size_t>(n), sizeof(ea_col_list), 8, __FILE__, __LINE__));
  if (!cols) {
    *failed = true;
    DL_NOMEM(status, context, sizeof(ea_col_list) * static_cast<size_t>(n));
    return nullptr;
  }
  for (int i = 0; i < n && !*failed; ++i) {
    cols[i].col_num = from[i].col_num;
    cols[i].qvl_length = from[i].qvl_length;
    cols[i].qvl_datatype = from[i].qvl_datatype;
    cols[i].col_name = copy_text(handle, from[i].col_name, "to->cols->col_name", failed, status);
    if (kernel_names)
      cols[i].col_vk_name =
          copy_text(handle, from[i].col_vk_name, "to->cols->col_vk_name", failed, status);
  }
  return cols;
}

}  // namespace

int ea_copy_db_list(ea_db_list* to, const ea_db_list* from) {
  to->env = from->env;
  to->db_name = from->db_name;
  to->db_cksum = from->db_cksum;
  to->original_db_name = from->original_db_name;
  to->qual_level = from->qual_level;
  return to->qual_level;
}

int ea_copy_tbl_list(ea_tbl_list* to, const ea_tbl_list* from, int mem_handle,
                     dl::Status* status) {
  status->clear();
  to->env = from->env;
  to->tbl_num = from->tbl_num;
  to->tbl_type = from->tbl_type;
  to->tbl_role = from->tbl_role;
  to->tbl_vk_num = from->tbl_vk_num;
  to->col_vk_num = from->col_vk_num;
  to->tbl_cksum = from->tbl_cksum;
  to->db_cksum = from->db_cksum;
  to->qual_level = from->qual_level;
  to->scope = from->scope;
  bool failed = false;
  to->tbl_name = copy_text(mem_handle, from->tbl_name ? from->tbl_name : "", "to->tbl_name",
                           &failed, status);
  to->partitioned_tbl_name = copy_text(mem_handle, from->partitioned_tbl_name,
                                       "to->partitioned_tbl_name", &failed, status);
  to->tbl_vk_name = copy_text(mem_handle, from->tbl_vk_name, "to->tbl_vk_name", &failed, status);
  to->db_name = copy_text(mem_handle, from->db_name, "to->db_name", &failed, status);
  to->original_db_name =
      copy_text(mem_handle, from->original_db_name, "to->original_db_name", &failed, status);
  to->num_cols = from->num_cols;
  to->cols = copy_cols(mem_handle, from->cols, from->num_cols, true, "to->cols", &failed, status);
  // The unique key's kernel names stay behind.
  to->num_uk_cols = from->num_uk_cols;
  to->uk_cols =
      copy_cols(mem_handle, from->uk_cols, from->num_uk_cols, false, "to->uk_cols", &failed,
                status);
  return status->error;
}

int ea_upgrade_db_qual_level(ea_env* env, ea_db_list* entry, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  for (int i = 0; i < env->num_db_list; ++i) {
    ea_db_list* other = &env->db_list[i];
    if (other == entry ||
        !same_name(other->db_cksum, other->db_name, entry->db_cksum, entry->db_name))
      continue;
    other->qual_level = EA_QUAL_ENV;
    entry->qual_level = EA_QUAL_ENV;
  }
  unsigned bucket = dl_hash(entry->db_name, EA_HASH_SIZE, nullptr);
  for (ea_db* db = Ea_dbs[bucket]; db; db = db->next) {
    if (!same_name(db->cksum, db->name, entry->db_cksum, entry->db_name)) continue;
    if (!in_env_family(env, db->env) || db->env == entry->env) continue;
    db->qual_level = EA_QUAL_ENV;
    entry->qual_level = EA_QUAL_ENV;
  }
  if (entry->qual_level != EA_QUAL_ENV) return 0;
  dl::Status st(0);
  ea_downgrade_db_qual_level(env, entry, &st);
  return name_conflict(status, entry->db_name);
}

int ea_downgrade_db_qual_level(ea_env* env, ea_db_list* entry, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (entry->qual_level == EA_QUAL_DB) return 0;
  ea_db_list* only = nullptr;
  int others = 0;
  for (int i = 0; i < env->num_db_list; ++i) {
    ea_db_list* other = &env->db_list[i];
    if (other == entry ||
        !same_name(other->db_cksum, other->db_name, entry->db_cksum, entry->db_name))
      continue;
    ++others;
    only = other;
  }
  if (others != 1) return 0;
  only->qual_level = EA_QUAL_DB;
  unsigned bucket = dl_hash(entry->db_name, EA_HASH_SIZE, nullptr);
  for (ea_db* db = Ea_dbs[bucket]; db; db = db->next) {
    if (!same_name(db->cksum, db->name, entry->db_cksum, entry->db_name)) continue;
    if (!in_env_family(env, db->env) || db->env == entry->env) continue;
    db->qual_level = EA_QUAL_DB;
    break;
  }
  return 0;
}

int ea_upgrade_tbl_qual_level(ea_env* env, ea_tbl_list* entry, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  each_tbl_entry(env, [&](ea_tbl_list* other) {
    if (other == entry ||
        !same_name(other->tbl_cksum, other->tbl_name, entry->tbl_cksum, entry->tbl_name))
      return;
    bool env_needed =
        other->qual_level == EA_QUAL_ENV || entry->qual_level == EA_QUAL_ENV ||
        same_name(other->db_cksum, other->db_name, entry->db_cksum, entry->db_name);
    other->qual_level = entry->qual_level = env_needed ? EA_QUAL_ENV : EA_QUAL_DB;
  });
  each_cached_tbl(env, entry, [&](ea_tbl* t) {
    bool env_needed = t->qual_level == EA_QUAL_ENV || entry->qual_level == EA_QUAL_ENV ||
                      same_name(t->db->cksum, t->db->name, entry->db_cksum, entry->db_name);
    t->qual_level = entry->qual_level = env_needed ? EA_QUAL_ENV : EA_QUAL_DB;
    return true;
  });
  if (entry->qual_level != EA_QUAL_ENV) return 0;
  dl::Status st(0);
  ea_downgrade_tbl_qual_level(env, entry, &st);
  return name_conflict(status, entry->db_name);
}

int ea_downgrade_tbl_qual_level(ea_env* env, ea_tbl_list* entry, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (entry->qual_level == EA_QUAL_TBL) return 0;
  ea_tbl_list* only = nullptr;
  int others = 0;
  each_tbl_entry(env, [&](ea_tbl_list* other) {
    if (other == entry ||
        !same_name(other->tbl_cksum, other->tbl_name, entry->tbl_cksum, entry->tbl_name))
      return;
    ++others;
    only = other;
  });
  if (others != 1) return 0;
  only->qual_level = EA_QUAL_TBL;
  each_cached_tbl(env, entry, [&](ea_tbl* t) {
    t->qual_level = EA_QUAL_TBL;
    return false;
  });
  return 0;
}
