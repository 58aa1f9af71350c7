// Interactive prompting: asks for a value on the terminal (or takes it from an
// environment variable or a prompt file), answers the universal response
// tokens and converts the answer into a typed value; also the line reader of
// the paged displays. Process-wide state without a lock: one thread at a time.
#ifndef VORQUAL_DLPROMPT_H
#define VORQUAL_DLPROMPT_H

#include <stdint.h>

#include "dlcommon.h"
#include "dltable.h"

// One universal response token; description padded with blanks to 38.
typedef struct dl_prompt_tokens {
  char token[8];
  int action;
  char description[40];
} dl_prompt_tokens_t;

constexpr int kDlPromptTokens = 18;
// In bytewise order of the 8-byte token keys.
extern const dl_prompt_tokens_t dl_prompt_tokens_list[kDlPromptTokens];
extern const dl_table_t dl_prompt_tokens_table;

// Option bits of dl_prompt.
enum dl_prompt_option_bits : uint32_t {
  DL_PROMPT_REQUIRED = 0x80000000u,     // an empty answer is asked again
  DL_PROMPT_UPPER = 0x40000000u,        // conversion option 4
  DL_PROMPT_LOWER = 0x20000000u,        // conversion option 8
  DL_PROMPT_LEFT = 0x10000000u,         // conversion option 1
  DL_PROMPT_RIGHT = 0x08000000u,        // conversion option 2
  DL_PROMPT_SIGN_FIRST = 0x04000000u,   // conversion option 16
  DL_PROMPT_ZERO_FILL = 0x02000000u,    // conversion option 32
  DL_PROMPT_COMMENTS = 0x01000000u,     // cut "/* ... */" out of the answer
  DL_PROMPT_TRIM = 0x00200000u,         // drop trailing blanks
  DL_PROMPT_NOECHO = 0x00100000u,       // terminal echo off; logged as ********
  DL_PROMPT_QUIET = 0x00040000u,        // no prompt, no echo
  DL_PROMPT_NO_TRANSCRIPT = 0x00020000u,  // no echo back when input is no terminal
};

// Result codes besides the token actions.
enum dl_prompt_result {
  DL_PROMPT_FAILED = -1,
  DL_PROMPT_DECLINED_EXIT = -18,  // "/Q" answered with anything but Y or YES
  DL_PROMPT_END_OF_INPUT = -19,   // the prompt file or standard input ended
  DL_PROMPT_INTERRUPTED = -20,
};

extern "C" {
// The answer's length; 0 for an empty answer that is not required (buffer
// then holds the type's pseudo-NULL); a negative token action or result code.
// End of input and read errors on standard input are returned, never end the
// process; only "/Q" confirmed with Y or YES does (exit code 0).
int dl_prompt(const char* prompt, void* buffer, const char* variable, int data_type, int length,
              int options);
const char* dl_prompt_token(int number);
int dl_prompt_number(const char* token);
void dl_prompt_help(void);
// At most two prompt files: a second one defers the first until it closes.
int dl_prompt_open(const char* filename, dl_status_t* status);
int dl_prompt_close(dl_status_t* status);
const char* dl_prompt_filename(void);
int dl_prompt_error(void);
// The log is created honouring the umask and never through a symbolic link.
int dl_prompt_open_log(const char* filename, dl_status_t* status);
int dl_prompt_close_log(dl_status_t* status);
// One line of standard input without its line end (and carriage return);
// buffer, or null with errno 0 at end of input.
char* dl_gets(char* buffer, int bufsize);
}

#endif
