// Temporary stand-ins for routines that later work builds: each does what is
// right with its feature off (no tracing, untracked memory) and is removed
// when the real routine lands.

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlfile.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutil.h"

// Memory dumps: the data-segment size.
extern "C" ssize_t dl_heapsize(void) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  ssize_t kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmData: %zd", &kb) == 1) break;
  std::fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

// Memory debugging and dumps: off. No debug log, no memory database, no
// dump; file names are not interned.
#include "dloption.h"
int dl_mem_debug_init(dl::Status* status) {
  status->clear();
  return 0;
}
// Checks the global memory options; with debugging off none has an effect.
int dl_mem_options(const char* option_string, dl::Status* status) {
  static const dl_options_t kTemplate[] = {
      {0, "HEAPSIZE", 0, 0, 0, nullptr, 0},     {0, "DB", 0, 0, 2, nullptr, 0},
      {0, "SHARED", 0, 0, 0, nullptr, 0},       {0, "PID", 0, 0, 0, nullptr, 0},
      {0, "TID", 0, 0, 0, nullptr, 0},          {0, "TIMESTAMP", 0, 0, 0, nullptr, 0},
      {0, "MILLISECONDS", 0, 0, 0, nullptr, 0}, {0, "DUPCHECK", 0, 0, 0, nullptr, 0},
      {0, "MEMCHECK", 0, 0, 0, nullptr, 0},     {0, "HEAPCHECK", 0, 0, 0, nullptr, 0},
      {0, "LEAKCHECK", 0, 0, 0, nullptr, 0},    {0, "$NOINIT", 0, 0, 0, nullptr, 0},
  };
  constexpr int kRows = sizeof kTemplate / sizeof kTemplate[0];
  status->clear();
  if (!option_string) return DL_NULL_ARG(status, "options");
  char buf[257];
  size_t len = std::strlen(option_string);
  if (len >= sizeof buf) {
    DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
    status->data[0] = static_cast<int32_t>(len);
    status->data[1] = 256;
    dl_status_text(status->msgs[0], "options");
    return status->error;
  }
  std::memcpy(buf, option_string, len + 1);
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  if (dl_process_options(buf, rows, kRows, status) < 0) return status->error;
  if (!rows[kRows - 1].state && dl_mem_init() != 0) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->msgs[0], "dlmem");
    return status->error;
  }
  return 0;
}
void dl_mem_owrite_log(bool, const char*, ...) {}
const char* dl_mem_file_name(const char* file, const dl_mem_debug_t*) {
  if (!file) return "unknown";
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}
void dl_mem_write_db(int, char, const void*, size_t, size_t, const char*, int, int64_t) {}
void dl_mallinfo(void) {}
void dl_mem_dump(dl_log_t*, const char*, unsigned int) {}

// File names: no reference expansion yet. A name without a brace reference
// is kept as given; one with a reference is refused rather than used
// unexpanded.
int dl_translate_filename(char* filename, int size, int multifile, int remote, int debug,
                          dl_status_t* status) {
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (!std::strchr(filename, '{')) return 0;
  DL_FAIL(status, DL_NOT_SUPPORTED);
  dl_status_text(status->buffer, filename);
  dl_status_text(status->native_error, "references in file names are not expanded yet");
  return status->error;
}

// File-layer paths and streams (environment and command line).
// dl_hardpath resolves through the C library's realpath.
#include <climits>
#include <strings.h>
extern "C" FILE* dl_posix_fopen(const char* filename, const char* mode) {
  return std::fopen(filename, mode);
}
extern "C" char* dl_hardpath(const char* pathin, char* workbuf, int size, int debug,
                             dl_status_t* status) {
  status->clear();
  if (!pathin || !workbuf) {
    DL_NULL_ARG(status, pathin ? "workbuf" : "pathin");
    return nullptr;
  }
  auto too_long = [&](const char* name, size_t len, int limit) -> char* {
    DL_SYSERR(status, ENAMETOOLONG);
    dl_status_file_args(status, name);
    status->data[0] = static_cast<int>(len);
    status->data[1] = limit;
    return nullptr;
  };
  size_t in_len = std::strlen(pathin);
  if (in_len + 1 > static_cast<size_t>(size)) return too_long(pathin, in_len, size - 1);
  if (in_len > 255) return too_long(pathin, in_len, 255);
  char real[PATH_MAX];
  const char* result = real;
  if (!strcasecmp(pathin, "stdin") || !strcasecmp(pathin, "stdout") ||
      !strcasecmp(pathin, "stderr")) {
    result = pathin;
  } else if (!realpath(pathin, real)) {
    DL_SYSERR(status, errno);
    dl_status_file_args(status, pathin);
    return nullptr;
  }
  size_t len = std::strlen(result);
  if (len + 1 > static_cast<size_t>(size)) return too_long(result, len, size - 1);
  std::memcpy(workbuf, result, len + 1);
  return workbuf;
}

// Memory information: the stack size of the calling thread. The main
// thread's is the soft stack limit (0 when unlimited), another thread's
// that of its attributes; -1 when unknown.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include "dlutstr.h"
extern "C" ssize_t dl_stack_size(void) {
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0) return -1;
    return rl.rlim_cur == RLIM_INFINITY ? 0 : static_cast<ssize_t>(rl.rlim_cur);
  }
  pthread_attr_t attr;
  size_t stack = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return -1;
  int rc = pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  return rc == 0 ? static_cast<ssize_t>(stack) : -1;
}

// File names (default environment file): the option words NORMALPATH and
// REALPATH resolve the name with the C library's realpath; TRANSLATE refuses
// a name holding a brace reference, which is not expanded yet; any other
// word is refused as not supported.
#include <strings.h>
extern "C" int dl_file_name(char* name, int size, const char* option_list, int debug,
                            dl_status_t* status, ...) {
  status->clear();
  if (!name) return DL_NULL_ARG(status, "name");
  if (!option_list) return DL_NULL_ARG(status, "option_list");
  bool resolve = false;
  char words[256];
  dl_strncpy(words, option_list, sizeof words);
  char* save = nullptr;
  for (char* w = strtok_r(words, " \t\n,", &save); w; w = strtok_r(nullptr, " \t\n,", &save)) {
    if (!strcasecmp(w, "NORMALPATH") || !strcasecmp(w, "REALPATH")) {
      resolve = true;
    } else if (!strcasecmp(w, "TRANSLATE")) {
      if (std::strchr(name, '{')) {
        DL_FAIL(status, DL_NOT_SUPPORTED);
        dl_status_file_args(status, name);
        dl_status_text(status->native_error, "references in file names are not expanded yet");
        return status->error;
      }
    } else {
      DL_FAIL(status, DL_NOT_SUPPORTED);
      dl_status_text(status->buffer, w);
      dl_status_text(status->native_error, "file name option not available yet");
      return status->error;
    }
  }
  if (!resolve) return 0;
  char real[PATH_MAX];
  if (!realpath(name, real)) {
    DL_SYSERR(status, errno);
    dl_status_file_args(status, name);
    return status->error;
  }
  size_t len = std::strlen(real);
  if (size <= 0 || len + 1 > static_cast<size_t>(size)) {
    DL_SYSERR(status, ENAMETOOLONG);
    dl_status_file_args(status, real);
    status->data[0] = static_cast<int>(len);
    status->data[1] = size - 1;
    return status->error;
  }
  std::memcpy(name, real, len + 1);
  return 0;
}
