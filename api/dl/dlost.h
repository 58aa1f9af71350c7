// Paged result-table files (".ost"): the driver `dl::Ost` that creates, opens,
// shares, reads and changes the system's own single-file table format, its
// information record, its dump and its whole-file byte-order conversion.
// One `dl::Ost` object is used by one thread at a time; module start is
// guarded by Dl_ost_mtx, the debug table is filled once and then only read.
// Processes sharing a file order their changes by a byte-range lock on the
// 432-byte header, which they share through a memory map.
#ifndef VORQUAL_DLOST_H
#define VORQUAL_DLOST_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"
#include "dlffl.h"
#include "dlpage.h"
#include "dltbl.h"
#include "dltime.h"

// ---- format constants of the file layout

#define DL_OST_SUFFIX ".ost"
#define DL_OST_SENTINEL "OST"                  // with its zero byte: the first 4 bytes
#define DL_OST_DATA_MARKER "----- DATA -----"  // 16 bytes, no zero written
#define DL_OST_MEM_TAG "OT"
#define DL_OST_DEBUG_VAR "DL_OST_DEBUG"
// The ENVACCESS lock sits on this one byte, far past any real end of file,
// so that it does not move as the file grows (as for ".qvl" files).
#define DL_OST_ENVACCESS_OFFSET 9223372036854775806LL

enum {
  DL_OST_VERSION = 50000,
  DL_OST_HEADER_SIZE = 432,       // the file header, dl::PagesHeader
  DL_OST_ALIGNMENT_PAD = 16,      // comments are padded to a multiple of this
  DL_OST_DATA_MARKER_SIZE = 16,
  DL_OST_DATA_ALIGNMENT = 8,      // page slot 0 starts on a multiple of this
  DL_OST_INFO_SIZE = 80,          // dl::OstInfo
};

// Page caching modes (`page_caching`).
enum : unsigned char {
  DL_OST_PAGE_CACHING_ENABLED = 'E',   // reuse a page copy when the shared cache proves it current
  DL_OST_PAGE_CACHING_ALWAYS = 'A',    // no other writer: reuse without checking
  DL_OST_PAGE_CACHING_DISABLED = 'D',  // remote volume: read every time
};

// Parts of the dump report (option words HEADER ... ROW).
enum {
  DL_OST_LEVEL_HEADER = 1,
  DL_OST_LEVEL_PG_HDRS = 2,
  DL_OST_LEVEL_TBL = 4,
  DL_OST_LEVEL_QVL = 8,
  DL_OST_LEVEL_HASHES = 16,
  DL_OST_LEVEL_PAGE = 32,
  DL_OST_LEVEL_ROW = 64,
};

// Rows of the debug table, one per traced routine.
enum {
  DL_OST_GLOBAL = 0,
  DL_OST_OPEN = 1,
  DL_OST_CLOSE = 2,
  DL_OST_CONFIG = 3,
  DL_OST_LOCK = 4,
  DL_OST_SEEK = 5,
  DL_OST_FETCH = 6,
  DL_OST_INSERT = 7,
  DL_OST_UPDATE = 8,
  DL_OST_DELETE = 9,
  DL_OST_REMOVE = 10,
  DL_OST_RENAME = 11,
  DL_OST_LOAD = 12,
  DL_OST_INFO = 13,
  DL_OST_FLIP = 14,
  DL_OST_NUM_ROUTINES = 15,
};
#define DL_OST_NUM_DEBUG_OPTIONS 6

struct dl_ost_debug {
  int counter;
  unsigned char parms;
  unsigned char clocks;
  unsigned char ctrlblks;
  unsigned char debug;
  unsigned char exceptions;
  unsigned char memory;
  char name[34];
};
typedef dl_ost_debug dl_ost_debug_t;

extern dl_ost_debug_t Dl_ost_debug[DL_OST_NUM_ROUTINES];
extern bool Dl_ost_debug_initialized;
extern const char Dl_ost_debug_option_names[DL_OST_NUM_DEBUG_OPTIONS][32];

// Switches of a debug row.
inline bool dl_ost_parms(int r) { return Dl_ost_debug[r].parms != 0; }
inline bool dl_ost_ctrlblks(int r) { return Dl_ost_debug[r].ctrlblks != 0; }
inline int dl_ost_dbg(int r) { return Dl_ost_debug[r].debug != 0; }
// The exit line is written with PARMS, and with EXCEPTIONS when the call failed.
inline bool dl_ost_exit_traced(int r, bool failed) {
  return dl_ost_parms(r) || (failed && Dl_ost_debug[r].exceptions != 0);
}

namespace dl {

class TblStats;

// The header information record that `Ost::info` writes at the start of a
// caller's buffer; the parts asked for follow it, offsets counted from the
// buffer's start, 0 for a part not asked for or absent.
struct OstInfo {
  // Reverses every number in place (to big-endian on this machine).
  void flip();

  int32_t version;
  char pad[4];
  dl_timestamp timestamp;  // the last change of the file
  uint32_t num_rows;
  char pad2[4];
  int64_t file_size;
  int32_t total_size;      // 80 + every optional part: what "ALL" needs
  int32_t tbl_offset;
  int32_t tbl_length;
  int32_t filename_offset;
  int32_t filename_length;  // with its zero
  int32_t comments_offset;
  int32_t comments_length;  // the file's comments_length
  int32_t options_offset;
  int32_t options_length;   // with its zero
  char pad3[4];
};
static_assert(sizeof(OstInfo) == DL_OST_INFO_SIZE, "information record is 80 bytes");
static_assert(offsetof(OstInfo, timestamp) == 8, "timestamp at 8");
static_assert(offsetof(OstInfo, num_rows) == 24, "num_rows at 24");
static_assert(offsetof(OstInfo, file_size) == 32, "file_size at 32");
static_assert(offsetof(OstInfo, total_size) == 40, "total_size at 40");
static_assert(offsetof(OstInfo, tbl_offset) == 44, "tbl_offset at 44");
static_assert(offsetof(OstInfo, filename_offset) == 52, "filename_offset at 52");
static_assert(offsetof(OstInfo, comments_offset) == 60, "comments_offset at 60");
static_assert(offsetof(OstInfo, options_length) == 72, "options_length at 72");

// The table-file options of the kind: the base options and the word "OST".
class OstOpts : public FflOpts {
 public:
  int process_options(const char* option_list, char* remaining, Status* status) override;
};

// A page object over a private buffer (or, for a mapped file, over the
// page in the mapping): 'D' the data page, 'L' the large-object page, 'B'
// a blank filler page.
class OstPage : public Page {
 public:
  OstPage(unsigned char type_in, int size_in, void* buffer_in);

  unsigned char type;
  int size;      // bytes of `buffer`
  void* buffer;  // not owned
};

class Ost : public Pages {
 public:
  Ost();
  ~Ost() override;  // does not close the file

  // ---- table-file interface (dlost.cpp: open, close, names, config, unlock;
  // dlostrow.cpp: positioning, rows, counts, statistics, pages)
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
  int filesize(off64_t* filesize, Status* status) override;
  int statistics(TblStats* stats, Status* status) override;
  int eval_tbl(Status* status) override;
  int new_page(Page* page, Status* status) override;
  int read_page(Page* page, int page_no, int debug, Status* status) override;
  int write_page(Page* page, int debug, Status* status) override;
  int close(int debug, Status* status) override;
  // Opens or creates a file; `comments` is stored in a new file (may be null).
  virtual int open(const char* filename, const char* option_list, const Tbl* tbl,
                   const char* comments, Status* status);

  using Pages::delet;
  using Pages::fetch_row;
  using Pages::insert;
  using Pages::prepare_idx;
  using Pages::seek;
  using Pages::update;

  // Address of a row identifier: 2006 for 0, beyond the rows, or deleted.
  int page_row_for_rowid(unsigned int row, PageRow* page_row, Status* status);

  // ---- header (dlost.cpp)
  // Header lock of bytes 0 to 431: `wait` WAIT or NOWAIT, `type` one of the
  // dl_lockf lock types; sets `locked` in the header, locked_by_me, lock_type.
  int lock_header(bool wait, int type, int debug, Status* status);
  int unlock_header(int debug, Status* status);
  // Rereads the private header copy (unmapped files); 12109 on a short read.
  int refresh_header(const char* routine, int debug, Status* status);
  // Lays out a new header for the object's table and comments (host order).
  void create_header(PagesHeader* h) const;
  int write_header(int debug, Status* status);
  int write_tbl_header(int debug, Status* status);
  // Reads, checks and adopts the header of an existing file; `tbl_in` gives
  // cipher settings (may be null).
  int read_header(const Tbl* tbl_in, int debug, Status* status);
  // Converts the mapped header and the stored table definition to the other
  // byte order in place and adopts the new order.
  int flip_header(int debug, Status* status);

  // ---- dump and byte-order conversion (dlostflip.cpp)
  void dump(const char* option_list);
  static int flip(const char* filename, const char* option_list, const Tbl* tbl, Status* status);
  // Parts of the dump: `h` the trace handle, `trace_options` the option
  // bits of every trace call (SILENT), `tq` the reproducible form.
  void dump_header(int h, int trace_options, bool tq);
  void dump_page_headers(int h, int trace_options);
  void dump_tbl(int h, int trace_options, bool silent, bool tq);
  void dump_qvl(int h, int trace_options, bool silent, bool tq);
  void dump_hashes(int h, int trace_options, bool validate);
  void dump_page(int h, int trace_options, int page_no, bool validate);
  void dump_row(int h, int trace_options, unsigned int row);

  // ---- files by name and module (dlost.cpp)
  static int remove(const char* filename, const char* option_list, Status* status);
  static int rename(const char* from, const char* to, const char* option_list, Status* status);
  static int filesize(const char* filename, const char* option_list, off64_t* filesize,
                      Status* status);
  static int recognize_file(const char* filename, char* new_filename, Status* status);
  static int definition(FflDefinition* def, const char* option_list, Status* status);
  // Options BIG_ENDIAN (BIG) or LITTLE_ENDIAN (LITTLE), TBL, FILENAME,
  // COMMENTS, OPTIONS, ALL; other words go to the open. A buffer under 80
  // bytes or the parts asked for is 10090 with info the bytes needed.
  static int info(const char* filename, const char* option_list, const Tbl* tbl, int size,
                  void* buffer, Status* status);
  static int init(Status* status);
  static int debug_init(Status* status);
  static int debug_config(const char* options, Status* status);
  // `settings` receives at most 1024 bytes.
  static int debug_settings(char* settings, Status* status);

  OstOpts opts;
  char* comments = nullptr;
  void* page_buffer = nullptr;
  void* lob_page_buffer = nullptr;
  bool data_mapped = false;
  unsigned char page_caching = DL_OST_PAGE_CACHING_ENABLED;

  static int initialized;
  static long map_pagesize;

  // ---- state of an open (set by open, used by the row and page units)
  bool created = false;          // this open created the file (O_CREAT)
  bool header_mapped = false;    // `header` is the shared mapping (else a private copy)
  bool hashes_in_map = false;    // `hashes` lies inside the whole-file mapping
  int64_t hashes_map_size = 0;   // bytes mapped for `hashes` on its own
  int64_t data_map_size = 0;     // bytes of the whole-file mapping
  void* data_map = nullptr;      // the whole-file mapping (starts with the header)
  bool envaccess_locked = false; // the ENVACCESS byte is locked by this object
  char open_options[257] = "";   // the open's option words kept for print_options

 private:
  int open_file(const char* filename, const char* option_list, const Tbl* tbl_in,
                const char* comments_in, Status* status);
  int create_file(const Tbl* tbl_in, const char* qvl_words, Status* status);
  int existing_file(const Tbl* tbl_in, const char* qvl_words, Status* status);
  int map_file(bool whole, Status* status);
  int make_pages(Status* status);
  int map_hashes(Status* status);
  int env_access(const char* value, int debug, Status* status);
  int check_stored_header(const PagesHeader* h, int64_t file_size, Status* status) const;
  int lock_for_change(int routine, bool* took, Status* status);
  int lock_for_fetch(int lock, int routine, Status* status);
  void release_after_fetch(int lock, Status* status);
  int page_io(Page* page, int page_no, bool write, int debug, Status* status);
  int blank_pages(int from, int to, int debug, Status* status);
  void enter_page_header(const PageHeader* ph, int debug);
  int find_page_header(int page_no) const;
  int check_change(int routine, Status* status);
  int read_at(int64_t offset, void* to, int length, Status* status);
  int write_at(int64_t offset, const void* from, int length, Status* status);
};

}  // namespace dl

#endif  // VORQUAL_DLOST_H
