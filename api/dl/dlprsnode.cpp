// Parse-tree nodes: the builders that the grammar actions and the scanner
// call while a statement is parsed, the code-class tests and the node and
// tree printers.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dldata.h"
#include "dlfile.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dlpssym.h"
#include "dltrace.h"

namespace {

const char kOutOfMemory[] = "Out of memory!";
const size_t kSprintfMax = 256;  // longest text of dlp_ileaf_sprintf

dlp_sqllex* lexrec(void* yyscanner) { return dlp_yyget_extra(yyscanner); }

[[noreturn]] void out_of_memory(void* yyscanner) {
  dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, kOutOfMemory);
}

// An 8-byte number slot beside a node.
void* alloc_slot(void* yyscanner, const char* file, int line) {
  void* p = dl_mem_imalloc(lexrec(yyscanner)->handle, 8, 8, file, line);
  if (!p) out_of_memory(yyscanner);
  return p;
}

char* copy_text(void* yyscanner, const char* s, size_t len, const char* file, int line) {
  auto* p = static_cast<char*>(dl_mem_imalloc(lexrec(yyscanner)->handle, len + 1, 1, file, line));
  if (!p) out_of_memory(yyscanner);
  memcpy(p, s, len);
  p[len] = '\0';
  return p;
}

// A pair of q is one q: "it''s" gives "it's"; four q give two.
void undouble_quotes(char* s, char q) {
  char* out = s;
  for (char* in = s; *in; ++in) {
    *out++ = *in;
    if (*in == q && in[1] == q) ++in;
  }
  *out = '\0';
}

int control_char(char c) {
  switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return -1;
  }
}

// Escapes enabled: rewrites s in place. With the backslash, \a..\v are
// control characters and \0 starts an octal number that consumes every
// decimal digit after it (its value stops at an 8 or 9; the low 8 bits are
// kept); any other escaped character stands for itself.
void unescape(char* s, char q, char e) {
  char* out = s;
  char* in = s;
  while (*in) {
    if (*in == e && in[1]) {
      char c = in[1];
      in += 2;
      if (e != '\\') {
        *out++ = c;
      } else if (c == '0') {
        unsigned value = 0;
        bool octal = true;
        while (*in >= '0' && *in <= '9') {
          if (*in >= '8') octal = false;
          if (octal) value = (value * 8 + static_cast<unsigned>(*in - '0')) & 0xFFu;
          ++in;
        }
        *out++ = static_cast<char>(value);
      } else {
        int ctl = control_char(c);
        *out++ = ctl >= 0 ? static_cast<char>(ctl) : c;
      }
      continue;
    }
    if (*in == q && in[1] == q) {
      *out++ = q;
      in += 2;
      continue;
    }
    *out++ = *in++;
  }
  *out = '\0';
}

char* quoted_value(void* yyscanner, char* sval, char q, const char* file, int line) {
  int e = lexrec(yyscanner)->sql_escape;
  if (!e) {
    if (!strchr(sval, q)) return sval;
    char* copy = copy_text(yyscanner, sval, strlen(sval), file, line);
    undouble_quotes(copy, q);
    return copy;
  }
  char* copy = copy_text(yyscanner, sval, strlen(sval), file, line);
  unescape(copy, q, static_cast<char>(e));
  return copy;
}

void set_number_leaf(void* yyscanner, dl_node_t* np, int type, const char* sval, const char* file,
                     int line) {
  const dl_yyltype* loc = dlp_yyget_lloc(yyscanner);
  if (type == DLP_INTEGER) {
    int value = 0;
    int rc = dl_data_strtoi(sval, &value);
    if (rc) dlp_yyerror(loc, yyscanner, "Integer conversion error: %d", rc);
    np->left.i = static_cast<long*>(alloc_slot(yyscanner, file, line));
    *np->left.i = value;
  } else if (type == DLP_BIG_INTEGER) {
    int64_t value = 0;
    int rc = dl_data_strtoi64(sval, &value);
    if (rc == -1001) dlp_yyerror(loc, yyscanner, "Literal cannot fit into big integer");
    if (rc) dlp_yyerror(loc, yyscanner, "Big integer conversion error: %d", rc);
    np->left.b = static_cast<int64_t*>(alloc_slot(yyscanner, file, line));
    *np->left.b = value;
  } else {
    double value = 0;
    int rc = dl_data_strtod(sval, &value);
    if (rc) dlp_yyerror(loc, yyscanner, "Double conversion error: %d", rc);
    np->left.d = static_cast<double*>(alloc_slot(yyscanner, file, line));
    *np->left.d = value;
  }
}

dl_node_t* shallow_copy(void* yyscanner, const dl_node_t* x) {
  dl_node_t* c = dlp_alloc_node(yyscanner, __FILE__, __LINE__);
  *c = *x;
  return c;
}

}  // namespace

// ---- Builders ----

extern "C" dl_node_t* dlp_alloc_node(void* yyscanner, const char* file, int line) {
  auto* np = static_cast<dl_node_t*>(
      dl_mem_icalloc(lexrec(yyscanner)->handle, 1, sizeof(dl_node_t), 16, file, line));
  if (!np) out_of_memory(yyscanner);
  return np;
}

extern "C" dl_node_t* dlp_inode(void* yyscanner, int op, dl_node_t* left, dl_node_t* right,
                                const char* file, int line) {
  dl_node_t* np = dlp_alloc_node(yyscanner, file, line);
  np->op = op;
  np->left.np = left;
  np->right.np = right;
  return np;
}

extern "C" char* dlp_istrdup(void* yyscanner, const char* s, const char* file, int line) {
  if (!s) s = "";
  return copy_text(yyscanner, s, strlen(s), file, line);
}

extern "C" dl_node_t* dlp_ileaf(void* yyscanner, int type, char* sval, const char* file,
                                int line) {
  dl_node_t* np = dlp_alloc_node(yyscanner, file, line);
  np->op = type;
  np->str = sval;
  if (!sval) return np;
  switch (type) {
    case DLP_INTEGER:
    case DLP_BIG_INTEGER:
    case DLP_FLOAT:
      set_number_leaf(yyscanner, np, type, sval, file, line);
      break;
    case DLP_IDENTIFIER:
      if (lexrec(yyscanner)->sqlverb == DLP_RW_SET) {
        np->left.s = sval;
      } else {
        np->left.s = copy_text(yyscanner, sval, strlen(sval), file, line);
        dl_locale_strupr(np->left.s);
      }
      break;
    case DLP_IDSTRING:
      np->left.s = quoted_value(yyscanner, sval, '"', file, line);
      break;
    case DLP_LITSTRING:
      np->left.s = quoted_value(yyscanner, sval, '\'', file, line);
      break;
    case DLP_BITSTRING:
    case DLP_DATESTRING:
    case DLP_IVLSTRING:
    case DLP_PARAMETER:
    case DLP_COMMAND:
    case DLP_WITH_OPTIONS:
      np->left.s = sval;
      break;
    default:
      break;
  }
  return np;
}

extern "C" dl_node_t* dlp_ileaf_int(void* yyscanner, long ival, const char* file, int line) {
  dl_node_t* np = dlp_alloc_node(yyscanner, file, line);
  np->op = DLP_INTEGER;
  np->left.i = static_cast<long*>(alloc_slot(yyscanner, file, line));
  *np->left.i = ival;
  char text[24];  // any long in decimal
  int n = snprintf(text, sizeof text, "%ld", ival);
  np->str = copy_text(yyscanner, text, static_cast<size_t>(n), file, line);
  return np;
}

extern "C" dl_node_t* dlp_ileaf_sprintf(void* yyscanner, const char* format, const char* file,
                                        int line, ...) {
  const char kTooLong[] = "Concatenated string length exceeds maximum";
  char buf[kSprintfMax + 1];
  size_t len = format ? strlen(format) : 0;
  if (len > kSprintfMax) dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, kTooLong);
  memcpy(buf, format ? format : "", len + 1);

  va_list ap;
  va_start(ap, line);
  size_t from = 0;
  for (;;) {
    char* hit = strstr(buf + from, "%s");
    if (!hit) break;
    auto* arg = va_arg(ap, dl_node_t*);
    if (!arg) break;
    const char* text = arg->str ? arg->str : "";
    size_t tlen = strlen(text);
    if (len + tlen - 2 > kSprintfMax) {
      va_end(ap);
      dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, kTooLong);
    }
    size_t at = static_cast<size_t>(hit - buf);
    memmove(buf + at + tlen, buf + at + 2, len - at - 2 + 1);
    memcpy(buf + at, text, tlen);
    len = len + tlen - 2;
    from = at + tlen;
  }
  va_end(ap);
  char* copy = copy_text(yyscanner, buf, len, file, line);
  return dlp_ileaf(yyscanner, DLP_LITSTRING, copy, file, line);
}

extern "C" dl_node_t* dlp_leaf_coalesce(void* yyscanner, dl_node_t* values) {
  if (!values) dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "Syntax error!");
  dl_node_t* cur = values;
  for (;;) {
    bool list = cur->op == ',' && cur->left.np;
    dl_node_t* item = list ? cur->right.np : cur;
    if (!item) dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "Syntax error!");
    dl_node_t* x1 = shallow_copy(yyscanner, item);
    dl_node_t* x2 = shallow_copy(yyscanner, item);
    dl_node_t* null1 = dlp_inode(yyscanner, DLP_RW_NULL, nullptr, nullptr, __FILE__, __LINE__);
    dl_node_t* cond = dlp_inode(yyscanner, DLP_ISNOT, x2, null1, __FILE__, __LINE__);
    dl_node_t* when = dlp_inode(yyscanner, DLP_RW_WHEN, cond, x1, __FILE__, __LINE__);
    if (!list) {
      cur->op = when->op;
      cur->left = when->left;
      cur->right = when->right;
      break;
    }
    cur->right.np = when;
    cur = cur->left.np;
  }
  dl_node_t* null2 = dlp_inode(yyscanner, DLP_RW_NULL, nullptr, nullptr, __FILE__, __LINE__);
  dl_node_t* other = dlp_inode(yyscanner, DLP_RW_ELSE, null2, nullptr, __FILE__, __LINE__);
  dl_node_t* body = dlp_inode(yyscanner, ',', values, other, __FILE__, __LINE__);
  return dlp_inode(yyscanner, DLP_RW_CASE, nullptr, body, __FILE__, __LINE__);
}

extern "C" dl_node_t* dlp_negative_number(void* yyscanner, dl_node_t* np) {
  if (!np) return np;
  bool number = true;
  if (np->op == DLP_INTEGER && np->left.i) {
    *np->left.i = static_cast<long>(0UL - static_cast<unsigned long>(*np->left.i));
  } else if (np->op == DLP_BIG_INTEGER && np->left.b) {
    *np->left.b = static_cast<int64_t>(0ULL - static_cast<uint64_t>(*np->left.b));
  } else if (np->op == DLP_FLOAT && np->left.d) {
    uint64_t bits;
    memcpy(&bits, np->left.d, 8);
    bits ^= 0x8000000000000000ULL;
    memcpy(np->left.d, &bits, 8);
  } else {
    number = false;
  }
  if (number) {
    const char* old = np->str ? np->str : "";
    size_t len = strlen(old);
    auto* text = static_cast<char*>(
        dl_mem_imalloc(lexrec(yyscanner)->handle, len + 2, 1, __FILE__, __LINE__));
    if (!text) out_of_memory(yyscanner);
    text[0] = '-';
    memcpy(text + 1, old, len + 1);
    np->str = text;
    return np;
  }
  dl_node_t* minus_one = dlp_ileaf_int(yyscanner, -1, __FILE__, __LINE__);
  return dlp_inode(yyscanner, '*', np, minus_one, __FILE__, __LINE__);
}

extern "C" void dlp_disallow_orderby(void* yyscanner, dl_node_t* np) {
  for (const dl_node_t* n = np; n; n = n->right.np) {
    if (n->op == DLP_RW_ORDER)
      dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "Syntax error!");
    if (dl_NodeIsTerminal(n->op)) break;
  }
}

// ---- Code classes ----

extern "C" int dl_NodeIsTerminal(int op) {
  return (op >= DLP_INTEGER && op <= DLP_WITH_OPTIONS && op != DLP_ZUVO_IDENTIFIER) ? 1 : 0;
}

extern "C" int dl_NodeIsRelOp(int op) {
  switch (op) {
    case DLP_RW_AND: case DLP_RW_BETWEEN: case DLP_RW_EXISTS: case DLP_RW_ILIKE:
    case DLP_RW_IN: case DLP_RW_IS: case DLP_RW_ISINFINITE: case DLP_RW_ISNAN:
    case DLP_RW_LIKE: case DLP_RW_NOT: case DLP_RW_OR: case DLP_CONTAINS:
    case DLP_REGEXP_LIKE:
      return 1;
    default:
      break;
  }
  return ((op >= DLP_ISNOT && op <= DLP_ISNOTDISTINCTFROM) ||
          (op >= DLP_NOTBET && op <= DLP_NOTLIKE) || (op >= DLP_EQ && op <= DLP_GE))
             ? 1
             : 0;
}

extern "C" int dl_NodeIsOtherFunc(int op) {
  // Ranges of consecutive function codes, then the single ones.
  static const int kRanges[][2] = {
      {259, 261}, {271, 273}, {277, 281}, {312, 316}, {321, 324}, {515, 517}, {534, 536},
      {600, 609}, {611, 614}, {624, 627}, {629, 634}, {639, 643}};
  static const int kSingles[] = {257, 292, 295, 296, 297, 298, 300, 338, 349, 363, 366, 371,
                                 380, 387, 397, 404, 409, 410, 416, 419, 422, 424, 425, 432,
                                 463, 472, 475, 477, 486, 494, 495, 496, 500, 503, 510, 514,
                                 521, 528, 531, 546, 547, 549, 559, 561, 616, 617, 637, 806};
  for (const auto& r : kRanges)
    if (op >= r[0] && op <= r[1]) return 1;
  for (int s : kSingles)
    if (op == s) return 1;
  return 0;
}

// ---- Printers ----

namespace {

// printf into a string, growing it to whatever the text needs.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n > 0) {
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, ap2);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(ap2);
}

const char* text_of(const dl_node_t* n) { return n->str ? n->str : (n->left.s ? n->left.s : ""); }

void node_text(const dl_node_t* n, std::string& out) {
  if (!n) {
    out = "NULL";
    return;
  }
  int op = n->op;
  switch (op) {
    case DLP_INTEGER:
      if (n->str || !n->left.i) appendf(out, "(%d)INTEGER=%s", op, n->str ? n->str : "");
      else appendf(out, "(%d)INTEGER=%ld", op, *n->left.i);
      return;
    case DLP_BIG_INTEGER:
      if (n->str || !n->left.b) appendf(out, "(%d)BIGINTEGER=%s", op, n->str ? n->str : "");
      else appendf(out, "(%d)BIGINTEGER=%ld", op, static_cast<long>(*n->left.b));
      return;
    case DLP_FLOAT:
      if (n->str || !n->left.d) appendf(out, "(%d)FLOAT=%s", op, n->str ? n->str : "");
      else appendf(out, "(%d)FLOAT=%f", op, *n->left.d);
      return;
    case DLP_IDENTIFIER:
      appendf(out, "(%d)IDENTIFIER=%s", op, text_of(n));
      return;
    case DLP_IDSTRING:
      appendf(out, "(%d)IDSTRING=%s", op, text_of(n));
      return;
    case DLP_LITSTRING:
      appendf(out, "(%d)LITSTRING='%s'", op, text_of(n));
      return;
    default:
      break;
  }
  if (op == DLP_WITH_OPTIONS && n->str) {
    appendf(out, "(%d)WITH_OPTIONS=%s", op, n->str);
  } else if (op == '\'') {
    appendf(out, "(%d)\"'\"", op);
  } else if (op > 32 && op < 127) {
    appendf(out, "(%d)'%c'", op, op);
  } else {
    // Codes above 256, and the unprintable ones below, by their names.
    appendf(out, "(%d)%s", op, dl_print_sql_token(op));
  }
}

}  // namespace

extern "C" size_t dl_print_sql_node(const dl_node_t* node, char* buffer, size_t size) {
  std::string text;
  try {
    node_text(node, text);
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  if (buffer && size > 0) {
    if (text.size() < size) memcpy(buffer, text.c_str(), text.size() + 1);
    else buffer[0] = '\0';
  }
  return text.size();
}

namespace {

enum { kTrace = 1, kWrite = 2, kPrint = 3 };
const size_t kPrefixSize = 512;
const size_t kPrefixRestart = 48;  // a deeper prefix starts again at column 1

struct TreePrinter {
  int handle;
  int mode;
  dl_status_t* status;
  char prefix[kPrefixSize];
};

// Writes one line; false when the write failed (status filled).
bool write_line(TreePrinter& p, const std::string& line) {
  if (p.mode == kTrace) {
    int rc = p.handle ? dl_ftrace_msg(p.handle, 0, "%s", line.c_str())
                      : dl_trace_msg("%s", line.c_str());
    if (rc < 0) {
      DL_FAIL(p.status, DL_SYSTEM_ERROR);
      p.status->info = rc;
      return false;
    }
    return true;
  }
  if (p.mode == kWrite) {
    dl_status_t local;
    local.init();
    if (dl_fprintf(p.handle, 0, &local, "%s\n", line.c_str()) < 0) {
      p.status->copy(&local);
      return false;
    }
    return true;
  }
  FILE* f = p.handle == 1 ? stdout : stderr;
  fprintf(f, "%s\n", line.c_str());
  return true;
}

void print_step(TreePrinter& p, const dl_node_t* n, char c) {
  for (;;) {
    size_t k = strlen(p.prefix);
    size_t col = k > kPrefixRestart ? 1 : k;
    bool inner = n && !dl_NodeIsTerminal(n->op);
    if (inner) {
      memcpy(p.prefix + col, "    ", 5);
      print_step(p, n->right.np, ',');
    }
    if (c == '`' && k > 0) p.prefix[col - 1] = ' ';
    p.prefix[col] = '\0';

    std::string line(p.prefix);
    line += c;
    line += "->";
    std::string text;
    node_text(n, text);
    line += text;
    if (!write_line(p, line)) return;

    if (c == ',' && k > 0) p.prefix[col - 1] = '|';
    if (!inner) return;
    memcpy(p.prefix + col, "   |", 5);
    n = n->left.np;
    c = '`';
  }
}

}  // namespace

extern "C" int dl_print_sql_tree(int handle, const char* options, const dl_node_t* node,
                                 dl_status_t* status) {
  status->clear();
  if (!node) {
    DL_FAIL(status, DL_NULL_ARGUMENT);
    dl_status_text(status->msgs[0], "node");
    dl_status_text(status->msgs[1], "dl_print_sql_tree");
    return status->error;
  }
  dl_options_t table[] = {
      {1, "TRACE", 0, 2, 0, nullptr, 0},
      {1, "WRITE", 0, 2, 0, nullptr, 0},
      {1, "PRINT", 0, 2, 0, nullptr, 0},
  };
  std::string opts(options ? options : "");
  if (dl_process_options(&opts[0], table, 3, status) < 0) return status->error;

  TreePrinter p{handle, 0, status, {}};
  if (table[0].state) p.mode = kTrace;
  else if (table[1].state) p.mode = kWrite;
  else p.mode = kPrint;
  if (p.mode == kPrint && handle != 1 && handle != 2) {
    DL_FAIL(status, DL_BAD_HANDLE);
    status->info = handle;
    return status->error;
  }
  try {
    print_step(p, node, ' ');
  } catch (const std::bad_alloc&) {
    DL_NOMEM(status, "tree line", 0);
  }
  return status->error;
}
