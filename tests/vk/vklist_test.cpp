// Record-id lists: refilling id buffers from id files, bitmaps, the all-ids
// list of a domain and key ranges; the union of an OR group; sorted merges;
// compressing record-specific lists; the chunked readers of the earlier list.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlsignal.h"
#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vkfind.h"

namespace {

using vk::fbuf;
using vk::vkf;

constexpr int kId = 23;
constexpr int kSlots = 64;

class IdLists : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::write_base(at("l"), vktest::find_base_spec(1));
    ASSERT_EQ(vktest::open_base(at("l"), kId), 0);
    vkf_reset();
    vkf.olcb = vk_lcb_of(ilcb_link(kId));
    ASSERT_NE(vkf.olcb, nullptr);
    int16_t* files[5] = {&vkf.olcb->id_file[0], &vkf.olcb->id_file[1], &vkf.olcb->id_file[2],
                         &vkf.olcb->new_id_file, &vkf.olcb->work_id_file};
    for (int16_t* f : files) *f = static_cast<int16_t>(temp_idfile());
    vkf.treenum = 1;
    vk::_vorqual = 3;
    ASSERT_EQ(open_tree(1), 0);
    layout(24, 600);
  }
  void TearDown() override {
    vkf_reset();
    vktest::close_open_bases();
    // The kernel's key mode and scan options are process-wide.
    vk::_vorqual = 0;
    vk::qvl_status[0] = 0;
  }

  // Word stack at the start of fbuf, per-word arrays after it, buffers of
  // `bufsize` + 1 slots from entry 16384.
  void layout(int wslgth, int bufsize) {
    vkf.wslgth = wslgth;
    vkf.wdstack = reinterpret_cast<uint16_t*>(fbuf);
    vkf.idaddr0 = reinterpret_cast<void**>(fbuf + 8192);
    vkf.idaddr = vkf.idaddr0;
    vkf.idbase = vkf.idaddr0 + kSlots;
    vkf.idlim = vkf.idaddr0 + 2 * kSlots;
    vkf.bufsize = bufsize;
    for (int i = 0; i < kSlots; ++i) {
      vkf.idbase[i] = fbuf + 16384 + static_cast<long>(i) * (bufsize + 1);
      vkf.idaddr0[i] = vkf.idbase[i];
      vkf.idlim[i] = vkf.idbase[i];
    }
    static int counts[8];
    vkf.wdcounts = counts;
    vkf.wdcount = counts + 1;
  }
  uint8_t* key_area(int i) {
    return reinterpret_cast<uint8_t*>(vkf.wdstack + static_cast<long>(i) * vkf.wslgth + 2);
  }
  void set_word(int i, const void* src, size_t n) {
    std::memset(vkf.wdstack + static_cast<long>(i) * vkf.wslgth, 0,
                static_cast<size_t>(vkf.wslgth) * 2);
    std::memcpy(key_area(i), src, n);
  }
  void file_word(int i, int fd, uint32_t count) {
    vkf_src s{};
    s.kind = VKF_SRC_FILE;
    s.file = static_cast<int16_t>(fd);
    s.count = count;
    set_word(i, &s, sizeof s);
  }
  // Word i as the list of all ids of the domain.
  void allids_word(int i) {
    vkf_allids a{};
    a.kind = VKF_SRC_ALLIDS;
    set_word(i, &a, sizeof a);
  }
  // Refills word i; the ids delivered (4-byte or 8-byte entries).
  std::vector<int64_t> fetch(int i, int* rc = nullptr) {
    vkf.wd_index = i;
    vkf.word = key_area(i);
    int r = fetch_ids();
    if (rc) *rc = r;
    std::vector<int64_t> out;
    int es = vkf.rec_specific ? 8 : 4;
    auto* p = static_cast<uint8_t*>(vkf.idbase[i]);
    for (int k = 0; k < vkf.idcount; ++k) {
      if (es == 8) {
        int64_t v;
        std::memcpy(&v, p + 8 * k, 8);
        out.push_back(v);
      } else {
        uint32_t v;
        std::memcpy(&v, p + 4 * k, 4);
        out.push_back(v);
      }
    }
    std::vector<uint8_t> zero(static_cast<size_t>(es), 0);
    EXPECT_EQ(std::memcmp(vkf.idlim[i], zero.data(), static_cast<size_t>(es)), 0)
        << "the buffer ends with an all-zero entry";
    EXPECT_EQ(vkf.idlim[i], p + static_cast<long>(vkf.idcount) * es);
    return out;
  }
  std::vector<int64_t> drain(int i) {
    std::vector<int64_t> all;
    for (int guard = 0; guard < 10000; ++guard) {
      int rc = 0;
      auto got = fetch(i, &rc);
      EXPECT_EQ(rc, 0);
      if (rc || got.empty()) break;
      all.insert(all.end(), got.begin(), got.end());
    }
    return all;
  }
  int temp_with(const void* data, size_t n) {
    int fd = temp_idfile();
    EXPECT_GT(fd, 0);
    EXPECT_EQ(vkf_write_exact(fd, data, 0, static_cast<long>(n)), 0);
    return fd;
  }
};

std::vector<uint32_t> ascending(uint32_t first, uint32_t step, int n) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * static_cast<uint32_t>(i));
  return v;
}

TEST_F(IdLists, IdFileIsReadInWholeChunks) {
  struct {
    bool rs;
    int count, bufsize;
    std::vector<int> chunks;
  } cases[] = {
      {false, 3000, 700, {1024, 1024, 952}},  // capacity 1398, rounded to 1024
      {true, 1500, 700, {512, 512, 476}},     // capacity 699, rounded to 512
      {false, 100, 700, {100}},
  };
  for (auto& c : cases) {
    vkf.rec_specific = c.rs;
    layout(24, c.bufsize);
    std::vector<int64_t> want;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < c.count; ++i) {
      int64_t v = c.rs ? vkf_rs(static_cast<uint32_t>(i / 3 + 1), static_cast<uint32_t>(i + 1))
                       : static_cast<int64_t>(2 * i + 1);
      want.push_back(v);
      size_t es = c.rs ? 8 : 4;
      size_t at = bytes.size();
      bytes.resize(at + es);
      if (c.rs)
        std::memcpy(&bytes[at], &v, 8);
      else {
        uint32_t u = static_cast<uint32_t>(v);
        std::memcpy(&bytes[at], &u, 4);
      }
    }
    int fd = temp_with(bytes.data(), bytes.size());
    file_word(0, fd, static_cast<uint32_t>(c.count));
    std::vector<int64_t> all;
    for (int expect : c.chunks) {
      auto got = fetch(0);
      EXPECT_EQ(static_cast<int>(got.size()), expect) << c.count;
      all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(all, want);
    EXPECT_TRUE(fetch(0).empty()) << "the source is exhausted";
    close(fd);
  }
}

TEST_F(IdLists, ShortIdFileFailsInsteadOfDeliveringStaleIds) {
  std::vector<uint32_t> ids = ascending(1, 1, 10);
  int fd = temp_with(ids.data(), ids.size() * 4);
  file_word(0, fd, 50);  // the count claims more than the file holds
  int rc = 0;
  auto got = fetch(0, &rc);
  EXPECT_EQ(rc, 252);
  EXPECT_TRUE(got.empty());
  close(fd);
}

TEST_F(IdLists, BitmapBitsBecomeIds) {
  // Bits 0 and 33 are ids 1 and 34.
  uint32_t map[4] = {1u, 2u, 0, 0};
  int fd = temp_with(map, sizeof map);
  vkf_src s{};
  s.kind = VKF_SRC_BITMAP;
  s.file = static_cast<int16_t>(fd);
  s.count = sizeof map;
  set_word(0, &s, sizeof s);
  EXPECT_EQ(fetch(0), (std::vector<int64_t>{1, 34}));
  EXPECT_TRUE(fetch(0).empty());
  s.file = 0;
  s.map = map;
  set_word(1, &s, sizeof s);
  EXPECT_EQ(fetch(1), (std::vector<int64_t>{1, 34}));
  close(fd);
}

TEST_F(IdLists, LargeBitmapRefillsWithoutLosingIds) {
  const uint32_t bytes = 40000;
  std::vector<uint32_t> map(bytes / 4, 0);
  std::vector<int64_t> want;
  for (uint32_t id = 1; id <= bytes * 8; id += 7) {
    vkf_bit_set(map.data(), id);
    want.push_back(id);
  }
  for (bool in_file : {true, false}) {
    layout(24, 300);
    int fd = in_file ? temp_with(map.data(), bytes) : 0;
    vkf_src s{};
    s.kind = VKF_SRC_BITMAP;
    s.file = static_cast<int16_t>(fd);
    s.count = bytes;
    s.map = in_file ? nullptr : map.data();
    set_word(0, &s, sizeof s);
    EXPECT_EQ(drain(0), want) << (in_file ? "file" : "memory");
    if (fd) close(fd);
  }
}

TEST_F(IdLists, AllIdsOfADomainSkipFreeIdsAndAddUsedOnes) {
  // Next-id mark 6, free id 3, used id 9: 1, 2, 4, 5, 9.
  ASSERT_EQ(vktest::put_keys(kId, 1,
                             {vktest::allids_key(1, 6), vktest::allids_key(0, 3),
                              vktest::allids_key(2, 9)}),
            0);
  vk::_vorqual = 3;
  ASSERT_EQ(open_tree(1), 0);
  allids_word(0);
  EXPECT_EQ(drain(0), (std::vector<int64_t>{1, 2, 4, 5, 9}));
}

TEST_F(IdLists, AllIdsListLongerThanOneLoad) {
  // 1500 used ids above the mark need two loads of 1024 keys.
  std::vector<std::vector<uint8_t>> keys = {vktest::allids_key(1, 3)};
  std::vector<int64_t> want = {1, 2};
  for (uint32_t i = 0; i < 1500; ++i) {
    keys.push_back(vktest::allids_key(2, 10 + 2 * i));
    want.push_back(10 + 2 * i);
  }
  ASSERT_EQ(vktest::put_keys(kId, 1, keys), 0);
  vk::_vorqual = 3;
  ASSERT_EQ(open_tree(1), 0);
  layout(24, 200);
  allids_word(0);
  EXPECT_EQ(drain(0), want);
}

TEST_F(IdLists, AbandonedAllIdsSourceIsFreedByTheCleanUp) {
  // A find that stops before the source is used up (an AND that ran out
  // elsewhere) leaves its key list to the clean-up; the leak checker of the
  // sanitizer build sees any list left behind.
  ASSERT_EQ(vktest::put_keys(kId, 1, {vktest::allids_key(1, 5000)}), 0);
  vk::_vorqual = 3;
  ASSERT_EQ(open_tree(1), 0);
  layout(24, 20);
  allids_word(0);
  EXPECT_EQ(fetch(0).size(), 38u);
  vkf_allids now;
  std::memcpy(&now, key_area(0), sizeof now);
  EXPECT_NE(now.keys, nullptr);
  vkf_release_lists();
}

TEST_F(IdLists, KeyRangesOfTwoWordsInterleave) {
  std::vector<std::vector<uint8_t>> keys;
  for (uint32_t i = 1; i <= 250; ++i) keys.push_back(vktest::kw_key(1, "WORD", i * 3));
  for (uint32_t i = 1; i <= 90; ++i) keys.push_back(vktest::kw_key(1, "WORK", i * 5));
  keys.push_back(vktest::kw_key(1, "WORE", 1));
  ASSERT_EQ(vktest::put_keys(kId, 1, keys), 0);
  vk::_vorqual = 3;
  ASSERT_EQ(open_tree(1), 0);
  layout(24, 30);  // 58 ids per refill
  auto a = vktest::kw_key(1, "WORD", 0), b = vktest::kw_key(1, "WORK", 0);
  set_word(0, a.data(), a.size());
  set_word(1, b.data(), b.size());
  std::vector<int64_t> got_a, got_b;
  for (int round = 0; round < 20; ++round) {
    auto x = fetch(0), y = fetch(1);
    got_a.insert(got_a.end(), x.begin(), x.end());
    got_b.insert(got_b.end(), y.begin(), y.end());
  }
  std::vector<int64_t> want_a, want_b;
  for (int64_t i = 1; i <= 250; ++i) want_a.push_back(i * 3);
  for (int64_t i = 1; i <= 90; ++i) want_b.push_back(i * 5);
  EXPECT_EQ(got_a, want_a);
  EXPECT_EQ(got_b, want_b);
}

TEST_F(IdLists, RecordSpecificKeysGiveParentInTheHighHalf) {
  std::vector<std::vector<uint8_t>> keys;
  std::vector<int64_t> want;
  for (uint32_t pid = 1; pid <= 40; ++pid)
    for (uint32_t cid = 1; cid <= 3; ++cid) {
      keys.push_back(vktest::kw_key(1, "RS", pid, &cid));
      want.push_back(vkf_rs(pid, cid));
    }
  ASSERT_EQ(vktest::put_keys(kId, 1, keys), 0);
  vk::_vorqual = 3;
  ASSERT_EQ(open_tree(1), 0);
  vkf.rec_specific = 1;
  vkf.idlgth = 8;
  layout(24, 50);
  uint32_t zero = 0;
  auto start = vktest::kw_key(1, "RS", 0, &zero);
  set_word(0, start.data(), start.size());
  EXPECT_EQ(drain(0), want) << "ascending as 64-bit values: by parent, then child";
}

TEST_F(IdLists, BitmapScanRefusesAnIdBeyondTheBitmap) {
  ASSERT_EQ(vktest::put_keys(kId, 1, {vktest::kw_key(1, "BIG", 5), vktest::kw_key(1, "BIG", 70000)}),
            0);
  vk::_vorqual = 3;
  ASSERT_EQ(open_tree(1), 0);
  std::vector<uint32_t> map(65536 / 32, 0);
  auto key = vktest::kw_key(1, "BIG", 0);
  vk::qvl_status[0] = 2;
  int count = 65536;  // the bitmap's size in ids
  EXPECT_EQ(getkeys(key[0], key.data(), 36, key.data(), map.data(), &count), 248);
  vk::qvl_status[0] = 2;
  count = 0;  // no size given: the caller vouches for the room
  std::vector<uint32_t> big(131072 / 32, 0);
  EXPECT_EQ(getkeys(key[0], key.data(), 36, key.data(), big.data(), &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(vkf_bit_test(big.data(), 70000));
}

TEST_F(IdLists, PendingInterruptLeavesTheFetch) {
  std::vector<uint32_t> ids = ascending(1, 1, 4);
  int fd = temp_with(ids.data(), 16);
  file_word(0, fd, 4);
  dltest::in_child([&] {
    dl_sig_create_signal_thread();  // a forked child starts without one
    ASSERT_EQ(dl_sys_arm_interrupt(), 0);
    kill(getpid(), SIGINT);
    for (int i = 0; i < 200 && dl_sys_poll_interrupt(0) == 0; ++i) usleep(5000);
    vkf.wd_index = 0;
    vkf.word = key_area(0);
    EXPECT_THROW(fetch_ids(), vkf_interrupted);
    dl_sys_disarm_interrupt();
  });
  close(fd);
}

TEST_F(IdLists, OrGroupUnionIsUniqueAscendingAndDropsExhaustedWords) {
  std::vector<std::vector<uint32_t>> lists = {
      ascending(1, 3, 400),   // 1, 4, 7 ...
      ascending(1, 2, 300),   // 1, 3, 5 ...
      {5, 6, 7},              // exhausted early
  };
  std::set<int64_t> want;
  std::vector<int> fds;
  for (size_t w = 0; w < lists.size(); ++w) {
    for (uint32_t id : lists[w]) want.insert(id);
    fds.push_back(temp_with(lists[w].data(), lists[w].size() * 4));
    file_word(static_cast<int>(w), fds.back(), static_cast<uint32_t>(lists[w].size()));
  }
  layout(24, 40);
  vkf.wd_count = 3;
  vkf.wdcounts[0] = 1;
  vkf.wdcounts[1] = 3;
  vkf.wdcount = vkf.wdcounts + 1;
  vkf.idaddr = vkf.idaddr0;
  std::vector<int64_t> got;
  for (int guard = 0; guard < 5000; ++guard) {
    uint32_t slot = 0;
    ASSERT_EQ(get_id(&slot, 0), 0);
    if (slot == VKF_CHUNK_MARK) break;
    got.push_back(slot);
  }
  EXPECT_EQ(got, std::vector<int64_t>(want.begin(), want.end()));
  EXPECT_EQ(vkf.wd_count, 0) << "every exhausted word left the stack";
  EXPECT_EQ(vkf.wdcounts[0], 0) << "a used-up first group ends the combination";
  for (int fd : fds) close(fd);
}

TEST_F(IdLists, FailedRefillEndsTheGroupWithItsCode) {
  std::vector<uint32_t> ids = ascending(1, 1, 4);
  int fd = temp_with(ids.data(), 16);
  file_word(0, fd, 400);
  vkf.wd_count = 1;
  vkf.wdcounts[0] = 1;
  vkf.wdcounts[1] = 1;
  vkf.wdcount = vkf.wdcounts + 1;
  uint32_t slot = 0;
  EXPECT_EQ(get_id(&slot, 0), 252);
  EXPECT_EQ(slot, VKF_CHUNK_MARK);
  EXPECT_EQ(vkf.wdcounts[0], 0);
  close(fd);
}

TEST(SortedMerge, ForwardAndBackward) {
  struct {
    std::vector<uint32_t> nw, old, want;
  } cases[] = {
      {{2, 4, 6}, {1, 4, 5, 9}, {1, 2, 4, 5, 6, 9}},
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {{}, {7, 8}, {7, 8}},
      {{10, 11}, {}, {10, 11}},
  };
  for (auto& c : cases) {
    vkf.rec_specific = 0;
    // Forward: the target lies below the old list.
    std::vector<uint32_t> area(64, 0);
    uint32_t* old = area.data() + 32;
    std::copy(c.old.begin(), c.old.end(), old);
    int count = static_cast<int>(c.old.size());
    auto* out = static_cast<uint32_t*>(merge(c.nw.data(), static_cast<int>(c.nw.size()), old,
                                             &count, area.data(), 16));
    EXPECT_EQ(std::vector<uint32_t>(out, out + count), c.want);
    // Backward: the old list lies inside the target, the top slot stays free.
    std::vector<uint32_t> tgt(32, 0xAAAAAAAAu);
    uint32_t* old2 = tgt.data() + 4;
    std::copy(c.old.begin(), c.old.end(), old2);
    count = static_cast<int>(c.old.size());
    out = static_cast<uint32_t*>(
        merge(c.nw.data(), static_cast<int>(c.nw.size()), old2, &count, tgt.data(), 32));
    EXPECT_EQ(std::vector<uint32_t>(out, out + count), c.want);
    EXPECT_EQ(out + count, tgt.data() + 31);
    EXPECT_EQ(tgt[31], 0xAAAAAAAAu);
  }
  // Record-specific entries compare as signed 64-bit values.
  vkf.rec_specific = 1;
  std::vector<int64_t> nw = {vkf_rs(0, 5), vkf_rs(2, 1)}, old(16, 0);
  old[8] = vkf_rs(1, 9);
  old[9] = vkf_rs(2, 1);
  int count = 2;
  std::vector<int64_t> target(8, 0);
  auto* out = static_cast<int64_t*>(merge(nw.data(), 2, old.data() + 8, &count, target.data(), 8));
  EXPECT_EQ(std::vector<int64_t>(out, out + count),
            (std::vector<int64_t>{vkf_rs(0, 5), vkf_rs(1, 9), vkf_rs(2, 1)}));
  vkf.rec_specific = 0;
}

TEST_F(IdLists, MergeOfManyWordsEqualsMergeOfFew) {
  // The same ids spread over 4 or over 12 words merge to the same file.
  std::vector<uint32_t> all;
  for (uint32_t i = 1; i <= 20000; ++i)
    if (i % 3 == 0 || i % 7 == 0) all.push_back(i);
  std::vector<std::vector<uint8_t>> results;
  for (int words : {4, 12}) {
    layout(24, 200);
    std::vector<int> fds;
    for (int w = 0; w < words; ++w) {
      std::vector<uint32_t> part;
      for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % static_cast<size_t>(words)) == w || i % 5 == 0) part.push_back(all[i]);
      fds.push_back(temp_with(part.data(), part.size() * 4));
      file_word(w, fds.back(), static_cast<uint32_t>(part.size()));
      vkf.idaddr0[w] = vkf.idlim[w] = vkf.idbase[w];
    }
    uint64_t out_area[4097 + 1];
    vkf.outids = out_area + 1;
    vkf.wd_index = words;
    vkf.recnum = 0;
    vkf.wdcounts[1] = words;
    ASSERT_EQ(merge_ids(), 0);
    EXPECT_EQ(vkf.recnum, static_cast<int32_t>(all.size()));
    std::vector<uint8_t> back(all.size() * 4);
    ASSERT_EQ(vkf_read_exact(vkf.olcb->work_id_file, back.data(), 0, static_cast<long>(back.size())), 0);
    results.push_back(back);
    for (int fd : fds) close(fd);
  }
  EXPECT_EQ(results[0], results[1]);
  std::vector<uint32_t> got(all.size());
  std::memcpy(got.data(), results[0].data(), results[0].size());
  EXPECT_EQ(got, all);
}

TEST_F(IdLists, SingleRangeMergeCountsDistinctParents) {
  vkf.rec_specific = 1;
  vkf.single_range = 1;
  vkf.done = 1;
  std::vector<int64_t> a = {vkf_rs(0, 2), vkf_rs(4, 1), vkf_rs(4, 3), vkf_rs(9, 1)};
  std::vector<int64_t> b = {vkf_rs(4, 2), vkf_rs(11, 5)};
  int fa = temp_with(a.data(), a.size() * 8), fb = temp_with(b.data(), b.size() * 8);
  layout(24, 100);
  file_word(0, fa, 4);
  file_word(1, fb, 2);
  uint64_t out_area[4097 + 1];
  vkf.outids = out_area + 1;
  vkf.wd_index = 2;
  ASSERT_EQ(merge_ids(), 0);
  EXPECT_EQ(vkf.recnum, 6);
  EXPECT_EQ(vkf.rc_count, 3) << "parents 4, 9 and 11";
  EXPECT_EQ(vkf.orphans, 2) << "an entry with parent 0";
  close(fa);
  close(fb);
}

TEST_F(IdLists, CompressKeepsEachParentOnce) {
  std::vector<int64_t> rs = {vkf_rs(0, 4), vkf_rs(5, 1), vkf_rs(5, 2), vkf_rs(7, 1)};
  // And a long list across several read chunks.
  for (uint32_t p = 8; p < 9000; ++p) {
    rs.push_back(vkf_rs(p, 1));
    rs.push_back(vkf_rs(p, 2));
  }
  vk_lcb* l = vkf.olcb;
  ASSERT_EQ(vkf_write_exact(l->id_file[VKF_CUR], rs.data(), 0, static_cast<long>(rs.size() * 8)), 0);
  l->idcount[VKF_CUR] = static_cast<int32_t>(rs.size());
  ASSERT_EQ(compress_ids(), 0);
  std::vector<uint32_t> want = {5, 7};
  for (uint32_t p = 8; p < 9000; ++p) want.push_back(p);
  EXPECT_EQ(vkf.qcount, static_cast<int32_t>(want.size()));
  std::vector<uint32_t> got(want.size());
  ASSERT_EQ(vkf_read_exact(l->new_id_file, got.data(), 0, static_cast<long>(got.size() * 4)), 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(vkf.orphans, 2);
  // A current list shorter than its count fails with 250.
  l->idcount[VKF_CUR] = static_cast<int32_t>(rs.size() + 100);
  EXPECT_EQ(compress_ids(), 250);
}

TEST(CompressBuffer, InPlaceAcrossCalls) {
  uint64_t area[8] = {0};
  auto* buf = reinterpret_cast<int64_t*>(area + 1);
  buf[0] = vkf_rs(5, 1);
  buf[1] = vkf_rs(5, 2);
  buf[2] = vkf_rs(7, 1);
  auto* end = static_cast<uint32_t*>(compress_idbuf(buf, buf + 3, 1));
  auto* ids = reinterpret_cast<uint32_t*>(buf);
  EXPECT_EQ(std::vector<uint32_t>(ids, end), (std::vector<uint32_t>{5, 7}));
  // The next call continues after parent 7.
  buf[0] = vkf_rs(7, 3);
  buf[1] = vkf_rs(8, 1);
  end = static_cast<uint32_t*>(compress_idbuf(buf, buf + 2, 0));
  EXPECT_EQ(std::vector<uint32_t>(ids, end), (std::vector<uint32_t>{8}));
}

TEST_F(IdLists, EarlierListChunksEndWithChunkAndEndMarks) {
  struct {
    bool rs;
    int count;
    std::vector<int> chunks;
  } cases[] = {{false, 10000, {8192, 1808}}, {true, 5000, {4096, 904}}};
  for (auto& c : cases) {
    vk_lcb* l = vkf.olcb;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < c.count; ++i) {
      if (c.rs) {
        int64_t v = vkf_rs(static_cast<uint32_t>(i + 1), 1);
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8);
      } else {
        uint32_t v = static_cast<uint32_t>(i + 1);
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
      }
    }
    ASSERT_EQ(vkf_write_exact(l->id_file[VKF_CUR], bytes.data(), 0, static_cast<long>(bytes.size())), 0);
    l->idcount[VKF_CUR] = c.count;
    l->list_form[VKF_CUR] = c.count;
    vkf.c_count = &l->idcount[VKF_CUR];
    vkf.c_file = l->id_file[VKF_CUR];
    vkf.prev_table = c.rs ? -1 : 1;
    vkf.ocount = 0;
    vkf.samelist = 1;
    vkf.pbuf = fbuf + 30000;
    std::memset(vkf.rs_id, 0, sizeof vkf.rs_id);
    int first = 1;
    for (size_t k = 0; k < c.chunks.size(); ++k) {
      auto* p = static_cast<uint8_t*>(get_and_ids());
      ASSERT_NE(p, nullptr);
      int es = c.rs ? 8 : 4;
      EXPECT_EQ(static_cast<uint8_t*>(vkf.limit) - p, static_cast<long>(c.chunks[k]) * es);
      uint32_t mark;
      std::memcpy(&mark, static_cast<uint8_t*>(vkf.limit) + (c.rs ? 4 : 0), 4);
      EXPECT_EQ(mark, k + 1 == c.chunks.size() ? VKF_END_MARK : VKF_CHUNK_MARK);
      uint32_t id;
      std::memcpy(&id, p + (c.rs ? 4 : 0), 4);
      EXPECT_EQ(id, static_cast<uint32_t>(first));
      first += c.chunks[k];
    }
  }
}

TEST_F(IdLists, EarlierBitmapListIsReadAsIds) {
  vk_lcb* l = vkf.olcb;
  std::vector<uint32_t> map(4096, 0);  // 16384 bytes: two reads
  std::vector<uint32_t> want;
  for (uint32_t id = 5; id <= 4096 * 32; id += 11) {
    vkf_bit_set(map.data(), id);
    want.push_back(id);
  }
  ASSERT_EQ(vkf_write_exact(l->id_file[VKF_CUR], map.data(), 0, 16384), 0);
  l->idcount[VKF_CUR] = static_cast<int32_t>(want.size());
  l->list_form[VKF_CUR] = -16384;
  vkf.c_count = &l->idcount[VKF_CUR];
  vkf.c_file = l->id_file[VKF_CUR];
  vkf.prev_table = 1;
  vkf.ocount = 0;
  std::vector<uint32_t> got;
  std::vector<uint32_t> buf(8192 + 64);
  for (int guard = 0; guard < 100; ++guard) {
    auto* p = static_cast<uint32_t*>(get_or_ids(buf.data()));
    ASSERT_NE(p, nullptr);
    auto* lim = static_cast<uint32_t*>(vkf.limit);
    got.insert(got.end(), p, lim);
    if (*lim == VKF_END_MARK) break;
    EXPECT_EQ(*lim, VKF_CHUNK_MARK);
  }
  EXPECT_EQ(got, want);
  // A bitmap file shorter than its length fails with 258.
  ASSERT_EQ(ftruncate(l->id_file[VKF_CUR], 1000), 0);
  vkf.ocount = 0;
  EXPECT_EQ(get_or_ids(buf.data()), nullptr);
  EXPECT_EQ(vk::ostatus[0], 258);
}

}  // namespace
