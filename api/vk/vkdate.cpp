// Date layouts of find criteria.
//
// Stored forms, from a month, day and year (16-bit unsigned arithmetic):
//   PHDATE  (year * 16 + month) * 32 + day
//   JDATE   year * 512 + day of the year
//   ASKDATE year * 365 + (year - 1) / 4 + day of the year - 26,235
//   MMDATE  YYMMDD, a first digit 0-4 written A-E for 2000-2049
// Years are numbered from 1900 (2000 is 100); the 2-digit converters take
// a pivot per form, the Y2K converters the century of the 4-digit year.

#include "vkdate.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <strings.h>

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kAskBase = 26235;  // ASKDATE 1 is October 31, 1971

// A two-digit number, or -1 when the characters are not digits.
int num2(const char* p) {
  if (!isdigit(static_cast<unsigned char>(p[0])) || !isdigit(static_cast<unsigned char>(p[1])))
    return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// An unsigned 16-bit value given as decimal text, or -1.
long value16(const char* text) {
  if (!text || !*text) return -1;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    v = v * 10 + (*p - '0');
    if (v > 0xFFFF) return -1;
  }
  return v;
}

bool all_zero(const char* in) {
  for (const char* p = in; *p; ++p)
    if (*p != '0') return false;
  return true;
}

void put_unsigned(char* out, unsigned value) { std::snprintf(out, 7, "%u", value & 0xFFFFu); }

// Month, day and year of a converter's input after the length checks.
struct Mdy {
  int month;
  int day;
  int year;  // two digits, or the year number after the century rule
  bool century20;
  char yy[2];
};

// Checks the length of a 2-digit input (6, or 5 made 6 with a leading "0"
// in place) and reads it. 0, or 1 when invalid.
int read_mdy(char* in, Mdy* d) {
  size_t len = std::strlen(in);
  if (len == 5) {
    std::memmove(in + 1, in, 6);
    in[0] = '0';
    len = 6;
  }
  if (len != 6) return 1;
  d->month = num2(in);
  d->day = num2(in + 2);
  d->year = num2(in + 4);
  d->century20 = false;
  std::memcpy(d->yy, in + 4, 2);
  if (d->month < 0 || d->day < 0 || d->year < 0) return 1;
  return ValidDate(d->day, d->month, d->year) ? 0 : 1;
}

// Reads an 8-character MMDDYYYY input; the year becomes YY, plus 100 in the
// century 20. 0, or 1 when invalid.
int read_mdy_y2k(const char* in, Mdy* d) {
  if (std::strlen(in) != 8) return 1;
  d->month = num2(in);
  d->day = num2(in + 2);
  int century = num2(in + 4);
  int yy = num2(in + 6);
  if (d->month < 0 || d->day < 0 || century < 0 || yy < 0) return 1;
  d->century20 = century == 20;
  d->year = yy + (d->century20 ? 100 : 0);
  std::memcpy(d->yy, in + 6, 2);
  return ValidDate(d->day, d->month, d->year) ? 0 : 1;
}

int day_of_year(const Mdy& d) { return kDaysBefore[d.month - 1] + d.day; }

unsigned phdate_of(const Mdy& d) { return ((d.year * 16 + d.month) * 32 + d.day) & 0xFFFFu; }

unsigned jdate_of(const Mdy& d) {
  int leap = d.month > 2 && d.year % 4 == 0 ? 1 : 0;
  return (d.year * 512 + day_of_year(d) + leap) & 0xFFFFu;
}

unsigned askdate_of(const Mdy& d, bool y2k) {
  bool leap = d.month > 2 && (y2k ? LeapYearY2k(static_cast<short>(d.year))
                                  : LeapYear(static_cast<short>(d.year)));
  int v = d.year * 365 + (d.year - 1) / 4 + day_of_year(d) + (leap ? 1 : 0) - kAskBase;
  return static_cast<unsigned>(v) & 0xFFFFu;
}

// Two decimal digits of a value 0-99.
void put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

void mmdate_of(const Mdy& d, bool letter, char* out) {
  out[0] = d.yy[0];
  out[1] = d.yy[1];
  put2(out + 2, d.month);
  put2(out + 4, d.day);
  out[6] = '\0';
  if (letter && out[0] >= '0' && out[0] <= '4') out[0] = static_cast<char>('A' + (out[0] - '0'));
}

// Month and day of a day of the year: in a leap year, days 32 to 60 are
// February (day 60 its 29th) and later days count one less. 0 or 1.
int month_day_std(int year, int doy, bool leap, int* month, int* day) {
  if (doy < 1 || doy > 366 || year < 0 || year >= 100) return 1;
  if (leap && doy >= 32 && doy <= 60) {
    *month = 2;
    *day = doy - 31;
    return 0;
  }
  if (leap && doy > 60) --doy;
  int m = 0;
  while (m < 11 && kDaysBefore[m + 1] < doy) ++m;
  *month = m + 1;
  *day = doy - kDaysBefore[m];
  return 0;
}

// The same for the 8-character forms: from March on a leap year's days
// before the month count one more.
int month_day_y2k(int year, int doy, int* month, int* day) {
  bool leap = LeapYearY2k(static_cast<short>(year));
  if (doy < 1 || doy > (leap ? 366 : 365) || year < 0 || year >= 200) return 1;
  auto before = [&](int m) { return kDaysBefore[m] + (leap && m >= 2 ? 1 : 0); };
  int m = 0;
  while (m < 11 && before(m + 1) < doy) ++m;
  *month = m + 1;
  *day = doy - before(m);
  return 0;
}

int put_mdy(char* out, int month, int day, int year) {
  put2(out, month);
  put2(out + 2, day);
  put2(out + 4, year % 100);
  out[6] = '\0';
  return 0;
}

int put_y2kmd(char* out, int month, int day, int year) {
  put2(out, year >= 100 ? 20 : 19);
  put2(out + 2, year % 100);
  put2(out + 4, month);
  put2(out + 6, day);
  out[8] = '\0';
  return 0;
}

int bad6(char* out) {
  std::memcpy(out, "######", 7);
  return 1;
}

int bad8(char* out) {
  std::memcpy(out, "########", 9);
  return 1;
}

// Day count of an ASKDATE value, split into the year and the day of the
// year before the leap correction.
void ask_split(long value, int* year, int* doy) {
  long days = value + kAskBase;
  long y = days * 4 / 1461;
  *year = static_cast<int>(y);
  *doy = static_cast<int>(days - y * 365 - (y - 1) / 4);
}

// --------------------------------------------------------- layouts

struct Layout {
  const char* name;
  int dtype;
};

constexpr Layout kInputLayouts[] = {
    {"YYMMDD", yymmdd}, {"MMDDYY", mmddyy},     {"DDMMYY", ddmmyy},     {"YYMM", yymm},
    {"MMYY", mmyy},     {"YYYYMMDD", yyyymmdd}, {"YYYYMM", yyyymm},     {"YYYY", yyyy},
    {"YY", yyx},        {"MMYYYY", mmyyyy},     {"MMDDYYYY", mmddyyyy}, {"DDMMYYYY", ddmmyyyy},
};

constexpr Layout kOutputLayouts[] = {
    {"JDATE", jdate},       {"PHDATE", phdate},     {"ASKDATE", askdate},
    {"MMDATE", mmdate},     {"YYMMDD", yymmdd},     {"MMDDYY", mmddyy},
    {"DDMMYY", ddmmyy},     {"YYYYMMDD", yyyymmdd}, {"MMDDYYYY", mmddyyyy},
    {"DDMMYYYY", ddmmyyyy},
};

// The layout whose name equals the `len` bytes at `name` (case ignored);
// an empty name is YYMMDD when `empty_ok`. 0 when there is none.
template <size_t N>
int find_layout(const Layout (&table)[N], const char* name, size_t len, bool empty_ok) {
  if (len == 0) return empty_ok ? yymmdd : 0;
  for (const Layout& l : table)
    if (std::strlen(l.name) == len && pdmemicmp(l.name, name, len) == 0) return l.dtype;
  return 0;
}

bool four_digit_year(int dtype) { return dtype >= yyyy; }

// A date taken from digits by an input layout: the parts as texts, a
// missing month or day "01", a missing digit '?' (never valid).
struct Parts {
  bool four;
  char mm[2];
  char dd[2];
  char yy[4];
};

void take(const char* digits, size_t ndigits, size_t* at, char* dest, size_t width) {
  for (size_t i = 0; i < width; ++i, ++*at) dest[i] = *at < ndigits ? digits[*at] : '?';
}

Parts read_parts(const char* digits, size_t ndigits, int layout) {
  Parts p;
  p.four = four_digit_year(layout);
  std::memcpy(p.mm, "01", 2);
  std::memcpy(p.dd, "01", 2);
  size_t yw = p.four ? 4 : 2;
  // The order of the parts in each input layout: y year, m month, d day.
  const char* order = "";
  switch (layout) {
    case yymmdd: order = "ymd"; break;
    case mmddyy: order = "mdy"; break;
    case ddmmyy: order = "dmy"; break;
    case yymm: order = "ym"; break;
    case mmyy: order = "my"; break;
    case yyx: order = "y"; break;
    case yyyy: order = "y"; break;
    case yyyymm: order = "ym"; break;
    case mmyyyy: order = "my"; break;
    case yyyymmdd: order = "ymd"; break;
    case mmddyyyy: order = "mdy"; break;
    case ddmmyyyy: order = "dmy"; break;
    default: break;
  }
  size_t at = 0;
  for (const char* o = order; *o; ++o) {
    if (*o == 'y') take(digits, ndigits, &at, p.yy, yw);
    if (*o == 'm') take(digits, ndigits, &at, p.mm, 2);
    if (*o == 'd') take(digits, ndigits, &at, p.dd, 2);
  }
  return p;
}

bool parts_valid(const Parts& p) {
  if (p.four) {
    cendate_t c;
    std::memcpy(c.mm, p.mm, 2);
    std::memcpy(c.dd, p.dd, 2);
    std::memcpy(c.yy, p.yy, 4);
    c.term = '\0';
    return ValidCenDate(&c) != 0;
  }
  stddate_t s;
  std::memcpy(s.mm, p.mm, 2);
  std::memcpy(s.dd, p.dd, 2);
  std::memcpy(s.yy, p.yy, 2);
  s.term = '\0';
  return ValidStdDate(&s) != 0;
}

// The stored text of a date in an output layout (at most 8 characters).
// `two_digit` makes the packed forms use their 2-digit converters even for
// a 4-digit year. 0, or 1 when the date is invalid.
int format_value(const Parts& p, int out_layout, bool two_digit, char* out) {
  const char* yy2 = p.four ? p.yy + 2 : p.yy;
  if (out_layout >= phdate && out_layout <= mmdate) {
    char in[9];
    bool y2k = p.four && !two_digit;
    if (y2k)
      std::snprintf(in, sizeof in, "%.2s%.2s%.4s", p.mm, p.dd, p.yy);
    else
      std::snprintf(in, sizeof in, "%.2s%.2s%.2s", p.mm, p.dd, yy2);
    switch (out_layout) {
      case phdate: return y2k ? Cvt2AsciiPhDateY2k(in, out) : Cvt2AsciiPhDate(in, out);
      case jdate: return y2k ? Cvt2AsciiJDateY2k(in, out) : Cvt2AsciiJDate(in, out);
      case askdate: return y2k ? Cvt2AsciiAskY2k(in, out) : Cvt2AsciiAsk(in, out);
      default: return y2k ? Cvt2AsciiMmdateY2k(in, out) : Cvt2AsciiMmdate(in, out);
    }
  }
  if (!parts_valid(p)) return 1;
  char yy4[5];
  if (p.four)
    std::snprintf(yy4, sizeof yy4, "%.4s", p.yy);
  else
    std::snprintf(yy4, sizeof yy4, "19%.2s", p.yy);
  switch (out_layout) {
    case yymmdd: std::snprintf(out, 9, "%.2s%.2s%.2s", yy2, p.mm, p.dd); break;
    case mmddyy: std::snprintf(out, 9, "%.2s%.2s%.2s", p.mm, p.dd, yy2); break;
    case ddmmyy: std::snprintf(out, 9, "%.2s%.2s%.2s", p.dd, p.mm, yy2); break;
    case yyyymmdd: std::snprintf(out, 9, "%s%.2s%.2s", yy4, p.mm, p.dd); break;
    case mmddyyyy: std::snprintf(out, 9, "%.2s%.2s%s", p.mm, p.dd, yy4); break;
    case ddmmyyyy: std::snprintf(out, 9, "%.2s%.2s%s", p.dd, p.mm, yy4); break;
    default: return 1;
  }
  return 0;
}

// The last date a date without day or month stands for; false for the
// full-date layouts, which have no range.
bool range_end(const Parts& p, int in_layout, Parts* end) {
  *end = p;
  switch (in_layout) {
    case yyx:
    case yyyy:
      std::memcpy(end->mm, "12", 2);
      std::memcpy(end->dd, "31", 2);
      return true;
    case yymm:
    case mmyy:
    case yyyymm:
    case mmyyyy: {
      int month = num2(p.mm);
      int yy = num2(p.four ? p.yy + 2 : p.yy);
      if (month < 1 || month > 12 || yy < 0) return true;  // stays invalid
      int last = kMonthDays[month - 1];
      if (month == 2 && LeapYear(static_cast<short>(yy))) last = 29;
      char dd[3];
      std::snprintf(dd, sizeof dd, "%02d", last);
      std::memcpy(end->dd, dd, 2);
      return true;
    }
    default:
      return false;
  }
}

// Start and (with a range) end of a date as "start[:end]" per range flag.
// Results as process_pdate's; on a failed end `out` still holds the start.
int convert_element(const char* digits, size_t ndigits, int in_layout, int out_layout,
                    int range, bool two_digit, char* out) {
  Parts p = read_parts(digits, ndigits, in_layout);
  char start[9];
  if (format_value(p, out_layout, two_digit, start)) return VK_PDATE_BAD_DATE;
  std::strcpy(out, start);
  if (range == 1) return 0;
  Parts e;
  if (!range_end(p, in_layout, &e)) return 0;
  char stop[9];
  if (format_value(e, out_layout, two_digit, stop)) return VK_PDATE_BAD_END;
  if (range == 2)
    std::strcpy(out, stop);
  else
    std::snprintf(out, 18, "%s:%s", start, stop);
  return 0;
}

bool is_separator(char c) { return c && std::strchr(" :.,-+=<>()", c) != nullptr; }

// Parses and converts the %DATE(...) element at `text`, writing its result
// over it and blanks over the rest. 0 or a FmtDates result; *next is the
// character after the element.
int fmt_element(char* text, char** next) {
  char* p = text + 5;
  while (*p == ' ') ++p;
  if (*p != '(') return VK_FMTDATES_SYNTAX;
  ++p;
  char digits[64];
  size_t nd = 0;
  for (; *p == ' ' || isdigit(static_cast<unsigned char>(*p)); ++p)
    if (*p != ' ' && nd < sizeof digits) digits[nd++] = *p;
  if (*p != ',') return VK_FMTDATES_SYNTAX;
  ++p;
  while (*p == ' ') ++p;
  char* name = p;
  while (*p && *p != ',' && *p != ' ' && *p != ';') ++p;
  int in_layout = find_layout(kInputLayouts, name, static_cast<size_t>(p - name), true);
  if (!in_layout) return VK_FMTDATES_BAD_INPUT;
  while (*p == ' ') ++p;
  if (*p != ',') return VK_FMTDATES_SYNTAX;
  ++p;
  while (*p == ' ') ++p;
  name = p;
  while (*p && *p != ')' && *p != ' ' && *p != ';') ++p;
  int out_layout = find_layout(kOutputLayouts, name, static_cast<size_t>(p - name), false);
  if (!out_layout) return VK_FMTDATES_BAD_OUTPUT;
  while (*p == ' ') ++p;
  if (*p != ')') return VK_FMTDATES_SYNTAX;
  ++p;
  char result[18];
  if (convert_element(digits, nd, in_layout, out_layout, 0, true, result))
    return VK_FMTDATES_BAD_DATE;
  size_t len = std::strlen(result);
  size_t room = static_cast<size_t>(p - text);
  if (len > room) return VK_FMTDATES_SYNTAX;  // cannot happen: names are longer
  std::memcpy(text, result, len);
  std::memset(text + len, ' ', room - len);
  *next = p;
  return 0;
}

// Outside double quotes, runs of two or more blanks become one blank, or
// vanish before . , + : ; and the end. Works in place.
void squeeze_blanks(char* text) {
  char* out = text;
  bool quoted = false;
  for (char* p = text; *p;) {
    if (*p == '"') quoted = !quoted;
    if (quoted || *p != ' ') {
      *out++ = *p++;
      continue;
    }
    char* run = p;
    while (*p == ' ') ++p;
    if (p - run == 1) {
      *out++ = ' ';
    } else if (!*p || !std::strchr(".,+:;", *p)) {
      if (*p) *out++ = ' ';
    }
  }
  *out = '\0';
}

}  // namespace

// ------------------------------------------------------------ leap, valid

extern "C" int LeapYear(short year) {
  return year == 0 || year == 100 || (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

extern "C" int LeapYearY2k(short year) { return year == 0 || year == 100 || year % 4 == 0; }

extern "C" int ValidDate(int day, int month, int year) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  if (day <= kMonthDays[month - 1]) return 1;
  return month == 2 && day == 29 && LeapYearY2k(static_cast<short>(year));
}

extern "C" int ValidStdDate(const stddate_t* date) {
  if (!date) return 0;
  int mm = num2(date->mm);
  int dd = num2(date->dd);
  int yy = num2(date->yy);
  return mm >= 0 && dd >= 0 && yy >= 0 && ValidDate(dd, mm, yy);
}

extern "C" int ValidCenDate(const cendate_t* date) {
  if (!date) return 0;
  int mm = num2(date->mm);
  int dd = num2(date->dd);
  int hi = num2(date->yy);
  int lo = num2(date->yy + 2);
  return mm >= 0 && dd >= 0 && hi >= 0 && lo >= 0 && ValidDate(dd, mm, hi * 100 + lo);
}

// ------------------------------------------------- to the stored forms

extern "C" int Cvt2AsciiPhDate(char* in, char* out) {
  if (!in || !out) return 1;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy(in, &d)) return 1;
  if (d.year <= 27) d.year += 100;
  put_unsigned(out, phdate_of(d));
  return 0;
}

extern "C" int Cvt2AsciiJDate(char* in, char* out) {
  if (!in || !out) return 1;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy(in, &d)) return 1;
  put_unsigned(out, jdate_of(d));
  return 0;
}

extern "C" int Cvt2AsciiAsk(char* in, char* out) {
  if (!in || !out) return 1;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy(in, &d)) return 1;
  if (d.year <= 49) d.year += 100;
  put_unsigned(out, askdate_of(d, false));
  return 0;
}

extern "C" int Cvt2AsciiMmdate(char* in, char* out) {
  if (!in || !out) return 1;
  if (std::strcmp(in, "0") == 0) return 0;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy(in, &d)) return 1;
  mmdate_of(d, true, out);
  return 0;
}

extern "C" int Cvt2AsciiPhDateY2k(char* in, char* out) {
  if (!in || !out) return 1;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy_y2k(in, &d)) return 1;
  put_unsigned(out, phdate_of(d));
  return 0;
}

extern "C" int Cvt2AsciiJDateY2k(char* in, char* out) {
  if (!in || !out) return 1;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy_y2k(in, &d)) return 1;
  put_unsigned(out, jdate_of(d));
  return 0;
}

extern "C" int Cvt2AsciiAskY2k(char* in, char* out) {
  if (!in || !out) return 1;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy_y2k(in, &d)) return 1;
  put_unsigned(out, askdate_of(d, true));
  return 0;
}

extern "C" int Cvt2AsciiMmdateY2k(char* in, char* out) {
  if (!in || !out) return 1;
  if (std::strcmp(in, "0") == 0) return 0;
  if (all_zero(in)) return std::strcpy(out, "0"), 0;
  Mdy d;
  if (read_mdy_y2k(in, &d)) return 1;
  mmdate_of(d, d.century20, out);
  return 0;
}

// ------------------------------------------------- back to month-day-year

extern "C" int asktomdy(const char* value, char* out) {
  if (!out) return 1;
  long v = value16(value);
  if (v < 0) return bad6(out);
  int year = 0;
  int doy = 0;
  ask_split(v, &year, &doy);
  int month = 0;
  int day = 0;
  if (month_day_std(year, doy, LeapYear(static_cast<short>(year)), &month, &day)) return bad6(out);
  return put_mdy(out, month, day, year);
}

extern "C" int asktoy2kmd(const char* value, char* out) {
  if (!out) return 1;
  long v = value16(value);
  if (v < 0) return bad8(out);
  int year = 0;
  int doy = 0;
  ask_split(v, &year, &doy);
  int month = 0;
  int day = 0;
  if (month_day_y2k(year, doy, &month, &day)) return bad8(out);
  return put_y2kmd(out, month, day, year);
}

extern "C" int jdatetomdy(const char* value, char* out) {
  if (!out) return 1;
  long v = value16(value);
  if (v < 0) return bad6(out);
  int year = static_cast<int>(v >> 9);
  int month = 0;
  int day = 0;
  if (month_day_std(year, static_cast<int>(v & 0x1FF), LeapYear(static_cast<short>(year)), &month,
                    &day))
    return bad6(out);
  return put_mdy(out, month, day, year);
}

extern "C" int jdatetoy2kmd(const char* value, char* out) {
  if (!out) return 1;
  long v = value16(value);
  if (v < 0) return bad8(out);
  int year = static_cast<int>(v >> 9);
  int month = 0;
  int day = 0;
  if (month_day_y2k(year, static_cast<int>(v & 0x1FF), &month, &day)) return bad8(out);
  return put_y2kmd(out, month, day, year);
}

extern "C" int phdatetomdy(const char* value, char* out) {
  if (!out) return 1;
  long v = value16(value);
  if (v < 0) return bad6(out);
  int year = static_cast<int>(v >> 9);
  int month = static_cast<int>((v >> 5) & 0xF);
  int day = static_cast<int>(v & 0x1F);
  if (month < 1 || month > 12 || day == 0) return bad6(out);
  return put_mdy(out, month, day, year > 99 ? year - 100 : year);
}

extern "C" int phdatetoy2kmd(const char* value, char* out) {
  if (!out) return 1;
  long v = value16(value);
  if (v < 0) return bad8(out);
  int year = static_cast<int>(v >> 9);
  int month = static_cast<int>((v >> 5) & 0xF);
  int day = static_cast<int>(v & 0x1F);
  if (month < 1 || month > 12 || day == 0) return bad8(out);
  return put_y2kmd(out, month, day, year);
}

extern "C" int mmtomdy(const char* value, char* out) {
  if (!out) return 1;
  if (!value || std::strlen(value) != 6) return bad6(out);
  char yymmdd[7];
  std::memcpy(yymmdd, value, 7);
  char c = static_cast<char>(toupper(static_cast<unsigned char>(yymmdd[0])));
  if (c >= 'A' && c <= 'E') yymmdd[0] = static_cast<char>('0' + (c - 'A'));
  int yy = num2(yymmdd);
  int mm = num2(yymmdd + 2);
  int dd = num2(yymmdd + 4);
  if (yy < 0 || mm < 0 || dd < 0 || !ValidDate(dd, mm, yy)) return bad6(out);
  return put_mdy(out, mm, dd, yy);
}

extern "C" int mmtoy2kmd(const char* value, char* out) {
  if (!out) return 1;
  if (!value || std::strlen(value) != 6) return bad8(out);
  char yymmdd[7];
  std::memcpy(yymmdd, value, 7);
  char c = static_cast<char>(toupper(static_cast<unsigned char>(yymmdd[0])));
  bool twenty = c >= 'A' && c <= 'E';
  if (twenty) yymmdd[0] = static_cast<char>('0' + (c - 'A'));
  int yy = num2(yymmdd);
  int mm = num2(yymmdd + 2);
  int dd = num2(yymmdd + 4);
  int year = yy + (twenty ? 100 : 0);
  if (yy < 0 || mm < 0 || dd < 0 || !ValidDate(dd, mm, year)) return bad8(out);
  return put_y2kmd(out, mm, dd, year);
}

// ------------------------------------------------------- date elements

extern "C" int process_pdate(char* text, int range) {
  if (!text || std::strncmp(text, "%DATE[", 6) != 0) return 0;
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  const char* digits = text + 6;
  const char* p = digits;
  while (isdigit(static_cast<unsigned char>(*p))) ++p;
  size_t ndigits = static_cast<size_t>(p - digits);
  if (*p != '`') return VK_PDATE_SYNTAX;
  const char* in_name = ++p;
  const char* grave = std::strchr(in_name, '`');
  if (!grave) return VK_PDATE_SYNTAX;
  int in_layout = find_layout(kInputLayouts, in_name, static_cast<size_t>(grave - in_name), true);
  if (!in_layout) return VK_PDATE_BAD_LAYOUT;
  const char* out_name = grave + 1;
  const char* close = std::strchr(out_name, ']');
  if (!close) return VK_PDATE_SYNTAX;
  int out_layout = find_layout(kOutputLayouts, out_name, static_cast<size_t>(close - out_name), false);
  if (!out_layout) return VK_PDATE_BAD_LAYOUT;

  // The result ("start:end" at most 17 characters) is never longer than
  // the element, whose layout names alone take at least 7.
  char result[18];
  char digit_copy[64];
  size_t n = ndigits < sizeof digit_copy ? ndigits : sizeof digit_copy;
  std::memcpy(digit_copy, digits, n);
  int rc = convert_element(digit_copy, n, in_layout, out_layout, range, false, result);
  if (rc == VK_PDATE_BAD_DATE) return rc;
  size_t len = std::strlen(result);
  if (len > static_cast<size_t>(close - text) + 1) return VK_PDATE_SYNTAX;
  std::memcpy(text, result, len + 1);
  return rc;
}

extern "C" int FmtDates(char* text) {
  if (!text) return VK_FMTDATES_SYNTAX;
  char* p = text;
  for (;;) {
    if (!*p) return VK_FMTDATES_SYNTAX;  // no ";": nothing to end the criteria
    if (*p == ';') break;
    if (is_separator(*p)) {
      ++p;
    } else if (*p == '"') {
      char* q = std::strchr(p + 1, '"');
      if (!q) return VK_FMTDATES_SYNTAX;
      p = q + 1;
    } else if (strncasecmp(p, "%DATE", 5) == 0) {
      char* next = nullptr;
      int rc = fmt_element(p, &next);
      if (rc) return rc;
      p = next;
    } else {
      while (*p && *p != ';' && *p != '"' && !is_separator(*p)) ++p;
    }
  }
  *p = '\0';
  squeeze_blanks(text);
  std::strcat(text, ";");
  return 0;
}

// ------------------------------------------------------------- helpers

extern "C" char* pdultoa(unsigned long value, char* buf, int radix) {
  if (!buf) return buf;
  if (radix < 2 || radix > 36) {
    buf[0] = '\0';
    return buf;
  }
  char* p = buf;
  do {
    unsigned long d = value % static_cast<unsigned long>(radix);
    *p++ = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= static_cast<unsigned long>(radix);
  } while (value);
  *p = '\0';
  return pdstrrev(buf);
}

extern "C" char* pdstrrev(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n / 2; ++i) {
    char c = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = c;
  }
  return text;
}

extern "C" int pdmemicmp(const void* a, const void* b, size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; ++i) {
    int cx = toupper(x[i]);
    int cy = toupper(y[i]);
    if (cx != cy) return cx - cy;
  }
  return 0;
}
