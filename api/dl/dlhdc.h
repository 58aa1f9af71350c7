// Query cache tables: the result of an SQL statement, run through the access
// layer of this process and exported by it into a private paged result-table
// file (".ost") at first use, then read in place from the file's mapping.
// Read-only; made by the table-file factory (type 4). One object is used by
// one thread at a time; the module start runs under Dl_hdc_mtx, after which
// the access-layer routine table `dl::Hdc::api` is only read.
#ifndef VORQUAL_DLHDC_H
#define VORQUAL_DLHDC_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "dlclock.h"
#include "dlcommon.h"
#include "dlffl.h"
#include "dllib.h"
#include "dlpage.h"
#include "dltbl.h"

#define DL_HDC_VERSION 50000
#define DL_HDC_SUFFIX ".ost"
#define DL_HDC_SENTINEL "OST"
#define DL_HDC_MEM_TAG "HD"
#define DL_HDC_DEBUG_VAR "DL_HDC_DEBUG"
#define DL_HDC_MIN_COMPRESSION_SIZE 1048576  // expected bytes from which AUTO is asked
#define DL_HDC_NUM_DEBUG_OPTIONS 6
#define DL_HDC_SETTINGS_SIZE 1024  // enough for all six words of debug_settings

// Rows of the trace switch table, one per traced routine.
enum {
  DL_HDC_GLOBAL = 0,
  DL_HDC_OPEN = 1,
  DL_HDC_CLOSE = 2,
  DL_HDC_CONFIG = 3,
  DL_HDC_LOCK = 4,
  DL_HDC_SEEK = 5,
  DL_HDC_FETCH = 6,
  DL_HDC_INSERT = 7,
  DL_HDC_UPDATE = 8,
  DL_HDC_DELETE = 9,
  DL_HDC_REMOVE = 10,
  DL_HDC_RENAME = 11,
  DL_HDC_NUM_ROUTINES = 12
};

struct dl_hdc_debug {
  int counter;
  unsigned char parms;
  unsigned char clocks;
  unsigned char ctrlblks;
  unsigned char debug;
  unsigned char exceptions;
  unsigned char memory;
  char name[34];
};
typedef dl_hdc_debug dl_hdc_debug_t;

extern dl_hdc_debug_t Dl_hdc_debug[DL_HDC_NUM_ROUTINES];
extern bool Dl_hdc_debug_initialized;
extern const char Dl_hdc_debug_option_names[DL_HDC_NUM_DEBUG_OPTIONS][32];

inline bool dl_hdc_parms(int r) { return Dl_hdc_debug[r].parms != 0; }
inline bool dl_hdc_ctrlblks(int r) { return Dl_hdc_debug[r].ctrlblks != 0; }
inline int dl_hdc_dbg(int r) { return Dl_hdc_debug[r].debug != 0; }
// The exit line is written with PARMS, and with EXCEPTIONS when the call failed.
inline bool dl_hdc_exit_traced(int r, bool failed) {
  return dl_hdc_parms(r) || (failed && Dl_hdc_debug[r].exceptions != 0);
}
// Writes the exit line of routine `r` of row `row` when it is traced: the
// arguments `args`, then the status.
void dl_hdc_trace_exit(int row, const char* r, const char* args, const dl_status_t* st);

// ---- records of the access layer's cursor information (ktcursorinfo)

// The head record `ktcursor` (720 bytes); offsets count from the start of
// the answer buffer.
struct dl_hdc_ktcursor {
  uint64_t most_recent_count;
  int32_t count_up_to_date;
  int32_t instance;
  char scope[36];
  char access[36];
  char requested_optimization[256];
  char required_optimization[256];
  int32_t total_size;  // what an answer with every part needs
  int32_t cursor_state;
  char cursor_state_desc[36];
  int32_t explain_function;
  int32_t escape_char;
  int32_t sql_syntax;
  int32_t num_select_list;
  int32_t select_list_offset;  // 0 when not delivered
  int32_t select_list_size;    // 528 per entry when delivered
  int32_t bufflen;
  int32_t idx_offset;
  int32_t cur_idx_offset;
  int32_t summary_offset;      // 720 when delivered, else 0
  int32_t num_detail_items;
  int32_t detail_items_offset;
  int32_t detail_item_size;
  int32_t select_profile_offset;
  int32_t notes_offset;
  int32_t notes_size;
  int32_t addin_explain_only;
  int32_t addin_notes_offset;
  int32_t addin_notes_size;
};
static_assert(sizeof(dl_hdc_ktcursor) == 720, "ktcursor is 720 bytes");
static_assert(offsetof(dl_hdc_ktcursor, instance) == 12, "instance at 12");
static_assert(offsetof(dl_hdc_ktcursor, total_size) == 600, "total_size at 600");
static_assert(offsetof(dl_hdc_ktcursor, num_select_list) == 656, "num_select_list at 656");
static_assert(offsetof(dl_hdc_ktcursor, select_list_offset) == 660, "select_list_offset at 660");
static_assert(offsetof(dl_hdc_ktcursor, summary_offset) == 680, "summary_offset at 680");
static_assert(offsetof(dl_hdc_ktcursor, addin_notes_size) == 716, "addin_notes_size at 716");

// The summary `ktcsr_summary` (1,568 bytes) at the head record's
// summary_offset.
struct dl_hdc_ktcsr_summary {
  uint64_t expected_count;  // all bits set: no estimate
  int32_t sql_stmt_function;
  int32_t sql_stmt_offset;
  int32_t sql_stmt_size;
  int32_t text_offset;
  int32_t text_size;
  char requested_optimization[260];
  char required_optimization[260];
  char actual_optimization[260];
  char into_env_name[68];
  char into_env_identifier[68];
  char into_db_name[68];
  char into_db_identifier[68];
  char into_tbl_name[68];
  char into_tbl_identifier[68];
  char into_physical[256];
  int32_t count_is_reliable;  // 1 when expected_count is exact
  int32_t values_type;
  int32_t multiple_cursors;
  int32_t explain_only;
  int32_t multiple_tables;
  int32_t having_clause;
  int32_t xref_files;
  int32_t unoptimized_criteria;
  int32_t cartesian_product;
  int32_t unoptimized_aggregation;
  int32_t unoptimized_sort;
  int32_t sequential_scan;
  int32_t sequential_table_join;
  char clock[40];
  char pad[4];
};
static_assert(sizeof(dl_hdc_ktcsr_summary) == 1568, "ktcsr_summary is 1568 bytes");
static_assert(offsetof(dl_hdc_ktcsr_summary, requested_optimization) == 28, "at 28");
static_assert(offsetof(dl_hdc_ktcsr_summary, into_physical) == 1216, "into_physical at 1216");
static_assert(offsetof(dl_hdc_ktcsr_summary, count_is_reliable) == 1472, "at 1472");
static_assert(offsetof(dl_hdc_ktcsr_summary, clock) == 1524, "clock at 1524");

enum {
  DL_HDC_KTCURSOR_SIZE = 720,
  DL_HDC_KTCSR_SUMMARY_SIZE = 1568,
  DL_HDC_KTSELECT_LIST_SIZE = 528,
};

namespace dl {

class TblStats;

// The options object of a query cache table: DUMMY= of the base and the
// word HDC, which has no effect. It carries no settings.
class HdcOpts : public FflOpts {
 public:
  int process_options(const char* option_list, char* remaining, Status* status) override;
};

// A page of the mapped file, used in place. Rows carry no stored row
// identifier: a fixed-length row's identifier follows from its position.
class HdcPage : public Page {
 public:
  int get_row_length(int offset) const override;
  void set_row_length(int offset, int length) override;
  unsigned get_row_rowid(int row, int offset) const override;
  void set_row_rowid(int offset, unsigned rowid) override;
};

class Hdc : public Pages {
 public:
  Hdc();
  ~Hdc() override;  // closes an object still open (file, mapping, internal cursor)

  // ---- table-file interface (dlhdc.cpp: open, close, names, module;
  // dlhdcrow.cpp: first access, export, header, pages and rows)
  int file_names(const char* filename, const char* option_list, Status* status) override;
  int open(const char* filename, const char* option_list, const Tbl* tbl,
           Status* status) override;
  // `sql` with the option CREATE: the statement whose result is cached;
  // `stats` (may be null) is kept up to date and is not owned.
  virtual int open(const char* filename, const char* option_list, const Tbl* tbl,
                   const char* sql, TblStats* stats, Status* status);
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
  int closecursor(Status* status) override;
  int get_num_rows(unsigned int* num_rows, Status* status) override;
  int filesize(off64_t* size, Status* status) override;
  int statistics(TblStats* stats, Status* status) override;
  int eval_tbl(Status* status) override;
  int new_page(Page* page, Status* status) override;
  int read_page(Page* page, int page_no, int debug, Status* status) override;
  int write_page(Page* page, int debug, Status* status) override;
  int close(int debug, Status* status) override;

  using Pages::delet;
  using Pages::fetch_idx;
  using Pages::fetch_row;
  using Pages::fetch_seq;
  using Pages::insert;
  using Pages::prepare_idx;
  using Pages::seek;
  using Pages::update;

  // Seconds the last creation step took (the statement, or the export).
  double get_create_stats(double* elapsed) const;

  // ---- files by name and module (dlhdc.cpp)
  static int remove(const char* filename, const char* option_list, Status* status);
  static int rename(const char* from, const char* to, const char* option_list, Status* status);
  static int filesize(const char* filename, const char* option_list, off64_t* size,
                      Status* status);
  static int init(Status* status);
  static int debug_init(Status* status);
  static int debug_config(const char* option_string, Status* status);
  // `settings` holds at least DL_HDC_SETTINGS_SIZE bytes.
  static int debug_settings(char* settings, Status* status);
  static void cleanup(int parm);

  HdcOpts opts;
  char* sql = nullptr;  // owned text on mem_handle, or the comments in the mapping
  TblStats* stats = nullptr;
  int cursor = 0;
  bool close_cursor = false;
  Clock create_clock;
  double create_elapsed = 0;

  static dl_lib_kt_api_t api;
  static int initialized;

 private:
  // Open steps (dlhdc.cpp).
  int open_object(const char* filename, const char* list, const Tbl* tbl_in, const char* sql_in,
                  Status* status);
  int take_options(char* rest, char* words, bool* create, Status* status);
  int check_quotable(Status* status) const;
  int create_result(const char* sql_in, Status* status);
  int describe_result(int num_sel, Tbl* result, Status* status);
  // First access, export and header (dlhdcrow.cpp).
  int map_ost(int debug, Status* status);
  int open_cached(int debug, Status* status);
  int adopt_file_tbl(Tbl* given, Status* status);
  void unmap_ost();
  int refresh_statistics(Status* status);
  int create_ost(int debug, Status* status);
  int export_options(char** options, Status* status);
  int read_header(Status* status);
  int ensure_mapped(int debug, Status* status);
  // The failure of an access-layer routine: its status arrived in ours; a
  // routine that answered a number without filling it still fails.
  static int kt_failed(int rc, Status* status);

  int instance = 0;
  int parent_cursor = 0;
  bool explain_only = false;
  bool exported = false;  // this object wrote the file at its first access
  char* open_name = nullptr;  // the name given to open, before it was resolved
};

}  // namespace dl

#endif  // VORQUAL_DLHDC_H
