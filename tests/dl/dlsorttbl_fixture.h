// Helpers of the sort and merge layer tests: a state block with its two
// memory handles, and table descriptions built from column lists.
// One thread at a time.
#ifndef VORQUAL_TESTS_DLSORTTBL_FIXTURE_H
#define VORQUAL_TESTS_DLSORTTBL_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <gtest/gtest.h>

#include "dldata.h"
#include "dlmem.h"
#include "dlsort.h"

namespace smtest {

struct Column {
  const char* name;
  int datatype;
  int length;
};

struct KeyDef {
  int col;
  char direction;
};

// Describes `t` on the data handle: the columns, `num_keys` keys, null
// indicators and name given.
inline void describe_table(dl::Tbl& t, std::initializer_list<Column> cols, const KeyDef* keys,
                           size_t num_keys, bool null_indicators, const char* name) {
  int n = static_cast<int>(cols.size());
  if (n) t.cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, static_cast<size_t>(n), __FILE__,
                                            __LINE__);
  t.num_cols = n;
  int i = 0;
  for (const Column& c : cols) {
    dl::Col& col = t.cols[i++];
    std::snprintf(col.name, sizeof col.name, "%s", c.name);
    col.datatype = c.datatype;
    col.length = c.length;
  }
  if (num_keys) {
    t.keys = dl_tbl_new_array<dl::Key>(DL_MEM_DATA_HANDLE, num_keys, __FILE__, __LINE__);
    t.num_keys = static_cast<int>(num_keys);
    for (size_t k = 0; k < num_keys; ++k) {
      t.keys[k].col_num = keys[k].col;
      t.keys[k].direction = keys[k].direction;
    }
  }
  t.null_indicators = null_indicators;
  if (null_indicators) t.null_ind_length = static_cast<uint16_t>((n + 7) / 8);
  std::snprintf(t.name, sizeof t.name, "%s", name);
  t.calculate_derived();
}

// A table on the data handle with the columns and keys given.
struct Table {
  dl::Tbl t;
  Table(std::initializer_list<Column> cols, std::initializer_list<KeyDef> keys = {},
        bool null_indicators = false) {
    describe_table(t, cols, keys.begin(), keys.size(), null_indicators, "T");
  }
  ~Table() { t.release(0); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

// A state block as an engine's open routine leaves it, with its handles.
class SmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&sm_), 0, sizeof sm_);
    sm_.mem_handle = dl_mem_new_handle("BLOCKMGMT", "SM");
    sm_.nonblock_handle = dl_mem_new_handle("", "SM");
    ASSERT_GT(sm_.mem_handle, 0);
    ASSERT_GT(sm_.nonblock_handle, 0);
    sm_.input_timezone = sm_.output_timezone = -3;
    sm_.opt_io_size = 4096;
    sm_.all = 1;
    sm_.null_padded = 1;
    tbls_ = dl_sm_tbls{};
    tbls_.sm = &sm_;
  }
  void TearDown() override {
    dl_mem_del_handle(sm_.nonblock_handle);
    dl_mem_del_handle(sm_.mem_handle);
  }

  int build(dl::Tbl* in, dl::Tbl* out = nullptr, dl::Col** xref = nullptr, int force_ni = 0) {
    tbls_.out_tbl = out;
    return dl_sm_init_tbls(&tbls_, in, xref, force_ni, &st_);
  }

  // An I/O descriptor of `type` for `rows` rows with the options given.
  static dl_sm_io io_of(int type, uint64_t rows, const char* options = "") {
    dl_sm_io io{};
    io.type = static_cast<char>(type);
    io.num_rows = rows;
    std::snprintf(io.options, sizeof io.options, "%s", options);
    return io;
  }

  dl_sm sm_;
  dl_sm_tbls tbls_;
  dl::Status st_{0};
};

}  // namespace smtest

#endif  // VORQUAL_TESTS_DLSORTTBL_FIXTURE_H
