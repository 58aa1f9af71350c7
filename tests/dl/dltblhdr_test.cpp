// Table-definition headers: sizes, layout checksums, the block's byte
// layout, round trips in both byte orders, and blocks that lie about their
// counts and offsets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "dlmem.h"
#include "dltbl.h"
#include "dltbl_fixture.h"

namespace {

const int kHid = DL_MEM_DATA_HANDLE;

void add_cols(dl::Tbl* t, int n) {
  dltest::add_numbered_cols(t, n, 'C', kHid);
}

// A table with every part: physical name, 3 columns, 2 keys, constraints of
// 2 and 1 components, a native index of 1 and another of 2 components.
void build_full(dl::Tbl* t) {
  strcpy(t->name, "ORDERS");
  strcpy(t->options, "DELETES");
  t->physical = dl_mem_istrdup(kHid, "/data/orders.ost", __FILE__, __LINE__);
  t->encryption = 1;
  t->encryption_key = 1234;
  t->deletes = true;
  t->compression = 6;
  t->reclen_length = 4;
  t->rowid_length = 4;
  t->null_indicators = true;
  t->null_ind_length = 1;
  add_cols(t, 3);
  strcpy(t->cols[0].physical, "order_id");
  strcpy(t->cols[1].usage, "ROWID");
  t->cols[1].occurrences = 2;
  t->cols[2].datatype = 100;
  t->cols[2].length = 20;
  t->cols[2].options = 0x20000;
  t->cols[2].century_threshold = 50;
  t->cols[2].cardinality = 99;
  t->keys = dl_tbl_new_array<dl::Key>(kHid, 2, __FILE__, __LINE__);
  t->num_keys = 2;
  t->keys[0].col_num = 2;
  t->keys[0].direction = 'A';
  t->keys[0].dlcm_options = 7;
  t->keys[1].direction = 'D';
  dl::Status st(0);
  ASSERT_EQ(t->consts_from_string("C0,C1;C2", kHid, &st), 0) << st.what();
  ASSERT_EQ(t->idxs_from_string("C2;C0,C1", kHid, &st), 0) << st.what();
  t->idxs[1].type = DL_TBL_IDX_VORQUAL;
  t->idxs[1].unique = true;
  strcpy(t->idxs[1].owner, "PARENT");
  strcpy(t->idxs[1].options, "KEYWORDING PHONETIC");
  t->idxs[1].idxcs[1].offset = 3;
  t->calculate_derived();
}

std::vector<char> block_of(const dl::Tbl& t) {
  std::vector<char> h(static_cast<size_t>(t.header_size()), 'x');
  t.to_header(h.data());
  return h;
}

int32_t i32_at(const std::vector<char>& h, size_t off, bool big) {
  unsigned char b[4];
  memcpy(b, h.data() + off, 4);
  if (big) return static_cast<int32_t>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  return static_cast<int32_t>(b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0]);
}

class TblHeader : public ::testing::Test {
 protected:
  void TearDown() override {
    a.release(kHid);
    b.release(kHid);
  }
  dl::Tbl a;
  dl::Tbl b;
  dl::Status st{0};
};

TEST_F(TblHeader, OneColumnTableIs764BytesWithColumnsAt392) {
  add_cols(&a, 1);
  auto h = block_of(a);
  ASSERT_EQ(a.header_size(), 764);
  EXPECT_EQ(std::string(h.data(), 4), std::string("TBL\0", 4));
  EXPECT_EQ(i32_at(h, 369, false), 0);    // no physical name
  EXPECT_EQ(i32_at(h, 373, false), 392);  // columns
  EXPECT_EQ(i32_at(h, 377, false), 764);  // keys start after the one column
  EXPECT_EQ(std::string(h.data() + 392, 3), std::string("C0\0", 3));
  EXPECT_EQ(i32_at(h, 392 + 354, false), 300);
}

TEST_F(TblHeader, LayoutChecksumsAndEntrySizes) {
  add_cols(&a, 1);
  a.header_size();
  dl::Db d;
  d.header_size();
  EXPECT_EQ(dl::Tbl::header_cksum, 1027866812u);
  EXPECT_EQ(dl::Db::header_cksum, 10554624u);
  EXPECT_EQ(dl::Tbl::header_tbl_sz, 392);
  EXPECT_EQ(dl::Tbl::header_col_sz, 372);
  EXPECT_EQ(dl::Tbl::header_key_sz, 12);
  EXPECT_EQ(dl::Tbl::header_const_sz, 12);
  EXPECT_EQ(dl::Tbl::header_constc_sz, 4);
  EXPECT_EQ(dl::Tbl::header_idx_sz, 400);
  EXPECT_EQ(dl::Tbl::header_idxc_sz, 12);
  EXPECT_EQ(dl::Db::header_db_sz, 84);
}

TEST_F(TblHeader, PhysicalNameAreaIsRoundedToFourBytes) {
  struct Case {
    const char* physical;
    int size;
  } cases[] = {{"abc", 392 + 4}, {"abcd", 392 + 8}, {"", 392 + 4}, {"abcdefg", 392 + 8}};
  for (const auto& c : cases) {
    dl::Tbl t;
    t.physical = dl_mem_istrdup(kHid, c.physical, __FILE__, __LINE__);
    EXPECT_EQ(t.header_size(), c.size) << c.physical;
    auto h = block_of(t);
    EXPECT_EQ(i32_at(h, 369, false), 392);
    EXPECT_EQ(i32_at(h, 373, false), c.size);
    t.release(kHid);
  }
}

TEST_F(TblHeader, ConstraintAndIndexEntriesLieBackToBack) {
  add_cols(&a, 3);
  ASSERT_EQ(a.consts_from_string("C0,C1;C0,C1,C2", kHid, &st), 0) << st.what();
  ASSERT_EQ(a.idxs_from_string("C0;C1,C2", kHid, &st), 0) << st.what();
  auto h = block_of(a);
  int consts = i32_at(h, 381, false);
  int idxs = i32_at(h, 385, false);
  EXPECT_EQ(consts, 392 + 3 * 372);
  EXPECT_EQ(idxs - consts, 12 * 2 + 4 * 5);
  EXPECT_EQ(i32_at(h, consts + 1, false), 2);             // first constraint's count
  EXPECT_EQ(i32_at(h, consts + 5, false), consts + 12);   // its components
  EXPECT_EQ(i32_at(h, consts + 20 + 1, false), 3);        // second entry 12 + 8 later
  EXPECT_EQ(i32_at(h, idxs + 393, false), idxs + 400);
  EXPECT_EQ(i32_at(h, idxs + 400 + 12 + 389, false), 2);  // second index after 1 component
  EXPECT_EQ(a.header_size(), 392 + 3 * 372 + 2 * 12 + 5 * 4 + 2 * 400 + 3 * 12);
}

TEST_F(TblHeader, EveryStoredFieldSurvivesTheRoundTripInBothByteOrders) {
  for (uint8_t endian : {2, 1}) {
    a.release(kHid);
    build_full(&a);
    a.endian = endian;
    auto h = block_of(a);
    if (endian == 1) {
      // Every integer is reversed, the layout checksum included.
      EXPECT_EQ(static_cast<uint32_t>(i32_at(h, 4, true)), 1027866812u);
      EXPECT_EQ(i32_at(h, 353, true), 3);
    } else {
      EXPECT_EQ(i32_at(h, 353, false), 3);
    }
    ASSERT_EQ(b.from_header(h.data(), h.size(), kHid, &st), 0) << st.what();
    EXPECT_EQ(b.endian, endian);
    EXPECT_STREQ(b.name, "ORDERS");
    EXPECT_STREQ(b.options, "DELETES");
    EXPECT_STREQ(b.physical, "/data/orders.ost");
    EXPECT_EQ(b.encryption, 1);
    EXPECT_EQ(b.encryption_key, 1234);
    EXPECT_TRUE(b.deletes);
    EXPECT_EQ(b.compression, 6);
    EXPECT_EQ(b.reclen_length, 4);
    EXPECT_EQ(b.rowid_length, 4);
    EXPECT_TRUE(b.null_indicators);
    EXPECT_EQ(b.null_ind_length, 1);
    EXPECT_EQ(b.data_reclen, a.data_reclen);
    EXPECT_EQ(b.header_reclen, 9);
    EXPECT_EQ(b.total_reclen, a.total_reclen);
    ASSERT_EQ(b.num_cols, 3);
    for (int i = 0; i < 3; ++i) {
      const dl::Col& x = a.cols[i];
      const dl::Col& y = b.cols[i];
      EXPECT_STREQ(y.name, x.name);
      EXPECT_STREQ(y.physical, x.physical);
      EXPECT_STREQ(y.usage, x.usage);
      EXPECT_EQ(y.datatype, x.datatype);
      EXPECT_EQ(y.length, x.length);
      EXPECT_EQ(y.occurrences, x.occurrences);
      EXPECT_EQ(y.options, x.options);
      EXPECT_EQ(y.century_threshold, x.century_threshold);
      EXPECT_EQ(y.offset, x.offset);
      EXPECT_EQ(y.ordinal, i);
    }
    EXPECT_EQ(b.cols[2].cardinality, 0u);  // cardinalities are not stored
    ASSERT_EQ(b.num_keys, 2);
    EXPECT_EQ(b.keys[0].col, &b.cols[2]);
    EXPECT_EQ(b.keys[0].direction, 'A');
    EXPECT_EQ(b.keys[0].dlcm_options, 7u);
    ASSERT_EQ(b.num_consts, 2);
    EXPECT_EQ(b.consts[0].num_constcs, 2);
    EXPECT_EQ(b.consts[1].constcs[0].col, &b.cols[2]);
    ASSERT_EQ(b.num_idxs, 2);
    EXPECT_STREQ(b.idxs[1].owner, "PARENT");
    EXPECT_STREQ(b.idxs[1].options, "KEYWORDING PHONETIC");
    EXPECT_TRUE(b.idxs[1].unique);
    EXPECT_EQ(b.idxs[1].idxcs[1].offset, 3);
    EXPECT_EQ(b.idxs[1].data_length, a.idxs[1].data_length);
    // Same description apart from cardinalities.
    EXPECT_EQ(b.checksum(0x17f & ~0x080), a.checksum(0x17f & ~0x080));
    EXPECT_EQ(b.header_size(), a.header_size());
  }
}

TEST_F(TblHeader, FourthSentinelByteIsNotLookedAt) {
  add_cols(&a, 1);
  auto h = block_of(a);
  h[3] = 'Z';
  EXPECT_EQ(b.from_header(h.data(), h.size(), kHid, &st), 0) << st.what();
}

TEST_F(TblHeader, BadSentinelOrLayoutIsRefusedWithNothingBuilt) {
  add_cols(&a, 1);
  struct Case {
    size_t off;
    char value;
  } cases[] = {{0, 'X'}, {2, 'l'}, {4, 1}, {7, 0x55}};
  for (const auto& c : cases) {
    auto h = block_of(a);
    h[c.off] = static_cast<char>(h[c.off] ^ c.value);
    EXPECT_EQ(b.from_header(h.data(), h.size(), kHid, &st), 12100) << c.off;
    EXPECT_EQ(b.num_cols, 0);
    EXPECT_NE(std::string(st.location).find("Tbl::from_header"), std::string::npos);
  }
  EXPECT_NE(std::string(st.what()).find("Invalid table definition header (checksum)"),
            std::string::npos)
      << st.what();
}

// Each case makes the block claim more than it holds; the reader must refuse
// it without reading past the block (the copy below is exactly sized, so
// AddressSanitizer sees any overrun).
TEST_F(TblHeader, BlockShorterThanItsCountsAndOffsetsIs12100) {
  build_full(&a);
  auto good = block_of(a);
  struct Case {
    const char* what;
    size_t off;       // integer to change (0: none)
    int32_t value;
    size_t cut;       // bytes dropped from the end
  } cases[] = {
      {"truncated block", 0, 0, 1},
      {"shorter than the table part", 0, 0, good.size() - 100},
      {"huge column count", 353, 0x7fffffff, 0},
      {"negative key count", 357, -1, 0},
      {"columns offset past the end", 373, static_cast<int32_t>(good.size()), 0},
      {"index offset near 4 GiB", 385, -8, 0},
      {"physical offset past the end", 369, static_cast<int32_t>(good.size() + 4), 0},
      {"key column out of range", 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<char> h = good;
    if (c.off) memcpy(h.data() + c.off, &c.value, 4);
    if (!strcmp(c.what, "key column out of range")) {
      int32_t keys = i32_at(h, 377, false);
      int32_t bad = 3;
      memcpy(h.data() + keys, &bad, 4);
    }
    size_t len = h.size() - c.cut;
    std::vector<char> exact(h.begin(), h.begin() + static_cast<long>(len));
    exact.shrink_to_fit();
    char* heap = new char[len];
    memcpy(heap, exact.data(), len);
    EXPECT_EQ(b.from_header(heap, len, kHid, &st), 12100) << c.what;
    delete[] heap;
    b.release(kHid);
  }
  // The last index component's bytes are needed too.
  std::vector<char> h = good;
  EXPECT_EQ(b.from_header(h.data(), h.size() - 12, kHid, &st), 12100);
}

TEST_F(TblHeader, PhysicalNameWithoutTerminatorInsideTheBlockIsRefused) {
  dl::Tbl t;
  t.physical = dl_mem_istrdup(kHid, "abc", __FILE__, __LINE__);
  auto h = block_of(t);
  t.release(kHid);
  // The name area is the block's last 4 bytes: without its NUL it would run on.
  h[395] = 'd';
  EXPECT_EQ(b.from_header(h.data(), h.size(), kHid, &st), 12100);
}

// ------------------------------------------------------------ databases

class DbHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    strcpy(db.name, "SALES");
    db.tbls = dl_tbl_new_array<dl::Tbl>(kHid, 2, __FILE__, __LINE__);
    db.num_tbls = 2;
    build_full(&db.tbls[0]);
    add_cols(&db.tbls[1], 2);
    strcpy(db.tbls[1].name, "ITEMS");
    db.tbls[1].endian = 1;
    db.tbls[1].calculate_derived();
  }
  void TearDown() override {
    db.release(kHid);
    back.release(kHid);
  }
  dl::Db db;
  dl::Db back;
  dl::Status st{0};
};

TEST_F(DbHeader, TablesInTheirOwnByteOrderRoundTrip) {
  std::vector<char> h(static_cast<size_t>(db.header_size()));
  EXPECT_EQ(h.size(), 84u + db.tbls[0].header_size() + db.tbls[1].header_size());
  db.to_header(h.data());
  EXPECT_EQ(std::string(h.data(), 4), std::string("DB \0", 4));
  EXPECT_EQ(i32_at(h, 77, false), 84);
  EXPECT_EQ(std::string(h.data() + 84, 3), "TBL");
  ASSERT_EQ(back.from_header(h.data(), h.size(), kHid, &st), 0) << st.what();
  EXPECT_STREQ(back.name, "SALES");
  ASSERT_EQ(back.num_tbls, 2);
  EXPECT_STREQ(back.tbls[1].name, "ITEMS");
  EXPECT_EQ(back.tbls[1].endian, 1);
  EXPECT_EQ(back.checksum(0x17f & ~0x080), db.checksum(0x17f & ~0x080));
  EXPECT_EQ(back.match(&db, 0x7f & ~0x080, &st), 0) << st.what();
}

TEST_F(DbHeader, ReversedChecksumAndBadSentinelAre12200) {
  std::vector<char> h(static_cast<size_t>(db.header_size()));
  db.to_header(h.data());
  std::vector<char> reversed = h;
  std::reverse(reversed.begin() + 4, reversed.begin() + 8);
  EXPECT_EQ(back.from_header(reversed.data(), reversed.size(), kHid, &st), 12200);
  EXPECT_NE(std::string(st.location).find("Db::from_header"), std::string::npos);
  std::vector<char> sentinel = h;
  sentinel[2] = 'X';
  EXPECT_EQ(back.from_header(sentinel.data(), sentinel.size(), kHid, &st), 12200);
  EXPECT_EQ(back.num_tbls, 0);
}

TEST_F(DbHeader, TableCountOrLengthBeyondTheBlockIsRefused) {
  std::vector<char> h(static_cast<size_t>(db.header_size()));
  db.to_header(h.data());
  std::vector<char> many = h;
  int32_t n = 1000000;
  memcpy(many.data() + 73, &n, 4);
  EXPECT_EQ(back.from_header(many.data(), many.size(), kHid, &st), 12200);
  back.release(kHid);
  // The second table is cut short: its own reader reports the block.
  EXPECT_EQ(back.from_header(h.data(), h.size() - 10, kHid, &st), 12100);
  back.release(kHid);
  EXPECT_EQ(back.from_header(h.data(), 83, kHid, &st), 12200);
}

}  // namespace
