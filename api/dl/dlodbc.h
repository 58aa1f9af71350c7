// Bridge to the ODBC installer library, loaded by name at first use: the
// query of a driver's registration in odbcinst.ini.
// Thread-safe: the first call binds the installer under Dl_odbc_mtx; the
// query itself is one installer call per key.
#ifndef VORQUAL_DLODBC_H
#define VORQUAL_DLODBC_H

#include "dlcommon.h"

// Lists the keys of driver_name's section of odbcinst.ini into info as
// "KEY = VALUE" lines, each ended by a zero byte, the list ended by an empty
// line. Fails with the installer's error when the section has no keys (the
// driver is not registered) and with DL_BUFFER_TOO_SMALL (info the bytes
// needed; the lines before stay in info) when a line does not fit in size.
int dl_odbc_info(const char* driver_name, char* info, int size, dl_status_t* status);

#endif
