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

// XML support: a content sniff until the XML subsystem lands. A file is
// taken as XML when, after an optional byte-order mark and white space, it
// begins with '<' and then '?', '!' or a name character.
#include <fcntl.h>
#include <sys/stat.h>
extern "C" bool dl_xml_file_is_xml(const char* name) {
  if (!name) return false;
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  unsigned char head[512];
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do n = read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
  }
  close(fd);
  if (n <= 0) return false;
  ssize_t i = 0;
  if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < n && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  if (i + 1 >= n || head[i] != '<') return false;
  unsigned char c = head[i + 1];
  return c == '?' || c == '!' || c == '_' || c == ':' || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c >= 0x80;
}
