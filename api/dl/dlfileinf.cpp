// File and volume information, file ids, existence tests and file times.

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dltrace.h"
#include "dlutstr.h"

namespace {

constexpr int kNameMax = 255;

dl_timestamp_t stamp(const struct timespec& ts) {
  dl_timestamp_t t;
  t.sec = ts.tv_sec;
  t.usec = static_cast<int>(ts.tv_nsec / 1000);
  return t;
}

int stream_fd(const char* name) {
  switch (dl_file_tty(name)) {
    case 1: return STDIN_FILENO;
    case 2: return STDOUT_FILENO;
    case 3: return STDERR_FILENO;
    default: return -1;
  }
}

int read_owner(uid_t uid, char* owner, size_t owner_size, const char* name, dl_status_t* status) {
  owner[0] = '\0';
  long want = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = want > 0 ? static_cast<size_t>(want) : 16384;
  char* buf = static_cast<char*>(dl_mem_imalloc(2, size, 0, __FILE__, __LINE__));
  if (!buf) {
    int err = errno;
    DL_NOMEM(status, "pbuf", size);
    status->info = err;
    dl_error_msg_r(err, status->native_error, sizeof status->native_error);
    return status->error;
  }
  struct passwd pw;
  struct passwd* found = nullptr;
  int rc = getpwuid_r(uid, &pw, buf, size, &found);
  if (rc) {
    DL_FILE_SYSERR(status, rc, name);
  } else if (!found) {
    DL_FAIL(status, DL_FILE_NO_OWNER);
    dl_status_file_args(status, name);
  } else {
    std::snprintf(owner, owner_size, "%s", pw.pw_name);
  }
  dl_mem_ifree(2, buf, __FILE__, __LINE__);
  return status->error;
}

char* yes_no(bool b) { return const_cast<char*>(b ? "yes" : "no"); }

void trace_finfo(const char* r, const dl_finfo_t* fi) {
  char id[40], mode[10], t[DL_TIME_FMT_SIZE], bytes[DL_FMT_ABBR_SIZE];
  dl_trace_msg("   %s: original_name:    %s", r, fi->original_name);
  dl_trace_msg("   %s: translated_name:  %s", r, fi->translated_name);
  dl_trace_msg("   %s: realpath:         %s", r, fi->realpath);
  dl_trace_msg("   %s: hardpath:         %s", r, fi->hardpath);
  dl_trace_msg("   %s: linkpath:         %s", r, fi->linkpath);
  dl_trace_msg("   %s: owner:            %s", r, fi->owner);
  dl_trace_msg("   %s: file id:          %s", r, dl_fmt_file_id(&fi->file_id, id));
  dl_trace_msg("   %s: type:             %s", r, dl_file_type_name(fi->type));
  dl_trace_msg("   %s: path type:        %s", r, dl_file_path_type_name(fi->path_type));
  dl_trace_msg("   %s: symlink:          %s", r, yes_no(fi->symlink));
  dl_trace_msg("   %s: mode:             %s(%04o)", r, dl_file_mode_string(fi->mode, mode),
               fi->mode);
  dl_trace_msg("   %s: read access:      %s", r, yes_no(fi->read_access));
  dl_trace_msg("   %s: write access:     %s", r, yes_no(fi->write_access));
  dl_trace_msg("   %s: created:          %s", r, dl_fmt_timestamp(&fi->created, t));
  dl_trace_msg("   %s: modified:         %s", r, dl_fmt_timestamp(&fi->modified, t));
  dl_trace_msg("   %s: accessed:         %s", r, dl_fmt_timestamp(&fi->accessed, t));
  dl_trace_msg("   %s: eof:              %s bytes", r, dl_fmt_bytes_r(fi->eof, '*', 1, bytes));
}

int type_code(mode_t m) {
  if (S_ISDIR(m)) return DL_FILE_TYPE_DIR;
  if (S_ISFIFO(m) || S_ISCHR(m)) return DL_FILE_TYPE_DEV;
  if (S_ISLNK(m)) return DL_FILE_TYPE_SYMLINK;
  return DL_FILE_TYPE_FILE;
}

// Exit line of the information routines: "<-%c%s: [name] [] [debug] [] returned ...".
void trace_exit_name(int group, const char* r, const char* name, int debug, dl_status_t* st) {
  if (!dl_file_exit_traced(group, st->error != 0)) return;
  char tail[300] = "";
  if (st->error) std::snprintf(tail, sizeof tail, "(%d %s)", st->info, st->native_error);
  dl_trace_msg("<-%c%s: [%s] [] [%d] [] returned %d %s", st->error ? '*' : ' ', r, name, debug,
               st->error, tail);
}

}  // namespace

int dl_file_unix_stat(int fd, const char* name, struct stat* sbuf, bool link,
                      dl_file_timestamps_t* times, dl_file_id_t* fid, unsigned short* access,
                      char* linkpath, size_t linkpath_size, char* owner, size_t owner_size,
                      const char* routine, int debug, dl_status_t* status) {
  status->clear();
  struct stat local;
  struct stat* sb = sbuf ? sbuf : &local;
  bool trace = dl_file_dbg(DL_FDBG_FINFO, debug);
  int tty = 0;
  if (fd < 0 && name) {
    tty = dl_file_tty(name);
    if (tty) fd = stream_fd(name);
  }
  int rc;
  const char* call;
  if (fd >= 0) {
    rc = fstat(fd, sb);
    call = "fstat64";
  } else {
    rc = link ? lstat(name, sb) : stat(name, sb);
    call = link ? "lstat64" : "stat64";
  }
  if (rc) {
    int err = errno;
    if (trace)
      dl_trace_msg("   %s: %s against %s failed: %s", routine, call, name ? name : "",
                   std::strerror(err));
    return DL_FILE_SYSERR(status, err, name);
  }
  if (tty == 1) sb->st_mode &= ~0222;
  if (tty == 2 || tty == 3) sb->st_mode &= ~0444;
  if (times) {
    times->created = stamp(sb->st_ctim);
    times->modified = stamp(sb->st_mtim);
    times->accessed = stamp(sb->st_atim);
  }
  if (fid) {
    fid->st_dev = sb->st_dev;
    fid->st_ino = sb->st_ino;
  }
  if (access) {
    if (name && !tty && !S_ISFIFO(sb->st_mode) && !S_ISCHR(sb->st_mode)) {
      int flags = AT_EACCESS | (link ? AT_SYMLINK_NOFOLLOW : 0);
      *access = (faccessat(AT_FDCWD, name, R_OK, flags) == 0 ? 0400 : 0) |
                (faccessat(AT_FDCWD, name, W_OK, flags) == 0 ? 0200 : 0);
    } else {
      *access = static_cast<unsigned short>(sb->st_mode & 0600);
    }
  }
  if (linkpath) {
    if (linkpath_size) linkpath[0] = '\0';
    if (S_ISLNK(sb->st_mode) && name) {
      char text[256];
      ssize_t n = readlink(name, text, kNameMax);
      bool ltrace = dl_file_dbg(DL_FDBG_LINK, debug);
      if (n < 0) {
        int err = errno;
        if (ltrace) dl_trace_msg("   %s: readlink against %s: %s", routine, name, std::strerror(err));
        return DL_FILE_SYSERR(status, err, name);
      }
      text[n] = '\0';
      if (ltrace) dl_trace_msg("   %s: readlink against %s: %s", routine, name, text);
      if (static_cast<size_t>(n) + 1 > linkpath_size) {
        DL_FILE_TOO_LONG(status, text, static_cast<size_t>(n),
                         static_cast<int>(linkpath_size) - 1);
        return status->error;
      }
      std::memcpy(linkpath, text, n + 1);
    }
  }
  if (owner && owner_size && read_owner(sb->st_uid, owner, owner_size, name, status))
    return status->error;
  return 0;
}

int dl_ifinfo(dl_file_t* f, const char* name, bool link, dl_finfo_t* fi, const char* routine,
              int debug, dl_status_t* status) {
  status->clear();
  std::memset(fi, 0, sizeof *fi);
  const char* given = f ? f->original_filename : name;
  size_t len = std::strlen(given);
  if (len > kNameMax) return DL_FILE_TOO_LONG(status, given, len, kNameMax);
  std::memcpy(fi->original_name, given, len + 1);
  std::memcpy(fi->translated_name, given, len + 1);
  if (dl_translate_filename(fi->translated_name, sizeof fi->translated_name, 0, 0, debug, status))
    return status->error;
  fi->path_type = dl_file_path_type(fi->translated_name);
  if (!dl_realpath(fi->translated_name, fi->realpath, sizeof fi->realpath, debug, status) ||
      !dl_hardpath(fi->realpath, fi->hardpath, sizeof fi->hardpath, debug, status))
    return status->error;
  struct stat sb;
  dl_file_timestamps_t t;
  unsigned short acc = 0;
  if (f) {
    if (f->empty) return 0;
    if (dl_file_unix_stat(f->fd, fi->realpath, &sb, false, &t, &fi->file_id, &acc, fi->linkpath,
                          sizeof fi->linkpath, fi->owner, sizeof fi->owner, routine, debug,
                          status))
      return status->error;
    int mode = f->oflag & O_ACCMODE;
    if (mode == O_WRONLY) acc &= ~0400;
    if (mode == O_RDONLY) acc &= ~0200;
  } else {
    if (dl_file_unix_stat(-1, fi->realpath, &sb, true, &t, &fi->file_id, &acc, fi->linkpath,
                          sizeof fi->linkpath, fi->owner, sizeof fi->owner, routine, debug,
                          status))
      return status->error;
    if (S_ISLNK(sb.st_mode)) {
      fi->symlink = true;
      if (!link) {
        fi->linkpath[0] = '\0';
        if (dl_file_unix_stat(-1, fi->hardpath, &sb, false, &t, &fi->file_id, &acc, nullptr, 0,
                              fi->owner, sizeof fi->owner, routine, debug, status))
          return status->error;
      }
    }
  }
  fi->type = type_code(sb.st_mode);
  fi->mode = sb.st_mode & 07777;
  fi->created = t.created;
  fi->modified = t.modified;
  fi->accessed = t.accessed;
  fi->eof = sb.st_size;
  fi->read_access = (acc & 0400) != 0;
  fi->write_access = (acc & 0200) != 0;
  if (dl_file_dbg(DL_FDBG_FINFO, debug)) trace_finfo(routine, fi);
  return 0;
}

namespace {

int finfo_by_name(const char* name, dl_finfo_t* fi, bool link, const char* r, int debug,
                  dl_status_t* status) {
  status->clear();
  if (!name || !fi) return DL_NULL_ARG(status, name ? "finfo" : "name");
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_FINFO)) dl_trace_msg("-> %s: [%s] [] [%d] []", r, name, debug);
  dl_ifinfo(nullptr, name, link, fi, r, debug, status);
  trace_exit_name(DL_FDBG_FINFO, r, name, debug, status);
  return status->error;
}

// Folds one member's record into the record of a file set.
void combine(dl_finfo_t* all, const dl_finfo_t& m, bool first, bool* names_full) {
  char* fields[] = {all->original_name, all->translated_name, all->realpath, all->hardpath,
                    all->linkpath};
  const char* parts[] = {m.original_name, m.translated_name, m.realpath, m.hardpath, m.linkpath};
  for (int i = 0; i < 5; ++i) {
    if (names_full[i]) continue;
    size_t have = std::strlen(fields[i]);
    size_t add = std::strlen(parts[i]) + (first ? 0 : 1);
    if (have + add > kNameMax) {
      names_full[i] = true;
      fields[i][0] = '\0';
      continue;
    }
    std::sprintf(fields[i] + have, "%s%s", first ? "" : ",", parts[i]);
  }
  if (first) {
    std::memcpy(all->owner, m.owner, sizeof all->owner);
    all->type = m.type;
    all->path_type = m.path_type;
    all->file_id = m.file_id;
  } else {
    if (std::strcmp(all->owner, m.owner)) all->owner[0] = '\0';
    if (all->type != m.type) all->type = 0;
    if (all->path_type != m.path_type) all->path_type = 0;
  }
  all->symlink = all->symlink && m.symlink;
  all->read_access = all->read_access && m.read_access;
  all->write_access = all->write_access && m.write_access;
  all->mode &= m.mode;
  if (dl_diff_timestamp(&m.created, &all->created) < 0) all->created = m.created;
  if (dl_diff_timestamp(&m.modified, &all->modified) > 0) all->modified = m.modified;
  if (dl_diff_timestamp(&m.accessed, &all->accessed) > 0) all->accessed = m.accessed;
  all->eof += m.eof;
}

}  // namespace

extern "C" int dl_finfo(const char* name, dl_finfo_t* fi, int debug, dl_status_t* status) {
  return finfo_by_name(name, fi, false, "dl_finfo", debug, status);
}

extern "C" int dl_lfinfo(const char* name, dl_finfo_t* fi, int debug, dl_status_t* status) {
  return finfo_by_name(name, fi, true, "dl_lfinfo", debug, status);
}

extern "C" int dl_ffinfo(int handle, dl_finfo_t* fi, int debug, dl_status_t* status) {
  static const char r[] = "dl_ffinfo";
  status->clear();
  if (!fi) return DL_NULL_ARG(status, "finfo");
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_FINFO)) dl_trace_msg("-> %s: [%d] [] [%d] []", r, handle, debug);
  dl_file_t* f = nullptr;
  if (!dl_file_get_handle(handle, &f, r, status)) {
    if (!f->multi) {
      dl_ifinfo(f, nullptr, false, fi, r, debug, status);
    } else {
      std::memset(fi, 0, sizeof *fi);
      fi->type = fi->path_type = -1;
      fi->symlink = fi->read_access = fi->write_access = true;
      fi->mode = 07777;
      fi->created.sec = INT64_MAX;
      fi->created.usec = 2147483647;
      fi->modified.sec = fi->accessed.sec = INT64_MIN;
      bool full[5] = {false, false, false, false, false};
      for (int i = 0; i < f->num_files; ++i) {
        dl_finfo_t m;
        if (dl_ifinfo(f->multi[i], nullptr, true, &m, r, debug, status)) break;
        combine(fi, m, i == 0, full);
      }
      if (!status->error && dl_file_dbg(DL_FDBG_FINFO, debug)) trace_finfo(r, fi);
    }
  }
  if (dl_file_exit_traced(DL_FDBG_FINFO, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%d] [] [%d] [] returned %d %s", status->error ? '*' : ' ', r, handle,
                 debug, status->error, tail);
  }
  return status->error;
}

// ----------------------------------------------- status calls with errno

namespace {
int errno_stat(int fd, const char* path, struct stat* sb, bool link, const char* r) {
  dl::Status st;
  if (!sb || (fd < 0 && !path)) {
    errno = EFAULT;
    return -1;
  }
  int debug = Dl_file_debug[DL_FDBG_FINFO].debug.load() ? 1 : 0;
  if (dl_file_unix_stat(fd, path, sb, link, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, r,
                        debug, &st)) {
    errno = st.info;
    return -1;
  }
  return 0;
}
}  // namespace

extern "C" int dl_stat(const char* path, struct stat* sb) {
  return errno_stat(-1, path, sb, false, "dl_stat");
}
extern "C" int dl_lstat(const char* path, struct stat* sb) {
  return errno_stat(-1, path, sb, true, "dl_lstat");
}
extern "C" int dl_fstat(int fd, struct stat* sb) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  return errno_stat(fd, nullptr, sb, false, "dl_fstat");
}

// ------------------------------------------------------------- file ids

extern "C" int dl_get_file_id(const char* filename, bool link, dl_file_id_t* fid, int debug,
                              dl_status_t* status) {
  static const char r[] = "dl_get_file_id";
  status->clear();
  if (!filename || !fid) return DL_NULL_ARG(status, filename ? "fid" : "filename");
  if (dl_file_init(debug, status)) return status->error;
  dl_file_unix_stat(-1, filename, nullptr, link, nullptr, fid, nullptr, nullptr, 0, nullptr, 0, r,
                    debug, status);
  if (dl_file_dbg(DL_FDBG_FINFO, debug)) {
    char text[300];
    if (status->error)
      std::snprintf(text, sizeof text, "returned (%d %s)", status->info, status->native_error);
    else
      dl_fmt_file_id(fid, text);
    dl_trace_msg("  %c%s: obtaining file id for %s: %s", status->error ? '*' : ' ', r, filename,
                 text);
  }
  return status->error;
}

extern "C" int dl_same_file_id(const dl_file_id_t* a, const dl_file_id_t* b) {
  if (!a || !b) return -1;
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino ? 1 : 0;
}

extern "C" char* dl_fmt_file_id(const dl_file_id_t* fid, char* buffer) {
  std::sprintf(buffer, "0x%16.16lx:%ld", static_cast<unsigned long>(fid->st_dev),
               static_cast<long>(fid->st_ino));
  return buffer;
}

namespace {
int same(const char* a, const char* b, bool link) {
  if (!a || !b) return -1;
  dl_file_id_t ia, ib;
  dl::Status st;
  if (dl_get_file_id(a, link, &ia, 0, &st) || dl_get_file_id(b, link, &ib, 0, &st)) return -1;
  return dl_same_file_id(&ia, &ib);
}
}  // namespace

extern "C" int dl_same_file(const char* a, const char* b) { return same(a, b, false); }
extern "C" int dl_lsame_file(const char* a, const char* b) { return same(a, b, true); }

// ------------------------------------------------------ existence, times

namespace {
// Length check and translation shared by dl_access and dl_utimes.
int translate_arg(const char* name, char* out, int group, const char* r, int debug,
                  dl_status_t* status) {
  size_t len = std::strlen(name);
  if (len > kNameMax) return DL_FILE_TOO_LONG(status, name, len, kNameMax);
  std::memcpy(out, name, len + 1);
  if (dl_translate_filename(out, 256, 0, 0, debug, status)) {
    if (dl_file_dbg(group, debug))
      dl_trace_msg("   %s: failed to translate filename name %s: %d %s", r, name, status->info,
                   status->native_error);
    out[0] = '\0';
  }
  return status->error;
}
}  // namespace

extern "C" int dl_access(const char* name, int debug, dl_status_t* status) {
  static const char r[] = "dl_access";
  status->clear();
  if (!name) return DL_NULL_ARG(status, "name");
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_FINFO)) dl_trace_msg("-> %s: [%s] [%d] []", r, name, debug);
  char work[256] = "";
  if (!translate_arg(name, work, DL_FDBG_FINFO, r, debug, status)) {
    int rc = access(work, F_OK);
    int err = errno;
    if (dl_file_dbg(DL_FDBG_FINFO, debug))
      dl_trace_msg("   %s: access with F_OK against %s: %s", r, work,
                   rc ? std::strerror(err) : "successful");
    if (rc) DL_FILE_SYSERR(status, err, work);
  }
  if (dl_file_exit_traced(DL_FDBG_FINFO, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%s] [%d] [] returned %d %s", status->error ? '*' : ' ', r,
                 work[0] ? work : name, debug, status->error, tail);
  }
  return status->error;
}

extern "C" int dl_utimes(const char* name, const dl_timestamp_t* times, int debug,
                         dl_status_t* status) {
  static const char r[] = "dl_utimes";
  status->clear();
  if (!name) return DL_NULL_ARG(status, "name");
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_CHMOD)) dl_trace_msg("-> %s: [%s] [] [%d] []", r, name, debug);
  char work[256] = "";
  if (!translate_arg(name, work, DL_FDBG_CHMOD, r, debug, status)) {
    struct timeval tv[2];
    if (times) {
      dl_timeval_timestamp(&tv[0], const_cast<dl_timestamp_t*>(&times[0]), DL_TIME_CONVERT_TO);
      dl_timeval_timestamp(&tv[1], const_cast<dl_timestamp_t*>(&times[1]), DL_TIME_CONVERT_TO);
    }
    int rc = utimes(work, times ? tv : nullptr);
    int err = errno;
    if (dl_file_dbg(DL_FDBG_CHMOD, debug))
      dl_trace_msg("   %s: utimes against %s: %s", r, work, rc ? std::strerror(err) : "successful");
    if (rc) DL_FILE_SYSERR(status, err, work);
  }
  trace_exit_name(DL_FDBG_CHMOD, r, work[0] ? work : name, debug, status);
  return status->error;
}

// ----------------------------------------------------------- volumes

extern "C" int dl_vinfo(const char* name, const char* option_list, dl_vinfo_t* vi, int debug,
                        dl_status_t* status) {
  static const char r[] = "dl_vinfo";
  status->clear();
  if (!name || !vi) return DL_NULL_ARG(status, name ? "vinfo" : "name");
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_FINFO)) dl_trace_msg("-> %s: [%s] [] [%d] []", r, name, debug);
  std::memset(vi, 0, sizeof *vi);
  static const dl_options_t kTemplate[] = {{0, "SIZES", 0, 0, 0, nullptr, 0},
                                           {0, "ALL", 0, 0, 0, nullptr, 0}};
  dl_options_t rows[2];
  std::memcpy(rows, kTemplate, sizeof rows);
  char copy[257];
  char path[1024];
  bool trace = dl_file_dbg(DL_FDBG_FINFO, debug);
  if (DL_FILE_OPTIONS(option_list, copy, rows, 2, "option_list", status) >= 0 &&
      dl_hardpath(name, path, sizeof path, debug, status) &&
      dl_file_path_type(path) != DL_PATH_DEVICE) {
    const char* target = path;
    if (const dl_file_mount* m = dl_file_find_mount(*Dl_file_mounts, path)) {
      dl_status_text(vi->volume, m->dir);
      vi->type = m->volume_type;
      target = m->dir;
    }
    bool sizes = rows[0].state || rows[1].state;
    if (sizes) {
      struct statvfs sv;
      int rc = statvfs(target, &sv);
      int err = errno;
      if (trace)
        dl_trace_msg("   %s: %s against %s: %s", r, "statvfs64", target,
                     rc ? std::strerror(err) : "successful");
      if (rc) {
        DL_FILE_SYSERR(status, err, target);
      } else {
        vi->size = static_cast<int64_t>(sv.f_frsize) * static_cast<int64_t>(sv.f_blocks);
        vi->free = static_cast<int64_t>(sv.f_frsize) * static_cast<int64_t>(sv.f_bfree);
        vi->avail = static_cast<int64_t>(sv.f_frsize) * static_cast<int64_t>(sv.f_bavail);
      }
    }
    if (!status->error && trace) {
      char b[DL_FMT_ABBR_SIZE];
      dl_trace_msg("   %s: volume:           %s", r, vi->volume);
      dl_trace_msg("   %s: type:             %s", r, dl_file_volume_type_name(vi->type));
      if (sizes) {
        dl_trace_msg("   %s: size:             %s bytes", r, dl_fmt_bytes_r(vi->size, '*', 1, b));
        dl_trace_msg("   %s: free:             %s bytes", r, dl_fmt_bytes_r(vi->free, '*', 1, b));
        dl_trace_msg("   %s: avail:            %s bytes", r, dl_fmt_bytes_r(vi->avail, '*', 1, b));
      }
    }
  }
  trace_exit_name(DL_FDBG_FINFO, r, name, debug, status);
  return status->error;
}
