// Reference expansion: a text wholly in braces ({$VORQUAL_DATA/x.env}) is
// replaced by its expansion (variables, the current directory, command
// output, built-in functions, shell-like quoting).
// Any thread may call these; they keep no state between calls.
#ifndef VORQUAL_DLUTXPAND_H
#define VORQUAL_DLUTXPAND_H

#include "dlcommon.h"

// The low byte of `remote` is the mode that decides what "$$" means:
// 0 no special meaning, 1 refused, 2 expanded here, 3 kept for the far side
// (result braced again), 4 passed on one level as "$" (result braced again).
// DL_TRANSLATE_RESTRICTED is for text that comes from clients, SQL or
// connection strings: command forms fail with DL_REFERENCE_NOT_ALLOWED and
// run nothing, and only VORQUAL_* variables, PWD and CWD may be read.
#define DL_TRANSLATE_MODE_MASK 0xff
#define DL_TRANSLATE_RESTRICTED 0x100

// The working output: at most DL_TRANSLATE_SIZE - 1 characters of expanded
// text, and the same for the expanded inner text of each command form.
#define DL_TRANSLATE_SIZE 8192

extern "C" {
// True when the text begins with '{' and ends with '}' ("{}" is true, "{"
// is false).
bool dl_would_translate(const char* buffer);

// Expands buffer in place when dl_would_translate is true; other texts are
// left unchanged. 0, or the message number with the status filled and the
// buffer emptied. A result that does not fit size bytes fails with the
// ENAMETOOLONG message, info the bytes needed.
int dl_translate(char* buffer, int size, int remote, dl_status_t* status);

// Copies source_length bytes of source into dest and expands them in mode 3
// (restricted: the text comes from outside callers). dest is left empty when
// the copy does not fit dest_size bytes or the expansion fails. The length
// of dest.
int dl_translate_cs(const char* source, char* dest, int source_length, int dest_size);
}

#endif
