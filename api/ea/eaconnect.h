// Connecting environments and the objects hung below them: the connect with
// its options and reuse of cached environments, building a connected
// environment, database objects, getting/registering/releasing cached
// objects and freeing or unloading them. The exported routines take Ea_mtx;
// the internal ones expect their caller to hold it.
#ifndef VORQUAL_EACONNECT_H
#define VORQUAL_EACONNECT_H

#include <cstdint>

#include "dlutil.h"
#include "eacommon.h"

// ---- connecting (eaconnect.cpp)

// Connect options of one ea_iconnect that the build reads.
struct ea_connect_opts {
  int secondary;          // $SECONDARY given or implied
  int syscat;             // $SYSCAT
  int qvldrv;             // $QVLDRV
  int autopseudocolumns;  // AUTOPSEUDOCOLUMNS
  int statistics;         // 1 OFF, 2 STATIC, 3 DYNAMIC, 4 NO_USAGES
  int instance;           // 0: none
  int maintenance;        // MAINTENANCE
  int change_cwd;         // SETCWD=ON (the default)
  char alias[EA_NAME_SIZE];         // $ALIAS upper-cased; empty: none
  char attach[EA_NAME_SIZE];        // $ATTACH; empty: none
  int database;                     // $DATABASE given
  char database_env[EA_NAME_SIZE];  // its environment part, or empty
  char database_db[EA_NAME_SIZE];   // its database part
  char dbalias[EA_NAME_SIZE];       // $DBALIAS upper-cased; empty: none
};

extern "C" int ea_iconnect(const char* filename, const char* node, const char* options,
                           int ownership, dl::Status* status, const char* user,
                           const char* password, const char* as, ea_env** env);
int ea_check_optimization(const char* words, uint64_t* optimization, dl::Status* status);

// Whether the environment's file is installation-owned: owned by this
// process's user or root and writable by nobody else. References in texts
// of such files expand fully; others only in the restricted mode.
bool ea_env_file_trusted(const ea_env* env);

// ---- building a connected environment (eabuild.cpp)

// Builds the cached environment from a filled working record; *env is set as
// soon as the object exists (the connect unloads it on a later failure).
int ea_build_env(ea_env_wk* wk, const ea_connect_opts* opts, const char* translated,
                 int ownership, ea_env** env, dl::Status* status);

// ---- database objects (eadb.cpp)

int ea_load_db_cache(ea_env* env, ea_db** db, const char* env_name, const char* db_name,
                     int ownership, int level, dl::Status* status);
int ea_load_db_data(ea_env* env, ea_db* db, ea_db_wk* wk, const char* name, uint32_t cksum,
                    dl::Status* status);
int ea_wk_ia_prefix(int kind, const char* cwd, ea_db_wk* wk, dl::Status* status);
int ea_wk_ia_prefix_name(int kind, const char* dir, const char* db_name, char* buffer,
                         int size, dl::Status* status);
// buffer holds EA_PATH_SIZE bytes.
int ea_wk_relative_name(const char* dir, char* buffer, dl::Status* status);
int ea_create_sort_db(ea_env* env, ea_db_wk* wk, dl::Status* status);
int ea_create_temp_db(ea_env* env, ea_db_wk* wk, dl::Status* status);
ea_db_node* ea_current_db_node(ea_db* db);
bool ea_db_parent_rowids(int type);
// *result is name itself when it needs no quoting, else a new text on
// mem_handle with the database's quote character (doubled inside).
int ea_make_physical(char** result, int mem_handle, const char* name, const ea_db* db,
                     dl::Status* status);
int ea_load_db_node_qvl_data(ea_env* env, ea_db* db, ea_db_node* node, ea_db_node_wk* wk,
                             dl::Status* status);

// Database types the capabilities depend on.
enum {
  EA_DB_ORACLE = 1,
  EA_DB_FILE = 14,
  EA_DB_ODBC = 19,
  EA_DB_MYSQL = 20,
  EA_DB_GRID_CONTROLLER = 21,
  EA_DB_SQLSERVER = 23,
  EA_DB_POSTGRESQL = 24,
  EA_DB_SORT = 198,
  EA_DB_SQL_DEV = 219,
  EA_DB_TBL_DEV = 220,
  EA_DB_ENVMAP = 223,
};

// ---- getting, registering and releasing (eaobj.cpp)

// Whether obj is chained in its name's bucket of a cache hash table.
template <typename T>
bool ea_in_bucket(T* const* table, const char* name, const T* obj) {
  unsigned bucket = dl_hash(name, EA_HASH_SIZE, nullptr);
  for (const T* p = table[bucket]; p; p = p->next)
    if (p == obj) return true;
  return false;
}

extern "C" {
int ea_iget_env_cache(ea_env* env, const char* environment, ea_env** out, int ownership,
                      int level, dl::Status* status);
int ea_iget_db_cache(ea_env* env, const char* database, ea_db** out, int ownership, int level,
                     dl::Status* status);
int ea_iget_tbl_cache(ea_env* env, const char* table, ea_tbl** out, int ownership, int level,
                      dl::Status* status);
int ea_iget_col_cache(ea_env* env, int num_tbls, ea_tbl** tbls, const char* column, ea_col** out,
                      int ownership, int level, dl::Status* status);
int ea_iget_idx_cache(ea_env* env, ea_tbl* owner, ea_tbl* tbl, const char* index, int method,
                      ea_idx** out, int ownership, int level, dl::Status* status);
int ea_iregister_env_cache(ea_env* env, int ownership, dl::Status* status);
int ea_iregister_db_cache(ea_db* db, int ownership, dl::Status* status);
int ea_iregister_tbl_cache(ea_tbl* tbl, int ownership, dl::Status* status);
int ea_iregister_col_cache(ea_col* col, int ownership, dl::Status* status);
int ea_iregister_idx_cache(ea_idx* idx, int ownership, dl::Status* status);
int ea_irelease_env_cache(ea_env* env, int ownership, dl::Status* status);
int ea_irelease_db_cache(ea_db* db, int ownership, dl::Status* status);
int ea_irelease_tbl_cache(ea_tbl* tbl, int ownership, dl::Status* status);
int ea_irelease_col_cache(ea_col* col, int ownership, dl::Status* status);
int ea_irelease_idx_cache(ea_idx* idx, int ownership, dl::Status* status);
int ea_idrop_tbl(ea_tbl* tbl, dl::Status* status);
}

// ---- freeing and unloading (eafree.cpp; ea_free_env_cache and
// ea_free_tbl_cache are declared in eacache.h)

int ea_free_db_cache(ea_db* db);
int ea_free_col_cache(ea_col* col);
int ea_free_idx_cache(ea_idx* idx);
int ea_free_uclass_cache(ea_uclass* uclass);
int ea_free_user_cache(ea_user* user);
int ea_free_tbl_list(ea_tbl_list* list, dl::Status* status);
int ea_free_tmp_tbl_list(ea_env* env, ea_tbl* tbl, dl::Status* status);
int ea_contract_tbl_cache(ea_tbl* tbl, ea_tbl* originator);
int ea_check_relative(ea_tbl* relative, ea_tbl* tbl);
int ea_remove_owner_tbl(ea_tbl* t, ea_tbl* tbl);
int ea_remove_myself(ea_tbl* tbl);
void ea_unload_env_cache(ea_env* env);
void ea_unload_db_cache(ea_env* env, ea_db* db);
void ea_unload_col_cache(ea_col* col);
void ea_unload_idx_cache(ea_env* env, ea_idx* idx);
// Best-effort undoing of a partly built table, of its full level, its
// installed-index level and its cross references.
void ea_unload_tbl_cache(ea_env* env, ea_tbl* tbl);
void ea_unload_tbl_full_data(ea_env* env, ea_tbl* tbl);
void ea_unload_tbl_qvl_data(ea_env* env, ea_tbl* tbl);
void ea_uncross_tbl_cache(ea_env* env, ea_tbl* tbl);

// ---- later subsystems (eastandin.cpp until they land)

int ea_load_db_stats(ea_db* db, dl::Status* status);
int ea_unload_db_stats(ea_db* db, dl::Status* status);
int ea_unload_tbl_stats(ea_tbl* tbl, dl::Status* status);
int ea_unload_col_stats(ea_col* col, dl::Status* status);
int ea_unload_idx_stats(ea_idx* idx, dl::Status* status);
int ea_idisconnect(ea_env* env, const char* options, int ownership, dl::Status* status);
int ea_load_tbl_stats(ea_tbl* tbl, ea_tbl_wk* wk, bool rebuild, dl::Status* status);
int ea_qvl_get_mdk_composites(ea_env* env, ea_tbl_wk* wk, dl::Status* status);

// ---- index objects and attached objects (eaidx.cpp, eaattach.cpp; the rest
// of their declarations is in eaidx.h)

// Builds the index named by wk for the primary table tbl (owner: the owning
// table, tbl when null). The new index has no owners; after a failure
// nothing of it stays cached and *out is null. ownership and level are only
// traced.
int ea_load_idx_cache(ea_env* env, ea_tbl* owner, ea_tbl* tbl, ea_idx** out, ea_idx_wk* wk,
                      int ownership, int level, dl::Status* status);
// Hands the table's attached object to its routine with the releasing
// routine's name and clears the pair; nothing when the table has none.
int ea_call_drv_mr_routine(ea_tbl* tbl, const char* routine);

// Tables, columns, constraints, pseudo-columns and locks.
#include "eatbl.h"

#endif
