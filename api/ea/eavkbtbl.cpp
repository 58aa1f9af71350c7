// The table list of a compiled environment: every table's numbers, type,
// role, name, partitioned table, columns and unique-key columns, read in
// three forward walks (tables, columns, index-side settings) plus keyed
// reads where a node check or a unique key needs them.
#include <cstring>

#include "dlmem.h"
#include "dlutstr.h"
#include "eautil.h"
#include "eavkb.h"
#include "eavkbint.h"
#include "eawk.h"

namespace {

const char kRoutine[] = "ea_vkb_get_tbl_list";
constexpr int kMaxCount = 65535;
constexpr int kOptionsSize = 384;  // a long option text: three lines
constexpr int32_t kRowidCol = 2147483647;

enum { T_NAME, T_DB, T_NUM, T_TYPE, T_COLS, T_OPTIONS, T_ROLE, T_ROWID_DT, T_ROWID_LEN,
       T_ROWID_COL, T_CONSTS, T_ORDERED, T_PRIMARY, T_FOREIGN, T_COUNT };
const char* const kTblCols[T_COUNT] = {
    "$NAME", "$DATABASE_NUMBER", "$NUMBER", "$TYPE", "$COLUMN_COUNT", "$OPTIONS", "$ROLE",
    "$ROWID_DATATYPE", "$ROWID_LENGTH", "$ROWID_COLUMN", "$CONSTRAINT_COUNT",
    "$ORDERED_CONSTRAINT_COUNT", "$PRIMARY_CONSTRAINT_COUNT", "$FOREIGN_CONSTRAINT_COUNT"};
enum { N_NODE, N_TYPE, N_OPTIONS, N_COUNT };
const char* const kNodeCols[N_COUNT] = {"$NODE_NUMBER", "$TABLE_TYPE", "$OPTIONS"};
enum { K_NUM, K_TYPE, K_COMPS, K_COUNT };
const char* const kConstCols[K_COUNT] = {"$NUMBER", "$TYPE", "$COMPONENT_COUNT"};
enum { C_TBL, C_NUM, C_NAME, C_DT, C_LEN, C_QDT, C_QLEN, C_COUNT };
const char* const kColCols[C_COUNT] = {"$TABLE_NUMBER", "$NUMBER", "$NAME",
                                       "$INTERNAL_DATATYPE", "$INTERNAL_LENGTH",
                                       "$VORQUAL_DATATYPE", "$VORQUAL_LENGTH"};

struct Map {
  ea_memmap_col_info* t[T_COUNT];
  ea_memmap_col_info* n[N_COUNT];
  ea_memmap_col_info* k[K_COUNT];
  ea_memmap_col_info* comp;
  ea_memmap_col_info* c[C_COUNT];
};

#define FAIL(st, error, info) ea_vkb_fail((st), (error), (info), kRoutine, __FILE__, nullptr, __LINE__)

int lookup(ea_vkb_env* priv, const char* table, const char* const* names, int n,
           ea_memmap_col_info** out, dl::Status* status) {
  return ea_vkb_lookup_cols(priv, table, names, n, nullptr, out, status);
}

bool stored(const ea_memmap_col_info* c) { return c->visibility & EA_MAP_STORED; }

// Whether column c is held by records of the kind that `tag` names.
bool in_record(const ea_memmap_col_info* c, const ea_memmap_col_info* tag) {
  return std::strcmp(c->env_key, tag->env_key) == 0 &&
         c->env_buffer_length == tag->env_buffer_length;
}

// Reads a record of column c's kind: tag then the row key.
int rd(int tree, int mode, const ea_memmap_col_info* c, const char* rowkey, int rowlen,
       ea_vkb_treebuf* buf) {
  char key[12 + EA_VKB_DATA_MAX];
  std::memset(key, ' ', sizeof key);
  ea_vkb_pad(key, 12, c->env_key);
  if (rowlen) std::memcpy(key + 12, rowkey, static_cast<size_t>(rowlen));
  vk_btree_keydef_t kd = ea_vkb_keydef(1, c->env_buffer_length + 12);
  int kst = 0;
  vk_btree_read_key(tree, mode, &kst, key, 12 + rowlen, &kd, buf);
  return kst;
}

bool has_tag(const ea_vkb_treebuf& rec, const ea_memmap_col_info* c) {
  char tag[12];
  ea_vkb_pad(tag, 12, c->env_key);
  return std::memcmp(rec.key, tag, 12) == 0;
}

bool row_is(const ea_vkb_treebuf& rec, const ea_memmap_col_info* c, const char* rowkey,
            int rowlen) {
  return has_tag(rec, c) && std::memcmp(rec.data, rowkey, static_cast<size_t>(rowlen)) == 0;
}

// A number of the record; a column that is not stored reads as 0.
int num(const ea_memmap_col_info* c, const ea_vkb_treebuf& rec, int32_t* out,
        dl::Status* status) {
  *out = 0;
  if (!stored(c)) return 0;
  return ea_vkb_move_col_int(const_cast<ea_memmap_col_info*>(c), rec.data, out, 4, status);
}

// A text of the record, trimmed, in a field of `size` bytes.
int text(const ea_memmap_col_info* c, const ea_vkb_treebuf& rec, char* out, size_t size,
         dl::Status* status) {
  out[0] = '\0';
  if (!stored(c)) return 0;
  size_t n = static_cast<size_t>(c->occurs) * static_cast<size_t>(c->envmap_length);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, rec.data + c->env_buffer_offset, n);
  out[n] = '\0';
  if (dl_trim(out, size) < 0) return FAIL(status, EA_VKB_INCONSISTENT, 0);
  return 0;
}

void enc(char* out, int32_t v, const ea_memmap_col_info* c) {
  char tmp[5];
  ea_vkb_encode_num(v, c->envmap_datatype, tmp);
  std::memcpy(out, tmp, 4);
}

struct Pass {
  ea_vkb_env* priv;
  ea_env_wk* w;
  Map m;
};

// An option text: in the record itself, or on its line records.
int options_of(Pass& p, const ea_memmap_col_info* c, const ea_vkb_treebuf& rec,
               const char* rowkey, char* out, dl::Status* status) {
  out[0] = '\0';
  if (!stored(c)) return 0;
  if (c->envmap_length <= EA_VKB_LINE_LEN) return text(c, rec, out, kOptionsSize, status);
  return ea_vkb_get_multi_line_col(p.priv->obj_id3, rowkey, const_cast<ea_memmap_col_info*>(c),
                                   out, kOptionsSize, status);
}

ea_vkb_db_xlist* db_of(Pass& p, int32_t db_num) {
  for (int i = 0; i < p.w->num_dbs; ++i)
    if (p.priv->db_xlist[i].db_num == db_num) return &p.priv->db_xlist[i];
  return nullptr;
}

// Walks a table's constraints to the first of `type`; its component
// numbers become the unique key. 0 with *found false when none is left.
int const_components(Pass& p, const char* rowkey8, int32_t consts, int type, ea_tbl_list_wk* e,
                     bool* found, dl::Status* status) {
  *found = false;
  ea_vkb_treebuf rec;
  for (int i = 0; i < consts; ++i) {
    int kst = rd(p.priv->obj_id2, i ? EA_VKB_NEXT : EA_VKB_FIRST, p.m.k[K_NUM], rowkey8, 8, &rec);
    if (kst) return FAIL(status, VKSBT_NOT_FOUND, kst);
    if (!row_is(rec, p.m.k[K_NUM], rowkey8, 8)) return FAIL(status, EA_VKB_BAD_RECORD, 0);
    int32_t t = 0, comps = 0, cnum = 0;
    if (num(p.m.k[K_TYPE], rec, &t, status)) return status->error;
    if (t != type) continue;
    if (num(p.m.k[K_COMPS], rec, &comps, status) || num(p.m.k[K_NUM], rec, &cnum, status))
      return status->error;
    if (comps < 0 || comps > kMaxCount) return FAIL(status, EA_VKB_BAD_RECORD, comps);
    *found = true;
    e->num_uk_cols = comps;
    if (!comps) return 0;
    e->uk_cols =
        ea_alloc_array<ea_col_list_wk>(p.w->mem_handle, comps, "w->tbl_list[i].uk_cols", status);
    if (!e->uk_cols) return status->error;
    char key12[12];
    std::memcpy(key12, rowkey8, 8);
    enc(key12 + 8, cnum, p.m.k[K_NUM]);
    ea_vkb_treebuf crec;
    for (int j = 0; j < comps; ++j) {
      kst = rd(p.priv->obj_id3, j ? EA_VKB_NEXT : EA_VKB_FIRST, p.m.comp, key12, 12, &crec);
      if (kst) return FAIL(status, VKSBT_NOT_FOUND, kst);
      if (!row_is(crec, p.m.comp, key12, 12)) return FAIL(status, EA_VKB_BAD_RECORD, 0);
      if (num(p.m.comp, crec, &e->uk_cols[j].col_num, status)) return status->error;
    }
    return 0;
  }
  return 0;
}

int unique_key(Pass& p, const ea_vkb_treebuf& trec, const char* rowkey8, int32_t db_num,
               ea_tbl_list_wk* e, dl::Status* status) {
  int32_t consts = 0, ordered = 0, primary = 0, foreign = 0;
  if (num(p.m.t[T_CONSTS], trec, &consts, status) || num(p.m.t[T_ORDERED], trec, &ordered, status) ||
      num(p.m.t[T_PRIMARY], trec, &primary, status) || num(p.m.t[T_FOREIGN], trec, &foreign, status))
    return status->error;
  if (consts < 0 || consts > kMaxCount) return FAIL(status, EA_VKB_BAD_RECORD, consts);
  bool found = false;
  if (consts > static_cast<int64_t>(foreign) + primary + ordered) {
    if (const_components(p, rowkey8, consts, 3, e, &found, status)) return status->error;
    if (!found) return FAIL(status, EA_VKB_BAD_RECORD, 0);
  }
  int32_t rowid_dt = 0, rowid_len = 0;
  if (num(p.m.t[T_ROWID_DT], trec, &rowid_dt, status) ||
      num(p.m.t[T_ROWID_LEN], trec, &rowid_len, status))
    return status->error;
  if (e->num_uk_cols == 0) {
    ea_vkb_db_xlist* db = db_of(p, db_num);
    if (!db) return FAIL(status, EA_VKB_INCONSISTENT, 0);
    int32_t rowid_col = 0;
    if (num(p.m.t[T_ROWID_COL], trec, &rowid_col, status)) return status->error;
    bool one = false;
    switch (db->db_type) {
      case 1:
      case 14:
        one = e->tbl_role != 3;
        break;
      case 19:
      case 20:
      case 23:
      case 24:
        if (primary > 0) {
          if (const_components(p, rowkey8, consts, 1, e, &found, status)) return status->error;
          if (!found) return FAIL(status, EA_VKB_BAD_RECORD, 0);
        } else {
          one = e->tbl_role != 3 && (rowid_col != 0 || rowid_dt != 0);
        }
        break;
      default:
        break;
    }
    if (one) {
      e->uk_cols =
          ea_alloc_array<ea_col_list_wk>(p.w->mem_handle, 1, "w->tbl_list[i].uk_cols", status);
      if (!e->uk_cols) return status->error;
      e->num_uk_cols = 1;
      e->uk_cols[0].col_num = rowid_col ? rowid_col : kRowidCol;
    }
  }
  for (int i = 0; i < e->num_uk_cols; ++i) {
    ea_col_list_wk& u = e->uk_cols[i];
    int32_t dt = 0, len = 0;
    int usage = 0;
    if (u.col_num == kRowidCol) {
      dl_strncpy(u.col_name, "$ROWID", sizeof u.col_name);
      dt = rowid_dt;
      len = rowid_len;
      usage = EA_USAGE_ROWID;
    } else {
      char key12[12];
      std::memcpy(key12, rowkey8, 8);
      enc(key12 + 8, u.col_num, p.m.c[C_NUM]);
      ea_vkb_treebuf crec;
      int kst = rd(p.priv->obj_id3, EA_VKB_FIRST, p.m.c[C_NAME], key12, 12, &crec);
      if (kst) return FAIL(status, VKSBT_NOT_FOUND, kst);
      if (!has_tag(crec, p.m.c[C_NAME])) return FAIL(status, EA_VKB_BAD_RECORD, 0);
      if (text(p.m.c[C_NAME], crec, u.col_name, sizeof u.col_name, status) ||
          num(p.m.c[C_DT], crec, &dt, status) || num(p.m.c[C_LEN], crec, &len, status))
        return status->error;
    }
    ea_apply_qvl_datatype(dt, len, usage, nullptr, &u.qvl_datatype, &u.qvl_length);
  }
  return 0;
}

// The node record of a GRID table for this environment's node. 1 when the
// table is not on the node, 0 when it is (type settled), else the error.
int node_check(Pass& p, const char* rowkey8, int32_t db_type, int32_t* tbl_type,
               dl::Status* status) {
  char key12[13];
  std::memcpy(key12, rowkey8, 8);
  enc(key12 + 8, p.priv->node_num, p.m.n[N_NODE]);
  key12[12] = '\0';
  ea_vkb_treebuf rec;
  int kst = rd(p.priv->obj_id2, EA_VKB_FIRST, p.m.n[N_NODE], key12, 12, &rec);
  if (kst == VKSBT_NOT_FOUND || kst == VK_BTREE_KERNEL) return 1;
  if (kst) return FAIL(status, EA_VKB_BAD_RECORD, kst);
  if (!row_is(rec, p.m.n[N_NODE], key12, 12)) return FAIL(status, EA_VKB_BAD_RECORD, 0);
  if (num(p.m.n[N_TYPE], rec, tbl_type, status)) return status->error;
  if (*tbl_type) return 0;
  char options[kOptionsSize];
  if (options_of(p, p.m.n[N_OPTIONS], rec, key12, options, status)) return status->error;
  return ea_tbl_type(nullptr, options, db_type, tbl_type, status);
}

int table_records(Pass& p, int* kept_out, dl::Status* status) {
  ea_vkb_env* priv = p.priv;
  ea_env_wk* w = p.w;
  int k = 0, view = 0, rollup = 0, prev_db = -1, running = 0;
  int32_t cols_total = 0;
  ea_vkb_treebuf rec;
  for (int r = 0; r < priv->num_tbls; ++r) {
    int kst = rd(priv->obj_id, r ? EA_VKB_NEXT : EA_VKB_FIRST, p.m.t[T_NAME], nullptr, 0, &rec);
    if (kst) return FAIL(status, VKSBT_NOT_FOUND, kst);
    if (!has_tag(rec, p.m.t[T_NAME])) return FAIL(status, EA_VKB_BAD_RECORD, 0);
    ea_vkb_tbl_xlist& x = priv->tbl_xlist[k];
    ea_tbl_list_wk& e = w->tbl_list[k];
    std::memset(&e, 0, sizeof e);
    if (num(p.m.t[T_DB], rec, &x.db_num, status) || num(p.m.t[T_NUM], rec, &x.tbl_num, status) ||
        num(p.m.t[T_TYPE], rec, &e.tbl_type, status) || num(p.m.t[T_ROLE], rec, &e.tbl_role, status) ||
        num(p.m.t[T_COLS], rec, &e.num_cols, status))
      return status->error;
    if (e.num_cols < 0 || e.num_cols > kMaxCount) return FAIL(status, EA_VKB_BAD_RECORD, e.num_cols);
    ea_vkb_db_xlist* db = db_of(p, x.db_num);
    if (!db) return FAIL(status, EA_VKB_INCONSISTENT, 0);
    if (x.db_num != prev_db) running = 0;
    prev_db = x.db_num;
    char rowkey8[9];
    enc(rowkey8, x.db_num, p.m.t[T_DB]);
    enc(rowkey8 + 4, x.tbl_num, p.m.t[T_NUM]);
    rowkey8[8] = '\0';
    if (e.tbl_type == 0) {
      char options[kOptionsSize];
      if (options_of(p, p.m.t[T_OPTIONS], rec, rowkey8, options, status) ||
          ea_tbl_type(nullptr, options, db->db_type, &e.tbl_type, status))
        return status->error;
    }
    if (priv->node_num && e.tbl_type == 19) {
      int rc = node_check(p, rowkey8, db->db_type, &e.tbl_type, status);
      if (rc == 1) {
        status->clear();
        continue;  // not on this node: the next record takes the slot
      }
      if (rc) return rc;
    }
    if (priv->node_num) {
      cols_total += e.num_cols;
      // Views are what the environment build counts as view tables.
      if (e.tbl_type == 222 || e.tbl_type == 223) ++view;
      if (e.tbl_role == 4) ++rollup;
    }
    char name[EA_NAME_SIZE];
    if (text(p.m.t[T_NAME], rec, name, sizeof name, status)) return status->error;
    x.tbl_name = dl_mem_istrdup(priv->mem_handle, name, __FILE__, __LINE__);
    if (!x.tbl_name) return DL_NOMEM(status, "tbl_xlist[i].tbl_name", std::strlen(name) + 1);
    x.physical_num = ++running;
    e.tbl_num = x.tbl_num;
    dl_strncpy(e.tbl_name, name, sizeof e.tbl_name);
    dl_strncpy(e.db_name, db->db_name, sizeof e.db_name);
    ++db->num_tbls;
    if (e.tbl_role == 3) {
      ++w->num_partition_tbls;
      ++db->num_partition_tbls;
      int cnt = 0;
      int* list = nullptr;
      if (ea_vkb_get_xref_tbl(priv, x.db_num, x.tbl_num, 35, 36, &cnt, &list, status))
        return status->error;
      const char* parent = nullptr;
      for (int i = 0; list && i < k && !parent; ++i)
        if (priv->tbl_xlist[i].tbl_num == list[0]) parent = priv->tbl_xlist[i].tbl_name;
      if (list) dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
      if (!parent) {
        FAIL(status, EA_VKB_NO_PARTITIONED_TBL, 0);
        dl_status_text(status->buffer, name);
        return status->error;
      }
      dl_strncpy(e.partitioned_tbl_name, parent, sizeof e.partitioned_tbl_name);
    } else if (e.tbl_role == 4) {
      ++db->num_rollup_tbls;
    } else if (e.tbl_role == 2) {
      ++db->num_view_tbls;
    }
    if (e.num_cols) {
      e.cols =
          ea_alloc_array<ea_col_list_wk>(w->mem_handle, e.num_cols, "w->tbl_list[i].cols", status);
      if (!e.cols) return status->error;
    }
    if (unique_key(p, rec, rowkey8, x.db_num, &e, status)) return status->error;
    ++k;
  }
  if (priv->node_num) {
    priv->num_tbls = w->num_tbls = w->num_tbl_list = k;
    w->num_cols = cols_total;
    w->num_view_tbls = view;
    w->num_rollup_tbls = rollup;
  }
  *kept_out = k;
  return 0;
}

int column_records(Pass& p, int kept, dl::Status* status) {
  ea_vkb_treebuf rec;
  bool first = true;
  int32_t last_tbl = 0;
  for (int l = 0; l < kept; ++l) {
    ea_tbl_list_wk& e = p.w->tbl_list[l];
    for (int c = 0; c < e.num_cols;) {
      int kst = rd(p.priv->obj_id, first ? EA_VKB_FIRST : EA_VKB_NEXT, p.m.c[C_TBL], nullptr, 0,
                   &rec);
      first = false;
      if (kst) {
        FAIL(status, EA_VKB_INCONSISTENT, 0);
        dl_status_text(status->buffer, e.tbl_name);
        status->data[0] = last_tbl;
        status->data[1] = e.tbl_num;
        return status->error;
      }
      if (!has_tag(rec, p.m.c[C_TBL])) return FAIL(status, EA_VKB_BAD_RECORD, 0);
      if (num(p.m.c[C_TBL], rec, &last_tbl, status)) return status->error;
      if (last_tbl != e.tbl_num) continue;
      ea_col_list_wk& col = e.cols[c++];
      if (num(p.m.c[C_NUM], rec, &col.col_num, status) ||
          text(p.m.c[C_NAME], rec, col.col_name, sizeof col.col_name, status) ||
          num(p.m.c[C_DT], rec, &col.qvl_datatype, status) ||
          num(p.m.c[C_LEN], rec, &col.qvl_length, status))
        return status->error;
    }
  }
  return 0;
}

// Index-side settings; the row key of such a record holds the database,
// table and column numbers, which find its column.
int index_side(Pass& p, int kept, dl::Status* status) {
  const ea_memmap_col_info* q = p.m.c[C_QDT];
  if (!stored(q)) return 0;
  ea_vkb_treebuf rec;
  int l = 0, c = 0;
  for (int r = 0;; ++r) {
    int kst = rd(p.priv->obj_id, r ? EA_VKB_NEXT : EA_VKB_FIRST, q, nullptr, 0, &rec);
    if (kst == VKSBT_END || kst == VKSBT_NOT_FOUND || kst == VK_BTREE_KERNEL) return 0;
    if (kst) return FAIL(status, kst, kst);
    if (!has_tag(rec, q)) return 0;
    int32_t dt = 0, len = 0;
    if (num(q, rec, &dt, status) || num(p.m.c[C_QLEN], rec, &len, status)) return status->error;
    if (!dt && !len) continue;
    int32_t tbl = ea_vkb_b224_high(rec.data + 4, 4), colnum = ea_vkb_b224_high(rec.data + 8, 4);
    if (p.m.c[C_TBL]->envmap_datatype == EA_ENC_B224_LOW) tbl = ea_vkb_b224_low(rec.data + 4, 4);
    if (p.m.c[C_NUM]->envmap_datatype == EA_ENC_B224_LOW) colnum = ea_vkb_b224_low(rec.data + 8, 4);
    bool found = false;
    for (; l < kept && !found; ++l, c = 0) {
      ea_tbl_list_wk& e = p.w->tbl_list[l];
      if (e.tbl_num != tbl) continue;
      for (; c < e.num_cols; ++c) {
        if (e.cols[c].col_num != colnum) continue;
        if (dt) e.cols[c].qvl_datatype = dt;
        if (len) e.cols[c].qvl_length = len;
        found = true;
        break;
      }
      if (found) break;
    }
    if (!found) return FAIL(status, EA_VKB_INCONSISTENT, 0);
  }
}

}  // namespace

int ea_vkb_get_tbl_list(ea_vkb_env* priv, ea_env_wk* w, dl::Status* status) {
  status->clear();
  if (!priv || !priv->csb || !w || !w->tbl_list || !priv->tbl_xlist || !priv->db_xlist)
    return DL_NULL_ARG(status, "priv");
  Pass p{priv, w, {}};
  if (lookup(priv, "$TABLES", kTblCols, T_COUNT, p.m.t, status) ||
      lookup(priv, "$TABLE_NODES", kNodeCols, N_COUNT, p.m.n, status) ||
      lookup(priv, "$TABLE_CONSTRAINTS", kConstCols, K_COUNT, p.m.k, status) ||
      lookup(priv, "$COLUMNS", kColCols, C_COUNT, p.m.c, status))
    return status->error;
  static const char* const kComp[] = {"$COLUMN_NUMBER"};
  if (lookup(priv, "$TABLE_CONSTRAINT_COMPONENTS", kComp, 1, &p.m.comp, status))
    return status->error;
  // Numbers of one record must lie in it; a map that says otherwise is
  // refused rather than read at another record's offsets.
  for (int i = 0; i < T_COUNT; ++i)
    if (i != T_OPTIONS && stored(p.m.t[i]) && !in_record(p.m.t[i], p.m.t[T_NAME]))
      return FAIL(status, EA_VKB_BAD_RECORD, 0);
  for (int i : {C_NUM, C_NAME, C_DT, C_LEN})
    if (!in_record(p.m.c[i], p.m.c[C_TBL])) return FAIL(status, EA_VKB_BAD_RECORD, 0);
  if (stored(p.m.c[C_QDT]) && !in_record(p.m.c[C_QLEN], p.m.c[C_QDT]))
    return FAIL(status, EA_VKB_BAD_RECORD, 0);
  if (!in_record(p.m.k[K_TYPE], p.m.k[K_NUM]) || !in_record(p.m.k[K_COMPS], p.m.k[K_NUM]) ||
      !in_record(p.m.n[N_TYPE], p.m.n[N_NODE]))
    return FAIL(status, EA_VKB_BAD_RECORD, 0);
  int kept = 0;
  if (table_records(p, &kept, status) || column_records(p, kept, status) ||
      index_side(p, kept, status))
    return status->error;
  for (int l = 0; l < kept; ++l) {
    ea_tbl_list_wk& e = w->tbl_list[l];
    if (ea_wk_tbl_list_vk_name(w, &e, status)) return status->error;
    for (int c = 0; c < e.num_cols; ++c)
      if (ea_wk_col_list_vk_name(&e, &e.cols[c], status)) return status->error;
  }
  status->clear();
  return 0;
}
