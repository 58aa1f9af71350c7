// Value conversion and comparison beside the straightforward C library
// baseline on the same data: snprintf "%d" and "%.6e", strtoll, strtod,
// sscanf of a date, memcmp. One call per iteration over a ring of values.

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dldatacm.h"
#include "dldatacr.h"

namespace {

constexpr int kValues = 16;  // a power of two: the index is masked

const int32_t kInts[kValues] = {0,       7,         -42,     1234,   -98765, 123456,
                                -1,      2147483647, -2147483647, 31337, 65536, -1000000,
                                999999,  42,        -7,      1234567};
const double kDoubles[kValues] = {0.0,    1.5,       -2.675, 3.14159265, 1234567.891, 1e-5,
                                  -0.0001, 2.5,      100000.0, 6.02214076e23, 1.6e-19, -42.4242,
                                  0.1,    999.999,   7.0,    -1e10};
const char* const kIntTexts[kValues] = {"0",      "7",      "-42",     "1234",  "-98765", "123456",
                                        "-1",     "2147483647", "-2147483647", "31337", "65536",
                                        "-1000000", "999999", "42",     "-7",    "1234567"};
const char* const kFloatTexts[kValues] = {"0.0",     "1.5",      "-2.675",  "3.14159265",
                                          "1234567.891", "1e-5", "-0.0001", "2.5",
                                          "100000.0", "6.02214076e23", "1.6e-19", "-42.4242",
                                          "0.1",     "999.999",  "7.0",     "-1e10"};
const char* const kDates[kValues] = {"2004-01-15", "1999-12-31", "2000-02-29", "2026-12-17",
                                     "1970-01-01", "2038-01-19", "1900-03-01", "2100-12-31",
                                     "2012-06-30", "1987-10-19", "2001-09-11", "1969-07-20",
                                     "2020-03-15", "1945-05-08", "2010-10-10", "2222-02-22"};
const char* const kWords[kValues] = {"alpha   ", "bravo   ", "charlie ", "delta   ",
                                     "echo    ", "foxtrot ", "golf    ", "hotel   ",
                                     "india   ", "juliet  ", "kilo    ", "lima    ",
                                     "mike    ", "november", "oscar   ", "papa    "};

int32_t convert(const void* from, int32_t ft, int32_t fs, void* to, int32_t tt, int32_t ts,
                int32_t options, ...) {
  va_list ap;
  va_start(ap, options);
  int32_t rc = dl_data_vconvert(from, ft, fs, to, tt, ts, options, ap);
  va_end(ap);
  return rc;
}

void BM_dl_int_to_char(benchmark::State& s) {
  char out[11];
  unsigned i = 0;
  for (auto _ : s) {
    int rc = convert(&kInts[i++ & (kValues - 1)], DL_DT_INTEGER, 4, out, DL_DT_CHARACTER, 11,
                     DL_DATA_OPT_LJ);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_libc_int_to_char(benchmark::State& s) {
  char out[12];
  unsigned i = 0;
  for (auto _ : s) {
    int n = std::snprintf(out, sizeof out, "%d", kInts[i++ & (kValues - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations());
}

void BM_dl_float_to_char(benchmark::State& s) {
  char out[24];
  unsigned i = 0;
  for (auto _ : s) {
    int rc = convert(&kDoubles[i++ & (kValues - 1)], DL_DT_FLOAT, 8, out, DL_DT_CHARACTER, 24,
                     DL_DATA_OPT_LJ);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_libc_float_to_char(benchmark::State& s) {
  char out[24];
  unsigned i = 0;
  for (auto _ : s) {
    int n = std::snprintf(out, sizeof out, "%.6e", kDoubles[i++ & (kValues - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations());
}

void BM_dl_char_to_int(benchmark::State& s) {
  int64_t v;
  unsigned i = 0;
  for (auto _ : s) {
    const char* t = kIntTexts[i++ & (kValues - 1)];
    int rc = convert(t, DL_DT_CHARACTER, static_cast<int>(std::strlen(t)), &v, DL_DT_INTEGER, 8, 0);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(v);
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_libc_char_to_int(benchmark::State& s) {
  unsigned i = 0;
  for (auto _ : s) {
    long long v = std::strtoll(kIntTexts[i++ & (kValues - 1)], nullptr, 10);
    benchmark::DoNotOptimize(v);
  }
  s.SetItemsProcessed(s.iterations());
}

void BM_dl_char_to_float(benchmark::State& s) {
  double v;
  unsigned i = 0;
  for (auto _ : s) {
    const char* t = kFloatTexts[i++ & (kValues - 1)];
    int rc = convert(t, DL_DT_CHARACTER, static_cast<int>(std::strlen(t)), &v, DL_DT_FLOAT, 8, 0);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(v);
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_libc_char_to_float(benchmark::State& s) {
  unsigned i = 0;
  for (auto _ : s) {
    double v = std::strtod(kFloatTexts[i++ & (kValues - 1)], nullptr);
    benchmark::DoNotOptimize(v);
  }
  s.SetItemsProcessed(s.iterations());
}

void BM_dl_char_to_date(benchmark::State& s) {
  char out[10];
  unsigned i = 0;
  for (auto _ : s) {
    int rc = convert(kDates[i++ & (kValues - 1)], DL_DT_CHARACTER, 10, out, DL_DT_ANSI_DATE, 10, 0);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_libc_char_to_date(benchmark::State& s) {
  unsigned i = 0;
  for (auto _ : s) {
    int y, m, d;
    int n = std::sscanf(kDates[i++ & (kValues - 1)], "%d-%d-%d", &y, &m, &d);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(y + m + d);
  }
  s.SetItemsProcessed(s.iterations());
}

void BM_dl_compare_int(benchmark::State& s) {
  unsigned i = 0;
  int32_t d;
  for (auto _ : s) {
    int rc = dl_data_compare(&kInts[i & (kValues - 1)], DL_DT_INTEGER, 4,
                             &kInts[(i + 5) & (kValues - 1)], DL_DT_INTEGER, 4, 0, &d);
    ++i;
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(d);
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_base_compare_int(benchmark::State& s) {
  unsigned i = 0;
  for (auto _ : s) {
    const int32_t a = kInts[i & (kValues - 1)], b = kInts[(i + 5) & (kValues - 1)];
    ++i;
    int d = (a > b) - (a < b);
    benchmark::DoNotOptimize(d);
  }
  s.SetItemsProcessed(s.iterations());
}

void BM_dl_compare_double(benchmark::State& s) {
  unsigned i = 0;
  int32_t d;
  for (auto _ : s) {
    int rc = dl_data_compare(&kDoubles[i & (kValues - 1)], DL_DT_FLOAT, 8,
                             &kDoubles[(i + 5) & (kValues - 1)], DL_DT_FLOAT, 8, 0, &d);
    ++i;
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(d);
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_base_compare_double(benchmark::State& s) {
  unsigned i = 0;
  for (auto _ : s) {
    const double a = kDoubles[i & (kValues - 1)], b = kDoubles[(i + 5) & (kValues - 1)];
    ++i;
    int d = (a > b) - (a < b);
    benchmark::DoNotOptimize(d);
  }
  s.SetItemsProcessed(s.iterations());
}

void BM_dl_compare_text(benchmark::State& s) {
  unsigned i = 0;
  int32_t d;
  for (auto _ : s) {
    int rc = dl_data_compare(kWords[i & (kValues - 1)], DL_DT_CHARACTER, 8,
                             kWords[(i + 5) & (kValues - 1)], DL_DT_CHARACTER, 8, 0, &d);
    ++i;
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(d);
  }
  s.SetItemsProcessed(s.iterations());
}
void BM_libc_compare_text(benchmark::State& s) {
  unsigned i = 0;
  for (auto _ : s) {
    int d = std::memcmp(kWords[i & (kValues - 1)], kWords[(i + 5) & (kValues - 1)], 8);
    ++i;
    benchmark::DoNotOptimize(d);
  }
  s.SetItemsProcessed(s.iterations());
}

}  // namespace

BENCHMARK(BM_dl_int_to_char);
BENCHMARK(BM_libc_int_to_char);
BENCHMARK(BM_dl_float_to_char);
BENCHMARK(BM_libc_float_to_char);
BENCHMARK(BM_dl_char_to_int);
BENCHMARK(BM_libc_char_to_int);
BENCHMARK(BM_dl_char_to_float);
BENCHMARK(BM_libc_char_to_float);
BENCHMARK(BM_dl_char_to_date);
BENCHMARK(BM_libc_char_to_date);
BENCHMARK(BM_dl_compare_int);
BENCHMARK(BM_base_compare_int);
BENCHMARK(BM_dl_compare_double);
BENCHMARK(BM_base_compare_double);
BENCHMARK(BM_dl_compare_text);
BENCHMARK(BM_libc_compare_text);
