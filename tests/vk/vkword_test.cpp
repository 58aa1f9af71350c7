// Criterion words: key forms of typed values, leading digits, wildcard
// patterns, the word grammar's codes and the checks on named files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vkcrit.h"

namespace {

std::string hex(const uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST(KeyForms, TypedValuesSortAsTheirNumbers) {
  struct Case {
    const char* text;
    int width, type, rc;
    const char* key;
  } cases[] = {
      {"5", 4, 1, 0, "80000005"},
      {"-1", 4, 1, 0, "7fffffff"},
      {"0", 2, 1, 0, "8000"},
      {"65535", 2, 2, 0, "ffff"},
      {"65536", 2, 2, -227, ""},
      {"128", 1, 1, -227, ""},
      {"300", 1, 2, -227, ""},
      {"-3", 4, 2, -228, ""},
      {"12a", 4, 1, -217, ""},
      {"1234", 2, 3, 0, "1234"},
      {"12345", 2, 3, -227, ""},
      {"-1", 2, 3, -228, ""},
      {"4294967296", 8, 2, 0, "0000000100000000"},
      {"12345678901234567890", 8, 2, -227, ""},
      {"1.5", 4, 5, 0, "bfc00000"},
      {"-1.5", 4, 5, 0, "403fffff"},
  };
  for (const auto& c : cases) {
    uint8_t out[8] = {0};
    int rc = vkc::bin_cnvt(out, c.text, c.width, c.type, static_cast<int>(std::strlen(c.text)));
    EXPECT_EQ(rc, c.rc) << c.text;
    if (rc == 0) {
      EXPECT_EQ(hex(out, c.width), c.key) << c.text;
    }
  }
}

TEST(KeyForms, LeadingDigitsAreCounted) {
  struct Case {
    const char* text;
    int len, want;
  } cases[] = {{"12A", 3, 2}, {"100", 3, 3}, {"A1", 2, 0}, {"123", 2, 2}, {"", 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(vkc::number_lgth(reinterpret_cast<const uint8_t*>(c.text), c.len), c.want) << c.text;
}

TEST(Patterns, AtMatchesAnyRunAndQuestionMarkOneCharacter) {
  struct Case {
    const char* pattern;
    const char* keyword;
    bool match;
  } cases[] = {
      {"C?T", "CAT", true},      {"C?T", "COAT", false},   {"C@T", "COAT", true},
      {"C@T", "CT", true},       {"@CAT", "SCAT", true},   {"@CAT", "CATS", false},
      {"C@T@", "CATALOG", true}, {"C@T@", "CAB", false},   {"??", "AB", true},
      {"??", "A", false},        {"A@", "A", true},
  };
  for (const auto& c : cases) {
    uint8_t kw[32];
    std::memset(kw, ' ', sizeof kw);
    std::memcpy(kw, c.keyword, std::strlen(c.keyword));
    EXPECT_EQ(vkc::pattern_match(c.pattern, kw, 32), c.match) << c.pattern << " " << c.keyword;
  }
}

vkc::Target text_target() {
  vkc::Target t;
  t.kwlgth = 32;
  t.prefix = 0x0001;
  return t;
}

TEST(WordGrammar, WordsBecomeKeysWithTheirFlags) {
  struct Case {
    const char* text;
    int rc;
    uint16_t flags;
    int length;
    size_t stop_at;  // where parsing continues
  } cases[] = {
      {"CAT,DOG", 0, 0, 3, 3},
      {"CAT@ ", 0, vkc::W_GENERIC, 3, 4},
      {"C?T+X", 0, vkc::W_PATTERN, 3, 3},
      {"\"A B, C\"", 0, 0, 6, 8},
      {"\"A B\"@", 0, vkc::W_GENERIC, 3, 6},
      {"\"A B\"X", -205, 0, 0, 0},
      {"A\"B", -219, 0, 0, 0},
      {"!", -218, 0, 0, 0},
      {"CAT!", -224, 0, 0, 0},
      {">CAT", 0, vkc::W_RANGE, 3, 4},
      {"#X", -207, 0, 0, 0},
      {".5", 0, 0, 2, 2},
      {"$@", 270, 0, 0, 0},
      {"${x}/f", -253, 0, 0, 0},
      {"${12345678901}f", -253, 0, 0, 0},
      {"$x:y", -226, 0, 0, 0},
  };
  vkc::Target t = text_target();
  for (const auto& c : cases) {
    vkc::Word w;
    size_t pos = 0;
    int rc = vkc::get_length(t, c.text, &pos, &w);
    EXPECT_EQ(rc, c.rc) << c.text;
    if (rc) continue;
    EXPECT_EQ(w.flags, c.flags) << c.text;
    EXPECT_EQ(w.length, c.length) << c.text;
    EXPECT_EQ(pos, c.stop_at) << c.text;
    EXPECT_EQ(w.key[0], 40) << c.text;
    EXPECT_EQ(w.key[1], 36) << c.text;
    EXPECT_EQ(w.key[3], 1) << c.text;
  }
}

TEST(WordGrammar, ProximityDistances) {
  vkc::Target t = text_target();
  t.proximity = true;
  struct Case {
    const char* text;
    int rc, prox;
  } cases[] = {{"/3/A", 0, 3}, {"|3|A", 0, -3}, {"//A", 0, 1}, {"/x/A", -215, 0}, {"A", 0, 0}};
  for (const auto& c : cases) {
    vkc::Word w;
    size_t pos = 0;
    EXPECT_EQ(vkc::get_length(t, c.text, &pos, &w), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(w.prox, c.prox) << c.text;
    }
  }
}

class CriteriaFiles : public dltest::TempDirTest {};

TEST_F(CriteriaFiles, OnlyPlainOwnFilesInPermittedDirectoriesOpen) {
  dltest::write_file(at("good"), "abcd");
  ASSERT_EQ(symlink(at("good").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(mkdir(at("d").c_str(), 0700), 0);
  struct Case {
    std::string name;
    int rc;
  } cases[] = {
      {at("good"), 0},
      {at("d/../good"), 270},
      {at("./good"), 0},  // "." is harmless
      {at("link"), 270},
      {at("d"), 270},
      {"/etc/passwd", 270},
      {"/etc/../tmp/x", 270},
      {"", 270},
  };
  for (const auto& c : cases) {
    int fd = -1;
    EXPECT_EQ(vkc::open_criteria_file(c.name, &fd), c.rc) << c.name;
    if (fd >= 0) {
      struct stat st;
      EXPECT_EQ(fstat(fd, &st), 0);
      EXPECT_EQ(st.st_size, 4);
      close(fd);
    } else {
      EXPECT_NE(c.rc, 0) << c.name;
    }
  }
}

}  // namespace
