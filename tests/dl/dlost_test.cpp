// Paged result-table files: the bytes of a new file, reopening, header
// checks against damaged files, options, locks, indexed and compressed
// tables, and two processes sharing one file.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlost.h"
#include "dlpagedrv.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::PageTbl;

constexpr int kName = 96;

// A row of the (INTEGER, CHAR(96)) table in the caller's layout.
struct Row {
  int32_t id;
  char name[kName];
};
static_assert(sizeof(Row) == 100, "row of the test table");

Row make_row(int id) {
  Row r;
  r.id = id;
  std::memset(r.name, ' ', kName);
  std::string s = "row " + std::to_string(id);
  std::memcpy(r.name, s.data(), s.size());
  return r;
}

std::string file_bytes(const std::string& name) { return dltest::read_file(name); }

template <typename T>
T field(const std::string& bytes, size_t at) {
  T v{};
  if (at + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

template <typename T>
void poke(const std::string& name, off_t at, T value) {
  int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &value, sizeof value, at), static_cast<ssize_t>(sizeof value));
  ::close(fd);
}

class OstFile : public dltest::TempDirTest {
 protected:
  OstFile() : plain_({{"ID", DL_DT_INTEGER, 4}, {"NAME", DL_DT_CHARACTER, kName}}, 0, false) {}

  // A new file of `n` rows 1 .. n, closed again.
  void create(const std::string& name, int n, const char* options = "CREATE",
              const char* comments = nullptr) {
    dl::Ost o;
    ASSERT_EQ(o.open(name.c_str(), options, &plain_.t, comments, &st_), 0) << st_.what();
    insert_rows(&o, 1, n);
    ASSERT_EQ(o.close(&st_), 0) << st_.what();
  }
  void insert_rows(dl::Ost* o, int first, int n) {
    std::vector<Row> rows;
    for (int i = first; i < first + n; ++i) rows.push_back(make_row(i));
    if (n > 0) {
      ASSERT_EQ(o->insert(static_cast<unsigned>(n), rows.data(), &st_), 0) << st_.what();
    }
  }
  // Every row by sequential reading.
  std::vector<Row> read_all(dl::Ost* o) {
    std::vector<Row> got;
    Row r;
    EXPECT_EQ(o->seek(0, &st_), 0) << st_.what();
    while (o->fetch_seq(1, &r, 0, &st_) == 0) got.push_back(r);
    EXPECT_EQ(st_.error, DL_PAGE_NO_MORE_ROWS) << st_.what();
    return got;
  }

  PageTbl plain_;
  dl::Status st_{0};
};

// ------------------------------------------------------------ the bytes of a file

TEST_F(OstFile, NewUncompressedFileHasTheHeaderCommentsAndMarkerInPlace) {
  std::string name = at("t.ost");
  create(name, 100, "CREATE", "abc");
  std::string b = file_bytes(name);
  ASSERT_GE(b.size(), 432u);
  EXPECT_EQ(b.substr(0, 4), std::string("OST\0", 4));
  EXPECT_EQ(b[5], 2);
  EXPECT_EQ(b.substr(8, 4), std::string("\x50\xC3\x00\x00", 4));
  int32_t tbl_offset = field<int32_t>(b, 64), tbl_length = field<int32_t>(b, 68);
  int32_t com_offset = field<int32_t>(b, 72), com_length = field<int32_t>(b, 76);
  EXPECT_EQ(tbl_offset, 432);
  EXPECT_EQ(com_offset, 432 + tbl_length);
  EXPECT_EQ(com_length, 16);
  EXPECT_EQ(b.substr(com_offset, 4), std::string("abc\0", 4));
  EXPECT_EQ(b.substr(com_offset + 16, 16), "----- DATA -----");
  int32_t data_offset = field<int32_t>(b, 60);
  EXPECT_EQ(data_offset, (com_offset + 32 + 7) / 8 * 8);
  EXPECT_EQ(field<uint32_t>(b, 28), 100u);  // rowid_counter
  EXPECT_EQ(field<uint32_t>(b, 32), 100u);  // num_rows
  EXPECT_EQ(b[4], 0);                       // not locked after close
  int32_t page_size = field<int32_t>(b, 48);
  int32_t pages = field<int32_t>(b, 40);
  EXPECT_EQ(static_cast<int64_t>(b.size()), int64_t{data_offset} + int64_t{pages} * page_size);
  EXPECT_EQ(b.substr(data_offset, 4), std::string("PAG\0", 4));

  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "READ_ONLY", nullptr, &st_), 0) << st_.what();
  EXPECT_EQ(st_.bufflen, 100u);
  std::vector<Row> got = read_all(&o);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].id, i + 1);
    EXPECT_EQ(std::memcmp(got[i].name, make_row(i + 1).name, kName), 0) << i;
  }
  ASSERT_NE(o.comments, nullptr);
  EXPECT_STREQ(o.comments, "abc");
  EXPECT_EQ(o.close(&st_), 0);
}

TEST_F(OstFile, CommentLengthsAndDataOffsetWithoutComments) {
  struct Case {
    const char* comment;
    int length;
  } cases[] = {{"  fifteen chars!", 16}, {"sixteen chars!!!", 32}, {nullptr, 0}};
  for (const Case& c : cases) {
    std::string name = at("c.ost");
    create(name, 1, "CREATE", c.comment);
    std::string b = file_bytes(name);
    EXPECT_EQ(field<int32_t>(b, 76), c.length) << (c.comment ? c.comment : "none");
    int32_t tend = 432 + field<int32_t>(b, 68);
    int32_t marker = c.comment ? field<int32_t>(b, 72) + c.length : tend;
    EXPECT_EQ(b.substr(marker, 16), "----- DATA -----");
    EXPECT_EQ(field<int32_t>(b, 60), (marker + 16 + 7) / 8 * 8);
  }
}

TEST_F(OstFile, InfoRecordAndTooSmallBuffer) {
  std::string name = at("i.ost");
  create(name, 3, "CREATE", "note");
  dl::OstInfo info;
  EXPECT_EQ(dl::Ost::info(name.c_str(), "", nullptr, 79, &info, &st_), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st_.info, 80);
  ASSERT_EQ(dl::Ost::info(name.c_str(), "", nullptr, 80, &info, &st_), 0) << st_.what();
  EXPECT_EQ(info.version, 50000);
  EXPECT_EQ(info.num_rows, 3u);
  EXPECT_EQ(info.file_size, static_cast<int64_t>(file_bytes(name).size()));
  std::vector<char> all(static_cast<size_t>(info.total_size));
  ASSERT_EQ(dl::Ost::info(name.c_str(), "ALL", nullptr, info.total_size, all.data(), &st_), 0)
      << st_.what();
  dl::OstInfo got;
  std::memcpy(&got, all.data(), sizeof got);
  EXPECT_EQ(got.tbl_offset, 80);
  EXPECT_STREQ(all.data() + got.filename_offset, name.c_str());
  EXPECT_STREQ(all.data() + got.comments_offset, "note");
  EXPECT_EQ(got.comments_length, 16);
  ASSERT_NE(got.options_offset, 0);
  EXPECT_EQ(st_.bufflen, static_cast<uint32_t>(info.total_size));
  ASSERT_EQ(dl::Ost::info(name.c_str(), "BIG", nullptr, 80, &info, &st_), 0);
  EXPECT_EQ(info.version, static_cast<int32_t>(0x50C30000));
}

// ------------------------------------------------------------ damaged files

TEST_F(OstFile, FileCutShortIsRefusedWith12109) {
  std::string name = at("cut.ost");
  create(name, 5);
  ASSERT_EQ(truncate(name.c_str(), 400), 0);
  dl::Ost o;
  EXPECT_EQ(o.open(name.c_str(), "", nullptr, &st_), DL_OST_BAD_HEADER);
  EXPECT_NE(std::string(st_.buffer).find("cut.ost"), std::string::npos) << st_.buffer;
  struct stat sb;
  ASSERT_EQ(stat(name.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 400);  // the check never extends the file
}

// Header fields that point past the end of the file are refused before any
// read or mapping reaches there (no SIGBUS, no growth of the file).
TEST_F(OstFile, HeaderRegionsOutsideTheFileAreRefused) {
  struct Case {
    const char* what;
    off_t at;
    int64_t value;
    int width;
    int error;
  } cases[] = {
      {"tbl_length", 68, 1 << 30, 4, DL_OST_BAD_HEADER},
      {"tbl_offset 0", 64, 0, 4, DL_OST_BAD_HEADER},
      {"comments_offset", 72, 1 << 30, 4, DL_OST_BAD_HEADER},
      {"page_counter", 40, 100000, 4, DL_OST_BAD_HEADER},
      {"page_size", 48, 1 << 24, 4, DL_OST_BAD_HEADER},
      {"data_offset", 60, 1 << 30, 4, DL_OST_BAD_HEADER},
      {"hash_length", 144, int64_t{1} << 40, 8, DL_OST_BAD_HEADER},
      {"version", 8, 40000, 4, DL_OST_BAD_VERSION},
      {"sentinel", 0, 0x585858, 4, DL_OST_BAD_HEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = at("bad.ost");
    create(name, 50);
    off_t size_before = static_cast<off_t>(file_bytes(name).size());
    if (c.width == 4) poke(name, c.at, static_cast<int32_t>(c.value));
    else poke(name, c.at, c.value);
    for (const char* opts : {"", "READ_ONLY"}) {
      dl::Ost o;
      EXPECT_EQ(o.open(name.c_str(), opts, nullptr, &st_), c.error) << opts << " " << st_.what();
      if (c.error == DL_OST_BAD_VERSION) {
        EXPECT_EQ(st_.data[0], 40000);
        EXPECT_EQ(st_.data[1], 50000);
      }
    }
    struct stat sb;
    ASSERT_EQ(stat(name.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_size, size_before);
  }
}

// A page whose header lost its sentinel is refused when read.
TEST_F(OstFile, PageWithoutSentinelIs12119) {
  std::string name = at("pag.ost");
  create(name, 200);
  std::string b = file_bytes(name);
  int32_t data_offset = field<int32_t>(b, 60), page_size = field<int32_t>(b, 48);
  ASSERT_GE(field<int32_t>(b, 40), 2);
  poke(name, data_offset + page_size, int32_t{0x585858});
  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "", nullptr, &st_), 0) << st_.what();
  Row r;
  int rc = 0;
  for (unsigned i = 1; i <= 200 && rc == 0; ++i) rc = o.fetch_row(i, &r, 0, &st_);
  EXPECT_EQ(rc, DL_PAGE_OUTSIDE_FILE);
  EXPECT_EQ(st_.data[0], 1);
  o.close(&st_);
}

// ------------------------------------------------------------ options and locks

TEST_F(OstFile, OptionCombinations) {
  std::string name = at("opt.ost");
  create(name, 1);
  struct Case {
    const char* options;
    int error;
    const char* m0;
    const char* m1;
  } cases[] = {
      {"READ_ONLY CREATE", DL_OPT_GROUP_CONFLICT, "READ_ONLY", "CREATE"},
      {"RENAME MAPPED", DL_OPT_GROUP_CONFLICT, "MAPPED", "RENAME"},
      {"PAGE_SIZE=8000", DL_OPT_REQUIRES, "PAGE_SIZE", "CREATE"},
      {"CREATE DELETE", DL_OPT_REQUIRES, "DELETE", "EXCLUSIVE"},
      {"DELETE_ON_CLOSE", DL_OPT_REQUIRES, "DELETE_ON_CLOSE", "EXCLUSIVE"},
      {"ENVACCESS=WRITE", DL_OPT_BAD_SYNTAX, "ENVACCESS", "WRITE"},
      {"RE", DL_OPT_UNKNOWN_OPTION, nullptr, nullptr},
      {"READ", 0, nullptr, nullptr},
      {"ENVACCESS=shared", 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    dl::Ost o;
    EXPECT_EQ(o.open(name.c_str(), c.options, &plain_.t, &st_), c.error) << c.options << st_.what();
    if (c.m0) {
      EXPECT_STREQ(st_.msgs[0], c.m0) << c.options;
      EXPECT_STREQ(st_.msgs[1], c.m1) << c.options;
    }
    o.close(&st_);
  }
  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "CREATE PAGE_SIZE=8000", &plain_.t, &st_), 0) << st_.what();
  EXPECT_EQ(o.page_size, 8192);
  o.close(&st_);
  dl::Ost none;
  EXPECT_EQ(none.open(name.c_str(), "CREATE", nullptr, &st_), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st_.msgs[0], "tbl");
}

TEST_F(OstFile, DefinitionThatDiffersFailsAndClosesTheObject) {
  std::string name = at("m.ost");
  create(name, 2);
  PageTbl other({{"ID", DL_DT_INTEGER, 4}, {"NAME", DL_DT_CHARACTER, 50}}, 0, false);
  dl::Ost o;
  EXPECT_NE(o.open(name.c_str(), "", &other.t, &st_), 0);
  EXPECT_EQ(o.fd, 0);
  EXPECT_EQ(o.mem_handle, 0);
}

// The ENVACCESS lock sits on byte 2^63 - 2 and stays there as the file grows.
TEST_F(OstFile, EnvAccessLocksAFixedByteFarPastTheEnd) {
  std::string name = at("env.ost");
  create(name, 1);
  dl::Ost a;
  ASSERT_EQ(a.open(name.c_str(), "ENVACCESS=EXCLUSIVE", nullptr, &st_), 0) << st_.what();
  insert_rows(&a, 2, 300);
  ASSERT_EQ(a.unlock(&st_), 0);
  int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = DL_OST_ENVACCESS_OFFSET;
  probe.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  struct flock end {};
  end.l_type = F_WRLCK;
  end.l_whence = SEEK_END;
  end.l_start = 0;
  end.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &end), 0);
  EXPECT_EQ(end.l_type, F_UNLCK);  // nothing at the end of the file
  ::close(fd);
  dl::Ost b;
  EXPECT_NE(b.open(name.c_str(), "ENVACCESS=SHARED", nullptr, &st_), 0);
  EXPECT_EQ(b.open(name.c_str(), "", nullptr, &st_), DL_INVALID_ARGUMENT);  // one file per object
  a.close(&st_);
  dl::Ost c;
  EXPECT_EQ(c.open(name.c_str(), "ENVACCESS=SHARED", nullptr, &st_), 0) << st_.what();
  c.close(&st_);
}

TEST_F(OstFile, InsertKeepsTheHeaderLockUntilUnlock) {
  std::string name = at("lk.ost");
  create(name, 1);
  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "", nullptr, &st_), 0) << st_.what();
  insert_rows(&o, 2, 1);
  EXPECT_TRUE(o.locked_by_me);
  EXPECT_EQ(file_bytes(name)[4], 1);
  ASSERT_EQ(o.unlock(&st_), 0);
  EXPECT_FALSE(o.locked_by_me);
  EXPECT_EQ(file_bytes(name)[4], 0);
  o.close(&st_);
}

TEST_F(OstFile, RowAndChangeRefusals) {
  std::string name = at("r.ost");
  create(name, 3);
  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "", nullptr, &st_), 0) << st_.what();
  Row r;
  EXPECT_EQ(o.fetch_row(0u, &r, 0, &st_), DL_END_OF_DATA);
  EXPECT_EQ(o.fetch_row(4u, &r, 0, &st_), DL_END_OF_DATA);
  EXPECT_EQ(st_.location[0], '\0');
  ASSERT_EQ(o.fetch_row(2u, &r, 0, &st_), 0) << st_.what();
  EXPECT_EQ(r.id, 2);
  EXPECT_EQ(o.delet(1, &st_), DL_OST_NOT_POSSIBLE);  // created with deletions off
  EXPECT_STREQ(st_.buffer, "Delete w/ DELETES=OFF");
  o.close(&st_);

  dl::Ost m;
  ASSERT_EQ(m.open(name.c_str(), "MAPPED", nullptr, &st_), 0) << st_.what();
  Row n = make_row(9);
  EXPECT_EQ(m.insert(1, &n, &st_), DL_NOT_SUPPORTED);
  EXPECT_STREQ(st_.native_error, "insert on mapped file");
  m.close(&st_);

  dl::Ost ro;
  ASSERT_EQ(ro.open(name.c_str(), "READ_ONLY", nullptr, &st_), 0) << st_.what();
  EXPECT_EQ(ro.insert(1, &n, &st_), DL_STATS_READ_ONLY);
  ro.close(&st_);
}

// Writing page 5 into a file of 3 pages fills slots 3 and 4 with blank pages.
TEST_F(OstFile, PageBeyondTheEndWritesBlankPagesFirst) {
  std::string name = at("bl.ost");
  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "CREATE", &plain_.t, &st_), 0) << st_.what();
  insert_rows(&o, 1, 100);  // about three pages of 4096 bytes
  int counter = o.get_value(o.header->page_counter);
  ASSERT_GE(counter, 1);
  dl::OstPage* p = static_cast<dl::OstPage*>(o.current_page);
  ASSERT_EQ(o.page_new(p, counter + 2, DL_PAGE_TYPE_DATA, o.page_size, &st_), 0);
  ASSERT_EQ(o.write_page(p, 0, &st_), 0) << st_.what();
  EXPECT_EQ(o.get_value(o.header->page_counter), counter + 3);
  std::string b = file_bytes(name);
  int64_t slot = o.data_offset + int64_t{counter} * o.page_size;
  EXPECT_EQ(b.substr(slot, 4), std::string("PAG\0", 4));
  EXPECT_EQ(b[slot + 12], 'B');
  EXPECT_EQ(b[slot + o.page_size + 12], 'B');
  EXPECT_EQ(b[slot + 2 * o.page_size + 12], 'D');
  o.close(&st_);
}

TEST(OstDebug, RoutineListsAndNot) {
  dl::Status st(0);
  char settings[1024];
  ASSERT_EQ(dl::Ost::debug_config("PARMS='not,seek'", &st), 0) << st.what();
  EXPECT_TRUE(Dl_ost_debug[DL_OST_FETCH].parms);
  EXPECT_FALSE(Dl_ost_debug[DL_OST_SEEK].parms);
  ASSERT_EQ(dl::Ost::debug_settings(settings, &st), 0);
  EXPECT_STREQ(settings, "PARMS='not seek'");
  EXPECT_EQ(dl::Ost::debug_config("PARMS='seek,not'", &st), DL_DEBUG_UNKNOWN_NAME);
  EXPECT_STREQ(st.buffer, "not");
  EXPECT_EQ(dl::Ost::debug_config("PARMS OFF", &st), DL_OPT_GROUP_CONFLICT);
  ASSERT_EQ(dl::Ost::debug_config("OFF", &st), 0);
  ASSERT_EQ(dl::Ost::debug_settings(settings, &st), 0);
  EXPECT_STREQ(settings, "");
}

TEST_F(OstFile, RecognizeAndOperationsByName) {
  std::string name = at("n.ost");
  create(name, 1);
  char found[256];
  ASSERT_EQ(dl::Ost::recognize_file(at("n").c_str(), found, &st_), 0);
  EXPECT_EQ(std::string(found), name);
  std::string other = at("other.bin");
  dltest::write_file(other, "XYZ\0more");
  ASSERT_EQ(dl::Ost::recognize_file(other.c_str(), found, &st_), 0);
  EXPECT_STREQ(found, "");
  std::string copy = at("copy.bin");
  dltest::write_file(copy, file_bytes(name));
  ASSERT_EQ(dl::Ost::recognize_file(copy.c_str(), found, &st_), 0);
  EXPECT_EQ(std::string(found), copy);
  off64_t size = 0;
  ASSERT_EQ(dl::Ost::filesize(name.c_str(), "", &size, &st_), 0) << st_.what();
  EXPECT_EQ(size, static_cast<off64_t>(file_bytes(name).size()));
  ASSERT_EQ(dl::Ost::rename(name.c_str(), at("m.ost").c_str(), "", &st_), 0) << st_.what();
  ASSERT_EQ(dl::Ost::remove(at("m.ost").c_str(), "", &st_), 0) << st_.what();
  EXPECT_EQ(dl::Ost::remove(at("m.ost").c_str(), "", &st_), DL_FILE_NOT_FOUND);
}

// ------------------------------------------------------------ indexed tables

TEST_F(OstFile, IndexedTableGetsHashTablesAfterTheLastPage) {
  std::string name = at("x.ost");
  PageTbl t({{"ID", DL_DT_INTEGER, 4}, {"NAME", DL_DT_CHARACTER, kName}}, 0, false);
  dltest::add_page_idx(&t.t, {0}, true);
  {
    dl::Ost o;
    ASSERT_EQ(o.open(name.c_str(), "CREATE", &t.t, &st_), 0) << st_.what();
    insert_rows(&o, 1, 9);
    ASSERT_EQ(o.close(&st_), 0) << st_.what();
  }
  std::string b = file_bytes(name);
  EXPECT_EQ(field<uint32_t>(b, 56), 3u);  // hash_tbl_size: 9 rows / 4, rounded up
  int64_t pages_end = field<int32_t>(b, 60) + int64_t{field<int32_t>(b, 40)} * field<int32_t>(b, 48);
  EXPECT_EQ(field<int64_t>(b, 80), pages_end);
  EXPECT_EQ(field<int64_t>(b, 80) + field<int64_t>(b, 144), static_cast<int64_t>(b.size()));

  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "", nullptr, &st_), 0) << st_.what();
  EXPECT_EQ(o.page_caching, DL_OST_PAGE_CACHING_ALWAYS);
  for (int32_t key = 1; key <= 9; ++key) {
    ASSERT_EQ(o.prepare_idx(&o.tbl->idxs[0], &key, 0, &st_), 0) << key << st_.what();
    Row r{};
    ASSERT_EQ(o.fetch_idx(&r, 0, 0, &st_), 0) << key << st_.what();
    EXPECT_EQ(r.id, key);
  }
  int32_t missing = 10;
  Row r{};
  if (o.prepare_idx(&o.tbl->idxs[0], &missing, 0, &st_) == 0) {
    EXPECT_NE(o.fetch_idx(&r, 0, 0, &st_), 0);
  }
  Row n = make_row(10);
  EXPECT_EQ(o.insert(1, &n, &st_), DL_OST_IDXS_READ_ONLY);
  o.close(&st_);
  EXPECT_EQ(static_cast<int64_t>(file_bytes(name).size()), static_cast<int64_t>(b.size()));
}

TEST_F(OstFile, MoreThanFourIndexesAreRefused) {
  PageTbl t({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}, {"C", DL_DT_INTEGER, 4},
             {"D", DL_DT_INTEGER, 4}, {"E", DL_DT_INTEGER, 4}},
            0, false);
  for (int c = 0; c < 5; ++c) dltest::add_page_idx(&t.t, {c}, false);
  dl::Ost o;
  EXPECT_EQ(o.open(at("five.ost").c_str(), "CREATE", &t.t, &st_), DL_OST_TOO_MANY_IDXS);
  EXPECT_EQ(st_.data[0], 5);
  EXPECT_EQ(st_.data[1], 4);
}

// ------------------------------------------------------------ compressed tables

constexpr int kText = 2000;

struct TextRow {
  int32_t id;
  char text[kText];
};

class OstCompressed : public OstFile {
 protected:
  OstCompressed()
      : text_({{"ID", DL_DT_INTEGER, 4}, {"TEXT", DL_DT_VARCHAR, kText}}, dltest::kTrailing,
              false) {
    text_.t.deletes = true;
  }
  void insert_text(dl::Ost* o, int id, const std::string& s) {
    TextRow r{};
    r.id = id;
    std::memcpy(r.text, s.data(), s.size());
    const int32_t lens[2] = {4, static_cast<int32_t>(s.size())};
    const dl_tbl_ni_t* nis[2] = {&lens[0], &lens[1]};
    o->bind(nullptr, nis, nullptr, nullptr, &st_);
    ASSERT_EQ(o->insert(1, &r, &st_), 0) << st_.what();
    o->bind(nullptr, nullptr, nullptr, nullptr, &st_);
  }
  std::string fetch_text(dl::Ost* o, unsigned row, int* rc) {
    TextRow r{};
    int32_t lens[2] = {0, 0};
    const dl_tbl_ni_t* nis[2] = {&lens[0], &lens[1]};
    o->bind(nullptr, nis, nullptr, nullptr, &st_);
    *rc = o->fetch_row(row, &r, 0, &st_);
    o->bind(nullptr, nullptr, nullptr, nullptr, &st_);
    return *rc ? std::string() : std::string(r.text, static_cast<size_t>(lens[1]));
  }
  PageTbl text_;
};

TEST_F(OstCompressed, RowIndexFileMovedRowsAndDeletions) {
  std::string name = at("t.ost");
  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "CREATE PAGE_SIZE=4096", &text_.t, &st_), 0) << st_.what();
  struct stat sb;
  EXPECT_EQ(stat(at("t.qvl").c_str(), &sb), 0);
  ASSERT_NE(o.qvl, nullptr);
  for (int i = 1; i <= 40; ++i) insert_text(&o, i, std::string(100, static_cast<char>('a' + i % 26)));
  dl::PageRow before{};
  ASSERT_EQ(o.page_row_for_rowid(1, &before, &st_), 0);

  // A longer value that no longer fits its page moves the row.
  std::string longer(1990, 'z');
  const int32_t len = static_cast<int32_t>(longer.size());
  const dl_tbl_ni_t* nis[1] = {&len};  // one entry per requested column
  const void* values[1] = {longer.data()};
  const bool req[2] = {false, true};
  o.bind(nullptr, nis, values, req, &st_);
  ASSERT_EQ(o.update(1, nullptr, &st_), 0) << st_.what();
  o.bind(nullptr, nullptr, nullptr, nullptr, &st_);
  dl::PageRow after{};
  ASSERT_EQ(o.page_row_for_rowid(1, &after, &st_), 0);
  EXPECT_TRUE(after.page != before.page || after.row != before.row);
  int rc = 0;
  EXPECT_EQ(fetch_text(&o, 1, &rc), longer);
  EXPECT_EQ(rc, 0) << st_.what();
  EXPECT_EQ(fetch_text(&o, 2, &rc), std::string(100, 'c'));

  ASSERT_EQ(o.delet(2, &st_), 0) << st_.what();
  EXPECT_FALSE(o.locked_by_me);
  fetch_text(&o, 2, &rc);
  EXPECT_EQ(rc, DL_END_OF_DATA);
  EXPECT_EQ(st_.location[0], '\0');
  ASSERT_EQ(o.close(&st_), 0) << st_.what();

  // The same answers after reopening.
  dl::Ost r;
  ASSERT_EQ(r.open(name.c_str(), "READ_ONLY", nullptr, &st_), 0) << st_.what();
  EXPECT_EQ(fetch_text(&r, 1, &rc), longer);
  fetch_text(&r, 2, &rc);
  EXPECT_EQ(rc, DL_END_OF_DATA);
  EXPECT_EQ(fetch_text(&r, 40, &rc), std::string(100, 'a' + 40 % 26));
  unsigned rows = 0;
  ASSERT_EQ(r.get_num_rows(&rows, &st_), 0);
  EXPECT_EQ(rows, 39u);
  r.close(&st_);
}

TEST_F(OstCompressed, WithoutRowIndexRowsCannotBeAddressed) {
  std::string name = at("nq.ost");
  dl::Ost o;
  ASSERT_EQ(o.open(name.c_str(), "CREATE NO_QVL", &text_.t, &st_), 0) << st_.what();
  insert_text(&o, 1, "one");
  EXPECT_EQ(o.qvl, nullptr);
  int rc = 0;
  fetch_text(&o, 1, &rc);
  EXPECT_EQ(rc, DL_OST_NOT_POSSIBLE);
  EXPECT_STREQ(st_.buffer, "Fetch by rowid w/ compression w/o OFX");
  EXPECT_EQ(o.seek(1, &st_), DL_OST_NOT_POSSIBLE);
  EXPECT_EQ(o.delet(1, &st_), DL_OST_NOT_POSSIBLE);
  EXPECT_STREQ(st_.buffer, "Delete w/ COMPRESSION w/o OFX");
  o.close(&st_);
}

// ------------------------------------------------------------ two processes

// The reader's half of the two-process test: runs only when started by it.
TEST(OstReaderRole, FetchTwice) {
  const char* file = std::getenv("DL_OST_TEST_READER_FILE");
  if (!file) GTEST_SKIP() << "started by OstShared only";
  unsigned row = static_cast<unsigned>(std::atoi(std::getenv("DL_OST_TEST_ROW")));
  dl::Status s(0);
  dl::Ost b;
  ASSERT_EQ(b.open(file, "", nullptr, &s), 0) << s.what();
  Row r;
  ASSERT_EQ(b.fetch_row(row, &r, 1, &s), 0) << s.what();
  std::printf("FIRST %.8s\n", r.name);
  std::fflush(stdout);
  std::string go = std::string(file) + ".go";
  for (int i = 0; i < 1000 && access(go.c_str(), F_OK) != 0; ++i) usleep(10000);
  ASSERT_EQ(b.fetch_row(row, &r, 1, &s), 0) << s.what();
  std::printf("SECOND %.8s\n", r.name);
  std::fflush(stdout);
  b.close(&s);
}

std::string self_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST_F(OstFile, ReaderInAnotherProcessRereadsAPageTheWriterChanged) {
  std::string name = at("two.ost");
  dl::Ost a;
  ASSERT_EQ(a.open(name.c_str(), "CREATE", &plain_.t, &st_), 0) << st_.what();
  insert_rows(&a, 1, 200);
  ASSERT_EQ(a.unlock(&st_), 0);
  // The first row of page 3.
  int per_page = (a.page_size - 56) / a.max_reclen;
  unsigned row = static_cast<unsigned>(3 * per_page + 1);
  dl::PageRow where{};
  ASSERT_EQ(a.page_row_for_rowid(row, &where, &st_), 0);
  ASSERT_EQ(where.page, 3);

  std::string trace = at("reader.trc");
  std::vector<std::string> env = dltest::sanitizer_env();
  env.push_back("DL_OST_TEST_READER_FILE=" + name);
  env.push_back("DL_OST_TEST_ROW=" + std::to_string(row));
  env.push_back("DL_OST_DEBUG=DEBUG=fetch");
  env.push_back("DL_TRACE_FILE=" + trace);
  std::string exe = self_exe();
  pid_t pid;
  int fd;
  ASSERT_EQ(dltest::spawn_child(exe, {exe, "--gtest_filter=OstReaderRole.FetchTwice"}, env, &pid,
                                &fd),
            0);
  std::string out;
  char buf[512];
  ssize_t n;
  while (out.find("FIRST") == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  EXPECT_NE(out.find("FIRST row "), std::string::npos) << out;

  Row changed = make_row(0);
  std::memcpy(changed.name, "CHANGED!", 8);
  const void* values[1] = {changed.name};  // one entry per requested column
  const bool req[2] = {false, true};
  a.bind(nullptr, nullptr, values, req, &st_);
  EXPECT_EQ(a.update(row, nullptr, &st_), 0) << st_.what();
  a.bind(nullptr, nullptr, nullptr, nullptr, &st_);
  ASSERT_EQ(a.unlock(&st_), 0);
  dltest::write_file(name + ".go", "");
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << out;
  EXPECT_NE(out.find("SECOND CHANGED!"), std::string::npos) << out;
  std::string lines = dltest::read_file(trace);
  EXPECT_NE(lines.find("rereading page 3 due to incorrect update counter"), std::string::npos)
      << lines;
  a.close(&st_);
}

}  // namespace
