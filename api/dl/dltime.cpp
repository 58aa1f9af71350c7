// Time values, conversions and time texts.

#include "dltime.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "dldata.h"
#include "dllocale.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dltable.h"
#include "dlthread.h"
#include "dlutenv.h"
#include "dlutstr.h"

// The module lock: one-time reading of the zone and of the local-time base.
dl::GlobalObject<dl::Mtx> _Dl_time_mtx_obj("Dl_time_mtx", __FILE__, __LINE__);

namespace {

constexpr int64_t kUsecPerSec = 1000000;
constexpr int64_t kNsecPerSec = 1000000000;
constexpr int64_t kVmsPerSec = 10000000;                    // 100-ns units
constexpr int64_t kVmsUnixEpoch = INT64_C(35067168000000000);  // 1970-01-01 in VMS units

const int Dl_time_month_days[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(int month, int64_t year) { return Dl_time_month_days[is_leap(year)][month]; }

// Floor division carry of *value into *higher so that 0 <= *value < base.
void carry(int64_t* value, int64_t* higher, int64_t base) {
  int64_t q = *value / base;
  if (*value % base < 0) --q;
  *value -= q * base;
  *higher += q;
}

// Days since 1970-01-01 of a Gregorian date (month 1 to 12).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int clamp_int(int64_t v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

// ---- Current time, sleeping and plain conversions ----

extern "C" int dl_timestamp_now(dl_timestamp_t* ts) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
  ts->sec = now.tv_sec;
  ts->usec = static_cast<int>(now.tv_nsec / 1000);
  return 0;
}

extern "C" int dl_sec_usec_now(dl_time64_t* sec, int* usec) {
  dl_timestamp_t ts;
  if (dl_timestamp_now(&ts) != 0) return -1;
  *sec = ts.sec;
  *usec = ts.usec;
  return 0;
}

extern "C" int dl_timespec_now(struct timespec* ts) { return clock_gettime(CLOCK_REALTIME, ts); }

extern "C" int dl_gettimeofday(struct timeval* tv) { return gettimeofday(tv, nullptr); }

extern "C" int dl_timeval_now(struct timeval* tv) { return dl_gettimeofday(tv); }

extern "C" double dl_diff_timestamp(const dl_timestamp_t* t1, const dl_timestamp_t* t0) {
  return static_cast<double>(t1->sec - t0->sec) + (t1->usec - t0->usec) / 1e6;
}

extern "C" double dl_difftime(time_t t1, time_t t0) { return static_cast<double>(t1 - t0); }
extern "C" double dl_difftime32(dl_time32_t t1, dl_time32_t t0) {
  return static_cast<double>(t1) - static_cast<double>(t0);
}
extern "C" double dl_difftime64(dl_time64_t t1, dl_time64_t t0) {
  return static_cast<double>(t1 - t0);
}

extern "C" void dl_timeval_timestamp(struct timeval* tv, dl_timestamp_t* ts, int direction) {
  if (direction == DL_TIME_CONVERT_TO) {
    tv->tv_sec = ts->sec;
    tv->tv_usec = ts->usec;
  } else {
    ts->sec = tv->tv_sec;
    ts->usec = static_cast<int>(tv->tv_usec);
  }
}

extern "C" int dl_sleep(unsigned int seconds) {
  struct timespec left = {static_cast<time_t>(seconds), 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}

extern "C" int dl_usleep(unsigned int useconds) {
  struct timespec left = {static_cast<time_t>(useconds / kUsecPerSec),
                          static_cast<long>(useconds % kUsecPerSec) * 1000};
  for (;;) {
    if (nanosleep(&left, &left) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

namespace {
int64_t clock_rate(bool ticks) {
  if (!ticks) return kUsecPerSec;
  long rate = sysconf(_SC_CLK_TCK);
  return rate > 0 ? rate : 100;
}
}  // namespace

extern "C" double dl_clockt_seconds(clock_t clock, bool ticks) {
  return static_cast<double>(clock) / static_cast<double>(clock_rate(ticks));
}

extern "C" void dl_clockt_convert(clock_t* clock, double* seconds, bool ticks, int direction) {
  int64_t rate = clock_rate(ticks);
  if (direction == DL_TIME_CONVERT_TO)
    *clock = static_cast<clock_t>(std::trunc(*seconds)) * rate;
  else
    *seconds = static_cast<double>(*clock) / static_cast<double>(rate);
}

extern "C" int_64 dl_clockt_to_usec(clock_t clock, bool ticks) {
  if (!ticks) return clock;
  int64_t rate = clock_rate(true);
  // Split so that large counts do not overflow the product.
  return clock / rate * kUsecPerSec + clock % rate * kUsecPerSec / rate;
}

extern "C" int dl_timet_convert(const void* from, int from_length, void* to, int to_length) {
  if (!from || !to) return DL_CONV_NULL_POINTER;
  bool widths_ok = (from_length == 4 || from_length == 8) && (to_length == 4 || to_length == 8);
  if (!widths_ok) return DL_CONV_BAD_LENGTH;
  if (from_length == to_length) {
    std::memcpy(to, from, to_length);
    return 0;
  }
  if (from_length == 8) {
    int64_t v;
    std::memcpy(&v, from, 8);
    if (v < INT32_MIN || v > INT32_MAX) return DL_CONV_DATE_RANGE;
    int32_t w = static_cast<int32_t>(v);
    std::memcpy(to, &w, 4);
    return 0;
  }
  int32_t w;
  std::memcpy(&w, from, 4);
  int64_t v = w;
  std::memcpy(to, &v, 8);
  return 0;
}

// ---- Arithmetic ----

namespace {

// Adds whole seconds and a fraction (in units of 1/per of a second) and
// carries once. Seconds are 64-bit: a 32-bit count would wrap after 68 years.
template <typename Sec, typename Frac>
void add_frac(Sec* sec, Frac* frac, int64_t add_sec, int64_t add_frac, int64_t per) {
  int64_t s = static_cast<int64_t>(*sec) + add_sec;
  int64_t f = static_cast<int64_t>(*frac) + add_frac;
  if (f >= per) {
    f -= per;
    ++s;
  } else if (f < 0) {
    f += per;
    --s;
  }
  *sec = static_cast<Sec>(s);
  *frac = static_cast<Frac>(f);
}

template <typename Sec, typename Frac>
int subtract_frac(Sec* rsec, Frac* rfrac, int64_t xs, int64_t xf, int64_t ys, int64_t yf,
                  int64_t per) {
  int64_t s = xs - ys;
  int64_t f = xf - yf;
  if (f < 0) {
    f += per;
    --s;
  }
  *rsec = static_cast<Sec>(s);
  *rfrac = static_cast<Frac>(f);
  if (xs != ys) return xs > ys ? 1 : -1;
  return xf == yf ? 0 : xf > yf ? 1 : -1;
}

}  // namespace

extern "C" void dl_timespec_add_usec(struct timespec* ts, int_64 usec) {
  add_frac(&ts->tv_sec, &ts->tv_nsec, usec / kUsecPerSec, usec % kUsecPerSec * 1000, kNsecPerSec);
}

extern "C" void dl_timeval_add_usec(struct timeval* tv, int_64 usec) {
  add_frac(&tv->tv_sec, &tv->tv_usec, usec / kUsecPerSec, usec % kUsecPerSec, kUsecPerSec);
}

extern "C" int_64 dl_timespec_to_usec(const struct timespec* ts) {
  return static_cast<int_64>(ts->tv_sec) * kUsecPerSec + ts->tv_nsec / 1000;
}

extern "C" int_64 dl_timeval_to_usec(const struct timeval* tv) {
  return static_cast<int_64>(tv->tv_sec) * kUsecPerSec + tv->tv_usec;
}

extern "C" void dl_timespec_add(struct timespec* result, const struct timespec* x,
                                const struct timespec* y) {
  struct timespec r = *x;
  add_frac(&r.tv_sec, &r.tv_nsec, y->tv_sec, y->tv_nsec, kNsecPerSec);
  *result = r;
}

extern "C" void dl_timeval_add(struct timeval* result, const struct timeval* x,
                               const struct timeval* y) {
  struct timeval r = *x;
  add_frac(&r.tv_sec, &r.tv_usec, y->tv_sec, y->tv_usec, kUsecPerSec);
  *result = r;
}

extern "C" int dl_timespec_subtract(struct timespec* result, const struct timespec* x,
                                    const struct timespec* y) {
  struct timespec r;
  int sign = subtract_frac(&r.tv_sec, &r.tv_nsec, x->tv_sec, x->tv_nsec, y->tv_sec, y->tv_nsec,
                           kNsecPerSec);
  *result = r;
  return sign;
}

extern "C" int dl_timeval_subtract(struct timeval* result, const struct timeval* x,
                                   const struct timeval* y) {
  struct timeval r;
  int sign = subtract_frac(&r.tv_sec, &r.tv_usec, x->tv_sec, x->tv_usec, y->tv_sec, y->tv_usec,
                           kUsecPerSec);
  *result = r;
  return sign;
}

namespace {

// The clock could not be read: an earlier failure stands; an interrupt
// becomes the user interrupt or time-out; anything else the system error.
int timeout_clock_failed(int err, int_64* usec, const char* routine, int line,
                         dl_status_t* status) {
  *usec = 0;
  if (status->error) return status->error;
  return dl_status_syserr(status, err, __FILE__, routine ? routine : "dl_timespec_timeout", line);
}

int_64 timeout_left(int_64 timeout, int_64 elapsed, bool first) {
  int_64 left = timeout - elapsed;
  return left < 0 && first ? 0 : left;
}

}  // namespace

int dl_timespec_timeout(const struct timespec* start, int_64 timeout, bool first, int_64* usec,
                        const char* routine, dl_status_t* status) {
  if (timeout == -1 || timeout == 0) {
    *usec = timeout;
    return status->error;
  }
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0)
    return timeout_clock_failed(errno, usec, routine, __LINE__, status);
  *usec = timeout_left(timeout, dl_timespec_to_usec(&now) - dl_timespec_to_usec(start), first);
  return status->error;
}

int dl_timeval_timeout(const struct timeval* start, int_64 timeout, bool first, int_64* usec,
                       const char* routine, dl_status_t* status) {
  if (timeout == -1 || timeout == 0) {
    *usec = timeout;
    return status->error;
  }
  struct timeval now;
  if (dl_gettimeofday(&now) != 0)
    return timeout_clock_failed(errno, usec, routine, __LINE__, status);
  *usec = timeout_left(timeout, dl_timeval_to_usec(&now) - dl_timeval_to_usec(start), first);
  return status->error;
}

extern "C" char* dl_timeout_string(int_64 timeout, char* buf) {
  if (timeout == -1) {
    std::strcpy(buf, "INFINITE");
    return buf;
  }
  dl_fmt_int64_r(timeout, buf);
  std::strcat(buf, " usec");
  return buf;
}

// ---- Broken-down times and texts ----

extern "C" struct tm* dl_gmtime(const time_t* t, struct tm* tm) { return gmtime_r(t, tm); }

extern "C" struct tm* dl_localtime(const time_t* t, struct tm* tm) { return localtime_r(t, tm); }

namespace {
time_t range_errno(time_t r) {
  if (r == -1 && errno == EOVERFLOW) errno = ERANGE;
  return r;
}
}  // namespace

extern "C" time_t dl_timegm(struct tm* tm) {
  errno = 0;
  return range_errno(timegm(tm));
}

extern "C" time_t dl_mktime(struct tm* tm) {
  errno = 0;
  return range_errno(mktime(tm));
}

namespace {
// libc's 26-character text without its line end; null when it does not fit
// the caller's DL_TIME_ASCTIME_SIZE bytes (years beyond four digits).
char* asctime_text(const char* text, char* buf) {
  if (!text) return nullptr;
  size_t n = std::strcspn(text, "\n");
  if (n >= DL_TIME_ASCTIME_SIZE) {
    errno = EOVERFLOW;
    return nullptr;
  }
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return buf;
}
}  // namespace

extern "C" char* dl_asctime(const struct tm* tm, char* buf) {
  char text[128];
  return asctime_text(asctime_r(tm, text), buf);
}

extern "C" char* dl_ctime(const time_t* t, char* buf) {
  char text[128];
  return asctime_text(ctime_r(t, text), buf);
}

extern "C" char* dl_fmt_sec_usec(time_t sec, int usec, char* buf) {
  struct tm tm;
  if (!localtime_r(&sec, &tm)) return nullptr;
  char day[25];
  if (dl_locale_strftime(day, sizeof day, "%a %b %d %H:%M:%S", &tm) == 0) return nullptr;
  char text[128];
  int n;
  if (usec != 0)
    n = dl_snprintf(text, sizeof text, "%s.%-3.3d %d", day, usec / 1000, tm.tm_year + 1900);
  else
    n = dl_snprintf(text, sizeof text, "%s %d", day, tm.tm_year + 1900);
  if (n < 0 || n >= DL_TIME_FMT_SIZE) {
    errno = EOVERFLOW;
    return nullptr;
  }
  std::memcpy(buf, text, n + 1);
  return buf;
}

extern "C" char* dl_fmt_timestamp(const dl_timestamp_t* ts, char* buf) {
  return dl_fmt_sec_usec(static_cast<time_t>(ts->sec), ts->usec, buf);
}

extern "C" void dl_time_tm_normalize(struct tm* tm) {
  int64_t sec = tm->tm_sec, min = tm->tm_min, hour = tm->tm_hour, mday = tm->tm_mday;
  int64_t mon = tm->tm_mon, year = tm->tm_year + INT64_C(1900);
  carry(&sec, &min, 60);
  carry(&min, &hour, 60);
  carry(&hour, &mday, 24);
  carry(&mon, &year, 12);
  // Whole 400-year cycles (146,097 days) first, so that absurd day counts do
  // not walk month by month.
  const int64_t cycle = 146097;
  if (mday > cycle || mday < -cycle) {
    int64_t n = mday / cycle;
    mday -= n * cycle;
    year += n * 400;
  }
  while (mday < 1) {
    if (--mon < 0) {
      mon = 11;
      --year;
    }
    mday += month_days(static_cast<int>(mon), year);
  }
  while (mday > month_days(static_cast<int>(mon), year)) {
    mday -= month_days(static_cast<int>(mon), year);
    if (++mon > 11) {
      mon = 0;
      ++year;
    }
  }
  tm->tm_sec = static_cast<int>(sec);
  tm->tm_min = static_cast<int>(min);
  tm->tm_hour = static_cast<int>(hour);
  tm->tm_mday = static_cast<int>(mday);
  tm->tm_mon = static_cast<int>(mon);
  tm->tm_year = clamp_int(year - 1900);
}

// ---- Local time without libc's locks ----
//
// A base is the instant at which the local wall clock showed 00:00:00 in one
// UTC offset, with the window [lo, hi) of instants that share that offset and
// that day. Inside the window the local time is t - base. Ordinary callers
// re-base when t leaves the window (a new day or a daylight change); inside
// a signal handler the old base is carried forward by calendar arithmetic.
// Two slots and an atomic index let a handler read one slot while a thread
// fills the other.

namespace {

struct LocalBase {
  time_t base;
  time_t lo, hi;
  struct tm tm;  // the base's broken-down form (00:00:00)
};

std::atomic<int> Dl_time_initialized{0};  // 0 not yet, 1 ready, -1 unusable
LocalBase Dl_time_local_bases[2];
std::atomic<int> Dl_time_local_slot{0};

bool offset_at(time_t t, long* off) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  *off = tm.tm_gmtoff;
  return true;
}

// The first instant after `from` (at most `limit`) whose offset is not `off`;
// limit when there is none. `step` is +3600 forward, -3600 backward (then the
// last instant at or after limit that still has `off`).
time_t offset_edge(time_t from, long off, time_t limit, int step) {
  time_t good = from;
  for (;;) {
    time_t probe = step > 0 ? (good + step < limit ? good + step : limit)
                            : (good + step > limit ? good + step : limit);
    long o;
    if (!offset_at(probe, &o)) return good;
    if (o != off) {
      time_t bad = probe;  // bisect between good and bad
      while ((step > 0 ? bad - good : good - bad) > 1) {
        time_t mid = good + (bad - good) / 2;
        if (offset_at(mid, &o) && o == off)
          good = mid;
        else
          bad = mid;
      }
      return step > 0 ? bad : good;
    }
    good = probe;
    if (probe == limit) return step > 0 ? limit : good;
  }
}

bool local_rebase(time_t t) {
  struct tm lt;
  if (!localtime_r(&t, &lt)) return false;
  LocalBase b;
  int secs = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
  b.base = t - secs;
  b.lo = offset_edge(t, lt.tm_gmtoff, b.base, -3600);
  b.hi = offset_edge(t, lt.tm_gmtoff, b.base + 86400, 3600);
  b.tm = lt;
  b.tm.tm_hour = b.tm.tm_min = b.tm.tm_sec = 0;
  int next = 1 - Dl_time_local_slot.load(std::memory_order_relaxed);
  Dl_time_local_bases[next] = b;
  Dl_time_local_slot.store(next, std::memory_order_release);
  return true;
}

// Keeps the base for signal handlers but makes ordinary callers re-base
// (after the zone changed).
void local_base_invalidate() {
  dl::MtxGuard g(_Dl_time_mtx_obj.obj);
  if (Dl_time_initialized.load() != 1) return;
  int cur = Dl_time_local_slot.load(std::memory_order_relaxed);
  LocalBase b = Dl_time_local_bases[cur];
  b.lo = b.hi = 0;
  Dl_time_local_bases[1 - cur] = b;
  Dl_time_local_slot.store(1 - cur, std::memory_order_release);
}

bool local_init() {
  dl::MtxGuard g(_Dl_time_mtx_obj.obj);
  if (Dl_time_initialized.load() == 0)
    Dl_time_initialized = local_rebase(time(nullptr)) ? 1 : -1;
  return Dl_time_initialized.load() == 1;
}

struct tm* local_fail(struct tm* tm, int err) {
  std::memset(tm, 0, sizeof *tm);
  errno = err;
  return nullptr;
}

// Local time from a base: hours, minutes and seconds from t - base, the date
// carried by the calendar, week day and year day recomputed.
void local_from_base(const LocalBase& b, time_t t, struct tm* tm) {
  int64_t s = static_cast<int64_t>(t) - b.base;
  tm->tm_mday = b.tm.tm_mday;
  tm->tm_mon = b.tm.tm_mon;
  tm->tm_year = b.tm.tm_year;
  tm->tm_wday = b.tm.tm_wday;
  tm->tm_yday = b.tm.tm_yday;
  tm->tm_isdst = b.tm.tm_isdst;
  if (s >= 0 && s < 86400) {
    tm->tm_hour = static_cast<int>(s / 3600);
    tm->tm_min = static_cast<int>(s % 3600 / 60);
    tm->tm_sec = static_cast<int>(s % 60);
    return;
  }
  int64_t days = s / 86400;  // whole days first keeps the fields in int range
  s -= days * 86400;
  tm->tm_hour = static_cast<int>(s / 3600);
  tm->tm_min = static_cast<int>(s % 3600 / 60);
  tm->tm_sec = static_cast<int>(s % 60);
  tm->tm_mday = clamp_int(b.tm.tm_mday + days);
  dl_time_tm_normalize(tm);
  int64_t year = tm->tm_year + INT64_C(1900);
  int64_t d = days_from_civil(year, tm->tm_mon + 1, tm->tm_mday);
  tm->tm_wday = static_cast<int>(((d + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  tm->tm_yday = static_cast<int>(d - days_from_civil(year, 1, 1));
}

}  // namespace

extern "C" struct tm* dl_localtime_safe(const time_t* t, struct tm* tm) {
  int state = Dl_time_initialized.load();
  if (state < 0) return local_fail(tm, EINVAL);
  bool ordinary = dl_signal_is_safe();
  if (state == 0) {
    if (!ordinary) {
      Dl_time_initialized = -1;
      return local_fail(tm, EINVAL);
    }
    if (!local_init()) return local_fail(tm, EINVAL);
  }
  const LocalBase* b = &Dl_time_local_bases[Dl_time_local_slot.load(std::memory_order_acquire)];
  if ((*t < b->lo || *t >= b->hi) && ordinary) {
    dl::MtxGuard g(_Dl_time_mtx_obj.obj);
    if (!local_rebase(*t)) return local_fail(tm, EOVERFLOW);
    b = &Dl_time_local_bases[Dl_time_local_slot.load(std::memory_order_acquire)];
  }
  LocalBase copy = *b;
  local_from_base(copy, *t, tm);
  return tm;
}

// ---- OpenVMS time values ----

namespace {

int vms_from_unix(int_64* vt, dl_time64_t t, double fraction) {
  if (!(fraction >= 0.0 && fraction < 1.0)) return DL_CONV_DATE_RANGE;
  struct tm tm;
  if (!dl_localtime64(&t, &tm)) return DL_CONV_DATE_RANGE;
  tm.tm_isdst = -1;
  dl_time64_t wall = dl_timegm64(&tm);  // local wall-clock seconds
  if (wall == -1 && errno == ERANGE) return DL_CONV_DATE_RANGE;
  int64_t v;
  if (__builtin_mul_overflow(wall, kVmsPerSec, &v) ||
      __builtin_add_overflow(v, static_cast<int64_t>(fraction * kVmsPerSec), &v) ||
      __builtin_add_overflow(v, kVmsUnixEpoch, &v) || v < 0)
    return DL_CONV_DATE_RANGE;
  *vt = v;
  return 0;
}

// Local wall-clock seconds back to Unix time.
int unix_from_wall(dl_time64_t wall, dl_time64_t* t) {
  struct tm tm;
  if (!dl_gmtime64(&wall, &tm)) return DL_CONV_DATE_RANGE;
  tm.tm_isdst = -1;
  dl_time64_t r = dl_mktime64(&tm);
  if (r == -1 && errno == ERANGE) return DL_CONV_DATE_RANGE;
  *t = r;
  return 0;
}

int vms_to_unix(int_64 vt, dl_time64_t* t, double* fraction) {
  if (vt >= 0) {
    int64_t units = vt % kVmsPerSec;
    *fraction = static_cast<double>(units) / kVmsPerSec;
    return unix_from_wall((vt - units - kVmsUnixEpoch) / kVmsPerSec, t);
  }
  // A negative value is a delta from now. The sum is already Unix time, so it
  // is not passed through the wall-clock conversion (that would shift it by
  // the zone's offset).
  int64_t mag = vt == INT64_MIN ? INT64_MAX : -vt;
  *fraction = static_cast<double>(mag % kVmsPerSec) / kVmsPerSec;
  *t = static_cast<dl_time64_t>(time(nullptr)) + vt / kVmsPerSec;
  return 0;
}

}  // namespace

extern "C" int dl_vmstime_convert(int_64* vt, dl_time64_t* t, double* fraction, int direction) {
  if (!vt || !t || !fraction) return DL_CONV_NULL_POINTER;
  if (direction == DL_TIME_CONVERT_TO) return vms_from_unix(vt, *t, *fraction);
  if (direction == DL_TIME_CONVERT_FROM) return vms_to_unix(*vt, t, fraction);
  return 0;
}

// ---- 32-bit and 64-bit forms ----

namespace {
bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

dl_time32_t narrow32(int64_t v) {
  if (v == -1 && errno == ERANGE) return -1;
  if (!fits32(v)) {
    errno = ERANGE;
    return -1;
  }
  return static_cast<dl_time32_t>(v);
}
}  // namespace

extern "C" dl_time32_t dl_time32(dl_time32_t* t) {
  time_t now = time(nullptr);
  dl_time32_t r = static_cast<dl_time32_t>(-1);
  if (fits32(now))
    r = static_cast<dl_time32_t>(now);
  else
    errno = ERANGE;
  if (t) *t = r;
  return r;
}

extern "C" dl_time64_t dl_time64(dl_time64_t* t) {
  time_t now = time(nullptr);
  if (t) *t = now;
  return now;
}

extern "C" char* dl_ctime32(const dl_time32_t* t, char* buf) {
  time_t w = *t;
  return dl_ctime(&w, buf);
}
extern "C" char* dl_ctime64(const dl_time64_t* t, char* buf) {
  time_t w = *t;
  return dl_ctime(&w, buf);
}
extern "C" struct tm* dl_gmtime32(const dl_time32_t* t, struct tm* tm) {
  time_t w = *t;
  return dl_gmtime(&w, tm);
}
extern "C" struct tm* dl_gmtime64(const dl_time64_t* t, struct tm* tm) {
  time_t w = *t;
  return dl_gmtime(&w, tm);
}
extern "C" struct tm* dl_localtime32(const dl_time32_t* t, struct tm* tm) {
  time_t w = *t;
  return dl_localtime(&w, tm);
}
extern "C" struct tm* dl_localtime64(const dl_time64_t* t, struct tm* tm) {
  time_t w = *t;
  return dl_localtime(&w, tm);
}
extern "C" dl_time32_t dl_timegm32(struct tm* tm) { return narrow32(dl_timegm(tm)); }
extern "C" dl_time64_t dl_timegm64(struct tm* tm) { return dl_timegm(tm); }
extern "C" dl_time32_t dl_mktime32(struct tm* tm) { return narrow32(dl_mktime(tm)); }
extern "C" dl_time64_t dl_mktime64(struct tm* tm) { return dl_mktime(tm); }

// ---- Time zones ----

const dl_timezone_t Dl_timezones[DL_TZ_BUILTIN_COUNT + 1] = {
    {0, 0, -1, "PLH", "Placeholder"},
    {1, 18000, 1, "CDT", "Central Daylight Time"},
    {2, 21600, 0, "CST", "Central Standard Time"},
    {3, 14400, 1, "EDT", "Eastern Daylight Time"},
    {4, 18000, 0, "EST", "Eastern Standard Time"},
    {5, 0, 0, "GMT", "Greenwich Mean Time"},
    {6, 21600, 1, "MDT", "Mountain Daylight Time"},
    {7, 25200, 0, "MST", "Mountain Standard Time"},
    {8, 25200, 1, "PDT", "Pacific Daylight Time"},
    {9, 28800, 0, "PST", "Pacific Standard Time"},
    {10, 0, 0, "UTC", "Coordinated Universal Time"},
};

namespace {

constexpr int kTokenKey = 64;  // bytes compared of a zone word

// Sorted bytewise on the first 64 bytes (the empty word first).
const dl_timezone_tokens_t Dl_timezone_tokens_list[] = {
    {"", DL_TZ_UNKNOWN},
    {"CDT", 1},
    {"CENTRAL DAYLIGHT TIME", 1},
    {"CENTRAL STANDARD TIME", 2},
    {"COORDINATED UNIVERSAL TIME", 10},
    {"CST", 2},
    {"EASTERN DAYLIGHT TIME", 3},
    {"EASTERN STANDARD TIME", 4},
    {"EDT", 3},
    {"EST", 4},
    {"GMT", 5},
    {"GREENWICH MEAN TIME", 5},
    {"MDT", 6},
    {"MOUNTAIN DAYLIGHT TIME", 6},
    {"MOUNTAIN STANDARD TIME", 7},
    {"MST", 7},
    {"PACIFIC DAYLIGHT TIME", 8},
    {"PACIFIC STANDARD TIME", 9},
    {"PDT", 8},
    {"PST", 9},
    {"UCT", 10},
    {"UTC", 10},
    {"UTC0", 10},
    {"Z", 10},
};
constexpr int kTokenCount = sizeof Dl_timezone_tokens_list / sizeof Dl_timezone_tokens_list[0];
static_assert(kTokenCount == 24, "24 zone words");

const dl_table_t Dl_timezone_tokens_table = {
    kTokenCount, kTokenCount, kTokenKey, static_cast<int32_t>(sizeof(dl_timezone_tokens_t)),
    Dl_timezone_tokens_list};

std::atomic<bool> Dl_timezone_initialized{false};
std::atomic<int> Dl_timezone_current{DL_TZ_UNKNOWN};
std::atomic<long> Dl_time_dstbias{0};
std::atomic<int> Dl_time_now_isdst{-1};

bool builtin(int tz) { return tz >= 1 && tz <= DL_TZ_BUILTIN_COUNT; }
bool builtin_daylight(int tz) { return builtin(tz) && Dl_timezones[tz].isdst == 1; }

// The daylight sibling of a built-in standard zone, 0 when it has none.
int daylight_sibling(int tz) {
  if (!builtin(tz) || Dl_timezones[tz].isdst != 0) return 0;
  return tz > 1 && Dl_timezones[tz - 1].isdst == 1 ? tz - 1 : 0;
}

// A built-in zone in its standard form.
int standard_form(int tz) { return builtin_daylight(tz) ? tz + 1 : tz; }

// libc's zone names; without daylight time there is no daylight name (libc
// repeats the standard name there).
const char* libc_tzname(int index) {
  if (index == 1 && !daylight) return "";
  const char* name = tzname[index];
  return name ? name : "";
}

bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (dl_locale_toupper(static_cast<unsigned char>(*a)) !=
        dl_locale_toupper(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Bounded copy of a text into buf (DL_TIMEZONE_STRING_SIZE bytes); its length.
int put_text(char* buf, const char* text) {
  size_t n = std::strlen(text);
  if (n > DL_TIMEZONE_STRING_SIZE - 1) n = DL_TIMEZONE_STRING_SIZE - 1;
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

// The number of libc's local zone name now: the daylight name in daylight
// time when there is one, else the standard name.
int local_zone_number() {
  const char* name = Dl_time_now_isdst.load() > 0 && libc_tzname(1)[0] ? libc_tzname(1)
                                                                        : libc_tzname(0);
  return dl_timezone_number(name);
}

// The bias derived from libc's standard zone name.
long bias_from_standard_name() {
  int tz = dl_timezone_number(libc_tzname(0));
  if (tz == 5 || tz == 10) return 0;
  int dst = daylight_sibling(tz);
  if (dst) return Dl_timezones[dst].seconds - Dl_timezones[tz].seconds;
  return -3600;
}

void timezone_init() {
  if (Dl_timezone_initialized.load()) return;
  dl::MtxGuard g(_Dl_time_mtx_obj.obj);
  if (Dl_timezone_initialized.load()) return;
  Dl_timezone_initialized = true;
  dl_tzset();
}

// In daylight time a standard zone becomes its daylight sibling, outside it
// a daylight zone its standard sibling.
int adjust_to_now(int tz, int isdst_now) {
  if (isdst_now > 0) {
    if (tz == DL_TZ_LOCAL_STANDARD) return DL_TZ_LOCAL_DAYLIGHT;
    int dst = daylight_sibling(tz);
    return dst ? dst : tz;
  }
  if (tz == DL_TZ_LOCAL_DAYLIGHT) return DL_TZ_LOCAL_STANDARD;
  return builtin_daylight(tz) ? tz + 1 : tz;
}

}  // namespace

extern "C" int dl_timezone_parse(const char* string) {
  if (!string) return 0;
  int sign = 1;
  if (*string == '+' || *string == '-') sign = *string++ == '-' ? -1 : 1;
  int h = 0, m = 0, s = 0;
  if (std::strchr(string, ':'))
    std::sscanf(string, "%d:%d:%d", &h, &m, &s);
  else
    std::sscanf(string, "%2d%2d%2d", &h, &m, &s);
  int64_t total = static_cast<int64_t>(h) * 3600 + static_cast<int64_t>(m) * 60 + s;
  return clamp_int(sign * total);
}

extern "C" int dl_timezone_fmt(char* buf, int seconds, int opts) {
  int64_t a = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  int64_t h = a / 3600, m = a % 3600 / 60, s = a % 60;
  const char* colon = (opts & DL_TZ_FMT_COLON) ? ":" : "";
  char text[64];
  int n = 0;
  const char* sign = seconds < 0 ? "-" : (opts & DL_TZ_FMT_SIGN) ? "+" : "";
  bool two = (opts & DL_TZ_FMT_HOURS2) || (!(opts & DL_TZ_FMT_COLON) && (m || s));
  n += dl_snprintf(text + n, sizeof text - n, two ? "%s%02lld" : "%s%lld", sign,
                   static_cast<long long>(h));
  bool forced = opts & (DL_TZ_FMT_MINUTES | DL_TZ_FMT_SECONDS);
  if (forced || m || s) {
    n += dl_snprintf(text + n, sizeof text - n, "%s%02lld", colon, static_cast<long long>(m));
    if (s || (opts & DL_TZ_FMT_SECONDS))
      n += dl_snprintf(text + n, sizeof text - n, "%s%02lld", colon, static_cast<long long>(s));
  }
  std::memcpy(buf, text, n + 1);
  return n;
}

extern "C" int dl_timezone_number(const char* token) {
  if (!token) return DL_TZ_UNKNOWN;
  if ((*token >= '0' && *token <= '9') || *token == '+' || *token == '-')
    return dl_timezone_parse(token);
  char key[kTokenKey] = {};
  int n = 0;
  for (const char* p = token; *p; ++p) {
    bool blank = *p == ' ' || *p == '\t';
    if (blank && n > 0 && key[n - 1] == ' ') continue;
    if (n == kTokenKey) return DL_TZ_UNKNOWN;
    key[n++] = blank ? ' ' : static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(*p)));
  }
  int i = dl_table_locate_entry(&Dl_timezone_tokens_table, key);
  if (i >= 0) return Dl_timezone_tokens_list[i].tz;
  if (equal_nocase(token, libc_tzname(0))) return DL_TZ_LOCAL_STANDARD;
  if (equal_nocase(token, libc_tzname(1))) return DL_TZ_LOCAL_DAYLIGHT;
  return DL_TZ_UNKNOWN;
}

extern "C" void dl_tzset(void) {
  tzset();
  long bias = 0;
  const char* tz = dl_getenv("TZ");
  if (daylight) {
    char std_name[5] = "", std_off[33] = "", dst_name[5] = "", dst_off[33] = "";
    int parts = 0;
    if (tz && *tz)
      parts = std::sscanf(tz, "%4[^0-9-+:]%32[0-9-+:]%4[^0-9-+:]%32[0-9-+:]", std_name, std_off,
                          dst_name, dst_off);
    // Zone-database names (America/Chicago) split into fewer than three parts
    // but have daylight time all the same: their bias comes from the names.
    if (parts == 4)
      bias = static_cast<long>(dl_timezone_parse(dst_off)) - dl_timezone_parse(std_off);
    else
      bias = bias_from_standard_name();
  }
  Dl_time_dstbias = bias;
  int isdst = 0;
  if (daylight) {
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm)) isdst = tm.tm_isdst > 0;
  }
  Dl_time_now_isdst = isdst;
  // The current zone follows the environment's, also when TZ was changed
  // behind this module's back.
  Dl_timezone_current = local_zone_number();
  local_base_invalidate();
}

extern "C" int dl_timezone_current(int isdst) {
  timezone_init();
  if (isdst == -2) isdst = Dl_time_now_isdst.load();
  int cur = Dl_timezone_current.load();
  if (builtin(cur)) {
    if (isdst > 0) {
      int dst = daylight_sibling(cur);
      return dst ? dst : cur;
    }
    return isdst == 0 ? standard_form(cur) : cur;
  }
  if (cur == DL_TZ_LOCAL_STANDARD || cur == DL_TZ_LOCAL_DAYLIGHT) {
    if (isdst > 0) return daylight ? DL_TZ_LOCAL_DAYLIGHT : cur;
    return isdst == 0 ? DL_TZ_LOCAL_STANDARD : cur;
  }
  return cur;
}

extern "C" int dl_timezone_isdst(int tz) {
  if (builtin(tz)) return Dl_timezones[tz].isdst;
  if (tz == DL_TZ_LOCAL_STANDARD || tz == DL_TZ_LOCAL_DAYLIGHT) {
    timezone_init();
    return tz == DL_TZ_LOCAL_DAYLIGHT ? 1 : 0;
  }
  return -1;
}

extern "C" int dl_timezone_daylight(int tz) {
  if (builtin(tz)) return Dl_timezones[tz].isdst == 1 || daylight_sibling(tz) ? 1 : 0;
  if (tz == DL_TZ_LOCAL_STANDARD || tz == DL_TZ_LOCAL_DAYLIGHT) {
    timezone_init();
    return daylight ? 1 : 0;
  }
  return -1;
}

extern "C" int dl_timezone_seconds(int tz) {
  timezone_init();
  if (builtin(tz)) return Dl_timezones[tz].seconds;
  if (tz == DL_TZ_LOCAL_STANDARD) return static_cast<int>(timezone);
  if (tz == DL_TZ_LOCAL_DAYLIGHT) return static_cast<int>(timezone + Dl_time_dstbias.load());
  if (tz == DL_TZ_UNKNOWN) return 0;
  return tz;
}

namespace {

// What dl_timezone_string can say about one zone.
struct ZoneTexts {
  int avail = 0;                // kinds available
  const char* tzval = nullptr;  // 0x100
  const char* local = nullptr;  // 0x200
  const char* abbr = nullptr;   // 0x800
  int builtin_tz = 0;           // zone for the full name and the table rule
  bool libc_rule = false;       // rule from libc's names
};

// A local zone: tz and cur are the zone and the current zone number, both
// adjusted to the daylight state when asked; `given` the caller's number.
void zone_texts_local(int tz, int cur, int given, ZoneTexts* z) {
  const char* tzval = dl_getenv("TZ");
  if (tzval && *tzval) {
    z->tzval = tzval;
    z->avail |= DL_TZ_STR_TZ;
  }
  const char* std_name = libc_tzname(0);
  const char* dst_name = libc_tzname(1);
  if (*std_name) {
    bool dst = (tz == DL_TZ_LOCAL_DAYLIGHT || builtin_daylight(tz)) && *dst_name;
    z->local = dst ? dst_name : std_name;
    z->avail |= DL_TZ_STR_LOCAL;
    if (std::strlen(z->local) <= 4) {
      z->abbr = z->local;
      z->avail |= DL_TZ_STR_ABBR;
    }
    if (std::strlen(std_name) <= 4 && std::strlen(dst_name) <= 4) z->avail |= DL_TZ_STR_RULE;
  }
  z->libc_rule = given == DL_TZ_LOCAL_STANDARD || given == DL_TZ_LOCAL_DAYLIGHT;
  int bz = builtin(cur) ? cur : builtin(tz) ? tz : 0;
  if (bz) {
    z->builtin_tz = bz;
    if (!z->abbr) z->abbr = Dl_timezones[bz].abbr;
    z->avail |= DL_TZ_STR_NAME | DL_TZ_STR_ABBR | DL_TZ_STR_RULE | DL_TZ_STR_OFFSET;
  } else {
    z->libc_rule = true;
    if (given != DL_TZ_UNKNOWN) z->avail |= DL_TZ_STR_OFFSET;
  }
}

// A zone that is not the local one.
void zone_texts_other(int tz, ZoneTexts* z) {
  if (builtin(tz)) {
    z->builtin_tz = tz;
    z->abbr = Dl_timezones[tz].abbr;
    z->avail = DL_TZ_STR_NAME | DL_TZ_STR_ABBR | DL_TZ_STR_RULE | DL_TZ_STR_OFFSET;
  } else if (tz != DL_TZ_UNKNOWN) {
    z->avail = DL_TZ_STR_OFFSET;
  }
}

// The POSIX rule: standard name, standard offset, daylight name.
int write_rule(char* buf, const ZoneTexts& z) {
  char text[DL_TIMEZONE_STRING_SIZE + 80];
  char off[32];
  if (z.libc_rule || !z.builtin_tz) {
    // With ':' between hours and minutes, so that libc reads a half-hour
    // offset back as such (5:30, not 530 hours).
    dl_timezone_fmt(off, dl_timezone_seconds(DL_TZ_LOCAL_STANDARD), DL_TZ_FMT_COLON);
    dl_snprintf(text, sizeof text, "%s%s%s", libc_tzname(0), off, libc_tzname(1));
    return put_text(buf, text);
  }
  int s = standard_form(z.builtin_tz);
  int dst = daylight_sibling(s);
  dl_timezone_fmt(off, Dl_timezones[s].seconds, DL_TZ_FMT_COLON);
  dl_snprintf(text, sizeof text, "%s%s%s", Dl_timezones[s].abbr, off,
              dst ? Dl_timezones[dst].abbr : "");
  return put_text(buf, text);
}

int write_kind(char* buf, int kind, int given, const ZoneTexts& z, bool abbr_asked) {
  switch (kind) {
    case DL_TZ_STR_TZ:
      return put_text(buf, z.tzval);  // cut to the caller's 255 characters
    case DL_TZ_STR_LOCAL:
      return put_text(buf, z.local);
    case DL_TZ_STR_NAME:
      return put_text(buf, Dl_timezones[z.builtin_tz].name);
    case DL_TZ_STR_ABBR:
      return put_text(buf, z.abbr);
    case DL_TZ_STR_RULE:
      return write_rule(buf, z);
    default:  // the offset of the zone as given, before any adjustment
      return dl_timezone_fmt(buf, dl_timezone_seconds(given),
                             abbr_asked ? 0 : DL_TZ_FMT_SIGN | DL_TZ_FMT_COLON);
  }
}

}  // namespace

extern "C" int dl_timezone_string(char* buf, int tz, int form) {
  timezone_init();
  int kind = form & DL_TZ_STR_KINDS;
  int given = tz;
  bool local = tz == DL_TZ_LOCAL_STANDARD || tz == DL_TZ_LOCAL_DAYLIGHT ||
               tz == Dl_timezone_current.load();
  ZoneTexts z;
  if (local) {
    int cur = Dl_timezone_current.load();
    if (form & DL_TZ_STR_DAYLIGHT) {
      int now = Dl_time_now_isdst.load();
      zone_texts_local(adjust_to_now(tz, now), adjust_to_now(cur, now), given, &z);
    } else {
      zone_texts_local(tz, cur, given, &z);
    }
  } else {
    zone_texts_other(tz, &z);
  }
  static const int kOrder[] = {DL_TZ_STR_TZ,   DL_TZ_STR_LOCAL, DL_TZ_STR_NAME,
                               DL_TZ_STR_ABBR, DL_TZ_STR_RULE,  DL_TZ_STR_OFFSET};
  if (kind == 0) {
    for (int k : kOrder)
      if (z.avail & k) return write_kind(buf, k, given, z, false);
    return put_text(buf, "Unknown");
  }
  bool known = false;
  for (int k : kOrder) known = known || k == kind;
  if (!known) return put_text(buf, "Unknown");
  if (z.avail & kind) return write_kind(buf, kind, given, z, false);
  static const int kNameFallback[] = {DL_TZ_STR_TZ, DL_TZ_STR_LOCAL, DL_TZ_STR_RULE,
                                      DL_TZ_STR_OFFSET};
  static const int kRuleFallback[] = {DL_TZ_STR_TZ, DL_TZ_STR_LOCAL, DL_TZ_STR_OFFSET};
  if (kind == DL_TZ_STR_NAME) {
    for (int k : kNameFallback)
      if (z.avail & k) return write_kind(buf, k, given, z, false);
  } else if (kind == DL_TZ_STR_RULE) {
    for (int k : kRuleFallback)
      if (z.avail & k) return write_kind(buf, k, given, z, false);
  } else if (z.avail & DL_TZ_STR_OFFSET) {
    return write_kind(buf, DL_TZ_STR_OFFSET, given, z, kind == DL_TZ_STR_ABBR);
  }
  return put_text(buf, kind == DL_TZ_STR_ABBR ? "UNK" : "Unknown");
}

namespace {

// Puts TZ=value into the environment and reads the zone again.
int timezone_put(const char* value) {
  if (std::strlen(value) > DL_TIMEZONE_STRING_SIZE - 1) {
    errno = EINVAL;
    return -1;
  }
  char text[DL_TIMEZONE_STRING_SIZE + 4];
  dl_snprintf(text, sizeof text, "TZ=%s", value);
  if (dl_putenv(text) != 0) return -1;
  dl_tzset();
  return 0;
}

}  // namespace

extern "C" int dl_timezone_set(const char* string) {
  timezone_init();
  if (!string) {
    errno = EINVAL;
    return -1;
  }
  int tz = dl_timezone_number(string);
  if (builtin(tz)) {
    char rule[DL_TIMEZONE_STRING_SIZE];
    ZoneTexts z;
    z.builtin_tz = standard_form(tz);
    write_rule(rule, z);
    return timezone_put(rule);
  }
  if (tz == DL_TZ_LOCAL_STANDARD || tz == DL_TZ_LOCAL_DAYLIGHT) {
    dl_tzset();
    return 0;
  }
  if (tz == DL_TZ_UNKNOWN) return timezone_put(equal_nocase(string, "DEFAULT") ? "" : string);
  errno = EINVAL;
  return -1;
}

extern "C" int dl_tz_daylight(void) { return daylight; }

extern "C" long dl_tz_timezone(void) { return timezone; }

extern "C" char* dl_tz_tzname(char* buf, int size, int index) {
  if (size > 0) buf[0] = '\0';
  if (index < 0 || index > 1 || !tzname[index]) return nullptr;
  if (size > 0) dl_strncpy(buf, tzname[index], static_cast<size_t>(size));
  return buf;
}
