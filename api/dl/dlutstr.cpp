// String utilities: copying and trimming, quote-aware case and position
// tests, tokens, white-space packing, shell quoting, escape texts, HTML
// escaping and word case; number, size and time texts; wrapped text output;
// search-condition tests. Character classes and digit conversion go through
// the locale wrappers.

#include "dlutstr.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "dldata.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "dlthread.h"

namespace {

inline bool is_quote(char c) { return c == '"' || c == '\''; }

inline int uc(char c) { return static_cast<signed char>(c); }

// The quote and escape state shared by the quote-aware routines: a backslash
// toggles the escape state, an escaped quote neither opens nor closes a run,
// and inside a run only the opening character closes it.
struct QuoteState {
  char quote = 0;
  bool escaped = false;
  bool use_escapes = true;

  void step(char c) {
    if (use_escapes && c == '\\') {
      escaped = !escaped;
      return;
    }
    if (is_quote(c) && !escaped) {
      if (!quote)
        quote = c;
      else if (quote == c)
        quote = 0;
    }
    escaped = false;
  }
};


// Whether pos lies within the string (no NUL before or at it).
bool within(const char* str, int pos) {
  if (!str || pos < 0) return false;
  for (int i = 0; i <= pos; ++i)
    if (!str[i]) return false;
  return true;
}

void case_outside_quotes(char* s, int (*map)(int)) {
  if (!s) return;
  QuoteState st;
  st.use_escapes = false;
  for (; *s; ++s) {
    st.step(*s);
    if (!st.quote && !is_quote(*s)) *s = static_cast<char>(map(uc(*s)));
  }
}

}  // namespace

char dl_closing_char(char open) {
  switch (open) {
    case '[': return ']';
    case '{': return '}';
    case '(': return ')';
    case '<': return '>';
    default: return open;
  }
}

// Copying, trimming and simple edits.

extern "C" int dl_strncpy(char* to, const char* from, size_t size) {
  if (!to || size == 0) return 0;
  size_t n = 0;
  if (from)
    while (n + 1 < size && from[n]) ++n;
  std::memmove(to, from ? from : "", n);
  to[n] = '\0';
  return static_cast<int>(n);
}

extern "C" void dl_null_terminate(char* s) {
  if (!s) return;
  QuoteState st;
  st.use_escapes = false;
  for (; *s; ++s) {
    if (*s == ';' && !st.quote) {
      *s = '\0';
      return;
    }
    st.step(*s);
  }
}

extern "C" void dl_null_to_space(char* s, size_t length) {
  if (!s) return;
  for (size_t i = 0; i < length; ++i)
    if (!s[i]) s[i] = ' ';
}

extern "C" int dl_trim(char* str, size_t len) {
  if (!str || len == 0) return -1;
  size_t n = strnlen(str, len - 1);
  while (n > 0 && str[n - 1] && std::strchr(" \n\t\b\r\f", str[n - 1])) --n;
  std::memset(str + n, 0, len - n);
  return static_cast<int>(n);
}

extern "C" void dl_strtrim(char* buff, size_t len, char tc) {
  if (!buff || len == 0) return;
  buff[len - 1] = '\0';
  size_t n = std::strlen(buff);
  if (n > 0 && buff[n - 1] == tc) buff[n - 1] = '\0';
}

extern "C" char* dl_strip_filedir_delimiter(char* path) {
  if (!path) return path;
  size_t n = std::strlen(path);
  while (n > 1 && path[n - 1] == '/') path[--n] = '\0';
  return path;
}

extern "C" char* dl_strip_quotes(char* str, char quote) {
  if (!str) return str;
  size_t n = std::strlen(str);
  if (n < 2) return str;
  char q = str[0];
  if (!is_quote(q) || (quote && q != quote) || str[n - 1] != q) return str;
  if (str[1] != q && std::memchr(str + 1, q, n - 2)) return str;
  std::memmove(str, str + 1, n - 2);
  str[n - 2] = '\0';
  return str;
}

extern "C" char* dl_strip_charset(char* str, char openchar) {
  if (!str) return str;
  size_t n = std::strlen(str);
  if (n < 2 || str[0] != openchar || str[n - 1] != dl_closing_char(openchar)) return str;
  std::memmove(str, str + 1, n - 2);
  str[n - 2] = '\0';
  return str;
}

extern "C" char* dl_strip_non_ascii(char* str) {
  if (!str) return str;
  for (char* p = str; *p; ++p)
    if (!dl_locale_isascii(static_cast<unsigned char>(*p))) *p = ' ';
  return str;
}

extern "C" char* dl_escape(char* string, size_t size, const char* chars_to_escape,
                           char escape_char) {
  errno = 0;
  if (!string || size == 0 || !chars_to_escape || !chars_to_escape[0]) return string;
  size_t n = strnlen(string, size);
  size_t extra = 0;
  for (size_t i = 0; i < n; ++i)
    if (std::strchr(chars_to_escape, string[i])) ++extra;
  if (n + extra + 1 > size) {
    errno = ENOBUFS;
    return string;
  }
  // Shift from the end so every byte moves once.
  size_t w = n + extra;
  string[w] = '\0';
  for (size_t r = n; r-- > 0;) {
    string[--w] = string[r];
    if (std::strchr(chars_to_escape, string[r])) string[--w] = escape_char;
  }
  return string;
}

extern "C" int dl_ascii(char* to, const char* from, size_t size) {
  if (!to || !from) return 0;
  size_t w = 0;
  for (size_t r = 0; r < size; ++r) {
    if (from[r] == '\r' && r + 1 < size && from[r + 1] == '\n') continue;
    to[w++] = from[r];
  }
  return static_cast<int>(w);
}

extern "C" void dl_strupr(char* s) { case_outside_quotes(s, dl_locale_toupper); }

extern "C" void dl_strlwr(char* s) { case_outside_quotes(s, dl_locale_tolower); }

extern "C" char* dl_itoa_r(int num, char* buf) {
  dl_locale_sprintf(buf, "%d", num);
  return buf;
}

extern "C" char* dl_itoa(int num) {
  static char buf[64];
  return dl_itoa_r(num, buf);
}

extern "C" int dl_num_digits(int i) {
  int n = 1;
  for (; i >= 10; i /= 10) ++n;
  return n;
}

// Searching and position tests.

extern "C" char* dl_strnstr(const char* str, const char* set, size_t n) {
  if (!str || !set) return nullptr;
  if (!set[0]) return const_cast<char*>(str);
  size_t m = std::strlen(set);
  for (size_t p = 0; p + m <= n && str[p]; ++p)
    if (std::strncmp(str + p, set, m) == 0) return const_cast<char*>(str + p);
  return nullptr;
}

extern "C" int dl_in_quotes(const char* str, int pos) {
  if (!within(str, pos) || is_quote(str[pos]) || str[pos] == '\\') return 0;
  QuoteState st;
  for (int i = 0; i < pos; ++i) st.step(str[i]);
  return st.quote;
}

extern "C" int dl_in_sql_comment(const char* str, int pos) {
  if (!within(str, pos) || str[pos] == '/' || str[pos] == '*') return 0;
  QuoteState st;
  bool comment = false;
  for (int i = 0; i < pos; ++i) {
    char c = str[i];
    if (comment) {
      if (c == '*' && str[i + 1] == '/') {
        comment = false;
        ++i;
      }
      continue;
    }
    if (!st.quote && c == '/' && str[i + 1] == '*') {
      comment = true;
      st.escaped = false;
      ++i;
      continue;
    }
    st.step(c);
  }
  return comment ? 1 : 0;
}

extern "C" int dl_in_charset(const char* str, char openchar, int pos) {
  char close = dl_closing_char(openchar);
  if (!within(str, pos) || str[pos] == openchar || str[pos] == close) return 0;
  int depth = 0;
  for (int i = 0; i < pos; ++i) {
    if (openchar == close) {
      if (str[i] == openchar) depth = depth ? 0 : 1;
    } else if (str[i] == openchar) {
      ++depth;
    } else if (str[i] == close) {
      --depth;
    }
  }
  return depth >= 1 && std::strchr(str + pos + 1, close) ? 1 : 0;
}

extern "C" char* dl_memrchr(const char* s, int c, size_t length) {
  if (!s) return nullptr;
  signed char want = static_cast<signed char>(c);
  for (size_t i = length; i-- > 0;)
    if (static_cast<signed char>(s[i]) == want) return const_cast<char*>(s + i);
  return nullptr;
}

// Reversed memory operations.

extern "C" void dl_rmemcpy(char* s1, const char* s2, size_t length) {
  for (size_t i = 0; i < length; ++i) *(s1 - i) = *(s2 - i);
}

extern "C" void dl_rmemset(char* s, int c, size_t length) {
  for (size_t i = 0; i < length; ++i) *(s - i) = static_cast<char>(c);
}

extern "C" int dl_rmemcmp(const char* s1, const char* s2, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    signed char a = static_cast<signed char>(*(s1 - i));
    signed char b = static_cast<signed char>(*(s2 - i));
    if (a != b) return a > b ? 1 : -1;
  }
  return 0;
}

// Tokens.

extern "C" int dl_strtok(const char** list, char* token, const char* delimiters) {
  if (!token) return 0;
  token[0] = '\0';
  if (!list || !*list) return 0;
  const char* delims = delimiters ? delimiters : "";
  const char* p = *list;
  QuoteState st;
  int n = 0;
  for (; *p; ++p) {
    if (!st.quote && std::strchr(delims, *p)) break;
    st.step(*p);
    token[n++] = *p;
  }
  while (*p && std::strchr(delims, *p)) ++p;
  token[n] = '\0';
  *list = p;
  return n;
}

// Packing white space.

extern "C" char* dl_npack(char* str, size_t length, int text) {
  if (!str) return str;
  QuoteState st;
  size_t w = 0;
  bool started = false;  // a character other than white space was kept
  bool blank = false;    // a run of white space waits to become one blank
  size_t r = 0;
  for (; r < length; ++r) {
    char c = str[r];
    if (!c) break;
    if (st.quote) {
      st.step(c);
      str[w++] = c;
      continue;
    }
    if (dl_locale_isspace(uc(c))) {
      if (started) blank = true;
      st.escaped = false;
      continue;
    }
    if (blank && !(text && std::strchr("!,.?", c))) str[w++] = ' ';
    blank = false;
    started = true;
    st.step(c);
    str[w++] = c;
  }
  if (blank) str[w++] = ' ';
  if (r < length)
    str[w] = '\0';
  else
    std::memset(str + w, ' ', length - w);
  return str;
}

extern "C" char* dl_pack(char* str) {
  return str ? dl_npack(str, std::strlen(str) + 1, 0) : str;
}

extern "C" char* dl_pack_text(char* str) {
  return str ? dl_npack(str, std::strlen(str) + 1, 1) : str;
}

// Shell quoting.

extern "C" int dl_shell_quote(char* out, const char* in) {
  if (!out) return 0;
  size_t o = 0;
  out[o++] = '\'';
  bool open_at_end = true;  // out ends with an opening or reopening quote
  for (const char* p = in ? in : ""; *p; ++p) {
    if (*p != '\'') {
      out[o++] = *p;
      open_at_end = false;
      continue;
    }
    // Close the run, a quote inside double quotes, reopen; an empty run
    // before it is not written.
    const char* piece = "'\"'\"'";
    if (open_at_end) {
      --o;
      piece = "\"'\"'";
    }
    size_t len = std::strlen(piece);
    std::memcpy(out + o, piece, len);
    o += len;
    open_at_end = true;
  }
  if (open_at_end && o > 1)
    --o;
  else
    out[o++] = '\'';
  out[o] = '\0';
  return static_cast<int>(o);
}

namespace {

// Unquotes n bytes of `in` into `out`; out may equal in, as no step writes
// more bytes than it has read. Returns the length written (no terminator).
size_t unquote_span(char* out, const char* in, size_t n) {
  enum { kNone, kSingle, kDouble } state = kNone;
  bool esc = false;
  size_t w = 0;
  for (size_t r = 0; r < n; ++r) {
    char c = in[r];
    if (esc) {
      esc = false;
      if (state == kNone) {
        out[w++] = c;
      } else if (state == kSingle) {
        out[w++] = '\\';
        if (c != '\'') out[w++] = c;
      } else if (c == '"' || c == '\\') {
        out[w++] = c;
      } else {
        out[w++] = '\\';
        out[w++] = c;
      }
      continue;
    }
    if (c == '\\') {
      esc = true;
    } else if (c == '\'' && state != kDouble) {
      state = state == kSingle ? kNone : kSingle;
    } else if (c == '"' && state != kSingle) {
      state = state == kDouble ? kNone : kDouble;
    } else {
      out[w++] = c;
    }
  }
  if (esc) out[w++] = '\\';  // a final lone backslash stands for itself
  return w;
}

inline bool is_arg_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

extern "C" int dl_shell_unquote(char* out, const char* in) {
  if (!out) return 0;
  if (!in) in = "";
  size_t w = unquote_span(out, in, std::strlen(in));
  out[w] = '\0';
  return static_cast<int>(w);
}

extern "C" int dl_cmdline_to_argv(char* cmdline, char** argv) {
  if (!cmdline) return 0;
  char* p = cmdline;
  while (is_arg_separator(*p)) ++p;
  int argc = 0;
  while (*p) {
    char* start = p;
    QuoteState st;
    for (; *p; ++p) {
      if (is_arg_separator(*p) && !st.quote && !st.escaped) break;
      st.step(*p);
    }
    char* sep = p;
    while (is_arg_separator(*p)) ++p;
    if (argv) {
      // Unquoting never lengthens the text, so it fits over the raw argument.
      size_t w = unquote_span(start, start, static_cast<size_t>(sep - start));
      start[w] = '\0';
      std::memset(sep, 0, static_cast<size_t>(p - sep));
      argv[argc] = start;
    }
    ++argc;
  }
  return argc;
}

extern "C" int dl_argv_to_cmdline(char* cmdline, int argc, const char* const* argv) {
  if (!cmdline || argc < 1 || !argv) return 0;
  int n = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) cmdline[n++] = ' ';
    n += dl_shell_quote(cmdline + n, argv[i]);
  }
  return n;
}

// Escape texts.

extern "C" int dl_string_to_character(const char* buf, char* chars, int length) {
  if (!buf || !chars) return 0;
  const char* p = buf;
  int n = 0;
  while (n < length) {
    char c = *p;
    if (!c) {
      chars[n] = '\0';  // stored, not counted
      break;
    }
    ++p;
    if (c != '\\') {
      chars[n++] = c;
      continue;
    }
    c = *p;
    if (!c) {  // a final lone backslash stands for itself
      chars[n++] = '\\';
      continue;
    }
    ++p;
    switch (c) {
      case 'a': c = 7; break;
      case 'b': c = 8; break;
      case 'f': c = 12; break;
      case 'n': c = 10; break;
      case 'r': c = 13; break;
      case 't': c = 9; break;
      case 'v': c = 11; break;
      case '0': {
        char digits[32] = "0";
        int k = 1;
        for (; *p >= '0' && *p <= '9'; ++p)
          if (k < 31) digits[k++] = *p;
        digits[k] = '\0';
        c = static_cast<char>(dl_locale_strtol(digits, nullptr, 8));
        break;
      }
      default: break;  // \' \\ and any other character stand for themselves
    }
    chars[n++] = c;
  }
  return n;
}

extern "C" char* dl_character_to_string(const char* chars, int length, char* buf) {
  if (!buf) return buf;
  char* o = buf;
  // An octal escape swallows every digit after it, so a digit that follows
  // one is written as an octal escape too and the text reads back exactly.
  bool after_octal = false;
  for (int i = 0; chars && i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(chars[i]);
    const char* named = nullptr;
    switch (c) {
      case 7: named = "\\a"; break;
      case 8: named = "\\b"; break;
      case 9: named = "\\t"; break;
      case 10: named = "\\n"; break;
      case 11: named = "\\v"; break;
      case 12: named = "\\f"; break;
      case 13: named = "\\r"; break;
      case '\\': named = "\\\\"; break;
      default: break;
    }
    bool octal = false;
    if (named) {
      o += dl_locale_sprintf(o, "%s", named);
    } else if (c == 0) {
      o += dl_locale_sprintf(o, "\\0");
      octal = true;
    } else if (c < 32 || c > 126 || (after_octal && c >= '0' && c <= '9')) {
      o += dl_locale_sprintf(o, "\\%#.3o", static_cast<unsigned>(c));
      octal = true;
    } else {
      *o++ = static_cast<char>(c);
    }
    after_octal = octal;
  }
  *o = '\0';
  return buf;
}

// HTML text.

extern "C" char* dl_html_string(const char* string) {
  static char* buf = nullptr;
  static size_t cap = 0;
  if (!string) return nullptr;
  size_t need = 1;
  for (const char* p = string; *p; ++p) {
    switch (*p) {
      case '"': need += 6; break;
      case '&': need += 5; break;
      case '<':
      case '>': need += 4; break;
      default: need += 1; break;
    }
  }
  if (need > cap) {
    size_t grown = (need + 1023) / 1024 * 1024;
    char* p = static_cast<char*>(
        dl_mem_irealloc(DL_MEM_OVHD_HANDLE, buf, grown, 0, __FILE__, __LINE__));
    if (!p) {
      // The next call starts with a new buffer.
      if (buf) dl_mem_ifree(DL_MEM_OVHD_HANDLE, buf, __FILE__, __LINE__);
      buf = nullptr;
      cap = 0;
      return nullptr;
    }
    buf = p;
    cap = grown;
  }
  char* o = buf;
  for (const char* p = string; *p; ++p) {
    const char* ent = nullptr;
    switch (*p) {
      case '"': ent = "&quot;"; break;
      case '&': ent = "&amp;"; break;
      case '<': ent = "&lt;"; break;
      case '>': ent = "&gt;"; break;
      default: *o++ = *p; continue;
    }
    size_t len = std::strlen(ent);
    std::memcpy(o, ent, len);
    o += len;
  }
  *o = '\0';
  return buf;
}

// Word case.

extern "C" int dl_which_case(const char* string) {
  // Rows: the code now; columns: first character upper, first not upper,
  // later upper, later not upper.
  static const int kNext[5][4] = {
      {1, 2, 5, 5}, {1, 5, 1, 3}, {5, 2, 5, 2}, {3, 4, 5, 3}, {4, 4, 5, 4},
  };
  if (!string) return DL_CASE_NONE;
  int code = DL_CASE_NONE;
  bool in_word = false;
  for (const char* p = string; *p; ++p) {
    int c = uc(*p);
    if (dl_locale_isspace(c) || dl_locale_ispunct(c)) {
      in_word = false;
      continue;
    }
    int col = (in_word ? 2 : 0) + (dl_locale_isupper(c) ? 0 : 1);
    code = kNext[code][col];
    if (code == DL_CASE_MIXED) break;
    in_word = true;
  }
  return code;
}

namespace {

// An apostrophe followed by s or S and then white space, punctuation or the
// end: the s of a possessive.
bool possessive_at(const char* p) {
  if (p[0] != '\'' || (p[1] != 's' && p[1] != 'S')) return false;
  int next = uc(p[2]);
  return !next || dl_locale_isspace(next) || dl_locale_ispunct(next);
}

void proper_case(char* s, bool honor_quotes) {
  QuoteState st;
  st.use_escapes = false;
  bool word_start = true;
  for (char* p = s; *p; ++p) {
    int c = uc(*p);
    if (honor_quotes) {
      bool was_quoted = st.quote != 0;
      st.step(*p);
      if (was_quoted || st.quote) {
        word_start = true;
        continue;
      }
    }
    if (dl_locale_isdigit(c) || dl_locale_isspace(c)) {
      word_start = true;
    } else if (dl_locale_ispunct(c)) {
      word_start = !possessive_at(p);
    } else {
      *p = static_cast<char>(word_start ? dl_locale_toupper(c) : dl_locale_tolower(c));
      word_start = false;
    }
  }
}

}  // namespace

extern "C" char* dl_change_case(char* string, int requested_case, int honor_quotes) {
  if (!string) return string;
  switch (requested_case) {
    case DL_CASE_UPPER:
      if (honor_quotes)
        dl_strupr(string);
      else
        dl_locale_strupr(string);
      break;
    case DL_CASE_LOWER:
      if (honor_quotes)
        dl_strlwr(string);
      else
        dl_locale_strlwr(string);
      break;
    case DL_CASE_PROPER:
      proper_case(string, honor_quotes != 0);
      break;
    case DL_CASE_SENTENCE:
      dl_change_case(string, DL_CASE_LOWER, honor_quotes);
      string[0] = static_cast<char>(dl_locale_toupper(uc(string[0])));
      break;
    default:
      break;
  }
  return string;
}

// Number texts.

namespace {

// Puts ',' between groups of three digits of the digit run that starts buf
// (after an optional sign), in place; what follows the run moves right.
char* group_digits(char* buf) {
  char* d = buf + (buf[0] == '-' || buf[0] == '+' ? 1 : 0);
  size_t digits = 0;
  while (d[digits] >= '0' && d[digits] <= '9') ++digits;
  if (digits <= 3) return buf;
  size_t commas = (digits - 1) / 3;
  std::memmove(d + digits + commas, d + digits, std::strlen(d + digits) + 1);
  char* src = d + digits;
  char* dst = src + commas;
  for (size_t n = 1; src > d; ++n) {
    *--dst = *--src;
    if (n % 3 == 0 && src > d) *--dst = ',';
  }
  return buf;
}

int clamp_precision(int precision) {
  if (precision < 0) return 0;
  return precision > DL_FMT_MAX_PRECISION ? DL_FMT_MAX_PRECISION : precision;
}

// The value of an abbreviating routine: its magnitude kept exact, its sign.
struct Magnitude {
  bool negative;
  uint64_t value;
};

Magnitude magnitude_of(int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  return {v < 0, v < 0 ? ~u + 1 : u};
}

// Writes [-]w followed by the fraction text of the magnitude divided by
// `divisor` (1: unscaled, w exact). The fraction text "%.*f%s" of the
// remainder starts with "0", or "1" when rounding reached the next unit.
char* abbreviate(char* buf, Magnitude m, double divisor, int precision, const char* letter) {
  char frac[DL_FMT_MAX_PRECISION + 8];
  char* o = buf;
  if (m.negative) *o++ = '-';
  if (divisor == 1.0) {
    dl_locale_sprintf(frac, "%.*f%s", precision, 0.0, letter);
    dl_locale_sprintf(o, "%llu", static_cast<unsigned long long>(m.value));
  } else {
    double q = static_cast<double>(m.value) / divisor;
    double w = std::trunc(q);
    dl_locale_sprintf(frac, "%.*f%s", precision, q - w, letter);
    if (frac[0] == '1') w += 1;
    dl_locale_sprintf(o, "%.0f", w);
  }
  group_digits(o);
  std::strcat(o, frac + 1);
  return buf;
}

char* abbreviate_count(Magnitude m, char level, int precision, char* buf) {
  precision = clamp_precision(precision);
  switch (level) {
    case '*':
      if (m.negative || m.value < 1000) return abbreviate(buf, m, 1.0, 0, "");
      if (m.value < 1000000) return abbreviate(buf, m, 1e3, 1, "K");
      return abbreviate(buf, m, m.value < 1000000000 ? 1e6 : 1e9, precision ? precision : 1,
                        m.value < 1000000000 ? "M" : "B");
    case 'K':
    case 'k':
      return abbreviate(buf, m, 1e3, precision, "");
    case 'M':
    case 'm':
      return abbreviate(buf, m, 1e6, precision, "");
    case 'B':
    case 'b':
      return abbreviate(buf, m, 1e9, precision, "");
    case 'F':
    case 'f':
    case ' ':
      return abbreviate(buf, m, 1.0, precision, "");
    default:
      dl_locale_sprintf(buf, "%.*f", precision, 0.0);
      return buf;
  }
}

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;

}  // namespace

extern "C" char* dl_fmt_int_r(int ix, char* buf) {
  dl_locale_sprintf(buf, "%d", ix);
  return group_digits(buf);
}

extern "C" char* dl_fmt_int(int ix) {
  static char buf[DL_FMT_INT_SIZE];
  return dl_fmt_int_r(ix, buf);
}

extern "C" char* dl_fmt_uint_r(unsigned int ix, char* buf) {
  dl_locale_sprintf(buf, "%u", ix);
  return group_digits(buf);
}

extern "C" char* dl_fmt_uint(unsigned int ix) {
  static char buf[DL_FMT_INT_SIZE];
  return dl_fmt_uint_r(ix, buf);
}

extern "C" char* dl_fmt_int64_r(int64_t ix, char* buf) {
  dl_locale_sprintf(buf, "%lld", static_cast<long long>(ix));
  return group_digits(buf);
}

extern "C" char* dl_fmt_int64(int64_t ix) {
  static char buf[DL_FMT_INT_SIZE];
  return dl_fmt_int64_r(ix, buf);
}

extern "C" char* dl_fmt_uint64_r(uint64_t ix, char* buf) {
  dl_locale_sprintf(buf, "%llu", static_cast<unsigned long long>(ix));
  return group_digits(buf);
}

extern "C" char* dl_fmt_uint64(uint64_t ix) {
  static char buf[DL_FMT_INT_SIZE];
  return dl_fmt_uint64_r(ix, buf);
}

extern "C" char* dl_fmt_off_r(off64_t ix, char* buf) {
  return dl_fmt_int64_r(static_cast<int64_t>(ix), buf);
}

extern "C" char* dl_fmt_off(off64_t ix) {
  static char buf[64];
  return dl_fmt_off_r(ix, buf);
}

extern "C" char* dl_fmt_double(double d, int precision, char* buf) {
  bool trim = precision == -1;
  dl_locale_sprintf(buf, "%.*f", trim ? 10 : clamp_precision(precision), d);
  if (trim) {
    // The point is the first character after the integer digits.
    char* p = buf + (buf[0] == '-' ? 1 : 0);
    while (*p >= '0' && *p <= '9') ++p;
    if (*p && p[1] >= '0' && p[1] <= '9') {
      char* end = p + std::strlen(p);
      while (end > p + 1 && end[-1] == '0') --end;
      if (end == p + 1) end = p;
      *end = '\0';
    }
  }
  return group_digits(buf);
}

extern "C" char* dl_fmt_int_abbr(int ix, char level, int precision, char* buf) {
  return abbreviate_count(magnitude_of(ix), level, precision, buf);
}

extern "C" char* dl_fmt_uint_abbr(unsigned int ix, char level, int precision, char* buf) {
  return abbreviate_count({false, ix}, level, precision, buf);
}

extern "C" char* dl_fmt_int64_abbr(int64_t ix, char level, int precision, char* buf) {
  return abbreviate_count(magnitude_of(ix), level, precision, buf);
}

extern "C" char* dl_fmt_uint64_abbr(uint64_t ix, char level, int precision, char* buf) {
  return abbreviate_count({false, ix}, level, precision, buf);
}

extern "C" char* dl_fmt_bytes_r(off64_t ix, char level, int precision, char* buf) {
  Magnitude m = magnitude_of(static_cast<int64_t>(ix));
  precision = clamp_precision(precision);
  int unit_precision = precision ? precision : 1;
  switch (level) {
    case '*':
      if (m.negative || m.value < 1024) return abbreviate(buf, m, 1.0, 0, "B");
      if (m.value < 1048576) return abbreviate(buf, m, kKiB, unit_precision, "K");
      if (m.value < 1073741824) return abbreviate(buf, m, kMiB, unit_precision, "M");
      return abbreviate(buf, m, kGiB, unit_precision, "G");
    case 'B':
    case 'b':
      return abbreviate(buf, m, 1.0, precision, "");
    case 'K':
    case 'k':
      return abbreviate(buf, m, kKiB, precision, "");
    case 'M':
    case 'm':
      return abbreviate(buf, m, kMiB, precision, "");
    case 'G':
    case 'g':
      return abbreviate(buf, m, kGiB, precision, "");
    default:
      dl_locale_sprintf(buf, "%.*f", precision, 0.0);
      return buf;
  }
}

extern "C" char* dl_fmt_bytes(off64_t ix, char level, int precision) {
  static char buf[DL_FMT_ABBR_SIZE];
  return dl_fmt_bytes_r(ix, level, precision, buf);
}

namespace {

// The "C" locale for reading normalised number texts, whose point is always
// '.', whatever the process's numeric locale says.
locale_t c_numeric_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

off64_t bytes_overflow() {
  errno = ERANGE;
  return -1;
}

}  // namespace

extern "C" off64_t dl_parse_bytes(const char* bytes) {
  errno = 0;
  if (!bytes) return 0;
  size_t n = std::strlen(bytes);
  int64_t factor = 1;
  if (n > 0 && (bytes[n - 1] == 'B' || bytes[n - 1] == 'b')) --n;
  if (n > 0) {
    switch (bytes[n - 1]) {
      case 'K': case 'k': factor = 1024; --n; break;
      case 'M': case 'm': factor = 1048576; --n; break;
      case 'G': case 'g': factor = 1073741824; --n; break;
      case 'B': case 'b': --n; break;
      default: break;
    }
  }
  char number[40];
  int32_t cls = 0;
  if (n < 1 || n > 32) return 0;
  if (dl_data_parse_number(bytes, static_cast<int32_t>(n), number, &cls) != 0) return 0;
  locale_t c_loc = c_numeric_locale();
  if (!c_loc) return 0;
  char* end = nullptr;
  if (cls == 600) {
    double d = strtod_l(number, &end, c_loc);
    if (end == number || *end || std::isnan(d)) return 0;
    d *= static_cast<double>(factor);
    // 2^63 itself does not fit; every double below it does.
    if (!(d < 9223372036854775808.0 && d >= -9223372036854775808.0)) return bytes_overflow();
    return static_cast<off64_t>(d);
  }
  errno = 0;
  long long v = strtoll_l(number, &end, 10, c_loc);
  if (end == number || *end) return 0;
  if (errno == ERANGE) return bytes_overflow();
  long long result;
  if (__builtin_mul_overflow(v, static_cast<long long>(factor), &result)) return bytes_overflow();
  return static_cast<off64_t>(result);
}

// Durations. Negative durations are written as '-' and the magnitude.

namespace {

const char* msg_separator(const char* msg) { return msg && msg[0] ? " " : ""; }
const char* msg_text(const char* msg) { return msg ? msg : ""; }

// Whole seconds of a rounded non-negative duration, within the range that
// 64-bit arithmetic below handles (about 285 million years).
int64_t whole_seconds(double r) { return static_cast<int64_t>(r < 9e15 ? r : 9e15); }

// Writes a non-finite value as libc names it; true when it did.
bool non_finite(double seconds, const char* msg, char* buffer) {
  if (std::isfinite(seconds)) return false;
  dl_locale_sprintf(buffer, "%f%s%s", seconds, msg_separator(msg), msg_text(msg));
  return true;
}

}  // namespace

extern "C" char* dl_fmt_clock(double seconds, const char* msg, char* buffer) {
  if (non_finite(seconds, msg, buffer)) return buffer;
  char* o = buffer;
  if (seconds < 0) {
    *o++ = '-';
    seconds = -seconds;
  }
  double r = seconds + 0.0005;
  if (r >= 60) r += 0.0495;
  int64_t s = whole_seconds(r);
  long long h = s / 3600, m = s % 3600 / 60, sec = s % 60;
  const char* sp = msg_separator(msg);
  const char* tx = msg_text(msg);
  if (h)
    dl_locale_sprintf(o, "%lld:%-2.2lld:%-2.2lld%s%s", h, m, sec, sp, tx);
  else if (m)
    dl_locale_sprintf(o, "%lld:%-2.2lld.%-1.1d%s%s", m, sec, static_cast<int>((r - s) * 10), sp,
                      tx);
  else
    dl_locale_sprintf(o, "%lld.%-3.3d%s%s", sec, static_cast<int>((r - s) * 1000), sp, tx);
  return buffer;
}

extern "C" char* dl_fmt_usec(int64_t usec, const char* msg, char* buffer) {
  char* o = buffer;
  if (usec < 0) *o++ = '-';
  unsigned long long us = magnitude_of(usec).value;
  if (us >= 60000000) us += 50000;
  unsigned long long h = us / 3600000000ULL, S = us / 1000000, m = S % 3600 / 60, sec = S % 60;
  const char* sp = msg_separator(msg);
  const char* tx = msg_text(msg);
  if (h)
    dl_locale_sprintf(o, "%llu:%-2.2llu:%-2.2llu%s%s", h, m, sec, sp, tx);
  else if (m)
    dl_locale_sprintf(o, "%llu:%-2.2llu.%-1.1llu%s%s", m, sec, us % 1000000 / 100000, sp, tx);
  else
    dl_locale_sprintf(o, "%llu.%-6.6llu%s%s", sec, us % 1000000, sp, tx);
  return buffer;
}

extern "C" char* dl_fmt_milliseconds(int ms, const char* msg, char* buffer) {
  char* o = buffer;
  if (ms < 0) *o++ = '-';
  long long v = ms < 0 ? -static_cast<long long>(ms) : ms;
  if (v >= 60000) v += 50;
  long long h = v / 3600000, m = (v / 1000 - h * 3600) / 60, sec = v / 1000 % 60;
  const char* sp = msg_separator(msg);
  const char* tx = msg_text(msg);
  if (h)
    dl_locale_sprintf(o, "%lld:%-2.2lld:%-2.2lld%s%s", h, m, sec, sp, tx);
  else if (m)
    dl_locale_sprintf(o, "%lld:%-2.2lld.%-1.1lld%s%s", m, sec, v % 1000 / 100, sp, tx);
  else
    dl_locale_sprintf(o, "%lld.%-3.3lld%s%s", sec, v % 1000, sp, tx);
  return buffer;
}

extern "C" char* dl_fmt_seconds(double seconds, const char* msg, char* buffer) {
  if (non_finite(seconds, msg, buffer)) return buffer;
  char* o = buffer;
  if (seconds < 0) {
    *o++ = '-';
    seconds = -seconds;
  }
  // From ten hours on the text shows minutes only: round to the minute.
  int64_t s = whole_seconds(seconds + 0.5);
  if (seconds + 0.5 >= 36000) s = whole_seconds(seconds + 30);
  long long h = s / 3600, m = s % 3600 / 60;
  const char* sp = msg_separator(msg);
  const char* tx = msg_text(msg);
  if (s >= 36000)
    dl_locale_sprintf(o, "%lld:%-2.2lldh%s%s", h, m, sp, tx);
  else if (h)
    dl_locale_sprintf(o, "%lld:%-2.2lld:%-2.2lld%s%s", h, m, static_cast<long long>(s % 60), sp,
                      tx);
  else
    dl_locale_sprintf(o, "%lld:%-2.2lld%s%s", m, static_cast<long long>(s % 60), sp, tx);
  return buffer;
}

extern "C" char* dl_fmt_minutes(double seconds, const char* msg, char* buffer) {
  if (non_finite(seconds, msg, buffer)) return buffer;
  char* o = buffer;
  if (seconds < 0) {
    *o++ = '-';
    seconds = -seconds;
  }
  int64_t s = whole_seconds(seconds + 0.5);
  dl_locale_sprintf(o, "%lld:%-2.2lld%s%s", static_cast<long long>(s / 3600),
                    static_cast<long long>(s % 3600 / 60), msg_separator(msg), msg_text(msg));
  return buffer;
}

// Fixed patterns.

namespace {

// Lays out the first `digits` characters of text by `pattern` ('d' takes the
// next character); a shorter text is copied as it is.
char* lay_out(const char* text, size_t digits, const char* pattern, char* buffer) {
  if (!text) text = "";
  if (strnlen(text, digits) < digits) {
    dl_strncpy(buffer, text, digits);
    return buffer;
  }
  char* o = buffer;
  for (const char* p = pattern; *p; ++p) *o++ = *p == 'd' ? *text++ : *p;
  *o = '\0';
  return buffer;
}

}  // namespace

extern "C" char* dl_fmt_char_ssn(const char* ssn, char* buffer) {
  return lay_out(ssn, 9, "ddd-dd-dddd", buffer);
}

extern "C" char* dl_fmt_ssn(int ix, char* buffer) {
  char text[16];
  // Leading zeros belong to the number: 12345678 is 012-34-5678.
  dl_locale_sprintf(text, ix >= 0 ? "%09d" : "%d", ix);
  if (std::strlen(text) != 9) return std::strcpy(buffer, text);
  return dl_fmt_char_ssn(text, buffer);
}

extern "C" char* dl_fmt_char_phone(const char* phone, char* buffer) {
  return lay_out(phone, 10, "(ddd)ddd-dddd", buffer);
}

extern "C" char* dl_fmt_phone(int ix, char* buffer) {
  char text[16];
  dl_locale_sprintf(text, ix >= 0 ? "%010d" : "%d", ix);
  if (std::strlen(text) != 10) return std::strcpy(buffer, text);
  return dl_fmt_char_phone(text, buffer);
}

// ---------------------------------------------------------------------------
// Search-condition tests.

namespace {

inline bool cond_is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool cond_is_digit(char c) { return c >= '0' && c <= '9'; }

// The run of escape characters directly before position is odd.
bool cond_is_escaped(const char* string, const char* position, char like_escape) {
  int run = 0;
  for (const char* p = position; p > string && p[-1] == like_escape; --p) ++run;
  return run % 2 == 1;
}

// Digits, then optionally groups of a comma and exactly three digits
// ("1", "12,345"), filling string up to end.
bool cond_is_grouped_number(const char* string, const char* end) {
  const char* p = string;
  if (p == end || !cond_is_digit(*p)) return false;
  while (p < end && cond_is_digit(*p)) ++p;
  while (p < end) {
    if (*p != ',' || end - p < 4 || !cond_is_digit(p[1]) || !cond_is_digit(p[2]) ||
        !cond_is_digit(p[3]))
      return false;
    p += 4;
  }
  return true;
}

struct CondArgs {
  bool quote_wilds;
  bool for_qualify;
  bool is_data;
  int rel_op;
  int qualify_mode;
  char like_escape;
  const dl_wildcards_t* wildcards;
  const unsigned char* table;
};

bool cond_is_special(const char* string, const char* position, const CondArgs& a) {
  unsigned char c =
      dl_condition_translate(static_cast<unsigned char>(*position), a.table, true);
  if (c >= 0x80 || cond_is_ascii_alnum(c)) return false;
  if (!a.quote_wilds && dl_is_qualify_wildcard(static_cast<char>(c), a.wildcards, a.qualify_mode))
    return false;
  bool like = a.rel_op == DL_COND_OP_LIKE || a.rel_op == DL_COND_OP_LIKE2;
  if (like && !a.is_data && c != '\0') {
    bool pattern_char = c == '%' || c == '_' ||
                        (a.like_escape != '\0' && c == static_cast<unsigned char>(a.like_escape) &&
                         position[1] != '\0');
    if (pattern_char && (a.like_escape == '\0' || !cond_is_escaped(string, position, a.like_escape)))
      return false;
  }
  if (!a.for_qualify) return true;
  if (c == ' ') return true;
  if (dl_is_qualify_special(string, static_cast<int>(position - string), a.quote_wilds,
                            a.qualify_mode, a.wildcards))
    return false;
  return !dl_is_qualify_filename(string, a.qualify_mode);
}

int cond_should_parse(const char* string, const char* position, const CondArgs& a) {
  if (!cond_is_special(string, position, a)) return 0;
  if (*position == '\0') return 1;
  unsigned char c =
      dl_condition_translate(static_cast<unsigned char>(*position), a.table, true);
  switch (c) {
    case '#': case '$': case '%': case '&': case '\'': case '_':
      return 0;
    case ',': {
      const char* q = position + 1;
      int digits = 0;
      while (cond_is_digit(q[digits])) ++digits;
      return digits == 3 && cond_is_grouped_number(string, position) ? 2 : 1;
    }
    case '.':
      return position[1] != '\0' && !cond_is_special(string, position + 1, a) ? 0 : 1;
    case '-': case '/': {
      if (position[1] == '\0' || cond_is_special(string, position + 1, a)) return 1;
      for (const char* p = string; p < position; ++p)
        if (*p != '-' && *p != '/' && cond_is_special(string, p, a)) return 1;
      return 0;
    }
    case '"':
      return 0;
    default:
      return 1;
  }
}

}  // namespace

extern "C" unsigned char dl_condition_translate(unsigned char in,
                                                const unsigned char* translation_table,
                                                bool full) {
  if (!translation_table) return in < 32 ? ' ' : in;
  unsigned char out = translation_table[in];
  return full || out == ' ' ? out : in;
}

extern "C" bool dl_condition_has_like_wildcard(const char* string, char like_escape) {
  if (!string) return false;
  bool escaped = false;
  bool quoted = false;
  for (const char* p = string; *p; ++p) {
    if (like_escape != '\0' && *p == like_escape) {
      escaped = !escaped;
    } else if (*p == '"') {
      escaped = false;
      quoted = !quoted;
    } else if ((*p == '%' || *p == '_') && !quoted && !escaped) {
      return true;
    } else {
      escaped = false;
    }
  }
  return false;
}

extern "C" bool dl_condition_is_special(const char* string, const char* position,
                                        bool quote_wilds, bool for_qualify, bool is_data,
                                        int rel_op, int qualify_mode, char like_escape,
                                        const dl_wildcards_t* wildcards,
                                        const unsigned char* translation_table) {
  if (!string || !position || position < string) return false;
  CondArgs a{quote_wilds, for_qualify,  is_data,  rel_op,
             qualify_mode, like_escape, wildcards, translation_table};
  return cond_is_special(string, position, a);
}

extern "C" int dl_condition_should_parse(const char* string, const char* position,
                                         bool quote_wilds, bool for_qualify, bool is_data,
                                         int rel_op, int qualify_mode, char like_escape,
                                         const dl_wildcards_t* wildcards,
                                         const unsigned char* translation_table) {
  if (!string || !position || position < string) return 0;
  CondArgs a{quote_wilds, for_qualify,  is_data,  rel_op,
             qualify_mode, like_escape, wildcards, translation_table};
  return cond_should_parse(string, position, a);
}

extern "C" bool dl_condition_has_multiple_keywords(const char* string) {
  if (!string) return false;
  dl_wildcards_t none = {};
  CondArgs a{false, false, false, DL_COND_OP_KEYWORD, DL_QUALIFY_PARSER, '\0', &none, nullptr};
  for (const char* p = string; *p; ++p) {
    if (cond_should_parse(string, p, a) != 0) return true;
    if (*p == '-' && p > string && dl_locale_isalpha(static_cast<unsigned char>(p[-1])) &&
        dl_locale_isalpha(static_cast<unsigned char>(p[1])))
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Wrapped text output.

namespace {

enum {
  kFmtMargin = 3,        // columns kept free by DL_FMT_MARGIN
  kFmtTabStop = 8,
  kFmtGrowUnit = 1024,
  kFmtMinTextColumns = 2,  // a line always carries text, so wrapping advances
};

enum FmtKind { kFirstLine, kAfterLineEnd, kAfterBreak, kAfterHardCut };

// The indent and marker of one kind of line: indent blanks, the marker, then
// `extra` blanks (the rest of the indent under DL_FMT_MARK_INDENT).
struct FmtLead {
  int indent;
  const char* marker;
  int marker_len;
  int extra;
  int columns() const { return indent + marker_len + extra; }
};

struct FmtSetup {
  int pagewidth;
  int options;
  int limit;         // the last column a line's text may reach
  int margin;
  int break_indent;  // characters that must precede a break
  FmtLead lead[4];   // by FmtKind
};

inline bool fmt_is_white(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Keeps at least kFmtMinTextColumns (and room for " \") after a lead: the
// extra blanks give way first, then the indent.
void fmt_clamp_lead(FmtLead* lead, int room) {
  int excess = lead->columns() - room;
  if (excess <= 0) return;
  int cut = excess < lead->extra ? excess : lead->extra;
  lead->extra -= cut;
  lead->indent -= excess - cut;
}

bool fmt_setup(FmtSetup* s, int pagewidth, int initial, int regular, int continued,
               int options) {
  if (pagewidth < 3) return false;  // no room for two columns of text
  s->pagewidth = pagewidth;
  s->options = options;
  s->margin = (options & DL_FMT_MARGIN) ? kFmtMargin : 0;
  s->limit = pagewidth - s->margin - ((options & DL_FMT_SEMICOLON) ? 1 : 0) - 1;
  auto bounded = [pagewidth](int indent) {
    return indent < 0 ? 0 : indent > pagewidth ? pagewidth : indent;
  };
  initial = bounded(initial);
  regular = bounded(regular);
  continued = bounded(continued);
  if (initial >= 6 && initial >= pagewidth - 9) initial = 5;

  const char* marker = "";
  if (options & DL_FMT_MARK_INDENT)
    marker = (options & DL_FMT_MARK_BAR) ? "| " : ">> ";
  else if (options & DL_FMT_MARK_ARROW)
    marker = ">> ";
  else if (options & DL_FMT_MARK_BAR)
    marker = "| ";
  int mlen = static_cast<int>(std::strlen(marker));

  FmtLead after_end{regular, marker, mlen, 0};
  FmtLead after_break{regular + continued, marker, mlen, 0};
  if (options & DL_FMT_MARK_INDENT) {
    after_end = {initial, marker, mlen, regular > initial ? regular - initial : 0};
    int cont = regular + continued - initial;
    after_break = {initial, marker, mlen, cont > 0 ? cont : 0};
  }
  s->break_indent = after_break.indent;
  s->lead[kFirstLine] = {initial, "", 0, 0};
  s->lead[kAfterLineEnd] = after_end;
  s->lead[kAfterBreak] = after_break;
  s->lead[kAfterHardCut] = {0, marker, mlen, 0};

  int min_text = kFmtMinTextColumns + ((options & DL_FMT_BACKSLASH) ? 2 : 0);
  int room = s->limit - min_text;
  if (room < mlen) return false;
  for (FmtLead& lead : s->lead) fmt_clamp_lead(&lead, room);
  return true;
}

// One laid-out line before it is written.
struct FmtLine {
  FmtKind kind;       // this line's lead
  FmtKind next_kind;  // the lead of the line after it
  int text_begin;
  int text_end;
  char break_char;    // written after the text; 0: none
  bool broken;        // ended by a break, not a line end or the end of text
  bool last;          // nothing follows it
  bool truncated;     // the line limit cut the text here
  int next;           // where the next line starts
};

// Index of the last character of set in msg[from, to), or -1.
int fmt_find_last(const char* msg, int from, int to, const char* set) {
  for (int p = to - 1; p >= from; --p)
    if (msg[p] != '\0' && std::strchr(set, msg[p])) return p;
  return -1;
}

// Chooses where a line that reached the limit at bp breaks.
void fmt_break_line(const FmtSetup& s, const char* msg, int length, int bp, FmtLine* line) {
  int pos = line->text_begin;
  if (s.options & DL_FMT_BACKSLASH) bp = bp - 2 > pos ? bp - 2 : pos + 1;
  line->broken = true;
  line->next_kind = kAfterBreak;
  if ((s.options & DL_FMT_MARGIN) && !fmt_is_white(msg[bp]) && bp + 1 < length &&
      fmt_is_white(msg[bp + 1])) {
    line->text_end = bp + 1;  // the margin takes the character at the limit
    line->next = bp + 1;
    return;
  }
  int need = s.break_indent > 1 ? s.break_indent : 1;
  int p = -1;
  if (fmt_is_white(msg[bp]) && bp - pos >= s.break_indent) {
    p = bp;
  } else {
    static const char* const kBreakSets[] = {" \t\r+,;", "&*=@\\|"};
    for (const char* set : kBreakSets) {
      int q = fmt_find_last(msg, pos, bp, set);
      if (q >= 0 && q - pos >= need) {
        p = q;
        break;
      }
    }
    if (p < 0) p = fmt_find_last(msg, pos + 1, bp, "-./");
  }
  if (p < 0) {  // hard cut: the character before the limit closes the line
    int cut = bp - 1 > pos ? bp - 1 : pos;  // a line always takes a character
    line->text_end = cut;
    line->break_char = msg[cut];
    line->next = cut + 1;
    line->next_kind = kAfterHardCut;
    return;
  }
  line->text_end = p;
  line->break_char = fmt_is_white(msg[p]) ? 0 : msg[p];
  line->next = p + 1;
}

// Scans one line from pos; `final_allowed` marks the last line maxlines allows.
FmtLine fmt_scan_line(const FmtSetup& s, const char* msg, int length, int pos, FmtKind kind,
                      bool final_allowed) {
  FmtLine line{kind, kAfterLineEnd, pos, length, 0, false, false, false, length};
  int col = s.lead[kind].columns();
  for (int i = pos; i < length; ++i) {
    char c = msg[i];
    if (c == '\n' || (c == '\r' && i + 1 < length && msg[i + 1] == '\n')) {
      line.text_end = i;
      line.next = i + (c == '\r' ? 2 : 1);
      break;
    }
    int w = c == '\t' ? col % kFmtTabStop : 1;
    if (col + w > s.limit) {
      if (final_allowed) {
        line.text_end = i;  // cut exactly at the limit
        line.next = i;
      } else {
        fmt_break_line(s, msg, length, i, &line);
        if (!(s.options & DL_FMT_KEEP_BLANKS))
          while (line.next < length && fmt_is_white(msg[line.next])) ++line.next;
      }
      break;
    }
    col += w;
  }
  line.last = line.next >= length || final_allowed;
  line.truncated = final_allowed && line.next < length;
  return line;
}

// Writes the line at out, or with out null only measures it; its length.
int fmt_render_line(const FmtSetup& s, const char* msg, const FmtLine& line, char* out) {
  const FmtLead& lead = s.lead[line.kind];
  int text_len = line.text_end - line.text_begin;
  bool ellipsis = line.truncated && (s.options & DL_FMT_ELLIPSIS);
  const char* tail = "";
  if (line.broken && !line.last && (s.options & DL_FMT_BACKSLASH)) tail = " \\";
  int semicolon = line.last && (s.options & DL_FMT_SEMICOLON) ? 1 : 0;
  int brk = line.broken && line.break_char ? 1 : 0;
  int tail_len = static_cast<int>(std::strlen(tail));

  int head = lead.columns();
  int len = head + text_len + brk + tail_len + semicolon;
  int pad = 0;
  if (ellipsis) {
    // "..." overwrites the end of the text where the line would pass the page.
    int over = len + 3 - s.pagewidth;
    if (over > 0) text_len -= over < text_len ? over : text_len;
    len = head + text_len + brk + tail_len + 3 + semicolon;
  } else if (s.options & DL_FMT_PAD) {
    int target = line.last ? s.pagewidth : s.pagewidth - 1;
    pad = target > len ? target - len : 0;
  } else if (s.margin) {
    int over = len - (s.pagewidth - 1 - s.margin);
    pad = s.margin - (over > 0 ? over : 0);
    pad = pad > 0 ? pad : 0;
  }
  int total = len + pad + (line.last ? 0 : 1);
  if (!out) return total;

  char* o = out;
  std::memset(o, ' ', lead.indent);
  o += lead.indent;
  std::memcpy(o, lead.marker, lead.marker_len);
  o += lead.marker_len;
  std::memset(o, ' ', lead.extra);
  o += lead.extra;
  std::memcpy(o, msg + line.text_begin, text_len);
  o += text_len;
  if (brk) *o++ = line.break_char;
  std::memcpy(o, tail, tail_len);
  o += tail_len;
  if (ellipsis) {
    std::memcpy(o, "...", 3);
    o += 3;
  }
  if (semicolon) *o++ = ';';
  std::memset(o, ' ', pad);
  o += pad;
  if (!line.last) *o++ = '\n';
  return static_cast<int>(o - out);
}

// The output side of dl_fmt_buffer: the caller's buffer, or counting only.
struct FmtOut {
  char** buf;
  int* size;
  int start;         // *offset on entry
  int64_t at;        // where the next line goes, counted lines included
  bool counting;     // no buffer, or a fixed buffer that has filled
  bool placed;       // a line of this call was written
  int hid;
  bool fixed;
  bool ellipsis;
};

// Room for a line of `len` characters and a terminator: grows the buffer,
// or under DL_FMT_FIXED switches to counting. False when growth failed.
bool fmt_reserve(FmtOut* o, int len, int pagewidth) {
  if (o->counting) return true;
  int64_t need = pagewidth > len ? pagewidth : len;
  if (o->fixed) {
    if (*o->size - o->at >= len + 1) return true;
    // Full: end the text already placed with "..." when it fits.
    int64_t end = o->at;
    if (o->placed && end > 0 && (*o->buf)[end - 1] == '\n') --end;
    if (o->ellipsis && *o->buf && end + 4 <= *o->size) {
      std::memcpy(*o->buf + end, "...", 4);
      o->at = end + 3;
    }
    o->counting = true;
    return true;
  }
  if (*o->size - o->at > need && *o->buf) return true;
  int64_t want = ((o->at + 2 * need + 1) / kFmtGrowUnit + 1) * kFmtGrowUnit;
  if (want > INT_MAX) {
    errno = EOVERFLOW;
    return false;
  }
  void* p = dl_mem_irealloc(o->hid, *o->buf, static_cast<size_t>(want), 0, __FILE__, __LINE__);
  if (!p) return false;  // *buf and *size stay as they were
  *o->buf = static_cast<char*>(p);
  *o->size = static_cast<int>(want);
  return true;
}

}  // namespace

extern "C" int dl_fmt_buffer(char** buf, int* size, int* offset, int maxlines, int pagewidth,
                             int initial_indent, int regular_indent, int continued_indent,
                             int options, const char* msg, int length) {
  FmtSetup s;
  if (!offset || *offset < 0 || (buf && !size) || (buf && *size < 0) || length < 0 ||
      (!msg && length > 0) ||
      !fmt_setup(&s, pagewidth, initial_indent, regular_indent, continued_indent, options)) {
    errno = EINVAL;
    return -1;
  }
  FmtOut o{buf,
           size,
           *offset,
           *offset,
           buf == nullptr,
           false,
           (options & DL_FMT_OVHD) ? DL_MEM_OVHD_HANDLE : DL_MEM_DATA_HANDLE,
           (options & DL_FMT_FIXED) != 0,
           (options & DL_FMT_ELLIPSIS) != 0};
  if (o.fixed && !o.counting && (!*buf || *offset >= *size)) o.counting = true;

  int pos = 0;
  int lines = 0;
  FmtKind kind = kFirstLine;
  while (pos < length) {
    bool final_allowed = maxlines > 0 && lines + 1 == maxlines;
    FmtLine line = fmt_scan_line(s, msg, length, pos, kind, final_allowed);
    int len = fmt_render_line(s, msg, line, nullptr);
    if (!fmt_reserve(&o, len, pagewidth)) {
      if (*buf && o.start < *size) (*buf)[o.start] = '\0';
      return -1;
    }
    if (o.counting) {
      o.at += pagewidth;
    } else {
      o.at += fmt_render_line(s, msg, line, *buf + o.at);
      (*buf)[o.at] = '\0';
      o.placed = true;
    }
    ++lines;
    if (line.last) break;
    pos = line.next;
    kind = line.next_kind;
  }
  int64_t added = o.at - o.start;
  if (o.at > INT_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  *offset = static_cast<int>(o.at);
  return static_cast<int>(added);
}

// The printing routines' shared buffers, used only under Dl_fmt_printf_mtx:
// the formatted message (handle 3, grown by the formatting engine) and the
// laid-out text of the file and standard-output forms.
dl::GlobalObject<dl::Mtx> Dl_fmt_printf_mtx("Dl_fmt_printf_mtx", __FILE__, __LINE__);
static char* Dl_util_printf_buf = nullptr;
static size_t Dl_util_printf_size = 0;
static char* Dl_util_format_buf = nullptr;
static int Dl_util_format_size = 0;

namespace {

// Writes all of text to fd, resuming after signals and short writes.
int fmt_write_all(int fd, const char* text, int length) {
  int done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, text + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    done += static_cast<int>(n);
  }
  return done;
}

// Formats into Dl_util_printf_buf and lays the text out into Dl_util_format_buf
// from offset 0; the laid-out length or a negative result. Caller holds the lock.
int fmt_layout_own(int maxlines, int pagewidth, int initial_indent, int regular_indent,
                   int continued_indent, int options, const char* format, va_list args) {
  int n = dl_vsmprintf_ovhd(&Dl_util_printf_buf, &Dl_util_printf_size, format, args);
  if (n < 0) return n;
  int offset = 0;
  int rc = dl_fmt_buffer(&Dl_util_format_buf, &Dl_util_format_size, &offset, maxlines, pagewidth,
                         initial_indent, regular_indent, continued_indent,
                         (options | DL_FMT_OVHD) & ~DL_FMT_FIXED, Dl_util_printf_buf, n);
  return rc < 0 ? rc : offset;
}

}  // namespace

extern "C" int dl_fmt_vsprintf(char** buf, int* size, int* offset, int maxlines, int pagewidth,
                               int initial_indent, int regular_indent, int continued_indent,
                               int options, const char* format, va_list args) {
  dl::MtxGuard guard(Dl_fmt_printf_mtx.obj);
  int n = dl_vsmprintf_ovhd(&Dl_util_printf_buf, &Dl_util_printf_size, format, args);
  if (n < 0) return n;
  return dl_fmt_buffer(buf, size, offset, maxlines, pagewidth, initial_indent, regular_indent,
                       continued_indent, options, Dl_util_printf_buf, n);
}

extern "C" int dl_fmt_sprintf(char** buf, int* size, int* offset, int maxlines, int pagewidth,
                              int initial_indent, int regular_indent, int continued_indent,
                              int options, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = dl_fmt_vsprintf(buf, size, offset, maxlines, pagewidth, initial_indent,
                           regular_indent, continued_indent, options, format, ap);
  va_end(ap);
  return rc;
}

extern "C" int dl_fmt_vfprintf(int fd, int maxlines, int pagewidth, int initial_indent,
                               int regular_indent, int continued_indent, int options,
                               const char* format, va_list args) {
  dl::MtxGuard guard(Dl_fmt_printf_mtx.obj);
  int n = fmt_layout_own(maxlines, pagewidth, initial_indent, regular_indent, continued_indent,
                         options, format, args);
  if (n <= 0) return n;
  return fmt_write_all(fd, Dl_util_format_buf, n);
}

extern "C" int dl_fmt_fprintf(int fd, int maxlines, int pagewidth, int initial_indent,
                              int regular_indent, int continued_indent, int options,
                              const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = dl_fmt_vfprintf(fd, maxlines, pagewidth, initial_indent, regular_indent,
                           continued_indent, options, format, ap);
  va_end(ap);
  return rc;
}

extern "C" int dl_fmt_vprintf(int maxlines, int pagewidth, int initial_indent,
                              int regular_indent, int continued_indent, int options,
                              const char* format, va_list args) {
  dl::MtxGuard guard(Dl_fmt_printf_mtx.obj);
  int n = fmt_layout_own(maxlines, pagewidth, initial_indent, regular_indent, continued_indent,
                         options, format, args);
  if (n <= 0) return n;
  return dl_locale_printf("%s", Dl_util_format_buf);
}

extern "C" int dl_fmt_printf(int maxlines, int pagewidth, int initial_indent, int regular_indent,
                             int continued_indent, int options, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = dl_fmt_vprintf(maxlines, pagewidth, initial_indent, regular_indent, continued_indent,
                          options, format, ap);
  va_end(ap);
  return rc;
}
