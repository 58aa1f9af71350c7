// Rowid hash tables of paged table files: built in one pass over the pages
// when a file written in this open is closed, one table per index, and used
// for keyed reading (prepare_idx, fetch_idx). Key images are in the
// machine's order, length prefixes included, so that a file converted to
// the other byte order keeps its buckets.
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "dlcommon.h"
#include "dldata.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlpage.h"
#include "dltrace.h"
#include "dlutil.h"

namespace dl {

namespace {

constexpr int kMachineOrder = DL_TBL_LITTLE_ENDIAN;

bool is_qvl_varying(int t) {
  return t == DL_DT_QVL_VARCHAR || t == DL_DT_QVL_CLOB || t == DL_DT_QVL_BLOB;
}
bool is_national_varying(int t) { return t == DL_DT_NATIONAL_VARCHAR || t == DL_DT_NATIONAL_CLOB; }
bool is_plain_varying(int t) { return t == DL_DT_VARCHAR || t == DL_DT_CLOB || t == DL_DT_BLOB; }

// A length prefix of the key image, always in the machine's order.
void put_prefix(unsigned char* p, unsigned value, int width) {
  if (width == 1) {
    p[0] = static_cast<unsigned char>(value);
  } else if (width == 2) {
    uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    uint32_t v = value;
    std::memcpy(p, &v, 4);
  }
}

// The quiet results of keyed reading: the error number alone.
int quiet(Status* status, int error) {
  status->clear();
  status->error = error;
  return error;
}

}  // namespace

// ------------------------------------------------------------ hash region

int64_t Pages::hash_entry_size(int i) const { return 8 + (key_offsets ? key_offsets[i] : 0); }

int32_t* Pages::hash_table(int i) const {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(hashes) +
                                    (hash_offsets[i] - hash_offsets[0]));
}

PageHash* Pages::hash_entry(const int32_t* table, int64_t number, int i) const {
  const char* base = reinterpret_cast<const char*>(table) + int64_t{hash_tbl_size} * 4;
  return reinterpret_cast<PageHash*>(const_cast<char*>(base + number * hash_entry_size(i)));
}

// An entry number read from a table is used only when its entry lies
// inside that table.
bool Pages::hash_number_ok(int64_t number, int i) const {
  if (number < 0) return false;
  int64_t end = int64_t{hash_tbl_size} * 4 + (number + 1) * hash_entry_size(i);
  return end <= hash_lengths[i];
}

// ------------------------------------------------------------ building

// The stored size of one occurrence of column c at `v` (column data of a
// trailing-compressed row, deciphered), bounded by `end`; -1 when it runs
// past the row.
int64_t Pages::stored_size(int c, const unsigned char* v, const unsigned char* end) const {
  switch (col_form(c)) {
    case 'W': return tbl->cols[c].length <= end - v ? tbl->cols[c].length : -1;
    case 'L': return end - v >= 4 ? 4 : -1;
    case 'Z': {
      const void* zero = std::memchr(v, 0, static_cast<size_t>(end - v));
      return zero ? static_cast<const unsigned char*>(zero) - v + 1 : -1;
    }
    case 'P': {
      int w = datalength_cols[c];
      if (end - v < w) return -1;
      int64_t size = w + static_cast<int64_t>(get_col_int(v, w));
      return size <= end - v ? size : -1;
    }
    default: return 0;
  }
}

// Appends the key image of column c's value at `v` (stored size `size`)
// to cur_key at `*at`.
int Pages::key_part_of_row(int c, const unsigned char* v, int64_t size, int* at, int debug,
                           Status* status) {
  const Col& col = tbl->cols[c];
  unsigned char* out = cur_key + *at;
  int room = max_key_length - *at;
  auto too_long = [&](int64_t n) {
    return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                    "key of %lld bytes in column %s above %d", static_cast<long long>(n), col.name,
                    max_key_length);
  };
  switch (col_form(c)) {
    case 'W': {
      int n = 0;
      if (page_data_length(const_cast<unsigned char*>(v), col.datatype, col.length, tbl->endian, &n,
                           status))
        return status->error;
      if (n < 0 || n > col.length) n = col.length;
      if (n > room) return too_long(n);
      if (tbl->endian != kMachineOrder && flip_cols[c]) {
        std::unique_ptr<unsigned char[]> tmp(new (std::nothrow) unsigned char[col.length]);
        if (!tmp) return row_nomem(status, "key", static_cast<size_t>(col.length), "Pages::hash",
                                   __LINE__);
        dl_data_datatype_flip(v, col.datatype, col.length, tmp.get());
        std::memcpy(out, tmp.get(), n);
      } else {
        std::memcpy(out, v, n);
      }
      *at += n;
      return 0;
    }
    case 'Z':
      if (size > room) return too_long(size);
      std::memcpy(out, v, size);
      *at += static_cast<int>(size);
      return 0;
    case 'P': {
      int w = datalength_cols[c];
      if (size > room) return too_long(size);
      put_prefix(out, get_col_int(v, w), w);
      std::memcpy(out + w, v + w, size - w);
      *at += static_cast<int>(size);
      return 0;
    }
    case 'L': {
      void* value = nullptr;
      int length = 0;
      if (lob_fetch(get_col_int(v, 4), c, &value, &length, debug, status)) return status->error;
      if (length < 0 || int64_t{length} + 4 > room) return too_long(int64_t{length} + 4);
      put_prefix(out, static_cast<unsigned>(length), 4);
      if (length > 0) std::memcpy(out + 4, value, length);
      *at += 4 + length;
      return 0;
    }
    default: break;
  }
  return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__, "hash datatype not handled");
}

// The key image of entry `offset` of the page held by current_page into
// cur_key; *has_key false when a key column is NULL; *key_offset the
// offset of the single key column from the start of the column data.
int Pages::row_key(int offset, int length, bool* has_key, int* key_length, int* key_offset,
                   int debug, Status* status) {
  status->clear();
  *has_key = false;
  *key_length = 0;
  *key_offset = 0;
  const Page* page = current_page;
  int head = page->header->reclen_length + tbl->rowid_length;
  int ni_length = tbl->null_indicators ? tbl->null_ind_length : 0;
  if (length < head + ni_length)
    return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                    "row length %d below its header of %d bytes", length, head + ni_length);
  const auto* ni = static_cast<const unsigned char*>(page->data) + offset + head;
  int body = length - head;
  if (tbl->encryption == 1) {
    if (hash_plain_size < static_cast<size_t>(body)) {
      void* p = dl_mem_irealloc(hid(), hash_plain, static_cast<size_t>(body), 0, __FILE__, __LINE__);
      if (!p) return row_nomem(status, "b1", static_cast<size_t>(body), "Pages::hash", __LINE__);
      hash_plain = static_cast<unsigned char*>(p);
      hash_plain_size = static_cast<size_t>(body);
    }
    dl_page_decrypt(tbl, ni, hash_plain, body);
    ni = hash_plain;
  }
  const unsigned char* cols = ni + ni_length;
  const unsigned char* end = ni + body;
  bool compressed = (tbl->compression & DL_TBL_COMPRESSION_TRAILING) != 0;
  int at = 0;
  const Idx& x = *cur_idx;
  for (int m = 0; m < x.num_idxcs; ++m) {
    int c = x.idxcs[m].col_num;
    if (c < 0 || c >= tbl->num_cols) return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                                                      "index column %d outside the table", c);
    if (ni_length > 0 && DL_TBL_GET_NI(ni, c)) return 0;
    const unsigned char* v = nullptr;
    int64_t size = 0;
    if (!compressed) {
      v = cols + (tbl->cols[c].offset - tbl->header_reclen);
      size = tbl->cols[c].length;
      if (v < cols || size > end - v)
        return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                        "column %s outside its row", tbl->cols[c].name);
    } else {
      // Walk to the column: every column before it takes its stored size.
      v = cols;
      for (int d = 0; d < c; ++d) {
        if (ni_length > 0 && DL_TBL_GET_NI(ni, d)) continue;
        for (int o = 0; o < tbl->cols[d].occurrences; ++o) {
          int64_t s = stored_size(d, v, end);
          if (s == 0) return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                                      "hash datatype not handled");
          if (s < 0) return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                                     "column %s runs past its row", tbl->cols[d].name);
          v += s;
        }
      }
      size = stored_size(c, v, end);
      if (size == 0) return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                                     "hash datatype not handled");
      if (size < 0) return row_fail(status, DL_EXCEPTION, "Pages::hash", __LINE__,
                                    "column %s runs past its row", tbl->cols[c].name);
    }
    if (m == 0) *key_offset = static_cast<int>(v - cols);
    if (key_part_of_row(c, v, size, &at, debug, status)) return status->error;
  }
  *has_key = true;
  *key_length = at;
  return 0;
}

int Pages::page_hash(Status* status) {
  status->clear();
  Page* page = current_page;
  int i = cur_idx_no;
  int64_t entry_size = hash_entry_size(i);
  int64_t buckets = int64_t{hash_tbl_size} * 4;
  for (int r = 0; r < page->header->num_rows; ++r) {
    int offset = 0, length = 0;
    if (page->get_row_entry(r, &offset, &length, status)) return status->error;
    if (length < 0) continue;
    bool has_key = false;
    int key_length = 0, key_offset = 0;
    if (row_key(offset, length, &has_key, &key_length, &key_offset, 0, status)) return status->error;
    if (!has_key) continue;
    if (hash_lengths[i] + entry_size > hash_work_size)
      return row_fail(status, DL_EXCEPTION, "Pages::build_hashes", __LINE__,
                      "hash_lengths[%d]: %lld > k: %lld", i,
                      static_cast<long long>(hash_lengths[i] + entry_size),
                      static_cast<long long>(hash_work_size));
    auto* e = reinterpret_cast<PageHash*>(reinterpret_cast<char*>(cur_hash_tbl) + hash_lengths[i]);
    e->page_row = set_value(PageRow{page->header->page_no, r}.compress(row_bits));
    e->next_position = set_value(int32_t{-1});
    if (entry_size == 12) {
      int32_t ko = set_value(static_cast<int32_t>(key_offset));
      std::memcpy(e + 1, &ko, 4);
    }
    unsigned x = dl_bin_hash(cur_key, static_cast<size_t>(key_length), hash_tbl_size, nullptr);
    int32_t number = static_cast<int32_t>((hash_lengths[i] - buckets) / entry_size);
    if (hash_tails[x] < 0) {
      cur_hash_tbl[x] = set_value(number);
    } else {
      PageHash* tail = reinterpret_cast<PageHash*>(reinterpret_cast<char*>(cur_hash_tbl) + buckets +
                                                   int64_t{hash_tails[x]} * entry_size);
      tail->next_position = set_value(number);
    }
    hash_tails[x] = number;
    hash_lengths[i] += entry_size;
  }
  return 0;
}

// Writes the work table of index i at the end of the file.
int Pages::write_hash_table(int i, int debug, Status* status) {
  static const char* const r = "Pages::build_hashes";
  hash_offsets[i] = eof;
  header->hash_offsets[i] = set_value(hash_offsets[i]);
  header->hash_lengths[i] = set_value(hash_lengths[i]);
  int64_t position = dl_seek(fd, 0, SEEK_END, debug, status);
  if (position < 0) return status->error;
  if (position != eof)
    return row_fail(status, DL_EXCEPTION, r, __LINE__, "offset: %lld != eof: %lld\n",
                    static_cast<long long>(position), static_cast<long long>(eof));
  const char* bytes = reinterpret_cast<const char*>(cur_hash_tbl);
  int64_t left = hash_lengths[i];
  while (left > 0) {
    int piece = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    int wrote = dl_write(fd, bytes, piece, debug, status);
    if (wrote != piece) {
      if (status->error) return status->error;
      return row_fail(status, DL_EXCEPTION, r, __LINE__, "wrote %d, returned %d", piece, wrote);
    }
    bytes += piece;
    left -= piece;
    eof += piece;
  }
  hash_length += hash_lengths[i];
  return 0;
}

int Pages::build_one_hash(int i, unsigned num_rows, int debug, Status* status) {
  static const char* const r = "Pages::build_hashes";
  cur_idx = &tbl->idxs[i];
  cur_idx_no = i;
  int64_t entry_size = hash_entry_size(i);
  int64_t buckets = int64_t{hash_tbl_size} * 4;
  int64_t k = buckets + int64_t{num_rows} * entry_size;
  hash_lengths[i] = buckets;
  if (hash_work_size < k) {
    void* p = dl_mem_irealloc(hid(), hash_work, static_cast<size_t>(k), 0, __FILE__, __LINE__);
    if (!p) return row_nomem(status, "this->cur_hash_tbl", static_cast<size_t>(k), r, __LINE__);
    hash_work = static_cast<int32_t*>(p);
    hash_work_size = k;
  }
  cur_hash_tbl = hash_work;
  int32_t empty = set_value(int32_t{-1});
  for (unsigned b = 0; b < hash_tbl_size; ++b) {
    cur_hash_tbl[b] = empty;
    hash_tails[b] = -1;
  }
  int counter = get_value(header->page_counter);
  for (int n = 0; hash_tbl_size > 0 && n < counter;) {
    if (read_page(current_page, n, debug, status)) return status->error;
    if (current_page->header->page_type == DL_PAGE_TYPE_DATA && page_hash(status))
      return status->error;
    n += page_units(current_page);
  }
  if (hash_lengths[i] > k || (!tbl->null_indicators && hash_lengths[i] != k))
    return row_fail(status, DL_EXCEPTION, r, __LINE__, "hash_lengths[%d]: %lld > k: %lld\n", i,
                    static_cast<long long>(hash_lengths[i]), static_cast<long long>(k));
  return write_hash_table(i, debug, status);
}

int Pages::build_hashes(int debug, Status* status) {
  status->clear();
  if (!tbl || !header) return dl_status_null_arg(status, "header", "Pages::build_hashes", __FILE__, __LINE__);
  int factor = hash_tbl_factor.load();
  if (factor <= 0) {
    if (init(status)) return status->error;
    factor = hash_tbl_factor.load();
  }
  if (factor <= 0) factor = DL_PAGE_DEF_HASH_TBL_FACTOR;
  unsigned num_rows = get_value(header->num_rows);
  hash_tbl_size = static_cast<unsigned>((uint64_t{num_rows} + factor - 1) / factor);
  header->hash_tbl_size = set_value(hash_tbl_size);
  int num_idxs = tbl->num_idxs < DL_PAGE_MAX_IDXS ? tbl->num_idxs : DL_PAGE_MAX_IDXS;
  if (num_idxs <= 0) return 0;

  std::unique_ptr<int32_t[]> tails(new (std::nothrow) int32_t[hash_tbl_size > 0 ? hash_tbl_size : 1]);
  if (!tails) return row_nomem(status, "this->cur_hash_tbl", size_t{hash_tbl_size} * 4,
                               "Pages::build_hashes", __LINE__);
  hash_tails = tails.get();
  hash_length = 0;
  int rc = 0;
  for (int i = 0; i < num_idxs && !rc; ++i) rc = build_one_hash(i, num_rows, debug, status);
  hash_tails = nullptr;
  cur_hash = nullptr;
  key_prepared = false;
  cur_ext_idx = nullptr;
  if (rc) return status->error;
  header->hash_length = set_value(hash_length);
  return 0;
}

// ------------------------------------------------------------ lookup

int Pages::not_found(Status* status) {
  cur_hash = nullptr;
  return quiet(status, DL_PAGE_NO_SUCH_KEY);
}

// Appends the key image of component m's value to cur_key. *found false
// when the value cannot be stored in the column (no row can hold it).
int Pages::key_part_of_value(int m, const unsigned char* src, int given, int* at, bool* found,
                             Status* status) {
  static const char* const r = "Pages::prepare_idx";
  int c = cur_idx->idxcs[m].col_num;
  const Col& col = tbl->cols[c];
  int t = col.datatype;
  int L = cur_idx->idxcs[m].length > 0 ? cur_idx->idxcs[m].length : col.length;
  unsigned char* out = cur_key + *at;
  int room = max_key_length - *at;
  *found = true;
  char form = col_form(c);
  auto fits = [&](int64_t n) {
    if (n <= room) return true;
    row_fail(status, DL_EXCEPTION, r, __LINE__, "key of %lld bytes above %d",
             static_cast<long long>(n), max_key_length);
    return false;
  };
  auto no_length = [&]() {
    dl_status_fail(status, DL_FFL_NO_DATA_LENGTH, __FILE__, r, __LINE__);
    dl_status_text(status->buffer, dl_data_token(t));
    return status->error;
  };
  auto convert_fail = [&](int rc) {
    dl_status_fail(status, rc, __FILE__, r, __LINE__);
    status->warn = 0;
    status->info = 0;
    return status->error;
  };
  if (form == 'W') {
    int length = given;
    if (t == DL_DT_CHARACTER && length > L) {
      // Blanks beyond the column do not count.
      while (length > L && src[length - 1] == ' ') --length;
    }
    if (length == DL_PAGE_DATA_LENGTH_UNKNOWN &&
        page_data_length(const_cast<unsigned char*>(src), t, L, kMachineOrder, &length, status))
      return status->error;
    if (!fits(L)) return status->error;
    if (length == L) {
      std::memcpy(out, src, L);
      *at += L;
      return 0;
    }
    uint32_t converted = 0;
    int rc = dl_data_convert(src, t, length, out, t, L,
                             col.options | DL_DATA_OPT_DATALEN | DL_DATA_OPT_VALUE, &converted);
    if (rc == -1001) {
      *found = false;
      return 0;
    }
    if (rc < 0) return convert_fail(rc);
    if (converted > static_cast<uint32_t>(L)) converted = L;
    *at += static_cast<int>(converted);
    return 0;
  }
  if (form == 'Z') {
    if (t == DL_DT_CHARACTER) {
      int n = given >= 0 ? given : L;
      while (n > 0 && src[n - 1] == ' ') --n;
      if (n > L) return *found = false, 0;
      if (!fits(int64_t{n} + 1)) return status->error;
      std::memcpy(out, src, n);
      out[n] = 0;
      *at += n + 1;
      return 0;
    }
    if (t == DL_DT_STRING) {
      int limit = given >= 0 ? given : L + 1;
      int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(src), limit));
      if (n + 1 > L) return *found = false, 0;
      if (!fits(int64_t{n} + 1)) return status->error;
      std::memcpy(out, src, n);
      out[n] = 0;
      *at += n + 1;
      return 0;
    }
    if (t == DL_DT_NATIONAL_CHARACTER || t == DL_DT_NATIONAL_STRING) {
      if (given > L) return *found = false, 0;
      int room_needed = L / 2 + 1;
      if (!fits(room_needed)) return status->error;
      uint32_t converted = 0;
      int rc = dl_data_convert(src, t, given >= 0 ? given : L, out, DL_DT_STRING, room_needed,
                               col.options | DL_DATA_OPT_DATALEN, &converted);
      if (rc < 0) return convert_fail(rc);
      if (converted < 1 || converted > static_cast<uint32_t>(room_needed)) return *found = false, 0;
      out[converted - 1] = 0;
      *at += static_cast<int>(converted);
      return 0;
    }
  }
  if (form == 'P' || form == 'L') {
    int w = form == 'L' ? 4 : datalength_cols[c];
    if (is_plain_varying(t)) {
      if (given < 0) return no_length();
      if (given > L) return *found = false, 0;
      if (!fits(int64_t{w} + given)) return status->error;
      put_prefix(out, static_cast<unsigned>(given), w);
      std::memcpy(out + w, src, given);
      *at += w + given;
      return 0;
    }
    if (is_qvl_varying(t)) {
      int n = 0;
      if (given >= 0) {
        n = given - 4;
      } else {
        uint32_t own = 0;
        std::memcpy(&own, src, 4);
        n = own > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(own);
      }
      if (n < 0 || n >= L - 3) return *found = false, 0;
      if (!fits(int64_t{w} + n)) return status->error;
      put_prefix(out, static_cast<unsigned>(n), w);
      std::memcpy(out + w, src + 4, n);
      *at += w + n;
      return 0;
    }
    if (is_national_varying(t)) {
      if (given < 0) return no_length();
      if (given > L) return *found = false, 0;
      if (!fits(int64_t{w} + L / 2)) return status->error;
      uint32_t converted = 0;
      int rc = dl_data_convert(src, t, given, out + w, DL_DT_CLOB, L / 2,
                               col.options | DL_DATA_OPT_DATALEN, &converted);
      if (rc < 0) return convert_fail(rc);
      put_prefix(out, converted, w);
      *at += w + static_cast<int>(converted);
      return 0;
    }
  }
  return row_fail(status, DL_EXCEPTION, r, __LINE__, "prepare_idx datatype not handled");
}

int Pages::find_index(const Idx* idx, Status* status) {
  static const char* const r = "Pages::prepare_idx";
  if (tbl->num_idxs <= 0) {
    dl_status_fail(status, DL_UNAVAILABLE, __FILE__, r, __LINE__);
    dl_status_text(status->buffer, "OST not created with indexes");
    return status->error;
  }
  int num_idxs = tbl->num_idxs < DL_PAGE_MAX_IDXS ? tbl->num_idxs : DL_PAGE_MAX_IDXS;
  for (int i = 0; i < num_idxs; ++i) {
    if (tbl->idxs[i].match(idx, DL_TBL_LEVEL_IDXS, status) == 0 && status->error == 0) {
      cur_ext_idx = idx;
      cur_idx = &tbl->idxs[i];
      cur_idx_no = i;
      return 0;
    }
    status->clear();
  }
  dl_status_fail(status, DL_STATS_IDX_ORDINAL, __FILE__, r, __LINE__);
  status->info = -1;
  dl_status_text(status->buffer, idx->name);
  return status->error;
}

int Pages::prepare_idx(const Idx* idx, const void* value, int mode, int debug, Status* status) {
  static const char* const r = "Pages::prepare_idx";
  status->clear();
  (void)mode;
  (void)debug;
  key_prepared = false;
  cur_hash = nullptr;
  if (!idx) return dl_status_null_arg(status, "idx", r, __FILE__, __LINE__);
  if (idx != cur_ext_idx) {
    cur_ext_idx = nullptr;
    if (find_index(idx, status)) return status->error;
  }
  const Idx& x = *cur_idx;
  if (!nis && data_length_needed) {
    for (int m = 0; m < x.num_idxcs; ++m) {
      int t = tbl->cols[x.idxcs[m].col_num].datatype;
      if (!dl_datatype_needs_data_length(t)) continue;
      dl_status_fail(status, DL_FFL_NO_DATA_LENGTH, __FILE__, r, __LINE__);
      dl_status_text(status->buffer, dl_data_token(t));
      return status->error;
    }
  }
  if (!value && !data) {
    dl_status_fail(status, DL_NULL_ARGUMENT, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "value");
    dl_status_text(status->msgs[1], r);
    return status->error;
  }
  key_prepared = true;
  cur_key_length = 0;
  if (get_value(header->num_rows) == 0 || hash_tbl_size == 0 || !hashes) return not_found(status);

  int at = 0;
  const auto* next = static_cast<const unsigned char*>(value);
  for (int m = 0; m < x.num_idxcs; ++m) {
    const Col& col = tbl->cols[x.idxcs[m].col_num];
    const unsigned char* src = data && data[m] ? static_cast<const unsigned char*>(data[m]) : next;
    if (!src) return not_found(status);
    next = src + col.length;
    int given = nis && nis[m] ? *nis[m] : DL_PAGE_DATA_LENGTH_UNKNOWN;
    if (given == -1) return not_found(status);
    int start = at;
    bool found = true;
    if (key_part_of_value(m, src, given, &at, &found, status)) {
      key_prepared = false;
      return status->error;
    }
    if (!found) return not_found(status);
    cur_key_offsets[m] = start;
    cur_key_lengths[m] = at - start;
  }
  cur_key_length = at;

  unsigned bucket = dl_bin_hash(cur_key, static_cast<size_t>(cur_key_length), hash_tbl_size, nullptr);
  cur_hash_tbl = hash_table(cur_idx_no);
  int64_t head = get_value(cur_hash_tbl[bucket]);
  if (head == -1 || !hash_number_ok(head, cur_idx_no)) return not_found(status);
  cur_hash = hash_entry(cur_hash_tbl, head, cur_idx_no);
  return 0;
}

int Pages::fetch_idx(void* buffer, int mode, int debug, Status* status) {
  static const char* const r = "Pages::fetch_idx";
  status->clear();
  (void)mode;
  if (!key_prepared) {
    if (tbl->num_idxs <= 0) {
      dl_status_fail(status, DL_UNAVAILABLE, __FILE__, r, __LINE__);
      dl_status_text(status->buffer, "OST not created with indexes");
      return status->error;
    }
    return dl_status_fail(status, DL_PAGE_NO_KEY_PREPARED, __FILE__, r, __LINE__);
  }
  if (check_nis(r, status)) return status->error;
  if (data) {
    dl_status_fail(status, DL_NOT_SUPPORTED, __FILE__, r, __LINE__);
    dl_status_text(status->buffer, "column data pointers on fetch");
    return status->error;
  }
  // A damaged chain that loops ends after as many steps as the table has
  // entries.
  int64_t steps = (hash_lengths[cur_idx_no] - int64_t{hash_tbl_size} * 4) /
                  hash_entry_size(cur_idx_no);
  while (cur_hash && steps-- >= 0) {
    PageRow at{0, 0};
    at.uncompress(get_value(cur_hash->page_row), row_bits);
    int64_t next = get_value(cur_hash->next_position);
    if ((!holds(current_page) || current_page->header->page_no != at.page) &&
        read_page(current_page, at.page, debug, status))
      return status->error;
    // An entry deleted since the tables were built is no match.
    bool matched = false;
    int offset = 0, length = 0;
    if (at.row < current_page->header->num_rows) {
      if (current_page->get_row_entry(at.row, &offset, &length, status)) return status->error;
      if (length > 0 && page_fetch(at.row, buffer, 0, true, &matched, debug, status))
        return status->error;
    }
    cur_hash = next != -1 && hash_number_ok(next, cur_idx_no)
                   ? hash_entry(cur_hash_tbl, next, cur_idx_no)
                   : nullptr;
    if (matched) {
      if (cur_idx->unique) cur_hash = nullptr;
      status->count = 1;
      status->bufflen = static_cast<uint32_t>(tbl->data_reclen);
      return 0;
    }
  }
  cur_hash = nullptr;
  return quiet(status, DL_PAGE_NO_MORE_ROWS);
}

// ------------------------------------------------------------ conversion and checks

void Pages::flip_hash_field(int32_t* field) const {
  if (tbl->encryption == 1) dl_page_decrypt(tbl, field, field, 4);
  *field = reverse(*field);
  if (tbl->encryption == 1) dl_page_encrypt(tbl, field, field, 4);
}

int Pages::flip_hashes(int debug, Status* status) {
  status->clear();
  (void)debug;
  int num_idxs = tbl->num_idxs < DL_PAGE_MAX_IDXS ? tbl->num_idxs : DL_PAGE_MAX_IDXS;
  if (!hashes || hash_tbl_size == 0) return 0;
  for (int i = 0; i < num_idxs; ++i) {
    cur_idx = &tbl->idxs[i];
    cur_idx_no = i;
    cur_hash_tbl = hash_table(i);
    int64_t entries = (hash_lengths[i] - int64_t{hash_tbl_size} * 4) / hash_entry_size(i);
    for (unsigned b = 0; b < hash_tbl_size; ++b) {
      int64_t number = get_value(cur_hash_tbl[b]);
      for (int64_t steps = 0; number != -1 && hash_number_ok(number, i) && steps <= entries; ++steps) {
        PageHash* e = hash_entry(cur_hash_tbl, number, i);
        int64_t next = get_value(e->next_position);
        flip_hash_field(reinterpret_cast<int32_t*>(&e->page_row));
        flip_hash_field(&e->next_position);
        if (hash_entry_size(i) == 12) flip_hash_field(reinterpret_cast<int32_t*>(e + 1));
        number = next;
      }
      flip_hash_field(&cur_hash_tbl[b]);
    }
  }
  return 0;
}

int Pages::validate_hashes(Status* status) {
  status->clear();
  int num_idxs = tbl->num_idxs < DL_PAGE_MAX_IDXS ? tbl->num_idxs : DL_PAGE_MAX_IDXS;
  if (num_idxs <= 0) return 0;
  int64_t sum = 0;
  for (int i = 0; i < num_idxs; ++i) {
    if (i > 0)
      dl_istrace_assert(hash_offsets[i - 1] + hash_lengths[i - 1] == hash_offsets[i],
                        "this->hash_offsets[i - 1] + this->hash_lengths[i - 1] == this->hash_offsets[i]",
                        __FILE__, __LINE__);
    sum += hash_lengths[i];
    cur_idx = &tbl->idxs[i];
    cur_idx_no = i;
    if (hashes) cur_hash_tbl = hash_table(i);
  }
  dl_istrace_assert(hash_length == sum, "this->hash_length == hash_length", __FILE__, __LINE__);
  dl_istrace_assert(hash_offsets[0] + hash_length == eof,
                    "this->hash_offsets[0] + this->hash_length == this->eof", __FILE__, __LINE__);
  return 0;
}

}  // namespace dl
