// Data type codes, their classes and alignment, the normaliser of typed-in
// numbers, pseudo-NULL values and the conversion of a value from one type to
// another. Every value is a triple (pointer, type code, length in bytes).
// All routines are pure functions of their arguments; any thread may call
// them. Failures are negative data error codes (DL_CONV_*), never a status.
#ifndef VORQUAL_DLDATA_H
#define VORQUAL_DLDATA_H

#include <stdint.h>
#include <time.h>

#include "vorqual/dlmsgno.h"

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

// Classes of dl_datatype_class.
enum dl_datatype_class_code {
  DL_CLASS_BINARY = 0,  // DEFAULT, MIXED, BOOLEAN, BLOB
  DL_CLASS_CHARACTER = 1,
  DL_CLASS_INTEGER = 3,
  DL_CLASS_FLOAT = 6,
  DL_CLASS_DATE = 10,  // dates, times and datetimes
  DL_CLASS_ROWID = 15,
};

// Conversion option bits. The ones marked "follows" announce a further
// pointer argument of dl_data_convert, read in this order: formats (INFMT,
// OUTFMT share one), THRESH, time zones (INTZ, OUTTZ share one), pictures
// (INPIC, OUTPIC share one), the pattern wildcards, DATALEN.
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
  DL_DATA_OPT_OPT = 0x80000,      // trusted caller: no length validation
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

extern "C" {

// Class of a type code (DL_CLASS_*), or DL_CONV_UNKNOWN_TYPE.
int dl_datatype_class(int datatype);

// 1 when a value of the type at ptr must be copied to aligned storage before
// its fields are read, else 0. With a null ptr: whether the type ever needs
// alignment. Texts and other byte-wise forms never do.
int dl_data_needs_alignment(const void* ptr, int datatype, int length);

// Normalises a typed-in number of 1 to 32 characters: blanks and commas are
// skipped; a sign, one decimal point, one exponent (with its own sign) and
// the words "#IND", "#QNAN", "#INF", "INF", "INFINITY", "NAN", "NAN(IND)",
// "NAN(SNAN)" are kept. `to` receives the terminated text (room for
// from_size + 1 characters, 33 at most), *subclass 400 for an unsigned
// integer, 300 for a negative one, 600 for a real number. 0,
// DL_CONV_BAD_NUMBER or DL_CONV_NULL_POINTER.
int32_t dl_data_parse_number(const char* from, int32_t from_size, char* to, int32_t* subclass);

// Writes the pseudo-NULL of the type into length bytes of value: blanks for
// CHARACTER, blank units for NATIONAL CHARACTER, "0" characters for the
// character date/time forms, zero bytes with pos -1 for INFORMIX DATETIME,
// zero bytes for every other type. 0, or DL_CONV_NULL_POINTER.
int32_t dl_data_mimic_NULL(void* value, int32_t datatype, int32_t length);

// Converts the value (from_ptr, from_type, from_size) into (to_ptr, to_type,
// to_size) under the option bits; the further pointer arguments that the
// bits announce follow `options`. Writes only within to_size bytes and never
// changes the source. 0 on success; DL_CONV_OVERFLOW_FILLED (-1022) when a
// number did not fit and OVRFL filled the target with '#'; otherwise a
// negative DL_CONV_* code and the target is unspecified. Converted now:
// CHARACTER and STRING among themselves and to and from the integer types
// (300 to 303, 400 to 403) and FLOAT/DOUBLE, and those numbers among
// themselves; every other pair gives DL_CONV_NOT_SUPPORTED.
int32_t dl_data_convert(const void* from_ptr, int32_t from_type, int32_t from_size, void* to_ptr,
                        int32_t to_type, int32_t to_size, int32_t options, ...);

}  // extern "C"

#endif
