/* The statement record that the statement-information call returns: a 36-byte
 * head, then (at detail_offset) the detail of the statement's kind and its
 * variable part. Plain data in the x86-64 layout asserted below; offsets in a
 * detail count from the start of the detail record. One thread at a time
 * per record. */
#ifndef VORQUAL_KTSTMT_H
#define VORQUAL_KTSTMT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KT_NAME_SIZE 68       /* names and identifiers */
#define KT_FULL_NAME_SIZE 136 /* full table names */
#define KT_DESC_SIZE 36       /* code words */
#define KT_PATH_SIZE 256      /* file names */

/* Name records shared by the information records. */
typedef struct ktdbname {
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  char full_name[KT_NAME_SIZE];
} ktdbname_t;

typedef struct kttblname {
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  char full_name[KT_FULL_NAME_SIZE];
} kttblname_t;

typedef struct ktnodename {
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
} ktnodename_t;

/* Information records embedded in the details. Only their leading fields are
 * declared here; the opaque tails keep the records' full sizes. */
typedef struct ktenv {
  int32_t number;
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  char full_name[KT_NAME_SIZE];
  char node[KT_NAME_SIZE];
  char node_identifier[KT_NAME_SIZE];
  char opaque_344[1608];
  int32_t physical_offset; /* the physical file name, from the detail's start */
  int32_t physical_size;
  char opaque_1960[60];
} ktenv_t;

typedef struct ktenv_node {
  int32_t number;
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  int32_t type;
  char type_desc[KT_DESC_SIZE];
  char connection_string[1024];
  int32_t local;
  int32_t implicit;
} ktenv_node_t;

typedef struct ktdb {
  uint64_t num_keywords;
  uint64_t table_filesize;
  uint64_t index_filesize;
  uint32_t build_elapsed;
  char date_built[24];
  int32_t number;
  char env_name[KT_NAME_SIZE];
  char env_identifier[KT_NAME_SIZE];
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  char full_name[KT_NAME_SIZE];
  char physical[KT_PATH_SIZE];
  char opaque_652[2532];
} ktdb_t;

typedef struct kttbl {
  uint64_t num_keywords;
  uint64_t filesize;
  uint64_t index_filesize;
  uint64_t cardinality;
  uint32_t build_elapsed;
  char date_built[24];
  char date_modified[24];
  int32_t number;
  char env_name[KT_NAME_SIZE];
  char env_identifier[KT_NAME_SIZE];
  char db_name[KT_NAME_SIZE];
  char db_identifier[KT_NAME_SIZE];
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  char full_name[KT_FULL_NAME_SIZE];
  char opaque_632[1392];
} kttbl_t;

typedef struct ktcols {
  char env_name[KT_NAME_SIZE];
  char env_identifier[KT_NAME_SIZE];
  char db_name[KT_NAME_SIZE];
  char db_identifier[KT_NAME_SIZE];
  char tbl_name[KT_NAME_SIZE];
  char opaque_340[1256];
} ktcols_t;

typedef struct ktcol {
  int32_t number;
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  char vk_name[KT_DESC_SIZE];
  int32_t type;
  char type_desc[KT_DESC_SIZE];
  char physical[KT_PATH_SIZE];
  uint64_t cardinality;
  char opaque_480[968];
} ktcol_t;

typedef struct ktidx {
  uint64_t num_keywords;
  uint64_t filesize;
  uint64_t cardinality;
  uint32_t build_elapsed;
  char date_built[24];
  uint32_t num_searches;
  char state[KT_DESC_SIZE];
  int32_t number;
  char name[KT_NAME_SIZE];
  char identifier[KT_NAME_SIZE];
  int32_t type;
  char type_desc[KT_DESC_SIZE];
  int32_t method;
  char method_desc[KT_DESC_SIZE];
  int32_t strategy;
  char strategy_desc[KT_DESC_SIZE];
  int32_t qvl_domain_type;
  char qvl_domain_type_desc[KT_DESC_SIZE];
  char prompt[KT_NAME_SIZE];
  char physical[KT_PATH_SIZE];
  int32_t field_number;
  int32_t primary_tbl_number;
  char primary_tbl_name[KT_NAME_SIZE];
  char primary_tbl_identifier[KT_NAME_SIZE];
  char primary_tbl_full_name[KT_FULL_NAME_SIZE];
  int32_t primary_qvl_table_type;
  int32_t owner_tbl_number;
  char owner_tbl_name[KT_NAME_SIZE];
  char owner_tbl_identifier[KT_NAME_SIZE];
  char owner_tbl_full_name[KT_FULL_NAME_SIZE];
  char opaque_1276[1740];
} ktidx_t;

typedef struct ktcursor {
  char opaque[720];
} ktcursor_t;

/* The head record. */
typedef struct ktstmt {
  int32_t statement_id; /* the statement kind, 1 to 66 */
  int32_t total_size;   /* 40 + the detail with its variable part */
  int32_t instance;
  int32_t cursor;
  int32_t environmentid;
  int32_t connectionid;
  int32_t statementid;
  int32_t detail_offset; /* 40 when the detail follows, else 0 */
  int32_t detail_size;
} ktstmt_t;

/* One record per statement kind. */
typedef struct ktstmt_assign {
  char label[12];
  int32_t num_values;
} ktstmt_assign_t;

typedef struct ktstmt_attachdb {
  ktdb_t db;
} ktstmt_attachdb_t;

typedef struct ktstmt_attachtbl {
  kttbl_t tbl;
} ktstmt_attachtbl_t;

typedef struct ktstmt_command {
  int32_t output_offset;
  int32_t output_size;
} ktstmt_command_t;

typedef struct ktstmt_connect {
  ktenv_t env;
  kttblname_t tbl_name;
} ktstmt_connect_t;

typedef struct ktstmt_ddldb {
  ktdbname_t db_name;
  int32_t exists;
  char filename[KT_PATH_SIZE];
} ktstmt_ddldb_t;

typedef struct ktstmt_ddlenv {
  char env_name[KT_NAME_SIZE];
  char env_identifier[KT_NAME_SIZE];
  int32_t exists;
  char filename[KT_PATH_SIZE];
} ktstmt_ddlenv_t;

typedef struct ktstmt_ddlidx {
  kttblname_t tbl_name;
  kttblname_t owner_tbl_name;
  char idx_name[KT_NAME_SIZE];
  char idx_identifier[KT_NAME_SIZE];
  int32_t type;
  char type_desc[KT_DESC_SIZE];
  int32_t exists;
  char filename[KT_PATH_SIZE];
} ktstmt_ddlidx_t;

typedef struct ktstmt_ddlidxgrp {
  ktdbname_t db_name;
  kttblname_t owner_tbl_name;
  char group_name[KT_NAME_SIZE];
  char group_identifier[KT_NAME_SIZE];
  int32_t exists;
  char filename[KT_PATH_SIZE];
} ktstmt_ddlidxgrp_t;

typedef struct ktstmt_ddlidxs {
  ktenv_t env;
  ktdb_t db;
  int32_t num_db_names;
  int32_t db_names_offset;
  int32_t db_name_size;
  int32_t num_node_names;
  int32_t node_names_offset;
  int32_t node_name_size;
} ktstmt_ddlidxs_t;

typedef struct ktstmt_ddlseg {
  uint64_t num_rows;
  char segment_name[KT_NAME_SIZE];
  char segment_identifier[KT_NAME_SIZE];
  int32_t persistence;
  char persistence_desc[KT_DESC_SIZE];
  char physical[KT_PATH_SIZE];
  int32_t no_dispatch;
  int32_t exists;
} ktstmt_ddlseg_t;

typedef struct ktstmt_ddltbl {
  kttblname_t tbl_name;
  int32_t persistence;
  char persistence_desc[KT_DESC_SIZE];
  int32_t exists;
  int32_t replaced;
  char filename[KT_PATH_SIZE];
} ktstmt_ddltbl_t;

typedef struct ktstmt_delete {
  uint64_t num_rows;
  kttbl_t tbl;
  int32_t uniquekey_offset;
  int32_t uniquekey_size;
} ktstmt_delete_t;

typedef struct ktstmt_delidx {
  uint64_t num_rows;
  kttbl_t tbl;
  ktcols_t cols;
} ktstmt_delidx_t;
typedef ktstmt_delidx_t ktstmt_insidx_t;
typedef ktstmt_delidx_t ktstmt_updidx_t;

typedef struct ktstmt_detachdb {
  ktenv_t env;
  ktdbname_t db_name;
} ktstmt_detachdb_t;

typedef struct ktstmt_detachtbl {
  ktdb_t db;
  kttblname_t tbl_name;
} ktstmt_detachtbl_t;

typedef struct ktstmt_disconnect {
  int32_t all;
  int32_t num_instances;
} ktstmt_disconnect_t;

typedef struct ktstmt_export {
  uint64_t num_rows;
  char filename[KT_PATH_SIZE];
  char node[KT_NAME_SIZE];
  char node_identifier[KT_NAME_SIZE];
  int32_t no_dispatch;
} ktstmt_export_t;

typedef struct ktstmt_extract {
  uint64_t count;
  ktenv_t env;
  ktdb_t db;
  char db_type_desc[KT_DESC_SIZE];
  char filename[KT_PATH_SIZE];
  int32_t num_tbl_names;
  int32_t tbl_names_offset;
  int32_t tbl_name_size;
} ktstmt_extract_t;

typedef struct ktstmt_helper {
  int32_t taskid;
  char msg[1024];
} ktstmt_helper_t;

typedef struct ktstmt_insert {
  uint64_t num_rows;
  kttbl_t tbl;
  ktcols_t cols;
  int32_t uniquekey_offset;
  int32_t uniquekey_size;
} ktstmt_insert_t;
typedef ktstmt_insert_t ktstmt_update_t;

typedef struct ktstmt_join {
  uint64_t count;
  uint64_t parent_count;
  uint64_t preintersect_count;
  ktcols_t from_cols;
  ktcols_t to_cols;
  ktidx_t to_idx;
  kttblname_t to_nature_tbl_name;
  int32_t explain_only;
  int32_t orphans;
  int32_t deferred;
  int32_t qvl_list_type;
} ktstmt_join_t;

typedef struct ktstmt_open {
  ktcursor_t cursor;
} ktstmt_open_t;

typedef struct ktstmt_partition {
  uint64_t num_rows;
  kttbl_t tbl;
  int32_t num_partitions;
} ktstmt_partition_t;

typedef struct ktstmt_qualify {
  uint64_t count;
  uint64_t parent_count;
  uint64_t preintersect_count;
  ktidx_t idx;
  kttblname_t nature_tbl_name;
  int32_t max_key_length;
  int32_t si_length;
  int32_t explain_only;
  int32_t orphans;
  int32_t qvl_list_type;
} ktstmt_qualify_t;

typedef struct ktstmt_remove {
  uint64_t size;
  char name[KT_PATH_SIZE];
  int32_t num_files;
} ktstmt_remove_t;

typedef struct ktstmt_select {
  int32_t bufflen;
  int32_t num_cols;
  int32_t no_dispatch;
  int32_t num_values_clauses;
  int32_t values_lengths_offset;
  int32_t values_lengths_size;
} ktstmt_select_t;

typedef struct ktstmt_select_bench {
  uint64_t num_rows;
  char clock[40];
} ktstmt_select_bench_t;

typedef struct ktstmt_select_into {
  uint64_t num_rows;
  kttbl_t tbl;
  ktcols_t cols;
  int32_t no_dispatch;
} ktstmt_select_into_t;

typedef struct ktstmt_start_qvl {
  char host[64];
  int32_t port;
  int32_t warn;
} ktstmt_start_qvl_t;
typedef ktstmt_start_qvl_t ktstmt_stop_qvl_t;

typedef struct ktstmt_start_pool {
  char type[16];
  char filename[328];
  int32_t generic_pool;
  int32_t warn;
} ktstmt_start_pool_t;
typedef ktstmt_start_pool_t ktstmt_stop_pool_t;

typedef struct ktstmt_updfor {
  uint64_t num_rows;
  uint64_t num_keywords;
  ktenv_t env;
  ktenv_node_t node;
  ktdb_t db;
  kttbl_t tbl;
  ktcol_t col;
  ktidx_t idx;
  int32_t num_tbls;
  int32_t taskid;
  int32_t num_db_names;
  int32_t db_names_offset;
  int32_t db_name_size;
  int32_t num_tbl_names;
  int32_t tbl_names_offset;
  int32_t tbl_name_size;
  int32_t num_node_names;
  int32_t node_names_offset;
  int32_t node_name_size;
} ktstmt_updfor_t;

typedef struct ktstmt_version {
  int32_t kt_version;
  int32_t build_no;
} ktstmt_version_t;

#define KT_STMT_HEAD_SIZE 40      /* the head record and its padding */
#define KT_STMT_AREA_SIZE 12968   /* the kinds' union */
#define KT_STMT_DETAIL_SIZE 12984 /* the detail record */

typedef struct ktstmt_detail {
  union {
    char area[KT_STMT_AREA_SIZE];
    ktstmt_assign_t assign_stmt;
    ktstmt_attachdb_t attachdb_stmt;
    ktstmt_attachtbl_t attachtbl_stmt;
    ktstmt_command_t command_stmt;
    ktstmt_connect_t connect_stmt;
    ktstmt_ddldb_t ddldb_stmt;
    ktstmt_ddlenv_t ddlenv_stmt;
    ktstmt_ddlidx_t ddlidx_stmt;
    ktstmt_ddlidxgrp_t ddlidxgrp_stmt;
    ktstmt_ddlidxs_t ddlidxs_stmt;
    ktstmt_ddlseg_t ddlseg_stmt;
    ktstmt_ddltbl_t ddltbl_stmt;
    ktstmt_delete_t delete_stmt;
    ktstmt_delidx_t delidx_stmt;
    ktstmt_detachdb_t detachdb_stmt;
    ktstmt_detachtbl_t detachtbl_stmt;
    ktstmt_disconnect_t disconnect_stmt;
    ktstmt_export_t export_stmt;
    ktstmt_extract_t extract_stmt;
    ktstmt_helper_t helper_stmt;
    ktstmt_insert_t insert_stmt;
    ktstmt_insidx_t insidx_stmt;
    ktstmt_join_t join_stmt;
    ktstmt_open_t open_stmt;
    ktstmt_partition_t partition_stmt;
    ktstmt_qualify_t qualify_stmt;
    ktstmt_remove_t remove_stmt;
    ktstmt_select_t select_stmt;
    ktstmt_select_bench_t select_bench_stmt;
    ktstmt_select_into_t select_into_stmt;
    ktstmt_start_qvl_t start_qvl_stmt;
    ktstmt_start_pool_t start_pool_stmt;
    ktstmt_stop_qvl_t stop_qvl_stmt;
    ktstmt_stop_pool_t stop_pool_stmt;
    ktstmt_update_t update_stmt;
    ktstmt_updfor_t updfor_stmt;
    ktstmt_updidx_t updidx_stmt;
    ktstmt_version_t version_stmt;
  } stmt;
  int32_t statement_offset;
  int32_t statement_length;
  int32_t options_offset;
  int32_t options_length;
} ktstmt_detail_t;

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(ktdbname_t) == 204, "ktdbname");
static_assert(sizeof(kttblname_t) == 272, "kttblname");
static_assert(sizeof(ktnodename_t) == 136, "ktnodename");
static_assert(sizeof(ktenv_t) == 2020 && offsetof(ktenv_t, node_identifier) == 276 &&
                  offsetof(ktenv_t, physical_offset) == 1952,
              "ktenv");
static_assert(sizeof(ktenv_node_t) == 1212, "ktenv_node");
static_assert(sizeof(ktdb_t) == 3184 && offsetof(ktdb_t, name) == 192 &&
                  offsetof(ktdb_t, identifier) == 260 && offsetof(ktdb_t, physical) == 396,
              "ktdb");
static_assert(sizeof(kttbl_t) == 2024 && offsetof(kttbl_t, name) == 360 &&
                  offsetof(kttbl_t, identifier) == 428 && offsetof(kttbl_t, full_name) == 496,
              "kttbl");
static_assert(sizeof(ktcols_t) == 1596 && offsetof(ktcols_t, tbl_name) == 272, "ktcols");
static_assert(sizeof(ktcol_t) == 1448 && offsetof(ktcol_t, identifier) == 72 &&
                  offsetof(ktcol_t, cardinality) == 472,
              "ktcol");
static_assert(sizeof(ktidx_t) == 3016 && offsetof(ktidx_t, name) == 96 &&
                  offsetof(ktidx_t, primary_tbl_identifier) == 792 &&
                  offsetof(ktidx_t, owner_tbl_identifier) == 1072 &&
                  offsetof(ktidx_t, owner_tbl_full_name) == 1140,
              "ktidx");
static_assert(sizeof(ktstmt_t) == 36, "ktstmt");
static_assert(sizeof(ktstmt_assign_t) == 16, "assign");
static_assert(sizeof(ktstmt_connect_t) == 2292 && offsetof(ktstmt_connect_t, tbl_name) == 2020,
              "connect");
static_assert(sizeof(ktstmt_ddldb_t) == 464 && offsetof(ktstmt_ddldb_t, filename) == 208, "ddldb");
static_assert(sizeof(ktstmt_ddlenv_t) == 396 && offsetof(ktstmt_ddlenv_t, filename) == 140,
              "ddlenv");
static_assert(sizeof(ktstmt_ddlidx_t) == 980 && offsetof(ktstmt_ddlidx_t, type_desc) == 684 &&
                  offsetof(ktstmt_ddlidx_t, filename) == 724,
              "ddlidx");
static_assert(sizeof(ktstmt_ddlidxgrp_t) == 872 &&
                  offsetof(ktstmt_ddlidxgrp_t, group_identifier) == 544 &&
                  offsetof(ktstmt_ddlidxgrp_t, filename) == 616,
              "ddlidxgrp");
static_assert(sizeof(ktstmt_ddlidxs_t) == 5232 && offsetof(ktstmt_ddlidxs_t, db) == 2024 &&
                  offsetof(ktstmt_ddlidxs_t, num_db_names) == 5208 &&
                  offsetof(ktstmt_ddlidxs_t, node_name_size) == 5228,
              "ddlidxs");
static_assert(sizeof(ktstmt_ddlseg_t) == 448 && offsetof(ktstmt_ddlseg_t, physical) == 184 &&
                  offsetof(ktstmt_ddlseg_t, exists) == 444,
              "ddlseg");
static_assert(sizeof(ktstmt_ddltbl_t) == 576 && offsetof(ktstmt_ddltbl_t, replaced) == 316 &&
                  offsetof(ktstmt_ddltbl_t, filename) == 320,
              "ddltbl");
static_assert(sizeof(ktstmt_delete_t) == 2040 && offsetof(ktstmt_delete_t, tbl) == 8 &&
                  offsetof(ktstmt_delete_t, uniquekey_offset) == 2032,
              "delete");
static_assert(sizeof(ktstmt_delidx_t) == 3632 && offsetof(ktstmt_delidx_t, cols) == 2032,
              "delidx");
static_assert(sizeof(ktstmt_detachdb_t) == 2224 && offsetof(ktstmt_detachdb_t, db_name) == 2020,
              "detachdb");
static_assert(sizeof(ktstmt_detachtbl_t) == 3456 &&
                  offsetof(ktstmt_detachtbl_t, tbl_name) == 3184,
              "detachtbl");
static_assert(sizeof(ktstmt_export_t) == 408 && offsetof(ktstmt_export_t, no_dispatch) == 400,
              "export");
static_assert(sizeof(ktstmt_extract_t) == 5520 && offsetof(ktstmt_extract_t, db) == 2032 &&
                  offsetof(ktstmt_extract_t, filename) == 5252 &&
                  offsetof(ktstmt_extract_t, tbl_name_size) == 5516,
              "extract");
static_assert(sizeof(ktstmt_helper_t) == 1028, "helper");
static_assert(sizeof(ktstmt_insert_t) == 3640 && offsetof(ktstmt_insert_t, uniquekey_size) == 3632,
              "insert");
static_assert(sizeof(ktstmt_join_t) == 6520 && offsetof(ktstmt_join_t, to_cols) == 1620 &&
                  offsetof(ktstmt_join_t, to_idx) == 3216 &&
                  offsetof(ktstmt_join_t, to_nature_tbl_name) == 6232 &&
                  offsetof(ktstmt_join_t, qvl_list_type) == 6516,
              "join");
static_assert(sizeof(ktstmt_open_t) == 720, "open");
static_assert(sizeof(ktstmt_partition_t) == 2040 &&
                  offsetof(ktstmt_partition_t, num_partitions) == 2032,
              "partition");
static_assert(sizeof(ktstmt_qualify_t) == 3336 && offsetof(ktstmt_qualify_t, idx) == 24 &&
                  offsetof(ktstmt_qualify_t, nature_tbl_name) == 3040 &&
                  offsetof(ktstmt_qualify_t, qvl_list_type) == 3328,
              "qualify");
static_assert(sizeof(ktstmt_remove_t) == 272 && offsetof(ktstmt_remove_t, num_files) == 264,
              "remove");
static_assert(sizeof(ktstmt_select_t) == 24, "select");
static_assert(sizeof(ktstmt_select_bench_t) == 48, "select_bench");
static_assert(sizeof(ktstmt_select_into_t) == 3632 &&
                  offsetof(ktstmt_select_into_t, no_dispatch) == 3628,
              "select_into");
static_assert(sizeof(ktstmt_start_qvl_t) == 72, "start_qvl");
static_assert(sizeof(ktstmt_start_pool_t) == 352 && offsetof(ktstmt_start_pool_t, warn) == 348,
              "start_pool");
static_assert(sizeof(ktstmt_updfor_t) == 12968 && offsetof(ktstmt_updfor_t, node) == 2036 &&
                  offsetof(ktstmt_updfor_t, db) == 3248 && offsetof(ktstmt_updfor_t, tbl) == 6432 &&
                  offsetof(ktstmt_updfor_t, col) == 8456 &&
                  offsetof(ktstmt_updfor_t, idx) == 9904 &&
                  offsetof(ktstmt_updfor_t, num_tbls) == 12920 &&
                  offsetof(ktstmt_updfor_t, node_name_size) == 12960,
              "updfor");
static_assert(sizeof(ktstmt_version_t) == 8, "version");
static_assert(sizeof(ktstmt_detail_t) == KT_STMT_DETAIL_SIZE &&
                  offsetof(ktstmt_detail_t, statement_offset) == KT_STMT_AREA_SIZE,
              "ktstmt_detail");
#endif

#endif
