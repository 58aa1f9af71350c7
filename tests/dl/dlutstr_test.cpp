// String utilities and number, size and time texts.

#include "dlutstr.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Copying, trimming and simple edits.

TEST(StringCopy, StrncpyTerminatesWithinSize) {
  char to[4];
  EXPECT_EQ(dl_strncpy(to, "abcdef", sizeof to), 3);
  EXPECT_STREQ(to, "abc");
  EXPECT_EQ(dl_strncpy(to, nullptr, sizeof to), 0);
  EXPECT_STREQ(to, "");
  EXPECT_EQ(dl_strncpy(to, "xyz", 0), 0);
}

TEST(StringTrim, TrailingBlankSetRemovedAndTailZeroed) {
  char buf[10];
  std::memset(buf, 'x', sizeof buf);
  std::memcpy(buf, "ab \t", 5);
  EXPECT_EQ(dl_trim(buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "ab");
  for (size_t i = 2; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '\0') << i;

  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator
  EXPECT_EQ(dl_trim(full, sizeof full), 3);
  EXPECT_STREQ(full, "abc");

  char mixed[] = "x\n\b\r\f ";
  EXPECT_EQ(dl_trim(mixed, sizeof mixed), 1);
  char one[1] = {'q'};
  EXPECT_EQ(dl_trim(one, 1), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(dl_trim(nullptr, 5), -1);
  EXPECT_EQ(dl_trim(buf, 0), -1);
}

TEST(StringTrim, StrtrimDropsOneFinalCharacter) {
  char a[] = "path/";
  dl_strtrim(a, sizeof a, '/');
  EXPECT_STREQ(a, "path");
  char b[] = "abcd";
  dl_strtrim(b, 3, 'x');  // last byte of the 3-byte buffer becomes NUL
  EXPECT_STREQ(b, "ab");
}

TEST(StringEdit, NullTerminateStopsAtSemicolonOutsideQuotes) {
  char a[] = "a;'b;c';d";
  dl_null_terminate(a);
  EXPECT_STREQ(a, "a");
  char b[] = "'a;b';c";
  dl_null_terminate(b);
  EXPECT_STREQ(b, "'a;b'");
  char c[] = "\"x';y\";z";  // the other quote inside a run is ordinary
  dl_null_terminate(c);
  EXPECT_STREQ(c, "\"x';y\"");
}

TEST(StringEdit, NullToSpaceCoversLength) {
  char a[] = {'a', '\0', 'b', '\0', 'c'};
  dl_null_to_space(a, 4);
  EXPECT_EQ(std::string(a, 5), std::string("a b \0", 4) + "c");
}

TEST(StringEdit, StripRoutines) {
  struct {
    const char* in;
    char quote;
    const char* out;
  } quotes[] = {
      {"'abc'", 0, "abc"},   {"\"abc\"", 0, "abc"},   {"'abc'", '"', "'abc'"},
      {"'a'b'", 0, "'a'b'"}, {"''", 0, ""},           {"'", 0, "'"},
      {"'abc\"", 0, "'abc\""}, {"''x'", 0, "'x"},      {"abc", 0, "abc"},
  };
  for (const auto& t : quotes) {
    char buf[16];
    std::strcpy(buf, t.in);
    EXPECT_STREQ(dl_strip_quotes(buf, t.quote), t.out) << t.in;
  }
  struct {
    const char* in;
    char open;
    const char* out;
  } sets[] = {
      {"[x]", '[', "x"}, {"{x}", '{', "x"}, {"(x)", '(', "x"}, {"<x>", '<', "x"},
      {"|x|", '|', "x"}, {"(x", '(', "(x"}, {"(", '(', "("},   {"()", '(', ""},
  };
  for (const auto& t : sets) {
    char buf[16];
    std::strcpy(buf, t.in);
    EXPECT_STREQ(dl_strip_charset(buf, t.open), t.out) << t.in;
  }
  char p1[] = "/a/b//";
  EXPECT_STREQ(dl_strip_filedir_delimiter(p1), "/a/b");
  char p2[] = "///";
  EXPECT_STREQ(dl_strip_filedir_delimiter(p2), "/");
  char na[] = "a\xc3\xa9z";
  EXPECT_STREQ(dl_strip_non_ascii(na), "a  z");
}

TEST(StringEdit, EscapeInsertsBeforeEverySetCharacter) {
  char buf[16] = "it's \"x\"";
  errno = EINVAL;
  EXPECT_STREQ(dl_escape(buf, sizeof buf, "'\"\\", '\\'), "it\\'s \\\"x\\\"");
  EXPECT_EQ(errno, 0);
  char bs[8] = "a\\b";
  EXPECT_STREQ(dl_escape(bs, sizeof bs, "\\", '\\'), "a\\\\b");
}

TEST(StringEdit, EscapeWithoutRoomLeavesTextUnchangedAndSaysSo) {
  // Two quotes need two more bytes; only one is free.
  char buf[7] = "'ab'";
  EXPECT_STREQ(dl_escape(buf, 5 + 1, "'", '\\'), "'ab'");
  EXPECT_EQ(errno, ENOBUFS);
  EXPECT_STREQ(dl_escape(buf, 7, "'", '\\'), "\\'ab\\'");
  EXPECT_EQ(errno, 0);
}

TEST(StringEdit, AsciiDropsCarriageReturnBeforeLineFeed) {
  const char in[] = "a\r\nb\rc\r";
  char out[sizeof in];
  EXPECT_EQ(dl_ascii(out, in, 7), 6);
  EXPECT_EQ(std::string(out, 6), "a\nb\rc\r");
  EXPECT_EQ(dl_ascii(out, in, 0), 0);
  char inplace[] = "x\r\n\r\ny";
  EXPECT_EQ(dl_ascii(inplace, inplace, 6), 4);
  EXPECT_EQ(std::string(inplace, 4), "x\n\ny");
}

TEST(StringCase, UprAndLwrKeepQuotedText) {
  char a[] = "select 'abc' from t";
  dl_strupr(a);
  EXPECT_STREQ(a, "SELECT 'abc' FROM T");
  char b[] = "SELECT \"Col'X\" FROM T";
  dl_strlwr(b);
  EXPECT_STREQ(b, "select \"Col'X\" from t");
}

TEST(StringNumber, ItoaAndDigitCount) {
  char buf[12];
  EXPECT_STREQ(dl_itoa_r(-2147483647 - 1, buf), "-2147483648");
  EXPECT_STREQ(dl_itoa(42), "42");
  struct {
    int i, digits;
  } cases[] = {{0, 1}, {9, 1}, {10, 2}, {999999999, 9}, {1000000000, 10}, {2147483647, 10},
               {-5, 1}};
  for (const auto& c : cases) EXPECT_EQ(dl_num_digits(c.i), c.digits) << c.i;
}

// Searching and position tests.

TEST(StringSearch, StrnstrKeepsTheMatchWithinN) {
  const char* s = "abcabc";
  EXPECT_EQ(dl_strnstr(s, "ca", 6), s + 2);
  EXPECT_EQ(dl_strnstr(s, "ca", 3), nullptr);
  EXPECT_EQ(dl_strnstr(s, "ca", 4), s + 2);
  EXPECT_EQ(dl_strnstr(s, "", 3), s);
  EXPECT_EQ(dl_strnstr(s, "a", 0), nullptr);
  EXPECT_EQ(dl_strnstr(s, "cx", 100), nullptr);
  EXPECT_EQ(dl_strnstr(nullptr, "a", 3), nullptr);
  const char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(dl_strnstr(unterminated, "yz", 3), unterminated + 1);
}

TEST(StringSearch, QuoteCommentAndBracketPositions) {
  const char* q = "a 'b' c";
  EXPECT_EQ(dl_in_quotes(q, 3), '\'');
  EXPECT_EQ(dl_in_quotes(q, 6), 0);
  EXPECT_EQ(dl_in_quotes(q, 2), 0);   // the quote itself
  EXPECT_EQ(dl_in_quotes(q, 50), 0);  // past the end
  EXPECT_EQ(dl_in_quotes("'a\\'b' c", 4), '\'');  // escaped quote does not close
  EXPECT_EQ(dl_in_quotes("\"it's\" x", 4), '"');

  const char* c = "a /* b */ c";
  EXPECT_EQ(dl_in_sql_comment(c, 5), 1);
  EXPECT_EQ(dl_in_sql_comment(c, 10), 0);
  EXPECT_EQ(dl_in_sql_comment(c, 3), 0);  // the '*' itself
  EXPECT_EQ(dl_in_sql_comment("'/*' x", 5), 0);
  EXPECT_EQ(dl_in_sql_comment("/* it's */ x", 6), 1);
  EXPECT_EQ(dl_in_sql_comment("/* it's */ x", 11), 0);

  EXPECT_EQ(dl_in_charset("f(a)", '(', 2), 1);
  EXPECT_EQ(dl_in_charset("f(a", '(', 2), 0);
  EXPECT_EQ(dl_in_charset("f(a)", '(', 1), 0);
  EXPECT_EQ(dl_in_charset("x|a|", '|', 2), 1);
  EXPECT_EQ(dl_in_charset("f(a) b)", '(', 5), 0);
}

TEST(StringSearch, MemrchrComparesSignedBytes) {
  const char s[] = "a\xff" "ba\xff" "c";
  EXPECT_EQ(dl_memrchr(s, 'a', 6), s + 3);
  EXPECT_EQ(dl_memrchr(s, -1, 6), s + 4);
  EXPECT_EQ(dl_memrchr(s, 0xff, 6), s + 4);
  EXPECT_EQ(dl_memrchr(s, 'c', 5), nullptr);
  EXPECT_EQ(dl_memrchr(s, 'a', 0), nullptr);
}

TEST(StringMemory, ReversedOperationsRunDownwards) {
  char to[5] = "....";
  dl_rmemcpy(to + 3, "wxyz" + 3, 3);
  EXPECT_STREQ(to, ".xyz");
  dl_rmemset(to + 1, 'q', 2);
  EXPECT_STREQ(to, "qqyz");
  // Regions differing only in their first byte: that byte is compared last.
  EXPECT_EQ(dl_rmemcmp("azzz" + 3, "bzzz" + 3, 4), -1);
  EXPECT_EQ(dl_rmemcmp("bzzy" + 3, "azzz" + 3, 4), -1);  // the last byte decides first
  EXPECT_EQ(dl_rmemcmp("\x80" + 0, "a" + 0, 1), -1);      // signed bytes
  EXPECT_EQ(dl_rmemcmp("abc" + 2, "abc" + 2, 3), 0);
}

// Tokens.

TEST(StringTokens, DelimiterRunsAndQuotedDelimiters) {
  const char* list = "  a,,b 'c,d' ";
  char token[32];
  std::vector<std::string> got;
  for (int i = 0; i < 6; ++i) {
    int n = dl_strtok(&list, token, ", ");
    EXPECT_EQ(n, static_cast<int>(std::strlen(token)));
    got.push_back(token);
  }
  std::vector<std::string> want = {"", "a", "b", "'c,d'", "", ""};
  EXPECT_EQ(got, want);
  EXPECT_STREQ(list, "");

  const char* esc = "x\\'y,z' w";  // escaped quote opens nothing
  EXPECT_EQ(dl_strtok(&esc, token, ","), 4);
  EXPECT_STREQ(token, "x\\'y");
}

// Packing.

TEST(StringPack, RunsBecomeOneBlankOutsideQuotes) {
  struct {
    const char* in;
    int text;
    const char* out;
  } cases[] = {
      {"  a   b  ", 0, "a b "},
      {"x , y ?", 1, "x, y?"},
      {"a , b .", 1, "a, b."},
      {"x , y ?", 0, "x , y ?"},
      {"a   'b   c'", 0, "a 'b   c'"},
      {"a \"x\\\"  y\"  z", 0, "a \"x\\\"  y\" z"},
      {"\t\n", 0, ""},
  };
  for (const auto& t : cases) {
    char buf[64];
    std::strcpy(buf, t.in);
    EXPECT_STREQ(t.text ? dl_pack_text(buf) : dl_pack(buf), t.out) << t.in;
  }
}

TEST(StringPack, CountedPackFillsTheFreedTailWithBlanks) {
  char field[] = "a   b|";  // a 5-byte field, no terminator inside it
  dl_npack(field, 5, 0);
  EXPECT_STREQ(field, "a b  |");
}

// Shell quoting and command lines.

TEST(ShellQuote, QuotesEveryTextAndSplicesSingleQuotes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "'abc'"}, {"it's", "'it'\"'\"'s'"}, {"'x", "\"'\"'x'"},
      {"x'", "'x'\"'\""}, {"", "''"},           {"'", "\"'\""},
      {"''", "\"'\"\"'\""},
  };
  for (const auto& t : cases) {
    char out[64];
    EXPECT_EQ(dl_shell_quote(out, t.in), static_cast<int>(std::strlen(t.out))) << t.in;
    EXPECT_STREQ(out, t.out) << t.in;
  }
}

TEST(ShellQuote, UnquoteOfQuoteGivesTheTextBack) {
  const char* texts[] = {"plain", "it's", "say \"hi\"", "back\\slash", "a\\\\b", "'", "\"'\"",
                         "trail\\", "", "$x `y` *", "\\\""};
  for (const char* t : texts) {
    char q[128], u[128];
    dl_shell_quote(q, t);
    EXPECT_EQ(dl_shell_unquote(u, q), static_cast<int>(std::strlen(t))) << q;
    EXPECT_STREQ(u, t) << q;
  }
}

TEST(ShellQuote, UnquoteTable) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\'b", "a'b"},         {"a\\\"b", "a\"b"},      {"\\\\", "\\"},
      {"\\q", "q"},             {"'\\''x", "\\x"},       {"'\\\"'", "\\\""},
      {"'\\\\'", "\\\\"},       {"'\\q'", "\\q"},        {"\"\\'\"", "\\'"},
      {"\"\\\"\"", "\""},       {"\"\\\\\"", "\\"},      {"\"\\q\"", "\\q"},
      {"'\"'", "\""},           {"\"'\"", "'"},
  };
  for (const auto& t : cases) {
    char out[32];
    dl_shell_unquote(out, t.in);
    EXPECT_STREQ(out, t.out) << t.in;
  }
}

TEST(ShellCommandLine, SplitsHonouringQuotesAndEscapes) {
  char line[] = "  prog -x 'a b' \"c d\" e\\ f";
  EXPECT_EQ(dl_cmdline_to_argv(line, nullptr), 5);
  EXPECT_STREQ(line, "  prog -x 'a b' \"c d\" e\\ f");  // counting leaves it as it is
  char* argv[8];
  ASSERT_EQ(dl_cmdline_to_argv(line, argv), 5);
  const char* want[] = {"prog", "-x", "a b", "c d", "e f"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(argv[i], want[i]) << i;

  char empty[] = " \t\n ";
  EXPECT_EQ(dl_cmdline_to_argv(empty, argv), 0);
  char quoted_empty[] = "a '' b";
  ASSERT_EQ(dl_cmdline_to_argv(quoted_empty, argv), 3);
  EXPECT_STREQ(argv[1], "");
}

TEST(ShellCommandLine, ArgumentsLongerThanAKilobyteAreKept) {
  std::string arg(3000, 'y');
  std::string line = "x '" + arg + "' z";
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back('\0');
  char* argv[4];
  ASSERT_EQ(dl_cmdline_to_argv(buf.data(), argv), 3);
  EXPECT_EQ(std::string(argv[1]), arg);
  EXPECT_STREQ(argv[2], "z");
}

// Runs `printf '%s\037' <cmdline>` through /bin/sh and splits its output.
std::vector<std::string> shell_args(const std::string& cmdline) {
  std::string script = "printf '%s\\037' " + cmdline;
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\037') {
      args.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

TEST(ShellCommandLine, EveryArgumentReachesTheShellAsOneArgument) {
  std::vector<const char*> args = {"plain",    "two words", "it's",  "x'",       "'",
                                   "",         "back\\slash", "dq\"x", "$HOME",   "`id`",
                                   "a;b|c&d",  "*",         "~",     "tab\there", "new\nline",
                                   "\\'", "!x", "#c",   "<>(){}[]", "a\\\\'b'\""};
  std::vector<char> line(4096);
  int n = dl_argv_to_cmdline(line.data(), static_cast<int>(args.size()), args.data());
  EXPECT_EQ(n, static_cast<int>(std::strlen(line.data())));
  std::vector<std::string> got = shell_args(line.data());
  ASSERT_EQ(got.size(), args.size()) << line.data();
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(got[i], args[i]) << i;

  char none[4] = "xyz";
  EXPECT_EQ(dl_argv_to_cmdline(none, 0, args.data()), 0);
  EXPECT_STREQ(none, "xyz");
}

TEST(ShellCommandLine, JoinedArgumentsSplitBackWithoutBackslashQuote) {
  const char* args[] = {"a b", "it's", "say \"x\"", "c\\d", ""};
  char line[256];
  dl_argv_to_cmdline(line, 5, args);
  char* argv[8];
  ASSERT_EQ(dl_cmdline_to_argv(line, argv), 5);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(argv[i], args[i]) << i;
}

// Escape texts.

TEST(EscapeText, ReadsNamedAndOctalEscapes) {
  char out[32];
  EXPECT_EQ(dl_string_to_character("a\\tb\\n\\\\\\'", out, 32), 6);
  EXPECT_EQ(std::string(out, 6), "a\tb\n\\'");
  EXPECT_EQ(dl_string_to_character("\\a\\b\\f\\r\\v\\q", out, 32), 6);
  EXPECT_EQ(std::string(out, 6), "\a\b\f\r\vq");
  EXPECT_EQ(dl_string_to_character("\\033[", out, 32), 2);
  EXPECT_EQ(std::string(out, 2), "\033[");
  EXPECT_EQ(dl_string_to_character("\\0x", out, 32), 2);
  EXPECT_EQ(std::string(out, 2), std::string("\0x", 2));
  EXPECT_EQ(dl_string_to_character("\\0389z", out, 32), 2);  // all decimal digits consumed
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 'z');
  EXPECT_EQ(dl_string_to_character("abcdef", out, 3), 3);  // stops at length
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(dl_string_to_character("ab", out, 32), 2);
  EXPECT_EQ(out[2], '\0');  // stored, not counted
  EXPECT_EQ(dl_string_to_character("a\\", out, 32), 2);  // a final lone backslash
  EXPECT_EQ(std::string(out, 2), "a\\");
}

TEST(EscapeText, WritesEscapesThatReadBackExactly) {
  const char in[] = {1, 'A', '\xff'};
  char buf[32];
  EXPECT_STREQ(dl_character_to_string(in, 3, buf), "\\001A\\0377");
  const char named[] = {7, 8, 9, 10, 11, 12, 13, '\\', 0, '\'', 27};
  EXPECT_STREQ(dl_character_to_string(named, 11, buf), "\\a\\b\\t\\n\\v\\f\\r\\\\\\0'\\033");

  // A digit after an octal escape would be swallowed by it when read back.
  std::vector<std::string> samples = {std::string("\x01" "7", 2), std::string("\0" "5", 2),
                                      std::string("\xff" "0a9", 4), "plain 123",
                                      std::string("\0\0", 2)};
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  samples.push_back(all);
  for (const auto& s : samples) {
    std::vector<char> text(s.size() * 5 + 1);
    dl_character_to_string(s.data(), static_cast<int>(s.size()), text.data());
    std::vector<char> back(s.size() + 1);
    int n = dl_string_to_character(text.data(), back.data(), static_cast<int>(s.size()));
    EXPECT_EQ(n, static_cast<int>(s.size()));
    EXPECT_EQ(std::string(back.data(), static_cast<size_t>(n)), s) << text.data();
  }
}

TEST(HtmlText, EscapesMarkupCharactersAndGrows) {
  EXPECT_STREQ(dl_html_string("a<b & c>d"), "a&lt;b &amp; c&gt;d");
  EXPECT_STREQ(dl_html_string("\"q\""), "&quot;q&quot;");
  EXPECT_STREQ(dl_html_string(""), "");
  std::string amps(2000, '&');
  const char* r = dl_html_string(amps.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::strlen(r), 10000u);
  EXPECT_EQ(std::string(r, 10), "&amp;&amp;");
  EXPECT_STREQ(dl_html_string("x"), "x");
  EXPECT_EQ(dl_html_string(nullptr), nullptr);
}

// Word case.

TEST(WordCase, WhichCaseFollowsTheStateTable) {
  struct {
    const char* text;
    int code;
  } cases[] = {
      {"HELLO WORLD", 1}, {"hello world", 2}, {"Hello World", 3}, {"Hello world", 4},
      {"hello World", 5}, {"", 0},            {"--", 0},          {"HeLLo", 5},
      {"A", 1},           {"a-b", 2},         {"Hello World foo", 4},
  };
  for (const auto& t : cases) EXPECT_EQ(dl_which_case(t.text), t.code) << t.text;
}

TEST(WordCase, ChangeCase) {
  struct {
    const char* in;
    int code;
    int honor;
    const char* out;
  } cases[] = {
      {"JOHN'S BOOK", 3, 0, "John's Book"},
      {"o'neil", 3, 0, "O'Neil"},
      {"the 3rd-floor", 3, 0, "The 3Rd-Floor"},
      {"joe 'ab cd' x", 3, 1, "Joe 'ab cd' X"},
      {"sel 'ab' x", 1, 1, "SEL 'ab' X"},
      {"sel 'ab' x", 1, 0, "SEL 'AB' X"},
      {"SEL 'AB' X", 2, 1, "sel 'AB' x"},
      {"hELLO WORLD", 4, 0, "Hello world"},
      {"Keep", 9, 0, "Keep"},
  };
  for (const auto& t : cases) {
    char buf[64];
    std::strcpy(buf, t.in);
    EXPECT_STREQ(dl_change_case(buf, t.code, t.honor), t.out) << t.in << " " << t.code;
  }
}

// Number texts.

TEST(NumberText, GroupedIntegers) {
  char buf[DL_FMT_INT_SIZE];
  EXPECT_STREQ(dl_fmt_int(-1234567), "-1,234,567");
  EXPECT_STREQ(dl_fmt_int(999), "999");
  EXPECT_STREQ(dl_fmt_int(1000), "1,000");
  EXPECT_STREQ(dl_fmt_int_r(-2147483647 - 1, buf), "-2,147,483,648");
  EXPECT_STREQ(dl_fmt_uint(4294967295u), "4,294,967,295");
  EXPECT_STREQ(dl_fmt_uint64(18446744073709551615ull), "18,446,744,073,709,551,615");
  EXPECT_STREQ(dl_fmt_int64(INT64_MIN), "-9,223,372,036,854,775,808");
  EXPECT_STREQ(dl_fmt_off(123456), "123,456");
  EXPECT_STREQ(dl_fmt_int(-12), "-12");
}

TEST(NumberText, GroupedDoubles) {
  char buf[DL_FMT_DOUBLE_SIZE];
  EXPECT_STREQ(dl_fmt_double(1234.5, 2, buf), "1,234.50");
  EXPECT_STREQ(dl_fmt_double(1234.5, -1, buf), "1,234.5");
  EXPECT_STREQ(dl_fmt_double(3.0, -1, buf), "3");
  EXPECT_STREQ(dl_fmt_double(-1234567.125, 1, buf), "-1,234,567.1");
  EXPECT_STREQ(dl_fmt_double(0.0001, -1, buf), "0.0001");
  EXPECT_STREQ(dl_fmt_double(999.0, 0, buf), "999");
  // The largest double with the largest precision fits the documented size.
  dl_fmt_double(-1.7976931348623157e308, 1000, buf);
  EXPECT_LT(std::strlen(buf), sizeof buf);
}

TEST(NumberText, AbbreviatedCounts) {
  char buf[DL_FMT_ABBR_SIZE];
  struct {
    int64_t v;
    char level;
    int precision;
    const char* out;
  } cases[] = {
      {999, '*', 2, "999"},           {1234567, '*', 0, "1.2M"},
      {1234567, 'K', 2, "1,234.57"},  {1234567, 'Z', 1, "0.0"},
      {999999, 'K', 1, "1,000.0"},    {1500, 'F', 2, "1,500.00"},
      {-1500, 'K', 1, "-1.5"},        {12345, '*', 3, "12.3K"},
      {2500000000LL, '*', 0, "2.5B"}, {2500000000LL, 'b', 2, "2.50"},
      {-5000, '*', 2, "-5,000"},      {7, ' ', 0, "7"},
      {1999, 'k', 0, "2"},            {3000000, 'm', 0, "3"},
  };
  for (const auto& t : cases) {
    EXPECT_STREQ(dl_fmt_int64_abbr(t.v, t.level, t.precision, buf), t.out)
        << t.v << " " << t.level << " " << t.precision;
    if (t.v >= INT32_MIN && t.v <= INT32_MAX) {
      EXPECT_STREQ(dl_fmt_int_abbr(static_cast<int>(t.v), t.level, t.precision, buf), t.out);
    }
  }
  EXPECT_STREQ(dl_fmt_uint_abbr(4294967295u, '*', 1, buf), "4.3B");
  // Unscaled values stay exact beyond 2^53.
  EXPECT_STREQ(dl_fmt_uint64_abbr(18446744073709551615ull, 'F', 0, buf),
               "18,446,744,073,709,551,615");
  EXPECT_STREQ(dl_fmt_int64_abbr(INT64_MIN, 'f', 0, buf), "-9,223,372,036,854,775,808");
}

TEST(NumberText, ByteSizes) {
  struct {
    int64_t v;
    char level;
    int precision;
    const char* out;
  } cases[] = {
      {512, '*', 0, "512B"},         {1536, '*', 0, "1.5K"},
      {1048576, '*', 0, "1.0M"},     {5368709120LL, '*', 0, "5.0G"},
      {1536, 'K', 1, "1.5"},         {1536, '*', 2, "1.50K"},
      {1536, 'b', 0, "1,536"},       {3221225472LL, 'g', 1, "3.0"},
      {1048575, '*', 1, "1,024.0K"}, {100, 'X', 2, "0.00"},
      {-100, '*', 1, "-100B"},
  };
  char buf[DL_FMT_ABBR_SIZE];
  for (const auto& t : cases) {
    EXPECT_STREQ(dl_fmt_bytes_r(t.v, t.level, t.precision, buf), t.out) << t.v << t.level;
    EXPECT_STREQ(dl_fmt_bytes(t.v, t.level, t.precision), t.out);
  }
  // A huge precision cannot overrun the static buffer.
  EXPECT_LT(std::strlen(dl_fmt_bytes(INT64_MIN, 'B', 5000)), static_cast<size_t>(DL_FMT_ABBR_SIZE));
}

TEST(NumberText, ParseBytes) {
  struct {
    const char* text;
    off64_t bytes;
  } cases[] = {
      {"512", 512},           {"4K", 4096},           {"4kb", 4096},
      {"1.5mb", 1572864},     {"2G", 2147483648LL},   {"12B", 12},
      {"abc", 0},             {"", 0},                {"K", 0},
      {"1,024", 1024},        {"3000000000", 3000000000LL},
      {"8589934591G", 9223372035781033984LL},         {"9223372036854775807", INT64_MAX},
      {"-2k", -2048},         {"1e3", 1000},          {"7BB", 7},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(dl_parse_bytes(t.text), t.bytes) << t.text;
    EXPECT_EQ(errno, 0) << t.text;
  }
  EXPECT_EQ(dl_parse_bytes(nullptr), 0);
}

TEST(NumberText, ParseBytesReportsOverflowInsteadOfWrapping) {
  const char* texts[] = {"9223372036854775808", "8589934592G", "1e30", "9.3e18", "INF",
                         "-9999999999999999999"};
  for (const char* t : texts) {
    errno = 0;
    EXPECT_EQ(dl_parse_bytes(t), -1) << t;
    EXPECT_EQ(errno, ERANGE) << t;
  }
}

// Durations and fixed patterns.

TEST(DurationText, Clock) {
  char buf[64];
  EXPECT_STREQ(dl_fmt_clock(5.1234, "", buf), "5.123");
  EXPECT_STREQ(dl_fmt_clock(75.3, "elapsed", buf), "1:15.3 elapsed");
  EXPECT_STREQ(dl_fmt_clock(3725, nullptr, buf), "1:02:05");
  EXPECT_STREQ(dl_fmt_clock(0, "", buf), "0.000");
  EXPECT_STREQ(dl_fmt_clock(-2.5, "", buf), "-2.500");
}

TEST(DurationText, MicroAndMilliseconds) {
  char buf[64];
  EXPECT_STREQ(dl_fmt_usec(2345678, "", buf), "2.345678");
  EXPECT_STREQ(dl_fmt_usec(90000000, "", buf), "1:30.0");
  EXPECT_STREQ(dl_fmt_usec(3723000000LL, "x", buf), "1:02:03 x");
  EXPECT_STREQ(dl_fmt_usec(INT64_MIN, "", buf), "-2562047788:00:54");
  EXPECT_STREQ(dl_fmt_milliseconds(61250, "", buf), "1:01.3");
  EXPECT_STREQ(dl_fmt_milliseconds(1234, "", buf), "1.234");
  EXPECT_STREQ(dl_fmt_milliseconds(7200000, "ms", buf), "2:00:00 ms");
  EXPECT_STREQ(dl_fmt_milliseconds(2147483647, "", buf), "596:31:23");
}

TEST(DurationText, SecondsAndMinutes) {
  char buf[64];
  EXPECT_STREQ(dl_fmt_seconds(59.6, "", buf), "1:00");
  EXPECT_STREQ(dl_fmt_seconds(3599.6, "", buf), "1:00:00");
  EXPECT_STREQ(dl_fmt_seconds(36000, "", buf), "10:00h");
  EXPECT_STREQ(dl_fmt_seconds(35999.4, "", buf), "9:59:59");
  EXPECT_STREQ(dl_fmt_seconds(35999.6, "", buf), "10:00h");
  EXPECT_STREQ(dl_fmt_seconds(5, "left", buf), "0:05 left");
  EXPECT_STREQ(dl_fmt_minutes(5400, "", buf), "1:30");
  EXPECT_STREQ(dl_fmt_minutes(29.4, "", buf), "0:00");
}

TEST(PatternText, SsnAndPhone) {
  char buf[16];
  EXPECT_STREQ(dl_fmt_ssn(123456789, buf), "123-45-6789");
  EXPECT_STREQ(dl_fmt_ssn(12345678, buf), "012-34-5678");
  EXPECT_STREQ(dl_fmt_ssn(-5, buf), "-5");
  EXPECT_STREQ(dl_fmt_ssn(1234567890, buf), "1234567890");
  EXPECT_STREQ(dl_fmt_char_ssn("987654321xyz", buf), "987-65-4321");
  EXPECT_STREQ(dl_fmt_char_ssn("1234", buf), "1234");
  EXPECT_STREQ(dl_fmt_phone(1234567890, buf), "(123)456-7890");
  EXPECT_STREQ(dl_fmt_phone(5551234, buf), "(000)555-1234");
  EXPECT_STREQ(dl_fmt_char_phone("2125550100", buf), "(212)555-0100");
  EXPECT_STREQ(dl_fmt_char_phone("555", buf), "555");
}

}  // namespace
