// Gathering routines of the SQL scanner, driven by the scanner itself:
// strings, ODBC escapes, command, option and settings texts, file
// specifications, formats, data types and the NOT and TO look-aheads.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlmem.h"
#include "dlprssql.h"
#include "dlpssym.h"
#include "dlpsytab.h"

namespace {

bool has_text(int token) {
  switch (token) {
    case LEX_IDENTIFIER: case LEX_ZUVO_IDENTIFIER: case LEX_IDSTRING: case LEX_LITSTRING:
    case LEX_OPTIONS: case LEX_COMMAND: case LEX_KTFORMAT: case LEX_INTEGER:
    case LEX_BITSTRING: case LEX_DATESTRING: case LEX_IVLSTRING:
      return true;
    default:
      return false;
  }
}

struct Tok {
  int token;
  std::string text;
  bool operator==(const Tok& o) const { return token == o.token && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << t.token << ":" << t.text;
}

// A scanner on one statement, bound to its own record and handles.
class Scan {
 public:
  explicit Scan(const char* text, int escape = 0) : text_(text) {
    memset(&lex, 0, sizeof lex);
    lex.status = &st;
    lex.buffer = &text_[0];
    lex.position = -1;
    lex.sql_escape = escape;
    lex.handle = dl_mem_new_handle("BLOCKMGMT", nullptr);
    lex.yyhandle = dl_mem_new_handle("", nullptr);
    EXPECT_EQ(dlp_init_symtabs(0, &st), 0);
    lex.sql_symtab = Dlp_sql_symtab;
    lex.zuvo_symtab = Dlp_zuvo_symtab;
    EXPECT_EQ(dlp_yylex_init_extra(&lex, &y), 0);
  }
  ~Scan() {
    dlp_yylex_destroy(y);
    dl_mem_del_handle(lex.yyhandle);
    dl_mem_del_handle(lex.handle);
  }
  Tok next() {
    int t = dlp_yylex(&val, &loc, y);
    return Tok{t, has_text(t) && val.s ? val.s : ""};
  }
  // All tokens to the end; an error ends the list with {-error, ""}.
  std::vector<Tok> all() {
    std::vector<Tok> out;
    try {
      for (int i = 0; i < 64; ++i) {
        Tok t = next();
        out.push_back(t);
        if (t.token == 0) break;
      }
    } catch (const dlp_parse_error& e) {
      out.push_back(Tok{-e.error, ""});
    }
    return out;
  }

  dl::Status st{0};
  dlp_sqllex lex;
  void* y = nullptr;
  dl_yystype val{};
  dl_yyltype loc{1, 1};

 private:
  std::string text_;
};

Tok T(int token, const char* text = "") { return Tok{token, text}; }

}  // namespace

TEST(GatherString, DoubledQuotesStayInTheValue) {
  Scan s("'it''s'");
  Tok t = s.next();
  EXPECT_EQ(t, T(LEX_LITSTRING, "it''s"));
  EXPECT_EQ(s.lex.tokcls, 12);
  EXPECT_EQ(s.loc.first_column, 1);
  EXPECT_EQ(s.loc.last_column, 8);
  EXPECT_EQ(s.next().token, 0);
}

TEST(GatherString, EscapeCharacterProtectsTheQuote) {
  Scan esc("'a\\'b' X", '\\');
  EXPECT_EQ(esc.next(), T(LEX_LITSTRING, "a\\'b"));
  EXPECT_EQ(esc.next(), T(LEX_IDENTIFIER, "X"));
  Scan plain("'a\\'b");
  EXPECT_EQ(plain.next(), T(LEX_LITSTRING, "a\\"));
  EXPECT_EQ(plain.next(), T(LEX_IDENTIFIER, "b"));
}

TEST(GatherString, DoubleQuotedIdentifier) {
  Scan s("\"My \"\"Col\"\"\" X");
  EXPECT_EQ(s.next(), T(LEX_IDSTRING, "My \"\"Col\"\""));
  EXPECT_EQ(s.lex.tokcls, 13);
  EXPECT_EQ(s.next(), T(LEX_IDENTIFIER, "X"));
}

TEST(GatherString, EndOfTextInsideAString) {
  Scan s("SELECT 'abc");
  std::vector<Tok> toks = s.all();
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[1], T(-16023));
  EXPECT_STREQ(s.st.msgs[0], "''");

  Scan lone("SELECT '");
  EXPECT_EQ(lone.next().token, LEX_RW_SELECT);
  EXPECT_EQ(lone.next(), T(LEX_LITSTRING, ""));
  EXPECT_EQ(lone.next().token, 0);
}

TEST(GatherOdbc, DateEscapeGivesTheQuotedText) {
  Scan s("{d '2020-01-31'}");
  EXPECT_EQ(s.next(), T(LEX_LITSTRING, "2020-01-31"));
  EXPECT_EQ(s.lex.tokcls, 15);
  EXPECT_EQ(s.next().token, 0);
}

TEST(GatherCommand, TextUpToOnOrWith) {
  struct Case {
    const char* sql;
    std::vector<Tok> tokens;
  } cases[] = {
      {"COMMAND ls -l /tmp ON INSTANCE 2",
       {T(LEX_COMMAND, "ls -l /tmp"), T(LEX_RW_ON), T(LEX_RW_INSTANCE), T(LEX_INTEGER, "2"),
        T(0)}},
      {"COMMAND 'a ON b'", {T(LEX_COMMAND, "'a ON b'"), T(0)}},
      {"COMMAND echo x WITH A=1", {T(LEX_COMMAND, "echo x"), T(LEX_RW_WITH),
                                   T(LEX_OPTIONS, "A=1"), T(0)}},
      {"COMMAND", {T(LEX_RW_COMMAND), T(0)}},
  };
  for (const Case& c : cases) {
    Scan s(c.sql);
    EXPECT_EQ(s.all(), c.tokens) << c.sql;
  }
}

TEST(GatherOptions, SelectIntoStopsAtFrom) {
  struct Case {
    const char* sql;
    std::vector<Tok> tail;  // tokens after WITH
  } cases[] = {
      {"SELECT A INTO T WITH X=1 FROM S",
       {T(LEX_OPTIONS, "X=1"), T(LEX_RW_FROM), T(LEX_IDENTIFIER, "S"), T(0)}},
      {"SELECT A INTO T WITH X=FROMAGE FROM S",
       {T(LEX_OPTIONS, "X=FROMAGE"), T(LEX_RW_FROM), T(LEX_IDENTIFIER, "S"), T(0)}},
      {"SELECT A INTO T WITH X='a FROM b' FROM S",
       {T(LEX_OPTIONS, "X='a FROM b'"), T(LEX_RW_FROM), T(LEX_IDENTIFIER, "S"), T(0)}},
      {"SELECT A FROM T WITH X=1\nFROM S", {T(LEX_OPTIONS, "X=1 FROM S"), T(0)}},
      {"SELECT A FROM T WITH X=1   ", {T(LEX_OPTIONS, "X=1"), T(0)}},
  };
  for (const Case& c : cases) {
    Scan s(c.sql);
    std::vector<Tok> toks = s.all();
    size_t with = 0;
    while (with < toks.size() && toks[with].token != LEX_RW_WITH) ++with;
    ASSERT_LT(with, toks.size()) << c.sql;
    std::vector<Tok> tail(toks.begin() + static_cast<long>(with) + 1, toks.end());
    EXPECT_EQ(tail, c.tail) << c.sql;
  }
}

TEST(GatherSettings, EndsAtInstanceCursorOrWith) {
  struct Case {
    const char* sql;
    std::vector<Tok> tokens;
  } cases[] = {
      {"SET A=1 B=2 ON INSTANCE 3",
       {T(LEX_RW_SET), T(LEX_IDENTIFIER, "A=1 B=2"), T(LEX_RW_ON), T(LEX_RW_INSTANCE),
        T(LEX_INTEGER, "3"), T(0)}},
      {"SET X ON", {T(LEX_RW_SET), T(LEX_IDENTIFIER, "X ON"), T(0)}},
      {"SET X ON Y CURSOR 2",
       {T(LEX_RW_SET), T(LEX_IDENTIFIER, "X"), T(LEX_RW_ON), T(LEX_IDENTIFIER, "Y"),
        T(LEX_RW_CURSOR), T(LEX_INTEGER, "2"), T(0)}},
      {"SET X='a WITH b' WITH Z=1",
       {T(LEX_RW_SET), T(LEX_IDENTIFIER, "X='a WITH b'"), T(LEX_RW_WITH),
        T(LEX_OPTIONS, "Z=1"), T(0)}},
  };
  for (const Case& c : cases) {
    Scan s(c.sql);
    EXPECT_EQ(s.all(), c.tokens) << c.sql;
  }
}

TEST(GatherFilespec, QuotesKeptOnlyInRemove) {
  Scan rm("REMOVE 'my file' WITH X=1");
  EXPECT_EQ(rm.all(), (std::vector<Tok>{T(LEX_RW_REMOVE), T(LEX_IDENTIFIER, "'my file'"),
                                        T(LEX_RW_WITH), T(LEX_OPTIONS, "X=1"), T(0)}));
  Scan ex("EXPORT TO 'out file' X");
  EXPECT_EQ(ex.all(), (std::vector<Tok>{T(LEX_RW_EXPORT), T(LEX_EXPORTTO),
                                        T(LEX_LITSTRING, "out file"),
                                        T(LEX_IDENTIFIER, "X"), T(0)}));
  Scan dq("EXPORT TO \"a\"\"b\"");
  EXPECT_EQ(dq.all(), (std::vector<Tok>{T(LEX_RW_EXPORT), T(LEX_EXPORTTO),
                                        T(LEX_IDSTRING, "a\"\"b"), T(0)}));
}

TEST(GatherFormat, ValidFormatOrNoToken) {
  Scan ok("X FORMAT YYYYMMDD)");
  EXPECT_EQ(ok.all(), (std::vector<Tok>{T(LEX_IDENTIFIER, "X"), T(LEX_RW_FORMAT),
                                        T(LEX_KTFORMAT, "YYYYMMDD"), T(')'), T(0)}));
  Scan bad("X FORMAT XYZ)");
  EXPECT_EQ(bad.all(), (std::vector<Tok>{T(LEX_IDENTIFIER, "X"), T(LEX_RW_FORMAT),
                                         T(LEX_IDENTIFIER, "XYZ"), T(')'), T(0)}));
}

TEST(GatherDatatype, CastTypes) {
  Scan dbl("CAST(x AS DOUBLE PRECISION)");
  EXPECT_EQ(dbl.all(), (std::vector<Tok>{T(LEX_RW_CAST), T('('), T(LEX_IDENTIFIER, "x"),
                                         T(LEX_RW_AS), T(LEX_RW_DOUBLE), T(')'), T(0)}));
  Scan chr("CAST(x AS CHARACTER(10))");
  std::vector<Tok> toks = chr.all();
  ASSERT_GE(toks.size(), 9u);
  EXPECT_EQ(toks[4].token, LEX_KTDATATYPE_CHAR);
  EXPECT_EQ(std::vector<Tok>(toks.begin() + 5, toks.end()),
            (std::vector<Tok>{T('('), T(LEX_INTEGER, "10"), T(')'), T(')'), T(0)}));
  Scan tz("CAST(x AS TIME WITH TIME ZONE)");
  EXPECT_EQ(tz.all(), (std::vector<Tok>{T(LEX_RW_CAST), T('('), T(LEX_IDENTIFIER, "x"),
                                        T(LEX_RW_AS), T(LEX_RW_TIME), T(LEX_RW_WITH),
                                        T(LEX_TIMEZONE), T(')'), T(0)}));
}

// The gathering stops inside the brackets of a precision and scale; the
// type name alone is the type and the brackets are scanned again.
TEST(GatherDatatype, TypeWordBeforeItsPrecisionAndScale) {
  struct Case {
    const char* sql;
    int type_token;
    std::vector<Tok> rest;
  };
  const Case cases[] = {
      {"CAST(x AS DECIMAL(10,2))", LEX_RW_DECIMAL,
       {T('('), T(LEX_INTEGER, "10"), T(','), T(LEX_INTEGER, "2"), T(')'), T(')'), T(0)}},
      {"CAST(x AS NUMERIC (5))", LEX_RW_NUMERIC,
       {T('('), T(LEX_INTEGER, "5"), T(')'), T(')'), T(0)}},
      {"CAST(x AS TIMESTAMP(3) WITH TIME ZONE)", LEX_RW_TIMESTAMP,
       {T('('), T(LEX_INTEGER, "3"), T(')'), T(LEX_RW_WITH), T(LEX_TIMEZONE), T(')'), T(0)}},
      {"CAST(x AS BIT(3))", LEX_RW_BIT, {T('('), T(LEX_INTEGER, "3"), T(')'), T(')'), T(0)}},
  };
  for (const Case& c : cases) {
    Scan scan(c.sql);
    std::vector<Tok> toks = scan.all();
    ASSERT_GE(toks.size(), 5u) << c.sql;
    EXPECT_EQ(toks[4].token, c.type_token) << c.sql;
    EXPECT_EQ(std::vector<Tok>(toks.begin() + 5, toks.end()), c.rest) << c.sql;
  }
  // A word that is no type at all stays an identifier, brackets or not.
  Scan other("CAST(x AS NOTATYPE(3))");
  std::vector<Tok> toks = other.all();
  ASSERT_GE(toks.size(), 5u);
  EXPECT_EQ(toks[4], T(LEX_IDENTIFIER, "NOTATYPE"));
}

TEST(GatherLookAhead, NotBeforeAName) {
  Scan name("NOT INDEXED");
  EXPECT_EQ(name.next(), T(LEX_RW_NOT));
  EXPECT_EQ(name.lex.tokcls, 1);
  EXPECT_STREQ(name.lex.token, "NOT");
  EXPECT_EQ(name.next(), T(LEX_IDENTIFIER, "INDEXED"));
  Scan in("NOT IN (1,2)");
  EXPECT_EQ(in.next(), T(LEX_NOTIN));
  EXPECT_EQ(in.lex.tokcls, 5);
  EXPECT_EQ(in.next(), T('('));
  Scan end("NOT IN");
  EXPECT_EQ(end.all(), (std::vector<Tok>{T(LEX_RW_NOT), T(LEX_RW_IN), T(0)}));
  Scan like("NOT LIKELY");
  EXPECT_EQ(like.all(), (std::vector<Tok>{T(LEX_RW_NOT), T(LEX_IDENTIFIER, "LIKELY"), T(0)}));
}

TEST(GatherLookAhead, IntervalFieldAfterTo) {
  Scan minute("X MINUTE)");
  EXPECT_EQ(minute.next(), T(LEX_IDENTIFIER, "X"));
  EXPECT_EQ(dlp_check_for_interval(minute.y), 1);
  EXPECT_EQ(minute.all(), (std::vector<Tok>{T(LEX_RW_MINUTE), T(')'), T(0)}));

  Scan file("X abc.txt");
  EXPECT_EQ(file.next(), T(LEX_IDENTIFIER, "X"));
  EXPECT_EQ(dlp_check_for_interval(file.y), 0);
  EXPECT_EQ(file.all(), (std::vector<Tok>{T(LEX_IDENTIFIER, "abc"), T('.'),
                                          T(LEX_IDENTIFIER, "txt"), T(0)}));

  Scan end("X MONTH");
  EXPECT_EQ(end.next(), T(LEX_IDENTIFIER, "X"));
  EXPECT_EQ(dlp_check_for_interval(end.y), 0);
  EXPECT_EQ(end.all(), (std::vector<Tok>{T(LEX_RW_MONTH), T(0)}));
}

TEST(GatherTrim, TrailingBlanksOnly) {
  char a[] = "  ab  \t ";
  EXPECT_STREQ(dlp_trim(a), "  ab");
  char b[] = "   ";
  EXPECT_STREQ(dlp_trim(b), "");
  EXPECT_EQ(dlp_trim(nullptr), nullptr);
}
