// Predicates of conditional directives: a recursive-descent parser of SQL
// search conditions into dl_node trees, their evaluation against values that
// a substitution routine supplies, and the nested IF/ELIF/ELSE/ENDIF stack.
//
// Supported condition forms: OR, AND, NOT, parentheses; comparisons = <> !=
// < <= > >=; IS [NOT] NULL / TRUE / FALSE / UNKNOWN; IS [NOT] DISTINCT FROM;
// [NOT] BETWEEN ... AND; [NOT] IN (list); [NOT] LIKE / ILIKE [ESCAPE 'c'];
// arithmetic + - * / with parentheses; integer, float and string literals,
// TRUE, FALSE, NULL, UNKNOWN; names (words, $words, "quoted names"). Anything
// else (functions, subqueries, qualified names, row values, concatenation)
// fails with DL_PRED_ERROR rather than being ignored.

#include "dlpred.h"

#include <strings.h>
#include <sys/utsname.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "dldata.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlutenv.h"
#include "dlutxpand.h"

namespace {

// Words of the condition syntax that are not names; DISTINCT and FROM only
// occur inside IS [NOT] DISTINCT FROM and make no node of their own.
constexpr int32_t kWordDistinct = -2;
constexpr int32_t kWordFrom = -3;

constexpr size_t kTranslateSize = 8192;  // an expanded reference, NUL included

int pred_fail(dl_status_t* st, const char* routine, int line, const char* text, int info = 0) {
  dl_status_fail(st, DL_PRED_ERROR, __FILE__, routine, line);
  st->info = info;
  dl_status_text(st->buffer, text);
  return DL_PRED_ERROR;
}
#define PRED_FAIL(st, text, ...) pred_fail((st), __func__, __LINE__, (text), ##__VA_ARGS__)

// ---- Scanner and parser ----

enum TokKind { T_END, T_WORD, T_NAME, T_IDSTRING, T_STRING, T_INTEGER, T_FLOAT, T_OP };

struct Token {
  TokKind kind = T_END;
  int32_t code = 0;        // reserved word or operator code
  const char* at = nullptr;
  char* text = nullptr;    // names and literals, on the predicate's handle
};

struct Parser {
  const char* p;
  int hid;
  dl_status_t* st;
  Token tok;
};

int32_t reserved_code(const char* w, size_t n) {
  static const struct {
    const char* word;
    int32_t code;
  } kWords[] = {
      {"AND", DLP_RW_AND},       {"OR", DLP_RW_OR},         {"NOT", DLP_RW_NOT},
      {"IS", DLP_RW_IS},         {"NULL", DLP_RW_NULL},     {"TRUE", DLP_RW_TRUE},
      {"FALSE", DLP_RW_FALSE},   {"UNKNOWN", DLP_RW_UNKNOWN}, {"BETWEEN", DLP_RW_BETWEEN},
      {"IN", DLP_RW_IN},         {"LIKE", DLP_RW_LIKE},     {"ILIKE", DLP_RW_ILIKE},
      {"ESCAPE", DLP_RW_ESCAPE}, {"DISTINCT", kWordDistinct}, {"FROM", kWordFrom},
  };
  for (const auto& k : kWords)
    if (std::strlen(k.word) == n && strncasecmp(w, k.word, n) == 0) return k.code;
  return 0;
}

char* copy_text(Parser& ps, const char* from, size_t n) {
  char* s = static_cast<char*>(dl_mem_imalloc(ps.hid, n + 1, 1, __FILE__, __LINE__));
  if (!s) {
    DL_NOMEM(ps.st, "token", n + 1);
    return nullptr;
  }
  std::memcpy(s, from, n);
  s[n] = '\0';
  return s;
}

bool syntax_error(Parser& ps, const char* at) {
  char text[KT_STATUS_TEXT];
  std::snprintf(text, sizeof text, "syntax error at \"%s\"", at && *at ? at : "end of condition");
  pred_fail(ps.st, "dl_pred_parse", __LINE__, text);
  return false;
}

// A literal or quoted name: the text up to the closing quote, a doubled
// quote standing for one.
bool scan_quoted(Parser& ps, char quote) {
  const char* start = ps.p + 1;
  size_t n = 0;
  const char* q = start;
  for (;;) {
    if (!*q) return syntax_error(ps, ps.tok.at);
    if (*q == quote) {
      if (q[1] != quote) break;
      ++q;
    }
    ++q;
    ++n;
  }
  char* s = static_cast<char*>(dl_mem_imalloc(ps.hid, n + 1, 1, __FILE__, __LINE__));
  if (!s) {
    DL_NOMEM(ps.st, "token", n + 1);
    return false;
  }
  size_t i = 0;
  for (const char* r = start; r < q; ++r) {
    if (*r == quote) ++r;
    s[i++] = *r;
  }
  s[i] = '\0';
  ps.tok.kind = quote == '\'' ? T_STRING : T_IDSTRING;
  ps.tok.text = s;
  ps.p = q + 1;
  return true;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool scan_number(Parser& ps) {
  const char* q = ps.p;
  bool is_float = false;
  while (is_digit(*q)) ++q;
  if (*q == '.') {
    is_float = true;
    ++q;
    while (is_digit(*q)) ++q;
  }
  if ((*q == 'e' || *q == 'E') &&
      (is_digit(q[1]) || ((q[1] == '+' || q[1] == '-') && is_digit(q[2])))) {
    is_float = true;
    q += 2;
    while (is_digit(*q)) ++q;
  }
  if (q == ps.p + 1 && *ps.p == '.') return syntax_error(ps, ps.p);
  if (is_word_char(*q)) return syntax_error(ps, ps.p);
  ps.tok.kind = is_float ? T_FLOAT : T_INTEGER;
  ps.tok.text = copy_text(ps, ps.p, static_cast<size_t>(q - ps.p));
  ps.p = q;
  return ps.tok.text != nullptr;
}

bool next_token(Parser& ps) {
  for (;;) {
    while (*ps.p && dl_locale_isspace(static_cast<unsigned char>(*ps.p))) ++ps.p;
    if (ps.p[0] == '-' && ps.p[1] == '-') {
      ps.p += std::strlen(ps.p);
    } else if (ps.p[0] == '/' && ps.p[1] == '*') {
      const char* end = std::strstr(ps.p + 2, "*/");
      ps.p = end ? end + 2 : ps.p + std::strlen(ps.p);
    } else {
      break;
    }
  }
  ps.tok = Token();
  ps.tok.at = ps.p;
  char c = *ps.p;
  if (!c) return true;
  if (c == '\'' || c == '"') return scan_quoted(ps, c);
  if (is_digit(c) || (c == '.' && is_digit(ps.p[1]))) return scan_number(ps);
  if (is_alpha(c) || (c == '$' && is_alpha(ps.p[1]))) {
    const char* q = ps.p + 1;
    while (is_word_char(*q)) ++q;
    size_t n = static_cast<size_t>(q - ps.p);
    int32_t code = reserved_code(ps.p, n);
    if (code) {
      ps.tok.kind = T_WORD;
      ps.tok.code = code;
    } else {
      ps.tok.kind = T_NAME;
      ps.tok.text = copy_text(ps, ps.p, n);
      if (!ps.tok.text) return false;
    }
    ps.p = q;
    return true;
  }
  static const struct {
    const char* op;
    int32_t code;
  } kOps[] = {{"<>", DLP_NE}, {"!=", DLP_NE}, {"<=", DLP_LE}, {">=", DLP_GE}, {"=", DLP_EQ},
              {"<", DLP_LT},  {">", DLP_GT},  {"(", '('},     {")", ')'},     {",", ','},
              {"+", '+'},     {"-", '-'},     {"*", '*'},     {"/", '/'}};
  for (const auto& o : kOps) {
    size_t n = std::strlen(o.op);
    if (std::strncmp(ps.p, o.op, n) == 0) {
      ps.tok.kind = T_OP;
      ps.tok.code = o.code;
      ps.p += n;
      return true;
    }
  }
  return syntax_error(ps, ps.p);
}

bool tok_is(const Parser& ps, TokKind kind, int32_t code) {
  return ps.tok.kind == kind && ps.tok.code == code;
}
bool word_is(const Parser& ps, int32_t code) { return tok_is(ps, T_WORD, code); }
bool op_is(const Parser& ps, int32_t code) { return tok_is(ps, T_OP, code); }

dl_node_t* make_node(Parser& ps, int32_t op, dl_node_t* left, dl_node_t* right) {
  auto* n = static_cast<dl_node_t*>(
      dl_mem_icalloc(ps.hid, 1, sizeof(dl_node_t), 16, __FILE__, __LINE__));
  if (!n) {
    DL_NOMEM(ps.st, "node", sizeof(dl_node_t));
    return nullptr;
  }
  n->op = op;
  n->left.np = left;
  n->right.np = right;
  return n;
}

dl_node_t* make_leaf(Parser& ps, int32_t op, char* text) {
  dl_node_t* n = make_node(ps, op, nullptr, nullptr);
  if (!n) return nullptr;
  n->left.s = text;
  n->str = text;
  return n;
}

bool is_condition(const dl_node_t* n) {
  switch (n->op) {
    case DLP_RW_AND: case DLP_RW_OR: case DLP_RW_NOT: case DLP_RW_IS: case DLP_ISNOT:
    case DLP_EQ: case DLP_NE: case DLP_LT: case DLP_LE: case DLP_GT: case DLP_GE:
    case DLP_ISDISTINCTFROM: case DLP_ISNOTDISTINCTFROM: case DLP_RW_BETWEEN: case DLP_NOTBET:
    case DLP_RW_IN: case DLP_NOTIN: case DLP_RW_LIKE: case DLP_RW_ILIKE: case DLP_NOTLIKE:
    case DLP_NOTILIKE:
      return true;
    default:
      return false;
  }
}

dl_node_t* parse_or(Parser& ps);
dl_node_t* parse_additive(Parser& ps);

// A number leaf: integers up to 2147483647, big integers up to 2^63 - 1,
// floats; each points to an 8-byte slot beside the node.
dl_node_t* number_leaf(Parser& ps, bool negative) {
  Token t = ps.tok;
  void* slot = dl_mem_icalloc(ps.hid, 1, 8, 8, __FILE__, __LINE__);
  if (!slot) {
    DL_NOMEM(ps.st, "slot", 8);
    return nullptr;
  }
  int32_t op;
  if (t.kind == T_FLOAT) {
    errno = 0;
    double d = dl_locale_strtod(t.text, nullptr);
    if (errno == ERANGE && std::isinf(d)) {
      PRED_FAIL(ps.st, t.text);
      return nullptr;
    }
    *static_cast<double*>(slot) = negative ? -d : d;
    op = DLP_FLOAT;
  } else {
    errno = 0;
    unsigned long long u = std::strtoull(t.text, nullptr, 10);
    unsigned long long limit = static_cast<unsigned long long>(LLONG_MAX) + (negative ? 1 : 0);
    if (errno == ERANGE || u > limit) {
      PRED_FAIL(ps.st, t.text);
      return nullptr;
    }
    long v = negative ? static_cast<long>(0 - u) : static_cast<long>(u);
    *static_cast<long*>(slot) = v;
    op = u > 2147483647ULL ? DLP_BIG_INTEGER : DLP_INTEGER;
  }
  dl_node_t* n = make_node(ps, op, nullptr, nullptr);
  if (!n) return nullptr;
  n->left.i = static_cast<long*>(slot);
  n->str = t.text;
  return next_token(ps) ? n : nullptr;
}

dl_node_t* parse_primary(Parser& ps) {
  if (op_is(ps, '(')) {
    if (!next_token(ps)) return nullptr;
    dl_node_t* inner = parse_or(ps);
    if (!inner) return nullptr;
    if (op_is(ps, ',')) {
      PRED_FAIL(ps.st, "row values are not supported in conditions");
      return nullptr;
    }
    if (!op_is(ps, ')')) return syntax_error(ps, ps.tok.at), nullptr;
    return next_token(ps) ? inner : nullptr;
  }
  if (op_is(ps, '-') || op_is(ps, '+')) {
    bool negative = op_is(ps, '-');
    if (!next_token(ps)) return nullptr;
    if (ps.tok.kind != T_INTEGER && ps.tok.kind != T_FLOAT) {
      PRED_FAIL(ps.st, "a sign is supported only before a number");
      return nullptr;
    }
    return number_leaf(ps, negative);
  }
  switch (ps.tok.kind) {
    case T_INTEGER:
    case T_FLOAT:
      return number_leaf(ps, false);
    case T_STRING:
    case T_NAME:
    case T_IDSTRING: {
      int32_t op = ps.tok.kind == T_STRING   ? DLP_LITSTRING
                   : ps.tok.kind == T_NAME   ? DLP_IDENTIFIER
                                             : DLP_IDSTRING;
      dl_node_t* n = make_leaf(ps, op, ps.tok.text);
      if (!n || !next_token(ps)) return nullptr;
      if (op_is(ps, '(')) {
        char text[KT_STATUS_TEXT];
        std::snprintf(text, sizeof text, "functions are not supported in conditions: %s",
                      n->str);
        PRED_FAIL(ps.st, text);
        return nullptr;
      }
      return n;
    }
    case T_WORD:
      if (word_is(ps, DLP_RW_TRUE) || word_is(ps, DLP_RW_FALSE) || word_is(ps, DLP_RW_NULL) ||
          word_is(ps, DLP_RW_UNKNOWN)) {
        dl_node_t* n = make_node(ps, ps.tok.code, nullptr, nullptr);
        return n && next_token(ps) ? n : nullptr;
      }
      break;
    default:
      break;
  }
  syntax_error(ps, ps.tok.at);
  return nullptr;
}

dl_node_t* parse_multiplicative(Parser& ps) {
  dl_node_t* left = parse_primary(ps);
  while (left && (op_is(ps, '*') || op_is(ps, '/'))) {
    int32_t op = ps.tok.code;
    if (!next_token(ps)) return nullptr;
    dl_node_t* right = parse_primary(ps);
    left = right ? make_node(ps, op, left, right) : nullptr;
  }
  return left;
}

dl_node_t* parse_additive(Parser& ps) {
  dl_node_t* left = parse_multiplicative(ps);
  while (left && (op_is(ps, '+') || op_is(ps, '-'))) {
    int32_t op = ps.tok.code;
    if (!next_token(ps)) return nullptr;
    dl_node_t* right = parse_multiplicative(ps);
    left = right ? make_node(ps, op, left, right) : nullptr;
  }
  return left;
}

// The items of IN (...): one value, or a ',' list grouped from the left.
dl_node_t* parse_in_list(Parser& ps) {
  if (!op_is(ps, '(')) return syntax_error(ps, ps.tok.at), nullptr;
  if (!next_token(ps)) return nullptr;
  dl_node_t* list = parse_additive(ps);
  while (list && op_is(ps, ',')) {
    if (!next_token(ps)) return nullptr;
    dl_node_t* item = parse_additive(ps);
    list = item ? make_node(ps, ',', list, item) : nullptr;
  }
  if (!list) return nullptr;
  if (!op_is(ps, ')')) return syntax_error(ps, ps.tok.at), nullptr;
  return next_token(ps) ? list : nullptr;
}

dl_node_t* parse_like_tail(Parser& ps, int32_t op, dl_node_t* left) {
  dl_node_t* pattern = parse_additive(ps);
  if (!pattern) return nullptr;
  if (word_is(ps, DLP_RW_ESCAPE)) {
    if (!next_token(ps)) return nullptr;
    dl_node_t* escape = parse_additive(ps);
    if (!escape) return nullptr;
    pattern = make_node(ps, DLP_RW_ESCAPE, pattern, escape);
    if (!pattern) return nullptr;
  }
  return make_node(ps, op, left, pattern);
}

// A value optionally followed by one test.
dl_node_t* parse_predicate(Parser& ps) {
  dl_node_t* left = parse_additive(ps);
  if (!left) return nullptr;
  if (ps.tok.kind == T_OP && ps.tok.code >= DLP_EQ && ps.tok.code <= DLP_GE) {
    int32_t op = ps.tok.code;
    if (!next_token(ps)) return nullptr;
    dl_node_t* right = parse_additive(ps);
    return right ? make_node(ps, op, left, right) : nullptr;
  }
  if (word_is(ps, DLP_RW_IS)) {
    if (!next_token(ps)) return nullptr;
    bool negated = word_is(ps, DLP_RW_NOT);
    if (negated && !next_token(ps)) return nullptr;
    if (word_is(ps, kWordDistinct)) {
      if (!next_token(ps)) return nullptr;
      if (!word_is(ps, kWordFrom)) return syntax_error(ps, ps.tok.at), nullptr;
      if (!next_token(ps)) return nullptr;
      dl_node_t* right = parse_additive(ps);
      if (!right) return nullptr;
      return make_node(ps, negated ? DLP_ISNOTDISTINCTFROM : DLP_ISDISTINCTFROM, left, right);
    }
    if (!(word_is(ps, DLP_RW_NULL) || word_is(ps, DLP_RW_TRUE) || word_is(ps, DLP_RW_FALSE) ||
          word_is(ps, DLP_RW_UNKNOWN)))
      return syntax_error(ps, ps.tok.at), nullptr;
    dl_node_t* right = make_node(ps, ps.tok.code, nullptr, nullptr);
    if (!right || !next_token(ps)) return nullptr;
    return make_node(ps, negated ? DLP_ISNOT : DLP_RW_IS, left, right);
  }
  bool negated = false;
  if (word_is(ps, DLP_RW_NOT)) {
    negated = true;
    if (!next_token(ps)) return nullptr;
    if (!(word_is(ps, DLP_RW_BETWEEN) || word_is(ps, DLP_RW_IN) || word_is(ps, DLP_RW_LIKE) ||
          word_is(ps, DLP_RW_ILIKE)))
      return syntax_error(ps, ps.tok.at), nullptr;
  }
  if (word_is(ps, DLP_RW_BETWEEN)) {
    if (!next_token(ps)) return nullptr;
    dl_node_t* low = parse_additive(ps);
    if (!low) return nullptr;
    if (!word_is(ps, DLP_RW_AND)) return syntax_error(ps, ps.tok.at), nullptr;
    if (!next_token(ps)) return nullptr;
    dl_node_t* high = parse_additive(ps);
    dl_node_t* bounds = high ? make_node(ps, DLP_RW_AND, low, high) : nullptr;
    return bounds ? make_node(ps, negated ? DLP_NOTBET : DLP_RW_BETWEEN, left, bounds) : nullptr;
  }
  if (word_is(ps, DLP_RW_IN)) {
    if (!next_token(ps)) return nullptr;
    dl_node_t* list = parse_in_list(ps);
    return list ? make_node(ps, negated ? DLP_NOTIN : DLP_RW_IN, left, list) : nullptr;
  }
  if (word_is(ps, DLP_RW_LIKE) || word_is(ps, DLP_RW_ILIKE)) {
    bool ilike = word_is(ps, DLP_RW_ILIKE);
    if (!next_token(ps)) return nullptr;
    int32_t op = ilike ? (negated ? DLP_NOTILIKE : DLP_RW_ILIKE)
                       : (negated ? DLP_NOTLIKE : DLP_RW_LIKE);
    return parse_like_tail(ps, op, left);
  }
  return left;
}

dl_node_t* parse_factor(Parser& ps) {
  if (!word_is(ps, DLP_RW_NOT)) return parse_predicate(ps);
  if (!next_token(ps)) return nullptr;
  if (word_is(ps, DLP_RW_NOT)) return syntax_error(ps, ps.tok.at), nullptr;
  dl_node_t* operand = parse_predicate(ps);
  return operand ? make_node(ps, DLP_RW_NOT, operand, nullptr) : nullptr;
}

dl_node_t* parse_and(Parser& ps) {
  dl_node_t* left = parse_factor(ps);
  while (left && word_is(ps, DLP_RW_AND)) {
    if (!next_token(ps)) return nullptr;
    dl_node_t* right = parse_factor(ps);
    left = right ? make_node(ps, DLP_RW_AND, left, right) : nullptr;
  }
  return left;
}

dl_node_t* parse_or(Parser& ps) {
  dl_node_t* left = parse_and(ps);
  while (left && word_is(ps, DLP_RW_OR)) {
    if (!next_token(ps)) return nullptr;
    dl_node_t* right = parse_and(ps);
    left = right ? make_node(ps, DLP_RW_OR, left, right) : nullptr;
  }
  return left;
}

// Parses the whole condition onto handle `hid`; null with the status filled.
dl_node_t* dl_pred_parse(const char* condition, int hid, dl_status_t* status) {
  Parser ps{condition, hid, status, Token()};
  if (!next_token(ps)) return nullptr;
  dl_node_t* root = parse_or(ps);
  if (!root) return nullptr;
  if (ps.tok.kind != T_END) return syntax_error(ps, ps.tok.at), nullptr;
  return root;
}

// ---- Evaluation ----

// One value: type, length and bytes; a null data pointer is a missing value.
struct Value {
  int type = 0;
  int length = 0;
  const void* ptr = nullptr;
  double number = 0;  // the bytes of a computed FLOAT
  bool computed = false;
  const void* data() const { return computed ? &number : ptr; }
  bool present() const { return computed || ptr; }
};

struct Eval {
  dl_pred_t* pred;
  dl_pred_substitute_t substitute;
  void* user;
  dl_status_t* st;
};

bool is_text_type(int t) { return t == DL_DT_STRING || t == DL_DT_CHARACTER; }
bool is_int_type(int t) { return t >= DL_DT_INTEGER && t <= DL_DT_BIGINT; }
bool is_float_type(int t) { return t == DL_DT_FLOAT || t == DL_DT_DOUBLE; }

// Length of a text value: up to its NUL for STRING, the stored length for
// CHARACTER.
size_t text_length(const Value& v) {
  const char* s = static_cast<const char*>(v.data());
  if (v.type == DL_DT_STRING) return std::strlen(s);
  return v.length > 0 ? static_cast<size_t>(v.length) : 0;
}

bool read_integer(const Value& v, int64_t* out) {
  const void* p = v.data();
  switch (v.length) {
    case 1: *out = *static_cast<const int8_t*>(p); return true;
    case 2: { int16_t x; std::memcpy(&x, p, 2); *out = x; return true; }
    case 4: { int32_t x; std::memcpy(&x, p, 4); *out = x; return true; }
    case 8: { int64_t x; std::memcpy(&x, p, 8); *out = x; return true; }
    default: return false;
  }
}

bool read_float(const Value& v, double* out) {
  if (v.length == 4) {
    float f;
    std::memcpy(&f, v.data(), 4);
    *out = f;
    return true;
  }
  if (v.length == 8) {
    std::memcpy(out, v.data(), 8);
    return true;
  }
  return false;
}

int bad_number(Eval& ev, const char* text) {
  dl_status_fail(ev.st, DL_CONV_BAD_NUMBER, __FILE__, "dl_pred_evaluate", __LINE__);
  dl_status_text(ev.st->buffer, text);
  return DL_CONV_BAD_NUMBER;
}

// A text as a number: blanks around it allowed, nothing else.
bool text_to_double(const char* s, size_t n, double* out) {
  char buf[256];
  while (n && *s == ' ') ++s, --n;
  while (n && s[n - 1] == ' ') --n;
  if (!n || n >= sizeof buf) return false;
  std::memcpy(buf, s, n);
  buf[n] = '\0';
  char* end = nullptr;
  errno = 0;
  *out = dl_locale_strtod(buf, &end);
  return end == buf + n && errno != ERANGE;
}

bool text_to_int64(const char* s, size_t n, int64_t* out) {
  char buf[32];
  while (n && *s == ' ') ++s, --n;
  while (n && s[n - 1] == ' ') --n;
  if (!n || n >= sizeof buf) return false;
  std::memcpy(buf, s, n);
  buf[n] = '\0';
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(buf, &end, 10);
  if (end != buf + n || errno == ERANGE) return false;
  *out = v;
  return true;
}

int unsupported_type(Eval& ev, int type) {
  char text[64];
  std::snprintf(text, sizeof text, "values of data type %d are not supported", type);
  return pred_fail(ev.st, "dl_pred_evaluate", __LINE__, text, type);
}

// The value as a double, for arithmetic and for comparisons with a float.
int value_to_double(Eval& ev, const Value& v, double* out) {
  if (is_float_type(v.type)) {
    if (!read_float(v, out)) return unsupported_type(ev, v.type);
    return 0;
  }
  if (is_int_type(v.type)) {
    int64_t i;
    if (!read_integer(v, &i)) return unsupported_type(ev, v.type);
    *out = static_cast<double>(i);
    return 0;
  }
  if (is_text_type(v.type)) {
    const char* s = static_cast<const char*>(v.data());
    size_t n = text_length(v);
    if (!text_to_double(s, n, out)) {
      char text[256];
      std::snprintf(text, sizeof text, "%.*s", static_cast<int>(n), s);
      return bad_number(ev, text);
    }
    return 0;
  }
  int32_t rc = dl_data_convert(v.data(), v.type, v.length, out, DL_DT_FLOAT, 8, 0);
  if (rc < 0) {
    dl_status_fail(ev.st, rc, __FILE__, "dl_pred_evaluate", __LINE__);
    return rc;
  }
  return 0;
}

int sign_of(long double a, long double b) { return a < b ? -1 : a > b ? 1 : 0; }

// Text order: bytes over the shorter length; then the longer text is
// greater unless its excess is all blanks.
int text_diff(const char* x, size_t xl, const char* y, size_t yl) {
  size_t n = xl < yl ? xl : yl;
  int c = std::memcmp(x, y, n);
  if (c) return c < 0 ? -1 : 1;
  const char* rest = xl > yl ? x + n : y + n;
  size_t rl = xl > yl ? xl - n : yl - n;
  for (size_t i = 0; i < rl; ++i)
    if (rest[i] != ' ') return xl > yl ? 1 : -1;
  return 0;
}

// An integer against a text that holds a number.
int compare_int_text(Eval& ev, int64_t i, const Value& t, int* sign) {
  const char* s = static_cast<const char*>(t.data());
  size_t n = text_length(t);
  int64_t j;
  if (text_to_int64(s, n, &j)) {
    *sign = i < j ? -1 : i > j ? 1 : 0;
    return 0;
  }
  double d;
  if (!text_to_double(s, n, &d)) {
    char text[256];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(n), s);
    return bad_number(ev, text);
  }
  *sign = sign_of(static_cast<long double>(i), static_cast<long double>(d));
  return 0;
}

int compare_values(Eval& ev, const Value& a, const Value& b, int* sign) {
  *sign = 0;
  if (a.type == DL_DT_STRING && b.type == DL_DT_STRING) {
    // Two STRINGs compare as NUL-terminated bytes, without blank padding.
    int c = std::strcmp(static_cast<const char*>(a.data()), static_cast<const char*>(b.data()));
    *sign = c < 0 ? -1 : c > 0 ? 1 : 0;
    return 0;
  }
  if (is_text_type(a.type) && is_text_type(b.type)) {
    *sign = text_diff(static_cast<const char*>(a.data()), text_length(a),
                      static_cast<const char*>(b.data()), text_length(b));
    return 0;
  }
  if (is_float_type(a.type) || is_float_type(b.type)) {
    if (!(is_float_type(a.type) || is_int_type(a.type) || is_text_type(a.type)))
      return unsupported_type(ev, a.type);
    if (!(is_float_type(b.type) || is_int_type(b.type) || is_text_type(b.type)))
      return unsupported_type(ev, b.type);
    double x, y;
    int rc = value_to_double(ev, a, &x);
    if (!rc) rc = value_to_double(ev, b, &y);
    if (rc) return rc;
    *sign = std::isnan(x) ? (std::isnan(y) ? 0 : -1) : std::isnan(y) ? 1 : sign_of(x, y);
    return 0;
  }
  if (is_int_type(a.type)) {
    int64_t i;
    if (!read_integer(a, &i)) return unsupported_type(ev, a.type);
    if (is_int_type(b.type)) {
      int64_t j;
      if (!read_integer(b, &j)) return unsupported_type(ev, b.type);
      *sign = i < j ? -1 : i > j ? 1 : 0;
      return 0;
    }
    if (is_text_type(b.type)) return compare_int_text(ev, i, b, sign);
    return unsupported_type(ev, b.type);
  }
  if (is_int_type(b.type)) {
    int rc = compare_values(ev, b, a, sign);
    *sign = -*sign;
    return rc;
  }
  if (a.type == DL_DT_BOOLEAN && b.type == DL_DT_BOOLEAN) {
    unsigned char x = *static_cast<const unsigned char*>(a.data());
    unsigned char y = *static_cast<const unsigned char*>(b.data());
    *sign = (x != 0) - (y != 0);
    return 0;
  }
  return unsupported_type(ev, a.type == DL_DT_BOOLEAN ? b.type : a.type);
}

int eval_value(Eval& ev, dl_node_t* n, Value* v);

int arithmetic(Eval& ev, dl_node_t* n, Value* v) {
  Value l, r;
  int rc = eval_value(ev, n->left.np, &l);
  if (!rc) rc = eval_value(ev, n->right.np, &r);
  if (rc) return rc;
  v->type = DL_DT_FLOAT;
  v->length = 8;
  if (!l.present() || !r.present()) return 0;  // missing in, missing out
  double x, y;
  rc = value_to_double(ev, l, &x);
  if (!rc) rc = value_to_double(ev, r, &y);
  if (rc) return rc;
  switch (n->op) {
    case '+': v->number = x + y; break;
    case '-': v->number = x - y; break;
    case '*': v->number = x * y; break;
    default:
      if (y == 0) {
        dl_status_fail(ev.st, DL_DIVISION_BY_ZERO, __FILE__, "dl_pred_evaluate", __LINE__);
        return DL_DIVISION_BY_ZERO;
      }
      v->number = x / y;
      break;
  }
  v->computed = true;
  return 0;
}

const unsigned char kTrueByte = 1;
const unsigned char kFalseByte = 0;

int eval_value(Eval& ev, dl_node_t* n, Value* v) {
  *v = Value();
  if (!n) return pred_fail(ev.st, "dl_pred_evaluate", __LINE__, "missing operand");
  switch (n->op) {
    case DLP_INTEGER:
    case DLP_BIG_INTEGER:
      // Number slots are 8 bytes wide whatever the literal's size.
      static_assert(sizeof(long) == 8, "number slots are 8 bytes");
      v->type = DL_DT_INTEGER;
      v->length = 8;
      v->ptr = n->left.i;
      return 0;
    case DLP_FLOAT:
      v->type = DL_DT_FLOAT;
      v->length = 8;
      v->ptr = n->left.d;
      return 0;
    case DLP_LITSTRING:
      v->type = DL_DT_STRING;
      v->length = static_cast<int>(std::strlen(n->left.s) + 1);
      v->ptr = n->left.s;
      return 0;
    case DLP_RW_TRUE:
    case DLP_RW_FALSE:
      v->type = DL_DT_BOOLEAN;
      v->length = 1;
      v->ptr = n->op == DLP_RW_TRUE ? &kTrueByte : &kFalseByte;
      return 0;
    case DLP_RW_NULL:
    case DLP_RW_UNKNOWN:
      return 0;
    case DLP_IDENTIFIER:
    case DLP_ZUVO_IDENTIFIER:
    case DLP_IDSTRING: {
      if (!ev.substitute) return 0;  // no values supplied: the name is missing
      int type = 0, length = 0;
      void* value = nullptr;
      int rc = ev.substitute(ev.pred, n, &type, &length, &value, ev.user, ev.st);
      if (rc) {
        if (!ev.st->error) {
          dl_status_fail(ev.st, rc, __FILE__, "dl_pred_fill_data", __LINE__);
        }
        return ev.st->error;
      }
      v->type = type;
      v->length = length;
      v->ptr = value;
      return 0;
    }
    case '+': case '-': case '*': case '/':
      return arithmetic(ev, n, v);
    default:
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "a condition (node %d) stands where a value is expected",
                static_cast<int>(n->op));
  return pred_fail(ev.st, "dl_pred_evaluate", __LINE__, text, n->op);
}

// Matches an SQL LIKE pattern: '%' any run, '_' any one character, the escape
// character taking the next one literally; case-insensitive for ILIKE.
bool like_match(const char* s, size_t sl, const char* p, size_t pl, bool nocase, char esc) {
  auto eq = [nocase](char a, char b) {
    if (!nocase) return a == b;
    return dl_locale_tolower(static_cast<unsigned char>(a)) ==
           dl_locale_tolower(static_cast<unsigned char>(b));
  };
  size_t si = 0, pi = 0, star_p = SIZE_MAX, star_s = 0;
  while (si < sl) {
    if (pi < pl) {
      char pc = p[pi];
      if (esc && pc == esc) {
        if (pi + 1 < pl && eq(s[si], p[pi + 1])) {
          ++si;
          pi += 2;
          continue;
        }
      } else if (pc == '%') {
        star_p = ++pi;
        star_s = si;
        continue;
      } else if (pc == '_' || eq(s[si], pc)) {
        ++si;
        ++pi;
        continue;
      }
    }
    if (star_p == SIZE_MAX) return false;
    pi = star_p;
    si = ++star_s;
  }
  while (pi < pl && p[pi] == '%') ++pi;
  return pi == pl;
}

int eval_condition(Eval& ev, dl_node_t* n, int* result);

int eval_like(Eval& ev, dl_node_t* n, int* result) {
  dl_node_t* pattern = n->right.np;
  char esc = 0;
  if (pattern && pattern->op == DLP_RW_ESCAPE) {
    dl_node_t* e = pattern->right.np;
    if (!e || e->op != DLP_LITSTRING)
      return pred_fail(ev.st, "dl_pred_evaluate", __LINE__,
                       "the escape of LIKE must be a string literal", e ? e->op : 0);
    esc = e->left.s[0];
    pattern = pattern->left.np;
  }
  Value s, p;
  int rc = eval_value(ev, n->left.np, &s);
  if (!rc) rc = eval_value(ev, pattern, &p);
  if (rc) return rc;
  if (!s.present() || !p.present()) return 0;
  if (!is_text_type(s.type)) return unsupported_type(ev, s.type);
  if (!is_text_type(p.type)) return unsupported_type(ev, p.type);
  size_t sl = text_length(s);
  if (s.type == DL_DT_CHARACTER)
    while (sl && static_cast<const char*>(s.data())[sl - 1] == ' ') --sl;
  size_t pl = text_length(p);
  if (p.type == DL_DT_CHARACTER)
    while (pl && static_cast<const char*>(p.data())[pl - 1] == ' ') --pl;
  bool nocase = n->op == DLP_RW_ILIKE || n->op == DLP_NOTILIKE;
  *result = like_match(static_cast<const char*>(s.data()), sl,
                       static_cast<const char*>(p.data()), pl, nocase, esc);
  return 0;
}

// IN: the value equals a present item; items of a ',' list from the left.
int eval_in_items(Eval& ev, const Value& v, dl_node_t* items, int* result) {
  if (items && items->op == ',') {
    int rc = eval_in_items(ev, v, items->left.np, result);
    if (rc || *result) return rc;
    return eval_in_items(ev, v, items->right.np, result);
  }
  Value item;
  int rc = eval_value(ev, items, &item);
  if (rc || !item.present()) return rc;
  int sign;
  rc = compare_values(ev, v, item, &sign);
  if (!rc && sign == 0) *result = 1;
  return rc;
}

int eval_test(Eval& ev, dl_node_t* n, int* result) {
  *result = 0;
  switch (n->op) {
    case DLP_RW_AND:
    case DLP_RW_OR: {
      // Both sides are evaluated, so that every name is checked.
      int l, r;
      int rc = eval_condition(ev, n->left.np, &l);
      if (!rc) rc = eval_condition(ev, n->right.np, &r);
      if (rc) return rc;
      *result = n->op == DLP_RW_AND ? (l && r) : (l || r);
      return 0;
    }
    case DLP_RW_NOT: {
      int rc = eval_condition(ev, n->left.np, result);
      *result = !*result;
      return rc;
    }
    case DLP_RW_IS:
    case DLP_ISNOT: {
      Value v;
      int rc = eval_value(ev, n->left.np, &v);
      if (rc) return rc;
      int32_t what = n->right.np->op;
      if (what == DLP_RW_NULL || what == DLP_RW_UNKNOWN) {
        *result = !v.present();
      } else if (v.present() && v.type == DL_DT_BOOLEAN) {
        bool truth = *static_cast<const unsigned char*>(v.data()) != 0;
        *result = what == DLP_RW_TRUE ? truth : !truth;
      }
      return 0;
    }
    case DLP_RW_BETWEEN:
    case DLP_NOTBET: {
      Value v, lo, hi;
      int rc = eval_value(ev, n->left.np, &v);
      if (!rc) rc = eval_value(ev, n->right.np->left.np, &lo);
      if (!rc) rc = eval_value(ev, n->right.np->right.np, &hi);
      if (rc || !v.present() || !lo.present() || !hi.present()) return rc;
      int s1, s2;
      rc = compare_values(ev, lo, v, &s1);
      if (!rc) rc = compare_values(ev, v, hi, &s2);
      if (!rc) *result = s1 <= 0 && s2 <= 0;
      return rc;
    }
    case DLP_RW_IN:
    case DLP_NOTIN: {
      Value v;
      int rc = eval_value(ev, n->left.np, &v);
      if (rc || !v.present()) return rc;
      return eval_in_items(ev, v, n->right.np, result);
    }
    case DLP_RW_LIKE: case DLP_RW_ILIKE: case DLP_NOTLIKE: case DLP_NOTILIKE:
      return eval_like(ev, n, result);
    default: {
      // Comparisons.
      Value l, r;
      int rc = eval_value(ev, n->left.np, &l);
      if (!rc) rc = eval_value(ev, n->right.np, &r);
      if (rc || !l.present() || !r.present()) return rc;
      int sign;
      rc = compare_values(ev, l, r, &sign);
      if (rc) return rc;
      switch (n->op) {
        case DLP_EQ: case DLP_ISNOTDISTINCTFROM: case DLP_ISDISTINCTFROM:
          *result = sign == 0;
          break;
        case DLP_NE: *result = sign != 0; break;
        case DLP_LT: *result = sign < 0; break;
        case DLP_LE: *result = sign <= 0; break;
        case DLP_GT: *result = sign > 0; break;
        case DLP_GE: *result = sign >= 0; break;
        default:
          return pred_fail(ev.st, "dl_pred_evaluate", __LINE__, "unsupported test", n->op);
      }
      return 0;
    }
  }
}

bool negated_test(int32_t op) {
  return op == DLP_ISNOT || op == DLP_ISDISTINCTFROM || op == DLP_NOTBET || op == DLP_NOTIN ||
         op == DLP_NOTLIKE || op == DLP_NOTILIKE;
}

int eval_condition(Eval& ev, dl_node_t* n, int* result) {
  if (!is_condition(n)) {
    // A bare value under AND, OR or NOT makes no test of its own.
    char text[96];
    std::snprintf(text, sizeof text,
                  "a value stands where a test is expected (use a comparison), node %d",
                  static_cast<int>(n->op));
    return pred_fail(ev.st, "dl_pred_evaluate", __LINE__, text, n->op);
  }
  int rc = eval_test(ev, n, result);
  if (rc) return rc;
  if (negated_test(n->op)) *result = !*result;
  return 0;
}

// ---- Predicates ----

// This host's node name and the operating system's name.
int pred_system_names(char* node, size_t node_size, char* os, size_t os_size,
                      dl_status_t* status) {
  struct utsname u;
  if (uname(&u) != 0) return DL_SYSERR(status, errno);
  std::snprintf(node, node_size, "%s", u.nodename);
  std::snprintf(os, os_size, "%s", u.sysname);
  return 0;
}

void pred_release(dl_pred_t* pred) {
  if (pred->mem_handle) dl_mem_idel_handle(pred->mem_handle, __FILE__, __LINE__);
  pred->mem_handle = 0;
  pred->node = nullptr;
  pred->cursor_node = nullptr;
}

// Compiles and evaluates a condition on one level: 0 with *result set, or
// the message number. A bare value (TRUE, a number, a name) is a condition
// without a test and gives 0.
int pred_evaluate_condition(dl_pred_t* pred, const char* condition, const char* options,
                            dl_pred_substitute_t substitute, void* user, int* result,
                            dl_status_t* status) {
  *result = 0;
  if (options && *options) {
    char text[KT_STATUS_TEXT];
    std::snprintf(text, sizeof text, "condition options are not supported: %s", options);
    return PRED_FAIL(status, text);
  }
  pred_release(pred);
  pred->mem_handle = dl_mem_inew_handle("BLOCKMGMT", nullptr, __FILE__, __LINE__);
  if (!pred->mem_handle) {
    DL_FAIL(status, DL_NO_MEMORY);
    status->info = dl_mem_error();
    return DL_NO_MEMORY;
  }
  pred->node = dl_pred_parse(condition, pred->mem_handle, status);
  if (!pred->node) return status->error;
  if (!is_condition(pred->node)) return 0;
  Eval ev{pred, substitute, user, status};
  return eval_condition(ev, pred->node, result);
}

// The deepest active level of the stack, or null.
dl_pred_t* current_level(dl_pred_nested_t* nested) {
  dl_pred_t* cur = nullptr;
  for (dl_pred_t* p = nested->pred; p && p->active; p = p->next) cur = p;
  return cur;
}

bool levels_true(const dl_pred_t* from) {
  for (const dl_pred_t* p = from; p; p = p->prev)
    if (!p->level_state) return false;
  return true;
}

// The record at the depth below `parent` (the outermost when null).
dl_pred_t* open_level(dl_pred_nested_t* nested, dl_pred_t* parent, dl_status_t* status) {
  dl_pred_t** slot = parent ? &parent->next : &nested->pred;
  if (!*slot) {
    auto* d2 = static_cast<dl_pred_t*>(dl_mem_icalloc(nested->mem_handle, 1, sizeof(dl_pred_t),
                                                      0, __FILE__, __LINE__));
    if (!d2) {
      DL_NOMEM(status, "d2", sizeof(dl_pred_t));
      return nullptr;
    }
    d2->level = parent ? parent->level + 1 : 1;
    d2->prev = parent;
    *slot = d2;
  }
  dl_pred_t* d = *slot;
  d->active = 1;
  d->level_state = 0;
  d->was_true = 0;
  return d;
}

}  // namespace

int dl_pred_nested_create(dl_pred_nested_t* nested, dl_status_t* status) {
  status->clear();
  if (!nested) return DL_NULL_ARG(status, "nested");
  std::memset(nested, 0, sizeof *nested);
  nested->mem_handle = dl_mem_inew_handle("BLOCKMGMT", nullptr, __FILE__, __LINE__);
  if (!nested->mem_handle) {
    DL_FAIL(status, DL_NO_MEMORY);
    status->info = dl_mem_error();
    return DL_NO_MEMORY;
  }
  nested->active = 1;
  nested->state = 1;
  nested->level_state = 1;
  return 0;
}

int dl_pred_nested_process(dl_pred_nested_t* nested, const char* condition, const char* options,
                           dl_pred_substitute_t substitute, void* user, dl_status_t* status) {
  status->clear();
  if (!nested) return DL_NULL_ARG(status, "nested"), -1;
  if (!condition) return DL_NULL_ARG(status, "condition"), -1;
  if (!nested->active) return PRED_FAIL(status, "nested conditions not created"), -1;
  const char* p = condition;
  while (*p == ' ' || *p == '\t') ++p;
  while (*p == '#') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  static const struct {
    const char* word;
    int type;
  } kDirectives[] = {{"if", DL_PRED_IF}, {"elif", DL_PRED_ELIF}, {"else", DL_PRED_ELSE},
                     {"endif", DL_PRED_ENDIF}};
  int type = 0;
  for (const auto& d : kDirectives) {
    size_t n = std::strlen(d.word);
    if (strncasecmp(p, d.word, n) == 0 && (!p[n] || dl_locale_isspace(static_cast<unsigned char>(p[n])))) {
      type = d.type;
      p += n;
      break;
    }
  }
  if (!type) return PRED_FAIL(status, condition), -1;
  while (*p && dl_locale_isspace(static_cast<unsigned char>(*p))) ++p;
  bool needs_data = type == DL_PRED_IF || type == DL_PRED_ELIF;
  if (needs_data && !*p) return PRED_FAIL(status, "IF/ELIF without data"), -1;
  if (!needs_data && *p) return PRED_FAIL(status, "ELSE/ENDIF with data"), -1;

  dl_pred_t* cur = current_level(nested);
  if (!cur && type != DL_PRED_IF) return PRED_FAIL(status, "missing IF"), -1;
  int result = 0;
  switch (type) {
    case DL_PRED_IF:
      cur = open_level(nested, cur, status);
      if (!cur) return -1;
      if (pred_evaluate_condition(cur, p, options, substitute, user, &result, status)) return -1;
      cur->level_state = cur->was_true = result;
      break;
    case DL_PRED_ELIF:
      if (pred_evaluate_condition(cur, p, options, substitute, user, &result, status)) return -1;
      if (cur->was_true) {
        cur->level_state = 0;
      } else {
        cur->level_state = cur->was_true = result;
      }
      break;
    case DL_PRED_ELSE:
      cur->level_state = !cur->was_true;
      cur->was_true = 1;
      break;
    default:
      cur->active = 0;
      cur->level_state = 1;
      pred_release(cur);
      break;
  }
  // The directive's level and the level now current.
  dl_pred_t* now = type == DL_PRED_ENDIF ? cur->prev : cur;
  nested->type = type;
  nested->level_state = now ? now->level_state : cur->level_state;
  nested->level = now ? now->level : 0;
  nested->state = levels_true(now);
  nested->ignored = type == DL_PRED_ENDIF ? !levels_true(now) : !levels_true(cur->prev);
  return nested->state;
}

int dl_pred_nested_free(dl_pred_nested_t* nested, dl_status_t* status) {
  status->clear();
  if (!nested) return DL_NULL_ARG(status, "nested");
  int open_level_count = nested->level;
  for (dl_pred_t* p = nested->pred; p; p = p->next) pred_release(p);
  int rc = 0;
  if (nested->mem_handle) rc = dl_mem_idel_handle(nested->mem_handle, __FILE__, __LINE__);
  nested->mem_handle = 0;
  nested->pred = nullptr;
  nested->active = 0;
  if (rc) {
    DL_FAIL(status, rc);
    return rc;
  }
  if (open_level_count != 0) return PRED_FAIL(status, "missing ENDIF");
  return 0;
}

int dl_pred_substitute(dl_pred_t* pred, dl_node_t* node, int* datatype, int* length,
                       void** value, void* user, dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred");
  if (!node || !datatype || !length || !value) return DL_NULL_ARG(status, "node");
  if (node->op < DLP_IDENTIFIER || node->op > DLP_IDSTRING || !node->str)
    return PRED_FAIL(status, "only names can be substituted", node->op);
  const char* name = node->str;
  const char* text = nullptr;
  char sys_node[256], sys_os[256];
  if (strcasecmp(name, "HOST") == 0 || strcasecmp(name, "OS") == 0) {
    if (pred_system_names(sys_node, sizeof sys_node, sys_os, sizeof sys_os, status))
      return status->error;
    text = strcasecmp(name, "HOST") == 0 ? sys_node : sys_os;
  } else if (strcasecmp(name, "ENDIAN") == 0) {
    text = "LITTLE";
  } else if (name[0] == '$') {
    text = dl_getenv(name + 1);
    if (!text) text = "";
  } else if (name[0] == '{' && dl_would_translate(name)) {
    size_t n = std::strlen(name);
    if (n >= kTranslateSize) return PRED_FAIL(status, "reference too long");
    auto* buffer = static_cast<char*>(
        dl_mem_imalloc(pred->mem_handle, kTranslateSize, 1, __FILE__, __LINE__));
    if (!buffer) return DL_NOMEM(status, "buffer", kTranslateSize);
    std::memcpy(buffer, name, n + 1);
    if (dl_translate(buffer, static_cast<int>(kTranslateSize), 0, status)) return status->error;
    *datatype = DL_DT_STRING;
    *length = static_cast<int>(std::strlen(buffer) + 1);
    *value = buffer;
    return 0;
  } else {
    return PRED_FAIL(status, name);
  }
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(dl_mem_imalloc(pred->mem_handle, n, 1, __FILE__, __LINE__));
  if (!copy) return DL_NOMEM(status, "buffer", n);
  std::memcpy(copy, text, n);
  *datatype = DL_DT_STRING;
  *length = static_cast<int>(n);
  *value = copy;
  return 0;
}
