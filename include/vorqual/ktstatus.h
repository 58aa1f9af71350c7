/* The status record at every API boundary of Vorqual.
 * Owned by the caller and filled by the callee; it travels between processes
 * and over the network as this exact 4,336-byte image (x86-64 layout).
 * Plain data: no locking, one thread at a time per record. */
#ifndef VORQUAL_KTSTATUS_H
#define VORQUAL_KTSTATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KT_STATUS_TEXT 256   /* buffer, native_error, location, context, each msgs line */
#define KT_STATUS_MSGS 8
#define KT_STATUS_DATA 32
#define KT_STATUS_DATA64 8
#define KT_STATUS_HOST 64
#define KT_STATUS_RESERVED 948

typedef struct ktstatus {
  int32_t error;        /* message number of the failure; 0 = success */
  int32_t warn;         /* warning number */
  int32_t info;         /* native code: errno, a limit, a count or a handle */
  uint32_t bufflen;     /* a length reported for a caller's buffer */
  uint64_t count;       /* a count reported (rows, entries) */
  int32_t pid;
  int32_t tid;
  int32_t transaction;  /* set by the access layer only */
  int32_t instance;
  int32_t cursor;
  int32_t cpu;
  int32_t elapsed;
  int32_t data[KT_STATUS_DATA];
  /* 4 bytes of alignment padding precede data64 (offset 184). */
  int64_t data64[KT_STATUS_DATA64];
  char buffer[KT_STATUS_TEXT];
  char native_error[KT_STATUS_TEXT];
  char location[KT_STATUS_TEXT];
  char context[KT_STATUS_TEXT];
  char msgs[KT_STATUS_MSGS][KT_STATUS_TEXT];
  char host[KT_STATUS_HOST];
  char reserved[KT_STATUS_RESERVED];
  /* 4 bytes of tail padding make the record 4,336 bytes. */
} ktstatus;

typedef ktstatus ktstatus_t;

#ifdef __cplusplus
}
#endif

#endif
