// System error names, texts and their message numbers.

#include "dlerror.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dlsprint.h"
#include "dlutstr.h"

namespace {

constexpr int kErrnoTableSize = 132;  // system error numbers 0 to 131

// Message number of each system error number; the rows not listed give 10092.
struct ErrnoTable {
  int16_t msg[kErrnoTableSize];
  constexpr ErrnoTable() : msg() {
    for (int i = 0; i < kErrnoTableSize; ++i) msg[i] = DL_SYSTEM_ERROR;
    msg[0] = 0;
    msg[ENOENT] = DL_FILE_NOT_FOUND;
    msg[ESRCH] = DL_BAD_HANDLE;
    msg[EINTR] = DL_USER_INTERRUPT;
    msg[ENXIO] = DL_FILE_NOT_FOUND;
    msg[E2BIG] = DL_ARG_LIST_TOO_LONG;
    msg[EBADF] = DL_BAD_HANDLE;
    msg[ENOMEM] = DL_NO_MEMORY;
    msg[EACCES] = DL_ACCESS_DENIED;
    msg[EFAULT] = DL_BAD_ADDRESS;
    msg[EBUSY] = DL_ACCESS_DENIED;
    msg[EEXIST] = DL_FILE_EXISTS;
    msg[EXDEV] = DL_CROSS_DEVICE;
    msg[ENODEV] = DL_FILE_NOT_FOUND;
    msg[ENOTDIR] = DL_NOT_DIRECTORY;
    msg[EISDIR] = DL_IS_DIRECTORY;
    msg[EINVAL] = DL_INVALID_ARGUMENT;
    msg[ENFILE] = DL_SYSTEM_FILE_LIMIT;
    msg[EMFILE] = DL_PROCESS_FILE_LIMIT;
    msg[ETXTBSY] = DL_ACCESS_DENIED;
    msg[EFBIG] = DL_FILE_TOO_BIG;
    msg[ENOSPC] = DL_NO_SPACE;
    msg[ESPIPE] = DL_ILLEGAL_SEEK;
    msg[EROFS] = DL_ACCESS_DENIED;
    msg[EMLINK] = DL_TOO_MANY_LINKS;
    msg[EPIPE] = DL_BROKEN_PIPE;
    msg[EDOM] = DL_CONV_BAD_NUMBER;
    msg[ERANGE] = DL_CONV_BAD_NUMBER;
    msg[EDEADLK] = DL_DEADLOCK;
    msg[ENAMETOOLONG] = DL_NAME_TOO_LONG;
    msg[ENOLCK] = DL_LOCK_FAILED;
    msg[ENOSYS] = DL_NOT_SUPPORTED;
    msg[ENOTEMPTY] = DL_DIR_NOT_EMPTY;
    msg[ELOOP] = DL_TOO_MANY_LINKS;
    msg[EOVERFLOW] = DL_CONV_BAD_NUMBER;
    msg[ENOTSUP] = DL_NOT_SUPPORTED;
    msg[ETIMEDOUT] = DL_TIMEOUT;
    msg[EOWNERDEAD] = DL_LOCK_FAILED;
    msg[ENOTRECOVERABLE] = DL_LOCK_FAILED;
  }
};
constexpr ErrnoTable kErrnoTable;

const char* const kTokens[] = {
    "0",       "EPERM",   "ENOENT",  "ESRCH",   "EINTR",   "EIO",       "ENXIO",   "E2BIG",
    "ENOEXEC", "EBADF",   "ECHILD",  "EAGAIN",  "ENOMEM",  "EACCES",    "EFAULT",  "ENOTBLK",
    "EBUSY",   "EEXIST",  "EXDEV",   "ENODEV",  "ENOTDIR", "EISDIR",    "EINVAL",  "ENFILE",
    "EMFILE",  "ENOTTY",  "ETXTBSY", "EFBIG",   "ENOSPC",  "ESPIPE",    "EROFS",   "EMLINK",
    "EPIPE",   "EDOM",    "ERANGE",  "EDEADLK", "ENAMETOOLONG", "ENOLCK", "ENOSYS", "ENOTEMPTY",
    "ELOOP"};

char Dl_error_msg_buf[1024];
char Dl_native_error_msg_buf[1024];

}  // namespace

extern "C" const char* dl_errno_token(int err) {
  if (err >= 0 && err < static_cast<int>(sizeof kTokens / sizeof kTokens[0])) return kTokens[err];
  switch (err) {
    case ENOMSG: return "ENOMSG";
    case EOVERFLOW: return "EOVERFLOW";
    case EILSEQ: return "EILSEQ";
    case ENOTSUP: return "ENOTSUP";
    case ETIMEDOUT: return "ETIMEDOUT";
    case EOWNERDEAD: return "EOWNERDEAD";
    case ENOTRECOVERABLE: return "ENOTRECOVERABLE";
    default: return "UNKNOWN";
  }
}

extern "C" char* dl_error_msg_r(int err, char* buf, size_t buflen) {
  if (!buf || buflen == 0) return buf;
  int saved = errno;
  errno = 0;
  // GNU strerror_r returns either buf or a constant text of its own.
  const char* text = strerror_r(err, buf, buflen);
  if (!text) {
    dl_snprintf(buf, buflen, "strerror for %d failed: %d", err, errno);
  } else if (text != buf) {
    dl_strncpy(buf, text, buflen);
  }
  errno = saved;
  return buf;
}

extern "C" char* dl_error_msg(int err) {
  return dl_error_msg_r(err, Dl_error_msg_buf, sizeof Dl_error_msg_buf);
}

extern "C" int dl_last_native_error(void) { return errno; }

extern "C" char* dl_native_error_msg_r(int err, char* buf, size_t buflen) {
  return dl_error_msg_r(err, buf, buflen);
}

extern "C" char* dl_native_error_msg(int err) {
  return dl_error_msg_r(err, Dl_native_error_msg_buf, sizeof Dl_native_error_msg_buf);
}

extern "C" int dl_native_to_errno(int err) { return err; }

extern "C" int dl_errno_to_dlmsg(int err) {
  if (err < 0 || err >= kErrnoTableSize) return DL_SYSTEM_ERROR;
  return kErrnoTable.msg[err];
}

extern "C" int dl_error_no(int err) { return dl_errno_to_dlmsg(err); }

extern "C" int dl_native_to_dlmsg(int err) { return err == 0 ? 0 : dl_errno_to_dlmsg(err); }
