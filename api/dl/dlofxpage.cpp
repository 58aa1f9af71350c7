// Row-offset index: the position of a row, pages read and written through
// the shared page header cache, recording, looking up, replacing and
// deleting offsets, and the dump.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "dldatacr.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlofx.h"
#include "dloption.h"
#include "dlsprint.h"
#include "dltime.h"
#include "dltrace.h"

namespace {

constexpr int64_t kMax32 = 4294967295LL;
constexpr int64_t kMax34 = 17179869183LL;  // the 6-byte form: 2^34 - 1
constexpr int kPageHead = 16;              // page header and page base of 'P' and 'S'

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

// 10157 for a value that its entry form cannot hold.
int too_big(dl_status_t* st, const char* what, const char* routine, int line) {
  fail(st, DL_EXCEPTION, routine, line);
  dl_status_text(st->context, what);
  dl_status_text(st->buffer, what);
  return st->error;
}

dl::OfxPageHeader get_head(const char* page) {
  dl::OfxPageHeader h;
  std::memcpy(&h, page, sizeof h);
  return h;
}

void set_head(char* page, dl::OfxPageHeader h) { std::memcpy(page, &h, sizeof h); }

template <typename T>
T get_at(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void put_at(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The row cipher over a whole page.
void cipher_page(const dl::Tbl* tbl, const char* from, char* to, int size, int direction) {
  if (!dl_data_encrypt(from, to, 0, size, dl::Tbl::fmt, DL_DATA_ENCRYPT_BYTES, direction,
                       tbl->encryption_key) &&
      from != to)
    std::memcpy(to, from, static_cast<size_t>(size));
}

const char* kInsert = "Ofx::insert";
const char* kFetch = "Ofx::fetch";
const char* kUpdate = "Ofx::update";
const char* kDelet = "Ofx::delet";

}  // namespace

namespace dl {

// ------------------------------------------------------------ positions

void Ofx::page_no(unsigned int row, int* page, int* subpage, int* entry) const {
  *page = *subpage = *entry = -1;
  if (!header || !header->storage_method || header->entries_per_page <= 0) return;
  unsigned int i = row - 1;
  unsigned int epp = static_cast<unsigned int>(header->entries_per_page);
  *page = static_cast<int>(i / epp);
  unsigned int within = i % epp;
  if (header->storage_method == DL_OFX_STORAGE_INCR_SUBPAGES) {
    unsigned int eps = static_cast<unsigned int>(header->entries_per_subpage);
    *subpage = static_cast<int>(within / eps);
    *entry = static_cast<int>(within - static_cast<unsigned int>(*subpage) * eps);
  } else {
    *subpage = 0;
    *entry = static_cast<int>(within);
  }
}

char* Ofx::page_address(int page) const {
  return reinterpret_cast<char*>(header) + header->data_offset +
         static_cast<int64_t>(page) * header->pagesize;
}

int Ofx::find_cached(int page) const {
  for (int i = 0; i < DL_OFX_NUM_CACHED_PAGE_HDRS; ++i)
    if (header->page_headers[i].page_no == page) return i;
  return -1;
}

// Files a page into the cache: its own slot, or the next one in turn.
void Ofx::file_cache_entry(int slot, int page, int counter) {
  if (slot < 0) {
    int next = header->cur_page_header + 1;
    if (next < 0 || next >= DL_OFX_NUM_CACHED_PAGE_HDRS) next = 0;
    header->cur_page_header = next;
    slot = next;
  }
  header->page_headers[slot] = {page, counter};
}

// ------------------------------------------------------------ page primitives

void Ofx::new_page(int debug) {
  if (debug) dl_trace_msg("   %s: initializing new page", "Ofx::new_page");
  std::memset(page_buffer, 0xFF, static_cast<size_t>(header->pagesize));
  set_head(page_buffer, {header->num_pages, -1});
  current_page = page_buffer;
  current_page_no = header->num_pages;
}

int Ofx::read_page(int page, int debug, Status* status) {
  status->clear();
  const char* r = "Ofx::read_page";
  bool fresh = !(page == current_page_no && current_page);
  int slot = -1;
  bool differs = false;
  if (!fresh) {
    const char* why = exclusive ? "exclusive" : "unknown";
    if (page_caching == DL_OFX_PAGE_CACHING_ALWAYS) {
      if (debug) dl_trace_msg("   %s: reusing page %d without reread due to %s", r, page, why);
      return 0;
    }
    if (page_caching == DL_OFX_PAGE_CACHING_DISABLED) {
      if (debug)
        dl_trace_msg("   %s: rereading page %d due to disabled page caching because %s", r, page,
                     volume_type == DL_VOLUME_REMOTE ? "remote" : "unknown");
    } else {
      slot = find_cached(page);
      if (slot >= 0 &&
          header->page_headers[slot].update_counter == get_head(current_page).update_counter) {
        if (debug) dl_trace_msg("   %s: reusing page %d without reread due to caching", r, page);
        return 0;
      }
      differs = slot >= 0;
      if (debug)
        dl_trace_msg(differs ? "   %s: rereading page %d due to incorrect update counter"
                             : "   %s: rereading page %d due to absence of cached page header",
                     r, page);
    }
  } else if (debug) {
    dl_trace_msg("   %s: reading page %d", r, page);
  }
  current_page_no = -1;
  current_page = nullptr;
  int size = header->pagesize;
  int64_t pos = header->data_offset + static_cast<int64_t>(page) * size;
  char* at = nullptr;
  int got = 0;
  if (data_mapped) {
    off64_t now = 0;
    if (pos + size > eof && filesize(&now, status)) return status->error;
    if (pos + size <= eof) at = page_address(page);
    else if (pos < eof) got = static_cast<int>(eof - pos);
  } else {
    if (offset != pos && dl_seek(fd, pos, SEEK_SET, debug, status) < 0) {
      offset = -1;
      return status->error;
    }
    offset = pos;
    got = dl_read(fd, page_buffer, size, debug, status);
    if (got < 0) {
      offset = -1;
      return status->error;
    }
    offset += got;
    if (got == size) at = page_buffer;
  }
  if (!at) {
    fail(status, DL_EXCEPTION, r, __LINE__);
    dl_trim_filename(filename ? filename : "", sizeof status->buffer, status->buffer);
    status->data[0] = page;
    status->data[1] = got;
    status->data[2] = size;
    dl_status_text(status->context, got ? "Read partial page" : "Read empty page");
    return status->error;
  }
  if (tbl && tbl->encryption == 1) {
    cipher_page(tbl, at, page_buffer, size, 2);
    at = page_buffer;
  }
  current_page = at;
  current_page_no = page;
  if (page_caching != DL_OFX_PAGE_CACHING_ENABLED || (oflag & O_ACCMODE) == O_RDONLY) return 0;
  bool took = false;
  if (lock_header(debug, &took, status)) return status->error;
  OfxPageHeader own = get_head(current_page);
  if (fresh) {
    // A page read anew keeps the counter of its own header; it is filed
    // when the cache has no entry for it.
    if (find_cached(page) < 0) file_cache_entry(-1, page, own.update_counter);
  } else if (differs) {
    own.update_counter = header->page_headers[slot].update_counter;
    set_head(current_page, own);
  } else {
    file_cache_entry(-1, page, own.update_counter);
  }
  if (debug) dump("PAGE_HEADERS");
  if (took) unlock_header(debug, status);
  return status->error;
}

int Ofx::write_page(int debug, Status* status) {
  status->clear();
  const char* r = "Ofx::write_page";
  bool took = false;
  if (lock_header(debug, &took, status)) return status->error;
  int page = current_page_no;
  if (page_caching == DL_OFX_PAGE_CACHING_ENABLED) {
    OfxPageHeader own = get_head(current_page);
    ++own.update_counter;
    set_head(current_page, own);
    file_cache_entry(find_cached(page), page, own.update_counter);
    if (debug) dump("PAGE_HEADERS");
  }
  if (debug) dl_trace_msg("   %s: writing page %d", r, page);
  int size = header->pagesize;
  int64_t pos = header->data_offset + static_cast<int64_t>(page) * size;
  bool enciphered = tbl && tbl->encryption == 1;
  if (data_mapped) {
    if (enciphered) cipher_page(tbl, current_page, page_address(page), size, 1);
  } else {
    if (enciphered) cipher_page(tbl, current_page, current_page, size, 1);
    if (offset != pos && dl_seek(fd, pos, SEEK_SET, debug, status) < 0) {
      offset = -1;
    } else {
      offset = pos;
      if (dl_write(fd, current_page, size, debug, status) < 0) offset = -1;
      else offset += size;
    }
    if (enciphered) cipher_page(tbl, current_page, current_page, size, 2);
  }
  if (!status->error) {
    if (page == header->num_pages) header->num_pages = page + 1;
    if (pos + size > eof) eof = pos + size;
  }
  if (took) unlock_header(debug, status);
  return status->error;
}

// ------------------------------------------------------------ entries

int Ofx::store_entry(char* page, int subpage, int entry, int64_t value, bool set_base,
                     const char* routine, Status* status) {
  const OfxHeader& h = *header;
  switch (h.storage_method) {
    case DL_OFX_STORAGE_OFFSETS: {
      char* at = page + sizeof(OfxPageHeader) + static_cast<size_t>(entry) * h.offset_length;
      if (h.offset_length == 8) {
        put_at<int64_t>(at, value);
      } else if (h.offset_length == 4) {
        if (value < 0 || value > kMax32) return too_big(status, "int too big", routine, __LINE__);
        put_at<uint32_t>(at, static_cast<uint32_t>(value));
      } else {
        if (value < 0 || value > kMax34)
          return too_big(status, "int/short too big", routine, __LINE__);
        put_at<uint32_t>(at, static_cast<uint32_t>(value >> 2));
        put_at<uint16_t>(at + 4, static_cast<uint16_t>(value & 3));
      }
      return 0;
    }
    case DL_OFX_STORAGE_INCR_PAGES: {
      if (set_base && entry == 0) put_at<int64_t>(page + 8, value);
      int64_t diff = value - get_at<int64_t>(page + 8);
      if (diff < 0 || diff > kMax32) return too_big(status, "int incr too big", routine, __LINE__);
      put_at<uint32_t>(page + kPageHead + 4 * entry, static_cast<uint32_t>(diff));
      return 0;
    }
    default: {
      char* sub = page + kPageHead + static_cast<size_t>(subpage) * h.subpage_size;
      if (set_base && subpage == 0 && entry == 0) put_at<int64_t>(page + 8, value);
      int64_t base = get_at<int64_t>(page + 8);
      if (set_base && entry == 0) {
        int64_t sb = value - base;
        if (sb < 0 || sb > kMax32) return too_big(status, "int incr too big", routine, __LINE__);
        put_at<uint32_t>(sub, static_cast<uint32_t>(sb));
        if (dl_ofx_dbg(DL_OFX_INSERT))
          dl_trace_msg("   %s: creating subpage %d for page %d with base %u", routine, subpage,
                       current_page_no, static_cast<unsigned>(sb));
      }
      int64_t diff = value - base - get_at<uint32_t>(sub);
      if (diff < 0 || diff > 65535) return too_big(status, "short incr too big", routine, __LINE__);
      put_at<uint16_t>(sub + 4 + 2 * entry, static_cast<uint16_t>(diff));
      return 0;
    }
  }
}

int64_t Ofx::read_entry(const char* page, int subpage, int entry) const {
  const OfxHeader& h = *header;
  switch (h.storage_method) {
    case DL_OFX_STORAGE_OFFSETS: {
      const char* at = page + sizeof(OfxPageHeader) + static_cast<size_t>(entry) * h.offset_length;
      if (h.offset_length == 8) return get_at<int64_t>(at);
      if (h.offset_length == 4) return get_at<uint32_t>(at);
      return 4 * static_cast<int64_t>(get_at<uint32_t>(at)) + get_at<uint16_t>(at + 4);
    }
    case DL_OFX_STORAGE_INCR_PAGES:
      return get_at<int64_t>(page + 8) + get_at<uint32_t>(page + kPageHead + 4 * entry);
    default: {
      const char* sub = page + kPageHead + static_cast<size_t>(subpage) * h.subpage_size;
      return get_at<int64_t>(page + 8) + get_at<uint32_t>(sub) +
             get_at<uint16_t>(sub + 4 + 2 * entry);
    }
  }
}

// The per-row line of the difference forms.
void Ofx::trace_row(const char* routine, unsigned int row, int64_t value, int page, int subpage,
                    int entry, const char*) const {
  const char* p = current_page;
  int64_t base = get_at<int64_t>(p + 8);
  if (header->storage_method == DL_OFX_STORAGE_INCR_PAGES) {
    dl_trace_msg("   %s: rowid %u offset %ld (%d %d) using (%ld %u)", routine, row,
                 static_cast<long>(value), page, entry, static_cast<long>(base),
                 get_at<uint32_t>(p + kPageHead + 4 * entry));
  } else if (header->storage_method == DL_OFX_STORAGE_INCR_SUBPAGES) {
    const char* sub = p + kPageHead + static_cast<size_t>(subpage) * header->subpage_size;
    dl_trace_msg("   %s: rowid %u offset %ld (%d %d %d) using (%ld %u %u)", routine, row,
                 static_cast<long>(value), page, subpage, entry, static_cast<long>(base),
                 get_at<uint32_t>(sub), static_cast<unsigned>(get_at<uint16_t>(sub + 4 + 2 * entry)));
  }
}

// ------------------------------------------------------------ rows

namespace {

// 12111 for an index that stores no offsets.
int no_storage(const Ofx* x, const char* routine, Status* status) {
  if (x->header && x->header->storage_method) return 0;
  fail(status, DL_OFX_BAD_FILE, routine, __LINE__);
  dl_trim_filename(x->filename ? x->filename : "", sizeof status->buffer, status->buffer);
  return status->error;
}

void exit_numbers(char* out, size_t size, const Status* st) {
  dl_snprintf(out, size, "%d %d %d %s", st->error, st->warn, st->info, st->buffer);
}

// "first" or "first-last" of the rows given; empty without any.
void row_span(char* out, size_t size, unsigned int num, const unsigned int* rows) {
  out[0] = '\0';
  if (!num || !rows) return;
  if (num == 1) dl_snprintf(out, size, "%u", rows[0]);
  else dl_snprintf(out, size, "%u-%u", rows[0], rows[num - 1]);
}

// The same for offsets.
void offset_span(char* out, size_t size, unsigned int num, const int64_t* offs) {
  out[0] = '\0';
  if (!num || !offs) return;
  if (num == 1) dl_snprintf(out, size, "%ld", static_cast<long>(offs[0]));
  else
    dl_snprintf(out, size, "%ld-%ld", static_cast<long>(offs[0]),
                static_cast<long>(offs[num - 1]));
}

// One trace line a row with its offset.
void trace_each(const char* routine, unsigned int num, const unsigned int* rows,
                const int64_t* offs) {
  for (unsigned int i = 0; i < num; ++i)
    dl_trace_msg("   %s: rowid: %u, offset: %ld", routine, rows[i], static_cast<long>(offs[i]));
}

}  // namespace

int Ofx::insert(unsigned int num, const int64_t* offs, Status* status) {
  status->clear();
  const char* r = kInsert;
  int dbg = dl_ofx_dbg(DL_OFX_INSERT);
  bool ctrl = dl_ofx_ctrlblks(DL_OFX_INSERT);
  if (dl_ofx_parms(DL_OFX_INSERT)) {
    char given[64];
    offset_span(given, sizeof given, num, offs);
    dl_trace_msg("-> %s: [%p] [%u] [%s] []", r, static_cast<void*>(this), num, given);
  }
  if (ctrl && num > 1 && offs && header)
    for (unsigned int i = 0; i < num; ++i)
      dl_trace_msg("   %s: rowid: %u, offset: %ld", r, header->highwater_rows + 1 + i,
                   static_cast<long>(offs[i]));
  bool took = false;
  if (num && !offs) {
    DL_NULL_ARG(status, "offsets");
  } else if (no_storage(this, r, status) || writable("insert", r, status)) {
  } else if (data_mapped) {
    fail(status, DL_NOT_SUPPORTED, r, __LINE__);
    dl_status_text(status->buffer, "insert on mapped file");
    dl_status_text(status->native_error, "insert on mapped file");
  } else if (!lock_header(dbg, &took, status)) {
    unsigned int placed = 0;
    int page = 0, sub = 0, entry = 0;
    if (num) {
      unsigned int row = header->highwater_rows + 1;
      page_no(row, &page, &sub, &entry);
      if (dbg)
        dl_trace_msg("   %s: highwater %u (%d %d %d)", r, header->highwater_rows, page, sub,
                     entry);
      if (page >= header->num_pages) {
        new_page(dbg);
        current_page_no = page;
        set_head(page_buffer, {page, -1});
      } else {
        read_page(page, dbg, status);
      }
    }
    const int epp = header->entries_per_page;
    const int eps = header->entries_per_subpage;
    const bool subpages = header->storage_method == DL_OFX_STORAGE_INCR_SUBPAGES;
    while (!status->error && placed < num) {
      unsigned int left = static_cast<unsigned int>(epp - (sub * eps + entry));
      unsigned int k = num - placed < left ? num - placed : left;
      for (unsigned int j = 0; j < k && !status->error; ++j) {
        int64_t v = offs[placed + j];
        if (store_entry(current_page, sub, entry, v, true, r, status)) break;
        if (ctrl) trace_row(r, header->highwater_rows + placed + j + 1, v, page, sub, entry, "");
        if (subpages && ++entry == eps) {
          entry = 0;
          ++sub;
        } else if (!subpages) {
          ++entry;
        }
      }
      if (status->error || write_page(dbg, status)) break;
      placed += k;
      ++page;
      sub = entry = 0;
      if (placed < num) {
        if (page >= header->num_pages) {
          new_page(dbg);
          current_page_no = page;
          set_head(page_buffer, {page, -1});
        } else if (read_page(page, dbg, status)) {
          break;
        }
      }
    }
    if (!status->error) {
      header->highwater_rows += placed;
      header->num_rows += placed;
      if (tbl) tbl->cardinality += placed;
      stamp();
    }
  }
  Status later(0);
  if (took) unlock_header(dbg, status->error ? &later : status);
  bool failed = status->error != 0;
  if (dl_ofx_exit_traced(DL_OFX_INSERT, failed)) {
    char first[64] = "";
    if (!failed) offset_span(first, sizeof first, num, offs);
    char nums[400];
    exit_numbers(nums, sizeof nums, status);
    dl_trace_msg("<-%c%s: [%p] [%u] [%s] [%s]", failed ? '*' : ' ', r, static_cast<void*>(this),
                 num, first, nums);
  }
  return status->error;
}

int Ofx::fetch(unsigned int num, const unsigned int* rows, int64_t* offs, Status* status) {
  status->clear();
  const char* r = kFetch;
  int dbg = dl_ofx_dbg(DL_OFX_FETCH);
  bool ctrl = dl_ofx_ctrlblks(DL_OFX_FETCH);
  bool parms = dl_ofx_parms(DL_OFX_FETCH);
  if (!num) return 0;
  if (!rows || !offs) return DL_NULL_ARG(status, rows ? "offsets" : "rows");
  char span[32];
  row_span(span, sizeof span, num, rows);
  if (parms) dl_trace_msg("-> %s: [%p] [%u] [%s] [] []", r, static_cast<void*>(this), num, span);
  unsigned int have = 0;
  if (!no_storage(this, r, status) && !get_num_rows(&have, status)) {
    int warn = 0;
    for (unsigned int i = 0; i < num; ++i) {
      unsigned int row = rows[i];
      if (row == 0) {
        fail(status, DL_BAD_ROW_NUMBER, r, __LINE__);
        break;
      }
      if (row > have) {
        offs[i] = DL_OFX_INVALID_OFFSET;
        warn = DL_END_OF_DATA;
        continue;
      }
      int page, sub, entry;
      page_no(row, &page, &sub, &entry);
      if (read_page(page, dbg, status)) break;
      offs[i] = read_entry(current_page, sub, entry);
      if (ctrl) trace_row(r, row, offs[i], page, sub, entry, "");
    }
    if (!status->error) status->warn = warn;
  }
  bool failed = status->error != 0;
  if (dl_ofx_exit_traced(DL_OFX_FETCH, failed)) {
    if (ctrl && !failed && num > 1) trace_each(r, num, rows, offs);
    char got[64] = "";
    if (!failed) offset_span(got, sizeof got, num, offs);
    char nums[400];
    exit_numbers(nums, sizeof nums, status);
    dl_trace_msg("<-%c%s: [%p] [%u] [%s] [%s] [%s]", failed ? '*' : ' ', r,
                 static_cast<void*>(this), num, span, got, nums);
  }
  return status->error;
}

int Ofx::update(unsigned int num, const unsigned int* rows, const int64_t* offs, Status* status) {
  status->clear();
  const char* r = kUpdate;
  int dbg = dl_ofx_dbg(DL_OFX_UPDATE);
  bool ctrl = dl_ofx_ctrlblks(DL_OFX_UPDATE);
  char span[32];
  row_span(span, sizeof span, num, rows);
  if (dl_ofx_parms(DL_OFX_UPDATE)) {
    char given[64];
    offset_span(given, sizeof given, num, offs);
    dl_trace_msg("-> %s: [%p] [%u] [%s] [%s] []", r, static_cast<void*>(this), num,
                 *given ? span : "", given);
  }
  if (ctrl && num > 1 && rows && offs) trace_each(r, num, rows, offs);
  bool took = false;
  unsigned int have = 0;
  if (num && (!rows || !offs)) {
    DL_NULL_ARG(status, rows ? "offsets" : "rows");
  } else if (no_storage(this, r, status) || writable("update", r, status)) {
  } else if (!lock_header(dbg, &took, status) && !get_num_rows(&have, status) && num) {
    int held = -1;
    for (unsigned int i = 0; i < num; ++i) {
      unsigned int row = rows[i];
      if (row == 0) {
        fail(status, DL_BAD_ROW_NUMBER, r, __LINE__);
        break;
      }
      if (row > have) {
        status->error = DL_END_OF_DATA;
        break;
      }
      int page, sub, entry;
      page_no(row, &page, &sub, &entry);
      if (page != held) {
        if (held >= 0 && write_page(dbg, status)) break;
        if (read_page(page, dbg, status)) break;
        held = page;
      }
      if (store_entry(current_page, sub, entry, offs[i], false, r, status)) break;
      if (ctrl) trace_row(r, row, offs[i], page, sub, entry, "");
    }
    if (!status->error && !write_page(dbg, status)) stamp();
  }
  Status later(0);
  if (took) unlock_header(dbg, status->error ? &later : status);
  bool failed = status->error != 0;
  if (dl_ofx_exit_traced(DL_OFX_UPDATE, failed)) {
    char nums[400];
    exit_numbers(nums, sizeof nums, status);
    dl_trace_msg("<-%c%s: [%p] [%u] [%s] [] [%s]", failed ? '*' : ' ', r,
                 static_cast<void*>(this), num, span, nums);
  }
  return status->error;
}

int Ofx::delet(unsigned int num, const unsigned int* rows, Status* status) {
  status->clear();
  const char* r = kDelet;
  char span[32];
  row_span(span, sizeof span, num, rows);
  if (dl_ofx_parms(DL_OFX_DELETE))
    dl_trace_msg("-> %s: [%p] [%u] [%s] []", r, static_cast<void*>(this), num, span);
  if (num && !rows) {
    DL_NULL_ARG(status, "rows");
  } else if (no_storage(this, r, status) || writable("delete", r, status)) {
  } else if (header->storage_method != DL_OFX_STORAGE_OFFSETS || header->offset_length != 8) {
    // Only whole 8-byte offsets can hold the deletion mark -1.
    fail(status, DL_NOT_SUPPORTED, r, __LINE__);
    dl_status_text(status->buffer, "delete needs 8-byte offsets");
    dl_status_text(status->native_error, "delete needs 8-byte offsets");
  } else {
    if (num_offsets < num) {
      if (offsets) dl_mem_ifree(mem_handle, offsets, __FILE__, __LINE__);
      num_offsets = 0;
      size_t bytes = static_cast<size_t>(num) * sizeof(int64_t);
      offsets = static_cast<int64_t*>(dl_mem_imalloc(mem_handle, bytes, 0, __FILE__, __LINE__));
      if (!offsets) dl_ffl_nomem(status, "this->offsets", bytes, __FILE__, r, __LINE__);
      else num_offsets = num;
    }
    if (!status->error) {
      for (unsigned int i = 0; i < num; ++i) offsets[i] = DL_OFX_INVALID_OFFSET;
      Status inner(0);
      if (update(num, rows, offsets, &inner)) status->copy(&inner);
    }
  }
  bool failed = status->error != 0;
  if (dl_ofx_exit_traced(DL_OFX_DELETE, failed)) {
    char nums[400];
    exit_numbers(nums, sizeof nums, status);
    dl_trace_msg("<-%c%s: [%p] [%u] [%s] [%s]", failed ? '*' : ' ', r, static_cast<void*>(this),
                 num, span, nums);
  }
  return status->error;
}

// ------------------------------------------------------------ dump

void Ofx::dump(const char* option_list) {
  enum { D_HEADER, D_PAGE_HEADERS, D_TBL, D_SILENT, D_TQ, kRows };
  dl_options_t rows[kRows] = {
      {0, "HEADER", 0, 0, 0, nullptr, 0}, {0, "PAGE_HEADERS", 0, 0, 0, nullptr, 0},
      {0, "TBL", 0, 0, 0, nullptr, 0},    {0, "SILENT", 0, 0, 0, nullptr, 0},
      {0, "$TQ", 0, 0, 0, nullptr, 0}};
  char rest[257] = "";
  int h = dl_trace_dump_handle(option_list ? option_list : "", rest);
  Status st(0);
  if (rest[0] && dl_process_options(rest, rows, kRows, &st) < 0) {
    dl_ftrace_msg(h, 0, "Invalid dump option: %s [%d]", st.buffer, st.error);
    return;
  }
  int o = rows[D_SILENT].state ? DL_TRACE_OPT_SILENT : 0;
  int level = (rows[D_HEADER].state ? DL_OFX_LEVEL_HEADER : 0) |
              (rows[D_PAGE_HEADERS].state ? DL_OFX_LEVEL_PG_HDRS : 0) |
              (rows[D_TBL].state ? DL_OFX_LEVEL_TBL : 0);
  if (!level) level = DL_OFX_LEVEL_HEADER | DL_OFX_LEVEL_PG_HDRS | DL_OFX_LEVEL_TBL;
  if (!header) {
    dl_ftrace_msg(h, o, "Can't refresh header: %d", DL_NULL_ARGUMENT);
    return;
  }
  if (!mapped && !exclusive &&
      refresh_header("Ofx::dump", dl_ofx_dbg(DL_OFX_GLOBAL), &st)) {
    dl_ftrace_msg(h, o, "Can't refresh header: %d", st.error);
    return;
  }
  const OfxHeader& x = *header;
  if (level & DL_OFX_LEVEL_HEADER) {
    char when[DL_TIME_FMT_SIZE + 8];
    if (rows[D_TQ].state) dl_status_text(when, "<timestamp>");
    else dl_fmt_sec_usec(static_cast<time_t>(x.timestamp_sec), x.timestamp_usec, when);
    const char* storage = x.storage_method == DL_OFX_STORAGE_OFFSETS      ? "Offsets"
                          : x.storage_method == DL_OFX_STORAGE_INCR_PAGES ? "Inc Pg"
                          : x.storage_method == 0                         ? "None"
                                                                          : "Unknown";
    dl_ftrace_msg(h, o, "%s", "");
    dl_ftrace_msg(h, o, " Header:");
    dl_ftrace_msg(h, o, "   Version: %5d  Timestamp: %s\n", x.version, when);
    dl_ftrace_msg(h, o, "   Storage: %8.8s  Offset Len: %5d  Incrementg: %5c  Locked:     %5c",
                  storage, x.offset_length, x.incrementing ? 'Y' : 'N', x.locked ? 'Y' : 'N');
    dl_ftrace_msg(h, o, "   Min Reclen: %5d  Max Reclen: %5d", x.min_reclen, x.max_reclen);
    dl_ftrace_msg(h, o, "   Page Sz: %8d  Entr/Page:  %5d", x.pagesize, x.entries_per_page);
    dl_ftrace_msg(h, o, "   Subpg Sz: %7d  Entr/Subpg: %5d  Subpg/Page: %5d", x.subpage_size,
                  x.entries_per_subpage, x.subpages_per_page);
    dl_ftrace_msg(h, o, "   Num Pages:  %5d  Num cols:   %5u  Num rows:   %5u  Highwater:  %5u",
                  x.num_pages, static_cast<unsigned>(x.num_cols), x.num_rows, x.highwater_rows);
    dl_ftrace_msg(h, o, "   Tbl Offset: %5d  Tbl Length: %5d  Own Offset: %5d  Own Length: %5d",
                  x.tbl_offset, x.tbl_length, x.owner_buffer_offset, x.owner_buffer_length);
    dl_ftrace_msg(h, o, "   Data Offst: %5d", x.data_offset);
  }
  if (level & DL_OFX_LEVEL_PG_HDRS) {
    if (page_caching == DL_OFX_PAGE_CACHING_DISABLED) {
      const char* why = volume_type == DL_VOLUME_REMOTE           ? "remote"
                        : (oflag & O_ACCMODE) != O_RDONLY ? "unknown"
                                                                   : "readonly";
      dl_ftrace_msg(h, o, "   Page caching disabled because %s", why);
    } else if (page_caching == DL_OFX_PAGE_CACHING_ALWAYS) {
      dl_ftrace_msg(h, o, "   Page caching always because %s", exclusive ? "exclusive" : "unknown");
    } else {
      dl_ftrace_msg(h, o, "   Page header cache (current page header: %d):", x.cur_page_header);
      for (int i = 0; i < 8; ++i) {
        const OfxPageHeader* e = x.page_headers;
        dl_ftrace_msg(h, o, "   %2d: %5d %4d  %2d: %5d %4d  %2d: %5d %4d  %2d: %5d %4d", i,
                      e[i].page_no, e[i].update_counter, i + 8, e[i + 8].page_no,
                      e[i + 8].update_counter, i + 16, e[i + 16].page_no, e[i + 16].update_counter,
                      i + 24, e[i + 24].page_no, e[i + 24].update_counter);
      }
    }
  }
  if ((level & DL_OFX_LEVEL_TBL) && tbl) {
    char words[80];
    dl_snprintf(words, sizeof words, "DLFTRACE=%d%s%s", h, o ? " SILENT" : "",
                rows[D_TQ].state ? " $TQ" : "");
    dl_ftrace_msg(h, o, "%s", "");
    tbl->dump(words);
  }
  dl_ftrace_msg(h, o, "%s", "");
}

}  // namespace dl
