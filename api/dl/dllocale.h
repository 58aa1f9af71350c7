// Locale-bound wrappers around libc's character, number, collation, time-text
// and formatted input/output routines. A wrapper calls libc's _l variant with
// the library's locale object once one exists, else the plain libc routine.
// Wrappers are reentrant; dl_setlocale, dl_locale_init and dl_locale_cleanup
// replace the locale object and must not run while other threads use them.
#ifndef VORQUAL_DLLOCALE_H
#define VORQUAL_DLLOCALE_H

#include <locale.h>
#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// The library's libc locale object: null until dl_setlocale has made one.
// Read it once per use; a replaced object stays valid until the clean-up.
extern std::atomic<locale_t> Dl_locale_current;
// libc's LC_ALL locale name as dl_locale_init found it; empty when nothing
// was saved or after dl_locale_cleanup has put it back. Room for a composite
// name whose categories differ (LC_CTYPE=...;LC_NUMERIC=...;...).
extern char Dl_locale_char_original[1024];

extern "C" {

// Set-up and state. dl_locale_init saves libc's locale name and selects the
// character-type locale that the environment names; the signal module's
// one-time initialisation calls it. Both return 0, or 1 on any failure.
int dl_locale_init(void);
int dl_setlocale(const char* locale);
// libc's LC_CTYPE locale name into `locale` (size bytes). 0; -1 when libc has
// no name or the arguments are unusable; the bytes needed (name and
// terminator) when the buffer is too small. On failure the buffer is empty.
int dl_getlocale(char* locale, size_t size);
// Puts the load-time locales back and frees the locale object, when
// dl_signal_safe allows ordinary clean-up for the exit reason `parm`.
void dl_locale_cleanup(int parm);

// Character classes and case mapping. A byte may arrive as a negative value
// (a signed char of 0x80 or above).
int dl_locale_isalnum(int c);
int dl_locale_isalpha(int c);
int dl_locale_isblank(int c);
int dl_locale_iscntrl(int c);
int dl_locale_isdigit(int c);
int dl_locale_isgraph(int c);
int dl_locale_islower(int c);
int dl_locale_isprint(int c);
int dl_locale_ispunct(int c);
int dl_locale_isspace(int c);
int dl_locale_isupper(int c);
int dl_locale_isxdigit(int c);
int dl_locale_isascii(int c);   // 1 for 0 to 127, else 0; locale-free
int dl_locale_toascii(int c);   // the low seven bits; locale-free
int dl_locale_tolower(int c);
int dl_locale_toupper(int c);

// Text to number; no error of their own beyond libc's end pointer and errno.
double dl_locale_atof(const char* s);
int dl_locale_atoi(const char* s);
long dl_locale_atol(const char* s);
long long dl_locale_atoll(const char* s);
float dl_locale_strtof(const char* s, char** endptr);
double dl_locale_strtod(const char* s, char** endptr);
long double dl_locale_strtold(const char* s, char** endptr);
long dl_locale_strtol(const char* s, char** endptr, int base);
unsigned long dl_locale_strtoul(const char* s, char** endptr, int base);
long long dl_locale_strtoll(const char* s, char** endptr, int base);
unsigned long long dl_locale_strtoull(const char* s, char** endptr, int base);

// Collation. dl_locale_strncoll compares at most n bytes of the collation
// transforms of s1 and s2.
int dl_locale_strcoll(const char* s1, const char* s2);
size_t dl_locale_strxfrm(char* dest, const char* source, size_t n);
int dl_locale_strncoll(const char* s1, const char* s2, size_t n);

// libc's time texts (not the system's own date parser).
size_t dl_locale_strftime(char* dest, size_t n, const char* format, const struct tm* tm);
char* dl_locale_strptime(const char* s, const char* format, struct tm* tm);

// Case-insensitive comparison and search.
int dl_locale_stricmp(const char* s1, const char* s2);
int dl_locale_strnicmp(const char* s1, const char* s2, size_t n);
// 0 when equal; else +-(i+1) for the first differing position i, negative
// when s1's upper-cased byte (as a signed char) is the smaller.
int dl_locale_memicmp(const void* s1, const void* s2, size_t n);
char* dl_locale_stristr(const char* str, const char* set);  // libc's strcasestr
void* dl_locale_memmem(const void* str, size_t n1, const void* set, size_t n2);
// The first occurrence of set lying wholly within the first n bytes of str.
char* dl_locale_strnistr(const char* str, const char* set, size_t n);
// The first occurrence of set (n2 bytes) in str (n1 bytes); a zero byte of
// str never matches the second or a later byte of set.
void* dl_locale_memimem(const void* str, size_t n1, const void* set, size_t n2);

// Formatted output and input with the process's libc locale. The sprintf
// forms take no size: the caller supplies room for the whole text.
int dl_locale_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int dl_locale_vprintf(const char* format, va_list args);
int dl_locale_fprintf(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int dl_locale_vfprintf(FILE* file, const char* format, va_list args);
int dl_locale_sprintf(char* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int dl_locale_vsprintf(char* buffer, const char* format, va_list args);
int dl_locale_scanf(const char* format, ...) __attribute__((format(scanf, 1, 2)));
int dl_locale_vscanf(const char* format, va_list args);
int dl_locale_fscanf(FILE* file, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int dl_locale_vfscanf(FILE* file, const char* format, va_list args);
int dl_locale_sscanf(const char* buffer, const char* format, ...)
    __attribute__((format(scanf, 2, 3)));
int dl_locale_vsscanf(const char* buffer, const char* format, va_list args);

// In-place case folding: the string forms up to the terminating zero, the
// memory forms exactly n bytes (zero bytes included). Each returns s.
char* dl_locale_strlwr(char* s);
char* dl_locale_strupr(char* s);
char* dl_locale_memlwr(char* s, size_t n);
char* dl_locale_memupr(char* s, size_t n);
}

#endif
