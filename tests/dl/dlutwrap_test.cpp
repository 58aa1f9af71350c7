// Wrapped text output: line breaking, indents, markers, limits, buffer
// growth and the printing routines.

#include "dlutstr.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dlmem.h"

namespace {

struct Layout {
  int maxlines = 0;
  int pagewidth = 80;
  int initial = 0;
  int regular = 0;
  int continued = 0;
  int options = 0;
};

// Lays msg out into a fresh growing buffer; the text, and the result in *rc.
std::string wrap(const std::string& msg, const Layout& l, int* rc = nullptr) {
  char* buf = nullptr;
  int size = 0;
  int offset = 0;
  int n = dl_fmt_buffer(&buf, &size, &offset, l.maxlines, l.pagewidth, l.initial, l.regular,
                        l.continued, l.options, msg.data(), static_cast<int>(msg.size()));
  if (rc) *rc = n;
  std::string out = buf ? std::string(buf, static_cast<size_t>(offset)) : std::string();
  if (n >= 0) {
    EXPECT_EQ(n, offset);
  }
  if (buf) {
    EXPECT_EQ(buf[offset], '\0');
  }
  dl_mem_free((l.options & DL_FMT_OVHD) ? DL_MEM_OVHD_HANDLE : DL_MEM_DATA_HANDLE, buf);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t lf = text.find('\n', start);
    lines.push_back(text.substr(start, lf == std::string::npos ? lf : lf - start));
    if (lf == std::string::npos) return lines;
    start = lf + 1;
  }
}

Layout width(int pagewidth, int options = 0) {
  Layout l;
  l.pagewidth = pagewidth;
  l.options = options;
  return l;
}

TEST(WrapBreaking, TextWithoutBreakCharactersIsCutHard) {
  std::string msg;
  for (int i = 0; i < 100; ++i) msg += static_cast<char>('a' + i % 26);
  int rc = 0;
  std::string out = wrap(msg, width(40), &rc);
  std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], msg.substr(0, 39));
  EXPECT_EQ(lines[1], msg.substr(39, 39));
  EXPECT_EQ(lines[2], msg.substr(78));
  EXPECT_EQ(lines[2].size(), 22u);
  EXPECT_EQ(rc, 102);
}

TEST(WrapBreaking, WordsBreakAtBlanksThatAreNotWritten) {
  struct Case {
    const char* msg;
    int pagewidth;
    const char* expected;
  } cases[] = {
      {"alpha beta gamma", 8, "alpha\nbeta\ngamma"},
      {"alpha beta gamma", 12, "alpha beta\ngamma"},
      {"alpha beta gamma", 11, "alpha beta\ngamma"},  // blank exactly at the limit
      {"alpha    beta", 8, "alpha  \nbeta"},         // break at the blank at the limit
      {"ab  cd", 3, "ab\ncd"},                       // leading blanks skipped
      {"a+b+c+d+e", 6, "a+b+\nc+d+e"},               // + closes the line
      {"aa=bb=cc=dd", 8, "aa=bb=\ncc=dd"},          // second class
      {"new-york-city", 10, "new-york-\ncity"},      // third class
      {"abcdef\tx", 8, "abcdef\nx"},                 // a tab past the limit breaks
      {"\tabcdefg", 8, "\tabcdefg"},                 // a tab at column 0 takes none
      {"abc\n", 20, "abc"},                          // no empty last line
      {"abc\r\ndef", 20, "abc\ndef"},
      {"a\n\nb", 20, "a\n\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap(c.msg, width(c.pagewidth)), c.expected) << c.msg;
}

TEST(WrapBreaking, KeepBlanksOptionKeepsContinuationWhiteSpace) {
  EXPECT_EQ(wrap("ab  cd", width(3, DL_FMT_KEEP_BLANKS)), "ab\n c\nd");
}

TEST(WrapBreaking, BackslashMarksBrokenLinesOnly) {
  EXPECT_EQ(wrap("alpha beta gamma", width(10, DL_FMT_BACKSLASH)), "alpha \\\nbeta \\\ngamma");
}

TEST(WrapBreaking, MarginTakesCharacterAtTheLimitBeforeABlank) {
  // Limit 6: "g" goes into the margin, and the margin's blanks shrink by one.
  EXPECT_EQ(wrap("abcdefg hi", width(10, DL_FMT_MARGIN)), "abcdefg  \nhi   ");
}

TEST(WrapIndents, FirstRegularAndContinuedIndents) {
  Layout l = width(14);
  l.initial = 1;
  l.regular = 3;
  l.continued = 2;
  EXPECT_EQ(wrap("aaaa bbbb\ncccc dddd eeee", l), " aaaa bbbb\n   cccc dddd\n     eeee");
}

TEST(WrapIndents, LargeInitialIndentNearPageWidthBecomesFive) {
  Layout l = width(35);
  l.initial = 30;
  EXPECT_EQ(wrap("x", l), "     x");
  l.pagewidth = 80;
  EXPECT_EQ(wrap("x", l), std::string(30, ' ') + "x");
}

TEST(WrapIndents, OversizedIndentsStillAdvanceTheText) {
  Layout l = width(12);
  l.regular = 500;
  l.continued = 500;
  std::string out = wrap("a\nbcdefghijklmnopqrstuvwxyz", l);
  std::string letters;
  for (char c : out)
    if (c != ' ' && c != '\n') letters += c;
  EXPECT_EQ(letters, "abcdefghijklmnopqrstuvwxyz");
  for (const std::string& line : lines_of(out)) EXPECT_LE(line.size(), 11u) << line;
}

TEST(WrapMarkers, ContinuationMarkers) {
  const char* msg = "aaaa\nbbbb cccc dddd";
  struct Case {
    int options;
    const char* expected;
  } cases[] = {
      {DL_FMT_MARK_BAR, " aaaa\n   | bbbb cccc\n     | dddd"},
      {DL_FMT_MARK_ARROW, " aaaa\n   >> bbbb cccc\n     >> dddd"},
      {DL_FMT_MARK_ARROW | DL_FMT_MARK_BAR, " aaaa\n   >> bbbb cccc\n     >> dddd"},
      {DL_FMT_MARK_INDENT | DL_FMT_MARK_BAR, " aaaa\n |   bbbb cccc\n |     dddd"},
      {DL_FMT_MARK_INDENT, " aaaa\n >>   bbbb cccc\n >>     dddd"},
  };
  for (const Case& c : cases) {
    Layout l = width(16, c.options);
    l.initial = 1;
    l.regular = 3;
    l.continued = 2;
    EXPECT_EQ(wrap(msg, l), c.expected) << std::hex << c.options;
  }
}

TEST(WrapEnding, SemicolonOnlyAfterTheLastLine) {
  EXPECT_EQ(wrap("alpha beta gamma", width(8, DL_FMT_SEMICOLON)), "alpha\nbeta\ngamma;");
  EXPECT_EQ(wrap("one\ntwo\n", width(20, DL_FMT_SEMICOLON)), "one\ntwo;");
}

TEST(WrapEnding, PaddingFillsThePageWidth) {
  std::vector<std::string> lines =
      lines_of(wrap("alpha beta gamma delta epsilon zeta eta", width(20, DL_FMT_PAD)));
  ASSERT_GE(lines.size(), 2u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 19u) << lines[i];
  EXPECT_EQ(lines.back().size(), 20u);
  EXPECT_EQ(lines[0], "alpha beta gamma   ");
}

TEST(WrapLimits, LineLimitEndsTheTextWithoutLineFeed) {
  Layout l = width(10);
  l.maxlines = 2;
  EXPECT_EQ(wrap("a\nb\nc", l), "a\nb");
  l.options = DL_FMT_ELLIPSIS;
  EXPECT_EQ(wrap("a\nb\nc", l), "a\nb...");
  EXPECT_EQ(wrap("a\nb", l), "a\nb");  // nothing cut: no ellipsis
}

TEST(WrapLimits, SingleLineWithEllipsisStaysWithinPage) {
  Layout l = width(10, DL_FMT_ELLIPSIS | DL_FMT_PAD);
  l.maxlines = 1;
  EXPECT_EQ(wrap("alpha beta gamma delta", l), "alpha b...");
  l.options = 0;
  EXPECT_EQ(wrap("alpha beta gamma delta", l), "alpha bet");  // cut exactly at the limit
}

TEST(WrapCounting, NullBufferCountsPageWidthPerLine) {
  int offset = 5;
  int rc = dl_fmt_buffer(nullptr, nullptr, &offset, 0, 8, 0, 0, 0, 0, "alpha beta gamma", 16);
  EXPECT_EQ(rc, 24);
  EXPECT_EQ(offset, 29);
  offset = 0;
  EXPECT_EQ(dl_fmt_buffer(nullptr, nullptr, &offset, 0, 8, 0, 0, 0, 0, "", 0), 0);
}

TEST(WrapCounting, FixedBufferIsCutAndTheRestCounted) {
  const char* msg = "alpha beta gamma delta";
  char* buf = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, 16));
  ASSERT_NE(buf, nullptr);
  char* const original = buf;
  int size = 16;
  int offset = 0;
  int rc = dl_fmt_buffer(&buf, &size, &offset, 0, 8, 0, 0, 0, DL_FMT_FIXED | DL_FMT_ELLIPSIS, msg,
                         static_cast<int>(std::strlen(msg)));
  EXPECT_EQ(buf, original);
  EXPECT_EQ(size, 16);
  EXPECT_STREQ(buf, "alpha\nbeta...");
  EXPECT_EQ(rc, 13 + 2 * 8);
  EXPECT_EQ(offset, rc);

  offset = 0;
  rc = dl_fmt_buffer(&buf, &size, &offset, 0, 8, 0, 0, 0, DL_FMT_FIXED, msg,
                     static_cast<int>(std::strlen(msg)));
  EXPECT_STREQ(buf, "alpha\nbeta\n");
  EXPECT_EQ(rc, 11 + 2 * 8);
  dl_mem_free(DL_MEM_DATA_HANDLE, buf);
}

TEST(WrapGrowth, BufferGrowsInKilobytesAndAppendsAtOffset) {
  char* buf = nullptr;
  int size = 0;
  int offset = 0;
  EXPECT_EQ(dl_fmt_buffer(&buf, &size, &offset, 0, 40, 0, 0, 0, 0, "abc", 3), 3);
  EXPECT_EQ(size, 1024);
  EXPECT_EQ(dl_fmt_buffer(&buf, &size, &offset, 0, 40, 0, 0, 0, 0, "def", 3), 3);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(offset, 6);
  // The capacity must exceed offset plus page width before a line.
  EXPECT_EQ(dl_fmt_buffer(&buf, &size, &offset, 0, 1500, 0, 0, 0, 0, "g", 1), 1);
  EXPECT_EQ(size, ((6 + 2 * 1500 + 1) / 1024 + 1) * 1024);
  EXPECT_STREQ(buf, "abcdefg");
  dl_mem_free(DL_MEM_DATA_HANDLE, buf);

  buf = nullptr;
  size = 0;
  offset = 0;
  std::string big(5000, 'x');
  for (size_t i = 50; i < big.size(); i += 50) big[i] = ' ';
  int rc = dl_fmt_buffer(&buf, &size, &offset, 0, 60, 0, 0, 0, DL_FMT_OVHD, big.data(),
                         static_cast<int>(big.size()));
  EXPECT_EQ(rc, offset);
  std::string out(buf);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), std::count(big.begin(), big.end(), 'x'));
  for (const std::string& line : lines_of(out)) EXPECT_LE(line.size(), 59u);
  EXPECT_GT(size, offset);
  EXPECT_EQ(size % 1024, 0);
  dl_mem_free(DL_MEM_OVHD_HANDLE, buf);
}

TEST(WrapGrowth, TabsThatTakeNoColumnStillGetRoom) {
  // A tab at column 0 (or 8, 16 ...) adds no column, so a line may hold far
  // more characters than the page width.
  std::string tabs(5000, '\t');
  tabs += "end";
  std::string out = wrap(tabs, width(10));
  EXPECT_EQ(out, tabs);
}

TEST(WrapGrowth, UnusableArgumentsFail) {
  char* buf = nullptr;
  int size = 0;
  int offset = 0;
  struct Case {
    int* offset;
    int pagewidth;
    const char* msg;
    int length;
  } cases[] = {
      {nullptr, 40, "a", 1}, {&offset, 40, "a", -1}, {&offset, 40, nullptr, 3},
      {&offset, 2, "a", 1},  {&offset, 0, "a", 1}, {&offset, INT_MIN, "a", 1},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(dl_fmt_buffer(&buf, &size, c.offset, 0, c.pagewidth, 0, 0, 0, 0, c.msg, c.length),
              -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(offset, 0);
}

// Runs in a re-executed test binary whose allocator fails large requests.
TEST(WrapGrowthChild, DISABLED_FailedResize) {
  char* buf = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, 64));
  if (!buf) _exit(2);
  std::strcpy(buf, "keep");
  char* const original = buf;
  int size = 64;
  int offset = 4;
  int rc = dl_fmt_buffer(&buf, &size, &offset, 0, 100000000, 0, 0, 0, 0, "abc", 3);
  bool ok = rc == -1 && buf == original && size == 64 && offset == 4 &&
            std::strcmp(buf, "keep") == 0 && dl_mem_error() != 0;
  dl_mem_free(DL_MEM_DATA_HANDLE, buf);
  _exit(ok ? 42 : 1);
}

TEST(WrapGrowth, FailedResizeKeepsBufferSizeAndOffset) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=0",
           1);
#else
    struct rlimit lim = {512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &lim);
#endif
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    execl("/proc/self/exe", "dl_tests", "--gtest_filter=WrapGrowthChild.DISABLED_FailedResize",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(WrapPrinting, SprintfFormatsThenLaysOut) {
  char* buf = nullptr;
  int size = 0;
  int offset = 0;
  int rc = dl_fmt_sprintf(&buf, &size, &offset, 0, 12, 0, 2, 0, 0, "%s %d\n%s", "alpha beta",
                          42, "gamma");
  EXPECT_EQ(rc, offset);
  EXPECT_STREQ(buf, "alpha beta\n  42\n  gamma");
  dl_mem_free(DL_MEM_DATA_HANDLE, buf);
}

TEST(WrapPrinting, FprintfWritesTheLaidOutTextToAFile) {
  char path[] = "/tmp/dlutwrapXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  int rc = dl_fmt_fprintf(fd, 0, 8, 0, 0, 0, DL_FMT_FIXED, "%s %s %s", "alpha", "beta", "gamma");
  EXPECT_EQ(rc, 16);
  char text[64] = {};
  EXPECT_EQ(pread(fd, text, sizeof text - 1, 0), 16);
  EXPECT_STREQ(text, "alpha\nbeta\ngamma");
  close(fd);
  unlink(path);
  errno = 0;
  EXPECT_EQ(dl_fmt_fprintf(-1, 0, 8, 0, 0, 0, 0, "%s", "x"), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(WrapPrinting, PrintfWritesToStandardOutput) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    int rc = dl_fmt_printf(1, 10, 0, 0, 0, DL_FMT_ELLIPSIS, "%s", "alpha beta gamma delta");
    fflush(stdout);
    _exit(rc == 10 ? 0 : 1);
  }
  close(pipefd[1]);
  std::string out;
  char chunk[64];
  ssize_t n;
  while ((n = read(pipefd[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out, "alpha b...");
}

TEST(WrapPrinting, ConcurrentCallersGetTheirOwnText) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        char* buf = nullptr;
        int size = 0;
        int offset = 0;
        dl_fmt_sprintf(&buf, &size, &offset, 0, 80, 0, 0, 0, 0, "thread %d item %d", t, i);
        std::string expected = "thread " + std::to_string(t) + " item " + std::to_string(i);
        if (!buf || expected != buf) ++failures[t];
        dl_mem_free(DL_MEM_DATA_HANDLE, buf);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
