// System error names, texts and message numbers; caught exceptions.

#include "dlerror.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <boost/interprocess/exceptions.hpp>
#include <boost/regex.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include "dlboost.h"

namespace {

TEST(SystemErrors, MessageNumbersByTable) {
  struct Case {
    int err, msg;
  } cases[] = {
      {0, 0},           {ENOENT, 10117},    {ESRCH, 5565},        {EINTR, 10132},
      {ENXIO, 10117},   {E2BIG, 10037},     {EBADF, 5565},        {ENOMEM, 10021},
      {EACCES, 10041},  {EFAULT, 10307},    {EBUSY, 10041},       {EEXIST, 10116},
      {EXDEV, 10046},   {ENODEV, 10117},    {ENOTDIR, 10121},     {EISDIR, 10120},
      {EINVAL, 10119},  {ENFILE, 10123},    {EMFILE, 10122},      {ETXTBSY, 10041},
      {EFBIG, 10124},   {ENOSPC, 10125},    {ESPIPE, 15001},      {EROFS, 10041},
      {EMLINK, 10045},  {EPIPE, 10140},     {EDOM, -1006},        {ERANGE, -1006},
      {EDEADLK, 10198}, {ENAMETOOLONG, 10118}, {ENOLCK, 2020},    {ENOSYS, 10081},
      {ENOTEMPTY, 10114}, {ELOOP, 10045},   {EOVERFLOW, -1006},   {ENOTSUP, 10081},
      {ETIMEDOUT, 10165}, {EOWNERDEAD, 2020}, {ENOTRECOVERABLE, 2020},
      {EPERM, 10092},   {EIO, 10092},       {EAGAIN, 10092},      {ENOTTY, 10092},
      {-1, 10092},      {132, 10092},       {100000, 10092},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dl_errno_to_dlmsg(c.err), c.msg) << "errno " << c.err;
    EXPECT_EQ(dl_error_no(c.err), c.msg) << "errno " << c.err;
  }
  EXPECT_EQ(dl_native_to_dlmsg(0), 0);
  EXPECT_EQ(dl_native_to_dlmsg(ENOENT), 10117);
  EXPECT_EQ(dl_native_to_errno(77), 77);
}

TEST(SystemErrors, Tokens) {
  EXPECT_STREQ(dl_errno_token(0), "0");
  EXPECT_STREQ(dl_errno_token(ENOENT), "ENOENT");
  EXPECT_STREQ(dl_errno_token(ELOOP), "ELOOP");
  EXPECT_STREQ(dl_errno_token(41), "UNKNOWN");
  EXPECT_STREQ(dl_errno_token(ENOMSG), "ENOMSG");
  EXPECT_STREQ(dl_errno_token(EILSEQ), "EILSEQ");
  EXPECT_STREQ(dl_errno_token(ENOTRECOVERABLE), "ENOTRECOVERABLE");
  EXPECT_STREQ(dl_errno_token(-5), "UNKNOWN");
  EXPECT_STREQ(dl_errno_token(500), "UNKNOWN");
}

TEST(SystemErrors, TextIsBoundedByTheBuffer) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(dl_error_msg_r(ENOENT, buf, sizeof buf), buf);
  EXPECT_LE(std::strlen(buf), 7u);
  EXPECT_EQ(std::string(buf), std::string(strerror(ENOENT)).substr(0, 7));
  EXPECT_STREQ(dl_error_msg(ENOENT), strerror(ENOENT));
  EXPECT_STREQ(dl_native_error_msg(EACCES), strerror(EACCES));
  errno = EPIPE;
  EXPECT_EQ(dl_last_native_error(), EPIPE);
}

struct NotAnException {};

// Throws what make() gives and returns the status the catch clauses filled.
template <typename F>
dl::Status caught(F make, int debug = 0) {
  dl::Status st(0);
  auto body = [&]() -> int {
    try {
      make();
      return 0;
    }
    DL_BOOST_CATCH(debug, &st)
  };
  body();
  return st;
}

TEST(CaughtExceptions, MappedByKind) {
  dl::Status st = caught([] { throw std::bad_alloc(); });
  EXPECT_EQ(st.error, 10021);
  EXPECT_EQ(st.info, 0);
  EXPECT_STREQ(st.buffer, std::bad_alloc().what());
  EXPECT_STREQ(st.native_error, st.buffer);

  st = caught([] { throw std::runtime_error("broken"); });
  EXPECT_EQ(st.error, 10157);
  EXPECT_STREQ(st.buffer, "broken");
  EXPECT_STREQ(st.native_error, "broken");

  st = caught([] { throw NotAnException(); });
  EXPECT_EQ(st.error, 10157);
  EXPECT_STREQ(st.buffer, "unknown boost exception");
  EXPECT_STREQ(st.native_error, "unknown boost exception");

  st = caught([] { boost::regex r("(unclosed"); });
  EXPECT_EQ(st.error, 11282);
  EXPECT_NE(st.buffer[0], '\0');

  st = caught([] {
    throw boost::system::system_error(boost::system::error_code(EACCES, boost::system::generic_category()));
  });
  EXPECT_EQ(st.error, 10041);
  EXPECT_EQ(st.info, EACCES);
  EXPECT_STREQ(st.native_error, strerror(EACCES));

  // The range rule of the system-error fill does not apply to exceptions.
  st = caught([] {
    throw boost::system::system_error(boost::system::error_code(ERANGE, boost::system::generic_category()));
  });
  EXPECT_EQ(st.error, -1006);
  EXPECT_EQ(st.info, ERANGE);

  st = caught([] { throw boost::interprocess::interprocess_exception("x"); });
  EXPECT_EQ(st.error, 10157);
  EXPECT_EQ(st.info, 0);
  EXPECT_STREQ(st.buffer, "x");
  EXPECT_STREQ(st.native_error, "x");

  st = caught([] {
    throw boost::interprocess::interprocess_exception(
        boost::interprocess::error_info(static_cast<boost::interprocess::native_error_t>(ENOSPC)));
  });
  EXPECT_EQ(st.error, 10125);
  EXPECT_EQ(st.info, ENOSPC);
  EXPECT_STREQ(st.native_error, strerror(ENOSPC));
}

TEST(CaughtExceptions, InterruptionWithoutPendingInterruptIsAUserInterrupt) {
  dl::Status st = caught([] { throw boost::thread_interrupted(); });
  EXPECT_EQ(st.error, 10132);
  EXPECT_EQ(st.info, 4);
  st = caught([] {
    throw boost::system::system_error(boost::system::error_code(EINTR, boost::system::generic_category()));
  });
  EXPECT_EQ(st.error, 10132);
  EXPECT_EQ(st.info, 4);
}

TEST(CaughtExceptions, LocationNamesTheCatchingRoutine) {
  dl::Status st = caught([] { throw std::runtime_error("r"); });
  EXPECT_EQ(std::string(st.location).rfind("dlerror_test.cpp(operator()):", 0), 0u) << st.location;
  EXPECT_EQ(st.warn, 0);
  EXPECT_NE(st.pid, 0);
  EXPECT_NE(st.tid, 0);
}

TEST(CaughtExceptions, LongTextIsCutTo255Characters) {
  dl::Status st = caught([] { throw std::runtime_error(std::string(400, 'e')); });
  EXPECT_EQ(std::strlen(st.buffer), 255u);
  EXPECT_EQ(std::strlen(st.native_error), 255u);
}

}  // namespace
