// Child processes: start-up, the child set, starting (posix_spawn, fork and
// exec), closing and interrupt forwarding, and command-line conversions.

#include "dlproc.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "dlclock.h"
#include "dlerror.h"
#include "dllib.h"
#include "dlmem.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutstr.h"

extern char** environ;

namespace {

typedef int (*Dl_proc_execvpe)(const char* file, char* const argv[], char* const envp[]);
struct dl_proc_api {
  Dl_proc_execvpe execvpe;
};

dl::GlobalObject<dl::Mtx> Dl_proc_mtx("Dl_proc_mtx", __FILE__, __LINE__);
dl::GlobalObject<std::set<dl_proc*>> Dl_proc_children("Dl_proc_children", __FILE__, __LINE__);
std::atomic<int> Dl_proc_initialized{0};
std::atomic<Dl_proc_execvpe> Dl_proc_api_execvpe{nullptr};

const char* ok_or(int err) { return err ? strerror(err) : "successful"; }

void trace_args(const char* routine, const char* file, const char* const* argv) {
  dl::Status st;
  dl_trace_lock(&st);
  dl_trace_msg("   %s: file: %s, argv:", routine, file ? file : "");
  for (int i = 0; argv && argv[i]; ++i) dl_trace_msg("      %d: |%s|", i, argv[i]);
  dl_trace_unlock(&st);
}

// Frees and closes what a start holds, on every path.
struct SpawnScope {
  const char** sudo_argv = nullptr;
  char* sudo_buf = nullptr;
  int pw[2] = {-1, -1};
  char** user_env = nullptr;
  ~SpawnScope() {
    if (sudo_argv) dl_mem_ifree(DL_MEM_DATA_HANDLE, sudo_argv, __FILE__, __LINE__);
    if (sudo_buf) dl_mem_ifree(DL_MEM_DATA_HANDLE, sudo_buf, __FILE__, __LINE__);
    for (int& fd : pw)
      if (fd >= 0) close(fd);
    if (user_env) dl_mem_ifree(DL_MEM_DATA_HANDLE, user_env, __FILE__, __LINE__);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Start-up, the child set and interrupts

void dl_proc_interrupt_handler(int parm) {
  if (parm != SIGINT && parm != SIG_TIMEOUT) return;
  dl::MtxGuard guard(Dl_proc_mtx.obj);
  for (dl_proc* p : Dl_proc_children.obj) {
    if (p->pid == 0 || p->on_interrupt == 0) continue;
    dl::Status st;
    dl_kill(p->pid, p->on_interrupt, &st);
  }
}

int dl_proc_init(dl_status_t* status) {
  int state = Dl_proc_initialized.load();
  if (state == 1) return 0;
  if (state == 0) {
    dl::MtxGuard guard(Dl_proc_mtx.obj);
    state = Dl_proc_initialized.load();
    if (state == 0) {
      int rc = dl_sys_handler_interrupt(dl_proc_interrupt_handler, "dl_proc_interrupt_handler", "");
      Dl_proc_api_execvpe = reinterpret_cast<Dl_proc_execvpe>(dl_lib_get_routine("execvpe"));
      state = rc < 0 ? -1 : 1;
      Dl_proc_initialized = state;
    }
  }
  if (state == 1) return 0;
  DL_FAIL(status, DL_MODULE_FAILED);
  dl_status_text(status->msgs[0], "dlproc");
  dl_status_text(status->buffer, "dlproc");
  return status->error;
}

dl::Mtx& dl_proc_mutex() { return Dl_proc_mtx.obj; }

int dl_proc_register(dl_proc_t* proc, pid_t pid, int on_interrupt, dl_status_t* status) {
  proc->pid = pid;
  proc->on_interrupt = on_interrupt;
  try {
    dl::MtxGuard guard(Dl_proc_mtx.obj);
    Dl_proc_children.obj.insert(proc);
  } catch (const std::bad_alloc&) {
    DL_NOMEM(status, "Dl_proc_children", sizeof(void*) * 4);
    status->data[14] = pid;
    return status->error;
  }
  if (dl_clock_register_child(pid, &proc->clockid) != 0) {
    DL_SYSERR(status, errno);
    status->data[14] = pid;
  }
  return status->error;
}

int dl_proc_close(dl_proc_t* proc, dl_status_t* status) {
  if (proc->pid != 0) {
    // A child left to run on (never collected here) leaves the clock
    // registry too; after a collection this changes nothing.
    dl_clock_deregister_child(proc->pid, 0);
    if (proc->clone) dl_proc_clone_free(proc->clone);
    proc->clone = nullptr;
    proc->pid = 0;
  }
  dl::MtxGuard guard(Dl_proc_mtx.obj);
  Dl_proc_children.obj.erase(proc);
  return status->error;
}

// ---------------------------------------------------------------------------
// The child's side: no lock, no allocation, raw system calls.

void dl_proc_child_trace(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
  line[len++] = '\n';
  ssize_t w = write(2, line, len);
  (void)w;
}

namespace {

// Runs the program along PATH like execvpe, without allocating.
__attribute__((no_sanitize("address"))) void exec_search(const char* file, char* const* argv,
                                                         char* const* envp) {
  if (std::strchr(file, '/')) {
    syscall(SYS_execve, file, argv, envp);
    return;
  }
  const char* path = nullptr;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) == 0) path = *e + 5;
  if (!path) path = "/bin:/usr/bin";
  size_t flen = std::strlen(file);
  char buf[4096];
  int saved = ENOENT;
  while (true) {
    const char* end = std::strchr(path, ':');
    size_t dlen = end ? static_cast<size_t>(end - path) : std::strlen(path);
    if (dlen + flen + 2 <= sizeof buf) {
      size_t at = 0;
      if (dlen == 0) {
        buf[at++] = '.';
      } else {
        std::memcpy(buf, path, dlen);
        at = dlen;
      }
      buf[at++] = '/';
      std::memcpy(buf + at, file, flen + 1);
      syscall(SYS_execve, buf, argv, envp);
      if (errno == EACCES)
        saved = EACCES;
      else if (errno != ENOENT && errno != ENOTDIR)
        return;
    }
    if (!end) break;
    path = end + 1;
  }
  errno = saved;
}

// The caller's handlers do not belong in the child: back to the default
// action before any signal is unblocked.
__attribute__((no_sanitize("address"))) void reset_handlers() {
  for (int s = 1; s < _NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) continue;
    if (old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(s, &dfl, nullptr);
  }
}

}  // namespace

__attribute__((no_sanitize("address"))) void dl_proc_child_exec(const dl_proc_exec_args* a) {
  const char* r = a->routine;
  if (a->gid) {
    if (a->uid && syscall(SYS_setgroups, static_cast<size_t>(a->ngroups), a->groups) != 0) {
      if (a->debug) dl_proc_child_trace("   %s: setgroups failed: %s", r, strerror(errno));
      _exit(DL_PROC_EXIT_NOT_RUN);
    }
    int rc = syscall(SYS_setregid, *a->gid, *a->gid) == 0 ? 0 : errno;
    if (a->debug) dl_proc_child_trace("   %s: setregid to %u: %s", r, *a->gid, ok_or(rc));
    if (rc) _exit(DL_PROC_EXIT_NOT_RUN);
  }
  if (a->uid) {
    int rc = syscall(SYS_setreuid, *a->uid, *a->uid) == 0 ? 0 : errno;
    if (a->debug) dl_proc_child_trace("   %s: setreuid to %u: %s", r, *a->uid, ok_or(rc));
    if (rc) _exit(DL_PROC_EXIT_NOT_RUN);
  }
  if (a->cwd && *a->cwd) {
    int rc = syscall(SYS_chdir, a->cwd) == 0 ? 0 : errno;
    if (a->debug) dl_proc_child_trace("   %s: chdir to %s: %s", r, a->cwd, ok_or(rc));
    if (rc) _exit(DL_PROC_EXIT_NOT_RUN);
  }
  char* const* argv = const_cast<char* const*>(a->argv);
  char* const* envp = a->envp ? const_cast<char* const*>(a->envp) : environ;
  const char* how = a->nopath ? (a->envp ? "execve" : "execv") : (a->envp ? "execvpe" : "execvp");
  if (a->debug) {
    dl_proc_child_trace("   %s: file: %s, argv:", r, a->file);
    for (int i = 0; argv[i]; ++i) dl_proc_child_trace("      %d: |%s|", i, argv[i]);
    dl_proc_child_trace("   %s: calling %s of %s", r, how, a->file);
  }
  if (a->reset_signals) reset_handlers();
  if (a->sigmask) syscall(SYS_rt_sigprocmask, SIG_SETMASK, a->sigmask, nullptr, _NSIG / 8);
  if (a->nopath) {
    syscall(SYS_execve, a->file, argv, envp);
  } else if (Dl_proc_execvpe f = Dl_proc_api_execvpe.load()) {
    f(a->file, argv, envp);
  } else {
    exec_search(a->file, argv, envp);
  }
  if (a->debug) dl_proc_child_trace("   %s: %s of %s failed: %s", r, how, a->file, strerror(errno));
  _exit(DL_PROC_EXIT_NOT_RUN);
}

// Called in a child made by dl_proc_fork (a full copy of the caller), so the
// user database may be read here.
int dl_proc_exec(const char* file, const char** argv, const char** envp, const char* cwd,
                 uid_t* uid, gid_t* gid, bool nopath, int debug, dl_status_t* status) {
  if (dl_proc_init(status)) _exit(DL_PROC_EXIT_NOT_RUN);
  std::vector<gid_t> groups;
  if (uid) {
    struct passwd pw, *found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(*uid, &pw, buf.data(), buf.size(), &found) == 0 && found) {
      int n = 64;
      groups.resize(static_cast<size_t>(n));
      gid_t base = gid ? *gid : pw.pw_gid;
      if (getgrouplist(pw.pw_name, base, groups.data(), &n) < 0) {
        groups.resize(static_cast<size_t>(n));
        getgrouplist(pw.pw_name, base, groups.data(), &n);
      }
      groups.resize(static_cast<size_t>(n));
    }
    if (groups.empty() && gid) groups.push_back(*gid);
  }
  dl_proc_exec_args a{};
  a.routine = "dl_proc_exec";
  a.file = file;
  a.argv = argv;
  a.envp = envp;
  a.cwd = cwd;
  a.uid = uid;
  a.gid = gid;
  a.groups = groups.data();
  a.ngroups = static_cast<int>(groups.size());
  a.nopath = nopath;
  a.debug = debug;
  dl_proc_child_exec(&a);
}

// ---------------------------------------------------------------------------
// Forking

namespace {

// bare: the child will only exec. It is made by _Fork with every signal
// blocked, so no fork handler runs in it (the signal service would start a
// thread there) and no handler of the caller runs before the exec.
int fork_child(int debug, dl_proc_t* proc, int on_interrupt, bool bare, const char* routine,
               dl_status_t* status) {
  if (dl_proc_init(status)) return status->error;
  sigset_t all, saved;
  if (bare) {
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
  }
  pid_t pid = bare ? _Fork() : fork();
  int err = errno;
  if (pid == 0) {
    proc->pid = 0;
    return 0;
  }
  if (bare) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    if (debug) dl_trace_msg("   %s: fork failed: %s", routine, strerror(err));
    return DL_SYSERR(status, err);
  }
  if (debug) dl_trace_msg("   %s: forked as P%d", routine, static_cast<int>(pid));
  return dl_proc_register(proc, pid, on_interrupt, status);
}

// Whether an earlier entry than i has the same oldfd, or any entry installs
// onto that descriptor.
bool keep_oldfd(const dl_proc_t* proc, int i) {
  for (int j = 0; j < proc->num_dups; ++j) {
    if (j < i && proc->dups[j].oldfd == proc->dups[i].oldfd) return true;
    if (proc->dups[j].newfd == proc->dups[i].oldfd) return true;
  }
  return false;
}

void child_descriptors(const dl_proc_t* proc, int pw_read, int debug, const char* r) {
  if (pw_read >= 0 && dup2(pw_read, 0) < 0) {
    if (debug) dl_proc_child_trace("   %s: dup2 failed: %s", r, strerror(errno));
    _exit(DL_PROC_EXIT_NOT_RUN);
  }
  for (int i = 0; i < proc->num_dups; ++i) {
    int o = proc->dups[i].oldfd, n = proc->dups[i].newfd;
    int rc = o == n ? fcntl(n, F_SETFD, 0) : dup2(o, n);
    if (rc < 0) {
      if (debug)
        dl_proc_child_trace("   %s: dup2 of %d to %d failed: %s", r, o, n, strerror(errno));
      _exit(DL_PROC_EXIT_NOT_RUN);
    }
  }
  for (int i = 0; i < proc->num_dups; ++i) {
    int o = proc->dups[i].oldfd;
    if (o == proc->dups[i].newfd || keep_oldfd(proc, i)) continue;
    if (close(o) != 0 && debug)
      dl_proc_child_trace("   %s: close of %d failed: %s", r, o, strerror(errno));
  }
}

// ---------------------------------------------------------------------------
// The posix_spawn method

struct SpawnObjects {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t fa;
  bool have_attr = false, have_fa = false;
};

int spawn_fail(dl_status_t* status, int err, const char* file) {
  DL_SYSERR(status, err);
  if (status->error != DL_USER_INTERRUPT && status->error != DL_TIMEOUT)
    dl_status_file_args(status, file);
  return status->error;
}

int spawn_method(const char* file, const char** argv, const char** envp, bool nopath,
                 int on_interrupt, int debug, dl_proc_t* proc, int* pw, dl_status_t* status) {
  const char* r = "dl_proc_spawn";
  SpawnObjects o;
  int rc = posix_spawnattr_init(&o.attr);
  if (rc) {
    if (debug) dl_trace_msg("   %s: posix_spawnattr_init failed: %s", r, strerror(rc));
    return DL_SYSERR(status, rc);
  }
  o.have_attr = true;
  auto done = [&](int err) {
    if (o.have_fa && (rc = posix_spawn_file_actions_destroy(&o.fa)) != 0) {
      if (debug)
        dl_trace_msg("   %s: posix_spawn_file_actions_destroy failed: %s", r, strerror(rc));
      if (!status->error) DL_SYSERR(status, rc);
    }
    if ((rc = posix_spawnattr_destroy(&o.attr)) != 0) {
      if (debug) dl_trace_msg("   %s: posix_spawnattr_destroy failed: %s", r, strerror(rc));
      if (!status->error) DL_SYSERR(status, rc);
    }
    return err ? err : status->error;
  };
  bool want_pw = pw != nullptr;
  if (want_pw || proc->num_dups > 0) {
    rc = posix_spawn_file_actions_init(&o.fa);
    if (rc) {
      if (debug) dl_trace_msg("   %s: posix_spawn_file_actions_init failed: %s", r, strerror(rc));
      return done(DL_SYSERR(status, rc));
    }
    o.have_fa = true;
  }
  if (want_pw) {
    if (pipe2(pw, O_CLOEXEC) != 0) {
      int err = errno;
      if (debug) dl_trace_msg("   %s: pipe[2] failed: %s", r, strerror(err));
      return done(DL_SYSERR(status, err));
    }
    if ((rc = posix_spawn_file_actions_adddup2(&o.fa, pw[0], 0)) != 0) {
      if (debug)
        dl_trace_msg("   %s: posix_spawn_file_actions_adddup2 %d to %d failed: %s", r, pw[0], 0,
                     strerror(rc));
      return done(DL_SYSERR(status, rc));
    }
  }
  for (int i = 0; i < proc->num_dups; ++i) {
    int from = proc->dups[i].oldfd, to = proc->dups[i].newfd;
    if ((rc = posix_spawn_file_actions_adddup2(&o.fa, from, to)) != 0) {
      if (debug)
        dl_trace_msg("   %s: posix_spawn_file_actions_adddup2 %d to %d failed: %s", r, from, to,
                     strerror(rc));
      return done(DL_SYSERR(status, rc));
    }
  }
  for (int i = 0; i < proc->num_dups; ++i) {
    int from = proc->dups[i].oldfd;
    if (from == proc->dups[i].newfd || keep_oldfd(proc, i)) continue;
    if ((rc = posix_spawn_file_actions_addclose(&o.fa, from)) != 0) {
      if (debug)
        dl_trace_msg("   %s: posix_spawn_file_actions_addclose of %d failed: %s", r, from,
                     strerror(rc));
      return done(DL_SYSERR(status, rc));
    }
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_USEVFORK;
  if (proc->system) {
    sigset_t def;
    sigemptyset(&def);
    auto ignored = [](const struct sigaction& a) {
      return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN;
    };
    if (!ignored(proc->sigint_act)) sigaddset(&def, SIGINT);
    if (!ignored(proc->sigquit_act)) sigaddset(&def, SIGQUIT);
    if (!sigisemptyset(&def)) {
      if ((rc = posix_spawnattr_setsigdefault(&o.attr, &def)) != 0) {
        if (debug) dl_trace_msg("   %s: posix_spawnattr_setsigdefault failed: %s", r, strerror(rc));
        return done(DL_SYSERR(status, rc));
      }
      flags |= POSIX_SPAWN_SETSIGDEF;
    }
  } else if (dl_signal_sigmask(SIG_BLOCK, nullptr, &proc->sigmask, status)) {
    return done(status->error);
  }
  if ((rc = posix_spawnattr_setsigmask(&o.attr, &proc->sigmask)) != 0) {
    if (debug) dl_trace_msg("   %s: posix_spawnattr_setsigmask failed: %s", r, strerror(rc));
    return done(DL_SYSERR(status, rc));
  }
  if ((rc = posix_spawnattr_setflags(&o.attr, flags)) != 0) {
    if (debug) dl_trace_msg("   %s: posix_spawnattr_setflags failed: %s", r, strerror(rc));
    return done(DL_SYSERR(status, rc));
  }
  char* const* env = envp ? const_cast<char* const*>(envp) : environ;
  char* const* args = const_cast<char* const*>(argv);
  pid_t pid = 0;
  const posix_spawn_file_actions_t* fa = o.have_fa ? &o.fa : nullptr;
  rc = nopath ? posix_spawn(&pid, file, fa, &o.attr, args, env)
              : posix_spawnp(&pid, file, fa, &o.attr, args, env);
  if (debug)
    dl_trace_msg("   %s: %s of %s returned P%d: %s", r, nopath ? "posix_spawn" : "posix_spawnp",
                 file, static_cast<int>(rc ? 0 : pid), ok_or(rc));
  if (rc) return done(spawn_fail(status, rc, file));
  dl_proc_register(proc, pid, on_interrupt, status);
  return done(0);
}

// ---------------------------------------------------------------------------
// The fork method

int fork_method(const char* file, const char** argv, const char** envp, const char* cwd,
                const dl_proc_account* user, bool nopath, int on_interrupt, int debug,
                dl_proc_t* proc, int* pw, dl_status_t* status) {
  const char* r = "dl_proc_spawn";
  if (debug) trace_args(r, file, argv);
  if (pw && pipe2(pw, O_CLOEXEC) != 0) {
    int err = errno;
    if (debug) dl_trace_msg("   %s: pipe[2] failed: %s", r, strerror(err));
    return DL_SYSERR(status, err);
  }
  if (!proc->system && dl_signal_sigmask(SIG_BLOCK, nullptr, &proc->sigmask, status))
    return status->error;
  dl_proc_exec_args a{};
  a.routine = r;
  a.file = file;
  a.argv = argv;
  a.envp = envp;
  a.cwd = cwd;
  if (user) {
    a.uid = &user->uid;
    a.gid = &user->gid;
    a.groups = user->groups.data();
    a.ngroups = static_cast<int>(user->groups.size());
  }
  a.sigmask = &proc->sigmask;
  a.nopath = nopath;
  a.debug = debug;
  if (fork_child(debug, proc, on_interrupt, true, r, status)) return status->error;
  if (proc->pid == 0) {
    reset_handlers();
    if (proc->system) {
      sigaction(SIGINT, &proc->sigint_act, nullptr);
      sigaction(SIGQUIT, &proc->sigquit_act, nullptr);
    }
    child_descriptors(proc, pw ? pw[0] : -1, debug, r);
    dl_proc_child_exec(&a);
  }
  return 0;
}

// The password and a line feed on fd; the text is wiped afterwards.
int deliver_password(int fd, const char* password, int debug, dl_status_t* status) {
  char line[DL_PROC_PASSWORD_MAX + 2];
  size_t len = std::strlen(password);
  std::memcpy(line, password, len);
  line[len++] = '\n';
  size_t off = 0;
  int err = 0;
  while (off < len) {
    ssize_t n = write(fd, line + off, len - off);
    if (n < 0 && errno == EINTR && dl_sys_poll_interrupt(0) == 0) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    off += static_cast<size_t>(n);
  }
  explicit_bzero(line, sizeof line);
  if (err) {
    if (debug) dl_trace_msg("   %s: write failed: %s", "dl_proc_spawn", strerror(err));
    DL_SYSERR(status, err);
  }
  return status->error;
}

// The environment of a child switched to another user by this process: the
// account's own variables and the caller's explicit entries, less LD_*.
int user_environment(const dl_proc_account& acct, const char** envp,
                     std::vector<std::string>* texts, dl_status_t* status) {
  try {
    texts->push_back("HOME=" + acct.home);
    texts->push_back("USER=" + acct.name);
    texts->push_back("LOGNAME=" + acct.name);
    texts->push_back("SHELL=" + (acct.shell.empty() ? std::string("/bin/sh") : acct.shell));
    texts->push_back(acct.uid == 0
                         ? "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                         : "PATH=/usr/local/bin:/usr/bin:/bin");
    for (int i = 0; envp && envp[i]; ++i) {
      const char* e = envp[i];
      if (std::strncmp(e, "LD_", 3) == 0) continue;
      static const char* const kFixed[] = {"HOME=", "USER=", "LOGNAME=", "SHELL="};
      bool fixed = false;
      for (const char* f : kFixed) fixed = fixed || std::strncmp(e, f, std::strlen(f)) == 0;
      if (fixed) continue;
      if (std::strncmp(e, "PATH=", 5) == 0)
        (*texts)[4] = e;
      else
        texts->push_back(e);
    }
  } catch (const std::bad_alloc&) {
    return DL_NOMEM(status, "penv", 0);
  }
  return 0;
}

// Rewrites argv as the sudo command: *file and *argv then point into scope.
int sudo_command(const char** file, const char*** argv, const char* username, const char* password,
                 SpawnScope* scope, dl_status_t* status) {
  size_t need = 1;
  for (int i = 0; (*argv)[i]; ++i) need += 5 * std::strlen((*argv)[i]) + 4;
  std::vector<char> line;
  try {
    line.resize(need);
  } catch (const std::bad_alloc&) {
    return DL_NOMEM(status, "commandline", need);
  }
  int len = dl_proc_argv_to_cmdline(line.data(), *argv);
  size_t size = dl_proc_sudo_size(static_cast<size_t>(len), std::strlen(username));
  scope->sudo_buf =
      static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, size, 0, __FILE__, __LINE__));
  if (!scope->sudo_buf) return DL_NOMEM(status, "cmd", size);
  dl_proc_sudo(scope->sudo_buf, line.data(), username, password, false);
  int argc = 0;
  if (dl_proc_cmdline_to_argv(scope->sudo_buf, &argc, &scope->sudo_argv, status))
    return status->error;
  *argv = scope->sudo_argv;
  *file = scope->sudo_argv[0];
  return 0;
}

}  // namespace

int dl_proc_fork(int debug, dl_proc_t* proc, int on_interrupt, dl_status_t* status) {
  status->clear();
  return fork_child(debug, proc, on_interrupt, false, "dl_proc_fork", status);
}

// ---------------------------------------------------------------------------
// dl_proc_spawn

namespace {

int spawn(const char* file, const char** argv, const char** envp, const char* cwd,
          const char* username, const char* password, bool nopath, int on_interrupt, int debug,
          dl_proc_t* proc, dl_status_t* status) {
  if (!file) return DL_NULL_ARG(status, "file");
  if (!argv) return DL_NULL_ARG(status, "argv");
  if (dl_proc_init(status)) return status->error;
  SpawnScope scope;
  dl_proc_account account;
  const dl_proc_account* user = nullptr;
  std::vector<std::string> env_texts;
  bool to_sudo_pw = false;
  if (username && *username) {
    bool allowed = false;
    if (dl_proc_can_change_user(&allowed, status)) return status->error;
    if (allowed) {
      if (dl_proc_authenticate_user(username, password, &account.uid, &account.gid, status))
        return status->error;
      if (dl_proc_lookup_account(username, &account, status)) return status->error;
      if (user_environment(account, envp, &env_texts, status)) return status->error;
      size_t bytes = (env_texts.size() + 1) * sizeof(char*);
      scope.user_env =
          static_cast<char**>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
      if (!scope.user_env) return DL_NOMEM(status, "penv", bytes);
      for (size_t i = 0; i < env_texts.size(); ++i)
        scope.user_env[i] = const_cast<char*>(env_texts[i].c_str());
      scope.user_env[env_texts.size()] = nullptr;
      envp = const_cast<const char**>(scope.user_env);
      user = &account;
    } else {
      if (nopath) {
        DL_SYSERR(status, EINVAL);
        dl_status_text(status->buffer, "sudo w/ nopath");
        return status->error;
      }
      if (password && std::strlen(password) > DL_PROC_PASSWORD_MAX) {
        DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
        dl_status_text(status->context, "password");
        status->data[0] = static_cast<int>(std::strlen(password));
        status->data[1] = DL_PROC_PASSWORD_MAX;
        return status->error;
      }
      if (sudo_command(&file, &argv, username, password, &scope, status)) return status->error;
      to_sudo_pw = password && *password;
    }
  }
  bool own_pipe = to_sudo_pw && proc->write_fd == 0;
  if (user || (cwd && *cwd)) {
    fork_method(file, argv, envp, cwd, user, nopath, on_interrupt, debug, proc,
                own_pipe ? scope.pw : nullptr, status);
  } else {
    spawn_method(file, argv, envp, nopath, on_interrupt, debug, proc, own_pipe ? scope.pw : nullptr,
                 status);
  }
  if (status->error || !to_sudo_pw) return status->error;
  if (own_pipe) {
    close(scope.pw[0]);
    scope.pw[0] = -1;
    if (deliver_password(scope.pw[1], password, debug, status)) return status->error;
    int fd = scope.pw[1];
    scope.pw[1] = -1;
    if (close(fd) != 0) {
      int err = errno;
      if (debug) dl_trace_msg("   %s: close failed: %s", "dl_proc_spawn", strerror(err));
      DL_SYSERR(status, err);
    }
    return status->error;
  }
  return deliver_password(proc->write_fd, password, debug, status);
}

}  // namespace

int dl_proc_spawn(const char* file, const char** argv, const char** envp, const char* cwd,
                  const char* username, const char* password, bool nopath, int on_interrupt,
                  int debug, dl_proc_t* proc, dl_status_t* status) {
  status->clear();
  proc->pid = 0;
  proc->clone = nullptr;
  try {
    spawn(file, argv, envp, cwd, username, password, nopath, on_interrupt, debug, proc, status);
  } catch (const std::bad_alloc&) {
    if (!status->error) DL_NOMEM(status, "dl_proc_spawn", 0);
  }
  if (status->error && proc->pid != 0) status->data[14] = proc->pid;
  return status->error;
}

// ---------------------------------------------------------------------------
// Command lines

int dl_proc_cmdline_to_argv(char* commandline, int* argc, const char*** argv, dl_status_t* status) {
  status->clear();
  *argc = 0;
  *argv = nullptr;
  if (!commandline) return DL_NULL_ARG(status, "commandline");
  int count = dl_cmdline_to_argv(commandline, nullptr);  // counting leaves the line as it is
  size_t bytes = (static_cast<size_t>(count) + 1) * sizeof(char*);
  char** v = static_cast<char**>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
  if (!v) return DL_NOMEM(status, "*argv", bytes);
  int n = dl_cmdline_to_argv(commandline, v);
  v[n] = nullptr;
  *argc = n;
  *argv = const_cast<const char**>(v);
  return 0;
}

int dl_proc_argv_to_cmdline(char* commandline, const char** argv) {
  int argc = 0;
  while (argv && argv[argc]) ++argc;
  commandline[0] = '\0';
  if (argc == 0) return 0;
  return dl_argv_to_cmdline(commandline, argc, argv);
}
