// Keyword find support shared by the find layer and the boolean keyword
// find: transfer files (qvltransfer, dbitransfer), kernel status texts
// (dbierror, dbiexplain, vk_cnvt), the keyword list (qvlgetword), the per-base
// list records, temporary files and list moves of the keyword find, and the
// preparation of range, pattern, date and binary keywords.
// All state is process-wide and unguarded: one keyword find runs at a time in
// a process (the exported calls take the kernel lock).
#ifndef VORQUAL_VKKW_H
#define VORQUAL_VKKW_H

#include <cstddef>
#include <cstdint>

#include "dldata.h"
#include "vkinfo.h"

// ---- status codes of the keyword find (word 0, negative)

constexpr int VKKW_WILD_IN_RANGE = -3028;   // "@" inside a range bound, not at its end
constexpr int VKKW_RANGE_ORDER = -3029;     // start above stop; negative stop after a positive start
constexpr int VKKW_NO_SEMICOLON = -3220;    // criteria without ";" in 4096 characters
constexpr int VKKW_BAD_RANGE = -3247;       // malformed range or comparison
constexpr int VKKW_PATTERN_NUMERIC = -3245; // wildcard pattern on a numeric key
constexpr int VKKW_KWFILE_CREATE = -3265;   // keyword file cannot be created
constexpr int VKKW_KWFILE_WRITE = -3266;    // keyword cannot be written to it
// A keyword, rewritten keyword or find argument that does not fit its
// working buffer fails the find instead of being cut.
constexpr int VKKW_TOO_LONG = -3270;
// The find argument being built does not fit its buffer.
constexpr int VKKW_ARG_TOO_LONG = -3271;
// No memory for a per-base record or a temporary file entry.
constexpr int VKKW_NO_MEMORY = -3272;
// The temporary directory is too long for a temporary file's path.
constexpr int VKKW_TMPDIR_TOO_LONG = -3273;

// ---- internal control codes of rewritten criteria

constexpr char VKKW_QUOTE = 20;     // first byte of a 3-byte quote marker
constexpr char VKKW_RANGE_SEP = 26; // range separator on working copies
constexpr char VKKW_WILD_ONE = 29;  // single-character wildcard
constexpr char VKKW_WILD_DIGIT = 30;
constexpr char VKKW_WILD_MULTI = 31;

constexpr int VKKW_WORK_SIZE = 1024;   // working copy of one keyword (range, date, pattern)
constexpr int VKKW_HEAP_SIZE = 4096;   // rewritten-keyword area
constexpr int VKKW_ARG_SIZE = 4096;    // one find argument
constexpr int VKKW_BAD_KEYWORD = 260;  // bad_keyword

// ---- one term of keyword criteria

struct parse_type {
  int operation;         // 0 first, 1 NOT, 2 AND NOT, 3 OR NOT, 4 AND, 5 OR; < 0 emptied
  int same_list_op;      // the same-list operation on its node, else 0
  int level;             // parenthesis depth
  int keyword_len;       // bytes of `keywords`; < 0 the term is the current list
  int range_op;          // 1: holds "<", ">" or ":"
  int range_open_left;   // 1: prepared range without start
  int range_open_right;  // 1: prepared range without stop
  int pattern_match;     // 0 plain, 1 wildcard, 2 date expression
  char* pattern;         // unused (null)
  char* keywords;        // text, not zero-terminated; null for a group
  parse_type* next_node;
  parse_type* sub_node;
  parse_type* or_node;
};
typedef parse_type parse_type_t;

// The special-comparison column of the caller's index cursor: its index
// data type, length, date/time format and time zone govern keyword
// conversion. Null where the cursor has none.
struct vkkw_column {
  int qvl_datatype;
  int qvl_length;
  dl_data_qvl_dt_fmt_t qvl_format;
  int qvl_timezone;
};

// ---- process-wide statics of the keyword find. Defined in vkfbase.cpp;
// qvlfind sets them up at the start of every call, the routines below read
// and update them.
namespace vkkw {
extern short* base_ptr;
extern short* set_ptr;
extern short* key_ptr;
extern short* stat_ptr;
extern int o_mode;          // mode of the next evaluation call of vk_find
extern int vk_options;      // its flags part, for the auxiliary calls
extern int setnum, keynum, owner, rs_flag;
extern int keywd_options, keywd_datatype;
extern int idx_length;      // keyword length of the field
extern int no_parse;        // fixed keyword length of an unparsed field, else 0
extern int prev_set, prev_key, prev_rs, prev_owner;
extern int first_vk_find;   // 1 until the first evaluation call
extern int count_only;      // 6400 or 0
extern int keyword_lookup;  // kinds 10 and 11
extern int or_before_and;
extern int ktqual;          // the index access library's tag is present
extern int skip_all_cntly;  // the DBFIND tag is present
extern int debug_flag;      // trace lines through dl_trace_msg
extern const vkkw_column* special_comp;  // the cursor's special-comparison column
extern int error_saved;     // 0 none, 1 saved, 2 saved and a call since, 3 access library, 4 final
extern int keyword_error;
extern char bad_keyword[VKKW_BAD_KEYWORD];
extern parse_type* cur_list_node;
extern parse_type* same_list_node;
extern int same_list_op;
extern int delayed_same_list;
extern char wildcards[4];   // multi-character, single-character, digit, zero
extern char date_heap[VKKW_HEAP_SIZE];
extern int date_heap_len;
}  // namespace vkkw

// Writes all `n` bytes, again after EINTR; false on a failed or short write.
bool vkkw_write_all(int fd, const void* data, size_t n);

extern "C" {

// ---- transfers (vkxfer.cpp)

// Mode QVLID (201) writes the raw ids; 1, 11, 21 (2, 12, 22 append) the
// values as qvlget NORMAL returns them; 101 and 102 do nothing; + 400 and
// + 1600 are stripped. Files are created with mode 0644 under the umask and
// never through a symbolic link (851).
void qvltransfer(short* base, short* omode, short* status, char* fname, short* xoptions);
// One field or the whole record ("@;") of every qualified record, as the
// keyed get returns it, into fixed-length records. Mode 1 write, 2 append.
void dbitransfer(short* base, short* mode, short* status, char* fname, short* options);
// Float (length 4) or double text; `text` holds at least 24 bytes.
int from_IEEE_(const void* value, int length, char* text);
int to_IEEE_(const char* text, int length, void* value);

// ---- status texts (vkerror.cpp)

// Text of a failed kernel or find call. *length: the room for text in
// `buffer` on entry (the buffer holds *length + 1 bytes for the closing
// zero byte), the length of the text written on return; a longer text is
// cut to the room. Returns 0.
int dbierror(short* status, char* buffer, short* length);
// Closes the kept message file: the next dbierror opens it again by its
// name (for a changed QVLERROR).
void vkerror_close_file(void);
// Prints the text of the status on standard error; a negative program
// error number (*parm) ends the process with it.
int dbiexplain(short* status, short* parm);
// Text of a value in key form (type up to 16) or in host order (above 16)
// at `target`; returns the address after the last character written. The
// target must hold 2 x length + 24 bytes.
char* vk_cnvt(const uint8_t* data, int type, int length, char* target);

// ---- keyword list (vkkwget.cpp)

// Mode 1 "KEYWD", 2 "KWDCOUNT", 202 "KWDCOUNT_NOREREAD", + 400 "BINARY".
// `target` holds at least 260 bytes.
void qvlgetword(short* base, short* omode, short* status, char* target);

}  // extern "C"

// ---- per-base list records (vkfbase.cpp)

struct qvlfind_s {
  int16_t base_id;
  int16_t prev_setnum;
  int16_t prev_keynum;
  int16_t prev_owner;
  int prev_rs_flag;
  int16_t setnum;
  int16_t keynum;
  int16_t owner;
  int rs_flag;
  qvlfind_s* next_qvlfind;
};
typedef qvlfind_s qvlfind_t;
static_assert(sizeof(qvlfind_s) == 32, "a record is 32 bytes");

// The record routines name the base by word 0 of `Base`. Those that create
// a record return 0 or VKKW_NO_MEMORY.
int qvlfind_base(short* Base, int Setnum, int Keynum, int Keynum_rs_flag, int Owner);
void clear_qvlfind_base(short* Base);
// 1 when the base has no record or no current list any more (the record is
// then cleared); 0 with the newest values. Rewinds the current list.
int get_last_qvlfind_info(short* Base, int* Set, int* Key, int* Key_rs_flag, int* Owner);
int get_prev_qvlfind(short* Base, int* Set, int* Key, int* Key_rs_flag);
// 1 with the previous values when the record has a previous list; else 0.
int get_undo_qvlfind(short* Base, int* Prev_set, int* Prev_key);
void undo_qvlfind_base(short* Base);
int compress_qvlfind_base(short* Base, int Setnum);
int qvlfind_expand_base(short* Base, short* Setnum);
// The record of base id `id`, null when none (for tests and traces).
const qvlfind_t* vkkw_find_record(int id);
void QVLFIND_VERSION_30700(void);

// ---- temporary files of the keyword find (vkfbase.cpp)

constexpr int VKKW_XFER_NAME = 128;
struct xfer_files_s {
  char file_name[VKKW_XFER_NAME];  // byte 0: ' ' free, '$' saved list, '&' keywords; then the path
  xfer_files_s* next_file;
};
typedef xfer_files_s xfer_files_t;
static_assert(sizeof(xfer_files_s) == 136, "an entry is 136 bytes");

// Empties the entry list (entries stay allocated for reuse).
void init_xfer_ptr(void);
// A free entry (its old file removed) or a new one: its file_name, whose
// byte 0 is ' ' and whose path names no existing file; null without memory
// or when the temporary directory is too long.
char* get_xferfile(void);
// Writes a fresh temporary path (prefix "qvl") into `filename` (room bytes);
// 0, or VKKW_TMPDIR_TOO_LONG.
int qvlparse_filename(char* filename, size_t room);
// Creates `path` for writing: O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600 under the
// umask. The descriptor, or -1 with errno set.
int vkkw_create_temp(const char* path);
// Removes the file of every entry in use and frees the entry.
void delete_xfer_files(void);
// Number of entries and of entries in use (tests).
void vkkw_xfer_counts(int* entries, int* in_use);

// Saves the current list (cur_list_node) to a transfer file; 0 or the
// failing status word 0.
int xfer_cur_list(void);
// Undo on the engine: makes the list before the keyword find current again.
void restore_prev_list(void);

// One evaluation-side call of vk_find with the call's parameters (base_ptr,
// set_ptr, stat_ptr, key_ptr): traced before and after under `routine`
// when the keyword find traces; moves error_saved from 1 to 2. `argument`
// ends with a blank. Returns status word 0.
int vkkw_find_call(const char* routine, int mode, const char* argument);
// One trace line " <routine>: <text>" when the keyword find traces.
void vkkw_trace(const char* routine, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- keyword preparation (vkkwprep.cpp)

// Empties the rewritten-keyword area (with the node heap at the start of a
// criteria find).
void init_date_heap(void);
// Stores `len` bytes in the rewritten-keyword area; *where receives their
// address. 0, or VKKW_TOO_LONG when the area is full.
int add_date_heap(const char* buf, int len, char** where);
// Gives the term the text: over its own text when not longer, else in the
// rewritten-keyword area. 0 or VKKW_TOO_LONG.
int vkkw_store_keyword(parse_type* Node, const char* text, int len);

// Prepares one term: ranges, dates, special-comparison conversion and
// wildcard patterns. 0 or a status code.
int process_keyword(parse_type* Node, int keywd_options, int keywd_datatype,
                    const char* wildcards, const vkkw_column* Ia_Csr, short* Status);
// Resolves a wildcard term through a keyword file; 0 or a status code (also
// in status word 0).
int process_pattern(parse_type* Node, const vkkw_column* Ia_Csr);
// 1 when the key matches the pattern (codes 29, 30, 31 as wildcards).
int keyword_comp(int Keyword_len, const char* Keyword, const char* Keybuf, int Start_pattern_len,
                 int Partial_key, int No_Parse);
// Keyword of a binary key: 0, or 888 with status 888 / -217 for "<".
int process_binkey(parse_type* Node, short* status);
// Converts the zero-terminated text in `Buffer` (VKKW_WORK_SIZE bytes) in
// place to the column's index form; 0 or the conversion's code.
int qvlfind_process_datatype(const vkkw_column* Ia_Csr, char* Buffer, int Stop_Val);
// Maps the zero-terminated text through the base's translation table
// unless keywd_options has bit value 16.
void translate_arg(char* arg);

// ---- routines of the criteria syntax and the keyword find call, which the
// preparation calls (defined with the criteria syntax and qvlfind).

// Appends `Length` bytes of `Keyword` (0: its zero-terminated length) to the
// zero-terminated `Arg`, replacing quote markers by their strings (in double
// quotes unless DontRequote); with `Keyword` null expands `Arg` in place.
// `Room` is the size of `Arg`'s storage: 0, or VKKW_TOO_LONG when the
// result would not fit (nothing is cut).
int qvlfind_construct_arg(char* Arg, const char* Keyword, int Length, int DontRequote,
                          size_t Room);
// Keeps the keyword that found nothing (Keyword null: from the status of
// the last call) for the final report.
void save_keyword_error(const char* Keyword, int Length);

#endif
