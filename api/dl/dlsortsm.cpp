// Sort and merge module: process-wide state (handle tables, module lock,
// memory handle, trace switches, progress file, memory log), module start
// and clean-up, descriptor type names and the bookmark traces.

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "dlfile.h"
#include "dllog.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlsort.h"
#include "dlsprint.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutil.h"

dl_sort** Dl_sorts = nullptr;
int Dl_avail_sorts = 0;
int Dl_used_sorts = 0;
dl_merge** Dl_merges = nullptr;
int Dl_avail_merges = 0;
int Dl_used_merges = 0;
dl::GlobalObject<dl::SharedMtx> Dl_sm_mtx("Dl_sm_mtx", __FILE__, __LINE__);
int Dl_sm_mem_handle = -1;
int Dl_sm_init_state = 0;
dl_sm_debug_t Dl_sm_debug[DL_SM_DEBUG_GROUPS];
int Dl_sm_progress_fd = 0;
char Dl_sm_default_options[257] = "";
dl_log* Dl_sm_memory_log = nullptr;
thread_local dl_sm_tbls* Dl_sm_tbls_current = nullptr;

namespace {

bool debug_set_up = false;
dl_log memory_log;

const char* const kGroupNames[DL_SM_DEBUG_GROUPS] = {"global", "open",  "close",
                                                     "read",   "write", "rewind"};

enum { SW_PARMS, SW_CLOCKS, SW_CTRLBLKS, SW_DEBUG, SW_EXCEPTIONS, SW_MEMORY, SW_OFF, kSwRows };

const dl_options_t kDebugTemplate[kSwRows] = {
    {0, "PARMS", 0, 0, 2, nullptr, 0},      {0, "CLOCKS", 0, 0, 2, nullptr, 0},
    {0, "CTRLBLKS", 0, 0, 2, nullptr, 0},   {0, "DEBUG", 0, 0, 2, nullptr, 0},
    {0, "EXCEPTIONS", 0, 0, 2, nullptr, 0}, {0, "MEMORY", 0, 0, 2, nullptr, 0},
    {0, "OFF", 0, 0, 0, nullptr, 0},
};

int* switch_of(dl_sm_debug_t& d, int sw) {
  switch (sw) {
    case SW_PARMS: return &d.parms;
    case SW_CLOCKS: return &d.clocks;
    case SW_CTRLBLKS: return &d.ctrlblks;
    case SW_DEBUG: return &d.debug;
    case SW_EXCEPTIONS: return &d.exceptions;
    default: return &d.memory;
  }
}

void reset_switches() {
  std::memset(Dl_sm_debug, 0, sizeof Dl_sm_debug);
  for (int g = 0; g < DL_SM_DEBUG_GROUPS; ++g) dl_status_text(Dl_sm_debug[g].name, kGroupNames[g]);
  debug_set_up = true;
}

int group_index(const char* word) {
  if (!std::strncmp(word, "dl_sm_", 6)) word += 6;
  for (int g = 0; g < DL_SM_DEBUG_GROUPS; ++g)
    if (!std::strcmp(word, kGroupNames[g])) return g;
  return -1;
}

int misplaced(dl_status_t* st, const char* word) {
  DL_FAIL(st, DL_DEBUG_MISPLACED_NOT);
  dl_status_text(st->buffer, word);
  return st->error;
}

// One category word: on in the global record, then in the groups its list
// names (all five without a list; all five but those named after "not").
int apply_switch(int sw, const char* value, dl_status_t* st) {
  *switch_of(Dl_sm_debug[DL_SM_DEBUG_GLOBAL], sw) = 1;
  if (!value) {
    for (int g = DL_SM_DEBUG_OPEN; g < DL_SM_DEBUG_GROUPS; ++g) *switch_of(Dl_sm_debug[g], sw) = 1;
    return 0;
  }
  char words[257];
  dl_status_text(words, value);
  for (char* p = words; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  char* save = nullptr;
  bool first = true;
  int on = 1;
  for (char* w = strtok_r(words, ", \t", &save); w; w = strtok_r(nullptr, ", \t", &save)) {
    if (!std::strcmp(w, "not")) {
      if (!first) return misplaced(st, w);
      for (int g = DL_SM_DEBUG_OPEN; g < DL_SM_DEBUG_GROUPS; ++g)
        *switch_of(Dl_sm_debug[g], sw) = 1;
      on = 0;
    } else {
      int g = group_index(w);
      if (g < 0) return misplaced(st, w);
      *switch_of(Dl_sm_debug[g], sw) = on;
    }
    first = false;
  }
  return 0;
}

int progress_open(const char* value, dl_status_t* st) {
  char name[1024];
  if (std::strlen(value) > 255) {
    DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
    dl_status_text(st->msgs[0], "DL_SORT_PROGRESS");
    st->data[0] = static_cast<int>(std::strlen(value));
    st->data[1] = 255;
    return st->error;
  }
  dl_status_text(name, value);
  if (dl_file_name(name, sizeof name, "REALPATH TRANSLATE", 0, st)) return st->error;
  int fd = dl_open(name, O_WRONLY | O_CREAT | O_TRUNC, "OVERHEAD", 0, st);
  if (fd < 0) return st->error;
  Dl_sm_progress_fd = fd;
  char ts[DL_SM_TIMESTAMP_SIZE];
  char tmp[256];
  dl_sm_progress("%s: Sort/Merge progress file %s, TMPDIR=%s\n", dl_sm_timestamp(ts), name,
                 dl_tmpdir(tmp, sizeof tmp));
  return 0;
}

// The memory log is made private to its owner and group readers (0644,
// narrowed by the umask) before the log layer opens the existing file.
void memory_log_open(const char* value) {
  dl::Status st(0);
  char name[256];
  dl_status_text(name, value);
  if (dl_file_name(name, sizeof name, "TRANSLATE", 0, &st)) return;
  int fd = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::close(fd);
  std::memset(&memory_log, 0, sizeof memory_log);
  if (dl_log_open(&memory_log, name, DL_LOG_PUBLIC, &st) == 0) Dl_sm_memory_log = &memory_log;
}

int alloc_table(void*** table, const char* what, dl_status_t* st) {
  *table = static_cast<void**>(
      dl_mem_icalloc(Dl_sm_mem_handle, 8, sizeof(void*), 8, __FILE__, __LINE__));
  if (!*table) return DL_NOMEM(st, what, 8 * sizeof(void*));
  return 0;
}

int init_steps(dl_status_t* st) {
  Dl_sm_mem_handle = dl_mem_new_handle("OVERHEAD", "SM");
  if (Dl_sm_mem_handle < 0) {
    Dl_sm_mem_handle = -1;
    return DL_NOMEM(st, "Dl_sm_mem_handle", 0);
  }
  if (alloc_table(reinterpret_cast<void***>(&Dl_sorts), "Dl_sorts", st)) return st->error;
  Dl_avail_sorts = 8;
  Dl_used_sorts = 1;
  if (alloc_table(reinterpret_cast<void***>(&Dl_merges), "Dl_merges", st)) return st->error;
  Dl_avail_merges = 8;
  Dl_used_merges = 1;
  if (dl_file_init(0, st)) return st->error;
  if (dl_atexit(dl_sm_cleanup, "dl_sm_cleanup", "dl", "", st)) return st->error;
  const char* opts = dl_getenv("DL_SORT_OPTIONS");
  dl_status_text(Dl_sm_default_options, opts ? opts : "");
  if (dl_sm_debug_init(st)) return st->error;
  const char* mem = dl_getenv("DL_SORT_MEMORY");
  if (mem && *mem) memory_log_open(mem);
  return 0;
}

int module_failed(dl_status_t* st) {
  DL_FAIL(st, DL_MODULE_FAILED);
  dl_status_text(st->buffer, "dlsort");
  dl_status_text(st->msgs[0], "dlsort");
  return st->error;
}

const char* row_text(const dl_sm_bookmark& b, char* buf, size_t size) {
  dl_snprintf(buf, size, "%lu%s", static_cast<unsigned long>(b.row), b.valid ? "(V)" : "");
  return buf;
}

}  // namespace

// ------------------------------------------------------------ type names

namespace {

struct IoName {
  int code;
  const char* returned;
  const char* accepted;
  const char* accepted2;
};

const IoName kIoNames[] = {
    {DL_SM_IO_POINTER, "POINTER", "POINTER", nullptr},
    {DL_SM_IO_BUFFER, "BUFFER", "BUFFER", nullptr},
    {DL_SM_IO_FILE, "FILE", "FILE", nullptr},
    {DL_SM_IO_FD, "FD", "FD", nullptr},
    {DL_SM_IO_DELIMITED, "DELIMITED", "DELIMITED", "TDF"},
    {DL_SM_IO_OST, "OST", "OST", nullptr},
    {DL_SM_IO_FIX, "FIX", "FIX", nullptr},
    {DL_SM_IO_JSON, "JSON", "JSON", nullptr},
    {DL_SM_IO_XLSX, "XLSX", "XLSX", nullptr},
    {DL_SM_IO_FFL_OBJ, "FFL_OBJ", "FFL OBJ", nullptr},
    {DL_SM_IO_ROUTINE, "ROUTINE", "ROUTINE", nullptr},
    {DL_SM_IO_SORT_QUEUE, "SORT_QUEUE", "SORT QUEUE", nullptr},
    {DL_SM_IO_MERGE_QUEUE, "MERGE_QUEUE", "MERGE QUEUE", nullptr},
    {DL_SM_IO_KTFETCH, "KTFETCH", "KTFETCH", nullptr},
    {DL_SM_IO_KTFETCHKEYS, "KTFETCHKEYS", "KTFETCHKEYS", nullptr},
    {DL_SM_IO_SORT_MEMORY, "SORT_MEMORY", "SORT MEMORY", nullptr},
    {DL_SM_IO_SORT_FGROUP, "SORT_FGROUP", "SORT FGROUP", nullptr},
    {DL_SM_IO_DISCARD, "DISCARD", nullptr, nullptr},  // output only: never read back
};

}  // namespace

int dl_sm_io_number(const char* token) {
  if (!token) return -1;
  for (const IoName& n : kIoNames) {
    if (n.accepted && !strcasecmp(token, n.accepted)) return n.code;
    if (n.accepted2 && !strcasecmp(token, n.accepted2)) return n.code;
  }
  return -1;
}

const char* dl_sm_io_token(int number) {
  int code = number & 0xff;
  for (const IoName& n : kIoNames)
    if (n.code == code) return n.returned;
  return "UNKNOWN";
}

// ------------------------------------------------------------ trace switches

int dl_sort_debug_config(char* option_list, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!option_list) return DL_NULL_ARG(status, "options");
  dl_options_t rows[kSwRows];
  std::memcpy(rows, kDebugTemplate, sizeof rows);
  char copy[257];
  int words = DL_FILE_OPTIONS(option_list, copy, rows, kSwRows, "options", status);
  if (words < 0) return status->error;
  if (words == 0) return 0;
  if (!debug_set_up) reset_switches();
  for (int g = 0; g < DL_SM_DEBUG_GROUPS; ++g)
    for (int sw = 0; sw < SW_OFF; ++sw) *switch_of(Dl_sm_debug[g], sw) = 0;
  if (rows[SW_OFF].state) {
    for (int sw = 0; sw < SW_OFF; ++sw)
      if (rows[sw].state) {
        DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
        dl_status_text(status->msgs[0], "OFF");
        dl_status_text(status->msgs[1], rows[sw].option);
        return status->error;
      }
    return 0;
  }
  for (int sw = 0; sw < SW_OFF; ++sw)
    if (rows[sw].state && apply_switch(sw, rows[sw].data, status)) return status->error;
  return 0;
}

int dl_sort_debug_settings(char* settings, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  if (dl_sm_debug_init(status)) return status->error;
  size_t used = 0;
  for (int sw = 0; sw < SW_OFF; ++sw) {
    // Groups 1 to 5 ("open" to "rewind"); the global record is not listed.
    auto on = [](int g, void* arg) {
      return *switch_of(Dl_sm_debug[g], *static_cast<int*>(arg)) != 0;
    };
    dl_debug_setting_word(kDebugTemplate[sw].option, DL_SM_DEBUG_GROUPS, kGroupNames, on, &sw,
                          settings, DL_SM_SETTINGS_SIZE, &used);
  }
  return 0;
}

// ------------------------------------------------------------ start and clean-up

int dl_sm_debug_init(dl_status_t* status) {
  status->clear();
  static bool done = false;
  if (done) return 0;
  done = true;
  if (!debug_set_up) reset_switches();
  const char* debug = dl_getenv("DL_SORT_DEBUG");
  if (debug && *debug) {
    char value[257];
    dl_status_text(value, debug);
    dl::Status local(0);
    int rc = dl_sort_debug_config(value, &local);
    dl_trace_msg("%s:  initializing options [%s]", "DL_SORT_DEBUG", value);
    if (rc) dl_trace_msg("%s:  WARNING: invalid options [%s]", "DL_SORT_DEBUG", value);
  }
  const char* progress = dl_getenv("DL_SORT_PROGRESS");
  if (progress && *progress && !Dl_sm_progress_fd) return progress_open(progress, status);
  return 0;
}

int dl_sm_init(dl_status_t* status) {
  status->clear();
  if (Dl_sm_init_state == 1) return 0;
  if (Dl_sm_init_state == -1) return module_failed(status);
  std::lock_guard<dl::SharedMtx> guard(Dl_sm_mtx.obj);
  if (Dl_sm_init_state == 1) return 0;
  if (Dl_sm_init_state == -1) return module_failed(status);
  int rc = init_steps(status);
  Dl_sm_init_state = rc ? -1 : 1;
  return rc;
}

void dl_sm_cleanup(int parm) {
  bool dbg = Dl_sm_debug[DL_SM_DEBUG_GLOBAL].debug != 0;
  if (dbg)
    dl_trace_msg("-> %s: beginning cleanup processing due to: %s", "dl_sm_cleanup",
                 dl_signal_parm_desc(parm));
  if (!dl_signal_safe(parm)) return;
  dl::Status st(0);
  for (int h = 1; Dl_sorts && h < Dl_avail_sorts; ++h)
    if (Dl_sorts[h]) dl_sort_close(h, &st);
  for (int h = 1; Dl_merges && h < Dl_avail_merges; ++h)
    if (Dl_merges[h]) dl_merge_close(h, &st);
  if (Dl_sm_mem_handle > 0) dl_mem_del_handle(Dl_sm_mem_handle);
  Dl_sm_mem_handle = -1;
  Dl_sorts = nullptr;
  Dl_merges = nullptr;
  if (Dl_sm_progress_fd > 0) dl_close(Dl_sm_progress_fd, 0, &st);
  Dl_sm_progress_fd = 0;
  if (Dl_sm_memory_log) dl_log_close(Dl_sm_memory_log, &st);
  Dl_sm_memory_log = nullptr;
  Dl_avail_sorts = 0;
  Dl_avail_merges = 0;
  if (dbg) dl_trace_msg("<- %s: completed cleanup processing", "dl_sm_cleanup");
}

// ------------------------------------------------------------ small services

char* dl_sm_timestamp(char* buf) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  if (!strftime(buf, DL_SM_TIMESTAMP_SIZE, "%m/%d %H:%M:%S", &tm)) buf[0] = '\0';
  return buf;
}

void dl_sm_progress(const char* format, ...) {
  if (Dl_sm_progress_fd <= 0) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
  dl::Status st(0);
  dl_write(Dl_sm_progress_fd, line, n, 0, &st);
}

void dl_sm_trace_bookmarks(dl_sm* sm, const char* msg, const char* routine) {
  char cur[32], prev[32], base[32];
  dl_trace_msg("   %s: %s cur: %s, prev: %s, base: %s", routine, msg,
               row_text(sm->cur_key, cur, sizeof cur), row_text(sm->prev_key, prev, sizeof prev),
               row_text(sm->baseline, base, sizeof base));
}

void dl_sm_trace_segment_bookmarks(dl_sm_bookmarks* bookmarks, int i, uint64_t cur_row,
                                   const char* msg, const char* routine) {
  dl_trace_msg("   %s: %s %d) scur: %lu, bcur: %lu, bprev: %lu, bbase: %lu", routine, msg, i,
               static_cast<unsigned long>(cur_row), static_cast<unsigned long>(bookmarks->cur_key),
               static_cast<unsigned long>(bookmarks->prev_key),
               static_cast<unsigned long>(bookmarks->baseline));
}
