// The trace service: options, opening and closing, header blocks, message
// layout and wrapping, the START/STOP window, kept TAIL messages, dumps, the
// global trace file with its fallback to standard error, and the channels.

#include "../fixtures/dlchild.h"
#include "dltrace.h"

#include "dlutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text with broken lines joined again.
std::string unwrap(std::string text) {
  for (size_t at; (at = text.find("\\\n>>")) != std::string::npos;) text.erase(at, 4);
  return text;
}

std::string separator(int width) { return ";" + std::string(width - 1, '-') + "\n"; }

std::string banner(const std::string& text, int width = 79) {
  return separator(width) + text + "\n" + separator(width);
}

// The children leave through exit(), so their registered clean-ups run.
void in_child(const std::function<void()>& body) { dltest::in_child(body, true); }

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  // Opens name with options, runs body on the handle, closes and returns
  // the file's contents.
  std::string traced(const char* name, const char* options, const std::function<void(int)>& body) {
    dl::Status st(0);
    int h = dl_ftrace_open(path(name).c_str(), options, &st);
    EXPECT_GT(h, 0) << st.what();
    if (h <= 0) return "";
    body(h);
    EXPECT_EQ(dl_ftrace_close(h, &st), 0) << st.what();
    return slurp(path(name));
  }

  dltest::TempDir tmp_;
  std::string dir_;
};

// ---------------------------------------------------------------------------
// Options

TEST_F(Trace, OptionWordsLaterOnesWinAndPrintInTheirOrder) {
  struct Case {
    const char* options;
    const char* settings;
  } cases[] = {
      {"LF NO_LF", ""},
      {"NO_LF LF", "LF"},
      {"HEAD=5 START=3", "START=3 STOP=5"},
      {"START=3 HEAD=5", "START=3 STOP=5"},
      {"HEAD", "HEAD=1000"},
      {"PW=100 PAGEWIDTH=90", "PAGEWIDTH=90"},
      {"PAGEWIDTH=90 PW=100", "PAGEWIDTH=100"},
      {"MAXBUFFER=unlimited TABSTOP=4 FLUSH", "FLUSH=1 MAXBUFFER=UNLIMITED TABSTOP=4"},
      {"tid pid date timestamp milliseconds no_cr append", "DATE TIMESTAMP MILLISECONDS PID TID NO_CR APPEND"},
      {"TAIL", "TAIL=1000"},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    int h = dl_ftrace_open(path("o.log").c_str(), c.options, &st);
    ASSERT_GT(h, 0) << c.options << ": " << st.what();
    char settings[DL_TRACE_SETTINGS_SIZE];
    EXPECT_EQ(dl_ftrace_settings(h, 1, settings, &st), 0);
    EXPECT_STREQ(settings, c.settings) << c.options;
    EXPECT_EQ(dl_ftrace_close(h, &st), 0);
  }
}

TEST_F(Trace, FileAndFilenameNameTheFileAndOtherFormsAreIgnoredWithAWarning) {
  dl::Status st(0);
  std::string u = "FILE=" + path("u.log");
  int h = dl_ftrace_open(nullptr, u.c_str(), &st);
  ASSERT_GT(h, 0) << st.what();
  EXPECT_EQ(dl_ftrace_close(h, &st), 0);
  EXPECT_EQ(access(path("u.log").c_str(), F_OK), 0);

  std::string text = traced("t.log", "LF FILENAME=u2.log FILEN=x", [](int) {});
  EXPECT_EQ(text, banner(";  WARNING: Invalid options ignored: FILEN=x FILENAME='u2.log'"));
  EXPECT_NE(access(path("u2.log").c_str(), F_OK), 0);
}

TEST_F(Trace, OpeningWithoutAnyFileNameFails) {
  dl::Status st(0);
  EXPECT_EQ(dl_ftrace_open(nullptr, "LF", &st), -1);
  EXPECT_EQ(st.error, DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "filename");
  EXPECT_STREQ(st.msgs[1], "dl_iftrace_open");
  std::string long_options(600, 'x');
  EXPECT_EQ(dl_ftrace_open(path("l.log").c_str(), long_options.c_str(), &st), -1);
  EXPECT_EQ(st.error, DL_ARG_LIST_TOO_LONG);
}

TEST_F(Trace, ConfigChangesOptionsAndReportsOpeningOnlyWordsAsIgnored) {
  std::string text = traced("c.log", "LF TAIL=4", [](int h) {
    dl::Status st(0);
    EXPECT_EQ(dl_ftrace_config(h, "TAIL=10 DATE", &st), 0) << st.what();
    char settings[DL_TRACE_SETTINGS_SIZE];
    dl_ftrace_settings(h, 1, settings, &st);
    EXPECT_STREQ(settings, "DATE LF TAIL=4");
    EXPECT_EQ(dl_ftrace_config(h, "$NO_TRACE", &st), 0);
  });
  EXPECT_NE(text.find(";  WARNING: Invalid options ignored: TAIL=10\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(";  options:    DATE LF TAIL=4\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("options:    DATE LF TAIL=4\n", text.find("options:") + 1),
            std::string::npos);
}

TEST_F(Trace, PidFileAddsTheProcessIdButNotToStandardStreams) {
  dl::Status st(0);
  int h = dl_ftrace_open(path("trace.log").c_str(), "PID_FILE", &st);
  ASSERT_GT(h, 0) << st.what();
  std::string suffixed = path("trace.log") + "." + std::to_string(getpid());
  EXPECT_EQ(access(suffixed.c_str(), F_OK), 0);
  char settings[DL_TRACE_SETTINGS_SIZE];
  dl_ftrace_settings(h, 0, settings, &st);
  EXPECT_EQ(std::string(settings),
            "FILE='" + path("trace.log") + "' PID_FILE NO_LF NO_HEADER NO_OVERHEAD");
  dl_ftrace_close(h, &st);
  h = dl_ftrace_open("stderr", "PID_FILE", &st);
  ASSERT_GT(h, 0);
  dl_ftrace_settings(h, 0, settings, &st);
  EXPECT_STREQ(settings, "FILE='stderr' PID_FILE NO_LF NO_HEADER NO_OVERHEAD");
  dl_ftrace_close(h, &st);
}

// ---------------------------------------------------------------------------
// Files: permissions, links, handles

TEST_F(Trace, NewTraceFileHonoursTheUmask) {
  mode_t old = umask(027);
  traced("m.log", "LF", [](int h) { dl_ftrace_msg(h, 0, "x"); });
  umask(old);
  struct stat sb;
  ASSERT_EQ(stat(path("m.log").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0640u);
}

TEST_F(Trace, LinkPlantedAtTheFileNameIsRefusedAndItsTargetKept) {
  std::ofstream(path("target")) << "keep\n";
  ASSERT_EQ(symlink(path("target").c_str(), path("link.log").c_str()), 0);
  dl::Status st(0);
  EXPECT_EQ(dl_ftrace_open(path("link.log").c_str(), "LF", &st), -1);
  EXPECT_NE(st.error, 0);
  EXPECT_EQ(slurp(path("target")), "keep\n");
}

TEST_F(Trace, FolderIsResolvedButTheFileNameKept) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
  ASSERT_EQ(symlink(path("real").c_str(), path("alias").c_str()), 0);
  dl::Status st(0);
  int h = dl_ftrace_open(path("alias/f.log").c_str(), "", &st);
  ASSERT_GT(h, 0) << st.what();
  char settings[DL_TRACE_SETTINGS_SIZE];
  dl_ftrace_settings(h, 0, settings, &st);
  EXPECT_EQ(std::string(settings).substr(0, path("real/f.log").size() + 7),
            "FILE='" + path("real/f.log") + "'");
  dl_ftrace_close(h, &st);
}

TEST_F(Trace, HandleTableGrowsAndKeepsEarlierHandlesValid) {
  dl::Status st(0);
  std::vector<int> handles;
  for (int i = 0; i < 20; ++i) {
    std::string name = path(("g" + std::to_string(i) + ".log").c_str());
    int h = dl_ftrace_open(name.c_str(), "LF", &st);
    ASSERT_GT(h, 0) << st.what();
    handles.push_back(h);
  }
  EXPECT_GE(*std::max_element(handles.begin(), handles.end()), 16);
  EXPECT_EQ(dl_ftrace_msg(handles[0], 0, "still here"), 11);
  for (int h : handles) EXPECT_EQ(dl_ftrace_close(h, &st), 0);
  EXPECT_EQ(slurp(path("g0.log")), "still here\n");
}

TEST_F(Trace, HandleThatIsNotOpenFails) {
  dl::Status st(0);
  EXPECT_EQ(dl_ftrace_close(9999, &st), DL_TRACE_BAD_HANDLE);
  EXPECT_EQ(st.info, 9999);
  EXPECT_EQ(dl_ftrace_msg(9999, 0, "x"), -1);
  EXPECT_EQ(dl_ftrace_buffer(-3, 0, "x", "ab", 2), -1);
  EXPECT_EQ(dl_ftrace_flush(0, &st), DL_TRACE_BAD_HANDLE);
}

// ---------------------------------------------------------------------------
// Message layout

TEST_F(Trace, LongLineWrapsWithBackslashAndContinuationMark) {
  std::string text = traced("w.log", "LF PAGEWIDTH=20", [](int h) {
    EXPECT_EQ(dl_ftrace_msg(h, 0, "%s", "abcdefghijklmnopqrstuvwxyz0123"), 35);
  });
  EXPECT_EQ(text, "abcdefghijklmnopqr\\\n>>stuvwxyz0123\n");
}

TEST_F(Trace, TabsCountToTheNextStopOrOneColumn) {
  EXPECT_EQ(traced("t8.log", "LF", [](int h) { dl_ftrace_msg(h, 0, "a\tb"); }), "a\tb\n");
  std::string text = traced("t0.log", "LF PAGEWIDTH=6 TABSTOP=0", [](int h) {
    dl_ftrace_msg(h, 0, "a\tbcdef");
  });
  EXPECT_EQ(text, "a\tbc\\\n>>def\n");
}

TEST_F(Trace, LineEndsAndCarriageReturns) {
  std::string text = traced("n.log", "LF", [](int h) {
    dl_ftrace_msg(h, 0, "end\n");
    dl_ftrace_msg(h, DL_TRACE_OPT_NO_LF, "open\n");
    dl_ftrace_msg(h, 0, "next");
    dl_ftrace_lf(h, 0);
  });
  EXPECT_EQ(text, "end\n\nopen\nnext\n\n");
  EXPECT_EQ(traced("cr1.log", "LF NO_CR", [](int h) { dl_ftrace_msg(h, 0, "a\r\nb"); }),
            "a\nb\n");
  EXPECT_EQ(traced("cr2.log", "LF", [](int h) { dl_ftrace_msg(h, 0, "a\r\nb"); }), "a\r\nb\n");
}

TEST_F(Trace, PiecesWithoutLineEndFormOneLineWithOnePrefix) {
  std::string text = traced("p.log", "LF DATE TIMESTAMP", [](int h) {
    dl_ftrace_msg(h, DL_TRACE_OPT_NO_LF, "one ");
    dl_ftrace_msg(h, 0x8AA, "two ");
    dl_ftrace_msg(h, 0xAA, "three");
  });
  // "YYYY-MM-DD HH:MM:SS " then the pieces.
  ASSERT_EQ(text.size(), 20u + 13u + 1u) << text;
  EXPECT_EQ(text.substr(20), "one two three\n");
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[13], ':');
}

TEST_F(Trace, PrefixHoldsProcessAndThreadIds) {
  std::string text = traced("pid.log", "LF PID", [](int h) {
    dl_ftrace_msg(h, 0, "x");
    dl_ftrace_msg(h, DL_TRACE_OPT_NO_PID | DL_TRACE_OPT_TID, "y");
  });
  char expect[64];
  std::snprintf(expect, sizeof expect, "P%-6d x\nT%-6d y\n", getpid(), dl_gettid());
  EXPECT_EQ(text, expect);
}

TEST_F(Trace, SilentMessageIsCountedButNotWritten) {
  std::string text = traced("s.log", "LF HEADER", [](int h) {
    EXPECT_EQ(dl_ftrace_msg(h, DL_TRACE_OPT_SILENT, "hidden"), 0);
    dl_ftrace_msg(h, 0, "shown");
  });
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find(";  trace file closed (2 msgs)\n"), std::string::npos);
}

TEST_F(Trace, MessagesOfManyThreadsStayWhole) {
  constexpr int kThreads = 4, kLines = 200;
  std::string text = traced("mt.log", "LF TID", [](int h) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([h, t] {
        for (int i = 0; i < kLines; ++i)
          dl_ftrace_msg(h, 0, "thread %d line %03d %s", t, i, "........................");
      });
    for (auto& th : threads) th.join();
  });
  std::istringstream in(text);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.size(), 8u + 18u + 24u) << line;
    EXPECT_EQ(line[0], 'T');
    EXPECT_EQ(line.substr(8, 7), "thread ");
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(Trace, StackTraceIsWrittenAsCountedLines) {
  std::string text = traced("st.log", "LF HEADER", [](int h) { EXPECT_GT(dl_ftrace_stack(h, 0), 0); });
  bool walked = text.find("\nStack trace:\n") != std::string::npos;
  bool failed = text.find("\nError getting stack trace: ") != std::string::npos;
  EXPECT_TRUE(walked || failed) << text;
  EXPECT_EQ(text.find("(0 msgs)"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Window and kept messages

TEST_F(Trace, StartAndStopWindowWritesBannersAndKeepsCounting) {
  std::string text = traced("win.log", "LF START=3 STOP=4 HEADER", [](int h) {
    for (int i = 1; i <= 6; ++i) dl_ftrace_msg(h, 0, "m%d", i);
  });
  size_t body = text.find(banner(";  beginning trace file at message #3 due to START option"));
  ASSERT_NE(body, std::string::npos) << text;
  EXPECT_EQ(text.substr(body),
            banner(";  beginning trace file at message #3 due to START option") + "m3\nm4\n" +
                banner(";  stopping trace file at message #4 due to STOP option") +
                banner(";  trace file closed (6 msgs)"));
}

TEST_F(Trace, TailKeepsTheLastMessagesAndWritesThemAtClose) {
  std::string text = traced("tail.log", "LF TAIL=3", [](int h) {
    for (int i = 1; i <= 5; ++i) dl_ftrace_msg(h, 0, "message %d", i);
  });
  EXPECT_EQ(text, banner(";  beginning trace file at message #3 due to TAIL=3 option") +
                      "message 3\nmessage 4\nmessage 5\n");
  text = traced("tail2.log", "LF TAIL=3", [](int h) {
    dl_ftrace_msg(h, 0, "a");
    dl_ftrace_msg(h, 0, "b");
  });
  EXPECT_EQ(text, banner(";  beginning trace file at message #1 due to TAIL=3 option") + "a\nb\n");
}

TEST_F(Trace, TailKeepsWrappedAndLongMessagesWhole) {
  std::string big(5000, 'q');
  std::string text = traced("tl.log", "LF TAIL=2 PAGEWIDTH=40", [&](int h) {
    dl_ftrace_msg(h, 0, "%s", big.c_str());
    dl_ftrace_msg(h, 0, "short");
  });
  EXPECT_EQ(text.find("WARNING"), std::string::npos);
  EXPECT_NE(text.find(">>qqqq"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "short\n");
}

// ---------------------------------------------------------------------------
// Dumps

TEST_F(Trace, DumpLinesCarryOffsetsHexAndCharacters) {
  std::string text = traced("d.log", "LF", [](int h) {
    EXPECT_EQ(dl_ftrace_buffer(h, 0, "dump", "ABCDEFGHIJKLMNOPQRST", 20), 144);
    EXPECT_EQ(dl_ftrace_buffer(h, DL_TRACE_OPT_CONTINUE, nullptr, "\x01xyz", 4), 72);
  });
  EXPECT_EQ(text,
            "dump\n"
            "00000-00015:   41424344 45464748 494a4b4c 4d4e4f50     ABCDEFGHIJKLMNOP\n"
            "00016-00019:   51525354                                QRST            \n"
            "00020-00023:   0178797a                                .xyz            \n");
}

TEST_F(Trace, DumpShowsAtMostMaxbufferBytesUnlessUnlimited) {
  std::vector<char> data(2000, 'z');
  std::string text = traced("mb.log", "LF", [&](int h) {
    dl_ftrace_buffer(h, 0, nullptr, data.data(), data.size());
  });
  EXPECT_EQ(text.size(), 64u * 72u);
  text = traced("mb2.log", "LF", [&](int h) {
    dl_ftrace_buffer(h, DL_TRACE_OPT_UNLIMITED, nullptr, data.data(), data.size());
  });
  EXPECT_EQ(text.size(), 125u * 72u);
  text = traced("mb3.log", "LF", [&](int h) { dl_ftrace_buffer(h, 0, nullptr, nullptr, 5); });
  EXPECT_EQ(text, "NULL buffer\n");
}

TEST_F(Trace, ContinuedDumpsBeyondFiveDigitOffsetsFitTheirKeptBuffers) {
  std::vector<char> data(100000, 'a');
  std::string text = traced("big.log", "LF TAIL=3 MAXBUFFER=UNLIMITED PID", [&](int h) {
    dl_ftrace_buffer(h, 0, nullptr, data.data(), data.size());
    dl_ftrace_buffer(h, DL_TRACE_OPT_CONTINUE, nullptr, data.data(), 40);
    dl_ftrace_buffer(h, DL_TRACE_OPT_CONTINUE, nullptr, data.data(), 1000);
  });
  EXPECT_EQ(text.find("msgsize"), std::string::npos);
  EXPECT_NE(text.find("100000-100015:   61616161"), std::string::npos);
  EXPECT_NE(text.find("101016-101031:   61616161"), std::string::npos);
  EXPECT_NE(text.find("101032-101039:   61616161 61616161 "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 17), "aaaaaaaa        \n");
}

TEST(TraceFormat, FormatBufferAndReadItBack) {
  const char data[] = "0123456789abcdefXY";
  char text[200];
  size_t n = dl_trace_format_buffer(data, 18, text, sizeof text);
  EXPECT_EQ(n, 144u);
  char back[32] = {};
  EXPECT_EQ(dl_trace_read_buffer(text, n, back, sizeof back, 3), 18u);
  EXPECT_EQ(std::memcmp(back, data, 18), 0);
  std::memset(back, 0, sizeof back);
  EXPECT_EQ(dl_trace_read_buffer(text, n, back, 10, 4), 10u);
  EXPECT_EQ(std::string(back), "0123456789");
  EXPECT_EQ(dl_trace_read_buffer("41\n42zz", 7, back, sizeof back, 1), 3u);
  EXPECT_EQ(std::string(back, 3), std::string("AB\0", 3));
}

TEST(TraceFormat, TargetTooSmallIsSaidNotCut) {
  char small[100];
  EXPECT_EQ(dl_trace_format_buffer("0123456789abcdefg", 17, small, sizeof small), 17u);
  EXPECT_STREQ(small, "Target too small\n");
  char tiny[19];
  EXPECT_EQ(dl_trace_format_buffer("0123456789abcdefg", 17, tiny, sizeof tiny), 0u);
  EXPECT_STREQ(tiny, "");
}

TEST(TraceFormat, MalformedDumpLineIsRefused) {
  char back[32];
  const char bad[] = "00000-00040:   41";
  EXPECT_EQ(dl_trace_read_buffer(bad, sizeof bad - 1, back, sizeof back, 3),
            static_cast<size_t>(-1));
}

// ---------------------------------------------------------------------------
// Header blocks and the global trace file (in child processes: the global
// trace file is process-wide)

TEST_F(Trace, HeaderBlockOpensAndClosingLineEndsTheFile) {
  std::string text = traced("h.log", "LF HEADER", [](int h) { dl_ftrace_msg(h, 0, "body"); });
  EXPECT_EQ(text.substr(0, 80), separator(79));
  EXPECT_NE(text.find("; File:           "), std::string::npos);
  EXPECT_NE(text.find("; Options:        LF HEADER\n"), std::string::npos);
  EXPECT_NE(text.find("; PID:            " + std::to_string(getpid()) + "\n"), std::string::npos);
  EXPECT_NE(text.find("; Endian:         Little\n"), std::string::npos);
  EXPECT_NE(text.find("; Path:           "), std::string::npos);
  std::string tail = "body\n" + banner(";  trace file closed (1 msgs)");
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The child half of ArgsLineMasksPasswords: started with PASSWORD=secret.
TEST(TraceChild, WriteHeaderBlock) {
  const char* file = std::getenv("DLTRACE_TEST_HEADER_FILE");
  if (!file) GTEST_SKIP() << "runs only as a child of ArgsLineMasksPasswords";
  dl::Status st(0);
  int h = dl_ftrace_open(file, "LF HEADER", &st);
  ASSERT_GT(h, 0) << st.what();
  EXPECT_EQ(dl_ftrace_close(h, &st), 0);
}

TEST_F(Trace, ArgsLineMasksPasswords) {
  std::string file = path("args.log");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("DLTRACE_TEST_HEADER_FILE", file.c_str(), 1);
    execl("/proc/self/exe", "dl_tests", "--gtest_filter=TraceChild.WriteHeaderBlock",
          "PASSWORD=secret", "scott:tiger@x.env", static_cast<char*>(nullptr));
    _exit(127);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  std::string text = unwrap(slurp(file));
  size_t args = text.find("; Args:           ");
  ASSERT_NE(args, std::string::npos) << text;
  std::string line = text.substr(args, text.find('\n', args) - args);
  EXPECT_NE(line.find("PASSWORD=********"), std::string::npos) << line;
  EXPECT_NE(line.find("scott:********@x.env"), std::string::npos) << line;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("tiger"), std::string::npos) << text;
}

TEST_F(Trace, GlobalTraceFileInMissingFolderFallsBackToStderrWithWarning) {
  std::string missing = path("nodir/x.log");
  std::string err = path("stderr.txt");
  in_child([&] {
    dl::Status st(0);
    dl_trace_close(&st);
    unsetenv("DL_TRACE_OPTIONS");
    unsetenv("VORQUAL_DEBUG_FILE");
    setenv("DL_TRACE_FILE", missing.c_str(), 1);
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, STDERR_FILENO), STDERR_FILENO);
    close(fd);
    EXPECT_EQ(dl_trace_msg("hello %d", 1), 8);
  });
  std::string text = unwrap(slurp(err));
  std::string expect_start = separator(79) + ";  WARNING: Trace file " + missing +
                             " cannot be opened. Using stderr.\n;  ";
  EXPECT_EQ(text.substr(0, expect_start.size()), expect_start) << text;
  EXPECT_NE(text.find("\n" + separator(79) + "hello 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("; File:"), std::string::npos);
  EXPECT_EQ(text.find("closed"), std::string::npos);
}

TEST_F(Trace, FirstTraceLineCreatesTheGlobalFileWithHeader) {
  std::string file = path("global.log");
  in_child([&] {
    dl::Status st(0);
    dl_trace_close(&st);
    unsetenv("VORQUAL_DEBUG_FILE");
    setenv("DL_TRACE_FILE", file.c_str(), 1);
    setenv("DL_TRACE_OPTIONS", "FILENAME=other.log PID", 1);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_GT(dl_trace_msg("first"), 0);
    char settings[DL_TRACE_SETTINGS_SIZE];
    EXPECT_EQ(dl_trace_settings(settings, &st), 0);
    EXPECT_EQ(std::string(settings), "FILE='" + file + "' PID");
    EXPECT_EQ(dl_itrace_assert(1, "never", "f.cpp", 1), 0);
    EXPECT_GT(dl_trace_assert(1 == 2), 0);
  });
  std::string text = slurp(file);
  EXPECT_NE(text.find(";  WARNING: Invalid options ignored: FILENAME='other.log'"),
            std::string::npos) << text;
  EXPECT_NE(text.find("; Options:        PID LF HEADER OVERHEAD\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" first\n"), std::string::npos);
  EXPECT_NE(text.find(" Assertion failed: 1 == 2, "), std::string::npos) << text;
  EXPECT_EQ(text.find("never"), std::string::npos);
  EXPECT_NE(text.find(";  trace file closed due to: normal termination (2 msgs)\n"),
            std::string::npos) << text;
}

TEST_F(Trace, PendingOptionsApplyToTheNextGlobalFile) {
  std::string file = path("pending.log");
  in_child([&] {
    dl::Status st(0);
    dl_trace_close(&st);
    unsetenv("DL_TRACE_FILE");
    unsetenv("VORQUAL_DEBUG_FILE");
    unsetenv("DL_TRACE_OPTIONS");
    std::string options = "NO_HEADER PAGEWIDTH=30 FILENAME=" + file;
    EXPECT_EQ(dl_trace_options(options.c_str(), &st), 0) << st.what();
    EXPECT_EQ(dl_trace_msg("%s", "0123456789012345678901234567890123"), 39);
    EXPECT_EQ(dl_trace_config("DATE", &st), 0);
    char settings[DL_TRACE_SETTINGS_SIZE];
    dl_trace_settings(settings, &st);
    EXPECT_EQ(std::string(settings), "FILE='" + file + "' DATE NO_HEADER PAGEWIDTH=30");
    EXPECT_EQ(dl_trace_close(&st), 0);
    dl_trace_settings(settings, &st);
    EXPECT_STREQ(settings, "");
  });
  std::string text = slurp(file);
  EXPECT_EQ(text.substr(0, 39), "0123456789012345678901234567\\\n>>890123\n") << text;
  EXPECT_NE(text.find(";  options:"), std::string::npos) << text;
}

TEST_F(Trace, StandardOutputChannelWritesPlainLines) {
  std::string out = path("stdout.txt");
  std::string global = path("g.log");
  in_child([&] {
    setenv("DL_TRACE_FILE", global.c_str(), 1);
    unsetenv("DL_TRACE_OPTIONS");
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    close(fd);
    EXPECT_EQ(dl_strace_msg("to stdout %s", "ok"), 13);
    EXPECT_EQ(dl_istrace_assert(0, "x > 0", "a.cpp", 7), 33);
  });
  EXPECT_EQ(slurp(out), "to stdout ok\nAssertion failed: x > 0, a.cpp:7\n");
}

TEST_F(Trace, DumpHandleChoosesTheChannelFromTheOptionList) {
  std::string out = path("dump-stdout.txt");
  std::string global = path("dump-global.log");
  in_child([&] {
    dl::Status st(0);
    dl_trace_close(&st);
    setenv("DL_TRACE_FILE", global.c_str(), 1);
    setenv("DL_TRACE_OPTIONS", "NO_HEADER", 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    close(fd);
    char rest[257];
    int global_h = dl_trace_current_handle();
    int stdout_h = dl_strace_current_handle();
    ASSERT_GT(global_h, 0);
    ASSERT_GT(stdout_h, 0);
    EXPECT_EQ(dl_trace_dump_handle("DLFTRACE=7", rest), 7);
    EXPECT_EQ(dl_trace_dump_handle("STDOUT FULL", rest), stdout_h);
    EXPECT_STREQ(rest, "FULL");
    EXPECT_EQ(dl_trace_dump_handle("DLTRACE", rest), global_h);
    EXPECT_EQ(dl_trace_dump_handle("OTHER", rest), global_h);
    EXPECT_EQ(dl_trace_dump_handle("", rest), global_h);
    EXPECT_EQ(dl_trace_dump_handle("DLTRACE DLFTRACE=9999", nullptr), 9999);
    EXPECT_EQ(dl_trace_dump_handle("STDOUT DLTRACE", nullptr), stdout_h);
    EXPECT_EQ(dl_trace_dump_handle("DLTRACE STDOUT SILENT", nullptr), stdout_h);
  });
  std::string text = slurp(out);
  EXPECT_EQ(text.find("Invalid dump option: "), 0u) << text;
  EXPECT_EQ(text.find("Invalid dump option: ", 1), std::string::npos) << text;
}

}  // namespace
