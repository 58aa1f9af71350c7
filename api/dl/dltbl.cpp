// The table model: construction, deep copies, release, the record layout,
// checksums, validation, null-indicator arrays, byte order and the row cipher.

#include "dltbl.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "dldatacr.h"
#include "dlfile.h"
#include "dllocale.h"
#include "dlutil.h"

namespace dl {

dl_data_qvl_dt_fmt_t Tbl::fmt = {};

namespace {

unsigned int sum_text(const char* s) { return s ? dl_checksum(s) : 0; }

template <typename F>
unsigned int sum_bin(const F& field) {
  return dl_bin_checksum(&field, sizeof field);
}

int nomem(Status* status, const char* what, size_t bytes, const char* routine, int line) {
  return dl_status_nomem(status, what, bytes, __FILE__, routine, line);
}

// Copies `src` into a fixed text field, always terminated.
template <size_t N>
void set_text(char (&field)[N], const char* src) {
  size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) memcpy(field, src, n);
  field[n] = '\0';
}

Col* col_at(Col* cols, int num_cols, int col_num) {
  return col_num >= 0 && col_num < num_cols ? &cols[col_num] : nullptr;
}

}  // namespace

unsigned int Col::checksum() const {
  return sum_bin(ordinal) + sum_text(name) + sum_text(physical) + sum_text(usage) +
         sum_bin(datatype) + sum_bin(length) + sum_bin(occurrences) + sum_bin(cardinality) +
         sum_bin(offset) + sum_bin(options) + sum_bin(format) + sum_bin(century_threshold);
}

// ------------------------------------------------------------ release

void Tbl::release(int mem_handle) {
  int hid = dl_tbl_hid(mem_handle);
  if (physical) dl_mem_ifree(hid, physical, __FILE__, __LINE__);
  if (cols) dl_mem_idelete_array<Col>(hid, cols, __FILE__, __LINE__);
  if (keys) dl_mem_idelete_array<Key>(hid, keys, __FILE__, __LINE__);
  for (int i = 0; consts && i < num_consts; ++i)
    if (consts[i].constcs) dl_mem_idelete_array<Constrc>(hid, consts[i].constcs, __FILE__, __LINE__);
  if (consts) dl_mem_idelete_array<Constr>(hid, consts, __FILE__, __LINE__);
  for (int i = 0; idxs && i < num_idxs; ++i)
    if (idxs[i].idxcs) dl_mem_idelete_array<Idxc>(hid, idxs[i].idxcs, __FILE__, __LINE__);
  if (idxs) dl_mem_idelete_array<Idx>(hid, idxs, __FILE__, __LINE__);
  physical = nullptr;
  cols = nullptr;
  keys = nullptr;
  consts = nullptr;
  idxs = nullptr;
  num_cols = num_keys = num_consts = num_idxs = 0;
}

// ------------------------------------------------------------ copy

int Tbl::copy(const Tbl* t, int mem_handle, Status* status) {
  const char* r = "Tbl::copy";
  status->clear();
  if (!t) return DL_NULL_ARG(status, "t");
  if (t == this) return 0;
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  memcpy(name, t->name, sizeof name);
  memcpy(options, t->options, sizeof options);
  endian = t->endian;
  encryption = t->encryption;
  encryption_key = t->encryption_key;
  deletes = t->deletes;
  compression = t->compression;
  reclen_length = t->reclen_length;
  rowid_length = t->rowid_length;
  null_indicators = t->null_indicators;
  null_ind_offset = t->null_ind_offset;
  null_ind_length = t->null_ind_length;
  header_reclen = t->header_reclen;
  data_reclen = t->data_reclen;
  total_reclen = t->total_reclen;
  cardinality = t->cardinality;
  // Each count is set once its array is attached, so a failed copy can be
  // released and never shows a count without its array.
  if (t->physical) {
    physical = dl_mem_istrdup(hid, t->physical, __FILE__, __LINE__);
    if (!physical) return nomem(status, "this->physical", strlen(t->physical) + 1, r, __LINE__);
  }
  if (t->num_cols > 0) {
    cols = dl_tbl_new_array<Col>(hid, t->num_cols, __FILE__, __LINE__);
    if (!cols) return nomem(status, "this->cols", sizeof(Col) * t->num_cols, r, __LINE__);
    num_cols = t->num_cols;
    for (int i = 0; i < num_cols; ++i) cols[i].copy(&t->cols[i]);
  }
  if (t->num_keys > 0) {
    keys = dl_tbl_new_array<Key>(hid, t->num_keys, __FILE__, __LINE__);
    if (!keys) return nomem(status, "this->keys", sizeof(Key) * t->num_keys, r, __LINE__);
    num_keys = t->num_keys;
    for (int i = 0; i < num_keys; ++i) {
      keys[i] = t->keys[i];
      keys[i].col = col_at(cols, num_cols, keys[i].col_num);
    }
  }
  if (t->num_consts > 0) {
    consts = dl_tbl_new_array<Constr>(hid, t->num_consts, __FILE__, __LINE__);
    if (!consts) return nomem(status, "this->consts", sizeof(Constr) * t->num_consts, r, __LINE__);
    num_consts = t->num_consts;
    for (int i = 0; i < num_consts; ++i) {
      const Constr& from = t->consts[i];
      consts[i].type = from.type;
      if (from.num_constcs <= 0) continue;
      Constrc* c = dl_tbl_new_array<Constrc>(hid, from.num_constcs, __FILE__, __LINE__);
      if (!c)
        return nomem(status, "this->consts[i].constcs", sizeof(Constrc) * from.num_constcs, r,
                     __LINE__);
      consts[i].constcs = c;
      consts[i].num_constcs = from.num_constcs;
      for (int j = 0; j < from.num_constcs; ++j) {
        c[j].col_num = from.constcs[j].col_num;
        c[j].col = col_at(cols, num_cols, c[j].col_num);
      }
    }
  }
  if (t->num_idxs > 0) {
    idxs = dl_tbl_new_array<Idx>(hid, t->num_idxs, __FILE__, __LINE__);
    if (!idxs) return nomem(status, "this->idxs", sizeof(Idx) * t->num_idxs, r, __LINE__);
    num_idxs = t->num_idxs;
    for (int i = 0; i < num_idxs; ++i) {
      const Idx& from = t->idxs[i];
      Idx& x = idxs[i];
      memcpy(x.name, from.name, sizeof x.name);
      memcpy(x.owner, from.owner, sizeof x.owner);
      memcpy(x.options, from.options, sizeof x.options);
      x.type = from.type;
      x.unique = from.unique;
      x.data_length = from.data_length;
      if (from.num_idxcs <= 0) continue;
      Idxc* c = dl_tbl_new_array<Idxc>(hid, from.num_idxcs, __FILE__, __LINE__);
      if (!c)
        return nomem(status, "this->idxs[i].idxcs", sizeof(Idxc) * from.num_idxcs, r, __LINE__);
      x.idxcs = c;
      x.num_idxcs = from.num_idxcs;
      for (int j = 0; j < from.num_idxcs; ++j) {
        c[j] = from.idxcs[j];
        c[j].col = col_at(cols, num_cols, c[j].col_num);
      }
    }
  }
  return 0;
}

int Tbl::rename(const Tbl* t, int mem_handle, Status* status) {
  const char* r = "Tbl::rename";
  status->clear();
  if (!t) return DL_NULL_ARG(status, "t");
  if (t->num_cols != num_cols) {
    dl_status_fail(status, DL_TBL_NUMBER_MISMATCH, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "table num_cols");
    dl_status_text(status->msgs[1], name);
    status->data[0] = num_cols;
    status->data[1] = t->num_cols;
    return status->error;
  }
  if (t == this) return 0;
  int hid = dl_tbl_hid(mem_handle);
  char* p = nullptr;
  if (t->physical) {
    p = dl_mem_istrdup(hid, t->physical, __FILE__, __LINE__);
    if (!p) return nomem(status, "this->physical", strlen(t->physical) + 1, r, __LINE__);
  }
  if (physical) dl_mem_ifree(hid, physical, __FILE__, __LINE__);
  physical = p;
  memcpy(name, t->name, sizeof name);
  for (int i = 0; i < num_cols; ++i) {
    memcpy(cols[i].name, t->cols[i].name, sizeof cols[i].name);
    memcpy(cols[i].physical, t->cols[i].physical, sizeof cols[i].physical);
  }
  return 0;
}

// ------------------------------------------------------------ checksums

unsigned int Tbl::checksum(int level) const {
  bool all = level == 0;
  bool tbl = level & DL_TBL_LEVEL_TBL;
  bool names = all || (level & DL_TBL_LEVEL_NAMES);
  bool card = all || (level & DL_TBL_LEVEL_CARD);
  unsigned int c = 0;
  if (all || (tbl && (level & DL_TBL_LEVEL_NAMES))) c += sum_text(name) + sum_text(physical);
  if (all || (tbl && (level & DL_TBL_LEVEL_OPTS)))
    c += sum_text(options) + sum_bin(endian) + sum_bin(encryption) + sum_bin(encryption_key) +
         sum_bin(deletes) + sum_bin(compression) + sum_bin(reclen_length) +
         sum_bin(rowid_length) + sum_bin(null_indicators) + sum_bin(null_ind_length);
  if (all || (tbl && (level & DL_TBL_LEVEL_COLS))) c += sum_bin(data_reclen);
  if (all || (tbl && (level & DL_TBL_LEVEL_CARD))) c += sum_bin(cardinality);
  if (all || (level & DL_TBL_LEVEL_COLS)) {
    c += sum_bin(num_cols);
    for (int i = 0; i < num_cols; ++i) {
      const Col& k = cols[i];
      c += sum_text(k.usage) + sum_bin(k.datatype) + sum_bin(k.length) + sum_bin(k.occurrences) +
           sum_bin(k.options) + sum_bin(k.format) + sum_bin(k.century_threshold);
      if (names) c += sum_text(k.name) + sum_text(k.physical);
      if (card) c += sum_bin(k.cardinality);
    }
  }
  if (all || (level & DL_TBL_LEVEL_KEYS)) {
    c += sum_bin(num_keys);
    for (int i = 0; i < num_keys; ++i)
      c += sum_bin(keys[i].col_num) + sum_bin(keys[i].direction) + sum_bin(keys[i].dlcm_options);
  }
  if (all || (level & DL_TBL_LEVEL_CONSTS)) {
    c += sum_bin(num_consts);
    for (int i = 0; i < num_consts; ++i) {
      c += sum_bin(consts[i].type) + sum_bin(consts[i].num_constcs);
      for (int j = 0; j < consts[i].num_constcs; ++j) c += sum_bin(consts[i].constcs[j].col_num);
    }
  }
  if (all || (level & DL_TBL_LEVEL_IDXS)) {
    c += sum_bin(num_idxs);
    for (int i = 0; i < num_idxs; ++i) {
      const Idx& x = idxs[i];
      c += sum_text(x.options) + sum_bin(x.type) + sum_bin(x.unique) + sum_bin(x.num_idxcs);
      if (names) c += sum_text(x.name) + sum_text(x.owner);
      for (int j = 0; j < x.num_idxcs; ++j)
        c += sum_bin(x.idxcs[j].col_num) + sum_bin(x.idxcs[j].offset) +
             sum_bin(x.idxcs[j].length);
    }
  }
  return c;
}

// ------------------------------------------------------------ layout

void Tbl::calculate_derived() {
  int width = 0;
  if (null_indicators) {
    null_ind_offset = static_cast<uint16_t>(reclen_length);
    width = null_ind_length;
  } else {
    null_ind_offset = 0;
    null_ind_length = 0;
  }
  header_reclen = static_cast<uint16_t>(reclen_length + width + rowid_length);
  int64_t total = header_reclen;
  for (int i = 0; i < num_cols; ++i) {
    Col& c = cols[i];
    dl_locale_strupr(c.name);
    c.ordinal = i;
    c.offset = static_cast<int>(total);
    total += static_cast<int64_t>(c.length) * c.occurrences;
  }
  total_reclen = static_cast<int>(total);
  for (int i = 0; i < num_keys; ++i) keys[i].col = col_at(cols, num_cols, keys[i].col_num);
  for (int i = 0; i < num_consts; ++i)
    for (int j = 0; j < consts[i].num_constcs; ++j)
      consts[i].constcs[j].col = col_at(cols, num_cols, consts[i].constcs[j].col_num);
  for (int i = 0; i < num_idxs; ++i) {
    Idx& x = idxs[i];
    x.data_length = 0;
    for (int j = 0; j < x.num_idxcs; ++j) {
      x.idxcs[j].col = col_at(cols, num_cols, x.idxcs[j].col_num);
      x.data_length += x.idxcs[j].length;
    }
  }
  data_reclen = total_reclen - header_reclen;
}

int Tbl::validate(Status* status) const {
  const char* r = "Tbl::validate";
  status->clear();
  if (endian != DL_TBL_BIG_ENDIAN && endian != DL_TBL_LITTLE_ENDIAN) {
    dl_status_fail(status, DL_TBL_INVALID_VALUE, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "Endian");
    dl_status_text(status->msgs[1], name);
    status->data[0] = endian;
    return status->error;
  }
  if (encryption > 1) {
    dl_status_fail(status, DL_TBL_INVALID_VALUE, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "Encryption");
    dl_status_text(status->msgs[1], name);
    status->data[0] = encryption;
    return status->error;
  }
  if (encryption_key && encryption != 1) {
    dl_status_fail(status, DL_OPT_REQUIRES, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "ENCRYPTION_KEY");
    dl_status_text(status->msgs[1], "ENCIPHER");
    return status->error;
  }
  if (num_cols > 0 && !cols) return DL_NULL_ARG(status, "cols");
  for (int i = 0; i < num_cols; ++i) {
    const Col& c = cols[i];
    if (!strcmp(dl_data_token(c.datatype), "UNKNOWN")) {
      dl_status_fail(status, DL_TBL_UNKNOWN_DATATYPE, __FILE__, r, __LINE__);
      status->info = c.datatype;
      dl_status_text(status->buffer, c.name);
      return status->error;
    }
    if (!strcmp(c.usage, "UNKNOWN")) {
      dl_status_fail(status, DL_CONV_UNKNOWN_USAGE, __FILE__, r, __LINE__);
      status->info = i;
      dl_status_text(status->buffer, c.name);
      return status->error;
    }
  }
  return 0;
}

int Tbl::fix_dup_columns(Status* status) {
  status->clear();
  if (num_cols <= 1) return 0;
  size_t bytes = sizeof(char*) * static_cast<size_t>(num_cols);
  auto** names = static_cast<char**>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 8, __FILE__, __LINE__));
  if (!names) return nomem(status, "names", bytes, "Tbl::fix_dup_columns", __LINE__);
  for (int i = 0; i < num_cols; ++i) names[i] = cols[i].name;
  dl_fix_dup_columns(names, num_cols, sizeof cols[0].name);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, names, __FILE__, __LINE__);
  return 0;
}

// ------------------------------------------------------------ null indicators

int Tbl::alloc_nis(int*** nis, int mem_handle, int num_cols, unsigned num_rows, Status* status) {
  const char* r = "Tbl::alloc_nis";
  status->clear();
  if (!nis) return DL_NULL_ARG(status, "nis");
  *nis = nullptr;
  if (num_cols <= 0) return 0;
  int hid = dl_tbl_hid(mem_handle);
  uint64_t entries = static_cast<uint64_t>(num_cols) * num_rows;
  uint64_t block_bytes = 4 * entries;
  if (block_bytes > static_cast<uint64_t>(SIZE_MAX / 2)) {
    errno = ENOMEM;
    return nomem(status, "n", static_cast<size_t>(SIZE_MAX / 2), r, __LINE__);
  }
  // One indicator at least, so that the block exists for free_nis.
  auto* block = static_cast<int*>(dl_mem_icalloc(hid, entries ? entries : 1, 4, 4, __FILE__, __LINE__));
  if (!block) return nomem(status, "n", static_cast<size_t>(block_bytes), r, __LINE__);
  size_t ptr_bytes = sizeof(int*) * static_cast<size_t>(num_cols);
  auto** ptrs = static_cast<int**>(dl_mem_icalloc(hid, num_cols, sizeof(int*), 8, __FILE__, __LINE__));
  if (!ptrs) {
    dl_mem_ifree(hid, block, __FILE__, __LINE__);
    return nomem(status, "null_indicators", ptr_bytes, r, __LINE__);
  }
  for (int c = 0; c < num_cols; ++c) ptrs[c] = block + static_cast<size_t>(c) * num_rows;
  *nis = ptrs;
  return 0;
}

void Tbl::free_nis(int*** nis, int mem_handle) {
  if (!nis || !*nis) return;
  int hid = dl_tbl_hid(mem_handle);
  if ((*nis)[0]) dl_mem_ifree(hid, (*nis)[0], __FILE__, __LINE__);
  dl_mem_ifree(hid, *nis, __FILE__, __LINE__);
  *nis = nullptr;
}

// ------------------------------------------------------------ byte order, cipher

void Tbl::flip_memcpy(void* to, const void* from, size_t size) {
  dl_data_flip(from, to, static_cast<int32_t>(size));
}

void Tbl::flip_offsets(unsigned num_rows, long* offsets) {
  static_assert(sizeof(long) == 8, "offsets are 64-bit");
  for (unsigned i = 0; i < num_rows; ++i) dl_data_flip(&offsets[i], &offsets[i], 8);
}

void Tbl::flip_rows(const void* from, void* to, unsigned num_rows) const {
  auto* in = static_cast<const char*>(from);
  auto* out = static_cast<char*>(to);
  size_t off = 0;
  for (unsigned r = 0; r < num_rows; ++r)
    for (int i = 0; i < num_cols; ++i)
      for (int o = 0; o < cols[i].occurrences; ++o) {
        dl_data_datatype_flip(in + off, cols[i].datatype, cols[i].length, out + off);
        off += static_cast<size_t>(cols[i].length);
      }
}

namespace {

// Runs the row cipher over `num_rows` data records in `direction`.
void cipher_rows(const Tbl& t, const char* in, char* out, unsigned num_rows, int direction) {
  size_t reclen = t.data_reclen > 0 ? static_cast<size_t>(t.data_reclen) : 0;
  if (t.encryption == 0) {
    // Not enciphered: the records pass unchanged.
    if (in != out) memmove(out, in, reclen * num_rows);
    return;
  }
  if (t.encryption == 1) {
    for (unsigned r = 0; r < num_rows; ++r)
      dl_data_encrypt(in + r * reclen, out + r * reclen, 0, t.data_reclen, Tbl::fmt, 1, direction,
                      t.encryption_key);
    return;
  }
  size_t off = 0;
  for (unsigned r = 0; r < num_rows; ++r)
    for (int i = 0; i < t.num_cols; ++i)
      for (int o = 0; o < t.cols[i].occurrences; ++o) {
        const Col& c = t.cols[i];
        dl_data_encrypt(in + off, out + off, c.datatype, c.length, c.format, t.encryption,
                        direction, t.encryption_key);
        off += static_cast<size_t>(c.length);
      }
}

}  // namespace

void Tbl::encrypt_rows(const void* from, void* to, unsigned num_rows) const {
  cipher_rows(*this, static_cast<const char*>(from), static_cast<char*>(to), num_rows, 1);
}

void Tbl::decrypt_rows(const void* from, void* to, unsigned num_rows) const {
  cipher_rows(*this, static_cast<const char*>(from), static_cast<char*>(to), num_rows, 2);
}

// ------------------------------------------------------------ databases

void Db::release(int mem_handle) {
  int hid = dl_tbl_hid(mem_handle);
  for (int i = 0; tbls && i < num_tbls; ++i) tbls[i].release(hid);
  if (tbls) dl_mem_idelete_array<Tbl>(hid, tbls, __FILE__, __LINE__);
  tbls = nullptr;
  num_tbls = 0;
}

int Db::copy(const Db* d, int mem_handle, Status* status) {
  status->clear();
  if (!d) return DL_NULL_ARG(status, "d");
  if (d == this) return 0;
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  memcpy(name, d->name, sizeof name);
  if (d->num_tbls <= 0) return 0;
  tbls = dl_tbl_new_array<Tbl>(hid, d->num_tbls, __FILE__, __LINE__);
  if (!tbls) return nomem(status, "this->tbls", sizeof(Tbl) * d->num_tbls, "Db::copy", __LINE__);
  num_tbls = d->num_tbls;
  for (int i = 0; i < num_tbls; ++i)
    if (tbls[i].copy(&d->tbls[i], hid, status)) return status->error;
  return 0;
}

unsigned int Db::checksum(int level) const {
  unsigned int c = 0;
  if (level == 0 || ((level & DL_TBL_LEVEL_DB) && (level & DL_TBL_LEVEL_NAMES)))
    c += sum_text(name);
  if (level == 0 || (level & DL_TBL_LEVEL_TBL)) {
    c += sum_bin(num_tbls);
    for (int i = 0; i < num_tbls; ++i) c += tbls[i].checksum(level);
  }
  return c;
}

}  // namespace dl
