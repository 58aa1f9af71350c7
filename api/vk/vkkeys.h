// Key listings of the index kernel: dbigetkeys with its masks and filters,
// grouped listings and cross-tabulations, the external key sort with its
// work file, the group filter tests and the number formatting of listings.
// Process-wide state like the rest of the kernel: callers hold the kernel
// lock (exported calls take it), so one listing runs at a time.
#ifndef VORQUAL_VKKEYS_H
#define VORQUAL_VKKEYS_H

#include <cstdint>

#include "vkinfo.h"

// ---- group record description (acntl, 512 unsigned bytes)

constexpr int VK_ACNTL_SIZE = 512;
constexpr int VK_AC_RECLEN = 0;   // record length in 8-byte units
constexpr int VK_AC_KEYLEN = 1;   // sort key length in bytes
constexpr int VK_AC_COUNT = 2;    // group count position in 4-byte units
constexpr int VK_AC_SUM = 3;      // first sum slot in 8-byte units
constexpr int VK_AC_NSUMS = 4;    // number of sum slots
constexpr int VK_AC_NMINMAX = 5;  // number of minimum/maximum entries
constexpr int VK_AC_ENTRY = 6;    // 3 bytes per entry: kind, length, type

// Value types of the group records (native unless 0).
constexpr int VK_AT_BYTES = 0;
constexpr int VK_AT_I32 = 1;
constexpr int VK_AT_U32 = 2;
constexpr int VK_AT_DOUBLE = 5;
constexpr int VK_AT_I16 = 9;
constexpr int VK_AT_U16 = 10;
constexpr int VK_AT_FLOAT = 13;
constexpr int VK_AT_I64 = 17;

// ---- the sort

constexpr int VK_SBUF_SIZE = 8388608;   // sort buffer of an open base (sbufsize)
constexpr int VK_MAX_RUNS = 2048;       // runs of one sort
constexpr int VK_RUN_PIECE = 32768;     // runs are written and read in such pieces
constexpr int VK_RUN_ALIGN = 256;       // a run starts at a multiple of this
constexpr int VK_MIN_RUNBUF = 2048;     // smallest read buffer per run

// ---- mask codes

constexpr int VKM_QUALIFIED = 128;
constexpr int VKM_COUNTBY = 129;
constexpr int VKM_KEEP = 130;
constexpr int VKM_SORT = 131;
constexpr int VKM_DISTINCT = 132;
constexpr int VKM_VALUES = 133;
constexpr int VKM_COLUMNS = 134;
constexpr int VKM_SAMPLE = 135;
constexpr int VKM_MULTICOL = 136;
constexpr int VKM_IDS_ONLY = 140;
constexpr int VKM_MAX_ENTRIES = 66;

// Aggregate code bits.
constexpr int VKA_MIN = 1;
constexpr int VKA_MAX = 2;
constexpr int VKA_SUM = 4;
constexpr int VKA_AVG = 8;

// A size query whose byte count does not fit status word 1 fails with
// VKK_SIZE_TOO_LARGE (386, a catalogue message of its own).

namespace vk {

// key_mask: word 0 entries, then 4 words each: code, value, extra, spare.
extern int16_t key_mask[1024];
// key_map: word 0 fields, then 3 words each: offset in the key value, length, type.
extern int16_t key_map[1 + 3 * 64];
// ainfo: word 0 entries, then 4 words each: code, offset or column, length, type.
extern int16_t ainfo[1 + 4 * VKM_MAX_ENTRIES];
extern uint8_t acntl[VK_ACNTL_SIZE];
// Filter handed to the scans and the sort output; null when none.
extern int16_t* qvl_agfilter;

}  // namespace vk

// Sort state over one sort buffer. The buffer is VK_SBUF_SIZE bytes; its
// first int is the work file's descriptor, so that closing the base can
// close it and free the buffer whole.
struct vk_asort;

// Starts collecting records described by `ac` into the sort buffer of base
// control block `bcb` (allocated on first use and kept in the block; a null
// `bcb` uses a process-wide buffer). `dlen` is the length of the distinct
// column at the end of the sort key (0 none). Sets *records and *keycap to
// the collecting area. 0, 321 (no buffer) or 322 (no work file).
int asort_begin(int16_t* bcb, const uint8_t* ac, int dlen, uint8_t** records, int* keycap);
// The sort buffer of `bcb` (null: the process-wide one) that is in its
// output phase, null when none (mode 11 without a sort state).
bool asort_resume(int16_t* bcb);
// Distinct count of the group asort_out returned last.
int asort_dcount(void);
// Number of runs written so far.
int asort_runs(void);
// Releases the process-wide sort buffer (tests; bases release their own).
void asort_release(void);

// Work-file descriptor of the active sort, -1 when none.
int asort_ufile(void);
// Forgets the active sort when its buffer is about to be freed (dbiclose).
void asort_forget(const void* buffer);
// Releases the listing's state of base control block `bcb` at its close.
void vk_getkeys_forget(const int16_t* bcb);

// ---- one key listing (built by dbigetkeys, read by the grouping)

struct vk_klist {
  // the call
  short* base = nullptr;
  int16_t* bcb = nullptr;
  int16_t* status = nullptr;
  int mode = 0;              // 0, 1, 2 or 11 after the modifiers
  bool untranslated = false; // +100
  bool packed = false;       // +300 on mode 2, or a "$KW" listing
  char* target = nullptr;
  int count = 0;             // capacity
  // the table and the key
  int table = 0;
  const int16_t* te = nullptr;   // table-list entry
  const int16_t* fte = nullptr;  // find-part table entry
  const int16_t* kentry = nullptr;
  const int16_t* field = nullptr;  // keyword-field entry of the find part
  int tree = 0;
  int kflags = 0;
  bool fp_key = false;       // resolved in the find part (not an MDK column)
  bool bitmap = false;       // a bitmap-index field: its tree is a value directory
  int ncomp = 0;
  int comp_type[64] = {0};
  int comp_len[64] = {0};
  int vlen = 0;              // key value bytes (header and identifier not counted)
  int suffix = 0;            // stored identifier bytes behind the value
  int pad = 0;               // pad bytes inside the value
  int idlen = 0;             // identifier bytes of a plain entry
  bool xlate = false;        // identifiers translated through the id tree
  int id_tree = 0, xlate_slot = 0, xlate_len = 0;
  uint8_t start[256] = {0};
  uint8_t stop[256] = {0};
  int startlen = 0, stoplen = 0;
  // the mask
  int countby = -1;          // -1 none
  bool qualified = false;
  int qshape = 0;            // 140-151: code - 131
  int qlen = 0;              // their length word
  int nsort = 0;
  int16_t sortp[64][2] = {{0}};
  bool explicit_sort = false;
  bool distinct = false;
  int doff = 0, dlen = 0;
  int nvals = 0, vallen = 0;
  const uint8_t* pqvals = nullptr;
  bool sample = false;
  int sample_p = 0, sample_s = 0;
  int ncols = 0;
  int16_t cols[64] = {0};
  int naggs = 0;
  // results
  int keys = 0;              // keys listed or counted
  int entries = 0;           // entries or groups returned
  int bytes = 0;             // bytes placed in target
  int word13 = 0;
  int word8 = 0;
  bool end = false;          // the end of the range was reached
};

// The key walk of a listing over the current tree: first key at or after
// `key` over `len` bytes, then the next key. 0, 311 at the end, or a code.
int vk_kl_first(const uint8_t* key, int len, uint8_t* out);
int vk_kl_next(uint8_t* out);
// The key lies beyond the listing's stop key.
bool vk_kl_past(const vk_klist& L, const uint8_t* key);
// The record id of a key (its last 4 bytes, big-endian).
uint32_t vk_kl_rid(const uint8_t* key);
// The key passes the qualified-list restriction.
bool vk_kl_qualifies(const vk_klist& L, const uint8_t* key);

// Helpers of dbigetkeys shared with the grouping.
int vk_kl_prepare_qualified(vk_klist& L);
int vk_kl_position(vk_klist& L, bool resume, uint8_t* key);
void vk_kl_value_range(vk_klist& L, int v);
void vk_kl_native(uint8_t* value, int len);
void vk_kl_save(const uint8_t* key, int vindex);
bool vk_kl_saved(void);
int vk_kl_resume_vindex(void);
void vk_kl_done(void);
int vk_kl_out_open(vk_klist& L);
int vk_kl_emit(vk_klist& L, const uint8_t* rec, int len);
int vk_kl_out_close(int rc);

// The grouped listing: sets up the aggregates, sort and cross-tabulation
// from the mask and runs it; 0 or a kernel code.
int vk_kl_grouped(vk_klist& L);
// The listing is grouped (count-by, aggregates, distinct count or sort).
bool vk_kl_is_grouped(const vk_klist& L);
// Frees the cross-tabulation tables.
void vk_kl_free_multicol(void);

extern "C" {

int asort_in(uint8_t* keybuf, uint8_t* stop, const uint8_t* acntl);
int asort_out(uint8_t* buf, const uint8_t* acntl);
void asort_ag(uint8_t* ckey, const uint8_t* key, const uint8_t* acntl, int duplicates);

int ag_filter(int kcount, int dcount, const uint8_t* ap, const double* sum, int s);
int compare_bytes(const uint8_t* ap, const uint8_t* fp, int lgth, int relop);
int compare_double(double d, const double* dp, int relop);
int compare_native(const uint8_t* ap, const uint8_t* fp, int dtype, int relop);
int filter_count(int count, const int32_t* bound, int relop);

const char* fmt_d(const void* dval, int type);
const char* fmt_h(const void* data, int lgth);
const char* fmt_i(int ival);
const char* fmt_l(long lval);
const char* fmt_u(unsigned ival);

int open_ufile(void);
int read_ufile(void* target, int lgth, long offset);
int get_column_vals(uint32_t id, uint8_t* target);
void print_as_ag(const uint8_t* key, const uint8_t* acntl);

}  // extern "C"

#endif
