// Table-file base classes: the physical file set behind a logical table-file
// name, the abstract table-file driver with its factory and registry of open
// tables, kind detection and definitions inferred from sample data.
// A table-file object, a file service and a definition belong to one thread
// at a time; the registry and module state are guarded by Dl_ffl_mtx.
#ifndef VORQUAL_DLFFL_H
#define VORQUAL_DLFFL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"
#include "dltbl.h"

struct dl_options;

// Table-file type codes.
enum {
  DL_FFL_TYPE_OFX = -1,  // row-offset index (reported by detection only)
  DL_FFL_TYPE_NONE = 0,
  DL_FFL_TYPE_FIX = 1,
  DL_FFL_TYPE_TDF = 2,
  DL_FFL_TYPE_OST = 3,
  DL_FFL_TYPE_HDC = 4,
  DL_FFL_TYPE_SRT = 5,  // never created by the factory
  DL_FFL_TYPE_JSN = 6,
  DL_FFL_TYPE_XLS = 7,
};

// Flags of dl::FflDefinition.
enum { DL_FFL_DEFINITION_AUTOSENSE = 1, DL_FFL_DEFINITION_SAMPLE = 2 };

// Longest physical name and auxiliary name of a file specification.
#define DL_FFL_NAME_MAX 255
#define DL_FFL_AUXNAME_MAX 64

// A length array entry: -1 NULL, -2 not given.
typedef int32_t dl_tbl_ni_t;

namespace dl {

class Ofx;
class FflDefinition;
class TblStats;

// A kind's plain settings record: derived records hold plain data only, so
// they can be copied byte for byte.
struct FflOptions {};

// The polymorphic options object of a kind; holds no data of its own.
class FflOpts : public FflOptions {
 public:
  FflOpts() {}
  virtual ~FflOpts() {}
  virtual void assign(FflOptions* to) const;
  virtual void copy(const FflOptions* from);
  virtual void copy(const FflOpts* from);
  virtual void clear();
  virtual int match(const FflOpts* other, Status* status) const;
  // Parses `option_list`; options this level does not know go to
  // `remaining` (257 bytes, may be null).
  virtual int process_options(const char* option_list, char* remaining, Status* status);
  virtual int print_options(char* buffer) const;
  virtual int format_options(char* buffer) const;
};

// One file specification: a file name with an optional auxiliary name (a
// sheet) and range, written '<dir>[<file>]<aux>'!<range>. The strings live
// on the data memory handle; null when absent.
class FileSpec {
 public:
  FileSpec() {}
  ~FileSpec() { release(); }
  FileSpec(const FileSpec&) = delete;
  FileSpec& operator=(const FileSpec&) = delete;

  // Outputs may be null; each holds at least as many bytes as `fullname`.
  static void parse(const char* fullname, char* filename, char* auxname, char* range);
  static int fullsize(const char* filename, const char* auxname, const char* range);
  static int construct(const char* filename, const char* auxname, const char* range,
                       char* fullname);
  void release();

  char* fullname = nullptr;
  char* filename = nullptr;
  char* auxname = nullptr;
  char* range = nullptr;
};

// The set of physical files behind one logical table-file name, with their
// companion row-offset index files (".qvl").
class FileService {
 public:
  FileService();
  virtual ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  virtual int file_names(const char* filename, const char* option_list, Status* status) = 0;
  // `remaining_options` receives at least 257 bytes.
  virtual int files_names(const char* filename, const char* option_list, const char* suffix,
                          bool force_suffix, char* remaining_options, int debug, Status* status);
  virtual int files_remove(const char* option_list, int debug, Status* status);
  virtual int files_rename(const FileService* target, const char* option_list, int debug,
                           Status* status);
  virtual int files_size(off64_t* size, const char* option_list, int debug, Status* status);

  bool wildcards = false;
  bool no_qvl = false;
  bool single_qvl = false;
  FileSpec spec;
  FileSpec* specs = nullptr;
  int num_specs = 0;
  char* filename = nullptr;  // points at the set's own file name; never freed on its own
  char* qvl_filename = nullptr;
  char root[256] = "";
  int handle = 0;
  int mem_handle = 0;
  int fd = 0;
  int oflag = 0;
  bool exclusive = false;
  bool no_lock = false;
  bool locked_by_me = false;
  off64_t offset = 0;
  off64_t eof = 0;
  int volume_type = 0;

 protected:
  void free_names();

 private:
  int single_file(const char* name, const char* suffix, bool force, bool auxnames, bool create,
                  Status* status);
  int file_set(const char* name, const char* suffix, bool force, bool auxnames, bool create,
               int debug, Status* status);
  int set_entry(int i, const char* name, const char* aux, const char* range, Status* status);
  void trace_names(const char* routine) const;
};

// The abstract table-file driver. Operations returning int return 0 or the
// message number placed in the status.
class Ffl : public FileService {
 public:
  Ffl();
  ~Ffl() override;

  // Slots 7 to 25 of the driver interface (2 to 6 are FileService's).
  virtual int open(const char* filename, const char* option_list, const Tbl* tbl,
                   Status* status) = 0;
  virtual int config(const char* option_list, Status* status) = 0;
  virtual int seek(unsigned int row, Status* status) = 0;
  virtual int unlock(Status* status) = 0;
  virtual int fetch_seq(unsigned int num_rows, void* buffer, int lock, Status* status) = 0;
  virtual int fetch_row(unsigned int row, void* buffer, int lock, Status* status) = 0;
  virtual int prepare_idx(const Idx* idx, const void* value, int mode, Status* status) = 0;
  virtual int fetch_idx(void* buffer, int mode, int lock, Status* status) = 0;
  virtual int insert(unsigned int num_rows, const void* buffer, Status* status) = 0;
  virtual int update(unsigned int row, const void* buffer, Status* status) = 0;
  virtual int delet(unsigned int row, Status* status) = 0;
  virtual int close(Status* status) = 0;
  virtual int closecursor(Status* status);
  virtual int get_num_rows(unsigned int* num_rows, Status* status) = 0;
  virtual int filesize(off64_t* filesize, Status* status) = 0;
  virtual int statistics(TblStats* stats, Status* status);
  virtual bool has_qvl();
  virtual bool has_ofx();
  virtual int eval_tbl(Status* status);

  int bind(unsigned int* rowids_in, const dl_tbl_ni_t** nis_in, const void** data_in,
           const bool* req_cols_in, Status* status) {
    rowids = rowids_in;
    nis = nis_in;
    data = data_in;
    req_cols = req_cols_in;
    return status->error;
  }
  int check_nis(const char* routine, Status* status) const;
  // Registers the object in the registry of open table files.
  int open(Status* status);
  // The common part of every driver's close.
  int close(int debug, Status* status);
  int open_qvl(const char* option_list, const Tbl* tbl_in, FflOptions* settings,
               int settings_size, Status* status);
  int qvl_definition(FflDefinition* def, const char* option_list, FflOptions* settings,
                     int settings_size, Status* status);
  int env_file(const char* env_filename, const char* keyword, const FflOpts* opts,
               const char* extra_options, int debug, Status* status) const;

  static int init(Status* status);
  static void cleanup(int parm);
  static Ffl* nw(int type, int mem_handle, Status* status);
  static Ffl** nw_array(int type, int num, int mem_handle, Status* status);
  static int remove(int type, const char* filename, const char* option_list, Status* status);
  static int rename(int type, const char* from, const char* to, const char* option_list,
                    Status* status);
  static int filesize(int type, const char* filename, const char* option_list, off64_t* size,
                      Status* status);
  static int filetype(const char* filename, const char* option_list, int* type,
                      char** new_filename, Status* status);
  static int definition(FflDefinition* def, const char* option_list, Status* status);

  Tbl* tbl = nullptr;
  Ofx* qvl = nullptr;
  int ffl_type = 0;
  int conv_errors = 0;
  unsigned int first_row = 1;
  off64_t first_row_offset = 0;
  int min_reclen = 0;
  int max_reclen = 0;
  int lock_type = 0;
  off64_t lock_offset = -1;
  off64_t lock_size = -1;
  bool noflip = false;
  bool flip_data = false;
  bool data_length_needed = false;
  bool string_present = false;
  bool char_present = false;
  bool block_io = false;
  int block_io_size = 0;
  int rec_io_size = 0;
  int block_readsize = 0;
  int block_offset = 0;
  unsigned char* block = nullptr;
  unsigned int* rowids = nullptr;
  const dl_tbl_ni_t** nis = nullptr;
  const void** data = nullptr;
  const bool* req_cols = nullptr;
  unsigned char* b1 = nullptr;
  unsigned char* b2 = nullptr;
  size_t b1_size = 0;
  size_t b2_size = 0;
  off64_t* offsets = nullptr;
  unsigned int num_offsets = 0;

  static Ffl** ffls;
  static int used_ffls;
  static int avail_ffls;
  static int initialized;
  static int debug;
};

class FflDefColumn {
 public:
  explicit FflDefColumn(FflDefinition* def_in) : def(def_in) {}

  void categorize_data(const void* value, int datatype, int length);
  int format_datatype(Status* status);
  int merge(const FflDefColumn* other, Status* status);

  FflDefinition* def = nullptr;
  Col* col = nullptr;
  bool saw_zero = false;
  bool veduvadod = false;  // looks like free text (words)
  int category = 1;
  int min_len = 2147483647;
  int max_len = 0;
};

// A table definition being inferred from sampled values; everything it owns
// lives on mem_handle (0: the data handle).
class FflDefinition {
 public:
  FflDefinition() {}
  ~FflDefinition();
  FflDefinition(const FflDefinition&) = delete;
  FflDefinition& operator=(const FflDefinition&) = delete;

  int set_char_length(const dl_options* option, Status* status);
  int check_columns(int num_cols, Status* status);
  int format_columns(Status* status);
  int merge(const FflDefinition* other, Status* status);

  int type = 0;
  int mem_handle = 0;
  int flags = 0;
  int char_type = 0;
  int char_length = 0;  // -1 AUTO
  bool no_categorize = false;
  bool infer_numeric = false;
  char options[257] = "";
  FflOpts* opts = nullptr;
  Tbl tbl;
  FflDefColumn** columns = nullptr;
};

}  // namespace dl

// ---- helpers shared by the table-file units

// Allocation failure fill: 10021, info errno, context `what`, data64[0]
// the bytes, data64[1] the heap size.
int dl_ffl_nomem(dl_status_t* st, const char* what, size_t bytes, const char* file,
                 const char* routine, int line);
// Copies an option list (null: empty) into `copy` (257 bytes, may be null
// to check the length only); over 256 characters fails with 10037.
int dl_ffl_copy_list(const char* list, char* copy, const char* argname, const char* file,
                     const char* routine, int line, dl_status_t* status);
// Copies the option engine's failure into the caller's status under the
// caller's location.
int dl_ffl_option_fail(dl_status_t* status, const dl_status_t* engine, const char* file,
                       const char* routine, int line);
// 2000 (info `kind`) and 11035 (data[0] the type, msgs "Ffl" and `what`).
int dl_ffl_not_available(dl_status_t* st, int kind, const char* file, const char* routine,
                         int line);
int dl_ffl_bad_type(dl_status_t* st, int type, const char* what, const char* file,
                    const char* routine, int line);

#define VORQUAL_DLFFL_H_COMPLETE
#include "dlstandin.h"  // the table-file kinds
#include "dlofx.h"      // the row-offset index
// The paged result-table files; a unit that starts with dlpage.h reaches
// this point before the paged engine is declared and includes dlost.h itself.
#ifndef VORQUAL_DLPAGE_H
#include "dlost.h"
#endif

#endif
