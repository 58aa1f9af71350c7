#include "dlphon.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Codes {
  int rc;
  std::string primary, alternate;
};

Codes double_metaphone(const char* word) {
  char p[64], a[64];
  dl::Status st(0);
  int rc = dl_double_metaphone(word, p, sizeof p, a, sizeof a, &st);
  return {rc, p, a};
}

std::string metaphone(const char* words) {
  char out[128];
  dl::Status st(0);
  EXPECT_EQ(dl_metaphone(words, out, sizeof out, &st), 0) << words;
  return out;
}

std::string soundex(const char* word) {
  std::vector<char> scratch(word, word + std::strlen(word) + 1);
  char out[64];
  dl::Status st(0);
  EXPECT_EQ(dl_soundex(scratch.data(), out, sizeof out, &st), 0) << word;
  return out;
}

TEST(DoubleMetaphone, PublishedCodesOfKnownWords) {
  struct Case {
    const char* word;
    const char* primary;
    const char* alternate;  // empty when it equals the primary code
  };
  const Case cases[] = {
      {"SMITH", "SM0", "XMT"},   {"TAB", "TP", ""},       {"smith", "SM0", "XMT"},
      {"SCHMIDT", "XMT", "SMT"}, {"MICHAEL", "MKL", "MXL"}, {"XAVIER", "SF", "SFR"},
      {"JOSE", "HS", ""},        {"CAESAR", "SSR", ""},   {"KNIGHT", "NT", ""},
      {"THOMPSON", "TMPS", ""},  {"DUMB", "TM", ""},      {"EDGE", "AJ", ""},
      {"\xC7" "A", "S", ""},     {"\xE7" "A", "S", ""},   {"", "", ""},
  };
  for (const Case& c : cases) {
    Codes r = double_metaphone(c.word);
    EXPECT_EQ(r.rc, 0) << c.word;
    EXPECT_EQ(r.primary, c.primary) << c.word;
    EXPECT_EQ(r.alternate, c.alternate) << c.word;
  }
}

TEST(DoubleMetaphone, CodesAreCutToFourCharacters) {
  Codes r = double_metaphone("JABLONSKI");
  EXPECT_EQ(r.primary, "JPLN");
  EXPECT_EQ(r.alternate, "APLN");
}

TEST(DoubleMetaphone, WordsGiveBlankSeparatedCodes) {
  Codes r = double_metaphone("SMITH  TAB");
  EXPECT_EQ(r.primary, "SM0 TP");
  EXPECT_EQ(r.alternate, "XMT TP");
  r = double_metaphone("TAB KNIGHT");
  EXPECT_EQ(r.primary, "TP NT");
  EXPECT_EQ(r.alternate, "");  // equal to the primary codes
}

TEST(DoubleMetaphone, OutputTooSmallFailsWithoutWritingPastIt) {
  char p[8], a[8];
  std::memset(p, '#', sizeof p);
  std::memset(a, '#', sizeof a);
  dl::Status st(0);
  EXPECT_EQ(dl_double_metaphone("SMITH", p, 3, a, sizeof a, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 4);  // "SM0" and its terminator
  EXPECT_STREQ(st.buffer, "metaphone 1 string");
  EXPECT_EQ(p[0], '\0');
  EXPECT_EQ(p[3], '#');

  EXPECT_EQ(dl_double_metaphone("SMITH", p, sizeof p, a, 4, &st), 0);
  EXPECT_EQ(dl_double_metaphone("SMITH TAB", p, sizeof p, a, 4, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 7);
  EXPECT_STREQ(st.buffer, "metaphone 2 string");
  EXPECT_EQ(a[4], '#');
}

TEST(Metaphone, CharacteristicCodes) {
  struct Case {
    const char* words;
    const char* code;
  };
  const Case cases[] = {
      {"KNIGHT", "NT"},  {"WRIGHT", "RT"},  {"BOOKS", "BK"},    {"knight", "NT"},
      {"THUMB", "0M"},   {"PHONE", "FN"},   {"BOX", "BKS"},     {"ZEBRA", "SBR"},
      {"XRAY", "SR"},    {"WHITE", "WT"},   {"AERIAL", "ERL"},  {"GNOME", "NM"},
      {"CITY", "ST"},    {"SCHOOL", "SKL"}, {"NATION", "NXN"},  {"ACCEPT", "AKPT"},
      {"KNIGHT WRIGHT", "NT RT"},           {"knight,wright;books", "NT RT BK"},
      {"(KNIGHT)", "NT"},                   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(metaphone(c.words), c.code) << c.words;
}

TEST(Metaphone, LongTokensAreCodedWhole) {
  std::string word;
  for (int i = 0; i < 30; ++i) word += "BA";
  EXPECT_EQ(metaphone(word.c_str()), std::string(30, 'B'));
}

TEST(Metaphone, OutputTooSmallFails) {
  char out[4] = {'#', '#', '#', '#'};
  dl::Status st(0);
  EXPECT_EQ(dl_metaphone("KNIGHT WRIGHT", out, 3, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 6);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[3], '#');
}

TEST(Soundex, ConsonantKeys) {
  struct Case {
    const char* word;
    const char* key;
  };
  const Case cases[] = {
      {"THOMAS", "TMS"}, {"SMITH", "SMT"},  {"SCHMIDT", "SMT"}, {"PHIL", "FL"},
      {"AB", "AB"},      {"OTTO", "AT"},    {"NIGHT", "NT"},    {"WHITE", "WT"},
      {"CHRIS", "KRS"},  {"CELLO", "SL"},   {"BASH", "BSH"},    {"GEORGE", "JRG"},
      {"QUEEN", "KN"},   {"VIVIAN", "VFN"}, {"Z", "Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(soundex(c.word), c.key) << c.word;
}

TEST(Soundex, RewritesTheInputAndHonoursTheOutputSize) {
  char word[] = "THOMAS";
  char out[4] = {'#', '#', '#', '#'};
  dl::Status st(0);
  EXPECT_EQ(dl_soundex(word, out, 3, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 4);
  EXPECT_EQ(out[3], '#');
  EXPECT_STRNE(word, "THOMAS");  // the scratch copy was worked on
}

TEST(PhoneticCodes, MissingArgumentsAreNamed) {
  char out[8], out2[8];
  char word[] = "ABC";
  EXPECT_EQ(dl_soundex(word, out, sizeof out, nullptr), DL_NULL_STATUS);
  EXPECT_EQ(dl_metaphone("A", out, sizeof out, nullptr), DL_NULL_STATUS);
  EXPECT_EQ(dl_double_metaphone("A", out, sizeof out, out2, sizeof out2, nullptr), DL_NULL_STATUS);

  struct Case {
    std::function<int(dl::Status*)> call;
    const char* name;
  };
  const Case cases[] = {
      {[&](dl::Status* s) { return dl_double_metaphone(nullptr, out, 8, out2, 8, s); },
       "input string"},
      {[&](dl::Status* s) { return dl_double_metaphone("A", nullptr, 8, out2, 8, s); },
       "metaphone 1 string"},
      {[&](dl::Status* s) { return dl_double_metaphone("A", out, 8, nullptr, 8, s); },
       "metaphone 2 string"},
      {[&](dl::Status* s) { return dl_metaphone(nullptr, out, 8, s); }, "input string"},
      {[&](dl::Status* s) { return dl_metaphone("A", nullptr, 8, s); }, "metaphone string"},
      {[&](dl::Status* s) { return dl_soundex(nullptr, out, 8, s); }, "input string"},
      {[&](dl::Status* s) { return dl_soundex(word, nullptr, 8, s); }, "soundex string"},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(c.call(&st), DL_NULL_ARGUMENT) << c.name;
    EXPECT_EQ(st.error, DL_NULL_ARGUMENT) << c.name;
    EXPECT_STREQ(st.buffer, c.name);
    // The location is "file:line" in this unit.
    EXPECT_NE(std::strstr(st.location, "dlphon.cpp:"), nullptr) << st.location;
    EXPECT_EQ(std::strchr(st.location, '('), nullptr) << st.location;
  }
}

}  // namespace
