// The catalogue library's start and clean-up and its seven object caches:
// slots in the hash tables, the aging list, the memory threshold and maximum.
// Any thread may call the exported routines: each takes the recursive
// catalogue lock Ea_mtx, which serialises all use of the process-wide state.
#ifndef VORQUAL_EACACHE_H
#define VORQUAL_EACACHE_H

#include "dlthread.h"
#include "eacommon.h"

// ---- process-wide state ----

extern dl::GlobalObject<dl::Mtx> Ea_mtx_obj;
#define Ea_mtx (Ea_mtx_obj.obj)

extern int Ea_initialized;  // 0 not yet, 1 started, -1 start failed
extern ea_env* Ea_envs[EA_HASH_SIZE];
extern ea_uclass* Ea_uclasses[EA_HASH_SIZE];
extern ea_user* Ea_users[EA_HASH_SIZE];
extern ea_db* Ea_dbs[EA_HASH_SIZE];
extern ea_tbl* Ea_tbls[EA_HASH_SIZE];
extern ea_col* Ea_cols[EA_HASH_SIZE];
extern ea_idx* Ea_idxs[EA_HASH_SIZE];
extern ea_aging Ea_aging;
extern int32_t Ea_memory_threshold;  // bytes under tag "EA" above which aged objects go
extern int32_t Ea_memory_max;
extern int32_t Ea_level;             // nesting depth of catalogue routines
extern uint32_t Ea_sort_db_cksum;
extern uint32_t Ea_temp_db_cksum;
extern int Ea_tbl_locking;           // 1 on, 0 off (EA_TABLE_LOCKING=OFF)
extern bool Ea_global_xml_exists();

#define EA_MEMORY_THRESHOLD_INITIAL 2097152
#define EA_MEMORY_MAX_INITIAL 2147483647

// Counts a catalogue routine's nesting for as long as it runs.
class EaLevel {
 public:
  EaLevel() : outer(Ea_level++) {}
  ~EaLevel() { --Ea_level; }
  EaLevel(const EaLevel&) = delete;
  EaLevel& operator=(const EaLevel&) = delete;
  const int outer;  // the level on entry; 0 for an outermost call
};

// ---- start and clean-up ----

int ea_initialize(dl::Status* status);
void ea_cleanup(int signal);
extern "C" void ea_memory(int* data, int* overhead, int* threshold, int* maximum);

// ---- slots ----

int ea_get_env_cache_slot(ea_env** env, const char* name, const char* node,
                          const char* physical, dl::Status* status);
int ea_get_uclass_cache_slot(ea_uclass** uclass, int mem_handle, const char* name,
                             dl::Status* status);
int ea_get_user_cache_slot(ea_user** user, int mem_handle, const char* name,
                           dl::Status* status);
int ea_get_db_cache_slot(ea_db** db, const char* name, dl::Status* status);
int ea_get_tbl_cache_slot(ea_tbl** tbl, const char* name, dl::Status* status);
int ea_get_col_cache_slot(ea_col** col, int mem_handle, const char* name, dl::Status* status);
int ea_get_idx_cache_slot(ea_idx** idx, const char* name, dl::Status* status);

// ---- aging and memory limits ----

void ea_add_aging_entry(ea_aging* aging);
void ea_remove_aging_entry(ea_aging* aging);
int ea_adjust_cache_size(int increase);
extern "C" int ea_cache_set_maximum(int size);
int ea_cache_set_threshold(int size, dl::Status* status);

// A zero-filled copy of text on mem_handle, or null.
char* ea_itext_ptr(int mem_handle, const char* text, const char* file, int line);
#define ea_text_ptr(h, text) ea_itext_ptr((h), (text), __FILE__, __LINE__)

// Freeing of environments and tables (eafree.cpp; eaconnect.h has the rest).
int ea_free_env_cache(ea_env* env);
int ea_free_tbl_cache(ea_tbl* tbl);

#endif
