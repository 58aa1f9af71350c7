// Row transfer through sort and merge descriptors: reading and writing of
// buffers, files, routines and file-group segments, the end-of-data rule,
// transfer limits and column copies with NULLs and data lengths.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlfile.h"
#include "dlsort.h"
#include "dlsorttbl_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using smtest::Table;

class SortXfer : public smtest::SmTest {
 protected:
  void SetUp() override {
    smtest::SmTest::SetUp();
    iio_ = dl_sm_iio{};
  }
  void TearDown() override {
    dl::Status st(0);
    dl_sm_close_iio(&iio_, &st);
    smtest::SmTest::TearDown();
  }

  int take(dl_sm_io* io, char direction, dl::Tbl* tbl, dl_sm_tbl_copy* copy = nullptr) {
    return dl_sm_io_to_iio(io, &iio_, &sm_, direction, tbl, copy, 4096, &st_);
  }

  std::string file(const char* name) const { return tmp_.path() + "/" + name; }

  dl_sm_iio iio_;
  dltest::TempDir tmp_;
  Table t4_{{{"A", DL_DT_INTEGER, 4}}};
};

std::vector<int32_t> ints(const std::string& bytes) {
  std::vector<int32_t> v(bytes.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

TEST_F(SortXfer, BufferReadInStepsKeepsTheIndicatorRow) {
  int rows[3] = {1, 2, 3};
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 3);
  io.io.buffer = rows;
  ASSERT_EQ(take(&io, 'I', &t4_.t), 0);
  char* to = nullptr;
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 2, &st_), 0);
  EXPECT_EQ(st_.count, 2u);
  EXPECT_EQ(iio_.ni_row, 0u);
  EXPECT_EQ(to, reinterpret_cast<char*>(rows));
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), 0);
  EXPECT_EQ(iio_.ni_row, 2u);
  EXPECT_EQ(to, reinterpret_cast<char*>(rows + 2));
  // Asking past the end of the block never reads beyond it.
  EXPECT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), DL_SM_SHORT_INPUT);
  EXPECT_EQ(st_.count, 0u);
}

// A routine that hands out `total` rows, then reports the end as its error
// when `end_as_error` is set.
struct Source {
  int total;
  int given = 0;
  bool end_as_error = false;
};

int source(void* rows, int num_rows, void* user, int mode, dl_status_t* status) {
  auto* s = static_cast<Source*>(user);
  status->count = 0;
  if (mode == 1) {
    s->given = 0;
    return 0;
  }
  int n = 0;
  for (; n < num_rows && s->given < s->total; ++n, ++s->given)
    static_cast<int32_t*>(rows)[n] = s->given + 1;
  status->count = static_cast<uint64_t>(n);
  if (n == 0 && s->end_as_error) {
    status->error = DL_RAND_EXHAUSTED;
    return status->error;
  }
  return 0;
}

TEST_F(SortXfer, ShortRoutineInputEndsByItsPromise) {
  struct Case {
    uint64_t promised;
    bool end_as_error;
    int error;
    int warn;
  } cases[] = {
      {DL_SM_IO_ALL_ROWS, false, 0, DL_RAND_EXHAUSTED},
      {DL_SM_IO_ALL_ROWS, true, 0, DL_RAND_EXHAUSTED},
      {10, false, DL_SM_SHORT_INPUT, 0},
      {10, true, DL_SM_SHORT_INPUT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.promised);
    Source src{4};
    src.end_as_error = c.end_as_error;
    dl_sm_io io = io_of(DL_SM_IO_ROUTINE, c.promised);
    io.io.routine.routine = source;
    io.io.routine.max_rows = 10;
    io.io.routine.user = &src;
    ASSERT_EQ(take(&io, 'I', &t4_.t), 0);
    int32_t rows[10];
    char* to = reinterpret_cast<char*>(rows);
    EXPECT_EQ(dl_sm_input_iio(&iio_, &to, 10, &st_), c.error);
    EXPECT_EQ(st_.warn, c.warn);
    EXPECT_EQ(st_.count, 4u);
    if (c.error) {
      EXPECT_EQ(st_.data64[0], 10);
      EXPECT_EQ(st_.data64[1], 4);
    }
    // The next read of an input read to its end gets nothing, with the warning.
    if (!c.error) {
      EXPECT_EQ(dl_sm_input_iio(&iio_, &to, 10, &st_), 0);
      EXPECT_EQ(st_.count, 0u);
      EXPECT_EQ(st_.warn, DL_RAND_EXHAUSTED);
    }
  }
}

TEST_F(SortXfer, FileWrittenAndReadBack) {
  int32_t rows[3] = {7, 8, 9};
  dl_sm_io out = io_of(DL_SM_IO_FILE, 3);
  std::snprintf(out.io.filename, sizeof out.io.filename, "%s", file("rows.dat").c_str());
  ASSERT_EQ(take(&out, 'O', &t4_.t), 0);
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0) << st_.error;
  ASSERT_EQ(dl_sm_output_iio(&iio_, reinterpret_cast<char*>(rows), 3, &st_), 0);
  EXPECT_EQ(st_.count, 3u);
  EXPECT_EQ(iio_.io.file.pos, 12);
  ASSERT_EQ(dl_sm_close_iio(&iio_, &st_), 0);
  EXPECT_EQ(ints(dltest::read_file(file("rows.dat"))), (std::vector<int32_t>{7, 8, 9}));
  // A second output without APPEND or DELETE refuses the existing file.
  ASSERT_EQ(take(&out, 'O', &t4_.t), 0);
  EXPECT_NE(dl_sm_open_iio(&iio_, &st_), 0);

  struct Case {
    uint64_t promised;
    int error;
    int warn;
  } cases[] = {{5, DL_SM_SHORT_INPUT, 0}, {DL_SM_IO_ALL_ROWS, 0, DL_RAND_EXHAUSTED}, {3, 0, 0}};
  for (const Case& c : cases) {
    dl_sm_io in = io_of(DL_SM_IO_FILE, c.promised);
    std::snprintf(in.io.filename, sizeof in.io.filename, "%s", file("rows.dat").c_str());
    ASSERT_EQ(take(&in, 'I', &t4_.t), 0);
    ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0);
    int32_t back[5] = {};
    char* to = reinterpret_cast<char*>(back);
    uint64_t ask = c.promised == DL_SM_IO_ALL_ROWS ? 5 : c.promised;
    EXPECT_EQ(dl_sm_input_iio(&iio_, &to, ask, &st_), c.error);
    EXPECT_EQ(st_.warn, c.warn);
    EXPECT_EQ(st_.count, 3u);
    EXPECT_EQ(back[2], 9);
    ASSERT_EQ(dl_sm_close_iio(&iio_, &st_), 0);
  }
}

TEST_F(SortXfer, TransfersAboveTheLimitsFail) {
  dl_sm_io in = io_of(DL_SM_IO_FILE, DL_SM_IO_ALL_ROWS);
  std::snprintf(in.io.filename, sizeof in.io.filename, "%s", file("none.dat").c_str());
  dltest::write_file(file("none.dat"), "");
  ASSERT_EQ(take(&in, 'I', &t4_.t), 0);
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0);
  char* to = nullptr;
  uint64_t rows = (1ull << 29) + 1;  // 4-byte rows: just above 2^31 - 1 bytes
  EXPECT_EQ(dl_sm_input_iio(&iio_, &to, rows, &st_), DL_VALUE_OVER_LIMIT);
  EXPECT_EQ(st_.data64[0], 0x7fffffff);
  EXPECT_EQ(st_.data64[1], static_cast<int64_t>(rows * 4));
  EXPECT_STREQ(st_.msgs[0], "sort input");
  EXPECT_EQ(dl_sm_output_iio(&iio_, to, rows, &st_), DL_VALUE_OVER_LIMIT);
  EXPECT_STREQ(st_.msgs[0], "sort output");
  int block[1];
  dl_sm_io big = io_of(DL_SM_IO_BUFFER, 1ull << 31);
  big.io.buffer = block;
  EXPECT_EQ(take(&big, 'I', &t4_.t), DL_VALUE_OVER_LIMIT);
  EXPECT_STREQ(st_.msgs[0], "sort buffer");
  EXPECT_EQ(st_.data64[0], 0xffffffffll);
}

TEST_F(SortXfer, PointerAndDiscard) {
  int32_t row = 42;
  void* p = &row;
  dl_sm_io in = io_of(DL_SM_IO_POINTER, 1);
  in.io.pointer = &p;
  ASSERT_EQ(take(&in, 'I', &t4_.t), 0);
  char* to = nullptr;
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), 0);
  EXPECT_EQ(to, reinterpret_cast<char*>(&row));
  void* got = nullptr;
  dl_sm_io out = io_of(DL_SM_IO_POINTER, 1);
  out.io.pointer = &got;
  ASSERT_EQ(take(&out, 'O', &t4_.t), 0);
  ASSERT_EQ(dl_sm_output_iio(&iio_, to, 1, &st_), 0);
  EXPECT_EQ(got, &row);
  dl_sm_io discard = io_of(DL_SM_IO_DISCARD, 9);
  ASSERT_EQ(take(&discard, 'O', &t4_.t), 0);
  ASSERT_EQ(dl_sm_output_iio(&iio_, to, 9, &st_), 0);
  EXPECT_EQ(st_.count, 9u);
}

// ---- file-group segments

class SortFgroup : public SortXfer {
 protected:
  void make_group(int rows, int files) {
    files_.assign(static_cast<size_t>(files), dl_sm_file{});
    names_.clear();
    for (int k = 0; k < files; ++k) names_.push_back(file(("m" + std::to_string(k)).c_str()));
    for (int k = 0; k < files; ++k) {
      files_[k].number = k;
      files_[k].filename = &names_[k][0];
    }
    group_ = dl_sm_fgroup{};
    group_.files = files_.data();
    group_.num_files = files;
    group_.num_segments = 1;
    seg_ = dl_sort_segment{};
    seg_.num_rows = static_cast<uint64_t>(rows);
    seg_.type = DL_SM_IO_SORT_FGROUP;
    seg_.info.files.fgroup = &group_;
    seg_.info.files.start = 0;
    seg_.info.files.stop = (rows + files - 1) / files * 4;
  }

  int write_rows(int rows) {
    std::vector<int32_t> v(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) v[static_cast<size_t>(i)] = i;
    dl_sm_io out = io_of(DL_SM_IO_SORT_FGROUP, static_cast<uint64_t>(rows));
    out.io.segment = &seg_;
    if (take(&out, 'O', &t4_.t)) return st_.error;
    if (dl_sm_open_iio(&iio_, &st_)) return st_.error;
    return dl_sm_output_iio(&iio_, reinterpret_cast<char*>(v.data()), static_cast<uint64_t>(rows),
                            &st_);
  }

  void close_members() {
    dl::Status st(0);
    for (dl_sm_file& f : files_)
      if (f.fd > 0) dl_close(f.fd, 0, &st), f.fd = 0;
  }

  void TearDown() override {
    close_members();
    SortXfer::TearDown();
  }

  std::vector<dl_sm_file> files_;
  std::vector<std::string> names_;
  dl_sm_fgroup group_{};
  dl_sort_segment seg_{};
};

TEST_F(SortFgroup, TenRowsOverThreeFilesLieInSlicesOfFour) {
  make_group(10, 3);
  ASSERT_EQ(write_rows(10), 0) << st_.error << " " << st_.buffer;
  EXPECT_EQ(st_.count, 10u);
  EXPECT_EQ(group_.file_size, 16);
  EXPECT_EQ(files_[2].eof, 8);
  EXPECT_STREQ(files_[0].options, "DELETE_ON_EXIT PRIVATE");
  EXPECT_EQ(ints(dltest::read_file(names_[0])), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ints(dltest::read_file(names_[1])), (std::vector<int32_t>{4, 5, 6, 7}));
  EXPECT_EQ(ints(dltest::read_file(names_[2])), (std::vector<int32_t>{8, 9}));
  for (const std::string& n : names_) EXPECT_EQ(dltest::mode_of(n), 0600u) << n;

  // Read back in order, a few rows per call across the slices.
  dl_sm_io in = io_of(DL_SM_IO_SORT_FGROUP, DL_SM_IO_ALL_ROWS);
  in.io.segment = &seg_;
  ASSERT_EQ(take(&in, 'I', &t4_.t), 0);
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0);
  EXPECT_EQ(iio_.num_rows, 10u);  // the segment tells its row count
  std::vector<int32_t> all;
  int32_t got[3];
  char* to = reinterpret_cast<char*>(got);
  while (all.size() < 10) {
    uint64_t ask = std::min<uint64_t>(3, 10 - all.size());
    ASSERT_EQ(dl_sm_input_iio(&iio_, &to, ask, &st_), 0) << st_.error;
    ASSERT_EQ(st_.count, ask);
    all.insert(all.end(), got, got + st_.count);
  }
  EXPECT_EQ(all, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), DL_SM_SHORT_INPUT);
  for (const std::string& n : names_) EXPECT_TRUE(dltest::lexists(n));
  // Moved back, the segment reads from the row asked for.
  ASSERT_EQ(dl_sm_seek_prev_key_iio(&iio_, 5, &st_), 0);
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 2, &st_), 0);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], 6);
}

TEST_F(SortFgroup, NoRewindRemovesEachFileOnceItsSliceIsRead) {
  make_group(10, 3);
  ASSERT_EQ(write_rows(10), 0);
  sm_.no_rewind = 1;
  dl_sm_io in = io_of(DL_SM_IO_SORT_FGROUP, DL_SM_IO_ALL_ROWS);
  in.io.segment = &seg_;
  ASSERT_EQ(take(&in, 'I', &t4_.t), 0);
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0);
  int32_t got[4];
  char* to = reinterpret_cast<char*>(got);
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 3, &st_), 0);
  EXPECT_TRUE(dltest::lexists(names_[0]));
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), 0);
  EXPECT_FALSE(dltest::lexists(names_[0]));
  EXPECT_TRUE(dltest::lexists(names_[1]));
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 4, &st_), 0);
  EXPECT_FALSE(dltest::lexists(names_[1]));
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 2, &st_), 0);
  EXPECT_EQ(st_.count, 2u);
  EXPECT_EQ(got[1], 9);
  EXPECT_FALSE(dltest::lexists(names_[2]));
}

TEST_F(SortFgroup, FileWithAnEmptySliceIsFinishedWithTheSegment) {
  make_group(2, 3);  // one row per file: the third file holds none
  ASSERT_EQ(write_rows(2), 0);
  EXPECT_FALSE(dltest::lexists(names_[2]));
  sm_.no_rewind = 1;
  group_.num_segments = 1;
  dl_sm_io in = io_of(DL_SM_IO_SORT_FGROUP, 2);
  in.io.segment = &seg_;
  ASSERT_EQ(take(&in, 'I', &t4_.t), 0);
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0);
  int32_t got[2];
  char* to = reinterpret_cast<char*>(got);
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 2, &st_), 0);
  EXPECT_EQ(files_[2].num_active_segments, 0);
  EXPECT_FALSE(dltest::lexists(names_[0]));
  EXPECT_FALSE(dltest::lexists(names_[1]));
}

TEST_F(SortFgroup, RowsBeyondTheSegmentFail) {
  make_group(4, 2);
  EXPECT_EQ(write_rows(5), DL_EXCEPTION);
  EXPECT_STREQ(st_.buffer, "sort file out of range");
  EXPECT_EQ(st_.count, 4u);
}

TEST_F(SortFgroup, MemberFileIsNeverReusedOrFollowed) {
  make_group(2, 1);
  std::string target = file("victim");
  dltest::write_file(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), names_[0].c_str()), 0);
  EXPECT_NE(write_rows(2), 0);
  EXPECT_EQ(dltest::read_file(target), "keep");
}

// ---- column copies through table sets

class SortCopy : public SortXfer {};

TEST_F(SortCopy, VaryingInputNeedsItsLengthFromTheArrays) {
  Table in({{"K", DL_DT_INTEGER, 4}, {"V", DL_DT_VARCHAR, 8}});
  ASSERT_EQ(build(&in.t), 0) << st_.error;
  ASSERT_EQ(tbls_.int_tbl->cols[1].datatype, DL_DT_QVL_VARCHAR);
  char rows[2][12] = {};
  std::memcpy(rows[0] + 4, "abcdefgh", 8);
  std::memcpy(rows[1] + 4, "xyz", 3);
  std::vector<char> dest(static_cast<size_t>(tbls_.int_tbl->total_reclen) * 2);
  dl_sm_buffer b{};
  b.buffer = dest.data();
  b.size = dest.size();

  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 2);
  io.io.buffer = rows;
  ASSERT_EQ(take(&io, 'I', tbls_.in_tbl, tbls_.in_copy), 0);
  EXPECT_EQ(dl_sm_input_rows(&iio_, &b, 2, &st_), DL_CONV_NO_DATA_LENGTH);

  dl_tbl_ni_t klen[2] = {4, 4};
  dl_tbl_ni_t vlen[2] = {5, 3};
  dl_tbl_ni_t* arrays[2] = {klen, vlen};
  io.null_indicators = arrays;
  ASSERT_EQ(take(&io, 'I', tbls_.in_tbl, tbls_.in_copy), 0);
  b.used = 0;
  b.num_rows = 0;
  ASSERT_EQ(dl_sm_input_rows(&iio_, &b, 2, &st_), 0) << st_.error;
  EXPECT_EQ(b.num_rows, 2u);
  EXPECT_EQ(b.used, dest.size());
  int reclen = tbls_.int_tbl->total_reclen;
  int off = tbls_.int_tbl->cols[1].offset;
  uint32_t prefix;
  std::memcpy(&prefix, dest.data() + off, 4);
  EXPECT_EQ(prefix, 5u);
  EXPECT_EQ(std::string(dest.data() + off + 4, 5), "abcde");
  std::memcpy(&prefix, dest.data() + reclen + off, 4);
  EXPECT_EQ(prefix, 3u);
  EXPECT_EQ(std::string(dest.data() + reclen + off + 4, 3), "xyz");
  // A length beyond the column is refused rather than read past the field.
  vlen[0] = 9;
  ASSERT_EQ(take(&io, 'I', tbls_.in_tbl, tbls_.in_copy), 0);
  b.used = 0;
  EXPECT_EQ(dl_sm_input_rows(&iio_, &b, 2, &st_), DL_SM_BAD_ARGUMENT);
}

TEST_F(SortCopy, OutputArraysGetMinusOneForNullAndLengthWithPrefix) {
  Table in({{"K", DL_DT_INTEGER, 4}, {"V", DL_DT_VARCHAR, 8}});
  Table out({{"K", DL_DT_INTEGER, 4}, {"V", DL_DT_QVL_VARCHAR, 12}});
  ASSERT_EQ(build(&in.t, &out.t, nullptr, 1), 0) << st_.error;
  const dl::Tbl* it = tbls_.int_tbl;
  ASSERT_TRUE(it->null_indicators);
  int reclen = it->total_reclen;
  std::vector<char> internal(static_cast<size_t>(reclen) * 2, 0);
  // Row 0: V is NULL; row 1: V is "hello".
  internal[it->null_ind_offset] = 1 << 1;
  int32_t k0 = 1, k1 = 2;
  std::memcpy(&internal[it->cols[0].offset], &k0, 4);
  std::memcpy(&internal[reclen + it->cols[0].offset], &k1, 4);
  uint32_t five = 5;
  std::memcpy(&internal[reclen + it->cols[1].offset], &five, 4);
  std::memcpy(&internal[reclen + it->cols[1].offset + 4], "hello", 5);

  std::vector<char> rows(static_cast<size_t>(out.t.total_reclen) * 2, 'z');
  dl_tbl_ni_t klen[2] = {9, 9};
  dl_tbl_ni_t vlen[2] = {9, 9};
  dl_tbl_ni_t* arrays[2] = {klen, vlen};
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 2);
  io.io.buffer = rows.data();
  io.null_indicators = arrays;
  ASSERT_EQ(take(&io, 'O', &out.t, tbls_.out_copy), 0) << st_.error;
  ASSERT_EQ(dl_sm_copy_iio(&iio_, 0, internal.data(), rows.data(), 2, 0, &st_), 0) << st_.error;
  EXPECT_EQ(vlen[0], -1);
  EXPECT_EQ(vlen[1], 9);  // 5 bytes of data and the 4-byte prefix
  EXPECT_EQ(klen[0], 4);
  EXPECT_EQ(klen[1], 4);
  EXPECT_EQ(iio_.ni_row, 2u);
  int32_t k;
  std::memcpy(&k, rows.data() + out.t.total_reclen, 4);
  EXPECT_EQ(k, 2);
  // Forced NULLs (the missing side of an outer join) mark every column.
  iio_.ni_row = 0;
  ASSERT_EQ(dl_sm_copy_iio(&iio_, 0, internal.data(), rows.data(), 1, 1, &st_), 0);
  EXPECT_EQ(klen[0], -1);
  EXPECT_EQ(vlen[0], -1);
}

TEST_F(SortCopy, NullCharacterBecomesBlanksUnlessInputMimicNull) {
  struct Case {
    char input_mimic_null;
    const char* stored;
  } cases[] = {{0, "    "}, {1, "abcd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input_mimic_null);
    TearDown();
    SetUp();
    sm_.input_mimic_null = c.input_mimic_null;
    Table in({{"C", DL_DT_CHARACTER, 4}});
    ASSERT_EQ(build(&in.t, nullptr, nullptr, 1), 0);
    char rows[4] = {'a', 'b', 'c', 'd'};
    dl_tbl_ni_t clen[1] = {-1};
    dl_tbl_ni_t* arrays[1] = {clen};
    dl_sm_io io = io_of(DL_SM_IO_BUFFER, 1);
    io.io.buffer = rows;
    io.null_indicators = arrays;
    ASSERT_EQ(take(&io, 'I', tbls_.in_tbl, tbls_.in_copy), 0);
    std::vector<char> dest(static_cast<size_t>(tbls_.int_tbl->total_reclen), 'q');
    dl_sm_buffer b{};
    b.buffer = dest.data();
    b.size = dest.size();
    ASSERT_EQ(dl_sm_input_rows(&iio_, &b, 1, &st_), 0) << st_.error;
    const dl::Tbl* it = tbls_.int_tbl;
    EXPECT_EQ(dest[it->null_ind_offset] & 1, 1);
    EXPECT_EQ(std::string(dest.data() + it->cols[0].offset, 4), c.stored);
  }
}

TEST_F(SortCopy, TranslationTableMapsCopiedCharacters) {
  sm_.opt_translate = 1;
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  sm_.translation_table = table;
  sm_.input_null_pad = 1;
  Table in({{"C", DL_DT_CHARACTER, 5}});
  ASSERT_EQ(build(&in.t), 0);
  char rows[5] = {'a', 'B', 'c', '1', ' '};
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 1);
  io.io.buffer = rows;
  ASSERT_EQ(take(&io, 'I', tbls_.in_tbl, tbls_.in_copy), 0);
  char dest[5];
  dl_sm_buffer b{};
  b.buffer = dest;
  b.size = sizeof dest;
  ASSERT_EQ(dl_sm_input_rows(&iio_, &b, 1, &st_), 0);
  EXPECT_EQ(std::string(dest, 5), "ABC1 ");
}

TEST_F(SortCopy, PlainPlanCopiesWholeRows) {
  Table in({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}});
  sm_.input_mimic_null = 1;  // no pseudo-NULLs: the input plan is a plain copy
  ASSERT_EQ(build(&in.t), 0);
  ASSERT_EQ(tbls_.in_copy->use_memcpy, 1);
  int32_t rows[4] = {1, 2, 3, 4};
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 2);
  io.io.buffer = rows;
  ASSERT_EQ(take(&io, 'I', tbls_.in_tbl, tbls_.in_copy), 0);
  int32_t dest[4] = {};
  dl_sm_buffer b{};
  b.buffer = reinterpret_cast<char*>(dest);
  b.size = sizeof dest;
  ASSERT_EQ(dl_sm_input_rows(&iio_, &b, 2, &st_), 0);
  EXPECT_EQ(dest[3], 4);
  EXPECT_EQ(b.used, sizeof dest);
}

}  // namespace

namespace {

// A paged result-table file written through an output descriptor and read
// back through an input descriptor into internal rows, NULLs included.
TEST_F(SortCopy, PagedTableFileRoundTrip) {
  Table t({{"K", DL_DT_INTEGER, 4}, {"C", DL_DT_CHARACTER, 6}});
  std::string path = file("rows.ost");
  struct Row {
    int32_t k;
    char c[6];
  } __attribute__((packed)) rows[3] = {{1, {'a', 'l', 'p', 'h', 'a', ' '}},
                                       {2, {'x', 'x', 'x', 'x', 'x', 'x'}},
                                       {3, {'g', 'a', 'm', 'm', 'a', ' '}}};
  dl_sm_io out = io_of(DL_SM_IO_OST, 3);
  std::snprintf(out.io.filename, sizeof out.io.filename, "%s", path.c_str());
  ASSERT_EQ(take(&out, 'O', &t.t), 0) << st_.error;
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0) << st_.error << " " << st_.buffer;
  ASSERT_NE(iio_.null_indicators, nullptr);
  for (int r = 0; r < 3; ++r) {
    iio_.null_indicators[0][r] = 4;
    iio_.null_indicators[1][r] = r == 1 ? -1 : 6;
  }
  ASSERT_EQ(dl_sm_output_iio(&iio_, reinterpret_cast<char*>(rows), 3, &st_), 0)
      << st_.error << " " << st_.buffer;
  EXPECT_EQ(st_.count, 3u);
  EXPECT_EQ(iio_.io.file.pos, 4);
  ASSERT_EQ(dl_sm_close_iio(&iio_, &st_), 0) << st_.error;
  EXPECT_EQ(iio_.io.file.ffl, nullptr);
  ASSERT_TRUE(dltest::lexists(path));

  ASSERT_EQ(build(&t.t, nullptr, nullptr, 1), 0) << st_.error;
  dl_sm_io in = io_of(DL_SM_IO_OST, DL_SM_IO_ALL_ROWS);
  std::snprintf(in.io.filename, sizeof in.io.filename, "%s", path.c_str());
  ASSERT_EQ(take(&in, 'I', tbls_.in_tbl, tbls_.in_copy), 0) << st_.error;
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0) << st_.error << " " << st_.buffer;
  ASSERT_EQ(dl_sm_buffer_iio(&iio_, DL_MEM_DATA_HANDLE, &st_), 0);
  const dl::Tbl* it = tbls_.int_tbl;
  std::vector<char> dest(static_cast<size_t>(it->total_reclen) * 5);
  dl_sm_buffer b{};
  b.buffer = dest.data();
  b.size = dest.size();
  ASSERT_EQ(dl_sm_input_rows(&iio_, &b, 5, &st_), 0) << st_.error << " " << st_.buffer;
  EXPECT_EQ(st_.count, 3u);
  EXPECT_EQ(st_.warn, DL_RAND_EXHAUSTED);
  ASSERT_EQ(b.num_rows, 3u);
  for (int r = 0; r < 3; ++r) {
    const char* row = dest.data() + r * it->total_reclen;
    int32_t k;
    std::memcpy(&k, row + it->cols[0].offset, 4);
    EXPECT_EQ(k, r + 1);
    bool null = DL_TBL_GET_NI(row + it->null_ind_offset, 1) != 0;
    EXPECT_EQ(null, r == 1) << r;
    if (!null) {
      EXPECT_EQ(std::string(row + it->cols[1].offset, 6), std::string(rows[r].c, 6));
    }
  }
  ASSERT_EQ(dl_sm_rewind_iio(&iio_, &st_), 0);
  b.used = 0;
  b.num_rows = 0;
  ASSERT_EQ(dl_sm_input_rows(&iio_, &b, 1, &st_), 0);
  int32_t k;
  std::memcpy(&k, dest.data() + it->cols[0].offset, 4);
  EXPECT_EQ(k, 1);
  ASSERT_EQ(dl_sm_seek_prev_key_iio(&iio_, 2, &st_), 0);
  b.used = 0;
  ASSERT_EQ(dl_sm_input_rows(&iio_, &b, 1, &st_), 0);
  std::memcpy(&k, dest.data() + it->cols[0].offset, 4);
  EXPECT_EQ(k, 3);
  ASSERT_EQ(dl_sm_close_iio(&iio_, &st_), 0);
}

}  // namespace
