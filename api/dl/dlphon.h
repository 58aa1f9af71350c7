// Phonetic codes of words, so that words that sound alike get equal keys:
// Double Metaphone, Metaphone and the system's own consonant key (soundex).
// Text indexes and text search call them. Every call keeps its working state
// to itself: any thread may call them at any time.
#ifndef VORQUAL_DLPHON_H
#define VORQUAL_DLPHON_H

#include "dlcommon.h"

// Each output takes the size of its buffer, terminator included; a code that
// does not fit fails with DL_BUFFER_TOO_SMALL (info the size needed) and
// leaves the output empty. A null status gives DL_NULL_STATUS; a null text
// or output gives DL_NULL_ARGUMENT with its name in buffer. The result is
// the status's error.

// The primary codes of the blank-separated words of input_str into
// metaphone_1, the alternate codes into metaphone_2, one blank between the
// codes of two words; the alternate output is emptied when it equals the
// primary one. Each code has at most 4 characters.
int dl_double_metaphone(const char* input_str, char* metaphone_1, int metaphone_1_size,
                        char* metaphone_2, int metaphone_2_size, dl_status_t* status);

// The Metaphone codes of the words of input_str (split at blanks and
// punctuation), one blank between two codes.
int dl_metaphone(const char* input_str, char* metaphone, int metaphone_size,
                 dl_status_t* status);

// The consonant key of the upper-case word input_str. The input is
// rewritten while the key is built: pass a scratch copy. The key is never
// longer than the word.
int dl_soundex(char* input_str, char* soundex_str, int soundex_size, dl_status_t* status);

#endif
