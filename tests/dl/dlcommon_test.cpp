// Status record layout, clears, copies and the failure fills.

#include "dlcommon.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dlerror.h"
#include "dlfile.h"

namespace {

void dirty(ktstatus* s) {
  std::memset(static_cast<void*>(s), 'x', sizeof *s);
}

bool all_text_empty(const ktstatus& s) {
  if (s.buffer[0] || s.native_error[0] || s.location[0] || s.context[0] || s.host[0] ||
      s.reserved[0])
    return false;
  for (const auto& m : s.msgs)
    if (m[0]) return false;
  return true;
}

TEST(StatusRecord, InitClearsEveryField) {
  ktstatus s;
  dirty(&s);
  dl_init_kt_status(&s);
  EXPECT_EQ(s.error, 0);
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.instance, 0);
  for (int d : s.data) EXPECT_EQ(d, 0);
  for (int64_t d : s.data64) EXPECT_EQ(d, 0);
  EXPECT_TRUE(all_text_empty(s));
}

TEST(StatusRecord, LightClearKeepsCountsDataAndCallFields) {
  dl::Status st(0);
  st.error = 5;
  st.count = 7;
  st.bufflen = 9;
  st.data[3] = 4;
  st.data64[2] = 11;
  st.instance = 5;
  st.cpu = 6;
  st.line = 42;
  std::strcpy(st.buffer, "b");
  std::strcpy(st.msgs[7], "m");
  st.clear();
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(st.count, 7u);
  EXPECT_EQ(st.bufflen, 9u);
  EXPECT_EQ(st.data[3], 4);
  EXPECT_EQ(st.data64[2], 11);
  EXPECT_EQ(st.instance, 5);
  EXPECT_EQ(st.cpu, 6);
  EXPECT_EQ(st.line, 42);
  EXPECT_TRUE(all_text_empty(st));
}

TEST(StatusRecord, FillKeepsCallersAccessLayerFields) {
  dl::Status st(0);
  st.error = 10117;
  st.instance = 9;
  std::strcpy(st.msgs[2], "two");
  ktstatus out;
  dl_init_kt_status(&out);
  out.instance = 5;
  out.transaction = 3;
  std::strcpy(out.reserved, "keep");
  st.fill(&out);
  EXPECT_EQ(out.error, 10117);
  EXPECT_EQ(out.instance, 5);
  EXPECT_EQ(out.transaction, 3);
  EXPECT_STREQ(out.reserved, "keep");
  EXPECT_STREQ(out.msgs[2], "two");
}

TEST(StatusRecord, CopyEmptiesTextsThatAreEmptyInTheSource) {
  ktstatus src, dst;
  dl_init_kt_status(&src);
  dl_init_kt_status(&dst);
  src.instance = 5;
  std::strcpy(dst.msgs[3], "old");
  std::strcpy(src.msgs[1], "new");
  std::strcpy(src.reserved, "not copied");
  dl_copy_kt_status(&dst, &src);
  EXPECT_EQ(dst.instance, 5);
  EXPECT_STREQ(dst.msgs[3], "");
  EXPECT_STREQ(dst.msgs[1], "new");
  EXPECT_STREQ(dst.reserved, "");
}

TEST(StatusRecord, CopyConstructorDropsSourcePosition) {
  dl::Status a(0);
  a.error = 10021;
  a.file = "x.cpp";
  a.line = 3;
  dl::Status b(a);
  EXPECT_EQ(b.error, 10021);
  EXPECT_EQ(b.file, nullptr);
  EXPECT_EQ(b.line, 0);
}

TEST(StatusFill, LocationHasFileWithoutFoldersRoutineAndLine) {
  dl::Status st(0);
  dl_status_fail(&st, DL_FILE_NOT_FOUND, "api/dl/dllog.cpp", "dl_log_lock", 401);
  EXPECT_STREQ(st.location, "dllog.cpp(dl_log_lock):401");
  EXPECT_EQ(st.pid, getpid());
  EXPECT_GT(st.tid, 0);
  EXPECT_EQ(st.warn, 0);
}

TEST(StatusFill, RangeErrorIsReportedAsNameTooLong) {
  dl::Status st(0);
  DL_SYSERR(&st, ERANGE);
  EXPECT_EQ(st.info, ENAMETOOLONG);
  EXPECT_EQ(st.error, DL_NAME_TOO_LONG);
  char expect[256];
  EXPECT_STREQ(st.native_error, dl_error_msg_r(ENAMETOOLONG, expect, sizeof expect));
}

TEST(StatusFill, InterruptWithoutPendingInterruptIsASystemError) {
  dl::Status st(0);
  DL_SYSERR(&st, EINTR);
  EXPECT_EQ(st.error, DL_USER_INTERRUPT);
  EXPECT_EQ(st.info, EINTR);
}

TEST(StatusFill, AllocationFailureNamesStorageAndSize) {
  dl::Status st(0);
  errno = ENOMEM;
  DL_NOMEM(&st, "this->b1", 4096);
  EXPECT_EQ(st.error, DL_NO_MEMORY);
  EXPECT_EQ(st.info, ENOMEM);
  EXPECT_STREQ(st.context, "this->b1");
  EXPECT_EQ(st.data64[0], 4096);
  EXPECT_NE(st.native_error[0], '\0');
}

TEST(StatusFill, NullArgumentNamesArgumentAndRoutine) {
  dl::Status st(0);
  DL_NULL_ARG(&st, "argv");
  EXPECT_EQ(st.error, DL_NULL_ARGUMENT);
  EXPECT_STREQ(st.msgs[0], "argv");
  EXPECT_STREQ(st.msgs[1], "TestBody");
}

TEST(StatusFill, FileArgumentsHoldNameAndItsTrim) {
  dl::Status st(0);
  DL_SYSERR(&st, ENOENT);
  dl_status_file_args(&st, "/usr/local/share/vorqual/data/some/long/file.txt");
  EXPECT_STREQ(st.buffer, "/usr/local/share/vorqual/data/some/long/file.txt");
  EXPECT_STREQ(st.msgs[0], st.buffer);
  EXPECT_EQ(std::strlen(st.msgs[1]), 28u);
  EXPECT_STREQ(st.msgs[1], "/.../data/some/long/file.txt");
}

TEST(StatusFill, TextFieldsAreCutToTheirSize) {
  ktstatus s;
  dl_init_kt_status(&s);
  std::string host(80, 'h');
  dl_status_text(s.host, host.c_str());
  EXPECT_EQ(std::strlen(s.host), 63u);
}

bool can_set_host_name() {
  pid_t pid = fork();
  if (pid == 0) _exit(unshare(CLONE_NEWUTS) == 0 && sethostname("v", 1) == 0 ? 0 : 1);
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// The longest host name Linux allows is 64 characters; the record keeps 63.
// Runs in a fresh process: the host name is looked up once per process.
TEST(StatusFillDeathTest, LongHostNameIsCutTo63Characters) {
  if (!can_set_host_name()) GTEST_SKIP() << "no permission to change the host name";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string name(64, 'n');
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(name.c_str(), name.size()) != 0) _exit(2);
        dl::Status st(0);
        DL_FAIL(&st, DL_FILE_NOT_FOUND);
        _exit(std::strlen(st.host) == 63 && st.host[0] == 'n' ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

struct Failing {
  Failing() { throw std::runtime_error("no room"); }
};

TEST(GlobalObject, FailedConstructionReportsAndRethrows) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(dl::GlobalObject<Failing>("Dl_x_mtx", "/a/b/dlx.cpp", 12), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "*E* Construction of global object Dl_x_mtx failed at dlx.cpp:12: no room\n");
}

TEST(TrimFilename, Cases) {
  struct Case {
    const char* in;
    int size;
    const char* out;
  } cases[] = {
      {"short.txt", 32, "short.txt"},
      {"/usr/local/share/file.txt", 20, "/.../share/file.txt"},
      {"abcdefghijklmnop", 10, "...jklmnop"},
      {"abcdefgh/ijklmnop", 10, "...klmnop"},
      {"abc/defghijklmnop", 12, ".../defghijklmnop" + 0},
  };
  for (const auto& c : cases) {
    char out[300];
    int n = dl_trim_filename(c.in, c.size, out);
    if (std::strlen(c.out) < static_cast<size_t>(c.size)) {
      EXPECT_STREQ(out, c.out) << c.in;
      EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
    }
    EXPECT_LT(n, c.size) << c.in;
  }
  char buf[64] = "/usr/local/share/file.txt";
  EXPECT_EQ(dl_trim_filename(buf, 20, buf), 19);
  EXPECT_STREQ(buf, "/.../share/file.txt");
  EXPECT_EQ(dl_trim_filename("abcdefgh", 4, buf), -1);
  EXPECT_EQ(dl_trim_filename(nullptr, 10, buf), -1);
}

}  // namespace
