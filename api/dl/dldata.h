// The data layer's foundation: data type codes with their names, classes,
// properties and lengths; conversion option words and the conversion working
// area; number texts; the single conversion steps; byte order and row
// identifiers. Any thread may call these routines: all but dl_data_init
// (which takes Dl_data_mtx at first use) and the two listings are pure
// functions of their arguments and constant tables.
// Failures are negative data error codes (DL_CONV_*), never a status.
#ifndef VORQUAL_DLDATA_H
#define VORQUAL_DLDATA_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "vorqual/dlmsgno.h"

// ---------------------------------------------------------------------------
// Data type codes; their numbers are written into environment files, table
// headers and network messages and never change.
enum dl_datatype_code {
  DL_DT_DEFAULT = 0,
  DL_DT_MIXED = 99,
  DL_DT_CHARACTER = 100,
  DL_DT_UNSIGNED_CHARACTER = 101,
  DL_DT_NATIONAL_CHARACTER = 102,
  DL_DT_STRING = 201,
  DL_DT_NATIONAL_STRING = 202,
  DL_DT_INTEGER = 300,
  DL_DT_TINYINT = 301,
  DL_DT_SMALLINT = 302,
  DL_DT_BIGINT = 303,
  DL_DT_QVL_LATITUDE = 304,
  DL_DT_QVL_LONGITUDE = 305,
  DL_DT_UNSIGNED_INTEGER = 400,
  DL_DT_UNSIGNED_TINYINT = 401,
  DL_DT_UNSIGNED_SMALLINT = 402,
  DL_DT_UNSIGNED_BIGINT = 403,
  DL_DT_BOOLEAN = 500,
  DL_DT_FLOAT = 600,
  DL_DT_DOUBLE = 605,
  DL_DT_ANSI_DATE = 1000,
  DL_DT_INFORMIX_DATE = 1001,
  DL_DT_ODBC_DATE = 1007,
  DL_DT_ASCII_DATE = 1008,
  DL_DT_CHAR_QVL_DATE = 1098,
  DL_DT_QVL_DATE = 1099,
  DL_DT_ANSI_TIME = 1100,
  DL_DT_ODBC_TIME = 1101,
  DL_DT_CHAR_QVL_TIME = 1198,
  DL_DT_QVL_TIME = 1199,
  DL_DT_ANSI_DATETIME = 1200,
  DL_DT_VMS_DATETIME = 1201,
  DL_DT_ORACLE_DATETIME = 1202,
  DL_DT_SQLSERVER_DATETIME = 1204,
  DL_DT_C_DATETIME = 1205,
  DL_DT_INFORMIX_DATETIME = 1206,
  DL_DT_ODBC_DATETIME = 1207,
  DL_DT_CHAR_QVL_DATETIME = 1298,
  DL_DT_QVL_DATETIME = 1299,
  DL_DT_ROWID = 1500,
  DL_DT_ORACLE_ROWID = 1501,
  DL_DT_RMS_ROWID = 1502,
  DL_DT_FLATFILE_ROWID = 1504,
  DL_DT_INFORMIX_ROWID = 1506,
  DL_DT_SQLSERVER_ROWID = 1513,
  DL_DT_SQLDEV_ROWID = 1581,
  DL_DT_TBLDEV_ROWID = 1582,
  DL_DT_COMPRESSED_ORACLE_ROWID = 1592,
  DL_DT_VARCHAR = 1700,
  DL_DT_NATIONAL_VARCHAR = 1702,
  DL_DT_QVL_VARCHAR = 1799,
  DL_DT_CLOB = 1800,
  DL_DT_NATIONAL_CLOB = 1802,
  DL_DT_QVL_CLOB = 1899,
  DL_DT_BLOB = 1900,
  DL_DT_QVL_BLOB = 1999,
};

// Classes of dl_datatype_class (names from dl_data_class_token).
enum dl_datatype_class_code {
  DL_CLASS_BINARY = 0,  // DEFAULT, MIXED, BOOLEAN, BLOB
  DL_CLASS_CHARACTER = 1,
  DL_CLASS_INTEGER = 3,
  DL_CLASS_FLOAT = 6,
  DL_CLASS_DATE = 10,  // dates, times and datetimes
  DL_CLASS_ROWID = 15,
};

// Bits of dl_datatype_scope.
enum dl_datatype_scope_bits {
  DL_SCOPE_VALUE = 1,   // the code is used as it stands in values
  DL_SCOPE_SYNTAX = 2,  // the code is a word of the SQL type syntax
};

// Direction codes of the value readers and writers.
enum dl_data_direction {
  DL_DATA_DIR_FROM_TEXT = 11,  // text into a record (row identifiers, widening)
  DL_DATA_DIR_TO_TEXT = 12,    // a record as text (row identifiers, narrowing)
  DL_DATA_DIR_READ = 21,       // a value into a record or a stored form
  DL_DATA_DIR_WRITE = 22,      // a record back into a value
};

// Column usage codes (dl_data_usage_token).
enum dl_data_usage_code {
  DL_USAGE_NONE = 0,
  DL_USAGE_ADDRESS = 1,
  DL_USAGE_CITY = 2,
  DL_USAGE_STATE = 3,
  DL_USAGE_COUNTY = 4,
  DL_USAGE_COUNTRY = 5,
  DL_USAGE_ZIPCODE = 6,
  DL_USAGE_LATITUDE = 7,
  DL_USAGE_LONGITUDE = 8,
  DL_USAGE_AUTOID = 9,
  DL_USAGE_ROWID = 10,
  DL_USAGE_AUTO_ROWID = 11,
  DL_USAGE_ASCENDING_ROWID = 12,
  DL_USAGE_ASCENDING_AUTO_ROWID = 13,
};

// Largest lengths of the length rules.
#define DL_DATA_MAX_LEN_26 67108864   // 2^26
#define DL_DATA_MAX_LEN_27 134217728  // 2^27

// ---------------------------------------------------------------------------
// Stored records of the binary forms (machine byte order).

// One national character: low byte first.
typedef struct dl_data_unicode {
  unsigned char bytes[2];
} dl_data_unicode_t;
static_assert(sizeof(dl_data_unicode_t) == 2, "one national unit");

typedef struct dl_data_odbc_date {
  int16_t year;
  uint16_t month;
  uint16_t day;
} dl_data_odbc_date_t;
static_assert(sizeof(dl_data_odbc_date_t) == 6, "ODBC DATE is 6 bytes");
static_assert(offsetof(dl_data_odbc_date_t, day) == 4, "ODBC DATE layout");

typedef struct dl_data_odbc_time {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
} dl_data_odbc_time_t;
static_assert(sizeof(dl_data_odbc_time_t) == 6, "ODBC TIME is 6 bytes");

typedef struct dl_data_odbc_datetime {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;
} dl_data_odbc_datetime_t;
static_assert(sizeof(dl_data_odbc_datetime_t) == 16, "ODBC DATETIME is 16 bytes");
static_assert(offsetof(dl_data_odbc_datetime_t, fraction) == 12, "ODBC DATETIME layout");

typedef struct dl_data_inf_datetime {
  uint16_t qual;
  uint16_t exp;
  int16_t pos;
  uint16_t num_bytes;
  unsigned char digits[16];
} dl_data_inf_datetime_t;
static_assert(sizeof(dl_data_inf_datetime_t) == 24, "INFORMIX DATETIME is 24 bytes");
static_assert(offsetof(dl_data_inf_datetime_t, digits) == 8, "INFORMIX DATETIME layout");

typedef struct dl_data_ora_rowid {
  uint32_t ridobj;
  uint16_t file;
  uint8_t filler;
  uint32_t block;
  int16_t row;
} dl_data_ora_rowid_t;
static_assert(sizeof(dl_data_ora_rowid_t) == 16, "ORACLE ROWID is 16 bytes");
static_assert(offsetof(dl_data_ora_rowid_t, filler) == 6, "ORACLE ROWID layout");
static_assert(offsetof(dl_data_ora_rowid_t, block) == 8, "ORACLE ROWID layout");
static_assert(offsetof(dl_data_ora_rowid_t, row) == 12, "ORACLE ROWID layout");

// Stored as its first 6 bytes; the record itself is padded to 8.
typedef struct dl_data_rms_rowid {
  uint32_t vbn;
  uint16_t id;
} dl_data_rms_rowid_t;
static_assert(offsetof(dl_data_rms_rowid_t, id) == 4, "RMS ROWID layout");

typedef struct dl_data_comp_ora_rowid {
  uint32_t ridobj;
  uint32_t block;
  uint16_t file;
  uint16_t row;
} dl_data_comp_ora_rowid_t;
static_assert(sizeof(dl_data_comp_ora_rowid_t) == 12, "COMPRESSED ORACLE ROWID is 12 bytes");

// The 256-byte value buffer: private storage for a value of any type.
typedef union dl_data {
  char c[256];
  unsigned char uc[256];
  char byte;
  unsigned char ubyte;
  time_t timer;
  int32_t j4[2];
  uint32_t k4[2];
  int32_t i;
  uint32_t ui;
  int16_t s;
  uint16_t us;
  float f;
  double d;
  int64_t li;
  uint64_t uli;
  bool b;
} dl_data_t;
static_assert(sizeof(dl_data_t) == 256, "dl_data is the 256-byte value buffer");

// ---------------------------------------------------------------------------
// Conversion option bits. The ones marked "follows" announce a further
// pointer argument, read in this order: formats (INFMT, OUTFMT share one),
// THRESH, time zones (INTZ, OUTTZ share one), pictures (INPIC, OUTPIC share
// one), the pattern wildcards, DATALEN.
enum dl_data_option_bits : uint32_t {
  DL_DATA_OPT_LJ = 0x1,           // left-justify text
  DL_DATA_OPT_RJ = 0x2,           // right-justify text
  DL_DATA_OPT_UPS = 0x4,          // upper-case text
  DL_DATA_OPT_DNS = 0x8,          // lower-case text
  DL_DATA_OPT_SF = 0x10,          // numbers right-aligned, sign floats (default)
  DL_DATA_OPT_ZF = 0x20,          // numbers zero-filled, sign first
  DL_DATA_OPT_BWZ = 0x40,         // blank when zero
  DL_DATA_OPT_PAREN = 0x80,       // negative numbers in parentheses
  DL_DATA_OPT_MINUS = 0x100,      // negative numbers with '-' (default)
  DL_DATA_OPT_TRUN = 0x200,       // cut text that does not fit
  DL_DATA_OPT_VALUE = 0x400,      // integers need only the room of their digits
  DL_DATA_OPT_TRIM = 0x800,       // drop trailing blanks of every text source
  DL_DATA_OPT_NOTRIM = 0x1000,    // keep trailing blanks of CHARACTER sources
  DL_DATA_OPT_EXP = 0x2000,       // floats may use an exponent (default)
  DL_DATA_OPT_NOEXP = 0x4000,     // floats never use an exponent
  DL_DATA_OPT_EXACT = 0x8000,     // floats with every digit of their precision
  DL_DATA_OPT_OVRFL = 0x10000,    // a number that does not fit gives "###" and -1022
  DL_DATA_OPT_INFMT = 0x20000,    // follows: date/time format bytes
  DL_DATA_OPT_OUTFMT = 0x40000,   // follows: date/time format bytes
  DL_DATA_OPT_OPT = 0x80000,      // trusted caller: no checks, no private copies
  DL_DATA_OPT_INBIG = 0x100000,   // binary source is big-endian
  DL_DATA_OPT_INLTL = 0x200000,   // binary source is little-endian (default)
  DL_DATA_OPT_OUTBIG = 0x400000,  // binary result big-endian
  DL_DATA_OPT_OUTLTL = 0x800000,  // binary result little-endian (default)
  DL_DATA_OPT_LEADBLANK = 0x1000000,  // comparison only: ignore leading blanks
  DL_DATA_OPT_PATTERN = 0x2000000,    // follows: wildcard characters
  DL_DATA_OPT_THRESH = 0x4000000,     // follows: century threshold byte
  DL_DATA_OPT_DATALEN = 0x8000000,    // follows: uint32 place for the data length
  DL_DATA_OPT_INTZ = 0x10000000,      // follows: time-zone numbers
  DL_DATA_OPT_OUTTZ = 0x20000000,     // follows: time-zone numbers
  DL_DATA_OPT_INPIC = 0x40000000,     // follows: picture lists
  DL_DATA_OPT_OUTPIC = 0x80000000u,   // follows: picture lists
};

// Longest option text that the option readers accept.
#define DL_DATA_OPTION_TEXT_MAX 256
// Room for dl_data_option_string of every bit (words and blanks).
#define DL_DATA_OPTION_STRING_SIZE 256

// Pattern-mode characters (bit 0x2000000): dl_wildcards of dlprscrt.h.
union dl_wildcards;

// Product date/time format: one flag per component, lowest bit first. A
// value of the product date/time types holds exactly the components whose
// flags are set, in this order, two digits each.
typedef struct dl_data_qvl_dt_fmt {
  unsigned char cc : 1;  // century
  unsigned char yy : 1;  // year of century
  unsigned char mm : 1;  // month
  unsigned char dd : 1;  // day
  unsigned char hh : 1;  // hour
  unsigned char nn : 1;  // minute
  unsigned char ss : 1;  // second
  unsigned char ff : 1;  // fraction
} dl_data_qvl_dt_fmt_t;
static_assert(sizeof(dl_data_qvl_dt_fmt_t) == 1, "the format is one byte");

// The same flags as bit values of the format byte.
enum dl_data_fmt_bits {
  DL_DATA_FMT_BIT_CC = 0x01,
  DL_DATA_FMT_BIT_YY = 0x02,
  DL_DATA_FMT_BIT_MM = 0x04,
  DL_DATA_FMT_BIT_DD = 0x08,
  DL_DATA_FMT_BIT_HH = 0x10,
  DL_DATA_FMT_BIT_NN = 0x20,
  DL_DATA_FMT_BIT_SS = 0x40,
  DL_DATA_FMT_BIT_FF = 0x80,
};

// Components numbered from the century up (start of a format span).
typedef enum dl_data_fmt_e {
  DL_DATA_FMT_NONE = 0,
  DL_DATA_FMT_CC = 1,
  DL_DATA_FMT_YY = 2,
  DL_DATA_FMT_MM = 3,
  DL_DATA_FMT_DD = 4,
  DL_DATA_FMT_HH = 5,
  DL_DATA_FMT_NN = 6,
  DL_DATA_FMT_SS = 7,
  DL_DATA_FMT_FF = 8,
} dl_data_fmt_e;

typedef union dl_data_formats {
  int8_t i;
  uint8_t ui;
  dl_data_qvl_dt_fmt_t fmt;
} dl_data_formats_t;
static_assert(sizeof(dl_data_formats_t) == 1, "a format union is one byte");

// Room for the text of a format byte ("YYYYMMDDHHNNSSFF" and a NUL).
#define DL_DATA_FMT_TEXT_SIZE 17

// The working area of one conversion, parse or comparison; built by
// dl_data_init_globals and handed to the date routines.
typedef struct dl_data_globals {
  dl_data_t work_to;    // private target: built here for a misaligned target
  dl_data_t work_from;  // private source: aligned or byte-swapped copy
  dl_data_formats_t formats[2];  // source and target format bytes
  dl_data_formats_t* infmt;      // the source format in use (formats[0])
  dl_data_formats_t* outfmt;     // the target format in use (formats[1])
  int16_t infmt_len;             // characters of the formatted components: 2 each
  int16_t outfmt_len;
  dl_data_fmt_e infmt_start;     // first component present
  dl_data_fmt_e outfmt_start;
  uint8_t century_threshold;     // two-digit years below it are in the 2000s
  bool use_threshold;            // whether the threshold applies
  uint32_t* data_length;         // where the result's data length goes, or null
  union dl_wildcards* wildcards;  // pattern-mode characters, or null
  int intz;                      // source time zone; -3 none given
  int outtz;                     // target time zone; -3 none given
  int* inpics;                   // caller's source picture list, or null
  int* outpics;                  // caller's target picture list, or null
  int* date_pics;                // pictures that write dates as text
  int* time_pics;                // ... times
  int* datetime_pics;            // ... datetimes
} dl_data_globals_t;

// ---------------------------------------------------------------------------
// Process-wide defaults read by dl_data_init (read-only once it has run).

// The process defaults; valid after dl_data_init.
typedef struct dl_data_defaults {
  uint8_t century_threshold;  // 50 unless VORQUAL_CENTURY_THRESHOLD says 0 to 99
  bool use_threshold;         // set when VORQUAL_CENTURY_THRESHOLD was taken
  bool oracle_century;        // DL_ORACLE_YEAR_DISPLAY is "YYYY" or "CCYY"
  int* date_pics;             // default picture lists (growable arrays of
  int* time_pics;             // handle 2), null when the environment
  int* datetime_pics;         // gives none
} dl_data_defaults_t;

extern "C" {

// ---------------------------------------------------------------------------
// Type names, classes, properties and lengths.

// The code of a type name (case and runs of blanks do not matter), or
// DL_CONV_UNKNOWN_TYPE.
int32_t dl_data_number(const char* token);
// Full, abbreviated and proper-case names; "UNKNOWN"/"Unknown" for unknown codes.
const char* dl_data_token(int32_t datatype);
const char* dl_data_token_abbr(int32_t datatype);
const char* dl_data_token_proper(int32_t datatype);
// Name of a class ("BINARY", "CHARACTER" ...), "UNKNOWN" for others.
const char* dl_data_class_token(int32_t dataclass);

// Class (DL_CLASS_*), subclass, integer class (300, 400) and scope bits of a
// code; DL_CONV_UNKNOWN_TYPE where the code has none. The subclass of an
// unknown code is the code itself.
int dl_datatype_class(int datatype);
int dl_datatype_subclass(int datatype);
int dl_datatype_intclass(int datatype);
int dl_datatype_scope(int32_t datatype);

// Yes/no properties of a code: 1 or 0 (0 for unknown codes).
int dl_datatype_needs_quotes(int datatype);
int dl_datatype_needs_padding(int datatype);
int dl_datatype_needs_syntax_length(int datatype);
int dl_datatype_needs_data_length(int datatype);
int dl_datatype_has_data_length(int datatype);
int dl_datatype_supports_pseudo_NULL(int datatype);
int dl_datatype_supports_format(int datatype);
int dl_datatype_supports_timezone(int datatype);
// 1 when a value's bytes depend on the machine's byte order.
int dl_datatype_endian_sensitive(int datatype, int length);

// Default length (0: the type has none), or DL_CONV_UNKNOWN_TYPE.
int dl_datatype_default_length(int datatype);
// 0 when the length is valid for the code, DL_CONV_BAD_LENGTH when not,
// DL_CONV_UNKNOWN_TYPE for an unknown code.
int dl_data_validate_length(int datatype, int length);
// The data length of the value at ptr: 0, DL_CONV_NULL_POINTER or
// DL_CONV_NO_DATA_LENGTH (kept outside the value). A STRING without NUL
// within length gives DL_CONV_NOT_STRING, a prefix beyond the value too.
int dl_data_data_length(const void* ptr, int datatype, int length, uint32_t* data_length);
// The data length that a NULL value of the type has.
uint32_t dl_data_data_length_NULL(int32_t datatype, int32_t length);
// 1 when the value at ptr must be copied to aligned storage before its
// fields are read, else 0. A null ptr needs it except for byte-wise forms.
int dl_data_needs_alignment(const void* ptr, int datatype, int length);

// Column usages: the usage of a name or DL_CONV_UNKNOWN_USAGE; the names.
int32_t dl_data_usage_number(const char* token);
const char* dl_data_usage_token(int32_t usage);
const char* dl_data_usage_token_abbr(int32_t usage);

// List the type-name and usage-name lookup tables on the terminal, in pages
// of `length` lines for a terminal `width` characters wide.
void dl_data_print_datatypes(int length, int width);
void dl_data_print_usages(int length, int width);

// ---------------------------------------------------------------------------
// Conversion options, formats and the working area.

// The bit of one option word, or DL_CONV_BAD_OPTION.
int32_t dl_data_option_number(const char* token);
// The word of a single bit, or "INVALID OPTION!".
const char* dl_data_option_token(uint32_t option);
// The words of a set of bits, separated by blanks, into option_string
// (DL_DATA_OPTION_STRING_SIZE bytes); returns option_string.
char* dl_data_option_string(uint32_t option, char* option_string);
// The bits of an option text: 0 or DL_CONV_BAD_OPTION, the bits in *options.
int32_t dl_data_option_value(const char* option_string, uint32_t* options);
// The full text of options with the values of the valued words.
// option_string must hold DL_DATA_OPTION_STRING_SIZE bytes plus the picture
// texts; returns option_string.
char* dl_data_full_option_string(uint32_t options, char* option_string,
                                 dl_data_qvl_dt_fmt_t* format, uint8_t century_threshold, int* tz,
                                 int** pics);
// Parses a full option text into bits and the values of the valued words;
// every output but options may be null. 0 or a negative code.
int32_t dl_data_full_option_value(const char* option_string, uint32_t* options,
                                  uint32_t input_or_output, dl_data_qvl_dt_fmt_t* qvl_format,
                                  uint8_t* century_threshold, int* tz, int** pics);

// Initialises the data layer once per process (environment defaults).
void dl_data_init(void);
// The process defaults (initialising first when needed).
const dl_data_defaults_t* dl_data_get_defaults(void);
// Sets a working area to its initial values with the process defaults.
void dl_data_init_globals(dl_data_globals_t* globals);
// Completes one side of a working area's format: the source side when
// option is DL_DATA_OPT_INFMT, else the target side.
void dl_data_get_fmt(int datatype, int length, int option, dl_data_globals_t* globals);
// The text of a format byte into format (DL_DATA_FMT_TEXT_SIZE bytes); 0.
int dl_qvl_dt_fmt_to_str(char* format, const dl_data_qvl_dt_fmt_t* dt_fmt);
// Reads a format text: the offset of its leading marker, or -1.
int dl_str_to_qvl_dt_fmt(dl_data_qvl_dt_fmt_t* dt_fmt, const char* format);

// ---------------------------------------------------------------------------
// Numbers as text.

// Checked integer readers: 0, DL_CONV_TOO_LARGE or DL_CONV_BAD_NUMBER.
int32_t dl_data_base_strtoi(const char* string, int* i, int base);
int32_t dl_data_base_strtoui(const char* string, unsigned int* u, int base);
int32_t dl_data_base_strtoi64(const char* string, int64_t* i, int base);
int32_t dl_data_base_strtoui64(const char* string, uint64_t* u, int base);
int32_t dl_data_strtoi(const char* string, int* i);
int32_t dl_data_strtoui(const char* string, unsigned int* u);
int32_t dl_data_strtoi64(const char* string, int64_t* i);
int32_t dl_data_strtoui64(const char* string, uint64_t* u);
int32_t dl_data_oct_strtoi(const char* string, int* i);
int32_t dl_data_hex_strtoi(const char* string, int* i);
// Checked float readers (the special NaN and infinity words included).
int32_t dl_data_strtod(const char* string, double* d);
int32_t dl_data_strtof(const char* string, float* f);
// True when the text is a special NaN or infinity word; the value is stored.
bool dl_data_qvl_strtod(const char* c, double* d);
// An integer in a base (2 to 36) into size bytes: 0, DL_CONV_TOO_LARGE or
// DL_CONV_BAD_LENGTH.
int32_t dl_data_base_i64tostr(int64_t i, char* string, int size, int base);

// Normalises a typed-in number of 1 to 32 characters: blanks and commas are
// skipped; a sign, one decimal point, one exponent and the words "#IND",
// "#QNAN", "#INF", "INF", "INFINITY", "NAN", "NAN(IND)", "NAN(SNAN)" are
// kept. `to` receives the terminated text (room for from_size + 1
// characters), *subclass 400 for an unsigned integer, 300 for a negative one,
// 600 for a real number. 0, DL_CONV_BAD_NUMBER or DL_CONV_NULL_POINTER.
int32_t dl_data_parse_number(const char* from, int32_t from_size, char* to, int32_t* subclass);

// Room that the writers' output buffers must have.
#define DL_DATA_NUMBER_TEXT_SIZE 48
// An integer of class 300/400 (or their sized kinds) as text for a target
// of to_size characters; its length in *f.
int32_t dl_data_int_size_sprint(void* input, int32_t from_class, int32_t from_size, char* to,
                                int32_t to_size, int32_t o, int32_t* f);
// A float of 4 or 8 bytes as text for a target of to_size characters; its
// length (sign included) in *f.
int32_t dl_data_float_size_sprint(void* input, int32_t input_size, char* to, int32_t to_size,
                                  int32_t o, int32_t* f);

// ---------------------------------------------------------------------------
// Conversion steps.

int32_t dl_data_target_size(int32_t from_size, int32_t to_size, int32_t options);
int32_t dl_data_format_character(const char* from, int32_t from_size, char* to, int32_t to_size,
                                 int32_t o, int32_t to_type, uint32_t* data_length);
int32_t dl_data_format_number(void* input, int32_t input_size, char* to, int32_t to_size,
                              int32_t o, int32_t to_type, uint32_t* data_length);
int32_t dl_data_overflow_fill(void* to, int32_t to_size, int* err, uint32_t* data_length);
int32_t dl_data_itoi(void* from, int32_t from_type, int32_t from_size, void* to, int32_t to_type,
                     int32_t to_size);
int32_t dl_data_atoi(char* input, int32_t from_class, dl_data_t* to, int32_t to_type,
                     int32_t to_size);
int32_t dl_data_int_int_size(void* from, int32_t from_type, int32_t from_size, int32_t to_type,
                             int32_t to_size);
int32_t dl_data_float_int_size(double d, int32_t to_type, int32_t to_size);
int32_t dl_data_float_size(double d, int32_t to_size);
int32_t dl_data_parse_boolean(const char* from, int32_t from_size, bool* to);
int32_t dl_data_unicode_convert(char* in, int32_t from_size, char* out, int32_t to_size,
                                int32_t direction);
int32_t dl_data_unicode_strlen(char* str);
double dl_data_qvl_coordinate_convert(double* decimal_value, int direction);

// ---------------------------------------------------------------------------
// Byte order and row identifiers.

void dl_data_flip(const void* from, void* to, int32_t size);
int dl_data_datatype_flip(const void* src, int src_type, int src_length, void* target);
int32_t dl_data_oracle_rowid_convert(dl_data_ora_rowid_t* rowid, char* c, int32_t* char_size,
                                     int32_t direction);
int32_t dl_data_rms_rowid_convert(dl_data_rms_rowid_t* rowid, char* c, int32_t* char_size,
                                  int32_t direction);
int dl_data_compress_ora_rowid(void* full_rowid, void* comp_rowid);
int dl_data_uncompress_ora_rowid(void* full_rowid, void* comp_rowid);

// ---------------------------------------------------------------------------
// Routines of the conversion and boundary-value units that callers of this
// header use.

// Writes the pseudo-NULL of the type into length bytes of value. 0, or
// DL_CONV_NULL_POINTER. (An interim form lives in dldata.cpp, defined weak,
// until the boundary-value unit defines it.)
int32_t dl_data_mimic_NULL(void* value, int32_t datatype, int32_t length);

// Converts the value (from_ptr, from_type, from_size) into (to_ptr, to_type,
// to_size) under the option bits; the further pointer arguments that the
// bits announce follow `options`. 0, DL_CONV_OVERFLOW_FILLED when OVRFL
// filled the target with '#', or a negative DL_CONV_* code. Defined by the
// conversion unit (dldatacr).
int32_t dl_data_convert(const void* from_ptr, int32_t from_type, int32_t from_size, void* to_ptr,
                        int32_t to_type, int32_t to_size, int32_t options, ...);

}  // extern "C"

#endif
