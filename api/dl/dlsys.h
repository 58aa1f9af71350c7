// The running program about itself: its command line as one printable line,
// the path of its executable, argc and argv rebuilt from /proc/self, and the
// search of an executable through PATH.
// Thread-safe: every routine works on the caller's buffers.
#ifndef VORQUAL_DLSYS_H
#define VORQUAL_DLSYS_H

#include <cstddef>

#include "dlcommon.h"

enum {
  DL_CMDLINE_MAX = 1024,  // bytes of /proc/self/cmdline read
};

extern "C" {
// The arguments joined by blanks, each holding a blank, a quote, a backslash
// or another character special to a shell (or empty) quoted for a shell;
// arguments that do not fit whole are left off. Returns buffer.
char* dl_getcmdline(char* buffer, size_t capacity);
// The real path of the running executable.
int dl_exe_path(char* path, unsigned int capacity, dl_status_t* status);
// argc and argv of the running process; argv[0] is the executable's full
// path. The array and each text are on memory handle 2 and belong to the
// caller. argc 0 and argv null when nothing could be read.
void dl_argcargv(int* argc, char*** argv);
// The real path of the first executable `name` on PATH (a name holding a
// slash is only resolved), or null with an empty buffer.
char* dl_findinpath(const char* name, char* buffer, size_t capacity);
}

#endif
