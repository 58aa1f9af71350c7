// Paged rows: sequential and addressed fetch, the row decoder with its
// data lengths, NULLs, large objects, byte order and cipher, and files
// whose fields cannot be right.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dldata.h"
#include "dlpage.h"
#include "fixtures/dlchild.h"
#include "dlpagedrv.h"

namespace {

using dltest::PageCol;
using dltest::PageDrv;

class PagedFetch : public dltest::TempDirTest {
 protected:
  void TearDown() override { tbl.release(0); }

  // A new file of `tbl` with the given open options.
  std::unique_ptr<PageDrv> create(const char* options = "CREATE") {
    auto d = std::make_unique<PageDrv>();
    EXPECT_EQ(d->open(path.c_str(), options, &tbl, &st), 0) << st.buffer << " " << st.context;
    return d;
  }
  std::unique_ptr<PageDrv> reopen(const char* options = "", const dl::Tbl* key = nullptr) {
    auto d = std::make_unique<PageDrv>();
    EXPECT_EQ(d->open(path.c_str(), options, key, &st), 0) << st.buffer << " " << st.context;
    return d;
  }

  dl::Tbl tbl;
  dl::Status st{0};
  std::string path = at("t.ost");
};

// ------------------------------------------------------------ fixed rows

// Rows of one INTEGER and one CHARACTER(8): 12 bytes, fixed layout.
class FixedRows : public PagedFetch {
 protected:
  void SetUp() override {
    dltest::make_page_tbl(&tbl, {{"N", DL_DT_INTEGER, 4}, {"C", DL_DT_CHARACTER, 8}});
    tbl.deletes = true;
  }
  struct Row {
    int32_t n;
    char c[8];
  };
  static_assert(sizeof(Row) == 12, "row image");
  static Row row(int n) {
    Row r;
    r.n = n;
    std::snprintf(r.c, sizeof r.c, "r%06d", n);
    r.c[7] = ' ';
    return r;
  }
  void fill(PageDrv* d, int rows) {
    std::vector<Row> in;
    for (int i = 1; i <= rows; ++i) in.push_back(row(i));
    ASSERT_EQ(d->insert(static_cast<unsigned>(rows), in.data(), &st), 0) << st.buffer;
  }
};

TEST_F(FixedRows, FetchSeqShortOfRowsWarnsThenFails) {
  auto d = create();
  fill(d.get(), 23);
  ASSERT_EQ(d->close(&st), 0);
  auto r = reopen();
  ASSERT_EQ(r->Pages::seek(nullptr, 0, &st), 0);
  Row out[10];
  ASSERT_EQ(r->fetch_seq(10, out, 0, &st), 0);
  EXPECT_EQ(st.count, 10u);
  ASSERT_EQ(r->fetch_seq(10, out, 0, &st), 0);
  ASSERT_EQ(r->fetch_seq(10, out, 0, &st), 0);
  EXPECT_EQ(st.warn, DL_PAGE_NO_MORE_ROWS);
  EXPECT_EQ(st.count, 3u);
  EXPECT_EQ(st.bufflen, 3u * 12u);
  EXPECT_NE(st.location[0], '\0');
  EXPECT_EQ(out[2].n, 23);
  EXPECT_EQ(r->fetch_seq(10, out, 0, &st), DL_PAGE_NO_MORE_ROWS);
  EXPECT_EQ(st.count, 0u);
}

TEST_F(FixedRows, RowsComeBackInOrderWithPositionRowids) {
  auto d = create();
  fill(d.get(), 500);
  ASSERT_EQ(d->close(&st), 0);
  auto r = reopen();
  ASSERT_EQ(r->Pages::seek(nullptr, 0, &st), 0);
  std::vector<Row> out(500);
  std::vector<unsigned> ids(500);
  r->rowids = ids.data();
  ASSERT_EQ(r->fetch_seq(500, out.data(), 0, &st), 0);
  for (int i = 0; i < 500; ++i) {
    Row want = row(i + 1);
    ASSERT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << i;
    ASSERT_EQ(ids[i], static_cast<unsigned>(i + 1));
  }
}

TEST_F(FixedRows, SeekOutsideTheFileIsQuiet) {
  auto d = create();
  fill(d.get(), 5);
  dl::PageRow at{d->get_value(d->header->page_counter), 0};
  EXPECT_EQ(d->Pages::seek(&at, 0, &st), DL_END_OF_DATA);
  EXPECT_EQ(st.data[0], at.page);
  EXPECT_EQ(st.location[0], '\0');
  EXPECT_EQ(st.host[0], '\0');
  EXPECT_EQ(st.pid, 0);
}

TEST_F(FixedRows, EmptyFileEndsAtOnce) {
  auto d = create();
  ASSERT_EQ(d->Pages::seek(nullptr, 0, &st), 0);
  EXPECT_TRUE(d->current_location_eof);
  Row out;
  EXPECT_EQ(d->fetch_seq(1, &out, 0, &st), DL_PAGE_NO_MORE_ROWS);
}

TEST_F(FixedRows, BadRequestsFail) {
  auto d = create();
  fill(d.get(), 2);
  ASSERT_EQ(d->Pages::seek(nullptr, 0, &st), 0);
  Row out[2];
  EXPECT_EQ(d->fetch_seq(0, out, 0, &st), DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.buffer, "num_rows");
  EXPECT_EQ(d->fetch_seq(0x20000000u, out, 0, &st), DL_VALUE_OVER_LIMIT);
  EXPECT_EQ(st.data64[0], 0x7fffffff);
  EXPECT_STREQ(st.msgs[0], "pages fetch_seq");
  const void* ptrs[2] = {out, out};
  d->data = ptrs;
  EXPECT_EQ(d->fetch_seq(1, out, 0, &st), DL_NOT_SUPPORTED);
  EXPECT_STREQ(st.buffer, "column data pointers on fetch");
  dl::PageRow at{0, 0};
  EXPECT_EQ(d->Pages::fetch_row(&at, out, 0, &st), DL_NOT_SUPPORTED);
  d->data = nullptr;
}

TEST_F(FixedRows, DeletedRowsAndEmptiedPagesAreSkipped) {
  auto d = create();
  fill(d.get(), 700);  // three pages of 4096 bytes
  int per_page = (d->page_size - 56) / d->tbl->total_reclen;
  // Delete the whole first page, every other row of the second, and the
  // last rows of the file.
  for (int r = 0; r < per_page; ++r) {
    dl::PageRow at{0, r};
    ASSERT_EQ(d->Pages::delet(&at, 0, &st), 0) << st.buffer;
  }
  std::vector<int> left;
  int rows = 700;
  for (int i = per_page + 1; i <= rows; ++i) {
    int page = (i - 1) / per_page;
    int r = (i - 1) % per_page;
    bool gone = (page == 1 && r % 2 == 0) || i > rows - 3;
    if (gone) {
      dl::PageRow at{page, r};
      ASSERT_EQ(d->Pages::delet(&at, 0, &st), 0) << st.buffer;
    } else {
      left.push_back(i);
    }
  }
  ASSERT_EQ(d->Pages::seek(nullptr, 0, &st), 0);
  std::vector<Row> out(rows);
  ASSERT_EQ(d->fetch_seq(static_cast<unsigned>(rows), out.data(), 0, &st), 0);
  ASSERT_EQ(st.count, left.size());
  for (size_t k = 0; k < left.size(); ++k) ASSERT_EQ(out[k].n, left[k]);
  dl::PageRow gone{0, 3};
  EXPECT_EQ(d->Pages::fetch_row(&gone, out.data(), 0, &st), DL_END_OF_DATA);
  EXPECT_EQ(st.data[0], 0);
  EXPECT_EQ(st.data[1], 3);
}

TEST_F(FixedRows, FileWithHashTablesReopensAndServesKeyedReads) {
  dltest::add_page_idx(&tbl, {0}, true);
  auto d = create();
  fill(d.get(), 50);
  ASSERT_EQ(d->close(&st), 0) << st.buffer;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto r = reopen();
    ASSERT_GT(r->hash_length, 0);
    int32_t key = 37;
    ASSERT_EQ(r->prepare_idx(&r->tbl->idxs[0], &key, 0, &st), 0) << st.buffer;
    Row out;
    ASSERT_EQ(r->fetch_idx(&out, 0, 0, &st), 0) << st.buffer;
    EXPECT_EQ(out.n, 37);
    EXPECT_EQ(r->fetch_idx(&out, 0, 0, &st), DL_PAGE_NO_MORE_ROWS);
    // Writing again rebuilds the tables at close.
    if (round == 0) fill(r.get(), 1);
    ASSERT_EQ(r->close(&st), 0) << st.buffer;
  }
}

TEST_F(FixedRows, BigEndianRowsComeBackInTheOrderAskedFor) {
  tbl.endian = DL_TBL_BIG_ENDIAN;
  auto d = create();
  fill(d.get(), 3);
  ASSERT_EQ(d->close(&st), 0);
  auto r = reopen();
  ASSERT_EQ(r->Pages::seek(nullptr, 0, &st), 0);
  Row out[3];
  ASSERT_EQ(r->fetch_seq(3, out, 0, &st), 0);
  EXPECT_EQ(out[2].n, 3);
  EXPECT_EQ(std::memcmp(out[2].c, "r000003 ", 8), 0);
  r->noflip = true;
  ASSERT_EQ(r->Pages::seek(nullptr, 0, &st), 0);
  ASSERT_EQ(r->fetch_seq(3, out, 0, &st), 0);
  EXPECT_EQ(out[2].n, dl::Pages::reverse(int32_t{3}));
  r->noflip = false;
}

TEST_F(FixedRows, PageConversionTwiceGivesThePageBack) {
  tbl.encryption = 1;
  tbl.encryption_key = 5150;
  auto d = create();
  fill(d.get(), 30);
  ASSERT_EQ(d->read_page(d->current_page, 0, 0, &st), 0);
  std::vector<unsigned char> before(static_cast<unsigned char*>(d->current_page->data),
                                    static_cast<unsigned char*>(d->current_page->data) + 4096);
  ASSERT_EQ(d->page_flip(d->current_page, &st), 0);
  d->tbl->endian = DL_TBL_BIG_ENDIAN;
  dl::PageRow at{0, 29};
  Row out;
  ASSERT_EQ(d->Pages::fetch_row(&at, &out, 0, &st), 0) << st.buffer;
  EXPECT_EQ(out.n, 30);
  ASSERT_EQ(d->page_flip(d->current_page, &st), 0);
  d->tbl->endian = DL_TBL_LITTLE_ENDIAN;
  EXPECT_EQ(std::memcmp(before.data(), d->current_page->data, before.size()), 0);
}

// ------------------------------------------------------------ trailing compression

// A row of VARCHAR(200), NATIONAL CHARACTER(20), BLOB(200000), CHARACTER(10)
// and STRING(12), with null indicators.
class MixedRows : public PagedFetch {
 protected:
  enum { kVc = 200, kNc = 20, kBlob = 200000, kCh = 10, kStr = 12 };
  static constexpr int kReclen = kVc + kNc + kBlob + kCh + kStr;
  void SetUp() override {
    dltest::make_page_tbl(&tbl, {{"V", DL_DT_VARCHAR, kVc},
                                 {"NC", DL_DT_NATIONAL_CHARACTER, kNc},
                                 {"B", DL_DT_BLOB, kBlob},
                                 {"CH", DL_DT_CHARACTER, kCh},
                                 {"S", DL_DT_STRING, kStr}});
    tbl.compression = DL_TBL_COMPRESSION_TRAILING;
    tbl.null_indicators = true;
    tbl.deletes = true;
  }

  struct Values {
    std::string v;     // VARCHAR, empty with null_v
    std::string nc;    // 8-bit text of the national column
    std::string blob;  // BLOB bytes
    std::string ch;
    std::string s;
    bool null_v = false, null_nc = false, null_blob = false;
  };

  static Values values(int i) {
    Values x;
    x.v = "varchar value " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'v');
    x.nc = "nat" + std::to_string(i);
    x.blob.assign(static_cast<size_t>(1000 + i * 3001), static_cast<char>('a' + i % 26));
    x.blob.replace(0, 12, "MARKER-BLOB!");
    x.ch = "ab";
    x.s = "s" + std::to_string(i);
    x.null_v = i % 3 == 1;
    x.null_blob = i % 4 == 2;
    x.null_nc = i % 5 == 3;
    return x;
  }

  // Writes rows 0 .. n-1 one call each, with data lengths.
  void write_rows(PageDrv* d, int n) {
    std::vector<unsigned char> buf(kReclen);
    for (int i = 0; i < n; ++i) {
      Values x = values(i);
      std::memset(buf.data(), 0, buf.size());
      unsigned char* p = buf.data();
      std::memcpy(p, x.v.data(), x.v.size());
      p += kVc;
      uint32_t ndl = 0;
      ASSERT_EQ(dl_data_convert(x.nc.c_str(), DL_DT_CHARACTER, static_cast<int>(x.nc.size()), p,
                                DL_DT_NATIONAL_CHARACTER, kNc, DL_DATA_OPT_DATALEN, &ndl),
                0);
      p += kNc;
      std::memcpy(p, x.blob.data(), x.blob.size());
      p += kBlob;
      std::memset(p, ' ', kCh);
      std::memcpy(p, x.ch.data(), x.ch.size());
      p += kCh;
      std::memcpy(p, x.s.c_str(), x.s.size() + 1);
      int32_t lens[5] = {x.null_v ? -1 : static_cast<int32_t>(x.v.size()),
                         x.null_nc ? -1 : static_cast<int32_t>(ndl),
                         x.null_blob ? -1 : static_cast<int32_t>(x.blob.size()), kCh,
                         static_cast<int32_t>(x.s.size() + 1)};
      const dl_tbl_ni_t* nis[5] = {&lens[0], &lens[1], &lens[2], &lens[3], &lens[4]};
      d->nis = nis;
      ASSERT_EQ(d->Pages::insert(1, buf.data(), nullptr, 0, &st), 0) << st.buffer << st.context;
      d->nis = nullptr;
    }
  }

  // Reads every row back and compares values and data lengths.
  void check_rows(PageDrv* d, int n) {
    ASSERT_EQ(d->Pages::seek(nullptr, 0, &st), 0) << st.buffer;
    std::vector<unsigned char> buf(kReclen);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      Values x = values(i);
      int32_t lens[5] = {7, 7, 7, 7, 7};
      const dl_tbl_ni_t* nis[5] = {&lens[0], &lens[1], &lens[2], &lens[3], &lens[4]};
      d->nis = nis;
      std::memset(buf.data(), 0x5A, buf.size());
      ASSERT_EQ(d->fetch_seq(1, buf.data(), 0, &st), 0) << st.buffer << st.context;
      d->nis = nullptr;
      const unsigned char* p = buf.data();
      if (x.null_v) {
        EXPECT_EQ(lens[0], -1);
        EXPECT_EQ(p[0], 0x5A);  // the buffer is left as it was
      } else {
        ASSERT_EQ(lens[0], static_cast<int32_t>(x.v.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), x.v.size()), x.v);
      }
      p += kVc;
      if (x.null_nc) {
        EXPECT_EQ(lens[1], -1);
      } else {
        char text[kNc + 1] = "";
        ASSERT_EQ(dl_data_convert(p, DL_DT_NATIONAL_CHARACTER, lens[1], text, DL_DT_STRING,
                                  kNc + 1, 0),
                  0);
        EXPECT_STREQ(text, x.nc.c_str());
      }
      p += kNc;
      if (x.null_blob) {
        EXPECT_EQ(lens[2], -1);
      } else {
        ASSERT_EQ(lens[2], static_cast<int32_t>(x.blob.size()));
        EXPECT_EQ(std::memcmp(p, x.blob.data(), x.blob.size()), 0);
      }
      p += kBlob;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), kCh), "ab        ");
      EXPECT_EQ(lens[3], kCh);
      p += kCh;
      EXPECT_STREQ(reinterpret_cast<const char*>(p), x.s.c_str());
      EXPECT_EQ(lens[4], static_cast<int32_t>(x.s.size() + 1));
    }
    int32_t lens[5];
    const dl_tbl_ni_t* nis[5] = {&lens[0], &lens[1], &lens[2], &lens[3], &lens[4]};
    d->nis = nis;
    EXPECT_EQ(d->fetch_seq(1, buf.data(), 0, &st), DL_PAGE_NO_MORE_ROWS);
    d->nis = nullptr;
  }
};

TEST_F(MixedRows, RoundTripWithLengthsNullsAndLargeObjects) {
  auto d = create();
  EXPECT_TRUE(d->lob_present);
  EXPECT_TRUE(d->lob_cols[2]);
  EXPECT_EQ(d->datalength_cols[0], 2);
  write_rows(d.get(), 12);
  check_rows(d.get(), 12);
  ASSERT_EQ(d->close(&st), 0);
  auto r = reopen();
  check_rows(r.get(), 12);
}

TEST_F(MixedRows, BigEndianEncipheredCopyRoundTripsWithoutPlainText) {
  tbl.endian = DL_TBL_BIG_ENDIAN;
  tbl.encryption = 1;
  tbl.encryption_key = 424242;
  auto d = create("CREATE BIG_ENDIAN");
  write_rows(d.get(), 12);
  ASSERT_EQ(d->close(&st), 0);
  std::string bytes = dltest::read_file(path);
  ASSERT_GT(bytes.size(), 100000u);
  for (const char* marker : {"MARKER-BLOB", "varchar value", "OST", "PAG", "nat1"})
    EXPECT_EQ(bytes.find(marker), std::string::npos) << marker;
  // Without the table the header cannot be read.
  PageDrv blind;
  EXPECT_EQ(blind.open(path.c_str(), "", nullptr, &st), DL_EXCEPTION);
  auto r = reopen("", &tbl);
  EXPECT_EQ(r->endian, DL_TBL_BIG_ENDIAN);
  EXPECT_TRUE(r->translate_values);
  EXPECT_EQ(r->tbl->endian, DL_TBL_BIG_ENDIAN);
  check_rows(r.get(), 12);
}

TEST_F(MixedRows, LargeObjectPageStaysHeldForTheNextRow) {
  auto d = create();
  write_rows(d.get(), 3);
  ASSERT_EQ(d->close(&st), 0);
  auto r = reopen();
  ASSERT_EQ(r->Pages::seek(nullptr, 0, &st), 0);
  std::vector<unsigned char> buf(kReclen);
  int32_t lens[5];
  const dl_tbl_ni_t* nis[5] = {&lens[0], &lens[1], &lens[2], &lens[3], &lens[4]};
  r->nis = nis;
  ASSERT_EQ(r->fetch_seq(1, buf.data(), 0, &st), 0);  // row 0: a large object
  int reads = r->page_reads;
  ASSERT_EQ(r->fetch_seq(1, buf.data(), 0, &st), 0);  // row 1: on the same page
  EXPECT_EQ(lens[2], 4001);
  EXPECT_EQ(r->page_reads, reads);
  ASSERT_EQ(r->fetch_seq(1, buf.data(), 0, &st), 0);  // row 2: NULL
  EXPECT_EQ(lens[2], -1);
  // The end of the rows steps over the large-object page after page 0.
  ASSERT_EQ(r->fetch_seq(1, buf.data(), 0, &st), DL_PAGE_NO_MORE_ROWS);
  r->nis = nullptr;
}

TEST_F(MixedRows, UnrequestedColumnsAreLeftAlone) {
  auto d = create();
  write_rows(d.get(), 1);
  bool req[5] = {false, false, false, true, true};
  d->req_cols = req;
  ASSERT_EQ(d->Pages::seek(nullptr, 0, &st), 0);
  std::vector<unsigned char> buf(kReclen, 0x5A);
  int32_t lens[2] = {0, 0};
  const dl_tbl_ni_t* nis[2] = {&lens[0], &lens[1]};
  d->nis = nis;
  ASSERT_EQ(d->fetch_seq(1, buf.data(), 0, &st), 0);
  d->nis = nullptr;
  d->req_cols = nullptr;
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(buf[kVc + kNc + kBlob - 1], 0x5A);
  EXPECT_EQ(std::memcmp(buf.data() + kVc + kNc + kBlob, "ab        ", kCh), 0);
  EXPECT_EQ(lens[0], kCh);
  EXPECT_EQ(lens[1], 3);
}

TEST_F(MixedRows, PageConversionKeepsPrefixedValuesReadable) {
  // Without large objects: their pages convert on their own.
  tbl.cols[2].datatype = DL_DT_VARCHAR;
  tbl.cols[2].length = 100;
  auto d = create();
  std::vector<unsigned char> buf(kReclen);
  for (int i = 0; i < 3; ++i) {
    std::memset(buf.data(), 0, buf.size());
    std::memcpy(buf.data(), "abcdef", 6);
    std::memcpy(buf.data() + kVc + kNc, "0123456789", 10);
    std::memcpy(buf.data() + kVc + kNc + 100, "xy        ", kCh);
    std::memcpy(buf.data() + kVc + kNc + 100 + kCh, "st", 3);
    int32_t lens[5] = {6, -1, 10 + i, kCh, 3};
    const dl_tbl_ni_t* nis[5] = {&lens[0], &lens[1], &lens[2], &lens[3], &lens[4]};
    d->nis = nis;
    ASSERT_EQ(d->Pages::insert(1, buf.data(), nullptr, 0, &st), 0) << st.buffer << st.context;
  }
  ASSERT_EQ(d->read_page(d->current_page, 0, 0, &st), 0);
  ASSERT_EQ(d->page_flip(d->current_page, &st), 0);
  d->tbl->endian = DL_TBL_BIG_ENDIAN;
  int32_t lens[5];
  const dl_tbl_ni_t* nis[5] = {&lens[0], &lens[1], &lens[2], &lens[3], &lens[4]};
  d->nis = nis;
  dl::PageRow at{0, 2};
  ASSERT_EQ(d->Pages::fetch_row(&at, buf.data(), 0, &st), 0) << st.buffer;
  EXPECT_EQ(lens[0], 6);
  EXPECT_EQ(lens[1], -1);
  EXPECT_EQ(lens[2], 12);
  EXPECT_EQ(std::memcmp(buf.data() + kVc + kNc, "0123456789", 10), 0);
  EXPECT_EQ(lens[4], 3);
  d->tbl->endian = DL_TBL_LITTLE_ENDIAN;
  d->nis = nullptr;
}

// ------------------------------------------------------------ key-match mode

TEST_F(MixedRows, KeyMatchComparesTheWholeStoredValue) {
  tbl.null_indicators = false;
  dltest::add_page_idx(&tbl, {4}, false);
  auto d = create();
  write_rows(d.get(), 2);
  d->cur_idx = &d->tbl->idxs[0];
  d->cur_idx_no = 0;
  // The key image of a STRING is the string and its zero byte; the hash
  // entry tells where the value lies in the row.
  struct {
    dl::PageHash h;
    int32_t key_offset;
  } entry{};
  d->cur_hash = &entry.h;
  ASSERT_EQ(d->key_offsets[0], 4);
  dl::PageRow at{0, 0};
  ASSERT_EQ(d->read_page(d->current_page, 0, 0, &st), 0);
  // Column data of row 0: V prefix (2) + text, NC text + 0, B reference, CH + 0.
  Values x = values(0);
  entry.key_offset = 2 + static_cast<int>(x.v.size()) + static_cast<int>(x.nc.size()) + 1 + 4 + 3;
  std::vector<unsigned char> buf(kReclen);
  for (const char* key : {"s0", "s1", "s"}) {
    SCOPED_TRACE(key);
    std::memcpy(d->cur_key, key, std::strlen(key) + 1);
    d->cur_key_length = static_cast<int>(std::strlen(key)) + 1;
    bool matched = false;
    ASSERT_EQ(d->page_fetch(at.row, buf.data(), 0, true, &matched, 0, &st), 0) << st.buffer;
    EXPECT_EQ(matched, std::strcmp(key, "s0") == 0);
  }
  d->cur_hash = nullptr;
  d->cur_idx = nullptr;
}

// ------------------------------------------------------------ bad files

// Offsets into a little-endian file of FixedRows-like layout written by
// the driver: header fields and page 0's header.
class BadFiles : public PagedFetch {
 protected:
  void SetUp() override {
    dltest::make_page_tbl(&tbl, {{"N", DL_DT_INTEGER, 4}, {"V", DL_DT_VARCHAR, 200}});
    tbl.compression = DL_TBL_COMPRESSION_TRAILING;
    auto d = create();
    unsigned char row[204] = {};
    for (int i = 0; i < 40; ++i) {
      std::memcpy(row, &i, 4);
      std::memset(row + 4, 'x', 30);
      int32_t lens[2] = {4, 30};
      const dl_tbl_ni_t* nis[2] = {&lens[0], &lens[1]};
      d->nis = nis;
      ASSERT_EQ(d->Pages::insert(1, row, nullptr, 0, &st), 0) << st.buffer << st.context;
      d->nis = nullptr;
    }
    data_offset = d->data_offset;
    ASSERT_EQ(d->close(&st), 0);
  }
  void patch(int64_t offset, const void* bytes, size_t n) {
    std::string s = dltest::read_file(path);
    ASSERT_LE(offset + static_cast<int64_t>(n), static_cast<int64_t>(s.size()));
    s.replace(static_cast<size_t>(offset), n, static_cast<const char*>(bytes), n);
    dltest::write_file(path, s);
  }
  template <typename T>
  void patch_value(int64_t offset, T v) {
    patch(offset, &v, sizeof v);
  }
  // Reads every row; the status of the first failure.
  int read_all() {
    PageDrv r;
    if (r.open(path.c_str(), "", nullptr, &st)) return st.error;
    if (r.Pages::seek(nullptr, 0, &st)) return st.error;
    std::vector<unsigned char> buf(204);
    int32_t lens[2];
    const dl_tbl_ni_t* nis[2] = {&lens[0], &lens[1]};
    r.nis = nis;
    for (;;) {
      int rc = r.fetch_seq(1, buf.data(), 0, &st);
      if (rc) return rc == DL_PAGE_NO_MORE_ROWS ? 0 : rc;
    }
  }
  int data_offset = 0;
};

TEST_F(BadFiles, IntactFileReads) { EXPECT_EQ(read_all(), 0); }

TEST_F(BadFiles, FieldsThatCannotBeRightAreNamed) {
  struct Case {
    const char* what;
    int64_t where;  // from page 0 (>= 0) or the file start (< 0: -offset - 1)
    int32_t value;
    int error;
    const char* field;
  } cases[] = {
      {"eop past page_size", 32, 5000, DL_EXCEPTION, "eop"},
      {"negative eop", 32, -1, DL_EXCEPTION, "eop"},
      {"row map entry outside the page", 56 + 2 * 3, 4090, DL_EXCEPTION, "row map"},
      {"row count above the page", 24, 100000, DL_EXCEPTION, "num_rows"},
      {"data_offset of the page", 40, 9, DL_EXCEPTION, "data_offset"},
      {"page size of the page", 8, 1 << 30, DL_EXCEPTION, "page_size"},
      {"page_counter past the end", -40 - 1, 99, DL_PAGE_OUTSIDE_FILE, "page_counter"},
      {"page size in the header", -48 - 1, 12345, DL_EXCEPTION, "page_size"},
      {"data_offset in the header", -60 - 1, 1 << 30, DL_EXCEPTION, "data_offset"},
      {"num_rows in the header", -32 - 1, -1, DL_EXCEPTION, "num_rows"},
  };
  std::string intact = dltest::read_file(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dltest::write_file(path, intact);
    int64_t at = c.where >= 0 ? data_offset + c.where : -c.where - 1;
    if (c.where == 56 + 2 * 3) {
      patch_value<uint16_t>(data_offset + c.where, static_cast<uint16_t>(c.value));
    } else {
      patch_value<int32_t>(at, c.value);
    }
    EXPECT_EQ(read_all(), c.error) << st.buffer;
    EXPECT_NE(std::string(st.buffer).find(c.field), std::string::npos) << st.buffer;
  }
}

TEST_F(BadFiles, VarcharPrefixAboveTheColumnIsRefused) {
  // Row 0: length (2), rowid (4), INTEGER (4), then the VARCHAR prefix.
  patch_value<uint16_t>(data_offset + 120 + 2 + 4 + 4, 250);
  EXPECT_EQ(read_all(), DL_EXCEPTION);
  EXPECT_NE(std::string(st.buffer).find("prefix"), std::string::npos) << st.buffer;
  EXPECT_EQ(st.data[0], 0);
  EXPECT_EQ(st.data[1], 0);
}

TEST_F(BadFiles, RowLengthRunningPastTheEntryIsRefused) {
  patch_value<int16_t>(data_offset + 120, 30000);
  EXPECT_EQ(read_all(), DL_EXCEPTION);
  EXPECT_NE(std::string(st.buffer).find("row length"), std::string::npos) << st.buffer;
}

TEST_F(BadFiles, TruncatedFileFailsOnThePageOutsideIt) {
  std::string s = dltest::read_file(path);
  dltest::write_file(path, s.substr(0, static_cast<size_t>(data_offset) + 100));
  EXPECT_EQ(read_all(), DL_PAGE_OUTSIDE_FILE);
}

}  // namespace
