// The system's own date and time parser: reads a text under a strptime-style
// format into a struct tm, with English month and day names in every process
// locale; character classes follow the library's locale. Reentrant; %Z reads
// the process's time-zone names.
#ifndef VORQUAL_DLUTSPTM_H
#define VORQUAL_DLUTSPTM_H

#include <time.h>

// Month and day names and the composite formats behind %c, %x and %X.
typedef struct dtconv {
  const char* mon[12];      // abbreviated month names
  const char* month[12];    // full month names
  const char* wday[7];      // abbreviated day names, Sunday first
  const char* weekday[7];   // full day names, Sunday first
  const char* am;
  const char* pm;
  const char* c_fmt;
  const char* xdate_fmt;
  const char* Xtime_fmt;
} dtconv_t;

extern const dtconv_t Locale_English_US;
// The table in use; always Locale_English_US.
extern const dtconv_t* const Locale;

extern "C" {
// Parses buf under fmt into tm, changing only the fields that directives
// set. The first character of buf not consumed (the terminator when the text
// ran out before the format), or null when the text does not match; fields
// set before a mismatch keep their new values.
char* dl_strptime(const char* buf, const char* fmt, struct tm* tm);
}

#endif
