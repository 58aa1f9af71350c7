// Time values and time zones: timestamps, timespec/timeval arithmetic and
// timeouts, 32/64-bit and OpenVMS time conversions, time texts, a local time
// that signal handlers may compute, and the zone model (built-in zones, the
// local zone, offsets). Thread-safe; the zone setters change the zone of the
// whole process. Only dl_localtime_safe may run inside a signal handler.
#ifndef VORQUAL_DLTIME_H
#define VORQUAL_DLTIME_H

#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "dlcommon.h"

typedef int64_t int_64;        // signed 64-bit count (timeouts in microseconds)
typedef int32_t dl_time32_t;
typedef int64_t dl_time64_t;

// A point in time: seconds since 1970-01-01 UTC and microseconds 0 to 999999.
struct dl_timestamp {
  int64_t sec;
  int usec;
};
typedef dl_timestamp dl_timestamp_t;

// Zone numbers; 1 to 10 are the built-in zones, any other value an offset in
// seconds west of UTC.
enum {
  DL_TZ_UNKNOWN = -3,
  DL_TZ_LOCAL_DAYLIGHT = -2,
  DL_TZ_LOCAL_STANDARD = -1,
  DL_TZ_PLACEHOLDER = 0,
  DL_TZ_BUILTIN_COUNT = 10,
};

// One built-in zone; a daylight zone stands directly before its standard
// sibling.
struct dl_timezone {
  int tz;
  int seconds;  // west of UTC
  int isdst;    // 1 daylight, 0 standard, -1 the placeholder
  const char* abbr;
  const char* name;
};
typedef dl_timezone dl_timezone_t;
extern const dl_timezone_t Dl_timezones[DL_TZ_BUILTIN_COUNT + 1];

// A word that names a zone; the list is sorted bytewise on its first 64 bytes.
struct dl_timezone_tokens {
  char token[65];
  int32_t tz;
};
typedef dl_timezone_tokens dl_timezone_tokens_t;

// Directions of the conversions: 22 towards the first argument, 21 back.
enum {
  DL_TIME_CONVERT_FROM = 21,
  DL_TIME_CONVERT_TO = 22,
};

// Options of dl_timezone_fmt.
enum {
  DL_TZ_FMT_SIGN = 0x01,     // always a sign
  DL_TZ_FMT_HOURS2 = 0x02,   // two-digit hours
  DL_TZ_FMT_COLON = 0x04,    // ':' between the parts; one-digit hours allowed
  DL_TZ_FMT_MINUTES = 0x08,  // minutes even when 0
  DL_TZ_FMT_SECONDS = 0x10,  // minutes and seconds even when 0
};

// Forms of dl_timezone_string: one kind (0 the best available) and the
// daylight adjustment bit.
enum {
  DL_TZ_STR_DAYLIGHT = 0x20,
  DL_TZ_STR_TZ = 0x100,      // the TZ environment variable
  DL_TZ_STR_LOCAL = 0x200,   // libc's local zone name
  DL_TZ_STR_NAME = 0x400,    // the full name
  DL_TZ_STR_ABBR = 0x800,
  DL_TZ_STR_RULE = 0x1000,   // a POSIX TZ rule such as CST6CDT
  DL_TZ_STR_OFFSET = 0x2000,
  DL_TZ_STR_KINDS = 0x3f00,
};

// Buffer sizes callers pass.
enum {
  DL_TIMEZONE_STRING_SIZE = 256,  // dl_timezone_string: at most 255 characters
  DL_TIME_ASCTIME_SIZE = 25,      // dl_asctime, dl_ctime
  DL_TIME_FMT_SIZE = 33,          // dl_fmt_sec_usec, dl_fmt_timestamp
  DL_TIMEOUT_STRING_SIZE = 40,    // dl_timeout_string
};

extern "C" {
// Current time and sleeping.
int dl_timestamp_now(dl_timestamp_t* ts);
int dl_sec_usec_now(dl_time64_t* sec, int* usec);
int dl_timespec_now(struct timespec* ts);
int dl_timeval_now(struct timeval* tv);
int dl_gettimeofday(struct timeval* tv);
double dl_diff_timestamp(const dl_timestamp_t* t1, const dl_timestamp_t* t0);
double dl_difftime(time_t t1, time_t t0);
double dl_difftime32(dl_time32_t t1, dl_time32_t t0);
double dl_difftime64(dl_time64_t t1, dl_time64_t t0);
void dl_timeval_timestamp(struct timeval* tv, dl_timestamp_t* ts, int direction);
int dl_sleep(unsigned int seconds);
int dl_usleep(unsigned int useconds);
double dl_clockt_seconds(clock_t clock, bool ticks);
void dl_clockt_convert(clock_t* clock, double* seconds, bool ticks, int direction);
int_64 dl_clockt_to_usec(clock_t clock, bool ticks);
// Between 4- and 8-byte time values; 0, DL_CONV_DATE_RANGE or DL_CONV_BAD_LENGTH.
int dl_timet_convert(const void* from, int from_length, void* to, int to_length);

// Arithmetic: fractions are kept in their range by one carry.
void dl_timespec_add_usec(struct timespec* ts, int_64 usec);
void dl_timeval_add_usec(struct timeval* tv, int_64 usec);
int_64 dl_timespec_to_usec(const struct timespec* ts);
int_64 dl_timeval_to_usec(const struct timeval* tv);
void dl_timespec_add(struct timespec* result, const struct timespec* x, const struct timespec* y);
void dl_timeval_add(struct timeval* result, const struct timeval* x, const struct timeval* y);
// result = x - y; 1 when positive, -1 when negative, 0 when equal.
int dl_timespec_subtract(struct timespec* result, const struct timespec* x,
                         const struct timespec* y);
int dl_timeval_subtract(struct timeval* result, const struct timeval* x, const struct timeval* y);
// "INFINITE" or the grouped count and " usec"; buf of DL_TIMEOUT_STRING_SIZE.
char* dl_timeout_string(int_64 timeout, char* buf);

// Broken-down times and texts.
struct tm* dl_gmtime(const time_t* t, struct tm* tm);
struct tm* dl_localtime(const time_t* t, struct tm* tm);
time_t dl_timegm(struct tm* tm);
time_t dl_mktime(struct tm* tm);
char* dl_asctime(const struct tm* tm, char* buf);
char* dl_ctime(const time_t* t, char* buf);
char* dl_fmt_sec_usec(time_t sec, int usec, char* buf);
char* dl_fmt_timestamp(const dl_timestamp_t* ts, char* buf);
void dl_time_tm_normalize(struct tm* tm);
struct tm* dl_localtime_safe(const time_t* t, struct tm* tm);
int dl_vmstime_convert(int_64* vt, dl_time64_t* t, double* fraction, int direction);

// 32-bit and 64-bit forms.
dl_time32_t dl_time32(dl_time32_t* t);
dl_time64_t dl_time64(dl_time64_t* t);
char* dl_ctime32(const dl_time32_t* t, char* buf);
char* dl_ctime64(const dl_time64_t* t, char* buf);
struct tm* dl_gmtime32(const dl_time32_t* t, struct tm* tm);
struct tm* dl_gmtime64(const dl_time64_t* t, struct tm* tm);
struct tm* dl_localtime32(const dl_time32_t* t, struct tm* tm);
struct tm* dl_localtime64(const dl_time64_t* t, struct tm* tm);
dl_time32_t dl_timegm32(struct tm* tm);
dl_time64_t dl_timegm64(struct tm* tm);
dl_time32_t dl_mktime32(struct tm* tm);
dl_time64_t dl_mktime64(struct tm* tm);

// Time zones.
int dl_timezone_parse(const char* string);
int dl_timezone_fmt(char* buf, int seconds, int opts);
int dl_timezone_number(const char* token);
int dl_timezone_current(int isdst);
int dl_timezone_isdst(int tz);
int dl_timezone_daylight(int tz);
int dl_timezone_seconds(int tz);
// buf of DL_TIMEZONE_STRING_SIZE bytes; the text's length.
int dl_timezone_string(char* buf, int tz, int form);
int dl_timezone_set(const char* string);
void dl_tzset(void);
int dl_tz_daylight(void);
long dl_tz_timezone(void);
char* dl_tz_tzname(char* buf, int size, int index);
}

// Microseconds left of a timeout measured from start (-1 and 0 pass through);
// with first a passed deadline gives 0, else a negative value. The status is
// filled only when the clock cannot be read; `routine` names the caller.
int dl_timespec_timeout(const struct timespec* start, int_64 timeout, bool first, int_64* usec,
                        const char* routine, dl_status_t* status);
int dl_timeval_timeout(const struct timeval* start, int_64 timeout, bool first, int_64* usec,
                       const char* routine, dl_status_t* status);

#endif
