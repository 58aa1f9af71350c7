// Value conversion between any two data types, the product date/time parser,
// the table value scrambler and the transport buffer cipher, value categories
// for automatic column typing, unique keys and time stamps, and the SQL date
// functions. Any thread may call these routines: conversions keep their state
// in the call (and per-thread national scratch buffers); the scrambler's key
// cache is guarded by Dl_data_encrypt_mtx and its built entries never change.
// Failures are negative data error codes (DL_CONV_*), except dl_encrypt and
// dl_decrypt, which fill a status.
#ifndef VORQUAL_DLDATACR_H
#define VORQUAL_DLDATACR_H

#include <stdarg.h>
#include <stdint.h>
#include <time.h>

#include "dlcommon.h"
#include "dldata.h"

// ---------------------------------------------------------------------------
// Scrambler key entry. The four tables are a function of the key alone and
// must never change: files enciphered with them stay readable only as long
// as the construction stays the same.
//
// This is obfuscation, not encryption: the 32-bit key is stored beside the
// data it scrambles, and the substitution keeps every character in its
// class. It hides values from a casual look at a file, nothing more.
typedef struct dl_data_encrypt {
  int key;       // the key the entry was built for; 0 marks an empty entry
  int method;    // always 0
  time_t created;
  unsigned char encipher[256];    // bytes 1..255 permuted, 0 stays 0
  unsigned char decipher[256];    // inverse of encipher
  unsigned char scramble[256];    // digits, upper and lower letters among themselves
  unsigned char unscramble[256];  // inverse of scramble
} dl_data_encrypt_t;

// Methods and directions of dl_data_encrypt.
enum {
  DL_DATA_ENCRYPT_BYTES = 1,  // length bytes through encipher/decipher
  DL_DATA_ENCRYPT_VALUE = 2,  // one value of its data type, kept valid
  DL_DATA_ENCIPHER = 1,       // any other direction deciphers
};

// One part of a unique key.
typedef struct dl_data_uniq_fmt {
  char used;        // 1: converted before it is appended; else copied
  char* lbuffer;    // the part's value
  char* tbuffer;    // receives the converted value
  int32_t from_dt;
  int32_t from_len;
  int32_t to_dt;
  int32_t to_len;
  uint32_t options;
  dl_data_qvl_dt_fmt_t qvlfmt[2];  // with INFMT / OUTFMT
  unsigned char century_threshold;  // with THRESH
} dl_data_uniq_fmt_t;

// Value categories of dl_data_identify_category.
enum dl_data_category {
  DL_CAT_EMPTY = 1,
  DL_CAT_EMAIL = 2,
  DL_CAT_URL = 3,
  DL_CAT_ZIP9 = 4,
  DL_CAT_ZIP5 = 5,
  DL_CAT_PHONE = 6,
  DL_CAT_PHONE10 = 7,
  DL_CAT_SSN = 8,
  DL_CAT_SSN9 = 9,
  DL_CAT_DATE = 10,
  DL_CAT_TIME = 11,
  DL_CAT_DATETIME = 12,
  DL_CAT_DIGIT_DATE = 13,
  DL_CAT_DIGIT_TIME = 14,
  DL_CAT_DIGIT_DATETIME = 15,
  DL_CAT_DIGIT_DATETIME64 = 16,
  DL_CAT_INTEGER = 17,
  DL_CAT_BIGINT = 18,
  DL_CAT_FLOAT = 19,
  DL_CAT_CLOB = 20,
  DL_CAT_TEXT = 21,
};

// The SQL token number that asks dl_data_round_trunc_date to ROUND.
#define DL_DATA_SQL_ROUND 500

extern "C" {

// ---------------------------------------------------------------------------
// Conversion.

// dl_data_convert with its further arguments in a va_list.
int32_t dl_data_vconvert(const void* from_ptr, int32_t from_type, int32_t from_size, void* to_ptr,
                         int32_t to_type, int32_t to_size, int32_t options, va_list ap);
// Reads the NUL-terminated text into a product date/time value (1098, 1099,
// 1198, 1199, 1298, 1299). 0 or a negative code.
int32_t dl_data_parse(char* from, void* to_ptr, int32_t to_type, int32_t to_size, int32_t options,
                      ...);

// ---------------------------------------------------------------------------
// Scrambling and the buffer cipher.

// Enciphers (direction 1) or deciphers `length` bytes (method 1) or one
// value of `datatype` (method 2) from `from` into `to` (may be the same).
// Returns `to`; null when nothing was written: a null pointer, an unknown
// method, or key 0 (the old meaning, "the current time", could never be
// read back).
void* dl_data_encrypt(const void* from, void* to, int datatype, int length,
                      dl_data_qvl_dt_fmt_t format, int method, int direction, int key);
// The cache entry of a nonzero key, built when needed; null for key 0 or
// when memory is exhausted. The entry stays valid and unchanged for the
// life of the process.
const dl_data_encrypt_t* dl_data_encrypt_key(int key);
// Empties the key cache (entries already handed out stay valid).
void dl_data_encrypt_init(void);

// Adds seconds (negative to subtract) to a date value in place.
int32_t dl_data_add_interval(void* buffer, int datatype, int length, dl_data_qvl_dt_fmt_t format,
                             int64_t seconds);
// Packed decimal, four bits a digit, up to four digits.
int dl_data_htype_add(int a, int b);
int dl_data_convert_from_htype(int a);
int dl_data_convert_to_htype(int a);
// Adds days to a (year, day of year) pair.
void dl_data_julian_add(int* year, int* jdate, int days);

// XXTEA over the 32-bit words of the buffer under four key words, with a
// byte-wise treatment of the tail. No IV and no MAC, and the tail treatment
// leaks key bytes: confidentiality of transported data comes from the
// transport (TLS with per-installation keys), not from this cipher. The wire
// format is fixed. 0 or the status error.
int dl_encrypt(const void* source, size_t length, int options, dl_status_t* status,
               const uint32_t* key, void* target);
int dl_decrypt(const void* source, size_t length, int options, dl_status_t* status,
               const uint32_t* key, void* target);

// ---------------------------------------------------------------------------
// Value categories.

int dl_data_identify_category(const void* buffer, int datatype, int length, bool infer_numeric);
int dl_data_choose_category(int a, int b);
int dl_data_is_email(const char* text);
int dl_data_is_url(const char* text);
int dl_data_is_zipcode(const char* text);
int dl_data_is_phone(const char* text);
int dl_data_is_ssn(const char* text);
int dl_data_is_bigint(const char* text);

// ---------------------------------------------------------------------------
// Unique keys and time stamps.

// Concatenates the parts (a growable array of dl_mem_imarralloc) into
// uniquekey. 0 or the first conversion error.
int dl_data_unique_combine(char* uniquekey, dl_data_uniq_fmt_t** uniq_fmt);
// The current time into buf under the format text: 0, or 1 on failure.
int dl_data_timestamp(void* buf, int datatype, int length, const char* format);
// The value as text into `to` ("Data Conversion Error" when it cannot be
// converted); returns `to`.
char* dl_data_timestamp_string(const void* from, int from_type, int from_length, char* to,
                               int to_length);

// ---------------------------------------------------------------------------
// SQL date functions. Units: an ANSI unit (DL_PIC_DAY ... DL_PIC_YEAR) or,
// when that is 0, a picture unit (DL_PIC_F, DL_PIC_Q, DL_PIC_W, DL_PIC_Z).

int32_t dl_data_extract(const void* datetime, int type, int length,
                        dl_data_qvl_dt_fmt_t* qvl_fmt, uint8_t century_threshold, int ansi_field,
                        const int* pics, void* extracted_value, int* null_indicator);
int32_t dl_data_compare_dates(const void* datetime1, int type1, int length1, const void* datetime2,
                              int type2, int length2, dl_data_qvl_dt_fmt_t* qvl_fmt,
                              uint8_t century_threshold, int ansi_field, int pic_field,
                              int32_t* compare_value);
int32_t dl_data_calc_date(const void* datetime, int type, int length, int value,
                          dl_data_qvl_dt_fmt_t* qvl_fmt, uint8_t century_threshold,
                          int ansi_field, int pic_field, int return_datatype, int return_length,
                          void* calc_value);
int32_t dl_data_round_trunc_date(const void* datetime, int type, int length, int keyword,
                                 dl_data_qvl_dt_fmt_t* qvl_fmt, uint8_t century_threshold,
                                 int pic_field, int return_datatype, int return_length,
                                 void* value);
// The unit of an Oracle ROUND/TRUNC format word, or DL_CONV_BAD_PICTURE.
int32_t dl_data_ora_round_trunc_datepic(const char* token);

}  // extern "C"

// Shared by the conversion and comparison units (not part of the C API).
// Grows a per-thread work buffer of handle 3 to at least need bytes.
bool dl_data_grow_buffer(char** buf, size_t* size, size_t need);
// Whether a type holds national (two-byte) characters.
bool dl_data_is_national(int type);

#endif
