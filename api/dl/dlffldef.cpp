// Table definitions inferred from sample data: per-column observations,
// their typing, merging of the definitions of a file set, and the entry
// point that finds the kind and runs its definition reader.

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dldata.h"
#include "dldatacr.h"
#include "dldatadt.h"
#include "dlffl.h"
#include "dlfix.h"
#include "dlfunct.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlutstr.h"

namespace {

int hid_of(int mem_handle) { return mem_handle > 0 ? mem_handle : DL_MEM_DATA_HANDLE; }

bool has_lower_no_digit(const char* s) {
  bool lower = false;
  for (; *s; ++s) {
    if (*s >= '0' && *s <= '9') return false;
    if (*s >= 'a' && *s <= 'z') lower = true;
  }
  return lower;
}

// Categories whose values are never taken for words.
bool numeric_like(int c) { return c == 5 || c == 7 || c == 9 || c == 13 || (c >= 14 && c <= 19); }

// The type text of category 21 (other text).
void text_rule(const dl::FflDefColumn& c, char* out, size_t size) {
  int l = c.max_len;
  if (c.min_len == c.max_len) {
    std::snprintf(out, size, "%s(%d)", l <= 64 ? "CHARACTER" : "STRING", l);
    return;
  }
  if (l <= 11 && !c.veduvadod) l = 16;
  else if (l <= 23) l = 32;
  else if (l <= 99) l = dl_mround(l, 20);
  else if (l <= 199) l = dl_mround(l, 40);
  else l = dl_mround(l, 50);
  std::snprintf(out, size, "%s(%d)", l >= 65 ? "STRING" : "CHARACTER", l);
}

template <typename T>
void register_object(int hid, T* p) {
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on())
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, new dl::MemObjectTracker<T>(p), 1, sizeof(T),
                     __FILE__, __LINE__);
  else
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, p, 1, sizeof(T), __FILE__, __LINE__);
}

}  // namespace

namespace dl {

// ------------------------------------------------------------ FflDefColumn

void FflDefColumn::categorize_data(const void* value, int datatype, int length) {
  int k = datatype == DL_DT_STRING && length ? length - 1 : length;
  if (k) {
    if (k < min_len) min_len = k;
    if (k > max_len) max_len = k;
  }
  int c;
  if (def && def->no_categorize) {
    c = DL_CAT_TEXT;
    category = DL_CAT_TEXT;
  } else {
    c = dl_data_identify_category(value, datatype, length, def && def->infer_numeric);
    int wider = dl_data_choose_category(category, c);
    if (wider) category = wider;
  }
  if (datatype != DL_DT_STRING || !value) return;
  const char* s = static_cast<const char*>(value);
  if (!saw_zero && category == DL_CAT_ZIP5 && k == 5 && s[0] == '0') saw_zero = true;
  if (veduvadod || numeric_like(c)) return;
  if (dl_condition_has_multiple_keywords(s) || has_lower_no_digit(s)) veduvadod = true;
}

int FflDefColumn::format_datatype(Status* status) {
  status->clear();
  if (!col) return DL_NULL_ARG(status, "col");
  char text[64];
  switch (category) {
    case 1: std::strcpy(text, "CHARACTER(1)"); break;
    case 2: std::snprintf(text, sizeof text, "STRING(%d)", max_len > 80 ? dl_mround(max_len, 20) : 80); break;
    case 3: std::snprintf(text, sizeof text, "STRING(%d)", max_len > 200 ? dl_mround(max_len, 20) : 200); break;
    case 4: std::strcpy(text, "CHARACTER(10)"); break;
    case 5:
      if (saw_zero) {
        std::strcpy(text, "CHARACTER(5)");
      } else {
        std::strcpy(text, "INTEGER");
        category = DL_CAT_INTEGER;
      }
      break;
    case 6: case 7: std::strcpy(text, "CHARACTER(20)"); break;
    case 8: case 9: std::strcpy(text, "CHARACTER(12)"); break;
    case 10: std::strcpy(text, "ANSI DATE"); break;
    case 11: case 14: std::strcpy(text, "ANSI TIME"); break;
    case 12: case 15: case 16: std::strcpy(text, "ANSI DATETIME"); break;
    case 13:
      if (min_len == 6 && max_len == 6) std::strcpy(text, "ASCII DATE(6)");
      else if (min_len == 8 && max_len == 8) std::strcpy(text, "ASCII DATE");
      else std::strcpy(text, "ANSI DATE");
      break;
    case 17: std::strcpy(text, "INTEGER"); break;
    case 18: std::strcpy(text, "BIGINT"); break;
    case 19: std::strcpy(text, "DOUBLE"); break;
    case 20: std::strcpy(text, "CLOB(67108864)"); break;
    default: text_rule(*this, text, sizeof text); break;
  }
  int type = 0;
  int length = 0;
  int rc = dl_data_syntax_values(text, nullptr, &type, &length, -1);
  if (rc) {
    dl_status_fail(status, rc, __FILE__, "FflDefColumn::format_datatype", __LINE__);
    dl_status_text(status->buffer, text);
    return status->error;
  }
  col->datatype = type;
  col->length = length;
  return 0;
}

int FflDefColumn::merge(const FflDefColumn* other, Status* status) {
  status->clear();
  if (!other) return DL_NULL_ARG(status, "other");
  saw_zero = saw_zero || other->saw_zero;
  veduvadod = veduvadod || other->veduvadod;
  if (other->max_len > max_len) max_len = other->max_len;
  if (min_len == 0 || other->min_len < min_len) min_len = other->min_len;
  // A column blank on either side adopts the other side's category, so
  // that the result does not depend on the order of the files.
  if (category == DL_CAT_EMPTY || category == other->category) {
    category = other->category;
  } else if (other->category != DL_CAT_EMPTY) {
    dl_status_fail(status, DL_FFL_MISMATCH, __FILE__, "FflDefColumn::merge", __LINE__);
    dl_status_text(status->msgs[0], "Column Category");
    if (col) dl_status_text(status->msgs[1], col->name);
    status->data[0] = category;
    status->data[1] = other->category;
    return status->error;
  }
  return 0;
}

// ------------------------------------------------------------ FflDefinition

FflDefinition::~FflDefinition() {
  int hid = hid_of(mem_handle);
  if (opts) dl_mem_idelete<FflOpts>(hid, opts, __FILE__, __LINE__);
  opts = nullptr;
  if (columns) {
    for (int i = 0; i < tbl.num_cols; ++i)
      if (columns[i]) dl_mem_idelete<FflDefColumn>(hid, columns[i], __FILE__, __LINE__);
    dl_mem_idelete_array<FflDefColumn*>(hid, columns, __FILE__, __LINE__);
  }
  columns = nullptr;
  tbl.release(hid);
}

int FflDefinition::set_char_length(const dl_options* option, Status* status) {
  status->clear();
  if (!option || !option->state) return 0;
  char_type = dl_data_number(option->option);
  const char* v = option->data;
  if (!v) {
    char_length = char_type == DL_DT_CHARACTER ? 32 : 33;
  } else if (!strcasecmp(v, "AUTO")) {
    char_length = -1;
  } else if (!strcasecmp(v, "FORCE")) {
    char_length = -1;
    no_categorize = true;
  } else {
    long n = std::strtol(v, nullptr, 10);
    if (n < 1) {
      dl_status_fail(status, DL_FFL_CHAR_LENGTH, __FILE__, "FflDefinition::char_length", __LINE__);
      status->data[0] = static_cast<int>(n < INT_MIN ? INT_MIN : n);
      dl_status_text(status->buffer, v);
      return status->error;
    }
    char_length = static_cast<int>(n > INT_MAX ? INT_MAX : n);
  }
  return 0;
}

int FflDefinition::check_columns(int num_cols, Status* status) {
  status->clear();
  int old = tbl.num_cols;
  if (old >= num_cols) return 0;
  int hid = hid_of(mem_handle);
  const char* r = "FflDefinition::check_columns";
  Col* cols = nullptr;
  FflDefColumn** recs = nullptr;
  try {
    cols = dl_mem_inew_array<Col>(hid, static_cast<size_t>(num_cols), __FILE__, __LINE__);
  } catch (const std::bad_alloc&) {
    return dl_ffl_nomem(status, "def_cols", sizeof(Col) * num_cols, __FILE__, r, __LINE__);
  }
  try {
    recs = dl_mem_inew_array<FflDefColumn*>(hid, static_cast<size_t>(num_cols), __FILE__, __LINE__);
  } catch (const std::bad_alloc&) {
    dl_mem_idelete_array<Col>(hid, cols, __FILE__, __LINE__);
    return dl_ffl_nomem(status, "columns", sizeof(FflDefColumn*) * num_cols, __FILE__, r, __LINE__);
  }
  for (int i = 0; i < num_cols; ++i) {
    if (i < old) {
      cols[i].copy(&tbl.cols[i]);
      recs[i] = columns ? columns[i] : nullptr;
    } else {
      recs[i] = nullptr;
    }
    if (!recs[i]) {
      recs[i] = new (std::nothrow) FflDefColumn(this);
      if (!recs[i]) {
        for (int j = old; j < i; ++j) dl_mem_idelete<FflDefColumn>(hid, recs[j], __FILE__, __LINE__);
        dl_mem_idelete_array<FflDefColumn*>(hid, recs, __FILE__, __LINE__);
        dl_mem_idelete_array<Col>(hid, cols, __FILE__, __LINE__);
        return dl_ffl_nomem(status, "def_cols[i]", sizeof(FflDefColumn), __FILE__, r, __LINE__);
      }
      register_object<FflDefColumn>(hid, recs[i]);
    }
    recs[i]->col = &cols[i];
  }
  if (tbl.cols) dl_mem_idelete_array<Col>(hid, tbl.cols, __FILE__, __LINE__);
  if (columns) dl_mem_idelete_array<FflDefColumn*>(hid, columns, __FILE__, __LINE__);
  tbl.cols = cols;
  tbl.num_cols = num_cols;
  columns = recs;
  return 0;
}

int FflDefinition::format_columns(Status* status) {
  status->clear();
  for (int i = 0; i < tbl.num_cols; ++i) {
    // A definition taken whole from a stored description has no sampled
    // columns: its types stand as stored.
    if (columns && columns[i] && columns[i]->format_datatype(status)) return status->error;
    Col& c = tbl.cols[i];
    if (char_type && dl_datatype_class(c.datatype) == 1) {
      int t = c.datatype;
      int l = c.length;
      dl_data_apply_char_cstring(c.datatype, c.length, char_type, char_length, 0, &t, &l);
      c.datatype = t;
      c.length = l;
    }
    if (!c.name[0]) std::snprintf(c.name, sizeof c.name, "COLUMN%d", i);
  }
  return tbl.fix_dup_columns(status);
}

int FflDefinition::merge(const FflDefinition* other, Status* status) {
  status->clear();
  if (!other) return DL_NULL_ARG(status, "other");
  const char* r = "FflDefinition::merge";
  int hid = hid_of(mem_handle);
  if (!columns) {
    std::memcpy(options, other->options, sizeof options);
    if (opts && other->opts) opts->copy(other->opts);
    if (!type) type = other->type;
    if (tbl.copy(&other->tbl, hid, status)) return status->error;
    try {
      columns = dl_mem_inew_array<FflDefColumn*>(hid, static_cast<size_t>(tbl.num_cols > 0 ? tbl.num_cols : 1),
                                                 __FILE__, __LINE__);
    } catch (const std::bad_alloc&) {
      return dl_ffl_nomem(status, "this->columns", sizeof(FflDefColumn*) * tbl.num_cols, __FILE__, r,
                          __LINE__);
    }
    for (int i = 0; i < tbl.num_cols; ++i) columns[i] = nullptr;
    for (int i = 0; i < tbl.num_cols; ++i) {
      columns[i] = new (std::nothrow) FflDefColumn(this);
      if (!columns[i])
        return dl_ffl_nomem(status, "this->columns[i]", sizeof(FflDefColumn), __FILE__, r, __LINE__);
      register_object<FflDefColumn>(hid, columns[i]);
    }
  } else {
    if (std::strcmp(options, other->options)) {
      dl_status_fail(status, DL_FFL_MISMATCH, __FILE__, r, __LINE__);
      dl_status_text(status->msgs[0], "Definition Options");
      dl_status_text(status->buffer, other->options);
      return status->error;
    }
    if (opts && other->opts && opts->match(other->opts, status)) return status->error;
    // Table-wide properties and storage options must agree. The columns'
    // types and lengths are not compared here: reconciling them is what the
    // column merge below is for (a blank column takes the other's category,
    // conflicting categories fail there).
    if (tbl.match(type, &other->tbl, DL_TBL_LEVEL_TBL + DL_TBL_LEVEL_OPTS, status))
      return status->error;
    if (tbl.num_cols != other->tbl.num_cols) {
      dl_status_fail(status, DL_TBL_NUMBER_MISMATCH, __FILE__, r, __LINE__);
      dl_status_text(status->msgs[0], "table num_cols");
      dl_status_text(status->msgs[1], tbl.name);
      status->data[0] = tbl.num_cols;
      status->data[1] = other->tbl.num_cols;
      return status->error;
    }
  }
  int n = tbl.num_cols < other->tbl.num_cols ? tbl.num_cols : other->tbl.num_cols;
  for (int i = 0; i < n; ++i) {
    columns[i]->col = &tbl.cols[i];
    if (columns[i]->merge(other->columns[i], status)) return status->error;
  }
  return 0;
}

// ------------------------------------------------------------ Ffl::definition

int Ffl::definition(FflDefinition* def, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Ffl::definition";
  if (!def) return DL_NULL_ARG(status, "def");
  int hid = hid_of(def->mem_handle);
  enum { AUTOSENSE, SAMPLEDATA, kRows };
  dl_options_t rows[kRows] = {{0, "AUTOSENSE", 0, 0, 0, nullptr, 0},
                              {0, "SAMPLEDATA", 0, 0, 0, nullptr, 0}};
  char copy[257];
  char remaining[800] = "";
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, r, __LINE__, status))
    return status->error;
  Status local(0);
  if (copy[0] &&
      dl_partial_options_n(copy, rows, kRows, &local, remaining, sizeof remaining, 0) < 0)
    return dl_ffl_option_fail(status, &local, __FILE__, r, __LINE__);
  if (rows[AUTOSENSE].state) def->flags |= DL_FFL_DEFINITION_AUTOSENSE;
  if (rows[SAMPLEDATA].state) def->flags |= DL_FFL_DEFINITION_SAMPLE;
  char* newname = nullptr;
  auto done = [&]() {
    if (newname) dl_mem_ifree(DL_MEM_DATA_HANDLE, newname, __FILE__, __LINE__);
    return status->error;
  };
  if (def->type == 0) {
    if (filetype(def->tbl.physical, remaining, &def->type, &newname, status)) return done();
    if (newname) {
      size_t len = std::strlen(newname);
      if (!def->tbl.physical || len > std::strlen(def->tbl.physical)) {
        char* p = static_cast<char*>(dl_mem_imalloc(hid, len + 1, 0, __FILE__, __LINE__));
        if (!p) {
          dl_ffl_nomem(status, "def->tbl.physical", len + 1, __FILE__, r, __LINE__);
          return done();
        }
        if (def->tbl.physical) dl_mem_ifree(hid, def->tbl.physical, __FILE__, __LINE__);
        def->tbl.physical = p;
      }
      std::memcpy(def->tbl.physical, newname, len + 1);
    }
  }
  switch (def->type) {
    case DL_FFL_TYPE_FIX: Fix::definition(def, remaining, status); break;
    case DL_FFL_TYPE_TDF: Tdf::definition(def, remaining, status); break;
    case DL_FFL_TYPE_OST: Ost::definition(def, remaining, status); break;
    case DL_FFL_TYPE_JSN: Jsn::definition(def, remaining, status); break;
    case DL_FFL_TYPE_XLS: Xls::definition(def, remaining, status); break;
    case DL_FFL_TYPE_OFX: Ofx::definition(def, remaining, status); break;
    case DL_FFL_TYPE_HDC:
    case DL_FFL_TYPE_SRT:
      dl_ffl_not_available(status, def->type, __FILE__, r, __LINE__);
      break;
    default:
      dl_ffl_bad_type(status, def->type, "definition", __FILE__, r, __LINE__);
      break;
  }
  if (status->error) return done();
  for (const char* o : {"SAMPLE_ROWS", "SAMPLE", "CHAR", "C_STRING", "STRING"})
    dl_delete_option(remaining, o);
  if (def->opts && !def->options[0]) def->opts->format_options(def->options);
  if (remaining[0]) {
    char joined[sizeof remaining + 260];
    std::snprintf(joined, sizeof joined, "%s %s", remaining, def->options);
    char out[257];
    if (dl_format_options(joined, out, sizeof out, DL_OPT_LAST_ONLY, status) < 0) return done();
    std::memcpy(def->options, out, sizeof out);
  }
  def->format_columns(status);
  return done();
}

}  // namespace dl
