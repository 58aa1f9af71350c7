// The catalogue checksum and the foundation checksum against zlib's crc32,
// each over the same 1,000,000 names of 8 to 32 characters per iteration.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dlutil.h"
#include "eanames.h"

namespace {

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> len(8, 32);
    std::uniform_int_distribution<int> ch(0, 36);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::vector<std::string> out(1000000);
    for (auto& s : out) {
      s.resize(static_cast<size_t>(len(rng)));
      for (auto& c : s) c = alphabet[ch(rng)];
    }
    return out;
  }();
  return list;
}

int64_t total_bytes() {
  int64_t n = 0;
  for (const auto& s : names()) n += static_cast<int64_t>(s.size());
  return n;
}

void BM_ea_checksum(benchmark::State& state) {
  const auto& list = names();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const auto& s : list) {
      uint32_t c = 0;
      ea_checksum(&c, 1, s.data(), static_cast<int>(s.size()));
      sum ^= c;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_dl_checksum(benchmark::State& state) {
  const auto& list = names();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const auto& s : list) sum ^= dl_checksum(s.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_zlib_crc32(benchmark::State& state) {
  const auto& list = names();
  for (auto _ : state) {
    uLong sum = 0;
    for (const auto& s : list)
      sum ^= crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

}  // namespace

BENCHMARK(BM_ea_checksum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dl_checksum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_crc32)->Unit(benchmark::kMillisecond);
