// The option engine: cuts option strings into words, checks them against
// tables of known options, routes them to several tables by prefix, prints
// tables back and turns a command line into an option string.
// Reentrant and allocation-free: words point into the caller's string; a
// table and a string belong to one caller at a time.
#ifndef VORQUAL_DLOPTION_H
#define VORQUAL_DLOPTION_H

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"

// Flag bits of the validation, split, print and format routines.
#define DL_OPT_UNKNOWN_IS_ERROR 0x01   // a word matching no row fails (11102)
#define DL_OPT_SPLIT_QUIET 0x02        // split: unknown words neither fail nor collect
#define DL_OPT_KEEP_UNKNOWN 0x04       // unknown words go to the remaining string
#define DL_OPT_PRINT_PREFIX 0x08       // split: output words carry "PREFIX:"
#define DL_OPT_SKIP_INTERNAL 0x10      // print/format: leave out names beginning with '$'
#define DL_OPT_LAST_ONLY 0x20          // format: of repeated names keep the last
#define DL_OPT_KEEP_CASE 0x40          // parse: names keep their case

#define DL_OPT_MAX_WORDS 128           // entries of a word array; 127 words are usable
#define DL_OPT_NAME_LEN 32             // longest option name in a table row

// Capacity that the remaining string of the unsized routines must have for an
// option string of `len` characters: quoting a word again can triple it.
#define DL_OPT_REMAINING_SIZE(len) (3 * static_cast<size_t>(len) + 1)

// One row of an option table. Tables are read-only templates: copy one into a
// local table before each validation, which records `data` and `state`.
struct dl_options {
  uint8_t group;                     // 0 = none; rows of one group exclude each other
  char option[DL_OPT_NAME_LEN + 1];  // full name, upper case
  uint8_t option_abrev_len;          // 0 = none, else the one accepted abbreviation length
  uint8_t option_requirements;       // 0 optional, 1 required, 2 one of the group required
  uint8_t data_requirements;         // 0 no value, 1 value required, 2 optional, 3 refused
  char* data;                        // set by validation: the value or null
  uint8_t state;                     // set by validation: 1-based word position, 0 not given
};
typedef dl_options dl_options_t;

// One parsed word; both pointers point into the parsed string.
struct dl_options_buff {
  char* option;
  char* data;
  int32_t valid;
};
typedef dl_options_buff dl_options_buff_t;

// One table of a split call.
struct dl_multi_options {
  dl_options_t* options;         // null: takes no words, output only emptied
  int32_t max_options;
  const char* prefix;            // addresses the table in PREFIX:NAME words; never null
  char* output_option_string;    // receives this table's words (may be null)
  int32_t max_len;               // capacity of output_option_string, NUL included
};
typedef dl_multi_options dl_multi_options_t;

typedef dl_status_t dl_opt_stat_t;

extern "C" {

// Validation of one string against one table. All return the number of
// words, or -1 with the status filled (-1 at once for a null status).
int dl_process_options(char* option_string, dl_options_t* options, int max_options,
                       dl_opt_stat_t* status);
int dl_check_options(char* option_string, dl_options_t* options, int max_options,
                     dl_opt_stat_t* status, int option_flag);
// `remaining_option_string` (may be null) receives the unknown words; it must
// hold DL_OPT_REMAINING_SIZE(strlen(option_string)) bytes, or use the _n twin,
// which takes its capacity and fails with 10037 when the words do not fit. It
// may be the option string itself; the words then must fit in its length.
int dl_partial_options(char* option_string, dl_options_t* options, int max_options,
                       dl_opt_stat_t* status, char* remaining_option_string, int option_flag);
int dl_partial_options_n(char* option_string, dl_options_t* options, int max_options,
                         dl_opt_stat_t* status, char* remaining_option_string,
                         size_t remaining_size, int option_flag);

// One string over several tables.
int dl_split_options(char* option_string, dl_multi_options_t* options, int max_options,
                     dl_opt_stat_t* status);
int dl_split_partial_options(char* option_string, dl_multi_options_t* options, int max_options,
                             dl_opt_stat_t* status, char* remaining_option_string,
                             int option_flag);
int dl_split_partial_options_n(char* option_string, dl_multi_options_t* options,
                               int max_options, dl_opt_stat_t* status,
                               char* remaining_option_string, size_t remaining_size,
                               int option_flag);

// Printing and normalising; these do not clear the status and require one.
int dl_split_print_options(dl_multi_options_t* options, int option_flag, dl_opt_stat_t* status);
int dl_print_options(char* option_string, size_t max_len, dl_options_t* options, int max_options,
                     int flags, dl_opt_stat_t* status);
int dl_format_options(char* input_string, char* output_string, size_t max_len, int flags,
                      dl_opt_stat_t* status);

// Single-word helpers.
int dl_append_option(char* option_string, size_t max_len, const dl_options_t* option);
int dl_quote_option_data(char* option_string, size_t max_len, const char* data);
void dl_delete_option(char* option_string, const char* option);
// `buffer` (may be null) must hold strlen(option_string) + 1 bytes.
int dl_extract_option(const char* option_string, char* buffer, const char* option);
void dl_copy_option(dl_options_t* new_option, dl_options_t* old_option);

// Command line to option string plus positional arguments. new_argv needs
// argc entries (it may be argv itself); `option_string` must hold
// dl_command_line_size(argc, argv) bytes, or use the _n twin with a capacity.
int dl_command_line_to_string(int argc, char** argv, int* new_argc, char** new_argv,
                              char* option_string, dl_options_t* options, int max_options,
                              dl_opt_stat_t* status);
int dl_command_line_to_string_n(int argc, char** argv, int* new_argc, char** new_argv,
                                char* option_string, size_t option_size, dl_options_t* options,
                                int max_options, dl_opt_stat_t* status);
size_t dl_command_line_size(int argc, char** argv);
int dl_process_command_line(int argc, char** argv, int* new_argc, char** new_argv,
                            char* option_string, dl_options_t* options, int max_options,
                            dl_opt_stat_t* status);

// Cuts `option_string` in place into at most 127 words of `options_buff`
// (DL_OPT_MAX_WORDS zeroed entries); returns their number or -1. Does not
// clear the status.
int dl_options_parse(char* option_string, dl_options_buff_t* options_buff, int flags,
                     dl_opt_stat_t* status);
// The quote string to put on both sides of `text`: "", "'" or "\"".
const char* dl_options_quote(const char* text);
}

// One word of a module's trace settings: `option` alone when every group
// (1 .. groups-1) has the switch on, `option='a,b'` naming the groups that
// have it when fewer than half are on, `option='not c'` naming those without
// it otherwise; nothing when none has it. Appends it to settings (at most
// `size` bytes with the terminator), after a blank when `*used` is not 0;
// false when it would not fit.
bool dl_debug_setting_word(const char* option, int groups, const char* const* group_names,
                           bool (*is_on)(int group, void* arg), void* arg, char* settings,
                           size_t size, size_t* used);

#endif
