// The block and key engine on stand-alone tree files: the first insert,
// leaf and top-node splits, reads by mode, duplicate counting, deletes with
// merges, damaged files and failed locks.
#include "vkbtree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vkcheck.h"
#include "vkroot.h"

namespace {

using vktest::key_of;

std::string padded(int i, size_t width = 40) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "K%08d", i);
  std::string s(buf);
  s.resize(width, 'x');
  return s;
}

class Engine : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    path_ = at("t.tree");
    std::vector<char> name(path_.begin(), path_.end());
    name.resize(300, 0);
    n_ = vk_tree_open(name.data(), "C");
    ASSERT_GT(n_, 0);
  }
  void TearDown() override {
    if (n_ > 0) vk_tree_close(n_);
  }
  vktest::TreeFile file() {
    vktest::TreeFile f;
    f.load(path_);
    return f;
  }
  // A header field of block 0 (0 while the file is empty).
  int32_t head(int at) {
    auto f = file();
    if (f.blocks() < 1) return 0;
    return at == 2 ? vk_blk_levels(f.block(0)) : vk_blk_i32(f.block(0), at);
  }
  int put(const std::vector<uint8_t>& k) { return vk_tree_put(n_, k.data()); }
  int del(const std::vector<uint8_t>& k) { return vk_tree_delete(n_, k.data()); }
  int get(int mode, int len, const std::vector<uint8_t>& v, std::vector<uint8_t>* out) {
    uint8_t buf[300] = {};
    int rc = vk_tree_get(n_, mode, len, v.data(), buf);
    if (!rc) out->assign(buf, buf + buf[0]);
    return rc;
  }
  std::string path_;
  int n_ = 0;
};

TEST_F(Engine, FirstInsertMakesATopNodeAndOneLeaf) {
  auto k = key_of("HELLO", 7);
  ASSERT_EQ(put(k), 0);
  auto f = file();
  ASSERT_GE(f.blocks(), 2);
  const uint8_t* b0 = f.block(0);
  EXPECT_EQ(vk_blk_levels(b0), 2);
  EXPECT_EQ(vk_blk_used(b0), 17);
  EXPECT_EQ(vk_blk_i32(b0, VK_BLK_RIGHT), 2);  // block count
  const uint8_t high[5] = {0xff, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(b0 + 12, high, 5), 0);
  std::vector<vktest::Entry> es;
  std::string why;
  ASSERT_TRUE(vktest::decode_block(f.block(1), 1, &es, &why)) << why;
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].key, k);
}

TEST_F(Engine, LeafSplitMovesTheLeftHalfAndTopSplitAddsALevel) {
  int i = 0;
  // Fill until the first leaf splits.
  ASSERT_EQ(put(key_of(padded(i++), 1)), 0);
  while (head(VK_BLK_RIGHT) == 2) ASSERT_EQ(put(key_of(padded(i++), 1)), 0);
  auto f = file();
  const uint8_t* b0 = f.block(0);
  EXPECT_EQ(vk_blk_levels(b0), 2);
  std::vector<vktest::Entry> top, left, right;
  std::string why;
  ASSERT_TRUE(vktest::decode_block(b0, 2, &top, &why)) << why;
  ASSERT_EQ(top.size(), 2u);
  // The right half keeps block 1, the left half went to the new block 2.
  EXPECT_EQ(top[0].child, 2);
  EXPECT_TRUE(top[1].high);
  EXPECT_EQ(top[1].child, 1);
  ASSERT_TRUE(vktest::decode_block(f.block(2), 1, &left, &why)) << why;
  ASSERT_TRUE(vktest::decode_block(f.block(1), 1, &right, &why)) << why;
  EXPECT_EQ(top[0].key, left.back().key);  // separator: left half's last key
  EXPECT_EQ(vk_blk_i32(f.block(2), VK_BLK_RIGHT), 1);
  EXPECT_EQ(vk_blk_i32(f.block(1), VK_BLK_LEFT), 2);
  EXPECT_GT(vk_blk_used(f.block(1)), 0);  // the true length was written last
  // The left half ends at the first entry boundary at or after half.
  int whole = vk_blk_used(f.block(2)) + vk_blk_used(f.block(1)) - 12;
  EXPECT_GE(vk_blk_used(f.block(2)), whole / 2 - 60);

  while (head(2) == 2) ASSERT_EQ(put(key_of(padded(i++), 1)), 0);
  f = file();
  top.clear();
  ASSERT_TRUE(vktest::decode_block(f.block(0), 3, &top, &why)) << why;
  EXPECT_EQ(top.size(), 2u);
  EXPECT_TRUE(top[1].high);
  auto r = vktest::check_tree(path_);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.keys, i);
  EXPECT_EQ(r.levels, 3);
}

TEST_F(Engine, ReadModes) {
  const int n = 300;
  for (int i = 0; i < n; i++) ASSERT_EQ(put(key_of(padded(i * 2), static_cast<uint32_t>(i))), 0);
  std::vector<uint8_t> out;
  auto probe = key_of(padded(101), 0);  // between keys 100 and 102
  struct Case {
    int mode, len;
    std::vector<uint8_t> value;
    int code;
    std::string want;
  } cases[] = {
      {1, probe[0], key_of(padded(100), 50), 0, padded(100)},
      {1, probe[0], probe, 317, ""},
      {1, 6, probe, 0, padded(0)},  // the first 6 bytes match: header and "K0"
      {3, probe[0], probe, 0, padded(102)},
      {4, probe[0], probe, 0, padded(100)},
      {4, probe[0], key_of(padded(0), 0), 310, ""},
      {2, 13, key_of(padded(100), 0), 0, padded(102)},  // above every "K00000100..."
      {5, 13, key_of(padded(100), 0), 0, padded(100)},
      {3, probe[0], key_of(padded(9999), 0), 311, ""},
      {1, 4, {3, 4, 0, 0}, -325, ""},
      {1, 40, key_of("AB", 0), -302, ""},
      {77, 0, probe, -300, ""},
  };
  for (const auto& c : cases) {
    int rc = get(c.mode, c.len, c.value, &out);
    EXPECT_EQ(rc, c.code) << "mode " << c.mode;
    if (!rc && !c.want.empty()) {
      EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 4 + 40), c.want);
    }
  }
  // Mode 4 on the first key of every leaf continues in its left brother.
  auto f = file();
  std::vector<vktest::Entry> es;
  std::string why;
  int checked = 0;
  for (int b = 1; b < f.blocks(); b++) {
    es.clear();
    if (!vktest::decode_block(f.block(b), 1, &es, &why) || vk_blk_i32(f.block(b), VK_BLK_LEFT) == 0)
      continue;
    std::vector<uint8_t> first = es[0].key;
    ASSERT_EQ(get(4, first[0], first, &out), 0);
    EXPECT_LT(out, first);
    EXPECT_EQ(get(10, 0, first, &out), 0);  // the key after it is the first again
    EXPECT_EQ(out, first);
    checked++;
  }
  EXPECT_GT(checked, 0);
  // Sequential modes from the current key.
  ASSERT_EQ(get(1, probe[0], key_of(padded(100), 50), &out), 0);
  ASSERT_EQ(get(10, 0, probe, &out), 0);
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 44), padded(102));
  ASSERT_EQ(get(11, 0, probe, &out), 0);
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 44), padded(100));
  ASSERT_EQ(get(12, 0, probe, &out), 0);
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 44), padded(100));
}

TEST_F(Engine, SequentialReadWithoutACurrentKeyIsRefused) {
  std::vector<uint8_t> out;
  auto k = key_of("A", 1);
  EXPECT_EQ(get(3, k[0], k, &out), 313);  // empty tree
  ASSERT_EQ(put(k), 0);
  vk_tree_close(n_);
  std::vector<char> name(path_.begin(), path_.end());
  name.resize(300, 0);
  n_ = vk_tree_open(name.data(), "");
  EXPECT_EQ(get(10, 0, k, &out), 312);
}

TEST_F(Engine, DuplicateCountingWritesCountBytesAndDeletesThemOneByOne) {
  auto k = key_of("SAME", 9);
  std::vector<uint8_t> out;
  ASSERT_EQ(put(k), 0);
  EXPECT_EQ(put(k), 101);  // stand-alone trees refuse identical keys
  // Count identical keys as an index tree with duplicate counting does.
  auto put_counted = [&]() {
    get(1, k[0], k, &out);  // makes the tree current
    vk::_vorqual = 1;
    return putkey(k.data());
  };
  auto leaf_tail = [&]() {
    auto f = file();
    const uint8_t* b = f.block(1);
    return std::vector<uint8_t>(b + vk_blk_used(b) - 1, b + vk_blk_used(b));
  };
  ASSERT_EQ(put_counted(), 0);
  EXPECT_EQ(leaf_tail(), std::vector<uint8_t>{255});
  ASSERT_EQ(put_counted(), 0);
  EXPECT_EQ(leaf_tail(), std::vector<uint8_t>{254});
  uint8_t buf[300];
  ASSERT_EQ(vk_tree_get(n_, 1, k[0], k.data(), buf), 0);
  EXPECT_EQ(buf[k[0]], 2);  // duplicate count behind the key
  // The count saturates above the key length and then refuses.
  int added = 2;
  while (put_counted() == 0) added++;
  EXPECT_EQ(vk::ostatus[0], 101);
  EXPECT_EQ(256 - leaf_tail()[0], added);
  for (int i = 0; i < added; i++) ASSERT_EQ(del(k), 0);
  auto f = file();
  EXPECT_EQ(vk_blk_used(f.block(1)), 12 + 12);  // one entry, no count byte
  ASSERT_EQ(del(k), 0);
  EXPECT_EQ(del(k), 401);
  EXPECT_EQ(head(2), 0);
}

TEST_F(Engine, DeletesMergeFreeAndEmptyTheTree) {
  const int n = 3000;
  std::vector<std::vector<uint8_t>> keys;
  for (int i = 0; i < n; i++) keys.push_back(key_of(padded(i, 60), static_cast<uint32_t>(i)));
  for (const auto& k : keys) ASSERT_EQ(put(k), 0);
  auto r = vktest::check_tree(path_);
  ASSERT_TRUE(r.ok) << r.why;
  ASSERT_GE(r.levels, 3);
  EXPECT_EQ(del(key_of("nothere", 1)), 401);
  // Every other key, then the rest: merges and freed blocks along the way.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = pass; i < n; i += 2) {
      ASSERT_EQ(del(keys[static_cast<size_t>(i)]), 0) << i;
      if (i % 97 == 0) {
        r = vktest::check_tree(path_);
        ASSERT_TRUE(r.ok) << i << ": " << r.why;
      }
    }
    r = vktest::check_tree(path_);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.keys, pass ? 0 : n / 2);
  }
  auto f = file();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.block(0)), 4), std::string(4, '\0'));
  // Freed blocks are reused: the file does not grow when filled again.
  off_t before = static_cast<off_t>(f.bytes.size());
  for (const auto& k : keys) ASSERT_EQ(put(k), 0);
  r = vktest::check_tree(path_);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.keys, n);
  EXPECT_LE(static_cast<off_t>(file().bytes.size()), before + 4096);
}

TEST_F(Engine, DamagedFilesGiveReadCodes) {
  for (int i = 0; i < 400; i++) ASSERT_EQ(put(key_of(padded(i), 1)), 0);
  std::vector<uint8_t> out;
  auto k = key_of(padded(300), 1);
  ASSERT_EQ(get(1, k[0], k, &out), 0);
  // Cut mid-block: blocks behind the cut are gone.
  ASSERT_EQ(::truncate(path_.c_str(), 4096 + 100), 0);
  int rc = get(1, k[0], k, &out);
  EXPECT_GE(rc, 350);
  // A used length beyond the block.
  ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
  for (int i = 0; i < 400; i++) put(key_of(padded(i), 1));
  int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  int16_t bad = 9000;
  ASSERT_EQ(::pwrite(fd, &bad, 2, 4096), 2);
  ::close(fd);
  int failures = 0;
  for (int i = 0; i < 400; i++) {
    auto q = key_of(padded(i), 1);
    rc = get(1, q[0], q, &out);
    if (rc) {
      EXPECT_GE(rc, 350);
      failures++;
    }
  }
  EXPECT_GT(failures, 0);
}

TEST_F(Engine, FailedTreeLocksAreErrorsNeverUnlockedWrites) {
  auto k = key_of("LOCK", 1);
  ASSERT_EQ(put(k), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(get(1, k[0], k, &out), 0);
  int fd = vk_tcb_fd(vk::tree);
  ASSERT_GT(fd, 0);
  std::string before = dltest::read_file(path_);
  // A folder opened read-only takes no write lock and reads nothing.
  int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  int saved = ::dup(fd);
  ASSERT_EQ(::dup2(dir, fd), fd);
  EXPECT_EQ(put(key_of("MORE", 2)), 105);
  EXPECT_EQ(del(k), 405);
  EXPECT_EQ(get(1, k[0], k, &out), 305);
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
  ::close(dir);
  EXPECT_EQ(dltest::read_file(path_), before);
  EXPECT_EQ(get(1, k[0], k, &out), 0);
}

TEST_F(Engine, ChangedRecordIdIsWrittenInPlace) {
  for (int i = 0; i < 50; i++) ASSERT_EQ(put(key_of(padded(i), static_cast<uint32_t>(i))), 0);
  std::vector<uint8_t> out;
  auto k = key_of(padded(20), 20);
  ASSERT_EQ(get(1, k[0], k, &out), 0);
  uint8_t id[4];
  vk_put_be32(id, 0x01020304);
  ASSERT_EQ(mod_key(4, id), 0);
  ASSERT_EQ(get(1, 44, k, &out), 0);
  EXPECT_EQ(vk_get_be32(out.data() + 44), 0x01020304u);
  auto r = vktest::check_tree(path_);
  ASSERT_TRUE(r.ok) << r.why;
  // A suffix that breaks the order against the next entry is refused.
  std::vector<uint8_t> same(8, 0);
  auto a = key_of("AAAA", 1), b = key_of("AAAA", 2);
  ASSERT_EQ(put(a), 0);
  ASSERT_EQ(put(b), 0);
  ASSERT_EQ(get(1, a[0], a, &out), 0);
  EXPECT_EQ(mod_key(4, b.data() + 8), 2);
}

// Trees of an index base: the same engine on tree files named by the base.
class BaseTree : public dltest::TempDirTest {
 protected:
  void TearDown() override { vktest::close_open_bases(); }
  int open_base(int mode) {
    auto bp = vktest::base_param(5, base_);
    short st[16] = {0};
    short m = static_cast<short>(mode);
    dbiopen(bp.data(), nullptr, &m, st);
    return st[0] ? st[10] : 0;
  }
  std::string base_ = at("b");
  std::string tree1_ = base_ + "0001";
};

TEST_F(BaseTree, DuplicateCountingWritesCountBytes255Then254) {
  vktest::write_base(base_, {});
  ASSERT_EQ(open_base(6401), 0);
  auto k = key_of("DUPLICATE", 42);
  auto leaf_tail = [&]() {
    std::string b = dltest::read_file(tree1_);
    int16_t used;
    std::memcpy(&used, b.data() + 4096, 2);
    return static_cast<uint8_t>(b[4096 + used - 1]);
  };
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(open_tree(1), 0);
    vk::_vorqual = 1;
    ASSERT_EQ(putkey(k.data()), 0) << i;
  }
  EXPECT_EQ(leaf_tail(), 254);
  ASSERT_EQ(open_tree(1), 0);
  vk::_vorqual = 1;
  ASSERT_EQ(deletekey(k.data()), 0);
  EXPECT_EQ(leaf_tail(), 255);
  // Without duplicate counting an identical key is refused.
  ASSERT_EQ(open_tree(1), 0);
  vk::_vorqual = 0;
  EXPECT_EQ(putkey(k.data()), 101);
  // A base opened for reading refuses changes.
  short base[2] = {5, 0};
  short mode = 201, st[16] = {0};
  dbiclose(base, nullptr, &mode, st);
  ASSERT_EQ(open_base(6405), 0);
  ASSERT_EQ(open_tree(1), 0);
  EXPECT_EQ(putkey(key_of("NEW", 1).data()), 109);
  EXPECT_EQ(deletekey(k.data()), 109);
  uint8_t buf[300];
  EXPECT_EQ(getkey(1, k[0], k.data(), buf), 0);
  EXPECT_EQ(buf[k[0]], 1);
}

TEST_F(BaseTree, SplitsAndMergesKeepTheTreeSoundAndSuffixTreesOpen) {
  vktest::write_base(base_, {});
  ASSERT_EQ(open_base(6401), 0);
  std::vector<std::vector<uint8_t>> keys;
  for (int i = 0; i < 2000; i++) keys.push_back(key_of(padded(i * 7919 % 2000, 30), 1));
  for (const auto& k : keys) {
    ASSERT_EQ(open_tree(1), 0);
    ASSERT_EQ(putkey(k.data()), 0);
  }
  auto r = vktest::check_tree(tree1_);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.keys, 2000);
  for (size_t i = 0; i < keys.size(); i += 2) {
    ASSERT_EQ(open_tree(1), 0);
    ASSERT_EQ(deletekey(keys[i].data()), 0);
  }
  r = vktest::check_tree(tree1_);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.keys, 1000);
  // A stand-alone tree named by the current base and a suffix, read-only.
  std::string sfx = base_ + ".syn";
  dltest::write_file(sfx, "");
  char name[300] = ".syn";
  int n = vk_tree_open(name, "RS");
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(name + 20), sfx);
  EXPECT_EQ(vk_tree_put(n, key_of("X", 1).data()), 109);
  vk_tree_close(n);
}

}  // namespace
