// Paged result-table files: the readable dump of an open file and the
// whole-file byte-order conversion.
//
// The conversion never changes the file it was given until it is done: the
// file is copied into a new file of the same directory and mode (created
// exclusively), the copy is converted page by page, then its hash tables
// and header; the copy is synced and renamed over the original. On any
// failure the copy is removed and the original stays byte for byte.

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dlfile.h"
#include "dlfilerepl.h"
#include "dloption.h"
#include "dlost.h"
#include "dlsprint.h"
#include "dltime.h"
#include "dltrace.h"

namespace dl {

namespace {

const char* const kFlip = "Ost::flip";

const char* endian_name(int e) {
  return e == DL_TBL_LITTLE_ENDIAN ? "Little" : e == DL_TBL_BIG_ENDIAN ? "Big" : "Unknown";
}

int sys_fail(Status* st, int err, const char* name, int line) {
  dl_status_syserr(st, err, __FILE__, kFlip, line);
  if (name) dl_status_file_args(st, name);
  return st->error;
}

// ---------------------------------------------------------- the copy

int copy_bytes(const char* from, int to_fd, const std::string& to, Status* st) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return sys_fail(st, errno, from, __LINE__);
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(in);
      return sys_fail(st, err, from, __LINE__);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to_fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        int err = errno;
        ::close(in);
        return sys_fail(st, err, to.c_str(), __LINE__);
      }
      done += w;
    }
  }
  ::close(in);
  return 0;
}

// Writes a page whose rows are already in the new order: its header goes
// out in that order (and enciphered like the rest of the file).
int write_flipped_page(Ost* o, Page* page, uint8_t to_endian, Status* st) {
  PageHeader* ph = page->header;
  int size = ph->page_size;
  int64_t at = int64_t{o->data_offset} + int64_t{ph->page_no} * o->page_size;
  if (o->data_mapped) {
    // The page lies in the mapping: its header is converted in place.
    if (to_endian == DL_TBL_BIG_ENDIAN) ph->flip(ph);
    return 0;
  }
  bool convert = to_endian == DL_TBL_BIG_ENDIAN;
  bool enc = o->tbl->encryption == 1;
  if (convert) ph->flip(ph);
  if (enc) ph->encrypt(ph, o->tbl);
  int rc = 0;
  if (dl_seek(o->fd, at, SEEK_SET, 0, st) < 0 || dl_write(o->fd, page->data, size, 0, st) < 0)
    rc = st->error;
  if (enc) ph->decrypt(ph, o->tbl);
  if (convert) ph->flip(ph);
  return rc;
}

// Converts every page, the hash tables and the header of an open file.
int flip_open_file(Ost* o, unsigned* rows, Status* st) {
  int pages = o->get_value(o->header->page_counter);
  *rows = o->get_value(o->header->num_rows);
  uint8_t from = o->endian;
  uint8_t to = from == DL_TBL_BIG_ENDIAN ? DL_TBL_LITTLE_ENDIAN : DL_TBL_BIG_ENDIAN;
  int debug = dl_ost_dbg(DL_OST_FLIP);
  for (int no = 0; no < pages;) {
    Page* page = o->current_page;
    // A fresh read every time: never a copy from an earlier pass.
    page->header = nullptr;
    if (o->read_page(page, no, debug, st)) return st->error;
    if (page->header->page_type == DL_PAGE_TYPE_LOB && !o->data_mapped) {
      page = o->lob_page;
      page->header = nullptr;
      if (o->read_page(page, no, debug, st)) return st->error;
    }
    int size = page->header->page_size;
    if (o->page_flip(page, st) || write_flipped_page(o, page, to, st)) return st->error;
    page->header = nullptr;
    no += size >= o->page_size ? size / o->page_size : 1;
  }
  if (o->tbl->num_idxs > 0 && o->flip_hashes(debug, st)) return st->error;
  return o->flip_header(debug, st);
}

bool compressed(const Tbl* t) {
  return t && t->compression && !(t->compression & DL_TBL_COMPRESSION_OFF);
}

}  // namespace

// ------------------------------------------------------------------ flip

int Ost::flip(const char* filename, const char* option_list, const Tbl* tbl_in,
              Status* status) {
  if (!status) return DL_NULL_ARGUMENT;
  status->clear();
  if (init(status)) return status->error;
  const char* list = option_list ? option_list : "";
  const char* name = filename ? filename : "";
  if (dl_ost_parms(DL_OST_FLIP)) dl_trace_msg("-> %s: [%s] [%s] []", kFlip, name, list);
  unsigned rows = 0;
  std::string words = std::string("EXCLUSIVE ") + list;
  Ost original;
  Ost copy;
  dl_file_replace replace;
  bool original_open = false;
  bool copy_open = false;
  if (!filename) {
    DL_NULL_ARG(status, "filename");
  } else if (original.open(filename, words.c_str(), tbl_in, status) == 0) {
    original_open = true;
    if (original.qvl || (compressed(original.tbl) && original.qvl_filename &&
                         access(original.qvl_filename, F_OK) == 0)) {
      dl_status_fail(status, DL_OST_FLIP_QVL, __FILE__, kFlip, __LINE__);
      dl_status_file_args(status, original.filename);
    } else if (dl_file_replace_begin(&replace, original.filename, DL_OST_SUFFIX, kFlip,
                                     status) == 0 &&
               copy_bytes(original.filename, replace.fd, replace.copy, status) == 0 &&
               copy.open(replace.copy.c_str(), words.c_str(), tbl_in, status) == 0) {
      copy_open = true;
      flip_open_file(&copy, &rows, status);
    }
  }
  if (copy_open) {
    Status later(0);
    copy.close(&later);
    if (!status->error && later.error) status->copy(&later);
  }
  dl_file_replace_end(&replace, kFlip, status);
  if (original_open) {
    Status later(0);
    original.close(&later);
    if (!status->error && later.error) status->copy(&later);
  }
  if (!status->error) status->count = rows;
  bool failed = status->error != 0;
  if (dl_ost_exit_traced(DL_OST_FLIP, failed))
    dl_trace_msg("<-%c%s: [%s] [%s] [] [%d %d %d %lu %s]", failed ? '*' : ' ', kFlip, name, list,
                 status->error, status->warn, status->info,
                 static_cast<unsigned long>(status->count), status->buffer);
  return status->error;
}

// ------------------------------------------------------------------ dump

void Ost::dump(const char* option_list) {
  enum { HEADER, PAGE_HEADERS, TBL, QVL, HASHES, PAGE, ROW, SILENT, VALIDATE, TQ, kRows };
  dl_options_t rows[kRows] = {
      {0, "HEADER", 0, 0, 0, nullptr, 0},   {0, "PAGE_HEADERS", 0, 0, 0, nullptr, 0},
      {0, "TBL", 0, 0, 0, nullptr, 0},      {0, "QVL", 0, 0, 0, nullptr, 0},
      {0, "HASHES", 0, 0, 0, nullptr, 0},   {0, "PAGE", 0, 0, 1, nullptr, 0},
      {0, "ROW", 0, 0, 1, nullptr, 0},      {0, "SILENT", 0, 0, 0, nullptr, 0},
      {0, "VALIDATE", 0, 0, 0, nullptr, 0}, {0, "$TQ", 0, 0, 0, nullptr, 0}};
  const char* list = option_list ? option_list : "";
  char rest[257] = "";
  int h = dl_trace_dump_handle(list, rest);
  Status st(0);
  if (rest[0] && dl_process_options(rest, rows, kRows, &st) < 0) {
    int o = strcasestr(list, "SILENT") ? DL_TRACE_OPT_SILENT : 0;
    dl_ftrace_msg(h, o, "Invalid dump option: %s [%d]", st.buffer, st.error);
    return;
  }
  int o = rows[SILENT].state ? DL_TRACE_OPT_SILENT : 0;
  bool silent = rows[SILENT].state != 0;
  bool tq = rows[TQ].state != 0;
  bool validate = rows[VALIDATE].state != 0;
  int level = (rows[HEADER].state ? DL_OST_LEVEL_HEADER : 0) |
              (rows[PAGE_HEADERS].state ? DL_OST_LEVEL_PG_HDRS : 0) |
              (rows[TBL].state ? DL_OST_LEVEL_TBL : 0) | (rows[QVL].state ? DL_OST_LEVEL_QVL : 0) |
              (rows[HASHES].state ? DL_OST_LEVEL_HASHES : 0) |
              (rows[PAGE].state ? DL_OST_LEVEL_PAGE : 0) | (rows[ROW].state ? DL_OST_LEVEL_ROW : 0);
  if (!header || !tbl) {
    dl_ftrace_msg(h, o, "Can't refresh header: %d", DL_NULL_ARGUMENT);
    return;
  }
  if (!header_mapped && !exclusive && refresh_header("Ost::dump", dl_ost_dbg(DL_OST_GLOBAL), &st)) {
    dl_ftrace_msg(h, o, "Can't refresh header: %d", st.error);
    return;
  }
  if (!level)
    level = DL_OST_LEVEL_HEADER | DL_OST_LEVEL_PG_HDRS | DL_OST_LEVEL_TBL |
            (qvl ? DL_OST_LEVEL_QVL : 0);
  if (level & DL_OST_LEVEL_HEADER) dump_header(h, o, tq);
  if (level & DL_OST_LEVEL_PG_HDRS) dump_page_headers(h, o);
  if (level & DL_OST_LEVEL_TBL) dump_tbl(h, o, silent, tq);
  if ((level & DL_OST_LEVEL_QVL) && qvl) dump_qvl(h, o, silent, tq);
  if ((level & DL_OST_LEVEL_HASHES) && tbl->num_idxs > 0) dump_hashes(h, o, validate);
  if (level & DL_OST_LEVEL_PAGE) {
    char* end = nullptr;
    long page_no = std::strtol(rows[PAGE].data ? rows[PAGE].data : "", &end, 0);
    if (!end || *end || page_no < 0 || page_no > INT32_MAX)
      dl_ftrace_msg(h, o, "Invalid dump option: %s [%d]", "PAGE", DL_OPT_BAD_SYNTAX);
    else
      dump_page(h, o, static_cast<int>(page_no), validate);
  }
  if (level & DL_OST_LEVEL_ROW) {
    char* end = nullptr;
    unsigned long row = std::strtoul(rows[ROW].data ? rows[ROW].data : "", &end, 0);
    if (!end || *end || row == 0 || row > UINT32_MAX)
      dl_ftrace_msg(h, o, "Invalid dump option: %s [%d]", "ROW", DL_OPT_BAD_SYNTAX);
    else
      dump_row(h, o, static_cast<unsigned>(row));
  }
}

void Ost::dump_header(int h, int o, bool tq) {
  PagesHeader x;
  std::memcpy(&x, header, sizeof x);
  if (tbl->encryption == 1) dl_page_decrypt(tbl, &x, &x, sizeof x);
  uint8_t stored_endian = x.endian;
  if (stored_endian == DL_TBL_BIG_ENDIAN) x.flip(&x);
  char when[DL_TIME_FMT_SIZE + 8];
  if (tq)
    dl_status_text(when, "<timestamp>");
  else
    dl_fmt_sec_usec(static_cast<time_t>(x.timestamp_sec), x.timestamp_usec, when);
  char sentinel[5];
  std::memcpy(sentinel, x.sentinel, 4);
  sentinel[4] = '\0';
  dl_ftrace_msg(h, o, "OST File Meta-Data");
  dl_ftrace_msg(h, o, " Filename:             %s", tq ? "<filename>" : filename ? filename : "");
  dl_ftrace_msg(h, o, "%s", "");
  dl_ftrace_msg(h, o, " Header:");
  dl_ftrace_msg(h, o, "   Sentinel:           %s", sentinel);
  dl_ftrace_msg(h, o, "   Locked:             %s", x.locked ? "Yes" : "No");
  dl_ftrace_msg(h, o, "   Endian:             %s", endian_name(stored_endian));
  dl_ftrace_msg(h, o, "   Version:            %d", x.version);
  dl_ftrace_msg(h, o, "   Timestamp:          %s", when);
  dl_ftrace_msg(h, o, "   Rowid Counter:      %u", x.rowid_counter);
  dl_ftrace_msg(h, o, "   Num Rows:           %u", x.num_rows);
  dl_ftrace_msg(h, o, "   Num Deleted:        %u", x.num_deleted);
  dl_ftrace_msg(h, o, "   Page Counter:       %d", x.page_counter);
  dl_ftrace_msg(h, o, "   Num Pages:          %d", x.num_pages);
  dl_ftrace_msg(h, o, "   Page Size:          %d", x.page_size);
  dl_ftrace_msg(h, o, "   Lob Page Size:      %d", x.lob_page_size);
  dl_ftrace_msg(h, o, "   Tbl Offset:         %d", x.tbl_offset);
  dl_ftrace_msg(h, o, "   Tbl Length:         %d", x.tbl_length);
  dl_ftrace_msg(h, o, "   Comments Offset:    %d", x.comments_offset);
  dl_ftrace_msg(h, o, "   Comments Length:    %d", x.comments_length);
  dl_ftrace_msg(h, o, "   Data Offset:        %d", x.data_offset);
  dl_ftrace_msg(h, o, "   Wastage:            %ld", static_cast<long>(x.wastage));
  if (tbl->num_idxs > 0) {
    dl_ftrace_msg(h, o, "   Hash Tbl Size:      %u", x.hash_tbl_size);
    dl_ftrace_msg(h, o, "   Hash Offsets:       %ld,%ld,%ld,%ld", static_cast<long>(x.hash_offsets[0]),
                  static_cast<long>(x.hash_offsets[1]), static_cast<long>(x.hash_offsets[2]),
                  static_cast<long>(x.hash_offsets[3]));
    dl_ftrace_msg(h, o, "   Hash Lengths:       %ld,%ld,%ld,%ld", static_cast<long>(x.hash_lengths[0]),
                  static_cast<long>(x.hash_lengths[1]), static_cast<long>(x.hash_lengths[2]),
                  static_cast<long>(x.hash_lengths[3]));
    dl_ftrace_msg(h, o, "   Hash Length:        %ld", static_cast<long>(x.hash_length));
  }
  if (comments && comments[0]) {
    dl_ftrace_msg(h, o, "%s", "");
    dl_ftrace_msg(h, o, " Comments:");
    dl_ftrace_msg(h, o, "   %s", comments);
  }
}

void Ost::dump_page_headers(int h, int o) {
  if (page_caching == DL_OST_PAGE_CACHING_DISABLED) {
    const char* why = volume_type == DL_VOLUME_REMOTE           ? "remote"
                      : (oflag & O_ACCMODE) != O_RDONLY ? "unknown"
                                                         : "readonly";
    dl_ftrace_msg(h, o, " Page caching disabled because %s", why);
    return;
  }
  if (page_caching == DL_OST_PAGE_CACHING_ALWAYS) {
    const char* why = exclusive ? "exclusive" : tbl->num_idxs > 0 ? "indexes present" : "unknown";
    dl_ftrace_msg(h, o, " Page caching always because %s", why);
    return;
  }
  dl_ftrace_msg(h, o, "%s", "");
  dl_ftrace_msg(h, o, " Page header cache (current page header: %d):",
                get_value(header->cur_page_header));
  for (int i = 0; i < DL_PAGE_NUM_CACHED_PAGE_HDRS / 2; ++i) {
    const PageHeaderCache& a = header->page_headers[i];
    const PageHeaderCache& b = header->page_headers[i + 8];
    auto type = [&](const PageHeaderCache& e) {
      int t = get_value(e.page_type);
      return t > 32 && t < 127 ? static_cast<char>(t) : '-';
    };
    dl_ftrace_msg(h, o, "   %2d: %5d %4d %c %8d  %2d: %5d %4d %c %8d", i, get_value(a.page_no),
                  get_value(a.update_counter), type(a), get_value(a.free_space), i + 8,
                  get_value(b.page_no), get_value(b.update_counter), type(b),
                  get_value(b.free_space));
  }
}

void Ost::dump_tbl(int h, int o, bool silent, bool tq) {
  char words[80];
  dl_snprintf(words, sizeof words, "DLFTRACE=%d%s%s", h, silent ? " SILENT" : "", tq ? " $TQ" : "");
  dl_ftrace_msg(h, o, "%s", "");
  tbl->dump(words);
}

void Ost::dump_qvl(int h, int o, bool silent, bool tq) {
  char words[80];
  dl_snprintf(words, sizeof words, "HEADER DLFTRACE=%d%s%s", h, silent ? " SILENT" : "",
              tq ? " $TQ" : "");
  dl_ftrace_msg(h, o, "QVL file for %s:", tq ? "<filename>" : filename ? filename : "");
  qvl->dump(words);
}

void Ost::dump_hashes(int h, int o, bool validate) {
  Status st(0);
  dl_ftrace_msg(h, o, "Hashes for %s:", filename ? filename : "");
  if (validate && validate_hashes(&st)) {
    dl_ftrace_msg(h, o, "Error validating hashes: %d", st.error);
    return;
  }
  if (!hashes || hash_tbl_size == 0) return;
  int num_idxs = tbl->num_idxs < DL_PAGE_MAX_IDXS ? tbl->num_idxs : DL_PAGE_MAX_IDXS;
  for (int i = 0; i < num_idxs; ++i) {
    const Idx& idx = tbl->idxs[i];
    std::string cols;
    for (int k = 0; k < idx.num_idxcs; ++k) {
      if (k) cols += ",";
      if (idx.idxcs[k].col) cols += idx.idxcs[k].col->name;
    }
    dl_ftrace_msg(h, o, " Hashes for index on %s", cols.c_str());
    int64_t entry_size = 8 + (key_offsets ? key_offsets[i] : 0);
    int64_t table_bytes = int64_t{hash_tbl_size} * 4;
    // Only what lies inside this index's table is read.
    if (hash_offsets[i] < hash_offsets[0] || hash_lengths[i] < table_bytes ||
        hash_offsets[i] - hash_offsets[0] + hash_lengths[i] > hash_length)
      continue;
    const char* table = reinterpret_cast<const char*>(hashes) + (hash_offsets[i] - hash_offsets[0]);
    int64_t max_entries = (hash_lengths[i] - table_bytes) / entry_size;
    for (unsigned b = 0; b < hash_tbl_size; ++b) {
      int32_t first;
      std::memcpy(&first, table + int64_t{b} * 4, 4);
      int64_t number = get_value(first);
      if (number == -1) continue;
      std::string line;
      char piece[64];
      dl_snprintf(piece, sizeof piece, "  Hash: %5u, Page/Row: ", b);
      line = piece;
      int n = 0;
      for (int64_t steps = 0; number >= 0 && number < max_entries && steps <= max_entries; ++steps) {
        const char* e = table + table_bytes + number * entry_size;
        PageHash ph;
        std::memcpy(&ph, e, sizeof ph);
        PageRow pr;
        pr.uncompress(get_value(ph.page_row), row_bits);
        if (n > 0) {
          if (n % 4 == 0) {
            line += ",";
            dl_ftrace_msg(h, o, "%s", line.c_str());
            line = std::string(23, ' ');
          } else {
            line += ", ";
          }
        }
        dl_snprintf(piece, sizeof piece, "%d/%d", pr.page, pr.row);
        line += piece;
        if (entry_size == 12) {
          int32_t key_offset;
          std::memcpy(&key_offset, e + 8, 4);
          dl_snprintf(piece, sizeof piece, "/%d", get_value(key_offset));
          line += piece;
        }
        ++n;
        number = get_value(ph.next_position);
      }
      dl_ftrace_msg(h, o, "%s", line.c_str());
    }
  }
}

void Ost::dump_page(int h, int o, int page_no, bool validate) {
  Status st(0);
  Page* page = current_page;
  if (!page) {
    dl_ftrace_msg(h, o, "Cannot read from the OST: %d %d %d %s", DL_NULL_ARGUMENT, 0, 0, "page");
    return;
  }
  page->header = nullptr;
  if (read_page(page, page_no, dl_ost_dbg(DL_OST_GLOBAL), &st) == 0 &&
      page->header->page_type == DL_PAGE_TYPE_LOB && !data_mapped && lob_page) {
    page = lob_page;
    page->header = nullptr;
    read_page(page, page_no, dl_ost_dbg(DL_OST_GLOBAL), &st);
  }
  if (st.error) {
    dl_ftrace_msg(h, o, "Cannot read from the OST: %d %d %d %s", st.error, st.warn, st.info,
                  st.buffer);
    return;
  }
  if (validate && page->validate(&st)) {
    dl_ftrace_msg(h, o, "Error validating page %d: %d", page_no, st.error);
    return;
  }
  const PageHeader& p = *page->header;
  dl_ftrace_msg(h, o, " Page %d:", page_no);
  dl_ftrace_msg(h, o, "   Page Size:          %d", p.page_size);
  dl_ftrace_msg(h, o, "   Page Type:          %c", p.page_type);
  dl_ftrace_msg(h, o, "   Endian:             %s", endian_name(tbl->endian));
  dl_ftrace_msg(h, o, "   Reclen Length:      %d", p.reclen_length);
  dl_ftrace_msg(h, o, "   Offset Length:      %d", p.offset_length);
  dl_ftrace_msg(h, o, "   Num Rows:           %d", p.num_rows);
  dl_ftrace_msg(h, o, "   Num Deleted:        %d", p.num_deleted);
  dl_ftrace_msg(h, o, "   Eop:                %d", p.eop);
  dl_ftrace_msg(h, o, "   Row Map Offset:     %d", p.row_map_offset);
  dl_ftrace_msg(h, o, "   Data Offset:        %d", p.data_offset);
  dl_ftrace_msg(h, o, "   Update Counter:     %d", p.update_counter);
  dl_ftrace_msg(h, o, "   Wastage:            %ld", static_cast<long>(p.wastage));
  if (p.row_map_offset > 0 && p.offset_length > 0) {
    dl_ftrace_msg(h, o, "  Row Map:");
    for (int i = 0; i < DL_PAGE_NUM_MAP_ROWS / 4; ++i)
      dl_ftrace_msg(h, o, "   %2d: %8d  %2d: %8d  %2d: %8d  %2d: %8d", i, page->get_map_offset(i),
                    i + 8, page->get_map_offset(i + 8), i + 16, page->get_map_offset(i + 16),
                    i + 24, page->get_map_offset(i + 24));
  }
  page->header = nullptr;
}

void Ost::dump_row(int h, int o, unsigned int row) {
  Status st(0);
  std::vector<unsigned char> buf;
  try {
    buf.resize(static_cast<size_t>(tbl->data_reclen > 0 ? tbl->data_reclen : 1));
  } catch (const std::bad_alloc&) {
    dl_ftrace_msg(h, o, "Cannot alloc space for the row");
    return;
  }
  PageRow pr = {0, 0};
  if (page_row_for_rowid(row, &pr, &st) || fetch_row(row, buf.data(), 0, &st)) {
    dl_ftrace_msg(h, o, "Cannot read from the OST: %d %d %d %s", st.error, st.warn, st.info,
                  st.buffer);
    return;
  }
  dl_ftrace_msg(h, o, "Page: %d, Row: %d", pr.page, pr.row);
  if (nis) {
    dl_ftrace_msg(h, o, "Null Indicators/Data Lengths:");
    std::string line;
    for (int c = 0; c < tbl->num_cols; ++c) {
      char piece[24];
      dl_snprintf(piece, sizeof piece, "%s%d", c ? "/" : "", nis[c] ? nis[c][0] : 0);
      line += piece;
      if (line.size() > 69) {
        dl_ftrace_msg(h, o, "%s", line.c_str());
        line.clear();
      }
    }
    if (!line.empty()) dl_ftrace_msg(h, o, "%s", line.c_str());
  }
  dl_ftrace_buffer(h, o, "Row:", buf.data(), buf.size());
}

}  // namespace dl
