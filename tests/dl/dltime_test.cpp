// Time values, arithmetic, conversions, time texts, the signal-safe local
// time and the time-zone model.

#include "dltime.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dldata.h"
#include "dlutenv.h"

namespace {

// Puts the process into a zone for one test and restores TZ afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = dl_getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) old_tz_ = tz;
  }
  void TearDown() override {
    std::string text = "TZ=" + old_tz_;
    if (had_tz_)
      dl_putenv(text.c_str());
    else
      dl_putenv("TZ=");
    dl_tzset();
  }
  void use_tz(const char* value) {
    std::string text = std::string("TZ=") + value;
    ASSERT_EQ(dl_putenv(text.c_str()), 0);
    dl_tzset();
  }

  bool had_tz_ = false;
  std::string old_tz_;
};

struct tm make_tm(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  return tm;
}

// ---- Arithmetic and timeouts ----

TEST(TimeArithmetic, SubtractBorrowsAndReportsSign) {
  struct Case {
    timespec x, y, want;
    int sign;
  } cases[] = {
      {{1, 500000000}, {1, 0}, {0, 500000000}, 1},
      {{1, 0}, {1, 0}, {0, 0}, 0},
      {{1, 0}, {1, 500000000}, {-1, 500000000}, -1},
      {{5, 0}, {2, 999999000}, {2, 1000}, 1},
  };
  for (const Case& c : cases) {
    timespec r;
    EXPECT_EQ(dl_timespec_subtract(&r, &c.x, &c.y), c.sign);
    EXPECT_EQ(r.tv_sec, c.want.tv_sec);
    EXPECT_EQ(r.tv_nsec, c.want.tv_nsec);
    timeval xv = {c.x.tv_sec, c.x.tv_nsec / 1000}, yv = {c.y.tv_sec, c.y.tv_nsec / 1000}, rv;
    EXPECT_EQ(dl_timeval_subtract(&rv, &xv, &yv), c.sign);
    EXPECT_EQ(rv.tv_sec, c.want.tv_sec);
    EXPECT_EQ(rv.tv_usec, c.want.tv_nsec / 1000);
  }
}

TEST(TimeArithmetic, AddUsecCarriesBothWays) {
  timespec ts = {10, 0};
  dl_timespec_add_usec(&ts, -1);
  EXPECT_EQ(ts.tv_sec, 9);
  EXPECT_EQ(ts.tv_nsec, 999999000);
  dl_timespec_add_usec(&ts, 1500001);
  EXPECT_EQ(ts.tv_sec, 11);
  EXPECT_EQ(ts.tv_nsec, 500000000);
  timeval tv = {10, 999999};
  dl_timeval_add_usec(&tv, 2);
  EXPECT_EQ(tv.tv_sec, 11);
  EXPECT_EQ(tv.tv_usec, 1);
  EXPECT_EQ(dl_timeval_to_usec(&tv), 11000001);
  EXPECT_EQ(dl_timespec_to_usec(&ts), 11500000);
}

TEST(TimeArithmetic, AddUsecBeyondThirtyTwoBitSecondsDoesNotWrap) {
  timespec ts = {10, 0};
  int_64 years100 = INT64_C(3155760000) * 1000000;  // more than 2^31 seconds
  dl_timespec_add_usec(&ts, years100);
  EXPECT_EQ(ts.tv_sec, 10 + INT64_C(3155760000));
}

TEST(TimeArithmetic, AddOfTwoValuesCarriesOnce) {
  timespec x = {1, 600000000}, y = {2, 700000000}, r;
  dl_timespec_add(&r, &x, &y);
  EXPECT_EQ(r.tv_sec, 4);
  EXPECT_EQ(r.tv_nsec, 300000000);
  timeval xv = {1, 600000}, yv = {2, 700000}, rv;
  dl_timeval_add(&rv, &xv, &yv);
  EXPECT_EQ(rv.tv_sec, 4);
  EXPECT_EQ(rv.tv_usec, 300000);
}

TEST(Timeouts, InfiniteAndZeroPassThroughUntouched) {
  dl::Status st(0);
  timespec start = {0, 0};
  for (int_64 t : {int_64{-1}, int_64{0}}) {
    int_64 usec = 77;
    EXPECT_EQ(dl_timespec_timeout(&start, t, false, &usec, "caller", &st), 0);
    EXPECT_EQ(usec, t);
  }
}

TEST(Timeouts, PassedDeadlinePollsOnceOnlyOnFirstWait) {
  dl::Status st(0);
  timespec start;
  ASSERT_EQ(dl_timespec_now(&start), 0);
  start.tv_sec -= 10;
  int_64 usec = 1;
  EXPECT_EQ(dl_timespec_timeout(&start, 1000000, true, &usec, "caller", &st), 0);
  EXPECT_EQ(usec, 0);
  EXPECT_EQ(dl_timespec_timeout(&start, 1000000, false, &usec, "caller", &st), 0);
  EXPECT_LT(usec, -8000000);
  timeval tv;
  ASSERT_EQ(dl_timeval_now(&tv), 0);
  EXPECT_EQ(dl_timeval_timeout(&tv, 5000000, false, &usec, "caller", &st), 0);
  EXPECT_GT(usec, 4000000);
  EXPECT_LE(usec, 5000000);
}

TEST(Timeouts, TextIsInfiniteOrGroupedMicroseconds) {
  char buf[DL_TIMEOUT_STRING_SIZE];
  EXPECT_STREQ(dl_timeout_string(-1, buf), "INFINITE");
  EXPECT_STREQ(dl_timeout_string(1500000, buf), "1,500,000 usec");
  EXPECT_STREQ(dl_timeout_string(0, buf), "0 usec");
}

// ---- Plain conversions ----

TEST(TimeConversions, TimetBetweenWidths) {
  int64_t big = INT64_C(1) << 31, wide = 0;
  int32_t narrow = 0, minus = -1;
  EXPECT_EQ(dl_timet_convert(&big, 8, &narrow, 4), DL_CONV_DATE_RANGE);
  EXPECT_EQ(dl_timet_convert(&minus, 4, &wide, 8), 0);
  EXPECT_EQ(wide, -1);
  int64_t fits = -5;
  EXPECT_EQ(dl_timet_convert(&fits, 8, &narrow, 4), 0);
  EXPECT_EQ(narrow, -5);
  int64_t copy = 0;
  EXPECT_EQ(dl_timet_convert(&big, 8, &copy, 8), 0);
  EXPECT_EQ(copy, big);
  EXPECT_EQ(dl_timet_convert(&big, 8, &narrow, 2), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_timet_convert(&big, 16, &copy, 16), DL_CONV_BAD_LENGTH);
  EXPECT_EQ(dl_timet_convert(nullptr, 8, &copy, 8), DL_CONV_NULL_POINTER);
}

TEST(TimeConversions, ClockTicksAndMicroseconds) {
  long rate = sysconf(_SC_CLK_TCK);
  EXPECT_DOUBLE_EQ(dl_clockt_seconds(rate * 3, true), 3.0);
  EXPECT_DOUBLE_EQ(dl_clockt_seconds(2500000, false), 2.5);
  EXPECT_EQ(dl_clockt_to_usec(rate * 2, true), 2000000);
  EXPECT_EQ(dl_clockt_to_usec(1234, false), 1234);
  clock_t c = 0;
  double s = 2.7;
  dl_clockt_convert(&c, &s, true, DL_TIME_CONVERT_TO);
  EXPECT_EQ(c, rate * 2);  // the fraction is dropped first
  c = 3000000;
  dl_clockt_convert(&c, &s, false, DL_TIME_CONVERT_FROM);
  EXPECT_DOUBLE_EQ(s, 3.0);
}

TEST(TimeConversions, ThirtyTwoBitFormsRefuseLaterTimes) {
  struct tm tm = make_tm(2040, 1, 1);
  errno = 0;
  EXPECT_EQ(dl_timegm32(&tm), -1);
  EXPECT_EQ(errno, ERANGE);
  tm = make_tm(2001, 9, 9, 1, 46, 40);
  EXPECT_EQ(dl_timegm32(&tm), 1000000000);
  EXPECT_EQ(dl_timegm64(&tm), 1000000000);
  dl_time32_t t32 = 0;
  EXPECT_EQ(dl_time32(&t32), t32);
  EXPECT_GT(t32, 1700000000);
  struct tm out;
  dl_time32_t billion = 1000000000;
  ASSERT_NE(dl_gmtime32(&billion, &out), nullptr);
  EXPECT_EQ(out.tm_year, 101);
}

TEST(TimeConversions, TimestampAndTimevalCopyBothWays) {
  dl_timestamp_t ts = {1234, 5678}, back = {0, 0};
  timeval tv = {0, 0};
  dl_timeval_timestamp(&tv, &ts, DL_TIME_CONVERT_TO);
  EXPECT_EQ(tv.tv_sec, 1234);
  EXPECT_EQ(tv.tv_usec, 5678);
  dl_timeval_timestamp(&tv, &back, DL_TIME_CONVERT_FROM);
  EXPECT_EQ(back.sec, 1234);
  EXPECT_EQ(back.usec, 5678);
  dl_timestamp_t later = {1236, 5178};
  EXPECT_DOUBLE_EQ(dl_diff_timestamp(&later, &ts), 1.9995);
  dl_timestamp_t now;
  EXPECT_EQ(dl_timestamp_now(&now), 0);
  EXPECT_GE(now.usec, 0);
  EXPECT_LT(now.usec, 1000000);
}

TEST(TimeConversions, UsleepWaitsAtLeastTheTime) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dl_usleep(20000), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t0)
                .count();
  EXPECT_GE(ms, 20);
}

// ---- Broken-down times and texts ----

TEST(BrokenDownTime, NormalizeCarriesFieldByField) {
  struct Case {
    struct tm in;
    int year, mon, mday, hour, min, sec;
  } cases[] = {
      {make_tm(2023, 3, 0), 2023, 2, 28, 0, 0, 0},
      {make_tm(2024, 3, 0), 2024, 2, 29, 0, 0, 0},
      {make_tm(2023, 1, 100), 2023, 4, 10, 0, 0, 0},
      {make_tm(2023, 1, 1, 25), 2023, 1, 2, 1, 0, 0},
      {make_tm(2023, 1, 1, 0, 0, -1), 2022, 12, 31, 23, 59, 59},
      {make_tm(2023, 13, 31), 2024, 1, 31, 0, 0, 0},
      {make_tm(1900, 3, 0), 1900, 2, 28, 0, 0, 0},
      {make_tm(2000, 3, 0), 2000, 2, 29, 0, 0, 0},
      {make_tm(2023, 1, 1 + 146097 * 3), 3223, 1, 1, 0, 0, 0},
  };
  for (Case c : cases) {
    dl_time_tm_normalize(&c.in);
    EXPECT_EQ(c.in.tm_year + 1900, c.year);
    EXPECT_EQ(c.in.tm_mon + 1, c.mon);
    EXPECT_EQ(c.in.tm_mday, c.mday);
    EXPECT_EQ(c.in.tm_hour, c.hour);
    EXPECT_EQ(c.in.tm_min, c.min);
    EXPECT_EQ(c.in.tm_sec, c.sec);
  }
}

TEST(BrokenDownTime, AsctimeDropsLineEndAndRefusesWideYears) {
  struct tm tm = make_tm(1970, 1, 1);
  tm.tm_wday = 4;
  char buf[DL_TIME_ASCTIME_SIZE + 8];
  std::memset(buf, '#', sizeof buf);
  ASSERT_NE(dl_asctime(&tm, buf), nullptr);
  EXPECT_STREQ(buf, "Thu Jan  1 00:00:00 1970");
  tm.tm_year = 123456 - 1900;
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(dl_asctime(&tm, buf), nullptr);
  EXPECT_EQ(buf[DL_TIME_ASCTIME_SIZE], '#');
}

TEST_F(ZoneTest, FormattedTimeHasMillisecondsOnlyWhenGiven) {
  use_tz("UTC0");
  char buf[DL_TIME_FMT_SIZE];
  ASSERT_NE(dl_fmt_sec_usec(0, 123456, buf), nullptr);
  EXPECT_STREQ(buf, "Thu Jan 01 00:00:00.123 1970");
  ASSERT_NE(dl_fmt_sec_usec(0, 0, buf), nullptr);
  EXPECT_STREQ(buf, "Thu Jan 01 00:00:00 1970");
  dl_timestamp_t ts = {86400 + 3600, 5000};
  ASSERT_NE(dl_fmt_timestamp(&ts, buf), nullptr);
  EXPECT_STREQ(buf, "Fri Jan 02 01:00:00.005 1970");
  time_t t = 0;
  ASSERT_NE(dl_ctime(&t, buf), nullptr);
  EXPECT_STREQ(buf, "Thu Jan  1 00:00:00 1970");
}

// ---- OpenVMS time values ----

TEST_F(ZoneTest, VmsTimeOfLocalEpochAndRoundTrip) {
  use_tz("EST5EDT");
  struct tm tm = make_tm(1970, 1, 1);
  dl_time64_t t = dl_mktime64(&tm);
  int_64 vt = 0;
  double fraction = 0.0;
  ASSERT_EQ(dl_vmstime_convert(&vt, &t, &fraction, DL_TIME_CONVERT_TO), 0);
  EXPECT_EQ(vt, INT64_C(35067168000000000));

  fraction = 1.0;
  EXPECT_EQ(dl_vmstime_convert(&vt, &t, &fraction, DL_TIME_CONVERT_TO), DL_CONV_DATE_RANGE);

  dl_time64_t when = 1781000000, back = 0;  // a summer time
  fraction = 0.25;
  ASSERT_EQ(dl_vmstime_convert(&vt, &when, &fraction, DL_TIME_CONVERT_TO), 0);
  fraction = 0;
  ASSERT_EQ(dl_vmstime_convert(&vt, &back, &fraction, DL_TIME_CONVERT_FROM), 0);
  EXPECT_EQ(back, when);
  EXPECT_DOUBLE_EQ(fraction, 0.25);
  EXPECT_EQ(dl_vmstime_convert(&vt, &back, &fraction, 7), 0);  // other directions do nothing
}

TEST(VmsTime, NegativeValueIsDeltaFromNow) {
  int_64 vt = -INT64_C(600) * 10000000 - 5000000;  // 10 minutes and half a second ago
  dl_time64_t t = 0;
  double fraction = 0;
  ASSERT_EQ(dl_vmstime_convert(&vt, &t, &fraction, DL_TIME_CONVERT_FROM), 0);
  EXPECT_NEAR(static_cast<double>(t), static_cast<double>(time(nullptr) - 600), 2.0);
  EXPECT_DOUBLE_EQ(fraction, 0.5);
}

// ---- Time zones ----

TEST(TimeZones, ZoneWordsAreSortedForTheSearch) {
  // Every word of the table is found again, which fails if the list is out
  // of byte order.
  const char* words[] = {"CDT", "CENTRAL DAYLIGHT TIME", "COORDINATED UNIVERSAL TIME", "EDT",
                         "EASTERN STANDARD TIME", "GREENWICH MEAN TIME", "MOUNTAIN DAYLIGHT TIME",
                         "MST", "PACIFIC STANDARD TIME", "PDT", "UCT", "UTC", "UTC0", "Z"};
  int want[] = {1, 1, 10, 3, 4, 5, 6, 7, 9, 8, 10, 10, 10, 10};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
    EXPECT_EQ(dl_timezone_number(words[i]), want[i]) << words[i];
}

TEST(TimeZones, NumberOfWordsAndOffsets) {
  struct Case {
    const char* token;
    int tz;
  } cases[] = {
      {"central standard time", 2},  {"Central    STANDARD\ttime", 2}, {"z", 10},
      {"", -3},                      {"+5", 18000},                    {"+0", 0},
      {"-05:30", -19800},            {"0530", 19800},                  {"nowhere", -3},
      {nullptr, -3},
  };
  std::string long_word(70, 'A');
  cases[9].token = long_word.c_str();  // longer than a 64-byte key
  for (const Case& c : cases) EXPECT_EQ(dl_timezone_number(c.token), c.tz) << c.token;
  EXPECT_EQ(dl_timezone_number(nullptr), -3);
}

TEST(TimeZones, OffsetTextsByOption) {
  struct Case {
    int seconds, opts;
    const char* text;
  } cases[] = {
      {18000, 0, "5"},        {18000, 5, "+5"},      {18000, 6, "05"},    {18000, 7, "+05"},
      {18000, 0x0E, "05:00"}, {19800, 0, "0530"},    {19800, 5, "+5:30"}, {-12600, 4, "-3:30"},
      {3661, 4, "1:01:01"},   {3600, 0x14, "1:00:00"}, {0, 5, "+0"},
  };
  for (const Case& c : cases) {
    char buf[32];
    int n = dl_timezone_fmt(buf, c.seconds, c.opts);
    EXPECT_STREQ(buf, c.text) << c.seconds << " " << c.opts;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
  }
  EXPECT_EQ(dl_timezone_parse("+5:30"), 19800);
  EXPECT_EQ(dl_timezone_parse("-053015"), -19815);
  EXPECT_EQ(dl_timezone_parse("6"), 21600);
}

TEST(TimeZones, BuiltInFlagsAndOffsets) {
  EXPECT_EQ(dl_timezone_isdst(1), 1);
  EXPECT_EQ(dl_timezone_isdst(2), 0);
  EXPECT_EQ(dl_timezone_isdst(-2), 1);
  EXPECT_EQ(dl_timezone_isdst(-1), 0);
  EXPECT_EQ(dl_timezone_isdst(3600), -1);
  EXPECT_EQ(dl_timezone_daylight(2), 1);   // standard zone with a daylight sibling
  EXPECT_EQ(dl_timezone_daylight(5), 0);   // GMT has none
  EXPECT_EQ(dl_timezone_daylight(10), 0);  // nor has UTC
  EXPECT_EQ(dl_timezone_daylight(77), -1);
  EXPECT_EQ(dl_timezone_seconds(9), 28800);
  EXPECT_EQ(dl_timezone_seconds(-3), 0);
  EXPECT_EQ(dl_timezone_seconds(-7200), -7200);
}

TEST_F(ZoneTest, TextsOfBuiltInAndOffsetZones) {
  use_tz("UTC0");  // zone 2 is then not the local zone
  struct Case {
    int tz, form;
    const char* text;
  } cases[] = {
      {2, 0x800, "CST"},     {2, 0x400, "Central Standard Time"}, {2, 0x1000, "CST6CDT"},
      {2, 0x2000, "+6"},     {5, 0x1000, "GMT0"},                  {3, 0x1000, "EST5EDT"},
      {19800, 0x800, "0530"}, {19800, 0x400, "+5:30"},             {-3, 0x800, "UNK"},
      {-3, 0x400, "Unknown"}, {2, 0x300, "Unknown"},              {2, 0, "Central Standard Time"},
  };
  for (const Case& c : cases) {
    char buf[DL_TIMEZONE_STRING_SIZE];
    int n = dl_timezone_string(buf, c.tz, c.form);
    EXPECT_STREQ(buf, c.text) << c.tz << " 0x" << std::hex << c.form;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
  }
}

TEST_F(ZoneTest, TextsOfLocalZoneComeFromLibc) {
  ASSERT_EQ(dl_timezone_set("CST"), 0);
  char buf[DL_TIMEZONE_STRING_SIZE];
  dl_timezone_string(buf, -1, 0x100);
  EXPECT_STREQ(buf, "CST6CDT");
  dl_timezone_string(buf, -1, 0x200);
  EXPECT_STREQ(buf, "CST");
  dl_timezone_string(buf, -2, 0x200);
  EXPECT_STREQ(buf, "CDT");
  dl_timezone_string(buf, -1, 0x1000);
  EXPECT_STREQ(buf, "CST6CDT");
  dl_timezone_string(buf, -2, 0x2000);
  EXPECT_STREQ(buf, "+5");
  dl_timezone_string(buf, -1, 0);
  EXPECT_STREQ(buf, "CST6CDT");
  EXPECT_EQ(dl_timezone_seconds(-1), 21600);
  EXPECT_EQ(dl_timezone_seconds(-2), 18000);
  EXPECT_EQ(dl_timezone_current(0), 2);
  EXPECT_EQ(dl_timezone_current(1), 1);
  // Zone 2 itself, local or not depending on the season.
  dl_timezone_string(buf, 2, 0x800);
  EXPECT_STREQ(buf, "CST");
  dl_timezone_string(buf, 2, 0x1000);
  EXPECT_STREQ(buf, "CST6CDT");
  dl_timezone_string(buf, 2, 0x2000);
  EXPECT_STREQ(buf, "+6");
}

TEST_F(ZoneTest, LocalRuleOfHalfHourZoneReadsBack) {
  use_tz("IST-5:30");
  char buf[DL_TIMEZONE_STRING_SIZE];
  dl_timezone_string(buf, -1, 0x1000);
  EXPECT_STREQ(buf, "IST-5:30");
  dl_timezone_string(buf, -1, 0x800);
  EXPECT_STREQ(buf, "IST");
  dl_timezone_string(buf, -1, 0x400);  // no built-in zone: falls back to TZ
  EXPECT_STREQ(buf, "IST-5:30");
  EXPECT_EQ(dl_timezone_seconds(-1), -19800);
  EXPECT_EQ(dl_timezone_daylight(-1), 0);
}

TEST_F(ZoneTest, SettingZonesWritesTz) {
  ASSERT_EQ(dl_timezone_set("CDT"), 0);
  ASSERT_NE(dl_getenv("TZ"), nullptr);
  EXPECT_STREQ(dl_getenv("TZ"), "CST6CDT");
  EXPECT_EQ(dl_tz_timezone(), 21600);
  EXPECT_EQ(dl_tz_daylight(), 1);
  char name[8];
  EXPECT_STREQ(dl_tz_tzname(name, sizeof name, 1), "CDT");
  EXPECT_EQ(dl_tz_tzname(name, sizeof name, 2), nullptr);

  ASSERT_EQ(dl_timezone_set("Mountain Standard Time"), 0);
  EXPECT_STREQ(dl_getenv("TZ"), "MST7MDT");

  ASSERT_EQ(dl_timezone_set("default"), 0);
  const char* tz = dl_getenv("TZ");
  EXPECT_TRUE(tz == nullptr || *tz == '\0');

  ASSERT_EQ(dl_timezone_set("EST5EDT4"), 0);  // a rule libc understands
  EXPECT_STREQ(dl_getenv("TZ"), "EST5EDT4");
  EXPECT_EQ(dl_timezone_seconds(-2), 14400);

  for (const char* bad : {"+5", "0"}) {
    errno = 0;
    EXPECT_EQ(dl_timezone_set(bad), -1) << bad;
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST_F(ZoneTest, ZoneDatabaseNameGetsDaylightBias) {
  if (access("/usr/share/zoneinfo/America/Chicago", R_OK) != 0) GTEST_SKIP();
  use_tz("America/Chicago");
  EXPECT_EQ(dl_timezone_seconds(-1), 21600);
  EXPECT_EQ(dl_timezone_seconds(-2), 18000);
}

TEST_F(ZoneTest, LongTzStaysWithinCallersBuffer) {
  std::string value(300, 'x');
  use_tz(value.c_str());
  char buf[DL_TIMEZONE_STRING_SIZE + 16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(dl_timezone_string(buf, -1, 0x100), DL_TIMEZONE_STRING_SIZE - 1);
  EXPECT_EQ(std::string(buf), value.substr(0, DL_TIMEZONE_STRING_SIZE - 1));
  for (size_t i = DL_TIMEZONE_STRING_SIZE; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#');
  errno = 0;
  EXPECT_EQ(dl_timezone_set(value.c_str()), -1);  // refused, not cut
  EXPECT_EQ(errno, EINVAL);
}

// ---- Local time without libc's locks ----

TEST_F(ZoneTest, SafeLocalTimeMatchesLibcAcrossDaylightChanges) {
  ASSERT_EQ(dl_timezone_set("EST5EDT,M3.2.0,M11.1.0"), 0);
  struct tm start = make_tm(2026, 3, 7, 0, 3, 7);
  struct tm fall = make_tm(2026, 10, 31, 0, 3, 7);
  for (struct tm from : {start, fall}) {
    time_t t0 = mktime(&from);
    int mismatches = 0;
    for (time_t t = t0; t < t0 + 3 * 86400; t += 17 * 60 + 3) {
      struct tm want, got;
      ASSERT_NE(localtime_r(&t, &want), nullptr);
      ASSERT_NE(dl_localtime_safe(&t, &got), nullptr);
      bool same = got.tm_year == want.tm_year && got.tm_mon == want.tm_mon &&
                  got.tm_mday == want.tm_mday && got.tm_hour == want.tm_hour &&
                  got.tm_min == want.tm_min && got.tm_sec == want.tm_sec &&
                  got.tm_wday == want.tm_wday && got.tm_yday == want.tm_yday &&
                  got.tm_isdst == want.tm_isdst;
      if (!same && ++mismatches < 5)
        ADD_FAILURE() << "t=" << t << " got " << got.tm_mday << " " << got.tm_hour << ":"
                      << got.tm_min << " dst " << got.tm_isdst << ", want " << want.tm_mday
                      << " " << want.tm_hour << ":" << want.tm_min << " dst "
                      << want.tm_isdst;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(ZoneTest, SafeLocalTimeFollowsZoneChange) {
  ASSERT_EQ(dl_timezone_set("UTC"), 0);
  time_t t = 1000000000;
  struct tm got;
  ASSERT_NE(dl_localtime_safe(&t, &got), nullptr);
  EXPECT_EQ(got.tm_hour, 1);
  ASSERT_EQ(dl_timezone_set("PST"), 0);
  ASSERT_NE(dl_localtime_safe(&t, &got), nullptr);
  EXPECT_EQ(got.tm_hour, 18);
  EXPECT_EQ(got.tm_mday, 8);
}

}  // namespace
