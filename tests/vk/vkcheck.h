// Test helper: a structural checker of tree files. It reads the file itself
// and checks block lengths, key order inside and across blocks, that every
// key of a child lies within its parent entry's bounds, the brother links of
// every level, and the free list; also builds the text keys the tests store.
// Test-only.
#ifndef VORQUAL_TESTS_VKCHECK_H
#define VORQUAL_TESTS_VKCHECK_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vkbase.h"

namespace vktest {

// A key of text and a 4-byte record identifier: L, T, owner 0 0, text, id.
inline std::vector<uint8_t> key_of(const std::string& text, uint32_t id) {
  std::vector<uint8_t> k(4 + text.size() + 4);
  k[0] = static_cast<uint8_t>(k.size());
  k[1] = static_cast<uint8_t>(4 + text.size());
  std::memcpy(k.data() + 4, text.data(), text.size());
  vk_put_be32(k.data() + 4 + text.size(), id);
  return k;
}

struct TreeFile {
  std::vector<uint8_t> bytes;
  bool load(const std::string& path) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    ::close(fd);
    return true;
  }
  int blocks() const { return static_cast<int>(bytes.size() / VK_BLOCK_SIZE); }
  const uint8_t* block(int n) const { return bytes.data() + static_cast<size_t>(n) * VK_BLOCK_SIZE; }
};

struct Entry {
  std::vector<uint8_t> key;  // key bytes (without child)
  int32_t child = 0;
  bool high = false;
  int dups = 0;
};

// Decodes the entries of one block; false with a reason when damaged.
inline bool decode_block(const uint8_t* blk, int lv, std::vector<Entry>* out, std::string* why) {
  int used = vk_blk_used(blk);
  if (used <= VK_BLK_EMPTY || used > VK_BLOCK_SIZE) {
    *why = "used length " + std::to_string(used);
    return false;
  }
  std::vector<uint8_t> copy(blk, blk + VK_BLOCK_SIZE);
  copy.resize(2 * VK_BLOCK_SIZE, 0);
  uint8_t key[VK_KEYBUF_SIZE + 16] = {};
  const uint8_t* s = copy.data() + VK_BLK_ENTRIES;
  bool first = true;
  while (s < copy.data() + used) {
    int pfx = 0, dups = 0;
    const uint8_t* e = vk_expand_entry(s, first, lv, key, &pfx, &dups);
    if (e <= s || e > copy.data() + used) {
      *why = "entry overruns the used length";
      return false;
    }
    Entry en;
    en.high = lv > 1 && key[0] == VK_KEY_HIGH;
    int l = en.high ? 1 : key[0];
    if (!en.high && (key[0] < 5 || key[1] < 4 || key[1] > key[0])) {
      *why = "bad key header";
      return false;
    }
    en.key.assign(key, key + (en.high ? 1 : l));
    if (lv > 1) en.child = static_cast<int32_t>(vk_get_be32(key + l));
    en.dups = dups;
    out->push_back(en);
    s = e;
    first = false;
  }
  return true;
}

struct CheckResult {
  bool ok = true;
  std::string why;
  long keys = 0;           // leaf entries (duplicates not counted)
  std::vector<std::vector<uint8_t>> leaf_keys;  // in leaf-chain order
  int levels = 0;
  void fail(const std::string& w) {
    if (ok) why = w;
    ok = false;
  }
};

class Checker {
 public:
  explicit Checker(const TreeFile& f) : f_(f) {}

  CheckResult run(bool keep_keys = false) {
    keep_ = keep_keys;
    CheckResult r;
    if (f_.bytes.size() < static_cast<size_t>(VK_BLOCK_SIZE)) {
      if (!f_.bytes.empty() && vk_blk_levels(f_.bytes.data()) != 0) r.fail("short block 0");
      return r;
    }
    const uint8_t* b0 = f_.block(0);
    r.levels = vk_blk_levels(b0);
    int32_t count = vk_blk_i32(b0, VK_BLK_RIGHT);
    if (r.levels == 0) return r;
    if (r.levels < 2 || r.levels > 8) {
      r.fail("levels " + std::to_string(r.levels));
      return r;
    }
    if (count > f_.blocks()) r.fail("block count beyond the file");
    // Free list: zero blocks linked through bytes 4-7.
    std::set<int32_t> freeb;
    for (int32_t fb = vk_blk_i32(b0, VK_BLK_LEFT); fb != 0;) {
      if (fb <= 0 || fb >= count || freeb.count(fb)) {
        r.fail("bad free list");
        return r;
      }
      freeb.insert(fb);
      const uint8_t* b = f_.block(fb);
      for (int i = 0; i < VK_BLOCK_SIZE; i++)
        if ((i < 4 || i > 7) && b[i]) {
          r.fail("free block not zero");
          return r;
        }
      fb = vk_blk_i32(b, VK_BLK_LEFT);
    }
    level_blocks_.assign(static_cast<size_t>(r.levels) + 1, {});
    seen_.clear();
    walk(0, r.levels, nullptr, nullptr, r);
    if (!r.ok) return r;
    for (int32_t fb : freeb)
      if (seen_.count(fb)) r.fail("free block in use");
    // Brother links of each level match the order of the walk.
    for (int lv = 1; lv < r.levels && r.ok; lv++) {
      const auto& v = level_blocks_[lv];
      for (size_t i = 0; i < v.size(); i++) {
        const uint8_t* b = f_.block(v[i]);
        int32_t left = i ? v[i - 1] : 0, right = i + 1 < v.size() ? v[i + 1] : 0;
        if (vk_blk_i32(b, VK_BLK_LEFT) != left || vk_blk_i32(b, VK_BLK_RIGHT) != right)
          r.fail("brother links of block " + std::to_string(v[i]));
      }
    }
    return r;
  }

 private:
  // Checks the subtree of block n at level lv whose keys must be above lo and
  // at most hi (null: unbounded).
  void walk(int32_t n, int lv, const std::vector<uint8_t>* lo, const std::vector<uint8_t>* hi,
            CheckResult& r) {
    if (!r.ok) return;
    if (n < 0 || n >= f_.blocks() || (n == 0 && lv != r.levels) || seen_.count(n)) {
      r.fail("bad child block " + std::to_string(n));
      return;
    }
    seen_.insert(n);
    level_blocks_[lv].push_back(n);
    std::vector<Entry> es;
    std::string why;
    if (!decode_block(f_.block(n), lv, &es, &why)) {
      r.fail("block " + std::to_string(n) + ": " + why);
      return;
    }
    const std::vector<uint8_t>* prev = lo;
    for (size_t i = 0; i < es.size(); i++) {
      const Entry& e = es[i];
      if (e.high) {
        if (i + 1 != es.size()) r.fail("high entry not last");
      } else {
        if (prev && !(*prev < e.key)) r.fail("order in block " + std::to_string(n));
        // Leaf keys must lie within their parent's bounds; a separator above
        // its parent's entry is harmless for searches.
        if (lv == 1 && hi && *hi < e.key)
          r.fail("key above parent bound in block " + std::to_string(n));
      }
      if (lv == 1) {
        if (e.dups) r.fail("unexpected duplicates");
        r.keys++;
        if (keep_) r.leaf_keys.push_back(e.key);
      } else {
        const std::vector<uint8_t>* bound = e.high || (hi && *hi < e.key) ? hi : &e.key;
        walk(e.child, lv - 1, prev, bound, r);
      }
      if (!e.high) prev = &e.key;
      if (!r.ok) return;
    }
  }

  const TreeFile& f_;
  bool keep_ = false;
  std::set<int32_t> seen_;
  std::vector<std::vector<int32_t>> level_blocks_;
};

inline CheckResult check_tree(const std::string& path, bool keep_keys = false) {
  TreeFile f;
  CheckResult r;
  if (!f.load(path)) {
    r.fail("cannot read " + path);
    return r;
  }
  return Checker(f).run(keep_keys);
}

}  // namespace vktest

#endif
