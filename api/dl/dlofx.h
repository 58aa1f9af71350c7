// Row-offset index files (".qvl"): the companion file that gives text and
// fixed-length tables random access by row number, holding the rows' file
// offsets, a copy of the table definition and the owning driver's settings.
// One object is used by one thread at a time. The module mutex Dl_ofx_mtx
// guards module start, the handle table and the trace switches; processes
// sharing a file serialise their changes by a byte-range lock on its header.
#ifndef VORQUAL_DLOFX_H
#define VORQUAL_DLOFX_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"
#include "dlffl.h"
#include "dltbl.h"
#include "dltime.h"

#define DL_OFX_SUFFIX ".qvl"
#define DL_OFX_SENTINEL "OFX"
#define DL_OFX_SENTINEL_SIZE 4
#define DL_OFX_VERSION 30000
#define DL_OFX_HEADER_SIZE 360
#define DL_OFX_DEF_PAGESIZE 32768
#define DL_OFX_ALIGNMENT_PAD 16          // page 0 starts on a multiple of this
#define DL_OFX_NUM_CACHED_PAGE_HDRS 32
#define DL_OFX_INCREMENT 16              // growth of the handle table
#define DL_OFX_LOWEST_HANDLE 0
#define DL_OFX_MEM_TAG "OF"
#define DL_OFX_INVALID_OFFSET (-1)
// One byte far past any real end of file carries the environment-access lock.
#define DL_OFX_ENVACCESS_OFFSET 9223372036854775806LL

// Storage methods (header byte 4).
enum {
  DL_OFX_STORAGE_NONE = 0,
  DL_OFX_STORAGE_OFFSETS = 'O',        // whole offsets of 8, 6 or 4 bytes
  DL_OFX_STORAGE_INCR_PAGES = 'P',     // 32-bit differences from a page base
  DL_OFX_STORAGE_INCR_SUBPAGES = 'S',  // 16-bit differences from a subpage base
};

// Page caching modes.
enum {
  DL_OFX_PAGE_CACHING_ENABLED = 'E',   // reread a held page when the shared cache says so
  DL_OFX_PAGE_CACHING_ALWAYS = 'A',    // never reread (no other writer)
  DL_OFX_PAGE_CACHING_DISABLED = 'D',  // always reread (private header copy)
};

// Sections of dump.
enum { DL_OFX_LEVEL_HEADER = 1, DL_OFX_LEVEL_PG_HDRS = 2, DL_OFX_LEVEL_TBL = 4 };

// Trace switch entries, one per routine word.
enum {
  DL_OFX_GLOBAL = 0,
  DL_OFX_OPEN,
  DL_OFX_CLOSE,
  DL_OFX_FETCH,
  DL_OFX_INSERT,
  DL_OFX_UPDATE,
  DL_OFX_DELETE,
  DL_OFX_REMOVE,
  DL_OFX_RENAME,
  DL_OFX_NUM_ROUTINES
};
#define DL_OFX_NUM_DEBUG_OPTIONS 6
#define DL_OFX_DEBUG_OPTIONS_MAX 256
#define DL_OFX_SETTINGS_SIZE 1024

struct dl_ofx_debug {
  int counter;
  unsigned char parms;
  unsigned char clocks;
  unsigned char ctrlblks;
  unsigned char debug;
  unsigned char exceptions;
  unsigned char memory;
  char routine[34];
};
typedef dl_ofx_debug dl_ofx_debug_t;

extern dl_ofx_debug_t Dl_ofx_debug[DL_OFX_NUM_ROUTINES];

namespace dl {

// A page header, and an entry of the header's page header cache.
struct OfxPageHeader {
  int32_t page_no;         // -1: empty cache slot
  int32_t update_counter;  // -1 when the page is first formed
};
static_assert(sizeof(OfxPageHeader) == 8, "page header is 8 bytes");

// The file's first 360 bytes, used in place through a shared mapping. All
// numbers are in the writer's (little-endian) byte order.
struct OfxHeader {
  char sentinel[DL_OFX_SENTINEL_SIZE];
  unsigned char storage_method;
  unsigned char offset_length;
  unsigned char locked;
  unsigned char incrementing;
  int32_t reserved;
  int32_t version;
  int64_t timestamp_sec;
  int32_t timestamp_usec;
  int32_t reclen;
  int32_t min_reclen;
  int32_t max_reclen;
  int32_t num_cols;
  int32_t pagesize;
  int32_t entries_per_page;
  int32_t subpage_size;
  int32_t entries_per_subpage;
  int32_t subpages_per_page;
  uint32_t num_rows;
  int32_t num_pages;
  uint32_t highwater_rows;
  int32_t tbl_offset;
  int32_t tbl_length;
  int32_t owner_buffer_offset;
  int32_t owner_buffer_length;
  int32_t data_offset;
  int32_t cur_page_header;
  OfxPageHeader page_headers[DL_OFX_NUM_CACHED_PAGE_HDRS];
  int32_t alignment;
};
static_assert(sizeof(OfxHeader) == DL_OFX_HEADER_SIZE, "header is 360 bytes");
static_assert(offsetof(OfxHeader, storage_method) == 4, "storage_method at 4");
static_assert(offsetof(OfxHeader, version) == 12, "version at 12");
static_assert(offsetof(OfxHeader, timestamp_sec) == 16, "timestamp at 16");
static_assert(offsetof(OfxHeader, reclen) == 28, "reclen at 28");
static_assert(offsetof(OfxHeader, pagesize) == 44, "pagesize at 44");
static_assert(offsetof(OfxHeader, num_rows) == 64, "num_rows at 64");
static_assert(offsetof(OfxHeader, tbl_offset) == 76, "tbl_offset at 76");
static_assert(offsetof(OfxHeader, data_offset) == 92, "data_offset at 92");
static_assert(offsetof(OfxHeader, page_headers) == 100, "page header cache at 100");

// Options of an open, kept across close and reopen of the same object.
class OfxOpts {
 public:
  int min_reclen = 0;
  int max_reclen = 0;
  int num_cols = 0;
  bool incrementing = false;
  unsigned char storage_method = 0;
};

class Ofx : public FileService {
 public:
  Ofx();
  ~Ofx() override;

  int file_names(const char* filename, const char* option_list, Status* status) override;

  // Life of an open index. On success open puts entries_per_page into the
  // status's data[0]. owner_buffer (owner_buffer_length bytes) is written
  // at creation and receives the stored block otherwise.
  int open(const char* filename, const char* option_list, const Tbl* tbl,
           int owner_buffer_length, void* owner_buffer, Status* status);
  int close(Status* status);
  int clear(bool truncate, Status* status);
  int eval_tbl(Status* status);

  // Queries.
  int get_num_rows(unsigned int* num_rows, Status* status);
  int get_timestamp(dl_timestamp_t* timestamp, Status* status);
  int filesize(off64_t* size, Status* status);
  bool has_ofx() const { return header && header->storage_method != 0; }
  int get_max_reclen() const { return header ? header->max_reclen : 0; }
  Tbl* get_tbl() const { return tbl; }

  // Rows: offsets are signed 64-bit, -1 for a missing or deleted row.
  int insert(unsigned int num, const int64_t* offsets, Status* status);
  int fetch(unsigned int num, const unsigned int* rows, int64_t* offsets, Status* status);
  int update(unsigned int num, const unsigned int* rows, const int64_t* offsets, Status* status);
  int delet(unsigned int num, const unsigned int* rows, Status* status);
  void dump(const char* option_list);

  // Page primitives.
  void page_no(unsigned int row, int* page, int* subpage, int* entry) const;
  void new_page(int debug);
  int read_page(int page, int debug, Status* status);
  int write_page(int debug, Status* status);

  // Header.
  void create_header(OfxHeader* h) const;
  int write_header(OfxHeader* h, Status* status);
  int read_header(Status* status);
  int update_header(bool owner, int debug, Status* status);
  int refresh_header(const char* routine, int debug, Status* status);
  int lock_header(int debug, bool* took, Status* status);
  int unlock_header(int debug, Status* status);

  // Files by name.
  static int remove(const char* filename, const char* option_list, Status* status);
  static int rename(const char* from, const char* to, const char* option_list, Status* status);
  static int filesize(const char* filename, const char* option_list, off64_t* size,
                      Status* status);
  static int recognize_file(const char* filename, char* new_filename, Status* status);
  static int definition(FflDefinition* def, const char* option_list, Status* status);

  // Module.
  static int init(Status* status);
  static void cleanup(int parm);
  int assign_handle(Status* status);
  static int debug_init(Status* status);
  static int debug_config(const char* option_list, Status* status);
  static int debug_settings(char* settings, Status* status);

  // Self-tests, printing to standard output.
  static int run_tests(const char* option_list, Status* status);
  static int open_tests(const Tbl* tbl, const char* option_list, int num_opens,
                        unsigned int num_rowids, Status* status);
  static int offset_test(const Tbl* tbl, const char* option_list, unsigned int rows_per_fetch,
                         unsigned int num_offsets, const int64_t* offsets, Status* status);

  OfxOpts opts;
  bool no_lock_opt = false;  // NO_LOCKING or READ_ONLY of the last open
  bool mapped = true;
  bool data_mapped = false;
  OfxHeader* header = nullptr;
  Tbl* tbl = nullptr;
  void* owner_buffer = nullptr;
  int owner_buffer_length = 0;
  unsigned char page_caching = DL_OFX_PAGE_CACHING_ENABLED;
  char* page_buffer = nullptr;
  int current_page_no = -1;
  char* current_page = nullptr;
  int64_t* offsets = nullptr;
  unsigned int num_offsets = 0;
  int table_type = 0;  // DL_FFL_TYPE_* of the indexed file, 0 unknown
  OfxHeader first_header = {};  // the header as read_header found it

  static int initialized;
  static Ofx** ofxs;
  static int avail_ofxs;
  static int used_ofxs;
  static long map_pagesize;

 private:
  int open_file(const char* name, const char* option_list, const Tbl* tbl_in, int owner_length,
                void* owner, Status* status);
  int create_file(const Tbl* tbl_in, int owner_length, void* owner, Status* status);
  int existing_file(const Tbl* tbl_in, int owner_length, void* owner, bool update_owner,
                    Status* status);
  int new_tbl(Status* status);
  int env_access(const char* value, int debug, Status* status);
  int truncate_file(int debug, Status* status);
  void stamp();
  int open_map(bool whole_asked, Status* status);
  int remap(Status* status);
  int writable(const char* what, const char* routine, Status* status) const;
  int store_entry(char* page, int subpage, int entry, int64_t offset, bool set_base,
                  const char* routine, Status* status);
  int64_t read_entry(const char* page, int subpage, int entry) const;
  int place(unsigned int row, int64_t offset, bool set_base, const char* routine, int dbg,
            Status* status);
  void trace_row(const char* routine, unsigned int row, int64_t offset, int page, int subpage,
                 int entry, const char* held) const;
  char* page_address(int page) const;
  int find_cached(int page) const;
  void file_cache_entry(int slot, int page, int counter);
};

}  // namespace dl

// Switches of a routine entry.
inline bool dl_ofx_parms(int r) { return Dl_ofx_debug[r].parms != 0; }
inline bool dl_ofx_ctrlblks(int r) { return Dl_ofx_debug[r].ctrlblks != 0; }
inline bool dl_ofx_dbg(int r) { return Dl_ofx_debug[r].debug != 0; }
inline bool dl_ofx_exit_traced(int r, bool failed) {
  return dl_ofx_parms(r) || (failed && Dl_ofx_debug[r].exceptions != 0);
}

#endif
