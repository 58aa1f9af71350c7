// File names.

#include "dlfile.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int kTrimWork = 256;  // work area of an in-place trim
}

extern "C" int dl_trim_filename(const char* source, int size, char* destination) {
  if (!source || !destination) return -1;
  int len = static_cast<int>(std::strlen(source));
  if (len < size) {
    if (source != destination) std::memmove(destination, source, len + 1);
    return len;
  }
  if (size < 5) return -1;
  bool in_place = source == destination;
  if (in_place && size > kTrimWork) return -1;
  char work[kTrimWork];
  char* out = in_place ? work : destination;
  int drop = len - (size - 4);
  const char* first = std::strchr(source, '/');
  const char* last = std::strrchr(source, '/');
  int n;
  if (!first) {
    n = std::snprintf(out, size, "...%s", source + drop);
  } else if (first == last) {
    int from = drop > first - source ? drop : static_cast<int>(first - source);
    n = std::snprintf(out, size, "...%s", source + from);
  } else {
    int head = static_cast<int>(first - source) + 1;
    if (head >= size - 4) {
      n = std::snprintf(out, size, "...%s", source + drop);
    } else {
      int room = size - 4 - head;
      const char* tail = std::strchr(source + (len - room), '/');
      if (!tail) tail = source + (len - room);
      n = std::snprintf(out, size, "%.*s...%s", head, source, tail);
    }
  }
  if (in_place) std::memcpy(destination, work, n + 1);
  return n;
}
