// Keyword criteria syntax: quoted strings out of the text, the same-list
// prefix, the rewriting of operator words and symbols into control codes, the
// recursive descent into terms, and the operation list of the evaluation.
#include <cstring>
#include <string>

#include "dlcommon.h"
#include "vkkwfind.h"

namespace vkkw {
char quoted_strings[QVL_QUOTED_SIZE];
int quote_marker = 0;
parse_type node_heap[QVL_NODES];
int node_count = 0;
parse_type* tos_operation = nullptr;
int start_arg_len = 0;
}  // namespace vkkw

extern "C" {
char qvlfind_all_items[4] = "@";
}

using namespace vkkw;

namespace {

const char kRoutineQuoted[] = "parse_quoted_arg";

bool is_code(unsigned char c) { return c >= 21 && c <= 32; }

// ---- quote markers
//
// A marker is byte 20 and two bytes that carry the string's offset in
// quoted_strings, 7 bits each with the top bit set: never a zero byte,
// never a control code, whatever the offset.

void marker_put(char* m, int offset) {
  m[0] = VKKW_QUOTE;
  m[1] = static_cast<char>(0x80 | (offset & 0x7f));
  m[2] = static_cast<char>(0x80 | ((offset >> 7) & 0x7f));
}

// ---- quoted strings

// The length of the zero-terminated string stored at `off`.
int stored_len(int off) {
  return static_cast<int>(strnlen(quoted_strings + off, sizeof quoted_strings - off));
}

}  // namespace

int parse_quoted_arg(char* Arg) {
  std::memset(quoted_strings, 0, sizeof quoted_strings);
  quote_marker = 0;
  int used = 0;
  char* p = Arg;
  for (;;) {
    // The opening quote; an escaped quote stays as an ordinary character.
    while (*p && *p != '"') {
      if (*p == '\\' && p[1] == '"') {
        std::memmove(p, p + 1, std::strlen(p + 1) + 1);
        ++p;
        continue;
      }
      if (*p == '\\' && p[1]) ++p;
      ++p;
    }
    if (!*p) break;
    char* open = p;
    char* q = p + 1;
    while (*q && *q != '"') {
      if (*q == '\\' && q[1] == '"') {
        std::memmove(q, q + 1, std::strlen(q + 1) + 1);
        ++q;
        continue;
      }
      if (*q == '\\' && q[1]) ++q;
      ++q;
    }
    if (!*q) return QVLF_QUOTE_OPEN;
    int len = static_cast<int>(q - open - 1);
    if (len == 0) {
      std::memmove(open, q + 1, std::strlen(q + 1) + 1);
      vkkw_trace(kRoutineQuoted, "Compressed double quotes: %s", Arg);
      p = open;
      continue;
    }
    if (used + len + 1 > QVL_QUOTED_SIZE) return QVLF_QUOTES_TOO_LONG;
    std::memcpy(quoted_strings + used, open + 1, static_cast<size_t>(len));
    quoted_strings[used + len] = 0;
    quote_marker = used;
    used += len + 1;
    open[0] = open[1] = open[2] = VKKW_QUOTE;
    std::memmove(open + 3, q + 1, std::strlen(q + 1) + 1);
    vkkw_trace(kRoutineQuoted, "Quote tagged as %d: %s", quote_marker, Arg);
    p = open + 3;
  }
  if (quoted_strings[0]) {
    vkkw_trace(kRoutineQuoted, "quoted strings parsed:");
    for (int off = 0; off < used; off += stored_len(off) + 1)
      vkkw_trace(kRoutineQuoted, "\"%s\"", quoted_strings + off);
  }
  return 0;
}

// ---- same-list prefix

namespace {

bool starts(const char* s, const char* w) { return std::strncmp(s, w, std::strlen(w)) == 0; }

const char* skip_blanks(const char* s) {
  while (*s == ' ') ++s;
  return s;
}

// "AND " (4) or "AND NOT " (2) at `s`; `*end` past it.
int and_prefix(const char* s, const char** end) {
  const char* n = skip_blanks(s + 4);
  if (starts(n, "NOT ")) {
    *end = n + 4;
    return QVL_OP_AND_NOT;
  }
  *end = s + 4;
  return QVL_OP_AND;
}

}  // namespace

int qvl_parse_samelist(char** arg, int* prev_same_list, char* buffer, int disallow_asterisk) {
  *prev_same_list = 0;
  const char* src = *arg;
  size_t n = std::strlen(src);
  for (size_t i = 0; i <= n; ++i) {
    char c = src[i];
    buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const char* u = buffer;
  if (std::strcmp(u, "<") == 0) return QVL_SAMELIST_BACKOUT;
  if (u[0] == '<') return QVL_SAMELIST_NONE;
  const char* end = u;
  int op = 0;
  if (!disallow_asterisk && u[0] == '*') {
    const char* s = skip_blanks(u + 1);
    if (!*s) return QVL_SAMELIST_ONLY;
    if (s[0] == ',' && s[1] == '-') {
      op = QVL_OP_AND_NOT;
      end = s + 2;
    } else if (s[0] == ',') {
      op = QVL_OP_AND;
      end = s + 1;
    } else if (s[0] == '-') {
      op = QVL_OP_AND_NOT;
      end = s + 1;
    } else if (s[0] == '+') {
      op = QVL_OP_OR;
      end = s + 1;
    } else if (starts(s, "AND ")) {
      op = and_prefix(s, &end);
    } else if (starts(s, "OR ")) {
      op = QVL_OP_OR;
      end = s + 3;
    } else {
      op = QVL_OP_AND;  // implied AND: the character stays
      end = s;
    }
  } else if (starts(u, "AND ")) {
    op = and_prefix(u, &end);
  } else if (starts(u, "OR ")) {
    op = QVL_OP_OR;
    end = u + 3;
  } else {
    static const char* const kAlone[] = {"NOT", "AND", "OR", "TO", "THRU"};
    for (const char* w : kAlone)
      if (std::strcmp(u, w) == 0) return QVLF_EMPTY_CRITERIA;
    return QVL_SAMELIST_NONE;
  }
  end = skip_blanks(end);
  *prev_same_list = op;
  *arg += end - u;
  return QVL_SAMELIST_NONE;
}

// ---- rewriting into the internal form

namespace {

// The text being rewritten and its length (which stays the same until the
// removed blanks are squeezed out at the end).
struct Text {
  char* t;
  int n;
  bool blank(int i) const { return i >= 0 && i < n && (t[i] == ' ' || t[i] == VKKW_REMOVED); }
  // A word operator may follow this position.
  bool delim_before(int i) const {
    return i > 0 && (t[i - 1] == ' ' || t[i - 1] == '(' || t[i - 1] == VKKW_REMOVED);
  }
  bool delim_after(int j) const {
    return j >= n || t[j] == ' ' || t[j] == ')' || t[j] == VKKW_REMOVED || t[j] == 0;
  }
  bool at(int i, const char* w) const {
    int len = static_cast<int>(std::strlen(w));
    return i + len <= n && std::memcmp(t + i, w, static_cast<size_t>(len)) == 0;
  }
  void remove_left(int i) {
    for (int k = i - 1; blank(k); --k) t[k] = VKKW_REMOVED;
  }
  void remove_right(int j) {
    for (int k = j; blank(k); ++k) t[k] = VKKW_REMOVED;
  }
  void remove_from(int i, int len) {
    for (int k = i; k < i + len && k < n; ++k) t[k] = VKKW_REMOVED;
  }
  // Calls f(i) for every position outside the quote markers.
  template <class F>
  void each(F f) {
    for (int i = 0; i < n;) {
      if (t[i] == VKKW_QUOTE) {
        i += 3;
        continue;
      }
      f(i);
      ++i;
    }
  }
};

// Replaces every word `w` between delimiters (not at position 0) by `code`
// followed by removed blanks, and removes the blanks around it.
void word_operator(Text& x, const char* w, char code) {
  int len = static_cast<int>(std::strlen(w));
  x.each([&](int i) {
    if (i > 0 && x.at(i, w) && x.delim_before(i) && x.delim_after(i + len)) {
      x.t[i] = code;
      x.remove_from(i + 1, len - 1);
      x.remove_left(i);
      x.remove_right(i + len);
    }
  });
}

// Replaces every symbol `s` (one or two characters) by `codes`, removing
// the blanks around it.
void symbol_operator(Text& x, const char* s, const char* codes) {
  int len = static_cast<int>(std::strlen(s));
  x.each([&](int i) {
    if (x.at(i, s)) {
      std::memcpy(x.t + i, codes, static_cast<size_t>(len));
      x.remove_left(i);
      x.remove_right(i + len);
    }
  });
}

// A leading "AND " / "OR " becomes its code.
void leading_operator(Text& x, const char* w, char code) {
  int len = static_cast<int>(std::strlen(w));
  if (x.at(0, w) && x.n > len && x.t[len] == ' ') {
    x.t[0] = code;
    x.remove_from(1, len - 1);
    x.remove_right(len);
  }
}

void rewrite_dates(Text& x, char* saved) {
  for (int i = 0; i + 5 <= x.n; ++i) {
    if (x.t[i] == VKKW_QUOTE) {
      i += 2;
      continue;
    }
    if (!x.at(i, "%DATE")) continue;
    int close = i;
    while (close < x.n && x.t[close] != ')') ++close;
    for (int k = i; k <= close && k < x.n; ++k)
      if (saved[k] >= 'a' && saved[k] <= 'z') saved[k] = static_cast<char>(saved[k] - 'a' + 'A');
    for (int k = i + 1; k <= close && k < x.n; ++k) {
      char& c = x.t[k];
      if (c == ' ') c = VKKW_REMOVED;
      else if (c == ',') c = '`';
      else if (c == '(') c = '[';
      else if (c == ')') c = ']';
    }
    i = close;
  }
}

void open_start_range(Text& x) {
  if (x.at(0, "TO ") || x.at(0, "..")) {
    x.t[0] = ':';
    x.t[1] = VKKW_REMOVED;
    x.remove_right(2);
  } else if (x.at(0, "THRU ")) {
    x.t[0] = ':';
    x.remove_from(1, 3);
    x.remove_right(4);
  }
}

void not_words(Text& x) {
  x.each([&](int i) {
    if (!x.at(i, "NOT") || !x.delim_after(i + 3)) return;
    char before = i > 0 ? x.t[i - 1] : 0;
    if (i > 0 && before != '(' && before != ' ' && before != ',' && before != VKKW_REMOVED) return;
    x.t[i] = VKKW_NOT;
    x.remove_from(i + 1, 2);
    x.remove_left(i);
    x.remove_right(i + 3);
  });
}

void sign_blanks(Text& x) {
  x.each([&](int i) {
    char c = x.t[i];
    bool eq = i + 1 < x.n && x.t[i + 1] == '=';
    switch (c) {
      case '(': x.remove_right(i + 1); break;
      case ')': x.remove_left(i); break;
      case ':': x.remove_left(i); x.remove_right(i + 1); break;
      case '>': x.remove_right(eq ? i + 2 : i + 1); break;
      case '<': x.remove_left(i); x.remove_right(eq ? i + 2 : i + 1); break;
      case '=':
        if (i > 0 && x.t[i - 1] == VKKW_REMOVED) x.remove_right(i + 1);
        break;
      default: break;
    }
  });
}

void implied_ands(Text& x) {
  x.each([&](int i) {
    if (x.t[i] == ' ') {
      x.t[i] = VKKW_AND;
      x.remove_right(i + 1);
    }
  });
}

}  // namespace

void qvl_translate_arg(char* arg, char* temp_buf) {
  Text x{arg, static_cast<int>(std::strlen(arg))};
  std::memcpy(temp_buf, arg, static_cast<size_t>(x.n) + 1);
  x.each([&](int i) {
    if (x.t[i] >= 'a' && x.t[i] <= 'z') x.t[i] = static_cast<char>(x.t[i] - 'a' + 'A');
  });
  rewrite_dates(x, temp_buf);
  open_start_range(x);
  word_operator(x, "TO", ':');
  word_operator(x, "THRU", ':');
  not_words(x);
  const char and_not[] = {VKKW_AND, VKKW_NOT, 0};
  const char or_not[] = {VKKW_OR, VKKW_NOT, 0};
  symbol_operator(x, ",-", and_not);
  symbol_operator(x, "+-", or_not);
  const char and_code[] = {VKKW_AND, 0};
  const char or_code[] = {VKKW_OR, 0};
  leading_operator(x, "AND", VKKW_AND);
  word_operator(x, "AND", VKKW_AND);
  symbol_operator(x, ",", and_code);
  leading_operator(x, "OR", VKKW_OR);
  word_operator(x, "OR", VKKW_OR);
  symbol_operator(x, "+", or_code);
  sign_blanks(x);
  implied_ands(x);
  // Keywords get back the case they were typed in; date expressions stay
  // upper-case (the saved copy was upper-cased there).
  x.each([&](int i) {
    char c = x.t[i];
    if (static_cast<unsigned char>(c) > ' ' && c != ':' && c != '[' && c != ']' && c != '`')
      x.t[i] = temp_buf[i];
  });
  int out = 0;
  for (int i = 0; i < x.n; ++i) {
    if (x.t[i] == VKKW_QUOTE && i + 2 < x.n) {
      x.t[out++] = x.t[i++];
      x.t[out++] = x.t[i++];
      x.t[out++] = x.t[i];
      continue;
    }
    if (x.t[i] != VKKW_REMOVED) x.t[out++] = x.t[i];
  }
  x.t[out] = 0;
  start_arg_len = out;
}

int qvl_start_check(const char* arg, int same_list_op) {
  unsigned char c = static_cast<unsigned char>(arg[0]);
  if (c == VKKW_NOT) {
    if (same_list_op != 0 && same_list_op != QVL_OP_OR) return QVLF_OPERATOR_FIRST;
    return 0;
  }
  if (c >= 21 && c <= 31) return QVLF_OPERATOR_FIRST;
  return 0;
}

// ---- terms

parse_type* malloc_node(void) {
  if (node_count >= QVL_NODES) return nullptr;
  parse_type* n = &node_heap[node_count++];
  std::memset(n, 0, sizeof *n);
  return n;
}

void init_node_count(void) {
  node_count = 0;
  tos_operation = nullptr;
  init_date_heap();
}

int qvl_marker_offset(const char* Marker) {
  return (static_cast<unsigned char>(Marker[1]) & 0x7f) |
         ((static_cast<unsigned char>(Marker[2]) & 0x7f) << 7);
}

int qvlfind_add_quote_marker(char* Marker, char* StartArg) {
  int nth = 0;
  for (int i = 0; i < start_arg_len; ++i) {
    if (StartArg[i] != VKKW_QUOTE) continue;
    ++nth;
    if (StartArg + i == Marker) break;
    i += 2;
  }
  int off = 0;
  for (int k = 1; k < nth && off < QVL_QUOTED_SIZE; ++k) off += stored_len(off) + 1;
  if (off >= QVL_QUOTED_SIZE) off = 0;
  marker_put(Marker, off);
  return qvl_marker_offset(Marker);
}

namespace {

// The operator in front of the next term: its operation, or -1 when the
// text holds no operator there (*p moves past it).
int read_operator(char** p) {
  char c = **p;
  if (c == VKKW_AND || c == VKKW_OR) {
    ++*p;
    if (**p == VKKW_NOT) {
      ++*p;
      return c == VKKW_AND ? QVL_OP_AND_NOT : QVL_OP_OR_NOT;
    }
    return c == VKKW_AND ? QVL_OP_AND : QVL_OP_OR;
  }
  if (c == VKKW_NOT) {
    ++*p;
    return QVL_OP_AND_NOT;
  }
  return -1;
}

int parse_group(char** p, parse_type* n, int level, const char* wildcards, char* start);

int parse_keyword(char** p, parse_type* n, const char* wildcards, char* start) {
  char* k = *p;
  char* e = k;
  while (*e && !(static_cast<unsigned char>(*e) >= 21 && static_cast<unsigned char>(*e) <= 28)) {
    if (*e == VKKW_QUOTE) {
      if (!e[1] || !e[2]) break;
      qvlfind_add_quote_marker(e, start);
      e += 3;
      continue;
    }
    if (*e == '(' || *e == ')') return QVLF_PARENTHESES;
    if (!n->pattern_match && (*e == wildcards[0] || *e == wildcards[1] || *e == wildcards[2]))
      n->pattern_match = 1;
    if (*e == '<' || *e == '>' || *e == ':') n->range_op = 1;
    ++e;
  }
  n->keywords = k;
  n->keyword_len = static_cast<int>(e - k);
  if (n->keyword_len >= 6 && std::strncmp(k, "%DATE[", 6) == 0) {
    if (n->pattern_match) return QVLF_DATE_WILDCARD;
    n->pattern_match = 2;
  } else if (n->keyword_len == 1 && k[0] == wildcards[0]) {
    n->keywords = qvlfind_all_items;
    n->pattern_match = 0;
  }
  *p = e;
  return 0;
}

int parse_expression(char** p, parse_type** first, int level, const char* wildcards,
                     char* start) {
  parse_type* prev = nullptr;
  int op = QVL_OP_FIRST;
  if (**p == VKKW_NOT) {
    op = QVL_OP_NOT;
    ++*p;
  }
  for (;;) {
    parse_type* n = malloc_node();
    if (!n) return QVLF_TOO_MANY_TERMS;
    n->operation = op;
    n->level = level;
    if (prev) prev->next_node = n;
    else *first = n;
    prev = n;
    unsigned char c = static_cast<unsigned char>(**p);
    if (!c) return level == 0 ? QVLF_EMPTY_CRITERIA : QVLF_TERM_FOLLOWS;
    if (is_code(c)) return QVLF_OPERATOR_FIRST;
    int rc = c == '(' ? parse_group(p, n, level, wildcards, start)
                      : parse_keyword(p, n, wildcards, start);
    if (rc) return rc;
    if (!**p) return 0;
    op = read_operator(p);
    if (op < 0) return QVLF_TERM_FOLLOWS;
  }
}

int parse_group(char** p, parse_type* n, int level, const char* wildcards, char* start) {
  char* open = *p;
  int depth = 0;
  char* close = nullptr;
  for (char* s = open; *s; ++s) {
    if (*s == VKKW_QUOTE) {
      if (!s[1] || !s[2]) break;
      s += 2;
      continue;
    }
    if (*s == '(') ++depth;
    if (*s == ')' && --depth == 0) {
      close = s;
      break;
    }
  }
  if (!close) return QVLF_PAREN_OPEN;
  if (close == open + 1) return QVLF_PARENTHESES;
  unsigned char c = static_cast<unsigned char>(open[1]);
  if (is_code(c) && c != VKKW_NOT) return QVLF_TERM_FOLLOWS;
  *close = 0;
  char* inner = open + 1;
  int rc = parse_expression(&inner, &n->sub_node, level + 1, wildcards, start);
  if (rc) return rc;
  *p = close + 1;
  return 0;
}

}  // namespace

int parse_keywords(char* Arg, parse_type** Node, int Level, int Implied_And,
                   const char* wildcards, char* StartArg) {
  (void)Implied_And;
  *Node = nullptr;
  char* p = Arg;
  return parse_expression(&p, Node, Level, wildcards, StartArg);
}

// ---- operation list

void push_operator(parse_type* Node) {
  Node->next_node = nullptr;
  if (!tos_operation) {
    tos_operation = Node;
    Node->sub_node = nullptr;
    return;
  }
  parse_type* last = tos_operation;
  while (last->next_node) last = last->next_node;
  last->next_node = Node;
  Node->sub_node = last;
}

namespace {

// Pushes the rest of the expression, then the group, then the term itself.
// `last` tracks the end of the list so that pushing stays linear.
void stack_term(parse_type* n, parse_type** last) {
  parse_type* next = n->next_node;
  parse_type* sub = n->sub_node;
  if (next) stack_term(next, last);
  if (sub) stack_term(sub, last);
  n->next_node = nullptr;
  n->sub_node = *last;
  if (*last) (*last)->next_node = n;
  else tos_operation = n;
  *last = n;
}

}  // namespace

void stack_keywords(parse_type** Node_Ptr) {
  tos_operation = nullptr;
  parse_type* last = nullptr;
  if (Node_Ptr && *Node_Ptr) stack_term(*Node_Ptr, &last);
}

// ---- expanding quote markers

int qvlfind_construct_arg(char* Arg, const char* Keyword, int Length, int DontRequote,
                          size_t Room) {
  bool in_place = Keyword == nullptr;
  std::string src = in_place ? std::string(Arg)
                             : std::string(Keyword, static_cast<size_t>(
                                                        Length ? Length : std::strlen(Keyword)));
  std::string out = in_place ? std::string() : std::string(Arg);
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == VKKW_QUOTE && i + 2 < src.size() && quoted_strings[0]) {
      int off = qvl_marker_offset(src.data() + i);
      if (off < QVL_QUOTED_SIZE) {
        if (!DontRequote) out += '"';
        out.append(quoted_strings + off, static_cast<size_t>(stored_len(off)));
        if (!DontRequote) out += '"';
      }
      i += 2;
      continue;
    }
    out += src[i];
  }
  if (out.size() + 1 > Room) return VKKW_TOO_LONG;
  std::memcpy(Arg, out.c_str(), out.size() + 1);
  return 0;
}

int qvlfind_construct_concated_ors(parse_type* Node, char* Arg, size_t Room) {
  for (parse_type* n = Node; n; n = n->next_node) {
    if (n->keyword_len <= 0 || !n->keywords) continue;
    size_t len = std::strlen(Arg);
    if (len + 2 > Room) return VKKW_TOO_LONG;
    Arg[len] = '+';
    Arg[len + 1] = 0;
    int rc = qvlfind_construct_arg(Arg, n->keywords, n->keyword_len, 0, Room);
    if (rc) return rc;
  }
  return 0;
}
