// Memory handles against the C library: 10 million alloc/free pairs of 16 to
// 256 bytes in random order while 1 million objects stay live, on a tracked
// handle, block-managed handles, the untracked data handle and glibc malloc.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "dlmem.h"

namespace {

constexpr size_t kLive = 1000000;    // objects live at any time
constexpr size_t kPairs = 10000000;  // alloc/free pairs timed

// The same random sizes and slots for every allocator.
struct Workload {
  std::vector<uint16_t> sizes;  // kLive initial sizes, then one per pair
  std::vector<uint32_t> slots;  // the live slot replaced by each pair
  Workload() : sizes(kLive + kPairs), slots(kPairs) {
    std::mt19937_64 rng(20261217);
    std::uniform_int_distribution<int> size(16, 256);
    std::uniform_int_distribution<uint32_t> slot(0, kLive - 1);
    for (auto& s : sizes) s = static_cast<uint16_t>(size(rng));
    for (auto& s : slots) s = slot(rng);
  }
};

const Workload& workload() {
  static const Workload* w = new Workload;
  return *w;
}

struct Malloc {
  void* alloc(size_t n) { return std::malloc(n); }
  void free(void* p) { std::free(p); }
  void done() {}
};

struct Handle {
  int hid;
  explicit Handle(const char* options)
      : hid(dl_mem_inew_handle(options, "bm", __FILE__, __LINE__)) {}
  explicit Handle(int fixed) : hid(fixed) {}
  void* alloc(size_t n) { return dl_mem_imalloc(hid, n, 8, __FILE__, __LINE__); }
  void free(void* p) { dl_mem_ifree(hid, p, __FILE__, __LINE__); }
  void done() {
    if (hid != DL_MEM_DATA_HANDLE) dl_mem_idel_handle(hid, __FILE__, __LINE__);
  }
};

template <typename Alloc>
void run(benchmark::State& state, Alloc a, bool free_live) {
  const Workload& w = workload();
  std::vector<void*> live(kLive);
  for (size_t i = 0; i < kLive; ++i) live[i] = a.alloc(w.sizes[i]);
  for (auto _ : state) {
    for (size_t i = 0; i < kPairs; ++i) {
      void*& p = live[w.slots[i]];
      a.free(p);
      p = a.alloc(w.sizes[kLive + i]);
      if (!p) {
        state.SkipWithError("allocation failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(kPairs));
  if (free_live)
    for (void* p : live) a.free(p);
  a.done();
}

void BM_GlibcMalloc(benchmark::State& state) { run(state, Malloc{}, true); }
void BM_DataHandleUntracked(benchmark::State& state) {
  run(state, Handle(DL_MEM_DATA_HANDLE), true);
}
void BM_TrackedHandle(benchmark::State& state) { run(state, Handle(""), false); }
void BM_BlockHandle(benchmark::State& state) { run(state, Handle("BLOCKMGMT"), false); }
void BM_BlockHandle64K(benchmark::State& state) {
  run(state, Handle("BLOCKMGMT BLOCKSIZE=65536"), false);
}

BENCHMARK(BM_GlibcMalloc)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataHandleUntracked)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackedHandle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockHandle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockHandle64K)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
