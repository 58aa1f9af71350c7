// The row-offset index file format: the bytes of a new file, the page
// geometry each storage method gets, the regions before page 0, and the
// checks a header must pass when an existing file is opened.

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dlofx.h"

namespace {

class OfxFormat : public dltest::TempDirTest {
 protected:
  dl::Status st{0};
};

int32_t i32(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A table of one CHARACTER column on the data handle; released by the test.
struct OneColumn {
  dl::Tbl t;
  explicit OneColumn(int length) {
    t.cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
    t.num_cols = 1;
    std::strcpy(t.name, "T");
    std::strcpy(t.cols[0].name, "C");
    t.cols[0].datatype = 100;
    t.cols[0].length = length;
    t.calculate_derived();
  }
  ~OneColumn() { t.release(DL_MEM_DATA_HANDLE); }
};

TEST_F(OfxFormat, IncrementingIndexWithoutDefinitionHasItsBytesWhereTheLayoutSays) {
  std::string name = at("f.qvl");
  dl::Ofx x;
  ASSERT_EQ(x.open(name.c_str(), "CREATE INCREMENTING MIN_RECLEN=10 MAX_RECLEN=100", nullptr, 0,
                   nullptr, &st),
            0)
      << st.what();
  const int64_t offs[] = {1000, 1100, 1200};
  ASSERT_EQ(x.insert(3, offs, &st), 0) << st.what();
  ASSERT_EQ(x.close(&st), 0) << st.what();

  std::string b = dltest::read_file(name);
  ASSERT_EQ(b.size(), 368u + 32768u);
  const unsigned char head[] = {0x4F, 0x46, 0x58, 0x00, 0x53, 0x02, 0x00, 0x01};
  EXPECT_EQ(std::memcmp(b.data(), head, 8), 0);
  const unsigned char version[] = {0x30, 0x75, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(b.data() + 12, version, 4), 0);
  EXPECT_EQ(i32(b, 64), 3);    // num_rows
  EXPECT_EQ(i32(b, 68), 1);    // num_pages
  EXPECT_EQ(i32(b, 92), 368);  // data_offset
  int64_t base;
  std::memcpy(&base, b.data() + 376, 8);
  EXPECT_EQ(base, 1000);
  EXPECT_EQ(i32(b, 384), 0);  // subpage base
  uint16_t e[3];
  std::memcpy(e, b.data() + 388, 6);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 100);
  EXPECT_EQ(e[2], 200);

  dl::Ofx y;
  ASSERT_EQ(y.open(name.c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0) << st.what();
  const unsigned int rows[] = {1, 2, 3, 4};
  int64_t got[4] = {};
  ASSERT_EQ(y.fetch(3, rows, got, &st), 0) << st.what();
  EXPECT_EQ(got[0], 1000);
  EXPECT_EQ(got[1], 1100);
  EXPECT_EQ(got[2], 1200);
  ASSERT_EQ(y.fetch(1, rows + 3, got + 3, &st), 0);
  EXPECT_EQ(got[3], -1);
  EXPECT_EQ(st.warn, 2006);
  const unsigned int zero = 0;
  EXPECT_EQ(y.fetch(1, &zero, got, &st), -1009);
  y.close(&st);
}

TEST_F(OfxFormat, StorageMethodAndGeometryFollowTheRowLengths) {
  struct Case {
    const char* options;
    char method;
    int offset_length, per_page, subpage_size, per_subpage, subpages;
  } cases[] = {
      {"INCREMENTING MAX_RECLEN=185", 'S', 2, 16284, 712, 354, 46},
      {"INCREMENTING MAX_RECLEN=186", 'S', 2, 16198, 368, 182, 89},
      {"INCREMENTING MAX_RECLEN=728", 'S', 2, 16020, 184, 90, 178},
      {"INCREMENTING MAX_RECLEN=1489", 'S', 2, 15664, 92, 44, 356},
      {"INCREMENTING MAX_RECLEN=3120", 'S', 2, 14880, 44, 20, 744},
      {"INCREMENTING MAX_RECLEN=4096", 'S', 2, 14322, 32, 14, 1023},
      {"STORAGE_METHOD=INCR_SUBPAGES MAX_RECLEN=5000", 'S', 2, 14028, 28, 12, 1169},
      {"INCREMENTING MAX_RECLEN=4097", 'P', 4, 8188, 0, 0, 0},
      {"INCREMENTING MAX_RECLEN=262144", 'P', 4, 8188, 0, 0, 0},
      {"INCREMENTING MIN_RECLEN=262145 MAX_RECLEN=262145", 'O', 4, 8190, 0, 0, 0},
      {"INCREMENTING MIN_RECLEN=10 MAX_RECLEN=262145", 'O', 6, 5460, 0, 0, 0},
      {"STORAGE_METHOD=OFFSETS", 'O', 8, 4095, 0, 0, 0},
      {"MAX_RECLEN=100", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string name = at("g.qvl");
    dl::Ofx x;
    std::string options = std::string("CREATE ") + c.options;
    ASSERT_EQ(x.open(name.c_str(), options.c_str(), nullptr, 0, nullptr, &st), 0)
        << c.options << ": " << st.what();
    EXPECT_EQ(st.data[0], c.per_page) << c.options;
    const dl::OfxHeader& h = *x.header;
    EXPECT_EQ(h.storage_method, static_cast<unsigned char>(c.method)) << c.options;
    EXPECT_EQ(h.offset_length, c.offset_length) << c.options;
    EXPECT_EQ(h.entries_per_page, c.per_page) << c.options;
    EXPECT_EQ(h.subpage_size, c.subpage_size) << c.options;
    EXPECT_EQ(h.entries_per_subpage, c.per_subpage) << c.options;
    EXPECT_EQ(h.subpages_per_page, c.subpages) << c.options;
    EXPECT_EQ(h.pagesize, 32768);
    x.close(&st);
  }
}

TEST_F(OfxFormat, RowPositionsCrossSubpagesAndPages) {
  dl::Ofx x;
  ASSERT_EQ(x.open(at("p.qvl").c_str(), "CREATE INCREMENTING MAX_RECLEN=100", nullptr, 0, nullptr,
                   &st),
            0);
  struct Case {
    unsigned int row;
    int page, subpage, entry;
  } cases[] = {{1, 0, 0, 0}, {354, 0, 0, 353}, {355, 0, 1, 0}, {16284, 0, 45, 353},
               {16285, 1, 0, 0}};
  for (const Case& c : cases) {
    int p, s, e;
    x.page_no(c.row, &p, &s, &e);
    EXPECT_EQ(p, c.page) << c.row;
    EXPECT_EQ(s, c.subpage) << c.row;
    EXPECT_EQ(e, c.entry) << c.row;
  }
  x.close(&st);
}

TEST_F(OfxFormat, DefinitionAndOwnerBlockComeBeforeAnAlignedPageZero) {
  OneColumn one(20);
  char owner[24];
  for (int i = 0; i < 24; ++i) owner[i] = static_cast<char>('a' + i);
  dl::Ofx x;
  ASSERT_EQ(x.open(at("d.qvl").c_str(), "CREATE STORAGE_METHOD=OFFSETS", &one.t, 24, owner, &st),
            0)
      << st.what();
  const dl::OfxHeader& h = *x.header;
  int tlen = one.t.header_size();
  EXPECT_EQ(h.tbl_offset, 360);
  EXPECT_EQ(h.tbl_length, tlen);
  EXPECT_EQ(h.owner_buffer_offset, 360 + tlen);
  EXPECT_EQ(h.owner_buffer_length, 24);
  EXPECT_EQ(h.data_offset, (360 + tlen + 24 + 15) / 16 * 16);
  EXPECT_EQ(h.reclen, one.t.data_reclen);
  EXPECT_EQ(h.num_cols, 1);
  x.close(&st);

  std::string b = dltest::read_file(at("d.qvl"));
  EXPECT_EQ(b.substr(360 + tlen, 24), std::string(owner, 24));

  dl::Ofx y;
  char back[24] = {};
  ASSERT_EQ(y.open(at("d.qvl").c_str(), "", nullptr, 24, back, &st), 0) << st.what();
  EXPECT_EQ(std::string(back, 24), std::string(owner, 24));
  ASSERT_NE(y.get_tbl(), nullptr);
  EXPECT_EQ(y.get_tbl()->num_cols, 1);
  EXPECT_STREQ(y.get_tbl()->cols[0].name, "C");
  EXPECT_EQ(y.get_tbl()->cols[0].length, 20);
  y.close(&st);
}

// Each damage is refused with its message and the file is left as it was.
TEST_F(OfxFormat, DamagedHeadersAreRefusedAndLeftAlone) {
  std::string good_name = at("good.qvl");
  {
    dl::Ofx x;
    ASSERT_EQ(x.open(good_name.c_str(), "CREATE INCREMENTING MAX_RECLEN=100", nullptr, 0, nullptr,
                     &st),
              0);
    const int64_t offs[] = {5, 6};
    ASSERT_EQ(x.insert(2, offs, &st), 0);
    x.close(&st);
  }
  const std::string good = dltest::read_file(good_name);
  struct Case {
    const char* what;
    size_t at;       // where to patch, or the length to cut to
    int32_t value;   // the 32-bit value put there; -1: cut instead
    int error;
  } cases[] = {
      {"version", 12, 20000, 12115},
      {"cut to 200 bytes", 200, -1, 12111},
      {"sentinel", 0, 0x00584651, 12111},   // "QFX"
      {"page size", 44, 4096, 12111},
      {"entries per page beyond the page", 48, 40000, 12111},
      {"owner block past the end", 84, 100000, 12111},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    if (c.value == -1) bad.resize(c.at);
    else if (std::strcmp(c.what, "owner block past the end") == 0) {
      int32_t len = 50;
      std::memcpy(&bad[c.at], &c.value, 4);
      std::memcpy(&bad[c.at + 4], &len, 4);
    } else {
      std::memcpy(&bad[c.at], &c.value, 4);
    }
    std::string name = at("bad.qvl");
    dltest::write_file(name, bad);
    dl::Ofx y;
    EXPECT_EQ(y.open(name.c_str(), "", nullptr, 0, nullptr, &st), c.error) << c.what;
    if (c.error == 12115) {
      EXPECT_EQ(st.data[0], 20000);
      EXPECT_EQ(st.data[1], 30000);
    } else {
      EXPECT_NE(std::string(st.buffer).find("bad.qvl"), std::string::npos) << c.what;
    }
    EXPECT_EQ(y.handle, -1) << c.what;
    EXPECT_EQ(y.header, nullptr) << c.what;
    EXPECT_EQ(dltest::read_file(name), bad) << c.what;
  }
}

TEST_F(OfxFormat, ColumnCountOfTheOptionsMustAgreeWithTheFile) {
  std::string name = at("n.qvl");
  dl::Ofx x;
  ASSERT_EQ(x.open(name.c_str(), "CREATE NUM_COLUMNS=3", nullptr, 0, nullptr, &st), 0);
  x.close(&st);
  const std::string before = dltest::read_file(name);
  EXPECT_EQ(x.open(name.c_str(), "UPDATE_HEADER NUM_COLUMNS=4", nullptr, 0, nullptr, &st), 12122);
  EXPECT_STREQ(st.msgs[0], "Num Cols");
  EXPECT_EQ(dltest::read_file(name), before);
}

TEST_F(OfxFormat, UpdateHeaderRefusesAnotherGeometryOnceRowsAreStored) {
  std::string name = at("u.qvl");
  {
    dl::Ofx x;
    ASSERT_EQ(x.open(name.c_str(), "CREATE INCREMENTING MAX_RECLEN=100", nullptr, 0, nullptr, &st),
              0);
  }
  // No pages yet: the geometry follows the new row length.
  dl::Ofx x;
  ASSERT_EQ(x.open(name.c_str(), "UPDATE_HEADER MAX_RECLEN=5000", nullptr, 0, nullptr, &st), 0)
      << st.what();
  EXPECT_EQ(x.header->entries_per_subpage, 12);
  EXPECT_EQ(x.header->max_reclen, 5000);
  const int64_t offs[] = {0, 10};
  ASSERT_EQ(x.insert(2, offs, &st), 0);
  x.close(&st);
  const std::string before = dltest::read_file(name);

  // Options stay with an object across its opens: each attempt uses its own.
  dl::Ofx a;
  EXPECT_EQ(a.open(name.c_str(), "UPDATE_HEADER MAX_RECLEN=100", nullptr, 0, nullptr, &st), 10081);
  EXPECT_STREQ(st.buffer, "update ofx different geometry");
  EXPECT_EQ(dltest::read_file(name), before);

  dl::Ofx b;
  EXPECT_EQ(b.open(name.c_str(), "UPDATE_HEADER STORAGE_METHOD=OFFSETS", nullptr, 0, nullptr, &st),
            10081);
  EXPECT_STREQ(st.buffer, "update ofx different storage method");
  EXPECT_EQ(dltest::read_file(name), before);

  // The same geometry is accepted and keeps the rows.
  dl::Ofx c;
  ASSERT_EQ(c.open(name.c_str(), "UPDATE_HEADER MAX_RECLEN=4999", nullptr, 0, nullptr, &st), 0)
      << st.what();
  const unsigned int rows[] = {1, 2};
  int64_t got[2];
  ASSERT_EQ(c.fetch(2, rows, got, &st), 0);
  EXPECT_EQ(got[1], 10);
  EXPECT_EQ(c.header->max_reclen, 4999);
  c.close(&st);
}

}  // namespace
