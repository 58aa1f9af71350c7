// Fixed-length record files: rows of the table's data record length stored
// back to back from byte 0, with no header, row map or deletion marks; the
// definition lives in a companion row-offset index (".qvl").
// One object is used by one thread at a time; processes coordinate through
// byte-range locks on the data file. The module state (start, trace switches)
// is written during start and debug configuration only.
#ifndef VORQUAL_DLFIX_H
#define VORQUAL_DLFIX_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"
#include "dlffl.h"
#include "dltbl.h"

#define DL_FIX_VERSION 20000
#define DL_FIX_ROWS_PER_READ 100  // block of rows converted at a time by flip
#define DL_FIX_MEM_TAG "FX"       // accounting tag of an object's memory handle
#define DL_FIX_NUM_DEBUG_OPTIONS 6
#define DL_FIX_DEBUG_OPTIONS_MAX 256
#define DL_FIX_SETTINGS_SIZE 1024  // enough for all six words of debug_settings

// Rows of the trace switch table, one per traced routine.
enum {
  DL_FIX_GLOBAL = 0,
  DL_FIX_OPEN = 1,
  DL_FIX_CLOSE = 2,
  DL_FIX_CONFIG = 3,
  DL_FIX_LOCK = 4,
  DL_FIX_SEEK = 5,
  DL_FIX_FETCH = 6,
  DL_FIX_INSERT = 7,
  DL_FIX_UPDATE = 8,
  DL_FIX_DELETE = 9,
  DL_FIX_REMOVE = 10,
  DL_FIX_RENAME = 11,
  DL_FIX_FLIP = 12,
  DL_FIX_NUM_ROUTINES = 13
};

struct dl_fix_debug {
  int counter;
  unsigned char parms;
  unsigned char clocks;
  unsigned char ctrlblks;
  unsigned char debug;
  unsigned char exceptions;
  unsigned char memory;
  char name[34];
};
typedef dl_fix_debug dl_fix_debug_t;

extern dl_fix_debug_t Dl_fix_debug[DL_FIX_NUM_ROUTINES];
extern bool Dl_fix_debug_initialized;
// The six switch names in the order of the flag bytes.
extern const char Dl_fix_debug_option_names[DL_FIX_NUM_DEBUG_OPTIONS][32];

namespace dl {

// The settings record handed to the companion index; it has no settings.
struct FixOptions : public FflOptions {};

// The options object of a fixed-length file: accepts FIXED (or FIX), which
// has no effect, besides the DUMMY= of the base.
class FixOpts : public FflOpts, public FixOptions {
 public:
  FixOpts() {}
  ~FixOpts() override {}
  using FflOpts::copy;
  int process_options(const char* option_list, char* remaining, Status* status) override;
  virtual void copy(const FixOpts* from);
};

// The options of a kind's options object that knows one word of its own
// (accepted, no effect) beside the base's DUMMY=: `abbrev` is the word's one
// accepted abbreviation length (0 none); `remaining` as for the base.
// Failures name `routine`.
int ffl_word_options(FflOpts* opts, const char* option_list, const char* word, int abbrev,
                     char* remaining, const char* routine, Status* status);

// A byte array on `hid`, emptied, freed with the handle at the latest; null
// with the status filled (naming `what` and `routine`) when there is no room.
char* ffl_work_string(int hid, size_t size, const char* what, const char* routine,
                      Status* status);

class Fix : public Ffl {
 public:
  Fix();
  ~Fix() override;

  int file_names(const char* filename, const char* option_list, Status* status) override;

  int open(const char* filename, const char* option_list, const Tbl* tbl,
           Status* status) override;
  int config(const char* option_list, Status* status) override;
  int seek(unsigned int row, Status* status) override;
  int unlock(Status* status) override;
  int fetch_seq(unsigned int num_rows, void* buffer, int lock, Status* status) override;
  int fetch_row(unsigned int row, void* buffer, int lock, Status* status) override;
  int prepare_idx(const Idx* idx, const void* value, int mode, Status* status) override;
  int fetch_idx(void* buffer, int mode, int lock, Status* status) override;
  int insert(unsigned int num_rows, const void* buffer, Status* status) override;
  int update(unsigned int row, const void* buffer, Status* status) override;
  int delet(unsigned int row, Status* status) override;
  int close(Status* status) override;
  int get_num_rows(unsigned int* num_rows, Status* status) override;
  int filesize(off64_t* size, Status* status) override;
  int statistics(TblStats* stats, Status* status) override;
  int eval_tbl(Status* status) override;
  using Ffl::close;
  using Ffl::open;

  // Rows at the current position; they leave clearing the status to their
  // callers. `lock`: 0 none, 1 shared while reading, other values exclusive
  // and kept.
  int read(unsigned int num_rows, void* buffer, int lock, int debug, Status* status);
  int write(unsigned int num_rows, const void* buffer, int debug, Status* status);
  int write_blank_rows(unsigned int num_rows, Status* status);

  // Files by name.
  static int remove(const char* filename, const char* option_list, Status* status);
  static int rename(const char* from, const char* to, const char* option_list, Status* status);
  static int filesize(const char* filename, const char* option_list, off64_t* filesize,
                      Status* status);
  static int recognize_file(const char* filename, char* new_filename, Status* status);
  static int definition(FflDefinition* def, const char* option_list, Status* status);
  // Converts every row to the other byte order. The rows go into a new file
  // beside the original, which then replaces it, so a failure leaves the
  // original as it was. On success count holds the rows converted.
  static int flip(const char* filename, const char* option_list, const Tbl* tbl,
                  Status* status);

  // Module.
  static int init(Status* status);
  static int debug_init(Status* status);
  static int debug_config(const char* option_string, Status* status);
  // `settings` holds at least DL_FIX_SETTINGS_SIZE bytes.
  static int debug_settings(char* settings, Status* status);

  FixOpts opts;
  bool data_mapped = false;
  void* address = nullptr;

  static int initialized;

 private:
  int open_file(const char* filename, const char* option_list, const Tbl* tbl_in,
                Status* status);
  int open_qvl_step(const bool* given, Status* status);
  int release_lock(Status* status);
  int take_lock(int type, off64_t from, off64_t size, int debug, Status* status);
  int read_lock(off64_t bytes, int lock, int debug, Status* status);
  int grow(unsigned char** buffer, size_t* size, size_t need, const char* what,
           Status* status);
  int writable(const char* routine, Status* status) const;
  bool converts() const;
  void fill_nis(unsigned int rows, const unsigned char* buffer, int partial, Status* status);
  int flip_copy(int out, int debug, Status* status);
};

}  // namespace dl

// Switches of a routine row.
inline bool dl_fix_parms(int r) { return Dl_fix_debug[r].parms != 0; }
inline bool dl_fix_ctrlblks(int r) { return Dl_fix_debug[r].ctrlblks != 0; }
inline int dl_fix_dbg(int r) { return Dl_fix_debug[r].debug != 0; }
inline bool dl_fix_exit_traced(int r, bool failed) {
  return dl_fix_parms(r) || (failed && Dl_fix_debug[r].exceptions != 0);
}

#endif  // VORQUAL_DLFIX_H
