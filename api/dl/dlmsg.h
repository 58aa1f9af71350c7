// The message catalogue: message numbers turned into texts with the
// %-references replaced by status fields. Any thread may look up at any time;
// the message files are indexed once per process under the module lock.
#ifndef VORQUAL_DLMSG_H
#define VORQUAL_DLMSG_H

#include <stdint.h>

#include "vorqual/ktstatus.h"

namespace dl {
class Mtx;
}

// One entry of the index: where the line of a message number starts.
typedef struct dl_msg {
  int32_t error;   // message number
  int32_t offset;  // byte offset of the line's first character in its file
  int32_t file;    // index of the file in the file table
} dl_msg_t;

// One open message file, kept open for the life of the process.
typedef struct dl_msg_file {
  int32_t fd;    // open for reading
  dl::Mtx* mtx;  // guards the file's position
} dl_msg_file_t;

extern "C" {
// Returns buffer holding the text of message `error` with its references
// replaced, at most size - 1 characters. A null status leaves the references
// in the text. Never fails and never changes status: every problem gives a
// text of its own.
char* dl_get_msg(int error, int size, char* buffer, const ktstatus* status);
// The order of the index, on `error` only: -1, 0 or 1.
int dl_msg_compare(const void* a, const void* b);
}

#endif
