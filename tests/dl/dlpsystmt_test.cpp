// The SQL grammar's statement kinds: one golden statement and tree for each
// start rule, the shapes that tell the forms of a statement apart, and the
// checks that end a parse early.

#include <gtest/gtest.h>

#include <string>

#include "../fixtures/dlchild.h"
#include "dlpsyfixture.h"
#include "dltrace.h"

using psy::expect_same_trees;
using psy::expect_syntax_errors;
using psy::expect_trees;
using psy::Parse;

// One statement for each start rule, in the order of the rules: the root
// that the rule stores is the whole tree.
TEST(SqlStatementKinds, EveryStartRuleBuildsItsGoldenTree) {
  expect_trees({
      // 2 query
      {"SELECT a FROM t", "DLP_RW_SELECT(a; DLP_RW_FROM(t; null))"},
      // 3-5 access-layer clauses
      {"KT_SELECT a, b", "DLP_RW_SELECT(','(a; b); null)"},
      {"KT_FROM t ON 2", "DLP_RW_FROM(t; DLP_RW_CURSOR(2; null))"},
      {"KT_WHERE a = 1", "DLP_RW_WHERE(DLP_EQ(a; 1); null)"},
      // 6 ACQUIRE / RELEASE CONNECTION
      {"ACQUIRE CONNECTION ON 3",
       "DLP_RW_ACQUIRE(DLP_RW_CONNECTION(null; null); DLP_RW_INSTANCE(3; null))"},
      // 7 APPLY UPDATES
      {"APPLY UPDATES FOR TABLE t",
       "DLP_RW_APPLY(DLP_RW_UPDATES(DLP_RW_TABLE(t; null); null); DLP_RW_INSTANCE(null; null))"},
      // 8 ASSIGNVALUES
      {"ASSIGNVALUES (1, 'x') TO n",
       "DLP_RW_ASSIGNVALUES(DLP_RW_TO(','(1; 'x'); n); DLP_RW_CURSOR(null; null))"},
      // 9 ATTACH
      {"ATTACH DATABASE a AS b FROM f",
       "DLP_RW_ATTACH(DLP_RW_DATABASE(DLP_RW_AS(a; b); f); DLP_RW_INSTANCE(null; null))"},
      // 10 CLOSE CURSOR
      {"CLOSE CURSOR 3", "DLP_RW_CLOSE(3; null)"},
      // 11 COMMAND
      {"COMMAND ls -l",
       "DLP_RW_COMMAND(COMMAND[ls -l]; DLP_RW_NODE(null; DLP_RW_INSTANCE(null; null)))"},
      // 12 CONNECT
      {"CONNECT TO db", "DLP_RW_CONNECT(db; null)"},
      // 13 CONVERT
      {"CONVERT SELECT a FROM t TO f",
       "DLP_RW_CONVERT(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); "
       "DLP_RW_TO(f; DLP_RW_NODE(null; DLP_RW_CURSOR(null; null))))"},
      // 14 CREATE (a type word in a column definition is the access layer's)
      {"CREATE TABLE t (a INTEGER) IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_TABLE(t; 0(null; null)); DLP_CREATE_ELEMENTS("
       "DLP_COLUMN(DLP_DATATYPE(a; DLP_KT_DATATYPE(300; null)); null); DLP_RW_IN(\"f\"; null)))"},
      // 15 DELETE
      {"DELETE FROM t WHERE a = 1",
       "DLP_RW_DELETE(t; DLP_RW_WHERE(DLP_EQ(a; 1); DLP_RW_CURSOR(null; null)))"},
      // 16 DELETEINDEX
      {"DELETEINDEX FROM t VALUES (1) ROWID 7",
       "DLP_RW_DELETEINDEX(DLP_COLUMNS(t; null); "
       "DLP_VALUES(DLP_RW_VALUES(1; 7); DLP_RW_INSTANCE(null; null)))"},
      // 17 DETACH
      {"DETACH TABLE t", "DLP_RW_DETACH(DLP_RW_TABLE(t; null); DLP_RW_INSTANCE(null; null))"},
      // 18 DISCARD UPDATES
      {"DISCARD UPDATES",
       "DLP_RW_DISCARD(DLP_RW_UPDATES(null; null); DLP_RW_INSTANCE(null; null))"},
      // 19 DISCONNECT
      {"DISCONNECT ALL", "DLP_RW_DISCONNECT(DLP_RW_ALL(null; null); null)"},
      // 20 DROP
      {"DROP TABLE t",
       "DLP_RW_DROP(DLP_RW_TABLE(t; 0(null; null)); DLP_RW_INSTANCE(null; null))"},
      // 21 EXPLAIN
      {"EXPLAIN", "DLP_RW_EXPLAIN(null; DLP_RW_CURSOR(null; null))"},
      // 22 EXPORT
      {"EXPORT TO f",
       "DLP_RW_EXPORT(null; DLP_RW_TO(f; DLP_RW_NODE(null; DLP_RW_CURSOR(null; null))))"},
      // 23 EXTRACT
      {"EXTRACT DDL FOR ORACLE",
       "DLP_RW_EXTRACT(DLP_RW_DDL(DLP_RW_ORACLE(null; null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      // 24 HELPER
      {"HELPER", "DLP_RW_HELPER(null; DLP_RW_INSTANCE(null; null))"},
      // 25 INDEX
      {"INDEX TABLE t",
       "DLP_RW_INDEX(0(DLP_RW_TABLE(t; null); null); DLP_RW_INSTANCE(null; null))"},
      // 26 INSERT
      {"INSERT INTO t VALUES (1, DEFAULT)",
       "DLP_RW_INSERT(DLP_COLUMNS(t; null); DLP_VALUES(DLP_RW_VALUES(','(1; "
       "DLP_RW_DEFAULT(null; null)); null); DLP_RW_INSTANCE(null; null)))"},
      // 27 INSERTINDEX
      {"INSERTINDEX INTO t (a, b) VALUES (1, 'x') ROWID 'r'",
       "DLP_RW_INSERTINDEX(DLP_COLUMNS(t; ','(a; b)); "
       "DLP_VALUES(DLP_RW_VALUES(','(1; 'x'); 'r'); DLP_RW_INSTANCE(null; null)))"},
      // 28 INSTALL INDEXES
      {"INSTALL INDEXES FOR DATABASE d",
       "DLP_RW_INSTALL(DLP_RW_INDEXES(DLP_RW_DATABASE(d; null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      // 29 JOIN
      {"JOIN a USING x TO b USING y",
       "DLP_RW_JOIN(DLP_RW_USING(a; x); DLP_RW_TO(DLP_RW_USING(DLP_JOIN_TARGET(null; b); y); "
       "DLP_RW_CURSOR(null; null)))"},
      // 30 LOAD OFX
      {"LOAD OFX FOR TABLE t",
       "DLP_RW_LOAD(DLP_RW_OFX(DLP_RW_TABLE(t; null); null); DLP_RW_INSTANCE(null; null))"},
      // 31 OPEN CURSOR
      {"OPEN CURSOR", "DLP_RW_OPEN(null; null)"},
      // 32 PARTITION
      {"PARTITION t",
       "DLP_RW_PARTITION(t; DLP_RW_INTO(null; DLP_RW_BY(null; DLP_RW_IN(null; "
       "DLP_RW_INSTANCE(null; null)))))"},
      // 33 QUALIFY
      {"QUALIFY t WHERE c = 1",
       "DLP_RW_QUALIFY(DLP_QUALIFY_SOURCE(null; t); DLP_RW_WHERE(DLP_EQ(c; 1); "
       "DLP_RW_CURSOR(null; null)))"},
      // 34 REMOVE
      {"REMOVE FILE f", "DLP_RW_REMOVE(f; DLP_RW_INSTANCE(null; null))"},
      // 35 SET
      {"SET trace ON CURSOR 2", "DLP_RW_SET(trace; DLP_RW_CURSOR(2; null))"},
      // 36 SETENV
      {"SETENV name = 'v'", "DLP_RW_SETENV(name; DLP_EQ('v'; null))"},
      // 37 START
      {"START VORQUAL",
       "DLP_RW_START(DLP_RW_VORQUAL(null; DLP_RW_USING(null; null)); null)"},
      // 38 STOP
      {"STOP VORQUAL ON h", "DLP_RW_STOP(DLP_RW_VORQUAL(h; null); null)"},
      // 39 UPDATE
      {"UPDATE t SET a = 1",
       "DLP_RW_UPDATE(t; DLP_RW_SET(DLP_EQ(a; 1); DLP_RW_WHERE(null; "
       "DLP_RW_CURSOR(null; null))))"},
      // 40 UPDATEINDEX
      {"UPDATEINDEX t BEFORE VALUES (1) ROWID 5 AFTER VALUES (2) ROWID 5",
       "DLP_RW_UPDATEINDEX(DLP_COLUMNS(t; null); DLP_VALUES(DLP_RW_VALUES("
       "DLP_RW_BEFORE(1; 5); DLP_RW_AFTER(2; 5)); DLP_RW_INSTANCE(null; null)))"},
      // 41 VERSION
      {"VERSION", "DLP_RW_VERSION(null; null)"},
  });
}

// ---- Connection and control statements ----

TEST(SqlControlStatements, FormsThatBuildTheSameTree) {
  expect_same_trees({"CONNECT TO db", "CONNECT db"});
  expect_same_trees({"SETENV name 'v'", "SETENV name = 'v'"});
  expect_same_trees({"SETENV name", "SETENV name ="});
}

TEST(SqlControlStatements, OperandsOfEachForm) {
  expect_trees({
      {"RELEASE CONNECTION ON INSTANCE 2 WITH X=1",
       "DLP_RW_RELEASE(DLP_RW_CONNECTION(null; null); DLP_RW_INSTANCE(2; WITH[X=1]))"},
      {"CLOSE CURSOR", "DLP_RW_CLOSE(null; null)"},
      {"CLOSE CURSOR ON 3", "DLP_RW_CLOSE(3; null)"},
      {"CLOSE CURSOR ON CURSOR 3", "DLP_RW_CLOSE(3; null)"},
      {"DISCONNECT", "DLP_RW_DISCONNECT(null; null)"},
      {"DISCONNECT 4", "DLP_RW_DISCONNECT(4; null)"},
      {"DISCONNECT ALL ON 2", "DLP_RW_DISCONNECT(DLP_RW_ALL(2; null); null)"},
      {"DISCONNECT ALL 2", "DLP_RW_DISCONNECT(DLP_RW_ALL(2; null); null)"},
      {"SETENV name", "DLP_RW_SETENV(name; DLP_EQ(null; null))"},
      {"SETENV name 12", "DLP_RW_SETENV(name; DLP_EQ(12; null))"},
      {"SET trace ON INSTANCE 1", "DLP_RW_SET(trace; DLP_RW_INSTANCE(1; null))"},
      {"OPEN CURSOR ON 5", "DLP_RW_OPEN(5; null)"},
      {"HELPER ON 1", "DLP_RW_HELPER(null; DLP_RW_INSTANCE(1; null))"},
      {"CONNECT db AS t", "DLP_RW_CONNECT(db; DLP_RW_AS(t; null))"},
  });
}

TEST(SqlControlStatements, PoolsKeepLocationAndTypeAsCodeLeaves) {
  Parse p("START REMOTE NAMED GRID POOL FOR f");
  ASSERT_EQ(p.rc, 0) << p.status.msgs[0];
  const dl_node_t* pool = p.node->left.np;
  ASSERT_EQ(pool->op, DLP_RW_POOL);
  const dl_node_t* transport = pool->left.np;
  EXPECT_EQ(transport->op, DLP_RW_GRID);
  ASSERT_EQ(transport->left.np->op, DLP_INTEGER);
  EXPECT_EQ(*transport->left.np->left.i, DLP_RW_REMOTE);
  EXPECT_EQ(std::string(transport->left.np->str), std::to_string(DLP_RW_REMOTE));
  EXPECT_EQ(*transport->right.np->left.i, DLP_RW_NAMED);
  EXPECT_EQ(psy::tree(pool->right.np), "f");

  Parse stop("STOP ODBC POOL");
  ASSERT_EQ(stop.rc, 0);
  EXPECT_EQ(stop.text(), "DLP_RW_STOP(DLP_RW_POOL(DLP_RW_ODBC(null; null); null); null)");
}

TEST(SqlControlStatements, StartWithUserAndConfiguration) {
  Parse p("START VORQUAL ON host AS usr/pw USING cfg");
  ASSERT_EQ(p.rc, 0) << p.status.msgs[0];
  const dl_node_t* server = p.node->left.np;
  EXPECT_EQ(psy::tree(server->left.np), "host");
  const dl_node_t* using_node = server->right.np;
  ASSERT_EQ(using_node->op, DLP_RW_USING);
  EXPECT_EQ(psy::tree(using_node->left.np), "cfg");
  ASSERT_EQ(using_node->right.np->op, DLP_RW_AS);
  EXPECT_EQ(psy::tree(using_node->right.np->left.np), "usr");
}

// ---- Row and index-entry statements ----

TEST(SqlRowStatements, InsertRowSources) {
  expect_trees({
      {"INSERT INTO t DEFAULT VALUES",
       "DLP_RW_INSERT(DLP_COLUMNS(t; null); DLP_RW_DEFAULT(null; DLP_RW_INSTANCE(null; null)))"},
      {"INSERT INTO t (a) VALUES (1)",
       "DLP_RW_INSERT(DLP_COLUMNS(t; a); DLP_VALUES(DLP_RW_VALUES(1; null); "
       "DLP_RW_INSTANCE(null; null)))"},
      {"INSERT INTO t SELECT a FROM u UNION ALL SELECT b FROM v",
       "DLP_RW_INSERT(DLP_COLUMNS(t; null); DLP_VALUES(DLP_RW_UNION(DLP_RW_ALL("
       "DLP_RW_SELECT(a; DLP_RW_FROM(u; null)); DLP_RW_SELECT(b; DLP_RW_FROM(v; null))); null); "
       "DLP_RW_INSTANCE(null; null)))"},
      {"INSERT INTO t SELECT a FROM u INTERSECT ALL SELECT b FROM v",
       "DLP_RW_INSERT(DLP_COLUMNS(t; null); DLP_VALUES(DLP_RW_INTERSECT(DLP_RW_ALL("
       "DLP_RW_SELECT(a; DLP_RW_FROM(u; null)); DLP_RW_SELECT(b; DLP_RW_FROM(v; null))); null); "
       "DLP_RW_INSTANCE(null; null)))"},
  });
}

TEST(SqlRowStatements, BracketedQueriesInARowSource) {
  expect_same_trees({"INSERT INTO t (SELECT a FROM u) UNION (SELECT b FROM v)",
                     "INSERT INTO t SELECT a FROM u UNION SELECT b FROM v",
                     "INSERT INTO t ((SELECT a FROM u) UNION SELECT b FROM v)"});
  expect_same_trees({"CREATE DATA SEGMENT s AS ((SELECT a FROM t))",
                     "CREATE DATA SEGMENT s AS (SELECT a FROM t)"});
}

TEST(SqlRowStatements, OrderByOnlyOnTheLastQueryOfARowSource) {
  Parse bad("INSERT INTO t SELECT a FROM u ORDER BY a UNION SELECT b FROM v");
  EXPECT_GE(bad.rc, 16002);
  EXPECT_LE(bad.rc, 16017);
  EXPECT_EQ(bad.node, nullptr);
  Parse good("INSERT INTO t SELECT a FROM u UNION SELECT b FROM v ORDER BY b");
  EXPECT_EQ(good.rc, 0) << good.status.msgs[0];
}

TEST(SqlRowStatements, UpdateAndDeleteAlwaysBuildWhereAndCursor) {
  expect_trees({
      {"DELETE FROM t WHERE CURRENT OF 3",
       "DLP_RW_DELETE(t; DLP_RW_WHERE(DLP_RW_CURRENT(null; null); DLP_RW_CURSOR(3; null)))"},
      {"DELETE FROM t", "DLP_RW_DELETE(t; DLP_RW_WHERE(null; DLP_RW_CURSOR(null; null)))"},
      {"DELETE FROM t ON CURSOR 2 WITH X=1",
       "DLP_RW_DELETE(t; DLP_RW_WHERE(null; DLP_RW_CURSOR(2; WITH[X=1])))"},
      {"UPDATE t SET a = DEFAULT, b = b + 1 WHERE c = 2 OF cur",
       "DLP_RW_UPDATE(t; DLP_RW_SET(','(DLP_EQ(a; DLP_RW_DEFAULT(null; null)); "
       "DLP_EQ(b; '+'(b; 1))); DLP_RW_WHERE(DLP_EQ(c; 2); DLP_RW_CURSOR(cur; null))))"},
  });
}

TEST(SqlRowStatements, AssignValuesFormsAndSignedNumbers) {
  expect_same_trees({"ASSIGNVALUES 1", "ASSIGNVALUES (1)"});
  expect_trees({
      {"ASSIGNVALUES (-2, 1.5, \"q\") ON 4",
       "DLP_RW_ASSIGNVALUES(DLP_RW_TO(','(','(-2; 1.5); \"q\"); null); DLP_RW_CURSOR(4; null))"},
  });
}

// ---- Index maintenance statements ----

TEST(SqlIndexMaintenance, ScopesAndNodes) {
  expect_same_trees({"INDEX FOR TABLE t", "INDEX TABLE t"});
  expect_same_trees({"REMOVE FILE f", "REMOVE f"});
  expect_trees({
      {"INDEX ENVIRONMENT ON NODE n",
       "DLP_RW_INDEX(0(DLP_RW_ENVIRONMENT(null; null); DLP_RW_NODE(n; null)); "
       "DLP_RW_INSTANCE(null; null))"},
      {"INDEX DATABASES a, b ON NODES x, y",
       "DLP_RW_INDEX(0(DLP_RW_DATABASES(','(a; b); null); DLP_RW_NODES(','(x; y); null)); "
       "DLP_RW_INSTANCE(null; null))"},
      {"UPDATE INDEXES FOR NODE n",
       "DLP_RW_UPDATE(DLP_RW_INDEXES(DLP_RW_NODE(n; null); null); DLP_RW_INSTANCE(null; null))"},
      {"UPDATE INDEXES ON NODE n",
       "DLP_RW_UPDATE(DLP_RW_INDEXES(null; DLP_RW_NODE(n; null)); DLP_RW_INSTANCE(null; null))"},
      {"UPDATE INDEXES FOR PARTITIONED NODES",
       "DLP_RW_UPDATE(DLP_RW_INDEXES(DLP_RW_NODES(DLP_RW_PARTITIONED(null; null); null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      {"UPDATE INDEXES $INTERNAL 'x'",
       "DLP_RW_UPDATE(DLP_RW_INDEXES(DLP_INTERNAL('x'; null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      {"UPDATE STATISTICS FOR INDEX MDK (t) c",
       "DLP_RW_UPDATE(DLP_RW_STATISTICS(DLP_RW_INDEX(DLP_RW_MDK(DLP_QUALIFY_SOURCE(t; c); null); "
       "null); null); DLP_RW_INSTANCE(null; null))"},
      {"UPDATE STATISTICS FOR COLUMN t.c",
       "DLP_RW_UPDATE(DLP_RW_STATISTICS(DLP_RW_COLUMN('.'(t; c); null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      {"UPDATE TEXT FOR INDEX t.$QVLID",
       "DLP_RW_UPDATE(DLP_RW_TEXT(DLP_RW_INDEX(DLP_QUALIFY_SOURCE(null; '.'(t; $QVLID)); null); "
       "null); DLP_RW_INSTANCE(null; null))"},
      {"UPDATE POWERSEARCH", "DLP_RW_UPDATE(DLP_RW_POWERSEARCH(null; null); "
                             "DLP_RW_INSTANCE(null; null))"},
      {"UPDATE ROLLUP TABLES a, b",
       "DLP_RW_UPDATE(DLP_RW_ROLLUP(DLP_RW_TABLES(','(a; b); null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      {"UPDATE ROLLUPS FOR ENVIRONMENT e",
       "DLP_RW_UPDATE(DLP_RW_ROLLUPS(DLP_RW_ENVIRONMENT(e; null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      {"UPDATE DELIMITED FOR TABLES a ON 2",
       "DLP_RW_UPDATE(DLP_RW_DELIMITED(DLP_RW_TABLES(a; null); null); DLP_RW_INSTANCE(2; null))"},
      {"REMOVE INDEXES FOR ENVIRONMENT",
       "DLP_RW_REMOVE(DLP_RW_INDEXES(DLP_RW_ENVIRONMENT(null; null); null); "
       "DLP_RW_INSTANCE(null; null))"},
  });
}

// ---- Qualify, join, explain, export, extract and partition ----

TEST(SqlQualifyStatements, ConditionsAndIndexMethods) {
  expect_same_trees({"QUALIFY t WHERE $QUALIFIED c = 1", "QUALIFY t WHERE c = 1"});
  expect_same_trees({"JOIN FROM a USING x TO b USING y", "JOIN a USING x TO b USING y"});
  expect_same_trees({"EXPLAIN (QUALIFY t WHERE c = 1)", "EXPLAIN QUALIFY t WHERE c = 1"});
  expect_trees({
      {"QUALIFY (o) t USING ASK c",
       "DLP_RW_QUALIFY(DLP_QUALIFY_SOURCE(o; t); DLP_RW_USING(DLP_RW_ASK(c; null); "
       "DLP_RW_CURSOR(null; null)))"},
      {"QUALIFY t WHERE NOT c = 1",
       "DLP_RW_QUALIFY(DLP_QUALIFY_SOURCE(null; t); DLP_RW_WHERE(DLP_RW_NOT(DLP_EQ(c; 1); null); "
       "DLP_RW_CURSOR(null; null)))"},
      {"QUALIFY t WHERE NOT MDK c = 1",
       "DLP_RW_QUALIFY(DLP_QUALIFY_SOURCE(null; t); DLP_RW_WHERE(DLP_RW_NOT(DLP_RW_MDK("
       "DLP_EQ(c; 1); null); null); DLP_RW_CURSOR(null; null)))"},
      {"QUALIFY t WHERE AND $QVLID IN (1, 2)",
       "DLP_RW_QUALIFY(DLP_QUALIFY_SOURCE(null; t); DLP_RW_WHERE(DLP_RW_AND(DLP_RW_IN("
       "$QVLID; ','(1; 2)); null); DLP_RW_CURSOR(null; null)))"},
      {"QUALIFY t WHERE OR u.$QVLID = $VALUES ON 2",
       "DLP_RW_QUALIFY(DLP_QUALIFY_SOURCE(null; t); DLP_RW_WHERE(DLP_RW_OR(DLP_EQ("
       "'.'(u; $QVLID); $VALUES); null); DLP_RW_CURSOR(2; null)))"},
      {"EXPLAIN QUALIFY t WHERE c = 1",
       "DLP_RW_EXPLAIN(DLP_RW_QUALIFY(DLP_QUALIFY_SOURCE(null; t); DLP_RW_WHERE(DLP_EQ(c; 1); "
       "null)); DLP_RW_CURSOR(null; null))"},
      {"EXPLAIN (JOIN a USING x TO (o) b USING y) ON 1",
       "DLP_RW_EXPLAIN(DLP_RW_JOIN(DLP_RW_USING(a; x); DLP_RW_TO(DLP_RW_USING(DLP_JOIN_TARGET("
       "o; b); y); null)); DLP_RW_CURSOR(1; null))"},
      {"EXPLAIN SELECT a FROM t",
       "DLP_RW_EXPLAIN(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); DLP_RW_CURSOR(null; null))"},
  });
}

TEST(SqlExtractStatements, Forms) {
  expect_trees({
      {"EXPORT SELECT a FROM t TO f ON NODE n",
       "DLP_RW_EXPORT(DLP_RW_SELECT(a; DLP_RW_FROM(t; null)); DLP_RW_TO(f; DLP_RW_NODE(n; "
       "DLP_RW_CURSOR(null; null))))"},
      {"CONVERT TO f", "DLP_RW_CONVERT(null; DLP_RW_TO(f; DLP_RW_NODE(null; "
                       "DLP_RW_CURSOR(null; null))))"},
      {"EXTRACT DDL FOR DATABASE d",
       "DLP_RW_EXTRACT(DLP_RW_DDL(DLP_RW_DATABASE(d; null); null); DLP_RW_INSTANCE(null; null))"},
      {"EXTRACT DDL FOR ENVIRONMENT TO f",
       "DLP_RW_EXTRACT(DLP_RW_DDL(DLP_RW_ENVIRONMENT(null; null); DLP_RW_TO(f; null)); "
       "DLP_RW_INSTANCE(null; null))"},
      {"EXTRACT LONGEST 10 QUERIES BY STATEMENT",
       "DLP_RW_EXTRACT(DLP_RW_QUERIES(DLP_RW_STATEMENT(DLP_RW_LONGEST(10; null); null); null); "
       "DLP_RW_INSTANCE(null; null))"},
      {"EXTRACT QUERIES", "DLP_RW_EXTRACT(DLP_RW_QUERIES(0(null; null); null); "
                          "DLP_RW_INSTANCE(null; null))"},
      {"EXTRACT DML FOR a, b WHERE c = 1",
       "DLP_RW_EXTRACT(DLP_RW_DML(DLP_RW_TABLES(','(a; b); DLP_RW_WHERE(DLP_EQ(c; 1); null)); "
       "null); DLP_RW_INSTANCE(null; null))"},
      {"PARTITION t INTO 4 BY c IN f",
       "DLP_RW_PARTITION(t; DLP_RW_INTO(4; DLP_RW_BY(c; DLP_RW_IN(f; "
       "DLP_RW_INSTANCE(null; null)))))"},
  });
}

// ---- Environment, database and segment DDL, DROP, ATTACH, DETACH ----

TEST(SqlCatalogStatements, DropForms) {
  expect_same_trees({"DROP INDEX i ON t IN \"f\"", "DROP INDEX t.i IN \"f\""});
  expect_trees({
      {"DROP INDEX i ON t IN \"f\"",
       "DLP_RW_DROP(DLP_RW_INDEX(i; 0(DLP_RW_ON(t; null); null)); DLP_RW_IN(\"f\"; null))"},
      {"DROP INDEX i IN \"f\"",
       "DLP_RW_DROP(DLP_RW_INDEX(i; 0(DLP_RW_ON(null; null); null)); DLP_RW_IN(\"f\"; null))"},
      {"DROP FULLTEXT INDEX IF EXISTS i ON t IN \"f\"",
       "DLP_RW_DROP(DLP_RW_INDEX(i; DLP_RW_FULLTEXT(DLP_RW_ON(t; null); "
       "DLP_RW_EXISTS(null; null))); DLP_RW_IN(\"f\"; null))"},
      {"DROP INDEX (o) t.i IN \"f\"",
       "DLP_RW_DROP(DLP_RW_INDEX(i; 0(DLP_RW_ON(DLP_QUALIFY_SOURCE(o; t); null); null)); "
       "DLP_RW_IN(\"f\"; null))"},
      {"DROP INDEX GROUP (o) d.x IN \"f\"",
       "DLP_RW_DROP(DLP_RW_INDEX(DLP_RW_GROUP(o; '.'(d; x)); null); DLP_RW_IN(\"f\"; null))"},
      {"DROP TEMPORARY TABLE t",
       "DLP_RW_DROP(DLP_RW_TABLE(t; DLP_RW_TEMPORARY(null; null)); DLP_RW_INSTANCE(null; null))"},
      {"DROP TABLE IF EXISTS t IN \"f\"",
       "DLP_RW_DROP(DLP_RW_TABLE(t; 0(null; DLP_RW_EXISTS(null; null))); DLP_RW_IN(\"f\"; null))"},
      {"DROP DATABASE d IN \"f\"",
       "DLP_RW_DROP(DLP_RW_DATABASE(d; null); DLP_RW_IN(\"f\"; null))"},
      {"DROP ENVIRONMENT IN \"f\"",
       "DLP_RW_DROP(DLP_RW_ENVIRONMENT(null; null); DLP_RW_IN(\"f\"; null))"},
      {"DROP SEGMENT IF EXISTS s ON 2",
       "DLP_RW_DROP(DLP_RW_SEGMENT(s; DLP_RW_EXISTS(null; null)); DLP_RW_INSTANCE(2; null))"},
  });
}

TEST(SqlCatalogStatements, CreateEnvironmentDatabaseAndSegment) {
  expect_same_trees({"CREATE DATABASE d TYPE ODBC DSN \"x\" IN \"f\"",
                     "CREATE DATABASE d DSN \"x\" TYPE ODBC IN \"f\""});
  expect_same_trees({"CREATE DATABASE d TYPE FLATFILE IN \"f\"",
                     "CREATE DATABASE d TYPE FILE IN \"f\""});
  std::string odbc = std::to_string(DLP_RW_ODBC);
  expect_trees({
      {"CREATE ENVIRONMENT IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_ENVIRONMENT(null; null); DLP_CREATE_ELEMENTS(null; "
       "DLP_RW_IN(\"f\"; null)))"},
      {"CREATE ENVIRONMENT e MAX_THREADS 4 OPTIONS \"o\" NODE a NODE b PARTITIONED "
       "CONNECTIONSTRING \"c\" IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_ENVIRONMENT(e; ','(DLP_RW_MAX_THREADS(4; null); "
       "DLP_RW_OPTIONS(\"o\"; null))); DLP_CREATE_ELEMENTS(','(DLP_RW_NODE(a; null); "
       "DLP_RW_NODE(b; ','(DLP_RW_PARTITIONED(null; null); "
       "DLP_RW_CONNECTIONSTRING(\"c\"; null)))); "
       "DLP_RW_IN(\"f\"; null)))"},
      {"CREATE DATABASE d TYPE ODBC DSN \"x\" IN \"f\"",
       ("DLP_RW_CREATE(DLP_RW_DATABASE(d; null); DLP_CREATE_ELEMENTS(DLP_RW_NODE(null; "
        "','(DLP_RW_TYPE(" + odbc + "; null); DLP_RW_DSN(\"x\"; null))); DLP_RW_IN(\"f\"; null)))")
           .c_str()},
      {"CREATE INDEX SEGMENT s",
       ("DLP_RW_CREATE(DLP_RW_SEGMENT(s; 0(" + std::to_string(DLP_RW_INDEX) +
        "; null)); DLP_RW_AS(null; DLP_RW_CURSOR(null; null)))").c_str()},
  });
}

TEST(SqlCatalogStatements, DatabaseNodesAndControllerOptions) {
  Parse p("CREATE DATABASE d CONTROLLER INDEX_DIRECTORY \"i\" DATA_DIRECTORY \"x\" "
          "NODE n1 TYPE ORACLE USER \"u\" PASSWORD \"p\" NODE n2 TYPE FILE IN \"f\"");
  ASSERT_EQ(p.rc, 0) << p.status.msgs[0];
  const dl_node_t* db = p.node->left.np;
  EXPECT_EQ(psy::tree(db->right.np),
            "DLP_RW_CONTROLLER(','(DLP_RW_INDEX_DIRECTORY(\"i\"; null); "
            "DLP_RW_DATA_DIRECTORY(\"x\"; null)); null)");
  const dl_node_t* nodes = p.node->right.np->left.np;
  ASSERT_EQ(nodes->op, ',');
  EXPECT_EQ(nodes->left.np->op, DLP_RW_NODE);
  EXPECT_EQ(psy::tree(nodes->left.np->left.np), "n1");
  EXPECT_EQ(psy::tree(nodes->right.np->left.np), "n2");
  // TYPE leads the option list of n1; USER and PASSWORD follow in order.
  const dl_node_t* opts = nodes->left.np->right.np;
  ASSERT_EQ(opts->op, ',');
  EXPECT_EQ(opts->left.np->op, DLP_RW_TYPE);
  EXPECT_EQ(*opts->left.np->left.np->left.i, DLP_RW_ORACLE);
  EXPECT_EQ(psy::tree(opts->right.np),
            "','(DLP_RW_USER(\"u\"; null); DLP_RW_PASSWORD(\"p\"; null))");
  // A second node needs NODE and a name: a bare TYPE there is an error.
  expect_syntax_errors({"CREATE DATABASE d TYPE FILE TYPE ODBC IN \"f\""});
}

TEST(SqlCatalogStatements, AttachAndDetach) {
  expect_trees({
      {"ATTACH OST x AS t",
       "DLP_RW_ATTACH(DLP_RW_OST(x; t); DLP_RW_INSTANCE(null; null))"},
      {"ATTACH DATA SEGMENT s",
       "DLP_RW_ATTACH(DLP_RW_SEGMENT(s; DLP_RW_DATA(null; null)); DLP_RW_INSTANCE(null; null))"},
      {"DETACH DATABASE d ON 1",
       "DLP_RW_DETACH(DLP_RW_DATABASE(d; null); DLP_RW_INSTANCE(1; null))"},
      {"DETACH OST t", "DLP_RW_DETACH(DLP_RW_OST(t; null); DLP_RW_INSTANCE(null; null))"},
      {"DETACH SEGMENT s", "DLP_RW_DETACH(DLP_RW_SEGMENT(s; null); DLP_RW_INSTANCE(null; null))"},
  });
}

// ---- CREATE TABLE and CREATE INDEX ----

TEST(SqlCreateTable, ElementsConstraintsAndKinds) {
  Parse p("CREATE TEMPORARY TABLE t (a INTEGER, b CHAR(4),)");
  ASSERT_EQ(p.rc, 0) << p.status.msgs[0];
  const dl_node_t* table = p.node->left.np;
  EXPECT_EQ(psy::tree(table->right.np), "DLP_RW_TEMPORARY(null; null)");
  const dl_node_t* elements = p.node->right.np;
  ASSERT_EQ(elements->left.np->op, ',');
  EXPECT_EQ(elements->left.np->left.np->op, DLP_COLUMN);
  EXPECT_EQ(elements->left.np->right.np->op, DLP_COLUMN);
  EXPECT_EQ(elements->right.np->op, DLP_RW_INSTANCE);

  auto element = [](const std::string& def) {
    Parse q("CREATE TABLE t (" + def + ") IN \"f\"");
    if (q.rc) return "error " + std::to_string(q.rc);
    return psy::tree(q.node->right.np->left.np);
  };
  EXPECT_EQ(element("a INTEGER NOT NULL PRIMARY KEY"),
            "DLP_COLUMN(DLP_DATATYPE(a; DLP_KT_DATATYPE(300; null)); ','(DLP_RW_CONSTRAINT(null; "
            "DLP_RW_NULL(DLP_RW_NOT(null; null); null)); DLP_RW_CONSTRAINT(null; "
            "DLP_RW_PRIMARY(null; null))))");
  EXPECT_EQ(element("CONSTRAINT fk FOREIGN KEY (a) REFERENCES u (b) PREJOIN"),
            "DLP_RW_CONSTRAINT(fk; DLP_RW_FOREIGN(a; DLP_RW_REFERENCES(u; DLP_COLUMNS(b; "
            "DLP_RW_PREJOIN(null; null)))))");
  EXPECT_EQ(element("UNIQUE (a, b)"),
            "DLP_RW_CONSTRAINT(null; DLP_RW_UNIQUE(','(a; b); null))");
  EXPECT_EQ(element("FULLTEXT INDEX ix (a) KEYWORDING"),
            "DLP_RW_INDEX(ix; DLP_RW_FULLTEXT(DLP_RW_ON(null; a); DLP_RW_KEYWORDING(null; null)))");
  EXPECT_EQ(element("INDEX GROUP d (a, b)"),
            "DLP_RW_INDEX(DLP_RW_GROUP(null; d); ','(a; b))");
  EXPECT_EQ(element("a dom.x DEFAULT -1 USAGE u"),
            "DLP_COLUMN(DLP_DOMAIN(a; '.'(dom; x)); ','(DLP_RW_DEFAULT(-1; null); "
            "DLP_RW_USAGE(u; null)))");
  EXPECT_EQ(element("a INTEGER DEFAULT CURRENT_DATE"),
            "DLP_COLUMN(DLP_DATATYPE(a; DLP_KT_DATATYPE(300; null)); "
            "DLP_RW_DEFAULT(DLP_RW_CURRENT_DATE(null; null); null))");
}

TEST(SqlCreateTable, NodeOptionsAndKinds) {
  std::string dynamic = std::to_string(DLP_RW_DYNAMIC);
  expect_trees({
      {"CREATE TABLE t NODE a PHYSICAL \"x\" NODE b PHYSICAL \"y\" IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_TABLE(t; 0(','(DLP_RW_NODE(a; DLP_RW_PHYSICAL(\"x\"; null)); "
       "DLP_RW_NODE(b; DLP_RW_PHYSICAL(\"y\"; null))); null)); DLP_CREATE_ELEMENTS(null; "
       "DLP_RW_IN(\"f\"; null)))"},
      {"CREATE GLOBAL TEMPORARY TABLE t UNINDEXED AS \"src\"",
       "DLP_RW_CREATE(DLP_RW_TABLE(t; DLP_RW_GLOBAL(DLP_RW_NODE(null; DLP_RW_UNINDEXED(null; "
       "null)); DLP_RW_AS(\"src\"; null))); DLP_CREATE_ELEMENTS(null; "
       "DLP_RW_INSTANCE(null; null)))"},
      {"CREATE TABLE t DATA_CACHING DYNAMIC IN \"f\"",
       ("DLP_RW_CREATE(DLP_RW_TABLE(t; 0(DLP_RW_NODE(null; DLP_RW_DATA_CACHING(" + dynamic +
        "; null)); null)); DLP_CREATE_ELEMENTS(null; DLP_RW_IN(\"f\"; null)))").c_str()},
  });
}

TEST(SqlCreateIndex, NamesKindsAndOptions) {
  expect_same_trees({"CREATE VORQUAL INDEX i ON t (c) IN \"f\"",
                     "CREATE VORQUAL INDEX t.i (c) IN \"f\""});
  expect_trees({
      {"CREATE FULLTEXT INDEX t.i (c) KEYWORDING PHONETIC IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_INDEX(i; DLP_RW_FULLTEXT(DLP_RW_ON(t; c); "
       "','(DLP_RW_KEYWORDING(null; null); DLP_RW_PHONETIC(null; null)))); "
       "DLP_RW_IN(\"f\"; null))"},
      {"CREATE NATIVE INDEX (o) t.i (a, b) IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_INDEX(i; DLP_RW_NATIVE(DLP_RW_ON(DLP_QUALIFY_SOURCE(o; t); "
       "','(a; b)); null)); DLP_RW_IN(\"f\"; null))"},
      {"CREATE INDEX GROUP (o) d (a, t.b) IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_INDEX(DLP_RW_GROUP(o; d); ','(a; '.'(t; b))); "
       "DLP_RW_IN(\"f\"; null))"},
      {"CREATE CUSTOM INDEX i ON t (SUBSTRING(c FROM 1 FOR 3)) PREJOIN u IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_INDEX(i; DLP_RW_CUSTOM(DLP_RW_ON(t; DLP_RW_SUBSTRING(c; "
       "DLP_RW_FOR(1; 3))); DLP_RW_PREJOIN(u; null))); DLP_RW_IN(\"f\"; null))"},
  });
}

TEST(SqlStatementKinds, TrailingTokensAndEmptyTextAreSyntaxErrors) {
  expect_syntax_errors({"", "VERSION VERSION", "CLOSE CURSOR 3 4", "HELPER x",
                        "DROP INDEX IN \"f\"", "CREATE TABLE t (a INTEGER)",
                        "CREATE TEMPORARY TABLE t (a INTEGER) IN \"f\""});
}

// ---- Passwords ----

class SqlPasswordTrace : public dltest::TempDirTest {};

// The password of START ... AS user/password and of a database node's
// PASSWORD option is a leaf of the tree, but the parser trace shows it
// masked, as the scanner's trace does.
TEST_F(SqlPasswordTrace, PasswordLeavesAreMaskedInTheTrace) {
  std::string log = at("trace.log");
  psy::with_parser_trace(log, [](const auto& parse) {
    parse("START VORQUAL AS scott/tiger1", "YYDEBUG");
    parse("CREATE DATABASE d TYPE ORACLE PASSWORD \"tiger2\" IN \"f\"", "YYDEBUG");
  });
  std::string t = dltest::read_file(log);
  EXPECT_NE(t.find("scott"), std::string::npos) << t;
  EXPECT_EQ(t.find("tiger1"), std::string::npos) << t;
  EXPECT_EQ(t.find("tiger2"), std::string::npos) << t;
  EXPECT_NE(t.find(DLP_SECRET_TEXT), std::string::npos);
}

// ---- Table parts shared by CREATE TABLE, ATTACH TABLE and CONNECT ----

TEST(SqlCreateTable, SharedTablePartsOfAttachAndConnect) {
  expect_trees({
      {"CONNECT db AS CREATE TABLE t (a INTEGER)",
       "DLP_RW_CONNECT(db; DLP_RW_AS(DLP_RW_CREATE(DLP_RW_TABLE(t; 0(null; null)); "
       "DLP_CREATE_ELEMENTS(DLP_COLUMN(DLP_DATATYPE(a; DLP_KT_DATATYPE(300; null)); null); "
       "null)); null))"},
      // Elements without brackets come before a node list, which must be there.
      {"ATTACH TABLE t b dom, c d.dom NODE n OPTIONS \"o\" ON 2",
       "DLP_RW_ATTACH(DLP_RW_TABLE(t; 0(DLP_RW_NODE(n; DLP_RW_OPTIONS(\"o\"; null)); null)); "
       "DLP_CREATE_ELEMENTS(','(DLP_COLUMN(DLP_DOMAIN(b; dom); null); "
       "DLP_COLUMN(DLP_DOMAIN(c; '.'(d; dom)); null)); DLP_RW_INSTANCE(2; null)))"},
      {"CREATE TABLE t AUTOFILTER (a > 1) PARTITION_BY \"x\" INSERTS OPTIONS \"o\" PHYSICAL \"p\" "
       "AS (SELECT a FROM u) IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_TABLE(t; 0(DLP_RW_NODE(null; ','(','(DLP_RW_AUTOFILTER(DLP_GT(a; 1); "
       "null); DLP_RW_PARTITION_BY(\"x\"; null)); DLP_RW_INSERTS(','(DLP_RW_OPTIONS(\"o\"; null); "
       "DLP_RW_PHYSICAL(\"p\"; null)); null))); DLP_RW_AS(DLP_RW_SELECT(a; DLP_RW_FROM(u; null)); "
       "null))); DLP_CREATE_ELEMENTS(null; DLP_RW_IN(\"f\"; null)))"},
      {"CREATE TABLE t (b CHAR(3) AS (UPPER(a)) PHYSICAL \"c\" VORQUAL INDEX KEYWORDING) IN \"f\"",
       "DLP_RW_CREATE(DLP_RW_TABLE(t; 0(null; null)); DLP_CREATE_ELEMENTS(DLP_COLUMN(DLP_DATATYPE("
       "b; DLP_KT_DATATYPE(100; '3')); ','(','(DLP_RW_AS(DLP_RW_UPPER(a; null); null); "
       "DLP_RW_PHYSICAL(\"c\"; null)); DLP_RW_INDEX(null; DLP_RW_VORQUAL(null; "
       "DLP_RW_KEYWORDING(null; null))))); DLP_RW_IN(\"f\"; null)))"},
      {"ATTACH INDEX SEGMENT s PHYSICAL p",
       "DLP_RW_ATTACH(DLP_RW_SEGMENT(s; DLP_RW_INDEX(DLP_RW_PHYSICAL(p; null); null)); "
       "DLP_RW_INSTANCE(null; null))"},
      {"COMMAND ls -l ON NODE n ON 2 WITH X=1",
       "DLP_RW_COMMAND(COMMAND[ls -l]; DLP_RW_NODE(n; DLP_RW_INSTANCE(2; WITH[X=1])))"},
      {"UPDATE DELIMITED",
       "DLP_RW_UPDATE(DLP_RW_DELIMITED(null; null); DLP_RW_INSTANCE(null; null))"},
  });
  Parse seg("CREATE PERMANENT DATA SEGMENT s PHYSICAL p AS (SELECT a FROM t) ON 2");
  ASSERT_EQ(seg.rc, 0) << seg.status.msgs[0];
  EXPECT_EQ(seg.text(), "DLP_RW_CREATE(DLP_RW_SEGMENT(s; DLP_RW_PERMANENT(" +
                            std::to_string(DLP_RW_DATA) + "; p)); DLP_RW_AS(DLP_RW_SELECT(a; "
                            "DLP_RW_FROM(t; null)); DLP_RW_CURSOR(2; null)))");
}
