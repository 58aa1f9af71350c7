// Character and word tests of qualification criteria: which characters of a
// criteria value are wildcards or must be quoted, and whether a value is a
// file reference. Pure functions; any thread may call them.
#ifndef VORQUAL_DLPRSCRT_H
#define VORQUAL_DLPRSCRT_H

// Qualify modes.
enum {
  DL_QUALIFY_PARSER = 1,   // the criteria language
  DL_QUALIFY_QVLFIND = 2,  // the find engine's own syntax
  DL_QUALIFY_VK_FIND = 3,  // the index kernel's find
};

// The wildcard set in force; a NUL entry matches nothing.
typedef union dl_wildcards {
  struct {
    char any_char;      // matches any run
    char single_char;   // matches any one character
    char single_digit;  // matches any one digit
    char null_terminator;
  };
  char wildcards[4];
} dl_wildcards_t;
static_assert(sizeof(dl_wildcards_t) == 4, "the wildcard set is four characters");

extern "C" {
// True when the string starts with '$' or '&', or, in mode 1, starts (any
// case) with "QVLID(", "FILE(", "SEGMENT('" or "SEGMENT(\"".
bool dl_is_qualify_filename(const char* string, int qualify_mode);
// True when c is the any-characters or single-character wildcard, or the
// single-digit one in any mode but 3.
bool dl_is_qualify_wildcard(char c, const dl_wildcards_t* wildcards, int qualify_mode);
// True when the character at `position` must be quoted in criteria text.
bool dl_is_qualify_special(const char* string, int position, bool quote_wilds, int qualify_mode,
                           const dl_wildcards_t* wildcards);
}

#endif
