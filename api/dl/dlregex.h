// Regular expressions for the SQL functions REGEXP_LIKE, REGEXP_POSITION,
// REGEXP_SUBSTRING and REGEXP_REPLACE: a compiled pattern kept on a memory
// handle for the life of a request, and the four operations on byte strings.
// One thread at a time per handle; distinct handles are independent.
#ifndef VORQUAL_DLREGEX_H
#define VORQUAL_DLREGEX_H

#include "dlcommon.h"

struct dl_regex_internal;  // the compiled expression and its flags

typedef struct dl_regex {
  const char* pattern;           // the pattern given at creation, not copied
  dl_regex_internal* internal;
} dl_regex_t;

// Creates the handle on memory handle mem_block and compiles the
// NUL-terminated pattern; a null pattern leaves the expression to
// dl_regex_assign_pattern. flags (may be null), one character each: c case
// sensitive (default), i case insensitive, m multi-line (^ and $ also at line
// ends), n the dot also matches a line end. Deleting the memory handle
// releases the handle and its expression.
int dl_regex_init(const char* pattern, const char* flags, int mem_block, dl_regex_t** regex,
                  dl_status_t* status);

// Compiles pattern_length bytes of pattern into the handle.
int dl_regex_assign_pattern(dl_regex_t* regex, const char* pattern, int pattern_length,
                            dl_status_t* status);

// Strings are byte strings of the given length, not NUL-terminated.
// Positions and occurrences count from 1; a start below 2 is the beginning,
// a start past the end is the end. Occurrence 0 is the first match (every
// match for replace); n the n-th match from start.

// *match: the whole string matches.
int dl_regex_like(dl_regex_t* regex, const char* string, int string_length, bool* match,
                  dl_status_t* status);

// *position: the wanted match's first character (return_option 0) or the one
// after it (return_option 1); 0 without such a match.
int dl_regex_position(dl_regex_t* regex, const char* string, int string_length, int start,
                      int occurrence, int return_option, int* position, dl_status_t* status);

// Copies the wanted match to output (no terminator), its length to bufflen.
// A match longer than output_size fills output and sets the warning
// DL_BUFFER_TOO_SMALL with info the match length. Without a match *match is
// false and bufflen is not set.
int dl_regex_substring(dl_regex_t* regex, const char* string, int string_length, int start,
                       int occurrence, char* output, int output_size, bool* match,
                       dl_status_t* status);

// Writes the string with the wanted match (or every match) replaced by the
// Perl-format replacement ($1, $&, $$ ...; null means empty) to output (no
// terminator), the bytes written to bufflen. A result longer than
// output_size fills output and sets the warning DL_BUFFER_TOO_SMALL with
// info the full length.
int dl_regex_replace(dl_regex_t* regex, const char* string, int string_length,
                     const char* replacement, int start, int occurrence, char* output,
                     int output_size, dl_status_t* status);

// Turns an SQL replacement text into the format dl_regex_replace takes: a $
// becomes $$, a backslash before a digit becomes $ (\1 -> $1). Writes a
// terminated text to escaped and returns its length; when that length does
// not fit escaped_size, escaped is left empty and the result is the length
// needed (without the terminator), so a result >= escaped_size means failure;
// -1 for a null text or buffer or a negative length.
int dl_regex_escape_replacement(const char* replacement, int replacement_length, char* escaped,
                                int escaped_size);

#endif
