// B-tree block and key engine: keyed reads, inserts with block splits,
// deletes with block merges, the free-block list and the undo journal.
//
// Crash safety: an insert or delete that writes more than one block first
// appends each block's before-image to "<tree file>.undo" (once per block and
// operation) and empties the journal after its last write. Whoever next takes
// the tree's lock for writing, or opens the tree for writing, puts the valid
// before-images back, newest first. The block format itself is unchanged.
#include "vkbtree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vk {
int32_t startblk = 0, stopblk = 0;
int32_t loaded_blk = 0;
}  // namespace vk

namespace {

using namespace vk;

constexpr int kKeyRoom = VK_KEYBUF_SIZE + 16;  // expanded entry with child and slack
constexpr int kWork = 8192;                    // an overfull block with room to spare

// Working blocks of an insert or delete: the block being changed, a brother,
// the saved right half of a leaf split, the left half of a split.
uint8_t wblk[kWork];
uint8_t sblk[kWork];
uint8_t saved_leaf[kWork];
uint8_t lhalf[kWork];
uint8_t topbuf[kWork];  // block 0 while it is changed (it may grow past rootbuf)

uint8_t* top_copy() {
  std::memset(topbuf, 0, sizeof topbuf);
  std::memcpy(topbuf, rootbuf, VK_ROOTBUF_SIZE);
  return topbuf;
}

// Path of the current insert or delete, by level 1..8.
int32_t path_blk[VK_MAX_LEVELS + 2];
bool path_first[VK_MAX_LEVELS + 2];
bool path_last[VK_MAX_LEVELS + 2];

// Position of the last keyed read for the fast next-key read (mode 1010).
const int16_t* ld_tree = nullptr;
int ld_fd = -1;
int32_t ld_blk = 0;
int ld_next = 0;
uint8_t ld_key[kKeyRoom];

int crash_left = 0;  // test hook: SIGKILL after this many more block writes

// ---- undo journal state of the running operation
struct Journal {
  bool on = false;
  int fd = -1;
  std::vector<int32_t> saved;
};
Journal jr;

// An undo unit (vk_unit_begin .. vk_unit_end) spans several key changes: the
// journal stays open across them and only the unit's end empties it.
bool unit_on = false;
bool unit_kept_lock = false;  // the caller held the tree lock before the unit

void forget_loaded() {
  ld_tree = nullptr;
  ld_blk = 0;
  loaded_blk = 0;
  startblk = stopblk = 0;
  c_tree = 0;
}

int tree_fd() { return tree ? vk_tcb_fd(tree) : -1; }

// ---- positions inside one block

struct Pos {
  const uint8_t* b = nullptr;
  int used = 0;
  int lv = 1;
  int cur = 0;   // offset of the current entry
  int nxt = 0;   // offset of the entry after it
  int prv = -1;  // offset of the entry before it, -1 none
  int ord = 0;   // 1 = first entry
  int dup = 0;
  int pfx = 0;
  uint8_t key[kKeyRoom];   // expanded current entry
  uint8_t pkey[kKeyRoom];  // expanded previous entry (valid when prv >= 0)
};

bool key_sane(const uint8_t* k, int lv) {
  if (lv > 1 && k[0] == VK_KEY_HIGH) return true;
  return k[0] >= VK_KEY_MIN && k[0] <= VK_KEY_MAX && k[1] >= 4 && k[1] <= k[0];
}

// Expands the entry at p.nxt into p.key; false when the block is damaged.
bool pos_expand(Pos& p, bool first) {
  const uint8_t* s = p.b + p.nxt;
  const uint8_t* e = vk_expand_entry(s, first, p.lv, p.key, &p.pfx, &p.dup);
  int end = static_cast<int>(e - p.b);
  if (end > p.used || end <= p.nxt || !key_sane(p.key, p.lv)) return false;
  p.cur = p.nxt;
  p.nxt = end;
  return true;
}

// Positions at the first entry. 0, or 1 when the block holds no entry or is
// damaged.
int pos_first(Pos& p, const uint8_t* b, int lv) {
  p.b = b;
  p.used = vk_blk_used(b);
  p.lv = lv;
  p.prv = -1;
  p.ord = 0;
  p.nxt = VK_BLK_ENTRIES;
  if (p.used <= VK_BLK_EMPTY || p.used > VK_TREEBUF_OVERFULL) return 1;
  if (!pos_expand(p, true)) return 1;
  p.ord = 1;
  return 0;
}

// Moves to the next entry keeping the previous one. 1 at the block end
// (nothing changed), -1 when damaged, else 0.
int pos_next(Pos& p) {
  if (p.nxt >= p.used) return 1;
  // Only the entry's own bytes matter to the entry after it.
  int len = vk_entry_length(p.key, p.lv);
  if (len <= 32) {
    std::memcpy(p.pkey, p.key, 32);  // a fixed size copies fastest
  } else {
    std::memcpy(p.pkey, p.key, static_cast<size_t>(len));
  }
  int saved_prv = p.prv;
  p.prv = p.cur;
  if (!pos_expand(p, false)) {
    p.prv = saved_prv;
    return -1;
  }
  p.ord++;
  return 0;
}

// Walks to the first entry >= k over n bytes. 0 found, 1 block end reached
// (positioned on the last entry), -1 damaged.
int pos_seek(Pos& p, const uint8_t* k, int n) {
  // m: leading bytes the current entry shares with k. An entry that shares
  // more than m bytes with the one before it is below k as well, so only
  // entries whose prefix count is at most m need comparing.
  int m = 0;
  for (;;) {
    while (m < n && p.key[m] == k[m]) m++;
    if (m >= n || p.key[m] > k[m]) return 0;
    do {
      int r = pos_next(p);
      if (r) return r;
    } while (p.pfx > m);
    if (p.pfx < m) m = p.pfx;
  }
}

// Child block of an expanded non-leaf entry.
int32_t child_of(const uint8_t* k) {
  return static_cast<int32_t>(vk_get_be32(k + (k[0] == VK_KEY_HIGH ? 1 : k[0])));
}

void set_child(uint8_t* k, int32_t child) {
  vk_put_be32(k + (k[0] == VK_KEY_HIGH ? 1 : k[0]), static_cast<uint32_t>(child));
}

// ---- block reads and writes

int bt_read(int blknum, uint8_t* buf) {
  if (blknum <= 0) return 1;
  int rc = read_blk(buf, blknum);
  if (rc != 0) return 1;
  buf[VK_BLOCK_SIZE] = 0;
  return 0;
}

uint32_t undo_check(const vk_undo_record& r) {
  uint32_t h = 2166136261u;
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  };
  mix(reinterpret_cast<const uint8_t*>(&r.block), sizeof r.block);
  mix(r.image, sizeof r.image);
  return h;
}

std::string undo_name() {
  const char* n = vk_current_tree_name();
  if (!n || !*n) return std::string();
  return std::string(n) + ".undo";
}

// Appends the before-image of a block to the journal, once per operation.
int journal_save(int blknum) {
  if (!jr.on) return 0;
  for (int32_t b : jr.saved)
    if (b == blknum) return 0;
  if (jr.fd < 0) {
    std::string name = undo_name();
    if (name.empty()) return 1;
    jr.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (jr.fd < 0) return 1;
  }
  static vk_undo_record rec;
  std::memset(&rec, 0, sizeof rec);
  rec.block = blknum;
  ssize_t n = ::pread(tree_fd(), rec.image, VK_BLOCK_SIZE, static_cast<off_t>(blknum) * VK_BLOCK_SIZE);
  if (n < 0) return 1;
  rec.check = undo_check(rec);
  if (::write(jr.fd, &rec, sizeof rec) != static_cast<ssize_t>(sizeof rec)) return 1;
  jr.saved.push_back(blknum);
  return 0;
}

void journal_begin() {
  if (jr.on) return;
  jr.on = true;
  jr.saved.clear();
}

// After the last write: the journal is emptied and the operation is final.
void journal_end() {
  if (jr.fd >= 0) {
    if (::ftruncate(jr.fd, 0) != 0 && qvl_test) vk_diag("Undo truncate %d\n", errno);
    ::close(jr.fd);
  }
  jr.fd = -1;
  jr.on = false;
  jr.saved.clear();
}

void crash_hook() {
  if (crash_left > 0 && --crash_left == 0) ::kill(::getpid(), SIGKILL);
}

// Writes bytes of the current tree after saving the block's before-image.
int bt_write_raw(const void* src, int length, long offset) {
  if (journal_save(static_cast<int>(offset / VK_BLOCK_SIZE))) return 1;
  if (write_tree(src, length, offset)) return 1;
  crash_hook();
  return 0;
}

// Block 0's allocation words (free-list head, block count) on disk.
int write_root_alloc() {
  return bt_write_raw(rootbuf + VK_BLK_LEFT, 8, VK_BLK_LEFT) ? 171 : 0;
}

void blank_text(uint8_t* k) {
  for (int i = VK_KEY_TEXT; i < k[1]; i++)
    if (k[i] < 0x20) k[i] = 0x20;
}

void trace_key(const char* what, const uint8_t* k) {
  if (!qvl_test) return;
  std::string line;
  char buf[32];
  int t = k[1], l = k[0];
  line.append(reinterpret_cast<const char*>(k + 4), static_cast<size_t>(t > 4 ? t - 4 : 0));
  line += ' ';
  int i = t;
  while (i < l && (l - i) % 4 != 0) {
    std::snprintf(buf, sizeof buf, "%02x", k[i++]);
    line += buf;
  }
  for (; i + 4 <= l; i += 4) {
    uint32_t v;
    std::memcpy(&v, k + i, 4);
    std::snprintf(buf, sizeof buf, " %08x", v);
    line += buf;
  }
  vk_diag("%s%s\n", what, line.c_str());
}

// ---- changing one block in memory

// Replaces the bytes [from, to) of block b with `len` bytes of src; returns
// the new used length. The block must have room (kWork).
int splice(uint8_t* b, int from, int to, const uint8_t* src, int len) {
  int used = vk_blk_used(b);
  int tail = used - to;
  std::memmove(b + from + len, b + to, static_cast<size_t>(tail));
  if (len > 0) std::memcpy(b + from, src, static_cast<size_t>(len));
  int nu = from + len + tail;
  if (nu < used) std::memset(b + nu, 0, static_cast<size_t>(used - nu));
  b[nu] = 0;
  vk_blk_set_used(b, nu);
  return nu;
}

// Inserts entry k before the entry p stands on (or appends at the end when
// at_end). Returns the new used length.
int insert_entry(uint8_t* b, Pos& p, bool at_end, const uint8_t* k) {
  uint8_t tmp[3 * kKeyRoom];
  if (at_end) {
    uint8_t* e = vk_compress_entry(k, p.key, p.lv, tmp);
    int used = vk_blk_used(b);
    return splice(b, used, used, tmp, static_cast<int>(e - tmp));
  }
  uint8_t* e = vk_compress_entry(k, p.prv >= 0 ? p.pkey : nullptr, p.lv, tmp);
  e = vk_compress_entry(p.key, k, p.lv, e);
  if (p.dup) *e++ = static_cast<uint8_t>(256 - p.dup);
  return splice(b, p.cur, p.nxt, tmp, static_cast<int>(e - tmp));
}

// Removes the entry p stands on; the following entry is stored again
// relative to the previous one.
int remove_entry(uint8_t* b, Pos& p) {
  Pos q = p;
  uint8_t tmp[2 * kKeyRoom];
  if (pos_next(q) != 0) return splice(b, p.cur, p.nxt, tmp, 0);
  uint8_t* e = vk_compress_entry(q.key, p.prv >= 0 ? p.pkey : nullptr, p.lv, tmp);
  if (q.dup) *e++ = static_cast<uint8_t>(256 - q.dup);
  return splice(b, p.cur, q.nxt, tmp, static_cast<int>(e - tmp));
}

// Last entry of a block: returns 0 with p on it.
int pos_last(Pos& p, const uint8_t* b, int lv) {
  if (pos_first(p, b, lv)) return 1;
  for (;;) {
    int r = pos_next(p);
    if (r > 0) return 0;
    if (r < 0) return 1;
  }
}

// Loads block blknum for level lv: block 0 is rootbuf, any other is read into
// dst. Returns the buffer or null.
uint8_t* load(int blknum, uint8_t* dst) {
  if (blknum == 0) return rootbuf;
  if (bt_read(blknum, dst)) return nullptr;
  return dst;
}

int write_block(uint8_t* b, int blknum) {
  if (blknum == 0) {
    int used = vk_blk_used(b);
    if (used > VK_BLOCK_SIZE) return 170;
    if (b != rootbuf) {
      // The allocation words in rootbuf are newer than the copy's.
      std::memcpy(b + VK_BLK_LEFT, rootbuf + VK_BLK_LEFT, 8);
      std::memcpy(rootbuf, b, VK_BLOCK_SIZE);
    }
    std::memset(rootbuf + used, 0, static_cast<size_t>(VK_ROOTBUF_SIZE - used));
    return put_blk(rootbuf, 0);
  }
  return put_blk(b, blknum);
}

}  // namespace

// ---- exported engine routines

int put_blk(uint8_t* block, int blknum) {
  ostatus[0] = 0;
  if (blknum < 0) return 0;
  int used = vk_blk_used(block);
  if (used > VK_BLOCK_SIZE) {
    if (qvl_test) vk_diag("Put_blk %d: %d %d\n", vk_tree_number(), blknum, used);
    return vk_code(170);
  }
  static uint8_t out[VK_BLOCK_SIZE];
  int n = used < 0 ? -used : used;
  if (n > VK_BLOCK_SIZE) n = VK_BLOCK_SIZE;
  std::memset(out, 0, sizeof out);
  std::memcpy(out, block, static_cast<size_t>(n));
  if (bt_write_raw(out, VK_BLOCK_SIZE, static_cast<long>(blknum) * VK_BLOCK_SIZE))
    return vk_code(172);
  return 0;
}

int new_block(void) {
  int32_t head = vk_blk_i32(rootbuf, VK_BLK_LEFT);
  int32_t blknum;
  if (head > 0) {
    uint8_t first8[8];
    if (read_tree(0, first8, 8, static_cast<long>(head) * VK_BLOCK_SIZE) != 8) {
      vk_code(154);
      return -1;
    }
    blknum = head;
    vk_blk_set_i32(rootbuf, VK_BLK_LEFT, vk_blk_i32(first8, VK_BLK_LEFT));
  } else {
    blknum = vk_blk_i32(rootbuf, VK_BLK_RIGHT);
    if (blknum < 0) blknum = 0;
    vk_blk_set_i32(rootbuf, VK_BLK_RIGHT, blknum + 1);
  }
  if (write_root_alloc()) {
    vk_code(171);
    return -1;
  }
  return blknum;
}

int delete_blk(int blknum) {
  ostatus[0] = 0;
  static uint8_t zero[VK_BLOCK_SIZE + 1];
  std::memset(zero, 0, sizeof zero);
  vk_blk_set_i32(zero, VK_BLK_LEFT, vk_blk_i32(rootbuf, VK_BLK_LEFT));
  if (bt_write_raw(zero, VK_BLOCK_SIZE, static_cast<long>(blknum) * VK_BLOCK_SIZE))
    return vk_code(471);
  vk_blk_set_i32(rootbuf, VK_BLK_LEFT, blknum);
  if (write_root_alloc()) return vk_code(472);
  return 0;
}

int get_blk(int blknum, const uint8_t* skey) {
  ld_blk = 0;
  uint8_t* b = blknum == 0 ? rootbuf : treebuf;
  if (blknum != 0) {
    int rc = read_blk(treebuf, blknum);
    if (rc != 0) return rc;
  }
  t_block = b;
  int used = vk_blk_used(b);
  if (used <= VK_BLK_EMPTY) return used - 1000;
  if (used > VK_TREEBUF_OVERFULL) return used - 1000;
  b[used] = 0;
  c_tree = tree_fd();
  cur_key = b + VK_BLK_ENTRIES;
  qvl_posn = 1;
  int pfx = 0, dups = 0;
  next_key = const_cast<uint8_t*>(vk_expand_entry(cur_key, true, level, kkey, &pfx, &dups));
  psc = pfx;
  duplicates = dups;
  (void)skey;  // searches walk on from the first entry (search_blk)
  return 0;
}

uint8_t* search_blk(int blknum, int keep_prev) {
  static Pos p;
  ld_blk = 0;
  uint8_t* b = load(blknum, treebuf);
  if (!b || pos_first(p, b, level)) {
    int code = del_key ? 451 : 151;
    std::fprintf(stderr, "Tree %d Blknum %d Level %d Error %d\n", vk_tree_number(), blknum,
                   level, b ? vk_blk_used(b) - 1000 : 1);
    vk_code(code);
    return nullptr;
  }
  t_block = b;
  std::memset(prevkey, 0, sizeof prevkey);
  int n = tkey[0] - (level == 1 ? qvl_ukey : 0);
  int r = pos_seek(p, tkey, n);
  if (r < 0) {
    vk_code(del_key ? 451 : 151);
    return nullptr;
  }
  if (keep_prev && p.prv >= 0) std::memcpy(prevkey, p.pkey, VK_KEYBUF_SIZE);
  std::memcpy(kkey, p.key, VK_KEYBUF_SIZE);
  cur_key = b + p.cur;
  p_key = p.prv >= 0 ? b + p.prv : nullptr;
  next_key = b + p.nxt;
  qvl_posn = p.ord;
  duplicates = p.dup;
  psc = p.pfx;
  if (r > 0) return b + p.used;
  bool equal = std::memcmp(p.key, tkey, static_cast<size_t>(n)) == 0;
  if (!equal) {
    if (level == 1 && del_key) {
      vk_code(401);
      return nullptr;
    }
    return cur_key;
  }
  if (level > 1 || del_key) return cur_key;
  if (_vorqual > 0 && tkey[0] > 8) {
    _vorqual = 2;
    return cur_key;
  }
  vk_code(101);
  return nullptr;
}

// ---- reading keys

namespace {

// Last entry of the left brother of b (for a step back). 0 with p on it;
// 310 when there is none, 353 when it cannot be read.
int left_last(const uint8_t* b, int32_t* blknum, Pos& p) {
  int32_t left = vk_blk_i32(b, VK_BLK_LEFT);
  if (left <= 0) return 310;
  if (bt_read(left, treebuf)) return 353;
  if (pos_last(p, treebuf, 1)) return 353;
  *blknum = left;
  return 0;
}

// Delivers the leaf entry p of block blknum (image in treebuf).
void deliver(const Pos& p, int32_t blknum, uint8_t* target, bool update_current) {
  int l = p.key[0];
  std::memcpy(target, p.key, static_cast<size_t>(l));
  target[l] = static_cast<uint8_t>(p.dup);
  if (update_current) {
    if (c_blk) *c_blk = blknum;
    if (c_key) std::memcpy(c_key, p.key, static_cast<size_t>(l));
  }
  if (p.b != treebuf) std::memcpy(treebuf, p.b, static_cast<size_t>(p.used) + 1);
  std::memcpy(kkey, p.key, VK_KEYBUF_SIZE);
  t_block = treebuf;
  cur_key = treebuf + p.cur;
  next_key = treebuf + p.nxt;
  qvl_posn = p.ord;
  duplicates = p.dup;
  psc = p.pfx;
  c_tree = tree_fd();
  loaded_blk = blknum;
  ld_tree = tree;
  ld_fd = tree_fd();
  ld_blk = blknum;
  ld_next = p.nxt;
  std::memcpy(ld_key, p.key, kKeyRoom);
  level = 1;
}

// The record-id counter key may be changed in place when the entry after it
// does not depend on its last byte.
void check_id_mod(const Pos& p) {
  const uint8_t* k = p.key;
  if (!(k[0] == 8 && k[1] == 4 && k[2] == 0xff && k[3] == 0x01)) return;
  if (p.nxt >= p.used) return;
  const uint8_t* s = p.b + p.nxt;
  if (s[0] < 3 || s[5] != static_cast<uint8_t>(k[7] + 1)) id_mod_ok = 1;
}

int gk_keyed(int mode, int keylength, const uint8_t* value, uint8_t* target) {
  ld_blk = 0;  // treebuf is about to change
  if (get_root()) return 350;
  int levels = vk_blk_levels(rootbuf);
  if (levels == 0) return 313;
  if (levels >= 9) return 347;
  if (levels < 2) return 351;
  static uint8_t skey[kKeyRoom];
  std::memset(skey, 0, sizeof skey);
  if (keylength > 0) {
    if (value[0] < 5 || value[0] == 255 || value[0] < value[1]) return -325;
    if (value[0] < keylength) return -302;
    std::memcpy(skey, value, static_cast<size_t>(keylength));
    for (int i = VK_KEY_TEXT; i < keylength && i < value[1]; i++)
      if (skey[i] < 0x20) skey[i] = 0x20;
    if (mode == 2 || mode == 5) {
      for (int i = keylength - 1; i >= 0; i--)
        if (++skey[i] != 0) break;
    }
  }
  int n = skey[0];
  static Pos p;
  int32_t blknum = 0;
  const uint8_t* b = rootbuf;
  bool back = mode == 4 || mode == 5;
  for (int lv = levels; lv >= 1; lv--) {
    level = lv;
    if (lv < levels) {
      if (bt_read(blknum, treebuf)) return 351;
      b = treebuf;
    }
    if (pos_first(p, b, lv)) return 351;
    int r = pos_seek(p, skey, n);
    if (r < 0) return 351;
    if (lv > 1) {
      blknum = child_of(p.key);
      if (blknum <= 0) return 351;
      continue;
    }
    // Leaf: past the end continue in the right brother unless stepping back.
    while (r > 0 && !back) {
      int32_t right = vk_blk_i32(b, VK_BLK_RIGHT);
      if (right <= 0) return 311;
      if (bt_read(right, treebuf)) return 352;
      blknum = right;
      b = treebuf;
      if (pos_first(p, b, 1)) return 352;
      r = pos_seek(p, skey, n);
      if (r < 0) return 352;
    }
  }
  // A first entry above the search value while the left brother still holds
  // keys at or above it: the path was read during another process's split.
  if (!back && !qvl_locked && !nolock && p.ord == 1 &&
      std::memcmp(p.key, skey, static_cast<size_t>(n)) > 0) {
    static Pos q;
    int32_t lb = 0;
    static uint8_t keep[kWork];
    std::memcpy(keep, p.b, static_cast<size_t>(p.used) + 1);
    p.b = keep;
    if (left_last(keep, &lb, q) == 0 && std::memcmp(q.key, skey, static_cast<size_t>(n)) >= 0)
      return 351;
  }
  if (mode == 1 && std::memcmp(p.key, skey, static_cast<size_t>(keylength > 0 ? keylength : 0)))
    return 317;
  if (back && std::memcmp(p.key, skey, static_cast<size_t>(n)) >= 0) {
    if (p.prv >= 0) {
      static Pos q;
      q = p;
      // Step back: walk again to the entry before.
      if (pos_first(q, p.b, 1)) return 351;
      while (q.nxt < p.cur)
        if (pos_next(q)) return 351;
      p = q;
    } else {
      int rc = left_last(p.b, &blknum, p);
      if (rc) return rc;
    }
  }
  if (_vorqual == 0 && keylength > 0 && value[0] >= 9 && std::memcmp(value, p.key, 4) != 0)
    return back ? 310 : 311;
  deliver(p, blknum, target, true);
  check_id_mod(p);
  return 0;
}

int gk_fast_next(uint8_t* target) {
  static Pos p;
  if (ld_tree != tree || ld_fd != tree_fd() || ld_blk <= 0 || c_tree != ld_fd) {
    // The block is gone: continue after the key the caller still holds.
    return gk_keyed(2, target[0], target, target);
  }
  p.b = treebuf;
  p.used = vk_blk_used(treebuf);
  p.lv = 1;
  p.prv = -1;
  if (ld_next < p.used) {
    std::memcpy(p.key, ld_key, kKeyRoom);
    p.nxt = ld_next;
    p.ord = 2;
    if (!pos_expand(p, false)) return 355;
    deliver(p, ld_blk, target, false);
    return 0;
  }
  int32_t right = vk_blk_i32(treebuf, VK_BLK_RIGHT);
  if (right <= 0) return 311;
  if (bt_read(right, treebuf)) {
    forget_loaded();
    return 355;
  }
  if (pos_first(p, treebuf, 1)) {
    forget_loaded();
    return 355;
  }
  deliver(p, right, target, false);
  return 0;
}

int gk_sequential(int mode, uint8_t* target) {
  if (mode == 1010) return gk_fast_next(target);
  if (mode != 10 && mode != 11 && mode != 12) return -300;
  if (!c_blk || *c_blk == 0) return 312;
  static uint8_t cur[kKeyRoom];
  std::memset(cur, 0, sizeof cur);
  std::memcpy(cur, c_key, c_key[0]);
  int keyed = mode == 10 ? 2 : mode == 11 ? 4 : 1;
  static uint8_t out[kKeyRoom];
  int rc = gk_keyed(keyed, cur[0], cur, out);
  if (rc == 317 || rc == 311 || rc == 310)
    rc = mode == 10 ? 311 : mode == 11 ? 310 : 309;
  if (rc) return rc;
  if (_vorqual == 0 && std::memcmp(out, cur, 4) != 0) return mode == 10 ? 311 : mode == 11 ? 310 : 309;
  std::memcpy(target, out, static_cast<size_t>(out[0]) + 1);
  return 0;
}

int gk_once(int mode, int keylength, const uint8_t* value, uint8_t* target) {
  if (mode <= 5) return gk_keyed(mode, keylength, value, target);
  return gk_sequential(mode, target);
}

}  // namespace

int getkey(int mode, int keylength, const uint8_t* value, uint8_t* target) {
  VK_ENTRY_LOCK();
  qvl_status[0] = 0;
  qvl_status[1] = 0;
  id_mod_ok = 0;
  int rc = gk_once(mode, keylength, value, target);
  if (rc >= 350 && !qvlutil) {
    if (lock_tree()) return vk_code(305);
    if (!nowrite) vk_undo_restore();
    rc = gk_once(mode, keylength, value, target);
    unlock_tree();
  }
  return vk_code(rc);
}

// ---- inserting keys

namespace {

// The first insert into an empty tree: block 0 becomes a level-2 top node
// with one high entry for leaf block 1, which holds the key.
int put_first() {
  journal_begin();
  std::memset(rootbuf, 0, VK_ROOTBUF_SIZE);
  if (new_block() < 0) return ostatus[0];
  int32_t leaf = new_block();
  if (leaf < 0) return ostatus[0];
  std::memset(wblk, 0, VK_BLOCK_SIZE + 1);
  uint8_t* e = vk_compress_entry(tkey, nullptr, 1, wblk + VK_BLK_ENTRIES);
  vk_blk_set_used(wblk, static_cast<int>(e - wblk));
  if (put_blk(wblk, leaf)) return ostatus[0];
  uint8_t high[8] = {VK_KEY_HIGH, 0, 0, 0, 0, 0, 0, 0};
  vk_put_be32(high + 1, static_cast<uint32_t>(leaf));
  e = vk_compress_entry(high, nullptr, 2, rootbuf + VK_BLK_ENTRIES);
  vk_blk_set_used(rootbuf, static_cast<int>(e - rootbuf));
  vk_blk_set_levels(rootbuf, 2);
  if (c_blk) *c_blk = leaf;
  if (c_key) std::memcpy(c_key, tkey, tkey[0]);
  return put_blk(rootbuf, 0);
}

// Splits the overfull block b (number x, level lv). On return sep holds the
// separator entry for the parent (left half's last key + its new block) and
// *done is set when the top node was split (nothing left to do above).
int split(uint8_t* b, int32_t x, int lv, uint8_t* sep, bool* done) {
  journal_begin();
  int used = vk_blk_used(b);
  int half = used / 2;
  static Pos p;
  if (pos_first(p, b, lv)) return 149;
  while (p.nxt < half) {
    if (pos_next(p)) return 149;
  }
  if (p.nxt >= used) return 149;
  int left_len = p.nxt;
  std::memcpy(sep, p.key, kKeyRoom);
  static Pos r;
  r = p;
  if (pos_next(r)) return 149;
  // Right half: its first entry stored again without a prefix count.
  static uint8_t right[kWork];
  std::memset(right, 0, sizeof right);
  uint8_t* e = vk_compress_entry(r.key, nullptr, lv, right + VK_BLK_ENTRIES);
  if (r.dup) *e++ = static_cast<uint8_t>(256 - r.dup);
  int rest = used - r.nxt;
  std::memcpy(e, b + r.nxt, static_cast<size_t>(rest));
  int right_len = static_cast<int>(e - right) + rest;
  vk_blk_set_used(right, right_len);

  bool top = x == 0;
  int32_t old_left = top ? 0 : vk_blk_i32(b, VK_BLK_LEFT);
  int32_t old_right = top ? 0 : vk_blk_i32(b, VK_BLK_RIGHT);
  int32_t rblk = x;
  if (top) {
    rblk = new_block();
    if (rblk < 0) return ostatus[0];
  }
  int32_t nblk = new_block();
  if (nblk < 0) return ostatus[0];

  std::memset(lhalf, 0, VK_BLOCK_SIZE + 1);
  std::memcpy(lhalf, b, static_cast<size_t>(left_len));
  vk_blk_set_used(lhalf, left_len);
  vk_blk_set_levels(lhalf, 0);
  vk_blk_set_i32(lhalf, VK_BLK_LEFT, old_left);
  vk_blk_set_i32(lhalf, VK_BLK_RIGHT, rblk);
  if (put_blk(lhalf, nblk)) return ostatus[0];
  if (qvl_test) vk_diag("Split %d (%d), LH -> %d\n", rblk, lv, nblk);

  if (old_left > 0) {
    if (bt_read(old_left, sblk)) return 161;
    vk_blk_set_i32(sblk, VK_BLK_RIGHT, nblk);
    if (put_blk(sblk, old_left)) return ostatus[0];
  }

  vk_blk_set_i32(right, VK_BLK_LEFT, nblk);
  vk_blk_set_i32(right, VK_BLK_RIGHT, old_right);
  if (lv == 1) {
    // A leaf in the middle of a split is written with its length negated,
    // so unlocked readers retry under the lock; the true length follows last.
    std::memcpy(saved_leaf, right, VK_BLOCK_SIZE + 1);
    vk_blk_set_used(right, -right_len);
    if (put_blk(right, rblk)) return ostatus[0];
  } else if (put_blk(right, rblk)) {
    return ostatus[0];
  }

  // Separator for the parent: the left half's last key followed by N.
  int kl = sep[0];
  vk_put_be32(sep + kl, static_cast<uint32_t>(nblk));

  if (top) {
    uint8_t hdr[12];
    std::memcpy(hdr, rootbuf, 12);
    std::memset(rootbuf, 0, VK_ROOTBUF_SIZE);
    std::memcpy(rootbuf, hdr, 12);
    int levels = vk_blk_levels(rootbuf) + 1;
    vk_blk_set_levels(rootbuf, levels);
    uint8_t high[8] = {VK_KEY_HIGH, 0, 0, 0, 0, 0, 0, 0};
    vk_put_be32(high + 1, static_cast<uint32_t>(rblk));
    int lvl = levels;
    uint8_t* t = vk_compress_entry(sep, nullptr, lvl, rootbuf + VK_BLK_ENTRIES);
    t = vk_compress_entry(high, sep, lvl, t);
    vk_blk_set_used(rootbuf, static_cast<int>(t - rootbuf));
    if (put_blk(rootbuf, 0)) return ostatus[0];
    *done = true;
  }
  return 0;
}

int put_locked() {
  int rc = vk_undo_restore();
  if (rc) return rc;
  if (get_root()) return 150;
  int levels = vk_blk_levels(rootbuf);
  if (levels == 0 && vk_blk_used(rootbuf) == 0) return put_first();
  if (levels >= 9) return 347;
  if (levels < 2) return 151;
  static Pos p;
  uint8_t* b = top_copy();
  int32_t blknum = 0;
  for (int lv = levels; lv >= 1; lv--) {
    level = lv;
    if (lv < levels) {
      if (bt_read(blknum, wblk)) return 151;
      b = wblk;
    }
    if (pos_first(p, b, lv)) {
      std::fprintf(stderr, "Tree %d Blknum %d Level %d Error %d\n", vk_tree_number(), blknum, lv,
                   vk_blk_used(b) - 1000);
      return 151;
    }
    path_blk[lv] = blknum;
    int n = tkey[0] - (lv == 1 ? qvl_ukey : 0);
    int r = pos_seek(p, tkey, n);
    if (r < 0) return 151;
    if (lv > 1) {
      blknum = child_of(p.key);
      if (blknum <= 0) return 151;
      continue;
    }
    if (c_blk) *c_blk = blknum;
    if (c_key) std::memcpy(c_key, tkey, tkey[0]);
    if (r == 0 && std::memcmp(p.key, tkey, static_cast<size_t>(n)) == 0) {
      if (!(_vorqual > 0 && tkey[0] > 8)) return 101;
      // Duplicate counting: one more identical key.
      _vorqual = 1;
      int dpos = p.nxt - (p.dup ? 1 : 0);
      if (!p.dup) {
        uint8_t d = 255;
        splice(b, p.nxt, p.nxt, &d, 1);
      } else {
        int d = 256 - p.dup - 1;
        if (d <= tkey[0]) return 101;  // the count is saturated
        b[dpos] = static_cast<uint8_t>(d);
      }
      break;
    }
    insert_entry(b, p, r > 0, tkey);
  }
  // Write the changed block, splitting upward while it is overfull.
  static uint8_t sep[kKeyRoom];
  bool split_leaf = false;
  int32_t leaf_blk = path_blk[1];
  for (int lv = 1;; lv++) {
    int32_t x = path_blk[lv];
    int used = vk_blk_used(b);
    if (used <= VK_BLOCK_SIZE) {
      if (x == 0) {
        rc = write_block(b, 0);
      } else {
        rc = put_blk(b, x);
      }
      if (rc) return rc;
      break;
    }
    if (used > VK_TREEBUF_OVERFULL) {
      if (qvl_test) vk_diag("Put error %d %d\n", x, used);
      return 149;
    }
    bool done = false;
    if (lv == 1) split_leaf = true;
    rc = split(b, x, lv, sep, &done);
    if (rc) return rc;
    if (done) break;
    // Insert the separator into the parent.
    int plv = lv + 1;
    level = plv;
    int32_t parent = path_blk[plv];
    if (parent == 0) {
      b = top_copy();
    } else {
      if (bt_read(parent, wblk)) return 151;
      b = wblk;
    }
    if (pos_first(p, b, plv)) return 151;
    int r = pos_seek(p, sep, sep[0]);
    if (r < 0) return 151;
    insert_entry(b, p, r > 0, sep);
  }
  if (split_leaf) {
    // The right half of the leaf gets its true length back.
    rc = put_blk(saved_leaf, leaf_blk);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

int putkey(const uint8_t* key) {
  VK_ENTRY_LOCK();
  ostatus[0] = 0;
  del_key = 0;
  if (nowrite) return vk_code(109);
  if (key[0] < 5 || key[0] == 255 || key[1] < 4 || key[0] < key[1]) return vk_code(-125);
  std::memset(tkey, 0, sizeof tkey);
  std::memcpy(tkey, key, key[0]);
  blank_text(tkey);
  trace_key("Putkey ", tkey);
  if (lock_tree()) return vk_code(105);
  forget_loaded();
  int rc = put_locked();
  if (jr.on && !unit_on) journal_end();
  if (rc) c_root = 0;
  forget_loaded();
  unlock_tree();
  return vk_code(rc);
}

// ---- deleting keys

namespace {

// Rewrites the last entry of block b (level lv): with high set it becomes the
// high entry, else it takes key k; it keeps its child pointer.
void rewrite_last(uint8_t* b, int lv, const uint8_t* k, bool high) {
  static Pos p;
  if (pos_last(p, b, lv)) return;
  int32_t child = child_of(p.key);
  uint8_t ent[kKeyRoom];
  std::memset(ent, 0, sizeof ent);
  if (high) {
    ent[0] = VK_KEY_HIGH;
  } else {
    std::memcpy(ent, k, k[0]);
  }
  set_child(ent, child);
  uint8_t tmp[2 * kKeyRoom];
  uint8_t* e = vk_compress_entry(ent, p.prv >= 0 ? p.pkey : nullptr, lv, tmp);
  splice(b, p.cur, p.nxt, tmp, static_cast<int>(e - tmp));
}

// Removes entry p of a non-leaf block when it is the last one: the entry
// before it goes and the last entry takes over that entry's child pointer.
void remove_last_nonleaf(uint8_t* b, Pos& p) {
  static Pos q;
  if (pos_first(q, b, p.lv)) return;
  while (q.nxt < p.prv)
    if (pos_next(q)) return;
  // q now stands on the entry before p (or is p.prv itself when it is first).
  bool prev_is_first = (p.prv == VK_BLK_ENTRIES);
  uint8_t ent[kKeyRoom];
  std::memcpy(ent, p.key, kKeyRoom);
  set_child(ent, child_of(p.pkey));
  uint8_t tmp[2 * kKeyRoom];
  uint8_t* e = vk_compress_entry(ent, prev_is_first ? nullptr : q.key, p.lv, tmp);
  splice(b, p.prv, p.nxt, tmp, static_cast<int>(e - tmp));
}

int del_locked() {
  int rc = vk_undo_restore();
  if (rc) return rc;
  if (get_root()) return 450;
  int levels = vk_blk_levels(rootbuf);
  if (levels == 0) return 401;
  if (levels >= 9) return 347;
  if (levels < 2) return 451;
  static Pos p;
  uint8_t* b = rootbuf;
  int32_t blknum = 0;
  for (int lv = levels; lv >= 1; lv--) {
    level = lv;
    if (lv < levels) {
      if (bt_read(blknum, wblk)) return 451;
      b = wblk;
    }
    if (pos_first(p, b, lv)) return 451;
    path_blk[lv] = blknum;
    int n = tkey[0] - (lv == 1 ? qvl_ukey : 0);
    int r = pos_seek(p, tkey, n);
    if (r < 0) return 451;
    path_first[lv] = p.ord == 1;
    path_last[lv] = p.nxt >= p.used;
    if (lv > 1) {
      if (r > 0 && p.key[0] != VK_KEY_HIGH) return 401;
      blknum = child_of(p.key);
      if (blknum <= 0) return 451;
      continue;
    }
    if (r > 0 || std::memcmp(p.key, tkey, static_cast<size_t>(n)) != 0) return 401;
  }
  // p stands on the leaf entry; b holds the leaf.
  static uint8_t dkey[kKeyRoom];    // key that finds the parent entry
  static uint8_t gone[kKeyRoom];    // key of the entry deleted at this level
  std::memcpy(dkey, tkey, VK_KEYBUF_SIZE);
  for (int lv = 1;; lv++) {
    int32_t x = path_blk[lv];
    std::memcpy(gone, p.key, kKeyRoom);
    if (p.dup) {
      if (lv > 1) return 449;
      int dpos = p.nxt - 1;
      if (p.dup == 1) {
        splice(b, dpos, p.nxt, nullptr, 0);
      } else {
        b[dpos] = static_cast<uint8_t>(b[dpos] + 1);
      }
      return write_block(b, x);
    }
    if (p.nxt < p.used) {
      remove_entry(b, p);
    } else if (lv == 1 || p.prv < 0) {
      splice(b, p.cur, p.nxt, nullptr, 0);
    } else {
      remove_last_nonleaf(b, p);
    }
    if (lv == levels) return write_block(b, 0);
    int used = vk_blk_used(b);
    bool last_child = path_last[lv + 1];
    if (used <= VK_BLK_EMPTY) {
      journal_begin();
      int32_t left = vk_blk_i32(b, VK_BLK_LEFT);
      int32_t right = vk_blk_i32(b, VK_BLK_RIGHT);
      if ((rc = delete_blk(x))) return rc;
      if (left <= 0 && right <= 0) {
        std::memset(rootbuf, 0, VK_ROOTBUF_SIZE);
        return put_blk(rootbuf, 0);
      }
      if (right > 0) {
        if (bt_read(right, sblk)) return 453;
        vk_blk_set_i32(sblk, VK_BLK_LEFT, left);
        if (put_blk(sblk, right)) return ostatus[0];
      }
      if (left > 0) {
        if (bt_read(left, sblk)) return 452;
        vk_blk_set_i32(sblk, VK_BLK_RIGHT, right);
        if (lv > 1 && (!path_first[lv + 1] || path_last[lv + 1]))
          rewrite_last(sblk, lv, gone, right <= 0);
        if (put_blk(sblk, left)) return ostatus[0];
      }
      // dkey stays: the parent entry of the freed block is found with it.
    } else if (used < VK_SPLIT_FREE && !last_child) {
      int32_t right = vk_blk_i32(b, VK_BLK_RIGHT);
      if (right <= 0) {
        std::printf("Blk %d no right brother\n", x);
        return write_block(b, x);
      }
      if (bt_read(right, sblk)) return 454;
      int rused = vk_blk_used(sblk);
      if (rused <= VK_BLK_EMPTY || used + rused >= VK_MERGE_LIMIT) return write_block(b, x);
      journal_begin();
      // Combine: this block's entries, then the brother's, whose first entry
      // is stored again relative to this block's last key.
      static Pos last, rf;
      if (pos_last(last, b, lv)) return 454;
      if (last.key[0] == VK_KEY_HIGH) return write_block(b, x);
      if (pos_first(rf, sblk, lv)) return 454;
      std::memcpy(dkey, last.key, kKeyRoom);
      if (lv > 1) std::memset(dkey + dkey[0], 0, 4);
      uint8_t* e = vk_compress_entry(rf.key, last.key, lv, b + used);
      if (rf.dup) *e++ = static_cast<uint8_t>(256 - rf.dup);
      int rest = rused - rf.nxt;
      std::memcpy(e, sblk + rf.nxt, static_cast<size_t>(rest));
      int nu = static_cast<int>(e - b) + rest;
      vk_blk_set_used(b, nu);
      int32_t left = vk_blk_i32(b, VK_BLK_LEFT);
      vk_blk_set_i32(b, VK_BLK_RIGHT, vk_blk_i32(sblk, VK_BLK_RIGHT));
      if (put_blk(b, right)) return ostatus[0];
      if (qvl_test) vk_diag("Combine %d -> %d (%d)\n", x, right, lv);
      if ((rc = delete_blk(x))) return rc;
      if (left > 0) {
        if (bt_read(left, sblk)) return 455;
        vk_blk_set_i32(sblk, VK_BLK_RIGHT, right);
        if (put_blk(sblk, left)) return ostatus[0];
      }
    } else {
      return write_block(b, x);
    }
    // Go up: delete the parent entry of the freed block.
    int plv = lv + 1;
    level = plv;
    int32_t parent = path_blk[plv];
    if (parent == 0) {
      b = rootbuf;
    } else {
      if (bt_read(parent, wblk)) return 451;
      b = wblk;
    }
    if (pos_first(p, b, plv)) return 451;
    int r = pos_seek(p, dkey, dkey[0]);
    if (r < 0) return 451;
  }
}

}  // namespace

int deletekey(const uint8_t* key) {
  VK_ENTRY_LOCK();
  ostatus[0] = 0;
  del_key = 1;
  if (nowrite) return vk_code(109);
  if (key[0] < 5 || key[0] == 255 || key[0] < key[1]) return vk_code(-425);
  std::memset(tkey, 0, sizeof tkey);
  std::memcpy(tkey, key, key[0]);
  blank_text(tkey);
  if (qvl_test) {
    uint32_t head;
    std::memcpy(&head, tkey, 4);
    char buf[32];
    std::snprintf(buf, sizeof buf, "Delkey %08x ", head);
    trace_key(buf, tkey);
  }
  if (lock_tree()) return vk_code(405);
  forget_loaded();
  int rc = del_locked();
  if (jr.on && !unit_on) journal_end();
  if (rc) c_root = 0;
  forget_loaded();
  unlock_tree();
  del_key = 0;
  return vk_code(rc);
}

// ---- changing a record identifier in place

int mod_key(int length, const uint8_t* suffix) {
  VK_ENTRY_LOCK();
  ostatus[0] = 0;
  if (nowrite) return vk_code(109);
  if (!c_blk || *c_blk <= 0 || length <= 0 || length > c_key[0]) return vk_code(312);
  if (lock_tree()) return vk_code(105);
  int rc = 0;
  static Pos p;
  int32_t blknum = *c_blk;
  int l = c_key[0];
  forget_loaded();
  if (bt_read(blknum, wblk) || pos_first(p, wblk, 1)) {
    rc = 351;
  } else {
    int r = pos_seek(p, c_key, l);
    if (r != 0 || std::memcmp(p.key, c_key, static_cast<size_t>(l)) != 0) {
      rc = 317;
    } else if (p.dup) {
      rc = 3;
    } else {
      // The suffix must be stored verbatim at the end of the entry.
      uint8_t nk[kKeyRoom];
      std::memcpy(nk, p.key, kKeyRoom);
      std::memcpy(nk + l - length, suffix, static_cast<size_t>(length));
      uint8_t a[2 * kKeyRoom], bb[2 * kKeyRoom];
      const uint8_t* prev = p.prv >= 0 ? p.pkey : nullptr;
      int la = static_cast<int>(vk_compress_entry(p.key, prev, 1, a) - a);
      int lb = static_cast<int>(vk_compress_entry(nk, prev, 1, bb) - bb);
      if (p.pfx > l - length || la != lb || la < length ||
          std::memcmp(a, bb, static_cast<size_t>(la - length)) != 0) {
        rc = 1;
      } else if (p.nxt < p.used && wblk[p.nxt] > l - length) {
        rc = 2;
      } else {
        if (qvl_test) {
          uint32_t o, nw;
          std::memcpy(&o, p.key + l - 4, 4);
          std::memcpy(&nw, nk + l - 4, 4);
          vk_diag("Mod ID %x -> %x\n", o, nw);
        }
        std::memcpy(wblk + p.cur + la - length, suffix, static_cast<size_t>(length));
        rc = put_blk(wblk, blknum);
        if (!rc) std::memcpy(c_key + l - length, suffix, static_cast<size_t>(length));
      }
    }
  }
  unlock_tree();
  return vk_code(rc);
}

// ---- undo journal

namespace {

// Puts the valid before-images of the journal back, newest first, and
// empties it.
int undo_restore_file() {
  std::string name = undo_name();
  if (name.empty()) return 0;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || st.st_size == 0) return 0;
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  std::vector<vk_undo_record> recs;
  vk_undo_record rec;
  while (::read(fd, &rec, sizeof rec) == static_cast<ssize_t>(sizeof rec)) {
    if (rec.block < 0 || undo_check(rec) != rec.check) break;
    recs.push_back(rec);
  }
  int rc = 0;
  for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
    if (write_tree(it->image, VK_BLOCK_SIZE, static_cast<long>(it->block) * VK_BLOCK_SIZE)) {
      rc = 172;
      break;
    }
  }
  if (!rc && ::ftruncate(fd, 0) != 0) rc = 172;
  ::close(fd);
  if (qvl_test) vk_diag("Undo %s: %zu blocks\n", name.c_str(), recs.size());
  c_root = 0;
  forget_loaded();
  return rc;
}

}  // namespace

int vk_undo_restore(void) {
  // Inside an undo unit the journal is the unit's own.
  if (nowrite || unit_on) return 0;
  return undo_restore_file();
}

int vk_unit_begin(void) {
  VK_ENTRY_LOCK();
  if (unit_on) return 1;
  if (nowrite) return 109;
  unit_kept_lock = qvl_locked != 0;
  if (lock_tree()) return 105;
  int rc = vk_undo_restore();
  if (rc) {
    if (!unit_kept_lock) unlock_tree();
    return rc;
  }
  c_root = 0;
  forget_loaded();
  unit_on = true;
  tree_hold = 1;
  journal_begin();
  return 0;
}

int vk_unit_end(int commit) {
  VK_ENTRY_LOCK();
  if (!unit_on) return 0;
  int rc = 0;
  if (jr.fd >= 0) {
    // Emptying the journal is the commit point; when it fails the unit is
    // taken back, or a later writer would undo it after the caller used it.
    if (commit && ::ftruncate(jr.fd, 0) != 0) {
      commit = 0;
      rc = 172;
    }
    ::close(jr.fd);
  }
  jr.fd = -1;
  jr.on = false;
  jr.saved.clear();
  unit_on = false;
  if (!commit) {
    int r = undo_restore_file();
    if (!rc) rc = r;
  }
  forget_loaded();
  tree_hold = 0;
  if (!unit_kept_lock) unlock_tree();
  return rc;
}

void vk_btree_test_crash_after(int k) {
  VK_ENTRY_LOCK();
  crash_left = k > 0 ? k : 0;
}
