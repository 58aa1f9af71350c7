// Key range scans: counts, packed keys with continuation, file output, the
// find variant as a list and as a bitmap, and stop key checks.
#include "vkbtree.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vkcheck.h"

namespace {

using vktest::key_of;

std::string word(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "W%05d", i);
  return buf;
}

class Scan : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    std::string p = at("s.tree");
    std::vector<char> name(p.begin(), p.end());
    name.resize(300, 0);
    n_ = vk_tree_open(name.data(), "C");
    ASSERT_GT(n_, 0);
  }
  void TearDown() override { vk_tree_close(n_); }
  // Makes the tree current and runs the scan with an entry shape.
  int scan(int shape, int opts, int startlgth, std::vector<uint8_t> start, int stoplgth,
           std::vector<uint8_t> stop, void* target, int* count) {
    uint8_t buf[300];
    vk_tree_get(n_, 12, 0, buf, buf);
    vk::_vorqual = shape;
    vk::qvl_status[0] = static_cast<int16_t>(opts);
    start.resize(300, 0);
    stop.resize(300, 0);
    return getkeys(startlgth, start.data(), stoplgth, stop.data(), target, count);
  }
  int n_ = 0;
};

TEST_F(Scan, NullCountsTheRangeAndStopKeysAreChecked) {
  for (int i = 0; i < 1500; i++) ASSERT_EQ(vk_tree_put(n_, key_of(word(i), 1).data()), 0);
  char nul[] = "$NULL";
  int count = 0;
  auto start = key_of(word(0), 0), stop = key_of(word(999), 0xffffffff);
  ASSERT_EQ(vk_tree_getkeys(n_, start[0], start.data(), stop[0], stop.data(), nul, &count), 0);
  EXPECT_EQ(count, 1000);
  count = 0;
  ASSERT_EQ(vk_tree_getkeys(n_, 0, start.data(), 0, stop.data(), nul, &count), 0);
  EXPECT_EQ(count, 1500);
  struct {
    std::vector<uint8_t> stop;
    int stoplgth, code;
  } bad[] = {
      {{10, 11, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F'}, 10, -525},
      {{255, 4, 0, 0, 'A'}, 5, -525},
      {key_of("AB", 0), 20, -511},
  };
  for (const auto& b : bad) {
    count = 77;
    auto s = b.stop;
    s.resize(300, 0);
    EXPECT_EQ(vk_tree_getkeys(n_, 0, start.data(), b.stoplgth, s.data(), nul, &count), b.code);
    EXPECT_EQ(count, 0);
  }
}

TEST_F(Scan, PackedKeysFillTheBufferAndContinue) {
  std::vector<std::vector<uint8_t>> keys;
  for (int i = 0; i < 700; i++) {
    // Identifiers that differ only in their last two bytes.
    keys.push_back(key_of("SAMEWORD", 0x00010000u + static_cast<uint32_t>(i) * 7));
    ASSERT_EQ(vk_tree_put(n_, keys.back().data()), 0);
  }
  std::vector<uint8_t> out(300 * 20);
  size_t at_key = 0;
  int startlgth = 0;
  auto start = key_of("SAMEWORD", 0);
  for (int call = 0; call < 3; call++) {
    int count = 300;
    int rc = vk_tree_getkeys(n_, startlgth, start.data(), 0, start.data(), out.data(), &count);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count, call < 2 ? 300 : 100);
    const uint8_t* p = out.data();
    for (int i = 0; i < count; i++, at_key++) {
      ASSERT_EQ(p[0], 16);
      ASSERT_EQ(std::memcmp(p, keys[at_key].data(), 12), 0);
      uint32_t id;
      std::memcpy(&id, p + 12, 4);  // host order
      EXPECT_EQ(id, 0x00010000u + static_cast<uint32_t>(at_key) * 7);
      p += 16;
    }
    startlgth = -3;
  }
  EXPECT_EQ(at_key, keys.size());
}

TEST_F(Scan, RecordsOfAShapeGoToAFile) {
  for (int i = 0; i < 3000; i++) ASSERT_EQ(vk_tree_put(n_, key_of(word(i), static_cast<uint32_t>(i)).data()), 0);
  std::string file = at("out.bin");
  int count = 0;
  auto start = key_of(word(0), 0), stop = key_of(word(2999), 0xffffffff);
  ASSERT_EQ(scan(9, 0, start[0], start, stop[0], stop, file.data(), &count), 0);
  EXPECT_EQ(count, 3000);
  std::string bytes = dltest::read_file(file);
  ASSERT_EQ(bytes.size(), 3000u * 4);
  for (int i = 0; i < 3000; i += 499) {
    uint32_t id;
    std::memcpy(&id, bytes.data() + i * 4, 4);
    EXPECT_EQ(id, static_cast<uint32_t>(i));
  }
  // Shape 0 into a buffer: the key without its header, the id in host order.
  std::vector<uint8_t> out(16 * 10);
  count = 10;
  ASSERT_EQ(scan(0, 0, start[0], start, stop[0], stop, out.data(), &count), 0);
  EXPECT_EQ(count, 10);
  // Records of 10 bytes: 6 text bytes and the id.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 10, 6), word(1));
  uint32_t id;
  std::memcpy(&id, out.data() + 10 + 6, 4);
  EXPECT_EQ(id, 1u);
  std::string nowhere = at("no/such/dir/out");
  count = 0;
  EXPECT_EQ(scan(9, 0, start[0], start, stop[0], stop, nowhere.data(), &count), 550);
}

TEST_F(Scan, FindListContinuesAndBitmapCountsNewBits) {
  for (int i = 1; i <= 250; i++) ASSERT_EQ(vk_tree_put(n_, key_of("KEYWORD", static_cast<uint32_t>(i * 3)).data()), 0);
  ASSERT_EQ(vk_tree_put(n_, key_of("KEYWORE", 1).data()), 0);
  auto start = key_of("KEYWORD", 0);
  std::vector<uint32_t> ids(100);
  int want[] = {100, 100, 50};
  int startlgth = 11, total = 0;
  for (int call = 0; call < 3; call++) {
    int count = 100;
    ASSERT_EQ(scan(3, 0, startlgth, start, 11, start, ids.data(), &count), 0);
    EXPECT_EQ(count, want[call]);
    EXPECT_EQ(vk::ostatus[1], call == 2 ? 1 : 0) << call;
    for (int i = 0; i < count; i++) EXPECT_EQ(ids[static_cast<size_t>(i)], static_cast<uint32_t>((total + i + 1) * 3));
    total += count;
    startlgth = -3;
  }
  std::vector<uint32_t> bitmap(64, 0);
  int count = 0;
  ASSERT_EQ(scan(3, 2, 11, start, 11, start, bitmap.data(), &count), 0);
  EXPECT_EQ(count, 250);
  EXPECT_TRUE(bitmap[0] & (1u << 2));  // id 3 is bit 2
  count = 0;
  ASSERT_EQ(scan(3, 2, 11, start, 11, start, bitmap.data(), &count), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
