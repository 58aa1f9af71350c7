// The sort and merge engine: the I/O descriptors through which callers hand
// rows to a sort or merge and take them back, the state both engines share,
// table sets and copy plans, descriptor transfers, the merge engine and the
// in-memory quicksort.
// One thread at a time per sort or merge handle; the handle tables are
// guarded by Dl_sm_mtx; the quicksort is reentrant.
#ifndef VORQUAL_DLSORT_H
#define VORQUAL_DLSORT_H

#include <cstddef>
#include <cstdint>

#include "dlclock.h"
#include "dlcommon.h"
#include "dlffl.h"
#include "dltbl.h"
#include "dlthread.h"

extern "C" {
typedef int (*dl_qsort_cmp_t)(const void* a, const void* b);

// Option bits of dl_qsort.
enum { DL_QSORT_INTERRUPTIBLE = 1 };  // poll the calling thread's interrupt

// Sorts n elements of es bytes at a into ascending order of cmp (not
// stable). 0 when done, -1 when an interrupt stopped it (the array is then a
// partly ordered permutation of the input).
int dl_qsort(void* a, size_t n, size_t es, int options, dl_qsort_cmp_t cmp);
}

// ---- I/O descriptors

// Descriptor type codes.
enum {
  DL_SM_IO_POINTER = 1,
  DL_SM_IO_BUFFER = 2,
  DL_SM_IO_FILE = 3,
  DL_SM_IO_FD = 4,
  DL_SM_IO_DELIMITED = 5,
  DL_SM_IO_OST = 6,
  DL_SM_IO_FIX = 7,
  DL_SM_IO_JSON = 8,
  DL_SM_IO_XLSX = 9,
  DL_SM_IO_FFL_OBJ = 10,
  DL_SM_IO_ROUTINE = 11,
  DL_SM_IO_SORT_QUEUE = 12,
  DL_SM_IO_MERGE_QUEUE = 13,
  DL_SM_IO_KTFETCH = 14,
  DL_SM_IO_KTFETCHKEYS = 15,
  DL_SM_IO_SORT_MEMORY = 16,
  DL_SM_IO_SORT_FGROUP = 17,
  DL_SM_IO_DISCARD = 18,
};

// A row count meaning all rows there are (-1 as a signed number).
#define DL_SM_IO_ALL_ROWS (~static_cast<uint64_t>(0))

// Parse-tree token of the reserved word EVERY (dl_sm_iio::result_limiter).
#define DL_SM_EVERY_TOKEN 359

// Caller's routine of a ROUTINE descriptor. mode 0: input places up to
// num_rows rows at rows and sets status->count; output takes num_rows rows.
// mode 1: rewind (rows null, num_rows 0). Returns status->error; end of data
// may come as error 11032.
typedef int (*dl_sm_routine_t)(void* rows, int num_rows, void* user, int mode,
                               dl_status_t* status);
// Caller's fetch routine of KTFETCH and KTFETCHKEYS descriptors. rewind 0:
// fetch up to num_rows rows of cursor into rows, status->count the number
// fetched; rewind 1: restart the cursor (options empty, num_rows 0, rows a
// scratch area). Returns status->error; end of data may come as error 11032.
typedef int (*dl_sm_fetch_t)(int cursor, const char* options, dl_status_t* status,
                             int num_rows, void* rows, void* user, int rewind);

struct dl_sm;
struct dl_sort;
struct dl_merge;
struct dl_sort_segment;
struct dl_sm_fgroup;

// The caller's descriptor.
struct dl_sm_io {
  char type;
  uint64_t num_rows;                  // or DL_SM_IO_ALL_ROWS
  dl_tbl_ni_t** null_indicators;      // per column ordinal: one int a row, or null
  char options[257];
  double* elapsed;                    // zeroed at take-over, transfers add seconds
  union {
    void** pointer;                   // POINTER
    void* buffer;                     // BUFFER
    char filename[256];               // FILE and the table-file types
    int fd;                           // FD (a file-layer handle)
    dl::Ffl* ffl;                     // FFL_OBJ
    struct {
      dl_sm_routine_t routine;
      int max_rows;                   // rows per call
      void* user;                     // passed back unchanged
    } routine;                        // ROUTINE
    struct {
      dl_sm_fetch_t routine;
      int cursor;
      int max_rows;
      void* buffer;                   // not used by this layer
      void* user;
    } fetch;                          // KTFETCH, KTFETCHKEYS
    int queue;                        // SORT_QUEUE, MERGE_QUEUE: a handle
    void* segment;                    // SORT_MEMORY, SORT_FGROUP: dl_sort_segment*
  } io;
};
typedef dl_sm_io dl_sm_io_t;

// One file of a descriptor or of a temporary file group.
struct dl_sm_file {
  int number;                 // position in its file group
  char* filename;
  char* options;              // open options of the file layer
  int oflag;                  // open flags
  int fd;                     // file-layer handle, 0 when closed
  dl::Ffl* ffl;               // table-file object of the table-file types
  int64_t start;              // byte offset of row 0 (FILE, FD); row 1 for table files
  int64_t pos;                // current byte offset or row number
  int64_t eof;                // highest byte offset written
  int num_active_segments;    // segments of a file group with unread rows in this file
};
typedef dl_sm_file dl_sm_file_t;

struct dl_sm_buffer {
  int mem_handle;             // owner of the block; 0 when it is the caller's
  char* buffer;
  size_t size;                // bytes
  size_t used;                // bytes of rows held
  size_t offset;              // byte offset of the next row to read
  uint32_t num_rows;          // rows held
};
typedef dl_sm_buffer dl_sm_buffer_t;

// A remembered output position with the counters at that point.
struct dl_sm_bookmark {
  char valid;
  uint64_t row;
  uint64_t num_rows_output;
  uint64_t num_rows_skipped;
};
typedef dl_sm_bookmark dl_sm_bookmark_t;

// Row numbers of one input segment.
struct dl_sm_bookmarks {
  uint64_t prev_key;
  uint64_t cur_key;
  uint64_t baseline;
};
typedef dl_sm_bookmarks dl_sm_bookmarks_t;

struct dl_sm_stats {
  uint64_t num_rows_input;
  uint64_t num_rows_output;
  uint64_t num_rows_skipped;
  uint64_t memsize;           // bytes of sort memory
  int64_t filesize;           // bytes of temporary files
  double total;               // seconds
  double self;
  double input;
  double output;
  double processing;
};
typedef dl_sm_stats dl_sm_stats_t;

struct dl_sm_tbl_copy;

// The internal form of a descriptor.
struct dl_sm_iio {
  char type;
  uint64_t num_rows;          // rows to transfer; DL_SM_IO_ALL_ROWS until known
  int result_limiter;         // 0, or DL_SM_EVERY_TOKEN
  uint64_t n_value;           // "EVERY"
  uint64_t skip_value;        // "SKIP"
  dl_tbl_ni_t** null_indicators;
  dl_sm* sm;
  char direction;             // 'I' into the sort or merge, 'O' out of it
  char rows_unknown;          // an input read to its end without a row count
  uint64_t rows_per_io;
  uint64_t ni_row;            // current row of the indicator arrays
  uint32_t io_size;           // preferred transfer size in bytes
  dl_sm_buffer buffer;        // staging buffer
  dl::Tbl* tbl;               // the rows as the caller sees them
  dl_sm_tbl_copy* copy;       // plan between the caller's and the internal layout
  dl::Clock clock;
  double* elapsed;
  union {
    void** pointer;
    dl_sm_buffer buffer;      // the caller's block
    dl_sm_file file;
    struct {
      int handle;
      char type;              // 1 rows by address, 2 copied through a buffer
    } queue;
    dl_sort_segment* segment;
    struct {
      dl_sm_routine_t routine;
      int max_rows;
      void* user;
    } routine;
    struct {
      dl_sm_fetch_t routine;
      int cursor;
      char* options;          // copy of the descriptor's option string
      int max_rows;
      void* user;
    } fetch;
  } io;
};
typedef dl_sm_iio dl_sm_iio_t;

// ---- shared state of a sort or merge handle

// Byte comparison with memcmp's result convention.
typedef int (*dl_sm_cmp_t)(const void* a, const void* b, size_t n);

struct dl_sm {
  int mem_handle;             // lasting allocations of the handle
  int nonblock_handle;        // registered objects (tables, table files, arrays)
  dl_sort* sort;
  dl_merge* merge;
  char all;                   // "ALL": duplicates kept
  char opt_translate;
  char opt_memcmp;
  char case_insensitive;
  char no_rewind;
  char for_join;
  char reverse;
  char input_null_pad;
  char output_null_pad;
  char check_null_pad;
  char input_mimic_null;
  char output_mimic_null;
  int input_timezone;         // -3 none
  int output_timezone;
  uint32_t opt_io_size;
  unsigned char* translation_table;  // 256 bytes
  dl::Clock cumulative_clock;
  double cumulative_elapsed;
  dl::Clock io_clock;
  double input_elapsed;
  double output_elapsed;
  dl::Clock handles_clock;
  double handles_elapsed;
  double temp_elapsed;
  double temp_cpu;
  char state;                 // 'I' input, 'O' output, 'R' rows by number
  char empty;
  char null_padded;
  uint64_t num_compares;
  int interrupt_status;
  dl_sm_bookmark prev_key;
  dl_sm_bookmark cur_key;
  dl_sm_bookmark baseline;
  uint64_t num_rows_input;
  uint64_t num_rows_output;
  uint64_t num_rows_skipped;
};
typedef dl_sm dl_sm_t;

// ---- table sets, keys and copy plans

struct dl_sm_col_copy {
  dl::Col* from;
  dl::Col* to;
  int from_timezone;          // -3 none
  int to_timezone;
  char type;                  // 'M' bytes, 'F' bytes with parts reversed, 'C' convert
  char use_translate;
  char extra_bytes;           // 'N' data only, 'C' the whole field, 'P' zero-filled
  char mimic_null;            // NULL written as the destination's pseudo-NULL
  char check_null_pad;
  uint32_t dlcv_options;
  char from_data_length;      // the source field begins with a 4-byte length
  char to_data_length;
  char flip_from_data_length; // that length is in the other byte order
  char flip_to_data_length;
};
typedef dl_sm_col_copy dl_sm_col_copy_t;

struct dl_sm_tbl_copy {
  dl::Tbl* from;
  dl::Tbl* to;
  int num_copies;
  dl_sm_col_copy* copies;
  char use_memcpy;            // whole rows copy as bytes
};
typedef dl_sm_tbl_copy dl_sm_tbl_copy_t;

struct dl_sm_key {
  dl::Col* in_col;
  dl::Col* out_col;           // null when the key is not an output column
  dl::Col* int_col;
  dl_sm_col_copy* in_copy;
  dl_sm_col_copy* out_copy;
  char direction;             // 'A' or 'D'
  uint32_t dlcm_options;
  char use_memcmp;
  dl_sm_cmp_t cmp;            // null: typed comparison
  char int_data_length;       // the internal column has a 4-byte length prefix
};
typedef dl_sm_key dl_sm_key_t;

struct dl_sm_tbls {
  dl_sm* sm;                  // set by the caller
  dl::Tbl* in_tbl;            // copy of the caller's input table
  dl::Tbl* out_tbl;           // the caller's output table or null; set by the caller
  dl::Tbl* int_tbl;
  dl::Col** in_int_xref;      // per internal column: the input column feeding it
  dl::Col** int_out_xref;     // per output column: the internal column feeding it, or null
  dl_sm_tbl_copy* in_copy;
  dl_sm_tbl_copy* out_copy;
  dl_sm_tbl_copy* int_copy;
  int num_keys;
  dl_sm_key* keys;
  char uniquekey;
  char use_memcmp;            // a whole internal row compares with one cmp call
  dl_sm_cmp_t cmp;
  int in_size;
  int out_size;
  int int_size;
  uint32_t checksum;
};
typedef dl_sm_tbls dl_sm_tbls_t;

// ---- records of the sort engine

struct dl_sm_fgroup {
  int number;
  dl_sm_file* files;          // num_files entries
  int64_t file_size;          // end of the regions handed out so far
  int num_files;
  int num_segments;
};
typedef dl_sm_fgroup dl_sm_fgroup_t;

// One sorted run. Row r of a run of n rows over f files lies in file
// r / ceil(n / f) at start + (r mod ceil(n / f)) * internal record length.
struct dl_sort_segment {
  int number;
  dl_sm_tbls* tbls;
  dl_sm_iio iio;              // SORT_MEMORY or SORT_FGROUP; io.segment is this record
  uint64_t num_rows;
  uint64_t cur_row;
  uint64_t pos_row;           // row of the next transfer through iio
  dl_sm_bookmarks bookmarks;
  char type;                  // DL_SM_IO_SORT_MEMORY or DL_SM_IO_SORT_FGROUP
  union {
    struct {
      char** sort_array;      // the rows in sorted order
    } memory;
    struct {
      int fgroup_index;
      dl_sm_fgroup* fgroup;
      int64_t start;          // region of the run in every file of the group
      int64_t stop;
    } files;
  } info;
  char empty;
  char* data;
  char* last_data;
};
typedef dl_sort_segment dl_sort_segment_t;

struct dl_sort {
  dl_sm sm;
  int handle;
  int merge_handle;
  int buffer_handle;
  dl_sm_tbls tbls;
  int autosize;
  char profile;               // 'A' 'T' 'S' 'M' 'L' 'N'
  size_t first_buffer_size;
  size_t max_segment_size;
  uint64_t max_file_size;
  int files_per_fgroup;
  size_t flush_memory_size;
  uint64_t max_rows_per_segment;
  uint32_t num_buffer_rows;
  size_t buffers_size;
  dl_sort_segment* last_segment;
  dl::Clock qsort_clock;
  double qsort_elapsed;
  dl_sm_fgroup** fgroups;     // growable array
  int cur_fgroup;
  dl_sort_segment** segments; // growable array
  int cur_segment;
  dl_sm_buffer** buffers;     // growable array
  int cur_buffer;
  char** sort_array;
  uint64_t sort_array_size;
};
typedef dl_sort dl_sort_t;

// ---- records of the merge engine

struct dl_merge_input {
  dl_sm_io io;
  dl::Tbl* tbl;               // its keys are the merge keys of this input
  char uniquekey;
  dl::Col** io_xref;          // per output column, or null
};
typedef dl_merge_input dl_merge_input_t;

struct dl_merge_join {
  char type;                  // 'I' or 'L'
  dl_merge_input* left;       // elements of the caller's input array
  dl_merge_input* right;
};
typedef dl_merge_join dl_merge_join_t;

struct dl_merge_segment {
  int number;
  dl_sm_tbls* tbls;
  dl_sm_iio iio;
  dl_sm_buffer buffer;        // read-ahead of internal rows; no memory when unbuffered
  uint64_t num_rows;
  uint64_t cur_row;
  int64_t key_row;
  dl_sm_bookmarks bookmarks;
  char cur_eq_prev;
  char cur_eq_left;
  char cur_eq_right;
  char prev_eq_left;
  char prev_eq_right;
  char jstate;                // 1: padded with nulls in the joined row
  char left_only;             // never a right side
  char empty;
  char* data;
  char* last_data;
};
typedef dl_merge_segment dl_merge_segment_t;

struct dl_merge_ijoin {
  char type;
  char key_matched;
  dl_merge_segment* left;
  dl_merge_segment* right;
};
typedef dl_merge_ijoin dl_merge_ijoin_t;

struct dl_merge_level {
  int num_cmps;
  int* cmps;                  // per node: the winning segment
  char* diffs;                // INTERSECT only
};
typedef dl_merge_level dl_merge_level_t;

struct dl_merge {
  dl_sm sm;
  int handle;
  int sort_handle;
  char type;                  // 'U' 'I' 'E' 'J'
  dl_merge_segment** segments;  // growable array
  dl_merge_ijoin** joins;       // growable array
  dl::Tbl* out_tbl;
  int out_size;
  char use_memcmp;
  char out_use_memcpy;
  char rows_unknown;
  signed char diff;
  dl_merge_segment* last_segment;
  dl::Clock bmerge_clock;
  double bmerge_elapsed;
  int seg;
  int join;
  int loj_join;
  int num_levels;
  int num_cmps;
  int* cmps_array;
  char* diffs_array;
  dl_merge_level* levels;
};
typedef dl_merge dl_merge_t;

// ---- module state

// Trace routine groups.
enum {
  DL_SM_DEBUG_GLOBAL = 0,
  DL_SM_DEBUG_OPEN = 1,
  DL_SM_DEBUG_CLOSE = 2,
  DL_SM_DEBUG_READ = 3,
  DL_SM_DEBUG_WRITE = 4,
  DL_SM_DEBUG_REWIND = 5,
  DL_SM_DEBUG_GROUPS = 6,
};

struct dl_sm_debug {
  int parms;
  int clocks;
  int ctrlblks;
  int debug;
  int exceptions;
  int memory;
  double counter;
  char name[32];
};
typedef dl_sm_debug dl_sm_debug_t;

struct dl_log;

// Handle tables: slot 0 never used; used counts include slot 0. Grown and
// looked up by the engines under Dl_sm_mtx.
extern dl_sort** Dl_sorts;
extern int Dl_avail_sorts;
extern int Dl_used_sorts;
extern dl_merge** Dl_merges;
extern int Dl_avail_merges;
extern int Dl_used_merges;
extern dl::GlobalObject<dl::SharedMtx> Dl_sm_mtx;
extern int Dl_sm_mem_handle;              // -1 until it exists
extern int Dl_sm_init_state;              // 0 not yet, 1 done, -1 failed
extern dl_sm_debug_t Dl_sm_debug[DL_SM_DEBUG_GROUPS];
extern int Dl_sm_progress_fd;             // file-layer handle, 0 when none
extern char Dl_sm_default_options[257];   // DL_SORT_OPTIONS
extern dl_log* Dl_sm_memory_log;          // DL_SORT_MEMORY
extern thread_local dl_sm_tbls* Dl_sm_tbls_current;

#define DL_SM_TIMESTAMP_SIZE 32
#define DL_SM_SETTINGS_SIZE 512   // buffer of dl_sort_debug_settings

// ---- shared layer

int dl_sm_io_number(const char* token);
const char* dl_sm_io_token(int number);
int dl_sort_debug_config(char* option_list, dl_status_t* status);
// `settings` holds DL_SM_SETTINGS_SIZE bytes.
int dl_sort_debug_settings(char* settings, dl_status_t* status);
int dl_sm_init(dl_status_t* status);
int dl_sm_debug_init(dl_status_t* status);
void dl_sm_cleanup(int parm);
char* dl_sm_timestamp(char* buf);
void dl_sm_trace_bookmarks(dl_sm* sm, const char* msg, const char* routine);
void dl_sm_trace_segment_bookmarks(dl_sm_bookmarks* bookmarks, int i, uint64_t cur_row,
                                   const char* msg, const char* routine);
// One line (format already ending in a line feed) to the progress file, if
// there is one; a failed write is ignored.
void dl_sm_progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Table sets.
// A table definition registered on `hid` (deleted with the handle); null when
// there is no memory.
dl::Tbl* dl_sm_new_tbl(int hid);
void dl_sm_init_tbl(dl::Tbl* tbl);
int dl_sm_init_tbls(dl_sm_tbls* tbls, dl::Tbl* in_tbl, dl::Col** io_xref, int force_ni,
                    dl_status_t* status);
int dl_sm_init_tbl_copy(dl_sm* sm, dl_sm_tbl_copy* copy, dl::Tbl* from, dl::Tbl* to,
                        dl::Col** io_xref, char opt_translate, char extra_bytes,
                        char mimic_null, char timezones, dl_status_t* status);
void dl_sm_init_col_copy(dl_sm* sm, dl_sm_col_copy* c, char opt_translate, char extra_bytes,
                         char mimic_null, char timezones);
void dl_sm_debug_keys(dl_sm_key* keys, int num_keys, const char* routine);

// Descriptors.
int dl_sm_io_to_iio(dl_sm_io* io, dl_sm_iio* iio, dl_sm* sm, char direction, dl::Tbl* tbl,
                    dl_sm_tbl_copy* copy, uint32_t io_size, dl_status_t* status);
int dl_sm_open_iio(dl_sm_iio* iio, dl_status_t* status);
int dl_sm_buffer_iio(dl_sm_iio* iio, int mem_handle, dl_status_t* status);
int dl_sm_close_iio(dl_sm_iio* iio, dl_status_t* status);
int dl_sm_rewind_iio(dl_sm_iio* iio, dl_status_t* status);
int dl_sm_seek_prev_key_iio(dl_sm_iio* iio, uint64_t row, dl_status_t* status);

// Row transfer.
int dl_sm_input_iio(dl_sm_iio* iio, char** to, uint64_t num_rows, dl_status_t* status);
int dl_sm_input_rows(dl_sm_iio* iio, dl_sm_buffer* b, uint64_t num_rows, dl_status_t* status);
int dl_sm_output_iio(dl_sm_iio* iio, char* from, uint64_t num_rows, dl_status_t* status);
int dl_sm_copy_iio(dl_sm_iio* iio, int index, char* from, char* to, uint64_t num_rows,
                   int force_null, dl_status_t* status);
void dl_sm_debug_nis(dl_sm_iio* iio, uint64_t num_rows, const char* routine);

// ---- sort engine (the queue descriptors and the clean-up call these)

int dl_sort_get_handle(int handle, dl_sort** s, const char* routine, dl_status_t* status);
int dl_sort_read(int handle, dl_sm_io* io, dl_status_t* status);
int dl_sort_rewind(int handle, dl_status_t* status);
int dl_sort_bookmark(int handle, char action, uint64_t row, dl_status_t* status);
int dl_sort_close(int handle, dl_status_t* status);

// ---- merge engine

int dl_merge_open(int num_inputs, dl_merge_input* inputs, int num_joins, dl_merge_join* joins,
                  dl::Tbl* out_tbl, const char* option_list, dl_status_t* status);
int dl_merge_get_handle(int handle, dl_merge** m, const char* routine, dl_status_t* status);
int dl_merge_type_number(const char* token);
const char* dl_merge_type_token(int number);
int dl_merge_join_number(const char* token);
const char* dl_merge_join_token(int number);
int dl_merge_read(int handle, dl_sm_io* io, dl_status_t* status);
int dl_merge_rewind(int handle, dl_status_t* status);
int dl_merge_stats(int handle, dl_sm_stats* stats, dl_status_t* status);
int dl_merge_close(int handle, dl_status_t* status);
int dl_merge_skip(dl_merge* m, uint64_t num_rows, dl_status_t* status);
int dl_merge_output_rows(dl_merge* m, dl_sm_iio* iio, uint64_t num_rows, dl_status_t* status);
int dl_merge_input_row(dl_merge* m, dl_merge_segment* segment, dl_status_t* status);
int dl_merge_output_row(dl_merge* m, dl_merge_segment* segment, dl_sm_iio* iio,
                        dl_sm_buffer* buffer, char** row, uint64_t* rows, uint64_t* skipped,
                        dl_status_t* status);
int dl_merge_compare(dl_merge* m, dl_merge_segment* segment_a, const char* row_a,
                     dl_merge_segment* segment_b, const char* row_b);
int dl_merge_bookmark(int handle, char action, uint64_t row, dl_status_t* status);
void dl_merge_new_key(dl_merge* m, uint64_t rows, uint64_t skipped);
int dl_merge_prev_key(dl_merge* m, dl_merge_segment* segment, uint64_t row,
                      dl_status_t* status);

// ---- merge engine
// Helpers shared by the merge units (dlsortmrg*.cpp).
// Segments and join records made so far (the growable arrays' counts).
int dl_merge_num_segments(const dl_merge* m);
int dl_merge_num_joins(const dl_merge* m);
// Clears the bookmarks of the merge and of its segments; cur_key valid.
void dl_merge_clear_bookmarks(dl_merge* m);
// key_row -1, equality flags and jstate cleared.
void dl_merge_clear_join_state(dl_merge_segment* seg);
// 10132 or 10165 when the last compare met an interrupt, else 0.
int dl_merge_check_interrupt(dl_merge* m, dl_status_t* status);
// Converts the segment's current row (its last kept row when it has none)
// into `buffer` at its used length through the segment's output plan;
// `index` 0 for the first copy into an output row.
int dl_merge_copy_out(dl_merge* m, dl_merge_segment* seg, dl_sm_iio* iio, dl_sm_buffer* buffer,
                      int index, int force_null, dl_status_t* status);
// The JOIN branch of dl_merge_output_rows: joined rows into `buffer`
// (null: counted only); *rows counts them.
int dl_merge_join_rows(dl_merge* m, dl_sm_iio* iio, dl_sm_buffer* buffer, uint64_t num_rows,
                       char** row, uint64_t* rows, dl_status_t* status);
// The tree of pairwise comparisons of UNION and INTERSECT.
int dl_merge_init_tree(dl_merge* m, dl_status_t* status);
// ---- end merge engine

#endif
