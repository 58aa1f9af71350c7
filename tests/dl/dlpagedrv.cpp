// Test driver of paged table files over the file layer.

#include "dlpagedrv.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dltime.h"

namespace dltest {

namespace {

enum { O_CREATE, O_READ_ONLY, O_NOROWIDS, O_BLANK_TO_NULL, O_PAGESIZE, O_BIG_ENDIAN, kRows };

const dl_options_t kOpenRows[kRows] = {
    {0, "CREATE", 0, 0, 0, nullptr, 0},        {0, "READ_ONLY", 0, 0, 0, nullptr, 0},
    {0, "NOROWIDS", 0, 0, 0, nullptr, 0},      {0, "BLANK_TO_NULL", 0, 0, 0, nullptr, 0},
    {0, "PAGESIZE", 0, 0, 1, nullptr, 0},      {0, "BIG_ENDIAN", 0, 0, 0, nullptr, 0},
};

int fail(dl::Status* st, int err, const char* routine, int line, const char* text) {
  dl_status_fail(st, err, __FILE__, routine, line);
  dl_status_text(st->buffer, text);
  dl_status_text(st->context, text);
  return st->error;
}

int round_up(int64_t n, int64_t m) { return static_cast<int>((n + m - 1) / m * m); }

}  // namespace

PageDrv::PageDrv() { ffl_type = DL_FFL_TYPE_OST; }

PageDrv::~PageDrv() {
  if (!is_open) return;
  dl::Status st(0);
  close(0, &st);
}

// ------------------------------------------------------------ table-file slots

int PageDrv::file_names(const char* name, const char* option_list, dl::Status* status) {
  return files_names(name, option_list, ".ost", false, nullptr, 0, status);
}

int PageDrv::open(const char* name, const char* option_list, const dl::Tbl* tbl_in,
                  dl::Status* status) {
  static const char* const r = "PageDrv::open";
  status->clear();
  if (!name) return DL_NULL_ARG(status, "filename");
  if (used) return fail(status, DL_INVALID_ARGUMENT, r, __LINE__, "a driver object opens one file");
  used = true;
  if (Pages::init(status) || Ffl::init(status)) return status->error;
  char list[257];
  if (dl_ffl_copy_list(option_list, list, "option_list", __FILE__, r, __LINE__, status))
    return status->error;
  dl_options_t rows[kRows];
  std::memcpy(rows, kOpenRows, sizeof rows);
  char rest[DL_OPT_REMAINING_SIZE(256)] = "";
  dl::Status engine(0);
  if (dl_partial_options_n(list, rows, kRows, &engine, rest, sizeof rest, 0) < 0)
    return dl_ffl_option_fail(status, &engine, __FILE__, r, __LINE__);
  read_only = rows[O_READ_ONLY].state != 0;
  norowids = rows[O_NOROWIDS].state != 0;
  blank_to_null = rows[O_BLANK_TO_NULL].state != 0;
  endian = rows[O_BIG_ENDIAN].state ? DL_TBL_BIG_ENDIAN : DL_TBL_LITTLE_ENDIAN;
  page_size = 0;
  if (rows[O_PAGESIZE].state) {
    page_size = std::atoi(rows[O_PAGESIZE].data ? rows[O_PAGESIZE].data : "");
    if (page_size <= 0 || page_size > DL_PAGE_MAX_PAGE_SIZE)
      return fail(status, DL_INVALID_ARGUMENT, r, __LINE__, "PAGESIZE");
  }
  mem_handle = dl_mem_inew_handle("", "PG", __FILE__, __LINE__);
  if (mem_handle <= 0) {
    mem_handle = 0;
    return fail(status, DL_NO_MEMORY, r, __LINE__, "memory handle");
  }
  int rc = rows[O_CREATE].state ? create_file(name, rest, tbl_in, status)
                                : open_file(name, rest, tbl_in, status);
  if (!rc && rest[0]) rc = Pages::config(rest, 0, status);
  if (!rc) rc = Ffl::open(status);
  if (rc) {
    dl::Status later(0);
    is_open = true;
    close(0, &later);
    return status->error;
  }
  is_open = true;
  return 0;
}

int PageDrv::config(const char* option_list, dl::Status* status) {
  return Pages::config(option_list, 0, status);
}

int PageDrv::row_address(unsigned int row, dl::PageRow* page_row, dl::Status* status) {
  status->clear();
  if (row == 0) row = 1;
  if (Pages::seek(nullptr, 0, status)) return status->error;
  for (unsigned n = 1; !current_location_eof; ++n) {
    if (n == row) {
      *page_row = current_location;
      return 0;
    }
    if (increment_current_location(0, status)) return status->error;
  }
  dl_status_fail(status, DL_END_OF_DATA, __FILE__, "PageDrv::row_address", __LINE__);
  status->data[0] = static_cast<int>(row);
  return status->error;
}

int PageDrv::seek(unsigned int row, dl::Status* status) {
  if (row <= 1) return Pages::seek(nullptr, 0, status);
  dl::PageRow at{0, 0};
  if (row_address(row, &at, status)) return status->error;
  return Pages::seek(&at, 0, status);
}

int PageDrv::unlock(dl::Status* status) {
  status->clear();
  return 0;
}

int PageDrv::fetch_row(unsigned int row, void* buffer, int, dl::Status* status) {
  dl::PageRow at{0, 0};
  if (row_address(row, &at, status)) return status->error;
  return Pages::fetch_row(&at, buffer, 0, status);
}

int PageDrv::prepare_idx(const dl::Idx* idx, const void* value, int mode, dl::Status* status) {
  return Pages::prepare_idx(idx, value, mode, 0, status);
}

int PageDrv::insert(unsigned int num_rows, const void* buffer, dl::Status* status) {
  return Pages::insert(num_rows, buffer, nullptr, 0, status);
}

int PageDrv::update(unsigned int row, const void* buffer, dl::Status* status) {
  dl::PageRow at{0, 0};
  dl::PageRow moved{0, 0};
  if (row_address(row, &at, status)) return status->error;
  return Pages::update(buffer, &at, &moved, 0, status);
}

int PageDrv::delet(unsigned int row, dl::Status* status) {
  dl::PageRow at{0, 0};
  if (row_address(row, &at, status)) return status->error;
  return Pages::delet(&at, 0, status);
}

int PageDrv::close(dl::Status* status) {
  status->clear();
  return close(0, status);
}

int PageDrv::filesize(off64_t* size, dl::Status* status) {
  status->clear();
  if (!size) return DL_NULL_ARG(status, "size");
  *size = eof;
  return 0;
}

int PageDrv::close(int debug, dl::Status* status) {
  if (!is_open) return status->error;
  dl::Status later(0);
  if (wrote && !read_only && header && tbl && !status->error) {
    if (truncate_hashes(status) == 0) build_hashes(debug, status);
  }
  if (hashes && fd > 0) dl_imunmap(fd, hashes, debug, status->error ? &later : status, __FILE__, __LINE__);
  hashes = nullptr;
  cur_hash_tbl = nullptr;
  cur_hash = nullptr;
  Pages::close(debug, status);
  is_open = false;
  return status->error;
}

int PageDrv::definition(const char* filename, const dl::Tbl* key_tbl, dl::Tbl* out,
                        int mem_handle_out, dl::Status* status) {
  status->clear();
  if (!out) return DL_NULL_ARG(status, "out");
  PageDrv d;
  if (d.open(filename, "READ_ONLY", key_tbl, status)) return status->error;
  out->copy(d.tbl, mem_handle_out, status);
  dl::Status later(0);
  d.close(0, status->error ? &later : status);
  return status->error;
}

// ------------------------------------------------------------ creating and opening

int PageDrv::create_file(const char* name, const char* options, const dl::Tbl* tbl_in,
                         dl::Status* status) {
  static const char* const r = "PageDrv::create_file";
  (void)options;
  if (!tbl_in) return DL_NULL_ARG(status, "tbl");
  dl::Tbl* t = dl_mem_inew<dl::Tbl>(mem_handle, __FILE__, __LINE__);
  tbl = t;
  if (t->copy(tbl_in, mem_handle, status)) return status->error;
  translate_values = endian != DL_TBL_LITTLE_ENDIAN || t->encryption == 1;
  lob_page_size = 0;
  if (eval_tbl(status)) return status->error;
  int tlen = t->header_size();
  std::vector<char> def(static_cast<size_t>(tlen));
  t->to_header(def.data());
  dl::PagesHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.sentinel, DL_PAGES_SENTINEL, 4);
  h.endian = DL_TBL_LITTLE_ENDIAN;
  h.version = DL_PAGE_VERSION;
  dl_timestamp_t now{0, 0};
  dl_timestamp_now(&now);
  h.timestamp_sec = now.sec;
  h.timestamp_usec = now.usec;
  h.page_size = page_size;
  h.lob_page_size = lob_page_size;
  h.tbl_offset = DL_PAGES_HEADER_SIZE;
  h.tbl_length = tlen;
  data_offset = round_up(int64_t{DL_PAGES_HEADER_SIZE} + tlen, DL_PAGE_MIN_PAGE_SIZE);
  h.data_offset = data_offset;
  h.cur_page_header = -1;
  std::memset(h.page_headers, 0xFF, sizeof h.page_headers);
  if (endian != DL_TBL_LITTLE_ENDIAN) h.flip(&h);
  dl_page_encrypt(t, &h, &h, sizeof h);
  dl_page_encrypt(t, def.data(), def.data(), tlen);
  fd = dl_iopen(name, O_RDWR | O_CREAT | O_TRUNC, "", 0, status, __FILE__, __LINE__);
  if (fd < 0) {
    fd = 0;
    return status->error;
  }
  std::vector<char> zeros(static_cast<size_t>(data_offset - DL_PAGES_HEADER_SIZE - tlen), 0);
  if (write_at(0, &h, sizeof h, status) || write_at(DL_PAGES_HEADER_SIZE, def.data(), tlen, status) ||
      (!zeros.empty() && write_at(DL_PAGES_HEADER_SIZE + tlen, zeros.data(),
                                  static_cast<int>(zeros.size()), status)))
    return status->error;
  (void)r;
  eof = data_offset;
  hash_tbl_size = 0;
  hash_length = 0;
  hashes_truncated = true;
  if (map_header(status) || make_pages(status)) return status->error;
  return 0;
}

int PageDrv::open_file(const char* name, const char* options, const dl::Tbl* tbl_in,
                       dl::Status* status) {
  static const char* const r = "PageDrv::open_file";
  (void)options;
  fd = dl_iopen(name, read_only ? O_RDONLY : O_RDWR, "", 0, status, __FILE__, __LINE__);
  if (fd < 0) {
    fd = 0;
    return status->error;
  }
  int64_t size = dl_ftell(fd, 0, status);
  if (size < 0) return status->error;
  eof = size;
  if (size < DL_PAGES_HEADER_SIZE) return fail(status, DL_EXCEPTION, r, __LINE__, "file header");
  dl::PagesHeader h;
  if (read_at(0, &h, sizeof h, status)) return status->error;
  bool enc = false;
  if (std::memcmp(h.sentinel, DL_PAGES_SENTINEL, 4)) {
    // An enciphered header is read with the caller's table.
    dl::PagesHeader plain;
    dl_page_decrypt(tbl_in, &h, &plain, sizeof plain);
    if (!tbl_in || tbl_in->encryption != 1 || std::memcmp(plain.sentinel, DL_PAGES_SENTINEL, 4))
      return fail(status, DL_EXCEPTION, r, __LINE__, "sentinel");
    std::memcpy(&h, &plain, sizeof h);
    enc = true;
  }
  if (h.endian != DL_TBL_BIG_ENDIAN && h.endian != DL_TBL_LITTLE_ENDIAN)
    return fail(status, DL_EXCEPTION, r, __LINE__, "endian");
  endian = h.endian;
  if (endian != DL_TBL_LITTLE_ENDIAN) h.flip(&h);
  if (h.tbl_offset < DL_PAGES_HEADER_SIZE || h.tbl_length <= 0 ||
      int64_t{h.tbl_offset} + h.tbl_length > size)
    return fail(status, DL_EXCEPTION, r, __LINE__, "tbl_offset");
  std::vector<char> def(static_cast<size_t>(h.tbl_length));
  if (read_at(h.tbl_offset, def.data(), h.tbl_length, status)) return status->error;
  if (enc) dl_page_decrypt(tbl_in, def.data(), def.data(), h.tbl_length);
  dl::Tbl* t = dl_mem_inew<dl::Tbl>(mem_handle, __FILE__, __LINE__);
  tbl = t;
  if (t->from_header(def.data(), def.size(), mem_handle, status)) return status->error;
  if (enc != (t->encryption == 1))
    return fail(status, DL_EXCEPTION, r, __LINE__, "encryption");
  // Rows were written with the widths the stored definition settled.
  norowids = (t->compression & DL_TBL_COMPRESSION_TRAILING) && t->rowid_length == 0;
  translate_values = endian != DL_TBL_LITTLE_ENDIAN || enc;
  page_size = h.page_size;
  lob_page_size = h.lob_page_size;
  if (page_size < DL_PAGE_MIN_PAGE_SIZE || page_size > DL_PAGE_MAX_PAGE_SIZE ||
      page_size % DL_PAGE_MIN_PAGE_SIZE)
    return fail(status, DL_EXCEPTION, r, __LINE__, "page_size");
  data_offset = h.data_offset;
  hash_tbl_size = h.hash_tbl_size;
  for (int i = 0; i < DL_PAGE_MAX_IDXS; ++i) {
    hash_offsets[i] = h.hash_offsets[i];
    hash_lengths[i] = h.hash_lengths[i];
  }
  hash_length = h.hash_length;
  if (eval_tbl(status) || map_header(status) || check_header(size, status)) return status->error;
  if (hash_length > 0 && map_hashes(status)) return status->error;
  return make_pages(status);
}

int PageDrv::map_header(dl::Status* status) {
  void* p = dl_immap(fd, 0, DL_PAGES_HEADER_SIZE, 0, status, __FILE__, __LINE__);
  if (!p) return status->error;
  header = static_cast<dl::PagesHeader*>(p);
  mapped = true;
  return 0;
}

int PageDrv::map_hashes(dl::Status* status) {
  void* p = dl_immap(fd, hash_offsets[0], hash_length, 0, status, __FILE__, __LINE__);
  if (!p) return status->error;
  hashes = static_cast<int32_t*>(p);
  hash_map_size = hash_length;
  return 0;
}

int PageDrv::make_pages(dl::Status* status) {
  static const char* const r = "PageDrv::make_pages";
  buf_size = lob_page_size > page_size ? lob_page_size : page_size;
  dl::Page** objs[3] = {&current_page, &lob_page, nullptr};
  for (int i = 0; i < 3; ++i) {
    page_bufs[i] = static_cast<unsigned char*>(
        dl_mem_imalloc(mem_handle, static_cast<size_t>(buf_size), 8, __FILE__, __LINE__));
    if (!page_bufs[i]) return fail(status, DL_NO_MEMORY, r, __LINE__, "page buffer");
  }
  io_buf = page_bufs[2];
  for (int i = 0; objs[i]; ++i) {
    dl::Page* p = dl_mem_inew<dl::Page>(mem_handle, __FILE__, __LINE__);
    p->data = page_bufs[i];
    p->tbl = tbl;
    *objs[i] = p;
  }
  return 0;
}

// ------------------------------------------------------------ file input and output

int PageDrv::write_at(int64_t offset, const void* bytes, int size, dl::Status* status) {
  if (dl_seek(fd, offset, SEEK_SET, 0, status) < 0) return status->error;
  int n = dl_write(fd, bytes, size, 0, status);
  if (n < 0) return status->error;
  if (n != size) return fail(status, DL_EXCEPTION, "PageDrv::write_at", __LINE__, "short write");
  if (offset + size > eof) eof = offset + size;
  return 0;
}

int PageDrv::read_at(int64_t offset, void* bytes, int size, dl::Status* status) {
  if (dl_seek(fd, offset, SEEK_SET, 0, status) < 0) return status->error;
  int n = dl_read(fd, bytes, size, 0, status);
  if (n < 0) return status->error;
  if (n != size) return fail(status, DL_EXCEPTION, "PageDrv::read_at", __LINE__, "short read");
  return 0;
}

int PageDrv::truncate_hashes(dl::Status* status) {
  if (hashes_truncated) return 0;
  hashes_truncated = true;
  if (hash_length <= 0) return 0;
  if (hashes) {
    if (dl_imunmap(fd, hashes, 0, status, __FILE__, __LINE__)) return status->error;
    hashes = nullptr;
    cur_hash_tbl = nullptr;
    cur_hash = nullptr;
  }
  if (dl_ftruncate(fd, hash_offsets[0], 0, status)) return status->error;
  eof = hash_offsets[0];
  for (int i = 0; i < DL_PAGE_MAX_IDXS; ++i) {
    hash_offsets[i] = hash_lengths[i] = 0;
    header->hash_offsets[i] = set_value(int64_t{0});
    header->hash_lengths[i] = set_value(int64_t{0});
  }
  hash_length = 0;
  header->hash_length = set_value(int64_t{0});
  return 0;
}

int PageDrv::new_page(dl::Page* page, dl::Status* status) {
  status->clear();
  if (page->data) return 0;
  void* b = dl_mem_imalloc(mem_handle, static_cast<size_t>(buf_size), 8, __FILE__, __LINE__);
  if (!b) return fail(status, DL_NO_MEMORY, "PageDrv::new_page", __LINE__, "page buffer");
  page->data = b;
  return 0;
}

int PageDrv::read_page(dl::Page* page, int page_no, int debug, dl::Status* status) {
  static const char* const r = "PageDrv::read_page";
  status->clear();
  (void)debug;
  // One process: a page held is current.
  if (page->header && page->header->page_no == page_no && page_no >= 0) return 0;
  int64_t offset = 0;
  if (get_page_offset(page_no, &offset, status)) return status->error;
  int64_t end = hash_length > 0 ? hash_offsets[0] : eof;
  if (page_no >= get_value(header->page_counter) || offset + page_size > end) {
    dl_status_fail(status, DL_PAGE_OUTSIDE_FILE, __FILE__, r, __LINE__);
    status->data[0] = page_no;
    dl_status_text(status->buffer, "beyond the last page of the file");
    return status->error;
  }
  if (!page->data && new_page(page, status)) return status->error;
  auto* b = static_cast<unsigned char*>(page->data);
  auto* h = reinterpret_cast<dl::PageHeader*>(b);
  page->header = nullptr;
  if (read_at(offset, b, page_size, status)) return status->error;
  h->decrypt(h, tbl);
  if (h->endian != DL_TBL_LITTLE_ENDIAN) h->flip(h);
  int size = h->page_size;
  if (size != page_size && (size != lob_page_size || h->page_type != DL_PAGE_TYPE_LOB)) {
    page->set_header(h, b, tbl);
    check_page(page, page_no, status);
    page->header = nullptr;
    return status->error;
  }
  if (size > page_size) {
    if (size > buf_size || offset + size > end) {
      dl_status_fail(status, DL_PAGE_OUTSIDE_FILE, __FILE__, r, __LINE__);
      status->data[0] = page_no;
      std::snprintf(status->buffer, sizeof status->buffer, "page of %d bytes beyond the file",
                    size);
      return status->error;
    }
    if (read_at(offset + page_size, b + page_size, size - page_size, status)) return status->error;
  }
  page->set_header(h, b, tbl);
  if (check_page(page, page_no, status)) {
    page->header = nullptr;
    return status->error;
  }
  ++page_reads;
  return 0;
}

void PageDrv::record_in_cache(const dl::PageHeader* ph) {
  int slot = -1;
  for (int i = 0; i < DL_PAGE_NUM_CACHED_PAGE_HDRS && slot < 0; ++i)
    if (get_value(header->page_headers[i].page_no) == ph->page_no) slot = i;
  if (slot < 0) {
    slot = get_value(header->cur_page_header);
    if (slot < 0 || slot >= DL_PAGE_NUM_CACHED_PAGE_HDRS) slot = 0;
    header->cur_page_header = set_value((slot + 1) % DL_PAGE_NUM_CACHED_PAGE_HDRS);
  }
  dl::PageHeaderCache& e = header->page_headers[slot];
  e.page_no = set_value(ph->page_no);
  e.update_counter = set_value(ph->update_counter);
  e.page_type = set_value(static_cast<int32_t>(ph->page_type));
  e.free_space = set_value(ph->page_size - ph->eop);
}

int PageDrv::write_blank_pages(int from, int to, dl::Status* status) {
  auto* h = reinterpret_cast<dl::PageHeader*>(io_buf);
  for (int no = from; no < to; ++no) {
    std::memset(io_buf, 0xFF, static_cast<size_t>(page_size));
    std::memcpy(h->sentinel, DL_PAGE_SENTINEL, DL_PAGE_SENTINEL_SIZE);
    h->page_no = no;
    h->page_size = page_size;
    h->page_type = DL_PAGE_TYPE_BLANK;
    h->endian = DL_TBL_LITTLE_ENDIAN;
    h->reclen_length = h->offset_length = h->row_map_offset = 0;
    h->num_rows = h->num_deleted = 0;
    h->data_offset = h->eop = DL_PAGE_HEADER_SIZE;
    h->update_counter = 0;
    h->wastage = page_size - DL_PAGE_HEADER_SIZE;
    if (endian != DL_TBL_LITTLE_ENDIAN) h->flip(h);
    h->encrypt(h, tbl);
    if (write_at(data_offset + int64_t{no} * page_size, io_buf, page_size, status))
      return status->error;
  }
  return 0;
}

int PageDrv::write_page(dl::Page* page, int debug, dl::Status* status) {
  static const char* const r = "PageDrv::write_page";
  status->clear();
  (void)debug;
  if (read_only) return fail(status, DL_NOT_SUPPORTED, r, __LINE__, "file opened READ_ONLY");
  dl::PageHeader* ph = page->header;
  if (!ph || ph->page_no < 0) return fail(status, DL_INVALID_ARGUMENT, r, __LINE__, "page_no");
  if (fail_write_after == 0) {
    dl_status_syserr(status, EIO, __FILE__, r, __LINE__);
    return status->error;
  }
  if (fail_write_after > 0) --fail_write_after;
  if (truncate_hashes(status)) return status->error;
  int no = ph->page_no;
  int size = ph->page_size;
  int units = size / page_size;
  if (size <= 0 || size % page_size || size > buf_size ||
      (row_bits > 0 && row_bits < 32 && int64_t{no} + units > (int64_t{1} << (32 - row_bits)))) {
    dl_status_fail(status, DL_PAGE_OUTSIDE_FILE, __FILE__, r, __LINE__);
    status->data[0] = no;
    dl_status_text(status->buffer, "page cannot be addressed");
    return status->error;
  }
  int counter = get_value(header->page_counter);
  if (no > counter && write_blank_pages(counter, no, status)) return status->error;
  ph->update_counter += 1;
  record_in_cache(ph);
  std::memcpy(io_buf, page->data, static_cast<size_t>(size));
  auto* out = reinterpret_cast<dl::PageHeader*>(io_buf);
  if (endian != DL_TBL_LITTLE_ENDIAN) out->flip(out);
  out->encrypt(out, tbl);
  if (write_at(data_offset + int64_t{no} * page_size, io_buf, size, status)) return status->error;
  if (no + units > get_value(header->page_counter))
    header->page_counter = set_value(static_cast<int32_t>(no + units));
  page->dirty = false;
  wrote = true;
  ++page_writes;
  return 0;
}

// ------------------------------------------------------------ tables for tests

void make_page_tbl(dl::Tbl* t, std::initializer_list<PageCol> cols, int hid) {
  int h = dl_tbl_hid(hid);
  int n = static_cast<int>(cols.size());
  t->cols = dl_tbl_new_array<dl::Col>(h, static_cast<size_t>(n), __FILE__, __LINE__);
  t->num_cols = n;
  int i = 0;
  for (const PageCol& c : cols) {
    dl::Col& col = t->cols[i++];
    std::snprintf(col.name, sizeof col.name, "%s", c.name);
    col.datatype = c.datatype;
    col.length = c.length;
    col.occurrences = c.occurrences;
  }
  std::snprintf(t->name, sizeof t->name, "PAGED");
}

void add_page_idx(dl::Tbl* t, std::initializer_list<int> col_nums, bool unique, int hid) {
  int h = dl_tbl_hid(hid);
  int n = t->num_idxs + 1;
  dl::Idx* idxs = dl_tbl_new_array<dl::Idx>(h, static_cast<size_t>(n), __FILE__, __LINE__);
  for (int i = 0; i < t->num_idxs; ++i) idxs[i] = t->idxs[i];
  if (t->idxs) dl_mem_idelete_array<dl::Idx>(h, t->idxs, __FILE__, __LINE__);
  t->idxs = idxs;
  t->num_idxs = n;
  dl::Idx& x = idxs[n - 1];
  std::snprintf(x.name, sizeof x.name, "IDX%d", n);
  x.unique = unique;
  x.type = DL_TBL_IDX_VORQUAL;
  x.num_idxcs = static_cast<int>(col_nums.size());
  x.idxcs = dl_tbl_new_array<dl::Idxc>(h, col_nums.size(), __FILE__, __LINE__);
  int j = 0;
  for (int c : col_nums) {
    x.idxcs[j].col_num = c;
    x.idxcs[j].col = &t->cols[c];
    x.idxcs[j].length = t->cols[c].length * t->cols[c].occurrences;
    ++j;
  }
}

}  // namespace dltest
