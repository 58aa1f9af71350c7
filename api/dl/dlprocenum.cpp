// The host's processes, read from the process file system.

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlerror.h"
#include "dlfile.h"
#include "dlproc.h"
#include "dlthread.h"

namespace {

enum { kStatLine = 256, kCmdline = 1024 };

int path_error(dl_status_t* status, int err, const char* path) {
  DL_SYSERR(status, err);
  if (status->error != DL_USER_INTERRUPT && status->error != DL_TIMEOUT)
    dl_status_file_args(status, path);
  return status->error;
}

// 1: the process has gone (skip it), 0: read or unreadable, else an error.
int read_ppid(dl_proc_info_t* p, dl_status_t* status) {
  char path[64], line[kStatLine];
  std::snprintf(path, sizeof path, "/proc/%d/stat", p->pid);
  FILE* f = dl_posix_fopen(path, "re");
  if (!f) {
    if (errno == ENOENT || errno == ESRCH) return 1;
    return errno == EACCES ? 0 : path_error(status, errno, path);
  }
  errno = 0;
  if (std::fgets(line, sizeof line, f)) {
    // The name field is in parentheses and may hold blanks: start after it.
    const char* rp = std::strrchr(line, ')');
    int ppid = 0;
    if (rp && std::sscanf(rp + 1, " %*s %d", &ppid) == 1) p->ppid = ppid;
  } else if (std::ferror(f) && errno != EACCES && errno != ESRCH) {
    int err = errno;
    std::fclose(f);
    return path_error(status, err, path);
  }
  std::fclose(f);
  return 0;
}

int read_exe(dl_proc_info_t* p, dl_status_t* status) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/exe", p->pid);
  if (dl_hardpath(path, p->filename, sizeof p->filename, 0, status)) return 0;
  int err = errno;
  // No permission, a kernel thread, a process that is ending or a path too
  // long for the record: no name, and the listing goes on.
  int info = status->info;
  bool no_name = status->error == DL_BUFFER_TOO_SMALL;
  for (int e : {EACCES, EPERM, ENOENT, ESRCH, ENAMETOOLONG})
    no_name = no_name || err == e || info == e;
  if (no_name) {
    status->clear();
    p->filename[0] = '\0';
    return 0;
  }
  return status->error ? status->error : path_error(status, err, path);
}

int read_cmdline(dl_proc_info_t* p, dl_status_t* status) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", p->pid);
  FILE* f = dl_posix_fopen(path, "re");
  if (!f) {
    if (errno == ENOENT || errno == ESRCH) return 1;
    return errno == EACCES ? 0 : path_error(status, errno, path);
  }
  errno = 0;
  size_t n = 0;
  int c;
  while (n < kCmdline && (c = std::getc(f)) != EOF) {
    p->commandline[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err && err != EACCES && err != ESRCH) return path_error(status, err, path);
  size_t last = n;
  while (last > 0 && p->commandline[last - 1] == '\0') --last;
  for (size_t i = 1; i < last; ++i)
    if (p->commandline[i] == '\0') p->commandline[i] = ' ';
  p->commandline[n < sizeof p->commandline ? n : sizeof p->commandline - 1] = '\0';
  return 0;
}

bool numeric(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

int dl_proc_enum(int num_processes, dl_proc_info_t* processes, dl_status_t* status) {
  status->clear();
  status->count = 0;
  if (num_processes < 0) num_processes = 0;
  if (num_processes > 0 && !processes) return DL_NULL_ARG(status, "processes");
  if (num_processes > 0)
    std::memset(processes, 0, sizeof(dl_proc_info_t) * static_cast<size_t>(num_processes));
  dl::MtxGuard guard(dl_proc_mutex());
  if (dl_proc_init(status)) return status->error;
  DIR* dir = opendir("/proc");
  if (!dir) return path_error(status, errno, "/proc");
  int j = 0;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (!e) {
      if (errno) path_error(status, errno, "/proc");
      break;
    }
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat sb;
      char path[300];
      std::snprintf(path, sizeof path, "/proc/%s", e->d_name);
      is_dir = dl_stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
    }
    // Only the numbered folders are processes: the others would be listed
    // with a pid of 0.
    if (!is_dir || !numeric(e->d_name)) continue;
    if (j >= num_processes) {
      ++j;
      continue;
    }
    dl_proc_info_t* p = &processes[j];
    std::memset(p, 0, sizeof *p);
    p->pid = std::atoi(e->d_name);
    int rc = read_ppid(p, status);
    if (rc == 0) rc = read_exe(p, status);
    if (rc == 0) rc = read_cmdline(p, status);
    if (status->error) break;
    if (rc == 1) {
      std::memset(p, 0, sizeof *p);
      continue;
    }
    ++j;
  }
  closedir(dir);
  if (status->error) return status->error;
  status->count = static_cast<uint64_t>(j);
  if (num_processes < j) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = j;
    status->count = static_cast<uint64_t>(j);
  }
  return status->error;
}
