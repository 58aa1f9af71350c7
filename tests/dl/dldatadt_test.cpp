// Date/time record, free-form parser, arithmetic, date kinds and pictures.

#include "dldatadt.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dltime.h"

namespace {

struct Parsed {
  int32_t rc;
  dl_data_datetime_t dt;
};

Parsed parse(const std::string& text, uint32_t options = 0) {
  Parsed p{0, Dl_data_null_datetime};
  p.rc = dl_data_parse_date(text.data(), static_cast<int>(text.size()), &p.dt, options, nullptr);
  return p;
}

int full_year(const dl_data_datetime_t& d) { return d.century * 100 + d.year; }

dl_data_datetime_t make_date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  dl_data_datetime_t r = Dl_data_null_datetime;
  r.era = y > 0 ? 1 : 0;
  int full = y > 0 ? y : 1 - y;
  r.century = static_cast<int16_t>(full / 100);
  r.year = static_cast<int16_t>(full % 100);
  r.month = static_cast<int16_t>(m);
  r.day = static_cast<int16_t>(d);
  r.hour = static_cast<int16_t>(hh);
  r.minute = static_cast<int16_t>(mm);
  r.second = static_cast<int16_t>(ss);
  r.user_entered = DL_DATA_DT_ERA | DL_DATA_DT_DATE_BITS | DL_DATA_DT_HOUR | DL_DATA_DT_MINUTE |
                   DL_DATA_DT_SECOND;
  return r;
}

// ---- Parser ----

struct DateCase {
  const char* text;
  int year, month, day, hour, minute, second;
};

TEST(DateParse, ReadsCommonForms) {
  const DateCase cases[] = {
      {"Jan 15, 2004 10:30 PM", 2004, 1, 15, 22, 30, 0},
      {"15 JAN 2004 10:30 P.M.", 2004, 1, 15, 22, 30, 0},
      {"2004-01-15T10:30:00", 2004, 1, 15, 10, 30, 0},
      {"20040115103000", 2004, 1, 15, 10, 30, 0},
      {"1/15/2004", 2004, 1, 15, 0, 0, 0},
      {"2000-02-29", 2000, 2, 29, 0, 0, 0},
      {"  Thursday,   January 15, 2004  ", 2004, 1, 15, 0, 0, 0},
      {"JU 4 1976", 1976, 7, 4, 0, 0, 0},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(full_year(p.dt), c.year);
    EXPECT_EQ(p.dt.month, c.month);
    EXPECT_EQ(p.dt.day, c.day);
    EXPECT_EQ(p.dt.hour, c.hour);
    EXPECT_EQ(p.dt.minute, c.minute);
    EXPECT_EQ(p.dt.second, c.second);
    EXPECT_EQ(p.dt.era, 1);
  }
}

TEST(DateParse, RefusesTextsThatAreNoDates) {
  const char* const cases[] = {"1900-02-29", "13:00 AM", "/2004",     "AM 10",
                               "2004-02-30", "15/01/2004", "TO",      "MAYO 5 2004",
                               "2004#01",    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Parsed p = parse(text);
    EXPECT_TRUE(p.rc == DL_CONV_BAD_DATE || p.rc == DL_CONV_BAD_TIME) << p.rc;
  }
  EXPECT_EQ(parse("1900-02-29").rc, -1016);
  EXPECT_EQ(parse("13:00 AM").rc, -1016);
  EXPECT_EQ(parse("/2004").rc, -1016);
}

TEST(DateParse, LeadingSeparatorIsAnErrorNotNull) {
  for (const char* text : {"/2004", "-15", ":10", ", 2004"}) {
    SCOPED_TRACE(text);
    Parsed p = parse(text);
    EXPECT_EQ(p.rc, DL_CONV_BAD_DATE);
  }
}

TEST(DateParse, EmptyOrBlankTextIsTheNullRecord) {
  for (const char* text : {"", " ", "   \t "}) {
    Parsed p = parse(text);
    EXPECT_EQ(p.rc, 0);
    EXPECT_TRUE(dl_data_null_datetime(&p.dt));
  }
}

TEST(DateParse, TimeFieldOutOfRangeIsBadTime) {
  EXPECT_EQ(parse("10:61").rc, DL_CONV_BAD_TIME);
  EXPECT_EQ(parse("24:00:00").rc, DL_CONV_BAD_TIME);
}

TEST(DateParse, AmPmHours) {
  EXPECT_EQ(parse("12:00 AM").dt.hour, 0);
  Parsed p = parse("13:00 PM");
  EXPECT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.hour, 13);
  EXPECT_EQ(parse("12:30 PM").dt.hour, 12);
}

TEST(DateParse, TwoDigitYearLeavesCenturyToDefaults) {
  Parsed p = parse("01/15/04");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.month, 1);
  EXPECT_EQ(p.dt.day, 15);
  EXPECT_EQ(p.dt.year, 4);
  EXPECT_TRUE(p.dt.user_entered & DL_DATA_DT_YEAR);
  EXPECT_FALSE(p.dt.user_entered & DL_DATA_DT_CENTURY);
}

TEST(DateParse, YearAloneAndStampWithFraction) {
  Parsed p = parse("2004");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.century, 20);
  EXPECT_EQ(p.dt.year, 4);
  EXPECT_EQ(p.dt.user_entered & DL_DATA_DT_DATE_BITS, DL_DATA_DT_CENTURY | DL_DATA_DT_YEAR);

  p = parse("2004-01-15-10.30.15.123456");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.hour, 10);
  EXPECT_EQ(p.dt.minute, 30);
  EXPECT_EQ(p.dt.second, 15);
  EXPECT_DOUBLE_EQ(p.dt.fraction, 0.123456);

  p = parse("10:30:15:250");
  ASSERT_EQ(p.rc, 0);
  EXPECT_DOUBLE_EQ(p.dt.fraction, 0.25);

  p = parse("0000-00-00");
  EXPECT_EQ(p.rc, 0);
}

TEST(DateParse, MultiWordZoneNameIsOneWord) {
  Parsed p = parse("10:30:15 EASTERN STANDARD TIME");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.hour, 10);
  EXPECT_EQ(p.dt.second, 15);
  EXPECT_EQ(p.dt.tz, 4);  // EST
  EXPECT_TRUE(p.dt.user_entered & DL_DATA_DT_TZ);
}

TEST(DateParse, OffsetZoneCountsSecondsWest) {
  Parsed p = parse("2004-01-15 10:00 -0500");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.hour, 10);
  EXPECT_EQ(p.dt.tz, 18000);
  p = parse("2004-01-15T10:00:00+01:30");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.tz, -5400);
  EXPECT_EQ(p.dt.second, 0);
}

TEST(DateParse, EraBeforeChrist) {
  Parsed p = parse("March 15 44 BC");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.era, 0);
  EXPECT_EQ(p.dt.century, 0);
  EXPECT_EQ(p.dt.year, 44);
}

TEST(DateParse, RelativeDays) {
  dl_data_datetime_t today = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_get_today(&today), 0);
  Parsed p = parse("today");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.day, today.day);
  EXPECT_EQ(p.dt.month, today.month);
  dl_data_datetime_t expect = today;
  dl_data_add_days(&expect, -1);
  p = parse("YE");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.day, expect.day);
  expect = today;
  dl_data_add_days(&expect, 1);
  p = parse("Tomorrow");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.day, expect.day);
}

TEST(DateParse, ThreadsKeepTheirOwnZoneWords) {
  const std::pair<const char*, int> zones[] = {{"EST", 4}, {"PST", 9}, {"GMT", 5}, {"CDT", 1},
                                               {"MST", 7}, {"EDT", 3}, {"UTC", 10}, {"PDT", 8}};
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::string text = std::string("2004-01-15 10:30:00 ") + zones[t].first;
      for (int i = 0; i < 10000; ++i) {
        Parsed p = parse(text);
        if (p.rc != 0 || p.dt.tz != zones[t].second) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << zones[t].first;
}

TEST(DateParse, PatternModeKeepsWildcardFields) {
  const std::string one(1, DL_DATA_PAT_ONE_DIGIT), any(1, DL_DATA_PAT_ANY_RUN);
  Parsed p = parse("2004-" + one + one + "-15", DL_DATA_OPT_PATTERN);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.pattern_used, DL_DATA_DT_MONTH);
  char month[2];
  std::memcpy(month, &p.dt.month, 2);
  EXPECT_EQ(month[0], DL_DATA_PAT_ONE_DIGIT);
  EXPECT_EQ(p.dt.day, 15);

  p = parse(any + any, DL_DATA_OPT_PATTERN);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.pattern_used, DL_DATA_DT_ALL_BITS);
  EXPECT_EQ(p.dt.user_entered, 0);

  p = parse("200401" + any, DL_DATA_OPT_PATTERN);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.dt.pattern_used & DL_DATA_DT_DATE_BITS, DL_DATA_DT_DATE_BITS);
  char year[2];
  std::memcpy(year, &p.dt.year, 2);
  EXPECT_EQ(std::string(year, 2), "04");

  EXPECT_EQ(parse("2004-" + one + one + "-15").rc, DL_CONV_BAD_DATE);
  EXPECT_EQ(parse("44" + any + " BC", DL_DATA_OPT_PATTERN).rc, DL_CONV_BAD_DATE);
}

// ---- Arithmetic ----

TEST(DateArithmetic, JulianDateAndWeekdayMatchSqlite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT julianday(?1), CAST(strftime('%w', ?1) AS INTEGER)",
                               -1, &st, nullptr),
            SQLITE_OK);
  std::mt19937 rng(20040115);
  std::uniform_int_distribution<int> year(1, 9999), month(1, 12), hour(0, 23), minute(0, 59);
  int mismatches = 0;
  for (int i = 0; i < 100000; ++i) {
    int y = year(rng), m = month(rng);
    int d = std::uniform_int_distribution<int>(1, dl_data_days_in_month_with_leap(m, y))(rng);
    int hh = hour(rng), mm = minute(rng), ss = minute(rng);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, ss);
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, text, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    double jd = sqlite3_column_double(st, 0);
    int wday = sqlite3_column_int(st, 1);
    dl_data_datetime_t r = make_date(y, m, d, hh, mm, ss);
    ASSERT_EQ(dl_data_get_day_of_week(&r), 0);
    if (std::abs(dl_data_julian_date(&r, 1) - jd) > 1e-6 || r.day_of_week != wday + 1) {
      if (++mismatches < 5) ADD_FAILURE() << text;
    }
  }
  EXPECT_EQ(mismatches, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(DateArithmetic, MonthsCutTheDayAndCarryYears) {
  dl_data_datetime_t d = make_date(2004, 1, 31);
  dl_data_add_months(&d, 1);
  EXPECT_EQ(full_year(d), 2004);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);

  d = make_date(2004, 12, 10);
  dl_data_add_months(&d, 12);
  EXPECT_EQ(full_year(d), 2005);
  EXPECT_EQ(d.month, 12);

  d = make_date(2004, 1, 10);
  dl_data_add_months(&d, -13);
  EXPECT_EQ(full_year(d), 2002);
  EXPECT_EQ(d.month, 12);
}

TEST(DateArithmetic, DaysHoursAndHundredthsCarry) {
  dl_data_datetime_t d = make_date(2003, 2, 28);
  dl_data_add_days(&d, 1);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 1);
  d = make_date(2004, 3, 1);
  dl_data_add_days(&d, -1);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  d = make_date(2004, 3, 31);
  dl_data_add_days(&d, -31);
  EXPECT_EQ(d.day, 29);

  d = make_date(2004, 1, 15, 5, 0, 0);
  dl_data_add_hours(&d, -30);
  EXPECT_EQ(d.day, 13);
  EXPECT_EQ(d.hour, 23);

  d = make_date(2004, 12, 31, 23, 59, 59);
  d.fraction = 0.99;
  dl_data_add_fractions(&d, 1);
  EXPECT_EQ(full_year(d), 2005);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.hour, 0);
  EXPECT_EQ(d.second, 0);
  EXPECT_DOUBLE_EQ(d.fraction, 0.0);
}

TEST(DateArithmetic, YearsCountBcBackwards) {
  dl_data_datetime_t d = make_date(2, 6, 1);  // 2 AD
  dl_data_add_years(&d, -3);                  // 2 BC
  EXPECT_EQ(d.era, 0);
  EXPECT_EQ(d.year, 2);
}

TEST(DateZones, AdjustMovesTheClock) {
  dl_data_datetime_t d = make_date(2004, 1, 15, 22, 30, 0);
  d.tz = 4;  // EST, 5 hours west
  d.isdst = 0;
  dl_data_timezone_adjust(&d, 10);  // UTC
  EXPECT_EQ(d.tz, 10);
  EXPECT_EQ(d.day, 16);
  EXPECT_EQ(d.hour, 3);
}

// ---- Date kinds ----

TEST(DateKinds, OracleDatetimeRoundTrips) {
  const uint8_t bytes[7] = {120, 104, 1, 15, 11, 31, 1};
  dl_data_datetime_t d = Dl_data_null_datetime;
  uint8_t value[7];
  std::memcpy(value, bytes, 7);
  int size = 7;
  ASSERT_EQ(dl_data_oracle_datetime(&d, value, &size, 0, DL_DATA_DIR_READ, nullptr), 0);
  EXPECT_EQ(full_year(d), 2004);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.hour, 10);
  EXPECT_EQ(d.minute, 30);
  EXPECT_EQ(d.second, 0);
  uint8_t out[7] = {};
  ASSERT_EQ(dl_data_oracle_datetime(&d, out, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(std::memcmp(out, bytes, 7), 0);
}

TEST(DateKinds, OracleRefusesDatesBefore4712Bc) {
  uint8_t out[7];
  int size = 7;
  dl_data_datetime_t d = make_date(1 - 4713, 1, 1);
  EXPECT_EQ(dl_data_oracle_datetime(&d, out, &size, 0, DL_DATA_DIR_WRITE, nullptr),
            DL_CONV_DATE_RANGE);
  d = make_date(1 - 4712, 1, 1);
  ASSERT_EQ(dl_data_oracle_datetime(&d, out, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(out[0], 53);
  EXPECT_EQ(out[1], 88);
  size = 6;
  EXPECT_EQ(dl_data_oracle_datetime(&d, out, &size, 0, DL_DATA_DIR_WRITE, nullptr),
            DL_CONV_BAD_LENGTH);
}

TEST(DateKinds, InformixDateDayNumbers) {
  int32_t v = 1;
  int size = 4;
  dl_data_datetime_t d = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_informix_date(&d, &v, &size, 0, DL_DATA_DIR_READ, nullptr), 0);
  EXPECT_EQ(full_year(d), 1900);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  d = make_date(1899, 12, 31);
  ASSERT_EQ(dl_data_informix_date(&d, &v, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(v, 0);
}

TEST(DateKinds, SqlServerTicksAndLowerBound) {
  int32_t v[2] = {0, 300 * 86399 + 299};
  int size = 8;
  dl_data_datetime_t d = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_sqlserver_datetime(&d, v, &size, 0, DL_DATA_DIR_READ, nullptr), 0);
  EXPECT_EQ(d.hour, 23);
  EXPECT_EQ(d.second, 59);
  EXPECT_NEAR(d.fraction, 299.0 / 300.0, 1e-12);
  d = make_date(1753, 1, 1);
  EXPECT_EQ(dl_data_sqlserver_datetime(&d, v, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  d = make_date(1752, 12, 31);
  EXPECT_EQ(dl_data_sqlserver_datetime(&d, v, &size, 0, DL_DATA_DIR_WRITE, nullptr),
            DL_CONV_DATE_RANGE);
}

TEST(DateKinds, TextIntoAnsiDatetimeThroughTheRecord) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.intz = g.outtz = 10;
  const char text[] = "Jan 15, 2004 10:30 PM";
  dl_data_datetime_t d;
  ASSERT_EQ(dl_data_from_date(text, DL_DT_CHARACTER, static_cast<int>(sizeof text - 1), &d, 0, 1,
                              &g),
            0);
  char out[23] = {};
  int length = 0;
  ASSERT_EQ(dl_data_to_date(&d, out, DL_DT_ANSI_DATETIME, 22, 0, &g, &length), 0);
  EXPECT_EQ(std::string(out, 22), "2004-01-15 22:30:00.00");
}

TEST(DateKinds, PseudoNullSourceReadsAsNull) {
  dl_data_datetime_t d;
  EXPECT_EQ(dl_data_from_date("   ", DL_DT_CHARACTER, 3, &d, 0, 1, nullptr), 0);
  EXPECT_TRUE(dl_data_null_datetime(&d));
  char out[4];
  int length = 7;
  EXPECT_EQ(dl_data_to_date(&d, out, DL_DT_CHARACTER, 4, 0, nullptr, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(std::string(out, 4), "    ");
}

TEST(DateKinds, AsciiDateSixCharactersFollowTheThreshold) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.century_threshold = 50;
  char v[8];
  int size = 6;
  dl_data_datetime_t d = make_date(1949, 6, 1);
  EXPECT_EQ(dl_data_ascii_date(&d, v, &size, 0, DL_DATA_DIR_WRITE, &g), DL_CONV_BAD_DATE);
  d = make_date(2049, 6, 1);
  ASSERT_EQ(dl_data_ascii_date(&d, v, &size, 0, DL_DATA_DIR_WRITE, &g), 0);
  EXPECT_EQ(std::string(v, 6), "490601");
  dl_data_datetime_t back = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_ascii_date(&back, v, &size, 0, DL_DATA_DIR_READ, &g), 0);
  EXPECT_EQ(full_year(back), 2049);
  size = 7;
  EXPECT_EQ(dl_data_ascii_date(&d, v, &size, 0, DL_DATA_DIR_WRITE, &g), DL_CONV_BAD_LENGTH);
}

TEST(DateKinds, InformixDatetimeRoundTripsAndReadsPartialQualifiers) {
  dl_data_inf_datetime_t v;
  int size = sizeof v;
  dl_data_datetime_t d = make_date(2004, 1, 15, 10, 30, 15);
  d.fraction = 0.25;
  d.user_entered |= DL_DATA_DT_FRACTION;
  ASSERT_EQ(dl_data_inf_datetime(&d, &v, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(v.qual, 0x130F);
  dl_data_datetime_t back = Dl_data_null_datetime;
  size = sizeof v;
  ASSERT_EQ(dl_data_inf_datetime(&back, &v, &size, 0, DL_DATA_DIR_READ, nullptr), 0);
  EXPECT_EQ(full_year(back), 2004);
  EXPECT_EQ(back.second, 15);
  EXPECT_NEAR(back.fraction, 0.25, 1e-9);

  // MONTH TO DAY with two digits: month and day only.
  std::memset(&v, 0, sizeof v);
  v.qual = (4 << 8) | (2 << 4) | 4;
  v.num_bytes = 2;
  v.digits[0] = 7;
  v.digits[1] = 4;
  back = Dl_data_null_datetime;
  size = sizeof v;
  ASSERT_EQ(dl_data_inf_datetime(&back, &v, &size, 0, DL_DATA_DIR_READ, nullptr), 0);
  EXPECT_EQ(back.month, 7);
  EXPECT_EQ(back.day, 4);
  EXPECT_EQ(back.user_entered & (DL_DATA_DT_DATE_BITS | DL_DATA_DT_TIME_BITS),
            DL_DATA_DT_MONTH | DL_DATA_DT_DAY);
  v.qual = (4 << 8) | (3 << 4) | 4;
  size = sizeof v;
  EXPECT_EQ(dl_data_inf_datetime(&back, &v, &size, 0, DL_DATA_DIR_READ, nullptr),
            DL_CONV_BAD_QUALIFIER);
}

TEST(DateKinds, OwnPackedDateFromIntegerAndBack) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  int32_t number = 20040115;
  dl_data_datetime_t d;
  g.formats[1].ui = 0x0F;  // cc yy mm dd on the date side
  ASSERT_EQ(dl_data_from_date(&number, DL_DT_INTEGER, 4, &d, 0, 0, &g), 0);
  EXPECT_EQ(full_year(d), 2004);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 15);
  unsigned char packed[4];
  int length = 0;
  ASSERT_EQ(dl_data_to_date(&d, packed, DL_DT_QVL_DATE, 4, 0, &g, &length), 0);
  const unsigned char expect[4] = {0x20, 0x04, 0x01, 0x15};
  EXPECT_EQ(std::memcmp(packed, expect, 4), 0);
}

TEST(DateKinds, PatternByteReadsOnlyInPatternMode) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.formats[0].ui = 0x0F;
  unsigned char packed[4] = {0x20, 0x04, 0xEE, 0x15};
  int size = 4;
  dl_data_datetime_t d = Dl_data_null_datetime;
  EXPECT_EQ(dl_data_vorqual_datetime(&d, packed, &size, 0, DL_DATA_DIR_READ, &g),
            DL_CONV_BAD_DATE);
  d = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_vorqual_datetime(&d, packed, &size, DL_DATA_OPT_PATTERN, DL_DATA_DIR_READ,
                                     &g),
            0);
  EXPECT_TRUE(d.pattern_used & DL_DATA_DT_MONTH);
}

TEST(DateKinds, FullDatetimeDoesNotFitAFourByteInteger) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.formats[0].ui = 0xFF;
  dl_data_datetime_t d = make_date(2004, 1, 15, 10, 30, 0);
  d.drv_type = DL_DT_INTEGER;
  int32_t out;
  int size = 4;
  EXPECT_EQ(dl_data_int_date(&d, &out, &size, 0, DL_DATA_DIR_WRITE, &g), DL_CONV_TOO_LARGE);
}

TEST(DateKinds, BcDatesCannotBeWrittenToOwnTypes) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.formats[1].ui = 0x0F;
  dl_data_datetime_t d = make_date(-43, 3, 15);
  unsigned char packed[4];
  int size = 4;
  EXPECT_EQ(dl_data_vorqual_datetime(&d, packed, &size, 0, DL_DATA_DIR_WRITE, &g),
            DL_CONV_DATE_RANGE);
}

TEST(DateKinds, HundredthsRoundHalfUpButStayBelowOneHundred) {
  dl_data_datetime_t d = make_date(2004, 1, 15, 10, 30, 15);
  d.fraction = 0.995;
  char text[12];
  int size = 11;
  ASSERT_EQ(dl_data_ansi_time(&d, text, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(std::string(text, 11), "10:30:15.99");
}

TEST(DateKinds, InformixDayCountStoredAsIntegerOutOfRangeIsRefused) {
  int32_t in = 2958465, out = 0;
  dl_data_datetime_t d;
  int length = 0;
  EXPECT_EQ(dl_data_date_int(&d, &in, DL_DT_INTEGER, 4, &out, DL_DT_INFORMIX_DATE, 4, 0, nullptr,
                             &length),
            DL_CONV_DATE_RANGE);
  in = 38000;
  ASSERT_EQ(dl_data_date_int(&d, &in, DL_DT_INTEGER, 4, &out, DL_DT_INFORMIX_DATE, 4, 0, nullptr,
                             &length),
            0);
  EXPECT_EQ(out, 38000);
}

TEST(DateKinds, BrokenStoredDateReadsAsNullButBrokenTextFails) {
  int32_t bad = 2958465 + 1000000;  // past 9999-12-31
  dl_data_datetime_t d;
  EXPECT_EQ(dl_data_from_date(&bad, DL_DT_INFORMIX_DATE, 4, &d, 0, 1, nullptr), 0);
  EXPECT_TRUE(dl_data_null_datetime(&d));
  EXPECT_EQ(dl_data_from_date("2004-02-30", DL_DT_CHARACTER, 10, &d, 0, 1, nullptr),
            DL_CONV_BAD_DATE);
}

TEST(DateKinds, CDatetimeReadsLocalTimeAndShowsItsZone) {
  int64_t t = 1074162600;  // 2004-01-15 10:30:00 UTC
  int size = 8;
  dl_data_datetime_t d = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_c_datetime(&d, &t, &size, 0, DL_DATA_DIR_READ, nullptr), 0);
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  ASSERT_NE(localtime_r(&tt, &tm), nullptr);
  EXPECT_EQ(full_year(d), tm.tm_year + 1900);
  EXPECT_EQ(d.hour, tm.tm_hour);
  EXPECT_EQ(d.day_of_week, tm.tm_wday + 1);
  int64_t back = 0;
  ASSERT_EQ(dl_data_c_datetime(&d, &back, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(back, t);

  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.formats[0].ui = 0x7F;  // cc yy mm dd hh nn ss
  dl_data_datetime_t gmt = make_date(2004, 1, 15, 10, 30, 0);
  gmt.tz = 5;
  char text[40];
  size = sizeof text;
  ASSERT_EQ(dl_data_c_datetime(&gmt, text, &size, 0, DL_DATA_DIR_DISPLAY, &g), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(size)), "Thu Jan 15 10:30:00 GMT 2004");
  size = 10;
  EXPECT_EQ(dl_data_c_datetime(&gmt, text, &size, 0, DL_DATA_DIR_DISPLAY, &g), DL_CONV_TOO_LARGE);
}

TEST(DateKinds, VmsDatetimeRoundTrips) {
  dl_data_datetime_t d = make_date(2004, 1, 15, 10, 30, 15);
  d.fraction = 0.5;
  d.user_entered |= DL_DATA_DT_FRACTION;
  int64_t vms = 0;
  int size = 8;
  ASSERT_EQ(dl_data_vms_datetime(&d, &vms, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  dl_data_datetime_t back = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_vms_datetime(&back, &vms, &size, 0, DL_DATA_DIR_READ, nullptr), 0);
  EXPECT_EQ(full_year(back), 2004);
  EXPECT_EQ(back.day, 15);
  EXPECT_EQ(back.hour, 10);
  EXPECT_EQ(back.second, 15);
  EXPECT_NEAR(back.fraction, 0.5, 1e-6);
}

TEST(DateKinds, TextThatDoesNotFitIsRefusedCutOrFilled) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.outtz = 10;
  dl_data_datetime_t d = make_date(2004, 1, 15, 10, 30, 0);
  d.tz = 10;
  char out[10];
  int length = 0;
  EXPECT_EQ(dl_data_to_date_char(&d, DL_DT_ANSI_DATETIME, out, DL_DT_CHARACTER, 10, 0, &g,
                                 &length),
            DL_CONV_TOO_LARGE);
  ASSERT_EQ(dl_data_to_date_char(&d, DL_DT_ANSI_DATETIME, out, DL_DT_CHARACTER, 10,
                                 DL_DATA_OPT_TRUN, &g, &length),
            0);
  EXPECT_EQ(std::string(out, 10), "2004-01-15");
  EXPECT_EQ(dl_data_to_date_char(&d, DL_DT_ANSI_DATETIME, out, DL_DT_CHARACTER, 10,
                                 DL_DATA_OPT_OVRFL, &g, &length),
            DL_CONV_OVERFLOW_FILLED);
  EXPECT_EQ(std::string(out, 10), std::string(10, '#'));
}

TEST(DateKinds, ZeroDatesAndEpochs) {
  int32_t informix = 99;
  int size = 4;
  dl_data_datetime_t zero = Dl_data_null_datetime;
  zero.era = 1;
  zero.user_entered = DL_DATA_DT_ERA | DL_DATA_DT_DATE_BITS;
  ASSERT_EQ(dl_data_informix_date(&zero, &informix, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(informix, 0);

  uint16_t sql4[2] = {7, 7};
  size = 4;
  dl_data_datetime_t d = make_date(1900, 1, 1);
  ASSERT_EQ(dl_data_sqlserver_datetime(&d, sql4, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(sql4[0], 0);
  EXPECT_EQ(sql4[1], 0);

  char ascii[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  size = 8;
  ASSERT_EQ(dl_data_ascii_date(&zero, ascii, &size, 0, DL_DATA_DIR_WRITE, nullptr), 0);
  EXPECT_EQ(std::string(ascii, 8), std::string(8, '\0'));
}

TEST(DateKinds, OwnCharacterFormPadsWithBlanks) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.formats[0].ui = g.formats[1].ui = 0x3F;  // cc yy mm dd hh nn
  dl_data_datetime_t d = make_date(2004, 1, 15, 10, 30, 0);
  char text[14];
  int size = 14;
  ASSERT_EQ(dl_data_char_vorqual_datetime(&d, text, &size, 0, DL_DATA_DIR_WRITE, &g), 0);
  EXPECT_EQ(std::string(text, 14), "200401151030  ");
  dl_data_datetime_t back = Dl_data_null_datetime;
  ASSERT_EQ(dl_data_char_vorqual_datetime(&back, text, &size, 0, DL_DATA_DIR_READ, &g), 0);
  EXPECT_EQ(back.minute, 30);
  EXPECT_EQ(back.user_entered & DL_DATA_DT_SECOND, 0);
  size = 10;
  EXPECT_EQ(dl_data_char_vorqual_datetime(&d, text, &size, 0, DL_DATA_DIR_WRITE, &g),
            DL_CONV_TOO_LARGE);
}

TEST(DateKinds, OdbcEscapes) {
  char out[64];
  dl_data_odbc_datetime_escape("2004-01-15", out, 0);
  EXPECT_STREQ(out, "{d '2004-01-15'}");
  dl_data_odbc_datetime_escape("not a date", out, 0);
  EXPECT_STREQ(out, "not a date");
}

// ---- Pictures ----

std::string picture_text(const char* picture, dl_data_datetime_t d) {
  int* pics = nullptr;
  EXPECT_EQ(dl_data_datepic_numbers(picture, &pics), 0);
  char out[256] = "";
  for (int i = 0; i < dl_data_datepic_count(pics); ++i)
    EXPECT_EQ(dl_data_concat_date_pic(&d, pics[i], out), 0);
  dl_data_datepic_free(&pics);
  return out;
}

TEST(DatePictures, WritesFields) {
  dl_data_datetime_t d = make_date(2004, 1, 15);
  EXPECT_EQ(picture_text("WWW, MMM D, YYYY", d), "Thursday, January 15, 2004");
  EXPECT_EQ(picture_text("0M/0D/YYYY", d), "01/15/2004");
  EXPECT_EQ(picture_text("YYYYMMDD", d), "2004Jan15");
  d = make_date(2004, 1, 15, 0, 5, 0);
  EXPECT_EQ(picture_text("0H:0N AA", d), "12:05 AM");
  EXPECT_EQ(picture_text("0HH:0N", d), "00:05");
  d = make_date(2004, 1, 15, 12, 30, 0);
  EXPECT_EQ(picture_text("0H:0N AA", d), "12:30 PM");
  EXPECT_EQ(picture_text("QQQ", make_date(2004, 8, 3)), "Third Quarter");
}

TEST(DatePictures, RefusesBadPictureText) {
  for (const char* text : {"1/2/3", "Y", "0X", "YYYY-0"}) {
    SCOPED_TRACE(text);
    int* pics = nullptr;
    EXPECT_EQ(dl_data_datepic_numbers(text, &pics), DL_CONV_BAD_PICTURE);
    EXPECT_EQ(pics, nullptr);
  }
  int* pics = nullptr;
  EXPECT_EQ(dl_data_datepic_numbers(std::string(65, 'D').c_str(), &pics), DL_CONV_BAD_PICTURE);
  EXPECT_EQ(dl_data_datepic_numbers("", &pics), 0);
  EXPECT_EQ(pics, nullptr);
}

TEST(DatePictures, PictureTextReadsBack) {
  int* pics = nullptr;
  ASSERT_EQ(dl_data_datepic_numbers("yyyy-0m-0d 0hh:0n", &pics), 0);
  char text[128];
  EXPECT_STREQ(dl_data_datepic_string(pics, text), "YYYY-0M-0D 0HH:0N");
  dl_data_datepic_free(&pics);
}

TEST(DatePictures, TargetSmallerThanThePictureIsTooLarge) {
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  g.outtz = 10;
  int* pics = nullptr;
  ASSERT_EQ(dl_data_datepic_numbers("MMM D", &pics), 0);
  g.date_pics = pics;
  dl_data_datetime_t d = make_date(2004, 5, 1);
  d.tz = 10;
  d.user_entered &= ~DL_DATA_DT_TIME_BITS;
  char out[8];
  int length = 0;
  EXPECT_EQ(dl_data_to_date_char(&d, DL_DT_ANSI_DATE, out, DL_DT_CHARACTER, 8, 0, &g, &length),
            DL_CONV_TOO_LARGE);
  char wide[16];
  ASSERT_EQ(dl_data_to_date_char(&d, DL_DT_ANSI_DATE, wide, DL_DT_STRING, 16, 0, &g, &length), 0);
  EXPECT_STREQ(wide, "May 1");
  dl_data_datepic_free(&pics);
}

}  // namespace
