// Program path and command line, read from /proc/self.

#include "dlfile.h"
#include "dlsys.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlmem.h"
#include "dlutstr.h"


namespace {

constexpr size_t kExePathSize = 4097;
constexpr size_t kPathMax = 4096;  // longest PATH searched, its 4 extra bytes included
// Room for the joined command line that dl_argcargv splits: every byte of the
// 1,024 read may grow to five when quoted, and each argument gains quotes
// and a blank.
constexpr size_t kJoinedSize = 5 * DL_CMDLINE_MAX + 4 * (DL_CMDLINE_MAX / 2 + 1) + 1;

// Characters that a shell or the command-line splitter would interpret.
bool needs_quote(const char* arg) {
  if (!*arg) return true;
  for (const char* p = arg; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || std::strchr(" '\"\\$`!*?[]{}()<>|&;#~^", c)) return true;
  }
  return false;
}

// A backslash right before a single quote, quoted or closing, would escape
// that quote for the command-line splitter.
bool backslash_meets_quote(const char* arg) {
  for (const char* p = arg; *p; ++p)
    if (*p == '\\' && (p[1] == '\'' || p[1] == '\0')) return true;
  return false;
}

// Quotes one argument of the command-line text. Arguments where a backslash
// would meet a quote get each backslash as "\\" between quoted pieces, which
// a shell and the splitter both read as one backslash.
size_t quote_arg(char* out, const char* in) {
  if (!backslash_meets_quote(in)) return static_cast<size_t>(dl_shell_quote(out, in));
  char* o = out;
  char piece[DL_CMDLINE_MAX + 1];
  while (*in) {
    if (*in == '\\') {
      std::memcpy(o, "\"\\\\\"", 4);
      o += 4;
      ++in;
      continue;
    }
    size_t n = std::strcspn(in, "\\");
    std::memcpy(piece, in, n);
    piece[n] = '\0';
    o += dl_shell_quote(o, piece);
    in += n;
  }
  *o = '\0';
  return static_cast<size_t>(o - out);
}

}  // namespace

extern "C" char* dl_getcmdline(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return buffer;
  buffer[0] = '\0';
  FILE* f = dl_posix_fopen("/proc/self/cmdline", "re");
  if (!f) return buffer;
  char raw[DL_CMDLINE_MAX + 1];
  size_t n = std::fread(raw, 1, DL_CMDLINE_MAX, f);
  std::fclose(f);
  while (n && raw[n - 1] == '\0') --n;
  raw[n] = '\0';
  size_t used = 0;
  char quoted[5 * DL_CMDLINE_MAX + 4];
  for (const char* arg = raw; arg < raw + n; arg += std::strlen(arg) + 1) {
    const char* text = arg;
    if (needs_quote(arg)) {
      quote_arg(quoted, arg);
      text = quoted;
    }
    size_t len = std::strlen(text);
    size_t sep = used ? 1 : 0;
    if (used + sep + len + 1 > capacity) break;  // blank, text and terminator must fit
    if (sep) buffer[used++] = ' ';
    std::memcpy(buffer + used, text, len + 1);
    used += len;
  }
  return buffer;
}

extern "C" int dl_exe_path(char* path, unsigned int capacity, dl_status_t* status) {
  status->clear();
  if (!path || capacity == 0) return DL_NULL_ARG(status, "path");
  path[0] = '\0';
  int size = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  if (!dl_hardpath("/proc/self/exe", path, size, 0, status)) return status->error;
  return 0;
}

extern "C" void dl_argcargv(int* argc, char*** argv) {
  if (!argc || !argv) return;
  *argc = 0;
  *argv = nullptr;
  auto* line = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, kJoinedSize));
  if (!line) return;
  dl_getcmdline(line, kJoinedSize);
  int count = dl_cmdline_to_argv(line, nullptr);
  auto* words = static_cast<char**>(
      dl_mem_calloc(DL_MEM_DATA_HANDLE, static_cast<size_t>(count) + 1, sizeof(char*)));
  if (!words) {
    dl_mem_free(DL_MEM_DATA_HANDLE, line);
    return;
  }
  dl_cmdline_to_argv(line, words);
  char exe[kExePathSize];
  dl::Status st;
  bool have_exe = count > 0 && dl_exe_path(exe, sizeof exe, &st) == 0;
  int copied = 0;
  for (; copied < count; ++copied) {
    const char* text = copied == 0 && have_exe ? exe : words[copied];
    char* copy = dl_mem_strdup(DL_MEM_DATA_HANDLE, text);
    if (!copy) break;
    words[copied] = copy;
  }
  for (int i = copied; i < count; ++i) words[i] = nullptr;
  dl_mem_free(DL_MEM_DATA_HANDLE, line);
  *argc = copied;
  *argv = words;
}

extern "C" char* dl_findinpath(const char* name, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return nullptr;
  buffer[0] = '\0';
  if (!name || !*name) return nullptr;
  int size = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  dl::Status st;
  if (std::strchr(name, '/')) return dl_hardpath(name, buffer, size, 0, &st);
  const char* path = std::getenv("PATH");
  if (!path || std::strlen(path) + 4 > kPathMax) return nullptr;
  char dir[kPathMax];
  char candidate[2 * kPathMax];
  for (const char* list = path; *list;) {
    if (dl_strtok(&list, dir, " :\t") == 0) continue;  // an empty entry names no folder
    int n = std::snprintf(candidate, sizeof candidate, "%s%c%s", dir, '/', name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof candidate) continue;  // never a cut name
    struct stat sb;
    if (stat(candidate, &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    if (!(sb.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) continue;
    if (dl_hardpath(candidate, buffer, size, 0, &st)) return buffer;
    buffer[0] = '\0';
    return nullptr;
  }
  return nullptr;
}
