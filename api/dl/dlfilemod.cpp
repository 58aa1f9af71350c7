// Permissions and modes: mode texts, the public and private classes, and
// changing the modes of names, trees and open handles.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlfile.h"
#include "dloption.h"
#include "dltrace.h"

namespace {

constexpr int kNameMax = 255;

enum Row { READ_ONLY, WRITE, PUBLIC, PRIVATE, MODE, IF_EXISTS, RECURSE, kRows };
const dl_options_t kTemplate[kRows] = {
    {1, "READ_ONLY", 0, 0, 0, nullptr, 0}, {1, "WRITE", 0, 0, 0, nullptr, 0},
    {1, "PUBLIC", 0, 0, 0, nullptr, 0},    {1, "PRIVATE", 0, 0, 0, nullptr, 0},
    {1, "MODE", 0, 0, 1, nullptr, 0},      {0, "IF_EXISTS", 0, 0, 0, nullptr, 0},
    {0, "RECURSE", 0, 0, 0, nullptr, 0},
};
constexpr int kHandleRows = MODE + 1;  // dl_fchmod takes the first five

// Directories made public are shared scratch space: the sticky bit keeps
// users from removing each other's files.
constexpr mode_t kPublicDir = 01777;
constexpr mode_t kPublicFile = 0666;

// The new mode under the options; 0 with the status filled for a MODE text
// of no value.
mode_t new_mode(const dl_options_t* rows, mode_t current, bool dir, dl_status_t* status) {
  mode_t perm = current & 07777;
  if (rows[READ_ONLY].state) return perm & ~0222;
  if (rows[WRITE].state) return perm | 0200;
  if (rows[PUBLIC].state) return dir ? kPublicDir : kPublicFile;
  if (rows[PRIVATE].state) return dir ? 0700 : 0600;
  if (rows[MODE].state) {
    const char* text = rows[MODE].data ? rows[MODE].data : "";
    mode_t m = dl_file_mode_value(text);
    if (!m) {
      DL_FAIL(status, DL_OPT_BAD_SYNTAX);
      dl_status_text(status->msgs[0], "MODE");
      dl_status_text(status->msgs[1], text);
    }
    return m;
  }
  return perm;
}

void exit_line(const char* r, const char* name, const char* list, int debug, dl_status_t* st) {
  if (!dl_file_exit_traced(DL_FDBG_CHMOD, st->error != 0)) return;
  char tail[300] = "";
  if (st->error) std::snprintf(tail, sizeof tail, "(%d %s)", st->info, st->native_error);
  dl_trace_msg("<-%c%s: [%s] [%s] [%d] [] returned %d %s", st->error ? '*' : ' ', r, name, list,
               debug, st->error, tail);
}

// Changes one resolved path, and with RECURSE the tree below it. Entries
// inside the tree are examined without following links: a link is neither
// changed nor entered, so nothing outside the tree is touched and no cycle
// can form.
int chmod_path(const char* path, const dl_options_t* rows, bool top, int debug,
               dl_status_t* status) {
  static const char r[] = "dl_chmod";
  bool trace = dl_file_dbg(DL_FDBG_CHMOD, debug);
  struct stat sb;
  int rc = top ? stat(path, &sb) : lstat(path, &sb);
  int err = errno;
  if (trace) dl_trace_msg("   %s: stat against %s : %s", r, path, rc ? std::strerror(err) : "successful");
  if (rc) {
    DL_FILE_SYSERR(status, err, path);
    if (rows[IF_EXISTS].state && status->error == DL_FILE_NOT_FOUND) status->clear();
    return status->error;
  }
  if (S_ISLNK(sb.st_mode)) return 0;
  bool dir = S_ISDIR(sb.st_mode);
  mode_t mode = new_mode(rows, sb.st_mode, dir, status);
  if (status->error) return status->error;
  rc = chmod(path, mode);
  err = errno;
  if (trace) {
    char ms[10];
    dl_trace_msg("   %s: chmod against %s to %s(%04o): %s", r, path, dl_file_mode_string(mode, ms),
                 static_cast<unsigned>(mode), rc ? std::strerror(err) : "successful");
  }
  if (rc) return DL_FILE_SYSERR(status, err, path);
  if (!rows[RECURSE].state || !dir) return 0;
  char** names = nullptr;
  if (dl_scandir(path, "NODOTS", &names, debug, status)) {
    if (names) dl_scandir_free(names);
    return status->error;
  }
  for (int i = 0; names[i]; ++i) {
    const char* slash = std::strrchr(names[i], '/');
    const char* last = slash ? slash + 1 : names[i];
    char child[1024];
    size_t n = std::strlen(path);
    int len = std::snprintf(child, sizeof child, "%s%s%s", path,
                            n && path[n - 1] == '/' ? "" : "/", last);
    if (len > kNameMax) {
      DL_FILE_TOO_LONG(status, child, static_cast<size_t>(len), kNameMax);
      break;
    }
    if (chmod_path(child, rows, false, debug, status)) break;
  }
  dl_scandir_free(names);
  return status->error;
}

}  // namespace

extern "C" const char* dl_file_permissions_name(int permissions) {
  switch (permissions) {
    case DL_PERMISSIONS_UNDEFINED: return "UNDEFINED";
    case DL_PERMISSIONS_PUBLIC: return "PUBLIC";
    case DL_PERMISSIONS_PRIVATE: return "PRIVATE";
    default: return "UNKNOWN";
  }
}

extern "C" char* dl_file_mode_string(unsigned int m, char* b) {
  b[0] = (m & 0400) ? 'r' : '-';
  b[1] = (m & 0200) ? 'w' : '-';
  b[2] = (m & 04000) ? 's' : (m & 0100) ? 'x' : '-';
  b[3] = (m & 040) ? 'r' : '-';
  b[4] = (m & 020) ? 'w' : '-';
  b[5] = (m & 02000) ? 's' : (m & 010) ? 'x' : '-';
  b[6] = (m & 04) ? 'r' : '-';
  b[7] = (m & 02) ? 'w' : '-';
  b[8] = (m & 01) ? 'x' : '-';
  b[9] = '\0';
  return b;
}

extern "C" unsigned int dl_file_mode_value(const char* t) {
  if (!t) return 0;
  if (t[0] >= '0' && t[0] <= '9') return static_cast<unsigned int>(std::strtol(t, nullptr, 8));
  if (std::strlen(t) != 9) return 0;
  static const struct {
    char c;
    unsigned int bits;
  } kPos[9][2] = {{{'r', 0400}, {0, 0}}, {{'w', 0200}, {0, 0}}, {{'s', 04100}, {'x', 0100}},
                  {{'r', 040}, {0, 0}},  {{'w', 020}, {0, 0}},  {{'s', 02010}, {'x', 010}},
                  {{'r', 04}, {0, 0}},   {{'w', 02}, {0, 0}},   {{'x', 01}, {0, 0}}};
  unsigned int m = 0;
  for (int i = 0; i < 9; ++i)
    for (const auto& p : kPos[i])
      if (p.c && t[i] == p.c) m |= p.bits;
  return m;
}

extern "C" int dl_file_set_permissions(const char* name, int permissions, dl_status_t* status) {
  static const char r[] = "dl_file_set_permissions";
  status->clear();
  if (!name) return DL_NULL_ARG(status, "name");
  bool trace = Dl_file_debug[DL_FDBG_CHMOD].debug.load() != 0;
  struct stat sb;
  if (stat(name, &sb)) {
    int err = errno;
    if (trace) dl_trace_msg("   %s: %s against %s: %s", r, "stat64", name, std::strerror(err));
    return DL_FILE_SYSERR(status, err, name);
  }
  bool dir = S_ISDIR(sb.st_mode);
  mode_t mode;
  if (permissions == DL_PERMISSIONS_PUBLIC) mode = dir ? kPublicDir : kPublicFile;
  else if (permissions == DL_PERMISSIONS_PRIVATE) mode = dir ? 0700 : 0600;
  else return DL_FILE_SYSERR(status, EINVAL, name);
  if (chmod(name, mode)) {
    int err = errno;
    if (trace)
      dl_trace_msg("   %s: chmod %04o against %s: %s", r, static_cast<unsigned>(mode), name,
                   std::strerror(err));
    return DL_FILE_SYSERR(status, err, name);
  }
  return 0;
}

extern "C" int dl_chmod(const char* name, const char* option_list, int debug,
                        dl_status_t* status) {
  static const char r[] = "dl_chmod";
  status->clear();
  if (!name) return DL_NULL_ARG(status, "name");
  const char* list = option_list ? option_list : "";
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_CHMOD)) dl_trace_msg("-> %s: [%s] [%s] [%d] []", r, name, list, debug);
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  char copy[257];
  char resolved[256] = "";
  bool trace = dl_file_dbg(DL_FDBG_CHMOD, debug);
  size_t len = std::strlen(name);
  if (DL_FILE_OPTIONS(list, copy, rows, kRows, "option_list", status) < 0) {
  } else if (len > kNameMax) {
    DL_FILE_TOO_LONG(status, name, len, kNameMax);
  } else {
    char work[256];
    std::memcpy(work, name, len + 1);
    if (dl_translate_filename(work, sizeof work, 0, 0, debug, status)) {
      if (trace)
        dl_trace_msg("   %s: failed to translate filename name %s: %d %s", r, name, status->info,
                     status->native_error);
    } else if (!dl_hardpath(work, resolved, sizeof resolved, debug, status)) {
      if (trace)
        dl_trace_msg("   %s: failed to hardpath filename %s: %d %s", r, work, status->info,
                     status->native_error);
    } else {
      chmod_path(resolved, rows, true, debug, status);
    }
  }
  exit_line(r, resolved[0] ? resolved : name, list, debug, status);
  return status->error;
}

extern "C" int dl_fchmod(int handle, const char* option_list, int debug, dl_status_t* status) {
  static const char r[] = "dl_fchmod";
  status->clear();
  const char* list = option_list ? option_list : "";
  if (dl_file_parms(DL_FDBG_CHMOD))
    dl_trace_msg("-> %s: [%d] [%s] [%d] []", r, handle, list, debug);
  dl_file_t* f = nullptr;
  if (dl_file_init(debug, status) || dl_file_get_handle(handle, &f, r, status)) {
  } else if (f->multi) {
    for (int i = 0; i < f->num_files; ++i)
      if (f->multi_fds[i] >= 1 && dl_fchmod(f->multi_fds[i], list, debug, status)) break;
  } else if (!f->tty) {
    dl_options_t rows[kHandleRows];
    std::memcpy(rows, kTemplate, sizeof rows);
    char copy[257];
    bool trace = debug || f->debug || Dl_file_debug[DL_FDBG_CHMOD].debug.load();
    struct stat sb;
    if (DL_FILE_OPTIONS(list, copy, rows, kHandleRows, "option_list", status) >= 0) {
      int rc = fstat(f->fd, &sb);
      int err = errno;
      if (trace)
        dl_trace_msg("   %s: %s against %s : %s", r, "fstat64", f->filename,
                     rc ? std::strerror(err) : "successful");
      if (rc) {
        DL_FILE_SYSERR(status, err, f->filename);
      } else {
        dl_options_t all[kRows];
        std::memcpy(all, rows, sizeof rows);
        all[IF_EXISTS].state = all[RECURSE].state = 0;
        mode_t mode = new_mode(all, sb.st_mode, S_ISDIR(sb.st_mode), status);
        if (!status->error) {
          rc = fchmod(f->fd, mode);
          err = errno;
          if (trace) {
            char ms[10];
            dl_trace_msg("   %s: fchmod against %s to %s(%04o): %s", r, f->filename,
                         dl_file_mode_string(mode, ms), static_cast<unsigned>(mode),
                         rc ? std::strerror(err) : "successful");
          }
          if (rc) DL_FILE_SYSERR(status, err, f->filename);
        }
      }
    }
  }
  if (dl_file_exit_traced(DL_FDBG_CHMOD, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%d] [%s] [%d] [] returned %d %s", status->error ? '*' : ' ', r,
                 handle, list, debug, status->error, tail);
  }
  return status->error;
}
