// The SQL formatter's record: reading the format option string, the output
// buffer with its line breaking at the page width, reserved-word case and
// the delivery of the finished text to its destination.

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlfile.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dlsprint.h"
#include "dltrace.h"
#include "dlutil.h"

namespace {

// The format option table; the row order is the order of kOpt below.
const dl_options_t kFormatOptions[] = {
    {1, "DLTRACE", 0, 0, 0, nullptr, 0},
    {1, "DLFTRACE", 0, 0, 1, nullptr, 0},
    {1, "STDOUT", 0, 0, 0, nullptr, 0},
    {1, "STDERR", 0, 0, 0, nullptr, 0},
    {1, "FILE", 0, 0, 1, nullptr, 0},
    {1, "FILEHANDLE", 0, 0, 1, nullptr, 0},
    {1, "KEEP_PASSWORDS", 0, 0, 0, nullptr, 0},
    {2, "COMPRESSED", 0, 0, 0, nullptr, 0},
    {2, "UNFORMATTED", 0, 0, 0, nullptr, 0},
    {0, "PAGEWIDTH", 0, 0, 1, nullptr, 0},
    {0, "CONTINUATION", 4, 0, 1, nullptr, 0},
    {0, "STRING_CONTINUATION", 11, 0, 1, nullptr, 0},
    {0, "SQL_ESCAPE", 0, 0, 1, nullptr, 0},
    {0, "RESERVEDWORDS", 8, 0, 1, nullptr, 0},
    {0, "INDENT", 0, 0, 1, nullptr, 0},
    {0, "SQL_SYNTAX", 0, 0, 1, nullptr, 0},
    {0, "TERMINATOR", 4, 0, 1, nullptr, 0},
    {0, "EXECUTECMD", 4, 0, 1, nullptr, 0},
    {0, "TRUNCATE", 5, 0, 0, nullptr, 0},
    {3, "FROM", 0, 0, 0, nullptr, 0},
    {3, "SELECT", 0, 0, 0, nullptr, 0},
    {3, "WHERE", 0, 0, 0, nullptr, 0},
    {0, "STRIP_SQL", 5, 0, 1, nullptr, 0},
};
enum kOpt {
  kDltrace, kDlftrace, kStdout, kStderr, kFile, kFilehandle, kKeepPasswords,
  kCompressed, kUnformatted, kPagewidth, kContinuation, kStringCont, kSqlEscape,
  kReserved, kIndent, kSqlSyntax, kTerminator, kExecutecmd, kTruncate, kFrom,
  kSelect, kWhere, kStripSql, kOptCount
};
static_assert(sizeof kFormatOptions / sizeof kFormatOptions[0] == kOptCount, "one row a word");

const dl_options_t kStripOptions[] = {
    {0, "ALL", 0, 0, 0, nullptr, 0},          {0, "CRITERIA", 0, 0, 0, nullptr, 0},
    {0, "SELECT_ITEMS", 0, 0, 0, nullptr, 0}, {0, "GROUP_BY", 0, 0, 0, nullptr, 0},
    {0, "ORDER_BY", 0, 0, 0, nullptr, 0},     {1, "IDENTIFY", 0, 0, 0, nullptr, 0},
    {1, "SHORT_SQL", 0, 0, 0, nullptr, 0},    {1, "MEDIUM_SQL", 0, 0, 0, nullptr, 0},
};
enum { kAll, kCriteria, kSelectItems, kGroupBy, kOrderBy, kIdentify, kShort, kMedium, kStripCount };

int bad_value(dl_status_t* st, const char* routine, int line, const char* option,
              const char* value) {
  dl_status_fail(st, DL_OPT_BAD_SYNTAX, __FILE__, routine, line);
  dl_status_text(st->msgs[0], option);
  dl_status_text(st->msgs[1], value ? value : "");
  return st->error;
}

// A fixed field cannot hold the value: 10037 with the length and the limit.
int too_long(dl_status_t* st, const char* routine, int line, const char* what, size_t len,
             size_t limit) {
  dl_status_fail(st, DL_ARG_LIST_TOO_LONG, __FILE__, routine, line);
  dl_status_text(st->msgs[0], what);
  st->data[0] = static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len);
  st->data[1] = static_cast<int>(limit);
  return st->error;
}

// A whole decimal number (optionally signed); false for anything else.
bool read_int(const char* s, long* value) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(s, &end, 10);
  if (errno || *end) return false;
  *value = v;
  return true;
}

int parse_strip(const char* value, dl_status_t* st, dlp_fmtsql* f) {
  static const char kRoutine[] = "dlp_parse_stripsql_options";
  f->strip_sql = 0;
  size_t len = strlen(value);
  if (len > DLP_FMT_STRIP_MAX)
    return too_long(st, kRoutine, __LINE__, "STRIP_SQL", len, DLP_FMT_STRIP_MAX);
  char copy[DLP_FMT_STRIP_MAX + 1];
  memcpy(copy, value, len + 1);
  dl_options_t t[kStripCount];
  memcpy(t, kStripOptions, sizeof t);
  dl_status_t local;
  local.init();
  if (dl_process_options(copy, t, kStripCount, &local) < 0) {
    st->copy(&local);
    dl_status_stamp(st, __FILE__, kRoutine, __LINE__);
    return st->error;
  }
  bool parts = t[kCriteria].state || t[kSelectItems].state || t[kGroupBy].state ||
               t[kOrderBy].state;
  if (t[kIdentify].state || t[kShort].state || t[kMedium].state) {
    if (parts || t[kAll].state) return bad_value(st, kRoutine, __LINE__, "STRIP_SQL", value);
    f->strip_sql = t[kShort].state ? DLP_STRIP_SHORT
                                   : t[kMedium].state ? DLP_STRIP_MEDIUM : DLP_STRIP_IDENTIFY;
  } else if (t[kAll].state) {
    if (parts) return bad_value(st, kRoutine, __LINE__, "STRIP_SQL", value);
    f->strip_sql = DLP_STRIP_ALL;
  } else {
    if (t[kCriteria].state) f->strip_sql |= DLP_STRIP_CRITERIA;
    if (t[kSelectItems].state) f->strip_sql |= DLP_STRIP_SELECT_ITEMS;
    if (t[kGroupBy].state) f->strip_sql |= DLP_STRIP_GROUP_BY;
    if (t[kOrderBy].state) f->strip_sql |= DLP_STRIP_ORDER_BY;
  }
  return 0;
}

const char kOutputRoutine[] = "dlp_init_fmtsql_options";

// A handle option's value: a positive number, else err with the value given.
int read_handle(const dl_options_t& o, int err, dl_status_t* st, int* handle) {
  long v = 0;
  if (!read_int(o.data, &v) || v < 1) {
    dl_status_fail(st, err, __FILE__, kOutputRoutine, __LINE__);
    st->info = static_cast<int>(v);
    dl_status_text(st->buffer, o.data);
    return st->error;
  }
  *handle = static_cast<int>(v);
  return 0;
}

int apply_output(const dl_options_t* t, dl_status_t* st, dlp_fmtsql* f, bool open_file) {
  if (t[kDltrace].state) f->output = DLP_FMT_TO_TRACE;
  if (t[kStdout].state) f->output = DLP_FMT_TO_STDOUT;
  if (t[kStderr].state) f->output = DLP_FMT_TO_STDERR;
  if (t[kKeepPasswords].state) f->keep_passwords = 1;
  if (t[kDlftrace].state) {
    if (read_handle(t[kDlftrace], DL_TRACE_BAD_HANDLE, st, &f->handle)) return st->error;
    f->output = DLP_FMT_TO_TRACE_HANDLE;
  }
  if (t[kFilehandle].state) {
    if (read_handle(t[kFilehandle], DL_BAD_HANDLE, st, &f->handle)) return st->error;
    f->output = DLP_FMT_TO_FILE_HANDLE;
  }
  if (t[kFile].state) {
    f->output = DLP_FMT_TO_FILE;
    if (!open_file) return 0;
    dl_status_t local;
    local.init();
    int h = dl_iopen(t[kFile].data, O_WRONLY | O_CREAT | O_TRUNC, "", 0, &local, __FILE__,
                     __LINE__);
    if (h < 0) {
      st->copy(&local);
      return st->error;
    }
    f->handle = h;
  }
  return 0;
}

int apply_layout(const dl_options_t* t, dl_status_t* st, dlp_fmtsql* f) {
  static const char kRoutine[] = "dlp_init_fmtsql_options";
  if (t[kCompressed].state) f->format = 1;
  if (t[kUnformatted].state) f->format = 2;
  if (t[kPagewidth].state) {
    const char* v = t[kPagewidth].data;
    long n = 0;
    if (!dl_locale_stricmp(v, "UNLIMITED")) {
      f->pagewidth = 0;
    } else if (!(v[0] >= '0' && v[0] <= '9') || !read_int(v, &n)) {
      dl_status_fail(st, DL_FMT_BAD_PAGEWIDTH, __FILE__, kRoutine, __LINE__);
      dl_status_text(st->buffer, v);
      return st->error;
    } else if (n < 40 || n > 0x7fffffff) {
      dl_status_fail(st, DL_FMT_BAD_PAGEWIDTH, __FILE__, kRoutine, __LINE__);
      st->info = static_cast<int>(n < 40 ? n : 0x7fffffff);
      dl_status_text(st->buffer, v);
      return st->error;
    } else {
      f->pagewidth = static_cast<int>(n) - 1;
    }
  }
  if (t[kContinuation].state) f->eol_char = t[kContinuation].data[0];
  if (t[kStringCont].state) f->streol_char = t[kStringCont].data[0];
  dl_status_t local;
  local.init();
  if (t[kSqlEscape].state && dl_sql_escape_value(&f->sql_escape, t[kSqlEscape].data, &local)) {
    st->copy(&local);
    return st->error;
  }
  f->reserved = 1;
  if (t[kReserved].state) {
    const char* v = t[kReserved].data;
    if (!dl_locale_stricmp(v, "UPPER")) f->reserved = 0;
    else if (!dl_locale_stricmp(v, "LOWER")) f->reserved = 1;
    else if (!dl_locale_stricmp(v, "PROPER")) f->reserved = 2;
    else return bad_value(st, kRoutine, __LINE__, "RESERVEDWORDS", v);
  }
  if (t[kIndent].state) {
    long n = 0;
    if (!read_int(t[kIndent].data, &n) || n < 0 || n > 0x7fff ||
        (f->pagewidth && n > f->pagewidth))
      return bad_value(st, kRoutine, __LINE__, "INDENT", t[kIndent].data);
    f->startcol = static_cast<int>(n);
  }
  local.init();
  if (t[kSqlSyntax].state && dl_sql_syntax_value(&f->sql_syntax, t[kSqlSyntax].data, &local)) {
    st->copy(&local);
    return st->error;
  }
  return 0;
}

int apply_rest(const dl_options_t* t, dl_status_t* st, dlp_fmtsql* f) {
  static const char kRoutine[] = "dlp_init_fmtsql_options";
  if (t[kTerminator].state) f->terminator = t[kTerminator].data[0];
  if (t[kExecutecmd].state) {
    const char* v = t[kExecutecmd].data;
    if (strlen(v) > DLP_FMT_EXECUTECMD_MAX)
      return bad_value(st, kRoutine, __LINE__, "EXECUTECMD", v);
    memcpy(f->executecmd, v, strlen(v) + 1);
  }
  if (t[kTruncate].state) f->truncate = 1;
  if (t[kStripSql].state && parse_strip(t[kStripSql].data, st, f)) return st->error;
  if (t[kFrom].state) f->kt_extension = DLP_RW_FROM;
  if (t[kSelect].state) f->kt_extension = DLP_RW_SELECT;
  if (t[kWhere].state) f->kt_extension = DLP_RW_WHERE;
  return 0;
}

// Proper case: a character after white space or punctuation is raised.
void change_case(char* w, int how) {
  if (how == 0) return;
  for (size_t i = 0; w[i]; ++i) {
    int c = static_cast<unsigned char>(w[i]);
    bool raise = how == 2 && (i == 0 || dl_locale_isspace(static_cast<unsigned char>(w[i - 1])) ||
                              dl_locale_ispunct(static_cast<unsigned char>(w[i - 1])));
    w[i] = static_cast<char>(raise ? dl_locale_toupper(c) : dl_locale_tolower(c));
  }
}

void append(dlp_fmtsql* f, const char* text, size_t len) {
  memcpy(f->buffer + f->used, text, len);
  f->used += static_cast<int>(len);
  f->buffer[f->used] = '\0';
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// True when the quote at position i is escaped: an odd number of escape
// characters stands right before it.
bool escaped(const dlp_fmtsql* f, int i, int start) {
  if (!f->sql_escape) return false;
  int n = 0;
  for (int k = i - 1; k >= start && f->buffer[k] == static_cast<char>(f->sql_escape); --k) ++n;
  return n % 2 == 1;
}

// Breaks the current line once at a blank outside quotes; false when no
// break is made (the line then stays longer than the page width: a token
// or a literal is never cut).
bool break_line(dlp_fmtsql* f, int ind) {
  int contcol = f->startcol + ind + (f->indent_newline ? 1 : 0);
  if (contcol < 0) contcol = 0;
  if (contcol >= f->colpos) return false;
  int linestart = f->used - f->colpos;
  if (linestart < 0) return false;
  char quote = 0;
  int found = -1;
  for (int col = f->colpos - 1; col >= contcol; --col) {
    int i = linestart + col;
    char c = f->buffer[i];
    if (quote) {
      if (c == quote && !escaped(f, i, linestart)) quote = 0;
      continue;
    }
    if (is_quote(c) && !escaped(f, i, linestart)) {
      quote = c;
      continue;
    }
    if (c == ' ' && col + 1 < f->pagewidth) {
      found = col;
      break;
    }
  }
  if (found < 0) return false;
  int run = found;
  while (run > 0 && f->buffer[linestart + run - 1] == ' ') --run;
  // Only blanks before the break: breaking would leave an empty line.
  if (run <= 0) return false;
  if (!f->eol_char && f->no_wrap) return false;
  int restlen = f->colpos - found - 1;
  int keep = run + (f->eol_char ? 2 : 0);
  int newlen = keep + 1 + contcol + restlen;
  int growth = newlen - f->colpos;
  if (growth > 0 && dlp_check_bufsize(f, growth + 1)) return false;
  char* line = f->buffer + linestart;
  memmove(line + keep + 1 + contcol, line + found + 1, static_cast<size_t>(restlen));
  if (f->eol_char) {
    line[run] = ' ';
    line[run + 1] = f->eol_char;
  }
  line[keep] = '\n';
  memset(line + keep + 1, ' ', static_cast<size_t>(contcol));
  f->used = linestart + newlen;
  f->buffer[f->used] = '\0';
  f->colpos = contcol + restlen;
  return true;
}

int fill_nomem(dlp_fmtsql* f, dl_status_t* st, const char* routine, int line) {
  dl_status_nomem(st, "dlp_fmtsql->buffer", f->failed_bytes, __FILE__, routine, line);
  return st->error;
}

}  // namespace

// ---- Options ----

int dlp_read_fmtsql_options(const char* options, dl_status_t* status, dlp_fmtsql* fmtsql,
                            bool open_file) {
  static const char kRoutine[] = "dlp_init_fmtsql_options";
  size_t len = strlen(options);
  if (len > DLP_FMT_OPTIONS_MAX + DLP_FMT_PREFIX_MAX)
    return too_long(status, kRoutine, __LINE__, "options", len, DLP_FMT_OPTIONS_MAX);
  char copy[DLP_FMT_OPTIONS_MAX + DLP_FMT_PREFIX_MAX + 1];
  memcpy(copy, options, len + 1);
  dl_options_t t[kOptCount];
  memcpy(t, kFormatOptions, sizeof t);
  dl_status_t local;
  local.init();
  if (dl_process_options(copy, t, kOptCount, &local) < 0) {
    status->copy(&local);
    dl_status_stamp(status, __FILE__, kRoutine, __LINE__);
    return status->error;
  }
  if (apply_output(t, status, fmtsql, open_file)) return status->error;
  if (apply_layout(t, status, fmtsql)) return status->error;
  return apply_rest(t, status, fmtsql);
}

int dlp_init_fmtsql_options(const char* options, dl_status_t* status, dlp_fmtsql* fmtsql) {
  status->clear();
  if (!options || !fmtsql) {
    DL_FAIL(status, DL_PRS_NULL_ARGUMENT);
    return status->error;
  }
  size_t len = strlen(options);
  if (len > DLP_FMT_OPTIONS_MAX)
    return too_long(status, "dlp_init_fmtsql_options", __LINE__, "options", len,
                    DLP_FMT_OPTIONS_MAX);
  return dlp_read_fmtsql_options(options, status, fmtsql, true);
}

extern "C" int dl_check_sql_options(const char* options, dl_status_t* status) {
  status->clear();
  if (!options) {
    DL_FAIL(status, DL_PRS_NULL_ARGUMENT);
    return status->error;
  }
  size_t len = strlen(options);
  if (len > DLP_FMT_OPTIONS_MAX)
    return too_long(status, "dl_check_sql_options", __LINE__, "options", len,
                    DLP_FMT_OPTIONS_MAX);
  dlp_fmtsql f;
  memset(&f, 0, sizeof f);
  return dlp_read_fmtsql_options(options, status, &f, false);
}

// ---- The buffer ----

int dlp_check_bufsize(dlp_fmtsql* f, int add) {
  if (f->error) return f->error;
  if (add < 0) add = 0;
  if (static_cast<long>(f->used) + add < f->maxsize) return 0;
  // Grow geometrically so that long texts cost linear time.
  long want = static_cast<long>(f->used) + add + 1024;
  long doubled = 2L * f->maxsize;
  long size = want > doubled ? want : doubled;
  if (size > 0x7ffffffeL) {
    f->failed_bytes = static_cast<size_t>(size);
    f->error = DL_NO_MEMORY;
    return f->error;
  }
  char* p;
  if (f->userbuf || !f->buffer) {
    p = static_cast<char*>(
        dl_mem_imalloc(DL_MEM_DATA_HANDLE, static_cast<size_t>(size) + 1, 1, "dlprssql", __LINE__));
    if (p && f->buffer && f->used) memcpy(p, f->buffer, static_cast<size_t>(f->used));
  } else {
    p = static_cast<char*>(dl_mem_irealloc(DL_MEM_DATA_HANDLE, f->buffer,
                                           static_cast<size_t>(size) + 1, 1, "dlprssql",
                                           __LINE__));
  }
  if (!p) {
    f->failed_bytes = static_cast<size_t>(size) + 1;
    f->error = DL_NO_MEMORY;
    return f->error;
  }
  p[f->used] = '\0';
  f->buffer = p;
  f->userbuf = 0;
  f->maxsize = static_cast<int>(size);
  return 0;
}

int dlp_print_token(dlp_fmtsql* f, const char* pre, const char* text, const char* post,
                    int indent, int delim) {
  if (f->error) return f->error;
  if (!text) text = "";
  size_t plen = pre ? strlen(pre) : 0;
  size_t tlen = strlen(text);
  size_t qlen = post ? strlen(post) : 0;
  size_t len = plen + tlen + qlen;
  if (len == 0) return 0;
  const char first = plen ? pre[0] : text[0];
  if ((first == ')' || first == ',') && f->used > f->startcol && f->buffer[f->used - 1] == ' ') {
    --f->used;
    --f->colpos;
    f->buffer[f->used] = '\0';
  }
  if (!plen && !qlen && text[0] == '(' && text[1] == '\0') delim = 0;
  int pad = 0;
  if (f->indent_on) {
    if (f->format != 2) {
      int target = f->startcol + (indent > 0 ? indent : 0);
      if (target > f->colpos) pad = target - f->colpos;
    }
    f->indent_on = 0;
  }
  if (len > 0x3fffffff || dlp_check_bufsize(f, static_cast<int>(len) + pad + 2)) {
    if (!f->error) f->error = DL_NO_MEMORY;
    return f->error;
  }
  if (pad) {
    memset(f->buffer + f->used, ' ', static_cast<size_t>(pad));
    f->used += pad;
    f->colpos += pad;
  }
  char* at = f->buffer + f->used;
  if (plen) memcpy(at, pre, plen);
  memcpy(at + plen, text, tlen);
  if (qlen) memcpy(at + plen + tlen, post, qlen);
  f->used += static_cast<int>(len);
  f->buffer[f->used] = '\0';
  const char* nl = static_cast<const char*>(memrchr(at, '\n', len));
  if (nl)
    f->colpos = static_cast<int>(len - static_cast<size_t>(nl - at) - 1);
  else
    f->colpos += static_cast<int>(len);
  if (!delim) return 0;
  while (f->pagewidth && f->colpos > f->pagewidth)
    if (!break_line(f, indent)) break;
  if (f->error) return f->error;
  f->buffer[f->used++] = static_cast<char>(delim);
  f->buffer[f->used] = '\0';
  ++f->colpos;
  return 0;
}

int dlp_print_buffer(dlp_fmtsql* f, const char* text, int indent, int delim) {
  if (!text || !*text) return f->error;
  return dlp_print_token(f, nullptr, text, nullptr, indent, delim);
}

int dlp_print_newline(dlp_fmtsql* f) {
  if (f->error) return f->error;
  int blanks = 0;
  while (f->used > 0 && f->buffer[f->used - 1] == ' ') {
    --f->used;
    ++blanks;
  }
  f->buffer[f->used] = '\0';
  if (dlp_check_bufsize(f, f->startcol + 4)) return f->error;
  if (f->used > 0) {
    if (f->eol_char) {
      if (blanks) append(f, " ", 1);
      append(f, &f->eol_char, 1);
    }
    append(f, "\n", 1);
  }
  memset(f->buffer + f->used, ' ', static_cast<size_t>(f->startcol));
  f->used += f->startcol;
  f->buffer[f->used] = '\0';
  f->colpos = f->startcol;
  f->indent_on = 1;
  return 0;
}

int dlp_print_res_word(dlp_fmtsql* f, const char* word, int indent, int delim) {
  if (f->error) return f->error;
  if (!word) return 0;
  char w[80];
  size_t len = strlen(word);
  if (len > 79) len = 79;
  memcpy(w, word, len);
  w[len] = '\0';
  change_case(w, f->reserved);
  return dlp_print_buffer(f, w, indent, delim);
}

int dlp_sprintf(dlp_fmtsql* f, const char* format, ...) {
  if (f->error) return f->error;
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  int room = f->maxsize - f->used;
  int n = room > 1 ? vsnprintf(f->buffer + f->used, static_cast<size_t>(room), format, ap) : -1;
  va_end(ap);
  if (n >= 0 && n < room) {
    f->used += n;
    va_end(again);
    return 0;
  }
  if (n < 0) {
    va_list probe;
    va_copy(probe, again);
    n = vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
  }
  if (n < 0 || dlp_check_bufsize(f, n + 1)) {
    va_end(again);
    if (!f->error) f->error = DL_NO_MEMORY;
    return f->error;
  }
  vsnprintf(f->buffer + f->used, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  f->used += n;
  return 0;
}

// ---- Delivery ----

int dlp_output_fmtsql(dlp_fmtsql* f, dl_status_t* st, char* buffer, int bufsize,
                      const char* routine) {
  if (f->error == DL_NO_MEMORY) return fill_nomem(f, st, routine, __LINE__);
  if (f->error) {
    dl_status_fail(st, f->error, __FILE__, routine, __LINE__);
    return st->error;
  }
  if (!f->buffer && dlp_check_bufsize(f, 1)) return fill_nomem(f, st, routine, __LINE__);
  f->buffer[f->used] = '\0';
  st->info = f->used + 1;
  int used = f->used;
  switch (f->output) {
    case DLP_FMT_TO_BUFFER: {
      if (!buffer || bufsize < 0) {
        dl_status_null_arg(st, "buffer", routine, __FILE__, __LINE__);
        return st->error;
      }
      if (used > bufsize) {
        if (!f->truncate || bufsize < 4) {
          buffer[0] = '\0';
          dl_status_fail(st, DL_BUFFER_TOO_SMALL, __FILE__, routine, __LINE__);
          st->info = used + 1;
          return st->error;
        }
        int p = bufsize - 3;
        while (p > 0 && (f->buffer[p] == ' ' || f->buffer[p] == '\n')) --p;
        if (p == 0 && (f->buffer[0] == ' ' || f->buffer[0] == '\n')) p = 0;
        if (buffer != f->buffer) memcpy(buffer, f->buffer, static_cast<size_t>(p));
        memcpy(buffer + p, "...", 4);
        st->warn = DL_FMT_TRUNCATED;
        return 0;
      }
      if (buffer != f->buffer) memcpy(buffer, f->buffer, static_cast<size_t>(used) + 1);
      return 0;
    }
    case DLP_FMT_TO_TRACE:
    case DLP_FMT_TO_TRACE_HANDLE: {
      int rc = f->output == DLP_FMT_TO_TRACE
                   ? dl_trace_msg("%-*.*s", used, used, f->buffer)
                   : dl_ftrace_msg(f->handle, 0, "%-*.*s", used, used, f->buffer);
      if (rc < 0) {
        dl_status_fail(st, DL_SYSTEM_ERROR, __FILE__, routine, __LINE__);
        st->info = rc;
        return st->error;
      }
      st->info = used + 1;
      return 0;
    }
    case DLP_FMT_TO_FILE:
    case DLP_FMT_TO_FILE_HANDLE: {
      dl_status_t local;
      local.init();
      if (dl_fprintf(f->handle, 0, &local, "%-*.*s\n", used, used, f->buffer) < 0) {
        st->copy(&local);
        return st->error;
      }
      return 0;
    }
    default: {
      FILE* out = f->output == DLP_FMT_TO_STDOUT ? stdout : stderr;
      if (fprintf(out, "%-*.*s\n", used, used, f->buffer) < 0 || fflush(out) != 0) {
        dl_status_syserr(st, errno, __FILE__, routine, __LINE__);
        return st->error;
      }
      return 0;
    }
  }
}

void dlp_release_fmtsql(dlp_fmtsql* f) {
  if (f->buffer && !f->userbuf) dl_mem_ifree(DL_MEM_DATA_HANDLE, f->buffer, "dlprssql", __LINE__);
  f->buffer = nullptr;
  if (f->as_stmt) dl_mem_ifree(DL_MEM_DATA_HANDLE, f->as_stmt, "dlprssql", __LINE__);
  f->as_stmt = nullptr;
  f->as_size = 0;
}

void dlp_close_fmtsql_file(dlp_fmtsql* f, dl_status_t* st) {
  if (f->output != DLP_FMT_TO_FILE || f->handle <= 0) return;
  dl_status_t local;
  local.init();
  if (dl_iclose(f->handle, 0, &local, __FILE__, __LINE__) && !st->error) st->copy(&local);
  f->handle = 0;
}

int dlp_fill_fmtsql_error(dlp_fmtsql* f, dl_status_t* st, const char* routine) {
  if (f->error == DL_NO_MEMORY) return fill_nomem(f, st, routine, __LINE__);
  dl_status_fail(st, f->error, __FILE__, routine, __LINE__);
  return st->error;
}
