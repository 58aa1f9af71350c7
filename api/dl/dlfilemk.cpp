// Making directories (with their parents) and links (hard or symbolic, and
// mirrors of whole trees).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlfile.h"
#include "dloption.h"
#include "dltrace.h"

int dl_file_fail_named(dl_status_t* status, int err, const char* name, const char* context,
                       const char* file, const char* routine, int line) {
  dl_file_syserr(status, err, name, file, routine, line);
  dl_status_text(status->context, context);
  return status->error;
}

void dl_file_pass_words(char* out, size_t size, const char* first, bool excl, bool shared,
                        bool del, bool read_only) {
  std::snprintf(out, size, "%s%s%s%s", first, excl ? " EXCLUSIVE" : shared ? " SHARED" : "",
                del ? " DELETE" : "", read_only ? " READ_ONLY" : "");
  if (out[0] == ' ') std::memmove(out, out + 1, std::strlen(out));
}

namespace {

constexpr int kNameMax = 255;
// Directories made public are shared scratch space: the sticky bit keeps
// users from removing each other's files.
constexpr mode_t kPublicDir = 01777;

void exit_line(int group, const char* r, const char* names, const char* list, int debug,
               dl_status_t* st) {
  if (!dl_file_exit_traced(group, st->error != 0)) return;
  char tail[300] = "";
  if (st->error) std::snprintf(tail, sizeof tail, "(%d %s)", st->info, st->native_error);
  dl_trace_msg("<-%c%s: %s [%s] [%d] [] returned %d %s", st->error ? '*' : ' ', r, names, list,
               debug, st->error, tail);
}

// Removes what stands at `name`: a directory with dl_rmdir, else dl_remove.
int remove_existing(const char* name, const struct stat& sb, const char* opts, int debug,
                    dl_status_t* status) {
  return S_ISDIR(sb.st_mode) ? dl_rmdir(name, opts, debug, status)
                             : dl_remove(name, opts, debug, status);
}

// The parent folder of a resolved name, without its closing '/' (but "/").
void parent_of(const char* name, char* out) {
  dl_filename_t parts;
  char work[256];
  std::snprintf(work, sizeof work, "%s", name);
  size_t n = std::strlen(work);
  if (n > 1 && work[n - 1] == '/') work[n - 1] = '\0';
  dl_disassemble_filename(work, &parts);
  parts.filename[0] = parts.filename_wo_ext[0] = parts.extension[0] = '\0';
  dl_assemble_filename(&parts, out);
  n = std::strlen(out);
  if (std::strcmp(out, "/") != 0 && n > 0) out[n - 1] = '\0';
}

// ----------------------------------------------------------------- mkdir

enum MkRow { MK_HARDPATH, MK_REALPATH, MK_EXCLUSIVE, MK_SHARED, MK_DELETE, MK_READ_ONLY,
             MK_RECURSE, MK_PUBLIC, MK_PRIVATE, MK_DELETE_ON_EXIT, kMkRows };
const dl_options_t kMkTemplate[kMkRows] = {
    {1, "HARDPATH", 0, 0, 0, nullptr, 0},  {1, "REALPATH", 0, 0, 0, nullptr, 0},
    {2, "EXCLUSIVE", 0, 0, 0, nullptr, 0}, {2, "SHARED", 0, 0, 0, nullptr, 0},
    {0, "DELETE", 0, 0, 0, nullptr, 0},    {0, "READ_ONLY", 0, 0, 0, nullptr, 0},
    {0, "RECURSE", 0, 0, 0, nullptr, 0},   {2, "PUBLIC", 0, 0, 0, nullptr, 0},
    {2, "PRIVATE", 0, 0, 0, nullptr, 0},   {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
};

// RECURSE: 1 when the directory is already there, 0 to go on creating it
// (missing parents made), -1 on failure. *deleted tells that DELETE
// already removed what stood in the way.
int mkdir_prepare(const char* r, const char* name, const char* list, const dl_options_t* rows,
                  const char* rm_opts, bool* deleted, int debug, dl_status_t* status) {
  struct stat sb;
  if (!dl_file_lstat(name, &sb, true, r, debug, status)) {
    if (S_ISDIR(sb.st_mode)) return 1;
    if (S_ISLNK(sb.st_mode)) {
      struct stat through;
      dl::Status st;
      if (!dl_file_lstat(name, &through, false, r, debug, &st) && S_ISDIR(through.st_mode))
        return 1;
    }
    if (!rows[MK_DELETE].state) {
      DL_FILE_SYSERR(status, EEXIST, name);
      return -1;
    }
    *deleted = true;
    return remove_existing(name, sb, rm_opts, debug, status) ? -1 : 0;
  }
  if (status->error != DL_FILE_NOT_FOUND) return -1;
  status->clear();
  char parent[256];
  parent_of(name, parent);
  if (!std::strcmp(parent, "/") || !parent[0]) return 0;
  dl::Status st;
  if (dl_file_lstat(parent, &sb, false, r, debug, &st) && st.error == DL_FILE_NOT_FOUND &&
      dl_mkdir(parent, list, debug, status))
    return -1;
  return 0;
}

int mkdir_steps(const char* r, const char* name, const char* list, const dl_options_t* rows,
                bool trace, int debug, dl_status_t* status) {
  char rm_opts[64];
  dl_file_pass_words(rm_opts, sizeof rm_opts, "", rows[MK_EXCLUSIVE].state,
                     rows[MK_SHARED].state, false, rows[MK_READ_ONLY].state);
  bool deleted = false;
  if (rows[MK_RECURSE].state) {
    int there = mkdir_prepare(r, name, list, rows, rm_opts, &deleted, debug, status);
    if (there) return there < 0 ? status->error : 0;
  }
  struct stat sb;
  if (rows[MK_DELETE].state && !deleted) {
    if (!dl_file_lstat(name, &sb, true, r, debug, status)) {
      if (remove_existing(name, sb, rm_opts, debug, status)) return status->error;
    } else if (status->error == DL_FILE_NOT_FOUND) {
      status->clear();
    } else {
      return status->error;
    }
  }
  mode_t mode = rows[MK_PRIVATE].state ? 0700 : 0777;
  int rc = mkdir(name, mode);
  int err = errno;
  char ms[10];
  if (trace)
    dl_trace_msg("   %s: mkdir of %s with %s(%04o): %s", r, name, dl_file_mode_string(mode, ms),
                 static_cast<unsigned>(mode), rc ? std::strerror(err) : "successful");
  if (rc) {
    // Another process may have made the directory meanwhile; only a
    // directory is accepted, never a file that took the name.
    bool raced = err == EEXIST && rows[MK_RECURSE].state && stat(name, &sb) == 0 &&
                 S_ISDIR(sb.st_mode);
    if (!raced) return DL_FILE_SYSERR(status, err, name);
  }
  if (rows[MK_DELETE_ON_EXIT].state && dl_file_delete_on_exit(name, "DIRECTORY", debug, status))
    return status->error;
  if (rows[MK_PUBLIC].state) {
    rc = chmod(name, kPublicDir);
    err = errno;
    if (trace)
      dl_trace_msg("   %s: chmod of %s to %s(%04o): %s", r, name,
                   dl_file_mode_string(kPublicDir, ms), static_cast<unsigned>(kPublicDir),
                   rc ? std::strerror(err) : "successful");
    if (rc) return DL_FILE_SYSERR(status, err, name);
  }
  return 0;
}

// ------------------------------------------------------------------ link

enum LnRow { LN_REALPATH, LN_HARDPATH, LN_EXCLUSIVE, LN_SHARED, LN_DELETE, LN_READ_ONLY,
             LN_IF_EXISTS, LN_RECURSE, LN_SYMBOLIC, LN_RECURSING, kLnRows };
const dl_options_t kLnTemplate[kLnRows] = {
    {1, "REALPATH", 0, 0, 0, nullptr, 0},  {1, "HARDPATH", 0, 0, 0, nullptr, 0},
    {2, "EXCLUSIVE", 0, 0, 0, nullptr, 0}, {2, "SHARED", 0, 0, 0, nullptr, 0},
    {0, "DELETE", 0, 0, 0, nullptr, 0},    {0, "READ_ONLY", 0, 0, 0, nullptr, 0},
    {0, "IF_EXISTS", 0, 0, 0, nullptr, 0}, {0, "RECURSE", 0, 0, 0, nullptr, 0},
    {0, "SYMBOLIC", 0, 0, 0, nullptr, 0},  {0, "$RECURSING", 0, 0, 0, nullptr, 0},
};

struct LinkArgs {
  const char* source;   // as passed
  const char* newname;  // as passed
  const char* list;
  char src[256];        // resolved source: the link's text
  char dst[256];        // resolved new name
  char target[256];     // what the link reaches, for the checks
  bool relative;        // a symbolic link with a relative text
  bool dst_is_dir;
  const dl_options_t* rows;
  int debug;
};

const char* last_component(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool is_dir(const char* name) {
  struct stat sb;
  return stat(name, &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Joins a folder and a component; false (status filled) past 255.
bool join(char* out, const char* dir, const char* prefix, const char* comp, dl_status_t* status) {
  char work[1024];
  size_t n = std::strlen(dir);
  int len = std::snprintf(work, sizeof work, "%s%s%s%s", prefix, dir,
                          n && dir[n - 1] == '/' ? "" : "/", comp);
  if (len > kNameMax) {
    DL_FILE_TOO_LONG(status, work, static_cast<size_t>(len), kNameMax);
    return false;
  }
  std::memcpy(out, work, static_cast<size_t>(len) + 1);
  return true;
}

// Mirrors the directory `a.target` into a directory of the new name: real
// directories, a link for every other entry. Entries are examined without
// following links, so a link inside the tree is linked, never entered.
int link_mirror(const char* r, const LinkArgs& a, dl_status_t* status) {
  const dl_options_t* rows = a.rows;
  bool symbolic = rows[LN_SYMBOLIC].state;
  char mirror[256];
  if (symbolic && !rows[LN_RECURSING].state && a.dst_is_dir) {
    if (!join(mirror, a.dst, "", last_component(a.target), status)) return status->error;
  } else {
    std::memcpy(mirror, a.dst, sizeof mirror);
  }
  char mk_opts[80];
  dl_file_pass_words(mk_opts, sizeof mk_opts, "RECURSE", rows[LN_EXCLUSIVE].state,
                     rows[LN_SHARED].state, rows[LN_DELETE].state, rows[LN_READ_ONLY].state);
  if (!is_dir(mirror) && dl_mkdir(mirror, mk_opts, a.debug, status)) return status->error;
  int depth = 0;
  if (symbolic && a.relative) {
    char rel[256];
    std::memcpy(rel, mirror, sizeof rel);
    if (dl_file_name(rel, sizeof rel, "RELATIVEPATH", a.debug, status)) return status->error;
    const char* p = rel;
    while (!std::strncmp(p, "./", 2)) p += 2;
    depth = 1;
    for (; *p; ++p) depth += *p == '/';
  }
  char** names = nullptr;
  if (dl_file_tree_entries(a.src, &names, a.debug, status)) return status->error;
  char inner[300];
  std::snprintf(inner, sizeof inner, "%s", a.list);
  dl_delete_option(inner, "HARDPATH");
  std::strncat(inner, " $RECURSING", sizeof inner - std::strlen(inner) - 1);
  for (int i = 0; names[i]; ++i) {
    const char* comp = last_component(names[i]);
    char entry[256], target[256];
    if (!join(entry, mirror, "", comp, status)) break;
    if (!symbolic) {
      if (!join(target, a.src, "", comp, status)) break;
    } else {
      struct stat sb;
      if (dl_file_lstat(names[i], &sb, true, r, a.debug, status)) break;
      if (S_ISDIR(sb.st_mode)) {
        if (!is_dir(entry) && dl_mkdir(entry, mk_opts, a.debug, status)) break;
        std::snprintf(target, sizeof target, "%s", names[i]);
      } else {
        char prefix[256] = "";
        for (int d = 0; a.relative && d < depth && std::strlen(prefix) + 3 < sizeof prefix; ++d)
          std::strcat(prefix, "../");
        int len = std::snprintf(target, sizeof target, "%s%s", prefix, names[i]);
        if (len > kNameMax) {
          DL_FILE_TOO_LONG(status, names[i], static_cast<size_t>(len), kNameMax);
          break;
        }
      }
    }
    if (dl_link(target, entry, inner, a.debug, status)) break;
  }
  dl_scandir_free(names);
  return status->error;
}

// Resolves both names and the target of the checks.
int link_resolve(const char* r, LinkArgs& a, bool trace, dl_status_t* status) {
  const dl_options_t* rows = a.rows;
  size_t slen = std::strlen(a.source), nlen = std::strlen(a.newname);
  if (slen > kNameMax) return DL_FILE_TOO_LONG(status, a.source, slen, kNameMax);
  if (nlen > kNameMax) return DL_FILE_TOO_LONG(status, a.newname, nlen, kNameMax);
  bool symbolic = rows[LN_SYMBOLIC].state;
  if (symbolic && !rows[LN_HARDPATH].state && !rows[LN_REALPATH].state) {
    // A symbolic link keeps a relative text relative.
    char work[256];
    std::memcpy(work, a.source, slen + 1);
    if (dl_translate_filename(work, sizeof work, 0, 0, a.debug, status)) {
      if (trace)
        dl_trace_msg("   %s: failed to translate file %s: %d %s", r, a.source, status->info,
                     status->native_error);
      return status->error;
    }
    if (!dl_normalpath(work, a.src, sizeof a.src, a.debug, status)) {
      if (trace)
        dl_trace_msg("   %s: failed to normalpath file %s: %d %s", r, work, status->info,
                     status->native_error);
      return status->error;
    }
  } else if (dl_file_resolve_arg(a.source, a.src, rows[LN_HARDPATH].state, "file", r, trace,
                                 a.debug, status)) {
    return status->error;
  }
  if (dl_file_resolve_arg(a.newname, a.dst, rows[LN_HARDPATH].state, "file", r, trace, a.debug,
                          status))
    return status->error;
  a.dst_is_dir = is_dir(a.dst);
  a.relative = symbolic && dl_file_path_type(a.src) == DL_PATH_RELATIVE;
  if (!a.relative) {
    std::memcpy(a.target, a.src, sizeof a.target);
    return 0;
  }
  char base[256];
  if (rows[LN_RECURSE].state && a.dst_is_dir) {
    if (!dl_getcwd(base, sizeof base, a.debug, status)) return status->error;
  } else {
    parent_of(a.dst, base);
  }
  if (!dl_realpathat(base, a.src, a.target, sizeof a.target, a.debug, status)) {
    if (trace)
      dl_trace_msg("   %s: failed to realpathat file %s: %d %s", r, a.src, status->info,
                   status->native_error);
    return status->error;
  }
  return 0;
}

int link_steps(const char* r, LinkArgs& a, bool trace, dl_status_t* status) {
  const dl_options_t* rows = a.rows;
  bool symbolic = rows[LN_SYMBOLIC].state;
  struct stat sb;
  if (rows[LN_IF_EXISTS].state && dl_file_lstat(a.target, &sb, true, r, a.debug, status)) {
    if (status->error == DL_FILE_NOT_FOUND) status->clear();
    return status->error;
  }
  if (symbolic && !std::strcmp(a.target, a.dst))
    return DL_FILE_FAIL_NAMED(status, ELOOP, a.newname, "source would point to itself", r);
  if (!symbolic && (rows[LN_DELETE].state ? !std::strcmp(a.target, a.dst)
                                          : dl_lsame_file(a.target, a.dst) == 1))
    return DL_FILE_FAIL_NAMED(status, EINVAL, a.newname, "files are the same", r);
  if (rows[LN_RECURSE].state) {
    dl::Status st;
    if (!dl_file_lstat(a.target, &sb, true, r, a.debug, &st) && S_ISDIR(sb.st_mode))
      return link_mirror(r, a, status);
  }
  if (!dl_file_lstat(a.dst, &sb, true, r, a.debug, status)) {
    if (!rows[LN_DELETE].state) {
      DL_FILE_SYSERR(status, EEXIST, a.dst);
      if (trace)
        dl_trace_msg("   %s: file %s exists: %d %s", r, a.dst, status->info, status->native_error);
      return status->error;
    }
    char rm_opts[64];
    dl_file_pass_words(rm_opts, sizeof rm_opts, "", rows[LN_EXCLUSIVE].state,
                       rows[LN_SHARED].state, false, rows[LN_READ_ONLY].state);
    if (remove_existing(a.dst, sb, rm_opts, a.debug, status)) return status->error;
  } else if (status->error == DL_FILE_NOT_FOUND) {
    status->clear();
  } else {
    return status->error;
  }
  int rc = symbolic ? symlink(a.src, a.dst) : link(a.src, a.dst);
  int err = errno;
  if (trace)
    dl_trace_msg("   %s: %s to %s from %s: %s", r, symbolic ? "symlink" : "link", a.src, a.dst,
                 rc ? std::strerror(err) : "successful");
  if (rc) return DL_FILE_SYSERR(status, err, a.src);
  return 0;
}

}  // namespace

extern "C" int dl_mkdir(const char* dirname, const char* option_list, int debug,
                        dl_status_t* status) {
  static const char r[] = "dl_mkdir";
  status->clear();
  if (!dirname) return DL_NULL_ARG(status, "dirname");
  const char* list = option_list ? option_list : "";
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_MKDIR))
    dl_trace_msg("-> %s: [%s] [%s] [%d] []", r, dirname, list, debug);
  dl_options_t rows[kMkRows];
  std::memcpy(rows, kMkTemplate, sizeof rows);
  char copy[257];
  char resolved[256] = "";
  bool trace = dl_file_dbg(DL_FDBG_MKDIR, debug);
  if (DL_FILE_OPTIONS(list, copy, rows, kMkRows, "option_list", status) >= 0 &&
      !dl_file_resolve_arg(dirname, resolved, rows[MK_HARDPATH].state, "directory", r, trace,
                           debug, status))
    mkdir_steps(r, resolved, list, rows, trace, debug, status);
  char names[300];
  std::snprintf(names, sizeof names, "[%s]", resolved[0] ? resolved : dirname);
  exit_line(DL_FDBG_MKDIR, r, names, list, debug, status);
  return status->error;
}

extern "C" int dl_link(const char* source, const char* newname, const char* option_list,
                       int debug, dl_status_t* status) {
  static const char r[] = "dl_link";
  const char* list;
  if (dl_file_enter_pair(r, DL_FDBG_LINK, source, "source", newname, "newname", option_list, &list, debug,
                         status))
    return status->error;
  dl_options_t rows[kLnRows];
  std::memcpy(rows, kLnTemplate, sizeof rows);
  char copy[257];
  LinkArgs a{};
  a.source = source;
  a.newname = newname;
  a.list = list;
  a.rows = rows;
  a.debug = debug;
  bool trace = dl_file_dbg(DL_FDBG_LINK, debug);
  if (DL_FILE_OPTIONS(list, copy, rows, kLnRows, "option_list", status) >= 0 &&
      !link_resolve(r, a, trace, status))
    link_steps(r, a, trace, status);
  char names[600];
  std::snprintf(names, sizeof names, "[%s] [%s]", a.src[0] ? a.src : source,
                a.dst[0] ? a.dst : newname);
  exit_line(DL_FDBG_LINK, r, names, list, debug, status);
  return status->error;
}
