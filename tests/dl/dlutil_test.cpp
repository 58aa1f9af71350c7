// Checksums, hashes, Base64, swapping and byte rotation.

#include "dlutil.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
