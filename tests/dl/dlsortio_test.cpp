// Descriptors of the sort and merge layer: take-over checks and option
// words, open flags and words of files and table files, rows per transfer,
// staging buffers, rewinding and moving back.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dlfile.h"
#include "dlsort.h"
#include "dlsorttbl_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using smtest::Table;

class SortIo : public smtest::SmTest {
 protected:
  void SetUp() override {
    smtest::SmTest::SetUp();
    std::memset(static_cast<void*>(&iio_), 0, sizeof iio_);
  }
  void TearDown() override {
    dl::Status st(0);
    dl_sm_close_iio(&iio_, &st);
    smtest::SmTest::TearDown();
  }

  int take(dl_sm_io* io, char direction, dl::Tbl* tbl, dl_sm_tbl_copy* copy = nullptr,
           uint32_t io_size = 4096) {
    return dl_sm_io_to_iio(io, &iio_, &sm_, direction, tbl, copy, io_size, &st_);
  }

  dl_sm_iio iio_;
  dltest::TempDir tmp_;
  Table t4_{{{"A", DL_DT_INTEGER, 4}}};
};

TEST_F(SortIo, FileOpenFlagsAndWords) {
  struct Case {
    char direction;
    const char* options;
    int oflag;
    const char* words;
  } cases[] = {
      {'O', "", O_WRONLY | O_CREAT | O_EXCL, " EXCLUSIVE"},
      {'O', "APPEND", O_WRONLY, " APPEND SHARED"},
      {'O', "APPEND EXCLUSIVE", O_WRONLY, " APPEND EXCLUSIVE"},
      {'O', "DELETE", O_WRONLY | O_CREAT, " DELETE EXCLUSIVE"},
      {'O', "DELETE SHARED", O_WRONLY | O_CREAT, " DELETE SHARED"},
      {'I', "", O_RDONLY, " SHARED"},
      {'I', "EXCLUSIVE APPEND", O_RDONLY, " EXCLUSIVE"},
      {'I', "DELETE", O_RDONLY, " SHARED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    dl_sm_io io = io_of(DL_SM_IO_FILE, 5, c.options);
    std::snprintf(io.io.filename, sizeof io.io.filename, "%s/f.dat", tmp_.path().c_str());
    ASSERT_EQ(take(&io, c.direction, &t4_.t), 0) << st_.error << " " << st_.msgs[0];
    EXPECT_EQ(iio_.io.file.oflag, c.oflag);
    EXPECT_STREQ(iio_.io.file.options, c.words);
    EXPECT_STREQ(iio_.io.file.filename, io.io.filename);
    EXPECT_EQ(iio_.rows_per_io, 5u);
  }
}

TEST_F(SortIo, AppendAndDeleteExcludeEachOther) {
  dl_sm_io io = io_of(DL_SM_IO_FILE, 1, "APPEND DELETE");
  std::snprintf(io.io.filename, sizeof io.io.filename, "x");
  EXPECT_EQ(take(&io, 'O', &t4_.t), DL_OPT_GROUP_CONFLICT);
}

TEST_F(SortIo, DelimitedOutputWordsFollowTheTableOptions) {
  dl_sm_io io = io_of(DL_SM_IO_DELIMITED, 3, "DELETE SHARED");
  std::snprintf(io.io.filename, sizeof io.io.filename, "%s/t.txt", tmp_.path().c_str());
  ASSERT_EQ(take(&io, 'O', &t4_.t), 0) << st_.error;
  EXPECT_STREQ(iio_.io.file.options, " CREATE DELETE");
  EXPECT_NE(iio_.io.file.ffl, nullptr);
  EXPECT_NE(iio_.tbl, &t4_.t);  // the descriptor works on a private copy
  EXPECT_EQ(iio_.tbl->num_cols, 1);
  dl_sm_iio again;
  dl_sm_io in = io_of(DL_SM_IO_OST, DL_SM_IO_ALL_ROWS, "EXCLUSIVE");
  std::snprintf(in.io.filename, sizeof in.io.filename, "%s/t.ost", tmp_.path().c_str());
  ASSERT_EQ(dl_sm_io_to_iio(&in, &again, &sm_, 'I', &t4_.t, nullptr, 4096, &st_), 0) << st_.error;
  EXPECT_STREQ(again.io.file.options, " READ_ONLY EXCLUSIVE");
  EXPECT_EQ(again.rows_unknown, 1);
  dl_sm_close_iio(&again, &st_);
  dl_sm_io plain = io_of(DL_SM_IO_OST, 3, "");
  std::snprintf(plain.io.filename, sizeof plain.io.filename, "%s/u.ost", tmp_.path().c_str());
  ASSERT_EQ(dl_sm_io_to_iio(&plain, &again, &sm_, 'O', &t4_.t, nullptr, 4096, &st_), 0);
  EXPECT_STREQ(again.io.file.options, " CREATE NOOVERWRITE EXCLUSIVE");
  dl_sm_close_iio(&again, &st_);
}

TEST_F(SortIo, TableFileTypesRefuseRowsWithIndicatorBytes) {
  Table ni({{"A", DL_DT_INTEGER, 4}}, {}, true);
  dl_sm_io io = io_of(DL_SM_IO_FIX, 3);
  std::snprintf(io.io.filename, sizeof io.io.filename, "x.fix");
  EXPECT_EQ(take(&io, 'O', &ni.t), DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer, "tbl->null_indicators not allowed for FFL type");
}

TEST_F(SortIo, TakeOverRefusals) {
  dl_tbl_ni_t* arrays[1] = {nullptr};
  int row = 0;
  void* ptr = &row;
  struct Case {
    const char* what;
    int type;
    uint64_t rows;
    char direction;
    bool arrays;
    int error;
    const char* text;
  } cases[] = {
      {"discard input", DL_SM_IO_DISCARD, 1, 'I', false, DL_SM_BAD_ARGUMENT,
       "Input not allowed for io->type DISCARD"},
      {"queue output", DL_SM_IO_SORT_QUEUE, 1, 'O', false, DL_SM_BAD_ARGUMENT,
       "Output not allowed for io->type SORT_QUEUE"},
      {"fetch output", DL_SM_IO_KTFETCH, 1, 'O', false, DL_SM_BAD_ARGUMENT,
       "Output not allowed for io->type KTFETCH"},
      {"all rows of a buffer", DL_SM_IO_BUFFER, DL_SM_IO_ALL_ROWS, 'I', false, DL_SM_BAD_ARGUMENT,
       "DL_SM_IO_ALL_ROWS not allowed for io->type BUFFER"},
      {"arrays on a file", DL_SM_IO_FILE, 1, 'I', true, DL_SM_BAD_ARGUMENT,
       "io->null_indicators not allowed for specified io->type"},
      {"unknown type", 19, 1, 'I', false, DL_SM_BAD_ARGUMENT, "io->type"},
      {"two pointer rows", DL_SM_IO_POINTER, 2, 'I', false, DL_SM_BAD_ARGUMENT,
       "Only 1 row allowed for POINTER type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dl_sm_io io = io_of(c.type, c.rows);
    io.io.pointer = &ptr;
    if (c.type == DL_SM_IO_FILE) std::snprintf(io.io.filename, sizeof io.io.filename, "f");
    if (c.arrays) io.null_indicators = arrays;
    EXPECT_EQ(take(&io, c.direction, &t4_.t), c.error);
    EXPECT_STREQ(st_.buffer, c.text);
  }
  Table ni({{"A", DL_DT_INTEGER, 4}}, {}, true);
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 1);
  io.io.buffer = &row;
  io.null_indicators = arrays;
  EXPECT_EQ(take(&io, 'I', &ni.t), DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer, "io->null_indicators and tbl->null_indicators");
}

TEST_F(SortIo, MissingMembersAreNamed) {
  struct Case {
    int type;
    const char* member;
  } cases[] = {{DL_SM_IO_POINTER, "io->io.pointer"},
               {DL_SM_IO_BUFFER, "io->io.buffer"},
               {DL_SM_IO_ROUTINE, "io->io.routine.routine"},
               {DL_SM_IO_KTFETCH, "io->io.fetch.routine"}};
  for (const Case& c : cases) {
    dl_sm_io io = io_of(c.type, 1);
    EXPECT_EQ(take(&io, 'I', &t4_.t), DL_NULL_ARGUMENT) << c.member;
    EXPECT_STREQ(st_.msgs[0], c.member);
    EXPECT_STREQ(st_.msgs[1], "dl_sm_io_to_iio");
  }
}

TEST_F(SortIo, PointerOutputOfAllRowsNeedsExactlyOneRowLeft) {
  void* row = nullptr;
  sm_.num_rows_input = 5;
  sm_.num_rows_output = 2;
  dl_sm_io io = io_of(DL_SM_IO_POINTER, DL_SM_IO_ALL_ROWS);
  io.io.pointer = &row;
  EXPECT_EQ(take(&io, 'O', &t4_.t), DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer, "Only 1 row allowed for POINTER type");
  sm_.num_rows_skipped = 2;
  ASSERT_EQ(take(&io, 'O', &t4_.t), 0);
  EXPECT_EQ(iio_.num_rows, 1u);
}

TEST_F(SortIo, PointerRefusesAConvertingPlan) {
  void* row = nullptr;
  dl_sm_tbl_copy plan{};
  plan.use_memcpy = 0;
  dl_sm_io io = io_of(DL_SM_IO_POINTER, 1);
  io.io.pointer = &row;
  EXPECT_EQ(take(&io, 'O', &t4_.t, &plan), DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer, "Data conversions not allowed for POINTER type");
}

TEST_F(SortIo, SkipAndEveryWords) {
  int rows[8];
  struct Case {
    const char* options;
    uint64_t skip;
    uint64_t every;
    uint64_t per_io;
  } cases[] = {
      {"SKIP", 1, 0, 8}, {"SKIP=0", 0, 0, 8}, {"SKIP=5", 5, 0, 8},
      {"EVERY=3", 0, 3, 1}, {"SKIP=2 EVERY=2", 2, 2, 1}, {"", 0, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    dl_sm_io io = io_of(DL_SM_IO_BUFFER, 8, c.options);
    io.io.buffer = rows;
    ASSERT_EQ(take(&io, 'O', &t4_.t), 0) << st_.error;
    EXPECT_EQ(iio_.skip_value, c.skip);
    EXPECT_EQ(iio_.n_value, c.every);
    EXPECT_EQ(iio_.result_limiter, c.every ? DL_SM_EVERY_TOKEN : 0);
    EXPECT_EQ(iio_.rows_per_io, c.per_io);
    EXPECT_EQ(iio_.io.buffer.size, sizeof rows);
    EXPECT_EQ(iio_.io.buffer.used, 0u);
  }
}

TEST_F(SortIo, SkipAndEveryFailures) {
  int rows[4];
  struct Case {
    const char* options;
    char direction;
    int error;
    const char* msg0;
    const char* msg1;
  } cases[] = {
      {"SKIP", 'I', DL_OPT_GROUP_CONFLICT, "SKIP", "INPUT"},
      {"EVERY=2", 'I', DL_OPT_GROUP_CONFLICT, "EVERY", "INPUT"},
      {"SKIP=x1", 'O', DL_OPT_BAD_SYNTAX, "SKIP", "x1"},
      {"EVERY=-1", 'O', DL_OPT_BAD_SYNTAX, "EVERY", "-1"},
      {"EVERY=0", 'O', DL_OPT_BAD_SYNTAX, "EVERY", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    dl_sm_io io = io_of(DL_SM_IO_BUFFER, 4, c.options);
    io.io.buffer = rows;
    EXPECT_EQ(take(&io, c.direction, &t4_.t), c.error);
    EXPECT_STREQ(st_.msgs[0], c.msg0);
    EXPECT_STREQ(st_.msgs[1], c.msg1);
  }
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 4, "EVERY");
  io.io.buffer = rows;
  EXPECT_NE(take(&io, 'O', &t4_.t), 0);  // EVERY needs its value
}

int fetch_seen_rewind = 0;
std::string fetch_options;

int fetch(int, const char* options, dl_status_t* status, int, void*, void*, int rewind) {
  status->count = 0;
  fetch_options = options;
  fetch_seen_rewind += rewind;
  return 0;
}

TEST_F(SortIo, ForeignWordsFailExceptOnFetchDescriptors) {
  int rows[4];
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 4, "LOCK_WAIT");
  io.io.buffer = rows;
  EXPECT_EQ(take(&io, 'I', &t4_.t), DL_OPT_UNKNOWN_OPTION);
  dl_sm_io f = io_of(DL_SM_IO_KTFETCH, DL_SM_IO_ALL_ROWS, "LOCK_WAIT KEYS=3");
  f.io.fetch.routine = fetch;
  f.io.fetch.max_rows = 10;
  f.io.fetch.cursor = 7;
  ASSERT_EQ(take(&f, 'I', &t4_.t), 0) << st_.error;
  EXPECT_STREQ(iio_.io.fetch.options, "LOCK_WAIT KEYS=3");
  EXPECT_EQ(iio_.io.fetch.cursor, 7);
  EXPECT_EQ(iio_.rows_per_io, 10u);
  fetch_seen_rewind = 0;
  ASSERT_EQ(dl_sm_rewind_iio(&iio_, &st_), 0);
  EXPECT_EQ(fetch_seen_rewind, 1);
  EXPECT_EQ(fetch_options, "");
  EXPECT_EQ(dl_sm_seek_prev_key_iio(&iio_, 2, &st_), DL_SM_CANNOT);
  EXPECT_STREQ(st_.buffer, "Can't seek input");
}

TEST_F(SortIo, RoutineAndFetchNeedPositiveRowsPerCall) {
  dl_sm_io io = io_of(DL_SM_IO_KTFETCH, 3);
  io.io.fetch.routine = fetch;
  io.io.fetch.max_rows = 0;
  EXPECT_EQ(take(&io, 'I', &t4_.t), DL_SM_BAD_ARGUMENT);
}

TEST_F(SortIo, QueueOfNoOpenHandleFails) {
  for (int type : {DL_SM_IO_SORT_QUEUE, DL_SM_IO_MERGE_QUEUE}) {
    for (int h : {0, 1, 9999, -3}) {
      dl_sm_io io = io_of(type, DL_SM_IO_ALL_ROWS);
      io.io.queue = h;
      EXPECT_EQ(take(&io, 'I', &t4_.t), DL_SM_BAD_HANDLE) << type << " " << h;
      EXPECT_EQ(st_.info, h);
    }
  }
}

TEST_F(SortIo, StagingBufferHoldsWholeRecords) {
  Table t({{"A", DL_DT_CHARACTER, 100}});
  dl_sm_io io = io_of(DL_SM_IO_FILE, 50);
  std::snprintf(io.io.filename, sizeof io.io.filename, "%s/in.dat", tmp_.path().c_str());
  ASSERT_EQ(take(&io, 'I', &t.t, nullptr, 1000), 0);
  EXPECT_EQ(iio_.rows_per_io, 10u);
  ASSERT_EQ(dl_sm_buffer_iio(&iio_, DL_MEM_DATA_HANDLE, &st_), 0);
  EXPECT_EQ(iio_.buffer.size, 1000u);
  EXPECT_EQ(iio_.buffer.mem_handle, DL_MEM_DATA_HANDLE);
  ASSERT_EQ(dl_sm_close_iio(&iio_, &st_), 0);
  EXPECT_EQ(iio_.buffer.buffer, nullptr);
  EXPECT_EQ(iio_.buffer.mem_handle, 0);
  // Fewer rows than a transfer holds make a smaller buffer.
  io.num_rows = 3;
  ASSERT_EQ(take(&io, 'I', &t.t, nullptr, 1000), 0);
  EXPECT_EQ(iio_.rows_per_io, 3u);
  ASSERT_EQ(dl_sm_buffer_iio(&iio_, sm_.nonblock_handle, &st_), 0);
  EXPECT_EQ(iio_.buffer.size, 300u);
  // In-place types get none.
  int rows[3];
  dl_sm_io b = io_of(DL_SM_IO_BUFFER, 3);
  b.io.buffer = rows;
  dl_sm_iio bi;
  ASSERT_EQ(dl_sm_io_to_iio(&b, &bi, &sm_, 'I', &t4_.t, nullptr, 1000, &st_), 0);
  ASSERT_EQ(dl_sm_buffer_iio(&bi, DL_MEM_DATA_HANDLE, &st_), 0);
  EXPECT_EQ(bi.buffer.buffer, nullptr);
}

TEST_F(SortIo, ElapsedIsZeroedAtTakeOver) {
  int rows[2];
  double elapsed = 12.5;
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 2);
  io.io.buffer = rows;
  io.elapsed = &elapsed;
  ASSERT_EQ(take(&io, 'I', &t4_.t), 0);
  EXPECT_EQ(elapsed, 0.0);
}

TEST_F(SortIo, FdInputRewindsToWhereTheHandleWasAtOpen) {
  std::string path = tmp_.path() + "/fd.dat";
  std::string data;
  for (int i = 0; i < 6; ++i) data.append(reinterpret_cast<const char*>(&i), 4);
  dltest::write_file(path, data);
  int fd = dl_open(path.c_str(), O_RDONLY, "", 0, &st_);
  ASSERT_GT(fd, 0);
  ASSERT_EQ(dl_seek(fd, 8, SEEK_SET, 0, &st_), 8);
  dl_sm_io io = io_of(DL_SM_IO_FD, DL_SM_IO_ALL_ROWS);
  io.io.fd = fd;
  ASSERT_EQ(take(&io, 'I', &t4_.t), 0);
  EXPECT_STREQ(iio_.io.file.filename, ("FD=" + std::to_string(fd)).c_str());
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0);
  EXPECT_EQ(iio_.io.file.start, 8);
  int row[2];
  char* to = reinterpret_cast<char*>(row);
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 2, &st_), 0);
  EXPECT_EQ(row[0], 2);
  EXPECT_EQ(row[1], 3);
  ASSERT_EQ(dl_sm_rewind_iio(&iio_, &st_), 0);
  EXPECT_EQ(dl_seek(fd, 0, SEEK_CUR, 0, &st_), 8);
  ASSERT_EQ(dl_sm_seek_prev_key_iio(&iio_, 3, &st_), 0);
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), 0);
  EXPECT_EQ(row[0], 5);
  ASSERT_EQ(dl_sm_close_iio(&iio_, &st_), 0);
  EXPECT_EQ(dl_close(fd, 0, &st_), 0);  // the caller's handle stays open
}

TEST_F(SortIo, BufferMovesBackByRecords) {
  int rows[5] = {10, 11, 12, 13, 14};
  dl_sm_io io = io_of(DL_SM_IO_BUFFER, 5);
  io.io.buffer = rows;
  ASSERT_EQ(take(&io, 'I', &t4_.t), 0);
  char* to = nullptr;
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 4, &st_), 0);
  ASSERT_EQ(dl_sm_seek_prev_key_iio(&iio_, 1, &st_), 0);
  EXPECT_EQ(iio_.ni_row, 1u);
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), 0);
  EXPECT_EQ(*reinterpret_cast<int*>(to), 11);
  ASSERT_EQ(dl_sm_rewind_iio(&iio_, &st_), 0);
  ASSERT_EQ(dl_sm_input_iio(&iio_, &to, 1, &st_), 0);
  EXPECT_EQ(*reinterpret_cast<int*>(to), 10);
}

TEST_F(SortIo, FileGroupSegmentUnderNoRewindCannotGoBack) {
  dl_sm_file files[1]{};
  dl_sm_fgroup group{};
  group.files = files;
  group.num_files = 1;
  group.num_segments = 2;
  dl_sort_segment seg{};
  seg.num_rows = 4;
  seg.type = DL_SM_IO_SORT_FGROUP;
  seg.info.files.fgroup = &group;
  dl_sm_io io = io_of(DL_SM_IO_SORT_FGROUP, DL_SM_IO_ALL_ROWS);
  io.io.segment = &seg;
  ASSERT_EQ(take(&io, 'I', &t4_.t), 0);
  EXPECT_EQ(iio_.num_rows, 4u);
  EXPECT_EQ(iio_.rows_unknown, 0);
  ASSERT_EQ(dl_sm_open_iio(&iio_, &st_), 0);
  EXPECT_EQ(files[0].num_active_segments, 2);
  seg.pos_row = 3;
  ASSERT_EQ(dl_sm_seek_prev_key_iio(&iio_, 1, &st_), 0);
  EXPECT_EQ(seg.pos_row, 1u);
  ASSERT_EQ(dl_sm_rewind_iio(&iio_, &st_), 0);
  EXPECT_EQ(seg.pos_row, 0u);
  sm_.no_rewind = 1;
  EXPECT_EQ(dl_sm_rewind_iio(&iio_, &st_), DL_SM_CANNOT);
  EXPECT_STREQ(st_.buffer, "Can't rewind fgroup segment with NO_REWIND");
  EXPECT_EQ(dl_sm_seek_prev_key_iio(&iio_, 0, &st_), DL_SM_CANNOT);
  EXPECT_STREQ(st_.buffer, "Can't seek prev_key fgroup segment with NO_REWIND");
  ASSERT_EQ(dl_sm_close_iio(&iio_, &st_), 0);
  iio_ = dl_sm_iio{};  // the segment lives on this stack frame
}

int routine_modes[2];

int routine(void*, int, void*, int mode, dl_status_t* status) {
  status->count = 0;
  ++routine_modes[mode];
  return 0;
}

TEST_F(SortIo, RoutineRewindCallsModeOne) {
  dl_sm_io io = io_of(DL_SM_IO_ROUTINE, 10);
  io.io.routine.routine = routine;
  io.io.routine.max_rows = 4;
  ASSERT_EQ(take(&io, 'I', &t4_.t), 0);
  EXPECT_EQ(iio_.rows_per_io, 4u);
  routine_modes[0] = routine_modes[1] = 0;
  ASSERT_EQ(dl_sm_rewind_iio(&iio_, &st_), 0);
  EXPECT_EQ(routine_modes[1], 1);
  EXPECT_EQ(routine_modes[0], 0);
  EXPECT_EQ(dl_sm_seek_prev_key_iio(&iio_, 0, &st_), DL_SM_CANNOT);
}

}  // namespace
