// Date layouts of find criteria: %DATE elements, the converters to the
// stored forms and back, leap and validity rules, and the small helpers.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "vkdate.h"

namespace {

struct PdateCase {
  const char* element;
  int range;
  int result;
  const char* text;  // the text afterwards
};

TEST(ProcessPdate, ConvertsElementsToStoredValues) {
  const PdateCase cases[] = {
      {"%DATE[991231`YYMMDD`JDATE]", 0, 0, "51053"},
      {"%DATE[991231``JDATE]", 0, 0, "51053"},  // empty input layout: YYMMDD
      {"%DATE[123199`MMDDYY`PHDATE]", 0, 0, "51103"},
      {"%DATE[010127`MMDDYY`PHDATE]", 0, 0, "65057"},  // year 127
      {"%DATE[010203`YYMMDD`MMDATE]", 0, 0, "A10203"},
      {"%DATE[12311999`MMDDYYYY`MMDATE]", 0, 0, "991231"},
      {"%DATE[01012000`MMDDYYYY`MMDATE]", 0, 0, "A00101"},
      {"%DATE[20000301`YYYYMMDD`JDATE]", 0, 0, "51261"},  // through the Y2K form
      {"%DATE[311299`DDMMYY`DDMMYYYY]", 0, 0, "31121999"},
      {"%DATE[103171`MMDDYY`ASKDATE]", 0, 0, "1"},
      // Layouts without day or month give a range, by the range flag.
      {"%DATE[0200`mmyy`yymmdd]", 0, 0, "000201:000229"},
      {"%DATE[0200`mmyy`yymmdd]", 2, 0, "000229"},
      {"%DATE[0200`mmyy`yymmdd]", 1, 0, "000201"},
      {"%DATE[0299`MMYY`YYMMDD]", 0, 0, "990201:990228"},
      {"%DATE[2005`YYYY`YYYYMMDD]", 0, 0, "20050101:20051231"},
      {"%DATE[99`YY`MMDDYY]", 0, 0, "010199:123199"},
      {"%DATE[122005`MMYYYY`MMDDYYYY]", 0, 0, "12012005:12312005"},
      {"%DATE[9912`YYMM`JDATE]", 0, 0, "51023:51053"},
      {"%DATE[991231`YYMMDD`YYMMDD]", 2, 0, "991231"},  // full date: no range
      // Failures.
      {"%DATE[022999`MMDDYY`YYMMDD]", 0, VK_PDATE_BAD_DATE, nullptr},
      {"%DATE[991231`YYMMDD`XDATE]", 0, VK_PDATE_BAD_LAYOUT, nullptr},
      {"%DATE[991231`YYMMD`JDATE]", 0, VK_PDATE_BAD_LAYOUT, nullptr},
      {"%DATE[991231YYMMDD`JDATE]", 0, VK_PDATE_SYNTAX, nullptr},
      {"%DATE[991231`YYMMDD]", 0, VK_PDATE_SYNTAX, nullptr},
      {"%DATE[991231`YYMMDD`JDATE", 0, VK_PDATE_SYNTAX, nullptr},
      {"%DATE[99`YYMMDD`JDATE]", 0, VK_PDATE_BAD_DATE, nullptr},  // too few digits
      // Not an element: left alone.
      {"%date[991231`YYMMDD`JDATE]", 0, 0, "%date[991231`YYMMDD`JDATE]"},
      {"SMITH", 0, 0, "SMITH"},
  };
  for (const PdateCase& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " range " + std::to_string(c.range));
    char text[64];
    std::strcpy(text, c.element);
    EXPECT_EQ(process_pdate(text, c.range), c.result);
    if (c.text) {
      EXPECT_STREQ(text, c.text);
    }
  }
}

TEST(ProcessPdate, ShortDigitsNeverReadPastTheElement) {
  // The buffer ends right after "]": ASan reports any read beyond it.
  const char element[] = "%DATE[1`YYYYMMDD`YYYYMMDD]";
  char* text = new char[sizeof element];
  std::memcpy(text, element, sizeof element);
  EXPECT_EQ(process_pdate(text, 0), VK_PDATE_BAD_DATE);
  delete[] text;
}

struct FmtCase {
  const char* in;
  int result;
  const char* out;
};

TEST(FmtDates, RewritesElementsAndSqueezesBlanks) {
  const FmtCase cases[] = {
      {"A = %DATE( 9912 , YYMM , YYMMDD )   AND  B ;", 0, "A = 991201:991231 AND B ;"},
      {"%date(991231,yymmdd,jdate);", 0, "51053;"},
      {"X=%DATE(99 1231,,PHDATE) OR \"%DATE(  a)\";", 0, "X=51103 OR \"%DATE(  a)\";"},
      // The packed forms always take the 2-digit converter here.
      {"%DATE(20000301,YYYYMMDD,JDATE);", 0, "61;"},
      {"A  ,B   :C;", 0, "A,B:C;"},
      {"%DATE 991231,YYMMDD,JDATE);", VK_FMTDATES_SYNTAX, nullptr},
      {"%DATE(991231 YYMMDD,JDATE);", VK_FMTDATES_SYNTAX, nullptr},
      {"%DATE(991231,YYMMDD,JDATE ;", VK_FMTDATES_SYNTAX, nullptr},
      {"A \"open;", VK_FMTDATES_SYNTAX, nullptr},
      {"A AND B", VK_FMTDATES_SYNTAX, nullptr},
      {"%DATE(022999,MMDDYY,YYMMDD);", VK_FMTDATES_BAD_DATE, nullptr},
      {"%DATE(991231,YYMMDDX,JDATE);", VK_FMTDATES_BAD_INPUT, nullptr},
      {"%DATE(991231,YYMMDD,KDATE);", VK_FMTDATES_BAD_OUTPUT, nullptr},
  };
  for (const FmtCase& c : cases) {
    SCOPED_TRACE(c.in);
    char text[128];
    std::strcpy(text, c.in);
    EXPECT_EQ(FmtDates(text), c.result);
    if (c.out) {
      EXPECT_STREQ(text, c.out);
    }
  }
}

// ------------------------------------------------------------ converters

using Cvt = int (*)(char*, char*);

struct CvtCase {
  const char* name;
  Cvt fn;
  const char* in;
  int result;
  const char* out;  // null: output untouched
};

TEST(DateConverters, ToStoredForms) {
  const CvtCase cases[] = {
      {"Ask", Cvt2AsciiAsk, "103171", 0, "1"},
      {"Ask", Cvt2AsciiAsk, "010172", 0, "63"},
      {"Ask", Cvt2AsciiAsk, "010100", 0, "10290"},
      {"Ask", Cvt2AsciiAsk, "10100", 0, "10290"},  // a leading "0" is added
      {"Ask", Cvt2AsciiAsk, "000000", 0, "0"},
      {"Ask", Cvt2AsciiAsk, "", 0, "0"},
      {"Ask", Cvt2AsciiAsk, "1031711", 1, nullptr},
      {"Ask", Cvt2AsciiAsk, "022999", 1, nullptr},
      {"Ask", Cvt2AsciiAsk, "1x3171", 1, nullptr},
      {"PhDate", Cvt2AsciiPhDate, "123199", 0, "51103"},
      {"PhDate", Cvt2AsciiPhDate, "123105", 0, "54175"},  // 05 is 2005
      {"JDate", Cvt2AsciiJDate, "123199", 0, "51053"},
      {"JDate", Cvt2AsciiJDate, "030196", 0, "49213"},  // 96 * 512 + 60 + 1
      {"Mmdate", Cvt2AsciiMmdate, "0", 0, nullptr},
      {"Mmdate", Cvt2AsciiMmdate, "020301", 0, "A10203"},
      {"Mmdate", Cvt2AsciiMmdate, "123199", 0, "991231"},
      {"Mmdate", Cvt2AsciiMmdate, "133199", 1, nullptr},
      {"PhDateY2k", Cvt2AsciiPhDateY2k, "12312005", 0, "54175"},
      {"JDateY2k", Cvt2AsciiJDateY2k, "01311999", 0, "50719"},
      {"AskY2k", Cvt2AsciiAskY2k, "01012000", 0, "10290"},
      {"AskY2k", Cvt2AsciiAskY2k, "123199", 1, nullptr},
      {"MmdateY2k", Cvt2AsciiMmdateY2k, "01012000", 0, "A00101"},
      {"MmdateY2k", Cvt2AsciiMmdateY2k, "12311999", 0, "991231"},
      {"MmdateY2k", Cvt2AsciiMmdateY2k, "02302000", 1, nullptr},
  };
  for (const CvtCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of '" + c.in + "'");
    char in[16];
    std::strcpy(in, c.in);
    char out[16] = "untouched";
    EXPECT_EQ(c.fn(in, out), c.result);
    EXPECT_STREQ(out, c.out ? c.out : "untouched");
  }
}

using Back = int (*)(const char*, char*);

struct BackCase {
  const char* name;
  Back fn;
  const char* value;
  int result;
  const char* out;
};

TEST(DateConverters, BackToMonthDayYear) {
  const BackCase cases[] = {
      {"asktomdy", asktomdy, "63", 0, "010172"},
      {"asktomdy", asktomdy, "1", 0, "103171"},
      {"asktomdy", asktomdy, "10290", 1, "######"},  // a year of the 2000s
      {"asktoy2kmd", asktoy2kmd, "10290", 0, "20000101"},
      {"jdatetomdy", jdatetomdy, "50719", 0, "013199"},
      {"jdatetomdy", jdatetomdy, "0", 1, "######"},  // day 0
      {"jdatetoy2kmd", jdatetoy2kmd, "abc", 1, "########"},
      {"jdatetoy2kmd", jdatetoy2kmd, "70000", 1, "########"},  // above 16 bits
      {"phdatetomdy", phdatetomdy, "54175", 0, "123105"},
      {"phdatetomdy", phdatetomdy, "0", 1, "######"},
      {"phdatetoy2kmd", phdatetoy2kmd, "54175", 0, "20051231"},
      {"phdatetoy2kmd", phdatetoy2kmd, "51104", 1, "########"},  // day 0
      {"mmtomdy", mmtomdy, "A10203", 0, "020301"},
      {"mmtomdy", mmtomdy, "9912", 1, "######"},
      {"mmtoy2kmd", mmtoy2kmd, "a10203", 0, "20010203"},
      {"mmtoy2kmd", mmtoy2kmd, "991231", 0, "19991231"},
      {"mmtoy2kmd", mmtoy2kmd, "F10203", 1, "########"},
  };
  for (const BackCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.value);
    char out[16] = "";
    EXPECT_EQ(c.fn(c.value, out), c.result);
    EXPECT_STREQ(out, c.out);
  }
}

// Every day of 1972-2027 survives the Y2K converters and their inverses;
// leap days and month ends are where the day arithmetic goes wrong.
TEST(DateConverters, Y2kRoundTripsEveryDay) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  struct Pair {
    const char* name;
    Cvt to;
    Back back;
  };
  const Pair pairs[] = {{"ask", Cvt2AsciiAskY2k, asktoy2kmd},
                        {"jdate", Cvt2AsciiJDateY2k, jdatetoy2kmd},
                        {"phdate", Cvt2AsciiPhDateY2k, phdatetoy2kmd}};
  for (const Pair& p : pairs) {
    int failures = 0;
    for (int year = 1972; year <= 2027 && failures < 5; ++year) {
      for (int month = 1; month <= 12; ++month) {
        int last = kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
        for (int day = 1; day <= last; ++day) {
          char in[16];
          char stored[16];
          char back[16];
          char want[16];
          std::snprintf(in, sizeof in, "%02d%02d%04d", month, day, year);
          std::snprintf(want, sizeof want, "%04d%02d%02d", year, month, day);
          if (p.to(in, stored) != 0 || p.back(stored, back) != 0 || std::strcmp(back, want) != 0) {
            ADD_FAILURE() << p.name << " " << in << " gave " << stored << " and back " << back;
            ++failures;
          }
        }
      }
    }
  }
}

// The 2-digit ASKDATE decoder counts 2000 as a leap year through
// LeapYear's rules; February 29 of a leap year and March 1 come back.
TEST(DateConverters, TwoDigitAskRoundTripsLeapDays) {
  for (const char* mdy : {"022972", "030172", "123172", "022896", "030196"}) {
    SCOPED_TRACE(mdy);
    char in[8];
    std::strcpy(in, mdy);
    char stored[8];
    char back[8];
    ASSERT_EQ(Cvt2AsciiAsk(in, stored), 0);
    ASSERT_EQ(asktomdy(stored, back), 0);
    EXPECT_STREQ(back, mdy);
    ASSERT_EQ(Cvt2AsciiJDate(in, stored), 0);
    ASSERT_EQ(jdatetomdy(stored, back), 0);
    EXPECT_STREQ(back, mdy);
  }
}

// ---------------------------------------------------------- leap, valid

TEST(DateRules, LeapYearsAndValidDates) {
  struct Leap {
    short year;
    int leap;
    int leap_y2k;
  };
  for (const Leap& l : {Leap{0, 1, 1}, Leap{100, 1, 1}, Leap{4, 1, 1}, Leap{99, 0, 0},
                        Leap{200, 0, 1}, Leap{400, 1, 1}, Leap{104, 1, 1}}) {
    SCOPED_TRACE(l.year);
    EXPECT_EQ(LeapYear(l.year), l.leap);
    EXPECT_EQ(LeapYearY2k(l.year), l.leap_y2k);
  }
  struct Valid {
    int day, month, year, valid;
  };
  for (const Valid& v : {Valid{29, 2, 99, 0}, Valid{29, 2, 100, 1}, Valid{29, 2, 0, 1},
                         Valid{31, 4, 99, 0}, Valid{30, 4, 99, 1}, Valid{0, 1, 99, 0},
                         Valid{1, 13, 99, 0}, Valid{32, 1, 99, 0}, Valid{31, 12, 99, 1}}) {
    SCOPED_TRACE(std::to_string(v.day) + "/" + std::to_string(v.month) + "/" +
                 std::to_string(v.year));
    EXPECT_EQ(ValidDate(v.day, v.month, v.year), v.valid);
  }
  stddate_t s = {{'0', '2'}, {'2', '9'}, {'0', '0'}, '\0'};
  EXPECT_EQ(ValidStdDate(&s), 1);
  s.yy[1] = '1';
  EXPECT_EQ(ValidStdDate(&s), 0);
  cendate_t c = {{'0', '2'}, {'2', '9'}, {'2', '0', '0', '0'}, '\0'};
  EXPECT_EQ(ValidCenDate(&c), 1);
  c.yy[3] = 'x';
  EXPECT_EQ(ValidCenDate(&c), 0);
}

// ----------------------------------------------------------------- helpers

TEST(DateHelpers, DigitsReversalAndCaselessCompare) {
  char buf[72];
  EXPECT_STREQ(pdultoa(255, buf, 16), "FF");
  EXPECT_STREQ(pdultoa(0, buf, 10), "0");
  EXPECT_STREQ(pdultoa(35, buf, 36), "Z");
  EXPECT_STREQ(pdultoa(51053, buf, 10), "51053");
  EXPECT_EQ(std::string(pdultoa(ULONG_MAX, buf, 2)), std::string(64, '1'));
  EXPECT_STREQ(pdultoa(5, buf, 1), "");
  char text[] = "abcd";
  EXPECT_STREQ(pdstrrev(text), "dcba");
  EXPECT_EQ(pdmemicmp("yymmdd", "YYMMDD", 6), 0);
  EXPECT_EQ(pdmemicmp("abc", "ABD", 3), 'C' - 'D');
  EXPECT_EQ(pdmemicmp("abc", "ABD", 2), 0);
}

}  // namespace
