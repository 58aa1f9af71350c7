// The SQL formatter: option strings, the output buffer and its delivery,
// the house layout of queries, line breaking at the page width, statement
// reformatting, stripping and passwords; a round trip over the grammar's
// golden statements.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "dlpsyfixture.h"
#include "dlpsystmts.h"
#include "dltrace.h"

namespace {

struct Out {
  int rc = 0;
  dl::Status st{0};
  std::string text;
};

// Formats a statement text into a caller's buffer of the given size.
Out fmt(const std::string& sql, const std::string& options = "", int size = 65536) {
  Out o;
  std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 1), '\x7f');
  o.rc = dl_format_sql_statement(sql.c_str(), options.c_str(), &o.st, size, buf.data());
  o.text = buf.data();
  return o;
}

std::vector<std::string> lines_of(const std::string& t) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t nl = t.find('\n', at);
    out.push_back(t.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

const char kExample[] = "SELECT a, b FROM t WHERE x = 1 AND y = 2 ORDER BY a";

// Runs body in a child whose standard output goes to the file out and whose
// trace goes to the file log.
void in_child_with_output(const std::string& out, const std::string& log,
                          const std::function<void()>& body) {
  dltest::in_child([&] {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    dl::Status st(0);
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    body();
    dl_trace_close(&st);
  });
}

}  // namespace

// ---- Line breaking ----

TEST(SqlFormatBreaking, LongSelectItemContinuesOneColumnRightOfTheContent) {
  Out o = fmt("SELECT aaaa + bbbb + cccc + dddd + eeee + ffff + gggg FROM t", "PAGEWIDTH=40");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  auto lines = lines_of(o.text);
  ASSERT_GE(lines.size(), 3u) << o.text;
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 40u) << o.text;
    EXPECT_NE(l.back(), ' ') << o.text;
  }
  EXPECT_EQ(lines[1].find_first_not_of(' '), 15u) << o.text;
}

TEST(SqlFormatBreaking, LiteralsAndTokensAreNeverCut) {
  std::string lit(200, 'x');
  for (size_t i = 10; i < lit.size(); i += 11) lit[i] = ' ';
  std::string ident(60, 'Q');
  Out o = fmt("SELECT '" + lit + "', " + ident + " FROM t WHERE a = 'b c d e f g h i j k l m n o p'",
              "PAGEWIDTH=40");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_NE(o.text.find("'" + lit + "'"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find(ident), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("'b c d e f g h i j k l m n o p'"), std::string::npos) << o.text;
  psy::Parse again(o.text);
  EXPECT_EQ(again.rc, 0) << o.text;
}

TEST(SqlFormatBreaking, EscapedQuoteDoesNotEndTheLiteral) {
  Out o = fmt("SELECT a FROM t WHERE a = 'x\\' y z w v u t s r q p o n m l k' AND b = 1",
              "PAGEWIDTH=40 SQL_ESCAPE=\\ UNFORMATTED");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_NE(o.text.find("'x\\' y z w v u t s r q p o n m l k'"), std::string::npos) << o.text;
}

TEST(SqlFormatBreaking, ContinuationCharacterEndsEveryLineButTheLast) {
  Out o = fmt(kExample, "CONTINUATION=\\");
  ASSERT_EQ(o.rc, 0);
  auto lines = lines_of(o.text);
  ASSERT_GT(lines.size(), 1u);
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(lines[i].size() - 2), " \\") << o.text;
  EXPECT_NE(lines.back().back(), '\\');
}

TEST(SqlFormatBreaking, OneLineStatementStaysUnbrokenWithoutContinuation) {
  Out o = fmt("UPDATE INDEXES FOR TABLE t_with_a_long_name_here ON NODE node_with_a_long_name",
              "PAGEWIDTH=40");
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text,
            "update indexes for table T_WITH_A_LONG_NAME_HERE on node NODE_WITH_A_LONG_NAME");
}

TEST(SqlFormatBreaking, HugeListGrowsTheBufferAndKeepsEveryItem) {
  std::string sql = "SELECT a FROM t WHERE a IN (0";
  for (int i = 1; i < 20000; ++i) sql += ", " + std::to_string(i);
  sql += ")";
  Out o = fmt(sql, "UNFORMATTED", 400000);
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text.substr(0, 30), "select A from T where A in (0,");
  EXPECT_EQ(o.text.substr(o.text.size() - 8), ", 19999)");
  EXPECT_EQ(std::count(o.text.begin(), o.text.end(), ','), 19999);
}

// ---- Options ----

TEST(SqlFormatOptions, RefusedOptionsAndTheirReports) {
  struct Case {
    const char* options;
    int error;
    int info;
    const char* msg0;
  };
  const Case cases[] = {
      {"PAGEWIDTH=39", DL_FMT_BAD_PAGEWIDTH, 39, ""},
      {"RESERVEDWORDS=Mixed", DL_OPT_BAD_SYNTAX, 0, "RESERVEDWORDS"},
      {"INDENT=-1", DL_OPT_BAD_SYNTAX, 0, "INDENT"},
      {"INDENT=50 PAGEWIDTH=40", DL_OPT_BAD_SYNTAX, 0, "INDENT"},
      {"STRIP_SQL='ALL CRITERIA'", DL_OPT_BAD_SYNTAX, 0, "STRIP_SQL"},
      {"STRIP_SQL='SHORT_SQL GROUP_BY'", DL_OPT_BAD_SYNTAX, 0, "STRIP_SQL"},
      {"EXECUTECMD=abcdefghijabcdefghijabcdefghij12", DL_OPT_BAD_SYNTAX, 0, "EXECUTECMD"},
      {"STDOUT STDERR", DL_OPT_GROUP_CONFLICT, -1, nullptr},
      {"COMPRESSED UNFORMATTED", DL_OPT_GROUP_CONFLICT, -1, nullptr},
      {"FROM WHERE", DL_OPT_GROUP_CONFLICT, -1, nullptr},
      {"KEEP_PASSWORDS DLTRACE", DL_OPT_GROUP_CONFLICT, -1, nullptr},
      {"KEEP_PASSWORDS STDOUT", DL_OPT_GROUP_CONFLICT, -1, nullptr},
      {"KEEP_PASSWORDS FILE=x", DL_OPT_GROUP_CONFLICT, -1, nullptr},
      {"DLFTRACE=0", DL_TRACE_BAD_HANDLE, 0, nullptr},
      {"FILEHANDLE=0", DL_BAD_HANDLE, 0, nullptr},
  };
  for (const Case& c : cases) {
    Out o = fmt("SELECT a FROM t", c.options);
    EXPECT_EQ(o.rc, c.error) << c.options;
    EXPECT_EQ(o.st.error, c.error) << c.options;
    if (c.info >= 0) {
      EXPECT_EQ(o.st.info, c.info) << c.options;
    }
    if (c.msg0) {
      EXPECT_STREQ(o.st.msgs[0], c.msg0) << c.options;
    }
    EXPECT_EQ(o.text, "") << c.options;
  }
  Out bad = fmt("SELECT a FROM t", "RESERVEDWORDS=Mixed");
  EXPECT_STREQ(bad.st.msgs[1], "Mixed");
  Out abc = fmt("SELECT a FROM t", "PAGEWIDTH=abc");
  EXPECT_EQ(abc.rc, DL_FMT_BAD_PAGEWIDTH);
  EXPECT_STREQ(abc.st.buffer, "abc");
}

TEST(SqlFormatOptions, FailuresCarryTheirMessageTexts) {
  Out width = fmt("SELECT a FROM t", "PAGEWIDTH=39");
  EXPECT_NE(std::string(width.st.what()).find("page width"), std::string::npos)
      << width.st.what();
  char buf[64];
  dl::Status st(0);
  ASSERT_EQ(dl_node_select_item("DELETE FROM t", "", &st, 0, sizeof buf, buf), DL_FMT_NOT_SELECT);
  EXPECT_NE(std::string(st.what()).find("not a SELECT"), std::string::npos) << st.what();
}

TEST(SqlFormatOptions, AcceptedFormsAndAbbreviations) {
  for (const char* options : {"PAGEWIDTH=40", "PAGEWIDTH=UNLIMITED", "pagewidth=unlimited",
                              "STRIP=CRITERIA", "CONT=\\", "STRING_CONT=+", "TRUNC",
                              "KEEP_PASSWORDS", "SQL_SYNTAX=ORACLE SQL_ESCAPE=DISABLED"}) {
    Out o = fmt("SELECT a FROM t", options);
    EXPECT_EQ(o.rc, 0) << options << ": " << o.st.what();
  }
  dl::Status st(0);
  EXPECT_EQ(dl_check_sql_options("FILE=/nonexistent/dir/x PAGEWIDTH=80", &st), 0) << st.what();
  EXPECT_EQ(dl_check_sql_options("PAGEWIDTH=39", &st), DL_FMT_BAD_PAGEWIDTH);
}

TEST(SqlFormatOptions, OverLongOptionStringsAreRefusedWithLengthAndLimit) {
  std::string opts = "UNFORMATTED " + std::string(588, ' ');
  ASSERT_EQ(opts.size(), 600u);
  Out o = fmt("SELECT a FROM t", opts);
  EXPECT_EQ(o.rc, DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(o.st.data[0], 600);
  EXPECT_EQ(o.st.data[1], 511);
  EXPECT_EQ(o.text, "");

  psy::Parse p("SELECT a FROM t");
  char buf[64] = "untouched";
  dl::Status st(0);
  EXPECT_EQ(dl_format_sql_tree(p.node, opts.c_str(), &st, sizeof buf, buf), DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], 600);
  EXPECT_STREQ(buf, "");

  std::string strip = "STRIP_SQL='CRITERIA" + std::string(290, ' ') + "'";
  Out s = fmt("SELECT a FROM t", strip);
  EXPECT_EQ(s.rc, DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(s.st.data[1], 256);
  EXPECT_NE(std::string(s.st.location).find("dlp_parse_stripsql_options"), std::string::npos);
}

TEST(SqlFormatOptions, NullArgumentsAre16027) {
  dl::Status st(0);
  char buf[32];
  EXPECT_EQ(dl_format_sql_tree(nullptr, "", &st, sizeof buf, buf), DL_PRS_NULL_ARGUMENT);
  EXPECT_EQ(dl_format_sql_statement(nullptr, "", &st, sizeof buf, buf), DL_PRS_NULL_ARGUMENT);
  EXPECT_EQ(dl_format_sql_statement("SELECT a FROM t", nullptr, &st, sizeof buf, buf),
            DL_PRS_NULL_ARGUMENT);
  EXPECT_EQ(dl_format_sql_statement("SELECT a FROM t", "", nullptr, sizeof buf, buf),
            DL_PRS_NULL_ARGUMENT);
  EXPECT_EQ(dl_format_sql_statement("SELECT a FROM t", "", &st, 0, nullptr), DL_NULL_ARGUMENT);
}

// ---- The caller's buffer ----

TEST(SqlFormatBuffer, TooSmallFailsWithTheSizeNeededOrTruncates) {
  // "select AB from TT, U" is 20 characters.
  const char* sql = "SELECT ab FROM tt, u";
  ASSERT_EQ(fmt(sql, "UNFORMATTED").text.size(), 21u - 1);
  Out small = fmt(sql, "UNFORMATTED", 10);
  EXPECT_EQ(small.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(small.st.info, 21);
  EXPECT_EQ(small.text, "");

  Out cut = fmt(sql, "UNFORMATTED TRUNCATE", 10);
  EXPECT_EQ(cut.rc, 0);
  EXPECT_EQ(cut.st.warn, DL_FMT_TRUNCATED);
  EXPECT_LE(cut.text.size(), 9u);
  EXPECT_EQ(cut.text.substr(cut.text.size() - 3), "...");
  EXPECT_EQ(cut.text, "selec...");

  Out exact = fmt(sql, "UNFORMATTED", 21);
  EXPECT_EQ(exact.rc, 0);
  EXPECT_EQ(exact.text, "select AB from TT, U");
  Out tiny = fmt(sql, "UNFORMATTED TRUNCATE", 4);
  EXPECT_EQ(tiny.rc, DL_BUFFER_TOO_SMALL);
}

TEST(SqlFormatBuffer, FormattedAppendMovesToAnOwnBufferWhenTheCallersIsFull) {
  char small[8];
  dlp_fmtsql f;
  memset(&f, 0, sizeof f);
  f.buffer = small;
  f.maxsize = 7;
  f.userbuf = 1;
  EXPECT_EQ(dlp_sprintf(&f, "%s", "abc"), 0);
  EXPECT_EQ(f.userbuf, 1);
  EXPECT_EQ(dlp_sprintf(&f, "%d-%s", 12345, "xyz"), 0);
  EXPECT_EQ(f.userbuf, 0);
  EXPECT_EQ(std::string(f.buffer, static_cast<size_t>(f.used)), "abc12345-xyz");
  dlp_release_fmtsql(&f);
}

TEST(SqlFormatBuffer, OwnBufferGrowsGeometrically) {
  dlp_fmtsql f;
  memset(&f, 0, sizeof f);
  ASSERT_EQ(dlp_check_bufsize(&f, 0), 0);
  EXPECT_EQ(f.maxsize, 1024);
  std::string chunk(100, 'x');
  int growths = 0;
  int last = f.maxsize;
  while (f.used < (1 << 22)) {
    ASSERT_EQ(dlp_sprintf(&f, "%s", chunk.c_str()), 0);
    if (f.maxsize != last) ++growths;
    last = f.maxsize;
  }
  EXPECT_LE(growths, 16);  // a growth by a fixed step would take thousands
  EXPECT_EQ(f.used % 100, 0);
  dlp_release_fmtsql(&f);
}

TEST(SqlFormatBuffer, PunctuationTakesBackABlankButNeverAnIndentBlank) {
  dlp_fmtsql f;
  memset(&f, 0, sizeof f);
  f.startcol = 2;
  ASSERT_EQ(dlp_check_bufsize(&f, 0), 0);
  memcpy(f.buffer, "  ", 3);
  f.used = f.colpos = 2;
  EXPECT_EQ(dlp_print_buffer(&f, ",", 0, ' '), 0);
  EXPECT_EQ(dlp_print_buffer(&f, "(", 0, ' '), 0);
  EXPECT_EQ(dlp_print_buffer(&f, "A", 0, ' '), 0);
  EXPECT_EQ(dlp_print_buffer(&f, ")", 0, ' '), 0);
  EXPECT_EQ(std::string(f.buffer, static_cast<size_t>(f.used)), "  , (A) ");
  dlp_release_fmtsql(&f);
}

// ---- Destinations ----

class SqlFormatOutput : public dltest::TempDirTest {};

TEST_F(SqlFormatOutput, FileAndFileHandleReceiveTheTextAndALineEnd) {
  std::string path = at("out.sql");
  Out o = fmt(kExample, "UNFORMATTED FILE=" + path);
  ASSERT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(dltest::read_file(path), "select A, B from T where X = 1 and Y = 2 order by A\n");

  dl::Status st(0);
  int h = dl_open(at("h.sql").c_str(), O_WRONLY | O_CREAT | O_TRUNC, "", 0, &st);
  ASSERT_GT(h, 0) << st.what();
  Out oh = fmt("SELECT a FROM t", "UNFORMATTED FILEHANDLE=" + std::to_string(h));
  EXPECT_EQ(oh.rc, 0) << oh.st.what();
  dl_close(h, 0, &st);
  EXPECT_EQ(dltest::read_file(at("h.sql")), "select A from T\n");

  Out bad = fmt("SELECT a FROM t", "FILE=" + at("no/such/dir/x"));
  EXPECT_NE(bad.rc, 0);
}

TEST_F(SqlFormatOutput, StandardOutputAndTrace) {
  std::string out = at("stdout.txt");
  std::string log = at("trace.log");
  in_child_with_output(out, log, [&] {
    Out o = fmt("SELECT a FROM t", "UNFORMATTED STDOUT");
    EXPECT_EQ(o.rc, 0) << o.st.what();
    Out t = fmt("SELECT b FROM u", "UNFORMATTED DLTRACE");
    EXPECT_EQ(t.rc, 0) << t.st.what();
  });
  EXPECT_EQ(dltest::read_file(out), "select A from T\n");
  EXPECT_NE(dltest::read_file(log).find("select B from U"), std::string::npos);
}

// ---- Passwords ----

TEST_F(SqlFormatOutput, PasswordsAreMaskedUnlessKeptForTheCallersBuffer) {
  const char* start = "START VORQUAL AS scott/tiger";
  const char* db = "CREATE DATABASE d TYPE ORACLE USER \"u\" PASSWORD \"secret\" IN \"f\"";
  for (const char* options : {"", "UNFORMATTED", "COMPRESSED"}) {
    Out s = fmt(start, options);
    ASSERT_EQ(s.rc, 0) << s.st.what();
    EXPECT_EQ(s.text.find("tiger"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("scott/****"), std::string::npos) << s.text;
    Out d = fmt(db, options);
    ASSERT_EQ(d.rc, 0) << d.st.what();
    EXPECT_EQ(d.text.find("secret"), std::string::npos) << d.text;
    EXPECT_NE(d.text.find("\"****\""), std::string::npos) << d.text;
  }
  EXPECT_NE(fmt(start, "KEEP_PASSWORDS UNFORMATTED").text.find("scott/tiger"), std::string::npos);
  EXPECT_NE(fmt(db, "KEEP_PASSWORDS").text.find("\"secret\""), std::string::npos);

  std::string file = at("pw.sql");
  ASSERT_EQ(fmt(start, "FILE=" + file).rc, 0);
  ASSERT_EQ(fmt(db, "UNFORMATTED FILE=" + at("db.sql")).rc, 0);
  EXPECT_EQ(dltest::read_file(file).find("tiger"), std::string::npos);
  EXPECT_EQ(dltest::read_file(at("db.sql")).find("secret"), std::string::npos);
  std::string log = at("pw.log");
  std::string out = at("pw.out");
  in_child_with_output(out, log, [&] {
    EXPECT_EQ(fmt(start, "DLTRACE").rc, 0);
    EXPECT_EQ(fmt(db, "STDOUT").rc, 0);
  });
  EXPECT_EQ(dltest::read_file(log).find("tiger"), std::string::npos);
  EXPECT_NE(dltest::read_file(log).find("****"), std::string::npos);
  EXPECT_EQ(dltest::read_file(out).find("secret"), std::string::npos);
  EXPECT_NE(dltest::read_file(out).find("****"), std::string::npos);
}

// ---- Statement text ----

TEST(SqlFormatStatement, UnparsableTextIsCollapsedOnlyWhenUnformatted) {
  const char* bad = "SELEC  a,\n\t b   FROM 'x   y'  \"q  r\" ";
  Out u = fmt(bad, "UNFORMATTED");
  EXPECT_EQ(u.rc, 0) << u.st.what();
  EXPECT_EQ(u.text, "SELEC a, b FROM 'x   y' \"q  r\" ");
  Out f = fmt(bad);
  EXPECT_GE(f.rc, 16002);
  EXPECT_LE(f.rc, 16029);
}

TEST(SqlFormatStatement, UnparsableTextKeepsNoPassword) {
  Out start = fmt("START VORQUAL AS scott/tiger junk", "UNFORMATTED");
  EXPECT_EQ(start.rc, 0) << start.st.what();
  EXPECT_EQ(start.text, "START VORQUAL AS scott/**** junk");
  Out spaced = fmt("CONNECT x AS u / pw junk junk", "UNFORMATTED");
  EXPECT_EQ(spaced.text, "CONNECT x AS u / **** junk junk");
  Out db = fmt("CREATE DATABASE d PASSWORD \"pw\" junk", "UNFORMATTED");
  EXPECT_EQ(db.text, "CREATE DATABASE d PASSWORD \"****\" junk");
  Out kept = fmt("START VORQUAL AS scott/tiger junk", "UNFORMATTED KEEP_PASSWORDS");
  EXPECT_EQ(kept.text, "START VORQUAL AS scott/tiger junk");
}

TEST(SqlFormatStatement, TheStatementsOwnDialectWins) {
  Out o = fmt("SELECT LENGTH(a) FROM t WITH SQL_SYNTAX=ORACLE", "UNFORMATTED SQL_SYNTAX=ODBC");
  EXPECT_EQ(o.rc, 0) << o.st.what();
  EXPECT_EQ(o.text, "select character_length(A) from T with SQL_SYNTAX=ORACLE");
  Out kept = fmt("SELECT a FROM t WITH MYOPT=1", "UNFORMATTED");
  EXPECT_EQ(kept.text, "select A from T with MYOPT=1");
}

TEST(SqlFormatStatement, OneSelectItem) {
  char buf[64];
  dl::Status st(0);
  ASSERT_EQ(dl_node_select_item("SELECT TOP 5 a + 1 AS x, b FROM t", "", &st, 0, sizeof buf, buf),
            0)
      << st.what();
  EXPECT_STREQ(buf, "A + 1 X");
  ASSERT_EQ(dl_node_select_item("SELECT TOP 5 a + 1 AS x, b FROM t", "", &st, 1, sizeof buf, buf),
            0);
  EXPECT_STREQ(buf, "B");
  EXPECT_EQ(dl_node_select_item("SELECT a, b FROM t", "", &st, 2, sizeof buf, buf),
            DL_TBL_COLUMN_NOT_FOUND);
  EXPECT_EQ(dl_node_select_item("SELECT a, b FROM t", "", &st, -1, sizeof buf, buf),
            DL_TBL_COLUMN_NOT_FOUND);
  EXPECT_EQ(dl_node_select_item("DELETE FROM t", "", &st, 0, sizeof buf, buf), DL_FMT_NOT_SELECT);
}

// ---- Stripping ----

TEST(SqlFormatStrip, LiteralsAndPartsBecomePlaceholders) {
  struct Case {
    const char* sql;
    const char* options;
    const char* text;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE a = 12 AND b = 'x' AND c = DATE '2020-01-31' AND d = e",
       "STRIP_SQL=CRITERIA",
       "select A from T where A = 0 and B = 'val' and C = '1/1/1901' and D = E"},
      {"SELECT a, b FROM t", "STRIP=SELECT_ITEMS", "select 'col' from T"},
      {"SELECT a FROM t GROUP BY a, b ORDER BY a", "STRIP_SQL='GROUP_BY ORDER_BY'",
       "select A from T group by 'col' order by 'col'"},
      {"SELECT a FROM t WHERE x IN (SELECT y FROM u WHERE z = 5.5)", "STRIP_SQL=ALL",
       "select 'col' from T where X in (select Y from U where Z = 0)"},
      {"SELECT SUM(a) FROM t GROUP BY b", "STRIP_SQL=MEDIUM_SQL RESERVEDWORDS=UPPER",
       "SELECT <AGGREGATIONS> / GROUP"},
      {"SELECT SUM(a) FROM t GROUP BY b", "STRIP_SQL=MEDIUM_SQL", "select <AGGREGATIONS> / GROUP"},
      {"SELECT COUNT(*) FROM t WHERE a = 1 ORDER BY a", "STRIP_SQL=MEDIUM_SQL",
       "select <COUNTS> / WHERE / ORDER"},
      {"SELECT COUNT(*) FROM t WHERE a = 1 ORDER BY a", "STRIP_SQL=SHORT_SQL", "select <COUNTS>"},
      {"SELECT a FROM t", "STRIP_SQL=IDENTIFY RESERVEDWORDS=UPPER", "SELECT"},
      {"UPDATE INDEXES FOR TABLE t", "STRIP_SQL=MEDIUM_SQL RESERVED=UPPER",
       "UPDATE INDEXES FOR <TABLE>"},
  };
  for (const Case& c : cases) {
    Out o = fmt(c.sql, std::string("UNFORMATTED ") + c.options);
    EXPECT_EQ(o.rc, 0) << c.sql << ": " << o.st.what();
    EXPECT_EQ(o.text, c.text) << c.sql << " / " << c.options;
  }
}

// ---- Round trip ----

namespace {

// The tree as dl_print_sql_tree writes it, identifiers compared by their
// converted (upper-case) value.
std::string printed_tree(const dl_node_t* node, const std::string& path) {
  dl::Status st(0);
  int h = dl_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, "", 0, &st);
  if (h < 0) return "open failed";
  dl_print_sql_tree(h, "WRITE", node, &st);
  dl_close(h, 0, &st);
  std::string t = dltest::read_file(path);
  std::string out;
  for (const std::string& line : lines_of(t)) {
    std::string l = line;
    size_t at = l.find("IDENTIFIER=");
    if (at != std::string::npos)
      for (size_t i = at; i < l.size(); ++i) l[i] = static_cast<char>(toupper(l[i]));
    // A quote written twice in a literal is the same value as the quote.
    at = l.find("LITSTRING='");
    if (at != std::string::npos) {
      std::string v;
      for (size_t i = at; i < l.size(); ++i) {
        v += l[i];
        if (l[i] == '\'' && i + 1 < l.size() - 1 && l[i + 1] == '\'' && i > at + 10) ++i;
      }
      l = l.substr(0, at) + v;
    }
    out += l + "\n";
  }
  return out;
}

}  // namespace

class SqlFormatRoundTrip : public dltest::TempDirTest {};

TEST_F(SqlFormatRoundTrip, EveryGoldenStatementReparsesToTheSameTree) {
  std::string file = at("tree.txt");
  int checked = 0;
  for (const char* options : {"KEEP_PASSWORDS", "KEEP_PASSWORDS PAGEWIDTH=40",
                              "KEEP_PASSWORDS UNFORMATTED", "KEEP_PASSWORDS COMPRESSED"}) {
    for (const psy::Statement& s : psy::golden_statements()) {
      psy::Parse original(s.sql, s.options);
      ASSERT_EQ(original.rc, 0) << s.sql << " " << s.options << ": " << original.status.what();
      std::string before = printed_tree(original.node, file);
      std::string opts = std::string(options) + (*s.options ? " " : "") + s.options;
      std::vector<char> buf(65536);
      dl::Status st(0);
      int rc = dl_format_sql_tree(original.node, opts.c_str(), &st, static_cast<int>(buf.size()),
                                  buf.data());
      EXPECT_EQ(rc, 0) << s.sql << ": " << st.what();
      if (rc) continue;
      // An access-layer clause is read back behind its KT_ word.
      std::string text = buf.data();
      if (!strncmp(s.sql, "KT_", 3)) text = "KT_" + text;
      psy::Parse again(text, s.options);
      EXPECT_EQ(again.rc, 0) << s.sql << "\n--- " << options << " ---\n"
                             << buf.data() << "\n" << again.status.what();
      if (again.rc) continue;
      EXPECT_EQ(printed_tree(again.node, file), before)
          << s.sql << "\n--- " << options << " ---\n" << buf.data();
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4 * static_cast<int>(psy::golden_statements().size()));
}
