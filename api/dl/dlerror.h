// System error numbers: their names, texts and message numbers, and the
// turning of exceptions caught at a routine's boundary into a status.
// Thread-safe except dl_error_msg and dl_native_error_msg (shared buffers).
#ifndef VORQUAL_DLERROR_H
#define VORQUAL_DLERROR_H

#include <cstddef>

#include "dlcommon.h"

extern "C" {
const char* dl_errno_token(int err);
char* dl_error_msg_r(int err, char* buf, size_t buflen);
char* dl_error_msg(int err);
int dl_last_native_error(void);
char* dl_native_error_msg_r(int err, char* buf, size_t buflen);
char* dl_native_error_msg(int err);
int dl_native_to_errno(int err);
int dl_errno_to_dlmsg(int err);
int dl_error_no(int err);
int dl_native_to_dlmsg(int err);
}

#endif
