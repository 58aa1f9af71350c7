// Key value conversions: the comparable key form of typed values (text
// through the base's translation table, binary numbers big-endian with their
// sign handled), the phonetic keyword key and two character-class tests.
// Used by the kernel and by the indexing utility; no state, except that
// callers hold the kernel lock as for every kernel routine.
#ifndef VORQUAL_VKCONV_H
#define VORQUAL_VKCONV_H

#include "vkcommon.h"

// Type codes of key components (4 bits).
constexpr int VK_TYPE_TEXT = 0;
constexpr int VK_TYPE_INT = 1;
constexpr int VK_TYPE_RAW = 3;
constexpr int VK_TYPE_FLOAT = 5;
constexpr int VK_TYPE_CSTRING = 8;

// Keyword keys: the word from byte 4, 32 bytes, then the identifier.
constexpr int VK_KW_WORD = 4;
constexpr int VK_KW_WORD_LEN = 32;
constexpr int VK_KW_SUFFIX = 36;
constexpr int VK_KW_CODE_END = 28;  // a phonetic code ends here at the latest

extern "C" {

char* translate(const char* in, char* out, int count, const char* root);
int bin_internal(char* data, int type, int length);
int bin_native(char* data, int type, int length);
int numeric(int c);
int special(int c);
int qvlsoundex(char* in, char* out, int option);

}  // extern "C"

#endif
