// Catalogue indexes and what rests on them: building a cached index from its
// working record with its optimiser verdicts, index option words, multi-index
// records, objects the access layer attaches to tables, default row images,
// and the conversion of cached tables and databases into the foundation
// library's table model. Callers hold Ea_mtx or go through an exported
// routine that takes it.
#ifndef VORQUAL_EAIDX_H
#define VORQUAL_EAIDX_H

#include <cstdint>

#include "eacommon.h"
#include "eaconnect.h"
#include "eawk.h"

namespace dl {
class Tbl;
class Db;
}  // namespace dl

// Optimisation bits that indexes carry (words of the option OPTIMIZATION).
enum : uint64_t {
  EA_OPT_MDKQUAL = 0x10,
  EA_OPT_ASKQUAL = 0x40,
  EA_OPT_ORDERBY = 0x100,
  EA_OPT_AGGREGATION = 0x400,
  EA_OPT_ASKLINK = 0x1000,
  EA_OPT_IDXRETRIEVAL = 0x4000,
  EA_OPT_DISTINCT_KEY = 0x100000,
  EA_OPT_MDKLINK = 0x400000,
  EA_OPT_ASK_SET = 0x5540,  // ASKQUAL ORDERBY AGGREGATION ASKLINK IDXRETRIEVAL
};

enum { EA_IDX_METHOD_ASK = 5, EA_IDX_METHOD_MDK = 6, EA_IDX_QVLID_FIELD = 1024 };

// Room an option-word text needs, terminator included.
#define EA_IDX_OPTIONS_SIZE 124

// ---- index objects (eaidx.cpp); ea_load_idx_cache is declared in eaconnect.h

// Write the option words of an ASK or MDK index into out (at least
// EA_IDX_OPTIONS_SIZE bytes) and return the length; other methods get "".
int ea_idx_options(const ea_idx* idx, bool derived, char* out);
int ea_wk_idx_options(const ea_idx_wk* idx, bool derived, char* out);

// ---- multi-index records (eamulti.cpp)

extern "C" {
int ea_iget_multi_idx_cache(int num_data_idxs, ea_idx** data_idxs, int num_fk_idxs,
                            ea_idx** fk_idxs, ea_multi_idx** out, int method, int ownership,
                            dl::Status* status);
int ea_iregister_multi_idx_cache(ea_multi_idx* multi, int ownership, dl::Status* status);
int ea_irelease_multi_idx_cache(ea_multi_idx* multi, int ownership, dl::Status* status);
}

// ---- attached objects and default row images (eaattach.cpp)
// The three release routines neither clear nor fill the status: they return
// its error as they found it. ea_call_drv_mr_routine is declared in
// eaconnect.h.

extern "C" {
void ea_register_drv_mr(ea_tbl* tbl, void* drv_mr, void* mr_routine);
int ea_free_tbl_drv_mr(ea_tbl* tbl, dl::Status* status);
int ea_free_db_drv_mr(ea_db* db, dl::Status* status);
int ea_free_env_drv_mr(ea_env* env, dl::Status* status);
int ea_load_default_row_image(ea_tbl* tbl, dl::Status* status);
}

// ---- table definitions for the foundation table model (eatbldl.cpp)

// Conversion option bits.
enum {
  EA_DL_NATIVE_IDXS = 0x01,
  EA_DL_QVL_IDXS = 0x02,
  EA_DL_USER_PSEUDO = 0x08,
  EA_DL_KEYS = 0x10,
  EA_DL_QVLID = 0x20,
  EA_DL_PHYSICAL = 0x40,
};

// t is constructed and empty; what it gets is registered on mem_handle (0
// means 2) and stays there after a failure, for the caller to release.
// remaining (may be null) holds at least 257 bytes.
int ea_tbl_to_dl_tbl(dl::Tbl* t, ea_tbl* tbl, int options, int mem_handle, char* remaining,
                     dl::Status* status);
// The checksum arrays hold one entry per table of db; each node array of
// tbls_partitioned/tbls_unindexed one flag per table; any may be null.
int ea_db_to_dl_db(dl::Db* d, ea_db* db, int options, int mem_handle,
                   unsigned int* col_checksums, unsigned int* idx_checksums,
                   bool** tbls_partitioned, bool** tbls_unindexed, dl::Status* status);
int ea_dl_tbl_idxs_unique(dl::Tbl* t, ea_tbl* tbl, dl::Status* status);
int ea_tbltype_to_ffltype(int type);  // its inverse is in eawk.h
int ea_consttype_to_dlconst_type(int type);
int ea_consttype_from_dlconst_type(int type);
int ea_idxtype_to_dlidx_type(int type);
int ea_idxtype_from_dlidx_type(int type);

// Cardinalities for the optimiser (statistics; eastandin.cpp until they land).
uint64_t ea_tbl_cardinality(const ea_tbl* tbl);
uint64_t ea_col_cardinality(const ea_col* col);

#endif
