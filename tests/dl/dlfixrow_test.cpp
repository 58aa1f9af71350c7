// Fixed-length record file rows: reads with incomplete last rows, appends
// with their row numbers and locks seen from another process, in-place
// updates, byte order and encipherment on the way in and out, the refused
// operations, size limits, whole-file byte-order conversion and two
// processes appending at once.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlfix_fixture.h"

namespace fs = std::filesystem;

namespace {

class FixRows : public dltest::TempDirTest {
 protected:
  // 36 + 4 bytes: 40-byte rows.
  dltest::FixTable t40{{"NAME", DL_DT_CHARACTER, 36, 1}, {"N", DL_DT_INTEGER, 4, 1}};
  dl::Status st{0};

  std::string row40(char c, int32_t n) {
    std::string r(36, c);
    r.append(reinterpret_cast<const char*>(&n), 4);
    return r;
  }
  static int32_t int_at(const std::string& bytes, size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
};

// ------------------------------------------------------------ reads

// 30 + 4 + 16 + 4 + 46 bytes; D and E start at 50 and 54.
class FixReads : public FixRows {
 protected:
  dltest::FixTable t100{{"A", DL_DT_CHARACTER, 30, 1}, {"B", DL_DT_INTEGER, 4, 1},
                        {"C", DL_DT_CHARACTER, 16, 1}, {"D", DL_DT_INTEGER, 4, 1},
                        {"E", DL_DT_CHARACTER, 46, 1}};
  std::string file(int bytes) {
    std::string s;
    for (int32_t i = 1; i <= 3; ++i) {
      int32_t d = 1000 + i;
      s += std::string(30, 'a');
      s.append(reinterpret_cast<const char*>(&i), 4);
      s += std::string(16, 'c');
      s.append(reinterpret_cast<const char*>(&d), 4);
      s += std::string(46, 'e');
    }
    s.resize(static_cast<size_t>(bytes));
    dltest::write_file(at("r.dat"), s);
    return at("r.dat");
  }
};

TEST_F(FixReads, IncompleteLastRowIsCompletedWithPseudoNulls) {
  dl::Fix f;
  ASSERT_EQ(f.open(file(250).c_str(), "", &t100.t, &st), 0) << st.what();
  EXPECT_EQ(f.tbl->cardinality, 2u);
  std::vector<dl_tbl_ni_t> ni[5];
  const dl_tbl_ni_t* nis[5];
  for (int c = 0; c < 5; ++c) {
    ni[c].assign(3, -2);
    nis[c] = ni[c].data();
  }
  unsigned int ids[3] = {};
  f.bind(ids, nis, nullptr, nullptr, &st);
  std::string buf(300, 'x');
  ASSERT_EQ(f.fetch_seq(3, &buf[0], 0, &st), 0) << st.what();
  EXPECT_EQ(st.count, 3u);
  EXPECT_EQ(st.bufflen, 250u);
  EXPECT_EQ(st.warn, 0);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[2], 3u);
  // Row 3: A, B and C were read; D and E lie in the zero-filled tail.
  EXPECT_EQ(buf.substr(200, 30), std::string(30, 'a'));
  EXPECT_EQ(int_at(buf, 230), 3);
  EXPECT_EQ(int_at(buf, 250), 0);
  EXPECT_EQ(buf.substr(254, 46), std::string(46, ' '));
  const int lengths[5] = {30, 4, 16, -1, -1};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(ni[c][0], c == 3 || c == 1 ? 4 : t100.t.cols[c].length) << c;
    EXPECT_EQ(ni[c][2], lengths[c]) << c;
  }
  // Nothing more: end of data as an error, with no rows.
  EXPECT_EQ(f.fetch_seq(1, &buf[0], 0, &st), 11032);
  EXPECT_EQ(st.count, 0u);
  f.close(&st);
}

TEST_F(FixReads, RequestedColumnsMapToTheirIndicatorArrays) {
  dl::Fix f;
  ASSERT_EQ(f.open(file(250).c_str(), "", &t100.t, &st), 0) << st.what();
  const bool req[5] = {true, false, false, true, true};
  std::vector<dl_tbl_ni_t> a(3, -2), d(3, -2), e(3, -2);
  const dl_tbl_ni_t* nis[3] = {a.data(), d.data(), e.data()};
  f.bind(nullptr, nis, nullptr, req, &st);
  std::string buf(300, 'x');
  ASSERT_EQ(f.fetch_seq(3, &buf[0], 0, &st), 0) << st.what();
  EXPECT_EQ(a[2], 30);
  EXPECT_EQ(d[1], 4);
  EXPECT_EQ(d[2], -1);
  EXPECT_EQ(e[2], -1);
  f.close(&st);
}

TEST_F(FixReads, ShortReadsAndTheirWarnings) {
  struct Case {
    int bytes;
    unsigned int start_row;
    unsigned int asked;
    int error;
    unsigned int count;
    unsigned int bufflen;
    int warn;
  } cases[] = {
      {250, 1, 3, 0, 3, 250, 0},          // only the last row incomplete
      {150, 1, 3, 0, 2, 150, 11032},      // a row missing entirely as well
      {300, 2, 5, 0, 2, 200, 11032},      // whole rows, fewer than asked
      {300, 3, 1, 0, 1, 100, 0},
  };
  for (const Case& c : cases) {
    dl::Fix f;
    ASSERT_EQ(f.open(file(c.bytes).c_str(), "", &t100.t, &st), 0) << st.what();
    ASSERT_EQ(f.seek(c.start_row, &st), 0) << c.bytes << " row " << c.start_row;
    std::string buf(100 * c.asked, 'x');
    EXPECT_EQ(f.fetch_seq(c.asked, &buf[0], 0, &st), c.error) << c.bytes;
    EXPECT_EQ(st.count, c.count) << c.bytes;
    EXPECT_EQ(st.bufflen, c.bufflen) << c.bytes;
    EXPECT_EQ(st.warn, c.warn) << c.bytes;
    EXPECT_EQ(f.fetch_seq(1, &buf[0], 0, &st), 11032) << c.bytes;
    EXPECT_EQ(st.count, 0u);
    f.close(&st);
  }
}

TEST_F(FixReads, MappedReadsSeeTheSameRows) {
  dl::Fix f;
  ASSERT_EQ(f.open(file(300).c_str(), "MAPPED", &t100.t, &st), 0) << st.what();
  ASSERT_NE(f.address, nullptr);
  std::string buf(300, 'x');
  ASSERT_EQ(f.fetch_row(2, &buf[0], 0, &st), 0) << st.what();
  EXPECT_EQ(int_at(buf, 30), 2);
  ASSERT_EQ(f.fetch_seq(3, &buf[0], 0, &st), 0) << st.what();
  EXPECT_EQ(st.count, 1u);
  EXPECT_EQ(st.warn, 11032);
  EXPECT_EQ(int_at(buf, 30), 3);
  f.close(&st);
  EXPECT_EQ(f.address, nullptr);
}

TEST_F(FixReads, MappedReaderSeesRowsAppendedLater) {
  std::string path = file(200);
  dl::Fix reader;
  ASSERT_EQ(reader.open(path.c_str(), "MAPPED", &t100.t, &st), 0) << st.what();
  dl::Fix writer;
  ASSERT_EQ(writer.open(path.c_str(), "", &t100.t, &st), 0) << st.what();
  std::string row(100, 'n');
  ASSERT_EQ(writer.insert(1, row.data(), &st), 0) << st.what();
  writer.close(&st);
  std::string buf(100, 'x');
  ASSERT_EQ(reader.fetch_row(3, &buf[0], 0, &st), 0) << st.what();  // mapped again
  EXPECT_EQ(buf, row);
  reader.close(&st);
}

// ------------------------------------------------------------ locks

TEST_F(FixRows, InsertGivesRowNumbersAndLocksExactlyTheNewRows) {
  std::string path = at("l.dat");
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "CREATE SKIP_ROWS=3", &t40.t, &st), 0) << st.what();
  std::string rows;
  for (int i = 0; i < 5; ++i) rows += row40('a' + i, i);
  unsigned int ids[5] = {};
  f.bind(ids, nullptr, nullptr, nullptr, &st);
  ASSERT_EQ(f.insert(5, rows.data(), &st), 0) << st.what();
  EXPECT_EQ(st.count, 5u);
  for (unsigned int i = 0; i < 5; ++i) EXPECT_EQ(ids[i], 4 + i);
  EXPECT_EQ(f.tbl->cardinality, 5u);
  EXPECT_EQ(fs::file_size(path), 320u);
  dltest::expect_lock_map(path, dltest::lock_marks(400, 120, 320, 'W'));

  // The next append moves the lock to its own rows.
  ASSERT_EQ(f.insert(2, rows.data(), &st), 0) << st.what();
  EXPECT_EQ(ids[0], 9u);
  EXPECT_EQ(ids[1], 10u);
  dltest::expect_lock_map(path, dltest::lock_marks(440, 320, 400, 'W'));
  ASSERT_EQ(f.unlock(&st), 0);
  dltest::expect_lock_map(path, dltest::lock_marks(440, 0, 0, 'W'));

  // A read that keeps its lock holds exactly the rows read; a read with
  // lock 1 leaves none behind.
  f.bind(nullptr, nullptr, nullptr, nullptr, &st);
  char buf[80];
  ASSERT_EQ(f.fetch_row(5, buf, 2, &st), 0) << st.what();
  ASSERT_EQ(f.fetch_seq(2, buf, 2, &st), 0) << st.what();
  dltest::expect_lock_map(path, dltest::lock_marks(440, 200, 280, 'W'));
  ASSERT_EQ(f.fetch_row(4, buf, 1, &st), 0) << st.what();
  dltest::expect_lock_map(path, dltest::lock_marks(440, 0, 0, 'W'));
  ASSERT_EQ(f.close(&st), 0);
}

TEST_F(FixRows, ExclusiveOpenTakesNoByteRangeLocks) {
  std::string path = at("x.dat");
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "CREATE EXCLUSIVE", &t40.t, &st), 0) << st.what();
  std::string rows = row40('a', 1) + row40('b', 2);
  ASSERT_EQ(f.insert(2, rows.data(), &st), 0) << st.what();
  EXPECT_FALSE(f.locked_by_me);
  dltest::expect_lock_map(path, dltest::lock_marks(80, 0, 0, 'W'));
  f.close(&st);
  EXPECT_EQ(dltest::read_file(path), rows);
}

// ------------------------------------------------------------ refusals

TEST_F(FixRows, RefusedOperationsAndBadArguments) {
  std::string path = at("refuse.dat");
  {
    dl::Fix c;
    ASSERT_EQ(c.open(path.c_str(), "CREATE", &t40.t, &st), 0);
    std::string rows = row40('a', 1) + row40('b', 2);
    ASSERT_EQ(c.insert(2, rows.data(), &st), 0);
    c.close(&st);
  }
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "", &t40.t, &st), 0);
  char buf[80];
  EXPECT_EQ(f.delet(1, &st), 12126);
  EXPECT_STREQ(st.msgs[0], "Delete");
  EXPECT_EQ(f.fetch_idx(buf, 0, 0, &st), 12126);
  EXPECT_STREQ(st.msgs[0], "Fetch idx");
  EXPECT_EQ(f.prepare_idx(nullptr, nullptr, 0, &st), 12126);
  EXPECT_STREQ(st.msgs[0], "Prepare idx");
  EXPECT_EQ(f.insert(0, buf, &st), 10119);
  EXPECT_STREQ(st.buffer, "num_rows");
  EXPECT_EQ(f.fetch_seq(0, buf, 0, &st), 10119);
  EXPECT_EQ(f.fetch_row(3, buf, 0, &st), 2006);
  EXPECT_EQ(f.fetch_row(0, buf, 0, &st), 0);  // row 0 is the first row

  int32_t n = 7;
  const void* values[1] = {&n};
  EXPECT_EQ(f.update(1, nullptr, &st), 12130);
  f.bind(nullptr, nullptr, values, nullptr, &st);
  EXPECT_EQ(f.update(1, nullptr, &st), 2030);
  EXPECT_EQ(f.fetch_seq(1, buf, 0, &st), 12126);
  EXPECT_STREQ(st.buffer, "column data pointers on fetch");
  EXPECT_EQ(f.fetch_row(1, buf, 0, &st), 12126);
  EXPECT_EQ(f.insert(1, buf, &st), 12126);
  EXPECT_STREQ(st.buffer, "column data pointers on insert");
  f.close(&st);

  dl::Fix ro;
  ASSERT_EQ(ro.open(path.c_str(), "READ_ONLY", &t40.t, &st), 0);
  EXPECT_EQ(ro.insert(1, buf, &st), 11084);
  EXPECT_NE(std::string(st.buffer).find("refuse.dat"), std::string::npos) << st.buffer;
  const bool req[2] = {false, true};
  ro.bind(nullptr, nullptr, values, req, &st);
  EXPECT_EQ(ro.update(1, nullptr, &st), 11084);
  ro.close(&st);

  dl::Fix m;
  ASSERT_EQ(m.open(path.c_str(), "MAPPED", &t40.t, &st), 0) << st.what();
  EXPECT_EQ(m.insert(1, buf, &st), 12126);
  EXPECT_STREQ(st.buffer, "insert on mapped file");
  m.close(&st);
  EXPECT_EQ(fs::file_size(path), 80u);
}

TEST_F(FixRows, SizesBeyondThirtyOneBitsAreRefused) {
  std::string path = at("big.dat");
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "CREATE", &t40.t, &st), 0);
  char buf[40] = {};
  // 60,000,000 rows of 40 bytes: 2,400,000,000 bytes, which wraps as int32.
  EXPECT_EQ(f.insert(60000000u, buf, &st), 10043);
  EXPECT_EQ(st.data64[0], 2147483647);
  EXPECT_EQ(st.data64[1], 2400000000LL);
  EXPECT_STREQ(st.msgs[0], "fix write");
  EXPECT_FALSE(f.locked_by_me);
  EXPECT_EQ(f.fetch_seq(60000000u, buf, 0, &st), 10043);
  EXPECT_STREQ(st.msgs[0], "fix read");
  EXPECT_EQ(st.data64[1], 2400000000LL);
  // Exactly the limit's row count passes the check and is bounded by data.
  f.close(&st);
  EXPECT_EQ(fs::file_size(path), 0u);
}

// ------------------------------------------------------------ updates

TEST_F(FixRows, UpdateReplacesTheRequestedColumnsAndKeepsTheRowLocked) {
  std::string path = at("u.dat");
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "CREATE", &t40.t, &st), 0);
  std::string rows = row40('a', 1) + row40('b', 2) + row40('c', 3);
  ASSERT_EQ(f.insert(3, rows.data(), &st), 0);
  ASSERT_EQ(f.unlock(&st), 0);

  int32_t n = 222;
  const void* one[1] = {&n};
  const bool only_n[2] = {false, true};
  f.bind(nullptr, nullptr, one, only_n, &st);
  ASSERT_EQ(f.update(2, nullptr, &st), 0) << st.what();  // the row read from the file
  dltest::expect_lock_map(path, dltest::lock_marks(120, 40, 80, 'W'));
  std::string image = row40('z', 0);
  ASSERT_EQ(f.update(3, image.data(), &st), 0) << st.what();  // the caller's image
  dltest::expect_lock_map(path, dltest::lock_marks(120, 80, 120, 'W'));
  // The per-call arguments are the caller's again afterwards.
  EXPECT_EQ(f.data, one);
  EXPECT_EQ(f.req_cols, only_n);

  std::string name(36, 'q');
  int32_t m = 111;
  const void* both[2] = {name.data(), &m};
  const bool all[2] = {true, true};
  f.bind(nullptr, nullptr, both, all, &st);
  ASSERT_EQ(f.update(1, nullptr, &st), 0) << st.what();
  f.close(&st);
  EXPECT_EQ(dltest::read_file(path), row40('q', 111) + row40('b', 222) + row40('z', 222));
}

TEST_F(FixRows, InsertWritesUnrequestedColumnsAsPseudoNulls) {
  std::string path = at("p.dat");
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "CREATE", &t40.t, &st), 0);
  const bool only_name[2] = {true, false};
  f.bind(nullptr, nullptr, nullptr, only_name, &st);
  std::string rows = row40('a', 5) + row40('b', 6);
  ASSERT_EQ(f.insert(2, rows.data(), &st), 0) << st.what();
  f.close(&st);
  EXPECT_EQ(dltest::read_file(path), row40('a', 0) + row40('b', 0));
  EXPECT_EQ(rows, row40('a', 5) + row40('b', 6));  // the caller's rows untouched
}

TEST_F(FixRows, MappedUpdateWritesInPlaceUnlessValuesNeedConversion) {
  std::string path = at("m.dat");
  {
    dl::Fix c;
    ASSERT_EQ(c.open(path.c_str(), "CREATE", &t40.t, &st), 0);
    std::string rows = row40('a', 1) + row40('b', 2);
    ASSERT_EQ(c.insert(2, rows.data(), &st), 0);
    c.close(&st);
  }
  int32_t n = 99;
  const void* values[1] = {&n};
  const bool only_n[2] = {false, true};
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "MAPPED", &t40.t, &st), 0) << st.what();
  f.bind(nullptr, nullptr, values, only_n, &st);
  ASSERT_EQ(f.update(2, nullptr, &st), 0) << st.what();
  EXPECT_EQ(st.count, 1u);
  f.close(&st);
  std::string before = row40('a', 1) + row40('b', 99);
  EXPECT_EQ(dltest::read_file(path), before);

  // Big-endian integers and enciphered rows would be copied unconverted.
  dltest::FixTable big{{"NAME", DL_DT_CHARACTER, 36, 1}, {"N", DL_DT_INTEGER, 4, 1}};
  big.t.endian = DL_TBL_BIG_ENDIAN;
  dltest::FixTable ciph{{"NAME", DL_DT_CHARACTER, 36, 1}, {"N", DL_DT_INTEGER, 4, 1}};
  ciph.t.encryption = 1;
  ciph.t.encryption_key = 4711;
  for (dl::Tbl* t : {&big.t, &ciph.t}) {
    dl::Fix g;
    ASSERT_EQ(g.open(path.c_str(), "MAPPED", t, &st), 0) << st.what();
    g.bind(nullptr, nullptr, values, only_n, &st);
    EXPECT_EQ(g.update(1, nullptr, &st), 12126);
    EXPECT_STREQ(st.buffer, "update on mapped file");
    g.close(&st);
  }
  EXPECT_EQ(dltest::read_file(path), before);
}

// ------------------------------------------------------------ conversion

TEST_F(FixRows, BigEndianTablesConvertOnTheWayInAndOut) {
  std::string path = at("be.dat");
  dltest::FixTable big{{"NAME", DL_DT_CHARACTER, 36, 1}, {"N", DL_DT_INTEGER, 4, 1}};
  big.t.endian = DL_TBL_BIG_ENDIAN;
  std::string row = row40('a', 0x01020304);
  {
    dl::Fix f;
    ASSERT_EQ(f.open(path.c_str(), "CREATE", &big.t, &st), 0) << st.what();
    EXPECT_TRUE(f.flip_data);
    ASSERT_EQ(f.insert(1, row.data(), &st), 0) << st.what();
    f.close(&st);
  }
  EXPECT_EQ(row, row40('a', 0x01020304));  // converted through the work buffer
  std::string raw = dltest::read_file(path);
  EXPECT_EQ(raw.substr(36), std::string("\x01\x02\x03\x04", 4));
  std::string buf(40, 'x');
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "", &big.t, &st), 0);
  ASSERT_EQ(f.fetch_row(1, &buf[0], 0, &st), 0);
  EXPECT_EQ(buf, row);
  f.close(&st);
  ASSERT_EQ(f.open(path.c_str(), "NOFLIP", &big.t, &st), 0);
  ASSERT_EQ(f.fetch_row(1, &buf[0], 0, &st), 0);
  EXPECT_EQ(buf, raw);
  f.close(&st);
}

TEST_F(FixRows, EncipheredRowsAreStoredEnciphered) {
  std::string path = at("enc.dat");
  dltest::FixTable ciph{{"NAME", DL_DT_CHARACTER, 36, 1}, {"N", DL_DT_INTEGER, 4, 1}};
  ciph.t.encryption = 1;
  ciph.t.encryption_key = 4711;
  std::string rows = row40('s', 12345) + row40('t', 678);
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "CREATE", &ciph.t, &st), 0) << st.what();
  ASSERT_EQ(f.insert(2, rows.data(), &st), 0) << st.what();
  std::string raw = dltest::read_file(path);
  ASSERT_EQ(raw.size(), 80u);
  EXPECT_NE(raw, rows);
  std::string buf(80, 'x');
  ASSERT_EQ(f.seek(0, &st), 0);
  ASSERT_EQ(f.fetch_seq(2, &buf[0], 0, &st), 0) << st.what();
  EXPECT_EQ(buf, rows);
  f.close(&st);
}

class FixFlip : public FixRows {
 protected:
  dltest::FixTable mixed{{"N", DL_DT_INTEGER, 4, 1}, {"S", DL_DT_SMALLINT, 2, 1},
                         {"NAME", DL_DT_CHARACTER, 10, 1}, {"D", DL_DT_DOUBLE, 8, 1}};
  std::string make(const std::string& name, int rows, const std::string& prefix = "",
                   const std::string& tail = "") {
    std::string s = prefix;
    for (int32_t i = 0; i < rows; ++i) {
      int16_t sm = static_cast<int16_t>(i * 3);
      double d = i * 0.5;
      s.append(reinterpret_cast<const char*>(&i), 4);
      s.append(reinterpret_cast<const char*>(&sm), 2);
      s += std::string(10, static_cast<char>('A' + i % 26));
      s.append(reinterpret_cast<const char*>(&d), 8);
    }
    s += tail;
    dltest::write_file(at(name), s);
    return s;
  }
  bool leftovers() {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().string().find(".flip") != std::string::npos) return true;
    return false;
  }
};

TEST_F(FixFlip, TwoFlipsRestoreTheFileByteForByte) {
  std::string before = make("f.dat", 250);
  chmod(at("f.dat").c_str(), 0640);
  ASSERT_EQ(dl::Fix::flip(at("f.dat").c_str(), "", &mixed.t, &st), 0) << st.what();
  EXPECT_EQ(st.count, 250u);
  EXPECT_EQ(st.warn, 0);
  std::string once = dltest::read_file(at("f.dat"));
  ASSERT_EQ(once.size(), before.size());
  // Row 2 (N = 1, S = 3): each value reversed, the characters untouched.
  EXPECT_EQ(once.substr(24, 4), std::string("\0\0\0\x01", 4));
  EXPECT_EQ(once.substr(28, 2), std::string("\0\x03", 2));
  EXPECT_EQ(once.substr(30, 10), before.substr(30, 10));
  EXPECT_EQ(dltest::mode_of(at("f.dat")), 0640u);
  EXPECT_FALSE(leftovers());
  ASSERT_EQ(dl::Fix::flip(at("f.dat").c_str(), "", &mixed.t, &st), 0) << st.what();
  EXPECT_EQ(st.count, 250u);
  EXPECT_EQ(dltest::read_file(at("f.dat")), before);
}

TEST_F(FixFlip, AllCharacterTableIsLeftAlone) {
  dltest::FixTable chars{{"A", DL_DT_CHARACTER, 10, 1}, {"B", DL_DT_CHARACTER, 14, 1}};
  dltest::write_file(at("c.dat"), std::string(24 * 50, 'k'));
  struct stat sb1;
  ASSERT_EQ(stat(at("c.dat").c_str(), &sb1), 0);
  ASSERT_EQ(dl::Fix::flip(at("c.dat").c_str(), "", &chars.t, &st), 0) << st.what();
  EXPECT_EQ(st.warn, 10129);
  struct stat sb2;
  ASSERT_EQ(stat(at("c.dat").c_str(), &sb2), 0);
  EXPECT_EQ(sb1.st_ino, sb2.st_ino);
  EXPECT_EQ(dltest::read_file(at("c.dat")), std::string(24 * 50, 'k'));
}

TEST_F(FixFlip, SkippedRowsAndATrailingFragmentStayAsTheyAre) {
  std::string prefix(48, 'z');  // two skipped rows of 24 bytes
  std::string before = make("s.dat", 3, prefix, "TAIL123");
  ASSERT_EQ(dl::Fix::flip(at("s.dat").c_str(), "SKIP_ROWS=2", &mixed.t, &st), 0) << st.what();
  EXPECT_EQ(st.count, 3u);
  std::string after = dltest::read_file(at("s.dat"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 48), prefix);
  EXPECT_EQ(after.substr(after.size() - 7), "TAIL123");
  EXPECT_EQ(after.substr(48 + 24 * 2, 4), std::string("\0\0\0\x02", 4));
  ASSERT_EQ(dl::Fix::flip(at("s.dat").c_str(), "SKIP_ROWS=2", &mixed.t, &st), 0);
  EXPECT_EQ(dltest::read_file(at("s.dat")), before);
}

TEST_F(FixFlip, FailuresLeaveTheOriginal) {
  std::string before = make("one.dat", 5);
  make("two.dat", 5);
  std::string set = at("one.dat") + "," + at("two.dat");
  EXPECT_EQ(dl::Fix::flip(set.c_str(), "", &mixed.t, &st), 12126);
  EXPECT_STREQ(st.buffer, "flip of a file set");
  EXPECT_EQ(dl::Fix::flip(at("none.dat").c_str(), "", &mixed.t, &st), 10117);
  dltest::FixTable varying{{"V", DL_DT_VARCHAR, 20, 1}};
  EXPECT_EQ(dl::Fix::flip(at("one.dat").c_str(), "", &varying.t, &st), 12039);
  EXPECT_EQ(dltest::read_file(at("one.dat")), before);
  EXPECT_FALSE(leftovers());
}

// ------------------------------------------------------------ two appenders

uint32_t row_checksum(const unsigned char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

TEST_F(FixRows, TwoProcessesAppendWithoutLosingRows) {
  // WRITER, SEQ, PAYLOAD and a checksum of the 56 bytes before it.
  dltest::FixTable t{{"WRITER", DL_DT_INTEGER, 4, 1}, {"SEQ", DL_DT_INTEGER, 4, 1},
                     {"PAYLOAD", DL_DT_CHARACTER, 48, 1}, {"CK", DL_DT_UNSIGNED_INTEGER, 4, 1}};
  const int kRows = 10000;
  const size_t reclen = 60;
  std::string path = at("two.dat");
  {
    dl::Fix f;
    ASSERT_EQ(f.open(path.c_str(), "CREATE", &t.t, &st), 0) << st.what();
    f.close(&st);
  }
  auto writer = [&](int32_t who) {
    dl::Status s(0);
    dl::Fix f;
    if (f.open(path.c_str(), "", &t.t, &s)) _exit(2);
    unsigned char rows[3 * 60];
    for (int32_t seq = 0; seq < kRows;) {
      int n = 1 + seq % 3;
      if (seq + n > kRows) n = kRows - seq;
      for (int i = 0; i < n; ++i) {
        unsigned char* p = rows + i * reclen;
        int32_t q = seq + i;
        std::memcpy(p, &who, 4);
        std::memcpy(p + 4, &q, 4);
        for (int k = 0; k < 48; ++k) p[8 + k] = static_cast<unsigned char>('a' + (q + k + who) % 26);
        uint32_t ck = row_checksum(p, 56);
        std::memcpy(p + 56, &ck, 4);
      }
      if (f.insert(static_cast<unsigned int>(n), rows, &s)) _exit(3);
      seq += n;
    }
    _exit(f.close(&s) ? 4 : 0);
  };
  pid_t pids[2];
  for (int32_t w = 0; w < 2; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) writer(w + 1);
  }
  for (pid_t p : pids) {
    int ws = 0;
    ASSERT_EQ(waitpid(p, &ws, 0), p);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  }
  std::string data = dltest::read_file(path);
  ASSERT_EQ(data.size(), 2 * kRows * reclen);
  int32_t next[3] = {0, 0, 0};
  for (size_t r = 0; r < 2 * kRows; ++r) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + r * reclen;
    uint32_t ck;
    std::memcpy(&ck, p + 56, 4);
    ASSERT_EQ(ck, row_checksum(p, 56)) << "row " << r + 1;
    int32_t who, seq;
    std::memcpy(&who, p, 4);
    std::memcpy(&seq, p + 4, 4);
    ASSERT_TRUE(who == 1 || who == 2) << "row " << r + 1;
    ASSERT_EQ(seq, next[who]) << "row " << r + 1;  // each writer's rows in order
    ++next[who];
  }
  EXPECT_EQ(next[1], kRows);
  EXPECT_EQ(next[2], kRows);
}

}  // namespace
