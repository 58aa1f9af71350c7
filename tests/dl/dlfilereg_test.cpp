// The open-file registry, tracked descriptors, registered streams, the POSIX
// helpers and the open-file report. The registry is process-wide and only
// active while file tracing is on, so every case that turns tracing on runs
// in a forked child.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dltrace.h"

namespace {

using dltest::in_child;

// The trace wraps long lines: a line ending in a backslash goes on in the
// next line after ">>".
std::string unwrapped(const std::string& text) {
  std::string out = text;
  for (size_t at; (at = out.find("\\\n>>")) != std::string::npos;) out.erase(at, 4);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(unwrapped(text));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line) return true;
  return false;
}

void tracing(bool on) {
  dl::Status st(0);
  ASSERT_EQ(dl_file_debug_config(on ? "TRACE" : "OFF", &st), 0) << st.what();
}

bool registered(const std::string& name, dl_ifile_t* entry = nullptr) {
  dl_ifile_t e;
  bool found = dl_ifile_find_name(name.c_str(), &e) == 0;
  if (found && entry) *entry = e;
  return found;
}

bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

class FileRegistry : public dltest::TempDirTest {
 protected:
  // The report's lines, written to a trace file of their own.
  std::string report(const char* objects, const char* filters, const std::string& options) {
    dl::Status st(0);
    std::string log = at("report" + std::to_string(++reports_) + ".log");
    // The report's own trace file is overhead: data filters leave it out.
    int h = dl_ftrace_open(log.c_str(), "OVERHEAD LF", &st);
    EXPECT_GT(h, 0) << st.what();
    std::string opts = "DLFTRACE=" + std::to_string(h) + (options.empty() ? "" : " " + options);
    EXPECT_EQ(dl_file_dump(objects, filters, opts.c_str()), 0);
    EXPECT_EQ(dl_ftrace_close(h, &st), 0) << st.what();
    return dltest::read_file(log);
  }
  int reports_ = 0;
};

// ------------------------------------------------------ tracked descriptors

TEST_F(FileRegistry, InactiveRegistryStillTracksDescriptorsForClose) {
  in_child([&] {
    std::string name = at("a");
    int fd = dl_iposix_open(name.c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(registered(name));
    EXPECT_EQ(dl_iposix_close(fd, __FILE__, __LINE__), 0);
    EXPECT_FALSE(fd_open(fd));
    // A second close is refused and closes nothing, even a reused number.
    int other = open(name.c_str(), O_RDONLY);
    ASSERT_EQ(other, fd);
    errno = 0;
    EXPECT_EQ(dl_iposix_close(fd, __FILE__, __LINE__), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(fd_open(other));
    close(other);
  });
}

TEST_F(FileRegistry, CloseOfUntrackedDescriptorFailsAndWritesTheFailedLine) {
  in_child([&] {
    dl::Status st(0);
    std::string log = at("global.log");
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    int fd = open(at("plain").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(dl_iposix_close(fd, "/src/caller.cpp", 77), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(fd_open(fd));
    dl_trace_close(&st);
    std::string want = "   dl_iposix_close: close of " + std::to_string(fd) +
                       " (): FAILED [caller.cpp:77]";
    EXPECT_TRUE(has_line(dltest::read_file(log), want)) << dltest::read_file(log);
  });
}

TEST_F(FileRegistry, OpenAndCloseAddAndRemoveEntriesWithTheCallersLocation) {
  in_child([&] {
    tracing(true);
    std::string name = at("data.txt");
    int fd = dl_iposix_open(name.c_str(), O_CREAT | O_WRONLY, 0600, 1,
                            "/some/dir/a_rather_long_source_name.cpp", 42);
    ASSERT_GE(fd, 0);
    dl_ifile_t e;
    ASSERT_TRUE(registered(name, &e));
    EXPECT_EQ(e.type, DL_IFILE_OPEN);
    EXPECT_EQ(e.fd, fd);
    EXPECT_EQ(e.ovhd, 'O');
    EXPECT_STREQ(e.file, "a_rather_long_s");  // cut to 15 characters
    EXPECT_EQ(e.line, 42);
    EXPECT_EQ(dl_iposix_close(fd, __FILE__, __LINE__), 0);
    EXPECT_FALSE(registered(name));
  });
}

TEST_F(FileRegistry, DupIsNamedAfterTheOldDescriptorAndClosesOnItsOwn) {
  in_child([&] {
    tracing(true);
    std::string name = at("d");
    int fd = dl_iposix_open(name.c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    ASSERT_GE(fd, 0);
    int copy = dl_iposix_dup(fd, 0, __FILE__, __LINE__);
    ASSERT_GE(copy, 0);
    std::string dup_name = "dup of " + std::to_string(fd);
    dl_ifile_t e;
    ASSERT_TRUE(registered(dup_name, &e));
    EXPECT_EQ(e.fd, copy);
    EXPECT_EQ(dl_iposix_close(copy, __FILE__, __LINE__), 0);
    EXPECT_FALSE(registered(dup_name));
    EXPECT_TRUE(registered(name));
    EXPECT_EQ(dl_iposix_close(fd, __FILE__, __LINE__), 0);
  });
}

TEST_F(FileRegistry, Dup2ReplacesTheTargetsEntryAndNamesBoth) {
  in_child([&] {
    tracing(true);
    int a = dl_iposix_open(at("a").c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    int b = dl_iposix_open(at("b").c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(dl_iposix_dup2(a, b, 0, __FILE__, __LINE__), b);
    EXPECT_FALSE(registered(at("b")));
    std::string want = "dup2 of " + std::to_string(a) + " (" + at("b") + ") to " + std::to_string(b);
    dl_ifile_t e;
    ASSERT_TRUE(registered(want, &e));
    EXPECT_EQ(e.fd, b);
    EXPECT_EQ(dl_iposix_close(b, __FILE__, __LINE__), 0);
    EXPECT_EQ(dl_iposix_close(a, __FILE__, __LINE__), 0);
  });
}

TEST_F(FileRegistry, FdopenHandsTheDescriptorToTheStream) {
  in_child([&] {
    tracing(true);
    std::string name = at("s");
    int fd = dl_iposix_open(name.c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    ASSERT_GE(fd, 0);
    FILE* fp = dl_iposix_fdopen(fd, "r+", 0, __FILE__, __LINE__);
    ASSERT_NE(fp, nullptr);
    errno = 0;
    EXPECT_EQ(dl_iposix_close(fd, __FILE__, __LINE__), -1);
    EXPECT_EQ(errno, EBADF);
    dl_ifile_t e;
    ASSERT_TRUE(registered(name, &e));
    EXPECT_EQ(e.fp, fp);
    EXPECT_EQ(dl_iposix_fclose(fp, __FILE__, __LINE__), 0);
    EXPECT_FALSE(registered(name));
  });
}

TEST_F(FileRegistry, StreamsAndPipesAreListedUntilClosed) {
  in_child([&] {
    tracing(true);
    std::string name = at("f");
    FILE* fp = dl_iposix_fopen(name.c_str(), "we", 0, __FILE__, __LINE__);
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC);
    dl_ifile_t e;
    ASSERT_TRUE(registered(name, &e));
    EXPECT_EQ(e.type, DL_IFILE_FOPEN);
    // A stream's entry has no descriptor: a request by descriptor leaves it.
    int zero = 0;
    EXPECT_EQ(dl_ifile_del_entry(DL_IFILE_OPEN, &zero, nullptr), -1);
    EXPECT_TRUE(registered(name));
    FILE* again = dl_iposix_freopen(at("g").c_str(), "w", fp, 0, __FILE__, __LINE__);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(registered(name));
    EXPECT_TRUE(registered(at("g")));
    EXPECT_EQ(dl_iposix_fclose(again, __FILE__, __LINE__), 0);
    EXPECT_FALSE(registered(at("g")));
  });
}

TEST_F(FileRegistry, PopenListsAndTracesTheProgramWithoutArguments) {
  in_child([&] {
    dl::Status st(0);
    std::string log = at("global.log");
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    ASSERT_EQ(dl_file_debug_config("TRACE DEBUG=open", &st), 0) << st.what();
    FILE* p = dl_iposix_popen("SECRET_VAR=hunter2 echo hunter2", "r", 0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    dl_ifile_t e;
    ASSERT_TRUE(registered("echo", &e));
    EXPECT_EQ(e.type, DL_IFILE_POPEN);
    char buf[64] = "";
    EXPECT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    EXPECT_STREQ(buf, "hunter2\n");
    EXPECT_EQ(dl_iposix_pclose(p, __FILE__, __LINE__), 0);
    EXPECT_FALSE(registered("echo"));
    dl_trace_close(&st);
    std::string text = dltest::read_file(log);
    EXPECT_NE(unwrapped(text).find("popen with mode r against echo ("), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  });
}

TEST_F(FileRegistry, DebugLinesNameFlagsModeResultAndCaller) {
  in_child([&] {
    dl::Status st(0);
    std::string log = at("global.log");
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    ASSERT_EQ(dl_file_debug_config("TRACE DEBUG='open,close'", &st), 0) << st.what();
    std::string name = at("t");
    int fd = dl_iposix_open(name.c_str(), O_CREAT | O_RDWR, 0640, 0, "/d/caller.cpp", 3);
    ASSERT_GE(fd, 0);
    int sock = dl_iposix_socket(AF_UNIX, SOCK_STREAM, 0, 1, "/d/caller.cpp", 4);
    ASSERT_GE(sock, 0);
    dl_ifile_t e;
    ASSERT_TRUE(registered("socket", &e));
    EXPECT_EQ(e.type, DL_IFILE_SOCKET);
    EXPECT_EQ(e.ovhd, 'O');
    EXPECT_EQ(dl_iposix_close(sock, "/d/caller.cpp", 5), 0);
    EXPECT_FALSE(registered("socket"));
    EXPECT_EQ(dl_iposix_close(fd, "/d/caller.cpp", 6), 0);
    dl_trace_close(&st);
    std::string text = dltest::read_file(log);
    char want[512];
    std::snprintf(want, sizeof want,
                  "   dl_iposix_open: open with oflag O_RDWR,O_CREAT,O_CLOEXEC(%#x) mode "
                  "rw-r-----(0640) against %s (%d): successful [caller.cpp:3]",
                  O_CREAT | O_RDWR | O_CLOEXEC, name.c_str(), fd);
    EXPECT_TRUE(has_line(text, want)) << text;
    std::snprintf(want, sizeof want, "   dl_iposix_close: close of %d (%s): successful [caller.cpp:6]",
                  fd, name.c_str());
    EXPECT_TRUE(has_line(text, want)) << text;
  });
}

TEST_F(FileRegistry, SeventeenEntriesGrowTheTableAndFreedSlotsAreReused) {
  in_child([&] {
    tracing(true);
    int ids[17];
    for (int i = 0; i < 17; ++i) {
      ids[i] = 1000 + i;
      dl_ifile_add_entry(DL_IFILE_DL_PIPE_OPEN, ("p" + std::to_string(i)).c_str(), &ids[i], 0,
                         __FILE__, __LINE__);
    }
    for (int i = 0; i < 17; ++i) EXPECT_TRUE(registered("p" + std::to_string(i)));
    char name[256] = "x";
    EXPECT_EQ(dl_ifile_del_entry(DL_IFILE_DL_PIPE_OPEN, &ids[2], name), 0);
    EXPECT_STREQ(name, "p2");
    int extra = 2000;
    dl_ifile_add_entry(DL_IFILE_DL_PIPE_OPEN, "reused", &extra, 0, __FILE__, __LINE__);
    // The listing runs in slot order: the new entry sits in the freed slot.
    std::string text = report("DLPOPEN", nullptr, "");
    size_t p1 = text.find(" p1 "), reused = text.find(" reused "), p3 = text.find(" p3 ");
    ASSERT_NE(reused, std::string::npos) << text;
    EXPECT_LT(p1, reused);
    EXPECT_LT(reused, p3);
  });
}

TEST_F(FileRegistry, RequestsMatchOnlyTheirKinds) {
  in_child([&] {
    tracing(true);
    int h = 5;
    dl_ifile_add_entry(DL_IFILE_DL_OPEN, "handle5", &h, 0, __FILE__, __LINE__);
    struct Case {
      int request;
      bool removes;
    } cases[] = {{DL_IFILE_OPEN, false}, {DL_IFILE_SOCKET, false}, {0, false},
                 {DL_IFILE_DL_PIPE_OPEN, false}, {11, false}, {DL_IFILE_DL_OPEN, true}};
    for (const auto& c : cases) {
      EXPECT_EQ(dl_ifile_del_entry(c.request, &h, nullptr), c.removes ? 0 : -1) << c.request;
      EXPECT_EQ(registered("handle5"), !c.removes) << c.request;
    }
    EXPECT_EQ(dl_ifile_upd_entry(DL_IFILE_POPEN, 3, nullptr), -1);
  });
}

TEST_F(FileRegistry, TracingOffFreezesTheRegistry) {
  in_child([&] {
    tracing(true);
    int fd = dl_iposix_open(at("k").c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    ASSERT_GE(fd, 0);
    tracing(false);
    EXPECT_EQ(dl_iposix_close(fd, __FILE__, __LINE__), 0);
    EXPECT_TRUE(registered(at("k")));  // kept while off
    int other = dl_iposix_open(at("l").c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    EXPECT_FALSE(registered(at("l")));
    EXPECT_EQ(dl_iposix_close(other, __FILE__, __LINE__), 0);
  });
}

TEST_F(FileRegistry, RunningOutOfDescriptorsTracesTheLineAndTheReport) {
  in_child([&] {
    dl::Status st(0);
    std::string log = at("global.log");
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    ASSERT_EQ(dl_file_debug_config("TRACE EXCEPTIONS=open", &st), 0) << st.what();
    struct rlimit rl {};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
    std::vector<int> fds;
    int fd;
    while ((fd = dl_iposix_open(at("many").c_str(), O_CREAT | O_RDWR, 0600, 0, "/s/opener.cpp",
                                5)) >= 0)
      fds.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    for (int f : fds) EXPECT_EQ(dl_iposix_close(f, __FILE__, __LINE__), 0);
    dl_trace_close(&st);
    std::string text = dltest::read_file(log);
    EXPECT_TRUE(has_line(text, "   dl_iposix_open: open failed with EMFILE at [opener.cpp:5]"))
        << text;
    char total[100];
    std::snprintf(total, sizeof total, "   open:                 0       0   %7zu %7zu   %7zu %7zu",
                  fds.size(), fds.size(), fds.size(), fds.size());
    EXPECT_TRUE(has_line(text, total)) << text;
  });
}

// ------------------------------------------------------ registered streams

TEST_F(FileRegistry, FailedStreamOpenStaysRegisteredUntilClose) {
  in_child([&] {
    tracing(true);
    std::string bad = at("missing/dir/out.txt");
    dl::ofstream out;
    out.open(bad.c_str());
    EXPECT_TRUE(out.fail());
    dl_ifile_t e;
    ASSERT_TRUE(registered(bad, &e));
    EXPECT_EQ(e.type, DL_IFILE_OFSTREAM);
    EXPECT_EQ(e.ofstream, &out);
    EXPECT_STREQ(out.get_filename(), bad.c_str());
    out.close();
    EXPECT_FALSE(registered(bad));
  });
}

TEST_F(FileRegistry, StreamsWriteReadAndAreClosedByTheCleanupHelper) {
  in_child([&] {
    tracing(true);
    std::string name = at("stream.txt");
    dl::ofstream out;
    out.iopen(name.c_str(), std::ios_base::trunc, "/x/writer.cpp", 9);
    ASSERT_TRUE(out.is_open());
    out << "line one\n";
    dl_ifile_t e;
    ASSERT_TRUE(registered(name, &e));
    EXPECT_STREQ(e.file, "writer.cpp");
    dl::ifstream in;
    in.open(at("none").c_str());
    EXPECT_EQ(dl_file_close_streams(), 2);
    EXPECT_FALSE(out.is_open());
    EXPECT_FALSE(registered(name));
    EXPECT_EQ(dl_file_close_streams(), 0);
    EXPECT_EQ(dltest::read_file(name), "line one\n");
  });
}

// ------------------------------------------------------------ POSIX helpers

TEST(FilePosix, WriteToPipeWithoutReaderFailsInsteadOfReportingACount) {
  in_child([] {
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(dl_posix_write(fds[1], "0123456789", 10), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
  });
}

TEST(FilePosix, WriteFinishesLargeBuffersAndReadRepeatsAfterASignal) {
  in_child([] {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: read fails with EINTR
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const size_t size = 1 << 20;
    std::vector<char> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(fds[0]);
      usleep(300000);
      _exit(dl_posix_write(fds[1], data.data(), size) == static_cast<ssize_t>(size) ? 0 : 1);
    }
    close(fds[1]);
    ualarm(100000, 0);
    std::vector<char> got;
    char buf[65536];
    ssize_t n;
    while ((n = dl_posix_read(fds[0], buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(got == data);
    int ws = 0;
    waitpid(writer, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    close(fds[0]);
  });
}

TEST_F(FileRegistry, FlockExcludesOtherOpenFilesButNotRangeLocks) {
  std::string name = at("lock");
  dltest::write_file(name, "0123456789");
  int a = open(name.c_str(), O_RDWR);
  int b = open(name.c_str(), O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(dl_posix_flock(a, LOCK_EX), 0);
  errno = 0;
  EXPECT_EQ(dl_posix_flock(b, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(dl_posix_flock(b, LOCK_SH | LOCK_NB), -1);
  // A byte-range lock of another open file is not held up by it.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 2;
  fl.l_len = 3;
  EXPECT_EQ(fcntl(b, F_OFD_SETLK, &fl), 0) << std::strerror(errno);
  EXPECT_EQ(dl_posix_flock(a, LOCK_UN), 0);
  EXPECT_EQ(dl_posix_flock(b, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(dl_posix_flock(a, LOCK_SH | LOCK_NB), 0);
  for (int op : {0, LOCK_NB, LOCK_SH | LOCK_EX, 16}) {
    errno = 0;
    EXPECT_EQ(dl_posix_flock(a, op), -1) << op;
    EXPECT_EQ(errno, EINVAL) << op;
  }
  close(a);
  close(b);
}

TEST_F(FileRegistry, FdnameGivesTheNameOrRefusesASmallBuffer) {
  std::string name = at("named.txt");
  int fd = open(name.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  char buf[256];
  ASSERT_EQ(dl_posix_fdname(fd, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), name);
  // Exactly the name and its terminator fits; one byte less is refused.
  std::vector<char> exact(name.size() + 1);
  EXPECT_EQ(dl_posix_fdname(fd, exact.data(), exact.size()), 0);
  EXPECT_EQ(std::string(exact.data()), name);
  errno = 0;
  EXPECT_EQ(dl_posix_fdname(fd, exact.data(), name.size()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  close(fd);
  EXPECT_EQ(dl_posix_fdname(fd, buf, sizeof buf), -1);
}

TEST_F(FileRegistry, CloseOnExecIsSetByHandWhereOpenLacksTheFlag) {
  in_child([&] {
    ASSERT_EQ(dl_file_init(), 0);
    Dl_file_o_cloexec_supported = false;
    int fd = dl_posix_open(at("c").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    FILE* fp = dl_posix_fopen(at("c").c_str(), "re");
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC);
    std::fclose(fp);
    fp = dl_posix_fopen(at("c").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    EXPECT_FALSE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC);
    std::fclose(fp);
    EXPECT_EQ(dl_posix_fopen(at("c").c_str(), "reeeeeeeeeeeeeeeeeeeeeeeeeeeeeeb+b+b+b+b+b+b+b+b+"),
              nullptr);
  });
}

// ------------------------------------------------------ report and baseline

TEST_F(FileRegistry, WithTracingOffBaselineFailsAndReportSaysSo) {
  in_child([&] {
    dl::Status st(0);
    EXPECT_EQ(dl_file_baseline(nullptr, &st), DL_FILE_TRACE_OFF);
    EXPECT_EQ(st.info, 0);
    EXPECT_EQ(report("ALL", nullptr, ""),
              "DL_FILE_DEBUG must be set to TRACE to see open files\n");
  });
}

TEST_F(FileRegistry, TerseGrowthReportIsEmptyUntilADataFileLeaks) {
  in_child([&] {
    tracing(true);
    int old_fd = dl_iposix_open(at("old").c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    ASSERT_GE(old_fd, 0);
    dl::Status st(0);
    ASSERT_EQ(dl_file_baseline(nullptr, &st), 0) << st.what();
    EXPECT_EQ(report("GROWTH SUMMARY", "TYPE=DATA", "TERSE"), "");
    int ovhd = dl_iposix_open(at("ovhd").c_str(), O_CREAT | O_RDWR, 0600, 1, __FILE__, __LINE__);
    EXPECT_EQ(report("GROWTH SUMMARY", "TYPE=DATA", "TERSE"), "");
    int fd = dl_iposix_open(at("leak").c_str(), O_CREAT | O_RDWR, 0600, 0, "/a/leaker.cpp", 12);
    ASSERT_GE(fd, 0);
    auto lines = lines_of(report("GROWTH SUMMARY", "TYPE=DATA", "TERSE"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "dl_file_dump: WARNING: file growth since baseline");
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    EXPECT_TRUE(has_line(text, "   open:                 0       0         1       1         1       1"))
        << text;
    EXPECT_TRUE(has_line(text, "   Total:                0       0         1       1         1       1"))
        << text;
    char want[200];
    std::snprintf(want, sizeof want, "   + %16d   D %-36.36s leaker.cpp:12", fd, at("leak").c_str());
    EXPECT_TRUE(has_line(text, want)) << text;
    EXPECT_EQ(text.find(at("old")), std::string::npos);
    EXPECT_EQ(lines.back(),
              "   ----------------------------------------------------------------------------");
    // A second baseline takes the new entries in.
    ASSERT_EQ(dl_file_baseline(nullptr, &st), 0) << st.what();
    EXPECT_EQ(report("GROWTH SUMMARY", "TYPE=DATA", "TERSE"), "");
    dl_iposix_close(fd, __FILE__, __LINE__);
    dl_iposix_close(ovhd, __FILE__, __LINE__);
    dl_iposix_close(old_fd, __FILE__, __LINE__);
  });
}

TEST_F(FileRegistry, FiltersSelectDataEntriesOpenedSinceTheBaseline) {
  in_child([&] {
    tracing(true);
    int before = dl_iposix_open(at("before").c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    dl::Status st(0);
    ASSERT_EQ(dl_file_baseline(nullptr, &st), 0);
    int data = dl_iposix_open(at("data").c_str(), O_CREAT | O_RDWR, 0600, 0, __FILE__, __LINE__);
    int ovhd = dl_iposix_open(at("ovhd").c_str(), O_CREAT | O_RDWR, 0600, 1, __FILE__, __LINE__);
    std::string text = report("OPEN", "TYPE=DATA AND NEW_HANDLE=TRUE", "");
    EXPECT_NE(text.find(at("data")), std::string::npos) << text;
    EXPECT_EQ(text.find(at("ovhd")), std::string::npos) << text;
    EXPECT_EQ(text.find(at("before")), std::string::npos) << text;
    EXPECT_NE(text.find("file descriptors"), std::string::npos);
    EXPECT_EQ(text.find("file streams"), std::string::npos);
    text = report("OPEN", "NEW_HANDLE=false", "");
    EXPECT_NE(text.find(at("before")), std::string::npos) << text;
    EXPECT_EQ(text.find(at("data")), std::string::npos) << text;
    EXPECT_EQ(report("ALL", "TYPE=FILES", ""), "\"TYPE=FILES\" are not legal filters\n");
    for (int fd : {before, data, ovhd}) dl_iposix_close(fd, __FILE__, __LINE__);
  });
}

TEST_F(FileRegistry, ObjectsAndOptionsAreCheckedWordByWord) {
  in_child([&] {
    tracing(true);
    std::string text = report("OPE", nullptr, "");
    EXPECT_EQ(text.rfind("Invalid dump object: ", 0), 0u) << text;
    EXPECT_EQ(lines_of(text).size(), 1u);
    text = report("ALL", nullptr, "NOSUCH");
    EXPECT_EQ(text.rfind("Invalid dump option: ", 0), 0u) << text;
    EXPECT_EQ(report("ALL", nullptr, "SILENT"), "");
    EXPECT_EQ(report("ALL", nullptr, "SILENT NOSUCH"), "");
    std::string many(300, 'x');
    text = report(many.c_str(), nullptr, "");
    EXPECT_EQ(text.rfind("Invalid dump object: ", 0), 0u) << text;
    text = report("ALL", many.c_str(), "");
    EXPECT_EQ(text.rfind("\"xxx", 0), 0u) << text;
    EXPECT_NE(text.find("not legal filters"), std::string::npos) << text;
    EXPECT_EQ(text.find("Category"), std::string::npos) << text;
    text = report("ALL", nullptr, "TERSE " + many);
    EXPECT_EQ(text.rfind("Invalid dump option: ", 0), 0u) << text;
    EXPECT_EQ(text.find("Category"), std::string::npos) << text;
    // An empty object list is ALL: summary and every section.
    text = report("", nullptr, "FLOCK");
    EXPECT_NE(text.find("   Category           Current  Growth"), std::string::npos) << text;
    EXPECT_NE(text.find("dl file streams"), std::string::npos);
    EXPECT_TRUE(has_line(text, "   soft limit:         n/a"));
  });
}

TEST(FileFilters, ValuesAreCheckedAndLongStringsRefused) {
  struct Case {
    const char* filters;
    int error;
    char type;
    char new_handle;
  } cases[] = {
      {nullptr, 0, 0, 0},
      {"", 0, 0, 0},
      {"type=overhead", 0, 'O', 0},
      {"TYPE=DATA AND NEW_HANDLE=False", 0, 'D', -1},
      {"NEW_HANDLE=TRUE", 0, 0, 1},
      {"TYPE=FILES", DL_OPT_BAD_SYNTAX, 0, 0},
      {"NEW_HANDLE=maybe", DL_OPT_BAD_SYNTAX, 0, 0},
      {"COLOUR=red", DL_OPT_UNKNOWN_OPTION, 0, 0},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    dl_file_filters_t f{'x', 9};
    EXPECT_EQ(dl_file_init_filters(c.filters, &f, &st), c.error) << (c.filters ? c.filters : "null");
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.new_handle, c.new_handle);
  }
  dl::Status st(0);
  dl_file_filters_t f;
  EXPECT_EQ(dl_file_init_filters("NEW_HANDLE=maybe", &f, &st), DL_OPT_BAD_SYNTAX);
  EXPECT_STREQ(st.msgs[0], "NEW_HANDLE");
  EXPECT_STREQ(st.msgs[1], "maybe");
  std::string long_filter = "TYPE=DATA" + std::string(260, ' ');
  EXPECT_EQ(dl_file_init_filters(long_filter.c_str(), &f, &st), DL_ARG_LIST_TOO_LONG);
}

}  // namespace
