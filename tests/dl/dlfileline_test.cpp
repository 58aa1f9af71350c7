// Line input and formatted output on file handles: real files, multi-file
// handles, enciphered files and writers in several processes.

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dlsignal.h"
#include "dltrace.h"

namespace {

class LineIo : public dltest::TempDirTest {
 protected:
  int open_file(const std::string& name, int oflag, const char* options = "") {
    dl::Status st(0);
    int h = dl_open(name.c_str(), oflag, options, 0, &st);
    EXPECT_GT(h, 0) << st.what();
    return h;
  }
  int open_text(const std::string& rel, const std::string& text) {
    dltest::write_file(at(rel), text);
    return open_file(at(rel), O_RDONLY);
  }
  void close_handle(int h) {
    dl::Status st(0);
    EXPECT_EQ(0, dl_close(h, 0, &st)) << st.what();
  }
  // Every result of dl_fgets until null, "<null>" at the end.
  std::vector<std::string> lines(int h, int size) {
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<size_t>(size) + 1, '?');
    for (int guard = 0; guard < 100; ++guard) {
      dl::Status st(0);
      char* r = dl_fgets(h, buf.data(), size, 0, &st);
      if (!r) {
        out.push_back(st.error ? "<error " + std::to_string(st.error) + ">" : "<null>");
        break;
      }
      EXPECT_EQ(buf.data(), r);
      out.push_back(r);
    }
    return out;
  }
  static int64_t position(int h) {
    dl::Status st(0);
    return dl_seek(h, 0, SEEK_CUR, 0, &st);
  }
};

using Lines = std::vector<std::string>;

TEST_F(LineIo, LineEndsAreRemovedAndTheNextCallStartsAfterThem) {
  int h = open_text("f", "ab\r\ncd\n");
  char buf[80];
  dl::Status st(0);
  ASSERT_EQ(buf, dl_fgets(h, buf, 80, 0, &st));
  EXPECT_STREQ("ab", buf);
  EXPECT_EQ(4, position(h));
  ASSERT_EQ(buf, dl_fgets(h, buf, 80, 0, &st));
  EXPECT_STREQ("cd", buf);
  EXPECT_EQ(7, position(h));
  EXPECT_EQ(nullptr, dl_fgets(h, buf, 80, 0, &st));
  EXPECT_EQ(0, st.error);
  close_handle(h);
}

struct SplitCase {
  const char* what;
  const char* text;
  int size;
  Lines expected;
};

TEST_F(LineIo, LinesSplitByTheBufferSize) {
  const SplitCase cases[] = {
      {"line longer than the buffer", "abcdef\n", 4, {"abc", "def", "", "<null>"}},
      {"last line without a line feed", "one\ntwo", 80, {"one", "two", "<null>"}},
      {"empty lines are empty texts", "\n\nx\n", 80, {"", "", "x", "<null>"}},
      {"carriage return alone stays", "a\rb\n", 80, {"a\rb", "<null>"}},
      {"empty file", "", 80, {"<null>"}},
      {"size 1 stores nothing", "abc\n", 1, {"<null>"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int h = open_text("f" + std::to_string(n++), c.text);
    EXPECT_EQ(c.expected, lines(h, c.size));
    close_handle(h);
  }
}

TEST_F(LineIo, BadArgumentsFail) {
  int h = open_text("f", "abc\n");
  char buf[8];
  dl::Status st(0);
  EXPECT_EQ(nullptr, dl_fgets(h, nullptr, 8, 0, &st));
  EXPECT_EQ(DL_NULL_ARGUMENT, st.error);
  EXPECT_STREQ("buffer", st.msgs[0]);
  EXPECT_STREQ("dl_fgets", st.msgs[1]);
  for (int size : {-1, 0}) {
    EXPECT_EQ(nullptr, dl_fgets(h, buf, size, 0, &st));
    EXPECT_EQ(DL_INVALID_ARGUMENT, st.error);
    EXPECT_EQ(EINVAL, st.info);
  }
  EXPECT_EQ(0, position(h)) << "a refused call reads nothing";
  close_handle(h);
  EXPECT_EQ(nullptr, dl_fgets(h, buf, 8, 0, &st));
  EXPECT_EQ(DL_BAD_HANDLE, st.error);
}

TEST_F(LineIo, MultiFileLinesDoNotRunAcrossMembers) {
  dltest::write_file(at("m1"), "x\na");
  dltest::write_file(at("m2"), "b\nc\n");
  int h = open_file(at("m1") + "," + at("m2"), O_RDONLY);
  EXPECT_EQ((Lines{"x", "a", "b", "c", "<null>"}), lines(h, 80));
  EXPECT_EQ(7, position(h));
  close_handle(h);
}

TEST_F(LineIo, EmptyFileSetReadsNothingAndRefusesOutput) {
  int h = open_file(at("none*.txt"), O_RDWR);
  EXPECT_EQ((Lines{"<null>"}), lines(h, 80));
  dl::Status st(0);
  EXPECT_EQ(-1, dl_fprintf(h, 0, &st, "x"));
  EXPECT_EQ(DL_FILE_NOT_FOUND, st.error);
  EXPECT_EQ(ENOENT, st.info);
  close_handle(h);
}

TEST_F(LineIo, EncipheredLinesReadBackAsWritten) {
  std::string path = at("secret");
  int w = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, "ENCIPHER LF");
  dl::Status st(0);
  EXPECT_EQ(11, dl_fprintf(w, 0, &st, "first %s", "line")) << st.what();
  EXPECT_EQ(13, dl_fprintf(w, 0, &st, "second %d", 12345)) << st.what();
  close_handle(w);
  std::string disk = dltest::read_file(path);
  EXPECT_EQ(24u, disk.size());
  EXPECT_EQ(std::string::npos, disk.find("line"));
  int r = open_file(path, O_RDONLY, "ENCIPHER");
  // Pieces of five bytes: the descriptor moves back after each line feed.
  EXPECT_EQ((Lines{"first", " line", "", "secon", "d 123", "45", "<null>"}), lines(r, 6));
  close_handle(r);
  r = open_file(path, O_RDONLY, "ENCIPHER");
  EXPECT_EQ((Lines{"first line", "second 12345", "<null>"}), lines(r, 200));
  close_handle(r);
}

TEST_F(LineIo, FormattedOutputReturnsWhatWasWritten) {
  std::string path = at("out");
  int h = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, "LF");
  dl::Status st(0);
  EXPECT_EQ(4, dl_fprintf(h, 0, &st, "%s", "abc")) << st.what();
  EXPECT_EQ(0, dl_fprintf(h, 0, &st, "%s", "")) << "no text, no line feed";
  EXPECT_EQ(0, st.error);
  std::string longer(5000, 'z');
  EXPECT_EQ(5006, dl_fprintf(h, 0, &st, "%03d:%s|", 7, longer.c_str()));
  close_handle(h);
  EXPECT_EQ("abc\n007:" + longer + "|\n", dltest::read_file(path));
  EXPECT_EQ(-1, dl_fprintf(h, 0, &st, "x"));
  EXPECT_EQ(DL_BAD_HANDLE, st.error);
}

TEST_F(LineIo, AppendingMultiFileHandleWritesTheLastMember) {
  dltest::write_file(at("m1"), "0123456789");
  dltest::write_file(at("m2"), "abc");
  int h = open_file(at("m1") + "," + at("m2"), O_WRONLY | O_APPEND);
  dl::Status st(0);
  EXPECT_EQ(4, dl_fprintf(h, 0, &st, "%s\n", "new")) << st.what();
  close_handle(h);
  EXPECT_EQ("0123456789", dltest::read_file(at("m1")));
  EXPECT_EQ("abcnew\n", dltest::read_file(at("m2")));
}

// A Ctrl-C as a terminal sends it: to the whole process.
void* sigint_later(void*) {
  usleep(300000);
  kill(getpid(), SIGINT);
  return nullptr;
}

struct LatePoke {
  pthread_t target;
  int fd;  // written to after the signal
};

void* sigusr2_then_line(void* arg) {
  auto* p = static_cast<LatePoke*>(arg);
  usleep(200000);
  pthread_kill(p->target, SIGUSR2);
  usleep(100000);
  if (write(p->fd, "late\n", 5) != 5) return arg;
  return nullptr;
}

void no_op(int) {}

// dl_fgets arms the interrupt: a Ctrl-C breaks a read waiting on a pipe,
// while a signal that records no interrupt only repeats the read.
TEST_F(LineIo, UserInterruptBreaksAWaitingRead) {
  std::string fifo = at("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  dltest::in_child([&] {
    ASSERT_EQ(0, dl_signal_begin_thread(0));  // interrupts are recorded per known thread
    int h = open_file(fifo, O_RDWR);
    pthread_t self = pthread_self(), th;
    ASSERT_EQ(0, pthread_create(&th, nullptr, sigint_later, &self));
    char buf[16] = "junk";
    dl::Status st(0);
    EXPECT_EQ(nullptr, dl_fgets(h, buf, sizeof buf, 0, &st));  // it arms the interrupt itself
    pthread_join(th, nullptr);
    EXPECT_EQ(DL_USER_INTERRUPT, st.error) << st.what();
    EXPECT_EQ(EINTR, st.info);
    EXPECT_STREQ("", st.buffer);
    close_handle(h);
  });
  dltest::in_child([&] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = no_op;  // no SA_RESTART: the read sees EINTR
    sigaction(SIGUSR2, &sa, nullptr);
    ASSERT_EQ(0, dl_signal_begin_thread(0));
    int h = open_file(fifo, O_RDWR);
    int wfd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(wfd, 0);
    LatePoke poke{pthread_self(), wfd};
    pthread_t th;
    ASSERT_EQ(0, pthread_create(&th, nullptr, sigusr2_then_line, &poke));
    char buf[16];
    dl::Status st(0);
    EXPECT_EQ(buf, dl_fgets(h, buf, 6, 0, &st)) << st.what();
    EXPECT_STREQ("late", buf);
    pthread_join(th, nullptr);
    close(wfd);
    close_handle(h);
  });
}

TEST_F(LineIo, TracesShowLocksAndHideEncipheredLines) {
  std::string log = at("trace.log"), path = at("secret");
  dltest::in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(0, dl_trace_open(log.c_str(), "LF", &st)) << st.what();
    ASSERT_EQ(0, dl_file_debug_config("PARMS='fgets,fprintf,lockf' DEBUG=lockf", &st))
        << st.what();
    int h = open_file(path, O_RDWR | O_CREAT, "ENCIPHER");
    EXPECT_EQ(12, dl_fprintf(h, 0, &st, "%s\n", "TOPSECRET99"));
    ASSERT_EQ(0, dl_seek(h, 0, SEEK_SET, 0, &st));
    char buf[40];
    EXPECT_EQ(buf, dl_fgets(h, buf, sizeof buf, 0, &st));
    EXPECT_STREQ("TOPSECRET99", buf);
    close_handle(h);
    dl_trace_close(&st);
  });
  std::string text = dltest::read_file(log);
  EXPECT_NE(text.find("-> dl_fprintf: ["), std::string::npos) << text;
  EXPECT_NE(text.find("] [WAIT_LOCK(1)] [EXCLUSIVE_LOCK(2)] [SEEK_SET(0)] [0] [0] [0]"),
            std::string::npos) << text;
  EXPECT_NE(text.find("   dl_lockf: fcntl F_OFD_SETLKW/F_WRLCK(EXCLUSIVE) from offset 0 for 0 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("] [UNLOCK(3)] [(0)] [SEEK_SET(0)] [0] [0] [0] [] returned 0"),
            std::string::npos) << text;
  EXPECT_NE(text.find("] [0] [] [] returned 12 "), std::string::npos) << text;
  EXPECT_NE(text.find("] [see below] [40] [0] [] returned 0x"), std::string::npos)
      << text;
  EXPECT_NE(text.find("11 bytes of enciphered text"), std::string::npos) << text;
  EXPECT_EQ(text.find("TOPSECRET"), std::string::npos) << text;
}

// Holds an exclusive lock on the whole file (and beyond) in a child for
// `usec`; returns once the lock is held.
pid_t hold_lock(const std::string& path, useconds_t usec) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    char c = fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    usleep(usec);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  if (read(ready[0], &c, 1) != 1 || c != 'y') pid = -1;
  close(ready[0]);
  return pid;
}

TEST_F(LineIo, FormattedOutputWaitsForAnotherWritersLock) {
  std::string path = at("log");
  dltest::write_file(path, "start\n");
  int h = open_file(path, O_WRONLY | O_APPEND);
  pid_t pid = hold_lock(path, 400000);
  ASSERT_GT(pid, 0);
  auto t0 = std::chrono::steady_clock::now();
  dl::Status st(0);
  EXPECT_EQ(5, dl_fprintf(h, 0, &st, "next\n")) << st.what();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  waitpid(pid, nullptr, 0);
  close_handle(h);
  EXPECT_EQ("start\nnext\n", dltest::read_file(path));
}

TEST_F(LineIo, ExclusiveHandleWritesWithoutRangeLock) {
  std::string path = at("log");
  dltest::write_file(path, "");
  int h = open_file(path, O_WRONLY, "EXCLUSIVE");
  pid_t pid = hold_lock(path, 2000000);
  ASSERT_GT(pid, 0);
  auto t0 = std::chrono::steady_clock::now();
  dl::Status st(0);
  EXPECT_EQ(3, dl_fprintf(h, 0, &st, "abc")) << st.what();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close_handle(h);
}

// A write that fails (file-size limit) reports the write's failure after
// the lock was released.
TEST_F(LineIo, FailedWriteKeepsItsStatusAndReleasesTheLock) {
  std::string path = at("small");
  dltest::write_file(path, "");
  dltest::in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {8, 8};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &rl));
    int h = open_file(path, O_WRONLY);
    dl::Status st(0);
    EXPECT_EQ(-1, dl_fprintf(h, 0, &st, "%s", "0123456789abcdef"));
    EXPECT_EQ(EFBIG, st.info) << st.what();
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_EQ(0, fcntl(fd, F_OFD_GETLK, &fl));
    EXPECT_EQ(F_UNLCK, fl.l_type) << "the lock is gone";
    close(fd);
    close_handle(h);
  });
}

// Two processes append 10,000 lines each; every line comes back whole.
TEST_F(LineIo, TwoAppendingWritersNeverMixTheirLines) {
  constexpr int kLines = 10000;
  std::string path = at("shared.log");
  dltest::write_file(path, "");
  std::string pad(60, '.');
  auto writer = [&](char tag) {
    int h = open_file(path, O_WRONLY | O_APPEND, "LF");
    for (int i = 0; i < kLines; ++i) {
      dl::Status st(0);
      // Text and line feed are two writes: only the lock keeps them together.
      if (dl_fprintf(h, 0, &st, "%c %05d %s", tag, i, pad.c_str()) != 69) {
        ADD_FAILURE() << st.what();
        break;
      }
    }
    close_handle(h);
  };
  std::fflush(nullptr);
  pid_t a = fork();
  if (a == 0) {
    writer('A');
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  pid_t b = fork();
  if (b == 0) {
    writer('B');
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int wa = 0, wb = 0;
  waitpid(a, &wa, 0);
  waitpid(b, &wb, 0);
  ASSERT_TRUE(WIFEXITED(wa) && WEXITSTATUS(wa) == 0);
  ASSERT_TRUE(WIFEXITED(wb) && WEXITSTATUS(wb) == 0);

  int h = open_file(path, O_RDONLY);
  std::map<char, int> next{{'A', 0}, {'B', 0}};
  int total = 0, bad = 0;
  char buf[200];
  dl::Status st(0);
  while (dl_fgets(h, buf, sizeof buf, 0, &st)) {
    ++total;
    char tag = buf[0];
    char want[100];
    std::snprintf(want, sizeof want, "%c %05d %s", tag, next[tag], pad.c_str());
    if (std::strcmp(buf, want) != 0) ++bad;
    ++next[tag];
  }
  EXPECT_EQ(0, st.error) << st.what();
  EXPECT_EQ(2 * kLines, total);
  EXPECT_EQ(0, bad);
  EXPECT_EQ(kLines, next['A']);
  EXPECT_EQ(kLines, next['B']);
  close_handle(h);
}

}  // namespace
