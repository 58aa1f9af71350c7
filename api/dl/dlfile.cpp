// The file layer's start-up, handle table, mount list, trace switches and
// the small texts of its trace lines.

#include "dlfile.h"

#include <fcntl.h>
#include <mntent.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlerror.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"

dl_file_debug Dl_file_debug[DL_FDBG_GROUPS];
std::atomic<int> Dl_file_debug_initialized{0};
std::atomic<int> Dl_file_initialized{0};
long Dl_file_pagesize = 0;
bool Dl_file_o_cloexec_supported = false;
std::vector<const dl_file_mount*>* Dl_file_mounts = nullptr;

namespace {

dl::GlobalObject<dl::Mtx> Dl_file_mtx("Dl_file_mtx", __FILE__, __LINE__);

constexpr int kTableStep = 64;   // slots added each time the table grows
constexpr int kLockMargin = 10;  // fewer free slots than this: lookups lock
constexpr int kVersion = 10000;
const char kMountTable[] = "/proc/self/mounts";

// The handle table. Lookups read it without the mutex while it has room, so
// a table replaced by growth is retired, never freed while the process runs.
std::atomic<dl_file_t**> Dl_files{nullptr};
std::atomic<int> Dl_avail_files{0};
std::atomic<int> Dl_used_files{0};
std::vector<dl_file_t**>* Dl_retired_files = nullptr;

const char* const kGroupNames[DL_FDBG_GROUPS] = {
    "global", "open",  "close",    "fcntl",   "lockf", "seek",  "read",   "fgets",
    "write",  "fprintf", "mmap",   "finfo",   "scandir", "remove", "copyfile", "rename",
    "mkdir",  "rmdir", "chdir",    "link",    "getcwd", "chmod", "benchmark", "baseline"};

}  // namespace

// ------------------------------------------------------------- helpers

int dl_file_syserr(dl_status_t* st, int err, const char* name, const char* file,
                   const char* routine, int line) {
  dl_status_syserr(st, err, file, routine, line);
  if (st->error != DL_USER_INTERRUPT && st->error != DL_TIMEOUT && name)
    dl_status_file_args(st, name);
  return st->error;
}

int dl_file_too_long(dl_status_t* st, const char* name, size_t len, int limit, const char* file,
                     const char* routine, int line) {
  dl_status_syserr(st, ENAMETOOLONG, file, routine, line);
  if (name) dl_status_file_args(st, name);
  st->data[0] = static_cast<int>(len);
  st->data[1] = limit;
  return st->error;
}

int dl_file_options(const char* list, char* copy, dl_options_t* rows, int nrows,
                    const char* argname, const char* file, const char* routine, int line,
                    dl_status_t* status) {
  copy[0] = '\0';
  if (!list || !*list) return 0;
  size_t len = std::strlen(list);
  if (len > 256) {
    dl_status_fail(status, DL_ARG_LIST_TOO_LONG, file, routine, line);
    dl_status_text(status->msgs[0], argname);
    status->data[0] = static_cast<int>(len);
    status->data[1] = 256;
    return -1;
  }
  std::memcpy(copy, list, len + 1);
  dl::Status st;
  int words = dl_process_options(copy, rows, nrows, &st);
  if (words >= 0) return words;
  dl_status_fail(status, st.error, file, routine, line);
  status->info = st.info;
  std::memcpy(status->buffer, st.buffer, sizeof status->buffer);
  std::memcpy(status->msgs[0], st.msgs[0], sizeof status->msgs[0]);
  std::memcpy(status->msgs[1], st.msgs[1], sizeof status->msgs[1]);
  status->data[0] = st.data[0];
  status->data[1] = st.data[1];
  return -1;
}

// ------------------------------------------------------- trace switches

namespace {

const dl_options_t kDebugTemplate[] = {
    {0, "PARMS", 0, 0, 2, nullptr, 0},      {0, "CLOCKS", 0, 0, 2, nullptr, 0},
    {0, "CTRLBLKS", 0, 0, 2, nullptr, 0},   {0, "DEBUG", 0, 0, 2, nullptr, 0},
    {0, "EXCEPTIONS", 0, 0, 2, nullptr, 0}, {0, "MEMORY", 0, 0, 2, nullptr, 0},
    {0, "SUMMARY", 0, 0, 2, nullptr, 0},    {0, "TRACE", 0, 0, 2, nullptr, 0},
    {0, "OFF", 0, 0, 0, nullptr, 0},
};
constexpr int kDebugRows = sizeof kDebugTemplate / sizeof kDebugTemplate[0];
constexpr int kOffRow = kDebugRows - 1;

enum { SW_PARMS = 1, SW_CLOCKS = 2, SW_CTRLBLKS = 4, SW_DEBUG = 8, SW_EXCEPTIONS = 16,
       SW_MEMORY = 32, SW_SUMMARY = 64, SW_TRACE = 128 };

// Switches turned on by each option row.
const int kRowSwitches[kOffRow] = {
    SW_PARMS | SW_TRACE, SW_CLOCKS, SW_CTRLBLKS | SW_SUMMARY | SW_TRACE, SW_DEBUG | SW_TRACE,
    SW_EXCEPTIONS | SW_TRACE, SW_MEMORY, SW_SUMMARY | SW_TRACE, SW_TRACE};

std::atomic<int>* switch_field(dl_file_debug& d, int bit) {
  switch (bit) {
    case SW_PARMS: return &d.parms;
    case SW_CLOCKS: return &d.clocks;
    case SW_CTRLBLKS: return &d.ctrlblks;
    case SW_DEBUG: return &d.debug;
    case SW_EXCEPTIONS: return &d.exceptions;
    case SW_MEMORY: return &d.memory;
    case SW_SUMMARY: return &d.summary;
    default: return &d.trace;
  }
}

void set_switches(int group, int bits, int value) {
  for (int bit = 1; bit <= SW_TRACE; bit <<= 1)
    if (bits & bit) switch_field(Dl_file_debug[group], bit)->store(value);
}

void clear_all_switches() {
  for (int g = 0; g < DL_FDBG_GROUPS; ++g) set_switches(g, 0xff, 0);
}

int group_index(const char* word) {
  if (!strncasecmp(word, "dl_", 3)) word += 3;
  for (int g = 0; g < DL_FDBG_GROUPS; ++g)
    if (!std::strcmp(word, kGroupNames[g])) return g;
  return -1;
}

// Applies one option's switches by its value (a list of group names).
int apply_option(int bits, const char* value, dl_status_t* status) {
  set_switches(DL_FDBG_GLOBAL, bits, 1);
  if (!value) {
    for (int g = 0; g < DL_FDBG_GROUPS; ++g) set_switches(g, bits, 1);
    return 0;
  }
  char words[DL_FILE_DEBUG_OPTIONS_MAX + 1];
  dl_status_text(words, value);
  for (char* p = words; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  char* save = nullptr;
  bool first = true;
  int on = 1;
  for (char* w = strtok_r(words, ", \t", &save); w; w = strtok_r(nullptr, ", \t", &save)) {
    if (!std::strcmp(w, "not")) {
      if (!first) {
        DL_FAIL(status, DL_DEBUG_MISPLACED_NOT);
        dl_status_stamp(status, __FILE__, nullptr, __LINE__);
        dl_status_text(status->buffer, w);
        return status->error;
      }
      for (int g = 0; g < DL_FDBG_GROUPS; ++g) set_switches(g, bits, 1);
      on = 0;
    } else {
      int g = group_index(w);
      if (g < 0) {
        DL_FAIL(status, DL_DEBUG_UNKNOWN_NAME);
        dl_status_stamp(status, __FILE__, nullptr, __LINE__);
        dl_status_text(status->buffer, w);
        return status->error;
      }
      set_switches(g, bits, on);
    }
    first = false;
  }
  return 0;
}

}  // namespace

int dl_file_debug_init(dl_status_t* status) {
  status->clear();
  if (Dl_file_debug_initialized.load()) return 0;
  if (dl_mem_init() != 0) {
    dl_status_fail(status, dl_mem_error(), __FILE__, __func__, __LINE__);
    return status->error;
  }
  {
    dl::MtxGuard guard(Dl_file_mtx.obj);
    if (Dl_file_debug_initialized.load()) return 0;
    clear_all_switches();
    for (int g = 0; g < DL_FDBG_GROUPS; ++g) {
      Dl_file_debug[g].counter = 0;
      dl_status_text(Dl_file_debug[g].name, kGroupNames[g]);
    }
    Dl_file_debug_initialized.store(1);
  }
  const char* value = dl_getenv("DL_FILE_DEBUG");
  if (value && *value) {
    char options[DL_FILE_DEBUG_OPTIONS_MAX + 1];
    dl_status_text(options, value);
    int rc = dl_file_debug_config(options, status);
    dl_trace_msg("%s:  initializing options [%s]", "DL_FILE_DEBUG", options);
    if (rc) {
      dl_trace_msg("%s:  WARNING: invalid options [%s]", "DL_FILE_DEBUG", options);
      status->clear();
    }
  }
  return 0;
}

extern "C" int dl_file_debug_config(const char* option_string, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  dl_options_t rows[kDebugRows];
  std::memcpy(rows, kDebugTemplate, sizeof rows);
  char copy[DL_FILE_DEBUG_OPTIONS_MAX + 1];
  int words = DL_FILE_OPTIONS(option_string, copy, rows, kDebugRows, "options", status);
  if (words <= 0) return status->error;
  if (!Dl_file_debug_initialized.load()) {
    dl::Status st;
    if (dl_file_debug_init(&st)) {
      status->copy(&st);
      return status->error;
    }
  }
  clear_all_switches();
  if (rows[kOffRow].state) {
    for (int row = 0; row < kOffRow; ++row) {
      if (!rows[row].state) continue;
      DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
      dl_status_text(status->msgs[0], "OFF");
      dl_status_text(status->msgs[1], "any activating option");
      return status->error;
    }
    return 0;
  }
  for (int row = 0; row < kOffRow; ++row) {
    if (!rows[row].state) continue;
    if (apply_option(kRowSwitches[row], rows[row].data, status)) return status->error;
  }
  return 0;
}

extern "C" int dl_file_debug_settings(char* settings, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  if (!Dl_file_debug_initialized.load() && dl_file_debug_init(status)) return status->error;
  static const struct {
    int bit;
    const char* name;
  } kOrder[] = {{SW_PARMS, "PARMS"},         {SW_CLOCKS, "CLOCKS"}, {SW_CTRLBLKS, "CTRLBLKS"},
                {SW_DEBUG, "DEBUG"},         {SW_EXCEPTIONS, "EXCEPTIONS"},
                {SW_MEMORY, "MEMORY"},       {SW_TRACE, "TRACE"},   {SW_SUMMARY, "SUMMARY"}};
  // Eight words of at most 1024 characters each.
  size_t used = 0;
  for (const auto& item : kOrder) {
    int bit = item.bit;
    auto on = [](int group, void* arg) {
      return switch_field(Dl_file_debug[group], *static_cast<int*>(arg))->load() != 0;
    };
    dl_debug_setting_word(item.name, DL_FDBG_GROUPS, kGroupNames, on, &bit, settings,
                          8 * 1024, &used);
  }
  return 0;
}

// -------------------------------------------------------------- mounts

namespace {

// `dir` is `base` or lies below it. A plain prefix would put /homework
// under /home; the root holds every absolute path.
bool path_under(const char* dir, const char* base, int base_len) {
  if (std::strncmp(dir, base, base_len) != 0) return false;
  if (base_len == 1 && base[0] == '/') return true;
  return dir[base_len] == '\0' || dir[base_len] == '/';
}

int volume_type_of(const char* type) {
  if (!std::strncmp(type, "nfs", 3)) return DL_VOLUME_REMOTE;
  if (!std::strcmp(type, "hsfs") || !std::strcmp(type, "cdfs") || !std::strcmp(type, "udf"))
    return DL_VOLUME_REMOVABLE;
  return DL_VOLUME_NONE;
}

// Frees mount records read so far (a failed read keeps none of them).
void drop_mounts(std::vector<dl_file_mount*>& read) {
  for (dl_file_mount* m : read) {
    delete m->subs;
    dl_mem_ifree(3, m, __FILE__, __LINE__);
  }
  read.clear();
}

}  // namespace

bool dl_file_add_mount(dl_file_mount* root, dl_file_mount* mount) {
  if (!std::strcmp(mount->dir, root->dir)) return true;  // first line for a directory wins
  if (!path_under(mount->dir, root->dir, root->dir_length)) return false;
  for (dl_file_mount* sub : *root->subs)
    if (dl_file_add_mount(sub, mount)) return true;
  root->subs->push_back(mount);
  return true;
}

void dl_file_flatten_mounts(const dl_file_mount* root, std::vector<const dl_file_mount*>* list) {
  for (const dl_file_mount* sub : *root->subs) dl_file_flatten_mounts(sub, list);
  list->push_back(root);
}

const dl_file_mount* dl_file_find_mount(const std::vector<const dl_file_mount*>& list,
                                        const char* path) {
  for (const dl_file_mount* m : list)
    if (path_under(path, m->dir, m->dir_length)) return m;
  return nullptr;
}

int dl_file_read_mounts(const char* table, std::vector<const dl_file_mount*>* list, int debug,
                        dl_status_t* status) {
  static const char routine[] = "dl_file_get_mounts";
  status->clear();
  bool trace = dl_file_dbg(DL_FDBG_GLOBAL, debug);
  if (trace) dl_trace_msg("   %s: Getting mounts", routine);
  FILE* f = setmntent(table, "re");
  if (!f) {
    int err = errno;
    if (trace)
      dl_trace_msg("   %s: fopen/setmntent against %s failed: %s", routine, table,
                   std::strerror(err));
    return DL_FILE_SYSERR(status, err, table);
  }
  std::vector<dl_file_mount*> read;
  struct mntent entry;
  char line[4096];
  while (getmntent_r(f, &entry, line, sizeof line)) {
    if (!std::strcmp(entry.mnt_type, "ignore")) continue;
    auto* m = static_cast<dl_file_mount*>(
        dl_mem_icalloc(3, 1, sizeof(dl_file_mount), 0, __FILE__, __LINE__));
    if (!m) {
      endmntent(f);
      drop_mounts(read);
      return DL_NOMEM(status, "x", sizeof(dl_file_mount));
    }
    m->subs = new (std::nothrow) std::vector<dl_file_mount*>();
    if (!m->subs) {
      endmntent(f);
      dl_mem_ifree(3, m, __FILE__, __LINE__);
      drop_mounts(read);
      return DL_NOMEM(status, "x->subs", sizeof(std::vector<dl_file_mount*>));
    }
    dl_status_text(m->name, entry.mnt_fsname);
    dl_status_text(m->dir, entry.mnt_dir);
    dl_status_text(m->type, entry.mnt_type);
    if (char* comma = std::strchr(m->type, ',')) *comma = '\0';
    m->dir_length = static_cast<int>(std::strlen(m->dir));
    m->volume_type = volume_type_of(m->type);
    read.push_back(m);
    if (trace) dl_trace_msg("   %s: %s, %s, %s", routine, m->name, m->dir, m->type);
  }
  endmntent(f);
  dl_file_mount* root = nullptr;
  for (dl_file_mount* m : read)
    if (!std::strcmp(m->dir, "/")) {
      root = m;
      break;
    }
  if (!root) {
    if (trace) dl_trace_msg("   %s: no root mount found", routine);
    drop_mounts(read);
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, "no root mount");
    return status->error;
  }
  for (dl_file_mount* m : read) dl_file_add_mount(root, m);
  list->clear();
  dl_file_flatten_mounts(root, list);
  // Lookups need only the flat order; the tree is not kept. Records of
  // lines dropped as duplicates are freed.
  for (dl_file_mount* m : read) {
    delete m->subs;
    m->subs = nullptr;
    if (std::find(list->begin(), list->end(), m) == list->end()) dl_mem_ifree(3, m, __FILE__, __LINE__);
  }
  if (trace) {
    dl_trace_msg("   %s:", routine);
    dl_trace_msg("   %s: %-40.40s %-10.10s", routine, "Mount Directory", "Type");
    dl_trace_msg("   %s: ---------------------------------------- ----------", routine);
    for (const dl_file_mount* m : *list)
      dl_trace_msg("   %s: %-40.40s %-10.10s", routine, m->dir,
                   dl_file_volume_type_name(m->volume_type));
  }
  return 0;
}

// ------------------------------------------------------------ start-up

namespace {

void probe_cloexec(bool trace) {
  FILE* f = std::fopen("/dev/null", "re");
  if (!f) {
    if (trace)
      dl_trace_msg("   %s: fopen of %s with %s failed: %s", "dl_file_init", "/dev/null", "re",
                   std::strerror(errno));
    return;
  }
  int flags = fcntl(fileno(f), F_GETFD);
  Dl_file_o_cloexec_supported = flags >= 0 && (flags & FD_CLOEXEC);
  std::fclose(f);
}

int start(int debug, dl_status_t* status) {
  bool trace = debug != 0;
  size_t bytes = sizeof(dl_file_t*) * kTableStep;
  auto** table = static_cast<dl_file_t**>(dl_mem_icalloc(3, kTableStep, sizeof(dl_file_t*), 0,
                                                         __FILE__, __LINE__));
  if (!table) return DL_NOMEM(status, "Dl_files", bytes);
  Dl_retired_files = new (std::nothrow) std::vector<dl_file_t**>();
  if (!Dl_retired_files) return DL_NOMEM(status, "Dl_files", sizeof(std::vector<dl_file_t**>));
  Dl_files.store(table);
  Dl_avail_files.store(kTableStep);
  Dl_used_files.store(1);
  if (dl_atexit(dl_file_cleanup, "dl_file_cleanup", "dl", "", status)) return status->error;
  Dl_file_pagesize = sysconf(_SC_PAGESIZE);
  if (Dl_file_pagesize <= 0) {
    DL_FAIL(status, DL_EXCEPTION);
    std::snprintf(status->buffer, sizeof status->buffer, "pagesize is %zd",
                  static_cast<ssize_t>(Dl_file_pagesize));
    return status->error;
  }
  if (!Dl_file_debug_initialized.load() && dl_file_debug_init(status)) return status->error;
  trace = dl_file_dbg(DL_FDBG_GLOBAL, debug);
  Dl_file_mounts = new (std::nothrow) std::vector<const dl_file_mount*>();
  if (!Dl_file_mounts)
    return DL_NOMEM(status, "Dl_file_mounts", sizeof(std::vector<const dl_file_mount*>));
  probe_cloexec(trace);
  if (dl_file_read_mounts(kMountTable, Dl_file_mounts, debug, status)) return status->error;
  if (trace) {
    dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "dl_file_init", kVersion, __DATE__,
                 __TIME__);
    dl_trace_msg("   %s: Large files enabled", "dl_file_init");
    dl_trace_msg("   %s: Sizeof(dl_off_t): %d  O_LARGEFILE_OPTS: %X  Pagesize: %zd",
                 "dl_file_init", 8, 0, static_cast<ssize_t>(Dl_file_pagesize));
    dl_trace_msg("   %s: O_CLOEXEC supported: %s", "dl_file_init",
                 Dl_file_o_cloexec_supported ? "yes" : "no");
  }
  return 0;
}

int module_failed(dl_status_t* status) {
  DL_FAIL(status, DL_MODULE_FAILED);
  dl_status_text(status->msgs[0], "dlfile");
  dl_status_text(status->buffer, "dlfile");
  return status->error;
}

}  // namespace

int dl_file_init(int debug, dl_status_t* status) {
  status->clear();
  int state = Dl_file_initialized.load(std::memory_order_acquire);
  if (state == 1) return 0;
  if (state == -1) return module_failed(status);
  dl::MtxGuard guard(Dl_file_mtx.obj);
  state = Dl_file_initialized.load();
  if (state == 1) return 0;
  if (state == -1) return module_failed(status);
  int rc = start(debug, status);
  Dl_file_initialized.store(rc ? -1 : 1, std::memory_order_release);
  return rc;
}

int dl_file_init() {
  if (Dl_file_initialized.load(std::memory_order_acquire) == 1) return 0;
  dl::Status st;
  return dl_file_init(0, &st);
}

int dl_file_avail_handles() { return Dl_avail_files.load(); }

int dl_file_assign_handle(dl_file_t* f, dl_status_t* status) {
  dl::MtxGuard guard(Dl_file_mtx.obj);
  dl_file_t** table = Dl_files.load();
  int avail = Dl_avail_files.load();
  int used = Dl_used_files.load();
  int handle = 0;
  if (used >= avail) {
    size_t n = static_cast<size_t>(avail) + kTableStep;
    auto** grown = static_cast<dl_file_t**>(
        dl_mem_icalloc(3, n, sizeof(dl_file_t*), 0, __FILE__, __LINE__));
    if (!grown) {
      DL_NOMEM(status, "Dl_files", n * sizeof(dl_file_t*));
      return -1;
    }
    for (int i = 1; i < avail; ++i) grown[i] = table[i];
    if (table) Dl_retired_files->push_back(table);
    Dl_files.store(grown);
    Dl_avail_files.store(static_cast<int>(n));
    handle = avail > 0 ? avail : 1;
    table = grown;
  } else {
    for (handle = 1; handle < avail && table[handle]; ++handle) {
    }
  }
  table[handle] = f;
  Dl_used_files.store(used + 1);
  return handle;
}

void dl_file_release_handle(int handle) {
  dl::MtxGuard guard(Dl_file_mtx.obj);
  dl_file_t** table = Dl_files.load();
  if (handle < 1 || handle >= Dl_avail_files.load() || !table[handle]) return;
  table[handle] = nullptr;
  Dl_used_files.store(Dl_used_files.load() - 1);
}

int dl_file_get_handle(int handle, dl_file_t** f, const char* routine, dl_status_t* status) {
  bool lock = Dl_used_files.load() >= Dl_avail_files.load() - (kLockMargin - 1);
  if (lock) Dl_file_mtx.obj.lock();
  dl_file_t** table = Dl_files.load();
  int avail = Dl_avail_files.load();
  dl_file_t* rec = (table && handle >= 1 && handle < avail) ? table[handle] : nullptr;
  if (lock) Dl_file_mtx.obj.unlock();
  if (rec) {
    *f = rec;
    return 0;
  }
  dl_status_fail(status, DL_BAD_HANDLE, __FILE__, routine, __LINE__);
  status->info = handle;
  return status->error;
}

// --------------------------------------------------------------- texts

extern "C" const char* dl_file_type_name(int type) {
  switch (type) {
    case 0: return "";
    case 1: return "<DIR>";
    case 2: return "<DEV>";
    case 3: return "<SYM>";
    default: return "<UNK>";
  }
}

extern "C" const char* dl_file_type_desc(int type) {
  switch (type) {
    case 0: return "FILE";
    case 1: return "DIRECTORY";
    case 2: return "DEVICE";
    case 3: return "SYMLINK";
    default: return "UNKNOWN";
  }
}

extern "C" const char* dl_file_volume_type_name(int type) {
  switch (type) {
    case 0: return "";
    case 1: return "REMOTE";
    case 2: return "REMOVABLE";
    case 3: return "FIXED";
    default: return "UNKNOWN";
  }
}

extern "C" char* dl_file_oflag_string(int oflag, char* buf) {
  static const char* const kAccess[] = {"O_RDONLY,", "O_WRONLY,", "O_RDWR,", ""};
  std::strcpy(buf, kAccess[oflag & O_ACCMODE]);
  static const struct {
    int flag;
    const char* word;
  } kFlags[] = {{O_APPEND, "O_APPEND,"},   {O_CREAT, "O_CREAT,"},       {O_TRUNC, "O_TRUNC,"},
                {O_EXCL, "O_EXCL,"},       {O_ASYNC, "O_ASYNC,"},       {O_CLOEXEC, "O_CLOEXEC,"},
                {O_DIRECT, "O_DIRECT,"},   {O_NOATIME, "O_NOATIME,"},   {O_NOCTTY, "O_NOCTTY,"},
                {O_NOFOLLOW, "O_NOFOLLOW,"}, {O_NONBLOCK, "O_NONBLOCK,"}};
  for (const auto& f : kFlags)
    if (oflag & f.flag) std::strcat(buf, f.word);
  if (oflag & (O_SYNC | O_DSYNC)) std::strcat(buf, "O_SYNC,");
  size_t n = std::strlen(buf);
  if (n) buf[n - 1] = '\0';
  return buf;
}

extern "C" char* dl_file_fcntl_string(int lock, int type, char* buf) {
  const char* kind = type == F_RDLCK   ? "F_RDLCK(SHARED)"
                     : type == F_WRLCK ? "F_WRLCK(EXCLUSIVE)"
                     : type == F_UNLCK ? "F_UNLCK"
                                       : "UNKNOWN";
  std::sprintf(buf, "%s/%s", lock == F_OFD_SETLKW ? "F_OFD_SETLKW" : "F_OFD_SETLK", kind);
  return buf;
}

extern "C" char* dl_file_mmap_string(int prot, int flags, char* buf) {
  buf[0] = '\0';
  if (prot == 0) {
    std::strcpy(buf, "PROT_NONE,");
  } else {
    if (prot & PROT_READ) std::strcat(buf, "PROT_READ,");
    if (prot & PROT_WRITE) std::strcat(buf, "PROT_WRITE,");
    if (prot & PROT_EXEC) std::strcat(buf, "PROT_EXEC,");
  }
  size_t n = std::strlen(buf);
  if (n) buf[n - 1] = '/';
  if (flags) std::strcat(buf, "MAP_SHARED,");
  n = std::strlen(buf);
  if (n) buf[n - 1] = '\0';
  return buf;
}

extern "C" int dl_file_tty(const char* filename) {
  if (!filename) return 0;
  if (!strcasecmp(filename, "stdin")) return 1;
  if (!strcasecmp(filename, "stdout")) return 2;
  if (!strcasecmp(filename, "stderr")) return 3;
  return 0;
}

extern "C" char* dl_file_posix_msg(int failed, char* buf, size_t buflen) {
  if (!failed) {
    std::snprintf(buf, buflen, "%s", "successful");
    return buf;
  }
  return dl_error_msg_r(errno, buf, buflen);
}

// --------------------------------------------------------------- trim

namespace {
constexpr int kTrimWork = 256;  // work area of an in-place trim
}

extern "C" int dl_trim_filename(const char* source, int size, char* destination) {
  if (!source || !destination) return -1;
  int len = static_cast<int>(std::strlen(source));
  if (len < size) {
    if (source != destination) std::memmove(destination, source, len + 1);
    return len;
  }
  if (size < 5) return -1;
  bool in_place = source == destination;
  if (in_place && size > kTrimWork) return -1;
  char work[kTrimWork];
  char* out = in_place ? work : destination;
  int drop = len - (size - 4);
  const char* first = std::strchr(source, '/');
  const char* last = std::strrchr(source, '/');
  int n;
  if (!first) {
    n = std::snprintf(out, size, "...%s", source + drop);
  } else if (first == last) {
    int from = drop > first - source ? drop : static_cast<int>(first - source);
    n = std::snprintf(out, size, "...%s", source + from);
  } else {
    int head = static_cast<int>(first - source) + 1;
    if (head >= size - 4) {
      n = std::snprintf(out, size, "...%s", source + drop);
    } else {
      int room = size - 4 - head;
      const char* tail = std::strchr(source + (len - room), '/');
      if (!tail) tail = source + (len - room);
      n = std::snprintf(out, size, "%.*s...%s", head, source, tail);
    }
  }
  if (in_place) std::memcpy(destination, work, n + 1);
  return n;
}
