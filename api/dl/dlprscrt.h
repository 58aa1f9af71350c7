// Qualification criteria: splitting a criteria text into its leading
// operator, negation and comparison, formatting one term as a QUALIFY
// condition fragment, and the character and word tests that tell which
// characters of a criteria value are wildcards or must be quoted.
// Pure functions over the caller's texts; any thread may call them.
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

#include <cstddef>

// Criteria codes of the leading operator and negation.
enum {
  DLPC_RW_AND = 260,
  DLPC_RW_NOT = 274,
  DLPC_RW_OR = 277,
};

extern "C" {
// Removes parentheses that enclose the whole text, repeatedly, in place; a
// text cut for display (ending "...") loses only its opening '('. The
// number of pairs removed.
int dlpc_remove_outer_parens(char* text);
// Splits a criteria text: leading AND or OR, NOT (or "<>") of the first term,
// the leading comparison (SQL node codes: 800 none, 802 <, 803 <=, 804 >,
// 805 >=, 286 BETWEEN, 390 IN) and whether an interior operator follows.
// crit_arg (strlen(criteria) + 1 bytes, or null) receives the rest.
void dl_parse_qualify_criteria(const char* criteria, int* leading_op, int* leading_not,
                               int* leading_relop, int* interior_op, char* crit_arg);
// Formats one qualification term: ipo (9 bytes) the prefix ("and not "),
// crit the condition fragment (" >= 5", " in ('x','y')"). The words AND, OR
// and AND_NOT are taken out of options (may be null). Returns 0, or, when
// the fragment and its NUL do not fit crit_size, the size needed (crit is
// then empty). 2 * strlen(criteria) + 32 bytes always suffice.
size_t dl_format_qualify_criteria(const char* criteria, char* options, int qualify_mode,
                                  int datatype, bool is_literal, char* ipo, char* crit,
                                  size_t crit_size);
// True when the whole string is a reserved word of the mode's criteria
// language (any case).
bool dl_is_qualify_reserved(const char* string, int qualify_mode);
// True when the string, after any opening parentheses, starts with a
// function whose arguments are single-quoted ("FILE(", "NEAR(" ...).
bool dl_is_qualify_squote_function(const char* string);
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
