#include "dlutxpand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Result {
  int rc;
  std::string text;
  dl::Status st;
};

Result expand(const std::string& in, int remote = 0, int size = 1024) {
  Result r;
  std::string buf = in;
  size_t room = static_cast<size_t>(size) > in.size() + 1 ? static_cast<size_t>(size) : in.size() + 1;
  buf.resize(room);
  r.st.init();
  r.rc = dl_translate(&buf[0], size, remote, &r.st);
  r.text = buf.c_str();
  return r;
}

std::string cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

std::string temp_path(const char* tag) {
  return std::string(testing::TempDir()) + "xpand_" + tag + "_" + std::to_string(getpid());
}

bool exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

}  // namespace

TEST(ReferenceExpansion, WouldTranslateNeedsBothBraces) {
  EXPECT_TRUE(dl_would_translate("{}"));
  EXPECT_TRUE(dl_would_translate("{$X}"));
  EXPECT_FALSE(dl_would_translate("{"));
  EXPECT_FALSE(dl_would_translate("{abc"));
  EXPECT_FALSE(dl_would_translate("x{a}"));
  EXPECT_FALSE(dl_would_translate(""));
  EXPECT_FALSE(dl_would_translate(nullptr));
}

TEST(ReferenceExpansion, TextNotWhollyInBracesIsUnchanged) {
  for (const char* text : {"plain $HOME", "{$HOME", "$HOME}", "a{$HOME}"}) {
    Result r = expand(text);
    EXPECT_EQ(r.rc, 0) << text;
    EXPECT_EQ(r.text, text);
  }
}

TEST(ReferenceExpansion, VariablesQuotesAndEscapes) {
  setenv("XP_A", "alpha", 1);
  setenv("XP_SPACE", "a $(echo no)", 1);
  unsetenv("XP_UNSET");
  std::string dir = cwd();
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"{}", ""},
      {"{$XP_A/x}", "alpha/x"},
      {"{${XP_A}x}", "alphax"},
      {"{$XP_A.b}", "alpha.b"},
      {"{$XP_UNSET}", ""},
      {"{${#XP_A}}", "5"},
      {"{${#XP_UNSET}}", "0"},
      {"{${#PWD}}", std::to_string(dir.size())},
      {"{$PWD}", dir},
      {"{$CWD/f}", dir + "/f"},
      {"{'$XP_A'}", "$XP_A"},
      {"{\"a b\"}", "a b"},
      {"{a\\$b}", "a$b"},
      {"{\"a\\$b\"}", "a\\$b"},
      {"{ab\\}", "ab"},
      {"{a\\\\b}", "a\\b"},
      {"{'a\\\\b'}", "a\\\\b"},
      {"{\"it's\"}", "it's"},
      {"{'say \"x\"'}", "say \"x\""},
      {"{a$}", "a"},
      {"{$/x}", "/x"},
      {"{$XP_SPACE}", "a $(echo no)"},  // values are not scanned again
  };
  for (const auto& c : cases) {
    Result r = expand(c.in);
    EXPECT_EQ(r.rc, 0) << c.in << ": " << r.st.what();
    EXPECT_EQ(r.text, c.out) << c.in;
  }
}

TEST(ReferenceExpansion, CommandFormsAndBuiltIns) {
  setenv("XP_WORD", "hi", 1);
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"{$(echo hi)}", "hi"},
      {"{`echo hi`}", "hi"},
      {"{<$(echo $XP_WORD)>}", "<hi>"},
      {"{$(printf \"'a\\n\\n'\")}", "a\n"},  // one final line feed is dropped
      {"{$(uc abc)}", "ABC"},
      {"{$(LC AbC)}", "abc"},
      {"{$(pid)}", std::to_string(getpid())},
      {"{$(basename /tmp/../tmp)}", "tmp"},
  };
  for (const auto& c : cases) {
    Result r = expand(c.in);
    EXPECT_EQ(r.rc, 0) << c.in << ": " << r.st.what();
    EXPECT_EQ(r.text, c.out) << c.in;
  }
  Result sys = expand("{$(SYSINFO:PID)}");
  EXPECT_EQ(sys.rc, 0) << sys.st.what();
  EXPECT_EQ(sys.text, std::to_string(getpid()));
}

TEST(ReferenceExpansion, FailingCommandFailsAndEmptiesText) {
  struct Case {
    const char* in;
    int error;
    int info;
  } cases[] = {
      {"{$(exit 3)}", DL_CHILD_EXIT_CODE, 3},
      {"{$(kill -TERM '$$')}", DL_CHILD_SIGNALLED, 15},
      {"{$(no_such_command_xp_1)}", DL_CHILD_NOT_RUNNABLE, 0},
  };
  for (const auto& c : cases) {
    Result r = expand(c.in);
    EXPECT_EQ(r.rc, c.error) << c.in;
    EXPECT_EQ(r.st.error, c.error) << c.in;
    EXPECT_EQ(r.st.info, c.info) << c.in;
    EXPECT_EQ(r.text, "") << c.in;
  }
  // The path is resolved textually: a missing folder does not matter.
  Result r = expand("{$(basename /no/such/dir/../xp)}");
  EXPECT_EQ(r.rc, 0) << r.st.what();
  EXPECT_EQ(r.text, "xp");
}

TEST(ReferenceExpansion, DoubleDollarByMode) {
  setenv("X", "ex", 1);
  Result refused = expand("{$$X}", 1);
  EXPECT_EQ(refused.rc, DL_REFERENCE_NOT_ALLOWED);
  EXPECT_EQ(refused.rc, 10072);
  EXPECT_EQ(refused.text, "");
  EXPECT_STREQ(refused.st.buffer, "{$$X}");
  EXPECT_NE(std::strstr(refused.st.location, "(dl_translate)"), nullptr) << refused.st.location;
  EXPECT_NE(std::string(refused.st.what()).find("{$$X}"), std::string::npos) << refused.st.what();
  struct Case {
    const char* in;
    int mode;
    const char* out;
  } cases[] = {
      {"{$$X}", 2, "ex"},
      {"{$${X}y}", 2, "exy"},
      {"{$$X}", 3, "{$$X}"},
      {"{$X/$$X}", 3, "{ex/$$X}"},
      {"{$$X}", 4, "{$X}"},
      {"{$$X}", 0, "ex"},  // an empty reference, then $X
  };
  for (const auto& c : cases) {
    Result r = expand(c.in, c.mode);
    EXPECT_EQ(r.rc, 0) << c.in << " mode " << c.mode << ": " << r.st.what();
    EXPECT_EQ(r.text, c.out) << c.in << " mode " << c.mode;
  }
  EXPECT_EQ(expand("{x}", 5).rc, DL_INVALID_ARGUMENT);
}

TEST(ReferenceExpansion, RestrictedModeRunsNothingAndReadsOnlyListedVariables) {
  std::string mark = temp_path("restricted");
  unlink(mark.c_str());
  setenv("VORQUAL_HOME", "/opt/vq", 1);
  std::string touch = "touch " + mark;
  const std::string refused[] = {
      "{$(echo hi)}", "{`id`}",     "{$HOME}",
      "{${HOME}}",    "{${#HOME}}", "{$(" + touch + ")}",
      "{`" + touch + "`}", "{$(pid)}", "{$$HOME}",
  };
  for (const auto& text : refused) {
    for (int mode : {0, 2, 3}) {
      if (text == "{$$HOME}" && mode != 2) continue;
      Result r = expand(text, mode | DL_TRANSLATE_RESTRICTED);
      EXPECT_EQ(r.rc, DL_REFERENCE_NOT_ALLOWED) << text << " mode " << mode;
      EXPECT_EQ(r.text, "") << text;
    }
  }
  EXPECT_FALSE(exists(mark));
  struct Case {
    const char* in;
    std::string out;
  } allowed[] = {
      {"{$VORQUAL_HOME}", "/opt/vq"},
      {"{${VORQUAL_HOME}/x}", "/opt/vq/x"},
      {"{$PWD}", cwd()},
      {"{'$(echo hi)'}", "$(echo hi)"},
      {"{plain}", "plain"},
  };
  for (const auto& c : allowed) {
    Result r = expand(c.in, 1 | DL_TRANSLATE_RESTRICTED);
    EXPECT_EQ(r.rc, 0) << c.in << ": " << r.st.what();
    EXPECT_EQ(r.text, c.out) << c.in;
  }
}

TEST(ReferenceExpansion, ResultMustFitWithTerminator) {
  Result exact = expand("{abcd}", 0, 4);
  EXPECT_EQ(exact.rc, DL_NAME_TOO_LONG);
  EXPECT_EQ(exact.st.info, 5);
  EXPECT_STREQ(exact.st.buffer, "abcd");
  EXPECT_STREQ(exact.st.msgs[0], "abcd");
  EXPECT_EQ(exact.text, "");
  Result fits = expand("{abcd}", 0, 5);
  EXPECT_EQ(fits.rc, 0);
  EXPECT_EQ(fits.text, "abcd");
  Result braced = expand("{a$$X}", 3, 5);  // {a$$X} needs 7 bytes
  EXPECT_EQ(braced.rc, DL_NAME_TOO_LONG);
  EXPECT_EQ(braced.st.info, 7);
}

TEST(ReferenceExpansion, WorkingOutputNeverOverflows) {
  std::string big(9000, 'v');
  setenv("XP_BIG", big.c_str(), 1);
  Result value = expand("{$XP_BIG}", 0, 20000);
  EXPECT_EQ(value.rc, DL_NAME_TOO_LONG);
  EXPECT_EQ(value.st.info, 9001);
  Result two = expand("{$XP_BIG$XP_BIG}", 0, 20000);
  EXPECT_EQ(two.rc, DL_NAME_TOO_LONG);
  EXPECT_EQ(two.text, "");
  // Endless output: reading stops, the child sees a closed pipe.
  Result endless = expand("{$(yes)}", 0, 20000);
  EXPECT_EQ(endless.rc, DL_NAME_TOO_LONG);
  std::string limit(DL_TRANSLATE_SIZE - 1, 'w');
  setenv("XP_LIMIT", limit.c_str(), 1);
  Result most = expand("{$XP_LIMIT}", 0, 20000);
  EXPECT_EQ(most.rc, 0);
  EXPECT_EQ(most.text.size(), limit.size());
}

TEST(ReferenceExpansion, NestedCommandsAreBounded) {
  std::string text = "{";
  for (int i = 0; i < 20; ++i) text += "$(";  // each takes the rest of the text
  text += "echo x}";
  Result r = expand(text);
  EXPECT_EQ(r.rc, DL_REFERENCE_NOT_ALLOWED);
  EXPECT_EQ(r.text, "");
}

TEST(ReferenceExpansion, TranslateCsExpandsRestrictedInModeThree) {
  setenv("VORQUAL_DATA", "/d", 1);
  char dest[64];
  const char* src = "{$VORQUAL_DATA/x$$Y}tail";
  EXPECT_EQ(dl_translate_cs(src, dest, 20, sizeof dest), 9);
  EXPECT_STREQ(dest, "{/d/x$$Y}");
  EXPECT_EQ(dl_translate_cs("{$(echo hi)}", dest, 12, sizeof dest), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(dl_translate_cs("abcdef", dest, 6, 6), 0);  // no room for the terminator
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(dl_translate_cs("abcdef", dest, 6, 7), 6);
  EXPECT_STREQ(dest, "abcdef");
}
