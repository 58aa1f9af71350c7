// The statement text builder: templates, optional clauses, ON and WITH
// clauses, QUALIFY criteria, buffer fitting and masked passwords.

#include "dlprsbuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlcommon.h"

namespace {

struct Built {
  int rc;
  std::string text;
  dl::Status st;
};

Built build(int function, const char* options, const char* oparm, const char* p1 = "",
            const char* p2 = "", const char* p3 = "", const char* p4 = "", const char* p5 = "",
            int bufsize = 4096) {
  Built b;
  std::vector<char> buf(static_cast<size_t>(bufsize) + 1, 'Z');
  b.rc = dl_build_sql_statement(function, options, buf.data(), bufsize, oparm, p1, p2, p3, p4, p5,
                                &b.st);
  EXPECT_EQ(buf[static_cast<size_t>(bufsize)], 'Z') << "written past bufsize";
  b.text = buf.data();
  return b;
}

// Every status text field, to prove a password never lands in one.
bool status_holds(const dl::Status& st, const char* text) {
  auto has = [&](const char* field) { return std::strstr(field, text) != nullptr; };
  if (has(st.buffer) || has(st.native_error) || has(st.location) || has(st.context) ||
      has(st.host))
    return true;
  for (const auto& m : st.msgs)
    if (has(m)) return true;
  return false;
}

TEST(StatementBuilder, Templates) {
  const struct {
    int function;
    const char* options;
    const char* oparm;
    const char* p1;
    const char* p2;
    const char* p3;
    const char* p4;
    const char* p5;
    const char* text;
    const char* identifier;
  } cases[] = {
      {2, "TRUNCATE", "", "", "", "", "", "", "begin", "BEGIN"},
      {2, "CURSOR=3", "", "", "", "", "", "", "begin on cursor 3", "BEGIN"},
      {2, "", "HINT=1", "", "", "", "", "", "begin with HINT=1", "BEGIN"},
      {8, "", "", "env.xml", "", "", "", "", "connect \"env.xml\"", "CONNECT"},
      {8, "", "", "env.xml", "SCOTT", "", "", "", "connect \"env.xml\" as SCOTT/", "CONNECT"},
      {8, "", "", "e\"x", "scott", "tiger", "", "", "connect \"e\"\"x\" as scott/tiger", "CONNECT"},
      {26, "", "", "2", "out.csv", "", "", "", "export to \"out.csv\" on node 2", "EXPORT"},
      {26, "", "", "", "a\"b", "", "", "", "export to \"a\"\"b\"", "EXPORT"},
      {43, "", "", "T", "A,B", "x > 1", "", "", "select A,B from T where x > 1", "SELECT"},
      {43, "", "", "T", "A,B", "order by A", "", "", "select A,B from T order by A", "SELECT"},
      {43, "", "", "T", "A", "", "", "", "select A from T", "SELECT"},
      {43, "", "$EXECSQL", "select 1", "", "", "", "", "select 1 with $EXECSQL", "SELECT"},
      {40, "", "", "", "T", "C", "", "", "qualify T using C", "QUALIFY"},
      {40, "", "", "O", "T", "C", "", "", "qualify (O)T using C", "QUALIFY"},
      {40, "IDX_DATATYPE=INTEGER", "", "", "T", "C", "AND NOT >=5", "",
       "qualify T where and not C >= 5", "QUALIFY"},
      {40, "IDX_DATATYPE=INTEGER", "AND HINT=2", "", "T", "C", "7", "",
       "qualify T where and C = 7 with HINT=2", "QUALIFY"},
      {40, "FORCE_CRIT", "", "", "T", "C", "", "", "qualify T where C = ''", "QUALIFY"},
      {40, "", "", "", "T", "C", "it's", "", "qualify T where C = 'it''s'", "QUALIFY"},
      {1, "INSTANCE=2", "", "", "", "", "", "", " on instance 2", "ASSIGNVALUES"},
      {36, "", "", "A", "k1", "B", "x", "k2", "join A using k1 to (B)x using k2", "JOIN"},
      {36, "", "", "A", "k1", "", "B", "k2", "join A using k1 to B using k2", "JOIN"},
      {48, "", "", "T", "c1", "", "", "", "update T (c1) where current", "UPDATE"},
      {53, "", "", "R", "T", "", "", "", "update rollup R T", "UPDATE ROLLUP"},
      {55, "", "", "", "", "", "", "", "update statistics", "UPDATE STATISTICS"},
      {56, "", "", "T", "", "x=1", "", "", "update T where x=1", "UPDATE WHERE"},
      {99, "", "", "", "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    Built b = build(c.function, c.options, c.oparm, c.p1, c.p2, c.p3, c.p4, c.p5);
    EXPECT_EQ(b.rc, 0) << c.function << " " << b.st.what();
    EXPECT_EQ(b.text, c.text) << c.function;
    EXPECT_STREQ(b.st.msgs[0], c.identifier) << c.function;
    EXPECT_EQ(b.st.info, static_cast<int>(std::strlen(c.text)) + 1) << c.function;
  }
}

TEST(StatementBuilder, BadOptionsAndArguments) {
  EXPECT_EQ(dl_build_sql_statement(2, "", nullptr, 0, "", "", "", "", "", "", nullptr),
            DL_PRS_NULL_ARGUMENT);
  EXPECT_EQ(build(2, nullptr, "").rc, DL_PRS_NULL_ARGUMENT);
  EXPECT_NE(build(2, "INSTANCE=1 CURSOR=2", "").rc, 0);  // one group
  EXPECT_NE(build(2, "NOSUCH", "").rc, 0);
  Built mode = build(40, "QUALIFY_MODE=WRONG", "", "", "T", "C", "x");
  EXPECT_EQ(mode.rc, DL_OPT_BAD_SYNTAX);
  Built type = build(40, "IDX_DATATYPE=NOTATYPE", "", "", "T", "C", "x");
  EXPECT_EQ(type.rc, DL_OPT_BAD_SYNTAX);
  EXPECT_STREQ(type.st.msgs[0], "IDX_DATATYPE");
  EXPECT_STREQ(type.st.msgs[1], "NOTATYPE");
  EXPECT_EQ(build(2, "CURSOR=x", "").rc, DL_OPT_BAD_SYNTAX);
}

TEST(StatementBuilder, FittingAndTruncation) {
  const char* table = "abcdefghijklmnopqrstuvwx";  // "command " + 22 = 30 characters
  std::string p1 = std::string(table).substr(0, 22);
  Built tight = build(6, "", "", p1.c_str(), "", "", "", "", 20);
  EXPECT_EQ(tight.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(tight.st.info, 31);
  EXPECT_EQ(tight.text, "");
  Built cut = build(6, "TRUNCATE", "", p1.c_str(), "", "", "", "", 20);
  EXPECT_EQ(cut.rc, 0);
  EXPECT_EQ(cut.st.warn, DL_FMT_TRUNCATED);
  EXPECT_EQ(cut.st.info, 31);
  EXPECT_EQ(cut.text, "command abcdefgh...");
  Built tiny = build(6, "TRUNC", "", p1.c_str(), "", "", "", "", 3);
  EXPECT_EQ(tiny.rc, DL_BUFFER_TOO_SMALL);
  // Blanks before the cut go back to the last other character, which itself
  // becomes the first dot.
  Built blanks = build(6, "TRUNCATE", "", "          x", "", "", "", "", 14);
  EXPECT_EQ(blanks.text, "comman...");
  // A size query: no buffer, the size needed in info.
  dl::Status st;
  EXPECT_EQ(dl_build_sql_statement(7, "", nullptr, 0, "", "", "", "", "", "", &st),
            DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 7);
}

TEST(StatementBuilder, LongQualifyInputsStayInBounds) {
  std::string in_list = "IN (";
  for (int i = 0; i < 2000; ++i) in_list += "',";
  in_list.back() = ')';
  std::string options(900, 'A');
  options = "H=" + options;
  Built b = build(40, "", options.c_str(), "", "T", "C", in_list.c_str(), "", 1 << 20);
  EXPECT_EQ(b.rc, 0) << b.st.what();
  EXPECT_EQ(b.text.rfind("qualify T where C in ('''',", 0), 0u) << b.text.substr(0, 60);

  std::string too_long(5000, 'B');
  too_long = "H=" + too_long;
  Built over = build(40, "", too_long.c_str(), "", "T", "C", in_list.c_str(), "", 1 << 20);
  EXPECT_EQ(over.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(over.st.info, static_cast<int>(too_long.size()) + 1);
}

TEST(StatementBuilder, MaskedPasswordsNeverReachTheStatus) {
  Built masked = build(8, "MASK_PASSWORDS", "", "e\"x", "scott", "tiger");
  EXPECT_EQ(masked.text, "connect \"e\"\"x\" as scott/****");
  EXPECT_FALSE(status_holds(masked.st, "tiger"));
  Built plain = build(8, "", "", "env", "scott", "tiger");
  EXPECT_FALSE(status_holds(plain.st, "tiger"));
  Built failed = build(8, "", "", "env", "scott", "tiger", "", "", 10);
  EXPECT_EQ(failed.rc, DL_BUFFER_TOO_SMALL);
  EXPECT_FALSE(status_holds(failed.st, "tiger"));
  EXPECT_EQ(build(8, "MASK_PASSWORDS", "", "env", "scott", "").text, "connect \"env\" as scott/");
}

}  // namespace
