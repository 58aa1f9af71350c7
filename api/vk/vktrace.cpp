// Kernel call tracing: debug settings, option strings in and out, entrance
// and exit lines of the traced calls, parameter formatters, clocks and the
// kernel's memory routines.
#include "vktrace.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dlmem.h"
#include "dloption.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutenv.h"

vk_debug_t Vk_debug[VK_DBG_RECORDS];
char Vk_debug_option_names[VK_DBGOPT_FLAGS][32] = {"PARMS",      "CLOCKS", "CTRLBLKS", "DEBUG",
                                                   "EXCEPTIONS", "MEMORY", "INTERNAL"};
int Vk_dbg = 0;
int Vk_dbginit = 0;
int Vk_dbginternal = 0;
int Vk_level = 0;
char Vk_Dashes[21] = "--------------------";
int Vk_keep_state = 0;
int Vk_mem_handle = 0;

vk_debug::vk_debug() {}

namespace {

const char* const kRecordNames[VK_DBG_RECORDS] = {
    "vk_global",   "dbiclose",  "dbidelete", "dbierror",   "dbiexplain", "dbifind",
    "dbiget",      "dbigetkeys", "dbiinfo",  "dbiopen",    "dbiput",     "dbiupdate",
    "qvlcontrol",  "qvlfind",   "qvlget",    "qvlgetword", "qvlidsi",    "qvlinfo",
    "qvlinfo1",    "qvltransfer", "vk_find"};

constexpr int kOptionRows = 8;  // the seven flags and OFF
constexpr int kOptOff = 7;
constexpr size_t kArgMax = 35;  // message arguments are cut to this length
constexpr int kTextParm = 8094;  // a name parameter above this is text

// printf into a std::string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char small[512];
  va_list ap;
  va_start(ap, f);
  int n = std::vsnprintf(small, sizeof small, f, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, f);
  std::vsnprintf(&out[0], out.size(), f, ap);
  va_end(ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

void append_bounded(char (&field)[256], const char* text) {
  size_t at = std::strlen(field);
  for (size_t i = 0; i < kArgMax && text[i] && at + 1 < sizeof field; ++i) field[at++] = text[i];
  field[at] = '\0';
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

bool is_option_word(const std::string& tok) {
  std::string name = tok.substr(0, tok.find('='));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "OFF") return true;
  for (const auto& opt : Vk_debug_option_names)
    if (name == opt) return true;
  return false;
}

// Record lists may be written unquoted (PARMS=dbiopen,dbiclose or PARMS=not
// dbiopen): the words after NAME= up to the next option name become one
// quoted value, so that the option engine does not split them.
std::string quote_values(const char* s) {
  std::vector<std::string> toks;
  size_t n = std::strlen(s), i = 0;
  while (i < n) {
    while (i < n && is_separator(s[i])) ++i;
    if (i >= n) break;
    std::string t;
    while (i < n && !is_separator(s[i])) {
      char c = s[i++];
      t += c;
      if (c != '\'' && c != '"') continue;
      while (i < n && s[i] != c) t += s[i++];
      if (i < n) t += s[i++];
    }
    toks.push_back(t);
  }
  std::string out;
  for (size_t k = 0; k < toks.size(); ++k) {
    std::string t = toks[k];
    size_t eq = t.find('=');
    if (eq != std::string::npos && (eq + 1 == t.size() || (t[eq + 1] != '\'' && t[eq + 1] != '"'))) {
      std::string value = t.substr(eq + 1);
      while (k + 1 < toks.size() && !is_option_word(toks[k + 1])) {
        if (!value.empty()) value += ',';
        value += toks[++k];
      }
      if (!value.empty()) t = t.substr(0, eq + 1) + "'" + value + "'";
    }
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

int mem_handle(const char* file, int line) {
  VK_ENTRY_LOCK();
  if (Vk_mem_handle == 0) {
    int h = dl_mem_inew_handle("DATA", "VK", file, line);
    if (h > 0) Vk_mem_handle = h;
  }
  return Vk_mem_handle;
}

// ---- trace lines

void line_in(const char* name, const std::string& body) {
  dl_trace_msg("%*.*s> %s: %s", Vk_level, Vk_level, Vk_Dashes, name, body.c_str());
}

void line_out(const char* name, const short* status, const std::string& body) {
  char mark = status && status[0] ? '*' : ' ';
  dl_trace_msg("<%*.*s%c%s: %s", Vk_level, Vk_level, Vk_Dashes, mark, name, body.c_str());
}

// Entrance: raises the level and tells whether the entrance line is wanted.
bool enter(int rec) {
  ++Vk_level;
  return Vk_debug[rec].parms != 0;
}
void enter_done(int rec) {
  if (Vk_debug[rec].clocks) vk_start_clocks(rec);
}
// Exit: stops the clock and tells whether the exit line is wanted.
bool leave(int rec, const short* status) {
  if (Vk_debug[rec].clocks) vk_stop_clocks(rec);
  return Vk_debug[rec].parms || (status && status[0] && Vk_debug[rec].exceptions);
}
void leave_done(int rec) {
  Vk_debug[rec].counter += 1;
  --Vk_level;
}

std::string short_parm(short* parm, int len = 65) {
  std::string buf(static_cast<size_t>(len) + 16, '\0');
  vk_fmt_short_parm(parm, &buf[0], len);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// Text of a parameter from byte `at`, at most `max` characters, to a NUL,
// ';' or blank.
std::string text_at(const short* parm, int at, int max) {
  if (!parm) return "NULL";
  const char* p = reinterpret_cast<const char*>(parm) + at;
  std::string out;
  for (int i = 0; i < max && p[i] && p[i] != ';' && p[i] != ' '; ++i) out += p[i];
  return out;
}

std::string base_text(const short* base, int max) {
  if (!base) return "0 NULL";
  const char* p = reinterpret_cast<const char*>(base) + 2;
  std::string name;
  for (int i = 0; i < max; ++i) {
    signed char c = static_cast<signed char>(p[i]);
    if (c <= 0x20) break;
    name += p[i];
  }
  return fmt("%d %s", base[0], name.c_str());
}

int w0(const short* p) { return p ? p[0] : 0; }

int int_at(const short* status, int word) {
  int v;
  std::memcpy(&v, status + word, 4);
  return v;
}

void dump(const char* label, const void* data, long length) {
  if (data && length > 0) dl_trace_buffer(label, data, static_cast<size_t>(length));
}

void rowid_dump(short* status) {
  if (!Vk_dbginternal || !status || status[4] == 0) return;
  void* rowid;
  std::memcpy(&rowid, status + 4, sizeof rowid);
  dump("Rowid:", rowid, status[17]);
}

void* ptr_at(const short* status, int word) {
  void* p;
  std::memcpy(&p, status + word, sizeof p);
  return p;
}

}  // namespace

extern "C" {

// ---- settings

void vk_debug_init(void) {
  VK_ENTRY_LOCK();
  if (Vk_dbginit == 1) return;
  for (int r = 0; r < VK_DBG_RECORDS; ++r) {
    vk_debug_t& d = Vk_debug[r];
    for (int j = 0; j < VK_DBGOPT_FLAGS; ++j) d.flag(j) = 0;
    d.counter = 0;
    std::snprintf(d.name, sizeof d.name, "%s", kRecordNames[r]);
    dl_clock_reset(&d.clock);
    dl_clock_reset(&d.cumulative_clock);
    dl_clock_track_cpu(&d.clock);
    dl_clock_track_cpu(&d.cumulative_clock);
  }
  Vk_dbginit = 1;
  bool debug_req = false;
  if (const char* q = dl_getenv("QVL_OPTIONS")) debug_req = ((std::atoi(q) / 100) & 128) != 0;
  const char* vkd = dl_getenv("VK_DEBUG");
  std::string opts = vkd ? vkd : "";
  if (vkd && debug_req) opts += ",";
  if (debug_req) opts += "DEBUG";
  if (opts.size() > 1023) opts.resize(1023);
  if (!opts.empty()) {
    dl::Status st(1);
    vk_debug_config(opts.c_str(), &st);
    if (debug_req) dl_trace_msg("VK_DEBUG:  initializing options [QVL_OPTIONS=12800]");
    dl_trace_msg("VK_DEBUG:  initializing options [%s]", opts.c_str());
    if (st.error) {
      dl_trace_msg("VK_DEBUG:  invalid options [%s]", opts.c_str());
      st.clear();
    }
  }
  Vk_dbginternal = dl_getenv("VK_INTERNAL_DEBUG") ? 1 : 0;
  mem_handle(__FILE__, __LINE__);
}

int vk_debug_config(const char* passed_option_string, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  VK_ENTRY_LOCK();
  status->clear();
  Vk_dbg = 0;
  if (!passed_option_string || !*passed_option_string) return 0;
  std::string copy = quote_values(passed_option_string);
  dl_options_t rows[kOptionRows];
  std::memset(rows, 0, sizeof rows);
  for (int j = 0; j < kOptionRows; ++j) {
    std::snprintf(rows[j].option, sizeof rows[j].option, "%s",
                  j < VK_DBGOPT_FLAGS ? Vk_debug_option_names[j] : "OFF");
    rows[j].data_requirements = j < VK_DBGOPT_FLAGS ? 2 : 0;
  }
  int found = dl_process_options(&copy[0], rows, kOptionRows, status);
  if (found < 0) {
    if (!status->buffer[0]) dl_status_text(status->buffer, status->msgs[0]);
    return status->error;
  }
  if (found == 0) return 0;
  if (!Vk_dbginit) vk_debug_init();
  for (auto& d : Vk_debug)
    for (int j = 0; j < VK_DBGOPT_FLAGS; ++j) d.flag(j) = 0;
  if (rows[kOptOff].state) {
    if (found == 1) return 0;
    DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
    dl_status_text(status->buffer, "OFF");
    dl_status_text(status->msgs[0], "OFF");
    for (int j = 0; j < VK_DBGOPT_FLAGS; ++j)
      if (rows[j].state) dl_status_text(status->msgs[1], rows[j].option);
    return status->error;
  }
  for (int j = 0; j < VK_DBGOPT_FLAGS; ++j) {
    if (!rows[j].state) continue;
    Vk_dbg = 1;
    Vk_debug[VK_DBG_GLOBAL].flag(j) = 1;
    if (!rows[j].data) {
      for (auto& d : Vk_debug) d.flag(j) = 1;
      continue;
    }
    std::string value(rows[j].data);
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int v = 1;
    bool first = true;
    size_t at = 0;
    while (at < value.size()) {
      size_t end = value.find_first_of(", ", at);
      if (end == std::string::npos) end = value.size();
      std::string tok = value.substr(at, end - at);
      at = end + 1;
      if (tok.empty()) continue;
      bool was_first = first;
      first = false;
      if (tok == "not") {
        if (!was_first) {
          DL_FAIL(status, DL_DEBUG_MISPLACED_NOT);
          append_bounded(status->buffer, tok.c_str());
          return status->error;
        }
        for (auto& d : Vk_debug) d.flag(j) = 1;
        v = 0;
      } else if (tok == "info") {
        Vk_debug[VK_DBG_DBIINFO].flag(j) = v;
        Vk_debug[VK_DBG_QVLINFO].flag(j) = v;
        Vk_debug[VK_DBG_QVLINFO1].flag(j) = v;
      } else {
        int r = 0;
        while (r < VK_DBG_RECORDS && tok != kRecordNames[r]) ++r;
        if (r == VK_DBG_RECORDS) {
          DL_FAIL(status, DL_DEBUG_UNKNOWN_NAME);
          append_bounded(status->buffer, tok.c_str());
          return status->error;
        }
        Vk_debug[r].flag(j) = v;
      }
    }
  }
  return 0;
}

int vk_debug_settings(char* vk_settings, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  VK_ENTRY_LOCK();
  status->clear();
  if (!vk_settings) return DL_NULL_ARG(status, "vk_settings");
  vk_settings[0] = '\0';
  if (!Vk_dbginit) vk_debug_init();
  std::string out;
  for (int j = 0; j < VK_DBGOPT_FLAGS; ++j) {
    int ons = 0, offs = 0;
    for (int r = 1; r < VK_DBG_RECORDS; ++r) (Vk_debug[r].flag(j) ? ons : offs)++;
    if (ons == 0) continue;
    out += Vk_debug_option_names[j];
    if (offs == 0) {
      out += ' ';
      continue;
    }
    bool list_off = offs < ons;
    out += list_off ? "='not " : "='";
    bool any = false;
    for (int r = 1; r < VK_DBG_RECORDS; ++r) {
      if ((Vk_debug[r].flag(j) != 0) == list_off) continue;
      if (any) out += ',';
      out += kRecordNames[r];
      any = true;
    }
    out += "' ";
  }
  if (!out.empty()) out.pop_back();
  std::snprintf(vk_settings, 1024, "%s", out.c_str());
  return 0;
}

void vk_debug_report(void) {
  VK_ENTRY_LOCK();
  for (int r = 0; r < VK_DBG_RECORDS; ++r) {
    vk_debug_t& d = Vk_debug[r];
    if (d.clocks)
      dl_trace_msg("   %-25.25s: %.0f calls required %s", d.name, d.counter,
                   dl_clock_get_clock(&d.cumulative_clock));
    else
      dl_trace_msg("   %-25.25s: %.0f calls", d.name, d.counter);
  }
}

void vk_start_clocks(int function) {
  VK_ENTRY_LOCK();
  if (function < 0 || function >= VK_DBG_RECORDS) return;
  vk_debug_t& d = Vk_debug[function];
  dl_clock_reset(&d.clock);
  dl_clock_start(&d.clock);
  dl_clock_start(&d.cumulative_clock);
}

void vk_stop_clocks(int function) {
  VK_ENTRY_LOCK();
  if (function < 0 || function >= VK_DBG_RECORDS) return;
  vk_debug_t& d = Vk_debug[function];
  dl_clock_stop(&d.cumulative_clock);
  dl_clock_stop(&d.clock);
  dl_trace_msg("    %s clock: %s", d.name, dl_clock_get_clock(&d.clock));
}

// ---- memory

void* vk_mem_malloc(size_t size, const char* pFile, int pLine) {
  int h = mem_handle(pFile, pLine);
  return h ? dl_mem_imalloc(h, size, 16, pFile, pLine) : nullptr;
}

void* vk_mem_calloc(size_t num, size_t size, const char* pFile, int pLine) {
  int h = mem_handle(pFile, pLine);
  return h ? dl_mem_icalloc(h, num, size, 16, pFile, pLine) : nullptr;
}

void* vk_mem_realloc(void* ptr, size_t size, const char* pFile, int pLine) {
  int h = mem_handle(pFile, pLine);
  return h ? dl_mem_irealloc(h, ptr, size, 16, pFile, pLine) : nullptr;
}

void vk_mem_free(void* ptr, const char* pFile, int pLine) {
  if (ptr && Vk_mem_handle) dl_mem_ifree(Vk_mem_handle, ptr, pFile, pLine);
}

// ---- formatters

char* vk_fmt_qualifier(short* parm, int mode, char* string) {
  VK_ENTRY_LOCK();
  if (!parm)
    std::strcpy(string, "NULL");
  else if (parm[0] == 0)
    string[0] = '\0';
  else if (mode == 314)
    std::sprintf(string, "0:%d 1:%d", parm[0], parm[1]);
  else if (mode == 323)
    std::sprintf(string, "0:%d 8:%d 16:%d", parm[0], parm[8], parm[16]);
  else
    std::sprintf(string, "0:%d", parm[0]);
  return string;
}

char* vk_fmt_short_parm(short* parm, char* string, int len) {
  VK_ENTRY_LOCK();
  if (!parm) {
    std::snprintf(string, static_cast<size_t>(len > 0 ? len : 1), "NULL");
    return string;
  }
  if (parm[0] == 0) {
    string[0] = '\0';
  } else if (parm[0] <= kTextParm) {
    std::snprintf(string, static_cast<size_t>(len > 0 ? len : 1), "%d", parm[0]);
  } else {
    const char* p = reinterpret_cast<const char*>(parm);
    int i = 0;
    for (; i < len - 1 && p[i] && p[i] != ';' && p[i] != ' '; ++i) string[i] = p[i];
    string[i] = '\0';
  }
  return string;
}

char* vk_fmt_list(short* list) {
  VK_ENTRY_LOCK();
  static char buf[1024];
  if (!list) {
    std::strcpy(buf, "NULL");
    return buf;
  }
  if (list[0] > kTextParm) {
    std::string t = text_at(list, 0, sizeof buf - 1);
    std::snprintf(buf, sizeof buf, "%s", t.c_str());
    return buf;
  }
  std::string out = fmt("%d", list[0]);
  for (int i = 1; i <= list[0] && out.size() < sizeof buf; ++i) out += fmt(",%d", list[i]);
  std::snprintf(buf, sizeof buf, "%s", out.c_str());
  return buf;
}

char* vk_fmt_keywords(short* parm, int mode) {
  VK_ENTRY_LOCK();
  static char buf[4097];
  if (!parm) {
    std::strcpy(buf, "NULL");
    return buf;
  }
  const char* p = reinterpret_cast<const char*>(parm);
  char quote = 0;
  size_t n = 0;
  for (; n < sizeof buf - 1 && p[n] && p[n] != ';'; ++n) {
    char c = p[n];
    if (c == '"' || c == '\'') {
      quote = quote == c ? 0 : c;
    } else if (c == ' ' && !quote && (mode == 1 || mode == 2)) {
      break;
    }
    buf[n] = c;
  }
  buf[n] = '\0';
  return buf;
}

char* vk_fmt_mask(short* mask) {
  VK_ENTRY_LOCK();
  static char buf[256];
  if (!mask) {
    std::strcpy(buf, "NULL");
    return buf;
  }
  std::string out;
  if (mask[0] != 0) {
    out = fmt("%d,", mask[0]);
    int at = 1;
    for (int e = 0; e < mask[0] && out.size() < sizeof buf; ++e) {
      int c = mask[at];
      int words;
      if (c == 131)
        words = 2 + 2 * mask[at + 1];
      else if (c == 132 || c == 133 || c == 135)
        words = 3;
      else if (c == 136)
        words = 2 + mask[at + 1];
      else if (c == 137)
        words = 1;
      else
        words = 2;
      if (words < 1) words = 2;
      for (int k = 0; k < words && out.size() < sizeof buf; ++k) out += fmt("%d,", mask[at + k]);
      at += words;
    }
    out.pop_back();
  }
  std::snprintf(buf, sizeof buf, "%s", out.c_str());
  return buf;
}

char* vk_fmt_filter(short* filter) {
  VK_ENTRY_LOCK();
  static char buf[256];
  if (!filter) {
    std::strcpy(buf, "NULL");
    return buf;
  }
  std::string out;
  if (filter[0] != 0) {
    out = fmt("%d,", filter[0]);
    for (int f = 0; f < filter[0] && out.size() < sizeof buf; ++f) {
      const short* w = filter + 1 + 3 * f;
      out += fmt("%d,%d,%d,lower,", w[0], w[1], w[2]);
      if (w[0] == 5 || w[0] == 6 || w[0] == 9 || w[0] == 10) out += "upper,";
    }
    out.pop_back();
  }
  std::snprintf(buf, sizeof buf, "%s", out.c_str());
  return buf;
}

char* vk_fmt_status(short* mode, int function, short* status, int entrance) {
  VK_ENTRY_LOCK();
  static char buf[129];
  if (!status) {
    std::strcpy(buf, "NULL");
    return buf;
  }
  std::string out;
  const short* w = status;
  int m = mode ? mode[0] : 0;
  switch (function) {
    case VK_DBG_DBICLOSE:
      if (!entrance) out = fmt("e:%d oe:%d dbg:%d", w[0], w[10], w[2]);
      break;
    case VK_DBG_DBIDELETE:
    case VK_DBG_DBIPUT:
    case VK_DBG_DBIUPDATE:
      if (!entrance) {
        out = fmt("e:%d oe:%d", w[0], w[10]);
        break;
      }
      if (w[0] == VK_TAG_COMMON && (w[1] == VK_TAG_DELETE || w[1] == VK_TAG_UPDATE))
        out += fmt("vk:%c%c%c%c ", (w[0] >> 8) & 0xff, w[0] & 0xff, (w[1] >> 8) & 0xff,
                   w[1] & 0xff);
      if (w[4] == 0) out += fmt("rec:%d ", int_at(w, 2));
      out += fmt("bsz:%d ", w[16]);
      if (w[17] != 0) out += fmt("rsz:%d ", w[17]);
      out.pop_back();
      break;
    case VK_DBG_DBIFIND:
    case VK_DBG_DBIGET:
      if (!entrance) out = fmt("e:%d oe:%d c:%d", w[0], w[10], int_at(w, 2));
      break;
    case VK_DBG_DBIGETKEYS:
      if (!entrance)
        out = fmt("e:%d oe:%d c:%d cb:%d len:%d klen:%d cbdt:%d", w[0], w[10], int_at(w, 2),
                  int_at(w, 11), m % 100 == 2 ? 0 : static_cast<uint16_t>(w[1]), w[13], w[8]);
      break;
    case VK_DBG_DBIOPEN:
      if (!entrance)
        out = fmt("e:%d oe:%d dbg:%d cksum:%d", w[0], w[10], w[2], static_cast<uint16_t>(w[3]));
      break;
    case VK_DBG_QVLFIND:
      if (!entrance)
        out = fmt("e:%d oe:%d c:%d pc:%d pre:%d", w[0], w[10], int_at(w, 2), int_at(w, 4),
                  int_at(w, 6));
      break;
    case VK_DBG_QVLGET:
    case VK_DBG_QVLIDSI:
      if (!entrance)
        out = fmt("e:%d oe:%d c:%d pc:%d len:%d", w[0], w[10], int_at(w, 2), int_at(w, 4),
                  static_cast<uint16_t>(w[1]));
      break;
    case VK_DBG_QVLGETWORD:
      if (!entrance)
        out = fmt("e:%d oe:%d c:%d pc:%d len:%d rs:%d", w[0], w[10], int_at(w, 11), int_at(w, 4),
                  static_cast<uint16_t>(w[1]), w[15] & 1);
      break;
    case VK_DBG_QVLTRANSFER:
      if (!entrance) out = fmt("e:%d oe:%d c:%d", w[0], w[10], int_at(w, 11));
      break;
    case VK_DBG_VK_FIND:
      if (!entrance)
        out = fmt("e:%d oe:%d c:%d pc:%d pre:%d bm:%d rs:%d orp:%d px:%d", w[0], w[10],
                  int_at(w, 2), int_at(w, 4), int_at(w, 6), int_at(w, 8) < 0 ? 1 : 0, w[15] & 1,
                  w[15] & 2, w[15] & 4);
      break;
    default:
      out = fmt("e:%d oe:%d", w[0], w[10]);
      break;
  }
  std::snprintf(buf, sizeof buf, "%s", out.c_str());
  return buf;
}

// ---- entrance and exit routines

void dbiclose_entrance(short* base, short* dset, short* mode, short* status) {
  if (enter(VK_DBG_DBICLOSE))
    line_in("dbiclose", fmt("[%d] [%s] [%d] [%s]", w0(base), short_parm(dset).c_str(), w0(mode),
                            vk_fmt_status(mode, VK_DBG_DBICLOSE, status, 1)));
  enter_done(VK_DBG_DBICLOSE);
}

void dbiclose_exit(short* base, short* dset, short* mode, short* status) {
  if (leave(VK_DBG_DBICLOSE, status))
    line_out("dbiclose", status,
             fmt("[%d] [%s] [%d] [%s]", w0(base), short_parm(dset).c_str(), w0(mode),
                 vk_fmt_status(mode, VK_DBG_DBICLOSE, status, 0)));
  leave_done(VK_DBG_DBICLOSE);
}

void dbidelete_entrance(short* base, short* table, short* mode, short* status) {
  if (enter(VK_DBG_DBIDELETE)) {
    line_in("dbidelete", fmt("[%d] [%s] [%d] [%s]", w0(base), short_parm(table).c_str(),
                             w0(mode), vk_fmt_status(mode, VK_DBG_DBIDELETE, status, 1)));
    if (Vk_dbginternal && status) {
      rowid_dump(status);
      dump("Data:", ptr_at(status, 12), status[16]);
    }
  }
  enter_done(VK_DBG_DBIDELETE);
}

void dbidelete_exit(short* base, short* table, short* mode, short* status) {
  if (leave(VK_DBG_DBIDELETE, status))
    line_out("dbidelete", status,
             fmt("[%d] [%s] [%d] [%s]", w0(base), short_parm(table).c_str(), w0(mode),
                 vk_fmt_status(mode, VK_DBG_DBIDELETE, status, 0)));
  leave_done(VK_DBG_DBIDELETE);
}

void dbierror_entrance(short* status, char* buffer, short* length) {
  (void)buffer;
  (void)length;
  if (enter(VK_DBG_DBIERROR))
    line_in("dbierror", fmt("[%s] [] []", vk_fmt_status(nullptr, VK_DBG_DBIERROR, status, 1)));
  enter_done(VK_DBG_DBIERROR);
}

void dbierror_exit(short* status, char* buffer, short* length) {
  if (leave(VK_DBG_DBIERROR, status)) {
    int width = w0(length);
    line_out("dbierror", status,
             fmt("[%s] [%*.*s] [%d]", vk_fmt_status(nullptr, VK_DBG_DBIERROR, status, 0), width,
                 width < 0 ? 0 : width, buffer ? buffer : "", width));
  }
  leave_done(VK_DBG_DBIERROR);
}

void dbiexplain_entrance(short* status, short* parm) {
  if (enter(VK_DBG_DBIEXPLAIN))
    line_in("dbiexplain",
            fmt("[%s] [%d]", vk_fmt_status(nullptr, VK_DBG_DBIEXPLAIN, status, 1), w0(parm)));
  enter_done(VK_DBG_DBIEXPLAIN);
}

void dbiexplain_exit(short* status, short* parm) {
  if (leave(VK_DBG_DBIEXPLAIN, status))
    line_out("dbiexplain", status,
             fmt("[%s] [%d]", vk_fmt_status(nullptr, VK_DBG_DBIEXPLAIN, status, 0), w0(parm)));
  leave_done(VK_DBG_DBIEXPLAIN);
}

void dbifind_entrance(short* base, short* table, short* mode, short* status, short* key,
                      short* keyval) {
  (void)keyval;
  if (enter(VK_DBG_DBIFIND))
    line_in("dbifind", fmt("[%d] [%s] [%d] [%s] [%s] []", w0(base), short_parm(table).c_str(),
                           w0(mode), vk_fmt_status(mode, VK_DBG_DBIFIND, status, 1),
                           short_parm(key).c_str()));
  enter_done(VK_DBG_DBIFIND);
}

void dbifind_exit(short* base, short* table, short* mode, short* status, short* key,
                  short* keyval) {
  if (leave(VK_DBG_DBIFIND, status)) {
    bool ok = status && status[0] == 0;
    line_out("dbifind", status,
             fmt("[%d] [%s] [%d] [%s] [%s] [%s]", w0(base), short_parm(table).c_str(), w0(mode),
                 vk_fmt_status(mode, VK_DBG_DBIFIND, status, 0), short_parm(key).c_str(),
                 ok ? "see below" : ""));
    if (ok) dump("", keyval, static_cast<uint16_t>(status[1]));
  }
  leave_done(VK_DBG_DBIFIND);
}

void dbiget_entrance(short* base, short* table, short* mode, short* status, short* itemlist,
                     short* buffer, short* itemval) {
  (void)buffer;
  if (enter(VK_DBG_DBIGET))
    line_in("dbiget",
            fmt("[%d] [%s %s] [%d] [%s] [%s] [] [%s]", w0(base), text_at(table, 0, 31).c_str(),
                table ? text_at(table, 16, 31).c_str() : "", w0(mode),
                vk_fmt_status(mode, VK_DBG_DBIGET, status, 1), vk_fmt_list(itemlist),
                short_parm(itemval).c_str()));
  enter_done(VK_DBG_DBIGET);
}

void dbiget_exit(short* base, short* table, short* mode, short* status, short* itemlist,
                 short* buffer, short* itemval) {
  (void)itemval;
  if (leave(VK_DBG_DBIGET, status)) {
    bool ok = status && status[0] == 0;
    line_out("dbiget", status,
             fmt("[%d] [%s %s] [%d] [%s] [%s] [%s]", w0(base), text_at(table, 0, 64).c_str(),
                 table ? text_at(table, 16, 64).c_str() : "", w0(mode),
                 vk_fmt_status(mode, VK_DBG_DBIGET, status, 0), vk_fmt_list(itemlist),
                 ok ? "see below" : ""));
    if (ok) dump("", buffer, static_cast<uint16_t>(status[1]));
  }
  leave_done(VK_DBG_DBIGET);
}

namespace {

std::string getkeys_target_in(const short* mode, const char* target) {
  if (!target) return "";
  if (mode && mode[0] % 100 == 2) return target;
  if (!std::strncmp(target, "$AG", 3)) return "$AG";
  if (!std::strncmp(target, "$NULL", 5)) return "$NULL";
  return "";
}

std::string getkeys_body(short* base, short* mode, short* status, short* table, short* keyname,
                         char* startval, int startlgth, char* stopval, int stoplgth,
                         const std::string& target, int count, short* mask, short* filter,
                         char* pq, int entrance) {
  bool show_start = startlgth > 0 && startval && startval[0];
  bool show_stop = stoplgth > 0 && stopval && stopval[0];
  std::string st = vk_fmt_status(mode, VK_DBG_DBIGETKEYS, status, entrance);
  std::string m = vk_fmt_mask(mask);
  std::string f = vk_fmt_filter(filter);
  return fmt("[%u] [%u] [%s] [%s] [%s] [%s] [%d] [%s] [%d] [%s] [%d] [%s] [%s] [%s]",
             base ? static_cast<uint16_t>(base[0]) : 0u,
             mode ? static_cast<uint16_t>(mode[0]) : 0u, st.c_str(), short_parm(table).c_str(),
             short_parm(keyname).c_str(), show_start ? "StartVal" : "", startlgth,
             show_stop ? "StopVal" : "", stoplgth, target.c_str(), count, m.c_str(), f.c_str(),
             pq ? pq : "");
}

void getkeys_dumps(char* startval, int startlgth, char* stopval, int stoplgth, const char* lbl1,
                   const char* lbl2) {
  if (startlgth > 0 && startval && startval[0]) dump(lbl1, startval, startlgth);
  if (stoplgth > 0 && stopval && stopval[0]) dump(lbl2, stopval, stoplgth);
}

}  // namespace

void dbigetkeys_entrance(short* base, short* mode, short* status, short* table, short* keyname,
                         char* startval, int startlgth, char* stopval, int stoplgth,
                         char* target, int count, short* mask, short* filter, char* pq) {
  if (enter(VK_DBG_DBIGETKEYS)) {
    line_in("dbigetkeys", getkeys_body(base, mode, status, table, keyname, startval, startlgth,
                                       stopval, stoplgth, getkeys_target_in(mode, target), count,
                                       mask, filter, pq, 1));
    getkeys_dumps(startval, startlgth, stopval, stoplgth, "StartVal: ", "StopVal: ");
  }
  enter_done(VK_DBG_DBIGETKEYS);
}

void dbigetkeys_exit(short* base, short* mode, short* status, short* table, short* keyname,
                     char* startval, int startlgth, char* stopval, int stoplgth, char* target,
                     int count, short* mask, short* filter, char* pq) {
  if (leave(VK_DBG_DBIGETKEYS, status)) {
    bool show_target = status && status[1] != 0 && !(mode && mode[0] % 100 == 2);
    line_out("dbigetkeys", status,
             getkeys_body(base, mode, status, table, keyname, startval, startlgth, stopval,
                          stoplgth, show_target ? "Target" : "", count, mask, filter, pq, 0));
    getkeys_dumps(startval, startlgth, stopval, stoplgth, "StartVal:", "StopVal:");
    if (show_target) dump("Target: ", target, static_cast<uint16_t>(status[1]));
  }
  leave_done(VK_DBG_DBIGETKEYS);
}

void dbiopen_entrance(short* base, short* password, short* dbimode, short* status) {
  (void)password;  // never written to the trace
  bool keep = status && std::memcmp(status, VK_KEEP_TAG, 4) == 0;
  bool util = status && std::memcmp(status, VK_UTIL_TAG, 4) == 0;
  if (enter(VK_DBG_DBIOPEN)) {
    if (keep)
      line_in("dbiopen", fmt("[%s] [] [%d] [uTiL]", base_text(base, 128).c_str(), w0(dbimode)));
    else if (util)
      line_in("dbiopen", fmt("[%s] [] [%d] []", base_text(base, 128).c_str(), w0(dbimode)));
    else
      line_in("dbiopen", fmt("[%s] [] [%d] [%s]", base_text(base, 128).c_str(), w0(dbimode),
                             vk_fmt_status(dbimode, VK_DBG_DBIOPEN, status, 1)));
  }
  if (keep)
    Vk_keep_state = 1;
  else if (!util)
    Vk_keep_state = 0;
  enter_done(VK_DBG_DBIOPEN);
}

void dbiopen_exit(short* base, short* password, short* dbimode, short* status) {
  (void)password;
  if (leave(VK_DBG_DBIOPEN, status)) {
    if (Vk_keep_state == 1 && status) {
      int width = status[3] * 2;
      int prec = width < 0 ? 0 : (width > 24 ? 24 : width);
      dl_trace_msg("<%*.*s dbiopen: [%s] [] [%d] [%d %d %*.*s]", Vk_level, Vk_level, Vk_Dashes,
                   base_text(base, 128).c_str(), w0(dbimode), status[0], status[2], width, prec,
                   reinterpret_cast<const char*>(status) + 8);
    } else {
      line_out("dbiopen", status,
               fmt("[%s] [] [%d] [%s]", base_text(base, 128).c_str(), w0(dbimode),
                   vk_fmt_status(dbimode, VK_DBG_DBIOPEN, status, 0)));
    }
  }
  leave_done(VK_DBG_DBIOPEN);
}

namespace {

std::string field_list(short* list) {
  if (list && reinterpret_cast<const char*>(list)[0] == '@') return "@";
  return short_parm(list);
}

}  // namespace

void dbiput_entrance(short* base, short* table, short* mode, short* status, short* fld_list,
                     short* buffer) {
  ++Vk_level;
  const vk_debug_t& d = Vk_debug[VK_DBG_DBIPUT];
  int m = w0(mode);
  if (m <= 398 && (d.parms || d.internal)) {
    line_in("dbiput", fmt("[%d] [%s] [%d] [%s] [%s] []", w0(base), short_parm(table).c_str(), m,
                          vk_fmt_status(mode, VK_DBG_DBIPUT, status, 1),
                          field_list(fld_list).c_str()));
    if (Vk_dbginternal && status) {
      rowid_dump(status);
      dump("Data:", buffer, status[16]);
    }
  } else if (m > 398 && d.internal) {
    line_in("dbiput", fmt("[%d] [%s] [%d] [%s] [] [] [internal]", w0(base),
                          short_parm(table).c_str(), m,
                          vk_fmt_status(mode, VK_DBG_DBIPUT, status, 1)));
  }
  enter_done(VK_DBG_DBIPUT);
}

void dbiput_exit(short* base, short* table, short* mode, short* status, short* fld_list,
                 short* buffer) {
  (void)buffer;
  bool wanted = leave(VK_DBG_DBIPUT, status) || Vk_debug[VK_DBG_DBIPUT].internal;
  int m = w0(mode);
  if (wanted && m <= 398)
    line_out("dbiput", status,
             fmt("[%d] [%s] [%d] [%s] [%s] []", w0(base), short_parm(table).c_str(), m,
                 vk_fmt_status(mode, VK_DBG_DBIPUT, status, 0), field_list(fld_list).c_str()));
  else if (m > 398 && Vk_debug[VK_DBG_DBIPUT].internal)
    line_out("dbiput", status,
             fmt("[%d] [%s] [%d] [%s] [] [] [internal]", w0(base), short_parm(table).c_str(), m,
                 vk_fmt_status(mode, VK_DBG_DBIPUT, status, 0)));
  leave_done(VK_DBG_DBIPUT);
}

void dbiupdate_entrance(short* base, short* table, short* mode, short* status, short* list,
                        short* buffer) {
  if (enter(VK_DBG_DBIUPDATE)) {
    line_in("dbiupdate", fmt("[%d] [%s] [%d] [%s] [%s]", w0(base), short_parm(table).c_str(),
                             w0(mode), vk_fmt_status(mode, VK_DBG_DBIUPDATE, status, 1),
                             field_list(list).c_str()));
    if (Vk_dbginternal && status) {
      rowid_dump(status);
      dump("Before Data:", ptr_at(status, 12), status[16]);
      dump("After Data:", buffer, status[16]);
    }
  }
  enter_done(VK_DBG_DBIUPDATE);
}

void dbiupdate_exit(short* base, short* table, short* mode, short* status, short* list,
                    short* buffer) {
  (void)buffer;
  if (leave(VK_DBG_DBIUPDATE, status))
    line_out("dbiupdate", status,
             fmt("[%d] [%s] [%d] [%s] [%s]", w0(base), short_parm(table).c_str(), w0(mode),
                 vk_fmt_status(mode, VK_DBG_DBIUPDATE, status, 0), field_list(list).c_str()));
  leave_done(VK_DBG_DBIUPDATE);
}

void qvlcontrol_entrance(short* base, short* qualifier, short* mode, short* status,
                         short* options) {
  if (enter(VK_DBG_QVLCONTROL))
    line_in("qvlcontrol", fmt("[%d] [%s] [%d] [%s] [%s]", w0(base), short_parm(qualifier).c_str(),
                              w0(mode), vk_fmt_status(mode, VK_DBG_QVLCONTROL, status, 1),
                              short_parm(options).c_str()));
  enter_done(VK_DBG_QVLCONTROL);
}

void qvlcontrol_exit(short* base, short* qualifier, short* mode, short* status, short* options) {
  if (leave(VK_DBG_QVLCONTROL, status))
    line_out("qvlcontrol", status,
             fmt("[%d] [%s] [%d] [%s] [%s]", w0(base), short_parm(qualifier).c_str(), w0(mode),
                 vk_fmt_status(mode, VK_DBG_QVLCONTROL, status, 0), short_parm(options).c_str()));
  leave_done(VK_DBG_QVLCONTROL);
}

void qvlfind_entrance(short* base, short* set, short* mode, short* status, short* key,
                      short* user_argument) {
  if (enter(VK_DBG_QVLFIND)) {
    std::string kw = vk_fmt_keywords(user_argument, w0(mode));
    line_in("qvlfind", fmt("[%d] [%d %d] [%d] [%s] [%s] [%s]", w0(base), w0(set),
                           set ? set[16] : 0, w0(mode),
                           vk_fmt_status(mode, VK_DBG_QVLFIND, status, 1),
                           short_parm(key, 4097).c_str(), kw.c_str()));
  }
  enter_done(VK_DBG_QVLFIND);
}

void qvlfind_exit(short* base, short* set, short* mode, short* status, short* key,
                  short* user_argument) {
  if (leave(VK_DBG_QVLFIND, status)) {
    std::string kw = vk_fmt_keywords(user_argument, w0(mode));
    line_out("qvlfind", status,
             fmt("[%d] [%d %d] [%d] [%s] [%s] [%s]", w0(base), w0(set), set ? set[16] : 0,
                 w0(mode), vk_fmt_status(mode, VK_DBG_QVLFIND, status, 0),
                 short_parm(key, 4097).c_str(), kw.c_str()));
  }
  leave_done(VK_DBG_QVLFIND);
}

void qvlget_entrance(short* base, short* omode, short* status, char* target, int* ocount) {
  (void)target;
  if (enter(VK_DBG_QVLGET))
    line_in("qvlget", fmt("[%d] [%d] [%s] [] [%d]", w0(base), w0(omode),
                          vk_fmt_status(omode, VK_DBG_QVLGET, status, 1), ocount ? *ocount : 0));
  enter_done(VK_DBG_QVLGET);
}

void qvlget_exit(short* base, short* omode, short* status, char* target, int* ocount) {
  if (leave(VK_DBG_QVLGET, status)) {
    line_out("qvlget", status,
             fmt("[%d] [%d] [%s] [target] [%d]", w0(base), w0(omode),
                 vk_fmt_status(omode, VK_DBG_QVLGET, status, 0), ocount ? *ocount : 0));
    if (status && status[1]) dump("target: ", target, static_cast<uint16_t>(status[1]));
  }
  leave_done(VK_DBG_QVLGET);
}

void qvlgetword_entrance(short* base, short* omode, short* status, char* target) {
  if (enter(VK_DBG_QVLGETWORD))
    line_in("qvlgetword", fmt("[%d] [%d] [%s] [%d]", w0(base), w0(omode),
                              vk_fmt_status(omode, VK_DBG_QVLGETWORD, status, 1),
                              target ? static_cast<unsigned char>(target[0]) : 0));
  enter_done(VK_DBG_QVLGETWORD);
}

void qvlgetword_exit(short* base, short* omode, short* status, char* target) {
  if (leave(VK_DBG_QVLGETWORD, status)) {
    line_out("qvlgetword", status,
             fmt("[%d] [%d] [%s] [%s]", w0(base), w0(omode),
                 vk_fmt_status(omode, VK_DBG_QVLGETWORD, status, 0),
                 status && status[0] == 0 ? "see below" : ""));
    if (target && status) dump("", target, static_cast<uint16_t>(status[1]));
  }
  leave_done(VK_DBG_QVLGETWORD);
}

void qvlidsi_entrance(short* base, short* omode, short* status, char* target, int id) {
  (void)target;
  if (enter(VK_DBG_QVLIDSI))
    line_in("qvlidsi", fmt("[%d] [%d] [%s] [] [%d]", w0(base), w0(omode),
                           vk_fmt_status(omode, VK_DBG_QVLIDSI, status, 1), id));
  enter_done(VK_DBG_QVLIDSI);
}

void qvlidsi_exit(short* base, short* omode, short* status, char* target, int id) {
  if (leave(VK_DBG_QVLIDSI, status)) {
    line_out("qvlidsi", status,
             fmt("[%d] [%d] [%s] [target] [%d]", w0(base), w0(omode),
                 vk_fmt_status(omode, VK_DBG_QVLIDSI, status, 0), id));
    if (status && status[1]) dump("target: ", target, static_cast<uint16_t>(status[1]));
  }
  leave_done(VK_DBG_QVLIDSI);
}

void qvltransfer_entrance(short* base, short* omode, short* status, char* fname,
                          short* xoptions) {
  if (enter(VK_DBG_QVLTRANSFER))
    line_in("qvltransfer", fmt("[%d] [%d] [%s] [%s] [%s]", w0(base), w0(omode),
                               vk_fmt_status(omode, VK_DBG_QVLTRANSFER, status, 1),
                               fname ? fname : "NULL", short_parm(xoptions).c_str()));
  enter_done(VK_DBG_QVLTRANSFER);
}

void qvltransfer_exit(short* base, short* omode, short* status, char* fname, short* xoptions) {
  if (leave(VK_DBG_QVLTRANSFER, status))
    line_out("qvltransfer", status,
             fmt("[%d] [%d] [%s] [%s] [%s]", w0(base), w0(omode),
                 vk_fmt_status(omode, VK_DBG_QVLTRANSFER, status, 0), fname ? fname : "NULL",
                 short_parm(xoptions).c_str()));
  leave_done(VK_DBG_QVLTRANSFER);
}

void vk_find_entrance(short* base, short* table, short* omode, short* status, short* field,
                      short* keywords) {
  if (enter(VK_DBG_VK_FIND)) {
    std::string kw = vk_fmt_keywords(keywords, w0(omode));
    line_in("vk_find", fmt("[%d] [%s %s] [%d] [%s] [%s] [%s]", w0(base),
                           text_at(table, 0, 64).c_str(), table ? text_at(table, 32, 64).c_str() : "",
                           w0(omode), vk_fmt_status(omode, VK_DBG_VK_FIND, status, 1),
                           short_parm(field).c_str(), kw.c_str()));
  }
  enter_done(VK_DBG_VK_FIND);
}

void vk_find_exit(short* base, short* table, short* omode, short* status, short* field,
                  short* keywords) {
  if (leave(VK_DBG_VK_FIND, status)) {
    std::string kw = vk_fmt_keywords(keywords, w0(omode));
    line_out("vk_find", status,
             fmt("[%d] [%s %s] [%d] [%s] [%s] [%s]", w0(base), text_at(table, 0, 64).c_str(),
                 table ? text_at(table, 32, 64).c_str() : "", w0(omode),
                 vk_fmt_status(omode, VK_DBG_VK_FIND, status, 0), short_parm(field).c_str(),
                 kw.c_str()));
  }
  leave_done(VK_DBG_VK_FIND);
}

}  // extern "C"

// ---- information calls: entrance, exit and buffer decoding

namespace {

uint16_t uw(const short* b, int w) { return static_cast<uint16_t>(b[w]); }

void line(const std::string& s) { dl_trace_msg("%s", s.c_str()); }

// A name field of a buffer, as a name parameter with room for 32 characters.
std::string name_field(short* b) { return short_parm(b, 33); }

// Two bytes of a buffer as text.
std::string chars2(const short* b, int byte) {
  const char* p = reinterpret_cast<const char*>(b) + byte;
  std::string s;
  for (int i = 0; i < 2 && p[i]; ++i) s += p[i];
  return s;
}

std::string installation_text(int c) {
  switch (c) {
    case 'I': return "I - sorted key on data items";
    case 'M': return "M - sorted key on master's search item";
    case 'A': return "A - sorted key on auto master's search item";
    default: return fmt("%c - Unknown", c);
  }
}

std::string key_type_text(const std::string& two) {
  if (two == "CI") return "CI - composite sorted";
  if (two == "CO") return "CO - composite keyword";
  return fmt("%s - unknown", two.c_str());
}

std::string bit_mask_text(int w) {
  std::string s;
  if (w & 0x80) s += "BI ";
  if (w & 0x40) s += "NT ";
  if (w & 0x20) s += "NE ";
  if (w & 0x10) s += "DI ";
  if (w & 0x02) s += "UK ";
  if (w & 0x08) s += "REC ";
  return s;
}

// The option abbreviations of a keyword options word (mode 7) or of the
// column flags (mode 21): each table lists NE, the phonetic bits, NP, RS,
// BI, NT, EX, BB, BM, DI and PX in that order, with its own bit values.
struct OptionBits {
  int ne, sx_a, sx_b, np, rs, bi, nt, ex, bb, bm, di, px;
};
constexpr OptionBits kKeywordBits = {0x4000, 0x8000, 0x0010, 0x2000, 0x0800, 0x0200,
                                     0x1000, 0x0020, 0x0100, 0x0040, 0x0080, 0x0400};
constexpr OptionBits kColumnBits = {0x40, 0x80, 0x100, 0x20, 0x08, 0x02,
                                    0x10, 0x200, 0x01, 0x400, 0x800, 0x04};

std::string option_abbrevs(int w, const OptionBits& b) {
  std::string s;
  if (w & b.ne) s += "NE,";
  bool a = w & b.sx_a, c = w & b.sx_b;
  if (a && c)
    s += "SX3,";
  else if (c)
    s += "SX2,";
  else if (a)
    s += "SX,";
  if (w & b.np) s += "NP,";
  if (w & b.rs) s += "RS,";
  if (w & b.bi) s += "BI,";
  if (w & b.nt) s += "NT,";
  if (w & b.ex) s += "EX,";
  if (w & b.bb) s += "BB,";
  if (w & b.bm) s += "BM,";
  if (w & b.di) s += "DI,";
  if (w & b.px) s += "PX ";
  return s;
}

std::string keyword_option_text(int w) {
  std::string s = option_abbrevs(w, kKeywordBits);
  if (s.empty()) return s;
  s.back() = ')';
  return "(" + s;
}

std::string column_option_text(int w) {
  std::string s = option_abbrevs(w, kColumnBits);
  if (s.size() > 1) s.pop_back();
  return s;
}

std::string time_text(const short* b, int byte) {
  dl_time32_t t;
  std::memcpy(&t, reinterpret_cast<const char*>(b) + byte, sizeof t);
  char out[64] = {0};
  const char* r = dl_ctime32(&t, out);
  std::string s = r ? r : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

constexpr int kDecodeMax = 4096;  // a damaged count never walks on forever
int bounded(int n) { return n < kDecodeMax ? n : kDecodeMax; }

bool dbiinfo_decoded(int m) {
  return (m >= 101 && m <= 104) || (m >= 201 && m <= 204) || m == 301 || m == 302 ||
         (m >= 310 && m <= 314) || (m >= 320 && m <= 324) || m == 331 || m == 333 || m == 401 ||
         m == 402 || m == 424 || m == 427 || m == 501 || m == 901;
}

bool qvlinfo_decoded(int m) {
  return (m >= 1 && m <= 10) || m == 13 || m == 19 || m == 20 || m == 21 || m == 312 ||
         m == 323 || m == 332;
}

int adjusted(const short* mode) {
  int m = mode ? static_cast<uint16_t>(mode[0]) : 0;
  return m > 2000 ? m - 2000 : m;
}

void decode_313_lines(short* b) {
  line(fmt("     Sorted Key name: %s", name_field(b).c_str()));
  line(fmt("            Key Type: %s", key_type_text(chars2(b, 4)).c_str()));
}

void decode_323_head(short* b) {
  line(fmt("    Key's field #: %d", uw(b, 0)));
  line(fmt("Installation Type: %s", installation_text(uw(b, 1) >> 8).c_str()));
  line(fmt("         Bit Mask: %s", bit_mask_text(b[1]).c_str()));
  line(fmt(" Key length/bytes: %d", uw(b, 2)));
  line(fmt("   Num Components: %d", uw(b, 3)));
}

void decode_dbiinfo(int m, short* b, const short* st) {
  switch (m) {
    case 101:
      line(fmt("   Data Item number: %d", b[0]));
      break;
    case 102:
      line(fmt("    Data Item Name: %s", name_field(b).c_str()));
      line(fmt("          Datatype: %s", chars2(b, 16).c_str()));
      line(fmt("   Sub-Item Length: %d", uw(b, 9)));
      line(fmt("    Sub-Item Count: %d", uw(b, 10)));
      break;
    case 103:
    case 104:
      line(fmt("   # of Data Items Available: %d", uw(b, 0)));
      for (int i = 1; i <= bounded(uw(b, 0)); ++i) line(fmt("   ---Data Item #: %d", b[i]));
      break;
    case 201:
      line(fmt("    Data Item Name: %s", name_field(b).c_str()));
      break;
    case 202:
      line(fmt("              Data Set Name: %s", name_field(b).c_str()));
      line(fmt("              Data Set Type: %s", chars2(b, 16).c_str()));
      line(fmt("          Entry Word Length: %d", uw(b, 9)));
      line(fmt("            Blocking Factor: %d", uw(b, 10)));
      line(fmt("     Sorted Key Information: %s", chars2(b, 22).c_str()));
      line(fmt("   Number of entries in set: %d", uw(b, 13)));
      line(fmt("            Capacity of set: %d", uw(b, 15)));
      break;
    case 203:
    case 204:
    case 310:
      line(fmt("   # of Sets Available: %d", uw(b, 0)));
      for (int i = 1; i <= bounded(uw(b, 0)); ++i) line(fmt("   ---Data Item #: %d", b[i]));
      break;
    case 301:
      line(fmt("   # of Paths: %d", uw(b, 0)));
      for (int i = 0; i < bounded(uw(b, 0)); ++i)
        line(fmt("   ---Data Set #: %d  SI #: %d  Sort Item #: %d", b[3 * i + 1], uw(b, 3 * i + 2),
                 uw(b, 3 * i + 3)));
      break;
    case 302:
      line(fmt("                Primary Path Item #: %d", uw(b, 0)));
      line(fmt("   Data Set # of related master set: %d", uw(b, 1)));
      break;
    case 311:
      line(fmt("         # of Sorted Keys: %4d", uw(b, 0)));
      for (int i = 1; i <= bounded(uw(b, 0)); ++i)
        line(fmt("   ---Item Number of key[%2d]: %4d %s", i, b[i],
                 b[i] > 5000 ? "(composite sorted key)" : ""));
      break;
    case 312:
      line(fmt("   Item Number of Key: %d", uw(b, 0)));
      line(fmt("   Installation Type: %s",
               installation_text(reinterpret_cast<const char*>(b)[2]).c_str()));
      line(fmt("   Bit map of key options: %8x", static_cast<int>(b[1])));
      line(fmt("      Key Length in Bytes: %d", uw(b, 2)));
      line(fmt("     Number of Components: %d", uw(b, 3)));
      for (int j = 0; j < bounded(uw(b, 3)); ++j)
        line(fmt("   ---Byte Offset: %d  Length of Each Component: %d", uw(b, 4 + 2 * j),
                 uw(b, 5 + 2 * j)));
      break;
    case 313:
      decode_313_lines(b);
      break;
    case 314:
      line(fmt("          Table name: %s", name_field(b + 16).c_str()));
      decode_313_lines(b);
      break;
    case 320:
      line(fmt("   Number of ASK Keys In Base: %d", uw(b, 0)));
      break;
    case 321:
    case 331:
      line(fmt("     Kernel Version: %d", uw(b, 0)));
      line(fmt("    Install Version: %d", uw(b, 1)));
      line(fmt("      Build Version: %d", uw(b, 2)));
      line(fmt("       Install Date: %s", time_text(b, 8).c_str()));
      line(fmt("         Build Date: %s", time_text(b, 12).c_str()));
      line(fmt("   # of Index Files: %d", uw(b, 8)));
      line(fmt("        dbopen Flag: %d", uw(b, 9)));
      break;
    case 322:
      line(fmt("   Serial #: %d", uw(b, 1)));
      break;
    case 323:
      decode_323_head(b);
      for (int j = 0; j < bounded(uw(b, 3)); ++j)
        line(fmt("      %3d) Offset: %3d  Datatype: %3d Length: %3d", j, uw(b, 4 + 2 * j),
                 uw(b, 5 + 2 * j) >> 12, uw(b, 5 + 2 * j) & 0xfff));
      break;
    case 324:
      decode_323_head(b);
      for (int j = 0; j < bounded(uw(b, 3)); ++j)
        line(fmt("      %3d) offset: %3d table: %3d column: %3d datatype: %3d length: %3d", j,
                 uw(b, 4 + 4 * j), uw(b, 6 + 4 * j), uw(b, 7 + 4 * j), uw(b, 5 + 4 * j) >> 12,
                 uw(b, 5 + 4 * j) & 0xfff));
      break;
    case 333:
      line(fmt("       Index Name: %s", name_field(b).c_str()));
      break;
    case 401:
      line(fmt("    Log identifier name: %s", name_field(b).c_str()));
      line(fmt("      Database Log Flag: %s", b[4] == 1 ? "Enabled" : "Disabled"));
      line(fmt("          User Log Flag: User is %s", b[5] == 1 ? "Logging" : "not Logging"));
      line(fmt("   Transaction Log Flag: %s", b[6] == 1 ? "Transaction in progress" : "None"));
      line(fmt("       User Transaction: %d", uw(b, 7)));
      line(fmt("                 Number: %d", uw(b, 8)));
      break;
    case 402:
      line(fmt("                  ILR Log Flag: %s", b[0] == 1 ? "Enabled" : "Disabled"));
      line(fmt("     Date ILR enabled (mmddyy): %d", uw(b, 1)));
      line(fmt("   Time ILR enabled (hhmmsstt): %d", uw(b, 2)));
      break;
    case 424:
    case 427:
      line(fmt("   Passive Error Handling is: %s (%d)", st[0] ? "Enabled" : "Disabled", st[0]));
      if (m == 427 && st[0]) line(fmt("                Status Value: %d", st[10]));
      break;
    case 501:
      line(fmt("   Subsystem Access: %d", uw(b, 0)));
      break;
    case 901:
      line(fmt("   Language ID: %d", uw(b, 0)));
      break;
    default:
      break;
  }
}

const char* id_type_name(int w) {
  switch (w) {
    case 0: return "IDSI";
    case 0xFFFF: return "TR";
    case 0xFFFE: return "DR";
    case 0xFFFD: return "TRR";
    case 0xFFF6: return "NONQVL";
    default: return "Unknown";
  }
}

void decode_qvlinfo(int m, short* b, const short* st) {
  switch (m) {
    case 1:
    case 2:
    case 7: {
      line(fmt("        Data set number: %d", uw(b, 0)));
      line(fmt("             Set Number: %d", uw(b, 1)));
      line(fmt("           Item # of SI: %d", uw(b, 2)));
      line(fmt("              SI Offset: %d", b[3] < 0 ? -b[3] : uw(b, 3) * 2));
      int n = bounded(uw(b, 4));
      line(fmt("   # of keywords in set: %d", uw(b, 4)));
      for (int i = 0; i < n; ++i) {
        if (m == 1) {
          line(fmt("   ---Item # of keyword: %d", uw(b, 5 + i)));
        } else if (m == 2) {
          line(fmt("   ---Item # of keyword: %6d   Group #: %6d", uw(b, 5 + 2 * i), uw(b, 6 + 2 * i)));
        } else {
          int o = uw(b, 6 + 2 * i);
          line(fmt("   ---Item # of keyword: %4d   Options: %8x %s value1: %8x", uw(b, 5 + 2 * i), o,
                   keyword_option_text(o).c_str(), o >> 12));
        }
      }
      break;
    }
    case 3:
      line(fmt("   Master's set #: %d", uw(b, 0)));
      line(fmt("        # of sets: %d", uw(b, 1)));
      for (int i = 0; i < bounded(uw(b, 1)); ++i)
        line(fmt("   ---Set # of each set in domain: %d", uw(b, 2 + i)));
      break;
    case 4:
      line(fmt("   Master's set #: %d", uw(b, 0)));
      line(fmt("      # of groups: %d", uw(b, 1)));
      for (int i = 0; i < bounded(uw(b, 1)); ++i)
        line(fmt("   ---Master Key   Field #: %6d   Data set #: %6d", uw(b, 2 + 2 * i),
                 uw(b, 3 + 2 * i)));
      break;
    case 5:
      line(fmt("   Total # of master's sets: %d", uw(b, 0)));
      for (int i = 1; i <= bounded(uw(b, 0)); ++i)
        line(fmt("   ---Data Set # of each Master Set: %d", uw(b, i)));
      break;
    case 6:
      line(fmt("               Master's set #: %d", uw(b, 0)));
      line(fmt("   # of keywords in the group: %d", uw(b, 1)));
      for (int i = 0; i < bounded(uw(b, 1)); ++i)
        line(fmt("   ---Item #:  %6d   # of set where key resides: %6d", uw(b, 2 + 2 * i),
                 uw(b, 3 + 2 * i)));
      break;
    case 8:
      line(fmt("   Type of Id Installed: %d (%s)", b[0], id_type_name(uw(b, 0))));
      break;
    case 9:
    case 10:
      dl_trace_buffer(nullptr, b, 16);
      break;
    case 13:
      line(fmt("   ParentList #: %d", uw(b, 0)));
      for (int i = 0; i < bounded(uw(b, 0)); ++i)
        line(fmt("   ---Parent table #(Foreign Key)[%2d]=%6d Column[%2d]=%6d", 2 * i + 1,
                 uw(b, 2 * i + 1), 2 * i + 2, uw(b, 2 * i + 2)));
      break;
    case 19:
      line(fmt("   Index Files #:%d", uw(b, 0)));
      for (int i = 0; i < bounded(uw(b, 0)); ++i)
        line(fmt("   ---%d: Table %2d, Index %2d", i + 1, uw(b, 2 * i + 1), b[2 * i + 2]));
      break;
    case 20:
      line(fmt("   Index Count:%d", uw(b, 0)));
      break;
    case 21: {
      line(fmt("                 Table #: %d status[1] = %d", uw(b, 0), uw(st, 1)));
      line(fmt("                Domain #: %d", uw(b, 1)));
      int p = bounded(uw(b, 2));
      line(fmt("   # Cols in Primary key: %d", uw(b, 2)));
      for (int i = 0; i < p; ++i) line(fmt("           ---Prikey Col: %d", uw(b, 3 + i)));
      int mcols = b[3 + p];
      line(fmt("           # of MDK Cols: %d", mcols));
      for (int i = 0; i < bounded(mcols); ++i) {
        const short* c = b + 4 + p + 4 * i;
        int flags = uw(c, 2), tl = uw(c, 3);
        line(fmt("   ---Col#: %2d  Grp#: %d  Opts: %s(%d) DT: %d  Len: %d", uw(c, 0), uw(c, 1),
                 column_option_text(flags).c_str(), flags, tl >> 12, tl & 0xfff));
      }
      break;
    }
    case 312:
    case 323:
    case 332: {
      line(fmt("      Key's Item #: %d", uw(b, 0)));
      line(fmt("           Group #: %d", uw(b, 1)));
      line(fmt("     Length(bytes): %d", uw(b, 2)));
      line(fmt("   # of components: %d", uw(b, 3)));
      const char* f = "   ---Component Record byte offset: %d  Length: %d  Datatype: %d";
      if (st[2] & 1) {
        line(fmt("   ---Component Record byte offset: %d  Length: %d  Datatype:BLOB", uw(b, 4),
                 uw(b, 5)));
      } else if (b[3] < 0) {
        line(fmt(f, uw(b, 4), (uw(b, 5) & 0xfff) * -b[3], uw(b, 5) >> 12));
      } else {
        for (int j = 0; j < bounded(b[3]); ++j)
          line(fmt(f, uw(b, 4 + 2 * j), uw(b, 5 + 2 * j) & 0xfff, uw(b, 5 + 2 * j) >> 12));
      }
      break;
    }
    default:
      break;
  }
}

std::string qvlinfo_words(const short* t) {
  if (!t) return "0 0 0 0 0";
  return fmt("%d %d %d %d %d", uw(t, 0), uw(t, 1), uw(t, 8), uw(t, 16), uw(t, 32));
}

std::string qualifier_text(short* q, int m) {
  char buf[96] = {0};
  vk_fmt_qualifier(q, m, buf);
  return buf;
}

}  // namespace

void dbiinfo_entrance(short* base, short* qualifier, short* dbimode, short* status,
                      short* buffer) {
  (void)buffer;
  ++Vk_level;
  vk_debug_t& d = Vk_debug[VK_DBG_DBIINFO];
  if (d.parms || d.internal) {
    int m = adjusted(dbimode);
    short ms = static_cast<short>(m);
    bool decoded = dbiinfo_decoded(m);
    if (decoded || d.internal)
      line_in("dbiinfo", fmt("[%d] [%s] [%d] [%s] [%s]", base ? uw(base, 0) : 0,
                             qualifier_text(qualifier, m).c_str(), dbimode ? uw(dbimode, 0) : 0,
                             vk_fmt_status(&ms, VK_DBG_DBIINFO, status, 1),
                             decoded ? "" : "internal"));
  }
  enter_done(VK_DBG_DBIINFO);
}

void dbiinfo_exit(short* base, short* qualifier, short* dbimode, short* status, short* buffer) {
  vk_debug_t& d = Vk_debug[VK_DBG_DBIINFO];
  if (d.clocks) vk_stop_clocks(VK_DBG_DBIINFO);
  bool failed = status && status[0];
  if (d.parms || (failed && d.exceptions) || d.internal) {
    int m = adjusted(dbimode);
    short ms = static_cast<short>(m);
    bool decoded = dbiinfo_decoded(m);
    if (decoded || d.internal) {
      line_out("dbiinfo", status,
               fmt("[%d] [%s] [%d] [%s] [%s]", base ? uw(base, 0) : 0,
                   qualifier_text(qualifier, m).c_str(), dbimode ? uw(dbimode, 0) : 0,
                   vk_fmt_status(&ms, VK_DBG_DBIINFO, status, 0),
                   !decoded ? "internal" : failed ? "" : "see below"));
      if (decoded && status && !status[0] && !status[10] && buffer) decode_dbiinfo(m, buffer, status);
    }
  }
  leave_done(VK_DBG_DBIINFO);
}

void qvlinfo_entrance(short* base, short* table, short* dbimode, short* status,
                      unsigned short* buffer) {
  (void)buffer;
  ++Vk_level;
  vk_debug_t& d = Vk_debug[VK_DBG_QVLINFO];
  if (d.parms || d.internal) {
    int m = adjusted(dbimode);
    short ms = static_cast<short>(m);
    bool decoded = qvlinfo_decoded(m);
    if (decoded || d.internal)
      line_in("qvlinfo", fmt("[%d] [%s] [%d] [%s] [%s]", base ? uw(base, 0) : 0,
                             qvlinfo_words(table).c_str(), dbimode ? dbimode[0] : 0,
                             vk_fmt_status(&ms, VK_DBG_QVLINFO, status, 1),
                             decoded ? "" : "internal"));
  }
  enter_done(VK_DBG_QVLINFO);
}

void qvlinfo_exit(short* base, short* table, short* dbimode, short* status,
                  unsigned short* buffer) {
  vk_debug_t& d = Vk_debug[VK_DBG_QVLINFO];
  if (d.clocks) vk_stop_clocks(VK_DBG_QVLINFO);
  bool failed = status && status[0];
  if (d.parms || (failed && d.exceptions) || d.internal) {
    int m = adjusted(dbimode);
    short ms = static_cast<short>(m);
    bool decoded = qvlinfo_decoded(m);
    if (decoded || d.internal) {
      line_out("qvlinfo", status,
               fmt("[%d] [%s] [%d] [%s] [%s]", base ? uw(base, 0) : 0,
                   qvlinfo_words(table).c_str(), dbimode ? dbimode[0] : 0,
                   vk_fmt_status(&ms, VK_DBG_QVLINFO, status, 0),
                   !decoded ? "internal" : failed ? "" : "see below"));
      if (decoded && status && !status[0] && buffer)
        decode_qvlinfo(m, reinterpret_cast<short*>(buffer), status);
    }
  }
  leave_done(VK_DBG_QVLINFO);
}

void qvlinfo1_entrance(short* base, short* qualifier, short* dbimode, short* status,
                       char** buffer) {
  (void)buffer;
  ++Vk_level;
  vk_debug_t& d = Vk_debug[VK_DBG_QVLINFO1];
  int m = dbimode ? dbimode[0] : 0;
  bool decoded = m == 808;
  if ((d.parms && decoded) || d.internal)
    line_in("qvlinfo1", fmt("[%s] [%s] [%d] [%s] [%s]", base_text(base, 128).c_str(),
                            qualifier_text(qualifier, m).c_str(), m,
                            vk_fmt_status(dbimode, VK_DBG_QVLINFO1, status, 1),
                            decoded ? "" : "internal"));
  enter_done(VK_DBG_QVLINFO1);
}

void qvlinfo1_exit(short* base, short* qualifier, short* dbimode, short* status, char** buffer) {
  vk_debug_t& d = Vk_debug[VK_DBG_QVLINFO1];
  if (d.clocks) vk_stop_clocks(VK_DBG_QVLINFO1);
  int m = dbimode ? dbimode[0] : 0;
  bool decoded = m == 808;
  bool failed = status && status[0];
  if (((d.parms || (failed && d.exceptions)) && decoded) || d.internal) {
    line_out("qvlinfo1", status,
             fmt("[%s] [%s] [%d] [%s] [%s]", base_text(base, 128).c_str(),
                 qualifier_text(qualifier, m).c_str(), m,
                 vk_fmt_status(dbimode, VK_DBG_QVLINFO1, status, 0),
                 !decoded ? "internal" : failed ? "" : "see below"));
    if (decoded && !failed && buffer && *buffer) dl_trace_buffer("Translation Table:", *buffer, 256);
  }
  leave_done(VK_DBG_QVLINFO1);
}
