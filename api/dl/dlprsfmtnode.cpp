// The SQL formatter's tree walk: the dispatcher by node code and the
// formatters of queries, clauses, conditions and expressions. Every
// formatter prints its words and children in a fixed order, stops at the
// first failure and returns the record's error.

#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "dlpssym.h"

namespace fmt {

typedef dlp_fmtsql F;
typedef dl_node_t N;

const int kUnformatted = 2;

bool leaf(const N* n) { return n && dl_NodeIsTerminal(n->op); }
N* L(const N* n) { return n && !leaf(n) ? n->left.np : nullptr; }
N* R(const N* n) { return n && !leaf(n) ? n->right.np : nullptr; }
bool is(const N* n, int op) { return n && n->op == op; }

int node(F* f, N* n, int ind) { return dlp_format_node(f, n, ind, ' '); }
int word(F* f, const char* w, int ind) { return dlp_print_res_word(f, w, ind, ' '); }
int code_word(F* f, int op, int ind) { return word(f, dl_print_sql_word(op), ind); }
int text(F* f, const char* t, int ind, int delim = ' ') { return dlp_print_buffer(f, t, ind, delim); }
int nl(F* f) { return f->format == kUnformatted ? f->error : dlp_print_newline(f); }
int kw(const F* f, int ind) { return ind - f->tab < 0 ? 0 : ind - f->tab; }
int children(F* f, N* n, int ind) {
  if (node(f, L(n), ind)) return f->error;
  return node(f, R(n), ind);
}
bool formatted(const F* f) { return f->format == 0; }

// The text of a leaf: a string leaf's value or a number's scanned text.
const char* value_of(const N* n) {
  if (!n) return "";
  switch (n->op) {
    case DLP_INTEGER: case DLP_BIG_INTEGER: case DLP_FLOAT: case DLP_COMMAND:
      return n->str ? n->str : "";
    default:
      return n->left.s ? n->left.s : (n->str ? n->str : "");
  }
}
const char* scanned(const N* n) { return n && n->str ? n->str : value_of(n); }

// Quote, text, quote as one token.
int quoted(F* f, const char* q, const char* t, int ind, int delim) {
  return dlp_print_token(f, q, t, q, ind, delim);
}

// Room for len characters and a terminator; null with DL_NO_MEMORY set.
char* scratch(F* f, size_t len) {
  auto* copy = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, len + 1, 1, "dlprssql",
                                                 __LINE__));
  if (!copy) {
    f->failed_bytes = len + 1;
    f->error = DL_NO_MEMORY;
  }
  return copy;
}

// t in the quote character q, every q inside it doubled.
int quoted_doubling(F* f, char q, const char* t, int ind, int delim) {
  const char mark[2] = {q, '\0'};
  size_t quotes = 0;
  for (const char* p = t; *p; ++p) quotes += *p == q;
  if (!quotes) return quoted(f, mark, t, ind, delim);
  char* copy = scratch(f, strlen(t) + quotes);
  if (!copy) return f->error;
  size_t o = 0;
  for (const char* p = t; *p; ++p) {
    copy[o++] = *p;
    if (*p == q) copy[o++] = q;
  }
  copy[o] = '\0';
  quoted(f, mark, copy, ind, delim);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, copy, "dlprssql", __LINE__);
  return f->error;
}

// An identifier by its scanned text (case kept); other leaves as usual.
int scanned_leaf(F* f, N* n, int ind) {
  if (is(n, DLP_IDENTIFIER)) return text(f, scanned(n), ind);
  return node(f, n, ind);
}

// A password leaf: masked unless the caller keeps passwords.
int password(F* f, N* n, int ind, int delim) {
  if (!n) return f->error;
  if (f->keep_passwords) {
    if (is(n, DLP_IDENTIFIER)) return text(f, scanned(n), ind, delim);
    return dlp_format_node(f, n, ind, delim);
  }
  const char* q = is(n, DLP_IDSTRING) ? "\"" : is(n, DLP_LITSTRING) ? "'" : "";
  if (*q) return quoted(f, q, DLP_SECRET_TEXT, ind, delim);
  return text(f, DLP_SECRET_TEXT, ind, delim);
}

struct Saved {
  int tab, indent, create_drop;
};
Saved save_layout(const F* f) { return {f->tab, f->indent, f->create_drop}; }
void restore_layout(F* f, const Saved& s) {
  f->tab = s.tab;
  f->indent = s.indent;
  f->create_drop = s.create_drop;
}
void normal_layout(F* f) {
  f->tab = 12;
  f->indent = 2;
  f->create_drop = 0;
}
void definition_layout(F* f) {
  f->tab = 30;
  f->indent = 1;
  f->create_drop = 1;
}

bool is_query_word(int op) {
  return op == DLP_RW_ALL || op == DLP_RW_EXCEPT || op == DLP_RW_INTERSECT ||
         op == DLP_RW_SELECT || op == DLP_RW_UNION;
}
bool is_setop(int op) {
  return op == DLP_RW_UNION || op == DLP_RW_EXCEPT || op == DLP_RW_INTERSECT;
}

// "(", the node at ind + 1, ")".
int enclosed(F* f, N* n, int ind) {
  if (text(f, "(", ind)) return f->error;
  if (node(f, n, ind + 1)) return f->error;
  return text(f, ")", ind);
}

// A query operand on a new line, enclosed.
int enclosed_query(F* f, N* n, int ind) {
  if (nl(f)) return f->error;
  return enclosed(f, n, ind);
}

// One-line statements: unswitched (tab 0, operands after padding) when the
// output is unformatted or has a continuation character; else switched to
// one unbroken unformatted line.
bool one_line_mode(F* f) {
  if (f->format == kUnformatted || f->eol_char) {
    f->tab = 0;
    return false;
  }
  f->format = kUnformatted;
  f->one_line = 1;
  f->no_wrap = 1;
  return true;
}

int literal(F* f, N* n, int ind, int delim);
int operand(F* f, N* x, int ind);
int open_call(F* f, const char* w, int ind);
bool bare_query(const N* x);

// ---- Lists ----

int format_comma(F* f, N* n, int ind) {
  int count = 0;
  N** items = dlp_gather_listitems(f, n, &count);
  if (!items) return f->error;
  int one_line = f->one_line;
  int add_comma = f->add_comma;
  for (int i = 0; i < count && !f->error; ++i) {
    N* item = items[i];
    if (item && dlp_subquery(item) && i > 0 && (f->format == 1 || one_line) &&
        f->format != kUnformatted)
      nl(f);
    if (item && is_query_word(item->op)) {
      f->add_comma = 0;
      enclosed(f, item, ind);
      f->add_comma = add_comma;
    } else {
      if (item && f->newline && f->format != kUnformatted && item->op != ',' &&
          item->op != DLP_RW_PARTITIONED && item->op != DLP_RW_ROLLUP &&
          item->op != DLP_RW_UNPARTITIONED && item->op != DLP_RW_UPDATE)
        dlp_print_newline(f);
      f->add_comma = 0;
      node(f, item, ind);
      f->add_comma = add_comma;
    }
    if (i + 1 < count && !f->skip_comma && (items[i + 1] || add_comma)) {
      text(f, ",", ind);
      if (!one_line && (formatted(f) || (f->create_drop && f->format != kUnformatted))) nl(f);
    } else if (i + 1 == count && add_comma && !f->skip_comma) {
      text(f, ",", ind);
    }
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, items, "dlprssql", __LINE__);
  return f->error;
}

// ---- Queries and clauses ----

int format_select(F* f, N* n, int ind) {
  if (word(f, "SELECT", ind)) return f->error;
  f->indent_on = 1;
  int c = ind + f->tab + f->indent;
  N* clause = L(n);
  if (is(clause, DLP_RW_ALL)) {
    word(f, "ALL", c);
    children(f, clause, c);
  } else {
    bool prefix = false;
    if (clause && (clause->op == DLP_RW_TOP || clause->op == DLP_RW_EVERY ||
                   clause->op == DLP_RW_RANDOM)) {
      code_word(f, clause->op, c);
      node(f, L(clause), c);
      clause = R(clause);
      prefix = true;
    }
    if (is(clause, DLP_RW_SKIP)) {
      word(f, "SKIP", c);
      node(f, L(clause), c);
      clause = R(clause);
      prefix = true;
    }
    if (prefix && clause && (clause->op == DLP_RW_ALL || clause->op == DLP_RW_DISTINCT)) {
      code_word(f, clause->op, c);
      clause = L(clause);
      nl(f);
    }
    bool in = formatted(f) && !f->one_line;
    if (in) f->indent_newline = 1;
    operand(f, clause, c);
    if (in) f->indent_newline = 0;
  }
  return node(f, R(n), c);
}

int format_from(F* f, N* n, int ind) {
  N* content = L(n);
  if (content) {
    nl(f);
    code_word(f, n->op, kw(f, ind));
    if (n->op == DLP_RW_GROUP || n->op == DLP_RW_ORDER) word(f, "BY", kw(f, ind));
    f->indent_on = 1;
    if ((is(content, DLP_RW_AND) || is(content, DLP_RW_OR)) && !R(content)) {
      code_word(f, content->op, ind);
      node(f, L(content), ind);
    } else if (is(content, DLP_RW_TABLE) || is(content, DLP_RW_VALUES)) {
      f->one_line = 1;
      enclosed(f, content, ind);
    } else if (is_query_word(content->op)) {
      enclosed(f, content, ind);
    } else {
      node(f, content, ind);
    }
    f->one_line = 0;
  }
  N* next = R(n);
  if (is(next, DLP_RW_UPDATE)) {
    nl(f);
    word(f, "FOR", kw(f, ind));
    word(f, "UPDATE", ind);
    return node(f, R(next), ind);
  }
  return node(f, next, ind);
}

int format_into(F* f, N* n, int ind) {
  N* phys = L(n);
  nl(f);
  word(f, "INTO", kw(f, ind));
  f->indent_on = 1;
  node(f, L(phys), ind);
  N* with = R(phys);
  if (L(with)) {
    nl(f);
    word(f, "PHYSICAL", kw(f, ind));
    f->indent_on = 1;
    scanned_leaf(f, L(with), ind);
  }
  if (R(with)) {
    nl(f);
    word(f, "WITH", kw(f, ind));
    f->indent_on = 1;
    text(f, value_of(R(with)), ind);
  }
  return node(f, R(n), ind);
}

int format_cursor(F* f, N* n, int ind) {
  N* child = L(n);
  if (is(child, DLP_IDENTIFIER)) {
    word(f, "OF", ind);
    node(f, child, ind);
  } else if (child) {
    nl(f);
    word(f, "ON", kw(f, ind));
    code_word(f, n->op, kw(f, ind));
    f->indent_on = 1;
    node(f, child, ind);
  }
  return node(f, R(n), ind);
}

int format_union(F* f, N* n, int ind) {
  N* set = n;
  N* columns = nullptr;
  bool corresponding = n->op == DLP_RW_CORRESPONDING;
  if (corresponding) {
    set = L(n);
    columns = R(n);
  }
  if (!set) return f->error;
  N *left, *right, *tail = nullptr;
  bool all = false;
  if (is(L(set), DLP_RW_ALL) || is(L(set), DLP_RW_DISTINCT)) {
    all = L(set)->op == DLP_RW_ALL;
    left = L(L(set));
    right = R(L(set));
    tail = R(set);
  } else {
    left = L(set);
    right = R(set);
  }
  if (tail) text(f, "(", ind);
  // INTERSECT binds tighter than UNION and EXCEPT: such a left operand
  // keeps its parentheses.
  N* inner = is(left, DLP_RW_CORRESPONDING) ? L(left) : left;
  if (set->op == DLP_RW_INTERSECT && f->treetop == n && inner &&
      (inner->op == DLP_RW_UNION || inner->op == DLP_RW_EXCEPT))
    enclosed(f, left, ind);
  else
    node(f, left, ind);
  nl(f);
  code_word(f, set->op, ind);
  if (all) word(f, "ALL", ind);
  int col = ind + f->tab;
  if (corresponding) {
    word(f, "CORRESPONDING", col);
    if (columns) {
      word(f, "BY", col);
      int one = f->one_line;
      f->one_line = 1;
      enclosed(f, columns, col);
      f->one_line = one;
    }
  }
  f->indent_on = 1;
  bool right_set = false;
  if (right && (right->op == DLP_RW_SELECT || right->op == DLP_RW_CORRESPONDING)) {
    nl(f);
    node(f, right, ind);
  } else if (right && is_setop(right->op)) {
    right_set = true;
    nl(f);
    text(f, "(", ind);
    --f->tab;
    node(f, right, ind + 1);
    ++f->tab;
    text(f, ")", ind);
  } else if (is(right, DLP_RW_VALUES)) {
    node(f, right, ind + f->tab + 2);
  } else {
    int one = f->one_line;
    f->one_line = 1;
    if (right && dlp_subquery(right)) enclosed(f, right, ind + f->tab + 2);
    else node(f, right, ind + f->tab + 2);
    f->one_line = one;
  }
  if (tail) {
    text(f, ")", ind);
    f->indent_on = 1;
    node(f, tail, ind + (right_set ? 1 : 0));
  }
  return f->error;
}

int format_as(F* f, N* n, int ind);
int dlp_format_statement(F* f, N* n, int ind);
int dlp_format_definition_as(F* f, N* n, int ind);

int format_columns(F* f, N* n, int ind) {
  if (f->create_drop) {
    if (L(n)) {
      int one = f->one_line;
      f->one_line = 1;
      enclosed(f, L(n), ind);
      f->one_line = one;
    }
    return node(f, R(n), ind);
  }
  N* target = L(n);
  if (target && dlp_subquery(target) && !is(target, DLP_RW_AS)) enclosed(f, target, ind);
  else node(f, target, ind);
  if (!is(target, DLP_RW_AS)) nl(f);
  int one = f->one_line;
  f->one_line = 1;
  enclosed(f, R(n), ind);
  f->one_line = one;
  return f->error;
}

const char* join_words(int op) {
  switch (op) {
    case DLP_CROSSJOIN: return "CROSS JOIN";
    case DLP_FULLJOIN: return "FULL JOIN";
    case DLP_INNERJOIN: return "INNER JOIN";
    case DLP_LEFTJOIN: return "LEFT JOIN";
    case DLP_RIGHTJOIN: return "RIGHT JOIN";
    case DLP_UNIONJOIN: return "UNION JOIN";
    case DLP_NATURALJOIN: return "NATURAL JOIN";
    case DLP_NATFULLJOIN: return "NATURAL FULL JOIN";
    case DLP_NATINNERJOIN: return "NATURAL INNER JOIN";
    case DLP_NATLEFTJOIN: return "NATURAL LEFT JOIN";
    case DLP_NATRIGHTJOIN: return "NATURAL RIGHT JOIN";
    default: return "JOIN";
  }
}

// A table reference of a join: a query or another join in parentheses.
int join_operand(F* f, N* t, int ind) {
  if (t && dlp_subquery(t) && !is(t, DLP_RW_AS) && !is(t, DLP_COLUMNS)) return enclosed(f, t, ind);
  return node(f, t, ind);
}

int format_join(F* f, N* n, int ind) {
  N* pair = L(n);
  join_operand(f, L(pair), ind);
  nl(f);
  word(f, join_words(n->op), kw(f, ind));
  f->indent_on = 1;
  N* second = R(pair);
  bool nested = second && second->op >= DLP_CROSSJOIN && second->op <= DLP_UNIONJOIN &&
                second->op != DLP_ISNOT && second->op != DLP_ISDISTINCTFROM &&
                second->op != DLP_ISNOTDISTINCTFROM && second->op != DLP_NOTBET &&
                second->op != DLP_NOTILIKE && second->op != DLP_NOTIN &&
                second->op != DLP_NOTLIKE && second->op != DLP_TIMEZONE;
  if (nested) enclosed(f, second, ind);
  else join_operand(f, second, ind);
  return node(f, R(n), ind);
}

// ---- Conditions ----

bool connective(const N* n) { return is(n, DLP_RW_AND) || is(n, DLP_RW_OR); }

int format_and(F* f, N* n, int ind) {
  int other = n->op == DLP_RW_AND ? DLP_RW_OR : DLP_RW_AND;
  N* left = L(n);
  if (is(left, other)) enclosed(f, left, ind);
  else node(f, left, ind);
  code_word(f, n->op, ind);
  N* right = R(n);
  bool breaks = !f->one_line && f->format != kUnformatted;
  if (connective(right)) {
    if (breaks) nl(f);
    enclosed(f, right, ind);
  } else if (is(right, DLP_RW_NOT) && connective(L(right))) {
    word(f, "NOT", ind);
    if (breaks) nl(f);
    text(f, "(", ind);
    node(f, L(right), ind + 1);
    text(f, ")", ind);
  } else if (right) {
    if (breaks) nl(f);
    node(f, right, ind);
  }
  return f->error;
}

int format_not(F* f, N* n, int ind) {
  word(f, "NOT", ind);
  N* op = L(n);
  if (connective(op)) {
    if (!f->one_line && f->format != kUnformatted) nl(f);
    text(f, "(", ind + 1);
    node(f, op, ind + 2);
    text(f, ")", ind + 1);
  } else {
    node(f, op, ind);
  }
  return node(f, R(n), ind);
}

// An operand of a comparison: a query enclosed on a new line, a row value
// enclosed in parentheses.
int comparison_operand(F* f, N* x, int ind) {
  if (x && dlp_subquery(x)) {
    bool pending = f->indent_on;
    if (f->format != kUnformatted && (!pending || f->colpos >= f->tab)) nl(f);
    return enclosed(f, x, ind);
  }
  if (is(x, ',')) {
    int one = f->one_line;
    f->one_line = 1;
    enclosed(f, x, ind);
    f->one_line = one;
    return f->error;
  }
  // A comparison inside a comparison keeps its meaning only in parentheses.
  if (x && dl_NodeIsRelOp(x->op) && !connective(x)) return enclosed(f, x, ind);
  return node(f, x, ind);
}

int format_compare(F* f, N* n, int ind) {
  comparison_operand(f, L(n), ind);
  code_word(f, n->op, ind);
  return comparison_operand(f, R(n), ind);
}

int format_notin(F* f, N* n, int ind) {
  N* left = L(n);
  int one = f->one_line;
  if (is(left, ',')) {
    f->one_line = 1;
    enclosed(f, left, ind);
    f->one_line = one;
  } else {
    node(f, left, ind);
  }
  code_word(f, n->op, ind);
  f->one_line = 1;
  N* right = R(n);
  if (is(right, DLP_QVLID) || is(right, DLP_SEGMENT) || is(right, DLP_VALUES)) {
    node(f, right, ind);
  } else {
    if (right && dlp_subquery(right) && f->format != kUnformatted) nl(f);
    enclosed(f, right, ind);
  }
  f->one_line = one;
  return f->error;
}

int format_in_clause(F* f, N* n, int ind) {
  nl(f);
  word(f, "IN", kw(f, ind));
  f->indent_on = 1;
  node(f, L(n), ind);
  return node(f, R(n), ind);
}

int format_exists(F* f, N* n, int ind) {
  code_word(f, n->op, ind);
  N* x = L(n);
  if (x && dlp_subquery(x)) {
    if (f->format != kUnformatted) nl(f);
    enclosed(f, x, ind);
  } else {
    node(f, x, ind);
  }
  return node(f, R(n), ind);
}

void print_referential(F* f, N* n, int ind) {
  if (!n || leaf(n) || f->error) return;
  switch (n->op) {
    case DLP_RW_CASCADE: word(f, "CASCADE", ind); break;
    case DLP_RW_DEFAULT: word(f, "SET DEFAULT", ind); break;
    case DLP_RW_DELETE: word(f, "ON DELETE", ind); break;
    case DLP_RW_NO: word(f, "NO ACTION", ind); break;
    case DLP_RW_NULL: word(f, "SET NULL", ind); break;
    case DLP_RW_UPDATE: word(f, "ON UPDATE", ind); break;
    default: break;
  }
  print_referential(f, L(n), ind);
  print_referential(f, R(n), ind);
}

int format_match(F* f, N* n, int ind) {
  N* left = L(n);
  if (is(left, DLP_RW_FULL) || is(left, DLP_RW_PARTIAL)) {
    word(f, "MATCH", ind);
    node(f, left, ind);
    print_referential(f, R(n), ind);
    return f->error;
  }
  comparison_operand(f, left, ind);
  word(f, "MATCH", ind);
  N* right = R(n);
  int one = f->one_line;
  if (right && dlp_subquery(right)) {
    nl(f);
    f->one_line = 1;
    enclosed(f, right, ind);
    f->one_line = one;
  } else if (right) {
    switch (right->op) {
      case DLP_RW_UNIQUE: case DLP_RW_PARTIAL: case DLP_RW_FULL: case DLP_UNIQPART:
      case DLP_UNIQFULL:
        code_word(f, right->op, ind);
        nl(f);
        text(f, "(", ind);
        children(f, right, ind + 1);
        text(f, ")", ind);
        break;
      default:
        node(f, right, ind);
        break;
    }
  }
  return f->error;
}

// ---- Expressions ----

bool additive(const N* n) { return is(n, '+') || is(n, '-'); }

// An expression operand: a query keeps its parentheses.
bool bare_query(const N* x) {
  return x && (x->op == DLP_RW_SELECT || is_setop(x->op) || x->op == DLP_RW_CORRESPONDING);
}
int operand(F* f, N* x, int ind) {
  if (bare_query(x)) return enclosed(f, x, ind);
  return node(f, x, ind);
}
bool arithmetic(const N* n) { return additive(n) || is(n, '*') || is(n, '/'); }

int format_math(F* f, N* n, int ind) {
  bool mult = n->op == '*' || n->op == '/';
  N* left = L(n);
  if (additive(left) && mult) enclosed(f, left, ind);
  else operand(f, left, ind);
  char op[2] = {static_cast<char>(n->op), 0};
  text(f, op, ind);
  N* right = R(n);
  if (arithmetic(right)) enclosed(f, right, ind);
  else operand(f, right, ind);
  return f->error;
}

// A CASE that compares a condition's truth value: only Oracle's DECODE
// writes it. DECODE(condition, value, result, ..., default).
int format_decode(F* f, N* n, int ind) {
  open_call(f, "DECODE", ind);
  int one = f->one_line;
  f->one_line = 1;
  node(f, L(n), ind);
  int count = 0;
  N** items = dlp_gather_listitems(f, R(n), &count);
  if (!items) return f->error;
  for (int i = 0; i < count && !f->error; ++i) {
    N* item = items[i];
    if (!item) continue;
    text(f, ",", ind);
    if (item->op == DLP_RW_WHEN) {
      node(f, L(item), ind);
      text(f, ",", ind);
      node(f, R(item), ind);
    } else {
      children(f, item, ind);
    }
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, items, "dlprssql", __LINE__);
  f->one_line = one;
  return text(f, ")", ind);
}

int format_case(F* f, N* n, int ind) {
  N* x = L(n);
  if (x && dl_NodeIsRelOp(x->op) && (f->sql_syntax & DLP_SYNTAX_ORACLE))
    return format_decode(f, n, ind);
  word(f, "CASE", ind);
  if (bare_query(x)) enclosed(f, x, ind);
  else node(f, x, ind);
  // The WHEN and ELSE items follow one another without commas.
  int count = 0;
  N** items = dlp_gather_listitems(f, R(n), &count);
  if (!items) return f->error;
  for (int i = 0; i < count && !f->error; ++i) node(f, items[i], ind);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, items, "dlprssql", __LINE__);
  if (formatted(f) && !f->one_line) dlp_print_newline(f);
  return word(f, "END", ind);
}

int format_when(F* f, N* n, int ind) {
  if (formatted(f) && !f->one_line) dlp_print_newline(f);
  if (n->op == DLP_RW_WHEN) {
    word(f, "WHEN", ind + 2);
    node(f, L(n), ind + 2);
    word(f, "THEN", ind + 2);
    return node(f, R(n), ind + 2);
  }
  word(f, "ELSE", ind + 2);
  return children(f, n, ind + 2);
}

// WORD( with no blank before the parenthesis.
int open_call(F* f, const char* w, int ind) {
  if (dlp_print_res_word(f, w, ind, 0)) return f->error;
  return text(f, "(", ind);
}

int format_call(F* f, N* n, int ind, bool one) {
  open_call(f, dl_print_sql_word(n->op), ind);
  int saved = f->one_line;
  if (one) f->one_line = 1;
  children(f, n, ind);
  f->one_line = saved;
  return text(f, ")", ind);
}

void squeeze_string(N* n) {
  if (!is(n, DLP_LITSTRING) && !is(n, DLP_IDSTRING)) return;
  dlp_strip_spaces(n->left.s);
  if (n->str != n->left.s) dlp_strip_spaces(n->str);
}

int format_function(F* f, N* n, int ind) {
  if (n->op == DLP_CONTAINS) {
    N* args = L(n);
    N* inner = L(args);
    if (is(inner, ',')) squeeze_string(R(inner));
    if (is(args, ',')) squeeze_string(R(args));
  }
  if (!L(n) && !R(n)) return code_word(f, n->op, ind);
  int lit = f->format_lit;
  if (n->op == DLP_CONTAINS) f->format_lit = 1;
  open_call(f, dl_print_sql_word(n->op), ind);
  f->one_line = 1;
  if (R(n)) f->add_comma = 1;
  node(f, L(n), ind);
  f->add_comma = 0;
  if (R(n) && f->used > 0 && f->buffer[f->used - 1] != ',' &&
      !(f->used > 1 && f->buffer[f->used - 2] == ','))
    text(f, ",", ind);
  node(f, R(n), ind);
  text(f, ")", ind);
  f->one_line = 0;
  f->add_comma = 0;
  f->format_lit = lit;
  return f->error;
}

int format_twoarg(F* f, N* n, int ind) {
  if (!L(n) && !R(n)) return code_word(f, n->op, ind);
  open_call(f, dl_print_sql_word(n->op), ind);
  node(f, L(n), ind);
  if (L(n) && R(n)) text(f, ",", ind);
  node(f, R(n), ind);
  return text(f, ")", ind);
}

int format_character(F* f, N* n, int ind) {
  if (!L(n)) {
    code_word(f, n->op, ind);
    return node(f, R(n), ind);
  }
  open_call(f, dl_print_sql_word(n->op), ind);
  N* len = L(n);
  if (is(len, DLP_LITSTRING) || is(len, DLP_IDSTRING)) text(f, value_of(len), ind);
  else node(f, len, ind);
  if (R(n)) {
    text(f, ",", ind);
    node(f, R(n), ind);
  }
  return text(f, ")", ind);
}

int format_kt_datatype(F* f, N* n, int ind) {
  N* code = L(n);
  int type = 0;
  if (is(code, DLP_INTEGER) && code->left.i) type = static_cast<int>(*code->left.i);
  N* len = R(n);
  if (!len) return word(f, dl_data_token(type), ind);
  int length = 0;
  bool number = false;
  if (is(len, DLP_INTEGER) && len->left.i) {
    length = static_cast<int>(*len->left.i);
    number = true;
  } else if (is(len, DLP_LITSTRING) || is(len, DLP_IDSTRING)) {
    number = dl_data_length_value(value_of(len), &length) >= 0;
  }
  if (!number) {
    word(f, dl_data_token(type), ind);
    word(f, "LENGTH", ind);
    return node(f, len, ind);
  }
  int scaled = type;
  char out[64];
  if (dl_data_validate_length(type, length) < 0 ||
      dl_data_apply_data_scope(type, length, 2, &scaled) < 0) {
    snprintf(out, sizeof out, "INVALID(%d/%d)", type, length);
    return text(f, out, ind);
  }
  char lentext[64] = "";
  dl_data_syntax_length_string(scaled, length, lentext);
  if (!lentext[0]) return word(f, dl_data_token(scaled), ind);
  dlp_print_res_word(f, dl_data_token(scaled), ind, 0);
  return text(f, lentext, ind);
}

bool oracle_datetime(const N* type) {
  return (is(type, DLP_LITSTRING) || is(type, DLP_IDSTRING)) &&
         !strcmp(value_of(type), "ORACLE DATETIME");
}

// The text after key in options, up to a blank or the end.
void zone_after(const char* options, const char* key, char* out, size_t size) {
  out[0] = '\0';
  const char* p = strstr(options, key);
  if (!p) return;
  p += strlen(key);
  size_t n;
  if (*p == '\'' || *p == '"') {
    const char* end = strchr(p + 1, *p);
    n = end ? static_cast<size_t>(end - p - 1) : strlen(p + 1);
    ++p;
  } else {
    n = strcspn(p, " ");
  }
  if (n >= size) n = size - 1;
  memcpy(out, p, n);
  out[n] = '\0';
}

int format_convert(F* f, N* n, int ind) {
  // Four slots: ','(','(source; type); third); options.
  N* a = L(n);
  N* b = L(a);
  N* source = L(b);
  N* type = R(b);
  N* third = R(a);
  N* opts = R(n);
  if (is(a, ',') && is(b, ',') && oracle_datetime(type) && !third) {
    const char* o = opts ? value_of(opts) : "";
    if (is(source, DLP_RW_CURRENT_TIMESTAMP) && !opts) return word(f, "SYSDATE", ind);
    if (opts && !strcmp(o, "OUTFMT=YYYYMMDDHHNNSSFF")) return word(f, "SYSTIMESTAMP", ind);
    if (opts && !strcmp(o, "OUTTZ=UTC OUTFMT=YYYYMMDDHHNNSS")) {
      open_call(f, "SYS_EXTRACT_UTC", ind);
      node(f, source, ind);
      return text(f, ")", ind);
    }
    if (opts && strstr(o, "OUTFMT=YYYYMMDDHHNNSS") && strstr(o, "INTZ=") && strstr(o, "OUTTZ=")) {
      char in[128], out[128];
      zone_after(o, "INTZ=", in, sizeof in);
      zone_after(o, "OUTTZ=", out, sizeof out);
      open_call(f, "NEW_TIME", ind);
      node(f, source, ind);
      text(f, ",", ind);
      quoted(f, "'", in, ind, ' ');
      text(f, ",", ind);
      quoted(f, "'", out, ind, ' ');
      return text(f, ")", ind);
    }
  }
  return format_function(f, n, ind);
}

int format_cast(F* f, N* n, int ind) {
  open_call(f, "CAST", ind);
  node(f, L(n), ind);
  word(f, "AS", ind);
  node(f, R(n), ind);
  return text(f, ")", ind);
}

bool trim_spec(const N* n) {
  return is(n, DLP_RW_LEADING) || is(n, DLP_RW_TRAILING) || is(n, DLP_RW_BOTH);
}

int format_trim(F* f, N* n, int ind) {
  open_call(f, "TRIM", ind);
  N* left = L(n);
  N* right = R(n);
  if (trim_spec(left)) {
    code_word(f, left->op, ind);
    children(f, left, ind);
    if (is(right, DLP_RW_FROM)) {
      node(f, L(right), ind);
      word(f, "FROM", ind);
      node(f, R(right), ind);
    } else {
      word(f, "FROM", ind);
      node(f, right, ind);
    }
  } else if (is(left, DLP_RW_FROM)) {
    node(f, L(left), ind);
    word(f, "FROM", ind);
    node(f, R(left), ind);
    node(f, right, ind);
  } else {
    node(f, left, ind);
    node(f, right, ind);
  }
  return text(f, ")", ind);
}

int format_substring(F* f, N* n, int ind) {
  open_call(f, "SUBSTRING", ind);
  node(f, L(n), ind);
  word(f, "FROM", ind);
  N* rest = R(n);
  if (is(rest, DLP_RW_FOR)) {
    node(f, L(rest), ind);
    word(f, "FOR", ind);
    node(f, R(rest), ind);
  } else {
    node(f, rest, ind);
  }
  return text(f, ")", ind);
}

int format_position(F* f, N* n, int ind) {
  open_call(f, "POSITION", ind);
  node(f, L(n), ind);
  word(f, "IN", ind);
  node(f, R(n), ind);
  return text(f, ")", ind);
}

int format_instr(F* f, N* n, int ind) {
  N* pos = L(n);
  open_call(f, "INSTR", ind);
  node(f, R(pos), ind);
  text(f, ",", ind);
  node(f, L(pos), ind);
  text(f, ",", ind);
  N* at = R(n);
  if (is(at, DLP_OCCURRENCE)) {
    node(f, L(at), ind);
    text(f, ",", ind);
    node(f, R(at), ind);
  } else {
    node(f, at, ind);
  }
  return text(f, ")", ind);
}

// The four slots of a ','(','(s1; s2); s3) / s4 node.
void four_slots(const N* n, N* s[4]) {
  N* a = L(n);
  N* b = L(a);
  s[0] = L(b);
  s[1] = R(b);
  s[2] = R(a);
  s[3] = R(n);
}

// A call on the four slots, each after the one before it behind its
// separator (a comma as punctuation, else a keyword); the fourth only when
// present.
int four_slot_call(F* f, N* n, int ind, const char* name, const char* const sep[3]) {
  N* s[4];
  four_slots(n, s);
  open_call(f, name, ind);
  node(f, s[0], ind);
  for (int i = 1; i < 4; ++i) {
    if (i == 3 && !s[3]) break;
    if (!strcmp(sep[i - 1], ",")) text(f, ",", ind);
    else word(f, sep[i - 1], ind);
    node(f, s[i], ind);
  }
  return text(f, ")", ind);
}

int format_overlay(F* f, N* n, int ind) {
  static const char* const kSep[3] = {"PLACING", "FROM", "FOR"};
  return four_slot_call(f, n, ind, "OVERLAY", kSep);
}

int format_replace(F* f, N* n, int ind) {
  static const char* const kSep[3] = {",", ",", ","};
  return four_slot_call(f, n, ind, "REPLACE", kSep);
}

int format_pair(F* f, N* n, int ind, bool one) {
  open_call(f, dl_print_sql_word(n->op), ind);
  int saved = f->one_line;
  if (one) f->one_line = 1;
  node(f, L(n), ind);
  text(f, ",", ind);
  node(f, R(n), ind);
  f->one_line = saved;
  return text(f, ")", ind);
}

int format_extract_fn(F* f, N* n, int ind) {
  open_call(f, "EXTRACT", ind);
  node(f, L(n), ind);
  word(f, "FROM", ind);
  node(f, R(n), ind);
  return text(f, ")", ind);
}

int qualifier(F* f, N* q, int ind) {
  if (is(q, DLP_RW_TO)) {
    node(f, L(q), ind);
    word(f, "TO", ind);
    return node(f, R(q), ind);
  }
  return node(f, q, ind);
}

int format_interval(F* f, N* n, int ind) {
  word(f, "INTERVAL", ind);
  qualifier(f, L(n), ind);
  return node(f, R(n), ind);
}

int format_ivlstartend(F* f, N* n, int ind) {
  enclosed(f, L(n), ind);
  return qualifier(f, R(n), ind);
}

int format_values_fn(F* f, N* n, int ind) {
  N* s[4];
  four_slots(n, s);
  int last = -1;
  for (int i = 0; i < 4; ++i)
    if (s[i]) last = i;
  if (last < 0) return text(f, "$VALUES", ind);
  text(f, "$VALUES", ind, 0);
  text(f, "(", ind);
  for (int i = 0; i <= last; ++i) {
    if (i) text(f, ",", ind);
    node(f, s[i], ind);
  }
  return text(f, ")", ind);
}

int format_random_seed(F* f, N* n, int ind) {
  if (!L(n)) return node(f, R(n), ind);
  text(f, "(", ind);
  node(f, R(n), ind);
  text(f, ",", ind);
  node(f, L(n), ind);
  return text(f, ")", ind);
}

int format_sample(F* f, N* n, int ind) {
  N* slots = L(n);
  N* pair = L(slots);
  N* s1 = L(pair);
  N* s2 = R(pair);
  N* s3 = R(slots);
  open_call(f, "SAMPLE", ind);
  node(f, s1, ind);
  if (s2 || s3) text(f, ",", ind);
  node(f, s2, ind);
  if (s3) {
    text(f, ",", ind);
    node(f, s3, ind);
  }
  text(f, ")", ind);
  return node(f, R(n), ind);
}

// A copy of the options with every blank that another blank follows
// outside quotes dropped.
int format_with_options(F* f, N* n, int ind) {
  nl(f);
  word(f, "WITH", kw(f, ind));
  f->indent_on = 1;
  const char* opts = value_of(n);
  size_t len = strlen(opts);
  char* copy = scratch(f, len);
  if (!copy) return f->error;
  size_t o = 0;
  char quote = 0;
  for (size_t i = 0; i < len; ++i) {
    char c = opts[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ' && opts[i + 1] == ' ') {
      continue;
    }
    copy[o++] = c;
  }
  copy[o] = '\0';
  int lit = f->format_lit;
  f->format_lit = 1;
  text(f, copy, f->create_drop ? ind : ind - f->tab + 12);
  f->format_lit = lit;
  dl_mem_ifree(DL_MEM_DATA_HANDLE, copy, "dlprssql", __LINE__);
  return f->error;
}

// ---- Aliases ----

int format_as(F* f, N* n, int ind) {
  N* item = L(n);
  if (f->create_drop && (f->format_as || f->column || is(item, DLP_RW_CREATE) ||
                         is(item, DLP_IDSTRING)))
    return dlp_format_definition_as(f, n, ind);
  if (item && (dlp_subquery(item) || is(item, DLP_RW_TABLE) || is(item, DLP_RW_VALUES))) {
    int one = f->one_line;
    if (is(item, DLP_RW_TABLE) || is(item, DLP_RW_VALUES)) f->one_line = 1;
    enclosed(f, item, ind);
    if (!f->one_line) nl(f);
    f->one_line = one;
    return node(f, R(n), ind);
  }
  int lit = f->format_lit;
  if (f->treetop && f->treetop->op == DLP_RW_CONNECT) {
    word(f, "AS", ind);
    f->format_lit = 1;
    node(f, item, ind);
  } else {
    f->format_lit = 1;
    if (is(item, ',') || (item && dlp_subquery(item))) enclosed(f, item, ind);
    else node(f, item, ind);
  }
  f->format_lit = lit;
  return node(f, R(n), ind);
}

// ---- Leaves ----

int format_leaf(F* f, N* n, int ind, int delim) {
  switch (n->op) {
    case DLP_INTEGER: case DLP_BIG_INTEGER: case DLP_FLOAT: case DLP_COMMAND:
      return text(f, scanned(n), ind, delim);
    case DLP_IDSTRING:
      return quoted(f, "\"", scanned(n), ind, delim);
    case DLP_LITSTRING:
      return literal(f, n, ind, delim);
    case DLP_PARAMETER:
      text(f, ":", ind, 0);
      return text(f, scanned(n), ind, delim);
    case DLP_WITH_OPTIONS:
      return format_with_options(f, n, ind);
    default:
      return text(f, value_of(n), ind, delim);
  }
}

// True when a literal's text may stand between single quotes as it is:
// every quote in it is doubled or escaped.
bool valid_body(const char* t, int escape) {
  for (size_t i = 0; t[i]; ++i) {
    if (escape && t[i] == static_cast<char>(escape) && t[i + 1]) {
      ++i;
      continue;
    }
    if (t[i] != '\'') continue;
    if (t[i + 1] != '\'') return false;
    ++i;
  }
  return true;
}

// A string literal: its scanned text, or for a text the parser built
// itself its value with every single quote doubled.
int literal(F* f, N* n, int ind, int delim) {
  const char* t = scanned(n);
  if (valid_body(t, f->sql_escape)) return quoted(f, "'", t, ind, delim);
  return quoted_doubling(f, '\'', t, ind, delim);
}

// The default pattern: the word (at the keyword column when newline is
// set), then the children.
int word_then_children(F* f, N* n, int ind) {
  if (f->newline) {
    code_word(f, n->op, kw(f, ind));
    f->indent_on = 1;
  } else {
    code_word(f, n->op, ind);
  }
  return children(f, n, ind);
}

int infix(F* f, N* n, int ind) {
  node(f, L(n), ind);
  code_word(f, n->op, ind);
  return node(f, R(n), ind);
}

}  // namespace fmt

using namespace fmt;

// The items of a left-deep list; a list node with an empty left operand
// stands for an empty first item, so no item is ever a list node itself.
dl_node_t** dlp_gather_listitems(dlp_fmtsql* f, dl_node_t* node, int* count) {
  *count = 0;
  if (f->error) return nullptr;
  size_t n = 1;
  for (const dl_node_t* p = node; p && p->op == ','; p = p->left.np) ++n;
  auto* items = static_cast<dl_node_t**>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, n, sizeof(dl_node_t*), 0, "dlprssql", __LINE__));
  if (!items) {
    f->failed_bytes = n * sizeof(dl_node_t*);
    f->error = DL_NO_MEMORY;
    return nullptr;
  }
  dl_node_t* p = node;
  for (size_t i = n - 1; i > 0; --i) {
    items[i] = p->right.np;
    p = p->left.np;
  }
  items[0] = p;
  *count = static_cast<int>(n);
  return items;
}

int dlp_format_node(dlp_fmtsql* f, dl_node_t* n, int ind, int delim) {
  if (f->error || !n) return f->error;
  if (dl_NodeIsTerminal(n->op)) return format_leaf(f, n, ind, delim);
  switch (n->op) {
    case 0: case DLP_RW_ASC: case DLP_COUNT: case DLP_CREATE_ELEMENTS:
      return children(f, n, ind);
    case '%': case DLP_RW_AT: case DLP_RW_DESC: case DLP_RW_ESCAPE: case DLP_RW_FOR:
    case DLP_RW_LIKE: case DLP_RW_ILIKE: case DLP_NOTLIKE: case DLP_NOTILIKE:
    case DLP_RW_INDICATOR: case DLP_RW_WITH:
      return infix(f, n, ind);
    case '+': case '-': case '*': case '/':
      return format_math(f, n, ind);
    case ',':
      return format_comma(f, n, ind);
    case '.':
      dlp_format_node(f, L(n), ind, 0);
      text(f, ".", ind, 0);
      return dlp_format_node(f, R(n), ind, delim);
    case '[': case DLP_ELEMENT:
      dlp_format_node(f, L(n), ind, 0);
      text(f, "[", ind, 0);
      dlp_format_node(f, R(n), ind, 0);
      return text(f, "]", ind, delim);
    case DLP_RW_ABS: case DLP_RW_ACOS: case DLP_RW_ACOSD: case DLP_RW_ACOSH: case DLP_RW_ASIN:
    case DLP_RW_ASIND: case DLP_RW_ASINH: case DLP_RW_ATAN: case DLP_RW_ATAND:
    case DLP_RW_ATANH: case DLP_RW_AVG: case DLP_RW_BIT_LENGTH: case DLP_RW_CBRT:
    case DLP_RW_CEILING: case DLP_RW_CHARACTER_LENGTH: case DLP_RW_CHR: case DLP_RW_COS:
    case DLP_RW_COSD: case DLP_RW_COSH: case DLP_RW_COT: case DLP_RW_COTD: case DLP_RW_COUNT:
    case DLP_RW_DEGREES: case DLP_RW_FLOOR: case DLP_RW_INITCAP: case DLP_RW_ISINFINITE:
    case DLP_RW_ISNAN: case DLP_RW_LN: case DLP_RW_LOWER: case DLP_RW_MAX: case DLP_RW_MIN:
    case DLP_RW_OCTET_LENGTH: case DLP_RW_RADIANS: case DLP_RW_REVERSE: case DLP_RW_SIGN:
    case DLP_RW_SIN: case DLP_RW_SIND: case DLP_RW_SINH: case DLP_RW_SQRT: case DLP_RW_SUM:
    case DLP_RW_TAN: case DLP_RW_TAND: case DLP_RW_TANH: case DLP_RW_UPPER:
    case DLP_COLUMN_LENGTH: case DLP_RJ: case DLP_LJ: case DLP_SOUNDEX: case DLP_STATUS:
    case DLP_DATA_LENGTH: case DLP_DISTANCE: case DLP_METAPHONE: case DLP_DOUBLE_METAPHONE:
    case DLP_GETENV: case DLP_QUOTE_IDENT: case DLP_QUOTE_LITERAL: case DLP_QUOTE_NULLABLE:
    case DLP_RW_BIT: case DLP_RW_BIT_VARYING:
      return format_call(f, n, ind, false);
    case DLP_RW_GREATEST: case DLP_RW_LEAST:
      return format_call(f, n, ind, true);
    case DLP_RW_PI:
      dlp_print_res_word(f, "PI", ind, 0);
      return text(f, "()", ind);
    case DLP_BASE: case DLP_CALC_DATE: case DLP_COMPARE_DATES: case DLP_CONTEXT:
    case DLP_REGEXP_LIKE: case DLP_REGEXP_POSITION: case DLP_REGEXP_REPLACE:
    case DLP_REGEXP_SUBSTRING: case DLP_RETRIEVE_FILE: case DLP_SCORE: case DLP_STRING:
    case DLP_XML: case DLP_EXTERNAL: case DLP_HIGHLIGHT_CRITERIA: case DLP_HIGHLIGHT_KEYWORDS:
    case DLP_LOOKUP: case DLP_CONTAINS:
      return format_function(f, n, ind);
    case DLP_CONVERT:
      return format_convert(f, n, ind);
    case DLP_RW_ATAN2: case DLP_RW_ATAN2D: case DLP_RW_CURRENT_DATE: case DLP_RW_CURRENT_TIME:
    case DLP_RW_CURRENT_TIMESTAMP: case DLP_RW_DAY: case DLP_RW_DIV: case DLP_RW_EXP:
    case DLP_RW_HOUR: case DLP_RW_LOG: case DLP_RW_MINUTE: case DLP_RW_MOD: case DLP_RW_POWER:
    case DLP_RW_REPEAT: case DLP_RW_ROUND: case DLP_RW_SECOND: case DLP_RW_TRUNC:
    case DLP_RW_YEAR: case DLP_SEGMENT: case DLP_SEQUENCE: case DLP_RW_DATE:
    case DLP_RW_DECIMAL: case DLP_RW_DOUBLE: case DLP_RW_FLOAT: case DLP_RW_INTEGER:
    case DLP_RW_NUMERIC: case DLP_RW_REAL: case DLP_RW_TIME: case DLP_RW_TIMESTAMP:
      return format_twoarg(f, n, ind);
    case DLP_RW_CHARACTER: case DLP_RW_VARCHAR:
      return format_character(f, n, ind);
    case DLP_KT_DATATYPE:
      return format_kt_datatype(f, n, ind);
    case DLP_RW_CAST: return format_cast(f, n, ind);
    case DLP_RW_TRIM: return format_trim(f, n, ind);
    case DLP_RW_SUBSTRING: return format_substring(f, n, ind);
    case DLP_RW_POSITION: return format_position(f, n, ind);
    case DLP_RW_OVERLAY: return format_overlay(f, n, ind);
    case DLP_RW_REPLACE: return format_replace(f, n, ind);
    case DLP_RW_INSTR: return format_instr(f, n, ind);
    case DLP_RW_TRANSLATE: case DLP_RW_IFNULL: case DLP_STRIP_SQL:
      return format_pair(f, n, ind, false);
    case DLP_RW_LPAD: case DLP_RW_RPAD:
      return format_pair(f, n, ind, true);
    case DLP_RW_INTERVAL: return format_interval(f, n, ind);
    case DLP_IVLSTARTEND: return format_ivlstartend(f, n, ind);
    case DLP_VALUES: return format_values_fn(f, n, ind);
    case DLP_RANDOM_SEED: return format_random_seed(f, n, ind);
    case DLP_RW_SAMPLE: return format_sample(f, n, ind);
    case DLP_RANDOM:
      if (L(n)) {
        text(f, "$RANDOM", ind, 0);
        enclosed(f, L(n), ind);
      } else {
        text(f, "$RANDOM", ind);
      }
      return node(f, R(n), ind);
    case DLP_RW_ASK: case DLP_RW_MDK:
      // The grammar reads the method and its operand as two tokens: a colon
      // between them would make the operand a parameter.
      code_word(f, n->op, ind);
      return node(f, L(n), ind);
    case DLP_RW_SELECT: return format_select(f, n, ind);
    case DLP_RW_FROM: case DLP_RW_WHERE: case DLP_RW_GROUP: case DLP_RW_HAVING:
    case DLP_RW_ORDER:
      return format_from(f, n, ind);
    case DLP_RW_INTO: return format_into(f, n, ind);
    case DLP_RW_CURSOR: case DLP_RW_INSTANCE: return format_cursor(f, n, ind);
    case DLP_RW_UNION: case DLP_RW_EXCEPT: case DLP_RW_INTERSECT: case DLP_RW_CORRESPONDING:
      return format_union(f, n, ind);
    case DLP_RW_AS: return format_as(f, n, ind);
    case DLP_COLUMNS: return format_columns(f, n, ind);
    case DLP_CROSSJOIN: case DLP_FULLJOIN: case DLP_INNERJOIN: case DLP_LEFTJOIN:
    case DLP_RIGHTJOIN: case DLP_UNIONJOIN: case DLP_NATURALJOIN: case DLP_NATFULLJOIN:
    case DLP_NATINNERJOIN: case DLP_NATLEFTJOIN: case DLP_NATRIGHTJOIN:
      return format_join(f, n, ind);
    case DLP_RW_AND: case DLP_RW_OR: return format_and(f, n, ind);
    case DLP_RW_NOT: return format_not(f, n, ind);
    case DLP_RW_UNIQUE: case DLP_RW_DISTINCT:
      if (f->create_drop) return dlp_format_statement(f, n, ind);
      if (n->op == DLP_RW_DISTINCT) {
        word(f, "DISTINCT", ind);
        return children(f, n, ind);
      }
      return format_exists(f, n, ind);
    case DLP_RW_ALL: case DLP_RW_ANY: case DLP_RW_SOME: case DLP_RW_EXISTS:
      return format_exists(f, n, ind);
    case DLP_EQ: case DLP_NE: case DLP_ISDISTINCTFROM: case DLP_ISNOTDISTINCTFROM:
    case DLP_LT: case DLP_LE: case DLP_GT: case DLP_GE:
      return format_compare(f, n, ind);
    case DLP_NOTIN: return format_notin(f, n, ind);
    case DLP_RW_IN:
      if ((is(L(n), DLP_IDSTRING) || is(L(n), DLP_LITSTRING)) &&
          (!R(n) || is(R(n), DLP_WITH_OPTIONS) || is(R(n), DLP_RW_INSTANCE)))
        return format_in_clause(f, n, ind);
      return format_notin(f, n, ind);
    case DLP_RW_BETWEEN: case DLP_NOTBET:
      comparison_operand(f, L(n), ind);
      code_word(f, n->op, ind);
      node(f, L(R(n)), ind);
      word(f, "AND", ind);
      return node(f, R(R(n)), ind);
    case DLP_RW_IS: case DLP_ISNOT:
      if (is(R(n), DLP_RW_NULL)) node(f, L(n), ind);
      else enclosed(f, L(n), ind);
      code_word(f, n->op, ind);
      return node(f, R(n), ind);
    case DLP_RW_NULL:
      if (is(L(n), DLP_RW_NOT)) {
        word(f, "NOT NULL", ind);
      } else {
        word(f, "NULL", ind);
        node(f, L(n), ind);
      }
      return node(f, R(n), ind);
    case DLP_RW_OVERLAPS: {
      int one = f->one_line;
      f->one_line = 1;
      node(f, L(n), ind);
      word(f, "OVERLAPS", ind);
      node(f, R(n), ind);
      f->one_line = one;
      return f->error;
    }
    case DLP_RW_MATCH: return format_match(f, n, ind);
    case DLP_CONCAT:
      operand(f, L(n), ind);
      text(f, "||", ind);
      if (is(R(n), DLP_CONCAT)) return enclosed(f, R(n), ind);
      return operand(f, R(n), ind);
    case DLP_RW_CASE: return format_case(f, n, ind);
    case DLP_RW_WHEN: case DLP_RW_ELSE: return format_when(f, n, ind);
    case DLP_QUALIFY_SOURCE:
      if (L(n)) enclosed(f, L(n), ind);
      return node(f, R(n), ind);
    case DLP_DATATYPE: case DLP_DOMAIN:
      node(f, L(n), ind);
      f->indent_on = 1;
      return node(f, R(n), ind + 35);
    case DLP_RW_PASSWORD:
      code_word(f, n->op, f->newline ? kw(f, ind) : ind);
      if (f->newline) f->indent_on = 1;
      password(f, L(n), ind, ' ');
      return node(f, R(n), ind);
    default:
      if (int rc = dlp_format_statement(f, n, ind); rc >= 0) return f->error;
      return word_then_children(f, n, ind);
  }
}

// The default pattern for the statement formatters' fallbacks.
int dlp_format_default(dlp_fmtsql* f, dl_node_t* n, int ind) { return word_then_children(f, n, ind); }

// ---- Definition statements ----

namespace fmt {

int value_col(const F* f, int ind) { return ind + f->tab + f->indent; }

// An option list: a single option after a line end, a list one item a
// line (newline set), no commas.
int option_list(F* f, N* opts, int ind) {
  if (!opts) return f->error;
  int nlsave = f->newline, skip = f->skip_comma;
  f->newline = 1;
  f->skip_comma = 1;
  if (!is(opts, ',')) {
    nl(f);
    node(f, opts, ind);
  } else {
    node(f, opts, ind);
  }
  f->newline = nlsave;
  f->skip_comma = skip;
  return f->error;
}

// "( ", the columns one a line, ")" at the keyword column.
int column_block(F* f, N* cols, int ind) {
  int k = kw(f, ind);
  nl(f);
  text(f, "(", k);
  nl(f);
  node(f, cols, k + 1);
  nl(f);
  return text(f, ")", k);
}

// "(" columns ")" on one line.
int one_line_columns(F* f, N* cols, int ind) {
  int one = f->one_line;
  f->one_line = 1;
  enclosed(f, cols, ind);
  f->one_line = one;
  return f->error;
}

int if_exists(F* f, N* x, int ind) {
  if (is(x, DLP_RW_EXISTS)) word(f, "IF EXISTS", ind);
  return f->error;
}

// "(" table ")" qualifier "." written together, or table ".".
int qualified_prefix(F* f, N* table, int ind) {
  if (is(table, DLP_QUALIFY_SOURCE)) {
    text(f, "(", ind);
    node(f, L(table), ind);
    text(f, ")", ind);
    dlp_format_node(f, R(table), ind, 0);
  } else {
    dlp_format_node(f, table, ind, 0);
  }
  return text(f, ".", ind, 0);
}

const char* table_kind_words(int op) {
  switch (op) {
    case DLP_RW_GLOBAL: return "GLOBAL TEMPORARY TABLE";
    case DLP_RW_LOCAL: return "LOCAL TEMPORARY TABLE";
    case DLP_RW_PERMANENT: return "PERMANENT TABLE";
    case DLP_RW_TEMPORARY: return "TEMPORARY TABLE";
    default: return "TABLE";
  }
}

// The separately formatted AS text from its first non-blank character,
// with the page width switched off.
int print_as_text(F* f, int ind, const char* q) {
  const char* t = f->as_stmt ? f->as_stmt : "";
  while (*t == ' ') ++t;
  int width = f->pagewidth;
  f->pagewidth = 0;
  if (*q) text(f, q, ind, 0);
  text(f, t, ind, 0);
  if (*q) text(f, q, ind, ' ');
  else text(f, " ", ind, 0);
  f->pagewidth = width;
  return f->error;
}

int format_create(F* f, N* n, int ind) {
  word(f, n->op == DLP_RW_ATTACH ? "ATTACH" : "CREATE", ind);
  N* kind = L(n);
  N* rest = R(n);
  int v = value_col(f, ind);
  int k = kw(f, v);
  if (is(kind, DLP_RW_ENVIRONMENT) || is(kind, DLP_RW_DATABASE)) {
    code_word(f, kind->op, ind);
    f->indent_on = 1;
    node(f, L(kind), v);
    f->skip_comma = 1;
    option_list(f, R(kind), v);
    f->skip_comma = 1;
    node(f, L(rest), v);
    node(f, R(rest), v);
    f->skip_comma = 0;
    return f->error;
  }
  if (is(kind, DLP_RW_INDEX) && is(L(kind), DLP_RW_GROUP)) {
    N* group = L(kind);
    word(f, "INDEX GROUP", ind);
    f->indent_on = 1;
    if (L(group)) {
      text(f, "(", v);
      node(f, L(group), v);
      text(f, ")", v);
      f->indent_on = 1;
    }
    node(f, R(group), v);
    column_block(f, R(kind), v);
    return node(f, rest, v);
  }
  if (is(kind, DLP_RW_INDEX)) {
    N* type = R(kind);
    N* on = L(type);
    if (type && type->op) code_word(f, type->op, ind);
    word(f, "INDEX", ind);
    f->indent_on = 1;
    N* table = L(on);
    if (is(table, DLP_QUALIFY_SOURCE)) {
      qualified_prefix(f, table, v);
      node(f, L(kind), v);
    } else {
      node(f, L(kind), v);
      nl(f);
      word(f, "ON", k);
      f->indent_on = 1;
      node(f, table, v);
    }
    column_block(f, R(on), v);
    option_list(f, R(type), v);
    return node(f, rest, v);
  }
  if (is(kind, DLP_RW_SEGMENT)) {
    N* type = R(kind);
    if (type && (type->op == DLP_RW_PERMANENT || type->op == DLP_RW_TEMPORARY))
      code_word(f, type->op, ind);
    N* code = L(type);
    int data = is(code, DLP_INTEGER) && code->left.i ? static_cast<int>(*code->left.i) : 0;
    word(f, data == DLP_RW_INDEX ? "INDEX" : "DATA", ind);
    word(f, "SEGMENT", ind);
    f->indent_on = 1;
    node(f, L(kind), v);
    if (R(type)) {
      nl(f);
      word(f, "PHYSICAL", k);
      f->indent_on = 1;
      scanned_leaf(f, R(type), v);
    }
    N* as = rest;
    if (L(as)) {
      if (dlp_create_as_stmt(f, L(as))) return f->error;
      nl(f);
      word(f, "AS", k);
      nl(f);
      text(f, "(", k);
      print_as_text(f, k, "");
      text(f, ")", k);
    }
    return node(f, R(as), v);
  }
  if (is(kind, DLP_RW_TABLE)) {
    N* tk = R(kind);
    word(f, table_kind_words(tk ? tk->op : 0), ind);
    f->indent_on = 1;
    node(f, L(kind), v);
    int skip = f->skip_comma;
    f->skip_comma = 1;
    node(f, L(tk), v);
    f->skip_comma = skip;
    if (L(rest)) {
      nl(f);
      text(f, "(", k);
      nl(f);
      f->indent_newline = 1;
      node(f, L(rest), k + 1);
      f->indent_newline = 0;
      nl(f);
      text(f, ")", k);
    }
    if (R(tk)) {
      f->format_as = 1;
      node(f, R(tk), v);
      f->format_as = 0;
    }
    return node(f, R(rest), v);
  }
  int one = f->one_line;
  f->one_line = 1;
  node(f, kind, ind);
  f->indent_on = 1;
  nl(f);
  f->one_line = one;
  return node(f, rest, ind + f->indent + f->tab);
}

int format_attach(F* f, N* n, int ind) {
  N* kind = L(n);
  if (is(kind, DLP_RW_TABLE)) return format_create(f, n, ind);
  word(f, "ATTACH", ind);
  int v = value_col(f, ind);
  int k = kw(f, v);
  N* tail = R(n);
  if (is(kind, DLP_RW_OST)) {
    word(f, "OST", ind);
    f->indent_on = 1;
    scanned_leaf(f, L(kind), v);
    nl(f);
    word(f, "AS", k);
    f->indent_on = 1;
    node(f, R(kind), v);
  } else if (is(kind, DLP_RW_SEGMENT)) {
    N* type = R(kind);
    if (type && type->op) code_word(f, type->op, ind);
    word(f, "SEGMENT", ind);
    f->indent_on = 1;
    node(f, L(kind), v);
    N* path = L(type);
    if (path) {
      nl(f);
      word(f, "PHYSICAL", k);
      f->indent_on = 1;
      scanned_leaf(f, L(path), v);
    } else if (tail && (L(tail) || R(tail))) {
      nl(f);
    }
  } else if (is(kind, DLP_RW_DATABASE)) {
    word(f, "DATABASE", ind);
    f->indent_on = 1;
    N* db = L(kind);
    if (is(db, DLP_RW_AS)) {
      node(f, L(db), v);
      nl(f);
      word(f, "AS", k);
      f->indent_on = 1;
      node(f, R(db), v);
    } else {
      node(f, db, v);
    }
    nl(f);
    word(f, "FROM", k);
    f->indent_on = 1;
    scanned_leaf(f, R(kind), v);
  } else {
    node(f, kind, v);
  }
  return node(f, tail, v);
}

int format_detach(F* f, N* n, int ind) {
  word(f, "DETACH", ind);
  N* kind = L(n);
  if (kind) code_word(f, kind->op, ind);
  f->indent_on = 1;
  int v = value_col(f, ind);
  node(f, L(kind), v);
  node(f, R(kind), v);
  return node(f, R(n), v);
}

int format_drop(F* f, N* n, int ind) {
  word(f, "DROP", ind);
  N* kind = L(n);
  int v = value_col(f, ind);
  if (is(kind, DLP_RW_DATABASE) || is(kind, DLP_RW_ENVIRONMENT)) {
    code_word(f, kind->op, ind);
    f->indent_on = 1;
    if_exists(f, R(kind), v);
    node(f, L(kind), v);
  } else if (is(kind, DLP_RW_INDEX) && is(L(kind), DLP_RW_GROUP)) {
    word(f, "INDEX GROUP", ind);
    f->indent_on = 1;
    if_exists(f, R(kind), v);
    N* group = L(kind);
    if (L(group)) {
      text(f, "(", v);
      node(f, L(group), v);
      text(f, ")", v);
    }
    node(f, R(group), v);
  } else if (is(kind, DLP_RW_INDEX)) {
    N* type = R(kind);
    if (type && type->op) code_word(f, type->op, ind);
    word(f, "INDEX", ind);
    f->indent_on = 1;
    if_exists(f, R(type), v);
    N* table = L(L(type));
    if (table) qualified_prefix(f, table, v);
    node(f, L(kind), v);
  } else if (is(kind, DLP_RW_SEGMENT)) {
    word(f, "SEGMENT", ind);
    if_exists(f, R(kind), ind);
    f->indent_on = 1;
    node(f, L(kind), v);
  } else if (is(kind, DLP_RW_TABLE)) {
    N* type = R(kind);
    if (type && type->op) code_word(f, type->op, ind);
    word(f, "TABLE", ind);
    f->indent_on = 1;
    if_exists(f, R(type), v);
    node(f, L(kind), v);
  }
  return node(f, R(n), v);
}

bool bare_constraint(const N* c) {
  if (!is(c, DLP_RW_CONSTRAINT) || L(c)) return false;
  N* body = R(c);
  if (is(body, DLP_RW_NULL) && is(L(body), DLP_RW_NOT)) return true;
  return body && !L(body) && !R(body);
}

// Whether a column option may stand on the column's own line.
bool first_line_option(const N* o) {
  return is(o, DLP_RW_INDEX) || bare_constraint(o) || is(o, DLP_RW_DEFAULT) ||
         is(o, DLP_RW_FORMAT) || is(o, DLP_RW_USAGE);
}

// A column definition: the name, the type at ind + 35, then the options in
// their order (the tree keeps it): the first on the column's line at ind +
// 58 when it is an index option, a bare constraint, or a DEFAULT, FORMAT or
// USAGE option that fits the page; the others from the next line at ind +
// 1, an AS option on a line of its own.
int format_column(F* f, N* n, int ind) {
  node(f, L(n), ind);
  int count = 0;
  N** opts = R(n) ? dlp_gather_listitems(f, R(n), &count) : nullptr;
  if (f->error) return f->error;
  f->indent_on = 1;
  f->column = 1;
  int i = 0;
  if (count > 0 && first_line_option(opts[0])) {
    N* o = opts[0];
    if (is(o, DLP_RW_INDEX)) {
      f->newline = 1;
      node(f, o, ind);
      f->newline = 0;
      i = 1;
    } else {
      int used = f->used, colpos = f->colpos, on = f->indent_on;
      node(f, o, ind + 58);
      bool fits = bare_constraint(o) || !f->pagewidth || f->colpos - 1 <= f->pagewidth;
      if (fits) {
        i = 1;
      } else if (!f->error) {
        f->used = used;
        f->colpos = colpos;
        f->indent_on = on;
        f->buffer[f->used] = '\0';
      }
    }
  }
  bool first_rest = true;
  bool after_as = false;
  for (; i < count && !f->error; ++i) {
    N* o = opts[i];
    if (!o) continue;
    bool as = is(o, DLP_RW_AS);
    if (first_rest || as || after_as) {
      nl(f);
      f->indent_on = 1;
    }
    node(f, o, ind + 1);
    first_rest = false;
    after_as = as;
  }
  f->column = 0;
  f->indent_on = 0;
  dl_mem_ifree(DL_MEM_DATA_HANDLE, opts, "dlprssql", __LINE__);
  return f->error;
}

int format_constraint_body(F* f, N* b, int ind) {
  if (!b) return f->error;
  switch (b->op) {
    case DLP_RW_NULL:
      return node(f, b, ind);
    case DLP_RW_PRIMARY: case DLP_RW_UNIQUE: case DLP_RW_DISTINCT: case DLP_RW_FOREIGN:
      code_word(f, b->op, ind);
      if (L(b)) one_line_columns(f, L(b), ind);
      return node(f, R(b), ind);
    default:
      return node(f, b, ind);
  }
}

int format_index_def(F* f, N* n, int ind) {
  N* name = L(n);
  if (is(name, DLP_RW_GROUP)) {
    word(f, "INDEX GROUP", ind);
    if (L(name)) enclosed(f, L(name), ind);
    node(f, R(name), ind);
    return one_line_columns(f, R(n), ind);
  }
  N* type = R(n);
  if (f->column && !name) {
    // A column's index option.
    if (type && type->op) code_word(f, type->op, ind + 58);
    int count = 0;
    N** opts = R(type) ? dlp_gather_listitems(f, R(type), &count) : nullptr;
    if (f->error) return f->error;
    int pick = -1;
    for (int i = 0; i < count; ++i)
      if (is(opts[i], DLP_RW_BITMAP) || is(opts[i], DLP_RW_PHONETIC)) {
        pick = i;
        break;
      }
    if (pick >= 0) {
      node(f, opts[pick], ind + 1);
      opts[pick] = nullptr;
    }
    for (int i = 0; i < count && !f->error; ++i) {
      if (!opts[i]) continue;
      if (f->newline) {
        nl(f);
        f->newline = 0;
      }
      node(f, opts[i], ind + 1);
    }
    dl_mem_ifree(DL_MEM_DATA_HANDLE, opts, "dlprssql", __LINE__);
    return f->error;
  }
  if (type && type->op) code_word(f, type->op, ind);
  word(f, "INDEX", ind);
  node(f, name, ind);
  one_line_columns(f, R(L(type)), ind);
  int skip = f->skip_comma;
  f->skip_comma = 1;
  node(f, R(type), ind);
  f->skip_comma = skip;
  return f->error;
}

int format_node_clause(F* f, N* n, int ind) {
  if (!f->create_drop) {
    if (L(n)) {
      nl(f);
      word(f, "ON NODE", kw(f, ind));
      f->indent_on = 1;
      node(f, L(n), ind);
    }
    return node(f, R(n), ind);
  }
  bool named = L(n) != nullptr;
  if (named) {
    if (!f->newline) nl(f);
    word(f, "NODE", kw(f, ind));
    f->indent_on = 1;
    node(f, L(n), ind);
    f->tab -= f->indent;
  }
  int nlsave = f->newline;
  f->newline = 1;
  N* opts = R(n);
  if (opts && !is(opts, ',') && !(opts->op == DLP_RW_PARTITIONED || opts->op == DLP_RW_ROLLUP ||
                                  opts->op == DLP_RW_UNPARTITIONED || opts->op == DLP_RW_UPDATE))
    nl(f);
  node(f, opts, ind);
  f->newline = nlsave;
  if (named) f->tab += f->indent;
  f->newline = 0;
  return f->error;
}

int format_nested_options(F* f, N* n, int ind) {
  if (!f->newline) nl(f);
  code_word(f, n->op, kw(f, ind));
  f->indent_on = 1;
  f->tab -= f->indent;
  N* x = L(n);
  if (is(x, DLP_IDSTRING) || is(x, DLP_LITSTRING)) {
    node(f, x, ind);
  } else if (x) {
    int nlsave = f->newline;
    f->newline = 1;
    if (!is(x, ',')) nl(f);
    node(f, x, ind);
    f->newline = nlsave;
  }
  f->tab += f->indent;
  return node(f, R(n), ind);
}

int format_code_option(F* f, N* n, int ind) {
  code_word(f, n->op, kw(f, ind));
  f->indent_on = 1;
  N* c = L(n);
  if (is(c, DLP_INTEGER) && c->left.i) code_word(f, static_cast<int>(*c->left.i), ind);
  return node(f, R(n), ind);
}

int format_physical(F* f, N* n, int ind) {
  if (L(n)) {
    if (f->column) {
      code_word(f, n->op, ind);
    } else {
      code_word(f, n->op, kw(f, ind));
      f->indent_on = 1;
    }
    scanned_leaf(f, L(n), ind);
  }
  return node(f, R(n), ind);
}

int format_partition_by(F* f, N* n, int ind) {
  code_word(f, n->op, kw(f, ind));
  f->indent_on = 1;
  N* x = L(n);
  if (is(x, DLP_IDSTRING) || is(x, DLP_LITSTRING)) {
    squeeze_string(x);
    int lit = f->format_lit;
    f->format_lit = 1;
    node(f, x, ind);
    f->format_lit = lit;
  } else if (x) {
    int format = f->format, skip = f->skip_comma;
    text(f, "(", ind);
    f->format = kUnformatted;
    f->one_line = 1;
    f->skip_comma = 0;
    node(f, x, ind + 1);
    f->format = format;
    text(f, ")", ind);
    f->skip_comma = 1;
    f->one_line = 0;
    (void)skip;
  }
  return node(f, R(n), ind);
}

int format_environment(F* f, N* n, int ind) {
  if (f->create_drop) {
    code_word(f, n->op, kw(f, ind));
    f->indent_on = 1;
  } else {
    if (!f->one_line) nl(f);
    code_word(f, n->op, ind);
    if (!f->one_line) f->indent_on = 1;
  }
  return children(f, n, ind);
}

int format_scope(F* f, N* n, int ind) {
  if (!f->one_line) nl(f);
  code_word(f, n->op, ind);
  if (!f->one_line) f->indent_on = 1;
  return children(f, n, ind);
}

// USAGE "name", an embedded double quote doubled.
int format_usage(F* f, N* n, int ind) {
  word(f, "USAGE", ind);
  quoted_doubling(f, '"', value_of(L(n)), ind, ' ');
  return node(f, R(n), ind);
}

int format_definition_as(F* f, N* n, int ind) {
  N* item = L(n);
  if (f->column) {
    word(f, "AS", ind);
    if (is(item, DLP_IDSTRING)) return node(f, item, ind);
    int lit = f->format_lit;
    f->format_lit = 1;
    enclosed(f, item, ind);
    f->format_lit = lit;
    return node(f, R(n), ind);
  }
  if (is(item, DLP_RW_CREATE)) {
    word(f, "AS", ind);
    Saved s = save_layout(f);
    definition_layout(f);
    node(f, item, 0);
    restore_layout(f, s);
    return node(f, R(n), ind);
  }
  f->format_as = 0;
  if (is(item, DLP_IDSTRING) || is(item, DLP_LITSTRING)) {
    if (dlp_create_as_stmt(f, item)) return f->error;
    word(f, "AS", kw(f, ind));
    nl(f);
    print_as_text(f, kw(f, ind), "\"");
    return node(f, R(n), ind);
  }
  nl(f);
  word(f, "AS", f->indent);
  text(f, "(", f->indent + 3);
  Saved s = save_layout(f);
  normal_layout(f);
  node(f, item, f->indent + 3 + 1);
  restore_layout(f, s);
  text(f, ")", ind);
  return node(f, R(n), ind);
}

// ---- Data, maintenance, utility and connection statements ----

int format_insert(F* f, N* n, int ind) {
  const char* words = n->op == DLP_RW_INSERT        ? "INSERT INTO"
                      : n->op == DLP_RW_DELETEINDEX ? "DELETEINDEX FROM"
                      : n->op == DLP_RW_INSERTINDEX ? "INSERTINDEX INTO"
                                                    : "UPDATEINDEX";
  word(f, words, ind);
  f->indent_on = 1;
  int c = ind + f->tab + f->indent;
  N* cols = L(n);
  node(f, L(cols), c);
  if (R(cols)) {
    nl(f);
    text(f, "(", c);
    node(f, R(cols), c + 1);
    text(f, ")", c);
  }
  N* src = R(n);
  if (is(src, DLP_RW_DEFAULT)) {
    nl(f);
    word(f, "DEFAULT VALUES", c - f->tab);
  } else if (src) {
    N* x = L(src);
    if (x && dlp_subquery(x)) {
      nl(f);
      Saved s = save_layout(f);
      node(f, x, ind);
      restore_layout(f, s);
    } else {
      node(f, x, c);
    }
  }
  return node(f, R(src), c);
}

int print_values(F* f, N* n, int ind) {
  if (is(L(n), DLP_RW_BEFORE) && is(R(n), DLP_RW_AFTER)) {
    print_values(f, L(n), ind);
    return print_values(f, R(n), ind);
  }
  const char* w = n->op == DLP_RW_BEFORE ? "BEFORE VALUES"
                  : n->op == DLP_RW_AFTER ? "AFTER VALUES" : "VALUES";
  if (!f->one_line) {
    nl(f);
    f->indent_on = 1;
  }
  word(f, w, kw(f, ind));
  f->indent_on = 1;
  text(f, "(", ind);
  node(f, L(n), ind + 1);
  text(f, ")", ind);
  if (R(n)) {
    if (!f->one_line) {
      nl(f);
      f->indent_on = 1;
    }
    word(f, "ROWID", kw(f, ind));
    f->indent_on = 1;
    node(f, R(n), ind);
  }
  return f->error;
}

bool maintenance_kind(int op) {
  switch (op) {
    case DLP_RW_INDEXES: case DLP_RW_DELIMITED: case DLP_RW_POWERSEARCH: case DLP_RW_ROLLUPS:
    case DLP_RW_STATISTICS: case DLP_RW_TEXT:
      return true;
    default:
      return false;
  }
}

int maintenance_target(F* f, N* target, int col, bool update_indexes) {
  if (!target) return f->error;
  int k = kw(f, col);
  word(f, "FOR", k);
  f->one_line = 1;
  if (update_indexes && is(target, DLP_RW_NODE)) {
    word(f, "NODE", col);
    return node(f, L(target), col);
  }
  if (update_indexes && is(target, DLP_RW_NODES)) {
    N* x = L(target);
    if (x && (x->op == DLP_RW_PARTITIONED || x->op == DLP_RW_ROLLUP ||
              x->op == DLP_RW_UNPARTITIONED || x->op == DLP_RW_UPDATE)) {
      code_word(f, x->op, col);
      return word(f, "NODES", col);
    }
    word(f, "NODES", col);
    return node(f, x, col);
  }
  return node(f, target, col);
}

int maintenance_nodes(F* f, N* nodes, int col, bool switched) {
  if (!nodes) return f->error;
  if (!switched) nl(f);
  word(f, is(nodes, DLP_RW_NODES) ? "ON NODES" : "ON NODE", kw(f, col));
  if (!switched) f->indent_on = 1;
  return node(f, L(nodes), col);
}

// The instance tail printed directly: the number, then the WITH options.
int direct_tail(F* f, N* tail, int col) {
  if (L(tail)) {
    word(f, "ON", col);
    node(f, L(tail), col);
  }
  return node(f, R(tail), col);
}

int format_maintenance(F* f, N* n, int ind) {
  Saved s = save_layout(f);
  bool switched = one_line_mode(f);
  N* kind = L(n);
  int col = ind;
  bool update_indexes = false;
  bool direct = false;
  switch (n->op) {
    case DLP_RW_UPDATE:
      word(f, "UPDATE", ind);
      code_word(f, kind->op, ind);
      update_indexes = kind->op == DLP_RW_INDEXES;
      break;
    case DLP_RW_LOAD: word(f, "LOAD", ind); word(f, "OFX", ind); break;
    case DLP_RW_DISCARD: word(f, "DISCARD", ind); word(f, "UPDATES", ind); break;
    case DLP_RW_APPLY: word(f, "APPLY", ind); word(f, "UPDATES", ind); break;
    case DLP_RW_INSTALL: word(f, "INSTALL", ind); word(f, "INDEXES", ind); direct = true; break;
    case DLP_RW_REMOVE: word(f, "REMOVE INDEXES", ind); direct = true; break;
    default: word(f, "INDEX", ind); break;
  }
  if (!switched) {
    f->indent_on = 1;
    col = ind + f->tab + f->indent;
  }
  if (is(L(kind), DLP_INTERNAL)) node(f, L(kind), col);
  else maintenance_target(f, L(kind), col, update_indexes);
  maintenance_nodes(f, R(kind), col, switched);
  if (direct) direct_tail(f, R(n), col);
  else node(f, R(n), col);
  if (!switched) restore_layout(f, s);
  return f->error;
}

int format_update(F* f, N* n, int ind) {
  N* kind = L(n);
  if (kind && maintenance_kind(kind->op)) return format_maintenance(f, n, ind);
  if (is(kind, DLP_RW_ROLLUP)) {
    Saved s = save_layout(f);
    bool switched = one_line_mode(f);
    word(f, "UPDATE", ind);
    word(f, "ROLLUP", ind);
    int col = switched ? ind : ind + f->tab + f->indent;
    if (!switched) f->indent_on = 1;
    f->one_line = 1;
    node(f, L(kind), col);
    node(f, R(n), col);
    if (!switched) restore_layout(f, s);
    return f->error;
  }
  word(f, "UPDATE", ind);
  node(f, kind, ind);
  N* set = R(n);
  nl(f);
  int c = ind + f->tab + f->indent;
  word(f, "SET", ind + f->indent);
  f->indent_on = 1;
  node(f, L(set), c);
  return node(f, R(set), c);
}

int format_assignvalues(F* f, N* n, int ind) {
  word(f, "ASSIGNVALUES", ind);
  f->indent_on = 1;
  int c = ind + f->tab + f->indent;
  N* to = L(n);
  if (is(L(to), ',')) enclosed(f, L(to), c);
  else node(f, L(to), c);
  if (R(to)) {
    nl(f);
    word(f, "TO", kw(f, c));
    f->indent_on = 1;
    node(f, R(to), c);
  }
  return node(f, R(n), c);
}

int format_qualify(F* f, N* n, int ind) {
  word(f, "QUALIFY", ind);
  f->indent_on = 1;
  int c = ind + f->tab + f->indent;
  N* src = L(n);
  if (L(src)) enclosed(f, L(src), c);
  node(f, R(src), c);
  N* how = R(n);
  if (is(how, DLP_RW_USING)) {
    nl(f);
    word(f, "USING", kw(f, c));
    f->indent_on = 1;
    node(f, L(how), c);
    return node(f, R(how), c);
  }
  return node(f, how, c);
}

int format_join_stmt(F* f, N* n, int ind) {
  word(f, "JOIN", ind);
  f->indent_on = 1;
  int c = ind + f->tab + f->indent;
  N* first = L(n);
  node(f, L(first), c);
  word(f, "USING", c);
  f->indent_on = 1;
  node(f, R(first), c);
  N* to = R(n);
  nl(f);
  word(f, "TO", kw(f, c));
  f->indent_on = 1;
  N* use = L(to);
  N* target = L(use);
  if (L(target)) enclosed(f, L(target), c);
  node(f, R(target), c);
  word(f, "USING", c);
  f->indent_on = 1;
  node(f, R(use), c);
  return node(f, R(to), c);
}

int format_export(F* f, N* n, int ind) {
  int c = ind + f->tab + f->indent;
  N* q = L(n);
  N* rest = R(n);
  if (q) {
    code_word(f, n->op, ind);
    f->indent_on = 1;
    text(f, "(", c);
    node(f, q, c + 1);
    text(f, ")", c);
    if (n->op != DLP_RW_EXPLAIN && is(rest, DLP_RW_TO) && is(L(rest), DLP_IDENTIFIER)) {
      nl(f);
      word(f, "TO", kw(f, c));
      f->indent_on = 1;
      text(f, scanned(L(rest)), c);
      return node(f, R(rest), c);
    }
    return node(f, rest, c);
  }
  word(f, n->op == DLP_RW_EXPLAIN ? "EXPLAIN" : n->op == DLP_RW_EXPORT ? "EXPORT TO" : "CONVERT TO",
       ind);
  f->indent_on = 1;
  if (n->op == DLP_RW_EXPLAIN) return direct_tail(f, rest, c);
  scanned_leaf(f, L(rest), c);
  return node(f, R(rest), c);
}

int format_extract_stmt(F* f, N* n, int ind) {
  N* kind = L(n);
  int c = ind + f->tab + f->indent;
  if (is(kind, DLP_RW_QUERIES)) {
    word(f, "EXTRACT", ind);
    N* by = L(kind);
    N* option = by && by->op != 0 && by->op != DLP_RW_CONNECTION && by->op != DLP_RW_STATEMENT
                    ? by : L(by);
    if (is(option, DLP_RW_LONGEST)) {
      word(f, "LONGEST", ind);
      node(f, L(option), ind);
    } else {
      node(f, option, ind);
    }
    word(f, "QUERIES", ind);
    f->indent_on = 1;
    if (is(by, DLP_RW_CONNECTION) || is(by, DLP_RW_STATEMENT)) {
      nl(f);
      word(f, "BY", kw(f, c));
      f->indent_on = 1;
      code_word(f, by->op, c);
    }
    if (by && option != by) node(f, R(by), c);
    node(f, R(kind), c);
    return node(f, R(n), c);
  }
  word(f, "EXTRACT", ind);
  code_word(f, kind ? kind->op : DLP_RW_DDL, ind);
  f->indent_on = 1;
  N* x = L(kind);
  if (x) {
    word(f, "FOR", ind + f->indent);
    if (is(kind, DLP_RW_DML)) {
      node(f, L(x), c);
      node(f, R(x), c);
    } else {
      int one = f->one_line;
      f->one_line = 1;
      if (is(x, DLP_RW_ENVIRONMENT) || is(x, DLP_RW_DATABASE)) {
        code_word(f, x->op, c);
        children(f, x, c);
      } else {
        node(f, x, c);
      }
      f->one_line = one;
    }
  }
  node(f, R(kind), c);
  return node(f, R(n), c);
}

int format_partition(F* f, N* n, int ind) {
  if (!R(n) || !is(R(n), DLP_RW_INTO)) {
    code_word(f, n->op, kw(f, ind));
    return children(f, n, ind);
  }
  int c = ind + f->tab + f->indent;
  word(f, "PARTITION", ind);
  node(f, L(n), ind);
  f->indent_on = 1;
  N* into = R(n);
  if (L(into)) {
    word(f, "INTO", c);
    node(f, L(into), c);
  }
  N* by = R(into);
  if (L(by)) {
    word(f, "BY", c);
    node(f, L(by), c);
  }
  N* in = R(by);
  if (L(in)) {
    nl(f);
    word(f, "IN", c);
    f->indent_on = 1;
    scanned_leaf(f, L(in), c);
  }
  f->indent_on = 1;
  return direct_tail(f, R(in), c);
}

int format_connect(F* f, N* n, int ind) {
  Saved s = save_layout(f);
  N* rest = R(n);
  bool as = is(rest, DLP_RW_AS);
  bool switched = false;
  int col = ind;
  word(f, "CONNECT", ind);
  if (as) {
    f->indent_on = 1;
    col = ind + f->tab + f->indent;
  } else {
    switched = one_line_mode(f);
    if (!switched) {
      f->indent_on = 1;
      col = ind + f->indent;
    }
  }
  scanned_leaf(f, L(n), col);
  if (as) {
    word(f, "AS", col);
    N* target = L(rest);
    if (is(target, DLP_RW_CREATE)) {
      Saved t = save_layout(f);
      definition_layout(f);
      nl(f);
      node(f, target, 0);
      restore_layout(f, t);
    } else {
      node(f, target, col);
    }
    node(f, R(rest), col);
  } else {
    node(f, rest, col);
  }
  if (!switched) restore_layout(f, s);
  return f->error;
}

int format_simple_stmt(F* f, N* n, int ind) {
  Saved s = save_layout(f);
  bool switched = one_line_mode(f);
  int col = ind;
  switch (n->op) {
    case DLP_RW_DISCONNECT: word(f, "DISCONNECT", ind); break;
    case DLP_RW_OPEN: word(f, "OPEN CURSOR", ind); break;
    case DLP_RW_CLOSE: word(f, "CLOSE CURSOR", ind); break;
    case DLP_RW_SET: word(f, "SET", ind); break;
    case DLP_RW_SETENV: word(f, "SETENV", ind); break;
    default: word(f, "REMOVE", ind); break;
  }
  if (!switched) {
    f->indent_on = 1;
    col = ind + f->indent;
  }
  N* x = L(n);
  N* rest = R(n);
  switch (n->op) {
    case DLP_RW_DISCONNECT:
      if (is(x, DLP_RW_ALL)) {
        word(f, "ALL", col);
        children(f, x, col);
      } else {
        node(f, x, col);
      }
      node(f, rest, col);
      break;
    case DLP_RW_OPEN:
      if (x) {
        word(f, "ON", col);
        node(f, x, col);
      }
      node(f, rest, col);
      break;
    case DLP_RW_CLOSE:
      node(f, x, col);
      node(f, rest, col);
      break;
    case DLP_RW_SET:
      node(f, x, col);
      node(f, rest, col);
      break;
    case DLP_RW_SETENV:
      node(f, x, col);
      scanned_leaf(f, L(rest), col);
      node(f, R(rest), col);
      break;
    default:
      scanned_leaf(f, x, col);
      node(f, rest, col);
      break;
  }
  if (!switched) restore_layout(f, s);
  return f->error;
}

int format_start_stop(F* f, N* n, int ind) {
  code_word(f, n->op, ind);
  N* what = L(n);
  int c = value_col(f, ind);
  int k = kw(f, c);
  if (is(what, DLP_RW_VORQUAL)) {
    word(f, "VORQUAL", ind);
    N* host = L(what);
    N* use = R(what);
    if (host) {
      nl(f);
      word(f, "ON", k);
      f->indent_on = 1;
      text(f, scanned(host), c);
    }
    N* user = is(use, DLP_RW_USING) ? R(use) : nullptr;
    if (is(user, DLP_RW_AS)) {
      nl(f);
      word(f, "AS", k);
      f->indent_on = 1;
      text(f, scanned(L(user)), c, 0);
      text(f, "/", c, 0);
      password(f, R(user), c, ' ');
    }
    if (is(use, DLP_RW_USING) && L(use)) {
      nl(f);
      word(f, "USING", k);
      f->indent_on = 1;
      text(f, scanned(L(use)), c);
    }
  } else if (is(what, DLP_RW_POOL)) {
    N* transport = L(what);
    for (N* code : {L(transport), R(transport)})
      if (is(code, DLP_INTEGER) && code->left.i) code_word(f, static_cast<int>(*code->left.i), ind);
    if (transport) code_word(f, transport->op, ind);
    word(f, "POOL", ind);
    if (R(what)) {
      nl(f);
      word(f, "FOR", ind + f->indent);
      f->indent_on = 1;
      text(f, scanned(R(what)), c);
    }
  } else {
    node(f, what, c);
  }
  return node(f, R(n), c);
}

int format_command(F* f, N* n, int ind) {
  text(f, "COMMAND", ind);
  f->indent_on = 1;
  int c = ind + f->tab + f->indent;
  node(f, L(n), c);
  return node(f, R(n), c);
}

int dlp_format_definition_as(F* f, N* n, int ind) { return format_definition_as(f, n, ind); }

// The statement and definition formatters; -1 when the code is not theirs.
int dlp_format_statement(F* f, N* n, int ind) {
  switch (n->op) {
    case DLP_RW_CREATE: return format_create(f, n, ind);
    case DLP_RW_ATTACH: return format_attach(f, n, ind);
    case DLP_RW_DETACH: return format_detach(f, n, ind);
    case DLP_RW_DROP: return format_drop(f, n, ind);
    case DLP_COLUMN: return format_column(f, n, ind);
    case DLP_RW_CONSTRAINT:
      if (L(n)) {
        word(f, "CONSTRAINT", ind);
        node(f, L(n), ind);
      }
      return format_constraint_body(f, R(n), ind);
    case DLP_RW_PRIMARY: case DLP_RW_FOREIGN: case DLP_RW_UNIQUE: case DLP_RW_DISTINCT:
      return format_constraint_body(f, n, ind);
    case DLP_RW_REFERENCES: {
      word(f, "REFERENCES", ind);
      node(f, L(n), ind);
      N* rest = R(n);
      if (is(rest, DLP_COLUMNS)) {
        one_line_columns(f, L(rest), ind);
        return node(f, R(rest), ind);
      }
      return node(f, rest, ind);
    }
    case DLP_RW_CHECK:
      word(f, "CHECK", ind);
      enclosed(f, L(n), ind);
      return node(f, R(n), ind);
    case DLP_RW_INDEX:
      if (f->treetop == n) return format_maintenance(f, n, ind);
      if (f->create_drop) return format_index_def(f, n, ind);
      if (!f->one_line) nl(f);
      word(f, "INDEX", ind);
      if (!f->one_line) f->indent_on = 1;
      return children(f, n, ind);
    case DLP_RW_NODE: return format_node_clause(f, n, ind);
    case DLP_RW_CONTROLLER: case DLP_RW_DELETES: case DLP_RW_INSERTS: case DLP_RW_UPDATES:
      if (n->op == DLP_RW_UPDATES && f->treetop &&
          (f->treetop->op == DLP_RW_DISCARD || f->treetop->op == DLP_RW_APPLY))
        return -1;
      return format_nested_options(f, n, ind);
    case DLP_RW_DATA_CACHING: case DLP_RW_INDEX_MAINTENANCE: case DLP_RW_SUBTYPE:
    case DLP_RW_TYPE:
      return format_code_option(f, n, ind);
    case DLP_RW_PHYSICAL: case DLP_RW_DSN: case DLP_RW_FILEDSN: case DLP_RW_SERVICE:
      return format_physical(f, n, ind);
    case DLP_RW_UNINDEXED:
      code_word(f, n->op, kw(f, ind));
      return children(f, n, ind);
    case DLP_RW_PARTITION: return format_partition(f, n, ind);
    case DLP_RW_PARTITION_BY: case DLP_RW_AUTOFILTER: return format_partition_by(f, n, ind);
    case DLP_RW_ENVIRONMENT: return format_environment(f, n, ind);
    case DLP_RW_DATABASE:
      // The ODBC system function: the only DATABASE that names nothing.
      if (!L(n) && !R(n) && !f->create_drop) return text(f, "{fn DATABASE()}", ind);
      return format_scope(f, n, ind);
    case DLP_RW_COLUMN: case DLP_RW_TABLE: case DLP_RW_TABLES:
      return format_scope(f, n, ind);
    case DLP_RW_COMMIT:
      nl(f);
      word(f, "ON COMMIT", kw(f, ind));
      f->indent_on = 1;
      word(f, is(L(n), DLP_RW_PRESERVE) ? "PRESERVE ROWS" : "DELETE ROWS", ind);
      return node(f, R(n), ind);
    case DLP_RW_DEFERRED: case DLP_RW_IMMEDIATE:
      word(f, "INITIALLY", ind);
      code_word(f, n->op, ind);
      return children(f, n, ind);
    case DLP_RW_USING: {
      word(f, "USING", ind);
      int one = f->one_line;
      f->one_line = 1;
      text(f, "(", ind);
      children(f, n, ind);
      f->one_line = one;
      return text(f, ")", ind);
    }
    case DLP_RW_ON:
      if (f->create_drop) nl(f);
      word(f, "ON", ind);
      f->indent_on = 1;
      return children(f, n, ind);
    case DLP_RW_TO:
      nl(f);
      word(f, "TO", kw(f, ind));
      f->indent_on = 1;
      return children(f, n, ind);
    case DLP_RW_USAGE: return format_usage(f, n, ind);
    case DLP_RW_INSERT: case DLP_RW_INSERTINDEX: case DLP_RW_DELETEINDEX: case DLP_RW_UPDATEINDEX:
      return format_insert(f, n, ind);
    case DLP_RW_VALUES:
      if (f->treetop && (f->treetop->op == DLP_RW_INSERT || f->treetop->op == DLP_RW_INSERTINDEX ||
                         f->treetop->op == DLP_RW_DELETEINDEX ||
                         f->treetop->op == DLP_RW_UPDATEINDEX) &&
          (R(n) || is(L(n), DLP_RW_BEFORE) || f->treetop->op == DLP_RW_INSERT))
        return print_values(f, n, ind);
      word(f, "VALUES", ind);
      return node(f, L(n), ind);
    case DLP_RW_UPDATE: return format_update(f, n, ind);
    case DLP_RW_DELETE: {
      word(f, "DELETE FROM", ind);
      f->indent_on = 1;
      int c = ind + f->tab + f->indent;
      node(f, L(n), c);
      return node(f, R(n), c);
    }
    case DLP_RW_ASSIGNVALUES: return format_assignvalues(f, n, ind);
    case DLP_RW_LOAD: case DLP_RW_DISCARD: case DLP_RW_APPLY: case DLP_RW_INSTALL:
      return format_maintenance(f, n, ind);
    case DLP_RW_REMOVE:
      if (is(L(n), DLP_RW_INDEXES)) return format_maintenance(f, n, ind);
      return format_simple_stmt(f, n, ind);
    case DLP_RW_QUALIFY: return format_qualify(f, n, ind);
    case DLP_RW_JOIN: return format_join_stmt(f, n, ind);
    case DLP_RW_EXPLAIN: case DLP_RW_EXPORT: case DLP_RW_CONVERT: return format_export(f, n, ind);
    case DLP_RW_EXTRACT:
      if (f->treetop == n || is(L(n), DLP_RW_DDL) || is(L(n), DLP_RW_DML) ||
          is(L(n), DLP_RW_QUERIES))
        return format_extract_stmt(f, n, ind);
      return format_extract_fn(f, n, ind);
    case DLP_RW_CONNECT: return format_connect(f, n, ind);
    case DLP_RW_DISCONNECT: case DLP_RW_OPEN: case DLP_RW_CLOSE: case DLP_RW_SET:
    case DLP_RW_SETENV:
      return format_simple_stmt(f, n, ind);
    case DLP_RW_START: case DLP_RW_STOP: return format_start_stop(f, n, ind);
    case DLP_RW_COMMAND: return format_command(f, n, ind);
    case DLP_RW_HELPER:
      word(f, "HELPER", ind);
      f->indent_on = 1;
      return node(f, R(n), ind + f->tab + f->indent);
    default:
      return -1;
  }
}

}  // namespace fmt
