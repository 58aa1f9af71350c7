// Services of the SQL scanner (lex/dlprssql.l) to the grammar and the front
// end: the memory hooks of the generated scanner, the parse trace switch and
// the secret-token marks. A scanner and its record belong to one parse on one
// thread; these routines touch only that parse's state.
#ifndef VORQUAL_DLLEXYAC_H
#define VORQUAL_DLLEXYAC_H

#include <cstddef>

#include "dlprssql.h"

// Every allocation of the scanner goes to its record's yyhandle, with the
// caller's source and line for accounting. A scanner without a record has no
// memory: its creation fails with errno 12.
void* dlp_ialloc(void* scanner, size_t size, const char* file, int line);
void* dlp_irealloc(void* scanner, void* ptr, size_t size, const char* file, int line);
void dlp_ifree(void* scanner, void* ptr, const char* file, int line);

// Restarts the scanner on its current input; buffered text is dropped.
void dlp_yyreset(void* scanner);

// The trace switch of one parse: the yydebug of the scanner's record.
int* dlp_yy_debug_flag(void* scanner);

// Secret tokens: the token after PASSWORD, and in START and CONNECT the token
// after the '/' of AS user/password. True when the span at location is one.
bool dlp_yy_is_secret(const void* scanner, const dl_yyltype* location);
// Traces text for the parser, or "****" when location is a secret token.
void dlp_yy_trace_text(const void* scanner, const dl_yyltype* location, const char* text);

#endif
