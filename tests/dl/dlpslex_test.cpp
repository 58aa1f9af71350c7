// The SQL scanner: tokens, classes, values and locations of statements in
// every dialect, its context rules, secret marking, and its internal
// failures, which end the parse and not the process.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../fixtures/dlchild.h"
#include "dlcommon.h"
#include "dltrace.h"
#include "dllexyac.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "dlpssym.h"
#include "dlpsytab.h"

namespace {

struct Tok {
  int code;
  int cls;
  std::string value;  // text of a string-valued token
  dl_yyltype loc;
};

bool string_valued(int code) {
  static const std::set<int> kText = {
      LEX_KTFORMAT,  LEX_INTEGER,   LEX_BIG_INTEGER, LEX_INTEGER_STRING, LEX_FLOAT,
      LEX_IDENTIFIER, LEX_ZUVO_IDENTIFIER, LEX_IDSTRING, LEX_LITSTRING, LEX_BITSTRING,
      LEX_DATESTRING, LEX_IVLSTRING, LEX_PARAMETER, LEX_COMMAND, LEX_OPTIONS};
  return kText.count(code) != 0;
}

// One scanner on one statement, driven token by token as the grammar does.
class Scan {
 public:
  explicit Scan(const char* text, int sql_syntax = 0) : status_(0) {
    text_ = text;
    std::memset(&lex_, 0, sizeof lex_);
    lex_.buffer = &text_[0];
    lex_.position = -1;
    lex_.status = &status_;
    lex_.sql_syntax = sql_syntax;
    dl::Status st(0);
    EXPECT_EQ(dlp_init_symtabs(sql_syntax, &st), 0);
    lex_.sql_symtab = Dlp_sql_symtab;
    lex_.zuvo_symtab = Dlp_zuvo_symtab;
    if (sql_syntax & 4) lex_.ora_symtab = Dlp_ora_symtab;
    if (sql_syntax & 8) lex_.ssv_symtab = Dlp_ssv_symtab;
    if (sql_syntax & 16) lex_.odbc_symtab = Dlp_odbc_symtab;
    lex_.handle = dl_mem_inew_handle("BLOCKMGMT", nullptr, __FILE__, __LINE__);
    lex_.yyhandle = dl_mem_inew_handle("", nullptr, __FILE__, __LINE__);
    EXPECT_EQ(dlp_yylex_init_extra(&lex_, &scanner_), 0);
    loc_ = {1, 1};
  }
  ~Scan() {
    if (scanner_) dlp_yylex_destroy(scanner_);
    dl_mem_idel_handle(lex_.yyhandle, __FILE__, __LINE__);
    dl_mem_idel_handle(lex_.handle, __FILE__, __LINE__);
  }

  // The next token; error() tells whether the scan ended in an error.
  Tok next() {
    dl_yystype v{};
    int code = 0;
    try {
      code = dlp_yylex(&v, &loc_, scanner_);
    } catch (const dlp_parse_error& e) {
      error_ = e.error;
      return Tok{0, 0, "", loc_};
    }
    Tok t{code, lex_.tokcls, "", loc_};
    if (string_valued(code) && v.s) t.value = v.s;
    bool typed = code == LEX_KTDATATYPE || code == LEX_KTDATATYPE_CHAR || code == LEX_KTDATATYPE_DATE;
    if (!string_valued(code) && !typed && code) {
      EXPECT_EQ(v.i, code) << "value of token " << code;
    }
    return t;
  }
  // Every token up to and including the end (0).
  std::vector<Tok> all() {
    std::vector<Tok> out;
    for (int guard = 0; guard < 1000; ++guard) {
      out.push_back(next());
      if (out.back().code == 0) break;
    }
    return out;
  }
  std::vector<int> codes() {
    std::vector<int> out;
    for (const Tok& t : all()) out.push_back(t.code);
    return out;
  }

  dlp_sqllex lex_;
  dl::Status status_;
  void* scanner_ = nullptr;
  dl_yyltype loc_;
  int error_ = 0;

 private:
  std::string text_;
};

TEST(SqlScanner, SelectGivesWordsIdentifiersAndTheVerb) {
  Scan s("select Name from T");
  std::vector<Tok> t = s.all();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].code, LEX_RW_SELECT);
  EXPECT_EQ(t[0].cls, 1);
  EXPECT_EQ(t[1].code, LEX_IDENTIFIER);
  EXPECT_EQ(t[1].value, "Name");
  EXPECT_EQ(t[1].cls, 8);
  EXPECT_EQ(t[1].loc.first_column, 8);
  EXPECT_EQ(t[1].loc.last_column, 12);
  EXPECT_EQ(t[2].code, LEX_RW_FROM);
  EXPECT_EQ(t[3].code, LEX_IDENTIFIER);
  EXPECT_EQ(t[3].value, "T");
  EXPECT_EQ(t[4].code, 0);
  EXPECT_EQ(s.lex_.sqlverb, DLP_RW_SELECT);
  EXPECT_EQ(s.error_, 0);
}

TEST(SqlScanner, AdjacentLiteralsJoinAcrossBlanksLineEndsAndComments) {
  struct Case {
    const char* text;
    const char* value;
    int first, last;
  } cases[] = {
      {"'ab' 'cd'", "abcd", 1, 10},
      {"'ab'\n-- c\n'cd'", "abcd", 1, 15},
      {"'ab'", "ab", 1, 5},
      {"'it''s'", "it''s", 1, 8},
      {"'ab' -- c", "ab", 1, 5},  // a last comment without a line end
      {"'ab'  ", "ab", 1, 5},
  };
  for (const Case& c : cases) {
    Scan s(c.text);
    std::vector<Tok> t = s.all();
    ASSERT_EQ(t.size(), 2u) << c.text;
    EXPECT_EQ(t[0].code, LEX_LITSTRING) << c.text;
    EXPECT_EQ(t[0].cls, 12) << c.text;
    EXPECT_EQ(t[0].value, c.value) << c.text;
    EXPECT_EQ(t[0].loc.first_column, c.first) << c.text;
    EXPECT_EQ(t[0].loc.last_column, c.last) << c.text;
    EXPECT_EQ(t[1].code, 0) << c.text;
  }
  Scan s("'ab' , x");  // a literal ends at the next other character
  std::vector<int> codes = s.codes();
  EXPECT_EQ(codes, std::vector<int>({LEX_LITSTRING, ',', LEX_IDENTIFIER, 0}));
}

// The end of the text is looked at while the literal is still open; a
// character that then ends the literal is the last token, nothing after it.
TEST(SqlScanner, LiteralEndedByTheLastCharacterLeavesNothingBehind) {
  for (const char* text : {"('f')", "('f','g')", "'f')", "'a' 'b')"}) {
    Scan s(text);
    std::vector<int> codes = s.codes();
    ASSERT_GE(codes.size(), 3u) << text;
    EXPECT_EQ(codes[codes.size() - 2], ')') << text;
    EXPECT_EQ(codes.back(), 0) << text;
    EXPECT_EQ(s.error_, 0) << text;
  }
  dl::Status st(0);
  int handle = 0;
  dl_node_t* node = nullptr;
  EXPECT_EQ(dl_parse_sql("SELECT x FROM t WHERE a IN ('f', 'g')", "", &st, &handle, &node), 0)
      << st.msgs[0];
  dl_mem_idel_handle(handle, __FILE__, __LINE__);
}

TEST(SqlScanner, NumbersByShape) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  } cases[] = {
      {"12", {LEX_INTEGER, 0}},
      {"2147483647", {LEX_INTEGER, 0}},
      {"2147483648", {LEX_BIG_INTEGER, 0}},
      {"10GB", {LEX_INTEGER_STRING, 0}},
      {"512K", {LEX_INTEGER_STRING, 0}},
      {"1.5E+3", {LEX_FLOAT, 0}},
      {"1.", {LEX_FLOAT, 0}},
      {".5", {LEX_FLOAT, 0}},
      {"1E5", {LEX_FLOAT, 0}},
      {".5E3", {LEX_FLOAT, LEX_IDENTIFIER, 0}},
  };
  for (const Case& c : cases) {
    Scan s(c.text);
    std::vector<Tok> t = s.all();
    std::vector<int> got;
    for (const Tok& x : t) got.push_back(x.code);
    EXPECT_EQ(got, c.codes) << c.text;
    if (got.size() == 2) {
      EXPECT_EQ(t[0].value, c.text);
    }
  }
}

TEST(SqlScanner, CompositeWordsAndNotBeforeLongerWords) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  } cases[] = {
      {"NOT IN(1,2)", {LEX_NOTIN, '(', LEX_INTEGER, ',', LEX_INTEGER, ')', 0}},
      {"NOT INSIDE", {LEX_RW_NOT, LEX_IDENTIFIER, 0}},
      {"NOT  LIKE 'a'", {LEX_NOTLIKE, LEX_LITSTRING, 0}},
      {"NOT ILIKE x", {LEX_NOTILIKE, LEX_IDENTIFIER, 0}},
      {"a UNION JOIN b", {LEX_IDENTIFIER, LEX_UNIONJOIN, LEX_IDENTIFIER, 0}},
      {"ON NODES 3", {LEX_ONNODES, LEX_INTEGER, 0}},
      {"ON COMMIT", {LEX_ONCOMMIT, 0}},
      {"a <> b != c <= d >= e || f", {LEX_IDENTIFIER, LEX_NE, LEX_IDENTIFIER, LEX_NE,
                                       LEX_IDENTIFIER, LEX_LE, LEX_IDENTIFIER, LEX_GE,
                                       LEX_IDENTIFIER, LEX_CONCAT, LEX_IDENTIFIER, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text).codes(), c.codes) << c.text;

  Scan s("NOT INSIDE");
  Tok notword = s.next();
  EXPECT_EQ(notword.cls, 1);
  EXPECT_EQ(s.next().value, "INSIDE");
}

TEST(SqlScanner, DialectTablesDecideWhatIsReserved) {
  struct Case {
    const char* text;
    int syntax;
    int code;
    int cls;
  } cases[] = {
      {"NVL", 0, LEX_IDENTIFIER, 8},   {"NVL", 5, LEX_RW_NVL, 8},
      {"SYSDATE", 1, LEX_IDENTIFIER, 8}, {"sysdate", 5, LEX_RW_SYSDATE, 8},
      {"ucase", 0, LEX_IDENTIFIER, 8}, {"ucase", 17, LEX_RW_UCASE, 8},
      {"select", 0, LEX_RW_SELECT, 1}, {"Ceil", 0, LEX_RW_CEILING, 1},
      {"Vorqual", 0, LEX_RW_VORQUAL, 2}, {"$qvlid", 0, LEX_QVLID, 2},
      {"$mine", 0, LEX_ZUVO_IDENTIFIER, 9},
      {"@@rowcount", 9, LEX_SSROWCOUNT, 8},  {"@@ROWCOUNT", 1, '@', 3},
  };
  for (const Case& c : cases) {
    Scan s(c.text, c.syntax);
    Tok t = s.next();
    EXPECT_EQ(t.code, c.code) << c.text << " " << c.syntax;
    EXPECT_EQ(t.cls, c.cls) << c.text << " " << c.syntax;
  }
}

TEST(SqlScanner, DoubleAtWordOutsideSqlServerIsCharactersAndAName) {
  EXPECT_EQ(Scan("@@ROWCOUNT", 1).codes(), std::vector<int>({'@', '@', LEX_IDENTIFIER, 0}));
  EXPECT_EQ(Scan("@@NOPE", 9).codes(), std::vector<int>({'@', '@', LEX_IDENTIFIER, 0}));
}

TEST(SqlScanner, LastCommentWithoutLineEndEndsAtTheEndOfTheText) {
  EXPECT_EQ(Scan("SELECT a FROM t -- x").codes(), Scan("SELECT a FROM t").codes());
  EXPECT_EQ(Scan("SELECT a -- x\nFROM t").codes(),
            std::vector<int>({LEX_RW_SELECT, LEX_IDENTIFIER, LEX_RW_FROM, LEX_IDENTIFIER, 0}));
  EXPECT_EQ(Scan("a /* b\nc */ d").codes(), std::vector<int>({LEX_IDENTIFIER, LEX_IDENTIFIER, 0}));
}

TEST(SqlScanner, TypedLiteralsAndOdbcEscapes) {
  struct Case {
    const char* text;
    int code;
    int cls;
    const char* value;
  } cases[] = {
      {"{d '2020-01-31'}", LEX_LITSTRING, 15, "2020-01-31"},
      {"{ts '2020-01-31 10:11:12.5'}", LEX_LITSTRING, 15, "2020-01-31 10:11:12.5"},
      {"{t '10:11:12'}", LEX_LITSTRING, 15, "10:11:12"},
      {"{D '2020-01-31'}", '{', 3, ""},
      {"{oj", LEX_ODBCOJ, 16, ""},
      {"{fn char", LEX_ODBCFNCHAR, 17, ""},
      {"date '2020-1-2'", LEX_DATESTRING, 15, "DATE '2020-1-2'"},
      {"timestamp '2020-1-2 3:4:5+01:00'", LEX_DATESTRING, 15, "TIMESTAMP '2020-1-2 3:4:5+01:00'"},
      {"interval -'1 2:3' day to minute", LEX_IVLSTRING, 14, "INTERVAL -'1 2:3' DAY TO MINUTE"},
      {"INTERVAL '1:2:3.5' HOUR TO SECOND", LEX_IVLSTRING, 14, "INTERVAL '1:2:3.5' HOUR TO SECOND"},
      {"INTERVAL '123' MONTH", LEX_RW_INTERVAL, 1, ""},
      {"b'0101'", LEX_BITSTRING, 11, "B'0101'"},
      {"X'0aF'", LEX_BITSTRING, 11, "X'0AF'"},
      {":Param_1", LEX_PARAMETER, 10, "PARAM_1"},
  };
  for (const Case& c : cases) {
    Scan s(c.text);
    Tok t = s.next();
    EXPECT_EQ(t.code, c.code) << c.text;
    EXPECT_EQ(t.cls, c.cls) << c.text;
    if (*c.value) {
      EXPECT_EQ(t.value, c.value) << c.text;
    }
  }
}

TEST(SqlScanner, ContextRulesGatherOptionsFilesAndTypes) {
  EXPECT_EQ(Scan("x WITH TIME ZONE").codes(),
            std::vector<int>({LEX_IDENTIFIER, LEX_RW_WITH, LEX_TIMEZONE, 0}));
  {
    Scan s("SELECT a FROM t WITH X=1");
    std::vector<Tok> t = s.all();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[4].code, LEX_RW_WITH);
    EXPECT_EQ(t[5].code, LEX_OPTIONS);
    EXPECT_EQ(t[5].value, "X=1");
  }
  {
    Scan s("EXPORT SELECT a FROM t TO 'out.txt'");
    std::vector<Tok> t = s.all();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[5].code, LEX_EXPORTTO);
    EXPECT_EQ(t[6].code, LEX_LITSTRING);
    EXPECT_EQ(t[6].value, "out.txt");
  }
  {
    Scan s("CAST(x AS DOUBLE PRECISION)");
    EXPECT_EQ(s.codes(), std::vector<int>({LEX_RW_CAST, '(', LEX_IDENTIFIER, LEX_RW_AS,
                                           LEX_RW_DOUBLE, ')', 0}));
  }
  {
    Scan s("CREATE TABLE T (A INTEGER, B INTEGER)");
    std::vector<int> c = s.codes();
    ASSERT_GE(c.size(), 10u);
    EXPECT_EQ(c[4], LEX_IDENTIFIER);
    EXPECT_NE(c[5], LEX_IDENTIFIER);  // the data type was gathered after A
    EXPECT_EQ(c.back(), 0);
  }
}

TEST(SqlScanner, TextEndingInsideAGatheredPieceEndsCleanly) {
  const char* texts[] = {
      "EXPORT SELECT a FROM t TO",  "SELECT CAST(x AS",   "SELECT a FROM t WITH",
      "SET",                        "CREATE TABLE t (a", "COMMAND",
      "EXTRACT(",                   "ATTACH TABLE t FROM", "x FORMAT",
      "SELECT $STATUS(a",           "a /* open comment",  "'ab' 'cd' ",
  };
  for (const char* text : texts) {
    Scan s(text);
    std::vector<Tok> t = s.all();
    EXPECT_EQ(s.error_, 0) << text;
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().code, 0) << text;
    EXPECT_LT(t.size(), 12u) << text;
  }
}

TEST(SqlScanner, ByteOutsideWordsIsASingleCharacterToken) {
  Scan s("a \xE9");
  std::vector<Tok> t = s.all();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].code, 233);
  EXPECT_EQ(t[1].cls, 3);
}

// ---- Secrets ----

TEST(SqlScannerSecrets, PasswordsAreMarkedWhereverTheyStand) {
  struct Case {
    const char* text;
    const char* secret;  // the secret as it stands in the text
  } cases[] = {
      {"START VORQUAL AS scott/tiger", "tiger"},
      {"CONNECT TO env AS scott/'ti ger' ON 1", "'ti ger'"},
      {"CONNECT TO env USER scott PASSWORD tiger", "tiger"},
  };
  for (const Case& c : cases) {
    Scan s(c.text);
    s.all();
    ASSERT_EQ(s.lex_.nsecrets, 1) << c.text;
    const dl_yyltype& span = s.lex_.secrets[0];
    int at = static_cast<int>(std::strstr(c.text, c.secret) - c.text) + 1;
    EXPECT_EQ(span.first_column, at) << c.text;
    EXPECT_EQ(span.last_column, at + static_cast<int>(std::strlen(c.secret))) << c.text;
  }
  Scan plain("SELECT a/b AS c FROM t");
  plain.all();
  EXPECT_EQ(plain.lex_.nsecrets, 0);
}

TEST(SqlScannerSecrets, UnterminatedSecretStringIsNotShown) {
  for (const char* text : {"START VORQUAL AS scott/'tig", "CONNECT TO e PASSWORD \"tig"}) {
    dl::Status st(0);
    int handle = 0;
    dl_node_t* node = nullptr;
    EXPECT_NE(dl_parse_sql(text, "", &st, &handle, &node), 0) << text;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::strstr(st.msgs[i], "tig"), nullptr) << st.msgs[i];
    dl_mem_idel_handle(handle, __FILE__, __LINE__);
    // Scanned to the end: the string ends the scan unterminated.
    Scan scan(text);
    scan.all();
    EXPECT_EQ(scan.error_, 16023) << text;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(std::strstr(scan.status_.msgs[i], "tig"), nullptr) << scan.status_.msgs[i];
  }
  Scan s("START VORQUAL AS scott/'tiger'");
  s.all();
  EXPECT_EQ(s.lex_.nsecrets, 1);  // the guard is gone once the string is whole
}

// A syntax error reported after the secret was scanned, as the grammar
// reports it at the offending token: the excerpt shows the secret masked.
TEST(SqlScannerSecrets, SyntaxErrorReportHidesThePassword) {
  Scan s("START VORQUAL AS scott/tiger \xE9");
  Tok t{};
  do t = s.next(); while (t.code != 0 && t.code != 0xE9);
  ASSERT_EQ(t.code, 0xE9);
  int error = 0;
  try {
    dlp_yyerror(&t.loc, s.scanner_, "syntax error");
  } catch (const dlp_parse_error& e) {
    error = e.error;
  }
  EXPECT_EQ(error, 16007);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::strstr(s.status_.msgs[i], "tiger"), nullptr) << s.status_.msgs[i];
  EXPECT_NE(std::strstr(s.status_.msgs[1], "scott/****"), nullptr) << s.status_.msgs[1];
  // Through the front end the statement kind is not accepted at all, and the
  // unread rest stays out of the report.
  dl::Status st(0);
  int handle = 0;
  dl_node_t* node = nullptr;
  EXPECT_NE(dl_parse_sql("START VORQUAL AS scott/tiger \xE9", "", &st, &handle, &node), 0);
  EXPECT_EQ(node, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::strstr(st.msgs[i], "tiger"), nullptr) << st.msgs[i];
  dl_mem_idel_handle(handle, __FILE__, __LINE__);
}

class SqlScannerTrace : public dltest::TempDirTest {};

TEST_F(SqlScannerTrace, TraceOfAParseShowsTokensButNotThePassword) {
  std::string log = at("trace.log");
  dltest::in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    // The scanner's own trace, every token read.
    {
      Scan s("START VORQUAL AS scott/tiger");
      s.lex_.yydebug = 1;
      dlp_yyset_debug(1, s.scanner_);
      s.all();
    }
    int handle = 0;
    dl_node_t* node = nullptr;
    EXPECT_EQ(dl_parse_sql("SELECT shown FROM t", "YYDEBUG", &st, &handle, &node), 0)
        << st.what();
    // Without the switch the next parse traces nothing.
    EXPECT_EQ(dl_parse_sql("SELECT quiet FROM t", "", &st, &handle, &node), 0);
    dl_mem_idel_handle(handle, __FILE__, __LINE__);
    dl_trace_close(&st);
  });
  std::string t = dltest::read_file(log);
  EXPECT_NE(t.find("Starting parse"), std::string::npos) << t;
  EXPECT_NE(t.find("--accepting rule at line"), std::string::npos) << t;
  EXPECT_NE(t.find("scott"), std::string::npos) << t;
  EXPECT_NE(t.find("****"), std::string::npos) << t;
  EXPECT_EQ(t.find("tiger"), std::string::npos) << t;
  EXPECT_NE(t.find("shown"), std::string::npos) << t;
  EXPECT_EQ(t.find("quiet"), std::string::npos) << t;
}

// ---- Through the front end ----

TEST(SqlScannerParse, StatementUpToTheEndIsAcceptedAndAnEmptyTextIsASyntaxError) {
  dl::Status st(0);
  int handle = 0;
  dl_node_t* node = nullptr;
  EXPECT_EQ(dl_parse_sql("SELECT a FROM t -- done", "", &st, &handle, &node), 0);
  EXPECT_EQ(dl_parse_sql("", "", &st, &handle, &node), 16002);
  EXPECT_EQ(dl_parse_sql("SELECT a \xE9", "", &st, &handle, &node), 16007);
  EXPECT_EQ(st.info, DLP_RW_SELECT);
  dl_mem_idel_handle(handle, __FILE__, __LINE__);
}

// ---- Internal failures of the scanner ----

TEST(SqlScannerFailures, PushBackOverflowEndsTheParseWith16001) {
  Scan s("SELECT a");
  EXPECT_EQ(s.next().code, LEX_RW_SELECT);
  int error = 0;
  try {
    for (int i = 0; i < 100000; ++i) dlp_yyunput('x', s.scanner_);
  } catch (const dlp_parse_error& e) {
    error = e.error;
  }
  EXPECT_EQ(error, 16001);
  EXPECT_EQ(s.status_.error, 16001);
  EXPECT_NE(std::strstr(s.status_.msgs[0], "push-back overflow"), nullptr) << s.status_.msgs[0];
}

TEST(SqlScannerFailures, BufferThatCannotBeAllocatedEndsTheParseWith16024) {
  Scan s("SELECT a");
  int kept = s.lex_.yyhandle;
  s.lex_.yyhandle = 0;  // the scanner's memory is gone
  Tok t = s.next();
  s.lex_.yyhandle = kept;
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(s.error_, 16024);
  EXPECT_EQ(s.status_.error, 16024);
}

TEST(SqlScannerFailures, CreationNeedsARecordWithMemory) {
  void* scanner = nullptr;
  errno = 0;
  EXPECT_EQ(dlp_yylex_init_extra(nullptr, &scanner), 1);
  EXPECT_EQ(errno, ENOMEM);
  dlp_sqllex lex;
  std::memset(&lex, 0, sizeof lex);
  EXPECT_EQ(dlp_yylex_init_extra(&lex, nullptr), 1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
