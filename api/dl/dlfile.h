// The file layer: file names, handles and information.
// Name routines work on caller buffers and are thread-safe.
#ifndef VORQUAL_DLFILE_H
#define VORQUAL_DLFILE_H

#include <cstdio>

#include "dlcommon.h"

// Shortens a name to fit `size` characters (terminator included) by putting
// "..." in place of its middle; source and destination may be the same
// buffer (then size is at most 256). Result the new length, or -1.
extern "C" int dl_trim_filename(const char* source, int size, char* destination);

// Expands the references in a file name in place (at most size bytes).
int dl_translate_filename(char* filename, int size, int multifile, int remote, int debug,
                          dl_status_t* status);

// Rewrites a file name in place by option words (NORMALPATH, REALPATH,
// TRANSLATE ...).
extern "C" int dl_file_name(char* name, int size, const char* option_list, int debug,
                            dl_status_t* status, ...);

// The absolute path with symbolic links resolved, into workbuf.
extern "C" char* dl_hardpath(const char* pathin, char* workbuf, int size, int debug,
                             dl_status_t* status);

// A stdio stream of the file layer ("e" in the mode sets close-on-exec).
extern "C" FILE* dl_posix_fopen(const char* filename, const char* mode);

#endif
