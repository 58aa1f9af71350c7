// The catalogue's trace categories and switches (EA_DEBUG), per-object trace
// records, clocks and the settings report.
#include "eadebug.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dltrace.h"
#include "dlutstr.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "eacache.h"
#include "eadrv.h"

ea_debug Ea_debug[EA_DBG_CATEGORIES];
int Ea_debug_initialized = 0;
char Ea_dump_objects[257];
char Ea_dump_options[257];
const char Ea_dashes[] = "-------------------";

namespace {

int Ea_trace_mem = 0;  // handle of the trace records ("ET")

const char* const kCategoryNames[EA_DBG_CATEGORIES] = {
    "global", "drv", "cache", "connect", "disconnect",
    "select", "fetch", "show", "dbinfo", "message"};

const char* const kTypeNames[] = {"ENV", "UCL", "USR", "DB ", "TBL", "IDX", "COL"};
const char* const kActionNames[] = {"Cn", "Dr", "Gt", "Gf", "Ex", "Rg",
                                    "Rl", "Ig", "Il", "Sl", "Fr"};

// The switches in the order ea_debug_config applies them.
struct Switch {
  const char* name;
  uint8_t ea_debug::*field;
};
const Switch kSwitches[] = {
    {"PARMS", &ea_debug::parms},         {"CLOCKS", &ea_debug::clocks},
    {"CTRLBLKS", &ea_debug::ctrlblks},   {"DEBUG", &ea_debug::debug},
    {"EXCEPTIONS", &ea_debug::exceptions}, {"MEMORY", &ea_debug::memory},
    {"NESTED", &ea_debug::nested},       {"TRACE", &ea_debug::trace},
};
const int kNumSwitches = 8;
const int kOffRow = 8;  // row of OFF in the EA_DEBUG table

const dl_options_t kDebugTable[] = {
    {0, "PARMS", 0, 0, 2, nullptr, 0},    {0, "CLOCKS", 0, 0, 2, nullptr, 0},
    {0, "CTRLBLKS", 0, 0, 2, nullptr, 0}, {0, "DEBUG", 0, 0, 2, nullptr, 0},
    {0, "EXCEPTIONS", 0, 0, 2, nullptr, 0}, {0, "MEMORY", 0, 0, 2, nullptr, 0},
    {0, "NESTED", 0, 0, 2, nullptr, 0},   {0, "TRACE", 0, 0, 2, nullptr, 0},
    {0, "OFF", 0, 0, 0, nullptr, 0},
};

const dl_options_t kDumpTable[] = {
    {0, "OBJECTS", 0, 0, 1, nullptr, 0},
    {0, "OPTIONS", 0, 0, 1, nullptr, 0},
};

// Checks an option-list argument: 10036 when null, 10037 when too long.
int check_option_list(const char* list, dl::Status* status) {
  if (!list) {
    DL_FAIL(status, DL_NULL_ARGUMENT);
    dl_status_text(status->buffer, "passed_option_list");
    dl_status_text(status->msgs[0], "passed_option_list");
    return status->error;
  }
  size_t n = std::strlen(list);
  if (n <= EA_DEBUG_OPTIONS_MAX) return 0;
  DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
  status->info = static_cast<int>(n);
  dl_status_text(status->buffer, "passed_option_list");
  return status->error;
}

// Checks the list, copies it into options (the values parsed into the table
// point there) and parses it against a fresh copy of proto. Returns the
// number of words, or -1 with the status filled.
template <size_t N>
int parse_option_list(const char* list, const dl_options_t (&proto)[N],
                      char (&options)[EA_DEBUG_OPTIONS_MAX + 1], dl_options_t (&table)[N],
                      dl::Status* status) {
  if (check_option_list(list, status)) return -1;
  dl_strncpy(options, list, sizeof options);
  std::memcpy(table, proto, sizeof table);
  dl::Status st(0);
  int words = dl_process_options(options, table, static_cast<int>(N), &st);
  if (words < 0) status->copy(&st);
  return words;
}

// The category a word of a switch value names, or -1.
int category_of(const char* word) {
  const char* w = word;
  if (std::strncmp(w, "ea_", 3) == 0)
    w += 3;
  else if (std::strncmp(w, "ea", 2) == 0 && w[2] != '_')
    w += 2;
  for (int i = 0; i < EA_DBG_CATEGORIES; ++i)
    if (std::strcmp(w, kCategoryNames[i]) == 0) return i;
  return -1;
}

// Applies a switch's value list: "cache,connect" or "not fetch".
int apply_switch_value(uint8_t ea_debug::*field, const char* value, dl::Status* status) {
  char words[EA_DEBUG_OPTIONS_MAX + 1];
  dl_strncpy(words, value, sizeof words);
  dl_locale_strlwr(words);
  bool negate = false;
  int position = 0;
  for (char* save = nullptr, *w = strtok_r(words, ", \t", &save); w;
       w = strtok_r(nullptr, ", \t", &save), ++position) {
    if (std::strcmp(w, "not") == 0) {
      if (position != 0) {
        DL_FAIL(status, DL_DEBUG_MISPLACED_NOT);
        dl_status_text(status->buffer, "not");
        return status->error;
      }
      negate = true;
      for (auto& d : Ea_debug) d.*field = 1;
      continue;
    }
    int c = category_of(w);
    if (c < 0) {
      DL_FAIL(status, DL_DEBUG_UNKNOWN_NAME);
      dl_status_text(status->buffer, w);
      return status->error;
    }
    Ea_debug[c].*field = negate ? 0 : 1;
  }
  return 0;
}

int apply_switches(const dl_options_t* table, dl::Status* status) {
  for (int s = 0; s < kNumSwitches; ++s) {
    if (!table[s].state) continue;
    uint8_t ea_debug::*field = kSwitches[s].field;
    if (field == &ea_debug::trace && Ea_debug_initialized != 1 &&
        !Ea_debug[EA_DBG_GLOBAL].trace) {
      DL_FAIL(status, EA_TRACE_ONLY_AT_START);
      dl_status_text(status->buffer, "TRACE");
      return status->error;
    }
    Ea_debug[EA_DBG_GLOBAL].*field = 1;
    if (!table[s].data || !table[s].data[0]) {
      for (auto& d : Ea_debug) d.*field = 1;
      continue;
    }
    if (apply_switch_value(field, table[s].data, status)) return status->error;
  }
  return 0;
}

void clear_switches() {
  for (auto& d : Ea_debug) {
    d.parms = d.clocks = d.ctrlblks = d.debug = d.exceptions = d.memory = d.nested = 0;
    if (Ea_debug_initialized == 1) d.trace = 0;
    dl_clock_reset(&d.cumulative_clock);
  }
}

// Reads one start-up variable into its configuration routine; a bad value is
// traced as a warning and forgotten.
void init_from_env(const char* variable, int (*config)(const char*, dl::Status*)) {
  const char* value = dl_getenv(variable);
  if (!value || !value[0]) return;
  char options[EA_DEBUG_OPTIONS_MAX + 1];
  dl_strncpy(options, value, sizeof options);
  dl::Status st(0);
  int err = config(options, &st);
  dl_trace_msg("%s:  initializing options [%s]", variable, options);
  if (err) dl_trace_msg("%s:  WARNING: invalid options [%s]", variable, options);
}

ea_trace_t** trc_field(int type, void* ptr) {
  switch (type) {
    case EA_TRC_ENV: return &static_cast<ea_env*>(ptr)->trc;
    case EA_TRC_UCL: return &static_cast<ea_uclass*>(ptr)->trc;
    case EA_TRC_USR: return &static_cast<ea_user*>(ptr)->trc;
    case EA_TRC_DB: return &static_cast<ea_db*>(ptr)->trc;
    case EA_TRC_TBL: return &static_cast<ea_tbl*>(ptr)->trc;
    case EA_TRC_IDX: return &static_cast<ea_idx*>(ptr)->trc;
    case EA_TRC_COL: return &static_cast<ea_col*>(ptr)->trc;
    default: return nullptr;
  }
}

// Owner counts of the kinds that have them; the others count 0.
void owner_counts(int type, const void* ptr, int* owners, int* indirect) {
  *owners = *indirect = 0;
  switch (type) {
    case EA_TRC_ENV:
      *owners = static_cast<const ea_env*>(ptr)->owners;
      *indirect = static_cast<const ea_env*>(ptr)->indirect_owners;
      break;
    case EA_TRC_DB:
      *owners = static_cast<const ea_db*>(ptr)->owners;
      *indirect = static_cast<const ea_db*>(ptr)->indirect_owners;
      break;
    case EA_TRC_TBL:
      *owners = static_cast<const ea_tbl*>(ptr)->owners;
      *indirect = static_cast<const ea_tbl*>(ptr)->indirect_owners;
      break;
    case EA_TRC_IDX:
      *owners = static_cast<const ea_idx*>(ptr)->owners;
      *indirect = static_cast<const ea_idx*>(ptr)->indirect_owners;
      break;
    default: break;
  }
}

int trace_handle() { return Ea_trace_mem ? Ea_trace_mem : DL_MEM_DATA_HANDLE; }

// Releases a trace record, warning about unbalanced registrations.
void trace_free(int type, void* ptr, ea_trace_t** field) {
  ea_trace_t* t = *field;
  int balance = 0;
  for (int i = 0; i < t->num_locs; ++i) {
    const ea_trace_loc& l = t->locs[i];
    if (!l.line) continue;
    balance += l.counter[EA_ACT_GET_FULL] + l.counter[EA_ACT_REGISTER] +
               l.counter[EA_ACT_IREGISTER] - l.counter[EA_ACT_RELEASE] -
               l.counter[EA_ACT_IRELEASE];
  }
  if (balance && Ea_debug[EA_DBG_CACHE].exceptions)
    dl_trace_msg("   %s: WARNING: Unequal registers/releases for %s %p (%d)", "ea_trace",
                 kTypeNames[type], ptr, balance);
  if (t->locs) dl_mem_ifree(trace_handle(), t->locs, __FILE__, __LINE__);
  dl_mem_ifree(trace_handle(), t, __FILE__, __LINE__);
  *field = nullptr;
}

// The location of the status's caller in a record, appended when new.
ea_trace_loc* trace_location(ea_trace_t* t, const dl::Status* status) {
  const char* file = status->file ? status->file : "";
  for (int i = 0; i < t->num_locs; ++i) {
    ea_trace_loc& l = t->locs[i];
    if (l.line == static_cast<uint16_t>(status->line) && l.file && std::strcmp(l.file, file) == 0)
      return &l;
  }
  if (t->num_locs == t->avail_locs) {
    size_t avail = static_cast<size_t>(t->avail_locs) + 16;
    auto* locs = static_cast<ea_trace_loc*>(
        dl_mem_irecalloc(trace_handle(), t->locs, avail, sizeof(ea_trace_loc),
                         static_cast<size_t>(t->avail_locs), 8, __FILE__, __LINE__));
    if (!locs) return nullptr;
    t->locs = locs;
    t->avail_locs = static_cast<int>(avail);
  }
  ea_trace_loc& l = t->locs[t->num_locs++];
  l.file = file;
  l.line = static_cast<uint16_t>(status->line);
  return &l;
}

}  // namespace

// ---- settings

int ea_debug_init(dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (Ea_debug_initialized != 0) return 0;
  Ea_debug_initialized = 1;
  for (int i = 0; i < EA_DBG_CATEGORIES; ++i) {
    ea_debug& d = Ea_debug[i];
    d.counter = 0;
    d.parms = d.clocks = d.ctrlblks = d.debug = d.exceptions = d.memory = d.nested = d.trace = 0;
    dl_strncpy(d.name, kCategoryNames[i], sizeof d.name);
    dl_clock_reset(&d.clock);
    dl_clock_reset(&d.cumulative_clock);
  }
  Ea_dump_objects[0] = Ea_dump_options[0] = '\0';
  init_from_env("EA_DEBUG", ea_debug_config);
  init_from_env("EA_DUMP", ea_dump_config);
  if (Ea_debug[EA_DBG_CACHE].trace) {
    Ea_trace_mem = dl_mem_inew_handle("OVERHEAD AUTOFREE", "ET", __FILE__, __LINE__);
    if (!Ea_trace_mem) {
      DL_FAIL(status, DL_NO_MEMORY);
      status->info = dl_mem_error();
      dl_status_text(status->context, "trace memory handle");
      return status->error;
    }
  }
  Ea_debug_initialized = 2;
  return 0;
}

int ea_debug_config(const char* option_list, dl::Status* status) {
  if (!status) return DL_NULL_STATUS;
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  char options[EA_DEBUG_OPTIONS_MAX + 1];
  dl_options_t table[9];
  int words = parse_option_list(option_list, kDebugTable, options, table, status);
  if (words < 0) return status->error;
  if (words == 0) return 0;
  if (Ea_debug_initialized == 0 && ea_debug_init(status)) return status->error;
  clear_switches();
  if (table[kOffRow].state) {
    for (int s = 0; s < kNumSwitches; ++s) {
      if (!table[s].state) continue;
      DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
      dl_status_text(status->buffer, "OFF");
      dl_status_text(status->msgs[0], "OFF");
      dl_status_text(status->msgs[1], kSwitches[s].name);
      return status->error;
    }
  } else if (apply_switches(table, status)) {
    return status->error;
  }
  static const int kKinds[] = {EA_ENV_ENV, EA_ENV_QVL, EA_ENV_EAC, EA_ENV_XML,
                               EA_ENV_DDL, EA_ENV_FFL, EA_ENV_SYS};
  for (int kind : kKinds) ea_drv_debug_config(Ea_debug, kind);
  return status->error;
}

int ea_dump_config(const char* option_list, dl::Status* status) {
  if (!status) return DL_NULL_STATUS;
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  char options[EA_DEBUG_OPTIONS_MAX + 1];
  dl_options_t table[2];
  if (parse_option_list(option_list, kDumpTable, options, table, status) < 0)
    return status->error;
  char* targets[2] = {Ea_dump_objects, Ea_dump_options};
  for (int i = 0; i < 2; ++i) {
    if (!table[i].state) continue;
    const char* v = table[i].data ? table[i].data : "";
    if (std::strlen(v) > 256) {
      DL_FAIL(status, DL_OPT_BAD_SYNTAX);
      dl_status_text(status->msgs[0], table[i].option);
      dl_status_text(status->msgs[1], v);
      return status->error;
    }
  }
  for (int i = 0; i < 2; ++i)
    if (table[i].state) dl_strncpy(targets[i], table[i].data ? table[i].data : "", 257);
  return 0;
}

int ea_debug_settings(char* out, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (!out) return DL_NULL_ARG(status, "out");
  out[0] = '\0';
  if (Ea_debug_initialized == 0 && ea_debug_init(status)) return status->error;
  // The report's order differs from the order of application.
  static const int kOrder[] = {0, 1, 2, 3, 4, 6, 7, 5};
  std::string text;
  for (int s : kOrder) {
    uint8_t ea_debug::*field = kSwitches[s].field;
    int on = 0;
    for (int c = 1; c < EA_DBG_CATEGORIES; ++c) on += Ea_debug[c].*field ? 1 : 0;
    int off = EA_DBG_CATEGORIES - 1 - on;
    if (on == 0) continue;
    text += kSwitches[s].name;
    if (off > 0) {
      bool list_off = on > off;
      text += list_off ? "='not " : "='";
      bool first = true;
      for (int c = 1; c < EA_DBG_CATEGORIES; ++c) {
        if ((Ea_debug[c].*field != 0) == list_off) continue;
        if (!first) text += ',';
        text += kCategoryNames[c];
        first = false;
      }
      text += '\'';
    }
    text += ' ';
  }
  if (!text.empty()) text.pop_back();
  dl_strncpy(out, text.c_str(), EA_DEBUG_SETTINGS_SIZE);
  return 0;
}

// ---- trace records

int ea_trace_init(int type, void* ptr, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  ea_trace_t** field = ptr ? trc_field(type, ptr) : nullptr;
  if (!field) {
    dl_trace_msg("  *%s: Invalid type passed: %d (ptr: %p", "ea_trace_init", type, ptr);
    return status->error;
  }
  auto* t = static_cast<ea_trace_t*>(
      dl_mem_icalloc(trace_handle(), 1, sizeof(ea_trace_t), 8, __FILE__, __LINE__));
  if (!t) return DL_NOMEM(status, "ptr->trc", sizeof(ea_trace_t));
  t->ptr = ptr;
  *field = t;
  return 0;
}

int ea_trace(int type, int action, void* ptr, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  ea_trace_t** field = ptr ? trc_field(type, ptr) : nullptr;
  if (!field || action < 0 || action > EA_ACT_FREE || action == EA_ACT_SL) {
    dl_trace_msg("  *%s: Invalid type passed: %d (action: %d  ptr: %p", "ea_trace", type, action,
                 ptr);
    return status ? status->error : 0;
  }
  if (!*field) {
    if (!status) return 0;
    DL_FAIL(status, EA_TRACE_NO_RECORD);
    dl_status_text(status->msgs[0], kTypeNames[type]);
    return status->error;
  }
  if (action == EA_ACT_FREE) {
    trace_free(type, ptr, field);
    return status ? status->error : 0;
  }
  if (!status) return 0;
  ea_trace_loc* l = trace_location(*field, status);
  if (!l) return DL_NOMEM(status, "ea_trace_loc", sizeof(ea_trace_loc) * 16);
  ++l->counter[action];
  if (Ea_debug[EA_DBG_CACHE].debug)
    dl_trace_msg("   %s: New pointer    %s of %s %p at %s:%d to %d", "ea_trace",
                 kActionNames[action], kTypeNames[type], ptr, l->file, l->line,
                 l->counter[action]);
  return status->error;
}

int ea_trace_dump(int handle, int opts, int type, void* ptr) {
  dl::MtxGuard guard(Ea_mtx);
  ea_trace_t** field = ptr ? trc_field(type, ptr) : nullptr;
  if (!field) {
    dl_trace_msg("  *%s: Invalid type passed: %d (ptr: %p", "ea_trace_dump", type, ptr);
    return -1;
  }
  const ea_trace_t* t = *field;
  if (!t) return -1;
  if (!t->num_locs) return 0;
  dl_ftrace_msg(handle, opts,
                "       |   Location          Con  Drp  Get  Ful  Exp   Reg   Rel |   Ext    Ind");
  int sum[9] = {0};
  for (int i = 0; i < t->num_locs; ++i) {
    const ea_trace_loc& l = t->locs[i];
    if (!l.line) continue;
    char where[300];
    const char* base = l.file ? std::strrchr(l.file, '/') : nullptr;
    snprintf(where, sizeof where, "%s:%d", base ? base + 1 : (l.file ? l.file : ""), l.line);
    const uint16_t* c = l.counter;
    dl_ftrace_msg(handle, opts, "       |   %-16.16s %4d %4d %4d %4d %4d %5d %5d |%6d %6d", where,
                  c[0], c[1], c[2], c[3], c[4], c[5] + c[7], c[6] + c[8], c[5] - c[6],
                  c[7] - c[8]);
    for (int a = 0; a < 9; ++a) sum[a] += c[a];
  }
  dl_ftrace_msg(handle, opts, "       |   Totals           %4d %4d %4d %4d %4d %5d %5d |%6d %6d",
                sum[0], sum[1], sum[2], sum[3], sum[4], sum[5] + sum[7], sum[6] + sum[8],
                sum[5] - sum[6], sum[7] - sum[8]);
  int owners, indirect;
  owner_counts(type, ptr, &owners, &indirect);
  if (sum[5] - sum[6] != owners || sum[7] - sum[8] != indirect)
    dl_ftrace_msg(handle, opts, "       |   WARNING: Mismatch of external (%d) or indirect (%d) owners",
                  sum[5] - sum[6], sum[7] - sum[8]);
  return 0;
}

// ---- clocks

void ea_start_clocks(int category) {
  if (category < 0 || category >= EA_DBG_CATEGORIES) return;
  ea_debug& d = Ea_debug[category];
  dl_clock_reset(&d.clock);
  dl_clock_start(&d.clock);
  dl_clock_start(&d.cumulative_clock);
}

void ea_stop_clocks(int category, const char* text) {
  if (category < 0 || category >= EA_DBG_CATEGORIES) return;
  ea_debug& d = Ea_debug[category];
  dl_clock_stop(&d.clock);
  dl_clock_stop(&d.cumulative_clock);
  char clock[DL_CLOCK_TEXT_SIZE];
  dl_trace_msg("   ea_%s %s clock: %s", d.name, text ? text : "",
               dl_clock_get_clock_r(&d.clock, clock));
}

void ea_debug_report() {
  char clock[DL_CLOCK_TEXT_SIZE];
  for (const ea_debug& d : Ea_debug) {
    if (d.clocks)
      dl_trace_msg("   ea_%-22.22s: %.0f calls required %s", d.name, d.counter,
                   dl_clock_get_clock_r(&d.cumulative_clock, clock));
    else
      dl_trace_msg("   ea_%-22.22s: %.0f calls", d.name, d.counter);
  }
}
