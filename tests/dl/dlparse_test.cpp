// Delimited lists: items, protected delimiters and the end of the list.

#include "dlparse.h"

#include <gtest/gtest.h>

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

}  // namespace
