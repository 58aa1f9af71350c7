// Parse-tree nodes: leaves and their quoting modes, numbers, negation,
// COALESCE, the formatted literal, the code classes and the printers.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <cstring>
#include <functional>
#include <string>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlprssql.h"

namespace {

// A scanner bound to a zero-filled record with a parse handle, as the
// builders see it inside a parse.
class Builder {
 public:
  explicit Builder(int escape = 0, int verb = 0) {
    memset(&lex, 0, sizeof lex);
    lex.status = &st;
    lex.buffer = text_;
    lex.position = -1;
    lex.handle = dl_mem_new_handle("BLOCKMGMT", nullptr);
    lex.yyhandle = dl_mem_new_handle("", nullptr);
    lex.sql_escape = escape;
    lex.sqlverb = verb;
    EXPECT_EQ(dlp_yylex_init_extra(&lex, &y), 0);
  }
  ~Builder() {
    dlp_yylex_destroy(y);
    dl_mem_del_handle(lex.yyhandle);
    dl_mem_del_handle(lex.handle);
  }
  char* s(const char* t) { return dlp_istrdup(y, t, __FILE__, __LINE__); }
  dl_node_t* leaf(int type, const char* t) { return dlp_ileaf(y, type, s(t), __FILE__, __LINE__); }
  dl_node_t* node(int op, dl_node_t* l, dl_node_t* r) {
    return dlp_inode(y, op, l, r, __FILE__, __LINE__);
  }
  // The message number with which body ends the parse, 0 when it does not.
  int error_of(const std::function<void()>& body) {
    try {
      body();
    } catch (const dlp_parse_error& e) {
      EXPECT_EQ(st.error, e.error);
      return e.error;
    }
    return 0;
  }

  dl::Status st{0};
  dlp_sqllex lex;
  void* y = nullptr;

 private:
  char text_[1] = "";
};

std::string node_text(const dl_node_t* n) {
  char buf[512];
  size_t need = dl_print_sql_node(n, buf, sizeof buf);
  EXPECT_LT(need, sizeof buf);
  return buf;
}

}  // namespace

TEST(ParseLeaves, QuotedStringValues) {
  struct Case {
    int escape;
    int type;
    const char* text;
    const char* value;
  } cases[] = {
      {0, DLP_LITSTRING, "it''s", "it's"},
      {'\\', DLP_LITSTRING, "it''s", "it's"},
      {0, DLP_LITSTRING, "a''''b", "a''b"},
      {0, DLP_IDSTRING, "a\"\"b", "a\"b"},
      {0, DLP_IDSTRING, "a''b", "a''b"},
      {'\\', DLP_LITSTRING, "a\\tb", "a\tb"},
      {'\\', DLP_LITSTRING, "\\0101", "A"},
      {'\\', DLP_LITSTRING, "\\0101x", "Ax"},
      {'\\', DLP_LITSTRING, "\\q", "q"},
      {'\\', DLP_LITSTRING, "\\n\\r\\a\\b\\f\\v", "\n\r\a\b\f\v"},
      {'\\', DLP_LITSTRING, "x\\", "x\\"},
      {'!', DLP_LITSTRING, "a!%b", "a%b"},
      {'!', DLP_LITSTRING, "a!tb", "atb"},
      {0, DLP_LITSTRING, "a\\tb", "a\\tb"},
  };
  for (const Case& c : cases) {
    Builder b(c.escape);
    dl_node_t* n = b.leaf(c.type, c.text);
    EXPECT_EQ(n->op, c.type);
    EXPECT_STREQ(n->left.s, c.value) << c.text;
    EXPECT_STREQ(n->str, c.text);
  }
}

TEST(ParseLeaves, OctalEscapeStopsItsValueAtEightOrNine) {
  Builder b('\\');
  // All digits are consumed; the value is that of 01 (the 8 ends it).
  EXPECT_STREQ(b.leaf(DLP_LITSTRING, "\\0181z")->left.s, "\001z");
  // Only the low 8 bits stay.
  EXPECT_STREQ(b.leaf(DLP_LITSTRING, "\\0501")->left.s, "A");
}

TEST(ParseLeaves, UnquotedTextSharesItsPointer) {
  Builder b;
  dl_node_t* n = b.leaf(DLP_LITSTRING, "plain");
  EXPECT_EQ(n->left.s, n->str);
  Builder esc('\\');
  dl_node_t* e = esc.leaf(DLP_LITSTRING, "plain");
  EXPECT_NE(e->left.s, e->str);
}

TEST(ParseLeaves, IdentifierUpperCasedExceptInSet) {
  Builder b;
  dl_node_t* n = b.leaf(DLP_IDENTIFIER, "abc");
  EXPECT_STREQ(n->left.s, "ABC");
  EXPECT_STREQ(n->str, "abc");
  Builder set(0, DLP_RW_SET);
  dl_node_t* m = set.leaf(DLP_IDENTIFIER, "abc");
  EXPECT_STREQ(m->left.s, "abc");
  EXPECT_EQ(m->left.s, m->str);
}

TEST(ParseLeaves, TextLeavesAndOthers) {
  Builder b;
  for (int type : {DLP_BITSTRING, DLP_DATESTRING, DLP_IVLSTRING, DLP_PARAMETER, DLP_COMMAND,
                   DLP_WITH_OPTIONS}) {
    dl_node_t* n = b.leaf(type, "X");
    EXPECT_EQ(n->left.s, n->str) << type;
  }
  dl_node_t* z = b.leaf(DLP_ZUVO_IDENTIFIER, "$X");
  EXPECT_EQ(z->left.s, nullptr);
  EXPECT_STREQ(z->str, "$X");
}

TEST(ParseLeaves, NumbersAndTheirErrors) {
  Builder b;
  dl_node_t* i = b.leaf(DLP_INTEGER, "42");
  EXPECT_EQ(*i->left.i, 42);
  dl_node_t* big = b.leaf(DLP_BIG_INTEGER, "3000000000");
  EXPECT_EQ(*big->left.b, 3000000000LL);
  dl_node_t* f = b.leaf(DLP_FLOAT, "1.5");
  EXPECT_DOUBLE_EQ(*f->left.d, 1.5);

  EXPECT_EQ(b.error_of([&] { b.leaf(DLP_INTEGER, "3000000000"); }), 16001);
  EXPECT_STREQ(b.st.msgs[0], "Integer conversion error: -1001");
  EXPECT_EQ(b.error_of([&] { b.leaf(DLP_BIG_INTEGER, "99999999999999999999"); }), 16001);
  EXPECT_STREQ(b.st.msgs[0], "Literal cannot fit into big integer");
  EXPECT_EQ(b.error_of([&] { b.leaf(DLP_FLOAT, "x"); }), 16001);
  EXPECT_EQ(strncmp(b.st.msgs[0], "Double conversion error: ", 25), 0);
}

TEST(ParseLeaves, IntegerLeafFromValue) {
  Builder b;
  dl_node_t* n = dlp_ileaf_int(b.y, -2147483648L, __FILE__, __LINE__);
  EXPECT_EQ(n->op, DLP_INTEGER);
  EXPECT_EQ(*n->left.i, -2147483648L);
  EXPECT_STREQ(n->str, "-2147483648");
  // Wider values are written whole.
  dl_node_t* w = dlp_ileaf_int(b.y, -9223372036854775807L, __FILE__, __LINE__);
  EXPECT_STREQ(w->str, "-9223372036854775807");
}

TEST(ParseBuilders, NegationOfNumbersAndExpressions) {
  Builder b;
  dl_node_t* five = b.leaf(DLP_INTEGER, "5");
  EXPECT_EQ(dlp_negative_number(b.y, five), five);
  EXPECT_EQ(*five->left.i, -5);
  EXPECT_STREQ(five->str, "-5");
  dl_node_t* f = b.leaf(DLP_FLOAT, "0.0");
  dlp_negative_number(b.y, f);
  EXPECT_TRUE(std::signbit(*f->left.d));
  EXPECT_STREQ(f->str, "-0.0");
  dl_node_t* big = b.leaf(DLP_BIG_INTEGER, "9223372036854775807");
  dlp_negative_number(b.y, big);
  EXPECT_EQ(*big->left.b, -9223372036854775807LL);

  dl_node_t* a = b.leaf(DLP_IDENTIFIER, "a");
  dl_node_t* neg = dlp_negative_number(b.y, a);
  EXPECT_EQ(neg->op, '*');
  EXPECT_EQ(neg->left.np, a);
  ASSERT_EQ(neg->right.np->op, DLP_INTEGER);
  EXPECT_EQ(*neg->right.np->left.i, -1);
}

TEST(ParseBuilders, CoalesceBecomesSearchedCase) {
  Builder b;
  dl_node_t* a = b.leaf(DLP_IDENTIFIER, "a");
  dl_node_t* c = dlp_leaf_coalesce(b.y, a);
  ASSERT_EQ(c->op, DLP_RW_CASE);
  EXPECT_EQ(c->left.np, nullptr);
  dl_node_t* body = c->right.np;
  ASSERT_EQ(body->op, ',');
  dl_node_t* when = body->left.np;
  ASSERT_EQ(when->op, DLP_RW_WHEN);
  EXPECT_EQ(when->left.np->op, DLP_ISNOT);
  EXPECT_EQ(when->left.np->left.np->op, DLP_IDENTIFIER);
  EXPECT_EQ(when->left.np->right.np->op, DLP_RW_NULL);
  EXPECT_STREQ(when->right.np->str, "a");
  EXPECT_EQ(body->right.np->op, DLP_RW_ELSE);
  EXPECT_EQ(body->right.np->left.np->op, DLP_RW_NULL);

  // Two arguments: one WHEN each, in argument order.
  dl_node_t* list = b.node(',', b.leaf(DLP_IDENTIFIER, "x"), b.leaf(DLP_IDENTIFIER, "y"));
  dl_node_t* c2 = dlp_leaf_coalesce(b.y, list);
  dl_node_t* whens = c2->right.np->left.np;
  ASSERT_EQ(whens->op, ',');
  EXPECT_EQ(whens->left.np->op, DLP_RW_WHEN);
  EXPECT_STREQ(whens->left.np->right.np->str, "x");
  EXPECT_STREQ(whens->right.np->right.np->str, "y");
}

TEST(ParseBuilders, FormattedLiteral) {
  Builder b;
  dl_node_t* n999 = b.leaf(DLP_INTEGER, "999");
  dl_node_t* lit = dlp_ileaf_sprintf(b.y, "ORANPIC='%s'", __FILE__, __LINE__, n999,
                                     static_cast<dl_node_t*>(nullptr));
  EXPECT_EQ(lit->op, DLP_LITSTRING);
  EXPECT_STREQ(lit->str, "ORANPIC='999'");

  // An inserted "%s" is not replaced; a null node ends the replacing.
  dl_node_t* pct = b.leaf(DLP_LITSTRING, "%s");
  dl_node_t* two = dlp_ileaf_sprintf(b.y, "A=%s B=%s", __FILE__, __LINE__, pct,
                                     static_cast<dl_node_t*>(nullptr));
  EXPECT_STREQ(two->str, "A=%s B=%s");

  std::string fill(252, 'x');
  dl_node_t* big = b.leaf(DLP_LITSTRING, fill.c_str());
  dl_node_t* fits = dlp_ileaf_sprintf(b.y, "%s1234", __FILE__, __LINE__, big,
                                      static_cast<dl_node_t*>(nullptr));
  EXPECT_EQ(strlen(fits->str), 256u);
  EXPECT_EQ(b.error_of([&] {
              dlp_ileaf_sprintf(b.y, "%s12345", __FILE__, __LINE__, big,
                                static_cast<dl_node_t*>(nullptr));
            }),
            16021);
}

TEST(ParseBuilders, OrderByInAChainIsRejected) {
  Builder b;
  dl_node_t* order = b.node(DLP_RW_ORDER, nullptr, nullptr);
  dl_node_t* chain = b.node(DLP_RW_UNION, nullptr, b.node(DLP_RW_SELECT, nullptr, order));
  EXPECT_EQ(b.error_of([&] { dlp_disallow_orderby(b.y, chain); }), 16002);
  EXPECT_EQ(b.error_of([&] { dlp_disallow_orderby(b.y, b.node(DLP_RW_ORDER, chain, nullptr)); }),
            16002);
  EXPECT_EQ(b.error_of([&] { dlp_disallow_orderby(b.y, b.node(DLP_RW_SELECT, order, nullptr)); }),
            0);
}

TEST(ParseBuilders, AllocationFailureEndsTheParse) {
  Builder b;
  int saved = b.lex.handle;
  b.lex.handle = 999999;  // no such handle
  EXPECT_EQ(b.error_of([&] { dlp_alloc_node(b.y, __FILE__, __LINE__); }), 16024);
  b.lex.handle = saved;
}

TEST(ParseCodes, Classes) {
  EXPECT_EQ(dl_NodeIsTerminal(900), 1);
  EXPECT_EQ(dl_NodeIsTerminal(903), 1);
  EXPECT_EQ(dl_NodeIsTerminal(904), 0);
  EXPECT_EQ(dl_NodeIsTerminal(912), 1);
  EXPECT_EQ(dl_NodeIsTerminal(913), 0);
  EXPECT_EQ(dl_NodeIsTerminal(899), 0);
  EXPECT_EQ(dl_NodeIsRelOp(409), 1);
  EXPECT_EQ(dl_NodeIsOtherFunc(409), 1);
  EXPECT_EQ(dl_NodeIsRelOp(DLP_EQ), 1);
  EXPECT_EQ(dl_NodeIsRelOp(DLP_CONCAT), 0);
  EXPECT_EQ(dl_NodeIsOtherFunc(DLP_CONCAT), 1);
  EXPECT_EQ(dl_NodeIsRelOp(DLP_ISNOTDISTINCTFROM), 1);
  EXPECT_EQ(dl_NodeIsRelOp(DLP_RIGHTJOIN), 0);
  int rel = 0, func = 0;
  for (int op = 0; op < 1000; ++op) {
    rel += dl_NodeIsRelOp(op);
    func += dl_NodeIsOtherFunc(op);
  }
  EXPECT_EQ(rel, 26);
  EXPECT_EQ(func, 103);
}

TEST(ParsePrint, NodeTexts) {
  Builder b;
  dl_node_t* i = b.leaf(DLP_INTEGER, "12");
  EXPECT_EQ(node_text(i), "(900)INTEGER=12");
  i->str = nullptr;
  EXPECT_EQ(node_text(i), "(900)INTEGER=12");
  dl_node_t* f = b.leaf(DLP_FLOAT, "1.5");
  f->str = nullptr;
  EXPECT_EQ(node_text(f), "(902)FLOAT=1.500000");
  EXPECT_EQ(node_text(b.leaf(DLP_LITSTRING, "it''s")), "(906)LITSTRING='it''s'");
  EXPECT_EQ(node_text(b.leaf(DLP_IDENTIFIER, "a")), "(903)IDENTIFIER=a");
  EXPECT_EQ(node_text(b.leaf(DLP_WITH_OPTIONS, "A=1 B=2")), "(912)WITH_OPTIONS=A=1 B=2");
  EXPECT_EQ(node_text(b.node('\'', nullptr, nullptr)), "(39)\"'\"");
  EXPECT_EQ(node_text(b.node('+', nullptr, nullptr)), "(43)'+'");
  EXPECT_EQ(node_text(b.node(DLP_RW_SELECT, nullptr, nullptr)), "(508)DLP_RW_SELECT");
  EXPECT_EQ(node_text(b.node(0, nullptr, nullptr)), "(0)DLP_ZERO");
  EXPECT_EQ(node_text(nullptr), "NULL");
}

TEST(ParsePrint, NodeTextIsNeverCut) {
  Builder b;
  std::string name(300, 'n');
  dl_node_t* n = b.leaf(DLP_IDENTIFIER, name.c_str());
  char small[64];
  memset(small, 'z', sizeof small);
  size_t need = dl_print_sql_node(n, small, sizeof small);
  EXPECT_EQ(need, 16 + name.size());
  EXPECT_STREQ(small, "");
  EXPECT_EQ(dl_print_sql_node(n, nullptr, 0), need);
  std::string big(need + 1, '\0');
  EXPECT_EQ(dl_print_sql_node(n, &big[0], big.size()), need);
  EXPECT_EQ(std::string(big.c_str()), "(903)IDENTIFIER=" + name);
  // Exactly the needed length does not fit: the terminator needs room too.
  EXPECT_EQ(dl_print_sql_node(n, &big[0], need), need);
  EXPECT_STREQ(big.c_str(), "");
}

TEST(ParsePrint, TreeLayout) {
  Builder b;
  dl_node_t* eq1 = b.node(DLP_EQ, b.leaf(DLP_IDENTIFIER, "A"), b.leaf(DLP_INTEGER, "1"));
  dl_node_t* eq2 = b.node(DLP_EQ, b.leaf(DLP_IDENTIFIER, "B"), b.leaf(DLP_INTEGER, "2"));
  dl_node_t* root = b.node(DLP_RW_AND, eq1, eq2);
  dl::Status st(0);
  testing::internal::CaptureStdout();
  int rc = dl_print_sql_tree(1, "PRINT", root, &st);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out,
            "        ,->(900)INTEGER=2\n"
            "    ,->(800)DLP_EQ\n"
            "   |    `->(903)IDENTIFIER=B\n"
            " ->(266)DLP_RW_AND\n"
            "   |    ,->(900)INTEGER=1\n"
            "    `->(800)DLP_EQ\n"
            "        `->(903)IDENTIFIER=A\n");
}

TEST(ParsePrint, DeepTreeRestartsTheIndent) {
  Builder b;
  dl_node_t* n = b.leaf(DLP_IDENTIFIER, "X");
  for (int i = 0; i < 20; ++i) n = b.node('-', n, nullptr);
  dl::Status st(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dl_print_sql_tree(1, "PRINT", n, &st), 0);
  std::string out = testing::internal::GetCapturedStdout();
  size_t longest = 0;
  size_t start = 0;
  for (size_t nl = out.find('\n'); nl != std::string::npos; nl = out.find('\n', start)) {
    std::string line = out.substr(start, nl - start);
    size_t arrow = line.find("->");
    if (arrow != std::string::npos && arrow > longest) longest = arrow;
    start = nl + 1;
  }
  EXPECT_LE(longest, 54u);
  EXPECT_NE(out.find("(903)IDENTIFIER=X"), std::string::npos);
}

TEST(ParsePrint, TreeOptionErrors) {
  Builder b;
  dl_node_t* n = b.leaf(DLP_IDENTIFIER, "X");
  dl::Status st(0);
  EXPECT_EQ(dl_print_sql_tree(3, "PRINT", n, &st), DL_BAD_HANDLE);
  EXPECT_EQ(st.info, 3);
  EXPECT_EQ(dl_print_sql_tree(1, "", n, &st), DL_OPT_GROUP_MISSING);
  EXPECT_EQ(dl_print_sql_tree(1, "TRACE PRINT", n, &st), DL_OPT_GROUP_CONFLICT);
  EXPECT_EQ(dl_print_sql_tree(1, "PRINT", nullptr, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "node");
}

TEST(ParsePrint, TreeWrittenToAFileHandle) {
  dltest::TempDir dir;
  std::string name = dir.path() + "/tree.txt";
  Builder b;
  dl_node_t* root = b.node(DLP_EQ, b.leaf(DLP_IDENTIFIER, "A"), b.leaf(DLP_INTEGER, "1"));
  dl::Status st(0);
  int fd = dl_open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, "", 0, &st);
  ASSERT_GE(fd, 0) << st.msgs[0];
  EXPECT_EQ(dl_print_sql_tree(fd, "WRITE", root, &st), 0);
  dl_close(fd, 0, &st);
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "    ,->(900)INTEGER=1\n"
            " ->(800)DLP_EQ\n"
            "    `->(903)IDENTIFIER=A\n");
}
