// Option strings: parsing, validation against tables, splitting over
// several tables, printing, single-word edits and command lines.

#include "dloption.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Read-only templates, copied before every validation.
const dl_options_t kTemplateA[] = {
    {0, "TEMPFILE", 4, 0, 2, nullptr, 0},         {0, "ENCIPHER", 0, 0, 0, nullptr, 0},
    {0, "RECSIZE", 0, 0, 1, nullptr, 0},          {0, "SINGLEDBCONNECT", 0, 0, 3, nullptr, 0},
    {2, "REC_IO", 0, 0, 0, nullptr, 0},           {2, "BLOCK_IO", 5, 0, 0, nullptr, 0},
    {0, "$INTERNAL", 0, 0, 2, nullptr, 0},
};
const dl_options_t kTemplateB[] = {
    {0, "FILE", 0, 1, 1, nullptr, 0},
    {1, "INITIAL_HEAP", 0, 2, 0, nullptr, 0},
    {1, "BASELINE_HEAP", 0, 0, 0, nullptr, 0},
    {1, "CURRENT_HEAP", 0, 0, 0, nullptr, 0},
};
const dl_options_t kTemplateY[] = {
    {0, "LIMIT", 0, 0, 1, nullptr, 0},
    {0, "ENCIPHER", 0, 0, 0, nullptr, 0},
};

template <size_t N>
std::vector<dl_options_t> copy_of(const dl_options_t (&tmpl)[N]) {
  return std::vector<dl_options_t>(tmpl, tmpl + N);
}

const dl_options_t* row(const std::vector<dl_options_t>& t, const char* name) {
  for (const auto& r : t)
    if (std::strcmp(r.option, name) == 0) return &r;
  return nullptr;
}

std::string many_words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "W" + std::to_string(i) + " ";
  return s;
}

// ---------------------------------------------------------------- parsing

struct ParseCase {
  const char* input;
  int flags;
  int words;  // -1: failure
  std::vector<std::pair<std::string, const char*>> expect;  // value nullptr = none
};

TEST(OptionStrings, ParsesWordsValuesAndQuotes) {
  const ParseCase cases[] = {
      {"", 0, 0, {}},
      {" ,\t\r\n,, ", 0, 0, {}},
      {"BLOCKSIZE=8192 READ_ONLY LOG='a b'", 0, 3,
       {{"BLOCKSIZE", "8192"}, {"READ_ONLY", nullptr}, {"LOG", "a b"}}},
      {"A=1,B", 0, 2, {{"A", "1"}, {"B", nullptr}}},
      {"A = 1", 0, 1, {{"A", "1"}}},
      {"A=", 0, 1, {{"A", nullptr}}},
      {"A=''", 0, 1, {{"A", ""}}},
      {"a=MiXed", 0, 1, {{"A", "MiXed"}}},
      {"a=MiXed", DL_OPT_KEEP_CASE, 1, {{"a", "MiXed"}}},
      {"'x y'=1", 0, 1, {{"X Y", "1"}}},
      {"A=\"it's\"", 0, 1, {{"A", "it's"}}},
      {"A='abc", 0, 1, {{"A", "abc"}}},
      {"A=' b,c=d'", 0, 1, {{"A", " b,c=d"}}},
      {"A=,B C", 0, 2, {{"A", nullptr}, {"C", nullptr}}},
      {"=x A", 0, 1, {{"A", nullptr}}},
      {"X:limit=5", 0, 1, {{"X:LIMIT", "5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string s = c.input;
    dl_options_buff_t words[DL_OPT_MAX_WORDS] = {};
    dl::Status st(0);
    ASSERT_EQ(dl_options_parse(&s[0], words, c.flags, &st), c.words);
    for (size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_STREQ(words[i].option, c.expect[i].first.c_str());
      if (c.expect[i].second) {
        EXPECT_STREQ(words[i].data, c.expect[i].second);
      } else {
        EXPECT_EQ(words[i].data, nullptr);
      }
    }
  }
}

TEST(OptionStrings, At127WordsTheStringIsFull) {
  std::string ok = many_words(127);
  std::string bad = many_words(128);
  dl_options_buff_t words[DL_OPT_MAX_WORDS] = {};
  dl::Status st(0);
  EXPECT_EQ(dl_options_parse(&ok[0], words, 0, &st), 127);
  EXPECT_EQ(words[127].option, nullptr);
  dl_options_buff_t words2[DL_OPT_MAX_WORDS] = {};
  EXPECT_EQ(dl_options_parse(&bad[0], words2, 0, &st), -1);
  EXPECT_EQ(st.error, DL_OPT_TOO_MANY_WORDS);
}

// ------------------------------------------------------------- validation

struct ValidateCase {
  const char* input;
  char table;         // 'A' or 'B'
  int result;         // words, or -1
  int error;
  const char* msg0;
  const char* msg1;
  const char* buffer;
};

TEST(OptionStrings, ValidationRulesByTable) {
  const std::string c128 = many_words(128);
  const ValidateCase cases[] = {
      // abbreviation: exactly the given length, or the full name
      {"temp", 'A', 1, 0, "", "", ""},
      {"TEMPFILE=x.tmp", 'A', 1, 0, "", "", ""},
      {"TEMPF", 'A', -1, DL_OPT_UNKNOWN_OPTION, "TEMPF", "", ""},
      {"TEM", 'A', -1, DL_OPT_UNKNOWN_OPTION, "TEM", "", ""},
      {"nosuch=1", 'A', -1, DL_OPT_UNKNOWN_OPTION, "NOSUCH", "", ""},
      // values
      {"RECSIZE", 'A', -1, DL_OPT_VALUE_REQUIRED, "RECSIZE", "", ""},
      {"RECSIZE=", 'A', -1, DL_OPT_VALUE_REQUIRED, "RECSIZE", "", ""},
      {"RECSIZE=''", 'A', 1, 0, "", "", ""},
      {"ENCIPHER=1", 'A', -1, DL_OPT_VALUE_NOT_ALLOWED, "ENCIPHER", "", ""},
      {"ENCIPHER=''", 'A', -1, DL_OPT_VALUE_NOT_ALLOWED, "ENCIPHER", "", ""},
      {"SINGLEDBCONNECT", 'A', -1, DL_OPT_REFUSED, "SINGLEDBCONNECT", "", ""},
      // groups
      {"REC_IO BLOCK", 'A', -1, DL_OPT_GROUP_CONFLICT, "BLOCK", "REC_IO", ""},
      {"BLOCK_IO rec_io", 'A', -1, DL_OPT_GROUP_CONFLICT, "REC_IO", "BLOCK_IO", ""},
      {"REC_IO REC_IO", 'A', 2, 0, "", "", ""},
      // syntax and limits come before any word
      {"A=1=2", 'A', -1, DL_OPT_BAD_SYNTAX, "A", "=", ""},
      {c128.c_str(), 'A', -1, DL_OPT_TOO_MANY_WORDS, "", "", ""},
      // the first failing word in string order decides
      {"TEMP NOSUCH RECSIZE", 'A', -1, DL_OPT_UNKNOWN_OPTION, "NOSUCH", "", ""},
      {"RECSIZE NOSUCH", 'A', -1, DL_OPT_VALUE_REQUIRED, "RECSIZE", "", ""},
      // required rows and groups, in table order
      {"", 'B', -1, DL_OPT_REQUIRED_MISSING, "FILE", "", ""},
      {" , ", 'B', -1, DL_OPT_REQUIRED_MISSING, "FILE", "", ""},
      {"CURRENT_HEAP", 'B', -1, DL_OPT_REQUIRED_MISSING, "FILE", "", ""},
      {"FILE=x", 'B', -1, DL_OPT_GROUP_MISSING, "", "", "INITIAL_HEAP"},
      {"FILE=x CURRENT_HEAP", 'B', 2, 0, "", "", ""},
      {"FILE=x INITIAL_HEAP CURRENT_HEAP", 'B', -1, DL_OPT_GROUP_CONFLICT, "CURRENT_HEAP",
       "INITIAL_HEAP", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input).substr(0, 60));
    auto table = c.table == 'A' ? copy_of(kTemplateA) : copy_of(kTemplateB);
    std::string s = c.input;
    dl::Status st(0);
    EXPECT_EQ(dl_process_options(&s[0], table.data(), static_cast<int>(table.size()), &st),
              c.result);
    EXPECT_EQ(st.error, c.error);
    EXPECT_STREQ(st.msgs[0], c.msg0);
    EXPECT_STREQ(st.msgs[1], c.msg1);
    EXPECT_STREQ(st.buffer, c.buffer);
    if (c.error) {
      EXPECT_NE(st.location[0], '\0');
      EXPECT_NE(st.pid, 0);
    }
  }
}

TEST(OptionStrings, AbbreviationShorterThanMinimumIsUnknown) {
  auto t = copy_of(kTemplateA);
  std::string s = "TEM";
  dl::Status st(0);
  EXPECT_EQ(dl_check_options(&s[0], t.data(), static_cast<int>(t.size()), &st, 1), -1);
  EXPECT_EQ(st.error, DL_OPT_UNKNOWN_OPTION);
  EXPECT_EQ(row(t, "TEMPFILE")->state, 0);
}

TEST(OptionStrings, RowsRecordPositionAndValue) {
  auto t = copy_of(kTemplateA);
  std::string s = "recsize=80 TEMP BLOCK_IO temp='/tmp/a b'";
  dl::Status st(0);
  ASSERT_EQ(dl_process_options(&s[0], t.data(), static_cast<int>(t.size()), &st), 4);
  EXPECT_EQ(row(t, "RECSIZE")->state, 1);
  EXPECT_STREQ(row(t, "RECSIZE")->data, "80");
  EXPECT_EQ(row(t, "TEMPFILE")->state, 4);  // the later of the two words
  EXPECT_STREQ(row(t, "TEMPFILE")->data, "/tmp/a b");
  EXPECT_EQ(row(t, "BLOCK_IO")->state, 3);
  EXPECT_EQ(row(t, "ENCIPHER")->state, 0);
  EXPECT_EQ(row(t, "ENCIPHER")->data, nullptr);
}

TEST(OptionStrings, ValidationNeverClearsRowsSoTemplatesMustBeCopied) {
  auto t = copy_of(kTemplateA);
  std::string first = "REC_IO";
  std::string second = "BLOCK_IO";
  dl::Status st(0);
  ASSERT_EQ(dl_process_options(&first[0], t.data(), static_cast<int>(t.size()), &st), 1);
  // Reusing the table keeps REC_IO given: the second call sees a conflict.
  EXPECT_EQ(dl_process_options(&second[0], t.data(), static_cast<int>(t.size()), &st), -1);
  EXPECT_EQ(st.error, DL_OPT_GROUP_CONFLICT);
  // A fresh copy of the template does not.
  auto fresh = copy_of(kTemplateA);
  second = "BLOCK_IO";
  EXPECT_EQ(dl_process_options(&second[0], fresh.data(), static_cast<int>(fresh.size()), &st), 1);
  EXPECT_EQ(kTemplateA[4].state, 0);
}

TEST(OptionStrings, CheckOptionsFlagDecidesOnUnknownWords) {
  auto t = copy_of(kTemplateA);
  std::string s = "NOSUCH TEMP";
  dl::Status st(0);
  EXPECT_EQ(dl_check_options(&s[0], t.data(), static_cast<int>(t.size()), &st, 0), 2);
  EXPECT_EQ(row(t, "TEMPFILE")->state, 2);
  auto t2 = copy_of(kTemplateA);
  s = "NOSUCH TEMP";
  EXPECT_EQ(dl_check_options(&s[0], t2.data(), static_cast<int>(t2.size()), &st, 1), -1);
  EXPECT_EQ(st.error, DL_OPT_UNKNOWN_OPTION);
}

TEST(OptionStrings, MissingArgumentsFailWithTheirNames) {
  auto t = copy_of(kTemplateA);
  dl::Status st(0);
  EXPECT_EQ(dl_process_options(nullptr, t.data(), 1, &st), -1);
  EXPECT_EQ(st.error, DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "options");
  EXPECT_STREQ(st.msgs[1], "dl_process_options");
  std::string s = "A";
  EXPECT_EQ(dl_partial_options(&s[0], nullptr, 1, &st, nullptr, 0), -1);
  EXPECT_STREQ(st.msgs[1], "dl_partial_options");
  EXPECT_EQ(dl_process_options(&s[0], t.data(), 1, nullptr), -1);
  EXPECT_EQ(dl_process_options(&s[0], t.data(), -1, &st), -1);
  EXPECT_EQ(st.error, DL_INVALID_ARGUMENT);
  // A status is cleared on entry.
  st.error = 77;
  s = "TEMP";
  EXPECT_EQ(dl_process_options(&s[0], t.data(), static_cast<int>(t.size()), &st), 1);
  EXPECT_EQ(st.error, 0);
}

// -------------------------------------------------------------- remaining

TEST(OptionStrings, PartialOptionsCollectUnknownWordsInOrder) {
  struct Case {
    const char* input;
    const char* remaining;
  } cases[] = {
      {"X='a b' TEMP", "X='a b'"},
      {"TEMP ENCIPHER", ""},
      {"x=1 TEMP y z=';' q=\"it's\" e=''", "X=1 Y Z=';' Q=\"it's\" E=''"},
      {"a;b", "'A;B'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto t = copy_of(kTemplateA);
    std::string s = c.input;
    char rest[256];
    std::memset(rest, 'x', sizeof rest);
    dl::Status st(0);
    EXPECT_GE(dl_partial_options(&s[0], t.data(), static_cast<int>(t.size()), &st, rest, 0), 0);
    EXPECT_STREQ(rest, c.remaining);
  }
}

TEST(OptionStrings, PartialOptionsStillApplyRequirements) {
  auto t = copy_of(kTemplateB);
  std::string s = "X=1 CURRENT_HEAP";
  char rest[64];
  dl::Status st(0);
  EXPECT_EQ(dl_partial_options(&s[0], t.data(), static_cast<int>(t.size()), &st, rest, 0), -1);
  EXPECT_EQ(st.error, DL_OPT_REQUIRED_MISSING);
}

TEST(OptionStrings, RemainingStringNeverOverflowsItsWorstCase) {
  // Unquoted semicolons are quoted again: a one-character word triples.
  struct Case {
    const char* input;
    const char* rest;
  } cases[] = {{";", "';'"}, {"; ; ;", "';' ';' ';'"}, {";=;", "';'=';'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string s = c.input;
    std::vector<char> rest(DL_OPT_REMAINING_SIZE(s.size()));  // exact: ASan sees any overrun
    auto t = copy_of(kTemplateA);
    dl::Status st(0);
    ASSERT_GE(dl_partial_options(&s[0], t.data(), static_cast<int>(t.size()), &st, rest.data(), 0),
              1);
    EXPECT_STREQ(rest.data(), c.rest);
  }
}

TEST(OptionStrings, SizedRemainingStringFailsWhenFull) {
  struct Case {
    size_t cap;
    const char* what;
    int needed;
  } cases[] = {{3, "option_list", 4}, {4, "option_string", 5}, {7, "option_list", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    auto t = copy_of(kTemplateA);
    std::string s = "X=1 Y=2";
    std::vector<char> rest(c.cap);
    dl::Status st(0);
    EXPECT_EQ(dl_partial_options_n(&s[0], t.data(), static_cast<int>(t.size()), &st, rest.data(),
                                   rest.size(), 0),
              -1);
    EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
    EXPECT_STREQ(st.msgs[0], c.what);
    EXPECT_EQ(st.data[0], c.needed);
    EXPECT_EQ(st.data[1], static_cast<int>(c.cap));
  }
  auto t = copy_of(kTemplateA);
  std::string s = "X=1 Y=2";
  char rest[8];
  dl::Status st(0);
  EXPECT_EQ(dl_partial_options_n(&s[0], t.data(), static_cast<int>(t.size()), &st, rest, 8, 0), 2);
  EXPECT_STREQ(rest, "X=1 Y=2");
}

TEST(OptionStrings, RemainingStringMayBeTheOptionStringItself) {
  auto t = copy_of(kTemplateA);
  char s[32] = "X=';' TEMP \"y z\"=1";
  dl::Status st(0);
  ASSERT_EQ(dl_partial_options(s, t.data(), static_cast<int>(t.size()), &st, s, 0), 3);
  EXPECT_STREQ(s, "X=';' 'Y Z'=1");
  EXPECT_EQ(row(t, "TEMPFILE")->state, 2);
  // Written back over itself, a word may not outgrow the string.
  auto t2 = copy_of(kTemplateA);
  char grow[4] = "a;";
  EXPECT_EQ(dl_partial_options(grow, t2.data(), static_cast<int>(t2.size()), &st, grow, 0), -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], 5);  // 'A;' and its NUL
  EXPECT_EQ(st.data[1], 3);
}

// ------------------------------------------------------------------ split

struct SplitFixture {
  std::vector<dl_options_t> x = copy_of(kTemplateA);
  std::vector<dl_options_t> y = copy_of(kTemplateY);
  char xout[64];
  char yout[64];
  char zout[16];
  dl_multi_options_t entries[3];
  SplitFixture(int ycap = 64) {
    std::memset(xout, '#', sizeof xout);
    std::memset(yout, '#', sizeof yout);
    std::strcpy(zout, "stale");
    entries[0] = {x.data(), static_cast<int32_t>(x.size()), "X", xout, 64};
    entries[1] = {y.data(), static_cast<int32_t>(y.size()), "Y", yout, ycap};
    entries[2] = {nullptr, 0, "Z0", zout, 16};
  }
};

TEST(OptionStrings, SplitRoutesWordsByTableAndPrefix) {
  struct Case {
    const char* input;
    int flag;
    bool partial;
    int result;
    int error;
    const char* xout;
    const char* yout;
    const char* rest;
  } cases[] = {
      {"LIMIT=5", 0, false, 1, 0, "", "LIMIT=5", ""},
      {"ENCIPHER", 0, false, 1, 0, "ENCIPHER", "ENCIPHER", ""},
      {"y:limit=5", 0, false, 1, 0, "", "LIMIT=5", ""},
      {"y:limit=5", DL_OPT_PRINT_PREFIX, true, 1, 0, "", "Y:LIMIT=5", ""},
      {"'Y :  limit'=5", 0, false, 1, 0, "", "LIMIT=5", ""},
      {"Y:NOSUCH TEMP", 0, false, 2, 0, "TEMPFILE", "NOSUCH", ""},
      {"Z:LIMIT=5", 0, false, -1, DL_OPT_UNKNOWN_OPTION, "", "", ""},
      {"Z:LIMIT=5 FOO='a b' LIMIT=1", 0, true, 3, 0, "", "LIMIT=1", "Z:LIMIT=5 FOO='a b'"},
      {"Y:LIMIT", 0, false, -1, DL_OPT_VALUE_REQUIRED, "", "", ""},
      {"REC_IO X:BLOCK_IO", 0, false, -1, DL_OPT_GROUP_CONFLICT, "REC_IO", "", ""},
      {"RECSIZE", 0, false, -1, DL_OPT_VALUE_REQUIRED, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    SplitFixture f;
    std::string s = c.input;
    char rest[64];
    dl::Status st(0);
    int n = c.partial ? dl_split_partial_options(&s[0], f.entries, 3, &st, rest, c.flag)
                      : dl_split_options(&s[0], f.entries, 3, &st);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(st.error, c.error);
    if (c.error == DL_OPT_UNKNOWN_OPTION) {
      EXPECT_STREQ(st.msgs[0], "Z:LIMIT");
    }
    if (c.error) continue;
    EXPECT_STREQ(f.zout, "");
    EXPECT_STREQ(f.xout, c.xout);
    EXPECT_STREQ(f.yout, c.yout);
    if (c.partial) {
      EXPECT_STREQ(rest, c.rest);
    }
  }
}

TEST(OptionStrings, SplitOutputThatIsFullFails) {
  SplitFixture f(8);
  std::string s = "LIMIT=12345 Y:ENCIPHER";
  dl::Status st(0);
  EXPECT_EQ(dl_split_options(&s[0], f.entries, 3, &st), -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_STREQ(st.msgs[0], "option_list");
  EXPECT_EQ(st.data[0], 12);
  EXPECT_EQ(st.data[1], 8);
}

// --------------------------------------------------------------- printing

TEST(OptionStrings, QuotingRuleByTable) {
  struct Case {
    const char* text;
    const char* quote;
  } cases[] = {
      {"abc", ""},     {"", "'"},          {"a b", "'"},         {"a;b", "'"},
      {"a,b", "'"},    {"a=b", "'"},       {"it's", "\""},       {"say \"hi\"", "'"},
      {"a\tb", "'"},   {"a\r\nb", "'"},    {"'\"", "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(dl_options_quote(c.text), c.quote);
  }
}

TEST(OptionStrings, PrintedWordsReadBackUnchanged) {
  const char* values[] = {"plain", "a b", "a,b", "a;b", "a=b", "it's", "say \"hi\"", "",
                          "tab\there", "line\nend"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    dl_options_t r = {0, "LOG", 0, 0, 2, const_cast<char*>(v), 0};
    char text[64] = "";
    ASSERT_GT(dl_append_option(text, sizeof text, &r), 0);
    dl_options_buff_t words[DL_OPT_MAX_WORDS] = {};
    dl::Status st(0);
    ASSERT_EQ(dl_options_parse(text, words, 0, &st), 1);
    EXPECT_STREQ(words[0].option, "LOG");
    EXPECT_STREQ(words[0].data, v);
  }
}

TEST(OptionStrings, PrintWritesGivenRowsQuotedInTableOrder) {
  auto t = copy_of(kTemplateA);
  std::string s = "$internal=x ENCIPHER temp='a,b' recsize=\"it's\"";
  dl::Status st(0);
  ASSERT_EQ(dl_process_options(&s[0], t.data(), static_cast<int>(t.size()), &st), 4);
  char out[128];
  EXPECT_EQ(dl_print_options(out, sizeof out, t.data(), static_cast<int>(t.size()), 0, &st), 50);
  EXPECT_STREQ(out, "TEMPFILE='a,b' ENCIPHER RECSIZE=\"it's\" $INTERNAL=x");
  EXPECT_GT(dl_print_options(out, sizeof out, t.data(), static_cast<int>(t.size()),
                             DL_OPT_SKIP_INTERNAL, &st),
            0);
  EXPECT_STREQ(out, "TEMPFILE='a,b' ENCIPHER RECSIZE=\"it's\"");
  EXPECT_EQ(dl_print_options(out, sizeof out, t.data(), 0, 0, &st), 0);
  EXPECT_STREQ(out, "");
  // Exactly the length plus its NUL fits; one byte less does not.
  char exact[22];
  auto t2 = copy_of(kTemplateA);
  s = "TEMP=abc ENCIPHER";
  ASSERT_EQ(dl_process_options(&s[0], t2.data(), static_cast<int>(t2.size()), &st), 2);
  EXPECT_EQ(dl_print_options(exact, 22, t2.data(), static_cast<int>(t2.size()), 0, &st), 21);
  EXPECT_EQ(dl_print_options(exact, 13, t2.data(), static_cast<int>(t2.size()), 0, &st), -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_STREQ(st.msgs[0], "option_string");
  EXPECT_EQ(st.data[0], 14);
  EXPECT_EQ(st.data[1], 13);
}

TEST(OptionStrings, SplitPrintPrefixesWordsWithFlag8) {
  auto y = copy_of(kTemplateY);
  y[0].state = 1;
  y[0].data = const_cast<char*>("5");
  char out[32];
  dl_multi_options_t e = {y.data(), 2, "Y", out, 32};
  dl::Status st(0);
  EXPECT_EQ(dl_split_print_options(&e, DL_OPT_PRINT_PREFIX, &st), 9);
  EXPECT_STREQ(out, "Y:LIMIT=5");
  EXPECT_EQ(dl_split_print_options(&e, 0, &st), 7);
  EXPECT_STREQ(out, "LIMIT=5");
}

TEST(OptionStrings, FormatNormalisesByFlags) {
  struct Case {
    const char* input;
    int flags;
    const char* output;
  } cases[] = {
      {"A=1 B A=2", DL_OPT_LAST_ONLY, "B A=2"},
      {"a=1 B A=2", DL_OPT_LAST_ONLY | DL_OPT_KEEP_CASE, "B A=2"},
      {"A=1 B A=2", 0, "A=1 B A=2"},
      {"$X A , b='x,y'", DL_OPT_SKIP_INTERNAL, "A B='x,y'"},
      {"a=Val", DL_OPT_KEEP_CASE, "a=Val"},
      {"a = Val", 0, "A=Val"},
      {"  ", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string s = c.input;
    char out[64];
    dl::Status st(0);
    EXPECT_EQ(dl_format_options(&s[0], out, sizeof out, c.flags, &st),
              static_cast<int>(std::strlen(c.output)));
    EXPECT_STREQ(out, c.output);
  }
  std::string s = "A=1=2";
  char out[8];
  dl::Status st(0);
  EXPECT_EQ(dl_format_options(&s[0], out, sizeof out, 0, &st), -1);
  EXPECT_EQ(st.error, DL_OPT_BAD_SYNTAX);
  s = "LONGNAME=1";
  EXPECT_EQ(dl_format_options(&s[0], out, sizeof out, 0, &st), -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_STREQ(st.msgs[0], "option_list");
}

// ----------------------------------------------------------- single words

TEST(OptionStrings, AppendOptionChecksRoom) {
  dl_options_t r = {0, "LOG", 0, 0, 2, const_cast<char*>("a b"), 0};
  char buf[32] = "X=1";
  EXPECT_EQ(dl_append_option(buf, 14, &r), 13);
  EXPECT_STREQ(buf, "X=1 LOG='a b'");
  std::strcpy(buf, "X=1");
  EXPECT_EQ(dl_append_option(buf, 13, &r), -1);
  EXPECT_STREQ(buf, "X=1");
  dl_options_t bare = {0, "ENCIPHER", 0, 0, 0, nullptr, 0};
  buf[0] = '\0';
  EXPECT_EQ(dl_append_option(buf, 9, &bare), 8);
  EXPECT_STREQ(buf, "ENCIPHER");
}

TEST(OptionStrings, QuoteOptionDataChecksRoom) {
  char buf[8];
  EXPECT_EQ(dl_quote_option_data(buf, sizeof buf, "a b"), 5);
  EXPECT_STREQ(buf, "'a b'");
  EXPECT_EQ(dl_quote_option_data(buf, 6, "a b"), 5);
  EXPECT_EQ(dl_quote_option_data(buf, 5, "a b"), -1);
  EXPECT_EQ(dl_quote_option_data(buf, sizeof buf, "it's"), 6);
  EXPECT_STREQ(buf, "\"it's\"");
  EXPECT_EQ(dl_quote_option_data(buf, sizeof buf, ""), 2);
  EXPECT_STREQ(buf, "''");
}

TEST(OptionStrings, ExtractAndDeleteFindWholeWords) {
  struct Case {
    const char* input;
    const char* name;
    const char* extracted;
    const char* after_delete;
  } cases[] = {
      {"A=1 B C=2", "B", "B", "A=1 C=2"},
      {"A=1 B C=2", "a", "A=1", "B C=2"},
      {"A=1 B C=2", "C", "C=2", "A=1 B"},
      {"A=1, B", "b", "B", "A=1"},
      {"NAME =value X", "name", "NAME =value", "X"},
      {"NAME = value X", "name", "NAME = value", "X"},
      {"NAME=  'a b' X", "name", "NAME=  'a b'", "X"},
      {"NAME=, X", "name", "NAME=", "X"},
      {"AB A", "A", "A", "AB"},
      {"'A B'=1 A", "A", "A", "'A B'=1"},
      {"X='a b' Y", "x", "X='a b'", "Y"},
      {"'TEMP'=x Y", "temp", "'TEMP'=x", "Y"},
      {"A,B", "A", "A", "B"},
      {"A   B", "A", "A  ", "B"},
      {"A B", "C", "", "A B"},
      {"A", "A", "A", ""},
      {"", "A", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.name);
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    int n = dl_extract_option(c.input, buf, c.name);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.extracted)));
    EXPECT_STREQ(buf, c.extracted);
    EXPECT_EQ(dl_extract_option(c.input, nullptr, c.name), n);
    std::string s = c.input;
    dl_delete_option(&s[0], c.name);
    EXPECT_STREQ(s.c_str(), c.after_delete);
  }
}

TEST(OptionStrings, CopyOptionMovesAGivenSetting) {
  char v[] = "v";
  dl_options_t old_row = {0, "OLD", 0, 0, 2, v, 3};
  dl_options_t new_row = {0, "NEW", 0, 0, 2, nullptr, 0};
  dl_copy_option(&new_row, &old_row);
  EXPECT_EQ(new_row.state, 3);
  EXPECT_EQ(new_row.data, v);
  EXPECT_EQ(old_row.state, 0);
  // A new row already given keeps its own setting.
  old_row.state = 5;
  dl_copy_option(&new_row, &old_row);
  EXPECT_EQ(new_row.state, 3);
  EXPECT_EQ(old_row.state, 5);
}

// ----------------------------------------------------------- command line

const dl_options_t kCommandTemplate[] = {
    {0, "FILE", 0, 0, 1, nullptr, 0},
    {0, "TRACE", 0, 0, 2, nullptr, 0},
    {0, "NAME", 0, 0, 1, nullptr, 0},
    {0, "LOG", 0, 0, 2, nullptr, 0},
};

struct CommandCase {
  std::vector<const char*> args;
  const char* options;
  std::vector<std::string> positional;
};

TEST(OptionStrings, CommandLineToOptionString) {
  const CommandCase cases[] = {
      {{"prog", "-file", "x.txt", "pos1", "--", "-z"}, "FILE=x.txt", {"prog", "pos1", "-z"}},
      {{"prog", "-trace", "x"}, "TRACE", {"prog", "x"}},
      {{"prog", "name=v", "-log=w"}, "name=v log=w", {"prog"}},
      {{"prog", "name", "=v"}, "name ''=v", {"prog"}},
      {{"prog", "-name=", "a b"}, "name='a b'", {"prog"}},
      {{"prog", "-name="}, "name=", {"prog"}},
      {{"prog", "-log=a b", "p"}, "log='a b'", {"prog", "p"}},
      {{"prog", "-log='a b'"}, "log='a b'", {"prog"}},
      {{"prog", "-Name", "it's"}, "NAME=\"it's\"", {"prog"}},
      {{"prog", "-trace", "=on"}, "trace ''=on", {"prog"}},
      {{"prog", "--"}, "", {"prog"}},
      {{"prog"}, "", {"prog"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    int argc = static_cast<int>(argv.size());
    std::vector<char*> new_argv(argc);
    int new_argc = 0;
    auto t = copy_of(kCommandTemplate);
    std::vector<char> opts(dl_command_line_size(argc, argv.data()));
    dl::Status st(0);
    ASSERT_EQ(dl_command_line_to_string(argc, argv.data(), &new_argc, new_argv.data(),
                                        opts.data(), t.data(), static_cast<int>(t.size()), &st),
              0);
    EXPECT_STREQ(opts.data(), c.options);
    ASSERT_EQ(new_argc, static_cast<int>(c.positional.size()));
    for (int i = 0; i < new_argc; ++i) EXPECT_STREQ(new_argv[i], c.positional[i].c_str());
  }
}

TEST(OptionStrings, ProcessCommandLineReachesTheTableAsOneWord) {
  const std::vector<std::vector<const char*>> forms = {
      {"prog", "name=v"}, {"prog", "-name=v"}, {"prog", "name", "=v"}, {"prog", "-name", "v"},
      {"prog", "-name=", "v"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f[1]);
    std::vector<char*> argv;
    for (const char* a : f) argv.push_back(const_cast<char*>(a));
    int argc = static_cast<int>(argv.size());
    std::vector<char*> new_argv(argc);
    int new_argc = 0;
    auto t = copy_of(kCommandTemplate);
    std::vector<char> opts(dl_command_line_size(argc, argv.data()));
    dl::Status st(0);
    ASSERT_EQ(dl_process_command_line(argc, argv.data(), &new_argc, new_argv.data(), opts.data(),
                                      t.data(), static_cast<int>(t.size()), &st),
              0);
    EXPECT_EQ(new_argc, 1);
    EXPECT_NE(row(t, "NAME")->state, 0);
    EXPECT_STREQ(row(t, "NAME")->data, "v");
  }
  const char* bad[] = {"prog", "-bogus"};
  std::vector<char*> new_argv(2);
  int new_argc = 0;
  auto t = copy_of(kCommandTemplate);
  char opts[64];
  dl::Status st(0);
  EXPECT_EQ(dl_process_command_line(2, const_cast<char**>(bad), &new_argc, new_argv.data(), opts,
                                    t.data(), static_cast<int>(t.size()), &st),
            -1);
  EXPECT_EQ(st.error, DL_OPT_UNKNOWN_OPTION);
  EXPECT_STREQ(st.msgs[0], "BOGUS");
}

TEST(OptionStrings, CommandLineBadArgumentsAndFullBuffer) {
  const char* args[] = {"prog", "-log=a very long value that does not fit"};
  char* argv[2] = {const_cast<char*>(args[0]), const_cast<char*>(args[1])};
  char* new_argv[2];
  int new_argc = 0;
  char opts[16];
  dl::Status st(0);
  EXPECT_EQ(dl_command_line_to_string_n(2, argv, &new_argc, new_argv, opts, sizeof opts, nullptr,
                                        0, &st),
            -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_STREQ(st.msgs[0], "option_list");
  EXPECT_EQ(st.data[1], 16);
  EXPECT_EQ(dl_command_line_to_string(2, nullptr, &new_argc, new_argv, opts, nullptr, 0, &st), -1);
  EXPECT_EQ(st.error, DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "argv");
  EXPECT_STREQ(st.msgs[1], "dl_command_line_to_string");
  EXPECT_EQ(dl_command_line_to_string(2, argv, &new_argc, nullptr, opts, nullptr, 0, &st), -1);
  EXPECT_STREQ(st.msgs[0], "new_argv");
  EXPECT_EQ(dl_command_line_to_string(2, argv, &new_argc, new_argv, opts, nullptr, 0, nullptr),
            -1);
}

// --------------------------------------------------------------- messages

TEST(OptionStrings, EveryMessageNumberHasACatalogueText) {
  std::ifstream in(std::string(VORQUAL_SOURCE_DIR) + "/config/english/messages/dloption.txt");
  ASSERT_TRUE(in.good());
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int numbers[] = {DL_OPT_TOO_MANY_WORDS,  DL_OPT_VALUE_NOT_ALLOWED, DL_OPT_UNKNOWN_OPTION,
                         DL_OPT_BAD_SYNTAX,      DL_OPT_GROUP_CONFLICT,    DL_OPT_REFUSED,
                         DL_OPT_GROUP_MISSING,   DL_OPT_VALUE_REQUIRED,    DL_OPT_REQUIRED_MISSING};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(numbers[i], 11100 + i);
    EXPECT_NE(all.find("\n" + std::to_string(numbers[i]) + "\t"), std::string::npos);
  }
}

}  // namespace
