// Qualification criteria: splitting, formatting one term, and the character
// and word tests.

#include "dlprscrt.h"

#include <strings.h>

#include <cstring>

#include "dldata.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dlutstr.h"

namespace {

bool starts_with_nocase(const char* s, const char* prefix) {
  return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

extern "C" bool dl_is_qualify_filename(const char* string, int qualify_mode) {
  if (!string) return false;
  if (string[0] == '$' || string[0] == '&') return true;
  if (qualify_mode != DL_QUALIFY_PARSER) return false;
  return starts_with_nocase(string, "QVLID(") || starts_with_nocase(string, "FILE(") ||
         starts_with_nocase(string, "SEGMENT('") || starts_with_nocase(string, "SEGMENT(\"");
}

extern "C" bool dl_is_qualify_wildcard(char c, const dl_wildcards_t* wildcards, int qualify_mode) {
  if (!wildcards || c == '\0') return false;
  if (c == wildcards->any_char || c == wildcards->single_char) return true;
  return qualify_mode != DL_QUALIFY_VK_FIND && c == wildcards->single_digit;
}

extern "C" bool dl_is_qualify_special(const char* string, int position, bool quote_wilds,
                                      int qualify_mode, const dl_wildcards_t* wildcards) {
  if (!string || position < 0 || static_cast<size_t>(position) >= std::strlen(string))
    return false;
  unsigned char c = static_cast<unsigned char>(string[position]);
  if (c >= 0x80 || is_ascii_alnum(c)) return false;
  if (!quote_wilds && dl_is_qualify_wildcard(static_cast<char>(c), wildcards, qualify_mode))
    return false;
  if (position > 0 && dl_is_qualify_filename(string, qualify_mode)) return false;
  char prev = position > 0 ? string[position - 1] : '\0';
  char next = string[position + 1];
  switch (c) {
    case ' ': case '\'': case '(': case ')': case ',': case '<': case '>': case '[': case ']':
    case '|':
      return true;
    case '$': case '&':
      return position == 0;
    case '=':
      return position > 0 && (prev == '<' || prev == '>' || prev == '!');
    case '/':
      return next == '*' || (position > 0 && prev == '*');
    case '*':
      return next == '/' || (position > 0 && prev == '/');
    default:
      return false;
  }
}

// ---- Splitting and formatting criteria ----

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

// The index of the ')' matching the '(' at text[0] within [0, len), with
// parentheses inside double quotes ignored; len when the search runs out.
size_t matching_paren(const char* text, size_t len) {
  int depth = 1;
  bool quoted = false;
  for (size_t i = 1; i < len; ++i) {
    char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      ++depth;
    } else if (!quoted && c == ')' && --depth == 0) {
      return i;
    }
  }
  return len;
}

bool word_start(const char* text, const char* p) {
  if (p == text) return true;
  unsigned char prev = static_cast<unsigned char>(p[-1]);
  return !(prev >= 0x80 || (prev >= '0' && prev <= '9') || (prev >= 'a' && prev <= 'z') ||
           (prev >= 'A' && prev <= 'Z') || prev == '_');
}

int leading_relop(const char* p) {
  if (p[0] == '>') return p[1] == '=' ? DLP_GE : DLP_GT;
  if (p[0] == '<') return p[1] == '=' ? DLP_LE : DLP_LT;
  if (starts_with_nocase(p, "BETWEEN ")) return DLP_RW_BETWEEN;
  if (starts_with_nocase(p, "IN") && (p[2] == ' ' || p[2] == '(')) return DLP_RW_IN;
  return DLP_EQ;
}

// A blank at depth 0 outside double quotes after the leading comparison:
// the text holds more than one term.
bool has_interior_blank(const char* text) {
  int depth = 0;
  bool quoted = false;
  for (const char* p = text; *p;) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      ++p;
      continue;
    }
    if (!quoted && word_start(text, p)) {
      if (starts_with_nocase(p, "NOT ")) {
        p += 4;
        continue;
      }
      if (starts_with_nocase(p, "IN (")) {
        p += 3;
        continue;
      }
    }
    if (!quoted) {
      if (c == '(') ++depth;
      else if (c == ')') --depth;
      else if (c == ' ' && depth == 0) return true;
    }
    ++p;
  }
  return false;
}

char* data_alloc(size_t size) {
  return static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, size, 0, __FILE__, __LINE__));
}

void data_free(char* p) {
  if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
}

// A bounded text under construction; `size` is at least the worst case the
// caller computed, so appends never cut.
struct Out {
  char* text;
  size_t size;
  size_t used;
  void add(const char* s, size_t n) {
    if (used + n >= size) n = used < size ? size - used - 1 : 0;
    std::memcpy(text + used, s, n);
    used += n;
    text[used] = '\0';
  }
  void add(const char* s) { add(s, std::strlen(s)); }
};

bool is_number_text(const char* v, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (!std::strchr("0123456789+-.eE", v[i])) return false;
  return true;
}

void add_value(Out* out, const char* v, size_t n, bool is_literal, bool quote_needed) {
  bool boolean = (n == 4 && strncasecmp(v, "TRUE", 4) == 0) ||
                 (n == 5 && strncasecmp(v, "FALSE", 5) == 0);
  bool quote = is_literal && (quote_needed || !(is_number_text(v, n) || boolean));
  if (quote) out->add("'", 1);
  out->add(v, n);
  if (quote) out->add("'", 1);
}

// " between a and b"; false when the words do not have that shape.
bool between_form(const char* v, bool negated, bool is_literal, bool quote_needed, Out* out) {
  const char* list = skip_blanks(v + 8);
  size_t room = std::strlen(list) + 1;
  char* word = data_alloc(room);
  if (!word) return false;
  if (negated) out->add(" not");
  out->add(" between ");
  bool ok = true;
  for (int n = 0; *list; ++n) {
    int len = dl_strtok(&list, word, " ");
    if (n == 0 || n == 2) {
      add_value(out, word, static_cast<size_t>(len), is_literal, quote_needed);
    } else if (n == 1 && dl_locale_stricmp(word, "AND") == 0) {
      out->add(" and ");
    } else {
      ok = false;
      break;
    }
  }
  data_free(word);
  return ok;
}

// " in (a,b)" for "IN (a, b)" whose first ')' ends the text; false otherwise.
bool in_form(const char* v, bool negated, bool is_literal, bool quote_needed, Out* out) {
  if (!starts_with_nocase(v, "IN")) return false;
  const char* open = v + 2;
  if (*open == ' ') ++open;
  if (*open != '(') return false;
  const char* close = std::strchr(v, ')');
  if (!close || close[1] != '\0') return false;
  if (negated) out->add(" not");
  out->add(" in (");
  bool any = false;
  for (const char* p = open + 1; p < close;) {
    size_t n = std::strcspn(p, "), ");
    if (p + n > close) n = static_cast<size_t>(close - p);
    if (n) {
      add_value(out, p, n, is_literal, quote_needed);
      out->add(",", 1);
      any = true;
    }
    p += n + (p + n < close ? 1 : 0);
  }
  if (any) out->text[--out->used] = '\0';
  out->add(")", 1);
  return true;
}

}  // namespace

extern "C" int dlpc_remove_outer_parens(char* text) {
  if (!text) return 0;
  int count = 0;
  while (text[0] == '(') {
    size_t len = std::strlen(text);
    size_t match = matching_paren(text, len);
    if (match < len && match != len - 1) break;
    if (match == len - 1 || text[len - 1] == ')') {
      std::memmove(text, text + 1, len - 2);
      text[len - 2] = '\0';
    } else if (len > 3 && std::strcmp(text + len - 3, "...") == 0) {
      std::memmove(text, text + 1, len);
    } else {
      break;
    }
    ++count;
  }
  return count;
}

extern "C" void dl_parse_qualify_criteria(const char* criteria, int* leading_op, int* leading_not,
                                          int* relop, int* interior_op, char* crit_arg) {
  *leading_op = *leading_not = *relop = *interior_op = 0;
  if (!criteria) {
    if (crit_arg) crit_arg[0] = '\0';
    return;
  }
  const char* p = skip_blanks(criteria);
  size_t len = std::strlen(p);
  while (len >= 2 && p[0] == '(') {
    size_t match = matching_paren(p, len);
    if (match != len - 1 && !(match == len && p[len - 1] == ')')) break;
    ++p;
    len -= 2;
  }
  if (len >= 4 && strncasecmp(p, "AND ", 4) == 0) {
    *leading_op = DLPC_RW_AND;
    p += 4;
    len -= 4;
  } else if (len >= 3 && strncasecmp(p, "OR ", 3) == 0) {
    *leading_op = DLPC_RW_OR;
    p += 3;
    len -= 3;
  }
  while (len && is_blank(*p)) {
    ++p;
    --len;
  }
  char* own = nullptr;
  char* arg = crit_arg;
  if (!arg) {
    own = data_alloc(len + 1);
    if (!own) return;
    arg = own;
  }
  std::memmove(arg, p, len);
  arg[len] = '\0';
  int removed = dlpc_remove_outer_parens(arg);

  const char* q = skip_blanks(arg);
  const char* after_not = nullptr;
  if (starts_with_nocase(q, "NOT ")) {
    after_not = skip_blanks(q + 4);
  } else if (q[0] == '<' && q[1] == '>') {
    after_not = skip_blanks(q + 2);
  }
  if (after_not) {
    *leading_not = DLPC_RW_NOT;
    q = after_not;
  }
  *relop = leading_relop(q);
  if (has_interior_blank(q)) *interior_op = 1;

  if (*leading_not) {
    bool keep = (*leading_op == DLPC_RW_AND && removed == 0) || !*interior_op;
    if (!keep) {
      *leading_not = 0;
    } else if (crit_arg) {
      size_t rest = std::strlen(q);
      std::memmove(crit_arg, q, rest + 1);
      dlpc_remove_outer_parens(crit_arg);
    }
  }
  if (*interior_op) *relop = 0;
  data_free(own);
}

extern "C" size_t dl_format_qualify_criteria(const char* criteria, char* options,
                                             int qualify_mode, int datatype, bool is_literal,
                                             char* ipo, char* crit, size_t crit_size) {
  if (!criteria) criteria = "";
  size_t len = std::strlen(criteria);
  size_t worst = 2 * len + 32;
  char* v = data_alloc(len + 1);
  char* text = v ? data_alloc(worst) : nullptr;
  if (!text) {
    data_free(v);
    if (len + 1 > crit_size) {
      if (crit_size) crit[0] = '\0';
      return len + 1;
    }
    std::memcpy(crit, criteria, len + 1);
    return 0;
  }
  int op, negated, relop, interior;
  dl_parse_qualify_criteria(criteria, &op, &negated, &relop, &interior, v);

  if (options && options[0]) {
    size_t olen = std::strlen(options);
    char* copy = data_alloc(olen + 1);
    if (copy) {
      std::memcpy(copy, options, olen + 1);
      dl_options_t words[3] = {{1, "AND", 0, 0, 0, nullptr, 0},
                               {1, "OR", 0, 0, 0, nullptr, 0},
                               {1, "AND_NOT", 0, 0, 0, nullptr, 0}};
      dl_status_t local;
      local.init();
      dl_partial_options_n(copy, words, 3, &local, nullptr, 0, DL_OPT_SPLIT_QUIET);
      if (!local.error) {
        if (words[0].state) {
          op = DLPC_RW_AND;
          dl_delete_option(options, "AND");
        } else if (words[1].state) {
          op = DLPC_RW_OR;
          dl_delete_option(options, "OR");
        } else if (words[2].state) {
          op = DLPC_RW_AND;
          negated = DLPC_RW_NOT;
          dl_delete_option(options, "AND_NOT");
        }
      }
      data_free(copy);
    }
  }

  bool quote_needed = is_literal && dl_datatype_needs_quotes(datatype);
  Out out{text, worst, 0};
  text[0] = '\0';
  bool done = false;
  if (!interior && (v[0] == '<' || v[0] == '>') && std::strpbrk(v[0] && v[1] ? v + 2 : v + 1, "<>") == nullptr) {
    char oper[3] = {v[0], v[1] == '=' ? '=' : '\0', '\0'};
    const char* value = v + std::strlen(oper);
    out.add(" ");
    out.add(oper);
    out.add(" ");
    add_value(&out, value, std::strlen(value), is_literal, quote_needed);
    done = true;
  } else if (qualify_mode == DL_QUALIFY_PARSER && is_literal) {
    if (starts_with_nocase(v, "BETWEEN ")) {
      if (between_form(v, negated != 0, is_literal, quote_needed, &out)) {
        negated = 0;
        done = true;
      } else {
        out.used = 0;
        text[0] = '\0';
      }
    } else if (in_form(v, negated != 0, is_literal, quote_needed, &out)) {
      negated = 0;
      done = true;
    }
  }
  if (!done) {
    out.add(negated ? " <> " : " = ");
    negated = 0;
    add_value(&out, v, std::strlen(v), is_literal, quote_needed);
  }

  ipo[0] = '\0';
  if (op == DLPC_RW_AND) std::strcat(ipo, "and ");
  if (op == DLPC_RW_OR) std::strcat(ipo, "or ");
  if (negated) std::strcat(ipo, "not ");

  size_t needed = 0;
  if (out.used + 1 > crit_size) {
    needed = out.used + 1;
    if (crit_size) crit[0] = '\0';
  } else {
    std::memcpy(crit, text, out.used + 1);
  }
  data_free(text);
  data_free(v);
  return needed;
}

extern "C" bool dl_is_qualify_reserved(const char* string, int qualify_mode) {
  if (!string) return false;
  static const char* const kParser[] = {"ALL_KEYWDS", "ALL_ROWS", "AND", "BEFORE",
                                        "BETWEEN",    "NEAR",     "NOT", "OR"};
  static const char* const kQvlfind[] = {"AND", "NOT", "OR", "THRU", "TO"};
  if (qualify_mode == DL_QUALIFY_PARSER) {
    for (const char* w : kParser)
      if (strcasecmp(string, w) == 0) return true;
  } else if (qualify_mode == DL_QUALIFY_QVLFIND) {
    for (const char* w : kQvlfind)
      if (strcasecmp(string, w) == 0) return true;
  }
  return false;
}

extern "C" bool dl_is_qualify_squote_function(const char* string) {
  if (!string) return false;
  while (*string == '(') ++string;
  static const char* const kFunctions[] = {
      "BEFORE(", "CONTAINS(", "FILE(",    "FORMS(",    "MISSPELLINGS(", "NEAR(",     "QVLID(",
      "PHONETIC(", "PROXIMITY(", "SEGMENT(", "SPELLCHECK(", "STOPWORDS(", "SYNONYMS("};
  for (const char* f : kFunctions)
    if (starts_with_nocase(string, f)) return true;
  return false;
}
