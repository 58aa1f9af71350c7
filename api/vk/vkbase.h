// Index base files: the root file header, tree files of 4096-byte blocks,
// the expanded and stored forms of keys, byte-order helpers, the name hash,
// id files and byte access to tree files; and the open and close of bases
// with the current-tree routines (open_tree, get_root, lock_tree ...).
// Kernel-internal routines work on the process-wide state of vkcommon.h; the
// caller holds the kernel lock (exported calls take it themselves).
#ifndef VORQUAL_VKBASE_H
#define VORQUAL_VKBASE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vkcommon.h"

// ---- root file

constexpr int VK_ROOT_HEADER_SIZE = 64;     // bytes read before the mapping
constexpr int VK_ROOT_DEFAULT_LEN = 16384;  // root length when header word 4 is below 2
constexpr int VK_ROOT_MIN_VERSION = 500;
constexpr int VK_ROOT_KIND_INDEX = 1;
constexpr int VK_ROOT_XLATE = 64;           // byte offset of the translation table
constexpr int VK_ROOT_TREE_TABLE = 160;     // word offset the indexing utility writes
constexpr int VK_DOMAIN_MULTIDIM_NONE = -200;

// The root header, words 0-31, host byte order.
struct vk_root_header {
  int16_t version;        // word 0: format version, at least 500
  uint8_t kind;           // byte 2: 1 = index base root
  uint8_t util_byte3;     // byte 3: the indexing utility's
  int16_t util_w2;        // word 2: the indexing utility's
  int16_t util_w3;        // word 3: the indexing utility's
  int16_t length;         // word 4: root length in units of 256 bytes (< 2: 16384 bytes)
  uint16_t find_part;     // word 5: find part at word 128 x this; 0 = none
  uint16_t key_dir;       // word 6: key (item) name directory
  uint16_t install;       // word 7: kept from installation to installation
  uint16_t table_dir;     // word 8: table (set) name directory
  uint16_t kresp;         // word 9: keyed-access description table, 0 = none
  uint16_t util_w10;      // word 10
  uint16_t util_w11;      // word 11
  uint16_t tree_table;    // word 12: tree table
  uint16_t table_list;    // word 13: table list
  uint16_t composite;     // word 14: composite-key name list
  uint16_t tables;        // word 15: entries of the table list
  int16_t trees;          // word 16: number of trees
  int16_t tcb_words;      // word 17: total words of the tree control blocks
  uint32_t flags;         // words 18-19: base flags
  uint16_t field_lists;   // word 20: per-table field-offset lists, 0 = none
  uint16_t util_w21[6];   // words 21-26
  int16_t domain;         // word 27: 0 none, > 0 domain, < 0 multidimensional
  int16_t free_words[4];  // words 28-31: read and written through root_value
};
static_assert(sizeof(vk_root_header) == 64, "root header is 32 words");
static_assert(offsetof(vk_root_header, kind) == 2, "root kind at byte 2");
static_assert(offsetof(vk_root_header, length) == 8, "root length at word 4");
static_assert(offsetof(vk_root_header, find_part) == 10, "find part at word 5");
static_assert(offsetof(vk_root_header, tree_table) == 24, "tree table at word 12");
static_assert(offsetof(vk_root_header, trees) == 32, "trees at word 16");
static_assert(offsetof(vk_root_header, flags) == 36, "base flags at words 18-19");
static_assert(offsetof(vk_root_header, field_lists) == 40, "field lists at word 20");
static_assert(offsetof(vk_root_header, domain) == 54, "domain at word 27");
static_assert(offsetof(vk_root_header, free_words) == 56, "free words at 28-31");

constexpr uint32_t VK_BASE_EXTERNAL = 0x80;  // attached to an external data source
constexpr uint32_t VK_BASE_NO_RID = 0x40;    // typed tables' keys carry no record id

// Root length in bytes from header word 4.
inline int vk_root_length(int16_t word4) {
  return word4 < 2 ? VK_ROOT_DEFAULT_LEN : word4 * 256;
}

// ---- tree file blocks

// Header of a 4096-byte block, host byte order; entries follow from byte 12.
struct vk_block_head {
  int16_t used;        // used length U; negative: a leaf in the middle of a split
  uint16_t levels;     // block 0: levels of the tree (leaves are level 1)
  int32_t left;        // block 0: first block of the free list; else left brother
  int32_t right;       // block 0: number of blocks; else right brother
};
static_assert(sizeof(vk_block_head) == 12, "block header is 12 bytes");
static_assert(offsetof(vk_block_head, left) == 4, "free list / left brother at byte 4");
static_assert(offsetof(vk_block_head, right) == 8, "block count / right brother at byte 8");

constexpr int VK_BLK_USED = 0;    // i16 used length U; entries at 12..U-1
constexpr int VK_BLK_LEVELS = 2;  // u16 levels (block 0 only)
constexpr int VK_BLK_LEFT = 4;    // i32 block 0: free-list head; else left brother
constexpr int VK_BLK_RIGHT = 8;   // i32 block 0: block count; else right brother
constexpr int VK_BLK_ENTRIES = 12;
constexpr int VK_BLK_EMPTY = 16;  // a used length of 16 or less holds no entry

inline int vk_blk_used(const uint8_t* b) {
  int16_t v;
  std::memcpy(&v, b + VK_BLK_USED, 2);
  return v;
}
inline void vk_blk_set_used(uint8_t* b, int used) {
  int16_t v = static_cast<int16_t>(used);
  std::memcpy(b + VK_BLK_USED, &v, 2);
}
inline int vk_blk_levels(const uint8_t* b) {
  uint16_t v;
  std::memcpy(&v, b + VK_BLK_LEVELS, 2);
  return v;
}
inline void vk_blk_set_levels(uint8_t* b, int levels) {
  uint16_t v = static_cast<uint16_t>(levels);
  std::memcpy(b + VK_BLK_LEVELS, &v, 2);
}
inline int32_t vk_blk_i32(const uint8_t* b, int at) {
  int32_t v;
  std::memcpy(&v, b + at, 4);
  return v;
}
inline void vk_blk_set_i32(uint8_t* b, int at, int32_t v) { std::memcpy(b + at, &v, 4); }

// Big-endian 4-byte numbers inside keys (record ids, child blocks).
inline uint32_t vk_get_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void vk_put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// ---- keys (expanded form)

constexpr int VK_KEY_SIZE = 0;     // byte 0: total length L (5..254); 255 = high key
constexpr int VK_KEY_TEXTEND = 1;  // byte 1: end T of the text part (4 <= T <= L)
constexpr int VK_KEY_OWNER = 2;    // bytes 2-3: owner
constexpr int VK_KEY_TEXT = 4;     // text part from byte 4
constexpr int VK_KEY_MIN = 5;
constexpr int VK_KEY_MAX = 254;
constexpr int VK_KEY_HIGH = 255;

// Length of an entry: L at leaves, 5 for the high entry, else L + 4 (child).
inline int vk_entry_length(const uint8_t* key, int lvl) {
  if (lvl == 1) return key[0];
  return key[0] == VK_KEY_HIGH ? 5 : key[0] + 4;
}

// Expands the stored entry at `stored` into `key`, which holds the expanded
// form of the entry before it (ignored when `first`). `lvl` chooses the entry
// length (1 = leaf). Sets *prefix and *dups (0 without a duplicates byte).
// Never writes more than VK_KEYBUF_SIZE bytes into `key`; runs are clamped to
// the entry length. Bytes at or after `limit` read as zero. Returns the start
// of the following entry.
const uint8_t* vk_expand_entry_in(const uint8_t* stored, const uint8_t* limit, bool first,
                                  int lvl, uint8_t* key, int* prefix, int* dups);

// The most bytes one stored entry can take (prefix, header, run counts of two
// bytes for every text position, suffix and duplicates byte).
constexpr int VK_ENTRY_STORED_MAX = 1 + 4 + 2 * 255 + 4 + 1;

// As vk_expand_entry_in, reading at most to the end of rootbuf or treebuf
// when `stored` lies in one of them, else at most VK_ENTRY_STORED_MAX bytes
// from `stored`: a caller's block buffer needs that much room behind its
// 4096 bytes.
const uint8_t* vk_expand_entry(const uint8_t* stored, bool first, int lvl, uint8_t* key,
                               int* prefix, int* dups);

// Stores the entry `key` (expanded, entry length by `lvl`) relative to `prev`
// (null or a zero first byte: no previous entry, no prefix count) at
// `target`. Returns the end of the stored form.
uint8_t* vk_compress_entry(const uint8_t* key, const uint8_t* prev, int lvl, uint8_t* target);

// The engine's forms: extract_key expands the entry at cur_key of t_block at
// the current level into `key` (the entry at byte 12 takes no prefix count),
// sets psc, duplicates and next_key and returns next_key. move_key stores
// `key` relative to `prev` at `target` for the current level.
uint8_t* extract_key(uint8_t* key);
uint8_t* move_key(const uint8_t* key, const uint8_t* prev, uint8_t* target);

// ---- exported helpers of the index base files
extern "C" {

void flip(void* word);          // big-endian 4 bytes -> host-order value, in place
void flip_4b(void* bytes);      // reverse 4 bytes in place
uint32_t flip_val(uint32_t value);
void* copy_4b(void* to, const void* from);  // 4 bytes reversed
void copy_4b_(void* to, const void* from);
int hash_(const char* name);                 // name directory hash, 0..126
int hash_n(const void* bytes, int length);   // 0..4094

int root_value(short* base, int r_w, int offset, int length, short* data);

int temp_idfile(void);
int open_idfile(const char* name, int* count, int kind);
int read_ids(int fd, void* target, long offset, long length);
int write_ids(int fd, const void* source, long offset, long length);
long seek_idfile(int fd, long offset);

int read_tree(int tree, void* target, int length, long offset);
int write_tree(const void* source, int length, long offset);
int read_blk(void* target, int block);
int write_blk(const void* source, int block);

// ---- opening and closing bases, the current tree
// Kernel descriptors are opened through dl_iposix_open; close_file closes
// them through the foundation library.
int dbiopen(short* base, short* password, short* mode, short* status);
int dbiclose(short* base, short* set, short* mode, short* status);
int open_tree(int tree);
int get_root(void);
int lock_tree(void);
int unlock_tree(void);
int close_file(int fd);

// The external parsing layer (close form: table null).
char* qvlexternal(short* BaseIdandName, char* TableName, char* ColumnName,
                  void** ColumnValuePtrs, int* ColumnLength);

}  // extern "C"

// Root-header access variant of dbiopen: the tag in status word 0 with mode
// 6419 selects it.
constexpr int16_t VK_ROOT_ACCESS_TAG = 0x5652;  // "RV"
constexpr int VK_MODE_ROOT_ACCESS = 6419;

// Number of the current tree (1-based), 0 for a stand-alone tree; for traces.
int vk_tree_number(void);

// Stand-alone trees: open_tree(0) takes the tree control block in vk::tree
// (its base control block starts 24 bytes before it; only its options word
// is read) and, when the tree file is not open yet, opens vk::satname.
namespace vk {
extern char satname[256];
// Set while an undo unit holds the current tree's lock: unlock_tree leaves
// the lock in place.
extern int tree_hold;
}

#endif
