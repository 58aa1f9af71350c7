// Stand-alone trees: numbers 1..256, option letters, read-only trees, the
// block walk for dumps, and the undo journal put back by a write open.
#include "vkbtree.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vkcheck.h"

namespace {

using vktest::key_of;

class StandAlone : public dltest::TempDirTest {
 protected:
  int open(const std::string& rel, const char* opts) {
    std::string p = at(rel);
    name_.assign(p.begin(), p.end());
    name_.resize(300, 0);
    return vk_tree_open(name_.data(), opts);
  }
  std::vector<char> name_;
};

TEST_F(StandAlone, NumbersRunFrom1To256AndAreReused) {
  std::vector<int> nums;
  for (int i = 0; i < 256; i++) {
    int n = open("t" + std::to_string(i), i % 2 ? "c" : "C");
    ASSERT_EQ(n, i + 1);
    nums.push_back(n);
  }
  EXPECT_EQ(open("one-more", "C"), -921);
  ASSERT_EQ(vk_tree_close(17), 0);
  EXPECT_EQ(open("again", "C"), 17);
  for (int n : nums) EXPECT_EQ(vk_tree_close(n), 0);
  uint8_t buf[300];
  auto k = key_of("A", 1);
  for (int bad : {0, 5, 257, -1}) {
    EXPECT_EQ(vk_tree_close(bad), 922);
    EXPECT_EQ(vk_tree_get(bad, 1, k[0], k.data(), buf), 922);
    EXPECT_EQ(vk_tree_put(bad, k.data()), 922);
    EXPECT_EQ(vk_tree_delete(bad, k.data()), 922);
  }
}

TEST_F(StandAlone, OptionsCreateReadOnlyAndSuffix) {
  EXPECT_EQ(open("missing", ""), -960);
  EXPECT_EQ(open("missing", "R"), -960);
  EXPECT_EQ(open("x", "S"), -926);  // no current base
  int n = open("ro", "C");
  ASSERT_GT(n, 0);
  auto k = key_of("KEY", 1);
  ASSERT_EQ(vk_tree_put(n, k.data()), 0);
  EXPECT_EQ(vk_tree_put(n, k.data()), 101);
  vk_tree_close(n);
  n = open("ro", "r");
  ASSERT_GT(n, 0);
  EXPECT_EQ(vk_tree_put(n, key_of("OTHER", 2).data()), 109);
  EXPECT_EQ(vk_tree_delete(n, k.data()), 109);
  uint8_t buf[300];
  EXPECT_EQ(vk_tree_get(n, 1, k[0], k.data(), buf), 0);
  vk_tree_close(n);
  std::string longname(300, 'n');
  std::vector<char> name(longname.begin(), longname.end());
  name.push_back(0);
  EXPECT_EQ(vk_tree_open(name.data(), "C"), -960);
}

TEST_F(StandAlone, ReadBlockWalksEveryEntry) {
  int n = open("walk", "C");
  ASSERT_GT(n, 0);
  uint8_t block[4096], key[300];
  int dups = -1;
  int rc = vk_tree_read_blk(n, 0, block, key, &dups);
  EXPECT_TRUE(rc == -1 || rc == 2) << rc;
  std::vector<std::vector<uint8_t>> keys;
  for (int i = 0; i < 20; i++) {
    keys.push_back(key_of("WORD" + std::to_string(100 + i), static_cast<uint32_t>(i + 1)));
    ASSERT_EQ(vk_tree_put(n, keys.back().data()), 0);
  }
  // Block 1 is the only leaf: every key followed by four zero bytes.
  std::vector<std::vector<uint8_t>> seen;
  for (rc = vk_tree_read_blk(n, 1, block, key, &dups); rc == 0;
       rc = vk_tree_read_blk(n, 1, nullptr, key, &dups)) {
    EXPECT_EQ(dups, 0);
    EXPECT_EQ(std::vector<uint8_t>(key + key[0], key + key[0] + 4), std::vector<uint8_t>(4, 0));
    seen.emplace_back(key, key + key[0]);
  }
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(seen, keys);
  // Block 0 is the top node: its high entry points at the leaf.
  ASSERT_EQ(vk_tree_read_blk(n, 0, block, key, &dups), 0);
  EXPECT_EQ(key[0], 0xff);
  EXPECT_EQ(vk_get_be32(key + 1), 1u);
  EXPECT_EQ(vk_tree_read_blk(n, 0, nullptr, key, &dups), 1);
  vk_tree_close(n);
}

TEST_F(StandAlone, WriteOpenPutsBackALeftOverJournal) {
  int n = open("j", "C");
  ASSERT_GT(n, 0);
  for (int i = 0; i < 10; i++) ASSERT_EQ(vk_tree_put(n, key_of("K" + std::to_string(i), 1).data()), 0);
  vk_tree_close(n);
  std::string path = at("j");
  std::string good = dltest::read_file(path);
  // A journal with the good block 1, a torn record behind it, and a damaged
  // block 1 in the file: the open restores block 1 and drops the torn tail.
  vk_undo_record rec{};
  rec.block = 1;
  std::memcpy(rec.image, good.data() + 4096, 4096);
  uint32_t h = 2166136261u;
  auto mix = [&h](const uint8_t* p, size_t len) {
    for (size_t i = 0; i < len; i++) h = (h ^ p[i]) * 16777619u;
  };
  mix(reinterpret_cast<const uint8_t*>(&rec.block), 4);
  mix(rec.image, 4096);
  rec.check = h;
  std::string journal(reinterpret_cast<const char*>(&rec), sizeof rec);
  journal += std::string(100, 'z');
  dltest::write_file(path + ".undo", journal);
  std::string bad = good;
  bad[4096] = static_cast<char>(0xff);
  bad[4097] = static_cast<char>(0x7f);
  dltest::write_file(path, bad);
  n = open("j", "");
  ASSERT_GT(n, 0);
  EXPECT_EQ(dltest::read_file(path), good);
  EXPECT_EQ(dltest::read_file(path + ".undo"), "");
  uint8_t buf[300];
  auto k = key_of("K5", 1);
  EXPECT_EQ(vk_tree_get(n, 1, k[0], k.data(), buf), 0);
  vk_tree_close(n);
  // A read-only open leaves a journal alone.
  dltest::write_file(path + ".undo", journal);
  dltest::write_file(path, bad);
  n = open("j", "R");
  ASSERT_GT(n, 0);
  EXPECT_EQ(dltest::read_file(path), bad);
  vk_tree_close(n);
}

}  // namespace
