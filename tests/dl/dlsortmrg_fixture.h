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
#include "dlsorttbl_fixture.h"
#include "fixtures/dlchild.h"

namespace mrgtest {

using ColDef = smtest::Column;

// A table description on the data handle; `keys` are column numbers, all
// with direction `dir`.
struct MTbl {
  dl::Tbl t;
  MTbl(std::initializer_list<ColDef> cols, std::initializer_list<int> keys,
       bool null_indicators = false, char dir = 'A') {
    std::vector<smtest::KeyDef> defs;
    for (int c : keys) defs.push_back({c, dir});
    smtest::describe_table(t, cols, defs.data(), defs.size(), null_indicators, "MRG");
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
