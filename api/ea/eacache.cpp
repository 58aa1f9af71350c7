// The seven object caches: slots in the hash tables, the aging list, the
// memory threshold and maximum, and text copies on an object's handle.
#include "eacache.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "dlfile.h"
#include "dlmem.h"
#include "dltrace.h"
#include "dlutil.h"
#include "eadebug.h"

ea_env* Ea_envs[EA_HASH_SIZE];
ea_uclass* Ea_uclasses[EA_HASH_SIZE];
ea_user* Ea_users[EA_HASH_SIZE];
ea_db* Ea_dbs[EA_HASH_SIZE];
ea_tbl* Ea_tbls[EA_HASH_SIZE];
ea_col* Ea_cols[EA_HASH_SIZE];
ea_idx* Ea_idxs[EA_HASH_SIZE];
ea_aging Ea_aging = {0, &Ea_aging, nullptr, nullptr, 0, 0};
int32_t Ea_memory_threshold = EA_MEMORY_THRESHOLD_INITIAL;
int32_t Ea_memory_max = EA_MEMORY_MAX_INITIAL;
int32_t Ea_level = 0;

namespace {

// What differs between the seven slot routines.
struct SlotKind {
  const char* routine;
  const char* handle_options;  // null: the caller's handle is used
  const char* handle_name;     // buffer of a failed handle creation
  const char* head_context;    // context of a failed bucket-head allocation
  const char* next_context;    // context of a failed chain allocation
  int trace_kind;
};

const SlotKind kEnvSlot = {"ea_get_env_cache_slot", "BLOCKMGMT", "env mem_handle",
                           "Ea_envs[i]", "(*env)->next", EA_TRC_ENV};
const SlotKind kUclassSlot = {"ea_get_uclass_cache_slot", nullptr, nullptr,
                              "Ea_uclasses[i]", "(*uclass)->next", EA_TRC_UCL};
const SlotKind kUserSlot = {"ea_get_user_cache_slot", nullptr, nullptr,
                            "Ea_users[i]", "(*user)->next", EA_TRC_USR};
const SlotKind kDbSlot = {"ea_get_db_cache_slot", "BLOCKMGMT BLOCKSIZE=400", "db mem_handle",
                          "Ea_dbs[i]", "(*db)->next", EA_TRC_DB};
const SlotKind kTblSlot = {"ea_get_tbl_cache_slot", "BLOCKMGMT", "tbl mem_handle",
                           "Ea_tbls[i]", "(*tbl)->next", EA_TRC_TBL};
const SlotKind kColSlot = {"ea_get_col_cache_slot", nullptr, nullptr,
                           "Ea_cols[i]", "(*col)->next", EA_TRC_COL};
const SlotKind kIdxSlot = {"ea_get_idx_cache_slot", "BLOCKMGMT BLOCKSIZE=400", "idx mem_handle",
                           "Ea_idxs[i]", "(*idx)->next", EA_TRC_IDX};

// 10021 for a memory handle that could not be made; location "file:line".
int handle_failed(dl::Status* status, const char* what, int line) {
  dl_status_fail(status, DL_NO_MEMORY, __FILE__, nullptr, line);
  status->info = dl_mem_error();
  dl_status_text(status->buffer, what);
  return status->error;
}

// Creates the object's own handle when its kind has one.
int slot_handle(const SlotKind& k, int* handle, dl::Status* status) {
  if (!k.handle_options) return 0;
  *handle = dl_mem_inew_handle(k.handle_options, "EA", __FILE__, __LINE__);
  return *handle ? 0 : handle_failed(status, k.handle_name, __LINE__);
}

// Allocates a zeroed object on handle and appends it to the chain of
// bucket; on failure the chain is as it was and a new handle is deleted.
template <typename T>
T* slot_alloc(const SlotKind& k, T** table, unsigned bucket, int handle, bool own_handle,
              dl::Status* status) {
  auto* obj = static_cast<T*>(dl_mem_icalloc(handle, 1, sizeof(T), 8, __FILE__, __LINE__));
  if (!obj) {
    int err = errno ? errno : ENOMEM;
    if (own_handle) dl_mem_idel_handle(handle, __FILE__, __LINE__);
    errno = err;
    dl_status_nomem(status, table[bucket] ? k.next_context : k.head_context, sizeof(T),
                    __FILE__, k.routine, __LINE__);
    return nullptr;
  }
  if (!table[bucket]) {
    table[bucket] = obj;
  } else {
    T* last = table[bucket];
    while (last->next) last = last->next;
    last->next = obj;
  }
  return obj;
}

int slot_trace(const SlotKind& k, void* obj, dl::Status* status) {
  if (!Ea_debug[EA_DBG_CACHE].trace) return 0;
  return ea_trace_init(k.trace_kind, obj, status);
}

// The object kinds without a handle of their own share these steps.
template <typename T>
int shared_handle_slot(const SlotKind& k, T** out, T** table, int mem_handle, const char* name,
                       dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  *out = nullptr;
  if (ea_initialize(status)) return status->error;
  unsigned bucket = dl_hash(name, EA_HASH_SIZE, nullptr);
  T* obj = slot_alloc(k, table, bucket, mem_handle, false, status);
  if (!obj) return status->error;
  *out = obj;
  if (slot_trace(k, obj, status)) return status->error;
  status->clear();
  return 0;
}

// Databases and indexes: a handle of their own, no aging entry.
template <typename T>
int own_handle_slot(const SlotKind& k, T** out, T** table, const char* name,
                    dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  *out = nullptr;
  if (ea_initialize(status)) return status->error;
  int handle = 0;
  if (slot_handle(k, &handle, status)) return status->error;
  unsigned bucket = dl_hash(name, EA_HASH_SIZE, nullptr);
  T* obj = slot_alloc(k, table, bucket, handle, true, status);
  if (!obj) return status->error;
  obj->mem_handle = handle;
  *out = obj;
  if (slot_trace(k, obj, status)) return status->error;
  status->clear();
  return 0;
}

// Two physical names denote the same source.
bool same_physical(const char* a, const char* b) {
  if (!a || !b) return !a && !b;
  return std::strcmp(a, b) == 0 || dl_same_file(a, b) > 0;
}

// An environment of the same name cached from another node or file.
bool env_cached_elsewhere(unsigned bucket, uint32_t cksum, const char* name, const char* node,
                          const char* physical) {
  for (ea_env* e = Ea_envs[bucket]; e; e = e->next) {
    if (e->cksum != cksum || std::strcmp(e->name, name) != 0) continue;
    if (std::strcmp(e->node, node ? node : "") != 0) return true;
    if (!same_physical(e->physical, physical)) return true;
  }
  return false;
}

const char* env_name_of(const ea_aging* a) {
  return static_cast<const ea_env*>(a->ptr)->name;
}

// "env.db.tbl" names of an aged table; parts not yet linked print empty.
void tbl_names_of(const ea_aging* a, const char** env, const char** db, const char** tbl) {
  const auto* t = static_cast<const ea_tbl*>(a->ptr);
  *tbl = t->name ? t->name : "";
  *db = t->db ? t->db->name : "";
  *env = t->db && t->db->env ? t->db->env->name : "";
}

void trace_aging(const char* routine, const char* what, const ea_aging* a) {
  if (!Ea_debug[EA_DBG_CACHE].debug) return;
  if (a->type == EA_AGING_ENV) {
    dl_trace_msg("   %s: %s env %s", routine, what, env_name_of(a));
  } else {
    const char *env, *db, *tbl;
    tbl_names_of(a, &env, &db, &tbl);
    dl_trace_msg("   %s: %s tbl %s.%s.%s", routine, what, env, db, tbl);
  }
}

// Frees an aged object through its kind's free routine: 0 or 12032.
int free_aged(ea_aging* a) {
  if (a->type == EA_AGING_ENV) return ea_free_env_cache(static_cast<ea_env*>(a->ptr));
  if (a->type == EA_AGING_TBL) return ea_free_tbl_cache(static_cast<ea_tbl*>(a->ptr));
  return EA_BROKEN_LINK;
}

}  // namespace

int ea_get_env_cache_slot(ea_env** env, const char* name, const char* node,
                          const char* physical, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  *env = nullptr;
  if (ea_initialize(status)) return status->error;
  int handle = 0;
  if (slot_handle(kEnvSlot, &handle, status)) return status->error;
  uint32_t cksum = 0;
  unsigned bucket = dl_hash(name, EA_HASH_SIZE, &cksum);
  if (env_cached_elsewhere(bucket, cksum, name, node, physical)) {
    dl_mem_idel_handle(handle, __FILE__, __LINE__);
    DL_FAIL(status, EA_ENV_CACHED_ELSEWHERE);
    dl_status_text(status->buffer, name);
    return status->error;
  }
  ea_env* e = slot_alloc(kEnvSlot, Ea_envs, bucket, handle, true, status);
  if (!e) return status->error;
  e->mem_handle = handle;
  e->aging.type = EA_AGING_ENV;
  e->aging.ptr = e;
  *env = e;
  e->nonblock_handle = dl_mem_inew_handle("", "EA", __FILE__, __LINE__);
  if (!e->nonblock_handle) return handle_failed(status, "env nonblock_handle", __LINE__);
  if (slot_trace(kEnvSlot, e, status)) return status->error;
  status->clear();
  return 0;
}

int ea_get_uclass_cache_slot(ea_uclass** uclass, int mem_handle, const char* name,
                             dl::Status* status) {
  return shared_handle_slot(kUclassSlot, uclass, Ea_uclasses, mem_handle, name, status);
}

int ea_get_user_cache_slot(ea_user** user, int mem_handle, const char* name,
                           dl::Status* status) {
  return shared_handle_slot(kUserSlot, user, Ea_users, mem_handle, name, status);
}

int ea_get_db_cache_slot(ea_db** db, const char* name, dl::Status* status) {
  return own_handle_slot(kDbSlot, db, Ea_dbs, name, status);
}

int ea_get_tbl_cache_slot(ea_tbl** tbl, const char* name, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  *tbl = nullptr;
  if (ea_initialize(status)) return status->error;
  int handle = 0;
  if (slot_handle(kTblSlot, &handle, status)) return status->error;
  unsigned bucket = dl_hash(name, EA_HASH_SIZE, nullptr);
  ea_tbl* t = slot_alloc(kTblSlot, Ea_tbls, bucket, handle, true, status);
  if (!t) return status->error;
  t->mem_handle = handle;
  t->aging.type = EA_AGING_TBL;
  t->aging.ptr = t;
  *tbl = t;
  t->nonblock_handle = dl_mem_inew_handle("", "EA", __FILE__, __LINE__);
  if (!t->nonblock_handle) return handle_failed(status, "tbl nonblock_handle", __LINE__);
  if (slot_trace(kTblSlot, t, status)) return status->error;
  status->clear();
  return 0;
}

int ea_get_col_cache_slot(ea_col** col, int mem_handle, const char* name, dl::Status* status) {
  return shared_handle_slot(kColSlot, col, Ea_cols, mem_handle, name, status);
}

int ea_get_idx_cache_slot(ea_idx** idx, const char* name, dl::Status* status) {
  return own_handle_slot(kIdxSlot, idx, Ea_idxs, name, status);
}

// ---- aging

void ea_add_aging_entry(ea_aging* aging) {
  dl::MtxGuard guard(Ea_mtx);
  if (aging->timestamp) ea_remove_aging_entry(aging);
  aging->timestamp = time(nullptr);
  if (!aging->timestamp) aging->timestamp = 1;  // 0 means "off the list"
  aging->next = nullptr;
  aging->prev = Ea_aging.prev;
  Ea_aging.prev->next = aging;
  Ea_aging.prev = aging;
  trace_aging("ea_add_aging_entry", "adding aging for", aging);
  if (!aging->temporary) return;
  trace_aging("ea_add_aging_entry", "freeing temporary", aging);
  free_aged(aging);
}

void ea_remove_aging_entry(ea_aging* aging) {
  dl::MtxGuard guard(Ea_mtx);
  if (!aging->timestamp) return;
  aging->prev->next = aging->next;
  if (aging->next)
    aging->next->prev = aging->prev;
  else
    Ea_aging.prev = aging->prev;
  aging->timestamp = 0;
  aging->prev = nullptr;
  aging->next = nullptr;
  trace_aging("ea_remove_aging_entry", "removing aging for", aging);
}

int ea_adjust_cache_size(int increase) {
  dl::MtxGuard guard(Ea_mtx);
  static const char* const kRoutine = "ea_adjust_cache_size";
  bool memory = Ea_debug[EA_DBG_CACHE].memory;
  for (;;) {
    int64_t size = static_cast<int64_t>(dl_mem_tag_size("EA")) + increase;
    if (Ea_memory_threshold >= size) return 0;
    if (memory)
      dl_trace_msg("   %s:  tag size %zd > threshold %d", kRoutine, static_cast<ssize_t>(size),
                   Ea_memory_threshold);
    ea_aging* oldest = Ea_aging.next;
    if (!oldest) {
      if (memory)
        dl_trace_msg("   %s: size: %zd, max: %d, threshold: %d", kRoutine,
                     static_cast<ssize_t>(size), Ea_memory_max, Ea_memory_threshold);
      return Ea_memory_max >= size ? EA_CACHE_NOTHING_TO_FREE : EA_CACHE_OVER_MAX;
    }
    if (free_aged(oldest)) return EA_BROKEN_LINK;
    // A free that succeeded but left the entry in place would loop for ever.
    if (Ea_aging.next == oldest) return EA_BROKEN_LINK;
  }
}

extern "C" int ea_cache_set_maximum(int size) {
  dl::MtxGuard guard(Ea_mtx);
  static const char* const kRoutine = "ea_cache_set_maximum";
  dl::Status st(0);
  if (ea_initialize(&st)) return st.error;
  EaLevel level;
  bool parms = ea_trace_parms(EA_DBG_CACHE, level.outer);
  if (parms) dl_trace_msg("%*.*s> %s: [%d]", Ea_level, Ea_level, Ea_dashes, kRoutine, size);
  int err = EA_CACHE_BAD_SIZE;
  if (size > 0) {
    Ea_memory_max = size;
    err = ea_adjust_cache_size(0);
    if (Ea_debug[EA_DBG_CACHE].ctrlblks) ea_cache_dump("", "DLTRACE");
  }
  if (parms) dl_trace_msg("<%*.*s %s: [%d]", Ea_level, Ea_level, Ea_dashes, kRoutine, err);
  return err;
}

int ea_cache_set_threshold(int size, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  static const char* const kRoutine = "ea_cache_set_threshold";
  if (ea_initialize(status)) return status->error;
  EaLevel level;
  bool parms = ea_trace_parms(EA_DBG_CACHE, level.outer);
  if (parms) dl_trace_msg("%*.*s> %s: [%d] []", Ea_level, Ea_level, Ea_dashes, kRoutine, size);
  if (size < 0 || size > Ea_memory_max) {
    dl_status_fail(status, EA_CACHE_BAD_SIZE, __FILE__, nullptr, __LINE__);
    status->info = size;
    status->buffer[0] = '\0';
  } else {
    Ea_memory_threshold = size;
    int err = ea_adjust_cache_size(0);
    if (err == EA_CACHE_NOTHING_TO_FREE) {
      status->warn = err;
    } else if (err) {
      DL_FAIL(status, err);
      status->info = 0;
      status->buffer[0] = '\0';
    }
    if (!status->error && Ea_debug[EA_DBG_CACHE].ctrlblks) ea_cache_dump("", "DLTRACE");
  }
  if (parms || (status->error && Ea_debug[EA_DBG_CACHE].exceptions))
    dl_trace_msg("<%*.*s%c%s: [%d] [%d %d %d %s]", Ea_level, Ea_level, Ea_dashes,
                 status->error ? '*' : ' ', kRoutine, size, status->error, status->warn,
                 status->info, status->buffer);
  return status->error;
}

char* ea_itext_ptr(int mem_handle, const char* text, const char* file, int line) {
  if (!text) text = "";
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(dl_mem_icalloc(mem_handle, n, 1, 1, file, line));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}
