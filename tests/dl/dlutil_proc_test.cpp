// Process, terminal and system helpers. Terminal cases run in a forked child
// whose standard input or output is a pseudo-terminal (or a file or pipe);
// the parent plays the user at the master side.

#include "dlutil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "../fixtures/dlchild.h"

namespace {

TEST(ProcessIds, ProcessParentAndThread) {
  EXPECT_EQ(dl_getpid(), static_cast<int>(getpid()));
  EXPECT_EQ(dl_getppid(), static_cast<int>(getppid()));
  EXPECT_EQ(dl_gettid(), static_cast<int>(syscall(SYS_gettid)));
  int other = 0, other_pid = 0;
  std::thread t([&] {
    other = dl_gettid();
    other_pid = dl_getpid();
  });
  t.join();
  EXPECT_NE(other, dl_gettid());
  EXPECT_EQ(other_pid, dl_getpid());
}

TEST(MachineCodes, ByteOrderAndOperatingSystems) {
  EXPECT_EQ(dl_byte_order(), 2);
  struct Case {
    int os;
    const char* name;
    int endian;
  } cases[] = {
      {1, "MPE/XL", 1},     {2, "HP-UX", 1},     {3, "VAX VMS", 2},   {4, "Alpha VMS", 2},
      {5, "TRU64 Unix", 2}, {6, "DYNIX/ptx", 2}, {7, "AIX", 1},       {8, "SCO UNIX", 2},
      {9, "Windows", 2},    {10, "SunOS", 1},    {11, "Linux", 2},    {0, "UNKNOWN", -1},
      {12, "UNKNOWN", -1},  {-1, "UNKNOWN", -1},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(dl_os_token(c.os), c.name) << c.os;
    EXPECT_EQ(dl_os_endian(c.os), c.endian) << c.os;
  }
}

TEST(RandomNumbers, SeededSequencesRepeat) {
  dl_srand(12345);
  int a = dl_rand(), b = dl_rand();
  dl_srand(12345);
  EXPECT_EQ(dl_rand(), a);
  EXPECT_EQ(dl_rand(), b);
  // The 32-bit draw: second draw shifted by 16, or-ed with the first's low half.
  for (unsigned seed : {1u, 99u, 4242u}) {
    dl_srand(seed);
    unsigned first = static_cast<unsigned>(std::rand());
    unsigned second = static_cast<unsigned>(std::rand());
    dl_srand(seed);
    EXPECT_EQ(static_cast<unsigned>(dl_rand32()), (second << 16) | (first & 0xFFFFu)) << seed;
  }
}

TEST(RandomNumbers, SeedZeroUsesTheTime) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t before = std::time(nullptr);
    dl_srand(0);
    int got = dl_rand();
    if (std::time(nullptr) != before) continue;  // crossed a second: try again
    std::srand(static_cast<unsigned>(before));
    EXPECT_EQ(got, std::rand());
    return;
  }
  FAIL() << "clock kept crossing seconds";
}

TEST(CodeNames, StatesAndProcessStates) {
  const char* states[] = {"NONE",       "UNINITIALIZED", "INITIALIZED", "RETRIEVE",
                          "RETRIEVING", "END OF DATA",   "OPENED",      "ACQUIRED",
                          "RELEASED",   "CLOSED",        "NEW VALUES",  "RELEASE",
                          "BIND",       "NEW DATA",      "VARIABLE",    "RESTART",
                          "RESUBMIT",   "CONTINUE",      "CONNECTED",   "DISCONNECTED",
                          "INACTIVE"};
  for (int i = 0; i < 21; ++i) EXPECT_STREQ(dl_state_token(i), states[i]) << i;
  EXPECT_STREQ(dl_state_token(21), "UNKNOWN");
  EXPECT_STREQ(dl_state_token(-1), "UNKNOWN");
  const char* process[] = {"STARTING",   "WAITING",  "PROCESSING", "TRANSMITTING",
                           "UNATTACHED", "STOPPING", "TERMINATED"};
  for (int i = 1; i <= 7; ++i) EXPECT_STREQ(dl_process_state_token(i), process[i - 1]) << i;
  for (int bad : {0, 8, -5}) EXPECT_STREQ(dl_process_state_token(bad), "UNKNOWN") << bad;
}

TEST(CodeNames, ObjectTypes) {
  struct Case {
    int type;
    const char* name;
  } named[] = {
      {1, "ENV"},          {2, "DB"},          {4, "REQUEST"},    {5, "TBL"},
      {6, "TBL_INST"},     {7, "COL"},         {8, "IDX"},        {9, "IDXC"},
      {10, "NODE"},        {12, "LITERAL"},    {13, "VALUE"},     {14, "LIST"},
      {19, "FILE"},        {20, "OST"},        {21, "SUBSCRIPT"}, {22, "VARIABLE"},
      {23, "COMPCOND"},    {24, "EXPRESSIONS"}, {25, "FILTERS"},  {26, "SELITEMS"},
      {27, "COMPOUND"},    {28, "ORDERBY"},    {29, "GROUPBY"},   {30, "INPUTBANK"},
      {31, "USERBANK"},    {32, "ROWID"},      {33, "UNIQUEKEY"}, {34, "TBLBUF"},
      {35, "QVLFILE"},     {36, "RANDOM"},     {37, "CURROW"},    {38, "FUNCTION"},
      {39, "NULL"},        {40, "SELECT"},     {41, "CHECK_NI_FOR_COUNT"},
      {42, "DLCOL"},       {43, "BOOLEAN"},    {44, "JOINS"},     {45, "PAD"},
      {46, "DATA_ARRAY"},  {47, "CONTAINS"},   {48, "SCORE"},     {49, "HDC"},
      {50, "HAVING"},      {51, "TDF"},        {54, "JSON"},      {55, "GREAT_LEAST"},
      {56, "XLSX"},
  };
  EXPECT_EQ(sizeof named / sizeof named[0], 48u);
  for (const Case& c : named) EXPECT_STREQ(dl_type_token(c.type), c.name) << c.type;
  for (int none : {0, 3, 11, 15, 16, 17, 18, 52, 53, 57, -1, 1000})
    EXPECT_STREQ(dl_type_token(none), "UNKNOWN") << none;
}

TEST(PollEvents, NamesInFixedOrder) {
  struct Case {
    short events;
    const char* text;
  } cases[] = {
      {0x19, "POLLIN,POLLERR,POLLHUP"},
      {0, ""},
      {0x4000, ""},  // no name for this bit
      {0x3000, "POLLREMOVE,POLLRDHUP"},
      {0x24, "POLLOUT,POLLNVAL"},
      {0x2, "POLLPRI"},
      {static_cast<short>(0x343F),
       "POLLIN,POLLPRI,POLLOUT,POLLMSG,POLLREMOVE,POLLRDHUP,POLLERR,POLLHUP,POLLNVAL"},
  };
  for (const Case& c : cases) {
    char buf[DL_POLL_STRING_SIZE];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(dl_poll_string(c.events, buf, sizeof buf), buf) << c.events;
    EXPECT_STREQ(buf, c.text) << c.events;
  }
}

TEST(PollEvents, TooSmallBufferIsRefusedNotCut) {
  char buf[16];
  errno = 0;
  EXPECT_EQ(dl_poll_string(0x19, buf, sizeof buf), nullptr);
  EXPECT_EQ(errno, ENOBUFS);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(dl_poll_string(0x1, buf, 0), nullptr);
  EXPECT_EQ(dl_poll_string(0x1, nullptr, 10), nullptr);
  // With no bit set even one byte holds the empty text.
  EXPECT_EQ(dl_poll_string(0, buf, 1), buf);
  EXPECT_STREQ(buf, "");
}

TEST(ResourceLimits, NotDeterminedOnThisPlatform) {
  int soft = 5, hard = 5;
  EXPECT_EQ(dl_getfilelimit(&soft, &hard), 0);
  EXPECT_EQ(soft, 0);
  EXPECT_EQ(hard, 0);
  EXPECT_EQ(dl_setfilelimit(100), 0);
  long msoft = 5, mhard = 5;
  EXPECT_EQ(dl_getmemlimit(&msoft, &mhard), 0);
  EXPECT_EQ(msoft, 0);
  EXPECT_EQ(mhard, 0);
  EXPECT_EQ(dl_getmemlimit(nullptr, nullptr), 0);
  EXPECT_EQ(dl_getfilelimit(nullptr, nullptr), 0);
  EXPECT_EQ(dl_setmemlimit(1L << 30), 0);
  // The trace switches change only what is traced.
  setenv("DL_FILELIMIT_DEBUG", "1", 1);
  setenv("DL_MEMLIMIT_DEBUG", "1", 1);
  EXPECT_EQ(dl_getfilelimit(&soft, &hard), 0);
  EXPECT_EQ(dl_setfilelimit(1), 0);
  EXPECT_EQ(dl_getmemlimit(&msoft, nullptr), 0);
  EXPECT_EQ(dl_setmemlimit(1), 0);
  unsetenv("DL_FILELIMIT_DEBUG");
  unsetenv("DL_MEMLIMIT_DEBUG");
}

TEST(VersionTexts, FormatAndFirstDigit) {
  struct Case {
    int version;
    int build;
    const char* comments;
    const char* text;
  } cases[] = {
      {60004, 1, nullptr, "6.0.4.1"},  {60004, 0, "", "6.0.4"},
      {60004, 12, "beta", "6.0.4.12 beta"}, {123456, 0, "rc 1", "12.34.56 rc 1"},
      {0, 0, nullptr, "0.0.0"},
  };
  for (const Case& c : cases) {
    char buf[64];
    EXPECT_EQ(dl_format_version(c.version, c.build, c.comments, buf), buf);
    EXPECT_STREQ(buf, c.text) << c.version;
  }
  const char* release = "Release 6.0";
  EXPECT_EQ(dl_version_number(release), release + 8);
  const char* none = "no digits";
  EXPECT_EQ(dl_version_number(none), none + std::strlen(none));
  EXPECT_EQ(dl_version_number("7"), std::string("7"));
}

TEST(Forecast, LinearFitAndCorrelation) {
  const double x[] = {1, 2, 3}, y[] = {2, 4, 6};
  double corr = 0;
  EXPECT_DOUBLE_EQ(dl_forecast(4, y, x, 3, DL_FORECAST_LINEAR, DL_FORECAST_DOUBLE, &corr), 8);
  EXPECT_DOUBLE_EQ(corr, 1);
  const int32_t xi[] = {1, 2, 3, 4}, yi[] = {3, 5, 7, 9};  // y = 2x + 1
  EXPECT_DOUBLE_EQ(dl_forecast(10, yi, xi, 4, DL_FORECAST_LINEAR, DL_FORECAST_INT32, nullptr), 21);
  // Without arrays the last fit answers.
  EXPECT_DOUBLE_EQ(dl_forecast(0, nullptr, nullptr, 0, DL_FORECAST_LINEAR, 0, nullptr), 1);
  EXPECT_DOUBLE_EQ(dl_forecast(5, yi, nullptr, 4, DL_FORECAST_LINEAR, 0, nullptr), 11);
  // Noisy points: corr below 1.
  const double xn[] = {1, 2, 3, 4}, yn[] = {1, 3, 2, 4};
  dl_forecast(0, yn, xn, 4, DL_FORECAST_LINEAR, DL_FORECAST_DOUBLE, &corr);
  EXPECT_NEAR(corr, 0.64, 1e-12);
}

TEST(Forecast, NoFitGivesZeroAndKeepsTheLastLine) {
  const double x[] = {1, 2}, y[] = {10, 20};  // y = 10x
  dl_forecast(0, y, x, 2, DL_FORECAST_LINEAR, DL_FORECAST_DOUBLE, nullptr);
  const double same_x[] = {2, 2, 2}, any_y[] = {1, 5, 9};
  double corr = 0;
  struct Case {
    const void* y;
    const void* x;
    int size;
    int type;
    int datatype;
  } cases[] = {
      {any_y, same_x, 3, DL_FORECAST_LINEAR, DL_FORECAST_DOUBLE},  // all x equal
      {y, x, 1, DL_FORECAST_LINEAR, DL_FORECAST_DOUBLE},           // one point
      {y, x, 0, DL_FORECAST_EXPONENTIAL, DL_FORECAST_DOUBLE},
      {y, x, 2, DL_FORECAST_LINEAR, 7},                            // unknown array type
      {y, x, 2, DL_FORECAST_LOGARITHMIC, 7},
      {y, x, 2, 4, DL_FORECAST_DOUBLE},                            // unknown curve
      {y, x, 2, 0, DL_FORECAST_DOUBLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dl_forecast(3, c.y, c.x, c.size, c.type, c.datatype, &corr), 0)
        << c.size << " " << c.type << " " << c.datatype;
  }
  EXPECT_DOUBLE_EQ(dl_forecast(3, nullptr, nullptr, 0, DL_FORECAST_LINEAR, 0, nullptr), 30);
  // Equal y values leave the correlation undefined.
  const double flat[] = {5, 5};
  dl_forecast(3, flat, x, 2, DL_FORECAST_LINEAR, DL_FORECAST_DOUBLE, &corr);
  EXPECT_EQ(corr, -1);
}

TEST(Forecast, ExponentialAndLogarithmicCurves) {
  // y = 3 e^(0.5 x): a straight line through ln y.
  double x[5], y[5];
  int32_t xi[5], yi[5];
  for (int i = 0; i < 5; ++i) {
    x[i] = i + 1;
    y[i] = 3 * std::exp(0.5 * x[i]);
    xi[i] = i + 1;
    yi[i] = static_cast<int32_t>(std::lround(y[i] * 1000));
  }
  double corr = 0;
  EXPECT_NEAR(dl_forecast(6, y, x, 5, DL_FORECAST_EXPONENTIAL, DL_FORECAST_DOUBLE, &corr),
              3 * std::exp(3.0), 1e-9);
  EXPECT_NEAR(corr, 1, 1e-12);
  EXPECT_NEAR(dl_forecast(6, nullptr, nullptr, 0, DL_FORECAST_EXPONENTIAL, 0, nullptr),
              3 * std::exp(3.0), 1e-9);
  EXPECT_NEAR(dl_forecast(6, yi, xi, 5, DL_FORECAST_EXPONENTIAL, DL_FORECAST_INT32, nullptr),
              3000 * std::exp(3.0), 3 * std::exp(3.0));
  // y = ln(2x + 1): a straight line through exp y.
  for (int i = 0; i < 5; ++i) y[i] = std::log(2 * x[i] + 1);
  EXPECT_NEAR(dl_forecast(9, y, x, 5, DL_FORECAST_LOGARITHMIC, DL_FORECAST_DOUBLE, &corr),
              std::log(19.0), 1e-9);
  EXPECT_NEAR(dl_forecast(9, nullptr, x, 5, DL_FORECAST_LOGARITHMIC, 0, nullptr), std::log(19.0),
              1e-9);
}

// ---------------------------------------------------------------------------
// Terminal.

#define CHILD_CHECK(cond)                                                              \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "child check failed at line %d: %s\n", __LINE__, #cond);  \
      _exit(1);                                                                        \
    }                                                                                  \
  } while (0)

// A pseudo-terminal pair; the slave side is opened by the child.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

// Reads from fd until want bytes came or timeout_ms passed without data.
std::string read_some(int fd, size_t want, int timeout_ms) {
  std::string got;
  char buf[4096];
  while (got.size() < want) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void send_byte(int fd) {
  char c = 1;
  ASSERT_EQ(write(fd, &c, 1), 1);
}
void wait_byte(int fd) {
  char c;
  while (read(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

// Forks; the child runs child_body (which _exits 0 when its checks pass)
// with pipes to and from the parent; the parent runs parent_body. Returns
// the child's wait status.
int run_forked(const std::function<void(int to_parent, int from_parent)>& child_body,
               const std::function<void(int to_child, int from_child)>& parent_body) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(up[0]);
    close(down[1]);
    child_body(up[1], down[0]);
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  parent_body(down[1], up[0]);
  close(down[1]);
  close(up[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

bool ok(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// In the child: the slave side as standard input and output.
void attach_stdio(const std::string& slave) {
  int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
  CHILD_CHECK(fd >= 0);
  CHILD_CHECK(dup2(fd, 0) == 0 && dup2(fd, 1) == 1);
  close(fd);
}

TEST(Terminal, EchoSwitchesAtOnce) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  std::string echoed_off, echoed_on;
  int status = run_forked(
      [&](int up, int down) {
        attach_stdio(pty.slave);
        dl_echo(0);
        struct termios t;
        CHILD_CHECK(tcgetattr(0, &t) == 0 && !(t.c_lflag & ECHO));
        send_byte(up);
        wait_byte(down);
        dl_echo(1);
        CHILD_CHECK(tcgetattr(0, &t) == 0 && (t.c_lflag & ECHO));
        send_byte(up);
        wait_byte(down);
      },
      [&](int down, int up) {
        wait_byte(up);
        ASSERT_EQ(write(pty.master, "s\n", 2), 2);
        echoed_off = read_some(pty.master, 1, 300);
        send_byte(down);
        wait_byte(up);
        ASSERT_EQ(write(pty.master, "t\n", 2), 2);
        echoed_on = read_some(pty.master, 3, 2000);
        send_byte(down);
      });
  EXPECT_TRUE(ok(status));
  EXPECT_EQ(echoed_off, "");
  EXPECT_EQ(echoed_on, "t\r\n");
}

TEST(Terminal, KbhitSeesTypedKeysWithoutLineEnd) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  int status = run_forked(
      [&](int up, int down) {
        attach_stdio(pty.slave);
        CHILD_CHECK(!dl_kbhit());
        struct termios t;
        CHILD_CHECK(tcgetattr(0, &t) == 0 && !(t.c_lflag & ICANON));
        CHILD_CHECK(!dl_key_pressed());
        send_byte(up);
        wait_byte(down);  // "xy" typed, no line end
        bool hit = false;
        for (int i = 0; i < 200 && !hit; ++i) {
          hit = dl_kbhit();
          if (!hit) usleep(10000);
        }
        CHILD_CHECK(hit);
        CHILD_CHECK(dl_key_pressed());
        CHILD_CHECK(!dl_kbhit());
        CHILD_CHECK(!dl_key_pressed());
        // Line mode stays off for the rest of the process.
        CHILD_CHECK(tcgetattr(0, &t) == 0 && !(t.c_lflag & ICANON));
      },
      [&](int down, int up) {
        wait_byte(up);
        ASSERT_EQ(write(pty.master, "xy", 2), 2);
        send_byte(down);
        read_some(pty.master, 2, 2000);  // the echo
      });
  EXPECT_TRUE(ok(status));
}

TEST(Terminal, KbhitOnAPipe) {
  int status = run_forked(
      [&](int, int) {
        int p[2];
        CHILD_CHECK(pipe(p) == 0);
        CHILD_CHECK(dup2(p[0], 0) == 0);
        CHILD_CHECK(!dl_kbhit());
        CHILD_CHECK(write(p[1], "abc", 3) == 3);
        CHILD_CHECK(dl_kbhit());
        CHILD_CHECK(dl_key_pressed());
        CHILD_CHECK(!dl_kbhit());
      },
      [](int, int) {});
  EXPECT_TRUE(ok(status));
}

TEST(Terminal, CursorAndClearWriteOnlyToATerminal) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  std::string seen;
  int status = run_forked(
      [&](int up, int) {
        attach_stdio(pty.slave);
        CHILD_CHECK(dl_cursor_home() == 0);
        CHILD_CHECK(dl_clear_screen() == 0);
        send_byte(up);
      },
      [&](int, int up) {
        wait_byte(up);
        seen = read_some(pty.master, 13, 2000);
      });
  EXPECT_TRUE(ok(status));
  EXPECT_EQ(seen, "\x1b[1;1H\x1b[2J\x1b[1;1H");

  dltest::TempDir dir;
  std::string file = dir.path() + "/out";
  status = run_forked(
      [&](int, int) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        CHILD_CHECK(fd >= 0 && dup2(fd, 1) == 1);
        CHILD_CHECK(dl_cursor_home() == 0);
        CHILD_CHECK(dl_clear_screen() == 0);
        std::fflush(stdout);
      },
      [](int, int) {});
  EXPECT_TRUE(ok(status));
  struct stat sb;
  ASSERT_EQ(stat(file.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 0);
}

TEST(Terminal, PrintopWritesToTheControllingTerminal) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  std::string long_text(5000, 'L');
  std::string seen;
  int status = run_forked(
      [&](int up, int) {
        CHILD_CHECK(setsid() > 0);
        int fd = open(pty.slave.c_str(), O_RDWR);  // becomes the controlling terminal
        CHILD_CHECK(fd >= 0);
        CHILD_CHECK(dl_printop("value %d and %s|", 42, "text") == 0);
        CHILD_CHECK(dl_printop("%s|", long_text.c_str()) == 0);
        CHILD_CHECK(dl_printop("short|") == 0);  // the kept buffer is reused
        send_byte(up);
        close(fd);
      },
      [&](int, int up) {
        wait_byte(up);
        seen = read_some(pty.master, 18 + 5001 + 6, 2000);
      });
  EXPECT_TRUE(ok(status));
  EXPECT_EQ(seen, "value 42 and text|" + long_text + "|short|");

  // Without a controlling terminal the open fails.
  status = run_forked(
      [&](int, int) {
        CHILD_CHECK(setsid() > 0);
        CHILD_CHECK(dl_printop("nowhere %d", 1) < 0);
        const char* none = nullptr;
        CHILD_CHECK(dl_printop(none) < 0);
      },
      [](int, int) {});
  EXPECT_TRUE(ok(status));
}

}  // namespace
