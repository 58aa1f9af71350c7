// Date layouts of find criteria: converts a date given as digits in an input
// layout into the text of its stored form (PHDATE, JDATE, ASKDATE, MMDATE or a
// digit layout), with the range covering a month or year, and back.
// Called by the keyword find and by index tools. No state; every routine is
// reentrant and reports by its result only.
#ifndef VORQUAL_VKDATE_H
#define VORQUAL_VKDATE_H

#include <cstddef>

// Date layouts (`dtype`); 1-10 are the numeric and floating types.
enum vk_dtype {
  phdate = 11,    // year * 512 + month * 32 + day
  jdate = 12,     // year * 512 + day of the year
  askdate = 13,   // day count, 1 on 10/31/71
  mmdate = 14,    // YYMMDD, decade 0-4 of 2000-2049 written A-E
  yymmdd = 15,
  mmddyy = 16,
  ddmmyy = 17,
  yymm = 18,
  mmyy = 19,
  yyx = 20,       // YY
  yyyy = 21,
  yyyymm = 22,
  mmyyyy = 23,
  yyyymmdd = 24,
  mmddyyyy = 25,
  ddmmyyyy = 26
};

// Results of process_pdate (0 on success).
constexpr int VK_PDATE_SYNTAX = -3232;      // "[", grave accent or "]" missing
constexpr int VK_PDATE_BAD_LAYOUT = -3233;  // layout name not in the lists
constexpr int VK_PDATE_BAD_END = -3234;     // end of the range not a date
constexpr int VK_PDATE_BAD_DATE = -3235;    // start value not a date

// Results of FmtDates (0 on success).
constexpr int VK_FMTDATES_SYNTAX = 1;
constexpr int VK_FMTDATES_BAD_DATE = 2;
constexpr int VK_FMTDATES_BAD_INPUT = 3;
constexpr int VK_FMTDATES_BAD_OUTPUT = 4;

// Date records for layouts with a 2-digit year (15-20) and a 4-digit year
// (21-26): two characters per part, the year four in cendate_t, terminated.
struct stddate_t {
  char mm[2];
  char dd[2];
  char yy[2];
  char term;
};
static_assert(sizeof(stddate_t) == 7, "stddate_t is 7 bytes");

struct cendate_t {
  char mm[2];
  char dd[2];
  char yy[4];
  char term;
};
static_assert(sizeof(cendate_t) == 9, "cendate_t is 9 bytes");

extern "C" {

// Rewrites the %DATE[digits`in`out] element at the start of `text` by its
// stored value. range: 0 start[:end], 1 start only, 2 end only. The result
// is never longer than the element, so the text's storage suffices.
int process_pdate(char* text, int range);

// Rewrites every %DATE(digits, in, out) element of criteria ending with ";".
int FmtDates(char* text);

// MMDDYY (6 characters, or 5 with a leading "0" added in place: `in` must
// then hold 7 bytes) to the stored form; `out` holds at least 7 characters.
// 0 converted, 1 invalid.
int Cvt2AsciiPhDate(char* in, char* out);
int Cvt2AsciiJDate(char* in, char* out);
int Cvt2AsciiAsk(char* in, char* out);
int Cvt2AsciiMmdate(char* in, char* out);

// MMDDYYYY (8 characters) to the stored form; `out` holds at least 7.
int Cvt2AsciiPhDateY2k(char* in, char* out);
int Cvt2AsciiJDateY2k(char* in, char* out);
int Cvt2AsciiAskY2k(char* in, char* out);
int Cvt2AsciiMmdateY2k(char* in, char* out);

// Stored value as text to MMDDYY (`out` holds 7 bytes) or YYYYMMDD (9
// bytes); 0, or 1 with "######" / "########" written when not a date.
int phdatetomdy(const char* value, char* out);
int jdatetomdy(const char* value, char* out);
int asktomdy(const char* value, char* out);
int mmtomdy(const char* value, char* out);
int phdatetoy2kmd(const char* value, char* out);
int jdatetoy2kmd(const char* value, char* out);
int asktoy2kmd(const char* value, char* out);
int mmtoy2kmd(const char* value, char* out);

int LeapYear(short year);
int LeapYearY2k(short year);
int ValidDate(int day, int month, int year);
int ValidStdDate(const stddate_t* date);
int ValidCenDate(const cendate_t* date);

// Digits 0-9 then A-Z, most significant first; radix 2-36. `buf` holds at
// least 65 bytes (64 binary digits and the terminator). Returns buf.
char* pdultoa(unsigned long value, char* buf, int radix);
char* pdstrrev(char* text);
// Compares upper-cased bytes: 0 when equal, else the difference of the
// first unequal pair.
int pdmemicmp(const void* a, const void* b, size_t count);

}  // extern "C"

#endif
