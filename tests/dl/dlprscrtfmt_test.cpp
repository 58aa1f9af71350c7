// Criteria formatter and the tree printers.

#include "dlprscrt.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "dlfile.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "fixtures/dlchild.h"

namespace {

// Formats criteria text into a fresh buffer on the data handle.
struct Formatted {
  dl_status_t st{0};
  char* buffer = nullptr;
  int size = 0;
  int offset = 0;
  int rc = 0;
  Formatted(const char* criteria, const char* options) {
    rc = dl_format_criteria(criteria, options, nullptr, &size, &offset, &buffer, &st);
  }
  ~Formatted() { dl_mem_free(DL_MEM_DATA_HANDLE, buffer); }
  std::string text() const { return buffer ? buffer : ""; }
};

// Criteria text, format options and the text they format to.
struct Layout {
  const char* in;
  const char* options;
  const char* out;
};

void expect_layouts(std::initializer_list<Layout> cases) {
  for (const Layout& c : cases) {
    Formatted f(c.in, c.options);
    EXPECT_EQ(f.text(), c.out) << c.in << " [" << c.options << "]";
  }
}

TEST(CriteriaFormatter, DefaultLayout) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a AND b", "a AND b"},
      {"a b", "a b"},
      {"a NEAR b", "a NEAR b"},
      {"a NEAR(3) b", "a NEAR(3) b"},
      {"a BEFORE(, 'x') b", "a BEFORE(, \"x\") b"},
      {"a AND b OR c", "(a AND b) OR c"},
      {"(a OR b) c", "(a OR b) c"},
      {"AND a OR b", "AND (a OR b)"},
      {"OR a OR b", "OR (a OR b)"},
      {"AND NOT a b", "AND NOT (a b)"},
      {"(a NEAR b) AND c", "(a NEAR b) AND c"},
      {"a NEAR (b AND c)", "a NEAR (b AND c)"},
      {"(a b) NEAR c", "(a b) NEAR c"},
      {"a OR b c", "a OR (b c)"},
      {"NOT a", "NOT a"},
      {"$x", "QVLID(x)"},
      {"&", "QVLSI()"},
      {"&&{2}x", "FILE(x, 2, \"SORTED\")"},
      {"&{3}x", "FILE(x, 3)"},
      {"FILE('a b', fld)", "FILE(\"a b\", fld)"},
      {"SEGMENT(s,, 'o')", "SEGMENT(s,, \"o\")"},
      {"FORMS(run, 'noun')", "FORMS(run, \"noun\")"},
      {"TRUE ()", "TRUE()"},
      {"[|a]", "[|a]"},
      {"[a|]", "[a|]"},
      {"[a||b]", "[a||b]"},
      {">=5<=9", ">=5<=9"},
      {">5<9", "BETWEEN >5 AND <9"},
      {"BETWEEN a AND b", "BETWEEN a AND b"},
      {"<>x", "<>x"},
      {"'it is'", "'it is'"},
      {"\"it is\"", "\"it is\""},
      {"DISTANCE(1, 2.5, 3)", "DISTANCE(1, 2.5, 3)"},
      {"CONTAINS(a, 'x')", "CONTAINS(a, \"x\")"},
      {"KEYBASE(2, a)", "KEYBASE(2, a)"},
      {"x!y", "x!y"},
  };
  for (const auto& c : cases) {
    Formatted f(c.in, "");
    EXPECT_EQ(f.rc, 0) << c.in;
    EXPECT_EQ(f.text(), c.out) << c.in;
  }
}

TEST(CriteriaFormatter, OutputReadsBackAsTheSameTree) {
  // A juxtaposed AND keeps its parentheses, else it would read back
  // differently.
  for (const char* in : {"(a AND b) c", "c (a AND b)", "a AND b OR c", "NOT (a OR b) c",
                         "(a NEAR b) AND c", "a NEAR (b c)", "IN(a, b c, d OR e)",
                         "&&{2}x", "FORMS(AND a, 'n', 'v')", "[|a|b]"}) {
    Formatted f(in, "UNFORMATTED");
    ASSERT_EQ(f.rc, 0) << in;
    dl_status_t st(0);
    int h1 = 0, h2 = 0;
    dl_node_t *t1 = nullptr, *t2 = nullptr;
    ASSERT_EQ(dl_parse_criteria(in, "", &st, nullptr, &h1, &t1), 0) << in;
    ASSERT_EQ(dl_parse_criteria(f.text().c_str(), "", &st, nullptr, &h2, &t2), 0) << f.text();
    EXPECT_EQ(dl_are_criteria_nodes_same(t1, t2, 0), 1) << in << " -> " << f.text();
    dl_mem_del_handle(h1);
    dl_mem_del_handle(h2);
  }
}

TEST(CriteriaFormatter, InListBreaksTheLine) {
  expect_layouts({
      {"a IN(b, c)", "", "a\nIN (b, c)"},
      {"a IN(b, c)", "UNFORMATTED", "a IN (b, c)"},
  });
}

TEST(CriteriaFormatter, ReservedWordsInLowerCase) {
  expect_layouts({
      {"A AND FORMS(b)", "RESERVEDWORDS=LOWER", "A and forms(b)"},
      {"a and b", "RESERVED=UPPER", "a AND b"},
  });
}

TEST(CriteriaFormatter, Phrases) {
  expect_layouts({
      {"a BEFORE(1) b BEFORE(1) c", "PROXIMITY PHRASES", "\"a b c\""},
      {"a BEFORE(1) b BEFORE(1) c", "", "a BEFORE(1) b BEFORE(1) c"},
      {"a BEFORE(2) b", "PROXIMITY PHRASES", "a BEFORE(2) b"},
      {"'x' BEFORE(1) \"y\"", "PROXIMITY PHRASES", "\"x y\""},
      {"a BEFORE(1) b", "PROXIMITY PHRASES NO_QUOTES", "a b"},
      {"\"x\" 'y'", "NO_QUOTES", "x y"},
  });
}

TEST(CriteriaFormatter, PageWidthFitsLinesWithoutTrailingBlanks) {
  expect_layouts({
      {"alpha AND beta AND gamma AND delta AND epsilon AND zeta", "PAGEWIDTH=20",
       "alpha AND beta AND\ngamma AND delta\nAND epsilon AND\nzeta"},
      {"NOT (a OR b) ccccc dddddd", "PAGEWIDTH=20", "NOT (a OR b) ccccc\ndddddd"},
      {"alpha AND beta AND gamma", "PAGEWIDTH=20 CONT=&", "alpha AND beta &\nAND gamma"},
      {"a AND b", "INDENT=3", "   a AND b"},
  });
}

TEST(CriteriaFormatter, NestedIndentationOfNegatedGroups) {
  Formatted f("NOT (alpha OR beta OR gamma OR delta)", "PAGEWIDTH=24");
  EXPECT_EQ(f.text(), "NOT (alpha OR beta OR\n     gamma OR delta)");
}

TEST(CriteriaFormatter, SecondCallAppendsAfterTheFirstText) {
  dl_status_t st(0);
  char* buffer = nullptr;
  int size = 0, offset = 0;
  ASSERT_EQ(dl_format_criteria("a AND b", "", nullptr, &size, &offset, &buffer, &st), 0);
  EXPECT_EQ(offset, 8);
  std::string big;
  for (int i = 0; i < 120; ++i) big += (i ? " OR w" : "w") + std::to_string(i);
  ASSERT_EQ(dl_format_criteria(big.c_str(), "UNFORMATTED", nullptr, &size, &offset, &buffer, &st),
            0);
  EXPECT_STREQ(buffer, "a AND b");
  EXPECT_EQ(std::string(buffer + 8), big);
  EXPECT_EQ(offset, static_cast<int>(8 + big.size() + 1));
  EXPECT_EQ(size % 256, 0);
  EXPECT_GE(size, offset);
  dl_mem_free(DL_MEM_DATA_HANDLE, buffer);
}

TEST(CriteriaFormatter, OverheadGrowsOnHandleThree) {
  dl_status_t st(0);
  int size = 16, offset = 0;
  char* buffer = static_cast<char*>(dl_mem_malloc(3, 16));
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(dl_format_criteria("alpha AND beta AND gamma", "OVERHEAD", nullptr, &size, &offset,
                               &buffer, &st),
            0);
  EXPECT_STREQ(buffer, "alpha AND beta AND gamma");
  EXPECT_EQ(size, 256);
  dl_mem_free(3, buffer);
}

TEST(CriteriaFormatter, Errors) {
  Formatted bad_word("a", "RESERVEDWORDS=MIXED");
  EXPECT_EQ(bad_word.rc, DL_OPT_BAD_SYNTAX);
  EXPECT_STREQ(bad_word.st.msgs[0], "RESERVEDWORDS");
  EXPECT_STREQ(bad_word.st.msgs[1], "MIXED");
  Formatted unknown("a", "SHOUT");
  EXPECT_EQ(unknown.rc, DL_OPT_UNKNOWN_OPTION);
  EXPECT_NE(std::strstr(unknown.st.location, "dl_format_criteria_tree"), nullptr);
  Formatted width("a", "PAGEWIDTH=wide");
  EXPECT_EQ(width.rc, DL_OPT_BAD_SYNTAX);
  // A parse failure writes nothing.
  Formatted parse("a NOT b", "");
  EXPECT_EQ(parse.rc, DL_CRT_SYNTAX_OPERATOR);
  EXPECT_EQ(parse.buffer, nullptr);
  EXPECT_EQ(parse.offset, 0);
}

TEST(CriteriaFormatter, UnknownCodesAndNullTrees) {
  dl_node_t odd{};
  odd.op = 999;
  dl_status_t st(0);
  char* buffer = nullptr;
  int size = 0, offset = 0;
  ASSERT_EQ(dl_format_criteria_tree(&odd, "", &size, &offset, &buffer, &st), 0);
  EXPECT_STREQ(buffer, "Unknown: 999");
  offset = 0;
  ASSERT_EQ(dl_format_criteria_tree(nullptr, "", &size, &offset, &buffer, &st), 0);
  EXPECT_STREQ(buffer, "NULL");
  dl_mem_free(DL_MEM_DATA_HANDLE, buffer);
}

// ---- Printers ----

struct Tree {
  dl_status_t st{0};
  int handle = 0;
  dl_node_t* node = nullptr;
  explicit Tree(const char* text) { dl_parse_criteria(text, "", &st, nullptr, &handle, &node); }
  ~Tree() { dl_mem_del_handle(handle); }
};

TEST(CriteriaPrinters, NodeLines) {
  Tree t("a AND 'b c' AND 12 AND 1.5 AND FILE(x)");
  char line[128];
  EXPECT_STREQ(dl_print_criteria_node(nullptr, line), "NULL");
  EXPECT_STREQ(dl_print_criteria_node(t.node, line), "(260)DLPC_RW_AND");
  const dl_node_t* file = t.node->right.np;
  EXPECT_STREQ(dl_print_criteria_node(file, line), "(268)DLPC_RW_FILE");
  EXPECT_STREQ(dl_print_criteria_node(file->left.np, line), "(293)DLPC_IDENTIFIER=x");
  Tree q("'b c'");
  EXPECT_STREQ(dl_print_criteria_node(q.node, line), "(294)DLPC_SINGLE_QUOTED_KEYWORD='b c'");
  Tree n("DISTANCE(1, 2.5, 3)");
  EXPECT_STREQ(dl_print_criteria_node(n.node->left.np->right.np, line), "(299)DLPC_FLOAT=2.5");
  EXPECT_STREQ(dl_print_criteria_node(n.node->right.np, line), "(300)DLPC_INTEGER=3");
  EXPECT_STREQ(dl_print_criteria_node(n.node->left.np, line), "(44)','");
}

class CriteriaTreeFile : public dltest::TempDirTest {};

TEST_F(CriteriaTreeFile, WriteDrawsTheTreeSideways) {
  Tree t("a AND b");
  std::string path = tmp_.path() + "/tree.txt";
  dl_status_t st(0);
  int h = dl_open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, "", 0, &st);
  ASSERT_GT(h, 0) << st.what();
  ASSERT_EQ(dl_print_criteria_tree(h, "WRITE", t.node, &st), 0) << st.what();
  dl_close(h, 0, &st);
  EXPECT_EQ(dltest::read_file(path),
            "    ,->(301)DLPC_KEYWORD=b\n ->(260)DLPC_RW_AND\n    `->(301)DLPC_KEYWORD=a\n");
}

TEST(CriteriaPrinters, TreeErrors) {
  Tree t("a");
  dl_status_t st(0);
  EXPECT_EQ(dl_print_criteria_tree(1, "PRINT", nullptr, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "node");
  EXPECT_STREQ(st.msgs[1], "dl_print_criteria_tree");
  EXPECT_EQ(dl_print_criteria_tree(5, "PRINT", t.node, &st), DL_BAD_HANDLE);
  EXPECT_EQ(st.info, 5);
  EXPECT_NE(dl_print_criteria_tree(1, "", t.node, &st), 0);
  EXPECT_NE(dl_print_criteria_tree(1, "PRINT TRACE", t.node, &st), 0);
  EXPECT_EQ(dl_print_criteria_tree(1, "SHOW", t.node, &st), DL_OPT_UNKNOWN_OPTION);
  EXPECT_EQ(dl_print_criteria_tree(1, "PRINT", t.node, &st), 0);
}

}  // namespace
