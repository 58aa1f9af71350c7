// File names and paths: splitting, quoting, trimming, temporary names, the
// name builder, real and hard paths, links and the working directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "../fixtures/dlchild.h"
#include "dlfile.h"

namespace {

namespace fs = std::filesystem;

using FileNameTree = dltest::TempDirTest;

TEST(FileNameParts, SplitsAtLastSlashAndDot) {
  dl_filename_t f;
  dl_disassemble_filename("/a/b.c.d", &f);
  EXPECT_STREQ("/a/", f.path);
  EXPECT_STREQ("b.c.d", f.filename);
  EXPECT_STREQ("b.c", f.filename_wo_ext);
  EXPECT_STREQ(".d", f.extension);
  EXPECT_EQ(DL_PATH_ABSOLUTE, f.path_type);
  dl_disassemble_filename("plain", &f);
  EXPECT_STREQ("", f.path);
  EXPECT_STREQ("", f.extension);
  EXPECT_EQ(DL_PATH_RELATIVE, f.path_type);
  dl_disassemble_filename(".profile", &f);
  EXPECT_STREQ("", f.filename_wo_ext);
  EXPECT_STREQ(".profile", f.extension);
  EXPECT_EQ(DL_PATH_DEVICE, dl_file_path_type("stdin"));
  EXPECT_STREQ("UNC", dl_file_path_type_name(3));
}

TEST(FileNameParts, JoinsWithOneSlash) {
  dl_filename_t f;
  std::memset(&f, 0, sizeof f);
  char out[600];
  std::strcpy(f.filename, "x");
  for (const char* path : {"dir", "dir/"}) {
    std::strcpy(f.path, path);
    dl_assemble_filename(&f, out);
    EXPECT_STREQ("dir/x", out);
  }
  f.path[0] = '\0';
  dl_assemble_filename(&f, out);
  EXPECT_STREQ("x", out);
}

TEST(FileNameParts, QuotingIsSymmetricAndCautious) {
  char b[32];
  std::strcpy(b, "\"");
  EXPECT_STREQ("\"", dl_unquote_filename(b));
  std::strcpy(b, "\"\"a\"\"");
  EXPECT_STREQ("\"a\"", dl_unquote_filename(b));
  std::strcpy(b, "\"a");
  EXPECT_STREQ("\"a", dl_quote_filename(b));
  std::strcpy(b, "a b");
  EXPECT_STREQ("\"a b\"", dl_quote_filename(b));
}

TEST(FileNameParts, TrimKeepsHeadAndTail) {
  char out[64];
  EXPECT_EQ(5, dl_trim_filename("short", 20, out));
  EXPECT_STREQ("short", out);
  EXPECT_EQ(-1, dl_trim_filename("abcdefghij", 4, out));
  EXPECT_EQ(7, dl_trim_filename("abcdefghij", 8, out));
  EXPECT_STREQ("...ghij", out);
  EXPECT_EQ(19, dl_trim_filename("/usr/local/share/file.txt", 20, out));
  EXPECT_STREQ("/.../share/file.txt", out);
  char inplace[256] = "/usr/local/share/file.txt";
  dl_trim_filename(inplace, 20, inplace);
  EXPECT_STREQ("/.../share/file.txt", inplace);
}

TEST_F(FileNameTree, TempNamesHaveTheirShapeAndDiffer) {
  char a[512], b[512];
  dl_tempnam(dir_.c_str(), "x", a, ".tmp");
  dl_tempnam(dir_.c_str(), "x", b, ".tmp");
  std::string prefix = dir_ + "/x";
  ASSERT_EQ(prefix.size() + 11 + 4, std::strlen(a));
  EXPECT_EQ(0, std::strncmp(a, prefix.c_str(), prefix.size()));
  EXPECT_STREQ(".tmp", a + prefix.size() + 11);
  for (size_t i = prefix.size(); i < prefix.size() + 11; ++i)
    EXPECT_NE(nullptr, std::strchr("0123456789abcdefghijklmnopqrstuvwxyz", a[i]));
  EXPECT_STRNE(a, b);
  EXPECT_NE(0, std::strncmp(a + prefix.size() + 9, b + prefix.size() + 9, 2));
}

TEST_F(FileNameTree, TempNameSkipsExistingNames) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    char n[512];
    dl_tempnam(dir_.c_str(), nullptr, n, nullptr);
    EXPECT_TRUE(seen.insert(n).second);
    FILE* f = fopen(n, "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
  }
}

int name_rc(const char* in, const char* options, char* out, int size, dl::Status* st,
            const char* path = nullptr) {
  std::strcpy(out, in);
  return dl_file_name(out, size, options, 0, st, path);
}

TEST(FileNameBuilder, PlainNameChecks) {
  dl::Status st(0);
  char buf[1024];
  EXPECT_EQ(0, name_rc("abc", "", buf, 256, &st));
  EXPECT_STREQ("abc", buf);
  std::string longer(256, 'n');
  EXPECT_EQ(DL_NAME_TOO_LONG, name_rc(longer.c_str(), "", buf, 1024, &st));
  EXPECT_EQ(256, st.data[0]);
  EXPECT_EQ(255, st.data[1]);
  EXPECT_EQ(DL_FILE_NAME_EMPTY, name_rc("", "", buf, 256, &st));
}

TEST(FileNameBuilder, OptionErrorsNameTheOptions) {
  struct Case {
    const char* options;
    int error;
    const char* m0;
    const char* m1;
  } cases[] = {
      {"SUFFIX=x", DL_OPT_REQUIRES, "SUFFIX", "TEMPNAME"},
      {"PREFIX=x", DL_OPT_REQUIRES, "PREFIX", "TEMPNAME"},
      {"PATH REALPATHAT", DL_OPT_GROUP_CONFLICT, nullptr, nullptr},
      {"REMOTE=ERROR", DL_OPT_REQUIRES, "REMOTE", "TRANSLATE"},
      {"MULTIFILE=maybe", DL_OPT_BAD_SYNTAX, "MULTIFILE", "maybe"},
      {"TRANSLATE REMOTE=far", DL_OPT_BAD_SYNTAX, "REMOTE", "far"},
      {"QUOTE UNQUOTE", DL_OPT_GROUP_CONFLICT, nullptr, nullptr},
      {"TRANS", DL_OPT_UNKNOWN_OPTION, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    char buf[256];
    EXPECT_EQ(c.error, name_rc("a", c.options, buf, 256, &st, "/d")) << c.options;
    if (c.m0) {
      EXPECT_STREQ(c.m0, st.msgs[0]) << c.options;
    }
    if (c.m1) {
      EXPECT_STREQ(c.m1, st.msgs[1]) << c.options;
    }
    EXPECT_EQ(0, st.info) << c.options;
  }
  dl::Status st(0);
  char buf[256];
  EXPECT_EQ(DL_NULL_ARGUMENT, name_rc("a", "DEFAULTPATH", buf, 256, &st, nullptr));
  EXPECT_STREQ("path", st.msgs[0]);
}

TEST(FileNameBuilder, PathOptions) {
  dl::Status st(0);
  char buf[256];
  EXPECT_EQ(0, name_rc("x/y", "DEFAULTPATH", buf, 256, &st, "/d"));
  EXPECT_STREQ("/d/x/y", buf);
  EXPECT_EQ(0, name_rc("/abs/y", "DEFAULTPATH", buf, 256, &st, "/d"));
  EXPECT_STREQ("/abs/y", buf);
  EXPECT_EQ(0, name_rc("/abs/y", "PATH", buf, 256, &st, "/d/"));
  EXPECT_STREQ("/d/y", buf);
  EXPECT_EQ(0, name_rc("x/../y", "REALPATHAT", buf, 256, &st, "/d"));
  EXPECT_STREQ("/d/y", buf);
  EXPECT_EQ(DL_NAME_TOO_LONG, name_rc("abc", "QUOTE", buf, 5, &st));
  EXPECT_EQ(0, name_rc("abc", "QUOTE", buf, 6, &st));
  EXPECT_STREQ("\"abc\"", buf);
  EXPECT_EQ(0, name_rc("/usr/local/share/file.txt", "TRIM=20", buf, 256, &st));
  EXPECT_STREQ("/.../share/file.txt", buf);
}

TEST(FileNameBuilder, TempNameReplacingKeepsDirectoryAndExtension) {
  dl::Status st(0);
  char buf[256];
  ASSERT_EQ(0, name_rc("ignored", "TEMPNAME REPLACING", buf, 256, &st, "/d/t.dat"));
  ASSERT_EQ(std::strlen("/d/kt") + 11 + 4, std::strlen(buf)) << buf;
  EXPECT_EQ(0, std::strncmp(buf, "/d/kt", 5));
  EXPECT_STREQ(".dat", buf + 16);
  EXPECT_EQ(DL_NAME_TOO_LONG, name_rc("", "TEMPNAME", buf, 10, &st, nullptr));
}

TEST(FileNameBuilder, TranslateIsRestrictedUnlessTrusted) {
  dl::Status st(0);
  char buf[256];
  setenv("VORQUAL_FILE_TEST_LIST", "a,b", 1);
  EXPECT_EQ(0, name_rc("plain", "TRANSLATE", buf, 256, &st));
  EXPECT_STREQ("plain", buf);
  EXPECT_EQ(DL_INVALID_ARGUMENT, name_rc("{$VORQUAL_FILE_TEST_LIST}", "TRANSLATE", buf, 256, &st));
  EXPECT_EQ(22, st.info);
  EXPECT_STREQ("a,b", st.msgs[0]);
  EXPECT_EQ(0, name_rc("{$VORQUAL_FILE_TEST_LIST}", "TRANSLATE MULTIFILE=OFF", buf, 256, &st));
  EXPECT_STREQ("a,b", buf);
  // A command form never runs from an untrusted name, and the name stays.
  EXPECT_EQ(DL_REFERENCE_NOT_ALLOWED, name_rc("{`echo ran`}", "TRANSLATE", buf, 256, &st));
  EXPECT_STREQ("{`echo ran`}", buf);
  EXPECT_EQ(0, name_rc("{`echo ran`}", "TRANSLATE $TRUSTED", buf, 256, &st));
  EXPECT_STREQ("ran", buf);
  EXPECT_EQ(DL_OPT_REQUIRES, name_rc("a", "$TRUSTED", buf, 256, &st));
}

TEST(FileNameBuilder, EscapeWrapsBracedNames) {
  dl::Status st(0);
  char buf[256];
  EXPECT_EQ(0, name_rc("{$HOME}", "ESCAPE", buf, 256, &st));
  EXPECT_STREQ("{{\\$HOME}}", buf);
  EXPECT_EQ(0, name_rc("$HOME", "ESCAPE", buf, 256, &st));
  EXPECT_STREQ("$HOME", buf);
}

TEST_F(FileNameTree, ParseAndWildcards) {
  dl::Status st(0);
  char buf[256];
  EXPECT_EQ(0, name_rc("a, b", "PARSE", buf, 256, &st));
  EXPECT_STREQ("a,b", buf);
  std::string pattern = dir_ + "/*.none";
  EXPECT_EQ(0, name_rc(pattern.c_str(), "WILDCARDS", buf, 256, &st));
  EXPECT_EQ(pattern, buf);
  for (const char* n : {"p.csv", "q.csv"}) fclose(fopen(at(n).c_str(), "w"));
  pattern = dir_ + "/*.csv";
  EXPECT_EQ(0, name_rc(pattern.c_str(), "WILDCARDS", buf, 256, &st));
  EXPECT_EQ(at("p.csv") + "," + at("q.csv"), buf);
  EXPECT_EQ(DL_NAME_TOO_LONG, name_rc(pattern.c_str(), "WILDCARDS", buf,
                                      static_cast<int>(at("p.csv").size() + 3), &st));
}

TEST_F(FileNameTree, RelativePathAgainstTheWorkingDirectory) {
  char old[512];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, mkdir(at("w").c_str(), 0700));
  ASSERT_EQ(0, chdir(at("w").c_str()));
  dl::Status st(0);
  char buf[256];
  EXPECT_EQ(0, name_rc((at("w") + "/x/y").c_str(), "RELATIVEPATH", buf, 256, &st));
  EXPECT_STREQ("x/y", buf);
  EXPECT_EQ(0, name_rc(at("w").c_str(), "RELATIVEPATH", buf, 256, &st));
  EXPECT_STREQ(".", buf);
  EXPECT_EQ(0, name_rc(at("wx").c_str(), "RELATIVEPATH", buf, 256, &st));
  EXPECT_EQ(at("wx"), buf);
  ASSERT_EQ(0, chdir(old));
}

TEST(FileRealPath, Normalises) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a/./b//c", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/a/b/..", "/a"},
               {"/a/..", "/"},           {"/a/.", "/a"},        {"/.", "/"},
               {"/a/b/", "/a/b/"},       {"stdout", "stdout"},  {"/x/y/../../z", "/z"}};
  for (const Case& c : cases) {
    dl::Status st(0);
    char out[256];
    ASSERT_NE(nullptr, dl_realpath(c.in, out, sizeof out, 0, &st)) << c.in;
    EXPECT_STREQ(c.out, out) << c.in;
  }
  for (const char* bad : {"/..", "/../x"}) {
    dl::Status st(0);
    char out[256] = "keep";
    EXPECT_EQ(nullptr, dl_realpath(bad, out, sizeof out, 0, &st));
    EXPECT_EQ(DL_INVALID_ARGUMENT, st.error);
    EXPECT_EQ(22, st.info);
    EXPECT_STREQ("keep", out);
  }
  dl::Status st(0);
  char out[256];
  EXPECT_STREQ("/w/x/y", dl_realpathat("/w", "x/y", out, sizeof out, 0, &st));
  char cwd[256];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  EXPECT_EQ(std::string(cwd) + "/d/x", dl_realpathat("d", "x", out, sizeof out, 0, &st));
  EXPECT_EQ(nullptr, dl_realpath("/a/b/c", out, 6, 0, &st));
  EXPECT_EQ(DL_NAME_TOO_LONG, st.error);
}

TEST_F(FileNameTree, HardPathFollowsNineLinksAndRefusesTheTenth) {
  ASSERT_EQ(0, mkdir(at("target").c_str(), 0700));
  // l1 -> l2 -> ... -> l10 -> target
  ASSERT_EQ(0, symlink("target", at("l10").c_str()));
  for (int i = 9; i >= 1; --i)
    ASSERT_EQ(0, symlink(("l" + std::to_string(i + 1)).c_str(), at("l" + std::to_string(i)).c_str()));
  dl::Status st(0);
  char out[256];
  ASSERT_NE(nullptr, dl_hardpath(at("l2/f").c_str(), out, sizeof out, 0, &st)) << st.error;
  EXPECT_EQ(at("target/f"), out);
  EXPECT_EQ(nullptr, dl_hardpath(at("l1/f").c_str(), out, sizeof out, 0, &st));
  EXPECT_EQ(DL_TOO_MANY_LINKS, st.error);
  EXPECT_EQ(40, st.info);
}

TEST_F(FileNameTree, HardPathResolvesRelativeTargetsAgainstTheLinksDirectory) {
  ASSERT_EQ(0, mkdir(at("w").c_str(), 0700));
  ASSERT_EQ(0, mkdir(at("t").c_str(), 0700));
  ASSERT_EQ(0, symlink("../t", at("w/l").c_str()));
  ASSERT_EQ(0, symlink(at("t").c_str(), at("t/back").c_str()));
  dl::Status st(0);
  char out[256];
  ASSERT_NE(nullptr, dl_hardpath(at("w/l/back/missing/x").c_str(), out, sizeof out, 0, &st));
  EXPECT_EQ(at("t/missing/x"), out);
  char real[256];
  ASSERT_NE(nullptr, realpath(dir_.c_str(), real));
  ASSERT_NE(nullptr, dl_hardpath("/proc/self/cwd", out, sizeof out, 0, &st));
}

TEST_F(FileNameTree, ReadLinkAndWorkingDirectory) {
  fclose(fopen(at("f").c_str(), "w"));
  ASSERT_EQ(0, symlink("f", at("l").c_str()));
  dl::Status st(0);
  char out[256];
  EXPECT_EQ(0, dl_readlink(at("l").c_str(), out, sizeof out, 0, &st));
  EXPECT_STREQ("f", out);
  EXPECT_EQ(DL_INVALID_ARGUMENT, dl_readlink(at("f").c_str(), out, sizeof out, 0, &st));
  EXPECT_EQ(DL_NAME_TOO_LONG, dl_readlink(at("l").c_str(), out, 1, 0, &st));
  EXPECT_EQ(1, st.data[0]);
  EXPECT_EQ(0, st.data[1]);
  EXPECT_EQ(nullptr, dl_getcwd(nullptr, 10, 0, &st));
  EXPECT_EQ(DL_BAD_ADDRESS, st.error);
  EXPECT_EQ(DL_NOT_DIRECTORY, dl_chdir(at("missing").c_str(), 0, &st));
  EXPECT_EQ(20, st.info);
  char old[256];
  ASSERT_NE(nullptr, dl_getcwd(old, sizeof old, 0, &st));
  ASSERT_EQ(0, dl_chdir(dir_.c_str(), 0, &st));
  EXPECT_EQ(dir_, dl_getcwd(out, sizeof out, 0, &st));
  ASSERT_EQ(0, dl_chdir(old, 0, &st));
}

}  // namespace
