// Stand-ins until the record and paged table files and the delimited, JSON
// and spreadsheet table files land: the kinds' factories, file services,
// recognisers and definition readers.
// One thread at a time per object, as for the real classes.
#ifndef VORQUAL_DLSTANDIN_H
#define VORQUAL_DLSTANDIN_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"
#include "dldata.h"
#include "dltbl.h"
#include "dltime.h"

#include "dlstats.h"  // statistics views

#include "dlffl.h"


// ---- records for the table builders (tbldesc): the CREATE TABLE
// definition of the statement layer and the access layer's select-list
// entry, until their owners land.

struct dl_identifier_def {
  char identifier[65];
};

struct dl_column_def {
  char name[65];
  uint16_t datatype;
  int32_t length;
  uint8_t usage;
  dl_data_qvl_dt_fmt_t format;
  uint8_t century_threshold;
  char* drv_modifier;
};

struct dl_keycolumn_def {
  dl_column_def* column;
  int32_t offset;
  int32_t length;
  char direction;  // 'A' or 'D'
};

struct dl_candidate_key_def {
  int type;                      // 1 PRIMARY KEY, otherwise UNIQUE
  dl_keycolumn_def** columns;    // growable array
};

struct dl_references_def {
  char base_tbl[65];
  dl_column_def** columns;       // growable array
};

struct dl_foreign_key_def {
  dl_keycolumn_def** columns;    // growable array
  dl_references_def reference;
};

struct dl_base_tbl_constraint_def {
  dl_identifier_def constraint;
  int type;                      // 1 candidate key, 2 foreign key
  union {
    dl_candidate_key_def candidate_key;
    dl_foreign_key_def foreign_key;
  } constraint_types;
};

struct dl_base_tbl_elem {
  int type;                      // 1 constraint, 2 column
  union {
    dl_base_tbl_constraint_def* constraint_def;
    dl_column_def* column_def;
  } elements;
};

struct dl_tbl_owner_def {
  char environment[65];
  char database[65];
};

struct dl_base_tbl_def {
  uint8_t persistence;           // 1 permanent
  uint8_t type;                  // object type code
  dl_tbl_owner_def tbl_owner;
  char base_tbl[65];
  char base_tbl_physical[256];
  dl_base_tbl_elem** base_elements;  // growable array, may be null
};

// One select-list entry of the access layer (528 bytes, exchanged with
// callers unchanged).
struct ktselect_list {
  int32_t type;      // 1 column, 2 integer, 3 float, 4 text literal, 5 expression
  int32_t subtype;
  union {
    struct {
      char environment[65];
      char database[65];
      char table[65];
      char column[65];
    } column;
    char expression[132];
    char literal[132];
    char numeric[36];
  } select_item;
  char alias[68];
  int32_t datatype;
  int32_t length;
  int32_t usage;
  int32_t occurrences;
  int32_t offset;
  char options[64];
  int32_t req_datatype;
  int32_t req_length;
  int32_t req_usage;
  int32_t req_offset;
  char req_options[64];
  char* data;
  int32_t* null_indicator;
  uint32_t* data_length;
};
static_assert(sizeof(ktselect_list) == 528 && offsetof(ktselect_list, alias) == 268 &&
                  offsetof(ktselect_list, req_datatype) == 420 &&
                  offsetof(ktselect_list, req_options) == 436 &&
                  offsetof(ktselect_list, data) == 504,
              "ktselect_list");

#endif  // VORQUAL_DLSTANDIN_H

#if defined(VORQUAL_DLFFL_H_COMPLETE) && !defined(VORQUAL_DLSTANDIN_KINDS)
#define VORQUAL_DLSTANDIN_KINDS

namespace dl {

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

DL_FFL_STANDIN_KIND(Tdf);
DL_FFL_STANDIN_KIND(Jsn);
DL_FFL_STANDIN_KIND(Xls);
#undef DL_FFL_STANDIN_KIND

}  // namespace dl

#endif  // VORQUAL_DLSTANDIN_KINDS
