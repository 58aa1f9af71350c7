// The paged-file engine object: module setting, run-time options, page
// addresses, the page-header cache, closing, the checks of what a file says
// and the evaluation of a table description against the paged format.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dlfile.h"
#include "dloption.h"
#include "dlpage.h"
#include "dltrace.h"
#include "dlutenv.h"

namespace dl {

std::atomic<int> Pages::hash_tbl_factor{0};

Pages::Pages() {}

Pages::~Pages() {}

namespace {

// A field of a file that cannot be right: 10157 naming it.
int bad_field(Status* st, const char* routine, int line, const char* field, int64_t value,
              int page_no = -1) {
  dl_status_fail(st, DL_EXCEPTION, __FILE__, routine, line);
  if (page_no >= 0)
    std::snprintf(st->buffer, sizeof st->buffer, "bad %s in page %d: %lld", field, page_no,
                  static_cast<long long>(value));
  else
    std::snprintf(st->buffer, sizeof st->buffer, "bad %s in the file header: %lld", field,
                  static_cast<long long>(value));
  dl_status_text(st->context, field);
  st->data64[0] = value;
  return st->error;
}

// A column whose datatype has no known size: 10xx naming the column.
int unknown_datatype(Status* st, const char* routine, int line, const Col& col) {
  dl_status_fail(st, DL_TBL_UNKNOWN_DATATYPE, __FILE__, routine, line);
  st->info = col.datatype;
  dl_status_text(st->buffer, col.name);
  return st->error;
}

// Bytes of the longest value `col` holds in character form (a BLOB its
// full length, less the 4-byte length of the system's own BLOB); negative
// for an unknown datatype.
int longest_value(const Col& col) {
  if (col.datatype == DL_DT_BLOB) return col.length;
  if (col.datatype == DL_DT_QVL_BLOB) return col.length - 4;
  return dl_datatype_min_char_size(col.datatype, col.length, col.options);
}

bool is_prefixed(int t) {
  switch (t) {
    case DL_DT_VARCHAR:
    case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_QVL_VARCHAR:
    case DL_DT_CLOB:
    case DL_DT_NATIONAL_CLOB:
    case DL_DT_QVL_CLOB:
    case DL_DT_BLOB:
    case DL_DT_QVL_BLOB: return true;
    default: return false;
  }
}

bool is_zero_ended(int t) {
  return t == DL_DT_CHARACTER || t == DL_DT_NATIONAL_CHARACTER || t == DL_DT_STRING ||
         t == DL_DT_NATIONAL_STRING;
}

bool needs_length(int t) {
  return t == DL_DT_VARCHAR || t == DL_DT_NATIONAL_VARCHAR || t == DL_DT_CLOB ||
         t == DL_DT_NATIONAL_CLOB || t == DL_DT_BLOB;
}

// A positive integer written with digits only (blanks around allowed).
int positive_int(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  if (*s < '0' || *s > '9') return 0;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  while (*end == ' ' || *end == '\t') ++end;
  if (*end || errno || v <= 0 || v > 0x7fffffff) return 0;
  return static_cast<int>(v);
}

int round_up(int64_t n, int64_t m) { return static_cast<int>((n + m - 1) / m * m); }

}  // namespace

// ------------------------------------------------------------ module setting

int Pages::init(Status* status) {
  status->clear();
  if (hash_tbl_factor.load()) return 0;
  int f = 0;
  const char* v = dl_getenv("DL_PAGE_HASH_TBL_FACTOR");
  if (v && *v) f = positive_int(v);
  if (f <= 0) f = DL_PAGE_DEF_HASH_TBL_FACTOR;
  int unset = 0;
  hash_tbl_factor.compare_exchange_strong(unset, f);
  return 0;
}

// ------------------------------------------------------------ options

int Pages::config(const char* option_list, int debug, Status* status) {
  static const char* const r = "Pages::config";
  status->clear();
  if (!option_list || !*option_list) return 0;
  char list[257];
  if (dl_ffl_copy_list(option_list, list, "option_list", __FILE__, r, __LINE__, status))
    return status->error;
  dl_options_t rows[] = {
      {1, "REC_IO", 0, 0, 0, nullptr, 0},
      {1, "BLOCK_IO", 0, 0, 0, nullptr, 0},
      {0, "BLOCKSIZE", 0, 0, 1, nullptr, 0},
  };
  char rest[DL_OPT_REMAINING_SIZE(256)] = "";
  Status engine(0);
  if (dl_partial_options_n(list, rows, 3, &engine, rest, sizeof rest, 0) < 0)
    return dl_ffl_option_fail(status, &engine, __FILE__, r, __LINE__);
  if (fd > 0 && rest[0]) dl_fcntl(fd, rest, debug, status);
  return status->error;
}

// ------------------------------------------------------------ pages

int Pages::get_page_offset(int page_no, int64_t* offset, Status* status) const {
  int counter = header ? get_value(header->page_counter) : 0;
  // A packed row address keeps 32 - row_bits bits for the page number.
  bool packable = row_bits <= 0 || row_bits >= 32 ||
                  static_cast<int64_t>(page_no) < (int64_t{1} << (32 - row_bits));
  if (page_no < 0 || page_no > counter || !packable) {
    dl_status_fail(status, DL_PAGE_OUTSIDE_FILE, __FILE__, "Pages::get_page_offset", __LINE__);
    status->data[0] = page_no;
    std::snprintf(status->buffer, sizeof status->buffer, "outside pages 0 .. %d%s", counter,
                  packable ? "" : " (beyond packed row addresses)");
    return status->error;
  }
  *offset = static_cast<int64_t>(data_offset) + static_cast<int64_t>(page_no) * page_size;
  return 0;
}

void Pages::update_page_cache(Page* page, int debug) {
  if (!header || !page || !page->header || page->header->page_no < 0) return;
  int no = page->header->page_no;
  for (int i = 0; i < DL_PAGE_NUM_CACHED_PAGE_HDRS; ++i) {
    PageHeaderCache& e = header->page_headers[i];
    if (get_value(e.page_no) != no) continue;
    int free_space = page->header->page_size - page->header->eop;
    e.free_space = set_value(static_cast<int32_t>(free_space));
    if (debug)
      dl_trace_msg("   %s: setting free_space=%d for page %d", "Pages::update_page_cache",
                   free_space, no);
    return;
  }
}

int Pages::get_num_rows(unsigned int* num_rows, Status* status) {
  status->clear();
  if (!num_rows) return DL_NULL_ARG(status, "num_rows");
  if (!header) return DL_NULL_ARG(status, "header");
  *num_rows = get_value(header->num_rows);
  return 0;
}

int Pages::close(int debug, Status* status) {
  if (mapped && header && fd > 0) {
    Status later(0);
    dl_imunmap(fd, header, debug, status->error ? &later : status, __FILE__, __LINE__);
  }
  header = nullptr;
  Ffl::close(debug, status);
  return status->error;
}

// ------------------------------------------------------------ file checks

int Pages::check_header(int64_t file_size, Status* status) const {
  static const char* const r = "Pages::check_header";
  status->clear();
  if (!header) return DL_NULL_ARG(status, "header");
  const PagesHeader& h = *header;
  int32_t version = get_value(h.version);
  if (version != DL_PAGE_VERSION) return bad_field(status, r, __LINE__, "version", version);
  int32_t ps = get_value(h.page_size);
  if (ps < DL_PAGE_MIN_PAGE_SIZE || ps > DL_PAGE_MAX_PAGE_SIZE || ps % DL_PAGE_MIN_PAGE_SIZE)
    return bad_field(status, r, __LINE__, "page_size", ps);
  int32_t lps = get_value(h.lob_page_size);
  if (lps < 0 || lps > DL_PAGE_MAX_LOB_PAGE_SIZE || lps % ps || (lob_present && !lps))
    return bad_field(status, r, __LINE__, "lob_page_size", lps);
  int32_t doff = get_value(h.data_offset);
  if (doff < DL_PAGES_HEADER_SIZE || doff > file_size)
    return bad_field(status, r, __LINE__, "data_offset", doff);
  int32_t toff = get_value(h.tbl_offset);
  int32_t tlen = get_value(h.tbl_length);
  if (toff && (toff < DL_PAGES_HEADER_SIZE || tlen < 0 || int64_t{toff} + tlen > doff))
    return bad_field(status, r, __LINE__, "tbl_offset", toff);
  int32_t coff = get_value(h.comments_offset);
  int32_t clen = get_value(h.comments_length);
  if (coff && (coff < DL_PAGES_HEADER_SIZE || clen < 0 || int64_t{coff} + clen > doff))
    return bad_field(status, r, __LINE__, "comments_offset", coff);
  int64_t hlen = get_value(h.hash_length);
  int64_t hoff = get_value(h.hash_offsets[0]);
  if (hlen < 0 || (hlen > 0 && (hoff < doff || hoff + hlen != file_size)))
    return bad_field(status, r, __LINE__, "hash_length", hlen);
  int64_t end = hlen > 0 ? hoff : file_size;
  int32_t counter = get_value(h.page_counter);
  if (counter < 0 || doff + int64_t{counter} * ps > end) {
    dl_status_fail(status, DL_PAGE_OUTSIDE_FILE, __FILE__, r, __LINE__);
    status->data[0] = counter;
    std::snprintf(status->buffer, sizeof status->buffer,
                  "page_counter %d reaches past the end of the file (%lld bytes of pages)",
                  counter, static_cast<long long>(end - doff));
    dl_status_text(status->context, "page_counter");
    return status->error;
  }
  int32_t pages = get_value(h.num_pages);
  if (pages < 0 || pages > counter) return bad_field(status, r, __LINE__, "num_pages", pages);
  // Every entry takes at least min_reclen bytes (1 when not known yet).
  int64_t room = int64_t{counter} * ps;
  int64_t least = min_reclen > 0 ? min_reclen : 1;
  uint32_t rows = get_value(h.num_rows);
  uint32_t deleted = get_value(h.num_deleted);
  if (int64_t{rows} * least > room) return bad_field(status, r, __LINE__, "num_rows", rows);
  if (int64_t{deleted} * least > room)
    return bad_field(status, r, __LINE__, "num_deleted", deleted);
  if (hlen > 0) {
    uint32_t buckets = get_value(h.hash_tbl_size);
    int64_t at = hoff;
    int64_t sum = 0;
    int n = tbl ? tbl->num_idxs : 0;
    if (n < 1 || n > DL_PAGE_MAX_IDXS) return bad_field(status, r, __LINE__, "hash_offsets", n);
    for (int i = 0; i < n; ++i) {
      int64_t o = get_value(h.hash_offsets[i]);
      int64_t l = get_value(h.hash_lengths[i]);
      if (o != at) return bad_field(status, r, __LINE__, "hash_offsets", o);
      if (l < int64_t{buckets} * 4 || l > file_size - o)
        return bad_field(status, r, __LINE__, "hash_lengths", l);
      at += l;
      sum += l;
    }
    if (sum != hlen) return bad_field(status, r, __LINE__, "hash_length", hlen);
  }
  int32_t cur = get_value(h.cur_page_header);
  if (cur < -1 || cur >= DL_PAGE_NUM_CACHED_PAGE_HDRS)
    return bad_field(status, r, __LINE__, "cur_page_header", cur);
  for (int i = 0; i < DL_PAGE_NUM_CACHED_PAGE_HDRS; ++i) {
    int32_t no = get_value(h.page_headers[i].page_no);
    int32_t fs = get_value(h.page_headers[i].free_space);
    int32_t most = lps > ps ? lps : ps;
    if (no < -1 || no >= counter || (no >= 0 && (fs < 0 || fs > most)))
      return bad_field(status, r, __LINE__, "page_headers", no);
  }
  return 0;
}

int Pages::check_page(const Page* page, int page_no, Status* status) const {
  static const char* const r = "Pages::check_page";
  status->clear();
  const PageHeader& h = *page->header;
  if (std::memcmp(h.sentinel, DL_PAGE_SENTINEL, DL_PAGE_SENTINEL_SIZE))
    return bad_field(status, r, __LINE__, "sentinel", h.sentinel[0], page_no);
  if (h.page_no != page_no) return bad_field(status, r, __LINE__, "page_no", h.page_no, page_no);
  bool data = h.page_type == DL_PAGE_TYPE_DATA;
  bool lob = h.page_type == DL_PAGE_TYPE_LOB;
  int size = lob ? lob_page_size : page_size;
  if (h.page_size != size || size <= 0)
    return bad_field(status, r, __LINE__, "page_size", h.page_size, page_no);
  bool trailing = tbl && (tbl->compression & DL_TBL_COMPRESSION_TRAILING);
  int width = 0;
  int olen = 0;
  if (data) width = tbl ? tbl->reclen_length : 0;
  if (lob) width = size < 0x8000 ? 2 : 4;
  if ((data || lob) && trailing) olen = size < 65536 ? 2 : 4;
  int doff = olen ? DL_PAGE_HEADER_SIZE + DL_PAGE_NUM_MAP_ROWS * olen : DL_PAGE_HEADER_SIZE;
  if (h.reclen_length != width)
    return bad_field(status, r, __LINE__, "reclen_length", h.reclen_length, page_no);
  if (h.offset_length != olen)
    return bad_field(status, r, __LINE__, "offset_length", h.offset_length, page_no);
  if (h.row_map_offset != (olen ? DL_PAGE_HEADER_SIZE : 0))
    return bad_field(status, r, __LINE__, "row_map_offset", h.row_map_offset, page_no);
  if (h.data_offset != doff)
    return bad_field(status, r, __LINE__, "data_offset", h.data_offset, page_no);
  if (h.eop < doff || h.eop > size) return bad_field(status, r, __LINE__, "eop", h.eop, page_no);
  int used = h.eop - doff;
  // Fixed-layout entries are total_reclen bytes; others at least their
  // length field and a byte.
  bool fixed = data && !olen;
  int least = fixed ? (tbl && tbl->total_reclen > 0 ? tbl->total_reclen : 1) : width + 1;
  if (h.num_rows < 0 || (data || lob ? h.num_rows > used / least : h.num_rows != 0))
    return bad_field(status, r, __LINE__, "num_rows", h.num_rows, page_no);
  if (h.num_deleted < 0 || h.num_deleted > h.num_rows)
    return bad_field(status, r, __LINE__, "num_deleted", h.num_deleted, page_no);
  if (fixed && used != h.num_rows * least)
    return bad_field(status, r, __LINE__, "eop", h.eop, page_no);
  int mapped_rows = h.num_rows < DL_PAGE_NUM_MAP_ROWS ? h.num_rows : DL_PAGE_NUM_MAP_ROWS;
  for (int i = 0; olen && i < mapped_rows; ++i) {
    int at = page->get_map_offset(i);
    if (at < doff || at >= h.eop) return bad_field(status, r, __LINE__, "row map", at, page_no);
  }
  return 0;
}

// ------------------------------------------------------------ table evaluation

char Pages::col_form(int c) const {
  if (!comp_cols || !comp_cols[c]) return 'W';
  if (lob_cols[c]) return 'L';
  if (datalength_cols[c] > 0) return 'P';
  if (is_zero_ended(tbl->cols[c].datatype)) return 'Z';
  return 'N';
}

namespace {

template <typename T>
int new_array(int hid, T** out, size_t n, const char* what, Status* status) {
  *out = dl_tbl_new_array<T>(hid, n, __FILE__, __LINE__);
  if (!*out)
    return dl_ffl_nomem(status, what, n * sizeof(T), __FILE__, "Pages::eval_tbl", __LINE__);
  std::memset(static_cast<void*>(*out), 0, n * sizeof(T));
  return 0;
}

template <typename T>
void drop_array(int hid, T** p) {
  if (*p) dl_mem_idelete_array<T>(hid, *p, __FILE__, __LINE__);
  *p = nullptr;
}

}  // namespace

// One pass over the columns: storage class, prefix widths and the bounds
// of a stored row's data.
int Pages::column_pass(Status* status) {
  static const char* const r = "Pages::eval_tbl";
  bool trailing = tbl->compression & DL_TBL_COMPRESSION_TRAILING;
  min_reclen = max_reclen = 0;
  lob_present = false;
  flip_data = false;
  int64_t lo = 0;
  int64_t hi = 0;
  for (int c = 0; c < tbl->num_cols; ++c) {
    const Col& col = tbl->cols[c];
    int t = col.datatype;
    int len = col.length;
    int n = col.occurrences;
    if (len <= 0 || len > DL_PAGE_MAX_LOB_PAGE_SIZE)
      return bad_field(status, r, __LINE__, "column length", len);
    if (n <= 0 || int64_t{len} * n > DL_PAGE_MAX_LOB_PAGE_SIZE)
      return bad_field(status, r, __LINE__, "column occurrences", n);
    if (needs_length(t) && !trailing) {
      dl_status_fail(status, DL_FFL_NO_DATA_LENGTH, __FILE__, r, __LINE__);
      dl_status_text(status->buffer, dl_data_token(t));
      return status->error;
    }
    flip_cols[c] = dl_datatype_endian_sensitive(t, len) != 0;
    if (flip_cols[c]) flip_data = true;
    comp_cols[c] = lob_cols[c] = false;
    datalength_cols[c] = 0;
    int64_t big = len;
    int64_t small = len;
    if (trailing) {
      int m = dl_datatype_min_char_size(t, len, col.options);
      if (m < 0) return unknown_datatype(status, r, __LINE__, col);
      bool varying = false;
      if (dl_datatype_class(t) == DL_CLASS_CHARACTER && (needs_length(t) || m >= 5)) {
        varying = true;
      } else if (t == DL_DT_BLOB) {
        varying = true;
        m = len;
      } else if (t == DL_DT_QVL_BLOB && len - 4 > 4) {
        varying = true;
        m = len - 4;
      }
      if (varying) {
        comp_cols[c] = true;
        if (is_prefixed(t)) {
          if (m >= DL_PAGE_MIN_LOB_SIZE) {
            lob_cols[c] = true;
            lob_present = true;
            datalength_cols[c] = DL_PAGE_LOB_DATALENGTH;
            big = small = 4;
          } else {
            datalength_cols[c] = static_cast<char>(m <= 127 ? 1 : m <= 32767 ? 2 : 4);
            big = m + datalength_cols[c];
            small = datalength_cols[c];
          }
        } else if (is_zero_ended(t)) {
          big = m + 1;
          small = 1;
        } else {
          big = m;
          small = 0;
        }
      }
    }
    hi += big * n;
    lo += small * n;
  }
  if (hi > 0x7fffffff) return bad_field(status, r, __LINE__, "row length", hi);
  max_reclen = static_cast<int>(hi);
  min_reclen = static_cast<int>(lo);
  return 0;
}

int Pages::eval_tbl(Status* status) {
  static const char* const r = "Pages::eval_tbl";
  if (Ffl::eval_tbl(status)) return status->error;
  int hid = this->hid();
  int nc = tbl->num_cols;
  if (nc <= 0) return bad_field(status, r, __LINE__, "num_cols", nc);
  drop_array(hid, &datalength_cols);
  drop_array(hid, &comp_cols);
  drop_array(hid, &flip_cols);
  drop_array(hid, &lob_cols);
  drop_array(hid, &key_offsets);
  drop_array(hid, &cur_key);
  drop_array(hid, &cur_key_offsets);
  drop_array(hid, &cur_key_lengths);
  size_t n = static_cast<size_t>(nc);
  if (new_array(hid, &datalength_cols, n, "this->datalength_cols", status) ||
      new_array(hid, &comp_cols, n, "this->comp_cols", status) ||
      new_array(hid, &flip_cols, n, "this->flip_cols", status) ||
      new_array(hid, &lob_cols, n, "this->lob_cols", status))
    return status->error;
  if (tbl->num_idxs > DL_PAGE_MAX_IDXS)
    return bad_field(status, r, __LINE__, "num_idxs", tbl->num_idxs);
  if (tbl->num_idxs > 0 &&
      new_array(hid, &key_offsets, static_cast<size_t>(tbl->num_idxs), "this->key_offsets",
                status))
    return status->error;
  if (column_pass(status)) return status->error;
  // Rows that would shrink by 15 bytes or less, or by less than a fifth,
  // are faster in the fixed layout.
  uint8_t& comp = tbl->compression;
  if ((comp & DL_TBL_COMPRESSION_TRAILING) && !(comp & DL_TBL_COMPRESSION_ALWAYS) &&
      !data_length_needed && !lob_present) {
    int saved = max_reclen - min_reclen;
    if (saved <= 15 || tbl->data_reclen <= 0 ||
        static_cast<double>(saved) / tbl->data_reclen < 0.2) {
      comp = static_cast<uint8_t>(comp & ~DL_TBL_COMPRESSION_TRAILING);
      if (column_pass(status)) return status->error;
    }
  }
  bool trailing = comp & DL_TBL_COMPRESSION_TRAILING;
  if (trailing) {
    min_reclen += tbl->reclen_length;
    max_reclen += tbl->reclen_length;
    tbl->rowid_length = norowids ? 0 : 4;
  } else {
    tbl->reclen_length = tbl->deletes ? 1 : 0;
    min_reclen += tbl->reclen_length;
    max_reclen += tbl->reclen_length;
    tbl->rowid_length = 0;
    norowids = false;
  }
  min_reclen += tbl->rowid_length;
  max_reclen += tbl->rowid_length;
  if (tbl->null_indicators) {
    tbl->null_ind_length = static_cast<uint16_t>((nc + 7) / 8);
    min_reclen += tbl->null_ind_length;
    max_reclen += tbl->null_ind_length;
  }
  if (page_size == 0)
    page_size = (min_reclen + max_reclen) / 2 * DL_PAGE_DEF_ROWS_PER_PAGE + (trailing ? 128 : 0) +
                DL_PAGE_HEADER_SIZE;
  if (page_size <= 0) return bad_field(status, r, __LINE__, "page_size", page_size);
  if (page_size % DL_PAGE_MIN_PAGE_SIZE) page_size = round_up(page_size, DL_PAGE_MIN_PAGE_SIZE);
  page_header_size = !trailing ? 56 : page_size <= 65535 ? 120 : 184;
  if (page_size > DL_PAGE_MAX_PAGE_SIZE) {
    if (max_reclen > DL_PAGE_MAX_PAGE_SIZE - page_header_size) {
      dl_status_fail(status, DL_PAGE_ROW_TOO_LONG, __FILE__, r, __LINE__);
      status->data[0] = max_reclen;
      status->data[1] = DL_PAGE_MAX_PAGE_SIZE - page_header_size;
      return status->error;
    }
    page_size = DL_PAGE_MAX_PAGE_SIZE;
    page_header_size = trailing ? 184 : 56;
  }
  if (lob_present && lob_page_size == 0) {
    // Room for the page header, the row map, the entry's length field and
    // the value's prefix besides the longest value.
    int64_t most = 0;
    for (int c = 0; c < nc; ++c) {
      if (!lob_cols[c]) continue;
      const Col& col = tbl->cols[c];
      int m = longest_value(col);
      if (m < 0) return unknown_datatype(status, r, __LINE__, col);
      int64_t need = int64_t{m} + DL_PAGE_LOB_DATALENGTH + 4 + 184;
      if (need > most) most = need;
    }
    int64_t size = (most + page_size - 1) / page_size * page_size;
    if (size > DL_PAGE_MAX_LOB_PAGE_SIZE) {
      dl_status_fail(status, DL_PAGE_ROW_TOO_LONG, __FILE__, r, __LINE__);
      status->data[0] = static_cast<int>(size);
      status->data[1] = DL_PAGE_MAX_LOB_PAGE_SIZE;
      return status->error;
    }
    lob_page_size = static_cast<int>(size);
  }
  if (lob_present) lob_page_header_size = lob_page_size <= 65535 ? 120 : 184;
  if (trailing && tbl->reclen_length == 0) {
    tbl->reclen_length = page_size < 32768 ? 2 : 4;
    min_reclen += tbl->reclen_length;
    max_reclen += tbl->reclen_length;
  }
  // A row must fit an empty page whatever page size was asked for.
  if (max_reclen > page_size - page_header_size) {
    dl_status_fail(status, DL_PAGE_ROW_TOO_LONG, __FILE__, r, __LINE__);
    status->data[0] = max_reclen;
    status->data[1] = page_size - page_header_size;
    return status->error;
  }
  tbl->calculate_derived();
  row_bits = 0;
  while ((2 << row_bits) <= page_size) ++row_bits;
  return eval_keys(status);
}

int Pages::eval_keys(Status* status) {
  static const char* const r = "Pages::eval_tbl";
  bool trailing = tbl->compression & DL_TBL_COMPRESSION_TRAILING;
  max_key_length = 0;
  int most_parts = 0;
  for (int k = 0; k < tbl->num_idxs; ++k) {
    const Idx& x = tbl->idxs[k];
    int64_t key = 0;
    if (x.num_idxcs <= 0 || !x.idxcs)
      return bad_field(status, r, __LINE__, "index components", x.num_idxcs);
    for (int j = 0; j < x.num_idxcs; ++j) {
      const Idxc& ic = x.idxcs[j];
      if (ic.col_num < 0 || ic.col_num >= tbl->num_cols)
        return bad_field(status, r, __LINE__, "index column", ic.col_num);
      const Col& col = tbl->cols[ic.col_num];
      const char* why = nullptr;
      if (col.occurrences > 1) why = "column occurrences > 1";
      else if (ic.offset > 0 || ic.length != col.length) why = "idxc not full column";
      if (why) {
        dl_status_fail(status, DL_STATS_IDX_ORDINAL, __FILE__, r, __LINE__);
        status->info = k;
        dl_status_text(status->buffer, why);
        return status->error;
      }
      char form = col_form(ic.col_num);
      if (form == 'W') {
        key += col.length;
        continue;
      }
      int m = longest_value(col);
      if (m < 0) return unknown_datatype(status, r, __LINE__, col);
      key += form == 'Z' ? int64_t{m} + 1 : int64_t{m} + datalength_cols[ic.col_num];
    }
    if (key > 0x7fffffff) return bad_field(status, r, __LINE__, "key length", key);
    if (key > max_key_length) max_key_length = static_cast<int>(key);
    if (x.num_idxcs > most_parts) most_parts = x.num_idxcs;
    key_offsets[k] = trailing && x.num_idxcs == 1 && x.idxcs[0].col_num != 0 ? 4 : 0;
  }
  int hid = this->hid();
  if (max_key_length > 0 &&
      new_array(hid, &cur_key, static_cast<size_t>(max_key_length), "this->cur_key", status))
    return status->error;
  if (most_parts > 0 &&
      (new_array(hid, &cur_key_offsets, static_cast<size_t>(most_parts), "this->cur_key_offsets",
                 status) ||
       new_array(hid, &cur_key_lengths, static_cast<size_t>(most_parts), "this->cur_key_lengths",
                 status)))
    return status->error;
  return 0;
}

}  // namespace dl
