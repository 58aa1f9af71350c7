// Library table, routine caches and the access-layer routine table.
//
// Lock order: Dl_lib_mtx is never held while the module initialises, and
// dl_lib_address_path takes no lock, because the first dl_getenv (which holds
// the environment lock) locates its override file through it.

#include "dllib.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlerror.h"
#include "dlfile.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutenv.h"
#include "dlutstr.h"

namespace {

dl::GlobalObject<dl::Mtx> Dl_lib_mtx("Dl_lib_mtx", "dllib.cpp", __LINE__);

// Guarded by Dl_lib_mtx.
dl_lib_t Dl_libs[DL_LIB_MAX_LIBS];
dl_lib_kt_api_t Dl_lib_kt_api;  // the held table; api 0 while none is held
int Dl_lib_kt_counter = 0;      // holders of the held table

std::atomic<int> Dl_lib_initialized{0};  // 0 not yet, 1 ready, -1 failed
std::atomic<int> Dl_lib_debug{0};

constexpr int kCacheGrowth = 16;  // routine cache slots added at a time

bool tracing() { return Dl_lib_debug.load(std::memory_order_relaxed) != 0; }

char fail_mark(const dl_status_t* st) { return st->error ? '*' : ' '; }

const char* loader_text(const char* text) { return text ? text : "unknown"; }

int lib_init(dl_status_t* st) {
  int state = Dl_lib_initialized.load(std::memory_order_acquire);
  if (state == 1) return 0;
  if (state == -1) {
    DL_FAIL(st, DL_MODULE_FAILED);
    dl_status_text(st->msgs[0], "dllib");
    dl_status_text(st->buffer, "dllib");
    return st->error;
  }
  // Read before locking: the first dl_getenv may come back here.
  const char* value = dl_getenv("DL_LIB_DEBUG");
  int debug = value ? dl_locale_atoi(value) : 0;
  dl::MtxGuard guard(Dl_lib_mtx.obj);
  if (Dl_lib_initialized.load(std::memory_order_relaxed) == 0) {
    std::memset(Dl_libs, 0, sizeof Dl_libs);
    std::memset(&Dl_lib_kt_api, 0, sizeof Dl_lib_kt_api);
  }
  Dl_lib_debug.store(debug, std::memory_order_relaxed);
  Dl_lib_initialized.store(st->error ? -1 : 1, std::memory_order_release);
  return st->error;
}

// Fits a name into a status text field.
void set_name(char (&field)[KT_STATUS_TEXT], const char* name) {
  char trimmed[KT_STATUS_TEXT];
  if (dl_trim_filename(name, sizeof trimmed, trimmed) < 0) trimmed[0] = '\0';
  dl_status_text(field, trimmed);
}

int fail_loader(dl_status_t* st, int error, int err, const char* name, const char* text,
                const char* routine, int line) {
  // The loader's text lives in a buffer the next dlerror() (even one made
  // while the fill looks up the host name) overwrites: copy it first.
  char saved[sizeof st->native_error];
  dl_status_text(saved, text);
  dl_status_fail(st, error, __FILE__, routine, line);
  st->info = err;
  set_name(st->buffer, name);
  dl_status_text(st->native_error, saved);
  return st->error;
}

dl_lib_t* entry_of(int handle) {
  if (handle < 1 || handle > DL_LIB_MAX_LIBS) return nullptr;
  dl_lib_t* e = &Dl_libs[handle - 1];
  return e->name[0] ? e : nullptr;
}

int bad_handle(dl_status_t* st, int handle, const char* routine, int line) {
  dl_status_fail(st, DL_BAD_HANDLE, __FILE__, routine, line);
  st->info = handle - 1;
  return st->error;
}

void clear_entry(dl_lib_t* e) {
  if (e->routines) dl_mem_free(DL_MEM_DATA_HANDLE, e->routines);
  std::memset(e, 0, sizeof *e);
}

// The directory of a file name without its trailing slash ("" for none).
void directory_of(const char* filename, char (&dir)[DL_LIB_NAME_SIZE]) {
  const char* slash = std::strrchr(filename, '/');
  size_t n = slash ? static_cast<size_t>(slash - filename) : 0;
  std::memcpy(dir, filename, n);
  dir[n] = '\0';
}

// Loads a library into the first free entry. Caller holds Dl_lib_mtx.
int lload_locked(const char* filename, const char* libdir, int* handle, dl_status_t* st) {
  size_t len = std::strlen(filename);
  // An empty name would give the program itself.
  if (len == 0) return fail_loader(st, DL_LIB_LOAD_FAILED, ENOENT, filename, "empty library name",
                                   "dl_lib_lload", __LINE__);
  if (len >= DL_LIB_NAME_SIZE)
    return fail_loader(st, DL_LIB_LOAD_FAILED, ENAMETOOLONG, filename,
                       dl_error_msg(ENAMETOOLONG), "dl_lib_lload", __LINE__);
  int index = 0;
  while (index < DL_LIB_MAX_LIBS && Dl_libs[index].name[0]) ++index;
  if (index == DL_LIB_MAX_LIBS) {
    DL_FAIL(st, DL_LIB_TABLE_FULL);
    st->info = DL_LIB_MAX_LIBS;
    return st->error;
  }
  dl_lib_t* e = &Dl_libs[index];
  char dir[DL_LIB_NAME_SIZE];
  directory_of(filename, dir);
  if (libdir && std::strcmp(dir, libdir) == 0) {
    // Already in the process: take it without loading. The handle still
    // counts as a reference of ours, released at unload.
    void* h = dlopen(filename, RTLD_NOW | RTLD_NOLOAD);
    if (tracing())
      dl_trace_msg("   %s: dlopen RTLD_NOW | RTLD_NOLOAD of %s returned %p: %s", "dl_lib_lload",
                   filename, h, h ? "successful" : loader_text(dlerror()));
    if (h) {
      e->handle = h;
      e->unload = 0;
      dl_strncpy(e->name, filename, sizeof e->name);
      *handle = index + 1;
      return 0;
    }
  }
  void* h = dlopen(filename, RTLD_LAZY);
  int err = errno;
  const char* text = h ? nullptr : loader_text(dlerror());
  if (tracing())
    dl_trace_msg("   %s: dlopen RTLD_LAZY of %s returned %p: %s", "dl_lib_lload", filename, h,
                 h ? "successful" : text);
  if (!h) return fail_loader(st, DL_LIB_LOAD_FAILED, err, filename, text, "dl_lib_lload", __LINE__);
  e->handle = h;
  e->unload = 1;
  dl_strncpy(e->name, filename, sizeof e->name);
  *handle = index + 1;
  return 0;
}

// Caller holds Dl_lib_mtx.
int lunload_locked(int handle, dl_status_t* st) {
  dl_lib_t* e = entry_of(handle);
  if (!e) return bad_handle(st, handle, "dl_lib_lunload", __LINE__);
  // Entries found already loaded hold a loader reference too; closing it
  // never unloads a library that someone else keeps open.
  int rc = dlclose(e->handle);
  int err = errno;
  const char* text = rc ? loader_text(dlerror()) : nullptr;
  if (tracing())
    dl_trace_msg("   %s: dlclose of %s returned %d: %s", "dl_lib_lunload", e->name, rc,
                 rc ? text : "successful");
  if (rc)
    return fail_loader(st, DL_LIB_UNLOAD_FAILED, err, e->name, text, "dl_lib_lunload", __LINE__);
  clear_entry(e);
  return 0;
}

// Records a routine in an implicit entry's cache.
int cache_routine(dl_lib_t* e, const char* routine, void* ptr, dl_status_t* st) {
  int slot = 0;
  while (slot < e->avail_routines && e->routines[slot].ptr) ++slot;
  if (slot == e->avail_routines) {
    size_t slots = static_cast<size_t>(e->avail_routines) + kCacheGrowth;
    size_t bytes = slots * sizeof(dl_lib_routine_t);
    void* grown = dl_mem_realloc(DL_MEM_DATA_HANDLE, e->routines, bytes);
    if (!grown) return DL_NOMEM(st, "routines", bytes);
    e->routines = static_cast<dl_lib_routine_t*>(grown);
    std::memset(e->routines + e->avail_routines, 0, kCacheGrowth * sizeof(dl_lib_routine_t));
    e->avail_routines = static_cast<int>(slots);
  }
  dl_lib_routine_t* r = &e->routines[slot];
  r->ptr = ptr;
  dl_strncpy(r->name, routine, sizeof r->name);
  r->counter = 1;
  ++e->num_routines;
  return 0;
}

// Looks a name up in a loaded library; `cache` records it for implicit
// entries. Caller holds Dl_lib_mtx.
int lookup_locked(int handle, const char* name, bool cache, void** ptr, const char* routine,
                  dl_status_t* st) {
  dl_lib_t* e = entry_of(handle);
  if (!e) return bad_handle(st, handle, routine, __LINE__);
  if (std::strlen(name) >= DL_LIB_NAME_SIZE)
    return fail_loader(st, DL_LIB_ROUTINE_NOT_FOUND, ENAMETOOLONG, name,
                       dl_error_msg(ENAMETOOLONG), routine, __LINE__);
  dlerror();
  void* p = dlsym(e->handle, name);
  int err = errno;
  const char* text = dlerror();
  if (tracing())
    dl_trace_msg("   %s: dlsym of %s in %s returned %p: %s", routine, name, e->name, p,
                 text ? text : "successful");
  if (text) return fail_loader(st, DL_LIB_ROUTINE_NOT_FOUND, err, name, text, routine, __LINE__);
  *ptr = p;
  if (cache && e->implicit) return cache_routine(e, name, p, st);
  return 0;
}

dl_lib_t* implicit_entry(const char* library) {
  for (dl_lib_t& e : Dl_libs)
    if (e.name[0] && e.implicit && std::strcmp(e.name, library) == 0) return &e;
  return nullptr;
}

int load_routine_locked(const char* library, const char* routine, void** ptr, dl_status_t* st) {
  dl_lib_t* e = implicit_entry(library);
  if (!e) {
    int handle = 0;
    const char* libdir = dl_lib_path();
    if (lload_locked(library, libdir, &handle, st)) return st->error;
    e = &Dl_libs[handle - 1];
    e->implicit = 1;
  }
  for (int i = 0; i < e->avail_routines; ++i) {
    dl_lib_routine_t* r = &e->routines[i];
    if (r->ptr && std::strcmp(r->name, routine) == 0) {
      ++r->counter;
      *ptr = r->ptr;
      if (tracing())
        dl_trace_msg("   %s: Found cached routine %s in %s: %p", "dl_lib_load_routine", routine,
                     library, r->ptr);
      return 0;
    }
  }
  int handle = static_cast<int>(e - Dl_libs) + 1;
  if (lookup_locked(handle, routine, true, ptr, "dl_lib_load_routine", st) == 0) return 0;
  // A routine that could not be cached cannot be released: withdraw it.
  *ptr = nullptr;
  if (e->num_routines == 0) {
    dl::Status ignored;
    lunload_locked(handle, &ignored);
  }
  return st->error;
}

int unload_routine_locked(const char* library, const char* routine, void* ptr, dl_status_t* st) {
  for (dl_lib_t& e : Dl_libs) {
    if (!e.name[0] || !e.implicit || std::strcmp(e.name, library) != 0) continue;
    for (int i = 0; i < e.avail_routines; ++i) {
      dl_lib_routine_t* r = &e.routines[i];
      if (!r->ptr || r->ptr != ptr || std::strcmp(r->name, routine) != 0) continue;
      if (r->counter > 1) {
        --r->counter;
        return 0;
      }
      std::memset(r, 0, sizeof *r);
      if (--e.num_routines > 0) return 0;
      return lunload_locked(static_cast<int>(&e - Dl_libs) + 1, st);
    }
  }
  DL_FAIL(st, DL_BAD_HANDLE);
  set_name(st->buffer, routine);
  return st->error;
}

}  // namespace

extern "C" void dl_lib_name(char* fullname, const char* name, unsigned int options) {
  if (!fullname) return;
  fullname[0] = '\0';
  if (!name) return;
  if (tracing()) dl_trace_msg("-> %s: [] [%s] [%x]", "dl_lib_name", name, options);
  char result[2 * DL_LIB_NAME_SIZE];
  if (std::strchr(name, '/')) {
    dl_strncpy(result, name, sizeof result);
  } else {
    char file[DL_LIB_NAME_SIZE + 8];
    bool prefix = (options & DL_LIB_NAME_PREFIX) && std::strncmp(name, "lib", 3) != 0;
    bool suffix = (options & DL_LIB_NAME_SUFFIX) && !std::strstr(name, ".so");
    std::snprintf(file, sizeof file, "%s%.*s%s", prefix ? "lib" : "", DL_LIB_NAME_SIZE, name,
                  suffix ? ".so" : "");
    const char* dir = (options & DL_LIB_NAME_LIBDIR) ? dl_lib_path() : "";
    if (!dir) dir = "";
    size_t dn = std::strlen(dir);
    const char* sep = dn && dir[dn - 1] != '/' ? "/" : "";
    std::snprintf(result, sizeof result, "%.*s%s%s", DL_LIB_NAME_SIZE, dir, sep, file);
    if (options & DL_LIB_NAME_LOWER) dl_locale_strlwr(result);
  }
  // A name the library table cannot hold stays empty rather than cut.
  if (std::strlen(result) < DL_LIB_NAME_SIZE) std::strcpy(fullname, result);
  if (tracing()) dl_trace_msg("<- %s: [%s] [%s] [%x]", "dl_lib_name", fullname, name, options);
}

extern "C" int dl_lib_lload(const char* filename, int* handle, dl_status_t* status) {
  status->clear();
  if (handle) *handle = 0;
  if (!handle) return DL_NULL_ARG(status, "handle");
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (lib_init(status)) return status->error;
  if (tracing()) dl_trace_msg("-> %s: [%s] [] []", "dl_lib_lload", filename);
  const char* libdir = dl_lib_path();
  {
    dl::MtxGuard guard(Dl_lib_mtx.obj);
    lload_locked(filename, libdir, handle, status);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%s] [%d] [%d %d %d %s]", fail_mark(status), "dl_lib_lload", filename,
                 *handle, status->error, status->warn, status->info, status->buffer);
  return status->error;
}

extern "C" int dl_lib_lunload(int handle, dl_status_t* status) {
  status->clear();
  if (lib_init(status)) return status->error;
  if (tracing()) dl_trace_msg("-> %s: [%d] []", "dl_lib_lunload", handle);
  {
    dl::MtxGuard guard(Dl_lib_mtx.obj);
    lunload_locked(handle, status);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [%d %d %d %s]", fail_mark(status), "dl_lib_lunload", handle,
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

namespace {

int lookup(int handle, const char* name, bool cache, void** ptr, const char* routine,
           dl_status_t* status) {
  status->clear();
  if (ptr) *ptr = nullptr;
  if (!ptr) return DL_NULL_ARG(status, "ptr");
  if (!name) return DL_NULL_ARG(status, "name");
  if (lib_init(status)) return status->error;
  if (tracing()) dl_trace_msg("-> %s: [%d] [%s] [] []", routine, handle, name);
  {
    dl::MtxGuard guard(Dl_lib_mtx.obj);
    lookup_locked(handle, name, cache, ptr, routine, status);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [%s] [%p] [%d %d %d %s]", fail_mark(status), routine, handle,
                 name, *ptr, status->error, status->warn, status->info, status->buffer);
  return status->error;
}

}  // namespace

extern "C" int dl_lib_pload(int handle, const char* routine, void** ptr, dl_status_t* status) {
  return lookup(handle, routine, true, ptr, "dl_lib_pload", status);
}

extern "C" int dl_lib_sload(int handle, const char* symbol, void** ptr, dl_status_t* status) {
  return lookup(handle, symbol, false, ptr, "dl_lib_sload", status);
}

extern "C" int dl_lib_load_routine(const char* library, const char* routine, void** ptr,
                                   dl_status_t* status) {
  status->clear();
  if (ptr) *ptr = nullptr;
  if (!ptr) return DL_NULL_ARG(status, "ptr");
  if (!library) return DL_NULL_ARG(status, "library");
  if (!routine) return DL_NULL_ARG(status, "routine");
  if (lib_init(status)) return status->error;
  if (tracing()) dl_trace_msg("-> %s: [%s] [%s] [] []", "dl_lib_load_routine", library, routine);
  dl_lib_path();  // computed outside the lock
  {
    dl::MtxGuard guard(Dl_lib_mtx.obj);
    load_routine_locked(library, routine, ptr, status);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%s] [%s] [%p] [%d %d %d %s]", fail_mark(status), "dl_lib_load_routine",
                 library, routine, *ptr, status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

extern "C" int dl_lib_unload_routine(const char* library, const char* routine, void** ptr,
                                     dl_status_t* status) {
  status->clear();
  if (!ptr) return DL_NULL_ARG(status, "ptr");
  if (!library) return DL_NULL_ARG(status, "library");
  if (!routine) return DL_NULL_ARG(status, "routine");
  if (lib_init(status)) return status->error;
  if (tracing())
    dl_trace_msg("-> %s: [%s] [%s] [%p] []", "dl_lib_unload_routine", library, routine, *ptr);
  {
    dl::MtxGuard guard(Dl_lib_mtx.obj);
    unload_routine_locked(library, routine, *ptr, status);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%s] [%s] [%p] [%d %d %d %s]", fail_mark(status),
                 "dl_lib_unload_routine", library, routine, *ptr, status->error, status->warn,
                 status->info, status->buffer);
  return status->error;
}

extern "C" void* dl_lib_get_routine(const char* routine) {
  if (!routine) return nullptr;
  return dlsym(RTLD_DEFAULT, routine);
}

extern "C" int dl_lib_address_path(const void* address, char* path, size_t size,
                                   dl_status_t* status) {
  status->clear();
  if (path && size) path[0] = '\0';
  if (!path || size == 0) return DL_NULL_ARG(status, "path");
  if (lib_init(status)) return status->error;
  Dl_info info;
  errno = 0;
  if (dladdr(address, &info) == 0) {
    // The loader sets no errno for an address outside every object.
    int err = errno ? errno : EFAULT;
    return DL_SYSERR(status, err);
  }
  if (!info.dli_fname || !info.dli_fname[0]) return DL_SYSERR(status, EFAULT);
  size_t len = std::strlen(info.dli_fname);
  if (len + 1 > size) {
    DL_SYSERR(status, ENAMETOOLONG);
    dl_status_file_args(status, info.dli_fname);
    status->data[0] = static_cast<int>(len);
    status->data[1] = static_cast<int>(size - 1);
    return status->error;
  }
  std::memcpy(path, info.dli_fname, len + 1);
  return 0;
}

// ---- The access-layer routine table ----

namespace {

struct KtSlot {
  const char* verb;
  size_t primary;  // offset of kt<verb>
  size_t twin;     // offset of CLkt<verb>
};

#define DL_LIB_KT_SLOT(verb, type) \
  {#verb, offsetof(dl_lib_kt_api_t, kt##verb), offsetof(dl_lib_kt_api_t, CLkt##verb)},
const KtSlot kKtSlots[] = {DL_LIB_KT_SLOTS(DL_LIB_KT_SLOT)};
#undef DL_LIB_KT_SLOT
static_assert(sizeof kKtSlots / sizeof kKtSlots[0] == DL_LIB_KT_ROUTINES, "44 slots");
static_assert(sizeof(void*) == sizeof(dl_kt_connect_fn), "slots hold loader addresses");

const char* api_base_name(int api) {
  switch (api) {
    case DL_LIB_API_KT:
    case DL_LIB_API_CLKT: return "qvlkt";
    case DL_LIB_API_ODBC: return "qvlkt2odbc";
    case DL_LIB_API_JDBC: return "qvlkt2jdbc";
    default: return nullptr;
  }
}

// Fills one half of the table under the names <prefix><verb>.
int fill_slots(dl_lib_kt_api_t* table, const char* prefix, bool twins, dl_status_t* st) {
  for (const KtSlot& s : kKtSlots) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", prefix, s.verb);
    void* p = nullptr;
    if (lookup_locked(table->handle, name, true, &p, "dl_lib_pload", st)) return st->error;
    std::memcpy(reinterpret_cast<char*>(table) + (twins ? s.twin : s.primary), &p, sizeof p);
  }
  return 0;
}

int load_kt_api_locked(int api, const char* library, dl_lib_kt_api_t* table, dl_status_t* st) {
  if (Dl_lib_kt_api.api != 0 && Dl_lib_kt_api.api == api) {
    *table = Dl_lib_kt_api;
    ++Dl_lib_kt_counter;
    return 0;
  }
  table->api = api;
  dl_strncpy(table->library, library, sizeof table->library);
  if (lload_locked(table->library, dl_lib_path(), &table->handle, st)) {
    table->api = 0;
    return st->error;
  }
  int rc = fill_slots(table, api == DL_LIB_API_CLKT ? "CLkt" : "kt", false, st);
  if (rc == 0 && api == DL_LIB_API_KT) rc = fill_slots(table, "CLkt", true, st);
  if (rc) {
    dl::Status ignored;
    lunload_locked(table->handle, &ignored);
    table->handle = 0;
    table->api = 0;  // a failed table is released as empty
    return rc;
  }
  if (Dl_lib_kt_api.api == 0) {
    Dl_lib_kt_api = *table;
    ++Dl_lib_kt_counter;
  }
  return 0;
}

int unload_kt_api_locked(dl_lib_kt_api_t* table, dl_status_t* st) {
  bool held = Dl_lib_kt_api.api != 0 && table->api == Dl_lib_kt_api.api &&
              table->handle == Dl_lib_kt_api.handle;
  if (held) {
    if (--Dl_lib_kt_counter > 0) {
      // The library stays for the other holders; this copy is spent.
      std::memset(table, 0, sizeof *table);
      return 0;
    }
    Dl_lib_kt_counter = 0;
    std::memset(&Dl_lib_kt_api, 0, sizeof Dl_lib_kt_api);
  }
  if (lunload_locked(table->handle, st)) return st->error;
  std::memset(table, 0, sizeof *table);
  return 0;
}

}  // namespace

extern "C" int dl_lib_kt_api(int api, dl_lib_kt_api_t* table, dl_status_t* status) {
  status->clear();
  if (!table) return DL_NULL_ARG(status, "table");
  std::memset(table, 0, sizeof *table);
  if (dl_mem_init() != 0) {
    int err = dl_mem_error();
    status->error = err ? err : DL_MODULE_FAILED;
    status->pid = dl_getpid();
    status->tid = dl_gettid();
    return status->error;
  }
  if (lib_init(status)) return status->error;
  if (tracing()) dl_trace_msg("-> %s: [%d] [] []", "dl_lib_kt_api", api);
  const char* base = api_base_name(api);
  if (!base) {
    DL_FAIL(status, DL_INVALID_VALUE);
    status->info = api;
  } else {
    char library[DL_LIB_NAME_SIZE];
    dl_lib_name(library, base, DL_LIB_NAME_PREFIX | DL_LIB_NAME_SUFFIX | DL_LIB_NAME_LIBDIR);
    dl::MtxGuard guard(Dl_lib_mtx.obj);
    load_kt_api_locked(api, library, table, status);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [%d] [] [%d %d %d %s]", fail_mark(status), "dl_lib_kt_api", api,
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

extern "C" int dl_lib_unload_kt_api(dl_lib_kt_api_t* table, dl_status_t* status) {
  status->clear();
  if (!table) return DL_NULL_ARG(status, "table");
  if (lib_init(status)) return status->error;
  if (tracing()) dl_trace_msg("-> %s: [] []", "dl_lib_unload_kt_api");
  if (table->api != 0) {
    dl::MtxGuard guard(Dl_lib_mtx.obj);
    unload_kt_api_locked(table, status);
  }
  if (tracing())
    dl_trace_msg("<-%c%s: [] [%d %d %d %s]", fail_mark(status), "dl_lib_unload_kt_api",
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

extern "C" const char* dl_lib_api_name(int api) {
  switch (api) {
    case DL_LIB_API_KT: return "KT";
    case DL_LIB_API_CLKT: return "CLKT";
    case DL_LIB_API_ODBC: return "ODBC";
    case DL_LIB_API_JDBC: return "JDBC";
    default: return "Unknown";
  }
}
