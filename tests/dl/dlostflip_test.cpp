// Paged result-table files: whole-file byte-order conversion (through a new
// file renamed over the original) and the readable dump.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dldata.h"
#include "dlmsg.h"
#include "dlost.h"
#include "dltrace.h"
#include "dlpagedrv.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::PageTbl;

constexpr int kRowLen = 100;  // INTEGER and CHAR(96)

std::vector<unsigned char> row_bytes(int k) {
  std::vector<unsigned char> row(kRowLen, ' ');
  int32_t v = k * 7 - 3;
  std::memcpy(row.data(), &v, 4);
  char text[32];
  int n = std::snprintf(text, sizeof text, "row %d", k);
  std::memcpy(row.data() + 4, text, static_cast<size_t>(n));
  return row;
}

// The header fields a conversion must keep, in host order.
struct Counts {
  uint32_t rowid_counter, num_rows, num_deleted;
  int32_t page_counter, num_pages, page_size, lob_page_size, data_offset, tbl_offset, tbl_length,
      comments_offset, comments_length;
  int64_t wastage;
  bool operator==(const Counts& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

class OstFlip : public dltest::TempDirTest {
 protected:
  OstFlip() { std::memset(&zero_, 0, sizeof zero_); }

  // A new file of `rows` rows (INTEGER, CHAR(96)).
  void make(const std::string& name, int rows) {
    dl::Ost o;
    dl::Status st(0);
    ASSERT_EQ(o.open(name.c_str(), "CREATE", &t_.t, &st), 0) << st.what();
    std::vector<unsigned char> all;
    for (int k = 1; k <= rows; ++k) {
      std::vector<unsigned char> r = row_bytes(k);
      all.insert(all.end(), r.begin(), r.end());
    }
    ASSERT_EQ(o.insert(static_cast<unsigned>(rows), all.data(), &st), 0) << st.what();
    ASSERT_EQ(o.close(&st), 0) << st.what();
  }

  // Every row read back by its identifier equals what was inserted.
  void expect_rows(const std::string& name, int rows) {
    dl::Ost o;
    dl::Status st(0);
    ASSERT_EQ(o.open(name.c_str(), "READ_ONLY", nullptr, &st), 0) << st.what();
    unsigned n = 0;
    EXPECT_EQ(o.get_num_rows(&n, &st), 0);
    EXPECT_EQ(n, static_cast<unsigned>(rows));
    std::vector<unsigned char> buf(kRowLen);
    for (int k = 1; k <= rows; ++k) {
      ASSERT_EQ(o.fetch_row(static_cast<unsigned>(k), buf.data(), 0, &st), 0) << k << st.what();
      ASSERT_EQ(buf, row_bytes(k)) << "row " << k;
    }
    o.close(&st);
  }

  Counts counts(const std::string& name) {
    std::string b = dltest::read_file(name);
    dl::PagesHeader h;
    EXPECT_GE(b.size(), sizeof h);
    std::memcpy(&h, b.data(), sizeof h);
    if (h.endian == DL_TBL_BIG_ENDIAN) h.flip(&h);
    return Counts{h.rowid_counter,   h.num_rows,      h.num_deleted,     h.page_counter,
                  h.num_pages,       h.page_size,     h.lob_page_size,   h.data_offset,
                  h.tbl_offset,      h.tbl_length,    h.comments_offset, h.comments_length,
                  h.wastage};
  }

  size_t files() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      (void)e;
      ++n;
    }
    return n;
  }

  PageTbl t_{{{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 96}}, 0, false};
  dl::PagesHeader zero_;
};

TEST_F(OstFlip, TwiceRestoresRowsHeaderAndMode) {
  std::string name = at("t.ost");
  make(name, 1000);
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  Counts before = counts(name);
  ASSERT_GT(before.page_counter, 3);

  dl::Status st(0);
  ASSERT_EQ(dl::Ost::flip(name.c_str(), "", nullptr, &st), 0) << st.what();
  EXPECT_EQ(st.count, 1000u);
  std::string once = dltest::read_file(name);
  EXPECT_EQ(once[5], DL_TBL_BIG_ENDIAN);
  EXPECT_EQ(counts(name), before);
  EXPECT_EQ(dltest::mode_of(name), 0640u);
  EXPECT_EQ(files(), 1u);  // no copy left beside it
  expect_rows(name, 1000);  // the big-endian file reads the same rows

  ASSERT_EQ(dl::Ost::flip(name.c_str(), "", nullptr, &st), 0) << st.what();
  EXPECT_EQ(st.count, 1000u);
  EXPECT_EQ(dltest::read_file(name)[5], DL_TBL_LITTLE_ENDIAN);
  EXPECT_EQ(counts(name), before);
  EXPECT_EQ(files(), 1u);
  expect_rows(name, 1000);
}

TEST_F(OstFlip, IndexedTableKeepsItsRowsAndHashTables) {
  dltest::add_page_idx(&t_.t, {0}, true);
  std::string name = at("i.ost");
  make(name, 300);
  Counts before = counts(name);
  dl::Status st(0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(dl::Ost::flip(name.c_str(), "", nullptr, &st), 0) << st.what();
    EXPECT_EQ(st.count, 300u);
    EXPECT_EQ(counts(name), before);
    expect_rows(name, 300);
    // Every key is found through the converted hash table.
    dl::Ost o;
    ASSERT_EQ(o.open(name.c_str(), "READ_ONLY", nullptr, &st), 0) << st.what();
    std::vector<unsigned char> buf(kRowLen);
    for (int k = 1; k <= 300; k += 37) {
      int32_t key = k * 7 - 3;
      ASSERT_EQ(o.prepare_idx(&o.tbl->idxs[0], &key, 0, &st), 0) << st.what();
      ASSERT_EQ(o.fetch_idx(buf.data(), 0, 0, &st), 0) << k << " " << st.what();
      EXPECT_EQ(buf, row_bytes(k));
    }
    o.close(&st);
  }
}

TEST_F(OstFlip, DamagedPageFailsAndLeavesTheFileByteIdentical) {
  std::string name = at("t.ost");
  make(name, 1000);
  Counts c = counts(name);
  ASSERT_GT(c.page_counter, 2);
  {
    std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(int64_t{c.data_offset} + 2 * int64_t{c.page_size});
    f.write("XYZ", 3);
  }
  std::string before = dltest::read_file(name);
  dl::Status st(0);
  EXPECT_EQ(dl::Ost::flip(name.c_str(), "", nullptr, &st), DL_PAGE_OUTSIDE_FILE);
  EXPECT_EQ(st.data[0], 2);
  EXPECT_TRUE(dltest::read_file(name) == before);
  EXPECT_EQ(files(), 1u);
}

TEST_F(OstFlip, TableWithRowOffsetIndexIsRefusedAndBothFilesStay) {
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"V", DL_DT_VARCHAR, 40}}, dltest::kTrailing, true);
  t.t.deletes = true;
  std::string name = at("t.ost");
  {
    dl::Ost o;
    dl::Status st(0);
    ASSERT_EQ(o.open(name.c_str(), "CREATE", &t.t, &st), 0) << st.what();
    ASSERT_EQ(o.close(&st), 0) << st.what();
  }
  std::string qvl = at("t.qvl");
  ASSERT_TRUE(dltest::lexists(qvl));
  std::string ost_before = dltest::read_file(name);
  std::string qvl_before = dltest::read_file(qvl);
  dl::Status st(0);
  EXPECT_EQ(dl::Ost::flip(name.c_str(), "", nullptr, &st), DL_OST_FLIP_QVL);
  char text[512];
  dl_get_msg(st.error, sizeof text, text, &st);
  EXPECT_EQ(std::string(text).rfind("A table file with a row-offset index cannot be converted", 0), 0u)
      << text;
  EXPECT_TRUE(dltest::read_file(name) == ost_before);
  EXPECT_TRUE(dltest::read_file(qvl) == qvl_before);
  EXPECT_EQ(files(), 2u);
}

TEST_F(OstFlip, MissingFileFailsWithoutLeavingFiles) {
  dl::Status st(0);
  EXPECT_NE(dl::Ost::flip(at("none.ost").c_str(), "", nullptr, &st), 0);
  EXPECT_EQ(files(), 0u);
}

// ------------------------------------------------------------------ dump

class OstDump : public OstFlip {
 protected:
  std::string dumped(dl::Ost* o, const char* options) {
    dl::Status st(0);
    std::string file = at("dump.log");
    std::remove(file.c_str());
    int h = dl_ftrace_open(file.c_str(), "LF PAGEWIDTH=1000", &st);
    EXPECT_GT(h, 0) << st.what();
    char list[300];
    std::snprintf(list, sizeof list, "DLFTRACE=%d %s", h, options);
    o->dump(list);
    dl_ftrace_close(h, &st);
    return dltest::read_file(file);
  }
};

TEST_F(OstDump, DefaultReportShowsHeaderCachingAndTable) {
  std::string name = at("t.ost");
  make(name, 100);
  dl::Ost o;
  dl::Status st(0);
  ASSERT_EQ(o.open(name.c_str(), "READ_ONLY", nullptr, &st), 0) << st.what();
  std::string text = dumped(&o, "$TQ");
  EXPECT_NE(text.find("OST File Meta-Data"), std::string::npos) << text;
  EXPECT_NE(text.find(" Filename:             <filename>"), std::string::npos);
  EXPECT_NE(text.find("   Timestamp:          <timestamp>"), std::string::npos);
  EXPECT_NE(text.find("   Endian:             Little"), std::string::npos);
  EXPECT_NE(text.find("   Num Rows:           100"), std::string::npos);
  EXPECT_TRUE(text.find(" Page caching") != std::string::npos ||
              text.find(" Page header cache (current page header:") != std::string::npos);
  EXPECT_NE(text.find("Table"), std::string::npos);
  EXPECT_EQ(text.find("Hash"), std::string::npos);
  EXPECT_EQ(text.find("Comments:"), std::string::npos);

  std::string page = dumped(&o, "PAGE=0");
  EXPECT_NE(page.find(" Page 0:"), std::string::npos) << page;
  EXPECT_NE(page.find("   Page Type:          D"), std::string::npos);
  EXPECT_EQ(page.find("OST File Meta-Data"), std::string::npos);

  std::string row = dumped(&o, "ROW=0x3");
  EXPECT_NE(row.find("Page: 0, Row: 2"), std::string::npos) << row;
  o.close(&st);
}

TEST_F(OstDump, UnknownWordPrintsOnlyTheComplaint) {
  std::string name = at("t.ost");
  make(name, 3);
  dl::Ost o;
  dl::Status st(0);
  ASSERT_EQ(o.open(name.c_str(), "READ_ONLY", nullptr, &st), 0) << st.what();
  std::string text = dumped(&o, "HEADER BOGUS");
  EXPECT_NE(text.find("Invalid dump option:"), std::string::npos) << text;
  EXPECT_EQ(text.find("OST File Meta-Data"), std::string::npos);
  o.close(&st);
}

TEST_F(OstDump, HashLinesNameTheirOwnBucket) {
  PageTbl t({{"K", DL_DT_INTEGER, 4}, {"T", DL_DT_CHARACTER, 96}}, 0, false);
  dltest::add_page_idx(&t.t, {0}, true);
  std::string name = at("i.ost");
  {
    dl::Ost o;
    dl::Status st(0);
    ASSERT_EQ(o.open(name.c_str(), "CREATE", &t.t, &st), 0) << st.what();
    std::vector<unsigned char> all;
    for (int k = 1; k <= 40; ++k) {
      std::vector<unsigned char> r = row_bytes(k);
      all.insert(all.end(), r.begin(), r.end());
    }
    ASSERT_EQ(o.insert(40, all.data(), &st), 0) << st.what();
    ASSERT_EQ(o.close(&st), 0) << st.what();
  }
  dl::Ost o;
  dl::Status st(0);
  ASSERT_EQ(o.open(name.c_str(), "READ_ONLY", nullptr, &st), 0) << st.what();
  std::string text = dumped(&o, "HASHES VALIDATE");
  EXPECT_NE(text.find(" Hashes for index on K"), std::string::npos) << text;
  // Distinct bucket numbers, and every row appears once.
  std::istringstream in(text);
  std::string line;
  std::vector<int> buckets;
  size_t entries = 0;
  while (std::getline(in, line)) {
    size_t at_hash = line.find("Hash: ");
    if (at_hash != std::string::npos) buckets.push_back(std::stoi(line.substr(at_hash + 6)));
    size_t from = line.find("Page/Row: ");
    if (from != std::string::npos) from += 10;
    else if (line.compare(0, 23, std::string(23, ' ')) == 0) from = 23;
    else continue;
    for (size_t p = line.find('/', from); p != std::string::npos; p = line.find('/', p + 1)) ++entries;
  }
  ASSERT_GT(buckets.size(), 1u);
  for (size_t i = 1; i < buckets.size(); ++i) EXPECT_GT(buckets[i], buckets[i - 1]);
  EXPECT_GE(entries, 40u);
  o.close(&st);
}

}  // namespace
