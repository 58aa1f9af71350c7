// Qualification criteria character and word tests.

#include "dlprscrt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"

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

// ---- Splitting and formatting criteria ----

namespace {

struct Split {
  int op, neg, relop, interior;
  std::string arg;
};

Split split(const char* criteria) {
  Split s;
  std::vector<char> arg(std::strlen(criteria) + 1);
  dl_parse_qualify_criteria(criteria, &s.op, &s.neg, &s.relop, &s.interior, arg.data());
  s.arg = arg.data();
  return s;
}

TEST(QualifySplit, LeadingOperatorNegationAndComparison) {
  const struct {
    const char* criteria;
    int op, neg, relop, interior;
    const char* arg;
  } cases[] = {
      {"AND NOT >=5", DLPC_RW_AND, DLPC_RW_NOT, 805, 0, ">=5"},
      {"(a OR b)", 0, 0, 0, 1, "a OR b"},
      {"<5", 0, 0, 802, 0, "<5"},
      {"<=5", 0, 0, 803, 0, "<=5"},
      {"<>5", 0, DLPC_RW_NOT, 800, 0, "5"},
      {"NOT a b", 0, 0, 0, 1, "NOT a b"},
      {"AND NOT a b", DLPC_RW_AND, DLPC_RW_NOT, 0, 1, "a b"},
      {"or x", DLPC_RW_OR, 0, 800, 0, "x"},
      {">= 5", 0, 0, 0, 1, ">= 5"},
      {"IN (1, 2)", 0, 0, 390, 0, "IN (1, 2)"},
      {"BETWEEN 1 AND 5", 0, 0, 0, 1, "BETWEEN 1 AND 5"},
      {"\"a b\"", 0, 0, 800, 0, "\"a b\""},
      {"AND (NOT (x))", DLPC_RW_AND, DLPC_RW_NOT, 800, 0, "x"},
  };
  for (const auto& c : cases) {
    Split s = split(c.criteria);
    EXPECT_EQ(s.op, c.op) << c.criteria;
    EXPECT_EQ(s.neg, c.neg) << c.criteria;
    EXPECT_EQ(s.relop, c.relop) << c.criteria;
    EXPECT_EQ(s.interior, c.interior) << c.criteria;
    EXPECT_EQ(s.arg, c.arg) << c.criteria;
  }
}

TEST(QualifySplit, OuterParenthesesAndCutTexts) {
  const struct {
    const char* in;
    int count;
    const char* out;
  } cases[] = {
      {"((a))", 2, "a"}, {"(a) OR (b)", 0, "(a) OR (b)"}, {"(\")\" x)", 1, "\")\" x"},
      {"(abc...", 1, "abc..."}, {"(abc", 0, "(abc"}, {"", 0, ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    std::vector<char> b(s.begin(), s.end());
    b.push_back('\0');
    EXPECT_EQ(dlpc_remove_outer_parens(b.data()), c.count) << c.in;
    EXPECT_STREQ(b.data(), c.out) << c.in;
  }
}

struct Formatted {
  std::string ipo, crit;
  size_t rc;
};

Formatted format(const char* criteria, int datatype, bool literal, char* options = nullptr,
                 size_t size = 256) {
  char ipo[9] = "x";
  std::vector<char> crit(size + 1, 'Z');
  Formatted f;
  f.rc = dl_format_qualify_criteria(criteria, options, DL_QUALIFY_PARSER, datatype, literal, ipo,
                                    crit.data(), size);
  EXPECT_EQ(crit[size], 'Z') << "written past the capacity";
  f.ipo = ipo;
  f.crit = size ? crit.data() : "";
  return f;
}

TEST(QualifyFormat, TermForms) {
  const int kInteger = dl_data_number("INTEGER");
  const int kChar = dl_data_number("CHAR");
  const struct {
    const char* criteria;
    int type;
    bool literal;
    const char* ipo;
    const char* crit;
  } cases[] = {
      {"AND NOT >=5", kInteger, true, "and not ", " >= 5"},
      {"BETWEEN 1 AND 5", kInteger, true, "", " between 1 and 5"},
      {"BETWEEN x AND y", kInteger, true, "", " between 'x' and 'y'"},
      {"AND NOT BETWEEN 1 OR 5", kInteger, true, "and ", " <> 'BETWEEN 1 OR 5'"},
      {"AND NOT BETWEEN 1 AND 5", kInteger, true, "and ", " not between 1 and 5"},
      {"IN (1, 2, 3)", kInteger, true, "", " in (1,2,3)"},
      {"IN (a,b)", kInteger, true, "", " in ('a','b')"},
      {"IN (1)", kChar, true, "", " in ('1')"},
      {"abc", kInteger, true, "", " = 'abc'"},
      {"TRUE", kInteger, true, "", " = TRUE"},
      {"abc", kInteger, false, "", " = abc"},
      {"<>5", kInteger, true, "", " <> 5"},
      {"OR <7", kChar, true, "or ", " < '7'"},
  };
  for (const auto& c : cases) {
    Formatted f = format(c.criteria, c.type, c.literal);
    EXPECT_EQ(f.rc, 0u) << c.criteria;
    EXPECT_EQ(f.ipo, c.ipo) << c.criteria;
    EXPECT_EQ(f.crit, c.crit) << c.criteria;
  }
}

TEST(QualifyFormat, OptionWordsSetTheOperatorAndLeaveTheOptionString) {
  char options[] = "HINT=1 AND_NOT OTHER";
  Formatted f = format("abc", dl_data_number("INTEGER"), true, options);
  EXPECT_EQ(f.ipo, "and ");  // the negation went into the fragment
  EXPECT_EQ(f.crit, " <> 'abc'");
  EXPECT_STREQ(options, "HINT=1 OTHER");
}

TEST(QualifyFormat, SmallBufferGetsTheSizeNeededAndNothingPastIt) {
  Formatted f = format("IN (a,b,c,d)", dl_data_number("INTEGER"), true, nullptr, 8);
  EXPECT_EQ(f.rc, std::strlen(" in ('a','b','c','d')") + 1);
  EXPECT_EQ(f.crit, "");
  // The documented worst case always suffices.
  std::string worst = "IN (";
  for (int i = 0; i < 500; ++i) worst += "x,";
  worst.back() = ')';
  Formatted w = format(worst.c_str(), dl_data_number("INTEGER"), true, nullptr,
                       2 * worst.size() + 32);
  EXPECT_EQ(w.rc, 0u);
}

TEST(QualifyTests, ReservedWordsAndQuotedFunctions) {
  EXPECT_TRUE(dl_is_qualify_reserved("near", 1));
  EXPECT_FALSE(dl_is_qualify_reserved("near", 2));
  EXPECT_TRUE(dl_is_qualify_reserved("Thru", 2));
  EXPECT_FALSE(dl_is_qualify_reserved("AND", 3));
  EXPECT_TRUE(dl_is_qualify_squote_function("((near(a b))"));
  EXPECT_TRUE(dl_is_qualify_squote_function("Synonyms(x)"));
  EXPECT_FALSE(dl_is_qualify_squote_function("NEARBY"));
}

}  // namespace
