// Simple B-tree calls: records of many random keys read back, walked in
// order and deleted again under a structural check, status codes, a reader
// process beside a writer, and crashes in the middle of splits and merges.
#include "vksbt.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmsg.h"
#include "fixtures/dlchild.h"
#include "vkbtree.h"
#include "vkcheck.h"

namespace {

using Key16 = std::array<uint8_t, 16>;

vk_btree_keydef_t keydef(int keylen, int datalen, int owner = 0, int compress = 0) {
  vk_btree_keydef_t kd{};
  kd.owner = static_cast<int16_t>(owner);
  kd.keylen = keylen;
  kd.datalen = datalen;
  kd.compress_len = compress;
  return kd;
}

class SimpleBtree : public dltest::TempDirTest {
 protected:
  int open(const std::string& rel, const char* opts = "C") {
    std::string p = at(rel);
    std::vector<char> name(p.begin(), p.end());
    name.resize(300, 0);
    int st = -1, n = 0;
    vk_btree_open(name.data(), opts, &st, &n);
    EXPECT_EQ(st, 0) << p;
    return n;
  }
  void close(int n) {
    int st = -1;
    vk_btree_close(n, &st);
    EXPECT_EQ(st, 0);
  }
  static void expect_sound(const std::string& path, long keys) {
    auto r = vktest::check_tree(path);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.keys, keys);
  }
};

std::vector<Key16> random_keys(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<Key16> keys(n);
  for (auto& k : keys)
    for (auto& b : k) b = static_cast<uint8_t>(rng());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

TEST_F(SimpleBtree, RandomKeysReadBackWalkInOrderAndDeleteToAnEmptyTree) {
  const std::string path = at("keys.bt");
  int n = open("keys.bt");
  auto kd = keydef(16, 0);
  auto keys = random_keys(200000, 42);
  int st = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    ASSERT_EQ(vk_btree_add_key(n, &st, keys[i].data(), nullptr, &kd), 0) << i;
    if ((i + 1) % 10000 == 0) expect_sound(path, static_cast<long>(i + 1));
  }
  uint8_t buf[256];
  for (const auto& k : keys) {
    ASSERT_EQ(vk_btree_read_key(n, 1, &st, k.data(), 16, &kd, buf), 0);
    ASSERT_EQ(std::memcmp(buf, k.data(), 16), 0);
  }
  // Mode 3 from the lowest key, then 1010 to the end: std::sort order.
  auto sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  uint8_t zero[16] = {};
  ASSERT_EQ(vk_btree_read_key(n, 3, &st, zero, 16, &kd, buf), 0);
  size_t seen = 0;
  for (;;) {
    ASSERT_LT(seen, sorted.size());
    ASSERT_EQ(std::memcmp(buf, sorted[seen].data(), 16), 0) << seen;
    seen++;
    if (vk_btree_read_key(n, 1010, &st, nullptr, 16, &kd, buf) != 0) break;
  }
  EXPECT_EQ(st, VK_BTREE_END);
  EXPECT_EQ(seen, sorted.size());

  std::mt19937 rng(7);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size(); i++) {
    ASSERT_EQ(vk_btree_delete_key(n, &st, keys[i].data(), nullptr, &kd), 0) << i;
    if ((i + 1) % 10000 == 0) expect_sound(path, static_cast<long>(keys.size() - i - 1));
  }
  close(n);
  std::string bytes = dltest::read_file(path);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
  // The empty tree takes keys again.
  n = open("keys.bt");
  for (size_t i = 0; i < 5000; i++)
    ASSERT_EQ(vk_btree_add_key(n, &st, keys[i].data(), nullptr, &kd), 0);
  for (size_t i = 0; i < 5000; i++)
    ASSERT_EQ(vk_btree_read_key(n, 1, &st, keys[i].data(), 16, &kd, buf), 0);
  close(n);
  expect_sound(path, 5000);
}

TEST_F(SimpleBtree, KeyDefinitionsAreCheckedInOrderByEveryCall) {
  struct Case {
    vk_btree_keydef_t kd;
    int code;
  } cases[] = {
      {keydef(16, 0), 0},
      {keydef(200, 60), VK_BTREE_TOO_LONG},
      {keydef(200, 51), VK_BTREE_TOO_LONG},  // 251 bytes no longer fit one key
      {keydef(200, 50), 0},
      {keydef(16, 0, 4), VK_BTREE_BAD_OWNER},
      {keydef(16, 0, -1), VK_BTREE_BAD_OWNER},
      {keydef(1, 0), VK_BTREE_BAD_KEYLEN},
      {keydef(16, -1), VK_BTREE_BAD_DATALEN},
      {keydef(16, 4, 0, 21), VK_BTREE_BAD_COMPRESS},
      {keydef(16, 4, 0, -1), VK_BTREE_BAD_COMPRESS},
      {keydef(1, -1, 4), VK_BTREE_BAD_OWNER},  // owner is checked first
  };
  int n = open("defs.bt");
  uint8_t key[256] = {'k', 'e', 'y'}, data[256] = {}, buf[256];
  for (const auto& c : cases) {
    EXPECT_EQ(vk_btree_validate_keydef(&c.kd), c.code);
    if (!c.code) continue;
    int st = 0;
    EXPECT_EQ(vk_btree_add_key(n, &st, key, data, &c.kd), c.code);
    EXPECT_EQ(st, c.code);
    EXPECT_EQ(vk_btree_delete_key(n, &st, key, data, &c.kd), c.code);
    EXPECT_EQ(vk_btree_update_key(n, &st, key, data, data, &c.kd), c.code);
    EXPECT_EQ(vk_btree_read_key(n, 1, &st, key, 2, &c.kd, buf), c.code);
  }
  close(n);
  expect_sound(at("defs.bt"), 0);
}

TEST_F(SimpleBtree, RecordsAddReadUpdateAndDelete) {
  int n = open("rec.bt");
  auto kd = keydef(8, 4, VK_BTREE_OWNER_KT);
  int st = 0;
  const char* k1 = "alpha---";
  const char* k2 = "beta----";
  ASSERT_EQ(vk_btree_add_key(n, &st, k1, "1111", &kd), 0);
  EXPECT_EQ(vk_btree_add_key(n, &st, k1, "1111", &kd), VK_BTREE_DUPLICATE);
  ASSERT_EQ(vk_btree_add_key(n, &st, k1, "0000", &kd), 0);  // same key, other data
  ASSERT_EQ(vk_btree_add_key(n, &st, k2, "2222", &kd), 0);
  uint8_t buf[256] = {};
  // Match over the key part finds the first record with that key.
  ASSERT_EQ(vk_btree_read_key(n, 1, &st, k1, 8, &kd, buf), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "alpha---0000");
  // Match over key and data finds only the exact record.
  std::string exact = std::string(k1) + "1111";
  ASSERT_EQ(vk_btree_read_key(n, 1, &st, exact.data(), 12, &kd, buf), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), exact);
  std::string missing = std::string(k1) + "9999";
  EXPECT_EQ(vk_btree_read_key(n, 1, &st, missing.data(), 12, &kd, buf), VK_BTREE_NOT_FOUND);
  // A record of another owner is another record.
  auto other = keydef(8, 4, VK_BTREE_OWNER_DC);
  EXPECT_EQ(vk_btree_read_key(n, 1, &st, k1, 8, &other, buf), VK_BTREE_NOT_FOUND);
  ASSERT_EQ(vk_btree_add_key(n, &st, k1, "1111", &other), 0);

  // Walk forward to the end, then read backward from the first.
  ASSERT_EQ(vk_btree_read_key(n, 1, &st, k2, 8, &kd, buf), 0);
  EXPECT_EQ(vk_btree_read_key(n, 1010, &st, nullptr, 8, &kd, buf), VK_BTREE_END);
  EXPECT_EQ(vk_btree_read_key(n, 4, &st, k1, 8, &kd, buf), VK_BTREE_NOT_FOUND);
  ASSERT_EQ(vk_btree_read_key(n, 4, &st, k2, 8, &kd, buf), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "alpha---1111");

  struct {
    int matchlen;
    int code;
  } lens[] = {{0, VK_BTREE_BAD_MATCHLEN}, {-1, VK_BTREE_BAD_MATCHLEN}, {13, VK_BTREE_BAD_MATCHLEN},
              {12, 0}, {1, 0}};
  for (const auto& l : lens)
    EXPECT_EQ(vk_btree_read_key(n, 3, &st, exact.data(), l.matchlen, &kd, buf), l.code) << l.matchlen;

  // Update: the data of a record changes; a missing record is refused.
  ASSERT_EQ(vk_btree_update_key(n, &st, k2, "2222", "3333", &kd), 0);
  ASSERT_EQ(vk_btree_read_key(n, 1, &st, k2, 8, &kd, buf), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "beta----3333");
  EXPECT_EQ(vk_btree_update_key(n, &st, k2, "2222", "4444", &kd), VK_BTREE_DELETE_FAILED);
  // Update onto an existing record fails and puts the old record back.
  EXPECT_EQ(vk_btree_update_key(n, &st, k1, "0000", "1111", &kd), VK_BTREE_DUPLICATE);
  std::string old = std::string(k1) + "0000";
  EXPECT_EQ(vk_btree_read_key(n, 1, &st, old.data(), 12, &kd, buf), 0);

  EXPECT_EQ(vk_btree_delete_key(n, &st, k2, "3333", &kd), 0);
  EXPECT_EQ(vk_btree_delete_key(n, &st, k2, "3333", &kd), VK_BTREE_DELETE_FAILED);

  // Dump: every record of every owner in order, with its layout.
  vk_btree_keydef_t dkd{};
  std::vector<std::string> dumped;
  int mode = 3;
  while (vk_btree_dump_keys(n, mode, &st, &dkd, buf) == 0) {
    dumped.push_back(std::to_string(dkd.owner) + ":" +
                     std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(dkd.keylen)));
    mode = 1010;
  }
  EXPECT_EQ(st, VK_BTREE_END);
  EXPECT_EQ(dumped, (std::vector<std::string>{"1:alpha---1111", "3:alpha---0000", "3:alpha---1111"}));
  EXPECT_EQ(vk_btree_dump_tree(n), 0);
  close(n);
  int bad = 0;
  EXPECT_EQ(vk_btree_close(n, &bad), VK_BTREE_KERNEL + 922);
}

TEST(SimpleBtreeTexts, StatusCodesHaveMessageTexts) {
  struct {
    int code;
    const char* text;
  } cases[] = {{VK_BTREE_DUPLICATE, "A record with the same key and data exists"},
               {VK_BTREE_NOT_A_TREE, "The file exists but is not a B-tree file"},
               {VK_BTREE_END, "End of the B-tree reached"}};
  for (const auto& c : cases) {
    char text[256] = {};
    ktstatus st{};
    dl_get_msg(c.code, sizeof text, text, &st);
    EXPECT_STREQ(text, c.text) << c.code;
  }
}

TEST_F(SimpleBtree, OpenFailuresAreTold) {
  int st = -1, n = -1;
  char empty[4] = "";
  EXPECT_EQ(vk_btree_open(empty, "C", &st, &n), VK_BTREE_BAD_NAME);
  EXPECT_EQ(n, 0);
  std::string longname(256, 'a');
  EXPECT_EQ(vk_btree_open(longname.data(), "", &st, &n), VK_BTREE_BAD_NAME);
  std::string missing = at("missing.bt");
  EXPECT_EQ(vk_btree_open(missing.data(), "", &st, &n), VK_BTREE_OPEN_FAILED);
  // Readable but not openable as a tree: a folder.
  std::string dir = at("sub");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  EXPECT_EQ(vk_btree_open(dir.data(), "", &st, &n), VK_BTREE_NOT_A_TREE);
  EXPECT_EQ(n, 0);
  if (::geteuid() != 0) {
    std::string locked = at("locked.bt");
    dltest::write_file(locked, "x");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(vk_btree_open(locked.data(), "", &st, &n), VK_BTREE_ACCESS_DENIED);
  }
}

// A writer process inserts while this process reads: keyed reads of keys
// already in and "$NULL" counts never fail.
TEST_F(SimpleBtree, ReaderBesideAWriterNeverFails) {
  const std::string path = at("shared.bt");
  const int total = 1000000;
  auto kd = keydef(16, 0);
  auto key_of = [](int i) {
    Key16 k{};
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    std::memcpy(k.data(), &h, 4);
    std::memcpy(k.data() + 4, &i, 4);
    return k;
  };
  int n = open("shared.bt");
  int st = 0;
  for (int i = 0; i < 1000; i++) ASSERT_EQ(vk_btree_add_key(n, &st, key_of(i).data(), nullptr, &kd), 0);
  close(n);
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char> name(path.begin(), path.end());
    name.resize(300, 0);
    int s = 0, t = 0;
    vk_btree_open(name.data(), "", &s, &t);
    if (s) _exit(2);
    for (int i = 1000; i < total; i++)
      if (vk_btree_add_key(t, &s, key_of(i).data(), nullptr, &kd)) _exit(3);
    vk_btree_close(t, &s);
    _exit(0);
  }
  n = open("shared.bt", "");
  uint8_t buf[256];
  long reads = 0, counts = 0;
  int failures = 0;
  std::mt19937 rng(3);
  for (;;) {
    int wst = 0;
    bool done = waitpid(pid, &wst, WNOHANG) == pid;
    for (int j = 0; j < 200; j++) {
      int i = static_cast<int>(rng() % 1000);
      if (vk_btree_read_key(n, 1, &st, key_of(i).data(), 16, &kd, buf) != 0) failures++;
      reads++;
    }
    uint8_t start[8] = {5, 4, 0, 0, 0};
    uint8_t stop[8] = {5, 4, 0, 0, 0};
    int count = 0;
    char nul[] = "$NULL";
    int rc = vk_tree_getkeys(n, 0, start, 0, stop, nul, &count);
    if (rc != 0 || count < 1000) failures++;
    counts++;
    if (done) {
      ASSERT_TRUE(WIFEXITED(wst)) << wst;
      ASSERT_EQ(WEXITSTATUS(wst), 0);
      break;
    }
  }
  EXPECT_EQ(failures, 0) << reads << " reads, " << counts << " counts";
  int count = 0;
  uint8_t start[8] = {5, 4, 0, 0, 0};
  char nul[] = "$NULL";
  EXPECT_EQ(vk_tree_getkeys(n, 0, start, 0, start, nul, &count), 0);
  EXPECT_EQ(count, total);
  close(n);
  expect_sound(path, total);
}

// ---- crashes in the middle of multi-block changes

struct CrashCase {
  std::string state;   // tree file before the change
  std::vector<std::vector<uint8_t>> keys;  // records in it before the change
  std::vector<uint8_t> key;  // the record inserted or deleted
  bool insert;
};

class Crash : public SimpleBtree {
 protected:
  static constexpr int kLen = 200;
  vk_btree_keydef_t kd_ = keydef(kLen, 0);

  std::vector<uint8_t> rkey(std::mt19937& rng) {
    std::vector<uint8_t> k(kLen);
    for (auto& b : k) b = static_cast<uint8_t>(rng());
    return k;
  }
  static int levels(const std::string& path) {
    std::string b = dltest::read_file(path);
    return b.size() >= 4 ? static_cast<uint8_t>(b[2]) | static_cast<uint8_t>(b[3]) << 8 : 0;
  }
  static int blocks(const std::string& path) {
    std::string b = dltest::read_file(path);
    int32_t c = 0;
    if (b.size() >= 12) std::memcpy(&c, b.data() + 8, 4);
    return c;
  }
  static int32_t free_head(const std::string& path) {
    std::string b = dltest::read_file(path);
    int32_t c = 0;
    if (b.size() >= 8) std::memcpy(&c, b.data() + 4, 4);
    return c;
  }

  // Runs the change in a child killed after its k-th block write, for every
  // k until the change completes; checks the tree after each kill.
  void crash_every_write(const CrashCase& c) {
    int killed = 0;
    for (int k = 1; k < 100; k++) {
      std::string work = at("work.bt");
      dltest::write_file(work, c.state);
      ::unlink((work + ".undo").c_str());
      std::fflush(nullptr);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        std::vector<char> name(work.begin(), work.end());
        name.resize(300, 0);
        int s = 0, t = 0;
        vk_btree_open(name.data(), "", &s, &t);
        if (s) _exit(2);
        vk_btree_test_crash_after(k);
        int rc = c.insert ? vk_btree_add_key(t, &s, c.key.data(), nullptr, &kd_)
                          : vk_btree_delete_key(t, &s, c.key.data(), nullptr, &kd_);
        vk_btree_test_crash_after(0);
        _exit(rc ? 4 : 0);
      }
      int wst = 0;
      ASSERT_EQ(waitpid(pid, &wst, 0), pid);
      if (WIFEXITED(wst)) {
        ASSERT_EQ(WEXITSTATUS(wst), 0);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(wst) && WTERMSIG(wst) == SIGKILL);
      killed++;
      int n = open("work.bt", "");
      uint8_t buf[256];
      int st = 0;
      for (const auto& r : c.keys) {
        if (r == c.key) continue;
        ASSERT_EQ(vk_btree_read_key(n, 1, &st, r.data(), kLen, &kd_, buf), 0) << "k=" << k;
      }
      bool present = vk_btree_read_key(n, 1, &st, c.key.data(), kLen, &kd_, buf) == 0;
      close(n);
      auto r = vktest::check_tree(work);
      ASSERT_TRUE(r.ok) << "k=" << k << ": " << r.why;
      long others = static_cast<long>(c.keys.size()) - (c.insert ? 0 : 1);
      EXPECT_EQ(r.keys, others + (present ? 1 : 0)) << "k=" << k;
    }
    EXPECT_GE(killed, 2);
  }
};

TEST_F(Crash, LeafSplitTopSplitAndMergeAreWhollyDoneOrUndone) {
  std::mt19937 rng(11);
  const std::string path = at("grow.bt");
  int n = open("grow.bt");
  int st = 0;
  std::vector<std::vector<uint8_t>> keys;
  CrashCase leaf_split, top_split, merge;
  bool have_leaf = false, have_top = false;
  while (!have_top) {
    auto k = rkey(rng);
    close(n);
    std::string before = dltest::read_file(path);
    int lv = levels(path), bl = blocks(path);
    n = open("grow.bt");
    ASSERT_EQ(vk_btree_add_key(n, &st, k.data(), nullptr, &kd_), 0);
    close(n);
    if (!have_leaf && lv == 2 && blocks(path) > bl) {
      leaf_split = {before, keys, k, true};
      have_leaf = true;
    }
    if (lv == 2 && levels(path) == 3) {
      top_split = {before, keys, k, true};
      have_top = true;
    }
    keys.push_back(k);
    n = open("grow.bt");
    ASSERT_LT(keys.size(), 5000u);
  }
  // Delete until a delete frees a block by merging or emptying a leaf.
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<std::vector<uint8_t>> left = keys;
  for (size_t i = 0; i < keys.size(); i++) {
    close(n);
    std::string before = dltest::read_file(path);
    int32_t head = free_head(path);
    n = open("grow.bt");
    ASSERT_EQ(vk_btree_delete_key(n, &st, keys[i].data(), nullptr, &kd_), 0);
    close(n);
    n = open("grow.bt");
    if (free_head(path) != head) {
      merge = {before, left, keys[i], false};
      break;
    }
    left.erase(std::find(left.begin(), left.end(), keys[i]));
  }
  close(n);
  ASSERT_TRUE(have_leaf);
  ASSERT_FALSE(merge.state.empty());
  crash_every_write(leaf_split);
  crash_every_write(top_split);
  crash_every_write(merge);
}

}  // namespace
