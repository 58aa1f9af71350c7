// Loading shared libraries and routines by name, and the access-layer routine
// table that lets a caller use any access-layer variant without linking it.
// Any thread may call these: every change and lookup of the library table,
// the routine caches and the held routine table is made under Dl_lib_mtx.
#ifndef VORQUAL_DLLIB_H
#define VORQUAL_DLLIB_H

#include <cstddef>

#include "dlcommon.h"
#include "vorqual/ktstatus.h"

enum {
  DL_LIB_MAX_LIBS = 32,    // entries of the library table; handles are 1 to 32
  DL_LIB_NAME_SIZE = 256,  // library and routine names, terminator included
  DL_LIB_KT_ROUTINES = 44, // slots of each half of the access-layer table
};

// Option bits of dl_lib_name.
enum {
  DL_LIB_NAME_PREFIX = 1,  // "lib" in front unless the name starts with it
  DL_LIB_NAME_SUFFIX = 2,  // ".so" behind unless the name holds ".so"
  DL_LIB_NAME_LIBDIR = 4,  // in the installation's library directory
  DL_LIB_NAME_LOWER = 8,   // the whole result lower-cased
};

// Access-layer variants of dl_lib_kt_api.
enum {
  DL_LIB_API_KT = 1,    // libqvlkt: kt<verb>, with the CLkt<verb> twins
  DL_LIB_API_CLKT = 2,  // libqvlkt: CLkt<verb> in the primary slots
  DL_LIB_API_ODBC = 3,  // libqvlkt2odbc
  DL_LIB_API_JDBC = 4,  // libqvlkt2jdbc
};

// One cached routine of an implicitly loaded library; a null ptr marks a
// free slot.
typedef struct dl_lib_routine {
  void* ptr;
  char name[DL_LIB_NAME_SIZE];
  int counter;  // users of the routine
} dl_lib_routine_t;

// One entry of the library table; an empty name marks a free entry.
typedef struct dl_lib {
  void* handle;                // the dynamic loader's handle
  dl_lib_routine_t* routines;  // routine cache (implicit entries), handle 2
  int avail_routines;
  int num_routines;
  int implicit;  // loaded by dl_lib_load_routine, unloaded with its last routine
  int unload;    // 1 when this loader opened the library
  char name[DL_LIB_NAME_SIZE];
} dl_lib_t;

extern "C" {
// Builds a library file name from a base name (at most 255 characters; a
// longer result gives an empty name). `fullname` holds DL_LIB_NAME_SIZE.
void dl_lib_name(char* fullname, const char* name, unsigned int options);
int dl_lib_lload(const char* filename, int* handle, dl_status_t* status);
int dl_lib_lunload(int handle, dl_status_t* status);
int dl_lib_pload(int handle, const char* routine, void** ptr, dl_status_t* status);
int dl_lib_sload(int handle, const char* symbol, void** ptr, dl_status_t* status);
// Cached routines with use counts; the library is loaded with the first
// routine and unloaded with the release of the last.
int dl_lib_load_routine(const char* library, const char* routine, void** ptr,
                        dl_status_t* status);
int dl_lib_unload_routine(const char* library, const char* routine, void** ptr,
                          dl_status_t* status);
void* dl_lib_get_routine(const char* routine);
// The file of the loaded object that contains `address`.
int dl_lib_address_path(const void* address, char* path, size_t size, dl_status_t* status);
}

// The access-layer routine types, in slot order. "text" arguments are
// const char*, "buffer" arguments char*, "data" arguments void*.
struct ktselect_list;
struct ktversion;
typedef struct ktselect_list ktselect_list_t;
typedef struct ktversion ktversion_t;

extern "C" {
typedef int (*dl_kt_connect_fn)(const char*, const char*, ktstatus_t*, const char*, const char*,
                                int*);
typedef int (*dl_kt_inst_fn)(int, const char*, ktstatus_t*);
typedef int (*dl_kt_inst_out_fn)(int, const char*, ktstatus_t*, int*);
typedef int (*dl_kt_t1_fn)(int, const char*, ktstatus_t*, const char*);
typedef int (*dl_kt_t2_fn)(int, const char*, ktstatus_t*, const char*, const char*);
typedef int (*dl_kt_t3_fn)(int, const char*, ktstatus_t*, const char*, const char*, const char*);
typedef int (*dl_kt_t4_fn)(int, const char*, ktstatus_t*, const char*, const char*, const char*,
                           const char*);
typedef int (*dl_kt_t5_fn)(int, const char*, ktstatus_t*, const char*, const char*, const char*,
                           const char*, const char*);
typedef int (*dl_kt_select_list_fn)(int, const char*, ktstatus_t*, int, ktselect_list_t*);
typedef int (*dl_kt_t1_int_data_fn)(int, const char*, ktstatus_t*, const char*, int, void*);
typedef int (*dl_kt_int_data_fn)(int, const char*, ktstatus_t*, int, void*);
typedef int (*dl_kt_t2_data_fn)(int, const char*, ktstatus_t*, const char*, const char*, void*);
typedef int (*dl_kt_t3_data_fn)(int, const char*, ktstatus_t*, const char*, const char*,
                                const char*, void*);
typedef int (*dl_kt_t2_data2_fn)(int, const char*, ktstatus_t*, const char*, const char*, void*,
                                 void*);
typedef int (*dl_kt_t2_data4_fn)(int, const char*, ktstatus_t*, const char*, const char*, void*,
                                 void*, void*, void*);
typedef char* (*dl_kt_error_fn)(ktstatus_t*, const char*, char*);
typedef int (*dl_kt_t1_buf_fn)(int, const char*, ktstatus_t*, const char*, char*);
typedef int (*dl_kt_version_fn)(int, const char*, ktstatus_t*, const char*, int, ktversion_t*);
typedef int (*dl_kt_command_fn)(int, const char*, ktstatus_t*, const char*, const char*, int,
                                char*, int);
typedef int (*dl_kt_external_fn)(int, const char*, ktstatus_t*, const char*, const char*,
                                 const char*, const char*, int, char*, int);
typedef int (*dl_kt_t2_int_data_fn)(int, const char*, ktstatus_t*, const char*, const char*, int,
                                    void*);
typedef int (*dl_kt_int_buf_fn)(int, const char*, ktstatus_t*, int, char*);
typedef int (*dl_kt_buf_fn)(int, const char*, ktstatus_t*, char*);
}

// Slot list of the access-layer table: X(verb, type), in table order.
#define DL_LIB_KT_SLOTS(X)                                                             \
  X(connect, dl_kt_connect_fn) X(disconnect, dl_kt_inst_fn)                           \
  X(opencursor, dl_kt_inst_out_fn) X(closecursor, dl_kt_inst_fn)                      \
  X(qualify, dl_kt_t4_fn) X(join, dl_kt_t5_fn) X(select, dl_kt_t3_fn)                 \
  X(describe, dl_kt_select_list_fn) X(bind, dl_kt_select_list_fn)                     \
  X(execsql, dl_kt_t1_fn) X(execdb, dl_kt_t2_fn)                                      \
  X(assignvalues, dl_kt_t1_int_data_fn) X(fetch, dl_kt_int_data_fn)                   \
  X(export, dl_kt_t2_fn) X(fetchkeys, dl_kt_int_data_fn)                              \
  X(insert, dl_kt_t2_data_fn) X(update, dl_kt_t2_data_fn) X(delete, dl_kt_t1_fn)      \
  X(updatewhere, dl_kt_t3_data_fn) X(deletewhere, dl_kt_t2_fn)                        \
  X(insertindex, dl_kt_t2_data2_fn) X(updateindex, dl_kt_t2_data4_fn)                 \
  X(deleteindex, dl_kt_t2_data2_fn) X(begin, dl_kt_inst_fn)                           \
  X(savepoint, dl_kt_t1_fn) X(rollback, dl_kt_t1_fn) X(commit, dl_kt_inst_fn)         \
  X(error, dl_kt_error_fn) X(message, dl_kt_t1_buf_fn) X(debug, dl_kt_t1_fn)          \
  X(debugsettings, dl_kt_t1_buf_fn) X(version, dl_kt_version_fn)                      \
  X(command, dl_kt_command_fn) X(external, dl_kt_external_fn)                         \
  X(environmentinfo, dl_kt_t1_int_data_fn) X(databaseinfo, dl_kt_t1_int_data_fn)      \
  X(tableinfo, dl_kt_t1_int_data_fn) X(indexinfo, dl_kt_t1_int_data_fn)               \
  X(cursorinfo, dl_kt_int_data_fn) X(columnlistinfo, dl_kt_t2_int_data_fn)            \
  X(statementinfo, dl_kt_int_data_fn) X(settingsinfo, dl_kt_int_data_fn)              \
  X(explainplan, dl_kt_int_buf_fn) X(helper, dl_kt_buf_fn)

// The access-layer routine table: variant, library, loader handle, the 44
// primary slots kt<verb> and the 44 twin slots CLkt<verb>.
typedef struct dl_lib_kt_api {
  int api;  // variant; 0 = empty table
  char library[DL_LIB_NAME_SIZE];
  int handle;  // library handle, 0 when none
#define DL_LIB_KT_PRIMARY(verb, type) type kt##verb;
  DL_LIB_KT_SLOTS(DL_LIB_KT_PRIMARY)
#undef DL_LIB_KT_PRIMARY
#define DL_LIB_KT_TWIN(verb, type) type CLkt##verb;
  DL_LIB_KT_SLOTS(DL_LIB_KT_TWIN)
#undef DL_LIB_KT_TWIN
} dl_lib_kt_api_t;

static_assert(offsetof(dl_lib_kt_api_t, ktconnect) == 264, "slots follow the handle");
static_assert(sizeof(dl_lib_kt_api_t) == 264 + 88 * sizeof(void*), "88 routine slots");

extern "C" {
// Fills `table` for a variant (1 to 4); the first table loaded is shared by
// later requests for the same variant.
int dl_lib_kt_api(int api, dl_lib_kt_api_t* table, dl_status_t* status);
int dl_lib_unload_kt_api(dl_lib_kt_api_t* table, dl_status_t* status);
// "KT", "CLKT", "ODBC", "JDBC", else "Unknown".
const char* dl_lib_api_name(int api);
}

#endif
