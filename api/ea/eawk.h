// Services on working records that every catalogue source uses: index-kernel
// names of tables and columns, statistics and index-definition checksums,
// index-side types of data types and table types of flat files.
// Pure functions over the caller's records; any thread may call them.
#ifndef VORQUAL_EAWK_H
#define VORQUAL_EAWK_H

#include "eacommon.h"

#define EA_VK_NAME_MAX 32  // characters of an index-kernel name

// ---- index-kernel names
// out must hold EA_VK_NAME_SIZE bytes; returns the name's length.
int ea_make_vk_name(const char* name, char* out);
// Writes position (at least three digits) into a made name, keeping it
// within EA_VK_NAME_MAX characters.
void ea_fix_dup_vk_name(char* name, int position);
int ea_wk_col_list_vk_name(ea_tbl_list_wk* tbl, ea_col_list_wk* col, dl::Status* status);
int ea_wk_tbl_list_vk_name(ea_env_wk* env, ea_tbl_list_wk* tbl, dl::Status* status);
int ea_wk_col_vk_name(ea_tbl_wk* tbl, ea_col_wk* col, dl::Status* status);
int ea_wk_tbl_vk_name(ea_db_wk* db, ea_tbl_wk* tbl, dl::Status* status);
int ea_wk_idx_vk_name(ea_tbl_wk* tbl, ea_idx_wk* idx, dl::Status* status);

// ---- checksums
uint32_t ea_wk_stats_checksums(ea_tbl_wk* tbl);
void ea_wk_db_qvl_checksum(ea_db_wk* db);
void ea_wk_col_qvl_checksum(ea_db_wk* db, const ea_col_wk* col);
void ea_wk_idxc_qvl_checksum(ea_db_wk* db, const ea_idxc_wk* idxc);

// ---- types
// Usage codes the index-side rules look at.
enum { EA_USAGE_LATITUDE = 7, EA_USAGE_LONGITUDE = 8, EA_USAGE_ROWID = 10 };
void ea_apply_qvl_datatype(int datatype, int length, int usage,
                           const dl_data_qvl_dt_fmt_t* format, int* qvl_datatype,
                           int* qvl_length);
int ea_tbl_type(const char* physical, const char* options, int db_type, int* tbl_type,
                dl::Status* status);
int ea_tbltype_from_ffltype(int ffl_type);

#endif
