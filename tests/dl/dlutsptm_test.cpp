// Date and time parsing.

#include "dlutsptm.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dltime.h"

namespace {

// A struct tm whose fields all hold a marker, so that untouched fields show.
struct tm marked_tm() {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_sec = tm.tm_min = tm.tm_hour = tm.tm_mday = tm.tm_mon = tm.tm_year = -7;
  tm.tm_wday = tm.tm_yday = tm.tm_isdst = -7;
  return tm;
}

struct Parsed {
  bool ok;
  std::string rest;  // the text not consumed
  struct tm tm;
};

Parsed parse(const char* text, const char* format) {
  Parsed p{false, "", marked_tm()};
  const char* end = dl_strptime(text, format, &p.tm);
  p.ok = end != nullptr;
  if (end) p.rest = end;
  return p;
}

TEST(DateParsing, CompositeFormatReadsDateAndLeapSecond) {
  Parsed p = parse("12/31/99 23:59:60", "%c");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rest, "");
  EXPECT_EQ(p.tm.tm_mon, 11);
  EXPECT_EQ(p.tm.tm_mday, 31);
  EXPECT_EQ(p.tm.tm_year, 99);
  EXPECT_EQ(p.tm.tm_hour, 23);
  EXPECT_EQ(p.tm.tm_min, 59);
  EXPECT_EQ(p.tm.tm_sec, 60);
  EXPECT_EQ(p.tm.tm_wday, -7);  // untouched
}

TEST(DateParsing, TwoDigitYearsPivotAtSixtyNine) {
  struct Case {
    const char* text;
    int year;
    int mon;
    int mday;
  } cases[] = {
      {"1/2/03", 103, 0, 2},
      {"7/4/69", 69, 6, 4},
      {"7/4/68", 168, 6, 4},
      {"12/31/00", 100, 11, 31},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text, "%D");
    ASSERT_TRUE(p.ok) << c.text;
    EXPECT_EQ(p.tm.tm_year, c.year) << c.text;
    EXPECT_EQ(p.tm.tm_mon, c.mon) << c.text;
    EXPECT_EQ(p.tm.tm_mday, c.mday) << c.text;
  }
}

TEST(DateParsing, EnglishNamesInAnyCaseFullOrAbbreviated) {
  Parsed p = parse("Tuesday, MARCH 5 2024", "%A, %B %d %Y");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_wday, 2);
  EXPECT_EQ(p.tm.tm_mon, 2);
  EXPECT_EQ(p.tm.tm_mday, 5);
  EXPECT_EQ(p.tm.tm_year, 124);

  p = parse("sat dec", "%a %b");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_wday, 6);
  EXPECT_EQ(p.tm.tm_mon, 11);
  // The full name wins over its abbreviation: nothing of "May" is left over.
  p = parse("Mayday", "%b");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rest, "day");
  p = parse("Septembers", "%h");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_mon, 8);
  EXPECT_EQ(p.rest, "s");  // "September" read whole
  p = parse("Septembre", "%h");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rest, "tembre");  // only the abbreviation matches
  EXPECT_FALSE(parse("Mardi", "%a").ok);
}

TEST(DateParsing, BlankAfterNumberSkipsFormatToItsNextBlank) {
  Parsed p = parse("10 PM", "%H:%M %p");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_hour, 22);
  EXPECT_EQ(p.tm.tm_min, -7);
  // No further white space in the format: success, pointing at the blank.
  p = parse("5 rest", "%d/%m");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_mday, 5);
  EXPECT_EQ(p.rest, " rest");
}

TEST(DateParsing, AmPmAdjustsHour) {
  struct Case {
    const char* text;
    const char* format;
    bool ok;
    int hour;
  } cases[] = {
      {"12 AM", "%I %p", true, 0},   {"12 pm", "%I %p", true, 12}, {"1 pm", "%l %p", true, 13},
      {"11 am", "%I %p", true, 11},  {"13 PM", "%H %p", false, 0}, {"10 XM", "%I %p", false, 0},
      {"01:02:03 PM", "%r", true, 13},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text, c.format);
    EXPECT_EQ(p.ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.tm.tm_hour, c.hour) << c.text;
    }
  }
}

TEST(DateParsing, TextEndingBeforeFormatSucceedsAtTerminator) {
  static const char text[] = "2024-02";
  struct tm tm = marked_tm();
  const char* end = dl_strptime(text, "%Y-%m-%d", &tm);
  ASSERT_EQ(end, text + sizeof text - 1);
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_mon, 1);
  EXPECT_EQ(tm.tm_mday, -7);
}

TEST(DateParsing, NumericRangesAndMissingDigits) {
  struct Case {
    const char* text;
    const char* format;
    bool ok;
  } cases[] = {
      {"24:00", "%H:%M", false}, {"23:60", "%H:%M", false}, {"0", "%j", false},
      {"367", "%j", false},      {"13", "%m", false},        {"0", "%m", false},
      {"61", "%S", false},       {"32", "%d", false},        {"0", "%u", false},
      {"7", "%w", false},        {"54", "%U", false},        {"1899", "%Y", false},
      {"18", "%C", false},       {"x", "%d", false},         {"13", "%I", false},
      {"0", "%d", true},         {"53", "%W", true},         {"0", "%I", true},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text, c.format).ok, c.ok) << c.text << " " << c.format;
}

TEST(DateParsing, FieldDirectivesSetTheirField) {
  Parsed p = parse("366", "%j");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_yday, 365);
  EXPECT_EQ(parse("7", "%u").tm.tm_wday, 0);
  EXPECT_EQ(parse("1", "%u").tm.tm_wday, 1);
  EXPECT_EQ(parse("6", "%w").tm.tm_wday, 6);
  EXPECT_EQ(parse("20", "%C").tm.tm_year, 100);
  p = parse("12", "%U");
  ASSERT_TRUE(p.ok);
  struct tm untouched = marked_tm();
  EXPECT_EQ(std::memcmp(&p.tm, &untouched, sizeof p.tm), 0);
  p = parse("08:09", "%R");
  EXPECT_EQ(p.tm.tm_hour, 8);
  EXPECT_EQ(p.tm.tm_min, 9);
  p = parse("1:2:3", "%T");
  EXPECT_EQ(p.tm.tm_sec, 3);
  // Digits are read up to the directive's width; the rest stays.
  p = parse("20240", "%Y");
  EXPECT_EQ(p.tm.tm_year, 124);
  EXPECT_EQ(p.rest, "0");
}

TEST(DateParsing, LiteralsMustMatchExactly) {
  EXPECT_FALSE(parse("abc", "abd").ok);
  EXPECT_FALSE(parse("ABC", "abc").ok);
  Parsed p = parse("abc", "abc");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rest, "");
  // Format white space takes any run of text white space, or none.
  EXPECT_TRUE(parse("5\t \n6", "%d %m").ok);
  EXPECT_TRUE(parse("5:6", "%d :%m").ok);
}

TEST(DateParsing, PercentModifiersAndUnknownDirectives) {
  EXPECT_EQ(parse("15%", "%d%%").rest, "");
  EXPECT_EQ(parse("15%x", "%d%").rest, "x");  // a final '%' matches one '%'
  EXPECT_FALSE(parse("15x", "%d%").ok);
  Parsed p = parse("07", "%Om");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_mon, 6);
  p = parse("2020", "%EY");
  EXPECT_EQ(p.tm.tm_year, 120);
  // A second modifier ends the directive without reading anything.
  p = parse("x", "%EOx");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rest, "");
  EXPECT_FALSE(parse("1", "%q").ok);
  EXPECT_FALSE(parse("1", "%n").ok);
}

TEST(DateParsing, MinuteSecondAndYearReadNothingBeforeWhiteSpace) {
  Parsed p = parse(" 5", "%M %d");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_min, -7);
  EXPECT_EQ(p.tm.tm_mday, 5);
  // %d does not skip that way: a blank is a missing digit.
  EXPECT_FALSE(parse(" 5", "%d").ok);
}

TEST(DateParsing, ZoneNameSetsDaylightFlag) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "EST5EDT", 1);
  dl_tzset();
  Parsed p = parse("EST", "%Z");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_isdst, 0);
  p = parse("EDT rest", "%Z");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_isdst, 1);
  EXPECT_EQ(p.rest, " rest");
  EXPECT_FALSE(parse("PST", "%Z").ok);
  p = parse("utc", "%Z");  // no upper-case run: nothing read or set
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tm.tm_isdst, -7);
  EXPECT_EQ(p.rest, "utc");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  dl_tzset();
}

TEST(DateParsing, FieldsSetBeforeMismatchKeepTheirValues) {
  struct tm tm = marked_tm();
  EXPECT_EQ(dl_strptime("03/15/x", "%D", &tm), nullptr);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 15);
  EXPECT_EQ(tm.tm_year, -7);
  EXPECT_EQ(dl_strptime(nullptr, "%D", &tm), nullptr);
  EXPECT_EQ(dl_strptime("1", nullptr, &tm), nullptr);
  EXPECT_EQ(dl_strptime("1", "%d", nullptr), nullptr);
}

TEST(DateParsing, NameTableIsTheEnglishOne) {
  EXPECT_EQ(Locale, &Locale_English_US);
  EXPECT_STREQ(Locale->month[8], "September");
  EXPECT_STREQ(Locale->wday[0], "Sun");
  EXPECT_STREQ(Locale->c_fmt, "%m/%d/%y %H:%M:%S");
}

}  // namespace
