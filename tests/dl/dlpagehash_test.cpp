// Rowid hash tables of paged table files: building at close, keyed reading,
// byte-order conversion, through the paged-file test driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlpage.h"
#include "dlpagedrv.h"
#include "dlutil.h"

namespace {

using dltest::PageCol;
using dltest::kTrailing;
using dltest::PageDrv;
using dltest::PageTbl;

// A fixed row: INTEGER key and CHARACTER(8) payload.
struct KeyRow {
  int32_t key;
  char text[8];
};

class PagedHash : public dltest::TempDirTest {
 protected:
  std::string file() const { return at("keys.ost"); }

  // Creates a file of `rows` and closes it, which builds the tables.
  void build(const dl::Tbl* t, const void* rows, unsigned count, const char* options = "CREATE") {
    PageDrv drv;
    dl::Status st(0);
    ASSERT_EQ(drv.open(file().c_str(), options, t, &st), 0) << st.what();
    if (count) {
      ASSERT_EQ(drv.Pages::insert(count, rows, nullptr, 0, &st), 0) << st.what();
    }
    ASSERT_EQ(drv.close(0, &st), 0) << st.what();
  }
  void open(PageDrv* drv, const char* options = "READ_ONLY") {
    dl::Status st(0);
    ASSERT_EQ(drv->open(file().c_str(), options, nullptr, &st), 0) << st.what();
  }
  // The keys of the rows fetched for `key` (fixed rows), ending status in *end.
  static std::vector<std::string> lookup(PageDrv* drv, int idx, int32_t key, int* end) {
    dl::Status st(0);
    std::vector<std::string> texts;
    *end = drv->Pages::prepare_idx(&drv->tbl->idxs[idx], &key, 0, 0, &st);
    if (*end) return texts;
    KeyRow row{};
    while ((*end = drv->Pages::fetch_idx(&row, 0, 0, &st)) == 0) {
      EXPECT_EQ(row.key, key);
      EXPECT_EQ(st.count, 1u);
      texts.emplace_back(row.text, 8);
    }
    return texts;
  }
};

std::vector<KeyRow> key_rows(int count) {
  std::vector<KeyRow> rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    rows[i].key = i * 7;
    std::snprintf(rows[i].text, sizeof rows[i].text, "row%04d", i);
    rows[i].text[7] = '.';
  }
  return rows;
}

TEST_F(PagedHash, TenRowsMakeThreeBucketsAndEveryKeyIsFound) {
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, false);
  dltest::add_page_idx(&t.t, {0}, false);
  std::vector<KeyRow> rows = key_rows(10);
  build(&t.t, rows.data(), 10);

  PageDrv drv;
  open(&drv);
  ASSERT_EQ(dl::Pages::hash_tbl_factor.load(), 4);
  EXPECT_EQ(drv.hash_tbl_size, 3u);
  // No null indicators: every row has its 8-byte entry.
  EXPECT_EQ(drv.hash_lengths[0], 3 * 4 + 10 * 8);
  EXPECT_EQ(drv.hash_length, drv.hash_lengths[0]);
  EXPECT_EQ(drv.hash_offsets[0] + drv.hash_length, drv.eof);
  for (int i = 0; i < 10; ++i) {
    int end = 0;
    std::vector<std::string> got = lookup(&drv, 0, i * 7, &end);
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_EQ(got[0], std::string(rows[i].text, 8));
    EXPECT_EQ(end, DL_PAGE_NO_MORE_ROWS);
  }
  // A key no row holds: not found at once when its bucket is empty, else
  // at the end of the bucket's chain.
  int32_t missing = 5;
  unsigned bucket = dl_bin_hash(&missing, 4, drv.hash_tbl_size, nullptr);
  bool empty_bucket = drv.get_value(drv.hashes[bucket]) == -1;
  int end = 0;
  EXPECT_TRUE(lookup(&drv, 0, missing, &end).empty());
  EXPECT_EQ(end, empty_bucket ? static_cast<int>(DL_PAGE_NO_SUCH_KEY)
                              : static_cast<int>(DL_PAGE_NO_MORE_ROWS));
  dl::Status st(0);
  EXPECT_EQ(drv.validate_hashes(&st), 0);
}

TEST_F(PagedHash, EqualKeysComeBackInFileOrderUnlessTheIndexIsUnique) {
  for (bool unique : {false, true}) {
    SCOPED_TRACE(unique);
    PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, false);
    dltest::add_page_idx(&t.t, {0}, unique);
    std::vector<KeyRow> rows = key_rows(12);
    rows[3].key = 21;  // the same key as row 3 ... and row 9 below
    rows[9].key = 21;
    std::memcpy(rows[3].text, "first...", 8);
    std::memcpy(rows[9].text, "second..", 8);
    std::remove(file().c_str());
    build(&t.t, rows.data(), 12);

    PageDrv drv;
    open(&drv);
    int end = 0;
    std::vector<std::string> got = lookup(&drv, 0, 21, &end);
    ASSERT_EQ(got.size(), unique ? 1u : 2u);
    EXPECT_EQ(got[0], "first...");
    if (!unique) {
      EXPECT_EQ(got[1], "second..");
    }
    EXPECT_EQ(end, DL_PAGE_NO_MORE_ROWS);
  }
}

TEST_F(PagedHash, LookupsWithoutTablesOrKeysAnswerClearly) {
  PageTbl plain({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, false);
  std::vector<KeyRow> rows = key_rows(3);
  build(&plain.t, rows.data(), 3);
  {
    PageDrv drv;
    open(&drv);
    dl::Status st(0);
    KeyRow row{};
    EXPECT_EQ(drv.Pages::fetch_idx(&row, 0, 0, &st), DL_UNAVAILABLE);
    EXPECT_STREQ(st.buffer, "OST not created with indexes");
    dl::Idx any;
    int32_t key = 0;
    EXPECT_EQ(drv.Pages::prepare_idx(&any, &key, 0, 0, &st), DL_UNAVAILABLE);
  }
  std::remove(file().c_str());
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, false);
  dltest::add_page_idx(&t.t, {0}, false);
  build(&t.t, nullptr, 0);
  PageDrv drv;
  open(&drv);
  EXPECT_EQ(drv.hash_tbl_size, 0u);
  dl::Status st(0);
  KeyRow row{};
  EXPECT_EQ(drv.Pages::fetch_idx(&row, 0, 0, &st), DL_PAGE_NO_KEY_PREPARED);
  int32_t key = 0;
  EXPECT_EQ(drv.Pages::prepare_idx(&drv.tbl->idxs[0], &key, 0, 0, &st), DL_PAGE_NO_SUCH_KEY);
  EXPECT_EQ(st.location[0], '\0');
  EXPECT_EQ(st.pid, 0);
  EXPECT_EQ(drv.Pages::fetch_idx(&row, 0, 0, &st), DL_PAGE_NO_MORE_ROWS);
  EXPECT_EQ(drv.Pages::prepare_idx(&drv.tbl->idxs[0], nullptr, 0, 0, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "value");
  EXPECT_STREQ(st.msgs[1], "Pages::prepare_idx");
  // An index the table does not have.
  PageTbl other({{"T", DL_DT_CHARACTER, 8}, {"K", DL_DT_INTEGER, 4}}, 0, false);
  dltest::add_page_idx(&other.t, {0}, false);
  EXPECT_EQ(drv.Pages::prepare_idx(&other.t.idxs[0], &key, 0, 0, &st), DL_STATS_IDX_ORDINAL);
}

TEST_F(PagedHash, DeletedRowsAreNoMatchUntilTheTablesAreRebuilt) {
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, false);
  t.t.deletes = true;
  dltest::add_page_idx(&t.t, {0}, false);
  std::vector<KeyRow> rows = key_rows(6);
  rows[4].key = rows[1].key;
  std::memcpy(rows[1].text, "first...", 8);
  std::memcpy(rows[4].text, "second..", 8);
  build(&t.t, rows.data(), 6);
  {
    // The row is deleted in the page in hand; the tables still list it.
    PageDrv drv;
    open(&drv, "");
    dl::Status st(0);
    dl::PageRow first{};
    ASSERT_EQ(drv.row_address(2, &first, &st), 0) << st.what();
    ASSERT_EQ(drv.read_page(drv.current_page, first.page, 0, &st), 0) << st.what();
    ASSERT_EQ(drv.page_delete(drv.current_page, first.row, 0, &st), 0) << st.what();
    int end = 0;
    std::vector<std::string> got = lookup(&drv, 0, rows[1].key, &end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "second..");
    EXPECT_EQ(end, DL_PAGE_NO_MORE_ROWS);
    // The deletion never reaches the file: the mapped header gets its
    // counts back.
    drv.header->num_rows = drv.set_value(drv.get_value(drv.header->num_rows) + 1);
    drv.header->num_deleted = drv.set_value(drv.get_value(drv.header->num_deleted) - 1);
  }
  {
    PageDrv drv;
    open(&drv, "");
    dl::Status st(0);
    ASSERT_EQ(drv.delet(2, &st), 0) << st.what();
    ASSERT_EQ(drv.close(0, &st), 0) << st.what();
  }
  PageDrv drv;
  open(&drv);
  // Rebuilt at close: two buckets, five entries.
  EXPECT_EQ(drv.hash_lengths[0], 2 * 4 + 5 * 8);
  int end = 0;
  EXPECT_EQ(lookup(&drv, 0, rows[1].key, &end).size(), 1u);
}

// ------------------------------------------------------------ trailing compression

// CHARACTER(10) name, VARCHAR(20) note, INTEGER n.
struct __attribute__((packed)) NameRow {
  char name[10];
  char note[20];
  int32_t n;
};
static_assert(sizeof(NameRow) == 34, "the table's row layout");

TEST_F(PagedHash, CompressedKeysAreFoundWhateverTheirTrailingBlanks) {
  PageTbl t({{"NAME", DL_DT_CHARACTER, 10}, {"NOTE", DL_DT_VARCHAR, 20}, {"N", DL_DT_INTEGER, 4}},
            kTrailing, true);
  dltest::add_page_idx(&t.t, {0}, false);  // first column: 8-byte entries
  dltest::add_page_idx(&t.t, {1}, false);  // a later column: 12-byte entries
  std::vector<NameRow> rows(4);
  const char* names[] = {"ab", "abc", "xyz", "ab"};
  const char* notes[] = {"one", "two", "three", "four"};
  for (int i = 0; i < 4; ++i) {
    std::memset(rows[i].name, ' ', 10);
    std::memcpy(rows[i].name, names[i], std::strlen(names[i]));
    std::memset(rows[i].note, 0, 20);
    std::memcpy(rows[i].note, notes[i], std::strlen(notes[i]));
    rows[i].n = i;
  }
  {
    PageDrv drv;
    dl::Status st(0);
    ASSERT_EQ(drv.open(file().c_str(), "CREATE", &t.t, &st), 0) << st.what();
    for (int i = 0; i < 4; ++i) {
      int32_t name_length = 10, note_length = static_cast<int32_t>(std::strlen(notes[i]));
      int32_t n_length = 4;
      const dl_tbl_ni_t* nis[3] = {&name_length, &note_length, &n_length};
      drv.bind(nullptr, nis, nullptr, nullptr, &st);
      ASSERT_EQ(drv.Pages::insert(1, &rows[i], nullptr, 0, &st), 0) << st.what();
    }
    drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
    ASSERT_EQ(drv.close(0, &st), 0) << st.what();
  }
  PageDrv drv;
  open(&drv);
  EXPECT_EQ(drv.hash_lengths[0], 1 * 4 + 4 * 8);
  EXPECT_EQ(drv.hash_lengths[1], 1 * 4 + 4 * 12);
  dl::Status st(0);
  // Fetching takes data lengths for every column.
  int32_t fetched[3] = {0, 0, 0};
  const dl_tbl_ni_t* fetch_nis[3] = {&fetched[0], &fetched[1], &fetched[2]};
  struct Case {
    const char* value;
    int32_t length;
    int expect_rows;
    int expect_end;
  };
  const Case cases[] = {
      {"ab   ", 5, 2, DL_PAGE_NO_MORE_ROWS},  // blanks beyond the text do not count
      {"ab", 2, 2, DL_PAGE_NO_MORE_ROWS},
      {"abc", 3, 1, DL_PAGE_NO_MORE_ROWS},
      {"abcdefghijk", 11, 0, DL_PAGE_NO_SUCH_KEY},  // longer than the column, no error
      {"zz", 2, 0, DL_PAGE_NO_MORE_ROWS},  // the one bucket's chain holds no match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t length = c.length;
    const dl_tbl_ni_t* nis[1] = {&length};
    drv.bind(nullptr, nis, nullptr, nullptr, &st);
    int rc = drv.Pages::prepare_idx(&drv.tbl->idxs[0], c.value, 0, 0, &st);
    drv.bind(nullptr, fetch_nis, nullptr, nullptr, &st);
    int found = 0;
    NameRow row{};
    while (rc == 0 && (rc = drv.Pages::fetch_idx(&row, 0, 0, &st)) == 0) {
      ++found;
      EXPECT_EQ(std::string(row.name, 10).substr(0, 2), std::string(c.value, 2));
    }
    EXPECT_EQ(found, c.expect_rows);
    EXPECT_EQ(rc, c.expect_end);
  }
  // The VARCHAR index, on the second column.
  int32_t length = 5;
  const dl_tbl_ni_t* nis[1] = {&length};
  drv.bind(nullptr, nis, nullptr, nullptr, &st);
  ASSERT_EQ(drv.Pages::prepare_idx(&drv.tbl->idxs[1], "three", 0, 0, &st), 0) << st.what();
  drv.bind(nullptr, fetch_nis, nullptr, nullptr, &st);
  NameRow row{};
  ASSERT_EQ(drv.Pages::fetch_idx(&row, 0, 0, &st), 0) << st.what();
  EXPECT_EQ(row.n, 2);
  EXPECT_EQ(fetched[1], 5);
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
}

TEST_F(PagedHash, RowsWithANullKeyHaveNoEntry) {
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, true);
  dltest::add_page_idx(&t.t, {0}, false);
  std::vector<KeyRow> rows = key_rows(5);
  PageDrv drv;
  dl::Status st(0);
  ASSERT_EQ(drv.open(file().c_str(), "CREATE", &t.t, &st), 0) << st.what();
  int32_t key_lengths[5] = {4, -1, 4, -1, 4};
  const dl_tbl_ni_t* nis[2] = {key_lengths, nullptr};
  drv.bind(nullptr, nis, nullptr, nullptr, &st);
  ASSERT_EQ(drv.Pages::insert(5, rows.data(), nullptr, 0, &st), 0) << st.what();
  drv.bind(nullptr, nullptr, nullptr, nullptr, &st);
  ASSERT_EQ(drv.close(0, &st), 0) << st.what();

  PageDrv back;
  open(&back);
  EXPECT_EQ(back.hash_lengths[0], 2 * 4 + 3 * 8);
  int end = 0;
  EXPECT_EQ(lookup(&back, 0, rows[2].key, &end).size(), 1u);
  EXPECT_TRUE(lookup(&back, 0, rows[1].key, &end).empty());
}

TEST_F(PagedHash, ConvertedTablesAnswerTheSameInTheOtherOrder) {
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, false);
  dltest::add_page_idx(&t.t, {0}, false);
  std::vector<KeyRow> rows = key_rows(20);
  build(&t.t, rows.data(), 20);
  PageDrv drv;
  open(&drv, "");
  // Convert the mapped tables in memory and read them in the other order.
  std::vector<int32_t> before(drv.hashes, drv.hashes + drv.hash_length / 4);
  dl::Status st(0);
  ASSERT_EQ(drv.flip_hashes(0, &st), 0);
  drv.endian = DL_TBL_BIG_ENDIAN;
  drv.translate_values = true;
  std::vector<int32_t> after(drv.hashes, drv.hashes + drv.hash_length / 4);
  EXPECT_EQ(after[0], dl::Pages::reverse(before[0]));
  for (int i = 0; i < 20; i += 3) {
    int32_t key = rows[i].key;
    ASSERT_EQ(drv.Pages::prepare_idx(&drv.tbl->idxs[0], &key, 0, 0, &st), 0) << st.what();
    // The header is still in the machine's order: compare the chain only.
    ASSERT_NE(drv.cur_hash, nullptr);
  }
  ASSERT_EQ(drv.flip_hashes(0, &st), 0);
  drv.endian = DL_TBL_LITTLE_ENDIAN;
  drv.translate_values = false;
  std::vector<int32_t> again(drv.hashes, drv.hashes + drv.hash_length / 4);
  EXPECT_EQ(again, before);
}

// The factor is read once per process: each case runs in a child that
// starts with the setting unread.
TEST_F(PagedHash, FactorThatIsNotAPositiveIntegerFallsBackToFour) {
  struct Case {
    const char* value;
    unsigned buckets;  // for 10 rows
  };
  const Case cases[] = {{"0", 3}, {"-3", 3}, {"abc", 3}, {"", 3}, {"10", 1}, {"2", 5}};
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 8}}, 0, false);
  dltest::add_page_idx(&t.t, {0}, false);
  std::vector<KeyRow> rows = key_rows(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    dltest::in_child([&] {
      setenv("DL_PAGE_HASH_TBL_FACTOR", c.value, 1);
      dl::Pages::hash_tbl_factor = 0;
      std::remove(file().c_str());
      build(&t.t, rows.data(), 10);
      PageDrv drv;
      open(&drv);
      EXPECT_EQ(drv.hash_tbl_size, c.buckets);
      int end = 0;
      EXPECT_EQ(lookup(&drv, 0, rows[9].key, &end).size(), 1u);
    });
  }
}

}  // namespace
