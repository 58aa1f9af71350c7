// Keyword-search criteria: the code set of criteria trees, the parse front
// end dl_parse_criteria with its tree builders and error routine, the tree
// queries, the formatter and the tree printers; and the qualification helpers
// that split a criteria text, format one term as a QUALIFY condition fragment
// and tell which characters of a value are wildcards or must be quoted.
// Any thread may call the front end, formatter, printers and helpers; the
// builders and dlpc_yyerror run only inside one parse, on its thread, and
// touch only that parse's record and parse handle.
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

#include "dlcommon.h"

// Criteria codes: token codes of the criteria scanner and grammar and node
// codes of criteria trees are one set. Single characters keep their own code;
// the named codes follow from 258. This enum is the one definition: the
// grammar declares the same numbers and its generated header skips its own
// copy of the enum because DLPC_YYTOKENTYPE is defined here.
#ifndef DLPC_YYTOKENTYPE
#define DLPC_YYTOKENTYPE
enum dlpc_yytokentype {
  DLPC_YYEMPTY = -2,
  DLPC_YYEOF = 0,
  DLPC_YYerror = 256,
  DLPC_YYUNDEF = 257,
  DLPC_RW_ALL_KEYWDS = 258,
  DLPC_RW_ALL_ROWS = 259,
  DLPC_RW_AND = 260,
  DLPC_RW_BEFORE = 261,
  DLPC_RW_BETWEEN = 262,
  DLPC_RW_CONTAINS = 263,
  DLPC_RW_DISTANCE = 264,
  DLPC_RW_EMPTY = 265,
  DLPC_RW_EXCLUSIVE = 266,
  DLPC_RW_FALSE = 267,
  DLPC_RW_FILE = 268,
  DLPC_RW_FORMS = 269,
  DLPC_RW_IN = 270,
  DLPC_RW_KEYBASE = 271,
  DLPC_RW_MISSPELLINGS = 272,
  DLPC_RW_NEAR = 273,
  DLPC_RW_NOT = 274,
  DLPC_RW_QVLID = 275,
  DLPC_RW_QVLSI = 276,
  DLPC_RW_OR = 277,
  DLPC_RW_PHONETIC = 278,
  DLPC_RW_PROXIMITY = 279,
  DLPC_RW_SEGMENT = 280,
  DLPC_RW_SPELLCHECK = 281,
  DLPC_RW_STOPWORDS = 282,
  DLPC_RW_SYNONYMS = 283,
  DLPC_RW_TRUE = 284,
  DLPC_COMPOSITE = 285,
  DLPC_GE = 286,
  DLPC_GT = 287,
  DLPC_LE = 288,
  DLPC_LT = 289,
  DLPC_NE = 290,
  DLPC_SPACE = 291,
  DLPC_DOUBLE_QUOTED_KEYWORD = 292,
  DLPC_IDENTIFIER = 293,
  DLPC_SINGLE_QUOTED_KEYWORD = 294,
  DLPC_STRING = 295,
  DLPC_COMMENT = 296,
  DLPC_DOUBLE_QUOTED_STRING = 297,
  DLPC_FIELD_NUM = 298,
  DLPC_FLOAT = 299,
  DLPC_INTEGER = 300,
  DLPC_KEYWORD = 301,
  DLPC_SINGLE_QUOTED_STRING = 302,
  DLPC_WILDCARD_KEYWORD = 303,
};
typedef enum dlpc_yytokentype dlpc_yytoken_kind_t;
#endif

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

// ---- Criteria trees and the parse front end ----

struct dl_node;
typedef struct dl_node dl_node_t;
struct dl_yyltype;

// The state of one criteria parse: on the stack of dl_parse_criteria, reached
// by the scanner (its extra), the builders and the grammar actions.
typedef struct dlpc_lex {
  dl_status_t* status;             // the caller's status, filled by dlpc_yyerror
  int handle;                      // parse handle: every node and text of the tree
  const dl_wildcards_t* wildcards; // the wildcard set in force, or null
  int tokcls;                      // class of the last token (selects the message)
  char token_text[256];            // text of the last token, for error reports
  char function_text[256];         // the last function word as typed
  const char* buffer;              // the criteria text
  int position;                    // index of the last character read; -1 before
  int eof;                         // -1 once the terminating NUL was read
  int space_token;                 // DLPC_SPACE while a significant blank is pending
  int space_length;                // length of the pending blank run
  int end_kwd;                     // 1 when the last token can end an item
  int save_tokcls;                 // class kept at the '(' of proximity options
  dl_node_t* treetop;              // the finished tree
  int yyhandle;                    // the scanner's own memory handle (its buffers)
  int yydebug;                     // trace switch of this parse
  char debug_buffer[1024];         // scratch text of the parser trace
  int last_token;                  // code of the last token returned by the scanner
} dlpc_lex_t;

// Thrown by dlpc_yyerror once the status is filled, caught by
// dl_parse_criteria. The generated scanner and parser hold no objects with
// destructors, so unwinding through them only abandons their stacks.
struct dlpc_parse_error {
  int error;  // the message number placed in the status
};

// The option string of dl_parse_criteria and the formatter holds at most
// this many characters.
#define DLPC_MAX_OPTIONS 256

extern "C" {
// Parses criteria into a tree on the parse handle *handle (a new "BLOCKMGMT"
// handle when *handle is 0, returned also after a failure; the caller deletes
// it). options: "" or YYDEBUG. wildcards may be null. Returns 0 or the
// status's message number; *node is the root or null.
int dl_parse_criteria(const char* criteria, const char* options, dl_status_t* status,
                      const dl_wildcards_t* wildcards, int* handle, dl_node_t** node);
// Token name ("DLPC_RW_AND"), and the word the formatter writes ("AND"), of a
// code; "<undefined>" and "#undefined#" for an unknown code.
const char* dl_print_criteria_token(int code);
const char* dl_print_criteria_word(int code);
// 1 for the leaf codes (292 to 295, 299 to 301, 303).
int dl_criteria_node_is_terminal(int code);
// 1 when two trees are the same; texts compared without regard to case when
// case_insensitive is non-zero.
int dl_are_criteria_nodes_same(const dl_node_t* node1, const dl_node_t* node2,
                               int case_insensitive);

// Builders of the grammar actions: the scanner handle first, the grammar
// source and line last. An allocation failure ends the parse ("Out of memory!").
dl_node_t* dlpc_iadd_leaf(void* yyscanner, int type, char* sval, const char* file, int line);
dl_node_t* dlpc_iadd_node(void* yyscanner, int op, dl_node_t* left, dl_node_t* right,
                          const char* file, int line);
char* dlpc_istrdup(void* yyscanner, const char* s, const char* file, int line);
char* dlpc_ichar_to_string(void* yyscanner, int c, const char* file, int line);
// Joins the texts of the present nodes into the first present one.
dl_node_t* dlpc_iconcat_strings(void* yyscanner, dl_node_t* s1, dl_node_t* s2, dl_node_t* s3,
                                const char* file, int line);
// A number used as a word: its text becomes its value (left.s = str).
dl_node_t* dlpc_ntoa(dl_node_t* np);
// Removes the surrounding quotes of the leaf's text in place.
dl_node_t* dlpc_strip_quotes(dl_node_t* np);
// Reports a scanner, builder or parser error into the parse's status and
// throws dlpc_parse_error to dl_parse_criteria. Never returns.
[[noreturn]] void dlpc_yyerror(const struct dl_yyltype* location, void* yyscanner,
                               const char* format, ...);

// Scanner memory on the record's yyhandle.
void* dlpc_ialloc(void* yyscanner, size_t size, const char* file, int line);
void* dlpc_irealloc(void* yyscanner, void* ptr, size_t size, const char* file, int line);
void dlpc_ifree(void* yyscanner, void* ptr, const char* file, int line);
// Next raw character of the criteria, 0 at its end; push-back (0 steps the
// read position back by one character and restarts the scanner).
int dlpc_yyinput(void* yyscanner);
void dlpc_yyunput(int c, void* yyscanner);
// Common tails of the scanner's rules.
int dlpc_process_token(void* yyscanner, int token, int tokcls);
int dlpc_process_space(void* yyscanner);
int dlpc_gather_string(void* yyscanner, int delimiter);

// ---- Formatter and printers ----
// Writes a tree as criteria text at *offset of *buffer (capacity *size,
// grown with dl_mem_irealloc on handle 2, or 3 with OVERHEAD); *offset ends
// one past the NUL. Options: UNFORMATTED, PAGEWIDTH=n, CONTINUATION=c,
// RESERVEDWORDS=UPPER|LOWER, INDENT=n, OVERHEAD, PROXIMITY, PHRASES, NO_QUOTES.
int dl_format_criteria_tree(const dl_node_t* node, const char* options, int* size, int* offset,
                            char** buffer, dl_status_t* status);
// Parses and formats in one call; nothing is written when the parse fails.
int dl_format_criteria(const char* criteria, const char* options,
                       const dl_wildcards_t* wildcards, int* size, int* offset, char** buffer,
                       dl_status_t* status);
// The one-line text of a node; buffer must hold the node's text and 35 more.
char* dl_print_criteria_node(const dl_node_t* node, char* buffer);
// Bounded form of the node line: at most size - 1 characters and a NUL.
char* dlpc_node_line(const dl_node_t* node, char* buffer, size_t size);
// Draws a tree sideways; options exactly one of TRACE, WRITE, PRINT.
int dl_print_criteria_tree(int handle, const char* options, const dl_node_t* node,
                           dl_status_t* status);
}

// ---- Generated scanner and parser ----
// The scanner is reentrant with bison-bridge and bison-locations, prefix
// dlpc_yy and extra-type dlpc_lex*; the parser is pure with the parameter
// void* yyscanner.
int dlpc_yylex_init_extra(dlpc_lex_t* record, void** scanner);
int dlpc_yylex_destroy(void* scanner);
void dlpc_yyset_debug(int flag, void* scanner);
dlpc_lex_t* dlpc_yyget_extra(void* scanner);
struct dl_yyltype* dlpc_yyget_lloc(void* scanner);
int dlpc_yyparse(void* yyscanner);
// The parser trace: the switch of the parse, and a node's line.
int* dlpc_yy_debug_flag(void* scanner);
void dlpc_yy_trace_node(void* scanner, const dl_node_t* node);
// Kept for callers that set it; every parse traces by its record's yydebug.
extern int dlpc_yydebug;

#endif
