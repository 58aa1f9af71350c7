// Index base files: stored form of entries, hashes, byte order, root-header
// access, id files and byte access to tree files.
#include "vkbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures/dlchild.h"
#include "vk/vkroot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An expanded key: header (length, text end, owner 0 0), text, suffix.
Bytes make_key(const std::string& text, const Bytes& suffix) {
  Bytes k(4);
  k.insert(k.end(), text.begin(), text.end());
  k.insert(k.end(), suffix.begin(), suffix.end());
  k[0] = static_cast<uint8_t>(k.size());
  k[1] = static_cast<uint8_t>(4 + text.size());
  return k;
}

Bytes compress(const Bytes& key, const Bytes* prev, int lvl) {
  uint8_t out[600];
  uint8_t* end = vk_compress_entry(key.data(), prev ? prev->data() : nullptr, lvl, out);
  return Bytes(out, end);
}

// Expands a stored entry placed in a zeroed block-sized buffer.
Bytes expand(const Bytes& stored, bool first, int lvl, const Bytes& prev, int* dups = nullptr,
             size_t* used = nullptr) {
  std::vector<uint8_t> block(VK_BLOCK_SIZE, 0);
  std::copy(stored.begin(), stored.end(), block.begin());
  uint8_t key[VK_KEYBUF_SIZE] = {0};
  std::copy(prev.begin(), prev.end(), key);
  int pfx = 0, d = 0;
  const uint8_t* next = vk_expand_entry(block.data(), first, lvl, key, &pfx, &d);
  if (dups) *dups = d;
  if (used) *used = static_cast<size_t>(next - block.data());
  return Bytes(key, key + vk_entry_length(key, lvl));
}

TEST(StoredEntries, BlankRunsOf32And33TakeOneAndTwoCountBytes) {
  struct Case {
    int blanks;
    Bytes run;
  } cases[] = {{1, {1}}, {32, {32}}, {33, {0, 33}}, {200, {0, 200}}};
  for (const auto& c : cases) {
    Bytes key = make_key("A" + std::string(c.blanks, ' ') + "B", {0, 0, 0, 7});
    Bytes want = {key[0], key[1], 0, 0, 'A'};
    want.insert(want.end(), c.run.begin(), c.run.end());
    want.push_back('B');
    // The record id 00 00 00 07 follows the text verbatim.
    want.insert(want.end(), {0, 0, 0, 7});
    Bytes got = compress(key, nullptr, 1);
    EXPECT_EQ(got, want) << c.blanks << " blanks";
    EXPECT_EQ(expand(got, true, 1, {}), key) << c.blanks << " blanks";
  }
}

TEST(StoredEntries, TrailingBlanksTakeInTheZeroBytesOfTheRecordId) {
  Bytes key = make_key("AB  ", {0, 0, 1, 2});
  Bytes got = compress(key, nullptr, 1);
  Bytes want = {key[0], key[1], 0, 0, 'A', 'B', 4, 1, 2};
  EXPECT_EQ(got, want);
  EXPECT_EQ(expand(got, true, 1, {}), key);
}

TEST(StoredEntries, SharedPrefixIsCountedAgainstThePreviousEntry) {
  Bytes a = make_key("SMITH", {0, 0, 0, 1});
  Bytes b = make_key("SMITHSON", {0, 0, 0, 2});
  Bytes got = compress(b, &a, 1);
  EXPECT_EQ(got[0], 0);  // the lengths differ: nothing is shared
  Bytes c = make_key("SMYTH", {0, 0, 0, 9});
  got = compress(c, &a, 1);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], 6);  // header and "SM"
  EXPECT_EQ(expand(got, false, 1, a), c);
}

TEST(StoredEntries, DuplicatesByteFollowsTheEntry) {
  Bytes key = make_key("DUPLICATE", {0, 0, 0, 3});
  for (int d : {255, 254, 200}) {
    Bytes stored = compress(key, nullptr, 1);
    size_t entry = stored.size();
    stored.push_back(static_cast<uint8_t>(d));
    int dups = -1;
    size_t used = 0;
    EXPECT_EQ(expand(stored, true, 1, {}, &dups, &used), key);
    EXPECT_EQ(dups, 256 - d);
    EXPECT_EQ(used, entry + 1);
  }
}

TEST(StoredEntries, NonLeafAndHighEntriesRoundTrip) {
  Bytes sep = make_key("KEY ", {0, 0, 0, 5});
  Bytes entry = sep;
  entry.insert(entry.end(), {0, 0, 0x12, 0x34});  // child block, big-endian
  Bytes got = compress(entry, nullptr, 2);
  EXPECT_EQ(expand(got, true, 2, {}), entry);
  Bytes high = {255, 0, 0, 0x56, 0x78};
  Bytes stored = compress(high, &entry, 2);
  EXPECT_EQ(stored[0], 0);  // nothing shared with a 255
  EXPECT_EQ(expand(stored, false, 2, entry), high);
}

TEST(StoredEntries, RandomChainsRoundTripAtEveryLevel) {
  std::mt19937 rng(12345);
  for (int lvl : {1, 2}) {
    Bytes prev;
    for (int i = 0; i < 2000; ++i) {
      int tlen = static_cast<int>(rng() % 60);
      std::string text;
      for (int j = 0; j < tlen; ++j) text += (rng() % 3 == 0) ? ' ' : static_cast<char>('A' + rng() % 4);
      Bytes suffix(rng() % 9);
      for (auto& s : suffix) s = (rng() % 2) ? 0 : static_cast<uint8_t>(rng());
      Bytes key = make_key(text, suffix);
      if (key[0] < VK_KEY_MIN) key = make_key(text + "Z", suffix);
      if (lvl == 2)
        for (int j = 0; j < 4; ++j) key.push_back(static_cast<uint8_t>(rng() % 3));
      bool first = prev.empty();
      Bytes got = compress(key, first ? nullptr : &prev, lvl);
      ASSERT_EQ(expand(got, first, lvl, prev), key) << "entry " << i << " level " << lvl;
      prev = key;
    }
  }
}

TEST(StoredEntries, DamagedEntriesStayInsideTheKeyBuffer) {
  // A run count of zero, runs far beyond the entry length, and an entry at
  // the very end of a caller's block: expansion stops inside the buffers.
  std::vector<Bytes> damaged = {
      {20, 250, 0, 0, 0, 0, 0, 0},
      {254, 254, 0, 0, 0, 255, 0, 255, 0, 255},
      {254, 40, 0, 0, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}};
  for (const auto& d : damaged) {
    int dups = 0;
    size_t used = 0;
    Bytes got = expand(d, true, 1, {}, &dups, &used);
    EXPECT_LE(got.size(), static_cast<size_t>(VK_KEYBUF_SIZE));
  }
  std::vector<uint8_t> block(VK_BLOCK_SIZE, 0x7e);
  uint8_t key[VK_KEYBUF_SIZE];
  int pfx, dups;
  const uint8_t* end = vk_expand_entry_in(block.data() + VK_BLOCK_SIZE - 3,
                                          block.data() + VK_BLOCK_SIZE, false, 2, key, &pfx, &dups);
  EXPECT_GT(end, block.data());
}

TEST(NameHash, MatchesTheRotatedWordSum) {
  struct Case {
    const char* name;
    int hash;
  } cases[] = {{"A", 12},
               {"CUSTOMERS", 56},
               {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 19},
               {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 19}};  // cut at 32
  for (const auto& c : cases) EXPECT_EQ(hash_(c.name), c.hash) << c.name;
  EXPECT_EQ(hash_n("hello world", 11), 2667);
  uint8_t bytes[200];
  for (int i = 0; i < 200; ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(hash_n(bytes, 200), 4062);  // only 128 bytes count
  EXPECT_EQ(hash_n(bytes, 0), 0);
}

TEST(ByteOrder, HelpersReverseFourBytes) {
  uint8_t w[4] = {0x12, 0x34, 0x56, 0x78};
  flip(w);
  uint32_t v;
  std::memcpy(&v, w, 4);
  EXPECT_EQ(v, 0x12345678u);
  flip_4b(w);
  EXPECT_EQ(w[0], 0x12);
  EXPECT_EQ(flip_val(0x11223344u), 0x44332211u);
  uint8_t to[4];
  EXPECT_EQ(copy_4b(to, w), to);
  EXPECT_EQ(to[0], w[3]);
  EXPECT_EQ(to[3], w[0]);
  copy_4b_(to, to);  // overlapping copy reverses in place
  EXPECT_EQ(to[0], w[0]);
}

class RootValue : public dltest::TempDirTest {};

TEST_F(RootValue, OutOfRangeWordsLeaveTheFileUntouched) {
  std::string base = at("rv");
  vktest::write_base(base, {});
  std::string before = dltest::read_file(base + "0000");
  auto bp = vktest::base_param(7, base);
  short data[4] = {1, 2, 3, 4};
  EXPECT_EQ(root_value(bp.data(), 1, 3, 2, data), 2);
  EXPECT_EQ(root_value(bp.data(), 1, 4, 0, data), 1);
  EXPECT_EQ(dltest::read_file(base + "0000"), before);
}

TEST_F(RootValue, WritesAndReadsTheFreeHeaderWords) {
  std::string base = at("rv");
  vktest::RootSpec spec;
  spec.free_words[0] = 11;
  vktest::write_base(base, spec);
  auto bp = vktest::base_param(7, base);
  short data[4] = {0};
  ASSERT_EQ(root_value(bp.data(), 0, 0, 1, data), 0);
  EXPECT_EQ(data[0], 11);
  short w[2] = {-5, 4242};
  ASSERT_EQ(root_value(bp.data(), 1, 2, 2, w), 0);
  short r[4] = {0};
  ASSERT_EQ(root_value(bp.data(), 0, 0, 4, r), 0);
  EXPECT_EQ(r[0], 11);
  EXPECT_EQ(r[2], -5);
  EXPECT_EQ(r[3], 4242);
  EXPECT_EQ(vk::open_dbs, 0);  // the access variant enters no base
}

TEST_F(RootValue, FailedWriteReportsFour) {
  // A root whose writes fail (a full device) answers the write with 4.
  std::string base = at("rv");
  ASSERT_EQ(symlink("/dev/full", (base + "0000").c_str()), 0);
  auto bp = vktest::base_param(7, base);
  short w[1] = {9};
  EXPECT_EQ(root_value(bp.data(), 1, 0, 1, w), 4);
  short r[1] = {5};
  EXPECT_EQ(root_value(bp.data(), 0, 0, 1, r), 0);
  EXPECT_EQ(r[0], 0);
}

class IdFiles : public dltest::TempDirTest {};

TEST_F(IdFiles, EntryCountFollowsTheSizeAndKind) {
  struct Case {
    size_t size;
    int kind;
    int result;  // 1 = a descriptor
    int count;
  } cases[] = {{16, 0, 1, 4},   {0, 0, 1, 0},     {0, 1, 1, 0},    {17, 1, 1, 2},
               {18, 0, 1, -16}, {10, 1, -49, 0},  {9, 0, -50, 0}};
  for (const auto& c : cases) {
    std::string name = at("ids" + std::to_string(c.size) + "_" + std::to_string(c.kind));
    dltest::write_file(name, std::string(c.size, '\x01'));
    int count = 12345;
    int fd = open_idfile(name.c_str(), &count, c.kind);
    if (c.result == 1) {
      ASSERT_GT(fd, 0) << c.size;
      EXPECT_EQ(count, c.count) << c.size;
      EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
      close_file(fd);
    } else {
      EXPECT_EQ(fd, c.result) << c.size;
    }
  }
  int count = 0;
  EXPECT_LT(open_idfile(at("missing").c_str(), &count, 0), 0);
}

TEST_F(IdFiles, TempFileIsPrivateUnlinkedAndHonoursTheUmask) {
  setenv("TMPDIR", dir_.c_str(), 1);
  mode_t old = umask(0077);
  int fd = temp_idfile();
  umask(old);
  ASSERT_GT(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries[3] = {1, 2, 3};
  EXPECT_EQ(write_ids(fd, entries, 0, sizeof entries), 0);
  int back[3] = {0};
  EXPECT_EQ(read_ids(fd, back, 0, sizeof back), 0);
  EXPECT_EQ(back[2], 3);
  close_file(fd);
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++n;
  EXPECT_EQ(n, 0);
  unsetenv("TMPDIR");
}

TEST_F(IdFiles, LargeWritesGoInPiecesAndShortReadsFail) {
  std::string name = at("big");
  int fd = open(name.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GT(fd, 0);
  std::vector<int> ids(50000);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
  ASSERT_EQ(write_ids(fd, ids.data(), 0, static_cast<long>(ids.size() * 4)), 0);
  EXPECT_EQ(seek_idfile(fd, 8), 8);
  int one = 0;
  EXPECT_EQ(read_ids(fd, &one, -1, 4), 0);  // at the current position
  EXPECT_EQ(one, 2);
  EXPECT_EQ(read_ids(fd, &one, 200000 - 2, 4), 1);  // only 2 bytes left
  EXPECT_EQ(read_ids(fd, &one, 199996, 4), 0);
  EXPECT_EQ(one, 49999);
  close(fd);
  EXPECT_EQ(write_ids(-1, ids.data(), 0, 4), 1);
}

}  // namespace
