// Keyword preparation: ranges and comparisons into the engine's range form,
// wildcards inside ranges, binary keywords, the rewritten-keyword area, the
// pattern matcher, and wildcard patterns resolved through keyword files
// (created exclusively, mode 0600, never left behind).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk/vkkwfixture.h"

namespace {

// A term over its own copy of the text.
struct Term {
  std::vector<char> text;
  parse_type node{};
  explicit Term(const std::string& t, int range_op = 0, int pattern = 0) : text(t.begin(), t.end()) {
    text.push_back('\0');
    node.keywords = text.data();
    node.keyword_len = static_cast<int>(t.size());
    node.range_op = range_op;
    node.pattern_match = pattern;
  }
  std::string now() const {
    return node.keywords ? std::string(node.keywords, static_cast<size_t>(std::abs(node.keyword_len)))
                         : std::string();
  }
};

class Prepare : public vkkwt::KwBase {
 protected:
  void SetUp() override {
    vkkwt::KwBase::SetUp();
    keyword_find_statics(status_);
  }
  short status_[21] = {0};
};

TEST_F(Prepare, RangesBecomeTheEngineForm) {
  struct Case {
    const char* in;
    int rc;
    const char* out;
    int open_left, open_right;
  } cases[] = {
      {">=A<=B", 0, "A:B", 0, 0},
      {">A", 0, ">A:", 0, 1},
      {"<B", 0, ":<B", 1, 0},
      {"<=B", 0, ":B", 1, 0},
      {"A:", 0, "A:", 0, 1},
      {":B", 0, ":B", 1, 0},
      {"A:B", 0, "A:B", 0, 0},
      {">A:<B", 0, ">A:<B", 0, 0},
      {">A<B", 0, ">A:<B", 0, 0},
      {"B:A", VKKW_RANGE_ORDER, nullptr, 0, 0},
      {"A@:B", 0, "A@:B", 0, 0},
      {"B@:AZ", VKKW_RANGE_ORDER, nullptr, 0, 0},
      {"A?:B?", 0, "A0:BZ", 0, 0},  // translated: "z" becomes "Z"
      {"1#:2#", 0, "10:29", 0, 0},
      {"A@X:B", VKKW_WILD_IN_RANGE, nullptr, 0, 0},
      {"A>B", VKKW_BAD_RANGE, nullptr, 0, 0},
      {"A:B:C", VKKW_BAD_RANGE, nullptr, 0, 0},
      {"<A<B", VKKW_BAD_RANGE, nullptr, 0, 0},
      {"a:b", 0, "A:B", 0, 0},
  };
  for (const Case& c : cases) {
    Term t(c.in, 1, std::strpbrk(c.in, "@?#") ? 1 : 0);
    int rc = process_keyword(&t.node, 0, 0, vkkw::wildcards, nullptr, status_);
    EXPECT_EQ(rc, c.rc) << c.in;
    if (c.rc || rc) continue;
    EXPECT_EQ(t.now(), c.out) << c.in;
    EXPECT_EQ(t.node.range_open_left, c.open_left) << c.in;
    EXPECT_EQ(t.node.range_open_right, c.open_right) << c.in;
    EXPECT_EQ(t.node.pattern_match, 0) << c.in;
  }
}

TEST_F(Prepare, NumericRangesQuoteNegativeBounds) {
  struct Case {
    const char* in;
    int rc;
    const char* out;
  } cases[] = {
      {"-5:5", 0, "\"-5\":5"},
      {"5:-5", VKKW_RANGE_ORDER, nullptr},
      {":-5", 0, ":\"-5\""},
      {"-9:-5", 0, "\"-9\":\"-5\""},
  };
  for (const Case& c : cases) {
    Term t(c.in, 1);
    int rc = process_keyword(&t.node, 0, 1, vkkw::wildcards, nullptr, status_);
    EXPECT_EQ(rc, c.rc) << c.in;
    if (!rc && c.out) EXPECT_EQ(t.now(), c.out) << c.in;
  }
}

TEST_F(Prepare, AllItemsAndFileTokensStay) {
  for (const char* in : {"@", "A:@"}) {
    Term t(in, 0);
    EXPECT_EQ(process_keyword(&t.node, 0, 0, vkkw::wildcards, nullptr, status_), 0);
    EXPECT_EQ(t.now(), "@") << in;
  }
  Term f("$/tmp/x:y", 1);
  EXPECT_EQ(process_keyword(&f.node, 0, 0, vkkw::wildcards, nullptr, status_), 0);
  EXPECT_EQ(f.now(), "$/tmp/x:y");
}

TEST_F(Prepare, BinaryKeywords) {
  Term neg("-12");
  EXPECT_EQ(process_binkey(&neg.node, status_), 0);
  EXPECT_EQ(neg.now(), "\"-12\"");
  Term plain("12");
  EXPECT_EQ(process_binkey(&plain.node, status_), 0);
  EXPECT_EQ(plain.now(), "12");
  Term lt("<12");
  EXPECT_EQ(process_binkey(&lt.node, status_), 888);
  EXPECT_EQ(status_[0], 888);
  EXPECT_EQ(status_[10], -217);
}

TEST_F(Prepare, RewrittenKeywordAreaRefusesWhatDoesNotFit) {
  // A longer rewrite goes to the area; once it is full the term fails
  // instead of being cut.
  int fits = 0;
  for (int i = 0; i < 6; ++i) {
    Term t("-" + std::string(998, '9'));
    int rc = process_binkey(&t.node, status_);
    if (rc == 0) {
      ++fits;
      EXPECT_EQ(t.node.keyword_len, 1001);
      EXPECT_EQ(t.now(), "\"-" + std::string(998, '9') + "\"");
    } else {
      EXPECT_EQ(rc, VKKW_TOO_LONG);
    }
  }
  EXPECT_EQ(fits, 4) << "4096 bytes hold four 1001-byte keywords";
  Term huge(std::string(VKKW_WORK_SIZE + 10, 'A') + ":B", 1);
  EXPECT_EQ(process_keyword(&huge.node, 0, 0, vkkw::wildcards, nullptr, status_), VKKW_TOO_LONG);
}

TEST(KeywordComp, WildcardCodes) {
  struct Case {
    std::string pattern;
    int prefix;
    const char* key;
    int partial, no_parse;
    int match;
  } cases[] = {
      {"SM\x1dTH", 2, "SMITH", 0, 0, 1},
      {"SM\x1dTH", 2, "SMYTH", 0, 0, 1},
      {"SM\x1dTH", 2, "SMOOTH", 0, 0, 0},
      {"SM\x1dTH", 2, "SMITHS", 0, 0, 0},
      {"SM\x1fTH", 2, "SMOOTH", 0, 0, 1},
      {"SM\x1fTH", 2, "SMTH", 0, 0, 1},
      {"SM\x1fTH", 2, "SMOOTHY", 0, 0, 0},
      {"A\x1f", 1, "ANYTHING", 1, 0, 1},
      {"\x1e\x1e", 0, "12", 0, 0, 1},
      {"\x1e\x1e", 0, "1A", 0, 0, 0},
      {"\x1f" "B\x1f" "D", 0, "ABCD", 0, 0, 1},
      {"\x1f" "B\x1f" "D", 0, "ABCE", 0, 0, 0},
      {"AB\x1d", 2, "ABC     ", 0, 0, 1},
      {"AB\x1d     ", 2, "ABC     ", 0, 8, 1},
      {"AB\x1f   ", 2, "ABCDEFGH", 1, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyword_comp(static_cast<int>(c.pattern.size()), c.pattern.data(), c.key, c.prefix,
                           c.partial, c.no_parse),
              c.match)
        << c.key;
  }
}

class KeywordPatterns : public Prepare {
 protected:
  void SetUp() override {
    Prepare::SetUp();
    ASSERT_EQ(::mkdir(at("tmp").c_str(), 0700), 0);
    setenv("TMPDIR", at("tmp").c_str(), 1);
    index("SMITH", {1, 2});
    index("SMYTH", {3});
    index("SMOOTH", {4});
    index("JONES", {5});
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    delete_xfer_files();
    Prepare::TearDown();
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    DIR* d = ::opendir(at("tmp").c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
    ::closedir(d);
    return out;
  }
};

TEST_F(KeywordPatterns, SingleWildcardGoesThroughAKeywordFile) {
  Term t("SM?TH", 0, 1);
  ASSERT_EQ(process_keyword(&t.node, 0, 0, vkkw::wildcards, nullptr, status_), 0) << status_[10];
  EXPECT_LT(t.node.keyword_len, 0) << "the term is the current list";
  EXPECT_EQ(vkkw::cur_list_node, &t.node);
  EXPECT_EQ(current(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(vkkw::first_vk_find, 0);
  EXPECT_EQ(vkkw::o_mode, 1201);
  EXPECT_TRUE(leftovers().empty()) << "the keyword file is removed at once";
  int entries = 0, used = 0;
  vkkw_xfer_counts(&entries, &used);
  EXPECT_EQ(used, 0);
}

TEST_F(KeywordPatterns, TrailingOrSoleMultiWildcardIsLeftToTheEngine) {
  for (const char* in : {"SM@", "SM@TH"}) {
    Term t(in, 0, 1);
    EXPECT_EQ(process_keyword(&t.node, 0, 0, vkkw::wildcards, nullptr, status_), 0);
    EXPECT_EQ(t.now(), in);
    EXPECT_EQ(vkkw::cur_list_node, nullptr);
  }
  EXPECT_EQ(vkkw::first_vk_find, 1) << "no call was made";
}

TEST_F(KeywordPatterns, NoMatchEmptiesTheTermOrMeansEverything) {
  Term t("SM?X", 0, 1);
  t.node.operation = 4;
  ASSERT_EQ(process_keyword(&t.node, 0, 0, vkkw::wildcards, nullptr, status_), 0);
  EXPECT_EQ(t.node.operation, -4);
  EXPECT_EQ(t.node.keyword_len, 0);
  Term n("ZZ?", 0, 1);
  n.node.operation = 1;
  ASSERT_EQ(process_keyword(&n.node, 0, 0, vkkw::wildcards, nullptr, status_), 0);
  EXPECT_EQ(n.node.operation, 0);
  EXPECT_EQ(n.now(), "@");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(KeywordPatterns, KeywordLookupRefusesPatterns) {
  vkkw::keyword_lookup = 1;
  Term t("SM?TH", 0, 1);
  EXPECT_EQ(process_keyword(&t.node, 0, 0, vkkw::wildcards, nullptr, status_), 888);
  EXPECT_EQ(status_[10], -211);
  vkkw::keyword_lookup = 0;
}

TEST_F(KeywordPatterns, TemporariesAreExclusiveAndPrivate) {
  mode_t old = ::umask(0);
  char* name = get_xferfile();
  ASSERT_NE(name, nullptr);
  std::string path = name + 1;
  EXPECT_EQ(path.rfind(at("tmp") + "/qvl", 0), 0u) << path;
  int fd = vkkw_create_temp(path.c_str());
  ::umask(old);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat sb;
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  // An existing file or a planted link is never opened.
  EXPECT_LT(vkkw_create_temp(path.c_str()), 0);
  EXPECT_EQ(errno, EEXIST);
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink(at("victim").c_str(), path.c_str()), 0);
  EXPECT_LT(vkkw_create_temp(path.c_str()), 0);
  EXPECT_EQ(::access(at("victim").c_str(), F_OK), -1) << "nothing made through the link";
  ::unlink(path.c_str());
}

}  // namespace
