// Date and time parsing under a strptime-style format. Names are always the
// English ones of Locale_English_US; digits, white space, upper case and the
// case-insensitive name comparison go through the locale wrappers.

#include "dlutsptm.h"

#include <cstring>

#include "dllocale.h"
#include "dltime.h"

const dtconv_t Locale_English_US = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    "AM",
    "PM",
    "%m/%d/%y %H:%M:%S",
    "%m/%d/%y",
    "%H:%M:%S",
};

const dtconv_t* const Locale = &Locale_English_US;

namespace {

enum { kTzNameSize = 65 };  // dl_tz_tzname's buffer

inline int uch(char c) { return static_cast<unsigned char>(c); }
inline bool is_space(char c) { return c != '\0' && dl_locale_isspace(uch(c)); }
inline bool is_digit(char c) { return c != '\0' && dl_locale_isdigit(uch(c)); }

// Reads up to max_digits digits; false when none is there.
bool read_number(const char** buf, int max_digits, int* value) {
  const char* p = *buf;
  int v = 0;
  int n = 0;
  while (n < max_digits && is_digit(*p)) {
    v = v * 10 + (*p - '0');
    ++p;
    ++n;
  }
  if (n == 0) return false;
  *buf = p;
  *value = v;
  return true;
}

bool read_ranged(const char** buf, int max_digits, int low, int high, int* value) {
  return read_number(buf, max_digits, value) && *value >= low && *value <= high;
}

// Matches one of `count` names, for each index the full name before the
// abbreviation; the index or -1.
int match_name(const char** buf, const char* const* full, const char* const* abbr, int count) {
  for (int i = 0; i < count; ++i) {
    for (const char* name : {full[i], abbr[i]}) {
      size_t len = std::strlen(name);
      if (dl_locale_strnicmp(*buf, name, len) == 0) {
        *buf += len;
        return i;
      }
    }
  }
  return -1;
}

// %Z: a run of upper-case letters that starts the standard or the daylight
// zone name. Without upper-case letters nothing is read or set.
bool read_zone(const char** buf, struct tm* tm) {
  const char* p = *buf;
  while (*p != '\0' && dl_locale_isupper(uch(*p))) ++p;
  size_t len = static_cast<size_t>(p - *buf);
  if (len == 0) return true;
  dl_tzset();
  char name[kTzNameSize];
  for (int index = 0; index < 2; ++index) {
    name[0] = '\0';
    if (!dl_tz_tzname(name, sizeof name, index)) continue;
    if (len <= std::strlen(name) && std::strncmp(*buf, name, len) == 0) {
      tm->tm_isdst = index;
      *buf = p;
      return true;
    }
  }
  return false;
}

bool read_am_pm(const char** buf, struct tm* tm) {
  const dtconv_t* names = Locale;
  bool pm;
  if (dl_locale_strnicmp(*buf, names->am, std::strlen(names->am)) == 0) {
    pm = false;
    *buf += std::strlen(names->am);
  } else if (dl_locale_strnicmp(*buf, names->pm, std::strlen(names->pm)) == 0) {
    pm = true;
    *buf += std::strlen(names->pm);
  } else {
    return false;
  }
  if (tm->tm_hour > 12) return false;
  if (!pm && tm->tm_hour == 12) tm->tm_hour = 0;
  if (pm && tm->tm_hour != 12) tm->tm_hour += 12;
  return true;
}

const char* parse(const char* buf, const char* fmt, struct tm* tm);

// A numeric directive: the field's value or false. `blank_skips` marks the
// directives that read nothing when the text continues with white space.
struct NumberRule {
  char directive;
  int max_digits;
  int low;
  int high;
  bool blank_skips;
};

constexpr NumberRule kNumberRules[] = {
    {'C', 2, 19, 99, false}, {'d', 2, 0, 31, false}, {'e', 2, 0, 31, false},
    {'H', 2, 0, 23, false},  {'k', 2, 0, 23, false}, {'I', 2, 0, 12, false},
    {'l', 2, 0, 12, false},  {'j', 3, 1, 366, false}, {'M', 2, 0, 59, true},
    {'m', 2, 1, 12, false},  {'S', 2, 0, 60, true},  {'U', 2, 0, 53, false},
    {'W', 2, 0, 53, false},  {'u', 2, 1, 7, false},  {'w', 2, 0, 6, false},
    {'Y', 4, 1900, 9999, true}, {'y', 2, 0, 99, true},
};

const NumberRule* number_rule(char directive) {
  for (const NumberRule& rule : kNumberRules)
    if (rule.directive == directive) return &rule;
  return nullptr;
}

void store_number(char directive, int v, struct tm* tm) {
  switch (directive) {
    case 'C': tm->tm_year = v * 100 - 1900; break;
    case 'd': case 'e': tm->tm_mday = v; break;
    case 'H': case 'k': case 'I': case 'l': tm->tm_hour = v; break;
    case 'j': tm->tm_yday = v - 1; break;
    case 'M': tm->tm_min = v; break;
    case 'm': tm->tm_mon = v - 1; break;
    case 'S': tm->tm_sec = v; break;
    case 'u': tm->tm_wday = v % 7; break;
    case 'w': tm->tm_wday = v; break;
    case 'Y': tm->tm_year = v - 1900; break;
    case 'y': tm->tm_year = v <= 68 ? v + 100 : v; break;
    default: break;  // %U, %W: read and dropped
  }
}

// Outcome of one directive: the text consumed so far, and whether the
// format continues (false: stop with success at *buf).
struct Step {
  const char* buf;
  const char* fmt;
  bool stop;
};

// A numeric directive at fmt[-1] (the directive character just passed).
Step parse_number(const NumberRule& rule, const char* buf, const char* fmt, struct tm* tm) {
  if (rule.blank_skips && is_space(*buf)) return {buf, fmt, false};
  int v = 0;
  if (!read_ranged(&buf, rule.max_digits, rule.low, rule.high, &v)) return {nullptr, fmt, false};
  store_number(rule.directive, v, tm);
  if (rule.directive == 'C' || rule.directive == 'j' || !is_space(*buf)) return {buf, fmt, false};
  // The text moved on to white space: the format items up to the format's
  // next white space are absent.
  while (*fmt != '\0' && !is_space(*fmt)) ++fmt;
  return {buf, fmt, *fmt == '\0'};
}

Step parse_directive(char d, const char* buf, const char* fmt, struct tm* tm) {
  const dtconv_t* names = Locale;
  if (const NumberRule* rule = number_rule(d)) return parse_number(*rule, buf, fmt, tm);
  const char* sub = nullptr;
  switch (d) {
    case '%':
      if (*buf != '%') return {nullptr, fmt, false};
      return {buf + 1, fmt, false};
    case 'a': case 'A': {
      int i = match_name(&buf, names->weekday, names->wday, 7);
      if (i < 0) return {nullptr, fmt, false};
      tm->tm_wday = i;
      return {buf, fmt, false};
    }
    case 'b': case 'B': case 'h': {
      int i = match_name(&buf, names->month, names->mon, 12);
      if (i < 0) return {nullptr, fmt, false};
      tm->tm_mon = i;
      return {buf, fmt, false};
    }
    case 'p':
      return {read_am_pm(&buf, tm) ? buf : nullptr, fmt, false};
    case 'Z':
      return {read_zone(&buf, tm) ? buf : nullptr, fmt, false};
    case 'c': sub = names->c_fmt; break;
    case 'D': case 'x': sub = names->xdate_fmt; break;
    case 'T': case 'X': sub = names->Xtime_fmt; break;
    case 'R': sub = "%H:%M"; break;
    case 'r': sub = "%I:%M:%S %p"; break;
    default:
      return {nullptr, fmt, false};
  }
  return {parse(buf, sub, tm), fmt, false};
}

const char* parse(const char* buf, const char* fmt, struct tm* tm) {
  while (*fmt != '\0') {
    if (*buf == '\0') return buf;
    char f = *fmt++;
    if (is_space(f)) {
      while (is_space(*buf)) ++buf;
      continue;
    }
    if (f != '%') {
      if (*buf != f) return nullptr;
      ++buf;
      continue;
    }
    if (*fmt == '\0') {  // a final '%' matches a '%'
      if (*buf != '%') return nullptr;
      return buf + 1;
    }
    if (*fmt == 'E' || *fmt == 'O') {
      ++fmt;
      if (*fmt == 'E' || *fmt == 'O') {  // a second modifier: no directive
        ++fmt;
        continue;
      }
      if (*fmt == '\0') return buf;
    }
    char d = *fmt++;
    Step step = parse_directive(d, buf, fmt, tm);
    if (!step.buf) return nullptr;
    buf = step.buf;
    fmt = step.fmt;
    if (step.stop) return buf;
  }
  return buf;
}

}  // namespace

extern "C" char* dl_strptime(const char* buf, const char* fmt, struct tm* tm) {
  if (!buf || !fmt || !tm) return nullptr;
  return const_cast<char*>(parse(buf, fmt, tm));
}
