// The SQL formatter's tree walk: the house layout of queries, clauses,
// conditions and expressions, of definition statements and of the data,
// maintenance, utility and connection statements.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dlprssql.h"

namespace {

struct Out {
  int rc = 0;
  dl::Status st{0};
  std::string text;
};

Out fmt(const std::string& sql, const std::string& options = "") {
  Out o;
  std::vector<char> buf(65536);
  o.rc = dl_format_sql_statement(sql.c_str(), options.c_str(), &o.st,
                                 static_cast<int>(buf.size()), buf.data());
  o.text = buf.data();
  return o;
}

const char kExample[] = "SELECT a, b FROM t WHERE x = 1 AND y = 2 ORDER BY a";

struct Case {
  const char* sql;
  const char* options;
  const char* text;
};

void expect_texts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Out o = fmt(c.sql, c.options);
    EXPECT_EQ(o.rc, 0) << c.sql << ": " << o.st.what();
    EXPECT_EQ(o.text, c.text) << c.sql << " / " << c.options;
  }
}

}  // namespace

// ---- Layout of queries ----

TEST(SqlFormatLayout, DefaultOptionsPrintTheHouseLayout) {
  Out o = fmt(kExample);
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text,
            "select        A,\n"
            "              B\n"
            "  from        T\n"
            "  where       X = 1 and\n"
            "              Y = 2\n"
            "  order by    A");
  EXPECT_STREQ(o.st.msgs[0], "SELECT");
  EXPECT_EQ(o.st.info, static_cast<int>(o.text.size()) + 1);
}

TEST(SqlFormatLayout, UnformattedAndCompressed) {
  EXPECT_EQ(fmt(kExample, "UNFORMATTED").text,
            "select A, B from T where X = 1 and Y = 2 order by A");
  EXPECT_EQ(fmt(kExample, "COMPRESSED").text,
            "select        A, B\n"
            "  from        T\n"
            "  where       X = 1 and\n"
            "              Y = 2\n"
            "  order by    A");
}

TEST(SqlFormatLayout, ShapesOfQueriesAndExpressions) {
  struct Case {
    const char* sql;
    const char* text;
  };
  const Case cases[] = {
      {"SELECT a AS b FROM t AS u", "select A B from T U"},
      {"SELECT a FROM t ORDER BY a ASC, b DESC", "select A from T order by A, B desc"},
      {"SELECT a FROM t WHERE x IN (1, 2, 3)", "select A from T where X in (1, 2, 3)"},
      {"SELECT a FROM t WHERE a = 1 OR b = 2 AND c = 3",
       "select A from T where A = 1 or (B = 2 and C = 3)"},
      {"SELECT (a + b) * c FROM t", "select (A + B) * C from T"},
      {"SELECT a - (b - c) FROM t", "select A - (B - C) from T"},
      {"SELECT a || (b || c) FROM t", "select A || (B || C) from T"},
      {"SELECT a || b || c FROM t", "select A || B || C from T"},
      {"SELECT COUNT(*), SUBSTRING(a FROM 1 FOR 2) FROM t",
       "select count(*), substring(A from 1 for 2) from T"},
      {"SELECT CAST(a AS DECIMAL(10, 2)) FROM t", "select cast(A as decimal(10, 2)) from T"},
      {"SELECT x FROM t WHERE (CURRENT_DATE - CURRENT_DATE) DAY TO SECOND(3) = x",
       "select X from T where (current_date - current_date) day to second(3) = X"},
      {"SELECT 'it''s', \"Q c\" FROM t", "select 'it''s', \"Q c\" from T"},
  };
  for (const Case& c : cases) {
    Out o = fmt(c.sql, "UNFORMATTED");
    EXPECT_EQ(o.rc, 0) << c.sql << ": " << o.st.what();
    EXPECT_EQ(o.text, c.text) << c.sql;
  }
}

TEST(SqlFormatLayout, SubqueryOfNotInStartsANewLineIndentedByOne) {
  Out o = fmt("SELECT a FROM t WHERE x NOT IN (SELECT b FROM u)");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text,
            "select        A\n"
            "  from        T\n"
            "  where       X not in\n"
            "              (select        B\n"
            "                 from        U)");
}

TEST(SqlFormatLayout, ReservedWordCase) {
  EXPECT_EQ(fmt("SELECT a FROM t GROUP BY a", "UNFORMATTED RESERVEDWORDS=PROPER").text,
            "Select A From T Group By A");
  EXPECT_EQ(fmt("SELECT CURRENT_DATE FROM t", "UNFORMATTED RESERVED=upper").text,
            "SELECT CURRENT_DATE FROM T");
  EXPECT_EQ(fmt("SELECT CURRENT_DATE FROM t", "UNFORMATTED RESERVED=PROPER").text,
            "Select Current_Date From T");
  EXPECT_EQ(fmt("SELECT a FROM t WHERE a IS NOT NULL", "UNFORMATTED RESERVED=PROPER").text,
            "Select A From T Where A Is Not Null");
}

TEST(SqlFormatLayout, IndentTerminatorAndCommand) {
  EXPECT_EQ(fmt("SELECT a FROM t", "INDENT=4").text,
            "    select        A\n"
            "      from        T");
  EXPECT_EQ(fmt("SELECT a FROM t", "UNFORMATTED TERMINATOR=;").text, "select A from T;");
  EXPECT_EQ(fmt("SELECT a FROM t", "UNFORMATTED TERM=; EXEC=go").text, "select A from T;\ngo");
}

TEST(SqlFormatLayout, ClauseOptionsPrintWithoutTheClauseWord) {
  EXPECT_EQ(fmt("a, b", "SELECT UNFORMATTED").text, "A, B");
  EXPECT_EQ(fmt("t, u", "FROM UNFORMATTED").text, "T, U");
  EXPECT_EQ(fmt("a = 1 AND b = 2", "WHERE UNFORMATTED").text, "A = 1 and B = 2");
}


// ---- Definition statements ----

TEST(SqlFormatDefinitions, CreateTableAlignsColumnsTypesAndOptions) {
  Out o = fmt("CREATE TABLE t (a INTEGER NOT NULL, b CHARACTER(4) DEFAULT 'x' PHYSICAL \"p\") "
              "IN \"f\"",
              "RESERVEDWORDS=UPPER");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text,
            "CREATE TABLE                   T\n"
            " (\n"
            "  A                                  INTEGER                NOT NULL,\n"
            "  B                                  CHARACTER(4)           DEFAULT 'x'\n"
            "   PHYSICAL \"p\"\n"
            " )\n"
            " IN                            \"f\"");
}

TEST(SqlFormatDefinitions, OptionThatDoesNotFitMovesToTheNextLine) {
  Out o = fmt("CREATE TABLE t (a INTEGER DEFAULT 'a default that is far too long') IN \"f\"",
              "PAGEWIDTH=70");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text,
            "create table                   T\n"
            " (\n"
            "  A                                  integer\n"
            "   default 'A DEFAULT THAT IS FAR TOO LONG'\n"
            " )\n"
            " in                            \"f\"");
}

TEST(SqlFormatDefinitions, CatalogStatements) {
  expect_texts({
      {"CREATE DATABASE d TYPE ODBC DSN \"x\" IN \"f\"", "",
       "create database                D\n"
       " type                          odbc\n"
       " dsn                           \"x\"\n"
       " in                            \"f\""},
      {"DROP INDEX IF EXISTS t.i IN \"f\"", "", "drop index    if exists T.I\n  in          \"f\""},
      {"DROP INDEX IF EXISTS t.i IN \"f\"", "UNFORMATTED", "drop index if exists T.I in \"f\""},
      {"DROP SEGMENT s", "UNFORMATTED", "drop segment S"},
      {"DETACH OST t", "UNFORMATTED", "detach ost T"},
      {"ATTACH OST x AS t", "", "attach ost                     x\n as                            T"},
      {"CREATE TABLE t AS (SELECT a FROM u) IN \"f\"", "",
       "create table                   T\n"
       " as (select         A\n"
       "        from        U)\n"
       " in                            \"f\""},
  });
}

TEST(SqlFormatDefinitions, UsageNameDoublesAnEmbeddedQuote) {
  Out o = fmt("CREATE TABLE t (a INTEGER USAGE \"x\"\"y\") IN \"f\"", "UNFORMATTED");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_NE(o.text.find("usage \"X\"\"Y\""), std::string::npos) << o.text;
  Out again = fmt(o.text, "UNFORMATTED");
  EXPECT_EQ(again.text, o.text);
}

TEST(SqlFormatDefinitions, DatabaseNodesNestTheirOptions) {
  Out o = fmt("CREATE DATABASE d CONTROLLER INDEX_DIRECTORY \"i\" NODE n1 TYPE ORACLE "
              "USER \"u\" NODE n2 TYPE FILE IN \"f\"");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text,
            "create database                D\n"
            " controller\n"
            "  index_directory              \"i\"\n"
            " node                          N1\n"
            "  type                         oracle\n"
            "  user                         \"u\"\n"
            " node                          N2\n"
            "  type                         file\n"
            " in                            \"f\"");
}

// ---- Data, maintenance, utility and connection statements ----

TEST(SqlFormatStatements, RowStatements) {
  expect_texts({
      {"UPDATE t SET a = 1, b = 2 WHERE c = 3", "",
       "update T\n"
       "  set         A = 1,\n"
       "              B = 2\n"
       "  where       C = 3"},
      {"INSERT INTO t (a, b) VALUES (1, 2)", "",
       "insert into   T\n"
       "              (A,\n"
       "               B)\n"
       "  values      (1,\n"
       "               2)"},
      {"INSERT INTO t DEFAULT VALUES", "", "insert into   T\n  default values"},
      {"DELETE FROM t WHERE a = 1", "UNFORMATTED", "delete from T where A = 1"},
  });
}

TEST(SqlFormatStatements, MaintenanceAndConnectionStatementsAreOneLine) {
  expect_texts({
      {"UPDATE INDEXES FOR TABLE t ON NODE n", "", "update indexes for table T on node N"},
      {"UPDATE INDEXES FOR TABLE t ON NODE n", "UNFORMATTED",
       "update indexes for table T on node N"},
      {"INDEX TABLE t", "", "index for table T"},
      {"SETENV x = 'v'", "", "setenv X 'v'"},
      {"REMOVE FILE f", "", "remove f"},
      {"CONNECT TO MyEnv", "", "connect MyEnv"},
      {"SET MyOption", "", "set MyOption"},
      {"CLOSE CURSOR 3", "RESERVED=UPPER", "CLOSE CURSOR 3"},
      {"DISCONNECT ALL", "", "disconnect all"},
  });
}

TEST(SqlFormatStatements, StartPrintsItsPartsOnLinesOfTheirOwn) {
  expect_texts({
      {"START VORQUAL ON h AS scott/tiger USING cfg", "",
       "start vorqual\n"
       " on                            h\n"
       " as                            scott/****\n"
       " using                         cfg"},
  });
}
