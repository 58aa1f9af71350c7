// The compiled-environment reader (source kind 2): the process-wide table of
// open ".env" files and their environment maps, values of catalogue records
// read through a map, and the driver's environment, database and table-list
// loads. All state is process-wide: callers hold Ea_mtx (the exported
// ea_obj_connect, ea_obj_disconnect and ea_message take it themselves).
#ifndef VORQUAL_EAVKB_H
#define VORQUAL_EAVKB_H

#include <cstddef>
#include <cstdint>

#include "eacommon.h"

// ---- file records (all bytes >= 32: base-224 digits are digit + 32)

#define EA_ENVMAP_VERSION 20726
#define EA_VKB_TAG_LEN 12       // key tag of every record
#define EA_VKB_DATA_MAX 242     // data bytes behind a tag in a read buffer
#define EA_VKB_LINE_LEN 128     // one line of a long value
#define EA_VKB_MAP_NAME_LEN 32  // names in map records
#define EA_VKB_BOOTSTRAP_TAG "mTvKbTrEe"
#define EA_VKB_STATE_TAG "E)sf"
#define EA_VKB_MESSAGE_TAG "M(m"
#define EA_VKB_RULE_TAG "R(r"

struct ea_envmap_bootstrap_rec {  // owner 0
  char key[12];
  char version[4];  // low-first
  char db_key[12];
  char tbl_key[12];
  char idx_key[12];
  char xref_key[12];
};
static_assert(sizeof(ea_envmap_bootstrap_rec) == 64, "bootstrap record");

struct ea_env_state_rec {  // owner 0
  char key[12];
  char state[4];  // low-first
};
static_assert(sizeof(ea_env_state_rec) == 16, "state record");

struct ea_envmap_db_info {
  char key[12];
  char database_name[32];
  char table_count, index_count, visibility;
};
static_assert(sizeof(ea_envmap_db_info) == 47, "map database record");

struct ea_envmap_tbl_info {
  char key[12];
  char table_num;
  char table_name[32];
  char column_key[12];
  char filler0[3];
  char record_length[4];
  char column_count;
  char visibility;
  char filler[2];
};
static_assert(sizeof(ea_envmap_tbl_info) == 68, "map table record");
static_assert(offsetof(ea_envmap_tbl_info, record_length) == 60, "record_length");

struct ea_envmap_col_info {
  char key[12];
  char table_num;
  char filler;
  char column_num[2];  // high-first
  char column_name[32];
  char syscat_datatype[2];  // low-first
  char envmap_datatype[2];  // low-first
  char syscat_length[4];
  char envmap_length[4];
  char env_key[12];
  char env_buffer_length[4];
  char env_buffer_offset[4];
  char row_offset[4];
  char occurs;
  char visibility;
  char filler2[2];
};
static_assert(sizeof(ea_envmap_col_info) == 88, "map column record");
static_assert(offsetof(ea_envmap_col_info, env_key) == 60, "env_key");
static_assert(offsetof(ea_envmap_col_info, occurs) == 84, "occurs");

struct ea_envmap_idx_info {
  char key[12];
  char index_num[2];  // high-first
  char index_name[32];
  char table_num;
  char filler;
  char column_num[2];  // low-first
  char table_name[32];
  char column_name[32];
};
static_assert(sizeof(ea_envmap_idx_info) == 114, "map index record");

struct ea_envmap_xref {
  char key[12];
  char table_num;
  char filler;
  char column_num[2];  // high-first
  char table_name[32];
  char column_name[32];
  char env_key[12];
  char env_buffer_length[2];      // low-first
  char env_buffer_num_offset[2];  // low-first
  char env_buffer_num_length;
  char env_buffer_num_count;
};
static_assert(sizeof(ea_envmap_xref) == 98, "map xref record");
static_assert(offsetof(ea_envmap_xref, env_key) == 80, "xref env_key");

struct ea_env_message_rec {  // owner 1
  char key[12];
  char identifier[64];
  char line_num[4];  // high-first
  char type;
  char type_desc[32];
  char line[128];
  char filler[3];
  char next_line[4];  // low-first
};
static_assert(sizeof(ea_env_message_rec) == 248, "message record");
static_assert(offsetof(ea_env_message_rec, line) == 113, "message line");
static_assert(offsetof(ea_env_message_rec, next_line) == 244, "message next line");

// The bootstrap as the reader returns it: tags NUL-terminated, version decoded.
struct ea_envmap_bootstrap {
  char key[13];
  int version;
  char db_key[13];
  char tbl_key[13];
  char idx_key[13];
  char xref_key[13];
};

// ---- base-224 numbers
int32_t ea_vkb_b224_low(const char* p, int digits);   // least significant first
int32_t ea_vkb_b224_high(const char* p, int digits);  // most significant first
void ea_vkb_put_b224_low(char* p, int digits, uint32_t value);
void ea_vkb_put_b224_high(char* p, int digits, uint32_t value);

// ---- environment-map symbol tables

struct ea_memmap_db_info {
  char* key;
  char* database_name;
  uint8_t table_count, index_count, visibility;
};
struct ea_memmap_tbl_info {
  char* key;
  uint8_t table_num;
  char* table_name;
  char* column_key;
  int record_length;
  uint8_t column_count, visibility;
};
struct ea_memmap_col_info {
  char* key;
  uint8_t table_num;
  int16_t column_num;
  char* column_name;
  int16_t syscat_datatype, envmap_datatype;
  int syscat_length, envmap_length;
  char* env_key;
  int env_buffer_length, env_buffer_offset, row_offset;
  uint8_t occurs, visibility;
};
struct ea_memmap_idx_info {
  char* key;
  int16_t index_num;
  char* index_name;
  uint8_t table_num;
  int16_t column_num;
  char* table_name;
  char* column_name;
};
struct ea_memmap_xref {
  char* key;
  uint8_t table_num;
  int16_t column_num;
  char *table_name, *column_name, *env_key;
  int16_t env_buffer_length, env_buffer_num_offset;
  uint8_t env_buffer_num_length, env_buffer_num_count;
};

// Visibility bits of map entries.
enum { EA_MAP_STORED = 1, EA_MAP_VISIBLE = 2 };

struct ea_symbol {
  char* name;  // not copied: the entry's record's or the caller's
  int hashvalue;
  union {
    void* entry;
    ea_memmap_db_info* db;
    ea_memmap_tbl_info* tbl;
    ea_memmap_col_info* col;
    ea_memmap_idx_info* idx;
    ea_memmap_xref* xref;
  } info;
  ea_symbol *next, *prev;    // creation order
  ea_symbol *hnext, *hprev;  // hash chain, oldest first
};

struct ea_symtab {
  ea_symbol* syms;
  ea_symbol** hash;
  int blocklevel;
  int local;
  int str_alloc;
  void (*snew)(ea_symbol*);
  void (*sdelete)(ea_symbol*);
  // Kept so that a table's own slot count and handle are always the ones
  // used, whatever block it is looked up through.
  unsigned slots;
  int handle;
  ea_symbol* last;
};

struct ea_connection_status {
  int version;
  int connections;
  int handle;  // "BLOCKMGMT": the symbol tables and their entries
  ea_symtab *db, *tbl, *col, *idx, *xref;
  ea_connection_status* next;
};

struct ea_connection_array {
  uint32_t cksum;
  char* physical;
  int read_only;
  int attachments;
  ea_connection_status* csb;  // null: a free slot
};

enum ea_caller { EA_CALLER_INTERNAL = 0, EA_CALLER_EXTERNAL = 1 };

enum { EA_MAP_DB_SLOTS = 1, EA_MAP_TBL_SLOTS = 19, EA_MAP_COL_SLOTS = 211,
       EA_MAP_IDX_SLOTS = 29, EA_MAP_XREF_SLOTS = 7 };
#define EA_MAP_COLNAME_MAX 38  // longest column name a look-up accepts

extern ea_connection_array* Ea_connection_array;
extern int Ea_connection_slots;
extern ea_connection_status* Ea_connection_status;

ea_symtab* ea_sym_init(int handle, unsigned slots, void (*snew)(ea_symbol*),
                       void (*sdelete)(ea_symbol*));
unsigned ea_sym_hash(const char* name, unsigned slots);
ea_symbol* ea_sym_lookup(ea_symtab* tab, const char* name, ea_connection_status* csb);
ea_symbol* ea_sym_intern(ea_symtab* tab, char* name, void* entry, ea_connection_status* csb);
void ea_sym_all(ea_symtab* tab, int (*fn)(ea_symbol*, void*), void* arg);
ea_symbol* ea_sym_coalesce(ea_symtab* tab, ea_symbol* sp);
void ea_sym_enterblock(ea_symtab* tab);
void ea_sym_leaveblock(ea_symtab* tab);
void ea_sym_globalscope(ea_symtab* tab);
void ea_sym_localscope(ea_symtab* tab);
void ea_sym_alloc(ea_symtab* tab);
void ea_sym_noalloc(ea_symtab* tab);
void ea_sym_delete(ea_symtab* tab);
void ea_sym_diagnostics(ea_symtab* tab, ea_connection_status* csb);

ea_symbol* ea_sym_create_db(const ea_envmap_db_info* rec, ea_connection_status* csb);
ea_symbol* ea_sym_create_tbl(const ea_envmap_tbl_info* rec, ea_connection_status* csb);
ea_symbol* ea_sym_create_col(const ea_envmap_col_info* rec, ea_connection_status* csb);
ea_symbol* ea_sym_create_idx(const ea_envmap_idx_info* rec, ea_connection_status* csb);
ea_symbol* ea_sym_create_xref(const ea_envmap_xref* rec, ea_connection_status* csb);
char* ea_sym_create_hashstr(int handle, unsigned char tblnum, const char* colname);

int ea_map_read_db(const char* name, ea_memmap_db_info** db, ea_connection_status* csb,
                   ea_caller caller, dl::Status* status);
int ea_map_read_tbl(const char* name, ea_memmap_tbl_info** tbl, ea_connection_status* csb,
                    ea_caller caller, dl::Status* status);
int ea_map_read_col(unsigned char tblno, const char* colname, ea_memmap_col_info** col,
                    ea_connection_status* csb, ea_caller caller, dl::Status* status);
int ea_map_read_idx(const char* name, ea_memmap_idx_info** idx, ea_connection_status* csb,
                    ea_caller caller, dl::Status* status);
int ea_map_read_xref(unsigned char tblno, const char* colname, ea_memmap_xref** xref,
                     ea_connection_status* csb, ea_caller caller, dl::Status* status);

// ---- file access

int ea_obj_connect(char* envname, char* options, dl::Status* status, char* password,
                   int* object_id);
int ea_obj_disconnect(int object_id, char* options, dl::Status* status);
int ea_attach_connection(char* physical, int read_only, int* obj_id, ea_connection_status** csb,
                         dl::Status* status);
int ea_get_csb(int obj_id, ea_connection_status** csb, dl::Status* status);
int ea_message(ea_env* env, char* options, dl::Status* status, char* message_id, char* message);
int ea_load_bootstrap(int object_id, dl::Status* status, ea_envmap_bootstrap* bs);
int ea_read_bootstrap(int object_id, dl::Status* status, ea_envmap_bootstrap* boot, char envfile);
int ea_set_state(int object_id, dl::Status* status, int state);
int ea_read_state(int object_id, dl::Status* status, int* state);
int ea_read_envmap(int object_id, dl::Status* status, ea_envmap_bootstrap* boot, char* envname,
                   int read_only);
int ea_prepare_envmap(int object_id, char* envname, int read_only, dl::Status* status,
                      int version, char* readflag);
int ea_clean_envmap(int object_id, dl::Status* status, char* closeflag);

// ---- values of catalogue records

struct ea_vkb_wksht_xref {
  void* w_member;   // the field to fill; null: not read
  char* tw_member;  // the field in a template record, or null
  int size;         // 1, 2 or 4 for integers, the array size of a text; 0 a text pointer
};

struct ea_vkb_treebuf {
  char key[12];
  char data[EA_VKB_DATA_MAX];
};
static_assert(sizeof(ea_vkb_treebuf) == 254, "tree record");

union ea_vkb_integers {
  uint8_t uint_8;
  int16_t int_16;
  int32_t int_32;
};

// Encodings of map data types.
enum { EA_ENC_BYTES = 5000, EA_ENC_INT_HIGH_BYTE = 5001, EA_ENC_B224_LOW = 5002,
       EA_ENC_B224_HIGH = 5003, EA_ENC_TEXT = 5050 };

// Reads modes of the value routines.
enum { EA_VKB_FIRST = 1, EA_VKB_NEXT = 1010, EA_VKB_CACHED = 12 };

int ea_vkb_get_map_col(ea_connection_status* csb, int obj_id, const char* colname,
                       ea_vkb_wksht_xref* w_xref, unsigned char tblno, const char* srchkey,
                       int mode, int btree_keys, char* envkeys, ea_vkb_treebuf* env_buf,
                       dl::Status* status);
int ea_vkb_get_map_varsize_col(ea_connection_status* csb, int obj_id, const char* colname,
                               ea_vkb_wksht_xref* w_xref, int mem_handle, unsigned char tblno,
                               const char* srchkey, dl::Status* status);
// Reads a record of owner 1 whose data is datalen bytes, matching matchlen
// bytes of key; returns the keyed tree's status (0: found).
int ea_vkb_read_rec(int obj_id, int mode, const char* key, int matchlen, int datalen,
                    ea_vkb_treebuf* buf);
int ea_vkb_get_multi_line_col(int obj_id, const char* srchkey, ea_memmap_col_info* col,
                              void* dest, int dest_size, dl::Status* status);
int ea_vkb_move_col_int(ea_memmap_col_info* col, const char* buf, void* dest, int dest_size,
                        dl::Status* status);
int ea_vkb_move_xref_int(ea_memmap_xref* xref, const char* buf, void* dest, int dest_size,
                         dl::Status* status);
int* ea_vkb_expand_array(int* array, int* num_slots, int slot_incr);
// Encodes a row-key number in the encoding of its number column; out gets 4
// bytes and a terminator.
void ea_vkb_encode_num(int32_t num, int datatype, char* out);

// ---- the driver's private records

struct ea_vkb_db_xlist {
  char* db_name;
  int32_t db_num, db_type, db_subtype;
  int32_t num_partition_tbls, num_tbls, num_view_tbls, num_rollup_tbls;
};

struct ea_vkb_tbl_xlist {
  char* tbl_name;
  int32_t db_num, tbl_num, physical_num;
};

struct ea_vkb_env {
  int obj_id;   // the shared open file
  int obj_id2;  // this environment's own read-only handle
  int obj_id3;  // a third handle for list reads; 0 between them
  int32_t node_num;
  ea_connection_status* csb;
  int32_t num_dbs;
  ea_vkb_db_xlist* db_xlist;
  int32_t num_tbls;
  ea_vkb_tbl_xlist* tbl_xlist;
  int32_t mem_handle;
};

extern ea_debug* Ea_vkb_debug;
// Saved first records of walking readers: 0 user classes and users,
// 1 memberships and database access, 2 environment nodes, 3 database nodes.
extern ea_vkb_treebuf Ea_vkb_env_buf[4];

int ea_vkb_get_env(ea_vkb_env* priv, ea_env_wk* w, dl::Status* status);
int ea_vkb_get_env_node(ea_vkb_env* priv, int mode, ea_env_node_wk* w, ea_env_wk* ew,
                        dl::Status* status);
int ea_vkb_get_ucls(ea_vkb_env* priv, int mode, ea_uclass_wk* w, dl::Status* status);
int ea_vkb_get_user(ea_vkb_env* priv, int mode, ea_user_wk* w, dl::Status* status);
int ea_vkb_get_user_ucls(ea_vkb_env* priv, int usernum, int mode, ea_user_uclass_wk* w,
                         dl::Status* status);
int ea_vkb_get_db_list(ea_vkb_env* priv, ea_env_wk* w, dl::Status* status);
int ea_vkb_get_db(ea_vkb_env* priv, int dbnum, ea_db_wk* w, dl::Status* status);
int ea_vkb_get_db_node(ea_vkb_env* priv, int dbnum, int mode, ea_db_node_wk* w, int mem_handle,
                       dl::Status* status);
int ea_vkb_get_db_acc(ea_vkb_env* priv, int dbnum, int mode, ea_db_access_wk* w,
                      dl::Status* status);
int ea_vkb_get_xref_tbl(ea_vkb_env* priv, int dbnum, int tblnum, int cntkey, int colkey, int* cnt,
                        int** buf, dl::Status* status);
int ea_vkb_get_tbl_list(ea_vkb_env* priv, ea_env_wk* w, dl::Status* status);

// Whether a host is this machine (loopback or one of its interface
// addresses); stands in for the socket layer's query until that lands.
bool ea_vkb_is_localhost(const char* host);

// ---- tables, columns and constraints of a compiled environment (catc)

// One word per column of a table: bit 0 set when the column has a prompt,
// heading or label record.
struct ea_vkb_col_keyflags {
  uint32_t fmt_key : 1;
};
static_assert(sizeof(ea_vkb_col_keyflags) == 4, "one word per column");

// Driver data of one cached table, on its own memory handle.
struct ea_vkb_tbl_t {
  int32_t mem_handle;
  ea_vkb_col_keyflags* keyflags;
  int32_t num_keyflags;  // entries of keyflags: the table record's column count
};

// State 18 loads (the table level, and the full level when level has 0x20),
// 19 releases the driver data of w->tbl; other states only clear the status.
int ea_vkb_tbl_cache(ea_env* instance, ea_tbl_wk* w, dl::Status* status, int state);
// The table record of $TABLES; the cardinality and row-id column are handed
// back apart from the working record.
int ea_vkb_get_tbl(ea_vkb_env* priv, int dbnum, int tblnum, ea_tbl_wk* w, int32_t* cardinality,
                   int32_t* rowid_col, dl::Status* status);
// Appends the name of table type 14, 15, 20 or 21 to an option field of
// EA_PATH_SIZE bytes unless it is there (as an option word, or anywhere
// without regard to case); a name that does not fit is left out.
void ea_vkb_append_type_name(char* options, int type, bool anywhere);
int ea_vkb_get_tbl_node(ea_vkb_env* priv, int dbnum, int tblnum, int mode, ea_tbl_node_wk* w,
                        int mem_handle, dl::Status* status);
// *chldnum is allocated from the data handle (the caller frees it).
int ea_vkb_get_child_tbls(ea_vkb_env* priv, int dbnum, int num_primarys, int* primnum,
                          int** chldnum, int* num_tbls, dl::Status* status);
int ea_vkb_get_tbl_name(ea_vkb_env* priv, int* tblnum, int num_tbls, ea_ref_tbl_wk* tbls,
                        dl::Status* status, const char* routine);
int ea_vkb_get_col(ea_vkb_env* priv, int dbnum, int tblnum, int mode, int mem_handle,
                   ea_col_wk* w, ea_col_specflags* specflags, dl::Status* status);
int ea_vkb_get_ext_col(ea_vkb_env* priv, ea_vkb_col_keyflags* keyflags, int dbnum, int tblnum,
                       int colnum, int first_time, ea_extended_wk* w, dl::Status* status);
int ea_vkb_get_const(ea_vkb_env* priv, int dbnum, int tblnum, int constnum, int mode,
                     ea_const_wk* w, int* refnum, dl::Status* status);
// Needs priv->obj_id3 open.
int ea_vkb_get_const_comp(ea_vkb_env* priv, int dbnum, int tblnum, int constnum, int mode,
                          ea_col_wk* w, dl::Status* status);
int ea_vkb_get_const_xref(ea_vkb_env* priv, int constnum, int* dbnum, int* tblnum,
                          dl::Status* status);
// Index records. The list of index numbers with a component in a table is
// allocated from the data handle (the caller frees it); kind 1 asks for the
// data components, mode 1 the first and 1010 the next one.
int ea_vkb_get_idx_nums(ea_vkb_env* priv, int dbnum, int tblnum, int** idxnums, int* num_idxs,
                        dl::Status* status);
int ea_vkb_get_idx(ea_vkb_env* priv, int dbnum, int idxnum, ea_idx_wk* w, dl::Status* status);
int ea_vkb_get_idx_comp(ea_vkb_env* priv, int dbnum, int idxnum, int kind, int mode,
                        ea_idxc_wk* w, dl::Status* status);
// ---- (end of catc's block)

#endif
