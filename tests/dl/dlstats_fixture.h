// Test helpers of the statistics store: small database descriptions built
// by code, their checksum arrays, and raw access to a statistics file's
// header.
#ifndef VORQUAL_TESTS_DLSTATS_FIXTURE_H
#define VORQUAL_TESTS_DLSTATS_FIXTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlstats.h"

namespace dltest {

struct IdxSpec {
  const char* name;
  const char* owner;  // "" for the table itself
  int col;
};

struct TblSpec {
  const char* name;
  std::vector<const char*> cols;
  std::vector<IdxSpec> idxs;
  std::vector<int> keys;  // key column numbers
};

// A database description on the data handle, released on destruction, with
// each table's column and index checksums.
class TestDb {
 public:
  explicit TestDb(const std::vector<TblSpec>& specs, const char* name = "DB") {
    std::strcpy(db.name, name);
    if (!specs.empty()) {
      db.tbls = dl_tbl_new_array<dl::Tbl>(DL_MEM_DATA_HANDLE, specs.size(), __FILE__, __LINE__);
      db.num_tbls = static_cast<int>(specs.size());
    }
    for (size_t i = 0; i < specs.size(); ++i) build(&db.tbls[i], specs[i]);
    for (int i = 0; i < db.num_tbls; ++i) {
      cols.push_back(db.tbls[i].checksum(DL_TBL_LEVEL_COLS | DL_TBL_LEVEL_NAMES));
      idxs.push_back(db.tbls[i].checksum(DL_TBL_LEVEL_IDXS | DL_TBL_LEVEL_NAMES));
    }
  }
  ~TestDb() { db.release(0); }
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  const unsigned* col_checksums() const { return cols.empty() ? nullptr : cols.data(); }
  const unsigned* idx_checksums() const { return idxs.empty() ? nullptr : idxs.data(); }

  dl::Db db;
  std::vector<unsigned> cols, idxs;

 private:
  static void build(dl::Tbl* t, const TblSpec& s) {
    std::strcpy(t->name, s.name);
    t->num_cols = static_cast<int>(s.cols.size());
    t->cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, s.cols.size(), __FILE__, __LINE__);
    for (size_t c = 0; c < s.cols.size(); ++c) {
      std::strcpy(t->cols[c].name, s.cols[c]);
      t->cols[c].datatype = 100;
      t->cols[c].length = 8;
    }
    if (!s.keys.empty()) {
      t->num_keys = static_cast<int>(s.keys.size());
      t->keys = dl_tbl_new_array<dl::Key>(DL_MEM_DATA_HANDLE, s.keys.size(), __FILE__, __LINE__);
      for (size_t k = 0; k < s.keys.size(); ++k) t->keys[k].col_num = s.keys[k];
    }
    if (!s.idxs.empty()) {
      t->num_idxs = static_cast<int>(s.idxs.size());
      t->idxs = dl_tbl_new_array<dl::Idx>(DL_MEM_DATA_HANDLE, s.idxs.size(), __FILE__, __LINE__);
      for (size_t i = 0; i < s.idxs.size(); ++i) {
        dl::Idx& x = t->idxs[i];
        std::strcpy(x.name, s.idxs[i].name);
        std::strcpy(x.owner, s.idxs[i].owner);
        x.type = DL_TBL_IDX_VORQUAL;
        x.num_idxcs = 1;
        x.idxcs = dl_tbl_new_array<dl::Idxc>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
        x.idxcs[0].col_num = s.idxs[i].col;
        x.idxcs[0].length = 8;
      }
    }
    t->calculate_derived();
  }
};

// Two tables: T1 (A, B, C; key on B; indexes I1 on A and I2 owned by P) and
// T2 (X; index J on X).
inline std::vector<TblSpec> two_tables() {
  return {{"T1", {"A", "B", "C"}, {{"I1", "", 0}, {"I2", "P", 2}}, {1}},
          {"T2", {"X"}, {{"J", "", 0}}, {}}};
}

// The 64 header bytes of a statistics file, read or written directly.
inline dl::StatsHeader read_header(const std::string& path) {
  dl::StatsHeader h;
  std::memset(&h, 0, sizeof h);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    EXPECT_EQ(pread(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    ::close(fd);
  }
  return h;
}

inline void write_header(const std::string& path, const dl::StatsHeader& h) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
  ::close(fd);
}

// Makes a statistics file of `db` with a closed writer; the file's name.
inline std::string make_file(const std::string& dir, const TestDb& tdb, const char* base = "db") {
  std::string name = dir + "/" + base;
  dl::Status st(0);
  dl::FileStats s;
  EXPECT_EQ(s.open(name.c_str(), "CREATE", tdb.col_checksums(), tdb.idx_checksums(), &tdb.db, &st),
            0)
      << st.what();
  EXPECT_EQ(s.close(&st), 0) << st.what();
  return name + DL_STATS_SUFFIX;
}

}  // namespace dltest

#endif
