// The criteria parse front end: runs the generated criteria scanner under the
// criteria grammar with an error trap, the tree builders of the grammar
// actions, the error routine, the code names and the tree queries.

#include "dlprscrt.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dltrace.h"
#include "dlutstr.h"

namespace {

const char kScannerSource[] = "lex/dlprscrt";

// Names and words of the named codes 258..303, in code order.
struct CodeName {
  const char* token;
  const char* word;
};
const CodeName kNames[] = {
    {"DLPC_RW_ALL_KEYWDS", "ALL_KEYWDS"},
    {"DLPC_RW_ALL_ROWS", "ALL_ROWS"},
    {"DLPC_RW_AND", "AND"},
    {"DLPC_RW_BEFORE", "BEFORE"},
    {"DLPC_RW_BETWEEN", "BETWEEN"},
    {"DLPC_RW_CONTAINS", "CONTAINS"},
    {"DLPC_RW_DISTANCE", "DISTANCE"},
    {"DLPC_RW_EMPTY", "EMPTY"},
    {"DLPC_RW_EXCLUSIVE", "EXCLUSIVE"},
    {"DLPC_RW_FALSE", "FALSE"},
    {"DLPC_RW_FILE", "FILE"},
    {"DLPC_RW_FORMS", "FORMS"},
    {"DLPC_RW_IN", "IN"},
    {"DLPC_RW_KEYBASE", "KEYBASE"},
    {"DLPC_RW_MISSPELLINGS", "MISSPELLINGS"},
    {"DLPC_RW_NEAR", "NEAR"},
    {"DLPC_RW_NOT", "NOT"},
    {"DLPC_RW_QVLID", "QVLID"},
    {"DLPC_RW_QVLSI", "QVLSI"},
    {"DLPC_RW_OR", "OR"},
    {"DLPC_RW_PHONETIC", "PHONETIC"},
    {"DLPC_RW_PROXIMITY", "PROXIMITY"},
    {"DLPC_RW_SEGMENT", "SEGMENT"},
    {"DLPC_RW_SPELLCHECK", "SPELLCHECK"},
    {"DLPC_RW_STOPWORDS", "STOPWORDS"},
    {"DLPC_RW_SYNONYMS", "SYNONYMS"},
    {"DLPC_RW_TRUE", "TRUE"},
    {"DLPC_COMPOSITE", "[]"},
    {"DLPC_GE", ">="},
    {"DLPC_GT", ">"},
    {"DLPC_LE", "<="},
    {"DLPC_LT", "<"},
    {"DLPC_NE", "<>"},
    {"DLPC_SPACE", " "},
    {"DLPC_DOUBLE_QUOTED_KEYWORD", "DOUBLE_QUOTED_KEYWORD"},
    {"DLPC_IDENTIFIER", "IDENTIFIER"},
    {"DLPC_SINGLE_QUOTED_KEYWORD", "SINGLE_QUOTED_KEYWORD"},
    {"DLPC_STRING", "STRING"},
    {"DLPC_COMMENT", "/* */"},
    {"DLPC_DOUBLE_QUOTED_STRING", "DOUBLE_QUOTED_STRING"},
    {"DLPC_FIELD_NUM", "FIELD_NUM"},
    {"DLPC_FLOAT", "FLOAT"},
    {"DLPC_INTEGER", "INTEGER"},
    {"DLPC_KEYWORD", "KEYWORD"},
    {"DLPC_SINGLE_QUOTED_STRING", "SINGLE_QUOTED_STRING"},
    {"DLPC_WILDCARD_KEYWORD", "WILDCARD_KEYWORD"},
};
static_assert(sizeof kNames / sizeof kNames[0] == DLPC_WILDCARD_KEYWORD - DLPC_RW_ALL_KEYWDS + 1,
              "one name per named code");

// The single characters of the code set.
const char kChars[] = "!$&(),<>[\\]{|}";

bool is_char_code(int code) { return code > 0 && code < 256 && std::strchr(kChars, code); }

// One-character texts of the character codes, for the constant lookups.
const char* char_text(int code) {
  static const char kTexts[][2] = {"!", "$", "&", "(", ")", ",", "<", ">",
                                   "[", "\\", "]", "{", "|", "}"};
  const char* p = std::strchr(kChars, code);
  return kTexts[p - kChars];
}

bool is_text_leaf(int code) {
  return (code >= DLPC_DOUBLE_QUOTED_KEYWORD && code <= DLPC_STRING) || code == DLPC_KEYWORD ||
         code == DLPC_WILDCARD_KEYWORD;
}

dlpc_lex_t* record_of(void* yyscanner) {
  return yyscanner ? dlpc_yyget_extra(yyscanner) : nullptr;
}

[[noreturn]] void out_of_memory(void* yyscanner) {
  dlpc_yyerror(yyscanner ? dlpc_yyget_lloc(yyscanner) : nullptr, yyscanner, "Out of memory!");
}

void* parse_alloc(void* yyscanner, size_t size, const char* file, int line) {
  dlpc_lex_t* lex = record_of(yyscanner);
  void* p = lex ? dl_mem_icalloc(lex->handle, 1, size, 8, file, line) : nullptr;
  if (!p) out_of_memory(yyscanner);
  return p;
}

// Message number of a syntax error by the class of the last token.
int syntax_number(int tokcls) {
  static const int kByClass[] = {DL_CRT_EMPTY,         DL_CRT_SYNTAX_OPERATOR,
                                 DL_CRT_SYNTAX_FUNCTION, DL_CRT_SYNTAX_CHARACTER,
                                 DL_CRT_SYNTAX_COMPARISON, DL_CRT_SYNTAX_KEYWORD,
                                 DL_CRT_SYNTAX_INTEGER, DL_CRT_SYNTAX_FLOAT,
                                 DL_CRT_SYNTAX_STRING};
  return tokcls >= 1 && tokcls <= 8 ? kByClass[tokcls] : DL_CRT_EMPTY;
}

// Message number by the place of the format's first three letters in
// "SynNulOutParNot"; 0 for any other format.
int prefix_number(const char* format, int tokcls) {
  static const char kPrefixes[] = "SynNulOutParNot";
  static const int kNumbers[] = {0, DL_CRT_UNCLOSED_STRING, DL_CRT_NO_MEMORY, DL_CRT_PARENTHESIS,
                                 DL_CRT_NOT_SUPPORTED};
  if (!format || std::strlen(format) < 3) return 0;
  for (int i = 0; i < 5; ++i) {
    if (dl_locale_strnicmp(format, kPrefixes + 3 * i, 3) != 0) continue;
    return i == 0 ? syntax_number(tokcls) : kNumbers[i];
  }
  return 0;
}

// Frees the scanner and its handle on every path out of dl_parse_criteria.
struct ParseStorage {
  void* scanner = nullptr;
  int yyhandle = 0;
  ~ParseStorage() {
    if (scanner) dlpc_yylex_destroy(scanner);
    if (yyhandle) dl_mem_idel_handle(yyhandle, __FILE__, __LINE__);
  }
};

bool read_options(const char* options, int* yydebug, dl_status_t* status) {
  *yydebug = 0;
  if (!options || !options[0]) return true;
  char copy[DLPC_MAX_OPTIONS + 1];
  if (std::strlen(options) > DLPC_MAX_OPTIONS) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = static_cast<int>(std::strlen(options) + 1);
    dl_status_text(status->context, "options");
    return false;
  }
  std::strcpy(copy, options);
  dl_options_t table[] = {{0, "YYDEBUG", 0, 0, 0, nullptr, 0}};
  dl_status_t local;
  local.init();
  if (dl_process_options(copy, table, 1, &local) < 0) {
    status->copy(&local);
    dl_status_stamp(status, __FILE__, "dl_parse_criteria", __LINE__);
    return false;
  }
  *yydebug = table[0].state ? 1 : 0;
  return true;
}

void run_parser(dlpc_lex_t& lex, void* scanner, dl_node_t** node, dl_status_t* status) {
  try {
    int rc = dlpc_yyparse(scanner);
    if (rc == 0) {
      *node = lex.treetop;
      return;
    }
    if (!status->error) DL_FAIL(status, rc);
  } catch (const dlpc_parse_error&) {
    // The status is filled.
  } catch (const std::bad_alloc&) {
    DL_NOMEM(status, "parser", 0);
  }
}

}  // namespace

// ---- Front end ----

extern "C" int dl_parse_criteria(const char* criteria, const char* options, dl_status_t* status,
                                 const dl_wildcards_t* wildcards, int* handle, dl_node_t** node) {
  status->clear();
  if (node) *node = nullptr;
  if (!criteria || !handle || !node) {
    DL_FAIL(status, DL_CRT_NULL_ARGUMENT);
    return status->error;
  }
  int yydebug = 0;
  if (!read_options(options, &yydebug, status)) return status->error;

  // The scanner's teardown in ~ParseStorage reads lex: lex must outlive ps.
  dlpc_lex_t lex;
  std::memset(&lex, 0, sizeof lex);
  lex.buffer = criteria;
  lex.wildcards = wildcards;
  lex.position = -1;
  lex.status = status;
  lex.yydebug = yydebug;
  ParseStorage ps;

  if (dlp_open_parse_handles(handle, &ps.yyhandle, status)) return status->error;
  lex.handle = *handle;
  lex.yyhandle = ps.yyhandle;

  if (dlpc_yylex_init_extra(&lex, &ps.scanner)) {
    ps.scanner = nullptr;
    return dlp_fail_scanner_init(status);
  }
  // The parser reads the record's switch, never the process-wide one.
  dlpc_yyset_debug(lex.yydebug, ps.scanner);
  run_parser(lex, ps.scanner, node, status);
  return status->error;
}

extern "C" void dlpc_yyerror(const dl_yyltype* location, void* yyscanner, const char* format,
                             ...) {
  // Formatted messages are cut at 73,735 characters.
  std::string message(73736, '\0');
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(&message[0], message.size(), format ? format : "", ap);
  va_end(ap);
  message.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), message.size() - 1));

  dlpc_lex_t* lex = record_of(yyscanner);
  int number = prefix_number(format, lex ? lex->tokcls : 0);
  if (!number) number = DL_CRT_STACK_OVERFLOW;
  dl_status_t* status = lex ? lex->status : nullptr;
  if (status) {
    dl_status_fail(status, number, kScannerSource, "dlpc_yyerror", __LINE__);
    if (number == DL_CRT_STACK_OVERFLOW) {
      dl_status_text(status->msgs[0], message.c_str());
    } else {
      dl_yyltype loc = location ? *location : dl_yyltype{0, 0};
      dl_yylloc_status(lex->buffer, lex->token_text, &loc, status);
    }
  }
  throw dlpc_parse_error{number};
}

// ---- Builders ----

extern "C" dl_node_t* dlpc_iadd_node(void* yyscanner, int op, dl_node_t* left, dl_node_t* right,
                                     const char* file, int line) {
  auto* np = static_cast<dl_node_t*>(parse_alloc(yyscanner, sizeof(dl_node_t), file, line));
  np->op = op;
  np->left.np = left;
  np->right.np = right;
  return np;
}

extern "C" dl_node_t* dlpc_iadd_leaf(void* yyscanner, int type, char* sval, const char* file,
                                     int line) {
  auto* np = static_cast<dl_node_t*>(parse_alloc(yyscanner, sizeof(dl_node_t), file, line));
  np->op = type;
  np->str = sval;
  if (type == DLPC_FLOAT) {
    auto* slot = static_cast<double*>(parse_alloc(yyscanner, sizeof(double), file, line));
    *slot = sval ? dl_locale_atof(sval) : 0.0;
    np->left.d = slot;
  } else if (type == DLPC_INTEGER) {
    auto* slot = static_cast<int64_t*>(parse_alloc(yyscanner, sizeof(int64_t), file, line));
    // strtoll saturates at the 64-bit limits.
    *slot = sval ? std::strtoll(sval, nullptr, 10) : 0;
    np->left.b = slot;
  } else if (is_text_leaf(type)) {
    np->left.s = sval;
  }
  return np;
}

extern "C" char* dlpc_istrdup(void* yyscanner, const char* s, const char* file, int line) {
  if (!s) s = "";
  size_t n = std::strlen(s);
  auto* p = static_cast<char*>(parse_alloc(yyscanner, n + 1, file, line));
  std::memcpy(p, s, n + 1);
  return p;
}

extern "C" char* dlpc_ichar_to_string(void* yyscanner, int c, const char* file, int line) {
  auto* p = static_cast<char*>(parse_alloc(yyscanner, 2, file, line));
  p[0] = static_cast<char>(c);
  p[1] = '\0';
  return p;
}

extern "C" dl_node_t* dlpc_iconcat_strings(void* yyscanner, dl_node_t* s1, dl_node_t* s2,
                                           dl_node_t* s3, const char* file, int line) {
  dl_node_t* parts[3] = {s1, s2, s3};
  dl_node_t* first = nullptr;
  size_t total = 0;
  for (dl_node_t* p : parts) {
    if (!p) continue;
    if (!first) first = p;
    if (p->left.s) total += std::strlen(p->left.s);
  }
  if (!first) return nullptr;
  auto* joined = static_cast<char*>(parse_alloc(yyscanner, total + 1, file, line));
  size_t at = 0;
  for (dl_node_t* p : parts) {
    if (!p || !p->left.s) continue;
    size_t n = std::strlen(p->left.s);
    std::memcpy(joined + at, p->left.s, n);
    at += n;
  }
  joined[at] = '\0';
  first->left.s = joined;
  first->str = joined;
  return first;
}

extern "C" dl_node_t* dlpc_ntoa(dl_node_t* np) {
  if (np) np->left.s = np->str;
  return np;
}

extern "C" dl_node_t* dlpc_strip_quotes(dl_node_t* np) {
  if (!np) return np;
  dl_strip_quotes(np->left.s, 0);
  np->str = np->left.s;
  return np;
}

// ---- Names and queries ----

extern "C" const char* dl_print_criteria_token(int code) {
  if (is_char_code(code)) return char_text(code);
  if (code >= DLPC_RW_ALL_KEYWDS && code <= DLPC_WILDCARD_KEYWORD)
    return kNames[code - DLPC_RW_ALL_KEYWDS].token;
  return "<undefined>";
}

extern "C" const char* dl_print_criteria_word(int code) {
  if (is_char_code(code)) return char_text(code);
  if (code >= DLPC_RW_ALL_KEYWDS && code <= DLPC_WILDCARD_KEYWORD)
    return kNames[code - DLPC_RW_ALL_KEYWDS].word;
  return "#undefined#";
}

extern "C" int dl_criteria_node_is_terminal(int code) {
  return is_text_leaf(code) || code == DLPC_FLOAT || code == DLPC_INTEGER ? 1 : 0;
}

extern "C" int dl_are_criteria_nodes_same(const dl_node_t* node1, const dl_node_t* node2,
                                          int case_insensitive) {
  if (node1 == node2) return 1;
  if (!node1 || !node2 || node1->op != node2->op) return 0;
  switch (node1->op) {
    case ',': case '|': case DLPC_SPACE: case DLPC_COMMENT:
    case DLPC_RW_AND: case DLPC_RW_BEFORE: case DLPC_RW_BETWEEN: case DLPC_RW_CONTAINS:
    case DLPC_RW_DISTANCE: case DLPC_RW_EXCLUSIVE: case DLPC_RW_FILE: case DLPC_RW_FORMS:
    case DLPC_RW_KEYBASE: case DLPC_RW_MISSPELLINGS: case DLPC_RW_NEAR: case DLPC_RW_QVLID:
    case DLPC_RW_OR: case DLPC_RW_PHONETIC: case DLPC_RW_PROXIMITY: case DLPC_RW_SEGMENT:
    case DLPC_RW_SPELLCHECK: case DLPC_RW_STOPWORDS: case DLPC_RW_SYNONYMS:
      return dl_are_criteria_nodes_same(node1->left.np, node2->left.np, case_insensitive) &&
             dl_are_criteria_nodes_same(node1->right.np, node2->right.np, case_insensitive);
    case DLPC_RW_ALL_KEYWDS: case DLPC_RW_ALL_ROWS: case DLPC_RW_EMPTY: case DLPC_RW_FALSE:
    case DLPC_RW_QVLSI: case DLPC_RW_TRUE:
      return 1;
    case DLPC_RW_IN: case DLPC_RW_NOT: case DLPC_COMPOSITE:
    case DLPC_GE: case DLPC_GT: case DLPC_LE: case DLPC_LT: case DLPC_NE:
      return dl_are_criteria_nodes_same(node1->left.np, node2->left.np, case_insensitive);
    case DLPC_FLOAT:
      return node1->left.d && node2->left.d && *node1->left.d == *node2->left.d;
    case DLPC_INTEGER:
      return node1->left.b && node2->left.b && *node1->left.b == *node2->left.b;
    default:
      break;
  }
  if (!is_text_leaf(node1->op)) return 0;
  const char* a = node1->left.s ? node1->left.s : "";
  const char* b = node2->left.s ? node2->left.s : "";
  return (case_insensitive ? dl_locale_stricmp(a, b) : std::strcmp(a, b)) == 0;
}

// ---- Parser trace ----

int* dlpc_yy_debug_flag(void* scanner) {
  static int off = 0;
  dlpc_lex_t* lex = record_of(scanner);
  return lex ? &lex->yydebug : &off;
}

void dlpc_yy_trace_node(void* scanner, const dl_node_t* node) {
  dlpc_lex_t* lex = record_of(scanner);
  if (!lex) return;
  dlpc_node_line(node, lex->debug_buffer, sizeof lex->debug_buffer);
  dl_otrace_msg(2048, "%s", lex->debug_buffer);
}
