// The formatting engine against the C library's snprintf: the same
// conversions over the same values, one formatted call per iteration.
// The C library groups "%'d" by the locale; under the C locale it does not.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "dlsprint.h"

namespace {

typedef int (*Formatter)(char*, size_t, const char*, ...);

constexpr int kValues = 16;  // a power of two: the index is masked

const int kInts[kValues] = {0,      7,       -42,      1234,      -98765,    123456,
                            -1,     2147483647, -2147483647, 31337, 65536, -1000000,
                            999999, 42,      -7,       1234567};
const unsigned kHex[kValues] = {0x0,    0x1f,     0xdeadbeef, 0x1234,  0xffffffff, 0xabc,
                                0x10,   0x7fff,   0xcafe,     0x1,     0x80000000, 0xfff,
                                0xbeef, 0x123456, 0x9,        0xfedcba};
const char* const kStrings[kValues] = {"", "a", "abc", "vorqual", "index", "query", "table",
                                       "column", "x", "yy", "zzz", "status record",
                                       "memory handle", "trace", "option", "engine"};
const double kDoubles[kValues] = {0.0,     1.5,       -2.675,  3.14159265, 1234567.891,
                                  1e-5,    -0.0001,   2.5,     100000.0,   6.02214076e23,
                                  1.6e-19, -42.4242,  0.1,     999.999,    7.0,
                                  -1e10};

template <typename T>
void run(benchmark::State& state, Formatter f, const char* format, const T* values) {
  char buf[128];
  unsigned i = 0;
  for (auto _ : state) {
    int n = f(buf, sizeof buf, format, values[i++ & (kValues - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}

void BM_dl_d(benchmark::State& s) { run(s, dl_snprintf, "%d", kInts); }
void BM_libc_d(benchmark::State& s) { run(s, std::snprintf, "%d", kInts); }
void BM_dl_group_d(benchmark::State& s) { run(s, dl_snprintf, "%'d", kInts); }
void BM_libc_group_d(benchmark::State& s) { run(s, std::snprintf, "%'d", kInts); }
void BM_dl_08x(benchmark::State& s) { run(s, dl_snprintf, "%08x", kHex); }
void BM_libc_08x(benchmark::State& s) { run(s, std::snprintf, "%08x", kHex); }
void BM_dl_m20s(benchmark::State& s) { run(s, dl_snprintf, "%-20s", kStrings); }
void BM_libc_m20s(benchmark::State& s) { run(s, std::snprintf, "%-20s", kStrings); }
void BM_dl_2f(benchmark::State& s) { run(s, dl_snprintf, "%.2f", kDoubles); }
void BM_libc_2f(benchmark::State& s) { run(s, std::snprintf, "%.2f", kDoubles); }
void BM_dl_e(benchmark::State& s) { run(s, dl_snprintf, "%e", kDoubles); }
void BM_libc_e(benchmark::State& s) { run(s, std::snprintf, "%e", kDoubles); }
void BM_dl_g(benchmark::State& s) { run(s, dl_snprintf, "%g", kDoubles); }
void BM_libc_g(benchmark::State& s) { run(s, std::snprintf, "%g", kDoubles); }

BENCHMARK(BM_dl_d);
BENCHMARK(BM_libc_d);
BENCHMARK(BM_dl_group_d);
BENCHMARK(BM_libc_group_d);
BENCHMARK(BM_dl_08x);
BENCHMARK(BM_libc_08x);
BENCHMARK(BM_dl_m20s);
BENCHMARK(BM_libc_m20s);
BENCHMARK(BM_dl_2f);
BENCHMARK(BM_libc_2f);
BENCHMARK(BM_dl_e);
BENCHMARK(BM_libc_e);
BENCHMARK(BM_dl_g);
BENCHMARK(BM_libc_g);

}  // namespace
