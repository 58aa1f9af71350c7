// Find layer of the index kernel: the find part of the root, keyed get and
// find (dbiget, dbifind, lookup), the find call vk_find with its mode word and
// the per-base list control block, record-id lists and the find engine's
// process-wide state shared by the criteria, scan and combination units.
// All state is process-wide and unguarded: callers hold the kernel lock
// (exported calls take it themselves), so one find runs at a time.
#ifndef VORQUAL_VKFIND_H
#define VORQUAL_VKFIND_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vkbtree.h"

// ---- find part of the root (words counted from the find part's start)

constexpr int VK_FP_FIRST_TABLE = 0;  // word offset of the first find-part table entry
constexpr int VK_FP_EXCLUDED = 2;     // word offset of the excluded-word area, 0 = none
constexpr int VK_FP_FILES = 3;        // entries of the table-file list
constexpr int VK_FP_TABLES = 4;       // find-part table entries
constexpr int VK_FP_FILE_LIST = 16;   // table-file list: table, key tree, identifier file
constexpr int VK_FP_UNIT = 128;       // root word 5 counts units of 128 words

// Find-part table entry.
constexpr int VK_FT_NUMBER = 0;       // bits 4-15 table number; flags below
constexpr int VK_FT_LENGTH = 1;       // entry length in words
constexpr int VK_FT_SI = 2;           // low 5 bits SI entries; high byte prefix shift (0: 11)
constexpr int VK_FT_HIGHWATER = 3;    // identifier high-water page (units of 65536 ids)
constexpr int VK_FT_RIDLEN = 4;       // row-identifier length, 0: the record number
constexpr int VK_FT_FIRST_SI = 5;
constexpr int VK_FT_BY_ADDRESS = 0x01;  // row identifiers given by address
constexpr int VK_FT_CHILDREN = 0x02;    // the row's CID comes from its SI entry; child tables
constexpr int VK_PREFIX_SHIFT = 11;     // prefix shift when the entry says 0

// SI entry (4 + 3 x components words).
constexpr int VK_SI_DOMAIN = 0;
constexpr int VK_SI_KIND = 1;         // bits 0-3 kind flags, 4-7 components, 8-15 level
constexpr int VK_SI_ITEMS = 2;        // number of field items
constexpr int VK_SI_FIRST_ITEM = 3;   // word offset of the first item from the SI entry
constexpr int VK_SI_COMPONENTS = 4;   // 3 words each: field, byte offset, type/length
constexpr int VK_SIK_IDSI = 0x01;     // the domain has an ID:SI key
constexpr int VK_SIK_RID = 0x02;      // the row identifier follows the SI value
constexpr int VK_SIK_NO_IDSI = 0x04;  // no ID:SI key
constexpr int VK_SIK_08 = 0x08;

// Field item (simple: 6 words; composite: (pairs + 2) x 2 words).
constexpr int VK_FI_GLOBAL = 0;
constexpr int VK_FI_LOCAL = 1;        // 1-1024; above 1024 composite; above 5000: - 3976
constexpr int VK_FI_FLAGS = 2;
constexpr int VK_FI_GROUP = 3;        // high byte group (fixed prefix); low byte pairs/repeat
constexpr int VK_FI_OFFSET = 4;       // simple: byte offset; composite: pairs from here
constexpr int VK_FI_TYPE = 5;         // simple: type bits 12-15, length low 12 bits
constexpr int VK_FI_SIMPLE_WORDS = 6;

// Field-item flags.
constexpr int VK_FIF_CSTRING = 0x0001;   // C string field; keyed as text even when typed
constexpr int VK_FIF_NOT_HERE = 0x0002;
constexpr int VK_FIF_PROXIMITY = 0x0004;
constexpr int VK_FIF_RECSPEC = 0x0008;
constexpr int VK_FIF_RAW = 0x0010;       // text copied raw, criteria not translated
constexpr int VK_FIF_WHOLE = 0x0020;
constexpr int VK_FIF_NO_EXCLUDED = 0x0040;
constexpr int VK_FIF_PHONETIC = 0x0180;
constexpr int VK_FIF_EXTERNAL = 0x0200;
constexpr int VK_FIF_BITMAP = 0x0400;    // bitmap index
constexpr int VK_FIF_KEYED = 0x0800;     // indexed by an ordinary key of the table

constexpr int VK_EXCLUDED_LISTS = 11;    // excluded-word lists for lengths 1..11

// A bounds-checked view of the root's find part. Every offset read from the
// root (mapped shared, so changeable by others) is checked against the root
// length before it is followed.
struct vk_fpart {
  const int16_t* root = nullptr;  // the root image as words
  long words = 0;                 // its length in words
  long at = 0;                    // word offset of the find part, 0 = none
};

// The view of base control block `bcb` (null or no find part: at = 0).
vk_fpart vk_fpart_of(const int16_t* bcb);
// Word w of the find part, 0 outside the root.
int vk_fp_word(const vk_fpart& fp, long w);
// Find-part table entry of table `table`, null when none (or damaged).
const int16_t* vk_fp_table(const vk_fpart& fp, int table);
// SI entry `n` (1-based) of a find-part table entry, null when none.
const int16_t* vk_fp_si(const vk_fpart& fp, const int16_t* tentry, int n);
// Words of an SI entry (4 + 3 x components).
inline int vk_si_words(const int16_t* si) { return 4 + 3 * ((si[VK_SI_KIND] >> 4) & 0xf); }
// Field item `n` (1-based) of an SI entry, null when none.
const int16_t* vk_fp_item(const vk_fpart& fp, const int16_t* si, int n);
// Words of a field item.
int vk_item_words(const int16_t* item);
// Key tree and identifier file of `table` in the table-file list; 0 when
// found, -1 when the table is not listed.
int vk_fp_table_file(const vk_fpart& fp, int table, int* tree, int* idfile);
// Excluded-word test of `len` bytes of `word` (longer words by their first
// 11): 1 excluded, 0 not, -1 the find part has no excluded words.
int vk_fp_excluded(const vk_fpart& fp, const uint8_t* word, int len);

// ---- bounds-checked view of a root's kernel part (table list, key
// entries, name directories, composite names); defined in vkget.cpp.
namespace vkr {

struct RootView {
  const int16_t* w = nullptr;
  long words = 0;
  uint32_t flags = 0;
  int word(long at) const { return at >= 0 && at < words ? w[at] : 0; }
  uint16_t uword(long at) const { return static_cast<uint16_t>(word(at)); }
  const int16_t* at(long off, long n) const {
    return off > 0 && n >= 0 && off + n <= words ? w + off : nullptr;
  }
};

RootView root_view(const int16_t* bcb);
// Entry number of `name` (upper-cased in place, ends at a blank, control
// character or ";"; *length: room in, name length out) in the name
// directory at root word `dirword`; 0 when absent.
int lookup_dir(const RootView& r, int dirword, char* name, int* length);
// The table-list entry of table `t`, null when none.
const int16_t* find_table(const RootView& r, int t);
// Words of a key entry.
int key_words(const int16_t* k);
// The key entry of table entry `te` with number `num` (local or external);
// key number 0 selects the first key of type 3.
const int16_t* find_key(const int16_t* te, int num, bool local);
// Place (1-based) of `name` (n bytes) in the composite-key name list, 0 when absent.
int composite_place(const RootView& r, const char* name, int n);

}  // namespace vkr

// ---- entries of the find trees (numbers big-endian; byte 0 total length,
// byte 1 header-plus-text length)

constexpr int VK_PLINK_LEN = 12;       // parent-link key: 12, 4, 0xFF, level, parent, child
constexpr int VK_CHILD_HW_LEN = 8;     // child high-water key: 8, 4, 0xFF, 3, level, 3 bytes
constexpr int VK_ALLIDS_LEN = 8;       // all-ids key: 8, 4, 0xFF, code, id
constexpr int VK_ALLIDS_FREE = 0;      // code 0: a free id below the mark
constexpr int VK_ALLIDS_MARK = 1;      // code 1: the next-id mark
constexpr int VK_ALLIDS_USED = 2;      // code 2: a used id above the mark
constexpr int VK_KWKEY_LEN = 40;       // text keyword key; 44 with a suffix
constexpr int VK_KWKEY_TEXTEND = 36;

// Prefix of a keyword key: the group negated when non-zero, else (level
// shifted by the prefix shift) OR the local field number (less 3976 above
// 5000). Host value; keys hold it big-endian.
uint16_t vk_kw_prefix(const int16_t* item, int level, int pshift);

// ---- keyed get and find

constexpr int VK_FIND_TAG_LEN = 5;        // "pWeZ" and a zero byte over status bytes 0-4
constexpr int16_t VK_XLATED_MARK = 0x5550;  // status word 11: values are translated

extern "C" {
int dbiget(short* base, short* table, short* mode, short* status, short* itemlist,
           short* buffer, short* itemval);
int dbifind(short* base, short* table, short* mode, short* status, short* key, short* keyval);
int lookup(const int16_t* directory, const void* second, char* name, int* length);
}

// ---- mode word of the find calls: kind = mode % 100, flags = mode / 100

constexpr int VKF_KIND_FIND = 1;       // criteria translated
constexpr int VKF_KIND_RAW = 2;        // criteria bytes unchanged
constexpr int VKF_KIND_QVLPREC = 3;    // as 1 for vk_find
constexpr int VKF_KIND_KTPREC = 5;
constexpr int VKF_KIND_IDX_CNT = 10;   // count the keywords of one word
constexpr int VKF_KIND_INDEX = 11;     // parse and check one word only
constexpr int VKF_KIND_COMPRESS = 30;  // RS list to unique parent ids
constexpr int VKF_KIND_EXPAND = 60;
constexpr int VKF_KIND_BITMAP = 75;
constexpr int VKF_KIND_BITMAP_RS = 76;
constexpr int VKF_KIND_SAMELIST = 90;
constexpr int VKF_KIND_UNDO = 99;

constexpr int VKF_INTERRUPT = 1;
constexpr int VKF_DISABLE_BLOCK = 2;
constexpr int VKF_NOAUTORESET = 4;
constexpr int VKF_NOUNDOSAVE = 8;
constexpr int VKF_PRESERVERS = 16;
constexpr int VKF_FIELD_NUM = 32;
constexpr int VKF_COUNTONLY = 64;
constexpr int VKF_DEBUG = 128;
constexpr int VKF_QVLFIND = 256;

inline int vkf_kind(int16_t mode) { return mode % 100; }
inline int vkf_flags(int16_t mode) { return mode / 100; }

// Text of a mode word as the index access library prints it: kind name,
// then the set flag names, separated by ","; an unknown kind prints as
// "UNKNOWN(%d)". Returns `out` (always terminated; DL-style callers size it
// at 160 bytes, which holds every combination).
const char* vkf_mode_text(int16_t mode, char* out, size_t size);

// ---- status words of vk_find

constexpr int VKF_FAIL = 888;       // word 0 after a failed find-layer call
constexpr int VKF_ST_QCOUNT = 2;    // words 2-3
constexpr int VKF_ST_FORM = 4;      // words 4-5
constexpr int VKF_ST_CCOUNT = 6;    // words 6-7
constexpr int VKF_ST_LISTFORM = 8;  // words 8-9
constexpr int VKF_ST_QCOUNT2 = 11;  // words 11-12
constexpr int VKF_ST_BITS = 15;     // bit 0 RS list, bit 1 orphans, bit 2 proximity list

inline void vkf_put_i32(int16_t* status, int word, int32_t v) {
  std::memcpy(status + word, &v, 4);
}
inline int32_t vkf_get_i32(const int16_t* status, int word) {
  int32_t v;
  std::memcpy(&v, status + word, 4);
  return v;
}

// ---- list control block (one per base with a find part, VK_LCB_WORDS words
// inside the base control block). The three list slots are parallel arrays,
// oldest first: [0] before-previous, [1] previous, [2] current.

constexpr int VKF_PREV2 = 0;
constexpr int VKF_PREV = 1;
constexpr int VKF_CUR = 2;

struct vk_lcb {
  int16_t keyword_tree;    // keyword list of kind 10 (negative: RS field); 0 after a find
  int16_t last_count;      // qvlget: ids of the last batch
  int32_t current_id;      // qvlget: position in the current list, -1 after a rewind
  int32_t qvlrec;          // qvlget: cached record of the list file, -1 after a find
  int32_t idcount[3];      // qualified counts
  int32_t list_form[3];    // < 0: bitmap of -n bytes; else distinct PIDs (RS) or count
  int16_t list_table[3];   // table word; 0 no list; < 0 RS list
  int16_t list_flags[3];   // bits 4-15 parent table; 4 children; 2 proximity; 1 no ID:SI
  int16_t id_file[3];      // id files of the three slots
  int16_t new_id_file;     // receives the list being built
  int16_t work_id_file;    // scratch for intermediate bitmaps and merges
  int16_t sort_key;        // qvlget sorted-get state; 0 after the base checks of a find
  int16_t pad_;
  uint32_t* list_bitmap;   // qvlget's bitmap of the current list; freed on every change
  uint16_t word_copy[24];  // the criterion word last processed: flags, length, key
  uint8_t rest[4432 - 120];  // qvlget's record cache and free words
};
static_assert(offsetof(vk_lcb, idcount) == 12, "counts follow the qvlget words");
static_assert(offsetof(vk_lcb, list_form) - offsetof(vk_lcb, idcount) == 12,
              "list_form lies 12 bytes after the count of the same slot");
static_assert(offsetof(vk_lcb, list_table) == 36, "table words");
static_assert(offsetof(vk_lcb, new_id_file) == 54, "new id file");
static_assert(offsetof(vk_lcb, list_bitmap) == 64, "bitmap pointer 8-aligned");
static_assert(offsetof(vk_lcb, word_copy) == 72, "word copy");
static_assert(sizeof(vk_lcb) == 2 * VK_LCB_WORDS, "list control block fills its words");

// The keyword list of a kind 10 find, read by qvlgetword: kept in the free
// words of the list control block after qvlget's record cache, valid until
// the next find of the base reaches its criteria (keyword_tree := 0).
constexpr size_t VKF_KWLIST_AT = 512;
constexpr int VKF_KWL_KEYS = 0;     // every keyword from the first up to the stop key
constexpr int VKF_KWL_PATTERN = 1;  // keywords that match `pattern`
constexpr int VKF_KWL_NUMERIC = 2;  // keywords of exactly `digits` leading digits
constexpr int VKF_KWL_BELOW = 3;    // "<" on text: the keyword `self` is left out
struct vkf_kwlist {
  uint8_t cur[VK_KEYBUF_SIZE];   // a key of the current keyword
  uint8_t stop[VK_KEYBUF_SIZE];  // the stop key, compared over stoplen bytes
  uint8_t self[VK_KEYBUF_SIZE];  // text of the left-out keyword (VKF_KWL_BELOW)
  char pattern[VK_KEYBUF_SIZE];  // pattern text, patlen bytes
  int16_t stoplen, kwlgth, idlen, kind, digits, patlen, f_type, f_len, step;
};
static_assert(VKF_KWLIST_AT + sizeof(vkf_kwlist) <= sizeof(((vk_lcb*)nullptr)->rest),
              "the keyword list fits the free words");
inline vkf_kwlist* vkf_kwlist_of(vk_lcb* l) {
  return reinterpret_cast<vkf_kwlist*>(l->rest + VKF_KWLIST_AT);
}

// The list control block of base control block `bcb`, null when none.
inline vk_lcb* vk_lcb_of(int16_t* bcb) {
  if (!bcb || bcb[VK_BCB_LCB] <= 0) return nullptr;
  return reinterpret_cast<vk_lcb*>(bcb + bcb[VK_BCB_LCB]);
}

// ---- record-id lists

constexpr uint32_t VKF_CHUNK_MARK = 0x7FEFFFFF;  // this chunk is used up, more follow
constexpr uint32_t VKF_END_MARK = 0x7FEFFFFE;    // the list ends here
constexpr int VKF_FBUF_ENTRIES = 65536;          // work area: 8-byte entries
constexpr int VKF_MAX_CRITERIA = 4096;           // bytes of criteria text
constexpr int VKF_MAX_FILES = 255;               // extra id files of one call
constexpr int VKF_CHUNK_RS = 4096;               // previous-list chunk, RS entries
constexpr int VKF_CHUNK_RC = 8192;               // previous-list chunk, RC ids
constexpr int VKF_OUT_BYTES = 32768;             // merge output buffer
constexpr int VKF_MAP_READ = 8192;               // bytes of a bitmap per read
constexpr uint32_t VKF_BITMAP_TRIGGER = 90000;   // ids above which a result is a bitmap

// RS entry: PID in the high 32 bits, CID in the low 32 bits (compared signed).
inline int64_t vkf_rs(uint32_t pid, uint32_t cid) {
  return static_cast<int64_t>((static_cast<uint64_t>(pid) << 32) | cid);
}
inline uint32_t vkf_pid(int64_t e) { return static_cast<uint32_t>(static_cast<uint64_t>(e) >> 32); }
inline uint32_t vkf_cid(int64_t e) { return static_cast<uint32_t>(e); }
// A mark in the PID half of an RS slot.
inline void vkf_rs_mark(int64_t* slot, uint32_t mark) {
  *slot = vkf_rs(mark, vkf_cid(*slot));
}
// Bitmap: id n is bit (n-1) mod 32 of word (n-1) / 32.
inline void vkf_bit_set(uint32_t* map, uint32_t id) { map[(id - 1) >> 5] |= 1u << ((id - 1) & 31); }
inline bool vkf_bit_test(const uint32_t* map, uint32_t id) {
  return (map[(id - 1) >> 5] >> ((id - 1) & 31)) & 1u;
}

// Source kinds of a criterion entry's key area after evaluation. A key range
// (a word still holding its key) has a first 16-bit word above 3.
constexpr int VKF_SRC_EMPTY = 0;
constexpr int VKF_SRC_ALLIDS = 1;   // all ids of the domain
constexpr int VKF_SRC_FILE = 2;     // RC or RS list in an id file
constexpr int VKF_SRC_BITMAP = 3;   // bitmap in a file or (file 0) in memory

// Source descriptor laid over a criterion entry's key area.
struct vkf_src {
  int16_t kind;      // bytes 0-1
  int16_t file;      // bytes 2-3: id file (0: bitmap in memory)
  uint32_t pos;      // bytes 4-7: next entry index (list) or byte position (bitmap)
  uint32_t count;    // bytes 8-11: entries of a list or bytes of a bitmap
  uint32_t spare;    // bytes 12-15
  uint32_t* map;     // bytes 16-23: the in-memory bitmap
};
static_assert(offsetof(vkf_src, count) == 8, "count 8 bytes in");
static_assert(offsetof(vkf_src, map) == 16, "bitmap address 16 bytes in");

// All-ids source (kind 1): started, phase, position (4-byte units into the
// key list), resume key, next id (0 meaning 1), the key list.
struct vkf_allids {
  int16_t kind;
  int16_t started;
  int16_t phase;
  int16_t position;
  uint8_t resume[8];
  uint32_t next_id;
  uint32_t spare;
  uint8_t* keys;     // 8,200 bytes: 1024 keys of 8 bytes and a closing head
};
static_assert(offsetof(vkf_allids, next_id) == 16, "next id after the resume key");
static_assert(sizeof(vkf_allids) <= 40, "fits the key area of a criterion entry");

// Criterion word entry: flags, length, then the key (or a source descriptor).
constexpr int VKF_W_OR = 0x01;
constexpr int VKF_W_NOT = 0x02;
constexpr int VKF_W_GENERIC = 0x04;
constexpr int VKF_W_PATTERN = 0x08;
constexpr int VKF_W_MULTI = 0x10;
constexpr int VKF_W_NUMRANGE = 0x20;
constexpr int VKF_W_RANGE = 0x40;
constexpr int VKF_W_BITMAP = 0x80;
constexpr int VKF_WS_WORDS = 24;  // entry words when the key text is at most 32 bytes

// Result of the evaluation, read by the driver's finish step.
constexpr int VKF_DONE_LIST = 0;    // a new list is in new_id_file (update, rewind)
constexpr int VKF_DONE_REWIND = 1;  // the earlier list stands: rewind only
constexpr int VKF_DONE_COUNT = 2;   // nothing to post (count 0 or count only)

// Leaves the find with status 201 from deep inside the id fetch loops; the
// driver catches it (no jump across C++ frames).
struct vkf_interrupted {};

namespace vk {

// ---- process-wide variables of the find layer
extern int qvl_domain;      // current MDK domain, replaces word 16 of `table`
extern int qvl_blkskip;     // blocks skipped by qvlget's optimised rewind
extern uint32_t* qvl_idmap; // bitmap of the current list published by qvlget
extern int qvlids[4096];    // record numbers collected by a key scan

// ---- statics of the find engine, one set per process, reset by every
// vk_find (vkf_reset). Pointers into fbuf or into the list control block.
struct vkf_state {
  // call
  vk_lcb* olcb = nullptr;
  int kind = 0, flags = 0;
  int cntly = 0;               // interrupt armed for this call
  int qualify = 64;            // 64: the result replaces the current list; 0 count only
  int oneword = 0;             // kinds 10 and 11
  int compress = 0;            // kind 30 (1: compress an OR result)
  int done_how = VKF_DONE_LIST;  // how the evaluation ended
  // counts
  int32_t qcount = 0;          // qualified count of the result
  int32_t rc_count = 0;        // distinct PIDs of an RS result; -(bytes) of a bitmap
  int32_t ccount = 0;          // ids the new criteria found before combining
  int orphans = 0;             // 2: RS entries with PID 0 were met
  // the earlier list chosen by "*n"
  int samelist = 0;            // 0 none, 1 AND, 2 AND across domains, 3 AND keep RS, 4 OR, 8 AND NOT
  int prev_table = 0, prev_parent = 0, c_file = 0;
  int32_t* c_count = nullptr;  // idcount of the earlier slot (list_form 12 bytes on)
  int domain_change = 0;
  uint8_t cnvt_key[12] = {0};  // parent-link key start of a list conversion
  // extra id files of this call
  int nfiles = 0;
  int16_t files[VKF_MAX_FILES] = {0};
  // target
  int tablenum = 0, pshift = 0, pathnum = 0, treenum = 0, domain_tree = 0;
  const int16_t* kwinfo = nullptr;  // field item
  const int16_t* si_info = nullptr; // SI entry
  const int16_t* tinfo = nullptr;   // find-part table entry
  uint16_t prefix = 0;
  int kwlgth = 0, idlgth = 4, wslgth = VKF_WS_WORDS, f_type = 0;
  int proximity = 0, rec_specific = 0, parent = 0, multifind = 0;
  uint32_t max_id = 0xffffffffu;   // bitmap capacity in ids
  uint32_t trigger = 0xffffffffu;  // result size above which the result is a bitmap
  int prox_words = 0;
  int prox_lgth[8] = {0};          // proximity distances
  // word stack (in fbuf)
  uint16_t* wdstack = nullptr;
  uint16_t* word_entry = nullptr;  // the current entry (flags word)
  uint8_t* word = nullptr;         // its key area (key or source descriptor)
  int wd_count = 0, wd_index = 0;
  int64_t* nextids = nullptr;
  int* wdcounts = nullptr;
  int* wdcount = nullptr;
  int not_op = 0, range = 0, done = 0;
  // merge storage (in fbuf)
  // Per-word arrays indexed by the absolute word index: the read cursor
  // (an int64_t* or uint32_t* into the word's buffer), the buffer start and
  // the buffer limit (the slot after the last id, which holds 0).
  void** idaddr0 = nullptr;        // cursors, from word 0
  void** idaddr = nullptr;         // cursor slot of the first word of the group in hand
  void** idbase = nullptr;         // buffer starts
  void** idlim = nullptr;          // buffer limits
  void* idbuf = nullptr;           // buffer being filled
  int idcount = 0;                 // ids loaded by the last fetch
  int bufsize = 0;                 // per-word buffer size in 8-byte slots
  void* outids = nullptr;          // merge output (32,768 bytes, previous-output slot before)
  void* outlim = nullptr;
  void* pbuf = nullptr;            // staging area of combined output
  void* or_ids = nullptr;          // its end / chunk buffer of the earlier list
  void* old_id = nullptr;          // cursor in the loaded chunk of the earlier list
  void* p_id = nullptr;            // staging cursor
  void* limit = nullptr;           // end of the loaded chunk (holds a mark)
  int32_t ocount = 0;              // entries of the earlier list loaded
  int32_t recnum = 0;              // entries written to work_id_file
  uint32_t prev_id = 0;            // last PID counted
  uint8_t rs_id[12] = {0};         // relation key; first word 0: no relation
  int rs_done = 0;                 // the relation scan has reached its end
  int single_range = 0;            // the criteria are one range word (RS PID counting)
  uint32_t map_offset = 0;         // get_mapped_ids' byte offset into c_file
  int64_t compress_last = 0;       // compress_idbuf's last output id
  // per-call allocations, freed by the clean-up (VK_FREE)
  uint32_t* bitmap = nullptr;      // criteria bitmap
  uint32_t* join_bitmap = nullptr; // parent-to-child join bitmap
  int64_t* mapped_ids = nullptr;   // post_ids' mapped-id buffer when allocated
  int32_t* positions = nullptr;    // proximity position buffers
};
extern vkf_state vkf;

// The work area: 65,536 entries of 8 bytes. The criteria text lies from
// byte 1.
extern uint64_t fbuf[VKF_FBUF_ENTRIES];

}  // namespace vk

// ---- driver and list history (vkfind.cpp)

extern "C" {
void vk_find(short* base, short* table, short* omode, short* status, short* field,
             short* keywords);
}

// Resets every static of the call (vk::vkf) except the work area.
void vkf_reset(void);
// Makes the list in new_id_file current (push unless NOUNDOSAVE).
void update_state(int tablenum, int parent, int options);
// Pops the history; 205 without a previous list.
int vkf_undo(void);
// Rewinds the current list and fills status words 4-9.
void vkf_rewind(int16_t* status);
// Reads or writes exactly `length` bytes of an id file at byte `offset`
// (-1: the current position); 0, or 1 on any failure or short transfer.
int vkf_read_exact(int fd, void* target, long offset, long length);
int vkf_write_exact(int fd, const void* source, long offset, long length);
// Frees the key lists of all-ids sources that the call did not use up.
void vkf_release_lists(void);
// Polls the interrupt; throws vkf_interrupted when one is pending.
void vkf_poll(void);
// Puts `fd` on the call's list of extra id files (closed at the end of the
// call); 230 when more than 255.
int vkf_add_file(int fd);

// ---- record-id lists (vklist.cpp)

// fetch_ids works on entry vk::vkf.wd_index (vkf.word points at its key
// area) and its slots of idaddr0, idbase and idlim; it throws vkf_interrupted
// when an interrupt is pending. get_id takes the group whose first cursor
// slot is vkf.idaddr and whose word count is *vkf.wdcount; `op` is the
// group's operator. It returns 0, or the code of a failed refill (the slot
// then holds the chunk mark and the number of groups is 0), so that a read
// failure never passes for a shorter list. merge_ids returns the code of a
// failed refill the same way; on return every merged word is used up.
// The id-file readers treat a short read as a failure.
int fetch_ids(void);
int get_id(void* slot, int op);
int init_search(int* split, void** min1, void** min2);
void* merge(void* new_ids, int ncount, void* old_ids, int* ocount, void* target, int size);
int merge_ids(void);
int compress_ids(void);
void* compress_idbuf(void* buf, void* end, int first);
void* get_and_ids(void);
void* get_or_ids(void* inbuf);
int get_mapped_ids(void* idbuf, int* idcount, int maxcount);
int get_rs_ids(void* buf, int* count, int slgth);
void exchange(int16_t* a, int16_t* b);

// ---- criteria words, combining and evaluation
// Owned by the criteria unit (vkword.cpp, vkcomb.cpp, vkcrit.cpp).

// Resolves table, domain, tree and field and copies the criteria text into
// the work area (open tree: 261). `kind` is the mode kind. 0 or a code.
int find_target(short* table, short* field, const short* keywords, int kind);
// Reads the leading controls and parses the words into the word stack.
// 0, a code, or VKF_DONE_REWIND ("*" alone: rewind and finish).
int find_criteria(int kind);
// Evaluates the word stack and combines it with the earlier list; leaves
// the result in new_id_file with qcount/rc_count set and done_how saying
// what the finish does. 0 or a code.
int process_words(short* base);

// Notes the keyword list of the kind 10 find just made in `l`, whose first
// key (where the find positioned the tree) is `found`.
void vkf_note_keyword_list(vk_lcb* l, const uint8_t* found);

// The word grammar, the key scans and the combination live in the criteria
// unit's own header (vkcrit.h); the driver needs only the three calls above.

#endif
