// Names of catalogue codes and objects: code names and look-ups, the catalogue
// checksum, quoted and qualified names, access-right and format texts, and
// helpers over column and component lists. Pure functions over the caller's
// data (the look-ups use the process locale); any thread may call them.
#ifndef VORQUAL_EANAMES_H
#define VORQUAL_EANAMES_H

#include "eacommon.h"

// ---- code names and look-ups
extern "C" {
const char* ea_environment_type_name(int code);
const char* ea_environment_node_type_name(int code);
int ea_environment_node_type(const char* name);
const char* ea_database_type_name(int code);
const char* ea_database_type_abbr(int code);
int ea_database_type(const char* name);
int ea_database_class(int type);
const char* ea_database_class_name(int code);
const char* ea_database_subtype_name(int code);
const char* ea_database_subtype_abbr(int code);
int ea_database_subtype(const char* name);
const char* ea_table_type_name(int code);
const char* ea_table_type_abbr(int code);
const char* ea_table_role_name(int code);
const char* ea_table_data_caching_name(int code);
const char* ea_table_qvl_type_name(int code);
const char* ea_column_type_name(int code);
const char* ea_constraint_type_name(int code);
const char* ea_index_type_name(int code);
const char* ea_index_type_abbr(int code);
int ea_index_type(const char* name);
const char* ea_index_comp_type_name(int code);
const char* ea_index_comp_type_abbr(int code);
const char* ea_indexmaintenance_type_name(int code);
}

// ---- checksum and names

// Mixes an item (its type byte, then its data: a terminated text when
// length is 0, length bytes when positive, none when negative or null).
extern "C" void ea_checksum(uint32_t* cksum, uint8_t type, const void* data, int length);

int ea_find_user_uclass(ea_env* env, int num, ea_uclass** uclass, dl::Status* status);

// allow and disallow must each hold EA_ACCESSRIGHTS_SIZE bytes.
#define EA_ACCESSRIGHTS_SIZE 160
void ea_accessrights_strings(const ea_uclass* uclass, char* allow, char* disallow);

// output must hold EA_FORMAT_SIZE bytes plus the picture's length.
#define EA_FORMAT_SIZE 200
int ea_format_string(char* output, int fmt_options, const char* picture,
                     const dl_data_qvl_dt_fmt_t* format);

// Name outputs hold EA_FULL_NAME_SIZE bytes: three quoted names of at most
// 64 characters with their separators.
#define EA_FULL_NAME_SIZE 280
void ea_full_env_name(const ea_env* env, char* output);
void ea_full_db_name(const ea_db* db, char* output);
void ea_full_db_list_name(const ea_db_list* entry, char* output);
void ea_full_tbl_name(const ea_tbl* tbl, char* output);
void ea_wk_full_tbl_name(const ea_tbl_wk* tbl, char* output);
void ea_full_tbl_list_name(const ea_tbl_list* entry, char* output);
int ea_qualify_tbl_name(const ea_tbl* tbl, char* output);
int ea_qualify_tbl_list_name(const ea_tbl_list* entry, char* output);

// ---- column and component lists
#define EA_DATATYPE_MIXED 99
int ea_get_idxcs_datatype(int first, int count, const ea_idx* idx);
int ea_get_columns_qvl_datatype(int count, ea_col* const* cols);
bool ea_columns_match(int count1, ea_col* const* list1, int count2, ea_col* const* list2,
                      bool same_order);
void ea_reorder_columns(int ref_count, ea_col* const* ref, int count, ea_col** cols, int,
                        ea_col** parallel);

#endif
