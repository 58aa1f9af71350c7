// Stand-alone trees: single tree files opened by name, outside any base,
// numbered 1..256, on the key engine and the range scan.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vkbtree.h"

namespace {

using namespace vk;

// One allocated block per open tree: options word at bytes 0-1, the tree
// control block from byte 4 (its current key from byte 20).
uint8_t* tcb_addr[VK_MAX_TREES];
std::string sat_names[VK_MAX_TREES];

int16_t* tcb_of(uint8_t* block) { return reinterpret_cast<int16_t*>(block + VK_SAT_TCB); }

// Makes stand-alone tree `number` current; false when it is not open.
bool make_current(int number) {
  if (number < 1 || number > VK_MAX_TREES || !tcb_addr[number - 1]) return false;
  tree = tcb_of(tcb_addr[number - 1]);
  open_tree(0);
  return true;
}

bool has_option(const char* options, char letter) {
  if (!options) return false;
  for (const char* p = options; *p; p++)
    if (std::toupper(static_cast<unsigned char>(*p)) == letter) return true;
  return false;
}

}  // namespace

const char* vk_current_tree_name(void) {
  static std::string name;
  if (!tree) return "";
  if (t_index < 0) {
    for (int i = 0; i < VK_MAX_TREES; i++)
      if (tcb_addr[i] && tcb_of(tcb_addr[i]) == tree) return sat_names[i].c_str();
    return "";
  }
  if (!c_ilcb) return "";
  char num[16];
  std::snprintf(num, sizeof num, "%04d", t_index + 1);
  name = std::string(vk_bcb_name(c_ilcb)) + num;
  return name.c_str();
}

int vk_tree_open(char* name, const char* options) {
  VK_ENTRY_LOCK();
  const char* env = std::getenv("QVL_OPTIONS");
  qvl_test = env ? (std::atoi(env) & 1) : 0;
  if (!name) return -960;
  int number = 0;
  for (int i = 0; i < VK_MAX_TREES; i++)
    if (!tcb_addr[i]) {
      number = i + 1;
      break;
    }
  if (!number) return -921;
  bool suffix = has_option(options, 'S');
  std::string full;
  if (suffix) {
    if (!c_ilcb) return -926;
    full = std::string(vk_bcb_name(c_ilcb)) + name;
  } else {
    full = name;
  }
  // The full name must fit the 256-byte name area with its terminator.
  if (full.empty() || full.size() >= sizeof satname) return -960;
  if (has_option(options, 'C')) {
    int fd = ::open(full.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      create_error(full.c_str());
      return -961;
    }
    ::close(fd);
  }
  auto* block = static_cast<uint8_t*>(VK_CALLOC(1, VK_SAT_BLOCK));
  if (!block) return -925;
  bool readonly = has_option(options, 'R');
  int16_t opts = static_cast<int16_t>(readonly ? VK_OPT_NOWRITE : 0);
  std::memcpy(block, &opts, 2);
  std::memcpy(satname, full.c_str(), full.size() + 1);
  tree = tcb_of(block);
  if (open_tree(0) != 0 || vk_tcb_fd(tree) <= 0) {
    tree = nullptr;
    c_blk = nullptr;
    c_key = nullptr;
    VK_FREE(block);
    open_error(full.c_str());
    return -960;
  }
  tcb_addr[number - 1] = block;
  sat_names[number - 1] = full;
  if (suffix) std::memcpy(name + 20, full.c_str(), full.size() + 1);
  // A write open puts back what a crashed writer left in the undo journal.
  if (!readonly && lock_tree() == 0) {
    vk_undo_restore();
    unlock_tree();
  }
  return number;
}

int vk_tree_close(int number) {
  VK_ENTRY_LOCK();
  if (number < 1 || number > VK_MAX_TREES || !tcb_addr[number - 1]) return 922;
  uint8_t* block = tcb_addr[number - 1];
  int16_t* tcb = tcb_of(block);
  close_file(vk_tcb_fd(tcb));
  if (tree == tcb) {
    tree = nullptr;
    c_blk = nullptr;
    c_key = nullptr;
  }
  VK_FREE(block);
  tcb_addr[number - 1] = nullptr;
  sat_names[number - 1].clear();
  c_tree = 0;
  c_root = 0;
  loaded_blk = 0;
  return 0;
}

int vk_tree_get(int number, int mode, int keylength, const uint8_t* value, uint8_t* target) {
  VK_ENTRY_LOCK();
  if (!make_current(number)) return 922;
  return getkey(mode, keylength, value, target);
}

int vk_tree_put(int number, const uint8_t* key) {
  VK_ENTRY_LOCK();
  if (!make_current(number)) return 922;
  return putkey(key);
}

int vk_tree_delete(int number, const uint8_t* key) {
  VK_ENTRY_LOCK();
  if (!make_current(number)) return 922;
  return deletekey(key);
}

int vk_tree_getkeys(int number, int startlgth, uint8_t* startkey, int stoplgth, uint8_t* stopkey,
                    void* target, int* count) {
  VK_ENTRY_LOCK();
  if (!make_current(number)) return 922;
  return getkeys(startlgth, startkey, stoplgth, stopkey, target, count);
}

namespace {
// The block being walked by vk_tree_read_blk.
uint8_t rb_buf[2 * VK_BLOCK_SIZE];  // copy of the block, zeros behind it
const uint8_t* rb_block = nullptr;
int rb_used = 0;
int rb_next = 0;
int rb_level = 1;
uint8_t rb_key[VK_KEYBUF_SIZE + 16];
}  // namespace

int vk_tree_read_blk(int number, int blknum, uint8_t* block, uint8_t* key, int* dups) {
  VK_ENTRY_LOCK();
  if (!make_current(number)) return 922;
  int pfx = 0, d = 0;
  if (block) {
    rb_block = nullptr;
    if (read_blk(block, blknum) != 0) return -1;
    int used = vk_blk_used(block);
    if (used <= 15) return 2;
    if (used > VK_BLOCK_SIZE) return 3;
    // Level: a child block number behind the key has a zero high byte and a
    // small second byte; a leaf's next entry does not look like that.
    std::memcpy(rb_buf, block, VK_BLOCK_SIZE);
    std::memset(rb_buf + VK_BLOCK_SIZE, 0, VK_BLOCK_SIZE);
    std::memset(rb_key, 0, sizeof rb_key);
    const uint8_t* e = vk_expand_entry(rb_buf + VK_BLK_ENTRIES, true, 2, rb_key, &pfx, &d);
    (void)e;
    int lv = 2;
    if (blknum != 0 && rb_key[0] != VK_KEY_HIGH) {
      int l = rb_key[0];
      if (rb_key[l] != 0 || rb_key[l + 1] > l) lv = 1;
    }
    rb_block = rb_buf;
    rb_used = used;
    rb_level = lv;
    std::memset(rb_key, 0, sizeof rb_key);
    e = vk_expand_entry(rb_buf + VK_BLK_ENTRIES, true, lv, rb_key, &pfx, &d);
    rb_next = static_cast<int>(e - rb_buf);
    if (rb_next > rb_used) {
      rb_block = nullptr;
      return 3;
    }
  } else {
    if (!rb_block || rb_next >= rb_used) return 1;
    const uint8_t* e = vk_expand_entry(rb_block + rb_next, false, rb_level, rb_key, &pfx, &d);
    int nx = static_cast<int>(e - rb_block);
    if (nx <= rb_next || nx > rb_used) {
      rb_block = nullptr;
      return 1;
    }
    rb_next = nx;
  }
  int elen = vk_entry_length(rb_key, rb_level);
  std::memcpy(key, rb_key, static_cast<size_t>(elen));
  if (rb_level == 1) std::memset(key + elen, 0, 4);
  if (dups) *dups = d;
  return 0;
}
