// File sets and directory listings.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dlmem.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> to_vector(char** list) {
  std::vector<std::string> v;
  for (int i = 0; list && list[i]; ++i) v.push_back(list[i]);
  return v;
}

class FileListTree : public dltest::TempDirTest {
 protected:
  void touch(const std::string& rel) { close(open(at(rel).c_str(), O_CREAT | O_WRONLY, 0600)); }
  void mk(const std::string& rel) { ASSERT_EQ(0, mkdir(at(rel).c_str(), 0700)); }
  // top/{a,b/,.h,b/{c,d/,d/{e,.f}}}
  void three_levels() {
    mk("top");
    touch("top/a");
    touch("top/.h");
    mk("top/b");
    touch("top/b/c");
    mk("top/b/d");
    touch("top/b/d/e");
    touch("top/b/d/.f");
  }
  std::vector<std::string> scan(const std::string& what, const char* options, int* error,
                                size_t* count = nullptr) {
    dl::Status st(0);
    char** list = nullptr;
    *error = dl_scandir(what.c_str(), options, &list, 0, &st);
    if (count) *count = st.count;
    std::vector<std::string> v = to_vector(list);
    if (list) dl_scandir_free(list);
    return v;
  }
};

TEST_F(FileListTree, RecursiveListingIsSortedWithDirectoriesMarked) {
  three_levels();
  int err = 0;
  size_t count = 0;
  auto v = scan(at("top"), "NODOTS RECURSE DIR_DELIMITER", &err, &count);
  ASSERT_EQ(0, err);
  std::string t = at("top");
  std::vector<std::string> want = {t + "/.h", t + "/a", t + "/b/", t + "/b/c", t + "/b/d/",
                                   t + "/b/d/.f", t + "/b/d/e"};
  EXPECT_EQ(want, v);
  EXPECT_EQ(want.size(), count);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST_F(FileListTree, RecursionListsDotEntriesButNeverEntersThem) {
  three_levels();
  int err = 0;
  auto v = scan(at("top"), "RECURSE", &err);
  ASSERT_EQ(0, err);
  std::string t = at("top");
  EXPECT_EQ(1, std::count(v.begin(), v.end(), t + "/."));
  EXPECT_EQ(1, std::count(v.begin(), v.end(), t + "/.."));
  EXPECT_EQ(1, std::count(v.begin(), v.end(), t + "/b/d/."));
  for (const auto& n : v) EXPECT_EQ(std::string::npos, n.find("/./")) << n;
  EXPECT_EQ(1, std::count(v.begin(), v.end(), t + "/b/d/e"));
}

TEST_F(FileListTree, RecursionDoesNotFollowLinks) {
  three_levels();
  ASSERT_EQ(0, symlink(at("top").c_str(), at("top/b/up").c_str()));
  int err = 0;
  auto v = scan(at("top"), "NODOTS RECURSE", &err);
  ASSERT_EQ(0, err);
  EXPECT_EQ(1, std::count(v.begin(), v.end(), at("top/b/up")));
  for (const auto& n : v) EXPECT_EQ(std::string::npos, n.find("/up/")) << n;
}

TEST_F(FileListTree, EmptyDirectoryAndMissingPattern) {
  mk("d");
  int err = 0;
  auto v = scan(at("d"), "", &err);
  EXPECT_EQ(0, err);
  EXPECT_EQ((std::vector<std::string>{at("d/."), at("d/..")}), v);
  size_t count = 9;
  v = scan(at("d"), "NODOTS", &err, &count);
  EXPECT_EQ(0, err);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(0u, count);
  scan(at("d/*.x"), "", &err);
  EXPECT_EQ(DL_FILE_NOT_FOUND, err);
  scan(std::string(300, 'p'), "", &err);
  EXPECT_EQ(DL_NAME_TOO_LONG, err);
  scan(at("d"), "NODOTS BOGUS", &err);
  EXPECT_EQ(DL_OPT_UNKNOWN_OPTION, err);
}

TEST_F(FileListTree, PatternsAndDirectoriesWithGlobCharacters) {
  mk("a[1]");
  touch("a[1]/x.csv");
  touch("a[1]/y.txt");
  int err = 0;
  auto v = scan(at("a[1]"), "NODOTS", &err);
  ASSERT_EQ(0, err);
  EXPECT_EQ((std::vector<std::string>{at("a[1]/x.csv"), at("a[1]/y.txt")}), v);
  mk("p");
  touch("p/x.csv");
  touch("p/z.csv");
  touch("p/y.txt");
  v = scan(at("p/*.csv"), "", &err);
  EXPECT_EQ((std::vector<std::string>{at("p/x.csv"), at("p/z.csv")}), v);
}

TEST_F(FileListTree, AppendKeepsOldNamesInFront) {
  mk("p");
  for (const char* n : {"c", "a", "b"}) touch(std::string("p/") + n);
  for (const char* opts : {"APPEND NODOTS", "APPEND APPENDSORT NODOTS"}) {
    char** list = static_cast<char**>(dl_mem_imalloc(2, 3 * sizeof(char*), 0, __FILE__, __LINE__));
    list[0] = dl_mem_istrdup(2, "zz", __FILE__, __LINE__);
    list[1] = dl_mem_istrdup(2, "/", __FILE__, __LINE__);
    list[2] = nullptr;
    dl::Status st(0);
    ASSERT_EQ(0, dl_scandir(at("p").c_str(), opts, &list, 0, &st));
    EXPECT_EQ(5u, st.count);
    auto v = to_vector(list);
    std::vector<std::string> want =
        std::strstr(opts, "APPENDSORT")
            ? std::vector<std::string>{"/", at("p/a"), at("p/b"), at("p/c"), "zz"}
            : std::vector<std::string>{"zz", "/", at("p/a"), at("p/b"), at("p/c")};
    EXPECT_EQ(want, v) << opts;
    dl_scandir_free(list);
  }
}

TEST_F(FileListTree, FileSetsSplitOnUnquotedCommas) {
  struct Case {
    const char* spec;
    std::vector<std::string> names;
  } cases[] = {
      {" a , b,c ", {"a", "b", "c"}},
      {"\"x,y\",z", {"\"x,y\"", "z"}},
      {",a,b", {}},
      {"a,,b", {"a", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    char** list = nullptr;
    int n = -1, wild = -1;
    ASSERT_EQ(0, dl_parse_fileset(c.spec, 1, 0, &list, &n, &wild, 0, &st)) << c.spec;
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(c.names, to_vector(list)) << c.spec;
    EXPECT_EQ(static_cast<int>(c.names.size()), n);
    EXPECT_EQ(0, wild);
    dl_scandir_free(list);
  }
}

TEST_F(FileListTree, FileSetWildcards) {
  mk("p");
  touch("p/1.csv");
  touch("p/2.csv");
  std::string spec = "first," + at("p/*.csv") + "," + at("p/*.none");
  dl::Status st(0);
  char** list = nullptr;
  int n = 0, wild = 0;
  EXPECT_EQ(DL_FILE_NOT_FOUND, dl_parse_fileset(spec.c_str(), 1, 0, &list, &n, &wild, 0, &st));
  EXPECT_EQ(ENOENT, st.info);
  EXPECT_EQ(3, n);  // the partial list is handed back
  dl_scandir_free(list);
  ASSERT_EQ(0, dl_parse_fileset(spec.c_str(), 1, 1, &list, &n, &wild, 0, &st));
  EXPECT_EQ((std::vector<std::string>{"first", at("p/1.csv"), at("p/2.csv")}), to_vector(list));
  EXPECT_EQ(1, wild);
  dl_scandir_free(list);
  ASSERT_EQ(0, dl_parse_fileset(spec.c_str(), 0, 0, &list, &n, &wild, 0, &st));
  EXPECT_EQ(3, n);
  EXPECT_EQ(0, wild);
  dl_scandir_free(list);
}

}  // namespace
