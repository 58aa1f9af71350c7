// Locale-bound wrappers: set-up and clean-up in child processes (they change
// process-wide locale state), and the wrappers' own algorithms.

#include "../fixtures/dlchild.h"
#include "dllocale.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dlsignal.h"

namespace {

using dltest::in_child;

std::string ctype_name() {
  char name[256];
  EXPECT_EQ(dl_getlocale(name, sizeof name), 0);
  return name;
}

// An earlier test of this process may have started the signal service,
// which sets the locale up; its clean-up returns to the state before set-up.
void before_setup() {
  if (Dl_locale_current || Dl_locale_char_original[0]) dl_locale_cleanup(0);
}

TEST(LocaleSetup, WrappersUsePlainLibcBeforeInit) {
  in_child([] {
    before_setup();
    EXPECT_EQ(Dl_locale_current, nullptr);
    EXPECT_EQ(Dl_locale_char_original[0], '\0');
    EXPECT_TRUE(dl_locale_isdigit('7'));
    EXPECT_FALSE(dl_locale_isdigit('a'));
    EXPECT_FALSE(dl_locale_isdigit(0x663));  // not '0' to '9'
    EXPECT_EQ(dl_locale_toupper('q'), 'Q');
    EXPECT_EQ(dl_locale_stricmp("Select", "SELECT"), 0);
  });
}

TEST(LocaleSetup, NullNameFailsAndChangesNothing) {
  in_child([] {
    before_setup();
    EXPECT_EQ(dl_setlocale(nullptr), 1);
    EXPECT_EQ(Dl_locale_current, nullptr);
  });
}

TEST(LocaleSetup, UnknownNameFailsAndChangesNothing) {
  in_child([] {
    ASSERT_EQ(dl_setlocale("C"), 0);
    locale_t before = Dl_locale_current;
    std::string name = ctype_name();
    EXPECT_EQ(dl_setlocale("xx_NOWHERE.UTF-8"), 1);
    EXPECT_EQ(Dl_locale_current, before);
    EXPECT_EQ(ctype_name(), name);
    EXPECT_TRUE(dl_locale_isalpha('x'));
  });
}

TEST(LocaleSetup, StandardNameGivesAsciiClassification) {
  in_child([] {
    EXPECT_EQ(dl_setlocale("C"), 0);
    ASSERT_NE(Dl_locale_current, nullptr);
    EXPECT_EQ(ctype_name(), "C");
    EXPECT_TRUE(dl_locale_isdigit('0'));
    EXPECT_FALSE(dl_locale_isalpha(static_cast<signed char>('\xe9')));
    EXPECT_FALSE(dl_locale_isupper(static_cast<signed char>('\xc9')));
    EXPECT_EQ(dl_locale_tolower('Q'), 'q');
  });
}

TEST(LocaleSetup, EmptyNameTakesTheEnvironmentsCharacterType) {
  in_child([] {
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(dl_setlocale(""), 0);
    ASSERT_NE(Dl_locale_current, nullptr);
    EXPECT_EQ(ctype_name(), "C.UTF-8");
  });
}

TEST(LocaleSetup, CleanupPutsTheSavedLocaleBack) {
  in_child([] {
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(dl_locale_init(), 0);
    EXPECT_STREQ(Dl_locale_char_original, "C");
    EXPECT_EQ(ctype_name(), "C.UTF-8");
    ASSERT_NE(Dl_locale_current, nullptr);

    dl_locale_cleanup(0);
    EXPECT_EQ(Dl_locale_current, nullptr);
    EXPECT_EQ(Dl_locale_char_original[0], '\0');
    EXPECT_EQ(ctype_name(), "C");
    EXPECT_TRUE(dl_locale_isdigit('5'));
    EXPECT_FALSE(dl_locale_isdigit('x'));
  });
}

TEST(LocaleSetup, CleanupRestoresALongCompositeNameWhole) {
  in_child([] {
    // A modifier that no locale has falls back to the plain locale but keeps
    // its name, which makes the composite name long.
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8@a-rather-long-modifier-name"), nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    std::string before = setlocale(LC_ALL, nullptr);
    ASSERT_GT(before.size(), 255u) << before;  // longer than a 256-byte name field
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(dl_locale_init(), 0);
    EXPECT_EQ(ctype_name(), "C.UTF-8");
    dl_locale_cleanup(0);
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), before);
  });
}

TEST(LocaleSetup, CleanupForASignalNotHandledSafelyDoesNothing) {
  in_child([] {
    ASSERT_EQ(dl_locale_init(), 0);
    locale_t loc = Dl_locale_current;
    ASSERT_NE(loc, nullptr);
    dl_locale_cleanup(SIGSEGV);
    EXPECT_EQ(Dl_locale_current, loc);
    dl_locale_cleanup(DL_EXIT_UNLOAD);
    EXPECT_EQ(Dl_locale_current, nullptr);
  });
}

TEST(LocaleSetup, GetLocaleReportsRoomNeededAndLeavesBufferEmpty) {
  char small[1] = {'x'};
  const char* name = setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(dl_getlocale(small, sizeof small), static_cast<int>(std::strlen(name)) + 1);
  EXPECT_EQ(small[0], '\0');
  char big[256];
  EXPECT_EQ(dl_getlocale(big, sizeof big), 0);
  EXPECT_STREQ(big, name);
  EXPECT_EQ(dl_getlocale(nullptr, 10), -1);
  EXPECT_EQ(dl_getlocale(big, 0), -1);
}

// Character tests and conversions.

TEST(LocaleCharacters, AsciiTestsIgnoreTheLocale) {
  EXPECT_EQ(dl_locale_isascii(0), 1);
  EXPECT_EQ(dl_locale_isascii(127), 1);
  EXPECT_EQ(dl_locale_isascii(128), 0);
  EXPECT_EQ(dl_locale_isascii(-1), 0);
  EXPECT_EQ(dl_locale_toascii(0xC1), 0x41);
}

TEST(LocaleCharacters, NegativeBytesAreAcceptedBeforeAndAfterInit) {
  for (int pass = 0; pass < 2; ++pass) {
    in_child([pass] {
      if (pass) {
        ASSERT_EQ(dl_setlocale("C"), 0);
      }
      for (int c = -128; c < 256; ++c) {
        (void)dl_locale_isalpha(c);
        (void)dl_locale_isspace(c);
        EXPECT_EQ(static_cast<unsigned char>(dl_locale_toupper(c)) == 'A', c == 'a' || c == 'A');
      }
    });
  }
}

TEST(LocaleCharacters, AtoiReadsTheLeadingNumber) {
  EXPECT_EQ(dl_locale_atoi("12abc"), 12);
  EXPECT_EQ(dl_locale_atoi("x"), 0);
  EXPECT_EQ(dl_locale_atoll("-9000000000"), -9000000000LL);
  EXPECT_DOUBLE_EQ(dl_locale_atof("2.5e1"), 25.0);
  char* end = nullptr;
  EXPECT_EQ(dl_locale_strtoul("ff!", &end, 16), 255u);
  EXPECT_STREQ(end, "!");
  in_child([] {
    ASSERT_EQ(dl_setlocale("C"), 0);
    EXPECT_EQ(dl_locale_atoi("12abc"), 12);
    char* e = nullptr;
    EXPECT_DOUBLE_EQ(dl_locale_strtod("1.5x", &e), 1.5);
    EXPECT_STREQ(e, "x");
  });
}

// Comparison and search.

TEST(LocaleCompare, MemicmpGivesThePositionOfTheFirstDifference) {
  EXPECT_EQ(dl_locale_memicmp("abc", "ABD", 3), -3);
  EXPECT_EQ(dl_locale_memicmp("abd", "ABC", 3), 3);
  EXPECT_EQ(dl_locale_memicmp("abd", "XYZ", 0), 0);
  EXPECT_EQ(dl_locale_memicmp("aBc", "AbC", 3), 0);
  // Bytes of 0x80 and above are negative and sort below ASCII letters.
  EXPECT_EQ(dl_locale_memicmp("a\x80", "aA", 2), -2);
  EXPECT_EQ(dl_locale_memicmp("a\0x", "a\0y", 3), -3);  // zero bytes compared too
}

TEST(LocaleCompare, CaseInsensitiveComparisonKeepsLibcSign) {
  EXPECT_EQ(dl_locale_stricmp("Alpha", "aLPHA"), 0);
  EXPECT_LT(dl_locale_stricmp("alpha", "BETA"), 0);
  EXPECT_GT(dl_locale_strnicmp("abcZ", "ABCa", 4), 0);
  EXPECT_EQ(dl_locale_strnicmp("abcZ", "ABCa", 3), 0);
}

TEST(LocaleSearch, StrnistrKeepsTheOccurrenceWithinTheFirstBytes) {
  const char* s = "Hello World";
  EXPECT_EQ(dl_locale_strnistr(s, "WORLD", 11), s + 6);
  EXPECT_EQ(dl_locale_strnistr(s, "WORLD", 10), nullptr);
  EXPECT_EQ(dl_locale_strnistr(s, "", 0), s);
  EXPECT_EQ(dl_locale_strnistr(s, "h", 0), nullptr);
  EXPECT_EQ(dl_locale_strnistr(s, "worldx", 100), nullptr);  // past the terminator
  EXPECT_EQ(dl_locale_strnistr(nullptr, "a", 5), nullptr);
  EXPECT_EQ(dl_locale_strnistr(s, nullptr, 5), nullptr);
  EXPECT_EQ(dl_locale_stristr(s, "o w"), s + 4);
}

TEST(LocaleSearch, MemimemTreatsZeroBytesByTheirPosition) {
  const char mem[] = {'a', 'B', '\0', 'c', 'D', '\0'};
  EXPECT_EQ(dl_locale_memimem(mem, 6, "\0", 1), mem + 2);  // one-byte zero needle
  EXPECT_EQ(dl_locale_memimem(mem, 6, "b\0", 2), nullptr);  // zero never matches later bytes
  EXPECT_EQ(dl_locale_memimem(mem, 6, "\0C", 2), mem + 2);  // first byte may be zero
  EXPECT_EQ(dl_locale_memimem(mem, 6, "cd", 2), mem + 3);
  EXPECT_EQ(dl_locale_memimem(mem, 5, "d\0", 2), nullptr);  // would run past n1
  EXPECT_EQ(dl_locale_memimem(mem, 0, "a", 1), nullptr);
  EXPECT_EQ(dl_locale_memimem(mem, 0, "a", 0), mem);
  EXPECT_EQ(dl_locale_memmem(mem, 6, "cD", 2), mem + 3);
  EXPECT_EQ(dl_locale_memmem(mem, 6, "cd", 2), nullptr);  // case-sensitive
}

TEST(LocaleCollation, StrncollComparesTheFirstBytesOfTheTransforms) {
  EXPECT_EQ(dl_locale_strncoll("abcx", "abcy", 3), 0);
  EXPECT_LT(dl_locale_strncoll("abcx", "abcy", 4), 0);
  EXPECT_EQ(dl_locale_strncoll("x", "y", 0), 0);
  // Transforms longer than the stack buffers.
  std::string a(3000, 'k'), b(3000, 'k');
  b[2000] = 'z';
  EXPECT_EQ(dl_locale_strncoll(a.c_str(), b.c_str(), 1500), 0);
  EXPECT_LT(dl_locale_strncoll(a.c_str(), b.c_str(), 2500), 0);
  EXPECT_EQ(dl_locale_strcoll("same", "same"), 0);
}

TEST(LocaleTime, StrftimeAndStrptimeRoundTrip) {
  struct tm in = {};
  ASSERT_NE(dl_locale_strptime("2024-02-29 13:05:09", "%Y-%m-%d %H:%M:%S", &in), nullptr);
  char text[64];
  ASSERT_GT(dl_locale_strftime(text, sizeof text, "%Y/%m/%d %H.%M.%S", &in), 0u);
  EXPECT_STREQ(text, "2024/02/29 13.05.09");
  EXPECT_EQ(dl_locale_strptime("not a date", "%Y-%m-%d", &in), nullptr);
}

// Formatted input and output.

TEST(LocaleFormat, PrintAndScanUseLibcFormatter) {
  char buf[64];
  EXPECT_EQ(dl_locale_sprintf(buf, "%s=%05.1f", "x", 2.25), 7);
  EXPECT_STREQ(buf, "x=002.2");
  int i = 0;
  char word[16];
  EXPECT_EQ(dl_locale_sscanf("42 seven", "%d %15s", &i, word), 2);
  EXPECT_EQ(i, 42);
  EXPECT_STREQ(word, "seven");
  EXPECT_EQ(dl_locale_sscanf("", "%d", &i), EOF);

  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dl_locale_fprintf(f, "%d,%s\n", 7, "ab"), 5);
  rewind(f);
  int n = 0;
  char s[8];
  EXPECT_EQ(dl_locale_fscanf(f, "%d,%7s", &n, s), 2);
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(s, "ab");
  fclose(f);
}

// In-place case folding.

TEST(LocaleFolding, MemoryFormsPassEmbeddedZeroBytes) {
  char m[] = {'a', '\0', 'b', 'C'};
  dl_locale_memupr(m, 4);
  EXPECT_EQ(std::string(m, 4), std::string("A\0BC", 4));
  dl_locale_memlwr(m, 4);
  EXPECT_EQ(std::string(m, 4), std::string("a\0bc", 4));

  char s[] = {'a', '\0', 'b', '\0'};
  dl_locale_strupr(s);
  EXPECT_EQ(std::string(s, 4), std::string("A\0b\0", 4));
  char t[] = "MiXeD 1";
  EXPECT_STREQ(dl_locale_strlwr(t), "mixed 1");
  EXPECT_EQ(dl_locale_strupr(nullptr), nullptr);
}

}  // namespace
