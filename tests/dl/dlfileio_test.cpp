// Block input and output, block mode, positioning, size and truncation of
// file handles, on plain files, standard streams and multi-file handles.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dlsignal.h"

namespace {

namespace fs = std::filesystem;
using dltest::write_file;

dl_file_t* record(int handle) {
  dl_file_t* f = nullptr;
  dl::Status st(0);
  return dl_file_get_handle(handle, &f, "test", &st) == 0 ? f : nullptr;
}

std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

class FileBlockIo : public dltest::TempDirTest {
 protected:
  void TearDown() override {
    for (int h : open_)
      if (record(h)) dl_close(h, 0, &st_);
  }
  int open(const std::string& rel, int oflag, const char* options = "") {
    int h = dl_open(at(rel).c_str(), oflag, options, 0, &st_);
    EXPECT_GE(h, 1) << rel << ": " << st_.what();
    open_.push_back(h);
    return h;
  }
  int open_set(const std::vector<std::string>& rels, int oflag, const char* options = "") {
    std::string names;
    for (const auto& r : rels) names += (names.empty() ? "" : ",") + at(r);
    int h = dl_open(names.c_str(), oflag, options, 0, &st_);
    EXPECT_GE(h, 1) << st_.what();
    open_.push_back(h);
    return h;
  }
  dl::Status st_{0};
  std::vector<int> open_;
};

// ---------------------------------------------------------------- reading

TEST_F(FileBlockIo, BlockModeServesSmallReadsFromRefills) {
  std::string text = pattern(250);
  write_file(at("a"), text);
  int h = open("a", O_RDONLY);
  ASSERT_EQ(0, dl_fcntl(h, "BLOCK_IO BLOCKSIZE=100", 0, &st_)) << st_.what();
  dl_file_t* f = record(h);
  struct Step {
    int got;
    int64_t offset;
  } steps[] = {{60, 100}, {60, 200}, {60, 200}, {60, 250}, {10, 250}, {0, 250}};
  std::string out;
  char buf[60];
  for (const Step& s : steps) {
    int n = dl_read(h, buf, 60, 0, &st_);
    ASSERT_EQ(n, s.got) << st_.what();
    EXPECT_EQ(f->offset, s.offset);
    out.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(out, text);
}

TEST_F(FileBlockIo, SeekInBlockModeKeepsTheBufferOnlyForCurrentByZero) {
  write_file(at("a"), pattern(250));
  int h = open("a", O_RDONLY);
  ASSERT_EQ(0, dl_fcntl(h, "BLOCK_IO BLOCKSIZE=100", 0, &st_));
  char buf[60];
  ASSERT_EQ(60, dl_read(h, buf, 60, 0, &st_));
  EXPECT_EQ(100, dl_seek(h, 0, SEEK_CUR, 0, &st_));
  EXPECT_EQ(record(h)->block_size, 100);
  EXPECT_EQ(60, dl_seek(h, 60, SEEK_SET, 0, &st_));
  EXPECT_EQ(record(h)->block_size, 0);
  ASSERT_EQ(10, dl_read(h, buf, 10, 0, &st_));
  EXPECT_EQ(std::string(buf, 10), pattern(70).substr(60));
}

TEST_F(FileBlockIo, ZeroAndNegativeSizes) {
  write_file(at("a"), "abc");
  int h = open("a", O_RDWR);
  char c;
  EXPECT_EQ(0, dl_read(h, &c, 0, 0, &st_));
  EXPECT_EQ(-1, dl_read(h, &c, -1, 0, &st_));
  EXPECT_EQ(st_.error, DL_INVALID_ARGUMENT);
  EXPECT_EQ(st_.info, EINVAL);
  EXPECT_EQ(-1, dl_write(h, "x", -5, 0, &st_));
  EXPECT_EQ(st_.error, DL_INVALID_ARGUMENT);
  ASSERT_EQ(0, dl_fcntl(h, "BLOCK_IO", 0, &st_));
  EXPECT_EQ(0, dl_read(h, &c, 0, 0, &st_));
  EXPECT_EQ(record(h)->offset, 0);  // no refill for a zero-size read
}

TEST_F(FileBlockIo, EncipheredBlockReadsEqualOneDirectRead) {
  std::string text = pattern(250);
  int w = open("e", O_CREAT | O_RDWR, "ENCIPHER");
  ASSERT_EQ(250, dl_write(w, text.data(), 250, 0, &st_));
  char whole[300];
  ASSERT_EQ(0, dl_seek(w, 0, SEEK_SET, 0, &st_));
  ASSERT_EQ(250, dl_read(w, whole, 300, 0, &st_));
  EXPECT_EQ(std::string(whole, 250), text);
  int r = open("e", O_RDONLY, "ENCIPHER");
  ASSERT_EQ(0, dl_fcntl(r, "BLOCK_IO BLOCKSIZE=100", 0, &st_));
  std::string out;
  char buf[60];
  int n;
  while ((n = dl_read(r, buf, 60, 0, &st_)) > 0) out.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(out, text);
}

// ---------------------------------------------------------------- writing

TEST_F(FileBlockIo, LfAddsOneLineFeedPerWrite) {
  int h = open("a", O_CREAT | O_RDWR, "LF");
  EXPECT_EQ(6, dl_write(h, "hello", 5, 0, &st_));
  EXPECT_EQ(0, dl_write(h, "", 0, 0, &st_));
  EXPECT_EQ(record(h)->offset, 6);
  EXPECT_EQ(record(h)->file_size, 6);
  EXPECT_EQ(fs::file_size(at("a")), 6u);
}

TEST_F(FileBlockIo, AppendHandleLearnsItsPositionFromTheSystem) {
  write_file(at("a"), "12345");
  int h = open("a", O_WRONLY | O_APPEND);
  int fd = ::open(at("a").c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(3, write(fd, "xyz", 3));  // someone else appends meanwhile
  close(fd);
  EXPECT_EQ(2, dl_write(h, "AB", 2, 0, &st_));
  EXPECT_EQ(record(h)->offset, 10);
  EXPECT_EQ(record(h)->file_size, 10);
}

TEST_F(FileBlockIo, WriteInBlockModeLandsAfterTheLastBlockRead) {
  write_file(at("a"), pattern(150));
  int h = open("a", O_RDWR);
  ASSERT_EQ(0, dl_fcntl(h, "BLOCK_IO BLOCKSIZE=100", 0, &st_));
  char buf[10];
  ASSERT_EQ(10, dl_read(h, buf, 10, 0, &st_));
  ASSERT_EQ(3, dl_write(h, "XYZ", 3, 0, &st_));
  EXPECT_EQ(record(h)->offset, 103);
  std::ifstream in(at("a"), std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all.substr(100, 3), "XYZ");
}

// ------------------------------------------------------------------ fcntl

TEST_F(FileBlockIo, FcntlOptions) {
  write_file(at("a"), "abc");
  int h = open("a", O_RDONLY);
  dl_file_t* f = record(h);
  ASSERT_EQ(0, dl_fcntl(h, "BLOCK_IO", 0, &st_));
  EXPECT_EQ(f->read_size, 65535);
  EXPECT_EQ(f->block_malloc_size, 65535);
  EXPECT_TRUE(f->block_io);
  ASSERT_EQ(0, dl_fcntl(h, "debug=off", 0, &st_));
  EXPECT_FALSE(f->debug);
  ASSERT_EQ(0, dl_fcntl(h, "DEBUG", 0, &st_));
  EXPECT_TRUE(f->debug);
  ASSERT_EQ(0, dl_fcntl(h, "DEBUG=OFF REC_IO", 0, &st_));
  EXPECT_FALSE(f->block_io);
  EXPECT_NE(f->block, nullptr);  // the buffer stays
  struct Case {
    const char* options;
    int error;
  } bad[] = {
      {"BLOCK_IO REC_IO", DL_OPT_GROUP_CONFLICT},
      {"DEBUG=maybe", DL_OPT_BAD_SYNTAX},
      {"BLOCKSIZE=big", DL_OPT_BAD_SYNTAX},
      {"BLOCKSIZE=-1", DL_OPT_BAD_SYNTAX},
      {"BLOCK", DL_OPT_UNKNOWN_OPTION},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(c.error, dl_fcntl(h, c.options, 0, &st_)) << c.options;
  }
  EXPECT_STREQ(st_.msgs[0], "BLOCK");
  std::string longlist(257, ' ');
  EXPECT_EQ(DL_ARG_LIST_TOO_LONG, dl_fcntl(h, longlist.c_str(), 0, &st_));
  EXPECT_EQ(st_.data[0], 257);
}

TEST_F(FileBlockIo, BlocksizeAloneInBlockModeGrowsTheBuffer) {
  std::string text = pattern(1000);
  write_file(at("a"), text);
  int h = open("a", O_RDONLY);
  ASSERT_EQ(0, dl_fcntl(h, "BLOCK_IO BLOCKSIZE=100", 0, &st_));
  ASSERT_EQ(0, dl_fcntl(h, "BLOCKSIZE=500", 0, &st_));
  EXPECT_GE(record(h)->block_malloc_size, 500);
  std::string out;
  char buf[300];
  int n;
  while ((n = dl_read(h, buf, 300, 0, &st_)) > 0) out.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(out, text);
}

TEST_F(FileBlockIo, IsattyAndBadHandles) {
  write_file(at("a"), "x");
  int h = open("a", O_RDONLY);
  EXPECT_EQ(0, dl_isatty(h, 0, &st_));
  int out = dl_open("stdout", O_WRONLY, "", 0, &st_);
  ASSERT_GE(out, 1);
  open_.push_back(out);
  EXPECT_EQ(1, dl_isatty(out, 0, &st_));
  int bad = 1 << 20;
  char c;
  EXPECT_EQ(-1, dl_isatty(bad, 0, &st_));
  EXPECT_EQ(st_.error, DL_BAD_HANDLE);
  EXPECT_EQ(-1, dl_read(bad, &c, 1, 0, &st_));
  EXPECT_EQ(st_.info, bad);
  EXPECT_EQ(-1, dl_write(bad, "x", 1, 0, &st_));
  EXPECT_EQ(-1, dl_seek(bad, 0, SEEK_SET, 0, &st_));
  EXPECT_EQ(-1, dl_ftell(bad, 0, &st_));
  EXPECT_EQ(DL_BAD_HANDLE, dl_ftruncate(bad, 0, 0, &st_));
  EXPECT_EQ(DL_BAD_HANDLE, dl_fcntl(bad, "", 0, &st_));
}

// ------------------------------------------------- position, size, truncation

TEST_F(FileBlockIo, FtellIsTheSizeNotThePosition) {
  write_file(at("a"), pattern(1000));
  int h = open("a", O_RDWR);
  char buf[100];
  ASSERT_EQ(100, dl_read(h, buf, 100, 0, &st_));
  EXPECT_EQ(1000, dl_ftell(h, 0, &st_));
  EXPECT_EQ(100, dl_seek(h, 0, SEEK_CUR, 0, &st_));
  EXPECT_EQ(0, dl_ftruncate(h, 10, 0, &st_));
  EXPECT_EQ(record(h)->file_size, 10);
  EXPECT_EQ(record(h)->offset, 100);
  EXPECT_EQ(10, dl_ftell(h, 0, &st_));
  EXPECT_EQ(-1, dl_seek(h, -5, SEEK_SET, 0, &st_));
  EXPECT_EQ(st_.error, DL_INVALID_ARGUMENT);
  EXPECT_EQ(record(h)->offset, 100);
}

TEST_F(FileBlockIo, StandardStreamPositioning) {
  int h = dl_open("stdin", O_RDONLY, "", 0, &st_);
  ASSERT_GE(h, 1);
  open_.push_back(h);
  struct Case {
    int64_t offset;
    int whence;
    const char* context;
  } cases[] = {
      {0, SEEK_SET, "SEEK_SET, tty"},
      {1, SEEK_CUR, "offset != 0, tty"},
      {0, 7, "whence == 7, tty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(-1, dl_seek(h, c.offset, c.whence, 0, &st_));
    EXPECT_EQ(st_.error, DL_INVALID_ARGUMENT);
    EXPECT_STREQ(st_.context, c.context);
  }
  EXPECT_EQ(0, dl_seek(h, 0, SEEK_CUR, 0, &st_));
  EXPECT_EQ(0, dl_ftell(h, 0, &st_));
  EXPECT_EQ(0, dl_ftruncate(h, 0, 0, &st_));
}

// ---------------------------------------------------------- interruptions

struct Poke {
  pthread_t target;
  int signal;
};

void* poke_later(void* arg) {
  auto* p = static_cast<Poke*>(arg);
  usleep(300000);
  if (p->signal == SIGINT) kill(getpid(), SIGINT);  // as a terminal would
  else pthread_kill(p->target, p->signal);
  return nullptr;
}

TEST_F(FileBlockIo, ReadInterruptedByTheUserEndsWithUserInterrupt) {
  std::string fifo = at("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  dltest::in_child([&] {
    dl::Status st(0);
    dl_sig_create_signal_thread();  // a forked child starts without one
    int h = dl_open(fifo.c_str(), O_RDWR, "", 0, &st);
    ASSERT_GE(h, 1) << st.what();
    ASSERT_EQ(0, dl_sys_arm_interrupt());
    Poke poke{pthread_self(), SIGINT};
    pthread_t th;
    ASSERT_EQ(0, pthread_create(&th, nullptr, poke_later, &poke));
    char buf[8];
    EXPECT_EQ(-1, dl_read(h, buf, sizeof buf, 0, &st));
    pthread_join(th, nullptr);
    EXPECT_EQ(st.error, DL_USER_INTERRUPT);
    EXPECT_EQ(st.info, EINTR);
    EXPECT_EQ(std::string(st.location).find("dl_read"), std::string::npos) << st.location;
    EXPECT_EQ(0, dl_sys_poll_interrupt(0));  // the poll took it
    dl_sys_disarm_interrupt();
    EXPECT_EQ(0, dl_close(h, 0, &st));
  });
}

void ignore_signal(int) {}

TEST_F(FileBlockIo, ReadRepeatsAfterASignalThatRecordedNoInterrupt) {
  std::string fifo = at("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  dltest::in_child([&] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = ignore_signal;  // no SA_RESTART: the read sees EINTR
    sigaction(SIGUSR2, &sa, nullptr);
    dl::Status st(0);
    int h = dl_open(fifo.c_str(), O_RDWR, "", 0, &st);
    ASSERT_GE(h, 1) << st.what();
    int wfd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(wfd, 0);
    Poke poke{pthread_self(), SIGUSR2};
    pthread_t th;
    ASSERT_EQ(0, pthread_create(&th, nullptr, poke_later, &poke));
    std::thread writer([wfd] {
      usleep(600000);
      if (write(wfd, "late", 4) != 4) _exit(5);
    });
    char buf[8];
    EXPECT_EQ(4, dl_read(h, buf, sizeof buf, 0, &st)) << st.what();
    pthread_join(th, nullptr);
    writer.join();
    close(wfd);
    EXPECT_EQ(0, dl_close(h, 0, &st));
  });
}

// ------------------------------------------------------- multi-file handles

class FileMultiIo : public FileBlockIo {
 protected:
  void SetUp() override {
    write_file(at("m0"), "0123456789");
    write_file(at("m1"), "ABCDEFGHIJKLMNOPQRST");
  }
};

TEST_F(FileMultiIo, PositionsMapOntoMembers) {
  int h = open_set({"m0", "m1"}, O_RDWR);
  dl_file_t* f = record(h);
  struct Case {
    int64_t pos;
    int member;
    int64_t local;
  } cases[] = {{10, 1, 0}, {35, 1, 25}, {9, 0, 9}, {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.pos, dl_seek(h, c.pos, SEEK_SET, 0, &st_)) << st_.what();
    EXPECT_EQ(f->curr_file, c.member) << c.pos;
    EXPECT_EQ(f->multi[c.member]->offset, c.local) << c.pos;
  }
  EXPECT_EQ(30, dl_seek(h, 0, SEEK_END, 0, &st_));
  EXPECT_EQ(30, dl_seek(h, 0, SEEK_CUR, 0, &st_));
  EXPECT_EQ(-1, dl_seek(h, 5, SEEK_END, 0, &st_));
  EXPECT_STREQ(st_.context, "SEEK_END, offset != ZERO_BYTES, multi");
  EXPECT_EQ(-1, dl_seek(h, 1, SEEK_CUR, 0, &st_));
  EXPECT_STREQ(st_.context, "SEEK_CUR, offset != ZERO_BYTES, multi");
  EXPECT_EQ(-1, dl_seek(h, 0, 9, 0, &st_));
  EXPECT_STREQ(st_.context, "whence == 9");
  EXPECT_EQ(-1, dl_seek(h, -1, SEEK_SET, 0, &st_));
}

TEST_F(FileMultiIo, ReadCrossesMembersRewindingTheNext) {
  int h = open_set({"m0", "m1"}, O_RDONLY);
  dl_file_t* f = record(h);
  ASSERT_EQ(5, dl_seek(f->multi_fds[1], 5, SEEK_SET, 0, &st_));  // member 1 not at 0
  ASSERT_EQ(5, dl_seek(h, 5, SEEK_SET, 0, &st_));
  char buf[16] = {};
  ASSERT_EQ(15, dl_read(h, buf, 15, 0, &st_));
  EXPECT_STREQ(buf, "56789ABCDEFGHIJ");
  EXPECT_EQ(f->offset, 20);
  char rest[40] = {};
  EXPECT_EQ(10, dl_read(h, rest, 40, 0, &st_));
  EXPECT_EQ(0, dl_read(h, rest, 40, 0, &st_));
  EXPECT_EQ(30, dl_ftell(h, 0, &st_));
}

TEST_F(FileMultiIo, AppendWritesGoToTheLastMember) {
  int h = open_set({"m0", "m1"}, O_RDWR | O_APPEND);
  ASSERT_EQ(0, dl_seek(h, 0, SEEK_SET, 0, &st_));
  ASSERT_EQ(2, dl_write(h, "xy", 2, 0, &st_));
  EXPECT_EQ(fs::file_size(at("m0")), 10u);
  EXPECT_EQ(fs::file_size(at("m1")), 22u);
  EXPECT_EQ(record(h)->file_size, 32);
  EXPECT_EQ(record(h)->offset, 32);  // the position follows the bytes
}

TEST_F(FileMultiIo, WriteWithoutAppendStaysInTheCurrentMember) {
  int h = open_set({"m0", "m1"}, O_RDWR);
  ASSERT_EQ(5, dl_seek(h, 5, SEEK_SET, 0, &st_));
  ASSERT_EQ(2, dl_write(h, "xy", 2, 0, &st_));
  EXPECT_EQ(record(h)->offset, 7);
  EXPECT_EQ(record(h)->file_size, 30);
  std::ifstream in(at("m0"));
  std::string m0;
  std::getline(in, m0);
  EXPECT_EQ(m0, "01234xy789");
}

TEST_F(FileMultiIo, FcntlReachesEveryMember) {
  int h = open_set({"m0", "m1"}, O_RDONLY);
  ASSERT_EQ(0, dl_fcntl(h, "BLOCK_IO BLOCKSIZE=4", 0, &st_));
  dl_file_t* f = record(h);
  EXPECT_FALSE(f->block_io);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(f->multi[i]->read_size, 4);
  std::string out;
  char buf[7];
  int n;
  while ((n = dl_read(h, buf, 7, 0, &st_)) > 0) out.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(out, "0123456789ABCDEFGHIJKLMNOPQRST");
}

}  // namespace
