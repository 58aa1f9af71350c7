// Masking of secrets. The text is read as words the way a shell or the option
// parser sees them: blanks, tabs, line ends and zero bytes separate words
// outside quotes; single and double quotes group; a backslash outside quotes
// escapes the next byte. Masking errs on the side of hiding: a value runs to
// the next separator outside quotes, so a value that holds commas or
// semicolons is hidden whole.

#include "dlmask.h"

#include <climits>
#include <cstring>

namespace {

constexpr size_t kMaskLen = sizeof DL_MASK_TEXT - 1;

// Counts every byte offered; copies while the bytes and a terminator fit.
struct MaskOut {
  char* buf;
  size_t size;
  size_t len;
  void put(const char* p, size_t n) {
    if (buf && len + n < size) std::memcpy(buf + len, p, n);
    len += n;
  }
};

bool mask_is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

bool mask_is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char mask_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Moves the quote state over the byte at *i (and the byte a backslash
// escapes).
void mask_step_quote(const char* t, size_t n, size_t* i, char* q) {
  char c = t[*i];
  if (*q == 0) {
    if (c == '\'' || c == '"') *q = c;
    else if (c == '\\' && *i + 1 < n) ++*i;
  } else if (c == *q) {
    *q = 0;
  }
  ++*i;
}

bool mask_name_at(const char* t, size_t n, size_t i, const char* name) {
  size_t len = std::strlen(name);
  if (i + len > n) return false;
  for (size_t k = 0; k < len; ++k)
    if (mask_upper(t[i + k]) != name[k]) return false;
  return true;
}

// At i a word PASSWORD or PWD followed by '=' (blanks allowed around it, as
// in option strings): the offset where its value begins, else 0.
size_t mask_keyword_value(const char* t, size_t n, size_t i) {
  if (i > 0 && (mask_is_alnum(t[i - 1]))) return 0;
  size_t j;
  if (mask_name_at(t, n, i, "PASSWORD")) j = i + 8;
  else if (mask_name_at(t, n, i, "PWD")) j = i + 3;
  else return 0;
  while (j < n && (t[j] == ' ' || t[j] == '\t')) ++j;
  if (j >= n || t[j] != '=') return 0;
  ++j;
  while (j < n && (t[j] == ' ' || t[j] == '\t')) ++j;
  return j;
}

// The end of a value starting at j with the quote state q: the first
// separator outside quotes. *q receives the state there.
size_t mask_value_end(const char* t, size_t n, size_t j, char* q) {
  while (j < n && !(*q == 0 && mask_is_separator(t[j]))) mask_step_quote(t, n, &j, q);
  return j;
}

// The end of the word starting at i.
size_t mask_word_end(const char* t, size_t n, size_t i) {
  char q = 0;
  return mask_value_end(t, n, i, &q);
}

// Connection-string credentials at the start of the word [i, end): the span
// of the password (the text after the last ':' before the first '@', or the
// whole credentials without a ':'), else false. '[' and '&' outside double
// quotes end the credentials part; single quotes are shell quoting here and
// do not group.
bool mask_credentials(const char* t, size_t i, size_t end, size_t* from, size_t* to) {
  bool dq = false;
  size_t colon = 0;
  bool have_colon = false;
  for (size_t j = i; j < end; ++j) {
    char c = t[j];
    if (c == '"') {
      dq = !dq;
      continue;
    }
    if (dq) continue;
    if (c == '[' || c == '&') return false;
    if (c == ':') {
      colon = j;
      have_colon = true;
    } else if (c == '@') {
      *from = have_colon ? colon + 1 : (t[i] == '\'' ? i + 1 : i);
      *to = j;
      return *to > *from;
    }
  }
  return false;
}

}  // namespace

extern "C" size_t dl_mask_secrets(const char* text, size_t length, char* buffer, size_t size) {
  MaskOut out{buffer, size, 0};
  const char* t = text ? text : "";
  size_t n = text ? length : 0;
  char q = 0;
  bool word_start = true;
  size_t i = 0;
  while (i < n) {
    if (q == 0 && mask_is_separator(t[i])) {
      out.put(t + i, 1);
      ++i;
      word_start = true;
      continue;
    }
    size_t value = mask_keyword_value(t, n, i);
    if (value) {
      out.put(t + i, value - i);
      char enclosing = q;
      size_t end = mask_value_end(t, n, value, &q);
      if (end > value) {
        out.put(DL_MASK_TEXT, kMaskLen);
        // A value that began inside a quoted run keeps the run closed.
        if (enclosing && q == 0) out.put(&enclosing, 1);
      }
      i = end;
      word_start = false;
      continue;
    }
    size_t from, to;
    if (word_start && q == 0 && mask_credentials(t, i, mask_word_end(t, n, i), &from, &to)) {
      out.put(t + i, from - i);
      out.put(DL_MASK_TEXT, kMaskLen);
      i = to;  // the '@' and what follows are scanned as usual
      word_start = false;
      continue;
    }
    word_start = false;
    size_t from_i = i;
    mask_step_quote(t, n, &i, &q);
    out.put(t + from_i, i - from_i);
  }
  if (buffer && size > 0) buffer[out.len < size ? out.len : 0] = '\0';
  return out.len;
}

extern "C" int dl_mask_text(const char* text, char* buffer, size_t size, dl_status_t* status) {
  status->clear();
  if (!text) return DL_NULL_ARG(status, "text");
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  size_t len = dl_mask_secrets(text, std::strlen(text), buffer, size);
  if (len < size) return 0;
  DL_FAIL(status, DL_BUFFER_TOO_SMALL);
  status->info = len + 1 > INT_MAX ? INT_MAX : static_cast<int>(len + 1);
  status->data[0] = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  return status->error;
}
