// Paged result-table files: moving pages between the file and memory,
// keeping the page copies of several processes coherent through the page
// header cache of the shared header, and the row operations.

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dlfile.h"
#include "dlmem.h"
#include "dlost.h"
#include "dlsprint.h"
#include "dlstats.h"
#include "dltrace.h"

namespace {

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

int fail_text(dl_status_t* st, int err, const char* text, const char* routine, int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  dl_status_text(st->buffer, text);
  return st->error;
}

// 2006 for a row identifier that names no row; without a location, as an
// expected end rather than a fault.
int no_row(dl_status_t* st, unsigned int row, bool located, const char* routine, int line) {
  dl_status_fail(st, DL_END_OF_DATA, __FILE__, routine, line);
  st->data[0] = static_cast<int>(row);
  if (!located) st->location[0] = '\0';
  return st->error;
}

void trace_exit(int row, const char* r, const char* args, const dl_status_t* st) {
  bool failed = st->error != 0;
  if (!dl_ost_exit_traced(row, failed)) return;
  dl_trace_msg("<-%c%s: %s [%d %d %d %s]", failed ? '*' : ' ', r, args, st->error, st->warn,
               st->info, st->buffer);
}

int64_t pack(const dl::PageRow& pr) {
  int64_t v;
  std::memcpy(&v, &pr, sizeof v);
  return v;
}

}  // namespace

namespace dl {

// ------------------------------------------------------------ pages

int Ost::new_page(Page* page, Status* status) {
  status->clear();
  auto* op = dynamic_cast<OstPage*>(page);
  if (!op || !op->buffer) return fail_text(status, DL_INVALID_ARGUMENT, "page without a buffer", "Ost::new_page", __LINE__);
  page->set_header(static_cast<PageHeader*>(op->buffer), op->buffer, tbl);
  return 0;
}

int Ost::find_page_header(int page_no) const {
  for (int i = 0; i < DL_PAGE_NUM_CACHED_PAGE_HDRS; ++i)
    if (get_value(header->page_headers[i].page_no) == page_no) return i;
  return -1;
}

// Records a page's counter, type and free space in the shared cache: its
// own entry, or the slot after `cur_page_header`.
void Ost::enter_page_header(const PageHeader* ph, int debug) {
  int slot = find_page_header(ph->page_no);
  if (slot < 0) {
    int cur = get_value(header->cur_page_header);
    slot = cur < 0 || cur >= DL_PAGE_NUM_CACHED_PAGE_HDRS - 1 ? 0 : cur + 1;
    header->cur_page_header = set_value(static_cast<int32_t>(slot));
  }
  PageHeaderCache& e = header->page_headers[slot];
  e.page_no = set_value(static_cast<int32_t>(ph->page_no));
  e.update_counter = set_value(static_cast<int32_t>(ph->update_counter));
  e.page_type = set_value(static_cast<int32_t>(ph->page_type));
  e.free_space = set_value(static_cast<int32_t>(ph->page_size - ph->eop));
  if (debug)
    dl_trace_msg("   %s: page header cache slot %d: page %d, counter %d", "Ost::read_page", slot,
                 ph->page_no, ph->update_counter);
}

int Ost::read_page(Page* page, int page_no, int debug, Status* status) {
  static const char* const r = "Ost::read_page";
  status->clear();
  auto* op = dynamic_cast<OstPage*>(page);
  if (!op) return fail_text(status, DL_INVALID_ARGUMENT, "not a page of this file", r, __LINE__);
  int counter_seen = 0;
  bool stale_counter = false;
  if (page->header && page->header->page_no == page_no && page_no >= 0) {
    // Changes not yet written are never thrown away.
    if (page->dirty) return 0;
    if (page_caching == DL_OST_PAGE_CACHING_ALWAYS) {
      if (debug)
        dl_trace_msg("   %s: reusing page %d without reread due to %s", r, page_no,
                     exclusive ? "exclusive" : tbl->num_idxs > 0 ? "indexes" : "unknown");
      return 0;
    }
    if (page_caching == DL_OST_PAGE_CACHING_DISABLED) {
      if (debug)
        dl_trace_msg("   %s: rereading page %d due to disabled page caching because %s", r,
                     page_no, volume_type == DL_VOLUME_REMOTE ? "remote" : "unknown");
    } else {
      int slot = find_page_header(page_no);
      if (slot >= 0) {
        counter_seen = get_value(header->page_headers[slot].update_counter);
        if (counter_seen == page->header->update_counter) {
          if (debug) dl_trace_msg("   %s: reusing page %d without reread due to caching", r, page_no);
          return 0;
        }
        stale_counter = true;
        if (debug) dl_trace_msg("   %s: rereading page %d due to incorrect update counter", r, page_no);
      } else if (debug) {
        dl_trace_msg("   %s: rereading page %d due to absence of cached page header", r, page_no);
      }
    }
  } else if (debug) {
    dl_trace_msg("   %s: reading page %d", r, page_no);
  }
  if (page_io(page, page_no, false, debug, status)) return status->error;
  if (page_caching == DL_OST_PAGE_CACHING_ENABLED && (oflag & O_ACCMODE) != O_RDONLY &&
      header_mapped) {
    bool took = false;
    bool upgraded = false;
    if (!no_lock && !(locked_by_me && lock_type == 2)) {
      upgraded = locked_by_me && lock_type == 1;
      if (lock_header(true, upgraded ? DL_UPGRADE_LOCK : DL_EXCLUSIVE_LOCK, debug, status))
        return status->error;
      took = !upgraded;
    }
    if (stale_counter) page->header->update_counter = counter_seen;
    enter_page_header(page->header, debug);
    if (upgraded) lock_header(true, DL_DOWNGRADE_LOCK, debug, status);
    if (took) unlock_header(debug, status);
  }
  return status->error;
}

// Reads page `page_no` into the page object (write false), checking it.
int Ost::page_io(Page* page, int page_no, bool write, int debug, Status* status) {
  static const char* const r = "Ost::read_page";
  (void)write;
  auto* op = static_cast<OstPage*>(page);
  int counter = get_value(header->page_counter);
  int64_t at = 0;
  if (page_no < 0 || page_no >= counter) {
    fail(status, DL_PAGE_OUTSIDE_FILE, r, __LINE__);
    status->data[0] = page_no;
    dl_snprintf(status->buffer, sizeof status->buffer, "beyond the %d pages of the file", counter);
    return status->error;
  }
  if (get_page_offset(page_no, &at, status)) return status->error;
  page->header = nullptr;
  page->cached_row = -1;
  if (data_mapped) {
    if (at + page_size > data_map_size) {
      fail(status, DL_PAGE_OUTSIDE_FILE, r, __LINE__);
      status->data[0] = page_no;
      dl_status_text(status->buffer, "beyond the mapped part of the file");
      return status->error;
    }
    auto* h = reinterpret_cast<PageHeader*>(static_cast<char*>(data_map) + at);
    int size = h->page_size;
    if (std::memcmp(h->sentinel, DL_PAGE_SENTINEL, DL_PAGE_SENTINEL_SIZE) || size < page_size ||
        at + size > data_map_size) {
      fail(status, DL_PAGE_OUTSIDE_FILE, r, __LINE__);
      status->data[0] = page_no;
      dl_status_text(status->buffer, "no page header (\"PAG\") where the page should start");
      return status->error;
    }
    page->set_header(h, h, tbl);
  } else {
    if (!op->buffer || op->size <= 0)
      return fail_text(status, DL_INVALID_ARGUMENT, "page object without a buffer", r, __LINE__);
    if (dl_seek(fd, at, SEEK_SET, debug, status) < 0) return status->error;
    int n = dl_read(fd, op->buffer, op->size, debug, status);
    if (n < 0) return status->error;
    if (n != op->size) {
      fail(status, DL_EXCEPTION, r, __LINE__);
      dl_trim_filename(filename, 256, status->buffer);
      dl_status_text(status->context, n == 0 ? "Read empty page" : "Read partial page");
      status->data[0] = page_no;
      status->data[1] = n;
      status->data[2] = op->size;
      return status->error;
    }
    auto* h = static_cast<PageHeader*>(op->buffer);
    if (tbl->encryption == 1) h->decrypt(h, tbl);
    if (std::memcmp(h->sentinel, DL_PAGE_SENTINEL, DL_PAGE_SENTINEL_SIZE)) {
      fail(status, DL_PAGE_OUTSIDE_FILE, r, __LINE__);
      status->data[0] = page_no;
      dl_status_text(status->buffer, "no page header (\"PAG\") where the page should start");
      return status->error;
    }
    if (h->endian == DL_TBL_BIG_ENDIAN) h->flip(h);
    page->set_header(h, op->buffer, tbl);
  }
  page->dirty = false;
  // A page bigger than the buffer (a large-object page met while scanning
  // through the data page object) is checked by its header only.
  if (page->header->page_size <= (data_mapped ? page->header->page_size : op->size) &&
      check_page(page, page_no, status)) {
    page->header = nullptr;
    if (status->error == DL_EXCEPTION) {
      status->error = DL_PAGE_OUTSIDE_FILE;
      status->data[0] = page_no;
    }
    return status->error;
  }
  if (page->header->page_no != page_no) {
    page->header = nullptr;
    fail(status, DL_PAGE_OUTSIDE_FILE, r, __LINE__);
    status->data[0] = page_no;
    dl_status_text(status->buffer, "page number differs from its slot");
    return status->error;
  }
  return 0;
}

// Writes blank pages into slots from..to-1 so that the file has no holes.
int Ost::blank_pages(int from, int to, int debug, Status* status) {
  if (from >= to) return 0;
  std::vector<char> buf(static_cast<size_t>(page_size));
  OstPage blank(DL_PAGE_TYPE_BLANK, page_size, buf.data());
  for (int no = from; no < to; ++no) {
    // Formatted as a page of its own: -1 keeps page_new off the file counts.
    if (page_new(&blank, -1, DL_PAGE_TYPE_BLANK, page_size, status)) return status->error;
    blank.header->page_no = no;
    auto* h = blank.header;
    if (endian == DL_TBL_BIG_ENDIAN) h->flip(h);
    if (tbl->encryption == 1) h->encrypt(h, tbl);
    int64_t at = int64_t{data_offset} + int64_t{no} * page_size;
    if (write_at(at, buf.data(), page_size, status)) return status->error;
    header->page_counter = set_value(static_cast<int32_t>(no + 1));
    if (debug) dl_trace_msg("   %s: writing blank page %d", "Ost::write_page", no);
  }
  return 0;
}

int Ost::write_page(Page* page, int debug, Status* status) {
  static const char* const r = "Ost::write_page";
  status->clear();
  auto* op = dynamic_cast<OstPage*>(page);
  PageHeader* ph = page->header;
  if (!op || !ph || ph->page_no < 0)
    return fail_text(status, DL_INVALID_ARGUMENT, "page without a number", r, __LINE__);
  if ((oflag & O_ACCMODE) == O_RDONLY) {
    fail(status, DL_STATS_READ_ONLY, r, __LINE__);
    dl_trim_filename(filename, 256, status->buffer);
    return status->error;
  }
  int no = ph->page_no;
  int size = ph->page_size;
  if (size <= 0 || size % page_size || (!data_mapped && size > op->size)) {
    fail(status, DL_PAGE_OUTSIDE_FILE, r, __LINE__);
    status->data[0] = no;
    dl_status_text(status->buffer, "page size does not fit the page object");
    return status->error;
  }
  bool took = false;
  if (!locked_by_me && !no_lock) {
    if (lock_header(true, DL_EXCLUSIVE_LOCK, debug, status)) return status->error;
    took = true;
  } else if (locked_by_me && lock_type == 1) {
    if (lock_header(true, DL_UPGRADE_LOCK, debug, status)) return status->error;
  }
  if (page_caching == DL_OST_PAGE_CACHING_ENABLED) {
    ph->update_counter += 1;
    if (header_mapped) enter_page_header(ph, debug);
  }
  if (debug) dl_trace_msg("   %s: writing page %d", r, no);
  page->dirty = false;
  int counter = get_value(header->page_counter);
  int rc = 0;
  if (no > counter) rc = blank_pages(counter, no, debug, status);
  if (!rc && !data_mapped) {
    bool convert = endian == DL_TBL_BIG_ENDIAN;
    if (convert) ph->flip(ph);
    if (tbl->encryption == 1) ph->encrypt(ph, tbl);
    int64_t at = int64_t{data_offset} + int64_t{no} * page_size;
    rc = write_at(at, op->buffer, size, status);
    if (tbl->encryption == 1) ph->decrypt(ph, tbl);
    if (convert) ph->flip(ph);
  }
  if (!rc && no >= get_value(header->page_counter))
    header->page_counter = set_value(static_cast<int32_t>(no + size / page_size));
  if (took) unlock_header(debug, status);
  return status->error;
}

// ------------------------------------------------------------ addresses and locks

int Ost::page_row_for_rowid(unsigned int row, PageRow* page_row, Status* status) {
  static const char* const r = "Ost::page_row_for_rowid";
  status->clear();
  if (row == 0) return no_row(status, 0, true, r, __LINE__);
  if (qvl) {
    int64_t v = -1;
    if (qvl->fetch(1, &row, &v, status)) return status->error;
    if (v == -1) return no_row(status, row, false, r, __LINE__);
    std::memcpy(page_row, &v, sizeof v);
    if (page_row->page < 0 || page_row->row < 0) return no_row(status, row, false, r, __LINE__);
    return 0;
  }
  int per_page = max_reclen > 0 ? (page_size - page_header_size) / max_reclen : 0;
  uint64_t stored = uint64_t{get_value(header->num_rows)} + get_value(header->num_deleted);
  if (per_page <= 0 || row > stored) return no_row(status, row, false, r, __LINE__);
  page_row->page = static_cast<int32_t>((row - 1) / static_cast<unsigned>(per_page));
  page_row->row = static_cast<int32_t>((row - 1) % static_cast<unsigned>(per_page));
  return 0;
}

int Ost::lock_for_fetch(int lock, int routine, Status* status) {
  if (lock == 0 || no_lock || locked_by_me) return 0;
  return lock_header(true, lock == 1 ? DL_SHARED_LOCK : DL_EXCLUSIVE_LOCK, dl_ost_dbg(routine),
                     status);
}

void Ost::release_after_fetch(int lock, Status* status) {
  if (lock == 1 && locked_by_me) unlock_header(dl_ost_dbg(DL_OST_FETCH), status);
}

int Ost::lock_for_change(int routine, bool* took, Status* status) {
  *took = false;
  if (no_lock || (locked_by_me && lock_type == 2)) return 0;
  if (lock_header(true, locked_by_me ? DL_UPGRADE_LOCK : DL_EXCLUSIVE_LOCK, dl_ost_dbg(routine),
                  status))
    return status->error;
  *took = true;
  return 0;
}

// The checks before a change, in the order their failures must be found.
int Ost::check_change(int routine, Status* status) {
  static const char* const names[] = {"Ost::insert", "Ost::update", "Ost::delet"};
  const char* r = names[routine == DL_OST_INSERT ? 0 : routine == DL_OST_UPDATE ? 1 : 2];
  bool compressed = tbl->compression & DL_TBL_COMPRESSION_TRAILING;
  if (routine == DL_OST_DELETE && !tbl->deletes)
    return fail_text(status, DL_OST_NOT_POSSIBLE, "Delete w/ DELETES=OFF", r, __LINE__);
  if (routine != DL_OST_INSERT && compressed && !qvl)
    return fail_text(status, DL_OST_NOT_POSSIBLE,
                     routine == DL_OST_UPDATE ? "Update w/ compression w/o OFX"
                                              : "Delete w/ COMPRESSION w/o OFX",
                     r, __LINE__);
  if ((oflag & O_ACCMODE) == O_RDONLY) {
    fail(status, volume_type == DL_VOLUME_REMOTE ? DL_OFX_REMOTE_READ_ONLY : DL_STATS_READ_ONLY, r,
         __LINE__);
    dl_trim_filename(filename, 256, status->buffer);
    return status->error;
  }
  if (tbl->num_idxs > 0 && !created) return fail(status, DL_OST_IDXS_READ_ONLY, r, __LINE__);
  if (routine != DL_OST_DELETE && data_mapped) {
    fail(status, DL_NOT_SUPPORTED, r, __LINE__);
    dl_status_text(status->native_error,
                   routine == DL_OST_INSERT ? "insert on mapped file" : "update on mapped file");
    dl_status_text(status->buffer, status->native_error);
    return status->error;
  }
  return 0;
}

// ------------------------------------------------------------ positioning and fetching

int Ost::seek(unsigned int row, Status* status) {
  static const char* const r = "Ost::seek";
  status->clear();
  if (dl_ost_parms(DL_OST_SEEK)) dl_trace_msg("-> %s: [%p] [%u]", r, static_cast<void*>(this), row);
  int dbg = dl_ost_dbg(DL_OST_SEEK);
  if (!header) {
    DL_NULL_ARG(status, "header");
  } else if (!exclusive && refresh_header(r, dbg, status)) {
  } else if (row == 0) {
    off64_t size = 0;
    if (data_mapped) filesize(&size, status);
    if (!status->error) Pages::seek(nullptr, dbg, status);
  } else if ((tbl->compression & DL_TBL_COMPRESSION_TRAILING) && !qvl) {
    fail_text(status, DL_OST_NOT_POSSIBLE, "Seek to row w/ compression w/o OFX", r, __LINE__);
  } else {
    PageRow at{0, 0};
    if (!page_row_for_rowid(row, &at, status)) Pages::seek(&at, dbg, status);
  }
  char args[60];
  dl_snprintf(args, sizeof args, "[%p] [%u]", static_cast<void*>(this), row);
  trace_exit(DL_OST_SEEK, r, args, status);
  return status->error;
}

int Ost::fetch_seq(unsigned int num_rows, void* buffer, int lock, Status* status) {
  static const char* const r = "Ost::fetch_seq";
  status->clear();
  if (dl_ost_parms(DL_OST_FETCH))
    dl_trace_msg("-> %s: [%p] [%u] [%p] [%d]", r, static_cast<void*>(this), num_rows, buffer, lock);
  int dbg = dl_ost_dbg(DL_OST_FETCH);
  if (!header) {
    DL_NULL_ARG(status, "header");
  } else if ((exclusive || !refresh_header(r, dbg, status)) && !lock_for_fetch(lock, DL_OST_FETCH, status)) {
    if (current_location.page < 0) Pages::seek(nullptr, dbg, status);
    if (!status->error) Pages::fetch_seq(num_rows, buffer, dbg, status);
    release_after_fetch(lock, status);
  }
  char args[80];
  dl_snprintf(args, sizeof args, "[%p] [%u] [%p] [%d]", static_cast<void*>(this), num_rows, buffer, lock);
  trace_exit(DL_OST_FETCH, r, args, status);
  if (dl_ost_parms(DL_OST_FETCH) && !status->error && buffer && tbl)
    dl_trace_buffer("rows", buffer, static_cast<size_t>(status->count) * tbl->data_reclen);
  return status->error;
}

int Ost::fetch_row(unsigned int row, void* buffer, int lock, Status* status) {
  static const char* const r = "Ost::fetch_row";
  status->clear();
  if (dl_ost_parms(DL_OST_FETCH))
    dl_trace_msg("-> %s: [%p] [%u] [%p] [%d]", r, static_cast<void*>(this), row, buffer, lock);
  int dbg = dl_ost_dbg(DL_OST_FETCH);
  if (!header) {
    DL_NULL_ARG(status, "header");
  } else if (!exclusive && refresh_header(r, dbg, status)) {
  } else if ((tbl->compression & DL_TBL_COMPRESSION_TRAILING) && !qvl) {
    fail_text(status, DL_OST_NOT_POSSIBLE, "Fetch by rowid w/ compression w/o OFX", r, __LINE__);
  } else if (!lock_for_fetch(lock, DL_OST_FETCH, status)) {
    PageRow at{0, 0};
    if (!page_row_for_rowid(row, &at, status)) Pages::fetch_row(&at, buffer, dbg, status);
    release_after_fetch(lock, status);
  }
  char args[80];
  dl_snprintf(args, sizeof args, "[%p] [%u] [%p] [%d]", static_cast<void*>(this), row, buffer, lock);
  trace_exit(DL_OST_FETCH, r, args, status);
  return status->error;
}

int Ost::prepare_idx(const Idx* idx, const void* value, int mode, Status* status) {
  static const char* const r = "Ost::prepare_idx";
  status->clear();
  if (dl_ost_parms(DL_OST_SEEK))
    dl_trace_msg("-> %s: [%p] [%p] [%p] [%d]", r, static_cast<void*>(this),
                 static_cast<const void*>(idx), value, mode);
  if (!header) DL_NULL_ARG(status, "header");
  else Pages::prepare_idx(idx, value, mode, dl_ost_dbg(DL_OST_SEEK), status);
  char args[80];
  dl_snprintf(args, sizeof args, "[%p] [%p] [%p] [%d]", static_cast<void*>(this),
              static_cast<const void*>(idx), value, mode);
  trace_exit(DL_OST_SEEK, r, args, status);
  return status->error;
}

int Ost::fetch_idx(void* buffer, int mode, int lock, Status* status) {
  static const char* const r = "Ost::fetch_idx";
  status->clear();
  if (dl_ost_parms(DL_OST_FETCH))
    dl_trace_msg("-> %s: [%p] [%p] [%d] [%d]", r, static_cast<void*>(this), buffer, mode, lock);
  if (!header) {
    DL_NULL_ARG(status, "header");
  } else if (!lock_for_fetch(lock, DL_OST_FETCH, status)) {
    Pages::fetch_idx(buffer, mode, dl_ost_dbg(DL_OST_FETCH), status);
    release_after_fetch(lock, status);
  }
  char args[80];
  dl_snprintf(args, sizeof args, "[%p] [%p] [%d] [%d]", static_cast<void*>(this), buffer, mode, lock);
  trace_exit(DL_OST_FETCH, r, args, status);
  return status->error;
}

// ------------------------------------------------------------ changes

int Ost::insert(unsigned int num_rows, const void* buffer, Status* status) {
  static const char* const r = "Ost::insert";
  status->clear();
  if (dl_ost_parms(DL_OST_INSERT)) {
    dl_trace_msg("-> %s: [%p] [%u] [%p]", r, static_cast<void*>(this), num_rows, buffer);
    if (buffer && tbl)
      dl_trace_buffer("rows", buffer, static_cast<size_t>(num_rows) * tbl->data_reclen);
  }
  int dbg = dl_ost_dbg(DL_OST_INSERT);
  bool took = false;
  if (!header || !tbl) {
    DL_NULL_ARG(status, "header");
  } else if (!check_change(DL_OST_INSERT, status) && !lock_for_change(DL_OST_INSERT, &took, status)) {
    PageRow* rows = nullptr;
    if (qvl && num_rows > num_offsets) {
      size_t bytes = size_t{num_rows} * sizeof(off64_t);
      void* p = dl_mem_irealloc(mem_handle, offsets, bytes, 8, __FILE__, __LINE__);
      if (!p) dl_ffl_nomem(status, "this->offsets", bytes, __FILE__, r, __LINE__);
      else offsets = static_cast<off64_t*>(p), num_offsets = num_rows;
    }
    if (!status->error) {
      static_assert(sizeof(PageRow) == sizeof(off64_t), "row address held as one offset");
      if (qvl) rows = reinterpret_cast<PageRow*>(offsets);
      unsigned int before = get_value(header->rowid_counter);
      if (Pages::insert(num_rows, buffer, rows, dbg, status) == 0 && qvl) {
        // The index gets one entry per new identifier, in identifier order.
        unsigned int have = 0;
        Status local(0);
        if (qvl->get_num_rows(&have, &local) == 0 && have < before) {
          std::vector<int64_t> gap(before - have, -1);
          qvl->insert(static_cast<unsigned>(gap.size()), gap.data(), status);
        }
        if (!status->error) {
          uint64_t count = status->count;
          qvl->insert(num_rows, reinterpret_cast<const int64_t*>(offsets), status);
          status->count = count;
        }
      }
    }
    if (status->error && locked_by_me) unlock_header(dbg, status);
  }
  (void)took;
  char args[60];
  dl_snprintf(args, sizeof args, "[%p] [%u] [%p]", static_cast<void*>(this), num_rows, buffer);
  trace_exit(DL_OST_INSERT, r, args, status);
  return status->error;
}

int Ost::update(unsigned int row, const void* buffer, Status* status) {
  static const char* const r = "Ost::update";
  status->clear();
  if (dl_ost_parms(DL_OST_UPDATE)) {
    dl_trace_msg("-> %s: [%p] [%u] [%p]", r, static_cast<void*>(this), row, buffer);
    if (buffer && tbl) dl_trace_buffer("row", buffer, static_cast<size_t>(tbl->data_reclen));
  }
  int dbg = dl_ost_dbg(DL_OST_UPDATE);
  bool took = false;
  if (!header || !tbl) {
    DL_NULL_ARG(status, "header");
  } else if (!check_change(DL_OST_UPDATE, status) && !lock_for_change(DL_OST_UPDATE, &took, status)) {
    PageRow at{0, 0};
    PageRow moved{0, 0};
    if (page_row_for_rowid(row, &at, status) == 0 &&
        Pages::update(buffer, &at, &moved, dbg, status) == 0 && qvl &&
        (moved.page != at.page || moved.row != at.row)) {
      int64_t v = pack(moved);
      qvl->update(1, &row, &v, status);
    }
    if (status->error && locked_by_me) unlock_header(dbg, status);
  }
  char args[60];
  dl_snprintf(args, sizeof args, "[%p] [%u] [%p]", static_cast<void*>(this), row, buffer);
  trace_exit(DL_OST_UPDATE, r, args, status);
  return status->error;
}

int Ost::delet(unsigned int row, Status* status) {
  static const char* const r = "Ost::delet";
  status->clear();
  if (dl_ost_parms(DL_OST_DELETE)) dl_trace_msg("-> %s: [%p] [%u]", r, static_cast<void*>(this), row);
  int dbg = dl_ost_dbg(DL_OST_DELETE);
  bool took = false;
  if (!header || !tbl) {
    DL_NULL_ARG(status, "header");
  } else if (!check_change(DL_OST_DELETE, status) && !lock_for_change(DL_OST_DELETE, &took, status)) {
    PageRow at{0, 0};
    if (page_row_for_rowid(row, &at, status) == 0 && Pages::delet(&at, dbg, status) == 0 && qvl)
      qvl->delet(1, &row, status);
    if (locked_by_me) unlock_header(dbg, status);
  }
  char args[60];
  dl_snprintf(args, sizeof args, "[%p] [%u]", static_cast<void*>(this), row);
  trace_exit(DL_OST_DELETE, r, args, status);
  return status->error;
}

// ------------------------------------------------------------ counts and sizes

int Ost::get_num_rows(unsigned int* num_rows, Status* status) {
  status->clear();
  if (!header) return DL_NULL_ARG(status, "header");
  if (!exclusive && refresh_header("Ost::get_num_rows", dl_ost_dbg(DL_OST_GLOBAL), status))
    return status->error;
  return Pages::get_num_rows(num_rows, status);
}

int Ost::statistics(TblStats* stats, Status* status) {
  status->clear();
  if (!stats) return DL_NULL_ARG(status, "stats");
  if (!header) return DL_NULL_ARG(status, "header");
  if (!exclusive && refresh_header("Ost::statistics", dl_ost_dbg(DL_OST_GLOBAL), status))
    return status->error;
  dl_timestamp ts{};
  ts.sec = get_value(header->timestamp_sec);
  ts.usec = get_value(header->timestamp_usec);
  if (qvl) {
    dl_timestamp q{};
    Status local(0);
    if (qvl->get_timestamp(&q, &local) == 0 &&
        (q.sec > ts.sec || (q.sec == ts.sec && q.usec > ts.usec)))
      ts = q;
  }
  if (stats->set_modified_timestamp(&ts, status)) return status->error;
  return Ffl::statistics(stats, status);
}

int Ost::filesize(off64_t* size, Status* status) {
  status->clear();
  if (!size) return DL_NULL_ARG(status, "filesize");
  if (fd > 0 && !exclusive && !(tbl && tbl->num_idxs > 0)) {
    int64_t n = dl_ftell(fd, dl_ost_dbg(DL_OST_GLOBAL), status);
    if (n < 0) return status->error;
    eof = n;
    if (data_mapped && n > data_map_size) {
      // The whole-file mapping follows the file as it grows.
      void* p = dl_immap(fd, 0, n, dl_ost_dbg(DL_OST_GLOBAL), status, __FILE__, __LINE__);
      if (!p) return status->error;
      Status later(0);
      dl_imunmap(fd, data_map, 0, &later, __FILE__, __LINE__);
      data_map = p;
      data_map_size = n;
      header = static_cast<PagesHeader*>(p);
      if (current_page) current_page->header = nullptr;
      if (lob_page) lob_page->header = nullptr;
    }
  }
  *size = eof;
  if (qvl) {
    off64_t q = 0;
    if (qvl->filesize(&q, status)) return status->error;
    *size += q;
  }
  return 0;
}

}  // namespace dl
