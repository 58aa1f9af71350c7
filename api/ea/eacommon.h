// The catalogue's objects and working records: cached environments, databases,
// tables, columns, constraints and indexes, the records the source drivers
// fill, the aging entry, trace records and the driver table. Plain data; the
// catalogue's process-wide state is used under Ea_mtx (eacache.h).
// Widths are contracts with the source drivers: a fixed text of N counts its
// terminator.
#ifndef VORQUAL_EACOMMON_H
#define VORQUAL_EACOMMON_H

#include <time.h>

#include <cstddef>
#include <cstdint>

#include "dlclock.h"
#include "dlcommon.h"
#include "dldata.h"
#include "dlprscrt.h"
#include "dlprssql.h"
#include "dlutconn.h"

namespace dl {
class Stats;
class TblStats;
class ColStats;
class IdxStats;
}  // namespace dl

// Sizes of fixed texts.
enum {
  EA_NAME_SIZE = 65,     // a name of at most 64 characters
  EA_VK_NAME_SIZE = 33,  // an index-kernel object name
  EA_PATH_SIZE = 256,    // file names, directories, option texts
  EA_HASH_SIZE = 199,    // chains of each cache hash table
};

// Source kinds of environments.
typedef uint8_t ea_envtypes_t;
enum {
  EA_ENV_ENV = 2,
  EA_ENV_FFL = 3,
  EA_ENV_QVL = 4,
  EA_ENV_EAC = 5,
  EA_ENV_XML = 6,
  EA_ENV_DSN = 7,
  EA_ENV_DDL = 8,
  EA_ENV_SYS = 99,
};

// Object states of driver requests (dl_state_token codes).
enum {
  EA_STATE_OPENED = 6,
  EA_STATE_ACQUIRED = 7,
  EA_STATE_CLOSED = 9,
  EA_STATE_CONNECTED = 18,
  EA_STATE_DISCONNECTED = 19,
};

// Kinds of an aging entry's object.
enum {
  EA_AGING_ENV = 1,
  EA_AGING_TBL = 5,
};

// Qualification levels of list entries, databases and tables.
enum {
  EA_QUAL_TBL = 2,  // the table name alone is unambiguous
  EA_QUAL_DB = 4,   // the database name alone is; a table needs its database
  EA_QUAL_ENV = 5,  // the environment name is needed too
};

// Load levels.
enum {
  EA_LEVEL_TBL = 16,
  EA_LEVEL_TBL_FULL = 32,
  EA_LEVEL_COL = 64,
  EA_LEVEL_COL_FULL = 128,
};

// Reserved numbers.
#define EA_SORT_DB_NUM 99998
#define EA_TEMP_DB_NUM 99999
#define EA_UNIQUEKEY_COL_NUM 2147483646
#define EA_ROWID_COL_NUM 2147483647
#define EA_DEFAULT_OPTIMIZATION 0x165655554ULL

struct ea_env;
struct ea_db;
struct ea_tbl;
struct ea_col;
struct ea_idx;
struct ea_const;
struct ea_trace;
struct ea_idx_file;
struct ea_idxg;
struct ea_tbl_node_stats;
struct ea_idx_node_stats;
struct ea_col_node_stats;
// Parts kept by the working catalogue only; the core never looks inside.
struct ea_dcm_env;
struct ea_dcm_db;
struct ea_dcm_tbl;
struct ea_dcm_col;
struct ea_dcm_const;
struct ea_dcm_idx;
struct ea_dcm_idxc;
struct ea_dcm_node;
// An open system table as the access layer holds it (all kinds together).
struct ea_daeac_datbl;

// ---- aging and tracing ----

// An environment's or table's entry in the aging list.
struct ea_aging {
  time_t timestamp;  // when it joined the list; 0 while off the list
  ea_aging* prev;    // the list head for the oldest entry
  ea_aging* next;    // null for the newest
  void* ptr;         // the object holding the entry
  char type;         // EA_AGING_ENV or EA_AGING_TBL
  char temporary;    // 1: freed as soon as it joins the list
};
typedef ea_aging ea_aging_t;

// One calling source location of a trace record.
struct ea_trace_loc {
  const char* file;
  uint16_t line;         // 0 = a free slot
  uint16_t counter[9];   // one per action 0 to 8
};
typedef ea_trace_loc ea_trace_loc_t;

// A cached object's trace record.
struct ea_trace {
  void* ptr;
  int avail_locs;
  int num_locs;
  ea_trace_loc* locs;
};
typedef ea_trace ea_trace_t;

// One trace category of EA_DEBUG.
struct ea_debug {
  double counter;
  uint8_t parms;
  uint8_t clocks;
  uint8_t ctrlblks;
  uint8_t debug;
  uint8_t exceptions;
  uint8_t memory;
  uint8_t nested;
  uint8_t trace;
  char name[32];
  dl_clock_t clock;
  dl_clock_t cumulative_clock;
};
typedef ea_debug ea_debug_t;

// ---- environments ----

struct ea_accessrights {
  uint8_t read;       // 1 allowed, 2 disallowed, 0 not stated
  uint8_t inserts;
  uint8_t deletes;
  uint8_t updates;
  uint8_t lock_db;
  uint8_t lock_tbl;
  uint8_t lock_row;
  int32_t serial;     // 2147483647 when not stated
  uint8_t connect_node;
  uint8_t connect_env;
  uint8_t info;
};
typedef ea_accessrights ea_accessrights_t;

struct ea_extended {
  char* prompt;
  char* heading;
  char* label;
};
typedef ea_extended ea_extended_t;

// Room for a heading plus ": " and ":".
struct ea_extended_wk {
  char prompt[67];
  char heading[65];
  char label[66];
};
typedef ea_extended_wk ea_extended_wk_t;

struct ea_env_node {
  ea_env* env;
  int32_t num;
  char name[EA_NAME_SIZE];
  uint8_t type;  // 1 PARTITIONED, 2 UNPARTITIONED, 3 ROLLUP, 4 UPDATE
  dl_connection_t connection;
  char* original_connection_string;
  uint8_t local;
  uint8_t implicit;
};
typedef ea_env_node ea_env_node_t;

struct ea_uclass {
  ea_env* env;
  int32_t num;
  char name[EA_NAME_SIZE];
  uint32_t cksum;
  ea_accessrights accessrights;
  int32_t num_users;
  ea_trace* trc;
  ea_uclass* next;
};
typedef ea_uclass ea_uclass_t;

struct ea_user {
  ea_env* env;
  int32_t num;
  char name[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];  // never traced or dumped; wiped before release
  char* description;
  uint32_t cksum;
  ea_uclass* uclass;
  ea_trace* trc;
  ea_user* next;
};
typedef ea_user ea_user_t;

struct ea_db_list {
  ea_env* env;
  char* db_name;
  uint32_t db_cksum;
  char* original_db_name;
  uint8_t qual_level;
};
typedef ea_db_list ea_db_list_t;

struct ea_col_list {
  char* col_name;
  char* col_vk_name;
  int32_t col_num;
  int32_t qvl_length;
  uint16_t qvl_datatype;
};
typedef ea_col_list ea_col_list_t;

struct ea_tbl_list {
  ea_env* env;
  int32_t tbl_num;
  uint8_t tbl_type;
  uint8_t tbl_role;
  int32_t tbl_vk_num;
  int32_t col_vk_num;
  char* partitioned_tbl_name;
  char* tbl_name;
  char* tbl_vk_name;
  uint32_t tbl_cksum;
  char* db_name;
  uint32_t db_cksum;
  char* original_db_name;
  int32_t mem_handle;
  uint8_t qual_level;
  uint8_t scope;
  uint16_t num_cols;
  ea_col_list* cols;
  uint16_t num_uk_cols;
  ea_col_list* uk_cols;
};
typedef ea_tbl_list ea_tbl_list_t;

struct ea_env {
  ea_env* syscat_env;
  ea_env* parent_env;
  int32_t mem_handle;
  int32_t nonblock_handle;
  int32_t num;
  ea_envtypes_t type;
  ea_envtypes_t qvl_type;
  uint8_t scope;
  int32_t instance;
  char* cwd;
  char* tmpdir;
  char* original_tmpdir;
  char* shared_tmpdir;
  char* original_shared_tmpdir;
  char name[EA_NAME_SIZE];
  char node[EA_NAME_SIZE];
  char original_name[EA_NAME_SIZE];
  char* physical;
  char* original_physical;
  char title[81];
  char version[EA_NAME_SIZE];
  char user[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];  // never traced or dumped; wiped before release
  char master_env_host[EA_PATH_SIZE];
  char master_env_filename[EA_PATH_SIZE];
  uint8_t syscat_type;
  uint64_t optimization;
  int32_t required_opt;
  int32_t interpretation;
  int32_t qualify_mode;
  uint8_t sql_syntax;
  uint64_t hdc_threshold;
  int32_t metadata_cache;
  int32_t maxthreads;
  int32_t updates;
  int vk_version;
  uint8_t access;
  char* access_options;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended* extended;
  int default_port;
  char powersearch[33];
  char* as;
  char as_options[257];
  uint8_t qvl_file;
  dl_wildcards_t wildcards;
  uint8_t qvl_sentinel;
  uint8_t escape_char;
  uint8_t century_threshold;
  uint8_t preintersect;
  uint8_t autopseudocolumns;
  uint8_t statistics;
  uint8_t maintenance;
  uint8_t depth;
  uint32_t cksum;
  int16_t owners;
  int16_t indirect_owners;
  uint16_t num_child_envs;
  uint16_t avail_child_envs;
  ea_env** child_envs;
  uint16_t num_nodes;
  ea_env_node* nodes;
  uint16_t num_dbs;
  ea_db** dbs;
  uint16_t num_uclasses;
  ea_uclass** uclasses;
  uint16_t num_users;
  ea_user** users;
  uint16_t num_db_list;
  uint16_t avail_db_list;
  ea_db_list* db_list;
  uint16_t num_tbl_list;
  uint16_t avail_tbl_list;
  ea_tbl_list* tbl_list;
  uint16_t num_view_tbl_list;
  uint16_t avail_view_tbl_list;
  ea_tbl_list** view_tbl_list;
  uint16_t num_rollup_tbl_list;
  uint16_t avail_rollup_tbl_list;
  ea_tbl_list** rollup_tbl_list;
  uint16_t num_temp_tbl_list;
  uint16_t avail_temp_tbl_list;
  ea_tbl_list* temp_tbl_list;
  uint16_t num_partition_tbls;
  uint16_t num_view_tbls;
  uint16_t num_rollup_tbls;
  uint16_t num_tbls;
  uint32_t num_cols;
  uint16_t num_temp_dbs;
  uint32_t num_temp_cols;
  ea_db* temp_db;
  ea_db* sort_db;
  void* drv;
  ea_trace* trc;
  ea_aging aging;
  uint8_t cleanup;
  ea_env* next;
};
typedef ea_env ea_env_t;

// ---- environment working records ----

struct ea_env_node_wk {
  int32_t num;
  char name[EA_NAME_SIZE];
  int32_t type;
  dl_connection_t connection;
  char original_connection_string[1809];
  int32_t local;
  int32_t implicit;
};
typedef ea_env_node_wk ea_env_node_wk_t;

struct ea_uclass_wk {
  int32_t num;
  char name[EA_NAME_SIZE];
  ea_accessrights accessrights;
  int32_t num_users;
};
typedef ea_uclass_wk ea_uclass_wk_t;

struct ea_user_uclass_wk {
  int32_t user_num;
  int32_t uclass_num;
};
typedef ea_user_uclass_wk ea_user_uclass_wk_t;

struct ea_user_wk {
  int32_t num;
  char name[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];
  char description[EA_PATH_SIZE];
  int32_t num_uclasses;
  ea_user_uclass_wk* uclasses;
};
typedef ea_user_wk ea_user_wk_t;

struct ea_db_list_wk {
  char db_name[EA_NAME_SIZE];
};
typedef ea_db_list_wk ea_db_list_wk_t;

struct ea_col_list_wk {
  int32_t col_num;
  int32_t qvl_length;
  int32_t qvl_datatype;
  char col_name[EA_NAME_SIZE];
  char col_vk_name[EA_VK_NAME_SIZE];
};
typedef ea_col_list_wk ea_col_list_wk_t;

struct ea_tbl_list_wk {
  int32_t tbl_num;
  int32_t tbl_type;
  int32_t tbl_role;
  char partitioned_tbl_name[EA_NAME_SIZE];
  char tbl_name[EA_NAME_SIZE];
  char tbl_vk_name[EA_VK_NAME_SIZE];
  char db_name[EA_NAME_SIZE];
  int32_t num_cols;
  ea_col_list_wk* cols;
  int32_t num_uk_cols;
  ea_col_list_wk* uk_cols;
};
typedef ea_tbl_list_wk ea_tbl_list_wk_t;

struct ea_env_wk {
  ea_env* env;
  int32_t mem_handle;
  int32_t num;
  int32_t type;
  int32_t qvl_type;
  int32_t scope;
  char cwd[EA_PATH_SIZE];
  char tmpdir[EA_PATH_SIZE];
  char shared_tmpdir[EA_PATH_SIZE];
  char name[EA_NAME_SIZE];
  char node[EA_NAME_SIZE];
  char* physical;
  char* original_physical;
  char title[81];
  char version[EA_NAME_SIZE];
  char user[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];
  char master_env_host[EA_PATH_SIZE];
  char master_env_filename[EA_PATH_SIZE];
  int32_t syscat_type;
  int32_t access;
  int32_t sql_syntax;
  uint64_t hdc_threshold;
  int32_t metadata_cache;
  int32_t preintersect;
  int32_t maxthreads;
  int32_t updates;
  char optimization[EA_PATH_SIZE];
  char required_opt[EA_PATH_SIZE];
  int32_t interpretation;
  int32_t qualify_mode;
  char* access_options;
  char any_char;
  char single_char;
  char single_digit;
  char escape_char;
  char null_terminator;
  char qvl_sentinel;
  int32_t century_threshold;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended_wk* extended;
  int32_t default_port;
  char powersearch[33];
  char* as;
  char as_options[257];
  uint8_t qvl_file;
  int32_t num_uclasses;
  ea_uclass_wk* uclasses;
  int32_t num_users;
  ea_user_wk* users;
  int32_t num_nodes;
  ea_env_node_wk* nodes;
  int32_t num_dbs;
  int32_t num_tbls;
  int32_t num_cols;
  int32_t num_partition_tbls;
  int32_t num_view_tbls;
  int32_t num_rollup_tbls;
  int32_t num_db_list;
  ea_db_list_wk* db_list;
  int32_t num_tbl_list;
  ea_tbl_list_wk* tbl_list;
  int32_t depth;
  ea_dcm_env* dcm;
  void* drv;
};
typedef ea_env_wk ea_env_wk_t;

// ---- databases ----

// A catalogue lock file of a database (type 2) or table (type 5).
struct ea_lock {
  char* physical;    // the lock file; null when the object has none
  const char* name;  // the object's own name
  int type;
  int fd;            // 0 while not open
  int state;         // 0 unlocked, else the lock type held
};
typedef ea_lock ea_lock_t;

struct ea_idx_file {
  int32_t num;
  int32_t type;  // 1 root, 2 a table's IDSI file, 3 a table's index file, 4 one index
  char* filename;
  char* tbl_name;
  char* idx_name;
};
typedef ea_idx_file ea_idx_file_t;

struct ea_db_node {
  ea_db* db;
  ea_env_node* env_node;
  char* ia_prefix;
  char* updates_data_dir;
  char* updates_segment_dir;
  char* index_directory;
  ea_idx_file* root_file;
  uint8_t indexmaintenance;
  uint8_t implicit;
  char* physical;
  uint8_t type;
  uint8_t subtype;
  uint8_t dbclass;
  char version[EA_NAME_SIZE];
  char user[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];  // never traced or dumped
  int qvl_idxs_install_version;
  int qvl_idxs_build_version;
  time_t qvl_idxs_install_date;
  const unsigned char* translation_table;  // the source's, shared
  int32_t num_qvl_idx_files;
  ea_idx_file* qvl_idx_files;
  dl::Stats* drv_stats;
  dl::Stats* stats;
};
typedef ea_db_node ea_db_node_t;

struct ea_db_access {
  ea_uclass* uclass;
  char user[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];  // never traced or dumped
};
typedef ea_db_access ea_db_access_t;

struct ea_idx_list {
  char* owner_tbl_name;
  char* primary_tbl_name;
  char* idx_name;
  int32_t idx_method;  // 5 ASK, 6 MDK
};
typedef ea_idx_list ea_idx_list_t;

struct ea_idxg {
  ea_db* db;
  int32_t num;
  char name[EA_NAME_SIZE];
  char owner_tbl_name[EA_NAME_SIZE];
  char master_tbl_name[EA_NAME_SIZE];
  char master_idx_name[EA_NAME_SIZE];
  int32_t num_idx_list;
  ea_idx_list* idx_list;
  void* drv;
};
typedef ea_idxg ea_idxg_t;

struct ea_db {
  ea_env* env;
  int32_t ordinal;
  int32_t num;
  int32_t mem_handle;
  uint32_t checksum;
  uint32_t cksum;
  char name[EA_NAME_SIZE];
  char original_name[EA_NAME_SIZE];
  char* physical;
  char* options;
  char* ia_prefix;
  char* original_ia_prefix;
  char* long_ia_prefix;
  char* index_directory;
  char* original_index_directory;
  char* updates_index_dir;
  char* updates_data_dir;
  char* updates_segment_dir;
  char* updates_batch_segment_dir;
  ea_lock lock;
  uint8_t type;
  uint8_t subtype;
  uint8_t dbclass;
  uint8_t system_db;
  uint8_t parent_rowids;
  char version[EA_NAME_SIZE];
  char user[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];  // never traced or dumped; wiped before release
  int drv_version;
  uint8_t metadata_type;
  uint16_t num_accesses;
  ea_db_access* accesses;
  uint16_t num_nodes;
  ea_db_node* nodes;
  uint16_t num_idxgs;
  ea_idxg* idxgs;
  uint8_t max_transactions;
  uint8_t max_inst_per_tbl;
  uint8_t max_csr_per_tbl;
  uint8_t index_counts;
  uint8_t block_io;
  uint8_t tbl_header_size;
  uint8_t sql_tbl_qual_lvl;
  uint8_t sql_col_qual_lvl;
  uint8_t sql_alias_as_std;
  uint8_t sql_ident_quotes_std;
  uint8_t sql_ident_quoted_lowercase;
  char sql_ident_quote_char;
  uint8_t sql_int_quotes_ok;
  uint8_t sql_pk_creates_idx;
  uint8_t sql_fk_creates_idx;
  uint8_t sql_uk_creates_idx;
  uint8_t autopseudocolumns;
  uint8_t depth;
  uint8_t indexmaintenance;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended* extended;
  uint8_t access_flag;
  uint8_t locking_flag;
  uint8_t qual_level;
  int16_t owners;
  int16_t indirect_owners;
  uint16_t num_tbls;
  uint16_t num_temp_tbls;
  uint16_t num_partition_tbls;
  uint16_t num_view_tbls;
  uint16_t num_rollup_tbls;
  uint16_t num_qvl_idxs;
  dl::Stats* drv_stats;
  dl::Stats* stats;
  dl::Status* stats_status;
  void* drv;
  void* qvl_drv;
  ea_trace* trc;
  ea_db* next;
};
typedef ea_db ea_db_t;

// ---- database working records ----

struct ea_idx_file_wk {
  int32_t num;
  int32_t type;
  char filename[EA_PATH_SIZE];
  char tbl_name[EA_NAME_SIZE];
  char idx_name[EA_NAME_SIZE];
};
typedef ea_idx_file_wk ea_idx_file_wk_t;

struct ea_db_node_wk {
  int32_t node_num;
  char node_name[EA_NAME_SIZE];
  char ia_prefix[EA_PATH_SIZE];
  char index_directory[EA_PATH_SIZE];
  char root_filename[EA_PATH_SIZE];
  char updates_segment_dir[EA_PATH_SIZE];
  char updates_data_dir[EA_PATH_SIZE];
  int indexmaintenance;
  int implicit;
  char options[EA_PATH_SIZE];
  char physical[EA_PATH_SIZE];
  int type;
  int subtype;
  char version[EA_NAME_SIZE];
  char user[EA_PATH_SIZE];
  char password[EA_PATH_SIZE];
  int qvl_idxs_install_version;
  int qvl_idxs_build_version;
  time_t qvl_idxs_install_date;
  const unsigned char* translation_table;
  int32_t num_qvl_idx_files;
  ea_idx_file_wk* qvl_idx_files;
  dl::Stats* drv_stats;
  ea_dcm_node* dcm;
};
typedef ea_db_node_wk ea_db_node_wk_t;

struct ea_db_access_wk {
  int32_t uclass_num;
  char user[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];
};
typedef ea_db_access_wk ea_db_access_wk_t;

struct ea_idx_wk;

struct ea_idxg_wk {
  char env_name[EA_NAME_SIZE];
  char db_name[EA_NAME_SIZE];
  int32_t num;
  char name[EA_NAME_SIZE];
  char owner_tbl_name[EA_NAME_SIZE];
  char master_tbl_name[EA_NAME_SIZE];
  char master_idx_name[EA_NAME_SIZE];
  int32_t num_idxs;
  ea_idx_wk* idxs;
  ea_dcm_idx* dcm;
  void* drv;
};
typedef ea_idxg_wk ea_idxg_wk_t;

struct ea_db_wk {
  ea_db* db;
  int32_t mem_handle;
  int32_t ordinal;
  int32_t num;
  uint32_t checksum;
  char env_name[EA_NAME_SIZE];
  char name[EA_NAME_SIZE];
  char physical[EA_PATH_SIZE];
  char ia_prefix[EA_PATH_SIZE];
  char original_ia_prefix[EA_PATH_SIZE];
  char long_ia_prefix[EA_PATH_SIZE];
  char index_directory[EA_PATH_SIZE];
  char original_index_directory[EA_PATH_SIZE];
  char options[EA_PATH_SIZE];
  char updates_index_dir[EA_PATH_SIZE];
  char updates_data_dir[EA_PATH_SIZE];
  char updates_segment_dir[EA_PATH_SIZE];
  char updates_batch_segment_dir[EA_PATH_SIZE];
  int32_t type;
  int32_t subtype;
  int32_t system_db;
  int32_t metadata_type;
  char version[EA_NAME_SIZE];
  char user[EA_PATH_SIZE];
  char password[EA_PATH_SIZE];
  int32_t num_accesses;
  ea_db_access_wk* accesses;
  int32_t num_nodes;
  ea_db_node_wk* nodes;
  int32_t num_idxgs;
  ea_idxg_wk* idxgs;
  int32_t access_flag;
  int32_t locking_flag;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended_wk* extended;
  int32_t autopseudocolumns;
  uint8_t indexmaintenance;
  int32_t num_tbls;
  int32_t num_partition_tbls;
  int32_t num_view_tbls;
  int32_t num_rollup_tbls;
  int32_t num_qvl_idxs;
  int32_t depth;
  dl::Stats* drv_stats;
  ea_dcm_db* dcm;
  void* drv;
  void* qvl_drv;
};
typedef ea_db_wk ea_db_wk_t;

// ---- columns ----

// 'i' where the source gave the attribute explicitly.
struct ea_col_specflags {
  char int_format, int_options, ext_datatype, ext_usage, ext_length, ext_occurs, ext_scale,
      ext_precision, ext_format, ext_options, qvl_datatype, qvl_length, qvl_occurs, qvl_scale,
      qvl_precision, qvl_format, qvl_options, sql_select, sql_insert, prompt, heading, label,
      as, forms, synonyms, stopwords, spellcheck, phonetic, misspellings, proximity, incl_tags,
      excl_tags, xmltag, xmloptions, description, userdata1, userdata2, userdata3;
};
typedef ea_col_specflags ea_col_specflags_t;

struct ea_idxc;

struct ea_col {
  ea_tbl* tbl;
  uint8_t type;  // 1 NATIVE, 2 KEY, 3 USER PSEUDOCOLUMN, 4 AUTOPSEUDOCOLUMN
  int32_t ordinal;
  int32_t num;
  int32_t vk_num;
  int32_t field_num;
  char* name;
  char* vk_name;
  char* physical;
  char* as_select_item;
  dl_node_t* node;
  int32_t phys_offset;
  int32_t phys_length;
  uint16_t datatype;
  int32_t length;
  uint32_t fmt_options;
  dl_data_qvl_dt_fmt_t format;
  char* picture;
  char* options;
  uint32_t row_offset;
  uint32_t native_offset;
  char* select_assembly_rule;
  char* insert_assembly_rule;
  dl_node_t* default_def;
  int8_t scale;
  int8_t precision;
  uint8_t usage;
  char* usage_string;
  uint8_t autovalue;
  uint8_t occurs;
  uint8_t century_threshold;
  uint8_t not_null;
  uint8_t ia_data_component;
  uint8_t ia_target_component;
  uint8_t qual_level;
  ea_col_specflags specflags;
  uint8_t qvl_occurs;
  int8_t qvl_scale;
  int8_t qvl_precision;
  uint16_t qvl_datatype;
  int32_t qvl_length;
  uint32_t qvl_offset;
  uint32_t qvl_fmt_options;
  dl_data_qvl_dt_fmt_t qvl_format;
  char* qvl_picture;
  int qvl_timezone;
  char* qvl_options;
  uint16_t ext_datatype;
  int32_t ext_length;
  uint32_t ext_offset;
  int8_t ext_scale;
  int8_t ext_precision;
  uint8_t ext_usage;
  uint8_t ext_occurs;
  uint32_t ext_fmt_options;
  dl_data_qvl_dt_fmt_t ext_format;
  char* ext_picture;
  char* ext_options;
  uint8_t forms;
  char* forms_src;
  uint8_t synonyms;
  char* synonyms_src;
  uint8_t stopwords;
  char* stopwords_src;
  uint8_t spellcheck;
  char* spellcheck_src;
  uint8_t phonetic;
  char* phonetic_src;
  uint8_t misspellings;
  char* misspellings_src;
  char* proximity;
  char* incl_tags;
  char* excl_tags;
  int32_t unique_tags;
  char* xmltag;
  char* xmloptions;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended* extended;
  uint16_t num_node_stats;
  ea_col_node_stats* node_stats;
  uint16_t num_data_idxcs;
  uint16_t num_target_idxcs;
  ea_idxc** data_idxcs;
  ea_idxc** target_idxcs;
  uint8_t num_consts;
  uint8_t avail_consts;
  ea_const** consts;
  int32_t level;
  uint32_t cksum;
  dl::ColStats* stats;
  void* drv;
  ea_trace* trc;
  ea_col* next;
};
typedef ea_col ea_col_t;

struct ea_col_wk {
  int32_t type;
  int32_t ordinal;
  int32_t num;
  int32_t vk_num;
  int32_t field_num;
  char name[EA_NAME_SIZE];
  char vk_name[EA_VK_NAME_SIZE];
  char physical[EA_PATH_SIZE];
  int32_t phys_offset;
  int32_t phys_length;
  char* as_select_item;
  int32_t col_offset;
  int32_t row_offset;
  int32_t datatype;
  int32_t length;
  int32_t usage;
  char usage_string[33];
  int32_t occurs;
  int32_t scale;
  int32_t precision;
  int32_t century_threshold;
  int32_t not_null;
  char format[EA_PATH_SIZE];
  char* options;
  char* select_assembly_rule;
  char* insert_assembly_rule;
  dl_node_t* default_def;
  int32_t ext_datatype;
  int32_t ext_length;
  int32_t ext_scale;
  int32_t ext_precision;
  int32_t ext_usage;
  int32_t ext_occurs;
  char ext_format[EA_PATH_SIZE];
  char* ext_options;
  int32_t qvl_datatype;
  int32_t qvl_length;
  int32_t qvl_scale;
  int32_t qvl_precision;
  int32_t qvl_occurs;
  char qvl_format[EA_PATH_SIZE];
  char* qvl_options;
  int32_t forms;
  char* forms_src;
  int32_t synonyms;
  char* synonyms_src;
  int32_t stopwords;
  char* stopwords_src;
  int32_t spellcheck;
  char* spellcheck_src;
  int32_t phonetic;
  char* phonetic_src;
  int32_t misspellings;
  char* misspellings_src;
  char* proximity;
  char* incl_tags;
  char* excl_tags;
  int32_t unique_tags;
  char* xmltag;
  char* xmloptions;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended_wk* extended;
  ea_col_specflags specflags;
  int32_t num_data_idxcs;
  int32_t num_target_idxcs;
  ea_dcm_col* dcm;
  void* drv;
};
typedef ea_col_wk ea_col_wk_t;

// ---- constraints ----

struct ea_const {
  ea_tbl* tbl;
  int32_t num;
  uint8_t type;  // 1 PRIMARY, 2 FOREIGN, 3 UNIQUE, 4 DISTINCT, 5 ORDERED, 6 PRIMARY ORDER
  int32_t qvl_domain_type;
  char* name;
  uint16_t num_cols;
  ea_col** cols;
  ea_const* ref_const;
  uint16_t num_iof_cols;
  ea_col** iof_cols;
  ea_idx* idx;
  void* drv;
};
typedef ea_const ea_const_t;

struct ea_const_wk {
  int32_t num;
  int32_t type;
  int32_t qvl_domain_type;
  char name[EA_NAME_SIZE];
  int32_t num_cols;
  ea_col_wk* cols;
  int iof_num;
  uint16_t num_iof_cols;
  ea_col_wk* iof_cols;
  char ref_tbl_name[EA_NAME_SIZE];
  ea_const_wk* ref_const;
  ea_dcm_const* dcm;
  void* drv;
};
typedef ea_const_wk ea_const_wk_t;

struct ea_ref_tbl_wk {
  char db_name[EA_NAME_SIZE];  // empty: the table's own database
  char tbl_name[EA_NAME_SIZE];
};
typedef ea_ref_tbl_wk ea_ref_tbl_wk_t;

// ---- tables ----

struct ea_tbl_node {
  ea_tbl* tbl;
  ea_db_node* db_node;
  char* physical;
  char* partition_by;
  char* options;
  char* autofilter;
  char* original_autofilter;
  char* deletes_physical;
  char* deletes_options;
  uint8_t type;
  int32_t partitioned;
  int32_t unindexed;
  uint8_t implicit;
  uint64_t aux_cardinality;
  uint8_t indexmaintenance;
  uint8_t data_caching;
  uint8_t ia_installed;
};
typedef ea_tbl_node ea_tbl_node_t;

struct ea_tbl_node_stats {
  ea_tbl* tbl;
  ea_db_node* db_node;
  ea_tbl_node* tbl_node;
  int32_t unindexed;
  uint8_t implicit;
  int32_t tbl_type;
  uint32_t idx_checksum;
  dl::TblStats* stats;
};
typedef ea_tbl_node_stats ea_tbl_node_stats_t;

struct ea_col_node_stats {
  ea_col* col;
  ea_tbl_node_stats* tbl_node_stats;
  dl::ColStats* stats;
};
typedef ea_col_node_stats ea_col_node_stats_t;

// Frees the object the access layer attached to a table.
typedef int (*ea_mr_routine_t)(void* drv_mr, const char* routine);

struct ea_tbl {
  ea_db* db;
  int32_t mem_handle;
  int32_t nonblock_handle;
  int32_t full_mem_handle;
  ea_aging aging;
  char* name;
  char* vk_name;
  char* physical;
  char* original_physical;
  char* partition_by;
  char* partitioned_tbl_name;
  char* options;
  char* original_options;
  char* tbl_as;
  dl_node_t* view_select;
  char* autofilter;
  char* original_autofilter;
  dl_node_t* af_node;
  uint8_t pin_type;
  ea_tbl* pin_tbl;
  char* xmltag;
  char* xmldtd;
  char* xmloptions;
  char unique_const_spec;
  int32_t ordinal;
  int32_t num;
  int32_t vk_num;
  int32_t physical_num;
  uint8_t type;
  uint8_t role;
  uint8_t scope;
  uint8_t persistence;
  uint8_t metadata_type;
  uint64_t aux_cardinality;
  uint8_t qual_level;
  uint8_t ia_installed;
  uint8_t child_transparency;
  uint8_t rowid_length;
  uint16_t rowid_datatype;
  int16_t redef_rowid;
  int16_t uk_col;
  int16_t rowid_col;
  int8_t uk_is_4byte_int;
  int8_t uk_is_seq_asc;
  int8_t uk_is_wb4byte_int;
  int8_t mdk_data_retrieval;
  int8_t ask_data_retrieval;
  ea_idx* mdk_data_retrieval_idx;
  ea_idx* ask_data_retrieval_idx;
  int8_t well_behaved_id;
  int8_t intersected_aggs;
  int32_t intersected_aggs_reason;
  int8_t update_can_change_location;
  int8_t exclusive_writes;
  int8_t check_filelist;
  uint8_t ext_differs;
  uint8_t qvl_differs;
  uint8_t depth;
  uint8_t indexmaintenance;
  char* deletes_data_segment;
  char* deletes_index_segment;
  char* deletes_batch_segment;
  ea_lock lock;
  ea_idx_file* idx_file;
  ea_idx_file* idsi_idx_file;
  int8_t data_caching;
  uint8_t access;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended* extended;
  int32_t reclen;
  int32_t qvl_reclen;
  int32_t native_reclen;
  char* default_row_image;
  uint16_t num_nodes;
  ea_tbl_node* nodes;
  uint16_t num_node_stats;
  ea_tbl_node_stats* node_stats;
  uint16_t num_cols;
  uint16_t num_native_cols;
  uint16_t num_autopseudo_cols;
  uint16_t num_key_cols;
  uint16_t num_idxs;
  uint16_t num_native_idxs;
  uint16_t num_qvl_idxs;
  uint16_t num_data_idxs;
  uint16_t num_target_idxs;
  uint16_t num_primary_consts;
  uint16_t num_foreign_consts;
  uint16_t num_distinct_consts;
  uint16_t num_orderedby_consts;
  uint16_t num_parent_tbls;
  uint16_t num_child_tbls;
  uint16_t num_view_tbls;
  uint16_t num_source_tbls;
  uint16_t num_internal_owner_tbls;
  ea_col** cols;
  ea_idx** idxs;
  ea_idx** native_idxs;
  ea_idx** qvl_idxs;
  ea_idx** data_idxs;
  ea_idx** target_idxs;
  ea_const* unique_const;
  ea_const** primary_consts;
  ea_const** foreign_consts;
  ea_const** distinct_consts;
  ea_const** orderedby_consts;
  ea_tbl** parent_tbls;
  ea_tbl** child_tbls;
  ea_tbl** view_tbls;
  ea_tbl** source_tbls;
  ea_tbl** internal_owner_tbls;
  int16_t owners;
  int16_t indirect_owners;
  int32_t level;
  uint32_t cksum;
  uint32_t stats_col_checksum;
  uint32_t stats_idx_checksum;
  dl::TblStats* stats;
  dl::Status* stats_status;
  void* drv;
  void* drv_mr;
  ea_mr_routine_t mr_routine;
  ea_trace* trc;
  ea_tbl* next;
};
typedef ea_tbl ea_tbl_t;

struct ea_tbl_node_wk {
  int32_t node_num;
  char node_name[EA_NAME_SIZE];
  char* physical;
  char* partition_by;
  char options[EA_PATH_SIZE];
  uint8_t indexmaintenance;
  uint64_t aux_cardinality;
  int32_t type;
  int32_t partitioned;
  int32_t unindexed;
  char* autofilter;
  char* deletes_physical;
  char deletes_options[EA_PATH_SIZE];
  int32_t data_caching;
  int32_t ia_installed;
  int32_t implicit;
  ea_dcm_node* dcm;
};
typedef ea_tbl_node_wk ea_tbl_node_wk_t;

struct ea_tbl_wk {
  ea_tbl* tbl;
  char env_name[EA_NAME_SIZE];
  char db_name[EA_NAME_SIZE];
  int32_t mem_handle;
  int32_t level;
  int32_t ordinal;
  int32_t num;
  int32_t vk_num;
  int32_t col_vk_num;
  char name[EA_NAME_SIZE];
  char vk_name[EA_VK_NAME_SIZE];
  char* physical;
  char* partition_by;
  char partitioned_tbl_name[EA_NAME_SIZE];
  char options[EA_PATH_SIZE];
  char deletes_data_segment[EA_PATH_SIZE];
  char deletes_index_segment[EA_PATH_SIZE];
  char deletes_batch_segment[EA_PATH_SIZE];
  uint8_t indexmaintenance;
  uint64_t aux_cardinality;
  int32_t persistence;
  int32_t metadata_type;
  int32_t type;
  int32_t role;
  int32_t reclen;
  int32_t physical_num;
  int32_t rowid_datatype;
  int32_t rowid_length;
  int32_t redef_rowid;
  int32_t ia_installed;
  int32_t num_native_cols;
  int32_t native_reclen;
  char idx_filename[EA_PATH_SIZE];
  char idsi_idx_filename[EA_PATH_SIZE];
  uint32_t stats_col_checksum;
  uint32_t stats_idx_checksum;
  int32_t num_cols;
  ea_col_wk* cols;
  int32_t num_autopseudos;
  ea_col_wk* autopseudos;
  int32_t num_key_cols;
  int32_t uk_col;
  int32_t rowid_col;
  int32_t data_caching;
  char* tbl_as;
  char* autofilter;
  char* xmltag;
  char* xmldtd;
  char* xmloptions;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended_wk extended;
  int32_t num_nodes;
  ea_tbl_node_wk* nodes;
  int32_t num_parent_tbls;
  ea_ref_tbl_wk* parent_tbls;
  int32_t num_child_tbls;
  ea_ref_tbl_wk* child_tbls;
  int32_t num_view_tbls;
  ea_ref_tbl_wk* view_tbls;
  int32_t num_source_tbls;
  ea_ref_tbl_wk* source_tbls;
  char unique_const_spec;
  ea_const_wk unique_const;
  int32_t num_primary_consts;
  ea_const_wk* primary_consts;
  int32_t num_foreign_consts;
  ea_const_wk* foreign_consts;
  int32_t num_distinct_consts;
  ea_const_wk* distinct_consts;
  int32_t num_orderedby_consts;
  ea_const_wk* orderedby_consts;
  int32_t num_native_idxs;
  ea_idx_wk* native_idxs;
  int32_t num_qvl_idxs;
  ea_idx_wk* qvl_idxs;
  int32_t depth;
  ea_dcm_tbl* dcm;
  void* drv;
};
typedef ea_tbl_wk ea_tbl_wk_t;

// ---- indexes ----

struct ea_idxc {
  ea_idx* idx;
  ea_col* col;
  int32_t num;
  uint16_t datatype;
  int32_t offset;
  int32_t length;
  uint8_t type;  // 1 DATA, 2 TARGET, 4 TARGET PRIMARY SI, 5 TARGET FOREIGN SI, 6 TARGET UNIQUEKEY
  uint16_t comp_order;
  int32_t idx_offset;
  uint8_t sort_order;
  void* drv;
};
typedef ea_idxc ea_idxc_t;

struct ea_idx_node_stats {
  ea_idx* idx;
  ea_tbl_node_stats* tbl_node_stats;
  dl::IdxStats* stats;
};
typedef ea_idx_node_stats ea_idx_node_stats_t;

struct ea_idx_operations {
  uint8_t op_gt : 1;
  uint8_t op_lt : 1;
  uint8_t op_eq : 1;
  uint8_t op_le : 1;
  uint8_t op_ge : 1;
};

struct ea_idx {
  ea_db* db;
  int32_t mem_handle;
  int32_t ordinal;
  int32_t num;
  int32_t field_num;  // 1024: a table's record-identifier index
  int32_t primary_tbl_num;
  ea_tbl* primary_tbl;
  ea_tbl* owner_tbl;
  char name[EA_NAME_SIZE];
  char* physical;
  uint8_t type;
  uint8_t method;  // 5 ASK, 6 MDK
  uint8_t range_search;
  uint8_t unique;
  uint8_t repeating;
  uint8_t clustered;
  uint8_t composite;
  uint8_t excluded_words;
  uint8_t batch_update;
  uint8_t soundex;
  uint8_t synonym;
  uint8_t plurality;
  uint8_t translate;
  uint8_t external_indexing;
  uint8_t parsed;
  uint8_t rec_complex;
  uint8_t rec_specific;
  uint8_t blob;
  uint8_t proximity;
  uint8_t bitmap;
  uint8_t distributed_index;
  uint8_t retrieval_key;
  uint64_t optimization;
  int8_t intersected_aggs;
  int32_t intersected_aggs_reason;
  int32_t qvl_domain_type;
  uint8_t sorted_order;
  uint8_t qual_level;
  uint8_t master_search_item;
  uint8_t implicit;
  ea_idx_operations operations;
  ea_idx_file* idx_file;
  ea_idxg* group;
  int32_t dataclass;
  int32_t data_length;
  int32_t target_length;
  int32_t physical_length;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended* extended;
  uint16_t num_node_stats;
  ea_idx_node_stats* node_stats;
  uint16_t num_data_idxcs;
  uint16_t num_target_idxcs;
  uint16_t num_data_tbls;
  uint16_t num_target_tbls;
  uint16_t owners;
  uint16_t indirect_owners;
  ea_tbl** data_tbls;
  ea_tbl** target_tbls;
  ea_idxc* data_idxcs;
  ea_idxc* target_idxcs;
  ea_const* constr;
  uint32_t cksum;
  dl::IdxStats* stats;
  ea_trace* trc;
  ea_idx* next;
  void* drv;
};
typedef ea_idx ea_idx_t;

struct ea_idx_specflags {
  char index_prompt_spec;
  char index_group_master_spec;
  char index_exclude_file_spec;
};
typedef ea_idx_specflags ea_idx_specflags_t;

struct ea_idxc_wk {
  char tbl_name[EA_NAME_SIZE];
  char col_name[EA_NAME_SIZE];
  int32_t num;
  int32_t datatype;
  int32_t offset;
  int32_t length;
  int32_t type;
  int32_t comp_order;
  int32_t idx_offset;
  int32_t sort_order;
  ea_dcm_idxc* dcm;
  void* drv;
};
typedef ea_idxc_wk ea_idxc_wk_t;

struct ea_idx_wk {
  int32_t ordinal;
  int32_t num;
  int32_t field_num;
  int32_t primary_tbl_num;
  char primary_tbl_name[EA_NAME_SIZE];
  char owner_tbl_name[EA_NAME_SIZE];
  char name[EA_NAME_SIZE];
  char physical[EA_PATH_SIZE];
  int32_t type;
  int32_t method;
  int32_t unique;
  int32_t repeating;
  int32_t clustered;
  int32_t composite;
  int32_t dataclass;
  char group_name[EA_NAME_SIZE];
  int32_t excluded_words;
  int32_t batch_update;
  int32_t soundex;
  int32_t synonym;
  int32_t plurality;
  int32_t translate;
  int32_t external_indexing;
  int32_t parsed;
  int32_t rec_complex;
  int32_t rec_specific;
  int32_t blob;
  int32_t proximity;
  int32_t bitmap;
  int32_t distributed_index;
  int32_t retrieval_key;
  int32_t qvl_domain_type;
  char idx_filename[EA_PATH_SIZE];
  int32_t sorted_order;
  int32_t data_length;
  int32_t target_length;
  int32_t physical_length;
  int32_t master_search_item;
  int32_t implicit;
  char* description;
  char* userdata1;
  char* userdata2;
  char* userdata3;
  ea_extended_wk extended;
  int32_t num_data_idxcs;
  ea_idxc_wk* data_idxcs;
  int32_t num_target_idxcs;
  ea_idxc_wk* target_idxcs;
  ea_dcm_idx* dcm;
  void* drv;
};
typedef ea_idx_wk ea_idx_wk_t;

// Several indexes used as one combined key.
struct ea_multi_idx {
  int mem_handle;  // always the data handle
  ea_db* db;
  ea_tbl* primary_tbl;
  ea_tbl* owner_tbl;
  int method;
  int data_length;
  int target_length;
  int physical_length;
  uint16_t num_data_tbls;
  ea_tbl** data_tbls;
  uint16_t num_data_idxs;
  ea_idx** data_idxs;
  uint16_t num_fk_idxs;
  ea_idx** fk_idxs;
  uint16_t num_idxs;
  ea_idx** idxs;
  uint16_t num_data_idxcs;
  ea_idxc* data_idxcs;
  uint16_t num_target_idxcs;
  ea_idxc* target_idxcs;
  uint16_t num_fk_idxcs;
  ea_idxc* fk_idxcs;
  int owners;
  int indirect_owners;
};
typedef ea_multi_idx ea_multi_idx_t;

// ---- system-catalogue access through the drivers ----

// One kind's handle of an open system table.
struct ea_daeac_tbl {
  ea_env* env;
  ea_tbl* tbl;
  char* buffer;     // row buffer of the table's reclen bytes
  int type;         // source kind
  int actions;      // bit 1 supplies rows, bit 2 supplements another kind's
  int cur_action;   // 1 primary fetch, 2 supplement
  void* drv;
};
typedef ea_daeac_tbl ea_daeac_tbl_t;

// One kind's handle of a keyed access to a system table.
struct ea_daeac_idx {
  ea_daeac_tbl* daeac_tbl;
  ea_idx* idx;
  void** start;
  void** stop;
  uint16_t operator_type;
  void* drv;
};
typedef ea_daeac_idx ea_daeac_idx_t;

// ---- the driver table ----

struct ea_driver {
  int (*init_globals)(ea_debug* debug, dl::Status* status);
  int (*debug_config)(ea_debug* debug, dl::Status* status);
  int (*env_cache)(ea_env_wk* wk, dl::Status* status, int state);
  int (*db_cache)(ea_env* env, ea_db_wk* wk, dl::Status* status, int state);
  int (*tbl_cache)(ea_env* env, ea_tbl_wk* wk, dl::Status* status, int state);
  int (*tbl)(ea_daeac_tbl* t, dl::Status* status, int state);
  int (*idx)(ea_daeac_idx* i, dl::Status* status, int state);
  int (*rewind)(ea_daeac_tbl* t, dl::Status* status);
  int (*fetch_seq)(ea_daeac_tbl* t, dl::Status* status);
  int (*fetch_idx)(ea_daeac_idx* i, dl::Status* status);
  int (*prepare_idx)(ea_daeac_idx* i, dl::Status* status);
  int (*syscat_support)(ea_env* env, ea_tbl* tbl, dl::Status* status, int* action);
  int (*decomp)(ea_env_wk* wk, dl::Status* status, const char* options);
  char library[256];  // empty for a built-in driver
  int32_t handle;     // 0 while empty, -1 once filled
};
typedef ea_driver ea_driver_t;

#endif
