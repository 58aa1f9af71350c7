// Table storage options (byte order, encipherment, deleted-row marks,
// compression, null indicators) as option lists, and the one-line text forms
// of constraint and index lists ("A,B;C"). The encryption key number is never
// written into option texts or statuses.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlffl.h"
#include "dlfile.h"
#include "dllocale.h"
#include "dloption.h"
#include "dlparse.h"
#include "dltbl.h"

namespace dl {

namespace {

enum {
  OPT_BIG_ENDIAN,
  OPT_LITTLE_ENDIAN,
  OPT_ENCIPHER,
  OPT_ENCRYPTION_KEY,
  OPT_DELETES,
  OPT_COMPRESSION,
  OPT_NULL_INDICATORS,
  OPT_NULLS,
  OPT_BLANK_TO_NULL,
  kOptRows
};

const dl_options_t kOptionTable[kOptRows] = {
    {1, "BIG_ENDIAN", 3, 0, 0, nullptr, 0},    {1, "LITTLE_ENDIAN", 6, 0, 0, nullptr, 0},
    {0, "ENCIPHER", 0, 0, 0, nullptr, 0},      {0, "ENCRYPTION_KEY", 0, 0, 1, nullptr, 0},
    {0, "DELETES", 0, 0, 2, nullptr, 0},       {0, "COMPRESSION", 0, 0, 2, nullptr, 0},
    {0, "NULL_INDICATORS", 4, 0, 2, nullptr, 0}, {0, "NULLS", 0, 0, 2, nullptr, 0},
    {0, "BLANK_TO_NULL", 0, 0, 0, nullptr, 0},
};

const size_t kOptionMax = 256;        // longest option list
const size_t kItemMax = 1048576;      // longest constraint or index text
const size_t kComponentMax = 64;      // longest component text

// Whether an optional value is absent or equals `word` (ignoring case).
bool value_is(const dl_options_t& row, const char* word) {
  return !row.data || !row.data[0] || !dl_locale_stricmp(row.data, word);
}

int value_fail(Status* status, int error, const char* option, const char* value, int line) {
  dl_status_fail(status, error, __FILE__, "Tbl::process_options", line);
  dl_status_text(status->msgs[0], option);
  dl_status_text(status->msgs[1], value);
  return status->error;
}

// The key of ENCRYPTION_KEY: a positive decimal number.
bool key_value(const char* text, int* key) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
  int v = 0;
  if (dl_data_strtoi(text, &v) || v <= 0) return false;
  *key = v;
  return true;
}

}  // namespace

// ------------------------------------------------------------ process_options

int Tbl::process_options(int type, const char* option_list, char* remaining_options,
                         Status* status) {
  const char* r = "Tbl::process_options";
  status->clear();
  if (remaining_options) remaining_options[0] = '\0';
  if (type == DL_FFL_TYPE_OST) {
    deletes = true;
    null_indicators = true;
    compression = DL_TBL_COMPRESSION_TRAILING;
  } else if (type == DL_FFL_TYPE_HDC) {
    deletes = false;
    null_indicators = true;
    compression = DL_TBL_COMPRESSION_TRAILING;
  } else {
    null_indicators = false;
    compression = 0;
  }
  if (!option_list || !option_list[0]) return 0;
  char copy[kOptionMax + 1];
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, r, __LINE__, status))
    return status->error;

  dl_options_t rows[kOptRows];
  memcpy(rows, kOptionTable, sizeof rows);
  Status local(0);
  int rc = remaining_options
               ? dl_partial_options_n(copy, rows, kOptRows, &local, remaining_options,
                                      kOptionMax + 1, 0)
               : dl_partial_options_n(copy, rows, kOptRows, &local, nullptr, 0, 0);
  if (rc < 0) return dl_ffl_option_fail(status, &local, __FILE__, r, __LINE__);

  if (rows[OPT_LITTLE_ENDIAN].state)
    endian = DL_TBL_LITTLE_ENDIAN;
  else if (rows[OPT_BIG_ENDIAN].state)
    endian = DL_TBL_BIG_ENDIAN;

  const dl_options_t& key = rows[OPT_ENCRYPTION_KEY];
  int key_number = 0;
  if (key.state && !key_value(key.data, &key_number))
    return value_fail(status, DL_OPT_BAD_SYNTAX, "ENCRYPTION_KEY", "", __LINE__);
  if (rows[OPT_ENCIPHER].state) {
    encryption = 1;
    encryption_key = key.state ? key_number : dl_file_default_key();
  } else if (key.state) {
    if (!encryption) return value_fail(status, DL_OPT_REQUIRES, "ENCRYPTION_KEY", "ENCIPHER", __LINE__);
    encryption_key = key_number;
  }

  const dl_options_t& del = rows[OPT_DELETES];
  if (del.state) {
    if (value_is(del, "ON"))
      deletes = true;
    else if (!dl_locale_stricmp(del.data, "OFF"))
      deletes = false;
    else
      return value_fail(status, DL_TBL_BAD_OPTION_VALUE, "DELETES", del.data, __LINE__);
  }

  const dl_options_t& comp = rows[OPT_COMPRESSION];
  if (comp.state) {
    if (value_is(comp, "AUTO"))
      compression = DL_TBL_COMPRESSION_TRAILING;
    else if (!dl_locale_stricmp(comp.data, "ON"))
      compression = DL_TBL_COMPRESSION_ALWAYS | DL_TBL_COMPRESSION_TRAILING;
    else if (!dl_locale_stricmp(comp.data, "OFF"))
      compression = DL_TBL_COMPRESSION_OFF;
    else
      return value_fail(status, DL_OPT_BAD_SYNTAX, "COMPRESSION", comp.data, __LINE__);
  }

  const dl_options_t& ni = rows[OPT_NULL_INDICATORS];
  bool ni_off = false;
  if (ni.state) {
    if (value_is(ni, "ON")) {
      null_indicators = true;
    } else if (!dl_locale_stricmp(ni.data, "OFF")) {
      null_indicators = false;
      ni_off = true;
    } else {
      return value_fail(status, DL_TBL_BAD_OPTION_VALUE, "NULL_INDICATORS", ni.data, __LINE__);
    }
  }

  const dl_options_t& nulls = rows[OPT_NULLS];
  const dl_options_t& blank = rows[OPT_BLANK_TO_NULL];
  if (nulls.state || blank.state) {
    if (ni_off)
      return value_fail(status, DL_OPT_GROUP_CONFLICT, nulls.state ? "NULLS" : "BLANK_TO_NULL",
                        "NULL_INDICATORS", __LINE__);
    null_indicators = true;
    // The table-file driver reads these two; the description does not keep them.
    if (remaining_options) {
      if (nulls.state && dl_append_option(remaining_options, kOptionMax + 1, &nulls) < 0)
        return value_fail(status, DL_ARG_LIST_TOO_LONG, "remaining_options", "NULLS", __LINE__);
      if (blank.state && dl_append_option(remaining_options, kOptionMax + 1, &blank) < 0)
        return value_fail(status, DL_ARG_LIST_TOO_LONG, "remaining_options", "BLANK_TO_NULL",
                          __LINE__);
    }
  }
  calculate_derived();
  return 0;
}

// ------------------------------------------------------------ print_options

int Tbl::print_options(char* option_list) const {
  char* out = option_list;
  out[0] = '\0';
  auto add = [&](const char* word) {
    size_t used = strlen(out);
    snprintf(out + used, kOptionMax + 1 - used, "%s%s", used ? " " : "", word);
  };
  if (endian == DL_TBL_BIG_ENDIAN)
    add("big_endian");
  else if (endian != DL_TBL_LITTLE_ENDIAN)
    add("unknown");
  if (deletes) add("deletes");
  if (compression) {
    if (compression & DL_TBL_COMPRESSION_OFF)
      add("compression=off");
    else if (compression & DL_TBL_COMPRESSION_ALWAYS)
      add("compression=on");
    else
      add("compression=auto");
  }
  if (null_indicators) add("null_indicators");
  // The key number is not written: a table with another key than the
  // installation's names it again in its options.
  if (encryption == 1)
    add("encipher");
  else if (encryption)
    add("unknown");
  return static_cast<int>(strlen(out));
}

// ------------------------------------------------------------ match_options

int Tbl::match_options(int type, const Tbl* t, Status* status) const {
  status->clear();
  if (!t) return DL_NULL_ARG(status, "t");
  const char* what = nullptr;
  int stored = 0;
  bool ost = type == DL_FFL_TYPE_OST;
  bool keeps_nis = ost || type == DL_FFL_TYPE_HDC;
  if (t->endian != DL_TBL_LITTLE_ENDIAN && t->endian != endian) {
    what = "Endian";
    stored = endian;
  } else if (ost ? (!t->deletes && deletes) : (t->deletes && !deletes)) {
    what = "Deletes";
    stored = deletes;
  } else if (((t->compression & DL_TBL_COMPRESSION_OFF) && !(compression & DL_TBL_COMPRESSION_OFF)) ||
             ((t->compression & DL_TBL_COMPRESSION_ALWAYS) &&
              !(compression & DL_TBL_COMPRESSION_ALWAYS))) {
    what = "Compression";
    stored = compression;
  } else if (keeps_nis ? (!t->null_indicators && null_indicators)
                       : (t->null_indicators && !null_indicators)) {
    what = "Null Indicators";
    stored = null_indicators;
  } else if (t->encryption && t->encryption != encryption) {
    what = "Encryption";
    stored = encryption;
  } else if (t->encryption_key && t->encryption_key != encryption_key) {
    what = "Encryption Key";
    stored = 0;  // never the key
  }
  if (!what) return 0;
  dl_status_fail(status, DL_FFL_MISMATCH, __FILE__, "Tbl::match_options", __LINE__);
  status->info = stored;
  dl_status_text(status->msgs[0], what);
  dl_status_text(status->msgs[1], name);
  return status->error;
}

// ------------------------------------------------------------ text forms

namespace {

const char* component_name(const Tbl& t, const Col* col, int col_num, char* number) {
  if (col) return col->name;
  if (col_num >= 0 && col_num < t.num_cols) return t.cols[col_num].name;
  sprintf(number, "%d", col_num);
  return number;
}

// Writes one list of components; `first` tells whether a ";" goes before it.
template <typename C>
size_t write_list(const Tbl& t, const C* comps, int n, char* out, size_t used) {
  char number[16];
  for (int j = 0; j < n; ++j) {
    if (j == 0 && used) out[used++] = ';';
    if (j > 0) out[used++] = ',';
    const char* s = component_name(t, comps[j].col, comps[j].col_num, number);
    size_t len = strlen(s);
    memcpy(out + used, s, len);
    used += len;
  }
  out[used] = '\0';
  return used;
}

int list_fail(Status* status, int error, const char* text, const char* routine, int line) {
  dl_status_fail(status, error, __FILE__, routine, line);
  status->info = 0;
  dl_status_text(status->buffer, text);
  return status->error;
}

// Counts the items of `text` separated by `delim`.
int count_items(const char* text, const char* delim, int* count) {
  *count = 0;
  size_t len = strlen(text);
  char* item = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, len + 1, 1, __FILE__, __LINE__));
  if (!item) return DL_NO_MEMORY;
  const char* p = text;
  int rc;
  while ((rc = dl_parse_list(&p, delim, "", item)) == 0) ++*count;
  dl_mem_ifree(DL_MEM_DATA_HANDLE, item, __FILE__, __LINE__);
  return rc == DL_END_OF_LIST ? 0 : rc;
}

// The column a component text names: a number when it begins with a digit,
// else a name compared without regard to case; -1 when there is none.
int find_column(const Tbl& t, const char* text) {
  if (!text[0] || strlen(text) > kComponentMax) return -1;
  if (isdigit(static_cast<unsigned char>(text[0]))) {
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    return *end == '\0' && n >= 0 && n < t.num_cols ? static_cast<int>(n) : -1;
  }
  for (int i = 0; i < t.num_cols; ++i)
    if (!dl_locale_stricmp(t.cols[i].name, text)) return i;
  return -1;
}

// Reads a list text into `num_lists` lists: `make(n)` allocates list i with n
// components (false on failure, status filled), `set(i, j, col)` fills one.
template <typename Make, typename Set>
int read_lists(const Tbl& t, const char* text, int num_lists, Make make, Set set,
               const char* routine, Status* status) {
  size_t len = strlen(text);
  auto* item = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, 2 * (len + 1), 1, __FILE__, __LINE__));
  if (!item) return dl_status_nomem(status, "item", 2 * (len + 1), __FILE__, routine, __LINE__);
  char* comp = item + len + 1;
  const char* p = text;
  for (int i = 0; i < num_lists && !status->error; ++i) {
    if (dl_parse_list(&p, ";", "", item)) break;
    if (strlen(item) > kItemMax) {
      list_fail(status, DL_ARG_LIST_TOO_LONG, text, routine, __LINE__);
      status->data[0] = static_cast<int>(strlen(item));
      status->data[1] = static_cast<int>(kItemMax);
      break;
    }
    int n = 0;
    int rc = count_items(item, ",", &n);
    if (rc) {
      list_fail(status, rc, text, routine, __LINE__);
      break;
    }
    if (!make(i, n)) break;
    const char* q = item;
    for (int j = 0; j < n; ++j) {
      dl_parse_list(&q, ",", "", comp);
      int c = find_column(t, comp);
      if (c < 0) {
        list_fail(status, DL_TBL_COLUMN_NOT_FOUND, text, routine, __LINE__);
        break;
      }
      set(i, j, c);
    }
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, item, __FILE__, __LINE__);
  return status->error;
}

}  // namespace

int Tbl::consts_to_string(char* buffer) const {
  size_t used = 0;
  buffer[0] = '\0';
  for (int i = 0; i < num_consts; ++i)
    used = write_list(*this, consts[i].constcs, consts[i].num_constcs, buffer, used);
  return static_cast<int>(used);
}

int Tbl::idxs_to_string(char* buffer) const {
  size_t used = 0;
  buffer[0] = '\0';
  for (int i = 0; i < num_idxs; ++i)
    used = write_list(*this, idxs[i].idxcs, idxs[i].num_idxcs, buffer, used);
  return static_cast<int>(used);
}

int Tbl::consts_from_string(const char* buffer, int mem_handle, Status* status) {
  const char* r = "Tbl::consts_from_string";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  for (int i = 0; consts && i < num_consts; ++i)
    if (consts[i].constcs) dl_mem_idelete_array<Constrc>(hid, consts[i].constcs, __FILE__, __LINE__);
  if (consts) dl_mem_idelete_array<Constr>(hid, consts, __FILE__, __LINE__);
  consts = nullptr;
  num_consts = 0;
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  int n = 0;
  int rc = count_items(buffer, ";", &n);
  if (rc) return list_fail(status, rc, buffer, r, __LINE__);
  if (n == 0) return 0;
  consts = dl_tbl_new_array<Constr>(hid, n, __FILE__, __LINE__);
  if (!consts) return dl_status_nomem(status, "this->consts", sizeof(Constr) * n, __FILE__, r, __LINE__);
  num_consts = n;
  auto make = [&](int i, int m) {
    consts[i].type = DL_TBL_CONSTR_PRIMARY;
    if (m == 0) return true;
    consts[i].constcs = dl_tbl_new_array<Constrc>(hid, m, __FILE__, __LINE__);
    if (!consts[i].constcs) {
      dl_status_nomem(status, "this->consts[i].constcs", sizeof(Constrc) * m, __FILE__, r, __LINE__);
      return false;
    }
    consts[i].num_constcs = m;
    return true;
  };
  auto set = [&](int i, int j, int c) {
    consts[i].constcs[j].col_num = c;
    consts[i].constcs[j].col = &cols[c];
  };
  return read_lists(*this, buffer, n, make, set, r, status);
}

int Tbl::idxs_from_string(const char* buffer, int mem_handle, Status* status) {
  const char* r = "Tbl::idxs_from_string";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  for (int i = 0; idxs && i < num_idxs; ++i)
    if (idxs[i].idxcs) dl_mem_idelete_array<Idxc>(hid, idxs[i].idxcs, __FILE__, __LINE__);
  if (idxs) dl_mem_idelete_array<Idx>(hid, idxs, __FILE__, __LINE__);
  idxs = nullptr;
  num_idxs = 0;
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  int n = 0;
  int rc = count_items(buffer, ";", &n);
  if (rc) return list_fail(status, rc, buffer, r, __LINE__);
  if (n == 0) return 0;
  idxs = dl_tbl_new_array<Idx>(hid, n, __FILE__, __LINE__);
  if (!idxs) return dl_status_nomem(status, "this->idxs", sizeof(Idx) * n, __FILE__, r, __LINE__);
  num_idxs = n;
  auto make = [&](int i, int m) {
    idxs[i].type = DL_TBL_IDX_NATIVE;
    idxs[i].unique = false;
    if (m == 0) return true;
    idxs[i].idxcs = dl_tbl_new_array<Idxc>(hid, m, __FILE__, __LINE__);
    if (!idxs[i].idxcs) {
      dl_status_nomem(status, "this->idxs[i].idxcs", sizeof(Idxc) * m, __FILE__, r, __LINE__);
      return false;
    }
    idxs[i].num_idxcs = m;
    return true;
  };
  auto set = [&](int i, int j, int c) {
    Idxc& x = idxs[i].idxcs[j];
    x.col_num = c;
    x.col = &cols[c];
    x.offset = 0;
    x.length = cols[c].length;
    if (idxs[i].num_idxcs == 1) memcpy(idxs[i].name, cols[c].name, sizeof idxs[i].name);
  };
  return read_lists(*this, buffer, n, make, set, r, status);
}

}  // namespace dl
