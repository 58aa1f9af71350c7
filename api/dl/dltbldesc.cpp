// Building table descriptions from the records of other layers: CREATE
// TABLE definitions, select lists, the access layer's table and database
// information records and the definition stored in paged table files.
//
// The table-information record (kttbl, 2,024 bytes) is read by offset: its
// sections lie behind it at offsets from its start, and every section is
// checked against the length the caller holds before it is read.

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dlstandin.h"
#include "dltbl.h"
#include "dlsprint.h"
#include "dlutstr.h"
#include "vorqual/ktstmt.h"

namespace dl {

namespace {

// Record layouts of the table-information answer (byte offsets).
enum : int64_t {
  kTblSize = 2024,
  kTblNumber = 84, kTblName = 360, kTblOptions = 668, kTblOptionsWidth = 260, kTblType = 1012,
  kTblTotalNative = 1804, kTblTotalMdk = 1808, kTblTotalAsk = 1816,
  kTblNumConsts = 1836, kTblConstsOffset = 1840,
  kTblNumCols = 1872, kTblColsOffset = 1876, kTblColSize = 1880,
  kTblNumIdxs = 1884, kTblIdxsOffset = 1888,
  kTblPhysicalOffset = 1896, kTblPhysicalSize = 1900,
  kCardinality = 24,

  kColFull = 1448, kColBasic = 768,
  kColNumber = 0, kColName = 4, kColType = 176,
  kFullPhysical = 216, kFullCardinality = 472, kFullDatatype = 516, kFullLength = 556,
  kFullOccurs = 564, kFullUsage = 580, kFullOptions = 616, kFullFormat = 652, kFullThreshold = 1236,
  kBasicCardinality = 216, kBasicDatatype = 224, kBasicLength = 264, kBasicOccurs = 272,
  kBasicUsage = 288, kBasicOptions = 324, kBasicFormat = 360,

  kConstSize = 504, kConstType = 140, kConstNumNames = 492, kConstNamesOffset = 496,
  kColNameSize = 136,

  kIdxSize = 3016, kIdxName = 96, kIdxType = 232, kIdxMethod = 272, kIdxPrimaryNumber = 720,
  kIdxPrimaryName = 724, kIdxOwnerName = 1004, kIdxExcluded = 1848, kIdxTranslate = 1852,
  kIdxParsed = 1856, kIdxSoundex = 1860, kIdxRecordComplex = 1876, kIdxRecordSpecific = 1880,
  kIdxUnique = 1892, kIdxBitmap = 1896, kIdxProximity = 1900, kIdxDistributed = 1908,
  kIdxNumComponents = 2992, kIdxComponentsOffset = 2996,

  kIdxcSize = 520, kIdxcType = 4, kIdxcStartByte = 44, kIdxcLength = 48, kIdxcColNumber = 380,
  kIdxcColName = 384,

  kNameWidth = 68, kDescWidth = 36,

  kDbNumTblNames = 3172,
};

static_assert(sizeof(ktdb_t) == kDbNumTblNames + 12, "ktdb layout");
static_assert(sizeof(kttbl_t) == kTblSize && offsetof(kttbl_t, name) == kTblName &&
                  offsetof(kttbl_t, number) == kTblNumber &&
                  offsetof(kttbl_t, cardinality) == kCardinality,
              "kttbl layout");

const uint64_t kMaxCard = 4294967295ull;

// Reads inside a checked byte range; callers check the range first.
struct Rec {
  const char* p;
  int32_t i32(int64_t off) const {
    int32_t v;
    memcpy(&v, p + off, 4);
    return v;
  }
  uint64_t u64(int64_t off) const {
    uint64_t v;
    memcpy(&v, p + off, 8);
    return v;
  }
  // A text field of `width` bytes, cut at its first NUL or at the width.
  std::string text(int64_t off, int64_t width) const {
    const char* s = p + off;
    size_t n = strnlen(s, static_cast<size_t>(width));
    return std::string(s, n);
  }
};

int nomem(Status* status, const char* what, size_t bytes, const char* routine, int line) {
  return dl_status_nomem(status, what, bytes, __FILE__, routine, line);
}

// A section [offset, offset + count * size) must lie inside the record.
int check_section(Status* status, const char* section, int64_t offset, int64_t count,
                  int64_t size, int64_t length, int line) {
  if (count == 0) return 0;  // an empty section's offset is never used
  if (offset >= 0 && count > 0 && size >= 0 && offset <= length &&
      size <= (length - offset) / count)
    return 0;
  dl_status_fail(status, DL_EXCEPTION, __FILE__, "Tbl::from_kttbl", line);
  dl_snprintf(status->buffer, sizeof status->buffer,
              "kttbl section %s (offset %lld, %lld x %lld bytes) passes the record length %lld",
              section, static_cast<long long>(offset), static_cast<long long>(count),
              static_cast<long long>(size), static_cast<long long>(length));
  dl_status_text(status->context, section);
  status->data64[0] = offset;
  status->data64[1] = length;
  return status->error;
}

int card_fail(Status* status, const char* name, uint64_t value, const char* routine, int line) {
  dl_status_fail(status, DL_VALUE_OVER_LIMIT, __FILE__, routine, line);
  dl_status_text(status->msgs[0], name);
  status->data64[0] = static_cast<int64_t>(kMaxCard);
  status->data64[1] = static_cast<int64_t>(value);
  return status->error;
}

int not_found(Status* status, const char* name, const char* routine, int line) {
  dl_status_fail(status, DL_TBL_COLUMN_NOT_FOUND, __FILE__, routine, line);
  dl_status_text(status->buffer, name);
  return status->error;
}

int bad_option(Status* status, const char* what, int i, const char* text, const char* routine,
               int line) {
  dl_status_fail(status, DL_OPT_UNKNOWN_OPTION, __FILE__, routine, line);
  dl_snprintf(status->context, sizeof status->context, "bad option in %s[%d].%s: %s", what, i,
              std::strcmp(what, "sel") == 0 ? "req_options" : "options", text);
  dl_status_text(status->msgs[0], text);
  return status->error;
}

// Element count of a growable array (its last index precedes element 0).
template <typename T>
int64_t marr_count(T** arr) {
  if (!arr) return 0;
  return static_cast<int64_t>(reinterpret_cast<const uint64_t*>(arr)[-2]) + 1;
}

int find_col(const Tbl* t, const char* name) {
  for (int i = 0; i < t->num_cols; ++i)
    if (std::strcmp(t->cols[i].name, name) == 0) return i;
  return -1;
}

// Catalogue table type to table-file kind.
int file_kind(int32_t type) {
  switch (type) {
    case 14: return DL_FFL_TYPE_OST;
    case 15: return DL_FFL_TYPE_TDF;
    case 20: return DL_FFL_TYPE_JSN;
    case 21: return DL_FFL_TYPE_XLS;
    default: return DL_FFL_TYPE_FIX;
  }
}

// Catalogue index type to dl::Idx type; 0 when unmapped.
uint8_t idx_type(int32_t type) {
  switch (type) {
    case 3: return DL_TBL_IDX_NATIVE;
    case 5: return DL_TBL_IDX_ASK;
    case 6: return DL_TBL_IDX_CUSTOM;
    case 11: return DL_TBL_IDX_VORQUAL;
    case 12: return DL_TBL_IDX_VEDUVADOD;
    case 13: return DL_TBL_IDX_FULLTEXT;
    case 20: return DL_TBL_IDX_CUSTOM;
    default: return 0;
  }
}

void idx_option_words(const Rec& x, char* out, size_t size) {
  static const struct {
    int64_t off;
    bool when_zero;
    const char* word;
  } kWords[] = {
      {kIdxParsed, false, "KEYWORDING"},       {kIdxExcluded, false, "EXCLUDED_WORDS"},
      {kIdxTranslate, true, "CASE_SENSITIVE"}, {kIdxProximity, false, "PROXIMITY"},
      {kIdxBitmap, false, "BITMAP"},           {kIdxDistributed, false, "STANDALONE"},
      {kIdxSoundex, false, "PHONETIC"},        {kIdxRecordSpecific, false, "RECORD_SPECIFIC"},
      {kIdxRecordComplex, false, "RECORD_COMPLEX"},
  };
  std::string s;
  for (const auto& w : kWords)
    if ((x.i32(w.off) != 0) != w.when_zero) s += std::string(w.word) + " ";
  if (!s.empty()) s.pop_back();
  dl_strncpy(out, s.c_str(), size);
}

// Cleans an expression text into a column name: blanks and "(" become "_",
// ")" ends it, a "*" after the first character ends it before the character
// that precedes the "*".
void clean_expression(char* s) {
  if (!std::strpbrk(s, " (")) return;
  for (size_t i = 0; s[i]; ++i) {
    if (s[i] == ' ' || s[i] == '(') {
      s[i] = '_';
    } else if (s[i] == ')') {
      s[i] = '\0';
      return;
    } else if (s[i] == '*' && i > 0) {
      s[i - 1] = '\0';
      return;
    }
  }
}

}  // namespace

// ------------------------------------------------------------ CREATE TABLE

int Tbl::from_base_tbl(dl_base_tbl_def* def, int flags, int mem_handle, Status* status) {
  const char* r = "Tbl::from_base_tbl";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  if (!def) return DL_NULL_ARG(status, "def");
  dl_strncpy(name, def->base_tbl, sizeof name);
  int64_t num_elems = marr_count(def->base_elements);
  bool as_keys = (flags & DL_TBL_BASE_KEYS) != 0;
  int ncols = 0, nkeys = 0, nconsts = 0;
  for (int64_t e = 0; e < num_elems; ++e) {
    dl_base_tbl_elem* el = def->base_elements[e];
    if (!el) continue;
    if (el->type == 2 && el->elements.column_def) {
      ++ncols;
    } else if (el->type == 1 && el->elements.constraint_def &&
               el->elements.constraint_def->type == 1) {
      if (as_keys)
        nkeys += static_cast<int>(
            marr_count(el->elements.constraint_def->constraint_types.candidate_key.columns));
      else
        ++nconsts;
    }
  }
  if (ncols) {
    cols = dl_tbl_new_array<Col>(hid, ncols, __FILE__, __LINE__);
    if (!cols) return nomem(status, "this->cols", sizeof(Col) * ncols, r, __LINE__);
    for (int64_t e = 0; e < num_elems; ++e) {
      dl_base_tbl_elem* el = def->base_elements[e];
      if (!el || el->type != 2 || !el->elements.column_def) continue;
      const dl_column_def* d = el->elements.column_def;
      Col& c = cols[num_cols++];
      dl_strncpy(c.name, d->name, sizeof c.name);
      dl_strncpy(c.usage, dl_data_usage_token(d->usage), sizeof c.usage);
      c.datatype = d->datatype;
      c.length = d->length;
      c.occurrences = 1;
      c.format = d->format;
      c.century_threshold = d->century_threshold;
    }
  }
  if (nkeys) {
    keys = dl_tbl_new_array<Key>(hid, nkeys, __FILE__, __LINE__);
    if (!keys) return nomem(status, "this->keys", sizeof(Key) * nkeys, r, __LINE__);
  }
  if (nconsts) {
    consts = dl_tbl_new_array<Constr>(hid, nconsts, __FILE__, __LINE__);
    if (!consts) return nomem(status, "this->consts", sizeof(Constr) * nconsts, r, __LINE__);
    num_consts = nconsts;
  }
  int k = 0, j = 0;
  for (int64_t e = 0; e < num_elems; ++e) {
    dl_base_tbl_elem* el = def->base_elements[e];
    if (!el || el->type != 1 || !el->elements.constraint_def) continue;
    if (el->elements.constraint_def->type != 1) continue;
    dl_keycolumn_def** kc = el->elements.constraint_def->constraint_types.candidate_key.columns;
    int64_t n = marr_count(kc);
    if (as_keys) {
      for (int64_t m = 0; m < n; ++m, ++k) {
        Key& key = keys[k];
        num_keys = k + 1;
        if (!kc[m]) continue;
        key.direction = kc[m]->direction;
        int c = kc[m]->column ? find_col(this, kc[m]->column->name) : -1;
        key.col_num = c < 0 ? 0 : c;
        key.dlcm_options = c >= 0 && cols[c].century_threshold ? uint32_t{DL_DATA_OPT_THRESH} : 0u;
      }
      continue;
    }
    Constr& x = consts[j++];
    x.type = DL_TBL_CONSTR_PRIMARY;
    if (n > 0) {
      x.constcs = dl_tbl_new_array<Constrc>(hid, static_cast<size_t>(n), __FILE__, __LINE__);
      if (!x.constcs)
        return nomem(status, "this->consts[j].constcs", sizeof(Constrc) * n, r, __LINE__);
      x.num_constcs = static_cast<int>(n);
    }
    for (int64_t m = 0; m < n; ++m) {
      int c = kc[m] && kc[m]->column ? find_col(this, kc[m]->column->name) : -1;
      x.constcs[m].col_num = c < 0 ? 0 : c;
    }
  }
  calculate_derived();
  return 0;
}

// ------------------------------------------------------------ select lists

int Tbl::from_select_list(int num_sel, const ::ktselect_list* sel, bool fetchkeys,
                          int mem_handle, Status* status) {
  const char* r = "Tbl::from_select_list";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  if (num_sel < 0) {
    dl_status_fail(status, DL_TBL_INVALID_VALUE, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "num_sel");
    status->data[0] = num_sel;
    return status->error;
  }
  if (num_sel > 0 && !sel) return DL_NULL_ARG(status, "sel");
  if (!name[0]) dl_strncpy(name, "SELECT", sizeof name);
  if (num_sel) {
    cols = dl_tbl_new_array<Col>(hid, num_sel, __FILE__, __LINE__);
    if (!cols) return nomem(status, "this->cols", sizeof(Col) * num_sel, r, __LINE__);
    num_cols = num_sel;
  }
  int n = 1;
  for (int i = 0; i < num_sel; ++i) {
    const ::ktselect_list& s = sel[i];
    Col& c = cols[i];
    char* target;
    size_t target_size;
    if (s.alias[0]) {
      dl_strncpy(c.name, s.alias, sizeof c.name);
      target = c.physical;
      target_size = sizeof c.physical;
    } else {
      c.physical[0] = '\0';
      target = c.name;
      target_size = sizeof c.name;
    }
    if (s.type == 1) {
      dl_strncpy(target, s.select_item.column.column, target_size);
    } else if (s.type == 5 && fetchkeys) {
      char text[65];
      size_t len = strnlen(s.select_item.expression, 64);
      memcpy(text, s.select_item.expression, len);
      text[len] = '\0';
      clean_expression(text);
      dl_strncpy(target, text, target_size);
    } else if (!s.alias[0]) {
      dl_snprintf(c.name, sizeof c.name, "NEWCOL%d", n++);
    }
    dl_strncpy(c.usage, dl_data_usage_token(s.req_usage), sizeof c.usage);
    c.datatype = s.req_datatype;
    c.length = s.req_length;
    c.occurrences = s.occurrences;
    char opts[65];
    size_t olen = strnlen(s.req_options, sizeof s.req_options);
    memcpy(opts, s.req_options, olen);
    opts[olen] = '\0';
    uint32_t bits = 0;
    if (dl_data_full_option_value(opts, &bits, DL_DATA_OPT_INFMT, &c.format, &c.century_threshold,
                                  nullptr, nullptr) < 0)
      return bad_option(status, "sel", i, opts, r, __LINE__);
    if (bits & DL_DATA_OPT_OUTFMT) bits = (bits & ~DL_DATA_OPT_OUTFMT) | DL_DATA_OPT_INFMT;
    c.options = bits;
  }
  calculate_derived();
  return fix_dup_columns(status);
}

// ------------------------------------------------------------ catalogue records

int Tbl::from_kttbl(const ::kttbl* tbl, size_t length, int mem_handle, int flags,
                    char* remaining_options, Status* status) {
  const char* r = "Tbl::from_kttbl";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  int64_t len = static_cast<int64_t>(length);
  if (check_section(status, "kttbl", 0, 1, kTblSize, len, __LINE__)) return status->error;
  Rec t{reinterpret_cast<const char*>(tbl)};
  std::string tname = t.text(kTblName, kNameWidth);
  std::string topts = t.text(kTblOptions, kTblOptionsWidth);

  // 1. options of the table-file kind
  if (process_options(file_kind(t.i32(kTblType)), topts.c_str(), remaining_options, status))
    return status->error;
  // 2. cardinality, name and options
  uint64_t card = t.u64(kCardinality);
  if (card > kMaxCard) return card_fail(status, tname.c_str(), card, r, __LINE__);
  cardinality = static_cast<unsigned>(card);
  dl_strncpy(name, tname.c_str(), sizeof name);
  dl_strncpy(options, topts.c_str(), sizeof options);
  // 3. physical name
  if (flags & DL_TBL_KTTBL_PHYSICAL) {
    int64_t off = t.i32(kTblPhysicalOffset), size = t.i32(kTblPhysicalSize);
    if (check_section(status, "physical", off, 1, size, len, __LINE__)) return status->error;
    std::string p = size > 0 ? t.text(off, size) : std::string();
    physical = dl_mem_istrdup(hid, p.c_str(), __FILE__, __LINE__);
    if (!physical) return nomem(status, "this->physical", p.size() + 1, r, __LINE__);
  }

  // 4. columns
  int64_t ncols = t.i32(kTblNumCols), cols_off = t.i32(kTblColsOffset);
  int64_t col_size = t.i32(kTblColSize);
  bool full = col_size == kColFull;
  if (ncols > 0 && col_size < kColBasic) {
    dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
    dl_snprintf(status->buffer, sizeof status->buffer,
                "kttbl section cols: column records of %lld bytes are too short",
                static_cast<long long>(col_size));
    dl_status_text(status->context, "cols");
    return status->error;
  }
  if (check_section(status, "cols", cols_off, ncols, col_size, len, __LINE__))
    return status->error;
  std::vector<int32_t> numbers;  // record number of each kept column
  int kept = 0;
  for (int64_t i = 0; i < ncols; ++i) {
    int32_t type = Rec{t.p + cols_off + i * col_size}.i32(kColType);
    if (type == 4 || (type == 3 && !(flags & DL_TBL_KTTBL_USER_PSEUDO))) continue;
    ++kept;
  }
  if (kept) {
    cols = dl_tbl_new_array<Col>(hid, kept, __FILE__, __LINE__);
    if (!cols) return nomem(status, "this->cols", sizeof(Col) * kept, r, __LINE__);
    num_cols = kept;
  }
  int c = 0;
  for (int64_t i = 0; i < ncols; ++i) {
    Rec x{t.p + cols_off + i * col_size};
    int32_t type = x.i32(kColType);
    if (type == 4 || (type == 3 && !(flags & DL_TBL_KTTBL_USER_PSEUDO))) continue;
    Col& col = cols[c++];
    numbers.push_back(x.i32(kColNumber));
    std::string cname = x.text(kColName, kNameWidth);
    dl_strncpy(col.name, cname.c_str(), sizeof col.name);
    if (full) dl_strncpy(col.physical, x.text(kFullPhysical, 256).c_str(), sizeof col.physical);
    dl_strncpy(col.usage, x.text(full ? kFullUsage : kBasicUsage, kDescWidth).c_str(),
               sizeof col.usage);
    col.datatype = x.i32(full ? kFullDatatype : kBasicDatatype);
    col.length = x.i32(full ? kFullLength : kBasicLength);
    col.occurrences = x.i32(full ? kFullOccurs : kBasicOccurs);
    uint64_t ccard = x.u64(full ? kFullCardinality : kBasicCardinality);
    if (ccard > kMaxCard)
      return card_fail(status, (tname + "." + cname).c_str(), ccard, r, __LINE__);
    col.cardinality = static_cast<unsigned>(ccard);
    std::string copts = x.text(full ? kFullOptions : kBasicOptions, kDescWidth);
    if (dl_data_option_value(copts.c_str(), &col.options) < 0)
      return bad_option(status, "cols", static_cast<int>(i), copts.c_str(), r, __LINE__);
    std::string fmt = x.text(full ? kFullFormat : kBasicFormat, kDescWidth);
    if (!fmt.empty()) dl_str_to_qvl_dt_fmt(&col.format, fmt.c_str());
    if (full) col.century_threshold = static_cast<uint8_t>(x.i32(kFullThreshold));
  }

  // 5. constraints
  int64_t nconsts = t.i32(kTblNumConsts), consts_off = t.i32(kTblConstsOffset);
  if (check_section(status, "consts", consts_off, nconsts, kConstSize, len, __LINE__))
    return status->error;
  int primaries = 0;
  for (int64_t i = 0; i < nconsts; ++i)
    if (Rec{t.p + consts_off + i * kConstSize}.i32(kConstType) == 1) ++primaries;
  if (primaries) {
    consts = dl_tbl_new_array<Constr>(hid, primaries, __FILE__, __LINE__);
    if (!consts) return nomem(status, "this->consts", sizeof(Constr) * primaries, r, __LINE__);
    num_consts = primaries;
  }
  int k = 0;
  for (int64_t i = 0; i < nconsts; ++i) {
    int64_t start = consts_off + i * kConstSize;
    Rec x{t.p + start};
    if (x.i32(kConstType) != 1) continue;
    Constr& out = consts[k++];
    out.type = DL_TBL_CONSTR_PRIMARY;
    int64_t nnames = x.i32(kConstNumNames), names_off = x.i32(kConstNamesOffset);
    if (check_section(status, "consts.col_names", names_off < 0 ? -1 : start + names_off, nnames,
                      kColNameSize, len, __LINE__))
      return status->error;
    if (nnames == 0) continue;
    out.constcs = dl_tbl_new_array<Constrc>(hid, static_cast<size_t>(nnames), __FILE__, __LINE__);
    if (!out.constcs)
      return nomem(status, "this->consts[i].constcs", sizeof(Constrc) * nnames, r, __LINE__);
    out.num_constcs = static_cast<int>(nnames);
    for (int64_t m = 0; m < nnames; ++m) {
      std::string cn = t.text(start + names_off + m * kColNameSize, kNameWidth);
      int at = find_col(this, cn.c_str());
      if (at < 0) return not_found(status, cn.c_str(), r, __LINE__);
      out.constcs[m].col_num = at;
    }
  }

  // 6. indexes
  int64_t nidxs = t.i32(kTblNumIdxs), idxs_off = t.i32(kTblIdxsOffset);
  int64_t room = 0;
  if (flags & DL_TBL_KTTBL_NATIVE_IDXS) room += t.i32(kTblTotalNative);
  if (flags & DL_TBL_KTTBL_QVL_IDXS) room += t.i32(kTblTotalMdk) + t.i32(kTblTotalAsk);
  if (room > 0) {
    if (check_section(status, "idxs", idxs_off, nidxs, kIdxSize, len, __LINE__))
      return status->error;
    int32_t number = t.i32(kTblNumber);
    auto taken = [&](const Rec& x) {
      int32_t method = x.i32(kIdxMethod);
      bool qvl = method == 5 || method == 6;
      bool by_method = (flags & DL_TBL_KTTBL_NATIVE_IDXS)
                           ? ((flags & DL_TBL_KTTBL_QVL_IDXS) || !qvl)
                           : ((flags & DL_TBL_KTTBL_QVL_IDXS) && qvl);
      return by_method &&
             ((flags & DL_TBL_KTTBL_QVLID) || x.text(kIdxName, kNameWidth) != "$QVLID") &&
             x.i32(kIdxPrimaryNumber) == number;
    };
    // Room is taken from the totals; records that pass beyond them are
    // taken too, so the list is sized by the records that pass.
    int count = 0;
    for (int64_t i = 0; i < nidxs; ++i)
      if (taken(Rec{t.p + idxs_off + i * kIdxSize})) ++count;
    if (count) {
      idxs = dl_tbl_new_array<Idx>(hid, count, __FILE__, __LINE__);
      if (!idxs) return nomem(status, "this->idxs", sizeof(Idx) * count, r, __LINE__);
      num_idxs = count;
    }
    int n = 0;
    for (int64_t i = 0; i < nidxs && n < count; ++i) {
      int64_t start = idxs_off + i * kIdxSize;
      Rec x{t.p + start};
      if (!taken(x)) continue;
      Idx& out = idxs[n++];
      dl_strncpy(out.name, x.text(kIdxName, kNameWidth).c_str(), sizeof out.name);
      std::string owner = x.text(kIdxOwnerName, kNameWidth);
      if (owner != x.text(kIdxPrimaryName, kNameWidth))
        dl_strncpy(out.owner, owner.c_str(), sizeof out.owner);
      int32_t ctype = x.i32(kIdxType);
      out.type = idx_type(ctype);
      out.unique = x.i32(kIdxUnique) != 0;
      if (ctype != 3) idx_option_words(x, out.options, sizeof out.options);
      int64_t ncomp = x.i32(kIdxNumComponents), comp_off = x.i32(kIdxComponentsOffset);
      if (check_section(status, "idxs.idx_components", comp_off < 0 ? -1 : start + comp_off,
                        ncomp, kIdxcSize, len, __LINE__))
        return status->error;
      int data = 0;
      for (int64_t m = 0; m < ncomp; ++m)
        if (Rec{t.p + start + comp_off + m * kIdxcSize}.i32(kIdxcType) == 1) ++data;
      if (!data) continue;
      out.idxcs = dl_tbl_new_array<Idxc>(hid, data, __FILE__, __LINE__);
      if (!out.idxcs)
        return nomem(status, "this->idxs[i].idxcs", sizeof(Idxc) * data, r, __LINE__);
      out.num_idxcs = data;
      int q = 0;
      for (int64_t m = 0; m < ncomp; ++m) {
        Rec cx{t.p + start + comp_off + m * kIdxcSize};
        if (cx.i32(kIdxcType) != 1) continue;
        Idxc& ic = out.idxcs[q++];
        int32_t colno = cx.i32(kIdxcColNumber);
        int at = -1;
        for (size_t p = 0; p < numbers.size(); ++p)
          if (numbers[p] == colno) {
            at = static_cast<int>(p);
            break;
          }
        if (at < 0) {
          std::string cn = cx.text(kIdxcColName, kNameWidth);
          if (cn != "$UNIQUEKEY") return not_found(status, cn.c_str(), r, __LINE__);
          at = 0;
        }
        ic.col_num = at;
        ic.offset = cx.i32(kIdxcStartByte) - 1;
        ic.length = cx.i32(kIdxcLength);
      }
    }
  }
  calculate_derived();
  return 0;
}

// ------------------------------------------------------------ paged files

int Tbl::from_ost(const char* filename, int mem_handle, Status* status) {
  const char* r = "Tbl::from_ost";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (process_options(DL_FFL_TYPE_OST, "", nullptr, status)) return status->error;
  OstInfo info{};
  if (Ost::info(filename, "", this, sizeof info, &info, status)) return status->error;
  if (info.total_size < static_cast<int32_t>(sizeof info)) {
    dl_status_fail(status, DL_TBL_BAD_HEADER, __FILE__, r, __LINE__);
    dl_status_text(status->context, "total_size");
    return status->error;
  }
  size_t size = static_cast<size_t>(info.total_size);
  char* h = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, size, 8, __FILE__, __LINE__));
  if (!h) return nomem(status, "h", size, r, __LINE__);
  if (Ost::info(filename, "TBL", this, info.total_size, h, status) == 0) {
    OstInfo got;
    memcpy(&got, h, sizeof got);
    // The table part must lie inside what the call says it wrote.
    if (got.tbl_offset < static_cast<int32_t>(sizeof got) || got.tbl_length < 0 ||
        static_cast<int64_t>(got.tbl_offset) + got.tbl_length > info.total_size ||
        got.total_size != info.total_size) {
      dl_status_fail(status, DL_TBL_BAD_HEADER, __FILE__, r, __LINE__);
      dl_status_text(status->context, "tbl_offset");
      status->data[0] = got.tbl_offset;
      status->data[1] = got.tbl_length;
      status->data[2] = info.total_size;
    } else {
      from_header(h + got.tbl_offset, size - static_cast<size_t>(got.tbl_offset), mem_handle,
                  status);
    }
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, h, __FILE__, __LINE__);
  return status->error;
}

// ------------------------------------------------------------ databases

int Db::from_ktdb(const ::ktdb* db, int mem_handle, Status* status) {
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  if (!db) return DL_NULL_ARG(status, "db");
  Rec d{reinterpret_cast<const char*>(db)};
  dl_strncpy(name, d.text(offsetof(ktdb_t, name), kNameWidth).c_str(), sizeof name);
  int32_t n = d.i32(kDbNumTblNames);
  if (n < 0) {
    dl_status_fail(status, DL_TBL_INVALID_VALUE, __FILE__, "Db::from_ktdb", __LINE__);
    dl_status_text(status->msgs[0], "num_tbl_names");
    status->data[0] = n;
    return status->error;
  }
  if (n) {
    tbls = dl_tbl_new_array<Tbl>(hid, static_cast<size_t>(n), __FILE__, __LINE__);
    if (!tbls) return nomem(status, "this->tbls", sizeof(Tbl) * n, "Db::from_ktdb", __LINE__);
    num_tbls = n;
  }
  return 0;
}

}  // namespace dl
