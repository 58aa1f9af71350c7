// Paged result-table files: module start and debug settings, options,
// opening and creating, the file header, header locks, closing and the
// operations on files by name.

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dlffldrv.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlost.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"

dl::GlobalObject<dl::Mtx> Dl_ost_mtx("Dl_ost_mtx", __FILE__, __LINE__);

dl_ost_debug_t Dl_ost_debug[DL_OST_NUM_ROUTINES];
bool Dl_ost_debug_initialized = false;
const char Dl_ost_debug_option_names[DL_OST_NUM_DEBUG_OPTIONS][32] = {
    "PARMS", "CLOCKS", "CTRLBLKS", "DEBUG", "EXCEPTIONS", "MEMORY"};

namespace dl {

int Ost::initialized = 0;
long Ost::map_pagesize = 0;

}  // namespace dl

namespace {

const char* const kOpen = "Ost::open";

const char* const kRoutineNames[DL_OST_NUM_ROUTINES] = {
    "global", "open",   "close",  "config", "lock",   "seek", "fetch", "insert",
    "update", "delete", "remove", "rename", "load",   "info", "flip"};

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

int fail_msgs(dl_status_t* st, int err, const char* m0, const char* m1, const char* routine,
              int line) {
  return dl::drv::fail_msgs(st, err, __FILE__, routine, m0, m1, line);
}

// 12109: the file is not a paged result-table file, or a region its header
// names does not lie inside the file. The file name (trimmed) is the text.
int bad_header(dl_status_t* st, const char* filename, const char* what, const char* routine,
               int line) {
  dl_status_fail(st, DL_OST_BAD_HEADER, __FILE__, routine, line);
  if (filename) dl_trim_filename(filename, 256, st->buffer);
  dl_status_text(st->context, what);
  return st->error;
}

int64_t round_up(int64_t n, int64_t m) { return (n + m - 1) / m * m; }

// ------------------------------------------------------------ open options

enum OpenRow {
  CREATE, RENAME, READ_ONLY, EXCLUSIVE, SINGLE_PROCESS, DELETE, DELETE_ON_CLOSE, DELETE_ON_EXIT,
  NOOVERWRITE, ENVIRONMENTFILE, ENVFILE_OPTIONS, NOFLIP, NOROWIDS, PAGE_SIZE, BLANK_TO_NULL,
  MAPPED, PUBLIC, PRIVATE, ENVACCESS, kOpenRows
};

const dl_options_t kOpenTemplate[kOpenRows] = {
    {1, "CREATE", 0, 0, 0, nullptr, 0},          {1, "RENAME", 0, 0, 0, nullptr, 0},
    {0, "READ_ONLY", 4, 0, 0, nullptr, 0},       {0, "EXCLUSIVE", 0, 0, 0, nullptr, 0},
    {0, "SINGLE_PROCESS", 0, 0, 0, nullptr, 0},  {0, "DELETE", 0, 0, 0, nullptr, 0},
    {0, "DELETE_ON_CLOSE", 0, 0, 0, nullptr, 0}, {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
    {0, "NOOVERWRITE", 0, 0, 0, nullptr, 0},     {0, "ENVIRONMENTFILE", 0, 0, 1, nullptr, 0},
    {0, "ENVFILE_OPTIONS", 0, 0, 1, nullptr, 0}, {0, "NOFLIP", 0, 0, 0, nullptr, 0},
    {0, "NOROWIDS", 0, 0, 0, nullptr, 0},        {0, "PAGE_SIZE", 0, 0, 1, nullptr, 0},
    {0, "BLANK_TO_NULL", 0, 0, 0, nullptr, 0},   {0, "MAPPED", 0, 0, 0, nullptr, 0},
    {2, "PUBLIC", 0, 0, 0, nullptr, 0},          {2, "PRIVATE", 0, 0, 0, nullptr, 0},
    {0, "ENVACCESS", 0, 0, 1, nullptr, 0},
};

// The rules between words, in the order their failures must be found.
int check_rules(const dl_options_t* o, dl_status_t* st) {
  int maker = o[CREATE].state ? CREATE : o[RENAME].state ? RENAME : -1;
  if (maker >= 0)
    for (int r : {READ_ONLY, MAPPED})
      if (o[r].state)
        return fail_msgs(st, DL_OPT_GROUP_CONFLICT, o[r].option, o[maker].option, kOpen,
                         __LINE__);
  if (!o[CREATE].state)
    for (int r : {PAGE_SIZE, DELETE, PUBLIC, PRIVATE})
      if (o[r].state) return fail_msgs(st, DL_OPT_REQUIRES, o[r].option, "CREATE", kOpen, __LINE__);
  for (int r : {DELETE, DELETE_ON_CLOSE})
    if (o[r].state && !o[EXCLUSIVE].state)
      return fail_msgs(st, DL_OPT_REQUIRES, o[r].option, "EXCLUSIVE", kOpen, __LINE__);
  return 0;
}

// PAGE_SIZE: "MAX" or a positive number (rounded up to 4096 by the engine).
int page_size_value(const dl_options_t& row, int* out, dl_status_t* st) {
  const char* v = row.data ? row.data : "";
  if (!strcasecmp(v, "MAX")) {
    *out = DL_PAGE_MAX_PAGE_SIZE;
    return 0;
  }
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v, &end, 10);
  if (!*v || *end || errno || n <= 0 || n > DL_PAGE_MAX_PAGE_SIZE)
    return fail_msgs(st, DL_OPT_BAD_SYNTAX, "PAGE_SIZE", v, kOpen, __LINE__);
  *out = static_cast<int>(n);
  return 0;
}

// ------------------------------------------------------------ debug settings

using dl::drv::flag_of;
using dl::drv::kDebugTemplate;
using dl::drv::kSwRows;
using dl::drv::SW_OFF;

const dl::drv::Switches<dl_ost_debug_t, DL_OST_NUM_ROUTINES> kSwitches{
    Dl_ost_debug, kRoutineNames, "Ost::debug_config", &dl_ost_debug_t::name};

void set_all(int sw, unsigned char value) { kSwitches.set_all(sw, value); }

void reset_switches() { kSwitches.reset(); }

bool global_traced() {
  return Dl_ost_debug[DL_OST_GLOBAL].parms || Dl_ost_debug[DL_OST_GLOBAL].debug;
}

void trace_exit(int row, const char* r, const char* args, const dl_status_t* st) {
  bool failed = st->error != 0;
  if (!dl_ost_exit_traced(row, failed)) return;
  dl_trace_msg("<-%c%s: %s [%d %d %d %s]", failed ? '*' : ' ', r, args, st->error, st->warn,
               st->info, st->buffer);
}

// The name `filename` with its extension ".ost" taken off: the base of the
// companion ".qvl" name.
void qvl_base(const char* filename, char* out, size_t size) {
  dl_snprintf(out, size, "%s", filename);
  size_t n = std::strlen(filename);
  if (n < size && n > 4 && !strcasecmp(filename + n - 4, DL_OST_SUFFIX)) out[n - 4] = '\0';
}

}  // namespace

namespace dl {

// ------------------------------------------------------------ small records

void OstInfo::flip() {
  version = Pages::reverse(version);
  timestamp.sec = Pages::reverse(timestamp.sec);
  timestamp.usec = Pages::reverse(timestamp.usec);
  num_rows = Pages::reverse(num_rows);
  file_size = Pages::reverse(file_size);
  for (int32_t* f : {&total_size, &tbl_offset, &tbl_length, &filename_offset, &filename_length,
                     &comments_offset, &comments_length, &options_offset, &options_length})
    *f = Pages::reverse(*f);
}

int OstOpts::process_options(const char* option_list, char* remaining, Status* status) {
  status->clear();
  char rest[257] = "";
  if (FflOpts::process_options(option_list, rest, status)) return status->error;
  dl_options_t rows[] = {{0, "OST", 0, 0, 0, nullptr, 0}};
  char left[DL_OPT_REMAINING_SIZE(256)] = "";
  Status engine(0);
  if (dl_partial_options_n(rest, rows, 1, &engine, left, sizeof left, 0) < 0)
    return dl_ffl_option_fail(status, &engine, __FILE__, "OstOpts::process_options", __LINE__);
  if (remaining) dl_snprintf(remaining, 257, "%s", left);
  return 0;
}

OstPage::OstPage(unsigned char type_in, int size_in, void* buffer_in)
    : type(type_in), size(size_in), buffer(buffer_in) {}

Ost::Ost() { ffl_type = DL_FFL_TYPE_OST; }

Ost::~Ost() {}

// ------------------------------------------------------------ module

int Ost::init(Status* status) {
  status->clear();
  if (initialized == 1) return 0;
  MtxGuard guard(Dl_ost_mtx.obj);
  if (initialized == 0) {
    Status local(0);
    int rc = Pages::init(&local);
    long ps = rc ? 0 : static_cast<long>(dl_page_size());
    if (!rc && ps < 1) {
      fail(&local, DL_EXCEPTION, "Ost::init", __LINE__);
      dl_snprintf(local.buffer, sizeof local.buffer, "pagesize is %zd", static_cast<ssize_t>(ps));
      rc = local.error;
    }
    if (!rc) {
      map_pagesize = ps;
      rc = debug_init(&local);
    }
    if (rc) {
      initialized = -1;
      status->copy(&local);
      return status->error;
    }
    if (Dl_ost_debug[DL_OST_GLOBAL].debug)
      dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "Ost::init", DL_OST_VERSION, __DATE__,
                   __TIME__);
    initialized = 1;
  }
  if (initialized == -1) {
    fail(status, DL_MODULE_FAILED, "Ost::init", __LINE__);
    dl_status_text(status->context, "dl::Ost");
    dl_status_text(status->buffer, "dl::Ost");
    return status->error;
  }
  return 0;
}

int Ost::debug_init(Status* status) {
  status->clear();
  MtxGuard guard(Dl_ost_mtx.obj);
  if (Dl_ost_debug_initialized) return 0;
  Dl_ost_debug_initialized = true;
  reset_switches();
  const char* value = dl_getenv(DL_OST_DEBUG_VAR);
  if (!value || !*value) return 0;
  char options[257];
  dl_status_text(options, value);
  Status local(0);
  int rc = debug_config(options, &local);
  dl_trace_msg("%s:  initializing options [%s]", DL_OST_DEBUG_VAR, options);
  if (rc) dl_trace_msg("%s:  WARNING: invalid options [%s]", DL_OST_DEBUG_VAR, options);
  return 0;
}

int Ost::debug_config(const char* option_list, Status* status) {
  status->clear();
  if (!option_list) return DL_NULL_ARG(status, "options");
  dl_options_t rows[kSwRows];
  std::memcpy(rows, kDebugTemplate, sizeof rows);
  char copy[257];
  int words = DL_FILE_OPTIONS(option_list, copy, rows, kSwRows, "options", status);
  if (words < 0) return status->error;
  if (words == 0) return 0;
  MtxGuard guard(Dl_ost_mtx.obj);
  if (!Dl_ost_debug_initialized) {
    Dl_ost_debug_initialized = true;
    reset_switches();
  }
  if (rows[SW_OFF].state) {
    for (int sw = 0; sw < SW_OFF; ++sw)
      if (rows[sw].state)
        return fail_msgs(status, DL_OPT_GROUP_CONFLICT, rows[sw].option, "OFF",
                         "Ost::debug_config", __LINE__);
  }
  bool was = global_traced();
  for (int sw = 0; sw < DL_OST_NUM_DEBUG_OPTIONS; ++sw) set_all(sw, 0);
  int rc = 0;
  for (int sw = 0; sw < SW_OFF && !rc; ++sw)
    if (rows[sw].state) rc = kSwitches.apply(sw, rows[sw].data, status);
  bool now = global_traced();
  if (was && !now) --Ffl::debug;
  if (!was && now) ++Ffl::debug;
  return rc;
}

int Ost::debug_settings(char* settings, Status* status) {
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  if (!Dl_ost_debug_initialized && debug_init(status)) return status->error;
  size_t used = 0;
  // The 14 routine rows; "global" is not listed.
  for (int sw = 0; sw < DL_OST_NUM_DEBUG_OPTIONS; ++sw) {
    auto on = [](int r, void* arg) {
      return *flag_of(Dl_ost_debug[r + 1], *static_cast<int*>(arg)) != 0;
    };
    dl_debug_setting_word(kDebugTemplate[sw].option, DL_OST_NUM_ROUTINES - 1, kRoutineNames + 1,
                          on, &sw, settings, 1024, &used);
  }
  return 0;
}

// ------------------------------------------------------------ names and options

int Ost::file_names(const char* filename, const char* option_list, Status* status) {
  status->clear();
  char words[300];
  if (dl_ffl_copy_list(option_list, nullptr, "option_list", __FILE__, "Ost::file_names", __LINE__,
                       status))
    return status->error;
  dl_snprintf(words, sizeof words, "MULTIFILE=OFF %s", option_list ? option_list : "");
  if (files_names(filename, words, DL_OST_SUFFIX, false, nullptr,
                  dl_ost_dbg(DL_OST_GLOBAL), status))
    return status->error;
  // The companion index of "t.ost" is "t.qvl".
  if (qvl_filename && filename) {
    char base[256];
    qvl_base(this->filename ? this->filename : filename, base, sizeof base);
    size_t n = std::strlen(base);
    if (n + 5 <= std::strlen(qvl_filename) + 1) std::memcpy(qvl_filename, base, n), std::memcpy(qvl_filename + n, ".qvl", 5);
  }
  return 0;
}

int Ost::config(const char* option_list, Status* status) {
  static const char* const r = "Ost::config";
  status->clear();
  if (dl_ost_parms(DL_OST_CONFIG))
    dl_trace_msg("-> %s: [%p] [%s] []", r, static_cast<void*>(this), option_list ? option_list : "");
  Pages::config(option_list, dl_ost_dbg(DL_OST_CONFIG), status);
  char args[300];
  dl_snprintf(args, sizeof args, "[%p] [%s]", static_cast<void*>(this), option_list ? option_list : "");
  trace_exit(DL_OST_CONFIG, r, args, status);
  return status->error;
}

int Ost::eval_tbl(Status* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  if (tbl->num_idxs > DL_PAGE_MAX_IDXS) {
    fail(status, DL_OST_TOO_MANY_IDXS, "Ost::eval_tbl", __LINE__);
    status->data[0] = tbl->num_idxs;
    status->data[1] = DL_PAGE_MAX_IDXS;
    return status->error;
  }
  return Pages::eval_tbl(status);
}

// ------------------------------------------------------------ header locks

int Ost::lock_header(bool wait, int type, int debug, Status* status) {
  status->clear();
  if (dl_lockf(fd, wait ? DL_WAIT_LOCK : DL_NOWAIT_LOCK, type, SEEK_SET, 0, DL_OST_HEADER_SIZE,
               debug, status))
    return status->error;
  if (header && header_mapped && (oflag & O_ACCMODE) != O_RDONLY) header->locked = true;
  locked_by_me = true;
  lock_type = type == DL_SHARED_LOCK || type == DL_DOWNGRADE_LOCK ? 1 : 2;
  return 0;
}

int Ost::unlock_header(int debug, Status* status) {
  Status local(0);
  if (dl_lockf(fd, DL_UNLOCK, DL_EXCLUSIVE_LOCK, SEEK_SET, 0, DL_OST_HEADER_SIZE, debug, &local)) {
    if (!status->error) status->copy(&local);
    return status->error;
  }
  if (header && header_mapped && (oflag & O_ACCMODE) != O_RDONLY) header->locked = false;
  locked_by_me = false;
  lock_type = 0;
  return status->error;
}

int Ost::unlock(Status* status) {
  static const char* const r = "Ost::unlock";
  status->clear();
  if (dl_ost_parms(DL_OST_LOCK)) dl_trace_msg("-> %s: [%p]", r, static_cast<void*>(this));
  if (locked_by_me && fd > 0) unlock_header(dl_ost_dbg(DL_OST_LOCK), status);
  char args[40];
  dl_snprintf(args, sizeof args, "[%p]", static_cast<void*>(this));
  trace_exit(DL_OST_LOCK, r, args, status);
  return status->error;
}

// ------------------------------------------------------------ header

int Ost::read_at(int64_t at, void* to, int length, Status* status) {
  if (dl_seek(fd, at, SEEK_SET, 0, status) < 0) return status->error;
  int n = dl_read(fd, to, length, 0, status);
  if (n < 0) return status->error;
  offset = at + n;
  if (n != length) return bad_header(status, filename, "short read", "Ost::read_header", __LINE__);
  return 0;
}

int Ost::write_at(int64_t at, const void* from, int length, Status* status) {
  if (dl_seek(fd, at, SEEK_SET, 0, status) < 0) return status->error;
  int n = dl_write(fd, from, length, 0, status);
  if (n < 0) return status->error;
  offset = at + n;
  if (offset > eof) eof = offset;
  if (n != length) {
    fail(status, DL_EXCEPTION, "Ost::write_at", __LINE__);
    dl_snprintf(status->buffer, sizeof status->buffer, "wrote %d, returned %d", length, n);
    return status->error;
  }
  return 0;
}

void Ost::create_header(PagesHeader* h) const {
  std::memset(h, 0, sizeof *h);
  std::memcpy(h->sentinel, DL_OST_SENTINEL, 4);
  h->endian = DL_TBL_LITTLE_ENDIAN;
  h->version = DL_OST_VERSION;
  dl_timestamp_t now{};
  dl_timestamp_now(&now);
  h->timestamp_sec = now.sec;
  h->timestamp_usec = static_cast<int32_t>(now.usec);
  h->page_size = page_size;
  h->lob_page_size = lob_page_size;
  int64_t end = DL_OST_HEADER_SIZE;
  if (tbl) {
    h->tbl_offset = DL_OST_HEADER_SIZE;
    h->tbl_length = tbl->header_size();
    end += h->tbl_length;
  }
  if (comments) {
    h->comments_offset = static_cast<int32_t>(end);
    h->comments_length =
        static_cast<int32_t>(round_up(static_cast<int64_t>(std::strlen(comments)) + 1, DL_OST_ALIGNMENT_PAD));
    end += h->comments_length;
  }
  h->data_offset = static_cast<int32_t>(round_up(end + DL_OST_DATA_MARKER_SIZE, DL_OST_DATA_ALIGNMENT));
  h->cur_page_header = -1;
  std::memset(h->page_headers, 0xFF, sizeof h->page_headers);
}

int Ost::write_tbl_header(int debug, Status* status) {
  status->clear();
  (void)debug;
  int n = tbl->header_size();
  std::vector<char> def(static_cast<size_t>(n));
  tbl->to_header(def.data());
  dl_page_encrypt(tbl, def.data(), def.data(), n);
  return write_at(DL_OST_HEADER_SIZE, def.data(), n, status);
}

int Ost::write_header(int debug, Status* status) {
  status->clear();
  if (tbl->endian != DL_TBL_BIG_ENDIAN) tbl->endian = DL_TBL_LITTLE_ENDIAN;
  PagesHeader h;
  create_header(&h);
  PagesHeader out = h;
  if (tbl->endian != DL_TBL_LITTLE_ENDIAN) h.flip(&out);
  dl_page_encrypt(tbl, &out, &out, sizeof out);
  bool took = false;
  if (!locked_by_me && !no_lock) {
    if (lock_header(true, lock_type == 1 ? DL_UPGRADE_LOCK : DL_EXCLUSIVE_LOCK, debug, status))
      return status->error;
    took = true;
  }
  int rc = write_at(0, &out, sizeof out, status);
  if (!rc) rc = write_tbl_header(debug, status);
  if (!rc && h.comments_offset) {
    std::vector<char> c(static_cast<size_t>(h.comments_length), '\0');
    std::memcpy(c.data(), comments, std::strlen(comments));
    dl_page_encrypt(tbl, c.data(), c.data(), h.comments_length);
    rc = write_at(h.comments_offset, c.data(), h.comments_length, status);
  }
  if (!rc) {
    // The marker, then the fill up to the first page slot.
    int64_t at = h.comments_offset ? int64_t{h.comments_offset} + h.comments_length
                                   : int64_t{h.tbl_offset} + h.tbl_length;
    if (!h.tbl_offset) at = DL_OST_HEADER_SIZE;
    char tail[DL_OST_DATA_MARKER_SIZE + DL_OST_DATA_ALIGNMENT] = {};
    std::memcpy(tail, DL_OST_DATA_MARKER, DL_OST_DATA_MARKER_SIZE);
    dl_page_encrypt(tbl, tail, tail, DL_OST_DATA_MARKER_SIZE);
    rc = write_at(at, tail, static_cast<int>(h.data_offset - at), status);
  }
  if (!rc) {
    endian = tbl->endian;
    translate_values = endian != DL_TBL_LITTLE_ENDIAN || tbl->encryption == 1;
    page_size = h.page_size;
    lob_page_size = h.lob_page_size;
    data_offset = h.data_offset;
  }
  if (took) unlock_header(debug, status);
  return status->error;
}

// Every region the header names must lie inside the file, so that no later
// read or mapping reaches past its end. `h` is in host order.
int Ost::check_stored_header(const PagesHeader* h, int64_t size, Status* status) const {
  static const char* const r = "Ost::read_header";
  const char* bad = nullptr;
  int64_t tend = int64_t{h->tbl_offset} + h->tbl_length;
  int64_t cend = int64_t{h->comments_offset} + h->comments_length;
  bool writing = (oflag & O_ACCMODE) != O_RDONLY;
  int32_t counter = h->page_counter;
  int64_t hend = 0;
  if (h->tbl_offset < DL_OST_HEADER_SIZE || h->tbl_length <= 0 || tend > size) bad = "tbl_offset";
  else if (h->comments_offset &&
           (h->comments_offset < DL_OST_HEADER_SIZE || h->comments_length < 0 || cend > size))
    bad = "comments_offset";
  else if (counter < 0 || h->num_pages < 0) bad = "page_counter";
  if (!bad && (counter > 0 || writing || h->hash_length)) {
    // Pages exist or will be written: page slots must follow the regions above.
    int64_t first = (h->comments_offset ? cend : tend) + DL_OST_DATA_MARKER_SIZE;
    int64_t pages = int64_t{h->data_offset} + int64_t{counter} * h->page_size;
    if (h->page_size < DL_PAGE_MIN_PAGE_SIZE || h->page_size > DL_PAGE_MAX_PAGE_SIZE ||
        h->page_size % DL_PAGE_MIN_PAGE_SIZE)
      bad = "page_size";
    else if (h->lob_page_size < 0 || h->lob_page_size > DL_PAGE_MAX_LOB_PAGE_SIZE ||
             h->lob_page_size % h->page_size)
      bad = "lob_page_size";
    else if (h->data_offset < first || h->data_offset > size)
      bad = "data_offset";
    else if (pages > size)
      bad = "page_counter";
    hend = pages;
  }
  if (!bad && h->hash_length) {
    int64_t at = h->hash_offsets[0];
    int64_t sum = 0;
    if (h->hash_length < 0 || at < hend) bad = "hash_offsets";
    for (int i = 0; !bad && i < DL_PAGE_MAX_IDXS; ++i) {
      if (!h->hash_lengths[i]) continue;
      if (h->hash_offsets[i] != at || h->hash_lengths[i] < int64_t{h->hash_tbl_size} * 4 ||
          h->hash_lengths[i] > size - at)
        bad = "hash_lengths";
      at += h->hash_lengths[i];
      sum += h->hash_lengths[i];
    }
    if (!bad && (sum != h->hash_length || at > size)) bad = "hash_length";
  }
  if (!bad && (h->cur_page_header < -1 || h->cur_page_header >= DL_PAGE_NUM_CACHED_PAGE_HDRS))
    bad = "cur_page_header";
  if (bad) return bad_header(status, filename, bad, r, __LINE__);
  return 0;
}

int Ost::read_header(const Tbl* tbl_in, int debug, Status* status) {
  static const char* const r = "Ost::read_header";
  status->clear();
  if (debug) dl_trace_msg("   %s: Reading header", r);
  int64_t size = dl_ftell(fd, debug, status);
  if (size < 0) return status->error;
  eof = size;
  if (size < DL_OST_HEADER_SIZE) return bad_header(status, filename, "file header", r, __LINE__);
  PagesHeader h;
  if (read_at(0, &h, sizeof h, status)) return status->error;
  bool enciphered = false;
  if (std::memcmp(h.sentinel, DL_OST_SENTINEL, 4)) {
    PagesHeader plain;
    if (!tbl_in || tbl_in->encryption != 1) return bad_header(status, filename, "sentinel", r, __LINE__);
    dl_page_decrypt(tbl_in, &h, &plain, sizeof plain);
    if (std::memcmp(plain.sentinel, DL_OST_SENTINEL, 4))
      return bad_header(status, filename, "sentinel", r, __LINE__);
    h = plain;
    enciphered = true;
  }
  uint8_t order = h.endian;
  if (order != DL_TBL_LITTLE_ENDIAN && order != DL_TBL_BIG_ENDIAN)
    return bad_header(status, filename, "endian", r, __LINE__);
  if (order != DL_TBL_LITTLE_ENDIAN) h.flip(&h);
  if (h.version != DL_OST_VERSION) {
    fail(status, DL_OST_BAD_VERSION, r, __LINE__);
    status->data[0] = h.version;
    status->data[1] = DL_OST_VERSION;
    dl_trim_filename(filename, 256, status->buffer);
    return status->error;
  }
  if (h.tbl_offset == 0) return bad_header(status, filename, "tbl_offset", r, __LINE__);
  if (check_stored_header(&h, size, status)) return status->error;

  std::vector<char> def(static_cast<size_t>(h.tbl_length));
  if (read_at(h.tbl_offset, def.data(), h.tbl_length, status)) return status->error;
  if (enciphered) dl_page_decrypt(tbl_in, def.data(), def.data(), h.tbl_length);
  Tbl* t = dl_mem_inew<Tbl>(mem_handle, __FILE__, __LINE__);
  tbl = t;
  if (t->from_header(def.data(), def.size(), mem_handle, status)) return status->error;
  if (enciphered != (t->encryption == 1)) return bad_header(status, filename, "encryption", r, __LINE__);
  if (h.comments_offset && h.comments_length > 0) {
    size_t n = static_cast<size_t>(h.comments_length);
    comments = static_cast<char*>(dl_mem_imalloc(mem_handle, n + 1, 0, __FILE__, __LINE__));
    if (!comments) return dl_ffl_nomem(status, "this->comments", n + 1, __FILE__, r, __LINE__);
    if (read_at(h.comments_offset, comments, h.comments_length, status)) return status->error;
    dl_page_decrypt(t, comments, comments, h.comments_length);
    comments[n] = '\0';
  }
  endian = order;
  translate_values = order != DL_TBL_LITTLE_ENDIAN || t->encryption == 1;
  page_size = h.page_size;
  lob_page_size = h.lob_page_size;
  hash_tbl_size = h.hash_tbl_size;
  data_offset = h.data_offset;
  for (int i = 0; i < DL_PAGE_MAX_IDXS; ++i) {
    hash_offsets[i] = h.hash_offsets[i];
    hash_lengths[i] = h.hash_lengths[i];
  }
  hash_length = h.hash_length;
  t->cardinality = h.num_rows;
  // Rows were written with the widths the stored definition settled.
  norowids = (t->compression & DL_TBL_COMPRESSION_TRAILING) && t->rowid_length == 0;
  return 0;
}

int Ost::refresh_header(const char* routine, int debug, Status* status) {
  status->clear();
  if (header_mapped || !header) return 0;
  if (debug) dl_trace_msg("   %s: Reading header", routine);
  if (dl_seek(fd, 0, SEEK_SET, debug, status) < 0) return status->error;
  int n = dl_read(fd, header, DL_OST_HEADER_SIZE, debug, status);
  if (n < 0) return status->error;
  if (n != DL_OST_HEADER_SIZE) return bad_header(status, filename, "file header", routine, __LINE__);
  return 0;
}

int Ost::flip_header(int debug, Status* status) {
  status->clear();
  if (!header || !tbl) return DL_NULL_ARG(status, "header");
  bool enc = tbl->encryption == 1;
  if (enc) dl_page_decrypt(tbl, header, header, sizeof *header);
  header->flip(header);
  endian = header->endian;
  translate_values = endian != DL_TBL_LITTLE_ENDIAN || enc;
  if (enc) dl_page_encrypt(tbl, header, header, sizeof *header);
  if (!header_mapped && write_at(0, header, sizeof *header, status)) return status->error;
  tbl->endian = endian;
  return write_tbl_header(debug, status);
}

// ------------------------------------------------------------ open

int Ost::open(const char* filename_in, const char* option_list, const Tbl* tbl_in,
              Status* status) {
  return open(filename_in, option_list, tbl_in, nullptr, status);
}

int Ost::open(const char* filename_in, const char* option_list, const Tbl* tbl_in,
              const char* comments_in, Status* status) {
  status->clear();
  if (init(status)) return status->error;
  const char* list = option_list ? option_list : "";
  const char* name = filename_in ? filename_in : "";
  if (dl_ost_parms(DL_OST_OPEN))
    dl_trace_msg("-> %s: [%p] [%s] [%s] [] [] []", kOpen, static_cast<void*>(this), name, list);
  if (dl_ost_ctrlblks(DL_OST_OPEN) && tbl_in) tbl_in->dump("");
  if (!filename_in) {
    DL_NULL_ARG(status, "filename");
  } else if (fd > 0 || mem_handle > 0 || open_options[0]) {
    // The engine's work arrays die with the memory handle at close: an
    // object opens one file in its life.
    fail(status, DL_INVALID_ARGUMENT, kOpen, __LINE__);
    dl_status_text(status->buffer, "the object has opened a file before");
  } else if ((dl_snprintf(open_options, sizeof open_options, " %s", list),
              open_file(filename_in, list, tbl_in, comments_in, status))) {
    Status later(0);
    close(&later);
  } else {
    status->bufflen = static_cast<uint32_t>(tbl->data_reclen);
  }
  bool failed = status->error != 0;
  if (dl_ost_exit_traced(DL_OST_OPEN, failed))
    dl_trace_msg("<-%c%s: [%p] [%s] [%s] [] [] [%d %d %d %s]", failed ? '*' : ' ', kOpen,
                 static_cast<void*>(this), name, list, status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

int Ost::open_file(const char* name, const char* list, const Tbl* tbl_in,
                   const char* comments_in, Status* status) {
  int dbg = dl_ost_dbg(DL_OST_OPEN);
  if (Ffl::open(status)) return status->error;
  mem_handle = dl_mem_inew_handle("", DL_OST_MEM_TAG, __FILE__, __LINE__);
  if (mem_handle <= 0) {
    mem_handle = 0;
    return fail(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY, kOpen, __LINE__);
  }
  // Names first; the table-file words and "OST" next; the open's own last.
  if (dl_ffl_copy_list(list, nullptr, "option_list", __FILE__, kOpen, __LINE__, status))
    return status->error;
  char words[300];
  char remaining[257] = "";
  dl_snprintf(words, sizeof words, "%s MULTIFILE=OFF", list);
  if (files_names(name, words, DL_OST_SUFFIX, false, remaining, dbg, status)) return status->error;
  if (qvl_filename) {
    char base[256];
    qvl_base(filename, base, sizeof base);
    size_t n = std::strlen(base);
    if (n + 5 <= std::strlen(qvl_filename) + 1) {
      std::memcpy(qvl_filename, base, n);
      std::memcpy(qvl_filename + n, ".qvl", 5);
    }
  }
  dl_options_t o[kOpenRows];
  std::memcpy(o, kOpenTemplate, sizeof o);
  char rest[257] = "";  // the option values point into it
  if (remaining[0]) {
    if (opts.process_options(remaining, rest, status)) return status->error;
    Status engine(0);
    if (rest[0] && dl_process_options(rest, o, kOpenRows, &engine) < 0)
      return dl_ffl_option_fail(status, &engine, __FILE__, kOpen, __LINE__);
  }
  if (check_rules(o, status)) return status->error;
  noflip = o[NOFLIP].state != 0;
  norowids = o[NOROWIDS].state != 0;
  blank_to_null = o[BLANK_TO_NULL].state != 0;
  page_size = 0;
  if (o[PAGE_SIZE].state && page_size_value(o[PAGE_SIZE], &page_size, status)) return status->error;
  bool create = o[CREATE].state != 0;
  bool rename_asked = o[RENAME].state != 0;
  if ((create || rename_asked) && (!tbl_in || tbl_in->num_cols <= 0)) {
    fail(status, DL_NULL_ARGUMENT, kOpen, __LINE__);
    dl_status_text(status->msgs[0], "tbl");
    dl_status_text(status->msgs[1], "Ost::open");
    return status->error;
  }
  if (create && comments_in) {
    const char* c = comments_in;
    while (*c == ' ') ++c;
    size_t n = std::strlen(c);
    comments = static_cast<char*>(dl_mem_imalloc(mem_handle, n + 1, 0, __FILE__, __LINE__));
    if (!comments) return dl_ffl_nomem(status, "this->comments", n + 1, __FILE__, kOpen, __LINE__);
    std::memcpy(comments, c, n + 1);
    if (dl_ost_parms(DL_OST_OPEN)) dl_trace_msg("   %s: comments: %s", kOpen, comments);
  }

  // File access.
  char fwords[200] = "";
  int flags = O_RDWR;
  exclusive = no_lock = false;
  page_caching = DL_OST_PAGE_CACHING_ENABLED;
  bool map_header = true;
  if (o[EXCLUSIVE].state) {
    std::strcat(fwords, " EXCLUSIVE");
    exclusive = no_lock = true;
    page_caching = DL_OST_PAGE_CACHING_ALWAYS;
  } else {
    std::strcat(fwords, " SHARED");
  }
  if (o[READ_ONLY].state) flags = O_RDONLY;
  if (o[SINGLE_PROCESS].state) {
    no_lock = true;
    page_caching = DL_OST_PAGE_CACHING_ALWAYS;
  } else if (volume_type == DL_VOLUME_REMOTE && !exclusive) {
    if (create || rename_asked) {
      fail(status, DL_OFX_REMOTE_READ_ONLY, kOpen, __LINE__);
      dl_trim_filename(filename, 256, status->buffer);
      return status->error;
    }
    flags = O_RDONLY;
    no_lock = true;
    page_caching = DL_OST_PAGE_CACHING_DISABLED;
    map_header = false;
  }
  if (create) {
    flags |= O_CREAT | O_TRUNC;
    if (o[PUBLIC].state) std::strcat(fwords, " PUBLIC");
    if (o[PRIVATE].state) std::strcat(fwords, " PRIVATE");
  }
  if (o[NOOVERWRITE].state) flags |= O_EXCL;
  if (o[DELETE].state) std::strcat(fwords, " DELETE");
  if (o[DELETE_ON_CLOSE].state) std::strcat(fwords, " DELETE_ON_CLOSE");
  if (o[DELETE_ON_EXIT].state) std::strcat(fwords, " DELETE_ON_EXIT");
  std::strcat(fwords, " MULTIFILE=OFF");
  if (!exclusive && !o[SINGLE_PROCESS].state) std::strcat(fwords, " RETRY_LOCKABLE");
  oflag = flags;
  int h = dl_iopen(filename, flags, fwords + 1, dbg, status, __FILE__, __LINE__);
  if (h < 0) return status->error;
  fd = h;
  offset = 0;
  created = create;

  // Words for the companion index.
  char qwords[200] = "";
  if (o[EXCLUSIVE].state) std::strcat(qwords, " EXCLUSIVE");
  else if (o[SINGLE_PROCESS].state) std::strcat(qwords, " SINGLE_PROCESS");
  if (create && o[DELETE].state) std::strcat(qwords, " DELETE");
  if (o[DELETE_ON_CLOSE].state) std::strcat(qwords, " DELETE_ON_CLOSE");
  if (o[DELETE_ON_EXIT].state) std::strcat(qwords, " DELETE_ON_EXIT");
  if (create) {
    if (o[PUBLIC].state) std::strcat(qwords, " PUBLIC");
    if (o[PRIVATE].state) std::strcat(qwords, " PRIVATE");
  } else {
    if (o[READ_ONLY].state && !o[EXCLUSIVE].state && !o[SINGLE_PROCESS].state)
      std::memmove(qwords + 10, qwords, std::strlen(qwords) + 1), std::memcpy(qwords, " READ_ONLY", 10);
    if (o[MAPPED].state) std::strcat(qwords, " MAPPED");
  }
  if (create ? create_file(tbl_in, qwords, status) : existing_file(tbl_in, qwords, status))
    return status->error;

  // Mapping.
  if (map_header) {
    bool whole = o[MAPPED].state || ((oflag & O_ACCMODE) == O_RDONLY && eof <= map_pagesize) ||
                 (tbl->num_idxs > 0 && !created && hash_length > 0 &&
                  hash_offsets[0] < 2 * int64_t{map_pagesize});
    // Pages are used in place only when they need no conversion.
    if (translate_values && !o[MAPPED].state) whole = false;
    if (map_file(whole, status)) return status->error;
  } else {
    if (o[MAPPED].state)
      return fail_msgs(status, DL_OPT_GROUP_CONFLICT, "MAPPED", "can't map shared remote file",
                       kOpen, __LINE__);
    header = static_cast<PagesHeader*>(dl_mem_imalloc(mem_handle, sizeof(PagesHeader), 8, __FILE__, __LINE__));
    if (!header) return dl_ffl_nomem(status, "this->header", sizeof(PagesHeader), __FILE__, kOpen, __LINE__);
    mapped = false;
    header_mapped = false;
    if (refresh_header(kOpen, dbg, status)) return status->error;
  }
  if (make_pages(status)) return status->error;

  if (rename_asked) {
    if (tbl->rename(tbl_in, mem_handle, status)) return status->error;
    bool took = false;
    if (!locked_by_me && !no_lock) {
      if (lock_header(true, DL_EXCLUSIVE_LOCK, dbg, status)) return status->error;
      took = true;
    }
    write_tbl_header(dbg, status);
    if (took) unlock_header(dbg, status);
    if (status->error) return status->error;
  }
  if (tbl->num_idxs > 0 && !created && hash_length > 0 && map_hashes(status)) return status->error;
  current_location = PageRow{-1, -1};
  if (o[ENVIRONMENTFILE].state &&
      env_file(o[ENVIRONMENTFILE].data, "OST", &opts, o[ENVFILE_OPTIONS].data, dbg, status))
    return status->error;
  if (o[ENVACCESS].state && env_access(o[ENVACCESS].data, dbg, status)) return status->error;
  return 0;
}

int Ost::create_file(const Tbl* tbl_in, const char* qvl_words, Status* status) {
  Tbl* t = dl_mem_inew<Tbl>(mem_handle, __FILE__, __LINE__);
  tbl = t;
  if (t->copy(tbl_in, mem_handle, status)) return status->error;
  lob_page_size = 0;
  if (eval_tbl(status)) return status->error;
  if (write_header(dl_ost_dbg(DL_OST_OPEN), status)) return status->error;
  bool compressed = t->compression && !(t->compression & DL_TBL_COMPRESSION_OFF);
  if (compressed && !no_qvl && qvl_filename) {
    char words[400];
    dl_snprintf(words, sizeof words,
                "OST CREATE NO_LOCKING STORAGE_METHOD=OFFSETS MIN_RECLEN=%d MAX_RECLEN=%d%s",
                min_reclen, max_reclen, qvl_words);
    qvl = dl_mem_inew<Ofx>(mem_handle, __FILE__, __LINE__);
    if (qvl->open(qvl_filename, words, tbl, 0, nullptr, status)) return status->error;
  } else if (std::strstr(qvl_words, " DELETE") && qvl_filename) {
    Status local(0);
    if (Ofx::remove(qvl_filename, "EXCLUSIVE", &local) && local.error != DL_FILE_NOT_FOUND)
      status->copy(&local);
    if (status->error) return status->error;
  }
  return 0;
}

int Ost::existing_file(const Tbl* tbl_in, const char* qvl_words, Status* status) {
  if (read_header(tbl_in, dl_ost_dbg(DL_OST_OPEN), status) || eval_tbl(status)) return status->error;
  if (tbl_in) {
    if (tbl_in->num_cols <= 0) {
      if (tbl->match_options(DL_FFL_TYPE_OST, tbl_in, status)) return status->error;
    } else {
      // The caller's columns laid out as the stored ones were.
      Tbl given;
      if (given.copy(tbl_in, mem_handle, status) == 0) {
        given.calculate_derived();
        tbl->match(DL_FFL_TYPE_OST, &given, tbl_in->num_idxs > 0 ? 0x136 : 0x116, status);
      }
      given.release(mem_handle);
      if (status->error) return status->error;
    }
  }
  bool compressed = tbl->compression && !(tbl->compression & DL_TBL_COMPRESSION_OFF);
  if (compressed && !no_qvl && qvl_filename) {
    char words[300];
    dl_snprintf(words, sizeof words, "OST NO_LOCKING%s", qvl_words);
    qvl = dl_mem_inew<Ofx>(mem_handle, __FILE__, __LINE__);
    if (qvl->open(qvl_filename, words, nullptr, 0, nullptr, status)) return status->error;
    if (qvl->get_tbl() && tbl->match(DL_FFL_TYPE_OST, qvl->get_tbl(), 0x106, status))
      return status->error;
  }
  if (tbl->num_idxs > 0) page_caching = DL_OST_PAGE_CACHING_ALWAYS;
  return 0;
}

int Ost::map_file(bool whole, Status* status) {
  int64_t size = whole ? eof : int64_t{DL_OST_HEADER_SIZE};
  if (size < DL_OST_HEADER_SIZE) return bad_header(status, filename, "file header", kOpen, __LINE__);
  void* p = dl_immap(fd, 0, size, dl_ost_dbg(DL_OST_OPEN), status, __FILE__, __LINE__);
  if (!p) return status->error;
  header = static_cast<PagesHeader*>(p);
  mapped = true;
  header_mapped = true;
  if (whole) {
    if (dl_ost_dbg(DL_OST_OPEN)) dl_trace_msg("   %s: mapping entire file", kOpen);
    data_mapped = true;
    data_map = p;
    data_map_size = size;
  }
  return 0;
}

int Ost::map_hashes(Status* status) {
  if (hash_offsets[0] <= 0 || hash_length <= 0 || hash_offsets[0] + hash_length > eof)
    return bad_header(status, filename, "hash_offsets", kOpen, __LINE__);
  if (data_mapped && hash_offsets[0] + hash_length <= data_map_size) {
    hashes = reinterpret_cast<int32_t*>(static_cast<char*>(data_map) + hash_offsets[0]);
    hashes_in_map = true;
    return 0;
  }
  void* p = dl_immap(fd, hash_offsets[0], hash_length, dl_ost_dbg(DL_OST_OPEN), status, __FILE__,
                     __LINE__);
  if (!p) return status->error;
  hashes = static_cast<int32_t*>(p);
  hashes_map_size = hash_length;
  hashes_in_map = false;
  return 0;
}

// The data and large-object page objects with their buffers.
int Ost::make_pages(Status* status) {
  static const char* const r = "Ost::make_pages";
  int data_size = page_size;
  int lob_size = lob_page_size;
  if (data_mapped) data_size = lob_size = 0;
  if (data_size > 0) {
    page_buffer = dl_mem_imalloc(mem_handle, static_cast<size_t>(data_size), 8, __FILE__, __LINE__);
    if (!page_buffer) return dl_ffl_nomem(status, "this->page_buffer", data_size, __FILE__, r, __LINE__);
  }
  if (lob_size > 0) {
    lob_page_buffer = dl_mem_imalloc(mem_handle, static_cast<size_t>(lob_size), 8, __FILE__, __LINE__);
    if (!lob_page_buffer)
      return dl_ffl_nomem(status, "this->lob_page_buffer", lob_size, __FILE__, r, __LINE__);
  }
  OstPage* d = new (std::nothrow) OstPage(DL_PAGE_TYPE_DATA, data_size, page_buffer);
  OstPage* l = new (std::nothrow) OstPage(DL_PAGE_TYPE_LOB, lob_size, lob_page_buffer);
  if (d) dl_mem_iregister(mem_handle, DL_MEM_REG_OBJECT, new MemObjectTracker<Page>(d), 1, sizeof *d, __FILE__, __LINE__);
  if (l) dl_mem_iregister(mem_handle, DL_MEM_REG_OBJECT, new MemObjectTracker<Page>(l), 1, sizeof *l, __FILE__, __LINE__);
  if (!d || !l) return dl_ffl_nomem(status, "this->current_page", sizeof(OstPage), __FILE__, r, __LINE__);
  current_page = d;
  lob_page = l;
  if (tbl->encryption == 1 && max_reclen > 0) {
    size_t n = static_cast<size_t>(max_reclen);
    b1 = static_cast<unsigned char*>(dl_mem_imalloc(mem_handle, n, 8, __FILE__, __LINE__));
    if (!b1) return dl_ffl_nomem(status, "this->b1", n, __FILE__, r, __LINE__);
    b1_size = n;
  }
  return 0;
}

int Ost::env_access(const char* value, int debug, Status* status) {
  const char* v = value ? value : "";
  int type;
  if (!strcasecmp(v, "SHARED")) type = DL_SHARED_LOCK;
  else if (!strcasecmp(v, "EXCLUSIVE")) type = DL_EXCLUSIVE_LOCK;
  else return fail_msgs(status, DL_OPT_BAD_SYNTAX, "ENVACCESS", v, kOpen, __LINE__);
  if (dl_lockf(fd, DL_NOWAIT_LOCK, type, SEEK_SET, DL_OST_ENVACCESS_OFFSET, 1, debug, status))
    return status->error;
  envaccess_locked = true;
  return 0;
}

// ------------------------------------------------------------ close

int Ost::close(Status* status) {
  static const char* const r = "Ost::close";
  status->clear();
  if (dl_ost_parms(DL_OST_CLOSE)) dl_trace_msg("-> %s: [%p]", r, static_cast<void*>(this));
  close(dl_ost_dbg(DL_OST_CLOSE), status);
  char args[40];
  dl_snprintf(args, sizeof args, "[%p]", static_cast<void*>(this));
  trace_exit(DL_OST_CLOSE, r, args, status);
  return status->error;
}

int Ost::close(int debug, Status* status) {
  Status later(0);
  auto slot = [&]() -> Status* { return status->error ? &later : status; };
  bool writable = (oflag & O_ACCMODE) != O_RDONLY;
  if (fd > 0 && header && tbl && tbl->num_idxs > 0 && created && writable) {
    if (eof > 4294967294LL) {
      char a[64], b[64];
      fail(slot(), DL_OST_TOO_LARGE_FOR_HASHES, "Ost::close", __LINE__);
      Status* s = status->error == DL_OST_TOO_LARGE_FOR_HASHES ? status : &later;
      dl_status_text(s->msgs[0], dl_fmt_bytes_r(eof, '*', 1, a));
      dl_status_text(s->msgs[1], dl_fmt_bytes_r(4294967295LL, '*', 1, b));
    } else {
      bool took = false;
      Status* s = slot();
      if (!locked_by_me || lock_type != 2) {
        if (!no_lock &&
            lock_header(false, lock_type == 1 ? DL_UPGRADE_LOCK : DL_EXCLUSIVE_LOCK, debug, s) == 0)
          took = true;
      }
      if (!s->error) build_hashes(debug, s);
      if (took) unlock_header(debug, s);
    }
  }
  if (fd > 0) {
    if (hashes && !hashes_in_map) dl_imunmap(fd, hashes, debug, slot(), __FILE__, __LINE__);
    if (locked_by_me) unlock_header(debug, slot());
  }
  hashes = nullptr;
  hashes_in_map = false;
  cur_hash_tbl = nullptr;
  cur_hash = nullptr;
  if (fd > 0 && !header_mapped) {
    // A private header copy is memory of the object's handle.
    header = nullptr;
  }
  mapped = header_mapped;
  Pages::close(debug, status);
  header = nullptr;
  header_mapped = false;
  data_mapped = false;
  data_map = nullptr;
  data_map_size = 0;
  comments = nullptr;
  page_buffer = lob_page_buffer = nullptr;
  current_page = lob_page = dummy_page = nullptr;
  b1 = nullptr;
  b1_size = 0;
  locked_by_me = false;
  lock_type = 0;
  envaccess_locked = false;
  created = false;
  return status->error;
}

// ------------------------------------------------------------ files by name

namespace {

template <typename Op>
int by_name(int row, const char* r, const char* name, const char* to, const char* option_list,
            Status* status, Op op) {
  status->clear();
  if (Ost::init(status)) return status->error;
  const char* list = option_list ? option_list : "";
  if (dl_ost_parms(row))
    dl_trace_msg("-> %s: [%s] [%s] [%s]", r, name ? name : "", to ? to : "", list);
  if (!name) DL_NULL_ARG(status, "filename");
  else op(list, dl_ost_dbg(row));
  char args[600];
  dl_snprintf(args, sizeof args, "[%s] [%s] [%s]", name ? name : "", to ? to : "", list);
  trace_exit(row, r, args, status);
  return status->error;
}

}  // namespace

int Ost::remove(const char* filename_in, const char* option_list, Status* status) {
  return by_name(DL_OST_REMOVE, "Ost::remove", filename_in, nullptr, option_list, status,
                 [&](const char* list, int dbg) {
                   Ost k;
                   if (!k.file_names(filename_in, list, status)) k.files_remove("", dbg, status);
                 });
}

int Ost::rename(const char* from, const char* to, const char* option_list, Status* status) {
  return by_name(DL_OST_RENAME, "Ost::rename", from, to, option_list, status,
                 [&](const char* list, int dbg) {
                   if (!to) {
                     DL_NULL_ARG(status, "to");
                     return;
                   }
                   Ost a;
                   Ost b;
                   if (!a.file_names(from, list, status) && !b.file_names(to, list, status))
                     a.files_rename(&b, "", dbg, status);
                 });
}

int Ost::filesize(const char* filename_in, const char* option_list, off64_t* size,
                  Status* status) {
  return by_name(DL_OST_GLOBAL, "Ost::filesize", filename_in, nullptr, option_list, status,
                 [&](const char* list, int dbg) {
                   if (!size) {
                     DL_NULL_ARG(status, "filesize");
                     return;
                   }
                   Ost k;
                   if (!k.file_names(filename_in, list, status)) k.files_size(size, "", dbg, status);
                 });
}

int Ost::recognize_file(const char* filename_in, char* new_filename, Status* status) {
  status->clear();
  if (!new_filename) return DL_NULL_ARG(status, "new_filename");
  new_filename[0] = '\0';
  if (!filename_in) return 0;
  size_t len = std::strlen(filename_in);
  if (len > DL_FFL_NAME_MAX) return 0;
  auto is_file = [](const char* n) {
    struct stat sb;
    return stat(n, &sb) == 0 && !S_ISDIR(sb.st_mode);
  };
  if (len >= 4 && !std::strcmp(filename_in + len - 4, DL_OST_SUFFIX)) {
    std::memcpy(new_filename, filename_in, len + 1);
    return 0;
  }
  if (!is_file(filename_in)) {
    if (len + 4 <= DL_FFL_NAME_MAX) {
      char with[DL_FFL_NAME_MAX + 1];
      dl_snprintf(with, sizeof with, "%s%s", filename_in, DL_OST_SUFFIX);
      if (is_file(with)) std::strcpy(new_filename, with);
    }
    return 0;
  }
  int h = ::open(filename_in, O_RDONLY | O_CLOEXEC);
  if (h < 0) return 0;
  char head[4] = {1, 1, 1, 1};
  ssize_t n = ::read(h, head, 4);
  ::close(h);
  if (n == 4 && !std::memcmp(head, DL_OST_SENTINEL, 4)) std::memcpy(new_filename, filename_in, len + 1);
  return 0;
}

int Ost::definition(FflDefinition* def, const char* option_list, Status* status) {
  static const char* const r = "Ost::definition";
  status->clear();
  if (!def) return DL_NULL_ARG(status, "def");
  if (init(status)) return status->error;
  int hid = def->mem_handle > 0 ? def->mem_handle : DL_MEM_DATA_HANDLE;
  if (def->tbl.process_options(DL_FFL_TYPE_OST, "", nullptr, status)) return status->error;
  const char* physical = def->tbl.physical;
  if (!physical || !*physical) return DL_NULL_ARG(status, "def->tbl.physical");
  (void)option_list;
  OstInfo head{};
  if (info(physical, "", &def->tbl, sizeof head, &head, status)) return status->error;
  if (head.total_size < DL_OST_INFO_SIZE) return bad_header(status, physical, "total_size", r, __LINE__);
  size_t size = static_cast<size_t>(head.total_size);
  char* b = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, size, 8, __FILE__, __LINE__));
  if (!b) return dl_ffl_nomem(status, "buffer", size, __FILE__, r, __LINE__);
  if (info(physical, "TBL OPTIONS", &def->tbl, head.total_size, b, status) == 0) {
    OstInfo got;
    std::memcpy(&got, b, sizeof got);
    // Keep the physical name across the rebuild.
    char keep[1024] = "";
    if (def->tbl.physical) dl_status_text(keep, def->tbl.physical);
    Tbl fresh;
    if (fresh.from_header(b + got.tbl_offset, static_cast<size_t>(got.tbl_length), hid, status) == 0) {
      def->tbl.release(hid);
      def->tbl.copy(&fresh, hid, status);
      if (got.options_offset) {
        char opts_text[257];
        dl_status_text(opts_text, b + got.options_offset);
        dl_status_text(def->options, opts_text);
      }
    }
    fresh.release(hid);
    (void)keep;
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, b, __FILE__, __LINE__);
  return status->error;
}

namespace {

enum InfoRow { I_BIG, I_LITTLE, I_TBL, I_FILENAME, I_COMMENTS, I_OPTIONS, I_ALL, kInfoRows };

const dl_options_t kInfoTemplate[kInfoRows] = {
    {1, "BIG_ENDIAN", 3, 0, 0, nullptr, 0}, {1, "LITTLE_ENDIAN", 6, 0, 0, nullptr, 0},
    {0, "TBL", 0, 0, 0, nullptr, 0},        {0, "FILENAME", 0, 0, 0, nullptr, 0},
    {0, "COMMENTS", 0, 0, 0, nullptr, 0},   {0, "OPTIONS", 0, 0, 0, nullptr, 0},
    {0, "ALL", 0, 0, 0, nullptr, 0},
};

}  // namespace

int Ost::info(const char* filename_in, const char* option_list, const Tbl* tbl_in, int size,
              void* buffer, Status* status) {
  static const char* const r = "Ost::info";
  status->clear();
  if (init(status)) return status->error;
  const char* list = option_list ? option_list : "";
  if (dl_ost_parms(DL_OST_INFO))
    dl_trace_msg("-> %s: [%s] [%s] [%p] [%d] [%p]", r, filename_in ? filename_in : "", list,
                 static_cast<const void*>(tbl_in), size, buffer);
  char args[600];
  dl_snprintf(args, sizeof args, "[%s] [%s] [%p] [%d] [%p]", filename_in ? filename_in : "", list,
              static_cast<const void*>(tbl_in), size, buffer);
  if (!filename_in) DL_NULL_ARG(status, "filename");
  else if (!buffer) DL_NULL_ARG(status, "buffer");
  if (status->error) {
    trace_exit(DL_OST_INFO, r, args, status);
    return status->error;
  }
  dl_options_t o[kInfoRows];
  std::memcpy(o, kInfoTemplate, sizeof o);
  char rest[DL_OPT_REMAINING_SIZE(256)] = "";
  char copy[257];
  Status engine(0);
  if (dl_ffl_copy_list(list, copy, "option_list", __FILE__, r, __LINE__, status) == 0 &&
      dl_partial_options_n(copy, o, kInfoRows, &engine, rest, sizeof rest, 0) < 0)
    dl_ffl_option_fail(status, &engine, __FILE__, r, __LINE__);
  Ost k;
  if (!status->error) {
    char words[300];
    dl_snprintf(words, sizeof words, "READ_ONLY %s", rest);
    k.open(filename_in, words, tbl_in, status);
  }
  if (!status->error) {
    bool all = o[I_ALL].state != 0;
    bool want_tbl = all || o[I_TBL].state;
    bool want_name = all || o[I_FILENAME].state;
    bool want_com = all || o[I_COMMENTS].state;
    bool want_opts = all || o[I_OPTIONS].state;
    PagesHeader h = *k.header;
    dl_page_decrypt(k.tbl, &h, &h, sizeof h);
    if (h.endian != DL_TBL_LITTLE_ENDIAN) h.flip(&h);
    int64_t fsize = k.eof;
    int tlen = k.tbl->header_size();
    int nlen = static_cast<int>(std::strlen(filename_in)) + 1;
    int clen = k.comments ? h.comments_length : 0;
    char options_text[600];
    int olen = k.tbl->print_options(options_text);
    if (olen < 0) olen = 0;
    options_text[olen] = '\0';
    char more[300] = "";
    int mlen = k.opts.print_options(more);
    if (mlen > 0 && static_cast<size_t>(olen) + 1 + std::strlen(more) < sizeof options_text) {
      if (olen) std::strcat(options_text, " ");
      std::strcat(options_text, more);
    }
    olen = static_cast<int>(std::strlen(options_text)) + 1;
    int64_t total = int64_t{DL_OST_INFO_SIZE} + tlen + nlen + clen + olen;
    int64_t need = int64_t{DL_OST_INFO_SIZE} + (want_tbl ? tlen : 0) + (want_name ? nlen : 0) +
                   (want_com ? clen : 0) + (want_opts ? olen : 0);
    if (size < need) {
      fail(status, DL_BUFFER_TOO_SMALL, r, __LINE__);
      status->info = static_cast<int>(need);
    } else {
      char* out = static_cast<char*>(buffer);
      OstInfo inf{};
      inf.version = h.version;
      inf.timestamp.sec = h.timestamp_sec;
      inf.timestamp.usec = h.timestamp_usec;
      inf.num_rows = h.num_rows;
      inf.file_size = fsize;
      inf.total_size = static_cast<int32_t>(total);
      inf.comments_length = h.comments_length;
      int32_t at = DL_OST_INFO_SIZE;
      if (want_tbl) {
        uint8_t keep = k.tbl->endian;
        k.tbl->endian = o[I_BIG].state ? DL_TBL_BIG_ENDIAN : DL_TBL_LITTLE_ENDIAN;
        k.tbl->to_header(out + at);
        k.tbl->endian = keep;
        inf.tbl_offset = at;
        inf.tbl_length = tlen;
        at += tlen;
      }
      if (want_name) {
        std::memcpy(out + at, filename_in, static_cast<size_t>(nlen));
        inf.filename_offset = at;
        inf.filename_length = nlen;
        at += nlen;
      }
      if (want_com && clen) {
        std::memset(out + at, 0, static_cast<size_t>(clen));
        std::memcpy(out + at, k.comments, std::strlen(k.comments));
        inf.comments_offset = at;
        at += clen;
      }
      if (want_opts) {
        std::memcpy(out + at, options_text, static_cast<size_t>(olen));
        inf.options_offset = at;
        inf.options_length = olen;
        at += olen;
      }
      if (o[I_BIG].state) inf.flip();
      std::memcpy(out, &inf, sizeof inf);
      status->bufflen = static_cast<uint32_t>(at);
    }
  }
  if (k.fd > 0 || k.mem_handle > 0) {
    Status later(0);
    k.close(status->error ? &later : status);
  }
  trace_exit(DL_OST_INFO, r, args, status);
  return status->error;
}

}  // namespace dl
