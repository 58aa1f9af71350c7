// Qualified object names, delimited lists with protected delimiters and
// test-script directives.

#include "dlparse.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "dlcommon.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlutstr.h"

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_trailing_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\b' || c == '\r' || c == '\f';
}

// The position of the character that closes the span opened at `open`, or
// null when none follows. Brackets nest with their own kind; a quote ends at
// its next occurrence.
const char* span_end(const char* open) {
  char o = *open;
  char c = dl_closing_char(o);
  if (c == o) return std::strchr(open + 1, c);
  int depth = 1;
  for (const char* p = open + 1; *p; ++p) {
    if (*p == o) {
      ++depth;
    } else if (*p == c && --depth == 0) {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int dl_parse_list(const char** list, const char* delimiter, const char* charsets,
                             char* value) {
  if (!list || !*list || !delimiter || !value) return DL_NULL_ARGUMENT;
  const char* p = *list;
  while (is_white(*p)) ++p;
  if (!*p) {
    *list = p;
    value[0] = '\0';
    return DL_END_OF_LIST;
  }
  const char* start = p;
  size_t dlen = std::strlen(delimiter);
  const char* end = nullptr;
  while (*p) {
    if (dlen && std::strncmp(p, delimiter, dlen) == 0) {
      end = p;
      break;
    }
    if (charsets && std::strchr(charsets, *p)) {
      const char* close = span_end(p);
      if (close) {
        p = close + 1;
        continue;
      }
    }
    ++p;
  }
  const char* stop = end ? end : p;
  size_t len = static_cast<size_t>(stop - start);
  while (len && is_trailing_white(start[len - 1])) --len;
  std::memcpy(value, start, len);
  value[len] = '\0';
  *list = end ? end + dlen : p;
  return 0;
}

// ---- qualified object names

namespace {

struct Span {
  const char* b;
  const char* e;
  size_t len() const { return static_cast<size_t>(e - b); }
  bool empty() const { return b == e; }
};

bool is_quote(char c) { return c == '\'' || c == '"'; }

Span trim(Span s) {
  while (s.b < s.e && is_white(*s.b)) ++s.b;
  while (s.e > s.b && is_white(s.e[-1])) --s.e;
  return s;
}

// Steps the quote state over one character: a quote opens a quoted run that
// only the same quote closes; the other kind inside it is ordinary.
void step_quote(char c, char* q) {
  if (*q) {
    if (c == *q) *q = 0;
  } else if (is_quote(c)) {
    *q = c;
  }
}

// The first character of `s` outside quotes that is in `set`, or s.e.
const char* find_outside(Span s, const char* set) {
  char q = 0;
  for (const char* p = s.b; p < s.e; ++p) {
    if (!q && std::strchr(set, *p)) return p;
    step_quote(*p, &q);
  }
  return s.e;
}

// The last character of `s` outside quotes that is in `set`, or null.
const char* find_last_outside(Span s, const char* set) {
  const char* last = nullptr;
  char q = 0;
  for (const char* p = s.b; p < s.e; ++p) {
    if (!q && std::strchr(set, *p)) last = p;
    step_quote(*p, &q);
  }
  return last;
}

bool quote_left_open(Span s) {
  char q = 0;
  for (const char* p = s.b; p < s.e; ++p) step_quote(*p, &q);
  return q != 0;
}

// Splits `s` at dots outside quotes into at most `max` parts; the number of
// parts found (max + 1 when there are more).
int split_dots(Span s, Span* parts, int max) {
  int n = 0;
  const char* start = s.b;
  for (;;) {
    const char* dot = find_outside(Span{start, s.e}, ".");
    if (n == max) return max + 1;
    parts[n++] = Span{start, dot};
    if (dot == s.e) return n;
    start = dot + 1;
  }
}

// A part whose first and last characters are the same quote loses them.
Span unquote(Span s) {
  if (s.len() >= 2 && is_quote(*s.b) && s.e[-1] == *s.b) return Span{s.b + 1, s.e - 1};
  return s;
}

void put(char* out, Span s) {
  if (!out) return;
  if (s.len()) std::memcpy(out, s.b, s.len());
  out[s.len()] = '\0';
}

int put_name(char* out, Span s) {
  s = unquote(s);
  if (s.len() > DL_PARSE_NAME_MAX) return DL_PART_TOO_LONG;
  put(out, s);
  return 0;
}

int put_spec(char* out, Span s, size_t limit, int error) {
  if (s.len() > limit) return error;
  put(out, s);
  return 0;
}

void clear_outputs(std::initializer_list<char*> outs) {
  for (char* o : outs)
    if (o) o[0] = '\0';
}

// Takes the next qualified name off *list. False when only blanks remain (the
// list pointer then rests on the NUL).
bool next_spec(const char** list, Span* item) {
  const char* p = *list;
  while (is_white(*p)) ++p;
  if (!*p) {
    *list = p;
    return false;
  }
  char* cursor = const_cast<char*>(p);
  char* end = dl_parse_next_spec(&cursor);
  *list = cursor;
  *item = trim(Span{p, end});
  return true;
}

// Splits a table part "tbl[part]" into its name and partition. The
// partition is the bracketed text at the end; "[" without a final "]" is an
// ordinary character.
int split_partition(Span s, Span* name, Span* part, int bad) {
  *name = s;
  *part = Span{s.e, s.e};
  if (s.empty() || s.e[-1] != ']') return 0;
  const char* open = find_outside(Span{s.b, s.e - 1}, "[");
  if (open == s.e - 1) return 0;
  if (open + 1 == s.e - 1) return bad;  // empty brackets
  *name = Span{s.b, open};
  *part = Span{open + 1, s.e - 1};
  return 0;
}

// The qualified parts of "[[[env.]db.]tbl[[part]].]name" with `max` parts
// at most; `bad` for an empty or surplus part.
struct Qualified {
  Span env{}, db{}, tbl{}, part{}, name{};
};

int split_qualified(Span s, int max, int bad, bool leading_empty_ok, Qualified* q) {
  Span parts[4];
  int n = split_dots(s, parts, max);
  if (n > max) return bad;
  for (int i = 0; i < n; ++i) {
    if (!trim(parts[i]).empty()) continue;
    if (i == 0 && n > 1 && leading_empty_ok) continue;
    return bad;
  }
  int i = n - 1;
  q->name = parts[i--];
  if (i >= 0 && max == 4) {
    if (split_partition(parts[i--], &q->tbl, &q->part, DL_PARSE_BAD_TABLE)) return DL_PARSE_BAD_TABLE;
  }
  if (i >= 0) q->db = parts[i--];
  if (i >= 0) q->env = parts[i--];
  return 0;
}

int put_parts(const Qualified& q, char* env, char* db, char* tbl, char* part) {
  int rc;
  if ((rc = put_name(env, q.env)) || (rc = put_name(db, q.db)) || (rc = put_name(tbl, q.tbl)) ||
      (rc = put_name(part, q.part)))
    return rc;
  return 0;
}

template <typename Parse>
int count_specs(const char* list, int* count, int end_of_list, Parse parse) {
  if (!count) return DL_NULL_ARGUMENT;
  *count = 0;
  if (!list) return end_of_list;
  for (;;) {
    int rc = parse(&list);
    if (rc == end_of_list) return 0;
    if (rc) return rc;
    ++*count;
  }
}

}  // namespace

extern "C" char* dl_parse_next_spec(char** cursor) {
  char* p = *cursor;
  char q = 0;
  for (; *p; ++p) {
    if (!q && *p == ',') break;
    step_quote(*p, &q);
  }
  *cursor = *p ? p + 1 : p;
  return p;
}

extern "C" int dl_parse_environment(const char** envlist, char* env, char* envspec) {
  clear_outputs({env});
  Span s;
  if (!envlist || !*envlist || !next_spec(envlist, &s)) return DL_PARSE_NO_ENVIRONMENT;
  int rc = put_name(env, s);
  if (!rc) rc = put_spec(envspec, s, DL_PARSE_NAME_MAX + 2, DL_PART_TOO_LONG);
  if (!rc && quote_left_open(s)) rc = DL_PARSE_OPEN_QUOTE;
  return rc;
}

extern "C" int dl_parse_database(const char** dblist, char* env, char* db, char* dbspec) {
  clear_outputs({env, db, dbspec});
  Span s;
  if (!dblist || !*dblist || !next_spec(dblist, &s)) return DL_PARSE_NO_DATABASE;
  Span parts[2];
  int n = split_dots(s, parts, 2);
  if (n > 2 || trim(parts[n - 1]).empty()) return DL_PARSE_BAD_DATABASE;
  int rc = put_spec(dbspec, s, DL_PARSE_DBSPEC_MAX, DL_PARSE_DBSPEC_TOO_LONG);
  if (!rc) rc = put_name(db, parts[n - 1]);
  if (!rc && n == 2) rc = put_name(env, parts[0]);
  if (!rc && quote_left_open(s)) rc = DL_PARSE_OPEN_QUOTE;
  return rc;
}

namespace {

// Splits "body[ alias]" at the first blank outside quotes. `bad` when the
// alias is preceded by a second blank, begins with "[" or is followed by a
// third word.
int split_alias(Span s, Span* body, Span* alias, int bad) {
  const char* blank = find_outside(s, " \t\n\v\f\r");
  *body = Span{s.b, blank};
  *alias = Span{s.e, s.e};
  if (blank == s.e) return 0;
  Span rest{blank + 1, s.e};
  if (rest.empty() || is_white(*rest.b) || *rest.b == '[') return bad;
  if (find_outside(rest, " \t\n\v\f\r") != rest.e) return bad;
  *alias = rest;
  return 0;
}

}  // namespace

extern "C" int dl_parse_table(const char** tablelist, char* env, char* db, char* tbl, char* part,
                              char* alias, char* tblspec) {
  clear_outputs({env, db, tbl, part, alias, tblspec});
  Span s;
  if (!tablelist || !*tablelist || !next_spec(tablelist, &s)) return DL_PARSE_NO_TABLE;
  Span body, al;
  int rc = split_alias(s, &body, &al, DL_PARSE_BAD_TABLE);
  if (rc) return rc;
  // The table is the last part: qualify it as "name" of a three-part name
  // whose partition belongs to the name itself.
  Span parts[3];
  int n = split_dots(body, parts, 3);
  if (n > 3) return DL_PARSE_BAD_TABLE;
  for (int i = 0; i < n; ++i)
    if (parts[i].empty() && !(i == 0 && n > 1)) return DL_PARSE_BAD_TABLE;
  Span name, partition;
  if ((rc = split_partition(parts[n - 1], &name, &partition, DL_PARSE_BAD_TABLE))) return rc;
  if (name.empty()) return DL_PARSE_BAD_TABLE;
  if ((rc = put_spec(tblspec, body, DL_PARSE_TBLSPEC_MAX, DL_PARSE_TBLSPEC_TOO_LONG)) ||
      (rc = put_name(tbl, name)) || (rc = put_name(part, partition)) ||
      (n >= 2 && (rc = put_name(db, parts[n - 2]))) ||
      (n == 3 && (rc = put_name(env, parts[0]))) || (rc = put_name(alias, al)))
    return rc;
  if (quote_left_open(s)) return DL_PARSE_OPEN_QUOTE;
  return 0;
}

namespace {

// Splits "[operation(]qualified[)][ alias]" of a qualified column name.
int split_column(Span s, Span* operation, Span* inner, Span* alias) {
  *operation = Span{s.b, s.b};
  const char* open = find_outside(s, "()");
  const char* rest = nullptr;
  if (open == s.e) {
    const char* blank = find_outside(s, " \t\n\v\f\r");
    *inner = Span{s.b, blank};
    rest = blank;
  } else {
    if (*open == ')') return DL_PARSE_PARENTHESIS;
    const char* close = find_outside(Span{open + 1, s.e}, "()");
    if (close == s.e || *close == '(') return DL_PARSE_PARENTHESIS;
    if (find_outside(Span{close + 1, s.e}, "()") != s.e) return DL_PARSE_PARENTHESIS;
    *operation = trim(Span{s.b, open});
    *inner = trim(Span{open + 1, close});
    rest = close + 1;
    if (rest < s.e && !is_white(*rest)) return DL_PARSE_BAD_COLUMN;
  }
  *alias = trim(Span{rest, s.e});
  if (find_outside(*alias, " \t\n\v\f\r") != alias->e) return DL_PARSE_BAD_COLUMN;
  return 0;
}

}  // namespace

extern "C" int dl_parse_column(const char** columnlist, char* env, char* db, char* tbl,
                               char* part, char* col, char* alias, char* operation,
                               char* colspec) {
  clear_outputs({env, db, tbl, part, col, alias, operation, colspec});
  Span s;
  if (!columnlist || !*columnlist || !next_spec(columnlist, &s)) return DL_PARSE_NO_COLUMN;
  Span op, inner, al;
  int rc = split_column(s, &op, &inner, &al);
  if (rc) return rc;
  Qualified q;
  if ((rc = split_qualified(inner, 4, DL_PARSE_BAD_COLUMN, false, &q))) return rc;
  Span name, partition;
  if (split_partition(q.name, &name, &partition, DL_PARSE_BAD_TABLE) || !partition.empty())
    return DL_PARSE_BAD_TABLE;
  if ((rc = put_spec(colspec, inner, DL_PARSE_COLSPEC_MAX, DL_PARSE_COLSPEC_TOO_LONG)) ||
      (rc = put_parts(q, env, db, tbl, part)) || (rc = put_name(col, q.name)) ||
      (rc = put_name(alias, al)) || (rc = put_name(operation, op)))
    return rc;
  if (quote_left_open(s)) return DL_PARSE_OPEN_QUOTE;
  return 0;
}

extern "C" int dl_parse_index(const char** indexlist, char* env, char* db, char* tbl, char* part,
                              char* idx, char* idxspec) {
  clear_outputs({env, db, tbl, part, idx, idxspec});
  Span s;
  if (!indexlist || !*indexlist || !next_spec(indexlist, &s)) return DL_PARSE_NO_INDEX;
  Qualified q;
  int rc = split_qualified(s, 4, DL_PARSE_BAD_INDEX, false, &q);
  if (rc) return rc;
  if ((rc = put_spec(idxspec, s, DL_PARSE_IDXSPEC_MAX, DL_PARSE_IDXSPEC_TOO_LONG)) ||
      (rc = put_parts(q, env, db, tbl, part)) || (rc = put_name(idx, q.name)))
    return rc;
  if (quote_left_open(s)) return DL_PARSE_OPEN_QUOTE;
  return 0;
}

extern "C" int dl_parse_full_index(const char* full_idx, char* ownerspec, char* tblspec,
                                   char* idx) {
  clear_outputs({ownerspec, tblspec, idx});
  if (!full_idx || !*full_idx) return DL_END_OF_LIST;
  Span s = trim(Span{full_idx, full_idx + std::strlen(full_idx)});
  if (s.empty()) return 0;
  const char* dot = find_last_outside(s, ".");
  Span name = dot ? Span{dot + 1, s.e} : s;
  if (find_outside(name, ")") != name.e) return DL_PARSE_BAD_TABLE;
  if (trim(name).empty()) return DL_PARSE_BAD_INDEX;
  int rc = put_name(idx, name);
  if (rc || !dot) return rc;
  Span head{s.b, dot};
  const char* close = find_last_outside(head, ")");
  Span table{close ? close + 1 : s.b, dot};
  if (trim(table).empty()) return DL_PARSE_BAD_INDEX;
  if (table.len() > DL_PARSE_TBLSPEC_MAX) return close ? DL_PART_TOO_LONG : DL_PARSE_TBLSPEC_TOO_LONG;
  put(tblspec, table);
  if (!close) return 0;
  const char* open = find_last_outside(Span{s.b, close}, "(");
  if (!open) return DL_PARSE_BAD_TABLE;
  Span owner{open + 1, close};
  if (owner.empty()) return DL_PARSE_BAD_TABLE;
  if (owner.len() > DL_PARSE_OWNERSPEC_MAX) return DL_PART_TOO_LONG;
  put(ownerspec, owner);
  return 0;
}

extern "C" int dl_parse_env_count(const char* envlist, int* count) {
  return count_specs(envlist, count, DL_PARSE_NO_ENVIRONMENT,
                     [](const char** l) { return dl_parse_environment(l, nullptr, nullptr); });
}

extern "C" int dl_parse_db_count(const char* dblist, int* count) {
  return count_specs(dblist, count, DL_PARSE_NO_DATABASE,
                     [](const char** l) { return dl_parse_database(l, nullptr, nullptr, nullptr); });
}

extern "C" int dl_parse_table_count(const char* tablelist, int* count) {
  return count_specs(tablelist, count, DL_PARSE_NO_TABLE, [](const char** l) {
    return dl_parse_table(l, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

extern "C" int dl_parse_column_count(const char* columnlist, int* count) {
  return count_specs(columnlist, count, DL_PARSE_NO_COLUMN, [](const char** l) {
    return dl_parse_column(l, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
  });
}

extern "C" int dl_parse_index_count(const char* indexlist, int* count) {
  return count_specs(indexlist, count, DL_PARSE_NO_INDEX, [](const char** l) {
    return dl_parse_index(l, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

extern "C" int dl_parse_list_count(const char* list, const char* delimiter, const char* charsets,
                                   int* count) {
  if (!count) return DL_NULL_ARGUMENT;
  *count = 0;
  if (!list || !delimiter) return DL_NULL_ARGUMENT;
  std::vector<char> value(std::strlen(list) + 1);
  for (;;) {
    int rc = dl_parse_list(&list, delimiter, charsets, value.data());
    if (rc == DL_END_OF_LIST) return 0;
    if (rc) return rc;
    ++*count;
  }
}

// ---- test-script directives

namespace {

enum {
  kSuspend, kResume, kQuiet, kVerbose, kRecover, kCompare, kEndCompare, kCommon, kEndCommon,
  kSection, kEndSection, kTest, kEndTest, kTestCleanup, kEndTestCleanup, kDirectiveRows
};

const dl_options_t kDirectiveTemplate[kDirectiveRows] = {
    {0, "SUSPEND", 0, 0, 0, nullptr, 0},      {0, "RESUME", 0, 0, 0, nullptr, 0},
    {0, "QUIET", 0, 0, 0, nullptr, 0},        {0, "VERBOSE", 0, 0, 0, nullptr, 0},
    {0, "RECOVER", 0, 0, 0, nullptr, 0},      {1, "COMPARE", 0, 0, 1, nullptr, 0},
    {1, "END_COMPARE", 0, 0, 0, nullptr, 0},  {2, "COMMON", 0, 0, 0, nullptr, 0},
    {2, "END_COMMON", 0, 0, 0, nullptr, 0},   {2, "SECTION", 0, 0, 1, nullptr, 0},
    {2, "END_SECTION", 0, 0, 0, nullptr, 0},  {2, "TEST", 0, 0, 1, nullptr, 0},
    {2, "END_TEST", 0, 0, 0, nullptr, 0},     {2, "TEST_CLEANUP", 0, 0, 0, nullptr, 0},
    {2, "END_TEST_CLEANUP", 0, 0, 0, nullptr, 0},
};

// Copies an option value into its field; a value longer than `max` fails
// with the option's name and value in the status.
template <size_t N>
int directive_value(char (&field)[N], const dl_options_t& row, size_t max, dl::Status* status) {
  static_assert(N > 0, "field");
  const char* value = row.data ? row.data : "";
  if (std::strlen(value) > max) {
    DL_FAIL(status, DL_OPT_BAD_SYNTAX);
    dl_status_text(status->msgs[0], row.option);
    dl_status_text(status->msgs[1], value);
    return status->error;
  }
  dl_strncpy(field, value, N);
  return 0;
}

}  // namespace

int dl_parse_directive(const char* command, dl_directive* d, dl::Status* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  status->count = 0;
  if (!d) return DL_NULL_ARG(status, "d");
  std::memset(d, 0, sizeof *d);
  if (!command) return 0;
  const char* p = command;
  while (is_white(*p)) ++p;
  if (*p != '<') return 0;
  const char* close = std::strchr(p, '>');
  if (!close) return 0;
  ++p;
  while (p < close && is_white(*p)) ++p;
  size_t len = static_cast<size_t>(close - p);
  if (len < 2) return 0;

  char* text = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, len + 1, 1, __FILE__, __LINE__));
  if (!text) return DL_NOMEM(status, "temp_option_list", len + 1);
  std::memcpy(text, p, len);
  text[len] = '\0';
  dl_options_t rows[kDirectiveRows];
  std::memcpy(rows, kDirectiveTemplate, sizeof rows);
  dl::Status engine(0);
  int words = dl_process_options(text, rows, kDirectiveRows, &engine);
  int rc = 0;
  if (words < 0) {
    DL_FAIL(status, DL_PRED_ERROR);
    status->info = engine.error;
    dl_status_text(status->buffer, engine.buffer[0] ? engine.buffer : engine.what());
    rc = status->error;
  } else {
    int* flags[kDirectiveRows] = {&d->suspend,     &d->resume,      &d->quiet,      &d->verbose,
                                  &d->recover,     &d->compare,     &d->end_compare,
                                  &d->start_common, &d->end_common, &d->section,
                                  &d->end_section, &d->test,        &d->end_test,
                                  &d->test_cleanup, &d->end_test_cleanup};
    for (int r = 0; r < kDirectiveRows; ++r) {
      if (!rows[r].state) continue;
      *flags[r] = 1;
      ++status->count;
    }
    if ((d->compare && directive_value(d->compare_options, rows[kCompare], 256, status)) ||
        (d->section && directive_value(d->section_name, rows[kSection], 255, status)) ||
        (d->test && directive_value(d->test_name, rows[kTest], 65, status))) {
      rc = status->error;
    } else if (d->recover && !d->section && !d->test) {
      uint64_t count = status->count;
      DL_FAIL(status, DL_PRED_ERROR);
      status->count = count;
      dl_status_text(status->buffer, "RECOVER w/o SECTION or TEST");
      rc = status->error;
    }
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, text, __FILE__, __LINE__);
  return rc;
}
