// Opening and closing file handles: names, file sets, standard streams,
// options, permissions, removal options and EXCLUSIVE/SHARED access.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlfile.h"
#include "dltrace.h"

namespace {

namespace fs = std::filesystem;
using dltest::write_file;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

dl_file_t* record(int handle) {
  dl_file_t* f = nullptr;
  dl::Status st(0);
  return dl_file_get_handle(handle, &f, "test", &st) == 0 ? f : nullptr;
}

mode_t mode_of(const std::string& path) {
  struct stat sb;
  EXPECT_EQ(0, stat(path.c_str(), &sb));
  return sb.st_mode & 07777;
}

class FileOpen : public dltest::TempDirTest {
 protected:
  int open(const std::string& rel, int oflag, const char* options = "") {
    return dl_open(at(rel).c_str(), oflag, options, 0, &st_);
  }
  void close_ok(int h) { ASSERT_EQ(0, dl_close(h, 0, &st_)) << st_.what(); }
  dl::Status st_{0};
};

// ------------------------------------------------------------ plain files

TEST_F(FileOpen, PlainOpenRecordsSizeAndNamesAndReusesTheNumber) {
  write_file(at("a.txt"), "0123456789");
  int h = open("a.txt", O_RDONLY, nullptr);
  ASSERT_GE(h, 1) << st_.what();
  dl_file_t* f = record(h);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->file_size, 10);
  EXPECT_STREQ(f->original_filename, at("a.txt").c_str());
  EXPECT_GT(f->fd, 2);
  EXPECT_NE(fcntl(f->fd, F_GETFD) & FD_CLOEXEC, 0);
  close_ok(h);
  EXPECT_EQ(h, open("a.txt", O_RDONLY));
  close_ok(h);
}

TEST_F(FileOpen, HardPathIsTheOpenedName) {
  write_file(at("real.txt"), "x");
  ASSERT_EQ(0, symlink("real.txt", at("link.txt").c_str()));
  int h = open("link.txt", O_RDONLY);
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_STREQ(record(h)->filename, at("real.txt").c_str());
  EXPECT_STREQ(record(h)->original_filename, at("link.txt").c_str());
  close_ok(h);
}

TEST_F(FileOpen, CloseOfClosedOrUnknownHandleIsBadHandle) {
  write_file(at("a"), "x");
  int h = open("a", O_RDONLY);
  ASSERT_GE(h, 1);
  close_ok(h);
  for (int bad : {h, 0, -3, 1 << 20}) {
    EXPECT_EQ(DL_BAD_HANDLE, dl_close(bad, 0, &st_)) << bad;
    EXPECT_EQ(st_.info, bad);
  }
}

TEST_F(FileOpen, MissingFileWithoutCreateIsNotFound) {
  EXPECT_EQ(-1, open("none", O_RDONLY));
  EXPECT_EQ(st_.error, DL_FILE_NOT_FOUND);
  EXPECT_NE(std::string(st_.buffer).find("none"), std::string::npos);
}

TEST_F(FileOpen, AppendPositionsAtTheEnd) {
  write_file(at("a"), "12345");
  int h = open("a", O_RDWR, "APPEND");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(record(h)->offset, 5);
  EXPECT_EQ(3, dl_write(h, "abc", 3, 0, &st_));
  close_ok(h);
  EXPECT_EQ(slurp(at("a")), "12345abc");
}

// ---------------------------------------------------------------- file sets

TEST_F(FileOpen, CommaListOpensMultiFileHandleWithMembers) {
  write_file(at("f1"), std::string(10, '1'));
  write_file(at("f2"), "abcdefghijklmnopqrst");
  write_file(at("f3"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  std::string names = at("f1") + "," + at("f2") + "," + at("f3");
  int h = dl_open(names.c_str(), O_RDWR, "", 0, &st_);
  ASSERT_GE(h, 1) << st_.what();
  dl_file_t* f = record(h);
  ASSERT_NE(f->multi, nullptr);
  ASSERT_EQ(f->num_files, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->multi_fds[i], h + 1 + i);
  EXPECT_EQ(f->file_size, 60);
  EXPECT_EQ(f->fd, 0);
  EXPECT_STREQ(f->filename, "");

  EXPECT_EQ(15, dl_seek(h, 15, SEEK_SET, 0, &st_));
  char buf[21] = {};
  ASSERT_EQ(20, dl_read(h, buf, 20, 0, &st_)) << st_.what();
  EXPECT_EQ(std::string(buf), "fghijklmnopqrstABCDE");

  EXPECT_EQ(DL_INVALID_ARGUMENT, dl_ftruncate(h, 25, 0, &st_));
  EXPECT_STREQ(st_.context, "ftruncate, not last file, multi");
  EXPECT_EQ(0, dl_ftruncate(h, 40, 0, &st_)) << st_.what();
  EXPECT_EQ(f->file_size, 40);
  EXPECT_EQ(fs::file_size(at("f3")), 10u);

  close_ok(h);
  for (int m = h; m <= h + 3; ++m) EXPECT_EQ(DL_BAD_HANDLE, dl_close(m, 0, &st_)) << m;
}

TEST_F(FileOpen, PatternMatchingNothingGivesEmptyHandleButLiteralOpenFails) {
  std::string pattern = at("nothing*.dat");
  int h = dl_open(pattern.c_str(), O_RDONLY, "", 0, &st_);
  ASSERT_GE(h, 1) << st_.what();
  dl_file_t* f = record(h);
  EXPECT_TRUE(f->empty);
  EXPECT_EQ(f->fd, 0);
  char c;
  EXPECT_EQ(0, dl_read(h, &c, 1, 0, &st_));
  EXPECT_EQ(-1, dl_write(h, "x", 1, 0, &st_));
  EXPECT_EQ(st_.error, DL_FILE_NOT_FOUND);
  EXPECT_EQ(0, dl_seek(h, 10, SEEK_SET, 0, &st_));
  EXPECT_EQ(0, dl_ftell(h, 0, &st_));
  EXPECT_EQ(0, dl_ftruncate(h, 5, 0, &st_));
  close_ok(h);
  EXPECT_EQ(-1, dl_open(pattern.c_str(), O_RDONLY, "MULTIFILE=OFF", 0, &st_));
  EXPECT_EQ(st_.error, DL_FILE_NOT_FOUND);
}

TEST_F(FileOpen, PatternMatchingOneFileStillGivesMultiFileHandle) {
  write_file(at("only.dat"), "abc");
  int h = dl_open(at("on*.dat").c_str(), O_RDONLY, "", 0, &st_);
  ASSERT_GE(h, 1) << st_.what();
  ASSERT_NE(record(h)->multi, nullptr);
  EXPECT_EQ(record(h)->num_files, 1);
  EXPECT_EQ(record(h)->file_size, 3);
  close_ok(h);
}

TEST_F(FileOpen, FailingMemberClosesTheMembersAlreadyOpen) {
  write_file(at("m1"), "a");
  std::string names = at("m1") + "," + at("missing");
  int before = open("m1", O_RDONLY);
  ASSERT_GE(before, 1);
  close_ok(before);
  EXPECT_EQ(-1, dl_open(names.c_str(), O_RDONLY, "", 0, &st_));
  EXPECT_EQ(st_.error, DL_FILE_NOT_FOUND);
  int h = open("m1", O_RDONLY);
  EXPECT_EQ(h, before);
  EXPECT_EQ(nullptr, record(h + 1));
  close_ok(h);
}

// ------------------------------------------------------- standard streams

TEST_F(FileOpen, StandardStreamHandlesBorrowTheDescriptor) {
  struct Case {
    const char* name;
    int fd;
  } cases[] = {{"stdin", 0}, {"STDOUT", 1}, {"StdErr", 2}};
  for (const Case& c : cases) {
    int h = dl_open(c.name, O_RDWR, "", 0, &st_);
    ASSERT_GE(h, 1) << c.name << ": " << st_.what();
    EXPECT_EQ(record(h)->fd, c.fd);
    EXPECT_EQ(record(h)->tty, c.fd + 1);
    EXPECT_EQ(1, dl_isatty(h, 0, &st_));
    close_ok(h);
    EXPECT_NE(-1, fcntl(c.fd, F_GETFD)) << c.name << " was closed";
  }
}

// ------------------------------------------------------------- bad options

TEST_F(FileOpen, BadOptionsFailBeforeTakingAHandleNumber) {
  write_file(at("a"), "x");
  struct Case {
    const char* options;
    int error;
    const char* msg0;
    const char* msg1;
  } cases[] = {
      {"MULTIFILE=maybe", DL_OPT_BAD_SYNTAX, "MULTIFILE", "maybe"},
      {"BUFFER", DL_OPT_GROUP_CONFLICT, "BUFFER", "w/o RECSIZE"},
      {"TRUNC_UNACCESSED", DL_OPT_REQUIRES, "TRUNC_UNACCESSED", "SHARED"},
      {"EXCLUSIVE SHARED", DL_OPT_GROUP_CONFLICT, nullptr, nullptr},
      {"RECSIZE=ten BUFFER", DL_OPT_BAD_SYNTAX, "RECSIZE", "ten"},
      {"ENCIPHER ENCRYPTION_KEY=0", DL_OPT_BAD_SYNTAX, "ENCRYPTION_KEY", nullptr},
      {"NOSUCH", DL_OPT_UNKNOWN_OPTION, nullptr, nullptr},
      {"MULTIFILE", DL_OPT_VALUE_REQUIRED, nullptr, nullptr},
  };
  int expected = open("a", O_RDONLY);
  ASSERT_GE(expected, 1);
  close_ok(expected);
  for (const Case& c : cases) {
    EXPECT_EQ(-1, open("a", O_RDONLY, c.options)) << c.options;
    EXPECT_EQ(st_.error, c.error) << c.options;
    if (c.msg0) {
      EXPECT_STREQ(st_.msgs[0], c.msg0) << c.options;
    }
    if (c.msg1) {
      EXPECT_STREQ(st_.msgs[1], c.msg1) << c.options;
    }
    int h = open("a", O_RDONLY);
    EXPECT_EQ(h, expected) << "after " << c.options;
    close_ok(h);
  }
}

TEST_F(FileOpen, AbbreviationsAndRecordBuffer) {
  write_file(at("a"), "x");
  int h = open("a", O_RDONLY, "B RECSIZE=16 BUFFER TEMP OVERHEAD");
  ASSERT_GE(h, 1) << st_.what();
  dl_file_t* f = record(h);
  EXPECT_EQ(f->file_type, 1);
  EXPECT_EQ(f->rec_size, 16);
  ASSERT_NE(f->buffer, nullptr);
  EXPECT_EQ(f->buffer[15], 0);
  EXPECT_EQ(f->mem_handle, 3);
  close_ok(h);
  h = open("a", O_RDONLY, "a");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(record(h)->file_type, 2);
  close_ok(h);
}

TEST_F(FileOpen, NameOverTheLimitIsNameTooLong) {
  std::string name(256, 'n');
  EXPECT_EQ(-1, dl_open(name.c_str(), O_RDONLY, "MULTIFILE=OFF", 0, &st_));
  EXPECT_EQ(st_.error, DL_NAME_TOO_LONG);
  EXPECT_EQ(st_.data[0], 256);
  EXPECT_EQ(st_.data[1], 255);
  EXPECT_EQ(-1, dl_open(nullptr, O_RDONLY, "", 0, &st_));
  EXPECT_EQ(st_.error, DL_NULL_ARGUMENT);
}

// ---------------------------------------------------------- permissions

TEST_F(FileOpen, PublicAndPrivateModesOfNewFiles) {
  mode_t old = umask(022);
  write_file(at("existing"), "x");
  chmod(at("existing").c_str(), 0640);
  struct Case {
    const char* rel;
    const char* options;
    mode_t mode;
  } cases[] = {
      {"pub", "PUBLIC", 0666},
      {"existing", "PUBLIC", 0640},
      {"priv", "PRIVATE", 0600},
      {"plain", "", 0644},
  };
  for (const Case& c : cases) {
    int h = open(c.rel, O_CREAT | O_RDWR, c.options);
    ASSERT_GE(h, 1) << c.rel << ": " << st_.what();
    close_ok(h);
    EXPECT_EQ(mode_of(at(c.rel)), c.mode) << c.rel;
  }
  umask(old);
}

// ---------------------------------------------------------------- removal

TEST_F(FileOpen, DeleteReplacesAnExistingFileAndIgnoresAMissingOne) {
  write_file(at("a"), "old contents");
  int h = open("a", O_CREAT | O_RDWR, "DELETE");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(record(h)->file_size, 0);
  close_ok(h);
  EXPECT_EQ(fs::file_size(at("a")), 0u);
  h = open("new", O_CREAT | O_RDWR, "DELETE");
  ASSERT_GE(h, 1) << st_.what();
  close_ok(h);
  EXPECT_TRUE(fs::exists(at("new")));
}

TEST_F(FileOpen, DeleteOnOpenKeepsTheHandleUsable) {
  write_file(at("a"), "hello");
  int h = open("a", O_RDWR, "DELETE_ON_OPEN");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_FALSE(fs::exists(at("a")));
  EXPECT_EQ(3, dl_write(h, "HEL", 3, 0, &st_));
  EXPECT_EQ(0, dl_seek(h, 0, SEEK_SET, 0, &st_));
  char buf[6] = {};
  EXPECT_EQ(5, dl_read(h, buf, 5, 0, &st_));
  EXPECT_STREQ(buf, "HELlo");
  close_ok(h);
}

TEST_F(FileOpen, DeleteOnCloseRemovesAtTheClose) {
  write_file(at("a"), "x");
  int h = open("a", O_RDONLY, "DELETE_ON_CLOSE");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_TRUE(fs::exists(at("a")));
  close_ok(h);
  EXPECT_FALSE(fs::exists(at("a")));
}

TEST_F(FileOpen, FailedOpenNeverAppliesDeleteOnClose) {
  write_file(at("a"), "keep");
  int first = open("a", O_RDONLY, "SHARED");
  ASSERT_GE(first, 1) << st_.what();
  EXPECT_EQ(-1, open("a", O_RDONLY, "EXCLUSIVE DELETE_ON_CLOSE"));
  EXPECT_EQ(st_.error, DL_ACCESS_DENIED);
  EXPECT_EQ(slurp(at("a")), "keep");
  int next = open("a", O_RDONLY);
  EXPECT_EQ(next, first + 1);
  close_ok(next);
  close_ok(first);
}

TEST_F(FileOpen, DeleteOnExitRemovesAfterTheProcessEnds) {
  write_file(at("doe"), "x");
  std::string path = at("doe");
  dltest::in_child(
      [&] {
        dl::Status st(0);
        int h = dl_open(path.c_str(), O_RDONLY, "DELETE_ON_EXIT", 0, &st);
        EXPECT_GE(h, 1) << st.what();
        EXPECT_TRUE(fs::exists(path));
      },
      true);
  EXPECT_FALSE(fs::exists(path));
}

// ----------------------------------------------------- exclusive and shared

TEST_F(FileOpen, SharedHandlesCoexistAndExclusiveIsRefusedInTheProcess) {
  write_file(at("a"), "data");
  ASSERT_EQ(0, symlink("a", at("alias").c_str()));
  int s1 = open("a", O_RDONLY, "SHARED");
  int s2 = open("alias", O_RDONLY, "SHARED");
  ASSERT_GE(s1, 1) << st_.what();
  ASSERT_GE(s2, 1) << st_.what();
  EXPECT_EQ(-1, open("a", O_RDONLY, "EXCLUSIVE"));
  EXPECT_EQ(st_.error, DL_ACCESS_DENIED);
  EXPECT_EQ(st_.info, EACCES);
  EXPECT_NE(std::string(st_.location).find("dl_file_open_access"), std::string::npos);
  int plain = open("a", O_RDONLY);  // no option: never refused
  ASSERT_GE(plain, 1) << st_.what();
  close_ok(plain);
  close_ok(s1);
  EXPECT_EQ(-1, open("alias", O_RDONLY, "EXCLUSIVE"));  // s2 still holds it
  close_ok(s2);
  int e = open("a", O_RDONLY, "EXCLUSIVE");
  ASSERT_GE(e, 1) << st_.what();
  EXPECT_EQ(fcntl(record(e)->fd, F_GETFL) & O_ACCMODE, O_RDWR);
  EXPECT_EQ(-1, open("a", O_RDONLY, "SHARED"));
  EXPECT_EQ(st_.error, DL_ACCESS_DENIED);
  close_ok(e);
}

TEST_F(FileOpen, ThreadsRacingForExclusiveGetExactlyOneHandle) {
  write_file(at("a"), "x");
  std::string path = at("a");
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  int handles[kThreads];
  int errors[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      dl::Status st(0);
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      handles[i] = dl_open(path.c_str(), O_RDWR, "EXCLUSIVE", 0, &st);
      errors[i] = st.error;
    });
  for (auto& t : threads) t.join();
  int winners = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (handles[i] >= 1) {
      ++winners;
      close_ok(handles[i]);
    } else {
      EXPECT_EQ(errors[i], DL_ACCESS_DENIED);
    }
  }
  EXPECT_EQ(winners, 1);
}

TEST_F(FileOpen, SharedWriteOnlyGetsReadWriteDescriptor) {
  write_file(at("a"), "data");
  int h = open("a", O_WRONLY, "SHARED");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(fcntl(record(h)->fd, F_GETFL) & O_ACCMODE, O_RDWR);
  close_ok(h);
}

// A child holds the file under `options` until told to go.
class Holder {
 public:
  Holder(const std::string& path, const char* options) {
    int ready[2];
    if (pipe(ready) || pipe(go_)) return;
    pid_ = fork();
    if (pid_ == 0) {
      dl::Status st(0);
      int h = dl_open(path.c_str(), O_RDONLY, options, 0, &st);
      char c = h >= 1 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(3);
      if (read(go_[0], &c, 1) < 0) _exit(4);
      _exit(h >= 1 ? 0 : 2);
    }
    char c = 0;
    ok_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    if (write(go_[1], "x", 1) != 1) kill(pid_, SIGKILL);
    int wstatus;
    waitpid(pid_, &wstatus, 0);
    close(go_[0]);
    close(go_[1]);
  }
  bool ok() const { return ok_; }

 private:
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ok_ = false;
};

TEST_F(FileOpen, OtherProcessHoldingExclusiveRefusesAfterSixAttemptsKeepingBytes) {
  write_file(at("a"), "precious");
  Holder child(at("a"), "EXCLUSIVE");
  ASSERT_TRUE(child.ok());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, open("a", O_RDWR | O_TRUNC, "SHARED"));
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(st_.error, DL_FILE_LOCKED);
  EXPECT_EQ(st_.info, 11);
  EXPECT_GE(secs, 1.2);
  EXPECT_EQ(slurp(at("a")), "precious");
  EXPECT_EQ(-1, open("a", O_RDONLY, "SHARED"));
  EXPECT_EQ(st_.error, DL_FILE_LOCKED);  // not 10041: no entry was left behind
}

TEST_F(FileOpen, TruncUnaccessedEmptiesOnlyAFileNobodyElseHolds) {
  write_file(at("a"), "contents");
  {
    Holder child(at("a"), "SHARED");
    ASSERT_TRUE(child.ok());
    int h = open("a", O_RDWR, "SHARED TRUNC_UNACCESSED");
    ASSERT_GE(h, 1) << st_.what();
    EXPECT_EQ(record(h)->file_size, 8);
    close_ok(h);
    EXPECT_EQ(slurp(at("a")), "contents");
  }
  int h = open("a", O_RDWR, "SHARED TRUNC_UNACCESSED");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(record(h)->file_size, 0);
  close_ok(h);
  EXPECT_EQ(fs::file_size(at("a")), 0u);
}

TEST_F(FileOpen, TruncateUnderSharedWaitsForTheLock) {
  write_file(at("a"), "contents");
  int h = open("a", O_RDWR | O_TRUNC, "SHARED");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(record(h)->file_size, 0);
  EXPECT_EQ(record(h)->oflag & O_TRUNC, 0);
  close_ok(h);
  EXPECT_EQ(fs::file_size(at("a")), 0u);
}

// ------------------------------------------------------------- enciphering

class FileCipher : public FileOpen {
 protected:
  void TearDown() override { unsetenv("VORQUAL_ENCRYPTION_KEY"); }
  // Writes `text` enciphered in 7-byte pieces; the disk bytes.
  std::string write_pieces(const std::string& rel, const std::string& text, const char* options) {
    int h = open(rel, O_CREAT | O_TRUNC | O_RDWR, options);
    EXPECT_GE(h, 1) << st_.what();
    for (size_t i = 0; i < text.size(); i += 7) {
      int n = static_cast<int>(std::min<size_t>(7, text.size() - i));
      EXPECT_EQ(n, dl_write(h, text.data() + i, n, 0, &st_)) << st_.what();
    }
    close_ok(h);
    return slurp(at(rel));
  }
  std::string read_blocks(const std::string& rel, const char* options) {
    int h = open(rel, O_RDONLY, options);
    EXPECT_GE(h, 1) << st_.what();
    EXPECT_EQ(0, dl_fcntl(h, "BLOCK_IO BLOCKSIZE=100", 0, &st_)) << st_.what();
    std::string out;
    char buf[60];
    int n;
    while ((n = dl_read(h, buf, 60, 0, &st_)) > 0) out.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0) << st_.what();
    close_ok(h);
    return out;
  }
  std::string text_ = [] {
    std::string t;
    for (int i = 0; i < 250; ++i) t += static_cast<char>('!' + (i * 7) % 90);
    return t;
  }();
};

TEST_F(FileCipher, SevenByteWritesReadBackInSixtyByteBlockReads) {
  std::string disk = write_pieces("c", text_, "ENCIPHER");
  ASSERT_EQ(disk.size(), text_.size());
  EXPECT_NE(disk, text_);
  EXPECT_EQ(read_blocks("c", "ENCIPHER"), text_);
  EXPECT_EQ(read_blocks("c", ""), disk);  // without ENCIPHER: the stored bytes
}

TEST_F(FileCipher, KeyComesFromTheInstallationSettingOrTheOption) {
  std::string by_default = write_pieces("d", text_, "ENCIPHER");
  setenv("VORQUAL_ENCRYPTION_KEY", "4242", 1);
  std::string by_setting = write_pieces("s", text_, "ENCIPHER");
  EXPECT_NE(by_setting, by_default);
  EXPECT_EQ(read_blocks("s", "ENCIPHER"), text_);
  std::string by_option = write_pieces("o", text_, "ENCIPHER ENCRYPTION_KEY=4242");
  EXPECT_EQ(by_option, by_setting);
}

TEST_F(FileCipher, BadSettingFailsWithoutShowingIt) {
  setenv("VORQUAL_ENCRYPTION_KEY", "secret-words", 1);
  EXPECT_EQ(-1, open("x", O_CREAT | O_RDWR, "ENCIPHER"));
  EXPECT_EQ(st_.error, DL_OPT_BAD_SYNTAX);
  EXPECT_STREQ(st_.msgs[0], "VORQUAL_ENCRYPTION_KEY");
  dl::Status copy = st_;
  // The message text in a child: loading the catalogue here would change
  // what later tests of this process see.
  dltest::in_child([&] { EXPECT_EQ(std::string(copy.what()).find("secret"), std::string::npos); });
  EXPECT_EQ(std::string(st_.msgs[1]).find("secret"), std::string::npos);
}

TEST_F(FileCipher, KeyOptionOverridesABadSetting) {
  std::string by_option = write_pieces("o", text_, "ENCIPHER ENCRYPTION_KEY=77");
  setenv("VORQUAL_ENCRYPTION_KEY", "not-a-number", 1);
  EXPECT_EQ(write_pieces("p", text_, "ENCIPHER ENCRYPTION_KEY=77"), by_option);
}

TEST_F(FileCipher, LineFeedOfLfIsEnciphered) {
  int h = open("lf", O_CREAT | O_RDWR, "ENCIPHER LF");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(4, dl_write(h, "abc", 3, 0, &st_));
  EXPECT_EQ(0, dl_seek(h, 0, SEEK_SET, 0, &st_));
  char buf[8] = {};
  EXPECT_EQ(4, dl_read(h, buf, 8, 0, &st_));
  EXPECT_STREQ(buf, "abc\n");
  close_ok(h);
  EXPECT_NE(slurp(at("lf"))[3], '\n');
}

TEST_F(FileCipher, TracesShowEncipheredTransfersByLengthOnly) {
  std::string log = at("trace.log");
  std::string secret = at("secret"), plain = at("plain");
  dltest::in_child([&] {
    dl::Status st(0);
    setenv("VORQUAL_ENCRYPTION_KEY", "987654", 1);
    ASSERT_EQ(0, dl_trace_open(log.c_str(), "LF", &st)) << st.what();
    ASSERT_EQ(0, dl_file_debug_config("PARMS='open,read,write' DEBUG=open", &st)) << st.what();
    int h = dl_open(secret.c_str(), O_CREAT | O_RDWR, "ENCIPHER", 0, &st);
    ASSERT_GE(h, 1) << st.what();
    EXPECT_EQ(13, dl_write(h, "PASSWORD=swordfish", 13, 0, &st));
    EXPECT_EQ(0, dl_seek(h, 0, SEEK_SET, 0, &st));
    char buf[32];
    EXPECT_EQ(13, dl_read(h, buf, 32, 0, &st));
    EXPECT_EQ(0, dl_close(h, 0, &st));
    int p = dl_open(plain.c_str(), O_CREAT | O_RDWR, "", 0, &st);
    ASSERT_GE(p, 1) << st.what();
    EXPECT_EQ(9, dl_write(p, "VISIBLE99", 9, 0, &st));
    EXPECT_EQ(0, dl_close(p, 0, &st));
    dl_trace_close(&st);
  });
  std::string text = slurp(log);
  EXPECT_NE(text.find("-> dl_iopen: [" + secret + "]"), std::string::npos) << text;
  EXPECT_NE(text.find("] [] [13] [0] [] returned 13 "), std::string::npos) << text;
  EXPECT_NE(text.find("13 bytes to encipher"), std::string::npos) << text;
  EXPECT_NE(text.find("13 enciphered bytes"), std::string::npos) << text;
  EXPECT_EQ(text.find("PASSWORD"), std::string::npos) << text;
  EXPECT_EQ(text.find("987654"), std::string::npos) << text;
  EXPECT_NE(text.find("VISIBLE"), std::string::npos) << text;  // plain bytes are dumped
}

TEST_F(FileOpen, RegistryListsTheHandleWhileTracing) {
  write_file(at("a"), "x");
  std::string path = at("a");
  dltest::in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(0, dl_file_debug_config("TRACE", &st)) << st.what();
    int h = dl_open(path.c_str(), O_RDONLY, "OVERHEAD", 0, &st);
    ASSERT_GE(h, 1) << st.what();
    dl_ifile_t e;
    ASSERT_EQ(0, dl_ifile_find_name(path.c_str(), &e));
    EXPECT_EQ(e.type, DL_IFILE_DL_OPEN);
    EXPECT_EQ(e.fd, h);
    EXPECT_EQ(e.ovhd, 'O');
    EXPECT_STREQ(e.file, "dlfileopen_test");  // cut to 15 characters
    EXPECT_EQ(0, dl_close(h, 0, &st));
    EXPECT_EQ(-1, dl_ifile_find_name(path.c_str(), &e));
  });
}

TEST_F(FileOpen, CloseReleasesTheMapsOfTheHandle) {
  write_file(at("a"), std::string(8192, 'm'));
  int h = open("a", O_RDONLY);
  ASSERT_GE(h, 1) << st_.what();
  void* p1 = dl_immap(h, 0, 100, 0, &st_, __FILE__, __LINE__);
  ASSERT_NE(p1, nullptr) << st_.what();
  void* p2 = dl_immap(h, 0, 100, 0, &st_, __FILE__, __LINE__);
  ASSERT_EQ(p1, p2);
  ASSERT_NE(record(h)->maps, nullptr);
  EXPECT_EQ(record(h)->maps->size(), 2u);
  close_ok(h);
  h = open("a", O_RDONLY);
  void* p3 = dl_immap(h, 0, 100, 0, &st_, __FILE__, __LINE__);
  ASSERT_NE(p3, nullptr) << st_.what();
  EXPECT_EQ(static_cast<char*>(p3)[99], 'm');
  close_ok(h);
}

}  // namespace
