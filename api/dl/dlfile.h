// The file layer: file names, handles and information.
// Name routines work on caller buffers and are thread-safe.
#ifndef VORQUAL_DLFILE_H
#define VORQUAL_DLFILE_H

// Shortens a name to fit `size` characters (terminator included) by putting
// "..." in place of its middle; source and destination may be the same
// buffer (then size is at most 256). Result the new length, or -1.
extern "C" int dl_trim_filename(const char* source, int size, char* destination);

#endif
