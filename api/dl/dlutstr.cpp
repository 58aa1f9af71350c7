// String utilities.

#include "dlutstr.h"

#include <cstring>

extern "C" int dl_strncpy(char* to, const char* from, size_t size) {
  if (!to || size == 0) return 0;
  size_t n = 0;
  if (from)
    while (n + 1 < size && from[n]) ++n;
  std::memmove(to, from ? from : "", n);
  to[n] = '\0';
  return static_cast<int>(n);
}
