// Delimited lists with protected delimiters.

#include "dlparse.h"

#include <cstring>

#include "dlcommon.h"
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
