// The SQL formatter's entry points: formatting a tree, reformatting a
// statement text, one select item; the stripping rewrites and the short
// identifications; the separately formatted AS query of a definition.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dlmem.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dlpssym.h"

namespace {

// Stripping placeholders: shared leaves that no formatter changes.
char kColText[] = "col";
char kValText[] = "val";
char kDateText[] = "1/1/1901";
char kZeroText[] = "0";
long num_val = 0;
dl_node_t col_node = {DLP_LITSTRING, {kColText}, {nullptr}, kColText};

const int kAsFirstSize = 10240;  // first buffer of a separately formatted query

bool is_terminal(const dl_node_t* n) { return n && dl_NodeIsTerminal(n->op); }

// ---- Identification ----

bool has_code(const dl_node_t* n, int a, int b, int c, int d) {
  if (!n) return false;
  if (n->op == a || n->op == b || n->op == c || n->op == d) return true;
  if (is_terminal(n)) return false;
  return has_code(n->left.np, a, b, c, d) || has_code(n->right.np, a, b, c, d);
}

int strip_word(dlp_fmtsql* f, const char* w) { return dlp_print_buffer(f, w, 0, ' '); }

int maintenance_target(dlp_fmtsql* f, const dl_node_t* kind) {
  const dl_node_t* target = kind && !is_terminal(kind) ? kind->left.np : nullptr;
  if (!target) return f->error;
  switch (target->op) {
    case DLP_RW_DATABASE: return strip_word(f, "FOR <DATABASE>");
    case DLP_RW_INDEX: return strip_word(f, "FOR <INDEX>");
    case DLP_RW_TABLE: return strip_word(f, "FOR <TABLE>");
    case DLP_RW_TABLES: return strip_word(f, "FOR <TABLES>");
    default: return f->error;
  }
}

bool is_maintenance_kind(int op) {
  switch (op) {
    case DLP_RW_DELIMITED: case DLP_RW_INDEXES: case DLP_RW_POWERSEARCH:
    case DLP_RW_ROLLUPS: case DLP_RW_STATISTICS: case DLP_RW_TEXT:
      return true;
    default:
      return false;
  }
}

// ---- Collapsing white space of an unparsable statement ----

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void collapse(const char* in, char* out, int escape) {
  char quote = 0;
  size_t o = 0;
  bool pending = false;
  for (size_t i = 0; in[i]; ++i) {
    char c = in[i];
    bool esc = escape && i > 0 && in[i - 1] == static_cast<char>(escape);
    if (quote) {
      out[o++] = c;
      if (c == quote && !esc) quote = 0;
      continue;
    }
    if (is_white(c)) {
      pending = o > 0;
      continue;
    }
    if (pending) out[o++] = ' ';
    pending = false;
    if ((c == '\'' || c == '"') && !esc) quote = c;
    out[o++] = c;
  }
  if (pending) out[o++] = ' ';
  out[o] = '\0';
}

bool word_eq(const char* w, size_t len, const char* word) {
  if (strlen(word) != len) return false;
  for (size_t i = 0; i < len; ++i)
    if (toupper(static_cast<unsigned char>(w[i])) != word[i]) return false;
  return true;
}

// Masks, in a collapsed statement, the token after PASSWORD and, in START
// and CONNECT, the password after the "/" that follows AS: the text of an
// unparsable statement reaches traces and files too.
std::string mask_passwords(const char* text) {
  std::string out;
  size_t len = strlen(text);
  bool start = false, as_seen = false, mask_next = false, slash_next = false;
  size_t i = 0;
  int index = 0;
  while (i < len) {
    if (text[i] == ' ') {
      out += ' ';
      ++i;
      continue;
    }
    size_t b = i;
    char quote = 0;
    while (i < len && (quote || text[i] != ' ')) {
      if (quote && text[i] == quote) quote = 0;
      else if (!quote && (text[i] == '\'' || text[i] == '"')) quote = text[i];
      ++i;
    }
    const char* w = text + b;
    size_t wl = i - b;
    if (index++ == 0) start = word_eq(w, wl, "START") || word_eq(w, wl, "CONNECT");
    if (mask_next || slash_next) {
      bool q = wl >= 2 && (w[0] == '\'' || w[0] == '"');
      out += q ? std::string(1, w[0]) + DLP_SECRET_TEXT + std::string(1, w[0]) : DLP_SECRET_TEXT;
      mask_next = slash_next = false;
      continue;
    }
    if (word_eq(w, wl, "PASSWORD")) mask_next = true;
    if (start && word_eq(w, wl, "AS")) as_seen = true;
    const char* slash = start && as_seen ? static_cast<const char*>(memchr(w, '/', wl)) : nullptr;
    if (slash) {
      out.append(w, static_cast<size_t>(slash - w) + 1);
      if (slash + 1 < w + wl) out += DLP_SECRET_TEXT;
      else slash_next = true;
      continue;
    }
    out.append(w, wl);
  }
  return out;
}

// Frees a statement call's working storage on every path.
struct StatementStorage {
  char* options = nullptr;
  char* text = nullptr;
  char* collapsed = nullptr;
  int handle = 0;
  ~StatementStorage() {
    dl_mem_ifree(DL_MEM_DATA_HANDLE, options, "dlprssql", __LINE__);
    dl_mem_ifree(DL_MEM_DATA_HANDLE, text, "dlprssql", __LINE__);
    dl_mem_ifree(DL_MEM_DATA_HANDLE, collapsed, "dlprssql", __LINE__);
    if (handle) dl_mem_idel_handle(handle, "dlprssql", __LINE__);
  }
};

char* alloc_text(size_t size, const char* what, dl_status_t* st, const char* routine, int line) {
  auto* p = static_cast<char*>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, size, 1, "dlprssql", line));
  if (!p) dl_status_nomem(st, what, size, __FILE__, routine, line);
  return p;
}

// The caller's options, then the statement's own SQL_SYNTAX and SQL_ESCAPE
// words: of repeated options the option reader keeps the last, so the
// statement's dialect wins over the caller's.
char* statement_options(const char* statement, const char* options, dl_status_t* st) {
  const char* clause = dl_get_sql_options(statement);
  size_t clen = clause ? strlen(clause) : 0;
  size_t olen = strlen(options);
  char* out = alloc_text(2 * clen + olen + 3, "local_options", st, "dl_format_sql_statement",
                         __LINE__);
  if (!out || !clause) {
    if (out) memcpy(out, options, olen + 1);
    return out;
  }
  memcpy(out, options, olen);
  size_t at = olen;
  for (const char* word : {"SQL_SYNTAX", "SQL_ESCAPE"}) {
    out[at] = ' ';
    int n = dl_extract_option(clause, out + at + 1, word);
    if (n > 0) at += static_cast<size_t>(n) + 1;
  }
  out[at] = '\0';
  return out;
}

int fill_null(dl_status_t* st, const char* routine, int line) {
  if (!st) return DL_PRS_NULL_ARGUMENT;
  dl_status_fail(st, DL_PRS_NULL_ARGUMENT, __FILE__, routine, line);
  return st->error;
}

// The growing copy of a separately formatted text into as_stmt.
int keep_as_text(dlp_fmtsql* f, const char* text) {
  size_t len = strlen(text);
  if (static_cast<size_t>(f->as_size) < len + 2) {
    auto* p = static_cast<char*>(dl_mem_irealloc(DL_MEM_DATA_HANDLE, f->as_stmt, len + 2, 1,
                                                 "dlprssql", __LINE__));
    if (!p) {
      f->failed_bytes = len + 2;
      f->error = DL_NO_MEMORY;
      return f->error;
    }
    f->as_stmt = p;
    f->as_size = static_cast<int>(len + 2);
  }
  memcpy(f->as_stmt, text, len + 1);
  return 0;
}

int format_as_into(dlp_fmtsql* f, dl_node_t* node, const char* opts, dl_status_t* st, int size,
                   char* buf) {
  st->init();
  if (dlp_subquery(node)) return dl_format_sql_tree(node, opts, st, size, buf);
  const char* text = node->left.s ? node->left.s : (node->str ? node->str : "");
  return dl_format_sql_statement(text, opts, st, size, buf);
}

}  // namespace

// ---- Formatting a tree ----

int dlp_format_tree(dl_node_t* node, dl_status_t* status, int bufsize, char* buffer,
                    dlp_fmtsql* f) {
  static const char kRoutine[] = "dlp_format_tree";
  const char* ident = dl_get_sql_identifier(node);
  if (f->kt_extension && node->op == f->kt_extension) node = node->left.np;
  f->treetop = node;
  int room = bufsize - 1;
  if (f->output == DLP_FMT_TO_BUFFER && buffer && room > 0) {
    f->buffer = buffer;
    f->userbuf = 1;
    f->maxsize = room;
    f->used = 0;
    buffer[0] = '\0';
  } else if (dlp_check_bufsize(f, 0)  /* a first buffer of 1024 bytes */) {
    int rc = dlp_fill_fmtsql_error(f, status, kRoutine);
    dlp_release_fmtsql(f);
    return rc;
  }
  dlp_check_bufsize(f, f->startcol + 2);
  if (!f->error) {
    memset(f->buffer, ' ', static_cast<size_t>(f->startcol));
    f->used = f->startcol;
    f->buffer[f->used] = '\0';
    f->colpos = f->startcol;
  }
  if (f->strip_sql & DLP_STRIP_IDENTIFY) {
    dlp_print_res_word(f, ident ? ident : "UNKNOWN", 0, ' ');
    if (f->strip_sql & (DLP_STRIP_SHORT | DLP_STRIP_MEDIUM) & ~DLP_STRIP_IDENTIFY)
      dlp_format_strip_sql(f, node);
  } else if (node) {
    int root = f->treetop->op;
    if (root == DLP_RW_ATTACH || root == DLP_RW_CREATE || root == DLP_RW_START ||
        root == DLP_RW_STOP) {
      f->create_drop = 1;
      f->tab = 30;
      f->indent = 1;
    } else {
      f->tab = 12;
      f->indent = 2;
    }
    if (f->strip_sql & DLP_STRIP_ALL) dlp_strip_sql(f, node);
    dlp_format_node(f, node, 0, ' ');
  }
  if (!f->error) {
    while (f->used > f->startcol &&
           (f->buffer[f->used - 1] == ' ' || f->buffer[f->used - 1] == '\n'))
      --f->used;
    f->buffer[f->used] = '\0';
    if (f->terminator) dlp_sprintf(f, "%c", f->terminator);
    if (f->executecmd[0] == '\n')
      dlp_sprintf(f, "%s", f->executecmd);
    else if (f->executecmd[0] == '\b')
      dlp_sprintf(f, "%s", f->executecmd + 1);
    else if (f->executecmd[0])
      dlp_sprintf(f, "\n%s", f->executecmd);
  }
  int rc = dlp_output_fmtsql(f, status, buffer, room, kRoutine);
  if (!rc) dl_status_text(status->msgs[0], ident ? ident : "");
  dlp_release_fmtsql(f);
  return rc;
}

extern "C" int dl_format_sql_tree(dl_node_t* node, const char* options, dl_status_t* status,
                                  int bufsize, char* buffer) {
  dlp_fmtsql f;
  memset(&f, 0, sizeof f);
  if (buffer && bufsize > 0) buffer[0] = '\0';
  if (!node || !status || !options) return fill_null(status, "dl_format_sql_tree", __LINE__);
  status->clear();
  if (!dlp_init_fmtsql_options(options, status, &f)) {
    if (f.output == DLP_FMT_TO_BUFFER && (!buffer || bufsize < 1)) {
      dl_status_null_arg(status, "buffer", "dl_format_sql_tree", __FILE__, __LINE__);
    } else {
      dlp_format_tree(node, status, bufsize, buffer, &f);
    }
  }
  dlp_close_fmtsql_file(&f, status);
  return status->error;
}

// ---- Reformatting a statement ----

namespace {

int format_statement(const char* statement, const char* options, dl_status_t* st, int bufsize,
                     char* buffer, dlp_fmtsql* f, StatementStorage& ss) {
  static const char kRoutine[] = "dl_format_sql_statement";
  ss.options = statement_options(statement, options, st);
  if (!ss.options) return st->error;
  if (dlp_read_fmtsql_options(ss.options, st, f, true)) return st->error;
  if (f->output == DLP_FMT_TO_BUFFER && (!buffer || bufsize < 1))
    return dl_status_null_arg(st, "buffer", kRoutine, __FILE__, __LINE__);
  const char* text = statement;
  if (f->kt_extension) {
    const char* word = dl_print_sql_word(f->kt_extension);
    size_t size = strlen(word) + strlen(statement) + 5;
    ss.text = alloc_text(size, "extension", st, kRoutine, __LINE__);
    if (!ss.text) return st->error;
    snprintf(ss.text, size, "KT_%s %s", word, statement);
    text = ss.text;
  }
  char parser_options[300];
  dl_status_t local;
  local.init();
  if (dl_format_sql_options(parser_options, 258, &local, f->sql_syntax, f->sql_escape)) {
    st->copy(&local);
    return st->error;
  }
  strcat(parser_options, " KEEP_OPTIONS");
  dl_node_t* root = nullptr;
  if (dl_parse_sql(text, parser_options, st, &ss.handle, &root) == 0)
    return dlp_format_tree(root, st, bufsize, buffer, f);
  if (f->format != 2) return st->error;
  st->error = 0;
  size_t len = strlen(statement);
  ss.collapsed = alloc_text(len + 2, "local_buffer", st, kRoutine, __LINE__);
  if (!ss.collapsed) return st->error;
  collapse(statement, ss.collapsed, f->sql_escape);
  if (!f->keep_passwords) {
    std::string masked;
    try {
      masked = mask_passwords(ss.collapsed);
    } catch (const std::bad_alloc&) {
      return dl_status_nomem(st, "local_buffer", len * 2, __FILE__, kRoutine, __LINE__);
    }
    dl_mem_ifree(DL_MEM_DATA_HANDLE, ss.collapsed, "dlprssql", __LINE__);
    ss.collapsed = alloc_text(masked.size() + 1, "local_buffer", st, kRoutine, __LINE__);
    if (!ss.collapsed) return st->error;
    memcpy(ss.collapsed, masked.c_str(), masked.size() + 1);
  }
  st->clear();
  f->buffer = ss.collapsed;
  f->userbuf = 1;  // not the formatter's to free
  f->used = static_cast<int>(strlen(ss.collapsed));
  f->maxsize = f->used + 1;
  return dlp_output_fmtsql(f, st, buffer, bufsize - 1, "dlp_strip_whitespaces");
}

}  // namespace

extern "C" int dl_format_sql_statement(const char* statement, const char* options,
                                       dl_status_t* status, int bufsize, char* buffer) {
  dlp_fmtsql f;
  memset(&f, 0, sizeof f);
  if (buffer && bufsize > 0) buffer[0] = '\0';
  if (!statement || !status || !options)
    return fill_null(status, "dl_format_sql_statement", __LINE__);
  status->clear();
  size_t olen = strlen(options);
  if (olen > DLP_FMT_OPTIONS_MAX) {
    dl_status_fail(status, DL_ARG_LIST_TOO_LONG, __FILE__, "dl_format_sql_statement", __LINE__);
    dl_status_text(status->msgs[0], "options");
    status->data[0] = static_cast<int>(olen > 0x7fffffff ? 0x7fffffff : olen);
    status->data[1] = DLP_FMT_OPTIONS_MAX;
    return status->error;
  }
  {
    StatementStorage ss;
    format_statement(statement, options, status, bufsize, buffer, &f, ss);
  }
  dlp_close_fmtsql_file(&f, status);
  return status->error;
}

// ---- One select item ----

extern "C" int dl_node_select_item(const char* sql, const char* options, dl_status_t* status,
                                   int item_num, int buffer_size, char* buffer) {
  static const char kRoutine[] = "dl_node_select_item";
  if (!sql || !status) return fill_null(status, kRoutine, __LINE__);
  status->clear();
  StatementStorage ss;
  dl_node_t* root = nullptr;
  if (dl_parse_sql(sql, options ? options : "", status, &ss.handle, &root)) return status->error;
  if (!root || root->op != DLP_RW_SELECT) {
    dl_status_fail(status, DL_FMT_NOT_SELECT, __FILE__, kRoutine, __LINE__);
    return status->error;
  }
  dl_node_t* list = dlp_get_itemlist_node(root->left.np);
  dl_node_t** items = nullptr;
  int count = 0;
  if (dl_gather_listitems(list, &items, &count, status)) return status->error;
  dl_node_t* item = item_num >= 0 && item_num < count ? items[item_num] : nullptr;
  dl_mem_ifree(DL_MEM_DATA_HANDLE, items, "dlprssql", __LINE__);
  if (!item) {
    dl_status_fail(status, DL_TBL_COLUMN_NOT_FOUND, __FILE__, kRoutine, __LINE__);
    status->info = item_num;
    snprintf(status->buffer, sizeof status->buffer, "select item %d of %d", item_num, count);
    return status->error;
  }
  return dl_format_sql_tree(item, "UNFORMATTED", status, buffer_size, buffer);
}

// ---- Stripping ----

void dlp_strip_sql_criteria(dl_node_t* n) {
  while (n) {
    switch (n->op) {
      case DLP_INTEGER: case DLP_BIG_INTEGER: case DLP_FLOAT:
        n->op = DLP_INTEGER;
        n->left.i = &num_val;
        n->str = kZeroText;
        return;
      case DLP_IDSTRING: case DLP_LITSTRING: case DLP_BITSTRING: case DLP_IVLSTRING:
        n->op = DLP_LITSTRING;
        n->left.s = kValText;
        n->str = kValText;
        return;
      case DLP_DATESTRING:
        n->op = DLP_LITSTRING;
        n->left.s = kDateText;
        n->str = kDateText;
        return;
      default:
        break;
    }
    if (dl_NodeIsTerminal(n->op)) return;
    dlp_strip_sql_criteria(n->left.np);
    n = n->right.np;
  }
}

void dlp_strip_sql(dlp_fmtsql* f, dl_node_t* n) {
  for (; n && !dl_NodeIsTerminal(n->op); n = n->right.np) {
    switch (n->op) {
      case DLP_RW_SELECT:
        if (f->strip_sql & DLP_STRIP_SELECT_ITEMS) n->left.np = &col_node;
        else dlp_strip_sql(f, n->left.np);
        break;
      case DLP_RW_GROUP:
        if (f->strip_sql & DLP_STRIP_GROUP_BY) n->left.np = &col_node;
        break;
      case DLP_RW_ORDER:
        if (f->strip_sql & DLP_STRIP_ORDER_BY) n->left.np = &col_node;
        break;
      case DLP_RW_WHERE:
        if (f->strip_sql & DLP_STRIP_CRITERIA) dlp_strip_sql_criteria(n->left.np);
        break;
      default:
        dlp_strip_sql(f, n->left.np);
        break;
    }
  }
}

void dlp_strip_sql_item(const dl_node_t* n, int* type) {
  if (has_code(n, DLP_RW_AVG, DLP_RW_MAX, DLP_RW_MIN, DLP_RW_SUM)) *type |= 2;
  if (has_code(n, DLP_RW_COUNT, DLP_RW_COUNT, DLP_RW_COUNT, DLP_RW_COUNT)) *type |= 1;
}

int dlp_format_strip_sql(dlp_fmtsql* f, dl_node_t* n) {
  bool medium = (f->strip_sql & DLP_STRIP_MEDIUM) == DLP_STRIP_MEDIUM;
  while (n && !f->error && !dl_NodeIsTerminal(n->op)) {
    switch (n->op) {
      case DLP_RW_SELECT: {
        int count = 0;
        dl_node_t** items = dlp_gather_listitems(f, dlp_get_itemlist_node(n->left.np), &count);
        if (f->error) return f->error;
        int type = 0;
        for (int i = 0; i < count; ++i) dlp_strip_sql_item(items[i], &type);
        dl_mem_ifree(DL_MEM_DATA_HANDLE, items, "dlprssql", __LINE__);
        strip_word(f, (type & 2) ? "<AGGREGATIONS>" : (type & 1) ? "<COUNTS>" : "<COLUMNS>");
        if (!medium) return f->error;
        n = n->right.np;
        continue;
      }
      case DLP_RW_UNION: case DLP_RW_EXCEPT: case DLP_RW_INTERSECT: {
        dl_node_t* left = n->left.np;
        if (left && (left->op == DLP_RW_ALL || left->op == DLP_RW_DISTINCT)) left = left->left.np;
        n = left;
        continue;
      }
      case DLP_RW_INTO: case DLP_RW_WHERE: case DLP_RW_GROUP: case DLP_RW_ORDER:
        if (!medium) return f->error;
        strip_word(f, n->op == DLP_RW_INTO ? "/ INTO" : n->op == DLP_RW_WHERE ? "/ WHERE"
                      : n->op == DLP_RW_GROUP ? "/ GROUP" : "/ ORDER");
        n = n->right.np;
        continue;
      case DLP_RW_LOAD:
        if (medium) maintenance_target(f, n->left.np);
        return f->error;
      case DLP_RW_UPDATE:
        if (n->left.np && is_maintenance_kind(n->left.np->op)) {
          if (medium) maintenance_target(f, n->left.np);
          return f->error;
        }
        break;
      default:
        break;
    }
    dlp_format_strip_sql(f, n->left.np);
    n = n->right.np;
  }
  return f->error;
}

// ---- The AS query of a definition ----

int dlp_create_as_stmt(dlp_fmtsql* f, dl_node_t* node) {
  if (f->error) return f->error;
  if (!node) return 0;
  char opts[600];
  dl_status_t st;
  st.init();
  if (dl_format_sql_options(opts, 300, &st, f->sql_syntax, f->sql_escape)) {
    f->error = st.error;
    return f->error;
  }
  size_t at = strlen(opts);
  const size_t base = at;
  auto add = [&](const char* fmt, auto... args) {
    at += static_cast<size_t>(snprintf(opts + at, sizeof opts - at, fmt, args...));
  };
  if (f->format == 2) {
    add(" UNFORMATTED");
  } else {
    add(" INDENT=%d", f->startcol + f->indent + 1);
    if (f->pagewidth) add(" PAGEWIDTH=%d", f->pagewidth + 1);
    if (f->eol_char) add(" CONTINUATION=\"%c\"", f->eol_char);
    if (f->streol_char) add(" STRING_CONTINUATION=\"%c\"", f->streol_char);
  }
  add(f->reserved == 1 ? " RESERVEDWORDS=LOWER"
                       : f->reserved == 2 ? " RESERVEDWORDS=PROPER" : " RESERVEDWORDS=UPPER");
  if (f->format == 1) add(" COMPRESSED");

  auto* buf = static_cast<char*>(
      dl_mem_imalloc(DL_MEM_DATA_HANDLE, kAsFirstSize, 1, "dlprssql", __LINE__));
  if (!buf) {
    f->failed_bytes = kAsFirstSize;
    f->error = DL_NO_MEMORY;
    return f->error;
  }
  int rc = format_as_into(f, node, opts, &st, kAsFirstSize, buf);
  if (rc >= DL_PRS_ERROR && rc <= DL_PRS_BIG_INTEGER && !dlp_subquery(node)) {
    // A query text that does not parse is kept as written, its white space
    // collapsed, rather than failing the whole definition.
    at = base;
    opts[at] = '\0';
    add(" UNFORMATTED");
    rc = format_as_into(f, node, opts, &st, kAsFirstSize, buf);
  }
  if (rc == DL_BUFFER_TOO_SMALL) {
    int need = st.info + 10;
    dl_mem_ifree(DL_MEM_DATA_HANDLE, buf, "dlprssql", __LINE__);
    buf = static_cast<char*>(
        dl_mem_imalloc(DL_MEM_DATA_HANDLE, static_cast<size_t>(need), 1, "dlprssql", __LINE__));
    if (!buf) {
      f->failed_bytes = static_cast<size_t>(need);
      f->error = DL_NO_MEMORY;
      return f->error;
    }
    rc = format_as_into(f, node, opts, &st, need, buf);
  }
  if (rc) f->error = rc;
  else keep_as_text(f, buf);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, buf, "dlprssql", __LINE__);
  return f->error;
}
