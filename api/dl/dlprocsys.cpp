// Running command lines: dl_system with its options, dl_proc_system (the
// system's counterpart of system(3)) and dl_shell.
//
// Another user, where this process may not change ids, is reached through
// sudo running that user's login shell: the whole line, with its ';', '|'
// and redirections, then runs as the target user. SIGINT and SIGQUIT are
// ignored while any dl_proc_system call runs; the first call saves the
// actions and the last one restores them.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dldata.h"
#include "dlerror.h"
#include "dlfile.h"
#include "dlmask.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlpipe.h"
#include "dlproc.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"

namespace {

constexpr int kCommandMax = 1024;  // characters of a command line
constexpr int kUserMax = 64;       // characters of USERNAME and PASSWORD
constexpr int kCwdMax = 255;
constexpr int kTrimmed = 256;    // command line in a status buffer
constexpr int kScratch = 32768;  // bytes of a read that is thrown away

// ---------------------------------------------------------------- SIGINT and SIGQUIT

dl::GlobalObject<dl::Mtx> Dl_procsys_mtx("Dl_procsys_mtx", __FILE__, __LINE__);
int Dl_procsys_ignoring = 0;  // dl_proc_system calls that ignore the signals
struct sigaction Dl_procsys_sigint;
struct sigaction Dl_procsys_sigquit;

// Ignores SIGINT and SIGQUIT; the actions from before the first call go to
// the record, for the child.
int ignore_signals(dl_proc_t* proc, dl_status_t* st) {
  dl::MtxGuard guard(Dl_procsys_mtx.obj);
  if (Dl_procsys_ignoring == 0) {
    struct sigaction ign;
    std::memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    if (sigaction(SIGINT, &ign, &Dl_procsys_sigint) != 0) return DL_SYSERR(st, errno);
    if (sigaction(SIGQUIT, &ign, &Dl_procsys_sigquit) != 0) {
      int err = errno;
      sigaction(SIGINT, &Dl_procsys_sigint, nullptr);
      return DL_SYSERR(st, err);
    }
  }
  ++Dl_procsys_ignoring;
  proc->sigint_act = Dl_procsys_sigint;
  proc->sigquit_act = Dl_procsys_sigquit;
  return 0;
}

int restore_signals(dl_status_t* st) {
  dl::MtxGuard guard(Dl_procsys_mtx.obj);
  if (Dl_procsys_ignoring <= 0 || --Dl_procsys_ignoring > 0) return 0;
  int err = 0;
  if (sigaction(SIGINT, &Dl_procsys_sigint, nullptr) != 0) err = errno;
  if (sigaction(SIGQUIT, &Dl_procsys_sigquit, nullptr) != 0 && !err) err = errno;
  if (err && !st->error) DL_SYSERR(st, err);
  return err;
}

// ---------------------------------------------------------------- helpers

void trim_into_buffer(dl_status_t* st, const char* commandline) {
  char trimmed[kTrimmed];
  if (dl_trim_filename(commandline, kTrimmed, trimmed) < 0) dl_status_text(trimmed, commandline);
  dl_status_text(st->buffer, trimmed);
}

int too_long(dl_status_t* st, const char* what, size_t len, int limit, const char* routine,
             int line) {
  dl_status_fail(st, DL_ARG_LIST_TOO_LONG, __FILE__, routine, line);
  dl_status_text(st->context, what);
  dl_status_text(st->msgs[0], what);
  st->data[0] = static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len);
  st->data[1] = limit;
  return st->error;
}

void* mem_alloc(size_t bytes) {
  return dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__);
}
void mem_free(void* p) {
  if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
}

// The login shell of a user (SHELL or /bin/sh where the account names
// none) into shell (room for 256 characters).
int login_shell(const char* username, char* shell, dl_status_t* st) {
  long n = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t bytes = n > 0 ? static_cast<size_t>(n) : 16384;
  char* pbuf = static_cast<char*>(mem_alloc(bytes));
  if (!pbuf) return dl_status_nomem(st, "pbuf", bytes, __FILE__, "dl_proc_system", __LINE__);
  struct passwd pw, *res = nullptr;
  int rc = getpwnam_r(username, &pw, pbuf, bytes, &res);
  if (rc != 0) {
    mem_free(pbuf);
    return dl_status_syserr(st, rc, __FILE__, "dl_proc_system", __LINE__);
  }
  if (!res) {
    mem_free(pbuf);
    dl_status_fail(st, DL_FILE_NO_OWNER, __FILE__, "dl_proc_system", __LINE__);
    dl_status_text(st->buffer, username);
    return st->error;
  }
  const char* found = pw.pw_shell && *pw.pw_shell ? pw.pw_shell : dl_getenv("SHELL");
  dl_status_text(*reinterpret_cast<char(*)[256]>(shell), found && *found ? found : "/bin/sh");
  mem_free(pbuf);
  return 0;
}

void default_shell(char* shell) {
  const char* found = dl_getenv("SHELL");
  dl_status_text(*reinterpret_cast<char(*)[256]>(shell), found && *found ? found : "/bin/sh");
}

// The sudo command that runs `shell -c line` as the user; a new block.
char* sudo_command(const char* shell, const char* line, const char* username, const char* password,
                   dl_status_t* st) {
  size_t inner_size = 5 * std::strlen(shell) + 5 * std::strlen(line) + 16;
  size_t size = dl_proc_sudo_size(inner_size, std::strlen(username)) + 1;
  char* inner = static_cast<char*>(mem_alloc(inner_size));
  char* cmd = static_cast<char*>(mem_alloc(size));
  if (!inner || !cmd) {
    mem_free(inner);
    mem_free(cmd);
    dl_status_nomem(st, "commandline", size + inner_size, __FILE__, "dl_proc_system", __LINE__);
    return nullptr;
  }
  int n = dl_shell_quote(inner, shell);
  std::memcpy(inner + n, " -c ", 5);
  dl_shell_quote(inner + n + 4, line);
  dl_proc_sudo(cmd, inner, username, password, true);
  mem_free(inner);
  return cmd;
}

// Writes the password and a line feed into the pipe that is sudo's
// standard input, then closes both ends.
int deliver_password(int* fds, const char* password, dl_status_t* st) {
  size_t n = std::strlen(password);
  char* text = static_cast<char*>(mem_alloc(n + 2));
  int err = 0;
  if (!text) {
    dl_status_nomem(st, "password", n + 2, __FILE__, "dl_proc_system", __LINE__);
  } else {
    std::memcpy(text, password, n);
    text[n] = '\n';
    size_t done = 0;
    while (done < n + 1) {
      ssize_t w = write(fds[1], text + done, n + 1 - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(w);
    }
    explicit_bzero(text, n + 2);
    mem_free(text);
    if (err) DL_SYSERR(st, err);
  }
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
  return st->error;
}

// A single look (timeout 0) that finds the program running is no success.
int still_running(bool active, const char* routine, dl_status_t* st) {
  if (!active) return 0;
  dl_status_fail(st, DL_EXCEPTION, __FILE__, routine, __LINE__);
  dl_status_text(st->buffer, "program still active");
  return st->error;
}

}  // namespace

int dl_proc_system_status(int rc, int shell, dl_status_t* status, const char* routine, int line) {
  dl_iexit_status(rc, shell, status, routine, __FILE__, line);
  if (status->error == DL_CHILD_NORMAL_END) status->clear();
  return status->error;
}

// ---------------------------------------------------------------- dl_proc_system

namespace {

// What one dl_proc_system call holds, released on every path.
struct SystemRun {
  dl_proc_t proc{};
  char shell[256] = "";
  char* text = nullptr;  // the command split into argv
  const char** argv = nullptr;
  const char* shell_argv[4] = {nullptr, nullptr, nullptr, nullptr};
  int pw_pipe[2] = {-1, -1};
  bool ignoring = false;
  bool sigchld_blocked = false;  // by this call
  bool mask_changed = false;
};

void release(SystemRun& r, dl_status_t* st) {
  if (r.proc.pid > 0) {
    dl::Status cst;
    cst.clear();
    dl_proc_close(&r.proc, &cst);
    if (cst.error && !st->error) st->copy(&cst);
  }
  mem_free(r.argv);
  mem_free(r.text);
  for (int& fd : r.pw_pipe)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  if (r.ignoring) restore_signals(st);
  if (r.mask_changed && r.sigchld_blocked) {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    dl::Status mst;
    if (dl_signal_sigmask(SIG_UNBLOCK, &chld, nullptr, &mst) && !st->error) st->copy(&mst);
  }
}

// Builds argv: the shell with -c and the line, or, for another user where
// this process may not switch, sudo around the user's login shell.
int prepare(SystemRun& r, const char* commandline, const char* username, const char* password,
            bool* pass_user, dl_status_t* st) {
  *pass_user = false;
  if (username && *username) {
    bool allowed = false;
    if (dl_proc_can_change_user(&allowed, st) || login_shell(username, r.shell, st))
      return st->error;
    *pass_user = allowed;
    if (!allowed) {
      r.text = sudo_command(r.shell, commandline, username, password, st);
      if (!r.text) return st->error;
      int argc = 0;
      if (dl_proc_cmdline_to_argv(r.text, &argc, &r.argv, st)) return st->error;
      if (password && *password) {
        if (dl_posix_pipe2(r.pw_pipe, O_CLOEXEC) != 0) return DL_SYSERR(st, errno);
        r.proc.dups[0] = {r.pw_pipe[0], 0};
        r.proc.num_dups = 1;
      }
      return 0;
    }
  } else {
    default_shell(r.shell);
  }
  r.shell_argv[0] = r.shell;
  r.shell_argv[1] = "-c";
  r.shell_argv[2] = commandline;
  return 0;
}

}  // namespace

int dl_proc_system(const char* commandline, const char** envp, const char* cwd,
                   const char* username, const char* password, int_64 timeout, int on_interrupt,
                   int debug, dl_status_t* status) {
  status->clear();
  if (!commandline) return DL_NULL_ARG(status, "commandline");
  size_t len = std::strlen(commandline);
  if (len > kCommandMax)
    return too_long(status, "commandline", len, kCommandMax, "dl_proc_system", __LINE__);
  SystemRun r;
  bool pass_user = false;
  do {
    if (prepare(r, commandline, username, password, &pass_user, status)) break;
    if (ignore_signals(&r.proc, status)) break;
    r.ignoring = true;
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    if (dl_signal_sigmask(SIG_BLOCK, &chld, &r.proc.sigmask, status)) break;
    r.mask_changed = true;
    r.sigchld_blocked = !sigismember(&r.proc.sigmask, SIGCHLD);
    r.proc.system = true;
    const char** argv = r.argv ? r.argv : r.shell_argv;
    if (dl_proc_spawn(argv[0], argv, envp, cwd, pass_user ? username : nullptr,
                      pass_user ? password : nullptr, false, on_interrupt, debug, &r.proc, status))
      break;
    if (r.pw_pipe[1] >= 0 && deliver_password(r.pw_pipe, password, status)) break;
    int rc = 0;
    bool active = false;
    if (dl_proc_status(&r.proc, timeout, debug, &rc, &active, status) ||
        still_running(active, "dl_proc_system", status) ||
        dl_proc_system_status(rc, 1, status, "dl_proc_system", __LINE__)) {
      trim_into_buffer(status, commandline);
      break;
    }
  } while (false);
  if (status->error && r.proc.pid > 0) status->data[14] = r.proc.pid;
  release(r, status);
  return status->error;
}

// ---------------------------------------------------------------- dl_system

namespace {

enum {
  S_CAPTURE,
  S_DISCARD,
  S_NOSHELL,
  S_KORN,
  S_ASCII,
  S_BINARY,
  S_USERNAME,
  S_PASSWORD,
  S_REALLOC,
  S_NOFLUSH,
  S_MERGE_ENV,
  S_NOPATH,
  S_TIMEOUT,
  S_DEBUG,
  S_CWD,
  S_ON_INTERRUPT,
  S_ROWS
};

const dl_options_t kSystemTemplate[S_ROWS] = {
    {1, "CAPTURE", 0, 0, 0, nullptr, 0},   {1, "DISCARD", 0, 0, 0, nullptr, 0},
    {2, "NOSHELL", 0, 0, 0, nullptr, 0},   {2, "KORN", 0, 0, 0, nullptr, 0},
    {3, "ASCII", 0, 0, 0, nullptr, 0},     {3, "BINARY", 0, 0, 0, nullptr, 0},
    {0, "USERNAME", 4, 0, 1, nullptr, 0},  {0, "PASSWORD", 0, 0, 1, nullptr, 0},
    {0, "REALLOC", 0, 0, 0, nullptr, 0},   {0, "NOFLUSH", 0, 0, 0, nullptr, 0},
    {0, "MERGE_ENV", 0, 0, 0, nullptr, 0}, {0, "NOPATH", 0, 0, 0, nullptr, 0},
    {0, "TIMEOUT", 0, 0, 1, nullptr, 0},   {0, "DEBUG", 0, 0, 0, nullptr, 0},
    {0, "CWD", 0, 0, 1, nullptr, 0},       {0, "ON_INTERRUPT", 0, 0, 1, nullptr, 0},
};

const char* const kKornFormat = "if [ -f \"$ENV\" ]; then . \"$ENV\"; fi; %s";

// One dl_system call: what it parsed and what it holds.
struct SystemCall {
  const char* commandline = nullptr;
  dl_options_t rows[S_ROWS];
  char* copy = nullptr;
  size_t copy_len = 0;
  char* remaining = nullptr;
  int_64 timeout = -1;
  timeval start{};
  int on_interrupt = 0;
  bool debug = false;
  bool merge = false;    // the environment joins the process's
  char* korn = nullptr;  // the Korn shell command
  char pwd[264] = "";
  char** list = nullptr;        // envp plus PWD (KORN)
  const char** envp = nullptr;  // the environment handed on
  char** combined = nullptr;
  char* argtext = nullptr;
  const char** argv = nullptr;
  dl_proc_t proc{};
  char* scratch = nullptr;

  bool given(int row) const { return rows[row].state != 0; }
  const char* value(int row) const { return rows[row].state ? rows[row].data : nullptr; }
};

int fail_pair(dl_status_t* st, int err, const char* a, const char* b, int line) {
  dl_status_fail(st, err, __FILE__, "dl_system", line);
  dl_status_text(st->msgs[0], a);
  dl_status_text(st->msgs[1], b);
  return st->error;
}

int parse_options(SystemCall& c, const char* option_list, void* buffer, dl_status_t* st) {
  std::memcpy(c.rows, kSystemTemplate, sizeof c.rows);
  if (!option_list || !*option_list) return 0;
  c.copy_len = std::strlen(option_list);
  c.copy = static_cast<char*>(mem_alloc(c.copy_len + 1));
  size_t rsize = DL_OPT_REMAINING_SIZE(c.copy_len);
  c.remaining = static_cast<char*>(mem_alloc(rsize));
  if (!c.copy || !c.remaining)
    return dl_status_nomem(st, "option_buf", c.copy_len + 1 + rsize, __FILE__, "dl_system",
                           __LINE__);
  std::memcpy(c.copy, option_list, c.copy_len + 1);
  c.remaining[0] = '\0';
  if (dl_partial_options_n(c.copy, c.rows, S_ROWS, st, c.remaining, rsize, DL_OPT_KEEP_UNKNOWN) < 0)
    return st->error;
  return 0;
}

int check_combinations(SystemCall& c, void* buffer, dl_status_t* st) {
  for (int w : {S_ASCII, S_BINARY, S_REALLOC, S_NOFLUSH})
    if (c.given(w) && !c.given(S_CAPTURE))
      return fail_pair(st, DL_OPT_REQUIRES, kSystemTemplate[w].option, "CAPTURE", __LINE__);
  if (c.given(S_PASSWORD) && !c.given(S_USERNAME))
    return fail_pair(st, DL_OPT_REQUIRES, "PASSWORD", "USERNAME", __LINE__);
  if (c.given(S_KORN) && c.given(S_USERNAME))
    return fail_pair(st, DL_OPT_GROUP_CONFLICT, "KORN", "USERNAME", __LINE__);
  if (c.given(S_CAPTURE) && !buffer) {
    DL_NULL_ARG(st, "buffer");
    dl_status_text(st->msgs[1], "dl_system");
    return st->error;
  }
  if (!c.given(S_CAPTURE) && !c.given(S_DISCARD) && c.remaining && *c.remaining) {
    dl_options_t rows[S_ROWS];
    std::memcpy(rows, kSystemTemplate, sizeof rows);
    if (dl_process_options(c.remaining, rows, S_ROWS, st) < 0) return st->error;
    return fail_pair(st, DL_OPT_UNKNOWN_OPTION, c.remaining, "", __LINE__);
  }
  return 0;
}

int check_values(SystemCall& c, dl_status_t* st) {
  const char* routine = "dl_system";
  struct Limit {
    int row;
    const char* what;
    size_t limit;
  };
  for (const Limit& l :
       {Limit{S_USERNAME, "username", kUserMax}, Limit{S_PASSWORD, "password", kUserMax}}) {
    size_t len = c.value(l.row) ? std::strlen(c.value(l.row)) : 0;
    if (len > l.limit)
      return too_long(st, l.what, len, static_cast<int>(l.limit), routine, __LINE__);
  }
  if (c.given(S_NOPATH) && !c.given(S_NOSHELL))
    return fail_pair(st, DL_OPT_REQUIRES, "NOPATH", "NOSHELL", __LINE__);
  if (const char* t = c.value(S_TIMEOUT)) {
    int64_t v = 0;
    int32_t rc = dl_data_convert(t, DL_DT_CHARACTER, static_cast<int32_t>(std::strlen(t)), &v,
                                 DL_DT_BIGINT, sizeof v, 0);
    if (rc < 0) {
      dl_status_fail(st, rc, __FILE__, routine, __LINE__);
      dl_status_text(st->buffer, t);
      return st->error;
    }
    c.timeout = v;
  }
  if (c.timeout != 0 && c.timeout != -1 && dl_timeval_now(&c.start) != 0)
    return DL_SYSERR(st, errno);
  size_t cwd_len = c.value(S_CWD) ? std::strlen(c.value(S_CWD)) : 0;
  if (cwd_len > kCwdMax) return too_long(st, "cwd", cwd_len, kCwdMax, routine, __LINE__);
  if (const char* sig = c.value(S_ON_INTERRUPT)) {
    c.on_interrupt = dl_signal_number(sig);
    if (c.on_interrupt < 0) return fail_pair(st, DL_OPT_BAD_SYNTAX, "ON_INTERRUPT", sig, __LINE__);
  }
  c.debug = c.given(S_DEBUG);
  return 0;
}

// The Korn shell command and its environment (envp plus PWD, merged).
int korn_command(SystemCall& c, const char** envp, dl_status_t* st) {
  const char* routine = "dl_system";
  size_t inner = std::strlen(kKornFormat) + std::strlen(c.commandline) + 1;
  char* text = static_cast<char*>(mem_alloc(inner));
  c.korn = static_cast<char*>(mem_alloc(5 * inner + 16));
  if (!text || !c.korn) {
    mem_free(text);
    return dl_status_nomem(st, "commandline", 6 * inner + 16, __FILE__, routine, __LINE__);
  }
  std::snprintf(text, inner, kKornFormat, c.commandline);
  std::memcpy(c.korn, "ksh -c ", 7);
  int n = dl_shell_quote(c.korn + 7, text) + 7;
  mem_free(text);
  if (n > kCommandMax)
    return too_long(st, "commandline", static_cast<size_t>(n), kCommandMax, routine, __LINE__);
  c.envp = envp;
  c.merge = c.given(S_MERGE_ENV);
  if (envp && !c.merge) return 0;
  if (dl_pipe_pwd_environ(c.value(S_CWD), envp, c.pwd, sizeof c.pwd, "penv", routine, &c.list,
                          st))
    return st->error;
  c.envp = const_cast<const char**>(c.list);
  c.merge = true;
  return 0;
}

// Microseconds left of the call's timeout; a used-up time is 0 (one look).
int_64 time_left(const SystemCall& c) {
  if (c.timeout == -1 || c.timeout == 0) return c.timeout;
  int_64 left = 0;
  dl::Status st;
  if (dl_timeval_timeout(&c.start, c.timeout, false, &left, "dl_system", &st)) return 0;
  return left > 0 ? left : 0;
}

// Reads the rest of the output and drops it; *total counts the bytes.
int drain(SystemCall& c, int handle, size_t* total, dl_status_t* st) {
  *total = 0;
  if (!c.scratch) c.scratch = static_cast<char*>(mem_alloc(kScratch));
  if (!c.scratch) return dl_status_nomem(st, "scratch", kScratch, __FILE__, "dl_system", __LINE__);
  for (;;) {
    int n = dl_pipe_read(handle, time_left(c), c.scratch, kScratch, nullptr, st);
    if (n > 0) *total += static_cast<size_t>(n);
    if (n < 0 || st->warn || st->error) break;
  }
  return dl_pipe_warning(true, nullptr, st);
}

// The caller's buffer pointer (REALLOC) receives the output.
int hand_over(void* buffer, char* data, int n, dl_status_t* st) {
  char** target = static_cast<char**>(buffer);
  size_t bytes = static_cast<size_t>(n) + 1;
  char* grown = static_cast<char*>(
      dl_mem_irealloc(DL_MEM_DATA_HANDLE, *target, bytes, 0, __FILE__, __LINE__));
  if (!grown) return dl_status_nomem(st, "buffer", bytes, __FILE__, "dl_system", __LINE__);
  if (n > 0) std::memcpy(grown, data, static_cast<size_t>(n));
  grown[n] = '\0';
  *target = grown;
  st->bufflen = static_cast<uint32_t>(bytes);
  return 0;
}

// Options of the pipe: the words dl_system does not know, then its own.
// CWD, USERNAME and PASSWORD go as fields.
char* pipe_options(const SystemCall& c, dl_status_t* st) {
  size_t rlen = c.remaining ? std::strlen(c.remaining) : 0;
  size_t size = rlen + 128;
  char* opts = static_cast<char*>(mem_alloc(size));
  if (!opts) {
    dl_status_nomem(st, "pipe options", size, __FILE__, "dl_system", __LINE__);
    return nullptr;
  }
  int n = std::snprintf(opts, size, "%s%s%s%s%s", rlen ? c.remaining : "",
                        c.given(S_NOSHELL) || c.given(S_KORN) ? " PROGRAM" : " COMMAND",
                        c.given(S_BINARY) ? " BINARY" : " ASCII", c.merge ? " MERGE_ENV" : "",
                        c.given(S_NOPATH) ? " NOPATH" : "");
  if (c.given(S_ON_INTERRUPT))
    std::snprintf(opts + n, size - n, " ON_INTERRUPT=%s", dl_signal_token(c.on_interrupt));
  return opts;
}

int run_through_pipe(SystemCall& c, size_t size, void* buffer, dl_status_t* st) {
  char* opts = pipe_options(c, st);
  if (!opts) return st->error;
  dl_pipe_fields fields{c.value(S_CWD), c.value(S_USERNAME), c.value(S_PASSWORD)};
  const char* name = c.korn ? c.korn : c.commandline;
  int h = dl_ipipe_open_fields(name, opts, nullptr, c.envp, &fields, st, __FILE__, __LINE__);
  mem_free(opts);
  if (h < 0) return st->error;
  size_t cut = 0;
  void* pbuf = nullptr;
  if (c.given(S_DISCARD)) {
    size_t total = 0;
    drain(c, h, &total, st);
    st->bufflen = 0;
  } else if (c.given(S_REALLOC)) {
    int n = dl_pipe_read_unlimited(h, time_left(c), &pbuf, 0, nullptr, st);
    if (dl_pipe_warning(true, nullptr, st) == 0) hand_over(buffer, static_cast<char*>(pbuf), n, st);
  } else if (size == 0) {
    dl_status_fail(st, DL_BUFFER_TOO_SMALL, __FILE__, "dl_system", __LINE__);
    st->info = 1;
  } else {
    char* out = static_cast<char*>(buffer);
    int want = static_cast<int>(size - 1 > 0x7ffffffe ? 0x7ffffffe : size - 1);
    int n = dl_pipe_read(h, time_left(c), out, want, nullptr, st);
    bool full = n == want && !st->warn && !st->error;
    if (dl_pipe_warning(true, nullptr, st) == 0) {
      out[n] = '\0';
      st->bufflen = static_cast<uint32_t>(n + 1);
      if (full && !c.given(S_NOFLUSH)) {
        dl::Status dst;
        drain(c, h, &cut, &dst);
        if (dst.error) st->copy(&dst);
        st->bufflen = static_cast<uint32_t>(n + 1);
      }
      if (cut && !st->error) {
        // The output was cut: the caller learns it and the room it needed.
        st->warn = DL_BUFFER_TOO_SMALL;
        st->info = static_cast<int>(n + 1 + cut > 0x7fffffff ? 0x7fffffff : n + 1 + cut);
      }
    } else {
      out[0] = '\0';
    }
  }
  dl::Status cst;
  uint32_t bufflen = st->bufflen;
  dl_ipipe_close(h, time_left(c), "NOFREE", &cst, __FILE__, __LINE__);
  if (cst.error && !st->error) {
    int warn = st->warn, info = st->info;
    st->copy(&cst);
    (void)warn;
    (void)info;
  }
  st->bufflen = bufflen;
  mem_free(pbuf);
  return st->error;
}

// NOSHELL and KORN on the caller's terminal: spawn, wait, check.
int run_direct(SystemCall& c, dl_status_t* st) {
  const char* line = c.korn ? c.korn : c.commandline;
  size_t len = std::strlen(line);
  c.argtext = static_cast<char*>(mem_alloc(len + 1));
  if (!c.argtext) return dl_status_nomem(st, "*argv", len + 1, __FILE__, "dl_system", __LINE__);
  std::memcpy(c.argtext, line, len + 1);
  int argc = 0;
  if (dl_proc_cmdline_to_argv(c.argtext, &argc, &c.argv, st)) return st->error;
  if (argc == 0) return DL_NULL_ARG(st, "commandline");
  int rc = 0;
  bool active = false;
  if (dl_proc_spawn(c.argv[0], c.argv, c.envp, c.value(S_CWD), c.value(S_USERNAME),
                    c.value(S_PASSWORD), c.given(S_NOPATH), c.on_interrupt, c.debug, &c.proc, st) ||
      dl_proc_status(&c.proc, c.timeout, c.debug, &rc, &active, st) ||
      still_running(active, "dl_system", st) ||
      dl_proc_system_status(rc, c.korn ? 1 : 0, st, "dl_system", __LINE__))
    trim_into_buffer(st, c.commandline);
  return st->error;
}

void release_call(SystemCall& c, dl_status_t* st) {
  if (c.copy) explicit_bzero(c.copy, c.copy_len);
  mem_free(c.copy);
  if (c.remaining) explicit_bzero(c.remaining, std::strlen(c.remaining));
  mem_free(c.remaining);
  mem_free(c.korn);
  mem_free(c.list);
  mem_free(c.combined);
  mem_free(c.argv);
  mem_free(c.argtext);
  mem_free(c.scratch);
  dl::Status cst;
  cst.clear();
  if (c.proc.pid > 0) dl_proc_close(&c.proc, &cst);
  if (cst.error && !st->error) st->copy(&cst);
}

int combine(SystemCall& c, dl_status_t* st) {
  if (!c.envp) return 0;
  if (dl_combine_environs(const_cast<char**>(c.envp), c.merge, &c.combined) < 0)
    return DL_SYSERR(st, errno ? errno : ENOMEM);
  c.envp = const_cast<const char**>(c.combined);
  return 0;
}

}  // namespace

int dl_system(const char* commandline, const char* option_list, const char** envp, size_t size,
              void* buffer, dl_status_t* status) {
  status->clear();
  if (!commandline) return DL_NULL_ARG(status, "commandline");
  size_t len = std::strlen(commandline);
  if (len > kCommandMax)
    return too_long(status, "commandline", len, kCommandMax, "dl_system", __LINE__);
  SystemCall c;
  c.commandline = commandline;
  char mbuf[2048];
  const char* shown = "";
  if (option_list) {
    size_t m = dl_mask_secrets(option_list, std::strlen(option_list), mbuf, sizeof mbuf);
    shown = m < sizeof mbuf ? mbuf : "(not shown)";
  }
  do {
    if (parse_options(c, option_list, buffer, status) || check_combinations(c, buffer, status) ||
        check_values(c, status))
      break;
    if (c.debug)
      dl_trace_msg("-> %s: [%s] [%s] [] [%zu] [] []", "dl_system", commandline, shown, size);
    c.envp = envp;
    c.merge = c.given(S_MERGE_ENV);
    if (c.given(S_KORN) && korn_command(c, envp, status)) break;
    if (c.given(S_CAPTURE) || c.given(S_DISCARD)) {
      run_through_pipe(c, size, buffer, status);
    } else if (c.given(S_NOSHELL) || c.given(S_KORN)) {
      if (!combine(c, status)) run_direct(c, status);
    } else if (!combine(c, status)) {
      dl_proc_system(commandline, c.envp, c.value(S_CWD), c.value(S_USERNAME), c.value(S_PASSWORD),
                     c.timeout, c.on_interrupt, c.debug, status);
    }
  } while (false);
  release_call(c, status);
  if (status->error && !status->buffer[0]) trim_into_buffer(status, commandline);
  if (c.debug)
    dl_trace_msg("<-%c%s: [%s] [%s] [] [%zu] [] [%d %d %d %s] returned %d",
                 status->error ? '*' : ' ', "dl_system", commandline, shown, size, status->error,
                 status->warn, status->info, status->buffer, status->error);
  return status->error;
}

int dl_shell(dl_status_t* status) {
  status->clear();
  char shell[256];
  default_shell(shell);
  char quoted[5 * sizeof shell + 3];
  dl_shell_quote(quoted, shell);
  return dl_system(quoted, "NOSHELL", nullptr, 0, nullptr, status);
}
