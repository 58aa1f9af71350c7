// Child processes: starting programs (posix_spawn, fork and exec, or a clone
// sharing the caller's memory), also as another user, waiting for them, exit
// statuses, CPU time, the host's process list and command-line conversions.
// Any thread may call these; a process record belongs to one caller at a time.
// The set of started children and the start-up are guarded by Dl_proc_mtx.
#ifndef VORQUAL_DLPROC_H
#define VORQUAL_DLPROC_H

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

#include "dlcommon.h"
#include "dltime.h"

struct dl_proc_clone;

// A descriptor of the caller installed in the child as `newfd`.
struct dl_proc_dup {
  int oldfd;
  int newfd;
};

// The record of a started child. The caller owns it (zeroed before the first
// start) and keeps it alive until dl_proc_close.
struct dl_proc {
  int on_interrupt;              // signal sent when the process is interrupted
  bool system;                   // caller saved SIGINT/SIGQUIT actions and mask
  struct sigaction sigint_act;   // system mode: SIGINT action to give back
  struct sigaction sigquit_act;  // system mode: SIGQUIT action to give back
  sigset_t sigmask;              // the child's starting mask
  int write_fd;                  // caller's end of the child's stdin, 0: none
  int num_dups;                  // used entries of dups, 0 to 3
  dl_proc_dup dups[3];
  pid_t pid;             // 0 while there is no child
  clockid_t clockid;     // the child's CPU clock
  dl_proc_clone* clone;  // start arguments of a cloned child
};
typedef dl_proc dl_proc_t;

// The start arguments of a cloned child, alive from dl_proc_clone to
// dl_proc_close. All blocks come from memory handle 2.
struct dl_proc_clone {
  void* stack;  // kCloneStackSize bytes
  char* file;
  char** argv;  // pointer array; argv[0] starts the block of the texts
  char** envp;  // same form, or null
  char* cwd;    // null: keep the caller's
  uid_t* uid;
  gid_t* gid;
  bool nopath;
  int debug;
  gid_t* groups;  // supplementary groups of the target user (with uid)
  int ngroups;
  sigset_t sigmask;  // the child's starting mask
};
typedef dl_proc_clone dl_proc_clone_t;

// One process of the host.
struct dl_proc_info {
  int pid;
  int ppid;                // 0 when unreadable
  char filename[256];      // the executable, links resolved; empty when unreadable
  char commandline[1025];  // arguments separated by blanks
};
typedef dl_proc_info dl_proc_info_t;

enum {
  DL_PROC_CLONE_STACK = 8388623,  // 8 MiB plus room to align the top to 16
  DL_PROC_EXIT_NOT_RUN = 127,     // exit code of a child whose exec failed
  DL_PROC_PASSWORD_MAX = 1024,    // longest password handed to sudo
};

// Room dl_proc_sudo needs beyond the command line.
inline size_t dl_proc_sudo_size(size_t commandline_len, size_t username_len) {
  return commandline_len + 5 * username_len + 64;
}

// ---- starting and closing (all: 0 or the message number)
int dl_proc_init(dl_status_t* status);
int dl_proc_spawn(const char* file, const char** argv, const char** envp, const char* cwd,
                  const char* username, const char* password, bool nopath, int on_interrupt,
                  int debug, dl_proc_t* proc, dl_status_t* status);
// Returns in both processes; the child sees proc->pid 0.
int dl_proc_fork(int debug, dl_proc_t* proc, int on_interrupt, dl_status_t* status);
// In a child: switches group, user and directory, then executes; never returns.
[[noreturn]] int dl_proc_exec(const char* file, const char** argv, const char** envp,
                              const char* cwd, uid_t* uid, gid_t* gid, bool nopath, int debug,
                              dl_status_t* status);
// Forgets the child (neither waits for nor ends it); returns status->error.
int dl_proc_close(dl_proc_t* proc, dl_status_t* status);
int dl_proc_clone(const char* file, const char** argv, const char** envp, const char* cwd,
                  uid_t* uid, gid_t* gid, bool nopath, int on_interrupt, int debug, dl_proc_t* proc,
                  dl_status_t* status);
void dl_proc_clone_free(dl_proc_clone_t* clone);
// Forwards an interrupt (SIGINT or SIG_TIMEOUT) to the started children.
void dl_proc_interrupt_handler(int parm);

// ---- command lines
// Splits in place; *argv (memory handle 2, the caller frees it) holds *argc
// words and a null pointer.
int dl_proc_cmdline_to_argv(char* commandline, int* argc, const char*** argv, dl_status_t* status);
// Quoted words separated by blanks; commandline needs 5 bytes per character
// plus 4 per word and 1. The length written.
int dl_proc_argv_to_cmdline(char* commandline, const char** argv);

// ---- waiting and exit statuses
// timeout: -1 without limit, 0 one look, else microseconds; a bounded wait
// ends at the child's end or at the deadline (10165). *rc: the wait status
// (exit code << 8, or the signal), -1 while the child runs. A child already
// collected is the system's ECHILD error, not a success.
int dl_proc_status(dl_proc_t* proc, int_64 timeout, int debug, int* rc, bool* still_active,
                   dl_status_t* status);
// The message of a wait status: 10144 normal end, 10145 exit code, 10137
// not run (127), 10147 signal (with shell, 128 + s too); 0 only when stopped.
int dl_iexit_status(int i, int shell, dl_status_t* status, const char* routine, const char* file,
                    int line);
#define dl_exit_status(i, shell, status) \
  dl_iexit_status((i), (shell), (status), __func__, __FILE__, __LINE__)
double dl_proc_cpu(dl_proc_t* proc);

// ---- another user
int dl_proc_can_change_user(bool* allowed, dl_status_t* status);
// Checks the password through PAM (service "vorqual", else the host's
// "other"): unknown user, wrong password and an unusable account all give
// 5009 with the user name in the buffer.
int dl_proc_authenticate_user(const char* username, const char* password, uid_t* uid, gid_t* gid,
                              dl_status_t* status);
// The sudo command running `commandline` (already quoted) as `username`;
// cmd needs dl_proc_sudo_size bytes. The password never enters it. The length.
int dl_proc_sudo(char* cmd, const char* commandline, const char* username, const char* password,
                 bool shell);

// ---- process enumeration
// status->count: the processes found; 10090 when the array is too small.
int dl_proc_enum(int num_processes, dl_proc_info_t* processes, dl_status_t* status);

// ---- running command lines
// A command line (at most 1,024 characters) under the shell, waited for with
// a timeout; SIGINT and SIGQUIT are ignored by the caller while any such call
// runs. Another user without the capability to switch runs through sudo and
// that user's login shell. 0 or the message number.
int dl_proc_system(const char* commandline, const char** envp, const char* cwd,
                   const char* username, const char* password, int_64 timeout, int on_interrupt,
                   int debug, dl_status_t* status);
// The wait status as a message; a normal end is success.
int dl_proc_system_status(int rc, int shell, dl_status_t* status, const char* routine, int line);
// Options CAPTURE, DISCARD, NOSHELL, KORN, ASCII, BINARY, USERNAME (USER),
// PASSWORD, REALLOC, NOFLUSH, MERGE_ENV, NOPATH, TIMEOUT, DEBUG, CWD,
// ON_INTERRUPT; other words go to the pipe with CAPTURE or DISCARD. CAPTURE
// stores at most size - 1 bytes and a NUL (bufflen: bytes with the NUL); a
// cut output is warned with DL_BUFFER_TOO_SMALL, info the room it needed.
int dl_system(const char* commandline, const char* option_list, const char** envp, size_t size,
              void* buffer, dl_status_t* status);
int dl_shell(dl_status_t* status);

// ---- shared by the process units (not for other callers)
// An account of the user database with its supplementary groups.
struct dl_proc_account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name, home, shell;
  std::vector<gid_t> groups;
};
// Looks an account up by name: 5009 (buffer the name) when there is none.
int dl_proc_lookup_account(const char* username, dl_proc_account* account, dl_status_t* status);

// What a child needs between its fork (or clone) and the exec; everything is
// prepared by the parent, so the child takes no lock and allocates nothing.
struct dl_proc_exec_args {
  const char* routine;
  const char* file;
  const char* const* argv;
  const char* const* envp;  // null: the caller's environment
  const char* cwd;          // null or empty: keep
  const uid_t* uid;         // null: keep
  const gid_t* gid;         // null: keep
  const gid_t* groups;      // with uid: the target's supplementary groups
  int ngroups;
  const sigset_t* sigmask;  // null: keep
  bool reset_signals;       // the caller's handlers back to the default first
  bool nopath;
  int debug;
};
[[noreturn]] void dl_proc_child_exec(const dl_proc_exec_args* a);
namespace dl {
class Mtx;
}
// The module mutex Dl_proc_mtx (recursive).
dl::Mtx& dl_proc_mutex();
// Records a started child: on_interrupt, the child set and its CPU clock.
int dl_proc_register(dl_proc_t* proc, pid_t pid, int on_interrupt, dl_status_t* status);
// A trace line written by a child before its exec: straight to standard
// error, since the trace service takes locks.
void dl_proc_child_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
