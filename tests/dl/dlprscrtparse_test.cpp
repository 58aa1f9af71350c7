// Criteria front end, scanner and grammar: tokens, trees, errors and the
// tree queries.

#include "dlprscrt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dlmem.h"
#include "dlprssql.h"
#include "dlpsycrt.h"
#include "dltrace.h"
#include "fixtures/dlchild.h"

namespace {

const dl_wildcards_t kWild = {{'*', '?', '#', '\0'}};

// Short name of a code: "AND", "KEYWORD", "','".
std::string code_name(int op) {
  if (op < 256) return std::string("'") + static_cast<char>(op) + "'";
  std::string t = dl_print_criteria_token(op);
  if (t.rfind("DLPC_RW_", 0) == 0) return t.substr(8);
  if (t.rfind("DLPC_", 0) == 0) return t.substr(5);
  return t;
}

// A tree in the notation CODE(left; right), CODE[text] for leaves, - for null.
std::string tree(const dl_node_t* n) {
  if (!n) return "-";
  if (dl_criteria_node_is_terminal(n->op)) {
    const char* text = n->op == DLPC_INTEGER || n->op == DLPC_FLOAT ? n->str : n->left.s;
    return code_name(n->op) + "[" + (text ? text : "") + "]";
  }
  return code_name(n->op) + "(" + tree(n->left.np) + "; " + tree(n->right.np) + ")";
}

// One parse on a handle of its own.
struct Parse {
  dl_status_t st{0};
  int handle = 0;
  dl_node_t* node = nullptr;
  int rc = 0;
  explicit Parse(const char* text, const dl_wildcards_t* w = nullptr, const char* options = "") {
    rc = dl_parse_criteria(text, options, &st, w, &handle, &node);
  }
  ~Parse() {
    if (handle) dl_mem_del_handle(handle);
  }
  std::string str() const { return tree(node); }
};

// ---- Scanner ----

struct Token {
  int code;
  std::string text;  // value text of text tokens
  int first;
  int last;
};

// Runs the scanner alone over text.
std::vector<Token> scan(const char* text, const dl_wildcards_t* w = nullptr, int* error = nullptr) {
  dl_status_t st(0);
  dlpc_lex_t lex;
  std::memset(&lex, 0, sizeof lex);
  lex.buffer = text;
  lex.position = -1;
  lex.status = &st;
  lex.wildcards = w;
  lex.handle = dl_mem_new_handle("BLOCKMGMT", nullptr);
  lex.yyhandle = dl_mem_new_handle("", nullptr);
  void* scanner = nullptr;
  std::vector<Token> out;
  EXPECT_EQ(dlpc_yylex_init_extra(&lex, &scanner), 0);
  dl_yystype v;
  dl_yyltype loc{1, 1};
  try {
    for (int t; (t = dlpc_yylex(&v, &loc, scanner)) != 0;) {
      bool has_text = t == DLPC_KEYWORD || t == DLPC_WILDCARD_KEYWORD || t == DLPC_INTEGER ||
                      t == DLPC_FLOAT || t == DLPC_FIELD_NUM || t == DLPC_DOUBLE_QUOTED_STRING ||
                      t == DLPC_SINGLE_QUOTED_STRING;
      out.push_back({t, has_text ? v.s : "", loc.first_column, loc.last_column});
    }
  } catch (const dlpc_parse_error& e) {
    if (error) *error = e.error;
  }
  dlpc_yylex_destroy(scanner);
  dl_mem_del_handle(lex.yyhandle);
  dl_mem_del_handle(lex.handle);
  return out;
}

std::string codes(const std::vector<Token>& toks) {
  std::string s;
  for (const auto& t : toks) {
    if (!s.empty()) s += " ";
    s += code_name(t.code);
    if (!t.text.empty()) s += "[" + t.text + "]";
  }
  return s;
}

TEST(CriteriaScanner, TokensAndSignificantBlanks) {
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"cat dog", "KEYWORD[cat] SPACE KEYWORD[dog]"},
      {"cat   AND dog", "KEYWORD[cat] AND KEYWORD[dog]"},
      {"a NEAR b", "KEYWORD[a] NEAR SPACE KEYWORD[b]"},
      {"a NEAR(3) b", "KEYWORD[a] NEAR '(' INTEGER[3] ')' KEYWORD[b]"},
      {"(a OR b) c", "'(' KEYWORD[a] OR KEYWORD[b] ')' SPACE KEYWORD[c]"},
      {"FORMS(run) c", "FORMS '(' KEYWORD[run] ')' SPACE KEYWORD[c]"},
      {"FORMS (x)", "FORMS '(' KEYWORD[x] ')'"},
      {"IN (a, b)", "IN '(' KEYWORD[a] ',' KEYWORD[b] ')'"},
      {"x!=y", "KEYWORD[x] NE KEYWORD[y]"},
      {"x >=5", "KEYWORD[x] SPACE GE INTEGER[5]"},
      {"x<>y <z", "KEYWORD[x] NE KEYWORD[y] SPACE LT KEYWORD[z]"},
      {"form FORMS forms2 misspelling misspell", "FORMS SPACE FORMS SPACE KEYWORD[forms2] SPACE KEYWORD[misspelling] SPACE MISSPELLINGS"},
      {"nearby andy 12abc 1.5e", "KEYWORD[nearby] SPACE KEYWORD[andy] SPACE KEYWORD[12abc] SPACE KEYWORD[1.5e]"},
      {"-12 -1.5 -1e5 1,000", "INTEGER[-12] SPACE FLOAT[-1.5] SPACE KEYWORD[-1e5] SPACE INTEGER[1] ',' INTEGER[000]"},
      {"1. .5 1e5 5e-1 1.5E+07 -5. -.5 +3", "FLOAT[1.] SPACE FLOAT[.5] SPACE FLOAT[1e5] SPACE FLOAT[5e-1] SPACE FLOAT[1.5E+07] SPACE KEYWORD[-5.] SPACE KEYWORD[-.5] SPACE KEYWORD[+3]"},
      {"{12}", "FIELD_NUM[12]"},
      {"{ 12}", "'{' INTEGER[12] '}'"},
      {"'it''s'", "SINGLE_QUOTED_STRING['it'] SINGLE_QUOTED_STRING['s']"},
      {"\"a b\"", "DOUBLE_QUOTED_STRING[\"a b\"]"},
      {"caf\xE9 \xFFx", "KEYWORD[caf\xE9] SPACE KEYWORD[\xFFx]"},
      {"dog   ", "KEYWORD[dog]"},
      {"   ", ""},
      {"a NOT b", "KEYWORD[a] NOT KEYWORD[b]"},
      {"all_keywds All_Rows", "ALL_KEYWDS ALL_ROWS"},
  };
  for (const auto& c : cases) EXPECT_EQ(codes(scan(c.text)), c.tokens) << c.text;
}

TEST(CriteriaScanner, WildcardKeywordsNeedTheSet) {
  EXPECT_EQ(codes(scan("a*b")), "KEYWORD[a*b]");
  EXPECT_EQ(codes(scan("a*b", &kWild)), "WILDCARD_KEYWORD[a*b]");
  EXPECT_EQ(codes(scan("a#b", &kWild)), "WILDCARD_KEYWORD[a#b]");
  dl_wildcards_t none = {{'\0', '\0', '\0', '\0'}};
  EXPECT_EQ(codes(scan("a*b", &none)), "KEYWORD[a*b]");
}

TEST(CriteriaScanner, LocationsCoverTokensAndDeferredBlank) {
  auto toks = scan("a bcd");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[1].code, DLPC_SPACE);
  EXPECT_EQ(toks[1].first, 2);
  EXPECT_EQ(toks[1].last, 3);
  EXPECT_EQ(toks[2].first, 3);
  EXPECT_EQ(toks[2].last, 6);
  auto q = scan("x 'abc' y");
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[2].first, 3);
  EXPECT_EQ(q[2].last, 8);  // the whole quoted string
  EXPECT_EQ(q[4].first, 9);
}

TEST(CriteriaScanner, UnclosedQuoteEndsTheScan) {
  int error = 0;
  scan("\"dog", nullptr, &error);
  EXPECT_EQ(error, DL_CRT_UNCLOSED_STRING);
}

TEST(CriteriaScanner, LongInputCrossesBufferChunks) {
  // Words across the 8,192-character reads and past the 16,384-byte buffer.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += (i ? " w" : "w") + std::to_string(i);
  auto toks = scan(text.c_str());
  ASSERT_EQ(toks.size(), 9999u);
  EXPECT_EQ(toks.back().text, "w4999");
  std::string quoted = "\"" + std::string(40000, 'q') + "\"";
  auto big = scan(quoted.c_str());
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].text.size(), 40002u);
}

// ---- Grammar ----

TEST(CriteriaGrammar, TreesAndPrecedence) {
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"dog", "KEYWORD[dog]"},
      {"a b c", "SPACE(SPACE(KEYWORD[a]; KEYWORD[b]); KEYWORD[c])"},
      {"a AND b OR c", "OR(AND(KEYWORD[a]; KEYWORD[b]); KEYWORD[c])"},
      {"a OR b AND c", "OR(KEYWORD[a]; AND(KEYWORD[b]; KEYWORD[c]))"},
      {"a OR b OR c", "OR(OR(KEYWORD[a]; KEYWORD[b]); KEYWORD[c])"},
      {"a AND NOT b", "AND(KEYWORD[a]; NOT(KEYWORD[b]; -))"},
      {"NOT a b", "SPACE(NOT(KEYWORD[a]; -); KEYWORD[b])"},
      {"AND a OR b", "AND(-; OR(KEYWORD[a]; KEYWORD[b]))"},
      {"AND NOT a b", "AND(-; NOT(SPACE(KEYWORD[a]; KEYWORD[b]); -))"},
      {"AND (NOT a) b", "AND(-; SPACE(NOT(KEYWORD[a]; -); KEYWORD[b]))"},
      {"OR a", "OR(-; KEYWORD[a])"},
      {"AND NEAR(2) a", "AND(-; NEAR(KEYWORD[a]; ','(INTEGER[2]; -)))"},
      {"a NEAR b", "AND(KEYWORD[a]; NEAR(KEYWORD[b]; -))"},
      {"a NEAR b c", "AND(KEYWORD[a]; NEAR(SPACE(KEYWORD[b]; KEYWORD[c]); -))"},
      {"a NEAR b NEAR c", "AND(AND(KEYWORD[a]; NEAR(KEYWORD[b]; -)); NEAR(KEYWORD[c]; -))"},
      {"a BEFORE(3, 'x') b", "AND(KEYWORD[a]; BEFORE(KEYWORD[b]; ','(INTEGER[3]; STRING[x])))"},
      {">=5<=9", "BETWEEN(GE(KEYWORD[5]; -); LE(KEYWORD[9]; -))"},
      {">=5 <=9", "SPACE(GE(KEYWORD[5]; -); LE(KEYWORD[9]; -))"},
      {"BETWEEN a AND b", "BETWEEN(KEYWORD[a]; KEYWORD[b])"},
      {"<>x", "NE(KEYWORD[x]; -)"},
      {"&&{2}x", "FILE(IDENTIFIER[x]; ','(INTEGER[2]; STRING[SORTED]))"},
      {"&{3}x", "FILE(IDENTIFIER[x]; ','(INTEGER[3]; -))"},
      {"&&x", "FILE(IDENTIFIER[x]; ','(-; STRING[SORTED]))"},
      {"&x", "FILE(IDENTIFIER[x]; -)"},
      {"&", "QVLSI(-; -)"},
      {"$x", "QVLID(IDENTIFIER[x]; -)"},
      {"QVLID(f, 'o')", "QVLID(IDENTIFIER[f]; STRING[o])"},
      {"FILE('a b', name, \"opt\")", "FILE(STRING[a b]; ','(IDENTIFIER[name]; STRING[opt]))"},
      {"SEGMENT(s,, 'o')", "SEGMENT(IDENTIFIER[s]; ','(-; STRING[o]))"},
      {"[a||b]", "COMPOSITE('|'('|'(KEYWORD[a]; -); KEYWORD[b]); -)"},
      {"[|a]", "COMPOSITE('|'(-; KEYWORD[a]); -)"},
      {"IN(a, b c, d OR e)",
       "IN(','(','(KEYWORD[a]; SPACE(KEYWORD[b]; KEYWORD[c])); OR(KEYWORD[d]; KEYWORD[e])); -)"},
      {"FORMS(run, 'noun')", "FORMS(KEYWORD[run]; ','(STRING[noun]; -))"},
      {"SYN(x,, \"b\")", "SYNONYMS(KEYWORD[x]; ','(-; STRING[b]))"},
      {"FORMS", "KEYWORD[FORMS]"},
      {"forms", "KEYWORD[forms]"},
      {"x!y", "KEYWORD[x!y]"},
      {"TRUE ()", "TRUE(-; -)"},
      {"EMPTY()", "EMPTY(-; -)"},
      {"ALL_ROWS", "ALL_ROWS(-; -)"},
      {"CONTAINS(a b, 'x')", "CONTAINS(SPACE(KEYWORD[a]; KEYWORD[b]); STRING[x])"},
      {"KEYBASE(2, a)", "KEYBASE(INTEGER[2]; KEYWORD[a])"},
      {"DISTANCE(1, 2.5, 3)", "DISTANCE(','(INTEGER[1]; FLOAT[2.5]); INTEGER[3])"},
      {"EXCLUSIVE(a)", "EXCLUSIVE(KEYWORD[a]; -)"},
      {"'quoted word'", "SINGLE_QUOTED_KEYWORD[quoted word]"},
      {"\"dq\"", "DOUBLE_QUOTED_KEYWORD[\"dq\"]"},
      {"12", "KEYWORD[12]"},
  };
  for (const auto& c : cases) {
    Parse p(c.text);
    EXPECT_EQ(p.rc, 0) << c.text << ": " << p.st.msgs[0];
    EXPECT_EQ(p.str(), c.tree) << c.text;
  }
}

TEST(CriteriaGrammar, NumberLeavesHoldTheirValues) {
  Parse p("DISTANCE(99999999999999999999, -99999999999999999999, 2.5)");
  ASSERT_EQ(p.rc, 0);
  const dl_node_t* pair = p.node->left.np;
  EXPECT_EQ(*pair->left.np->left.b, INT64_MAX);  // saturated
  EXPECT_EQ(*pair->right.np->left.b, INT64_MIN);
  EXPECT_STREQ(pair->left.np->str, "99999999999999999999");
  EXPECT_EQ(*p.node->right.np->left.d, 2.5);
  // A number used as a word becomes a text leaf.
  Parse w("12 x");
  EXPECT_STREQ(w.node->left.np->left.s, "12");
  EXPECT_EQ(w.node->left.np->left.s, w.node->left.np->str);
}

TEST(CriteriaGrammar, WildcardsInTrees) {
  Parse star("dog*", &kWild);
  EXPECT_EQ(star.str(), "WILDCARD_KEYWORD[dog*]");
  Parse joined("a!b*", &kWild);
  EXPECT_EQ(joined.str(), "KEYWORD[a!b*]");
  Parse phrase("ab*\"c d\"", &kWild);
  EXPECT_EQ(phrase.str(), "WILDCARD_KEYWORD[ab*\"c d\"]");
}

TEST(CriteriaGrammar, SyntaxErrorsNameTheTokenClass) {
  const struct {
    const char* text;
    int error;
    int column;
  } cases[] = {
      {"a NOT b", DL_CRT_SYNTAX_OPERATOR, 3},
      {"NEAR(2) a", DL_CRT_SYNTAX_OPERATOR, 1},
      {"&{2} x", DL_CRT_SYNTAX_CHARACTER, 5},
      {"{2}", DL_CRT_SYNTAX_STRING, 1},
      {"a AND", DL_CRT_SYNTAX_OPERATOR, 3},  // at the end: the last token
      {"(a", DL_CRT_SYNTAX_KEYWORD, 2},
      {"a)", DL_CRT_SYNTAX_CHARACTER, 2},
      {"KEYBASE(x, a)", DL_CRT_SYNTAX_KEYWORD, 9},
      {"DISTANCE(1, 2)", DL_CRT_SYNTAX_CHARACTER, 14},
      {"a >=", DL_CRT_SYNTAX_COMPARISON, 3},
      {"FORMS(a, 5)", DL_CRT_SYNTAX_INTEGER, 10},
      {"FORMS(a, 5.5)", DL_CRT_SYNTAX_FLOAT, 10},
      {"TRUE(x)", DL_CRT_SYNTAX_KEYWORD, 6},
      {"CONTAINS(a)", DL_CRT_SYNTAX_CHARACTER, 11},
  };
  for (const auto& c : cases) {
    Parse p(c.text);
    EXPECT_EQ(p.rc, c.error) << c.text;
    EXPECT_EQ(p.st.error, c.error) << c.text;
    EXPECT_EQ(p.node, nullptr) << c.text;
    EXPECT_EQ(p.st.data[0], c.column) << c.text;
    EXPECT_NE(std::strstr(p.st.location, "dlpc_yyerror"), nullptr) << p.st.location;
  }
}

// ---- Front end ----

TEST(CriteriaFrontEnd, EmptyOrBlankCriteriaFail) {
  for (const char* text : {"", "   ", "\t\n"}) {
    Parse p(text);
    EXPECT_EQ(p.rc, DL_CRT_EMPTY) << "[" << text << "]";
    EXPECT_EQ(p.node, nullptr);
  }
}

TEST(CriteriaFrontEnd, ErrorsReadAsMessages) {
  Parse p("a NOT b");
  EXPECT_STREQ(p.st.what(), "Criteria syntax error at the operator word 'NOT', column 3");
  Parse q("\"dog");
  EXPECT_STREQ(q.st.what(), "Quoted string not closed in the criteria at '\"dog', column 1");
}

TEST(CriteriaFrontEnd, UnclosedDoubleQuoteFails) {
  Parse p("\"dog");
  EXPECT_EQ(p.rc, DL_CRT_UNCLOSED_STRING);
  EXPECT_EQ(p.st.error, DL_CRT_UNCLOSED_STRING);
  EXPECT_NE(std::strstr(p.st.msgs[0], "\"dog"), nullptr) << p.st.msgs[0];
}

TEST(CriteriaFrontEnd, MissingArgumentsFail) {
  dl_status_t st(0);
  dl_node_t* node = reinterpret_cast<dl_node_t*>(&st);
  int handle = 0;
  EXPECT_EQ(dl_parse_criteria(nullptr, "", &st, nullptr, &handle, &node), DL_CRT_NULL_ARGUMENT);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(dl_parse_criteria("a", "", &st, nullptr, nullptr, &node), DL_CRT_NULL_ARGUMENT);
  EXPECT_EQ(handle, 0);
}

TEST(CriteriaFrontEnd, NewHandleIsReturnedAlsoOnFailure) {
  Parse bad("a NOT b");
  EXPECT_NE(bad.rc, 0);
  EXPECT_NE(bad.handle, 0);
  Parse good("a");
  EXPECT_NE(good.handle, 0);
  // A given handle is used as it is.
  dl_status_t st(0);
  int handle = good.handle;
  dl_node_t* node = nullptr;
  EXPECT_EQ(dl_parse_criteria("b", "", &st, nullptr, &handle, &node), 0);
  EXPECT_EQ(handle, good.handle);
  EXPECT_EQ(tree(node), "KEYWORD[b]");
}

TEST(CriteriaFrontEnd, OptionsAreCheckedAndYydebugTraces) {
  Parse unknown("a", nullptr, "VERBOSE");
  EXPECT_EQ(unknown.rc, DL_OPT_UNKNOWN_OPTION);
  EXPECT_NE(std::strstr(unknown.st.location, "dl_parse_criteria"), nullptr) << unknown.st.location;
  Parse traced("a AND b", nullptr, "YYDEBUG");
  EXPECT_EQ(traced.rc, 0);
  EXPECT_EQ(traced.str(), "AND(KEYWORD[a]; KEYWORD[b])");
  std::string big(300, 'x');
  Parse longopt("a", nullptr, big.c_str());
  EXPECT_EQ(longopt.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(longopt.st.info, 301);
}

class CriteriaTrace : public dltest::TempDirTest {};

// YYDEBUG traces the scanner and the parser of that parse only.
TEST_F(CriteriaTrace, YydebugTracesOnlyItsOwnParse) {
  std::string path = tmp_.path() + "/trace.txt";
  dltest::in_child([&] {
    dl_status_t st(0);
    ASSERT_EQ(dl_trace_open(path.c_str(), "", &st), 0) << st.what();
    EXPECT_EQ(Parse("quiet").rc, 0);
    EXPECT_EQ(Parse("loud AND clear", nullptr, "YYDEBUG").rc, 0);
    EXPECT_EQ(Parse("silent").rc, 0);
    dl_trace_close(&st);
  });
  std::string text = dltest::read_file(path);
  EXPECT_NE(text.find("--accepting rule at line"), std::string::npos);
  EXPECT_NE(text.find("(\"clear\")"), std::string::npos);
  EXPECT_NE(text.find("Reducing stack by rule"), std::string::npos);
  EXPECT_NE(text.find("(301)DLPC_KEYWORD=loud"), std::string::npos);
  EXPECT_EQ(text.find("quiet"), std::string::npos);
  EXPECT_EQ(text.find("silent"), std::string::npos);
}

TEST(CriteriaFrontEnd, DeepNestingFailsWithMemoryExhausted) {
  std::string ok = std::string(60, '(') + "a" + std::string(60, ')');
  Parse fine(ok.c_str());
  EXPECT_EQ(fine.rc, 0);
  EXPECT_EQ(fine.str(), "KEYWORD[a]");
  std::string near_limit = std::string(190, '(') + "a" + std::string(190, ')');
  EXPECT_EQ(Parse(near_limit.c_str()).rc, 0);
  std::string deep = std::string(200, '(') + "a" + std::string(200, ')');
  Parse p(deep.c_str());
  EXPECT_EQ(p.rc, DL_CRT_STACK_OVERFLOW);
  EXPECT_STREQ(p.st.msgs[0], "memory exhausted");
}

TEST(CriteriaFrontEnd, ParsesOnThreadsAreIndependent) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([i, &results] {
      for (int k = 0; k < 50; ++k) {
        Parse p(i % 2 ? "a NEAR b" : "x OR y", nullptr, i == 3 ? "YYDEBUG" : "");
        results[static_cast<size_t>(i)] = p.str();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(results[0], "OR(KEYWORD[x]; KEYWORD[y])");
  EXPECT_EQ(results[1], "AND(KEYWORD[a]; NEAR(KEYWORD[b]; -))");
}

// ---- Names and queries ----

TEST(CriteriaCodes, TokenNamesAndWords) {
  const struct {
    int code;
    const char* token;
    const char* word;
  } cases[] = {
      {DLPC_RW_ALL_KEYWDS, "DLPC_RW_ALL_KEYWDS", "ALL_KEYWDS"},
      {DLPC_RW_AND, "DLPC_RW_AND", "AND"},
      {DLPC_RW_TRUE, "DLPC_RW_TRUE", "TRUE"},
      {DLPC_COMPOSITE, "DLPC_COMPOSITE", "[]"},
      {DLPC_GT, "DLPC_GT", ">"},
      {DLPC_LT, "DLPC_LT", "<"},
      {DLPC_NE, "DLPC_NE", "<>"},
      {DLPC_SPACE, "DLPC_SPACE", " "},
      {DLPC_COMMENT, "DLPC_COMMENT", "/* */"},
      {DLPC_WILDCARD_KEYWORD, "DLPC_WILDCARD_KEYWORD", "WILDCARD_KEYWORD"},
      {',', ",", ","},
      {'|', "|", "|"},
      {'\\', "\\", "\\"},
      {304, "<undefined>", "#undefined#"},
      {'a', "<undefined>", "#undefined#"},
      {-1, "<undefined>", "#undefined#"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(dl_print_criteria_token(c.code), c.token) << c.code;
    EXPECT_STREQ(dl_print_criteria_word(c.code), c.word) << c.code;
  }
  // The codes are those the grammar was generated with.
  EXPECT_EQ(DLPC_RW_OR, 277);
  EXPECT_EQ(DLPC_WILDCARD_KEYWORD, 303);
}

TEST(CriteriaCodes, TerminalCodes) {
  std::vector<int> leaves;
  for (int c = 0; c < 400; ++c)
    if (dl_criteria_node_is_terminal(c)) leaves.push_back(c);
  EXPECT_EQ(leaves, (std::vector<int>{292, 293, 294, 295, 299, 300, 301, 303}));
}

TEST(CriteriaCodes, TreeComparison) {
  Parse a("Cat AND dog"), b("cat and DOG");
  EXPECT_EQ(dl_are_criteria_nodes_same(a.node, b.node, 1), 1);
  EXPECT_EQ(dl_are_criteria_nodes_same(a.node, b.node, 0), 0);
  const struct {
    const char* x;
    const char* y;
    int same;
  } cases[] = {
      {"a OR b", "a AND b", 0},         {"a NEAR(2) b", "a NEAR(2) b", 1},
      {"a NEAR(2) b", "a NEAR(3) b", 0}, {"FORMS(a, 'x')", "FORMS(a, 'y')", 0},
      {">=5", ">=5", 1},                {"TRUE()", "TRUE()", 1},
      {"IN(a, b)", "IN(a, b)", 1},      {"IN(a, b)", "IN(a, c)", 0},
      {"x", "\"x\"", 0},                {"DISTANCE(1, 2, 3)", "DISTANCE(1, 2, 3.0)", 0},
      {"DISTANCE(1.5, 2, 3)", "DISTANCE(1.50, 2, 3)", 1},
  };
  for (const auto& c : cases) {
    Parse x(c.x), y(c.y);
    ASSERT_EQ(x.rc, 0) << c.x;
    ASSERT_EQ(y.rc, 0) << c.y;
    EXPECT_EQ(dl_are_criteria_nodes_same(x.node, y.node, 0), c.same) << c.x << " vs " << c.y;
  }
  EXPECT_EQ(dl_are_criteria_nodes_same(nullptr, nullptr, 0), 1);
  EXPECT_EQ(dl_are_criteria_nodes_same(a.node, nullptr, 0), 0);
}

}  // namespace
