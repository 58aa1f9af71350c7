// Masking of secrets in texts bound for traces, logs, dumps and prompts: the
// values of PASSWORD= and PWD= words and the password of a connection
// string's credentials (user:password@...) are replaced by "********".
// Reentrant and signal-safe: works on the caller's buffers only, takes no
// lock and allocates nothing.
#ifndef VORQUAL_DLMASK_H
#define VORQUAL_DLMASK_H

#include <cstddef>

#include "dlcommon.h"

// What stands in place of every secret.
#define DL_MASK_TEXT "********"

extern "C" {
// Writes the length bytes of text (which may hold zero bytes; they separate
// words) with every secret masked into buffer and terminates it. Returns the
// length of the masked text, whether or not it fitted: the text fitted when
// the result is below size. A text that does not fit is never cut: buffer
// then holds an empty string (when size > 0). buffer may be null with size 0
// to measure. text and buffer must not overlap.
size_t dl_mask_secrets(const char* text, size_t length, char* buffer, size_t size);

// The same for a terminated text, by the failure convention: 0, or
// DL_BUFFER_TOO_SMALL with info the bytes needed (terminator included), or
// DL_NULL_ARGUMENT.
int dl_mask_text(const char* text, char* buffer, size_t size, dl_status_t* status);
}

#endif
