// Memory maps of handles: page arithmetic, sharing of regions between
// handles, use counts, file extension and the refusals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "../fixtures/dlchild.h"
#include "dlfile.h"

namespace {

// Size of the mapping that starts exactly at `start`, from /proc/self/maps;
// 0 when no mapping starts there.
int64_t mapping_at(const void* start) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  auto want = reinterpret_cast<uintptr_t>(start);
  while (std::getline(maps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) != 2) continue;
    if (lo == want) return static_cast<int64_t>(hi - lo);
  }
  return 0;
}

int64_t file_size(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

class FileMap : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    page_ = sysconf(_SC_PAGESIZE);
    ASSERT_EQ(page_, 4096) << "the cases assume 4 KiB pages";
  }
  void TearDown() override {
    for (int h : handles_) {
      dl::Status st(0);
      dl_close(h, 0, &st);
    }
  }
  std::string make(const char* name, size_t size) {
    std::string path = at(name);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    dltest::write_file(path, bytes);
    return path;
  }
  int open(const std::string& path, int oflag) {
    dl::Status st(0);
    int h = dl_open(path.c_str(), oflag, "", 0, &st);
    EXPECT_GT(h, 0) << st.what();
    if (h > 0) handles_.push_back(h);
    return h;
  }
  void* map(int h, int64_t offset, int64_t size) {
    dl::Status st(0);
    void* p = dl_immap(h, offset, size, 0, &st, __FILE__, __LINE__);
    EXPECT_NE(p, nullptr) << st.what();
    return p;
  }
  int unmap(int h, void* p) {
    dl::Status st(0);
    return dl_imunmap(h, p, 0, &st, __FILE__, __LINE__);
  }
  static void* region(void* p) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095));
  }
  long page_ = 0;
  std::vector<int> handles_;
};

TEST_F(FileMap, RegionsArePageAlignedAndWidenedWithinTheFile) {
  struct Case {
    size_t file;
    int64_t offset, size;
    int64_t inside;  // distance of the address from its region's start
    int64_t mapped;
  } cases[] = {
      {10000, 5000, 100, 904, 4096},  // next page boundary beyond 5100, within the file
      {10000, 0, 4096, 0, 8192},      // a whole page gains one more
      {4096, 0, 4096, 0, 4096},       // ... unless the file ends there
      {10000, 8192, 10, 0, 1808},     // capped at the end of the file
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = make(("f" + std::to_string(n++)).c_str(), c.file);
    int h = open(path, O_RDWR);
    char* p = static_cast<char*>(map(h, c.offset, c.size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, static_cast<uintptr_t>(c.inside));
    EXPECT_EQ(mapping_at(region(p)), (c.mapped + 4095) / 4096 * 4096) << c.offset;
    EXPECT_EQ(p[0], static_cast<char>('a' + c.offset % 26));
    EXPECT_EQ(unmap(h, p), 0);
    EXPECT_EQ(mapping_at(region(p)), 0);
  }
}

TEST_F(FileMap, HandlesShareOneRegionPerProtectionUntilTheLastUnmap) {
  std::string path = make("shared", 10000);
  int a = open(path, O_RDWR), b = open(path, O_RDWR), ro = open(path, O_RDONLY);
  char* pa = static_cast<char*>(map(a, 100, 50));
  char* pb = static_cast<char*>(map(b, 100, 50));
  char* pr = static_cast<char*>(map(ro, 100, 50));
  ASSERT_TRUE(pa && pb && pr);
  EXPECT_EQ(pa, pb);
  EXPECT_NE(region(pa), region(pr));
  // A shorter request inside the widened region shares it as well.
  char* inner = static_cast<char*>(map(b, 0, 10));
  EXPECT_EQ(inner + 100, pa);
  pa[0] = 'Z';
  EXPECT_EQ(pr[0], 'Z');  // one file behind both maps
  EXPECT_EQ(unmap(a, pa), 0);
  EXPECT_EQ(unmap(b, inner), 0);
  EXPECT_NE(mapping_at(region(pb)), 0);
  EXPECT_EQ(pb[0], 'Z');
  EXPECT_EQ(unmap(b, pb), 0);
  EXPECT_EQ(mapping_at(region(pb)), 0);
  EXPECT_EQ(unmap(ro, pr), 0);
  std::ifstream in(path);
  std::string head(101, '\0');
  in.read(&head[0], 101);
  EXPECT_EQ(head[100], 'Z');
}

TEST_F(FileMap, TwoUsesThroughOneHandleNeedTwoUnmapsOrAClose) {
  std::string path = make("twice", 10000);
  int h = open(path, O_RDWR);
  void* p1 = map(h, 0, 100);
  void* p2 = map(h, 0, 100);
  ASSERT_EQ(p1, p2);
  EXPECT_EQ(unmap(h, p1), 0);
  EXPECT_NE(mapping_at(p1), 0);
  EXPECT_EQ(unmap(h, p1), 0);
  EXPECT_EQ(mapping_at(p1), 0);
  dl::Status st(0);
  EXPECT_EQ(unmap(h, p1), DL_FILE_NOT_MAPPABLE);

  void* q = map(h, 0, 100);
  map(h, 0, 100);
  ASSERT_NE(mapping_at(q), 0);
  ASSERT_EQ(dl_close(h, 0, &st), 0) << st.what();
  handles_.clear();
  EXPECT_EQ(mapping_at(q), 0);
}

TEST_F(FileMap, MappingBeyondTheEndExtendsTheFile) {
  std::string path = make("grow", 10000);
  int h = open(path, O_RDWR);
  char* p = static_cast<char*>(map(h, 20000, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(file_size(path), 20100);
  std::memcpy(p, "tail", 4);
  EXPECT_EQ(unmap(h, p), 0);
  std::ifstream in(path, std::ios::binary);
  in.seekg(20000);
  char buf[5] = "";
  in.read(buf, 4);
  EXPECT_STREQ(buf, "tail");
}

TEST_F(FileMap, UnmapAcceptsAddressesOfTheFirstPageOnly) {
  std::string path = make("addr", 20000);
  int h = open(path, O_RDWR);
  char* p = static_cast<char*>(map(h, 0, 9000));
  ASSERT_NE(p, nullptr);
  dl::Status st(0);
  EXPECT_EQ(dl_imunmap(h, p + 4096, 0, &st, __FILE__, __LINE__), DL_FILE_NOT_MAPPABLE);
  EXPECT_STREQ(st.buffer, "invalid map address");
  EXPECT_EQ(dl_imunmap(h, p + 100, 0, &st, __FILE__, __LINE__), 0) << st.what();
  EXPECT_EQ(mapping_at(p), 0);
}

TEST_F(FileMap, BadRequestsAreRefused) {
  std::string path = make("bad", 100);
  make("m1", 10);
  make("m2", 10);
  int h = open(path, O_RDWR);
  int in = open("stdin", O_RDONLY);
  int multi = open(at("m1") + "," + at("m2"), O_RDONLY);
  struct Case {
    int handle;
    int64_t offset, size;
    int error;
    const char* buffer;
  } cases[] = {
      {h, 0, 0, DL_INVALID_ARGUMENT, nullptr},
      {h, -1, 10, DL_INVALID_ARGUMENT, nullptr},
      {h, 10, -5, DL_INVALID_ARGUMENT, nullptr},
      {h, INT64_MAX, 10, DL_INVALID_ARGUMENT, nullptr},
      {in, 0, 10, DL_FILE_NOT_MAPPABLE, "multi, tty, or empty file"},
      {multi, 0, 10, DL_FILE_NOT_MAPPABLE, "multi, tty, or empty file"},
      {9999, 0, 10, DL_BAD_HANDLE, nullptr},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(dl_immap(c.handle, c.offset, c.size, 0, &st, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(st.error, c.error) << c.handle << " " << c.offset << " " << c.size;
    if (c.buffer) {
      EXPECT_STREQ(st.buffer, c.buffer);
    }
  }
  dl::Status st(0);
  char dummy;
  EXPECT_EQ(dl_imunmap(h, &dummy, 0, &st, __FILE__, __LINE__), DL_FILE_NOT_MAPPABLE);
  EXPECT_STREQ(st.buffer, "invalid map address");
  EXPECT_EQ(dl_imunmap(in, &dummy, 0, &st, __FILE__, __LINE__), DL_FILE_NOT_MAPPABLE);
  EXPECT_EQ(dl_imunmap(9999, &dummy, 0, &st, __FILE__, __LINE__), DL_BAD_HANDLE);
  EXPECT_EQ(st.info, 9999);
}

}  // namespace
