// Dates and times of every data type: the broken-down record every date value
// passes through, the free-form date parser, date arithmetic and time zones,
// the readers and writers of each date kind, date pictures, and the type
// syntax, boundary and pseudo-NULL values of every type. Any thread may call
// these routines; the parser keeps all its state in the call (its zone word
// too), and the cached today is guarded by Dl_data_today_mtx.
// Failures are negative data error codes (DL_CONV_*); no status is written.
#ifndef VORQUAL_DLDATADT_H
#define VORQUAL_DLDATADT_H

#include <stdint.h>
#include <time.h>

#include "dldata.h"

// The broken-down date/time record.
struct dl_data_datetime {
  int16_t era;          // 1 AD, 0 BC
  int16_t century;      // 0 to 99
  int16_t year;         // year within the century, 0 to 99
  int16_t month;        // 1 to 12
  int16_t day;          // 1 to 31
  int16_t day_of_week;  // 1 Sunday to 7 Saturday; 0 not worked out
  int16_t day_of_year;  // 1 to 366; 0 not worked out
  int16_t hour;
  int16_t minute;
  int16_t second;
  int32_t tz;     // zone number; -3 none
  int32_t isdst;  // 1 daylight, 0 standard, -1 undetermined
  double fraction;
  int32_t user_entered;  // DL_DATA_DT_* bits of the fields the source gave
  int32_t pattern_used;  // DL_DATA_DT_* bits of fields holding pattern characters
  int drv_type;
  int drv_size;
  const void* drv;  // the source value; not owned
};
typedef dl_data_datetime dl_data_datetime_t;

// Field bits of user_entered and pattern_used.
enum dl_data_dt_bits {
  DL_DATA_DT_FRACTION = 0x01,
  DL_DATA_DT_SECOND = 0x02,
  DL_DATA_DT_MINUTE = 0x04,
  DL_DATA_DT_HOUR = 0x08,
  DL_DATA_DT_DAY = 0x10,
  DL_DATA_DT_MONTH = 0x20,
  DL_DATA_DT_YEAR = 0x40,
  DL_DATA_DT_CENTURY = 0x80,
  DL_DATA_DT_TZ = 0x400,
  DL_DATA_DT_ERA = 0x800,
  DL_DATA_DT_DATE_BITS = 0xF0,
  DL_DATA_DT_TIME_BITS = 0x0F,
  DL_DATA_DT_ALL_BITS = 0xCFF,
};

// Wildcard codes of pattern mode, as the caller's wildcards arrive here.
enum {
  DL_DATA_PAT_ONE_CHAR = 29,
  DL_DATA_PAT_ONE_DIGIT = 30,
  DL_DATA_PAT_ANY_RUN = 31,
};

// Word types of the date word list.
enum dl_data_dt_word_types {
  DL_DATA_WORD_AMPM = 1,
  DL_DATA_WORD_ERA = 2,
  DL_DATA_WORD_WEEKDAY = 3,
  DL_DATA_WORD_MONTH = 4,
  DL_DATA_WORD_RELDAY = 5,
  DL_DATA_WORD_TZ = 6,
};

// One word of the date word list.
struct dl_data_dt_token {
  char token[32];  // upper case, NUL padded; the search key
  int32_t value;
  int16_t type;  // dl_data_dt_word_types
  int16_t month_days;
  char Proper[12];
  char Prp[4];
};
typedef dl_data_dt_token dl_data_dt_token_t;

enum { DL_DATA_DATE_TOKENS = 27 };
extern const dl_data_dt_token_t Dl_data_date_tokens_list[DL_DATA_DATE_TOKENS];
extern const dl_data_datetime_t Dl_data_null_datetime;
// Month number to list index (element 0: 99, no month); weekday to index.
extern int Dl_data_months_array[13];
extern int Dl_data_days_array[8];

// Date picture field numbers.
enum dl_data_datepic_fields {
  DL_PIC_0D = 1, DL_PIC_0DD, DL_PIC_0F, DL_PIC_0H, DL_PIC_0HH, DL_PIC_0J, DL_PIC_0M, DL_PIC_0N,
  DL_PIC_0S, DL_PIC_0Z, DL_PIC_A, DL_PIC_AA, DL_PIC_D, DL_PIC_DD, DL_PIC_F, DL_PIC_H, DL_PIC_HH,
  DL_PIC_J, DL_PIC_L, DL_PIC_M, DL_PIC_MM, DL_PIC_MMM, DL_PIC_Q, DL_PIC_QQ, DL_PIC_QQQ, DL_PIC_N,
  DL_PIC_S, DL_PIC_W, DL_PIC_WW, DL_PIC_WWW, DL_PIC_YY, DL_PIC_YYYY, DL_PIC_Z, DL_PIC_ZZ,
  DL_PIC_ZZZ, DL_PIC_BLANK, DL_PIC_HYPHEN, DL_PIC_BACKSLASH, DL_PIC_SLASH, DL_PIC_COLON,
  DL_PIC_PERIOD, DL_PIC_COMMA,
  DL_PIC_DAY = 332,
  DL_PIC_HOUR = 385,
  DL_PIC_MINUTE = 431,
  DL_PIC_MONTH = 433,
  DL_PIC_SECOND = 505,
  DL_PIC_YEAR = 568,
};

// The display direction of the date-kind writers (the kind's text).
enum { DL_DATA_DIR_DISPLAY = DL_DATA_DIR_TO_TEXT };

extern "C" {

// ---- The record, checks, defaults, today ----
bool dl_data_null_datetime(const dl_data_datetime_t* datetime);
void dl_data_init_date_arrays(void);
const char* dl_data_get_Mon(int month);
int dl_data_days_in_month_with_leap(int month, int year);
int32_t dl_data_validate_date(const dl_data_datetime_t* datetime);
int32_t dl_data_validate_time(const dl_data_datetime_t* datetime);
int32_t dl_data_default_datetime(dl_data_datetime_t* datetime, int type,
                                 const dl_data_globals_t* globals);
int32_t dl_data_check_today(void);
int32_t dl_data_get_today(dl_data_datetime_t* datetime);

// Free-form text into the record (set to the null record by the caller).
// At most 127 characters are read. 0, DL_CONV_BAD_DATE, DL_CONV_BAD_TIME or
// DL_CONV_DATE_RANGE. globals may be null (no target format).
int32_t dl_data_parse_date(const char* input_datetime, int input_length,
                           dl_data_datetime_t* output_datetime, uint32_t options,
                           const dl_data_globals_t* globals);

// ---- Arithmetic and zones ----
void dl_data_add_years(dl_data_datetime_t* datetime, int value);
void dl_data_add_months(dl_data_datetime_t* datetime, int value);
void dl_data_add_days(dl_data_datetime_t* datetime, int value);
void dl_data_add_hours(dl_data_datetime_t* datetime, int value);
void dl_data_add_minutes(dl_data_datetime_t* datetime, int value);
void dl_data_add_seconds(dl_data_datetime_t* datetime, int value);
void dl_data_add_fractions(dl_data_datetime_t* datetime, int value);
double dl_data_julian_date(const dl_data_datetime_t* datetime, int time);
int32_t dl_data_get_day_of_week(dl_data_datetime_t* datetime);
void dl_data_get_isdst(dl_data_datetime_t* datetime, int timezone);
void dl_data_timezone_adjust(dl_data_datetime_t* datetime, int tz);
void dl_data_timezone_current(dl_data_datetime_t* datetime);
void dl_data_timezone_normalize(dl_data_datetime_t* datetime1, dl_data_datetime_t* datetime2,
                                int field);

// ---- Counters of days and seconds ----
int32_t dl_data_ymd_to_int(const dl_data_datetime_t* from, int32_t* to);
int32_t dl_data_int_to_ymd(int32_t from, dl_data_datetime_t* to);
int32_t dl_data_hms_to_int(const dl_data_datetime_t* from, int32_t* to);
int32_t dl_data_int_to_hms(int32_t from, dl_data_datetime_t* to);

// ---- Date kinds: (record, value, size, options, direction, working area) ----
typedef int32_t (*dl_data_date_kind_fn)(dl_data_datetime_t* datetime, void* value, int* size,
                                        uint32_t options, int direction,
                                        dl_data_globals_t* globals);
int32_t dl_data_ansi_date(dl_data_datetime_t*, void*, int*, uint32_t, int, dl_data_globals_t*);
int32_t dl_data_ansi_time(dl_data_datetime_t*, void*, int*, uint32_t, int, dl_data_globals_t*);
int32_t dl_data_ansi_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                              dl_data_globals_t*);
int32_t dl_data_informix_date(dl_data_datetime_t*, void*, int*, uint32_t, int,
                              dl_data_globals_t*);
int32_t dl_data_odbc_date(dl_data_datetime_t*, void*, int*, uint32_t, int, dl_data_globals_t*);
int32_t dl_data_odbc_time(dl_data_datetime_t*, void*, int*, uint32_t, int, dl_data_globals_t*);
int32_t dl_data_odbc_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                              dl_data_globals_t*);
int32_t dl_data_oracle_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                                dl_data_globals_t*);
int32_t dl_data_sqlserver_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                                   dl_data_globals_t*);
int32_t dl_data_c_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int, dl_data_globals_t*);
int32_t dl_data_vorqual_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                                 dl_data_globals_t*);
int32_t dl_data_char_vorqual_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                                      dl_data_globals_t*);
int32_t dl_data_ascii_date(dl_data_datetime_t*, void*, int*, uint32_t, int, dl_data_globals_t*);
int32_t dl_data_inf_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                             dl_data_globals_t*);
int32_t dl_data_vms_datetime(dl_data_datetime_t*, void*, int*, uint32_t, int,
                             dl_data_globals_t*);
void dl_data_pack_pattern(unsigned char* target, const char* source);
int32_t dl_data_int_date(dl_data_datetime_t*, void*, int*, uint32_t, int, dl_data_globals_t*);

// Any value into the record, and the record into any value.
int32_t dl_data_from_date(const void* from, int from_type, int from_size,
                          dl_data_datetime_t* datetime, uint32_t options, int do_default,
                          dl_data_globals_t* globals);
int32_t dl_data_to_date(dl_data_datetime_t* datetime, void* to, int to_type, int to_size,
                        uint32_t options, dl_data_globals_t* globals, int* data_length);

// The conversion between an integer and a date type whose value is itself
// an integer (a day count), taking the number as it is stored; other
// pairings read (integers only) and write through the record.
int32_t dl_data_date_int(dl_data_datetime_t* datetime, const void* from, int from_type,
                         int from_size, void* to, int to_type, int to_size, uint32_t options,
                         dl_data_globals_t* globals, int* data_length);
// The ODBC escape of a date, time or timestamp text into `to` (room for the
// text and 7 more characters); an unreadable text is copied unchanged.
void dl_data_odbc_datetime_escape(const char* from, char* to, int type);

// ---- Pictures ----
// Number of fields of a picture (a growable array of dl_mem_imarralloc); 0
// for none.
int dl_data_datepic_count(const int* pics);
int32_t dl_data_datepic_numbers(const char* token, int** pics);
void dl_data_datepic_free(int** pics);
const char* dl_data_datepic_token(int field);
char* dl_data_datepic_string(const int* fields, char* string);
int dl_data_datepic_char_length(int field);
int dl_data_datepic_datatype(int field);
bool dl_data_datepic_is_timezone(int field);
int32_t dl_data_datepic_validate(const int* fields);
int32_t dl_data_ora_datepic_numbers(const char* token, int** pics);
int32_t dl_data_concat_date_pic(dl_data_datetime_t* datetime, int field, char* string);
int32_t dl_data_to_date_char(dl_data_datetime_t* datetime, int from_type, void* to, int to_type,
                             int to_size, uint32_t options, dl_data_globals_t* globals,
                             int* data_length);
void dl_data_setup_date_unit(int from_ansi_field, int* to_ansi_field, int from_pic_field,
                             int* to_pic_field);

// ---- Type syntax ----
char* dl_data_syntax_string(int datatype, int length, char* syntax_string);
char* dl_data_syntax_abbr(int datatype, int length, char* syntax_string);
char* dl_data_syntax_proper(int datatype, int length, char* syntax_string);
char* dl_data_syntax_length_string(int datatype, int length, char* syntax_string);
int dl_data_syntax_length_parens(int datatype, int length);
int dl_data_syntax_length_bytes(int datatype, int* length);
int dl_data_syntax_values(const char* datatype_syntax, const char* length_syntax, int* datatype,
                          int* length, int default_length);
char* dl_data_length_string(int length, char* length_string);
int dl_data_length_value(const char* length_syntax, int* length);
int dl_datatype_min_char_size(int datatype, int length, uint32_t options);
int dl_data_apply_data_scope(int old_dtype, int old_length, int datascope, int* new_dtype);
int dl_data_apply_char_cstring(int old_dtype, int old_length, int char_cstring, int char_length,
                               uint32_t options, int* new_dtype, int* new_length);
int dl_data_apply_data_length(int old_dtype, int old_length, int direction, int* new_dtype,
                              int* new_length);
int dl_data_apply_unicode(int old_dtype, int old_length, int direction, int* new_dtype,
                          int* new_length);
int dl_data_apply_qvl_dt_char(int old_dtype, int old_length, int direction, int* new_dtype,
                              int* new_length);
int dl_data_ansi_equivalent(int ansi_dtype, int ansi_length, int* kt_datatype, int* kt_length);
int dl_datatype_collatable(int datatype, int length, dl_data_qvl_dt_fmt_t* format, int endian,
                           int* coll_datatype, int* coll_length, dl_data_qvl_dt_fmt_t* coll_format,
                           int* coll_endian, int* coll_in_options, int* coll_out_options);

// ---- Boundary and pseudo-NULL values ----
int32_t dl_data_min_value(void* value, int32_t datatype, int32_t length,
                          dl_data_qvl_dt_fmt_t* qvl_format);
int32_t dl_data_max_value(void* value, int32_t datatype, int32_t length,
                          dl_data_qvl_dt_fmt_t* qvl_format);
int32_t dl_data_default_value(void* value, int32_t datatype, int32_t length,
                              dl_data_qvl_dt_fmt_t* qvl_format);
int32_t dl_data_is_pseudo_NULL(const void* value, int32_t datatype, int32_t length);
int32_t dl_data_fill_high_value(void* value, int32_t datatype, int32_t size);
int dl_data_datatype_pad(void* buf, int datatype, int length, int data_length);
}

// Days from 1970-01-01 of a proleptic Gregorian date (astronomical year),
// and back.
long long dl_data_days_from_civil(long long y, long long m, long long d);
void dl_data_civil_from_days(long long z, long long* y, int* m, int* d);

#endif
