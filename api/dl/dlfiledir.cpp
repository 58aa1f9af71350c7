// File sets and directory listings: name lists from comma-separated file
// sets, patterns and directories, recursively; lists live on memory handle 2.

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dltrace.h"
#include "dlutstr.h"
#include "dlutxpand.h"

namespace {

constexpr int kNameMax = 255;
constexpr int kDataHandle = 2;
constexpr int kGrowStep = 11;  // slots added to a file-set array at a time

enum Row { TRANSLATE, ESCAPE, NODOTS, APPEND, APPENDSORT, RECURSE, DIR_DELIMITER, NOLIKE, kRows };
const dl_options_t kTemplate[kRows] = {
    {0, "TRANSLATE", 0, 0, 0, nullptr, 0},     {0, "ESCAPE", 0, 0, 0, nullptr, 0},
    {0, "NODOTS", 0, 0, 0, nullptr, 0},        {0, "APPEND", 0, 0, 0, nullptr, 0},
    {0, "APPENDSORT", 0, 0, 0, nullptr, 0},    {0, "RECURSE", 0, 0, 0, nullptr, 0},
    {0, "DIR_DELIMITER", 0, 0, 0, nullptr, 0}, {0, "$NOLIKE", 0, 0, 0, nullptr, 0},
};

struct Flags {
  bool escape, nodots, recurse, delimiter;
};

char* dup_name(const char* s, size_t len) {
  auto* p = static_cast<char*>(dl_mem_imalloc(kDataHandle, len + 1, 0, __FILE__, __LINE__));
  if (p) {
    std::memcpy(p, s, len);
    p[len] = '\0';
  }
  return p;
}

void free_names(std::vector<char*>& names, size_t from) {
  for (size_t i = from; i < names.size(); ++i) dl_mem_ifree(kDataHandle, names[i], __FILE__, __LINE__);
  names.resize(from);
}

bool is_dot_entry(const char* name, size_t len) {
  const char* last = name;
  for (size_t i = 0; i < len; ++i)
    if (name[i] == '/') last = name + i + 1;
  return !std::strcmp(last, ".") || !std::strcmp(last, "..");
}

int glob_failure(int rc, const char* pattern, dl_status_t* status) {
  int err = rc == GLOB_NOSPACE ? ENOMEM
            : rc == GLOB_ABORTED ? EACCES
            : rc == GLOB_NOMATCH ? ENOENT
#ifdef GLOB_NOSYS
            : rc == GLOB_NOSYS ? ENOEXEC
#endif
                               : EINVAL;
  return DL_FILE_SYSERR(status, err, pattern);
}

// A directory name as a literal glob prefix.
void glob_quote(const char* in, char* out, size_t size) {
  size_t o = 0;
  for (; *in && o + 2 < size; ++in) {
    if (std::strchr("*?[]\\", *in)) out[o++] = '\\';
    out[o++] = *in;
  }
  out[o] = '\0';
}

// Lists one pattern or directory into `names`, descending with RECURSE.
int scan(const char* pattern, const Flags& fl, std::vector<char*>& names, int debug,
         dl_status_t* status) {
  struct stat sb;
  glob_t g;
  std::memset(&g, 0, sizeof g);
  int rc;
  char expr[kNameMax * 2 + 8];
  size_t plen = std::strlen(pattern);
  if (plen && !(dl_stat(pattern, &sb) == 0 && S_ISDIR(sb.st_mode))) {
    rc = glob(pattern, GLOB_NOSORT | GLOB_ERR, nullptr, &g);
    if (rc) {
      globfree(&g);
      return glob_failure(rc, pattern, status);
    }
  } else {
    char quoted[kNameMax * 2 + 2];
    glob_quote(pattern, quoted, sizeof quoted);
    const char* sep = plen && pattern[plen - 1] != '/' ? "/" : "";
    std::snprintf(expr, sizeof expr, "%s%s*", quoted, sep);
    rc = glob(expr, GLOB_NOSORT | GLOB_ERR, nullptr, &g);
    if (rc && rc != GLOB_NOMATCH) {
      globfree(&g);
      return glob_failure(rc, expr, status);
    }
    bool first_found = rc == 0;
    if (!first_found) {
      globfree(&g);
      std::memset(&g, 0, sizeof g);
    }
    std::snprintf(expr, sizeof expr, "%s%s%c*", quoted, sep, '.');
    rc = glob(expr, GLOB_NOSORT | GLOB_ERR | (first_found ? GLOB_APPEND : 0), nullptr, &g);
    if (rc && !(rc == GLOB_NOMATCH && first_found)) {
      globfree(&g);
      return glob_failure(rc, expr, status);
    }
  }
  char name[kNameMax + 2];
  for (size_t i = 0; i < g.gl_pathc; ++i) {
    const char* found = g.gl_pathv[i];
    size_t len = std::strlen(found);
    bool dots = is_dot_entry(found, len);
    if (fl.nodots && dots) continue;
    bool dir = false;
    // Paths from the expansion are real paths, never stream names: the
    // plain system call is the right test and keeps a big listing cheap.
    if (fl.delimiter || fl.recurse) dir = stat(found, &sb) == 0 && S_ISDIR(sb.st_mode);
    bool slash = fl.delimiter && dir && found[len - 1] != '/';
    if (len + (slash ? 1 : 0) > kNameMax) {
      DL_FILE_TOO_LONG(status, found, len + (slash ? 1 : 0), kNameMax);
      break;
    }
    std::memcpy(name, found, len);
    if (slash) name[len++] = '/';
    name[len] = '\0';
    if (fl.escape && dl_would_translate(name)) {
      char work[256];
      std::memcpy(work, name, len + 1);
      if (dl_file_name(work, sizeof work, "ESCAPE", debug, status)) break;
      len = std::strlen(work);
      std::memcpy(name, work, len + 1);
    }
    char* copy = dup_name(name, len);
    if (!copy) {
      DL_NOMEM(status, "templist[j]", len + 1);
      status->data64[1] = dl_heapsize();
      break;
    }
    names.push_back(copy);
    // Descent never follows a link, nor enters "." or "..".
    if (fl.recurse && dir && !dots && lstat(found, &sb) == 0 && S_ISDIR(sb.st_mode)) {
      if (scan(found, fl, names, debug, status)) break;
    }
  }
  globfree(&g);
  return status->error;
}

void trace_result(const char* r, const char* pattern, char** list, int debug,
                  dl_status_t* status) {
  if (!dl_file_dbg(DL_FDBG_SCANDIR, debug)) return;
  if (status->error) {
    dl_trace_msg("   %s: %s: failed with errno %d", r, pattern, status->info);
  } else if (list && list[0]) {
    dl_trace_msg("   %s: %s: found the following files", r, pattern);
    for (int i = 0; list[i]; ++i) dl_trace_msg("   %s:  %s", r, list[i]);
  } else {
    dl_trace_msg("   %s: %s: found no files", r, pattern);
  }
}

}  // namespace

extern "C" int dl_scandir_cmp(const void* a, const void* b) {
  return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

extern "C" void dl_scandir_free(char** namelist) {
  if (!namelist) return;
  for (int i = 0; namelist[i]; ++i) {
    dl_mem_ifree(kDataHandle, namelist[i], __FILE__, __LINE__);
    namelist[i] = nullptr;
  }
  dl_mem_ifree(kDataHandle, namelist, __FILE__, __LINE__);
}

extern "C" int dl_scandir(const char* filematch, const char* option_list, char*** namelist,
                          int debug, dl_status_t* status) {
  static const char r[] = "dl_scandir";
  status->clear();
  status->count = 0;
  if (!filematch || !namelist) return DL_NULL_ARG(status, filematch ? "namelist" : "filematch");
  const char* list = option_list ? option_list : "";
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_SCANDIR))
    dl_trace_msg("-> %s: [%s] [%s] [] [%d] []", r, filematch, list, debug);
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  char copy[257];
  std::vector<char*> names;
  size_t kept = 0;
  char pattern[256] = "";
  size_t flen = std::strlen(filematch);
  if (DL_FILE_OPTIONS(list, copy, rows, kRows, "option_list", status) < 0) {
  } else if (flen > kNameMax) {
    DL_FILE_TOO_LONG(status, filematch, flen, kNameMax);
  } else {
    if (!rows[APPEND].state) *namelist = nullptr;
    if (*namelist)
      for (char** p = *namelist; *p; ++p) ++kept;
    std::memcpy(pattern, filematch, flen + 1);
    if (!rows[TRANSLATE].state || !dl_translate_filename(pattern, sizeof pattern, 0, 0, debug, status)) {
      Flags fl{rows[ESCAPE].state != 0, rows[NODOTS].state != 0, rows[RECURSE].state != 0,
               rows[DIR_DELIMITER].state != 0};
      if (scan(pattern, fl, names, debug, status)) free_names(names, 0);
    }
  }
  if (!status->error) {
    size_t total = kept + names.size();
    size_t bytes = (total + 1) * sizeof(char*);
    auto** out = static_cast<char**>(dl_mem_imalloc(kDataHandle, bytes, 0, __FILE__, __LINE__));
    if (!out) {
      free_names(names, 0);
      DL_NOMEM(status, "templist", bytes);
      status->data64[1] = dl_heapsize();
    } else {
      for (size_t i = 0; i < kept; ++i) out[i] = (*namelist)[i];
      std::copy(names.begin(), names.end(), out + kept);
      out[total] = nullptr;
      bool sort_all = kept && rows[APPEND].state && rows[APPENDSORT].state;
      char** from = sort_all ? out : out + kept;
      // Names of one listing share their directory part: comparing from
      // the end of the common prefix orders them the same, more cheaply.
      size_t common = from < out + total ? std::strlen(*from) : 0;
      for (char** p = from; p < out + total && common; ++p) {
        size_t i = 0;
        while (i < common && (*p)[i] == (*from)[i]) ++i;
        common = i;
      }
      std::sort(from, out + total, [common](const char* a, const char* b) {
        return std::strcmp(a + common, b + common) < 0;
      });
      if (*namelist) dl_mem_ifree(kDataHandle, *namelist, __FILE__, __LINE__);
      *namelist = out;
      status->count = total;
    }
  }
  trace_result(r, pattern[0] ? pattern : filematch, status->error ? nullptr : *namelist, debug,
               status);
  if (dl_file_exit_traced(DL_FDBG_SCANDIR, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%s] [%s] [] [%d] [] returned %lu matches, %d %s",
                 status->error ? '*' : ' ', r, filematch, list, debug,
                 static_cast<unsigned long>(status->count), status->error, tail);
  }
  return status->error;
}

namespace {

// A growing null-ended array of names on handle 2.
struct NameArray {
  char** v = nullptr;
  int count = 0;
  int cap = 0;

  int append(const char* name, dl_status_t* status) {
    if (count + 1 >= cap) {
      size_t bytes = static_cast<size_t>(cap + kGrowStep) * sizeof(char*);
      auto** grown = static_cast<char**>(
          v ? dl_mem_irealloc(kDataHandle, v, bytes, 0, __FILE__, __LINE__)
            : dl_mem_imalloc(kDataHandle, bytes, 0, __FILE__, __LINE__));
      if (!grown) {
        DL_NOMEM(status, "*filenames", bytes);
        status->data64[1] = dl_heapsize();
        return status->error;
      }
      v = grown;
      cap += kGrowStep;
      v[count] = nullptr;
    }
    size_t len = std::strlen(name);
    char* copy = dup_name(name, len);
    if (!copy) {
      DL_NOMEM(status, "(*filenames)[*num_files]", len + 1);
      status->data64[1] = dl_heapsize();
      return status->error;
    }
    v[count++] = copy;
    v[count] = nullptr;
    return 0;
  }
};

void trim_blanks(char* s) {
  size_t n = std::strlen(s);
  while (n && std::strchr(" \t\r\n", s[n - 1])) s[--n] = '\0';
  size_t b = std::strspn(s, " \t\r\n");
  if (b) std::memmove(s, s + b, n - b + 1);
}

}  // namespace

extern "C" int dl_parse_fileset(const char* filename, int expand_wildcards,
                                int allow_empty_wildcards, char*** filenames, int* num_files,
                                int* wildcards, int debug, dl_status_t* status) {
  status->clear();
  if (!filename || !filenames || !num_files)
    return DL_NULL_ARG(status, !filename ? "filename" : !filenames ? "filenames" : "num_files");
  *filenames = nullptr;
  *num_files = 0;
  if (wildcards) *wildcards = 0;
  std::vector<char> token(std::strlen(filename) + 1);
  NameArray out;
  const char* p = filename;
  while (*p) {
    if (dl_strtok(&p, token.data(), ",") == 0) break;
    trim_blanks(token.data());
    const char* member = token.data();
    if (!*member) continue;
    if (expand_wildcards && std::strpbrk(member, "?*")) {
      if (wildcards) *wildcards = 1;
      char** found = nullptr;
      if (dl_scandir(member, "TRANSLATE ESCAPE NODOTS", &found, debug, status)) {
        if (found) dl_scandir_free(found);
        if (status->error == DL_FILE_NOT_FOUND && allow_empty_wildcards) {
          status->clear();
          continue;
        }
        break;
      }
      for (int i = 0; found[i] && !status->error; ++i) out.append(found[i], status);
      dl_scandir_free(found);
      if (status->error) break;
    } else if (out.append(member, status)) {
      break;
    }
  }
  if (!out.v && !status->error) {
    out.v = static_cast<char**>(dl_mem_imalloc(kDataHandle, sizeof(char*), 0, __FILE__, __LINE__));
    if (!out.v) {
      DL_NOMEM(status, "*filenames", sizeof(char*));
      status->data64[1] = dl_heapsize();
      return status->error;
    }
    out.v[0] = nullptr;
  }
  *filenames = out.v;
  *num_files = out.count;
  return status->error;
}
