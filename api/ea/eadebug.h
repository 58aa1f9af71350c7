// The catalogue's diagnostics: the ten trace categories of EA_DEBUG with their
// switches and clocks, per-object trace records, cache dumps (EA_DUMP) and
// the settings report. Callers hold Ea_mtx (the exported routines take it).
#ifndef VORQUAL_EADEBUG_H
#define VORQUAL_EADEBUG_H

#include "eacommon.h"

// Trace categories: indexes of Ea_debug.
enum {
  EA_DBG_GLOBAL = 0,
  EA_DBG_DRV = 1,
  EA_DBG_CACHE = 2,
  EA_DBG_CONNECT = 3,
  EA_DBG_DISCONNECT = 4,
  EA_DBG_SELECT = 5,
  EA_DBG_FETCH = 6,
  EA_DBG_SHOW = 7,
  EA_DBG_DBINFO = 8,
  EA_DBG_MESSAGE = 9,
  EA_DBG_CATEGORIES = 10,
};

// Object types of trace records.
enum {
  EA_TRC_ENV = 0,
  EA_TRC_UCL = 1,
  EA_TRC_USR = 2,
  EA_TRC_DB = 3,
  EA_TRC_TBL = 4,
  EA_TRC_IDX = 5,
  EA_TRC_COL = 6,
};

// Trace actions; 9 has a name but no counter.
enum {
  EA_ACT_CONNECT = 0,
  EA_ACT_DROP = 1,
  EA_ACT_GET = 2,
  EA_ACT_GET_FULL = 3,
  EA_ACT_EXPAND = 4,
  EA_ACT_REGISTER = 5,
  EA_ACT_RELEASE = 6,
  EA_ACT_IREGISTER = 7,
  EA_ACT_IRELEASE = 8,
  EA_ACT_SL = 9,
  EA_ACT_FREE = 10,
};

#define EA_DEBUG_OPTIONS_MAX 256     // longest EA_DEBUG or EA_DUMP string
#define EA_DEBUG_SETTINGS_SIZE 1024  // room for any ea_debug_settings text
#define EA_DUMP_TRACE_OFF "EA_DEBUG must be set to TRACE to dump activity"

extern ea_debug Ea_debug[EA_DBG_CATEGORIES];
extern int Ea_debug_initialized;  // 0 not yet, 1 initialising or failed, 2 done
extern char Ea_dump_objects[257];
extern char Ea_dump_options[257];
extern const char Ea_dashes[];    // 19 '-'

int ea_debug_init(dl::Status* status);
int ea_debug_config(const char* option_list, dl::Status* status);
int ea_dump_config(const char* option_list, dl::Status* status);
// out must hold EA_DEBUG_SETTINGS_SIZE bytes.
int ea_debug_settings(char* out, dl::Status* status);

int ea_trace_init(int type, void* ptr, dl::Status* status);
int ea_trace(int type, int action, void* ptr, dl::Status* status);
int ea_trace_dump(int handle, int opts, int type, void* ptr);
extern "C" int ea_cache_dump(const char* objects, const char* options);

void ea_start_clocks(int category);
void ea_stop_clocks(int category, const char* text);
void ea_debug_report();

// Whether a traced routine entered at level `outer` writes its entry and
// exit lines under the category's PARMS switch.
inline bool ea_trace_parms(int category, int outer) {
  return Ea_debug[category].parms && (outer == 0 || Ea_debug[category].nested);
}

#endif
