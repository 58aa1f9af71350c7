// Paged rows: insert and page allocation, through the paged-file test driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlpage.h"
#include "dlpagedrv.h"

namespace {

using dltest::PageCol;
using dltest::kTrailing;
using dltest::PageDrv;
using dltest::PageTbl;

// Tables with a column that needs data lengths take them for every column.
const int32_t kIntLength = 4;

class PagedInsert : public dltest::TempDirTest {
 protected:
  std::string file() const { return at("rows.ost"); }

  void create(PageDrv* drv, const dl::Tbl* t, const char* options = "CREATE") {
    dl::Status st(0);
    ASSERT_EQ(drv->open(file().c_str(), options, t, &st), 0) << st.what();
  }
  void reopen(PageDrv* drv, const char* options = "") {
    dl::Status st(0);
    ASSERT_EQ(drv->open(file().c_str(), options, nullptr, &st), 0) << st.what();
  }
  static void close(PageDrv* drv) {
    dl::Status st(0);
    ASSERT_EQ(drv->close(0, &st), 0) << st.what();
  }
  // Every live row from the start, each data_reclen bytes.
  static std::vector<unsigned char> all_rows(PageDrv* drv, unsigned* count) {
    dl::Status st(0);
    std::vector<unsigned char> rows;
    *count = 0;
    if (drv->Pages::seek(nullptr, 0, &st)) return rows;
    std::vector<unsigned char> one(static_cast<size_t>(drv->tbl->data_reclen));
    std::vector<int32_t> lengths(static_cast<size_t>(drv->tbl->num_cols));
    std::vector<const dl_tbl_ni_t*> nis;
    for (int32_t& l : lengths) nis.push_back(&l);
    drv->bind(nullptr, nis.data(), nullptr, nullptr, &st);
    while (drv->Pages::fetch_seq(1, one.data(), 0, &st) == 0) {
      rows.insert(rows.end(), one.begin(), one.end());
      ++*count;
    }
    EXPECT_EQ(st.error, DL_PAGE_NO_MORE_ROWS);
    drv->bind(nullptr, nullptr, nullptr, nullptr, &st);
    return rows;
  }
};

// ------------------------------------------------------------ fixed rows

std::string fixed_row(unsigned n) {
  char text[101];
  std::snprintf(text, sizeof text, "row %06u %-89s", n, "x");
  return std::string(text, 100);
}

TEST_F(PagedInsert, HundredThousandFixedRowsComeBackInOrderAfterReopen) {
  constexpr unsigned kRows = 100000;
  PageTbl t({{"TEXT", DL_DT_CHARACTER, 100}}, 0, false);
  {
    PageDrv drv;
    create(&drv, &t.t);
    ASSERT_EQ(drv.page_size, 4096);
    std::string batch;
    dl::Status st(0);
    for (unsigned n = 1; n <= kRows; ++n) {
      batch += fixed_row(n);
      if (n % 1000) continue;
      ASSERT_EQ(drv.Pages::insert(1000, batch.data(), nullptr, 0, &st), 0) << st.what();
      EXPECT_EQ(st.count, 1000u);
      batch.clear();
    }
    close(&drv);
  }
  PageDrv drv;
  reopen(&drv, "READ_ONLY");
  EXPECT_EQ(drv.page_size, 4096);
  EXPECT_EQ(drv.get_value(drv.header->num_rows), kRows);
  EXPECT_EQ(drv.get_value(drv.header->rowid_counter), kRows);

  dl::Status st(0);
  std::vector<unsigned> rowids(kRows);
  ASSERT_EQ(drv.bind(rowids.data(), nullptr, nullptr, nullptr, &st), 0);
  ASSERT_EQ(drv.Pages::seek(nullptr, 0, &st), 0);
  std::vector<char> rows(size_t{kRows} * 100);
  ASSERT_EQ(drv.Pages::fetch_seq(kRows - 3, rows.data(), 0, &st), 0) << st.what();
  EXPECT_EQ(st.count, kRows - 3);
  EXPECT_EQ(st.bufflen, (kRows - 3) * 100);
  for (unsigned n = 1; n <= kRows - 3; ++n) {
    ASSERT_EQ(std::string(&rows[size_t{n - 1} * 100], 100), fixed_row(n)) << n;
    ASSERT_EQ(rowids[n - 1], n);
  }

  ASSERT_EQ(drv.Pages::fetch_seq(10, rows.data(), 0, &st), 0) << st.what();
  EXPECT_EQ(st.count, 3u);
  EXPECT_EQ(st.warn, DL_PAGE_NO_MORE_ROWS);
  EXPECT_EQ(std::string(&rows[200], 100), fixed_row(kRows));
  EXPECT_EQ(rowids[2], kRows);

  EXPECT_EQ(drv.Pages::fetch_seq(10, rows.data(), 0, &st), DL_PAGE_NO_MORE_ROWS);
  EXPECT_EQ(st.count, 0u);

  dl::PageRow past{drv.get_value(drv.header->page_counter), 0};
  EXPECT_EQ(drv.Pages::seek(&past, 0, &st), DL_END_OF_DATA);
  close(&drv);
}

TEST_F(PagedInsert, RowidCounterAtItsEndRefusesTheNextRow) {
  PageTbl t({{"TEXT", DL_DT_CHARACTER, 100}}, 0, false);
  PageDrv drv;
  create(&drv, &t.t);
  drv.header->rowid_counter = drv.set_value(0xFFFFFFFFu);
  dl::Status st(0);
  EXPECT_EQ(drv.Pages::insert(1, fixed_row(1).data(), nullptr, 0, &st), DL_PAGE_ROWIDS_EXHAUSTED);
  EXPECT_EQ(drv.get_value(drv.header->num_rows), 0u);
  drv.header->rowid_counter = drv.set_value(0u);
  close(&drv);
}

TEST_F(PagedInsert, RequestsThatCannotBeTakenAreRefused) {
  PageTbl t({{"TEXT", DL_DT_CHARACTER, 100}}, 0, false);
  PageDrv drv;
  create(&drv, &t.t);
  dl::Status st(0);
  std::string row = fixed_row(1);
  EXPECT_EQ(drv.Pages::insert(0, row.data(), nullptr, 0, &st), DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.buffer, "num_rows");
  EXPECT_EQ(drv.Pages::insert(30000000, row.data(), nullptr, 0, &st), DL_VALUE_OVER_LIMIT);
  EXPECT_STREQ(st.msgs[0], "pages insert");
  const void* pointers[1] = {row.data()};
  drv.bind(nullptr, nullptr, pointers, nullptr, &st);
  EXPECT_EQ(drv.Pages::insert(1, row.data(), nullptr, 0, &st), DL_NOT_SUPPORTED);
  EXPECT_STREQ(st.buffer, "column data pointers on insert");
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  close(&drv);
}

// ------------------------------------------------------------ trailing compression

// A row of VARCHAR(2000) text and an INTEGER.
struct TextRow {
  char text[2000];
  int32_t n;
};

TEST_F(PagedInsert, CompressedRowsTakeThePageThatFitsTheirRealLength) {
  PageTbl t({{"TEXT", DL_DT_VARCHAR, 2000}, {"N", DL_DT_INTEGER, 4}}, kTrailing, false);
  PageDrv drv;
  create(&drv, &t.t, "CREATE PAGESIZE=8192");
  ASSERT_EQ(drv.page_size, 8192);
  ASSERT_EQ(drv.tbl->data_reclen, static_cast<int>(sizeof(TextRow)));
  dl::Status st(0);
  TextRow row{};
  int32_t length = 0;
  const dl_tbl_ni_t* lengths[2] = {&length, &kIntLength};
  drv.bind(nullptr, lengths, nullptr, nullptr, &st);

  // Short rows: page 0 keeps taking them after its free space fell below
  // the longest possible row, through the dummy page; only a row whose real
  // length no longer fits opens page 1.
  std::vector<dl::PageRow> where;
  int i = 0;
  for (; i < 5000; ++i) {
    std::snprintf(row.text, sizeof row.text, "short %d", i);
    length = static_cast<int32_t>(std::strlen(row.text));
    row.n = i;
    dl::PageRow at{};
    ASSERT_EQ(drv.Pages::insert(1, &row, &at, 0, &st), 0) << st.what();
    where.push_back(at);
    if (at.page != 0) break;
  }
  ASSERT_EQ(where.back().page, 1);
  EXPECT_EQ(where.back().row, 0);
  EXPECT_EQ(drv.current_location.page, 1);
  EXPECT_EQ(drv.get_value(drv.header->num_pages), 2);
  ASSERT_EQ(drv.read_page(drv.current_page, 0, 0, &st), 0) << st.what();
  const dl::PageHeader* h = drv.current_page->header;
  EXPECT_LT(h->page_size - h->eop, drv.max_reclen);
  EXPECT_LT(h->page_size - h->eop, 30);
  EXPECT_EQ(h->num_rows, i);
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  close(&drv);

  PageDrv back;
  reopen(&back, "READ_ONLY");
  unsigned count = 0;
  std::vector<unsigned char> rows = all_rows(&back, &count);
  ASSERT_EQ(count, static_cast<unsigned>(i + 1));
  const auto* last = reinterpret_cast<const TextRow*>(rows.data()) + i;
  EXPECT_EQ(std::string(last->text, std::strlen(row.text)), std::string(row.text));
  EXPECT_EQ(last->n, i);
  close(&back);
}

TEST_F(PagedInsert, FirstRowOfAnEmptyCompressedFileMakesPageZero) {
  PageTbl t({{"TEXT", DL_DT_VARCHAR, 2000}, {"N", DL_DT_INTEGER, 4}}, kTrailing, false);
  PageDrv drv;
  create(&drv, &t.t);
  dl::Status st(0);
  TextRow row{};
  int32_t length = 3;
  std::memcpy(row.text, "abc", 3);
  const dl_tbl_ni_t* lengths[2] = {&length, &kIntLength};
  unsigned rowid = 0;
  drv.bind(&rowid, lengths, nullptr, nullptr, &st);
  dl::PageRow where{-9, -9};
  ASSERT_EQ(drv.Pages::insert(1, &row, &where, 0, &st), 0) << st.what();
  EXPECT_EQ(where.page, 0);
  EXPECT_EQ(where.row, 0);
  EXPECT_EQ(rowid, 1u);
  EXPECT_EQ(drv.get_value(drv.header->num_pages), 1);
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  close(&drv);
}

// A row of CHARACTER(20) and VARCHAR(30).
struct CharRow {
  char chars[20];
  char varchar[30];
};

TEST_F(PagedInsert, BlankAndNullValuesTakeTheirShortestForms) {
  struct Case {
    const char* name;
    bool null_indicators;
    const char* options;
    int32_t varchar_length;      // -1 NULL
    int expect_data_bytes;       // stored bytes after the row header
    int32_t expect_char_length;  // data length fetched for the CHARACTER column
  };
  const Case cases[] = {
      // Blank CHARACTER: one zero byte; empty VARCHAR: its one-byte prefix.
      {"blank kept", true, "CREATE", 0, 1 + 1, 20},
      // BLANK_TO_NULL: both NULL, nothing stored.
      {"blank to null", true, "CREATE BLANK_TO_NULL", 0, 0, -1},
      // Without indicators a NULL VARCHAR is its zero prefix alone.
      {"null without indicators", false, "CREATE", -1, 1 + 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageTbl t({{"C", DL_DT_CHARACTER, 20}, {"V", DL_DT_VARCHAR, 30}}, kTrailing, c.null_indicators);
    std::remove(file().c_str());
    PageDrv drv;
    create(&drv, &t.t, c.options);
    dl::Status st(0);
    CharRow row;
    std::memset(row.chars, ' ', sizeof row.chars);
    std::memset(row.varchar, 'v', sizeof row.varchar);
    int32_t char_length = 20, varchar_length = c.varchar_length;
    const dl_tbl_ni_t* lengths[2] = {&char_length, &varchar_length};
    drv.bind(nullptr, lengths, nullptr, nullptr, &st);
    ASSERT_EQ(drv.Pages::insert(1, &row, nullptr, 0, &st), 0) << st.what();
    int offset = 0, entry = 0;
    ASSERT_EQ(drv.current_page->get_row_entry(0, &offset, &entry, &st), 0);
    EXPECT_EQ(entry - drv.tbl->header_reclen, c.expect_data_bytes);

    ASSERT_EQ(drv.Pages::seek(nullptr, 0, &st), 0);
    CharRow back;
    std::memset(&back, '#', sizeof back);
    int32_t got_char = 0, got_varchar = 0;
    dl_tbl_ni_t* out[2] = {&got_char, &got_varchar};
    drv.bind(nullptr, const_cast<const dl_tbl_ni_t**>(out), nullptr, nullptr, &st);
    ASSERT_EQ(drv.Pages::fetch_seq(1, &back, 0, &st), 0) << st.what();
    EXPECT_EQ(got_char, c.expect_char_length);
    if (got_char == 20) {
      EXPECT_EQ(std::string(back.chars, 20), std::string(20, ' '));
    }
    drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
    close(&drv);
  }
}

TEST_F(PagedInsert, DataLengthsAboveTheColumnAreRefused) {
  struct Case {
    const char* name;
    int datatype;
    int length;
    int32_t given;
  };
  const Case cases[] = {
      {"VARCHAR", DL_DT_VARCHAR, 30, 31},
      {"STRING", DL_DT_STRING, 30, 31},
      {"BLOB prefixed", DL_DT_BLOB, 30, 40},
      {"negative", DL_DT_VARCHAR, 30, -7},
      {"large object", DL_DT_BLOB, 200000, 200001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageTbl t({{"V", c.datatype, c.length}, {"N", DL_DT_INTEGER, 4}}, kTrailing, true);
    std::remove(file().c_str());
    PageDrv drv;
    create(&drv, &t.t);
    dl::Status st(0);
    std::vector<char> row(static_cast<size_t>(drv.tbl->data_reclen), 's');
    int32_t given = c.given;
    const dl_tbl_ni_t* lengths[2] = {&given, &kIntLength};
    drv.bind(nullptr, lengths, nullptr, nullptr, &st);
    EXPECT_EQ(drv.Pages::insert(1, row.data(), nullptr, 0, &st), DL_EXCEPTION);
    EXPECT_NE(std::strstr(st.context, "data length"), nullptr) << st.context;
    // The longest value the column takes is stored.
    given = c.datatype == DL_DT_STRING ? c.length : c.length;
    if (c.datatype == DL_DT_STRING) row[c.length - 1] = '\0';
    EXPECT_EQ(drv.Pages::insert(1, row.data(), nullptr, 0, &st), 0) << st.what();
    drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
    close(&drv);
  }
}

// ------------------------------------------------------------ large objects

// A row of BLOB(n) and an INTEGER, with the value's bytes at the front.
std::vector<unsigned char> lob_row(int blob_length, int32_t n, const std::string& value) {
  std::vector<unsigned char> row(static_cast<size_t>(blob_length) + 4, 0);
  std::memcpy(row.data(), value.data(), value.size());
  std::memcpy(row.data() + blob_length, &n, 4);
  return row;
}

TEST_F(PagedInsert, LargeObjectPagesOpenAnotherPageWhenAddressesRunOut) {
  // Pages of 4096 bytes leave 12 bits for the entry number: a large-object
  // page holds at most 4096 values, however small.
  constexpr int kBlob = 200000;
  constexpr int kRows = 4200;
  PageTbl t({{"B", DL_DT_BLOB, kBlob}, {"N", DL_DT_INTEGER, 4}}, kTrailing, true);
  {
    PageDrv drv;
    create(&drv, &t.t, "CREATE PAGESIZE=4096");
    ASSERT_EQ(drv.row_bits, 12);
    ASSERT_TRUE(drv.lob_present);
    dl::Status st(0);
    int32_t length = 0;
    const dl_tbl_ni_t* lengths[2] = {&length, &kIntLength};
    drv.bind(nullptr, lengths, nullptr, nullptr, &st);
    for (int32_t n = 0; n < kRows; ++n) {
      std::string value = "v" + std::to_string(n);
      length = static_cast<int32_t>(value.size());
      std::vector<unsigned char> row = lob_row(kBlob, n, value);
      dl::PageRow where{};
      ASSERT_EQ(drv.Pages::insert(1, row.data(), &where, 0, &st), 0) << n << ": " << st.what();
      // Data pages never overlap the large-object pages' units.
      if (n == 0) {
        EXPECT_EQ(where.page, 0);
      }
    }
    drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
    close(&drv);
  }
  PageDrv drv;
  reopen(&drv, "READ_ONLY");
  dl::Status st(0);
  int32_t got_length = 0, got_n = 0;
  dl_tbl_ni_t* out[2] = {&got_length, &got_n};
  drv.bind(nullptr, const_cast<const dl_tbl_ni_t**>(out), nullptr, nullptr, &st);
  ASSERT_EQ(drv.Pages::seek(nullptr, 0, &st), 0);
  std::vector<unsigned char> row(static_cast<size_t>(kBlob) + 4);
  for (int32_t n = 0; n < kRows; ++n) {
    ASSERT_EQ(drv.Pages::fetch_seq(1, row.data(), 0, &st), 0) << n << ": " << st.what();
    std::string value = "v" + std::to_string(n);
    ASSERT_EQ(got_length, static_cast<int32_t>(value.size())) << n;
    ASSERT_EQ(std::string(reinterpret_cast<char*>(row.data()), value.size()), value) << n;
  }
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  close(&drv);
}

TEST_F(PagedInsert, NewDataPagesFollowEveryUnitOfALargeObjectPage) {
  constexpr int kBlob = 200000;
  PageTbl t({{"B", DL_DT_BLOB, kBlob}, {"N", DL_DT_INTEGER, 4}, {"PAD", DL_DT_CHARACTER, 3000}},
            kTrailing, true);
  PageDrv drv;
  create(&drv, &t.t, "CREATE PAGESIZE=4096");
  int units = drv.lob_page_size / drv.page_size;
  ASSERT_GT(units, 1);
  dl::Status st(0);
  int32_t blob_lengths[3] = {10, 10, 10}, int_lengths[3] = {4, 4, 4},
          pad_lengths[3] = {3000, 3000, 3000};
  const dl_tbl_ni_t* lengths[3] = {blob_lengths, int_lengths, pad_lengths};
  drv.bind(nullptr, lengths, nullptr, nullptr, &st);
  std::vector<unsigned char> row(3 * static_cast<size_t>(drv.tbl->data_reclen), 'p');
  std::vector<dl::PageRow> where(3);
  ASSERT_EQ(drv.Pages::insert(3, row.data(), where.data(), 0, &st), 0) << st.what();
  // Row 0 on data page 0, its value on the large-object page 1 .. units;
  // each 3000-byte row needs a page of its own.
  EXPECT_EQ(where[0].page, 0);
  EXPECT_EQ(where[1].page, 1 + units);
  EXPECT_EQ(where[2].page, 2 + units);
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  close(&drv);
}

TEST_F(PagedInsert, LargeObjectOfTheFullDeclaredLengthFitsItsPage) {
  // 204,796 + 4 is exactly 50 standard pages: the page must still find room
  // for its header, row map and the entry's length field.
  constexpr int kBlob = 204796;
  PageTbl t({{"B", DL_DT_BLOB, kBlob}, {"N", DL_DT_INTEGER, 4}}, kTrailing, true);
  std::string value(kBlob, 'z');
  value[0] = 'a';
  value[kBlob - 1] = 'e';
  {
    PageDrv drv;
    create(&drv, &t.t, "CREATE PAGESIZE=4096");
    EXPECT_GE(drv.lob_page_size - drv.lob_page_header_size, kBlob + 4 + 4);
    dl::Status st(0);
    int32_t length = kBlob;
    const dl_tbl_ni_t* lengths[2] = {&length, &kIntLength};
    drv.bind(nullptr, lengths, nullptr, nullptr, &st);
    std::vector<unsigned char> row = lob_row(kBlob, 7, value);
    ASSERT_EQ(drv.Pages::insert(1, row.data(), nullptr, 0, &st), 0) << st.what();
    drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
    close(&drv);
  }
  PageDrv drv;
  reopen(&drv, "READ_ONLY");
  unsigned count = 0;
  std::vector<unsigned char> rows = all_rows(&drv, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rows.data()), kBlob), value);
  close(&drv);
}

TEST_F(PagedInsert, PageNumbersBeyondPackedAddressesAreRefused) {
  // With pages of 4096 bytes a packed address keeps 12 bits for the entry
  // number, so page numbers from 2^20 cannot be addressed.
  constexpr int kBlob = 200000;
  PageTbl t({{"B", DL_DT_BLOB, kBlob}, {"N", DL_DT_INTEGER, 4}}, kTrailing, true);
  PageDrv drv;
  create(&drv, &t.t, "CREATE PAGESIZE=4096");
  ASSERT_EQ(drv.row_bits, 12);
  int units = drv.lob_page_size / drv.page_size;
  dl::Status st(0);
  int32_t length = 150000;
  const dl_tbl_ni_t* lengths[2] = {&length, &kIntLength};
  drv.bind(nullptr, lengths, nullptr, nullptr, &st);
  std::vector<unsigned char> row = lob_row(kBlob, 1, std::string(150000, 'b'));
  ASSERT_EQ(drv.Pages::insert(1, row.data(), nullptr, 0, &st), 0) << st.what();
  // Make the large-object page in hand the last one that can be addressed;
  // the next value needs a page of its own.
  int32_t counter = drv.get_value(drv.header->page_counter);
  int lob_no = drv.lob_page->header->page_no;
  drv.header->page_counter = drv.set_value(int32_t{1 << 20});
  drv.lob_page->header->page_no = (1 << 20) - units;
  EXPECT_EQ(drv.Pages::insert(1, row.data(), nullptr, 0, &st), DL_PAGE_OUTSIDE_FILE);
  EXPECT_EQ(st.data[0], 1 << 20);
  drv.lob_page->header->page_no = lob_no;
  drv.header->page_counter = drv.set_value(counter);
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  close(&drv);
}

}  // namespace
