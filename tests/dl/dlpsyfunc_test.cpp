// The SQL grammar's functions: conditional forms, aggregates, casts and
// conversions, numeric, character, pattern, text-search and datetime
// functions, and the forms that only some dialects accept.

#include <gtest/gtest.h>

#include <string>

#include "dldata.h"
#include "dlpsyfixture.h"

using psy::expect_items;
using psy::expect_same_trees;
using psy::expect_syntax_errors;
using psy::item_of;
using psy::Parse;

namespace {

// The single select item in a dialect.
std::string item_in(const char* dialect, const std::string& exp) {
  return item_of(exp, dialect);
}

}  // namespace

// ---- Dialect gates ----

TEST(SqlDialectGates, FormsOfOneDialectAreSyntaxErrorsElsewhere) {
  struct Gate {
    const char* sql;
    const char* accepted_in;
  };
  const Gate gates[] = {
      {"SELECT LENGTH(a) FROM t", "SQL_SYNTAX=ORACLE"},
      {"SELECT SUBSTRING(a, 2, 3) FROM t", "SQL_SYNTAX=SQLSERVER"},
      {"SELECT {fn NOW()} FROM t", "SQL_SYNTAX=ODBC"},
      {"SELECT {fn DATABASE()} FROM t", "SQL_SYNTAX=ODBC"},
      {"SELECT {fn CONVERT(a, SQL_INTEGER)} FROM t", "SQL_SYNTAX=ODBC"},
  };
  for (const Gate& g : gates) {
    Parse yes(g.sql, g.accepted_in);
    EXPECT_EQ(yes.rc, 0) << g.sql << " in " << g.accepted_in << ": " << yes.status.msgs[0];
    for (const char* other : {"", "SQL_SYNTAX=ORACLE", "SQL_SYNTAX=SQLSERVER", "SQL_SYNTAX=ODBC"}) {
      if (std::string(other) == g.accepted_in) continue;
      Parse no(g.sql, other);
      EXPECT_GE(no.rc, 16002) << g.sql << " in '" << other << "'";
      EXPECT_LE(no.rc, 16017) << g.sql << " in '" << other << "'";
      EXPECT_EQ(no.node, nullptr) << g.sql;
    }
  }
}

TEST(SqlDialectGates, GatedFormsBuildTheirStandardTrees) {
  EXPECT_EQ(item_in("SQL_SYNTAX=ORACLE", "LENGTH(a)"), "DLP_RW_CHARACTER_LENGTH(a; null)");
  EXPECT_EQ(item_of("CHAR_LENGTH(a)"), "DLP_RW_CHARACTER_LENGTH(a; null)");
  EXPECT_EQ(item_in("SQL_SYNTAX=SQLSERVER", "SUBSTRING(a, 2, 3)"),
            item_of("SUBSTRING(a FROM 2 FOR 3)"));
  EXPECT_EQ(item_in("SQL_SYNTAX=ORACLE", "SUBSTR(a, 2, 3)"),
            "DLP_RW_SUBSTRING(a; DLP_RW_FOR(2; 3))");
  EXPECT_EQ(item_in("SQL_SYNTAX=ODBC", "{fn NOW()}"), "DLP_RW_CURRENT_TIMESTAMP(null; null)");
  EXPECT_EQ(item_in("SQL_SYNTAX=ODBC", "{fn CURRENT_TIMESTAMP()}"),
            item_of("CURRENT_TIMESTAMP"));
  EXPECT_EQ(item_in("SQL_SYNTAX=ODBC", "{fn DATABASE()}"), "DLP_RW_DATABASE(null; null)");
}

// ---- Conditional forms and aggregates ----

TEST(SqlConditionalForms, CaseAndItsRewrites) {
  expect_items({
      {"CASE WHEN a = 1 THEN 'x' END", "DLP_RW_CASE(null; DLP_RW_WHEN(DLP_EQ(a; 1); 'x'))"},
      {"CASE x WHEN 1 THEN a WHEN 2 THEN b ELSE c END",
       "DLP_RW_CASE(x; ','(','(DLP_RW_WHEN(1; a); DLP_RW_WHEN(2; b)); DLP_RW_ELSE(c; null)))"},
      {"NULLIF(a, b)",
       "DLP_RW_CASE(null; ','(DLP_RW_WHEN(DLP_EQ(a; b); DLP_RW_NULL(null; null)); "
       "DLP_RW_ELSE(a; null)))"},
      {"COALESCE(a)",
       "DLP_RW_CASE(null; ','(DLP_RW_WHEN(DLP_ISNOT(a; DLP_RW_NULL(null; null)); a); "
       "DLP_RW_ELSE(DLP_RW_NULL(null; null); null)))"},
      {"COALESCE(a, b)",
       "DLP_RW_CASE(null; ','(','(DLP_RW_WHEN(DLP_ISNOT(a; DLP_RW_NULL(null; null)); a); "
       "DLP_RW_WHEN(DLP_ISNOT(b; DLP_RW_NULL(null; null)); b)); "
       "DLP_RW_ELSE(DLP_RW_NULL(null; null); null)))"},
      {"$IF(c = 1, x, y)",
       "DLP_RW_CASE(null; ','(DLP_RW_WHEN(DLP_EQ(c; 1); x); DLP_RW_ELSE(y; null)))"},
      {"IFNULL(a, b)", "DLP_RW_IFNULL(a; b)"},
      {"$IFNULL(a, b)", "DLP_RW_IFNULL(a; b)"},
      {"GREATEST(a, b, 1)", "DLP_RW_GREATEST(','(','(a; b); 1); null)"},
      {"LEAST(a)", "DLP_RW_LEAST(a; null)"},
      {"EXTRACT(YEAR FROM d)", "DLP_RW_EXTRACT(DLP_RW_YEAR(null; null); d)"},
      {"EXTRACT('MMM' FROM d)", "DLP_RW_EXTRACT('MMM'; d)"},
      {"$STATUS(x)", "DLP_STATUS(x; null)"},
      {"$SEGMENT(s, 'o')", "DLP_SEGMENT(s; 'o')"},
      {"$EXTERNAL('l', 'f', a, 'o')",
       "DLP_EXTERNAL(','(','(','(','('l'; 'f'); a); 'o'); null); null)"},
      {"$EXTERNAL('l', 'f', a, 'o', 'p', '12')",
       "DLP_EXTERNAL(','(','(','(','('l'; 'f'); a); 'o'); 'p'); '12')"},
      {"COUNT(*)", "DLP_RW_COUNT(*; null)"},
      {"COUNT(ALL a)", "DLP_RW_COUNT(DLP_RW_ALL(a; null); null)"},
      {"MAX(DISTINCT a)", "DLP_RW_MAX(DLP_RW_DISTINCT(a; null); null)"},
  });
}

TEST(SqlConditionalForms, NullifSharesItsFirstArgument) {
  Parse p("SELECT NULLIF(a, b) FROM t");
  ASSERT_EQ(p.rc, 0);
  const dl_node_t* arms = p.node->left.np->right.np;
  EXPECT_EQ(arms->left.np->left.np->left.np, arms->right.np->left.np);
}

TEST(SqlConditionalForms, DecodePairsArgumentsFromTheLeft) {
  expect_items({
      {"DECODE(x, 1, 'a', 2, 'b', 'c')",
       "DLP_RW_CASE(x; ','(','(DLP_RW_WHEN(1; 'a'); DLP_RW_WHEN(2; 'b')); "
       "DLP_RW_ELSE('c'; null)))"},
      {"DECODE(x, 1, 'a', 2, 'b')",
       "DLP_RW_CASE(x; ','(DLP_RW_WHEN(1; 'a'); DLP_RW_WHEN(2; 'b')))"},
      {"DECODE(a = b, 1, 'y')", "DLP_RW_CASE(DLP_EQ(a; b); DLP_RW_WHEN(1; 'y'))"},
  }, "SQL_SYNTAX=ORACLE");
  expect_same_trees({"SELECT NVL(a, b) FROM t", "SELECT IFNULL(a, b) FROM t"},
                    "SQL_SYNTAX=ORACLE");
}

// ---- Casts, data types and conversions ----

TEST(SqlCasts, TargetTypes) {
  expect_items({
      {"CAST(x AS DECIMAL(10,2))", "DLP_RW_CAST(x; DLP_RW_DECIMAL(10; 2))"},
      {"CAST(x AS NUMERIC(5))", "DLP_RW_CAST(x; DLP_RW_NUMERIC(5; null))"},
      {"CAST(x AS DEC(4))", "DLP_RW_CAST(x; DLP_RW_DECIMAL(4; null))"},
      {"CAST(x AS DOUBLE PRECISION)", "DLP_RW_CAST(x; DLP_RW_DOUBLE(null; null))"},
      {"CAST(x AS TIME WITH TIME ZONE)",
       "DLP_RW_CAST(x; DLP_RW_WITH(DLP_RW_TIME(null; null); DLP_TIMEZONE(null; null)))"},
      {"CAST(x AS BIT(3))", "DLP_RW_CAST(x; DLP_RW_BIT(3; null))"},
      {"CAST(x AS DATE)", "DLP_RW_CAST(x; DLP_RW_DATE(null; null))"},
      {"CAST(x AS TIMESTAMP(3) WITH TIME ZONE)",
       "DLP_RW_CAST(x; DLP_RW_WITH(DLP_RW_TIMESTAMP(3; null); DLP_TIMEZONE(null; null)))"},
      {"CAST(a AS INTERVAL DAY TO SECOND)",
       "DLP_RW_CAST(a; DLP_RW_INTERVAL(DLP_RW_TO(DLP_RW_DAY(null; null); "
       "DLP_RW_SECOND(null; null)); null))"},
      {"CAST(a AS mydomain)", "DLP_RW_CAST(a; mydomain)"},
      {"CAST(a AS DECIMAL(10,2)) + 1", "'+'(DLP_RW_CAST(a; DLP_RW_DECIMAL(10; 2)); 1)"},
      {"CAST(a AS TIMESTAMP) + INTERVAL '1' DAY",
       "'+'(DLP_RW_CAST(a; DLP_RW_TIMESTAMP(null; null)); INTERVAL '1' DAY)"},
  });
  expect_syntax_errors({"SELECT CAST(x AS DECIMAL(10,) FROM t", "SELECT CAST(x AS BIT) FROM t"});
}

// Other type words are the system's own: the scanner delivers them with
// their data type code, and a length that is not the type's default.
TEST(SqlCasts, SystemTypeWordsBecomeAccessLayerTypes) {
  expect_items({
      {"CAST(x AS INTEGER)", "DLP_RW_CAST(x; DLP_KT_DATATYPE(300; null))"},
      {"CAST(x AS FLOAT(8))", "DLP_RW_CAST(x; DLP_KT_DATATYPE(600; 8))"},
      {"CAST(x AS VARCHAR(20))", "DLP_RW_CAST(x; DLP_KT_DATATYPE(1700; '20'))"},
      {"CAST(x AS CHARACTER LENGTH 4)", "DLP_RW_CAST(x; DLP_KT_DATATYPE(100; '4'))"},
  });
}

TEST(SqlConversions, ProductSqlServerAndOdbcForms) {
  const std::string varchar = dl_data_token(1700);
  const std::string integer = dl_data_token(300);
  expect_items({
      {"$CONVERT(a, 'CHARACTER')", "DLP_CONVERT(','(','(a; 'CHARACTER'); null); null)"},
      {"$CONVERT(a, 'CHARACTER', , 'TRUN')",
       "DLP_CONVERT(','(','(a; 'CHARACTER'); null); 'TRUN')"},
      {"$CONVERT(a, 'CHARACTER', 12)", "DLP_CONVERT(','(','(a; 'CHARACTER'); '12'); null)"},
  });
  EXPECT_EQ(item_in("SQL_SYNTAX=SQLSERVER", "CONVERT(VARCHAR(20), a, 112)"),
            "DLP_CONVERT(','(','(a; '" + varchar + "'); '20'); 'TRUN')");
  EXPECT_EQ(item_in("SQL_SYNTAX=ODBC", "{fn CONVERT(a, SQL_INTEGER)}"),
            "DLP_CONVERT(','(','(a; '" + integer + "'); null); null)");
}

TEST(SqlConversions, OracleFormsBecomeConvert) {
  const char* ora = "SQL_SYNTAX=ORACLE";
  expect_items(
      {
          {"SYSDATE",
           "DLP_CONVERT(','(','(DLP_RW_CURRENT_TIMESTAMP(null; null); 'ORACLE DATETIME'); null); "
           "null)"},
          {"SYSTIMESTAMP",
           "DLP_CONVERT(','(','(DLP_RW_CURRENT_TIMESTAMP(null; null); 'ORACLE DATETIME'); null); "
           "'OUTFMT=YYYYMMDDHHNNSSFF')"},
          {"TO_NUMBER(s, '999')", "DLP_CONVERT(','(','(s; 'DOUBLE'); null); 'ORANPIC='999'')"},
          {"TO_DATE(s, 'YYYY-MM-DD')",
           "DLP_CONVERT(','(','(s; 'ORACLE DATETIME'); null); 'ORADPIC='YYYY-MM-DD'')"},
          {"SYS_EXTRACT_UTC(d)",
           "DLP_CONVERT(','(','(d; 'ORACLE DATETIME'); null); 'OUTTZ=UTC OUTFMT=YYYYMMDDHHNNSS')"},
          {"NEW_TIME(d, 'EST', 'PST')",
           "DLP_CONVERT(','(','(d; 'ORACLE DATETIME'); null); "
           "'INTZ=EST OUTTZ=PST OUTFMT=YYYYMMDDHHNNSS')"},
      },
      ora);
  EXPECT_EQ(item_in(ora, "TO_NUMBER(s, '999', 'x')"), item_in(ora, "TO_NUMBER(s, '999')"));
}

// A quote in a picture or a zone cannot close the option value and add
// options of its own: it is quoted with the other kind of quote, and a
// value holding both kinds is refused.
TEST(SqlConversions, PicturesAndZonesStayOneOptionValue) {
  const char* ora = "SQL_SYNTAX=ORACLE";
  EXPECT_EQ(item_in(ora, "TO_DATE(s, 'x'' OUTTZ=UTC')"),
            "DLP_CONVERT(','(','(s; 'ORACLE DATETIME'); null); 'ORADPIC=\"x' OUTTZ=UTC\"')");
  EXPECT_EQ(item_in(ora, "NEW_TIME(d, 'A B', 'PST')"),
            "DLP_CONVERT(','(','(d; 'ORACLE DATETIME'); null); "
            "'INTZ='A B' OUTTZ=PST OUTFMT=YYYYMMDDHHNNSS')");
  expect_syntax_errors({"SELECT TO_NUMBER(s, '\"x'' y') FROM t"}, ora);
  // ORANPIC='' and the picture: 256 characters fit, 257 do not.
  Parse fits("SELECT TO_NUMBER(s, '" + std::string(246, '9') + "') FROM t", ora);
  EXPECT_EQ(fits.rc, 0) << fits.status.msgs[0];
  Parse too_long("SELECT TO_NUMBER(s, '" + std::string(247, '9') + "') FROM t", ora);
  EXPECT_EQ(too_long.rc, DL_PRS_CONCAT_TOO_LONG);
  EXPECT_EQ(too_long.node, nullptr);
}

// ---- Numeric functions ----

TEST(SqlNumericFunctions, Shapes) {
  expect_items({
      {"POSITION('b' IN 'abc')", "DLP_RW_POSITION('b'; 'abc')"},
      {"LOG(x)", "DLP_RW_LOG(null; x)"},
      {"LOG(2, x)", "DLP_RW_LOG(2; x)"},
      {"ABS(a + 1)", "DLP_RW_ABS('+'(a; 1); null)"},
      {"ABS(5)", "DLP_RW_ABS(5; null)"},
      {"ROUND(a, -2)", "DLP_RW_ROUND(a; -2)"},
      {"ROUND(d, 'MM')", "DLP_RW_ROUND(d; 'MM')"},
      {"TRUNC(a)", "DLP_RW_TRUNC(a; null)"},
      {"MOD(a, 3)", "DLP_RW_MOD(a; 3)"},
      {"POWER(a, 2) * 2", "'*'(DLP_RW_POWER(a; 2); 2)"},
      {"ATAN2(a, b)", "DLP_RW_ATAN2(a; b)"},
      {"SIN(a)", "DLP_RW_SIN(a; null)"},
      {"SQRT(a)", "DLP_RW_SQRT(a; null)"},
      {"PI()", "DLP_RW_PI(null; null)"},
      {"$SCORE", "DLP_SCORE(null; null)"},
      {"$SCORE()", "DLP_SCORE(null; null)"},
      {"$SCORE(, x)", "DLP_SCORE(null; x)"},
      {"$RANDOM", "DLP_RANDOM(null; null)"},
      {"$RANDOM(7)", "DLP_RANDOM(7; null)"},
      {"$SEQUENCE(s, 'NEXT')", "DLP_SEQUENCE(s; 'NEXT')"},
      {"$DISTANCE(a, b, 1, 2, 'MILES')",
       "DLP_DISTANCE(','(','(','(','(a; b); 1); 2); 'MILES'); null)"},
      {"$DISTANCE(a, b)", "DLP_DISTANCE(','(a; b); null)"},
      {"$COLUMN_LENGTH(t.a)", "DLP_COLUMN_LENGTH('.'(t; a); null)"},
      {"$DATA_LENGTH(a)", "DLP_DATA_LENGTH(a; null)"},
      {"$COMPARE_DATES(d1, d2, DAY)",
       "DLP_COMPARE_DATES(','(','(d1; d2); DLP_RW_DAY(null; null)); null)"},
  });
  expect_syntax_errors(
      {"SELECT ABS(MAX(a)) FROM t", "SELECT ABS(:p) FROM t", "SELECT $SCORE(,) FROM t"});
}

TEST(SqlNumericFunctions, InstrIsPositionWithSwappedArguments) {
  const char* ora = "SQL_SYNTAX=ORACLE";
  EXPECT_EQ(item_in(ora, "INSTR('abc', 'b')"), item_of("POSITION('b' IN 'abc')"));
  EXPECT_EQ(item_in(ora, "INSTR(UPPER(a), 'B', -1, 2)"),
            "DLP_RW_INSTR(DLP_RW_POSITION('B'; DLP_RW_UPPER(a; null)); DLP_OCCURRENCE(-1; 2))");
  expect_syntax_errors({"SELECT INSTR(a, 'B') FROM t"}, ora);
}

// ---- Character, pattern and text-search functions ----

TEST(SqlCharacterFunctions, Shapes) {
  expect_items({
      {"TRIM(a)", "DLP_RW_TRIM(a; null)"},
      {"TRIM('x' FROM a)", "DLP_RW_TRIM(DLP_RW_FROM('x'; a); null)"},
      {"TRIM(BOTH 'x' FROM a)", "DLP_RW_TRIM(DLP_RW_BOTH(null; null); DLP_RW_FROM('x'; a))"},
      {"TRIM(LEADING FROM a)", "DLP_RW_TRIM(DLP_RW_LEADING(null; null); a)"},
      {"LTRIM(a, 'x')", "DLP_RW_TRIM(DLP_RW_LEADING(null; null); DLP_RW_FROM('x'; a))"},
      {"RTRIM(a)", "DLP_RW_TRIM(DLP_RW_TRAILING(null; null); a)"},
      {"LPAD(a, 10, '*')", "DLP_RW_LPAD(a; ','(10; '*'))"},
      {"$RPAD(a, 3)", "DLP_RW_RPAD(a; 3)"},
      {"UPPER(a) || 'x'", "DLP_CONCAT(DLP_RW_UPPER(a; null); 'x')"},
      {"LOWER('A')", "DLP_RW_LOWER('A'; null)"},
      {"$PROPER(a)", "DLP_RW_INITCAP(a; null)"},
      {"CHR(65)", "DLP_RW_CHR(65; null)"},
      {"CHAR(65)", "DLP_RW_CHR(65; null)"},
      {"$SOUNDEX(a)", "DLP_SOUNDEX(a; null)"},
      {"$GETENV(HOME)", "DLP_GETENV(HOME; null)"},
      {"TRANSLATE(a, 'ab', 'xy')", "DLP_RW_TRANSLATE(a; ','('ab'; 'xy'))"},
      {"REPLACE(a, 'x', 'y')", "DLP_RW_REPLACE(','(','(a; 'x'); 'y'); null)"},
      {"OVERLAY(a PLACING 'x' FROM 2 FOR 1)", "DLP_RW_OVERLAY(','(','(a; 'x'); 2); 1)"},
      {"REPEAT(a, 3)", "DLP_RW_REPEAT(a; 3)"},
      {"$BASE(a, 10, 16)", "DLP_BASE(a; ','(10; 16))"},
      {"$STRING('%s-%s', a, b)", "DLP_STRING('%s-%s'; ','(a; b))"},
      {"$LOOKUP(, 'tbl')", "DLP_LOOKUP(','(','(null; 'tbl'); null); null)"},
      {"$XML(a, , 'p')", "DLP_XML(','(a; null); 'p')"},
      {"$HIGHLIGHT_CRITERIA(a, , , 'x')",
       "DLP_HIGHLIGHT_CRITERIA(','(','(a; null); null); 'x')"},
      {"$HIGHLIGHT_KEYWORDS(a, 'k', 2)",
       "DLP_HIGHLIGHT_KEYWORDS(','(','(a; 'k'); 2); null)"},
      {"$STRIP_SQL(a, 'o')", "DLP_STRIP_SQL(a; 'o')"},
      {"$QUOTE_LITERAL(a)", "DLP_QUOTE_LITERAL(a; null)"},
  });
  expect_same_trees({"SELECT $PROPER(a) FROM t", "SELECT INITCAP(a) FROM t"});
  expect_syntax_errors({"SELECT SUBSTRING(a FROM n) FROM t", "SELECT LPAD(a, n) FROM t"});
  EXPECT_EQ(item_of("SUBSTRING(a FROM n + 0)"), "DLP_RW_SUBSTRING(a; '+'(n; 0))");
}

TEST(SqlCharacterFunctions, RegularExpressionsBuildEverySlot) {
  expect_items({
      {"$REGEXP_POSITION(s, p)",
       "DLP_REGEXP_POSITION(','(','(','(','(s; p); null); null); null); null)"},
      {"$REGEXP_POSITION(s, p, 1, 2, 3, 'i')",
       "DLP_REGEXP_POSITION(','(','(','(','(s; p); 1); 2); 3); 'i')"},
      {"$REGEXP_REPLACE(s, p, r)",
       "DLP_REGEXP_REPLACE(','(','(','(','(','(s; p); r); null); null); null); null)"},
      {"$REGEXP_REPLACE(s, p, r, 1, 2, 'i', 3)",
       "DLP_REGEXP_REPLACE(','(','(','(','(','(s; p); r); 1); 2); 'i'); 3)"},
      {"$REGEXP_SUBSTRING(s, p, 1, 2, 'i')",
       "DLP_REGEXP_SUBSTRING(','(','(','(s; p); 1); 2); 'i')"},
  });
  expect_syntax_errors({"SELECT $REGEXP_POSITION(s, p, 'i') FROM t",
                        "SELECT $REGEXP_SUBSTRING(s, p, 1, 2, 'i', 3) FROM t",
                        "SELECT $REGEXP_REPLACE(s, p, r, 'i') FROM t"});
}

TEST(SqlCharacterFunctions, OdbcStringFunctions) {
  const char* odbc = "SQL_SYNTAX=ODBC";
  EXPECT_EQ(item_in(odbc, "{fn LEFT('abc', 2)}"), "DLP_RW_SUBSTRING('abc'; DLP_RW_FOR(1; 2))");
  EXPECT_EQ(item_in(odbc, "{fn UCASE('a')}"), "DLP_RW_UPPER('a'; null)");
  EXPECT_EQ(item_in(odbc, "{fn LENGTH('a')}"), "DLP_RW_CHARACTER_LENGTH('a'; null)");
  EXPECT_EQ(item_in(odbc, "{fn CHAR(65)}"), "DLP_RW_CHR(65; null)");
  EXPECT_EQ(item_in(odbc, "{fn RAND()}"), item_of("$RANDOM"));
  expect_syntax_errors({"SELECT {fn LEFT(a, 2)} FROM t"}, odbc);
}

// ---- Date arithmetic and ODBC datetime functions ----

TEST(SqlDatetimeFunctions, CalcDateAndOdbcForms) {
  const char* odbc = "SQL_SYNTAX=ODBC";
  expect_items({
      {"$CALC_DATE(d, 3, MONTH)",
       "DLP_CALC_DATE(','(','(d; 3); DLP_RW_MONTH(null; null)); null)"},
      {"$CALC_DATE(d, n, , 'opts')", "DLP_CALC_DATE(','(','(d; n); null); 'opts')"},
  });
  EXPECT_EQ(item_in(odbc, "{fn TIMESTAMPADD(DAY, 5, d)}"), item_of("$CALC_DATE(d, 5, DAY)"));
  EXPECT_EQ(item_in(odbc, "{fn TIMESTAMPDIFF(DAY, d1, d2)}"),
            "DLP_COMPARE_DATES(','(','(d1; d2); DLP_RW_DAY(null; null)); null)");
  EXPECT_EQ(item_in(odbc, "{fn QUARTER(CAST(a AS DATE))}"),
            "DLP_RW_EXTRACT('Q'; DLP_RW_CAST(a; DLP_RW_DATE(null; null)))");
  EXPECT_EQ(item_in(odbc, "{fn YEAR(CAST(a AS DATE))}"),
            "DLP_RW_EXTRACT(DLP_RW_YEAR(null; null); DLP_RW_CAST(a; DLP_RW_DATE(null; null)))");
  EXPECT_EQ(item_in(odbc, "{fn CURDATE()}"), "DLP_RW_CURRENT_DATE(null; null)");
  expect_syntax_errors({"SELECT {fn YEAR(a)} FROM t"}, odbc);
}
