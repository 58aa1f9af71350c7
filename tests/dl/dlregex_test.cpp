#include "dlregex.h"

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dlmem.h"
#include "dlmsg.h"

namespace {

// Each test's handles live on a memory handle of their own, released with it.
class Regex : public ::testing::Test {
 protected:
  void SetUp() override {
    hid_ = dl_mem_inew_handle("", "RX", __FILE__, __LINE__);
    ASSERT_GT(hid_, 0);
  }
  void TearDown() override { dl_mem_idel_handle(hid_, __FILE__, __LINE__); }

  dl_regex_t* compile(const char* pattern, const char* flags = nullptr) {
    dl_regex_t* rx = nullptr;
    dl::Status st(0);
    EXPECT_EQ(dl_regex_init(pattern, flags, hid_, &rx, &st), 0) << st.buffer;
    return rx;
  }

  int position(dl_regex_t* rx, const std::string& s, int start, int occurrence, int option = 0) {
    int pos = -1;
    dl::Status st(0);
    EXPECT_EQ(dl_regex_position(rx, s.data(), static_cast<int>(s.size()), start, occurrence,
                                option, &pos, &st),
              0)
        << st.buffer;
    return pos;
  }

  std::string replace(dl_regex_t* rx, const std::string& s, const char* with, int start,
                      int occurrence) {
    char out[256];
    dl::Status st(0);
    EXPECT_EQ(dl_regex_replace(rx, s.data(), static_cast<int>(s.size()), with, start, occurrence,
                               out, sizeof out, &st),
              0)
        << st.buffer;
    EXPECT_EQ(st.warn, 0);
    return std::string(out, st.bufflen);
  }

  bool like(dl_regex_t* rx, const std::string& s) {
    bool match = false;
    dl::Status st(0);
    EXPECT_EQ(dl_regex_like(rx, s.data(), static_cast<int>(s.size()), &match, &st), 0);
    return match;
  }

  static std::string message(const dl::Status& st) {
    char text[512];
    dl_get_msg(st.error, sizeof text, text, &st);
    return text;
  }

  int hid_ = 0;
};

TEST_F(Regex, LikeNeedsTheWholeStringPositionAndSubstringFindPart) {
  dl_regex_t* rx = compile("b+");
  ASSERT_NE(rx, nullptr);
  EXPECT_STREQ(rx->pattern, "b+");
  EXPECT_FALSE(like(rx, "abbbc"));
  EXPECT_TRUE(like(rx, "bbb"));
  EXPECT_EQ(position(rx, "abbbc", 1, 1), 2);
  EXPECT_EQ(position(rx, "abbbc", 1, 1, 1), 5);

  char out[16];
  bool match = false;
  dl::Status st(0);
  ASSERT_EQ(dl_regex_substring(rx, "abbbc", 5, 1, 0, out, sizeof out, &match, &st), 0);
  EXPECT_TRUE(match);
  EXPECT_EQ(std::string(out, st.bufflen), "bbb");
  EXPECT_EQ(st.warn, 0);

  st.bufflen = 77;
  ASSERT_EQ(dl_regex_substring(rx, "xyz", 3, 1, 0, out, sizeof out, &match, &st), 0);
  EXPECT_FALSE(match);
  EXPECT_EQ(st.bufflen, 77u);  // untouched without a match
}

TEST_F(Regex, OccurrencesAndStartInBanana) {
  dl_regex_t* rx = compile("a");
  ASSERT_NE(rx, nullptr);
  struct Case {
    int start, occurrence, position;
  };
  const Case positions[] = {
      {1, 0, 2}, {1, 1, 2}, {1, 2, 4}, {1, 3, 6}, {1, 4, 0},
      {3, 1, 4}, {-5, 2, 4}, {6, 1, 6}, {7, 1, 0}, {100, 1, 0},
  };
  for (const Case& c : positions)
    EXPECT_EQ(position(rx, "banana", c.start, c.occurrence), c.position)
        << "start " << c.start << " occurrence " << c.occurrence;

  EXPECT_EQ(replace(rx, "banana", "x", 1, 0), "bxnxnx");
  EXPECT_EQ(replace(rx, "banana", "x", 1, 2), "banxna");
  EXPECT_EQ(replace(rx, "banana", "x", 4, 1), "banxna");
  EXPECT_EQ(replace(rx, "banana", "x", 4, 0), "banxnx");
  EXPECT_EQ(replace(rx, "banana", "x", 1, 9), "banana");  // no 9th match: unchanged
  EXPECT_EQ(replace(rx, "banana", nullptr, 1, 0), "bnn");
}

TEST_F(Regex, SqlReplacementBecomesThePerlFormat) {
  char escaped[32];
  EXPECT_EQ(dl_regex_escape_replacement("\\1-$", 4, escaped, sizeof escaped), 5);
  EXPECT_STREQ(escaped, "$1-$$");

  // The first group, then a literal dollar sign.
  dl_regex_t* rx = compile("(an)");
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(replace(rx, "banana", escaped, 1, 1), "ban-$ana");
}

TEST_F(Regex, EscapedReplacementThatDoesNotFitIsNotHalfEscaped) {
  char escaped[5] = "zzzz";
  // "$$$" needs 6 characters and a terminator.
  EXPECT_EQ(dl_regex_escape_replacement("$$$", 3, escaped, sizeof escaped), 6);
  EXPECT_STREQ(escaped, "");
  EXPECT_EQ(dl_regex_escape_replacement(nullptr, 3, escaped, sizeof escaped), -1);
}

TEST_F(Regex, OptionsChangeCaseLineAndDotRules) {
  const std::string lines = "a\nB";
  dl_regex_t* plain = compile("^b");
  dl_regex_t* im = compile("^b", "im");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(position(plain, lines, 1, 1), 0);
  EXPECT_EQ(position(im, lines, 1, 1), 3);

  dl_regex_t* dot = compile("a.b", "ci");
  dl_regex_t* dot_n = compile("a.b", "in");
  EXPECT_FALSE(like(dot, lines));
  EXPECT_TRUE(like(dot_n, lines));

  // Only the m option lets $ match before a line end.
  dl_regex_t* end = compile("a$");
  dl_regex_t* end_m = compile("a$", "m");
  EXPECT_EQ(position(end, lines, 1, 1), 0);
  EXPECT_EQ(position(end_m, lines, 1, 1), 1);
}

TEST_F(Regex, UnknownOptionIsRefused) {
  dl_regex_t* rx = reinterpret_cast<dl_regex_t*>(0x1);
  dl::Status st(0);
  EXPECT_EQ(dl_regex_init("a", "x", hid_, &rx, &st), DL_REGEX_BAD_OPTION);
  EXPECT_EQ(st.error, 10306);
  EXPECT_EQ(rx, nullptr);
  EXPECT_STREQ(st.buffer, "x");
  EXPECT_NE(message(st).find("\"x\""), std::string::npos) << message(st);
  EXPECT_EQ(dl_mem_isize(hid_, __FILE__, __LINE__), 0);  // nothing was allocated
}

TEST_F(Regex, PatternThatDoesNotCompileIsAStatusNotAnException) {
  dl_regex_t* rx = nullptr;
  dl::Status st(0);
  EXPECT_EQ(dl_regex_init("(a", nullptr, hid_, &rx, &st), DL_REGEX_ERROR);
  EXPECT_EQ(st.error, 11282);
  EXPECT_EQ(rx, nullptr);
  EXPECT_NE(std::strstr(st.buffer, "parenthesis"), nullptr) << st.buffer;
  EXPECT_NE(std::strstr(st.location, "dlregex.cpp(dl_regex_init)"), nullptr) << st.location;
  EXPECT_NE(message(st).find("Regular expression error: "), std::string::npos);

  rx = compile("a");
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(dl_regex_assign_pattern(rx, "[b", 2, &st), DL_REGEX_ERROR);
  EXPECT_NE(std::strstr(st.location, "dl_regex_assign_pattern"), nullptr) << st.location;
  EXPECT_TRUE(like(rx, "a"));  // the old expression stays
}

TEST_F(Regex, PatternCanBeGivenLaterWithALength) {
  dl_regex_t* rx = compile(nullptr, "i");
  ASSERT_NE(rx, nullptr);
  bool match = true;
  dl::Status st(0);
  EXPECT_EQ(dl_regex_like(rx, "a", 1, &match, &st), DL_REGEX_ERROR);  // nothing compiled yet
  EXPECT_FALSE(match);

  const char pattern[] = "AB+junk";
  ASSERT_EQ(dl_regex_assign_pattern(rx, pattern, 3, &st), 0);  // "AB+", flags kept
  EXPECT_TRUE(like(rx, "abbb"));
  EXPECT_EQ(rx->pattern, nullptr);
}

TEST_F(Regex, RunawayPatternEndsInAnErrorNotAHang) {
  dl_regex_t* rx = compile("(x+x+)+y");
  ASSERT_NE(rx, nullptr);
  const std::string xs(40, 'x');
  auto begin = std::chrono::steady_clock::now();
  int pos = -1;
  dl::Status st(0);
  EXPECT_EQ(dl_regex_position(rx, xs.data(), 40, 1, 1, 0, &pos, &st), DL_REGEX_ERROR);
  EXPECT_NE(std::strstr(st.buffer, "complexity"), nullptr) << st.buffer;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
}

TEST_F(Regex, ReplaceIntoSmallOutputWarnsWithTheLengthNeeded) {
  dl_regex_t* rx = compile("a");
  ASSERT_NE(rx, nullptr);
  char out[4] = {'#', '#', '#', '#'};
  dl::Status st(0);
  EXPECT_EQ(dl_regex_replace(rx, "banana", 6, "x", 1, 0, out, 3, &st), 0);
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(st.warn, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 6);
  EXPECT_EQ(st.bufflen, 3u);
  EXPECT_EQ(std::string(out, 3), "bxn");
  EXPECT_EQ(out[3], '#');  // nothing past the size

  // A fitting call clears the warning.
  char big[8];
  EXPECT_EQ(dl_regex_replace(rx, "banana", 6, "x", 1, 0, big, sizeof big, &st), 0);
  EXPECT_EQ(st.warn, 0);
}

TEST_F(Regex, SubstringIntoSmallOutputWarnsWithTheMatchLength) {
  dl_regex_t* rx = compile("n.n");
  ASSERT_NE(rx, nullptr);
  char out[3] = {'#', '#', '#'};
  bool match = false;
  dl::Status st(0);
  EXPECT_EQ(dl_regex_substring(rx, "banana", 6, 1, 1, out, 2, &match, &st), 0);
  EXPECT_TRUE(match);
  EXPECT_EQ(st.warn, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 3);
  EXPECT_EQ(st.bufflen, 2u);
  EXPECT_EQ(std::string(out, 3), "na#");
}

TEST_F(Regex, EmptyMatchesAdvanceAndEnd) {
  dl_regex_t* rx = compile("x*");
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(replace(rx, "abc", "-", 1, 0), "-a-b-c-");
  EXPECT_EQ(position(rx, "abc", 1, 2), 2);
  EXPECT_EQ(position(rx, "abc", 1, 5), 0);
}

TEST_F(Regex, SearchFromAStartSeesTheTextBeforeIt) {
  dl_regex_t* anchored = compile("^a");
  dl_regex_t* word = compile("\\bna");
  EXPECT_EQ(position(anchored, "aab", 2, 1), 0);
  EXPECT_EQ(position(word, "banana", 3, 1), 0);
  EXPECT_EQ(replace(anchored, "aab", "x", 2, 0), "aab");
}

TEST_F(Regex, BadArgumentsAreReported) {
  dl_regex_t* rx = compile("a");
  ASSERT_NE(rx, nullptr);
  int pos = 0;
  bool match = false;
  char out[8];
  dl::Status st(0);
  EXPECT_EQ(dl_regex_init("a", nullptr, hid_, nullptr, nullptr), DL_NULL_STATUS);
  EXPECT_EQ(dl_regex_init("a", nullptr, hid_, nullptr, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "regex");
  EXPECT_EQ(dl_regex_like(nullptr, "a", 1, &match, &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl_regex_like(rx, nullptr, 1, &match, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "string");
  EXPECT_EQ(dl_regex_like(rx, nullptr, 0, &match, &st), 0);  // the empty string
  EXPECT_EQ(dl_regex_position(rx, "a", -1, 1, 1, 0, &pos, &st), DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.buffer, "string_length");
  EXPECT_EQ(dl_regex_position(rx, "a", 1, 1, -1, 0, &pos, &st), DL_INVALID_ARGUMENT);
  EXPECT_EQ(dl_regex_position(rx, "a", 1, 1, 1, 2, &pos, &st), DL_INVALID_ARGUMENT);
  EXPECT_STREQ(st.buffer, "return_option");
  EXPECT_EQ(dl_regex_substring(rx, "a", 1, 1, 1, nullptr, 8, &match, &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl_regex_replace(rx, "a", 1, "b", 1, 0, out, -1, &st), DL_INVALID_ARGUMENT);
  EXPECT_EQ(dl_regex_assign_pattern(rx, nullptr, 2, &st), DL_NULL_ARGUMENT);

  dl_regex_t* none = rx;
  EXPECT_NE(dl_regex_init("a", nullptr, 9999, &none, &st), 0);  // no such memory handle
  EXPECT_EQ(none, nullptr);
  EXPECT_STREQ(st.context, "regex");
}

}  // namespace
