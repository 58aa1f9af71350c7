// The SQL grammar for queries: golden trees of the shared leaves and lists,
// value expressions, conditions, the select clause and SELECT statements
// with set operations and joins; syntax errors, the fixed parser stack and
// the parser trace.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "dlpsyfixture.h"
#include "dlpssym.h"
#include "dlpsytab.h"
#include "dltrace.h"

using psy::expect_syntax_errors;
using psy::expect_trees;
using psy::item_of;
using psy::Parse;
using psy::tree;

namespace {

// The WHERE condition of a query.
std::string where_of(const std::string& cond) {
  Parse p("SELECT x FROM t WHERE " + cond);
  if (p.rc) return "error " + std::to_string(p.rc);
  const dl_node_t* from = p.node->right.np;
  return tree(from->right.np->left.np);
}

}  // namespace

// ---- Shared leaves, names and lists ----

TEST(SqlGrammarLeaves, NamesAndQualifiedColumnReferences) {
  expect_trees({
      {"SELECT a FROM t", "DLP_RW_SELECT(a; DLP_RW_FROM(t; null))"},
      {"SELECT db.owner.tab[p3].col FROM t",
       "DLP_RW_SELECT('.'('['('.'('.'(db; owner); tab); p3); col); DLP_RW_FROM(t; null))"},
      {"SELECT x[3] FROM t", "DLP_RW_SELECT(DLP_ELEMENT(x; 3); DLP_RW_FROM(t; null))"},
      {"SELECT \"My Col\", $ROWID, t.$UNIQUEKEY FROM d.t[s]",
       "DLP_RW_SELECT(','(','(\"My Col\"; $ROWID); '.'(t; $UNIQUEKEY)); "
       "DLP_RW_FROM('['('.'(d; t); s); null))"},
      {"SELECT NULL, TRUE, FALSE FROM t",
       "DLP_RW_SELECT(','(','(DLP_RW_NULL(null; null); DLP_RW_TRUE(null; null)); "
       "DLP_RW_FALSE(null; null)); DLP_RW_FROM(t; null))"},
      {"SELECT :p :q, :p INDICATOR :q FROM t",
       "DLP_RW_SELECT(','(DLP_RW_INDICATOR(P; Q); DLP_RW_INDICATOR(P; Q)); DLP_RW_FROM(t; null))"},
      {"SELECT a, b, c FROM t", "DLP_RW_SELECT(','(','(a; b); c); DLP_RW_FROM(t; null))"},
  });
}

TEST(SqlGrammarLeaves, IdentifierLeafHoldsTheUpperCasedName) {
  Parse p("SELECT MyCol FROM t");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.node->left.np->op, DLP_IDENTIFIER);
  EXPECT_STREQ(p.node->left.np->left.s, "MYCOL");
  EXPECT_STREQ(p.node->left.np->str, "MyCol");
}

TEST(SqlGrammarLeaves, IntegerWhereAStringFormIsAllowedIsAStringLeaf) {
  Parse p("SELECT x FROM t WHERE a = $VALUES(1, 'f', 20, 'o')");
  ASSERT_EQ(p.rc, 0) << p.status.msgs[0];
  const dl_node_t* values = p.node->right.np->right.np->left.np->right.np;
  EXPECT_EQ(tree(values), "DLP_VALUES(','(','(1; 'f'); '20'); 'o')");
  EXPECT_EQ(values->left.np->left.np->left.np->op, DLP_INTEGER);
  EXPECT_EQ(values->left.np->right.np->op, DLP_LITSTRING);
}

TEST(SqlGrammarLeaves, SquareBracketNamesOnlyInTheSqlServerDialect) {
  Parse plain("SELECT [a] FROM t");
  EXPECT_GE(plain.rc, 16002);
  EXPECT_LE(plain.rc, 16017);
  Parse ssv("SELECT \"a b\" FROM [t]", "SQL_SYNTAX=SQLSERVER");
  EXPECT_EQ(ssv.rc, 0) << ssv.status.msgs[0];
  EXPECT_EQ(ssv.text(), "DLP_RW_SELECT(\"a b\"; DLP_RW_FROM(t; null))");
}

TEST(SqlGrammarLeaves, SignedNumbersFoldIntoTheLeaf) {
  EXPECT_EQ(item_of("-5"), "-5");
  EXPECT_EQ(item_of("-2.5"), "-2.5");
  Parse p("SELECT -5 FROM t");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(*p.node->left.np->left.i, -5);
}

TEST(SqlGrammarLeaves, LongListsDoNotUseUpTheStack) {
  std::string sql = "SELECT c0";
  for (int i = 1; i < 1000; ++i) sql += ", c" + std::to_string(i);
  sql += " FROM t WHERE a IN (0";
  for (int i = 1; i < 1000; ++i) sql += ", " + std::to_string(i);
  sql += ")";
  Parse p(sql);
  EXPECT_EQ(p.rc, 0) << p.status.msgs[0];
}

// ---- Value expressions ----

TEST(SqlGrammarExpressions, PrecedenceAndSigns) {
  struct Case {
    const char* exp;
    const char* tree;
  };
  const Case cases[] = {
      {"a + b * c", "'+'(a; '*'(b; c))"},
      {"a - b - c", "'-'('-'(a; b); c)"},
      {"a / b * c", "'*'('/'(a; b); c)"},
      {"(a + b) * c", "'*'('+'(a; b); c)"},
      {"a % b", "DLP_RW_MOD(a; b)"},
      {"-a", "'*'(a; -1)"},
      {"a + -b", "'+'(a; '*'(b; -1))"},
      {"+a", "a"},
      {"2 * 3 + 1", "'+'('*'(2; 3); 1)"},
      {"'x' || a || b", "DLP_CONCAT(DLP_CONCAT('x'; a); b)"},
      {"a || b", "DLP_CONCAT(a; b)"},
      {"B'101' || a", "DLP_CONCAT(B'101'; a)"},
      {"COUNT(*) + 1", "'+'(DLP_RW_COUNT(*; null); 1)"},
      {"SUM(DISTINCT a * 2)", "DLP_RW_SUM(DLP_RW_DISTINCT('*'(a; 2); null); null)"},
      {"(SELECT MAX(b) FROM u) + 1",
       "'+'(DLP_RW_SELECT(DLP_RW_MAX(b; null); DLP_RW_FROM(u; null)); 1)"},
      {"$CURRENT_ROW * 2", "'*'(DLP_CURRENT_ROW(null; null); 2)"},
      {"USER", "DLP_RW_USER(null; null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(item_of(c.exp), c.tree) << c.exp;
}

TEST(SqlGrammarExpressions, CategoriesThatDoNotMixAreSyntaxErrors) {
  for (const char* exp : {"'x' || 1", "(a + b) || c", "a || b + c", "a + b || c", "- - a",
                          "a + INTERVAL '1' DAY", "a * INTERVAL '1' DAY", "1 + 'x'"}) {
    EXPECT_EQ(item_of(exp).substr(0, 6), "error ") << exp;
  }
}

TEST(SqlGrammarExpressions, DatetimeAndIntervals) {
  struct Case {
    const char* exp;
    const char* tree;
  };
  const Case cases[] = {
      {"DATE '2020-01-31' + INTERVAL '1' DAY", "'+'(DATE '2020-01-31'; INTERVAL '1' DAY)"},
      {"INTERVAL '1' DAY + DATE '2020-01-31'", "'+'(INTERVAL '1' DAY; DATE '2020-01-31')"},
      {"2 * INTERVAL '3' MONTH", "'*'(2; INTERVAL '3' MONTH)"},
      {"(DATE '2020-01-31' - CURRENT_DATE) DAY",
       "DLP_IVLSTARTEND('-'(DATE '2020-01-31'; DLP_RW_CURRENT_DATE(null; null)); "
       "DLP_RW_DAY(null; null))"},
      {"CURRENT_TIMESTAMP(3)", "DLP_RW_CURRENT_TIMESTAMP(3; null)"},
      {"CURRENT_TIME", "DLP_RW_CURRENT_TIME(null; null)"},
      {"CURRENT_DATE AT LOCAL", "DLP_RW_AT(DLP_RW_CURRENT_DATE(null; null); DLP_RW_LOCAL(null; null))"},
      {"-INTERVAL '2' HOUR", "'*'(INTERVAL '2' HOUR; -1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(item_of(c.exp), c.tree) << c.exp;
}

TEST(SqlGrammarExpressions, IntervalQualifiers) {
  // A qualifier the scanner does not fold into the literal stays a node.
  Parse p("SELECT x FROM t WHERE (CURRENT_DATE - CURRENT_DATE) DAY TO SECOND(3) = x");
  ASSERT_EQ(p.rc, 0) << p.status.msgs[0] << p.status.msgs[1];
  const dl_node_t* ivl = p.node->right.np->right.np->left.np->left.np;
  EXPECT_EQ(tree(ivl->right.np), "DLP_RW_TO(DLP_RW_DAY(null; null); DLP_RW_SECOND(3; null))");
  Parse q("SELECT x FROM t WHERE (CURRENT_DATE - CURRENT_DATE) SECOND(2, 4) = x");
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(tree(q.node->right.np->right.np->left.np->left.np->right.np), "DLP_RW_SECOND(2; 4)");
  Parse cols("SELECT x FROM t WHERE (a - b) DAY = x");
  EXPECT_NE(cols.rc, 0);
}

// ---- Conditions and predicates ----

TEST(SqlGrammarConditions, ConnectivesAndTests) {
  struct Case {
    const char* cond;
    const char* tree;
  };
  const Case cases[] = {
      {"A = 1 AND B = 2", "DLP_RW_AND(DLP_EQ(A; 1); DLP_EQ(B; 2))"},
      {"a = 1 OR b = 2 OR c = 3", "DLP_RW_OR(DLP_RW_OR(DLP_EQ(a; 1); DLP_EQ(b; 2)); DLP_EQ(c; 3))"},
      {"a = 1 OR b = 2 AND c = 3", "DLP_RW_OR(DLP_EQ(a; 1); DLP_RW_AND(DLP_EQ(b; 2); DLP_EQ(c; 3)))"},
      {"NOT a = 1 AND b = 2", "DLP_RW_AND(DLP_RW_NOT(DLP_EQ(a; 1); null); DLP_EQ(b; 2))"},
      {"x IS TRUE", "DLP_RW_IS(x; DLP_RW_TRUE(null; null))"},
      {"(x = y) IS TRUE", "DLP_RW_IS(DLP_EQ(x; y); DLP_RW_TRUE(null; null))"},
      {"(x = y) IS NOT UNKNOWN", "DLP_ISNOT(DLP_EQ(x; y); DLP_RW_UNKNOWN(null; null))"},
      {"a IS NULL", "DLP_RW_IS(a; DLP_RW_NULL(null; null))"},
      {"ISNULL(a)", "DLP_RW_IS(a; DLP_RW_NULL(null; null))"},
      {"a IS NOT NULL", "DLP_ISNOT(a; DLP_RW_NULL(null; null))"},
      {"a IS DISTINCT FROM b", "DLP_ISDISTINCTFROM(a; b)"},
      {"a IS NOT DISTINCT FROM b", "DLP_ISNOTDISTINCTFROM(a; b)"},
      {"a <> 1", "DLP_NE(a; 1)"},
      {"a >= b + 1", "DLP_GE(a; '+'(b; 1))"},
      {"(a, b) = (c, d)", "DLP_EQ(','(a; b); ','(c; d))"},
      {"a BETWEEN 1 AND 2 AND c = d",
       "DLP_RW_AND(DLP_RW_BETWEEN(a; DLP_RW_AND(1; 2)); DLP_EQ(c; d))"},
      {"a NOT BETWEEN 1 AND 5", "DLP_NOTBET(a; DLP_RW_AND(1; 5))"},
      {"a NOT LIKE 'x%'", "DLP_NOTLIKE(a; 'x%')"},
      {"NOT a LIKE 'x%'", "DLP_RW_NOT(DLP_RW_LIKE(a; 'x%'); null)"},
      {"a ILIKE b ESCAPE '!'", "DLP_RW_ILIKE(a; DLP_RW_ESCAPE(b; '!'))"},
      {"a LIKE 'x' {ESCAPE '!'}", "DLP_RW_LIKE(a; DLP_RW_ESCAPE('x'; '!'))"},
      {"a NOT ILIKE 'x'", "DLP_NOTILIKE(a; 'x')"},
      {"a IN (1)", "DLP_RW_IN(a; 1)"},
      {"a IN (1, 2)", "DLP_RW_IN(a; ','(1; 2))"},
      {"a NOT IN (1, 2)", "DLP_NOTIN(a; ','(1; 2))"},
      {"(a, b) IN ((1, 2))", "error 16007"},
      {"a IN $QVLID", "DLP_RW_IN(a; DLP_QVLID(null; null))"},
      {"a = $VALUES", "DLP_EQ(a; DLP_VALUES(','(','(null; null); null); null))"},
      {"a <> $VALUES(, 'f', , 'o')", "DLP_NE(a; DLP_VALUES(','(','(null; 'f'); null); 'o'))"},
      {"a IN $SEGMENT(s, 'x')", "DLP_RW_IN(a; DLP_SEGMENT(s; 'x'))"},
      {"a IN (SELECT b FROM u)", "DLP_RW_IN(a; DLP_RW_SELECT(b; DLP_RW_FROM(u; null)))"},
      {"a IN (SELECT b FROM u UNION SELECT c FROM v INTERSECT SELECT d FROM w)",
       "DLP_RW_IN(a; DLP_RW_INTERSECT(DLP_RW_UNION(DLP_RW_SELECT(b; DLP_RW_FROM(u; null)); "
       "DLP_RW_SELECT(c; DLP_RW_FROM(v; null))); DLP_RW_SELECT(d; DLP_RW_FROM(w; null))))"},
      {"a > ANY (SELECT b FROM u)",
       "DLP_GT(a; DLP_RW_ANY(DLP_RW_SELECT(b; DLP_RW_FROM(u; null)); null))"},
      {"a = (SELECT MAX(b) FROM u) + 1",
       "DLP_EQ(a; '+'(DLP_RW_SELECT(DLP_RW_MAX(b; null); DLP_RW_FROM(u; null)); 1))"},
      {"EXISTS (SELECT b FROM u)", "DLP_RW_EXISTS(DLP_RW_SELECT(b; DLP_RW_FROM(u; null)); null)"},
      {"UNIQUE (SELECT b FROM u)", "DLP_RW_UNIQUE(DLP_RW_SELECT(b; DLP_RW_FROM(u; null)); null)"},
      {"a MATCH UNIQUE PARTIAL (SELECT b FROM u)",
       "DLP_RW_MATCH(a; DLP_UNIQPART(DLP_RW_SELECT(b; DLP_RW_FROM(u; null)); null))"},
      {"a, b OVERLAPS c, d", "DLP_RW_OVERLAPS(','(a; b); ','(c; d))"},
      {"$CONTAINS(c, 'w1 and w2', , 'opts')",
       "DLP_CONTAINS(','(','(c; 'w1 and w2'); null); 'opts')"},
      {"$REGEXP_LIKE(a, '^x', 'i')", "DLP_REGEXP_LIKE(','(a; '^x'); 'i')"},
      {"ISNAN(a) OR ISINFINITE(a + 1)",
       "DLP_RW_OR(DLP_RW_ISNAN(a; null); DLP_RW_ISINFINITE('+'(a; 1); null))"},
  };
  for (const Case& c : cases) EXPECT_EQ(where_of(c.cond), c.tree) << c.cond;
}

TEST(SqlGrammarConditions, MalformedConditionsAreSyntaxErrors) {
  for (const char* cond : {"NOT NOT a = 1", "a = b = c", "(a, b) OVERLAPS (c, d)", "a", "TRUE",
                           "a LIKE 1 + 2"}) {
    EXPECT_EQ(where_of(cond).substr(0, 6), "error ") << cond;
  }
}

TEST(SqlGrammarConditions, OrderByInTheLeftOperandOfAUnionInsideInIsRejected) {
  Parse p("SELECT x FROM t WHERE a IN (SELECT b FROM u ORDER BY b UNION SELECT c FROM v)");
  EXPECT_GE(p.rc, 16002);
  EXPECT_LE(p.rc, 16017);
  EXPECT_EQ(p.node, nullptr);
}

// The example tree of the printer, from a real parse.
TEST(SqlGrammarConditions, PrintedWhereConditionMatchesTheExampleLayout) {
  Parse p("SELECT X FROM T WHERE A = 1 AND B = 2");
  ASSERT_EQ(p.rc, 0);
  const dl_node_t* cond = p.node->right.np->right.np->left.np;
  dl::Status st(0);
  testing::internal::CaptureStdout();
  int rc = dl_print_sql_tree(1, "PRINT", cond, &st);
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

// ---- Select clause, row limits, INTO and select items ----

TEST(SqlGrammarSelectClause, LimitsQualifiersAndItems) {
  struct Case {
    const char* clause;
    const char* tree;
  };
  const Case cases[] = {
      {"TOP 5 a", "DLP_RW_TOP(DLP_COUNT(5; null); a)"},
      {"TOP (5) a", "DLP_RW_TOP(DLP_COUNT(5; null); a)"},
      {"TOP 12.5% a", "DLP_RW_TOP('%'(12.5; null); a)"},
      {"TOP 10 SKIP 5 SAMPLE('x') DISTINCT a, b",
       "DLP_RW_TOP(DLP_COUNT(10; null); DLP_RW_SKIP(5; DLP_RW_SAMPLE(','(','('x'; null); null); "
       "DLP_RW_DISTINCT(','(a; b); null))))"},
      {"RANDOM(100, 7) a", "DLP_RW_RANDOM(DLP_RANDOM_SEED(7; DLP_COUNT(100; null)); a)"},
      {"RANDOM 5% a", "DLP_RW_RANDOM(DLP_RANDOM_SEED(null; '%'(5; null)); a)"},
      {"EVERY 3 SKIP (2) a", "DLP_RW_EVERY(3; DLP_RW_SKIP(2; a))"},
      {"SAMPLE('s', , 9) a", "DLP_RW_SAMPLE(','(','('s'; null); 9); a)"},
      {"DISTINCT a, b", "DLP_RW_DISTINCT(','(a; b); null)"},
      {"ALL a", "DLP_RW_ALL(a; null)"},
      {"a 'Total'", "DLP_RW_AS(a; \"Total\")"},
      {"a AS \"Total\"", "DLP_RW_AS(a; \"Total\")"},
      {"a b", "DLP_RW_AS(a; b)"},
      {"*", "*"},
      {"t.*", "'.'(t; *)"},
      {"d.t.*", "'.'('.'(d; t); *)"},
      {"$CONTEXT, $CONTEXT()", "','(DLP_CONTEXT(null; null); DLP_CONTEXT(null; null))"},
      {"$CONTEXT(a, , 3)", "DLP_CONTEXT(','(a; null); 3)"},
      {"$RETRIEVE_FILE(f, 'x', 20)", "DLP_RETRIEVE_FILE(','(','(f; 'x'); '20'); null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(item_of(c.clause), c.tree) << c.clause;
  EXPECT_EQ(item_of("TOP 12.5 a").substr(0, 6), "error ");
}

TEST(SqlGrammarSelectClause, AliasFromAStringBecomesAQuotedName) {
  Parse p("SELECT a 'Total' FROM t");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.node->left.np->right.np->op, DLP_IDSTRING);
}

TEST(SqlGrammarSelectClause, IntoClauseAlwaysHasItsWithNode) {
  expect_trees({
      {"SELECT a INTO x FROM t",
       "DLP_RW_SELECT(a; DLP_RW_INTO(DLP_RW_PHYSICAL(x; DLP_RW_WITH(null; null)); "
       "DLP_RW_FROM(t; null)))"},
      {"SELECT a INTO x PHYSICAL p WITH X=1 FROM t",
       "DLP_RW_SELECT(a; DLP_RW_INTO(DLP_RW_PHYSICAL(x; DLP_RW_WITH(p; WITH[X=1])); "
       "DLP_RW_FROM(t; null)))"},
  }, "KEEP_OPTIONS");
}

TEST(SqlGrammarSelectClause, ClauseStatements) {
  expect_trees({
      {"KT_SELECT a, b", "DLP_RW_SELECT(','(a; b); null)"},
      {"KT_SELECT ALL a ON 2", "DLP_RW_SELECT(a; DLP_RW_CURSOR(2; null))"},
      {"KT_SELECT DISTINCT a ON CURSOR 2 WITH X=1",
       "DLP_RW_SELECT(DLP_RW_DISTINCT(a; null); DLP_RW_CURSOR(2; WITH[X=1]))"},
      {"KT_FROM t, u v", "DLP_RW_FROM(','(t; DLP_RW_AS(u; v)); null)"},
      {"KT_WHERE a = 1 WITH Y=2", "DLP_RW_WHERE(DLP_EQ(a; 1); DLP_RW_CURSOR(null; WITH[Y=2]))"},
  });
}

// ---- SELECT statements, set operations and joins ----

TEST(SqlGrammarSelect, StatementTailsAndSetOperations) {
  expect_trees({
      {"SELECT a INTO x FROM t WHERE c = 1 ORDER BY a FOR UPDATE ON CURSOR 3",
       "DLP_RW_SELECT(a; DLP_RW_INTO(DLP_RW_PHYSICAL(x; DLP_RW_WITH(null; null)); "
       "DLP_RW_FROM(t; DLP_RW_WHERE(DLP_EQ(c; 1); DLP_RW_ORDER(DLP_RW_ASC(a; null); "
       "DLP_RW_UPDATE(null; DLP_RW_CURSOR(3; null)))))))"},
      {"SELECT a FROM t ORDER BY a DESC, b",
       "DLP_RW_SELECT(a; DLP_RW_FROM(t; DLP_RW_ORDER(','(DLP_RW_DESC(a; null); "
       "DLP_RW_ASC(b; null)); null)))"},
      {"SELECT a FROM t GROUP BY a, b HAVING COUNT(*) > 1",
       "DLP_RW_SELECT(a; DLP_RW_FROM(t; DLP_RW_GROUP(','(a; b); "
       "DLP_RW_HAVING(DLP_GT(DLP_RW_COUNT(*; null); 1); null))))"},
      {"SELECT a FROM t WHERE b = 1 GROUP BY a HAVING a > 2",
       "DLP_RW_SELECT(a; DLP_RW_FROM(t; DLP_RW_WHERE(DLP_EQ(b; 1); DLP_RW_GROUP(a; "
       "DLP_RW_HAVING(DLP_GT(a; 2); null)))))"},
      {"SELECT a FROM t HAVING a > 2",
       "DLP_RW_SELECT(a; DLP_RW_FROM(t; DLP_RW_HAVING(DLP_GT(a; 2); null)))"},
      {"(SELECT a FROM t) UNION (SELECT b FROM u) ORDER BY 1",
       "DLP_RW_UNION(DLP_RW_DISTINCT(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); "
       "DLP_RW_SELECT(b; DLP_RW_FROM(u; null))); DLP_RW_ORDER(DLP_RW_ASC(1; null); null))"},
      {"(SELECT a FROM t) UNION ALL (SELECT b FROM u) ORDER BY 1",
       "DLP_RW_UNION(DLP_RW_ALL(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); "
       "DLP_RW_SELECT(b; DLP_RW_FROM(u; null))); DLP_RW_ORDER(DLP_RW_ASC(1; null); null))"},
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY b",
       "DLP_RW_UNION(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); DLP_RW_SELECT(b; "
       "DLP_RW_FROM(u; DLP_RW_ORDER(DLP_RW_ASC(b; null); null))))"},
      {"SELECT a FROM t UNION SELECT b FROM u UNION SELECT c FROM v",
       "DLP_RW_UNION(DLP_RW_UNION(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); "
       "DLP_RW_SELECT(b; DLP_RW_FROM(u; null))); DLP_RW_SELECT(c; DLP_RW_FROM(v; null)))"},
      {"SELECT a FROM t UNION SELECT b FROM u INTERSECT SELECT c FROM v",
       "DLP_RW_UNION(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); DLP_RW_INTERSECT("
       "DLP_RW_SELECT(b; DLP_RW_FROM(u; null)); DLP_RW_SELECT(c; DLP_RW_FROM(v; null))))"},
      {"SELECT a FROM t EXCEPT CORRESPONDING BY (a) SELECT b FROM u",
       "DLP_RW_CORRESPONDING(DLP_RW_EXCEPT(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); "
       "DLP_RW_SELECT(b; DLP_RW_FROM(u; null))); a)"},
      {"TABLE t UNION VALUES (1, 2), 3",
       "DLP_RW_UNION(DLP_RW_TABLE(t; null); DLP_RW_VALUES(','(','(1; 2); 3); null))"},
      {"SELECT a FROM t WITH X=1",
       "DLP_RW_SELECT(a; DLP_RW_FROM(t; DLP_RW_CURSOR(null; WITH[X=1])))"},
  });
  // MINUS is a word of the Oracle dialect and means EXCEPT.
  expect_trees({{"SELECT a FROM t MINUS SELECT b FROM u",
                 "DLP_RW_EXCEPT(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); DLP_RW_SELECT(b; "
                 "DLP_RW_FROM(u; null)))"}},
               "SQL_SYNTAX=ORACLE");
}

TEST(SqlGrammarSelect, JoinsAndDerivedTables) {
  expect_trees({
      {"SELECT a FROM t NATURAL LEFT OUTER JOIN u",
       "DLP_RW_SELECT(a; DLP_RW_FROM(DLP_NATLEFTJOIN(','(t; u); null); null))"},
      {"SELECT a FROM t JOIN u ON c1 = 1 LEFT JOIN v ON c2 = 2",
       "DLP_RW_SELECT(a; DLP_RW_FROM(DLP_LEFTJOIN(','(DLP_INNERJOIN(','(t; u); "
       "DLP_RW_ON(DLP_EQ(c1; 1); null)); v); DLP_RW_ON(DLP_EQ(c2; 2); null)); null))"},
      {"SELECT a FROM t INNER JOIN u USING (k, l)",
       "DLP_RW_SELECT(a; DLP_RW_FROM(DLP_INNERJOIN(','(t; u); DLP_RW_USING(','(k; l); null)); "
       "null))"},
      {"SELECT a FROM t CROSS JOIN u, v UNION JOIN w",
       "DLP_RW_SELECT(a; DLP_RW_FROM(','(DLP_CROSSJOIN(','(t; u); null); "
       "DLP_UNIONJOIN(','(v; w); null)); null))"},
      {"SELECT a FROM t AS x (p, q)",
       "DLP_RW_SELECT(a; DLP_RW_FROM(DLP_COLUMNS(DLP_RW_AS(t; x); ','(p; q)); null))"},
      {"SELECT a FROM (SELECT b FROM u) AS d (x, y)",
       "DLP_RW_SELECT(a; DLP_RW_FROM(DLP_COLUMNS(DLP_RW_AS(DLP_RW_SELECT(b; DLP_RW_FROM(u; "
       "null)); d); ','(x; y)); null))"},
      {"SELECT a FROM t NATURAL JOIN u",
       "DLP_RW_SELECT(a; DLP_RW_FROM(DLP_NATURALJOIN(','(t; u); null); null))"},
  });
}

TEST(SqlGrammarSelect, OdbcOuterJoinEscapeOnlyInTheOdbcDialect) {
  const char* braced = "SELECT a FROM {oj t LEFT OUTER JOIN u ON c = 1}";
  Parse odbc(braced, "SQL_SYNTAX=ODBC");
  Parse plain("SELECT a FROM t LEFT OUTER JOIN u ON c = 1");
  ASSERT_EQ(odbc.rc, 0) << odbc.status.msgs[0];
  ASSERT_EQ(plain.rc, 0);
  EXPECT_EQ(odbc.text(), plain.text());
  Parse off(braced);
  EXPECT_GE(off.rc, 16002);
  EXPECT_LE(off.rc, 16017);
}

TEST(SqlGrammarSelect, SqlServerRowCount) {
  expect_trees({{"SELECT @@ROWCOUNT ON 2",
                 "DLP_RW_SELECT(DLP_RW_AS($EXPECTED_COUNT; ROWCOUNT); "
                 "DLP_RW_FROM($EXPLAIN_PLAN_SUMMARY; DLP_RW_CURSOR(2; null)))"}},
               "SQL_SYNTAX=SQLSERVER");
}

// ---- Syntax errors ----

TEST(SqlGrammarErrors, OrderByBeforeAUnionIsASyntaxErrorWithItsReport) {
  const char* sql = "SELECT a FROM t ORDER BY a UNION SELECT b FROM u";
  Parse p(sql);
  EXPECT_GE(p.rc, 16002);
  EXPECT_LE(p.rc, 16017);
  EXPECT_EQ(p.node, nullptr);
  EXPECT_EQ(p.status.info, 508);  // the statement verb SELECT
  EXPECT_EQ(p.status.data[15], 1);
  EXPECT_STRNE(p.status.msgs[1], "");
  std::string caret = p.status.msgs[2];
  ASSERT_NE(caret.find('^'), std::string::npos);
  // The carets stand under the token that was read when the error came.
  size_t at = caret.find('^');
  std::string excerpt = p.status.msgs[1];
  std::string token = p.status.msgs[0];
  ASSERT_GE(token.size(), 2u);
  EXPECT_EQ(excerpt.substr(at, token.size() - 2), token.substr(1, token.size() - 2));
}

TEST(SqlGrammarErrors, NumberFollowsTheClassOfTheOffendingToken) {
  struct Case {
    const char* sql;
    int error;
  };
  const Case cases[] = {
      {"", 16002},                         // nothing read at all
      {"SELECT 1", 16008},                 // at the end: the last token read
      {"SELECT a FROM t WHERE", 16003},
      {"SELECT a FROM t x y", 16010},      // one identifier too many
      {"SELECT a FROM t 'x'", 16017},      // a string literal
      {"SELECT a FROM t SELECT", 16003},   // a standard word
      {"SELECT a FROM t TOP", 16004},      // a product word
      {"SELECT a FROM t )", 16007},        // a character
      {"SELECT a FROM t 5", 16008},        // an integer
  };
  for (const Case& c : cases) {
    Parse p(c.sql);
    EXPECT_EQ(p.rc, c.error) << c.sql;
    EXPECT_EQ(p.node, nullptr) << c.sql;
  }
}

TEST(SqlGrammarErrors, StatementsCutShortAreSyntaxErrors) {
  expect_syntax_errors({"VERSION 1", "DROP TABLE", "INSERT INTO t VALUES", "SELECT"});
}

TEST(SqlGrammarErrors, DeepNestingExhaustsTheFixedStack) {
  std::string sql = "SELECT " + std::string(250, '(') + "a" + std::string(250, ')') + " FROM t";
  Parse p(sql);
  EXPECT_EQ(p.rc, 16001);
  EXPECT_STREQ(p.status.msgs[0], "memory exhausted");
  EXPECT_EQ(p.node, nullptr);
  // Nesting that fits is parsed.
  std::string fits = "SELECT " + std::string(40, '(') + "a" + std::string(40, ')') + " FROM t";
  Parse q(fits);
  EXPECT_EQ(q.rc, 0) << q.status.msgs[0];
  EXPECT_EQ(q.text(), "DLP_RW_SELECT(a; DLP_RW_FROM(t; null))");
}

TEST(SqlGrammarErrors, FailedParsesLeaveEverythingOnTheHandle) {
  // Under LeakSanitizer: nothing outlives the deleted handle, after failures too.
  for (const char* sql : {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u", "SELECT a FROM",
                          "SELECT 'x' || 1 FROM t", "SELECT a FROM t WHERE b IN (SELECT"}) {
    int handle = 0;
    dl_node_t* node = nullptr;
    dl::Status st(0);
    EXPECT_NE(dl_parse_sql(sql, "", &st, &handle, &node), 0) << sql;
    EXPECT_NE(handle, 0);
    EXPECT_EQ(dl_mem_del_handle(handle), 0);
  }
}

// ---- The parser trace ----

class SqlGrammarTrace : public dltest::TempDirTest {};

TEST_F(SqlGrammarTrace, TraceFollowsTheStepsAndOnlyWhenAsked) {
  std::string log = at("trace.log");
  psy::with_parser_trace(log, [](const auto& parse) {
    parse("SELECT a + 1 FROM t", "YYDEBUG");
    parse("SELECT quiet FROM hidden", "");
    // The process-wide switch of older callers does not turn a parse's trace on.
    dlp_yydebug = 1;
    parse("SELECT still FROM unseen", "");
    dlp_yydebug = 0;
  });
  std::string t = dltest::read_file(log);
  size_t at = 0;
  for (const char* step : {"Starting parse", "Entering state", "Reading a token", "Next token is",
                           "Reducing stack by rule", "-> $$ ="}) {
    size_t found = t.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << t;
    at = found;
  }
  EXPECT_NE(t.find("token LEX_IDENTIFIER (8: a)"), std::string::npos) << t;
  EXPECT_NE(t.find("(43)'+'"), std::string::npos) << t;
  EXPECT_EQ(t.find("quiet"), std::string::npos);
  EXPECT_EQ(t.find("hidden"), std::string::npos);
  EXPECT_EQ(t.find("unseen"), std::string::npos);
}
