// The system's own formatting engine: printf-style formatting into a caller's
// buffer, into a buffer grown on a memory handle, or through a format parsed
// once into an argument vector and rendered many times.
// Reentrant: all state is on the caller's stack, buffer or vector; a vector
// shared between threads needs the caller's own locking.
#ifndef VORQUAL_DLSPRINT_H
#define VORQUAL_DLSPRINT_H

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "dlcommon.h"

// Item types of a dls_argv record.
enum {
  DLS_UNUSED = 0,
  DLS_SIGNED = 1,    // d, i
  DLS_UNSIGNED = 2,  // o, u, x, X
  DLS_POINTER = 3,   // p
  DLS_DOUBLE = 4,    // a, A, e, E, f, g, G
  DLS_CHAR = 5,      // c
  DLS_STRING = 6,    // s
  DLS_COUNT = 7,     // n
  DLS_PERCENT = 8,   // %%
  DLS_LITERAL = 9,   // a run of ordinary characters
  DLS_QUOTED = 10,   // %qs
};

// Flag bits of a dls_argv record; callers that fill a vector rely on them.
enum : uint32_t {
  DLS_F_GROUP = 0x1,         // ' : digits in threes with ','
  DLS_F_LEFT = 0x2,          // -
  DLS_F_PLUS = 0x4,          // +
  DLS_F_BLANK = 0x8,         // ' '
  DLS_F_ALT = 0x10,          // #
  DLS_F_ZERO = 0x20,         // 0
  DLS_F_WIDTH = 0x40,        // a width is present
  DLS_F_PREC = 0x80,         // a precision is present
  DLS_F_CHAR = 0x100,        // hh
  DLS_F_SHORT = 0x200,       // h
  DLS_F_LONG = 0x400,        // l, w
  DLS_F_LONGLONG = 0xC00,    // ll, L (both bits)
  DLS_F_INTMAX = 0x2000,     // j
  DLS_F_PTRDIFF = 0x4000,    // t
  DLS_F_SIZE = 0x8000,       // z
  DLS_F_UPPER = 0x20000,     // X, A
  DLS_F_GROW_DATA = 0x100000,  // grow the output on memory handle 2
  DLS_F_GROW_OVHD = 0x200000,  // grow the output on memory handle 3
  DLS_F_STAR_WIDTH = 0x400000,
  DLS_F_STAR_PREC = 0x800000,
};

// One item of a parsed format. A vector of them is a growable memory array
// on handle 2: element 0 is preceded by two 64-bit words, the index of the
// last record (-1 when empty) and the capacity. Literal items point into the
// format they were parsed from, which must outlive the vector.
typedef struct dls_argv {
  int type;
  char conversion;
  char fmt[64];   // normalised specification, e.g. "%-*.3lld"
  int width;      // for a literal item: its number of characters
  int precision;  // for %qs: an explicit text length (0: up to the NUL)
  uint32_t flags;
  union {
    char* cp;
    const char* cc;
    char ca[2];
    wchar_t* wcp;
    wchar_t wca[2];
    char c;
    unsigned char uc;
    short sh;
    unsigned short ush;
    int i;
    unsigned int ui;
    long l;
    unsigned long ul;
    long long ll;
    unsigned long long ull;
    int64_t x;
    uint64_t ux;
    intmax_t m;
    uintmax_t um;
    ptrdiff_t p;
    ssize_t z;
    size_t uz;
    double d;
    long double ld;
    void* v;
  } value;
} dls_argv_t;

extern "C" {
// Unbounded: the caller guarantees room. Writes the text and a NUL.
int dl_sprintf(char* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int dl_vsprintf(char* s, const char* format, va_list args);

// Bounded by size (0: unbounded). Never truncates: a text that does not fit
// fails with -1, and at most size - 2 characters fit.
int dl_snprintf(char* s, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int dl_vsnprintf(char* s, size_t size, const char* format, va_list args);

// Format from the start of *s, growing it on handle 2 (_ovhd: handle 3);
// *s may be null with *size 0. The caller frees *s on that handle.
int dl_smprintf(char** s, size_t* size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int dl_vsmprintf(char** s, size_t* size, const char* format, va_list args);
int dl_smprintf_ovhd(char** s, size_t* size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int dl_vsmprintf_ovhd(char** s, size_t* size, const char* format, va_list args);

// Append at offset of *s, growing it as above; the result counts only the
// appended characters.
int dl_smoprintf(char** s, size_t offset, size_t* size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int dl_vsmoprintf(char** s, size_t offset, size_t* size, const char* format, va_list args);
int dl_smoprintf_ovhd(char** s, size_t offset, size_t* size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int dl_vsmoprintf_ovhd(char** s, size_t offset, size_t* size, const char* format, va_list args);

// Parses format into *argv (null: a new vector; else appended to). Returns
// the number of values the caller must store (conversions and '*'), or -1.
int dl_parse_sprintf(const char* format, dls_argv_t** argv);
// Renders the records into s, bounded by size and never grown; writes no NUL.
int dl_sprintf_argv(char* s, size_t size, dls_argv_t* argv);
// Appends copies of the source's records to *target; returns the status's
// error (0, or DL_NO_MEMORY). Does not clear the status on entry.
int dl_icopy_sprintf_argv(dls_argv_t** target, const dls_argv_t* source, dl_status_t* status,
                          const char* file, int line);
}

#endif
