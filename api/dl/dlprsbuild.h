// The statement text builder: turns an access-layer routine call (function
// code and up to five texts) into the statement text of the SQL dialect that
// the layer parses, traces or forwards.
// State lives on the caller's stack and status; any thread may call it.
#ifndef VORQUAL_DLPRSBUILD_H
#define VORQUAL_DLPRSBUILD_H

#include "dlcommon.h"

// Longest working option text of a QUALIFY, NUL excluded.
#define DL_BUILD_OPTIONS_MAX 1023

extern "C" {
// Builds the text of `function` into buffer (bufsize bytes, NUL included).
// options: SQL_ESCAPE, SQL_SYNTAX, TRUNCATE, QUALIFY_MODE, FORCE_CRIT,
// IDX_DATATYPE, INSTANCE or CURSOR, MASK_PASSWORDS (CONNECT shows the
// password as "****"). options_parm becomes the WITH clause. On success
// info = length + 1 and msgs[0] the statement's identifier.
int dl_build_sql_statement(int function, const char* options, char* buffer, int bufsize,
                           const char* options_parm, const char* parm1, const char* parm2,
                           const char* parm3, const char* parm4, const char* parm5,
                           dl_status_t* status);
}

#endif
