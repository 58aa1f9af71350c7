// Masking of secrets: PASSWORD= and PWD= values, connection-string
// passwords, shell and option quoting, and the caller-buffer contract.

#include "dlmask.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string mask(const std::string& text) {
  char out[512];
  size_t n = dl_mask_secrets(text.data(), text.size(), out, sizeof out);
  EXPECT_LT(n, sizeof out);
  return std::string(out, n);
}

struct MaskCase {
  const char* in;
  const char* out;
};

TEST(MaskSecrets, MasksPasswordWordsAndConnectionPasswords) {
  const MaskCase cases[] = {
      {"PASSWORD=secret", "PASSWORD=********"},
      {"password=secret USER=x", "password=******** USER=x"},
      {"Pwd='a b' X", "Pwd=******** X"},
      {"PWD = \"a b\" NEXT", "PWD = ******** NEXT"},
      {"PWD=a,b NEXT", "PWD=******** NEXT"},  // a comma may belong to the password
      {"--db-password=abc", "--db-password=********"},
      {"DB_PWD=abc", "DB_PWD=********"},
      {"x.env&PASSWORD=z", "x.env&PASSWORD=********"},
      {"scott:tiger@/d/x.env", "scott:********@/d/x.env"},
      {"scott:tiger@[h:7555]/d/x.env[east]&TRACE", "scott:********@[h:7555]/d/x.env[east]&TRACE"},
      {"secret@x.env", "********@x.env"},
      {"\"scott\":\"ti ger\"@x.env", "\"scott\":********@x.env"},
      {"u:a:b@x.env", "u:a:********@x.env"},
      {"CONNECT=u:p@x PWD=q", "CONNECT=u:********@x PWD=********"},
      {"prog -v 'PASSWORD=a b' next", "prog -v 'PASSWORD=********' next"},
      {"'PASSWORD=it'\"'\"'s' next", "'PASSWORD=********' next"},
      {"'scott:ti ger@x.env'", "'scott:********@x.env'"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask(c.in), c.out) << c.in;
}

TEST(MaskSecrets, LeavesTextWithoutSecretsAlone) {
  const char* cases[] = {
      "",
      "plain words, nothing to hide",
      "[h:7555]x.env[east]&TRACE ON",
      "x.env&OPT=a@b",
      "OLDPASSWORD=x PASSWORDS=y PWDX=z",
      "PASSWORD= ",
      "PASSWORD",
      "time 12:30",
  };
  for (const char* c : cases) EXPECT_EQ(mask(c), c) << c;
}

TEST(MaskSecrets, MaskedTextStaysTheSameWhenMaskedAgain) {
  std::string once = mask("a PASSWORD='x y' u:p@e.env PWD=z");
  EXPECT_EQ(mask(once), once);
}

TEST(MaskSecrets, ZeroBytesSeparateWordsAndAreCopied) {
  const char text[] = "PWD=ab\0cd";
  char out[64];
  size_t n = dl_mask_secrets(text, sizeof text - 1, out, sizeof out);
  EXPECT_EQ(std::string(out, n), std::string("PWD=********\0cd", 15));
}

TEST(MaskSecrets, TooSmallBufferIsLeftEmptyAndTheLengthReported) {
  const char* text = "PWD=a";  // masked: "PWD=********", 12 characters
  char out[13];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(dl_mask_secrets(text, std::strlen(text), out, 12), 12u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(dl_mask_secrets(text, std::strlen(text), nullptr, 0), 12u);
  EXPECT_EQ(dl_mask_secrets(text, std::strlen(text), out, 13), 12u);
  EXPECT_STREQ(out, "PWD=********");
}

TEST(MaskText, TooSmallBufferFailsWithTheBytesNeeded) {
  dl::Status st(0);
  char out[8];
  EXPECT_EQ(dl_mask_text("PASSWORD=a", out, sizeof out, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, 18);  // 17 characters and the terminator
  EXPECT_STREQ(out, "");
  char big[32];
  EXPECT_EQ(dl_mask_text("PASSWORD=a", big, sizeof big, &st), 0);
  EXPECT_STREQ(big, "PASSWORD=********");
  EXPECT_EQ(dl_mask_text(nullptr, big, sizeof big, &st), DL_NULL_ARGUMENT);
}

}  // namespace
