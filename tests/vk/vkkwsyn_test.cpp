// Keyword criteria syntax: quoted strings, same-list prefixes, the rewriting
// of operator words and symbols, the term tree with its failure codes, quote
// markers and the operation list.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vkkwfind.h"

namespace {

// The tree of one criteria text written back with "&" (AND), "|" (OR), "&!"
// (AND NOT), "|!" (OR NOT), "!" (NOT) and parentheses; keywords show their
// quoted strings in double quotes. A failure gives "E<code>".
std::string render(parse_type* n) {
  static const char* const ops[] = {"", "!", " &! ", " |! ", " & ", " | "};
  std::string out;
  for (; n; n = n->next_node) {
    out += ops[n->operation];
    if (!n->keywords) {
      out += "(" + render(n->sub_node) + ")";
      continue;
    }
    char buf[VKKW_ARG_SIZE] = {0};
    EXPECT_EQ(qvlfind_construct_arg(buf, n->keywords, n->keyword_len, 0, sizeof buf), 0);
    out += buf;
  }
  return out;
}

struct Parsed {
  int rc = 0;
  int same_list = 0;
  parse_type* first = nullptr;
  std::string tree;
};

Parsed parse(const std::string& criteria, int disallow_asterisk = 0) {
  static char text[2 * VKKW_ARG_SIZE], work[2 * VKKW_ARG_SIZE];
  Parsed p;
  std::strcpy(text, criteria.c_str());
  std::strcpy(vkkw::wildcards, "@?#");
  std::strcpy(qvlfind_all_items, "@");
  init_node_count();
  p.rc = parse_quoted_arg(text);
  char* arg = text;
  if (!p.rc) p.rc = qvl_parse_samelist(&arg, &p.same_list, work, disallow_asterisk);
  if (p.rc) return p;
  qvl_translate_arg(arg, work);
  p.rc = qvl_start_check(arg, p.same_list);
  if (!p.rc) p.rc = parse_keywords(arg, &p.first, 0, 0, vkkw::wildcards, arg);
  if (!p.rc) p.tree = render(p.first);
  return p;
}

std::string tree_of(const std::string& criteria) {
  Parsed p = parse(criteria);
  return p.rc ? "E" + std::to_string(p.rc) : p.tree;
}

TEST(KeywordSyntax, OperatorWordsAndSymbolsGiveTheSameTree) {
  struct Case {
    const char* criteria;
    const char* tree;
  };
  const Case cases[] = {
      {"A B", "A & B"},
      {"A, B", "A & B"},
      {"A,B", "A & B"},
      {"A  AND   B", "A & B"},
      {"A +B", "A | B"},
      {"A OR B", "A | B"},
      {"A,-B", "A &! B"},
      {"A AND NOT B", "A &! B"},
      {"A NOT B", "A &! B"},
      {"A +-B", "A |! B"},
      {"A OR NOT B", "A |! B"},
      {"NOT A", "!A"},
      {"NOT A AND B", "!A & B"},
      {"a and b or c", "a & b | c"},
      {"Smith and jones", "Smith & jones"},
      {"X AND (A OR B) AND Y", "X & (A | B) & Y"},
      {"(NOT A) OR ((B))", "(!A) | ((B))"},
      {"A-B C", "A-B & C"},  // "-" after neither "," nor "+" is a keyword character
      {"NOTE ORDER ANDES", "NOTE & ORDER & ANDES"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_of(c.criteria), c.tree) << c.criteria;
}

TEST(KeywordSyntax, RangesFromToThruAndColon) {
  struct Case {
    const char* criteria;
    const char* tree;
  };
  const Case cases[] = {
      {"AUTO", "AUTO"},          {"TOTAL", "TOTAL"},      {"A TO B", "A:B"},
      {"A THRU B", "A:B"},       {"A:B", "A:B"},          {"A : B", "A:B"},
      {"TO B", ":B"},            {"THRU B", ":B"},        {"..B", ":B"},
      {"> A", ">A"},             {">= A AND < B", ">=A & <B"},
      {"A TO B OR C", "A:B | C"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_of(c.criteria), c.tree) << c.criteria;
  Parsed r = parse("A TO B");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.first->range_op, 1);
  EXPECT_EQ(parse("AUTO").first->range_op, 0);
}

TEST(KeywordSyntax, MalformedCriteriaGiveTheirCodes) {
  struct Case {
    const char* criteria;
    int code;
  };
  const Case cases[] = {
      {"(A OR B", -3230},  {"A)", -3243},        {"()", -3243},        {"(A)(B)", -3242},
      {"A AND", -3246},    {"(A AND)", -3242},   {"NOT NOT A", -3241}, {"", -3246},
      {"NOT", -3246},      {"THRU", -3246},      {"OR", -3246},        {"( OR A)", -3242},
      {"A \"B", -3219},    {"A AND OR B", -3241}, {"A (B", -3230},
      {"%DATE(99123@, YYMMDD, JDATE)", -3231},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.criteria).rc, c.code) << c.criteria;
}

TEST(KeywordSyntax, SameListPrefixes) {
  struct Case {
    const char* criteria;
    int disallow;
    int rc;
    int op;
    const char* tree;
  };
  const Case cases[] = {
      {"AND A", 0, 0, QVL_OP_AND, "A"},        {"and not A", 0, 0, QVL_OP_AND_NOT, "A"},
      {"OR A B", 0, 0, QVL_OP_OR, "A & B"},    {"*,A", 0, 0, QVL_OP_AND, "A"},
      {"*,-A", 0, 0, QVL_OP_AND_NOT, "A"},     {"*-A", 0, 0, QVL_OP_AND_NOT, "A"},
      {"*+A", 0, 0, QVL_OP_OR, "A"},           {"* OR A", 0, 0, QVL_OP_OR, "A"},
      {"*A", 0, 0, QVL_OP_AND, "A"},           {"<A", 0, 0, 0, "<A"},
      {"*", 0, QVL_SAMELIST_ONLY, 0, ""},      {"<", 0, QVL_SAMELIST_BACKOUT, 0, ""},
      {"*A", 1, 0, 0, "*A"},                   {"AND", 0, -3246, 0, ""},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.criteria, c.disallow);
    EXPECT_EQ(p.rc, c.rc) << c.criteria;
    EXPECT_EQ(p.same_list, c.op) << c.criteria;
    if (p.rc == 0) {
      EXPECT_EQ(p.tree, c.tree) << c.criteria;
    }
  }
  // NOT right after an AND prefix is refused; after OR it is a negated term.
  EXPECT_EQ(parse("AND (NOT A)").rc, 0);
  EXPECT_EQ(parse("* , NOT A").rc, -3241);
  EXPECT_EQ(parse("OR NOT A").tree, "!A");
}

TEST(KeywordSyntax, QuotedStringsStayWholeKeywords) {
  Parsed p = parse("\"A AND B\" OR C");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.tree, "\"A AND B\" | C");
  // The keyword is one marker of 3 bytes; its string is kept as typed.
  EXPECT_EQ(p.first->keyword_len, 3);
  EXPECT_STREQ(vkkw::quoted_strings, "A AND B");
  // Without re-quoting the string comes back bare.
  char buf[64] = {0};
  ASSERT_EQ(qvlfind_construct_arg(buf, p.first->keywords, p.first->keyword_len, 1, sizeof buf), 0);
  EXPECT_STREQ(buf, "A AND B");
  // An escaped quote stays a character; an empty pair disappears.
  EXPECT_EQ(tree_of("\"say \\\"hi\\\"\" x\"\""), "\"say \"hi\"\" & x");
  EXPECT_EQ(tree_of("a\\\"b"), "a\"b");
  // Quoted strings beyond 4096 bytes are refused, not cut.
  std::string big = "\"" + std::string(3000, 'x') + "\" \"" + std::string(1200, 'y') + "\"";
  EXPECT_EQ(parse(big).rc, -3244);
}

TEST(KeywordSyntax, QuoteMarkersHoldNoZeroByteAtAnyOffset) {
  // The second string starts at offset 255 and the third at 511: offsets
  // whose complement has a zero low byte.
  std::string a(254, 'a'), b(255, 'b');
  Parsed p = parse("\"" + a + "\" \"" + b + "\" \"cc\"");
  ASSERT_EQ(p.rc, 0);
  std::vector<std::string> want = {a, b, "cc"};
  size_t i = 0;
  for (parse_type* n = p.first; n; n = n->next_node, ++i) {
    ASSERT_EQ(n->keyword_len, 3);
    EXPECT_EQ(n->keywords[0], VKKW_QUOTE);
    EXPECT_NE(n->keywords[1], 0);
    EXPECT_NE(n->keywords[2], 0);
    EXPECT_GT(static_cast<unsigned char>(n->keywords[1]), 31);
    EXPECT_GT(static_cast<unsigned char>(n->keywords[2]), 31);
    char buf[VKKW_ARG_SIZE] = {0};
    ASSERT_EQ(qvlfind_construct_arg(buf, n->keywords, n->keyword_len, 1, sizeof buf), 0);
    EXPECT_EQ(buf, want[i]);
  }
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(qvl_marker_offset(p.first->next_node->keywords), 255);
  EXPECT_EQ(qvl_marker_offset(p.first->next_node->next_node->keywords), 511);
  // An expansion that does not fit its room fails instead of cutting.
  char small[16] = {0};
  EXPECT_EQ(qvlfind_construct_arg(small, p.first->keywords, 3, 0, sizeof small), VKKW_TOO_LONG);
  EXPECT_STREQ(small, "");
}

TEST(KeywordSyntax, WildcardsDatesAndTheAllItemsKeyword) {
  Parsed p = parse("@");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.first->keywords, qvlfind_all_items);
  EXPECT_EQ(p.first->pattern_match, 0);
  EXPECT_EQ(parse("SM?TH").first->pattern_match, 1);
  EXPECT_EQ(parse("1#").first->pattern_match, 1);
  EXPECT_EQ(parse("SM@").first->pattern_match, 1);
  Parsed d = parse("%date(991231, yymmdd, jdate) or x");
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(std::string(d.first->keywords, static_cast<size_t>(d.first->keyword_len)),
            "%DATE[991231`YYMMDD`JDATE]");
  EXPECT_EQ(d.first->pattern_match, 2);
  EXPECT_EQ(d.tree, "%DATE[991231`YYMMDD`JDATE] | x");
}

TEST(KeywordSyntax, The513thTermIsRefused) {
  std::string c = "K0";
  for (int i = 1; i < 512; ++i) c += " K" + std::to_string(i);
  EXPECT_EQ(parse(c).rc, 0);
  EXPECT_EQ(vkkw::node_count, 512);
  EXPECT_EQ(parse(c + " K512").rc, -3299);
  // Groups take terms too.
  std::string g = "(K0)";
  for (int i = 1; i < 256; ++i) g += " (K" + std::to_string(i) + ")";
  EXPECT_EQ(parse(g).rc, 0);
  EXPECT_EQ(parse(g + " K256").rc, -3299);
}

TEST(KeywordSyntax, OperationListRunsFromTheLastTermToTheFirst) {
  Parsed p = parse("X AND (A OR B) AND Y");
  ASSERT_EQ(p.rc, 0);
  stack_keywords(&p.first);
  std::string order;
  parse_type* last = nullptr;
  for (parse_type* n = vkkw::tos_operation; n; n = n->next_node) {
    order += n->keywords ? std::string(n->keywords, 1) : std::string("G");
    last = n;
  }
  EXPECT_EQ(order, "YBAGX");
  // Back through sub_node from the first written term: written order.
  std::string written;
  for (parse_type* n = last; n; n = n->sub_node) written += n->keywords ? n->keywords[0] : 'G';
  EXPECT_EQ(written, "XGABY");
  EXPECT_EQ(last->sub_node->level, 0);
  EXPECT_EQ(last->sub_node->sub_node->level, 1);
}

}  // namespace
