// File input/output through file-layer handles against the system's own
// tools on the same data in the same run: dl_fgets over 80-byte lines
// against glibc getline and `wc -l`; 4 KiB block-mode dl_reads against
// `dd bs=64k`; dl_copy_file against `cp`; and delete-on-exit registrations
// (time per call at 1,000 and 100,000 names).
// The data file holds DL_BENCH_FILE_IO_MB mebibytes (default 1,024) of
// 80-byte lines, built once under DL_BENCH_FILE_IO_DIR (default: the
// temporary directory) and kept for later runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dlfile.h"
#include "dlsignal.h"

namespace {

constexpr int kLineBytes = 80;  // 79 characters and a line feed

long data_mib() {
  const char* v = std::getenv("DL_BENCH_FILE_IO_MB");
  long n = v ? std::strtol(v, nullptr, 10) : 1024;
  return n > 0 ? n : 1024;
}

std::string work_dir() {
  const char* base = std::getenv("DL_BENCH_FILE_IO_DIR");
  if (!base) base = std::getenv("TMPDIR");
  if (!base) base = "/tmp";
  return base;
}

// Builds the data file unless a complete one of this size is there (its
// marker file is written last).
const std::string& data_file() {
  static std::string path = [] {
    long mib = data_mib();
    std::string p = work_dir() + "/dl_file_io_" + std::to_string(mib) + "m.txt";
    std::string marker = p + ".done";
    if (access(marker.c_str(), F_OK) == 0) return p;
    FILE* f = std::fopen(p.c_str(), "we");
    if (!f) return p;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = i % kLineBytes == kLineBytes - 1 ? '\n' : static_cast<char>('a' + i % 26);
    for (long i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    int fd = open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    return p;
  }();
  return path;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data_mib() * (1 << 20));
}

// Runs a shell command line on the data file ($0), output discarded.
bool run_tool(const char* command, const std::string& file, const std::string& other = "") {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command, file.c_str(), other.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// ------------------------------------------------------------ line input

void BM_DlFgets(benchmark::State& state) {
  const std::string& file = data_file();
  int size = static_cast<int>(state.range(0));
  std::vector<char> buf(static_cast<size_t>(size));
  long lines = 0;
  for (auto _ : state) {
    dl::Status st(0);
    int h = dl_open(file.c_str(), O_RDONLY, "", 0, &st);
    if (h < 0) {
      state.SkipWithError(st.what());
      break;
    }
    lines = 0;
    while (dl_fgets(h, buf.data(), size, 0, &st)) ++lines;
    dl_close(h, 0, &st);
  }
  state.counters["lines"] = static_cast<double>(lines);
  set_bytes(state);
}
BENCHMARK(BM_DlFgets)->Arg(128)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the interrupt armed by the caller around the whole loop, so
// that each call's own arming is only a count: shows what arming costs.
void BM_DlFgetsArmedByCaller(benchmark::State& state) {
  if (dl_sys_arm_interrupt() != 0) {
    state.SkipWithError("cannot arm the interrupt");
    return;
  }
  BM_DlFgets(state);
  dl_sys_disarm_interrupt();
}
BENCHMARK(BM_DlFgetsArmedByCaller)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlibcGetline(benchmark::State& state) {
  const std::string& file = data_file();
  long lines = 0;
  char* line = nullptr;
  size_t cap = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(file.c_str(), "re");
    if (!f) {
      state.SkipWithError("fopen failed");
      break;
    }
    lines = 0;
    while (getline(&line, &cap, f) >= 0) ++lines;
    std::fclose(f);
  }
  std::free(line);
  state.counters["lines"] = static_cast<double>(lines);
  set_bytes(state);
}
BENCHMARK(BM_GlibcGetline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcL(benchmark::State& state) {
  const std::string& file = data_file();
  for (auto _ : state)
    if (!run_tool("wc -l \"$0\" > /dev/null", file)) {
      state.SkipWithError("wc failed");
      break;
    }
  set_bytes(state);
}
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

// ----------------------------------------------------------- block input

void BM_DlReadBlock4K(benchmark::State& state) {
  const std::string& file = data_file();
  std::vector<char> buf(4096);
  for (auto _ : state) {
    dl::Status st(0);
    int h = dl_open(file.c_str(), O_RDONLY, "", 0, &st);
    if (h < 0 || dl_fcntl(h, "BLOCK_IO BLOCKSIZE=65536", 0, &st)) {
      state.SkipWithError(st.what());
      break;
    }
    while (dl_read(h, buf.data(), 4096, 0, &st) > 0) {
    }
    dl_close(h, 0, &st);
  }
  set_bytes(state);
}
BENCHMARK(BM_DlReadBlock4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dd64K(benchmark::State& state) {
  const std::string& file = data_file();
  for (auto _ : state)
    if (!run_tool("dd if=\"$0\" of=/dev/null bs=64k 2> /dev/null", file)) {
      state.SkipWithError("dd failed");
      break;
    }
  set_bytes(state);
}
BENCHMARK(BM_Dd64K)->Unit(benchmark::kMillisecond)->UseRealTime();

// ----------------------------------------------------------------- copies

std::string copy_target() { return work_dir() + "/dl_file_io_copy_" + std::to_string(getpid()); }

void BM_DlCopyFile(benchmark::State& state) {
  const std::string& file = data_file();
  std::string dst = copy_target();
  for (auto _ : state) {
    dl::Status st(0);
    if (dl_copy_file(file.c_str(), dst.c_str(), "", 0, &st)) {
      state.SkipWithError(st.what());
      break;
    }
    state.PauseTiming();
    unlink(dst.c_str());
    state.ResumeTiming();
  }
  unlink(dst.c_str());
  set_bytes(state);
}
BENCHMARK(BM_DlCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GnuCp(benchmark::State& state) {
  const std::string& file = data_file();
  std::string dst = copy_target();
  for (auto _ : state) {
    if (!run_tool("cp \"$0\" \"$1\"", file, dst)) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    unlink(dst.c_str());
    state.ResumeTiming();
  }
  unlink(dst.c_str());
  set_bytes(state);
}
BENCHMARK(BM_GnuCp)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------ delete-on-exit registry

// N fresh names per run under a folder that does not exist, so that the
// clean-up at exit finds nothing to remove; runs never share names.
void BM_DeleteOnExitRegistrations(benchmark::State& state) {
  static long serial = 0;
  long n = state.range(0);
  std::string dir = work_dir() + "/dl_file_io_doe_" + std::to_string(getpid()) + "/";
  double per_call_ns = 0;
  for (auto _ : state) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) names.push_back(dir + "r" + std::to_string(serial++));
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& name : names) {
      dl::Status st(0);
      if (dl_file_delete_on_exit(name.c_str(), "", 0, &st)) {
        state.SkipWithError(st.what());
        break;
      }
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0);
    per_call_ns = ns.count() / static_cast<double>(n);
    state.SetIterationTime(ns.count() / 1e9);
  }
  state.counters["ns_per_call"] = per_call_ns;
}
BENCHMARK(BM_DeleteOnExitRegistrations)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
