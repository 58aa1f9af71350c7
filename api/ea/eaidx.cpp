// Index objects: a cached index built from its working record, with its
// components, distinct tables, per-node statistics records and the verdicts
// the optimiser reads (optimisation bits, intersected aggregations, the
// comparison operations served); and the option words of an index as text.
#include <cstdio>
#include <cstring>

#include "dllocale.h"
#include "dlsprint.h"
#include "dltrace.h"
#include "dlutstr.h"
#include "eadebug.h"
#include "eaidx.h"
#include "eanames.h"
#include "eautil.h"

namespace {

const char kGlobalConfig[] = "$VORQUAL_GLOBAL_CONFIGURATION";
constexpr int kMaxTblsPerIdx = 2;
constexpr int kOrgAsk = 64;  // a table whose installed indexes are organised ASK
constexpr int kTypeNative = 3;
constexpr int kTypeVorqual = 11;
constexpr int kTypeVeduvadod = 12;
constexpr int kTypeFulltext = 13;

enum {
  kReasonNotIntersected = 12900,
  kReasonRetrievalKey = 12902,
  kReasonMasterSearchItem = 12903,
  kReasonRecordScope = 12904,
  kReasonRecordId = 12905,
  kReasonDistinctKeys = 12906,
};

// "name" with embedded quotes doubled.
void quoted(char* out, size_t size, const char* part) {
  size_t n = 0;
  if (size < 3) {
    if (size) out[0] = '\0';
    return;
  }
  out[n++] = '"';
  for (const char* p = part ? part : ""; *p && n + 3 < size; ++p) {
    if (*p == '"') {
      if (n + 4 >= size) break;
      out[n++] = '"';
    }
    out[n++] = *p;
  }
  out[n++] = '"';
  out[n] = '\0';
}

bool internal_names(const ea_idx* idx) {
  if (idx->field_num == EA_IDX_QVLID_FIELD) return true;
  if (!idx->db) return false;
  return idx->db->system_db || std::strcmp(idx->db->name, kGlobalConfig) == 0;
}

bool text_index(int type) { return type == kTypeVeduvadod || type == kTypeFulltext; }

int set_physical(ea_idx* idx, const ea_idx_wk* w, dl::Status* st) {
  const char* source = w->physical[0] ? w->physical : idx->name;
  if (!w->physical[0] && idx->type == kTypeNative) {
    char* made = nullptr;
    if (ea_make_physical(&made, idx->mem_handle, idx->name, idx->db, st)) return st->error;
    if (made != idx->name) {
      idx->physical = made;
      return 0;
    }
  }
  return ea_copy_text(&idx->physical, idx->mem_handle, source, "(*idx)->physical", st)
             ? 0
             : st->error;
}

int copy_texts(ea_idx* idx, const ea_idx_wk* w, dl::Status* st) {
  int h = idx->mem_handle;
  if (!ea_copy_nonempty(&idx->description, h, w->description, "(*idx)->description", st) ||
      !ea_copy_nonempty(&idx->userdata1, h, w->userdata1, "(*idx)->userdata1", st) ||
      !ea_copy_nonempty(&idx->userdata2, h, w->userdata2, "(*idx)->userdata2", st) ||
      !ea_copy_nonempty(&idx->userdata3, h, w->userdata3, "(*idx)->userdata3", st))
    return st->error;
  idx->extended = ea_alloc_array<ea_extended>(h, 1, "(*idx)->extended", st);
  if (!idx->extended) return st->error;
  return ea_load_extended(idx->extended, &w->extended, idx->name, h, st);
}

int find_group(ea_idx* idx, const ea_idx_wk* w, dl::Status* st) {
  if (!w->group_name[0]) return 0;
  const char* owner = w->owner_tbl_name;
  if (!owner[0] && idx->owner_tbl && idx->owner_tbl->name) owner = idx->owner_tbl->name;
  ea_db* db = idx->db;
  for (int i = 0; db && db->idxgs && i < db->num_idxgs; ++i) {
    ea_idxg* g = &db->idxgs[i];
    if (std::strcmp(g->owner_tbl_name, owner) == 0 && std::strcmp(g->name, w->group_name) == 0) {
      idx->group = g;
      return 0;
    }
  }
  char text[sizeof st->buffer];
  dl_snprintf(text, sizeof text, "can't find idx group %s", w->group_name);
  return EA_FAIL_TEXT(st, EA_BROKEN_LINK, 0, text);
}

// Components of one kind (data or target), their tables and columns.
struct CompKind {
  bool data;
  int count;
  const ea_idxc_wk* src;
  ea_idxc** dest;
  ea_tbl* tbls[kMaxTblsPerIdx];
  int num_tbls;
  const char* context;
};

int add_table(CompKind* k, ea_tbl* t, dl::Status* st) {
  for (int i = 0; i < k->num_tbls; ++i)
    if (k->tbls[i] == t) return 0;
  if (k->num_tbls == kMaxTblsPerIdx)
    return EA_FAIL_TEXT(st, EA_BROKEN_LINK, 2, "ea_max_tbl_per_index too small");
  k->tbls[k->num_tbls++] = t;
  return 0;
}

int check_extent(const ea_idx* idx, const ea_idxc* c, const ea_col* col, dl::Status* st) {
  bool installed = idx->method == EA_IDX_METHOD_ASK || idx->method == EA_IDX_METHOD_MDK;
  long long limit = installed ? col->qvl_length : col->length;
  if (static_cast<long long>(c->offset) + c->length <= limit) return 0;
  char text[sizeof st->buffer];
  dl_snprintf(text, sizeof text, "%s.%s<%s>",
              idx->primary_tbl && idx->primary_tbl->name ? idx->primary_tbl->name : "",
              idx->name, col->name ? col->name : "");
  EA_FAIL_TEXT(st, EA_XML_IDXC_NOT_FULL, 0, text);
  st->data[0] = c->offset;
  st->data[1] = c->length;
  st->data[2] = static_cast<int>(limit);
  return st->error;
}

int load_components(ea_env* env, ea_idx* idx, CompKind* k, dl::Status* st) {
  if (k->count <= 0 || !k->src) return 0;
  *k->dest = ea_alloc_array<ea_idxc>(idx->mem_handle, k->count, k->context, st);
  if (!*k->dest) return st->error;
  ea_db* db = idx->db;
  for (int i = 0; i < k->count; ++i) {
    const ea_idxc_wk& s = k->src[i];
    ea_idxc& c = (*k->dest)[i];
    c.idx = idx;
    c.num = s.num;
    c.datatype = static_cast<uint16_t>(s.datatype);
    c.offset = s.offset;
    c.length = s.length;
    c.type = static_cast<uint8_t>(s.type);
    c.comp_order = static_cast<uint16_t>(s.comp_order);
    c.sort_order = static_cast<uint8_t>(s.sort_order);
    c.idx_offset = s.idx_offset;
    c.drv = s.drv;
    char qdb[2 * EA_NAME_SIZE + 3], qtbl[2 * EA_NAME_SIZE + 3], spec[sizeof qdb + sizeof qtbl + 1];
    quoted(qdb, sizeof qdb, db->name);
    quoted(qtbl, sizeof qtbl, s.tbl_name);
    std::snprintf(spec, sizeof spec, "%s.%s", qdb, qtbl);
    ea_tbl* t = nullptr;
    if (ea_iget_tbl_cache(env, spec, &t, 2, EA_LEVEL_TBL, st)) return st->error;
    if (add_table(k, t, st)) return st->error;
    char qcol[2 * EA_NAME_SIZE + 3];
    quoted(qcol, sizeof qcol, s.col_name);
    ea_col* col = nullptr;
    if (ea_iget_col_cache(env, 1, &t, qcol, &col, 2, EA_LEVEL_COL, st)) return st->error;
    if (k->data && check_extent(idx, &c, col, st)) return st->error;
    c.col = col;
    if (k->data)
      ++col->num_data_idxcs;
    else
      ++col->num_target_idxcs;
  }
  return 0;
}

int keep_tables(ea_idx* idx, const CompKind& k, ea_tbl*** dest, uint16_t* num,
                const char* context, dl::Status* st) {
  *num = static_cast<uint16_t>(k.num_tbls);
  if (k.num_tbls == 0) return 0;
  *dest = ea_alloc_array<ea_tbl*>(idx->mem_handle, k.num_tbls, context, st);
  if (!*dest) return st->error;
  for (int i = 0; i < k.num_tbls; ++i) (*dest)[i] = k.tbls[i];
  return 0;
}

void ask_verdicts(ea_idx* x) {
  x->optimization = EA_OPT_ASK_SET;
  if (x->excluded_words || (x->translate && x->dataclass == 1)) {
    x->optimization = EA_OPT_DISTINCT_KEY | EA_OPT_IDXRETRIEVAL | EA_OPT_AGGREGATION |
                      EA_OPT_ORDERBY | EA_OPT_ASKQUAL;
    x->intersected_aggs_reason = kReasonDistinctKeys;
  }
  if (x->primary_tbl && x->primary_tbl->ia_installed == kOrgAsk) {
    x->intersected_aggs = -1;
    x->intersected_aggs_reason = kReasonNotIntersected;
  } else if (x->retrieval_key) {
    x->intersected_aggs = 0;
    x->intersected_aggs_reason = kReasonRetrievalKey;
  } else if (x->master_search_item) {
    x->optimization &= ~static_cast<uint64_t>(EA_OPT_ASK_SET);
    x->intersected_aggs = 0;
    x->intersected_aggs_reason = kReasonMasterSearchItem;
  }
}

void mdk_verdicts(ea_idx* x) {
  if (x->field_num == EA_IDX_QVLID_FIELD) {
    x->optimization = EA_OPT_MDKQUAL;
    x->intersected_aggs = -1;
    x->intersected_aggs_reason = kReasonRecordId;
    return;
  }
  bool case_folded_words = x->translate && x->dataclass == 1;
  bool mdkqual_only = x->group || x->parsed || x->rec_complex || x->excluded_words ||
                      case_folded_words ||
                      (x->bitmap && x->dataclass != 1 && x->num_data_idxcs > 1);
  uint64_t base = mdkqual_only ? EA_OPT_MDKQUAL : EA_OPT_MDKQUAL | EA_OPT_MDKLINK;
  const uint64_t grouped =
      EA_OPT_MDKQUAL | EA_OPT_ORDERBY | EA_OPT_AGGREGATION | EA_OPT_DISTINCT_KEY;
  if (x->rec_specific || x->rec_complex || x->proximity) {
    x->optimization = base;
    x->intersected_aggs = 0;
    x->intersected_aggs_reason = kReasonRecordScope;
  } else if (x->group) {
    x->optimization = grouped;
    x->intersected_aggs_reason = kReasonDistinctKeys;
  } else if (x->parsed) {
    x->optimization = grouped | EA_OPT_ASKQUAL;
    x->intersected_aggs_reason = kReasonDistinctKeys;
  } else if (x->excluded_words || case_folded_words) {
    x->optimization = grouped | EA_OPT_ASKQUAL | EA_OPT_IDXRETRIEVAL;
    x->intersected_aggs_reason = kReasonDistinctKeys;
  } else {
    x->optimization = base | EA_OPT_ASK_SET;
  }
}

void set_operations(ea_idx* x) {
  ea_idx_operations& op = x->operations;
  op = ea_idx_operations();
  x->range_search = 0;
  bool installed = x->method == EA_IDX_METHOD_ASK || x->method == EA_IDX_METHOD_MDK;
  int db_type = x->db ? x->db->type : 0;
  if (installed && x->field_num == EA_IDX_QVLID_FIELD) return;
  if (!installed && db_type == EA_DB_TBL_DEV) {
    op.op_gt = op.op_eq = op.op_ge = 1;
    return;
  }
  if (!installed && (db_type == EA_DB_FILE || db_type == EA_DB_SORT || db_type == EA_DB_ENVMAP)) {
    op.op_eq = 1;
    return;
  }
  op.op_gt = op.op_lt = op.op_eq = op.op_le = op.op_ge = 1;
  x->range_search = 1;
}

void set_verdicts(ea_idx* x) {
  x->intersected_aggs = 1;
  x->intersected_aggs_reason = 0;
  x->optimization = 0;
  if (x->method == EA_IDX_METHOD_ASK) ask_verdicts(x);
  if (x->method == EA_IDX_METHOD_MDK) mdk_verdicts(x);
  set_operations(x);
}

int node_stats(ea_idx* idx, dl::Status* st) {
  if (idx->method != EA_IDX_METHOD_ASK && idx->method != EA_IDX_METHOD_MDK) return 0;
  ea_tbl* t = idx->primary_tbl;
  int n = 0;
  for (int i = 0; t->node_stats && i < t->num_node_stats; ++i)
    if (!t->node_stats[i].unindexed) ++n;
  if (n == 0) return 0;
  idx->node_stats = ea_alloc_array<ea_idx_node_stats>(idx->mem_handle, n, "idx->node_stats", st);
  if (!idx->node_stats) return st->error;
  for (int i = 0, k = 0; i < t->num_node_stats; ++i) {
    if (t->node_stats[i].unindexed) continue;
    idx->node_stats[k].idx = idx;
    idx->node_stats[k].tbl_node_stats = &t->node_stats[i];
    ++k;
  }
  idx->num_node_stats = static_cast<uint16_t>(n);
  return 0;
}

void copy_fields(ea_idx* x, ea_tbl* owner, ea_tbl* primary, const ea_idx_wk* w) {
  x->ordinal = -1;
  x->num = w->num;
  x->field_num = w->field_num;
  x->primary_tbl_num = w->primary_tbl_num;
  x->db = primary->db;
  x->owner_tbl = owner;
  x->primary_tbl = primary;
  x->type = static_cast<uint8_t>(w->type);
  x->method = static_cast<uint8_t>(w->method);
  x->unique = static_cast<uint8_t>(w->unique);
  x->repeating = static_cast<uint8_t>(w->repeating);
  x->clustered = static_cast<uint8_t>(w->clustered);
  x->composite = static_cast<uint8_t>(w->composite);
  x->excluded_words = static_cast<uint8_t>(w->excluded_words);
  x->batch_update = static_cast<uint8_t>(w->batch_update);
  x->soundex = static_cast<uint8_t>(w->soundex);
  x->synonym = static_cast<uint8_t>(w->synonym);
  x->plurality = static_cast<uint8_t>(w->plurality);
  x->translate = static_cast<uint8_t>(w->translate);
  x->external_indexing = static_cast<uint8_t>(w->external_indexing);
  x->parsed = static_cast<uint8_t>(w->parsed);
  x->rec_complex = static_cast<uint8_t>(w->rec_complex);
  x->rec_specific = static_cast<uint8_t>(w->rec_specific);
  x->blob = static_cast<uint8_t>(w->blob);
  x->proximity = static_cast<uint8_t>(w->proximity);
  x->bitmap = static_cast<uint8_t>(w->bitmap);
  x->distributed_index = static_cast<uint8_t>(w->distributed_index);
  x->retrieval_key = static_cast<uint8_t>(w->retrieval_key);
  x->qvl_domain_type = w->qvl_domain_type;
  x->dataclass = w->dataclass;
  x->data_length = w->data_length;
  x->target_length = w->target_length;
  x->physical_length = w->physical_length;
  x->master_search_item = static_cast<uint8_t>(w->master_search_item);
  x->implicit = static_cast<uint8_t>(w->implicit);
  x->num_data_idxcs = static_cast<uint16_t>(w->data_idxcs ? w->num_data_idxcs : 0);
  x->num_target_idxcs = static_cast<uint16_t>(w->target_idxcs ? w->num_target_idxcs : 0);
  x->drv = w->drv;
  x->cksum = dl_checksum(x->name);
}

void trace_built(const ea_idx* x, const ea_env* env) {
  if (!Ea_debug[EA_DBG_CACHE].debug) return;
  const ea_db* db = x->db;
  dl_trace_msg("   %s: (%s)%s.%s.%s.%s (%s)", "ea_load_idx_cache",
               x->owner_tbl && x->owner_tbl->name ? x->owner_tbl->name : "",
               env ? env->name : "", db ? db->name : "",
               x->primary_tbl && x->primary_tbl->name ? x->primary_tbl->name : "", x->name,
               ea_index_type_abbr(x->type));
}

int build(ea_env* env, ea_idx* idx, const ea_idx_wk* w, dl::Status* st) {
  if (!ea_is_valid_name(idx->name, internal_names(idx)))
    return EA_FAIL_TEXT(st, DL_STATS_IDX_NOT_FOUND, 0, idx->name);
  if (set_physical(idx, w, st) || find_group(idx, w, st) || ea_cross_ref_idx_file(env, idx, st) ||
      copy_texts(idx, w, st))
    return st->error;
  CompKind data{true, idx->num_data_idxcs, w->data_idxcs, &idx->data_idxcs, {}, 0,
                "(*idx)->data_idxcs"};
  CompKind target{false, idx->num_target_idxcs, w->target_idxcs, &idx->target_idxcs, {}, 0,
                  "(*idx)->target_idxcs"};
  if (load_components(env, idx, &data, st) || load_components(env, idx, &target, st) ||
      keep_tables(idx, data, &idx->data_tbls, &idx->num_data_tbls, "(*idx)->data_tbls", st) ||
      keep_tables(idx, target, &idx->target_tbls, &idx->num_target_tbls, "(*idx)->target_tbls",
                  st))
    return st->error;
  set_verdicts(idx);
  if (node_stats(idx, st)) return st->error;
  for (int i = 0; i < idx->num_data_tbls; ++i) ++idx->data_tbls[i]->num_data_idxs;
  for (int i = 0; i < idx->num_target_tbls; ++i) ++idx->target_tbls[i]->num_target_idxs;
  return 0;
}

// Words of an ASK or MDK index; X is ea_idx or ea_idx_wk.
template <typename X>
int options_text(const X* x, bool derived, char* out) {
  out[0] = '\0';
  if (!x || (x->method != EA_IDX_METHOD_ASK && x->method != EA_IDX_METHOD_MDK)) return 0;
  bool text = text_index(x->type);
  struct Word {
    bool on;
    const char* word;
  } words[] = {
      {x->parsed && (derived || !text), "KEYWORDING "},
      {x->translate && (derived || !text), "CASE_INSENSITIVE "},
      {!x->translate && (derived || text), "CASE_SENSITIVE "},
      {x->excluded_words && (derived || !text), "EXCLUDED_WORDS "},
      {x->proximity && (derived || x->type != kTypeFulltext), "PROXIMITY "},
      {x->bitmap != 0, "BITMAP "},
      {x->distributed_index &&
           (derived || x->type != kTypeVorqual || (!x->bitmap && x->data_length <= 32)),
       "STANDALONE "},
      {x->soundex != 0, "PHONETIC "},
      {x->rec_specific != 0, "RECORD_SPECIFIC "},
      {x->rec_complex != 0, "RECORD_COMPLEX "},
      {x->method == EA_IDX_METHOD_ASK, "AGGREGATIONS "},
  };
  size_t n = 0;
  for (const Word& wd : words) {
    if (!wd.on) continue;
    size_t len = std::strlen(wd.word);
    if (n + len > EA_IDX_OPTIONS_SIZE) break;  // cannot happen: all words fit
    std::memcpy(out + n, wd.word, len);
    n += len;
  }
  if (n > 0) --n;  // the last blank becomes the terminator
  out[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

int ea_load_idx_cache(ea_env* env, ea_tbl* owner, ea_tbl* tbl, ea_idx** out, ea_idx_wk* w,
                      int ownership, int level, dl::Status* st) {
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  *out = nullptr;
  if (!tbl || !w) return DL_NULL_ARG(st, tbl ? "w" : "tbl");
  if (!tbl->db) return EA_FAIL_TEXT(st, EA_BROKEN_LINK, 0, "tbl->db");
  EaLevel lvl;
  if (ea_trace_parms(EA_DBG_CACHE, lvl.outer))
    dl_trace_msg("-> %s: %s ownership %d level %d", __func__, w->name, ownership, level);
  if (!owner) owner = tbl;
  ea_env* lookup_env = tbl->db->env ? tbl->db->env : env;
  ea_idx* idx = nullptr;
  if (ea_get_idx_cache_slot(&idx, w->name, st)) {
    if (idx) {
      dl_strncpy(idx->name, w->name, sizeof idx->name);
      ea_unload_idx_cache(lookup_env, idx);
    }
    return st->error;
  }
  dl_strncpy(idx->name, w->name, sizeof idx->name);
  copy_fields(idx, owner, tbl, w);
  if (build(lookup_env, idx, w, st)) {
    ea_unload_idx_cache(lookup_env, idx);
    return st->error;
  }
  trace_built(idx, lookup_env);
  *out = idx;
  if (ea_trace_parms(EA_DBG_CACHE, lvl.outer)) dl_trace_msg("<- %s: %s", __func__, idx->name);
  return 0;
}

int ea_idx_options(const ea_idx* idx, bool derived, char* out) {
  return out ? options_text(idx, derived, out) : 0;
}

int ea_wk_idx_options(const ea_idx_wk* idx, bool derived, char* out) {
  return out ? options_text(idx, derived, out) : 0;
}
