// A test-only access layer for the query cache tests: it exports the 44
// routines of the access-layer routine table and their client twins, so
// that the routine table loads it as the native variant. Six routines work
// (ktopencursor, ktexecsql, ktdescribe, ktcursorinfo, ktexport,
// ktclosecursor): every statement answers the same two-column result of
// ROWS known rows, and the export writes them into a paged result-table
// file through dl::Ost. The others fail. Every call is recorded.
// Never installed: the tests point VORQUAL_LIBS at its folder.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dlhdc.h"
#include "dloption.h"
#include "dlost.h"
#include "vorqual/ktstatus.h"

namespace {

struct Settings {
  int rows = 50;                // rows of every result
  int width = 16;               // length of the character column
  uint64_t expected = 50;       // the summary's expected count
  int reliable = 1;             // the summary's count_is_reliable
  std::string names[2] = {"ID", "NAME"};
  std::string fail;             // a routine that fails (11001)
};

std::mutex mtx;
Settings settings;
std::string log_text;  // one line per call: routine, tab, arguments
int next_cursor = 7;
int cursor_instance[64];

void record(const char* routine, const std::string& args) {
  log_text += routine;
  log_text += '\t';
  log_text += args;
  log_text += '\n';
}

int failed(ktstatus_t* st, int error, const char* routine) {
  st->error = error;
  std::snprintf(st->buffer, sizeof st->buffer, "%s", routine);
  std::snprintf(st->location, sizeof st->location, "ktlib.cpp(%s):0", routine);
  return error;
}

// The configured failure of a working routine.
bool fails(const char* routine, ktstatus_t* st) {
  if (settings.fail != routine) return false;
  failed(st, 11001, routine);
  return true;
}

int data_reclen() { return 4 + settings.width; }

void select_list(ktselect_list* sel) {
  std::memset(sel, 0, 2 * sizeof *sel);
  for (int i = 0; i < 2; ++i) {
    sel[i].type = 1;
    std::snprintf(sel[i].select_item.column.column, sizeof sel[i].select_item.column.column, "%s",
                  settings.names[i].c_str());
    sel[i].datatype = sel[i].req_datatype = i == 0 ? DL_DT_INTEGER : DL_DT_CHARACTER;
    sel[i].length = sel[i].req_length = i == 0 ? 4 : settings.width;
    sel[i].occurrences = 1;
    sel[i].offset = sel[i].req_offset = i == 0 ? 0 : 4;
  }
}

void make_row(int i, unsigned char* out) {
  int32_t id = i + 1;
  std::memcpy(out, &id, 4);
  std::string text = "row " + std::to_string(i + 1);
  std::memset(out + 4, ' ', static_cast<size_t>(settings.width));
  std::memcpy(out + 4, text.data(), std::min(text.size(), static_cast<size_t>(settings.width)));
}

std::string str(const char* s) { return s ? s : "(null)"; }

// The export: a paged result-table file of the result, under the options
// the query cache sent.
int write_ost(const char* options, const char* filename, ktstatus_t* st) {
  enum { OST, DOE, NOQVL, NOROWIDS, DELETES, NAME, NIS, COMP, INDEXBY, CONST, kRows };
  dl_options_t rows[kRows] = {
      {0, "OST", 0, 0, 0, nullptr, 0},           {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
      {0, "NO_QVL", 0, 0, 0, nullptr, 0},        {0, "NOROWIDS", 0, 0, 0, nullptr, 0},
      {0, "DELETES", 0, 0, 1, nullptr, 0},       {0, "TBL_NAME", 0, 0, 1, nullptr, 0},
      {0, "NULL_INDICATORS", 0, 0, 1, nullptr, 0}, {0, "COMPRESSION", 0, 0, 1, nullptr, 0},
      {0, "INDEXBY", 0, 0, 1, nullptr, 0},       {0, "PRIMARY_CONST", 0, 0, 1, nullptr, 0}};
  std::vector<char> copy(options, options + std::strlen(options) + 1);
  dl::Status engine(0);
  if (dl_process_options(copy.data(), rows, kRows, &engine) < 0) {
    *st = engine;
    return st->error;
  }
  ktselect_list sel[2];
  select_list(sel);
  dl::Tbl tbl;
  dl::Status s(0);
  char opts[200];
  std::snprintf(opts, sizeof opts, "DELETES=%s NULL_INDICATORS=%s COMPRESSION=%s",
                rows[DELETES].data ? rows[DELETES].data : "ON",
                rows[NIS].data ? rows[NIS].data : "ON", rows[COMP].data ? rows[COMP].data : "AUTO");
  if (!tbl.from_select_list(2, sel, false, 0, &s)) {
    std::snprintf(tbl.name, sizeof tbl.name, "%s", rows[NAME].data ? rows[NAME].data : "");
    if (!tbl.process_options(DL_FFL_TYPE_OST, opts, nullptr, &s) && rows[INDEXBY].data &&
        rows[INDEXBY].data[0])
      tbl.idxs_from_string(rows[INDEXBY].data, 0, &s);
    if (!s.error && rows[CONST].data && rows[CONST].data[0])
      tbl.consts_from_string(rows[CONST].data, 0, &s);
  }
  if (!s.error) {
    std::string words = "CREATE NOOVERWRITE PRIVATE";
    if (rows[DOE].state) words += " DELETE_ON_EXIT";
    if (rows[NOQVL].state) words += " NO_QVL";
    if (rows[NOROWIDS].state) words += " NOROWIDS";
    dl::Ost ost;
    if (!ost.open(filename, words.c_str(), &tbl, &s)) {
      std::vector<unsigned char> buf(static_cast<size_t>(data_reclen()));
      for (int i = 0; i < settings.rows && !s.error; ++i) {
        make_row(i, buf.data());
        ost.insert(1, buf.data(), &s);
      }
      dl::Status later(0);
      ost.close(s.error ? &later : &s);
    }
  }
  tbl.release(0);
  if (s.error) *st = s;
  return st->error;
}

}  // namespace

extern "C" {

// ---- control of the test library

// Words: ROWS=n WIDTH=n EXPECTED=n RELIABLE=0|1 FAIL=routine; RESET first
// restores the defaults and forgets the calls.
__attribute__((visibility("default"))) int ktlib_configure(const char* words) {
  std::lock_guard<std::mutex> g(mtx);
  std::string w = words ? words : "";
  size_t at = 0;
  while (at < w.size()) {
    size_t end = w.find(' ', at);
    if (end == std::string::npos) end = w.size();
    std::string word = w.substr(at, end - at);
    at = end + 1;
    size_t eq = word.find('=');
    std::string key = word.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "RESET") {
      settings = Settings();
      log_text.clear();
    } else if (key == "ROWS") settings.rows = std::atoi(value.c_str());
    else if (key == "WIDTH") settings.width = std::atoi(value.c_str());
    else if (key == "EXPECTED") settings.expected = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "RELIABLE") settings.reliable = std::atoi(value.c_str());
    else if (key == "FAIL") settings.fail = value;
    else if (!key.empty()) return -1;
  }
  return 0;
}

// The names of the two columns (an integer, then a character column).
__attribute__((visibility("default"))) void ktlib_names(const char* first, const char* second) {
  std::lock_guard<std::mutex> g(mtx);
  settings.names[0] = first;
  settings.names[1] = second;
}

// The calls made so far, one line each: routine, a tab and the arguments.
__attribute__((visibility("default"))) int ktlib_calls(char* buffer, int size) {
  std::lock_guard<std::mutex> g(mtx);
  int need = static_cast<int>(log_text.size()) + 1;
  if (size < need) return -need;
  std::memcpy(buffer, log_text.c_str(), log_text.size() + 1);
  return need - 1;
}

// Row i of every result (data_reclen bytes: a 4-byte integer and the text).
__attribute__((visibility("default"))) int ktlib_row(int i, void* buffer) {
  std::lock_guard<std::mutex> g(mtx);
  make_row(i, static_cast<unsigned char*>(buffer));
  return data_reclen();
}

// ---- the routines that work

__attribute__((visibility("default"))) int ktopencursor(int instance, const char* options,
                                                         ktstatus_t* st, int* cursor) {
  std::lock_guard<std::mutex> g(mtx);
  std::memset(st, 0, sizeof *st);
  record("ktopencursor", std::to_string(instance) + " [" + str(options) + "]");
  if (fails("ktopencursor", st)) return st->error;
  *cursor = next_cursor++;
  cursor_instance[*cursor % 64] = instance;
  st->cursor = *cursor;
  return 0;
}

__attribute__((visibility("default"))) int ktexecsql(int cursor, const char* options,
                                                      ktstatus_t* st, const char* statement) {
  std::lock_guard<std::mutex> g(mtx);
  std::memset(st, 0, sizeof *st);
  record("ktexecsql", std::to_string(cursor) + " [" + str(options) + "] [" + str(statement) + "]");
  if (fails("ktexecsql", st)) return st->error;
  if (std::strncmp(statement, "update statistics", 17) != 0) st->data[2] = 2;
  return 0;
}

__attribute__((visibility("default"))) int ktdescribe(int cursor, const char* options,
                                                       ktstatus_t* st, int count,
                                                       ktselect_list* sel) {
  std::lock_guard<std::mutex> g(mtx);
  std::memset(st, 0, sizeof *st);
  record("ktdescribe", std::to_string(cursor) + " [" + str(options) + "] " + std::to_string(count));
  if (fails("ktdescribe", st)) return st->error;
  if (count < 2) return failed(st, DL_BUFFER_TOO_SMALL, "ktdescribe");
  select_list(sel);
  st->count = 2;
  return 0;
}

__attribute__((visibility("default"))) int ktcursorinfo(int cursor, const char* options,
                                                         ktstatus_t* st, int length, void* buffer) {
  std::lock_guard<std::mutex> g(mtx);
  std::memset(st, 0, sizeof *st);
  std::string o = str(options);
  record("ktcursorinfo", std::to_string(cursor) + " [" + o + "] " + std::to_string(length));
  if (fails("ktcursorinfo", st)) return st->error;
  bool summary = o.find("SUMMARY") != std::string::npos;
  bool list = o.find("SELECT_LIST") != std::string::npos;
  int total = DL_HDC_KTCURSOR_SIZE + DL_HDC_KTCSR_SUMMARY_SIZE + 2 * DL_HDC_KTSELECT_LIST_SIZE;
  int need = DL_HDC_KTCURSOR_SIZE + (summary ? DL_HDC_KTCSR_SUMMARY_SIZE : 0) +
             (list ? 2 * DL_HDC_KTSELECT_LIST_SIZE : 0);
  if (length < need) {
    failed(st, DL_BUFFER_TOO_SMALL, "ktcursorinfo");
    st->info = need;
    return st->error;
  }
  auto* c = static_cast<char*>(buffer);
  std::memset(c, 0, static_cast<size_t>(need));
  auto* head = reinterpret_cast<dl_hdc_ktcursor*>(c);
  head->instance = cursor_instance[cursor % 64];
  head->total_size = total;
  head->num_select_list = 2;
  int at = DL_HDC_KTCURSOR_SIZE;
  if (summary) {
    head->summary_offset = at;
    auto* sum = reinterpret_cast<dl_hdc_ktcsr_summary*>(c + at);
    sum->expected_count = settings.expected;
    sum->count_is_reliable = settings.reliable;
    at += DL_HDC_KTCSR_SUMMARY_SIZE;
  }
  if (list) {
    head->select_list_offset = at;
    head->select_list_size = DL_HDC_KTSELECT_LIST_SIZE;
    select_list(reinterpret_cast<ktselect_list*>(c + at));
  }
  st->bufflen = static_cast<uint32_t>(need);
  return 0;
}

__attribute__((visibility("default"))) int ktexport(int cursor, const char* options,
                                                     ktstatus_t* st, const char* node,
                                                     const char* filename) {
  std::lock_guard<std::mutex> g(mtx);
  std::memset(st, 0, sizeof *st);
  record("ktexport", std::to_string(cursor) + " [" + str(options) + "] [" + str(node) + "] [" +
                         str(filename) + "]");
  if (fails("ktexport", st)) return st->error;
  return write_ost(options, filename, st);
}

__attribute__((visibility("default"))) int ktclosecursor(int cursor, const char* options,
                                                          ktstatus_t* st) {
  std::lock_guard<std::mutex> g(mtx);
  std::memset(st, 0, sizeof *st);
  record("ktclosecursor", std::to_string(cursor) + " [" + str(options) + "]");
  return 0;
}

}  // extern "C"

// ---- the other slots and every client twin: not offered here

#define KTLIB_REFUSED(name) \
  extern "C" __attribute__((visibility("default"))) int name() { return DL_NOT_SUPPORTED; }
#define KTLIB_TWIN(verb) KTLIB_REFUSED(CLkt##verb)
#define KTLIB_BOTH(verb) KTLIB_REFUSED(kt##verb) KTLIB_TWIN(verb)

KTLIB_BOTH(connect) KTLIB_BOTH(disconnect) KTLIB_TWIN(opencursor) KTLIB_TWIN(closecursor)
KTLIB_BOTH(qualify) KTLIB_BOTH(join) KTLIB_BOTH(select) KTLIB_TWIN(describe) KTLIB_BOTH(bind)
KTLIB_TWIN(execsql) KTLIB_BOTH(execdb) KTLIB_BOTH(assignvalues) KTLIB_BOTH(fetch)
KTLIB_TWIN(export) KTLIB_BOTH(fetchkeys) KTLIB_BOTH(insert) KTLIB_BOTH(update)
KTLIB_BOTH(delete) KTLIB_BOTH(updatewhere) KTLIB_BOTH(deletewhere) KTLIB_BOTH(insertindex)
KTLIB_BOTH(updateindex) KTLIB_BOTH(deleteindex) KTLIB_BOTH(begin) KTLIB_BOTH(savepoint)
KTLIB_BOTH(rollback) KTLIB_BOTH(commit) KTLIB_BOTH(error) KTLIB_BOTH(message)
KTLIB_BOTH(debug) KTLIB_BOTH(debugsettings) KTLIB_BOTH(version) KTLIB_BOTH(command)
KTLIB_BOTH(external) KTLIB_BOTH(environmentinfo) KTLIB_BOTH(databaseinfo)
KTLIB_BOTH(tableinfo) KTLIB_BOTH(indexinfo) KTLIB_TWIN(cursorinfo) KTLIB_BOTH(columnlistinfo)
KTLIB_BOTH(statementinfo) KTLIB_BOTH(settingsinfo) KTLIB_BOTH(explainplan) KTLIB_BOTH(helper)
