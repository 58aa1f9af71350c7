// The XML environment driver's private state and its helpers over a parsed
// environment document: name finders honouring the current environment node,
// working records, statistics and definition checksums built from the tree.
// For the driver's loaders only. An ea::xml::Env, its tree and its records are
// used by one thread at a time (the catalogue serves an environment to one
// thread); nothing here locks.
#ifndef VORQUAL_EAXML_H
#define VORQUAL_EAXML_H

// dlxmlenv.h first: it sets up the XSD runtime for the generated classes.
#include "dlxmlenv.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "eacommon.h"

namespace dl {
class Tbl;
}  // namespace dl

// ---- records of the view resolver (catalogue services)

struct ea_view_db;

// A table as the view resolver sees it; the rest of the catalogue's table
// fields are not needed by the resolver.
struct ea_tablep {
  char* name;
  uint32_t checksum;
};
typedef ea_tablep ea_tablep_t;

struct ea_columnp {
  char* name;
  uint32_t checksum;
  int32_t int_datatype;
  int32_t int_length;
  int32_t int_occurs;
  int32_t int_usage;
  // For a table of an XML environment: the document's Vorqual::column.
  void* sql_select;
};
typedef ea_columnp ea_columnp_t;

struct ea_view_tbl {
  ea_view_db* db;
  ea_tablep* tbl;
  int32_t col_cnt;
  ea_columnp** cols;
};
typedef ea_view_tbl ea_view_tbl_t;

// One database of the resolver, chained from ea::xml::Env view_db.
struct ea_view_db {
  char* name;
  int32_t num_tbls;
  ea_view_tbl** tbls;
  ea_view_db* next;
};
typedef ea_view_db ea_view_db_t;

enum { EA_VIEW_COL_COLUMN = 1, EA_VIEW_COL_EXPRESSION = 2 };

struct ea_view_col {
  int32_t type;        // EA_VIEW_COL_COLUMN or EA_VIEW_COL_EXPRESSION
  ea_columnp* col;     // the source column (type 1)
  char* alias;         // null when none
  int32_t int_datatype;
  int32_t int_length;  // -1 when not given
  int32_t int_usage;   // 0, or -1 when the source column has a usage
};
typedef ea_view_col ea_view_col_t;

struct ea_full_view {
  char* db_name;  // null for the view's own database
  char* tbl_name;
};
typedef ea_full_view ea_full_view_t;

namespace ea {
namespace xml {

// Numbers of the system catalogue tables used as indexes of cardinalities.
enum {
  SYS_ENVIRONMENT = 0,
  SYS_ENVIRONMENT_NODES = 1,
  SYS_DATABASES = 5,
  SYS_DATABASE_NODES = 6,
  SYS_INDEX_GROUPS = 8,
  SYS_INDEX_GROUP_INDEXES = 9,
  SYS_TABLES = 10,
  SYS_TABLE_NODES = 11,
  SYS_TABLE_PARTITIONS = 12,
  SYS_TABLE_CONSTRAINTS = 13,
  SYS_TABLE_CONSTRAINT_COLUMNS = 15,
  SYS_COLUMNS = 16,
  SYS_INDEXES = 19,
  SYS_INDEX_COMPONENTS = 21,
  SYS_ENVIRONMENT_XML = 27,
  SYS_TABLE_COUNT = 28,
};

// Per-database state; owned by Env::dbs.
struct Db {
  Db() = default;
  ~Db();  // closes and deletes the statistics stores in `stats`
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  std::map<std::string, int32_t> composite_idxs;
  std::map<std::string, bool> composite_mdks_done;
  int32_t num_consts = 0;
  int32_t num_idxgs = 0;
  // Open stores of the database, by database or database-node name; owned.
  std::map<std::string, dl::Stats*> stats;
};

// Per-table (or per-partition) state; owned by Env::tbls.
struct Tbl {
  Tbl() = default;
  ~Tbl();  // frees view_cols and full_views
  Tbl(const Tbl&) = delete;
  Tbl& operator=(const Tbl&) = delete;

  std::string db_name;
  std::string tbl_name;
  std::vector<Tbl*> view_tbls;
  std::vector<Tbl*> source_tbls;
  // Numbers given to the table's document objects (index, column,
  // constraint, index component ...), by the object's address.
  std::map<const void*, int32_t> numbers;
  int32_t num_view_cols = 0;
  ea_view_col** view_cols = nullptr;  // on DL_MEM_DATA_HANDLE, from ea_view_create
  int32_t num_full_views = 0;
  ea_full_view** full_views = nullptr;
};

// The driver's state of one connected XML environment. It owns the tree, the
// parser, the memory handle, the open descriptor and the Db and Tbl records:
// all are released by the destructor.
struct Env {
  Env() = default;
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  int32_t mem_handle = 0;  // 0 while none was made
  int32_t fd = 0;          // 0 while the file is not kept open
  dl::Xml* xml = nullptr;
  Vorqual::environmentType* e = nullptr;
  ea_env* env = nullptr;  // not owned
  ea_view_db* view_db = nullptr;  // on mem_handle
  int32_t cardinalities[SYS_TABLE_COUNT] = {};
  int32_t num_native_idxs = 0;
  const Vorqual::node* node = nullptr;  // current environment node; null when none
  std::map<std::string, Db*> dbs;       // by database name as written
  std::map<std::string, Tbl*> tbls;     // "DB.TABLE" or "DB.PARTITION" as written
};

// The record of the table (or partition) in `tbls`, or null.
Tbl* tbl_state(const Env* x, const Vorqual::database& db, const Vorqual::table& tbl,
               const Vorqual::partition* part);

}  // namespace xml
}  // namespace ea

// ---- module state

// The catalogue's trace settings as this module follows them (ten records).
extern ea_debug* Ea_xml_debug;
// Scratch status of the XML writer; one per thread.
extern thread_local dl::Status Ea_xml_status;

// ---- driver hooks
int ea_xml_init_globals(ea_debug* debug, dl::Status* status);
int ea_xml_debug_config(ea_debug* debug, dl::Status* status);

// ---- finders and small conversions (eaxml.cpp)
// Names are compared with dl_locale_stricmp; absent names never match.
// Routines with a status return its error (0 on success).

int ea_xml_env_node_find(const char* name, const Vorqual::environmentType& e,
                         const Vorqual::node** node, dl::Status* status);
Vorqual::node1* ea_xml_db_node_find(Vorqual::database& db, const Vorqual::node* env_node);
// The caller checks that the table has `nodes`.
Vorqual::node2* ea_xml_tbl_node_find(Vorqual::table& tbl, const Vorqual::node* env_node);
Vorqual::node3* ea_xml_col_node_find(Vorqual::column& col, const Vorqual::node* env_node);
Vorqual::node4* ea_xml_idx_node_find(Vorqual::index& idx, const Vorqual::node* env_node);
int ea_xml_tbl_list_find(const ea::xml::Env* x, const char* tbl_name, const Vorqual::database& db,
                         ea_tbl_list** entry, dl::Status* status);
// ordinal may be null.
int ea_xml_tbl_find(const ea::xml::Env* x, const char* name, bool check_dups,
                    Vorqual::database& db, Vorqual::table** tbl, Vorqual::partition** part,
                    int* ordinal, dl::Status* status);
// ordinal may be null.
int ea_xml_col_find(const char* name, Vorqual::table& tbl, Vorqual::column** col, int* ordinal,
                    dl::Status* status);
// owner_tbl_name may be null; method 0 takes any.
int ea_xml_idx_find(const ea::xml::Env* x, const char* tbl_name, const char* owner_tbl_name,
                    const char* idx_name, int method, bool check_dups, bool honour_unindexed,
                    Vorqual::database& db, Vorqual::table** tbl, Vorqual::partition** part,
                    Vorqual::index** idx, dl::Status* status);
bool ea_xml_idxg_visible(const ea::xml::Env* x, const Vorqual::indexGroup& idxg,
                         Vorqual::database& db);
bool ea_xml_idxg_idx_visible(const ea::xml::Env* x, const Vorqual::indexGroupIndex& idxg_idx,
                             Vorqual::database& db);
// 3 NATIVE, 5 VORQUAL ASK, 6 VORQUAL MDK.
int ea_xml_idx_method(const Vorqual::index& idx);
int ea_xml_datatype(const Vorqual::datatypeType& datatype);
bool ea_xml_valid_filename(const char* filename);

// Helpers the other units of the driver share.
// The table exists on the current node (no node, no `nodes`, or a match).
bool ea_xml_tbl_visible(const ea::xml::Env* x, Vorqual::table& tbl);
// The table's node for the current node exists and is marked unindexed.
bool ea_xml_tbl_unindexed(const ea::xml::Env* x, Vorqual::table& tbl);
// Index type code of `type`: NATIVE 3, VORQUAL 11, VEDUVADOD 12, FULLTEXT 13,
// CUSTOM 20.
int ea_xml_idx_type(const Vorqual::index& idx);
// Constraint type code: PRIMARY 1, FOREIGN 2, UNIQUE 3, DISTINCT 4.
int ea_xml_const_type(const Vorqual::constraint& c);
// The index's options list the option.
bool ea_xml_idx_has_option(const Vorqual::index& idx, const char* option);
// A column's data type code (scope applied with its length) and usage code
// (absent or unknown: 0).
int ea_xml_col_datatype(const Vorqual::column& col);
int ea_xml_col_usage(const Vorqual::column& col);

// ---- working records: databases, tables and columns (eaxmlwk.cpp)

int ea_xml_db_node_cache(ea::xml::Env* x, Vorqual::node1& db_node, Vorqual::database& db,
                         Vorqual::environmentType& e, ea_db_node_wk* wk,
                         ea_db_access_wk* access, dl::Status* status);
// db_node may be null.
void ea_xml_db_type_subtype(const ea::xml::Env* x, Vorqual::node1* db_node,
                            Vorqual::database& db, bool grid, int* type, int* subtype);
// tbl_node and part may be null.
int ea_xml_tbl_type(const ea::xml::Env* x, Vorqual::node2* tbl_node, Vorqual::partition* part,
                    Vorqual::table& tbl, Vorqual::database& db, Vorqual::environmentType& e);
void ea_xml_redef_rowid_find(const ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db,
                             Vorqual::column** col);
int ea_xml_fill_col_list(const ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db,
                         ea_col_list_wk* entry, dl::Status* status);
// Returns the status's error.
int ea_xml_default_uk(const ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                      Vorqual::database& db, ea_env_wk* env_wk, ea_tbl_list_wk* entry,
                      dl::Status* status);

// ---- derived attributes of columns and constraints (eaxmlcol.cpp)
// part and each working record may be null.

int ea_xml_col_derived(ea::xml::Env* x, Vorqual::column& col, Vorqual::partition* part,
                       Vorqual::table& tbl, Vorqual::database& db, ea_env_wk* env_wk,
                       ea_tbl_wk* tbl_wk, ea_col_wk* col_wk, dl::Status* status);
int ea_xml_const_derived(ea::xml::Env* x, Vorqual::constraint& c, Vorqual::partition* part,
                         Vorqual::table& tbl, Vorqual::database& db, ea_env_wk* env_wk,
                         ea_tbl_wk* tbl_wk, ea_const_wk* const_wk, dl::Status* status);

// ---- constraints (eaxmlcon.cpp)

// type: the constraint type code wanted (PRIMARY 1).
int ea_xml_const_find(const ea::xml::Env* x, const char* tbl_name, const char* const_name,
                      int type, Vorqual::database& db, Vorqual::table** tbl,
                      Vorqual::partition** part, Vorqual::constraint** c, dl::Status* status);
int ea_xml_const_cache(ea::xml::Env* x, Vorqual::constraint& c, Vorqual::partition* part,
                       Vorqual::table& tbl, Vorqual::database& db, ea_tbl_wk* tbl_wk,
                       ea_const_wk* wk, dl::Status* status);
// child_tbls: the growable child list (on DL_MEM_DATA_HANDLE), its count in
// tbl_wk->num_child_tbls.
int ea_xml_const_child_tbls(ea::xml::Env* x, Vorqual::constraint& c, Vorqual::database& db,
                            ea_tbl_wk* tbl_wk, ea_ref_tbl_wk** child_tbls, dl::Status* status);

// ---- index components and targets (eaxmlidx.cpp)

// comp is null for a target component; part may be null.
int ea_xml_idxc_cache(ea::xml::Env* x, int kind, const char* col_name,
                      Vorqual::indexComponent* comp, Vorqual::partition* part,
                      Vorqual::table& tbl, Vorqual::database& db, int ordinal, ea_idx_wk* idx,
                      ea_idxc_wk* idxc, dl::Status* status);
int ea_xml_idx_target_idxcs(ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                            Vorqual::database& db, ea_tbl_wk* tbl_wk, ea_idx_wk* idx,
                            dl::Status* status);
// prejoined and part may be null.
int ea_xml_idx_qvlid(ea::xml::Env* x, Vorqual::prejoinedTable* prejoined,
                     Vorqual::partition* part, Vorqual::table& tbl, Vorqual::database& db,
                     int ordinal, ea_tbl_wk* tbl_wk, ea_idx_wk* idx, dl::Status* status);

// ---- working records
// Shared by the working-record units (eaxmlwk.cpp; the constraint checks in
// eaxmlcol.cpp).

// Copies a document value into a fixed working-record field of `size` bytes
// (upper-cased when asked). A value that does not fit is refused, never cut:
// DL_ARG_LIST_TOO_LONG with its length in data[0], the limit in data[1] and
// the field's name in msgs[0]; the field is left as it was.
int ea_xml_copy_field(char* field, size_t size, const char* value, bool upper, const char* what,
                      dl::Status* status);

// A number of the document (a length, a byte position or a sum of lengths)
// that a 32-bit working-record field cannot hold is refused:
// DL_CONV_BAD_NUMBER (info EOVERFLOW) with `what` and the value in buffer,
// the value and the limit in data64[0] and data64[1].
int ea_xml_check_int32(int64_t value, const char* what, dl::Status* status);

// Data type (scope applied), length, usage and format text of a column as
// the working records take them.
struct ea_xml_col_attrs {
  int32_t datatype = 0;
  int32_t length = 0;
  int32_t usage = 0;
  std::string format;
};
// A length beyond 32 bits fails as ea_xml_check_int32 says.
int ea_xml_col_attrs_get(const Vorqual::column& col, ea_xml_col_attrs* a, dl::Status* status);
// The same for "$ROWID": the AUTOID column's type and length when it
// redefines the row id, else the database's row id; usage 10, no format.
int ea_xml_rowid_attrs_get(const ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db,
                           ea_xml_col_attrs* a, dl::Status* status);
// The number recorded for a document object in the table record (0 when
// none, or without a record).
int32_t ea_xml_number_of(const ea::xml::Tbl* t, const void* object);
// The loader checks of a constraint: a name used twice in the table (4062),
// a FOREIGN key without its reference (4032).
int ea_xml_const_check(const ea::xml::Env* x, const Vorqual::constraint& c,
                       Vorqual::partition* part, Vorqual::table& tbl, dl::Status* status);
// ---- end of working records

// ---- statistics (eaxmlstat.cpp)

// db_node may be null (nothing is added).
int ea_xml_db_node_stats(const Vorqual::node1* db_node, dl::Stats* stats, dl::Status* status);
// part may be null.
int ea_xml_tbl_stats(ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                     Vorqual::database& db, ea_tbl_wk* tbl_wk, dl::TblStats* tstats,
                     const dl::Tbl* def, dl::Status* status);
// env_node and tbl_wk may be null.
int ea_xml_tbl_node_stats(ea::xml::Env* x, const Vorqual::node2& tbl_node, Vorqual::table& tbl,
                          Vorqual::database& db, const Vorqual::node* env_node,
                          ea_tbl_wk* tbl_wk, dl::TblStats* tstats, dl::Status* status);
int ea_xml_col_node_stats(const Vorqual::node3& col_node, dl::ColStats* cstats,
                          dl::Status* status);
int ea_xml_idx_node_stats(const Vorqual::node4& idx_node, dl::IdxStats* istats,
                          dl::Status* status);

// ---- definition checksums (eaxmlsum.cpp)
// Items are added to db_wk->checksum.

// part may be null (the table as a whole, then each partition).
int ea_xml_tbl_checksum(ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                        Vorqual::database& db, Vorqual::environmentType& e, ea_db_wk* db_wk,
                        dl::Status* status);
void ea_xml_idx_checksum(ea::xml::Env* x, Vorqual::index& idx, Vorqual::partition* part,
                         Vorqual::table& tbl, Vorqual::database& db, ea_db_wk* db_wk);

// ---- environment and database steps of the loaders (eaxmlstandin.cpp)
// Stand-ins until the connected XML environment lands: they make the Db and
// Tbl records, the database and table lists and the database checksum.

int ea_xml_env_derived(ea::xml::Env* x, ea_env_wk* env_wk, dl::Status* status);
// env_wk or db_wk may be null.
int ea_xml_db_derived(ea::xml::Env* x, Vorqual::database& db, ea_env_wk* env_wk,
                      ea_db_wk* db_wk, dl::Status* status);

// ---- catalogue services used by the driver (eaxmlstandin.cpp)
// Stand-ins until the catalogue services land.

// Resolves a view's SELECT against the view databases. The arrays are made on
// DL_MEM_DATA_HANDLE for the caller (ea_view_free releases them); on failure
// both are freed and both counts are 0.
int ea_view_create(ea_view_col*** cols, int* num_cols, ea_full_view*** tbls, int* num_tbls,
                   ea_view_db* view_db, const char* query, const char* options,
                   dl::Status* status);
void ea_view_free(ea_view_col** cols, int num_cols, ea_full_view** tbls, int num_tbls);
// Writes an environment into `filename`; a name ending in ".xml" gets an XML
// environment document.
int ea_decomp(ea_env* env, const char* filename, const char* options, dl::Status* status);

#endif
