// Fixed-length record files: module start and trace switches (DL_FIX_DEBUG),
// the option records, open with its three option stages, config, close and
// unlock, and the operations on files by name.

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dlffldrv.h"
#include "dlfile.h"
#include "dlfix.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"

dl::GlobalObject<dl::Mtx> Dl_fix_mtx("Dl_fix_mtx", __FILE__, __LINE__);

dl_fix_debug_t Dl_fix_debug[DL_FIX_NUM_ROUTINES];
bool Dl_fix_debug_initialized = false;
const char Dl_fix_debug_option_names[DL_FIX_NUM_DEBUG_OPTIONS][32] = {
    "PARMS", "CLOCKS", "CTRLBLKS", "DEBUG", "EXCEPTIONS", "MEMORY"};

namespace dl {
int Fix::initialized = 0;
}  // namespace dl

namespace {

const char* const kRoutineNames[DL_FIX_NUM_ROUTINES] = {
    "global", "open", "close", "config", "lock", "seek", "fetch",
    "insert", "update", "delete", "remove", "rename", "flip"};

const char* const kOpen = "Fix::open";

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

int fail_msgs(dl_status_t* st, int err, const char* routine, const char* m0, const char* m1,
              int line) {
  return dl::drv::fail_msgs(st, err, __FILE__, routine, m0, m1, line);
}

// ------------------------------------------------------------ trace switches

using dl::drv::flag_of;
using dl::drv::kDebugTemplate;
using dl::drv::kSwRows;
using dl::drv::SW_OFF;

const dl::drv::Switches<dl_fix_debug_t, DL_FIX_NUM_ROUTINES> kSwitches{
    Dl_fix_debug, kRoutineNames, "Fix::debug_config", &dl_fix_debug_t::name};

void set_all(int sw, unsigned char value) { kSwitches.set_all(sw, value); }

bool global_traced() {
  return Dl_fix_debug[DL_FIX_GLOBAL].parms || Dl_fix_debug[DL_FIX_GLOBAL].debug;
}

// ------------------------------------------------------------ open options

enum OpenRow {
  CREATE, READ_ONLY, EXCLUSIVE, SINGLE_PROCESS, NOOVERWRITE, DELETE, DELETE_ON_CLOSE,
  DELETE_ON_EXIT, CREATE_QVL, DELETE_QVL, ENVIRONMENTFILE, ENVFILE_OPTIONS, SKIP_ROWS, NOFLIP,
  MAPPED, PUBLIC, PRIVATE, kOpenRows
};

const dl_options_t kOpenTemplate[kOpenRows] = {
    {0, "CREATE", 0, 0, 0, nullptr, 0},          {0, "READ_ONLY", 4, 0, 0, nullptr, 0},
    {0, "EXCLUSIVE", 0, 0, 0, nullptr, 0},       {0, "SINGLE_PROCESS", 0, 0, 0, nullptr, 0},
    {0, "NOOVERWRITE", 0, 0, 0, nullptr, 0},     {0, "DELETE", 0, 0, 0, nullptr, 0},
    {0, "DELETE_ON_CLOSE", 0, 0, 0, nullptr, 0}, {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
    {0, "CREATE_QVL", 0, 0, 0, nullptr, 0},      {0, "DELETE_QVL", 0, 0, 0, nullptr, 0},
    {0, "ENVIRONMENTFILE", 0, 0, 1, nullptr, 0}, {0, "ENVFILE_OPTIONS", 0, 0, 1, nullptr, 0},
    {0, "SKIP_ROWS", 0, 0, 1, nullptr, 0},       {0, "NOFLIP", 0, 0, 0, nullptr, 0},
    {0, "MAPPED", 0, 0, 0, nullptr, 0},          {1, "PUBLIC", 0, 0, 0, nullptr, 0},
    {1, "PRIVATE", 0, 0, 0, nullptr, 0},
};

// The rules between words, checked in this order.
int check_rules(const dl_options_t* o, dl_status_t* st) {
  const char* r = kOpen;
  int reader = o[READ_ONLY].state ? READ_ONLY : o[MAPPED].state ? MAPPED : -1;
  int perm = o[PUBLIC].state ? PUBLIC : o[PRIVATE].state ? PRIVATE : -1;
  if (reader >= 0) {
    if (o[CREATE].state)
      return fail_msgs(st, DL_OPT_GROUP_CONFLICT, r, o[reader].option, "CREATE", __LINE__);
    if (o[DELETE].state) return fail_msgs(st, DL_OPT_REQUIRES, r, "DELETE", "CREATE", __LINE__);
    if (perm >= 0) return fail_msgs(st, DL_OPT_REQUIRES, r, o[perm].option, "CREATE", __LINE__);
  } else {
    if (o[DELETE].state && !o[CREATE].state)
      return fail_msgs(st, DL_OPT_REQUIRES, r, "DELETE", "CREATE", __LINE__);
    if (o[DELETE].state && !o[EXCLUSIVE].state)
      return fail_msgs(st, DL_OPT_REQUIRES, r, "DELETE", "EXCLUSIVE", __LINE__);
    if (perm >= 0 && !o[CREATE].state)
      return fail_msgs(st, DL_OPT_REQUIRES, r, o[perm].option, "CREATE", __LINE__);
  }
  if (o[DELETE_ON_CLOSE].state && !o[EXCLUSIVE].state)
    return fail_msgs(st, DL_OPT_REQUIRES, r, "DELETE_ON_CLOSE", "EXCLUSIVE", __LINE__);
  return 0;
}

// SKIP_ROWS: a decimal count from 0 that leaves a 32-bit first row.
int skip_rows(const dl_options_t& row, unsigned int* first_row, dl_status_t* st) {
  const char* v = row.data ? row.data : "";
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(v, &end, 10);
  if (!*v || *end || errno || n < 0 || n > static_cast<long long>(UINT_MAX) - 1)
    return fail_msgs(st, DL_OPT_BAD_SYNTAX, kOpen, "SKIP_ROWS", v, __LINE__);
  *first_row = static_cast<unsigned int>(n) + 1;
  return 0;
}

void append(char* to, size_t size, const char* word) {
  size_t n = std::strlen(to);
  dl_snprintf(to + n, size - n, "%s", word);
}

}  // namespace

namespace dl {

// ------------------------------------------------------------ option records

int ffl_word_options(FflOpts* opts, const char* option_list, const char* word, int abbrev,
                     char* remaining, const char* routine, Status* status) {
  status->clear();
  char rest[257];
  if (opts->FflOpts::process_options(option_list, rest, status)) return status->error;
  dl_options_t rows[1] = {{0, "", static_cast<uint8_t>(abbrev), 0, 0, nullptr, 0}};
  dl_status_text(rows[0].option, word);
  Status local(0);
  int rc = remaining ? dl_partial_options_n(rest, rows, 1, &local, remaining, 257, 0)
                     : dl_process_options(rest, rows, 1, &local);
  if (rc < 0) return dl_ffl_option_fail(status, &local, __FILE__, routine, __LINE__);
  return 0;
}

char* ffl_work_string(int hid, size_t size, const char* what, const char* routine,
                      Status* status) {
  char* p = static_cast<char*>(dl_mem_imalloc(hid, size, 0, __FILE__, __LINE__));
  if (!p) dl_ffl_nomem(status, what, size, __FILE__, routine, __LINE__);
  else p[0] = '\0';
  return p;
}

int FixOpts::process_options(const char* option_list, char* remaining, Status* status) {
  return ffl_word_options(this, option_list, "FIXED", 3, remaining, "FixOpts::process_options",
                          status);
}

void FixOpts::copy(const FixOpts* from) {
  FflOpts::copy(static_cast<const FflOpts*>(from));
}

// ------------------------------------------------------------ module

Fix::Fix() {
  ffl_type = DL_FFL_TYPE_FIX;
  data_mapped = false;
  address = nullptr;
}

// An object must not stay in the registry of open table files once it is
// gone: one still open is closed here.
Fix::~Fix() {
  if (handle >= 0 || fd > 0 || mem_handle > 0) {
    Status st(0);
    close(&st);
  }
}

int Fix::init(Status* status) {
  status->clear();
  MtxGuard guard(Dl_fix_mtx.obj);
  if (initialized == 1) return 0;
  if (initialized < 0) {
    fail(status, DL_MODULE_FAILED, "Fix::init", __LINE__);
    dl_status_text(status->msgs[0], "dl::Fix");
    dl_status_text(status->buffer, "dl::Fix");
    return status->error;
  }
  dl_file_init(0, status);
  if (!status->error && dl_fix_dbg(DL_FIX_GLOBAL))
    dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "Fix::init", DL_FIX_VERSION, __DATE__,
                 __TIME__);
  initialized = status->error ? -1 : 1;
  return status->error;
}

int Fix::debug_init(Status* status) {
  status->clear();
  MtxGuard guard(Dl_fix_mtx.obj);
  if (Dl_fix_debug_initialized) return 0;
  kSwitches.reset();
  Dl_fix_debug_initialized = true;
  const char* value = dl_getenv("DL_FIX_DEBUG");
  if (!value || !*value) return 0;
  char options[DL_FIX_DEBUG_OPTIONS_MAX + 1];
  dl_status_text(options, value);
  Status local(0);
  int rc = debug_config(options, &local);
  dl_trace_msg("%s:  initializing options [%s]", "DL_FIX_DEBUG", options);
  if (rc) dl_trace_msg("%s:  WARNING: invalid options [%s]", "DL_FIX_DEBUG", options);
  return 0;
}

int Fix::debug_config(const char* option_string, Status* status) {
  status->clear();
  if (!option_string) return DL_NULL_ARG(status, "option_string");
  dl_options_t rows[kSwRows];
  std::memcpy(rows, kDebugTemplate, sizeof rows);
  char copy[DL_FIX_DEBUG_OPTIONS_MAX + 1];
  int words = DL_FILE_OPTIONS(option_string, copy, rows, kSwRows, "option_string", status);
  if (words <= 0) return status->error;
  MtxGuard guard(Dl_fix_mtx.obj);
  if (!Dl_fix_debug_initialized) {
    Status st(0);
    debug_init(&st);
  }
  if (global_traced()) --Ffl::debug;
  for (int sw = 0; sw < DL_FIX_NUM_DEBUG_OPTIONS; ++sw) set_all(sw, 0);
  if (rows[SW_OFF].state) {
    for (int sw = 0; sw < SW_OFF; ++sw)
      if (rows[sw].state)
        return fail_msgs(status, DL_OPT_GROUP_CONFLICT, "Fix::debug_config", rows[sw].option,
                         "OFF", __LINE__);
    return 0;
  }
  for (int sw = 0; sw < SW_OFF; ++sw)
    if (rows[sw].state && kSwitches.apply(sw, rows[sw].data, status)) break;
  if (global_traced()) ++Ffl::debug;
  return status->error;
}

int Fix::debug_settings(char* settings, Status* status) {
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  MtxGuard guard(Dl_fix_mtx.obj);
  if (!Dl_fix_debug_initialized && debug_init(status)) return status->error;
  size_t used = 0;
  for (int sw = 0; sw < DL_FIX_NUM_DEBUG_OPTIONS; ++sw) {
    auto on = [](int r, void* arg) {
      return *flag_of(Dl_fix_debug[r], *static_cast<int*>(arg)) != 0;
    };
    dl_debug_setting_word(Dl_fix_debug_option_names[sw], DL_FIX_NUM_ROUTINES, kRoutineNames, on,
                          &sw, settings, DL_FIX_SETTINGS_SIZE, &used);
  }
  return 0;
}

// ------------------------------------------------------------ names

int Fix::file_names(const char* filename, const char* option_list, Status* status) {
  char rest[257];
  return files_names(filename, option_list, nullptr, false, rest, dl_fix_dbg(DL_FIX_GLOBAL),
                     status);
}

// ------------------------------------------------------------ open

int Fix::open(const char* filename, const char* option_list, const Tbl* tbl_in,
              Status* status) {
  status->clear();
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  if (dl_fix_parms(DL_FIX_OPEN))
    dl_trace_msg("-> %s: [%p] [%s] [%s] [] []", kOpen, static_cast<void*>(this),
                 filename ? filename : "", list);
  if (dl_fix_ctrlblks(DL_FIX_OPEN) && tbl_in) tbl_in->dump("");
  if (!filename) {
    dl_status_null_arg(status, "filename", kOpen, __FILE__, __LINE__);
  } else if (fd > 0 || handle >= 0 || mem_handle > 0) {
    fail(status, DL_FIX_NOT_SUPPORTED, kOpen, __LINE__);
    dl_status_text(status->buffer, "open of an open file");
  } else if (open_file(filename, list, tbl_in, status)) {
    Status later(0);
    close(&later);
  }
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_OPEN, failed))
    dl_trace_msg("<-%c%s: [%p] [%s] [%s] [] [%d %d %d %s]", failed ? '*' : ' ', kOpen,
                 static_cast<void*>(this), filename ? filename : "", list, status->error,
                 status->warn, status->info, status->buffer);
  return status->error;
}

int Fix::open_file(const char* name, const char* list, const Tbl* tbl_in, Status* status) {
  int dbg = dl_fix_dbg(DL_FIX_OPEN);
  if (Ffl::open(status)) return status->error;
  mem_handle = dl_mem_inew_handle("", DL_FIX_MEM_TAG, __FILE__, __LINE__);
  if (mem_handle <= 0) {
    mem_handle = 0;
    return fail(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY, kOpen, __LINE__);
  }
  size_t work = std::strlen(list) + 257;
  char* words = ffl_work_string(mem_handle, work, "words", kOpen, status);
  char* rest = words ? ffl_work_string(mem_handle, work, "rest", kOpen, status) : nullptr;
  if (!rest) return status->error;
  if (files_names(name, list, nullptr, false, rest, dbg, status)) return status->error;

  dl_options_t o[kOpenRows];
  std::memcpy(o, kOpenTemplate, sizeof o);
  if (rest[0]) {
    if (opts.process_options(rest, words, status)) return status->error;
    Status local(0);
    if (words[0] && dl_process_options(words, o, kOpenRows, &local) < 0)
      return dl_ffl_option_fail(status, &local, __FILE__, kOpen, __LINE__);
  }
  if (check_rules(o, status)) return status->error;
  if (o[SKIP_ROWS].state && skip_rows(o[SKIP_ROWS], &first_row, status)) return status->error;
  if (o[NOFLIP].state) noflip = true;
  bool create = o[CREATE].state != 0;
  if (create && (!tbl_in || tbl_in->num_cols <= 0))
    return dl_status_null_arg(status, "tbl", kOpen, __FILE__, __LINE__);

  // The file layer's flags and words.
  char fwords[160] = "";
  data_mapped = o[MAPPED].state != 0;
  if (o[EXCLUSIVE].state) {
    exclusive = no_lock = true;
    append(fwords, sizeof fwords, "EXCLUSIVE");
  } else {
    append(fwords, sizeof fwords, "SHARED");
  }
  int flags = o[READ_ONLY].state ? O_RDONLY : O_RDWR;
  if (o[SINGLE_PROCESS].state) no_lock = true;
  else if (volume_type == DL_VOLUME_REMOTE && !exclusive && data_mapped)
    return fail_msgs(status, DL_OPT_GROUP_CONFLICT, kOpen, "MAPPED",
                     "can't map shared remote file", __LINE__);
  if (create) {
    flags |= O_CREAT | O_TRUNC;
    if (o[PUBLIC].state) append(fwords, sizeof fwords, " PUBLIC");
    else if (o[PRIVATE].state) append(fwords, sizeof fwords, " PRIVATE");
  }
  if (o[NOOVERWRITE].state) flags |= O_EXCL;
  if (o[DELETE].state) append(fwords, sizeof fwords, " DELETE");
  if (o[DELETE_ON_CLOSE].state) append(fwords, sizeof fwords, " DELETE_ON_CLOSE");
  if (o[DELETE_ON_EXIT].state) append(fwords, sizeof fwords, " DELETE_ON_EXIT");
  if (!exclusive && !o[SINGLE_PROCESS].state) append(fwords, sizeof fwords, " RETRY_LOCKABLE");
  oflag = flags;
  int h = dl_iopen(filename, flags, fwords, dbg, status, __FILE__, __LINE__);
  if (h < 0) return status->error;
  fd = h;

  if (tbl_in && tbl_in->num_cols > 0) {
    Tbl* t = new (std::nothrow) Tbl;
    if (!t) return dl_ffl_nomem(status, "this->tbl", sizeof(Tbl), __FILE__, kOpen, __LINE__);
    dl_mem_iregister(mem_handle, DL_MEM_REG_OBJECT, new MemObjectTracker<Tbl>(t), 1, sizeof(Tbl),
                     __FILE__, __LINE__);
    tbl = t;
    if (tbl->copy(tbl_in, mem_handle, status) || eval_tbl(status)) return status->error;
  }
  bool given[kOpenRows];
  for (int i = 0; i < kOpenRows; ++i) given[i] = o[i].state != 0;
  if (open_qvl_step(given, status)) return status->error;
  if (!tbl || tbl->num_cols <= 0 || tbl->data_reclen <= 0)
    return dl_status_null_arg(status, "tbl", kOpen, __FILE__, __LINE__);
  off64_t reclen = tbl->data_reclen;

  if (create) {
    offset = 0;
    if (first_row != 1) {
      if (write_blank_rows(first_row - 1, status)) return status->error;
      first_row_offset = offset;
    }
    eof = offset;
  } else {
    eof = dl_ftell(fd, dbg, status);
    if (eof < 0) return status->error;
    if (eof == 0 && data_mapped)
      return fail_msgs(status, DL_OPT_GROUP_CONFLICT, kOpen, "MAPPED", "can't map empty file",
                       __LINE__);
    if (first_row != 1) {
      first_row_offset = reclen * (first_row - 1);
      if (seek(0, status)) return status->error;
    }
  }
  if (data_mapped) {
    address = dl_immap(fd, 0, eof, dbg, status, __FILE__, __LINE__);
    if (!address) return status->error;
  }
  if (o[ENVIRONMENTFILE].state &&
      env_file(o[ENVIRONMENTFILE].data, "", &opts,
               o[ENVFILE_OPTIONS].state ? o[ENVFILE_OPTIONS].data : "", dbg, status))
    return status->error;
  int64_t rows = eof / reclen - static_cast<int64_t>(first_row - 1);
  if (rows < 0) rows = 0;  // a file shorter than its skipped rows has none
  if (rows > static_cast<int64_t>(UINT32_MAX)) {
    fail(status, DL_VALUE_OVER_LIMIT, kOpen, __LINE__);
    status->data64[0] = UINT32_MAX;
    status->data64[1] = rows;
    dl_status_text(status->msgs[0], filename);
    return status->error;
  }
  tbl->cardinality = static_cast<unsigned int>(rows);
  status->bufflen = static_cast<uint32_t>(tbl->data_reclen);
  dl_mem_ifree(mem_handle, words, __FILE__, __LINE__);
  dl_mem_ifree(mem_handle, rest, __FILE__, __LINE__);
  return 0;
}

// The companion index: created, removed or attached as the words ask.
int Fix::open_qvl_step(const bool* o, Status* status) {
  char list[200] = "";
  FixOptions settings;
  const char* sharing = o[EXCLUSIVE] ? " EXCLUSIVE" : o[SINGLE_PROCESS] ? " SINGLE_PROCESS" : "";
  const char* doc = o[DELETE_ON_CLOSE] ? " DELETE_ON_CLOSE" : "";
  const char* doe = o[DELETE_ON_EXIT] ? " DELETE_ON_EXIT" : "";
  auto remove_index = [&]() {
    if (!qvl_filename) return 0;
    if (Ofx::remove(qvl_filename, "EXCLUSIVE", status) && status->error != DL_FILE_NOT_FOUND)
      return status->error;
    status->clear();
    return 0;
  };
  if (o[CREATE_QVL]) {
    if (no_qvl)
      return fail_msgs(status, DL_OPT_GROUP_CONFLICT, kOpen, "CREATE_QVL", "NO_QVL", __LINE__);
    if (o[READ_ONLY])
      return fail_msgs(status, DL_OPT_GROUP_CONFLICT, kOpen, "CREATE_QVL", "READ_ONLY", __LINE__);
    dl_snprintf(list, sizeof list, "FIXED CREATE_QVL %s%s%s%s%s", sharing,
                o[DELETE] || o[DELETE_QVL] ? " DELETE" : "", doc, doe,
                o[PUBLIC] ? " PUBLIC" : o[PRIVATE] ? " PRIVATE" : "");
    return open_qvl(list, tbl, &settings, static_cast<int>(sizeof settings), status);
  }
  if (o[DELETE_QVL]) {
    if (no_qvl)
      return fail_msgs(status, DL_OPT_GROUP_CONFLICT, kOpen, "DELETE_QVL", "NO_QVL", __LINE__);
    if (remove_index()) return status->error;
  } else if (o[CREATE] && o[DELETE] && !no_qvl) {
    if (remove_index()) return status->error;
  }
  if (o[CREATE] || no_qvl || qvl) return 0;
  // After DELETE_QVL the index is gone already: asking the index to delete
  // it again would be DELETE without CREATE, which the index refuses.
  dl_snprintf(list, sizeof list, "FIXED%s%s%s%s", o[READ_ONLY] ? " READ_ONLY" : "", sharing, doc,
              doe);
  if (open_qvl(list, tbl, &settings, static_cast<int>(sizeof settings), status))
    return status->error;
  if (!qvl) return 0;
  FixOpts stored;
  stored.copy(static_cast<const FflOptions*>(static_cast<const FixOptions*>(&settings)));
  return opts.match(&stored, status);
}

// ------------------------------------------------------------ config, close

int Fix::config(const char* option_list, Status* status) {
  status->clear();
  const char* r = "Fix::config";
  const char* list = option_list ? option_list : "";
  int dbg = dl_fix_dbg(DL_FIX_CONFIG);
  if (dl_fix_parms(DL_FIX_CONFIG))
    dl_trace_msg("-> %s: [%p] [%s]", r, static_cast<void*>(this), list);
  enum { REC_IO, BLOCK_IO, BLOCKSIZE, kRows };
  dl_options_t o[kRows] = {{1, "REC_IO", 0, 0, 0, nullptr, 0},
                           {1, "BLOCK_IO", 0, 0, 0, nullptr, 0},
                           {0, "BLOCKSIZE", 0, 0, 1, nullptr, 0}};
  char copy[257];
  char words[300] = "";
  Status local(0);
  if (dl_ffl_copy_list(list, copy, "option_list", __FILE__, r, __LINE__, status)) {
  } else if (dl_partial_options_n(copy, o, kRows, &local, words, 257, 0) < 0) {
    dl_ffl_option_fail(status, &local, __FILE__, r, __LINE__);
  } else if (o[BLOCKSIZE].state && o[REC_IO].state) {
    fail_msgs(status, DL_OPT_GROUP_CONFLICT, r, "BLOCKSIZE", "REC_IO", __LINE__);
  } else {
    if (o[BLOCKSIZE].state) block_io_size = std::atoi(o[BLOCKSIZE].data ? o[BLOCKSIZE].data : "");
    if (o[REC_IO].state) block_io = false;
    else if (o[BLOCK_IO].state) block_io = true;
    size_t n = std::strlen(words);
    if (block_io)
      dl_snprintf(words + n, sizeof words - n, " BLOCK_IO BLOCKSIZE=%d", block_io_size);
    else
      dl_snprintf(words + n, sizeof words - n, " REC_IO");
    // A change of mode may drop what the file layer read ahead: the
    // position is set again to the next row this object reads.
    if (!dl_fcntl(fd, words, dbg, status) && !data_mapped) {
      int64_t at = dl_seek(fd, offset, SEEK_SET, dbg, status);
      if (at >= 0) offset = at;
    }
  }
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_CONFIG, failed))
    dl_trace_msg("<-%c%s: [%p] [%s] [%d %d %d %s]", failed ? '*' : ' ', r,
                 static_cast<void*>(this), list, status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

int Fix::close(Status* status) {
  status->clear();
  const char* r = "Fix::close";
  int dbg = dl_fix_dbg(DL_FIX_CLOSE);
  if (dl_fix_parms(DL_FIX_CLOSE)) dl_trace_msg("-> %s: [%p]", r, static_cast<void*>(this));
  Status later(0);
  auto slot = [&]() -> Status* { return status->error ? &later : status; };
  if (fd > 0 && locked_by_me) {
    locked_by_me = false;
    lock_type = 0;
    dl_lockf(fd, DL_UNLOCK, 0, SEEK_SET, lock_offset, lock_size, dbg, slot());
  }
  if (fd > 0 && address) {
    dl_imunmap(fd, address, dbg, slot(), __FILE__, __LINE__);
    address = nullptr;
  }
  Ffl::close(dbg, slot());
  // The work buffers went with the memory handle.
  b1 = b2 = nullptr;
  b1_size = b2_size = 0;
  tbl = nullptr;
  locked_by_me = false;
  lock_type = 0;
  address = nullptr;
  data_mapped = exclusive = no_lock = noflip = flip_data = false;
  first_row = 1;
  first_row_offset = 0;
  offset = eof = 0;
  oflag = 0;
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_CLOSE, failed))
    dl_trace_msg("<-%c%s: [%p] [%d %d %d %s]", failed ? '*' : ' ', r, static_cast<void*>(this),
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

int Fix::unlock(Status* status) {
  status->clear();
  if (dl_fix_parms(DL_FIX_LOCK)) dl_trace_msg("-> %s: [%p]", "Fix::unlock", static_cast<void*>(this));
  release_lock(status);
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_LOCK, failed))
    dl_trace_msg("<-%c%s: [%p] [%d %d %d %s]", failed ? '*' : ' ', "Fix::unlock",
                 static_cast<void*>(this), status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

// Releases the range this object holds, if any.
int Fix::release_lock(Status* status) {
  if (!locked_by_me) return 0;
  if (dl_lockf(fd, DL_UNLOCK, 0, SEEK_SET, lock_offset, lock_size, dl_fix_dbg(DL_FIX_LOCK),
               status))
    return status->error;
  locked_by_me = false;
  lock_type = 0;
  return 0;
}

// ------------------------------------------------------------ by name

int Fix::remove(const char* filename, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Fix::remove";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  int dbg = dl_fix_dbg(DL_FIX_REMOVE);
  if (dl_fix_parms(DL_FIX_REMOVE)) dl_trace_msg("-> %s: [%s] [%s]", r, filename ? filename : "", list);
  Fix f;
  char rest[257];
  if (!f.files_names(filename, list, nullptr, false, rest, dbg, status))
    f.files_remove(rest, dbg, status);
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_REMOVE, failed))
    dl_trace_msg("<-%c%s: [%s] [%s] [%d %d %d %s]", failed ? '*' : ' ', r,
                 filename ? filename : "", list, status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

int Fix::rename(const char* from, const char* to, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Fix::rename";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  int dbg = dl_fix_dbg(DL_FIX_RENAME);
  if (dl_fix_parms(DL_FIX_RENAME))
    dl_trace_msg("-> %s: [%s] [%s] [%s]", r, from ? from : "", to ? to : "", list);
  char words[300];
  char rest[257];
  char ignored[257];
  Fix a;
  Fix b;
  if (dl_ffl_copy_list(list, nullptr, "option_list", __FILE__, r, __LINE__, status)) {
  } else {
    dl_snprintf(words, sizeof words, "MULTIFILE=OFF %s", list);
    if (!a.files_names(from, words, nullptr, false, rest, dbg, status) &&
        !b.files_names(to, words, nullptr, false, ignored, dbg, status))
      a.files_rename(&b, rest, dbg, status);
  }
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_RENAME, failed))
    dl_trace_msg("<-%c%s: [%s] [%s] [%s] [%d %d %d %s]", failed ? '*' : ' ', r, from ? from : "",
                 to ? to : "", list, status->error, status->warn, status->info, status->buffer);
  return status->error;
}

int Fix::filesize(const char* filename, const char* option_list, off64_t* size,
                  Status* status) {
  status->clear();
  const char* r = "Fix::filesize";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  int dbg = dl_fix_dbg(DL_FIX_GLOBAL);
  if (dl_fix_parms(DL_FIX_GLOBAL)) dl_trace_msg("-> %s: [%s] [%s]", r, filename ? filename : "", list);
  Fix f;
  char rest[257];
  if (!size) dl_status_null_arg(status, "filesize", r, __FILE__, __LINE__);
  else if (!f.files_names(filename, list, nullptr, false, rest, dbg, status))
    f.files_size(size, rest, dbg, status);
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_GLOBAL, failed))
    dl_trace_msg("<-%c%s: [%s] [%s] [%lld] [%d %d %d %s]", failed ? '*' : ' ', r,
                 filename ? filename : "", list, size ? static_cast<long long>(*size) : 0LL,
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

int Fix::recognize_file(const char* filename, char* new_filename, Status* status) {
  status->clear();
  if (init(status)) return status->error;
  if (!new_filename) return DL_NULL_ARG(status, "new_filename");
  new_filename[0] = '\0';
  if (!filename || std::strlen(filename) > DL_FFL_NAME_MAX) return 0;
  auto usable = [](const char* name) {
    Status scratch(0);
    dl_finfo_t info;
    return dl_finfo(name, &info, 0, &scratch) == 0 && info.type != DL_FILE_TYPE_DIR;
  };
  dl_filename_t parts;
  dl_disassemble_filename(filename, &parts);
  if (!strcasecmp(parts.extension, ".dat") || usable(filename)) {
    std::strcpy(new_filename, filename);
    return 0;
  }
  dl_filename_t wparts = parts;
  dl_snprintf(wparts.filename, sizeof wparts.filename, "%s.dat", parts.filename_wo_ext);
  std::strcpy(wparts.extension, ".dat");
  if (std::strlen(parts.filename_wo_ext) + 4 > DL_FFL_NAME_MAX) return 0;
  char name[4 * 256];
  dl_assemble_filename(&wparts, name);
  if (std::strlen(name) <= DL_FFL_NAME_MAX && usable(name)) std::strcpy(new_filename, name);
  return 0;
}

int Fix::definition(FflDefinition* def, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Fix::definition";
  if (init(status)) return status->error;
  if (!def) return dl_status_null_arg(status, "def", r, __FILE__, __LINE__);
  if (!def->tbl.physical) return dl_status_null_arg(status, "def->tbl.physical", r, __FILE__, __LINE__);
  if (dl_fix_parms(DL_FIX_GLOBAL))
    dl_trace_msg("-> %s: [%p] [%s]", r, static_cast<void*>(def), option_list ? option_list : "");
  Fix f;
  FixOptions settings;
  if (!f.file_names(def->tbl.physical, option_list, status) &&
      !f.qvl_definition(def, option_list, &settings, static_cast<int>(sizeof settings), status) &&
      def->tbl.num_cols <= 0) {
    fail(status, DL_NOT_AVAILABLE, r, __LINE__);
    dl_status_text(status->buffer, "definition");
    status->info = def->type;
  }
  bool failed = status->error != 0;
  if (dl_fix_exit_traced(DL_FIX_GLOBAL, failed))
    dl_trace_msg("<-%c%s: [%p] [%s] [%d %d %d %s]", failed ? '*' : ' ', r,
                 static_cast<void*>(def), option_list ? option_list : "", status->error,
                 status->warn, status->info, status->buffer);
  return status->error;
}

}  // namespace dl
