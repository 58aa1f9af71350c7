// The SQL parse front end: splits a statement's parser options from the
// options meant for later stages, runs the generated scanner and parser
// under an error trap and hands the tree back on the caller's parse handle;
// the WITH-clause search, option strings, literal escaping and the error
// reports of the scanner and the parser.

#include "dlprssql.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlpssym.h"
#include "dltrace.h"
#include "dlutil.h"

namespace {

const int kVersion = 10300;
const size_t kExcerptWidth = 70;    // characters of a statement excerpt
const int kExcerptMiddle = 36;      // the token's middle lies at this character
const int kLongToken = 60;          // longer tokens start the excerpt 10 before them

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool word_is(const char* w, size_t len, const char* word) {
  return strlen(word) == len && dl_locale_strnicmp(w, word, len) == 0;
}

// The result of examining one word of the backward WITH search.
enum WordVerdict { kGoOn, kNoClause, kClause };

WordVerdict examine_word(const char* w, size_t len) {
  if (len == 4) {
    if (word_is(w, 4, "FROM")) return kNoClause;
    if (word_is(w, 4, "WITH")) return kClause;
  } else if (len == 5) {
    if (word_is(w, 5, "WHERE") || word_is(w, 5, "ORDER") || word_is(w, 5, "GROUP"))
      return kNoClause;
  } else if (len >= 6) {
    unsigned char before = static_cast<unsigned char>(w[len - 5]);
    if (word_is(w + len - 4, 4, "WITH") && !isalnum(before)) return kClause;
  }
  return kGoOn;
}

// Frees the front end's working storage on every path out of dl_parse_sql.
struct ParseStorage {
  char* work = nullptr;
  char* optstr = nullptr;
  char* remaining = nullptr;
  void* scanner = nullptr;
  int yyhandle = 0;
  ~ParseStorage() {
    if (scanner) dlp_yylex_destroy(scanner);
    if (yyhandle) dl_mem_idel_handle(yyhandle, __FILE__, __LINE__);
    dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
    dl_mem_ifree(DL_MEM_DATA_HANDLE, optstr, __FILE__, __LINE__);
    dl_mem_ifree(DL_MEM_DATA_HANDLE, remaining, __FILE__, __LINE__);
  }
};

char* alloc_text(size_t size, const char* what, dl_status_t* status) {
  auto* p = static_cast<char*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, size, 1, __FILE__, __LINE__));
  if (!p) {
    DL_NOMEM(status, what, size);
    status->info = 0;
  }
  return p;
}

bool all_blank(const char* s) {
  for (; *s; ++s)
    if (!is_separator(*s)) return false;
  return true;
}

// Moves the statement to a new working copy: its first keep characters,
// then the texts glue and tail.
bool rebuild(ParseStorage& ps, size_t keep, const char* glue, const char* tail,
             dl_status_t* status) {
  size_t glen = strlen(glue);
  size_t tlen = strlen(tail);
  char* copy = alloc_text(keep + glen + tlen + 1, "statement", status);
  if (!copy) return false;
  memcpy(copy, ps.work, keep);
  memcpy(copy + keep, glue, glen);
  memcpy(copy + keep + glen, tail, tlen + 1);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, ps.work, __FILE__, __LINE__);
  ps.work = copy;
  return true;
}

// Rewrites the statement so that only the options for later stages reach
// the grammar, as its trailing WITH clause.
bool rewrite_statement(ParseStorage& ps, char* clause, const char* remaining,
                       dl_status_t* status) {
  if (all_blank(remaining)) {
    if (clause) clause[-4] = '\0';  // cut at the W of WITH; the blank before it stays
    return true;
  }
  if (clause) {
    // The clause text begins with the separator that followed WITH.
    size_t keep = static_cast<size_t>(clause - ps.work) + 1;
    return rebuild(ps, keep, "", remaining, status);
  }
  return rebuild(ps, strlen(ps.work), " WITH ", remaining, status);
}

int fail_memory_handle(dl_status_t* status, const char* what) {
  int why = dl_mem_error();
  DL_FAIL(status, DL_NO_MEMORY);
  dl_status_text(status->context, what);
  status->info = why;
  return status->error;
}

// Runs the generated parser under the trap: dlp_yyerror throws once it has
// filled the status.
void run_parser(dlp_sqllex& lex, void* scanner, dl_node_t** node, dl_status_t* status) {
  try {
    int rc = dlp_yyparse(scanner);
    if (rc == 0) {
      *node = lex.treetop;
      return;
    }
    DL_FAIL(status, rc);
  } catch (const dlp_parse_error&) {
    // The status is filled.
  } catch (const std::bad_alloc&) {
    DL_NOMEM(status, "parser", 0);
  } catch (...) {
    DL_FAIL(status, DL_PRS_ERROR);
    dl_status_text(status->msgs[0], "unexpected exception");
  }
}

void set_symtabs(dlp_sqllex& lex) {
  lex.sql_symtab = Dlp_sql_symtab;
  lex.zuvo_symtab = Dlp_zuvo_symtab;
  if (lex.sql_syntax & DLP_SYNTAX_ORACLE) lex.ora_symtab = Dlp_ora_symtab;
  if (lex.sql_syntax & DLP_SYNTAX_SQLSERVER) lex.ssv_symtab = Dlp_ssv_symtab;
  if (lex.sql_syntax & DLP_SYNTAX_ODBC) lex.odbc_symtab = Dlp_odbc_symtab;
}

enum { kOptSyntax, kOptEscape, kOptKeep, kOptDebug, kOptCount };

// Splits the options; on success the rows of table record the parser's own.
bool split_options(ParseStorage& ps, const char* options, char* clause,
                   dl_options_t (&table)[kOptCount], dl_status_t* status) {
  size_t olen = strlen(options);
  size_t clen = clause ? strlen(clause) : 0;
  ps.optstr = alloc_text(olen + clen + 1, "option string", status);
  if (!ps.optstr) return false;
  memcpy(ps.optstr, options, olen);
  if (clause) memcpy(ps.optstr + olen, clause, clen);
  ps.remaining = alloc_text(DL_OPT_REMAINING_SIZE(olen + clen) + 257, "remaining options", status);
  if (!ps.remaining) return false;

  dl_status_t local;
  local.init();
  if (dl_partial_options(ps.optstr, table, kOptCount, &local, ps.remaining, 0) < 0) {
    status->copy(&local);
    return false;
  }
  return true;
}

bool read_settings(const dl_options_t (&table)[kOptCount], dlp_sql_settings* settings,
                   dl_status_t* status) {
  dl_status_t local;
  local.init();
  if (table[kOptEscape].state &&
      dl_sql_escape_value(&settings->sql_escape, table[kOptEscape].data, &local)) {
    status->copy(&local);
    return false;
  }
  if (table[kOptSyntax].state &&
      dl_sql_syntax_value(&settings->sql_syntax, table[kOptSyntax].data, &local)) {
    status->copy(&local);
    return false;
  }
  return true;
}

}  // namespace

int dlp_open_parse_handles(int* handle, int* yyhandle, dl_status_t* status) {
  if (*handle == 0) {
    int h = dl_mem_inew_handle("BLOCKMGMT", nullptr, __FILE__, __LINE__);
    if (!h) return fail_memory_handle(status, "parse handle");
    *handle = h;
  }
  *yyhandle = dl_mem_inew_handle("", nullptr, __FILE__, __LINE__);
  if (!*yyhandle) return fail_memory_handle(status, "scanner handle");
  return 0;
}

int dlp_fail_scanner_init(dl_status_t* status) {
  int why = errno;
  DL_FAIL(status, DL_NO_MEMORY);
  dl_status_text(status->context, "scanner");
  status->info = why;
  return status->error;
}

// ---- Parsing ----

extern "C" int dlp_prepare_sql(const char* sql, const char* options, char** text,
                               dlp_sql_settings* settings, dl_status_t* status) {
  status->clear();
  if (!sql || !text || !settings) {
    DL_FAIL(status, DL_PRS_NULL_ARGUMENT);
    return status->error;
  }
  *text = nullptr;
  memset(settings, 0, sizeof *settings);
  if (!options) options = "";

  ParseStorage ps;
  size_t len = strlen(sql);
  ps.work = alloc_text(len + 1, "statement", status);
  if (!ps.work) return status->error;
  memcpy(ps.work, sql, len + 1);
  char* clause = dl_get_sql_options(ps.work);

  dl_options_t table[kOptCount] = {
      {0, "SQL_SYNTAX", 0, 0, 1, nullptr, 0},
      {0, "SQL_ESCAPE", 0, 0, 1, nullptr, 0},
      {0, "KEEP_OPTIONS", 0, 0, 0, nullptr, 0},
      {0, "YYDEBUG", 0, 0, 0, nullptr, 0},
  };
  if (!split_options(ps, options, clause, table, status)) return status->error;
  if (!table[kOptKeep].state && !rewrite_statement(ps, clause, ps.remaining, status))
    return status->error;
  if (!read_settings(table, settings, status)) return status->error;
  settings->yydebug = table[kOptDebug].state ? 1 : 0;
  *text = ps.work;
  ps.work = nullptr;
  return 0;
}

extern "C" int dl_parse_sql(const char* sql, const char* options, dl_status_t* status,
                            int* handle, dl_node_t** node) {
  status->clear();
  if (node) *node = nullptr;
  if (!sql || !handle || !node) {
    DL_FAIL(status, DL_PRS_NULL_ARGUMENT);
    return status->error;
  }
  // The scanner's teardown in ~ParseStorage reads lex: lex must outlive ps.
  dlp_sqllex lex;
  memset(&lex, 0, sizeof lex);
  ParseStorage ps;
  dlp_sql_settings settings;
  if (dlp_prepare_sql(sql, options, &ps.work, &settings, status)) return status->error;

  lex.buffer = ps.work;
  lex.position = -1;
  lex.status = status;
  lex.yydebug = settings.yydebug;
  lex.sql_escape = settings.sql_escape;
  lex.sql_syntax = settings.sql_syntax;

  if (dlp_init_symtabs(lex.sql_syntax, status)) return status->error;
  set_symtabs(lex);

  if (dlp_open_parse_handles(handle, &ps.yyhandle, status)) return status->error;
  lex.handle = *handle;
  lex.yyhandle = ps.yyhandle;

  if (dlp_yylex_init_extra(&lex, &ps.scanner)) {
    ps.scanner = nullptr;
    return dlp_fail_scanner_init(status);
  }
  dlp_yyset_debug(lex.yydebug, ps.scanner);
  run_parser(lex, ps.scanner, node, status);
  return status->error;
}

extern "C" int dlp_version(void) { return kVersion; }

// ---- The trailing WITH clause ----

extern "C" char* dlp_get_sql_options(const char* statement, size_t length) {
  if (!statement) return nullptr;
  char quote = 0;
  size_t wordlen = 0;
  for (size_t i = length; i-- > 0;) {
    char c = statement[i];
    if (quote) {
      ++wordlen;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      ++wordlen;
      continue;
    }
    if (c == ')') return nullptr;
    if (!is_separator(c)) {
      ++wordlen;
      continue;
    }
    if (wordlen >= 4) {
      const char* w = statement + i + 1;
      WordVerdict v = examine_word(w, wordlen);
      if (v == kNoClause) return nullptr;
      if (v == kClause) return const_cast<char*>(w + wordlen);
    }
    wordlen = 0;
  }
  return nullptr;
}

extern "C" char* dl_get_sql_options(const char* statement) {
  if (!statement) return nullptr;
  char* found = nullptr;
  size_t len = strlen(statement);
  for (;;) {
    char* p = dlp_get_sql_options(statement, len);
    if (!p) break;
    found = p;
    len = static_cast<size_t>(p - statement) - 4;  // up to the W of that WITH
  }
  return found;
}

// ---- Option strings ----

extern "C" int dl_format_sql_options(char* options, size_t size, dl_status_t* status,
                                     int sql_syntax, int sql_escape) {
  status->clear();
  if (!options) {
    DL_NULL_ARG(status, "options");
    return status->error;
  }
  char words[128];
  dl_status_t local;
  local.init();
  if (dl_sql_syntax_string(sql_syntax, words, sizeof words, &local)) {
    status->copy(&local);
    return status->error;
  }
  size_t needed = strlen(words) + (sql_escape ? 29 : 34);
  if (size < needed) {
    DL_FAIL(status, DL_PRS_OPTIONS_NO_ROOM);
    status->info = static_cast<int>(needed);
    return status->error;
  }
  if (sql_escape)
    snprintf(options, size, "SQL_SYNTAX='%s' SQL_ESCAPE=\"%c\"", words,
             static_cast<char>(sql_escape));
  else
    snprintf(options, size, "SQL_SYNTAX='%s' SQL_ESCAPE=DISABLED", words);
  return 0;
}

extern "C" int dl_sql_escape(const char* in, char* out, size_t size, int escape_char,
                             dl_status_t* status) {
  status->clear();
  if (!in || !out) {
    DL_NULL_ARG(status, in ? "out" : "in");
    return status->error;
  }
  size_t used = 0;
  size_t needed = 1;
  for (const char* p = in; *p; ++p) {
    bool twice = *p == '\'' || (escape_char && *p == static_cast<char>(escape_char));
    needed += twice ? 2 : 1;
  }
  for (const char* p = in; *p; ++p) {
    bool twice = *p == '\'' || (escape_char && *p == static_cast<char>(escape_char));
    size_t n = twice ? 2 : 1;
    if (used + n + 1 > size) {
      if (size > 0) out[0] = '\0';
      DL_FAIL(status, DL_BUFFER_TOO_SMALL);
      status->info = static_cast<int>(needed);
      return status->error;
    }
    out[used++] = *p;
    if (twice) out[used++] = *p;
  }
  if (size == 0) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = 1;
    return status->error;
  }
  out[used] = '\0';
  status->bufflen = static_cast<uint32_t>(used);
  return 0;
}

// ---- Error reports ----

extern "C" void dl_yylloc_status(const char* sql, const char* token, const dl_yyltype* location,
                                 dl_status_t* status) {
  if (!status) return;
  if (!token) token = "";
  int first = location ? location->first_column : 0;
  int length = location ? location->last_column - location->first_column : 0;
  char quote = token[0] == '\'' ? '"' : '\'';
  snprintf(status->msgs[0], sizeof status->msgs[0], "%c%.*s%c", quote,
           static_cast<int>(sizeof status->msgs[0]) - 3, token, quote);
  status->data[0] = first;
  status->data[1] = length;
  if (!token[0] || length <= 0 || !sql) return;
  status->data[15] = 1;

  long sqllen = static_cast<long>(strlen(sql));
  long tokpos = first - 1;  // 0-based position of the token's first character
  long start = length > kLongToken ? tokpos - 10 : first + length / 2 - kExcerptMiddle;
  if (start < 0) start = 0;
  if (start > sqllen) start = sqllen;

  char* excerpt = status->msgs[1];
  long take = sqllen - start;
  if (take > static_cast<long>(kExcerptWidth)) take = kExcerptWidth;
  memcpy(excerpt, sql + start, static_cast<size_t>(take));
  excerpt[take] = '\0';
  if (start > 0) memcpy(excerpt, "...", take < 3 ? static_cast<size_t>(take) : 3);
  if (sqllen - start > static_cast<long>(kExcerptWidth)) memcpy(excerpt + 67, "...", 3);

  char* caret = status->msgs[2];
  long at = tokpos - start;
  long n = 0;
  for (; n < at && n < static_cast<long>(kExcerptWidth); ++n) caret[n] = ' ';
  for (long k = 0; k < length && n < static_cast<long>(kExcerptWidth); ++k) caret[n++] = '^';
  caret[n] = '\0';
}

extern "C" void dl_yylloc_print(FILE* stream, const dl_yyltype* location) {
  (void)stream;
  if (!location) return;
  if (location->first_column < location->last_column - 1)
    dl_otrace_msg(2048, "%d-%d", location->first_column, location->last_column - 1);
  else
    dl_otrace_msg(2048, "%d", location->first_column);
}

// ---- Secrets ----

extern "C" void dlp_mark_secret(void* yyscanner, const dl_yyltype* location) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  if (!lex || !location) return;
  if (lex->nsecrets < DLP_MAX_SECRETS) lex->secrets[lex->nsecrets] = *location;
  ++lex->nsecrets;
}

extern "C" int dlp_is_secret(const dlp_sqllex* lex, const dl_yyltype* location) {
  if (!lex || !location) return 0;
  int kept = lex->nsecrets < DLP_MAX_SECRETS ? lex->nsecrets : DLP_MAX_SECRETS;
  for (int i = 0; i < kept; ++i) {
    const dl_yyltype& s = lex->secrets[i];
    if (location->first_column < s.last_column && s.first_column < location->last_column)
      return 1;
  }
  return 0;
}

namespace {

// The statement with every secret span replaced by the secret text, and a
// location moved to match. False when the secrets cannot all be masked.
bool mask_secrets(const dlp_sqllex* lex, dl_yyltype* loc, std::string& out) {
  const char* sql = lex->buffer ? lex->buffer : "";
  if (lex->nsecrets > DLP_MAX_SECRETS) return false;
  long len = static_cast<long>(strlen(sql));
  // Spans in text order.
  dl_yyltype spans[DLP_MAX_SECRETS];
  int n = lex->nsecrets;
  memcpy(spans, lex->secrets, sizeof(dl_yyltype) * static_cast<size_t>(n));
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && spans[j].first_column < spans[j - 1].first_column; --j)
      std::swap(spans[j], spans[j - 1]);

  const long mlen = static_cast<long>(strlen(DLP_SECRET_TEXT));
  long pos = 0;
  long shift_first = 0, shift_last = 0;
  long f = loc->first_column - 1, l = loc->last_column - 1;  // 0-based, l one past
  long new_f = -1, new_l = -1;
  for (int i = 0; i < n; ++i) {
    long s0 = spans[i].first_column - 1, s1 = spans[i].last_column - 1;
    if (s0 < pos) s0 = pos;
    if (s1 > len) s1 = len;
    if (s0 >= s1) continue;
    out.append(sql + pos, static_cast<size_t>(s0 - pos));
    long at = static_cast<long>(out.size());
    out += DLP_SECRET_TEXT;
    if (f >= s1) shift_first += mlen - (s1 - s0);
    else if (f >= s0) new_f = at;
    if (l >= s1) shift_last += mlen - (s1 - s0);
    else if (l > s0) new_l = at + mlen;
    pos = s1;
  }
  if (pos < len) out.append(sql + pos, static_cast<size_t>(len - pos));
  loc->first_column = static_cast<int>((new_f >= 0 ? new_f : f + shift_first) + 1);
  loc->last_column = static_cast<int>((new_l >= 0 ? new_l : l + shift_last) + 1);
  return true;
}

// True when the text after the token at loc, which the scanner has not read
// yet, may hold a secret: a secret is pending, the statement is one whose
// AS user/password is secret, or a PASSWORD word follows. The excerpt of an
// error report then ends with the token.
bool may_hide_secret(const dlp_sqllex* lex, const dl_yyltype& loc, const std::string& text) {
  long end = loc.last_column - 1;
  if (end < 0 || end >= static_cast<long>(text.size())) return false;
  if (lex->secret_state != 0) return true;
  if (lex->sqlverb == DLP_RW_START || lex->sqlverb == DLP_RW_CONNECT) return true;
  const char* rest = text.c_str() + end;
  for (const char* p = rest; *p; ++p) {
    if (dl_locale_strnicmp(p, "PASSWORD", 8) != 0) continue;
    bool starts = p == text.c_str() || !(isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_');
    bool ends = !(isalnum(static_cast<unsigned char>(p[8])) || p[8] == '_');
    if (starts && ends) return true;
  }
  return false;
}

// Message number by the format's first three letters; 0 when none matches.
int prefix_number(const char* format, int tokcls) {
  static const char kPrefixes[] = "SynSQLTokStrConNewNulOutParNotUnkBig";
  static const int kNumbers[] = {0,     16018, 16019, 16020, 16021, 16022,
                                 16023, 16024, 16025, 16026, 16029, 16032};
  static const int kSyntax[] = {16002, 16003, 16004, 16007, 16006, 16005, 16008, 16009,
                                16010, 16011, 16012, 16013, 16017, 16016, 16015, 16014};
  if (!format || strlen(format) < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    if (dl_locale_strnicmp(format, kPrefixes + 3 * i, 3) != 0) continue;
    if (i > 0) return kNumbers[i];
    return tokcls >= 1 && tokcls <= 15 ? kSyntax[tokcls] : 16002;
  }
  return 0;
}

}  // namespace

extern "C" void dlp_yyerror(const dl_yyltype* location, const void* scanner, const char* format,
                            ...) {
  char message[KT_STATUS_TEXT];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format ? format : "", ap);
  va_end(ap);

  dlp_sqllex* lex = scanner ? dlp_yyget_extra(const_cast<void*>(scanner)) : nullptr;
  int number = prefix_number(format, lex ? lex->tokcls : 0);
  if (!number) number = DL_PRS_ERROR;
  dl_status_t* status = lex ? lex->status : nullptr;
  if (status) {
    DL_FAIL(status, number);
    if (number == DL_PRS_ERROR) {
      dl_status_text(status->msgs[0], message);
    } else {
      dl_yyltype loc = location ? *location : dl_yyltype{0, 0};
      const char* token = dlp_is_secret(lex, &loc) ? DLP_SECRET_TEXT : lex->token;
      std::string masked;
      if (mask_secrets(lex, &loc, masked)) {
        if (may_hide_secret(lex, loc, masked)) masked.resize(static_cast<size_t>(loc.last_column - 1));
        dl_yylloc_status(masked.c_str(), token, &loc, status);
      } else {
        dl_yyltype none{loc.first_column, loc.first_column};
        dl_yylloc_status(nullptr, token, &none, status);
      }
    }
    status->info = lex->sqlverb;
  }
  throw dlp_parse_error{number};
}
