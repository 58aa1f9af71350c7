// Kernel status texts: message-file lookup by family and key, the texts
// made without a lookup, the caller's room for the text, dbiexplain's
// output and exit, and the value texts of vk_cnvt.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk/vkkwfixture.h"

namespace {

// dbierror with `room` bytes for the text; the text (checked to end at the
// returned length).
std::string text_of(short* status, int room = 200) {
  std::vector<char> buf(static_cast<size_t>(room) + 1, 'x');
  short len = static_cast<short>(room);
  EXPECT_EQ(dbierror(status, buf.data(), &len), 0);
  EXPECT_GE(len, 0);
  EXPECT_LE(len, room);
  EXPECT_EQ(buf[static_cast<size_t>(len)], '\0');
  return std::string(buf.data(), static_cast<size_t>(len));
}

class StatusTexts : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    dltest::TempDirTest::SetUp();
    dltest::write_file(at("qvlerror"),
                       "K-303No such entry in the tree\n"
                       "K 317Missing on purpose\n"
                       "V 205No previous list to go back to        \t\n"
                       "-3230A \"(\" has no matching \")\"\n"
                       "K 412" + std::string(90, 'L') + "\n");
    setenv("QVLERROR", at("qvlerror").c_str(), 1);
    vkerror_close_file();
  }
  void TearDown() override {
    unsetenv("QVLERROR");
    vkerror_close_file();
  }
};

TEST_F(StatusTexts, FamiliesAndKeys) {
  struct Case {
    short w0, w10;
    const char* text;
  } cases[] = {
      {999, -303, "No such entry in the tree"},
      {-4303, 0, "No such entry in the tree"},  // below -4000: word 0 + 4000
      {888, 205, "No previous list to go back to"},
      {-3230, 0, "A \"(\" has no matching \")\""},
      {999, 397, "Bad base ID, or data base not opened using DBIOPEN"},
      {999, 318, "Kresp Error 318"},
      {888, 230, "Vorqual Error 230"},
      {-3999, 0, "Kresp Error -999"},
  };
  for (const Case& c : cases) {
    short st[16] = {c.w0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.w10};
    EXPECT_EQ(text_of(st), c.text) << c.w0 << "/" << c.w10;
  }
}

TEST_F(StatusTexts, TextIsCutAtColumn77) {
  short st[16] = {999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 412};
  EXPECT_EQ(text_of(st), std::string(72, 'L'));
}

TEST_F(StatusTexts, FileOperationCodesAddTheSystemText) {
  short st[16] = {999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 257};
  errno = ENOENT;
  EXPECT_EQ(text_of(st), std::string("Kresp Error 257: ") + std::strerror(ENOENT));
  EXPECT_EQ(errno, 0) << "the error number is reset";
}

TEST_F(StatusTexts, LengthWordIsTheRoom) {
  short st[16] = {888, 0, 0, 0, 0, 0, 0, 0, 0, 0, 205};
  // A 21-byte buffer: 20 bytes of text and the zero byte; ASan guards the rest.
  char* buf = static_cast<char*>(std::malloc(21));
  short len = 20;
  dbierror(st, buf, &len);
  EXPECT_EQ(len, 20);
  EXPECT_EQ(std::string(buf), "No previous list to ");
  std::free(buf);
  len = 0;
  char one[1] = {'x'};
  dbierror(st, one, &len);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(one[0], '\0');
}

TEST(StatusTextsNoFile, CannotOpenAndEmptyFileTexts) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char dir[] = "/tmp/vkerrXXXXXX";
    if (!mkdtemp(dir)) _exit(9);
    vkerror_close_file();
    std::string missing = std::string(dir) + "/none";
    setenv("QVLERROR", missing.c_str(), 1);
    short st[16] = {999, 0, 0, 0, 0, 0, 0, 0, 0, 0, -303};
    bool ok = text_of(st) == "Cannot open error file '" + missing + "'";
    std::string empty = std::string(dir) + "/empty";
    dltest::write_file(empty, "");
    setenv("QVLERROR", empty.c_str(), 1);
    ok = ok && text_of(st) == empty + " is empty";
    unlink(empty.c_str());
    rmdir(dir);
    _exit(ok ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_EQ(WEXITSTATUS(ws), 0);
}

TEST(StatusTextsNoFile, NotAKernelConditionGivesNoText) {
  short st[16] = {5};
  char buf[11] = "unchanged";
  short len = 10;
  EXPECT_EQ(dbierror(st, buf, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
}

class FindTexts : public vkkwt::KwBase {};

TEST_F(FindTexts, NoEntriesContainTheValue) {
  index("ALPHA", {1, 2});
  vkkwt::Find f = call(1, "SMITHERS");
  ASSERT_EQ(f.status[0], 888);
  ASSERT_EQ(f.status[10], 217);
  EXPECT_EQ(text_of(f.status), "No entries contain: SMITHERS");
  // The keyword find reads the value back from position 20.
  std::string t = text_of(f.status);
  EXPECT_EQ(t[18], ':');
  EXPECT_EQ(t.substr(20), "SMITHERS");
}

TEST_F(FindTexts, RangeWithoutEntries) {
  index("ALPHA", {1});
  vkkwt::Find f = call(1, "M:P");
  ASSERT_EQ(f.status[0], 888);
  ASSERT_EQ(f.status[10], 217);
  EXPECT_EQ(text_of(f.status), "No entries in the specified range");
}

TEST(Explain, PrintsTheTextAndEndsOnANegativeProgramError) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fds[2];
    if (pipe(fds)) _exit(9);
    dup2(fds[1], 2);
    short st[16] = {999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 397};
    short parm = 0;
    dbiexplain(st, &parm);
    st[0] = 0;
    st[10] = 44;
    dbiexplain(st, &parm);
    parm = -5;
    st[10] = 0;
    std::fflush(stderr);
    char out[512] = {0};
    // Read what was printed so far, then end through dbiexplain.
    close(fds[1]);
    ssize_t n = read(fds[0], out, sizeof out - 1);
    std::string want = "Bad base ID, or data base not opened using DBIOPEN\n\nIntrinsic Error 44\n";
    if (n < 0 || std::string(out, static_cast<size_t>(n)) != want) _exit(8);
    dbiexplain(st, &parm);
    _exit(7);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 251);
}

TEST(ValueText, KeyFormsAndHostForms) {
  struct Case {
    std::vector<uint8_t> bytes;
    int type, length;
    const char* text;
  } cases[] = {
      {{0x80, 0x00, 0x00, 0x2A}, 1, 4, "42"},
      {{0x7F, 0xFF, 0xFF, 0xFF}, 1, 4, "-1"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 2, 4, "4294967295"},
      {{'A', 'B', 'C'}, 0, 3, "ABC"},
      {{'A', 'B'}, 8, -2, "AB"},
      {{0x12, 0x9F}, 3, 2, "12"
                          "9?"},
      {{0x85}, 1, 1, "5"},
      {{0x85}, 2, 1, "133"},
      {{0x80, 0x05}, 1, 2, "5"},
      {{0x00, 0x05}, 2, 2, "5"},
      {{0x80, 0, 0, 0, 0, 0, 0, 0x07}, 1, 8, "7"},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 1, 8, "-2"},
  };
  for (const Case& c : cases) {
    char out[64];
    char* end = vk_cnvt(c.bytes.data(), c.type, c.length, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), c.text) << c.type << "/" << c.length;
  }
  int64_t minus_one = -1;
  char out[64];
  char* end = vk_cnvt(reinterpret_cast<const uint8_t*>(&minus_one), 17, 8, out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), "-1");
}

TEST(ValueText, FloatKeyFormBack) {
  // Key form of 2.5 as a double: sign bit set on a positive value, big-endian.
  double v = 2.5;
  uint8_t host[8], key[8];
  std::memcpy(host, &v, 8);
  for (int i = 0; i < 8; ++i) key[i] = host[7 - i];
  key[0] |= 0x80;
  char out[64];
  char* end = vk_cnvt(key, 5, -8, out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), "2.5000");
  // A negative value: every byte inverted.
  v = -2.5;
  std::memcpy(host, &v, 8);
  for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(~host[7 - i]);
  end = vk_cnvt(key, 5, -8, out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), "-2.5000");
}

}  // namespace
