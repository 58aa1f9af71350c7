// The calculator: scanning and precedence parsing into a node tree on a
// memory handle of the call's own, the optional tree print, and evaluation.

#include "dlcalc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dldata.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlthread.h"
#include "dlutenv.h"

namespace {

// Registers A to Z: process-wide, 0 at load, never reset.
dl::GlobalObject<dl::Mtx> Dl_calc_mtx("Dl_calc_mtx", __FILE__, __LINE__);
double Dl_calc_registers[26];

constexpr double kKB = 1024.0;
constexpr double kMB = 1048576.0;
constexpr double kGB = 1073741824.0;

// Precedence levels: a lower number binds tighter; operators of one level
// apply from left to right.
constexpr int kPrecPrimary = 1;  // operands and parentheses
constexpr int kPrecAssign = 5;

int dl_calc_op_prec(char c) {
  switch (c) {
    case '(':
    case ')':
      return 1;
    case '*':
    case '/':
    case '%':
      return 2;
    case '^':
      return 3;
    case '+':
    case '-':
      return 4;
    case '=':
      return 5;
    default:
      return 0;
  }
}

bool calc_is_op(char c) { return c && std::strchr("%*+-/=^", c) != nullptr; }
bool calc_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int calc_fail(dl_status_t* status, int error, const char* text, const char* routine, int line) {
  dl_status_fail(status, error, __FILE__, routine, line);
  dl_status_text(status->msgs[0], text);
  dl_status_text(status->buffer, text);
  return status->error;
}

#define CALC_FAIL(st, err, text) calc_fail((st), (err), (text), __func__, __LINE__)

// The text being parsed at one level of parentheses.
struct CalcScan {
  const char* p;
  const char* end;
  int handle;
  dl_status_t* status;

  void skip_blanks() {
    while (p < end && calc_is_blank(*p)) ++p;
  }
  // The precedence of the operator that comes next, 0 when none does.
  int next_prec() {
    skip_blanks();
    return p < end && calc_is_op(*p) ? dl_calc_op_prec(*p) : 0;
  }
};

int dl_calc_parse_expression(const char* expression, size_t length, int handle,
                             dl_calc_node_t** node, dl_status_t* status);

dl_calc_node_t* calc_new_node(CalcScan& sc) {
  void* p = dl_mem_icalloc(sc.handle, 1, sizeof(dl_calc_node_t), alignof(dl_calc_node_t), __FILE__,
                           __LINE__);
  if (!p) DL_NOMEM(sc.status, "next", sizeof(dl_calc_node_t));
  return static_cast<dl_calc_node_t*>(p);
}

// 1 for a register name A to Z.
int dl_calc_token_is_register(const char* token) {
  return token[0] >= 'A' && token[0] <= 'Z' && token[1] == '\0';
}

// The value of a unit or register name (upper case).
double dl_calc_translate_token(const char* token) {
  if (dl_calc_token_is_register(token)) {
    dl::MtxGuard guard(Dl_calc_mtx.obj);
    return Dl_calc_registers[token[0] - 'A'];
  }
  if (!std::strcmp(token, "KB")) return kKB;
  if (!std::strcmp(token, "MB")) return kMB;
  if (!std::strcmp(token, "GB")) return kGB;
  return 0.0;
}

// Upper-cases a name token and checks that it is a unit or a register.
int dl_calc_validate_token(char* token, dl_status_t* status) {
  dl_locale_strupr(token);
  if (dl_calc_token_is_register(token) || !std::strcmp(token, "KB") || !std::strcmp(token, "MB") ||
      !std::strcmp(token, "GB"))
    return 0;
  return CALC_FAIL(status, DL_CALC_BAD_NAME, token);
}

int calc_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 0x followed by 2, 4, 8 or 16 hexadecimal digits; 16 digits are the high
// and the low 32 bits.
int calc_read_hex(const char* digits, size_t n, double* value, dl_status_t* status) {
  if (n != 2 && n != 4 && n != 8 && n != 16)
    return CALC_FAIL(status, DL_CALC_BAD_EXPRESSION,
                     "Hex values must be 2, 4, 8 or 16 characters long");
  double high = 0, low = 0;
  for (size_t i = 0; i < n; ++i) {
    int d = calc_hex_digit(digits[i]);
    if (d < 0) return CALC_FAIL(status, DL_CALC_BAD_EXPRESSION, "Invalid number");
    double& part = n == 16 && i < 8 ? high : low;
    part = part * 16 + d;
  }
  *value = high * 4294967296.0 + low;
  return 0;
}

int calc_read_number(CalcScan& sc, const char* token, size_t n, dl_calc_operand_t* out) {
  out->type = DL_CALC_NUMBER;
  if (n > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
    return calc_read_hex(token + 2, n - 2, &out->value, sc.status);
  auto* text = static_cast<char*>(dl_mem_imalloc(sc.handle, n + 1, 1, __FILE__, __LINE__));
  if (!text) return DL_NOMEM(sc.status, "text", n + 1);
  std::memcpy(text, token, n);
  text[n] = '\0';
  if (dl_data_strtod(text, &out->value) != 0)
    return CALC_FAIL(sc.status, DL_CALC_BAD_EXPRESSION, "Invalid number");
  return 0;
}

// A token runs to the next operator, opening parenthesis or the end; a
// closing parenthesis that was not opened is part of it.
int calc_read_token(CalcScan& sc, dl_calc_operand_t* out) {
  const char* start = sc.p;
  while (sc.p < sc.end && !calc_is_op(*sc.p) && *sc.p != '(') ++sc.p;
  size_t n = static_cast<size_t>(sc.p - start);
  while (n > 0 && calc_is_blank(start[n - 1])) --n;
  if (dl_locale_isdigit(static_cast<unsigned char>(start[0])))
    return calc_read_number(sc, start, n, out);
  if (n > DL_CALC_TOKEN_MAX) {
    char rest[KT_STATUS_TEXT];
    size_t r = static_cast<size_t>(sc.end - start);
    if (r >= sizeof rest) r = sizeof rest - 1;
    std::memcpy(rest, start, r);
    rest[r] = '\0';
    return CALC_FAIL(sc.status, DL_CALC_BAD_NAME, rest);
  }
  std::memcpy(out->token, start, n);
  out->token[n] = '\0';
  if (dl_calc_validate_token(out->token, sc.status) != 0) return sc.status->error;
  out->type = dl_calc_token_is_register(out->token) ? DL_CALC_REGISTER : DL_CALC_NAME;
  return 0;
}

// A parenthesised part: its text up to the matching parenthesis becomes a
// subtree.
int calc_read_group(CalcScan& sc, dl_calc_operand_t* out) {
  const char* open = sc.p;
  int depth = 0;
  const char* q = open;
  for (; q < sc.end; ++q) {
    if (*q == '(' && ++depth > DL_CALC_NEST_MAX) break;
    if (*q == ')' && --depth == 0) break;
  }
  if (q >= sc.end || depth != 0)
    return CALC_FAIL(sc.status, DL_CALC_BAD_EXPRESSION, "Unmatched parenthesis.");
  dl_calc_node_t* sub = nullptr;
  if (dl_calc_parse_expression(open + 1, static_cast<size_t>(q - open - 1), sc.handle, &sub,
                               sc.status) != 0)
    return sc.status->error;
  out->type = DL_CALC_SUBTREE;
  out->node = sub;
  sc.p = q + 1;
  return 0;
}

int calc_read_operand(CalcScan& sc, dl_calc_operand_t* out) {
  sc.skip_blanks();
  if (sc.p >= sc.end)
    return CALC_FAIL(sc.status, DL_CALC_BAD_EXPRESSION, "An operand is required.");
  if (calc_is_op(*sc.p))
    return CALC_FAIL(sc.status, DL_CALC_BAD_EXPRESSION,
                     "An operand is required before an operator.");
  if (*sc.p == '(') return calc_read_group(sc, out);
  return calc_read_token(sc, out);
}

// Operands joined by the operators of `level` and tighter ones.
int calc_parse_level(CalcScan& sc, int level, dl_calc_operand_t* out) {
  if (level == kPrecPrimary) return calc_read_operand(sc, out);
  if (calc_parse_level(sc, level - 1, out) != 0) return sc.status->error;
  while (sc.next_prec() == level) {
    char op = *sc.p++;
    dl_calc_operand_t right{};
    if (calc_parse_level(sc, level - 1, &right) != 0) return sc.status->error;
    dl_calc_node_t* node = calc_new_node(sc);
    if (!node) return sc.status->error;
    node->lop = *out;
    node->op = op;
    node->rop = right;
    out->type = DL_CALC_SUBTREE;
    out->node = node;
  }
  return 0;
}

int dl_calc_parse_expression(const char* expression, size_t length, int handle,
                             dl_calc_node_t** node, dl_status_t* status) {
  CalcScan sc{expression, expression + length, handle, status};
  dl_calc_operand_t whole{};
  if (calc_parse_level(sc, kPrecAssign, &whole) != 0) return status->error;
  sc.skip_blanks();
  if (sc.p < sc.end)  // a parenthesis or token right after an operand
    return CALC_FAIL(status, DL_CALC_BAD_EXPRESSION, "Illegal use of parentheses.");
  if (whole.type == DL_CALC_SUBTREE) {
    *node = whole.node;
  } else {
    *node = calc_new_node(sc);
    if (!*node) return status->error;
    (*node)->lop = whole;
  }
  while ((*node)->op == 0 && (*node)->lop.type == DL_CALC_SUBTREE) *node = (*node)->lop.node;
  return 0;
}

double dl_calc_calculate(dl_calc_node_t* node);

double calc_operand_value(const dl_calc_operand_t& o) {
  switch (o.type) {
    case DL_CALC_SUBTREE:
      return dl_calc_calculate(o.node);
    case DL_CALC_NAME:
    case DL_CALC_REGISTER:
      return dl_calc_translate_token(o.token);
    case DL_CALC_NUMBER:
      return o.value;
    default:
      return 0.0;
  }
}

// The remainder of the operands truncated to 64-bit integers; NaN when
// they do not fit or the divisor truncates to 0.
double calc_remainder(double a, double b) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!(std::fabs(a) < kTwo63) || !(std::fabs(b) < kTwo63))
    return std::numeric_limits<double>::quiet_NaN();
  auto x = static_cast<int64_t>(a);
  auto y = static_cast<int64_t>(b);
  if (y == 0) return std::numeric_limits<double>::quiet_NaN();
  if (y == -1) return 0.0;
  return static_cast<double>(x % y);
}

// Applies a node's operator to its left value. '=' stores into the
// register its left operand names; any other left operand only gives the
// right value.
double calc_apply(double left, const dl_calc_node_t* node) {
  if (node->op == 0) return left;
  double right = calc_operand_value(node->rop);
  switch (node->op) {
    case '+':
      return left + right;
    case '-':
      return left - right;
    case '*':
      return left * right;
    case '/':
      return left / right;
    case '%':
      return calc_remainder(left, right);
    case '^':
      return std::pow(left, right);
    case '=':
      if (node->lop.type == DL_CALC_REGISTER) {
        dl::MtxGuard guard(Dl_calc_mtx.obj);
        Dl_calc_registers[node->lop.token[0] - 'A'] = right;
      }
      return right;
    default:
      return 0.0;
  }
}

// Left operands chain as deep as an expression is long, so the left spine
// is walked with reversed links instead of recursion; right operands nest
// only as deep as the precedence levels and parentheses.
double dl_calc_calculate(dl_calc_node_t* node) {
  dl_calc_node_t* prev = nullptr;
  while (node->lop.type == DL_CALC_SUBTREE) {
    dl_calc_node_t* next = node->lop.node;
    node->lop.node = prev;
    prev = node;
    node = next;
  }
  double value = calc_apply(calc_operand_value(node->lop), node);
  while (prev) {
    dl_calc_node_t* up = prev->lop.node;
    prev->lop.node = node;
    value = calc_apply(value, prev);
    node = prev;
    prev = up;
  }
  return value;
}

void calc_print_operand(const dl_calc_operand_t& o, int indent, char corner) {
  if (o.type == DL_CALC_NAME || o.type == DL_CALC_REGISTER)
    dl_locale_printf("%*s   ,-> %s\n", indent, "", o.token);
  else if (o.type == DL_CALC_NUMBER)
    dl_locale_printf("%*s   %c-> %f\n", indent, "", corner, o.value);
}

// Right operand first, then the operator line, then the left operand; each
// subtree four columns further in. The left spine is a loop (see above).
void dl_calc_print_tree(dl_calc_node_t* node, dl_status_t* status, char branch, int indent) {
  for (;;) {
    if (node->op) {
      if (node->rop.type == DL_CALC_SUBTREE)
        dl_calc_print_tree(node->rop.node, status, ',', indent + 4);
      else
        calc_print_operand(node->rop, indent, ',');
    }
    dl_locale_printf("%*s%c-> %c\n", indent, "", branch, node->op ? node->op : ' ');
    if (node->lop.type != DL_CALC_SUBTREE) {
      calc_print_operand(node->lop, indent, '`');
      return;
    }
    node = node->lop.node;
    branch = '`';
    indent += 4;
  }
}

}  // namespace

int dl_calc(char* expression, double* result, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!result) return DL_NULL_ARG(status, "result");
  *result = 0.0;
  if (!expression) return DL_NULL_ARG(status, "expression");
  int h = dl_mem_inew_handle("BLOCKMGMT", "", __FILE__, __LINE__);
  if (h == 0) return DL_NOMEM(status, "h", 0);
  dl_calc_node_t* root = nullptr;
  if (dl_calc_parse_expression(expression, std::strlen(expression), h, &root, status) == 0) {
    if (dl_getenv("DL_CALC_DEBUG")) {
      dl_calc_print_tree(root, status, ' ', 0);
      std::fflush(stdout);
    }
    // One expression's register reads and writes are not interleaved with
    // another thread's.
    dl::MtxGuard guard(Dl_calc_mtx.obj);
    *result = dl_calc_calculate(root);
  }
  dl_mem_idel_handle(h, __FILE__, __LINE__);
  return status->error;
}
