// Qualified object names (environment, database, table, column and index
// names and their lists), delimited lists with protected delimiters and the
// directive lines of test scripts. Reentrant: every routine works on the
// caller's texts and buffers only (dl_parse_directive also on its status).
#ifndef VORQUAL_DLPARSE_H
#define VORQUAL_DLPARSE_H

#include "dlcommon.h"

// Output buffer sizes: a name part holds at most DL_PARSE_NAME_MAX characters;
// a qualified-name output at most its kind's limit. Each buffer needs room for the NUL.
#define DL_PARSE_NAME_MAX 64
#define DL_PARSE_DBSPEC_MAX 133
#define DL_PARSE_TBLSPEC_MAX 200
#define DL_PARSE_COLSPEC_MAX 267
#define DL_PARSE_IDXSPEC_MAX 267
#define DL_PARSE_OWNERSPEC_MAX 200

// One directive line of a test script, as dl_parse_directive fills it.
typedef struct dl_directive {
  char test_name[66];         // value of TEST
  char section_name[256];     // value of SECTION
  char compare_options[257];  // value of COMPARE
  int compare;
  int end_compare;
  int start_common;           // COMMON
  int end_common;
  int section;
  int end_section;
  int test;
  int end_test;
  int test_cleanup;
  int end_test_cleanup;
  int suspend;
  int resume;
  int quiet;
  int verbose;
  int recover;
} dl_directive_t;

extern "C" {
// Object-name parsers. Each takes the next qualified name off the comma
// list *list, splits it into its parts and moves *list past it and its comma
// (or onto the NUL), also when it fails. Outputs may be null; each is set to
// "" on entry (envspec only when a qualified name is found). Result 0 or a
// message number; they fill no status. The envspec, dbspec, tblspec, colspec
// and idxspec outputs receive the qualified name as written (quotes kept,
// outer blanks, alias and column operation dropped).
int dl_parse_environment(const char** envlist, char* env, char* envspec);
int dl_parse_database(const char** dblist, char* env, char* db, char* dbspec);
int dl_parse_table(const char** tablelist, char* env, char* db, char* tbl, char* part, char* alias,
                   char* tblspec);
int dl_parse_column(const char** columnlist, char* env, char* db, char* tbl, char* part, char* col,
                    char* alias, char* operation, char* colspec);
int dl_parse_index(const char** indexlist, char* env, char* db, char* tbl, char* part, char* idx,
                   char* idxspec);

// One qualified index name of the form [(owner)]tblspec.idx (not a list).
int dl_parse_full_index(const char* full_idx, char* ownerspec, char* tblspec, char* idx);

// Counts the qualified names of a list: 0 with the count, or the first error
// with the count of those parsed before it.
int dl_parse_env_count(const char* envlist, int* count);
int dl_parse_db_count(const char* dblist, int* count);
int dl_parse_table_count(const char* tablelist, int* count);
int dl_parse_column_count(const char* columnlist, int* count);
int dl_parse_index_count(const char* indexlist, int* count);

// The end of the qualified name at *cursor (its comma or the NUL); *cursor
// moves past the comma or onto the NUL. Quotes of either kind protect commas.
char* dl_parse_next_spec(char** cursor);

// Takes the next item of *list: leading white space skipped, the item ends at
// the first `delimiter` text outside every span opened by a character of
// `charsets` ('[', '{', '(' and '<' pair with their closing bracket, any other
// character with itself; a span counts only when its closer follows). `value`
// (room for the item and its NUL) receives the item without trailing white
// space; *list moves past the delimiter or onto the NUL. 0 for an item,
// DL_END_OF_LIST when only white space remains, DL_NULL_ARGUMENT for a null
// list, delimiter or value.
int dl_parse_list(const char** list, const char* delimiter, const char* charsets, char* value);
// Counts the items of a list the same way: 0 with the count, or the first
// error other than the end.
int dl_parse_list_count(const char* list, const char* delimiter, const char* charsets, int* count);
}

// Recognises a directive line "<OPTION[=value] ...>" of a test script and
// fills `d`; status->count receives the number of options given. A line that
// is no directive gives 0 with count 0. Returns the status's number.
int dl_parse_directive(const char* command, dl_directive* d, dl::Status* status);

#endif
