// Catalogue tables and what hangs below them: loading a table through its
// source driver at the table and full levels, columns, constraints and cross
// references, pseudo-columns, filters and working-record services, lock
// files, and the system-table row movers. Callers hold Ea_mtx (the exported
// cache routines take it); no routine here takes a lock of its own.
#ifndef VORQUAL_EATBL_H
#define VORQUAL_EATBL_H

#include <cstddef>
#include <cstdint>

#include "eacommon.h"

// ---- tables (eatbl.cpp)

// Finds the table in env's table list and builds it at `level` (16, 32 or
// 48). Null or empty env_name/db_name count as not given. On success *out has
// no owners; on failure *out is null and nothing of the table stays cached.
// `ownership` is only traced.
int ea_load_tbl_cache(ea_env* env, const char* env_name, const char* db_name,
                      const char* tbl_name, ea_tbl** out, int ownership, int level,
                      dl::Status* status);
// Raises a table cached at level 16 to `level`; on failure the table is back
// at level 16 and stays cached.
int ea_expand_tbl_cache(ea_env* env, ea_tbl* tbl, int ownership, int level, dl::Status* status);
// Related tables, extended column texts, foreign keys and native indexes.
int ea_load_tbl_full_data(ea_env* env, ea_tbl* tbl, ea_tbl_wk* wk, dl::Status* status);
// Installed (index-kernel) indexes of the table.
int ea_load_tbl_qvl_data(ea_env* env, ea_tbl* tbl, ea_tbl_wk* wk, dl::Status* status);
// One automatic pseudo-column per MDK composite key; skipped composites are
// dropped without an error.
int ea_load_tbl_autopseudos(ea_env* env, ea_tbl* tbl, ea_tbl_wk* wk, dl::Status* status);

// ---- building the table level (eatblbuild.cpp)

// Builds the table level (16) of a zeroed cache slot from its working record.
// `entry` is accepted and not used. On failure the table is partly filled and
// the caller unloads it.
int ea_load_tbl_data(ea_env* env, ea_tbl* tbl, ea_tbl_wk* wk, ea_tbl_list* entry,
                     dl::Status* status);
// target (EA_PATH_SIZE bytes) receives source with the first occurrence of
// placeholder replaced by replacement. A result longer than 255 characters
// fails with the ENAMETOOLONG message (target then holds an empty text).
int ea_wk_placeholder(const char* source, char* target, const char* placeholder,
                      const char* replacement, dl::Status* status);

// ---- columns (eacol.cpp, catb)

int ea_load_col_data(ea_env* env, ea_tbl* tbl, int position, ea_col_wk* wk, dl::Status* status);
// wk may be null (automatic pseudo-columns): defaults only.
int ea_load_col_extended(ea_tbl* tbl, ea_col* col, ea_col_wk* wk, dl::Status* status);
// wk may be null.
int ea_load_extended(ea_extended* extended, const ea_extended_wk* wk, const char* name,
                     int mem_handle, dl::Status* status);
// With mem_handle 0 they write into the text *result already holds (nothing
// when it is null).
int ea_make_heading(char** result, int mem_handle, const char* source, dl::Status* status);
int ea_make_prompt(char** result, int mem_handle, const char* source, dl::Status* status);
int ea_make_label(char** result, int mem_handle, const char* source, dl::Status* status);
void ea_default_format(int datatype, int32_t* length, dl_data_qvl_dt_fmt_t* format);
// text is upper-cased in place; any result pointer may be null.
int ea_translate_format(uint32_t* options, char** picture, dl_data_qvl_dt_fmt_t* format,
                        char* text, int mem_handle, dl::Status* status);
int ea_validate_col_option(uint32_t bits, uint32_t option, uint32_t conflicts,
                           dl::Status* status);
// format may be null.
void ea_apply_qvl_datatype(int datatype, int length, int usage,
                           const dl_data_qvl_dt_fmt_t* format, int32_t* qvl_datatype,
                           int32_t* qvl_length);
bool ea_is_valid_name(const char* name, bool internal);
// Attaches a column's statistics views (a stand-in until statistics land).
int ea_load_col_stats(ea_col* col, dl::Status* status);

// ---- constraints and cross references (eaconst.cpp, catb)

// Fills dest[0 .. count-1], each a new constraint made on mem_handle, from
// src[0 .. count-1].
int ea_load_tbl_constraints(ea_env* env, ea_tbl* tbl, int mem_handle, int count, ea_const** dest,
                            const ea_const_wk* src, dl::Status* status);
// On a match links the two: the constraint's idx and, when it has none, the
// index's constr.
bool ea_constr_matches_idx(ea_const* constraint, ea_idx* idx);
int ea_idx_is_unique(ea_tbl* tbl, ea_idx* idx);
int ea_cross_ref_tbl_cache(ea_env* env, ea_tbl* tbl, dl::Status* status);
// kind: "parent", "child", "view" or "source" (traced only).
int ea_load_tbl_xref(ea_tbl* tbl, const ea_ref_tbl_wk* ref, const char* kind, ea_tbl** result,
                     dl::Status* status);
int ea_cross_ref_idx_file(ea_env* env, ea_idx* idx, dl::Status* status);
int ea_cross_ref_tbl_idx_files(ea_env* env, ea_tbl* tbl, dl::Status* status);
int ea_load_tbl_qvl_flags(ea_env* env, ea_tbl* tbl, dl::Status* status);
int ea_const_creates_idx_settings(int type, int subtype, uint8_t* pk, uint8_t* fk, uint8_t* uk);

// ---- pseudo-columns, filters and working-record services (eapseudo.cpp, catb)

int ea_wk_rowid_col(ea_tbl_wk* wk, int db_type, int db_subtype, dl::Status* status);
int ea_wk_unique_const_col(ea_tbl_wk* wk, int db_type, int db_subtype, dl::Status* status);
// Returns the length, also stored in *length.
int ea_rowid_datatype_length(int db_type, int db_subtype, int32_t* datatype, int32_t* length);
bool ea_uk_is_wb4byte_int(int db_type, int tbl_type, int num_native_idxs, const char* options);
void ea_wk_idx_dataclass(ea_idx_wk* idx);
void ea_wk_idx_composite(ea_idx_wk* idx, ea_tbl_wk* tbl);
// entry and col_format may be null. Returns the component's offset.
int ea_wk_idxc_offset_length(ea_idxc_wk* idxc, const ea_tbl_list* entry, int offset, int length,
                             int method, int col_type, int col_length, int col_usage,
                             const char* col_format);
void ea_idxc_ext_offset_length(int qvl_datatype, int length, int offset, int col_type,
                               int col_length, int32_t* ext_offset, int32_t* ext_length);
int ea_idx_char_options(const ea_idx* idx, int* case_insensitive, int* case_sensitive,
                        int* excluded_words, int* no_exclude);
int ea_tbl_type(const char* physical, const char* options, int db_type, int32_t* tbl_type,
                dl::Status* status);
int ea_construct_autopseudo_as(ea_tbl* tbl, ea_tbl_wk* wk, ea_col_wk* col, ea_idx_wk* idx,
                               int32_t* datatype, int32_t* length, dl::Status* status);
// prefix: "" for a whole statement, "KT_WHERE" for a condition.
int ea_parse_sql(ea_tbl* tbl, dl::Status* status, const char* prefix, const char* text,
                 dl_node_t** result);
// The filter text on the table's mem_handle, or null on failure (status set).
char* ea_build_autofilter(ea_tbl* tbl, const char* filter, int batch_deletes, dl::Status* status);

// ---- catalogue locks and index files (ealock.cpp, catc)
// The function ea_lock hides the record's name: write ea_lock_t for the type
// wherever this header is included.

int ea_create_lock(ea_lock_t* lock, ea_db* db, int type, int mem_handle, const char* name,
                   dl::Status* status);
// function: 1 WAIT_LOCK, 2 NOWAIT_LOCK, 3 UNLOCK; type: 1 SHARED .. 4 UPGRADE.
int ea_lock(ea_lock_t* lock, int function, int type, dl::Status* status);
int ea_destroy_lock(ea_lock_t* lock, dl::Status* status);
void ea_index_directory(char* prefix, const char* db_name);
// suffix may be null; access 1 read, 2 read and write.
int ea_check_index_access(const char* prefix, const char* suffix, int access,
                          const char* routine, dl::Status* status);
// Writes at most size bytes (terminated); returns the length the whole name
// needs, as snprintf does.
int ea_pin_target_filename(const ea_tbl* tbl, char* buffer, size_t size);

// ---- system-table row movers (earow.cpp)
// Each stores into row + col->row_offset; a conversion's failure is returned
// (0 or the converter's status code, status filled).

int ea_sel_move_zeroes(const ea_col* col, char* row, dl::Status* status);
int ea_sel_move_int(const ea_col* col, char* row, int32_t value, dl::Status* status);
int ea_sel_move_uint(const ea_col* col, char* row, uint32_t value, dl::Status* status);
int ea_sel_move_uint64(const ea_col* col, char* row, uint64_t value, dl::Status* status);
int ea_sel_move_char(const ea_col* col, char* row, int value, dl::Status* status);
int ea_sel_move_string(const ea_col* col, char* row, const char* value, dl::Status* status);
int ea_sel_move_default(const ea_col* col, char* row, dl::Status* status);

#endif
