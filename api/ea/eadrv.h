// The source-kind driver table: one table of thirteen operations per kind,
// filled on first use, and the dispatch routines named after its slots.
// Callers hold Ea_mtx (the catalogue's exported routines take it).
#ifndef VORQUAL_EADRV_H
#define VORQUAL_EADRV_H

#include "eacommon.h"

extern ea_driver Ea_vkb;  // kind 2 ENV
extern ea_driver Ea_ffl;  // kind 3 FFL
extern ea_driver Ea_qvl;  // kind 4 QVL
extern ea_driver Ea_eac;  // kind 5 EAC
extern ea_driver Ea_xml;  // kind 6 XML
extern ea_driver Ea_ddl;  // kind 8 DDL
extern ea_driver Ea_sys;  // kind 99 SYS

void ea_drv_init();
int ea_load_driver(int kind, dl::Status* status);
int ea_load_vkb_driver(dl::Status* status);
int ea_load_ffl_driver(dl::Status* status);
int ea_load_qvl_driver(dl::Status* status);
int ea_load_eac_driver(dl::Status* status);
int ea_load_xml_driver(dl::Status* status);
int ea_load_ddl_driver(dl::Status* status);
int ea_load_sys_driver(dl::Status* status);

int ea_drv_env_cache(ea_env_wk* wk, dl::Status* status, int state);
int ea_drv_db_cache(ea_env* env, ea_db_wk* wk, dl::Status* status, int state);
int ea_drv_tbl_cache(ea_env* env, ea_tbl_wk* wk, dl::Status* status, int state);
int ea_drv_tbl(ea_daeac_tbl* t, dl::Status* status, int state);
int ea_drv_idx(ea_daeac_idx* i, dl::Status* status, int state);
int ea_drv_rewind(ea_daeac_tbl* t, dl::Status* status);
int ea_drv_fetch_seq(ea_daeac_tbl* t, dl::Status* status);
int ea_drv_fetch_idx(ea_daeac_idx* i, dl::Status* status);
int ea_drv_prepare_idx(ea_daeac_idx* i, dl::Status* status);
int ea_drv_syscat_support(int kind, ea_env* env, ea_tbl* tbl, dl::Status* status, int* action);
int ea_drv_decomp(ea_env_wk* wk, dl::Status* status, const char* options);
int ea_drv_debug_config(ea_debug* debug, int kind);

// The operations of the built-in drivers, in slot order (eastandin.cpp
// until each kind's own reader lands).
#define EA_DRIVER_OPS(prefix)                                                         \
  int prefix##_init_globals(ea_debug* debug, dl::Status* status);                    \
  int prefix##_debug_config(ea_debug* debug, dl::Status* status);                    \
  int prefix##_env_cache(ea_env_wk* wk, dl::Status* status, int state);              \
  int prefix##_db_cache(ea_env* env, ea_db_wk* wk, dl::Status* status, int state);   \
  int prefix##_tbl_cache(ea_env* env, ea_tbl_wk* wk, dl::Status* status, int state); \
  int prefix##_tbl(ea_daeac_tbl* t, dl::Status* status, int state);                  \
  int prefix##_idx(ea_daeac_idx* i, dl::Status* status, int state);                  \
  int prefix##_rewind(ea_daeac_tbl* t, dl::Status* status);                          \
  int prefix##_fetch_seq(ea_daeac_tbl* t, dl::Status* status);                       \
  int prefix##_fetch_idx(ea_daeac_idx* i, dl::Status* status);                       \
  int prefix##_prepare_idx(ea_daeac_idx* i, dl::Status* status);                     \
  int prefix##_syscat_support(ea_env* env, ea_tbl* tbl, dl::Status* status, int* action); \
  int prefix##_decomp(ea_env_wk* wk, dl::Status* status, const char* options);

EA_DRIVER_OPS(ea_vkb)
EA_DRIVER_OPS(ea_ffl)
EA_DRIVER_OPS(ea_qvl)
EA_DRIVER_OPS(ea_eac)
EA_DRIVER_OPS(ea_xml)
EA_DRIVER_OPS(ea_ddl)
EA_DRIVER_OPS(ea_sys)

// How often each kind's init_globals ran (a probe of the stand-in drivers;
// it goes with them).
int ea_standin_init_globals_calls(int kind);

// 11203: the kind's driver does not serve the slot.
int ea_drv_not_served(dl::Status* status, int kind, const char* prefix, const char* slot,
                      const char* file, const char* routine, int line);
#define EA_DRV_NOT_SERVED(st, kind, prefix, slot) \
  ea_drv_not_served((st), (kind), (prefix), (slot), __FILE__, __func__, __LINE__)

#endif
