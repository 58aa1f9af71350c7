// The table model: defaults, record layout, deep copies, renames, checksums
// by level, validation, null-indicator arrays, byte order and the row cipher.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmem.h"
#include "dltbl.h"
#include "dltbl_fixture.h"
#include "dlutil.h"

namespace {

const int kHid = DL_MEM_DATA_HANDLE;

void add_cols(dl::Tbl* t, int n, int hid = kHid) {
  dltest::add_numbered_cols(t, n, 'c', hid);
}

TEST(TblModel, NewDescriptionsHaveTheirDefaults) {
  dl::Tbl t;
  dl::Col c;
  EXPECT_EQ(t.endian, 2);
  EXPECT_EQ(t.physical, nullptr);
  EXPECT_EQ(t.num_cols, 0);
  EXPECT_EQ(c.ordinal, -1);
  EXPECT_EQ(c.occurrences, 1);
  EXPECT_STREQ(c.usage, "");
}

TEST(TblModel, RecordLayoutFromHeaderWidthsAndOccurrences) {
  struct Case {
    int reclen, ni_len, rowid;
    bool nis;
    int header, ni_off, ni_len_after;
  } cases[] = {
      {4, 3, 4, true, 11, 4, 3},
      {4, 3, 4, false, 8, 0, 0},  // no indicators: the width is cleared
      {0, 0, 0, false, 0, 0, 0},
      {2, 1, 0, true, 3, 2, 1},
  };
  for (const auto& c : cases) {
    dl::Tbl t;
    add_cols(&t, 2);
    t.cols[1].length = 8;
    t.cols[1].occurrences = 3;
    t.reclen_length = c.reclen;
    t.null_ind_length = static_cast<uint16_t>(c.ni_len);
    t.rowid_length = c.rowid;
    t.null_indicators = c.nis;
    t.calculate_derived();
    EXPECT_EQ(t.header_reclen, c.header);
    EXPECT_EQ(t.null_ind_offset, c.ni_off);
    EXPECT_EQ(t.null_ind_length, c.ni_len_after);
    EXPECT_EQ(t.cols[0].offset, c.header);
    EXPECT_EQ(t.cols[1].offset, c.header + 4);
    EXPECT_EQ(t.data_reclen, 4 + 24);
    EXPECT_EQ(t.total_reclen, c.header + 28);
    EXPECT_STREQ(t.cols[1].name, "C1");  // upper-cased
    EXPECT_EQ(t.cols[1].ordinal, 1);
    t.release(kHid);
  }
}

TEST(TblModel, DeepCopyOnAnotherHandleIsIndependentAndRepointed) {
  int hid = dl_mem_new_handle("", "TT");
  ASSERT_GT(hid, 0);
  dl::Status st(0);
  dl::Tbl a;
  strcpy(a.name, "T");
  a.physical = dl_mem_istrdup(kHid, "t.dat", __FILE__, __LINE__);
  add_cols(&a, 3);
  a.keys = dl_tbl_new_array<dl::Key>(kHid, 1, __FILE__, __LINE__);
  a.num_keys = 1;
  a.keys[0].col_num = 2;
  ASSERT_EQ(a.consts_from_string("c1,c2", kHid, &st), 0);
  ASSERT_EQ(a.idxs_from_string("c0;c2,c1", kHid, &st), 0);
  a.calculate_derived();
  dl::Tbl b;
  ASSERT_EQ(b.copy(&a, hid, &st), 0) << st.what();
  EXPECT_NE(b.physical, a.physical);
  EXPECT_STREQ(b.physical, "t.dat");
  EXPECT_EQ(b.keys[0].col, &b.cols[2]);
  EXPECT_EQ(b.consts[0].constcs[1].col, &b.cols[2]);
  EXPECT_EQ(b.idxs[1].idxcs[0].col, &b.cols[2]);
  EXPECT_EQ(b.idxs[1].data_length, 8);
  EXPECT_EQ(b.checksum(0), a.checksum(0));
  a.release(kHid);
  EXPECT_STREQ(b.cols[2].name, "C2");
  // Copying again releases what the copy held first.
  ASSERT_EQ(b.copy(&b, hid, &st), 0);
  b.release(hid);
  EXPECT_EQ(b.cols, nullptr);
  EXPECT_EQ(b.num_idxs, 0);
  dl_mem_del_handle(hid);
}

TEST(TblModel, RenameTakesNamesOnlyAndRefusesOtherColumnCounts) {
  dl::Status st(0);
  dl::Tbl a, b;
  add_cols(&a, 2);
  add_cols(&b, 2);
  strcpy(b.name, "NEW");
  strcpy(b.cols[1].name, "Z");
  strcpy(b.cols[1].physical, "z_src");
  b.cols[1].length = 99;
  b.physical = dl_mem_istrdup(kHid, "new.dat", __FILE__, __LINE__);
  ASSERT_EQ(a.rename(&b, kHid, &st), 0);
  EXPECT_STREQ(a.name, "NEW");
  EXPECT_STREQ(a.physical, "new.dat");
  EXPECT_STREQ(a.cols[1].name, "Z");
  EXPECT_STREQ(a.cols[1].physical, "z_src");
  EXPECT_EQ(a.cols[1].length, 4);

  dl::Tbl c;
  add_cols(&c, 3);
  strcpy(c.name, "OTHER");
  EXPECT_EQ(a.rename(&c, kHid, &st), 12101);
  EXPECT_STREQ(st.msgs[0], "table num_cols");
  EXPECT_STREQ(st.msgs[1], "NEW");
  EXPECT_EQ(st.data[0], 2);
  EXPECT_EQ(st.data[1], 3);
  EXPECT_STREQ(a.name, "NEW");
  a.release(kHid);
  b.release(kHid);
  c.release(kHid);
}

TEST(TblModel, ChecksumLevelsCoverTheirParts) {
  dl::Tbl a;
  add_cols(&a, 2);
  a.calculate_derived();
  unsigned cols = a.checksum(0x004);
  unsigned all = a.checksum(0);
  struct Change {
    const char* what;
    void (*apply)(dl::Tbl*);
    bool changes_cols;   // level 0x004
    bool changes_names;  // level 0x046 (also data_reclen, by 0x002 with 0x004)
  } changes[] = {
      {"table name", [](dl::Tbl* t) { strcpy(t->name, "X"); }, false, true},
      {"deletes", [](dl::Tbl* t) { t->deletes = true; }, false, false},
      {"table cardinality", [](dl::Tbl* t) { t->cardinality = 5; }, false, false},
      {"data_reclen", [](dl::Tbl* t) { t->data_reclen = 77; }, false, true},
      {"column cardinality", [](dl::Tbl* t) { t->cols[0].cardinality = 5; }, false, false},
      {"column name", [](dl::Tbl* t) { strcpy(t->cols[0].name, "Q"); }, false, true},
      {"column length", [](dl::Tbl* t) { t->cols[0].length = 8; }, true, true},
  };
  unsigned names = a.checksum(0x046);
  for (const auto& c : changes) {
    dl::Tbl b;
    dl::Status st(0);
    ASSERT_EQ(b.copy(&a, kHid, &st), 0);
    c.apply(&b);
    EXPECT_EQ(b.checksum(0x004) != cols, c.changes_cols) << c.what;
    EXPECT_EQ(b.checksum(0x046) != names, c.changes_names) << c.what;
    EXPECT_NE(b.checksum(0), all) << c.what;
    b.release(kHid);
  }
  a.release(kHid);
}

TEST(TblModel, DatabaseChecksumLevels) {
  dl::Db d;
  strcpy(d.name, "DB1");
  EXPECT_EQ(d.checksum(0x041), dl_checksum("DB1"));
  EXPECT_EQ(d.checksum(0x040), 0u);
  EXPECT_EQ(d.checksum(0x001), 0u);
}

TEST(TblModel, ValidateReportsTheFirstProblem) {
  struct Case {
    const char* what;
    void (*apply)(dl::Tbl*);
    int error;
    const char* msg0;
  } cases[] = {
      {"endian 0 before all else", [](dl::Tbl* t) { t->endian = 0; t->encryption = 7; }, 12105, "Endian"},
      {"encryption 2", [](dl::Tbl* t) { t->encryption = 2; }, 12105, "Encryption"},
      {"key without encipher", [](dl::Tbl* t) { t->encryption_key = 5; }, 11109, "ENCRYPTION_KEY"},
      {"unknown type", [](dl::Tbl* t) { t->cols[1].datatype = 4242; }, 12061, ""},
      {"unknown usage", [](dl::Tbl* t) { strcpy(t->cols[1].usage, "UNKNOWN"); }, -1021, ""},
      {"valid", [](dl::Tbl*) {}, 0, ""},
  };
  for (const auto& c : cases) {
    dl::Tbl t;
    add_cols(&t, 2);
    c.apply(&t);
    dl::Status st(0);
    EXPECT_EQ(t.validate(&st), c.error) << c.what;
    EXPECT_STREQ(st.msgs[0], c.msg0) << c.what;
    if (c.error == 12061) {
      EXPECT_EQ(st.info, 4242);
      EXPECT_STREQ(st.buffer, "c1");
    }
    if (c.error == -1021) {
      EXPECT_EQ(st.info, 1);
    }
    t.release(kHid);
  }
}

TEST(TblModel, DuplicateColumnNamesBecomeUnique) {
  dl::Tbl t;
  add_cols(&t, 3);
  strcpy(t.cols[0].name, "A");
  strcpy(t.cols[1].name, "A");
  strcpy(t.cols[2].name, "B");
  dl::Status st(0);
  ASSERT_EQ(t.fix_dup_columns(&st), 0);
  EXPECT_STRNE(t.cols[0].name, t.cols[1].name);
  EXPECT_STREQ(t.cols[2].name, "B");
  t.release(kHid);
}

TEST(TblModel, NullIndicatorArraysAreOneBlockByColumn) {
  int** nis = nullptr;
  dl::Status st(0);
  ASSERT_EQ(dl::Tbl::alloc_nis(&nis, 0, 3, 5, &st), 0);
  ASSERT_NE(nis, nullptr);
  EXPECT_EQ(nis[1], nis[0] + 5);
  EXPECT_EQ(nis[2], nis[0] + 10);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 5; ++r) EXPECT_EQ(nis[c][r], 0);
  nis[2][4] = -1;  // the last indicator is inside the block
  dl::Tbl::free_nis(&nis, 0);
  EXPECT_EQ(nis, nullptr);
  dl::Tbl::free_nis(&nis, 0);  // a second free does nothing
  // A count too large for memory is an allocation failure, not an overflow.
  EXPECT_EQ(dl::Tbl::alloc_nis(&nis, 0, 0x7fffffff, 0xffffffffu, &st), DL_NO_MEMORY);
  EXPECT_STREQ(st.context, "n");
  EXPECT_EQ(nis, nullptr);
}

TEST(TblModel, OffsetsAndRowsFlipToTheOtherByteOrder) {
  long offs[2] = {0x0102030405060708L, 1};
  dl::Tbl::flip_offsets(2, offs);
  EXPECT_EQ(offs[0], 0x0807060504030201L);
  EXPECT_EQ(offs[1], 0x0100000000000000L);

  dl::Tbl t;
  add_cols(&t, 2);
  t.cols[0].datatype = 302;  // SMALLINT
  t.cols[0].length = 2;
  t.cols[1].occurrences = 2;
  t.calculate_derived();
  unsigned char rows[2][10];
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 10; ++i) rows[r][i] = static_cast<unsigned char>(r * 16 + i);
  unsigned char out[2][10];
  t.flip_rows(rows, out, 2);
  const unsigned char expect_row1[10] = {17, 16, 21, 20, 19, 18, 25, 24, 23, 22};
  EXPECT_EQ(memcmp(out[1], expect_row1, 10), 0);
  t.flip_rows(out, out, 2);  // in place, back again
  EXPECT_EQ(memcmp(out, rows, sizeof rows), 0);
  t.release(kHid);
}

TEST(TblModel, WholeRecordsAreEncipheredOneByOne) {
  dl::Tbl t;
  add_cols(&t, 2);
  t.cols[1].datatype = 100;
  t.cols[1].length = 12;
  t.encryption = 1;
  t.encryption_key = 1234;
  t.calculate_derived();
  ASSERT_EQ(t.data_reclen, 16);
  char rows[3][16];
  for (int r = 0; r < 3; ++r) {
    std::string text = "row " + std::to_string(r) + " payload";
    memcpy(rows[r], text.c_str(), text.size() + 1);
  }
  char enc[3][16];
  t.encrypt_rows(rows, enc, 3);
  EXPECT_NE(memcmp(enc, rows, sizeof rows), 0);
  for (int r = 0; r < 3; ++r) {
    char back[16];
    t.decrypt_rows(enc[r], back, 1);
    EXPECT_EQ(memcmp(back, rows[r], 16), 0) << r;
  }
  t.release(kHid);
}

TEST(TblModel, DatabaseCopyIsDeep) {
  dl::Status st(0);
  dl::Db a;
  strcpy(a.name, "DB");
  a.tbls = dl_tbl_new_array<dl::Tbl>(kHid, 2, __FILE__, __LINE__);
  a.num_tbls = 2;
  add_cols(&a.tbls[1], 2);
  dl::Db b;
  ASSERT_EQ(b.copy(&a, 0, &st), 0);
  EXPECT_STREQ(b.name, "DB");
  ASSERT_EQ(b.num_tbls, 2);
  EXPECT_NE(b.tbls[1].cols, a.tbls[1].cols);
  EXPECT_EQ(b.checksum(0), a.checksum(0));
  a.release(0);
  b.release(0);
  EXPECT_EQ(b.tbls, nullptr);
}

}  // namespace
