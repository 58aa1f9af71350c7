// Copying files and trees (in the kernel where it can, else block by block)
// and renaming, with a copy and removal across file systems.

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dlfile.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dltrace.h"

int dl_file_tree_entries(const char* dir, char*** names, int debug, dl_status_t* status) {
  *names = nullptr;
  if (!dl_scandir(dir, "ESCAPE NODOTS", names, debug, status)) return 0;
  if (*names) dl_scandir_free(*names);
  *names = nullptr;
  return status->error;
}

namespace {

constexpr int kNameMax = 255;
constexpr int kFallbackBlock = 65535;  // block of the fallback without RECSIZE
constexpr size_t kCopyBuffer = 65536;  // buffer of the fallback and link texts

void exit_line(int group, const char* r, const char* a, const char* b, const char* list,
               int debug, dl_status_t* st) {
  if (!dl_file_exit_traced(group, st->error != 0)) return;
  char tail[300] = "";
  if (st->error) std::snprintf(tail, sizeof tail, "(%d %s)", st->info, st->native_error);
  dl_trace_msg("<-%c%s: [%s] [%s] [%s] [%d] [] returned %d %s", st->error ? '*' : ' ', r, a, b,
               list, debug, st->error, tail);
}

const char* access_word(bool excl, bool shared) {
  return excl ? " EXCLUSIVE" : shared ? " SHARED" : "";
}

// Drops a leading blank of a built option list.
const char* words(const char* s) { return *s == ' ' ? s + 1 : s; }

// The two names of a copy or rename: both lengths are checked before
// either is resolved (into `out1`, `out2`: 256 bytes each). Failures name
// the public routine `r`.
int resolve_pair(const char* r, const char* name1, char* out1, const char* name2, char* out2,
                 bool hard, bool trace, int debug, dl_status_t* status) {
  size_t len1 = std::strlen(name1), len2 = std::strlen(name2);
  if (len1 > kNameMax)
    return dl_file_too_long(status, name1, len1, kNameMax, __FILE__, r, __LINE__);
  if (len2 > kNameMax)
    return dl_file_too_long(status, name2, len2, kNameMax, __FILE__, r, __LINE__);
  if (dl_file_resolve_arg(name1, out1, hard, "file", r, trace, debug, status))
    return status->error;
  return dl_file_resolve_arg(name2, out2, hard, "file", r, trace, debug, status);
}

// ------------------------------------------------------------- copying

enum CpRow { CP_HARDPATH, CP_REALPATH, CP_SYMBOLIC, CP_DELETE, CP_TRUNCATE, CP_APPEND,
             CP_EXCLUSIVE, CP_SHARED, CP_READ_ONLY, CP_IF_EXISTS, CP_RECURSE, CP_DELETE_ON_EXIT,
             CP_PUBLIC, CP_PRIVATE, kCpRows };
const dl_options_t kCpTemplate[kCpRows] = {
    {1, "HARDPATH", 0, 0, 0, nullptr, 0},       {1, "REALPATH", 0, 0, 0, nullptr, 0},
    {1, "SYMBOLIC", 0, 0, 0, nullptr, 0},       {2, "DELETE", 0, 0, 0, nullptr, 0},
    {2, "TRUNCATE", 0, 0, 0, nullptr, 0},       {2, "APPEND", 0, 0, 0, nullptr, 0},
    {3, "EXCLUSIVE", 0, 0, 0, nullptr, 0},      {3, "SHARED", 0, 0, 0, nullptr, 0},
    {0, "READ_ONLY", 0, 0, 0, nullptr, 0},      {0, "IF_EXISTS", 0, 0, 0, nullptr, 0},
    {0, "RECURSE", 0, 0, 0, nullptr, 0},        {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
    {3, "PUBLIC", 0, 0, 0, nullptr, 0},         {3, "PRIVATE", 0, 0, 0, nullptr, 0},
};

struct CopyArgs {
  const char* source;       // as passed
  const char* destination;  // as passed
  const char* list;
  char src[256];
  char dst[256];
  const dl_options_t* rows;
  int debug;
  bool trace;
};

bool on(const CopyArgs& a, int row) { return a.rows[row].state != 0; }

// Copies a directory tree. Entries are examined without following links:
// a link inside the tree is copied as a link, never entered.
int copy_tree(const char* r, const CopyArgs& a, dl_status_t* status) {
  struct stat sb;
  dl::Status st;
  if (dl_file_lstat(a.dst, &sb, true, r, a.debug, &st) || !S_ISDIR(sb.st_mode)) {
    char opts[80];
    dl_file_pass_words(opts, sizeof opts, "RECURSE", on(a, CP_EXCLUSIVE), on(a, CP_SHARED),
                       on(a, CP_DELETE), on(a, CP_READ_ONLY));
    if (dl_mkdir(a.dst, opts, a.debug, status)) return status->error;
  }
  char** names = nullptr;
  if (dl_file_tree_entries(a.src, &names, a.debug, status)) return status->error;
  char link_opts[300];
  std::snprintf(link_opts, sizeof link_opts, "%s", a.list);
  dl_delete_option(link_opts, "HARDPATH");
  dl_delete_option(link_opts, "REALPATH");
  if (!on(a, CP_SYMBOLIC))
    std::strncat(link_opts, " SYMBOLIC", sizeof link_opts - std::strlen(link_opts) - 1);
  for (int i = 0; names[i]; ++i) {
    const char* slash = std::strrchr(names[i], '/');
    const char* comp = slash ? slash + 1 : names[i];
    char from[512], to[512];
    std::snprintf(from, sizeof from, "%s/%s", a.src, comp);
    std::snprintf(to, sizeof to, "%s/%s", a.dst, comp);
    bool is_link = !dl_file_lstat(names[i], &sb, true, r, a.debug, &st) && S_ISLNK(sb.st_mode);
    if (dl_copy_file(from, to, is_link ? link_opts : a.list, a.debug, status)) break;
  }
  dl_scandir_free(names);
  return status->error;
}

// Moves the bytes in the kernel. Returns 1 to go on with the block
// fallback from *offset, 0 when done, -1 on failure.
int copy_kernel(const char* r, const CopyArgs& a, int in, int out, int64_t size, off_t* offset,
                dl_status_t* status) {
  while (*offset < size) {
    off_t before = *offset;
    size_t ask = static_cast<size_t>(size - before);
    ssize_t n = sendfile(out, in, offset, ask);
    int err = errno;
    if (a.trace) {
      char msg[128];
      dl_trace_msg("   %s: %s of %s to %s offset %ld for %zu bytes returned %zd: %s", r,
                   "sendfile64", a.src, a.dst, static_cast<long>(before), ask, n,
                   dl_file_posix_msg(n < 0, msg, sizeof msg));
    }
    if (n < 0) {
      if (err == EINTR) {
        if (dl_sys_poll_interrupt(0) == 0) continue;
        DL_FILE_SYSERR(status, EINTR, a.src);
        return -1;
      }
      return 1;
    }
    if (n == 0) {
      // The source ended before the size found at open: it was shortened
      // while being copied.
      DL_FILE_SYSERR(status, EIO, a.src);
      return -1;
    }
  }
  return 0;
}

int copy_blocks(const char* r, const CopyArgs& a, int hin, dl_file_t* fin, int hout,
                dl_file_t* fout, off_t offset, dl_status_t* status) {
  if (offset != 0) {
    off_t rc = lseek(fin->fd, offset, SEEK_SET);
    int err = errno;
    if (a.trace) {
      char msg[128];
      dl_trace_msg("   %s: lseek64 to %ld from %s against %s (%d): %s", r,
                   static_cast<long>(offset), "SEEK_SET", a.src, fin->fd,
                   dl_file_posix_msg(rc < 0, msg, sizeof msg));
    }
    if (rc < 0) return DL_FILE_SYSERR(status, err, a.src);
    fin->offset = offset;
    fout->offset = offset;
  }
  int block = fin->rec_size > 0 ? fin->rec_size : kFallbackBlock;
  std::vector<unsigned char> buf(static_cast<size_t>(block) > kCopyBuffer ? block : kCopyBuffer);
  for (;;) {
    int n = dl_read(hin, buf.data(), block, a.debug, status);
    if (n < 1) break;
    if (dl_write(hout, buf.data(), n, a.debug, status) < n) break;
  }
  return status->error;
}

int copy_data(const char* r, const CopyArgs& a, dl_status_t* status) {
  char opts[80];
  std::snprintf(opts, sizeof opts, "SEQUENTIAL%s",
                access_word(on(a, CP_EXCLUSIVE), on(a, CP_SHARED)));
  int hin = dl_iopen(a.src, O_RDONLY, opts, a.debug, status, __FILE__, __LINE__);
  if (hin < 0) return status->error;
  int oflag = O_WRONLY | O_CREAT |
              (on(a, CP_TRUNCATE) ? O_TRUNC : on(a, CP_APPEND) ? O_APPEND : O_EXCL);
  std::snprintf(opts, sizeof opts, "%s%s%s%s%s",
                access_word(on(a, CP_EXCLUSIVE), on(a, CP_SHARED)),
                on(a, CP_APPEND) ? " APPEND" : "", on(a, CP_DELETE) ? " DELETE" : "",
                on(a, CP_DELETE_ON_EXIT) ? " DELETE_ON_EXIT" : "",
                on(a, CP_PUBLIC) ? " PUBLIC" : on(a, CP_PRIVATE) ? " PRIVATE" : "");
  int hout = dl_iopen(a.dst, oflag, words(opts), a.debug, status, __FILE__, __LINE__);
  dl_file_t* fin = nullptr;
  dl_file_t* fout = nullptr;
  dl::Status st;
  if (hout > 0 && !dl_file_get_handle(hin, &fin, r, &st) &&
      !dl_file_get_handle(hout, &fout, r, &st) && fin->file_size > 0) {
    off_t offset = 0;
    // File sets and standard streams have no single descriptor to hand to
    // the kernel: they go block by block.
    bool plain = !fin->multi && !fout->multi && !fin->tty && !fout->tty && fin->fd > 0 &&
                 fout->fd > 0;
    int more = plain ? copy_kernel(r, a, fin->fd, fout->fd, fin->file_size, &offset, status) : 1;
    if (more > 0) copy_blocks(r, a, hin, fin, hout, fout, offset, status);
  }
  if (dl_iclose(hin, a.debug, &st, __FILE__, __LINE__) && !status->error) status->copy(&st);
  if (hout > 0 && dl_iclose(hout, a.debug, &st, __FILE__, __LINE__) && !status->error)
    status->copy(&st);
  return status->error;
}

int copy_steps(const char* r, CopyArgs& a, dl_status_t* status) {
  struct stat sb;
  bool have = false;
  if (on(a, CP_IF_EXISTS)) {
    if (dl_file_lstat(a.src, &sb, true, r, a.debug, status)) {
      if (status->error == DL_FILE_NOT_FOUND) status->clear();
      return status->error;
    }
    have = true;
  }
  if (on(a, CP_DELETE) ? !std::strcmp(a.src, a.dst) : dl_lsame_file(a.src, a.dst) == 1)
    return DL_FILE_FAIL_NAMED(status, EINVAL, a.destination, "files are the same", r);
  if (on(a, CP_RECURSE)) {
    dl::Status st;
    if (!have) have = dl_file_lstat(a.src, &sb, true, r, a.debug, &st) == 0;
    if (have && S_ISDIR(sb.st_mode)) return copy_tree(r, a, status);
  }
  if (on(a, CP_READ_ONLY)) {
    struct stat db;
    dl::Status st;
    if (!dl_file_lstat(a.dst, &db, true, r, a.debug, &st) && !S_ISLNK(db.st_mode) &&
        dl_chmod(a.dst, "WRITE", a.debug, status))
      return status->error;
  }
  if (on(a, CP_SYMBOLIC)) {
    if (!have && dl_file_lstat(a.src, &sb, true, r, a.debug, status)) return status->error;
    have = true;
    if (S_ISLNK(sb.st_mode)) {
      std::vector<char> text(kCopyBuffer);
      if (dl_readlink(a.src, text.data(), text.size() - 1, a.debug, status)) return status->error;
      char opts[80];
      dl_file_pass_words(opts, sizeof opts, "SYMBOLIC", on(a, CP_EXCLUSIVE), on(a, CP_SHARED),
                         on(a, CP_DELETE), on(a, CP_READ_ONLY));
      return dl_link(text.data(), a.dst, opts, a.debug, status);
    }
  }
  return copy_data(r, a, status);
}

// ------------------------------------------------------------ renaming

enum RnRow { RN_HARDPATH, RN_REALPATH, RN_EXCLUSIVE, RN_SHARED, RN_DELETE, RN_REPLACE,
             RN_READ_ONLY, RN_IF_EXISTS, RN_DELETE_ON_EXIT, kRnRows };
const dl_options_t kRnTemplate[kRnRows] = {
    {1, "HARDPATH", 0, 0, 0, nullptr, 0},  {1, "REALPATH", 0, 0, 0, nullptr, 0},
    {2, "EXCLUSIVE", 0, 0, 0, nullptr, 0}, {2, "SHARED", 0, 0, 0, nullptr, 0},
    {3, "DELETE", 0, 0, 0, nullptr, 0},    {3, "REPLACE", 0, 0, 0, nullptr, 0},
    {0, "READ_ONLY", 0, 0, 0, nullptr, 0}, {0, "IF_EXISTS", 0, 0, 0, nullptr, 0},
    {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
};

struct RenameArgs {
  const char* oldname;
  const char* newname;
  char from[256];
  char to[256];
  const dl_options_t* rows;
  int debug;
  bool trace;
};

bool on(const RenameArgs& a, int row) { return a.rows[row].state != 0; }

// Proves that no other handle of this process holds the file.
int exclusive_test(const char* name, int debug, dl_status_t* status) {
  int h = dl_iopen(name, O_RDONLY, "EXCLUSIVE", debug, status, __FILE__, __LINE__);
  if (h < 0) return status->error;
  return dl_iclose(h, debug, status, __FILE__, __LINE__);
}

// Moves a file to another file system: copy, then remove the old name.
int rename_across(const char* r, const RenameArgs& a, const struct stat* old_sb,
                  dl_status_t* status) {
  if (old_sb && S_ISDIR(old_sb->st_mode)) return DL_FILE_SYSERR(status, EXDEV, a.from);
  const char* access = access_word(on(a, RN_EXCLUSIVE), on(a, RN_SHARED));
  char opts[80];
  std::snprintf(opts, sizeof opts, "DELETE SYMBOLIC%s%s",
                on(a, RN_DELETE_ON_EXIT) ? " DELETE_ON_EXIT" : "", access);
  if (dl_copy_file(a.from, a.to, opts, a.debug, status)) {
    if (a.trace)
      dl_trace_msg("   %s: failed to copy %s to %s: %d %s", r, a.from, a.to, status->info,
                   status->native_error);
    if (status->error == DL_IS_DIRECTORY) DL_FILE_SYSERR(status, EXDEV, a.from);
    return status->error;
  }
  if (dl_remove(a.from, words(access), a.debug, status) && a.trace)
    dl_trace_msg("   %s: failed to remove %s: %d %s", r, a.from, status->info,
                 status->native_error);
  return status->error;
}

// The replaced file's permission bits and a new modification time.
int rename_restore(const char* r, const RenameArgs& a, mode_t mode, dl_status_t* status) {
  mode_t bits = mode & 07777;
  int rc = chmod(a.to, bits);
  int err = errno;
  if (a.trace) {
    char ms[10];
    dl_trace_msg("   %s: chmod against %s to %s(%04o): %s", r, a.to, dl_file_mode_string(bits, ms),
                 static_cast<unsigned>(bits), rc ? std::strerror(err) : "successful");
  }
  if (rc) return DL_FILE_SYSERR(status, err, a.to);
  rc = utimes(a.to, nullptr);
  err = errno;
  if (a.trace)
    dl_trace_msg("   %s: utime against %s: %s", r, a.to, rc ? std::strerror(err) : "successful");
  if (rc) return DL_FILE_SYSERR(status, err, a.to);
  return 0;
}

int rename_steps(const char* r, RenameArgs& a, dl_status_t* status) {
  struct stat old_sb, new_sb;
  bool have_old = false;
  if (on(a, RN_IF_EXISTS)) {
    if (dl_file_lstat(a.from, &old_sb, true, r, a.debug, status)) {
      if (status->error == DL_FILE_NOT_FOUND) status->clear();
      return status->error;
    }
    have_old = true;
  }
  bool replacing = on(a, RN_DELETE) || on(a, RN_REPLACE);
  if (replacing ? !std::strcmp(a.from, a.to) : dl_lsame_file(a.from, a.to) == 1)
    return DL_FILE_FAIL_NAMED(status, EINVAL, a.newname, "files are the same", r);
  bool new_exists = dl_file_lstat(a.to, &new_sb, true, r, a.debug, status) == 0;
  if (!new_exists) {
    if (status->error != DL_FILE_NOT_FOUND) return status->error;
    status->clear();
  } else if (!replacing) {
    DL_FILE_SYSERR(status, EEXIST, a.to);
    if (a.trace)
      dl_trace_msg("   %s: file %s exists: %d %s", r, a.to, status->info, status->native_error);
    return status->error;
  }
  if (!have_old) {
    dl::Status st;
    have_old = dl_file_lstat(a.from, &old_sb, true, r, a.debug, &st) == 0;
  }
  if (on(a, RN_REPLACE)) {
    if (have_old && S_ISDIR(old_sb.st_mode))
      return DL_FILE_FAIL_NAMED(status, EISDIR, a.oldname, "cannot REPLACE directories", r);
    if (new_exists && S_ISDIR(new_sb.st_mode))
      return DL_FILE_FAIL_NAMED(status, EISDIR, a.newname, "cannot REPLACE directories", r);
  }
  if (on(a, RN_EXCLUSIVE)) {
    auto plain = [](const struct stat& sb) { return !S_ISDIR(sb.st_mode) && !S_ISLNK(sb.st_mode); };
    if (new_exists && plain(new_sb) && exclusive_test(a.to, a.debug, status)) return status->error;
    if (have_old && plain(old_sb) && exclusive_test(a.from, a.debug, status)) return status->error;
  }
  if (on(a, RN_READ_ONLY) && new_exists && !S_ISLNK(new_sb.st_mode) &&
      dl_chmod(a.to, "WRITE", a.debug, status))
    return status->error;
  int rc = rename(a.from, a.to);
  int err = errno;
  if (a.trace)
    dl_trace_msg("   %s: rename of %s to %s: %s", r, a.from, a.to,
                 rc ? std::strerror(err) : "successful");
  if (rc && err != EXDEV) return DL_FILE_SYSERR(status, err, a.from);
  if (rc) {
    if (rename_across(r, a, have_old ? &old_sb : nullptr, status)) return status->error;
  } else if (on(a, RN_DELETE_ON_EXIT) &&
             dl_file_delete_on_exit(a.to, "", a.debug, status)) {
    return status->error;
  }
  if (on(a, RN_REPLACE) && new_exists) return rename_restore(r, a, new_sb.st_mode, status);
  return 0;
}

}  // namespace

extern "C" int dl_copy_file(const char* source, const char* destination, const char* option_list,
                            int debug, dl_status_t* status) {
  static const char r[] = "dl_copy_file";
  const char* list;
  if (dl_file_enter_pair(r, DL_FDBG_COPYFILE, source, "source", destination, "destination", option_list, &list, debug,
                         status))
    return status->error;
  dl_options_t rows[kCpRows];
  std::memcpy(rows, kCpTemplate, sizeof rows);
  char copy[257];
  CopyArgs a{};
  a.source = source;
  a.destination = destination;
  a.list = list;
  a.rows = rows;
  a.debug = debug;
  a.trace = dl_file_dbg(DL_FDBG_COPYFILE, debug);
  if (DL_FILE_OPTIONS(list, copy, rows, kCpRows, "option_list", status) >= 0 &&
      !resolve_pair(r, source, a.src, destination, a.dst, !on(a, CP_SYMBOLIC), a.trace, debug,
                    status))
    copy_steps(r, a, status);
  exit_line(DL_FDBG_COPYFILE, r, source, destination, list, debug, status);
  return status->error;
}

extern "C" int dl_rename(const char* oldname, const char* newname, const char* option_list,
                         int debug, dl_status_t* status) {
  static const char r[] = "dl_rename";
  const char* list;
  if (dl_file_enter_pair(r, DL_FDBG_RENAME, oldname, "oldname", newname, "newname", option_list, &list, debug,
                         status))
    return status->error;
  dl_options_t rows[kRnRows];
  std::memcpy(rows, kRnTemplate, sizeof rows);
  char copy[257];
  RenameArgs a{};
  a.oldname = oldname;
  a.newname = newname;
  a.rows = rows;
  a.debug = debug;
  a.trace = dl_file_dbg(DL_FDBG_RENAME, debug);
  if (DL_FILE_OPTIONS(list, copy, rows, kRnRows, "option_list", status) >= 0 &&
      !resolve_pair(r, oldname, a.from, newname, a.to, on(a, RN_HARDPATH), a.trace, debug,
                    status)) {
    rename_steps(r, a, status);
    if (!status->error || status->error == DL_FILE_NOT_FOUND)
      dl_file_unregister_doe(a.from, a.trace, r);
  }
  exit_line(DL_FDBG_RENAME, r, a.from[0] ? a.from : oldname, a.to[0] ? a.to : newname, list,
            debug, status);
  return status->error;
}
