// The table operation of the compiled-environment driver: loads one table
// into a table working record (the table level, then on request the full
// level: extended texts, foreign keys, related tables, indexes) and releases
// the driver data of a cached table. Reads keep to three tree handles: walks
// on obj_id, keyed reads and component walks on obj_id2, the columns named
// by components on obj_id3, which lives for one call.
#include <cstring>

#include "dlmem.h"
#include "dlsprint.h"
#include "dlutil.h"
#include "dltrace.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eadebug.h"
#include "eatbl.h"
#include "eavkb.h"
#include "eavkbint.h"
#include "eawk.h"

namespace {

const char kRoutine[] = "ea_vkb_tbl_cache";
constexpr int kMaxCount = 65535;
constexpr int kRowid = 2147483647;
enum { C_PRIMARY = 1, C_FOREIGN = 2, C_UNIQUE = 3, C_DISTINCT = 4, C_ORDERED = 5,
       C_PRIMARY_ORDER = 6 };

// A number list of one call, on the data handle, freed at the end of it.
struct List {
  int* v = nullptr;
  int n = 0;
  int slots = 0;
  ~List() {
    if (v) dl_mem_ifree(DL_MEM_DATA_HANDLE, v, __FILE__, __LINE__);
  }
};

// A failing reader's error becomes 4035 naming what was being read.
int record_failed(dl::Status* status, const char* what) {
  int err = status->error ? status->error : EA_VKB_BAD_RECORD;
  status->clear();
  return ea_vkb_fail(status, EA_VKB_BAD_RECORD, err, what, __FILE__, kRoutine, __LINE__);
}

int fail(dl::Status* status, int error, const char* text) {
  return ea_vkb_fail(status, error, 0, text, __FILE__, kRoutine, __LINE__);
}

template <typename T>
T* alloc(int handle, int count, const char* context, dl::Status* status) {
  size_t n = static_cast<size_t>(count > 0 ? count : 1);
  auto* p = static_cast<T*>(dl_mem_icalloc(handle, n, sizeof(T), 8, __FILE__, __LINE__));
  if (!p) {
    DL_NOMEM(status, context, n * sizeof(T));
    dl_status_text(status->location, kRoutine);
  }
  return p;
}

bool count_ok(int32_t n) { return n >= 0 && n <= kMaxCount; }

class Load {
 public:
  Load(ea_env* env, ea_tbl_wk* w, dl::Status* st)
      : env_(env), w_(w), st_(st), priv_(static_cast<ea_vkb_env*>(env->drv)) {}
  int run();

 private:
  int find_db();
  int find_tbl();
  int make_drv();
  int table_record();
  int nodes();
  int columns();
  int open_third();
  int unique_key();
  int primaries();
  int ordered();
  int distincts();
  int next_const(int type, bool* first, ea_const_wk* c, int* ref, const char* what);
  int comps_of(int constnum, int count, ea_col_wk** cols, const char* context, const char* what);
  int expansion();
  int full_level();
  int extended_texts();
  int foreigns();
  int related(int count, const int* nums, int32_t* num_out, ea_ref_tbl_wk** out,
              const char* context);
  int indexes();
  void trace(const char* what) const;

  ea_env* env_;
  ea_tbl_wk* w_;
  dl::Status* st_;
  ea_vkb_env* priv_;
  ea_vkb_tbl_t* drv_ = nullptr;
  int db_num_ = 0, db_type_ = 0, db_subtype_ = 0;
  int tbl_num_ = 0;
  List primary_, reference_, parent_, child_, view_, source_, index_;
  bool index_listed_ = false;
  int32_t rowid_col_ = 0;
};

void Load::trace(const char* what) const {
  if (Ea_vkb_debug && Ea_vkb_debug[EA_DBG_CACHE].debug)
    dl_trace_msg("   %s: %s for %s.%s.%s", kRoutine, what, w_->env_name, w_->db_name, w_->name);
}

int Load::find_db() {
  for (int i = 0; priv_->db_xlist && i < priv_->num_dbs; ++i) {
    const ea_vkb_db_xlist& d = priv_->db_xlist[i];
    if (std::strcmp(d.db_name, w_->db_name) != 0) continue;
    db_num_ = d.db_num;
    db_type_ = d.db_type;
    db_subtype_ = d.db_subtype;
    return 0;
  }
  return fail(st_, DL_NAME_DB_NOT_VALID, kRoutine);
}

int Load::find_tbl() {
  int found = 0;
  for (int i = 0; priv_->tbl_xlist && i < priv_->num_tbls; ++i) {
    const ea_vkb_tbl_xlist& t = priv_->tbl_xlist[i];
    if (t.db_num != db_num_ || std::strcmp(t.tbl_name, w_->name) != 0) continue;
    ++found;
    tbl_num_ = t.tbl_num;
    w_->physical_num = t.physical_num;
  }
  if (found == 0) return fail(st_, DL_STATS_TBL_NOT_FOUND, kRoutine);
  if (found > 1) return fail(st_, DL_STATS_TBL_EXISTS, kRoutine);
  return 0;
}

int Load::make_drv() {
  int h = dl_mem_inew_handle("BLOCKMGMT BLOCKSIZE=256", "EA", __FILE__, __LINE__);
  if (h <= 0) return ea_vkb_fail(st_, DL_NO_MEMORY, dl_mem_error(), "tbl mem_handle", __FILE__,
                                 kRoutine, __LINE__);
  drv_ = static_cast<ea_vkb_tbl_t*>(dl_mem_icalloc(h, 1, sizeof(ea_vkb_tbl_t), 8, __FILE__, __LINE__));
  if (!drv_) {
    dl_mem_idel_handle(h, __FILE__, __LINE__);
    DL_NOMEM(st_, "w->drv", sizeof(ea_vkb_tbl_t));
    return st_->error;
  }
  drv_->mem_handle = h;
  w_->drv = drv_;
  return 0;
}

int Load::table_record() {
  int32_t cardinality = 0, rowid_col = 0;
  int keep_physical_num = w_->physical_num;
  if (ea_vkb_get_tbl(priv_, db_num_, tbl_num_, w_, &cardinality, &rowid_col, st_))
    return record_failed(st_, "w");
  dl_strncpy(w_->vk_name, w_->name, sizeof w_->vk_name);
  w_->aux_cardinality = static_cast<uint32_t>(cardinality);
  w_->persistence = 1;
  w_->metadata_type = 1;
  if (w_->data_caching == 0) w_->data_caching = 2;
  ea_vkb_append_type_name(w_->options, w_->type, false);
  w_->unique_const_spec = ' ';
  w_->physical_num = keep_physical_num;
  w_->ordinal = keep_physical_num - 1;
  // The row-id column is matched against the columns as they are read.
  w_->redef_rowid = -1;
  rowid_col_ = rowid_col;
  w_->ia_installed = 0;
  if (!count_ok(w_->num_cols) || !count_ok(w_->num_nodes) || !count_ok(w_->num_primary_consts) ||
      !count_ok(w_->num_foreign_consts) || !count_ok(w_->num_distinct_consts) ||
      !count_ok(w_->num_orderedby_consts))
    return fail(st_, EA_VKB_BAD_RECORD, "w");
  return 0;
}

int Load::nodes() {
  if (w_->num_nodes == 0) return 0;
  if (priv_->node_num) {
    auto* node = alloc<ea_tbl_node_wk>(w_->mem_handle, 1, "w->nodes", st_);
    if (!node) return st_->error;
    for (int i = 0; i < w_->num_nodes; ++i) {
      std::memset(node, 0, sizeof *node);
      if (ea_vkb_get_tbl_node(priv_, db_num_, tbl_num_, i ? EA_VKB_NEXT : EA_VKB_FIRST, node,
                              w_->mem_handle, st_)) {
        st_->clear();
        return ea_vkb_fail(st_, EA_VKB_BAD_RECORD, EA_VKB_BAD_RECORD, "tbl node", __FILE__,
                           kRoutine, __LINE__);
      }
      if (node->node_num != 0 && node->node_num != priv_->node_num) continue;
      w_->nodes = node;
      w_->num_nodes = 1;
      w_->physical = node->physical;
      w_->partition_by = node->partition_by;
      dl_strncpy(w_->options, node->options, sizeof w_->options);
      w_->indexmaintenance = node->indexmaintenance;
      w_->aux_cardinality = node->aux_cardinality;
      w_->type = node->type;
      w_->autofilter = node->autofilter;
      w_->data_caching = node->data_caching;
      return 0;
    }
    return fail(st_, EA_VKB_BAD_RECORD, "tbl node not found");
  }
  w_->nodes = alloc<ea_tbl_node_wk>(w_->mem_handle, w_->num_nodes, "w->nodes", st_);
  if (!w_->nodes) return st_->error;
  for (int i = 0; i < w_->num_nodes; ++i)
    if (ea_vkb_get_tbl_node(priv_, db_num_, tbl_num_, i ? EA_VKB_NEXT : EA_VKB_FIRST,
                            &w_->nodes[i], w_->mem_handle, st_)) {
      st_->clear();
      return ea_vkb_fail(st_, EA_VKB_BAD_RECORD, EA_VKB_BAD_RECORD, "w->nodes[i]", __FILE__,
                         kRoutine, __LINE__);
    }
  return 0;
}

int Load::columns() {
  int n = w_->num_cols;
  w_->cols = alloc<ea_col_wk>(w_->mem_handle, n + 2, "w->cols", st_);
  if (!w_->cols) return st_->error;
  drv_->keyflags = alloc<ea_vkb_col_keyflags>(drv_->mem_handle, n, "w->drv->keyflags", st_);
  if (!drv_->keyflags) return st_->error;
  drv_->num_keyflags = n;
  for (int i = 0; i < n; ++i) {
    ea_col_wk& c = w_->cols[i];
    if (ea_vkb_get_col(priv_, db_num_, tbl_num_, i ? EA_VKB_NEXT : EA_VKB_FIRST, w_->mem_handle,
                       &c, &c.specflags, st_))
      return record_failed(st_, "w->cols[i]");
    c.ordinal = i;
    const ea_col_specflags& f = c.specflags;
    auto given = [](char flag) { return flag != ' ' && flag != '\0'; };
    drv_->keyflags[i].fmt_key = given(f.prompt) || given(f.heading) || given(f.label) ? 1 : 0;
    if (rowid_col_ != 0 && c.num == rowid_col_) w_->redef_rowid = i;
  }
  return 0;
}

int Load::open_third() {
  if (priv_->obj_id3 > 0) return 0;
  int kst = 0;
  vk_btree_open(env_->physical, "R", &kst, &priv_->obj_id3);
  if (!kst) return 0;
  priv_->obj_id3 = 0;
  ea_vkb_fail(st_, kst, 0, "", __FILE__, kRoutine, __LINE__);
  ea_vkb_trim_name(env_->physical ? env_->physical : "", st_->buffer, sizeof st_->buffer);
  return st_->error;
}

// Reads the `count` components of constraint constnum into a new array.
int Load::comps_of(int constnum, int count, ea_col_wk** cols, const char* context,
                   const char* what) {
  *cols = alloc<ea_col_wk>(w_->mem_handle, count, context, st_);
  if (!*cols) return st_->error;
  for (int j = 0; j < count; ++j)
    if (ea_vkb_get_const_comp(priv_, db_num_, tbl_num_, constnum, j ? EA_VKB_NEXT : EA_VKB_FIRST,
                              &(*cols)[j], st_))
      return record_failed(st_, what);
  return 0;
}

// The next constraint of a type. Each kind's pass walks the table's
// constraints from the first, so that no kind depends on the order in
// which the file holds the others.
int Load::next_const(int type, bool* first, ea_const_wk* c, int* ref, const char* what) {
  do {
    std::memset(c, 0, sizeof *c);
    if (ea_vkb_get_const(priv_, db_num_, tbl_num_, 0, *first ? EA_VKB_FIRST : EA_VKB_NEXT, c,
                         ref, st_))
      return record_failed(st_, what);
    *first = false;
  } while (c->type != type);
  return 0;
}

int Load::unique_key() {
  trace("loading unique key constraint");
  ea_const_wk& u = w_->unique_const;
  bool first = true;
  if (next_const(C_UNIQUE, &first, &u, nullptr, "w->unique_const")) return st_->error;
  if (!count_ok(u.num_cols)) return fail(st_, EA_VKB_BAD_RECORD, "w->unique_const");
  if (u.num_cols == 0) return 0;
  w_->unique_const_spec = 'i';
  u.cols = alloc<ea_col_wk>(w_->mem_handle, u.num_cols, "w->unique_const.cols", st_);
  if (!u.cols) return st_->error;
  for (int j = 0; j < u.num_cols; ++j) {
    ea_col_wk& c = u.cols[j];
    if (ea_vkb_get_const_comp(priv_, db_num_, tbl_num_, u.num, j ? EA_VKB_NEXT : EA_VKB_FIRST,
                              &c, st_))
      return record_failed(st_, "w->unique_const.cols[j]");
    if (c.num == kRowid) c.datatype = w_->rowid_datatype;
  }
  return 0;
}

int Load::primaries() {
  int n = w_->num_primary_consts;
  if (n == 0) return 0;
  trace("loading primary constraints");
  w_->primary_consts = alloc<ea_const_wk>(w_->mem_handle, n, "w->primary_consts", st_);
  if (!w_->primary_consts) return st_->error;
  primary_.v = alloc<int>(DL_MEM_DATA_HANDLE, n, "primnum malloc", st_);
  if (!primary_.v) return st_->error;
  int iof_num = 0, iof_cols = 0;
  bool first = true;
  for (int slot = 0; slot < n;) {
    ea_const_wk& c = w_->primary_consts[slot];
    std::memset(&c, 0, sizeof c);
    if (ea_vkb_get_const(priv_, db_num_, tbl_num_, 0, first ? EA_VKB_FIRST : EA_VKB_NEXT, &c,
                         nullptr, st_))
      return record_failed(st_, "w->primary_consts[i]");
    first = false;
    if (c.type == C_PRIMARY_ORDER) {
      if (c.num_cols == 0) return fail(st_, EA_VKB_NO_COMPONENTS, "num_iof_cols");
      iof_num = c.num;
      iof_cols = c.num_cols;
      continue;
    }
    if (c.type != C_PRIMARY) continue;
    c.iof_num = iof_num;
    c.num_iof_cols = static_cast<uint16_t>(iof_cols);
    iof_num = iof_cols = 0;
    primary_.v[primary_.n++] = c.num;
    ++slot;
  }
  for (int i = 0; i < n; ++i) {
    ea_const_wk& c = w_->primary_consts[i];
    if (c.num_cols == 0) return fail(st_, EA_VKB_NO_COMPONENTS, "w->primary_consts[i].cols");
    if (!count_ok(c.num_cols)) return fail(st_, EA_VKB_BAD_RECORD, "w->primary_consts[i]");
    if (comps_of(c.num, c.num_cols, &c.cols, "w->primary_consts[i].cols",
                 "w->primary_consts[i].cols[j]"))
      return st_->error;
  }
  for (int i = 0; i < n; ++i) {
    ea_const_wk& c = w_->primary_consts[i];
    if (!c.num_iof_cols) continue;
    if (comps_of(c.iof_num, c.num_iof_cols, &c.iof_cols, "w->primary_consts[i].iof_cols",
                 "w->primary_consts[i].iof_cols[j]"))
      return st_->error;
  }
  return 0;
}

int Load::ordered() {
  int n = w_->num_orderedby_consts;
  if (n == 0) return 0;
  trace("loading ordered by constraints");
  w_->orderedby_consts = alloc<ea_const_wk>(w_->mem_handle, n, "w->orderedby_consts", st_);
  if (!w_->orderedby_consts) return st_->error;
  bool first = true;
  for (int i = 0; i < n; ++i) {
    ea_const_wk& c = w_->orderedby_consts[i];
    if (next_const(C_ORDERED, &first, &c, nullptr, "w->orderedby_consts[i]")) return st_->error;
    if (c.num_cols == 0) return fail(st_, EA_VKB_NO_COMPONENTS, "w->orderedby_consts[i].cols");
    if (!count_ok(c.num_cols)) return fail(st_, EA_VKB_BAD_RECORD, "w->orderedby_consts[i]");
    if (comps_of(c.num, c.num_cols, &c.cols, "w->orderedby_consts[i].cols",
                 "w->orderedby_consts[i].cols[j]"))
      return st_->error;
  }
  return 0;
}

int Load::distincts() {
  int n = w_->num_distinct_consts;
  if (n == 0) return 0;
  trace("loading distinct constraints");
  w_->distinct_consts = alloc<ea_const_wk>(w_->mem_handle, n, "w->distinct_consts", st_);
  if (!w_->distinct_consts) return st_->error;
  bool first = true;
  for (int i = 0; i < n; ++i)
    if (next_const(C_DISTINCT, &first, &w_->distinct_consts[i], nullptr, "w->distinct_consts[i]"))
      return st_->error;
  for (int i = 0; i < n; ++i) {
    ea_const_wk& c = w_->distinct_consts[i];
    if (c.num_cols == 0) return fail(st_, EA_VKB_NO_COMPONENTS, "w->distinct_consts[i].cols");
    if (!count_ok(c.num_cols)) return fail(st_, EA_VKB_BAD_RECORD, "w->distinct_consts[i]");
    if (comps_of(c.num, c.num_cols, &c.cols, "w->distinct_consts[i].cols",
                 "w->distinct_consts[i].cols[j]"))
      return st_->error;
  }
  return 0;
}

// An expansion: the cached table gives the number, the driver data and the
// counts the full level needs.
int Load::expansion() {
  ea_tbl* t = w_->tbl;
  tbl_num_ = t->num;
  w_->num = t->num;
  drv_ = static_cast<ea_vkb_tbl_t*>(t->drv);
  if (!drv_) return fail(st_, EA_BROKEN_LINK, "tbl->drv");
  if (!w_->num_primary_consts) w_->num_primary_consts = t->num_primary_consts;
  if (!w_->num_foreign_consts) w_->num_foreign_consts = t->num_foreign_consts;
  int n = w_->num_primary_consts;
  if (n) {
    primary_.v = alloc<int>(DL_MEM_DATA_HANDLE, n, "primnum malloc", st_);
    if (!primary_.v) return st_->error;
    for (int i = 0; i < n && i < t->num_primary_consts; ++i)
      if (t->primary_consts && t->primary_consts[i]) primary_.v[primary_.n++] = t->primary_consts[i]->num;
  }
  // The extended texts go into working columns numbered as the cached ones.
  if (!w_->cols && drv_->num_keyflags > 0) {
    w_->cols = alloc<ea_col_wk>(w_->mem_handle, drv_->num_keyflags, "w->cols", st_);
    if (!w_->cols) return st_->error;
    w_->num_cols = drv_->num_keyflags;
    for (int i = 0; i < w_->num_cols && t->cols && i < t->num_cols; ++i) {
      if (!t->cols[i]) continue;
      w_->cols[i].num = t->cols[i]->num;
      w_->cols[i].ordinal = i;
      if (t->cols[i]->name) dl_strncpy(w_->cols[i].name, t->cols[i]->name, sizeof w_->cols[i].name);
    }
  }
  return 0;
}

int Load::extended_texts() {
  int n = drv_->num_keyflags < w_->num_cols ? drv_->num_keyflags : w_->num_cols;
  bool first = true;
  for (int i = 0; i < n; ++i) {
    if (!drv_->keyflags[i].fmt_key) continue;
    ea_col_wk& c = w_->cols[i];
    c.extended = alloc<ea_extended_wk>(w_->mem_handle, 1, "w->cols[i].extended", st_);
    if (!c.extended) return st_->error;
    int colnum = c.num;
    if (w_->tbl && w_->tbl->cols && i < w_->tbl->num_cols && w_->tbl->cols[i])
      colnum = w_->tbl->cols[i]->num;
    if (ea_vkb_get_ext_col(priv_, &drv_->keyflags[i], db_num_, tbl_num_, colnum, first ? 1 : 0,
                           c.extended, st_))
      return record_failed(st_, w_->name);
    first = false;
  }
  return 0;
}

int Load::foreigns() {
  int n = w_->num_foreign_consts;
  if (n == 0) return 0;
  trace("loading foreign constraints");
  if (open_third()) return st_->error;
  w_->foreign_consts = alloc<ea_const_wk>(w_->mem_handle, n, "w->foreign_consts", st_);
  if (!w_->foreign_consts) return st_->error;
  reference_.v = alloc<int>(DL_MEM_DATA_HANDLE, n, "refnum malloc", st_);
  if (!reference_.v) return st_->error;
  bool first = true;
  for (int i = 0; i < n; ++i) {
    ea_const_wk& c = w_->foreign_consts[i];
    int ref = 0;
    if (next_const(C_FOREIGN, &first, &c, &ref, "w->foreign_consts[i]")) return st_->error;
    if (c.num_cols == 0) return fail(st_, EA_VKB_NO_COMPONENTS, "w->foreign_consts[i].cols");
    reference_.v[i] = ref;
  }
  for (int i = 0; i < n; ++i) {
    ea_const_wk& c = w_->foreign_consts[i];
    if (!count_ok(c.num_cols)) return fail(st_, EA_VKB_BAD_RECORD, "w->foreign_consts[i]");
    if (comps_of(c.num, c.num_cols, &c.cols, "w->foreign_consts[i].cols",
                 "w->foreign_consts[i].cols[j]"))
      return st_->error;
    int ref = reference_.v[i];
    if (ref == 0) return fail(st_, EA_VKB_NO_REFERENCE, kRoutine);
    int ref_db = 0, ref_tbl = 0;
    if (ea_vkb_get_const_xref(priv_, ref, &ref_db, &ref_tbl, st_)) return st_->error;
    const ea_vkb_tbl_xlist* target = nullptr;
    for (int k = 0; k < priv_->num_tbls && !target; ++k)
      if (priv_->tbl_xlist[k].db_num == ref_db && priv_->tbl_xlist[k].tbl_num == ref_tbl)
        target = &priv_->tbl_xlist[k];
    if (!target) return fail(st_, EA_VKB_NO_PARTITIONED_TBL, kRoutine);
    const ea_vkb_db_xlist* tdb = nullptr;
    for (int k = 0; k < priv_->num_dbs && !tdb; ++k)
      if (priv_->db_xlist[k].db_num == ref_db) tdb = &priv_->db_xlist[k];
    if (std::strcmp(target->tbl_name, w_->name) == 0 && tdb &&
        std::strcmp(tdb->db_name, w_->db_name) == 0)
      return fail(st_, EA_VKB_SELF_REFERENCE, "Table cannot reference itself in a foreign constraint");
    dl_strncpy(c.ref_tbl_name, target->tbl_name, sizeof c.ref_tbl_name);
    bool listed = false;
    for (int k = 0; k < parent_.n && !listed; ++k) listed = parent_.v[k] == ref_tbl;
    if (!listed) {
      if (parent_.n == parent_.slots) {
        int* grown = ea_vkb_expand_array(parent_.v, &parent_.slots, 20);
        if (!grown) {
          DL_NOMEM(st_, "parnum expanding array", 4 * static_cast<size_t>(parent_.slots + 20) + 80);
          return st_->error;
        }
        parent_.v = grown;
      }
      parent_.v[parent_.n++] = ref_tbl;
    }
    c.ref_const = alloc<ea_const_wk>(w_->mem_handle, 1, "w->foreign_consts[i].ref_const", st_);
    if (!c.ref_const) return st_->error;
    ea_const_wk& r = *c.ref_const;
    if (ea_vkb_get_const(priv_, ref_db, ref_tbl, ref, EA_VKB_FIRST, &r, nullptr, st_))
      return record_failed(st_, "w->foreign_consts[i].ref_const");
    if (r.num_cols == 0) return fail(st_, EA_VKB_NO_COMPONENTS, "w->foreign_consts[i].ref_const->cols");
    if (!count_ok(r.num_cols)) return fail(st_, EA_VKB_BAD_RECORD, "w->foreign_consts[i].ref_const");
    r.cols = alloc<ea_col_wk>(w_->mem_handle, r.num_cols, "w->foreign_consts[i].ref_const->cols", st_);
    if (!r.cols) return st_->error;
    for (int j = 0; j < r.num_cols; ++j)
      if (ea_vkb_get_const_comp(priv_, ref_db, ref_tbl, r.num, j ? EA_VKB_NEXT : EA_VKB_FIRST,
                                &r.cols[j], st_))
        return record_failed(st_, "w->foreign_consts[i].ref_const->cols[j]");
  }
  w_->num_parent_tbls = parent_.n;
  return 0;
}

int Load::related(int count, const int* nums, int32_t* num_out, ea_ref_tbl_wk** out,
                  const char* context) {
  *num_out = count;
  if (count == 0) return 0;
  *out = alloc<ea_ref_tbl_wk>(w_->mem_handle, count, context, st_);
  if (!*out) return st_->error;
  return ea_vkb_get_tbl_name(priv_, const_cast<int*>(nums), count, *out, st_, kRoutine);
}

int Load::indexes() {
  if (!index_listed_) {
    if (ea_vkb_get_idx_nums(priv_, db_num_, tbl_num_, &index_.v, &index_.n, st_))
      return st_->error;
    index_listed_ = true;
    if (!w_->tbl) w_->num_native_idxs = index_.n;
  }
  if (index_.n == 0) return 0;
  trace("loading indexes");
  w_->num_native_idxs = index_.n;
  w_->native_idxs = alloc<ea_idx_wk>(w_->mem_handle, index_.n, "w->native_idxs", st_);
  if (!w_->native_idxs) return st_->error;
  for (int i = 0; i < index_.n; ++i) {
    ea_idx_wk& x = w_->native_idxs[i];
    if (ea_vkb_get_idx(priv_, db_num_, index_.v[i], &x, st_))
      return record_failed(st_, "w->native_idxs[i]");
    x.ordinal = i;
    x.field_num = i + 1;
    x.primary_tbl_num = tbl_num_;
    dl_strncpy(x.primary_tbl_name, w_->name, sizeof x.primary_tbl_name);
    if (x.num_data_idxcs == 0) return fail(st_, EA_VKB_IDX_NO_COMPONENTS, "w->native_idxs[i].data_idxcs");
    if (!count_ok(x.num_data_idxcs)) return fail(st_, EA_VKB_BAD_RECORD, "w->native_idxs[i]");
    x.data_idxcs = alloc<ea_idxc_wk>(w_->mem_handle, x.num_data_idxcs, "w->native_idxs[i].data_idxcs", st_);
    if (!x.data_idxcs) return st_->error;
    int offset = 0;
    for (int j = 0; j < x.num_data_idxcs; ++j) {
      ea_idxc_wk& c = x.data_idxcs[j];
      if (ea_vkb_get_idx_comp(priv_, db_num_, x.num, 1, j ? EA_VKB_NEXT : EA_VKB_FIRST, &c, st_))
        return record_failed(st_, "w->native_idxs[i].data_idxcs[j]");
      c.idx_offset = offset;
      offset += c.length;
      c.num = x.field_num * 65536 + tbl_num_ * 256 + j;
      c.sort_order = 0;
      x.data_length += c.length;
      x.physical_length += c.length;
    }
    ea_wk_idx_dataclass(&x);
    ea_wk_idx_composite(&x, w_);
    if (!x.physical[0]) dl_strncpy(x.physical, x.name, sizeof x.physical);
  }
  return 0;
}

int Load::full_level() {
  if (extended_texts() || foreigns()) return st_->error;
  if (w_->num_foreign_consts) {
    trace("loading parent tables");
    if (related(parent_.n, parent_.v, &w_->num_parent_tbls, &w_->parent_tbls, "w->parent_tbls"))
      return st_->error;
  }
  if (w_->num_primary_consts && primary_.n) {
    trace("loading child tables");
    if (ea_vkb_get_child_tbls(priv_, db_num_, primary_.n, primary_.v, &child_.v, &child_.n, st_) ||
        related(child_.n, child_.v, &w_->num_child_tbls, &w_->child_tbls, "w->child_tbls"))
      return st_->error;
  }
  if (ea_vkb_get_xref_tbl(priv_, db_num_, tbl_num_, 35, 36, &view_.n, &view_.v, st_) ||
      related(view_.n, view_.v, &w_->num_view_tbls, &w_->view_tbls, "w->view_tbls") ||
      ea_vkb_get_xref_tbl(priv_, db_num_, tbl_num_, 37, 38, &source_.n, &source_.v, st_) ||
      related(source_.n, source_.v, &w_->num_source_tbls, &w_->source_tbls, "w->source_tbls"))
    return st_->error;
  if (indexes()) return st_->error;
  trace("loaded table to an IDX level");
  return 0;
}

int Load::run() {
  if (!priv_ || !priv_->csb) return fail(st_, EA_BROKEN_LINK, "env->drv");
  if (find_db()) return st_->error;
  if (w_->tbl) {
    if (expansion()) return st_->error;
  } else {
    trace("loading table and columns");
    if (find_tbl() || make_drv() || table_record() || nodes()) return st_->error;
    if (w_->role == 2 || w_->role == 3) {
      char text[sizeof st_->buffer];
      dl_snprintf(text, sizeof text, "PARTITIONED tables are not allowed: %s", w_->name);
      return fail(st_, EA_TBL_NOT_ALLOWED, text);
    }
    if (columns() || ea_wk_rowid_col(w_, db_type_, db_subtype_, st_) || open_third() ||
        unique_key() || primaries() || ordered() || distincts())
      return st_->error;
    if (ea_wk_unique_const_col(w_, db_type_, db_subtype_, st_)) return st_->error;
    if (ea_vkb_get_idx_nums(priv_, db_num_, tbl_num_, &index_.v, &index_.n, st_))
      return st_->error;
    index_listed_ = true;
    w_->num_native_idxs = index_.n;
    if (w_->type == 0 && ea_tbl_type(w_->physical, w_->options, db_type_, &w_->type, st_))
      return st_->error;
    ea_wk_stats_checksums(w_);
    trace("loaded table to a TBL level");
  }
  if (!(w_->level & 0x20)) return 0;
  return full_level();
}

// Deletes a table's driver data; a record without memory handle deletes
// nothing. Both drv pointers are cleared.
void release_drv(ea_tbl_wk* w) {
  void* d = w->tbl && w->tbl->drv ? w->tbl->drv : w->drv;
  if (!d) return;
  auto* drv = static_cast<ea_vkb_tbl_t*>(d);
  if (drv->mem_handle > 0) dl_mem_idel_handle(drv->mem_handle, __FILE__, __LINE__);
  if (w->tbl) w->tbl->drv = nullptr;
  w->drv = nullptr;
}

int close_third(ea_env* env, dl::Status* status) {
  auto* priv = env ? static_cast<ea_vkb_env*>(env->drv) : nullptr;
  if (!priv || priv->obj_id3 <= 0) return status->error;
  int kst = 0;
  vk_btree_close(priv->obj_id3, &kst);
  priv->obj_id3 = 0;
  if (kst) {
    status->clear();
    ea_vkb_fail(status, EA_VKB_CLOSE_FAILED, kst, kRoutine, __FILE__, kRoutine, __LINE__);
  }
  return status->error;
}

}  // namespace

int ea_vkb_tbl_cache(ea_env* instance, ea_tbl_wk* w, dl::Status* status, int state) {
  status->clear();
  EaLevel level;
  const ea_debug* dbg = Ea_vkb_debug ? &Ea_vkb_debug[EA_DBG_CACHE] : nullptr;
  bool parms = dbg && dbg->parms && dbg->nested;
  if (parms && w)
    dl_trace_msg("%*.*s> %s: modifying [%s] [%s] [%s] to state %s", Ea_level, Ea_level, Ea_dashes,
                 kRoutine, w->env_name, w->db_name, w->name, dl_state_token(state));
  int rc = 0;
  if (state == EA_STATE_CONNECTED) {
    if (!instance || !w) {
      rc = DL_NULL_ARG(status, "w");
    } else {
      Load load(instance, w, status);
      rc = load.run();
      // A failed first load gives up the driver data it made; an expansion
      // (w->drv empty) leaves the cached table's own.
      if (rc && w->drv) {
        auto* drv = static_cast<ea_vkb_tbl_t*>(w->drv);
        if (drv->mem_handle > 0) dl_mem_idel_handle(drv->mem_handle, __FILE__, __LINE__);
        w->drv = nullptr;
      }
    }
  } else if (state == EA_STATE_DISCONNECTED && w) {
    release_drv(w);
  }
  if (parms || (dbg && dbg->exceptions && rc))
    dl_trace_msg("<%*.*s%c%s: [%d %d %d %s] %s", Ea_level, Ea_level, Ea_dashes, rc ? '*' : ' ',
                 kRoutine, status->error, status->warn, status->info, status->buffer,
                 w ? (w->tbl && w->tbl->name ? w->tbl->name : w->name) : "");
  if (state == EA_STATE_CONNECTED) rc = close_third(instance, status);
  return rc;
}
