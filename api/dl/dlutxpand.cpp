// Reference expansion. One left-to-right scan of the text inside the braces
// with two pieces of state (the open quote and a pending backslash); a
// command form's inner text is expanded by the same scan first.

#include "dlutxpand.h"

#include "dlsignal.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dlfile.h"
#include "dllocale.h"
#include "dlutenv.h"
#include "dlutsys.h"

extern "C" char** environ;

namespace {

// Characters stored in a working output; one more than the result may hold,
// so that a command's final line feed can still be dropped.
constexpr size_t kCapacity = DL_TRANSLATE_SIZE;
// The longest expanded text (its terminator makes DL_TRANSLATE_SIZE).
constexpr size_t kMaxResult = DL_TRANSLATE_SIZE - 1;
// Command forms nested in command forms: each level holds two working
// buffers on the stack.
constexpr int kMaxDepth = 8;

// Fills carry "dl_translate" as the routine of their location.
#define XP_FAIL(st, err) dl_status_fail((st), (err), __FILE__, "dl_translate", __LINE__)
#define XP_SYSERR(st, code) dl_status_syserr((st), (code), __FILE__, "dl_translate", __LINE__)

// A working output that keeps counting past its capacity, so that an
// overflow can report the length it needed.
struct XpOutput {
  char text[kCapacity + 1];
  size_t len = 0;     // characters stored
  size_t wanted = 0;  // characters produced

  void put(const char* s, size_t n) {
    if (wanted == len && len + n <= kCapacity) {
      std::memcpy(text + len, s, n);
      len += n;
    }
    wanted += n;
  }
  void put(char c) { put(&c, 1); }
  bool overflowed() const { return wanted > kMaxResult; }
  const char* c_str() {
    text[len] = '\0';
    return text;
  }
};

struct XpContext {
  const char* original;  // the caller's text, braces included
  int mode;              // meaning of "$$" (0 to 4)
  bool restricted;       // no commands, only the listed variables
  dl_status_t* status;
};

int xp_scan(const char* s, size_t n, const XpContext& c, int depth, XpOutput& out, bool* rewrap);

int xp_refuse(const XpContext& c, const char* why) {
  XP_FAIL(c.status, DL_REFERENCE_NOT_ALLOWED);
  dl_status_text(c.status->buffer, c.original);
  dl_status_text(c.status->native_error, why);
  return c.status->error;
}

// The ENAMETOOLONG report: needed counts the terminator.
int xp_too_long(dl_status_t* status, const char* text, size_t needed) {
  XP_SYSERR(status, ENAMETOOLONG);
  status->info = needed > INT_MAX ? INT_MAX : static_cast<int>(needed);
  dl_status_text(status->msgs[0], text);
  dl_status_text(status->buffer, text);
  char shortform[33];
  if (dl_trim_filename(status->msgs[0], sizeof shortform, shortform) < 0) shortform[0] = '\0';
  dl_status_text(status->msgs[1], shortform);
  return status->error;
}

bool xp_name_char(char ch) {
  return ch != '\0' && !std::strchr(";&()<>|`\"'\\/~$*?. \t\n", ch);
}

bool xp_variable_allowed(const char* name) {
  return std::strncmp(name, "VORQUAL_", 8) == 0 || std::strcmp(name, "PWD") == 0 ||
         std::strcmp(name, "CWD") == 0;
}

// A variable's value, or its length in decimal. Unset names give an empty
// text (a length of 0); an empty name gives nothing at all.
int xp_variable(const char* s, size_t n, bool length, const XpContext& c, XpOutput& out) {
  if (n == 0) {
    if (length) out.put('0');
    return 0;
  }
  char name[256];
  if (n >= sizeof name) {
    char shown[256];
    std::memcpy(shown, s, sizeof shown - 1);
    shown[sizeof shown - 1] = '\0';
    return xp_too_long(c.status, shown, n + 1);
  }
  std::memcpy(name, s, n);
  name[n] = '\0';
  if (c.restricted && !xp_variable_allowed(name)) {
    char why[256];
    std::snprintf(why, sizeof why, "variable %.200s may not be read here", name);
    return xp_refuse(c, why);
  }
  const char* value = nullptr;
  char cwd[PATH_MAX];
  if (!std::strcmp(name, "PWD") || !std::strcmp(name, "CWD")) {
    value = getcwd(cwd, sizeof cwd) ? cwd : "";
  } else {
    value = dl_getenv(name);
    if (!value) value = "";
  }
  if (!length) {
    out.put(value, std::strlen(value));
    return 0;
  }
  char digits[24];
  int len = std::snprintf(digits, sizeof digits, "%zu", std::strlen(value));
  out.put(digits, static_cast<size_t>(len));
  return 0;
}

// The pipe's end state: a normal end is accepted; an error exit, a signal or
// a command the shell could not run fails.
int xp_exit_state(int wait_status, const char* cmd, dl_status_t* status) {
  int err = 0, info = 0;
  if (WIFSIGNALED(wait_status)) {
    err = DL_CHILD_SIGNALLED;
    info = WTERMSIG(wait_status);
  } else if (WIFEXITED(wait_status)) {
    int code = WEXITSTATUS(wait_status);
    if (code == 0) return 0;
    if (code == 127) {
      err = DL_CHILD_NOT_RUNNABLE;
    } else if (code > 128 && code < 255) {  // the shell's 128 + signal
      err = DL_CHILD_SIGNALLED;
      info = code - 128;
    } else {
      err = DL_CHILD_EXIT_CODE;
      info = code;
    }
  } else {
    err = DL_CHILD_SIGNALLED;
  }
  XP_FAIL(status, err);
  status->info = info;
  dl_status_text(status->buffer, cmd);
  return err;
}

// Runs cmd through /bin/sh with its standard output on a pipe and appends
// the output, less one final line feed. Reading stops once the output cannot
// fit; the child then sees a closed pipe.
int xp_run_shell(const char* cmd, const XpContext& c, XpOutput& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    XP_SYSERR(c.status, errno);
    dl_status_text(c.status->buffer, cmd);
    return c.status->error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(cmd),
                  nullptr};
  // The child gets the caller's signal mask without the signals the signal
  // service holds blocked for its own thread.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t mask;
  dl::Status mask_status(0);
  if (dl_signal_sigmask(SIG_BLOCK, nullptr, &mask, &mask_status) == 0) {
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    XP_SYSERR(c.status, rc);
    dl_status_text(c.status->buffer, cmd);
    return c.status->error;
  }
  size_t start = out.wanted;
  int read_error = 0;
  char chunk[4096];
  while (out.wanted <= kCapacity) {
    ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error = errno;
    if (got <= 0) break;
    out.put(chunk, static_cast<size_t>(got));
  }
  close(fds[0]);
  int wait_status = 0, wait_error = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno == EINTR) continue;
    wait_error = errno;
    break;
  }
  if (read_error || wait_error) {
    XP_SYSERR(c.status, read_error ? read_error : wait_error);
    dl_status_text(c.status->buffer, cmd);
    return c.status->error;
  }
  if (out.wanted == out.len && out.len > start && out.text[out.len - 1] == '\n') {
    --out.len;
    --out.wanted;
  }
  if (out.overflowed()) return xp_too_long(c.status, out.c_str(), out.wanted + 1);
  return xp_exit_state(wait_status, cmd, c.status);
}

int xp_sysinfo(const char* item, XpOutput& out) {
  char text[DL_SYSINFO_PATH_SIZE];
  dl_sysinfo_item(item, text);
  text[sizeof text - 1] = '\0';
  out.put(text, std::strlen(text));
  return 0;
}

// The file-name part of the resolved path; path is rewritten in place
// (DL_TRANSLATE_SIZE bytes).
int xp_basename(char* path, const XpContext& c, XpOutput& out) {
  if (dl_file_name(path, DL_TRANSLATE_SIZE, "REALPATH", 0, c.status)) return c.status->error;
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  out.put(base, std::strlen(base));
  return 0;
}

// A command form: the inner text (n bytes at s) expanded as if in braces,
// then a built-in function or a shell command.
int xp_command(const char* s, size_t n, const XpContext& c, int depth, XpOutput& out) {
  if (c.restricted) return xp_refuse(c, "commands may not run here");
  if (depth >= kMaxDepth) return xp_refuse(c, "commands nested too deeply");
  XpOutput inner;
  bool inner_rewrap = false;
  if (xp_scan(s, n, c, depth + 1, inner, &inner_rewrap)) return c.status->error;
  if (inner_rewrap) {
    if (inner.wanted + 2 > kMaxResult) return xp_too_long(c.status, inner.c_str(), inner.wanted + 3);
    std::memmove(inner.text + 1, inner.text, inner.len);
    inner.text[0] = '{';
    inner.text[inner.len + 1] = '}';
    inner.len += 2;
    inner.wanted += 2;
  }
  if (inner.overflowed()) return xp_too_long(c.status, inner.c_str(), inner.wanted + 1);
  char* cmd = const_cast<char*>(inner.c_str());
  if (!strncasecmp(cmd, "BASENAME ", 9)) {
    std::memmove(cmd, cmd + 9, inner.len - 9 + 1);
    return xp_basename(cmd, c, out);
  }
  if (!strncasecmp(cmd, "LC ", 3) || !strncasecmp(cmd, "UC ", 3)) {
    bool lower = cmd[0] == 'l' || cmd[0] == 'L';
    for (const char* p = cmd + 3; *p; ++p) {
      int ch = static_cast<unsigned char>(*p);
      out.put(static_cast<char>(lower ? dl_locale_tolower(ch) : dl_locale_toupper(ch)));
    }
    return 0;
  }
  if (!strncasecmp(cmd, "SYSINFO:", 8)) return xp_sysinfo(cmd + 8, out);
  if (!strcasecmp(cmd, "PID")) {
    char digits[24];
    int len = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(getpid()));
    out.put(digits, static_cast<size_t>(len));
    return 0;
  }
  return xp_run_shell(cmd, c, out);
}

// A reference that begins with '$' at s[i]; returns the index after it, or
// -1 on failure.
long xp_dollar(const char* s, size_t n, size_t i, const XpContext& c, int depth, XpOutput& out,
               bool* rewrap) {
  size_t j = i + 1;
  if (j < n && s[j] == '(') {
    const char* close = static_cast<const char*>(std::memchr(s + j + 1, ')', n - j - 1));
    size_t end = close ? static_cast<size_t>(close - s) : n;
    if (xp_command(s + j + 1, end - j - 1, c, depth, out)) return -1;
    return static_cast<long>(close ? end + 1 : n);
  }
  if (j < n && s[j] == '{') {
    bool length = j + 1 < n && s[j + 1] == '#';
    size_t name = j + 1 + (length ? 1 : 0);
    const char* close = static_cast<const char*>(std::memchr(s + name, '}', n - name));
    size_t end = close ? static_cast<size_t>(close - s) : n;
    if (xp_variable(s + name, end - name, length, c, out)) return -1;
    return static_cast<long>(close ? end + 1 : n);
  }
  if (j < n && s[j] == '$') {
    switch (c.mode) {
      case 0:  // an empty reference; the second '$' starts its own
        return static_cast<long>(j);
      case 1:
        xp_refuse(c, "\"$$\" references are not allowed here");
        return -1;
      case 2:
        return xp_dollar(s, n, j, c, depth, out, rewrap);
      case 3:
        out.put("$$", 2);
        *rewrap = true;
        return static_cast<long>(j + 1);
      default:
        out.put('$');
        *rewrap = true;
        return static_cast<long>(j + 1);
    }
  }
  size_t end = j;
  while (end < n && xp_name_char(s[end])) ++end;
  if (xp_variable(s + j, end - j, false, c, out)) return -1;
  return static_cast<long>(end);
}

// The character after a backslash, by the quote that is open.
void xp_escaped(char ch, char quote, XpOutput& out) {
  switch (ch) {
    case '\\':
      out.put(quote == '\'' ? "\\\\" : "\\", quote == '\'' ? 2 : 1);
      return;
    case '"':
      if (quote == '\'') out.put('\\');
      out.put('"');
      return;
    case '\'':
      // Inside single quotes the pair stays as written and the part stays
      // open, as inside double quotes.
      if (quote) out.put('\\');
      out.put('\'');
      return;
    default:
      if (quote) out.put('\\');
      out.put(ch);
      return;
  }
}

int xp_scan(const char* s, size_t n, const XpContext& c, int depth, XpOutput& out, bool* rewrap) {
  char quote = 0;
  bool backslash = false;
  size_t i = 0;
  while (i < n) {
    char ch = s[i];
    if (backslash) {
      backslash = false;
      xp_escaped(ch, quote, out);
      ++i;
    } else if (ch == '\\') {
      backslash = true;
      ++i;
    } else if (quote) {
      if (ch != quote) out.put(ch);
      else quote = 0;
      ++i;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
      ++i;
    } else if (ch == '`') {
      const char* close = static_cast<const char*>(std::memchr(s + i + 1, '`', n - i - 1));
      size_t end = close ? static_cast<size_t>(close - s) : n;
      if (xp_command(s + i + 1, end - i - 1, c, depth, out)) return c.status->error;
      i = close ? end + 1 : n;
    } else if (ch == '$') {
      long next = xp_dollar(s, n, i, c, depth, out, rewrap);
      if (next < 0) return c.status->error;
      i = static_cast<size_t>(next);
    } else {
      out.put(ch);
      ++i;
    }
    if (out.wanted > kCapacity) break;  // nothing more is stored
  }
  if (out.overflowed()) return xp_too_long(c.status, out.c_str(), out.wanted + 1);
  return 0;
}

}  // namespace

extern "C" bool dl_would_translate(const char* buffer) {
  if (!buffer || buffer[0] != '{') return false;
  size_t n = std::strlen(buffer);
  return n >= 2 && buffer[n - 1] == '}';
}

extern "C" int dl_translate(char* buffer, int size, int remote, dl_status_t* status) {
  status->clear();
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  if (!dl_would_translate(buffer)) return 0;
  int mode = remote & DL_TRANSLATE_MODE_MASK;
  if (mode > 4 || (remote & ~(DL_TRANSLATE_MODE_MASK | DL_TRANSLATE_RESTRICTED))) {
    DL_FAIL(status, DL_INVALID_ARGUMENT);
    dl_status_text(status->buffer, "remote");
    dl_status_text(status->native_error, "unknown expansion mode");
    buffer[0] = '\0';
    return status->error;
  }
  XpContext c{buffer, mode, (remote & DL_TRANSLATE_RESTRICTED) != 0, status};
  XpOutput out;
  bool rewrap = false;
  size_t n = std::strlen(buffer);
  if (xp_scan(buffer + 1, n - 2, c, 0, out, &rewrap)) {
    buffer[0] = '\0';
    return status->error;
  }
  size_t len = out.len + (rewrap ? 2 : 0);
  if (size <= 0 || len + 1 > static_cast<size_t>(size)) {
    char shown[KT_STATUS_TEXT];
    std::snprintf(shown, sizeof shown, rewrap ? "{%s}" : "%s", out.c_str());
    xp_too_long(status, shown, len + 1);
    buffer[0] = '\0';
    return status->error;
  }
  if (rewrap) {
    buffer[0] = '{';
    std::memcpy(buffer + 1, out.text, out.len);
    buffer[out.len + 1] = '}';
  } else {
    std::memcpy(buffer, out.text, out.len);
  }
  buffer[len] = '\0';
  status->clear();
  return 0;
}

extern "C" int dl_translate_cs(const char* source, char* dest, int source_length,
                               int dest_size) {
  if (!dest || dest_size <= 0) return 0;
  dest[0] = '\0';
  if (!source || source_length < 0 || source_length + 1 > dest_size) return 0;
  std::memcpy(dest, source, static_cast<size_t>(source_length));
  dest[source_length] = '\0';
  dl::Status status;
  if (dl_translate(dest, dest_size, 3 | DL_TRANSLATE_RESTRICTED, &status)) return 0;
  return static_cast<int>(std::strlen(dest));
}
