// Search-condition tests: keyword separators, wildcards and number commas.

#include "dlutstr.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

const dl_wildcards_t kNoWildcards = {};
const dl_wildcards_t kQualifyWildcards = {{'*', '?', '#', '\0'}};

// Position of the n-th occurrence (from 0) of c in s.
const char* nth(const char* s, char c, int n = 0) {
  const char* p = std::strchr(s, c);
  while (p && n-- > 0) p = std::strchr(p + 1, c);
  return p;
}

// The keyword test's arguments: no quoting, not for qualify, not data.
int keyword_parse(const char* s, const char* position) {
  return dl_condition_should_parse(s, position, false, false, false, DL_COND_OP_KEYWORD,
                                   DL_QUALIFY_PARSER, '\0', &kNoWildcards, nullptr);
}

TEST(ConditionTranslate, ControlCharactersBecomeBlanksWithoutTable) {
  EXPECT_EQ(dl_condition_translate('\t', nullptr, false), ' ');
  EXPECT_EQ(dl_condition_translate(31, nullptr, true), ' ');
  EXPECT_EQ(dl_condition_translate('A', nullptr, false), 'A');
  EXPECT_EQ(dl_condition_translate(0xE9, nullptr, false), 0xE9);
}

TEST(ConditionTranslate, TableAppliesWhenFullOrMappingToBlank) {
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  table['a'] = 'A';
  table['-'] = ' ';
  EXPECT_EQ(dl_condition_translate('a', table, true), 'A');
  EXPECT_EQ(dl_condition_translate('a', table, false), 'a');
  EXPECT_EQ(dl_condition_translate('-', table, false), ' ');
  EXPECT_EQ(dl_condition_translate('\t', table, false), '\t');
}

TEST(ConditionLikeWildcard, UnescapedUnquotedPercentOrUnderscore) {
  struct Case {
    const char* text;
    char escape;
    bool expected;
  } cases[] = {
      {"ab%", '\\', true},       {"ab\\%", '\\', false},  {"a\"b%\"c", '\\', false},
      {"a_b", '\\', true},       {"ab\\\\%", '\\', true}, {"ab!%", '!', false},
      {"ab\\%", '\0', true},     {"abc", '\\', false},    {"", '\\', false},
      {"\"x\"%", '\\', true},    {"\\\"%\"", '\\', false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dl_condition_has_like_wildcard(c.text, c.escape), c.expected) << c.text;
  EXPECT_FALSE(dl_condition_has_like_wildcard(nullptr, '\\'));
}

TEST(ConditionSpecial, LettersDigitsAndHighCharactersAreNotSpecial) {
  const char* s = "a9\xE9 ";
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(dl_condition_is_special(s, s + i, false, false, false, DL_COND_OP_KEYWORD, 1,
                                         '\0', &kNoWildcards, nullptr))
        << i;
  EXPECT_TRUE(dl_condition_is_special(s, s + 3, false, false, false, DL_COND_OP_KEYWORD, 1, '\0',
                                      &kNoWildcards, nullptr));
}

TEST(ConditionSpecial, QualifyWildcardsAreNotSpecialUnlessQuoted) {
  const char* s = "ab*";
  EXPECT_FALSE(dl_condition_is_special(s, s + 2, false, false, false, DL_COND_OP_KEYWORD, 1,
                                       '\0', &kQualifyWildcards, nullptr));
  EXPECT_TRUE(dl_condition_is_special(s, s + 2, true, false, false, DL_COND_OP_KEYWORD, 1, '\0',
                                      &kQualifyWildcards, nullptr));
}

TEST(ConditionSpecial, LikePatternCharactersUnlessEscapedOrData) {
  const char* s = "a%b_c\\%d\\";
  auto special = [&](const char* p, bool is_data, int op) {
    return dl_condition_is_special(s, p, false, false, is_data, op, 1, '\\', &kNoWildcards,
                                   nullptr);
  };
  for (int op : {DL_COND_OP_LIKE, DL_COND_OP_LIKE2}) {
    EXPECT_FALSE(special(s + 1, false, op));  // %
    EXPECT_FALSE(special(s + 3, false, op));  // _
    EXPECT_FALSE(special(s + 5, false, op));  // escape followed by a character
    EXPECT_TRUE(special(s + 6, false, op));   // escaped %
    EXPECT_TRUE(special(s + 8, false, op));   // escape at the end of the string
    EXPECT_TRUE(special(s + 1, true, op));    // data: % is an ordinary character
  }
  EXPECT_TRUE(special(s + 1, false, DL_COND_OP_KEYWORD));
}

TEST(ConditionSpecial, ForQualifyFollowsCriteriaQuotingAndFileReferences) {
  auto special = [](const char* s, int i) {
    return dl_condition_is_special(s, s + i, false, true, false, DL_COND_OP_KEYWORD,
                                   DL_QUALIFY_PARSER, '\0', &kNoWildcards, nullptr);
  };
  EXPECT_TRUE(special("a b", 1));    // a blank always
  EXPECT_FALSE(special("a,b", 1));   // must be quoted in criteria: not a separator here
  EXPECT_TRUE(special("a.b", 1));    // other punctuation of a plain value
  EXPECT_FALSE(special("$a.b", 2));  // inside a file reference
}

TEST(ConditionShouldParse, ThousandsCommasAndSeparators) {
  struct Case {
    const char* text;
    char at;
    int nth;
    int expected;
  } cases[] = {
      {"1,234", ',', 0, 2},       {"1,23", ',', 0, 1},      {"a,b", ',', 0, 1},
      {"1,2345", ',', 0, 1},      {",234", ',', 0, 1},      {"1,234,567", ',', 0, 2},
      {"1,234,567", ',', 1, 2},   {"12,34,567", ',', 1, 1}, {"x1,234", ',', 0, 1},
      {"2020-01-05", '-', 0, 0},  {"2020-01-05", '-', 1, 0}, {"3.5", '.', 0, 0},
      {"3.", '.', 0, 1},          {"a b", ' ', 0, 1},       {"a/b", '/', 0, 0},
      {"a b-c", '-', 0, 1},       {"-5", '-', 0, 0},        {"a- b", '-', 0, 1},
      {"a#b", '#', 0, 0},         {"a$b", '$', 0, 0},       {"a&b", '&', 0, 0},
      {"a'b", '\'', 0, 0},        {"a_b", '_', 0, 0},       {"a%b", '%', 0, 0},
      {"a\"b", '"', 0, 0},        {"a(b", '(', 0, 1},       {"ab", 'b', 0, 0},
  };
  for (const Case& c : cases) {
    const char* p = nth(c.text, c.at, c.nth);
    ASSERT_NE(p, nullptr) << c.text;
    EXPECT_EQ(keyword_parse(c.text, p), c.expected) << c.text << " at " << (p - c.text);
  }
}

TEST(ConditionShouldParse, TerminatorEndsAKeyword) {
  const char* s = "ab";
  EXPECT_EQ(keyword_parse(s, s + 2), 1);
  EXPECT_EQ(dl_condition_should_parse(nullptr, s, false, false, false, 800, 1, '\0', nullptr,
                                      nullptr),
            0);
}

TEST(ConditionShouldParse, TableSeparatorSplitsKeywords) {
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  table['#'] = ' ';  // this index separates words at '#'
  const char* s = "a#b";
  EXPECT_EQ(dl_condition_should_parse(s, s + 1, false, false, false, DL_COND_OP_KEYWORD, 1, '\0',
                                      &kNoWildcards, table),
            1);
  EXPECT_EQ(keyword_parse(s, s + 1), 0);
}

TEST(ConditionKeywords, MultipleKeywordValues) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"red blue", true}, {"new-york", true},  {"12-34", false}, {"abc", false},
      {"", false},        {"red,blue", true},  {"3.5", false},
      {"1,234", true},  // a grouping comma is a non-zero answer too
      {"a-1", false},     {"2020/01/05", false}, {"x(y)", true}, {"O'Hara", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dl_condition_has_multiple_keywords(c.text), c.expected) << c.text;
  EXPECT_FALSE(dl_condition_has_multiple_keywords(nullptr));
}

}  // namespace
