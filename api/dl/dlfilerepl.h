// Replacing a file through a complete new copy: the copy is created beside
// the original (exclusively, never through a link, with the original's
// mode) and takes the original's place only once it is written and on disk,
// so a failure never leaves a half-changed file.
// One replacement per record; any thread may use its own record.
#ifndef VORQUAL_DLFILEREPL_H
#define VORQUAL_DLFILEREPL_H

#include <string>

#include "dlcommon.h"

struct dl_file_replace {
  std::string original;
  std::string copy;  // "<original>.<pid>[.<n>].flip<suffix>"
  int fd = -1;       // the copy, open for reading and writing
};

// Creates the copy; `suffix` keeps the kind's extension on the copy's name.
// Failures fill the status with `routine` in its location.
int dl_file_replace_begin(dl_file_replace* r, const char* original, const char* suffix,
                          const char* routine, dl_status_t* status);
// Ends a replacement begun with success: without an error in the status the
// copy is synced and renamed over the original (and the folder synced);
// with one, or when that fails, the copy is removed.
int dl_file_replace_end(dl_file_replace* r, const char* routine, dl_status_t* status);

#endif
