// File names and paths: splitting, joining, quoting, translation, temporary
// names, the option-driven name builder, real and hard paths, links and the
// working directory.

#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dlerror.h"
#include "dlfile.h"
#include "dloption.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "dlutxpand.h"

namespace {

constexpr int kNameMax = 255;  // longest file name

bool is_stream_name(const char* name) { return dl_file_tty(name) != 0; }

int fail_einval(dl_status_t* st, const char* name, const char* routine, int line) {
  return dl_file_syserr(st, EINVAL, name, __FILE__, routine, line);
}

}  // namespace

// ------------------------------------------------------ splitting names

extern "C" int dl_file_path_type(const char* filename) {
  if (!filename) return DL_PATH_RELATIVE;
  if (is_stream_name(filename)) return DL_PATH_DEVICE;
  return filename[0] == '/' ? DL_PATH_ABSOLUTE : DL_PATH_RELATIVE;
}

extern "C" const char* dl_file_path_type_name(int type) {
  switch (type) {
    case DL_PATH_RELATIVE: return "RELATIVE";
    case DL_PATH_ABSOLUTE: return "ABSOLUTE";
    case DL_PATH_UNC: return "UNC";
    case DL_PATH_DEVICE: return "DEVICE";
    default: return "UNKNOWN";
  }
}

extern "C" void dl_disassemble_filename(const char* buffer, dl_filename_t* f) {
  std::memset(f, 0, sizeof *f);
  if (!buffer) return;
  f->path_type = dl_file_path_type(buffer);
  const char* slash = std::strrchr(buffer, '/');
  const char* name = buffer;
  if (slash) {
    size_t n = static_cast<size_t>(slash - buffer) + 1;
    if (n > kNameMax) n = kNameMax;
    std::memcpy(f->path, buffer, n);
    name = slash + 1;
  }
  dl_status_text(f->filename, name);
  const char* dot = std::strrchr(f->filename, '.');
  if (dot) {
    std::memcpy(f->filename_wo_ext, f->filename, dot - f->filename);
    dl_status_text(f->extension, dot);
  } else {
    dl_status_text(f->filename_wo_ext, f->filename);
  }
  if (dl_file_dbg(DL_FDBG_GLOBAL, 0)) {
    const char* r = "dl_disassemble_filename";
    dl_trace_msg("   %s: Incoming buffer: %s", r, buffer);
    dl_trace_msg("   %s: Volume:          %s", r, f->volume);
    dl_trace_msg("   %s: Path:            %s", r, f->path);
    dl_trace_msg("   %s: Filename:        %s", r, f->filename);
    dl_trace_msg("   %s: Filename_wo_ext: %s", r, f->filename_wo_ext);
    dl_trace_msg("   %s: Extension:       %s", r, f->extension);
    dl_trace_msg("   %s: Path type:       %s", r, dl_file_path_type_name(f->path_type));
  }
}

extern "C" void dl_assemble_filename(const dl_filename_t* f, char* buffer) {
  size_t n = std::strlen(f->path);
  bool slash = n && f->path[n - 1] != '/';
  std::sprintf(buffer, "%s%s%s", f->path, slash ? "/" : "", f->filename);
  if (dl_file_dbg(DL_FDBG_GLOBAL, 0)) {
    const char* r = "dl_assemble_filename";
    dl_trace_msg("   %s: Volume:          %s", r, f->volume);
    dl_trace_msg("   %s: Path:            %s", r, f->path);
    dl_trace_msg("   %s: Filename:        %s", r, f->filename);
    dl_trace_msg("   %s: Filename_wo_ext: %s", r, f->filename_wo_ext);
    dl_trace_msg("   %s: Extension:       %s", r, f->extension);
    dl_trace_msg("   %s: Outgoing buffer: %s", r, buffer);
  }
}

extern "C" char* dl_quote_filename(char* filename) {
  if (!filename || filename[0] == '"') return filename;
  size_t n = std::strlen(filename);
  std::memmove(filename + 1, filename, n);
  filename[0] = '"';
  filename[n + 1] = '"';
  filename[n + 2] = '\0';
  return filename;
}

extern "C" char* dl_unquote_filename(char* filename) {
  if (!filename) return filename;
  size_t n = std::strlen(filename);
  if (n < 2 || filename[0] != '"' || filename[n - 1] != '"') return filename;
  std::memmove(filename, filename + 1, n - 2);
  filename[n - 2] = '\0';
  return filename;
}

// ------------------------------------------------------ temporary names

namespace {
std::atomic<uint32_t> Dl_tempnam_counter{0};
const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

void base36(char* out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kAlphabet[value % 36];
    value /= 36;
  }
}

// Five random digits take the place of a clock reading, so that the name
// cannot be predicted by another user of the directory.
uint64_t random_digits() {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
    r = static_cast<uint64_t>(std::rand()) ^ (static_cast<uint64_t>(getpid()) << 20);
  return r % (36ULL * 36 * 36 * 36 * 36);
}
}  // namespace

extern "C" char* dl_tempnam(const char* dirloc, const char* pfx, char* namebuf, const char* sfx) {
  char dir[256];
  if (dirloc) dl_status_text(dir, dirloc);
  else dl_tmpdir(dir, sizeof dir);
  size_t n = std::strlen(dir);
  if (n && dir[n - 1] != '/' && n + 1 < sizeof dir) {
    dir[n++] = '/';
    dir[n] = '\0';
  }
  if (pfx) std::snprintf(dir + n, sizeof dir - n, "%s", pfx);
  for (;;) {
    char digits[12];
    uint32_t count = Dl_tempnam_counter.fetch_add(1) + 1;
    base36(digits, static_cast<uint64_t>(getpid()) % (36 * 36 * 36), 3);
    base36(digits + 3, static_cast<uint64_t>(gettid()) % 36, 1);
    base36(digits + 4, random_digits(), 5);
    base36(digits + 9, count % (36 * 36), 2);
    digits[11] = '\0';
    std::sprintf(namebuf, "%s%s%s", dir, digits, sfx ? sfx : "");
    struct stat sb;
    if (dl_stat(namebuf, &sb) != 0) return namebuf;
  }
}

// ---------------------------------------------------------- translation

extern "C" bool dl_would_translate_filename(const char* filename) {
  return filename && dl_would_translate(filename);
}

int dl_translate_filename(char* filename, int size, int multifile, int remote, int debug,
                          dl_status_t* status) {
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (!dl_would_translate(filename)) return 0;
  int mode = remote & DL_TRANSLATE_MODE_MASK;
  if (!(remote & DL_FILE_TRANSLATE_TRUSTED)) mode |= DL_TRANSLATE_RESTRICTED;
  size_t len = std::strlen(filename);
  if (static_cast<long>(len) >= size) return DL_FILE_TOO_LONG(status, filename, len, size - 1);
  // The service empties its buffer on failure; the caller keeps the name.
  std::vector<char> work(filename, filename + len + 1);
  work.resize(size > 0 ? static_cast<size_t>(size) : 1);
  if (dl_translate(work.data(), size, mode, status)) {
    if (dl_file_dbg(DL_FDBG_GLOBAL, debug))
      dl_trace_msg("   %s: translation of %s failed: %d %s", "dl_translate_filename", filename,
                   status->info, status->native_error);
    return status->error;
  }
  if (multifile && std::strchr(work.data(), ',')) return fail_einval(status, work.data(), __func__, __LINE__);
  std::memcpy(filename, work.data(), std::strlen(work.data()) + 1);
  return 0;
}

// ---------------------------------------------------------- path joining

namespace {
char* join_path(const char* dir, const char* name, const char* input, char* workbuf, int size,
                const char* routine, int line, dl_status_t* status) {
  size_t d = std::strlen(dir);
  bool slash = d && dir[d - 1] != '/';
  size_t len = d + (slash ? 1 : 0) + std::strlen(name);
  if (static_cast<long>(len) >= size) {
    dl_file_too_long(status, input, len, size - 1, __FILE__, routine, line);
    return nullptr;
  }
  std::sprintf(workbuf, "%s%s%s", dir, slash ? "/" : "", name);
  return status->error ? nullptr : workbuf;
}
}  // namespace

char* dl_defaultpath(const char* filename, const char* path, char* workbuf, int size, int debug,
                     dl_status_t* status) {
  if (filename[0] == '/') {
    size_t len = std::strlen(filename);
    if (static_cast<long>(len) >= size) {
      dl_file_too_long(status, filename, len, size - 1, __FILE__, __func__, __LINE__);
      return nullptr;
    }
    std::memcpy(workbuf, filename, len + 1);
    return status->error ? nullptr : workbuf;
  }
  return join_path(path, filename, filename, workbuf, size, __func__, __LINE__, status);
}

char* dl_replacepath(const char* filename, const char* path, char* workbuf, int size, int debug,
                     dl_status_t* status) {
  const char* slash = std::strrchr(filename, '/');
  return join_path(path, slash ? slash + 1 : filename, filename, workbuf, size, __func__,
                   __LINE__, status);
}

char* dl_normalpath(const char* pathin, char* workbuf, int size, int debug, dl_status_t* status) {
  status->clear();
  size_t len = std::strlen(pathin);
  if (static_cast<long>(len) >= size) {
    DL_FILE_TOO_LONG(status, pathin, len, size - 1);
    return nullptr;
  }
  std::memmove(workbuf, pathin, len + 1);
  return workbuf;
}

// ------------------------------------------------------------ real paths

namespace {

// Removes "//", "/./", "/../" and a final "/.." or "/." in place; false when
// ".." climbs above the root.
bool normalise(char* p) {
  size_t i = 0;
  while (p[i]) {
    if (p[i] != '/') {
      ++i;
      continue;
    }
    if (p[i + 1] == '/') {
      std::memmove(p + i, p + i + 1, std::strlen(p + i + 1) + 1);
    } else if (p[i + 1] == '.' && p[i + 2] == '/') {
      std::memmove(p + i, p + i + 2, std::strlen(p + i + 2) + 1);
    } else if (p[i + 1] == '.' && p[i + 2] == '.' && (p[i + 3] == '/' || p[i + 3] == '\0')) {
      bool final = p[i + 3] == '\0';
      p[i] = '\0';
      char* s = std::strrchr(p, '/');
      if (!s) return false;
      if (final) {
        if (s == p) p[1] = '\0';
        else *s = '\0';
        break;
      }
      std::memmove(s + 1, p + i + 4, std::strlen(p + i + 4) + 1);
      i = 0;
    } else {
      ++i;
    }
  }
  size_t n = std::strlen(p);
  if (n >= 2 && p[n - 2] == '/' && p[n - 1] == '.') p[n == 2 ? 1 : n - 2] = '\0';
  return true;
}

// The argument checks the path resolvers share: both pointers set, `pathin`
// fitting `size` and, with `name_max`, no longer than a file name. The length
// of `pathin`, or -1 with `st` filled under the caller's name.
long check_path_args(const char* pathin, const char* workbuf, int size, bool name_max,
                     const char* routine, int line, dl_status_t* st) {
  if (!pathin || !workbuf) {
    dl_status_null_arg(st, pathin ? "workbuf" : "pathin", routine, __FILE__, line);
    return -1;
  }
  size_t len = std::strlen(pathin);
  if (static_cast<long>(len) + 1 > size) {
    dl_file_too_long(st, pathin, len, size - 1, __FILE__, routine, line);
    return -1;
  }
  if (name_max && len > kNameMax) {
    dl_file_too_long(st, pathin, len, kNameMax, __FILE__, routine, line);
    return -1;
  }
  return static_cast<long>(len);
}

// Copies the resolved `path` out to `workbuf`; a path that does not fit
// fails naming the caller's input `pathin`.
char* copy_resolved(const char* path, const char* pathin, char* workbuf, int size,
                    const char* routine, int line, dl_status_t* st) {
  size_t n = std::strlen(path);
  if (static_cast<long>(n) >= size) {
    dl_file_too_long(st, pathin, n, size - 1, __FILE__, routine, line);
    return nullptr;
  }
  std::memcpy(workbuf, path, n + 1);
  return workbuf;
}

}  // namespace

char* dl_realpathat(const char* cwd, const char* pathin, char* workbuf, int size, int debug,
                    dl_status_t* status) {
  status->clear();
  long len = check_path_args(pathin, workbuf, size, true, __func__, __LINE__, status);
  if (len < 0) return nullptr;
  char work[256];
  if (dl_file_path_type(pathin) != DL_PATH_RELATIVE) {
    std::memcpy(work, pathin, len + 1);
  } else {
    char base[256];
    if (cwd && *cwd) {
      if (cwd[0] == '/') dl_status_text(base, cwd);
      else if (!dl_realpath(cwd, base, sizeof base, debug, status)) return nullptr;
    } else if (!getcwd(base, sizeof base)) {
      DL_FILE_SYSERR(status, errno, nullptr);
      return nullptr;
    }
    if (!dl_defaultpath(pathin, base, work, sizeof work, debug, status)) return nullptr;
  }
  if (!normalise(work)) {
    fail_einval(status, pathin, __func__, __LINE__);
    return nullptr;
  }
  return copy_resolved(work, pathin, workbuf, size, __func__, __LINE__, status);
}

extern "C" char* dl_realpath(const char* pathin, char* workbuf, int size, int debug,
                             dl_status_t* status) {
  status->clear();
  long len = check_path_args(pathin, workbuf, size, false, __func__, __LINE__, status);
  if (len < 0) return nullptr;
  if (is_stream_name(pathin)) {
    std::memcpy(workbuf, pathin, len + 1);
    return workbuf;
  }
  return dl_realpathat(nullptr, pathin, workbuf, size, debug, status);
}

namespace {
constexpr int kMaxLinks = 9;  // links followed in one hard-path walk
}

extern "C" char* dl_hardpath(const char* pathin, char* workbuf, int size, int debug,
                             dl_status_t* status) {
  status->clear();
  long len = check_path_args(pathin, workbuf, size, true, __func__, __LINE__, status);
  if (len < 0) return nullptr;
  if (is_stream_name(pathin)) {
    std::memcpy(workbuf, pathin, len + 1);
    return workbuf;
  }
  char path[256];
  if (!dl_realpath(pathin, path, sizeof path, debug, status)) return nullptr;
  int links = 0;
  size_t pos = 1;
  while (path[pos]) {
    char* end = std::strchr(path + pos, '/');
    size_t stop = end ? static_cast<size_t>(end - path) : std::strlen(path);
    if (stop == pos) break;  // trailing slash
    char prefix[256];
    std::memcpy(prefix, path, stop);
    prefix[stop] = '\0';
    struct stat sb;
    char target[256];
    if (dl_file_unix_stat(-1, prefix, &sb, true, nullptr, nullptr, nullptr, target, sizeof target,
                          nullptr, 0, "dl_hardpath", debug, status)) {
      if (status->error != DL_FILE_NOT_FOUND) return nullptr;
      status->clear();
      break;
    }
    if (!S_ISLNK(sb.st_mode)) {
      if (!end) break;
      pos = stop + 1;
      continue;
    }
    if (++links > kMaxLinks) {
      DL_FILE_SYSERR(status, ELOOP, pathin);
      return nullptr;
    }
    char dir[256];
    char* last = std::strrchr(prefix, '/');
    size_t dlen = last == prefix ? 1 : static_cast<size_t>(last - prefix);
    std::memcpy(dir, prefix, dlen);
    dir[dlen] = '\0';
    char resolved[256];
    if (!dl_realpathat(dir, target, resolved, sizeof resolved, debug, status)) return nullptr;
    const char* rest = path + stop;
    size_t rlen = std::strlen(resolved);
    size_t total = rlen + std::strlen(rest);
    if (total > kNameMax) {
      DL_FILE_TOO_LONG(status, rest, total, kNameMax);
      return nullptr;
    }
    std::memcpy(resolved + rlen, rest, std::strlen(rest) + 1);
    std::memcpy(path, resolved, total + 1);
    pos = 1;
    size_t dir_in_path = dlen == 1 ? 0 : dlen;
    if (target[0] != '/' && std::strncmp(path, dir, dir_in_path) == 0 &&
        path[dir_in_path] == '/')
      pos = dir_in_path + 1;
  }
  return copy_resolved(path, pathin, workbuf, size, __func__, __LINE__, status);
}

// ------------------------------------------------- links and directories

namespace {

// Copies `in` into `name` (256 bytes) and translates it there; a failed
// translation is traced under `group` as the `what` name of `routine`.
int translate_name(const char* in, char* name, int group, const char* what, const char* routine,
                   int debug, dl_status_t* st) {
  size_t len = std::strlen(in);
  if (len > kNameMax) return dl_file_too_long(st, in, len, kNameMax, __FILE__, routine, __LINE__);
  std::memcpy(name, in, len + 1);
  if (dl_translate_filename(name, kNameMax + 1, 0, 0, debug, st) && dl_file_dbg(group, debug))
    dl_trace_msg("   %s: failed to translate %s name %s: %d %s", routine, what, in, st->info,
                 st->native_error);
  return st->error;
}

}  // namespace

extern "C" int dl_readlink(const char* filename, char* buffer, size_t size, int debug,
                           dl_status_t* status) {
  static const char routine[] = "dl_readlink";
  status->clear();
  if (!filename || !buffer) return DL_NULL_ARG(status, filename ? "buffer" : "filename");
  if (size) buffer[0] = '\0';
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_LINK))
    dl_trace_msg("-> %s: [%s] [] [%zd] [%d] []", routine, filename, size, debug);
  char name[256] = "";
  if (!translate_name(filename, name, DL_FDBG_FINFO, "filename", routine, debug, status)) {
    struct stat sb;
    if (!dl_file_unix_stat(-1, name, &sb, true, nullptr, nullptr, nullptr, buffer, size, nullptr,
                           0, routine, debug, status) &&
        !S_ISLNK(sb.st_mode))
      fail_einval(status, name, routine, __LINE__);
  }
  if (dl_file_exit_traced(DL_FDBG_LINK, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%s] [%s] [%zd] [%d] [] returned %d %s", status->error ? '*' : ' ',
                 routine, name[0] ? name : filename, buffer, size, debug, status->error, tail);
  }
  return status->error;
}

extern "C" char* dl_getcwd(char* buf, int size, int debug, dl_status_t* status) {
  static const char routine[] = "dl_getcwd";
  status->clear();
  if (dl_file_init(debug, status)) return nullptr;
  if (dl_file_parms(DL_FDBG_GETCWD)) dl_trace_msg("-> %s: [] [%d] [%d] []", routine, size, debug);
  char* result = nullptr;
  if (!buf || size <= 0) {
    DL_FILE_SYSERR(status, EFAULT, nullptr);
  } else {
    result = getcwd(buf, static_cast<size_t>(size));
    int err = errno;
    if (dl_file_dbg(DL_FDBG_GETCWD, debug))
      dl_trace_msg("   %s: getcwd: %s", routine, result ? buf : std::strerror(err));
    if (!result) DL_FILE_SYSERR(status, err, nullptr);
  }
  if (dl_file_exit_traced(DL_FDBG_GETCWD, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [] [%d] [%d] [] returned %s %s", status->error ? '*' : ' ', routine,
                 size, debug, result ? result : "<NULL>", tail);
  }
  return result;
}

extern "C" int dl_chdir(const char* dir, int debug, dl_status_t* status) {
  static const char routine[] = "dl_chdir";
  status->clear();
  if (!dir) return DL_NULL_ARG(status, "dir");
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_CHDIR)) dl_trace_msg("-> %s: [%s] [%d] []", routine, dir, debug);
  char name[256] = "";
  if (!translate_name(dir, name, DL_FDBG_CHDIR, "directory", routine, debug, status)) {
    int rc = chdir(name);
    int err = errno;
    if (dl_file_dbg(DL_FDBG_CHDIR, debug))
      dl_trace_msg("   %s: chdir to %s: %s", routine, name, rc ? std::strerror(err) : "successful");
    if (rc) DL_FILE_SYSERR(status, err == ENOENT ? ENOTDIR : err, name);
  }
  if (dl_file_exit_traced(DL_FDBG_CHDIR, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%s] [%d] [] returned %d %s", status->error ? '*' : ' ', routine,
                 name[0] ? name : dir, debug, status->error, tail);
  }
  return status->error;
}
