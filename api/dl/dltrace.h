// The trace service: trace lines of every module go to the global trace file.
// Thread-safe.
#ifndef VORQUAL_DLTRACE_H
#define VORQUAL_DLTRACE_H

#include <cstdarg>

extern "C" {
int dl_trace_msg(const char* msg, ...) __attribute__((format(printf, 1, 2)));
int dl_trace_vmsg(const char* msg, va_list vargs);
}

#endif
