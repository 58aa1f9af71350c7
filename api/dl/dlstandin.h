// Stand-ins until the record and paged table files and the delimited, JSON
// and spreadsheet table files land: the row-offset index, and the kinds'
// factories, file services, recognisers and definition readers.
// One thread at a time per object, as for the real classes.
#ifndef VORQUAL_DLSTANDIN_H
#define VORQUAL_DLSTANDIN_H

#include <sys/types.h>

#include <cstdint>

#include "dlcommon.h"
#include "dldata.h"
#include "dltbl.h"

#include "dlstats.h"  // statistics views

#include "dlffl.h"

#endif  // VORQUAL_DLSTANDIN_H

#if defined(VORQUAL_DLFFL_H_COMPLETE) && !defined(VORQUAL_DLSTANDIN_KINDS)
#define VORQUAL_DLSTANDIN_KINDS

namespace dl {

// The row-offset index. The stand-in keeps only its sentinel: CREATE
// writes "OFX" and a zero byte; no description, no stored offsets.
class Ofx : public FileService {
 public:
  int file_names(const char* filename, const char* option_list, Status* status) override;
  int open(const char* filename, const char* option_list, const Tbl* tbl, int settings_size,
           const FflOptions* settings, Status* status);
  int close(Status* status);
  Tbl* get_tbl() { return nullptr; }
  bool has_ofx() { return false; }

  static int recognize_file(const char* filename, char* new_filename, Status* status);
  static int definition(FflDefinition* def, const char* option_list, Status* status);
  static int remove(const char* filename, const char* option_list, Status* status);
  static int rename(const char* from, const char* to, const char* option_list, Status* status);
  static int filesize(const char* filename, const char* option_list, off64_t* size,
                      Status* status);

  bool open_ = false;
};

// A kind whose driver operations are not built yet: each answers 2000.
class FflStandin : public Ffl {
 public:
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
  using Ffl::close;
  using Ffl::open;

 protected:
  int not_available(const char* routine, Status* status) const;
};

// The kinds. Each resolves names with its own default extension and flags
// and offers the static file services of its kind.
#define DL_FFL_STANDIN_KIND(Kind)                                                              \
  class Kind : public FflStandin {                                                             \
   public:                                                                                     \
    Kind();                                                                                    \
    int file_names(const char* filename, const char* option_list, Status* status) override;    \
    static int recognize_file(const char* filename, char* new_filename, Status* status);       \
    static int definition(FflDefinition* def, const char* option_list, Status* status);        \
    static int remove(const char* filename, const char* option_list, Status* status);          \
    static int rename(const char* from, const char* to, const char* option_list,               \
                      Status* status);                                                         \
    static int filesize(const char* filename, const char* option_list, off64_t* size,          \
                        Status* status);                                                       \
    using FflStandin::filesize;                                                                \
  }

DL_FFL_STANDIN_KIND(Fix);
DL_FFL_STANDIN_KIND(Tdf);
DL_FFL_STANDIN_KIND(Ost);
DL_FFL_STANDIN_KIND(Hdc);
DL_FFL_STANDIN_KIND(Jsn);
DL_FFL_STANDIN_KIND(Xls);
#undef DL_FFL_STANDIN_KIND

}  // namespace dl

#endif  // VORQUAL_DLSTANDIN_KINDS
