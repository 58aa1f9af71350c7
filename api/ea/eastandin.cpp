// Stand-ins of the catalogue library: routines of later subsystems with their
// final signatures, each block replaced by its owner's unit when that lands.
// A stand-in does what is right with its feature off or fails with a status.
#include <cstring>

#include "dlmem.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eadebug.h"
#include "eaconnect.h"
#include "eadrv.h"
#include "dllocale.h"
#include "dlsprint.h"

// ---- driver tables of the source kinds (ea)
// Until the compiled-environment reader (kind 2), the flat-file, installed-
// index and system-table drivers (3, 4, 99), the XML environment and system
// catalogue (6, 5) and the working catalogue (8) land. Slots a kind does not
// serve answer 11203 as they will for good; slots it will serve but that are
// not built yet answer 11203 too, so that a connect ends with "no driver"
// rather than with a pretended result. Kind 4 answers as with no installed
// indexes; kind 5 delivers a system catalogue of one database and no tables.

namespace {

int Ea_standin_init_calls[100];  // init_globals calls per kind

int standin_init(int kind, dl::Status* status) {
  status->clear();
  ++Ea_standin_init_calls[kind];
  return 0;
}

int succeed(dl::Status* status) {
  status->clear();
  return 0;
}

int action_none(dl::Status* status, int* action) {
  status->clear();
  if (action) *action = 0;
  return 0;
}

// Allocates count zeroed records on the working handle of a request.
template <typename T>
T* wk_alloc(int handle, int count, const char* context, dl::Status* status) {
  auto* p = static_cast<T*>(
      dl_mem_icalloc(handle, static_cast<size_t>(count), sizeof(T), 8, __FILE__, __LINE__));
  if (!p) DL_NOMEM(status, context, sizeof(T) * static_cast<size_t>(count));
  return p;
}

const char kSyscatName[] = "$SYSTEM_CATALOG";
const int kEnvmapDbType = 223;

}  // namespace

int ea_standin_init_globals_calls(int kind) {
  return kind >= 0 && kind < 100 ? Ea_standin_init_calls[kind] : 0;
}

#define EA_STANDIN_NOT_SERVED(prefix, kind, slot, params)  \
  int prefix##_##slot params {                                  \
    return EA_DRV_NOT_SERVED(status, kind, #prefix, #slot);     \
  }

#define EA_STANDIN_COMMON(prefix, kind)                                          \
  int prefix##_init_globals(ea_debug*, dl::Status* status) {                     \
    return standin_init(kind, status);                                           \
  }                                                                              \
  int prefix##_debug_config(ea_debug*, dl::Status* status) { return succeed(status); }

#define EA_STANDIN_ENV(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, env_cache, (ea_env_wk*, dl::Status* status, int))
#define EA_STANDIN_DB(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, db_cache, (ea_env*, ea_db_wk*, dl::Status* status, int))
#define EA_STANDIN_TBLC(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, tbl_cache, (ea_env*, ea_tbl_wk*, dl::Status* status, int))
#define EA_STANDIN_TBL(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, tbl, (ea_daeac_tbl*, dl::Status* status, int))
#define EA_STANDIN_IDX(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, idx, (ea_daeac_idx*, dl::Status* status, int))
#define EA_STANDIN_REWIND(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, rewind, (ea_daeac_tbl*, dl::Status* status))
#define EA_STANDIN_FETCH_SEQ(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, fetch_seq, (ea_daeac_tbl*, dl::Status* status))
#define EA_STANDIN_FETCH_IDX(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, fetch_idx, (ea_daeac_idx*, dl::Status* status))
#define EA_STANDIN_PREPARE_IDX(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, prepare_idx, (ea_daeac_idx*, dl::Status* status))
#define EA_STANDIN_DECOMP(prefix, kind) \
  EA_STANDIN_NOT_SERVED(prefix, kind, decomp, (ea_env_wk*, dl::Status* status, const char*))
#define EA_STANDIN_SYSCAT_NONE(prefix)                                           \
  int prefix##_syscat_support(ea_env*, ea_tbl*, dl::Status* status, int* action) { \
    return action_none(status, action);                                          \
  }

// Kind 2: the compiled-environment reader. Its environment, database and
// decompile slots are built (eavkbenv.cpp), its table slot too
// (eavkbtbc.cpp); its system-catalogue slots wait for the system-table
// reader, and it supplies no system-table rows.
EA_STANDIN_TBL(ea_vkb, EA_ENV_ENV)
EA_STANDIN_IDX(ea_vkb, EA_ENV_ENV)
EA_STANDIN_REWIND(ea_vkb, EA_ENV_ENV)
EA_STANDIN_FETCH_SEQ(ea_vkb, EA_ENV_ENV)
EA_STANDIN_FETCH_IDX(ea_vkb, EA_ENV_ENV)
EA_STANDIN_PREPARE_IDX(ea_vkb, EA_ENV_ENV)
EA_STANDIN_SYSCAT_NONE(ea_vkb)

// Kind 3: flat files connected directly.
EA_STANDIN_COMMON(ea_ffl, EA_ENV_FFL)
EA_STANDIN_ENV(ea_ffl, EA_ENV_FFL)
EA_STANDIN_DB(ea_ffl, EA_ENV_FFL)
EA_STANDIN_TBLC(ea_ffl, EA_ENV_FFL)
int ea_ffl_tbl(ea_daeac_tbl*, dl::Status* status, int) { return succeed(status); }
EA_STANDIN_IDX(ea_ffl, EA_ENV_FFL)
EA_STANDIN_REWIND(ea_ffl, EA_ENV_FFL)
EA_STANDIN_FETCH_SEQ(ea_ffl, EA_ENV_FFL)
EA_STANDIN_FETCH_IDX(ea_ffl, EA_ENV_FFL)
EA_STANDIN_PREPARE_IDX(ea_ffl, EA_ENV_FFL)
EA_STANDIN_SYSCAT_NONE(ea_ffl)
EA_STANDIN_DECOMP(ea_ffl, EA_ENV_FFL)

// Kind 4: installed indexes; as for a database with none installed.
EA_STANDIN_COMMON(ea_qvl, EA_ENV_QVL)
int ea_qvl_env_cache(ea_env_wk*, dl::Status* status, int) { return succeed(status); }
int ea_qvl_db_cache(ea_env*, ea_db_wk*, dl::Status* status, int) { return succeed(status); }
int ea_qvl_tbl_cache(ea_env*, ea_tbl_wk*, dl::Status* status, int) { return succeed(status); }
int ea_qvl_tbl(ea_daeac_tbl*, dl::Status* status, int) { return succeed(status); }
int ea_qvl_idx(ea_daeac_idx*, dl::Status* status, int) { return succeed(status); }
int ea_qvl_rewind(ea_daeac_tbl*, dl::Status* status) { return succeed(status); }
int ea_qvl_fetch_seq(ea_daeac_tbl*, dl::Status* status) {
  // No installed index, so no row: the end of rows (11032) at once.
  status->clear();
  return DL_FAIL(status, DL_RAND_EXHAUSTED);
}
int ea_qvl_fetch_idx(ea_daeac_idx*, dl::Status* status) {
  status->clear();
  return DL_FAIL(status, DL_RAND_EXHAUSTED);
}
int ea_qvl_prepare_idx(ea_daeac_idx*, dl::Status* status) { return succeed(status); }
EA_STANDIN_SYSCAT_NONE(ea_qvl)
EA_STANDIN_DECOMP(ea_qvl, EA_ENV_QVL)

// Kind 5: the system catalogue, one database of type ENVMAP on the local
// node 0 and no tables, which every connect needs.
EA_STANDIN_COMMON(ea_eac, EA_ENV_EAC)

int ea_eac_env_cache(ea_env_wk* wk, dl::Status* status, int state) {
  status->clear();
  if (state != EA_STATE_CONNECTED) return 0;
  if (!wk) return DL_NULL_ARG(status, "wk");
  if (!wk->mem_handle) return DL_NULL_ARG(status, "wk->mem_handle");
  auto* nodes = wk_alloc<ea_env_node_wk>(wk->mem_handle, 1, "w.nodes", status);
  if (!nodes) return status->error;
  auto* dbs = wk_alloc<ea_db_list_wk>(wk->mem_handle, 1, "w.db_list", status);
  if (!dbs) return status->error;
  dl_strncpy(wk->name, kSyscatName, sizeof wk->name);
  wk->type = EA_ENV_EAC;
  nodes[0].num = 0;
  nodes[0].type = 2;  // UNPARTITIONED
  nodes[0].local = 1;
  wk->num_nodes = 1;
  wk->nodes = nodes;
  dl_strncpy(dbs[0].db_name, kSyscatName, sizeof dbs[0].db_name);
  wk->num_db_list = 1;
  wk->db_list = dbs;
  wk->num_dbs = 1;
  return 0;
}

int ea_eac_db_cache(ea_env*, ea_db_wk* wk, dl::Status* status, int state) {
  status->clear();
  if (state != EA_STATE_CONNECTED) return 0;
  if (!wk) return DL_NULL_ARG(status, "wk");
  if (!wk->mem_handle) return DL_NULL_ARG(status, "wk->mem_handle");
  auto* nodes = wk_alloc<ea_db_node_wk>(wk->mem_handle, 1, "w.nodes", status);
  if (!nodes) return status->error;
  dl_strncpy(wk->name, kSyscatName, sizeof wk->name);
  wk->num = 1;
  wk->type = kEnvmapDbType;
  wk->system_db = 1;
  wk->metadata_type = 1;
  nodes[0].node_num = 0;
  nodes[0].type = kEnvmapDbType;
  wk->num_nodes = 1;
  wk->nodes = nodes;
  wk->num_tbls = 0;
  return 0;
}

int ea_eac_tbl_cache(ea_env*, ea_tbl_wk*, dl::Status* status, int state) {
  // The stand-in catalogue has no tables to read.
  if (state != EA_STATE_CONNECTED) return succeed(status);
  return EA_DRV_NOT_SERVED(status, EA_ENV_EAC, "ea_eac", "tbl_cache");
}

EA_STANDIN_TBL(ea_eac, EA_ENV_EAC)
EA_STANDIN_IDX(ea_eac, EA_ENV_EAC)
EA_STANDIN_REWIND(ea_eac, EA_ENV_EAC)
EA_STANDIN_FETCH_SEQ(ea_eac, EA_ENV_EAC)
EA_STANDIN_FETCH_IDX(ea_eac, EA_ENV_EAC)
EA_STANDIN_PREPARE_IDX(ea_eac, EA_ENV_EAC)
EA_STANDIN_SYSCAT_NONE(ea_eac)
EA_STANDIN_DECOMP(ea_eac, EA_ENV_EAC)

// Kind 6: XML environments. The two hooks are built (eaxml.cpp).
int ea_xml_init_globals(ea_debug* debug, dl::Status* status);
int ea_xml_debug_config(ea_debug* debug, dl::Status* status);
EA_STANDIN_ENV(ea_xml, EA_ENV_XML)
EA_STANDIN_DB(ea_xml, EA_ENV_XML)
EA_STANDIN_TBLC(ea_xml, EA_ENV_XML)
EA_STANDIN_TBL(ea_xml, EA_ENV_XML)
EA_STANDIN_IDX(ea_xml, EA_ENV_XML)
EA_STANDIN_REWIND(ea_xml, EA_ENV_XML)
EA_STANDIN_FETCH_SEQ(ea_xml, EA_ENV_XML)
EA_STANDIN_FETCH_IDX(ea_xml, EA_ENV_XML)
EA_STANDIN_PREPARE_IDX(ea_xml, EA_ENV_XML)
EA_STANDIN_SYSCAT_NONE(ea_xml)
EA_STANDIN_DECOMP(ea_xml, EA_ENV_XML)

// Kind 8: environments kept as DDL.
EA_STANDIN_COMMON(ea_ddl, EA_ENV_DDL)
EA_STANDIN_ENV(ea_ddl, EA_ENV_DDL)
EA_STANDIN_DB(ea_ddl, EA_ENV_DDL)
EA_STANDIN_TBLC(ea_ddl, EA_ENV_DDL)
EA_STANDIN_TBL(ea_ddl, EA_ENV_DDL)
EA_STANDIN_IDX(ea_ddl, EA_ENV_DDL)
EA_STANDIN_REWIND(ea_ddl, EA_ENV_DDL)
EA_STANDIN_FETCH_SEQ(ea_ddl, EA_ENV_DDL)
EA_STANDIN_FETCH_IDX(ea_ddl, EA_ENV_DDL)
EA_STANDIN_PREPARE_IDX(ea_ddl, EA_ENV_DDL)
EA_STANDIN_SYSCAT_NONE(ea_ddl)
EA_STANDIN_DECOMP(ea_ddl, EA_ENV_DDL)

// Kind 99: system tables from cached objects.
EA_STANDIN_COMMON(ea_sys, EA_ENV_SYS)
EA_STANDIN_ENV(ea_sys, EA_ENV_SYS)
EA_STANDIN_DB(ea_sys, EA_ENV_SYS)
EA_STANDIN_TBLC(ea_sys, EA_ENV_SYS)
EA_STANDIN_TBL(ea_sys, EA_ENV_SYS)
EA_STANDIN_IDX(ea_sys, EA_ENV_SYS)
EA_STANDIN_REWIND(ea_sys, EA_ENV_SYS)
EA_STANDIN_FETCH_SEQ(ea_sys, EA_ENV_SYS)
EA_STANDIN_FETCH_IDX(ea_sys, EA_ENV_SYS)
EA_STANDIN_PREPARE_IDX(ea_sys, EA_ENV_SYS)
EA_STANDIN_SYSCAT_NONE(ea_sys)
EA_STANDIN_DECOMP(ea_sys, EA_ENV_SYS)

#define EA_STANDIN_LOADER(prefix, table)            \
  int ea_load_##prefix##_driver(dl::Status* status) { \
    table.init_globals = ea_##prefix##_init_globals; \
    table.debug_config = ea_##prefix##_debug_config; \
    table.env_cache = ea_##prefix##_env_cache;       \
    table.db_cache = ea_##prefix##_db_cache;         \
    table.tbl_cache = ea_##prefix##_tbl_cache;       \
    table.tbl = ea_##prefix##_tbl;                   \
    table.idx = ea_##prefix##_idx;                   \
    table.rewind = ea_##prefix##_rewind;             \
    table.fetch_seq = ea_##prefix##_fetch_seq;       \
    table.fetch_idx = ea_##prefix##_fetch_idx;       \
    table.prepare_idx = ea_##prefix##_prepare_idx;   \
    table.syscat_support = ea_##prefix##_syscat_support; \
    table.decomp = ea_##prefix##_decomp;             \
    table.library[0] = '\0';                         \
    table.handle = -1;                               \
    return status->error;                            \
  }

EA_STANDIN_LOADER(vkb, Ea_vkb)
EA_STANDIN_LOADER(ffl, Ea_ffl)
EA_STANDIN_LOADER(qvl, Ea_qvl)
EA_STANDIN_LOADER(eac, Ea_eac)
EA_STANDIN_LOADER(xml, Ea_xml)
EA_STANDIN_LOADER(ddl, Ea_ddl)
EA_STANDIN_LOADER(sys, Ea_sys)

// ---- objects of later catalogue subsystems (ea)
// Extended texts, locks, statistics, constraint settings,
// valid names and the disconnect, until their own units land. Each does
// what is right with its feature off: no extended texts, no lock files, no
// statistics.

int ea_load_db_stats(ea_db*, dl::Status* status) { return succeed(status); }
int ea_unload_db_stats(ea_db*, dl::Status* status) { return succeed(status); }
int ea_unload_tbl_stats(ea_tbl*, dl::Status* status) { return succeed(status); }
int ea_unload_col_stats(ea_col*, dl::Status* status) { return succeed(status); }
int ea_unload_idx_stats(ea_idx*, dl::Status* status) { return succeed(status); }

// Gives up one ownership; the cache frees the environment when nobody owns
// it. No options but an empty text are served yet.
int ea_idisconnect(ea_env* env, const char* options, int ownership, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (!env) return DL_NULL_ARG(status, "env");
  if (options && options[0]) {
    DL_FAIL(status, DL_OPT_REFUSED);
    dl_status_text(status->msgs[0], options);
    return status->error;
  }
  if ((ownership == 0 && env->owners <= 0) || (ownership == 1 && env->indirect_owners <= 0)) {
    DL_FAIL(status, EA_BROKEN_LINK);
    dl_status_text(status->buffer,
                   ownership == 0 ? "env owners already 0" : "env indirect_owners already 0");
    return status->error;
  }
  return ea_irelease_env_cache(env, ownership, status);
}

// ---- column statistics (catb)
// Until the statistics land a column has no view: with statistics off
// there is nothing to attach.

int ea_load_col_stats(ea_col*, dl::Status* status) { return succeed(status); }

// ---- statistics, installed-index composites (ea)
// No statistics and no installed MDK composites yet.

int ea_load_tbl_stats(ea_tbl*, ea_tbl_wk*, bool, dl::Status* status) { return succeed(status); }

int ea_qvl_get_mdk_composites(ea_env*, ea_tbl_wk*, dl::Status* status) { return succeed(status); }

// ---- cardinalities (cati)
// Until the statistics land, as with statistics OFF: a table counts its
// auxiliary cardinality, a column no distinct values.
#include "eaidx.h"

uint64_t ea_tbl_cardinality(const ea_tbl* tbl) { return tbl ? tbl->aux_cardinality : 0; }
uint64_t ea_col_cardinality(const ea_col*) { return 0; }

