// Paged table-file format: byte-order conversion and cipher of the file and
// page headers, the page object's row entries, and the conversion of a
// page's entries to the other byte order.

#include <cstdlib>
#include <cstring>

#include "dldata.h"
#include "dldatacr.h"
#include "dlpage.h"
#include "dltrace.h"

namespace {

template <typename T>
T rev(T v) {
  return dl::Pages::reverse(v);
}

template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

void cipher(const dl::Tbl* tbl, const void* from, void* to, int length, int direction) {
  if (length <= 0) return;
  bool on = tbl && tbl->encryption == 1;
  if (on && dl_data_encrypt(from, to, 0, length, dl::Tbl::fmt, DL_DATA_ENCRYPT_BYTES, direction,
                            tbl->encryption_key))
    return;
  if (from != to) std::memmove(to, from, static_cast<size_t>(length));
}

// A row map lies between the header and the first entry: 32 entries of 2
// or 4 bytes at 56. Other values are left for the page check to refuse.
bool map_sane(int32_t offset_length, int32_t row_map_offset) {
  return row_map_offset == DL_PAGE_HEADER_SIZE && (offset_length == 2 || offset_length == 4);
}

int page_fail(dl::Status* st, int err, const char* routine, int line, int page, int row) {
  dl_status_fail(st, err, __FILE__, routine, line);
  st->info = 0;
  st->data[0] = page;
  st->data[1] = row;
  return st->error;
}

}  // namespace

namespace dl {

void dl_page_encrypt(const Tbl* tbl, const void* from, void* to, int length) {
  cipher(tbl, from, to, length, DL_DATA_ENCIPHER);
}

void dl_page_decrypt(const Tbl* tbl, const void* from, void* to, int length) {
  cipher(tbl, from, to, length, 2);
}

// ------------------------------------------------------------ file header

void PagesHeader::flip(PagesHeader* to) const {
  PagesHeader s;
  std::memcpy(&s, this, sizeof s);
  to->version = rev(s.version);
  to->timestamp_sec = rev(s.timestamp_sec);
  to->timestamp_usec = rev(s.timestamp_usec);
  to->rowid_counter = rev(s.rowid_counter);
  to->num_rows = rev(s.num_rows);
  to->num_deleted = rev(s.num_deleted);
  to->page_counter = rev(s.page_counter);
  to->num_pages = rev(s.num_pages);
  to->page_size = rev(s.page_size);
  to->lob_page_size = rev(s.lob_page_size);
  to->hash_tbl_size = rev(s.hash_tbl_size);
  to->data_offset = rev(s.data_offset);
  to->tbl_offset = rev(s.tbl_offset);
  to->tbl_length = rev(s.tbl_length);
  to->comments_offset = rev(s.comments_offset);
  to->comments_length = rev(s.comments_length);
  for (int i = 0; i < DL_PAGE_MAX_IDXS; ++i) {
    to->hash_offsets[i] = rev(s.hash_offsets[i]);
    to->hash_lengths[i] = rev(s.hash_lengths[i]);
  }
  to->hash_length = rev(s.hash_length);
  to->cur_page_header = rev(s.cur_page_header);
  for (int i = 0; i < DL_PAGE_NUM_CACHED_PAGE_HDRS; ++i) {
    const PageHeaderCache& c = s.page_headers[i];
    to->page_headers[i] = {rev(c.page_no), rev(c.update_counter), rev(c.page_type),
                           rev(c.free_space)};
  }
  to->wastage = rev(s.wastage);
  if (to != this) {
    // Byte copies: an enciphered header holds any byte in `locked`.
    std::memcpy(to->sentinel, s.sentinel, sizeof s.sentinel);
    std::memcpy(&to->locked, &s.locked, 1);
  }
  to->endian = s.endian == DL_TBL_BIG_ENDIAN ? DL_TBL_LITTLE_ENDIAN : DL_TBL_BIG_ENDIAN;
}

// ------------------------------------------------------------ page header

void PageHeader::flip(PageHeader* to) const {
  bool mine = endian == DL_TBL_LITTLE_ENDIAN;
  int32_t olen = mine ? offset_length : rev(offset_length);
  int32_t rmo = mine ? row_map_offset : rev(row_map_offset);
  PageHeader s;
  std::memcpy(&s, this, sizeof s);
  if (map_sane(olen, rmo)) {
    const unsigned char* from = reinterpret_cast<const unsigned char*>(this) + rmo;
    unsigned char* into = reinterpret_cast<unsigned char*>(to) + rmo;
    for (int r = 0; r < DL_PAGE_NUM_MAP_ROWS; ++r) {
      if (olen == 2)
        store(into + r * 2, rev(load<uint16_t>(from + r * 2)));
      else
        store(into + r * 4, rev(load<uint32_t>(from + r * 4)));
    }
  }
  to->page_no = rev(s.page_no);
  to->page_size = rev(s.page_size);
  to->reclen_length = rev(s.reclen_length);
  to->offset_length = rev(s.offset_length);
  to->num_rows = rev(s.num_rows);
  to->num_deleted = rev(s.num_deleted);
  to->eop = rev(s.eop);
  to->row_map_offset = rev(s.row_map_offset);
  to->data_offset = rev(s.data_offset);
  to->update_counter = rev(s.update_counter);
  to->wastage = rev(s.wastage);
  if (to != this) {
    std::memcpy(to->sentinel, s.sentinel, sizeof s.sentinel);
    to->page_type = s.page_type;
  }
  to->endian = s.endian == DL_TBL_BIG_ENDIAN ? DL_TBL_LITTLE_ENDIAN : DL_TBL_BIG_ENDIAN;
}

namespace {

// The bytes of a row map behind a header whose data_offset is `doff`: a
// map is 64 or 128 bytes; anything else is not deciphered here.
int map_bytes(int32_t doff) {
  return doff == 120 || doff == 184 ? doff - DL_PAGE_HEADER_SIZE : 0;
}

}  // namespace

void PageHeader::encrypt(PageHeader* to, const Tbl* tbl) const {
  int32_t doff = endian == DL_TBL_LITTLE_ENDIAN ? data_offset : rev(data_offset);
  int n = map_bytes(doff);
  cipher(tbl, this, to, DL_PAGE_HEADER_SIZE, DL_DATA_ENCIPHER);
  cipher(tbl, reinterpret_cast<const char*>(this) + DL_PAGE_HEADER_SIZE,
         reinterpret_cast<char*>(to) + DL_PAGE_HEADER_SIZE, n, DL_DATA_ENCIPHER);
}

void PageHeader::decrypt(PageHeader* to, const Tbl* tbl) const {
  cipher(tbl, this, to, DL_PAGE_HEADER_SIZE, 2);
  int32_t doff = to->endian == DL_TBL_LITTLE_ENDIAN ? to->data_offset : rev(to->data_offset);
  int n = map_bytes(doff);
  cipher(tbl, reinterpret_cast<const char*>(this) + DL_PAGE_HEADER_SIZE,
         reinterpret_cast<char*>(to) + DL_PAGE_HEADER_SIZE, n, 2);
}

// ------------------------------------------------------------ page object

void Page::set_header(PageHeader* header_in, void* data_in, const Tbl* tbl_in) {
  header = header_in;
  data = data_in;
  tbl = tbl_in;
  dirty = false;
  cached_row = -1;
  cached_offset = -1;
}

int Page::get_map_offset(int row) const {
  if (!header->row_map_offset) return 0;
  const unsigned char* m = bytes() + header->row_map_offset;
  if (header->offset_length == 2) return load<uint16_t>(m + row * 2);
  return load<int32_t>(m + row * 4);
}

void Page::set_map_offset(int row, int offset) {
  if (header->row_map_offset) {
    unsigned char* m = bytes() + header->row_map_offset;
    if (header->offset_length == 2)
      store(m + row * 2, static_cast<uint16_t>(offset));
    else
      store(m + row * 4, static_cast<int32_t>(offset));
  }
  cached_row = row;
  cached_offset = offset;
}

namespace {

// An integer field of a row entry: deciphered into a scratch value, then
// converted from the table's order.
template <typename T>
T get_field(const Tbl* tbl, const unsigned char* p) {
  T v;
  dl_page_decrypt(tbl, p, &v, sizeof v);
  if (tbl->endian != DL_TBL_LITTLE_ENDIAN) v = rev(v);
  return v;
}

template <typename T>
void set_field(const Tbl* tbl, unsigned char* p, T v) {
  if (tbl->endian != DL_TBL_LITTLE_ENDIAN) v = rev(v);
  store(p, v);
  dl_page_encrypt(tbl, p, p, sizeof v);
}

}  // namespace

int Page::get_row_length(int offset) const {
  const unsigned char* p = bytes() + offset;
  switch (header->reclen_length) {
    case 1: {
      unsigned char flag = get_field<unsigned char>(tbl, p);
      return flag == 0xFF ? -tbl->total_reclen : tbl->total_reclen;
    }
    case 2: return get_field<int16_t>(tbl, p);
    case 4: return get_field<int32_t>(tbl, p);
    default: return tbl->total_reclen;
  }
}

void Page::set_row_length(int offset, int length) {
  unsigned char* p = bytes() + offset;
  switch (header->reclen_length) {
    case 1: set_field<unsigned char>(tbl, p, length < 0 ? 0xFF : 0x00); break;
    case 2: set_field<int16_t>(tbl, p, static_cast<int16_t>(length)); break;
    case 4: set_field<int32_t>(tbl, p, length); break;
    default: break;
  }
}

unsigned Page::get_row_rowid(int row, int offset) const {
  if (tbl->rowid_length == 4)
    return get_field<uint32_t>(tbl, bytes() + offset + header->reclen_length);
  if (tbl->compression & DL_TBL_COMPRESSION_TRAILING) return 0;
  int per_page = tbl->total_reclen > 0
                     ? (header->page_size - header->data_offset) / tbl->total_reclen
                     : 0;
  return static_cast<unsigned>(row) + 1u +
         static_cast<unsigned>(header->page_no) * static_cast<unsigned>(per_page);
}

void Page::set_row_rowid(int offset, unsigned rowid) {
  if (tbl->rowid_length != 4) return;
  set_field<uint32_t>(tbl, bytes() + offset + header->reclen_length, rowid);
}

int Page::get_row_offset(int row, int* offset, Status* status) {
  static const char* const r = "Page::get_row_offset";
  if (row < 0 || row >= header->num_rows)
    return page_fail(status, DL_END_OF_DATA, r, __LINE__, header->page_no, row);
  if (row == cached_row) {
    *offset = cached_offset;
    return 0;
  }
  int off;
  if (!header->row_map_offset) {
    off = header->data_offset + row * tbl->total_reclen;
  } else if (row < DL_PAGE_NUM_MAP_ROWS) {
    off = get_map_offset(row);
  } else {
    int at = DL_PAGE_NUM_MAP_ROWS - 1;
    off = get_map_offset(at);
    if (cached_row > at && cached_row < row) {
      at = cached_row;
      off = cached_offset;
    }
    for (; at < row; ++at) {
      if (off < header->data_offset || off >= header->eop) break;
      int len = std::abs(get_row_length(off));
      if (len <= 0 || len > header->eop - off) {
        off = -1;
        break;
      }
      off += len;
    }
  }
  // Every offset comes from the page itself: it must name an entry inside
  // the used part of the page.
  if (off < header->data_offset || off >= header->eop) {
    dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
    std::snprintf(status->buffer, sizeof status->buffer,
                  "row offset %d of row %d outside page %d (%d .. %d)", off, row,
                  header->page_no, header->data_offset, header->eop);
    dl_status_text(status->context, "row offset");
    status->data[0] = header->page_no;
    status->data[1] = row;
    return status->error;
  }
  cached_row = row;
  cached_offset = off;
  *offset = off;
  return 0;
}

int Page::get_row_entry(int row, int* offset, int* length, Status* status) {
  if (get_row_offset(row, offset, status)) return status->error;
  int len = get_row_length(*offset);
  int size = std::abs(len);
  if (size <= header->reclen_length || size > header->eop - *offset) {
    dl_status_fail(status, DL_EXCEPTION, __FILE__, "Page::get_row_entry", __LINE__);
    std::snprintf(status->buffer, sizeof status->buffer,
                  "row length %d of row %d at %d outside page %d (eop %d)", len, row, *offset,
                  header->page_no, header->eop);
    dl_status_text(status->context, "row length");
    status->data[0] = header->page_no;
    status->data[1] = row;
    return status->error;
  }
  *length = len;
  return 0;
}

int Page::copy_row(const Page* from, int offset, int length, int row, Status* status) {
  static const char* const r = "Page::copy_row";
  int n = header->num_rows;
  if (row > n || row < 0) return page_fail(status, DL_END_OF_DATA, r, __LINE__, header->page_no, row);
  int from_width = from->header->reclen_length;
  int width = header->reclen_length;
  if (length <= from_width || length <= width) {
    dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
    std::snprintf(status->buffer, sizeof status->buffer, "row length %d", length);
    return status->error;
  }
  const unsigned char* src = from->bytes() + offset + from_width;
  int rest = length - from_width;
  if (row == n) {
    // The caller has chosen the page for this length; the check only keeps
    // a wrong choice from writing past the page.
    if (length > header->page_size - header->eop) {
      dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
      std::snprintf(status->buffer, sizeof status->buffer, "row too long: %d/%d", length,
                    header->page_size - header->eop);
      return status->error;
    }
    int at = header->eop;
    if (row < DL_PAGE_NUM_MAP_ROWS) set_map_offset(row, at);
    set_row_length(at, length);
    std::memmove(bytes() + at + width, src, static_cast<size_t>(rest));
    header->num_rows += 1;
    header->eop += length;
    header->wastage -= length;
    dirty = true;
    return 0;
  }
  int at = 0;
  if (get_row_offset(row, &at, status)) return status->error;
  int old = get_row_length(at);
  int slot = std::abs(old);
  if (slot < length || slot > header->eop - at) {
    dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
    std::snprintf(status->buffer, sizeof status->buffer, "row too long: %d/%d", length, slot);
    dl_status_text(status->context, status->buffer);
    return status->error;
  }
  if (old < 0) {
    header->num_deleted -= 1;
    set_row_length(at, slot);
    header->wastage -= slot;
  }
  std::memmove(bytes() + at + width, src, static_cast<size_t>(rest));
  header->wastage += slot - length;
  dirty = true;
  return 0;
}

int Page::validate(Status* status) {
  status->clear();
  int old_offset = 0;
  int old_length = 0;
  for (int row = 0; row < header->num_rows; ++row) {
    int offset = 0;
    if (get_row_offset(row, &offset, status)) return status->error;
    if (row == 0)
      dl_istrace_assert(offset == header->data_offset, "offset == this->header->data_offset",
                        __FILE__, __LINE__);
    else
      dl_istrace_assert(old_offset + std::abs(old_length) == offset,
                        "old_offset + abs(old_length) == offset", __FILE__, __LINE__);
    old_offset = offset;
    old_length = get_row_length(offset);
  }
  if (header->num_rows > 0)
    dl_istrace_assert(old_offset + std::abs(old_length) == header->eop,
                      "old_offset + abs(old_length) == this->header->eop", __FILE__, __LINE__);
  dl_istrace_assert(header->wastage >= 0, "this->header->wastage >= 0", __FILE__, __LINE__);
  return status->error;
}

// ------------------------------------------------------------ column integers

unsigned Pages::get_col_int(const void* p, int width) const {
  bool other = tbl->endian != DL_TBL_LITTLE_ENDIAN;
  switch (width) {
    case 1: return *static_cast<const unsigned char*>(p);
    case 2: {
      uint16_t v = load<uint16_t>(p);
      return other ? rev(v) : v;
    }
    case 4: {
      uint32_t v = load<uint32_t>(p);
      return other ? rev(v) : v;
    }
    default: return 0;
  }
}

void Pages::set_col_int(void* p, unsigned value, int width) const {
  bool other = tbl->endian != DL_TBL_LITTLE_ENDIAN;
  switch (width) {
    case 1: *static_cast<unsigned char*>(p) = static_cast<unsigned char>(value); break;
    case 2: {
      uint16_t v = static_cast<uint16_t>(value);
      store(p, other ? rev(v) : v);
      break;
    }
    case 4: store(p, other ? rev(static_cast<uint32_t>(value)) : static_cast<uint32_t>(value)); break;
    default: break;
  }
}

// ------------------------------------------------------------ page conversion

namespace {

// Reverses an enciphered or plain integer field in place.
template <typename T>
void flip_field(const Tbl* tbl, unsigned char* p) {
  T v;
  dl_page_decrypt(tbl, p, &v, sizeof v);
  v = rev(v);
  store(p, v);
  dl_page_encrypt(tbl, p, p, sizeof v);
}

}  // namespace

int Pages::page_flip(Page* page, Status* status) {
  static const char* const r = "Pages::page_flip";
  status->clear();
  PageHeader* h = page->header;
  unsigned char* base = static_cast<unsigned char*>(page->data);
  bool enc = tbl->encryption == 1;
  bool lob = h->page_type == DL_PAGE_TYPE_LOB;
  if (h->page_type != DL_PAGE_TYPE_DATA && !lob) return 0;
  int width = h->reclen_length;
  int offset = h->data_offset;
  for (int k = 0; k < h->num_rows; ++k) {
    int len = page->get_row_length(offset);
    int size = std::abs(len);
    if (size <= width || size > h->eop - offset) {
      dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
      std::snprintf(status->buffer, sizeof status->buffer,
                    "row length %d of row %d outside page %d", len, k, h->page_no);
      dl_status_text(status->context, "row length");
      return status->error;
    }
    unsigned char* p = base + offset;
    if (width == 2) flip_field<uint16_t>(tbl, p);
    if (width == 4) flip_field<uint32_t>(tbl, p);
    if (len > 0 && lob && size >= width + DL_PAGE_LOB_DATALENGTH) {
      flip_field<uint32_t>(tbl, p + width);
    } else if (len > 0 && !lob) {
      unsigned char* q = p + width;
      if (tbl->rowid_length == 4) flip_field<uint32_t>(tbl, q);
      q += tbl->rowid_length;
      const unsigned char* ni = nullptr;
      int nil = tbl->null_indicators ? tbl->null_ind_length : 0;
      if (nil) {
        ni = q;
        if (enc) {
          if (alloc_temp_buffer(static_cast<size_t>(tbl->data_reclen) + nil, status))
            return status->error;
          dl_page_decrypt(tbl, q, b2, nil);
          ni = b2;
        }
        q += nil;
      }
      int body = size - tbl->header_reclen;
      if (body < 0) body = 0;
      if (tbl->compression & DL_TBL_COMPRESSION_TRAILING) {
        dl_page_decrypt(tbl, q, q, body);
        unsigned char* end = q + body;
        unsigned char* v = q;
        for (int c = 0; c < tbl->num_cols; ++c) {
          const Col& col = tbl->cols[c];
          bool null = ni && DL_TBL_GET_NI(ni, c);
          for (int o = 0; o < col.occurrences && !null; ++o) {
            char form = col_form(c);
            int step = 0;
            if (form == 'W') {
              step = col.length;
              if (step <= end - v && flip_cols[c])
                dl_data_datatype_flip(v, col.datatype, col.length, v);
            } else if (form == 'L') {
              step = 4;
              if (step <= end - v) store(v, rev(load<uint32_t>(v)));
            } else if (form == 'Z') {
              const void* z = std::memchr(v, 0, static_cast<size_t>(end - v));
              step = z ? static_cast<int>(static_cast<const unsigned char*>(z) - v) + 1
                       : static_cast<int>(end - v) + 1;
            } else if (form == 'P') {
              int pw = datalength_cols[c];
              if (pw <= end - v) {
                unsigned pv = get_col_int(v, pw);
                if (pw == 2) store(v, rev(load<uint16_t>(v)));
                if (pw == 4) store(v, rev(load<uint32_t>(v)));
                step = pw + static_cast<int>(pv);
              } else {
                step = pw;
              }
            } else {
              step = static_cast<int>(end - v) + 1;
            }
            if (step > end - v) {
              dl_page_encrypt(tbl, q, q, body);
              dl_status_fail(status, DL_EXCEPTION, __FILE__, r, __LINE__);
              std::snprintf(status->buffer, sizeof status->buffer,
                            "column %s of row %d on page %d runs past its entry", col.name, k,
                            h->page_no);
              dl_status_text(status->context, "column data");
              return status->error;
            }
            v += step;
          }
        }
        dl_page_encrypt(tbl, q, q, body);
      } else if (body >= tbl->data_reclen) {
        tbl->decrypt_rows(q, q, 1);
        if (flip_data) tbl->flip_rows(q, q, 1);
        tbl->encrypt_rows(q, q, 1);
      }
    }
    offset += size;
  }
  return 0;
}

}  // namespace dl
