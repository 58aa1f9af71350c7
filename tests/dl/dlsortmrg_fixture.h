// Helpers of the merge engine tests: table descriptions with keys, input
// descriptors over files, buffers and routines, and a read of all rows of a
// merge into a buffer. One thread at a time.
#ifndef VORQUAL_TESTS_DLSORTMRG_FIXTURE_H
#define VORQUAL_TESTS_DLSORTMRG_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dldata.h"
#include "dlsort.h"
#include "fixtures/dlchild.h"

namespace mrgtest {

struct ColDef {
  const char* name;
  int datatype;
  int length;
};

// A table description on the data handle; `keys` are column numbers, all
// with direction `dir`.
struct MTbl {
  dl::Tbl t;
  MTbl(std::initializer_list<ColDef> cols, std::initializer_list<int> keys,
       bool null_indicators = false, char dir = 'A') {
    int n = static_cast<int>(cols.size());
    t.cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, static_cast<size_t>(n), __FILE__,
                                       __LINE__);
    t.num_cols = n;
    int i = 0;
    for (const ColDef& c : cols) {
      dl::Col& col = t.cols[i++];
      std::snprintf(col.name, sizeof col.name, "%s", c.name);
      col.datatype = c.datatype;
      col.length = c.length;
    }
    if (keys.size()) {
      t.keys = dl_tbl_new_array<dl::Key>(DL_MEM_DATA_HANDLE, keys.size(), __FILE__, __LINE__);
      t.num_keys = static_cast<int>(keys.size());
      int k = 0;
      for (int c : keys) {
        t.keys[k].col_num = c;
        t.keys[k].direction = dir;
        ++k;
      }
    }
    t.null_indicators = null_indicators;
    if (null_indicators) t.null_ind_length = static_cast<uint16_t>((n + 7) / 8);
    std::snprintf(t.name, sizeof t.name, "MRG");
    t.calculate_derived();
  }
  ~MTbl() { t.release(0); }
  int reclen() const { return t.total_reclen; }
};

inline void write_bytes(const std::string& path, const void* data, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (bytes) {
    ASSERT_EQ(std::fwrite(data, 1, bytes, f), bytes);
  }
  std::fclose(f);
}

inline dl_merge_input file_input(const std::string& path, MTbl* tbl, uint64_t rows,
                                 dl::Col** xref = nullptr) {
  dl_merge_input in{};
  in.io.type = DL_SM_IO_FILE;
  in.io.num_rows = rows;
  std::snprintf(in.io.io.filename, sizeof in.io.io.filename, "%s", path.c_str());
  in.tbl = &tbl->t;
  in.io_xref = xref;
  return in;
}

inline dl_merge_input buffer_input(void* rows, uint64_t n, MTbl* tbl, dl::Col** xref = nullptr) {
  dl_merge_input in{};
  in.io.type = DL_SM_IO_BUFFER;
  in.io.num_rows = n;
  in.io.io.buffer = rows;
  in.tbl = &tbl->t;
  in.io_xref = xref;
  return in;
}

inline dl_sm_io buffer_output(void* rows, uint64_t n) {
  dl_sm_io io{};
  io.type = DL_SM_IO_BUFFER;
  io.num_rows = n;
  io.io.buffer = rows;
  return io;
}

// Reads up to `cap` rows of `reclen` bytes in one call; the rows read are
// returned and the status kept.
inline std::vector<char> read_rows(int handle, uint64_t cap, int reclen, dl::Status* st,
                                   uint64_t* got) {
  std::vector<char> out(static_cast<size_t>(cap * reclen) + 1);
  dl_sm_io io = buffer_output(out.data(), cap);
  dl_merge_read(handle, &io, st);
  *got = st->error ? 0 : st->count;
  out.resize(static_cast<size_t>(*got * reclen));
  return out;
}

inline std::vector<int32_t> as_ints(const std::vector<char>& bytes) {
  std::vector<int32_t> v(bytes.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

}  // namespace mrgtest

#endif  // VORQUAL_TESTS_DLSORTMRG_FIXTURE_H
