// Qualification criteria character and word tests.

#include "dlprscrt.h"

#include <gtest/gtest.h>

namespace {

const dl_wildcards_t kStarQuestionHash = {{'*', '?', '#', '\0'}};

TEST(QualifyTests, FileReferences) {
  const struct {
    const char* s;
    int mode;
    bool expected;
  } cases[] = {
      {"$file", 2, true},        {"&x", 3, true},           {"QVLID(1)", 1, true},
      {"qvlid(1)", 1, true},     {"file(a)", 1, true},      {"SEGMENT('a')", 1, true},
      {"segment(\"a\")", 1, true}, {"SEGMENT(a)", 1, false}, {"FILE(a)", 2, false},
      {"abc", 1, false},         {"", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dl_is_qualify_filename(c.s, c.mode), c.expected) << c.s;
}

TEST(QualifyTests, Wildcards) {
  EXPECT_TRUE(dl_is_qualify_wildcard('*', &kStarQuestionHash, 3));
  EXPECT_TRUE(dl_is_qualify_wildcard('?', &kStarQuestionHash, 3));
  EXPECT_FALSE(dl_is_qualify_wildcard('#', &kStarQuestionHash, 3));
  EXPECT_TRUE(dl_is_qualify_wildcard('#', &kStarQuestionHash, 1));
  EXPECT_FALSE(dl_is_qualify_wildcard('a', &kStarQuestionHash, 1));
  dl_wildcards_t none = {{'\0', '\0', '\0', '\0'}};
  EXPECT_FALSE(dl_is_qualify_wildcard('\0', &none, 1));
  EXPECT_FALSE(dl_is_qualify_wildcard('*', nullptr, 1));
}

TEST(QualifyTests, SpecialCharacters) {
  const struct {
    const char* s;
    int pos;
    bool quote_wilds;
    bool expected;
  } cases[] = {
      {"a=b", 1, false, false},  {"a<=b", 2, false, true}, {"a!=b", 2, false, true},
      {"=b", 0, false, false},   {"a b", 1, false, true},  {"a'b", 1, false, true},
      {"a(b", 1, false, true},   {"a|b", 1, false, true},  {"a,b", 1, false, true},
      {"$ab", 0, false, true},   {"a$b", 1, false, false}, {"a&b", 1, false, false},
      {"/*x", 0, false, true},   {"x*/", 2, false, true},  {"a/b", 1, false, false},
      {"a*b", 1, false, false},  {"a*b", 1, true, false},  {"x/*", 2, true, true},
      {"a?b", 1, true, false},   {"a-b", 1, false, false}, {"a9b", 1, false, false},
      {"\xC3\xA9", 0, false, false}, {"$a b", 2, false, false},
      {"QVLID(a b)", 8, false, false}, {"abc", 3, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dl_is_qualify_special(c.s, c.pos, c.quote_wilds, 1, &kStarQuestionHash), c.expected)
        << c.s << " at " << c.pos;
}

}  // namespace
