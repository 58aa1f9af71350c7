// Replacing a file through a complete new copy beside it.

#include "dlfilerepl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dlfile.h"
#include "dlsprint.h"

namespace {

int fail(dl_status_t* st, int err, const std::string& name, const char* routine, int line) {
  return dl_file_syserr(st, err, name.c_str(), __FILE__, routine, line);
}

// Syncs the folder of `name` so that the rename is durable; best effort.
void sync_dir(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  fsync(d);
  ::close(d);
}

}  // namespace

int dl_file_replace_begin(dl_file_replace* r, const char* original, const char* suffix,
                          const char* routine, dl_status_t* st) {
  r->original = original;
  r->copy.clear();
  r->fd = -1;
  struct stat sb;
  if (dl_stat(original, &sb)) return fail(st, errno, r->original, routine, __LINE__);
  char name[4096];
  int pid = static_cast<int>(getpid());
  for (int i = 0; i < 100; ++i) {
    if (i == 0)
      dl_snprintf(name, sizeof name, "%s.%d.flip%s", original, pid, suffix);
    else
      dl_snprintf(name, sizeof name, "%s.%d.%d.flip%s", original, pid, i, suffix);
    r->fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (r->fd >= 0 || errno != EEXIST) break;
  }
  if (r->fd < 0) return fail(st, errno, name, routine, __LINE__);
  r->copy = name;
  // The mode of the original, whatever the umask.
  if (fchmod(r->fd, sb.st_mode & 07777) != 0) {
    int err = errno;
    ::close(r->fd);
    r->fd = -1;
    ::unlink(name);
    r->copy.clear();
    return fail(st, err, name, routine, __LINE__);
  }
  return 0;
}

int dl_file_replace_end(dl_file_replace* r, const char* routine, dl_status_t* st) {
  if (r->fd < 0) return st->error;
  if (!st->error && fsync(r->fd) != 0) fail(st, errno, r->copy, routine, __LINE__);
  if (::close(r->fd) != 0 && !st->error) fail(st, errno, r->copy, routine, __LINE__);
  r->fd = -1;
  if (!st->error && ::rename(r->copy.c_str(), r->original.c_str()) != 0)
    fail(st, errno, r->original, routine, __LINE__);
  if (st->error)
    ::unlink(r->copy.c_str());
  else
    sync_dir(r->original);
  return st->error;
}
