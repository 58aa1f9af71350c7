// Pseudo-columns and working-record services: the $ROWID and $UNIQUEKEY key
// columns every source builds the same way, data class, composite flag and
// component types of indexes, the AS expression of an MDK composite key,
// SQL texts of tables and the automatic filter of batch deletes.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eadebug.h"
#include "eanames.h"
#include "eatbl.h"
#include "eautil.h"

namespace {

const char kRowid[] = "$ROWID";
const char kUniquekey[] = "$UNIQUEKEY";

// Table types and roles the key columns depend on.
enum {
  kTblOst = 14,
  kTblHdc = 17,
  kTblCachedView = 222,
  kRolePartitioned = 2,
};

constexpr int kMethodNative = 3;
constexpr int kMethodAsk = 5;
constexpr int kMethodMdk = 6;
constexpr int kSubtypeSqlserver = 5;

// 11074 with a text formatted from "$ROWID" and the table name.
int fail_unique(dl::Status* st, const char* format, const char* tbl, const char* routine,
                int line) {
  char text[160];
  if (std::strstr(format, "%s for"))
    std::snprintf(text, sizeof text, format, kRowid, tbl);
  else
    std::snprintf(text, sizeof text, format, tbl);
  return ea_fail_text(st, EA_UNIQUE_CONST_BAD, 0, text, __FILE__, routine, line);
}
#define FAIL_UNIQUE(st, format, tbl) fail_unique((st), (format), (tbl), __func__, __LINE__)

bool sql_db(int type) {
  return type == EA_DB_ODBC || type == EA_DB_MYSQL || type == EA_DB_SQLSERVER ||
         type == EA_DB_POSTGRESQL;
}

bool char_class(int datatype) { return dl_datatype_class(datatype) == DL_CLASS_CHARACTER; }

// The date/time format of a format text, or null when it names none.
const dl_data_qvl_dt_fmt_t* text_format(const char* text, dl_data_qvl_dt_fmt_t* out) {
  if (!text || !text[0]) return nullptr;
  char copy[EA_PATH_SIZE];
  dl_strncpy(copy, text, sizeof copy);
  dl::Status st(0);
  if (ea_translate_format(nullptr, nullptr, out, copy, 0, &st)) return nullptr;
  uint8_t b;
  std::memcpy(&b, out, 1);
  return b ? out : nullptr;
}

// Fixed values of a key column at position pos (num_cols or num_cols + 1).
void key_col(ea_tbl_wk* w, ea_col_wk* c, int pos, int32_t num, const char* name) {
  std::memset(c, 0, sizeof *c);
  c->num = num;
  c->ordinal = pos;
  c->field_num = pos + 1;
  c->type = 2;  // KEY
  c->row_offset = w->reclen;
  c->occurs = 1;
  dl_strncpy(c->name, name, sizeof c->name);
}

bool copy_rule(char** field, int handle, const char* text, const char* context,
               dl::Status* st) {
  return !text || ea_copy_text(field, handle, text, context, st);
}

const ea_col_wk* redefining(const ea_tbl_wk* w) {
  return w->redef_rowid >= 0 && w->redef_rowid < w->num_cols ? &w->cols[w->redef_rowid] : nullptr;
}

// The row-id column that a unique constraint of one column copies.
const ea_col_wk* rowid_source(const ea_tbl_wk* w) {
  const ea_col_wk* r = redefining(w);
  return r ? r : &w->cols[w->num_cols + 1];
}

int set_uk_cols(ea_tbl_wk* w, const ea_col_wk* src, int count, dl::Status* st) {
  ea_const_wk& uc = w->unique_const;
  size_t n = static_cast<size_t>(count);
  auto* cols = static_cast<ea_col_wk*>(
      dl_mem_icalloc(w->mem_handle, n ? n : 1, sizeof(ea_col_wk), 8, __FILE__, __LINE__));
  if (!cols) return EA_NOMEM(st, "unique_const.cols", (n ? n : 1) * sizeof(ea_col_wk));
  if (n) std::memcpy(cols, src, n * sizeof(ea_col_wk));
  uc.cols = cols;
  uc.num_cols = count;
  return 0;
}

bool one_col_named(const ea_const_wk& c, const char* name) {
  return c.num_cols == 1 && c.cols && std::strcmp(c.cols[0].name, name) == 0;
}

bool matches_primary(const ea_tbl_wk* w) {
  if (w->num_primary_consts <= 0 || !w->primary_consts) return true;
  const ea_const_wk& pk = w->primary_consts[0];
  const ea_const_wk& uc = w->unique_const;
  if (pk.num_cols == 0) return true;
  if (pk.num_cols != uc.num_cols || !pk.cols || !uc.cols) return false;
  for (int i = 0; i < pk.num_cols; ++i)
    if (std::strcmp(pk.cols[i].name, uc.cols[i].name) != 0) return false;
  return true;
}

// Step A: the source gave no unique constraint.
int settle_implied(ea_tbl_wk* w, int db_type, dl::Status* st) {
  bool has_rowid = w->rowid_col != -1;
  bool partitioned = w->role == kRolePartitioned;
  if (db_type == EA_DB_ORACLE || db_type == EA_DB_FILE || db_type == EA_DB_SORT ||
      w->type == kTblCachedView) {
    if (has_rowid && !partitioned) return set_uk_cols(w, rowid_source(w), 1, st);
    return 0;
  }
  if (!sql_db(db_type)) return 0;
  if (w->num_primary_consts > 0 && w->primary_consts) {
    const ea_const_wk& pk = w->primary_consts[0];
    if (set_uk_cols(w, pk.cols, pk.cols ? pk.num_cols : 0, st)) return st->error;
    if (const ea_col_wk* r = redefining(w)) {
      if (r->usage != DL_USAGE_AUTOID) return EA_FAIL_TEXT(st, EA_TBL_REDEF_ROWID, 0, w->name);
      w->redef_rowid = -1;
    }
    return 0;
  }
  if (partitioned || (!redefining(w) && !has_rowid)) return 0;
  return set_uk_cols(w, rowid_source(w), 1, st);
}

// Step B: the source gave the unique constraint.
int settle_given(ea_tbl_wk* w, int db_type, int subtype, dl::Status* st) {
  ea_const_wk& uc = w->unique_const;
  const ea_col_wk* r = redefining(w);
  if (db_type == EA_DB_FILE || db_type == EA_DB_SORT || w->type == kTblCachedView) {
    if (!one_col_named(uc, kRowid)) return FAIL_UNIQUE(st, "Unique constraint must be %s for %s", w->name);
    if (r) dl_strncpy(uc.cols[0].name, r->name, sizeof uc.cols[0].name);
    return 0;
  }
  bool sqlserver_like = db_type == EA_DB_ORACLE || db_type == EA_DB_SQLSERVER ||
                        ((db_type == EA_DB_ODBC || db_type == EA_DB_MYSQL ||
                          db_type == EA_DB_POSTGRESQL) &&
                         subtype == kSubtypeSqlserver);
  if (!sqlserver_like && !sql_db(db_type))
    return FAIL_UNIQUE(st, "Unique constraint not allowed for %s", w->name);
  if (r) {
    if (one_col_named(uc, kRowid)) {
      dl_strncpy(uc.cols[0].name, r->name, sizeof uc.cols[0].name);
      return 0;
    }
    if (one_col_named(uc, r->name)) return 0;
    if (r->usage != DL_USAGE_AUTOID)
      return FAIL_UNIQUE(st, "Unique constraint must match redefined rowid for %s", w->name);
    w->redef_rowid = -1;
    return 0;
  }
  if (one_col_named(uc, kRowid)) {
    if (!sqlserver_like) return FAIL_UNIQUE(st, "Unique constraint cannot be %s for %s", w->name);
    return 0;
  }
  if (!matches_primary(w))
    return FAIL_UNIQUE(st, "Unique constraint doesn't match primary key or rowid for %s", w->name);
  return 0;
}

// A unique column's full record: the table's column of that name when there
// is one (declared columns and $ROWID), else the constraint's own copy.
const ea_col_wk* uk_column(const ea_tbl_wk* w, const ea_col_wk* c) {
  for (int i = 0; i < w->num_cols; ++i)
    if (std::strcmp(w->cols[i].name, c->name) == 0) return &w->cols[i];
  if (std::strcmp(c->name, kRowid) == 0) return &w->cols[w->num_cols + 1];
  return c;
}

// Step C: the $UNIQUEKEY column.
void build_uniquekey(ea_tbl_wk* w) {
  const ea_const_wk& uc = w->unique_const;
  int n = uc.num_cols;
  ea_col_wk* k = &w->cols[w->num_cols];
  key_col(w, k, w->num_cols, EA_UNIQUEKEY_COL_NUM, kUniquekey);
  const ea_col_wk* first = uk_column(w, &uc.cols[0]);
  if (n == 1)
    dl_strncpy(k->physical, first->physical[0] ? first->physical : first->name, sizeof k->physical);
  else
    dl_strncpy(k->physical, kUniquekey, sizeof k->physical);
  int type = first->datatype;
  int32_t length = 0;
  for (int i = 0; i < n; ++i) {
    const ea_col_wk* c = uk_column(w, &uc.cols[i]);
    int len = c->length;
    if (n > 1 && dl_datatype_class(c->datatype) == DL_CLASS_DATE) {
      dl_data_qvl_dt_fmt_t f;
      int32_t qt = 0;
      ea_apply_qvl_datatype(c->datatype, c->length, c->usage, text_format(c->format, &f), &qt,
                            &len);
    }
    length += len;
    if (n > 1 && (!char_class(c->datatype) || (c->datatype == DL_DT_STRING && i != n - 1)))
      type = EA_DATATYPE_MIXED;
  }
  k->datatype = type;
  k->length = length;
  const ea_col_wk* r = redefining(w);
  if (n == 1 && (std::strcmp(first->name, kRowid) == 0 || (r && std::strcmp(first->name, r->name) == 0)))
    k->usage = w->cols[w->num_cols + 1].usage;
  if (n == 1) dl_strncpy(k->format, first->format, sizeof k->format);
  dl_data_qvl_dt_fmt_t f;
  const dl_data_qvl_dt_fmt_t* fmt = n == 1 ? text_format(k->format, &f) : nullptr;
  ea_apply_qvl_datatype(k->datatype, k->length, k->usage, fmt, &k->qvl_datatype, &k->qvl_length);
  ++w->num_key_cols;
  w->uk_col = w->num_cols;
}

// Escapes ' as '' into out; returns the characters written.
size_t put_quoted(char* out, const char* text) {
  size_t n = 0;
  for (; text && *text; ++text) {
    if (*text == '\'') out[n++] = '\'';
    out[n++] = *text;
  }
  out[n] = '\0';
  return n;
}

size_t quoted_length(const char* text) {
  size_t n = 0;
  for (; text && *text; ++text) n += *text == '\'' ? 2 : 1;
  return n;
}

}  // namespace

// ---- row-id and unique-key columns

int ea_rowid_datatype_length(int db_type, int db_subtype, int32_t* datatype, int32_t* length) {
  int t = 0, l = 0;
  switch (db_type) {
    case EA_DB_ORACLE: t = DL_DT_ORACLE_ROWID; l = 16; break;
    case EA_DB_FILE:
    case EA_DB_SORT: t = DL_DT_FLATFILE_ROWID; l = 4; break;
    case EA_DB_SQLSERVER: t = DL_DT_SQLSERVER_ROWID; l = 4; break;
    case EA_DB_ODBC:
      if (db_subtype == kSubtypeSqlserver) {
        t = DL_DT_SQLSERVER_ROWID;
        l = 4;
      }
      break;
    case EA_DB_SQL_DEV: t = DL_DT_SQLDEV_ROWID; l = 4; break;
    case EA_DB_TBL_DEV: t = DL_DT_TBLDEV_ROWID; l = 4; break;
    default: break;
  }
  if (datatype) *datatype = t;
  if (length) *length = l;
  return l;
}

bool ea_uk_is_wb4byte_int(int db_type, int tbl_type, int num_native_idxs, const char* options) {
  if (db_type != EA_DB_FILE) return false;
  if (tbl_type != kTblOst || num_native_idxs > 0) return true;
  if (!options) return false;
  size_t n = std::strlen(options) + 1;
  char word[EA_PATH_SIZE * 4];
  if (n > sizeof word) return false;
  if (!dl_extract_option(options, word, "COMPRESSION")) return false;
  // The word may carry blanks around its '='.
  char packed[sizeof word];
  size_t k = 0;
  for (const char* p = word; *p; ++p)
    if (*p != ' ' && *p != '\t') packed[k++] = *p;
  packed[k] = '\0';
  return strcasecmp(packed, "COMPRESSION=OFF") == 0;
}

int ea_wk_rowid_col(ea_tbl_wk* w, int db_type, int db_subtype, dl::Status* st) {
  st->clear();
  if (!w || !w->cols) return DL_NULL_ARG(st, w ? "wk->cols" : "wk");
  EaLevel lvl;
  if (w->redef_rowid >= w->num_cols)
    return EA_FAIL_TEXT(st, EA_BROKEN_LINK, w->redef_rowid, "redef_rowid");
  ea_col_wk* c = &w->cols[w->num_cols + 1];
  key_col(w, c, w->num_cols + 1, EA_ROWID_COL_NUM, kRowid);
  const ea_col_wk* r = redefining(w);
  if (!r) {
    bool cached_view = w->type == kTblCachedView;
    if (cached_view && w->role == kRolePartitioned) {
      dl_strncpy(c->physical, c->name, sizeof c->physical);
    } else if (cached_view) {
      ea_rowid_datatype_length(EA_DB_FILE, 0, &c->datatype, &c->length);
    } else if (w->type != kTblHdc && w->role != kRolePartitioned) {
      ea_rowid_datatype_length(db_type, db_subtype, &c->datatype, &c->length);
    }
    if (!c->physical[0]) {
      const char* physical = c->name;
      if (!cached_view && db_type == EA_DB_ORACLE) physical = "ROWID";
      if (!cached_view && sql_db(db_type)) physical = "IDENTITYCOL";
      dl_strncpy(c->physical, physical, sizeof c->physical);
    }
    c->usage = ea_uk_is_wb4byte_int(db_type, w->type, w->num_native_idxs, w->options)
                   ? DL_USAGE_ASCENDING_AUTO_ROWID
                   : DL_USAGE_AUTO_ROWID;
  } else {
    dl_strncpy(c->physical, r->physical[0] ? r->physical : r->name, sizeof c->physical);
    c->datatype = r->datatype;
    c->length = r->length;
    c->usage = r->usage;
    dl_strncpy(c->format, r->format, sizeof c->format);
    if (!copy_rule(&c->select_assembly_rule, w->mem_handle, r->select_assembly_rule,
                   "select_assembly_rule", st) ||
        !copy_rule(&c->insert_assembly_rule, w->mem_handle, r->insert_assembly_rule,
                   "insert_assembly_rule", st))
      return st->error;
  }
  w->rowid_datatype = c->datatype;
  w->rowid_length = c->length;
  if (!c->datatype) {
    w->rowid_col = -1;
    return 0;
  }
  dl_data_qvl_dt_fmt_t f;
  ea_apply_qvl_datatype(c->datatype, c->length, c->usage, text_format(c->format, &f),
                        &c->qvl_datatype, &c->qvl_length);
  ++w->num_key_cols;
  w->rowid_col = w->num_cols + 1;
  return 0;
}

int ea_wk_unique_const_col(ea_tbl_wk* w, int db_type, int db_subtype, dl::Status* st) {
  st->clear();
  if (!w || !w->cols) return DL_NULL_ARG(st, w ? "wk->cols" : "wk");
  EaLevel lvl;
  ea_const_wk& uc = w->unique_const;
  bool given = w->unique_const_spec == 'i' ||
               (w->type == kTblCachedView && uc.num_cols > 0 && uc.cols);
  if (!given) {
    uc.num_cols = 0;
    if (settle_implied(w, db_type, st)) return st->error;
    if (uc.num_cols <= 0) {
      w->uk_col = -1;
      return 0;
    }
    uc.type = 3;  // UNIQUE
    uc.num = w->num * 65536 + w->num_primary_consts + w->num_foreign_consts;
  } else {
    if (uc.num_cols > 0 && !uc.cols)
      return EA_FAIL_TEXT(st, EA_BROKEN_LINK, 0, "unique_const.cols");
    if (settle_given(w, db_type, db_subtype, st)) return st->error;
    if (uc.num_cols <= 0) {
      w->uk_col = -1;
      return 0;
    }
  }
  build_uniquekey(w);
  return 0;
}

// ---- index working records

void ea_wk_idx_dataclass(ea_idx_wk* idx) {
  int n = idx->data_idxcs ? idx->num_data_idxcs : 0;
  for (int i = 0; i < n; ++i) {
    int type = idx->data_idxcs[i].datatype;
    idx->dataclass = dl_datatype_class(type);
    if (idx->dataclass != DL_CLASS_CHARACTER) {
      if (n > 1) idx->dataclass = 0;
      return;
    }
    if (type == DL_DT_STRING && i != n - 1) {
      idx->dataclass = 0;
      return;
    }
  }
}

void ea_wk_idx_composite(ea_idx_wk* idx, ea_tbl_wk* tbl) {
  int n = idx->data_idxcs ? idx->num_data_idxcs : 0;
  bool composite = false;
  if (idx->field_num != 1024 && n > 0)
    composite = n > 1 || std::strcmp(idx->name, idx->data_idxcs[0].col_name) != 0;
  if (!composite && idx->method == kMethodMdk && idx->distributed_index && n == 1 && tbl &&
      tbl->num_primary_consts > 0 && tbl->primary_consts &&
      tbl->primary_consts[0].num_cols > 0 && tbl->primary_consts[0].cols &&
      std::strcmp(idx->data_idxcs[0].col_name, tbl->primary_consts[0].cols[0].name) == 0) {
    composite = true;
    dl_strncpy(idx->physical, "PRIMARY_KEY_IDX", sizeof idx->physical);
  }
  idx->composite = composite ? 1 : 0;
}

int ea_wk_idxc_offset_length(ea_idxc_wk* idxc, const ea_tbl_list* entry, int offset, int length,
                             int method, int col_type, int col_length, int col_usage,
                             const char* col_format) {
  int32_t qt = col_type, ql = col_length;
  if (method != kMethodNative) {
    if (entry && entry->num_uk_cols > 0 && entry->uk_cols &&
        std::strcmp(idxc->col_name, kUniquekey) == 0) {
      int n = entry->num_uk_cols;
      qt = entry->uk_cols[0].qvl_datatype;
      ql = 0;
      for (int i = 0; i < n; ++i) {
        int t = entry->uk_cols[i].qvl_datatype;
        ql += entry->uk_cols[i].qvl_length;
        if (n > 1 && (!char_class(t) || (t == DL_DT_STRING && i != n - 1))) qt = EA_DATATYPE_MIXED;
      }
    } else {
      dl_data_qvl_dt_fmt_t f;
      ea_apply_qvl_datatype(col_type, col_length, col_usage, text_format(col_format, &f), &qt,
                            &ql);
    }
  }
  if (offset || length) {
    int len = length ? length : col_length - offset;
    if (col_type != qt) {
      switch (col_type) {
        case DL_DT_NATIONAL_CHARACTER:
        case DL_DT_NATIONAL_STRING:
        case DL_DT_NATIONAL_VARCHAR:
          offset /= 2;
          len /= 2;
          break;
        case DL_DT_QVL_VARCHAR:
          if (offset) offset -= 4; else len -= 4;
          break;
        case DL_DT_CLOB:
          if (offset) offset += 4; else len += 4;
          break;
        case DL_DT_NATIONAL_CLOB:
          offset /= 2;
          len /= 2;
          if (offset) offset += 4; else len += 4;
          break;
        default:
          offset = 0;
          len = ql;
          break;
      }
    }
    idxc->datatype = qt;
    idxc->offset = offset;
    idxc->length = len;
  } else {
    idxc->datatype = qt;
    idxc->length = ql;
  }
  return idxc->offset;
}

void ea_idxc_ext_offset_length(int qvl_datatype, int length, int offset, int col_type,
                               int col_length, int32_t* ext_offset, int32_t* ext_length) {
  int o = offset, l = length;
  if (qvl_datatype != col_type) {
    switch (col_type) {
      case DL_DT_NATIONAL_CHARACTER:
      case DL_DT_NATIONAL_STRING:
      case DL_DT_NATIONAL_VARCHAR:
        o *= 2;
        l *= 2;
        break;
      case DL_DT_QVL_VARCHAR:
        if (o) o += 4; else l += 4;
        break;
      case DL_DT_CLOB:
        if (o) o -= 4; else l -= 4;
        break;
      case DL_DT_NATIONAL_CLOB:
        if (o) {
          o = o * 2 - 8;
          l *= 2;
        } else {
          l = l * 2 - 8;
        }
        break;
      default:
        o = 0;
        l = col_length;
        break;
    }
  }
  if (ext_offset) *ext_offset = o;
  if (ext_length) *ext_length = l;
}

int ea_idx_char_options(const ea_idx* idx, int* case_insensitive, int* case_sensitive,
                        int* excluded_words, int* no_exclude) {
  int ci = 0, cs = 0, ex = 0, nx = 0;
  bool all_char = true;
  for (int i = 0; idx->data_idxcs && i < idx->num_data_idxcs; ++i)
    if (!char_class(idx->data_idxcs[i].datatype)) {
      all_char = false;
      break;
    }
  bool plain_mdk_excl = !idx->parsed && idx->method == kMethodMdk && idx->excluded_words;
  if (all_char || idx->method == kMethodAsk) {
    if (idx->parsed) cs = !idx->translate;
    else ci = idx->translate ? 1 : 0;
  }
  if (idx->parsed && !idx->excluded_words) nx = 1;
  if (plain_mdk_excl) ex = 1;
  if (case_insensitive) *case_insensitive = ci;
  if (case_sensitive) *case_sensitive = cs;
  if (excluded_words) *excluded_words = ex;
  if (no_exclude) *no_exclude = nx;
  return 0;
}

// ---- AS expression of an MDK composite key

int ea_construct_autopseudo_as(ea_tbl* tbl, ea_tbl_wk* wk, ea_col_wk* col, ea_idx_wk* idx,
                               int32_t* datatype, int32_t* length, dl::Status* st) {
  st->clear();
  if (!tbl || !col || !idx) return DL_NULL_ARG(st, !tbl ? "tbl" : !col ? "col" : "idx");
  (void)wk;
  EaLevel lvl;
  int n = idx->data_idxcs ? idx->num_data_idxcs : 0;
  if (n == 0) return EA_FAIL_TEXT(st, EA_BROKEN_LINK, 0, "idx->data_idxcs");
  bool char_idx = idx->dataclass == DL_CLASS_CHARACTER;
  if (n >= 2 && !char_idx) {
    DL_FAIL(st, -1);
    return -1;
  }
  int32_t type = idx->data_idxcs[n - 1].datatype;
  int32_t len = idx->data_length;
  ea_env* env = tbl->db ? tbl->db->env : nullptr;
  // Each component writes its quoted name (at most 2 * 64 + 2 characters)
  // and, as a part, "SUBSTRING(" ... " FROM %d FOR %d)"; " || " joins them.
  size_t size = 1;
  for (int i = 0; i < n; ++i)
    size += 2 * std::strlen(idx->data_idxcs[i].col_name) + 3 + 48 + 4;
  char* text = static_cast<char*>(dl_mem_icalloc(tbl->mem_handle, size, 1, 1, __FILE__, __LINE__));
  if (!text) return EA_NOMEM(st, "autopseudo->as_select_item", size);
  bool substring = false;
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    const ea_idxc_wk& c = idx->data_idxcs[i];
    char spec[2 * EA_NAME_SIZE + 3];
    dl_fmt_identifier(spec, c.col_name);
    if (spec[0] != '"') std::snprintf(spec, sizeof spec, "\"%s\"", c.col_name);
    ea_col* column = nullptr;
    if (ea_iget_col_cache(env, 1, &tbl, spec, &column, 2, EA_LEVEL_COL, st)) return st->error;
    char name[2 * EA_NAME_SIZE + 3];
    dl_fmt_identifier(name, column->name);
    if (i > 0) at += static_cast<size_t>(std::snprintf(text + at, size - at, " || "));
    if (c.offset == 0 && c.length == column->qvl_length) {
      at += static_cast<size_t>(std::snprintf(text + at, size - at, "%s", name));
    } else if (char_idx) {
      at += static_cast<size_t>(std::snprintf(text + at, size - at, "SUBSTRING(%s FROM %d FOR %d)",
                                              name, c.offset + 1, c.length));
      substring = true;
    } else if (!char_class(column->qvl_datatype)) {
      DL_FAIL(st, -1);
      return -1;
    } else {
      at += static_cast<size_t>(std::snprintf(text + at, size - at, "%s", name));
    }
    if (column->century_threshold) col->century_threshold = column->century_threshold;
    uint8_t fb;
    std::memcpy(&fb, &column->qvl_format, 1);
    if (fb) {
      char f[DL_DATA_FMT_TEXT_SIZE];
      dl_qvl_dt_fmt_to_str(f, &column->qvl_format);
      dl_strncpy(col->format, f, sizeof col->format);
    }
  }
  if (substring) {
    type = DL_DT_STRING;
    ++len;
  }
  col->as_select_item = text;
  if (datatype) *datatype = type;
  if (length) *length = len;
  if (Ea_debug[EA_DBG_CACHE].debug)
    dl_trace_msg("   %s: For mdk composite %s loaded \"%s\"", __func__, idx->name, text);
  return 0;
}

// ---- SQL texts and automatic filters

int ea_parse_sql(ea_tbl* tbl, dl::Status* st, const char* prefix, const char* text,
                 dl_node_t** result) {
  st->clear();
  if (!tbl || !text || !result) return DL_NULL_ARG(st, !tbl ? "tbl" : !text ? "text" : "result");
  EaLevel lvl;
  *result = nullptr;
  if (!prefix) prefix = "";
  const ea_env* env = tbl->db ? tbl->db->env : nullptr;
  char options[256];
  if (dl_format_sql_options(options, sizeof options, st, env ? env->sql_syntax : static_cast<int>(DL_SQL_SYNTAX_VORQUAL),
                            env ? env->escape_char : 0))
    return st->error;
  size_t n = std::strlen(prefix) + std::strlen(text) + 2;
  auto* sql = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, n, 1, __FILE__, __LINE__));
  if (!sql) return EA_NOMEM(st, "sql buffer", n);
  std::snprintf(sql, n, "%s %s", prefix, text);
  int handle = tbl->mem_handle;
  int rc = dl_parse_sql(sql, options, st, &handle, result);
  if (rc && Ea_debug[EA_DBG_CACHE].exceptions)
    dl_trace_msg("   %s: Error %d parsing the statement:\n'%s'", __func__, rc, sql);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, sql, __FILE__, __LINE__);
  return st->error;
}

char* ea_build_autofilter(ea_tbl* tbl, const char* filter, int batch_deletes, dl::Status* st) {
  st->clear();
  if (!tbl) {
    DL_NULL_ARG(st, "tbl");
    return nullptr;
  }
  if (!batch_deletes) return const_cast<char*>(filter);
  EaLevel lvl;
  if (tbl->num_primary_consts != 1) {
    EA_FAIL_TEXT(st, EA_TBL_NO_MDKLINK, 0, tbl->name);
    return nullptr;
  }
  static const char kHead[] = " not in $segment('";
  static const char kMid[] = "', 'domain=";
  static const char kTail[] = ",updates_autofilter')";
  const char* segment = tbl->deletes_index_segment ? tbl->deletes_index_segment : "";
  const char* name = tbl->name ? tbl->name : "";
  bool given = filter && filter[0];
  size_t size = std::strlen(kUniquekey) + sizeof kHead + quoted_length(segment) + sizeof kMid +
                quoted_length(name) + sizeof kTail + 1;
  if (given) size += std::strlen(filter) + std::strlen("() and ()");
  auto* text = static_cast<char*>(dl_mem_icalloc(tbl->mem_handle, size, 1, 1, __FILE__, __LINE__));
  if (!text) {
    EA_NOMEM(st, "autofilter", size);
    return nullptr;
  }
  size_t at = 0;
  if (given) text[at++] = '(';
  at += static_cast<size_t>(std::snprintf(text + at, size - at, "%s%s", kUniquekey, kHead));
  at += put_quoted(text + at, segment);
  at += static_cast<size_t>(std::snprintf(text + at, size - at, "%s", kMid));
  at += put_quoted(text + at, name);
  at += static_cast<size_t>(std::snprintf(text + at, size - at, "%s", kTail));
  if (given) std::snprintf(text + at, size - at, ") and (%s)", filter);
  return text;
}
