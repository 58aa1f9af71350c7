// Qualification criteria character and word tests.

#include "dlprscrt.h"

#include <strings.h>

#include <cstring>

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
