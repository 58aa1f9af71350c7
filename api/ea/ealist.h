// Database and table name lists of environments: copying entries between
// environments and keeping their qualification levels consistent as entries
// come and go, together with the cached databases and tables of those names.
// Callers hold Ea_mtx (the catalogue's exported routines take it).
#ifndef VORQUAL_EALIST_H
#define VORQUAL_EALIST_H

#include "eacommon.h"

int ea_copy_db_list(ea_db_list* to, const ea_db_list* from);
int ea_copy_tbl_list(ea_tbl_list* to, const ea_tbl_list* from, int mem_handle,
                     dl::Status* status);
int ea_upgrade_db_qual_level(ea_env* env, ea_db_list* entry, dl::Status* status);
int ea_downgrade_db_qual_level(ea_env* env, ea_db_list* entry, dl::Status* status);
int ea_upgrade_tbl_qual_level(ea_env* env, ea_tbl_list* entry, dl::Status* status);
int ea_downgrade_tbl_qual_level(ea_env* env, ea_tbl_list* entry, dl::Status* status);

#endif
