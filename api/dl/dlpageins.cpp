// Paged rows: insert and page allocation. Rows are encoded into the page in
// hand, a page remembered in the header's page-header cache, a page found
// by a forward scan, or a new page; trailing-compressed rows that need a
// new page are encoded on the dummy page first so that the page is chosen
// for their real length. Large-object values go to large-object pages.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dlcommon.h"
#include "dldata.h"
#include "dlmem.h"
#include "dlpage.h"
#include "dlsprint.h"
#include "dltime.h"
#include "dltrace.h"

namespace dl {

namespace {

constexpr int kMachineOrder = DL_TBL_LITTLE_ENDIAN;

// Byte-order options that tell the converter the order of the caller's
// value when it is the table's rather than the machine's.
uint32_t in_order_options(const Tbl* tbl, bool noflip) {
  if (!noflip || tbl->endian == kMachineOrder) return 0;
  return tbl->endian == DL_TBL_BIG_ENDIAN ? DL_DATA_OPT_INBIG : DL_DATA_OPT_INLTL;
}

bool is_qvl_varying(int t) {
  return t == DL_DT_QVL_VARCHAR || t == DL_DT_QVL_CLOB || t == DL_DT_QVL_BLOB;
}
bool is_national_varying(int t) { return t == DL_DT_NATIONAL_VARCHAR || t == DL_DT_NATIONAL_CLOB; }
bool is_plain_varying(int t) { return t == DL_DT_VARCHAR || t == DL_DT_CLOB || t == DL_DT_BLOB; }

uint32_t read_u32(const unsigned char* p, bool reversed) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return reversed ? Pages::reverse(v) : v;
}

}  // namespace

// ------------------------------------------------------------ failure fills

int Pages::row_fail(Status* status, int error, const char* routine, int line, const char* fmt,
                    ...) {
  dl_status_fail(status, error, __FILE__, routine, line);
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(status->context, sizeof status->context, fmt, ap);
    va_end(ap);
    dl_status_text(status->buffer, status->context);
  }
  return status->error;
}

int Pages::not_page_type(Status* status, const Page* page, const char* what, const char* routine,
                         int line) {
  dl_status_fail(status, DL_PAGE_OUTSIDE_FILE, __FILE__, routine, line);
  dl_status_text(status->buffer, what);
  status->data[0] = page->header ? page->header->page_no : -1;
  return status->error;
}

int Pages::row_nomem(Status* status, const char* what, size_t bytes, const char* routine,
                     int line) {
  return dl_ffl_nomem(status, what, bytes, __FILE__, routine, line);
}

// ------------------------------------------------------------ page helpers

bool Pages::holds(const Page* page) {
  return page && page->header && page->data && page->header->page_no >= 0;
}

int Pages::page_units(const Page* page) const {
  int units = page_size > 0 ? page->header->page_size / page_size : 1;
  return units > 0 ? units : 1;
}

int Pages::new_page_no() const {
  int n = get_value(header->page_counter);
  for (const Page* p : {current_page, dummy_page, lob_page})
    if (holds(p) && p->header->page_no + page_units(p) > n)
      n = p->header->page_no + page_units(p);
  return n;
}

// A packed row address holds the page number in the bits above row_bits and
// the entry number below them: a page past that range, or an entry number
// that no longer fits, cannot be addressed.
bool Pages::page_addressable(int page_no) const {
  return page_no >= 0 && (row_bits >= 32 || (static_cast<uint64_t>(page_no) >> (32 - row_bits)) == 0);
}

bool Pages::entries_left(const Page* page) const {
  return row_bits >= 31 || page->header->num_rows < (1 << row_bits);
}

bool Pages::room_for(const Page* page, unsigned char type, int length) const {
  const PageHeader* h = page->header;
  return h->page_type == type && h->page_size - h->eop >= length && entries_left(page);
}

int Pages::hold_page(Page* page, int page_no, unsigned char type, int size, int debug,
                     Status* status) {
  status->clear();
  if (holds(page) && page->header->page_no == page_no) return 0;
  if (holds(page) && page->dirty && write_page(page, debug, status)) return status->error;
  if (!page_addressable(page_no)) {
    dl_status_fail(status, DL_PAGE_OUTSIDE_FILE, __FILE__, "Pages::get_insert_page", __LINE__);
    status->data[0] = page_no;
    dl_status_text(status->buffer, "page number beyond packed row addresses");
    return status->error;
  }
  if (page_no >= get_value(header->page_counter)) return page_new(page, page_no, type, size, status);
  return read_page(page, page_no, debug, status);
}

// ------------------------------------------------------------ page choice

int Pages::get_insert_page(Page* page, unsigned char type, int length, int* page_no, int debug,
                           Status* status) {
  status->clear();
  if (holds(page) && room_for(page, type, length)) {
    *page_no = page->header->page_no;
    return 0;
  }
  for (int i = 0; i < DL_PAGE_NUM_CACHED_PAGE_HDRS; ++i) {
    const PageHeaderCache& e = header->page_headers[i];
    int no = get_value(e.page_no);
    int free_space = get_value(e.free_space);
    if (no < 0 || get_value(e.page_type) != type || free_space < length) continue;
    // The cache does not know how many entries a page holds: a page that
    // can take no further addressable entry is passed over.
    if (holds(page) && page->header->page_no == no && !entries_left(page)) continue;
    if (debug)
      dl_trace_msg("   %s: picking page %d, needed length: %d, free_space: %d\n",
                   "Pages::get_insert_page", no, length, free_space);
    *page_no = no;
    return 0;
  }
  if (holds(page) && page->dirty && write_page(page, debug, status)) return status->error;
  int counter = get_value(header->page_counter);
  int n = holds(page) ? page->header->page_no + page_units(page) : 0;
  while (n < counter) {
    if (read_page(page, n, debug, status)) return status->error;
    if (room_for(page, type, length)) {
      *page_no = n;
      return 0;
    }
    n += page_units(page);
  }
  *page_no = new_page_no();
  return 0;
}

int Pages::page_new(Page* page, int page_no, unsigned char type, int size, Status* status) {
  status->clear();
  if (!page->data && new_page(page, status)) return status->error;
  auto* h = static_cast<PageHeader*>(page->data);
  std::memset(page->data, 0xFF, static_cast<size_t>(size));
  std::memcpy(h->sentinel, DL_PAGE_SENTINEL, DL_PAGE_SENTINEL_SIZE);
  h->page_no = page_no;
  h->page_size = size;
  h->page_type = type;
  h->endian = kMachineOrder;
  bool compressed = (tbl->compression & DL_TBL_COMPRESSION_TRAILING) != 0;
  h->reclen_length = 0;
  h->offset_length = 0;
  h->row_map_offset = 0;
  h->data_offset = DL_PAGE_HEADER_SIZE;
  if (type == DL_PAGE_TYPE_DATA || type == DL_PAGE_TYPE_LOB) {
    if (type == DL_PAGE_TYPE_DATA) h->reclen_length = tbl->reclen_length;
    else h->reclen_length = size < 0x8000 ? 2 : 4;
    if (compressed) {
      h->offset_length = size < 65536 ? 2 : 4;
      h->row_map_offset = DL_PAGE_HEADER_SIZE;
      h->data_offset = DL_PAGE_HEADER_SIZE + DL_PAGE_NUM_MAP_ROWS * h->offset_length;
    }
  }
  h->num_rows = 0;
  h->num_deleted = 0;
  h->eop = h->data_offset;
  h->update_counter = -1;
  h->wastage = size - h->data_offset;
  page->set_header(h, page->data, tbl);
  if (page_no < 0) return 0;
  page->dirty = true;  // exists only in memory until written
  if (type == DL_PAGE_TYPE_DATA || type == DL_PAGE_TYPE_LOB) {
    header->num_pages = set_value(get_value(header->num_pages) + 1);
    header->wastage = set_value(get_value(header->wastage) + h->wastage);
  }
  return 0;
}

int Pages::use_dummy_page(Status* status) {
  status->clear();
  int size = max_reclen + page_header_size;
  if (!dummy_page) {
    Page* page = new (std::nothrow) Page;
    if (!page) return row_nomem(status, "this->dummy_page", sizeof(Page), "Pages::use_dummy_page",
                                __LINE__);
    dl_mem_iregister(hid(), DL_MEM_REG_OBJECT, new MemObjectTracker<Page>(page), 1, sizeof(Page),
                     __FILE__, __LINE__);
    void* b = dl_mem_imalloc(hid(), static_cast<size_t>(size), 8, __FILE__, __LINE__);
    if (!b) return row_nomem(status, "b", static_cast<size_t>(size), "Pages::use_dummy_page",
                             __LINE__);
    page->set_header(static_cast<PageHeader*>(b), b, tbl);
    dummy_page = page;
    current_page = page;
    return page_new(page, -1, DL_PAGE_TYPE_DATA, size, status);
  }
  current_page = dummy_page;
  PageHeader* h = dummy_page->header;
  h->num_rows = 0;
  h->num_deleted = 0;
  h->update_counter = -1;
  h->eop = h->data_offset;
  h->wastage = h->page_size - h->data_offset;
  dummy_page->set_header(h, dummy_page->data, tbl);
  return 0;
}

int Pages::next_rowid(unsigned* rowid, Status* status) {
  status->clear();
  unsigned counter = get_value(header->rowid_counter);
  if (counter == 0xFFFFFFFFu)
    return dl_status_fail(status, DL_PAGE_ROWIDS_EXHAUSTED, __FILE__, "Pages::next_rowid", __LINE__);
  header->rowid_counter = set_value(counter + 1);
  *rowid = counter + 1;
  return 0;
}

// ------------------------------------------------------------ blank test

bool Pages::page_data_is_blank(void* value, int datatype, int length, unsigned char value_endian,
                               int data_length, Status* status) {
  status->clear();
  if (data_length == DL_PAGE_DATA_LENGTH_UNKNOWN &&
      page_data_length(value, datatype, length, value_endian, &data_length, status))
    return true;
  if (data_length == -1) return true;
  const auto* v = static_cast<const unsigned char*>(value);
  switch (datatype) {
    case DL_DT_CHARACTER: {
      int n = data_length < length ? data_length : length;
      for (int i = 0; i < n; ++i)
        if (v[i] != ' ') return false;
      return true;
    }
    case DL_DT_NATIONAL_CHARACTER: {
      // Measured in a buffer of its own: the row being encoded may be the
      // temporary buffer (update).
      int room = data_length / 2 + 1;
      std::unique_ptr<unsigned char[]> text(new (std::nothrow) unsigned char[room > 0 ? room : 1]);
      if (!text) {
        row_nomem(status, "blank test", static_cast<size_t>(room), "Pages::page_data_is_blank",
                  __LINE__);
        return true;
      }
      uint32_t converted = 0;
      int rc = dl_data_convert(value, datatype, data_length, text.get(), DL_DT_STRING, room,
                               DL_DATA_OPT_DATALEN | in_order_options(tbl, value_endian != kMachineOrder),
                               &converted);
      if (rc < 0) {
        dl_status_fail(status, rc, __FILE__, "Pages::page_data_is_blank", __LINE__);
        status->warn = 0;
        status->info = 0;
        return true;
      }
      return converted <= 1;
    }
    case DL_DT_STRING: return data_length <= 1;
    case DL_DT_NATIONAL_STRING: return data_length <= 2;
    case DL_DT_VARCHAR:
    case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_CLOB:
    case DL_DT_NATIONAL_CLOB:
    case DL_DT_BLOB: return data_length == 0;
    case DL_DT_QVL_VARCHAR:
    case DL_DT_QVL_CLOB:
    case DL_DT_QVL_BLOB: return data_length == 4;
    default: return false;
  }
}

// ------------------------------------------------------------ large objects

int Pages::lob_insert(int col, int length, const void* buffer, unsigned* pr, int debug,
                      Status* status) {
  status->clear();
  int length_field = lob_page_size >= 0x8000 ? 4 : 2;
  int64_t needed = static_cast<int64_t>(length) + DL_PAGE_LOB_DATALENGTH + length_field;
  if (length < 0 || needed > static_cast<int64_t>(lob_page_size) - lob_page_header_size)
    return row_fail(status, DL_EXCEPTION, "Pages::lob_insert", __LINE__,
                    "large object of %d bytes does not fit a large-object page of %d", length,
                    lob_page_size);
  int page_no = 0;
  if (get_insert_page(lob_page, DL_PAGE_TYPE_LOB, static_cast<int>(needed), &page_no, debug,
                      status) ||
      hold_page(lob_page, page_no, DL_PAGE_TYPE_LOB, lob_page_size, debug, status))
    return status->error;
  if (lob_page->header->page_type != DL_PAGE_TYPE_LOB)
    return not_page_type(status, lob_page, "it is not a lob page", "Pages::lob_insert", __LINE__);
  // A page picked from the header's cache may have run out of addressable
  // entries, or be stale: a fresh large-object page takes the value then.
  if (!room_for(lob_page, DL_PAGE_TYPE_LOB, static_cast<int>(needed)) &&
      hold_page(lob_page, new_page_no(), DL_PAGE_TYPE_LOB, lob_page_size, debug, status))
    return status->error;

  PageHeader* h = lob_page->header;
  int row = h->num_rows;
  int offset = h->eop;
  if (row < DL_PAGE_NUM_MAP_ROWS) lob_page->set_map_offset(row, offset);
  auto* entry = static_cast<unsigned char*>(lob_page->data) + offset;
  set_col_int(entry + length_field, static_cast<unsigned>(length), DL_PAGE_LOB_DATALENGTH);
  if (length > 0) std::memcpy(entry + length_field + DL_PAGE_LOB_DATALENGTH, buffer, length);
  if (tbl->encryption == 1)
    dl_page_encrypt(tbl, entry + length_field, entry + length_field,
                    DL_PAGE_LOB_DATALENGTH + length);
  int entry_length = static_cast<int>(needed);
  h->eop += entry_length;
  h->wastage -= entry_length;
  header->wastage = set_value(get_value(header->wastage) - entry_length);
  h->num_rows += 1;
  update_page_cache(lob_page, debug);
  lob_page->set_row_length(offset, entry_length);
  lob_page->dirty = true;
  *pr = PageRow{h->page_no, row}.compress(row_bits);
  return 0;
}

// ------------------------------------------------------------ row encoder

// The data length the caller gave for a requested column, or -2.
int Pages::given_length(int k, unsigned row_of_insert) const {
  if (!nis || k < 0 || !nis[k]) return DL_PAGE_DATA_LENGTH_UNKNOWN;
  return nis[k][row_of_insert];
}

int Pages::decide_null(int c, int k, const unsigned char* value, unsigned row_of_insert,
                       bool* is_null, Status* status) {
  status->clear();
  *is_null = false;
  if (req_cols && !req_cols[c]) {
    *is_null = true;
    return 0;
  }
  int given = given_length(k, row_of_insert);
  if (given == -1) {
    *is_null = true;
    return 0;
  }
  if (!blank_to_null) return 0;
  const Col& col = tbl->cols[c];
  unsigned char order = noflip ? tbl->endian : static_cast<unsigned char>(kMachineOrder);
  *is_null = page_data_is_blank(const_cast<unsigned char*>(value), col.datatype, col.length,
                                order, given, status);
  return status->error;
}

// A caller's length for a value of column c: checked against the column
// so that no value is read past its place in the caller's row.
int Pages::check_length(int c, int given, int low, int high, Status* status) {
  if (given >= low && given <= high) return 0;
  return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__,
                  "data length %d of column %s outside %d..%d", given, tbl->cols[c].name, low,
                  high);
}

// The value of one occurrence of a large-object column: its bytes and
// their count (converted into `scratch` for the national types).
int Pages::lob_value(int c, const unsigned char* src, int given, unsigned char** scratch,
                     const unsigned char** value, int* length, Status* status) {
  const Col& col = tbl->cols[c];
  int t = col.datatype;
  if (is_plain_varying(t)) {
    if (check_length(c, given, 0, col.length, status)) return status->error;
    *value = src;
    *length = given;
    return 0;
  }
  if (is_qvl_varying(t)) {
    int n = given >= 0 ? given - 4
                       : static_cast<int>(read_u32(src, noflip && tbl->endian != kMachineOrder));
    if (check_length(c, n, 0, col.length - 4, status)) return status->error;
    *value = src + 4;
    *length = n;
    return 0;
  }
  if (is_national_varying(t)) {
    if (check_length(c, given, 0, col.length, status)) return status->error;
    int room = col.length / 2;
    *scratch = new (std::nothrow) unsigned char[room > 0 ? room : 1];
    if (!*scratch) return row_nomem(status, "b2", static_cast<size_t>(room), "Pages::page_insert",
                                    __LINE__);
    uint32_t converted = 0;
    int rc = dl_data_convert(src, t, given, *scratch, DL_DT_CLOB, room,
                             col.options | DL_DATA_OPT_DATALEN | in_order_options(tbl, noflip),
                             &converted);
    if (rc < 0) return dl_status_fail(status, rc, __FILE__, "Pages::page_insert", __LINE__);
    *value = *scratch;
    *length = static_cast<int>(converted);
    return 0;
  }
  return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__, "insert datatype not handled");
}

// Writes the stored form of one occurrence of column c at `out`; `*size`
// receives its size.
int Pages::encode_value(int c, const unsigned char* src, int given, bool is_null,
                        unsigned char* out, int* size, int debug, Status* status) {
  status->clear();
  const Col& col = tbl->cols[c];
  int t = col.datatype;
  int L = col.length;
  char form = col_form(c);
  bool table_order_differs = tbl->endian != kMachineOrder;
  *size = 0;
  if (is_null) {
    if (tbl->null_indicators) return 0;
    switch (form) {
      case 'W':
        dl_data_mimic_NULL(out, t, L);
        if (table_order_differs && flip_cols[c]) {
          std::unique_ptr<unsigned char[]> tmp(new (std::nothrow) unsigned char[L]);
          if (!tmp) return row_nomem(status, "b2", static_cast<size_t>(L), "Pages::page_insert",
                                     __LINE__);
          std::memcpy(tmp.get(), out, L);
          dl_data_datatype_flip(tmp.get(), t, L, out);
        }
        *size = L;
        return 0;
      case 'Z':
        out[0] = 0;
        *size = 1;
        return 0;
      case 'L': {
        unsigned pr = 0;
        if (lob_insert(c, 0, nullptr, &pr, debug, status)) return status->error;
        set_col_int(out, pr, 4);
        *size = 4;
        return 0;
      }
      case 'P':
        if (datalength_cols[c] > 0) {
          std::memset(out, 0, datalength_cols[c]);
          *size = datalength_cols[c];
          return 0;
        }
        break;
      default: break;
    }
    return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__, "insert datatype not handled");
  }

  switch (form) {
    case 'W':
      if (table_order_differs && flip_cols[c] && !noflip) dl_data_datatype_flip(src, t, L, out);
      else std::memcpy(out, src, L);
      *size = L;
      return 0;
    case 'L': {
      unsigned char* converted = nullptr;
      const unsigned char* value = nullptr;
      int length = 0;
      unsigned pr = 0;
      int rc = lob_value(c, src, given, &converted, &value, &length, status);
      std::unique_ptr<unsigned char[]> scratch(converted);
      if (rc ||
          lob_insert(c, length, value, &pr, debug, status))
        return status->error;
      set_col_int(out, pr, 4);
      *size = 4;
      return 0;
    }
    case 'Z':
      if (t == DL_DT_CHARACTER) {
        int n = L;
        while (n > 0 && src[n - 1] == ' ') --n;
        std::memcpy(out, src, n);
        out[n] = 0;
        *size = n + 1;
        return 0;
      }
      if (t == DL_DT_STRING) {
        // Stored as its text and one zero byte, whatever length was given.
        int limit = L;
        if (given != DL_PAGE_DATA_LENGTH_UNKNOWN) {
          if (check_length(c, given, 1, L, status)) return status->error;
          limit = given;
        }
        int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(src), limit));
        if (n == L)
          return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__,
                          "value of column %s has no terminating zero within %d bytes", col.name, L);
        std::memcpy(out, src, n);
        out[n] = 0;
        *size = n + 1;
        return 0;
      }
      if (t == DL_DT_NATIONAL_CHARACTER || t == DL_DT_NATIONAL_STRING) {
        int from = L;
        if (given != DL_PAGE_DATA_LENGTH_UNKNOWN) {
          if (check_length(c, given, 0, L, status)) return status->error;
          from = given;
        }
        uint32_t converted = 0;
        int rc = dl_data_convert(src, t, from, out, DL_DT_STRING, L / 2 + 1,
                                 col.options | DL_DATA_OPT_DATALEN | in_order_options(tbl, noflip),
                                 &converted);
        if (rc < 0) return dl_status_fail(status, rc, __FILE__, "Pages::page_insert", __LINE__);
        if (converted < 1 || converted > static_cast<uint32_t>(L / 2 + 1))
          return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__,
                          "converted length %u of column %s", converted, col.name);
        out[converted - 1] = 0;
        *size = static_cast<int>(converted);
        return 0;
      }
      break;
    case 'P': {
      int w = datalength_cols[c];
      if (w <= 0) break;
      if (is_plain_varying(t)) {
        if (check_length(c, given, 0, L, status)) return status->error;
        set_col_int(out, static_cast<unsigned>(given), w);
        std::memcpy(out + w, src, given);
        *size = w + given;
        return 0;
      }
      if (is_qvl_varying(t)) {
        int n = given >= 0 ? given - 4
                           : static_cast<int>(read_u32(src, noflip && table_order_differs));
        if (check_length(c, n, 0, L - 4, status)) return status->error;
        set_col_int(out, static_cast<unsigned>(n), w);
        std::memcpy(out + w, src + 4, n);
        *size = w + n;
        return 0;
      }
      if (is_national_varying(t)) {
        if (check_length(c, given, 0, L, status)) return status->error;
        uint32_t converted = 0;
        int rc = dl_data_convert(src, t, given, out + w, DL_DT_CLOB, L / 2,
                                 col.options | DL_DATA_OPT_DATALEN | in_order_options(tbl, noflip),
                                 &converted);
        if (rc < 0) return dl_status_fail(status, rc, __FILE__, "Pages::page_insert", __LINE__);
        set_col_int(out, converted, w);
        *size = w + static_cast<int>(converted);
        return 0;
      }
      break;
    }
    default: break;
  }
  return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__, "insert datatype not handled");
}

int Pages::encode_compressed(const unsigned char* row, unsigned row_of_insert, unsigned char* ni,
                             unsigned char* out, int* size, int debug, Status* status) {
  unsigned char* start = out;
  int k = 0;
  for (int c = 0; c < tbl->num_cols; ++c) {
    const Col& col = tbl->cols[c];
    bool requested = !req_cols || req_cols[c];
    int kc = requested ? k : -1;
    bool is_null = false;
    if (decide_null(c, kc, row, row_of_insert, &is_null, status)) return status->error;
    if (tbl->null_indicators) {
      if (is_null) DL_TBL_SET_NI(ni, c);
      else ni[c / 8] &= static_cast<unsigned char>(~(1u << (c % 8)));
    }
    int given = requested ? given_length(k, row_of_insert) : DL_PAGE_DATA_LENGTH_UNKNOWN;
    for (int o = 0; o < col.occurrences; ++o) {
      int n = 0;
      if (encode_value(c, row, given, is_null, out, &n, debug, status)) return status->error;
      out += n;
      row += col.length;
    }
    if (requested) ++k;
  }
  *size = static_cast<int>(out - start);
  return 0;
}

int Pages::encode_fixed(const unsigned char* row, unsigned row_of_insert, unsigned char* ni,
                        unsigned char* out, Status* status) {
  bool table_order_differs = tbl->endian != kMachineOrder;
  if (req_cols || nis || blank_to_null) {
    bool copied = false;
    int k = 0;
    int offset = 0;
    for (int c = 0; c < tbl->num_cols; ++c) {
      const Col& col = tbl->cols[c];
      bool requested = !req_cols || req_cols[c];
      bool is_null = false;
      if (decide_null(c, requested ? k : -1, row + offset, row_of_insert, &is_null, status))
        return status->error;
      if (tbl->null_indicators) {
        if (is_null) DL_TBL_SET_NI(ni, c);
        else ni[c / 8] &= static_cast<unsigned char>(~(1u << (c % 8)));
      }
      if (is_null) {
        if (!copied) {
          // The caller's row is never changed: pseudo-NULLs go into a copy.
          if (alloc_temp_buffer(static_cast<size_t>(tbl->data_reclen), status)) return status->error;
          if (row != b2) std::memcpy(b2, row, tbl->data_reclen);
          row = b2;
          copied = true;
        }
        for (int o = 0; o < col.occurrences; ++o) {
          unsigned char* v = b2 + offset + o * col.length;
          dl_data_mimic_NULL(v, col.datatype, col.length);
          if (noflip && table_order_differs && flip_cols[c]) {
            std::unique_ptr<unsigned char[]> tmp(new (std::nothrow) unsigned char[col.length]);
            if (!tmp) return row_nomem(status, "b2", static_cast<size_t>(col.length),
                                       "Pages::page_insert", __LINE__);
            std::memcpy(tmp.get(), v, col.length);
            dl_data_datatype_flip(tmp.get(), col.datatype, col.length, v);
          }
        }
      }
      offset += col.length * col.occurrences;
      if (requested) ++k;
    }
  }
  if (table_order_differs && flip_data && !noflip) tbl->flip_rows(row, out, 1);
  else std::memcpy(out, row, tbl->data_reclen);
  if (tbl->encryption == 1) tbl->encrypt_rows(out, out, 1);
  return 0;
}

int Pages::page_insert(const void* buffer, unsigned row_of_insert, int* new_row, int debug,
                       Status* status) {
  status->clear();
  Page* page = current_page;
  PageHeader* h = page->header;
  if (h->page_type != DL_PAGE_TYPE_DATA)
    return not_page_type(status, page, "it is not a data page", "Pages::page_insert", __LINE__);
  if (h->page_size - h->eop < max_reclen)
    return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__,
                    "new row won't fit on page %d (%d/%d)", h->page_no, h->page_size - h->eop,
                    max_reclen);
  int row = h->num_rows;
  int offset = h->eop;
  if (row < DL_PAGE_NUM_MAP_ROWS) page->set_map_offset(row, offset);

  unsigned rowid = 0;
  if (next_rowid(&rowid, status)) return status->error;
  if (tbl->rowid_length == 4) {
    page->set_row_rowid(offset, rowid);
  } else if (!norowids && page->get_row_rowid(row, offset) != rowid) {
    return row_fail(status, DL_EXCEPTION, "Pages::page_insert", __LINE__, "rowids don't match");
  }
  if (rowids) rowids[row_of_insert] = rowid;

  auto* entry = static_cast<unsigned char*>(page->data) + offset;
  unsigned char* ni = entry + h->reclen_length + tbl->rowid_length;
  int ni_length = tbl->null_indicators ? tbl->null_ind_length : 0;
  unsigned char* data = ni + ni_length;
  bool compressed = (tbl->compression & DL_TBL_COMPRESSION_TRAILING) != 0;
  if (ni_length > 0) {
    if (compressed || nis || req_cols || blank_to_null) ni[ni_length - 1] = 0;
    else std::memset(ni, 0, ni_length);
  }

  const auto* row_in = static_cast<const unsigned char*>(buffer);
  int data_size = tbl->data_reclen;
  if (compressed) {
    if (encode_compressed(row_in, row_of_insert, ni, data, &data_size, debug, status))
      return status->error;
    if (tbl->encryption == 1) {
      dl_page_encrypt(tbl, ni, ni, ni_length);
      dl_page_encrypt(tbl, data, data, data_size);
    }
  } else {
    if (encode_fixed(row_in, row_of_insert, ni, data, status)) return status->error;
    if (tbl->encryption == 1) dl_page_encrypt(tbl, ni, ni, ni_length);
  }

  int length = static_cast<int>(data + data_size - entry);
  h->num_rows += 1;
  tbl->cardinality += 1;
  header->num_rows = set_value(get_value(header->num_rows) + 1);
  h->eop += length;
  h->wastage -= length;
  if (h->page_no >= 0) header->wastage = set_value(get_value(header->wastage) - length);
  update_page_cache(page, debug);
  page->set_row_length(offset, length);
  page->dirty = true;
  *new_row = row;
  return 0;
}

// ------------------------------------------------------------ insert

void Pages::stamp_header() {
  dl_timestamp_t now{};
  dl_timestamp_now(&now);
  header->timestamp_sec = set_value(static_cast<int64_t>(now.sec));
  header->timestamp_usec = set_value(static_cast<int32_t>(now.usec));
}

int Pages::write_held(Page* page, int debug, Status* status) {
  if (holds(page) && page->dirty) return write_page(page, debug, status);
  return status->error;
}

// Copies the entry `row` of the dummy page to the end of a held data page
// with room for its real length; `where` gets its address, `length` its
// length. Nothing is written.
int Pages::copy_from_dummy(int row, int debug, PageRow* where, int* length, Status* status) {
  int offset = 0;
  if (dummy_page->get_row_entry(row, &offset, length, status)) return status->error;
  int page_no = 0;
  if (get_insert_page(current_page, DL_PAGE_TYPE_DATA, *length, &page_no, debug, status) ||
      hold_page(current_page, page_no, DL_PAGE_TYPE_DATA, page_size, debug, status))
    return status->error;
  if (!room_for(current_page, DL_PAGE_TYPE_DATA, *length) &&
      hold_page(current_page, new_page_no(), DL_PAGE_TYPE_DATA, page_size, debug, status))
    return status->error;
  int new_row = current_page->header->num_rows;
  if (current_page->copy_row(dummy_page, offset, *length, new_row, status)) return status->error;
  update_page_cache(current_page, debug);
  *where = PageRow{current_page->header->page_no, new_row};
  return 0;
}

// Appends the entry `row` of the dummy page to a page with room for its
// real length.
int Pages::place_from_dummy(int row, int debug, PageRow* where, Status* status) {
  int length = 0;
  if (copy_from_dummy(row, debug, where, &length, status)) return status->error;
  header->wastage = set_value(get_value(header->wastage) - length);
  return 0;
}

int Pages::insert(unsigned int num_rows, const void* buffer, PageRow* page_rows, int debug,
                  Status* status) {
  status->clear();
  int32_t product = static_cast<int32_t>(num_rows * static_cast<unsigned>(tbl->data_reclen));
  if (product < 0) {
    dl_status_fail(status, DL_VALUE_OVER_LIMIT, __FILE__, "Pages::insert", __LINE__);
    status->data64[0] = 0x7FFFFFFF;
    status->data64[1] = static_cast<uint32_t>(product);
    dl_status_text(status->msgs[0], "pages insert");
    return status->error;
  }
  if (num_rows == 0) {
    dl_status_fail(status, DL_INVALID_ARGUMENT, __FILE__, "Pages::insert", __LINE__);
    dl_status_text(status->buffer, "num_rows");
    return status->error;
  }
  if (check_nis("Pages::insert", status)) return status->error;
  if (data) {
    dl_status_fail(status, DL_NOT_SUPPORTED, __FILE__, "Pages::insert", __LINE__);
    dl_status_text(status->buffer, "column data pointers on insert");
    return status->error;
  }
  if (!buffer) return dl_status_null_arg(status, "buffer", "Pages::insert", __FILE__, __LINE__);
  if (holds(current_page) && current_page->header->page_no < get_value(header->page_counter) &&
      read_page(current_page, current_page->header->page_no, debug, status))
    return status->error;

  bool compressed = (tbl->compression & DL_TBL_COMPRESSION_TRAILING) != 0;
  const auto* row = static_cast<const unsigned char*>(buffer);
  for (unsigned i = 0; i < num_rows; ++i, row += tbl->data_reclen) {
    int page_no = 0;
    if (get_insert_page(current_page, DL_PAGE_TYPE_DATA, max_reclen, &page_no, debug, status))
      return status->error;
    Page* in_hand = current_page;
    bool on_dummy = false;
    if (!holds(current_page) || current_page->header->page_no != page_no) {
      if (compressed && page_no > 0 && page_no >= get_value(header->page_counter)) {
        if (write_held(current_page, debug, status) || use_dummy_page(status)) return status->error;
        on_dummy = true;
      } else if (hold_page(current_page, page_no, DL_PAGE_TYPE_DATA, page_size, debug, status)) {
        return status->error;
      }
    }
    int new_row = 0;
    PageRow where{current_page->header->page_no, 0};
    int rc = page_insert(row, i, &new_row, debug, status);
    if (on_dummy) current_page = in_hand;
    if (rc) return status->error;
    where.row = new_row;
    if (on_dummy && place_from_dummy(new_row, debug, &where, status)) return status->error;
    if (page_rows) page_rows[i] = where;
    current_location = where;
  }
  if (write_held(current_page, debug, status) || write_held(lob_page, debug, status))
    return status->error;
  stamp_header();
  status->count = num_rows;
  return 0;
}

}  // namespace dl
