// Row-offset index pages and rows: entry forms and their limits, pages
// formed, filled and cached, fetch past the end, update, delete, the
// row cipher on pages, refusals on read-only and mapped indexes, and dump.

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dlofx.h"

namespace {

class OfxRows : public dltest::TempDirTest {
 protected:
  // A new index on f.qvl with the options after CREATE.
  void create(dl::Ofx* x, const char* options) {
    std::string words = std::string("CREATE ") + options;
    ASSERT_EQ(x->open(at("f.qvl").c_str(), words.c_str(), nullptr, 0, nullptr, &st), 0)
        << st.what();
  }
  std::vector<int64_t> fetch_all(dl::Ofx* x, unsigned int n) {
    std::vector<unsigned int> rows(n);
    for (unsigned int i = 0; i < n; ++i) rows[i] = i + 1;
    std::vector<int64_t> got(n, -2);
    EXPECT_EQ(x->fetch(n, rows.data(), got.data(), &st), 0) << st.what();
    return got;
  }
  dl::Status st{0};
};

TEST_F(OfxRows, EachEntryFormReadsBackWhatWasRecorded) {
  struct Case {
    const char* options;
    std::vector<int64_t> offsets;
  } cases[] = {
      {"STORAGE_METHOD=OFFSETS", {0, 7, 17179869184LL, -1, 5}},
      {"INCREMENTING MIN_RECLEN=300000 MAX_RECLEN=300000", {0, 300000, 4294967295LL}},
      {"INCREMENTING MIN_RECLEN=1 MAX_RECLEN=300000", {10, 11, 17179869183LL}},
      {"INCREMENTING MAX_RECLEN=5000", {100, 5100, 4294967395LL}},
      {"STORAGE_METHOD=INCR_SUBPAGES MAX_RECLEN=5000", {100, 5100, 60100}},
      {"INCREMENTING MAX_RECLEN=100", {1000, 1100, 1200, 66000}},
  };
  for (const Case& c : cases) {
    dl::Ofx x;
    create(&x, c.options);
    unsigned int n = static_cast<unsigned int>(c.offsets.size());
    ASSERT_EQ(x.insert(n, c.offsets.data(), &st), 0) << c.options << ": " << st.what();
    EXPECT_EQ(fetch_all(&x, n), c.offsets) << c.options;
    x.close(&st);
  }
}

TEST_F(OfxRows, SixByteEntryHoldsAQuarterAndTheRemainder) {
  dl::Ofx x;
  create(&x, "INCREMENTING MIN_RECLEN=1 MAX_RECLEN=300000");
  const int64_t off = 10;
  ASSERT_EQ(x.insert(1, &off, &st), 0);
  x.close(&st);
  std::string b = dltest::read_file(at("f.qvl"));
  uint32_t quarter;
  uint16_t rest;
  std::memcpy(&quarter, b.data() + 368 + 8, 4);
  std::memcpy(&rest, b.data() + 368 + 12, 2);
  EXPECT_EQ(quarter, 2u);
  EXPECT_EQ(rest, 2u);
}

// A value its entry cannot hold fails and counts no row; the header stays.
TEST_F(OfxRows, ValuesBeyondTheEntryFormFailAndCountNothing) {
  struct Case {
    const char* options;
    std::vector<int64_t> offsets;
    const char* context;
  } cases[] = {
      {"INCREMENTING MIN_RECLEN=300000 MAX_RECLEN=300000", {4294967296LL}, "int too big"},
      {"INCREMENTING MIN_RECLEN=300000 MAX_RECLEN=300000", {-1}, "int too big"},
      {"INCREMENTING MIN_RECLEN=1 MAX_RECLEN=300000", {17179869184LL}, "int/short too big"},
      {"INCREMENTING MAX_RECLEN=5000", {10, 4294967306LL}, "int incr too big"},
      {"INCREMENTING MAX_RECLEN=100", {1000, 71000}, "short incr too big"},
      {"INCREMENTING MAX_RECLEN=100", {1000, 999}, "short incr too big"},
  };
  for (const Case& c : cases) {
    dl::Ofx x;
    create(&x, c.options);
    unsigned int n = static_cast<unsigned int>(c.offsets.size());
    EXPECT_EQ(x.insert(n, c.offsets.data(), &st), 10157) << c.options;
    EXPECT_STREQ(st.context, c.context) << c.options;
    unsigned int rows = 99;
    ASSERT_EQ(x.get_num_rows(&rows, &st), 0);
    EXPECT_EQ(rows, 0u) << c.options;
    EXPECT_EQ(x.header->highwater_rows, 0u);
    x.close(&st);
  }
}

TEST_F(OfxRows, FullPageIsFollowedByANewPage) {
  dl::Ofx x;
  create(&x, "INCREMENTING MIN_RECLEN=300000 MAX_RECLEN=300000");
  std::vector<int64_t> offs(8191);
  for (size_t i = 0; i < offs.size(); ++i) offs[i] = static_cast<int64_t>(i) * 3;
  ASSERT_EQ(x.insert(8190, offs.data(), &st), 0);
  EXPECT_EQ(x.header->num_pages, 1);
  ASSERT_EQ(x.insert(1, offs.data() + 8190, &st), 0);
  EXPECT_EQ(x.header->num_pages, 2);
  EXPECT_EQ(fetch_all(&x, 8191), offs);
  off64_t size = 0;
  ASSERT_EQ(x.filesize(&size, &st), 0);
  EXPECT_EQ(size, 368 + 2 * 32768);
}

TEST_F(OfxRows, InsertsAcrossSubpagesAndPagesInOneCall) {
  dl::Ofx x;
  create(&x, "INCREMENTING MAX_RECLEN=100");
  std::vector<int64_t> offs(40000);
  for (size_t i = 0; i < offs.size(); ++i) offs[i] = 50 + static_cast<int64_t>(i) * 37;
  ASSERT_EQ(x.insert(1000, offs.data(), &st), 0);
  ASSERT_EQ(x.insert(39000, offs.data() + 1000, &st), 0);
  EXPECT_EQ(x.header->num_pages, 3);
  EXPECT_EQ(fetch_all(&x, 40000), offs);
  x.close(&st);

  dl::Ofx y;
  ASSERT_EQ(y.open(at("f.qvl").c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  EXPECT_EQ(fetch_all(&y, 40000), offs);
}

TEST_F(OfxRows, FetchAndUpdateOfMissingRows) {
  dl::Ofx x;
  create(&x, "STORAGE_METHOD=OFFSETS");
  const int64_t offs[] = {10, 20, 30};
  ASSERT_EQ(x.insert(3, offs, &st), 0);
  const unsigned int rows[] = {2, 4, 1};
  int64_t got[3];
  ASSERT_EQ(x.fetch(3, rows, got, &st), 0);
  EXPECT_EQ(st.warn, 2006);
  EXPECT_EQ(got[0], 20);
  EXPECT_EQ(got[1], -1);
  EXPECT_EQ(got[2], 10);
  EXPECT_EQ(x.fetch(0, rows, got, &st), 0);

  const unsigned int zero[] = {0};
  EXPECT_EQ(x.fetch(1, zero, got, &st), -1009);
  const int64_t v[] = {1};
  EXPECT_EQ(x.update(1, zero, v, &st), -1009);
  const unsigned int past[] = {4};
  EXPECT_EQ(x.update(1, past, v, &st), 2006);
  EXPECT_STREQ(st.location, "");
}

TEST_F(OfxRows, UpdateReplacesOffsetsOnSeveralPages) {
  dl::Ofx x;
  create(&x, "STORAGE_METHOD=OFFSETS");
  std::vector<int64_t> offs(9000);
  for (size_t i = 0; i < offs.size(); ++i) offs[i] = static_cast<int64_t>(i);
  ASSERT_EQ(x.insert(9000, offs.data(), &st), 0);
  const unsigned int rows[] = {1, 4095, 4096, 9000};
  const int64_t now[] = {-5, 77, 88, 99};
  ASSERT_EQ(x.update(4, rows, now, &st), 0) << st.what();
  x.close(&st);
  dl::Ofx y;
  ASSERT_EQ(y.open(at("f.qvl").c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  int64_t got[4];
  ASSERT_EQ(y.fetch(4, rows, got, &st), 0);
  EXPECT_EQ(std::vector<int64_t>(got, got + 4), std::vector<int64_t>(now, now + 4));
  const unsigned int other[] = {2};
  ASSERT_EQ(y.fetch(1, other, got, &st), 0);
  EXPECT_EQ(got[0], 1);
}

TEST_F(OfxRows, DeleteMarksEightByteEntriesAndRefusesOtherForms) {
  dl::Ofx x;
  create(&x, "STORAGE_METHOD=OFFSETS");
  std::vector<int64_t> offs(10);
  for (size_t i = 0; i < offs.size(); ++i) offs[i] = static_cast<int64_t>(i) * 100;
  ASSERT_EQ(x.insert(10, offs.data(), &st), 0);
  const unsigned int five[] = {5};
  ASSERT_EQ(x.delet(1, five, &st), 0) << st.what();
  int64_t got = 0;
  ASSERT_EQ(x.fetch(1, five, &got, &st), 0);
  EXPECT_EQ(got, -1);
  unsigned int n = 0;
  ASSERT_EQ(x.get_num_rows(&n, &st), 0);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(x.header->highwater_rows, 10u);
  x.close(&st);

  for (const char* options : {"INCREMENTING MAX_RECLEN=100", "INCREMENTING MAX_RECLEN=5000",
                              "INCREMENTING MIN_RECLEN=1 MAX_RECLEN=300000"}) {
    dl::Ofx y;
    create(&y, options);
    ASSERT_EQ(y.insert(10, offs.data(), &st), 0);
    std::string before = dltest::read_file(at("f.qvl"));
    EXPECT_EQ(y.delet(1, five, &st), 10081) << options;
    EXPECT_STREQ(st.buffer, "delete needs 8-byte offsets");
    ASSERT_EQ(y.fetch(1, five, &got, &st), 0);
    EXPECT_EQ(got, 400) << options;
    EXPECT_EQ(dltest::read_file(at("f.qvl")), before) << options;
  }
}

TEST_F(OfxRows, ThirtyThirdPageWrittenTakesCacheSlotZeroAgain) {
  dl::Ofx x;
  create(&x, "STORAGE_METHOD=OFFSETS");
  std::vector<int64_t> offs(4095 * 33);
  for (size_t i = 0; i < offs.size(); ++i) offs[i] = static_cast<int64_t>(i);
  ASSERT_EQ(x.insert(static_cast<unsigned int>(offs.size()), offs.data(), &st), 0);
  const dl::OfxHeader& h = *x.header;
  EXPECT_EQ(h.num_pages, 33);
  EXPECT_EQ(h.cur_page_header, 0);
  EXPECT_EQ(h.page_headers[0].page_no, 32);
  EXPECT_EQ(h.page_headers[0].update_counter, 0);
  EXPECT_EQ(h.page_headers[1].page_no, 1);
}

TEST_F(OfxRows, EmptyInsertOnlyStampsTheTime) {
  dl::Ofx x;
  create(&x, "STORAGE_METHOD=OFFSETS");
  x.header->timestamp_sec = 5;
  ASSERT_EQ(x.insert(0, nullptr, &st), 0);
  EXPECT_GT(x.header->timestamp_sec, 5);
  EXPECT_EQ(x.header->num_rows, 0u);
  EXPECT_EQ(x.header->num_pages, 0);
}

TEST_F(OfxRows, IndexWithoutStorageMethodRefusesRowOperations) {
  dl::Ofx x;
  create(&x, "");
  const int64_t off = 1;
  const unsigned int row = 1;
  int64_t got;
  unsigned int n;
  EXPECT_EQ(x.insert(1, &off, &st), 12111);
  EXPECT_EQ(x.fetch(1, &row, &got, &st), 12111);
  EXPECT_EQ(x.update(1, &row, &off, &st), 12111);
  EXPECT_EQ(x.delet(1, &row, &st), 12111);
  EXPECT_EQ(x.get_num_rows(&n, &st), 12111);
  EXPECT_EQ(x.clear(false, &st), 12111);
  EXPECT_FALSE(x.has_ofx());
}

TEST_F(OfxRows, ReadOnlyAndMappedIndexesRefuseChanges) {
  {
    dl::Ofx x;
    create(&x, "STORAGE_METHOD=OFFSETS");
    const int64_t off = 3;
    ASSERT_EQ(x.insert(1, &off, &st), 0);
  }
  const std::string before = dltest::read_file(at("f.qvl"));
  dl::Ofx r;
  ASSERT_EQ(r.open(at("f.qvl").c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  const int64_t off = 9;
  const unsigned int row = 1;
  EXPECT_EQ(r.insert(1, &off, &st), 11084);
  EXPECT_STREQ(st.buffer, "insert");
  EXPECT_EQ(r.update(1, &row, &off, &st), 11084);
  EXPECT_STREQ(st.buffer, "update");
  EXPECT_EQ(r.delet(1, &row, &st), 11084);
  EXPECT_STREQ(st.buffer, "delete");
  EXPECT_EQ(r.clear(true, &st), 11084);
  EXPECT_STREQ(st.buffer, "clear");
  r.close(&st);

  dl::Ofx m;
  ASSERT_EQ(m.open(at("f.qvl").c_str(), "MAPPED", nullptr, 0, nullptr, &st), 0) << st.what();
  EXPECT_TRUE(m.data_mapped);
  EXPECT_EQ(m.insert(1, &off, &st), 10081);
  EXPECT_STREQ(st.buffer, "insert on mapped file");
  int64_t got = 0;
  ASSERT_EQ(m.fetch(1, &row, &got, &st), 0);
  EXPECT_EQ(got, 3);
  m.close(&st);
  EXPECT_EQ(dltest::read_file(at("f.qvl")), before);
}

TEST_F(OfxRows, UpdateThroughAWholeFileMappingReachesTheFile) {
  {
    dl::Ofx x;
    create(&x, "STORAGE_METHOD=OFFSETS");
    const int64_t offs[] = {3, 4};
    ASSERT_EQ(x.insert(2, offs, &st), 0);
  }
  dl::Ofx m;
  ASSERT_EQ(m.open(at("f.qvl").c_str(), "MAPPED", nullptr, 0, nullptr, &st), 0);
  const unsigned int row = 2;
  const int64_t off = 44;
  ASSERT_EQ(m.update(1, &row, &off, &st), 0) << st.what();
  m.close(&st);
  dl::Ofx r;
  ASSERT_EQ(r.open(at("f.qvl").c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  int64_t got = 0;
  ASSERT_EQ(r.fetch(1, &row, &got, &st), 0);
  EXPECT_EQ(got, 44);
}

TEST_F(OfxRows, ClearEmptiesAndTruncateCutsTheFile) {
  dl::Ofx x;
  create(&x, "STORAGE_METHOD=OFFSETS");
  std::vector<int64_t> offs(5000, 7);
  ASSERT_EQ(x.insert(5000, offs.data(), &st), 0);
  ASSERT_EQ(x.clear(false, &st), 0);
  unsigned int n = 9;
  ASSERT_EQ(x.get_num_rows(&n, &st), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(x.header->num_pages, 0);
  EXPECT_EQ(x.header->cur_page_header, -1);
  struct stat sb;
  ASSERT_EQ(stat(at("f.qvl").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 368 + 2 * 32768);
  const int64_t again[] = {11, 12};
  ASSERT_EQ(x.insert(2, again, &st), 0);
  EXPECT_EQ(fetch_all(&x, 2), std::vector<int64_t>({11, 12}));
  ASSERT_EQ(x.clear(true, &st), 0) << st.what();
  ASSERT_EQ(stat(at("f.qvl").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 368);
  ASSERT_EQ(x.insert(2, again, &st), 0);
  EXPECT_EQ(fetch_all(&x, 2), std::vector<int64_t>({11, 12}));
}

// Rows of an enciphered table: the page bytes in the file are not the plain
// entries, and they read back through another object.
TEST_F(OfxRows, PagesOfAnEncipheredTableAreStoredEnciphered) {
  dl::Tbl t;
  t.cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
  t.num_cols = 1;
  std::strcpy(t.name, "T");
  std::strcpy(t.cols[0].name, "C");
  t.cols[0].datatype = 100;
  t.cols[0].length = 8;
  t.encryption = 1;
  t.encryption_key = 4711;
  t.calculate_derived();
  const int64_t offs[] = {0x0102030405LL, 0x0a0b0c0d0eLL};
  {
    dl::Ofx x;
    ASSERT_EQ(x.open(at("f.qvl").c_str(), "CREATE STORAGE_METHOD=OFFSETS", &t, 0, nullptr, &st), 0)
        << st.what();
    ASSERT_EQ(x.insert(2, offs, &st), 0);
    std::string b = dltest::read_file(at("f.qvl"));
    int64_t stored;
    std::memcpy(&stored, b.data() + x.header->data_offset + 8, 8);
    EXPECT_NE(stored, offs[0]);
  }
  dl::Ofx y;
  ASSERT_EQ(y.open(at("f.qvl").c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0) << st.what();
  EXPECT_EQ(fetch_all(&y, 2), std::vector<int64_t>(offs, offs + 2));
  y.close(&st);
  t.release(DL_MEM_DATA_HANDLE);
}

TEST_F(OfxRows, DumpPrintsTheSectionsAsked) {
  dl::Ofx x;
  create(&x, "INCREMENTING MAX_RECLEN=100");
  const int64_t offs[] = {1, 2};
  ASSERT_EQ(x.insert(2, offs, &st), 0);
  testing::internal::CaptureStdout();
  x.dump("STDOUT HEADER");
  std::string header_only = testing::internal::GetCapturedStdout();
  EXPECT_NE(header_only.find(" Header:"), std::string::npos) << header_only;
  EXPECT_NE(header_only.find("Storage:  Unknown"), std::string::npos) << header_only;
  EXPECT_NE(header_only.find("Num rows:       2"), std::string::npos) << header_only;
  EXPECT_EQ(header_only.find("Page header cache"), std::string::npos) << header_only;

  testing::internal::CaptureStdout();
  x.dump("STDOUT PAGE_HEADERS");
  std::string cache = testing::internal::GetCapturedStdout();
  EXPECT_NE(cache.find("Page header cache (current page header: 0):"), std::string::npos) << cache;
  EXPECT_NE(cache.find("    0:     0    0   8:    -1   -1"), std::string::npos) << cache;
  EXPECT_EQ(cache.find(" Header:"), std::string::npos);

  testing::internal::CaptureStdout();
  x.dump("STDOUT BOGUS");
  std::string bad = testing::internal::GetCapturedStdout();
  EXPECT_NE(bad.find("Invalid dump option:"), std::string::npos) << bad;
}

}  // namespace
