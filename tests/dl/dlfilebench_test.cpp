// The file input/output benchmark on real scratch files.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "../fixtures/dlchild.h"
#include "dlfile.h"

namespace {

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

int64_t file_size(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

class FileBench : public dltest::TempDirTest {
 protected:
  // Start-up opens what the process keeps for good (the stack walker's
  // objects): descriptor counts are compared after it.
  void SetUp() override {
    dl::Status st(0);
    ASSERT_EQ(0, dl_file_init(0, &st)) << st.what();
  }
  dl_file_bench_t request(int type, const std::string& rel, int size, int64_t max_bytes) {
    dl_file_bench_t b;
    std::memset(&b, 0, sizeof b);
    b.type = type;
    std::snprintf(b.filename, sizeof b.filename, "%s", at(rel).c_str());
    b.size = size;
    b.max_bytes = max_bytes;
    return b;
  }
  void make(const std::string& rel, size_t bytes) {
    dltest::write_file(at(rel), std::string(bytes, 'q'));
  }
};

TEST_F(FileBench, UnknownPatternFailsAndTouchesNoFile) {
  for (int type : {0, 9, -1}) {
    dl_file_bench_t b = request(type, "never", 0, 100);
    dl::Status st(0);
    EXPECT_EQ(DL_INVALID_ARGUMENT, dl_file_bench(&b, 0, &st));
    EXPECT_EQ(EINVAL, st.info);
    EXPECT_EQ(b.filename, std::string(st.msgs[0]));
    EXPECT_NE(0, access(at("never").c_str(), F_OK));
  }
}

struct WriteCase {
  int type;
  int64_t bytes;
  int count;
};

// Sequential writes stop once past the limit (one block beyond it); random
// writes as soon as they reach it, and never grow the file.
TEST_F(FileBench, WritesStopAtTheirLimit) {
  const WriteCase cases[] = {
      {DL_FILE_BENCH_SEQ_WRITE, 1081344, 33},
      {DL_FILE_BENCH_DL_SEQ_WRITE, 1081344, 33},
      {DL_FILE_BENCH_RANDOM_WRITE, 1048576, 32},
      {DL_FILE_BENCH_DL_RANDOM_WRITE, 1048576, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    make("big", 3 << 20);
    dl_file_bench_t b = request(c.type, "big", 32768, 1048576);
    dl::Status st(0);
    ASSERT_EQ(0, dl_file_bench(&b, 0, &st)) << st.what();
    EXPECT_EQ(c.bytes, b.bytes);
    EXPECT_EQ(c.count, b.count);
    EXPECT_GE(b.elapsed, 0.0);
    if (c.type == DL_FILE_BENCH_SEQ_WRITE || c.type == DL_FILE_BENCH_DL_SEQ_WRITE) {
      EXPECT_EQ(c.bytes, file_size(at("big")));
      std::string data = dltest::read_file(at("big"));
      for (int i = 0; i < 12; ++i)  // the first bytes of block i hold i (cyclic over ten)
        EXPECT_EQ(std::string(4, static_cast<char>(i % 10)), data.substr(i * 32768, 4));
    } else {
      EXPECT_EQ(3 << 20, file_size(at("big")));
    }
  }
}

TEST_F(FileBench, SequentialReadsReadTheWholeFile) {
  for (int type : {DL_FILE_BENCH_SEQ_READ, DL_FILE_BENCH_DL_SEQ_READ}) {
    make("data", 100000);
    dl_file_bench_t b = request(type, "data", 0, 1);
    dl::Status st(0);
    ASSERT_EQ(0, dl_file_bench(&b, 0, &st)) << st.what();
    EXPECT_EQ(2048, b.size) << "size 0 means 2,048";
    EXPECT_EQ(100000, b.bytes);
    EXPECT_EQ(49, b.count);
    make("empty", 0);
    b = request(type, "empty", 4096, 0);
    ASSERT_EQ(0, dl_file_bench(&b, 0, &st)) << st.what();
    EXPECT_EQ(0, b.bytes);
    EXPECT_EQ(0, b.count);
  }
}

TEST_F(FileBench, RandomReadsReachTheLimitAndRateIsFractional) {
  for (int type : {DL_FILE_BENCH_RANDOM_READ, DL_FILE_BENCH_DL_RANDOM_READ}) {
    make("data", 1 << 20);
    dl_file_bench_t b = request(type, "data", 1000, 3 << 20);
    dl::Status st(0);
    ASSERT_EQ(0, dl_file_bench(&b, 0, &st)) << st.what();
    EXPECT_EQ(3146000, b.bytes);  // every random block lies wholly inside the file
    EXPECT_EQ(3146, b.count);
    ASSERT_GT(b.elapsed, 0.0);
    EXPECT_DOUBLE_EQ(3146000 / 1048576.0 / b.elapsed, b.rate);
  }
}

TEST_F(FileBench, FileTooSmallForRandomBlocksIsRefused) {
  for (int type : {DL_FILE_BENCH_RANDOM_READ, DL_FILE_BENCH_DL_RANDOM_WRITE}) {
    make("tiny", 2048);
    int before = open_descriptors();
    dl_file_bench_t b = request(type, "tiny", 2048, 1 << 20);
    dl::Status st(0);
    EXPECT_EQ(DL_INVALID_ARGUMENT, dl_file_bench(&b, 0, &st));
    EXPECT_STREQ("eof 2048 <= block size 2048", st.context);
    EXPECT_EQ(before, open_descriptors());
  }
}

TEST_F(FileBench, MissingFileFailsAtTheOpenAndLeavesNothingOpen) {
  for (int type : {DL_FILE_BENCH_RANDOM_READ, DL_FILE_BENCH_RANDOM_WRITE,
                   DL_FILE_BENCH_DL_SEQ_READ, DL_FILE_BENCH_DL_RANDOM_WRITE}) {
    int before = open_descriptors();
    dl_file_bench_t b = request(type, "missing", 0, 1 << 20);
    dl::Status st(0);
    EXPECT_EQ(DL_FILE_NOT_FOUND, dl_file_bench(&b, 0, &st));
    EXPECT_EQ(ENOENT, st.info);
    EXPECT_EQ(before, open_descriptors());
  }
}

}  // namespace
