// Checksums, hashes, Base64, swapping and byte rotation; SQL identifier and
// setting texts; statement messages; environment file names.

#include "dlutil.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dlmsg.h"

namespace {

// ---------------------------------------------------------------------------
// Checksums and hashes.

TEST(Checksum, KnownValues) {
  struct Case {
    std::string bytes;
    unsigned int sum;
  } cases[] = {
      {"a", 388u},
      {"abc", 118350u},
      {"ABC", 794297896u},
      {"hello world", 2652340096u},
      {"\xff", 8356350u},                       // bytes are unsigned
      {std::string("\x80\x7f", 2), 4309630u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dl_bin_checksum(c.bytes.data(), c.bytes.size()), c.sum) << c.bytes;
    EXPECT_EQ(dl_checksum(c.bytes.c_str()), c.sum) << c.bytes;
  }
}

TEST(Checksum, NullAndEmptyInputsGiveZero) {
  EXPECT_EQ(dl_checksum(nullptr), 0u);
  EXPECT_EQ(dl_checksum(""), 0u);
  EXPECT_EQ(dl_bin_checksum(nullptr, 5), 0u);
  EXPECT_EQ(dl_bin_checksum("abc", 0), 0u);
}

TEST(Checksum, TextStopsAtItsTerminator) {
  EXPECT_EQ(dl_checksum("ab\0cd"), dl_checksum("ab"));
  EXPECT_NE(dl_bin_checksum("ab\0cd", 5), dl_checksum("ab"));
}

TEST(Checksum, RunningChecksumOverPiecesEqualsChecksumOfWhole) {
  const std::string text = "The quick brown fox \xE9\xFF\x01 jumps";
  const unsigned int whole = dl_bin_checksum(text.data(), text.size());
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    unsigned int c = dl_bin_checksum(text.data(), cut);
    dl_add_bin_checksum(&c, text.data() + cut, text.size() - cut);
    EXPECT_EQ(c, whole) << "cut at " << cut;
  }
  unsigned int c = dl_checksum("ab");
  dl_add_bin_checksum(&c, "c", 1);
  EXPECT_EQ(c, dl_checksum("abc"));
}

TEST(Checksum, AddingNothingLeavesTheRunningValue) {
  unsigned int c = 1234;
  dl_add_bin_checksum(&c, nullptr, 3);
  dl_add_bin_checksum(&c, "x", 0);
  EXPECT_EQ(c, 1234u);
  dl_add_bin_checksum(nullptr, "x", 1);  // no crash
}

TEST(Hash, IsChecksumModuloCapacity) {
  unsigned int sum = 0;
  EXPECT_EQ(dl_hash("abc", 199, &sum), 144u);
  EXPECT_EQ(sum, 118350u);
  EXPECT_EQ(dl_hash("abc", 199, nullptr), 144u);
  EXPECT_EQ(dl_bin_hash("abc", 3, 199, &sum), 144u);
  EXPECT_EQ(dl_hash("hello world", 32, nullptr), 2652340096u % 32);
}

TEST(Hash, EmptyOrNullTextGivesZeroAndChecksumZero) {
  unsigned int sum = 77;
  EXPECT_EQ(dl_hash("", 199, &sum), 0u);
  EXPECT_EQ(sum, 0u);
  sum = 77;
  EXPECT_EQ(dl_hash(nullptr, 199, &sum), 0u);
  EXPECT_EQ(sum, 0u);
  sum = 77;
  EXPECT_EQ(dl_bin_hash(nullptr, 4, 199, &sum), 0u);
  EXPECT_EQ(sum, 0u);
}

TEST(Hash, ZeroCapacityGivesHashZeroInsteadOfDividingByZero) {
  unsigned int sum = 0;
  EXPECT_EQ(dl_hash("abc", 0, &sum), 0u);
  EXPECT_EQ(sum, 118350u);
  EXPECT_EQ(dl_ihash("abc", 0, &sum), 0u);
  EXPECT_EQ(dl_bin_hash("abc", 3, 0, &sum), 0u);
}

TEST(Hash, CaseInsensitiveHashEqualsHashOfUpperCase) {
  unsigned int sum = 0;
  EXPECT_EQ(dl_ihash("abc", 199, &sum), dl_hash("ABC", 199, nullptr));
  EXPECT_EQ(sum, 794297896u);
  for (const char* t : {"Dl_mem_mtx", "kt", "MiXeD CaSe 123"}) {
    std::string upper(t);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(dl_ihash(t, 499, nullptr), dl_hash(upper.c_str(), 499, nullptr)) << t;
  }
  EXPECT_NE(dl_hash("abc", 499, nullptr), dl_hash("ABC", 499, nullptr));
}

// ---------------------------------------------------------------------------
// Base64.

struct Coded {
  int rc;
  std::string text;
  dl::Status st{0};
};

Coded encode(const std::string& in, int maxsize = 1024) {
  Coded r;
  std::vector<char> out(static_cast<size_t>(maxsize) + 1, '\x7f');
  int n = -1;
  r.rc = dl_base64_encode(in.data(), static_cast<int>(in.size()), &r.st, maxsize, out.data(), &n);
  r.text.assign(out.data(), n < 0 ? 0 : static_cast<size_t>(n));
  return r;
}

Coded decode(const std::string& in, int maxsize = 1024) {
  Coded r;
  std::vector<char> out(static_cast<size_t>(maxsize) + 1, '\x7f');
  int n = -1;
  r.rc = dl_base64_decode(in.data(), static_cast<int>(in.size()), &r.st, maxsize, out.data(), &n);
  r.text.assign(out.data(), n < 0 ? 0 : static_cast<size_t>(n));
  return r;
}

TEST(Base64, EncodesTheStandardVectors) {
  const char* vectors[][2] = {
      {"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},     {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},     {"a", "YQ=="},
  };
  for (auto& v : vectors) {
    Coded e = encode(v[0]);
    EXPECT_EQ(e.rc, 0) << v[0];
    EXPECT_EQ(e.text, v[1]) << v[0];
    Coded d = decode(v[1]);
    EXPECT_EQ(d.rc, 0) << v[1];
    EXPECT_EQ(d.text, v[0]) << v[1];
  }
  Coded e = encode(std::string("\xfb\xff\xbf", 3));  // the last two alphabet characters
  EXPECT_EQ(e.text, "+/+/");
}

TEST(Base64, SizeZeroMeansTheTextLengthAndEmptyGivesNothing) {
  char out[16];
  int n = -1;
  dl::Status st(0);
  EXPECT_EQ(dl_base64_encode("abc", 0, &st, sizeof out, out, &n), 0);
  EXPECT_EQ(std::string(out, n), "YWJj");
  n = -1;
  EXPECT_EQ(dl_base64_decode("YWJj", 0, &st, sizeof out, out, &n), 0);
  EXPECT_EQ(std::string(out, n), "abc");
  n = -1;
  EXPECT_EQ(dl_base64_encode("", 0, &st, sizeof out, out, &n), 0);
  EXPECT_EQ(n, 0);
  n = -1;
  EXPECT_EQ(dl_base64_decode("", 0, &st, sizeof out, out, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(st.error, 0);
}

TEST(Base64, RoundTripsEveryLengthPaddedAndUnpadded) {
  std::mt19937 rng(42);
  for (int len = 0; len <= 100; ++len) {
    std::string in(static_cast<size_t>(len), '\0');
    for (char& ch : in) ch = static_cast<char>(rng() & 0xFF);
    if (len > 2) in[1] = '\0';  // embedded zero bytes travel too
    Coded e = encode(in);
    ASSERT_EQ(e.rc, 0) << len;
    ASSERT_EQ(e.text.size(), static_cast<size_t>((len + 2) / 3 * 4)) << len;
    Coded d = decode(e.text);
    ASSERT_EQ(d.rc, 0) << len;
    EXPECT_EQ(d.text, in) << len;
    std::string unpadded = e.text.substr(0, e.text.find('='));
    Coded u = decode(unpadded);
    ASSERT_EQ(u.rc, 0) << len;
    EXPECT_EQ(u.text, in) << "unpadded, length " << len;
  }
}

TEST(Base64, UnpaddedLastGroupDecodesToItsWholeBytes) {
  EXPECT_EQ(decode("YQ").text, "a");
  EXPECT_EQ(decode("YWI").text, "ab");
  EXPECT_EQ(decode("YQ=").text, "a");
  EXPECT_EQ(decode("YQ==").text, "a");
  EXPECT_EQ(decode("YWJjYQ").text, "abca");
}

TEST(Base64, DecodingSkipsLineBreaksAndCharactersOutsideTheAlphabet) {
  EXPECT_EQ(decode("Zm9v\nYmFy\r\n").text, "foobar");
  EXPECT_EQ(decode(" Zm 9v\tYm-Fy*").text, "foobar");
  EXPECT_EQ(decode("\n\n").text, "");
  EXPECT_EQ(decode("\n\n").rc, 0);
}

TEST(Base64, ConcatenatedPaddedGroupsDecodeOneAfterTheOther) {
  EXPECT_EQ(decode("YQ==YQ==").text, "aa");
}

TEST(Base64, MalformedTextIsRefused) {
  for (const char* bad : {"Y", "YWJjY", "=AAA", "A=AA", "YQ=A", "==", "YWJj=", "Y\n"}) {
    Coded d = decode(bad);
    EXPECT_EQ(d.rc, DL_BASE64_INVALID) << bad;
    EXPECT_EQ(d.st.error, DL_BASE64_INVALID) << bad;
    EXPECT_NE(std::strstr(d.st.location, "dl_base64_decode"), nullptr) << d.st.location;
    EXPECT_EQ(d.text, "") << bad;
  }
}

TEST(Base64, MalformedTextHasItsMessage) {
  // In a child: the catalogue stays loaded until the process exits.
  EXPECT_EXIT(
      {
        Coded d = decode("YQ=A");
        char text[512];
        dl_get_msg(d.st.error, sizeof text, text, &d.st);
        _exit(std::strstr(text, "Invalid Base64 text") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Base64, EncodeWritesOnlyWholeGroupsThatFitAndReportsTheLengthNeeded) {
  Coded e = encode("a", 3);
  EXPECT_EQ(e.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(e.st.error, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(e.st.info, 4);
  EXPECT_EQ(e.text, "");
  e = encode("foobar", 7);
  EXPECT_EQ(e.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(e.st.info, 8);
  EXPECT_EQ(e.text, "Zm9v");
  e = encode("foobar", 8);
  EXPECT_EQ(e.rc, 0);
  EXPECT_EQ(e.text, "Zm9vYmFy");
}

TEST(Base64, DecodeWritesTheBytesThatFitAndReportsTheLengthNeeded) {
  Coded d = decode("Zm9vYmFy", 4);
  EXPECT_EQ(d.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(d.st.info, 6);
  EXPECT_EQ(d.text, "foob");
  d = decode("Zm9vYmE", 5);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.text, "fooba");
  d = decode("YQ==", 0);
  EXPECT_EQ(d.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(d.st.info, 1);
}

TEST(Base64, TargetMayOverlapSource) {
  char buf[32] = "foobar";
  int n = 0;
  dl::Status st(0);
  ASSERT_EQ(dl_base64_encode(buf, 6, &st, sizeof buf, buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "Zm9vYmFy");
  ASSERT_EQ(dl_base64_decode(buf, n, &st, sizeof buf, buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "foobar");
}

TEST(Base64, MissingArgumentsAreReported) {
  char out[8];
  int n = 0;
  dl::Status st(0);
  EXPECT_EQ(dl_base64_encode("abc", 3, &st, 8, out, nullptr), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "target_size");
  st.init();
  EXPECT_EQ(dl_base64_decode(nullptr, 4, &st, 8, out, &n), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "source");
  st.init();
  EXPECT_EQ(dl_base64_encode("abc", 3, &st, 8, nullptr, &n), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "target");
  st.init();
  EXPECT_EQ(dl_base64_encode("abc", -1, &st, 8, out, &n), DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.buffer, "size");
  // Without a status the message number is still returned.
  EXPECT_EQ(dl_base64_encode("abc", 3, nullptr, 1, out, &n), DL_BUFFER_TOO_SMALL);
}

// ---------------------------------------------------------------------------
// Swapping and byte rotation.

TEST(Swap, ExchangesAlignedAndUnalignedAreas) {
  alignas(8) unsigned char a[33], b[33];
  for (size_t len : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{16}, size_t{31}}) {
    for (size_t offset : {size_t{0}, size_t{1}}) {
      for (int i = 0; i < 33; ++i) {
        a[i] = static_cast<unsigned char>(i);
        b[i] = static_cast<unsigned char>(100 + i);
      }
      dl_swap(a + offset, b + offset, len);
      for (size_t i = 0; i < 33; ++i) {
        bool inside = i >= offset && i < offset + len;
        EXPECT_EQ(a[i], inside ? 100 + i : i) << len << "/" << offset << "/" << i;
        EXPECT_EQ(b[i], inside ? i : 100 + i) << len << "/" << offset << "/" << i;
      }
    }
  }
}

TEST(Rotate, EachByteRotatesByTheLengthModuloEight) {
  unsigned char buf[3] = {0x81, 0x01, 0xF0};
  dl_cslb(buf, 3);  // three bytes, each rotated left by 3
  EXPECT_EQ(buf[0], 0x0C);
  EXPECT_EQ(buf[1], 0x08);
  EXPECT_EQ(buf[2], 0x87);
  dl_csrb(buf, 3);
  EXPECT_EQ(buf[0], 0x81);
  EXPECT_EQ(buf[1], 0x01);
  EXPECT_EQ(buf[2], 0xF0);
  unsigned char nine[9] = {0x81, 0x40, 0, 0, 0, 0, 0, 0, 0x03};
  dl_csrb(nine, 9);  // right by 1
  EXPECT_EQ(nine[0], 0xC0);
  EXPECT_EQ(nine[1], 0x20);
  EXPECT_EQ(nine[8], 0x81);
}

TEST(Rotate, CountOfEightOrLengthBelowOneLeavesBytesAlone) {
  unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 0x80};
  unsigned char copy[8];
  std::memcpy(copy, buf, 8);
  dl_cslb(buf, 8);
  EXPECT_EQ(std::memcmp(buf, copy, 8), 0);
  dl_csrb(buf, 0);
  dl_cslb(buf, -3);
  dl_cslb(nullptr, 4);
  EXPECT_EQ(std::memcmp(buf, copy, 8), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// SQL identifiers.

namespace {

std::string fmt_identifier(const char* id) {
  char buf[256];
  int n = dl_fmt_identifier(buf, id);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf))) << id;
  return buf;
}

}  // namespace

TEST(SqlIdentifiers, QuotesOnlyWhereNeeded) {
  struct Case {
    const char* id;
    bool quotes;
  } cases[] = {
      {"NAME", false}, {"$X_1", false}, {"", false},  {"a9_b", false},
      {"1A", true},    {"_A", true},    {"A-B", true}, {"A B", true}, {"a\"b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dl_identifier_needs_quotes(c.id), c.quotes) << c.id;
    std::string expected = c.quotes ? std::string("\"") + c.id + "\"" : c.id;
    if (std::strcmp(c.id, "a\"b") != 0) {
      EXPECT_EQ(fmt_identifier(c.id), expected);
    }
  }
}

TEST(SqlIdentifiers, EmbeddedDoubleQuotesAreDoubled) {
  EXPECT_EQ(fmt_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(fmt_identifier("\"x\" OR 1=1 --"), "\"\"\"x\"\" OR 1=1 --\"");
}

TEST(SqlIdentifiers, SpecsLeaveOutEmptyParts) {
  char buf[256];
  EXPECT_EQ(dl_fmt_tbl_spec(buf, "", "T"), 1);
  EXPECT_STREQ(buf, "T");
  dl_fmt_tbl_spec(buf, "my db", "T");
  EXPECT_STREQ(buf, "\"my db\".T");
  dl_fmt_col_spec(buf, "T", "c-1");
  EXPECT_STREQ(buf, "T.\"c-1\"");
  EXPECT_EQ(dl_fmt_idx_spec(buf, "o", "t", "i"), 6);
  EXPECT_STREQ(buf, "(o)t.i");
  dl_fmt_idx_spec(buf, "", "", "i");
  EXPECT_STREQ(buf, "i");
}

TEST(SqlIdentifiers, FixIdentifierUpperCasesReplacesQuotesAndCutsAt64) {
  std::string name = "ab'cd\"" + std::string(64, 'x');
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  dl_fix_identifier(buf.data());
  EXPECT_EQ(std::string(buf.data()), "AB_CD_" + std::string(58, 'X'));
}

// ---------------------------------------------------------------------------
// Unique column names.

namespace {

// Names in buffers of exactly `size` bytes each, so that a write past a
// buffer is caught by the address sanitizer.
struct NameList {
  std::vector<std::unique_ptr<char[]>> bufs;
  std::vector<char*> ptrs;
  NameList(std::initializer_list<std::string> names, size_t size) {
    for (const std::string& n : names) add(n, size);
  }
  void add(const std::string& n, size_t size) {
    bufs.emplace_back(new char[size]);
    std::memset(bufs.back().get(), 0, size);
    std::memcpy(bufs.back().get(), n.c_str(), n.size() + 1);
    ptrs.push_back(bufs.back().get());
  }
  std::vector<std::string> fix(size_t size) {
    dl_fix_dup_columns(ptrs.data(), static_cast<int>(ptrs.size()), size);
    return std::vector<std::string>(ptrs.begin(), ptrs.end());
  }
};

}  // namespace

TEST(FixDupColumns, NumbersEqualNamesAndNamesThatBeginWithThem) {
  struct Case {
    std::initializer_list<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"A", "A", "A"}, {"A1", "A2", "A3"}},
      {{"A", "A", "AB"}, {"A1", "A2", "A3"}},
      {{"B", "C"}, {"B", "C"}},
      {{"A1", "A", "A"}, {"A1", "A2", "A3"}},  // 1 is taken by the first name
      {{"X", "X2", "X", "Y"}, {"X1", "X2", "X3", "Y"}},  // X2 begins with X
  };
  for (const Case& c : cases) {
    NameList l(c.in, 32);
    EXPECT_EQ(l.fix(32), c.out);
  }
}

TEST(FixDupColumns, TenEqualNamesGetTwoDigits) {
  NameList l({}, 32);
  for (int i = 0; i < 10; ++i) l.add("A", 32);
  std::vector<std::string> out = l.fix(32);
  EXPECT_EQ(out.front(), "A01");
  EXPECT_EQ(out.back(), "A10");
}

TEST(FixDupColumns, DigitsCoverEveryRenumberedNameNotJustTheEqualOnes) {
  // One equal name, but eleven names begin with A: the numbers run to 11.
  NameList l({"A", "A", "AB", "AC", "AD", "AE", "AF", "AG", "AH", "AI", "AJ"}, 4);
  std::vector<std::string> out = l.fix(4);
  EXPECT_EQ(out.front(), "A01");
  EXPECT_EQ(out.back(), "A11");
  EXPECT_EQ(std::set<std::string>(out.begin(), out.end()).size(), out.size());
}

TEST(FixDupColumns, NamesAtTheBufferSizeAreCutNeverOverrun) {
  NameList l({}, 4);
  for (int i = 0; i < 12; ++i) l.add("ABC", 4);
  std::vector<std::string> out = l.fix(4);
  std::set<std::string> unique(out.begin(), out.end());
  EXPECT_EQ(unique.size(), out.size());
  for (const std::string& n : out) EXPECT_LE(n.size(), 3u) << n;
  EXPECT_EQ(out[0], "A01");
  EXPECT_EQ(out[11], "A12");
}

TEST(FixDupColumns, MixedListsEndUnique) {
  std::initializer_list<std::string> lists[] = {
      {"A1", "A", "A", "A2", "A"},
      {"C", "C1", "C01", "C", "C", "C"},
      {"N", "N", "N", "N", "N", "N", "N", "N", "N", "N1", "N"},
      {"ID", "ID", "ID1", "ID1", "ID2"},
  };
  for (auto names : lists) {
    NameList l(names, 8);
    std::vector<std::string> out = l.fix(8);
    EXPECT_EQ(std::set<std::string>(out.begin(), out.end()).size(), out.size());
  }
}

// ---------------------------------------------------------------------------
// SQL dialect, escape and qualify-mode settings.

TEST(SqlSettings, DialectWordsGiveTheirBits) {
  struct Case {
    const char* words;
    int bits;
  } cases[] = {
      {"", 0x01},        {"ORA SQL", 0x0D},         {"ODBC", 0x11},
      {"VORQUAL_PLUS", 0x1D}, {"vorqual, oracle", 0x05}, {"SQLSERVER", 0x09},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    int bits = -1;
    EXPECT_EQ(dl_sql_syntax_value(&bits, c.words, &st), 0) << c.words;
    EXPECT_EQ(bits, c.bits) << c.words;
  }
}

TEST(SqlSettings, RefusedDialectWordsLeaveTheSettingAlone) {
  for (const char* words : {"VORQUAL VORQUAL_PLUS", "FOO", "OR"}) {
    dl::Status st(0);
    int bits = 7;
    EXPECT_EQ(dl_sql_syntax_value(&bits, words, &st), DL_OPT_BAD_SYNTAX) << words;
    EXPECT_EQ(bits, 7);
    EXPECT_STREQ(st.msgs[0], "SQL_SYNTAX");
  }
}

TEST(SqlSettings, DialectBitsGiveTheirWords) {
  struct Case {
    int bits;
    const char* words;
  } cases[] = {
      {0x1D, "VORQUAL_PLUS"}, {0x03, "VORQUAL_PLUS"}, {0x1C, "VORQUAL_PLUS"},
      {0x05, "VORQUAL,ORACLE"}, {0x19, "VORQUAL,SQLSERVER,ODBC"}, {0x01, "VORQUAL"},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    char buf[64];
    EXPECT_EQ(dl_sql_syntax_string(c.bits, buf, sizeof buf, &st), 0);
    EXPECT_STREQ(buf, c.words);
  }
}

TEST(SqlSettings, DialectWordsThatDoNotFitWriteNothingAndGiveTheSizeNeeded) {
  dl::Status st(0);
  char buf[22];
  std::strcpy(buf, "old");
  EXPECT_EQ(dl_sql_syntax_string(0x19, buf, sizeof buf, &st), DL_SQL_SYNTAX_NO_ROOM);
  EXPECT_EQ(st.info, 23);
  EXPECT_STREQ(buf, "old");
}

TEST(SqlSettings, EscapeSetting) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"\\", 92}, {"disabled", 0}, {"DISABLED", 0}, {"", 0}, {"\xe9", -23}};
  for (const Case& c : cases) {
    dl::Status st(0);
    int v = 5;
    EXPECT_EQ(dl_sql_escape_value(&v, c.text, &st), 0);
    EXPECT_EQ(v, c.value) << c.text;
  }
  dl::Status st(0);
  int v = 5;
  EXPECT_EQ(dl_sql_escape_value(&v, "ab", &st), DL_OPT_BAD_SYNTAX);
  EXPECT_EQ(v, 5);
  EXPECT_STREQ(st.msgs[0], "SQL_ESCAPE");
  EXPECT_STREQ(st.msgs[1], "ab");
}

TEST(SqlSettings, QualifyModes) {
  struct Case {
    const char* text;
    int mode;
  } cases[] = {{nullptr, 1}, {"", 1}, {"default", 1}, {"Parser", 1}, {"qvlfind", 2}, {"VK_FIND", 3}};
  for (const Case& c : cases) {
    dl::Status st(0);
    int m = 0;
    EXPECT_EQ(dl_qualify_mode_value(&m, c.text, &st), 0);
    EXPECT_EQ(m, c.mode);
    EXPECT_STREQ(dl_qualify_mode_string(m), c.mode == 1 ? "PARSER" : c.mode == 2 ? "QVLFIND" : "VK_FIND");
  }
  dl::Status st(0);
  int m = 2;
  EXPECT_EQ(dl_qualify_mode_value(&m, "FAST", &st), DL_OPT_BAD_SYNTAX);
  EXPECT_EQ(m, 2);
  EXPECT_STREQ(st.msgs[0], "QUALIFY_MODE");
  EXPECT_STREQ(dl_qualify_mode_string(0), "UNKNOWN");
}

// ---------------------------------------------------------------------------
// Optimisation settings.

TEST(Optimization, WordsGiveTheirMask) {
  struct Case {
    const char* words;
    unsigned long mask;
  } cases[] = {
      {"", 0},
      {"QUAL", 0x50},
      {"NO_LINK ROLLUP", 0x4802000},
      {"$NOASK ASKQUAL MDKQUAL $VERIFY", 0x2AA91},
      {"ALL ROLLUP", 0x155555554},
      {"NO_QVL SORTMERGE", 0x122A2AAA0},
      {"DEFAULT NO_DISTINCT_KEY", 0x165655554},
      {"QUAL NO_MDKQUAL", 0x50},
      {"$NOASK $NOMDK", DL_OPTIM_NO_QVL_MASK},
      {"none", 0x2AAAAAAA8},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    unsigned long mask = 0x77;
    EXPECT_EQ(dl_optimization_value(&mask, c.words, &st), 0) << c.words << ": " << st.msgs[1];
    EXPECT_EQ(mask, c.mask) << c.words;
  }
}

TEST(Optimization, ContradictionsFailAndStoreZero) {
  struct Case {
    const char* words;
    int error;
    const char* what;
  } cases[] = {
      {"ALL NO_ROLLUP", DL_OPT_GROUP_CONFLICT, "ALL/NO_x"},
      {"ALL $VERIFY", DL_OPT_GROUP_CONFLICT, "ALL/NO_x"},
      {"NO_QVL MDKQUAL", DL_OPT_GROUP_CONFLICT, "NO_QVL/some optimization"},
      {"NONE HDC", DL_OPT_GROUP_CONFLICT, "NONE/some optimization"},
      {"DEFAULT DISTINCT_KEY", DL_OPT_GROUP_CONFLICT, "DEFAULT/mismatch"},
      {"DEFAULT UNRESTRICTEDQUAL", DL_OPT_GROUP_CONFLICT, "DEFAULT/mismatch"},
      {"DEFAULT NO_IDXRETRIEVAL", DL_OPT_GROUP_CONFLICT, "DEFAULT/mismatch"},
      {"MDKQUAL NO_MDKQUAL", DL_OPT_BAD_SYNTAX, "NO_MDKQUAL"},
      {"ALL NONE", DL_OPT_BAD_SYNTAX, nullptr},
      {"BOGUS", DL_OPT_BAD_SYNTAX, "BOGUS"},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    unsigned long mask = 0x77;
    EXPECT_EQ(dl_optimization_value(&mask, c.words, &st), c.error) << c.words;
    EXPECT_EQ(mask, 0u) << c.words;
    EXPECT_STREQ(st.msgs[0], "OPTIMIZATION");
    if (c.what) {
      EXPECT_STREQ(st.msgs[1], c.what) << c.words;
    }
  }
}

TEST(Optimization, MaskGivesItsWords) {
  struct Case {
    unsigned long mask;
    const char* words;
  } cases[] = {
      {0x50, "QUAL"},
      {0x90, "MDKQUAL, NO_ASKQUAL"},
      {0x22A2AAA0,
       "NO_QUAL, NO_LINK, NO_DISTINCT_KEY, NO_ORDERBY, NO_AGGREGATION, NO_IDXRETRIEVAL, "
       "NO_STARSCHEMA, NO_CACHEQUAL, NO_UNRESTRICTEDQUAL"},
      {0x155555554, "ALL"},
      {0x2AAAAAAA8, "NONE"},
      {0x165655554, "DEFAULT"},
      {0x166A6AAA4, "NO_QVL"},
      {0, ""},
      {0x300000003, "$VERIFY, $NO_VERIFY, SORTMERGE, NO_SORTMERGE"},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    char buf[512];
    EXPECT_EQ(dl_optimization_string(c.mask, buf, sizeof buf, &st), 0);
    EXPECT_STREQ(buf, c.words);
  }
}

TEST(Optimization, WrittenWordsReadBackAsTheSameMask) {
  for (unsigned long mask : {0x90UL, 0x22A2AAA0UL, 0x4802000UL, 0x2AA91UL, 0x1A0A0005UL}) {
    dl::Status st(0);
    char buf[512];
    ASSERT_EQ(dl_optimization_string(mask, buf, sizeof buf, &st), 0);
    unsigned long back = 0;
    EXPECT_EQ(dl_optimization_value(&back, buf, &st), 0) << buf;
    EXPECT_EQ(back, mask) << buf;
  }
}

TEST(Optimization, WordsThatDoNotFitKeepWhatWasWrittenAndGiveTheSizeNeeded) {
  dl::Status st(0);
  char buf[10];
  EXPECT_EQ(dl_optimization_string(0x90, buf, sizeof buf, &st), DL_OPTIM_NO_ROOM);
  EXPECT_EQ(st.info, 20);  // "MDKQUAL, NO_ASKQUAL" and its terminator
  EXPECT_STREQ(buf, "MDKQUAL");
  EXPECT_EQ(dl_optimization_string(DL_OPTIM_DEFAULT_MASK, buf, 5, &st), DL_OPTIM_NO_ROOM);
  EXPECT_EQ(st.info, 8);
  EXPECT_EQ(dl_optimization_string(0x90, nullptr, 0, &st), 0);
}

TEST(Optimization, RequiredWords) {
  dl::Status st(0);
  int mask = -1;
  EXPECT_EQ(dl_required_opt_value(&mask, "NO_SEQUENTIAL_SCAN NO_XREF_FILE", &st), 0);
  EXPECT_EQ(mask, 0x210);
  char buf[128];
  EXPECT_EQ(dl_required_opt_string(0x210, buf, sizeof buf, &st), 0);
  EXPECT_STREQ(buf, "NO_XREF_FILES, NO_SEQUENTIAL_SCANS");
  EXPECT_EQ(dl_required_opt_string(0, buf, sizeof buf, &st), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(dl_required_opt_value(&mask, "NONE", &st), 0);
  EXPECT_EQ(mask, 0);

  dl::Status bad(0);
  mask = 9;
  EXPECT_EQ(dl_required_opt_value(&mask, "NONE NO_CARTESIAN_PRODUCTS", &bad), DL_OPT_GROUP_CONFLICT);
  EXPECT_EQ(mask, 0);
  EXPECT_STREQ(bad.msgs[0], "REQUIRED_OPTIMIZATION");
  EXPECT_STREQ(bad.msgs[1], "NONE/some optimization");
  dl::Status bad2(0);
  EXPECT_EQ(dl_required_opt_value(&mask, "NO_CARTESIAN", &bad2), DL_OPT_BAD_SYNTAX);
  dl::Status small(0);
  EXPECT_EQ(dl_required_opt_string(0x210, buf, 16, &small), DL_OPTIM_NO_ROOM);
  EXPECT_EQ(small.info, 35);
  EXPECT_STREQ(buf, "NO_XREF_FILES");
}

TEST(Optimization, MergingReplacesOnlyTheSwitchesGiven) {
  unsigned long set = 0x20 | 0x4;
  dl_apply_optimization(0x10, &set);
  EXPECT_EQ(set, 0x10UL | 0x4UL);
  set = DL_OPTIM_DEFAULT_MASK;
  dl_apply_optimization(DL_OPTIM_NO_QVL_MASK, &set);
  EXPECT_EQ(set, 0x166A6AAA4UL);
}

// ---------------------------------------------------------------------------
// Statement kinds and statement messages.

TEST(StatementKinds, TokensRoutinesAndInstances) {
  EXPECT_STREQ(dl_ktstmt_token(0), "");
  EXPECT_STREQ(dl_ktstmt_token(67), "");
  EXPECT_STREQ(dl_ktstmt_token(16), "DELETE");
  EXPECT_STREQ(dl_ktstmt_token(66), "INDEX");
  EXPECT_EQ(dl_ktstmt_to_function(1), 24);
  EXPECT_EQ(dl_ktstmt_to_function(2), 1);
  EXPECT_EQ(dl_ktstmt_to_function(66), 60);
  EXPECT_EQ(dl_ktstmt_to_function(99), 24);
  EXPECT_TRUE(dl_ktstmt_uses_instance(1));
  EXPECT_FALSE(dl_ktstmt_uses_instance(2));
  EXPECT_FALSE(dl_ktstmt_uses_instance(67));
  EXPECT_TRUE(dl_ktfunction_uses_instance(8));
  EXPECT_TRUE(dl_ktfunction_uses_instance(60));
  EXPECT_FALSE(dl_ktfunction_uses_instance(3));
  EXPECT_FALSE(dl_ktfunction_uses_instance(61));
  EXPECT_FALSE(dl_ktfunction_uses_instance(-1));
}

namespace {

// A statement record as the statement-information call delivers it: head,
// padding, detail and room for the variable part.
struct StmtBuf {
  ktstmt_t head;
  int32_t pad;
  ktstmt_detail_t detail;
  char extra[40000];
};
static_assert(offsetof(StmtBuf, detail) == KT_STMT_HEAD_SIZE, "detail at 40");

class StatementMessage : public ::testing::Test {
 protected:
  void SetUp() override { reset(16); }
  void reset(int kind) {
    std::memset(buf_.get(), 0, sizeof(StmtBuf));
    b().head.statement_id = kind;
    b().head.total_size = static_cast<int32_t>(sizeof(StmtBuf));
    b().head.detail_offset = KT_STMT_HEAD_SIZE;
    b().head.detail_size = KT_STMT_DETAIL_SIZE;
    b().head.instance = 3;
    b().head.cursor = 2;
  }
  StmtBuf& b() { return *buf_; }
  auto& d() { return buf_->detail.stmt; }
  // Puts a text into the variable part; its offset from the detail.
  int32_t put_text(const std::string& text) {
    std::memcpy(b().extra + used_, text.c_str(), text.size() + 1);
    int32_t off = static_cast<int32_t>(sizeof(ktstmt_detail_t) + used_);
    used_ += (text.size() + 8) & ~size_t(7);
    return off;
  }
  int32_t put_nodes(const std::vector<std::string>& ids) {
    int32_t off = static_cast<int32_t>(sizeof(ktstmt_detail_t) + used_);
    for (const std::string& id : ids) {
      ktnodename_t n{};
      std::strncpy(n.identifier, id.c_str(), sizeof n.identifier - 1);
      std::memcpy(b().extra + used_, &n, sizeof n);
      used_ += sizeof n;
    }
    return off;
  }
  // The message in a heap buffer of exactly `length` bytes.
  std::string msg(const char* options = "", size_t length = 512, int warn = 0) {
    std::unique_ptr<char[]> out(new char[length]);
    st_.init();
    st_.warn = warn;
    rc_ = dl_ktstmt_message(&b().head, options, length, out.get(), &st_);
    return rc_ == 0 ? std::string(out.get()) : std::string("<error>");
  }
  std::unique_ptr<StmtBuf> buf_{new StmtBuf};
  size_t used_ = 0;
  dl::Status st_{0};
  int rc_ = 0;
};

template <size_t N>
void set(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.c_str(), std::min(N, text.size()));
}

}  // namespace

TEST_F(StatementMessage, DeletedRowsAreCountedWithCommas) {
  reset(16);
  d().delete_stmt.num_rows = 1234;
  set(d().delete_stmt.tbl.identifier, "CUSTOMERS");
  EXPECT_EQ(msg(), "1,234 rows deleted from CUSTOMERS");
  d().delete_stmt.num_rows = 1;
  EXPECT_EQ(msg(), "1 row deleted from CUSTOMERS");
}

TEST_F(StatementMessage, JoinCountsAgreeInNumber) {
  reset(38);
  d().join_stmt.count = 1;
  set(d().join_stmt.to_nature_tbl_name.identifier, "ORDERS");
  EXPECT_EQ(msg(), "1 ORDERS record joins");
  d().join_stmt.count = 2;
  EXPECT_EQ(msg(), "2 ORDERS records join");
  d().join_stmt.qvl_list_type = 11;
  d().join_stmt.parent_count = 1500;
  d().join_stmt.orphans = 1;
  d().join_stmt.preintersect_count = 9;
  EXPECT_EQ(msg("PREINTERSECT"),
            "2 ORDERS (1,500 PARENT, orphans detected) (9 Pre-intersect) records join");
  EXPECT_EQ(msg("NOPARENT"), "2 ORDERS records join");
  d().join_stmt.deferred = 1;
  EXPECT_EQ(msg(), "Deferred join - counts unavailable");
}

TEST_F(StatementMessage, QualifyWordingFollowsListTypeAndCount) {
  reset(41);
  auto& q = d().qualify_stmt;
  set(q.nature_tbl_name.identifier, "CUST");
  q.count = 5;
  EXPECT_EQ(msg(), "5 CUST records qualify");
  q.count = 1;
  EXPECT_EQ(msg(), "1 CUST record qualifies");
  q.count = 5;
  q.qvl_list_type = 11;
  q.parent_count = 3;
  set(q.idx.owner_tbl_identifier, "HOUSE");
  EXPECT_EQ(msg("", 512, 11842), "5 CUST (3 HOUSE, orphans detected) records qualify");
  q.qvl_list_type = 14;
  q.count = 1;
  EXPECT_EQ(msg(), "1 keyword qualifies");
  q.qvl_list_type = 13;
  q.count = 4;
  q.parent_count = 1;
  set(q.idx.primary_tbl_identifier, "CUST");
  EXPECT_EQ(msg(), "4 matches (1 CUST record) qualify");
}

TEST_F(StatementMessage, TestDriverModeHidesFileNamesAndCounts) {
  reset(8);
  d().connect_stmt.env.physical_offset = put_text("/d/sales.env");
  EXPECT_EQ(msg("$TQ"), "Connected to <filename>");
  reset(33);
  d().extract_stmt.count = 12;
  set(d().extract_stmt.filename, "/tmp/q.sql");
  EXPECT_EQ(msg("$TQ"), "<count> statements written to <filename>");
  EXPECT_EQ(msg(), "12 statements written to /tmp/q.sql");
}

TEST_F(StatementMessage, ConnectNamesFileNodeTableAndWithCursorInstance) {
  reset(8);
  auto& k = d().connect_stmt;
  k.env.physical_offset = put_text("/d/sales.env");
  set(k.env.node_identifier, "east");
  set(k.tbl_name.identifier, "T1");
  EXPECT_EQ(msg(), "Connected to /d/sales.env[east] as T1");
  EXPECT_EQ(msg("CURSOR"), "Connected to /d/sales.env[east] as T1 on instance 3, cursor 2");
}

TEST_F(StatementMessage, ServerAndPoolMessagesFollowTheirWarning) {
  reset(51);
  auto& p = d().start_pool_stmt;
  p.warn = 17846;
  p.generic_pool = 1;
  set(p.type, "ODBC");
  EXPECT_EQ(msg(), "Generic ODBC pool does not have any local nodes");
  p.warn = 1;
  EXPECT_EQ(msg(), "");
  reset(52);
  auto& l = d().stop_qvl_stmt;
  l.port = 7555;
  l.warn = 17808;
  EXPECT_EQ(msg(), "Vorqual listener on port 7555 has not been started");
  set(l.host, "h1");
  l.warn = 0;
  EXPECT_EQ(msg(), "Vorqual listener on h1 port 7555 stopped");
}

TEST_F(StatementMessage, DdlMessages) {
  reset(25);
  auto& x = d().ddlidx_stmt;
  set(x.idx_identifier, "I1");
  set(x.tbl_name.identifier, "T");
  set(x.owner_tbl_name.identifier, "O");
  set(x.filename, "/e/x.env");
  EXPECT_EQ(msg(), "Index (O)I1 on table T does not exist in /e/x.env");
  x.type = 6;
  x.exists = 1;
  set(x.type_desc, "MDK");
  EXPECT_EQ(msg(), "MDK index (O)I1 on table T dropped in /e/x.env");
  reset(15);
  set(d().ddltbl_stmt.tbl_name.identifier, "T");
  set(d().ddltbl_stmt.filename, "/e/x.env");
  d().ddltbl_stmt.replaced = 1;
  EXPECT_EQ(msg(), "Table T replaced in /e/x.env");
  d().ddltbl_stmt.persistence = 2;
  EXPECT_EQ(msg(), "Temporary table T created");
}

TEST_F(StatementMessage, InstallIndexesListsItsNodes) {
  reset(37);
  auto& x = d().ddlidxs_stmt;
  set(x.db.identifier, "SALES");
  x.num_node_names = 2;
  x.node_names_offset = put_nodes({"east", "west"});
  EXPECT_EQ(msg(), "Indexes installed for database SALES on nodes east, west");
}

TEST_F(StatementMessage, MaintenanceMessages) {
  reset(57);
  auto& u = d().updfor_stmt;
  u.num_tbls = 1;
  set(u.idx.name, "I1");
  set(u.idx.owner_tbl_identifier, "O");
  set(u.idx.primary_tbl_identifier, "P");
  EXPECT_EQ(msg(), "Index (O)P.I1 updated");
  reset(57);
  EXPECT_EQ(msg(), "No Vorqual indexes exist");
  reset(56);
  u.num_tbls = 1;
  u.num_rows = 1;
  set(u.tbl.name, "t");
  set(u.tbl.identifier, "T");
  u.num_node_names = 1;
  u.node_names_offset = put_nodes({"n1"});
  EXPECT_EQ(msg(), "Delimited indexes updated for table T with 1 entry on node n1");
  reset(60);
  u.num_tbls = 3;
  set(u.db.name, "d");
  set(u.db.identifier, "D");
  EXPECT_EQ(msg(), "3 rollup tables updated for database D");
  reset(64);
  u.num_db_names = 2;
  EXPECT_EQ(msg(), "Updates discarded for specified databases");
  reset(61);
  u.num_tbls = 1200;
  EXPECT_EQ(msg(), "Statistics updated for 1,200 tables");
}

TEST_F(StatementMessage, KindsWithoutDetailAndUnknownKinds) {
  reset(39);
  b().head.detail_offset = 0;
  EXPECT_EQ(msg("CURSOR"), "Opened cursor 2");
  reset(99);
  b().head.detail_offset = 0;
  EXPECT_EQ(msg(), "Statement processed");
  reset(63);
  d().version_stmt.kt_version = 90100;
  EXPECT_EQ(msg(), "Ketterline version 90100");
}

TEST_F(StatementMessage, BufferBelow512IsRefused) {
  EXPECT_EQ(msg("", 511), "<error>");
  EXPECT_EQ(rc_, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st_.info, 511);
  EXPECT_EQ(st_.bufflen, 512u);
}

TEST_F(StatementMessage, LongTextsStayWithinTheBuffer) {
  // Each message below would pass 512 bytes; the exact-size heap buffer
  // lets the address sanitizer catch any write past it.
  reset(34);
  std::memset(d().helper_stmt.msg, 'h', sizeof d().helper_stmt.msg);  // unterminated
  EXPECT_EQ(msg(), std::string(511, 'h'));

  reset(7);
  d().command_stmt.output_offset = put_text(std::string(3000, 'o'));
  EXPECT_EQ(msg().size(), 511u);

  reset(44);
  std::vector<std::string> nodes(100, std::string(67, 'n'));
  d().ddlidxs_stmt.num_node_names = 100;
  d().ddlidxs_stmt.node_names_offset = put_nodes(nodes);
  std::string m = msg();
  EXPECT_EQ(m.size(), 511u);
  EXPECT_EQ(m.rfind("Indexes removed on nodes nnn", 0), 0u);

  reset(25);
  auto& x = d().ddlidx_stmt;
  std::memset(x.type_desc, 't', sizeof x.type_desc);
  x.type = 1;
  std::memset(x.owner_tbl_name.identifier, 'o', sizeof x.owner_tbl_name.identifier);
  std::memset(x.idx_identifier, 'i', sizeof x.idx_identifier);
  std::memset(x.tbl_name.identifier, 'b', sizeof x.tbl_name.identifier);
  std::memset(x.filename, 'f', sizeof x.filename);
  EXPECT_EQ(msg().size(), 511u);
}

TEST_F(StatementMessage, OffsetsOutsideTheRecordAreRefused) {
  reset(7);
  d().command_stmt.output_offset = b().head.total_size;  // past the end
  EXPECT_EQ(msg(), "<error>");
  EXPECT_EQ(rc_, DL_KTSTMT_BAD_RECORD);

  reset(37);
  d().ddlidxs_stmt.num_node_names = 1000;
  d().ddlidxs_stmt.node_names_offset = put_nodes({"a"});
  EXPECT_EQ(msg(), "<error>");
  EXPECT_EQ(rc_, DL_KTSTMT_BAD_RECORD);

  reset(7);
  std::memset(b().extra, 'x', sizeof b().extra);  // no terminator before the end
  d().command_stmt.output_offset = static_cast<int32_t>(sizeof(ktstmt_detail_t));
  EXPECT_EQ(msg(), "<error>");

  reset(16);
  b().head.detail_offset = 0;
  EXPECT_EQ(msg(), "<error>");
  EXPECT_EQ(rc_, DL_KTSTMT_BAD_RECORD);
  reset(16);
  b().head.total_size = 1000;
  EXPECT_EQ(msg(), "<error>");
}

TEST_F(StatementMessage, RefusedOptionsReportTheOptionEngineFailure) {
  EXPECT_EQ(msg("CURSOR NOCURSOR"), "<error>");
  EXPECT_EQ(rc_, DL_OPT_GROUP_CONFLICT);
  EXPECT_EQ(msg("VERBOSE"), "<error>");
  EXPECT_EQ(rc_, DL_OPT_UNKNOWN_OPTION);
  EXPECT_STREQ(st_.msgs[0], "VERBOSE");
}

// ---------------------------------------------------------------------------
// Environment file names.

namespace {

class EnvFileName : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return dir_.path() + "/" + name; }
  void make(const std::string& name, const std::string& content = "x") {
    std::ofstream(path(name)) << content;
  }
  int check(const std::string& name, const char* options = "", bool dsn = false) {
    st_.init();
    type_ = -1;
    char* names = nullptr;
    int rc = dl_check_env_filename(name.c_str(), options, dsn, &type_, ext_, &names, &st_);
    resolved_ = names ? names : "";
    if (names) dl_mem_free(DL_MEM_DATA_HANDLE, names);
    return rc;
  }
  dltest::TempDir dir_;
  dl::Status st_{0};
  int type_ = 0;
  char ext_[256];
  std::string resolved_;
};

}  // namespace

TEST_F(EnvFileName, MissingExtensionIsCompletedXmlBeforeEnv) {
  make("sales.env");
  ASSERT_EQ(check(path("sales")), 0);
  EXPECT_EQ(type_, DL_ENV_TYPE_ENV);
  EXPECT_STREQ(ext_, ".env");
  EXPECT_EQ(resolved_, path("sales.env"));
  make("sales.xml", "<?xml version=\"1.0\"?><Env/>");
  ASSERT_EQ(check(path("sales")), 0);
  EXPECT_EQ(type_, DL_ENV_TYPE_XML);
  EXPECT_STREQ(ext_, ".xml");
  EXPECT_EQ(resolved_, path("sales.xml"));
}

TEST_F(EnvFileName, DataSourcesOnlyWhenAllowed) {
  make("sales.dsn");
  EXPECT_EQ(check(path("sales")), DL_ENV_NOT_FOUND);
  EXPECT_EQ(std::string(st_.msgs[0]), path("sales"));
  ASSERT_EQ(check(path("sales"), "", true), 0);
  EXPECT_EQ(type_, DL_ENV_TYPE_DSN);
}

TEST_F(EnvFileName, ExistingFilesByExtensionThenContent) {
  make("x.sql");
  make("y.XML");
  make("plain.dat", "not xml");
  make("noext", "<?XML version=\"1.0\"?><Environment/>");
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"x.sql", DL_ENV_TYPE_DDL},
               {"y.XML", DL_ENV_TYPE_XML},
               {"plain.dat", DL_ENV_TYPE_ENV},
               {"noext", DL_ENV_TYPE_XML}};
  for (const Case& c : cases) {
    ASSERT_EQ(check(path(c.name)), 0) << c.name;
    EXPECT_EQ(type_, c.type) << c.name;
    EXPECT_EQ(resolved_, path(c.name));
  }
}

TEST_F(EnvFileName, FileSetsMustBeOfOneKind) {
  make("a.env");
  make("b.env");
  make("c.xml");
  ASSERT_EQ(check(path("a.env") + " , " + path("b.env")), 0);
  EXPECT_EQ(resolved_, path("a.env") + "," + path("b.env"));
  ASSERT_EQ(check(path("*.env")), 0);
  EXPECT_EQ(resolved_, path("a.env") + "," + path("b.env"));
  EXPECT_EQ(check(path("a.env") + "," + path("c.xml")), DL_ENV_TYPE_MISMATCH);
  EXPECT_STREQ(st_.buffer, "mismatched env types");
  EXPECT_EQ(resolved_, "");
}

TEST_F(EnvFileName, MissingNamesAndEmptyWildcardsAreNotFound) {
  EXPECT_EQ(check(path("z.env")), DL_ENV_NOT_FOUND);
  EXPECT_EQ(std::string(st_.msgs[0]), path("z.env"));
  EXPECT_EQ(check(path("*.none")), DL_ENV_NOT_FOUND);
  make("book.xlsx");
  // A sheet specification is never completed by an extension.
  EXPECT_EQ(check("[" + path("book") + "]Sheet1!A1:B2"), DL_ENV_NOT_FOUND);
  EXPECT_EQ(check(" , "), DL_ENV_NOT_FOUND);
}

TEST_F(EnvFileName, SystemCatalogueWhateverTheName) {
  ASSERT_EQ(check("anything.abc", "TRACE $SYSCAT"), 0);
  EXPECT_EQ(type_, DL_ENV_TYPE_SYS);
  EXPECT_STREQ(ext_, ".abc");
  EXPECT_EQ(resolved_, "anything.abc");
}

TEST(XmlSniff, OnlyAnXmlDeclarationAtTheStartCounts) {
  dltest::TempDir dir;
  struct Case {
    std::string content;
    bool xml;
  } cases[] = {
      {"<?xml version=\"1.0\"?>", true}, {"\n\t <Env/>", false}, {"<!-- c --><a/>", false},
      {"hello", false},                  {"", false},          {"< a", false},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = dir.path() + "/f" + std::to_string(i++);
    std::ofstream(name) << c.content;
    EXPECT_EQ(dl_xml_file_is_xml(name.c_str()), c.xml) << c.content;
  }
  EXPECT_FALSE(dl_xml_file_is_xml(dir.path().c_str()));
  EXPECT_FALSE(dl_xml_file_is_xml((dir.path() + "/missing").c_str()));
}

// 0 when every new message's text reads as expected.
int check_new_message_texts() {
  struct Case {
    int error;
    const char* text;
  } cases[] = {
      {DL_OPTIM_NO_ROOM, "optimization words"},
      {DL_SQL_SYNTAX_NO_ROOM, "SQL dialect"},
      {DL_ENV_NOT_FOUND, "Environment not found: sales"},
      {DL_ENV_TYPE_MISMATCH, "mismatched env types"},
      {DL_KTSTMT_BAD_RECORD, "Statement record is inconsistent"},
  };
  int bad = 0;
  for (const Case& c : cases) {
    dl::Status st(0);
    st.error = c.error;
    dl_status_text(st.msgs[0], "sales");
    dl_status_text(st.buffer, c.error == DL_ENV_TYPE_MISMATCH ? "mismatched env types" : "x");
    char text[512];
    dl_get_msg(c.error, sizeof text, text, &st);
    if (!std::strstr(text, c.text)) bad = 1;
  }
  return bad;
}

TEST(SqlTextMessages, NewMessagesHaveTheirTexts) {
  // In a child: the catalogue stays loaded until the process exits.
  EXPECT_EXIT(_exit(check_new_message_texts()), ::testing::ExitedWithCode(0), "");
}
