// Row-offset index: the 360-byte header, its page geometry, the stored
// table definition and owner block, and the header lock.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "dlfile.h"
#include "dlmem.h"
#include "dlofx.h"
#include "dlsprint.h"
#include "dltime.h"
#include "dltrace.h"

namespace {

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

// 12111 naming the file (shortened to 256 characters).
int bad_file(dl_status_t* st, const char* name, const char* routine, int line) {
  fail(st, DL_OFX_BAD_FILE, routine, line);
  dl_trim_filename(name ? name : "", sizeof st->buffer, st->buffer);
  return st->error;
}

int not_supported(dl_status_t* st, const char* text, const char* routine, int line) {
  fail(st, DL_NOT_SUPPORTED, routine, line);
  dl_status_text(st->buffer, text);
  dl_status_text(st->native_error, text);
  return st->error;
}

// The page geometry of a storage method. Each 'S' row keeps
// entries_per_subpage x max_reclen within 65535, so that the 16-bit
// differences of one subpage reach every row; subpages fill at most the
// 32752 bytes after the 16-byte page head.
void set_geometry(dl::OfxHeader* h, int min_reclen, int max_reclen) {
  struct Band {
    int upto, subpage_size, per_subpage, subpages;
  };
  static const Band kBands[] = {{185, 712, 354, 46},  {360, 368, 182, 89}, {728, 184, 90, 178},
                                {1489, 92, 44, 356}, {3120, 44, 20, 744}};
  switch (h->storage_method) {
    case DL_OFX_STORAGE_OFFSETS:
      if (!h->incrementing) {
        h->offset_length = 8;
        h->entries_per_page = 4095;
      } else if (min_reclen == max_reclen) {
        h->offset_length = 4;
        h->entries_per_page = 8190;
      } else {
        h->offset_length = 6;
        h->entries_per_page = 5460;
      }
      return;
    case DL_OFX_STORAGE_INCR_PAGES:
      h->offset_length = 4;
      h->entries_per_page = 8188;
      return;
    case DL_OFX_STORAGE_INCR_SUBPAGES:
      break;
    default:
      return;
  }
  h->offset_length = 2;
  for (const Band& b : kBands) {
    if (max_reclen > b.upto) continue;
    h->subpage_size = b.subpage_size;
    h->entries_per_subpage = b.per_subpage;
    h->subpages_per_page = b.subpages;
    h->entries_per_page = b.per_subpage * b.subpages;
    return;
  }
  int e = 65535 / max_reclen;
  if (e % 2) --e;
  h->entries_per_subpage = e;
  h->subpage_size = 2 * e + 4;
  h->subpages_per_page = 32752 / h->subpage_size;
  h->entries_per_page = e * h->subpages_per_page;
}

bool same_geometry(const dl::OfxHeader& a, const dl::OfxHeader& b) {
  return a.storage_method == b.storage_method && a.offset_length == b.offset_length &&
         a.pagesize == b.pagesize && a.entries_per_page == b.entries_per_page &&
         a.subpage_size == b.subpage_size && a.entries_per_subpage == b.entries_per_subpage &&
         a.subpages_per_page == b.subpages_per_page;
}

// Whether a header's numbers describe pages that fit the page size and
// regions that lie inside the file; every later access relies on them.
bool sound_header(const dl::OfxHeader& h, int64_t file_size) {
  if (h.pagesize != DL_OFX_DEF_PAGESIZE || h.data_offset < DL_OFX_HEADER_SIZE) return false;
  if (h.cur_page_header < -1 || h.cur_page_header >= DL_OFX_NUM_CACHED_PAGE_HDRS) return false;
  if (h.num_pages < 0 || h.tbl_length < 0 || h.owner_buffer_length < 0) return false;
  auto region_ok = [&](int32_t off, int32_t len) {
    if (off == 0) return true;
    return off >= DL_OFX_HEADER_SIZE && len > 0 && int64_t{off} + len <= h.data_offset &&
           int64_t{off} + len <= file_size;
  };
  if (!region_ok(h.tbl_offset, h.tbl_length) ||
      !region_ok(h.owner_buffer_offset, h.owner_buffer_length))
    return false;
  int64_t epp = h.entries_per_page;
  switch (h.storage_method) {
    case 0:
      return true;
    case DL_OFX_STORAGE_OFFSETS:
      if (h.offset_length != 4 && h.offset_length != 6 && h.offset_length != 8) return false;
      return epp > 0 && 8 + epp * h.offset_length <= h.pagesize;
    case DL_OFX_STORAGE_INCR_PAGES:
      return h.offset_length == 4 && epp > 0 && 16 + 4 * epp <= h.pagesize;
    case DL_OFX_STORAGE_INCR_SUBPAGES:
      return h.offset_length == 2 && h.entries_per_subpage > 0 && h.subpages_per_page > 0 &&
             h.subpage_size >= 4 + 2 * h.entries_per_subpage &&
             epp == int64_t{h.entries_per_subpage} * h.subpages_per_page &&
             16 + int64_t{h.subpage_size} * h.subpages_per_page <= h.pagesize;
    default:
      return false;
  }
}

}  // namespace

namespace dl {

void Ofx::create_header(OfxHeader* h) const {
  std::memset(h, 0, sizeof *h);
  std::memcpy(h->sentinel, DL_OFX_SENTINEL, DL_OFX_SENTINEL_SIZE);
  h->version = DL_OFX_VERSION;
  dl_time64_t sec = 0;
  int usec = 0;
  dl_sec_usec_now(&sec, &usec);
  h->timestamp_sec = sec;
  h->timestamp_usec = usec;
  unsigned char method = opts.storage_method;
  if (!method && opts.incrementing) {
    method = opts.max_reclen > 262144  ? DL_OFX_STORAGE_OFFSETS
             : opts.max_reclen <= 4096 ? DL_OFX_STORAGE_INCR_SUBPAGES
                                       : DL_OFX_STORAGE_INCR_PAGES;
  }
  h->storage_method = method;
  h->incrementing = opts.incrementing ? 1 : 0;
  set_geometry(h, opts.min_reclen, opts.max_reclen);
  h->reclen = tbl ? tbl->data_reclen : 0;
  h->min_reclen = opts.min_reclen;
  h->max_reclen = opts.max_reclen;
  h->num_cols = opts.num_cols;
  h->pagesize = DL_OFX_DEF_PAGESIZE;
  int32_t end = DL_OFX_HEADER_SIZE;
  if (tbl) {
    h->tbl_offset = DL_OFX_HEADER_SIZE;
    h->tbl_length = tbl->header_size();
    end += h->tbl_length;
  }
  if (owner_buffer_length > 0) {
    h->owner_buffer_offset = end;
    h->owner_buffer_length = owner_buffer_length;
    end += owner_buffer_length;
  }
  h->data_offset = (end + DL_OFX_ALIGNMENT_PAD - 1) / DL_OFX_ALIGNMENT_PAD * DL_OFX_ALIGNMENT_PAD;
  h->cur_page_header = -1;
  for (OfxPageHeader& e : h->page_headers) e = {-1, -1};
}

// Seeks unless the remembered position is already there.
static int seek_to(int fd, int64_t* at, int64_t to, int debug, dl_status_t* status) {
  if (*at == to) return 0;
  if (dl_seek(fd, to, SEEK_SET, debug, status) < 0) return status->error;
  *at = to;
  return 0;
}

static int write_at(int fd, int64_t* at, int64_t to, const void* data, int size, int debug,
                    dl_status_t* status) {
  if (seek_to(fd, at, to, debug, status)) return status->error;
  if (dl_write(fd, data, size, debug, status) < 0) {
    *at = -1;
    return status->error;
  }
  *at += size;
  return 0;
}

// Reads `size` bytes at `to`; a short read is 12111 unless the read failed.
static int read_at(int fd, int64_t* at, int64_t to, void* data, int size, const char* name,
                   const char* routine, int debug, dl_status_t* status) {
  if (seek_to(fd, at, to, debug, status)) return status->error;
  int n = dl_read(fd, data, size, debug, status);
  if (n < 0) {
    *at = -1;
    return status->error;
  }
  *at += n;
  if (n < size) return bad_file(status, name, routine, __LINE__);
  return 0;
}

int Ofx::write_header(OfxHeader* h, Status* status) {
  status->clear();
  const char* r = "Ofx::write_header";
  int dbg = dl_ofx_dbg(DL_OFX_OPEN);
  bool took = false;
  if (lock_header(dbg, &took, status)) return status->error;
  char* c = nullptr;
  if (!write_at(fd, &offset, 0, h, sizeof *h, dbg, status) && h->tbl_offset && tbl) {
    c = static_cast<char*>(
        dl_mem_imalloc(mem_handle, static_cast<size_t>(h->tbl_length), 0, __FILE__, __LINE__));
    if (!c) {
      dl_ffl_nomem(status, "c", static_cast<size_t>(h->tbl_length), __FILE__, r, __LINE__);
    } else {
      tbl->to_header(c);
      write_at(fd, &offset, h->tbl_offset, c, h->tbl_length, dbg, status);
    }
  }
  if (!status->error && h->owner_buffer_offset && owner_buffer)
    write_at(fd, &offset, h->owner_buffer_offset, owner_buffer, h->owner_buffer_length, dbg,
             status);
  if (c) dl_mem_ifree(mem_handle, c, __FILE__, __LINE__);
  if (took) unlock_header(dbg, status);
  return status->error;
}

int Ofx::read_header(Status* status) {
  status->clear();
  const char* r = "Ofx::read_header";
  int dbg = dl_ofx_dbg(DL_OFX_OPEN);
  OfxHeader& h = first_header;
  if (read_at(fd, &offset, 0, &h, sizeof h, filename, r, dbg, status)) return status->error;
  if (std::memcmp(h.sentinel, DL_OFX_SENTINEL, DL_OFX_SENTINEL_SIZE) != 0) return bad_file(status, filename, r, __LINE__);
  if (h.version != DL_OFX_VERSION) {
    fail(status, DL_OFX_BAD_VERSION, r, __LINE__);
    status->data[0] = h.version;
    status->data[1] = DL_OFX_VERSION;
    return status->error;
  }
  int64_t size = dl_ftell(fd, dbg, status);
  if (size < 0) return status->error;
  if (!sound_header(h, size)) return bad_file(status, filename, r, __LINE__);
  if (h.tbl_offset) {
    size_t len = static_cast<size_t>(h.tbl_length);
    char* c = static_cast<char*>(dl_mem_imalloc(mem_handle, len, 0, __FILE__, __LINE__));
    if (!c) return dl_ffl_nomem(status, "c", len, __FILE__, r, __LINE__);
    if (!read_at(fd, &offset, h.tbl_offset, c, h.tbl_length, filename, r, dbg, status) &&
        !new_tbl(status))
      tbl->from_header(c, len, mem_handle, status);
    dl_mem_ifree(mem_handle, c, __FILE__, __LINE__);
    if (status->error) return status->error;
  }
  if (h.owner_buffer_offset) {
    size_t len = static_cast<size_t>(h.owner_buffer_length);
    owner_buffer = dl_mem_imalloc(mem_handle, len, 0, __FILE__, __LINE__);
    if (!owner_buffer) return dl_ffl_nomem(status, "this->owner_buffer", len, __FILE__, r, __LINE__);
    owner_buffer_length = h.owner_buffer_length;
    if (read_at(fd, &offset, h.owner_buffer_offset, owner_buffer, h.owner_buffer_length, filename,
                r, dbg, status))
      return status->error;
  }
  if (!opts.min_reclen) opts.min_reclen = h.min_reclen;
  if (!opts.max_reclen) opts.max_reclen = h.max_reclen;
  if (opts.num_cols && h.num_cols && opts.num_cols != h.num_cols) {
    fail(status, DL_FFL_MISMATCH, r, __LINE__);
    dl_status_text(status->msgs[0], "Num Cols");
    return status->error;
  }
  if (!opts.num_cols) opts.num_cols = h.num_cols;
  if (!opts.incrementing) opts.incrementing = h.incrementing != 0;
  if (!opts.storage_method) opts.storage_method = h.storage_method;
  if (tbl) tbl->cardinality = h.num_rows;
  return 0;
}

int Ofx::update_header(bool owner, int debug, Status* status) {
  status->clear();
  const char* r = "Ofx::update_header";
  bool took = false;
  if (lock_header(debug, &took, status)) return status->error;
  OfxHeader fresh;
  create_header(&fresh);
  OfxHeader& h = *header;
  if (h.storage_method && h.storage_method != fresh.storage_method) {
    not_supported(status, "update ofx different storage method", r, __LINE__);
  } else if (h.num_pages > 0 && !same_geometry(h, fresh)) {
    // Pages already stored would be read with another geometry.
    not_supported(status, "update ofx different geometry", r, __LINE__);
  } else if (fresh.storage_method == DL_OFX_STORAGE_INCR_SUBPAGES &&
             fresh.entries_per_subpage < 2) {
    fail(status, DL_OPT_BAD_SYNTAX, r, __LINE__);
    dl_status_text(status->msgs[0], "MAX_RECLEN");
    dl_snprintf(status->msgs[1], sizeof status->msgs[1], "%d", opts.max_reclen);
  } else {
    h.storage_method = fresh.storage_method;
    h.incrementing = fresh.incrementing;
    h.offset_length = fresh.offset_length;
    h.pagesize = fresh.pagesize;
    h.entries_per_page = fresh.entries_per_page;
    h.subpage_size = fresh.subpage_size;
    h.entries_per_subpage = fresh.entries_per_subpage;
    h.subpages_per_page = fresh.subpages_per_page;
    h.reclen = fresh.reclen;
    h.min_reclen = opts.min_reclen;
    h.max_reclen = opts.max_reclen;
    h.num_cols = opts.num_cols;
    if (!mapped) {
      write_header(header, status);
    } else if (owner && h.owner_buffer_offset && owner_buffer) {
      write_at(fd, &offset, h.owner_buffer_offset, owner_buffer, h.owner_buffer_length, debug,
               status);
    }
  }
  if (took) unlock_header(debug, status);
  return status->error;
}

int Ofx::refresh_header(const char* routine, int debug, Status* status) {
  status->clear();
  if (debug) dl_trace_msg("   %s: Reading header", routine);
  return read_at(fd, &offset, 0, header, sizeof(OfxHeader), filename, routine, debug, status);
}

int Ofx::lock_header(int debug, bool* took, Status* status) {
  *took = false;
  if (no_lock || locked_by_me) return 0;
  if (dl_lockf(fd, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 0, DL_OFX_HEADER_SIZE, debug,
               status))
    return status->error;
  locked_by_me = true;
  if (header) header->locked = 1;
  *took = true;
  return 0;
}

// Keeps an error already in the status: a failed release counts only when
// nothing failed before.
int Ofx::unlock_header(int debug, Status* status) {
  if (header) header->locked = 0;
  locked_by_me = false;
  Status local(0);
  if (dl_lockf(fd, DL_UNLOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 0, DL_OFX_HEADER_SIZE, debug, &local) &&
      !status->error)
    status->copy(&local);
  return status->error;
}

}  // namespace dl
