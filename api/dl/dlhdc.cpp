// Query cache tables: module start and trace switches (DL_HDC_DEBUG), the
// options object, open with its three option stages and the creation steps
// on an internal access-layer cursor, the refused operations, close and the
// operations on files by name.

#include "dlhdc.h"

#include <fcntl.h>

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
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlstats.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"

dl::GlobalObject<dl::Mtx> Dl_hdc_mtx("Dl_hdc_mtx", __FILE__, __LINE__);

dl_hdc_debug_t Dl_hdc_debug[DL_HDC_NUM_ROUTINES];
bool Dl_hdc_debug_initialized = false;
const char Dl_hdc_debug_option_names[DL_HDC_NUM_DEBUG_OPTIONS][32] = {
    "PARMS", "CLOCKS", "CTRLBLKS", "DEBUG", "EXCEPTIONS", "MEMORY"};

namespace dl {
dl_lib_kt_api_t Hdc::api;
int Hdc::initialized = 0;
}  // namespace dl

namespace {

const char* const kRoutineNames[DL_HDC_NUM_ROUTINES] = {
    "global", "open",   "close",  "config", "lock",   "seek",
    "fetch",  "insert", "update", "delete", "remove", "rename"};

const char* const kOpen = "Hdc::open";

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

const dl::drv::Switches<dl_hdc_debug_t, DL_HDC_NUM_ROUTINES> kSwitches{
    Dl_hdc_debug, kRoutineNames, "Hdc::debug_config", &dl_hdc_debug_t::name};

bool global_traced() {
  return Dl_hdc_debug[DL_HDC_GLOBAL].parms || Dl_hdc_debug[DL_HDC_GLOBAL].debug;
}

// ------------------------------------------------------------ open options

enum OpenRow { HDC, CREATE, INSTANCE, CURSOR, PARENT_CURSOR, EXPLAINONLY, kOpenRows };

const dl_options_t kOpenTemplate[kOpenRows] = {
    {0, "HDC", 0, 0, 0, nullptr, 0},           {0, "CREATE", 0, 0, 0, nullptr, 0},
    {1, "INSTANCE", 0, 0, 1, nullptr, 0},      {1, "CURSOR", 0, 0, 1, nullptr, 0},
    {0, "PARENT_CURSOR", 0, 0, 1, nullptr, 0}, {0, "EXPLAINONLY", 0, 0, 0, nullptr, 0},
};

// A decimal number of an option; 11103 naming the option otherwise.
int number_value(const dl_options_t& row, int* out, dl_status_t* st) {
  const char* v = row.data ? row.data : "";
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v, &end, 10);
  if (!*v || *end || errno || n < INT_MIN || n > INT_MAX)
    return fail_msgs(st, DL_OPT_BAD_SYNTAX, kOpen, row.option, v, __LINE__);
  *out = static_cast<int>(n);
  return 0;
}

}  // namespace

void dl_hdc_trace_exit(int row, const char* r, const char* args, const dl_status_t* st) {
  bool failed = st->error != 0;
  if (!dl_hdc_exit_traced(row, failed)) return;
  dl_trace_msg("<-%c%s: %s [%d %d %d %s]", failed ? '*' : ' ', r, args, st->error, st->warn,
               st->info, st->buffer);
}

namespace dl {

// ------------------------------------------------------------ options object

int HdcOpts::process_options(const char* option_list, char* remaining, Status* status) {
  return ffl_word_options(this, option_list, "HDC", 0, remaining, "HdcOpts::process_options",
                          status);
}

// ------------------------------------------------------------ access layer

int Hdc::kt_failed(int rc, Status* status) {
  if (rc && !status->error) status->error = rc;
  return status->error;
}

// ------------------------------------------------------------ module

Hdc::Hdc() { ffl_type = DL_FFL_TYPE_HDC; }

// An object must not stay registered, mapped or holding an internal cursor
// once it is gone.
Hdc::~Hdc() {
  if (handle >= 0 || fd > 0 || mem_handle > 0 || (cursor > 0 && close_cursor)) {
    Status st(0);
    close(&st);
  }
}

int Hdc::init(Status* status) {
  status->clear();
  if (initialized == 1) return 0;
  MtxGuard guard(Dl_hdc_mtx.obj);
  if (initialized == 0) {
    Status local(0);
    int rc = dl_atexit(cleanup, "Hdc::cleanup", "dl", "", &local);
    if (!rc) rc = dl_lib_kt_api(DL_LIB_API_KT, &api, &local);
    if (!rc) rc = Pages::init(&local);
    if (!rc) rc = debug_init(&local);
    if (rc) {
      initialized = -1;
      status->copy(&local);
      return status->error;
    }
    if (Dl_hdc_debug[DL_HDC_GLOBAL].debug)
      dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "Hdc::init", DL_HDC_VERSION, __DATE__,
                   __TIME__);
    initialized = 1;
  }
  if (initialized == -1) {
    fail(status, DL_MODULE_FAILED, "Hdc::init", __LINE__);
    dl_status_text(status->msgs[0], "dl::Hdc");
    dl_status_text(status->buffer, "dl::Hdc");
    return status->error;
  }
  return 0;
}

void Hdc::cleanup(int parm) {
  if (!dl_signal_safe(parm) || api.api == 0) return;
  Status st(0);
  dl_lib_unload_kt_api(&api, &st);
}

int Hdc::debug_init(Status* status) {
  status->clear();
  MtxGuard guard(Dl_hdc_mtx.obj);
  if (Dl_hdc_debug_initialized) return 0;
  Dl_hdc_debug_initialized = true;
  kSwitches.reset();
  const char* value = dl_getenv(DL_HDC_DEBUG_VAR);
  if (!value || !*value) return 0;
  char options[257];
  dl_status_text(options, value);
  Status local(0);
  int rc = debug_config(options, &local);
  dl_trace_msg("%s:  initializing options [%s]", DL_HDC_DEBUG_VAR, options);
  if (rc) dl_trace_msg("%s:  WARNING: invalid options [%s]", DL_HDC_DEBUG_VAR, options);
  return 0;
}

int Hdc::debug_config(const char* option_string, Status* status) {
  status->clear();
  if (!option_string) return DL_NULL_ARG(status, "option_string");
  dl_options_t rows[kSwRows];
  std::memcpy(rows, kDebugTemplate, sizeof rows);
  char copy[257];
  int words = DL_FILE_OPTIONS(option_string, copy, rows, kSwRows, "option_string", status);
  if (words <= 0) return status->error;
  MtxGuard guard(Dl_hdc_mtx.obj);
  if (!Dl_hdc_debug_initialized) {
    Dl_hdc_debug_initialized = true;
    kSwitches.reset();
  }
  if (rows[SW_OFF].state) {
    for (int sw = 0; sw < SW_OFF; ++sw)
      if (rows[sw].state)
        return fail_msgs(status, DL_OPT_GROUP_CONFLICT, "Hdc::debug_config", rows[sw].option,
                         "OFF", __LINE__);
  }
  bool was = global_traced();
  for (int sw = 0; sw < DL_HDC_NUM_DEBUG_OPTIONS; ++sw) kSwitches.set_all(sw, 0);
  int rc = 0;
  for (int sw = 0; sw < SW_OFF && !rc; ++sw)
    if (rows[sw].state) rc = kSwitches.apply(sw, rows[sw].data, status);
  bool now = global_traced();
  if (was && !now) --Ffl::debug;
  if (!was && now) ++Ffl::debug;
  return rc;
}

int Hdc::debug_settings(char* settings, Status* status) {
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  if (!Dl_hdc_debug_initialized && debug_init(status)) return status->error;
  MtxGuard guard(Dl_hdc_mtx.obj);
  size_t used = 0;
  // The routine rows 1 to 11; "global" is not listed.
  for (int sw = 0; sw < DL_HDC_NUM_DEBUG_OPTIONS; ++sw) {
    auto on = [](int r, void* arg) {
      return *flag_of(Dl_hdc_debug[r + 1], *static_cast<int*>(arg)) != 0;
    };
    dl_debug_setting_word(Dl_hdc_debug_option_names[sw], DL_HDC_NUM_ROUTINES - 1,
                          kRoutineNames + 1, on, &sw, settings, DL_HDC_SETTINGS_SIZE, &used);
  }
  return 0;
}

// ------------------------------------------------------------ names

int Hdc::file_names(const char* filename, const char* option_list, Status* status) {
  status->clear();
  if (dl_ffl_copy_list(option_list, nullptr, "option_list", __FILE__, "Hdc::file_names",
                       __LINE__, status))
    return status->error;
  char words[300];
  dl_snprintf(words, sizeof words, "MULTIFILE=OFF %s", option_list ? option_list : "");
  return files_names(filename, words, DL_HDC_SUFFIX, true, nullptr, dl_hdc_dbg(DL_HDC_GLOBAL),
                     status);
}

// ------------------------------------------------------------ open

int Hdc::open(const char* filename_in, const char* option_list, const Tbl* tbl_in,
              Status* status) {
  return open(filename_in, option_list, tbl_in, nullptr, nullptr, status);
}

int Hdc::open(const char* filename_in, const char* option_list, const Tbl* tbl_in,
              const char* sql_in, TblStats* stats_in, Status* status) {
  status->clear();
  if (init(status)) return status->error;
  const char* list = option_list ? option_list : "";
  const char* name = filename_in ? filename_in : "";
  if (dl_hdc_parms(DL_HDC_OPEN))
    dl_trace_msg("-> %s: [%p] [%s] [%s] [] [] [] []", kOpen, static_cast<void*>(this), name,
                 list);
  if (dl_hdc_ctrlblks(DL_HDC_OPEN) && tbl_in) tbl_in->dump("");
  if (!filename_in) {
    DL_NULL_ARG(status, "filename");
  } else if (fd > 0 || mem_handle > 0 || cursor > 0) {
    // The engine's arrays die with the memory handle at close: an object
    // opens one cache in its life.
    fail(status, DL_INVALID_ARGUMENT, kOpen, __LINE__);
    dl_status_text(status->buffer, "the object has opened a file before");
  } else {
    stats = stats_in;
    if (open_object(filename_in, list, tbl_in, sql_in, status)) {
      Status later(0);
      close(&later);
    }
  }
  status->cursor = status->error ? 0 : cursor;
  bool failed = status->error != 0;
  if (dl_hdc_exit_traced(DL_HDC_OPEN, failed))
    dl_trace_msg("<-%c%s: [%p] [%s] [%s] [] [] [] [%d %d %d %s]", failed ? '*' : ' ', kOpen,
                 static_cast<void*>(this), name, list, status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

int Hdc::open_object(const char* name, const char* list, const Tbl* tbl_in, const char* sql_in,
                     Status* status) {
  int dbg = dl_hdc_dbg(DL_HDC_OPEN);
  if (Ffl::open(status)) return status->error;
  mem_handle = dl_mem_inew_handle("", DL_HDC_MEM_TAG, __FILE__, __LINE__);
  if (mem_handle <= 0) {
    mem_handle = 0;
    return fail(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY, kOpen, __LINE__);
  }
  size_t work = std::strlen(list) + 257;
  char* words = ffl_work_string(mem_handle, work, "words", kOpen, status);
  char* rest = words ? ffl_work_string(mem_handle, work, "rest", kOpen, status) : nullptr;
  if (!rest) return status->error;
  dl_snprintf(words, work, "%s MULTIFILE=OFF", list);
  if (files_names(name, words, DL_HDC_SUFFIX, true, rest, dbg, status)) return status->error;
  size_t name_size = std::strlen(name) + sizeof DL_HDC_SUFFIX;
  open_name = ffl_work_string(mem_handle, name_size, "this->open_name", kOpen, status);
  if (!open_name) return status->error;
  dl_snprintf(open_name, name_size, "%s", name);
  bool create = false;
  if (rest[0] && take_options(rest, words, &create, status)) return status->error;

  if (!tbl_in) return fail_msgs(status, DL_NULL_ARGUMENT, kOpen, "tbl", kOpen, __LINE__);
  if (create && !sql_in) return fail_msgs(status, DL_NULL_ARGUMENT, kOpen, "sql", kOpen, __LINE__);
  if (sql_in && !create) {
    fail(status, DL_INVALID_ARGUMENT, kOpen, __LINE__);
    dl_status_text(status->buffer, "sql w/o CREATE");
    return status->error;
  }
  Tbl* t = new (std::nothrow) Tbl;
  if (!t) return dl_ffl_nomem(status, "this->tbl", sizeof(Tbl), __FILE__, kOpen, __LINE__);
  dl_mem_iregister(mem_handle, DL_MEM_REG_OBJECT, new MemObjectTracker<Tbl>(t), 1, sizeof(Tbl),
                   __FILE__, __LINE__);
  tbl = t;
  if (t->copy(tbl_in, mem_handle, status) || eval_tbl(status)) return status->error;
  // The names reach the export's option string: refused before anything runs.
  if (check_quotable(status)) return status->error;
  if (!create) {
    status->bufflen = static_cast<uint32_t>(tbl->data_reclen);
    return 0;
  }
  return create_result(sql_in, status);
}

// Stages 2 and 3 of the options: the options object, then the driver's own.
int Hdc::take_options(char* rest, char* words, bool* create, Status* status) {
  if (opts.process_options(rest, words, status)) return status->error;
  dl_options_t o[kOpenRows];
  std::memcpy(o, kOpenTemplate, sizeof o);
  Status engine(0);
  if (words[0] && dl_process_options(words, o, kOpenRows, &engine) < 0)
    return dl_ffl_option_fail(status, &engine, __FILE__, kOpen, __LINE__);
  if (o[INSTANCE].state && number_value(o[INSTANCE], &instance, status)) return status->error;
  if (o[CURSOR].state && number_value(o[CURSOR], &cursor, status)) return status->error;
  if (o[PARENT_CURSOR].state && number_value(o[PARENT_CURSOR], &parent_cursor, status))
    return status->error;
  explain_only = o[EXPLAINONLY].state != 0;
  *create = o[CREATE].state != 0;
  return 0;
}

// The values the export's option string carries quoted: the option quoting
// cannot enclose a text holding both quote characters.
int Hdc::check_quotable(Status* status) const {
  auto refuse = [&](const char* option, const char* value) {
    fail_msgs(status, DL_OPT_BAD_SYNTAX, kOpen, option, value, __LINE__);
    dl_status_text(status->buffer, value);
    return status->error;
  };
  auto both = [](const char* s) { return std::strchr(s, '\'') && std::strchr(s, '"'); };
  if (both(tbl->name)) return refuse("TBL_NAME", tbl->name);
  for (int i = 0; i < tbl->num_cols; ++i)
    if (both(tbl->cols[i].name)) {
      bool used = false;
      for (int x = 0; x < tbl->num_idxs; ++x)
        for (int j = 0; j < tbl->idxs[x].num_idxcs; ++j) used |= tbl->idxs[x].idxcs[j].col_num == i;
      for (int x = 0; x < tbl->num_consts; ++x)
        for (int j = 0; j < tbl->consts[x].num_constcs; ++j)
          used |= tbl->consts[x].constcs[j].col_num == i;
      if (used) return refuse(tbl->num_idxs ? "INDEXBY" : "PRIMARY_CONST", tbl->cols[i].name);
    }
  return 0;
}

// Creation steps: the statement runs on an internal cursor and its select
// list must describe the expected definition. The clock stops on every road.
int Hdc::create_result(const char* sql_in, Status* status) {
  while (*sql_in == ' ' || *sql_in == '\t' || *sql_in == '\n' || *sql_in == '\r') ++sql_in;
  if (dl_hdc_parms(DL_HDC_OPEN)) dl_trace_msg("   %s: sql: %s", kOpen, sql_in);
  size_t n = std::strlen(sql_in) + 1;
  sql = static_cast<char*>(dl_mem_imalloc(mem_handle, n, 0, __FILE__, __LINE__));
  if (!sql) return dl_ffl_nomem(status, "this->sql", n, __FILE__, kOpen, __LINE__);
  std::memcpy(sql, sql_in, n);
  dl_pack(sql);

  dl_clock_reset(&create_clock);
  dl_clock_start(&create_clock);
  char internal[40];
  dl_snprintf(internal, sizeof internal, "$INTERNAL=%d", parent_cursor);
  int rc = kt_failed(api.ktopencursor(instance, internal, status, &cursor), status);
  if (!rc) {
    close_cursor = true;
    rc = kt_failed(api.ktexecsql(cursor, explain_only ? "EXPLAINONLY" : "", status, sql), status);
  }
  int num_sel = status->data[2];
  if (!rc && stats) rc = stats->set_build_timestamp(status);
  Tbl result;
  if (!rc) rc = describe_result(num_sel, &result, status);
  if (!rc) {
    Status engine(0);
    if (result.process_options(DL_FFL_TYPE_HDC, "", nullptr, &engine) ||
        tbl->match(DL_FFL_TYPE_HDC, &result, 262, &engine)) {
      status->copy(&engine);
      rc = status->error;
    }
  }
  result.release(mem_handle);
  dl_clock_stop(&create_clock);
  double cpu = 0;
  dl_clock_get_values(&create_clock, &cpu, &create_elapsed);
  if (!rc) status->bufflen = static_cast<uint32_t>(tbl->data_reclen);
  return status->error;
}

// The select list of the statement as a definition: described directly when
// the expected definition knows its row count, else with the cursor
// information, whose summary then supplies the expected count.
int Hdc::describe_result(int num_sel, Tbl* result, Status* status) {
  if (num_sel < 0) {
    fail(status, DL_INVALID_VALUE, kOpen, __LINE__);
    dl_status_text(status->buffer, "select-list columns");
    status->data[0] = num_sel;
    return status->error;
  }
  if (tbl->cardinality) {
    size_t bytes = sizeof(ktselect_list) * static_cast<size_t>(num_sel > 0 ? num_sel : 1);
    auto* sel = static_cast<ktselect_list*>(dl_mem_icalloc(mem_handle, 1, bytes, 8, __FILE__, __LINE__));
    if (!sel) return dl_ffl_nomem(status, "sel", bytes, __FILE__, kOpen, __LINE__);
    int rc = kt_failed(api.ktdescribe(cursor, "", status, num_sel, sel), status);
    if (!rc) rc = result->from_select_list(num_sel, sel, false, mem_handle, status);
    dl_mem_ifree(mem_handle, sel, __FILE__, __LINE__);
    return rc;
  }
  dl_hdc_ktcursor head;
  std::memset(&head, 0, sizeof head);
  if (kt_failed(api.ktcursorinfo(cursor, "", status, DL_HDC_KTCURSOR_SIZE, &head), status))
    return status->error;
  int64_t total = head.total_size;
  int64_t list_end = int64_t{DL_HDC_KTCURSOR_SIZE} + int64_t{num_sel} * DL_HDC_KTSELECT_LIST_SIZE;
  if (total < list_end || total > INT_MAX) {
    fail(status, DL_INVALID_VALUE, kOpen, __LINE__);
    dl_status_text(status->buffer, "total_size of the cursor information");
    status->data[0] = head.total_size;
    return status->error;
  }
  size_t size = static_cast<size_t>(total);
  auto* c = static_cast<char*>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, size, 8, __FILE__, __LINE__));
  if (!c) return dl_ffl_nomem(status, "c", size, __FILE__, kOpen, __LINE__);
  int rc = kt_failed(api.ktcursorinfo(cursor, "SUMMARY SELECT_LIST", status,
                                      static_cast<int>(total), c),
                     status);
  if (!rc) {
    // Every part the answer points at must lie inside it.
    const auto* h = reinterpret_cast<const dl_hdc_ktcursor*>(c);
    int64_t sel_at = h->select_list_offset;
    int64_t sum_at = h->summary_offset;
    if ((num_sel > 0 && (sel_at < DL_HDC_KTCURSOR_SIZE ||
                         sel_at + int64_t{num_sel} * DL_HDC_KTSELECT_LIST_SIZE > total)) ||
        sum_at < DL_HDC_KTCURSOR_SIZE || sum_at + DL_HDC_KTCSR_SUMMARY_SIZE > total) {
      fail(status, DL_INVALID_VALUE, kOpen, __LINE__);
      dl_status_text(status->buffer, "part offsets of the cursor information");
      status->data[0] = h->select_list_offset;
      status->data[1] = h->summary_offset;
      rc = status->error;
    }
    dl_hdc_ktcsr_summary sum;
    if (!rc) std::memcpy(&sum, c + sum_at, sizeof sum);
    if (!rc && sum.count_is_reliable) {
      if (sum.expected_count > UINT32_MAX) {
        fail(status, DL_VALUE_OVER_LIMIT, kOpen, __LINE__);
        status->data64[0] = static_cast<int64_t>(UINT32_MAX);
        status->data64[1] = static_cast<int64_t>(sum.expected_count);
        dl_status_text(status->msgs[0], tbl->name);
        rc = status->error;
      } else {
        tbl->cardinality = static_cast<unsigned int>(sum.expected_count);
        if (dl_hdc_dbg(DL_HDC_OPEN))
          dl_trace_msg("   %s: expected count: %d", kOpen, static_cast<int>(tbl->cardinality));
      }
    }
    if (!rc) {
      const auto* sel = reinterpret_cast<const ktselect_list*>(c + (num_sel > 0 ? sel_at : 0));
      rc = result->from_select_list(num_sel, num_sel > 0 ? sel : nullptr, false, mem_handle,
                                    status);
    }
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, c, __FILE__, __LINE__);
  return status->error;
}

// ------------------------------------------------------------ refused and plain operations

namespace {

int refused(dl_status_t* st, int row, const char* routine, const char* what, void* self) {
  st->clear();
  if (dl_hdc_parms(row)) dl_trace_msg("-> %s: [%p]", routine, self);
  dl_status_fail(st, DL_HDC_NOT_SUPPORTED, __FILE__, routine, __LINE__);
  dl_status_text(st->msgs[0], what);
  char args[40];
  dl_snprintf(args, sizeof args, "[%p]", self);
  dl_hdc_trace_exit(row, routine, args, st);
  return st->error;
}

}  // namespace

int Hdc::fetch_row(unsigned int, void*, int, Status* status) {
  return refused(status, DL_HDC_FETCH, "Hdc::fetch_row", "Fetch by rowid", this);
}

int Hdc::insert(unsigned int num_rows, const void* buffer, Status* status) {
  if (dl_hdc_parms(DL_HDC_INSERT) && buffer && tbl && tbl->data_reclen > 0)
    dl_trace_buffer("Hdc::insert rows", buffer,
                    static_cast<int>(static_cast<int64_t>(num_rows) * tbl->data_reclen > INT_MAX
                                         ? INT_MAX
                                         : num_rows * tbl->data_reclen));
  return refused(status, DL_HDC_INSERT, "Hdc::insert", "Insert", this);
}

int Hdc::update(unsigned int, const void*, Status* status) {
  return refused(status, DL_HDC_UPDATE, "Hdc::update", "Update", this);
}

int Hdc::delet(unsigned int, Status* status) {
  return refused(status, DL_HDC_DELETE, "Hdc::delet", "Delete", this);
}

int Hdc::seek(unsigned int row, Status* status) {
  static const char* const r = "Hdc::seek";
  status->clear();
  if (dl_hdc_parms(DL_HDC_SEEK)) dl_trace_msg("-> %s: [%p] [%u]", r, static_cast<void*>(this), row);
  if (row != 0) {
    fail(status, DL_HDC_NOT_SUPPORTED, r, __LINE__);
    dl_status_text(status->msgs[0], "Seek to row");
  } else if (header) {
    Pages::seek(nullptr, dl_hdc_dbg(DL_HDC_SEEK), status);
  }
  char args[40];
  dl_snprintf(args, sizeof args, "[%p] [%u]", static_cast<void*>(this), row);
  dl_hdc_trace_exit(DL_HDC_SEEK, r, args, status);
  return status->error;
}

int Hdc::unlock(Status* status) {
  status->clear();
  if (dl_hdc_parms(DL_HDC_LOCK)) dl_trace_msg("-> %s: [%p]", "Hdc::unlock", static_cast<void*>(this));
  char args[40];
  dl_snprintf(args, sizeof args, "[%p]", static_cast<void*>(this));
  dl_hdc_trace_exit(DL_HDC_LOCK, "Hdc::unlock", args, status);
  return 0;
}

int Hdc::config(const char* option_list, Status* status) {
  static const char* const r = "Hdc::config";
  status->clear();
  const char* list = option_list ? option_list : "";
  if (dl_hdc_parms(DL_HDC_CONFIG))
    dl_trace_msg("-> %s: [%p] [%s] []", r, static_cast<void*>(this), list);
  Pages::config(list, dl_hdc_dbg(DL_HDC_CONFIG), status);
  char args[300];
  dl_snprintf(args, sizeof args, "[%p] [%s]", static_cast<void*>(this), list);
  dl_hdc_trace_exit(DL_HDC_CONFIG, r, args, status);
  return status->error;
}

double Hdc::get_create_stats(double* elapsed) const {
  if (elapsed) *elapsed = create_elapsed;
  return create_elapsed;
}

// ------------------------------------------------------------ close

int Hdc::closecursor(Status* status) {
  static const char* const r = "Hdc::closecursor";
  status->clear();
  if (dl_hdc_parms(DL_HDC_CLOSE))
    dl_trace_msg("-> %s: [%p] [%d]", r, static_cast<void*>(this), cursor);
  int was = cursor;
  if (cursor > 0 && close_cursor && api.ktclosecursor)
    kt_failed(api.ktclosecursor(cursor, "$INTERNAL", status), status);
  cursor = 0;
  close_cursor = false;
  dl_timestamp built{};
  if (stats && stats->get_modified_timestamp(&built) && built.sec == 0 && built.usec == 0) {
    Status local(0);
    if (stats->set_build_timestamp(&built, &local) && !status->error) status->copy(&local);
  }
  status->cursor = was;
  char args[40];
  dl_snprintf(args, sizeof args, "[%p] [%d]", static_cast<void*>(this), was);
  dl_hdc_trace_exit(DL_HDC_CLOSE, r, args, status);
  return status->error;
}

int Hdc::close(Status* status) {
  static const char* const r = "Hdc::close";
  status->clear();
  if (dl_hdc_parms(DL_HDC_CLOSE)) dl_trace_msg("-> %s: [%p]", r, static_cast<void*>(this));
  closecursor(status);
  Status later(0);
  close(dl_hdc_dbg(DL_HDC_CLOSE), status->error ? &later : status);
  char args[40];
  dl_snprintf(args, sizeof args, "[%p]", static_cast<void*>(this));
  dl_hdc_trace_exit(DL_HDC_CLOSE, r, args, status);
  return status->error;
}

int Hdc::close(int debug, Status* status) {
  // The mapping is unmapped by the engine; the page objects, the table
  // definitions and the texts go with the memory handle.
  Pages::close(debug, status);
  current_page = lob_page = dummy_page = nullptr;
  sql = nullptr;
  open_name = nullptr;
  hashes = nullptr;
  cur_hash_tbl = nullptr;
  cur_hash = nullptr;
  exported = false;
  return status->error;
}

// ------------------------------------------------------------ files by name

namespace {

// A missing file is no error for the operations by name.
template <typename Op>
int by_name(int row, const char* r, const char* name, const char* to, const char* option_list,
            Status* status, Op op) {
  status->clear();
  if (Hdc::init(status)) return status->error;
  const char* list = option_list ? option_list : "";
  if (dl_hdc_parms(row))
    dl_trace_msg("-> %s: [%s] [%s] [%s]", r, name ? name : "", to ? to : "", list);
  if (!name) DL_NULL_ARG(status, "filename");
  else op(list, dl_hdc_dbg(row));
  if (status->error == DL_FILE_NOT_FOUND) status->clear();
  char args[600];
  dl_snprintf(args, sizeof args, "[%s] [%s] [%s]", name ? name : "", to ? to : "", list);
  dl_hdc_trace_exit(row, r, args, status);
  return status->error;
}

}  // namespace

int Hdc::remove(const char* filename_in, const char* option_list, Status* status) {
  return by_name(DL_HDC_REMOVE, "Hdc::remove", filename_in, nullptr, option_list, status,
                 [&](const char* list, int dbg) {
                   Hdc k;
                   if (!k.file_names(filename_in, list, status)) k.files_remove("", dbg, status);
                 });
}

int Hdc::rename(const char* from, const char* to, const char* option_list, Status* status) {
  return by_name(DL_HDC_RENAME, "Hdc::rename", from, to, option_list, status,
                 [&](const char* list, int dbg) {
                   if (!to) {
                     DL_NULL_ARG(status, "to");
                     return;
                   }
                   Hdc a;
                   Hdc b;
                   if (!a.file_names(from, list, status) && !b.file_names(to, list, status))
                     a.files_rename(&b, "", dbg, status);
                 });
}

int Hdc::filesize(const char* filename_in, const char* option_list, off64_t* size,
                  Status* status) {
  if (size) *size = 0;
  return by_name(DL_HDC_GLOBAL, "Hdc::filesize", filename_in, nullptr, option_list, status,
                 [&](const char* list, int dbg) {
                   if (!size) {
                     DL_NULL_ARG(status, "filesize");
                     return;
                   }
                   Hdc k;
                   if (!k.file_names(filename_in, list, status)) k.files_size(size, "", dbg, status);
                 });
}

}  // namespace dl
