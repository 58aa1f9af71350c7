// Key value conversions: binary key forms, translation, character classes
// and phonetic keyword keys.
#include "vkconv.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk/vkroot.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes key_form(T v, int type) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  EXPECT_EQ(bin_internal(reinterpret_cast<char*>(b.data()), type, sizeof v),
            static_cast<int>(sizeof v));
  return b;
}

TEST(BinaryKeyForm, SignedIntegersSortByValue) {
  EXPECT_EQ(key_form<int32_t>(-1, 1), (Bytes{0x7f, 0xff, 0xff, 0xff}));
  EXPECT_EQ(key_form<int32_t>(1, 1), (Bytes{0x80, 0x00, 0x00, 0x01}));
  std::vector<int32_t> values = {-2147483647 - 1, -70000, -1, 0, 1, 255, 256, 2147483647};
  for (size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(key_form(values[i - 1], 1), key_form(values[i], 1)) << values[i];
}

TEST(BinaryKeyForm, DoublesSortByValue) {
  std::vector<double> values = {-1e300, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 1e300};
  for (size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(key_form(values[i - 1], 5), key_form(values[i], 5)) << values[i];
}

TEST(BinaryKeyForm, NativeFormReversesTheKeyFormExactly) {
  struct Case {
    int type;
    Bytes value;
  } cases[] = {
      {1, {0x01, 0x02, 0x03, 0x84}}, {1, {0xff, 0xff}},   {2, {0x10, 0x20, 0x30, 0x40}},
      {5, {0, 0, 0, 0, 0, 0, 0xf0, 0xbf}},                 // -1.0
      {5, {0, 0, 0, 0, 0, 0, 0xe0, 0x3f}},                 // 0.5
      {7, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    Bytes b = c.value;
    auto* p = reinterpret_cast<char*>(b.data());
    int n = static_cast<int>(b.size());
    bin_internal(p, c.type, n);
    EXPECT_NE(b, c.value) << c.type;
    EXPECT_EQ(bin_native(p, c.type, n), 0);
    EXPECT_EQ(b, c.value) << c.type;
  }
}

TEST(BinaryKeyForm, TextAndCStrings) {
  char s[5] = {'A', 'B', 0, 'C', 'D'};
  EXPECT_EQ(bin_internal(s, 8, 5), 2);
  EXPECT_EQ(std::string(s, 5), std::string("AB\0\0\0", 5));
  char t[5] = {'A', 'B', 'C', 'D', 'E'};
  EXPECT_EQ(bin_internal(t, 8, 5), 5);  // no terminator
  char u[4] = {'A', 'B', ' ', ' '};
  EXPECT_EQ(bin_native(u, 8, 4), 0);
  EXPECT_EQ(std::string(u, 4), std::string("AB\0\0", 4));
  char v[3] = {'x', 'y', 'z'};
  EXPECT_EQ(bin_internal(v, 0, 3), 3);
  EXPECT_EQ(bin_internal(v, 3, 3), 3);
  EXPECT_EQ(bin_internal(v, 1, 0), 0);
  EXPECT_EQ(std::string(v, 3), "xyz");
}

class Translate : public ::testing::Test {
 protected:
  Translate() : root(512, 0) {
    Bytes t = vktest::default_translation();
    std::copy(t.begin(), t.end(), root.begin() + 64);
  }
  const char* r() const { return reinterpret_cast<const char*>(root.data()); }
  Bytes root;
};

TEST_F(Translate, PlainModeMapsEveryByte) {
  char out[8] = {0};
  const char in[] = "ab\x01\xff";
  EXPECT_EQ(translate(in, out, 4, r()), out + 4);
  EXPECT_EQ(std::string(out, 4), "AB \xfe");
}

TEST_F(Translate, WordModeStopsAtTheFirstDelimiter) {
  char out[16];
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(translate("ab cd", out, -5, r()), out + 2);
  EXPECT_EQ(std::string(out, 3), "AB ");
  EXPECT_EQ(translate("ab", out, -2, r()), nullptr);
  EXPECT_EQ(std::string(out, 2), "AB");
  EXPECT_EQ(translate("ab;c", out, -4, r()), out + 2);
  // Inside quotes a blank does not end the word.
  EXPECT_EQ(translate("\"a b\" c", out, -7, r()), out + 5);
  EXPECT_EQ(std::string(out, 5), "\"A B\"");
}

TEST_F(Translate, DollarOrAmpersandKeepsTheFollowingBytesRaw) {
  char out[16] = {0};
  EXPECT_EQ(translate("$ab", out, -3, r()), nullptr);
  EXPECT_EQ(std::string(out, 3), "$ab");
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(translate("x+&ab,cd", out, -8, r()), nullptr);
  EXPECT_EQ(std::string(out, 8), "X+&ab,CD");
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(translate("x$ab", out, -4, r()), nullptr);  // not after a separator
  EXPECT_EQ(std::string(out, 4), "X$AB");
}

TEST(CharacterClasses, NumericAndSpecial) {
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(numeric(c), 1);
  EXPECT_EQ(numeric('a'), 0);
  EXPECT_EQ(numeric(0x100 + '5'), 1);  // taken as a signed character
  for (int c : {int('_'), int('@'), int('-'), int('.'), int(' ')}) EXPECT_EQ(special(c), 1) << c;
  for (int c : {int('a'), int('Z'), int('7'), 0xE9}) EXPECT_EQ(special(c), 0) << c;
}

// A keyword key: length, text end, prefix, the word padded to 32 bytes, the
// 4-byte identifier and four more suffix bytes.
Bytes keyword_key(const std::string& word) {
  Bytes k(44, 0);
  k[0] = 44;
  k[1] = 36;
  k[2] = 'F';
  k[3] = '1';
  std::memcpy(k.data() + 4, word.data(), std::min<size_t>(word.size(), 32));
  for (int i = 0; i < 8; ++i) k[36 + i] = static_cast<uint8_t>(0xa0 + i);
  return k;
}

TEST(PhoneticKeys, ShortWordsHaveNoCode) {
  Bytes in = keyword_key("AB");
  Bytes out(64, 0x55);
  EXPECT_EQ(qvlsoundex(reinterpret_cast<char*>(in.data()), reinterpret_cast<char*>(out.data()), 1),
            0);
  EXPECT_EQ(out, Bytes(64, 0x55));
  EXPECT_EQ(in, keyword_key("AB"));
}

TEST(PhoneticKeys, CodeIsPaddedAndTheSuffixFollows) {
  for (int option : {1, 2, 3}) {
    Bytes in = keyword_key("robertson");
    Bytes out(64, 0);
    int n = qvlsoundex(reinterpret_cast<char*>(in.data()), reinterpret_cast<char*>(out.data()),
                       option);
    ASSERT_GT(n, 0) << option;
    int end = out[1];
    EXPECT_EQ(end % 4, 0);
    EXPECT_LE(end, 28);
    EXPECT_GE(end, std::min(4 + n, 28));
    EXPECT_EQ(out[0], end + 44 - 36);
    EXPECT_EQ(out[2], 'F');
    EXPECT_EQ(out[3], '1');
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[end + i], 0xa0 + i) << option;
    for (int i = 4 + std::min(n, end - 4); i < end; ++i) EXPECT_EQ(out[i], ' ');
    EXPECT_EQ(in[36], 0xa0);  // restored
  }
}

TEST(PhoneticKeys, InPlaceAndLongWordsUseTheFirst32Characters) {
  std::string long40(40, 'M');
  Bytes a = keyword_key(long40);  // holds only the first 32
  Bytes b = keyword_key(std::string(32, 'M'));
  Bytes oa(64, 0), ob(64, 0);
  int na = qvlsoundex(reinterpret_cast<char*>(a.data()), reinterpret_cast<char*>(oa.data()), 2);
  int nb = qvlsoundex(reinterpret_cast<char*>(b.data()), reinterpret_cast<char*>(ob.data()), 2);
  EXPECT_EQ(na, nb);
  EXPECT_EQ(oa, ob);
  Bytes same = keyword_key("robertson");
  Bytes other = keyword_key("robertson");
  Bytes out(64, 0);
  int n1 = qvlsoundex(reinterpret_cast<char*>(other.data()), reinterpret_cast<char*>(out.data()), 1);
  int n2 = qvlsoundex(reinterpret_cast<char*>(same.data()), reinterpret_cast<char*>(same.data()), 1);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(0, std::memcmp(same.data(), out.data(), out[1] + 8));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(other.data()) + 4, 9), "ROBERTSON");  // upper-cased
}

// A 40-byte key (identifier, no suffix) in a buffer of exactly 40 bytes:
// only its own bytes are read and its phonetic twin is 4 bytes shorter too.
TEST(PhoneticKeys, KeyWithoutSuffixIsReadOnlyToItsEnd) {
  Bytes in = keyword_key("robertson");
  in.resize(40);
  in[0] = 40;
  Bytes out(64, 0x55);
  int n = qvlsoundex(reinterpret_cast<char*>(in.data()), reinterpret_cast<char*>(out.data()), 1);
  ASSERT_GT(n, 0);
  int end = out[1];
  EXPECT_EQ(out[0], end + 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[end + i], 0xa0 + i);
  EXPECT_EQ(out[end + 4], 0x55);  // nothing written past the twin
  EXPECT_EQ(in[36], 0xa0);
}

TEST(PhoneticKeys, UnknownOptionGivesAnEmptyCode) {
  Bytes in = keyword_key("robertson");
  Bytes out(64, 0);
  EXPECT_EQ(qvlsoundex(reinterpret_cast<char*>(in.data()), reinterpret_cast<char*>(out.data()), 9),
            0);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(out[4], 0xa0);
}

}  // namespace
