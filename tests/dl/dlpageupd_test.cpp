// Paged rows: update and delete, through the paged-file test driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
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

constexpr int kText = 300;
constexpr int kBlob = 200000;

// What a row of the test table holds: VARCHAR(300) text, BLOB(200000)
// kept on large-object pages, INTEGER key.
struct Values {
  std::string text;
  std::string blob;
  unsigned rowid = 0;
};

// Rows of (text, blob, n) in the caller's fixed layout.
std::vector<unsigned char> make_row(const std::string& text, const std::string& blob, int32_t n) {
  std::vector<unsigned char> row(kText + kBlob + 4, 0);
  std::memcpy(row.data(), text.data(), text.size());
  std::memcpy(row.data() + kText, blob.data(), blob.size());
  std::memcpy(row.data() + kText + kBlob, &n, 4);
  return row;
}

class PagedUpdate : public dltest::TempDirTest {
 protected:
  PagedUpdate() : tbl_({{"T", DL_DT_VARCHAR, kText}, {"B", DL_DT_BLOB, kBlob}, {"N", DL_DT_INTEGER, 4}},
                       kTrailing, true) {}

  std::string file() const { return at("upd.ost"); }

  void create(PageDrv* drv) {
    dl::Status st(0);
    ASSERT_EQ(drv->open(file().c_str(), "CREATE PAGESIZE=4096", &tbl_.t, &st), 0) << st.what();
  }
  void reopen(PageDrv* drv, const char* options = "") {
    dl::Status st(0);
    ASSERT_EQ(drv->open(file().c_str(), options, nullptr, &st), 0) << st.what();
  }

  // Inserts rows n = first .. first + count - 1 with a 100-byte text.
  void insert(PageDrv* drv, int first, int count, std::vector<dl::PageRow>* where) {
    dl::Status st(0);
    for (int n = first; n < first + count; ++n) {
      Values v{std::string(100, static_cast<char>('a' + n % 26)), "blob-" + std::to_string(n)};
      int32_t lengths[2] = {static_cast<int32_t>(v.text.size()), static_cast<int32_t>(v.blob.size())};
      const int32_t n_length = 4;
      const dl_tbl_ni_t* nis[3] = {&lengths[0], &lengths[1], &n_length};
      drv->bind(&v.rowid, nis, nullptr, nullptr, &st);
      std::vector<unsigned char> row = make_row(v.text, v.blob, n);
      dl::PageRow at{};
      ASSERT_EQ(drv->Pages::insert(1, row.data(), &at, 0, &st), 0) << st.what();
      if (where) where->push_back(at);
      expect_[n] = v;
    }
    drv->bind(nullptr, nullptr, nullptr, nullptr, &st);
  }
  // A new file holding rows 0 .. count - 1; their addresses.
  std::vector<dl::PageRow> create_rows(PageDrv* drv, int count) {
    create(drv);
    std::vector<dl::PageRow> where;
    insert(drv, 0, count, &where);
    return where;
  }

  // Replaces the text (and the blob when given) of the row at `at`.
  int update(PageDrv* drv, const dl::PageRow& at, const std::string& text, const std::string* blob,
             dl::PageRow* moved, dl::Status* st) {
    int32_t lengths[2] = {static_cast<int32_t>(text.size()),
                          blob ? static_cast<int32_t>(blob->size()) : 0};
    const dl_tbl_ni_t* nis[2] = {&lengths[0], &lengths[1]};
    const void* values[2] = {text.data(), blob ? blob->data() : nullptr};
    bool req[3] = {true, blob != nullptr, false};
    unsigned rowid = 0;
    drv->bind(&rowid, nis, values, req, st);
    int rc = drv->Pages::update(nullptr, &at, moved, 0, st);
    drv->bind(nullptr, nullptr, nullptr, nullptr, st);
    last_rowid_ = rowid;
    return rc;
  }

  // Every live row: n -> values, with a count of copies of each n.
  std::map<int32_t, Values> read_all(PageDrv* drv, std::map<int32_t, int>* copies) {
    dl::Status st(0);
    std::map<int32_t, Values> got;
    EXPECT_EQ(drv->Pages::seek(nullptr, 0, &st), 0) << st.what();
    std::vector<unsigned char> row(kText + kBlob + 4);
    unsigned rowid = 0;
    int32_t lengths[3] = {0, 0, 0};
    dl_tbl_ni_t* nis[3] = {&lengths[0], &lengths[1], &lengths[2]};
    drv->bind(&rowid, const_cast<const dl_tbl_ni_t**>(nis), nullptr, nullptr, &st);
    while (drv->Pages::fetch_seq(1, row.data(), 0, &st) == 0) {
      int32_t n = 0;
      std::memcpy(&n, row.data() + kText + kBlob, 4);
      Values v{std::string(reinterpret_cast<char*>(row.data()), lengths[0]),
               std::string(reinterpret_cast<char*>(row.data()) + kText, lengths[1]), rowid};
      got[n] = v;
      if (copies) ++(*copies)[n];
    }
    EXPECT_EQ(st.error, DL_PAGE_NO_MORE_ROWS) << st.what();
    drv->bind(nullptr, nullptr, nullptr, nullptr, &st);
    return got;
  }

  void expect_rows(PageDrv* drv) {
    std::map<int32_t, Values> got = read_all(drv, nullptr);
    ASSERT_EQ(got.size(), expect_.size());
    for (const auto& [n, v] : expect_) {
      ASSERT_TRUE(got.count(n)) << n;
      EXPECT_EQ(got[n].text, v.text) << n;
      EXPECT_EQ(got[n].blob, v.blob) << n;
      EXPECT_EQ(got[n].rowid, v.rowid) << n;
    }
  }

  // Fills page 0 until a row no longer fits there (page 1 is begun).
  void fill_first_page(PageDrv* drv, std::vector<dl::PageRow>* where) {
    int n = static_cast<int>(expect_.size());
    while (true) {
      insert(drv, n++, 1, where);
      if (drv->current_page->header->page_no != 0) break;
    }
  }

  PageTbl tbl_;
  std::map<int32_t, Values> expect_;
  unsigned last_rowid_ = 0;
};

TEST_F(PagedUpdate, RowsKeepRowidCountsAndLargeObjectsWhereverTheyGo) {
  PageDrv drv;
  std::vector<dl::PageRow> where = create_rows(&drv, 10);
  dl::Status st(0);
  unsigned rows = drv.get_value(drv.header->num_rows);
  unsigned counter = drv.get_value(drv.header->rowid_counter);

  // Shorter: the same address.
  dl::PageRow moved{};
  ASSERT_EQ(update(&drv, where[3], "short", nullptr, &moved, &st), 0) << st.what();
  EXPECT_EQ(moved.page, where[3].page);
  EXPECT_EQ(moved.row, where[3].row);
  EXPECT_EQ(last_rowid_, expect_[3].rowid);
  expect_[3].text = "short";

  // Longer, still fitting its page: appended there as the last entry.
  std::string longer(250, 'L');
  std::string new_blob = "a longer blob value for row five";
  int entries = drv.current_page->header->num_rows;
  ASSERT_EQ(update(&drv, where[5], longer, &new_blob, &moved, &st), 0) << st.what();
  EXPECT_EQ(moved.page, where[5].page);
  EXPECT_EQ(moved.row, entries);
  EXPECT_EQ(drv.current_location.row, moved.row);
  expect_[5].text = longer;
  expect_[5].blob = new_blob;

  // Longer, not fitting: moved to another page.
  fill_first_page(&drv, &where);
  ASSERT_EQ(where[1].page, 0);
  std::string longest(290, 'M');
  ASSERT_EQ(update(&drv, where[1], longest, nullptr, &moved, &st), 0) << st.what();
  EXPECT_NE(moved.page, 0);
  EXPECT_EQ(last_rowid_, expect_[1].rowid);
  expect_[1].text = longest;

  unsigned inserted = static_cast<unsigned>(expect_.size()) - 10;
  EXPECT_EQ(drv.get_value(drv.header->num_rows), rows + inserted);
  EXPECT_EQ(drv.get_value(drv.header->rowid_counter), counter + inserted);
  EXPECT_EQ(drv.tbl->cardinality, rows + inserted);
  expect_rows(&drv);
  dl::Status close_st(0);
  ASSERT_EQ(drv.close(0, &close_st), 0) << close_st.what();

  PageDrv back;
  reopen(&back, "READ_ONLY");
  expect_rows(&back);
  // The old entries of the two rows that left their place stay as deleted.
  EXPECT_EQ(back.get_value(back.header->num_deleted), 2u);
}

TEST_F(PagedUpdate, WriteFailureDuringAMoveLosesNoRow) {
  // The n-th page write of the move fails: whatever reached the file, the
  // row is there with its old or its new value, large object included.
  for (int fail_after = 0; fail_after < 6; ++fail_after) {
    SCOPED_TRACE(fail_after);
    expect_.clear();
    std::remove(file().c_str());
    std::string longest(290, 'M');
    std::string blob = "moved blob";
    {
      PageDrv drv;
      create(&drv);
      std::vector<dl::PageRow> where;
      insert(&drv, 0, 5, &where);
      fill_first_page(&drv, &where);
      dl::Status st(0);
      dl::PageRow moved{};
      drv.fail_write_after = fail_after;
      int rc = update(&drv, where[2], longest, &blob, &moved, &st);
      drv.fail_write_after = -1;
      if (rc == 0) {
        expect_[2].text = longest;
        expect_[2].blob = blob;
      }
      dl::Status close_st(0);
      drv.close(0, &close_st);
    }
    PageDrv back;
    reopen(&back, "READ_ONLY");
    std::map<int32_t, int> copies;
    std::map<int32_t, Values> got = read_all(&back, &copies);
    ASSERT_EQ(got.size(), expect_.size());
    ASSERT_GE(copies[2], 1);
    bool old_value = got[2].text == expect_[2].text && got[2].blob == expect_[2].blob;
    bool new_value = got[2].text == longest && got[2].blob == blob;
    EXPECT_TRUE(old_value || new_value) << got[2].text.size() << " " << got[2].blob;
    EXPECT_EQ(got[2].rowid, expect_[2].rowid);
  }
}

TEST_F(PagedUpdate, RequestsWithoutValuesOrColumnsAreRefusedAndRestored) {
  PageDrv drv;
  std::vector<dl::PageRow> where = create_rows(&drv, 2);
  dl::Status st(0);
  int32_t length = 3;
  const dl_tbl_ni_t* nis[1] = {&length};
  bool req[3] = {true, false, false};
  const void* values[1] = {"abc"};
  dl::PageRow moved{};

  drv.bind(nullptr, nis, nullptr, req, &st);
  EXPECT_EQ(drv.Pages::update(nullptr, &where[0], &moved, 0, &st), DL_PAGE_NO_COLUMN_DATA);
  EXPECT_EQ(drv.nis, nis);
  EXPECT_EQ(drv.req_cols, req);

  bool none[3] = {false, false, false};
  drv.bind(nullptr, nis, values, none, &st);
  EXPECT_EQ(drv.Pages::update(nullptr, &where[0], &moved, 0, &st), DL_PAGE_NO_REQUESTED_COLUMNS);
  EXPECT_EQ(drv.data, values);

  length = kText + 1;
  drv.bind(nullptr, nis, values, req, &st);
  EXPECT_EQ(drv.Pages::update(nullptr, &where[0], &moved, 0, &st), DL_EXCEPTION);
  EXPECT_NE(std::strstr(st.context, "data length"), nullptr) << st.context;
  EXPECT_EQ(drv.nis, nis);
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  expect_rows(&drv);
}

TEST_F(PagedUpdate, DeletingTwiceFailsAndLargeObjectsGoWithTheRow) {
  PageDrv drv;
  std::vector<dl::PageRow> where = create_rows(&drv, 3);
  dl::Status st(0);
  ASSERT_EQ(drv.Pages::delet(&where[2], 0, &st), 0) << st.what();
  EXPECT_EQ(drv.current_location.page, -1);
  EXPECT_EQ(st.count, 1u);
  // The row's value was the last entry of its large-object page: trimmed.
  EXPECT_EQ(drv.lob_page->header->num_rows, 2);
  EXPECT_EQ(drv.Pages::delet(&where[2], 0, &st), DL_END_OF_DATA);
  EXPECT_EQ(st.data[0], where[2].page);
  EXPECT_EQ(st.data[1], where[2].row);

  // A middle entry is only marked.
  ASSERT_EQ(drv.Pages::delet(&where[0], 0, &st), 0) << st.what();
  EXPECT_EQ(drv.lob_page->header->num_rows, 2);
  EXPECT_EQ(drv.lob_page->header->num_deleted, 1);
  EXPECT_EQ(drv.get_value(drv.header->num_rows), 1u);
  EXPECT_EQ(drv.get_value(drv.header->num_deleted), 2u);
  expect_.erase(0);
  expect_.erase(2);
  expect_rows(&drv);
}

// ------------------------------------------------------------ fixed layout

struct __attribute__((packed)) FixedRow {
  char name[10];
  int32_t n;
};
static_assert(sizeof(FixedRow) == 14, "the table's row layout");

TEST_F(PagedUpdate, FixedRowsChangeOnlyTheRequestedColumns) {
  PageTbl t({{"NAME", DL_DT_CHARACTER, 10}, {"N", DL_DT_INTEGER, 4}}, 0, true);
  t.t.deletes = true;
  for (bool blank_to_null : {false, true}) {
    SCOPED_TRACE(blank_to_null);
    std::remove(file().c_str());
    PageDrv drv;
    dl::Status st(0);
    ASSERT_EQ(drv.open(file().c_str(), blank_to_null ? "CREATE BLANK_TO_NULL" : "CREATE", &t.t, &st),
              0)
        << st.what();
    FixedRow rows[2] = {{{'a', 'l', 'p', 'h', 'a', ' ', ' ', ' ', ' ', ' '}, 1},
                        {{'b', 'e', 't', 'a', ' ', ' ', ' ', ' ', ' ', ' '}, 2}};
    dl::PageRow where[2];
    ASSERT_EQ(drv.Pages::insert(2, rows, where, 0, &st), 0) << st.what();

    int32_t n = 42;
    const void* values[1] = {&n};
    bool only_n[2] = {false, true};
    dl::PageRow moved{};
    drv.bind(nullptr, nullptr, values, only_n, &st);
    ASSERT_EQ(drv.Pages::update(nullptr, &where[1], &moved, 0, &st), 0) << st.what();
    EXPECT_EQ(moved.row, where[1].row);

    char blanks[10];
    std::memset(blanks, ' ', sizeof blanks);
    const void* name_values[1] = {blanks};
    bool only_name[2] = {true, false};
    drv.bind(nullptr, nullptr, name_values, only_name, &st);
    ASSERT_EQ(drv.Pages::update(nullptr, &where[0], &moved, 0, &st), 0) << st.what();

    FixedRow back[2];
    int32_t name_lengths[2] = {0, 0}, n_lengths[2] = {0, 0};
    dl_tbl_ni_t* nis[2] = {name_lengths, n_lengths};
    drv.bind(nullptr, const_cast<const dl_tbl_ni_t**>(nis), nullptr, nullptr, &st);
    ASSERT_EQ(drv.Pages::seek(nullptr, 0, &st), 0);
    ASSERT_EQ(drv.Pages::fetch_seq(2, back, 0, &st), 0) << st.what();
    drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
    EXPECT_EQ(back[0].n, 1);
    EXPECT_EQ(name_lengths[0], blank_to_null ? -1 : 10);
    EXPECT_EQ(std::string(back[1].name, 10), "beta      ");
    EXPECT_EQ(back[1].n, 42);
    EXPECT_EQ(n_lengths[1], 4);
  }
}

}  // namespace
