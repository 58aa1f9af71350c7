// The per-process signal service: signal thread, per-thread records, clean-ups
// run once at exit, on fatal or terminating signals and at unload, cooperative
// interrupts and timeouts, signal names, trace and crash reports. Any thread:
// registration, masks, arming and timeouts take Dl_sig_mtx; dispatch, exit,
// unload, the predicates and the poll take no lock and may run in a handler.
#ifndef VORQUAL_DLSIGNAL_H
#define VORQUAL_DLSIGNAL_H

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

#include "dlcommon.h"

typedef void (*dl_atexit_routine_t)(int reason);

// Exit reasons passed to a clean-up routine (0 normal exit, else a signal).
enum {
  DL_EXIT_NORMAL = 0,
  DL_EXIT_UNLOAD = -1,
  DL_EXIT_TERMINATION = -2,
  DL_EXIT_TIMEOUT = -3,
};

// The pseudo-signals of the service.
enum {
  SIG_UNLOAD = -1,
  SIG_EXIT = -2,
  SIG_TIMEOUT = -3,
};

enum {
  DL_SIG_MAX_THREADS = 64,     // per-thread records; no more threads take part
  DL_SIG_MAX_FUNCS = 256,      // registration records shared by all modules
  DL_SIG_NAME_LEN = 64,        // characters kept of a routine's name
  DL_SIG_MODULE_LEN = 8,       // characters kept of a module tag
  DL_SIG_OPTIONS_LEN = 256,    // longest option string
  DL_SIG_TOKEN_SIZE = 256,     // buffer of dl_sighandler_token
};

// The real-time signal that only breaks a thread out of a blocking call.
#define DL_SIG_WAKE (SIGRTMAX - 1)

namespace dl {

// One per shared library: its destruction at unload (or at process end) runs
// the unload processing of the library's module tag.
class DllCleanup {
 public:
  explicit DllCleanup(const char* module) : module(module) {}
  ~DllCleanup();
  DllCleanup(const DllCleanup&) = delete;
  DllCleanup& operator=(const DllCleanup&) = delete;

  const char* module;
};

}  // namespace dl

// Registration. sigcodes is an option string of signal words, classes
// (ALLSIGS, CORESIGS, TERMSIGS), EXIT, UNLOAD, POSITION=FIRST[n]|LAST[-n]|
// BEGIN|END, NODEFER, REINSTALL, REMOVE, NORAISE, SIGACTION. dl_atexit adds
// "UNLOAD " (with a module) and "EXIT CORESIGS TERMSIGS" to the caller's words.
// Both return the status error; a registration while the process exits is
// refused with 0.
int dl_signal(dl_atexit_routine_t func, const char* name, const char* module,
              const char* sigcodes, dl_status_t* status);
int dl_atexit(dl_atexit_routine_t routine, const char* name, const char* module,
              const char* options, dl_status_t* status);

// The calling thread's mask; the waited-for signals are kept for the signal
// thread and never reported as blocked. how: SIG_BLOCK, SIG_UNBLOCK, SIG_SETMASK.
int dl_signal_sigmask(int how, const sigset_t* set, sigset_t* oldset, dl_status_t* status);

// Sending signals: dl_raise to the own process, dl_kill to any process.
int dl_raise(int signum, dl_status_t* status);
int dl_kill(int pid, int signum, dl_status_t* status);

// The trace switch DL_SIGNAL_DEBUG: set from an option string, read once from
// the environment, shown as text.
int dl_signal_debug_config(const char* options, dl_status_t* status);
void dl_signal_debug_init(void);
int dl_signal_debug_settings(char* buffer, size_t size, dl_status_t* status);

extern "C" {

void dl_signal_exit(void);
void dl_exit(int code) __attribute__((noreturn));
void dl_signal_dll(const char* module, bool attach);

// Per-thread records: 0, or -1 when no record (or alternate stack) is had.
int dl_signal_begin_thread(int mem_handle);
int dl_signal_end_thread(int tid);
// (Re)creates the signal thread; does nothing when this process has one.
void dl_sig_create_signal_thread(void);

bool dl_signal_safe(int reason);
bool dl_signal_is_safe(void);
bool dl_signal_is_terminating(void);
int dl_signal_processing(void);

// Stores through a null pointer: exercises crash handling.
void dl_sigsegv(void) __attribute__((noreturn));

// Names and classes. Classes: 0 none, 1 core-dumping, 2 terminating,
// 3 real-time, 4 other.
const char* dl_signal_token(int signal);
const char* dl_signal_desc(int signal);
const char* dl_signal_parm_desc(int parm);
int dl_signal_number(const char* token);
int dl_signal_class(int signal);
const char* dl_sig_code_token(int si_signo, int si_code);
const char* dl_sig_exception_token(int type);
char* dl_sig_rlimit_string(rlim_t limit, char* buf);

// Cooperative interrupts. A poll gives 0, 2 (SIGINT) or -3 (timeout) for the
// calling thread while armed, 0 otherwise; it never locks or allocates.
int dl_sys_arm_interrupt(void);
void dl_sys_disarm_interrupt(void);
int dl_sys_interrupt_status(void);
int dl_sys_poll_interrupt(int reset);
int dl_sys_handler_interrupt(sighandler_t handler, const char* name, const char* option_list);
int dl_sys_timeout(unsigned int seconds);
}

#endif
