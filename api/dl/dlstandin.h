// Stand-ins until the table model, the record and paged table files and the
// delimited, JSON and spreadsheet table files land: a minimal table
// description with statistics setters, the row-offset index, and the kinds'
// factories, file services, recognisers and definition readers.
// One thread at a time per object, as for the real classes.
#ifndef VORQUAL_DLSTANDIN_H
#define VORQUAL_DLSTANDIN_H

#include <sys/types.h>

#include <cstdint>

#include "dlcommon.h"
#include "dldata.h"

// Levels of dl::Tbl::match.
enum {
  DL_TBL_LEVEL_TBL = 2,
  DL_TBL_LEVEL_COLS = 4,
  DL_TBL_LEVEL_IDXS = 32,
  DL_TBL_LEVEL_OPTS = 256,
};
// Bits of dl::Tbl::compression.
enum { DL_TBL_COMPRESSION_ALWAYS = 2, DL_TBL_COMPRESSION_TRAILING = 4 };

// Null indicators: bit c of the indicator bytes; set means NULL.
#define DL_TBL_GET_NI(ni, c) ((((const unsigned char*)(ni))[(c) / 8] >> ((c) % 8)) & 1)
#define DL_TBL_SET_NI(ni, c) (((unsigned char*)(ni))[(c) / 8] |= (unsigned char)(1u << ((c) % 8)))

namespace dl {

// A column description; plain data, copied byte for byte.
class Col {
 public:
  void copy(const Col* other) { *this = *other; }

  char name[65] = "";
  char physical[256] = "";
  char usage[33] = "";
  int datatype = 0;
  int length = 0;
  int occurrences = 1;
  unsigned int cardinality = 0;
  int offset = 0;
  uint32_t options = 0;  // conversion options (bit 17 INFMT, bits 20-23 byte order)
  dl_data_qvl_dt_fmt_t format = {};
};

class Idxc {
 public:
  int col_num = 0;
  int offset = 0;
  int length = 0;
};

class Idx {
 public:
  int match(const Idx* other, int level, Status* status) const;

  char name[65] = "";
  bool unique = false;
  int num_idxcs = 0;
  Idxc* idxcs = nullptr;  // fixed capacity of kMaxIdxcs in the stand-in
  static constexpr int kMaxIdxcs = 16;
  Idxc parts[kMaxIdxcs];
};

// A table description. `physical`, `cols` and `idxs` are owned and live on
// the memory handle given to copy, check_columns or release.
class Tbl {
 public:
  Tbl() {}
  Tbl(const Tbl&) = delete;
  Tbl& operator=(const Tbl&) = delete;

  int copy(const Tbl* other, int mem_handle, Status* status);
  void release(int mem_handle);
  int validate(Status* status);
  int fix_dup_columns(Status* status);
  void calculate_derived();
  // The storage options as an option list (never the encryption key).
  int print_options(char* buffer) const;
  int match(int kind, const Tbl* other, int level, Status* status) const;

  char name[65] = "";
  char* physical = nullptr;
  unsigned int cardinality = 0;
  int endian = 2;
  int encryption = 0;
  int encryption_key = 0;
  dl_data_qvl_dt_fmt_t fmt = {};
  bool deletes = false;
  int compression = 0;
  int reclen_length = 0;
  int rowid_length = 0;
  bool null_indicators = false;
  int null_ind_length = 0;
  int header_reclen = 0;
  int data_reclen = 0;
  int total_reclen = 0;
  int num_cols = 0;
  Col* cols = nullptr;
  int num_idxs = 0;
  Idx* idxs = nullptr;
};

// Statistics of a table: the setters record what they are given.
class TblStats {
 public:
  int set_cardinality(int64_t rows, Status* status);
  int set_filesize(off64_t size, Status* status);

  int64_t cardinality = -1;  // -1: never set
  off64_t filesize = -1;
};

}  // namespace dl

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
