// Recursive directory listing: dl_scandir(top, "RECURSE NODOTS") against
// `find top | sort` run as a child on the same tree in the same run.
// The tree holds DL_BENCH_LISTING_FILES files (default 1,000,000) in
// folders of 1,000, built once under DL_BENCH_LISTING_DIR (default: the
// temporary directory) and kept for later runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dlfile.h"

namespace {

constexpr long kPerFolder = 1000;  // files in each folder of the tree

long tree_files() {
  const char* v = std::getenv("DL_BENCH_LISTING_FILES");
  long n = v ? std::strtol(v, nullptr, 10) : 1000000;
  return n > 0 ? n : 1000000;
}

// Builds the tree unless a complete one of this size is there (its marker
// file is written last).
const std::string& tree() {
  static std::string top = [] {
    const char* base = std::getenv("DL_BENCH_LISTING_DIR");
    if (!base) base = std::getenv("TMPDIR");
    if (!base) base = "/tmp";
    long n = tree_files();
    std::string t = std::string(base) + "/dl_listing_" + std::to_string(n);
    std::string marker = t + ".done";
    if (access(marker.c_str(), F_OK) == 0) return t;
    mkdir(t.c_str(), 0755);
    for (long i = 0; i < n; ++i) {
      std::string dir = t + "/d" + std::to_string(i / kPerFolder);
      if (i % kPerFolder == 0) mkdir(dir.c_str(), 0755);
      std::string f = dir + "/f" + std::to_string(i % kPerFolder);
      int fd = open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    int fd = open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    return t;
  }();
  return top;
}

void BM_ScandirRecurse(benchmark::State& state) {
  const std::string& top = tree();
  size_t names = 0;
  for (auto _ : state) {
    dl::Status st(0);
    char** list = nullptr;
    if (dl_scandir(top.c_str(), "RECURSE NODOTS", &list, 0, &st)) {
      state.SkipWithError(st.what());
      break;
    }
    names = st.count;
    dl_scandir_free(list);
  }
  state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_ScandirRecurse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same listing by GNU find and sort in a child shell, output discarded.
void BM_FindSort(benchmark::State& state) {
  const std::string& top = tree();
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", "LC_ALL=C find \"$0\" | LC_ALL=C sort > /dev/null",
            top.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
      state.SkipWithError("find | sort failed");
      break;
    }
  }
}
BENCHMARK(BM_FindSort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
