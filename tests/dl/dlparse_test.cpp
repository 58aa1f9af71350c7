// Delimited lists, qualified object names and test-script directives.

#include "dlparse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlcommon.h"

namespace {

std::vector<std::string> items(const char* text, const char* delimiter, const char* charsets) {
  std::vector<std::string> out;
  const char* list = text;
  char value[256];
  int rc;
  while ((rc = dl_parse_list(&list, delimiter, charsets, value)) == 0) out.push_back(value);
  EXPECT_EQ(rc, DL_END_OF_LIST) << text;
  return out;
}

TEST(ParseList, ItemsOfTheList) {
  const struct {
    const char* list;
    const char* delimiter;
    const char* charsets;
    std::vector<std::string> expected;
  } cases[] = {
      {"a, b ,c", ",", "", {"a", "b", "c"}},
      {"f(a,b),c", ",", "(", {"f(a,b)", "c"}},
      {"f(a,b),c", ",", "", {"f(a", "b)", "c"}},
      {"a,,b", ",", "", {"a", "", "b"}},
      {"[a,b],{c,d},<e,f>", ",", "[{<", {"[a,b]", "{c,d}", "<e,f>"}},
      {"'a,b',\"c,d\"", ",", "'\"", {"'a,b'", "\"c,d\""}},
      {"f(g(a,b),c),d", ",", "(", {"f(g(a,b),c)", "d"}},
      {"(a,b", ",", "(", {"(a", "b"}},  // an opener without its closer protects nothing
      {"a ;; b;;c", ";;", "", {"a", "b", "c"}},
      {"a\t\r\n,b", ",", "", {"a", "b"}},
      {"only", ",", nullptr, {"only"}},
      {"a,", ",", "", {"a"}},
      {"   ", ",", "", {}},
      {"", ",", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(items(c.list, c.delimiter, c.charsets), c.expected) << c.list;
}

TEST(ParseList, PointerMovesPastDelimiter) {
  const char* list = "ab , cd";
  char value[16];
  ASSERT_EQ(dl_parse_list(&list, ",", "", value), 0);
  EXPECT_STREQ(list, " cd");
  ASSERT_EQ(dl_parse_list(&list, ",", "", value), 0);
  EXPECT_EQ(*list, '\0');
  EXPECT_EQ(dl_parse_list(&list, ",", "", value), DL_END_OF_LIST);
}

TEST(ParseList, NullListIsRefused) {
  char value[8];
  const char* null_text = nullptr;
  EXPECT_EQ(dl_parse_list(nullptr, ",", "", value), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl_parse_list(&null_text, ",", "", value), DL_NULL_ARGUMENT);
}

// ---- qualified object names

struct Parts {
  Parts(int rc = 0, std::string env = "", std::string db = "", std::string tbl = "",
        std::string part = "", std::string name = "", std::string alias = "",
        std::string operation = "", std::string spec = "")
      : rc(rc), env(env), db(db), tbl(tbl), part(part), name(name), alias(alias),
        operation(operation), spec(spec) {}
  int rc;
  std::string env, db, tbl, part, name, alias, operation, spec;
};

bool operator==(const Parts& a, const Parts& b) {
  return a.rc == b.rc && a.env == b.env && a.db == b.db && a.tbl == b.tbl && a.part == b.part &&
         a.name == b.name && a.alias == b.alias && a.operation == b.operation && a.spec == b.spec;
}

std::ostream& operator<<(std::ostream& os, const Parts& p) {
  return os << p.rc << " env[" << p.env << "] db[" << p.db << "] tbl[" << p.tbl << "] part["
            << p.part << "] name[" << p.name << "] alias[" << p.alias << "] op[" << p.operation
            << "] spec[" << p.spec << "]";
}

// Output buffers, filled with junk so that a parser that fails to clear an
// output shows; the helpers empty the ones a parser does not take.
struct Bufs {
  char env[65], db[65], tbl[65], part[65], name[65], alias[65], operation[65], spec[268];
  Bufs() {
    for (char* b : {env, db, tbl, part, name, alias, operation, spec}) std::strcpy(b, "junk");
  }
  Parts result(int rc) const {
    if (rc && rc != DL_PARSE_OPEN_QUOTE) return Parts{rc, "", "", "", "", "", "", "", ""};
    return Parts{rc, env, db, tbl, part, name, alias, operation, spec};
  }
};

Parts table(const char** list) {
  Bufs b;
  b.tbl[0] = b.operation[0] = '\0';
  return b.result(dl_parse_table(list, b.env, b.db, b.name, b.part, b.alias, b.spec));
}
Parts table(const char* text) { return table(&text); }

Parts column(const char* text) {
  Bufs b;
  return b.result(dl_parse_column(&text, b.env, b.db, b.tbl, b.part, b.name, b.alias, b.operation,
                                  b.spec));
}

Parts index(const char* text) {
  Bufs b;
  b.alias[0] = b.operation[0] = '\0';
  return b.result(dl_parse_index(&text, b.env, b.db, b.tbl, b.part, b.name, b.spec));
}

Parts database(const char* text) {
  Bufs b;
  b.db[0] = b.tbl[0] = b.part[0] = b.alias[0] = b.operation[0] = '\0';
  return b.result(dl_parse_database(&text, b.env, b.name, b.spec));
}

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(SpecStrings, TableSpecs) {
  const std::string n64 = repeat('t', 64), n65 = repeat('t', 65);
  const struct {
    std::string text;
    Parts expected;  // name = tbl
  } cases[] = {
      {"tbl", {0, "", "", "", "", "tbl", "", "", "tbl"}},
      {"  db.tbl  ", {0, "", "db", "", "", "tbl", "", "", "db.tbl"}},
      {"e.d.t[p] a", {0, "e", "d", "", "p", "t", "a", "", "e.d.t[p]"}},
      {"t[p", {0, "", "", "", "", "t[p", "", "", "t[p"}},
      {"t 'my alias'", {0, "", "", "", "", "t", "my alias", "", "t"}},
      {"\"a.b\".'c d'", {0, "", "a.b", "", "", "c d", "", "", "\"a.b\".'c d'"}},
      {".t", {0, "", "", "", "", "t", "", "", ".t"}},
      {"e.d.t.x", {DL_PARSE_BAD_TABLE}},
      {"t[]", {DL_PARSE_BAD_TABLE}},
      {"t  a", {DL_PARSE_BAD_TABLE}},
      {"t [p]", {DL_PARSE_BAD_TABLE}},
      {"t a b", {DL_PARSE_BAD_TABLE}},
      {"d.", {DL_PARSE_BAD_TABLE}},
      {"e..t", {DL_PARSE_BAD_TABLE}},
      {n64, {0, "", "", "", "", n64, "", "", n64}},
      {n65, {DL_PART_TOO_LONG}},
      {"d." + n64 + "." + n64 + repeat('x', 70), {DL_PARSE_TBLSPEC_TOO_LONG}},
      {"'t", {DL_PARSE_OPEN_QUOTE, "", "", "", "", "'t", "", "", "'t"}},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.text.c_str()), c.expected) << c.text;
}

TEST(SpecStrings, TableListAdvancesAndEnds) {
  const char* list = "db.tbl a, tbl2";
  EXPECT_EQ(table(&list), (Parts{0, "", "db", "", "", "tbl", "a", "", "db.tbl"}));
  EXPECT_EQ(table(&list), (Parts{0, "", "", "", "", "tbl2", "", "", "tbl2"}));
  EXPECT_EQ(table(&list), Parts{DL_PARSE_NO_TABLE});
  int count = -1;
  EXPECT_EQ(dl_parse_table_count("db.tbl a, tbl2", &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(dl_parse_table_count("   ", &count), 0);
  EXPECT_EQ(count, 0);
}

TEST(SpecStrings, ListMovesPastFaultySpecAndCountStopsThere) {
  const char* list = "a.b.c.d, good";
  EXPECT_EQ(table(&list).rc, DL_PARSE_BAD_TABLE);
  EXPECT_EQ(table(&list).name, "good");
  int count = -1;
  EXPECT_EQ(dl_parse_table_count("t1, t2, a.b.c.d, t3", &count), DL_PARSE_BAD_TABLE);
  EXPECT_EQ(count, 2);
}

TEST(SpecStrings, QuotedCommaDoesNotSeparate) {
  const char* list = "'a,b' x, \"c,'d\"";
  EXPECT_EQ(table(&list), (Parts{0, "", "", "", "", "a,b", "x", "", "'a,b'"}));
  EXPECT_EQ(table(&list), (Parts{0, "", "", "", "", "c,'d", "", "", "\"c,'d\""}));
  char text[] = "'x,y',z";
  char* p = text;
  char* end = dl_parse_next_spec(&p);
  EXPECT_EQ(end, text + 5);
  EXPECT_STREQ(p, "z");
  end = dl_parse_next_spec(&p);
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(p, end);
}

TEST(SpecStrings, DatabaseSpecs) {
  const struct {
    const char* text;
    Parts expected;  // name = db
  } cases[] = {
      {"db", {0, "", "", "", "", "db", "", "", "db"}},
      {"env.db", {0, "env", "", "", "", "db", "", "", "env.db"}},
      {".db", {0, "", "", "", "", "db", "", "", ".db"}},
      {"\"a.b\".\"c d\"", {0, "a.b", "", "", "", "c d", "", "", "\"a.b\".\"c d\""}},
      {"a.b.c", {DL_PARSE_BAD_DATABASE}},
      {"env.", {DL_PARSE_BAD_DATABASE}},
      {"   ", {DL_PARSE_NO_DATABASE}},
  };
  for (const auto& c : cases) EXPECT_EQ(database(c.text), c.expected) << c.text;
  std::string long_spec = repeat('e', 64) + "." + repeat('d', 64) + "xxxxx";
  EXPECT_EQ(database(long_spec.c_str()).rc, DL_PARSE_DBSPEC_TOO_LONG);
}

TEST(SpecStrings, EnvironmentSpecs) {
  char env[65] = "junk", spec[80] = "kept";
  const char* list = " 'my env' , ";
  EXPECT_EQ(dl_parse_environment(&list, env, spec), 0);
  EXPECT_STREQ(env, "my env");
  EXPECT_STREQ(spec, "'my env'");
  std::strcpy(spec, "kept");
  EXPECT_EQ(dl_parse_environment(&list, env, spec), DL_PARSE_NO_ENVIRONMENT);
  EXPECT_STREQ(spec, "kept");  // set only when a specification is found
  int count = -1;
  EXPECT_EQ(dl_parse_env_count("a, b, c", &count), 0);
  EXPECT_EQ(count, 3);
}

TEST(SpecStrings, ColumnSpecs) {
  const struct {
    const char* text;
    Parts expected;  // name = col
  } cases[] = {
      {"col", {0, "", "", "", "", "col", "", "", "col"}},
      {"SUM(t.col) total", {0, "", "", "t", "", "col", "total", "SUM", "t.col"}},
      {"count(*)", {0, "", "", "", "", "*", "", "count", "*"}},
      {"max (e.d.t[p].c) m", {0, "e", "d", "t", "p", "c", "m", "max", "e.d.t[p].c"}},
      {"(c)", {0, "", "", "", "", "c", "", "", "c"}},
      {"t.c alias", {0, "", "", "t", "", "c", "alias", "", "t.c"}},
      {"f(g(x))", {DL_PARSE_PARENTHESIS}},
      {"f(x", {DL_PARSE_PARENTHESIS}},
      {"x)", {DL_PARSE_PARENTHESIS}},
      {"a.b.c.d.e", {DL_PARSE_BAD_COLUMN}},
      {"t..c", {DL_PARSE_BAD_COLUMN}},
      {"t.", {DL_PARSE_BAD_COLUMN}},
      {"c a b", {DL_PARSE_BAD_COLUMN}},
      {"t.c[1]", {DL_PARSE_BAD_TABLE}},
      {"t[].c", {DL_PARSE_BAD_TABLE}},
  };
  for (const auto& c : cases) EXPECT_EQ(column(c.text), c.expected) << c.text;
  int count = -1;
  EXPECT_EQ(dl_parse_column_count("a, SUM(b) s, 'c,d'", &count), 0);
  EXPECT_EQ(count, 3);
}

TEST(SpecStrings, IndexSpecs) {
  const struct {
    const char* text;
    Parts expected;  // name = idx
  } cases[] = {
      {"i x", {0, "", "", "", "", "i x", "", "", "i x"}},
      {"e.d.t[p].i", {0, "e", "d", "t", "p", "i", "", "", "e.d.t[p].i"}},
      {"t.i", {0, "", "", "t", "", "i", "", "", "t.i"}},
      {"a.b.c.d.e", {DL_PARSE_BAD_INDEX}},
      {"t..i", {DL_PARSE_BAD_INDEX}},
      {"t.", {DL_PARSE_BAD_INDEX}},
      {"", {DL_PARSE_NO_INDEX}},
  };
  for (const auto& c : cases) EXPECT_EQ(index(c.text), c.expected) << c.text;
  std::string too_long = repeat('a', 60) + "." + repeat('b', 60) + "." + repeat('c', 60) + "." +
                         repeat('d', 60) + repeat('x', 30);
  EXPECT_EQ(index(too_long.c_str()).rc, DL_PARSE_IDXSPEC_TOO_LONG);
  std::string long_name = "t." + repeat('i', 65);
  EXPECT_EQ(index(long_name.c_str()).rc, DL_PART_TOO_LONG);
}

TEST(SpecStrings, FullIndexSpecs) {
  const struct {
    const char* text;
    int rc;
    const char *owner, *tbl, *idx;
  } cases[] = {
      {"(own)d.t.i", 0, "own", "d.t", "i"},
      {"  d.'t.x'.i  ", 0, "", "d.'t.x'", "i"},
      {"i", 0, "", "", "i"},
      {"junk(own)t.'my idx'", 0, "own", "t", "my idx"},
      {"   ", 0, "", "", ""},
      {"", DL_END_OF_LIST, "", "", ""},
      {"t.i)", DL_PARSE_BAD_TABLE, "", "", ""},
      {"()t.i", DL_PARSE_BAD_TABLE, "", "", ""},
      {"t.", DL_PARSE_BAD_INDEX, "", "", ""},
  };
  for (const auto& c : cases) {
    char owner[201] = "junk", tbl[201] = "junk", idx[65] = "junk";
    int rc = dl_parse_full_index(c.text, owner, tbl, idx);
    EXPECT_EQ(rc, c.rc) << c.text;
    if (rc) continue;
    EXPECT_STREQ(owner, c.owner) << c.text;
    EXPECT_STREQ(tbl, c.tbl) << c.text;
    EXPECT_STREQ(idx, c.idx) << c.text;
  }
  std::string long_tbl = repeat('t', 201) + ".i";
  char tbl[201], idx[65];
  EXPECT_EQ(dl_parse_full_index(long_tbl.c_str(), nullptr, tbl, idx), DL_PARSE_TBLSPEC_TOO_LONG);
  std::string owned = "(o)" + long_tbl;
  EXPECT_EQ(dl_parse_full_index(owned.c_str(), nullptr, tbl, idx), DL_PART_TOO_LONG);
}

TEST(ParseList, CountsItems) {
  int count = -1;
  EXPECT_EQ(dl_parse_list_count("f(a,b), c ,d", ",", "(", &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(dl_parse_list_count(nullptr, ",", "", &count), DL_NULL_ARGUMENT);
}

// ---- test-script directives

TEST(Directives, RecognisedOptionsAndValues) {
  dl::Status st(0);
  dl_directive d;
  EXPECT_EQ(dl_parse_directive("  < TEST=t1 RECOVER>", &d, &st), 0);
  EXPECT_EQ(d.test, 1);
  EXPECT_EQ(d.recover, 1);
  EXPECT_STREQ(d.test_name, "t1");
  EXPECT_EQ(st.count, 2u);

  EXPECT_EQ(dl_parse_directive("<compare='-w -i' common quiet>", &d, &st), 0);
  EXPECT_EQ(d.compare, 1);
  EXPECT_EQ(d.start_common, 1);
  EXPECT_EQ(d.quiet, 1);
  EXPECT_EQ(d.test, 0);
  EXPECT_STREQ(d.compare_options, "-w -i");
  EXPECT_EQ(st.count, 3u);
}

TEST(Directives, LinesThatAreNoDirective) {
  for (const char* line : {"plain text", "<no closing", "<x>", "< >", ""}) {
    dl::Status st(0);
    dl_directive d;
    std::memset(&d, 0x7f, sizeof d);
    EXPECT_EQ(dl_parse_directive(line, &d, &st), 0) << line;
    EXPECT_EQ(st.count, 0u) << line;
    EXPECT_EQ(d.suspend, 0) << line;
    EXPECT_EQ(d.test_name[0], '\0') << line;
  }
}

TEST(Directives, Failures) {
  const std::string section255 = "<SECTION=" + repeat('s', 255) + ">";
  const std::string section256 = "<SECTION=" + repeat('s', 256) + ">";
  const std::string test66 = "<TEST=" + repeat('t', 66) + ">";
  const std::string compare257 = "<COMPARE=" + repeat('c', 257) + ">";
  const struct {
    std::string line;
    int rc;
    const char* buffer;  // nullptr: not checked
  } cases[] = {
      {"<RECOVER>", DL_PRED_ERROR, "RECOVER w/o SECTION or TEST"},
      {"<SECTION=a TEST=b>", DL_PRED_ERROR, nullptr},  // one option per group
      {"<BOGUS>", DL_PRED_ERROR, nullptr},
      {"<TEST>", DL_PRED_ERROR, nullptr},  // value required
      {section255, 0, nullptr},
      {section256, DL_OPT_BAD_SYNTAX, nullptr},
      {test66, DL_OPT_BAD_SYNTAX, nullptr},
      {compare257, DL_OPT_BAD_SYNTAX, nullptr},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    dl_directive d;
    EXPECT_EQ(dl_parse_directive(c.line.c_str(), &d, &st), c.rc) << c.line;
    EXPECT_EQ(st.error, c.rc) << c.line;
    if (c.buffer) {
      EXPECT_STREQ(st.buffer, c.buffer);
    }
    if (c.rc == DL_PRED_ERROR && !c.buffer) {
      EXPECT_NE(st.info, 0) << c.line;
    }
    if (c.rc == DL_OPT_BAD_SYNTAX) {
      EXPECT_TRUE(std::strlen(st.msgs[0]) > 0) << c.line;
    }
  }
}

TEST(Directives, SectionValueOf255Fits) {
  dl::Status st(0);
  dl_directive d;
  std::string line = "<SECTION=" + repeat('s', 255) + ">";
  ASSERT_EQ(dl_parse_directive(line.c_str(), &d, &st), 0);
  EXPECT_EQ(std::strlen(d.section_name), 255u);
  line = "<TEST=" + repeat('t', 65) + ">";
  ASSERT_EQ(dl_parse_directive(line.c_str(), &d, &st), 0);
  EXPECT_EQ(std::strlen(d.test_name), 65u);
}

}  // namespace
