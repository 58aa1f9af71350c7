// Trace switches shared by the table-file drivers (fixed-length, paged
// result-table, row-offset index): the words of a DL_*_DEBUG list and the
// per-routine switch rows they set. For the drivers' own units only; the
// callers hold their module lock while they touch the rows.
#ifndef VORQUAL_DLFFLDRV_H
#define VORQUAL_DLFFLDRV_H

#include <strings.h>

#include <cctype>
#include <cstddef>
#include <cstring>

#include "dlcommon.h"
#include "dloption.h"

namespace dl {
namespace drv {

// A driver failure naming two words in msgs[0] and msgs[1] (m1 may be null).
inline int fail_msgs(dl_status_t* st, int err, const char* file, const char* routine,
                     const char* m0, const char* m1, int line) {
  dl_status_fail(st, err, file, routine, line);
  dl_status_text(st->msgs[0], m0);
  dl_status_text(st->msgs[1], m1 ? m1 : "");
  return st->error;
}

enum { SW_PARMS, SW_CLOCKS, SW_CTRLBLKS, SW_DEBUG, SW_EXCEPTIONS, SW_MEMORY, SW_OFF, kSwRows };

// The words of a debug option list, in switch order; OFF takes no value.
inline const dl_options_t kDebugTemplate[kSwRows] = {
    {0, "PARMS", 0, 0, 2, nullptr, 0},      {0, "CLOCKS", 0, 0, 2, nullptr, 0},
    {0, "CTRLBLKS", 0, 0, 2, nullptr, 0},   {0, "DEBUG", 0, 0, 2, nullptr, 0},
    {0, "EXCEPTIONS", 0, 0, 2, nullptr, 0}, {0, "MEMORY", 0, 0, 2, nullptr, 0},
    {0, "OFF", 0, 0, 0, nullptr, 0},
};

// Longest value of one switch word that is looked at.
enum { kSwitchValueMax = 256 };

// The flag of switch `sw` in one routine row (any row type with the six
// flag fields).
template <class Row>
unsigned char* flag_of(Row& d, int sw) {
  switch (sw) {
    case SW_PARMS: return &d.parms;
    case SW_CLOCKS: return &d.clocks;
    case SW_CTRLBLKS: return &d.ctrlblks;
    case SW_DEBUG: return &d.debug;
    case SW_EXCEPTIONS: return &d.exceptions;
    default: return &d.memory;
  }
}

// The switch rows of one driver: one row per routine, row 0 "global".
// `names` holds the N routine words; `routine` names the config routine in
// failures; `name` is the row field that receives the routine word.
template <class Row, std::size_t N>
struct Switches {
  Row (&rows)[N];
  const char* const* names;
  const char* routine;
  char (Row::*name)[34];

  void set_all(int sw, unsigned char value) const {
    for (auto& d : rows) *flag_of(d, sw) = value;
  }

  // All flags off, counters zero, each row named after its routine.
  void reset() const {
    for (std::size_t r = 0; r < N; ++r) {
      Row& d = rows[r];
      d.counter = 0;
      for (int sw = 0; sw < SW_OFF; ++sw) *flag_of(d, sw) = 0;
      dl_status_text(d.*name, names[r]);
    }
  }

  // A routine word, with or without its "dl_" or "dl" prefix; -1 unknown.
  int routine_index(const char* word) const {
    if (!std::strncmp(word, "dl_", 3)) word += 3;
    else if (!std::strncmp(word, "dl", 2)) word += 2;
    for (std::size_t r = 0; r < N; ++r)
      if (!std::strcmp(word, names[r])) return static_cast<int>(r);
    return -1;
  }

  int bad_word(dl_status_t* status, const char* word, int line) const {
    dl_status_fail(status, DL_DEBUG_UNKNOWN_NAME, __FILE__, routine, line);
    dl_status_text(status->buffer, word);
    return status->error;
  }

  // One switch word: without a value on in every row; with a list on in the
  // global row and the rows named, or after a leading "not" in every row but
  // those named.
  int apply(int sw, const char* value, dl_status_t* status) const {
    *flag_of(rows[0], sw) = 1;
    if (!value) {
      set_all(sw, 1);
      return 0;
    }
    char words[kSwitchValueMax + 1];
    dl_status_text(words, value);
    for (char* p = words; *p; ++p)
      *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    char* save = nullptr;
    bool first = true;
    unsigned char on = 1;
    for (char* w = strtok_r(words, ", \t", &save); w; w = strtok_r(nullptr, ", \t", &save)) {
      if (!std::strcmp(w, "not")) {
        if (!first) return bad_word(status, w, __LINE__);
        set_all(sw, 1);
        on = 0;
      } else {
        int r = routine_index(w);
        if (r < 0) return bad_word(status, w, __LINE__);
        *flag_of(rows[r], sw) = on;
      }
      first = false;
    }
    return 0;
  }
};

}  // namespace drv
}  // namespace dl

#endif  // VORQUAL_DLFFLDRV_H
