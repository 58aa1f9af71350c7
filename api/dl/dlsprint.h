// The system's own formatting engine.
// Reentrant: every routine writes only the caller's buffer.
#ifndef VORQUAL_DLSPRINT_H
#define VORQUAL_DLSPRINT_H

#include <cstdarg>
#include <cstddef>

extern "C" {
int dl_snprintf(char* s, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int dl_vsnprintf(char* s, size_t size, const char* format, va_list args);
}

#endif
