// Paged rows: update and delete. Fixed-layout rows are rewritten in place;
// trailing-compressed rows are merged with the new values, encoded on the
// dummy page and put back into their entry, appended to their page, or
// moved to another page. A move writes the new copy before it marks the old
// entry deleted, so that a failure between the two leaves the row readable.
#include <cstring>
#include <memory>
#include <new>

#include "dlcommon.h"
#include "dldata.h"
#include "dlmem.h"
#include "dlpage.h"

namespace dl {

namespace {

constexpr int kMachineOrder = DL_TBL_LITTLE_ENDIAN;

void set_ni(unsigned char* ni, int c, bool is_null) {
  if (is_null) DL_TBL_SET_NI(ni, c);
  else ni[c / 8] &= static_cast<unsigned char>(~(1u << (c % 8)));
}

}  // namespace

// ------------------------------------------------------------ delete

int Pages::entry_fail(Status* status, int error, const Page* page, int row, const char* routine,
                      int line) {
  dl_status_fail(status, error, __FILE__, routine, line);
  status->data[0] = page->header ? page->header->page_no : -1;
  status->data[1] = row;
  return status->error;
}

// Deletes the large-object rows that the data entry at `offset` refers to.
int Pages::delete_entry_lobs(Page* p, int offset, int length, int debug, Status* status) {
  status->clear();
  const PageHeader* h = p->header;
  auto* entry = static_cast<unsigned char*>(p->data) + offset;
  int head = h->reclen_length + tbl->rowid_length;
  int ni_length = tbl->null_indicators ? tbl->null_ind_length : 0;
  if (length < head + ni_length)
    return row_fail(status, DL_EXCEPTION, "Pages::page_delete", __LINE__,
                    "row length %d below its header of %d bytes", length, head + ni_length);
  int data_length = length - head - ni_length;
  // The walk reads a deciphered copy when the table is enciphered.
  std::unique_ptr<unsigned char[]> plain;
  const unsigned char* ni = entry + head;
  if (tbl->encryption == 1) {
    plain.reset(new (std::nothrow) unsigned char[length - head]);
    if (!plain) return row_nomem(status, "b1", static_cast<size_t>(length - head),
                                 "Pages::page_delete", __LINE__);
    dl_page_decrypt(tbl, ni, plain.get(), length - head);
    ni = plain.get();
  }
  const unsigned char* v = ni + ni_length;
  const unsigned char* end = v + data_length;
  for (int c = 0; c < tbl->num_cols; ++c) {
    const Col& col = tbl->cols[c];
    if (ni_length > 0 && DL_TBL_GET_NI(ni, c)) continue;
    for (int o = 0; o < col.occurrences; ++o) {
      int64_t size = 0;
      switch (col_form(c)) {
        case 'W': size = col.length; break;
        case 'L': {
          if (end - v < 4) break;
          unsigned pr = get_col_int(v, 4);
          if (lob_delete(pr, debug, status)) return status->error;
          size = 4;
          break;
        }
        case 'Z': {
          const void* zero = std::memchr(v, 0, static_cast<size_t>(end - v));
          size = zero ? static_cast<const unsigned char*>(zero) - v + 1 : (end - v) + 1;
          break;
        }
        case 'P': {
          int w = datalength_cols[c];
          if (w <= 0) break;
          size = end - v < w ? w : w + static_cast<int64_t>(get_col_int(v, w));
          break;
        }
        default: break;
      }
      if (size == 0 && col_form(c) != 'W')
        return row_fail(status, DL_EXCEPTION, "Pages::page_delete", __LINE__,
                        "delete datatype not handled");
      if (size > end - v)
        return row_fail(status, DL_EXCEPTION, "Pages::page_delete", __LINE__,
                        "column %s runs past its row on page %d", col.name, h->page_no);
      v += size;
    }
  }
  return 0;
}

int Pages::page_delete(Page* p, int row, int debug, Status* status) {
  status->clear();
  PageHeader* h = p->header;
  if (h->page_type != DL_PAGE_TYPE_DATA && h->page_type != DL_PAGE_TYPE_LOB)
    return not_page_type(status, p, "it is not a data page", "Pages::page_delete", __LINE__);
  int offset = 0, length = 0;
  if (p->get_row_entry(row, &offset, &length, status)) return status->error;
  if (length < 0) return entry_fail(status, DL_END_OF_DATA, p, row, "Pages::page_delete", __LINE__);
  bool data_page = h->page_type == DL_PAGE_TYPE_DATA;
  if (data_page && lob_present && delete_entry_lobs(p, offset, length, debug, status))
    return status->error;

  p->set_row_length(offset, -length);
  if (data_page) {
    tbl->cardinality -= 1;
    header->num_rows = set_value(get_value(header->num_rows) - 1);
    header->num_deleted = set_value(get_value(header->num_deleted) + 1);
  }
  h->num_deleted += 1;
  h->wastage += length;
  if (h->page_no >= 0) header->wastage = set_value(get_value(header->wastage) + length);

  bool trimmable = !data_page || has_ofx();
  if (trimmable && row == h->num_rows - 1) {
    int r = row;
    int r_offset = offset;
    for (;;) {
      // The freed bytes become free space; wastage stays as it is.
      h->eop = r_offset;
      if (r < DL_PAGE_NUM_MAP_ROWS && h->row_map_offset > 0) p->set_map_offset(r, 0);
      h->num_rows -= 1;
      h->num_deleted -= 1;
      if (data_page) header->num_deleted = set_value(get_value(header->num_deleted) - 1);
      if (--r < 0) break;
      int r_length = 0;
      if (p->get_row_entry(r, &r_offset, &r_length, status)) return status->error;
      if (r_length >= 0) break;
    }
    p->cached_row = -1;
    p->cached_offset = -1;
    update_page_cache(p, debug);
  }
  p->dirty = true;
  return 0;
}

int Pages::lob_delete(unsigned pr, int debug, Status* status) {
  status->clear();
  PageRow at{0, 0};
  at.uncompress(pr, row_bits);
  if (hold_page(lob_page, at.page, DL_PAGE_TYPE_LOB, lob_page_size, debug, status))
    return status->error;
  if (lob_page->header->page_type != DL_PAGE_TYPE_LOB)
    return not_page_type(status, lob_page, "it is not a lob page", "Pages::lob_delete", __LINE__);
  return page_delete(lob_page, at.row, debug, status);
}

int Pages::delet(const PageRow* page_row, int debug, Status* status) {
  status->clear();
  if (!page_row) return dl_status_null_arg(status, "page_row", "Pages::delet", __FILE__, __LINE__);
  if (read_page(current_page, page_row->page, debug, status) ||
      page_delete(current_page, page_row->row, debug, status) ||
      write_page(current_page, debug, status) || write_held(lob_page, debug, status))
    return status->error;
  current_location = PageRow{-1, -1};
  stamp_header();
  status->count = 1;
  return 0;
}

// ------------------------------------------------------------ update

// Merges the requested values into the old row in b2 and encodes it on the
// dummy page; then puts it back into its page when it fits there.
int Pages::update_compressed(int row, int* const* nis_in, void* const* data_in,
                             const bool* req_cols_in, bool* successful, int* new_row, int debug,
                             Status* status) {
  Page* page = current_page;
  int old_offset = 0, old_length = 0;
  if (page->get_row_entry(row, &old_offset, &old_length, status)) return status->error;
  unsigned rowid = page->get_row_rowid(row, old_offset);
  if (alloc_temp_buffer(static_cast<size_t>(tbl->data_reclen), status)) return status->error;

  bool every_column = true;
  for (int c = 0; c < tbl->num_cols; ++c)
    if (!req_cols_in[c]) every_column = false;
  if (!every_column && page_fetch(row, b2, 0, false, nullptr, debug, status)) return status->error;

  int** scratch = const_cast<int**>(reinterpret_cast<const int* const*>(nis));
  int k = 0;
  unsigned char* place = b2;
  for (int c = 0; c < tbl->num_cols; ++c) {
    const Col& col = tbl->cols[c];
    int size = col.length * col.occurrences;
    if (!req_cols_in[c]) {
      place += size;
      continue;
    }
    int length = col.length;
    if (nis_in && nis_in[k]) length = nis_in[k][0];
    if (length < DL_PAGE_DATA_LENGTH_UNKNOWN || length > col.length)
      return row_fail(status, DL_EXCEPTION, "Pages::page_update", __LINE__,
                      "data length %d of column %s outside -2..%d", length, col.name, col.length);
    scratch[c][0] = length;
    if (length != -1) {
      int n = length == DL_PAGE_DATA_LENGTH_UNKNOWN ? col.length : length;
      const auto* from = static_cast<const unsigned char*>(data_in[k]);
      for (int o = 0; o < col.occurrences; ++o) {
        unsigned char* to = place + o * col.length;
        std::memcpy(to, from + o * col.length, n);
        // What the caller did not give is not left over from the old value.
        std::memset(to + n, col.datatype == DL_DT_CHARACTER ? ' ' : 0, col.length - n);
      }
    }
    place += size;
    ++k;
  }

  int dummy_row = 0;
  if (use_dummy_page(status)) {
    current_page = page;
    return status->error;
  }
  int rc = page_insert(b2, 0, &dummy_row, debug, status);
  current_page = page;
  if (rc) return status->error;

  *successful = true;
  int new_offset = 0, new_length = 0;
  if (dummy_page->get_row_entry(dummy_row, &new_offset, &new_length, status)) return status->error;
  dummy_page->set_row_rowid(new_offset, rowid);
  if (rowids) rowids[0] = rowid;
  tbl->cardinality -= 1;
  header->num_rows = set_value(get_value(header->num_rows) - 1);
  header->rowid_counter = set_value(get_value(header->rowid_counter) - 1);

  PageHeader* h = page->header;
  int target = 0;
  if (new_length > old_length) {
    if (h->page_size - h->eop < new_length) {
      *successful = false;
      *new_row = dummy_row;
      return 0;
    }
    if (page_delete(page, row, debug, status)) return status->error;
    target = h->num_rows;
  } else {
    if (page_delete(page, row, debug, status)) return status->error;
    if (row < h->num_rows) {
      target = row;
      header->num_deleted = set_value(get_value(header->num_deleted) - 1);
    } else {
      target = h->num_rows;
    }
  }
  if (page->copy_row(dummy_page, new_offset, new_length, target, status)) return status->error;
  tbl->cardinality += 1;
  header->num_rows = set_value(get_value(header->num_rows) + 1);
  header->wastage = set_value(get_value(header->wastage) - new_length);
  update_page_cache(page, debug);
  *new_row = target;
  return 0;
}

int Pages::update_fixed(int row, int* const* nis_in, void* const* data_in, const bool* req_cols_in,
                        int* new_row, Status* status) {
  Page* page = current_page;
  int offset = 0, length = 0;
  if (page->get_row_entry(row, &offset, &length, status)) return status->error;
  *new_row = row;
  if (rowids) rowids[0] = page->get_row_rowid(row, offset);
  auto* p = static_cast<unsigned char*>(page->data) + offset + page->header->reclen_length +
            tbl->rowid_length;
  unsigned char* ni = p;
  int ni_length = tbl->null_indicators ? tbl->null_ind_length : 0;
  bool enciphered = tbl->encryption == 1;
  if (ni_length > 0 && enciphered) dl_page_decrypt(tbl, ni, ni, ni_length);
  p += ni_length;
  bool table_order_differs = tbl->endian != kMachineOrder;
  unsigned char order = noflip ? tbl->endian : static_cast<unsigned char>(kMachineOrder);
  int k = 0;
  int rc = 0;
  for (int c = 0; c < tbl->num_cols && !rc; ++c) {
    const Col& col = tbl->cols[c];
    int size = col.length * col.occurrences;
    if (!req_cols_in[c]) {
      p += size;
      continue;
    }
    const auto* src = static_cast<const unsigned char*>(data_in[k]);
    int given = nis_in && nis_in[k] ? nis_in[k][0] : DL_PAGE_DATA_LENGTH_UNKNOWN;
    bool is_null = given == -1;
    if (!is_null && given > col.length) {
      rc = row_fail(status, DL_EXCEPTION, "Pages::page_update", __LINE__,
                    "data length %d of column %s above %d", given, col.name, col.length);
      break;
    }
    if (!is_null && blank_to_null) {
      is_null = page_data_is_blank(const_cast<unsigned char*>(src), col.datatype, col.length, order,
                                   given, status);
      if (status->error) {
        rc = status->error;
        break;
      }
    }
    if (ni_length > 0) set_ni(ni, c, is_null);
    for (int o = 0; o < col.occurrences; ++o) {
      unsigned char* dst = p + o * col.length;
      if (is_null) {
        dl_data_mimic_NULL(dst, col.datatype, col.length);
        if (table_order_differs && flip_cols[c]) {
          std::unique_ptr<unsigned char[]> tmp(new (std::nothrow) unsigned char[col.length]);
          if (!tmp) {
            rc = row_nomem(status, "b2", static_cast<size_t>(col.length), "Pages::page_update",
                           __LINE__);
            break;
          }
          std::memcpy(tmp.get(), dst, col.length);
          dl_data_datatype_flip(tmp.get(), col.datatype, col.length, dst);
        }
      } else if (table_order_differs && flip_cols[c] && !noflip) {
        dl_data_datatype_flip(src + o * col.length, col.datatype, col.length, dst);
      } else {
        std::memcpy(dst, src + o * col.length, col.length);
      }
    }
    if (enciphered) dl_page_encrypt(tbl, p, p, size);
    p += size;
    ++k;
  }
  // The indicators go back enciphered also when a column failed.
  if (ni_length > 0 && enciphered) dl_page_encrypt(tbl, ni, ni, ni_length);
  page->dirty = true;
  return rc;
}

int Pages::page_update(int row, const void* buffer, int* const* nis_in, void* const* data_in,
                       const bool* req_cols_in, bool* successful, int* new_row, int debug,
                       Status* status) {
  status->clear();
  (void)buffer;  // the values come from data_in
  Page* page = current_page;
  if (page->header->page_type != DL_PAGE_TYPE_DATA)
    return not_page_type(status, page, "it is not a data page", "Pages::page_update", __LINE__);
  int offset = 0, length = 0;
  if (page->get_row_entry(row, &offset, &length, status)) return status->error;
  if (length < 0) return entry_fail(status, DL_END_OF_DATA, page, row, "Pages::page_update", __LINE__);
  *successful = true;
  if (tbl->compression & DL_TBL_COMPRESSION_TRAILING)
    return update_compressed(row, nis_in, data_in, req_cols_in, successful, new_row, debug, status);
  return update_fixed(row, nis_in, data_in, req_cols_in, new_row, status);
}

// The merged row waits on the dummy page: it goes to a page with room
// first, and only once that page is written is the old entry marked.
int Pages::move_row(const PageRow* from, int dummy_row, PageRow* to, int debug, Status* status) {
  int length = 0;
  PageRow placed{};
  if (copy_from_dummy(dummy_row, debug, &placed, &length, status)) return status->error;
  // The new copy's large objects reach the file before the copy itself.
  if (write_held(lob_page, debug, status) || write_page(current_page, debug, status))
    return status->error;
  tbl->cardinality += 1;
  header->num_rows = set_value(get_value(header->num_rows) + 1);
  header->wastage = set_value(get_value(header->wastage) - length);
  *to = PageRow{current_page->header->page_no, placed.row};

  if (read_page(current_page, from->page, debug, status) ||
      page_delete(current_page, from->row, debug, status) ||
      write_page(current_page, debug, status) || write_held(lob_page, debug, status))
    return status->error;
  return 0;
}

int Pages::update(const void* buffer, const PageRow* page_row, PageRow* new_page_row, int debug,
                  Status* status) {
  status->clear();
  const dl_tbl_ni_t** kept_nis = nis;
  const void** kept_data = data;
  const bool* kept_req_cols = req_cols;
  int** scratch = nullptr;
  auto finish = [&]() {
    if (scratch) Tbl::free_nis(&scratch, hid());
    nis = kept_nis;
    data = kept_data;
    req_cols = kept_req_cols;
    return status->error;
  };

  if (check_nis("Pages::update", status)) return finish();
  if (!data) {
    dl_status_fail(status, DL_PAGE_NO_COLUMN_DATA, __FILE__, "Pages::update", __LINE__);
    return finish();
  }
  bool any = false;
  for (int c = 0; req_cols && c < tbl->num_cols; ++c) any = any || req_cols[c];
  if (!any) {
    dl_status_fail(status, DL_PAGE_NO_REQUESTED_COLUMNS, __FILE__, "Pages::update", __LINE__);
    return finish();
  }
  if (!page_row || !new_page_row) {
    dl_status_null_arg(status, "page_row", "Pages::update", __FILE__, __LINE__);
    return finish();
  }
  if (read_page(current_page, page_row->page, debug, status)) return finish();
  if (Tbl::alloc_nis(&scratch, hid(), tbl->num_cols, 1, status)) return finish();
  nis = const_cast<const dl_tbl_ni_t**>(reinterpret_cast<dl_tbl_ni_t**>(scratch));
  data = nullptr;
  req_cols = nullptr;

  bool successful = false;
  int row = 0;
  if (page_update(page_row->row, buffer, const_cast<int* const*>(kept_nis),
                  const_cast<void* const*>(kept_data), kept_req_cols, &successful, &row, debug,
                  status))
    return finish();
  if (successful) {
    if (write_page(current_page, debug, status) || write_held(lob_page, debug, status))
      return finish();
    *new_page_row = PageRow{page_row->page, row};
  } else if (move_row(page_row, row, new_page_row, debug, status)) {
    return finish();
  }
  current_location = *new_page_row;
  stamp_header();
  status->count = 1;
  return finish();
}

}  // namespace dl
