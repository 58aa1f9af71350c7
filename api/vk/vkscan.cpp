// Key range scans: walks the leaves of the current tree from a start key to
// a stop key and writes records, counts, or record identifiers (as a list or
// as bits of a bitmap) into a buffer or a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "dlsignal.h"
#include "vkbtree.h"

namespace {

using namespace vk;

constexpr int kOutBuf = 32768;  // file output goes through one buffer
constexpr int kKeyRoom = VK_KEYBUF_SIZE + 16;

// Where the last scan stopped, for a continuation (start length -3).
struct ScanPos {
  bool valid = false;
  const int16_t* tree = nullptr;
  int fd = -1;
  int32_t blk = 0;
  int used = 0;
  int cur = 0, nxt = 0, dup = 0;
  uint8_t block[2 * VK_BLOCK_SIZE];
  uint8_t key[kKeyRoom];
};
ScanPos sp;

uint8_t outbuf[kOutBuf];

int tree_fd() { return tree ? vk_tcb_fd(tree) : -1; }

bool key_ok(const uint8_t* k) {
  return k[0] >= VK_KEY_MIN && k[0] <= VK_KEY_MAX && k[1] >= 4 && k[1] <= k[0];
}

// Takes the leaf image and position the last keyed read left in treebuf.
void take_loaded() {
  sp.valid = true;
  sp.tree = tree;
  sp.fd = tree_fd();
  sp.blk = loaded_blk;
  sp.used = vk_blk_used(treebuf);
  std::memset(sp.block, 0, sizeof sp.block);
  std::memcpy(sp.block, treebuf, VK_BLOCK_SIZE);
  sp.cur = static_cast<int>(cur_key - treebuf);
  sp.nxt = static_cast<int>(next_key - treebuf);
  sp.dup = duplicates;
  std::memcpy(sp.key, kkey, VK_KEYBUF_SIZE);
}

// Positions with a keyed read; 0 or its code.
int position(int mode, int keylength, const uint8_t* value) {
  static uint8_t target[kKeyRoom];
  int rc = getkey(mode, keylength, value, target);
  if (rc) {
    sp.valid = false;
    return rc;
  }
  take_loaded();
  return 0;
}

// Steps to the next key. 0 on it, 1 at the end of the tree, else a code.
int step() {
  if (sp.nxt < sp.used) {
    int pfx = 0, dup = 0;
    uint8_t save[kKeyRoom];
    std::memcpy(save, sp.key, kKeyRoom);
    const uint8_t* e = vk_expand_entry(sp.block + sp.nxt, false, 1, sp.key, &pfx, &dup);
    int end = static_cast<int>(e - sp.block);
    if (end <= sp.nxt || end > sp.used || !key_ok(sp.key)) {
      // A damaged image (read during another process's write): read again.
      std::memcpy(sp.key, save, kKeyRoom);
      uint8_t cur[kKeyRoom];
      std::memcpy(cur, sp.key, kKeyRoom);
      int rc = position(2, cur[0], cur);
      return rc == 311 ? 1 : rc;
    }
    sp.cur = sp.nxt;
    sp.nxt = end;
    sp.dup = dup;
    return 0;
  }
  int32_t right = vk_blk_i32(sp.block, VK_BLK_RIGHT);
  if (right <= 0) return 1;
  uint8_t last[kKeyRoom];
  std::memcpy(last, sp.key, kKeyRoom);
  if (dl_sys_poll_interrupt(0) > 0) return 201;
  if (read_blk(sp.block, right) != 0) return 554;
  sp.blk = right;
  sp.used = vk_blk_used(sp.block);
  std::memset(sp.block + VK_BLOCK_SIZE, 0, VK_BLOCK_SIZE);
  int pfx = 0, dup = 0;
  const uint8_t* e = nullptr;
  if (sp.used > VK_BLK_EMPTY && sp.used <= VK_BLOCK_SIZE)
    e = vk_expand_entry(sp.block + VK_BLK_ENTRIES, true, 1, sp.key, &pfx, &dup);
  if (!e || e - sp.block > sp.used || !key_ok(sp.key)) {
    // A leaf in the middle of a split: reposition after the last key.
    int rc = position(2, last[0], last);
    return rc == 311 ? 1 : rc;
  }
  sp.cur = VK_BLK_ENTRIES;
  sp.nxt = static_cast<int>(e - sp.block);
  sp.dup = dup;
  return 0;
}

uint32_t rid_of(const uint8_t* k, int back) { return vk_get_be32(k + k[0] - back); }

// Output of one scan: a caller's buffer or a file through outbuf.
struct Out {
  uint8_t* buf = nullptr;
  int fd = -1;
  bool null = false;
  int fill = 0;
  int written = 0;
};

int emit(Out& o, const uint8_t* rec, int len) {
  if (o.null) return 0;
  if (o.fd < 0) {
    std::memcpy(o.buf + o.written, rec, static_cast<size_t>(len));
    o.written += len;
    return 0;
  }
  if (o.fill + len > kOutBuf) {
    if (::write(o.fd, outbuf, static_cast<size_t>(o.fill)) != o.fill) return 560;
    o.fill = 0;
  }
  std::memcpy(outbuf + o.fill, rec, static_cast<size_t>(len));
  o.fill += len;
  return 0;
}

// Builds the output record of key k for the entry shape; returns its length.
int make_record(const uint8_t* k, int shape, bool packed, bool keep_header, int reclen,
                uint8_t* rec) {
  uint32_t id = rid_of(k, 4);
  if (packed) {
    int l = k[0];
    std::memcpy(rec, k, static_cast<size_t>(l));
    std::memcpy(rec + l - 4, &id, 4);
    return l;
  }
  if (shape == 9) {
    std::memcpy(rec, &id, 4);
    return 4;
  }
  if (shape == 4) {
    std::memcpy(rec, k, 4);
    std::memcpy(rec + 4, &id, 4);
    return 8;
  }
  int from = keep_header ? 0 : 4;
  int l = reclen > 0 && reclen <= k[0] ? reclen : k[0];
  if (shape == 5) {
    int n = l - 4 - from;
    if (n < 0) n = 0;
    std::memcpy(rec, k + from, static_cast<size_t>(n));
    return n;
  }
  int n = l - from;
  std::memcpy(rec, k + from, static_cast<size_t>(n));
  if (n >= 4) std::memcpy(rec + n - 4, &id, 4);
  return n;
}

bool past_stop(const uint8_t* k, const uint8_t* stop, int stoplgth) {
  return stoplgth > 0 && std::memcmp(k, stop, static_cast<size_t>(stoplgth)) > 0;
}

// The find variant: record identifiers as a list or as bits of a bitmap.
int scan_find(int stoplgth, const uint8_t* stop, void* target, int* count, int opts) {
  int cap = *count;
  int n = 0;
  bool rs = opts & 1;
  bool bitmap = opts & 2;
  auto* list = static_cast<uint8_t*>(target);
  auto* bits = static_cast<uint32_t*>(target);
  int rc = 0;
  for (;;) {
    if (past_stop(sp.key, stop, stoplgth)) {
      ostatus[1] = 1;
      break;
    }
    if (!bitmap && cap > 0 && n >= cap) break;
    if (bitmap) {
      uint32_t id = rid_of(sp.key, 4);
      // A positive count on entry is the bitmap's size in ids: an id
      // beyond it cannot be set (it would lie outside the caller's bitmap),
      // and leaving it out would give a smaller list, so the scan fails.
      if (cap > 0 && id > static_cast<uint32_t>(cap)) {
        rc = 248;
        break;
      }
      if (id > 0) {
        uint32_t bit = 1u << ((id - 1) % 32);
        if (!(bits[(id - 1) / 32] & bit)) {
          bits[(id - 1) / 32] |= bit;
          n++;
        }
      }
    } else {
      uint32_t id = rid_of(sp.key, 4);
      if (rs) {
        // A native 64-bit value: PID in the high half, CID in the low.
        uint64_t e = (static_cast<uint64_t>(rid_of(sp.key, 8)) << 32) | id;
        std::memcpy(list + n * 8, &e, 8);
      } else {
        std::memcpy(list + n * 4, &id, 4);
      }
      n++;
    }
    int s = step();
    if (s == 1) {
      ostatus[1] = 1;
      sp.valid = false;
      break;
    }
    if (s) {
      rc = s;
      break;
    }
  }
  *count = n;
  return rc;
}

}  // namespace

int getkeys(int startlgth, uint8_t* startkey, int stoplgth, uint8_t* stopkey, void* target,
            int* count) {
  VK_ENTRY_LOCK();
  int opts = qvl_status[0];
  ostatus[0] = 0;
  ostatus[1] = 0;
  level = 0;
  int shape = _vorqual;
  bool findv = shape == 3;
  if (!findv && dl_sys_poll_interrupt(0) > 0) {
    *count = 0;
    return vk_code(201);
  }
  if (stoplgth != 0 && (stopkey[0] == 255 || stopkey[0] < stopkey[1])) {
    *count = 0;
    return vk_code(-525);
  }
  if (stoplgth > 0 && stopkey[0] < stoplgth) {
    *count = 0;
    return vk_code(-511);
  }
  // Grouping, aggregates, identifier translation and bitmap-index counting
  // belong to the key listings, which this scan does not serve yet.
  if ((shape > 9 && shape != 1000) || shape == 7 || shape == 8) {
    *count = 0;
    return vk_code(-500);
  }
  int nvals = 0;
  const uint8_t* vals = nullptr;
  uint8_t stop[kKeyRoom];
  std::memset(stop, 0, sizeof stop);
  if (stoplgth < 0) {
    nvals = -stoplgth;
    vals = stopkey;
    stoplgth = startlgth;
    std::memcpy(stop, startkey, startkey[0]);
  } else if (stoplgth > 0) {
    std::memcpy(stop, stopkey, stopkey[0]);
  }
  for (int i = VK_KEY_TEXT; i < stop[1] && i < stop[0]; i++)
    if (stop[i] < 0x20) stop[i] = 0x20;

  int rc = 0;
  if (startlgth >= 0) {
    rc = position(3, startlgth, startkey);
  } else if (startlgth == -3 && sp.valid && sp.tree == tree && sp.fd == tree_fd()) {
    rc = 0;
  } else if (startlgth == -1 || startlgth == -3 || (c_blk && *c_blk)) {
    if (!c_blk || *c_blk == 0) rc = 312;
    else rc = position(12, 0, nullptr);
  } else {
    rc = 312;
  }
  if (rc) {
    if (c_key) std::memset(c_key, 0, 4);
    *count = 0;
    if (rc == 311 || rc == 313) ostatus[1] = 1;
    return vk_code(rc);
  }
  if (findv) {
    rc = scan_find(stoplgth, stop, target, count, opts);
    if (c_blk && sp.valid) {
      *c_blk = sp.blk;
      std::memcpy(c_key, sp.key, sp.key[0]);
    }
    return vk_code(rc);
  }

  bool packed = shape < 0 || *count < -1;
  bool to_file = *count <= 0 && shape != 6;
  bool keep_header = packed || *count < 0 || shape == 4;
  int reclen = stopkey && stopkey[0] >= VK_KEY_MIN && stopkey[0] != 255 ? stopkey[0] : 0;
  int cap = *count;
  Out o;
  bool armed = false;
  if (shape == 6) {
    o.null = true;
  } else if (to_file) {
    const char* name = static_cast<const char*>(target);
    if (std::strcmp(name, "$NULL") == 0) {
      o.null = true;
    } else {
      o.fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (o.fd < 0) {
        *count = 0;
        return vk_code(550);
      }
    }
    armed = dl_sys_arm_interrupt() == 0;
  } else {
    o.buf = static_cast<uint8_t*>(target);
  }
  int variant = shape == 6 ? static_cast<uint8_t*>(target)[0] : 0;
  int parents = 0;
  uint32_t last_parent = 0;
  int n = 0;
  uint8_t rec[kKeyRoom];
  for (int v = 0;;) {
    for (;;) {
      if (past_stop(sp.key, stop, stoplgth)) break;
      if (!to_file && shape != 6 && cap > 0 && n >= cap) break;
      if (shape == 6) {
        if (variant >= 2) {
          uint32_t parent = rid_of(sp.key, 8);
          if (n == 0 || parent != last_parent) parents++;
          last_parent = parent;
        }
      } else {
        int len = make_record(sp.key, shape, packed, keep_header, reclen, rec);
        if ((rc = emit(o, rec, len))) break;
      }
      n++;
      int s = step();
      if (s == 1) {
        sp.valid = false;
        break;
      }
      if (s) {
        rc = s;
        break;
      }
    }
    if (rc || v >= nvals) break;
    // Next stop value: placed behind the stop key's header, then positioned.
    int vl = stoplgth - 4;
    if (vl <= 0) break;
    std::memcpy(stop + 4, vals + v * vl, static_cast<size_t>(vl));
    v++;
    int prc = position(3, stoplgth, stop);
    if (prc == 311) break;
    if (prc) {
      rc = prc;
      break;
    }
  }
  if (o.fd >= 0) {
    if (!rc && o.fill > 0 && ::write(o.fd, outbuf, static_cast<size_t>(o.fill)) != o.fill) rc = 560;
    if (::close(o.fd) != 0 && !rc) rc = 570;
  }
  if (armed) dl_sys_disarm_interrupt();
  if (!to_file) ostatus[1] = 1;
  if (shape == 6 && variant >= 2) std::memcpy(count + 1, &parents, sizeof parents);
  if (c_blk && sp.valid) {
    *c_blk = sp.blk;
    std::memcpy(c_key, sp.key, sp.key[0]);
  }
  *count = n;
  return vk_code(rc);
}
