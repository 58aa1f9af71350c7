// B-tree block and key engine: keyed reads, inserts with splits, deletes with
// merges, the free-block list, the before-image undo journal of multi-block
// changes, key range scans and stand-alone tree files.
// The engine works on the current tree of vkcommon.h's process-wide state;
// callers hold the kernel lock (exported calls take it themselves).
#ifndef VORQUAL_VKBTREE_H
#define VORQUAL_VKBTREE_H

#include <cstdint>

#include "vkbase.h"

constexpr int VK_MAX_TREES = 256;        // stand-alone tree numbers 1..256
constexpr int VK_SAT_BLOCK = 280;        // options word, tree control block, current key
constexpr int VK_SAT_TCB = 4;            // tree control block inside it
constexpr int VK_SPLIT_FREE = 1800;      // a block below this may merge with its right brother
constexpr int VK_MERGE_LIMIT = 4108;     // two used lengths together below this merge

// One before-image of the undo journal "<tree file>.undo": block number,
// the block as it was, and a checksum over both.
struct vk_undo_record {
  int32_t block;
  uint8_t image[VK_BLOCK_SIZE];
  uint32_t check;
};
static_assert(sizeof(vk_undo_record) == 4 + VK_BLOCK_SIZE + 4, "undo record layout");

namespace vk {
// Read-ahead window of the scans: blocks startblk..stopblk of the current
// tree lie in treebuf at (b - startblk) x 4096; 0/0 = none.
extern int32_t startblk, stopblk;
// Block whose image is in treebuf[0..4096) after a keyed read, 0 = none.
extern int32_t loaded_blk;
}  // namespace vk

extern "C" {

// ---- engine (current tree)
int put_blk(uint8_t* block, int blknum);
int get_blk(int blknum, const uint8_t* skey);
uint8_t* search_blk(int blknum, int keep_prev);
int getkey(int mode, int keylength, const uint8_t* value, uint8_t* target);
int putkey(const uint8_t* key);
int deletekey(const uint8_t* key);
int mod_key(int length, const uint8_t* suffix);
int new_block(void);
int delete_blk(int blknum);

// Restores the current tree from its undo journal when one is left over
// (the caller holds the tree's write lock or opened it for writing).
int vk_undo_restore(void);

// One undo unit over several key changes of the current tree: begin takes
// the tree's lock and holds it until end (unlock_tree does nothing while the
// hold lasts; a lock the caller already held stays held after end), puts back a journal left by a crashed writer, and journals
// every block write until end. end(1) empties the journal (the commit
// point); end(0), or a commit whose journal cannot be emptied, puts every
// before-image back, so the tree is as before begin. A crash inside the unit
// leaves a journal that the next writer of the tree restores. Units do not
// nest (1). begin: 0, 109, 105 or the restore's code; end: 0 or 172.
int vk_unit_begin(void);
int vk_unit_end(int commit);

// Test hook: the process kills itself with SIGKILL right after its k-th
// block write from now on (0 switches the hook off).
void vk_btree_test_crash_after(int k);

// ---- key range scan
int getkeys(int startlgth, uint8_t* startkey, int stoplgth, uint8_t* stopkey, void* target,
            int* count);

// ---- stand-alone trees
int vk_tree_open(char* name, const char* options);
int vk_tree_close(int number);
int vk_tree_get(int number, int mode, int keylength, const uint8_t* value, uint8_t* target);
int vk_tree_put(int number, const uint8_t* key);
int vk_tree_delete(int number, const uint8_t* key);
int vk_tree_getkeys(int number, int startlgth, uint8_t* startkey, int stoplgth, uint8_t* stopkey,
                    void* target, int* count);
int vk_tree_read_blk(int number, int blknum, uint8_t* block, uint8_t* key, int* dups);

}  // extern "C"

// Full file name of the current tree (base tree or stand-alone), for the
// undo journal; empty when unknown.
const char* vk_current_tree_name(void);

#endif
