// Job scripts for /bin/sh, written line by line: a header, comments,
// commands, here-document data and its end marker. The scripts are only
// written, never run. Any thread may call these; a script handle belongs to
// one thread at a time (it is a file-layer handle, or 0 for standard output).
#ifndef VORQUAL_DLJOB_H
#define VORQUAL_DLJOB_H

#include "dlcommon.h"

// Line kinds of dl_job_write.
enum {
  DL_JOB_LINE = 0,          // the item unchanged
  DL_JOB_COMMENT = 1,       // "# " and the item
  DL_JOB_DATA = 3,          // a here-document data line, shell-escaped
  DL_JOB_END_DATA = 4,      // the here-document end marker
  DL_JOB_COMMAND = 7,       // utility, blank, arguments
  DL_JOB_COMMAND_DATA = 8,  // as a command, reading a here-document
  DL_JOB_RAW = 11,          // the item unchanged
};

enum {
  DL_JOB_LINE_MAX = 512,     // characters of one line, line feed excluded
  DL_JOB_UTILITY_MAX = 255,  // characters of a command's utility
  DL_JOB_ARGS_MAX = 79,      // characters of a command's arguments
};

// The here-document end marker.
#define DL_JOB_EOF "eof"

extern "C" {
// Creates `filename` (null or empty: standard output, handle 0) with the
// permissions 0744 less the umask and writes the header. delete_flag removes
// an existing file first. `os` is accepted and ignored by all three.
int dl_job_open(char* filename, int delete_flag, char* banner, int os, int* handle,
                dl_status_t* status);
int dl_job_write(int handle, char* item, int item_type, char* program_args, int os,
                 dl_status_t* status);
int dl_job_close(int handle, int os, dl_status_t* status);
}

#endif
