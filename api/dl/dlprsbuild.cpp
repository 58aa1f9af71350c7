// The statement text builder: one template per access-layer routine, the
// optional clauses of its non-empty parameters, ON INSTANCE / ON CURSOR and
// a trailing WITH clause; QUALIFY criteria become the dialect's WHERE form.

#include "dlprsbuild.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dldata.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprscrt.h"
#include "dlprssql.h"
#include "dlutil.h"
#include "dlutstr.h"

namespace {

const char kRoutine[] = "dl_build_sql_statement";

const dl_options_t kBuildOptions[] = {
    {0, "SQL_ESCAPE", 0, 0, 1, nullptr, 0},   {0, "SQL_SYNTAX", 0, 0, 1, nullptr, 0},
    {0, "TRUNCATE", 5, 0, 0, nullptr, 0},     {0, "QUALIFY_MODE", 0, 0, 1, nullptr, 0},
    {0, "FORCE_CRIT", 0, 0, 0, nullptr, 0},   {0, "IDX_DATATYPE", 0, 0, 1, nullptr, 0},
    {1, "INSTANCE", 0, 0, 1, nullptr, 0},     {1, "CURSOR", 0, 0, 1, nullptr, 0},
    {0, "MASK_PASSWORDS", 0, 0, 0, nullptr, 0},
};
enum {
  kEscape,
  kSyntax,
  kTruncate,
  kQualifyMode,
  kForceCrit,
  kIdxDatatype,
  kInstance,
  kCursor,
  kMaskPasswords,
  kOptCount
};
static_assert(sizeof kBuildOptions / sizeof kBuildOptions[0] == kOptCount, "option rows");

struct Settings {
  int escape = 0;
  int qualify_mode = DL_QUALIFY_PARSER;
  bool truncate = false;
  bool force_crit = false;
  bool mask_passwords = false;
  const char* idx_datatype = nullptr;
  const char* on_word = nullptr;  // "instance" or "cursor"
  int on_value = 0;
};

const char* text_of(const char* p) { return p ? p : ""; }

int bad_value(dl_status_t* st, const char* option, const char* value, int line) {
  dl_status_fail(st, DL_OPT_BAD_SYNTAX, __FILE__, kRoutine, line);
  dl_status_text(st->msgs[0], option);
  dl_status_text(st->msgs[1], value);
  return st->error;
}

int read_settings(const char* options, dl_options_t* t, char* copy, Settings* s,
                  dl_status_t* st) {
  std::memcpy(t, kBuildOptions, sizeof kBuildOptions);
  if (!options[0]) return 0;
  dl_status_t local;
  local.init();
  if (dl_process_options(copy, t, kOptCount, &local) < 0) {
    st->copy(&local);
    return st->error;
  }
  if (t[kEscape].state && dl_sql_escape_value(&s->escape, t[kEscape].data, st)) return st->error;
  if (t[kQualifyMode].state && dl_qualify_mode_value(&s->qualify_mode, t[kQualifyMode].data, st))
    return st->error;
  s->truncate = t[kTruncate].state != 0;
  s->force_crit = t[kForceCrit].state != 0;
  s->mask_passwords = t[kMaskPasswords].state != 0;
  if (t[kIdxDatatype].state) s->idx_datatype = t[kIdxDatatype].data;
  int on = t[kInstance].state ? kInstance : t[kCursor].state ? kCursor : -1;
  if (on >= 0) {
    const char* v = t[on].data;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v, &end, 10);
    if (end == v || *end || errno || n < INT_MIN || n > INT_MAX)
      return bad_value(st, on == kInstance ? "INSTANCE" : "CURSOR", v, __LINE__);
    s->on_word = on == kInstance ? "instance" : "cursor";
    s->on_value = static_cast<int>(n);
  }
  return 0;
}

// Appends text between double quotes, an inner '"' doubled.
void add_quoted(dlp_fmtsql* f, const char* text) {
  dlp_sprintf(f, "\"");
  for (const char* p = text; *p;) {
    size_t n = std::strcspn(p, "\"");
    dlp_sprintf(f, "%.*s", static_cast<int>(n), p);
    if (!p[n]) break;
    dlp_sprintf(f, "\"\"");
    p += n + 1;
  }
  dlp_sprintf(f, "\"");
}

void add_paren(dlp_fmtsql* f, const char* text) {
  if (text[0]) dlp_sprintf(f, " (%s)", text);
}

// " for a b" (or " a b") when the first parameter is not empty.
void add_for(dlp_fmtsql* f, const char* word, const char* p1, const char* p2) {
  if (p1[0]) dlp_sprintf(f, "%s %s %s", word, p1, p2);
}

bool begins_nocase(const char* s, const char* prefix) {
  return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

void build_select(dlp_fmtsql* f, const char* options_parm, const char* p1, const char* p2,
                  const char* p3) {
  if (dl_extract_option(options_parm, nullptr, "$EXECSQL")) {
    dlp_sprintf(f, "%s", p1);
  } else if (!p3[0]) {
    dlp_sprintf(f, "select %s from %s", p2, p1);
  } else if (begins_nocase(p3, "group by ") || begins_nocase(p3, "order by ") ||
             begins_nocase(p3, "having ") || begins_nocase(p3, "for update")) {
    dlp_sprintf(f, "select %s from %s %s", p2, p1, p3);
  } else {
    dlp_sprintf(f, "select %s from %s where %s", p2, p1, p3);
  }
}

void free_data(char* p) {
  if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
}

int nomem(dl_status_t* st, const char* what, size_t bytes, int line) {
  return dl_status_nomem(st, what, bytes, __FILE__, kRoutine, line);
}

// The WHERE form of a QUALIFY; *with_text receives the working option text
// (owned by the caller afterwards) that replaces options_parm.
int build_qualify_where(dlp_fmtsql* f, const Settings& s, const char* options_parm,
                        const char* column, const char* criteria, char** with_text,
                        dl_status_t* st) {
  size_t olen = std::strlen(options_parm);
  if (olen > DL_BUILD_OPTIONS_MAX) {
    dl_status_fail(st, DL_BUFFER_TOO_SMALL, __FILE__, kRoutine, __LINE__);
    st->info = static_cast<int>(olen + 1);
    dl_status_text(st->context, "options_parm");
    return st->error;
  }
  int datatype = 99;
  if (s.idx_datatype) {
    datatype = dl_data_number(s.idx_datatype);
    if (datatype == DL_CONV_UNKNOWN_TYPE)
      return bad_value(st, "IDX_DATATYPE", s.idx_datatype, __LINE__);
  }
  size_t clen = std::strlen(criteria);
  size_t esize = 2 * clen + 1;
  char* escaped = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, esize, 0, __FILE__, __LINE__));
  if (!escaped) return nomem(st, "criteria", esize, __LINE__);
  dl_status_t local;
  local.init();
  if (dl_sql_escape(criteria, escaped, esize, s.escape, &local)) {
    free_data(escaped);
    st->copy(&local);
    return st->error;
  }
  size_t csize = 2 * std::strlen(escaped) + 32;
  char* crit = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, csize, 0, __FILE__, __LINE__));
  char* opts = crit ? static_cast<char*>(
                          dl_mem_imalloc(DL_MEM_DATA_HANDLE, olen + 1, 0, __FILE__, __LINE__))
                    : nullptr;
  if (!opts) {
    free_data(crit);
    free_data(escaped);
    return nomem(st, "crit", crit ? olen + 1 : csize, __LINE__);
  }
  std::memcpy(opts, options_parm, olen + 1);
  char ipo[16] = "";
  dl_format_qualify_criteria(escaped, opts, s.qualify_mode, datatype, true, ipo, crit, csize);
  dlp_sprintf(f, " where %s%s%s", ipo, column, crit);
  free_data(crit);
  free_data(escaped);
  *with_text = opts;
  return 0;
}

// The function's own text; *identifier is null for an unknown code.
int build_text(int function, const Settings& s, dlp_fmtsql* f, const char* options_parm,
               const char* p1, const char* p2, const char* p3, const char* p4, const char* p5,
               const char** identifier, char** with_text, dl_status_t* st) {
  switch (function) {
    case 1: *identifier = "ASSIGNVALUES"; break;
    case 2: *identifier = "BEGIN"; dlp_sprintf(f, "begin"); break;
    case 4: *identifier = "CLOSE CURSOR"; dlp_sprintf(f, "close cursor"); break;
    case 6: *identifier = "COMMAND"; dlp_sprintf(f, "command %s", p1); break;
    case 7: *identifier = "COMMIT"; dlp_sprintf(f, "commit"); break;
    case 8:
      *identifier = "CONNECT";
      dlp_sprintf(f, "connect ");
      add_quoted(f, p1);
      if (p2[0] || p3[0])
        dlp_sprintf(f, " as %s/%s", p2, s.mask_passwords && p3[0] ? "****" : p3);
      break;
    case 15: *identifier = "DELETE"; dlp_sprintf(f, "delete from %s where current", p1); break;
    case 16:
      *identifier = "DELETEINDEX";
      dlp_sprintf(f, "deleteindex from %s", p1);
      add_paren(f, p2);
      break;
    case 17: *identifier = "DELETE WHERE"; dlp_sprintf(f, "delete from %s where %s", p1, p2); break;
    case 19: *identifier = "DISCONNECT"; dlp_sprintf(f, "disconnect"); break;
    case 20: *identifier = "DROP TABLE"; dlp_sprintf(f, "drop temporary table %s", p1); break;
    case 26:
      *identifier = "EXPORT";
      dlp_sprintf(f, "export to ");
      add_quoted(f, p2);
      if (p1[0]) dlp_sprintf(f, " on node %s", p1);
      break;
    case 32: *identifier = "HELPER"; dlp_sprintf(f, "helper"); break;
    case 34:
      *identifier = "INSERT";
      dlp_sprintf(f, "insert into %s", p1);
      add_paren(f, p2);
      break;
    case 35:
      *identifier = "INSERTINDEX";
      dlp_sprintf(f, "insertindex into %s", p1);
      add_paren(f, p2);
      break;
    case 36:
      *identifier = "JOIN";
      dlp_sprintf(f, "join %s using %s to %s%s%s%s using %s", p1, p2, p3[0] ? "(" : "", p3,
                  p3[0] ? ")" : "", p4, p5);
      break;
    case 39: *identifier = "OPEN CURSOR"; dlp_sprintf(f, "open cursor"); break;
    case 40:
      *identifier = "QUALIFY";
      dlp_sprintf(f, "qualify %s%s%s%s", p1[0] ? "(" : "", p1, p1[0] ? ")" : "", p2);
      if (!p4[0] && !s.force_crit) {
        dlp_sprintf(f, " using %s", p3);
        break;
      }
      return build_qualify_where(f, s, options_parm, p3, p4, with_text, st);
    case 41: *identifier = "ROLLBACK"; dlp_sprintf(f, "rollback to %s", p1); break;
    case 42: *identifier = "SAVEPOINT"; dlp_sprintf(f, "savepoint to %s", p1); break;
    case 43: *identifier = "SELECT"; build_select(f, options_parm, p1, p2, p3); break;
    case 47: *identifier = "TABLEINFO"; dlp_sprintf(f, "tableinfo"); break;
    case 48:
      *identifier = "UPDATE";
      dlp_sprintf(f, "update %s", p1);
      add_paren(f, p2);
      dlp_sprintf(f, " where current");
      break;
    case 49: *identifier = "UPDATE DELIMITED"; dlp_sprintf(f, "update delimited"); add_for(f, " for", p1, p2); break;
    case 50:
      *identifier = "UPDATEINDEX";
      dlp_sprintf(f, "updateindex %s", p1);
      add_paren(f, p2);
      break;
    case 51: *identifier = "UPDATE INDEXES"; dlp_sprintf(f, "update indexes"); add_for(f, " for", p1, p2); break;
    case 52: *identifier = "UPDATE POWERSEARCH"; dlp_sprintf(f, "update powersearch"); add_for(f, " for", p1, p2); break;
    case 53: *identifier = "UPDATE ROLLUP"; dlp_sprintf(f, "update rollup"); add_for(f, "", p1, p2); break;
    case 54: *identifier = "UPDATE ROLLUPS"; dlp_sprintf(f, "update rollups"); add_for(f, " for", p1, p2); break;
    case 55: *identifier = "UPDATE STATISTICS"; dlp_sprintf(f, "update statistics"); add_for(f, " for", p1, p2); break;
    case 56:
      *identifier = "UPDATE WHERE";
      dlp_sprintf(f, "update %s", p1);
      add_paren(f, p2);
      dlp_sprintf(f, " where %s", p3);
      break;
    case 57: *identifier = "VERSION"; dlp_sprintf(f, "version"); break;
    default: break;
  }
  return 0;
}

// Copies the text into the caller's buffer, cut and marked under TRUNCATE.
int fit(const char* text, size_t used, char* buffer, int bufsize, bool truncate,
        dl_status_t* st) {
  st->info = static_cast<int>(used + 1);
  if (buffer && bufsize > 0 && used + 1 <= static_cast<size_t>(bufsize)) {
    std::memcpy(buffer, text, used + 1);
    return 0;
  }
  if (!truncate || !buffer || bufsize < 4) {
    if (buffer && bufsize > 0) buffer[0] = '\0';
    int info = st->info;
    dl_status_fail(st, DL_BUFFER_TOO_SMALL, __FILE__, kRoutine, __LINE__);
    st->info = info;
    return st->error;
  }
  long p = bufsize - 4;
  while (p >= 0 && text[p] == ' ') --p;
  size_t keep = p > 0 ? static_cast<size_t>(p) : 0;
  std::memcpy(buffer, text, keep);
  std::memcpy(buffer + keep, "...", 4);
  st->warn = DL_FMT_TRUNCATED;
  return 0;
}

}  // namespace

extern "C" int dl_build_sql_statement(int function, const char* options, char* buffer,
                                      int bufsize, const char* options_parm, const char* parm1,
                                      const char* parm2, const char* parm3, const char* parm4,
                                      const char* parm5, dl_status_t* status) {
  if (!status) return DL_PRS_NULL_ARGUMENT;
  if (buffer && bufsize > 0) buffer[0] = '\0';
  status->clear();
  if (!options) {
    dl_status_fail(status, DL_PRS_NULL_ARGUMENT, __FILE__, kRoutine, __LINE__);
    dl_status_text(status->context, "options");
    return status->error;
  }
  size_t olen = std::strlen(options);
  char* copy = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, olen + 1, 0, __FILE__, __LINE__));
  if (!copy) return nomem(status, "options", olen + 1, __LINE__);
  std::memcpy(copy, options, olen + 1);
  dl_options_t table[kOptCount];
  Settings s;
  if (read_settings(options, table, copy, &s, status)) {
    free_data(copy);
    return status->error;
  }

  dlp_fmtsql f;
  std::memset(&f, 0, sizeof f);
  const char* identifier = nullptr;
  char* with_text = nullptr;
  const char* oparm = text_of(options_parm);
  int rc = build_text(function, s, &f, oparm, text_of(parm1), text_of(parm2), text_of(parm3),
                      text_of(parm4), text_of(parm5), &identifier, &with_text, status);
  if (!rc) {
    if (s.on_word) dlp_sprintf(&f, " on %s %d", s.on_word, s.on_value);
    const char* with = with_text ? with_text : oparm;
    if (with[0]) dlp_sprintf(&f, " with %s", with);
    if (!f.buffer && !f.error) dlp_check_bufsize(&f, 1);
    if (f.error) {
      rc = dlp_fill_fmtsql_error(&f, status, kRoutine);
    } else {
      f.buffer[f.used] = '\0';
      rc = fit(f.buffer, static_cast<size_t>(f.used), buffer, bufsize, s.truncate, status);
      if (!rc && identifier) dl_status_text(status->msgs[0], identifier);
    }
  }
  free_data(with_text);
  free_data(copy);
  dlp_release_fmtsql(&f);
  return rc;
}
