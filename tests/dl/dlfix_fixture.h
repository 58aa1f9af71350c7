// Test helpers of the fixed-length record files: table definitions built
// from a column list, whole files of rows, and what another process sees of
// the byte-range locks on a file.
#ifndef VORQUAL_TESTS_DLFIX_FIXTURE_H
#define VORQUAL_TESTS_DLFIX_FIXTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "../fixtures/dlchild.h"
#include "dldata.h"
#include "dlfix.h"
#include "dltbl.h"

namespace dltest {

struct FixCol {
  const char* name;
  int datatype;
  int length;
  int occurrences;
};

// A table definition on the data handle with its layout worked out;
// released when the object goes.
class FixTable {
 public:
  FixTable(std::initializer_list<FixCol> cols, uint8_t endian = DL_TBL_LITTLE_ENDIAN) {
    std::strcpy(t.name, "T");
    t.endian = endian;
    t.num_cols = static_cast<int>(cols.size());
    t.cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, cols.size(), __FILE__, __LINE__);
    int i = 0;
    for (const FixCol& c : cols) {
      std::strcpy(t.cols[i].name, c.name);
      t.cols[i].datatype = c.datatype;
      t.cols[i].length = c.length;
      t.cols[i].occurrences = c.occurrences > 0 ? c.occurrences : 1;
      ++i;
    }
    t.calculate_derived();
  }
  ~FixTable() { t.release(DL_MEM_DATA_HANDLE); }
  FixTable(const FixTable&) = delete;
  FixTable& operator=(const FixTable&) = delete;

  int reclen() const { return t.data_reclen; }
  int offset(int col) const { return t.cols[col].offset; }
  dl::Tbl t;
};

// What a separate open file sees at each byte of [0, n): 'W' an exclusive
// lock, 'R' a shared one, '.' none.
inline std::string lock_map(const std::string& path, int n) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open failed";
  std::string map;
  for (int i = 0; i < n; ++i) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = i;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
      map = "getlk failed";
      break;
    }
    map += fl.l_type == F_UNLCK ? '.' : fl.l_type == F_WRLCK ? 'W' : 'R';
  }
  ::close(fd);
  return map;
}

// n characters '.', with [from, to) set to c.
inline std::string lock_marks(int n, int from, int to, char c) {
  std::string s(static_cast<size_t>(n), '.');
  for (int i = from; i < to && i < n; ++i) s[static_cast<size_t>(i)] = c;
  return s;
}

// The lock map of a file seen from a forked child (another process).
inline void expect_lock_map(const std::string& path, const std::string& expected) {
  in_child([&] { EXPECT_EQ(lock_map(path, static_cast<int>(expected.size())), expected); });
}

}  // namespace dltest

#endif  // VORQUAL_TESTS_DLFIX_FIXTURE_H
