// Query cache tables: the first access (export through the access layer,
// the checks an existing file must pass before it is served, the mapping),
// the header, the pages used in place and the row operations.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "dlfile.h"
#include "dlhdc.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsprint.h"
#include "dlstats.h"
#include "dltrace.h"

namespace {

const char* const kMap = "Hdc::map_ost";

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

// 12109: not a paged result-table file, or a region its header names does
// not lie inside the file.
int bad_header(dl_status_t* st, const char* filename, const char* what, int line) {
  dl_status_fail(st, DL_OST_BAD_HEADER, __FILE__, "Hdc::read_header", line);
  if (filename) dl_trim_filename(filename, 256, st->buffer);
  dl_status_text(st->context, what);
  return st->error;
}

int page_fail(dl_status_t* st, int page_no, const char* what, int line) {
  dl_status_fail(st, DL_PAGE_OUTSIDE_FILE, __FILE__, "Hdc::read_page", line);
  st->data[0] = page_no;
  dl_status_text(st->buffer, what);
  return st->error;
}

template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A value quoted for an option string, or 11103 when no quote can enclose it.
int quote_value(const char* option, const char* value, std::string* out, dl_status_t* st) {
  if (std::strchr(value, '\'') && std::strchr(value, '"')) {
    dl_status_fail(st, DL_OPT_BAD_SYNTAX, __FILE__, "Hdc::create_ost", __LINE__);
    dl_status_text(st->msgs[0], option);
    dl_status_text(st->msgs[1], value);
    dl_status_text(st->buffer, value);
    return st->error;
  }
  std::string buf(std::strlen(value) + 3, '\0');
  int n = dl_quote_option_data(&buf[0], buf.size(), value);
  if (n < 0) return dl_status_nomem(st, option, buf.size(), __FILE__, "Hdc::create_ost", __LINE__);
  buf.resize(static_cast<size_t>(n));
  *out = buf;
  return 0;
}

// Room for a text form of lists of column names.
template <typename L>
size_t list_room(const L* lists, int n, int (L::*count)) {
  size_t room = 1;
  for (int i = 0; i < n; ++i) room += (static_cast<size_t>(lists[i].*count) + 1) * 66;
  return room;
}

}  // namespace

namespace dl {

// ------------------------------------------------------------ page objects

int HdcPage::get_row_length(int offset) const {
  const unsigned char* p = bytes() + offset;
  switch (header->reclen_length) {
    case 0: return tbl->total_reclen;
    case 1: return *p == 0xFF ? -tbl->total_reclen : tbl->total_reclen;
    case 2: return load<int16_t>(p);
    default: return load<int32_t>(p);
  }
}

void HdcPage::set_row_length(int offset, int length) {
  unsigned char* p = bytes() + offset;
  switch (header->reclen_length) {
    case 0: break;
    case 1: *p = length < 0 ? 0xFF : 0; break;
    case 2: {
      auto v = static_cast<int16_t>(length);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    default: std::memcpy(p, &length, sizeof length); break;
  }
}

unsigned HdcPage::get_row_rowid(int row, int) const {
  if (tbl->compression & DL_TBL_COMPRESSION_TRAILING) return 0;
  int per_page = tbl->total_reclen > 0
                     ? (header->page_size - header->data_offset) / tbl->total_reclen
                     : 0;
  return static_cast<unsigned>(header->page_no) * static_cast<unsigned>(per_page) +
         static_cast<unsigned>(row) + 1u;
}

void HdcPage::set_row_rowid(int, unsigned) {}

// ------------------------------------------------------------ definition

int Hdc::eval_tbl(Status* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  const char* word = nullptr;
  if (tbl->encryption) word = tbl->encryption == 1 ? "ENCIPHER" : "ENCRYPTION";
  else if (tbl->deletes) word = "DELETES";
  else if (tbl->endian != DL_TBL_LITTLE_ENDIAN)
    word = tbl->endian == DL_TBL_BIG_ENDIAN ? "BIG_ENDIAN" : "LITTLE_ENDIAN";
  if (word) {
    fail(status, DL_OPT_UNKNOWN_OPTION, "Hdc::eval_tbl", __LINE__);
    dl_status_text(status->buffer, word);
    dl_status_text(status->msgs[0], word);
    return status->error;
  }
  norowids = true;
  return Pages::eval_tbl(status);
}

// ------------------------------------------------------------ first access

int Hdc::ensure_mapped(int debug, Status* status) {
  return header ? 0 : map_ost(debug, status);
}

// The file is exported when it does not exist and a cursor is known; an
// existing entry of that name (whatever it is) is never exported over.
int Hdc::map_ost(int debug, Status* status) {
  status->clear();
  if (!filename || mem_handle <= 0 || !tbl) {
    fail(status, DL_INVALID_ARGUMENT, kMap, __LINE__);
    dl_status_text(status->buffer, "the query cache table is not open");
    return status->error;
  }
  // Resolving the name followed links: the name as given must not be one.
  std::string given = open_name ? open_name : "";
  for (const std::string& n : {given, given + DL_HDC_SUFFIX}) {
    struct stat lb;
    if (!n.empty() && dl_lstat(n.c_str(), &lb) == 0 && S_ISLNK(lb.st_mode))
      return dl_file_syserr(status, ELOOP, n.c_str(), __FILE__, kMap, __LINE__);
  }
  struct stat sb;
  if (dl_lstat(filename, &sb) != 0) {
    int err = errno;
    if (err != ENOENT) return dl_file_syserr(status, err, filename, __FILE__, kMap, __LINE__);
    if (cursor <= 0) {
      if (dl_access(filename, debug, status)) return status->error;
      return dl_file_syserr(status, ENOENT, filename, __FILE__, kMap, __LINE__);
    }
    if (create_ost(debug, status)) return status->error;
    exported = true;
  }
  if (open_cached(debug, status)) {
    unmap_ost();
    return status->error;
  }
  if (exported && refresh_statistics(status)) return status->error;
  return 0;
}

// Opens and maps the file, adopts its own definition and checks it against
// the one given to open.
int Hdc::open_cached(int debug, Status* status) {
  int h = dl_iopen(filename, O_RDONLY | O_NOFOLLOW, "SHARED MULTIFILE=OFF", debug, status,
                   __FILE__, __LINE__);
  if (h < 0) return status->error;
  fd = h;
  oflag = O_RDONLY;
  // Only a private regular file of this user is served: another user's file
  // (or one others may write) could hold rows the statement never produced.
  dl_file_t* f = nullptr;
  if (dl_file_get_handle(fd, &f, kMap, status)) return status->error;
  struct stat sb;
  if (dl_fstat(f->fd, &sb) != 0) return dl_file_syserr(status, errno, filename, __FILE__, kMap, __LINE__);
  if (!S_ISREG(sb.st_mode) || sb.st_uid != geteuid() || (sb.st_mode & (S_IWGRP | S_IWOTH))) {
    dl_file_syserr(status, EACCES, filename, __FILE__, kMap, __LINE__);
    dl_status_text(status->context, "not a private regular file of this user");
    return status->error;
  }
  int64_t size = dl_ftell(fd, debug, status);
  if (size < 0) return status->error;
  eof = size;
  if (size < DL_PAGES_HEADER_SIZE) return bad_header(status, filename, "file header", __LINE__);
  void* p = dl_immap(fd, 0, size, debug, status, __FILE__, __LINE__);
  if (!p) return status->error;
  header = static_cast<PagesHeader*>(p);
  mapped = true;

  Tbl* given = tbl;
  tbl = nullptr;
  int rc = read_header(status);
  if (!rc) rc = eval_tbl(status);
  if (!rc) rc = check_header(eof, status);
  if (!rc && hash_length > 0)
    hashes = reinterpret_cast<int32_t*>(static_cast<char*>(p) + hash_offsets[0]);
  HdcOpts kept;
  kept.copy(static_cast<const FflOpts*>(&opts));
  if (!rc) rc = opts.match(&kept, status);
  if (!rc) rc = adopt_file_tbl(given, status);
  if (rc) {
    // The definition given to open stays the object's.
    if (tbl && tbl != given) {
      tbl->release(mem_handle);
      dl_mem_idelete(mem_handle, tbl, __FILE__, __LINE__);
    }
    tbl = given;
    return rc;
  }
  given->release(mem_handle);
  dl_mem_idelete(mem_handle, given, __FILE__, __LINE__);
  current_location = PageRow{-1, -1};
  current_location_eof = false;
  auto make_page = [&](const char* what) -> Page* {
    HdcPage* pg = new (std::nothrow) HdcPage;
    if (!pg) {
      dl_ffl_nomem(status, what, sizeof(HdcPage), __FILE__, kMap, __LINE__);
      status->data64[0] = static_cast<int64_t>(sizeof(HdcPage));
      return nullptr;
    }
    dl_mem_iregister(mem_handle, DL_MEM_REG_OBJECT, new MemObjectTracker<Page>(pg), 1,
                     sizeof(HdcPage), __FILE__, __LINE__);
    return pg;
  };
  current_page = make_page("this->current_page");
  if (!current_page) return status->error;
  if (lob_present && !(lob_page = make_page("this->lob_page"))) return status->error;
  return 0;
}

// The file's definition against the one given to open: columns (and
// indexes when it has any), or the storage options alone.
int Hdc::adopt_file_tbl(Tbl* given, Status* status) {
  if (given->num_cols > 0)
    return tbl->match(DL_FFL_TYPE_HDC, given, given->num_idxs > 0 ? 310 : 278, status);
  return tbl->match_options(DL_FFL_TYPE_HDC, given, status);
}

// Undoes a failed first access: the mapping and the file go, so that a
// later call may try again.
void Hdc::unmap_ost() {
  Status later(0);
  if (header && fd > 0) dl_imunmap(fd, header, 0, &later, __FILE__, __LINE__);
  header = nullptr;
  hashes = nullptr;
  if (fd > 0) dl_iclose(fd, 0, &later, __FILE__, __LINE__);
  fd = 0;
  eof = 0;
  if (tbl) eval_tbl(&later);
}

// After an export: the caller's statistics, or the access layer's statistics
// of the cached table on the cursor's instance.
int Hdc::refresh_statistics(Status* status) {
  if (stats) return statistics(stats, status);
  dl_hdc_ktcursor head;
  std::memset(&head, 0, sizeof head);
  if (kt_failed(api.ktcursorinfo(cursor, "CURSOR_ONLY", status, DL_HDC_KTCURSOR_SIZE, &head),
                status))
    return status->error;
  // Both names are quoted identifiers: every embedded '"' is doubled.
  std::string stmt = "update statistics for table \"$TEMPDB\".\"";
  for (const char* c = tbl->name; *c; ++c) {
    if (*c == '"') stmt += '"';
    stmt += *c;
  }
  char tail[80];
  dl_snprintf(tail, sizeof tail, "\" on instance %d with dbms=only", head.instance);
  stmt += tail;
  return kt_failed(api.ktexecsql(cursor, "", status, stmt.c_str()), status);
}

// ------------------------------------------------------------ export

int Hdc::export_options(char** options, Status* status) {
  const char* word;
  uint64_t expected = uint64_t{tbl->cardinality} * static_cast<uint32_t>(tbl->data_reclen);
  if (tbl->compression & DL_TBL_COMPRESSION_OFF) word = "OFF";
  else if (tbl->compression & DL_TBL_COMPRESSION_ALWAYS) word = "ON";
  else if (data_length_needed || static_cast<uint32_t>(expected) == 0 ||
           static_cast<uint32_t>(expected) >= DL_HDC_MIN_COMPRESSION_SIZE)
    word = "AUTO";
  else word = "OFF";
  std::string name, idxs, consts;
  std::string idx_text(list_room(tbl->idxs, tbl->num_idxs, &Idx::num_idxcs), '\0');
  idx_text.resize(static_cast<size_t>(tbl->idxs_to_string(&idx_text[0])));
  if (quote_value("TBL_NAME", tbl->name, &name, status) ||
      quote_value("INDEXBY", idx_text.c_str(), &idxs, status))
    return status->error;
  std::string text = "OST DELETE_ON_EXIT NO_QVL NOROWIDS DELETES=OFF TBL_NAME=" + name +
                     " NULL_INDICATORS=" + (tbl->null_indicators ? "ON" : "OFF") +
                     " COMPRESSION=" + word + " INDEXBY=" + idxs;
  if (tbl->num_consts > 0) {
    std::string c_text(list_room(tbl->consts, tbl->num_consts, &Constr::num_constcs), '\0');
    c_text.resize(static_cast<size_t>(tbl->consts_to_string(&c_text[0])));
    if (quote_value("PRIMARY_CONST", c_text.c_str(), &consts, status)) return status->error;
    text += " PRIMARY_CONST=" + consts;
  }
  *options = static_cast<char*>(dl_mem_imalloc(mem_handle, text.size() + 1, 0, __FILE__, __LINE__));
  if (!*options)
    return dl_ffl_nomem(status, "options", text.size() + 1, __FILE__, "Hdc::create_ost", __LINE__);
  std::memcpy(*options, text.c_str(), text.size() + 1);
  return 0;
}

int Hdc::create_ost(int debug, Status* status) {
  dl_clock_reset(&create_clock);
  dl_clock_start(&create_clock);
  char* options = nullptr;
  if (!export_options(&options, status)) {
    if (debug) dl_trace_msg("   %s: export: %s", "Hdc::create_ost", options);
    kt_failed(api.ktexport(cursor, options, status, "", filename), status);
  }
  if (options) dl_mem_ifree(mem_handle, options, __FILE__, __LINE__);
  dl_clock_stop(&create_clock);
  double cpu = 0;
  dl_clock_get_values(&create_clock, &cpu, &create_elapsed);
  return status->error;
}

// ------------------------------------------------------------ header

int Hdc::read_header(Status* status) {
  const PagesHeader* h = header;
  if (std::memcmp(h->sentinel, DL_HDC_SENTINEL, 4)) return bad_header(status, filename, "sentinel", __LINE__);
  if (h->version != DL_HDC_VERSION) {
    dl_status_fail(status, DL_OST_BAD_VERSION, __FILE__, "Hdc::read_header", __LINE__);
    status->data[0] = h->version;
    status->data[1] = DL_HDC_VERSION;
    dl_trim_filename(filename, 256, status->buffer);
    return status->error;
  }
  // The mapping is read-only: only files in this machine's order are served.
  if (h->endian != DL_TBL_LITTLE_ENDIAN) return bad_header(status, filename, "endian", __LINE__);
  int64_t tend = int64_t{h->tbl_offset} + h->tbl_length;
  if (h->tbl_offset < DL_PAGES_HEADER_SIZE || h->tbl_length <= 0 || tend > eof)
    return bad_header(status, filename, "tbl_offset", __LINE__);
  Tbl* t = new (std::nothrow) Tbl;
  if (!t) return dl_ffl_nomem(status, "this->tbl", sizeof(Tbl), __FILE__, "Hdc::read_header", __LINE__);
  dl_mem_iregister(mem_handle, DL_MEM_REG_OBJECT, new MemObjectTracker<Tbl>(t), 1, sizeof(Tbl),
                   __FILE__, __LINE__);
  tbl = t;
  const char* base = reinterpret_cast<const char*>(h);
  if (t->from_header(base + h->tbl_offset, static_cast<size_t>(h->tbl_length), mem_handle, status))
    return status->error;
  if (!sql && h->comments_offset && h->comments_length > 0) {
    int64_t cend = int64_t{h->comments_offset} + h->comments_length;
    if (h->comments_offset < DL_PAGES_HEADER_SIZE || cend > eof)
      return bad_header(status, filename, "comments_offset", __LINE__);
    // A copy: the comments in the file need not end with a zero byte.
    size_t n = strnlen(base + h->comments_offset, static_cast<size_t>(h->comments_length));
    sql = static_cast<char*>(dl_mem_imalloc(mem_handle, n + 1, 0, __FILE__, __LINE__));
    if (!sql) return dl_ffl_nomem(status, "this->sql", n + 1, __FILE__, "Hdc::read_header", __LINE__);
    std::memcpy(sql, base + h->comments_offset, n);
    sql[n] = '\0';
  }
  page_size = h->page_size;
  lob_page_size = h->lob_page_size;
  hash_tbl_size = h->hash_tbl_size;
  data_offset = h->data_offset;
  hash_length = h->hash_length;
  for (int i = 0; i < DL_PAGE_MAX_IDXS; ++i) {
    hash_offsets[i] = h->hash_offsets[i];
    hash_lengths[i] = h->hash_lengths[i];
  }
  t->cardinality = h->num_rows;
  return 0;
}

// ------------------------------------------------------------ pages

int Hdc::new_page(Page*, Status* status) { return status->error; }

int Hdc::write_page(Page*, int, Status* status) { return status->error; }

// Points the page object at the page in the mapping; nothing is copied.
int Hdc::read_page(Page* page, int page_no, int debug, Status* status) {
  status->clear();
  if (page->header && page->data && page->header->page_no == page_no) return 0;
  if (!header) return page_fail(status, page_no, "the file is not mapped", __LINE__);
  int counter = header->page_counter;
  if (page_no < 0 || page_no >= counter) return page_fail(status, page_no, "beyond the pages of the file", __LINE__);
  int64_t at = 0;
  if (get_page_offset(page_no, &at, status)) return status->error;
  if (at < 0 || at + DL_PAGE_HEADER_SIZE > eof) return page_fail(status, page_no, "beyond the end of the file", __LINE__);
  auto* ph = reinterpret_cast<PageHeader*>(reinterpret_cast<char*>(header) + at);
  if (std::memcmp(ph->sentinel, DL_PAGE_SENTINEL, DL_PAGE_SENTINEL_SIZE))
    return page_fail(status, page_no, "no page header (\"PAG\") where the page should start", __LINE__);
  if (ph->page_size <= 0 || at + ph->page_size > eof)
    return page_fail(status, page_no, "page reaches past the end of the file", __LINE__);
  if (debug) dl_trace_msg("   %s: page %d at %lld", "Hdc::read_page", page_no, static_cast<long long>(at));
  page->set_header(ph, ph, tbl);
  if (check_page(page, page_no, status)) {
    page->set_header(nullptr, nullptr, tbl);
    return status->error;
  }
  return 0;
}

// ------------------------------------------------------------ rows

int Hdc::fetch_seq(unsigned int num_rows, void* buffer, int lock, Status* status) {
  static const char* const r = "Hdc::fetch_seq";
  status->clear();
  if (dl_hdc_parms(DL_HDC_FETCH))
    dl_trace_msg("-> %s: [%p] [%u] [%p] [%d]", r, static_cast<void*>(this), num_rows, buffer, lock);
  int dbg = dl_hdc_dbg(DL_HDC_FETCH);
  if (!ensure_mapped(dbg, status)) {
    if (current_location.page == -1 && current_location.row == -1)
      Pages::seek(nullptr, dbg, status);
    if (!status->error) Pages::fetch_seq(num_rows, buffer, dbg, status);
  }
  if (dl_hdc_exit_traced(DL_HDC_FETCH, status->error != 0)) {
    char args[80];
    dl_snprintf(args, sizeof args, "[%p] [%u] [%p] [%d]", static_cast<void*>(this), num_rows,
                buffer, lock);
    dl_hdc_trace_exit(DL_HDC_FETCH, r, args, status);
    if (!status->error && buffer && status->bufflen)
      dl_trace_buffer("Hdc::fetch_seq buffer", buffer, static_cast<int>(status->bufflen));
  }
  return status->error;
}

int Hdc::prepare_idx(const Idx* idx, const void* value, int mode, Status* status) {
  static const char* const r = "Hdc::prepare_idx";
  status->clear();
  int dbg = dl_hdc_dbg(DL_HDC_SEEK);
  if (dl_hdc_parms(DL_HDC_SEEK)) {
    dl_trace_msg("-> %s: [%p] [%s] [%s] [%d]", r, static_cast<void*>(this), idx ? idx->name : "",
                 value ? "see below" : "NULL", mode);
    if (value && idx && idx->data_length > 0) dl_trace_buffer("key", value, idx->data_length);
  }
  if (!ensure_mapped(dbg, status)) Pages::prepare_idx(idx, value, mode, dbg, status);
  char args[120];
  dl_snprintf(args, sizeof args, "[%p] [%s] [%d]", static_cast<void*>(this), idx ? idx->name : "",
              mode);
  dl_hdc_trace_exit(DL_HDC_SEEK, r, args, status);
  return status->error;
}

int Hdc::fetch_idx(void* buffer, int mode, int lock, Status* status) {
  static const char* const r = "Hdc::fetch_idx";
  status->clear();
  int dbg = dl_hdc_dbg(DL_HDC_FETCH);
  if (dl_hdc_parms(DL_HDC_FETCH))
    dl_trace_msg("-> %s: [%p] [%p] [%d] [%d]", r, static_cast<void*>(this), buffer, mode, lock);
  if (!ensure_mapped(dbg, status)) Pages::fetch_idx(buffer, mode, dbg, status);
  char args[80];
  dl_snprintf(args, sizeof args, "[%p] [%d] [%d]", static_cast<void*>(this), mode, lock);
  dl_hdc_trace_exit(DL_HDC_FETCH, r, args, status);
  return status->error;
}

int Hdc::get_num_rows(unsigned int* num_rows, Status* status) {
  status->clear();
  if (!num_rows) return DL_NULL_ARG(status, "num_rows");
  if (ensure_mapped(dl_hdc_dbg(DL_HDC_GLOBAL), status)) return status->error;
  return Pages::get_num_rows(num_rows, status);
}

int Hdc::filesize(off64_t* size, Status* status) {
  status->clear();
  if (!size) return DL_NULL_ARG(status, "filesize");
  if (ensure_mapped(dl_hdc_dbg(DL_HDC_GLOBAL), status)) return status->error;
  *size = eof;
  return 0;
}

int Hdc::statistics(TblStats* stats_out, Status* status) {
  status->clear();
  if (!stats_out) return DL_NULL_ARG(status, "stats");
  if (ensure_mapped(dl_hdc_dbg(DL_HDC_GLOBAL), status)) return status->error;
  dl_timestamp ts{header->timestamp_sec, header->timestamp_usec};
  if (stats_out->set_modified_timestamp(&ts, status)) return status->error;
  return Ffl::statistics(stats_out, status);
}

}  // namespace dl
