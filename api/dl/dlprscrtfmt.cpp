// The criteria formatter: writes a criteria tree back as criteria text, with
// line fitting to a page width, indentation of lists and negated groups and
// phrases; and the debug printers of one node and of a whole tree.

#include "dlprscrt.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dlfile.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dltrace.h"

namespace {

const int kDefaultPageWidth = 80;

// Formatter state of one call.
struct dlpc_fmt {
  int* size;           // the caller's capacity of the buffer
  int* offset;         // the caller's write position
  char** buffer;       // the caller's buffer, grown in place
  int initial_offset;  // nothing before it is touched
  char format;         // lines are fitted and indented
  int pagewidth;
  char cont;           // continuation character, 0 for none
  int indent;
  char reserved;       // reserved words in lower case
  int handle;          // memory handle of the buffer
  char proximity;
  char phrases;
  char no_quotes;
  int colpos;
  int op;              // context code that sets the line-fitting reserve
  char indenting;
  char phrase;
  char quoted_keyword;
  char buf[32];
  dl_status_t* status;
};
typedef dlpc_fmt dlpc_fmt_t;

// Thrown once the status is filled; caught by dl_format_criteria_tree.
struct FmtError {};

bool is_proximity(const dl_node_t* n) {
  return n && (n->op == DLPC_RW_BEFORE || n->op == DLPC_RW_NEAR);
}

bool is_proximity_and(const dl_node_t* n) {
  return n && n->op == DLPC_RW_AND && is_proximity(n->right.np);
}

bool has_op(const dl_node_t* n, int op) { return n && n->op == op; }

const char* leaf_text(const dl_node_t* n) { return n->left.s ? n->left.s : ""; }

// ---- Output buffer ----

void fmt_reserve(dlpc_fmt_t* f, size_t len) {
  size_t need = static_cast<size_t>(*f->offset) + len + 1;
  if (*f->buffer && need <= static_cast<size_t>(*f->size)) return;
  size_t grown = need / 256 * 256 + 256;
  if (grown > static_cast<size_t>(INT32_MAX)) {
    DL_NOMEM(f->status, "*fmt->buffer", grown);
    throw FmtError{};
  }
  void* p = dl_mem_irealloc(f->handle, *f->buffer, grown, 0, __FILE__, __LINE__);
  if (!p) {
    DL_NOMEM(f->status, "*fmt->buffer", grown);
    throw FmtError{};
  }
  *f->buffer = static_cast<char*>(p);
  *f->size = static_cast<int>(grown);
}

// Copies without fitting: line ends, continuations and indentation.
void fmt_raw(dlpc_fmt_t* f, const char* text, size_t len) {
  fmt_reserve(f, len);
  std::memcpy(*f->buffer + *f->offset, text, len);
  *f->offset += static_cast<int>(len);
  (*f->buffer)[*f->offset] = '\0';
}

void fmt_blanks(dlpc_fmt_t* f, int n) {
  if (n <= 0) return;
  std::string blanks(static_cast<size_t>(n), ' ');
  f->indenting = 1;
  fmt_raw(f, blanks.data(), blanks.size());
  if (f->format) f->colpos += n;
  f->indenting = 0;
}

void fmt_trim_blanks(dlpc_fmt_t* f) {
  char* b = *f->buffer;
  if (!b) return;
  while (*f->offset > f->initial_offset && b[*f->offset - 1] == ' ') {
    --*f->offset;
    if (f->colpos > 0) --f->colpos;
  }
  b[*f->offset] = '\0';
}

void fmt_newline(dlpc_fmt_t* f) {
  if (!f->format) return;
  fmt_trim_blanks(f);
  if (f->cont) {
    char tail[3] = {' ', f->cont, '\n'};
    fmt_raw(f, tail, 3);
  } else {
    fmt_raw(f, "\n", 1);
  }
  f->colpos = 0;
  fmt_blanks(f, f->indent);
}

int fmt_reserve_of(int op) {
  switch (op) {
    case DLPC_RW_IN: return 2;
    case DLPC_RW_BEFORE: case DLPC_RW_NEAR: return 5;
    case ')': return 3;
    case DLPC_COMPOSITE: return 1;
    default: return 0;
  }
}

void dlpc_append_string(dlpc_fmt_t* f, const char* piece) {
  size_t len = std::strlen(piece);
  if ((f->phrase || f->no_quotes) && f->quoted_keyword && len >= 2) {
    ++piece;
    len -= 2;
  }
  if (f->format) {
    int reserve = fmt_reserve_of(f->op) + (f->cont ? 2 : 0);
    // A line that holds only its indentation is not broken again.
    if (reserve + static_cast<int>(len) + f->colpos >= f->pagewidth && f->colpos > f->indent)
      fmt_newline(f);
    if (f->colpos == f->indent && !f->indenting) {
      while (len > 0 && *piece == ' ') {
        ++piece;
        --len;
      }
    }
  }
  fmt_raw(f, piece, len);
  if (f->format) f->colpos += static_cast<int>(len);
}

void dlpc_print_reserved(dlpc_fmt_t* f, const char* word) {
  if (!f->reserved) {
    dlpc_append_string(f, word);
    return;
  }
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(dl_locale_tolower(static_cast<unsigned char>(c)));
  dlpc_append_string(f, lower.c_str());
}

// ---- Lists ----

// Items of a ',' or '|' chain in source order; a null operand of a chain
// node is an empty item.
void dlpc_collect(const dl_node_t* n, int chain, std::vector<const dl_node_t*>& items) {
  if (n && n->op == chain) {
    dlpc_collect(n->left.np, chain, items);
    dlpc_collect(n->right.np, chain, items);
    return;
  }
  items.push_back(n);
}

int dlpc_count_listitems(const dl_node_t* n, int chain) {
  if (n && n->op == chain) return dlpc_count_listitems(n->left.np, chain) +
                                   dlpc_count_listitems(n->right.np, chain);
  return 1;
}

// The items in an array on the data handle, freed by the caller.
const dl_node_t** dlpc_gather_listitems(dlpc_fmt_t* f, const dl_node_t* n, int chain, int* count) {
  *count = dlpc_count_listitems(n, chain);
  size_t bytes = sizeof(const dl_node_t*) * static_cast<size_t>(*count);
  auto** items = static_cast<const dl_node_t**>(
      dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
  if (!items) {
    DL_NOMEM(f->status, "*items", bytes);
    throw FmtError{};
  }
  std::vector<const dl_node_t*> v;
  dlpc_collect(n, chain, v);
  for (int i = 0; i < *count; ++i) items[i] = v[static_cast<size_t>(i)];
  return items;
}

void dlpc_format_node(dlpc_fmt_t* f, const dl_node_t* n);

struct ItemArray {
  const dl_node_t** items;
  ~ItemArray() { dl_mem_ifree(DL_MEM_DATA_HANDLE, items, __FILE__, __LINE__); }
};

void format_in(dlpc_fmt_t* f, const dl_node_t* n) {
  if (f->format && f->colpos > f->indent) fmt_newline(f);
  dlpc_print_reserved(f, "IN");
  dlpc_print_reserved(f, " (");
  int count = 0;
  ItemArray a{dlpc_gather_listitems(f, n->left.np, ',', &count)};
  int saved_op = f->op;
  f->indent += 4;
  for (int i = 0; i < count; ++i) {
    const dl_node_t* item = a.items[i];
    if (i > 0) {
      f->op = ',';
      dlpc_append_string(f, ", ");
    }
    f->op = i + 1 < count ? (has_op(item, DLPC_RW_IN) ? 0 : DLPC_RW_IN) : ')';
    dlpc_format_node(f, item);
  }
  f->indent -= 4;
  f->op = saved_op;
  dlpc_append_string(f, ")");
}

void format_composite(dlpc_fmt_t* f, const dl_node_t* n) {
  dlpc_append_string(f, "[");
  int count = 0;
  ItemArray a{dlpc_gather_listitems(f, n->left.np, '|', &count)};
  int saved_op = f->op;
  f->indent += 1;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      f->op = '|';
      dlpc_append_string(f, "|");
    }
    f->op = DLPC_COMPOSITE;
    if (a.items[i]) dlpc_format_node(f, a.items[i]);
  }
  f->indent -= 1;
  f->op = saved_op;
  dlpc_append_string(f, "]");
}

// ---- Operators ----

void format_grouped(dlpc_fmt_t* f, const dl_node_t* n, bool parens) {
  if (!parens) {
    dlpc_format_node(f, n);
    return;
  }
  dlpc_append_string(f, "(");
  dlpc_format_node(f, n);
  dlpc_append_string(f, ")");
}

void format_and(dlpc_fmt_t* f, const dl_node_t* n) {
  const dl_node_t* l = n->left.np;
  const dl_node_t* r = n->right.np;
  if (!l) {
    dlpc_print_reserved(f, "AND ");
    format_grouped(f, r, has_op(r, DLPC_RW_OR) || has_op(r, DLPC_RW_AND));
    return;
  }
  bool prox = is_proximity(r);
  bool lparens = has_op(l, DLPC_RW_OR) || (has_op(l, DLPC_SPACE) && prox) ||
                 (has_op(l, DLPC_RW_AND) && is_proximity_and(l) != is_proximity_and(n));
  format_grouped(f, l, lparens);
  dlpc_append_string(f, " ");
  if (!prox) dlpc_print_reserved(f, "AND ");
  format_grouped(f, r, has_op(r, DLPC_RW_OR));
}

void format_or(dlpc_fmt_t* f, const dl_node_t* n) {
  const dl_node_t* l = n->left.np;
  const dl_node_t* r = n->right.np;
  if (l) {
    format_grouped(f, l, has_op(l, DLPC_RW_AND) || has_op(l, DLPC_SPACE));
    dlpc_append_string(f, " ");
  }
  dlpc_print_reserved(f, "OR ");
  format_grouped(f, r, has_op(r, DLPC_RW_AND) || has_op(r, DLPC_SPACE) ||
                           (!l && has_op(r, DLPC_RW_OR)));
}

// An AND operand of a juxtaposition keeps its parentheses: «(a AND b) c»
// written without them would read back as «a AND (b c)».
bool space_needs_parens(const dl_node_t* n) {
  return has_op(n, DLPC_RW_OR) || has_op(n, DLPC_RW_AND);
}

void format_space(dlpc_fmt_t* f, const dl_node_t* n) {
  format_grouped(f, n->left.np, space_needs_parens(n->left.np));
  dlpc_append_string(f, " ");
  format_grouped(f, n->right.np, space_needs_parens(n->right.np));
}

void format_not(dlpc_fmt_t* f, const dl_node_t* n) {
  dlpc_print_reserved(f, "NOT ");
  const dl_node_t* operand = n->left.np;
  bool parens = has_op(operand, DLPC_RW_AND) || has_op(operand, DLPC_RW_OR) ||
                has_op(operand, DLPC_SPACE);
  if (!parens) {
    dlpc_format_node(f, operand);
    return;
  }
  dlpc_append_string(f, "(");
  int saved = f->indent;
  if (f->format) f->indent += 5;
  dlpc_format_node(f, operand);
  dlpc_append_string(f, ")");
  f->indent = saved;
}

void format_string_leaf(dlpc_fmt_t* f, const dl_node_t* n) {
  std::string s = "\"";
  s += leaf_text(n);
  s += "\"";
  dlpc_append_string(f, s.c_str());
}

void format_proximity(dlpc_fmt_t* f, const dl_node_t* n) {
  const dl_node_t* opts = n->right.np;
  int saved_op = f->op;
  if (opts) f->op = n->op;
  dlpc_print_reserved(f, dl_print_criteria_word(n->op));
  f->op = saved_op;
  if (opts) {
    dlpc_append_string(f, "(");
    if (opts->left.np) dlpc_format_node(f, opts->left.np);
    if (opts->right.np) {
      dlpc_append_string(f, ", ");
      dlpc_format_node(f, opts->right.np);
    }
    dlpc_append_string(f, ")");
  }
  dlpc_append_string(f, " ");
  const dl_node_t* operand = n->left.np;
  format_grouped(f, operand, has_op(operand, DLPC_RW_AND) || has_op(operand, DLPC_RW_OR) ||
                                 has_op(operand, DLPC_SPACE));
}

// ---- Phrases ----

bool is_word(const dl_node_t* n) {
  return n && (n->op == DLPC_KEYWORD || n->op == DLPC_WILDCARD_KEYWORD ||
               n->op == DLPC_SINGLE_QUOTED_KEYWORD || n->op == DLPC_DOUBLE_QUOTED_KEYWORD);
}

bool dlpc_is_phrase(const dl_node_t* n) {
  if (!n || n->op != DLPC_RW_AND) return false;
  const dl_node_t* b = n->right.np;
  if (!b || b->op != DLPC_RW_BEFORE) return false;
  const dl_node_t* opts = b->right.np;
  if (!opts || opts->right.np || !opts->left.np || opts->left.np->op != DLPC_INTEGER) return false;
  if (!opts->left.np->left.b || *opts->left.np->left.b != 1) return false;
  const dl_node_t* after = b->left.np;
  if (!is_word(after) && !dlpc_is_phrase(after)) return false;
  return is_word(n->left.np) || dlpc_is_phrase(n->left.np);
}

void dlpc_format_phrase(dlpc_fmt_t* f, const dl_node_t* n) {
  const dl_node_t* l = n->left.np;
  const dl_node_t* after = n->right.np->left.np;
  if (dlpc_is_phrase(l)) dlpc_format_phrase(f, l);
  else dlpc_format_node(f, l);
  dlpc_append_string(f, " ");
  if (dlpc_is_phrase(after)) dlpc_format_phrase(f, after);
  else dlpc_format_node(f, after);
}

// ---- Nodes ----

bool identifier_needs_quotes(const char* s) {
  return std::strpbrk(s, " !$&(),<>[]|") != nullptr;
}

void format_function(dlpc_fmt_t* f, const dl_node_t* n, bool option_pair) {
  dlpc_print_reserved(f, dl_print_criteria_word(n->op));
  dlpc_append_string(f, "(");
  dlpc_format_node(f, n->left.np);
  const dl_node_t* r = n->right.np;
  if (r && option_pair) {
    dlpc_append_string(f, ",");
    if (r->left.np) {
      dlpc_append_string(f, " ");
      dlpc_format_node(f, r->left.np);
    }
    if (r->right.np) {
      dlpc_append_string(f, ", ");
      dlpc_format_node(f, r->right.np);
    }
  } else if (r) {
    dlpc_append_string(f, ", ");
    dlpc_format_node(f, r);
  }
  dlpc_append_string(f, ")");
}

void format_leaf(dlpc_fmt_t* f, const dl_node_t* n) {
  switch (n->op) {
    case DLPC_DOUBLE_QUOTED_KEYWORD:
      f->quoted_keyword = 1;
      dlpc_append_string(f, leaf_text(n));
      f->quoted_keyword = 0;
      return;
    case DLPC_IDENTIFIER:
      if (identifier_needs_quotes(leaf_text(n))) format_string_leaf(f, n);
      else dlpc_append_string(f, leaf_text(n));
      return;
    case DLPC_SINGLE_QUOTED_KEYWORD:
      if (f->phrase || f->no_quotes) {
        dlpc_append_string(f, leaf_text(n));
      } else {
        std::string s = "'";
        s += leaf_text(n);
        s += "'";
        dlpc_append_string(f, s.c_str());
      }
      return;
    case DLPC_STRING:
      format_string_leaf(f, n);
      return;
    case DLPC_INTEGER:
    case DLPC_FLOAT:
      dlpc_append_string(f, n->str ? n->str : "");
      return;
    default:
      dlpc_append_string(f, leaf_text(n));
      return;
  }
}

void dlpc_format_node(dlpc_fmt_t* f, const dl_node_t* n) {
  if (!n) {
    dlpc_append_string(f, "NULL");
    return;
  }
  if (f->proximity && f->phrases && !f->phrase && dlpc_is_phrase(n)) {
    f->phrase = 1;
    if (!f->no_quotes) dlpc_append_string(f, "\"");
    dlpc_format_phrase(f, n);
    if (!f->no_quotes) dlpc_append_string(f, "\"");
    f->phrase = 0;
    return;
  }
  if (dl_criteria_node_is_terminal(n->op)) {
    format_leaf(f, n);
    return;
  }
  switch (n->op) {
    case DLPC_RW_ALL_KEYWDS: case DLPC_RW_ALL_ROWS:
      dlpc_print_reserved(f, dl_print_criteria_word(n->op));
      return;
    case DLPC_RW_AND: format_and(f, n); return;
    case DLPC_RW_OR: format_or(f, n); return;
    case DLPC_SPACE: format_space(f, n); return;
    case DLPC_RW_NOT: format_not(f, n); return;
    case DLPC_RW_BEFORE: case DLPC_RW_NEAR: format_proximity(f, n); return;
    case DLPC_RW_BETWEEN:
      if (has_op(n->left.np, DLPC_GE) && has_op(n->right.np, DLPC_LE)) {
        dlpc_format_node(f, n->left.np);
        dlpc_format_node(f, n->right.np);
        return;
      }
      dlpc_print_reserved(f, "BETWEEN");
      dlpc_append_string(f, " ");
      dlpc_format_node(f, n->left.np);
      dlpc_print_reserved(f, " AND ");
      dlpc_format_node(f, n->right.np);
      return;
    case DLPC_RW_CONTAINS: case DLPC_RW_EXCLUSIVE: case DLPC_RW_KEYBASE: case DLPC_RW_QVLID:
      format_function(f, n, false);
      return;
    case DLPC_RW_DISTANCE: {
      const dl_node_t* pair = n->left.np;
      dlpc_print_reserved(f, "DISTANCE");
      dlpc_append_string(f, "(");
      dlpc_format_node(f, pair ? pair->left.np : nullptr);
      dlpc_append_string(f, ", ");
      dlpc_format_node(f, pair ? pair->right.np : nullptr);
      dlpc_append_string(f, ", ");
      dlpc_format_node(f, n->right.np);
      dlpc_append_string(f, ")");
      return;
    }
    case DLPC_RW_EMPTY: case DLPC_RW_FALSE: case DLPC_RW_QVLSI: case DLPC_RW_TRUE:
      dlpc_print_reserved(f, dl_print_criteria_word(n->op));
      dlpc_append_string(f, "()");
      return;
    case DLPC_RW_FILE: case DLPC_RW_SEGMENT: case DLPC_RW_FORMS: case DLPC_RW_MISSPELLINGS:
    case DLPC_RW_PHONETIC: case DLPC_RW_PROXIMITY: case DLPC_RW_SPELLCHECK:
    case DLPC_RW_STOPWORDS: case DLPC_RW_SYNONYMS:
      format_function(f, n, true);
      return;
    case DLPC_RW_IN: format_in(f, n); return;
    case DLPC_COMPOSITE: format_composite(f, n); return;
    case DLPC_GE: case DLPC_GT: case DLPC_LE: case DLPC_LT: case DLPC_NE:
      dlpc_append_string(f, dl_print_criteria_word(n->op));
      dlpc_format_node(f, n->left.np);
      return;
    case DLPC_COMMENT:
      dlpc_format_node(f, n->left.np);
      dlpc_append_string(f, " ");
      dlpc_append_string(f, n->right.np ? leaf_text(n->right.np) : "");
      fmt_newline(f);
      return;
    default:
      std::snprintf(f->buf, sizeof f->buf, "Unknown: %d", n->op);
      dlpc_append_string(f, f->buf);
      return;
  }
}

// ---- Options ----

enum {
  kOptUnformatted, kOptPageWidth, kOptContinuation, kOptReserved, kOptIndent, kOptOverhead,
  kOptProximity, kOptPhrases, kOptNoQuotes, kOptCount
};

bool read_number(const char* name, const char* value, int* out, dl_status_t* status) {
  char* end = nullptr;
  long v = value ? std::strtol(value, &end, 10) : 0;
  if (!value || end == value || *end || v < 0 || v > 100000) {
    DL_FAIL(status, DL_OPT_BAD_SYNTAX);
    dl_status_text(status->msgs[0], name);
    dl_status_text(status->msgs[1], value ? value : "");
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

bool read_format_options(dlpc_fmt_t* f, const char* options, dl_status_t* status) {
  size_t len = std::strlen(options);
  if (len > DLPC_MAX_OPTIONS) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = static_cast<int>(len + 1);
    dl_status_text(status->context, "options");
    return false;
  }
  char copy[DLPC_MAX_OPTIONS + 1];
  std::memcpy(copy, options, len + 1);
  dl_options_t table[kOptCount] = {
      {0, "UNFORMATTED", 0, 0, 0, nullptr, 0},   {0, "PAGEWIDTH", 0, 0, 1, nullptr, 0},
      {0, "CONTINUATION", 4, 0, 1, nullptr, 0},  {0, "RESERVEDWORDS", 8, 0, 1, nullptr, 0},
      {0, "INDENT", 0, 0, 1, nullptr, 0},        {0, "OVERHEAD", 0, 0, 0, nullptr, 0},
      {0, "PROXIMITY", 0, 0, 0, nullptr, 0},     {0, "PHRASES", 0, 0, 0, nullptr, 0},
      {0, "NO_QUOTES", 0, 0, 0, nullptr, 0},
  };
  if (len) {
    dl_status_t local;
    local.init();
    if (dl_process_options(copy, table, kOptCount, &local) < 0) {
      status->copy(&local);
      dl_status_stamp(status, __FILE__, "dl_format_criteria_tree", __LINE__);
      return false;
    }
  }
  f->format = table[kOptUnformatted].state ? 0 : 1;
  f->pagewidth = kDefaultPageWidth;
  if (table[kOptPageWidth].state &&
      !read_number("PAGEWIDTH", table[kOptPageWidth].data, &f->pagewidth, status))
    return false;
  if (table[kOptContinuation].state && table[kOptContinuation].data)
    f->cont = table[kOptContinuation].data[0];
  if (table[kOptReserved].state) {
    const char* v = table[kOptReserved].data ? table[kOptReserved].data : "";
    if (dl_locale_stricmp(v, "LOWER") == 0) {
      f->reserved = 1;
    } else if (dl_locale_stricmp(v, "UPPER") != 0) {
      DL_FAIL(status, DL_OPT_BAD_SYNTAX);
      dl_status_text(status->msgs[0], "RESERVEDWORDS");
      dl_status_text(status->msgs[1], v);
      return false;
    }
  }
  if (table[kOptIndent].state &&
      !read_number("INDENT", table[kOptIndent].data, &f->indent, status))
    return false;
  f->handle = table[kOptOverhead].state ? 3 : DL_MEM_DATA_HANDLE;
  f->proximity = table[kOptProximity].state ? 1 : 0;
  f->phrases = table[kOptPhrases].state ? 1 : 0;
  f->no_quotes = table[kOptNoQuotes].state ? 1 : 0;
  return true;
}

// Removes trailing white space back to the initial offset; a text that
// remains ends one past its NUL.
void fmt_finish(dlpc_fmt_t* f) {
  char* b = *f->buffer;
  if (!b) return;
  while (*f->offset > f->initial_offset &&
         dl_locale_isspace(static_cast<unsigned char>(b[*f->offset - 1])))
    --*f->offset;
  b[*f->offset] = '\0';
  if (*f->offset > f->initial_offset) ++*f->offset;
}

}  // namespace

// ---- Formatter ----

extern "C" int dl_format_criteria_tree(const dl_node_t* node, const char* options, int* size,
                                       int* offset, char** buffer, dl_status_t* status) {
  status->clear();
  if (!size || !offset || !buffer) {
    DL_NULL_ARG(status, !size ? "size" : !offset ? "offset" : "buffer");
    return status->error;
  }
  if (*offset < 0 || *size < 0 || (*buffer && *offset > *size) || (!*buffer && *size)) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = *offset;
    dl_status_text(status->context, "*offset");
    return status->error;
  }
  dlpc_fmt_t f;
  std::memset(&f, 0, sizeof f);
  f.size = size;
  f.offset = offset;
  f.buffer = buffer;
  f.status = status;
  if (!read_format_options(&f, options ? options : "", status)) return status->error;
  f.initial_offset = *offset;
  try {
    fmt_reserve(&f, 0);
    (*buffer)[*offset] = '\0';
    if (f.indent > 0) fmt_blanks(&f, f.indent);
    if (!f.format) f.colpos = 0;
    dlpc_format_node(&f, node);
    fmt_finish(&f);
  } catch (const FmtError&) {
    // The status is filled; what was written stays in the buffer.
  }
  return status->error;
}

extern "C" int dl_format_criteria(const char* criteria, const char* options,
                                  const dl_wildcards_t* wildcards, int* size, int* offset,
                                  char** buffer, dl_status_t* status) {
  status->clear();
  int handle = 0;
  dl_node_t* tree = nullptr;
  int rc = dl_parse_criteria(criteria, "", status, wildcards, &handle, &tree);
  if (!rc) rc = dl_format_criteria_tree(tree, options, size, offset, buffer, status);
  if (handle) dl_mem_idel_handle(handle, __FILE__, __LINE__);
  return rc;
}

// ---- Printers ----

extern "C" char* dlpc_node_line(const dl_node_t* node, char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  if (!node) {
    std::snprintf(buffer, size, "NULL");
    return buffer;
  }
  int op = node->op;
  const char* text = node->left.s ? node->left.s : "";
  switch (op) {
    case DLPC_DOUBLE_QUOTED_KEYWORD:
    case DLPC_IDENTIFIER:
    case DLPC_STRING:
    case DLPC_KEYWORD:
    case DLPC_WILDCARD_KEYWORD:
      std::snprintf(buffer, size, "(%d)%s=%s", op, dl_print_criteria_token(op), text);
      break;
    case DLPC_SINGLE_QUOTED_KEYWORD:
      std::snprintf(buffer, size, "(%d)%s='%s'", op, dl_print_criteria_token(op), text);
      break;
    case DLPC_FLOAT:
    case DLPC_INTEGER:
      std::snprintf(buffer, size, "(%d)%s=%s", op, dl_print_criteria_token(op),
                    node->str ? node->str : "");
      break;
    default:
      if (op > 256) std::snprintf(buffer, size, "(%d)%s", op, dl_print_criteria_token(op));
      else std::snprintf(buffer, size, "(%d)'%c'", op, op);
      break;
  }
  return buffer;
}

extern "C" char* dl_print_criteria_node(const dl_node_t* node, char* buffer) {
  size_t need = 36;
  if (node && node->op == DLPC_FLOAT) need += node->str ? std::strlen(node->str) : 0;
  else if (node && node->op == DLPC_INTEGER) need += node->str ? std::strlen(node->str) : 0;
  else if (node && dl_criteria_node_is_terminal(node->op) && node->left.s)
    need += std::strlen(node->left.s);
  return dlpc_node_line(node, buffer, need);
}

namespace {

enum { kTrace, kWrite, kPrint };
const size_t kLineSize = 527;   // characters of a drawn line
const size_t kPrefixRestart = 48;

struct TreePrinter {
  int handle;
  int mode;
  dl_status_t* status;
};

bool write_tree_line(TreePrinter& p, const char* line) {
  if (p.mode == kTrace) {
    int rc = p.handle ? dl_ftrace_msg(p.handle, 0, "%s", line) : dl_trace_msg("%s", line);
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
    if (dl_fprintf(p.handle, 0, &local, "%s\n", line) < 0) {
      p.status->copy(&local);
      return false;
    }
    return true;
  }
  std::fprintf(p.handle == 1 ? stdout : stderr, "%s\n", line);
  return true;
}

// Draws the node reached with prefix p and branch mark m (',' right, '`'
// left, ' ' root): the right subtree above, the node, the left subtree below.
bool dlpc_print_crit_tree(TreePrinter& tp, const dl_node_t* n, std::string p, char m) {
  if (p.size() > kPrefixRestart) p.resize(1);
  size_t len = p.size();
  bool inner = n && !dl_criteria_node_is_terminal(n->op);
  if (inner && !dlpc_print_crit_tree(tp, n->right.np, p + "    ", ',')) return false;
  if (m == '`' && len > 0) p[len - 1] = ' ';

  std::string text(std::string::size_type(64), '\0');
  size_t need = 36 + (n && n->left.s && dl_criteria_node_is_terminal(n->op)
                          ? std::strlen(n->op == DLPC_FLOAT || n->op == DLPC_INTEGER
                                            ? (n->str ? n->str : "")
                                            : n->left.s)
                          : 0);
  text.resize(need);
  dlpc_node_line(n, &text[0], need);
  std::string line = p + m + "->" + text.c_str();
  if (line.size() > kLineSize - 1) line.resize(kLineSize - 1);
  if (!write_tree_line(tp, line.c_str())) return false;

  if (m == ',' && len > 0) p[len - 1] = '|';
  if (!inner) return true;
  return dlpc_print_crit_tree(tp, n->left.np, p + "   |", '`');
}

}  // namespace

extern "C" int dl_print_criteria_tree(int handle, const char* options, const dl_node_t* node,
                                      dl_status_t* status) {
  status->clear();
  if (!node) {
    DL_FAIL(status, DL_NULL_ARGUMENT);
    dl_status_text(status->msgs[0], "node");
    dl_status_text(status->msgs[1], "dl_print_criteria_tree");
    return status->error;
  }
  const char* opts = options ? options : "";
  if (std::strlen(opts) > DLPC_MAX_OPTIONS) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = static_cast<int>(std::strlen(opts) + 1);
    dl_status_text(status->context, "options");
    return status->error;
  }
  char copy[DLPC_MAX_OPTIONS + 1];
  std::strcpy(copy, opts);
  dl_options_t table[] = {
      {1, "TRACE", 0, 2, 0, nullptr, 0},
      {1, "WRITE", 0, 2, 0, nullptr, 0},
      {1, "PRINT", 0, 2, 0, nullptr, 0},
  };
  if (dl_process_options(copy, table, 3, status) < 0) return status->error;
  TreePrinter tp{handle, table[0].state ? kTrace : table[1].state ? kWrite : kPrint, status};
  if (tp.mode == kPrint && handle != 1 && handle != 2) {
    DL_FAIL(status, DL_BAD_HANDLE);
    status->info = handle;
    return status->error;
  }
  try {
    dlpc_print_crit_tree(tp, node, std::string(), ' ');
  } catch (const std::bad_alloc&) {
    DL_NOMEM(status, "tree line", 0);
  }
  return status->error;
}
