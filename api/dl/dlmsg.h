// The message catalogue: message numbers turned into texts with the
// %-references replaced by status fields. Any thread may look up at any time.
#ifndef VORQUAL_DLMSG_H
#define VORQUAL_DLMSG_H

#include "vorqual/ktstatus.h"

extern "C" {
char* dl_get_msg(int error, int size, char* buffer, const ktstatus* status);
}

#endif
