// String utilities: copying, trimming, quoting, tokens and case; number,
// size and time texts. They work on caller buffers; routines returning a
// static buffer are not reentrant (use their _r twins).
#ifndef VORQUAL_DLUTSTR_H
#define VORQUAL_DLUTSTR_H

#include <cstddef>

extern "C" {
// Copies at most size - 1 characters and always terminates.
int dl_strncpy(char* to, const char* from, size_t size);
}

#endif
