// The date/time record, its checks and defaults, the cached today and the
// free-form date parser.

#include "dldatadt.h"

#include <atomic>
#include <cstddef>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "dlcommon.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlprscrt.h"
#include "dltable.h"
#include "dlthread.h"
#include "dltime.h"

namespace {

// The format bytes of a working area (0 without one).
uint8_t dl_data_globals_outfmt(const dl_data_globals_t* g) {
  return g && g->outfmt ? g->outfmt->ui : 0;
}
uint8_t dl_data_globals_infmt(const dl_data_globals_t* g) {
  return g && g->infmt ? g->infmt->ui : 0;
}

}  // namespace

// ---- The record and the word list ----

const dl_data_datetime_t Dl_data_null_datetime = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, DL_TZ_UNKNOWN,
                                                  -1, 0.0, 0, 0, 0, 0, nullptr};

const dl_data_dt_token_t Dl_data_date_tokens_list[DL_DATA_DATE_TOKENS] = {
    {"AD", 1, 2, 0, "AD", ""},
    {"AM", 0, 1, 0, "AM", "am"},
    {"APRIL", 4, 4, 30, "April", "Apr"},
    {"AUGUST", 8, 4, 31, "August", "Aug"},
    {"BC", 0, 2, 0, "BC", ""},
    {"DECEMBER", 12, 4, 31, "December", "Dec"},
    {"FEBRUARY", 2, 4, 28, "February", "Feb"},
    {"FRIDAY", 6, 3, 0, "Friday", "Fri"},
    {"JANUARY", 1, 4, 31, "January", "Jan"},
    {"JULY", 7, 4, 31, "July", "Jul"},
    {"JUNE", 6, 4, 30, "June", "Jun"},
    {"MARCH", 3, 4, 31, "March", "Mar"},
    {"MAY", 5, 4, 31, "May", "May"},
    {"MONDAY", 2, 3, 0, "Monday", "Mon"},
    {"NOVEMBER", 11, 4, 30, "November", "Nov"},
    {"OCTOBER", 10, 4, 31, "October", "Oct"},
    {"PM", 1, 1, 0, "PM", "pm"},
    {"SATURDAY", 7, 3, 0, "Saturday", "Sat"},
    {"SEPTEMBER", 9, 4, 30, "September", "Sep"},
    {"SUNDAY", 1, 3, 0, "Sunday", "Sun"},
    {"THURSDAY", 5, 3, 0, "Thursday", "Thu"},
    {"TODAY", 0, 5, 0, "Today", ""},
    {"TOMORROW", 1, 5, 0, "Tomorrow", ""},
    {"TUESDAY", 3, 3, 0, "Tuesday", "Tue"},
    {"UNKNOWN", 0, 3, 0, "Unknown", "???"},
    {"WEDNESDAY", 4, 3, 0, "Wednesday", "Wed"},
    {"YESTERDAY", -1, 5, 0, "Yesterday", ""},
};

int Dl_data_months_array[13] = {99, 8, 6, 11, 2, 12, 10, 9, 3, 18, 15, 14, 5};
int Dl_data_days_array[8] = {24, 19, 13, 23, 25, 20, 7, 17};

namespace {

// Zero-padding rows of the list are compared up to the key's length.
dl_table_t date_tokens_table(int key_size) {
  return {DL_DATA_DATE_TOKENS, DL_DATA_DATE_TOKENS, key_size,
          static_cast<int32_t>(sizeof(dl_data_dt_token_t)), Dl_data_date_tokens_list};
}

}  // namespace

extern "C" void dl_data_init_date_arrays(void) {
  // The arrays start out built; a rebuild writes only what differs, so that
  // readers in other threads never see a store.
  for (int i = 0; i < DL_DATA_DATE_TOKENS; ++i) {
    const dl_data_dt_token_t& t = Dl_data_date_tokens_list[i];
    if (t.type == DL_DATA_WORD_MONTH && Dl_data_months_array[t.value] != i)
      Dl_data_months_array[t.value] = i;
    if (t.type == DL_DATA_WORD_WEEKDAY && Dl_data_days_array[t.value] != i)
      Dl_data_days_array[t.value] = i;
  }
}

extern "C" bool dl_data_null_datetime(const dl_data_datetime_t* d) {
  const dl_data_datetime_t& n = Dl_data_null_datetime;
  return d->era == n.era && d->century == n.century && d->year == n.year &&
         d->month == n.month && d->day == n.day && d->day_of_week == n.day_of_week &&
         d->day_of_year == n.day_of_year && d->hour == n.hour && d->minute == n.minute &&
         d->second == n.second && d->tz == n.tz && d->isdst == n.isdst &&
         d->fraction == n.fraction && d->user_entered == n.user_entered &&
         d->pattern_used == n.pattern_used && d->drv_type == n.drv_type &&
         d->drv_size == n.drv_size && d->drv == n.drv;
}

extern "C" const char* dl_data_get_Mon(int month) {
  if (month < 1 || month > 12) return "";
  return Dl_data_date_tokens_list[Dl_data_months_array[month]].Prp;
}

extern "C" int dl_data_days_in_month_with_leap(int month, int year) {
  if (month < 1 || month > 12) return 31;
  int days = Dl_data_date_tokens_list[Dl_data_months_array[month]].month_days;
  if (month == 2 && year != 0 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) ++days;
  return days;
}

// ---- Checks and defaults ----

extern "C" int32_t dl_data_validate_date(const dl_data_datetime_t* d) {
  int ue = d->user_entered;
  if ((ue & DL_DATA_DT_DATE_BITS) && d->century == 0 && d->year == 0 && d->month == 0 &&
      d->day == 0)
    return 0;
  if ((ue & DL_DATA_DT_CENTURY) && (d->century < 0 || d->century > 99)) return DL_CONV_BAD_DATE;
  if ((ue & DL_DATA_DT_YEAR) && (d->year < 0 || d->year > 99)) return DL_CONV_BAD_DATE;
  int length = 31;
  if (ue & DL_DATA_DT_MONTH) {
    if (d->month < 1 || d->month > 12) return DL_CONV_BAD_DATE;
    length = dl_data_days_in_month_with_leap(d->month, d->century * 100 + d->year);
  }
  if ((ue & DL_DATA_DT_DAY) && (d->day < 1 || d->day > length)) return DL_CONV_BAD_DATE;
  return 0;
}

extern "C" int32_t dl_data_validate_time(const dl_data_datetime_t* d) {
  int ue = d->user_entered;
  if ((ue & DL_DATA_DT_HOUR) && (d->hour < 0 || d->hour > 23)) return DL_CONV_BAD_TIME;
  if ((ue & DL_DATA_DT_MINUTE) && (d->minute < 0 || d->minute > 59)) return DL_CONV_BAD_TIME;
  if ((ue & DL_DATA_DT_SECOND) && (d->second < 0 || d->second > 59)) return DL_CONV_BAD_TIME;
  if ((ue & DL_DATA_DT_FRACTION) && !(d->fraction >= 0.0 && d->fraction < 1.0))
    return DL_CONV_BAD_TIME;
  return 0;
}

// ---- Today ----

namespace {

dl::GlobalObject<dl::Mtx> _Dl_data_today_mtx_obj("Dl_data_today_mtx", __FILE__, __LINE__);
std::atomic<time_t> Dl_data_today{-1};
struct tm Dl_data_today_tm;  // guarded by Dl_data_today_mtx

}  // namespace

extern "C" int32_t dl_data_check_today(void) {
  time_t now = time(nullptr);
  if (Dl_data_today.load() >= now - 86400) return 0;
  dl::MtxGuard g(_Dl_data_today_mtx_obj.obj);
  struct tm tm;
  if (!dl_localtime(&now, &tm)) return DL_CONV_DATE_RANGE;
  Dl_data_today_tm = tm;
  Dl_data_today = now - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  return 0;
}

extern "C" int32_t dl_data_get_today(dl_data_datetime_t* d) {
  int32_t rc = dl_data_check_today();
  if (rc) return rc;
  struct tm tm;
  {
    dl::MtxGuard g(_Dl_data_today_mtx_obj.obj);
    tm = Dl_data_today_tm;
  }
  int full = tm.tm_year + 1900;
  d->era = 1;
  d->century = static_cast<int16_t>(full / 100);
  d->year = static_cast<int16_t>(full % 100);
  d->month = static_cast<int16_t>(tm.tm_mon + 1);
  d->day = static_cast<int16_t>(tm.tm_mday);
  return 0;
}

extern "C" int32_t dl_data_default_datetime(dl_data_datetime_t* d, int type,
                                            const dl_data_globals_t* globals) {
  int given = d->user_entered | d->pattern_used;
  if (type == 1000 || type == 1200) {
    if (!(given & DL_DATA_DT_ERA)) d->era = 1;
    bool have_century = given & DL_DATA_DT_CENTURY;
    if (!have_century) {
      if (globals && globals->use_threshold && (d->user_entered & DL_DATA_DT_YEAR)) {
        d->century = d->year < globals->century_threshold ? 20 : 19;
        have_century = true;
      } else {
        dl_data_datetime_t today = *d;
        int32_t rc = dl_data_get_today(&today);
        if (rc) return rc;
        d->century = today.century;
        if (!(given & DL_DATA_DT_YEAR)) d->year = today.year;
      }
    }
    if (have_century && !(given & DL_DATA_DT_YEAR)) {
      dl_data_datetime_t today = *d;
      int32_t rc = dl_data_get_today(&today);
      if (rc) return rc;
      d->year = today.year;
    }
    if (!(given & DL_DATA_DT_MONTH)) d->month = 1;
    if (!(given & DL_DATA_DT_DAY)) d->day = 1;
  }
  if ((type == 1100 || type == 1200) && !(given & DL_DATA_DT_HOUR)) {
    d->hour = d->minute = d->second = 0;
    d->fraction = 0.0;
  }
  return 0;
}

// ---- The free-form parser ----

namespace {

enum dl_data_dt_token_types { unknown_type = 0, digits = 1, letters = 2, pattern = 3 };

enum dl_data_dt_parts {
  unknown = 0, some_time, some_date, century, ccyy, year, month, day, hour, minute, second,
  fraction, full_time, full_date, full_datetime, era, tz, ignore
};

constexpr int kMaxTokens = 16;
constexpr int kMaxText = 127;

struct dl_data_dt_str {
  int type;
  char token[32];
  int length;
  char separator;
  char pattern;
  int value;
  int part;
  const dl_data_dt_token_t* date_token;
};

struct dl_data_dt_states {
  bool know_year;
  int year;
  bool know_month;
  int month;
  bool know_fraction;
  int am_pm;  // index of the AM/PM token; -1 none
  int t_designator;
  bool next_is_time;
  bool time_is_complete;
  bool date_is_complete;
  int era;  // index of the era token; -1 none
  int tz;   // index of the zone token; -1 none
  bool pattern_matching;
  int hyphens, pluses, colons, periods;
};

// Everything one parse works on, the zone word entry included: parses in
// other threads never see it.
struct DtParse {
  dl_data_dt_str tok[kMaxTokens];
  int ntok;
  dl_data_dt_states st;
  dl_data_dt_token_t tz_token;
  dl_data_datetime_t* dt;
  uint8_t outfmt;  // the target format byte; 0 none
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return dl_locale_isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_separator(char c) {
  return c == '\0' || c == ' ' || c == ',' || c == '/' || c == '+' || c == '-' || c == '.' ||
         c == ':';
}
bool is_code(char c) {
  return c == DL_DATA_PAT_ONE_CHAR || c == DL_DATA_PAT_ONE_DIGIT || c == DL_DATA_PAT_ANY_RUN;
}

bool unassigned(const dl_data_dt_str& t) {
  return t.part == unknown || t.part == some_time || t.part == some_date;
}
bool is_word(const dl_data_dt_str& t) { return t.type == letters; }

// A token that an hour is read from: ended by ':' while the text holds at
// most three colons.
bool is_hour(const DtParse& p, int i) {
  return p.tok[i].separator == ':' && p.st.colons <= 3;
}

bool free_token(const DtParse& p, int i) {
  return i >= 0 && i < p.ntok && unassigned(p.tok[i]) && !is_word(p.tok[i]);
}

// Compact time: up to four two-digit groups; a last odd digit is dropped.
void scan_time(DtParse& p, int i) {
  dl_data_dt_str& t = p.tok[i];
  static const int kParts[] = {hour, minute, second, fraction};
  dl_data_datetime_t* d = p.dt;
  for (int g = 0; g < 4 && 2 * g + 1 < t.length; ++g) {
    int v = (t.token[2 * g] - '0') * 10 + (t.token[2 * g + 1] - '0');
    switch (kParts[g]) {
      case hour: d->hour = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_HOUR; break;
      case minute: d->minute = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_MINUTE; break;
      case second: d->second = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_SECOND; break;
      default: d->fraction = v / 100.0; d->user_entered |= DL_DATA_DT_FRACTION; break;
    }
  }
  t.part = full_time;
  p.st.time_is_complete = true;
}

// Compact date of 4, 6, 8, 12, 14 or 16 digits.
int32_t scan_date(DtParse& p, int i) {
  dl_data_dt_str& t = p.tok[i];
  if (t.pattern) return DL_CONV_BAD_DATE;
  int first;  // index of the first group among century, year, month, day ...
  switch (t.length) {
    case 4: first = 0; break;
    case 6: first = 1; break;
    case 8: case 12: case 14: case 16: first = 0; break;
    default: return DL_CONV_BAD_DATE;
  }
  dl_data_datetime_t* d = p.dt;
  d->user_entered &= ~DL_DATA_DT_DATE_BITS;
  int16_t* fields[] = {&d->century, &d->year, &d->month, &d->day,
                       &d->hour, &d->minute, &d->second};
  static const int kBits[] = {DL_DATA_DT_CENTURY, DL_DATA_DT_YEAR, DL_DATA_DT_MONTH,
                              DL_DATA_DT_DAY, DL_DATA_DT_HOUR, DL_DATA_DT_MINUTE,
                              DL_DATA_DT_SECOND};
  int groups = t.length / 2;
  for (int g = 0; g < groups; ++g) {
    int v = (t.token[2 * g] - '0') * 10 + (t.token[2 * g + 1] - '0');
    int f = first + g;
    if (f == 7) {
      d->fraction = v / 100.0;
      d->user_entered |= DL_DATA_DT_FRACTION;
    } else {
      *fields[f] = static_cast<int16_t>(v);
      d->user_entered |= kBits[f];
    }
  }
  if (t.length == 4) {
    t.part = ccyy;
    return 0;
  }
  p.st.date_is_complete = true;
  if (t.length >= 12) p.st.time_is_complete = true;
  t.part = t.length >= 12 ? full_datetime : full_date;
  return 0;
}

// The hour group before an AM/PM token at index a.
int32_t find_time(DtParse& p, int a) {
  int k = a - 1;
  while (k > 0 && (p.tok[k - 1].separator == '.' || p.tok[k - 1].separator == ':')) --k;
  if (p.tok[k].length > 2) {
    if (p.st.know_year && p.st.year == k) return 0;
    if (p.tok[k].type != digits || p.tok[k].pattern) return DL_CONV_BAD_DATE;
    scan_time(p, k);
    return 0;
  }
  int count = a - k;
  if (count > 5) return DL_CONV_BAD_DATE;
  if (count > 4) ++k;
  if (p.tok[k].pattern) return DL_CONV_BAD_DATE;
  static const int kParts[] = {hour, minute, second, fraction};
  for (int n = 0; k + n < a; ++n) p.tok[k + n].part = kParts[n];
  p.st.time_is_complete = true;
  return 0;
}

int32_t token_value(DtParse& p, dl_data_dt_str& t) {
  if (t.length == 1 && t.token[0] != 'Z') return DL_CONV_BAD_DATE;
  dl_table_t table = date_tokens_table(t.length);
  int i = t.length <= 31 ? dl_table_locate_entry(&table, t.token) : -1;
  if (i >= 0) {
    t.date_token = &Dl_data_date_tokens_list[i];
    t.value = t.date_token->value;
    return 0;
  }
  int zone = dl_timezone_number(t.token);
  if (zone == DL_TZ_UNKNOWN) return DL_CONV_BAD_DATE;
  dl_data_dt_token_t& z = p.tz_token;
  std::memset(&z, 0, sizeof z);
  char text[DL_TIMEZONE_STRING_SIZE];
  dl_timezone_string(text, zone, DL_TZ_STR_NAME);
  for (size_t n = 0; n < sizeof z.token - 1 && text[n]; ++n)
    z.token[n] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(text[n])));
  dl_timezone_string(text, zone, DL_TZ_STR_ABBR);
  // Abbreviations fit; a longer text is cut to the entry's width.
  for (size_t n = 0; n < sizeof z.Proper - 1 && text[n]; ++n) z.Proper[n] = text[n];
  z.value = zone;
  z.type = DL_DATA_WORD_TZ;
  t.date_token = &z;
  t.value = z.value;
  return 0;
}

int32_t token_process(DtParse& p, int idx) {
  dl_data_dt_str& t = p.tok[idx];
  dl_data_dt_states& st = p.st;
  switch (t.date_token->type) {
    case DL_DATA_WORD_AMPM: {
      if (idx == 0 || p.tok[idx - 1].type != digits || st.am_pm >= 0) return DL_CONV_BAD_DATE;
      st.am_pm = idx;
      t.part = ignore;
      if (st.t_designator < 0 && !st.time_is_complete) return find_time(p, idx);
      return 0;
    }
    case DL_DATA_WORD_ERA:
      if (st.era >= 0) return DL_CONV_BAD_DATE;
      if (t.value == 0 && st.pattern_matching) return DL_CONV_BAD_DATE;
      st.era = idx;
      t.part = era;
      if (!st.know_year && idx > 0 && p.tok[idx - 1].part == unknown &&
          p.tok[idx - 1].type != letters) {
        p.tok[idx - 1].part = ccyy;
        st.know_year = true;
        st.year = idx - 1;
      }
      return 0;
    case DL_DATA_WORD_WEEKDAY:
      t.part = ignore;
      return 0;
    case DL_DATA_WORD_MONTH:
      if (st.know_month || st.date_is_complete) return DL_CONV_BAD_DATE;
      st.know_month = true;
      st.month = idx;
      t.part = month;
      return 0;
    case DL_DATA_WORD_RELDAY: {
      if (st.date_is_complete) return DL_CONV_BAD_DATE;
      if (t.value >= 0 && t.length < 3) return DL_CONV_BAD_DATE;
      int32_t rc = dl_data_get_today(p.dt);
      if (rc) return rc;
      if (t.value) dl_data_add_days(p.dt, t.value);
      p.dt->user_entered |= DL_DATA_DT_ERA | DL_DATA_DT_DATE_BITS;
      t.part = full_date;
      st.date_is_complete = true;
      return 0;
    }
    default:  // a zone: the number comes from this parse's own zone entry
      if (st.tz >= 0) return DL_CONV_BAD_DATE;
      st.tz = idx;
      t.part = tz;
      t.value = t.date_token->value;
      return 0;
  }
}

int32_t end_token(DtParse& p, int length, char sep) {
  dl_data_dt_str& t = p.tok[p.ntok];
  t.token[length] = '\0';
  t.length = length;
  t.separator = sep;
  int idx = p.ntok++;
  if (t.type == digits || t.type == pattern) {
    long long v = 0;
    for (int n = 0; n < length; ++n)
      if (is_digit(t.token[n])) v = v * 10 + (t.token[n] - '0'), v = v > INT_MAX ? INT_MAX : v;
    t.value = static_cast<int>(v);
    if (length == 4 && !p.st.know_year && !p.st.date_is_complete) {
      p.st.know_year = true;
      p.st.year = idx;
      t.part = year;
    }
    return 0;
  }
  int32_t rc = token_value(p, t);
  if (rc) return rc;
  return token_process(p, idx);
}

bool starts_with(const char* text, const char* word) {
  return std::strncmp(text, word, std::strlen(word)) == 0;
}

// A separator kept inside a letters token (multi-word zone names, A.M.).
// 1 keep the character, 2 skip it, 0 end the token.
int keep_in_word(const char* text, int i) {
  char c = text[i];
  const char* after = text + i + 1;
  if (c == ' ') {
    if (starts_with(after, "DAYLIGHT ") || starts_with(after, "STANDARD ") ||
        starts_with(after, "MEAN ") || starts_with(after, "UNIVERSAL "))
      return 1;
    if (starts_with(after, "TIME") && (after[4] == ' ' || after[4] == '\0')) return 1;
  }
  if (c == '-' && (starts_with(after, "ALEUTIAN ") || starts_with(after, "HAWAII "))) return 1;
  if (c == '.' && *after == 'M') return 2;
  return 0;
}

// Upper-cases and packs white space: no leading white space, runs of white
// space as one blank. The packed length.
int prepare_text(const char* in, int in_length, char* out) {
  int n = 0;
  for (int i = 0; i < in_length && i < kMaxText; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\0') break;
    if (dl_locale_isspace(c)) {
      if (n > 0 && out[n - 1] != ' ') out[n++] = ' ';
      continue;
    }
    out[n++] = static_cast<char>(dl_locale_toupper(c));
  }
  out[n] = '\0';
  return n;
}

// Pass 2: the text into tokens.
int32_t scan_tokens(DtParse& p, const char* text) {
  int j = 0;  // characters of the open token
  dl_data_dt_str* cur = &p.tok[0];
  auto open = [&](int type) -> int32_t {
    if (p.ntok >= kMaxTokens) return DL_CONV_BAD_DATE;
    cur = &p.tok[p.ntok];
    std::memset(cur, 0, sizeof *cur);
    cur->type = type;
    j = 0;
    return 0;
  };
  auto append = [&](char c) -> int32_t {
    if (j >= static_cast<int>(sizeof cur->token) - 1) return DL_CONV_BAD_DATE;
    cur->token[j++] = c;
    return 0;
  };
  auto close = [&](char sep) -> int32_t {
    int32_t rc = end_token(p, j, sep);
    j = 0;
    return rc;
  };
  for (int i = 0;; ++i) {
    char c = text[i];
    int32_t rc = 0;
    if (is_digit(c)) {
      if (j > 0 && cur->type == letters && (rc = close(0))) return rc;
      if (j == 0 && (rc = open(digits))) return rc;
      if ((rc = append(c))) return rc;
      continue;
    }
    if (is_code(c)) {
      if (!p.st.pattern_matching) return DL_CONV_BAD_DATE;
      if (j > 0 && cur->type == letters) {
        if (c == DL_DATA_PAT_ONE_CHAR) return DL_CONV_BAD_DATE;
        if ((rc = close(0))) return rc;
      }
      if (j == 0 && (rc = open(c == DL_DATA_PAT_ONE_CHAR ? digits : pattern))) return rc;
      char stored = c == DL_DATA_PAT_ONE_CHAR ? static_cast<char>(DL_DATA_PAT_ONE_DIGIT) : c;
      if ((rc = append(stored))) return rc;
      cur->pattern = 1;
      continue;
    }
    if (is_letter(c)) {
      bool after_letter = i > 0 && is_letter(text[i - 1]);
      if (c == 'T' && is_digit(text[i + 1]) && (j == 0 || !after_letter)) {
        if (j > 0 && (rc = close(0))) return rc;
        p.st.t_designator = p.ntok;
        continue;
      }
      if (j > 0 && cur->type != letters && (rc = close(0))) return rc;
      if (j == 0 && (rc = open(letters))) return rc;
      if ((rc = append(c))) return rc;
      continue;
    }
    if (!is_separator(c)) return DL_CONV_BAD_DATE;
    if (j > 0 && cur->type == letters) {
      int keep = keep_in_word(text, i);
      if (keep == 1) {
        if ((rc = append(c))) return rc;
        continue;
      }
      if (keep == 2) continue;
    }
    if (c == '+') ++p.st.pluses;
    if (c == '-') ++p.st.hyphens;
    if (c == '.') ++p.st.periods;
    if (c == ':') ++p.st.colons;
    if (j > 0) {
      if ((rc = close(c))) return rc;
    } else if (p.ntok == 0) {
      // Only an empty or all-blank text is the null record; a text that
      // begins with a separator is not a date.
      return c == '\0' ? 0 : DL_CONV_BAD_DATE;
    } else {
      dl_data_dt_str& prev = p.tok[p.ntok - 1];
      if ((c == '+' || c == '-') && prev.separator == ' ' && is_digit(text[i + 1])) {
        prev.separator = c;
      } else if (!(c == ' ' || c == '\0' || prev.separator == ' ' || prev.separator == '\0')) {
        return DL_CONV_BAD_DATE;
      }
    }
    if (c == '\0') return 0;
  }
}

int32_t distribute_tz(DtParse& p, int i) {
  if (p.st.tz >= 0) return DL_CONV_BAD_DATE;
  dl_data_dt_str& t = p.tok[i];
  char text[112];
  int n = 0;
  if (i > 0 && (p.tok[i - 1].separator == '+' || p.tok[i - 1].separator == '-')) {
    text[n++] = p.tok[i - 1].separator;
    p.tok[i - 1].separator = ' ';
  }
  n += std::snprintf(text + n, sizeof text - n, "%s", t.token);
  int k = i;
  for (int extra = 0; extra < 2 && p.tok[k].separator == ':' && k + 1 < p.ntok; ++extra) {
    ++k;
    n += std::snprintf(text + n, sizeof text - n, ":%s", p.tok[k].token);
    p.tok[k].part = ignore;
  }
  t.part = tz;
  // Zone numbers count seconds west of UTC, offset texts east of it.
  t.value = -dl_timezone_parse(text);
  p.st.tz = i;
  return 0;
}

int32_t distribute_time(DtParse& p, int i) {
  if (p.st.time_is_complete) return DL_CONV_BAD_DATE;
  static const int kParts[] = {hour, minute, second, fraction, tz};
  p.tok[i].part = hour;
  int k = i;
  for (int n = 1; n < 5; ++n) {
    char sep = p.tok[k].separator;
    if (sep == '+' || sep == '-' || !free_token(p, k + 1)) break;
    ++k;
    p.tok[k].part = kParts[n];
    if (kParts[n] == tz) {
      if (p.st.tz >= 0) return DL_CONV_BAD_DATE;
      p.st.tz = k;
    }
  }
  p.st.time_is_complete = true;
  char sep = p.tok[k].separator;
  if ((sep == '+' || sep == '-') && free_token(p, k + 1)) return distribute_tz(p, k + 1);
  return 0;
}

int32_t distribute_date(DtParse& p, int i) {
  dl_data_dt_states& st = p.st;
  if (st.date_is_complete) return DL_CONV_BAD_DATE;
  st.date_is_complete = true;
  auto next_free = [&](int from, int skip) {
    int n = from + 1;
    if (n == skip) ++n;
    return n;
  };
  if (st.know_year && st.know_month) {
    p.tok[i].part = day;
  } else if (st.know_year) {
    p.tok[i].part = month;
    int n = next_free(i, st.year);
    if (free_token(p, n)) p.tok[n].part = day;
  } else if (st.know_month) {
    p.tok[i].part = day;
    int n = next_free(i, st.month);
    if (free_token(p, n) && !is_hour(p, n)) {
      p.tok[n].part = year;
    } else if ((p.outfmt & 0x02) && !(p.outfmt & 0x08)) {
      p.tok[i].part = year;
    }
  } else {
    p.tok[i].part = month;
    bool alone = true;
    if (free_token(p, i + 1) && !is_hour(p, i + 1)) {
      alone = false;
      p.tok[i + 1].part = day;
      if (free_token(p, i + 2) && !is_hour(p, i + 2)) p.tok[i + 2].part = year;
    }
    if (alone && p.outfmt && !(p.outfmt & 0x04)) {
      if (p.outfmt & 0x08)
        p.tok[i].part = day;
      else if (p.outfmt & 0x02)
        p.tok[i].part = year;
      else if (p.outfmt & 0x01)
        p.tok[i].part = century;
    }
  }
  return 0;
}

// The date group of a token ended by the end, a blank, '+' or '/'.
int32_t date_or_compact(DtParse& p, int i) {
  if (p.st.date_is_complete) return DL_CONV_BAD_DATE;
  int32_t rc = p.tok[i].length >= 3 ? scan_date(p, i) : distribute_date(p, i);
  if (rc) return rc;
  char sep = p.tok[i].separator;
  bool complete = p.st.date_is_complete || p.st.time_is_complete;
  if (free_token(p, i + 1) && p.tok[i + 1].type == digits &&
      (sep == '+' || (sep == '-' && complete)))
    return distribute_tz(p, i + 1);
  return 0;
}

int32_t assign_general(DtParse& p, int i) {
  dl_data_dt_states& st = p.st;
  dl_data_dt_str& t = p.tok[i];
  switch (t.separator) {
    case '-':
      if (st.date_is_complete) {
        if (st.time_is_complete || st.hyphens <= 3) return DL_CONV_BAD_DATE;
        st.next_is_time = true;
        return distribute_time(p, i);
      }
      return date_or_compact(p, i);
    case ',':
      if (st.next_is_time) {
        if (st.time_is_complete) return DL_CONV_BAD_DATE;
        t.part = fraction;
        st.time_is_complete = true;
        return 0;
      }
      if (st.date_is_complete) return distribute_time(p, i);
      if (t.length >= 3) return scan_date(p, i);
      return distribute_date(p, i);
    case '.':
      if (st.periods > 1) {
        if (st.next_is_time || st.date_is_complete) return distribute_time(p, i);
        return distribute_date(p, i);
      }
      if (st.time_is_complete) return DL_CONV_BAD_DATE;
      if (st.next_is_time) {
        t.part = fraction;
        st.time_is_complete = true;
        return 0;
      }
      return distribute_time(p, i);
    case ':':
      return distribute_time(p, i);
    default:  // the end, a blank, '+', '/'
      return date_or_compact(p, i);
  }
}

// Stores two pattern characters into a 16-bit field, first at the lower
// address.
void put_pattern_pair(int16_t* field, const char* chars) { std::memcpy(field, chars, 2); }

// A lone pattern token, laid out as the eight characters of CCYYMMDD.
int32_t date_pattern(DtParse& p, int i) {
  dl_data_dt_str& t = p.tok[i];
  std::string text(t.token, static_cast<size_t>(t.length));
  const char any = DL_DATA_PAT_ANY_RUN, one = DL_DATA_PAT_ONE_DIGIT;
  size_t run = text.find(any);
  auto grow = [&]() {
    while (text.size() < 8) text.insert(run + 1, 1, one);
    text[run] = one;
  };
  uint8_t fmt = p.outfmt;
  int fmt_start = 0, fmt_len = 0;
  for (int k = 0; k < 4; ++k)
    if (fmt & (1 << k)) {
      if (!fmt_len) fmt_start = 2 * k;
      fmt_len = 2 * (k + 1) - fmt_start;
    }
  if (text.size() >= 1 && text.size() <= 5 && fmt_len) {
    if (static_cast<int>(text.size()) == fmt_len) {
      for (char& c : text)
        if (c == any) c = one;
    }
    text.insert(0, static_cast<size_t>(fmt_start), '0');
    run = text.find(any);
    if (run != std::string::npos) grow();
    if (text.size() < 8) text.append(8 - text.size(), one);
  } else if (text.size() == 6 && run == std::string::npos) {
    if (fmt & DL_DATA_FMT_BIT_CC)
      text.append("00");
    else
      text.insert(0, "00");
  } else if ((text.size() == 7 || text.size() == 8) && run != std::string::npos) {
    grow();
  } else if (!(text.size() == 8 && run == std::string::npos)) {
    return DL_CONV_BAD_DATE;
  }
  if (text.size() != 8) return DL_CONV_BAD_DATE;
  dl_data_datetime_t* d = p.dt;
  put_pattern_pair(&d->century, text.data());
  put_pattern_pair(&d->year, text.data() + 2);
  put_pattern_pair(&d->month, text.data() + 4);
  put_pattern_pair(&d->day, text.data() + 6);
  d->pattern_used |= DL_DATA_DT_DATE_BITS;
  t.part = full_date;
  p.st.date_is_complete = true;
  return 0;
}

// Brings a pattern token to whole fields: 2 or 4 characters.
int32_t pattern_fields(dl_data_dt_str& t, bool is_year, std::string* out) {
  const char any = DL_DATA_PAT_ANY_RUN, one = DL_DATA_PAT_ONE_DIGIT;
  std::string s(t.token, static_cast<size_t>(t.length));
  switch (s.size()) {
    case 1:
      s = s[0] == any ? std::string(is_year ? 4 : 2, one) : std::string("0") + s;
      break;
    case 3: {
      size_t run = s.find(any);
      if (run != std::string::npos)
        s.insert(run, 1, any);
      else
        s.insert(0, "0");
      break;
    }
    case 2: case 4: break;
    default: return DL_CONV_BAD_DATE;
  }
  for (char& c : s)
    if (c == any) c = one;
  *out = s;
  return 0;
}

int32_t store_pattern(DtParse& p, dl_data_dt_str& t) {
  dl_data_datetime_t* d = p.dt;
  if (t.part == era || t.part == tz) return DL_CONV_BAD_DATE;
  if (t.part < ccyy || t.part > fraction) return 0;  // stored when its part was assigned
  std::string s;
  int32_t rc = pattern_fields(t, t.part == ccyy || t.part == year, &s);
  if (rc) return rc;
  switch (t.part) {
    case ccyy: case year:
      if (s.size() > 2) {
        std::string c = s.substr(0, s.size() - 2);
        if (c.size() == 1) c.insert(0, "0");
        put_pattern_pair(&d->century, c.data());
        d->pattern_used |= DL_DATA_DT_CENTURY;
      }
      put_pattern_pair(&d->year, s.data() + s.size() - 2);
      d->pattern_used |= DL_DATA_DT_YEAR;
      return 0;
    case month:
      put_pattern_pair(&d->month, s.data());
      d->pattern_used |= DL_DATA_DT_MONTH;
      return 0;
    case day: put_pattern_pair(&d->day, s.data()); d->pattern_used |= DL_DATA_DT_DAY; return 0;
    case hour: put_pattern_pair(&d->hour, s.data()); d->pattern_used |= DL_DATA_DT_HOUR; return 0;
    case minute:
      put_pattern_pair(&d->minute, s.data());
      d->pattern_used |= DL_DATA_DT_MINUTE;
      return 0;
    case second:
      put_pattern_pair(&d->second, s.data());
      d->pattern_used |= DL_DATA_DT_SECOND;
      return 0;
    case fraction: {
      char chars[8];
      std::memset(chars, '0', sizeof chars);
      std::memcpy(chars, s.data(), s.size() < 8 ? s.size() : 8);
      std::memcpy(&d->fraction, chars, sizeof chars);
      d->pattern_used |= DL_DATA_DT_FRACTION;
      return 0;
    }
    default:
      return 0;
  }
}

// Pass 3: a part for every token.
int32_t assign_parts(DtParse& p) {
  int32_t rc = 0;
  if (p.ntok == 1 && !is_word(p.tok[0]) && p.st.t_designator < 0) {
    if (p.tok[0].pattern) return date_pattern(p, 0);
    if (p.tok[0].length >= 4) return scan_date(p, 0);
  }
  int t = p.st.t_designator;
  if (t >= 0 && t < p.ntok) {
    dl_data_dt_str& tt = p.tok[t];
    if (tt.length >= 3) {
      if (p.st.time_is_complete || tt.pattern || tt.type != digits) return DL_CONV_BAD_DATE;
      scan_time(p, t);
      int k = t;
      if ((tt.separator == ',' || tt.separator == '.') && free_token(p, k + 1))
        p.tok[++k].part = fraction;
      char sep = p.tok[k].separator;
      if ((sep == '+' || sep == '-') && free_token(p, k + 1) && (rc = distribute_tz(p, k + 1)))
        return rc;
    } else if (unassigned(tt) && (rc = distribute_time(p, t))) {
      return rc;
    }
  }
  for (int i = 0; i < p.ntok; ++i) {
    if (!unassigned(p.tok[i])) continue;
    if ((rc = assign_general(p, i))) return rc;
  }
  return 0;
}

// Pass 4: the parts into the record.
int32_t store_parts(DtParse& p) {
  dl_data_datetime_t* d = p.dt;
  for (int i = 0; i < p.ntok; ++i) {
    dl_data_dt_str& t = p.tok[i];
    if (t.part < ccyy || t.part > ignore) return DL_CONV_BAD_DATE;
    if (t.pattern) {
      int32_t rc = store_pattern(p, t);
      if (rc) return rc;
      continue;
    }
    long long v = t.value;
    if ((t.part == ccyy || t.part == year) && v > 3276799) return DL_CONV_BAD_DATE;
    if (t.part >= month && t.part <= second && v > 32767) return DL_CONV_BAD_DATE;
    switch (t.part) {
      case ccyy:
        d->century = static_cast<int16_t>(v / 100);
        d->year = static_cast<int16_t>(v % 100);
        d->user_entered |= DL_DATA_DT_CENTURY | DL_DATA_DT_YEAR;
        break;
      case year:
        if (t.length > 2) {
          d->century = static_cast<int16_t>(v / 100);
          d->user_entered |= DL_DATA_DT_CENTURY;
        }
        d->year = static_cast<int16_t>(v % 100);
        d->user_entered |= DL_DATA_DT_YEAR;
        break;
      case month: d->month = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_MONTH; break;
      case day: d->day = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_DAY; break;
      case hour: d->hour = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_HOUR; break;
      case minute: d->minute = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_MINUTE; break;
      case second: d->second = static_cast<int16_t>(v); d->user_entered |= DL_DATA_DT_SECOND; break;
      case fraction: {
        char prev = i > 0 ? p.tok[i - 1].separator : '\0';
        if (prev == ':') {
          d->fraction = v / 1000.0;
        } else {
          // After ',', '.' or any other separator: the decimal reading.
          double scale = 1.0;
          for (int n = 0; n < t.length; ++n) scale *= 10.0;
          d->fraction = v / scale;
        }
        d->user_entered |= DL_DATA_DT_FRACTION;
        break;
      }
      case era:
        d->era = static_cast<int16_t>(v);
        d->user_entered |= DL_DATA_DT_ERA;
        break;
      case tz:
        d->tz = t.value;
        d->user_entered |= DL_DATA_DT_TZ;
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace

namespace {

// A lone any-run wildcard: the record matches every date.
void parse_anything(dl_data_datetime_t* d) {
  const int16_t codes = DL_DATA_PAT_ONE_DIGIT | (DL_DATA_PAT_ONE_DIGIT << 8);
  *d = Dl_data_null_datetime;
  d->century = d->year = d->month = d->day = d->hour = d->minute = d->second = codes;
  d->day_of_week = d->day_of_year = codes;
  std::memset(&d->fraction, DL_DATA_PAT_ONE_DIGIT, sizeof d->fraction);
  d->era = 1;
  d->pattern_used = DL_DATA_DT_ALL_BITS;
}

// Collapses wildcard runs: runs of any-run codes become one, a one-character
// code right after an any-run code goes.
int collapse_codes(char* text, int n) {
  int w = 0;
  for (int r = 0; r < n; ++r) {
    char c = text[r];
    bool after_run = w > 0 && text[w - 1] == DL_DATA_PAT_ANY_RUN;
    if (after_run && (c == DL_DATA_PAT_ANY_RUN || c == DL_DATA_PAT_ONE_CHAR)) continue;
    text[w++] = c;
  }
  text[w] = '\0';
  return w;
}

}  // namespace

extern "C" int32_t dl_data_parse_date(const char* input, int input_length,
                                      dl_data_datetime_t* d, uint32_t options,
                                      const dl_data_globals_t* globals) {
  if (!input || !d) return DL_CONV_NULL_POINTER;
  DtParse p;
  std::memset(&p, 0, sizeof p);
  p.dt = d;
  p.st.year = p.st.month = -1;
  p.st.am_pm = p.st.era = p.st.tz = p.st.t_designator = -1;
  p.st.pattern_matching = (options & DL_DATA_OPT_PATTERN) != 0;
  p.outfmt = dl_data_globals_outfmt(globals);
  char text[kMaxText + 1];
  int n = prepare_text(input, input_length, text);
  if (p.st.pattern_matching) {
    n = collapse_codes(text, n);
    if (n == 1 && text[0] == DL_DATA_PAT_ANY_RUN) {
      parse_anything(d);
      return 0;
    }
  }
  int32_t rc = scan_tokens(p, text);
  if (rc || p.ntok == 0) return rc;
  if ((rc = assign_parts(p))) return rc;
  if ((rc = store_parts(p))) return rc;
  if (!(d->user_entered & DL_DATA_DT_ERA)) d->era = 1;
  if (p.st.am_pm >= 0) {
    bool pm = p.tok[p.st.am_pm].value == 1;
    if (pm && d->hour < 12) d->hour = static_cast<int16_t>(d->hour + 12);
    if (!pm) {
      if (d->hour == 12) d->hour = 0;
      else if (d->hour > 12) return DL_CONV_BAD_DATE;
    }
  }
  if (p.st.pattern_matching) return 0;
  if ((rc = dl_data_validate_date(d))) return rc;
  return dl_data_validate_time(d);
}

// ---- Arithmetic ----

namespace {

// The astronomical year: 1 BC is 0, 2 BC is -1.
int astro_year(const dl_data_datetime_t* d) {
  int full = d->century * 100 + d->year;
  return d->era == 0 ? 1 - full : full;
}

void set_astro_year(dl_data_datetime_t* d, long long y) {
  // Year 0 stays AD year 0, the all-zero year the rest of the system knows.
  long long full = y >= 0 ? y : 1 - y;
  d->era = y >= 0 ? 1 : 0;
  d->century = static_cast<int16_t>(full / 100);
  d->year = static_cast<int16_t>(full % 100);
}

int month_length(const dl_data_datetime_t* d) {
  return dl_data_days_in_month_with_leap(d->month, d->century * 100 + d->year);
}

long long floor_div(long long a, long long b) {
  long long q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Adds to a field of range [0, base) and carries whole units upward.
long long carry_field(int16_t* field, long long add, long long base) {
  long long v = *field + add;
  long long up = floor_div(v, base);
  *field = static_cast<int16_t>(v - up * base);
  return up;
}

}  // namespace

extern "C" void dl_data_add_years(dl_data_datetime_t* d, int value) {
  set_astro_year(d, static_cast<long long>(astro_year(d)) + value);
}

extern "C" void dl_data_add_months(dl_data_datetime_t* d, int value) {
  long long m = static_cast<long long>(d->month) - 1 + value;
  long long years = floor_div(m, 12);
  d->month = static_cast<int16_t>(m - years * 12 + 1);
  if (years) set_astro_year(d, astro_year(d) + years);
  int length = month_length(d);
  if (d->day > length) d->day = static_cast<int16_t>(length);
}

extern "C" void dl_data_add_days(dl_data_datetime_t* d, int value) {
  long long left = value;
  long long day = d->day + left;
  // Whole years first when far away, then month by month.
  while (day > month_length(d)) {
    day -= month_length(d);
    if (d->month == 12) {
      d->month = 1;
      set_astro_year(d, astro_year(d) + 1);
    } else {
      ++d->month;
    }
  }
  while (day < 1) {
    if (d->month <= 1) {
      d->month = 12;
      set_astro_year(d, astro_year(d) - 1);
    } else {
      --d->month;
    }
    day += month_length(d);
  }
  d->day = static_cast<int16_t>(day);
}

extern "C" void dl_data_add_hours(dl_data_datetime_t* d, int value) {
  long long days = carry_field(&d->hour, value, 24);
  if (days) dl_data_add_days(d, static_cast<int>(days));
}

extern "C" void dl_data_add_minutes(dl_data_datetime_t* d, int value) {
  long long hours = carry_field(&d->minute, value, 60);
  if (hours) dl_data_add_hours(d, static_cast<int>(hours));
}

extern "C" void dl_data_add_seconds(dl_data_datetime_t* d, int value) {
  long long minutes = carry_field(&d->second, value, 60);
  if (minutes) dl_data_add_minutes(d, static_cast<int>(minutes));
}

extern "C" void dl_data_add_fractions(dl_data_datetime_t* d, int value) {
  long long h = static_cast<long long>(d->fraction * 100.0 + 1e-9) + value;
  long long seconds = floor_div(h, 100);
  d->fraction = static_cast<double>(h - seconds * 100) / 100.0;
  if (seconds) dl_data_add_seconds(d, static_cast<int>(seconds));
}

extern "C" double dl_data_julian_date(const dl_data_datetime_t* d, int time) {
  long long a = floor_div(14 - d->month, 12);
  long long y = astro_year(d) + 4800 - a;
  long long m = d->month + 12 * a - 3;
  long long jdn = d->day + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4) -
                  floor_div(y, 100) + floor_div(y, 400) - 32045;
  double jd = static_cast<double>(jdn);
  if (time)
    jd += (d->hour - 12) / 24.0 + d->minute / 1440.0 + (d->second + d->fraction) / 86400.0;
  return jd;
}

extern "C" int32_t dl_data_get_day_of_week(dl_data_datetime_t* d) {
  if ((d->day_of_week && d->day_of_year) || d->pattern_used) return 0;
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = astro_year(d) - 1900;
  tm.tm_mon = d->month - 1;
  tm.tm_mday = d->day;
  errno = 0;
  time_t t = dl_timegm(&tm);
  if (t == static_cast<time_t>(-1) && errno) return DL_CONV_DATE_RANGE;
  struct tm out;
  if (!dl_gmtime(&t, &out)) return DL_CONV_DATE_RANGE;
  d->day_of_week = static_cast<int16_t>(out.tm_wday + 1);
  d->day_of_year = static_cast<int16_t>(out.tm_yday + 1);
  return 0;
}

extern "C" void dl_data_get_isdst(dl_data_datetime_t* d, int timezone) {
  if (d->isdst >= 0 || d->pattern_used) return;
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = astro_year(d) - 1900;
  tm.tm_mon = d->month - 1;
  tm.tm_mday = d->day;
  tm.tm_hour = d->hour;
  tm.tm_min = d->minute;
  tm.tm_sec = d->second;
  tm.tm_isdst = -1;
  errno = 0;
  time_t t = dl_mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno) return;
  d->isdst = tm.tm_isdst > 0 ? 1 : 0;
  if (d->isdst == 1 && dl_timezone_daylight(timezone) == 0) d->isdst = 0;
}

extern "C" void dl_data_timezone_adjust(dl_data_datetime_t* d, int tz) {
  if (d->tz == tz) return;
  int from = dl_timezone_seconds(d->tz);
  int to = dl_timezone_seconds(tz);
  if (from != to) dl_data_add_seconds(d, from - to);
  d->tz = tz;
  if (d->isdst == 1 && dl_timezone_daylight(tz) == 0) d->isdst = 0;
}

extern "C" void dl_data_timezone_current(dl_data_datetime_t* d) {
  int decide = dl_timezone_daylight(d->tz) == 1 ? d->tz : dl_timezone_current(-1);
  dl_data_get_isdst(d, decide);
  dl_data_timezone_adjust(d, dl_timezone_current(d->isdst > 0 ? 1 : 0));
}

extern "C" void dl_data_timezone_normalize(dl_data_datetime_t* d1, dl_data_datetime_t* d2,
                                           int unit) {
  if (d1->tz == d2->tz || unit == DL_PIC_Z) return;
  int own = d2->tz;
  dl_data_datetime_t before = *d2;
  dl_data_timezone_adjust(d2, d1->tz);
  bool moved_back = false;
  if (unit == DL_PIC_Q || unit == DL_PIC_MONTH)
    moved_back = d2->month != before.month;
  else if (unit == DL_PIC_W || unit == DL_PIC_DAY)
    moved_back = d2->day != before.day;
  if (moved_back) {
    dl_data_timezone_adjust(d2, own);
    dl_data_timezone_adjust(d1, own);
    return;
  }
  if (unit == DL_PIC_YEAR && astro_year(d2) != astro_year(&before)) {
    dl_data_timezone_adjust(d2, own);
    dl_data_timezone_adjust(d1, own);
  }
}

// ---- Counters of days and seconds ----

// Days from 1970-01-01 of a proleptic Gregorian date (astronomical year).
long long dl_data_days_from_civil(long long y, long long m, long long d) {
  y -= m <= 2;
  long long era = floor_div(y, 400);
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void dl_data_civil_from_days(long long z, long long* y, int* m, int* d) {
  z += 719468;
  long long era = floor_div(z, 146097);
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

namespace {

const long long kDays1900 = dl_data_days_from_civil(1900, 1, 1);

}  // namespace

extern "C" int32_t dl_data_ymd_to_int(const dl_data_datetime_t* from, int32_t* to) {
  *to = -1;
  if (from->month < 1 || from->month > 12 || from->day < 1 || from->day > 31)
    return DL_CONV_BAD_DATE;
  *to = static_cast<int32_t>(dl_data_days_from_civil(astro_year(from), from->month, from->day) -
                             kDays1900);
  return 0;
}

extern "C" int32_t dl_data_int_to_ymd(int32_t from, dl_data_datetime_t* to) {
  long long y;
  int m, d;
  dl_data_civil_from_days(kDays1900 + from, &y, &m, &d);
  if (y > 9999) return DL_CONV_BAD_DATE;
  set_astro_year(to, y);
  to->month = static_cast<int16_t>(m);
  to->day = static_cast<int16_t>(d);
  return 0;
}

extern "C" int32_t dl_data_hms_to_int(const dl_data_datetime_t* from, int32_t* to) {
  if (from->hour < 0 || from->hour > 24 || from->minute < 0 || from->minute > 59 ||
      from->second < 0 || from->second > 59)
    return DL_CONV_BAD_TIME;
  *to = from->hour * 3600 + from->minute * 60 + from->second;
  return 0;
}

extern "C" int32_t dl_data_int_to_hms(int32_t from, dl_data_datetime_t* to) {
  if (from < 0 || from > 86399) return DL_CONV_BAD_TIME;
  to->hour = static_cast<int16_t>(from / 3600);
  to->minute = static_cast<int16_t>(from / 60 % 60);
  to->second = static_cast<int16_t>(from % 60);
  return 0;
}

// ---- Date kinds ----

namespace {

constexpr int kEraDate = DL_DATA_DT_ERA | DL_DATA_DT_DATE_BITS;
constexpr int kTimeHMS = DL_DATA_DT_HOUR | DL_DATA_DT_MINUTE | DL_DATA_DT_SECOND;

int32_t validate_read(dl_data_datetime_t* d) {
  int32_t rc = dl_data_validate_date(d);
  return rc ? rc : dl_data_validate_time(d);
}

bool is_bc(const dl_data_datetime_t* d) {
  return (d->user_entered & DL_DATA_DT_ERA) && d->era == 0;
}

// A fraction kept within [0, 1) for the writers.
double unit_fraction(double fraction) {
  return fraction >= 0.0 && fraction < 1.0 ? fraction : 0.0;
}

// Hundredths of the fraction, rounded half up, at most 99.
int hundredths(double fraction) {
  int h = static_cast<int>(unit_fraction(fraction) * 100.0 + 0.5);
  return h > 99 ? 99 : h;
}

// Writes a text of exactly n characters into a value of *size bytes, blank
// padded; the size becomes n.
int32_t put_fixed_text(const char* text, int n, void* value, int* size) {
  if (static_cast<int>(std::strlen(text)) != n) return DL_CONV_FORMAT_FAILED;
  std::memset(value, ' ', static_cast<size_t>(*size));
  std::memcpy(value, text, static_cast<size_t>(n));
  *size = n;
  return 0;
}

// Writes a display text into a buffer of *size characters; its length.
int32_t put_display(const char* text, void* value, int* size) {
  int n = static_cast<int>(std::strlen(text));
  if (n > *size) return DL_CONV_TOO_LARGE;
  std::memcpy(value, text, static_cast<size_t>(n));
  *size = n;
  return 0;
}

// A written value is the fixed text of n characters; a displayed one the
// text as it is.
int32_t put_ansi(const char* text, int n, int direction, void* value, int* size) {
  return direction == DL_DATA_DIR_WRITE ? put_fixed_text(text, n, value, size)
                                        : put_display(text, value, size);
}

void fmt_ansi_date(const dl_data_datetime_t* d, char* buf, size_t n) {
  std::snprintf(buf, n, "%02hd%02hd-%02hd-%02hd", d->century, d->year, d->month, d->day);
}

void fmt_ansi_time(const dl_data_datetime_t* d, char* buf, size_t n) {
  std::snprintf(buf, n, "%02hd:%02hd:%02hd.%02d", d->hour, d->minute, d->second,
                hundredths(d->fraction));
}

// The date and the time, one blank between.
void fmt_ansi_datetime(const dl_data_datetime_t* d, char* buf, size_t n) {
  char time_text[48];
  fmt_ansi_date(d, buf, n);
  fmt_ansi_time(d, time_text, sizeof time_text);
  std::strncat(buf, " ", n - std::strlen(buf) - 1);
  std::strncat(buf, time_text, n - std::strlen(buf) - 1);
}

int32_t read_ansi_date(dl_data_datetime_t* d, const char* v) {
  char text[11];
  std::memcpy(text, v, 10);
  text[10] = '\0';
  int c, y, m, dd, used = 0;
  if (std::sscanf(text, "%2d%2d-%2d-%2d%n", &c, &y, &m, &dd, &used) != 4 || used != 10)
    return DL_CONV_BAD_DATE;
  d->era = 1;
  d->century = static_cast<int16_t>(c);
  d->year = static_cast<int16_t>(y);
  d->month = static_cast<int16_t>(m);
  d->day = static_cast<int16_t>(dd);
  d->user_entered |= kEraDate;
  return 0;
}

int32_t read_ansi_time(dl_data_datetime_t* d, const char* v) {
  char text[12];
  std::memcpy(text, v, 11);
  text[11] = '\0';
  int h, m, s, f, used = 0;
  if (std::sscanf(text, "%2d:%2d:%2d.%2d%n", &h, &m, &s, &f, &used) != 4 || used != 11)
    return DL_CONV_BAD_DATE;
  d->hour = static_cast<int16_t>(h);
  d->minute = static_cast<int16_t>(m);
  d->second = static_cast<int16_t>(s);
  d->fraction = f / 100.0;
  d->user_entered |= DL_DATA_DT_TIME_BITS;
  return 0;
}

}  // namespace

extern "C" int32_t dl_data_ansi_date(dl_data_datetime_t* d, void* value, int* size, uint32_t,
                                     int direction, dl_data_globals_t*) {
  if (*size < 10) return DL_CONV_TOO_LARGE;
  char text[32];
  switch (direction) {
    case DL_DATA_DIR_READ: {
      int32_t rc = read_ansi_date(d, static_cast<const char*>(value));
      return rc ? rc : validate_read(d);
    }
    case DL_DATA_DIR_WRITE:
      if (is_bc(d)) return DL_CONV_DATE_RANGE;
      [[fallthrough]];
    case DL_DATA_DIR_DISPLAY:
      fmt_ansi_date(d, text, sizeof text);
      return put_ansi(text, 10, direction, value, size);
    default:
      return 0;
  }
}

extern "C" int32_t dl_data_ansi_time(dl_data_datetime_t* d, void* value, int* size, uint32_t,
                                     int direction, dl_data_globals_t*) {
  if (*size < 11) return DL_CONV_TOO_LARGE;
  char text[48];
  switch (direction) {
    case DL_DATA_DIR_READ: {
      int32_t rc = read_ansi_time(d, static_cast<const char*>(value));
      if (rc) return rc;
      d->user_entered |= DL_DATA_DT_ERA;
      d->era = 1;
      return validate_read(d);
    }
    case DL_DATA_DIR_WRITE:
    case DL_DATA_DIR_DISPLAY:
      fmt_ansi_time(d, text, sizeof text);
      return put_ansi(text, 11, direction, value, size);
    default:
      return 0;
  }
}

extern "C" int32_t dl_data_ansi_datetime(dl_data_datetime_t* d, void* value, int* size,
                                         uint32_t, int direction, dl_data_globals_t*) {
  if (*size <= 21) return direction == DL_DATA_DIR_DISPLAY ? DL_CONV_TOO_LARGE : DL_CONV_BAD_LENGTH;
  char text[96];
  char* v = static_cast<char*>(value);
  switch (direction) {
    case DL_DATA_DIR_READ: {
      if (v[10] != ' ') return DL_CONV_BAD_DATE;
      int32_t rc = read_ansi_date(d, v);
      if (!rc) rc = read_ansi_time(d, v + 11);
      return rc ? rc : validate_read(d);
    }
    case DL_DATA_DIR_WRITE:
      if (is_bc(d)) return DL_CONV_DATE_RANGE;
      [[fallthrough]];
    case DL_DATA_DIR_DISPLAY:
      fmt_ansi_datetime(d, text, sizeof text);
      return put_ansi(text, 22, direction, value, size);
    default:
      return 0;
  }
}

extern "C" int32_t dl_data_informix_date(dl_data_datetime_t* d, void* value, int* size,
                                         uint32_t, int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY) {
    if (*size < 10) return DL_CONV_TOO_LARGE;
    char text[48];
    int n = std::snprintf(text, sizeof text, "%02hd/%02hd/", d->month, d->day);
    if (dl_data_globals_infmt(g) & DL_DATA_FMT_BIT_CC)
      n += std::snprintf(text + n, sizeof text - n, "%02hd", d->century);
    std::snprintf(text + n, sizeof text - n, "%02hd", d->year);
    return put_display(text, value, size);
  }
  if (*size != 4) return DL_CONV_BAD_LENGTH;
  int32_t number;
  if (direction == DL_DATA_DIR_READ) {
    std::memcpy(&number, value, 4);
    int32_t rc = dl_data_int_to_ymd(number - 1, d);
    if (rc) return rc;
    d->user_entered |= kEraDate;
    return validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  if (d->century == 0 && d->year == 0 && d->month == 0 && d->day == 0) {
    number = 0;
  } else {
    if (is_bc(d)) return DL_CONV_DATE_RANGE;
    if (d->year == 0 && d->month == 0) return DL_CONV_DATE_RANGE;
    int32_t rc = dl_data_ymd_to_int(d, &number);
    if (rc) return rc;
    number += 1;
  }
  std::memcpy(value, &number, 4);
  return 0;
}

extern "C" int32_t dl_data_odbc_date(dl_data_datetime_t* d, void* value, int* size, uint32_t o,
                                     int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY) return dl_data_ansi_date(d, value, size, o, direction, g);
  if (*size != 6) return DL_CONV_BAD_LENGTH;
  int16_t f[3];
  if (direction == DL_DATA_DIR_READ) {
    std::memcpy(f, value, 6);
    d->era = 1;
    d->century = static_cast<int16_t>(f[0] / 100);
    d->year = static_cast<int16_t>(f[0] % 100);
    d->month = static_cast<int16_t>(static_cast<uint16_t>(f[1]));
    d->day = static_cast<int16_t>(static_cast<uint16_t>(f[2]));
    d->user_entered |= kEraDate;
    return validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  if (is_bc(d)) return DL_CONV_DATE_RANGE;
  f[0] = static_cast<int16_t>(d->century * 100 + d->year);
  f[1] = d->month;
  f[2] = d->day;
  std::memcpy(value, f, 6);
  return 0;
}

extern "C" int32_t dl_data_odbc_time(dl_data_datetime_t* d, void* value, int* size, uint32_t o,
                                     int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY) return dl_data_ansi_time(d, value, size, o, direction, g);
  if (*size != 6) return DL_CONV_BAD_LENGTH;
  uint16_t f[3];
  if (direction == DL_DATA_DIR_READ) {
    std::memcpy(f, value, 6);
    d->era = 1;
    d->hour = static_cast<int16_t>(f[0]);
    d->minute = static_cast<int16_t>(f[1]);
    d->second = static_cast<int16_t>(f[2]);
    d->fraction = 0.0;
    d->user_entered |= DL_DATA_DT_ERA | kTimeHMS;
    return validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  f[0] = static_cast<uint16_t>(d->hour);
  f[1] = static_cast<uint16_t>(d->minute);
  f[2] = static_cast<uint16_t>(d->second);
  std::memcpy(value, f, 6);
  return 0;
}

extern "C" int32_t dl_data_odbc_datetime(dl_data_datetime_t* d, void* value, int* size,
                                         uint32_t o, int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY)
    return dl_data_ansi_datetime(d, value, size, o, direction, g);
  if (*size != 16) return DL_CONV_BAD_LENGTH;
  struct {
    int16_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fraction;
  } v;
  static_assert(sizeof v == 16, "ODBC DATETIME is 16 bytes");
  if (direction == DL_DATA_DIR_READ) {
    std::memcpy(&v, value, 16);
    d->era = 1;
    d->century = static_cast<int16_t>(v.year / 100);
    d->year = static_cast<int16_t>(v.year % 100);
    d->month = static_cast<int16_t>(v.month);
    d->day = static_cast<int16_t>(v.day);
    d->hour = static_cast<int16_t>(v.hour);
    d->minute = static_cast<int16_t>(v.minute);
    d->second = static_cast<int16_t>(v.second);
    d->fraction = v.fraction / 1e9;
    d->user_entered |= kEraDate | DL_DATA_DT_TIME_BITS;
    return validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  if (is_bc(d)) return DL_CONV_DATE_RANGE;
  v.year = static_cast<int16_t>(d->century * 100 + d->year);
  v.month = static_cast<uint16_t>(d->month);
  v.day = static_cast<uint16_t>(d->day);
  v.hour = static_cast<uint16_t>(d->hour);
  v.minute = static_cast<uint16_t>(d->minute);
  v.second = static_cast<uint16_t>(d->second);
  v.fraction = static_cast<uint32_t>(1e9 * unit_fraction(d->fraction));
  std::memcpy(value, &v, 16);
  return 0;
}

namespace {

int hour12(int hour) {
  int h = hour % 12;
  return h == 0 ? 12 : h;
}

}  // namespace

extern "C" int32_t dl_data_oracle_datetime(dl_data_datetime_t* d, void* value, int* size,
                                           uint32_t, int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY) {
    if (*size < 23) return DL_CONV_TOO_LARGE;
    uint8_t fmt = dl_data_globals_infmt(g);
    char text[96];
    int n = 0;
    if (fmt & 0x0F) {
      n += std::snprintf(text + n, sizeof text - n, "%02hd-%s-", d->day, dl_data_get_Mon(d->month));
      if (dl_data_get_defaults()->oracle_century && (fmt & DL_DATA_FMT_BIT_CC))
        n += std::snprintf(text + n, sizeof text - n, "%02hd", d->century);
      n += std::snprintf(text + n, sizeof text - n, "%02hd", d->year);
      if (d->era == 0 && *size > 24) n += std::snprintf(text + n, sizeof text - n, "BC");
    }
    if (fmt & 0xF0) {
      n += std::snprintf(text + n, sizeof text - n, "%s%02d.%02hd.%02hd %s", n ? " " : "",
                         hour12(d->hour), d->minute, d->second, d->hour >= 12 ? "PM" : "AM");
    }
    text[n] = '\0';
    return put_display(text, value, size);
  }
  if (*size != 7) return DL_CONV_BAD_LENGTH;
  uint8_t* b = static_cast<uint8_t*>(value);
  if (direction == DL_DATA_DIR_READ) {
    bool bc = b[0] < 100;
    d->era = bc ? 0 : 1;
    d->century = static_cast<int16_t>(bc ? 100 - b[0] : b[0] - 100);
    d->year = static_cast<int16_t>(bc ? 100 - b[1] : b[1] - 100);
    d->month = b[2];
    d->day = b[3];
    d->hour = static_cast<int16_t>(b[4] - 1);
    d->minute = static_cast<int16_t>(b[5] - 1);
    d->second = static_cast<int16_t>(b[6] - 1);
    d->fraction = 0.0;
    d->user_entered |= kEraDate | kTimeHMS;
    return validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  if (d->century == 0 && d->year == 0) return DL_CONV_DATE_RANGE;
  if (d->century < 0 || d->century > 99 || d->year < 0 || d->year > 99)
    return DL_CONV_DATE_RANGE;
  bool bc = d->era == 0;
  if (bc && (d->century > 47 || (d->century == 47 && d->year > 12))) return DL_CONV_DATE_RANGE;
  b[0] = static_cast<uint8_t>(bc ? 100 - d->century : d->century + 100);
  b[1] = static_cast<uint8_t>(bc ? 100 - d->year : d->year + 100);
  b[2] = static_cast<uint8_t>(d->month);
  b[3] = static_cast<uint8_t>(d->day);
  b[4] = static_cast<uint8_t>(d->hour + 1);
  b[5] = static_cast<uint8_t>(d->minute + 1);
  b[6] = static_cast<uint8_t>(d->second + 1);
  return 0;
}

namespace {

// The record's fields in format order: century, year, month, day, hour,
// minute, second (hundredths live in the fraction).
int16_t* format_field(dl_data_datetime_t* d, int k) {
  int16_t* f[] = {&d->century, &d->year, &d->month, &d->day, &d->hour, &d->minute, &d->second};
  return k < 7 ? f[k] : nullptr;
}

// The record bit of format component k (0 century ... 7 hundredths).
int format_bit(int k) { return 0x80 >> k; }

const int16_t kPatternField = DL_DATA_PAT_ONE_DIGIT | (DL_DATA_PAT_ONE_DIGIT << 8);

int field_value(dl_data_datetime_t* d, int k) {
  return k == 7 ? hundredths(d->fraction) : *format_field(d, k);
}

void set_field(dl_data_datetime_t* d, int k, int v) {
  if (k == 7)
    d->fraction = v / 100.0;
  else
    *format_field(d, k) = static_cast<int16_t>(v);
  d->user_entered |= format_bit(k);
}

void set_pattern_field(dl_data_datetime_t* d, int k) {
  if (k == 7)
    std::memset(&d->fraction, DL_DATA_PAT_ONE_DIGIT, sizeof d->fraction);
  else
    *format_field(d, k) = kPatternField;
  d->pattern_used |= format_bit(k);
}

// The two characters of a pattern field (first at the lower address).
void pattern_chars(dl_data_datetime_t* d, int k, char out[2]) {
  if (k == 7)
    std::memcpy(out, &d->fraction, 2);
  else
    std::memcpy(out, format_field(d, k), 2);
}

// A value that holds wildcard fields reads only in pattern mode, unchecked.
int32_t pattern_result(uint32_t options) {
  return (options & DL_DATA_OPT_PATTERN) ? 0 : DL_CONV_BAD_DATE;
}

int32_t check_own_write(const dl_data_datetime_t* d) {
  if ((d->user_entered & DL_DATA_DT_CENTURY) && d->century > 99) return DL_CONV_DATE_RANGE;
  if (is_bc(d)) return DL_CONV_DATE_RANGE;
  return 0;
}

int32_t own_display(dl_data_datetime_t* d, void* value, int* size, dl_data_globals_t* g) {
  uint8_t fmt = dl_data_globals_infmt(g);
  char any = g && g->wildcards ? g->wildcards->any_char : '*';
  char one = g && g->wildcards ? g->wildcards->single_digit : '?';
  char pat[3] = {one, one, '\0'};
  char text[96];
  int n = 0;
  auto pattern = [&](int k) { return (d->pattern_used & format_bit(k)) != 0; };
  if (fmt & DL_DATA_FMT_BIT_MM) {
    if (pattern(2))
      n += std::snprintf(text + n, sizeof text - n, "%c", any);
    else
      n += std::snprintf(text + n, sizeof text - n, "%s",
                         d->month >= 1 && d->month <= 12 ? dl_data_get_Mon(d->month) : "000");
  }
  if (fmt & DL_DATA_FMT_BIT_DD) {
    n += std::snprintf(text + n, sizeof text - n, "%s", n ? " " : "");
    n += pattern(3) ? std::snprintf(text + n, sizeof text - n, "%s", pat)
                    : std::snprintf(text + n, sizeof text - n, "%hd", d->day);
  }
  if ((fmt & (DL_DATA_FMT_BIT_CC | DL_DATA_FMT_BIT_YY)) && n)
    n += std::snprintf(text + n, sizeof text - n, ", ");
  for (int k = 0; k < 2; ++k)
    if (fmt & (1 << k))
      n += pattern(k) ? std::snprintf(text + n, sizeof text - n, "%s", pat)
                      : std::snprintf(text + n, sizeof text - n, "%02hd", *format_field(d, k));
  if (fmt & DL_DATA_FMT_BIT_HH) {
    n += std::snprintf(text + n, sizeof text - n, "%s", n ? " " : "");
    n += pattern(4) ? std::snprintf(text + n, sizeof text - n, "%s", pat)
                    : std::snprintf(text + n, sizeof text - n, "%02hd", d->hour);
    if (!(fmt & DL_DATA_FMT_BIT_NN)) n += std::snprintf(text + n, sizeof text - n, ":00");
  }
  static const char* const kLead[] = {":", ":", "."};
  for (int k = 5; k < 8; ++k) {
    if (!(fmt & (1 << k))) continue;
    n += pattern(k) ? std::snprintf(text + n, sizeof text - n, "%s%s", kLead[k - 5], pat)
                    : std::snprintf(text + n, sizeof text - n, "%s%02d", kLead[k - 5],
                                    field_value(d, k));
  }
  text[n] = '\0';
  return put_display(text, value, size);
}

int packed_digit(char c) { return c == DL_DATA_PAT_ONE_DIGIT ? 0xE : (c - '0') & 0xF; }

}  // namespace

extern "C" void dl_data_pack_pattern(unsigned char* target, const char* source) {
  *target = static_cast<unsigned char>((packed_digit(source[0]) << 4) | packed_digit(source[1]));
}

extern "C" int32_t dl_data_vorqual_datetime(dl_data_datetime_t* d, void* value, int* size,
                                            uint32_t options, int direction,
                                            dl_data_globals_t* g) {
  uint8_t* b = static_cast<uint8_t*>(value);
  if (direction == DL_DATA_DIR_READ) {
    uint8_t fmt = dl_data_globals_infmt(g);
    d->era = 1;
    d->user_entered |= DL_DATA_DT_ERA;
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      if (!(fmt & (1 << k))) continue;
      if (at >= *size) return DL_CONV_BAD_LENGTH;
      uint8_t byte = b[at++];
      if (byte == 0xEE) {
        set_pattern_field(d, k);
        if (k == 7) break;
        continue;
      }
      set_field(d, k, (byte >> 4) * 10 + (byte & 0xF));
    }
    if (d->pattern_used) return pattern_result(options);
    return validate_read(d);
  }
  if (direction == DL_DATA_DIR_WRITE) {
    uint8_t fmt = dl_data_globals_outfmt(g);
    std::memset(value, 0, static_cast<size_t>(*size));
    int32_t rc = check_own_write(d);
    if (rc) return rc;
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      if (!(fmt & (1 << k))) continue;
      if (at >= *size) return DL_CONV_TOO_LARGE;
      if (d->pattern_used & format_bit(k)) {
        char c[2];
        pattern_chars(d, k, c);
        dl_data_pack_pattern(&b[at++], c);
        continue;
      }
      int v = field_value(d, k);
      b[at++] = static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10));
    }
    return 0;
  }
  if (direction == DL_DATA_DIR_DISPLAY) return own_display(d, value, size, g);
  return 0;
}

extern "C" int32_t dl_data_char_vorqual_datetime(dl_data_datetime_t* d, void* value, int* size,
                                                 uint32_t options, int direction,
                                                 dl_data_globals_t* g) {
  char* c = static_cast<char*>(value);
  if (direction == DL_DATA_DIR_READ) {
    uint8_t fmt = dl_data_globals_infmt(g);
    d->era = 1;
    d->user_entered |= DL_DATA_DT_ERA;
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      if (!(fmt & (1 << k))) continue;
      if (at + 2 > *size) return DL_CONV_BAD_LENGTH;
      const char* p = c + at;
      at += 2;
      if (p[0] == DL_DATA_PAT_ONE_DIGIT && p[1] == DL_DATA_PAT_ONE_DIGIT) {
        set_pattern_field(d, k);
        if (k == 7) break;
        continue;
      }
      if (!is_digit(p[0]) || !is_digit(p[1])) return DL_CONV_BAD_DATE;
      set_field(d, k, (p[0] - '0') * 10 + (p[1] - '0'));
    }
    if (d->pattern_used) return pattern_result(options);
    return validate_read(d);
  }
  if (direction == DL_DATA_DIR_WRITE) {
    uint8_t fmt = dl_data_globals_outfmt(g);
    int32_t rc = check_own_write(d);
    if (rc) return rc;
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      if (!(fmt & (1 << k))) continue;
      if (at + 2 > *size) return DL_CONV_TOO_LARGE;
      if (d->pattern_used & format_bit(k)) {
        pattern_chars(d, k, c + at);
      } else {
        int v = field_value(d, k);
        c[at] = static_cast<char>('0' + v / 10 % 10);
        c[at + 1] = static_cast<char>('0' + v % 10);
      }
      at += 2;
    }
    std::memset(c + at, ' ', static_cast<size_t>(*size - at));
    return 0;
  }
  if (direction == DL_DATA_DIR_DISPLAY) return own_display(d, value, size, g);
  return 0;
}

namespace {

bool read_int(const void* value, int type, int size, uint64_t* out) {
  bool is_signed = dl_datatype_intclass(type) == 300;
  switch (size) {
    case 1: { int8_t s; uint8_t u; std::memcpy(&s, value, 1); std::memcpy(&u, value, 1);
      *out = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(s)) : u; return true; }
    case 2: { int16_t s; uint16_t u; std::memcpy(&s, value, 2); std::memcpy(&u, value, 2);
      *out = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(s)) : u; return true; }
    case 4: { int32_t s; uint32_t u; std::memcpy(&s, value, 4); std::memcpy(&u, value, 4);
      *out = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(s)) : u; return true; }
    case 8: std::memcpy(out, value, 8); return true;
    default: return false;
  }
}

}  // namespace

extern "C" int32_t dl_data_int_date(dl_data_datetime_t* d, void* value, int* size, uint32_t,
                                    int direction, dl_data_globals_t* g) {
  int type = d->drv_type ? d->drv_type : DL_DT_INTEGER;
  if (direction == DL_DATA_DIR_READ) {
    uint64_t v;
    if (!read_int(value, type, *size, &v)) return DL_CONV_BAD_LENGTH;
    uint8_t fmt = dl_data_globals_outfmt(g);
    d->era = 1;
    d->user_entered |= DL_DATA_DT_ERA;
    for (int k = 7; k >= 0; --k) {
      if (!(fmt & (1 << k))) continue;
      set_field(d, k, static_cast<int>(v % 100));
      v /= 100;
    }
    return validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  if (is_bc(d)) return DL_CONV_DATE_RANGE;
  uint8_t fmt = dl_data_globals_infmt(g);
  int digits = 0;
  for (int k = 0; k < 8; ++k) digits += (fmt >> k & 1) * 2;
  int limit = *size == 1 ? 4 : *size == 2 ? 6 : *size == 4 ? 11 : *size == 8 ? 20 : 0;
  if (!limit) return DL_CONV_BAD_LENGTH;
  if (digits >= limit) return DL_CONV_TOO_LARGE;
  uint64_t n = 0;
  for (int k = 0; k < 8; ++k)
    if (fmt & (1 << k)) n = n * 100 + static_cast<uint64_t>(field_value(d, k));
  bool is_signed = dl_datatype_intclass(type) == 300;
  uint64_t max = *size == 8 ? (is_signed ? INT64_MAX : UINT64_MAX)
                            : (is_signed ? (UINT64_C(1) << (*size * 8 - 1)) - 1
                                         : (UINT64_C(1) << (*size * 8)) - 1);
  if (n > max) return DL_CONV_DATE_RANGE;
  std::memcpy(value, &n, static_cast<size_t>(*size));  // little-endian machine
  return 0;
}

extern "C" int32_t dl_data_sqlserver_datetime(dl_data_datetime_t* d, void* value, int* size,
                                              uint32_t, int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY) {
    if (*size <= 18) return DL_CONV_TOO_LARGE;
    uint8_t fmt = dl_data_globals_infmt(g);
    char text[96];
    int n = 0;
    if (fmt & 0x0F) {
      n += std::snprintf(text + n, sizeof text - n, "%s %2hd ", dl_data_get_Mon(d->month), d->day);
      if (fmt & DL_DATA_FMT_BIT_CC)
        n += std::snprintf(text + n, sizeof text - n, "%4d", d->century * 100 + d->year);
      else
        n += std::snprintf(text + n, sizeof text - n, "%02hd", d->year);
    }
    if (fmt & (DL_DATA_FMT_BIT_HH | DL_DATA_FMT_BIT_NN))
      n += std::snprintf(text + n, sizeof text - n, "%s%2d:%02hd%s", n ? " " : "",
                         hour12(d->hour), d->minute, d->hour >= 12 ? "PM" : "AM");
    text[n] = '\0';
    return put_display(text, value, size);
  }
  if (*size != 4 && *size != 8) return DL_CONV_BAD_LENGTH;
  if (direction == DL_DATA_DIR_READ) {
    int32_t days, seconds;
    if (*size == 8) {
      int32_t v[2];
      std::memcpy(v, value, 8);
      days = v[0];
      seconds = v[1] / 300;
      d->fraction = (v[1] - seconds * 300) / 300.0;
      d->user_entered |= kEraDate | kTimeHMS;
    } else {
      uint16_t v[2];
      std::memcpy(v, value, 4);
      days = v[0];
      seconds = v[1] * 60;
      d->user_entered |= kEraDate | DL_DATA_DT_HOUR | DL_DATA_DT_MINUTE;
    }
    int32_t rc = dl_data_int_to_ymd(days, d);
    if (!rc) rc = dl_data_int_to_hms(seconds, d);
    return rc ? rc : validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  int32_t days, seconds;
  int32_t rc = dl_data_ymd_to_int(d, &days);
  if (!rc) rc = dl_data_hms_to_int(d, &seconds);
  if (rc) return rc;
  if (is_bc(d)) return DL_CONV_DATE_RANGE;
  if (*size == 8) {
    if (d->century < 17 || (d->century == 17 && d->year <= 52)) return DL_CONV_DATE_RANGE;
    int32_t v[2] = {days, static_cast<int32_t>(seconds * 300 + 300 * d->fraction)};
    std::memcpy(value, v, 8);
    return 0;
  }
  if (days > 65535) return DL_CONV_TOO_LARGE;
  if (days < 0) return DL_CONV_DATE_RANGE;
  uint16_t v[2] = {static_cast<uint16_t>(days), static_cast<uint16_t>(seconds / 60)};
  std::memcpy(value, v, 4);
  return 0;
}

namespace {

void from_local_tm(dl_data_datetime_t* d, const struct tm& tm) {
  long long full = tm.tm_year + 1900LL;
  set_astro_year(d, full);
  d->era = full >= 0 ? 1 : 0;
  d->month = static_cast<int16_t>(tm.tm_mon + 1);
  d->day = static_cast<int16_t>(tm.tm_mday);
  d->hour = static_cast<int16_t>(tm.tm_hour);
  d->minute = static_cast<int16_t>(tm.tm_min);
  d->second = static_cast<int16_t>(tm.tm_sec);
  d->day_of_week = static_cast<int16_t>(tm.tm_wday + 1);
  d->day_of_year = static_cast<int16_t>(tm.tm_yday + 1);
  d->isdst = tm.tm_isdst > 0 ? 1 : 0;
  d->tz = dl_timezone_current(d->isdst);
}

bool to_local_time(const dl_data_datetime_t* d, dl_time64_t* t) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = astro_year(d) - 1900;
  tm.tm_mon = d->month - 1;
  tm.tm_mday = d->day;
  tm.tm_hour = d->hour;
  tm.tm_min = d->minute;
  tm.tm_sec = d->second;
  tm.tm_isdst = d->isdst;
  errno = 0;
  *t = dl_mktime(&tm);
  return !(*t == -1 && errno);
}

}  // namespace

namespace {

// The C DATETIME display text under the format fmt, with the zone's name
// before the year when `zone`; its length, 0 when strftime failed.
size_t c_display_text(const dl_data_datetime_t* d, uint8_t fmt, bool zone, char* text,
                      size_t size) {
  char layout[96] = "";
  auto add = [&](const char* piece) {
    size_t used = std::strlen(layout);
    std::snprintf(layout + used, sizeof layout - used, "%s%s", used ? " " : "", piece);
  };
  if (fmt & DL_DATA_FMT_BIT_DD) add("%a");
  if (fmt & DL_DATA_FMT_BIT_MM) add("%b");
  if (fmt & DL_DATA_FMT_BIT_DD) add("%d");
  if (fmt & DL_DATA_FMT_BIT_HH) {
    char hm[16];
    std::snprintf(hm, sizeof hm, "%%H%s%s", (fmt & DL_DATA_FMT_BIT_NN) ? ":%M" : ":00",
                  (fmt & DL_DATA_FMT_BIT_SS) ? ":%S" : "");
    add(hm);
  }
  if (zone) {
    char zname[DL_TIMEZONE_STRING_SIZE];
    dl_timezone_string(zname, d->tz, DL_TZ_STR_ABBR);
    zname[32] = '\0';
    for (char* p = zname; *p; ++p)
      if (*p == '%') *p = '_';
    add(zname);
  }
  if (fmt & DL_DATA_FMT_BIT_YY) add((fmt & DL_DATA_FMT_BIT_CC) ? "%Y" : "%y");
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = astro_year(d) - 1900;
  tm.tm_mon = d->month - 1;
  tm.tm_mday = d->day;
  tm.tm_hour = d->hour;
  tm.tm_min = d->minute;
  tm.tm_sec = d->second;
  dl_data_datetime_t w = *d;
  w.day_of_week = w.day_of_year = 0;
  if (dl_data_get_day_of_week(&w) == 0) tm.tm_wday = w.day_of_week - 1;
  size_t n = layout[0] ? std::strftime(text, size, layout, &tm) : 0;
  text[n] = '\0';
  return n;
}

}  // namespace

extern "C" int32_t dl_data_c_datetime(dl_data_datetime_t* d, void* value, int* size, uint32_t,
                                      int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY) {
    if (*size < 24) return DL_CONV_TOO_LARGE;
    uint8_t fmt = dl_data_globals_infmt(g);
    char text[160];
    bool zone = (fmt & DL_DATA_FMT_BIT_HH) && *size > 25;
    size_t n = c_display_text(d, fmt, zone, text, sizeof text);
    if (!zone || n == 0 || static_cast<int>(n) > *size) {
      // Without its zone's name the record is shown in local time.
      dl_data_datetime_t local = *d;
      dl_data_timezone_current(&local);
      c_display_text(&local, fmt, false, text, sizeof text);
    }
    return put_display(text, value, size);
  }
  if (*size != 4 && *size != 8) return DL_CONV_BAD_LENGTH;
  if (direction == DL_DATA_DIR_READ) {
    dl_time64_t t;
    int rc = dl_timet_convert(value, *size, &t, 8);
    if (rc) return rc;
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (!dl_localtime(&tt, &tm)) return DL_CONV_DATE_RANGE;
    from_local_tm(d, tm);
    d->fraction = 0.0;
    d->user_entered |= kEraDate | kTimeHMS;
    return 0;
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  dl_data_datetime_t local = *d;
  dl_data_timezone_current(&local);
  dl_time64_t t;
  if (!to_local_time(&local, &t)) return DL_CONV_DATE_RANGE;
  return dl_timet_convert(&t, 8, value, *size);
}

extern "C" int32_t dl_data_vms_datetime(dl_data_datetime_t* d, void* value, int* size, uint32_t,
                                        int direction, dl_data_globals_t*) {
  if (direction == DL_DATA_DIR_DISPLAY) {
    if (*size < 23) return DL_CONV_TOO_LARGE;
    char mon[4] = "";
    const char* m = dl_data_get_Mon(d->month);
    for (int i = 0; i < 3 && m[i]; ++i)
      mon[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(m[i])));
    char text[64];
    std::snprintf(text, sizeof text, "%02hd-%s-%02hd%02hd %02hd:%02hd:%02hd.%02d", d->day, mon,
                  d->century, d->year, d->hour, d->minute, d->second, hundredths(d->fraction));
    return put_display(text, value, size);
  }
  if (*size != 8) return DL_CONV_BAD_LENGTH;
  if (direction == DL_DATA_DIR_READ) {
    int_64 vt;
    std::memcpy(&vt, value, 8);
    dl_time64_t t;
    double fraction = 0.0;
    if (dl_vmstime_convert(&vt, &t, &fraction, DL_TIME_CONVERT_FROM) != 0)
      return DL_CONV_DATE_RANGE;
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (!dl_localtime(&tt, &tm)) return DL_CONV_DATE_RANGE;
    from_local_tm(d, tm);
    d->fraction = fraction;
    d->user_entered |= kEraDate | DL_DATA_DT_TIME_BITS;
    return 0;
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  if (is_bc(d)) return DL_CONV_DATE_RANGE;
  dl_data_datetime_t local = *d;
  dl_data_get_isdst(&local, dl_timezone_current(-1));
  dl_time64_t t;
  if (!to_local_time(&local, &t)) return DL_CONV_DATE_RANGE;
  int_64 vt;
  double fraction = d->fraction;
  if (dl_vmstime_convert(&vt, &t, &fraction, DL_TIME_CONVERT_TO) != 0) return DL_CONV_DATE_RANGE;
  std::memcpy(value, &vt, 8);
  return 0;
}

// ---- Pictures ----

namespace {

struct PicField {
  int number;
  const char* text;
  int chars;
  int type;
};

const PicField kPicFields[] = {
    {DL_PIC_0D, "0D", 2, DL_DT_STRING},        {DL_PIC_0DD, "0DD", 3, DL_DT_STRING},
    {DL_PIC_0F, "0F", 2, DL_DT_STRING},        {DL_PIC_0H, "0H", 2, DL_DT_STRING},
    {DL_PIC_0HH, "0HH", 2, DL_DT_STRING},      {DL_PIC_0J, "0J", 11, DL_DT_STRING},
    {DL_PIC_0M, "0M", 2, DL_DT_STRING},        {DL_PIC_0N, "0N", 2, DL_DT_STRING},
    {DL_PIC_0S, "0S", 2, DL_DT_STRING},        {DL_PIC_0Z, "0Z", 9, DL_DT_STRING},
    {DL_PIC_A, "A", 2, DL_DT_STRING},          {DL_PIC_AA, "AA", 2, DL_DT_STRING},
    {DL_PIC_D, "D", 2, DL_DT_INTEGER},         {DL_PIC_DD, "DD", 3, DL_DT_INTEGER},
    {DL_PIC_F, "F", 2, DL_DT_INTEGER},         {DL_PIC_H, "H", 2, DL_DT_INTEGER},
    {DL_PIC_HH, "HH", 2, DL_DT_INTEGER},       {DL_PIC_J, "J", 24, DL_DT_DOUBLE},
    {DL_PIC_L, "L", 3, DL_DT_STRING},          {DL_PIC_M, "M", 2, DL_DT_INTEGER},
    {DL_PIC_MM, "MM", 3, DL_DT_STRING},        {DL_PIC_MMM, "MMM", 10, DL_DT_STRING},
    {DL_PIC_Q, "Q", 2, DL_DT_INTEGER},         {DL_PIC_QQ, "QQ", 2, DL_DT_STRING},
    {DL_PIC_QQQ, "QQQ", 15, DL_DT_STRING},     {DL_PIC_N, "N", 2, DL_DT_INTEGER},
    {DL_PIC_S, "S", 2, DL_DT_INTEGER},         {DL_PIC_W, "W", 1, DL_DT_INTEGER},
    {DL_PIC_WW, "WW", 3, DL_DT_STRING},        {DL_PIC_WWW, "WWW", 10, DL_DT_STRING},
    {DL_PIC_YY, "YY", 2, DL_DT_STRING},        {DL_PIC_YYYY, "YYYY", 4, DL_DT_INTEGER},
    {DL_PIC_Z, "Z", 6, DL_DT_INTEGER},         {DL_PIC_ZZ, "ZZ", 4, DL_DT_STRING},
    {DL_PIC_ZZZ, "ZZZ", 32, DL_DT_STRING},     {DL_PIC_BLANK, " ", 1, DL_DT_STRING},
    {DL_PIC_HYPHEN, "-", 1, DL_DT_STRING},     {DL_PIC_BACKSLASH, "\\", 1, DL_DT_STRING},
    {DL_PIC_SLASH, "/", 1, DL_DT_STRING},      {DL_PIC_COLON, ":", 1, DL_DT_STRING},
    {DL_PIC_PERIOD, ".", 1, DL_DT_STRING},     {DL_PIC_COMMA, ",", 1, DL_DT_STRING},
    {DL_PIC_DAY, "DAY", 2, DL_DT_INTEGER},     {DL_PIC_HOUR, "HOUR", 2, DL_DT_INTEGER},
    {DL_PIC_MINUTE, "MINUTE", 2, DL_DT_INTEGER}, {DL_PIC_MONTH, "MONTH", 2, DL_DT_INTEGER},
    {DL_PIC_SECOND, "SECOND", 2, DL_DT_INTEGER}, {DL_PIC_YEAR, "YEAR", 4, DL_DT_INTEGER},
};

const PicField* pic_field(int number) {
  for (const PicField& f : kPicFields)
    if (f.number == number) return &f;
  return nullptr;
}

constexpr int kMaxPictureText = 64;

}  // namespace

extern "C" int dl_data_datepic_count(const int* pics) {
  if (!pics) return 0;
  const uint64_t* words = reinterpret_cast<const uint64_t*>(pics) - 2;
  return static_cast<int>(words[0] + 1);
}

extern "C" void dl_data_datepic_free(int** pics) {
  if (pics && *pics) dl_mem_arrfree(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(pics));
}

extern "C" int32_t dl_data_datepic_numbers(const char* token, int** pics) {
  if (!token || !pics) return DL_CONV_NULL_POINTER;
  *pics = nullptr;
  size_t len = std::strlen(token);
  if (len > kMaxPictureText) return DL_CONV_BAD_PICTURE;
  char text[kMaxPictureText + 1];
  for (size_t i = 0; i <= len; ++i)
    text[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(token[i])));
  int* out = nullptr;
  auto fail = [&]() {
    dl_data_datepic_free(&out);
    return DL_CONV_BAD_PICTURE;
  };
  for (size_t i = 0; i < len;) {
    const PicField* best = nullptr;
    size_t best_len = 0;
    for (const PicField& f : kPicFields) {
      size_t n = std::strlen(f.text);
      if (n > best_len && std::strncmp(text + i, f.text, n) == 0) {
        best = &f;
        best_len = n;
      }
    }
    if (!best) return fail();
    int slot = dl_mem_marralloc(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(&out), sizeof(int), 8);
    if (slot < 0) return fail();
    out[slot] = best->number;
    i += best_len;
  }
  *pics = out;
  return 0;
}

extern "C" int32_t dl_data_ora_datepic_numbers(const char*, int** pics) {
  // Oracle picture text is not read; no picture is set.
  (void)pics;
  return 0;
}

extern "C" const char* dl_data_datepic_token(int field) {
  const PicField* f = pic_field(field);
  return f ? f->text : "?";
}

extern "C" char* dl_data_datepic_string(const int* fields, char* string) {
  string[0] = '\0';
  size_t n = 0;
  for (int i = 0; i < dl_data_datepic_count(fields); ++i) {
    const char* t = dl_data_datepic_token(fields[i]);
    size_t l = std::strlen(t);
    std::memcpy(string + n, t, l + 1);
    n += l;
  }
  return string;
}

extern "C" int dl_data_datepic_char_length(int field) {
  const PicField* f = pic_field(field);
  return f ? f->chars : 0;
}

extern "C" int dl_data_datepic_datatype(int field) {
  if (field > DL_PIC_COMMA) return DL_DT_INTEGER;
  const PicField* f = pic_field(field);
  return f ? f->type : DL_CONV_UNKNOWN_TYPE;
}

extern "C" bool dl_data_datepic_is_timezone(int field) {
  return field == DL_PIC_0Z || field == DL_PIC_Z || field == DL_PIC_ZZ || field == DL_PIC_ZZZ;
}

extern "C" int32_t dl_data_datepic_validate(const int*) { return 0; }

namespace {

// The text of one picture field; 0, DL_CONV_BAD_PICTURE or DL_CONV_DATE_RANGE.
int32_t pic_text(dl_data_datetime_t* d, int field, char* out, size_t size) {
  static const char* const kQuarters[] = {"First Quarter", "Second Quarter", "Third Quarter",
                                          "Fourth Quarter"};
  bool needs_week = field == DL_PIC_0DD || field == DL_PIC_DD || field == DL_PIC_W ||
                    field == DL_PIC_WW || field == DL_PIC_WWW;
  if (needs_week && !(d->day_of_week && d->day_of_year)) {
    int32_t rc = dl_data_get_day_of_week(d);
    if (rc) return rc;
  }
  int h12 = hour12(d->hour);
  int quarter = d->month >= 1 && d->month <= 12 ? (d->month - 1) / 3 + 1 : 1;
  int wday = d->day_of_week >= 1 && d->day_of_week <= 7 ? d->day_of_week : 0;
  const dl_data_dt_token_t& weekday = Dl_data_date_tokens_list[Dl_data_days_array[wday]];
  const char* month_name = "";
  const char* month_abbr = "";
  if (d->month >= 1 && d->month <= 12) {
    month_name = Dl_data_date_tokens_list[Dl_data_months_array[d->month]].Proper;
    month_abbr = Dl_data_date_tokens_list[Dl_data_months_array[d->month]].Prp;
  }
  char zone[DL_TIMEZONE_STRING_SIZE];
  switch (field) {
    case DL_PIC_0D: case DL_PIC_DAY: std::snprintf(out, size, "%02hd", d->day); break;
    case DL_PIC_0DD: std::snprintf(out, size, "%03hd", d->day_of_year); break;
    case DL_PIC_0F: std::snprintf(out, size, "%02d", hundredths(d->fraction)); break;
    case DL_PIC_0H: std::snprintf(out, size, "%02d", h12); break;
    case DL_PIC_0HH: case DL_PIC_HOUR: std::snprintf(out, size, "%02hd", d->hour); break;
    case DL_PIC_0J: std::snprintf(out, size, "%011.3f", dl_data_julian_date(d, 1)); break;
    case DL_PIC_0M: case DL_PIC_MONTH: std::snprintf(out, size, "%02hd", d->month); break;
    case DL_PIC_0N: case DL_PIC_MINUTE: std::snprintf(out, size, "%02hd", d->minute); break;
    case DL_PIC_0S: case DL_PIC_SECOND: std::snprintf(out, size, "%02hd", d->second); break;
    case DL_PIC_0Z:
      dl_timezone_fmt(zone, dl_timezone_seconds(d->tz), DL_TZ_FMT_SIGN | DL_TZ_FMT_COLON);
      std::snprintf(out, size, "%s", zone);
      break;
    case DL_PIC_A: std::snprintf(out, size, "%s", d->hour >= 12 ? "pm" : "am"); break;
    case DL_PIC_AA: std::snprintf(out, size, "%s", d->hour >= 12 ? "PM" : "AM"); break;
    case DL_PIC_D: std::snprintf(out, size, "%hd", d->day); break;
    case DL_PIC_DD: std::snprintf(out, size, "%hd", d->day_of_year); break;
    case DL_PIC_F: std::snprintf(out, size, "%d", hundredths(d->fraction)); break;
    case DL_PIC_H: std::snprintf(out, size, "%d", h12); break;
    case DL_PIC_HH: std::snprintf(out, size, "%hd", d->hour); break;
    case DL_PIC_J: std::snprintf(out, size, "%.17g", dl_data_julian_date(d, 1)); break;
    case DL_PIC_L:
      dl_data_get_isdst(d, d->tz);
      std::snprintf(out, size, "%s", d->isdst > 0 ? "DST" : d->isdst == 0 ? "STD" : "UNK");
      break;
    case DL_PIC_M: std::snprintf(out, size, "%d", d->month); break;
    case DL_PIC_MM: std::snprintf(out, size, "%s", month_abbr); break;
    case DL_PIC_MMM: std::snprintf(out, size, "%s", month_name); break;
    case DL_PIC_Q: std::snprintf(out, size, "%d", quarter); break;
    case DL_PIC_QQ: std::snprintf(out, size, "Q%d", quarter); break;
    case DL_PIC_QQQ: std::snprintf(out, size, "%s", kQuarters[quarter - 1]); break;
    case DL_PIC_N: std::snprintf(out, size, "%hd", d->minute); break;
    case DL_PIC_S: std::snprintf(out, size, "%hd", d->second); break;
    case DL_PIC_W: std::snprintf(out, size, "%d", wday); break;
    case DL_PIC_WW: std::snprintf(out, size, "%s", weekday.Prp); break;
    case DL_PIC_WWW: std::snprintf(out, size, "%s", weekday.Proper); break;
    case DL_PIC_YY: std::snprintf(out, size, "%02hd", d->year); break;
    case DL_PIC_YYYY: case DL_PIC_YEAR:
      std::snprintf(out, size, "%04d", d->century * 100 + d->year);
      break;
    case DL_PIC_Z: std::snprintf(out, size, "%d", dl_timezone_seconds(d->tz)); break;
    case DL_PIC_ZZ:
      dl_timezone_string(zone, d->tz, DL_TZ_STR_ABBR);
      std::snprintf(out, size, "%s", zone);
      break;
    case DL_PIC_ZZZ:
      dl_timezone_string(zone, d->tz, DL_TZ_STR_NAME);
      std::snprintf(out, size, "%s", zone);
      break;
    default: {
      const PicField* f = pic_field(field);
      if (!f || f->number < DL_PIC_BLANK || f->number > DL_PIC_COMMA) return DL_CONV_BAD_PICTURE;
      std::snprintf(out, size, "%s", f->text);
    }
  }
  return 0;
}

}  // namespace

extern "C" int32_t dl_data_concat_date_pic(dl_data_datetime_t* d, int field, char* string) {
  int max = dl_data_datepic_char_length(field);
  if (max <= 0) return DL_CONV_BAD_PICTURE;
  char text[DL_TIMEZONE_STRING_SIZE + 32];
  int32_t rc = pic_text(d, field, text, sizeof text);
  if (rc) return rc;
  text[max] = '\0';
  std::strcat(string, text);
  return 0;
}

extern "C" void dl_data_setup_date_unit(int from_ansi_field, int* to_ansi_field,
                                        int from_pic_field, int* to_pic_field) {
  if (from_ansi_field) {
    *to_ansi_field = from_ansi_field;
    return;
  }
  switch (from_pic_field) {
    case DL_PIC_0F: case DL_PIC_F: *to_pic_field = DL_PIC_F; return;
    case DL_PIC_0Z: case DL_PIC_L: case DL_PIC_Z: case DL_PIC_ZZ: case DL_PIC_ZZZ:
      *to_pic_field = DL_PIC_Z;
      return;
    case DL_PIC_Q: case DL_PIC_QQ: case DL_PIC_QQQ: *to_pic_field = DL_PIC_Q; return;
    case DL_PIC_W: case DL_PIC_WW: case DL_PIC_WWW: *to_pic_field = DL_PIC_W; return;
    case DL_PIC_0H: case DL_PIC_0HH: case DL_PIC_A: case DL_PIC_AA: case DL_PIC_H: case DL_PIC_HH:
      *to_ansi_field = DL_PIC_HOUR;
      break;
    case DL_PIC_0M: case DL_PIC_M: case DL_PIC_MM: case DL_PIC_MMM:
      *to_ansi_field = DL_PIC_MONTH;
      break;
    case DL_PIC_0N: case DL_PIC_N: *to_ansi_field = DL_PIC_MINUTE; break;
    case DL_PIC_0S: case DL_PIC_S: *to_ansi_field = DL_PIC_SECOND; break;
    case DL_PIC_YY: case DL_PIC_YYYY: *to_ansi_field = DL_PIC_YEAR; break;
    case DL_PIC_DAY: case DL_PIC_HOUR: case DL_PIC_MINUTE: case DL_PIC_MONTH: case DL_PIC_SECOND:
    case DL_PIC_YEAR:
      *to_ansi_field = from_pic_field;
      break;
    default:
      *to_ansi_field = DL_PIC_DAY;
      break;
  }
}

// ---- Any value into the record and back ----

namespace {

struct DateKind {
  int type;
  dl_data_date_kind_fn fn;
};

const DateKind kDateKinds[] = {
    {DL_DT_ANSI_DATE, dl_data_ansi_date},
    {DL_DT_INFORMIX_DATE, dl_data_informix_date},
    {DL_DT_ODBC_DATE, dl_data_odbc_date},
    {DL_DT_ASCII_DATE, dl_data_ascii_date},
    {DL_DT_CHAR_QVL_DATE, dl_data_char_vorqual_datetime},
    {DL_DT_QVL_DATE, dl_data_vorqual_datetime},
    {DL_DT_ANSI_TIME, dl_data_ansi_time},
    {DL_DT_ODBC_TIME, dl_data_odbc_time},
    {DL_DT_CHAR_QVL_TIME, dl_data_char_vorqual_datetime},
    {DL_DT_QVL_TIME, dl_data_vorqual_datetime},
    {DL_DT_ANSI_DATETIME, dl_data_ansi_datetime},
    {DL_DT_VMS_DATETIME, dl_data_vms_datetime},
    {DL_DT_ORACLE_DATETIME, dl_data_oracle_datetime},
    {DL_DT_SQLSERVER_DATETIME, dl_data_sqlserver_datetime},
    {DL_DT_C_DATETIME, dl_data_c_datetime},
    {DL_DT_INFORMIX_DATETIME, dl_data_inf_datetime},
    {DL_DT_ODBC_DATETIME, dl_data_odbc_datetime},
    {DL_DT_CHAR_QVL_DATETIME, dl_data_char_vorqual_datetime},
    {DL_DT_QVL_DATETIME, dl_data_vorqual_datetime},
};

dl_data_date_kind_fn date_kind(int type) {
  for (const DateKind& k : kDateKinds)
    if (k.type == type) return k.fn;
  return nullptr;
}

bool is_char_type(int type) {
  return type == DL_DT_CHARACTER || type == DL_DT_STRING || type == DL_DT_VARCHAR ||
         type == DL_DT_CLOB;
}

bool is_int_type(int type) {
  return type == DL_DT_INTEGER || type == DL_DT_UNSIGNED_INTEGER;
}

bool is_own_type(int type) {
  return type == DL_DT_CHAR_QVL_DATE || type == DL_DT_QVL_DATE || type == DL_DT_CHAR_QVL_TIME ||
         type == DL_DT_QVL_TIME || type == DL_DT_CHAR_QVL_DATETIME || type == DL_DT_QVL_DATETIME;
}

// A working area for callers that pass none.
struct LocalGlobals {
  dl_data_globals_t g;
  LocalGlobals() { dl_data_init_globals(&g); }
};

// Moves the record to the output zone, or else to the local zone for its
// daylight state.
void move_for_output(dl_data_datetime_t* d, const dl_data_globals_t* g) {
  if (g->outtz != DL_TZ_UNKNOWN)
    dl_data_timezone_adjust(d, g->outtz);
  else
    dl_data_timezone_current(d);
}

// Copies a text into a character target of to_size bytes (STRING: one less
// and a NUL); 0 or DL_CONV_TOO_LARGE.
int32_t put_char_target(const char* text, int n, void* to, int to_type, int to_size,
                        uint32_t options, int* data_length) {
  int room = to_type == DL_DT_STRING ? to_size - 1 : to_size;
  if (room < 0) return DL_CONV_TOO_LARGE;
  if (n > room) {
    if (!(options & DL_DATA_OPT_TRUN)) return DL_CONV_TOO_LARGE;
    n = room;
  }
  char* out = static_cast<char*>(to);
  int pad = room - n;
  bool right = (options & DL_DATA_OPT_RJ) && to_type == DL_DT_CHARACTER;
  int at = right ? pad : 0;
  if (to_type == DL_DT_CHARACTER) std::memset(out, ' ', static_cast<size_t>(room));
  for (int i = 0; i < n; ++i) {
    int c = static_cast<unsigned char>(text[i]);
    if (options & DL_DATA_OPT_UPS) c = dl_locale_toupper(c);
    if (options & DL_DATA_OPT_DNS) c = dl_locale_tolower(c);
    out[at + i] = static_cast<char>(c);
  }
  if (to_type == DL_DT_STRING) out[n] = '\0';
  if (to_type == DL_DT_VARCHAR || to_type == DL_DT_CLOB)
    std::memset(out + n, 0, static_cast<size_t>(room - n));
  if (data_length) *data_length = to_type == DL_DT_CHARACTER && right ? room : n;
  return 0;
}

int32_t write_pseudo_null(void* to, int to_type, int to_size, int* data_length) {
  dl_data_mimic_NULL(to, to_type, to_size);
  if (data_length) *data_length = 0;
  return 0;
}

// The kind a record holds: a time when only time fields are given, a date
// when no time field is, else a datetime.
int record_kind(const dl_data_datetime_t* d) {
  int given = d->user_entered | d->pattern_used;
  if (!(given & DL_DATA_DT_DATE_BITS) && (given & DL_DATA_DT_TIME_BITS)) return DL_DT_ANSI_TIME;
  if (!(given & DL_DATA_DT_TIME_BITS)) return DL_DT_ANSI_DATE;
  return DL_DT_ANSI_DATETIME;
}

}  // namespace

extern "C" int32_t dl_data_to_date_char(dl_data_datetime_t* d, int from_type, void* to,
                                        int to_type, int to_size, uint32_t options,
                                        dl_data_globals_t* globals, int* data_length) {
  LocalGlobals local;
  dl_data_globals_t* g = globals ? globals : &local.g;
  if (dl_data_null_datetime(d)) return write_pseudo_null(to, to_type, to_size, data_length);
  if (d->pattern_used && (!is_own_type(from_type) || g->outtz != DL_TZ_UNKNOWN))
    return DL_CONV_BAD_DATE;
  if (g->outtz != DL_TZ_UNKNOWN) dl_data_timezone_adjust(d, g->outtz);
  int sub = dl_datatype_subclass(from_type);
  int* pics = sub == 1000 ? g->date_pics : sub == 1100 ? g->time_pics
                          : sub == 1200 ? g->datetime_pics : nullptr;
  char text[4096];
  int n = 0;
  int32_t rc = 0;
  if (pics) {
    int count = dl_data_datepic_count(pics);
    int sum = 0;
    bool zone_shown = false;
    for (int i = 0; i < count; ++i) {
      sum += dl_data_datepic_char_length(pics[i]);
      zone_shown = zone_shown || dl_data_datepic_is_timezone(pics[i]);
    }
    int room = to_type == DL_DT_STRING ? to_size - 1 : to_size;
    if (sum > room || sum >= static_cast<int>(sizeof text)) return DL_CONV_TOO_LARGE;
    if (!zone_shown && g->outtz == DL_TZ_UNKNOWN) dl_data_timezone_current(d);
    text[0] = '\0';
    for (int i = 0; i < count; ++i)
      if ((rc = dl_data_concat_date_pic(d, pics[i], text))) return rc;
    n = static_cast<int>(std::strlen(text));
  } else {
    dl_data_date_kind_fn fn = date_kind(from_type);
    if (!fn) return DL_CONV_NOT_SUPPORTED;
    if (g->outtz == DL_TZ_UNKNOWN && from_type != DL_DT_C_DATETIME) dl_data_timezone_current(d);
    n = static_cast<int>(sizeof text) - 1;
    rc = fn(d, text, &n, options, DL_DATA_DIR_DISPLAY, g);
    if (rc) return rc;
    text[n] = '\0';
  }
  rc = put_char_target(text, n, to, to_type, to_size, options, data_length);
  if (rc == DL_CONV_TOO_LARGE && (options & DL_DATA_OPT_OVRFL)) {
    std::memset(to, '#', static_cast<size_t>(to_size));
    if (data_length) *data_length = to_size;
    return DL_CONV_OVERFLOW_FILLED;
  }
  return rc;
}

extern "C" int32_t dl_data_from_date(const void* from, int from_type, int from_size,
                                     dl_data_datetime_t* d, uint32_t options, int do_default,
                                     dl_data_globals_t* globals) {
  if (!from || !d) return DL_CONV_NULL_POINTER;
  LocalGlobals local;
  dl_data_globals_t* g = globals ? globals : &local.g;
  *d = Dl_data_null_datetime;
  if (dl_data_is_pseudo_NULL(from, from_type, from_size)) return 0;
  int32_t rc;
  d->drv_type = from_type;
  if (is_char_type(from_type)) {
    rc = dl_data_parse_date(static_cast<const char*>(from), from_size, d, options, g);
  } else {
    dl_data_date_kind_fn fn = is_int_type(from_type) ? dl_data_int_date : date_kind(from_type);
    if (!fn) return DL_CONV_NOT_SUPPORTED;
    if (!g->infmt->ui) dl_data_get_fmt(from_type, from_size, DL_DATA_OPT_INFMT, g);
    // The readers take the value as they find it; a private copy keeps the
    // source unchanged and aligned.
    dl_data_t copy;
    int size = from_size;
    if (size < 0 || size > static_cast<int>(sizeof copy)) return DL_CONV_BAD_LENGTH;
    std::memcpy(&copy, from, static_cast<size_t>(size));
    rc = fn(d, &copy, &size, options, DL_DATA_DIR_READ, g);
    d->drv_type = from_type;
    if (rc == DL_CONV_BAD_DATE || rc == DL_CONV_BAD_TIME || rc == DL_CONV_DATE_RANGE) {
      *d = Dl_data_null_datetime;
      return 0;
    }
  }
  d->drv_type = from_type;
  d->drv_size = from_size;
  d->drv = from;
  if (rc) return rc;
  if (dl_data_null_datetime(d)) return 0;
  if (do_default && (rc = dl_data_default_datetime(d, 1200, g))) return rc;
  if (d->tz == DL_TZ_UNKNOWN) {
    if (g->intz != DL_TZ_UNKNOWN) {
      d->tz = g->intz;
    } else {
      dl_data_get_isdst(d, DL_TZ_LOCAL_STANDARD);
      d->tz = dl_timezone_current(d->isdst > 0 ? 1 : 0);
    }
  } else if (g->intz != DL_TZ_UNKNOWN) {
    dl_data_timezone_adjust(d, g->intz);
  }
  return 0;
}

extern "C" int32_t dl_data_to_date(dl_data_datetime_t* d, void* to, int to_type, int to_size,
                                   uint32_t options, dl_data_globals_t* globals,
                                   int* data_length) {
  if (!to || !d) return DL_CONV_NULL_POINTER;
  LocalGlobals local;
  dl_data_globals_t* g = globals ? globals : &local.g;
  if (data_length) *data_length = 0;
  if (dl_data_null_datetime(d)) return write_pseudo_null(to, to_type, to_size, data_length);
  if (d->pattern_used && (!is_own_type(to_type) || g->outtz != DL_TZ_UNKNOWN))
    return DL_CONV_BAD_DATE;
  if (!d->pattern_used) move_for_output(d, g);
  if (is_char_type(to_type))
    return dl_data_to_date_char(d, record_kind(d), to, to_type, to_size, options, g,
                                data_length);
  dl_data_date_kind_fn fn = is_int_type(to_type) ? dl_data_int_date : date_kind(to_type);
  if (!fn) return DL_CONV_NOT_SUPPORTED;
  if (!g->outfmt->ui) dl_data_get_fmt(to_type, to_size, DL_DATA_OPT_OUTFMT, g);
  if (is_int_type(to_type) && !g->infmt->ui) {
    int src = d->drv_type && !is_char_type(d->drv_type) ? d->drv_type : record_kind(d);
    dl_data_get_fmt(src, d->drv_size, DL_DATA_OPT_INFMT, g);
  }
  int size = to_size;
  dl_data_datetime_t w = *d;
  w.drv_type = to_type;
  int32_t rc = fn(&w, to, &size, options, DL_DATA_DIR_WRITE, g);
  if (!rc && data_length) *data_length = size;
  return rc;
}

// ---- ASCII and INFORMIX kinds ----

namespace {

bool all_zero_date(const dl_data_datetime_t* d) {
  return d->century == 0 && d->year == 0 && d->month == 0 && d->day == 0;
}

int threshold_century(int year, const dl_data_globals_t* g) {
  int threshold = g ? g->century_threshold : 50;
  return year < threshold ? 20 : 19;
}

// Units of an Informix qualifier: 0 year, 2 month, 4 day, 6 hour, 8 minute,
// 10 second, 11 to 15 fraction(1) to fraction(5).
constexpr uint16_t kInfYearToFraction5 = 0x130F;

// Fraction digits of the last unit of the record's source value, 5 when the
// record came from elsewhere.
int informix_fraction_digits(const dl_data_datetime_t* d) {
  if (d->drv_type != DL_DT_INFORMIX_DATETIME || !d->drv || d->drv_size < 2) return 5;
  uint16_t qual;
  std::memcpy(&qual, d->drv, 2);
  int last = qual & 0xF;
  return last > 10 ? last - 10 : 0;
}

}  // namespace

extern "C" int32_t dl_data_ascii_date(dl_data_datetime_t* d, void* value, int* size, uint32_t,
                                      int direction, dl_data_globals_t* g) {
  char* v = static_cast<char*>(value);
  if (direction == DL_DATA_DIR_DISPLAY) {
    if (*size < 6) return DL_CONV_TOO_LARGE;
    char text[32];
    if (*size > 7 && (dl_data_globals_infmt(g) & DL_DATA_FMT_BIT_CC))
      std::snprintf(text, sizeof text, "%02hd%02hd%02hd%02hd", d->century, d->year, d->month,
                    d->day);
    else
      std::snprintf(text, sizeof text, "%02hd%02hd%02hd", d->year, d->month, d->day);
    return put_display(text, value, size);
  }
  if (*size != 6 && *size != 8) return DL_CONV_BAD_LENGTH;
  if (direction == DL_DATA_DIR_READ) {
    d->era = 1;
    d->user_entered |= kEraDate;
    if (v[0] == '\0') return 0;  // the all-zero date
    int f[4] = {0, 0, 0, 0};
    int want = *size == 8 ? 4 : 3;
    for (int i = 0; i < want; ++i) {
      char a = v[2 * i], b = v[2 * i + 1];
      if (!is_digit(a) || !is_digit(b)) return DL_CONV_FORMAT_FAILED;
      f[i] = (a - '0') * 10 + (b - '0');
    }
    if (*size == 8) {
      d->century = static_cast<int16_t>(f[0]);
      d->year = static_cast<int16_t>(f[1]);
      d->month = static_cast<int16_t>(f[2]);
      d->day = static_cast<int16_t>(f[3]);
    } else {
      d->year = static_cast<int16_t>(f[0]);
      d->century = static_cast<int16_t>(threshold_century(f[0], g));
      d->month = static_cast<int16_t>(f[1]);
      d->day = static_cast<int16_t>(f[2]);
    }
    return validate_read(d);
  }
  if (direction != DL_DATA_DIR_WRITE) return 0;
  if (is_bc(d)) return DL_CONV_DATE_RANGE;
  char text[16];
  if (all_zero_date(d)) {
    std::memset(value, 0, static_cast<size_t>(*size));
    return 0;
  }
  if (*size == 8) {
    std::snprintf(text, sizeof text, "%02hd%02hd%02hd%02hd", d->century, d->year, d->month,
                  d->day);
  } else {
    if (d->user_entered & DL_DATA_DT_CENTURY) {
      if (d->century == 0) return DL_CONV_BAD_DATE;
      if (d->century != threshold_century(d->year, g)) return DL_CONV_BAD_DATE;
    }
    std::snprintf(text, sizeof text, "%02hd%02hd%02hd", d->year, d->month, d->day);
  }
  if (static_cast<int>(std::strlen(text)) != *size) return DL_CONV_FORMAT_FAILED;
  std::memcpy(value, text, static_cast<size_t>(*size));
  return 0;
}

extern "C" int32_t dl_data_inf_datetime(dl_data_datetime_t* d, void* value, int* size, uint32_t,
                                        int direction, dl_data_globals_t* g) {
  if (direction == DL_DATA_DIR_DISPLAY) {
    if (*size < 25) return DL_CONV_TOO_LARGE;
    uint8_t fmt = dl_data_globals_infmt(g);
    int given = d->user_entered;
    char text[64];
    int n = 0;
    static const char* const kLead[] = {"", "", "-", "-", " ", ":", ":"};
    for (int k = 0; k < 7; ++k) {
      if (!(fmt & (1 << k)) || !(given & format_bit(k))) continue;
      n += std::snprintf(text + n, sizeof text - n, "%s%02hd", n ? kLead[k] : "",
                         *format_field(d, k));
    }
    if ((fmt & DL_DATA_FMT_BIT_FF) && (given & DL_DATA_DT_FRACTION)) {
      int digits = informix_fraction_digits(d);
      if (digits > 0) {
        double scale = 1.0;
        for (int i = 0; i < digits; ++i) scale *= 10.0;
        n += std::snprintf(text + n, sizeof text - n, ".%0*d", digits,
                           static_cast<int>(d->fraction * scale));
      }
    }
    text[n] = '\0';
    return put_display(text, value, size);
  }
  if (direction == DL_DATA_DIR_WRITE) {
    if (*size < 18) return DL_CONV_TOO_LARGE;
    if (is_bc(d)) return DL_CONV_DATE_RANGE;
    dl_data_inf_datetime_t v;
    std::memset(&v, 0, sizeof v);
    v.qual = kInfYearToFraction5;
    v.exp = 7;
    v.pos = 1;
    v.num_bytes = 10;
    long us = static_cast<long>(unit_fraction(d->fraction) * 1e6);
    const int digits[10] = {d->century, d->year, d->month, d->day, d->hour, d->minute,
                            d->second,  static_cast<int>(us / 10000),
                            static_cast<int>(us / 100 % 100), static_cast<int>(us % 100)};
    for (int i = 0; i < 10; ++i) v.digits[i] = static_cast<uint8_t>(digits[i]);
    int n = *size < 24 ? *size : 24;
    std::memcpy(value, &v, static_cast<size_t>(n));
    *size = n;
    return 0;
  }
  if (direction != DL_DATA_DIR_READ) return 0;
  if (*size < 8) return DL_CONV_BAD_LENGTH;
  dl_data_inf_datetime_t v;
  std::memset(&v, 0, sizeof v);
  std::memcpy(&v, value, static_cast<size_t>(*size < 24 ? *size : 24));
  int first = v.qual >> 4 & 0xF;
  int last = v.qual & 0xF;
  if (first > 12 || first % 2 != 0) return DL_CONV_BAD_QUALIFIER;
  int stored = v.num_bytes;
  if (stored > 16 || 8 + stored > *size) return DL_CONV_BAD_LENGTH;
  // Fields from the first unit to the last, with the digits each takes.
  int at = 0;
  d->era = 1;
  d->user_entered |= DL_DATA_DT_ERA;
  auto digit = [&](int i) { return i < stored ? v.digits[i] : 0; };
  int last_field_unit = last > 10 ? 10 : last;
  // Unit 0 is the year (century and year); units 2 to 10 are month to
  // second, the format fields 2 to 6.
  for (int unit = first; unit <= last_field_unit; unit += 2) {
    if (unit == 0) {
      set_field(d, 0, digit(at));
      set_field(d, 1, digit(at + 1));
      at += 2;
      continue;
    }
    set_field(d, unit / 2 + 1, digit(at++));
  }
  if (last > 10) {
    int fdigits = (last - 10 + 1) / 2;
    double fraction = 0.0, scale = 0.01;
    for (int i = 0; i < fdigits && i < 3; ++i, scale /= 100.0) fraction += digit(at++) * scale;
    d->fraction = fraction;
    d->user_entered |= DL_DATA_DT_FRACTION;
  }
  if (stored > at) return DL_CONV_BAD_DATE;
  *size = v.qual >> 8;
  return validate_read(d);
}

// ---- Integers and date types stored as integers ----

namespace {

bool is_date_class(int type) { return dl_datatype_class(type) == DL_CLASS_DATE; }

bool has_int_form(int type) { return is_date_class(type) && dl_datatype_intclass(type) > 0; }

bool read_int64(const void* value, int type, int size, int64_t* out) {
  uint64_t u;
  if (!read_int(value, type, size, &u)) return false;
  *out = static_cast<int64_t>(u);
  return true;
}

// Stores n into an integer of size bytes of the given integer class;
// false when it does not fit.
bool write_int64(int64_t n, bool is_signed, void* to, int size) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return false;
  if (size < 8) {
    int64_t lo = is_signed ? -(INT64_C(1) << (size * 8 - 1)) : 0;
    int64_t hi = is_signed ? (INT64_C(1) << (size * 8 - 1)) - 1 : (INT64_C(1) << (size * 8)) - 1;
    if (n < lo || n > hi) return false;
  } else if (!is_signed && n < 0) {
    return false;
  }
  std::memcpy(to, &n, static_cast<size_t>(size));  // little-endian machine
  return true;
}

}  // namespace

extern "C" int32_t dl_data_date_int(dl_data_datetime_t* d, const void* from, int from_type,
                                    int from_size, void* to, int to_type, int to_size,
                                    uint32_t options, dl_data_globals_t* globals,
                                    int* data_length) {
  if (!from || !to || !d) return DL_CONV_NULL_POINTER;
  bool from_int = !is_date_class(from_type) && dl_datatype_intclass(from_type) > 0;
  bool to_int = !is_date_class(to_type) && dl_datatype_intclass(to_type) > 0;
  if (data_length) *data_length = 0;
  if (from_int && has_int_form(to_type)) {
    int64_t n;
    if (!read_int64(from, from_type, from_size, &n)) return DL_CONV_BAD_LENGTH;
    int64_t lo = 0, hi = 0;
    dl_data_t low, high;
    if (dl_data_min_value(&low, to_type, to_size, nullptr) ||
        dl_data_max_value(&high, to_type, to_size, nullptr) ||
        !read_int64(&low, to_type, to_size, &lo) || !read_int64(&high, to_type, to_size, &hi))
      return DL_CONV_BAD_LENGTH;
    if (n < lo || n > hi) return DL_CONV_DATE_RANGE;
    if (!write_int64(n, dl_datatype_intclass(to_type) == 300, to, to_size))
      return DL_CONV_DATE_RANGE;
    if (data_length) *data_length = to_size;
    return 0;
  }
  if (has_int_form(from_type) && to_int) {
    int64_t n;
    if (!read_int64(from, from_type, from_size, &n)) return DL_CONV_BAD_LENGTH;
    if (!write_int64(n, dl_datatype_intclass(to_type) == 300, to, to_size))
      return DL_CONV_DATE_RANGE;
    if (data_length) *data_length = to_size;
    return 0;
  }
  if (from_int) {
    int32_t rc = dl_data_from_date(from, from_type, from_size, d, options, 1, globals);
    if (rc) return rc;
  }
  return dl_data_to_date(d, to, to_type, to_size, options, globals, data_length);
}

// ---- ODBC escapes ----

extern "C" void dl_data_odbc_datetime_escape(const char* from, char* to, int) {
  size_t from_len = std::strlen(from);
  auto copy_back = [&]() { std::memmove(to, from, from_len + 1); };
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  dl_data_datetime_t d;
  if (dl_data_from_date(from, DL_DT_STRING, static_cast<int>(from_len + 1), &d, 0, 1, &g) != 0 ||
      dl_data_null_datetime(&d)) {
    copy_back();
    return;
  }
  char text[24];
  int length = 0;
  if (dl_data_to_date(&d, text, DL_DT_STRING, sizeof text, DL_DATA_OPT_LJ, &g, &length) != 0) {
    copy_back();
    return;
  }
  const char* shape = length == 10 ? "{d '%s'}" : length == 11 ? "{t '%s'}"
                    : length == 22 ? "{ts '%s'}" : nullptr;
  if (!shape) {
    copy_back();
    return;
  }
  std::sprintf(to, shape, text);
}
