// Temporary stand-ins for routines that later work builds: each does what is
// right with its feature off (no tracing, untracked memory) and is removed
// when the real routine lands.

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlmem.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutil.h"

// Memory handles: untracked allocation through the system allocator.
namespace {
thread_local int Dl_mem_error = 0;
void* note(void* p) {
  Dl_mem_error = p ? 0 : DL_NO_MEMORY;
  return p;
}
}  // namespace

extern "C" void* dl_mem_imalloc(int, size_t size, int, const char*, int) {
  return note(std::malloc(size ? size : 1));
}
extern "C" void* dl_mem_icalloc(int, size_t num, size_t size, int, const char*, int) {
  return note(std::calloc(num ? num : 1, size ? size : 1));
}
extern "C" void* dl_mem_irealloc(int, void* ptr, size_t size, int, const char*, int) {
  return note(std::realloc(ptr, size ? size : 1));
}
extern "C" void dl_mem_ifree(int, void* ptr, const char*, int) { std::free(ptr); }
extern "C" char* dl_mem_istrdup(int, const char* ptr, const char*, int) {
  if (!ptr) return nullptr;
  return static_cast<char*>(note(strdup(ptr)));
}
extern "C" int dl_mem_error(void) { return Dl_mem_error; }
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

// Formatting: the C library's formatter until the system's own engine lands.
extern "C" int dl_vsnprintf(char* s, size_t size, const char* format, va_list args) {
  if (size) s[0] = s[size - 1] = '\0';
  return std::vsnprintf(s, size, format, args);
}
extern "C" int dl_snprintf(char* s, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dl_vsnprintf(s, size, format, ap);
  va_end(ap);
  return n;
}

// Tracing: off.
extern "C" int dl_trace_vmsg(const char*, va_list) { return 0; }
extern "C" int dl_trace_msg(const char*, ...) { return 0; }

// Process helpers and host name.
extern "C" int dl_getpid(void) { return static_cast<int>(getpid()); }
extern "C" int dl_gettid(void) { return dl_thread_gettid(); }
extern "C" char* dl_hostname(void) {
  static char name[65];
  static dl::Mtx* mtx = new dl::Mtx;
  static bool done = false;
  dl::MtxGuard g(*mtx);
  if (!done) {
    struct utsname u;
    if (uname(&u) == 0) std::snprintf(name, sizeof name, "%s", u.nodename);
    done = true;
  }
  return name;
}

// Message catalogue: no texts until the catalogue reader lands.
#include "dlmsg.h"
extern "C" char* dl_get_msg(int error, int size, char* buffer, const ktstatus*) {
  if (!buffer || size < 1) return buffer;
  std::snprintf(buffer, size, "The message %d was not found in the Vorqual error message files.",
                error);
  return buffer;
}
