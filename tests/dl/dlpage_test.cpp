// Paged table-file format and object: header conversion and cipher, the
// page object's entries, the module setting, run-time options, page
// addresses and the evaluation of table descriptions.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dldata.h"
#include "dlpage.h"
#include "dlutenv.h"
#include "fixtures/dlchild.h"
#include "dlpagedrv.h"

namespace {

using dltest::PageCol;
using dltest::PageDrv;

// ------------------------------------------------------------ file header

dl::PagesHeader numbered_header() {
  dl::PagesHeader h;
  auto* b = reinterpret_cast<unsigned char*>(&h);
  for (size_t i = 0; i < sizeof h; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
  std::memcpy(h.sentinel, "OST", 4);
  h.locked = true;
  h.endian = 2;
  return h;
}

TEST(PagesHeaderFlip, TwiceGivesTheSameBytes) {
  dl::PagesHeader h = numbered_header();
  dl::PagesHeader once = h;
  once.flip(&once);
  EXPECT_EQ(once.endian, 1);
  EXPECT_NE(std::memcmp(&once, &h, sizeof h), 0);
  dl::PagesHeader twice = once;
  twice.flip(&twice);
  EXPECT_EQ(twice.endian, 2);
  EXPECT_EQ(std::memcmp(&twice, &h, sizeof h), 0);
}

TEST(PagesHeaderFlip, ReversesEveryFieldAndLeavesPadding) {
  dl::PagesHeader h = numbered_header();
  dl::PagesHeader to;
  std::memset(&to, 0, sizeof to);
  h.flip(&to);
  EXPECT_STREQ(to.sentinel, "OST");
  EXPECT_EQ(to.locked, h.locked);
  EXPECT_EQ(to.version, dl::Pages::reverse(h.version));
  EXPECT_EQ(to.timestamp_sec, dl::Pages::reverse(h.timestamp_sec));
  EXPECT_EQ(to.page_counter, dl::Pages::reverse(h.page_counter));
  EXPECT_EQ(to.hash_lengths[3], dl::Pages::reverse(h.hash_lengths[3]));
  EXPECT_EQ(to.page_headers[15].free_space, dl::Pages::reverse(h.page_headers[15].free_space));
  EXPECT_EQ(to.wastage, dl::Pages::reverse(h.wastage));
  const unsigned char zero[8] = {};
  EXPECT_EQ(std::memcmp(to.reserved, zero, 8), 0);
  EXPECT_EQ(std::memcmp(to.pad, zero, 2), 0);
  EXPECT_EQ(std::memcmp(to.align1, zero, 4), 0);
}

// ------------------------------------------------------------ page header

// A page buffer with a header in the machine's order and a row map.
struct PageBuf {
  // `page` views the buffer as a page of table `t` (may be null).
  explicit PageBuf(int map_width, const dl::Tbl* t = nullptr) : bytes(4096, 0xFF) {
    h = reinterpret_cast<dl::PageHeader*>(bytes.data());
    std::memcpy(h->sentinel, DL_PAGE_SENTINEL, 4);
    h->page_no = 7;
    h->page_size = 4096;
    h->page_type = DL_PAGE_TYPE_DATA;
    h->endian = 2;
    h->reclen_length = 2;
    h->offset_length = map_width;
    h->row_map_offset = map_width ? 56 : 0;
    h->data_offset = 56 + 32 * map_width;
    h->num_rows = 0;
    h->num_deleted = 0;
    h->eop = h->data_offset;
    h->update_counter = -1;
    h->wastage = 4096 - h->data_offset;
    for (int r = 0; map_width && r < 32; ++r) {
      uint32_t v = static_cast<uint32_t>(1000 + r * 3);
      std::memcpy(bytes.data() + 56 + r * map_width, &v, static_cast<size_t>(map_width));
    }
    page.set_header(h, bytes.data(), t);
  }
  std::vector<unsigned char> bytes;
  dl::PageHeader* h;
  dl::Page page;
};

TEST(PageHeaderFlip, TwiceGivesTheSameBytesWithItsRowMap) {
  for (int width : {0, 2, 4}) {
    SCOPED_TRACE(width);
    PageBuf p(width);
    std::vector<unsigned char> before = p.bytes;
    p.h->flip(p.h);
    EXPECT_EQ(p.h->endian, 1);
    EXPECT_EQ(p.h->page_no, dl::Pages::reverse(int32_t{7}));
    if (width) {
      EXPECT_NE(std::memcmp(p.bytes.data() + 56, before.data() + 56, 64), 0);
    }
    p.h->flip(p.h);
    EXPECT_EQ(p.bytes, before);
  }
}

TEST(PageHeaderCipher, EnciphersHeaderAndMapOnly) {
  dl::Tbl t;
  t.encryption = 1;
  t.encryption_key = 77;
  for (int width : {0, 2}) {
    SCOPED_TRACE(width);
    PageBuf p(width);
    std::vector<unsigned char> before = p.bytes;
    int covered = 56 + 32 * width;
    p.h->encrypt(p.h, &t);
    EXPECT_NE(std::memcmp(p.bytes.data(), before.data(), 56), 0);
    EXPECT_NE(std::memcmp(p.bytes.data(), "PAG", 3), 0);
    if (width) {
      EXPECT_NE(std::memcmp(p.bytes.data() + 56, before.data() + 56, 64), 0);
    }
    EXPECT_EQ(std::memcmp(p.bytes.data() + covered, before.data() + covered,
                          p.bytes.size() - static_cast<size_t>(covered)),
              0);
    p.h->decrypt(p.h, &t);
    EXPECT_EQ(p.bytes, before);
  }
}

// ------------------------------------------------------------ page object

// A table description filled in by hand for page-level tests.
struct HandTbl {
  HandTbl(int reclen_length, int total_reclen, bool trailing) {
    t.reclen_length = reclen_length;
    t.total_reclen = total_reclen;
    t.header_reclen = static_cast<uint16_t>(reclen_length);
    t.data_reclen = total_reclen - reclen_length;
    t.compression = trailing ? DL_TBL_COMPRESSION_TRAILING : 0;
  }
  dl::Tbl t;
};

// Appends an entry of `length` bytes whose bytes after the length field
// repeat `fill`.
void append(dl::Page* page, int length, unsigned char fill, dl::Status* st) {
  PageBuf src(0, page->tbl);
  dl::Page& from = src.page;
  src.h->reclen_length = page->header->reclen_length;
  std::memset(src.bytes.data() + 100, fill, 200);
  from.set_row_length(100, length);
  ASSERT_EQ(page->copy_row(&from, 100, length, page->header->num_rows, st), 0) << st->buffer;
}

TEST(PageEntries, RowMapThenWalkThenCachedStep) {
  HandTbl ht(2, 0, true);
  PageBuf p(2, &ht.t);
  dl::Page& page = p.page;
  dl::Status st(0);
  for (int r = 0; r < 45; ++r) append(&page, 10 + r % 7, static_cast<unsigned char>(r), &st);
  std::vector<int> offsets;
  int at = page.header->data_offset;
  for (int r = 0; r < 45; ++r) {
    offsets.push_back(at);
    at += 10 + r % 7;
  }
  EXPECT_EQ(page.header->eop, at);
  int off = 0;
  ASSERT_EQ(page.get_row_offset(40, &off, &st), 0);
  EXPECT_EQ(off, offsets[40]);
  EXPECT_EQ(page.cached_row, 40);
  // One step on from the cached row.
  ASSERT_EQ(page.get_row_offset(41, &off, &st), 0);
  EXPECT_EQ(off, offsets[41]);
  ASSERT_EQ(page.get_row_offset(10, &off, &st), 0);
  EXPECT_EQ(off, offsets[10]);
  EXPECT_EQ(page.get_map_offset(10), offsets[10]);
  EXPECT_EQ(page.get_row_offset(45, &off, &st), DL_END_OF_DATA);
  EXPECT_EQ(st.data[0], 7);
  EXPECT_EQ(st.data[1], 45);
  EXPECT_EQ(page.get_row_offset(-1, &off, &st), DL_END_OF_DATA);
  EXPECT_EQ(page.validate(&st), 0);
}

TEST(PageEntries, FixedLayoutRowsLieEveryTotalReclen) {
  HandTbl ht(0, 101, false);
  PageBuf p(0, &ht.t);
  p.h->reclen_length = 0;
  p.h->page_no = 2;
  p.h->num_rows = 40;
  p.h->eop = 56 + 40 * 101;
  dl::Page& page = p.page;
  dl::Status st(0);
  int off = 0;
  ASSERT_EQ(page.get_row_offset(3, &off, &st), 0);
  EXPECT_EQ(off, 56 + 3 * 101);
  EXPECT_EQ(page.get_row_rowid(3, off), 84u);
  EXPECT_EQ(page.get_row_length(off), 101);
}

TEST(PageEntries, OneByteLengthIsADeletedFlag) {
  HandTbl ht(1, 20, false);
  PageBuf p(0, &ht.t);
  p.h->reclen_length = 1;
  dl::Page& page = p.page;
  p.bytes[100] = 0xFF;
  EXPECT_EQ(page.get_row_length(100), -20);
  page.set_row_length(100, 20);
  EXPECT_EQ(p.bytes[100], 0x00);
  EXPECT_EQ(page.get_row_length(100), 20);
  page.set_row_length(100, -3);
  EXPECT_EQ(p.bytes[100], 0xFF);
}

TEST(PageEntries, CopyAppendsAtCountAndRefusesBeyond) {
  HandTbl ht(2, 0, true);
  PageBuf p(2, &ht.t);
  dl::Page& page = p.page;
  dl::Status st(0);
  append(&page, 12, 0xAB, &st);
  int off = 0;
  EXPECT_EQ(page.get_row_offset(1, &off, &st), DL_END_OF_DATA);
  append(&page, 12, 0xCD, &st);
  EXPECT_EQ(page.header->num_rows, 2);
  EXPECT_TRUE(page.dirty);
  PageBuf src(0, &ht.t);
  dl::Page& from = src.page;
  EXPECT_EQ(page.copy_row(&from, 100, 12, 5, &st), DL_END_OF_DATA);
  EXPECT_EQ(page.header->num_rows, 2);
}

TEST(PageEntries, ReusingADeletedSlotKeepsItsSize) {
  HandTbl ht(2, 0, true);
  PageBuf p(2, &ht.t);
  dl::Page& page = p.page;
  dl::Status st(0);
  append(&page, 40, 0x11, &st);
  append(&page, 40, 0x22, &st);
  int off = 0;
  ASSERT_EQ(page.get_row_offset(0, &off, &st), 0);
  page.set_row_length(off, -40);
  page.header->num_deleted = 1;
  int64_t wastage = page.header->wastage;
  PageBuf src(0, &ht.t);
  src.h->reclen_length = 2;
  dl::Page& from = src.page;
  std::memset(src.bytes.data() + 100, 0x33, 64);
  from.set_row_length(100, 30);
  ASSERT_EQ(page.copy_row(&from, 100, 30, 0, &st), 0);
  EXPECT_EQ(page.header->num_deleted, 0);
  EXPECT_EQ(page.get_row_length(off), 40);
  EXPECT_EQ(page.header->wastage, wastage - 40 + 10);
  EXPECT_EQ(p.bytes[static_cast<size_t>(off) + 2], 0x33);
  // A longer entry does not fit the slot; the page is unchanged.
  from.set_row_length(100, 41);
  EXPECT_EQ(page.copy_row(&from, 100, 41, 1, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.buffer, "row too long: 41/40");
  EXPECT_EQ(page.get_row_length(off + 40), 40);
}

TEST(PageEntries, EncipheredLengthAndRowidFieldsRoundTrip) {
  HandTbl ht(4, 0, true);
  ht.t.encryption = 1;
  ht.t.encryption_key = 9;
  ht.t.rowid_length = 4;
  ht.t.endian = DL_TBL_BIG_ENDIAN;
  PageBuf p(2, &ht.t);
  p.h->reclen_length = 4;
  dl::Page& page = p.page;
  page.set_row_length(200, 300);
  page.set_row_rowid(200, 0x01020304u);
  EXPECT_EQ(page.get_row_length(200), 300);
  EXPECT_EQ(page.get_row_rowid(0, 200), 0x01020304u);
  int32_t plain = dl::Pages::reverse(int32_t{300});
  EXPECT_NE(std::memcmp(p.bytes.data() + 200, &plain, 4), 0);
}

// ------------------------------------------------------------ module setting

TEST(PagesHashFactor, ReadOnceFromTheEnvironment) {
  struct Case {
    const char* value;
    int factor;
  } cases[] = {{nullptr, 4}, {"", 4}, {"10", 10}, {"0", 4}, {"-3", 4}, {"7x", 4}, {" 6 ", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    dltest::in_child([&] {
      std::string text = std::string("DL_PAGE_HASH_TBL_FACTOR=") + (c.value ? c.value : "");
      if (c.value) dl_putenv(text.c_str());
      else unsetenv("DL_PAGE_HASH_TBL_FACTOR");
      dl::Pages::hash_tbl_factor = 0;
      dl::Status st(0);
      ASSERT_EQ(dl::Pages::init(&st), 0);
      EXPECT_EQ(dl::Pages::hash_tbl_factor.load(), c.factor);
      dl_putenv("DL_PAGE_HASH_TBL_FACTOR=99");
      ASSERT_EQ(dl::Pages::init(&st), 0);
      EXPECT_EQ(dl::Pages::hash_tbl_factor.load(), c.factor);
    });
  }
}

// ------------------------------------------------------------ object and table evaluation

class PagedObject : public dltest::TempDirTest {
 protected:
  void TearDown() override { tbl.release(0); }
  int create(PageDrv* d, const char* options = "CREATE") {
    return d->open(path.c_str(), options, &tbl, &st);
  }
  dl::Tbl tbl;
  dl::Status st{0};
  std::string path = at("t.ost");
};

TEST_F(PagedObject, DefaultPageSizesFollowTheAverageRow) {
  dltest::make_page_tbl(&tbl, {{"C", DL_DT_CHARACTER, 100}});
  PageDrv fixed;
  ASSERT_EQ(create(&fixed), 0) << st.buffer;
  EXPECT_EQ(fixed.page_size, 4096);
  EXPECT_EQ(fixed.page_header_size, 56);
  EXPECT_EQ(fixed.row_bits, 12);
  ASSERT_EQ(fixed.close(&st), 0);
  tbl.release(0);
  dltest::make_page_tbl(&tbl, {{"V", DL_DT_VARCHAR, 388}});
  tbl.compression = DL_TBL_COMPRESSION_TRAILING;
  PageDrv compressed;
  path = at("c.ost");
  ASSERT_EQ(create(&compressed), 0) << st.buffer;
  EXPECT_EQ(compressed.page_size, 8192);
  EXPECT_EQ(compressed.page_header_size, 120);
  EXPECT_EQ(compressed.tbl->reclen_length, 2);
  EXPECT_EQ(compressed.tbl->rowid_length, 4);
}

TEST_F(PagedObject, SmallSavingsKeepTheFixedLayout) {
  struct Case {
    int char_length;
    uint8_t compression;
    bool stays;
  } cases[] = {
      {14, DL_TBL_COMPRESSION_TRAILING, false},  // saves 14 bytes at most
      {14, DL_TBL_COMPRESSION_TRAILING | DL_TBL_COMPRESSION_ALWAYS, true},
      {40, DL_TBL_COMPRESSION_TRAILING, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.char_length);
    dltest::make_page_tbl(&tbl, {{"I", DL_DT_INTEGER, 4}, {"C", DL_DT_CHARACTER, c.char_length}});
    tbl.compression = c.compression;
    path = at("s" + std::to_string(n++) + ".ost");
    PageDrv d;
    ASSERT_EQ(create(&d), 0) << st.buffer;
    EXPECT_EQ((d.tbl->compression & DL_TBL_COMPRESSION_TRAILING) != 0, c.stays);
    EXPECT_EQ(d.comp_cols[1], c.stays);
    tbl.release(0);
  }
}

TEST_F(PagedObject, LargeObjectColumnsFromTheMinimumSize) {
  dltest::make_page_tbl(&tbl, {{"BIG", DL_DT_BLOB, 200000}, {"MID", DL_DT_BLOB, 100000}});
  tbl.compression = DL_TBL_COMPRESSION_TRAILING;
  PageDrv d;
  ASSERT_EQ(create(&d), 0) << st.buffer;
  EXPECT_TRUE(d.lob_present);
  EXPECT_TRUE(d.lob_cols[0]);
  EXPECT_FALSE(d.lob_cols[1]);
  EXPECT_EQ(d.datalength_cols[1], 4);
  // The value, its prefix, the entry's length field and a page header with
  // its row map fit one large-object page.
  EXPECT_EQ(d.lob_page_size % d.page_size, 0);
  EXPECT_GE(d.lob_page_size, 200000 + 4 + 4 + 184);
  EXPECT_LT(d.lob_page_size, 200000 + 4 + 4 + 184 + d.page_size);
}

TEST_F(PagedObject, TableDescriptionsTheFormatCannotHold) {
  struct Case {
    const char* what;
    PageCol col;
    uint8_t compression;
    int error;
    const char* buffer;
  };
  const Case cases[] = {
      {"varying type without trailing compression", {"V", DL_DT_VARCHAR, 20}, 0,
       DL_FFL_NO_DATA_LENGTH, "VARCHAR"},
      {"row beyond the largest page", {"C", DL_DT_CHARACTER, 3000000}, 0, DL_PAGE_ROW_TOO_LONG,
       nullptr},
      {"large object beyond the largest large-object page",
       {"B", DL_DT_BLOB, DL_PAGE_MAX_LOB_PAGE_SIZE}, DL_TBL_COMPRESSION_TRAILING,
       DL_PAGE_ROW_TOO_LONG, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dltest::make_page_tbl(&tbl, {c.col});
    tbl.compression = c.compression;
    path = at("b" + std::to_string(n++) + ".ost");
    PageDrv d;
    EXPECT_EQ(create(&d), c.error) << st.buffer;
    if (c.buffer) {
      EXPECT_STREQ(st.buffer, c.buffer);
    }
    tbl.release(0);
  }
  dltest::make_page_tbl(&tbl, {{"C", DL_DT_CHARACTER, 3000000}});
  tbl.compression = 0;
  path = at("big.ost");
  PageDrv d;
  ASSERT_EQ(create(&d), DL_PAGE_ROW_TOO_LONG);
  EXPECT_EQ(st.data[0], 3000000);
  EXPECT_EQ(st.data[1], DL_PAGE_MAX_PAGE_SIZE - 56);
}

TEST_F(PagedObject, IndexComponentsMustCoverOneColumn) {
  dltest::make_page_tbl(&tbl, {{"A", DL_DT_INTEGER, 4}, {"R", DL_DT_INTEGER, 4, 3}});
  dltest::add_page_idx(&tbl, {1}, false);
  PageDrv d;
  EXPECT_EQ(create(&d), DL_STATS_IDX_ORDINAL);
  EXPECT_STREQ(st.buffer, "column occurrences > 1");
  tbl.release(0);
  dltest::make_page_tbl(&tbl, {{"A", DL_DT_INTEGER, 4}, {"C", DL_DT_CHARACTER, 8}});
  dltest::add_page_idx(&tbl, {1}, false);
  tbl.idxs[0].idxcs[0].length = 4;
  path = at("p.ost");
  PageDrv e;
  EXPECT_EQ(create(&e), DL_STATS_IDX_ORDINAL);
  EXPECT_STREQ(st.buffer, "idxc not full column");
}

TEST_F(PagedObject, KeyOffsetsAndKeyLengths) {
  dltest::make_page_tbl(&tbl, {{"S", DL_DT_STRING, 20}, {"I", DL_DT_INTEGER, 4},
                               {"V", DL_DT_VARCHAR, 300}});
  tbl.compression = DL_TBL_COMPRESSION_TRAILING;
  dltest::add_page_idx(&tbl, {0}, true);
  dltest::add_page_idx(&tbl, {1}, false);
  dltest::add_page_idx(&tbl, {1, 2}, false);
  PageDrv d;
  ASSERT_EQ(create(&d), 0) << st.buffer;
  EXPECT_EQ(d.key_offsets[0], 0);
  EXPECT_EQ(d.key_offsets[1], 4);
  EXPECT_EQ(d.key_offsets[2], 0);
  EXPECT_EQ(d.max_key_length, 4 + 300 + 2);
}

TEST_F(PagedObject, PageAddressesStopAtTheCounter) {
  dltest::make_page_tbl(&tbl, {{"C", DL_DT_CHARACTER, 100}});
  PageDrv d;
  ASSERT_EQ(create(&d), 0);
  std::vector<char> rows(100 * 100, 'r');
  ASSERT_EQ(d.insert(100, rows.data(), &st), 0) << st.buffer;
  int counter = d.get_value(d.header->page_counter);
  ASSERT_EQ(counter, 3);
  int64_t off = 0;
  ASSERT_EQ(d.get_page_offset(counter, &off, &st), 0);
  EXPECT_EQ(off, d.data_offset + int64_t{counter} * 4096);
  EXPECT_EQ(d.get_page_offset(counter + 1, &off, &st), DL_PAGE_OUTSIDE_FILE);
  EXPECT_EQ(st.data[0], counter + 1);
  EXPECT_EQ(d.get_page_offset(-1, &off, &st), DL_PAGE_OUTSIDE_FILE);
  unsigned rows_now = 0;
  ASSERT_EQ(d.get_num_rows(&rows_now, &st), 0);
  EXPECT_EQ(rows_now, 100u);
}

TEST_F(PagedObject, PageCacheFollowsFreeSpace) {
  dltest::make_page_tbl(&tbl, {{"C", DL_DT_CHARACTER, 100}});
  PageDrv d;
  ASSERT_EQ(create(&d), 0);
  std::vector<char> rows(100 * 3, 'r');
  ASSERT_EQ(d.insert(3, rows.data(), &st), 0) << st.buffer;
  ASSERT_EQ(d.get_value(d.header->page_headers[0].page_no), 0);
  d.current_page->header->eop -= 100;
  d.update_page_cache(d.current_page, 0);
  EXPECT_EQ(d.get_value(d.header->page_headers[0].free_space),
            4096 - d.current_page->header->eop);
}

TEST_F(PagedObject, RunTimeOptions) {
  dltest::make_page_tbl(&tbl, {{"C", DL_DT_CHARACTER, 100}});
  PageDrv d;
  ASSERT_EQ(create(&d), 0);
  EXPECT_EQ(d.Pages::config("", 0, &st), 0);
  EXPECT_EQ(d.Pages::config("BLOCK_IO REC_IO", 0, &st), DL_OPT_GROUP_CONFLICT);
  EXPECT_EQ(d.Pages::config("BLOCKSIZE", 0, &st), DL_OPT_VALUE_REQUIRED);
  EXPECT_EQ(d.Pages::config("BLOCK_IO BLOCKSIZE=8192", 0, &st), 0) << st.buffer;
  // What the engine does not know goes to the file layer, which knows
  // DEBUG and refuses the rest.
  EXPECT_EQ(d.Pages::config("DEBUG=OFF", 0, &st), 0) << st.buffer;
  EXPECT_NE(d.Pages::config("NO_SUCH_OPTION", 0, &st), 0);
}

}  // namespace
