// The option-driven name builder dl_file_name.

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlffl.h"
#include "dlfile.h"
#include "dloption.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "dlutxpand.h"

namespace {

constexpr int kNameMax = 255;
constexpr int kWork = 1024;  // work area of intermediate results

enum Row {
  TEMPNAME, PREFIX, SUFFIX, DEFAULTPATH, PATH, REPLACING, REALPATH, REALPATHAT, HARDPATH,
  RELATIVEPATH, IDPATH, NORMALPATH, TRANSLATE, REMOTE, ESCAPE, PARSE, WILDCARDS, TRIM,
  MULTIFILE, QUOTE, UNQUOTE, LONGNAME, SHORTNAME, UNIX_, FLATFILE, TRUSTED, kRows
};

const dl_options_t kTemplate[kRows] = {
    {0, "TEMPNAME", 0, 0, 0, nullptr, 0},   {0, "PREFIX", 0, 0, 1, nullptr, 0},
    {0, "SUFFIX", 0, 0, 1, nullptr, 0},     {1, "DEFAULTPATH", 0, 0, 0, nullptr, 0},
    {1, "PATH", 0, 0, 0, nullptr, 0},       {1, "REPLACING", 0, 0, 0, nullptr, 0},
    {2, "REALPATH", 0, 0, 0, nullptr, 0},   {2, "REALPATHAT", 0, 0, 0, nullptr, 0},
    {2, "HARDPATH", 0, 0, 0, nullptr, 0},   {2, "RELATIVEPATH", 0, 0, 0, nullptr, 0},
    {2, "IDPATH", 0, 0, 0, nullptr, 0},     {0, "NORMALPATH", 0, 0, 0, nullptr, 0},
    {0, "TRANSLATE", 0, 0, 0, nullptr, 0},  {0, "REMOTE", 0, 0, 1, nullptr, 0},
    {0, "ESCAPE", 0, 0, 0, nullptr, 0},     {3, "PARSE", 0, 0, 0, nullptr, 0},
    {3, "WILDCARDS", 0, 0, 0, nullptr, 0},  {0, "TRIM", 0, 0, 1, nullptr, 0},
    {0, "MULTIFILE", 0, 0, 1, nullptr, 0},  {4, "QUOTE", 0, 0, 0, nullptr, 0},
    {4, "UNQUOTE", 0, 0, 0, nullptr, 0},    {5, "LONGNAME", 0, 0, 0, nullptr, 0},
    {5, "SHORTNAME", 0, 0, 0, nullptr, 0},  {0, "UNIX", 0, 0, 0, nullptr, 0},
    {0, "FLATFILE", 0, 0, 0, nullptr, 0},   {0, "$TRUSTED", 0, 0, 0, nullptr, 0},
};

#define NAME_FAIL(st, err) dl_status_fail((st), (err), __FILE__, "dl_file_name", __LINE__)

int option_pair(dl_status_t* st, int err, const char* a, const char* b) {
  NAME_FAIL(st, err);
  dl_status_text(st->msgs[0], a);
  dl_status_text(st->msgs[1], b);
  return st->error;
}

int too_long(dl_status_t* st, const char* name, size_t len, int limit) {
  return dl_file_too_long(st, name, len, limit, __FILE__, "dl_file_name", __LINE__);
}

// Copies a work result back into the caller's buffer when it fits.
int put_back(dl_status_t* st, char* filename, int size, const char* result) {
  size_t len = std::strlen(result);
  if (static_cast<long>(len) >= size) return too_long(st, result, len, size - 1);
  std::memmove(filename, result, len + 1);
  return 0;
}

struct Args {
  bool on[kRows];
  const char* value[kRows];
  int multifile = 1;
  int remote = 1;
};

int read_options(const char* list, char* copy, Args* a, dl_status_t* status) {
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  for (int i = 0; i < kRows; ++i) {
    a->on[i] = false;
    a->value[i] = nullptr;
  }
  if (DL_FILE_OPTIONS(list, copy, rows, kRows, "passed_option_list", status) < 0)
    return status->error;
  for (int i = 0; i < kRows; ++i) {
    a->on[i] = rows[i].state != 0;
    a->value[i] = rows[i].data;
  }
  if (!a->on[TEMPNAME]) {
    for (int r : {PREFIX, SUFFIX, REPLACING})
      if (a->on[r]) return option_pair(status, DL_OPT_REQUIRES, kTemplate[r].option, "TEMPNAME");
  }
  if (a->on[REALPATHAT]) {
    if (a->on[DEFAULTPATH]) return option_pair(status, DL_OPT_GROUP_CONFLICT, "DEFAULTPATH", "REALPATHAT");
    if (a->on[PATH]) return option_pair(status, DL_OPT_GROUP_CONFLICT, "PATH", "REALPATHAT");
  }
  if (a->on[MULTIFILE]) {
    const char* v = a->value[MULTIFILE] ? a->value[MULTIFILE] : "";
    if (!strcasecmp(v, "ON")) a->multifile = 1;
    else if (!strcasecmp(v, "OFF")) a->multifile = 0;
    else return option_pair(status, DL_OPT_BAD_SYNTAX, "MULTIFILE", v);
  }
  if (a->on[REMOTE]) {
    if (!a->on[TRANSLATE]) return option_pair(status, DL_OPT_REQUIRES, "REMOTE", "TRANSLATE");
    static const char* const kModes[] = {"ERROR", "PROCESS", "IGNORE", "CONVERT"};
    const char* v = a->value[REMOTE] ? a->value[REMOTE] : "";
    a->remote = 0;
    for (int m = 0; m < 4; ++m)
      if (!strcasecmp(v, kModes[m])) a->remote = m + 1;
    if (!a->remote) return option_pair(status, DL_OPT_BAD_SYNTAX, "REMOTE", v);
  }
  if (a->on[TRUSTED] && !a->on[TRANSLATE])
    return option_pair(status, DL_OPT_REQUIRES, "$TRUSTED", "TRANSLATE");
  return 0;
}

// Converts each member of a file-set list in place. -1 when the name is to
// be treated as a single name after all.
int convert_list(char* filename, int size, const char* list, const Args& a, const char* path,
                 int debug, dl_status_t* status) {
  char** names = nullptr;
  int count = 0;
  if (dl_parse_fileset(filename, a.on[WILDCARDS] ? 1 : 0, 0, &names, &count, nullptr, debug,
                       status)) {
    if (names) dl_scandir_free(names);
    if (status->info != ENOENT) return status->error;
    status->clear();
    return -1;
  }
  char reduced[257];
  dl_status_text(reduced, list);
  dl_delete_option(reduced, "PARSE");
  dl_delete_option(reduced, "WILDCARDS");
  int used = 0;
  for (int i = 0; names[i]; ++i) {
    size_t len = std::strlen(names[i]);
    int comma = i ? 1 : 0;
    if (static_cast<long>(used + comma + len) >= size) {
      too_long(status, names[i], used + comma + len, size - 1);
      break;
    }
    if (comma) filename[used++] = ',';
    std::memcpy(filename + used, names[i], len + 1);
    if (dl_file_name(filename + used, size - used, reduced, debug, status, path)) break;
    used += static_cast<int>(std::strlen(filename + used));
  }
  dl_scandir_free(names);
  return status->error;
}

int make_tempname(char* filename, int size, Args* a, const char* path, int debug,
                  dl_status_t* status) {
  char dir[256];
  if (a->on[REPLACING]) {
    dl_filename_t parts;
    dl_disassemble_filename(path, &parts);
    dl_status_text(dir, parts.path);
  } else if (path) {
    dl_status_text(dir, path);
  } else {
    dl_tmpdir(dir, sizeof dir);
  }
  if (a->on[LONGNAME] || a->on[SHORTNAME]) {
    if (dl_file_name(dir, sizeof dir, a->on[LONGNAME] ? "LONGNAME" : "SHORTNAME", debug, status))
      return status->error;
  }
  a->on[DEFAULTPATH] = a->on[PATH] = a->on[LONGNAME] = a->on[SHORTNAME] = false;
  const char* suffix = a->value[SUFFIX];
  char ext[256] = "";
  if (!suffix && a->on[REPLACING]) {
    dl_filename_t parts;
    dl_disassemble_filename(path, &parts);
    dl_status_text(ext, parts.extension);
    if (ext[0]) suffix = ext;
  }
  const char* prefix = a->value[PREFIX] ? a->value[PREFIX] : "kt";
  if (std::strlen(dir) + std::strlen(prefix) + 12 + (suffix ? std::strlen(suffix) : 0) >= kWork)
    return too_long(status, dir, std::strlen(dir), kWork - 1);
  char work[kWork];
  dl_tempnam(dir, prefix, work, suffix);
  return put_back(status, filename, size, work);
}

// RELATIVEPATH: the name relative to the working directory when it lies
// inside it.
int make_relative(char* filename, int size, int debug, dl_status_t* status) {
  char cwd[256];
  char real[kWork];
  if (!dl_getcwd(cwd, sizeof cwd, debug, status)) return status->error;
  if (!dl_realpath(filename, real, sizeof real, debug, status)) return status->error;
  size_t c = std::strlen(cwd);
  if (std::strncmp(real, cwd, c) != 0) return 0;
  const char* rest;
  if (real[c] == '\0') {
    rest = cwd[c - 1] == '/' ? "./" : ".";
  } else if (real[c] == '/' && real[c + 1] == '\0') {
    rest = "./";
  } else if (real[c] == '/') {
    rest = real + c + 1;
  } else if (cwd[c - 1] == '/') {
    rest = real + c;
  } else {
    return 0;
  }
  size_t len = std::strlen(rest);
  if (static_cast<long>(len) >= size) return too_long(status, real, len, size - 1);
  std::memmove(filename, rest, len + 1);
  return 0;
}

// ESCAPE: "{...}" becomes "{{...}}" with $ ` ' \ " escaped.
int escape_name(char* filename, int size, dl_status_t* status) {
  if (!dl_would_translate(filename)) return 0;
  char work[kWork];
  size_t len = std::strlen(filename);
  if (len + 2 >= sizeof work) return too_long(status, filename, len + 2, size - 1);
  work[0] = '{';
  std::memcpy(work + 1, filename, len + 1);
  errno = 0;
  dl_escape(work + 1, sizeof work - 2, "$`'\\\"", '\\');
  if (errno == ENOBUFS) return too_long(status, filename, sizeof work, size - 1);
  std::strcat(work, "}");
  return put_back(status, filename, size, work);
}

int convert(char* filename, int size, const char* list, Args* a, const char* path, int debug,
            dl_status_t* status) {
  if (a->on[TEMPNAME]) filename[0] = '\0';
  if (a->on[UNQUOTE]) dl_unquote_filename(filename);
  if (a->on[PARSE] || a->on[WILDCARDS]) {
    int rc = convert_list(filename, size, list, *a, path, debug, status);
    if (rc >= 0) return rc;
  }
  if (a->on[TEMPNAME] && make_tempname(filename, size, a, path, debug, status))
    return status->error;
  size_t len = std::strlen(filename);
  if (len > kNameMax) return too_long(status, filename, len, kNameMax);
  if (a->on[TRANSLATE]) {
    int remote = a->remote | (a->on[TRUSTED] ? DL_FILE_TRANSLATE_TRUSTED : 0);
    if (dl_translate_filename(filename, size, a->multifile, remote, debug, status))
      return status->error;
  }
  // FLATFILE: work on the file name of a table-file specification alone.
  char aux[kWork] = "";
  char range[kWork] = "";
  if (a->on[FLATFILE]) {
    size_t flen = std::strlen(filename);
    if (flen >= kWork) return too_long(status, filename, flen, kWork - 1);
    char file[kWork];
    dl::FileSpec::parse(filename, file, aux, range);
    std::memcpy(filename, file, std::strlen(file) + 1);
  }
  char work[kWork];
  if (a->on[DEFAULTPATH] || a->on[PATH]) {
    char dir[256];
    dl_status_text(dir, path);
    if (a->on[TRANSLATE]) {
      int remote = a->remote | (a->on[TRUSTED] ? DL_FILE_TRANSLATE_TRUSTED : 0);
      if (dl_translate_filename(dir, sizeof dir, a->multifile, remote, debug, status))
        return status->error;
    }
    char* r = a->on[DEFAULTPATH] ? dl_defaultpath(filename, dir, work, kWork, debug, status)
                                 : dl_replacepath(filename, dir, work, kWork, debug, status);
    if (!r || put_back(status, filename, size, work)) return status->error;
  }
  if (a->on[IDPATH]) a->on[HARDPATH] = a->on[LONGNAME] = a->on[NORMALPATH] = true;
  if (a->on[RELATIVEPATH] && make_relative(filename, size, debug, status)) return status->error;
  if (a->on[REALPATH] || a->on[REALPATHAT]) {
    char* r = a->on[REALPATH] ? dl_realpath(filename, work, kWork, debug, status)
                              : dl_realpathat(path, filename, work, kWork, debug, status);
    if (!r || put_back(status, filename, size, work)) return status->error;
  }
  if (a->on[HARDPATH]) {
    if (!dl_hardpath(filename, work, kWork, debug, status) ||
        put_back(status, filename, size, work))
      return status->error;
  }
  if (a->on[NORMALPATH]) {
    if (!dl_normalpath(filename, work, kWork, debug, status) ||
        put_back(status, filename, size, work))
      return status->error;
  }
  if (a->on[ESCAPE] && escape_name(filename, size, status)) return status->error;
  if (a->on[FLATFILE]) {
    int full = dl::FileSpec::fullsize(filename, aux, range);
    if (full >= size || full >= kWork) return too_long(status, filename, full, size - 1);
    dl::FileSpec::construct(filename, aux, range, work);
    std::memcpy(filename, work, static_cast<size_t>(full) + 1);
  }
  if (a->on[QUOTE]) {
    len = std::strlen(filename);
    if (len + 2 >= sizeof work) return too_long(status, filename, len + 2, size - 1);
    std::memcpy(work, filename, len + 1);
    dl_quote_filename(work);
    if (put_back(status, filename, size, work)) return status->error;
  }
  if (a->on[TRIM]) {
    int width = static_cast<int>(std::strtol(a->value[TRIM] ? a->value[TRIM] : "0", nullptr, 10));
    if (width > 256) width = 256;
    if (width >= 5 && width <= size) dl_trim_filename(filename, width, filename);
  }
  if (!filename[0]) {
    NAME_FAIL(status, DL_FILE_NAME_EMPTY);
    dl_status_text(status->buffer, "filename cannot be empty");
    return status->error;
  }
  return 0;
}

}  // namespace

extern "C" int dl_file_name(char* filename, int size, const char* passed_option_list, int debug,
                            dl_status_t* status, ...) {
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (dl_file_init(debug, status)) return status->error;
  const char* list = passed_option_list ? passed_option_list : "";
  char copy[257];
  Args a;
  if (read_options(list, copy, &a, status)) return status->error;
  const char* path = nullptr;
  if (a.on[DEFAULTPATH] || a.on[PATH] || a.on[REPLACING] || a.on[REALPATHAT]) {
    va_list ap;
    va_start(ap, status);
    path = va_arg(ap, const char*);
    va_end(ap);
    if (!path) return option_pair(status, DL_NULL_ARGUMENT, "path", "dl_file_name");
    size_t plen = std::strlen(path);
    if (plen > kNameMax) return too_long(status, path, plen, kNameMax);
  }
  char original[kWork];
  dl_status_text(original, filename);
  convert(filename, size, list, &a, path, debug, status);
  if (dl_file_dbg(DL_FDBG_GLOBAL, debug)) {
    const char* r = "dl_file_name";
    if (status->error)
      dl_trace_msg("   %s: error converting filename: %s using %s: %d %s", r, filename, list,
                   status->info, status->native_error);
    else if (std::strcmp(original, filename)) {
      dl_trace_msg("   %s: original filename:  %s", r, original);
      dl_trace_msg("   %s: options:            %s", r, list);
      dl_trace_msg("   %s: converted filename: %s", r, filename);
    } else {
      dl_trace_msg("   %s: no change to filename: %s using %s", r, filename, list);
    }
  }
  return status->error;
}
