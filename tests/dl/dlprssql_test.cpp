// The SQL parse front end: the trailing WITH search, the split of parser
// options from the statement's WITH clause, parsing with its error trap,
// secrets in error reports, option strings, literal escaping and the token
// excerpt of an error.

#include "dlprssql.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dlpssym.h"
#include "dlpsytab.h"

namespace {

std::string after_with(const char* sql) {
  const char* p = dl_get_sql_options(sql);
  return p ? std::string(p) : std::string("<none>");
}

struct Prepared {
  int rc = 0;
  std::string text;
  dlp_sql_settings settings{};
  dl::Status status{0};
};

Prepared prepare(const char* sql, const char* options) {
  Prepared p;
  char* text = nullptr;
  p.rc = dlp_prepare_sql(sql, options, &text, &p.settings, &p.status);
  if (text) {
    p.text = text;
    dl_mem_free(DL_MEM_DATA_HANDLE, text);
  }
  return p;
}

// One parse on a new handle; the handle is deleted afterwards.
struct Parse {
  int rc = 0;
  int handle = 0;
  dl_node_t* node = nullptr;
  dl::Status status{0};
  Parse(const char* sql, const char* options) {
    rc = dl_parse_sql(sql, options, &status, &handle, &node);
  }
  ~Parse() {
    if (handle) dl_mem_del_handle(handle);
  }
};

bool status_mentions(const dl::Status& st, const char* text) {
  for (int i = 0; i < KT_STATUS_MSGS; ++i)
    if (strstr(st.msgs[i], text)) return true;
  return strstr(st.buffer, text) != nullptr;
}

}  // namespace

TEST(SqlWithClause, TrailingClauseFoundOrNot) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT A FROM T WITH X=1 WHERE B=2", "<none>"},
      {"SELECT F(A) WITH X=1", " X=1"},
      {"SELECT A FROM (SELECT B FROM T) WITH X=1", " X=1"},
      {"SELECT A WITH X=(1)", "<none>"},
      {"select a from t with x=1", " x=1"},
      {"SELECT A FROM T WHERE B='a WITH X=1'", "<none>"},
      {"SELECT A FROM T WITH A=1 WITH B=2", " A=1 WITH B=2"},
      {"SELECT A FROM T ORDER BY A WITH X=1", " X=1"},
      {"SELECT A FROM T WITH", ""},
      {"WITH X=1", "<none>"},
      {"SELECT A FROM T WITH \"Q R\" X=1", " \"Q R\" X=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(after_with(c.sql), c.expected) << c.sql;
  EXPECT_EQ(dl_get_sql_options(nullptr), nullptr);
}

TEST(SqlWithClause, SearchStopsAtLengthGiven) {
  const char* sql = "SELECT A FROM T WITH X=1";
  EXPECT_EQ(dlp_get_sql_options(sql, strlen(sql)), sql + 20);
  EXPECT_EQ(dlp_get_sql_options(sql, 15), nullptr);
}

TEST(SqlOptions, ParserOptionsLeaveTheStatement) {
  struct Case {
    const char* sql;
    const char* options;
    const char* text;
    int syntax;
    int escape;
  } cases[] = {
      {"SELECT * FROM T WITH SQL_ESCAPE='!'", "", "SELECT * FROM T ", 0, '!'},
      {"SELECT * FROM T WITH OPT1=5", "SQL_SYNTAX=ORACLE", "SELECT * FROM T WITH OPT1=5", 5,
       0},
      {"SELECT * FROM T", "OPT1=5 SQL_SYNTAX=ODBC", "SELECT * FROM T WITH OPT1=5", 17, 0},
      {"SELECT * FROM T WITH A=1 SQL_SYNTAX=ORA", "B=2", "SELECT * FROM T WITH B=2 A=1", 5,
       0},
      {"SELECT * FROM T", "", "SELECT * FROM T", 0, 0},
      {"SELECT * FROM T WITH SQL_ESCAPE='!'", "KEEP_OPTIONS",
       "SELECT * FROM T WITH SQL_ESCAPE='!'", 0, '!'},
  };
  for (const Case& c : cases) {
    Prepared p = prepare(c.sql, c.options);
    ASSERT_EQ(p.rc, 0) << c.sql << ": " << p.status.msgs[0];
    EXPECT_EQ(p.text, c.text) << c.sql;
    EXPECT_EQ(p.settings.sql_syntax, c.syntax) << c.sql;
    EXPECT_EQ(p.settings.sql_escape, c.escape) << c.sql;
  }
}

TEST(SqlOptions, BadParserOptionsAreRejected) {
  struct Case {
    const char* options;
    int error;
  } cases[] = {
      {"SQL_SYNTAX=ORAC", DL_OPT_BAD_SYNTAX},
      {"KEEP_OPTIONS=YES", 11101},
      {"SQL_SYNTAX", 11107},
      {"SQL_ESCAPE=ab", DL_OPT_BAD_SYNTAX},
  };
  for (const Case& c : cases) {
    Parse p("SELECT A FROM T", c.options);
    EXPECT_EQ(p.rc, c.error) << c.options;
    EXPECT_EQ(p.node, nullptr);
  }
  Prepared ok = prepare("SELECT A FROM T", "SQL_SYNTAX=ORA YYDEBUG");
  EXPECT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.settings.sql_syntax, 5);
  EXPECT_EQ(ok.settings.yydebug, 1);
}

TEST(SqlParse, MissingArgumentsAre16027) {
  dl::Status st(0);
  int handle = 0;
  dl_node_t* node = reinterpret_cast<dl_node_t*>(&st);
  EXPECT_EQ(dl_parse_sql(nullptr, "", &st, &handle, &node), 16027);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(dl_parse_sql("SELECT A FROM T", "", &st, nullptr, &node), 16027);
  EXPECT_EQ(handle, 0);
}

TEST(SqlParse, AcceptedStatementKeepsTheNewHandle) {
  Parse p("SELECT A FROM T WITH X=1", "SQL_SYNTAX=VORQUAL_PLUS");
  EXPECT_EQ(p.rc, 0) << p.status.msgs[0];
  EXPECT_NE(p.handle, 0);
}

TEST(SqlParse, SyntaxErrorReturnsTheHandleAndTheExcerpt) {
  Parse p("SELECT A \xE9 FROM T", "");
  EXPECT_EQ(p.rc, 16007);  // a single character
  EXPECT_EQ(p.node, nullptr);
  EXPECT_NE(p.handle, 0);
  EXPECT_EQ(p.status.info, DLP_RW_SELECT);  // the verb
  EXPECT_STREQ(p.status.msgs[0], "'\xE9'");
  EXPECT_EQ(p.status.data[0], 10);
  EXPECT_STREQ(p.status.msgs[1], "SELECT A \xE9 FROM T");
  EXPECT_STREQ(p.status.msgs[2], "         ^");
}

TEST(SqlParse, CallerHandleIsUsedAndKept) {
  int handle = dl_mem_new_handle("BLOCKMGMT", nullptr);
  ASSERT_NE(handle, 0);
  dl::Status st(0);
  dl_node_t* node = nullptr;
  EXPECT_EQ(dl_parse_sql("SELECT \xE9", "", &st, &handle, &node), 16007);
  int kept = handle;
  EXPECT_EQ(dl_parse_sql("SELECT A FROM T", "", &st, &handle, &node), 0);
  EXPECT_EQ(handle, kept);
  dl_mem_del_handle(handle);
}

TEST(SqlParse, PasswordsNeverReachTheErrorReport) {
  const char* statements[] = {
      "START VORQUAL AS scott/tiger \xE9",
      "CONNECT \"env.xml\" AS scott/tiger \xE9",
      "SELECT PASSWORD tiger \xE9",
  };
  for (const char* sql : statements) {
    Parse p(sql, "");
    ASSERT_NE(p.rc, 0) << sql;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(strstr(p.status.msgs[i], "tiger"), nullptr) << sql;
    EXPECT_FALSE(status_mentions(p.status, "tiger")) << sql;
  }
}

// With the statement grammar this is a syntax error at the comma; whatever
// the outcome, the password stays out of the status.
TEST(SqlParse, PasswordBeforeACommaStaysOut) {
  Parse p("START VORQUAL AS scott/tiger ,", "");
  EXPECT_FALSE(status_mentions(p.status, "tiger"));
}

// A syntax error before the scanner has reached a secret: the excerpt ends
// with the offending token when the rest may hold one.
TEST(SqlParse, UnreadTextThatMayHoldASecretIsLeftOutOfTheExcerpt) {
  struct Case {
    const char* sql;
    const char* excerpt;
  } cases[] = {
      {"START VORQUAL VERSION AS scott/tiger", "START VORQUAL VERSION"},
      {"SELECT a FROM t PASSWORD tiger", "SELECT a FROM t PASSWORD"},
      {"SELECT a FROM t x y password=tiger", "SELECT a FROM t x y"},
      {"SELECT a FROM t x y passwords", "SELECT a FROM t x y passwords"},
  };
  for (const Case& c : cases) {
    Parse p(c.sql, "");
    ASSERT_NE(p.rc, 0) << c.sql;
    EXPECT_STREQ(p.status.msgs[1], c.excerpt) << c.sql;
    EXPECT_FALSE(status_mentions(p.status, "tiger")) << c.sql;
  }
}

TEST(SqlParse, SecretTokenItselfShowsMasked) {
  Parse p("START VORQUAL AS scott/\xE9", "");
  ASSERT_NE(p.rc, 0);
  EXPECT_EQ(strstr(p.status.msgs[1], "\xE9"), nullptr);
}

// The symbol tables are built once even when the first parses of a process
// run at the same time: the test runs in a new process of its own, where no
// table exists yet.
TEST(SqlParse, TwoThreadsParseTheirFirstStatementsAtOnce) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::vector<std::string> env = dltest::sanitizer_env();
  env.push_back("VQ_FRESH_PARSE=1");
  dltest::ChildResult r = dltest::run_child(
      exe, {exe, "--gtest_filter=SqlFreshProcess.TwoThreadsBuildEveryTable"}, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(SqlFreshProcess, TwoThreadsBuildEveryTable) {
  if (!std::getenv("VQ_FRESH_PARSE")) GTEST_SKIP() << "runs in a process of its own";
  ASSERT_EQ(Dlp_sql_symtab, nullptr);
  ASSERT_EQ(Dlp_ora_symtab, nullptr);
  std::atomic<int> ready{0};
  int rc[2] = {-1, -1};
  auto work = [&](int i) {
    ++ready;
    while (ready.load() < 2) {
    }
    Parse p("SELECT A FROM T WHERE B = 1 WITH X=1", "SQL_SYNTAX=VORQUAL_PLUS");
    rc[i] = p.rc;
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(rc[0], 0);
  EXPECT_EQ(rc[1], 0);
  for (dlp_symtab_t* t : {Dlp_sql_symtab, Dlp_zuvo_symtab, Dlp_ora_symtab, Dlp_ssv_symtab,
                          Dlp_odbc_symtab})
    EXPECT_NE(t, nullptr);
}

TEST(SqlFormatOptions, SizesAndTexts) {
  dl::Status st(0);
  char small[20];
  EXPECT_EQ(dl_format_sql_options(small, sizeof small, &st, 1, '\\'), 12092);
  EXPECT_EQ(st.info, 36);
  EXPECT_EQ(dl_format_sql_options(small, sizeof small, &st, 1, 0), 12092);
  EXPECT_EQ(st.info, 41);

  char buf[64];
  ASSERT_EQ(dl_format_sql_options(buf, 36, &st, 1, '!'), 0);
  EXPECT_STREQ(buf, "SQL_SYNTAX='VORQUAL' SQL_ESCAPE=\"!\"");
  ASSERT_EQ(dl_format_sql_options(buf, sizeof buf, &st, 5, 0), 0);
  EXPECT_STREQ(buf, "SQL_SYNTAX='VORQUAL,ORACLE' SQL_ESCAPE=DISABLED");

  // The string reproduces the settings when parsed back.
  std::string opts = std::string(buf) + " KEEP_OPTIONS";
  Prepared p = prepare("SELECT A FROM T", opts.c_str());
  EXPECT_EQ(p.settings.sql_syntax, 5);
  EXPECT_EQ(p.settings.sql_escape, 0);
}

TEST(SqlCheckOptions, FormatterOptionsAreValidated) {
  dl::Status st(0);
  EXPECT_EQ(dl_check_sql_options(nullptr, &st), 16027);
  EXPECT_EQ(dl_check_sql_options("", &st), 0);
  EXPECT_EQ(dl_check_sql_options("STDOUT PAGEWIDTH=80 RESERVED=PROPER", &st), 0);
  EXPECT_EQ(dl_check_sql_options("STDOUT STDERR", &st), DL_OPT_GROUP_CONFLICT);
  EXPECT_EQ(dl_check_sql_options("NOSUCH", &st), 11102);
  EXPECT_EQ(dl_check_sql_options("RESERVEDWORDS=SIDEWAYS", &st), DL_OPT_BAD_SYNTAX);
  EXPECT_EQ(dl_check_sql_options("SQL_SYNTAX=KLINGON", &st), DL_OPT_BAD_SYNTAX);
}

TEST(SqlEscape, QuotesAndEscapeDoubledWithinSize) {
  dl::Status st(0);
  char out[16];
  ASSERT_EQ(dl_sql_escape("it's", out, 6, '\\', &st), 0);
  EXPECT_STREQ(out, "it''s");
  EXPECT_EQ(st.bufflen, 5u);
  EXPECT_EQ(dl_sql_escape("it's", out, 5, '\\', &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 6);
  EXPECT_STREQ(out, "");

  ASSERT_EQ(dl_sql_escape("a\\b", out, sizeof out, '\\', &st), 0);
  EXPECT_STREQ(out, "a\\\\b");
  ASSERT_EQ(dl_sql_escape("a\\b", out, sizeof out, 0, &st), 0);
  EXPECT_STREQ(out, "a\\b");
  // The last character fits only with its terminator.
  EXPECT_EQ(dl_sql_escape("ab", out, 2, 0, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(dl_sql_escape("", out, 0, 0, &st), DL_BUFFER_TOO_SMALL);
  ASSERT_EQ(dl_sql_escape("", out, 1, 0, &st), 0);
  EXPECT_EQ(st.bufflen, 0u);
}

TEST(SqlErrorReport, ExcerptAndCarets) {
  dl::Status st(0);
  std::string sql = "SELECT ab, abc FROM T WHERE X = 1 AND Y2";  // 40 characters
  ASSERT_EQ(sql.size(), 40u);
  dl_yyltype loc{12, 15};
  dl_yylloc_status(sql.c_str(), "abc", &loc, &st);
  EXPECT_STREQ(st.msgs[0], "'abc'");
  EXPECT_EQ(st.data[0], 12);
  EXPECT_EQ(st.data[1], 3);
  EXPECT_EQ(st.data[15], 1);
  EXPECT_STREQ(st.msgs[1], sql.c_str());
  EXPECT_STREQ(st.msgs[2], "           ^^^");

  dl::Status empty(0);
  dl_yylloc_status(sql.c_str(), "", &loc, &empty);
  EXPECT_STREQ(empty.msgs[0], "''");
  EXPECT_EQ(empty.data[15], 0);
  EXPECT_STREQ(empty.msgs[1], "");

  dl::Status quoted(0);
  dl_yylloc_status(sql.c_str(), "'x'", &loc, &quoted);
  EXPECT_STREQ(quoted.msgs[0], "\"'x'\"");
}

TEST(SqlErrorReport, LongStatementIsCutWithDots) {
  dl::Status st(0);
  std::string sql(200, 'a');
  sql.replace(100, 3, "XYZ");
  dl_yyltype loc{101, 104};
  dl_yylloc_status(sql.c_str(), "XYZ", &loc, &st);
  std::string excerpt = st.msgs[1];
  ASSERT_EQ(excerpt.size(), 70u);
  EXPECT_EQ(excerpt.substr(0, 3), "...");
  EXPECT_EQ(excerpt.substr(67), "...");
  // The token's middle lies at the excerpt's 36th character.
  size_t at = excerpt.find("XYZ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at + 1, 35u);
  EXPECT_EQ(std::string(st.msgs[2]), std::string(at, ' ') + "^^^");
}

TEST(SqlErrorReport, TrapFillsStatusFromMessagePrefix) {
  struct Case {
    const char* format;
    int tokcls;
    int error;
  } cases[] = {
      {"syntax error", 8, 16010},     {"syntax error", 12, 16017}, {"Syntax error!", 2, 16004},
      {"syntax error", 0, 16002},     {"Out of memory!", 1, 16024},
      {"Concatenated string length exceeds maximum", 1, 16021},
      {"Integer conversion error: %d", 1, 16001},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    dlp_sqllex lex;
    memset(&lex, 0, sizeof lex);
    char text[] = "SELECT A";
    lex.buffer = text;
    lex.status = &st;
    lex.tokcls = c.tokcls;
    lex.sqlverb = DLP_RW_SELECT;
    strcpy(lex.token, "A");
    lex.yyhandle = dl_mem_new_handle("", nullptr);
    void* scanner = nullptr;
    ASSERT_EQ(dlp_yylex_init_extra(&lex, &scanner), 0);
    dl_yyltype loc{8, 9};
    int thrown = 0;
    try {
      dlp_yyerror(&loc, scanner, c.format, -1001);
    } catch (const dlp_parse_error& e) {
      thrown = e.error;
    }
    EXPECT_EQ(thrown, c.error) << c.format;
    EXPECT_EQ(st.error, c.error) << c.format;
    EXPECT_EQ(st.info, DLP_RW_SELECT);
    if (c.error == 16001) EXPECT_STREQ(st.msgs[0], "Integer conversion error: -1001");
    else EXPECT_STREQ(st.msgs[0], "'A'");
    dlp_yylex_destroy(scanner);
    dl_mem_del_handle(lex.yyhandle);
  }
}

TEST(SqlParse, VersionIsFixed) { EXPECT_EQ(dlp_version(), 10300); }

namespace {

// A scanner on text, bound to a record that reports into st.
struct RawScanner {
  dl::Status st{0};
  dlp_sqllex lex;
  std::string text;
  void* y = nullptr;
  dl_yystype val{};
  dl_yyltype loc{1, 1};
  int parse_handle = 0;
  explicit RawScanner(const char* sql) : text(sql) {
    memset(&lex, 0, sizeof lex);
    lex.status = &st;
    lex.buffer = &text[0];
    lex.position = -1;
    parse_handle = dl_mem_new_handle("BLOCKMGMT", nullptr);
    lex.handle = parse_handle;
    lex.yyhandle = dl_mem_new_handle("", nullptr);
    EXPECT_EQ(dlp_init_symtabs(0, &st), 0);
    lex.sql_symtab = Dlp_sql_symtab;
    lex.zuvo_symtab = Dlp_zuvo_symtab;
    EXPECT_EQ(dlp_yylex_init_extra(&lex, &y), 0);
  }
  ~RawScanner() {
    dlp_yylex_destroy(y);
    dl_mem_del_handle(lex.yyhandle);
    dl_mem_del_handle(parse_handle);
  }
};

}  // namespace

// Internal failures of the generated scanner end the parse through the trap
// instead of the process.
TEST(SqlParseTrap, PushBackOverflowIs16001) {
  RawScanner s("SELECT A FROM T");
  ASSERT_EQ(dlp_yylex(&s.val, &s.loc, s.y), LEX_RW_SELECT);
  int thrown = 0;
  try {
    for (int i = 0; i < 100000; ++i) dlp_yyunput('x', s.y);
  } catch (const dlp_parse_error& e) {
    thrown = e.error;
  }
  EXPECT_EQ(thrown, 16001);
  EXPECT_EQ(s.st.error, 16001);
  EXPECT_NE(strstr(s.st.msgs[0], "push-back overflow"), nullptr);
  EXPECT_EQ(s.st.info, DLP_RW_SELECT);
}

TEST(SqlParseTrap, ScannerBufferAllocationFailureIs16024) {
  RawScanner s("SELECT A FROM T");
  int saved = s.lex.yyhandle;
  s.lex.yyhandle = 0;  // the scanner's memory is gone
  int thrown = 0;
  try {
    dlp_yylex(&s.val, &s.loc, s.y);
  } catch (const dlp_parse_error& e) {
    thrown = e.error;
  }
  s.lex.yyhandle = saved;
  EXPECT_EQ(thrown, 16024);
  EXPECT_EQ(s.st.error, 16024);
}
