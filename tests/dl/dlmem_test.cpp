// Memory handles: creation, allocation, blocks, the registry with its
// trackers, clearing, deleting and the exit handler.

#include "dlmem.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmsg.h"
#include "vorqual/dlmsgno.h"

namespace {

#define NEW_HANDLE(opts, tag) dl_mem_inew_handle((opts), (tag), __FILE__, __LINE__)

dl_mem_handle* handle_of(int hid) {
  dl_mem_handle* h = nullptr;
  return dl_mem_get_handle(hid, &h, 0, "test", __FILE__, __LINE__) == 0 ? h : nullptr;
}

// Runs `body` in a forked child; the child's exit code is the result.
int in_child(int (*body)()) {
  pid_t pid = fork();
  if (pid == 0) std::_Exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Frees into handle 3 when the test binary's static objects are destroyed,
// which is after the memory manager's exit handler has run.
struct LateFree {
  void* ptr = nullptr;
  ~LateFree() { dl_mem_ifree(DL_MEM_OVHD_HANDLE, ptr, __FILE__, __LINE__); }
} Late_free;

// ---- A fresh process ----

// Runs only as the child of FirstAllocationCreatesHandlesOneToThree.
TEST(MemFreshChild, HandlesOfAFreshProcess) {
  if (!std::getenv("DL_MEM_TEST_FRESH")) GTEST_SKIP() << "runs in its own process";
  for (int hid = 1; hid <= 3; ++hid) EXPECT_EQ(handle_of(hid), nullptr) << hid;
  void* p = dl_mem_imalloc(DL_MEM_DATA_HANDLE, 16, 0, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  for (int hid = 1; hid <= 3; ++hid) ASSERT_NE(handle_of(hid), nullptr) << hid;
  EXPECT_EQ(handle_of(1)->type, 'O');
  EXPECT_EQ(handle_of(1)->autofree, 'a');
  EXPECT_EQ(handle_of(2)->type, 'D');
  EXPECT_EQ(handle_of(2)->autofree, 0);
  EXPECT_EQ(handle_of(3)->type, 'O');
  int hid = NEW_HANDLE("", nullptr);
  EXPECT_EQ(hid, 4);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

// Runs this test binary again with one test selected and `env` set, so that
// the test starts in a fresh process; its output goes to *out.
int run_self(const char* filter, const char* env, std::string* out) {
  std::vector<std::string> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(std::string(env) + "=1");
  dltest::ChildResult r = dltest::run_child(
      "/proc/self/exe", {"dl_tests", std::string("--gtest_filter=") + filter}, envp);
  *out = r.out;
  if (r.status == -1) return -1;
  return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 128 + WTERMSIG(r.status);
}

TEST(MemFreshProcess, FirstAllocationCreatesHandlesOneToThree) {
  std::string out;
  EXPECT_EQ(run_self("MemFreshChild.*", "DL_MEM_TEST_FRESH", &out), 0) << out;
  EXPECT_NE(out.find("[       OK ] MemFreshChild.HandlesOfAFreshProcess"), std::string::npos)
      << out;
}

// ---- Handles and options ----

TEST(MemHandles, OptionsSetTypeBlocksAndLock) {
  int hid = NEW_HANDLE("O A MULTITHREAD B BLOCKSIZE=6500 BLOCKINIT=0 BLOCKFREE", "t1");
  ASSERT_GT(hid, 3);
  dl_mem_handle* h = handle_of(hid);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, 'O');
  EXPECT_EQ(h->autofree, 'a');
  EXPECT_NE(h->mtx, nullptr);
  EXPECT_EQ(h->blockmgmt, 'B');
  EXPECT_EQ(h->blocksize, 6500u);
  EXPECT_EQ(h->blockfree, 1);
  EXPECT_EQ(h->num_blocks, 0u);
  EXPECT_EQ(h->block, nullptr);
  EXPECT_STREQ(h->tag->tag, "T1");
  void* p = dl_mem_imalloc(hid, 10, 8, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(h->block, nullptr);
  EXPECT_EQ(h->block->blocksize, 6500u);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemHandles, BadOptionStringsFailWith11102) {
  std::string long_opts(300, 'A');
  const char* cases[] = {"NOSUCH", "DATA OVERHEAD", "BLOCKSIZE=abc", "BLOCKSIZE=0",
                         "BLOCKINITIAL=-1", "BLOCKSIZE", "AUTO", long_opts.c_str()};
  for (const char* opts : cases) {
    EXPECT_EQ(NEW_HANDLE(opts, nullptr), 0) << opts;
    EXPECT_EQ(dl_mem_error(), DL_OPT_UNKNOWN_OPTION) << opts;
  }
}

TEST(MemHandles, DeletedNumberIsReusedAndInvalidNumbersFail) {
  int a = NEW_HANDLE("DATA", nullptr);
  int b = NEW_HANDLE("DATA", nullptr);
  ASSERT_GT(a, 3);
  ASSERT_GT(b, a);
  EXPECT_EQ(dl_mem_idel_handle(a, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_idel_handle(a, __FILE__, __LINE__), DL_MEM_INVALID_HANDLE);
  EXPECT_EQ(dl_mem_imalloc(a, 8, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(dl_mem_error(), DL_MEM_INVALID_HANDLE);
  int c = NEW_HANDLE("DATA", nullptr);
  EXPECT_EQ(c, a);
  for (int bad : {0, -1, 1 << 30}) {
    EXPECT_EQ(dl_mem_isize(bad, __FILE__, __LINE__), -1) << bad;
    EXPECT_EQ(dl_mem_error(), DL_MEM_INVALID_HANDLE);
  }
  EXPECT_EQ(dl_mem_idel_handle(b, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_idel_handle(c, __FILE__, __LINE__), 0);
}

TEST(MemHandles, DataHandleCannotBeDeletedAndStaysUncounted) {
  EXPECT_EQ(dl_mem_idel_handle(DL_MEM_DATA_HANDLE, __FILE__, __LINE__), DL_MEM_INVALID_HANDLE);
  EXPECT_EQ(dl_mem_error(), DL_MEM_INVALID_HANDLE);
  char* s = dl_mem_istrdup(DL_MEM_DATA_HANDLE, "still usable", __FILE__, __LINE__);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "still usable");
  EXPECT_EQ(dl_mem_isize(DL_MEM_DATA_HANDLE, __FILE__, __LINE__), 0);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, s, __FILE__, __LINE__);
}

TEST(MemHandles, FailuresHaveCatalogueTexts) {
  // In a child: the catalogue stays loaded until the process exits.
  EXPECT_EXIT(
      {
        unsetenv("VORQUAL_HOME");
        unsetenv("VORQUAL_LANG");
        char text[512];
        bool ok = NEW_HANDLE("", "abc") == 0 && dl_mem_error() == DL_MEM_BAD_TAG;
        dl_get_msg(dl_mem_error(), sizeof text, text, nullptr);
        ok = ok && std::strstr(text, "accounting tag") != nullptr;
        ok = ok && dl_mem_isize(-5, __FILE__, __LINE__) == -1;
        dl_get_msg(dl_mem_error(), sizeof text, text, nullptr);
        ok = ok && std::strstr(text, "Invalid memory handle") != nullptr;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Tags ----

TEST(MemTags, SpellingsShareOneRecordAndSumTheirHandles) {
  int a = NEW_HANDLE("", "qz");
  int b = NEW_HANDLE("", "QZ");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(handle_of(a)->tag, handle_of(b)->tag);
  void* p = dl_mem_imalloc(a, 100, 0, __FILE__, __LINE__);
  void* q = dl_mem_imalloc(b, 50, 0, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_tag_size("Qz"), 150);
  dl_mem_ifree(a, p, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_tag_size("qz"), 50);
  EXPECT_EQ(dl_mem_idel_handle(b, __FILE__, __LINE__), 0);  // q goes with it
  EXPECT_EQ(dl_mem_tag_size("QZ"), 0);
  EXPECT_EQ(dl_mem_idel_handle(a, __FILE__, __LINE__), 0);
  (void)q;
  for (const char* t : {static_cast<const char*>(nullptr), "", "abc", "Y9"})
    EXPECT_EQ(dl_mem_tag_size(t), 0);
}

TEST(MemTags, TagOfThreeCharactersFailsWith11111) {
  EXPECT_EQ(NEW_HANDLE("", "abc"), 0);
  EXPECT_EQ(dl_mem_error(), DL_MEM_BAD_TAG);
}

int fill_tag_pool() {
  // Tags already in the pool are reused; new ones are taken until it is full.
  int made[40] = {};
  int n = 0;
  for (int i = 0; i < 40; ++i) {
    char tag[3] = {static_cast<char>('A' + i / 10), static_cast<char>('0' + i % 10), 0};
    int hid = NEW_HANDLE("", tag);
    if (hid == 0) {
      if (dl_mem_error() != DL_MEM_BAD_TAG) return 1;
      // No handle is left behind: the next creation takes the same number.
      int probe = NEW_HANDLE("", nullptr);
      if (probe == 0 || handle_of(probe + 1) != nullptr) return 2;
      int count = 0;
      for (int k = 1; k <= probe + 10; ++k) count += handle_of(k) != nullptr;
      if (dl_mem_idel_handle(probe, __FILE__, __LINE__) != 0) return 3;
      int again = NEW_HANDLE("", tag);
      if (again != 0 || dl_mem_error() != DL_MEM_BAD_TAG) return 4;
      int after = 0;
      for (int k = 1; k <= probe + 10; ++k) after += handle_of(k) != nullptr;
      if (after != count - 1) return 5;
      for (int k = 0; k < n; ++k) dl_mem_idel_handle(made[k], __FILE__, __LINE__);
      return 0;
    }
    made[n++] = hid;
  }
  return 6;  // the pool never filled
}

TEST(MemTags, FullPoolFailsWith11111AndLeavesNoHandle) { EXPECT_EQ(in_child(fill_tag_pool), 0); }

// ---- Allocation ----

TEST(MemAlloc, TrackedHandleCountsAllocations) {
  int hid = NEW_HANDLE("DATA", nullptr);
  ASSERT_GT(hid, 0);
  void* a = dl_mem_imalloc(hid, 100, 0, __FILE__, __LINE__);
  char* b = static_cast<char*>(dl_mem_icalloc(hid, 10, 8, 0, __FILE__, __LINE__));
  char* s = dl_mem_istrdup(hid, "hello", __FILE__, __LINE__);
  ASSERT_TRUE(a && b && s);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(b[i], 0);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), 100 + 80 + 6);
  EXPECT_EQ(handle_of(hid)->curr_qty, 3u);
  b = static_cast<char*>(dl_mem_irecalloc(hid, b, 20, 8, 10, 0, __FILE__, __LINE__));
  ASSERT_NE(b, nullptr);
  for (int i = 80; i < 160; ++i) ASSERT_EQ(b[i], 0);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), 100 + 160 + 6);
  EXPECT_EQ(dl_mem_imaxsize(hid, __FILE__, __LINE__), 100 + 160 + 6);
  dl_mem_ifree(hid, a, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), 160 + 6);
  EXPECT_EQ(dl_mem_ireset_max(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_imaxsize(hid, __FILE__, __LINE__), 0);
  void* c = dl_mem_imalloc(hid, 4, 0, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_imaxsize(hid, __FILE__, __LINE__), 160 + 6 + 4);
  EXPECT_EQ(dl_mem_ihas_ptr(hid, c, __FILE__, __LINE__), 1);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);  // frees b, s and c
}

TEST(MemAlloc, ReallocToZeroKeepsALiveAllocation) {
  int hid = NEW_HANDLE("", nullptr);
  void* p = dl_mem_imalloc(hid, 64, 0, __FILE__, __LINE__);
  void* q = dl_mem_irealloc(hid, p, 0, 0, __FILE__, __LINE__);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(dl_mem_ihas_ptr(hid, q, __FILE__, __LINE__), 1);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);  // frees q once
}

TEST(MemAlloc, FirstRecordOfABucketMakesItsArray) {
  int hid = NEW_HANDLE("", nullptr);
  dl_mem_handle* h = handle_of(hid);
  // Find an allocation that lands in a bucket still without an array.
  std::vector<void*> keep;
  void* p = nullptr;
  uint32_t qty = 0;
  uint64_t amt = 0;
  for (int i = 0; i < 2000 && !p; ++i) {
    qty = h->mgmt_qty;
    amt = h->mgmt_amt;
    void* q = dl_mem_imalloc(hid, 32, 0, __FILE__, __LINE__);
    int b = static_cast<int>((reinterpret_cast<uintptr_t>(q) >> 4) % DL_MEM_BUCKETS);
    if (h->ptrs[b].num_ptrs == 2 && h->ptrs[b].avail_ptrs == 16 && h->ptrs[b].ptrs[1].ptr == q)
      p = q;
  }
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(h->mgmt_qty, qty + 1);
  EXPECT_EQ(h->mgmt_amt, amt + 16 * sizeof(dl_mem_ptr));
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemAlloc, InteriorAddressIsFoundButNotHeld) {
  int hid = NEW_HANDLE("", nullptr);
  char* p = static_cast<char*>(dl_mem_imalloc(hid, 64, 0, __FILE__, __LINE__));
  EXPECT_EQ(dl_mem_ihas_ptr(hid, p + 10, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_ifind_ptr(p + 10, __FILE__, __LINE__), hid);
  int other = 0;
  EXPECT_EQ(dl_mem_ifind_ptr(&other, __FILE__, __LINE__), -1);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

// ---- Blocks ----

TEST(MemBlocks, ClearingKeepsBlocksAndReusesFromOffsetZero) {
  int hid = NEW_HANDLE("BLOCKMGMT", "bk");
  dl_mem_handle* h = handle_of(hid);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->num_blocks, 1u);
  char* first = static_cast<char*>(dl_mem_imalloc(hid, 100, 8, __FILE__, __LINE__));
  dl_mem_imalloc(hid, 3, 1, __FILE__, __LINE__);
  char* aligned = static_cast<char*>(dl_mem_imalloc(hid, 16, 16, __FILE__, __LINE__));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
  EXPECT_EQ(aligned - first, 112);
  ssize_t size = dl_mem_isize(hid, __FILE__, __LINE__);
  EXPECT_EQ(size, static_cast<ssize_t>(sizeof(dl_mem_block) + 2048));
  EXPECT_EQ(dl_mem_tag_size("BK"), size);
  EXPECT_EQ(dl_mem_iclear_handle(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), size);
  EXPECT_EQ(h->num_blocks, 1u);
  EXPECT_EQ(dl_mem_imalloc(hid, 8, 8, __FILE__, __LINE__), first);
  // A request above the block size gets a block of exactly its size.
  dl_mem_imalloc(hid, 5000, 8, __FILE__, __LINE__);
  EXPECT_EQ(h->num_blocks, 2u);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__),
            static_cast<ssize_t>(2 * sizeof(dl_mem_block) + 2048 + 5000));
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_tag_size("BK"), 0);
}

TEST(MemBlocks, ClearingASystemHandleFailsWith5566) {
  int hid = NEW_HANDLE("", nullptr);
  EXPECT_EQ(dl_mem_iclear_handle(hid, __FILE__, __LINE__), DL_MEM_INVALID_HANDLE);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemBlocks, BlockFreeGivesBackEdgesAndReallocKeepsContents) {
  int hid = NEW_HANDLE("BLOCKMGMT BLOCKFREE BLOCKSIZE=256", nullptr);
  dl_mem_handle* h = handle_of(hid);
  char* a = static_cast<char*>(dl_mem_imalloc(hid, 32, 8, __FILE__, __LINE__));
  char* b = static_cast<char*>(dl_mem_imalloc(hid, 32, 8, __FILE__, __LINE__));
  std::memcpy(b, "contents of b", 14);
  EXPECT_EQ(h->block->first_free, 64u);
  char* b2 = static_cast<char*>(dl_mem_irealloc(hid, b, 100, 8, __FILE__, __LINE__));
  ASSERT_NE(b2, nullptr);
  EXPECT_STREQ(b2, "contents of b");
  EXPECT_EQ(dl_mem_ihas_ptr(hid, b, __FILE__, __LINE__), b2 == b ? 1 : 0);
  dl_mem_ifree(hid, a, __FILE__, __LINE__);
  dl_mem_ifree(hid, b2, __FILE__, __LINE__);
  EXPECT_EQ(h->block->first_used, 0u);
  EXPECT_EQ(h->block->first_free, 0u);
  EXPECT_EQ(h->curr_qty, 0u);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemBlocks, ReallocWithoutBlockFreeFails) {
  int hid = NEW_HANDLE("BLOCKMGMT", nullptr);
  void* p = dl_mem_irealloc(hid, nullptr, 40, 8, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dl_mem_irealloc(hid, p, 80, 8, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

// ---- Growable arrays ----

TEST(MemArrays, BlockFactorFourGrowsOnTheFifthSlot) {
  int hid = NEW_HANDLE("", nullptr);
  int* arr = nullptr;
  for (int i = 0; i < 4; ++i) {
    int slot = dl_mem_imarralloc(hid, reinterpret_cast<void**>(&arr), sizeof(int), 4, __FILE__,
                                 __LINE__);
    ASSERT_EQ(slot, i);
    arr[slot] = 100 + i;
  }
  const uint64_t* words = reinterpret_cast<const uint64_t*>(arr) - 2;
  EXPECT_EQ(words[0], 3u);
  EXPECT_EQ(words[1], 4u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arr) % 16, 0u);
  EXPECT_EQ(dl_mem_imarralloc(hid, reinterpret_cast<void**>(&arr), sizeof(int), 4, __FILE__,
                              __LINE__),
            4);
  words = reinterpret_cast<const uint64_t*>(arr) - 2;
  EXPECT_EQ(words[1], 8u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(arr[i], 100 + i);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(arr[i], 0);
  dl_mem_iarrfree(hid, reinterpret_cast<void**>(&arr), __FILE__, __LINE__);
  EXPECT_EQ(arr, nullptr);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemArrays, BadArgumentsReturnTheirCodes) {
  void* arr = nullptr;
  EXPECT_EQ(dl_mem_imarralloc(DL_MEM_DATA_HANDLE, nullptr, 4, 4, __FILE__, __LINE__), -1);
  EXPECT_EQ(dl_mem_imarralloc(DL_MEM_DATA_HANDLE, &arr, 0, 4, __FILE__, __LINE__), -2);
  EXPECT_EQ(dl_mem_imarralloc(DL_MEM_DATA_HANDLE, &arr, 4, 0, __FILE__, __LINE__), -3);
  EXPECT_EQ(dl_mem_imarralloc(DL_MEM_DATA_HANDLE, &arr, SIZE_MAX / 2, 4, __FILE__, __LINE__), -2);
  EXPECT_EQ(arr, nullptr);
  dl_mem_iarrfree(DL_MEM_DATA_HANDLE, &arr, __FILE__, __LINE__);
}

// ---- Objects, arrays and trackers ----

std::atomic<int> Live_counted{0};
struct Counted {
  Counted() { ++Live_counted; }
  ~Counted() { --Live_counted; }
  char payload[24];
};

struct Base {
  virtual ~Base() {}
  int b = 0;
};
struct Derived : Base {
  int d = 0;
};
struct Unrelated {
  virtual ~Unrelated() {}
};

TEST(MemObjects, DeletingAHandleRunsEveryElementDestructor) {
  int hid = NEW_HANDLE("", nullptr);
  Live_counted = 0;
  dl_mem_inew_array<Counted>(hid, 10, __FILE__, __LINE__);
  dl_mem_inew_array<Counted>(hid, 7, __FILE__, __LINE__);
  dl_mem_inew<Counted>(hid, __FILE__, __LINE__);
  EXPECT_EQ(Live_counted, 18);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), static_cast<ssize_t>(18 * sizeof(Counted)));
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(Live_counted, 0);
}

TEST(MemObjects, ArrayRecordKeepsCountAndElementSize) {
  int hid = NEW_HANDLE("", nullptr);
  uint64_t* arr = dl_mem_inew_array<uint64_t>(hid, 10, __FILE__, __LINE__);
  dl_mem_ptr* p = dl_mem_get_ptr(handle_of(hid), arr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, 'J');
  EXPECT_EQ(p->num, 10u);
  EXPECT_EQ(p->size, 8u);
  dl_mem_idelete_array(hid, arr, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_get_ptr(handle_of(hid), arr), nullptr);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemObjects, ClearingDeletesObjectsAndTheirTrackers) {
  int hid = NEW_HANDLE("BLOCKMGMT", nullptr);
  dl_mem_handle* h = handle_of(hid);
  ssize_t before = dl_mem_isize(hid, __FILE__, __LINE__);
  uint64_t mgmt = h->mgmt_amt;
  Live_counted = 0;
  dl_mem_inew<Counted>(hid, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), before + static_cast<ssize_t>(sizeof(Counted)));
  EXPECT_EQ(h->mgmt_amt - mgmt, sizeof(dl::MemObjectTracker<Counted>) +
                                    2 * 16 * sizeof(dl_mem_ptr));  // two new bucket arrays
  EXPECT_EQ(dl_mem_iclear_handle(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(Live_counted, 0);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), before);
  EXPECT_EQ(h->mgmt_amt - mgmt, 2 * 16 * sizeof(dl_mem_ptr));
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

// An object that owns another allocation of its own handle and frees it in
// its destructor: deleting the handle must not free that allocation twice.
struct Owner {
  int hid = 0;
  void* buffer = nullptr;
  ~Owner() { dl_mem_ifree(hid, buffer, __FILE__, __LINE__); }
};

TEST(MemObjects, DestructorsFreeingTheirOwnMemoryRunBeforeTheRest) {
  int hid = NEW_HANDLE("", nullptr);
  for (int i = 0; i < 50; ++i) {
    Owner* o = dl_mem_inew<Owner>(hid, __FILE__, __LINE__);
    o->hid = hid;
    o->buffer = dl_mem_imalloc(hid, 40, 0, __FILE__, __LINE__);
  }
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemObjects, DerivedObjectDeletedThroughBasePointer) {
  int hid = NEW_HANDLE("", nullptr);
  Base* b = dl_mem_inew<Derived>(hid, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_ihas_ptr(hid, b, __FILE__, __LINE__), 1);
  dl_mem_idelete<Base>(hid, b, __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_isize(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(handle_of(hid)->curr_qty, 0u);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemObjects, TrackersCompareStaticAndDynamicTypes) {
  Derived d;
  Unrelated u;
  dl::MemObjectTracker<Derived> derived(&d);
  dl::MemObjectTracker<Base> base(&d);
  dl::MemObjectTracker<Unrelated> unrelated(&u);
  EXPECT_EQ(base.get_raw_ptr(), static_cast<const void*>(&d));
  EXPECT_TRUE(base.type() == typeid(Derived));
  EXPECT_TRUE(base.static_matches_dynamic(&derived));
  EXPECT_FALSE(unrelated.static_matches_dynamic(&derived));
  EXPECT_TRUE(dl_mem_typeinfo_is_ancestor(typeid(Base), typeid(Derived)));
  EXPECT_FALSE(dl_mem_typeinfo_is_ancestor(typeid(Derived), typeid(Base)));
  EXPECT_FALSE(dl_mem_typeinfo_is_ancestor(typeid(int), typeid(long)));
  int* ints[2] = {};
  dl::MemArrayTracker<int*> a(ints);
  dl::MemArrayTracker<char*> c(nullptr);
  EXPECT_TRUE(a.static_matches_dynamic(&c));
  EXPECT_EQ(a.size(), sizeof a);
  derived.clear_ptr();
  base.clear_ptr();
  unrelated.clear_ptr();
  a.clear_ptr();
}

TEST(MemObjects, ExternalAndMappedRegistrations) {
  int hid = NEW_HANDLE("", nullptr);
  void* outside = std::malloc(48);
  static char region[4096];
  dl_mem_iregister(hid, DL_MEM_REG_EXTERNAL, outside, 1, 48, __FILE__, __LINE__);
  dl_mem_iregister(hid, DL_MEM_REG_MAPPED, region, 1, sizeof region, __FILE__, __LINE__);
  dl_mem_handle* h = handle_of(hid);
  EXPECT_EQ(h->curr_amt, 48u);
  EXPECT_EQ(h->mapped_amt, sizeof region);
  EXPECT_EQ(h->register_used, 1);
  dl_mem_ideregister(hid, DL_MEM_REG_MAPPED, region, __FILE__, __LINE__);
  EXPECT_EQ(h->mapped_amt, 0u);
  EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);  // frees `outside`
}

TEST(MemObjects, UnrecordedTrackerIsDroppedWithoutItsObject) {
  Live_counted = 0;
  Counted* c = new Counted;
  dl_mem_iregister(1 << 20, DL_MEM_REG_OBJECT, new dl::MemObjectTracker<Counted>(c), 1,
                   sizeof(Counted), __FILE__, __LINE__);
  EXPECT_EQ(dl_mem_error(), DL_MEM_INVALID_HANDLE);
  EXPECT_EQ(Live_counted, 1);
  delete c;
}

// ---- Threads ----

TEST(MemThreads, ReplacedTableStaysReadable) {
  // A reader may have loaded the table pointer just before a growth replaced
  // it; reading through the old pointer must still give the right handles.
  ASSERT_EQ(dl_mem_init(), 0);
  int cap0 = 0;
  const void* old = dl_mem_handle_table(&cap0);
  std::vector<int> made;
  int cap = cap0;
  while (dl_mem_handle_table(&cap) == old) {
    int hid = NEW_HANDLE("", nullptr);
    ASSERT_GT(hid, 0);
    made.push_back(hid);
  }
  EXPECT_EQ(cap, cap0 + 512);
  dl_mem_handle* const* slots = static_cast<dl_mem_handle* const*>(old);
  EXPECT_EQ(slots[0], handle_of(1));
  EXPECT_EQ(slots[2], handle_of(3));
  for (int hid : made) EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
}

TEST(MemThreads, HandleCreationWhileTheTableGrowsIsSafe) {
  // Readers use fixed handles without a lock while writers create enough
  // handles to grow the table several times; a table freed under a reader
  // shows as a use after free under the sanitizer.
  int fixed = NEW_HANDLE("MULTITHREADED", "mt");
  ASSERT_GT(fixed, 0);
  constexpr int kWriters = 8, kReaders = 4, kPerWriter = 400;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::vector<int>> made(kWriters);
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&] {
      while (!stop) {
        void* p = dl_mem_imalloc(fixed, 24, 0, __FILE__, __LINE__);
        if (!p || dl_mem_ihas_ptr(fixed, p, __FILE__, __LINE__) != 1) ++failures;
        dl_mem_ifree(fixed, p, __FILE__, __LINE__);
        if (dl_mem_isize(DL_MEM_OVHD_HANDLE, __FILE__, __LINE__) < 0) ++failures;
      }
    });
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        int hid = NEW_HANDLE("", nullptr);
        if (hid <= 0) {
          ++failures;
          continue;
        }
        made[w].push_back(hid);
        void* p = dl_mem_imalloc(hid, 16 + i, 0, __FILE__, __LINE__);
        if (!p || dl_mem_isize(hid, __FILE__, __LINE__) != 16 + i) ++failures;
      }
    });
  for (int i = kReaders; i < kReaders + kWriters; ++i) threads[i].join();
  stop = true;
  for (int i = 0; i < kReaders; ++i) threads[i].join();
  EXPECT_EQ(failures, 0);
  std::vector<int> all;
  for (auto& v : made) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number given twice";
  EXPECT_GE(all.size(), static_cast<size_t>(kWriters * kPerWriter));
  EXPECT_GE(all.back(), 3 * 512);
  for (int hid : all) EXPECT_EQ(dl_mem_idel_handle(hid, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_isize(fixed, __FILE__, __LINE__), 0);
  EXPECT_EQ(dl_mem_idel_handle(fixed, __FILE__, __LINE__), 0);
}

// ---- Exit ----

void* volatile Kept = nullptr;  // reachable, so the leak checker leaves it alone

// Runs only as the child of LateFreesAfterTheExitHandlerAreHarmless; ends the
// process through the normal exit path.
TEST(MemExitChild, LateFreeAfterTheExitHandler) {
  if (!std::getenv("DL_MEM_TEST_EXIT")) GTEST_SKIP() << "runs in its own process";
  int keep = NEW_HANDLE("", nullptr);
  int autofree = NEW_HANDLE("AUTOFREE", nullptr);
  Live_counted = 0;
  dl_mem_inew_array<Counted>(autofree, 5, __FILE__, __LINE__);
  Kept = dl_mem_imalloc(keep, 10, 0, __FILE__, __LINE__);
  // Freed into handle 3 by a static destructor after the exit handler.
  Late_free.ptr = dl_mem_imalloc(DL_MEM_OVHD_HANDLE, 32, 0, __FILE__, __LINE__);
  ASSERT_NE(Late_free.ptr, nullptr);
  dl_mem_cleanup(0);
  EXPECT_EQ(Live_counted, 0);  // the AUTOFREE handle was deleted
  EXPECT_EQ(handle_of(keep), nullptr);
  EXPECT_EQ(handle_of(1), nullptr);
  EXPECT_EQ(handle_of(3), nullptr);
  EXPECT_EQ(dl_mem_imalloc(DL_MEM_OVHD_HANDLE, 8, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(NEW_HANDLE("", nullptr), 0);
  std::fflush(stdout);
  // The exit handler runs again, then Late_free's destructor.
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(MemExit, LateFreesAfterTheExitHandlerAreHarmless) {
  std::string out;
  EXPECT_EQ(run_self("MemExitChild.*", "DL_MEM_TEST_EXIT", &out), 0) << out;
  EXPECT_EQ(out.find("Failure"), std::string::npos) << out;
}

}  // namespace
