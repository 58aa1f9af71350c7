// Paged rows: sequential and addressed fetch, the row decoder shared with
// keyed reading and update, data lengths, and large-object values.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dlpage.h"
#include "dltrace.h"

namespace dl {

namespace {

// Option bits of the value converter that announce further arguments; a
// column's own options must not bring them into the converter's calls.
constexpr uint32_t kArgBits = DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT | DL_DATA_OPT_PATTERN |
                              DL_DATA_OPT_THRESH | DL_DATA_OPT_DATALEN | DL_DATA_OPT_INTZ |
                              DL_DATA_OPT_OUTTZ | DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC;

bool page_holds(const Page* p, int page_no) { return p->header && p->header->page_no == page_no; }

bool is_qvl_varying(int t) {
  return t == DL_DT_QVL_VARCHAR || t == DL_DT_QVL_CLOB || t == DL_DT_QVL_BLOB;
}

int not_data_page(Status* st, const char* routine, int line, int page_no, const char* text) {
  dl_status_fail(st, DL_PAGE_OUTSIDE_FILE, __FILE__, routine, line);
  dl_status_text(st->buffer, text);
  st->data[0] = page_no;
  return st->error;
}

int deleted_row(Status* st, const char* routine, int line, int page_no, int row) {
  dl_status_fail(st, DL_END_OF_DATA, __FILE__, routine, line);
  st->info = 0;
  st->data[0] = page_no;
  st->data[1] = row;
  return st->error;
}

// A stored value that does not fit its entry or its column: 10157 naming
// what was read.
int bad_value(Status* st, const char* routine, int line, const char* field, const Col& col,
              int page_no, int row) {
  dl_status_fail(st, DL_EXCEPTION, __FILE__, routine, line);
  std::snprintf(st->buffer, sizeof st->buffer, "bad %s of column %s in row %d of page %d", field,
                col.name, row, page_no);
  dl_status_text(st->context, field);
  st->data[0] = page_no;
  st->data[1] = row;
  return st->error;
}

int not_handled(Status* st, const char* routine, int line, const char* text) {
  dl_status_fail(st, DL_EXCEPTION, __FILE__, routine, line);
  dl_status_text(st->buffer, text);
  dl_status_text(st->context, text);
  return st->error;
}

}  // namespace

// ------------------------------------------------------------ scratch

int Pages::grow(unsigned char** buf, size_t* size, size_t need, const char* what,
                Status* status) {
  if (*size >= need) return 0;
  void* p = dl_mem_irealloc(hid(), *buf, need, 0, __FILE__, __LINE__);
  if (!p) return dl_ffl_nomem(status, what, need, __FILE__, "Pages::alloc_temp_buffer", __LINE__);
  *buf = static_cast<unsigned char*>(p);
  *size = need;
  return 0;
}

int Pages::alloc_temp_buffer(size_t size, Status* status) {
  return grow(&b2, &b2_size, size, "this->b2", status);
}

// ------------------------------------------------------------ positioning

int Pages::seek(const PageRow* page_row, int debug, Status* status) {
  status->clear();
  current_location_eof = false;
  if (page_row) {
    int counter = header ? get_value(header->page_counter) : 0;
    if (page_row->page < 0 || page_row->page >= counter) {
      // Quiet: the number and the page only.
      status->error = DL_END_OF_DATA;
      status->data[0] = page_row->page;
      return status->error;
    }
    current_location = *page_row;
    return 0;
  }
  current_location = {-1, -1};
  return increment_current_location(debug, status);
}

int Pages::increment_current_location(int debug, Status* status) {
  if (current_location_eof) return 0;
  PageRow& loc = current_location;
  if (loc.page != -1 && !page_holds(current_page, loc.page) &&
      read_page(current_page, loc.page, debug, status))
    return status->error;
  int counter = get_value(header->page_counter);
  for (;;) {
    const PageHeader* h = loc.page != -1 ? current_page->header : nullptr;
    if (h && h->page_type == DL_PAGE_TYPE_DATA && loc.row < h->num_rows - 1) {
      loc.row += 1;
      int offset = 0;
      int length = 0;
      if (current_page->get_row_entry(loc.row, &offset, &length, status)) return status->error;
      if (length > 0) return 0;
      continue;
    }
    int step = 1;
    if (h) step = h->page_size / page_size;
    if (step < 1) step = 1;
    loc.row = -1;
    loc.page += step;
    if (loc.page >= counter) {
      current_location_eof = true;
      return 0;
    }
    if (read_page(current_page, loc.page, debug, status)) return status->error;
  }
}

// ------------------------------------------------------------ fetch

int Pages::fetch_seq(unsigned int num_rows, void* buffer, int debug, Status* status) {
  static const char* const r = "Pages::fetch_seq";
  status->clear();
  if (num_rows == 0) {
    DL_FAIL(status, DL_INVALID_ARGUMENT);
    dl_status_text(status->buffer, "num_rows");
    return status->error;
  }
  uint64_t bytes = uint64_t{num_rows} * static_cast<uint32_t>(tbl->data_reclen);
  if (bytes > 0x7fffffffu) {
    dl_status_fail(status, DL_VALUE_OVER_LIMIT, __FILE__, r, __LINE__);
    status->data64[0] = 0x7fffffff;
    status->data64[1] = static_cast<int64_t>(bytes);
    dl_status_text(status->msgs[0], "pages fetch_seq");
    return status->error;
  }
  if (check_nis(r, status)) return status->error;
  if (data) {
    dl_status_fail(status, DL_NOT_SUPPORTED, __FILE__, r, __LINE__);
    dl_status_text(status->buffer, "column data pointers on fetch");
    return status->error;
  }
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  auto* out = static_cast<unsigned char*>(buffer);
  unsigned fetched = 0;
  while (fetched < num_rows && !current_location_eof) {
    if (!page_holds(current_page, current_location.page) &&
        read_page(current_page, current_location.page, debug, status))
      return status->error;
    if (page_fetch(current_location.row, out, fetched, false, nullptr, debug, status))
      return status->error;
    out += tbl->data_reclen;
    ++fetched;
    if (increment_current_location(debug, status)) return status->error;
  }
  if (fetched == 0) {
    dl_status_fail(status, DL_PAGE_NO_MORE_ROWS, __FILE__, r, __LINE__);
    status->count = 0;
    status->bufflen = 0;
    return status->error;
  }
  if (fetched < num_rows) {
    dl_status_stamp(status, __FILE__, r, __LINE__);
    status->warn = DL_PAGE_NO_MORE_ROWS;
  }
  status->count = fetched;
  status->bufflen = fetched * static_cast<uint32_t>(tbl->data_reclen);
  return 0;
}

int Pages::fetch_row(const PageRow* page_row, void* buffer, int debug, Status* status) {
  static const char* const r = "Pages::fetch_row";
  status->clear();
  if (!page_row) return DL_NULL_ARG(status, "page_row");
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  if (check_nis(r, status)) return status->error;
  if (data) {
    dl_status_fail(status, DL_NOT_SUPPORTED, __FILE__, r, __LINE__);
    dl_status_text(status->buffer, "column data pointers on fetch");
    return status->error;
  }
  if (read_page(current_page, page_row->page, debug, status) ||
      page_fetch(page_row->row, buffer, 0, false, nullptr, debug, status))
    return status->error;
  status->count = 1;
  status->bufflen = static_cast<uint32_t>(tbl->data_reclen);
  return 0;
}

// ------------------------------------------------------------ the row decoder

namespace {

// Where the key part of column c lies in the prepared key: its part number,
// or -1 when c is not a key column.
int key_part(const Idx* idx, int c) {
  for (int k = 0; idx && k < idx->num_idxcs; ++k)
    if (idx->idxcs[k].col_num == c) return k;
  return -1;
}

}  // namespace

int Pages::fetch_key_check(int c, const unsigned char* value, int size, int part, bool* matched,
                           Status* status) {
  bool single = cur_idx->num_idxcs == 1;
  const unsigned char* key = cur_key + (single ? 0 : cur_key_offsets[part]);
  int klen = single ? cur_key_length : cur_key_lengths[part];
  const Col& col = tbl->cols[c];
  switch (col_form(c)) {
    case 'W': {
      // `value` is in the machine's order here.
      int dl = 0;
      if (page_data_length(const_cast<unsigned char*>(value), col.datatype, col.length,
                           DL_TBL_LITTLE_ENDIAN, &dl, status))
        return status->error;
      *matched = dl == klen && !std::memcmp(value, key, static_cast<size_t>(dl));
      return 0;
    }
    case 'Z': *matched = size == klen && !std::memcmp(value, key, static_cast<size_t>(size)); return 0;
    case 'P': {
      int pw = datalength_cols[c];
      *matched = size == klen && !std::memcmp(value + pw, key + pw, static_cast<size_t>(size - pw));
      return 0;
    }
    case 'L': {
      void* lob = nullptr;
      int len = 0;
      if (lob_fetch(get_col_int(value, 4), c, &lob, &len, 0, status)) return status->error;
      *matched = len + DL_PAGE_LOB_DATALENGTH == klen &&
                 !std::memcmp(lob, key + DL_PAGE_LOB_DATALENGTH, static_cast<size_t>(len));
      return 0;
    }
    default: return not_handled(status, "Pages::page_fetch", __LINE__, "fetch datatype not handled");
  }
}

int Pages::page_fetch(int row, void* buffer, unsigned row_of_fetch, bool match_key,
                      bool* matched, int debug, Status* status) {
  static const char* const r = "Pages::page_fetch";
  Page* p = current_page;
  const PageHeader* h = p->header;
  if (h->page_type != DL_PAGE_TYPE_DATA)
    return not_data_page(status, r, __LINE__, h->page_no, "it is not a data page");
  if (match_key) {
    if (!matched || !cur_idx || cur_key_length <= 0) return DL_NULL_ARG(status, "cur_idx");
    *matched = true;
  }
  int offset = 0;
  int length = 0;
  if (p->get_row_entry(row, &offset, &length, status)) return status->error;
  if (length < 0) return deleted_row(status, r, __LINE__, h->page_no, row);
  const unsigned char* entry = static_cast<const unsigned char*>(p->data) + offset;
  if (length < tbl->header_reclen)
    return bad_value(status, r, __LINE__, "row length", tbl->cols[0], h->page_no, row);
  if (rowids) rowids[row_of_fetch] = p->get_row_rowid(row, offset);
  bool enc = tbl->encryption == 1;
  const unsigned char* q = entry + h->reclen_length + tbl->rowid_length;
  int nil = tbl->null_indicators ? tbl->null_ind_length : 0;
  int body = length - tbl->header_reclen;
  if (enc && grow(&b1, &b1_size, static_cast<size_t>(nil + body) + 1, "this->b1", status))
    return status->error;
  const unsigned char* ni = nullptr;
  if (nil) {
    ni = q;
    if (enc) {
      dl_page_decrypt(tbl, q, b1, nil);
      ni = b1;
    }
    q += nil;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  if (!(tbl->compression & DL_TBL_COMPRESSION_TRAILING))
    return fetch_fixed(q, body, ni, out, row, row_of_fetch, match_key, matched, status);
  const unsigned char* v = q;
  if (enc) {
    dl_page_decrypt(tbl, q, b1 + nil, body);
    v = b1 + nil;
  }
  return fetch_trailing(v, body, ni, out, row, row_of_fetch, match_key, matched, debug, status);
}

// The stored size of one occurrence of column c at `v` (`room` bytes left
// in the entry); -1 with the status filled when it cannot be right.
int Pages::stored_size(int c, const unsigned char* v, int room, int row, Status* status) {
  static const char* const r = "Pages::page_fetch";
  const Col& col = tbl->cols[c];
  int page_no = current_page->header->page_no;
  int size = 0;
  switch (col_form(c)) {
    case 'W': size = col.length; break;
    case 'L': size = 4; break;
    case 'Z': {
      const void* z = room > 0 ? std::memchr(v, 0, static_cast<size_t>(room)) : nullptr;
      if (!z) {
        bad_value(status, r, __LINE__, "text end", col, page_no, row);
        return -1;
      }
      size = static_cast<int>(static_cast<const unsigned char*>(z) - v) + 1;
      // CHARACTER is padded to its length, STRING keeps its zero byte.
      int most = col.datatype == DL_DT_STRING ? col.length : col.length + 1;
      if (size > most) {
        bad_value(status, r, __LINE__, "text end", col, page_no, row);
        return -1;
      }
      break;
    }
    case 'P': {
      int pw = datalength_cols[c];
      if (pw > room) {
        bad_value(status, r, __LINE__, "prefix", col, page_no, row);
        return -1;
      }
      unsigned pv = get_col_int(v, pw);
      // The value must fit the column as the caller's buffer holds it.
      unsigned most = static_cast<unsigned>(col.length) - (is_qvl_varying(col.datatype) ? 4u : 0u);
      if (pv > most || pv > static_cast<unsigned>(room - pw)) {
        bad_value(status, r, __LINE__, "prefix", col, page_no, row);
        return -1;
      }
      size = pw + static_cast<int>(pv);
      break;
    }
    default:
      not_handled(status, r, __LINE__, "fetch datatype not handled");
      return -1;
  }
  if (size > room) {
    bad_value(status, r, __LINE__, "column data", col, page_no, row);
    return -1;
  }
  return size;
}

int Pages::fetch_trailing(const unsigned char* v, int body, const unsigned char* ni,
                          unsigned char* out, int row, unsigned row_of_fetch, bool match_key,
                          bool* matched, int debug, Status* status) {
  static const char* const r = "Pages::page_fetch";
  const unsigned char* end = v + body;
  bool other = tbl->endian != DL_TBL_LITTLE_ENDIAN;
  int page_no = current_page->header->page_no;
  bool multi = match_key && cur_idx->num_idxcs > 1;
  if (match_key && !multi) {
    int kc = cur_idx->idxcs[0].col_num;
    if (ni && DL_TBL_GET_NI(ni, kc)) {
      *matched = false;
      return 0;
    }
    const unsigned char* kv = v;
    if (kc != 0) {
      // The hash entry remembers where the key column's value begins.
      int32_t ko = cur_hash ? get_value(reinterpret_cast<const int32_t*>(cur_hash + 1)[0]) : -1;
      if (ko < 0 || ko >= body) return bad_value(status, r, __LINE__, "key offset", tbl->cols[kc], page_no, row);
      kv = v + ko;
    }
    int size = stored_size(kc, kv, static_cast<int>(end - kv), row, status);
    if (size < 0) return status->error;
    const Col& kcol = tbl->cols[kc];
    if (col_form(kc) == 'W' && other && flip_cols[kc]) {
      unsigned char* place = out + (kcol.offset - tbl->header_reclen);
      dl_data_datatype_flip(kv, kcol.datatype, kcol.length, place);
      kv = place;
    }
    if (fetch_key_check(kc, kv, size, 0, matched, status) || !*matched) return status->error;
  }
  int m = 0;
  for (int c = 0; c < tbl->num_cols; ++c) {
    const Col& col = tbl->cols[c];
    bool req = !req_cols || req_cols[c];
    bool null = ni && DL_TBL_GET_NI(ni, c);
    int32_t* dlen = req && nis && nis[m] ? const_cast<int32_t*>(nis[m]) + row_of_fetch : nullptr;
    int part = multi ? key_part(cur_idx, c) : -1;
    char form = col_form(c);
    for (int o = 0; o < col.occurrences; ++o, out += col.length) {
      if (part >= 0 && null) {
        *matched = false;
        return 0;
      }
      int size = null ? 0 : stored_size(c, v, static_cast<int>(end - v), row, status);
      if (size < 0) return status->error;
      if (part >= 0) {
        const unsigned char* kv = v;
        if (form == 'W' && other && flip_cols[c]) {
          dl_data_datatype_flip(v, col.datatype, col.length, out);
          kv = out;
        }
        if (fetch_key_check(c, kv, size, part, matched, status) || !*matched)
          return status->error;
      }
      if (req && fetch_value(c, v, size, null, out, dlen, row, debug, status))
        return status->error;
      v += size;
    }
    if (req) ++m;
  }
  return 0;
}

// Places one stored value (or NULL) of column c into the caller's buffer.
int Pages::fetch_value(int c, const unsigned char* v, int size, bool null, unsigned char* out,
                       int32_t* dlen, int row, int debug, Status* status) {
  static const char* const r = "Pages::page_fetch";
  const Col& col = tbl->cols[c];
  int t = col.datatype;
  bool other = tbl->endian != DL_TBL_LITTLE_ENDIAN;
  if (null) {
    if (dlen) {
      *dlen = -1;
      return 0;
    }
    dl_data_mimic_NULL(out, t, col.length);
    if (noflip && other && flip_cols[c]) dl_data_datatype_flip(out, t, col.length, out);
    return 0;
  }
  char form = col_form(c);
  if (form == 'W') {
    if (other && flip_cols[c] && !noflip)
      dl_data_datatype_flip(v, t, col.length, out);
    else if (out != v)
      std::memcpy(out, v, static_cast<size_t>(col.length));
    if (!dlen) return 0;
    int dl = 0;
    unsigned char order = noflip && other ? tbl->endian : static_cast<unsigned char>(DL_TBL_LITTLE_ENDIAN);
    if (page_data_length(out, t, col.length, order, &dl, status)) return status->error;
    *dlen = dl;
    return 0;
  }
  const unsigned char* value = v;
  int len = 0;
  if (form == 'Z') {
    len = size - 1;
  } else if (form == 'P') {
    int pw = datalength_cols[c];
    len = size - pw;
    value = v + pw;
  } else {
    void* lob = nullptr;
    if (lob_fetch(get_col_int(v, 4), c, &lob, &len, debug, status)) return status->error;
    value = static_cast<const unsigned char*>(lob);
    if (len > col.length - (is_qvl_varying(t) ? 4 : 0))
      return bad_value(status, r, __LINE__, "large object length", col,
                       current_page->header->page_no, row);
  }
  int dl = 0;
  switch (t) {
    case DL_DT_CHARACTER:
      std::memcpy(out, value, static_cast<size_t>(len));
      std::memset(out + len, ' ', static_cast<size_t>(col.length - len));
      dl = col.length;
      break;
    case DL_DT_STRING:
      std::memcpy(out, value, static_cast<size_t>(len) + 1);
      dl = len + 1;
      break;
    case DL_DT_VARCHAR:
    case DL_DT_CLOB:
    case DL_DT_BLOB:
      std::memcpy(out, value, static_cast<size_t>(len));
      dl = len;
      break;
    case DL_DT_QVL_VARCHAR:
    case DL_DT_QVL_CLOB:
    case DL_DT_QVL_BLOB: {
      uint32_t n = static_cast<uint32_t>(len);
      if (noflip && other) n = reverse(n);
      std::memcpy(out, &n, 4);
      std::memcpy(out + 4, value, static_cast<size_t>(len));
      dl = len + 4;
      break;
    }
    case DL_DT_NATIONAL_CHARACTER:
    case DL_DT_NATIONAL_STRING:
    case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_NATIONAL_CLOB: {
      int from = t == DL_DT_NATIONAL_CHARACTER || t == DL_DT_NATIONAL_STRING ? DL_DT_CHARACTER
                                                                              : DL_DT_CLOB;
      uint32_t opts = col.options & ~kArgBits;
      if (noflip && other)
        opts |= tbl->endian == DL_TBL_BIG_ENDIAN ? DL_DATA_OPT_OUTBIG : DL_DATA_OPT_OUTLTL;
      uint32_t got = 0;
      int32_t rc;
      if (dlen)
        rc = dl_data_convert(value, from, len, out, t, col.length,
                             static_cast<int32_t>(opts | DL_DATA_OPT_DATALEN), &got);
      else
        rc = dl_data_convert(value, from, len, out, t, col.length, static_cast<int32_t>(opts));
      if (rc < 0) {
        dl_status_fail(status, rc, __FILE__, r, __LINE__);
        status->warn = 0;
        status->info = 0;
        dl_status_text(status->buffer, col.name);
        return status->error;
      }
      if (dlen) *dlen = static_cast<int32_t>(got);
      return 0;
    }
    default: return not_handled(status, r, __LINE__, "fetch datatype not handled");
  }
  if (dlen) *dlen = dl;
  return 0;
}

int Pages::fetch_fixed(const unsigned char* q, int body, const unsigned char* ni,
                       unsigned char* out, int row, unsigned row_of_fetch, bool match_key,
                       bool* matched, Status* status) {
  static const char* const r = "Pages::page_fetch";
  int reclen = tbl->data_reclen;
  if (body < reclen)
    return bad_value(status, r, __LINE__, "row length", tbl->cols[0],
                     current_page->header->page_no, row);
  bool other = tbl->endian != DL_TBL_LITTLE_ENDIAN;
  const unsigned char* src = q;
  if (tbl->encryption == 1) {
    tbl->decrypt_rows(q, out, 1);
    src = out;
  }
  bool machine = !other;
  if (other && flip_data && !noflip) {
    tbl->flip_rows(src, out, 1);
    src = out;
    machine = true;
  }
  if (match_key) {
    // Key images are in the machine's order; a value still in the
    // table's order is converted in b2 for the comparison.
    if (!machine && alloc_temp_buffer(static_cast<size_t>(reclen), status)) return status->error;
    for (int k = 0; k < cur_idx->num_idxcs; ++k) {
      int c = cur_idx->idxcs[k].col_num;
      const Col& col = tbl->cols[c];
      if (ni && DL_TBL_GET_NI(ni, c)) {
        *matched = false;
        return 0;
      }
      int at = col.offset - tbl->header_reclen;
      const unsigned char* val = src + at;
      if (!machine && flip_cols[c]) {
        dl_data_datatype_flip(val, col.datatype, col.length, b2 + at);
        val = b2 + at;
      }
      int dl = 0;
      if (page_data_length(const_cast<unsigned char*>(val), col.datatype, col.length,
                           DL_TBL_LITTLE_ENDIAN, &dl, status))
        return status->error;
      bool single = cur_idx->num_idxcs == 1;
      const unsigned char* key = cur_key + (single ? 0 : cur_key_offsets[k]);
      int klen = single ? cur_key_length : cur_key_lengths[k];
      if (dl != klen || std::memcmp(val, key, static_cast<size_t>(dl))) {
        *matched = false;
        return 0;
      }
    }
  }
  if (src != out) std::memcpy(out, src, static_cast<size_t>(reclen));
  if (!nis) return 0;
  int m = 0;
  unsigned char order = noflip && other ? tbl->endian : static_cast<unsigned char>(DL_TBL_LITTLE_ENDIAN);
  for (int c = 0; c < tbl->num_cols; ++c) {
    if (req_cols && !req_cols[c]) continue;
    int32_t* dlen = nis[m] ? const_cast<int32_t*>(nis[m]) + row_of_fetch : nullptr;
    ++m;
    if (!dlen) continue;
    if (ni && DL_TBL_GET_NI(ni, c)) {
      *dlen = -1;
      continue;
    }
    const Col& col = tbl->cols[c];
    int dl = 0;
    if (page_data_length(out + (col.offset - tbl->header_reclen), col.datatype, col.length, order,
                         &dl, status))
      return status->error;
    *dlen = dl;
  }
  return 0;
}

// ------------------------------------------------------------ data lengths

int Pages::page_data_length(void* value, int datatype, int length, unsigned char value_endian,
                            int* data_length, Status* status) {
  static const char* const r = "Pages::page_data_length";
  const void* v = value;
  if (value_endian != DL_TBL_LITTLE_ENDIAN) {
    if (is_qvl_varying(datatype)) {
      uint32_t n;
      std::memcpy(&n, value, 4);
      *data_length = static_cast<int>(reverse(n)) + 4;
      return 0;
    }
    if (datatype == DL_DT_NATIONAL_STRING) {
      if (grow(&len_buf, &len_buf_size, static_cast<size_t>(length), "this->len_buf", status))
        return status->error;
      dl_data_datatype_flip(value, datatype, length, len_buf);
      v = len_buf;
    }
  }
  uint32_t dl = 0;
  int rc = dl_data_data_length(v, datatype, length, &dl);
  if (rc) {
    dl_status_fail(status, rc, __FILE__, r, __LINE__);
    status->warn = 0;
    status->info = 0;
    return status->error;
  }
  *data_length = static_cast<int>(dl);
  return 0;
}

// ------------------------------------------------------------ large objects

int Pages::lob_fetch(unsigned pr, int col, void** buffer, int* length, int debug, Status* status) {
  static const char* const r = "Pages::lob_fetch";
  PageRow at;
  at.uncompress(pr, row_bits);
  if (lob_page->header && lob_page->header->page_no != at.page && lob_page->dirty &&
      write_page(lob_page, debug, status))
    return status->error;
  if (!page_holds(lob_page, at.page) && read_page(lob_page, at.page, debug, status))
    return status->error;
  const PageHeader* h = lob_page->header;
  if (h->page_type != DL_PAGE_TYPE_LOB)
    return not_data_page(status, r, __LINE__, h->page_no, "it is not a lob page");
  int offset = 0;
  int len = 0;
  if (lob_page->get_row_entry(at.row, &offset, &len, status)) return status->error;
  if (len < 0) return deleted_row(status, r, __LINE__, h->page_no, at.row);
  int room = len - h->reclen_length - DL_PAGE_LOB_DATALENGTH;
  auto* p = static_cast<unsigned char*>(lob_page->data) + offset + h->reclen_length;
  unsigned char prefix[DL_PAGE_LOB_DATALENGTH];
  if (room >= 0) dl_page_decrypt(tbl, p, prefix, DL_PAGE_LOB_DATALENGTH);
  unsigned n = room >= 0 ? get_col_int(prefix, DL_PAGE_LOB_DATALENGTH) : 0;
  if (room < 0 || n > static_cast<unsigned>(room))
    return bad_value(status, r, __LINE__, "large object prefix", tbl->cols[col], h->page_no,
                     at.row);
  p += DL_PAGE_LOB_DATALENGTH;
  if (tbl->encryption == 1) {
    if (grow(&lob_buf, &lob_buf_size, n + 1u, "this->lob_buf", status)) return status->error;
    dl_page_decrypt(tbl, p, lob_buf, static_cast<int>(n));
    p = lob_buf;
  }
  *buffer = p;
  *length = static_cast<int>(n);
  return 0;
}

}  // namespace dl
