// Installation paths, checksums and process helpers of the utilities.
// Thread-safe unless a routine says otherwise.
#ifndef VORQUAL_DLUTIL_H
#define VORQUAL_DLUTIL_H

#include "dlcommon.h"

// Process and machine.
extern "C" int dl_getpid(void);
extern "C" int dl_gettid(void);
// This host's node name, looked up once per process.
extern "C" char* dl_hostname(void);

#endif
