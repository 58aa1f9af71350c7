// Predicates: a search condition is parsed by the SQL grammar as the
// access-layer WHERE clause ("KT_WHERE condition") and compiled into two flat
// arrays, arithmetic expressions and filters, each record placed after the
// records it reads, so that one pass in index order evaluates the condition.
// Values come from literals and from the caller's substitution routine.
//
// Missing values: a name that was not substituted, NULL and UNKNOWN have no
// value. Arithmetic on a missing value gives a missing value; every test
// except IS, IS [NOT] DISTINCT FROM and the truth test is false on a missing
// value before its negation is applied.

#include "dlpred.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dldatacm.h"
#include "dlfunct.h"
#include "dlmem.h"
#include "dlpssym.h"
#include "dlutenv.h"
#include "dlutxpand.h"

namespace {

constexpr size_t kArrayBlock = 3;    // arrays grow by three records at a time
constexpr size_t kTextValue = 4097;  // a value converted to text for LIKE, NUL included

int pred_fail(dl_status_t* st, int error, const char* routine, int line, const char* text,
              int info = 0) {
  dl_status_fail(st, error, __FILE__, routine, line);
  st->info = info;
  dl_status_text(st->buffer, text);
  return error;
}

// A node the predicates cannot take: its code in info, its name in buffer.
int node_fail(dl_status_t* st, int error, const char* routine, int line, const dl_node_t* n) {
  int op = n ? n->op : 0;
  return pred_fail(st, error, routine, line, dl_print_sql_token(op), op);
}

#define PRED_FAIL(st, text, ...) \
  pred_fail((st), DL_PRED_ERROR, __func__, __LINE__, (text), ##__VA_ARGS__)

bool is_arithmetic(int op) { return op == '*' || op == '+' || op == '-' || op == '/'; }

bool is_query(int op) {
  return op == DLP_RW_SELECT || op == DLP_RW_UNION || op == DLP_RW_EXCEPT ||
         op == DLP_RW_INTERSECT;
}

// Nodes that stand for a value and make no test of their own.
bool is_value_node(int op) {
  if (is_arithmetic(op)) return true;
  if (op >= DLP_INTEGER && op <= DLP_LITSTRING) return true;
  switch (op) {
    case '.': case DLP_RW_TRUE: case DLP_RW_FALSE: case DLP_RW_NULL: case DLP_RW_UNKNOWN:
    case DLP_RW_SELECT:
      return true;
    default:
      return false;
  }
}

// Operands whose value the literal itself gives; the substitution skips them.
bool is_literal(int op) {
  switch (op) {
    case DLP_RW_TRUE: case DLP_RW_FALSE: case DLP_RW_NULL: case DLP_RW_UNKNOWN:
    case DLP_INTEGER: case DLP_BIG_INTEGER: case DLP_FLOAT: case DLP_LITSTRING:
      return true;
    default:
      return false;
  }
}

// ---- Compiling ----

struct Compiler {
  dl_pred_t* pred;
  dl_status_t* st;
};

int append_record(void** array, size_t size, const char* what, int* count, dl_status_t* st) {
  int i = dl_mem_imarralloc(DL_MEM_DATA_HANDLE, array, size, kArrayBlock, __FILE__, __LINE__);
  if (i < 0) {
    DL_NOMEM(st, what, size * kArrayBlock);
    return -1;
  }
  *count = i + 1;
  return i;
}

int append_filter(Compiler& c) {
  int i = append_record(reinterpret_cast<void**>(&c.pred->filters), sizeof(dl_pred_filter_t),
                        "filters", &c.pred->num_filters, c.st);
  if (i >= 0) {
    dl_pred_filter_t& f = c.pred->filters[i];
    f.left_op.subscript = -1;
    f.right_op.subscript = -1;
  }
  return i;
}

void free_list(dl_pred_operand_t** list) {
  if (*list) dl_mem_iarrfree(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(list), __FILE__, __LINE__);
}

int process_operand(Compiler& c, dl_node_t* n, dl_pred_operand_t* out);

// An arithmetic node becomes an expression after its operands; the operand
// that uses it refers to it by index.
int process_expr(Compiler& c, dl_node_t* n, dl_pred_operand_t* out) {
  dl_pred_operand_t left{}, right{};
  if (process_operand(c, n->left.np, &left) || process_operand(c, n->right.np, &right))
    return c.st->error;
  auto* slot = static_cast<double*>(
      dl_mem_icalloc(c.pred->mem_handle, 1, sizeof(double), 8, __FILE__, __LINE__));
  if (!slot) return DL_NOMEM(c.st, "(*expressions)[*i].result.buffer", sizeof(double));
  int i = append_record(reinterpret_cast<void**>(&c.pred->expressions), sizeof(dl_pred_expr_t),
                        "expressions", &c.pred->num_expressions, c.st);
  if (i < 0) return c.st->error;
  dl_pred_expr_t& e = c.pred->expressions[i];
  e.left_op = left;
  e.right_op = right;
  e.operation = n->op;
  e.slot = slot;
  e.result.subscript = -1;
  e.result.datatype = DL_DT_FLOAT;
  e.result.length = sizeof(double);
  *out = dl_pred_operand_t{};
  out->subscript = i;
  out->datatype = DL_DT_FLOAT;
  out->length = sizeof(double);
  return 0;
}

int process_operand(Compiler& c, dl_node_t* n, dl_pred_operand_t* out) {
  if (!n) return PRED_FAIL(c.st, "missing operand");
  if (is_arithmetic(n->op)) return process_expr(c, n, out);
  *out = dl_pred_operand_t{};
  out->orig_node = n;
  out->subscript = -1;
  switch (n->op) {
    case DLP_RW_TRUE:
    case DLP_RW_FALSE: {
      auto* b = static_cast<unsigned char*>(
          dl_mem_imalloc(c.pred->mem_handle, 1, 1, __FILE__, __LINE__));
      if (!b) return DL_NOMEM(c.st, "boolean", 1);
      *b = n->op == DLP_RW_TRUE ? 1 : 0;
      out->datatype = DL_DT_BOOLEAN;
      out->length = 1;
      out->buffer = b;
      return 0;
    }
    case DLP_INTEGER:
      // The 8-byte slot holds a value of the 32-bit range: its low half.
      out->datatype = DL_DT_INTEGER;
      out->length = 4;
      out->buffer = n->left.i;
      return 0;
    case DLP_BIG_INTEGER:
      out->datatype = DL_DT_INTEGER;
      out->length = 8;
      out->buffer = n->left.b;
      return 0;
    case DLP_FLOAT:
      out->datatype = DL_DT_FLOAT;
      out->length = 8;
      out->buffer = n->left.d;
      return 0;
    case DLP_LITSTRING:
      out->datatype = DL_DT_STRING;
      out->length = static_cast<int>(std::strlen(n->left.s) + 1);
      out->buffer = n->left.s;
      return 0;
    case DLP_IDENTIFIER: case DLP_ZUVO_IDENTIFIER: case DLP_IDSTRING: case '.':
    case DLP_RW_NULL: case DLP_RW_UNKNOWN:
      return 0;  // the substitution gives the value, or none
    default:
      if (is_query(n->op)) return 0;
      return node_fail(c.st, DL_PRED_ERROR, "dl_pred_process_operand", __LINE__, n);
  }
}

// The items of IN's list or BETWEEN's two bounds, into a new operand array.
int add_list_items(Compiler& c, dl_node_t* n, dl_pred_operand_t** list, int* count) {
  if (n && n->op == ',') {
    if (add_list_items(c, n->left.np, list, count)) return c.st->error;
    return add_list_items(c, n->right.np, list, count);
  }
  dl_pred_operand_t item{};
  if (process_operand(c, n, &item)) return c.st->error;
  int i = append_record(reinterpret_cast<void**>(list), sizeof(dl_pred_operand_t),
                        "operand_list", count, c.st);
  if (i < 0) return c.st->error;
  (*list)[i] = item;
  return 0;
}

int process_list(Compiler& c, dl_node_t* n, int rel_op, dl_pred_operand_t** list, int* count) {
  *list = nullptr;
  *count = 0;
  int rc;
  if (rel_op == DLP_RW_BETWEEN) {
    if (!n || n->op != DLP_RW_AND) return node_fail(c.st, DL_PRED_ERROR, __func__, __LINE__, n);
    rc = add_list_items(c, n->left.np, list, count);
    if (!rc) rc = add_list_items(c, n->right.np, list, count);
    if (!rc && *count != 2) rc = node_fail(c.st, DL_PRED_ERROR, __func__, __LINE__, n);
  } else {
    rc = add_list_items(c, n, list, count);
  }
  if (rc) free_list(list);
  return rc;
}

// A side of a comparison or IS test may hold a value, or a condition or
// list that the operand step refuses; anything else (a function, CASE ...)
// is a node the conditions do not support.
int check_side(Compiler& c, const dl_node_t* n) {
  if (!n || is_value_node(n->op) || is_query(n->op) || dl_NodeIsRelOp(n->op) || n->op == ',')
    return 0;
  return node_fail(c.st, DL_NODE_NOT_SUPPORTED, "dl_pred_process_filters", __LINE__, n);
}

int process_filters(Compiler& c, dl_node_t* n);

int binary_filter(Compiler& c, dl_node_t* n) {
  dl_pred_operand_t left{}, right{};
  if (check_side(c, n->left.np) || check_side(c, n->right.np)) return -1;
  if (process_operand(c, n->left.np, &left) || process_operand(c, n->right.np, &right))
    return -1;
  int i = append_filter(c);
  if (i < 0) return -1;
  dl_pred_filter_t& f = c.pred->filters[i];
  f.left_op = left;
  f.right_op = right;
  f.rel_op = n->op;
  if (n->op == DLP_ISNOT) {
    f.rel_op = DLP_RW_IS;
    f.negate = 1;
  } else if (n->op == DLP_ISDISTINCTFROM) {
    f.rel_op = DLP_ISNOTDISTINCTFROM;
    f.negate = 1;
  }
  return i;
}

int list_filter(Compiler& c, dl_node_t* n) {
  bool between = n->op == DLP_RW_BETWEEN || n->op == DLP_NOTBET;
  int rel_op = between ? DLP_RW_BETWEEN : DLP_RW_IN;
  dl_pred_operand_t left{};
  if (process_operand(c, n->left.np, &left)) return -1;
  dl_pred_operand_t* list = nullptr;
  int count = 0;
  if (process_list(c, n->right.np, rel_op, &list, &count)) return -1;
  int i = append_filter(c);
  if (i < 0) {
    free_list(&list);
    return -1;
  }
  dl_pred_filter_t& f = c.pred->filters[i];
  f.left_op = left;
  f.rel_op = rel_op;
  f.negate = n->op == DLP_NOTBET || n->op == DLP_NOTIN;
  f.right_op_array = list;
  f.num_right_ops = count;
  return i;
}

int like_filter(Compiler& c, dl_node_t* n) {
  dl_node_t* pattern = n->right.np;
  char escape = 0;
  if (pattern && pattern->op == DLP_RW_ESCAPE) {
    dl_node_t* e = pattern->right.np;
    if (!e || e->op != DLP_LITSTRING) {
      node_fail(c.st, DL_NODE_NOT_SUPPORTED, "dl_pred_process_filters", __LINE__, e);
      return -1;
    }
    escape = e->left.s[0];
    pattern = pattern->left.np;
  }
  dl_pred_operand_t left{}, right{};
  if (process_operand(c, n->left.np, &left) || process_operand(c, pattern, &right)) return -1;
  int i = append_filter(c);
  if (i < 0) return -1;
  dl_pred_filter_t& f = c.pred->filters[i];
  f.left_op = left;
  f.right_op = right;
  f.escape = escape;
  bool ilike = n->op == DLP_RW_ILIKE || n->op == DLP_NOTILIKE;
  f.rel_op = ilike ? DLP_RW_ILIKE : DLP_RW_LIKE;
  f.negate = n->op == DLP_NOTLIKE || n->op == DLP_NOTILIKE;
  return i;
}

// A bare value where a condition stands tests the value's truth, so that
// TRUE, NOT TRUE and A AND B have filters to work on.
int truth_filter(Compiler& c, dl_node_t* n) {
  dl_pred_operand_t value{};
  if (process_operand(c, n, &value)) return -1;
  int i = append_filter(c);
  if (i < 0) return -1;
  c.pred->filters[i].left_op = value;
  c.pred->filters[i].rel_op = DL_PRED_TRUTH_TEST;
  return i;
}

// Compiles a condition; the index of its filter, or -1 with the status set.
int process_filters(Compiler& c, dl_node_t* n) {
  if (!n) {
    PRED_FAIL(c.st, "missing condition");
    return -1;
  }
  switch (n->op) {
    case DLP_RW_AND:
    case DLP_RW_OR: {
      int l = process_filters(c, n->left.np);
      if (l < 0) return -1;
      int r = process_filters(c, n->right.np);
      if (r < 0) return -1;
      int i = append_filter(c);
      if (i < 0) return -1;
      dl_pred_filter_t& f = c.pred->filters[i];
      f.rel_op = n->op;
      f.left_op.subscript = l;
      f.right_op.subscript = r;
      return i;
    }
    case DLP_RW_NOT: {
      int i = process_filters(c, n->left.np);
      if (i >= 0) c.pred->filters[i].negate ^= 1;
      return i;
    }
    case DLP_EQ: case DLP_NE: case DLP_LT: case DLP_LE: case DLP_GT: case DLP_GE:
    case DLP_RW_IS: case DLP_ISNOT: case DLP_ISDISTINCTFROM: case DLP_ISNOTDISTINCTFROM:
      return binary_filter(c, n);
    case DLP_RW_BETWEEN: case DLP_NOTBET: case DLP_RW_IN: case DLP_NOTIN:
      return list_filter(c, n);
    case DLP_RW_LIKE: case DLP_RW_ILIKE: case DLP_NOTLIKE: case DLP_NOTILIKE:
      return like_filter(c, n);
    default:
      if (is_value_node(n->op)) return truth_filter(c, n);
      node_fail(c.st, DL_NODE_NOT_SUPPORTED, "dl_pred_process_filters", __LINE__, n);
      return -1;
  }
}

// ---- Evaluating ----

// The value an operand stands for: its own, or the referred expression's.
const dl_pred_operand_t& value_of(const dl_pred_t* pred, const dl_pred_operand_t& op) {
  return op.subscript >= 0 ? pred->expressions[op.subscript].result : op;
}

bool present(const dl_pred_operand_t& v) { return v.buffer != nullptr; }

int data_fail(dl_status_t* st, int error, const char* routine, int line) {
  dl_status_fail(st, error, __FILE__, routine, line);
  st->info = 0;
  return error;
}

// A STRING's characters up to its NUL or its length.
size_t string_length(const dl_pred_operand_t& v) {
  return v.length > 0 ? strnlen(static_cast<const char*>(v.buffer), static_cast<size_t>(v.length)) : 0;
}

int read_double(const dl_pred_operand_t& v, double* out, dl_status_t* st) {
  const void* p = v.buffer;
  if (v.datatype == DL_DT_INTEGER && v.length == 4) {
    int32_t x;
    std::memcpy(&x, p, 4);
    *out = x;
    return 0;
  }
  if (v.datatype == DL_DT_FLOAT && v.length == 8) {
    std::memcpy(out, p, 8);
    return 0;
  }
  if (v.datatype == DL_DT_FLOAT && v.length == 4) {
    float f;
    std::memcpy(&f, p, 4);
    *out = f;
    return 0;
  }
  if (v.datatype == DL_DT_STRING) {
    char text[kTextValue];
    size_t n = string_length(v);
    if (n >= sizeof text) n = sizeof text - 1;
    std::memcpy(text, p, n);
    text[n] = '\0';
    int rc = dl_data_strtod(text, out);
    if (rc < 0) {
      data_fail(st, rc, "dl_pred_get_double_op", __LINE__);
      dl_status_text(st->buffer, text);
    }
    return rc;
  }
  int rc = dl_data_convert(p, v.datatype, v.length, out, DL_DT_FLOAT, 8, 0);
  return rc < 0 ? data_fail(st, rc, "dl_pred_get_double_op", __LINE__) : 0;
}

int evaluate_expression(dl_pred_t* pred, dl_pred_expr_t& e, dl_status_t* st) {
  const dl_pred_operand_t& l = value_of(pred, e.left_op);
  const dl_pred_operand_t& r = value_of(pred, e.right_op);
  e.result.buffer = nullptr;
  if (!present(l) || !present(r)) return 0;
  double x, y;
  if (read_double(l, &x, st) || read_double(r, &y, st)) return st->error;
  switch (e.operation) {
    case '+': *e.slot = x + y; break;
    case '-': *e.slot = x - y; break;
    case '*': *e.slot = x * y; break;
    case '/':
      if (y == 0) {
        dl_status_fail(st, DL_DIVISION_BY_ZERO, __FILE__, "dl_pred_evaluate_expression",
                       __LINE__);
        return DL_DIVISION_BY_ZERO;
      }
      *e.slot = x / y;
      break;
    default: {
      char op[2] = {static_cast<char>(e.operation), '\0'};
      return pred_fail(st, DL_NODE_NOT_SUPPORTED, "dl_pred_evaluate_expression", __LINE__, op,
                       e.operation);
    }
  }
  e.result.buffer = e.slot;
  return 0;
}

int compare(const dl_pred_operand_t& a, const dl_pred_operand_t& b, int* sign,
            dl_status_t* st) {
  int32_t diff = 0;
  int rc = dl_data_compare(a.buffer, a.datatype, a.length, b.buffer, b.datatype, b.length, 0,
                           &diff);
  if (rc < 0) return data_fail(st, rc, "dl_pred_evaluate_filter", __LINE__);
  *sign = diff < 0 ? -1 : diff > 0 ? 1 : 0;
  return 0;
}

bool boolean_is(const dl_pred_operand_t& v, bool truth) {
  if (!present(v) || v.datatype != DL_DT_BOOLEAN) return false;
  bool b = *static_cast<const unsigned char*>(v.buffer) != 0;
  return b == truth;
}

int truth_of(const dl_pred_operand_t& v, int* result, dl_status_t* st) {
  if (!present(v)) return 0;
  int cls = dl_datatype_class(v.datatype);
  if (cls == DL_CLASS_INTEGER || cls == DL_CLASS_FLOAT) {
    double d;
    if (read_double(v, &d, st)) return st->error;
    *result = d != 0 && !std::isnan(d);
    return 0;
  }
  if (v.datatype == DL_DT_BOOLEAN) {
    *result = boolean_is(v, true);
    return 0;
  }
  if (v.datatype == DL_DT_STRING) {
    // A text that holds a number is true when the number is not zero.
    double d;
    dl::Status quiet;
    if (read_double(v, &d, &quiet) == 0) {
      *result = d != 0 && !std::isnan(d);
      return 0;
    }
  }
  unsigned char b = 0;
  int rc = dl_data_convert(v.buffer, v.datatype, v.length, &b, DL_DT_BOOLEAN, 1, 0);
  if (rc < 0) return data_fail(st, rc, "dl_pred_evaluate_filter", __LINE__);
  *result = b != 0;
  return 0;
}

// The characters a LIKE test reads: a STRING up to its NUL, a CHARACTER
// without trailing blanks, any other value converted to a STRING in text
// without the blanks around it.
int like_text(const dl_pred_operand_t& v, char* text, const char** chars, int* length,
              dl_status_t* st) {
  if (v.datatype == DL_DT_STRING) {
    *chars = static_cast<const char*>(v.buffer);
    *length = static_cast<int>(string_length(v));
    return 0;
  }
  if (v.datatype == DL_DT_CHARACTER) {
    *chars = static_cast<const char*>(v.buffer);
    int n = v.length;
    while (n > 0 && (*chars)[n - 1] == ' ') --n;
    *length = n;
    return 0;
  }
  int rc = dl_data_convert(v.buffer, v.datatype, v.length, text, DL_DT_STRING,
                           static_cast<int>(kTextValue), 0);
  if (rc < 0) return data_fail(st, rc, "dl_pred_evaluate_filter", __LINE__);
  // Numbers come right-aligned in the field: the blanks are not the value's.
  text[kTextValue - 1] = '\0';
  const char* b = text;
  while (*b == ' ') ++b;
  size_t n = std::strlen(b);
  while (n > 0 && b[n - 1] == ' ') --n;
  *chars = b;
  *length = static_cast<int>(n);
  return 0;
}

int like(const dl_pred_filter_t& f, const dl_pred_operand_t& s, const dl_pred_operand_t& p,
         int* result, dl_status_t* st) {
  char s_text[kTextValue], p_text[kTextValue];
  const char *sc, *pc;
  int sl, pl;
  if (like_text(s, s_text, &sc, &sl, st) || like_text(p, p_text, &pc, &pl, st))
    return st->error;
  *result = dl_like(sc, sl, pc, pl, f.rel_op, f.escape) ? 1 : 0;
  return 0;
}

int evaluate_in(const dl_pred_t* pred, const dl_pred_filter_t& f, const dl_pred_operand_t& v,
                int* result, dl_status_t* st) {
  for (int k = 0; k < f.num_right_ops; ++k) {
    const dl_pred_operand_t& item = value_of(pred, f.right_op_array[k]);
    if (!present(item)) continue;
    int sign;
    if (compare(v, item, &sign, st)) return st->error;
    if (sign == 0) {
      *result = 1;
      return 0;
    }
  }
  return 0;
}

int evaluate_between(const dl_pred_t* pred, const dl_pred_filter_t& f,
                     const dl_pred_operand_t& v, int* result, dl_status_t* st) {
  const dl_pred_operand_t& lo = value_of(pred, f.right_op_array[0]);
  const dl_pred_operand_t& hi = value_of(pred, f.right_op_array[1]);
  if (!present(lo) || !present(hi)) return 0;
  int s1, s2;
  if (compare(lo, v, &s1, st) || compare(v, hi, &s2, st)) return st->error;
  *result = s1 <= 0 && s2 <= 0;
  return 0;
}

int comparison(int rel_op, int sign, int* result, dl_status_t* st) {
  switch (rel_op) {
    case DLP_EQ: case DLP_ISNOTDISTINCTFROM: *result = sign == 0; return 0;
    case DLP_NE: *result = sign != 0; return 0;
    case DLP_LT: *result = sign < 0; return 0;
    case DLP_LE: *result = sign <= 0; return 0;
    case DLP_GT: *result = sign > 0; return 0;
    case DLP_GE: *result = sign >= 0; return 0;
    default:
      return pred_fail(st, DL_PRED_ERROR, "dl_pred_evaluate_filter", __LINE__,
                       dl_print_sql_token(rel_op), rel_op);
  }
}

int evaluate_filter(dl_pred_t* pred, dl_pred_filter_t& f, dl_status_t* st) {
  int r = 0;
  int rc = 0;
  switch (f.rel_op) {
    case DLP_RW_AND:
      r = pred->filters[f.left_op.subscript].result && pred->filters[f.right_op.subscript].result;
      break;
    case DLP_RW_OR:
      r = pred->filters[f.left_op.subscript].result || pred->filters[f.right_op.subscript].result;
      break;
    case DL_PRED_TRUTH_TEST:
      rc = truth_of(value_of(pred, f.left_op), &r, st);
      break;
    case DLP_RW_IS: {
      const dl_pred_operand_t& v = value_of(pred, f.left_op);
      int what = f.right_op.orig_node ? f.right_op.orig_node->op : 0;
      if (what == DLP_RW_NULL || what == DLP_RW_UNKNOWN) r = !present(v);
      else if (what == DLP_RW_TRUE) r = boolean_is(v, true);
      else if (what == DLP_RW_FALSE) r = boolean_is(v, false);
      break;
    }
    case DLP_RW_BETWEEN:
    case DLP_RW_IN: {
      const dl_pred_operand_t& v = value_of(pred, f.left_op);
      if (!present(v)) break;
      rc = f.rel_op == DLP_RW_IN ? evaluate_in(pred, f, v, &r, st)
                                 : evaluate_between(pred, f, v, &r, st);
      break;
    }
    case DLP_RW_LIKE:
    case DLP_RW_ILIKE: {
      const dl_pred_operand_t& s = value_of(pred, f.left_op);
      const dl_pred_operand_t& p = value_of(pred, f.right_op);
      if (present(s) && present(p)) rc = like(f, s, p, &r, st);
      break;
    }
    default: {
      const dl_pred_operand_t& l = value_of(pred, f.left_op);
      const dl_pred_operand_t& rv = value_of(pred, f.right_op);
      if (f.rel_op == DLP_ISNOTDISTINCTFROM && (!present(l) || !present(rv))) {
        r = !present(l) && !present(rv);  // null-safe: two missing values are the same
        break;
      }
      if (!present(l) || !present(rv)) break;
      int sign;
      rc = compare(l, rv, &sign, st);
      if (!rc) rc = comparison(f.rel_op, sign, &r, st);
      break;
    }
  }
  if (rc) return rc;
  f.result = f.negate ? !r : r;
  return 0;
}

// ---- Substitution ----

// The text of a name: a double-quoted name's value, other names as written.
const char* name_text(const dl_node_t* n) {
  if (n->op == DLP_IDSTRING) return n->left.s ? n->left.s : "";
  return n->str ? n->str : n->left.s ? n->left.s : "";
}

int copy_value(dl_pred_t* pred, const char* text, int* datatype, int* length, void** value,
               dl_status_t* status) {
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(dl_mem_imalloc(pred->mem_handle, n, 1, __FILE__, __LINE__));
  if (!copy) return DL_NOMEM(status, "buffer", n);
  std::memcpy(copy, text, n);
  *datatype = DL_DT_STRING;
  *length = static_cast<int>(n);
  *value = copy;
  return 0;
}

int system_value(dl_pred_t* pred, bool host, const char** text, dl_status_t* status) {
  if (!pred->sysinfo) {
    pred->sysinfo = static_cast<dl_sysinfo_t*>(
        dl_mem_icalloc(pred->mem_handle, 1, sizeof(dl_sysinfo_t), 0, __FILE__, __LINE__));
    if (!pred->sysinfo) return DL_NOMEM(status, "pred->sysinfo", sizeof(dl_sysinfo_t));
    if (dl_sysinfo(pred->sysinfo, status)) {
      dl_mem_ifree(pred->mem_handle, pred->sysinfo, __FILE__, __LINE__);
      pred->sysinfo = nullptr;
      return status->error;
    }
  }
  *text = host ? pred->sysinfo->nodename : pred->sysinfo->operating_system_name;
  return 0;
}

// A reference in braces expanded into a buffer on the predicate's handle.
// In the restricted mode a form that may not run (a command, a variable
// outside the allowed set) is refused with the name.
int translate_value(dl_pred_t* pred, const char* name, bool full, int* datatype, int* length,
                    void** value, dl_status_t* status) {
  size_t n = std::strlen(name);
  if (n >= DL_TRANSLATE_SIZE) return PRED_FAIL(status, name);
  auto* buffer = static_cast<char*>(
      dl_mem_imalloc(pred->mem_handle, DL_TRANSLATE_SIZE, 1, __FILE__, __LINE__));
  if (!buffer) return DL_NOMEM(status, "buffer", DL_TRANSLATE_SIZE);
  std::memcpy(buffer, name, n + 1);
  int mode = full ? 0 : DL_TRANSLATE_RESTRICTED;
  if (dl_translate(buffer, DL_TRANSLATE_SIZE, mode, status)) {
    if (status->error != DL_REFERENCE_NOT_ALLOWED) return status->error;
    dl_status_fail(status, DL_PRED_ERROR, __FILE__, "dl_pred_substitute", __LINE__);
    dl_status_text(status->buffer, name);
    return DL_PRED_ERROR;
  }
  *datatype = DL_DT_STRING;
  *length = static_cast<int>(std::strlen(buffer) + 1);
  *value = buffer;
  return 0;
}

// The variables that text from clients, scripts and SQL may read: the same
// set as the restricted expansion of references allows.
bool variable_allowed(const char* name) {
  return std::strncmp(name, "VORQUAL_", 8) == 0 || std::strcmp(name, "PWD") == 0 ||
         std::strcmp(name, "CWD") == 0;
}

int substitute(dl_pred_t* pred, dl_node_t* node, int* datatype, int* length, void** value,
               bool full, dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred");
  if (!node) return DL_NULL_ARG(status, "node");
  if (!datatype || !length || !value) return DL_NULL_ARG(status, "value");
  if (!pred->active || !pred->mem_handle) return PRED_FAIL(status, "pred not created");
  if (node->op < DLP_IDENTIFIER || node->op > DLP_IDSTRING)
    return node_fail(status, DL_PRED_ERROR, "dl_pred_substitute", __LINE__, node);
  const char* name = name_text(node);
  const char* text = nullptr;
  if (strcasecmp(name, "HOST") == 0 || strcasecmp(name, "OS") == 0) {
    if (system_value(pred, strcasecmp(name, "HOST") == 0, &text, status)) return status->error;
  } else if (strcasecmp(name, "ENDIAN") == 0) {
    text = "LITTLE";
  } else if (name[0] == '$') {
    if (!full && !variable_allowed(name + 1)) return PRED_FAIL(status, name);
    text = dl_getenv(name + 1);
    if (!text) text = "";
  } else if (name[0] == '{' && dl_would_translate(name)) {
    return translate_value(pred, name, full, datatype, length, value, status);
  } else {
    return PRED_FAIL(status, name);
  }
  return copy_value(pred, text, datatype, length, value, status);
}

// Fills one operand through the substitution; literals and operands that
// refer to results are skipped.
int fill_operand(dl_pred_t* pred, dl_pred_operand_t& op, dl_pred_substitute_t sub, void* user,
                 dl_status_t* status) {
  if (!op.orig_node || op.subscript >= 0 || is_literal(op.orig_node->op)) return 0;
  int rc = sub(pred, op.orig_node, &op.datatype, &op.length, &op.buffer, user, status);
  if (rc && !status->error) dl_status_fail(status, rc, __FILE__, "dl_pred_fill_data", __LINE__);
  return rc ? status->error : 0;
}

// ---- Nested stacks ----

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

// The record at the depth below `parent` (the outermost when null), active.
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

// Compiles, fills and evaluates the condition of an IF or ELIF.
int level_condition(dl_pred_t* level, const char* condition, const char* options,
                    dl_pred_substitute_t sub, void* user, dl_status_t* status) {
  if (dl_pred_process_where(level, condition, options, status)) return -1;
  if (dl_pred_fill_data(level, sub, user, status)) return -1;
  return dl_pred_evaluate(level, status);
}

int directive_type(const char** p) {
  static const struct {
    const char* word;
    int type;
  } kDirectives[] = {{"if", DL_PRED_IF}, {"elif", DL_PRED_ELIF}, {"else", DL_PRED_ELSE},
                     {"endif", DL_PRED_ENDIF}};
  for (const auto& d : kDirectives) {
    size_t n = std::strlen(d.word);
    if (strncasecmp(*p, d.word, n) == 0 && ((*p)[n] == '\0' || (*p)[n] == ' ' || (*p)[n] == '\t')) {
      *p += n;
      return d.type;
    }
  }
  return 0;
}

const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

}  // namespace

int dl_pred_create(dl_pred_t* pred, dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred");
  std::memset(pred, 0, sizeof *pred);
  pred->active = 1;
  return 0;
}

namespace {

// Discards an earlier compilation and gives the record a new memory handle.
int pred_restart(dl_pred_t* pred, dl_status_t* status) {
  if (!pred->active) return PRED_FAIL(status, "pred not created");
  if (dl_pred_free(pred, status)) return status->error;
  pred->active = 1;
  pred->mem_handle = dl_mem_inew_handle("BLOCKMGMT", nullptr, __FILE__, __LINE__);
  if (!pred->mem_handle) {
    DL_FAIL(status, DL_NO_MEMORY);
    status->info = dl_mem_error();
    return DL_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int dl_pred_process_node(dl_pred_t* pred, dl_node_t* node, dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred");
  if (!node) return DL_NULL_ARG(status, "node");
  if (pred_restart(pred, status)) return status->error;
  pred->node = node;
  Compiler c{pred, status};
  if (process_filters(c, pred->node) < 0) return status->error;
  return 0;
}

int dl_pred_process_where(dl_pred_t* pred, const char* condition, const char* options,
                          dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred");
  if (!condition) return DL_NULL_ARG(status, "condition");
  if (pred_restart(pred, status)) return status->error;
  static const char kPrefix[] = "KT_WHERE ";
  size_t n = sizeof kPrefix + std::strlen(condition);
  auto* text = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, n, 1, __FILE__, __LINE__));
  if (!text) return DL_NOMEM(status, "where", n);
  std::snprintf(text, n, "%s%s", kPrefix, condition);
  dl_node_t* root = nullptr;
  int handle = pred->mem_handle;
  int rc = dl_parse_sql(text, options ? options : "", status, &handle, &root);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, text, __FILE__, __LINE__);
  if (rc) return rc;
  if (!root || root->op != DLP_RW_WHERE) return node_fail(status, DL_PRED_ERROR, __func__, __LINE__, root);
  pred->node = root->left.np;
  pred->cursor_node = root->right.np;
  Compiler c{pred, status};
  if (process_filters(c, pred->node) < 0) return status->error;
  return 0;
}

int dl_pred_fill_data(dl_pred_t* pred, dl_pred_substitute_t sub, void* user,
                      dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred");
  if (!pred->active) return PRED_FAIL(status, "pred not created");
  if (!sub) return 0;
  for (int i = 0; i < pred->num_expressions; ++i) {
    dl_pred_expr_t& e = pred->expressions[i];
    if (fill_operand(pred, e.left_op, sub, user, status) ||
        fill_operand(pred, e.right_op, sub, user, status))
      return status->error;
  }
  for (int i = 0; i < pred->num_filters; ++i) {
    dl_pred_filter_t& f = pred->filters[i];
    if (f.rel_op == DLP_RW_AND || f.rel_op == DLP_RW_OR) continue;
    if (fill_operand(pred, f.left_op, sub, user, status)) return status->error;
    if (fill_operand(pred, f.right_op, sub, user, status)) return status->error;
    for (int k = 0; k < f.num_right_ops; ++k)
      if (fill_operand(pred, f.right_op_array[k], sub, user, status)) return status->error;
  }
  return 0;
}

int dl_pred_evaluate(dl_pred_t* pred, dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred"), -1;
  if (!pred->active) return PRED_FAIL(status, "pred not created"), -1;
  for (int i = 0; i < pred->num_expressions; ++i)
    if (evaluate_expression(pred, pred->expressions[i], status)) return -1;
  for (int i = 0; i < pred->num_filters; ++i) {
    dl_pred_filter_t& f = pred->filters[i];
    f.result = 0;
    if (evaluate_filter(pred, f, status)) return -1;
  }
  pred->level_state = pred->num_filters ? pred->filters[pred->num_filters - 1].result : 0;
  return pred->level_state;
}

int dl_pred_free(dl_pred_t* pred, dl_status_t* status) {
  status->clear();
  if (!pred) return DL_NULL_ARG(status, "pred");
  for (int i = 0; i < pred->num_filters; ++i) free_list(&pred->filters[i].right_op_array);
  if (pred->filters)
    dl_mem_iarrfree(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(&pred->filters), __FILE__,
                    __LINE__);
  if (pred->expressions)
    dl_mem_iarrfree(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(&pred->expressions), __FILE__,
                    __LINE__);
  pred->num_filters = 0;
  pred->num_expressions = 0;
  int rc = 0;
  if (pred->mem_handle) rc = dl_mem_idel_handle(pred->mem_handle, __FILE__, __LINE__);
  pred->mem_handle = 0;
  pred->node = nullptr;
  pred->cursor_node = nullptr;
  pred->sysinfo = nullptr;
  pred->active = 0;
  if (rc) return DL_FAIL(status, rc);
  return 0;
}

int dl_pred_substitute(dl_pred_t* pred, dl_node_t* node, int* datatype, int* length,
                       void** value, void*, dl_status_t* status) {
  return substitute(pred, node, datatype, length, value, false, status);
}

int dl_pred_substitute_full(dl_pred_t* pred, dl_node_t* node, int* datatype, int* length,
                            void** value, void*, dl_status_t* status) {
  return substitute(pred, node, datatype, length, value, true, status);
}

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
                           dl_pred_substitute_t sub, void* user, dl_status_t* status) {
  status->clear();
  if (!nested) return DL_NULL_ARG(status, "nested"), -1;
  if (!condition) return DL_NULL_ARG(status, "condition"), -1;
  if (!nested->active) return PRED_FAIL(status, "nested conditions not created"), -1;
  const char* p = skip_blanks(condition);
  while (*p == '#') ++p;
  p = skip_blanks(p);
  int type = directive_type(&p);
  if (!type) return PRED_FAIL(status, condition), -1;
  p = skip_blanks(p);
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
      result = level_condition(cur, p, options, sub, user, status);
      if (result < 0) return -1;
      cur->level_state = cur->was_true = result;
      break;
    case DL_PRED_ELIF:
      result = level_condition(cur, p, options, sub, user, status);
      if (result < 0) return -1;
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
    default: {
      dl::Status free_status;
      dl_pred_free(cur, &free_status);  // leaves the record inactive
      cur->level_state = 1;
      break;
    }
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
  int open_levels = nested->level;
  dl::Status free_status;
  for (dl_pred_t* p = nested->pred; p; p = p->next) dl_pred_free(p, &free_status);
  int rc = 0;
  if (nested->mem_handle) rc = dl_mem_idel_handle(nested->mem_handle, __FILE__, __LINE__);
  nested->mem_handle = 0;
  nested->pred = nullptr;
  nested->active = 0;
  if (rc) return DL_FAIL(status, rc);
  if (open_levels != 0) return PRED_FAIL(status, "missing ENDIF");
  return 0;
}
