// String utilities: copying, trimming, quoting, tokens and case; number,
// size and time texts. They work on caller buffers; routines returning a
// static buffer (dl_itoa, dl_html_string, dl_fmt_int ... dl_fmt_bytes) are
// not reentrant (use their _r twins); all others are. The wrapped-text
// printing routines (dl_fmt_vsprintf ... dl_fmt_printf) are serialised by a
// process-wide lock; dl_fmt_buffer and the search-condition tests keep no
// state.
#ifndef VORQUAL_DLUTSTR_H
#define VORQUAL_DLUTSTR_H

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "dlprscrt.h"

// Case codes of dl_which_case and dl_change_case.
enum {
  DL_CASE_NONE = 0,
  DL_CASE_UPPER = 1,
  DL_CASE_LOWER = 2,
  DL_CASE_PROPER = 3,
  DL_CASE_SENTENCE = 4,
  DL_CASE_MIXED = 5,
};

// Caller buffer sizes for the number texts. Fraction digits of the
// abbreviating routines and of dl_fmt_double are capped at
// DL_FMT_MAX_PRECISION (a negative precision counts as 0, except -1 for
// dl_fmt_double), so these sizes always hold the text.
enum {
  DL_FMT_MAX_PRECISION = 30,
  DL_FMT_INT_SIZE = 32,      // grouped 64-bit integer, sign and terminator
  DL_FMT_ABBR_SIZE = 64,     // _abbr and byte-size texts
  DL_FMT_DOUBLE_SIZE = 448,  // dl_fmt_double: 309 digits, 102 commas, sign, fraction
};

// Option bits of dl_fmt_buffer and the wrapped-text printing routines.
enum {
  DL_FMT_OVHD = 0x2,          // grow the buffer on handle 3, not 2
  DL_FMT_ELLIPSIS = 0x4,      // a text cut short ends with "..."
  DL_FMT_MARK_ARROW = 0x8,    // continuation lines begin with ">> "
  DL_FMT_MARK_BAR = 0x10,     // continuation lines begin with "| "
  DL_FMT_MARK_INDENT = 0x20,  // marker right after the initial indent, then the rest
  DL_FMT_BACKSLASH = 0x40,    // a broken line ends with " \"
  DL_FMT_MARGIN = 0x80,       // a right margin of 3 columns
  DL_FMT_PAD = 0x100,         // pad lines with blanks to the page width
  DL_FMT_KEEP_BLANKS = 0x200, // keep leading white space after a break
  DL_FMT_SEMICOLON = 0x400,   // the last line ends with ";"
  DL_FMT_FIXED = 0x800,       // never grow; cut the text, count the rest
};

// Relational operator codes the search-condition tests know.
enum {
  DL_COND_OP_LIKE = 388,      // the two pattern-match operators
  DL_COND_OP_LIKE2 = 418,
  DL_COND_OP_KEYWORD = 800,   // a keyword tested outside a predicate
};

extern "C" {

// Copying, trimming and simple edits. Quote characters are ' and "; outside
// quoted text either opens a run that only the same character closes.
int dl_strncpy(char* to, const char* from, size_t size);  // at most size - 1, terminated
// Ends s at its first semicolon outside quoted text.
void dl_null_terminate(char* s);
void dl_null_to_space(char* s, size_t length);
// Removes trailing " \n\t\b\r\f" from the text (at most len - 1 bytes) and
// zeroes the buffer from the new end through its last byte. The new length,
// -1 for a null string or a size of 0.
int dl_trim(char* str, size_t len);
// Terminates the buffer in its last byte, then drops a final tc.
void dl_strtrim(char* buff, size_t len, char tc);
char* dl_strip_filedir_delimiter(char* path);
char* dl_strip_quotes(char* str, char quote);
char* dl_strip_charset(char* str, char openchar);
char* dl_strip_non_ascii(char* str);
// Puts escape_char before every character of chars_to_escape, in place.
// All or nothing: when the escaped text and its terminator do not fit size
// bytes the string is left unchanged and errno is ENOBUFS (else 0).
char* dl_escape(char* string, size_t size, const char* chars_to_escape, char escape_char);
// Copies size bytes, dropping each carriage return directly followed by a
// line feed; no terminator. The bytes written. `to` may equal `from`.
int dl_ascii(char* to, const char* from, size_t size);
void dl_strupr(char* s);  // outside quoted text only
void dl_strlwr(char* s);
char* dl_itoa_r(int num, char* buf);  // buf: 12 bytes
char* dl_itoa(int num);
int dl_num_digits(int i);

// Searching and position tests (positions count from 0).
char* dl_strnstr(const char* str, const char* set, size_t n);
int dl_in_quotes(const char* str, int pos);  // the quote character or 0
int dl_in_sql_comment(const char* str, int pos);
int dl_in_charset(const char* str, char openchar, int pos);
// The last of the first length bytes equal to c (compared as signed chars).
char* dl_memrchr(const char* s, int c, size_t length);

// Reversed memory operations: the pointers address the LAST byte of each
// region and the work runs towards lower addresses.
void dl_rmemcpy(char* s1, const char* s2, size_t length);
void dl_rmemset(char* s, int c, size_t length);
int dl_rmemcmp(const char* s1, const char* s2, size_t length);

// Tokens: copies the next token from *list into token (room for the longest
// token) and moves *list past it and the delimiters after it. Quoted text
// (backslash escapes honoured) holds delimiters. The token's length.
int dl_strtok(const char** list, char* token, const char* delimiters);

// Packing white space in place: runs outside quoted text become one blank,
// leading white space goes. With `text`, a blank before ! , . ? goes too.
// Stops at the terminator or after length bytes; in the latter case the
// freed tail of the length bytes is filled with blanks.
char* dl_npack(char* str, size_t length, int text);
char* dl_pack(char* str);
char* dl_pack_text(char* str);

// Shell quoting. dl_shell_quote always quotes, so any text reaches a POSIX
// shell as exactly one argument; out needs 5 bytes per input byte plus 3.
int dl_shell_quote(char* out, const char* in);
int dl_shell_unquote(char* out, const char* in);  // out: strlen(in) + 1
// Splits cmdline in place into argv (no null entry added; argv may be null
// to count only). The number of arguments.
int dl_cmdline_to_argv(char* cmdline, char** argv);
// The quoted arguments separated by blanks; the length written.
int dl_argv_to_cmdline(char* cmdline, int argc, const char* const* argv);

// Escape texts (\n, \t, \\, \0 and octal \0ddd ...).
int dl_string_to_character(const char* buf, char* chars, int length);
// chars as escape text; buf needs 5 bytes per character plus 1.
char* dl_character_to_string(const char* chars, int length, char* buf);

// HTML escaping into a static buffer on memory handle 3; null when memory
// ran out (or for a null string).
char* dl_html_string(const char* string);

// Word case.
int dl_which_case(const char* string);
char* dl_change_case(char* string, int requested_case, int honor_quotes);

// Grouped integers: ',' between groups of three digits. The _r forms write
// buf (DL_FMT_INT_SIZE bytes); the others a static buffer each.
char* dl_fmt_int_r(int ix, char* buf);
char* dl_fmt_int(int ix);
char* dl_fmt_uint_r(unsigned int ix, char* buf);
char* dl_fmt_uint(unsigned int ix);
char* dl_fmt_int64_r(int64_t ix, char* buf);
char* dl_fmt_int64(int64_t ix);
char* dl_fmt_uint64_r(uint64_t ix, char* buf);
char* dl_fmt_uint64(uint64_t ix);
char* dl_fmt_off_r(off64_t ix, char* buf);
char* dl_fmt_off(off64_t ix);
// "%.*f" with its integer part grouped; precision -1: up to 10 fraction
// digits without trailing zeros. buf: DL_FMT_DOUBLE_SIZE bytes.
char* dl_fmt_double(double d, int precision, char* buf);

// Abbreviated counts (level '*', K, M, B, F or ' ') and byte sizes (level
// '*', B, K, M, G) into buf of DL_FMT_ABBR_SIZE bytes.
char* dl_fmt_int_abbr(int ix, char level, int precision, char* buf);
char* dl_fmt_uint_abbr(unsigned int ix, char level, int precision, char* buf);
char* dl_fmt_int64_abbr(int64_t ix, char level, int precision, char* buf);
char* dl_fmt_uint64_abbr(uint64_t ix, char level, int precision, char* buf);
char* dl_fmt_bytes_r(off64_t ix, char level, int precision, char* buf);
char* dl_fmt_bytes(off64_t ix, char level, int precision);
// A byte count from a number with an optional unit K, M or G (either case,
// powers of 1,024) and an optional final B. 0 when the text is not a number;
// -1 with errno ERANGE when the count does not fit 64 bits (else errno 0).
off64_t dl_parse_bytes(const char* bytes);

// Durations: the text, then " " and msg when msg is not empty. buffer needs
// 32 bytes plus the length of msg.
char* dl_fmt_clock(double seconds, const char* msg, char* buffer);
char* dl_fmt_usec(int64_t usec, const char* msg, char* buffer);
char* dl_fmt_milliseconds(int ms, const char* msg, char* buffer);
char* dl_fmt_seconds(double seconds, const char* msg, char* buffer);
char* dl_fmt_minutes(double seconds, const char* msg, char* buffer);

// Fixed patterns: ddd-dd-dddd and (ddd)ddd-dddd (buffer 12 and 14 bytes).
// A text shorter than the pattern's digits, and an int that is negative or
// too long, is written as it is.
char* dl_fmt_char_ssn(const char* ssn, char* buffer);
char* dl_fmt_ssn(int ix, char* buffer);
char* dl_fmt_char_phone(const char* phone, char* buffer);
char* dl_fmt_phone(int ix, char* buffer);

// Wrapped text. dl_fmt_buffer lays out `length` characters of msg as lines
// of pagewidth columns and appends them at *offset of *buf (capacity *size),
// growing the buffer on a memory handle unless DL_FMT_FIXED; the written text
// is NUL-terminated. buf null: nothing written, each line counts pagewidth.
// The characters added, counted ones included; *offset advances by them.
// -1 for unusable arguments (errno EINVAL) or when the buffer cannot grow
// (dl_mem_error has the reason); then *buf, *size and *offset are unchanged.
// Indents that would leave a line fewer than two columns of text are reduced.
int dl_fmt_buffer(char** buf, int* size, int* offset, int maxlines, int pagewidth,
                  int initial_indent, int regular_indent, int continued_indent, int options,
                  const char* msg, int length);
// Format (the formatting engine), then lay out as dl_fmt_buffer; a negative
// result of the engine is returned as it is.
int dl_fmt_vsprintf(char** buf, int* size, int* offset, int maxlines, int pagewidth,
                    int initial_indent, int regular_indent, int continued_indent, int options,
                    const char* format, va_list args);
int dl_fmt_sprintf(char** buf, int* size, int* offset, int maxlines, int pagewidth,
                   int initial_indent, int regular_indent, int continued_indent, int options,
                   const char* format, ...) __attribute__((format(printf, 10, 11)));
// Format, lay out and write the text to the file descriptor fd (the _printf
// forms: standard output). The bytes written, or a negative result of
// formatting, layout or writing (errno set). DL_FMT_FIXED is ignored here:
// the layout buffer is the routines' own.
int dl_fmt_vfprintf(int fd, int maxlines, int pagewidth, int initial_indent, int regular_indent,
                    int continued_indent, int options, const char* format, va_list args);
int dl_fmt_fprintf(int fd, int maxlines, int pagewidth, int initial_indent, int regular_indent,
                   int continued_indent, int options, const char* format, ...)
    __attribute__((format(printf, 8, 9)));
int dl_fmt_vprintf(int maxlines, int pagewidth, int initial_indent, int regular_indent,
                   int continued_indent, int options, const char* format, va_list args);
int dl_fmt_printf(int maxlines, int pagewidth, int initial_indent, int regular_indent,
                  int continued_indent, int options, const char* format, ...)
    __attribute__((format(printf, 7, 8)));

// Search-condition tests: whether a search value is one keyword or must be
// parsed into several, one character at a time. translation_table: 256
// characters or null; a character it maps to a blank is a separator.
unsigned char dl_condition_translate(unsigned char in, const unsigned char* translation_table,
                                     bool full);
// A '%' or '_' neither escaped nor inside double quotes.
bool dl_condition_has_like_wildcard(const char* string, char like_escape);
// Whether the character at position (a pointer into string) is special.
bool dl_condition_is_special(const char* string, const char* position, bool quote_wilds,
                             bool for_qualify, bool is_data, int rel_op, int qualify_mode,
                             char like_escape, const dl_wildcards_t* wildcards,
                             const unsigned char* translation_table);
// 0: no parse needed at this character; 1: parse the value into keywords
// here; 2: a comma grouping the digits of a number.
int dl_condition_should_parse(const char* string, const char* position, bool quote_wilds,
                              bool for_qualify, bool is_data, int rel_op, int qualify_mode,
                              char like_escape, const dl_wildcards_t* wildcards,
                              const unsigned char* translation_table);
bool dl_condition_has_multiple_keywords(const char* string);
}

// The character that closes a bracket pair opened by `open` ("[{(<");
// any other character closes itself.
char dl_closing_char(char open);

#endif
