// Row-offset index: operations on index files by name, the trace switches
// of DL_OFX_DEBUG, and the built-in self-tests.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dlffldrv.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlofx.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutil.h"

extern dl::GlobalObject<dl::Mtx> Dl_ofx_mtx;

namespace {

const char* const kRoutineWords[DL_OFX_NUM_ROUTINES] = {
    "global", "open", "close", "fetch", "insert", "update", "delete", "remove", "rename"};

bool Dl_ofx_debug_read = false;

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

// ------------------------------------------------------------ trace switches

using dl::drv::flag_of;
using dl::drv::kDebugTemplate;
using dl::drv::kSwRows;
using dl::drv::SW_OFF;

const dl::drv::Switches<dl_ofx_debug_t, DL_OFX_NUM_ROUTINES> kSwitches{
    Dl_ofx_debug, kRoutineWords, "Ofx::debug_config", &dl_ofx_debug_t::routine};

void set_all(int sw, unsigned char value) { kSwitches.set_all(sw, value); }

// ------------------------------------------------------------ by name

void trace_exit(int routine, bool failed, const char* name, const char* text, const char* more,
                const dl_status_t* st) {
  if (!dl_ofx_exit_traced(routine, failed)) return;
  dl_trace_msg("<-%c%s: [%s] [%s]%s [%d %d %d %s]", failed ? '*' : ' ', name, text, more,
               "", st->error, st->warn, st->info, st->buffer);
}

// Interrupt polling of the self-tests: 10132 for SIGINT, 10165 otherwise.
int poll_interrupt(dl_status_t* status, int line) {
  int sig = dl_sys_poll_interrupt(1);
  if (!sig) return 0;
  bool user = sig == 2;
  status->clear();
  status->error = user ? DL_USER_INTERRUPT : DL_TIMEOUT;
  status->info = user ? EINTR : ETIMEDOUT;
  dl_status_stamp(status, __FILE__, nullptr, line);
  return status->error;
}

}  // namespace

namespace dl {

int Ofx::debug_init(Status* status) {
  status->clear();
  MtxGuard guard(Dl_ofx_mtx.obj);
  if (Dl_ofx_debug_read) return 0;
  Dl_ofx_debug_read = true;
  kSwitches.reset();
  const char* value = dl_getenv("DL_OFX_DEBUG");
  if (!value || !*value) return 0;
  char options[DL_OFX_DEBUG_OPTIONS_MAX + 1];
  dl_status_text(options, value);
  Status local(0);
  int rc = debug_config(options, &local);
  dl_trace_msg("%s:  initializing options [%s]", "DL_OFX_DEBUG", options);
  if (rc) dl_trace_msg("%s:  WARNING: invalid options [%s]", "DL_OFX_DEBUG", options);
  return 0;
}

int Ofx::debug_config(const char* option_list, Status* status) {
  status->clear();
  if (!option_list) return DL_NULL_ARG(status, "option_list");
  dl_options_t rows[kSwRows];
  std::memcpy(rows, kDebugTemplate, sizeof rows);
  char copy[DL_OFX_DEBUG_OPTIONS_MAX + 1];
  int words = DL_FILE_OPTIONS(option_list, copy, rows, kSwRows, "option_list", status);
  if (words <= 0) return status->error;
  MtxGuard guard(Dl_ofx_mtx.obj);
  if (!Dl_ofx_debug_read) {
    Status st(0);
    debug_init(&st);
  }
  for (int sw = 0; sw < DL_OFX_NUM_DEBUG_OPTIONS; ++sw) set_all(sw, 0);
  if (rows[SW_OFF].state) {
    for (int sw = 0; sw < SW_OFF; ++sw) {
      if (!rows[sw].state) continue;
      fail(status, DL_OPT_GROUP_CONFLICT, "Ofx::debug_config", __LINE__);
      dl_status_text(status->msgs[0], rows[sw].option);
      dl_status_text(status->msgs[1], "OFF");
      return status->error;
    }
    return 0;
  }
  for (int sw = 0; sw < SW_OFF; ++sw)
    if (rows[sw].state && kSwitches.apply(sw, rows[sw].data, status)) return status->error;
  return 0;
}

int Ofx::debug_settings(char* settings, Status* status) {
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  MtxGuard guard(Dl_ofx_mtx.obj);
  if (!Dl_ofx_debug_read && debug_init(status)) return status->error;
  size_t used = 0;
  for (int sw = 0; sw < DL_OFX_NUM_DEBUG_OPTIONS; ++sw) {
    auto on = [](int r, void* arg) {
      return *flag_of(Dl_ofx_debug[r], *static_cast<int*>(arg)) != 0;
    };
    dl_debug_setting_word(kDebugTemplate[sw].option, DL_OFX_NUM_ROUTINES, kRoutineWords, on, &sw,
                          settings, DL_OFX_SETTINGS_SIZE, &used);
  }
  return 0;
}

// ------------------------------------------------------------ by name

int Ofx::remove(const char* name, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Ofx::remove";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  if (dl_ofx_parms(DL_OFX_REMOVE)) dl_trace_msg("-> %s: [%s] [%s] []", r, name ? name : "", list);
  int dbg = dl_ofx_dbg(DL_OFX_REMOVE);
  {
    Ofx k;
    char words[300];
    char rest[257];
    if (!name) {
      DL_NULL_ARG(status, "filename");
    } else if (!dl_ffl_copy_list(list, nullptr, "option_list", __FILE__, r, __LINE__, status)) {
      dl_snprintf(words, sizeof words, "MULTIFILE=OFF NO_QVL %s", list);
      if (!k.files_names(name, words, DL_OFX_SUFFIX, true, rest, dbg, status))
        k.files_remove(rest, dbg, status);
    }
  }
  trace_exit(DL_OFX_REMOVE, status->error != 0, r, name ? name : "", "", status);
  return status->error;
}

int Ofx::rename(const char* from, const char* to, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Ofx::rename";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  if (dl_ofx_parms(DL_OFX_RENAME))
    dl_trace_msg("-> %s: [%s] [%s] [%s] []", r, from ? from : "", to ? to : "", list);
  int dbg = dl_ofx_dbg(DL_OFX_RENAME);
  {
    Ofx a;
    Ofx b;
    char words[300];
    char rest[257];
    char rest_b[257];
    if (!from || !to) {
      DL_NULL_ARG(status, from ? "to" : "from");
    } else if (!dl_ffl_copy_list(list, nullptr, "option_list", __FILE__, r, __LINE__, status)) {
      dl_snprintf(words, sizeof words, "MULTIFILE=OFF NO_QVL %s", list);
      if (!a.files_names(from, words, DL_OFX_SUFFIX, true, rest, dbg, status) &&
          !b.files_names(to, words, DL_OFX_SUFFIX, true, rest_b, dbg, status))
        a.files_rename(&b, rest, dbg, status);
    }
  }
  if (dl_ofx_exit_traced(DL_OFX_RENAME, status->error != 0))
    dl_trace_msg("<-%c%s: [%s] [%s] [%s] [%d %d %d %s]", status->error ? '*' : ' ', r,
                 from ? from : "", to ? to : "", list, status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

int Ofx::filesize(const char* name, const char* option_list, off64_t* size, Status* status) {
  status->clear();
  const char* r = "Ofx::filesize";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  if (dl_ofx_parms(DL_OFX_GLOBAL)) dl_trace_msg("-> %s: [%s] [%s] [] []", r, name ? name : "", list);
  int dbg = dl_ofx_dbg(DL_OFX_GLOBAL);
  if (size) *size = 0;
  {
    Ofx k;
    char words[300];
    char rest[257];
    if (!name || !size) {
      DL_NULL_ARG(status, name ? "size" : "filename");
    } else if (!dl_ffl_copy_list(list, nullptr, "option_list", __FILE__, r, __LINE__, status)) {
      dl_snprintf(words, sizeof words, "MULTIFILE=OFF NO_QVL %s", list);
      if (!k.files_names(name, words, DL_OFX_SUFFIX, true, rest, dbg, status))
        k.files_size(size, rest, dbg, status);
    }
  }
  if (dl_ofx_exit_traced(DL_OFX_GLOBAL, status->error != 0))
    dl_trace_msg("<-%c%s: [%s] [%s] [%ld] [%d %d %d %s]", status->error ? '*' : ' ', r,
                 name ? name : "", list, static_cast<long>(size ? *size : 0), status->error,
                 status->warn, status->info, status->buffer);
  return status->error;
}

int Ofx::recognize_file(const char* name, char* out, Status* status) {
  status->clear();
  if (out) out[0] = '\0';
  if (!out) return DL_NULL_ARG(status, "new_filename");
  if (init(status)) return status->error;
  if (!name) return DL_NULL_ARG(status, "filename");
  size_t len = std::strlen(name);
  if (len > DL_FFL_NAME_MAX) return 0;
  dl_filename_t parts;
  dl_disassemble_filename(name, &parts);
  if (!std::strcmp(parts.extension, DL_OFX_SUFFIX)) {
    std::memcpy(out, name, len + 1);
    return 0;
  }
  dl_finfo_t fi;
  if (dl_finfo(name, &fi, 0, status)) return status->error;
  if (fi.type == DL_FILE_TYPE_DIR) return 0;
  Status local(0);
  int h = dl_iopen(name, O_RDONLY, "", 0, &local, __FILE__, __LINE__);
  if (h < 0) return 0;
  char head[DL_OFX_SENTINEL_SIZE] = {};
  int n = dl_read(h, head, DL_OFX_SENTINEL_SIZE, 0, &local);
  if (n == DL_OFX_SENTINEL_SIZE && !std::memcmp(head, DL_OFX_SENTINEL, DL_OFX_SENTINEL_SIZE))
    std::memcpy(out, name, len + 1);
  dl_iclose(h, 0, &local, __FILE__, __LINE__);
  return 0;
}

int Ofx::definition(FflDefinition* def, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Ofx::definition";
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  if (!def) return DL_NULL_ARG(status, "def");
  const char* physical = def->tbl.physical ? def->tbl.physical : "";
  if (dl_ofx_parms(DL_OFX_GLOBAL)) dl_trace_msg("-> %s: [%s] [%s] []", r, physical, list);
  char** names = nullptr;
  int count = 0;
  int wild = 0;
  char* text = nullptr;
  Ofx x;
  if (!dl_parse_fileset(physical, 1, 1, &names, &count, &wild, 0, status)) {
    size_t bytes = 256 * static_cast<size_t>(count > 0 ? count : 1);
    text = static_cast<char*>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, bytes, 0, __FILE__, __LINE__));
    if (!text) dl_ffl_nomem(status, "physical", bytes, __FILE__, r, __LINE__);
    size_t used = 0;
    for (int i = 0; text && i < count && !status->error; ++i) {
      if (i) x.close(status);
      if (status->error || x.open(names[i], list, nullptr, 0, nullptr, status)) break;
      char one[256];
      const Tbl* held = x.get_tbl();
      if (held && held->physical && *held->physical) {
        dl_status_text(one, held->physical);
      } else {
        dl_filename_t parts;
        dl_disassemble_filename(x.filename, &parts);
        if (std::strcmp(parts.extension, DL_OFX_SUFFIX) != 0) {
          fail(status, DL_OFX_BAD_FILE, r, __LINE__);
          dl_snprintf(status->buffer, sizeof status->buffer, "unknown extension %s",
                      parts.extension);
          break;
        }
        size_t keep = std::strlen(x.filename) - std::strlen(parts.extension);
        if (keep >= sizeof one) keep = sizeof one - 1;
        std::memcpy(one, x.filename, keep);
        one[keep] = '\0';
      }
      size_t n = std::strlen(one);
      if (used + n + 2 > bytes) {
        fail(status, DL_BUFFER_TOO_SMALL, r, __LINE__);
        status->info = static_cast<int>(used + n + 2);
        break;
      }
      if (used) text[used++] = ',';
      std::memcpy(text + used, one, n + 1);
      used += n;
    }
  }
  if (!status->error && text) {
    int hid = dl_tbl_hid(def->mem_handle);
    char* p = dl_mem_istrdup(hid, text, __FILE__, __LINE__);
    if (!p) {
      dl_ffl_nomem(status, "def->tbl.physical", std::strlen(text) + 1, __FILE__, r, __LINE__);
    } else {
      if (def->tbl.physical) dl_mem_ifree(hid, def->tbl.physical, __FILE__, __LINE__);
      def->tbl.physical = p;
      def->type = 0;
      Ffl::definition(def, list, status);
    }
  }
  if (names) dl_scandir_free(names);
  if (text) dl_mem_ifree(DL_MEM_DATA_HANDLE, text, __FILE__, __LINE__);
  Status later(0);
  x.close(status->error ? &later : status);
  trace_exit(DL_OFX_GLOBAL, status->error != 0, r, physical, "", status);
  return status->error;
}

// ------------------------------------------------------------ self-tests

namespace {

// The test table: one CHARACTER column of `length` bytes.
int test_table(Tbl* t, int hid, int length, Status* status) {
  if (!t->cols) {
    t->cols = dl_tbl_new_array<Col>(hid, 1, __FILE__, __LINE__);
    if (!t->cols) return dl_ffl_nomem(status, "tbl->cols", sizeof(Col), __FILE__, "Ofx::run_tests", __LINE__);
    t->num_cols = 1;
    dl_status_text(t->name, "TEST_TABLE");
    dl_status_text(t->cols[0].name, "TEST_COLUMN");
    t->cols[0].datatype = 100;
    t->cols[0].occurrences = 1;
  }
  t->cols[0].length = length;
  t->calculate_derived();
  return 0;
}

bool check_offsets(const int64_t* got, const int64_t* want, const unsigned int* rows,
                   unsigned int n) {
  for (unsigned int i = 0; i < n; ++i) {
    if (got[i] == want[rows[i] - 1]) continue;
    std::printf("Retrieved incorrect offsets (%u %ld %ld)\n", i, static_cast<long>(got[i]),
                static_cast<long>(want[rows[i] - 1]));
    return false;
  }
  return true;
}

// Fetches every row 1..n of `x` and compares with `want`.
int fetch_check(Ofx* x, unsigned int n, const unsigned int* rows, int64_t* got,
                const int64_t* want, Status* status) {
  if (x->fetch(n, rows, got, status)) {
    std::printf("Failure retrieving offsets\n");
    return status->error;
  }
  if (!check_offsets(got, want, rows, n)) {
    fail(status, DL_EXCEPTION, "Ofx::open_tests", __LINE__);
    dl_status_text(status->buffer, "Retrieved incorrect offsets");
    return status->error;
  }
  return 0;
}

}  // namespace

int Ofx::open_tests(const Tbl* t, const char* option_list, int num_opens, unsigned int n,
                    Status* status) {
  status->clear();
  const char* r = "Ofx::open_tests";
  const char* list = option_list ? option_list : "";
  if (num_opens < 1 || n < 1) return 0;
  size_t count = static_cast<size_t>(num_opens);
  Ofx* xs = new (std::nothrow) Ofx[count];
  auto* names = static_cast<char(*)[256]>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, count, 256, 0, __FILE__, __LINE__));
  auto* rows = static_cast<unsigned int*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, n * sizeof(unsigned int), 0, __FILE__, __LINE__));
  auto* want = static_cast<int64_t*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, n * sizeof(int64_t), 0, __FILE__, __LINE__));
  auto* got = static_cast<int64_t*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, n * sizeof(int64_t), 0, __FILE__, __LINE__));
  if (!xs) dl_ffl_nomem(status, "ofxs", count * sizeof(Ofx), __FILE__, r, __LINE__);
  else if (!names || !rows) dl_ffl_nomem(status, "rowids", n * sizeof(unsigned int), __FILE__, r, __LINE__);
  else if (!want || !got) dl_ffl_nomem(status, "offsets", n * sizeof(int64_t), __FILE__, r, __LINE__);
  for (unsigned int i = 0; !status->error && i < n; ++i) {
    rows[i] = i + 1;
    want[i] = i;
  }
  char create[300];
  dl_snprintf(create, sizeof create, "CREATE NOOVERWRITE STORAGE_METHOD=OFFSETS %s", list);
  for (size_t i = 0; !status->error && i < count; ++i) {
    dl_tempnam(nullptr, "tofx", names[i], DL_OFX_SUFFIX);
    if (xs[i].open(names[i], create, t, 0, nullptr, status)) {
      std::printf("Unable to open ofx file: %d\n", status->error);
      names[i][0] = '\0';
      break;
    }
    if (xs[i].insert(n, want, status)) {
      std::printf("Failure recording offsets\n");
      break;
    }
    if (fetch_check(&xs[i], n, rows, got, want, status) || poll_interrupt(status, __LINE__)) break;
  }
  // With every index still open: check again, then reopen each one read
  // only and once more with the test's own options.
  const char* again[] = {"READ_ONLY", list};
  for (size_t i = 0; !status->error && i < count; ++i) {
    if (fetch_check(&xs[i], n, rows, got, want, status) || xs[i].close(status)) break;
    for (const char* words : again) {
      if (xs[i].open(names[i], words, nullptr, 0, nullptr, status)) {
        std::printf("Unable to open ofx file: %d\n", status->error);
        break;
      }
      if (fetch_check(&xs[i], n, rows, got, want, status) || xs[i].close(status)) break;
    }
    if (!status->error) poll_interrupt(status, __LINE__);
  }
  for (size_t i = 0; xs && names && i < count; ++i) {
    Status later(0);
    xs[i].close(&later);
    if (names[i][0]) dl_remove(names[i], "", 0, &later);
  }
  delete[] xs;
  for (void* p : {static_cast<void*>(names), static_cast<void*>(rows), static_cast<void*>(want),
                  static_cast<void*>(got)})
    if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
  return status->error;
}

int Ofx::offset_test(const Tbl* t, const char* option_list, unsigned int per_fetch,
                     unsigned int num, const int64_t* want, Status* status) {
  status->clear();
  const char* r = "Ofx::offset_test";
  if (!want || num == 0) return 0;
  if (per_fetch < 1) per_fetch = 1;
  auto* rows = static_cast<unsigned int*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, per_fetch * sizeof(unsigned int), 0, __FILE__, __LINE__));
  auto* got = static_cast<int64_t*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, per_fetch * sizeof(int64_t), 0, __FILE__, __LINE__));
  if (!rows || !got) dl_ffl_nomem(status, "rowids", per_fetch * sizeof(int64_t), __FILE__, r, __LINE__);
  Ofx x;
  char name[512];
  char words[300];
  dl_snprintf(words, sizeof words,
              "CREATE NOOVERWRITE EXCLUSIVE DELETE_ON_CLOSE STORAGE_METHOD=OFFSETS %s",
              option_list ? option_list : "");
  dl_tempnam(nullptr, "tofx", name, DL_OFX_SUFFIX);
  if (!status->error && x.open(name, words, t, 0, nullptr, status))
    std::printf("Unable to open ofx file: %d\n", status->error);
  unsigned int done = 0;
  unsigned int batch = 1;
  while (!status->error && done < num) {
    unsigned int size = batch < num - done ? batch : num - done;
    unsigned int start = done;
    if (x.insert(size, want + done, status)) {
      std::printf("Failure recording offsets\n");
      break;
    }
    done += size;
    if (batch < 65536) batch *= 2;
    else batch = static_cast<unsigned int>(dl_rand32()) % 1048576u + 1;
    if (start > 32 && start % 4096 == 0) {
      unsigned int k = static_cast<unsigned int>(dl_rand32()) % per_fetch;
      for (unsigned int i = 0; i < k; ++i)
        rows[i] = 1 + static_cast<unsigned int>(dl_rand32()) % (start - 1);
      if (k && x.fetch(k, rows, got, status)) {
        std::printf("Failure retrieving offsets\n");
        break;
      }
      if (k && !check_offsets(got, want, rows, k)) {
        std::printf("Retrieved incorrect offsets\n");
        fail(status, DL_EXCEPTION, r, __LINE__);
        dl_status_text(status->buffer, "Retrieved incorrect offsets");
        break;
      }
    }
    poll_interrupt(status, __LINE__);
  }
  for (unsigned int first = 1; !status->error && first <= num; first += per_fetch) {
    unsigned int k = num - first + 1 < per_fetch ? num - first + 1 : per_fetch;
    for (unsigned int i = 0; i < k; ++i) rows[i] = first + i;
    if (fetch_check(&x, k, rows, got, want, status) || poll_interrupt(status, __LINE__)) break;
  }
  Status later(0);
  x.close(status->error ? &later : status);
  if (rows) dl_mem_ifree(DL_MEM_DATA_HANDLE, rows, __FILE__, __LINE__);
  if (got) dl_mem_ifree(DL_MEM_DATA_HANDLE, got, __FILE__, __LINE__);
  return status->error;
}

int Ofx::run_tests(const char* option_list, Status* status) {
  status->clear();
  const char* r = "Ofx::run_tests";
  enum { NUM_OPENS, NUM_ROWIDS, NUM_OFFSETS, ALL_TESTS, OPEN_TESTS, OFFSET_TESTS, kRows };
  dl_options_t rows[kRows] = {
      {0, "NUM_OPENS", 0, 0, 1, nullptr, 0},  {0, "NUM_ROWIDS", 0, 0, 1, nullptr, 0},
      {0, "NUM_OFFSETS", 0, 0, 1, nullptr, 0}, {0, "ALL_TESTS", 3, 0, 0, nullptr, 0},
      {0, "OPEN_TESTS", 4, 0, 0, nullptr, 0}, {0, "OFFSET_TESTS", 6, 0, 0, nullptr, 0}};
  char copy[DL_OFX_DEBUG_OPTIONS_MAX + 1];
  if (DL_FILE_OPTIONS(option_list, copy, rows, kRows, "option_list", status) < 0)
    return status->error;
  if (init(status)) return status->error;
  long values[3] = {1024, 1024, 1000000};
  for (int i : {NUM_OPENS, NUM_ROWIDS, NUM_OFFSETS}) {
    if (!rows[i].state) continue;
    const char* v = rows[i].data ? rows[i].data : "";
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v, &end, 10);
    if (!*v || *end || errno || n < 1 || n > INT_MAX) {
      fail(status, DL_OPT_BAD_SYNTAX, r, __LINE__);
      dl_status_text(status->msgs[0], rows[i].option);
      dl_status_text(status->msgs[1], v);
      return status->error;
    }
    values[i] = n;
  }
  bool all = rows[ALL_TESTS].state || (!rows[OPEN_TESTS].state && !rows[OFFSET_TESTS].state);
  int hid = dl_mem_inew_handle("", DL_OFX_MEM_TAG, __FILE__, __LINE__);
  if (hid <= 0) return fail(status, dl_mem_error(), r, __LINE__);
  Tbl t;
  int failures = 0;
  if (test_table(&t, hid, 32, status)) {
    dl_mem_idel_handle(hid, __FILE__, __LINE__);
    return status->error;
  }
  auto interrupted = [&](const Status& s) {
    return s.error == DL_USER_INTERRUPT || s.error == DL_TIMEOUT;
  };
  if (all || rows[OPEN_TESTS].state) {
    Status st(0);
    open_tests(&t, "", static_cast<int>(values[NUM_OPENS]),
               static_cast<unsigned int>(values[NUM_ROWIDS]), &st);
    std::printf("Test of %ld opens %s\n", values[NUM_OPENS], st.error ? "FAILED" : "passed");
    if (interrupted(st)) {
      status->copy(&st);
      dl_mem_idel_handle(hid, __FILE__, __LINE__);
      return status->error;
    }
    if (st.error) ++failures;
  }
  if (all || rows[OFFSET_TESTS].state) {
    size_t n = static_cast<size_t>(values[NUM_OFFSETS]);
    auto* offs = static_cast<int64_t*>(dl_mem_imalloc(hid, n * sizeof(int64_t), 0, __FILE__, __LINE__));
    if (!offs) {
      std::printf("Unable to malloc offsets: %d\n", DL_NO_MEMORY);
      n = 0;
      ++failures;
    }
    unsigned int per_fetch = static_cast<unsigned int>(values[NUM_ROWIDS]);
    for (int len = 8; n && len <= 1048576; len *= 2) {
      if (test_table(&t, hid, len, status)) break;
      for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < n; ++i) {
          if (pass == 0) offs[i] = static_cast<int64_t>(i);
          else if (pass == 1) offs[i] += len;
          else offs[i] += static_cast<unsigned int>(dl_rand32()) % static_cast<unsigned int>(len);
        }
        Status st(0);
        offset_test(&t, "", per_fetch, static_cast<unsigned int>(n), offs, &st);
        const char* verdict = st.error ? "FAILED" : "passed";
        if (pass < 2)
          std::printf("Test with data: %7d and column reclen: %7d %s\n", pass ? len : 1, len,
                      verdict);
        else
          std::printf("Test with data:  random and column reclen: %7d %s\n", len, verdict);
        if (interrupted(st)) {
          status->copy(&st);
          dl_mem_idel_handle(hid, __FILE__, __LINE__);
          return status->error;
        }
        if (st.error) ++failures;
      }
    }
  }
  std::printf("All tests have been run with %d failures\n", failures);
  std::fflush(stdout);
  dl_mem_idel_handle(hid, __FILE__, __LINE__);
  return status->error;
}

}  // namespace dl
