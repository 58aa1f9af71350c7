// Index kernel: word parameters, the 16-word status array, the base and tree
// control blocks and the kernel's process-wide working state, start-up,
// instance ids and the underlying-database entry points.
// All state is process-wide; every exported entry takes the kernel lock
// (VK_ENTRY_LOCK, recursive), so threads run kernel calls one at a time.
#ifndef VORQUAL_VKCOMMON_H
#define VORQUAL_VKCOMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dlcommon.h"
#include "dlthread.h"

// ---- sizes and limits

constexpr int VK_VERSION = 60000;
constexpr int VK_MAX_OPEN_DBS = 128;       // open-base table
constexpr int VK_BLOCK_SIZE = 4096;        // one B-tree block
constexpr int VK_MAX_LEVELS = 8;           // a tree of 9 levels or more is refused (347)
constexpr int VK_KEYBUF_SIZE = 260;        // kkey, prevkey, tkey and other key buffers
constexpr int VK_ROOTBUF_SIZE = 4368;      // block 0 plus room for reading past its end
constexpr int VK_TREEBUF_SIZE = 32768;     // work area: block, scratch, saved leaf
constexpr int VK_TREEBUF_OVERFULL = 4352;  // an overfull block may grow to this length
constexpr int VK_TREEBUF_SCRATCH = 4352;   // scratch area offset in treebuf
constexpr int VK_TREEBUF_SAVED_LEAF = 8704;  // saved leaf offset in treebuf
constexpr int VK_LCB_WORDS = 2216;         // list control block of the find layer
constexpr int VK_FIRST_TCB_WORD = 154;     // word offset of tree 1's control block
constexpr int VK_NAME_MAX = 251;           // bytes of a base name taken
constexpr int VK_BCB_SLACK = 264;          // bytes allocated behind a base control block
constexpr int VK_INST_ID_BASE = 257;       // slot i stands for instance id i + 257
constexpr int VK_INST_ID_STEP = 256;       // the slot table grows by this many slots

// Word numbers of the status array.
constexpr int VK_ST_COND = 0;   // condition: 0, 999 (kernel code in word 10), or delegated
constexpr int VK_ST_CODE = 10;  // kernel code
constexpr int VK_FAIL = 999;    // condition of a failed kernel call

// Call tags of the maintenance calls, written over status words 0-1 (each
// word prints high byte first: "vkDL", "vkUP"); the first word is common to
// both and marks a fast-build call.
constexpr int16_t VK_TAG_COMMON = 0x766b;  // "vk"
constexpr int16_t VK_TAG_DELETE = 0x444c;  // "DL"
constexpr int16_t VK_TAG_UPDATE = 0x5550;  // "UP"

// ---- base control block (ilcb), an array of 16-bit words

constexpr int VK_BCB_ID = 0;          // base id (id & 0x3fff)
constexpr int VK_BCB_FD = 2;          // root descriptor; negative: borrowed; 0: private copy
constexpr int VK_BCB_NAME = 3;        // word offset of the base name
constexpr int VK_BCB_ROOT = 4;        // words 4-7: address of the root image
constexpr int VK_BCB_MAPLEN = 8;      // words 8-9: bytes of the root image (mapped or copied)
constexpr int VK_BCB_OPTIONS = 10;    // options word ("Ioptions")
constexpr int VK_BCB_LCB = 11;        // word offset of the list control block, 0 = none
constexpr int VK_BCB_DEV = 12;        // words 12-13: low 32 bits of the root's device
constexpr int VK_BCB_INO = 14;        // words 14-15: low 32 bits of the root's inode
constexpr int VK_BCB_SORT = 16;       // words 16-19: saved sort state of the key listing
constexpr int VK_BCB_SIZE = 20;       // words 20-21: size of the block in bytes
constexpr int VK_BCB_CUR_BLK = 24;    // words 24-25: current block while _vorqual > 0
constexpr int VK_BCB_CUR_KEY = 26;    // from word 26: current key while _vorqual > 0

// Options word bits.
constexpr int VK_OPT_NOLOCK = 0x8000;
constexpr int VK_OPT_NOWRITE = 0x4000;
constexpr int VK_OPT_NOGET = 0x2000;
constexpr int VK_OPT_ALLITEMS = 0x0100;
constexpr int VK_OPT_STANDALONE = 0x0040;
constexpr int VK_OPT_MULTIDIM = 0x0001;

// ---- tree control block (bytes)

constexpr int VK_TCB_FD = 0;    // i16 descriptor of the tree file, 0 = not open
constexpr int VK_TCB_BLK = 4;   // i32 current block, 0 = no current position
constexpr int VK_TCB_KEY = 16;  // current key

// Pointer and number fields of a base control block, kept as raw words.
inline void* vk_bcb_ptr(const int16_t* bcb, int word) {
  void* p;
  std::memcpy(&p, bcb + word, sizeof p);
  return p;
}
inline void vk_bcb_set_ptr(int16_t* bcb, int word, const void* p) {
  std::memcpy(bcb + word, &p, sizeof p);
}
inline uint32_t vk_bcb_u32(const int16_t* bcb, int word) {
  uint32_t v;
  std::memcpy(&v, bcb + word, sizeof v);
  return v;
}
inline void vk_bcb_set_u32(int16_t* bcb, int word, uint32_t v) {
  std::memcpy(bcb + word, &v, sizeof v);
}
inline uint8_t* vk_bcb_root(const int16_t* bcb) {
  return static_cast<uint8_t*>(vk_bcb_ptr(bcb, VK_BCB_ROOT));
}
inline const char* vk_bcb_name(const int16_t* bcb) {
  return reinterpret_cast<const char*>(bcb + static_cast<uint16_t>(bcb[VK_BCB_NAME]));
}
inline int vk_tcb_fd(const int16_t* tcb) { return tcb[VK_TCB_FD / 2]; }

namespace vk {

// ---- open-base table
extern int open_dbs;
extern int16_t base_id[VK_MAX_OPEN_DBS];
extern int16_t* lcb_addr[VK_MAX_OPEN_DBS];

// ---- current base, tree, block and key
extern int16_t* c_ilcb;  // current base control block
extern int16_t* tree;    // current tree control block
extern int t_index;      // current tree number - 1 (-1 stand-alone)
extern int32_t* c_blk;   // current block of the current tree
extern uint8_t* c_key;   // current key of the current tree

// ---- block and key work areas
extern uint8_t rootbuf[VK_ROOTBUF_SIZE];  // block 0 of the tree c_root
extern uint8_t treebuf[VK_TREEBUF_SIZE];  // block of the tree c_tree, scratch, saved leaf
extern uint8_t* t_block;                  // rootbuf or treebuf
extern uint8_t kkey[VK_KEYBUF_SIZE];      // key at the scan position
extern uint8_t prevkey[VK_KEYBUF_SIZE];   // key before it
extern uint8_t tkey[VK_KEYBUF_SIZE];      // key being searched or inserted
extern uint8_t* cur_key;                  // current entry in t_block
extern uint8_t* p_key;                    // previous entry
extern uint8_t* next_key;                 // next entry
extern int level;                         // level being worked on (1 = leaves)
extern int qvl_posn;                      // ordinal of the current entry (1 = first)
extern int psc;                           // prefix count of the entry just decoded
extern int duplicates;                    // duplicate count of the entry just decoded
extern int del_key;                       // 1 during a delete
extern int c_root;                        // descriptor whose block 0 is in rootbuf
extern int c_tree;                        // descriptor whose block is in t_block

// ---- switches
extern int nolock, nowrite;  // from the current base's options word
extern int qvl_locked;       // the whole-file lock of the current tree is held
extern int qvlutil;          // utility mode of the open call
extern int qvl_cntl;         // bit 0: 32-character names; bit 1: a utility open happened
extern int qvl_test;         // diagnostic prints to standard error
extern int qvl_ukey;         // trailing key bytes left out of leaf comparisons
extern int _vorqual;         // mode flag of the key engine
extern int id_mod_ok;        // record-id counter key may be changed in place
extern int qvl_interrupt;    // set by vk_cntly
extern int first_open;       // 1 until the first open
extern uint8_t bcount[65536];  // one bits of each 16-bit value
extern int Vk_initialized;     // 0 not yet, 1 done, -1 failed

// The kernel status words: ostatus points at qvl_status and is never
// redirected. Word 0 is the kernel code of the last failure, word 1 the end
// flag of a scan.
extern int16_t qvl_status[2];
extern int16_t* const ostatus;

// ---- instance ids
extern uint8_t* Vk_inst_ids;
extern int Vk_avail_inst_ids;
extern int Vk_num_inst_ids;

// ---- aggregation work areas of the key scans (freed by the close call)
constexpr int VK_AGG_COLUMNS = 64;
constexpr int VK_AGG_MINMAX = 8;
extern uint8_t* cvi[VK_AGG_COLUMNS];
extern double* qvl_sums[VK_AGG_COLUMNS];
extern uint8_t* cvix[VK_AGG_MINMAX];
extern uint8_t* cvix1[VK_AGG_MINMAX];
extern uint8_t* cvix2[VK_AGG_MINMAX];
extern uint8_t* qvl_min[VK_AGG_MINMAX];
extern uint8_t* qvl_minx[VK_AGG_MINMAX];
extern uint8_t* qvl_minx1[VK_AGG_MINMAX];
extern uint8_t* qvl_max[VK_AGG_MINMAX];
extern uint8_t* qvl_maxx[VK_AGG_MINMAX];
extern uint8_t* qvl_maxx1[VK_AGG_MINMAX];
extern uint8_t* cvals;
extern int* qvl_counts;
extern uint32_t* qvl_dcmap;
extern int cinfo[130];

}  // namespace vk

// The kernel lock: recursive, taken at every exported entry.
dl::Mtx& vk_kernel_mtx();
#define VK_ENTRY_LOCK() dl::MtxGuard vk_entry_guard_(vk_kernel_mtx())

// Sets the kernel code in ostatus word 0 and returns it.
inline int vk_code(int code) {
  vk::ostatus[0] = static_cast<int16_t>(code);
  return code;
}

// Finishes a dbi* call: 999 in word 0 and the code in word 10 when `code` is
// non-zero, else 0 in both. Returns status word 0.
inline int vk_status_finish(int16_t* status, int code) {
  status[VK_ST_COND] = static_cast<int16_t>(code ? VK_FAIL : 0);
  status[VK_ST_CODE] = static_cast<int16_t>(code);
  return status[VK_ST_COND];
}

// ---- exported calls of this unit

extern "C" {

int vk_version(void);
int vk_init(void);
void vk_cleanup(int reason);
int vk_allocate_id(int* id, dl_status_t* status);
int vk_deallocate_id(int id, dl_status_t* status);
int16_t* ilcb_link(short base);
void vk_cntly(void);
long vk_cpu_time(int mode);
int ferr(const char* text);
int open_error(const char* name);
int close_error(int fd);
int create_error(const char* name);

// Underlying-database entry points: there is no underlying database.
int dbopen(short* base, short* password, short* mode, short* status);
int dbclose(short* base, short* set, short* mode, short* status);
int dbfind(short* base, short* set, short* mode, short* status, short* item, short* value);
int dbget(short* base, short* set, short* mode, short* status, short* list, short* buffer,
          short* value);
int dbput(short* base, short* set, short* mode, short* status, short* list, short* buffer);
int dbupdate(short* base, short* set, short* mode, short* status, short* list, short* buffer);
int dbinfo(short* base, short* qualifier, short* mode, short* status, short* buffer);
int dbunlock(short* base, short* set, short* mode, short* status);
int dbdelete(short* base, short* set, short* mode, short* status);
int dblock(short* base, short* set, short* mode, short* status);
int dberror(short* status, char* buffer, short* length);
int dbexplain(short* status);

// The kernel's memory, under one foundation memory handle (tag "VK"),
// 16-byte aligned. Null on failure.
void* vk_mem_malloc(size_t size, const char* pFile, int pLine);
void* vk_mem_calloc(size_t num, size_t size, const char* pFile, int pLine);
void* vk_mem_realloc(void* ptr, size_t size, const char* pFile, int pLine);
void vk_mem_free(void* ptr, const char* pFile, int pLine);

}  // extern "C"

#define VK_MALLOC(size) vk_mem_malloc((size), __FILE__, __LINE__)
#define VK_CALLOC(n, size) vk_mem_calloc((n), (size), __FILE__, __LINE__)
#define VK_REALLOC(p, size) vk_mem_realloc((p), (size), __FILE__, __LINE__)
#define VK_FREE(p) vk_mem_free((p), __FILE__, __LINE__)

// Diagnostic line on standard error, written only while qvl_test is set.
void vk_diag(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
