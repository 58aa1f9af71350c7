// Ini files: real files in a temporary folder, read through dl_ini_open and
// asked through the queries.

#include "dlini.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmem.h"

namespace {

class IniFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int h : handles_) {
      dl::Status st;
      dl_ini_close(h, &st);
    }
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  void write(const std::string& name, const std::string& text) {
    dltest::write_file(path(name), text);
  }
  // Opens a file of the folder; the handle is closed at the end of the test.
  int open(const std::string& name, const char* options = "", std::vector<const char*> inc = {}) {
    int h = dl_ini_open(path(name).c_str(), options, static_cast<int>(inc.size()),
                        inc.empty() ? nullptr : inc.data(), &st_);
    if (h > 0) handles_.push_back(h);
    return h;
  }
  int open_text(const std::string& text, const char* options = "") {
    write("t.ini", text);
    return open("t.ini", options);
  }
  std::string get(int h, const char* section, const char* entry) {
    const char* v = dl_ini_get_ptr(h, section, entry, &st_);
    return v ? v : "<null>";
  }

  dltest::TempDir dir_;
  dl::Status st_{0};
  std::vector<int> handles_;
};

std::string host_name() {
  struct utsname u;
  uname(&u);
  return u.nodename;
}

int array_count(char** arr) {
  return arr ? static_cast<int>(reinterpret_cast<uint64_t*>(arr)[-2] + 1) : 0;
}

TEST_F(IniFiles, IncludeConditionMultiLineQuotesAndWildcards) {
  write("common.ini",
        "k=ignored before any section\n"
        "[Common]\n"
        "k = v\n");
  write("main.ini",
        "; the main file\n"
        "#include \"common.ini\"\n"
        "#if HOST = '" + host_name() + "'\n"
        "[Here]\n"
        "where=here\n"
        "#else\n"
        "[Here]\n"
        "where=elsewhere\n"
        "#endif\n"
        "[Values]\n"
        "multi=a\\\n"
        "   b\n"
        "quoted=\"x y \"\n"
        "[DB_%1]\n"
        "path=/data/%1\n");
  int h = open("main.ini", "MULTI_LINE QUOTES WILDCARDS");
  ASSERT_GT(h, 0) << st_.error << " " << st_.msgs[0] << " " << st_.msgs[1];
  EXPECT_EQ(get(h, "Common", "k"), "v");
  EXPECT_EQ(dl_ini_section_entry_count(h, "Common", &st_), 1);
  EXPECT_EQ(get(h, "Here", "where"), "here");
  EXPECT_EQ(get(h, "Values", "multi"), "ab");
  EXPECT_EQ(get(h, "Values", "quoted"), "x y ");
  EXPECT_EQ(get(h, "DB_SALES", "path"), "/data/SALES");
  EXPECT_EQ(dl_ini_section_count(h, &st_), 4);
  char name[256];
  EXPECT_EQ(dl_ini_filename(h, name, &st_), 0);
  EXPECT_EQ(std::string(name), path("main.ini"));
}

TEST_F(IniFiles, ConditionOnOtherHostKeepsOtherBranch) {
  int h = open_text(
      "#if HOST = 'no-such-host' OR OS = 'NoSuchOS'\n"
      "#include \"never.ini\"\n"
      "[S]\nk=1\n"
      "#elif ENDIAN = 'LITTLE'\n"
      "[S]\nk=2\n"
      "#else\n"
      "[S]\nk=3\n"
      "#endif\n");
  ASSERT_GT(h, 0) << st_.error << " " << st_.buffer;
  EXPECT_EQ(get(h, "S", "k"), "2");
}

TEST_F(IniFiles, BranchOpenedInOneFileClosesInAnother) {
  write("inc.ini", "#else\n[S]\nk=else\n");
  int h = open_text("#include \"inc.ini\"\n#endif\n");
  EXPECT_EQ(h, -1);
  EXPECT_EQ(st_.error, DL_PRED_ERROR);
  EXPECT_STREQ(st_.buffer, "missing IF");
  write("open.ini", "#if ENDIAN = 'BIG'\n");
  write("close.ini", "#include \"open.ini\"\n[S]\nk=if\n#else\n[S]\nk=else\n#endif\n");
  h = open("close.ini");
  ASSERT_GT(h, 0) << st_.buffer;
  EXPECT_EQ(get(h, "S", "k"), "else");
}

TEST_F(IniFiles, IncludeLoopThroughAnotherFileFails) {
  write("a.ini", "; a\n#include \"b.ini\"\n[A]\nx=1\n");
  write("b.ini", "#include \"a.ini\"\n");
  EXPECT_EQ(open("a.ini"), -1);
  EXPECT_EQ(st_.error, DL_INI_SYNTAX);
  EXPECT_STREQ(st_.msgs[1], "recursion");
  EXPECT_EQ(st_.data[0], 2);  // the line of a.ini that includes b.ini
  std::string m0 = st_.msgs[0];
  EXPECT_EQ(m0.substr(m0.size() - 5), "a.ini");
  write("self.ini", "#include \"self.ini\"\n");
  EXPECT_EQ(open("self.ini"), -1);
  EXPECT_STREQ(st_.msgs[1], "recursion");
}

TEST_F(IniFiles, SameFileIncludedTwiceInSequenceIsNoLoop) {
  write("one.ini", "[One]\n");
  write("two.ini", "#include \"one.ini\"\n#include \"one.ini\"\n");
  EXPECT_EQ(open("two.ini"), -1);
  EXPECT_EQ(st_.error, DL_INI_DUP_SECTION);  // a repeat, not a loop
  EXPECT_GT(open("two.ini", "OVERRIDE"), 0);
}

TEST_F(IniFiles, AngleIncludeSearchesIncludePaths) {
  dltest::TempDir other;
  dltest::write_file(other.path() + "/lib.ini", "[Lib]\nk=lib\n");
  write("m.ini", "#include <lib.ini>\n");
  int h = open("m.ini", "", {"/nonexistent-dir", other.path().c_str()});
  ASSERT_GT(h, 0) << st_.error << " " << st_.buffer;
  EXPECT_EQ(get(h, "Lib", "k"), "lib");
  // Without include paths the folder of the including file is searched.
  EXPECT_EQ(open("m.ini"), -1);
  EXPECT_NE(st_.error, 0);
}

TEST_F(IniFiles, MainFileFoundThroughIncludePaths) {
  write("found.ini", "[F]\nk=1\n");
  std::string d = dir_.path();
  int h = dl_ini_open("found.ini", "", 1, std::vector<const char*>{d.c_str()}.data(), &st_);
  ASSERT_GT(h, 0) << st_.error << " " << st_.buffer;
  handles_.push_back(h);
  EXPECT_EQ(get(h, "F", "k"), "1");
  EXPECT_EQ(dl_ini_open("no-such-file.ini", "", 0, nullptr, &st_), -1);
  EXPECT_NE(st_.error, 0);
}

TEST_F(IniFiles, SyntaxErrors) {
  const struct {
    const char* text;
    const char* options;
    int error;
    const char* detail;  // msgs[1], or buffer for conditional directives
    int line;
  } cases[] = {
      {"[a", "", DL_INI_SYNTAX, "missing closing ]", 1},
      {"[s]\nKEY\n", "", DL_INI_SYNTAX, "missing =", 2},
      {"[s]\nk=\"abc\n", "QUOTES", DL_INI_SYNTAX, "missing closing \"", 2},
      {"[s]\nk=\"\n", "QUOTES", DL_INI_SYNTAX, "missing closing \"", 2},
      {"[s]\nk=\"a\\\nb\n", "QUOTES MULTI_LINE", DL_INI_SYNTAX, "missing closing \"", 3},
      {"[s]\nK=a\\\n", "MULTI_LINE", DL_INI_SYNTAX, "\\ at end of file", 2},
      {"[s]\nK=a\\\n; only a comment\n\n", "MULTI_LINE", DL_INI_SYNTAX, "\\ at end of file", 4},
      {"[s]\n#include \"x.ini\"\n", "", DL_INI_SYNTAX, "#include after section", 2},
      {"#include \"x.ini\n", "", DL_INI_SYNTAX, "missing closing \"", 1},
      {"#include <x.ini\n", "", DL_INI_SYNTAX, "missing closing >", 1},
      {"[s]\n[t]\n[s]\n", "", DL_INI_DUP_SECTION, "s", 3},
      {"[s]\nk=1\nK=2\n", "", DL_INI_DUP_ENTRY, "K", 3},
      {"[s]\nk=1\nk=2\n", "OVERRIDE", DL_INI_DUP_ENTRY, "k", 3},
      {"[s]\n[S]\n", "", DL_INI_DUP_SECTION, "S", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_text(c.text, c.options), -1) << c.text;
    EXPECT_EQ(st_.error, c.error) << c.text;
    EXPECT_STREQ(st_.msgs[1], c.detail) << c.text;
    EXPECT_EQ(st_.data[0], c.line) << c.text;
    EXPECT_STREQ(st_.msgs[0], path("t.ini").size() < 32 ? path("t.ini").c_str() : st_.msgs[0]);
  }
}

TEST_F(IniFiles, ConditionalDirectiveErrors) {
  const struct {
    const char* text;
    int error;
    const char* buffer;
  } cases[] = {
      {"#if\n", DL_PRED_ERROR, "IF/ELIF without data"},
      {"#if ENDIAN = 'LITTLE'\n[s]\n", DL_PRED_ERROR, "missing ENDIF"},
      {"#endif\n", DL_PRED_ERROR, "missing IF"},
      {"#if NOSUCHNAME = 1\n#endif\n", DL_PRED_ERROR, "NOSUCHNAME"},
      {"#pragma once\n", DL_PRED_ERROR, "pragma once"},
      {"#include\n", DL_PRED_ERROR, "include"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_text(c.text), -1) << c.text;
    EXPECT_EQ(st_.error, c.error) << c.text;
    EXPECT_STREQ(st_.buffer, c.buffer) << c.text;
  }
  // Ini files are installation-owned: a reference in braces in a condition
  // expands in full.
  setenv("VQ_INI_COND", "yes", 1);
  EXPECT_GT(open_text("#if \"{$VQ_INI_COND}\" = 'yes'\n[s]\n#endif\n"), 0);
}

TEST_F(IniFiles, BadOptions) {
  write("o.ini", "[s]\n");
  EXPECT_EQ(open("o.ini", "QUOTES=1"), -1);
  EXPECT_EQ(st_.error, DL_OPT_VALUE_NOT_ALLOWED);
  EXPECT_EQ(open("o.ini", "BOGUS"), -1);
  EXPECT_EQ(st_.error, DL_OPT_UNKNOWN_OPTION);
  EXPECT_GT(open("o.ini", "case_sensitive, LINE_COMMENTS"), 0);
  EXPECT_EQ(dl_ini_open(std::string(300, 'x').c_str(), "", 0, nullptr, &st_), -1);
  EXPECT_EQ(st_.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_STREQ(st_.msgs[0], "filename");
}

TEST_F(IniFiles, LineForms) {
  int h = open_text(
      "  ; comment\n"
      "ignored=before first section\n"
      "[a]x\n"
      "KEY = value  \n"
      "EMPTY=\n"
      "=v\n"
      "q=\"in quotes\"\n"
      "back=a\\\n"
      "  eq = a=b  \r\n"
      "[ b ]\n"
      "k=1\n");
  ASSERT_GT(h, 0) << st_.error << " " << st_.msgs[1];
  EXPECT_EQ(get(h, "a", "KEY"), "value");
  EXPECT_EQ(get(h, "a", "key"), "value");
  EXPECT_EQ(get(h, "a", "EMPTY"), "");
  EXPECT_EQ(get(h, "a", ""), "v");
  EXPECT_EQ(get(h, "a", "q"), "\"in quotes\"");
  EXPECT_EQ(get(h, "a", "back"), "a\\");
  EXPECT_EQ(get(h, "a", "eq"), "a=b");
  EXPECT_EQ(get(h, " b ", "k"), "1");
  EXPECT_EQ(dl_ini_section_exists(h, "b", &st_), 0);
  EXPECT_EQ(dl_ini_section_exists(h, "A", &st_), 1);
  EXPECT_EQ(dl_ini_section_exists(h, "x", &st_), 0);
  const char* entries[8];
  ASSERT_EQ(dl_ini_section_entry_count(h, "a", &st_), 6);
  ASSERT_EQ(dl_ini_section_entries(h, "a", entries, &st_), 0);
  EXPECT_STREQ(entries[0], "KEY");
  EXPECT_STREQ(entries[5], "eq");
}

TEST_F(IniFiles, ContinuationLines) {
  int h = open_text(
      "[s]\n"
      "k=a\\\n"
      "; skipped\n"
      "\n"
      "   b\\\n"
      "#x\\\n"
      "[y]\n"
      "after=1\n"
      "q=\"one \\\n"
      "two\"\n",
      "MULTI_LINE QUOTES");
  ASSERT_GT(h, 0) << st_.error << " " << st_.msgs[1];
  EXPECT_EQ(get(h, "s", "k"), "ab#x[y]");
  EXPECT_EQ(get(h, "s", "after"), "1");
  EXPECT_EQ(get(h, "s", "q"), "one two");
  EXPECT_EQ(dl_ini_section_count(h, &st_), 1);
}

TEST_F(IniFiles, LongValuesGrowTheTextBuffer) {
  std::string text = "[s]\n";
  for (int i = 0; i < 100; ++i) text += "k" + std::to_string(i) + "=" + std::string(900, 'a' + i % 26) + "\n";
  int h = open_text(text);
  ASSERT_GT(h, 0);
  EXPECT_EQ(get(h, "s", "k0"), std::string(900, 'a'));
  EXPECT_EQ(get(h, "s", "k99"), std::string(900, 'a' + 99 % 26));
  // A physical line longer than 1024 characters reaches the reader in pieces.
  int h2 = open_text("[s]\nlong=" + std::string(1100, 'x') + "\n");
  EXPECT_EQ(h2, -1);
  EXPECT_STREQ(st_.msgs[1], "missing =");
}

TEST_F(IniFiles, OverrideAndCase) {
  int h = open_text("[s]\nk=first\n[S]\nj=second\n", "OVERRIDE");
  ASSERT_GT(h, 0);
  EXPECT_EQ(dl_ini_section_count(h, &st_), 2);
  EXPECT_EQ(get(h, "s", "k"), "first");
  const char* sections[2];
  ASSERT_EQ(dl_ini_sections(h, sections, &st_), 0);
  EXPECT_STREQ(sections[1], "S");
  int c = open_text("[s]\nKey=1\nKEY=2\n[S]\nKey=3\n", "CASE_SENSITIVE");
  ASSERT_GT(c, 0);
  EXPECT_EQ(get(c, "s", "KEY"), "2");
  EXPECT_EQ(get(c, "S", "Key"), "3");
  EXPECT_EQ(dl_ini_get_ptr(c, "s", "key", &st_), nullptr);
  EXPECT_EQ(st_.error, DL_INI_NO_ENTRY);
}

TEST_F(IniFiles, HandlesAreCheckedAndReused) {
  write("h.ini", "[s]\n");
  for (int bad : {0, -1, 9999}) {
    EXPECT_EQ(dl_ini_section_count(bad, &st_), -1);
    EXPECT_EQ(st_.error, DL_INI_BAD_HANDLE);
    EXPECT_EQ(st_.data[0], bad);
  }
  int a = dl_ini_open(path("h.ini").c_str(), "", 0, nullptr, &st_);
  int b = dl_ini_open(path("h.ini").c_str(), "", 0, nullptr, &st_);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, a);
  EXPECT_EQ(dl_ini_close(a, &st_), 0);
  EXPECT_EQ(dl_ini_close(a, &st_), -1);
  EXPECT_EQ(st_.error, DL_INI_BAD_HANDLE);
  EXPECT_EQ(dl_ini_get_ptr(a, "s", "k", &st_), nullptr);
  EXPECT_EQ(st_.error, DL_INI_BAD_HANDLE);
  int c = dl_ini_open(path("h.ini").c_str(), "", 0, nullptr, &st_);
  EXPECT_EQ(c, a);
  // More handles than the first table holds.
  std::vector<int> many;
  for (int i = 0; i < 20; ++i) many.push_back(dl_ini_open(path("h.ini").c_str(), "", 0, nullptr, &st_));
  for (int h : many) EXPECT_EQ(dl_ini_close(h, &st_), 0);
  dl_ini_close(b, &st_);
  dl_ini_close(c, &st_);
}

TEST_F(IniFiles, MissingSectionAndEntry) {
  int h = open_text("[s]\nk=v\n");
  ASSERT_GT(h, 0);
  EXPECT_EQ(dl_ini_get_ptr(h, "nope", "k", &st_), nullptr);
  EXPECT_EQ(st_.error, DL_INI_NO_SECTION);
  EXPECT_STREQ(st_.msgs[1], "nope");
  EXPECT_EQ(dl_ini_get_ptr(h, "s", "nope", &st_), nullptr);
  EXPECT_EQ(st_.error, DL_INI_NO_ENTRY);
  EXPECT_STREQ(st_.msgs[1], "nope");
  EXPECT_EQ(dl_ini_section_entry_exists(h, "s", "k", &st_), 1);
  EXPECT_EQ(dl_ini_section_entry_exists(h, "s", "x", &st_), 0);
  EXPECT_EQ(dl_ini_section_entry_exists(h, "x", "k", &st_), -1);
  EXPECT_EQ(st_.error, DL_INI_NO_SECTION);
  EXPECT_EQ(dl_ini_section_entry_count(h, "x", &st_), -1);
  EXPECT_EQ(st_.error, DL_INI_NO_SECTION);
}

TEST_F(IniFiles, Getters) {
  int h = open_text("[s]\nv=abcd\nn=42\nneg=-7\nbad=4x\n"
                    "t1=on\nt2=Yes\nt3=TRUE\nt4=1\nf1=no\nf2=0\nf3=2\n");
  ASSERT_GT(h, 0);
  char buf[8] = "junk";
  EXPECT_EQ(dl_ini_get_string(h, "s", "v", 4, buf, &st_), nullptr);
  EXPECT_EQ(st_.error, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st_.info, 4);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(dl_ini_get_string(h, "s", "v", 5, buf, &st_), buf);
  EXPECT_STREQ(buf, "abcd");
  int n = 99;
  EXPECT_EQ(dl_ini_get_int(h, "s", "n", &n, &st_), &n);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(dl_ini_get_int(h, "s", "neg", &n, &st_), &n);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(dl_ini_get_int(h, "s", "bad", &n, &st_), nullptr);
  EXPECT_LT(st_.error, 0);
  EXPECT_EQ(n, 0);
  for (const char* e : {"t1", "t2", "t3", "t4"}) EXPECT_EQ(dl_ini_state(h, "s", e, &st_), 1) << e;
  for (const char* e : {"f1", "f2", "f3", "missing"}) {
    EXPECT_EQ(dl_ini_state(h, "s", e, &st_), 0) << e;
    EXPECT_EQ(st_.error, 0) << e;
  }
  EXPECT_EQ(dl_ini_state(h, "nosection", "t1", &st_), -1);
  EXPECT_EQ(st_.error, DL_INI_NO_SECTION);
  EXPECT_EQ(dl_ini_state(0, "s", "t1", &st_), -1);
  EXPECT_EQ(st_.error, DL_INI_BAD_HANDLE);
}

TEST_F(IniFiles, WildcardSections) {
  int h = open_text(
      "[%1]\npath=/any/%1\n"
      "[DB_%1]\npath=/data/%1\npct=100%% of %1 %9x\nplain=100%% %9\n"
      "[DB_SALES_%1]\n"
      "[X%1]\nv=first %1\n[%1Y]\nv=second %1\n"
      "[A%1B%2]\nv=%1|%2|%12\n",
      "WILDCARDS");
  ASSERT_GT(h, 0) << st_.error << " " << st_.msgs[1];
  EXPECT_EQ(get(h, "DB_SALES", "path"), "/data/SALES");
  EXPECT_EQ(get(h, "db_sales", "path"), "/data/sales");
  EXPECT_EQ(get(h, "DB_%1", "path"), "/data/%1");
  EXPECT_EQ(get(h, "OTHER", "path"), "/any/OTHER");
  EXPECT_EQ(get(h, "DB_SALES", "pct"), "100% of SALES 9x");
  EXPECT_EQ(get(h, "DB_SALES", "plain"), "100%% %9");
  EXPECT_EQ(get(h, "XaY", "v"), "first aY");  // equal scores: the earlier section
  EXPECT_EQ(get(h, "AxByB", "v"), "x|yB|x2");
  EXPECT_EQ(dl_ini_section_exists(h, "DB_ANY", &st_), 1);
  EXPECT_EQ(dl_ini_section_entry_count(h, "DB_ANY", &st_), 3);
  // "A%1B" does not match "AxB2"; the catch-all "%1" does.
  int ab = open_text("[A%1B]\nv=ab %1\n[%1]\nv=any\n", "WILDCARDS");
  ASSERT_GT(ab, 0);
  EXPECT_EQ(get(ab, "AxB2", "v"), "any");
  EXPECT_EQ(get(ab, "AxB", "v"), "ab x");
  // Without WILDCARDS a pattern is an ordinary name.
  int p = open_text("[DB_%1]\npath=/data/%1\n");
  ASSERT_GT(p, 0);
  EXPECT_EQ(dl_ini_get_ptr(p, "DB_SALES", "path", &st_), nullptr);
  EXPECT_EQ(st_.error, DL_INI_NO_SECTION);
}

TEST_F(IniFiles, ExactSectionAfterPatternIsNotARepeat) {
  int h = open_text("[DB_%1]\npath=/data/%1\n[DB_SALES]\npath=/sales\n", "WILDCARDS");
  ASSERT_GT(h, 0) << st_.error;
  EXPECT_EQ(get(h, "DB_SALES", "path"), "/sales");
  EXPECT_EQ(get(h, "DB_HR", "path"), "/data/HR");
}

TEST_F(IniFiles, SubstitutedValueTooLongIsRefused) {
  std::string name(250, 'n');
  int h = open_text("[%1]\nv=" + std::string(20, 'x') + "%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1%1\n",
                    "WILDCARDS");
  ASSERT_GT(h, 0);
  EXPECT_EQ(dl_ini_get_ptr(h, name.c_str(), "v", &st_), nullptr);
  EXPECT_EQ(st_.error, DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st_.info, 20 + 17 * 250 + 1);
}

TEST_F(IniFiles, ExpandFollowsSections) {
  int h = open_text(
      "[CONFIGS]\nCFG1=a,b\nCONFIGS1=x\nOTHER=skipped\n"
      "[CONFIGS x]\nCFG=c, \"d,e\" ,f(g,h)\nCONFIGS2=%1y\n"
      "[CONFIGS %1y]\nCFG=from %1\n"
      "[EMPTY]\n",
      "WILDCARDS");
  ASSERT_GT(h, 0) << st_.error;
  char** out = nullptr;
  ASSERT_EQ(dl_ini_expand(h, "CONFIGS", "CONFIGS", "CFG", "\"'({", &out, 0, &st_), 0)
      << st_.error << " " << st_.buffer;
  std::vector<std::string> got;
  for (int i = 0; i < array_count(out); ++i) got.push_back(out[i]);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "\"d,e\"", "f(g,h)", "from %1"}));
  EXPECT_EQ(dl_ini_expand(h, "EMPTY", "CONFIGS", "CFG", "", &out, 0, &st_), 0);
  EXPECT_EQ(array_count(out), 6);
  dl_mem_arrfree(DL_MEM_DATA_HANDLE, &out);
  EXPECT_EQ(dl_ini_expand(h, "NOPE", "CONFIGS", "CFG", "", &out, 0, &st_), DL_INI_NO_SECTION);
  dl_mem_arrfree(DL_MEM_DATA_HANDLE, &out);
}

TEST_F(IniFiles, ExpandMissingSectionEndsExpansion) {
  int h = open_text("[C]\nC1=a,missing\n[C a]\nX1=1\n");
  ASSERT_GT(h, 0);
  char** out = nullptr;
  EXPECT_EQ(dl_ini_expand(h, "C", "C", "X", "", &out, 0, &st_), DL_INI_NO_SECTION);
  EXPECT_STREQ(st_.msgs[1], "C missing");
  dl_mem_arrfree(DL_MEM_DATA_HANDLE, &out);
}

TEST_F(IniFiles, ExpandCycleFailsWithRecursion) {
  const char* texts[] = {
      "[CONFIGS]\nCONFIGS1=x\n[CONFIGS x]\nCONFIGS2=y\n[CONFIGS y]\nCONFIGS3=x\n",
      "[CONFIGS]\nCONFIGS1=x\n[CONFIGS x]\nCONFIGS1=x\n",
      // Through a pattern, every step names a new section.
      "[CONFIGS]\nCONFIGS1=a\n[CONFIGS %1]\nCONFIGS1=%1z\n",
  };
  for (const char* text : texts) {
    int h = open_text(text, "WILDCARDS");
    ASSERT_GT(h, 0);
    char** out = nullptr;
    EXPECT_EQ(dl_ini_expand(h, "CONFIGS", "CONFIGS", "CFG", "", &out, 0, &st_), DL_INI_SYNTAX)
        << text;
    EXPECT_STREQ(st_.msgs[1], "recursion") << text;
    dl_mem_arrfree(DL_MEM_DATA_HANDLE, &out);
  }
}

TEST_F(IniFiles, ExpandPrefixRules) {
  int h = open_text(
      "[R]\nCONF1=x\nC1=added\nOTHER=skipped\n"
      "[R2]\nCFG1=both, add longer\nC2=expand only\n"
      "[CONF x]\nC=from x\n"
      "[C expand only]\nCFG=deep\n");
  ASSERT_GT(h, 0);
  const struct {
    const char* section;
    const char* expand_prefix;
    const char* add_prefix;
    std::vector<std::string> expected;
  } cases[] = {
      // CONF1 matches both prefixes; the longer one (expand) decides.
      {"R", "CONF", "C", {"from x", "added"}},
      // CFG1 matches both; add is at least as long, so it adds.
      {"R2", "C", "CFG", {"both", "add longer", "deep"}},
      // An empty add prefix matches every name.
      {"R", "NONE", "", {"x", "added", "skipped"}},
  };
  for (const auto& c : cases) {
    char** out = nullptr;
    EXPECT_EQ(dl_ini_expand(h, c.section, c.expand_prefix, c.add_prefix, "", &out, 1, &st_), 0)
        << c.section << ": " << st_.error << " " << st_.msgs[1];
    std::vector<std::string> got;
    for (int i = 0; i < array_count(out); ++i) got.push_back(out[i]);
    EXPECT_EQ(got, c.expected) << c.section << " " << c.expand_prefix << " " << c.add_prefix;
    dl_mem_arrfree(DL_MEM_DATA_HANDLE, &out);
  }
}

TEST_F(IniFiles, OverheadHandleServesSubstitutions) {
  int h = open_text("[DB_%1]\npath=/data/%1\n", "OVERHEAD WILDCARDS");
  ASSERT_GT(h, 0) << st_.error;
  EXPECT_EQ(get(h, "DB_A", "path"), "/data/A");
  EXPECT_EQ(get(h, "DB_B", "path"), "/data/B");
}

TEST_F(IniFiles, ConcurrentSubstitutionsOnOneHandle) {
  int h = open_text("[DB_%1]\npath=/data/%1\n", "WILDCARDS");
  ASSERT_GT(h, 0);
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([h, t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        dl::Status st(0);
        std::string name = "DB_" + std::to_string(t) + "_" + std::to_string(i);
        const char* v = dl_ini_get_ptr(h, name.c_str(), "path", &st);
        if (!v || std::string(v) != "/data/" + name.substr(3)) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

TEST_F(IniFiles, FailedOpenLeavesNoHandle) {
  write("ok.ini", "[s]\n");
  write("bad.ini", "[s]\nno equals sign\n");
  int a = open("ok.ini");
  ASSERT_GT(a, 0);
  EXPECT_EQ(open("bad.ini"), -1);
  int b = open("ok.ini");
  EXPECT_EQ(b, a + 1);
}

TEST_F(IniFiles, CleanupClosesHandlesAndModuleStaysUsable) {
  write("c.ini", "[s]\nk=v\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dl::Status st(0);
    int h = dl_ini_open(path("c.ini").c_str(), "", 0, nullptr, &st);
    if (h <= 0) _exit(1);
    dl_ini_cleanup(0);
    if (dl_ini_get_ptr(h, "s", "k", &st) || st.error != DL_INI_BAD_HANDLE) _exit(2);
    int again = dl_ini_open(path("c.ini").c_str(), "", 0, nullptr, &st);
    if (again != 1) _exit(3);
    const char* v = dl_ini_get_ptr(again, "s", "k", &st);
    if (!v || std::string(v) != "v") _exit(4);
    if (dl_ini_close(again, &st) != 0) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IniFiles, EmptyAndCommentOnlyFiles) {
  EXPECT_GT(open_text(""), 0);
  EXPECT_EQ(dl_ini_section_count(handles_.back(), &st_), 0);
  EXPECT_GT(open_text("; just\n;comments\n\n"), 0);
  EXPECT_EQ(dl_ini_section_count(handles_.back(), &st_), 0);
}

TEST_F(IniFiles, DebugSwitch) {
  char settings[4];
  dl_ini_debug_config("on");
  dl_ini_debug_settings(settings);
  EXPECT_STREQ(settings, "ON");
  int h = open_text("[s]\nk=v\n");  // traces without failing
  EXPECT_GT(h, 0);
  for (const char* off : {"", "0", "off"}) {
    dl_ini_debug_config(off);
    dl_ini_debug_settings(settings);
    EXPECT_STREQ(settings, "OFF") << off;
  }
}

}  // namespace
