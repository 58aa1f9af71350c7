// Record readers of a table of a compiled environment: its nodes, columns,
// extended column texts, constraints and their components, the constraint
// cross-reference, child tables, table names, and its indexes with their
// components. Each reader finds its
// values through the environment map; walks keep their last record in
// Ea_vkb_tbl_buf so that the next call continues after it.
#include <cstring>

#include "dlmem.h"
#include "dltrace.h"
#include "dllocale.h"
#include "dloption.h"
#include "dlutstr.h"
#include "eanames.h"
#include "eavkb.h"
#include "eavkbint.h"

namespace {

// Saved last records of the walks: 0 nodes, columns and constraints of a
// table (one after the other), 1 the components of one constraint, 2 the
// components of one index.
ea_vkb_treebuf Ea_vkb_tbl_buf[3];
enum { SAVE_WALK = 0, SAVE_COMPONENTS = 1, SAVE_IDX_COMPONENTS = 2 };

constexpr int kRowid = 2147483647;
constexpr int kMaxSlots = 10;

// One bound catalogue column: the member it fills, its size (0: a text
// allocated from the caller's handle) and the $SPECFLAGS flag that must
// not be blank for it to be read (null: always read).
struct Bind {
  const char* col;
  void* field;
  int size;
  const char* guard;
};

struct Walk {
  ea_vkb_env* priv;
  const char* table;
  const char* numcol;  // its number is appended to the key after the first read, or null
  int mode;            // 1, 1010 or 12 (a keyed read of a known row)
  int first_handle;
  int further_handle;
  int saved;           // slot of Ea_vkb_tbl_buf, or -1
  int mem_handle;
};

// Reads one row: the first bound column with the walk's mode on the first
// handle, the others from the fetched records or by key on the second.
// key holds the row key so far (NUL-terminated); it comes back extended by
// the row's own number when numcol is given.
int read_row(const Walk& wk, const Bind* b, int n, char* key, dl::Status* status) {
  status->clear();
  ea_memmap_tbl_info* t = nullptr;
  if (ea_map_read_tbl(wk.table, &t, wk.priv->csb, EA_CALLER_INTERNAL, status))
    return status->error;
  ea_memmap_col_info* numcol = nullptr;
  if (wk.numcol &&
      ea_map_read_col(t->table_num, wk.numcol, &numcol, wk.priv->csb, EA_CALLER_INTERNAL, status))
    return status->error;
  char envkeys[kMaxSlots * 12];
  ea_vkb_treebuf bufs[kMaxSlots];
  std::memset(envkeys, 0, sizeof envkeys);
  std::memset(bufs, 0, sizeof bufs);
  if (wk.mode == EA_VKB_NEXT && wk.saved >= 0) bufs[0] = Ea_vkb_tbl_buf[wk.saved];
  int mode = wk.mode, handle = wk.first_handle;
  bool started = wk.mode == EA_VKB_CACHED;
  if (started) handle = wk.further_handle;
  for (int i = 0; i < n; ++i) {
    if (!b[i].field || (b[i].guard && *b[i].guard == ' ')) continue;
    ea_vkb_wksht_xref x{b[i].field, nullptr, b[i].size};
    int rc;
    if (b[i].size == 0) {
      rc = ea_vkb_get_map_varsize_col(wk.priv->csb, wk.further_handle, b[i].col, &x,
                                      wk.mem_handle, t->table_num, key, status);
    } else {
      rc = ea_vkb_get_map_col(wk.priv->csb, handle, b[i].col, &x, t->table_num, key, mode,
                              kMaxSlots, envkeys, bufs, status);
    }
    // A column the map does not hold, or holds as not stored, is passed over.
    if (rc == EA_MAP_NOT_VISIBLE || rc == EA_MAP_NOT_FOUND) {
      status->clear();
      continue;
    }
    if (rc) return rc;
    if (started || b[i].size == 0) continue;
    started = true;
    mode = EA_VKB_CACHED;
    handle = wk.further_handle;
    if (wk.saved >= 0) Ea_vkb_tbl_buf[wk.saved] = bufs[0];
    if (numcol) {
      int32_t num = 0;
      if (ea_vkb_move_col_int(numcol, bufs[0].data, &num, 4, status)) return status->error;
      size_t len = std::strlen(key);
      ea_vkb_encode_num(num, numcol->envmap_datatype, key + len);
    }
  }
  return 0;
}

// Encodes the numbers of a row key with the encodings of their columns.
int encode_key(ea_vkb_env* priv, const char* table, const char* const* cols, const int* nums,
               int n, char* key, dl::Status* status) {
  ea_memmap_col_info* c[4] = {};
  if (ea_vkb_lookup_cols(priv, table, cols, n, nullptr, c, status)) return status->error;
  key[0] = '\0';
  for (int i = 0; i < n; ++i) ea_vkb_encode_num(nums[i], c[i]->envmap_datatype, key + 4 * i);
  return 0;
}

int encode_key2(ea_vkb_env* priv, const char* table, int dbnum, int tblnum, char* key,
                dl::Status* status) {
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$TABLE_NUMBER"};
  const int nums[] = {dbnum, tblnum};
  return encode_key(priv, table, kCols, nums, 2, key, status);
}

// Appends a type's name to an option field of EA_PATH_SIZE bytes unless it
// is there already; a name that does not fit is not appended.
void append_type_name(char* options, int type, bool anywhere) {
  if (type != 14 && type != 15 && type != 20 && type != 21) return;
  const char* name = ea_table_type_name(type);
  if (!name || !name[0]) return;
  bool present = anywhere ? dl_locale_stristr(options, name) != nullptr
                          : dl_extract_option(options, nullptr, name) > 0;
  if (present) return;
  size_t have = std::strlen(options), add = std::strlen(name) + (have ? 1 : 0);
  if (have + add >= EA_PATH_SIZE) return;
  if (have) std::strcat(options, " ");
  std::strcat(options, name);
}

}  // namespace

void ea_vkb_append_type_name(char* options, int type, bool anywhere) {
  append_type_name(options, type, anywhere);
}

// ---- the table record

int ea_vkb_get_tbl(ea_vkb_env* priv, int dbnum, int tblnum, ea_tbl_wk* w, int32_t* cardinality,
                   int32_t* rowid_col, dl::Status* status) {
  status->clear();
  int32_t consts = 0;
  *cardinality = 0;
  *rowid_col = 0;
  const Bind b[] = {
      {"$NUMBER", &w->num, 4, nullptr},
      {"$NAME", w->name, sizeof w->name, nullptr},
      {"$TYPE", &w->type, 4, nullptr},
      {"$PHYSICAL_NAME", &w->physical, 0, nullptr},
      {"$PARTITION_BY", &w->partition_by, 0, nullptr},
      {"$ROWID_COLUMN", rowid_col, 4, nullptr},
      {"$ROWID_DATATYPE", &w->rowid_datatype, 4, nullptr},
      {"$ROWID_LENGTH", &w->rowid_length, 4, nullptr},
      {"$RECORD_LENGTH", &w->reclen, 4, nullptr},
      {"$PHYSICAL_NUMBER", &w->physical_num, 4, nullptr},
      {"$INDEXMAINTENANCE_FLAG", &w->indexmaintenance, 1, nullptr},
      {"$OPTIONS", w->options, sizeof w->options, nullptr},
      {"$ROLE", &w->role, 4, nullptr},
      {"$CARDINALITY", cardinality, 4, nullptr},
      {"$DATA_CACHING", &w->data_caching, 4, nullptr},
      {"$AS", &w->tbl_as, 0, nullptr},
      {"$AUTOFILTER", &w->autofilter, 0, nullptr},
      {"$XMLTAG", &w->xmltag, 0, nullptr},
      {"$XMLDTD", &w->xmldtd, 0, nullptr},
      {"$XMLOPTIONS", &w->xmloptions, 0, nullptr},
      {"$DESCRIPTION", &w->description, 0, nullptr},
      {"$USERDATA1", &w->userdata1, 0, nullptr},
      {"$USERDATA2", &w->userdata2, 0, nullptr},
      {"$USERDATA3", &w->userdata3, 0, nullptr},
      {"$NODE_COUNT", &w->num_nodes, 4, nullptr},
      {"$CONSTRAINT_COUNT", &consts, 4, nullptr},
      {"$ORDERED_CONSTRAINT_COUNT", &w->num_orderedby_consts, 4, nullptr},
      {"$PRIMARY_CONSTRAINT_COUNT", &w->num_primary_consts, 4, nullptr},
      {"$FOREIGN_CONSTRAINT_COUNT", &w->num_foreign_consts, 4, nullptr},
      {"$DISTINCT_CONSTRAINT_COUNT", &w->num_distinct_consts, 4, nullptr},
      {"$COLUMN_COUNT", &w->num_cols, 4, nullptr},
      {"$NATIVE_COLUMN_COUNT", &w->num_native_cols, 4, nullptr},
      {"$NATIVE_RECORD_LENGTH", &w->native_reclen, 4, nullptr},
  };
  // A table's own number is the $NUMBER column of its row.
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$NUMBER"};
  const int nums[] = {dbnum, tblnum};
  char key[13 + 4] = "";
  if (encode_key(priv, "$TABLES", kCols, nums, 2, key, status)) return status->error;
  Walk wk{priv, "$TABLES", nullptr, EA_VKB_FIRST, priv->obj_id, priv->obj_id2, -1, w->mem_handle};
  return read_row(wk, b, sizeof b / sizeof b[0], key, status);
}

// ---- nodes

int ea_vkb_get_tbl_node(ea_vkb_env* priv, int dbnum, int tblnum, int mode, ea_tbl_node_wk* w,
                        int mem_handle, dl::Status* status) {
  status->clear();
  const Bind b[] = {
      {"$NODE_NUMBER", &w->node_num, 4, nullptr},
      {"$NODE_NAME", w->node_name, sizeof w->node_name, nullptr},
      {"$TABLE_TYPE", &w->type, 4, nullptr},
      {"$PHYSICAL_NAME", &w->physical, 0, nullptr},
      {"$PARTITION_BY", &w->partition_by, 0, nullptr},
      {"$INDEXMAINTENANCE_FLAG", &w->indexmaintenance, 1, nullptr},
      {"$OPTIONS", w->options, sizeof w->options, nullptr},
      {"$CARDINALITY", &w->aux_cardinality, 4, nullptr},
      {"$DATA_CACHING", &w->data_caching, 4, nullptr},
      {"$AUTOFILTER", &w->autofilter, 0, nullptr},
  };
  char key[13 + 4] = "";
  if (encode_key2(priv, "$TABLE_NODES", dbnum, tblnum, key, status)) return status->error;
  // The cardinality is a 32-bit value of the record; the member is wider.
  w->aux_cardinality = 0;
  Walk wk{priv, "$TABLE_NODES", "$NODE_NUMBER", mode, priv->obj_id, priv->obj_id2, SAVE_WALK,
          mem_handle};
  if (read_row(wk, b, sizeof b / sizeof b[0], key, status)) return status->error;
  if (w->data_caching == 0) w->data_caching = 2;
  append_type_name(w->options, w->type, true);
  if (w->partition_by && w->partition_by[0]) w->partitioned = 1;
  return 0;
}

// ---- columns

int ea_vkb_get_col(ea_vkb_env* priv, int dbnum, int tblnum, int mode, int mem_handle,
                   ea_col_wk* w, ea_col_specflags* specflags, dl::Status* status) {
  status->clear();
  ea_col_specflags* f = specflags ? specflags : &w->specflags;
  const Bind b[] = {
      {"$NUMBER", &w->num, 4, nullptr},
      {"$NAME", w->name, sizeof w->name, nullptr},
      {"$TYPE", &w->type, 4, nullptr},
      {"$INTERNAL_DATATYPE", &w->datatype, 4, nullptr},
      {"$INTERNAL_USAGE", &w->usage, 4, nullptr},
      {"$INTERNAL_LENGTH", &w->length, 4, nullptr},
      {"$INTERNAL_OCCURRENCES", &w->occurs, 4, nullptr},
      {"$INTERNAL_SCALE", &w->scale, 4, nullptr},
      {"$INTERNAL_PRECISION", &w->precision, 4, nullptr},
      {"$INTERNAL_CENTURY_THRESHOLD", &w->century_threshold, 4, nullptr},
      {"$FIELD_NUM", &w->field_num, 4, nullptr},
      {"$ROW_OFFSET", &w->row_offset, 4, nullptr},
      {"$PHYSICAL_OFFSET", &w->phys_offset, 4, nullptr},
      {"$PHYSICAL_LENGTH", &w->phys_length, 4, nullptr},
      {"$FORMS", &w->forms, 4, nullptr},
      {"$SYNONYMS", &w->synonyms, 4, nullptr},
      {"$STOPWORDS", &w->stopwords, 4, nullptr},
      {"$SPELLCHECK", &w->spellcheck, 4, nullptr},
      {"$PHONETIC", &w->phonetic, 4, nullptr},
      {"$MISSPELLINGS", &w->misspellings, 4, nullptr},
      {"$UNIQUE_TAGS", &w->unique_tags, 4, nullptr},
      {"$SPECFLAGS", f, sizeof *f, nullptr},
      {"$PHYSICAL_NAME", w->physical, sizeof w->physical, nullptr},
      {"$INTERNAL_FORMAT", w->format, sizeof w->format, &f->int_format},
      {"$INTERNAL_OPTIONS", &w->options, 0, &f->int_options},
      {"$EXTERNAL_DATATYPE", &w->ext_datatype, 4, &f->ext_datatype},
      {"$EXTERNAL_USAGE", &w->ext_usage, 4, &f->ext_usage},
      {"$EXTERNAL_LENGTH", &w->ext_length, 4, &f->ext_length},
      {"$EXTERNAL_OCCURRENCES", &w->ext_occurs, 4, &f->ext_occurs},
      {"$EXTERNAL_SCALE", &w->ext_scale, 4, &f->ext_scale},
      {"$EXTERNAL_PRECISION", &w->ext_precision, 4, &f->ext_precision},
      {"$EXTERNAL_FORMAT", w->ext_format, sizeof w->ext_format, &f->ext_format},
      {"$EXTERNAL_OPTIONS", &w->ext_options, 0, &f->ext_options},
      {"$VORQUAL_DATATYPE", &w->qvl_datatype, 4, &f->qvl_datatype},
      {"$VORQUAL_LENGTH", &w->qvl_length, 4, &f->qvl_length},
      {"$VORQUAL_OCCURRENCES", &w->qvl_occurs, 4, &f->qvl_occurs},
      {"$VORQUAL_SCALE", &w->qvl_scale, 4, &f->qvl_scale},
      {"$VORQUAL_PRECISION", &w->qvl_precision, 4, &f->qvl_precision},
      {"$VORQUAL_FORMAT", w->qvl_format, sizeof w->qvl_format, &f->qvl_format},
      {"$VORQUAL_OPTIONS", &w->qvl_options, 0, &f->qvl_options},
      {"$SQL_SELECT_ASSEMBLY_RULE", &w->select_assembly_rule, 0, &f->sql_select},
      {"$SQL_INSERT_ASSEMBLY_RULE", &w->insert_assembly_rule, 0, &f->sql_insert},
      {"$AS", &w->as_select_item, 0, &f->as},
      {"$FORMS_SOURCE", &w->forms_src, 0, &f->forms},
      {"$SYNONYMS_SOURCE", &w->synonyms_src, 0, &f->synonyms},
      {"$STOPWORDS_SOURCE", &w->stopwords_src, 0, &f->stopwords},
      {"$SPELLCHECK_SOURCE", &w->spellcheck_src, 0, &f->spellcheck},
      {"$PHONETIC_SOURCE", &w->phonetic_src, 0, &f->phonetic},
      {"$MISSPELLINGS_SOURCE", &w->misspellings_src, 0, &f->misspellings},
      {"$INCLUDED_TAGS", &w->incl_tags, 0, &f->incl_tags},
      {"$EXCLUDED_TAGS", &w->excl_tags, 0, &f->excl_tags},
      {"$PROXIMITY", &w->proximity, 0, &f->proximity},
      {"$XMLTAG", &w->xmltag, 0, &f->xmltag},
      {"$XMLOPTIONS", &w->xmloptions, 0, &f->xmloptions},
      {"$DESCRIPTION", &w->description, 0, &f->description},
      {"$USERDATA1", &w->userdata1, 0, &f->userdata1},
      {"$USERDATA2", &w->userdata2, 0, &f->userdata2},
      {"$USERDATA3", &w->userdata3, 0, &f->userdata3},
  };
  char key[13 + 4] = "";
  if (encode_key2(priv, "$COLUMNS", dbnum, tblnum, key, status)) return status->error;
  Walk wk{priv, "$COLUMNS", "$NUMBER", mode, priv->obj_id, priv->obj_id2, SAVE_WALK, mem_handle};
  if (read_row(wk, b, sizeof b / sizeof b[0], key, status)) return status->error;
  dl_strncpy(w->vk_name, w->name, sizeof w->vk_name);
  return 0;
}

int ea_vkb_get_ext_col(ea_vkb_env* priv, ea_vkb_col_keyflags* keyflags, int dbnum, int tblnum,
                       int colnum, int /*first_time*/, ea_extended_wk* w, dl::Status* status) {
  status->clear();
  if (!keyflags || !keyflags->fmt_key) return 0;
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$TABLE_NUMBER", "$NUMBER"};
  const int nums[] = {dbnum, tblnum, colnum};
  char key[13 + 4] = "";
  if (encode_key(priv, "$COLUMNS", kCols, nums, 3, key, status)) return status->error;
  const Bind b[] = {
      {"$PROMPT", w->prompt, sizeof w->prompt, nullptr},
      {"$HEADING", w->heading, sizeof w->heading, nullptr},
      {"$LABEL", w->label, sizeof w->label, nullptr},
  };
  Walk wk{priv, "$COLUMNS", nullptr, EA_VKB_FIRST, priv->obj_id, priv->obj_id2, -1, 0};
  return read_row(wk, b, sizeof b / sizeof b[0], key, status);
}

// ---- constraints

int ea_vkb_get_const(ea_vkb_env* priv, int dbnum, int tblnum, int constnum, int mode,
                     ea_const_wk* w, int* refnum, dl::Status* status) {
  status->clear();
  int32_t ref = 0;
  const Bind b[] = {
      {"$NUMBER", &w->num, 4, nullptr},
      {"$TYPE", &w->type, 4, nullptr},
      {"$REFERENCE_CONSTRAINT", &ref, 4, nullptr},
      {"$COMPONENT_COUNT", &w->num_cols, 4, nullptr},
  };
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$TABLE_NUMBER", "$NUMBER"};
  const int nums[] = {dbnum, tblnum, constnum};
  char key[13 + 4] = "";
  if (encode_key(priv, "$TABLE_CONSTRAINTS", kCols, nums, constnum ? 3 : 2, key, status))
    return status->error;
  // A walk goes on the walking handle; one constraint by number is read on
  // the keyed handle, so that the walk keeps its place.
  bool walk = constnum == 0;
  Walk wk{priv, "$TABLE_CONSTRAINTS", nullptr, walk ? mode : EA_VKB_FIRST,
          walk ? priv->obj_id : priv->obj_id2, priv->obj_id2, walk ? SAVE_WALK : -1, 0};
  if (read_row(wk, b, sizeof b / sizeof b[0], key, status)) return status->error;
  if (refnum) *refnum = ref;
  return 0;
}

int ea_vkb_get_const_comp(ea_vkb_env* priv, int dbnum, int tblnum, int constnum, int mode,
                          ea_col_wk* w, dl::Status* status) {
  status->clear();
  const Bind comp[] = {
      {"$COLUMN_NUMBER", &w->num, 4, nullptr},
      {"$OFFSET", &w->col_offset, 4, nullptr},
      {"$LENGTH", &w->length, 4, nullptr},
      {"$COLUMN_NAME", w->name, sizeof w->name, nullptr},
  };
  static const char* const kComp[] = {"$DATABASE_NUMBER", "$TABLE_NUMBER", "$CONSTRAINT_NUMBER"};
  const int nums[] = {dbnum, tblnum, constnum};
  char key[13 + 4] = "";
  if (encode_key(priv, "$TABLE_CONSTRAINT_COMPONENTS", kComp, nums, 3, key, status))
    return status->error;
  Walk wk{priv, "$TABLE_CONSTRAINT_COMPONENTS", nullptr, mode, priv->obj_id2, priv->obj_id2,
          SAVE_COMPONENTS, 0};
  if (read_row(wk, comp, sizeof comp / sizeof comp[0], key, status)) return status->error;
  if (w->num == kRowid) {
    w->occurs = 1;
    return 0;
  }
  if (priv->obj_id3 <= 0) {
    dl_status_fail(status, EA_VKB_BAD_RECORD, __FILE__, "ea_vkb_get_const_comp", __LINE__);
    dl_status_text(status->buffer, "obj_id3");
    return status->error;
  }
  static const char* const kCol[] = {"$DATABASE_NUMBER", "$TABLE_NUMBER", "$NUMBER"};
  const int cnums[] = {dbnum, tblnum, w->num};
  if (encode_key(priv, "$COLUMNS", kCol, cnums, 3, key, status)) return status->error;
  const Bind col[] = {
      {"$NAME", w->name, sizeof w->name, nullptr},
      {"$PHYSICAL_NAME", w->physical, sizeof w->physical, nullptr},
      {"$INTERNAL_DATATYPE", &w->datatype, 4, nullptr},
      {"$INTERNAL_USAGE", &w->usage, 4, nullptr},
      {"$INTERNAL_OCCURRENCES", &w->occurs, 4, nullptr},
      {"$FIELD_NUM", &w->field_num, 4, nullptr},
      {"$ROW_OFFSET", &w->row_offset, 4, nullptr},
  };
  Walk cw{priv, "$COLUMNS", nullptr, EA_VKB_FIRST, priv->obj_id3, priv->obj_id3, -1, 0};
  return read_row(cw, col, sizeof col / sizeof col[0], key, status);
}

int ea_vkb_get_const_xref(ea_vkb_env* priv, int constnum, int* dbnum, int* tblnum,
                          dl::Status* status) {
  status->clear();
  ea_memmap_tbl_info* t = nullptr;
  if (ea_map_read_tbl("$TABLE_CONSTRAINTS", &t, priv->csb, EA_CALLER_INTERNAL, status))
    return status->error;
  ea_memmap_xref* x = nullptr;
  if (ea_map_read_xref(t->table_num, "$NUMBER", &x, priv->csb, EA_CALLER_INTERNAL, status))
    return status->error;
  // The owner numbers must lie within the record the entry describes.
  int need = x->env_buffer_num_offset + x->env_buffer_num_length * x->env_buffer_num_count;
  if (x->env_buffer_num_count < 2 || need > x->env_buffer_length ||
      x->env_buffer_length > EA_VKB_DATA_MAX)
    return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_const_xref");
  char key[12 + EA_VKB_DATA_MAX];
  std::memset(key, ' ', sizeof key);
  ea_vkb_pad(key, 12, x->env_key);
  ea_vkb_put_b224_high(key + 12, 4, static_cast<uint32_t>(constnum));
  ea_vkb_treebuf rec;
  if (ea_vkb_read_rec(priv->obj_id2, EA_VKB_FIRST, key, 16, x->env_buffer_length, &rec))
    return EA_VKB_FAIL(status, VKSBT_NOT_FOUND, 0, "ea_vkb_get_const_xref");
  int32_t owners[2] = {0, 0};
  ea_memmap_xref two = *x;
  two.env_buffer_num_count = 2;
  if (ea_vkb_move_xref_int(&two, rec.data, owners, 4, status)) return status->error;
  *dbnum = owners[0];
  *tblnum = owners[1];
  return 0;
}

// ---- related tables

int ea_vkb_get_tbl_name(ea_vkb_env* priv, int* tblnum, int num_tbls, ea_ref_tbl_wk* tbls,
                        dl::Status* status, const char* routine) {
  status->clear();
  for (int i = 0; i < num_tbls; ++i) {
    const ea_vkb_tbl_xlist* found = nullptr;
    for (int k = 0; k < priv->num_tbls && !found; ++k)
      if (priv->tbl_xlist[k].tbl_num == tblnum[i]) found = &priv->tbl_xlist[k];
    if (!found) return EA_VKB_FAIL(status, EA_VKB_NO_PARTITIONED_TBL, 0, routine);
    dl_strncpy(tbls[i].tbl_name, found->tbl_name, sizeof tbls[i].tbl_name);
  }
  return 0;
}

namespace {

// Whether the first n columns all live under the key of the first, in
// records of one length: a scan of one key then reads them all.
bool one_key(ea_memmap_col_info* const* c, int n) {
  for (int i = 1; i < n; ++i)
    if (std::strcmp(c[i]->env_key, c[0]->env_key) != 0 ||
        c[i]->env_buffer_length != c[0]->env_buffer_length)
      return false;
  return true;
}

constexpr size_t kScanKeySize = 12 + EA_VKB_DATA_MAX;

// The key that starts a scan of one database's rows: the padded key name of
// column c, then the database number as that column stores it.
void db_scan_key(const ea_memmap_col_info* c, int dbnum, char* key) {
  std::memset(key, ' ', kScanKeySize);
  ea_vkb_pad(key, 12, c->env_key);
  char num[5];
  ea_vkb_encode_num(dbnum, c->envmap_datatype, num);
  std::memcpy(key + 12, num, 4);
}

bool listed(const int* list, int count, int value) {
  for (int i = 0; i < count; ++i)
    if (list[i] == value) return true;
  return false;
}

}  // namespace

int ea_vkb_get_child_tbls(ea_vkb_env* priv, int dbnum, int num_primarys, int* primnum,
                          int** chldnum, int* num_tbls, dl::Status* status) {
  status->clear();
  *chldnum = nullptr;
  *num_tbls = 0;
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$TABLE_NUMBER", "$TYPE",
                                      "$REFERENCE_CONSTRAINT"};
  ea_memmap_col_info* c[4] = {};
  if (ea_vkb_lookup_cols(priv, "$TABLE_CONSTRAINTS", kCols, 4, nullptr, c, status))
    return status->error;
  if (!one_key(c, 4)) return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_child_tbls");
  char key[kScanKeySize];
  db_scan_key(c[0], dbnum, key);
  int* list = nullptr;
  int slots = 0, count = 0;
  ea_vkb_treebuf rec;
  for (int r = 0;; ++r) {
    int kst = ea_vkb_read_rec(priv->obj_id, r ? EA_VKB_NEXT : EA_VKB_FIRST, key, 16,
                              c[0]->env_buffer_length, &rec);
    if (kst == VKSBT_END || kst == VKSBT_NOT_FOUND) break;
    if (kst) {
      if (list) dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
      return EA_VKB_FAIL(status, kst, kst, "ea_vkb_get_child_tbls");
    }
    if (std::memcmp(rec.key, key, 12) != 0) {
      if (r > 0) break;
      return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, kst, "ea_vkb_get_child_tbls");
    }
    int32_t db = 0, tbl = 0, type = 0, ref = 0;
    if (ea_vkb_move_col_int(c[0], rec.data, &db, 4, status) ||
        ea_vkb_move_col_int(c[1], rec.data, &tbl, 4, status) ||
        ea_vkb_move_col_int(c[2], rec.data, &type, 4, status) ||
        ea_vkb_move_col_int(c[3], rec.data, &ref, 4, status)) {
      if (list) dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
      return status->error;
    }
    if (db != dbnum || type != 2) continue;
    bool references = false;
    for (int i = 0; i < num_primarys && !references; ++i) references = primnum[i] == ref;
    if (!references) continue;
    if (priv->node_num) {
      bool kept = false;
      for (int k = 0; k < priv->num_tbls && !kept; ++k) kept = priv->tbl_xlist[k].tbl_num == tbl;
      if (!kept) continue;
    }
    if (listed(list, count, tbl)) continue;
    if (count == slots) {
      int* grown = ea_vkb_expand_array(list, &slots, 20);
      if (!grown) {
        if (list) dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
        DL_NOMEM(status, "chldnum expanding array", 4 * static_cast<size_t>(slots + 20));
        return status->error;
      }
      list = grown;
    }
    list[count++] = tbl;
  }
  status->clear();
  *chldnum = list;
  *num_tbls = count;
  return 0;
}

// ---- indexes

namespace {

const ea_vkb_tbl_xlist* xlist_tbl(const ea_vkb_env* priv, int tblnum) {
  for (int k = 0; priv->tbl_xlist && k < priv->num_tbls; ++k)
    if (priv->tbl_xlist[k].tbl_num == tblnum) return &priv->tbl_xlist[k];
  return nullptr;
}

}  // namespace

int ea_vkb_get_idx_nums(ea_vkb_env* priv, int dbnum, int tblnum, int** idxnums, int* num_idxs,
                        dl::Status* status) {
  status->clear();
  *idxnums = nullptr;
  *num_idxs = 0;
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$INDEX_NUMBER", "$TABLE_NUMBER"};
  ea_memmap_col_info* c[3] = {};
  if (ea_vkb_lookup_cols(priv, "$INDEX_COMPONENTS", kCols, 3, nullptr, c, status))
    return status->error;
  if (!one_key(c, 3)) return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_idx_nums");
  char key[kScanKeySize];
  db_scan_key(c[0], dbnum, key);
  int* list = nullptr;
  int slots = 0, count = 0;
  auto give_up = [&](int rc) {
    if (list) dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
    return rc;
  };
  ea_vkb_treebuf rec;
  for (int r = 0;; ++r) {
    int kst = ea_vkb_read_rec(priv->obj_id, r ? EA_VKB_NEXT : EA_VKB_FIRST, key, 16,
                              c[0]->env_buffer_length, &rec);
    if (kst == VKSBT_END || kst == VKSBT_NOT_FOUND) break;
    if (kst) return give_up(EA_VKB_FAIL(status, kst, 0, "ea_vkb_get_idx_nums"));
    bool ours = std::memcmp(rec.key, key, 12) == 0 && std::memcmp(rec.data, key + 12, 4) == 0;
    if (!ours) {
      if (r > 0) break;
      return give_up(EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, kst, "ea_vkb_get_idx_nums"));
    }
    int32_t idx = 0, tbl = 0;
    if (ea_vkb_move_col_int(c[1], rec.data, &idx, 4, status) ||
        ea_vkb_move_col_int(c[2], rec.data, &tbl, 4, status))
      return give_up(status->error);
    if (tbl != tblnum || listed(list, count, idx)) continue;
    if (count == slots) {
      int* grown = ea_vkb_expand_array(list, &slots, 100);
      if (!grown) {
        give_up(0);
        DL_NOMEM(status, "index expanding array", 4 * static_cast<size_t>(slots + 100) + 400);
        return status->error;
      }
      list = grown;
    }
    list[count++] = idx;
    if (Ea_vkb_debug && Ea_vkb_debug->debug)
      dl_trace_msg("   %s: will load index %d due to tbl %d", "ea_vkb_get_idx_nums", idx, tblnum);
  }
  status->clear();
  *idxnums = list;
  *num_idxs = count;
  return 0;
}

// The prompt goes into the record's own extended texts: nothing is
// allocated, so reloading a table does not grow any handle.
int ea_vkb_get_idx(ea_vkb_env* priv, int dbnum, int idxnum, ea_idx_wk* w, dl::Status* status) {
  status->clear();
  int32_t owner = 0;
  char prompt[sizeof w->extended.prompt] = "";
  const Bind b[] = {
      {"$NUMBER", &w->num, 4, nullptr},
      {"$NAME", w->name, sizeof w->name, nullptr},
      {"$TYPE", &w->method, 4, nullptr},
      {"$PHYSICAL_NAME", w->physical, sizeof w->physical, nullptr},
      {"$TRANSLATE_DATA_FLAG", &w->translate, 4, nullptr},
      {"$CONSTRAINT_FLAG", &w->unique, 4, nullptr},
      {"$SORTED_ORDER_FLAG", &w->sorted_order, 4, nullptr},
      {"$UPDATE_FLAG", &w->batch_update, 4, nullptr},
      {"$EXTERNAL_INDEXING_FLAG", &w->external_indexing, 4, nullptr},
      {"$PARSED_FLAG", &w->parsed, 4, nullptr},
      {"$SOUNDEX_FLAG", &w->soundex, 4, nullptr},
      {"$SYNONYM_FLAG", &w->synonym, 4, nullptr},
      {"$PLURALITY_FLAG", &w->plurality, 4, nullptr},
      {"$RECORD_SPECIFIC_FLAG", &w->rec_specific, 4, nullptr},
      {"$RECORD_COMPLEX_FLAG", &w->rec_complex, 4, nullptr},
      {"$COMPOSITE_FLAG", &w->composite, 4, nullptr},
      {"$BLOB_FLAG", &w->blob, 4, nullptr},
      {"$PROXIMITY_FLAG", &w->proximity, 4, nullptr},
      {"$BITMAP_FLAG", &w->bitmap, 4, nullptr},
      {"$DISTRIBUTED_INDEX_FLAG", &w->distributed_index, 4, nullptr},
      {"$EXCLUDE_FLAG", &w->excluded_words, 4, nullptr},
      {"$OWNER_TABLE_NUMBER", &owner, 4, nullptr},
      {"$DATA_COMPONENTS_LENGTH", &w->data_length, 4, nullptr},
      {"$TARGET_LENGTH", &w->target_length, 4, nullptr},
      {"$PHYSICAL_LENGTH", &w->physical_length, 4, nullptr},
      {"$PROMPT", prompt, sizeof prompt, nullptr},
      {"$COMPONENT_COUNT", &w->num_data_idxcs, 4, nullptr},
  };
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$NUMBER"};
  const int nums[] = {dbnum, idxnum};
  char key[13 + 4] = "";
  if (encode_key(priv, "$INDEXES", kCols, nums, 2, key, status)) return status->error;
  Walk wk{priv, "$INDEXES", nullptr, EA_VKB_FIRST, priv->obj_id, priv->obj_id2, -1, 0};
  if (read_row(wk, b, sizeof b / sizeof b[0], key, status)) return status->error;
  w->type = 3;  // NATIVE
  if (w->unique == 2) {
    w->unique = 0;
    w->repeating = 1;
  } else if (w->unique == 3) {
    w->unique = 0;
    w->clustered = 1;
  }
  if (prompt[0]) dl_strncpy(w->extended.prompt, prompt, sizeof w->extended.prompt);
  const ea_vkb_tbl_xlist* t = xlist_tbl(priv, owner);
  if (!t) return EA_VKB_FAIL(status, EA_VKB_NO_PARTITIONED_TBL, 0, "ea_vkb_get_idx");
  dl_strncpy(w->owner_tbl_name, t->tbl_name, sizeof w->owner_tbl_name);
  return 0;
}

int ea_vkb_get_idx_comp(ea_vkb_env* priv, int dbnum, int idxnum, int kind, int mode,
                        ea_idxc_wk* w, dl::Status* status) {
  status->clear();
  int32_t tblnum = 0, colnum = 0;
  const Bind b[] = {
      {"$TYPE", &w->type, 4, nullptr},
      {"$COMPONENT_ORDER", &w->comp_order, 4, nullptr},
      {"$CAST_DATATYPE", &w->datatype, 4, nullptr},
      {"$OFFSET", &w->offset, 4, nullptr},
      {"$LENGTH", &w->length, 4, nullptr},
      {"$TABLE_NUMBER", &tblnum, 4, nullptr},
      {"$COLUMN_NUMBER", &colnum, 4, nullptr},
  };
  static const char* const kCols[] = {"$DATABASE_NUMBER", "$INDEX_NUMBER", "$TYPE"};
  ea_memmap_col_info* c[3] = {};
  if (ea_vkb_lookup_cols(priv, "$INDEX_COMPONENTS", kCols, 3, nullptr, c, status))
    return status->error;
  // Database and index number, then the kind as one byte: a base-224 digit
  // when the kind is stored so.
  char key[13 + 4] = "";
  ea_vkb_encode_num(dbnum, c[0]->envmap_datatype, key);
  ea_vkb_encode_num(idxnum, c[1]->envmap_datatype, key + 4);
  int enc = c[2]->envmap_datatype;
  bool b224 = enc == EA_ENC_B224_LOW || enc == EA_ENC_B224_HIGH;
  if (kind < 1 || kind > 191)
    return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, kind, "ea_vkb_get_idx_comp");
  key[8] = static_cast<char>(b224 ? kind + 32 : kind);
  key[9] = '\0';
  int first_mode = mode == EA_VKB_NEXT ? EA_VKB_NEXT : EA_VKB_FIRST;
  Walk wk{priv, "$INDEX_COMPONENTS", nullptr, first_mode, priv->obj_id, priv->obj_id,
          SAVE_IDX_COMPONENTS, 0};
  if (read_row(wk, b, sizeof b / sizeof b[0], key, status)) return status->error;
  const ea_vkb_tbl_xlist* t = xlist_tbl(priv, tblnum);
  if (!t) return EA_VKB_FAIL(status, EA_VKB_NO_PARTITIONED_TBL, 0, "ea_vkb_get_idx_comp");
  dl_strncpy(w->tbl_name, t->tbl_name, sizeof w->tbl_name);
  if (colnum == kRowid) {
    dl_strncpy(w->col_name, "$ROWID", sizeof w->col_name);
    return 0;
  }
  static const char* const kCol[] = {"$DATABASE_NUMBER", "$TABLE_NUMBER", "$NUMBER"};
  const int cnums[] = {dbnum, tblnum, colnum};
  char ckey[13 + 4] = "";
  if (encode_key(priv, "$COLUMNS", kCol, cnums, 3, ckey, status)) return status->error;
  const Bind col[] = {{"$NAME", w->col_name, sizeof w->col_name, nullptr}};
  Walk cw{priv, "$COLUMNS", nullptr, EA_VKB_FIRST, priv->obj_id2, priv->obj_id2, -1, 0};
  return read_row(cw, col, 1, ckey, status);
}
