// The signal service.
//
// The registration list is changed under Dl_sig_mtx but walked by dispatch,
// exit and unload without it, perhaps inside a signal handler. So a record is
// filled completely before one release store links it in; walkers follow
// only the acquire-loaded `next` links; a routine's claim on a signal is an
// atomic clear of its bit; records that ran for good are only marked dead;
// and an unlinked record is reused only after a moment when no walk was in
// progress, since a walk may still stand on it.

#include "dlsignal.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "dlerror.h"
#include "dllib.h"
#include "dllocale.h"
#include "dllog.h"
#include "dlmask.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsprint.h"
#include "dlstack.h"
#include "dlsys.h"
#include "dlthread.h"
#include "dltime.h"
#include "dlutenv.h"
#include "dlutstr.h"

namespace {

constexpr int kNsig = 65;                        // signals 1 to 64 and slot 0
constexpr size_t kAltStackSize = 524288;         // every alternate stack the service registers
constexpr size_t kSignalThreadStack = 1048576;   // stack of the signal thread
constexpr rlim_t kStackFloor = 10485760;         // RLIMIT_STACK soft limit raised to this
constexpr int kTokenWidth = 11;                  // width of a signal token in trace lines
constexpr size_t kLineSize = 1024;               // one trace line, prefix included
constexpr int kStackFrames = DL_STACK_MAX_FUNCTIONS;
constexpr int kWrapSize = 73727;                 // wrapped text of one stack frame

// Registration flags.
enum : uint32_t {
  kNodefer = 0x10,
  kExit = 0x20,
  kUnload = 0x40,
  kReinstall = 0x80,
  kRemove = 0x100,
  kNoraise = 0x200,
  kSigaction = 0x400,
  kFirst = 0x800,
  kLast = 0x1000,
  kBegin = 0x2000,
  kEnd = 0x40000,
};

// Process-wide flags.
enum : uint32_t {
  kTraceOn = 0x1,
  kTestOn = 0x2,
  kCoreSignal = 0x4,
  kUnloading = 0x8,
  kExitHooked = 0x20,
  kUnloadRegistered = 0x40,
};

// Registration states: a dead record stays linked until the next change of
// the list under the mutex takes it out.
enum : int { kFree = 0, kLive = 1, kDead = 2 };

inline uint64_t sig_bit(int s) { return s >= 1 && s < kNsig ? uint64_t{1} << (s - 1) : 0; }

struct dl_sig_thread {
  std::atomic<int> tid;                  // kernel thread id; 0 marks a free slot
  std::atomic<uint64_t> cursigs;         // process-wide record: signals routed to the dispatcher
  struct sigaction oacts[kNsig];         // previous actions; handler SIG_ERR: none saved
  std::atomic<int> interrupt_signal;     // 0, 2 SIGINT, -3 timeout
  std::atomic<int> processing_signal;
  std::atomic<bool> synchronous;         // the signal thread works on a sigwaitinfo signal
  pthread_t pthread;
  int mem_handle;
  stack_t altstack;
  stack_t old_altstack;
};

struct dl_sig_func {
  std::atomic<dl_sig_func*> next;  // walkers follow only this link
  dl_sig_func* prev;               // used under the mutex only
  dl_atexit_routine_t func;
  char name[DL_SIG_NAME_LEN + 1];
  char module[DL_SIG_MODULE_LEN + 1];
  std::atomic<uint64_t> sigmask;   // signals the routine still wants
  std::atomic<int> just_ran;
  std::atomic<uint32_t> flags;
  int position;
  std::atomic<int> state;
};

struct dl_sig_global {
  std::atomic<dl_sig_func*> listhead;
  dl_sig_func* listend;
  dl_sig_func* freelist;
  dl_sig_func* retired;  // unlinked, waiting for a moment without walkers
  std::atomic<uint32_t> flags;
  dl_sig_thread threads[DL_SIG_MAX_THREADS];
  uint64_t waitsigs;
  std::atomic<bool> ojvm[kNsig];
  dl_sig_thread* gthread;
  dl_sig_func funclist[DL_SIG_MAX_FUNCS];
  std::atomic<bool> noraise[kNsig];
  std::atomic<int> term_signal;
  std::atomic<int> processing_signal;
  std::atomic<int> tid_processing;
  std::atomic<int> int_tid_processing;
  std::atomic<int> walkers;  // walks of the list in progress
  std::atomic<int> started;
};

struct dl_sig_platform {
  std::terminate_handler old_terminate_handler;
  alignas(16) char altstack_buffer[kAltStackSize];
  sigset_t old_sigmask;
  std::atomic<uint64_t> thread_sigmask;  // what the signal thread waits for
  std::atomic<dl_sig_thread*> signal_thread;
  std::atomic<int> signal_thread_pid;    // process that made the signal thread
  std::atomic<int> signal_thread_state;  // 0 starting, 1 running, -1 failed
};

struct dl_sig_debug_t {
  unsigned topts;  // 0x1 TID, 0x2 PID, 0x4 TIMESTAMP, 0x8 MILLISECONDS
  dl_log_t log;
  bool open;
  bool shared;
  char settings[DL_SIG_OPTIONS_LEN + 1];
};

dl_sig_global Dl_sig_global;
dl_sig_platform Dl_sig_platform;
dl_sig_debug_t Dl_sig_debug;
std::atomic<int> Dl_sig_debug_read{0};
char Dl_sig_rt_names[kNsig][12];
std::atomic<bool> Dl_sig_rt_named{false};
std::atomic<int> Dl_sig_fork_generation{0};
thread_local dl_sig_thread* Dl_sig_thread = nullptr;

// Interrupt state.
std::atomic<int> Dl_sys_sigint_armed{0};
struct sigaction Dl_sys_sigint_prev;
std::atomic<timer_t> Dl_sys_timerid{nullptr};
dl_sig_func Dl_sys_sigint_handlers[DL_SIG_MAX_FUNCS];
std::atomic<int> Dl_sys_num_sigint_handlers{0};

// The module lock: made on first use and never destroyed, so that clean-ups
// that run after this unit's static objects are gone still find it.
dl::Mtx& sig_mtx() {
  static auto* obj = new dl::GlobalObject<dl::Mtx>("Dl_sig_mtx", __FILE__, __LINE__);
  return obj->obj;
}
#define Dl_sig_mtx sig_mtx()

dl_sig_global& G = Dl_sig_global;
dl_sig_platform& P = Dl_sig_platform;

// The kernel id of the calling thread; a forked child gets its own.
int sig_gettid() {
  static thread_local int tid = 0;
  static thread_local int generation = -1;
  int g = Dl_sig_fork_generation.load(std::memory_order_relaxed);
  if (tid == 0 || generation != g) {
    tid = static_cast<int>(syscall(SYS_gettid));
    generation = g;
  }
  return tid;
}

// The calling thread's record, or null.
dl_sig_thread* sig_self() {
  int tid = sig_gettid();
  dl_sig_thread* t = Dl_sig_thread;
  if (t && t->tid.load() == tid) return t;
  for (auto& rec : G.threads)
    if (rec.tid.load() == tid) return &rec;
  return nullptr;
}

bool sig_is_handler(void (*h)(int)) {
  return h != SIG_DFL && h != SIG_IGN && h != SIG_ERR;
}

sigset_t sig_mask_to_set(uint64_t mask) {
  sigset_t set;
  sigemptyset(&set);
  for (int s = 1; s < kNsig; ++s)
    if (mask & sig_bit(s)) sigaddset(&set, s);
  return set;
}

void sig_fill_rt_names() {
  if (Dl_sig_rt_named.load()) return;
  for (int s = SIGRTMIN; s <= SIGRTMAX && s < kNsig; ++s)
    std::snprintf(Dl_sig_rt_names[s], sizeof Dl_sig_rt_names[s], "SIGRTMIN+%d", s - SIGRTMIN);
  Dl_sig_rt_named = true;
}

// ---------------------------------------------------------------------------
// Trace log and test markers

void dl_sig_owrite_log(bool lock, bool unsafe, const char* msg, ...)
    __attribute__((format(printf, 3, 4)));

void dl_sig_owrite_log(bool lock, bool unsafe, const char* msg, ...) {
  if (!(G.flags.load() & kTraceOn) || !Dl_sig_debug.open) return;
  char buf[kLineSize];
  size_t n = 0;
  unsigned t = Dl_sig_debug.topts;
  if (t & 0x2) n += std::snprintf(buf + n, sizeof buf - n, "P%-6.d ", static_cast<int>(getpid()));
  if (t & 0x1) n += std::snprintf(buf + n, sizeof buf - n, "T%-6.d ", sig_gettid());
  if (t & 0x4) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    time_t secs = tv.tv_sec;
    // The zone lookup of localtime_r takes a lock: not inside a handler.
    if (dl_localtime_safe(&secs, &tm)) {
      if (t & 0x8)
        n += std::snprintf(buf + n, sizeof buf - n, "%2.2d:%2.2d:%2.2d.%3.3d ", tm.tm_hour,
                           tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000));
      else
        n += std::snprintf(buf + n, sizeof buf - n, "%2.2d:%2.2d:%2.2d ", tm.tm_hour, tm.tm_min,
                           tm.tm_sec);
    }
  }
  va_list ap;
  va_start(ap, msg);
  int m = dl_vsnprintf(buf + n, sizeof buf - n - 1, msg, ap);
  va_end(ap);
  if (m < 0) return;  // a line that cannot be formatted is dropped
  n = std::strlen(buf);
  buf[n++] = '\n';
  bool in_handler = unsafe || !dl_signal_is_safe();
  bool locked = false;
  dl::Status st;
  if (Dl_sig_debug.shared && lock) locked = dl_log_lock(&Dl_sig_debug.log, in_handler, &st) == 0;
  dl_log_write(&Dl_sig_debug.log, buf, static_cast<int>(n), &st);
  if (locked) dl_log_unlock(&Dl_sig_debug.log, in_handler, &st);
}

#define SIG_TRACE(...)                                              \
  do {                                                              \
    if (G.flags.load() & kTraceOn) dl_sig_owrite_log(true, false, __VA_ARGS__); \
  } while (0)
// Lines of a report that is locked as a whole.
#define SIG_TRACE_NL(...)                                           \
  do {                                                              \
    if (G.flags.load() & kTraceOn) dl_sig_owrite_log(false, false, __VA_ARGS__); \
  } while (0)

bool sig_tracing() { return (G.flags.load() & kTraceOn) && Dl_sig_debug.open; }

void sig_report_lock(bool on) {
  if (!Dl_sig_debug.shared || !sig_tracing()) return;
  dl::Status st;
  bool no_tlock = !dl_signal_is_safe();
  if (on)
    dl_log_lock(&Dl_sig_debug.log, no_tlock, &st);
  else
    dl_log_unlock(&Dl_sig_debug.log, no_tlock, &st);
}

// A test marker on standard output, whole, before anything else the routine does.
void sig_marker(const char* a, const char* b = nullptr) {
  if (!(G.flags.load() & kTestOn)) return;
  char buf[256];
  int n = b ? std::snprintf(buf, sizeof buf, "::%s %s::\n", a, b)
            : std::snprintf(buf, sizeof buf, "::%s::\n", a);
  if (n <= 0) return;
  if (dl_signal_is_safe()) {
    dl_locale_printf("%s", buf);
    std::fflush(stdout);
  } else {
    ssize_t w = write(STDOUT_FILENO, buf, std::strlen(buf));
    (void)w;
  }
}

void sig_debug_close() {
  if (Dl_sig_debug.open) {
    dl::Status st;
    dl_log_close(&Dl_sig_debug.log, &st);
  }
  Dl_sig_debug.open = false;
}

int sig_debug_apply(const char* value, dl_status_t* status) {
  static const dl_options_t kTemplate[] = {
      {1, "ON", 0, 0, 0, nullptr, 0},        {1, "OFF", 0, 0, 0, nullptr, 0},
      {0, "PID", 0, 0, 0, nullptr, 0},       {0, "TID", 0, 0, 0, nullptr, 0},
      {0, "TIMESTAMP", 0, 0, 0, nullptr, 0}, {0, "MILLISECONDS", 0, 0, 0, nullptr, 0},
      {2, "LOG", 0, 0, 1, nullptr, 0},       {2, "FILE", 0, 0, 1, nullptr, 0},
      {0, "APPEND", 0, 0, 0, nullptr, 0},    {0, "FLUSH", 0, 0, 0, nullptr, 0},
      {0, "SHARED", 0, 0, 0, nullptr, 0},    {0, "TEST", 0, 0, 0, nullptr, 0},
  };
  enum { ON, OFF, PID, TID, TIMESTAMP, MILLISECONDS, LOG, FILE_, APPEND, FLUSH, SHARED, TEST };
  constexpr int kRows = sizeof kTemplate / sizeof kTemplate[0];
  status->clear();
  size_t len = std::strlen(value);
  if (len > DL_SIG_OPTIONS_LEN) {
    DL_FAIL(status, DL_OPT_BAD_SYNTAX);
    dl_status_text(status->msgs[0], "DL_SIGNAL_DEBUG");
    dl_status_text(status->msgs[1], "too long");
    return status->error;
  }
  char buf[DL_SIG_OPTIONS_LEN + 1];
  std::memcpy(buf, value, len + 1);
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  int words = dl_process_options(buf, rows, kRows, status);
  if (words < 0) return status->error;
  dl_status_text(Dl_sig_debug.settings, value);
  if (words == 0) return 0;
  Dl_sig_debug.topts = 0;
  G.flags.fetch_and(~(kTraceOn | kTestOn));
  if (rows[TEST].state) {
    G.flags.fetch_or(kTestOn);
    if (words == 1) return 0;
  }
  if (rows[OFF].state) {
    sig_debug_close();
    return 0;
  }
  const char* file = rows[LOG].state ? rows[LOG].data : rows[FILE_].state ? rows[FILE_].data : nullptr;
  if (file || !Dl_sig_debug.open) {
    sig_debug_close();
    if (!file) file = "stderr";
    if (strcasecmp(file, "NONE") != 0) {
      int opts = DL_LOG_APPEND | DL_LOG_PUBLIC | (rows[FLUSH].state ? DL_LOG_FLUSH : 0);
      if (dl_log_open(&Dl_sig_debug.log, file, opts, status) != 0) return status->error;
      Dl_sig_debug.open = true;
    }
  }
  Dl_sig_debug.shared = rows[SHARED].state != 0;
  Dl_sig_debug.topts = (rows[TID].state ? 0x1 : 0) | (rows[PID].state ? 0x2 : 0) |
                       (rows[TIMESTAMP].state ? 0x4 : 0) | (rows[MILLISECONDS].state ? 0x8 : 0);
  G.flags.fetch_or(kTraceOn);
  return 0;
}

// Reads DL_SIGNAL_DEBUG once per process; a bad value leaves tracing off.
void dl_sig_debug_init() {
  if (Dl_sig_debug_read.exchange(1) != 0) return;
  const char* value = dl_getenv("DL_SIGNAL_DEBUG");
  if (!value || !*value || std::strcmp(value, "0") == 0 || strcasecmp(value, "OFF") == 0) return;
  dl::Status st;
  if (sig_debug_apply(value, &st) != 0) G.flags.fetch_and(~(kTraceOn | kTestOn));
}

// ---------------------------------------------------------------------------
// Names of handlers for trace lines

void dl_sig_proc_signal(int signum, siginfo_t* info, void* context);
void dl_sys_sigint_handler(int signum, siginfo_t* info, void* context);
void dl_sys_timeout_handler(sigval_t value);
void dl_sig_sigwake_handler(int signum, siginfo_t* info, void* context);
void dl_sig_terminate_handler();

void sig_address_token(const void* func, char* buf, size_t size) {
  char path[512];
  dl::Status st;
  if (dl_signal_is_safe() && dl_lib_address_path(func, path, sizeof path, &st) == 0 && path[0])
    std::snprintf(buf, size, "%.200s %p", path, func);
  else
    std::snprintf(buf, size, "%p", func);
}

const char* dl_sighandler_token(void* func, char* buf, size_t size) {
  auto f = reinterpret_cast<void (*)(int)>(func);
  const char* name = nullptr;
  if (f == SIG_DFL) name = "SIG_DFL";
  else if (f == SIG_IGN) name = "SIG_IGN";
  else if (f == SIG_ERR) name = "SIG_ERR";
  else if (func == reinterpret_cast<void*>(dl_sig_proc_signal)) name = "dl_sig_proc_signal";
  else if (func == reinterpret_cast<void*>(dl_sys_sigint_handler)) name = "dl_sys_sigint_handler";
  else if (func == reinterpret_cast<void*>(dl_sys_timeout_handler)) name = "dl_sys_timeout_handler";
  else if (func == reinterpret_cast<void*>(dl_sig_sigwake_handler)) name = "dl_sig_sigwake_handler";
  if (name)
    std::snprintf(buf, size, "%s", name);
  else
    sig_address_token(func, buf, size);
  return buf;
}

const char* dl_sig_exchandler_token(void* func, char* buf, size_t size) {
  if (!func)
    std::snprintf(buf, size, "NULL");
  else if (func == reinterpret_cast<void*>(dl_sig_terminate_handler))
    std::snprintf(buf, size, "dl_sig_terminate_handler");
  else
    sig_address_token(func, buf, size);
  return buf;
}

void* sig_action_address(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(a.sa_sigaction)
                                   : reinterpret_cast<void*>(a.sa_handler);
}

// Whether the action's handler lies in a Java virtual machine's library.
bool sig_is_jvm_handler(const struct sigaction& a) {
  void* f = sig_action_address(a);
  if (!sig_is_handler(reinterpret_cast<void (*)(int)>(f))) return false;
  char path[512];
  dl::Status st;
  return dl_lib_address_path(f, path, sizeof path, &st) == 0 && std::strstr(path, "libjvm.so");
}

}  // namespace

// ---------------------------------------------------------------------------
// Signal names, classes and codes

namespace {

struct SigName {
  const char* token;
  const char* desc;
};

const SigName kSigNames[32] = {
    {"0", "posix null signal"},
    {"SIGHUP", "hangup"},
    {"SIGINT", "interrupt"},
    {"SIGQUIT", "terminal quit character"},
    {"SIGILL", "illegal instruction"},
    {"SIGTRAP", "hardware fault (SIGTRAP)"},
    {"SIGABRT", "abnormal termination (abort)"},
    {"SIGBUS", "bus error (hardware fault)"},
    {"SIGFPE", "floating point exception"},
    {"SIGKILL", "non-interceptable termination"},
    {"SIGUSR1", "user-defined signal 1"},
    {"SIGSEGV", "segmentation violation"},
    {"SIGUSR2", "user-defined signal 2"},
    {"SIGPIPE", "write to pipe with no readers"},
    {"SIGALRM", "alarm clock"},
    {"SIGTERM", "software termination signal"},
    {"SIGSTKFLT", "coprocessor stack fault"},
    {"SIGCHLD", "change in status of child"},
    {"SIGCONT", "continue stopped process"},
    {"SIGSTOP", "stop"},
    {"SIGTSTP", "terminal stop character"},
    {"SIGTTIN", "background read from ctrl tty"},
    {"SIGTTOU", "background write from ctrl tty"},
    {"SIGURG", "urgent condition"},
    {"SIGXCPU", "CPU limit exceeded"},
    {"SIGXFSZ", "file size limit exceeded"},
    {"SIGVTALRM", "virtual time alarm"},
    {"SIGPROF", "profiling time alarm"},
    {"SIGWINCH", "terminal window size change"},
    {"SIGIO", "asynchronous I/O"},
    {"SIGPWR", "power fail/restart"},
    {"SIGSYS", "invalid system call"},
};

// Names that dl_signal_number and the option words know, with their numbers.
struct SigWord {
  const char* name;
  int number;
};
const SigWord kSigWords[] = {
    {"SIGABRT", SIGABRT}, {"SIGALRM", SIGALRM},     {"SIGBUS", SIGBUS},       {"SIGCHLD", SIGCHLD},
    {"SIGCONT", SIGCONT}, {"SIGFPE", SIGFPE},       {"SIGHUP", SIGHUP},       {"SIGILL", SIGILL},
    {"SIGINT", SIGINT},   {"SIGIO", SIGIO},         {"SIGIOT", SIGABRT},      {"SIGKILL", SIGKILL},
    {"SIGPIPE", SIGPIPE}, {"SIGPOLL", SIGIO},       {"SIGPROF", SIGPROF},     {"SIGPWR", SIGPWR},
    {"SIGQUIT", SIGQUIT}, {"SIGSEGV", SIGSEGV},     {"SIGSTKFLT", SIGSTKFLT}, {"SIGSTOP", SIGSTOP},
    {"SIGSYS", SIGSYS},   {"SIGTERM", SIGTERM},     {"SIGTRAP", SIGTRAP},     {"SIGTSTP", SIGTSTP},
    {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU},     {"SIGURG", SIGURG},       {"SIGUSR1", SIGUSR1},
    {"SIGUSR2", SIGUSR2}, {"SIGVTALRM", SIGVTALRM}, {"SIGWINCH", SIGWINCH},   {"SIGXCPU", SIGXCPU},
    {"SIGXFSZ", SIGXFSZ},
};
constexpr int kSigWordCount = sizeof kSigWords / sizeof kSigWords[0];

bool sig_hup_terminates() { return isatty(0) || getppid() != 1; }

const char* const kCodeAny[] = {
    "SI_USER (kill(2) or raise(3))",                // 0
    "SI_QUEUE (sigqueue(3))",                       // -1
    "SI_TIMER (POSIX timer expired)",               // -2
    "SI_MESGQ (POSIX message queue state changed)", // -3
    "SI_ASYNCIO (AIO completed)",                   // -4
    "SI_SIGIO (queued SIGIO)",                      // -5
    "SI_TKILL (tkill(2) or tgkill(2))",             // -6
};
const char* const kCodeIll[] = {
    "ILL_ILLOPC (illegal opcode)",   "ILL_ILLOPN (illegal operand)",
    "ILL_ILLADR (illegal addressing mode)", "ILL_ILLTRP (illegal trap)",
    "ILL_PRVOPC (privileged opcode)", "ILL_PRVREG (privileged register)",
    "ILL_COPROC (coprocessor error)", "ILL_BADSTK (internal stack error)",
};
const char* const kCodeTrap[] = {
    "TRAP_BRKPT (process breakpoint)", "TRAP_TRACE (process trace trap)",
    "TRAP_BRANCH (process taken branch trap)", "TRAP_HWBKPT (hardware breakpoint/watchpoint)",
};
const char* const kCodeBus[] = {
    "BUS_ADRALN (invalid address alignment)", "BUS_ADRERR (nonexistent physical address)",
    "BUS_OBJERR (object-specific hardware error)",
    "BUS_MCEERR_AR (Hardware memory error consumed on a machine check)",
    "BUS_MCEERR_AO (Hardware memory error detected in process but not consumed)",
};
const char* const kCodeFpe[] = {
    "FPE_INTDIV (integer divide by zero)",         "FPE_INTOVF (integer overflow)",
    "FPE_FLTDIV (floating-point divide by zero)",  "FPE_FLTOVF (floating-point overflow)",
    "FPE_FLTUND (floating-point underflow)",       "FPE_FLTRES (floating-point inexact result)",
    "FPE_FLTINV (floating-point invalid operation)", "FPE_FLTSUB (subscript out of range)",
};
const char* const kCodeSegv[] = {
    "SEGV_MAPERR (address not mapped to object)",
    "SEGV_ACCERR (invalid permissions for mapped object)",
};
const char* const kCodeChld[] = {
    "CLD_EXITED (child has exited)",       "CLD_KILLED (child was killed)",
    "CLD_DUMPED (child terminated abnormally)", "CLD_TRAPPED (traced child has trapped)",
    "CLD_STOPPED (child has stopped)",     "CLD_CONTINUED (stopped child has continued)",
};
const char* const kCodePoll[] = {
    "POLL_IN (data input available)",   "POLL_OUT (output buffers available)",
    "POLL_MSG (input message available)", "POLL_ERR (I/O error)",
    "POLL_PRI (high priority input available)", "POLL_HUP (device disconnected)",
};

template <size_t N>
const char* sig_code_from(const char* const (&table)[N], int code) {
  return code >= 1 && static_cast<size_t>(code) <= N ? table[code - 1] : "UNKNOWN";
}

}  // namespace

extern "C" const char* dl_signal_token(int signal) {
  if (signal >= 0 && signal < 32) return kSigNames[signal].token;
  if (signal == SIG_UNLOAD) return "SIG_UNLOAD";
  if (signal == SIG_EXIT) return "SIG_EXIT";
  if (signal == SIG_TIMEOUT) return "SIG_TIMEOUT";
  if (signal >= SIGRTMIN && signal <= SIGRTMAX && signal < kNsig) {
    sig_fill_rt_names();
    return Dl_sig_rt_names[signal];
  }
  return "UNKNOWN";
}

extern "C" const char* dl_signal_desc(int signal) {
  if (signal >= 0 && signal < 32) return kSigNames[signal].desc;
  if (signal == SIG_UNLOAD) return "library unload";
  if (signal == SIG_EXIT) return "process termination";
  if (signal == SIG_TIMEOUT) return "timeout";
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "real-time signal";
  return "unknown";
}

extern "C" const char* dl_signal_parm_desc(int parm) {
  return parm == 0 ? "normal termination" : dl_signal_desc(parm);
}

extern "C" int dl_signal_number(const char* token) {
  if (!token) return -1;
  for (const auto& w : kSigWords)
    if (strcasecmp(token, w.name) == 0) return w.number;
  if (strncasecmp(token, "SIGRTMIN+", 9) == 0) {
    const char* digits = token + 9;
    if (*digits < '0' || *digits > '9') return -1;
    char* end = nullptr;
    long n = std::strtol(digits, &end, 10);
    if (*end || n > SIGRTMAX - SIGRTMIN) return -1;
    return SIGRTMIN + static_cast<int>(n);
  }
  return std::strcmp(token, "0") == 0 ? 0 : -1;
}

extern "C" int dl_signal_class(int signal) {
  switch (signal) {
    case 0:
      return 0;
    case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS: case SIGFPE: case SIGSEGV:
    case SIGSTKFLT: case SIGSYS:
      return 1;
    case SIGQUIT: case SIGKILL: case SIGUSR1: case SIGUSR2: case SIGTERM: case SIGXCPU:
    case SIGXFSZ: case SIGVTALRM: case SIGPROF: case SIGIO: case SIGPWR:
      return 2;
    case SIGHUP:
      return sig_hup_terminates() ? 2 : 4;
    default:
      return signal >= SIGRTMIN && signal <= SIGRTMAX ? 3 : 4;
  }
}

extern "C" const char* dl_sig_code_token(int si_signo, int si_code) {
  if (si_code == SI_KERNEL) return "SI_KERNEL (sent by the kernel)";
  if (si_code <= 0 && si_code >= -6) return kCodeAny[-si_code];
  if (si_code < -6 || si_code > 8) return "UNKNOWN";
  switch (si_signo) {
    case SIGILL: return sig_code_from(kCodeIll, si_code);
    case SIGTRAP: return sig_code_from(kCodeTrap, si_code);
    case SIGBUS: return sig_code_from(kCodeBus, si_code);
    case SIGFPE: return sig_code_from(kCodeFpe, si_code);
    case SIGSEGV: return sig_code_from(kCodeSegv, si_code);
    case SIGCHLD: return sig_code_from(kCodeChld, si_code);
    case SIGIO: return sig_code_from(kCodePoll, si_code);
    default: return "UNKNOWN";
  }
}

extern "C" const char* dl_sig_exception_token(int type) { return type == 1 ? "TERMINATE" : "UNKNOWN"; }

extern "C" char* dl_sig_rlimit_string(rlim_t limit, char* buf) {
  if (limit == RLIM_INFINITY)
    std::strcpy(buf, "RLIM_INFINITY");
  else
    std::sprintf(buf, "%zu", static_cast<size_t>(limit));
  return buf;
}

// ---------------------------------------------------------------------------
// Crash reports

namespace {

// Storage of the stack report: one dispatch at a time writes it.
dl_stack_function_t Dl_sig_frames[kStackFrames];
char Dl_sig_wrap[kWrapSize + 1];

void dl_sig_write_siginfo(const char* routine, siginfo_t* info) {
  if (!sig_tracing() || !info) return;
  int sig = info->si_signo;
  int code = info->si_code;
  sig_report_lock(true);
  SIG_TRACE_NL("   %s: %*s: siginfo", routine, kTokenWidth, dl_signal_token(sig));
  SIG_TRACE_NL("    signo:   %d %s", sig, dl_signal_token(sig));
  if (info->si_errno != 0) SIG_TRACE_NL("    errno:   %d %s", info->si_errno, dl_errno_token(info->si_errno));
  SIG_TRACE_NL("    code:    %d %s", code, dl_sig_code_token(sig, code));
  if (code == SI_USER || code == SI_QUEUE || code == SI_MESGQ) {
    SIG_TRACE_NL("    pid:     %d", static_cast<int>(info->si_pid));
    SIG_TRACE_NL("    uid:     %d", static_cast<int>(info->si_uid));
    if (code != SI_USER) {
      SIG_TRACE_NL("    int:     %d", info->si_value.sival_int);
      SIG_TRACE_NL("    ptr:     %p", info->si_value.sival_ptr);
      // Only a pointer into this process's own records is read.
      auto* rec = static_cast<dl_sig_thread*>(info->si_value.sival_ptr);
      if (code == SI_QUEUE && info->si_pid == getpid() && rec >= G.threads &&
          rec < G.threads + DL_SIG_MAX_THREADS)
        SIG_TRACE_NL("    tid:     %d", rec->tid.load());
    }
  } else if (code == SI_TIMER) {
    SIG_TRACE_NL("    overrun: %d", info->si_overrun);
    SIG_TRACE_NL("    timerid: %d", info->si_timerid);
  } else if (sig == SIGCHLD) {
    SIG_TRACE_NL("    pid:     %d", static_cast<int>(info->si_pid));
    SIG_TRACE_NL("    uid:     %d", static_cast<int>(info->si_uid));
    if (code == CLD_EXITED)
      SIG_TRACE_NL("    status:  %d (exit)", info->si_status);
    else
      SIG_TRACE_NL("    status:  %d (%s)", info->si_status, dl_signal_token(info->si_status));
    char t[64];
    SIG_TRACE_NL("    utime:   %s", dl_fmt_usec(dl_clockt_to_usec(info->si_utime, true), "", t));
    SIG_TRACE_NL("    stime:   %s", dl_fmt_usec(dl_clockt_to_usec(info->si_stime, true), "", t));
  } else if (sig == SIGIO) {
    SIG_TRACE_NL("    band:     %ld", static_cast<long>(info->si_band));
    SIG_TRACE_NL("    fd:       %d", info->si_fd);
  } else if (sig == SIGILL || sig == SIGTRAP || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV) {
    SIG_TRACE_NL("    addr:    %p", info->si_addr);
    if (sig == SIGBUS && (code == BUS_MCEERR_AR || code == BUS_MCEERR_AO))
      SIG_TRACE_NL("    addr_lsb: %hd", info->si_addr_lsb);
  }
  sig_report_lock(false);
}

void dl_sig_write_stack(int signum, const char* routine) {
  if (!sig_tracing()) return;
  dl::Status st;
  if (dl_stack_trace(DL_STACK_OPT_PARAMETERS, kStackFrames, Dl_sig_frames, &st) != 0) {
    SIG_TRACE("Error getting stack trace: %d (%s)", st.error, st.location);
    return;
  }
  sig_report_lock(true);
  SIG_TRACE_NL("   %s: %*s: Stack trace:", routine, kTokenWidth, dl_signal_token(signum));
  for (int i = 0; i < kStackFrames && Dl_sig_frames[i].level != 0; ++i) {
    char line[1024];
    int len = dl_stack_function_format(&Dl_sig_frames[i], sizeof line, line);
    if (len <= 0) continue;
    char* buf = Dl_sig_wrap;
    int size = sizeof Dl_sig_wrap;
    int offset = 0;
    if (dl_fmt_buffer(&buf, &size, &offset, 0, 80, 0, 3, 2, DL_FMT_FIXED, line, len) < 0) continue;
    // The formatter ends each line with a line end; the trace adds its own.
    while (offset > 0 && Dl_sig_wrap[offset - 1] == '\n') Dl_sig_wrap[--offset] = '\0';
    SIG_TRACE_NL("%s", Dl_sig_wrap);
  }
  sig_report_lock(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Per-thread records

namespace {

void sig_reset_record(dl_sig_thread* t) {
  t->cursigs = 0;
  for (auto& a : t->oacts) {
    std::memset(&a, 0, sizeof a);
    a.sa_handler = SIG_ERR;
    sigemptyset(&a.sa_mask);
  }
  t->interrupt_signal = 0;
  t->processing_signal = 0;
  t->synchronous = false;
  t->pthread = pthread_self();
  t->mem_handle = 0;
  std::memset(&t->altstack, 0, sizeof t->altstack);
  std::memset(&t->old_altstack, 0, sizeof t->old_altstack);
}

dl_sig_thread* dl_sig_new_thread(int tid) {
  for (auto& rec : G.threads) {
    int expected = 0;
    if (rec.tid.compare_exchange_strong(expected, tid)) {
      sig_reset_record(&rec);
      return &rec;
    }
  }
  SIG_TRACE("   %s: maximum number of threads reached (%d)", "dl_sig_new_thread",
            static_cast<int>(DL_SIG_MAX_THREADS));
  return nullptr;
}

// A thread that ends while it holds a record gives it back (and its
// alternate stack, so that nothing unmaps a stack it does not own).
pthread_key_t Dl_sig_key;
std::atomic<int> Dl_sig_key_made{0};

void sig_thread_exit(void* rec) {
  auto* t = static_cast<dl_sig_thread*>(rec);
  if (t && t->tid.load() == sig_gettid()) dl_signal_end_thread(t->tid.load());
}

void sig_watch_thread(dl_sig_thread* t) {
  if (Dl_sig_key_made.load() > 0) pthread_setspecific(Dl_sig_key, t);
}

}  // namespace

extern "C" int dl_signal_begin_thread(int mem_handle) {
  dl_sig_thread* t = sig_self();
  if (!t) {
    t = dl_sig_new_thread(sig_gettid());
    if (!t) return -1;
    sig_watch_thread(t);
  }
  Dl_sig_thread = t;
  if (mem_handle == 0 || t->altstack.ss_sp) return 0;
  void* stack = dl_mem_imalloc(mem_handle, kAltStackSize, 16, __FILE__, __LINE__);
  if (!stack) return -1;
  stack_t ss;
  ss.ss_sp = stack;
  ss.ss_size = kAltStackSize;
  ss.ss_flags = 0;
  if (sigaltstack(&ss, &t->old_altstack) != 0) {
    int err = errno;
    dl_mem_ifree(mem_handle, stack, __FILE__, __LINE__);
    SIG_TRACE("   %s: sigaltstack: error registering new stack %p (%zuB) for T%d: (%d) %s",
              "dl_signal_begin_thread", stack, kAltStackSize, t->tid.load(), err, strerror(err));
    return -1;
  }
  t->mem_handle = mem_handle;
  t->altstack = ss;
  return 0;
}

extern "C" int dl_signal_end_thread(int tid) {
  if (tid == 0) return -1;
  dl_sig_thread* t = nullptr;
  for (auto& rec : G.threads)
    if (rec.tid.load() == tid) t = &rec;
  if (!t) return -1;
  int rc = 0;
  bool own = tid == sig_gettid();
  if (t->altstack.ss_sp) {
    if (own) {
      stack_t off;
      std::memset(&off, 0, sizeof off);
      off.ss_flags = SS_DISABLE;
      if (sigaltstack(&off, nullptr) != 0) rc = -1;
      if (!(t->old_altstack.ss_flags & SS_DISABLE) && t->old_altstack.ss_sp &&
          sigaltstack(&t->old_altstack, nullptr) != 0)
        rc = -1;
    }
    if (t->mem_handle != 0) dl_mem_ifree(t->mem_handle, t->altstack.ss_sp, __FILE__, __LINE__);
    t->altstack.ss_sp = nullptr;
  }
  dl_sig_thread* expected = t;
  P.signal_thread.compare_exchange_strong(expected, nullptr);
  if (own) {
    Dl_sig_thread = nullptr;
    if (Dl_sig_key_made.load() > 0) pthread_setspecific(Dl_sig_key, nullptr);
  }
  // The process-wide record keeps the routing state: its slot is never reused.
  t->tid.store(t == G.gthread ? -1 : 0);
  return rc;
}

// ---------------------------------------------------------------------------
// The signal thread

namespace {

void* dl_sig_signal_thread(void*) {
  if (dl_signal_begin_thread(0) != 0) {
    P.signal_thread_state = -1;
    return nullptr;
  }
  dl_sig_thread* me = Dl_sig_thread;
  P.signal_thread = me;
  P.signal_thread_state = 1;
  int wake = DL_SIG_WAKE;
  for (;;) {
    sigset_t set = sig_mask_to_set(P.thread_sigmask.load());
    me->synchronous = false;
    siginfo_t info;
    int signum = sigwaitinfo(&set, &info);
    if (signum < 0) {
      // The wake signal interrupts the wait: read the wait set again, or
      // leave when the library unloads.
      if (errno == EINTR) {
        if (G.flags.load() & kUnloading) break;
        continue;
      }
      SIG_TRACE("   %s: sigwaitinfo failed: %s", "dl_sig_signal_thread", strerror(errno));
      continue;
    }
    me->synchronous = true;
    if (signum == wake) {
      if (G.flags.load() & kUnloading) break;
      continue;
    }
    // A signal the process ignores right now (as while a command line runs)
    // is dropped, unless it is an armed interrupt.
    struct sigaction now;
    if (sigaction(signum, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
        now.sa_handler == SIG_IGN && !(signum == SIGINT && Dl_sys_sigint_armed.load() > 0)) {
      SIG_TRACE("   %s: %s ignored", "dl_sig_signal_thread", dl_signal_token(signum));
      continue;
    }
    if (signum == SIGINT && !(G.gthread->cursigs.load() & sig_bit(SIGINT)))
      dl_sys_sigint_handler(SIGINT, &info, nullptr);
    else
      dl_sig_proc_signal(signum, &info, nullptr);
  }
  me->synchronous = false;
  dl_signal_end_thread(me->tid.load());
  return nullptr;
}

}  // namespace

extern "C" void dl_sig_create_signal_thread(void) {
  int pid = static_cast<int>(getpid());
  dl_sig_thread* old = P.signal_thread.load();
  if (old && P.signal_thread_pid.load() == pid) return;
  if (old) {
    dl_signal_end_thread(old->tid.load());
    P.signal_thread = nullptr;
  }
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kSignalThreadStack);
  if (rc != 0) {
    SIG_TRACE("   %s: pthread_attr set-up for dl_sig_signal_thread failed: %s",
              "dl_sig_create_signal_thread", strerror(rc));
    return;
  }
  P.signal_thread_state = 0;
  pthread_t th;
  rc = pthread_create(&th, &attr, dl_sig_signal_thread, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    SIG_TRACE("   %s: pthread_create of dl_sig_signal_thread failed: %s",
              "dl_sig_create_signal_thread", strerror(rc));
    return;
  }
  while (P.signal_thread_state.load() == 0) sched_yield();
  if (P.signal_thread_state.load() > 0) P.signal_thread_pid = pid;
}

// ---------------------------------------------------------------------------
// Start-up

namespace {

void sig_fork_prepare() { Dl_sig_mtx.lock(); }
void sig_fork_parent() { Dl_sig_mtx.unlock(); }

// In a forked child only the forking thread exists: its record takes the new
// thread id, the others are freed, the lock held over the fork is made anew
// and the signal thread is started.
void sig_fork_child() {
  Dl_sig_fork_generation.fetch_add(1);
  int pid = static_cast<int>(getpid());
  dl_sig_thread* self = Dl_sig_thread;
  // Another fork handler may already have made this child's signal thread.
  dl_sig_thread* fresh = P.signal_thread_pid.load() == pid ? P.signal_thread.load() : nullptr;
  for (auto& rec : G.threads)
    if (&rec != self && &rec != fresh) rec.tid.store(&rec == G.gthread ? -1 : 0);
  if (self) {
    self->tid.store(sig_gettid());
    self->pthread = pthread_self();
  }
  if (!fresh) P.signal_thread = nullptr;
  G.tid_processing = 0;
  G.int_tid_processing = 0;
  G.processing_signal = 0;
  Dl_sys_timerid = nullptr;  // timers are not inherited
  // The lock's owner is a thread of the parent: the child starts a new one.
  new (&Dl_sig_mtx) dl::Mtx();
  if (G.started.load()) dl_sig_create_signal_thread();
}

void sig_wait_set() {
  static const int kWaitSigs[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP,
                                  SIGCHLD, SIGPIPE, SIGUSR1, SIGUSR2};
  uint64_t m = 0;
  for (int s : kWaitSigs) m |= sig_bit(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX && s < kNsig; ++s)
    if (s != DL_SIG_WAKE) m |= sig_bit(s);
  G.waitsigs = m;
}

void sig_raise_stack_limit() {
  struct rlimit rl;
  char soft[32], hard[32];
  if (getrlimit(RLIMIT_STACK, &rl) != 0) {
    SIG_TRACE("   %s: getrlimit(RLIMIT_STACK) failed: %s", "dl_sig_init", strerror(errno));
    return;
  }
  SIG_TRACE("   %s: getrlimit(RLIMIT_STACK) soft: %s, hard: %s", "dl_sig_init",
            dl_sig_rlimit_string(rl.rlim_cur, soft), dl_sig_rlimit_string(rl.rlim_max, hard));
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < kStackFloor && rl.rlim_cur != rl.rlim_max) {
    rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= kStackFloor) ? kStackFloor : rl.rlim_max;
    if (setrlimit(RLIMIT_STACK, &rl) != 0)
      SIG_TRACE("   %s: setrlimit(RLIMIT_STACK) failed: %s", "dl_sig_init", strerror(errno));
    else
      SIG_TRACE("   %s: setrlimit(RLIMIT_STACK) soft: %s, hard: %s", "dl_sig_init",
                dl_sig_rlimit_string(rl.rlim_cur, soft), dl_sig_rlimit_string(rl.rlim_max, hard));
  }
}

void sig_trace_startup() {
  if (!sig_tracing()) return;
  char cmdline[DL_CMDLINE_MAX + 1];
  char masked[2 * DL_CMDLINE_MAX + 16];
  dl_getcmdline(cmdline, sizeof cmdline);
  // The command line may carry passwords: only its masked form is written.
  if (dl_mask_secrets(cmdline, std::strlen(cmdline), masked, sizeof masked) >= sizeof masked)
    std::strcpy(masked, DL_MASK_TEXT);
  SIG_TRACE("   %s: %s", "dl_sig_init", masked);
  SIG_TRACE("   %s: SIGRTMIN=%d, SIGRTMAX=%d", "dl_sig_init", SIGRTMIN, SIGRTMAX);
  char path[512];
  dl::Status st;
  if (dl_lib_address_path(reinterpret_cast<const void*>(&sigaction), path, sizeof path, &st) == 0)
    SIG_TRACE("   %s: sigaction is from %s", "dl_sig_init", path);
}

void sig_install_altstack() {
  stack_t ss;
  ss.ss_sp = P.altstack_buffer;
  ss.ss_size = kAltStackSize;
  ss.ss_flags = 0;
  if (sigaltstack(&ss, &G.gthread->old_altstack) == 0) {
    G.gthread->altstack = ss;
    SIG_TRACE("   %s: sigaltstack: registered new stack %p (%zuB)", "dl_sig_init", ss.ss_sp,
              kAltStackSize);
  } else {
    G.gthread->altstack.ss_sp = nullptr;
    SIG_TRACE("   %s: sigaltstack: error registering new stack: %s", "dl_sig_init", strerror(errno));
  }
}

void sig_install_wake_handler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = dl_sig_sigwake_handler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  int wake = DL_SIG_WAKE;
  if (sigaction(wake, &sa, &G.gthread->oacts[wake]) != 0) {
    G.gthread->oacts[wake].sa_handler = SIG_ERR;
    SIG_TRACE("   %s: %*s: error registering %s: %s", "dl_sig_init", kTokenWidth,
              dl_signal_token(wake), "dl_sig_sigwake_handler", strerror(errno));
  } else {
    SIG_TRACE("   %s: %*s: registered %s", "dl_sig_init", kTokenWidth, dl_signal_token(wake),
              "dl_sig_sigwake_handler");
  }
}

std::atomic<int> Dl_sig_services_started{0};

// The one-time start of the service; never fails towards its caller.
void dl_sig_init() {
  if (G.started.load()) return;
  {
    dl::MtxGuard guard(Dl_sig_mtx);
    if (G.started.load()) return;
    dl_sig_debug_init();
    sig_fill_rt_names();
    G.listhead = nullptr;
    G.listend = nullptr;
    G.retired = nullptr;
    G.freelist = nullptr;
    for (int i = DL_SIG_MAX_FUNCS - 1; i >= 0; --i) {
      G.funclist[i].state = kFree;
      G.funclist[i].next = nullptr;
      G.funclist[i].prev = G.freelist;  // free and retired records chain through prev
      G.freelist = &G.funclist[i];
    }
    for (auto& n : G.noraise) n = false;
    sig_wait_set();
    for (auto& j : G.ojvm) j = false;
    if (Dl_sig_key_made.load() == 0)
      Dl_sig_key_made = pthread_key_create(&Dl_sig_key, sig_thread_exit) == 0 ? 1 : -1;
    G.gthread = sig_self();
    if (!G.gthread) G.gthread = dl_sig_new_thread(sig_gettid());
    if (!G.gthread) return;  // all records taken: the service cannot start
    Dl_sig_thread = G.gthread;
    sig_watch_thread(G.gthread);
    // term_signal stays: a dl_signal_exit before the start still holds.
    G.tid_processing = 0;
    std::memset(&Dl_sys_sigint_prev, 0, sizeof Dl_sys_sigint_prev);
    Dl_sys_num_sigint_handlers = 0;
    sig_trace_startup();
    P.old_terminate_handler = std::set_terminate(dl_sig_terminate_handler);
    char tok[DL_SIG_TOKEN_SIZE];
    SIG_TRACE("   %s: std::set_terminate: registered %s", "dl_sig_init", "dl_sig_terminate_handler");
    SIG_TRACE("   %s: std::set_terminate: old handler was %s", "dl_sig_init",
              dl_sig_exchandler_token(reinterpret_cast<void*>(P.old_terminate_handler), tok, sizeof tok));
    sig_install_altstack();
    sig_install_wake_handler();
    P.thread_sigmask = G.waitsigs;
    sigset_t waitset = sig_mask_to_set(G.waitsigs);
    int rc = pthread_sigmask(SIG_BLOCK, &waitset, &P.old_sigmask);
    if (rc != 0)
      SIG_TRACE("   %s: pthread_sigmask for SIG_BLOCK of waitsigs failed: %s", "dl_sig_init", strerror(rc));
    else
      SIG_TRACE("   %s: pthread_sigmask for SIG_BLOCK of waitsigs", "dl_sig_init");
    sig_raise_stack_limit();
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0)
      SIG_TRACE("   %s: stack size: %zd", "dl_sig_init", static_cast<ssize_t>(rl.rlim_cur));
    dl_sig_create_signal_thread();
    static bool fork_hooked = false;
    if (!fork_hooked) fork_hooked = pthread_atfork(sig_fork_prepare, sig_fork_parent, sig_fork_child) == 0;
    G.started = 1;
  }
  // Outside the lock: these modules take their own locks and may register.
  if (Dl_sig_services_started.exchange(1) == 0) {
    dl::Status st;
    if (dl_stack_init(&st) != 0)
      SIG_TRACE("   %s: dl_stack_init failed: %d (%s)", "dl_sig_init", st.error, st.buffer);
    dl_locale_init();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch, exit, terminate and unload processing

namespace {

const char* const kCleanupOrder[] = {"",   "pl", "odbc", "jdbc", "ktp", "kt",  "da", "ia",
                                     "ea", "na", "ns",   "vk",   "kt2", "ktl", "dl"};

// Counts a walk of the list; records unlinked meanwhile are not reused.
struct Walk {
  Walk() { G.walkers.fetch_add(1); }
  ~Walk() { G.walkers.fetch_sub(1); }
};

dl_sig_func* sig_first() { return G.listhead.load(std::memory_order_acquire); }
dl_sig_func* sig_next(dl_sig_func* f) { return f->next.load(std::memory_order_acquire); }

void sig_call(dl_sig_func* f, int parm, siginfo_t* info, void* context) {
  if (f->flags.load() & kSigaction)
    // Registered with SIGACTION: the routine takes the siginfo form.
    reinterpret_cast<void (*)(int, siginfo_t*, void*)>(reinterpret_cast<void (*)()>(f->func))(
        parm, info, context);
  else
    f->func(parm);
}

bool sig_is_termsig(int signum) {
  bool jvm = signum > 0 && signum < kNsig && G.ojvm[signum].load();
  switch (dl_signal_class(signum)) {
    case 1: return !jvm;
    case 2: return G.gthread->oacts[signum].sa_handler == SIG_DFL && !jvm;
    case 3: return !(G.gthread->cursigs.load() & sig_bit(signum)) && !jvm;
    default: return false;
  }
}

// Runs, in clean-up order, the routines that want signum; each claims the
// signal by clearing its bit, so that no routine runs twice for it.
void sig_run_routines(int signum, int parm, siginfo_t* info, void* context, const char* routine) {
  Walk walk;
  uint64_t bit = sig_bit(signum);
  const char* token = dl_signal_token(signum);
  for (const char* tag : kCleanupOrder) {
    for (dl_sig_func* f = sig_first(); f; f = sig_next(f)) {
      if (f->state.load() != kLive || std::strcmp(f->module, tag) != 0) continue;
      f->just_ran = 0;
      if (!(f->sigmask.load() & bit)) continue;
      if (!(f->flags.load() & kReinstall) && !(f->sigmask.fetch_and(~bit) & bit)) continue;
      SIG_TRACE("   %s: %*s: --> function %s(%d)", routine, kTokenWidth, token, f->name, parm);
      sig_call(f, parm, info, context);
      SIG_TRACE("   %s: %*s: <-- function %s(%d)", routine, kTokenWidth, token, f->name, parm);
      f->just_ran = 1;
    }
  }
}

// After a terminating signal: routines that ran and also wait for exit or
// unload are done for good.
void sig_retire_ran(int signum) {
  Walk walk;
  uint64_t bit = sig_bit(signum);
  for (dl_sig_func* f = sig_first(); f; f = sig_next(f)) {
    if (!f->just_ran.load() || (f->sigmask.load() & bit)) continue;
    if (!(f->flags.load() & (kExit | kUnload))) continue;
    int live = kLive;
    f->state.compare_exchange_strong(live, kDead);
  }
}

bool sig_in_cleanup_order(const char* module) {
  for (const char* tag : kCleanupOrder)
    if (std::strcmp(module, tag) == 0) return true;
  return false;
}

// Whether a routine that a dispatch can run still wants the signal. A
// registration under a tag outside the clean-up order never runs for a
// signal, so it must not keep the signal routed (a terminating signal would
// otherwise be re-raised into the dispatcher for ever).
bool sig_wanted(int signum) {
  Walk walk;
  for (dl_sig_func* f = sig_first(); f; f = sig_next(f))
    if (f->state.load() == kLive && (f->sigmask.load() & sig_bit(signum)) &&
        sig_in_cleanup_order(f->module))
      return true;
  return false;
}

void dl_sig_unsignal(int signum, const struct sigaction* previous, const char* routine) {
  char tok[DL_SIG_TOKEN_SIZE];
  G.gthread->cursigs.fetch_and(~sig_bit(signum));
  struct sigaction& saved = G.gthread->oacts[signum];
  void (*saved_handler)(int) = saved.sa_handler;
  if (saved.sa_handler != SIG_ERR) {
    if (sigaction(signum, &saved, nullptr) != 0)
      SIG_TRACE("   %s: %*s: error re-registering old handler: %s", routine, kTokenWidth,
                dl_signal_token(signum), strerror(errno));
    else
      SIG_TRACE("   %s: %*s: re-registering old handler %s%s", routine, kTokenWidth,
                dl_signal_token(signum), dl_sighandler_token(sig_action_address(saved), tok, sizeof tok), "");
    saved.sa_handler = SIG_ERR;
    saved.sa_flags = 0;
    G.ojvm[signum] = false;
  }
  if (previous) {
    void* h = sig_action_address(*previous);
    if (previous->sa_handler != SIG_ERR && previous->sa_handler != saved_handler &&
        h != reinterpret_cast<void*>(dl_sig_proc_signal)) {
      if (sigaction(signum, previous, nullptr) == 0)
        SIG_TRACE("   %s: %*s: re-registering unknown previous handler %s%s", routine, kTokenWidth,
                  dl_signal_token(signum), dl_sighandler_token(h, tok, sizeof tok), "");
    }
  }
}

// The dispatcher's own action for a signal.
struct sigaction sig_dispatch_action(int signum) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = dl_sig_proc_signal;
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  if (signum == SIGCHLD) sa.sa_flags |= SA_NOCLDSTOP;
  if (G.gthread->altstack.ss_sp) sa.sa_flags |= SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  return sa;
}

void sig_chain_previous(int signum, siginfo_t* info, void* context) {
  struct sigaction& prev = G.gthread->oacts[signum];
  if (!sig_is_handler(prev.sa_handler)) return;
  if (prev.sa_flags & SA_SIGINFO)
    prev.sa_sigaction(signum, info, context);
  else
    prev.sa_handler(signum);
  if (prev.sa_flags & SA_RESETHAND) {
    prev.sa_handler = SIG_DFL;
    prev.sa_flags = 0;
    G.ojvm[signum] = false;
  }
}

// Step 10 of a dispatch: take the signal back when a previous owner put
// itself in again, or give it back when nobody wants it any more.
void sig_reroute(int signum, const struct sigaction& before) {
  struct sigaction now;
  if (sigaction(signum, nullptr, &now) != 0) now.sa_handler = SIG_ERR;
  if (sig_wanted(signum)) {
    if (sig_is_handler(now.sa_handler) &&
        sig_action_address(now) == sig_action_address(G.gthread->oacts[signum])) {
      struct sigaction sa = sig_dispatch_action(signum);
      struct sigaction displaced;
      if (sigaction(signum, &sa, &displaced) == 0) {
        G.gthread->oacts[signum] = displaced;
        G.ojvm[signum] = sig_is_jvm_handler(displaced);
      }
    }
  } else if (sig_action_address(now) == reinterpret_cast<void*>(dl_sig_proc_signal)) {
    dl_sig_unsignal(signum, &before, "dl_sig_proc_signal");
  }
}

void sig_reraise(int signum, const char* routine) {
  if (P.thread_sigmask.load() & sig_bit(signum)) {
    P.thread_sigmask.fetch_and(~sig_bit(signum));
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signum);
    int rc = pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    if (rc != 0)
      SIG_TRACE("   %s: %*s: pthread_sigmask for SIG_UNBLOCK failed: %s", routine, kTokenWidth,
                dl_signal_token(signum), strerror(rc));
  }
  SIG_TRACE("   %s: %*s: re-raising signal", routine, kTokenWidth, dl_signal_token(signum));
  kill(getpid(), signum);
}

}  // namespace

namespace {

void dl_sig_proc_signal(int signum, siginfo_t* info, void* context) {
  const char* routine = "dl_sig_proc_signal";
  int saved_errno = errno;
  dl_sig_thread* self = sig_self();
  const char* token = dl_signal_token(signum);
  sig_marker(routine, token);
  SIG_TRACE("   %s: -> %s%s", routine, token, self && self->synchronous.load() ? " (synchronous)" : "");
  dl_sig_write_siginfo(routine, info);
  int old_processing = 0;
  G.processing_signal.compare_exchange_strong(old_processing, signum);
  int old_thread_processing = self ? self->processing_signal.exchange(signum) : 0;
  int tid = sig_gettid();
  int old_tid = 0;
  if (!G.tid_processing.compare_exchange_strong(old_tid, tid) && old_tid != tid) {
    SIG_TRACE("   %s: %*s: skipping because signal already being processed in T%d", routine,
              kTokenWidth, token, old_tid);
  } else {
    if (dl_signal_class(signum) == 1) G.flags.fetch_or(kCoreSignal);
    bool terminating = sig_is_termsig(signum);
    if (terminating) G.term_signal.store(signum);
    struct sigaction before;
    if (sigaction(signum, nullptr, &before) != 0) before.sa_handler = SIG_ERR;
    if (sig_tracing()) {
      char tok[DL_SIG_TOKEN_SIZE];
      SIG_TRACE("   %s: %*s: current handler is %s", routine, kTokenWidth, token,
                dl_sighandler_token(sig_action_address(before), tok, sizeof tok));
      if (terminating || G.term_signal.load() != 0) dl_sig_write_stack(signum, routine);
    }
    if (G.ojvm[signum].load())
      SIG_TRACE("   %s: %*s: not running cleanup routines because previous handler was jvm",
                routine, kTokenWidth, token);
    else
      sig_run_routines(signum, signum, info, context, routine);
    sig_chain_previous(signum, info, context);
    sig_reroute(signum, before);
    if (terminating) {
      sig_retire_ran(signum);
      if (!G.noraise[signum].load()) {
        // A routine that keeps wanting the signal (REINSTALL) must not turn
        // the re-raise into a loop through the dispatcher: the signal ends
        // the process with its previous action.
        struct sigaction now;
        if (sigaction(signum, nullptr, &now) == 0 &&
            sig_action_address(now) == reinterpret_cast<void*>(dl_sig_proc_signal))
          dl_sig_unsignal(signum, &before, routine);
        sig_reraise(signum, routine);
      }
    }
  }
  // Nothing that old_tid held is changed when another thread dispatches.
  int mine = tid;
  G.tid_processing.compare_exchange_strong(mine, old_tid == tid ? tid : old_tid);
  int cur = signum;
  G.processing_signal.compare_exchange_strong(cur, old_processing);
  if (self) self->processing_signal.store(old_thread_processing);
  SIG_TRACE("   %s: <- %s", routine, token);
  errno = saved_errno;
}

void dl_sig_sigwake_handler(int, siginfo_t*, void*) {
  int saved_errno = errno;
  sig_marker("dl_sig_sigwake_handler");
  errno = saved_errno;
}

// Runs every EXIT routine once, module by module, at normal exit.
void dl_sig_proc_atexit() {
  sig_marker("dl_sig_proc_atexit");
  if (G.tid_processing.load() != 0) return;
  int expected = 0;
  G.term_signal.compare_exchange_strong(expected, SIG_EXIT);
  int term = G.term_signal.load();
  int parm = term == SIG_EXIT ? 0 : term;
  SIG_TRACE("   %s: -> %s", "dl_sig_proc_atexit", dl_signal_parm_desc(parm));
  dl_locale_cleanup(parm);
  {
    Walk walk;
    for (const char* tag : kCleanupOrder) {
      for (dl_sig_func* f = sig_first(); f; f = sig_next(f)) {
        if (!(f->flags.load() & kExit) || std::strcmp(f->module, tag) != 0) continue;
        int live = kLive;
        if (!f->state.compare_exchange_strong(live, kDead)) continue;
        SIG_TRACE("   %s: --> function %s(%d)", "dl_sig_proc_atexit", f->name, parm);
        sig_call(f, parm, nullptr, nullptr);
        SIG_TRACE("   %s: <-- function %s(%d)", "dl_sig_proc_atexit", f->name, parm);
      }
    }
  }
  dl_stack_cleanup(parm);
  SIG_TRACE("   %s: <- %s", "dl_sig_proc_atexit", dl_signal_parm_desc(parm));
}

void dl_sig_terminate_handler() {
  const char* routine = "dl_sig_proc_exception";
  const int signum = SIGABRT;
  sig_marker("dl_sig_terminate_handler");
  sig_marker(routine, dl_sig_exception_token(1));
  dl_sig_thread* self = sig_self();
  int old_processing = 0;
  G.processing_signal.compare_exchange_strong(old_processing, signum);
  int old_thread_processing = self ? self->processing_signal.exchange(signum) : 0;
  int tid = sig_gettid();
  int old_tid = 0;
  bool mine = G.tid_processing.compare_exchange_strong(old_tid, tid) || old_tid == tid;
  if (mine && (G.gthread->cursigs.load() & sig_bit(signum))) {
    bool terminating = sig_is_termsig(signum);
    if (terminating) G.term_signal.store(signum);
    SIG_TRACE("   %s: %*s: processing%s", routine, kTokenWidth, dl_signal_token(signum),
              terminating ? " (terminating)" : "");
    dl_sig_write_stack(signum, routine);
    sig_run_routines(signum, signum, nullptr, nullptr, routine);
    if (terminating) sig_retire_ran(signum);
  }
  int me = tid;
  G.tid_processing.compare_exchange_strong(me, old_tid == tid ? tid : old_tid);
  int cur = signum;
  G.processing_signal.compare_exchange_strong(cur, old_processing);
  if (self) self->processing_signal.store(old_thread_processing);
  if (P.old_terminate_handler) P.old_terminate_handler();
  std::abort();
}

void sig_take_down_service(int parm);

void dl_sig_proc_unload(const char* module) {
  G.flags.fetch_or(kUnloading);
  int term = G.term_signal.load();
  sig_marker("dl_sig_proc_unload", module);
  SIG_TRACE("   %s: -> unload %s", "dl_sig_proc_unload", module);
  bool is_dl = std::strcmp(module, "dl") == 0;
  if (G.started.load()) {
    int parm = term == 0 ? SIG_UNLOAD : 0;
    {
      Walk walk;
      for (dl_sig_func* f = sig_first(); f; f = sig_next(f)) {
        if (std::strcmp(f->module, module) != 0) continue;
        int live = kLive;
        if (!f->state.compare_exchange_strong(live, kDead)) continue;
        if (!(f->flags.load() & kUnload)) continue;
        SIG_TRACE("   %s: --> function %s(%d)", "dl_sig_proc_unload", f->name, parm);
        sig_call(f, parm, nullptr, nullptr);
        SIG_TRACE("   %s: <-- function %s(%d)", "dl_sig_proc_unload", f->name, parm);
      }
    }
    for (int s = 1; s < kNsig; ++s)
      if ((G.gthread->cursigs.load() & sig_bit(s)) && !sig_wanted(s))
        dl_sig_unsignal(s, nullptr, "dl_sig_proc_unload");
    if (is_dl && term == 0) sig_take_down_service(parm);
  }
  SIG_TRACE("   %s: <- unload %s", "dl_sig_proc_unload", module);
  if (is_dl) {
    G.flags.fetch_and(~kTraceOn);
    sig_debug_close();
  }
  G.flags.fetch_and(~kUnloading);
}

}  // namespace

namespace dl {

DllCleanup::~DllCleanup() { dl_sig_proc_unload(module ? module : ""); }

}  // namespace dl

// ---------------------------------------------------------------------------
// State queries

extern "C" bool dl_signal_safe(int reason) {
  if (reason >= SIG_TIMEOUT && reason <= 0) return true;
  dl_sig_thread* st = P.signal_thread.load();
  if (!st || st != sig_self()) return false;
  return (P.thread_sigmask.load() & sig_bit(reason)) && st->synchronous.load();
}

extern "C" bool dl_signal_is_safe(void) {
  int term = G.term_signal.load();
  if (term != 0 && !dl_signal_safe(term)) return false;
  dl_sig_thread* self = sig_self();
  int processing = self ? self->processing_signal.load() : 0;
  return processing == 0 || dl_signal_safe(processing);
}

extern "C" int dl_signal_processing(void) {
  dl_sig_thread* self = sig_self();
  return self ? self->processing_signal.load() : 0;
}

extern "C" bool dl_signal_is_terminating(void) { return G.term_signal.load() != 0; }

extern "C" void dl_signal_exit(void) {
  int expected = 0;
  G.term_signal.compare_exchange_strong(expected, SIG_EXIT);
  SIG_TRACE("   %s: process will be exiting, terminating is %s", "dl_signal_exit",
            dl_signal_token(G.term_signal.load()));
}

extern "C" void dl_exit(int code) {
  dl_signal_exit();
  std::exit(code);
}

// Load hooks run among the static initialisers, before the environment
// module may be ready: the switch is read by the first start of the service.
extern "C" void dl_signal_dll(const char* module, bool attach) {
  const char* what = attach ? "attach" : "detach";
  SIG_TRACE("   %s: -> %s %s", "dl_signal_dll", what, module ? module : "");
  SIG_TRACE("   %s: <- %s %s", "dl_signal_dll", what, module ? module : "");
}

extern "C" __attribute__((no_sanitize("address", "undefined"))) void dl_sigsegv(void) {
  SIG_TRACE("   %s: causing SIGSEGV", "dl_sigsegv");
  // A null store the compiler cannot prove or remove.
  volatile int* volatile target = nullptr;
  *target = 0;
  __builtin_trap();
}

// ---------------------------------------------------------------------------
// Signal mask

int dl_signal_sigmask(int how, const sigset_t* set, sigset_t* oldset, dl_status_t* status) {
  status->clear();
  if (how != SIG_BLOCK && how != SIG_UNBLOCK && how != SIG_SETMASK) return DL_SYSERR(status, EINVAL);
  dl::MtxGuard guard(Dl_sig_mtx);
  uint64_t waited = P.thread_sigmask.load();
  if (oldset) {
    int rc = pthread_sigmask(SIG_BLOCK, nullptr, oldset);
    if (rc != 0) {
      SIG_TRACE("   %s: pthread_sigmask for 0 failed: %s", "dl_signal_sigmask", strerror(rc));
      return DL_SYSERR(status, rc);
    }
    for (int s = 1; s < kNsig; ++s)
      if (waited & sig_bit(s)) sigdelset(oldset, s);
  }
  if (!set) return 0;
  uint64_t now = waited;
  sigset_t block, unblock;
  sigemptyset(&block);
  sigemptyset(&unblock);
  for (int s = 1; s < kNsig; ++s) {
    bool named = sigismember(set, s) == 1;
    if (how != SIG_SETMASK && !named) continue;
    bool to_block = how == SIG_SETMASK ? named : how == SIG_BLOCK;
    if (G.waitsigs & sig_bit(s)) {
      // The thread's mask keeps the signal blocked; the signal thread stops
      // or starts taking it, so that it stays pending for the process.
      now = to_block ? now & ~sig_bit(s) : now | sig_bit(s);
      continue;
    }
    sigaddset(to_block ? &block : &unblock, s);
  }
  int rc = pthread_sigmask(SIG_BLOCK, &block, nullptr);
  const char* failed = rc != 0 ? "SIG_BLOCK" : nullptr;
  if (rc == 0) {
    rc = pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    if (rc != 0) failed = "SIG_UNBLOCK";
  }
  if (now != waited) {
    P.thread_sigmask = now;
    dl_sig_thread* st = P.signal_thread.load();
    if (st) {
      int krc = pthread_kill(st->pthread, DL_SIG_WAKE);
      if (krc != 0)
        SIG_TRACE("   %s: pthread_kill of %s to %s T%d failed: %s", "dl_signal_sigmask",
                  dl_signal_token(DL_SIG_WAKE), "dl_sig_signal_thread", st->tid.load(), strerror(krc));
    }
  }
  if (rc != 0) {
    SIG_TRACE("   %s: %*s: pthread_sigmask for %s failed: %s", "dl_signal_sigmask", kTokenWidth,
              "", failed, strerror(rc));
    return DL_SYSERR(status, rc);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// Option words after the 33 signal words.
enum {
  kOptSigbreak = kSigWordCount, kOptSigemt, kOptSiginfo, kOptSiglost, kOptSigrt, kOptAllsigs,
  kOptCoresigs, kOptTermsigs, kOptExit, kOptUnload, kOptPosition, kOptNodefer, kOptReinstall,
  kOptRemove, kOptNoraise, kOptSigaction, kOptCount
};
static_assert(kOptCount == 49, "the registration takes 49 option words");

const dl_options_t* sig_option_template() {
  static dl_options_t table[kOptCount];
  static bool made = [] {
    auto row = [](int i, const char* name, uint8_t abbrev, uint8_t data_req) {
      std::memset(&table[i], 0, sizeof table[i]);
      std::snprintf(table[i].option, sizeof table[i].option, "%s", name);
      table[i].option_abrev_len = abbrev;
      table[i].data_requirements = data_req;
    };
    for (int i = 0; i < kSigWordCount; ++i) row(i, kSigWords[i].name, 0, 0);
    row(kOptSigbreak, "SIGBREAK", 0, 0);
    row(kOptSigemt, "SIGEMT", 0, 0);
    row(kOptSiginfo, "SIGINFO", 0, 0);
    row(kOptSiglost, "SIGLOST", 0, 0);
    row(kOptSigrt, "SIGRT", 0, 1);
    row(kOptAllsigs, "ALLSIGS", 3, 0);
    row(kOptCoresigs, "CORESIGS", 4, 0);
    row(kOptTermsigs, "TERMSIGS", 4, 0);
    row(kOptExit, "EXIT", 0, 0);
    row(kOptUnload, "UNLOAD", 0, 0);
    row(kOptPosition, "POSITION", 0, 1);
    row(kOptNodefer, "NODEFER", 0, 0);
    row(kOptReinstall, "REINSTALL", 0, 0);
    row(kOptRemove, "REMOVE", 0, 0);
    row(kOptNoraise, "NORAISE", 0, 0);
    row(kOptSigaction, "SIGACTION", 0, 0);
    return true;
  }();
  (void)made;
  return table;
}

uint64_t sig_coresigs() {
  uint64_t m = 0;
  for (int s : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSTKFLT, SIGSYS}) m |= sig_bit(s);
  return m;
}

uint64_t sig_termsigs() {
  uint64_t m = sig_coresigs();
  for (int s : {SIGALRM, SIGIO, SIGPROF, SIGPWR, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGVTALRM,
                SIGXCPU, SIGXFSZ})
    m |= sig_bit(s);
  if (sig_hup_terminates()) m |= sig_bit(SIGHUP);
  return m;
}

struct SigRequest {
  uint64_t mask;
  uint32_t flags;
  int number;  // FIRST n or LAST n
};

int sig_bad_value(dl_status_t* st, const char* option, const char* value, int line) {
  dl_status_fail(st, DL_OPT_BAD_SYNTAX, __FILE__, "dl_sig_get_sigs", line);
  dl_status_text(st->msgs[0], option);
  dl_status_text(st->msgs[1], value ? value : "");
  return st->error;
}

// A POSITION value: FIRST and LAST by their first 5 and 4 characters with
// the number as the rest, BEGIN and END whole.
bool sig_parse_position(const char* value, SigRequest* req) {
  const char* rest = nullptr;
  if (strncasecmp(value, "FIRST", 5) == 0) {
    req->flags |= kFirst;
    rest = value + 5;
  } else if (strncasecmp(value, "LAST", 4) == 0) {
    req->flags |= kLast;
    rest = value + 4;
  } else if (strcasecmp(value, "BEGIN") == 0) {
    req->flags |= kBegin;
    return true;
  } else if (strcasecmp(value, "END") == 0) {
    req->flags |= kEnd;
    return true;
  } else {
    return false;
  }
  while (*rest == ' ') ++rest;
  if (!*rest) return true;
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(rest, &end, 10);
  if (end == rest || *end || errno != 0 || n < -1000 || n > 1000) return false;
  req->number = static_cast<int>(n);
  return true;
}

int dl_sig_get_sigs(const char* sigcodes, SigRequest* req, dl_status_t* st) {
  std::memset(req, 0, sizeof *req);
  size_t len = std::strlen(sigcodes);
  if (len > DL_SIG_OPTIONS_LEN) return sig_bad_value(st, "options", "longer than 256 characters", __LINE__);
  char buf[DL_SIG_OPTIONS_LEN + 1];
  std::memcpy(buf, sigcodes, len + 1);
  dl_options_t rows[kOptCount];
  std::memcpy(rows, sig_option_template(), sizeof rows);
  if (dl_process_options(buf, rows, kOptCount, st) < 0) return st->error;
  for (int i = 0; i < kSigWordCount; ++i)
    if (rows[i].state) req->mask |= sig_bit(kSigWords[i].number);
  if (rows[kOptSigrt].state) {
    const char* v = rows[kOptSigrt].data ? rows[kOptSigrt].data : "";
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v, &end, 10);
    if (end == v || *end || errno != 0 || n < 0 || n > SIGRTMAX - SIGRTMIN)
      return sig_bad_value(st, "SIGRT", v, __LINE__);
    req->mask |= sig_bit(SIGRTMIN + static_cast<int>(n));
  }
  if (rows[kOptAllsigs].state)
    for (int s = 1; s < 32; ++s)
      if (s != SIGKILL && s != SIGSTOP) req->mask |= sig_bit(s);
  if (rows[kOptCoresigs].state) req->mask |= sig_coresigs();
  if (rows[kOptTermsigs].state) req->mask |= sig_termsigs();
  const struct { int row; uint32_t flag; } kFlagWords[] = {
      {kOptExit, kExit},       {kOptUnload, kUnload},   {kOptNodefer, kNodefer},
      {kOptReinstall, kReinstall}, {kOptRemove, kRemove}, {kOptNoraise, kNoraise},
      {kOptSigaction, kSigaction}};
  for (const auto& fw : kFlagWords)
    if (rows[fw.row].state) req->flags |= fw.flag;
  if (rows[kOptPosition].state) {
    const char* v = rows[kOptPosition].data ? rows[kOptPosition].data : "";
    if (!sig_parse_position(v, req)) return sig_bad_value(st, "POSITION", v, __LINE__);
  } else {
    req->flags |= kBegin;
  }
  for (int r = kOptSigbreak; r <= kOptSiglost; ++r) {
    if (!rows[r].state) continue;
    dl_status_fail(st, DL_OPT_UNKNOWN_OPTION, __FILE__, "dl_sig_get_sigs", __LINE__);
    dl_status_text(st->msgs[0], rows[r].option);
    dl_status_text(st->buffer, sigcodes);
    return st->error;
  }
  return 0;
}

// List changes, all under the mutex.

void sig_link_after(dl_sig_func* f, dl_sig_func* pred) {
  dl_sig_func* succ = pred ? pred->next.load() : G.listhead.load();
  f->prev = pred;
  f->next.store(succ, std::memory_order_relaxed);
  f->state.store(kLive, std::memory_order_relaxed);
  // The one store that makes the complete record visible to walkers.
  if (pred)
    pred->next.store(f, std::memory_order_release);
  else
    G.listhead.store(f, std::memory_order_release);
  if (succ)
    succ->prev = f;
  else
    G.listend = f;
}

// Takes a record out of the list; its own next link stays valid for a walk
// that stands on it, and it waits among the retired records.
void sig_unlink(dl_sig_func* f) {
  dl_sig_func* succ = f->next.load();
  if (f->prev)
    f->prev->next.store(succ, std::memory_order_release);
  else
    G.listhead.store(succ, std::memory_order_release);
  if (succ)
    succ->prev = f->prev;
  else
    G.listend = f->prev;
  f->state = kDead;
  f->prev = G.retired;
  G.retired = f;
}

// Unlinks dead records and, at a moment without walks, frees the retired ones.
void sig_reap() {
  for (dl_sig_func* f = G.listhead.load(); f;) {
    dl_sig_func* next = f->next.load();
    if (f->state.load() == kDead) sig_unlink(f);
    f = next;
  }
  if (G.walkers.load() != 0) return;
  while (G.retired) {
    dl_sig_func* f = G.retired;
    G.retired = f->prev;
    f->state = kFree;
    f->prev = G.freelist;
    G.freelist = f;
  }
}

int sig_position(uint32_t flags, int number) {
  if (flags & kFirst) return number;
  if (flags & kLast) return number + 19;
  return 0;
}

// The record after which a new registration goes (null: the head).
dl_sig_func* sig_insert_point(uint32_t flags, int position) {
  if (flags & kBegin) {
    dl_sig_func* pred = nullptr;
    for (dl_sig_func* f = G.listhead.load(); f && (f->flags.load() & kFirst); f = f->next.load()) pred = f;
    return pred;
  }
  if (flags & kEnd) {
    dl_sig_func* f = G.listend;
    while (f && (f->flags.load() & kLast)) f = f->prev;
    return f;
  }
  if (flags & kFirst) {
    dl_sig_func* pred = nullptr;
    for (dl_sig_func* f = G.listhead.load(); f && f->position < position; f = f->next.load()) pred = f;
    return pred;
  }
  dl_sig_func* f = G.listend;
  while (f && f->position > position) f = f->prev;
  return f;
}

dl_sig_func* sig_find(dl_atexit_routine_t func) {
  for (dl_sig_func* f = G.listhead.load(); f; f = f->next.load())
    if (f->state.load() == kLive && f->func == func) return f;
  return nullptr;
}

int sig_remove(dl_sig_func* f, const SigRequest& req, const char* name) {
  if (!f) return 0;
  f->sigmask.fetch_and(~req.mask);
  f->flags.fetch_and(~(req.flags & (kExit | kUnload | kNodefer | kReinstall | kNoraise | kSigaction)));
  for (int s = 1; s < kNsig; ++s)
    if (req.mask & sig_bit(s))
      SIG_TRACE("   %s: %*s: %s is no longer a handler", "dl_signal", kTokenWidth, dl_signal_token(s), name);
  if (f->sigmask.load() == 0 && !(f->flags.load() & (kExit | kUnload))) {
    SIG_TRACE("   %s: removing %s", "dl_signal", name);
    f->state = kDead;
    sig_reap();
  }
  return 0;
}

int sig_unload_without_module(dl_status_t* st) {
  DL_FAIL(st, DL_OPT_UNKNOWN_OPTION);
  dl_status_text(st->msgs[0], "UNLOAD w/o module");
  return st->error;
}

int sig_add(dl_atexit_routine_t func, const char* name, const char* module, const SigRequest& req,
            dl_status_t* st) {
  sig_reap();
  dl_sig_func* f = G.freelist;
  if (!f) {
    DL_FAIL(st, DL_EXCEPTION);
    dl_status_text(st->buffer, "max functions exceeded");
    return st->error;
  }
  if ((req.flags & kUnload) && !(module && *module)) return sig_unload_without_module(st);
  bool first_ok = !(req.flags & kFirst) || (req.number >= 0 && req.number <= 19);
  bool last_ok = !(req.flags & kLast) || (req.number >= -19 && req.number <= 0);
  if (!first_ok || !last_ok) {
    DL_FAIL(st, DL_OPT_UNKNOWN_OPTION);
    dl_status_text(st->buffer, "bad position");
    return st->error;
  }
  G.freelist = f->prev;
  f->func = func;
  dl_status_text(f->name, name);
  dl_status_text(f->module, module);
  f->sigmask.store(req.mask);
  f->flags.store(req.flags & ~kRemove);
  f->just_ran = 0;
  f->position = sig_position(req.flags, req.number);
  sig_link_after(f, sig_insert_point(req.flags, f->position));
  return 0;
}

int sig_route(int s, const char* name, dl_status_t* st) {
  char tok[DL_SIG_TOKEN_SIZE];
  const char* token = dl_signal_token(s);
  if (s == DL_SIG_WAKE) {
    SIG_TRACE("   %s: %*s: can't register %s because signal is used internally", "dl_signal",
              kTokenWidth, token, name);
    DL_FAIL(st, DL_EXCEPTION);
    dl_status_text(st->buffer, "signal is used internally");
    return st->error;
  }
  if (s == SIGINT)
    while (Dl_sys_sigint_armed.load() > 0) dl_sys_disarm_interrupt();
  struct sigaction& saved = G.gthread->oacts[s];
  std::memset(&saved, 0, sizeof saved);
  saved.sa_handler = SIG_DFL;
  sigemptyset(&saved.sa_mask);
  struct sigaction sa = sig_dispatch_action(s);
  if (sigaction(s, &sa, &saved) != 0) {
    int err = errno;
    saved.sa_handler = SIG_ERR;
    SIG_TRACE("   %s: %*s: error registering %s%s: (%d) %s", "dl_signal", kTokenWidth, token,
              "dl_sig_proc_signal", "", err, strerror(err));
    return DL_SYSERR(st, err);
  }
  SIG_TRACE("   %s: %*s: registered %s%s", "dl_signal", kTokenWidth, token, "dl_sig_proc_signal", "");
  if (sig_action_address(saved) == reinterpret_cast<void*>(dl_sig_proc_signal)) {
    saved.sa_handler = SIG_DFL;
    saved.sa_flags &= ~(SA_RESTART | SA_SIGINFO | SA_NOCLDSTOP);
    G.ojvm[s] = false;
  } else {
    G.ojvm[s] = sig_is_jvm_handler(saved);
    SIG_TRACE("   %s: %*s: old handler was %s%s", "dl_signal", kTokenWidth, token,
              dl_sighandler_token(sig_action_address(saved), tok, sizeof tok),
              G.ojvm[s].load() ? " (jvm)" : "");
  }
  G.gthread->cursigs.fetch_or(sig_bit(s));
  return 0;
}

// Steps after the registration: no-raise marks, routing, the exit hook.
int sig_install(const SigRequest& req, const char* name, dl_status_t* st) {
  for (int s = 1; s < kNsig; ++s)
    if ((req.flags & kNoraise) && (req.mask & sig_bit(s))) G.noraise[s] = true;
  for (int s = 1; s < kNsig; ++s) {
    if (!(req.mask & sig_bit(s)) || (G.gthread->cursigs.load() & sig_bit(s))) continue;
    if (sig_route(s, name, st)) return st->error;
  }
  for (int s = 1; s < kNsig; ++s)
    if (req.mask & sig_bit(s))
      SIG_TRACE("   %s: %*s: %s is now a handler", "dl_signal", kTokenWidth, dl_signal_token(s), name);
  if (req.flags & kExit) {
    if (!(G.flags.load() & kExitHooked)) {
      if (std::atexit(dl_sig_proc_atexit) != 0) {
        int err = errno ? errno : ENOMEM;
        SIG_TRACE("   %s: %*s: error registering %s: (%d) %s", "dl_signal", kTokenWidth, "EXIT",
                  "dl_sig_proc_atexit", err, strerror(err));
        return DL_SYSERR(st, err);
      }
      G.flags.fetch_or(kExitHooked);
      SIG_TRACE("   %s: %*s: registered %s", "dl_signal", kTokenWidth, "EXIT", "dl_sig_proc_atexit");
    }
    SIG_TRACE("   %s: %*s: %s is now a handler", "dl_signal", kTokenWidth, "EXIT", name);
  }
  if (req.flags & kUnload) {
    G.flags.fetch_or(kUnloadRegistered);
    SIG_TRACE("   %s: %*s: %s is now a handler", "dl_signal", kTokenWidth, "UNLOAD", name);
  }
  return 0;
}

}  // namespace

int dl_signal(dl_atexit_routine_t func, const char* name, const char* module, const char* sigcodes,
              dl_status_t* status) {
  status->clear();
  if (!func) return DL_NULL_ARG(status, "func");
  dl_sig_init();
  if (!G.gthread) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->buffer, "dlsignal");
    return status->error;
  }
  if (!name) name = "";
  if (*name == '&') ++name;
  SIG_TRACE("   %s: -> %s (%s)", "dl_signal", name, sigcodes ? sigcodes : "");
  if (G.term_signal.load() != 0) {
    SIG_TRACE("   %s: %s not registering because we are terminating", "dl_signal", name);
    return 0;
  }
  SigRequest req;
  if (dl_sig_get_sigs(sigcodes ? sigcodes : "", &req, status)) return status->error;
  if (module && std::strlen(module) > DL_SIG_MODULE_LEN) {
    sig_bad_value(status, "module", module, __LINE__);
    return status->error;
  }
  {
    dl::MtxGuard guard(Dl_sig_mtx);
    dl_sig_func* f = sig_find(func);
    if (req.flags & kRemove) return sig_remove(f, req, name);
    if (f) {
      uint32_t flags = (req.flags & ~kRemove) |
                       (f->flags.load() & (kExit | kUnload | kReinstall | kNoraise | kSigaction));
      if ((flags & kUnload) && !(module && *module) && !f->module[0]) return sig_unload_without_module(status);
      f->flags.store(flags);
      dl_status_text(f->name, name);
      if (module) dl_status_text(f->module, module);
      f->sigmask.fetch_or(req.mask);
    } else if (sig_add(func, name, module, req, status)) {
      return status->error;
    }
    if (sig_install(req, name, status)) return status->error;
  }
  SIG_TRACE("   %s: <- %s", "dl_signal", name);
  return 0;
}

int dl_atexit(dl_atexit_routine_t routine, const char* name, const char* module,
              const char* options, dl_status_t* status) {
  status->clear();
  if (!options) return DL_NULL_ARG(status, "options");
  char codes[DL_SIG_OPTIONS_LEN * 2];
  int n = std::snprintf(codes, sizeof codes, "%s%s%sEXIT CORESIGS TERMSIGS", options,
                        *options ? " " : "", module && *module ? "UNLOAD " : "");
  if (n < 0 || static_cast<size_t>(n) >= sizeof codes) {
    sig_bad_value(status, "options", "longer than 256 characters", __LINE__);
    return status->error;
  }
  return dl_signal(routine, name, module, codes, status);
}

// ---------------------------------------------------------------------------
// Cooperative interrupts and timeouts

namespace {

void sig_clear_interrupts() {
  for (auto& rec : G.threads) rec.interrupt_signal.store(0);
}

// Records the interrupt for every thread, wakes the blocked ones and runs
// the interrupt handlers.
void dl_sys_trigger_interrupt(int signum, siginfo_t* info) {
  dl_sig_thread* self = sig_self();
  dl_sig_thread* st = P.signal_thread.load();
  const char* token = dl_signal_token(signum);
  for (auto& rec : G.threads) {
    int tid = rec.tid.load();
    if (tid <= 0) continue;
    if (info && info->si_code == SI_QUEUE && info->si_value.sival_ptr == &rec) continue;
    rec.interrupt_signal.exchange(signum);
    if (&rec == self || &rec == st) continue;
    SIG_TRACE("   %s: pthread_kill sending %s to wake T%d", "dl_sys_trigger_interrupt",
              dl_signal_token(DL_SIG_WAKE), tid);
    int rc = pthread_kill(rec.pthread, DL_SIG_WAKE);
    if (rc != 0)
      SIG_TRACE("   %s: pthread_kill of %s to T%d failed: %s", "dl_sys_trigger_interrupt",
                dl_signal_token(DL_SIG_WAKE), tid, strerror(rc));
  }
  int count = Dl_sys_num_sigint_handlers.load();
  for (int i = 0; i < count && i < DL_SIG_MAX_FUNCS; ++i) {
    dl_sig_func& h = Dl_sys_sigint_handlers[i];
    if (!h.func) continue;
    SIG_TRACE("   %s: %*s: --> function %s(%d)", "dl_sys_trigger_interrupt", kTokenWidth, token, h.name, signum);
    h.func(signum);
    SIG_TRACE("   %s: %*s: <-- function %s(%d)", "dl_sys_trigger_interrupt", kTokenWidth, token, h.name, signum);
  }
}

// Shared frame of the SIGINT processing and the timer expiry: a record for
// the duration and one interrupt processed at a time.
struct InterruptFrame {
  InterruptFrame(int signum, const char* routine) : signum(signum), routine(routine) {
    self = sig_self();
    if (!self && dl_signal_begin_thread(0) == 0) {
      self = sig_self();
      temporary = true;
    }
    tid = sig_gettid();
  }
  // False when another thread processes an interrupt.
  bool enter() {
    G.processing_signal.compare_exchange_strong(old_processing, signum);
    if (self) old_thread = self->processing_signal.exchange(signum);
    int expected = 0;
    owner = G.int_tid_processing.compare_exchange_strong(expected, tid) || expected == tid;
    old_int_tid = expected;
    if (!owner)
      SIG_TRACE("   %s: %*s: skipping because interrupt signal already being processed in T%d",
                routine, kTokenWidth, dl_signal_token(signum), expected);
    return owner;
  }
  ~InterruptFrame() {
    if (owner) {
      int me = tid;
      G.int_tid_processing.compare_exchange_strong(me, old_int_tid);
    }
    int cur = signum;
    G.processing_signal.compare_exchange_strong(cur, old_processing);
    if (self) self->processing_signal.store(old_thread);
    if (temporary && self) dl_signal_end_thread(tid);
    SIG_TRACE("   %s: <- %s", routine, dl_signal_token(signum));
  }
  int signum;
  const char* routine;
  dl_sig_thread* self = nullptr;
  bool temporary = false;
  bool owner = false;
  int tid = 0;
  int old_processing = 0;
  int old_thread = 0;
  int old_int_tid = 0;
};

void dl_sys_sigint_handler(int signum, siginfo_t* info, void* context) {
  int saved_errno = errno;
  const char* routine = "dl_sys_sigint_handler";
  {
    InterruptFrame frame(signum, routine);
    sig_marker(routine);
    SIG_TRACE("   %s: -> %s%s", routine, dl_signal_token(signum),
              frame.self && frame.self->synchronous.load() ? " (synchronous)" : "");
    dl_sig_write_siginfo(routine, info);
    if (frame.enter()) {
      if (Dl_sys_sigint_armed.load() > 0) {
        dl_sys_trigger_interrupt(signum, info);
        struct sigaction& prev = Dl_sys_sigint_prev;
        if (sig_is_handler(prev.sa_handler)) {
          char tok[DL_SIG_TOKEN_SIZE];
          dl_sighandler_token(sig_action_address(prev), tok, sizeof tok);
          SIG_TRACE("   %s: %*s: --> previous handler %s", routine, kTokenWidth, "SIGINT", tok);
          if (prev.sa_flags & SA_SIGINFO)
            prev.sa_sigaction(signum, info, context);
          else
            prev.sa_handler(signum);
          SIG_TRACE("   %s: %*s: <-- previous handler %s", routine, kTokenWidth, "SIGINT", tok);
          if (prev.sa_flags & SA_RESETHAND) {
            prev.sa_handler = SIG_DFL;
            prev.sa_flags = 0;
          }
        }
      } else {
        // Not armed: the action that was there before decides.
        sigaction(SIGINT, &Dl_sys_sigint_prev, nullptr);
        std::memset(&Dl_sys_sigint_prev, 0, sizeof Dl_sys_sigint_prev);
        sig_reraise(SIGINT, routine);
      }
    }
  }
  errno = saved_errno;
}

void dl_sys_timeout_handler(sigval_t) {
  const char* routine = "dl_sys_timeout_handler";
  InterruptFrame frame(SIG_TIMEOUT, routine);
  sig_marker(routine);
  SIG_TRACE("   %s: -> %s%s", routine, "SIG_TIMEOUT", "");
  if (frame.enter() && Dl_sys_timerid.load()) dl_sys_trigger_interrupt(SIG_TIMEOUT, nullptr);
}

}  // namespace

extern "C" int dl_sys_arm_interrupt(void) {
  dl_sig_init();
  if (!G.gthread) return -1;
  dl::MtxGuard guard(Dl_sig_mtx);
  const char* routine = "dl_sys_arm_interrupt";
  if (G.gthread->cursigs.load() & sig_bit(SIGINT)) {
    SIG_TRACE("   %s: %*s: can't arm interrupts because %s is already a handler", routine,
              kTokenWidth, "SIGINT", "dl_sig_proc_signal");
    return -1;
  }
  if (Dl_sys_sigint_armed.load() > 0) {
    Dl_sys_sigint_armed.fetch_add(1);
    return 0;
  }
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = dl_sys_sigint_handler;
  sa.sa_flags = SA_SIGINFO | (G.gthread->altstack.ss_sp ? SA_ONSTACK : 0);
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGINT, &sa, &old) != 0) {
    int err = errno;
    SIG_TRACE("   %s: %*s: error registering %s: (%d) %s", routine, kTokenWidth, "SIGINT",
              "dl_sys_sigint_handler", err, strerror(err));
    return -1;
  }
  if (sig_action_address(old) != reinterpret_cast<void*>(dl_sys_sigint_handler)) Dl_sys_sigint_prev = old;
  char tok[DL_SIG_TOKEN_SIZE];
  SIG_TRACE("   %s: %*s: registered %s", routine, kTokenWidth, "SIGINT", "dl_sys_sigint_handler");
  SIG_TRACE("   %s: %*s: old handler was %s", routine, kTokenWidth, "SIGINT",
            dl_sighandler_token(sig_action_address(old), tok, sizeof tok));
  sig_clear_interrupts();
  Dl_sys_sigint_armed = 1;
  return 0;
}

extern "C" void dl_sys_disarm_interrupt(void) {
  dl_sig_init();
  dl::MtxGuard guard(Dl_sig_mtx);
  if (Dl_sys_sigint_armed.load() <= 0) return;
  if (Dl_sys_sigint_armed.fetch_sub(1) != 1) return;
  if (!(G.flags.load() & kUnloading)) sig_clear_interrupts();
  char tok[DL_SIG_TOKEN_SIZE];
  SIG_TRACE("   %s: %*s: re-registering old handler %s", "dl_sys_disarm_interrupt", kTokenWidth,
            "SIGINT", dl_sighandler_token(sig_action_address(Dl_sys_sigint_prev), tok, sizeof tok));
  if (sigaction(SIGINT, &Dl_sys_sigint_prev, nullptr) != 0)
    SIG_TRACE("   %s: %*s: error re-registering old handler: %s", "dl_sys_disarm_interrupt",
              kTokenWidth, "SIGINT", strerror(errno));
  std::memset(&Dl_sys_sigint_prev, 0, sizeof Dl_sys_sigint_prev);
}

extern "C" int dl_sys_interrupt_status(void) { return Dl_sys_sigint_armed.load(); }

extern "C" int dl_sys_poll_interrupt(int reset) {
  if (Dl_sys_sigint_armed.load(std::memory_order_relaxed) < 1) return 0;
  dl_sig_thread* self = sig_self();
  if (!self) return 0;
  return reset ? self->interrupt_signal.exchange(0) : self->interrupt_signal.load();
}

extern "C" int dl_sys_handler_interrupt(sighandler_t handler, const char* name, const char* option_list) {
  dl_sig_init();
  dl::MtxGuard guard(Dl_sig_mtx);
  const char* routine = "dl_sys_handler_interrupt";
  if (!name) name = "";
  if (*name == '&') ++name;
  SIG_TRACE("   %s: -> %s", routine, name);
  static const dl_options_t kTemplate[] = {
      {1, "POSITION", 0, 0, 1, nullptr, 0},
      {1, "REMOVE", 0, 0, 0, nullptr, 0},
  };
  dl_options_t rows[2];
  std::memcpy(rows, kTemplate, sizeof rows);
  char buf[DL_SIG_OPTIONS_LEN + 1];  // the rows' values point into it
  if (option_list && *option_list) {
    size_t len = std::strlen(option_list);
    dl::Status st;
    if (len > DL_SIG_OPTIONS_LEN) {
      SIG_TRACE("   %s: <-%c%s", routine, '*', name);
      return -1;
    }
    std::memcpy(buf, option_list, len + 1);
    if (dl_process_options(buf, rows, 2, &st) < 0) {
      SIG_TRACE("   %s: <-%c%s", routine, '*', name);
      return -1;
    }
  }
  if (!sig_is_handler(handler)) return 0;
  int count = Dl_sys_num_sigint_handlers.load();
  if (rows[1].state) {
    for (int i = 0; i < count; ++i) {
      if (Dl_sys_sigint_handlers[i].func != handler) continue;
      for (int j = i; j + 1 < count; ++j) {
        Dl_sys_sigint_handlers[j].func = Dl_sys_sigint_handlers[j + 1].func;
        std::memcpy(Dl_sys_sigint_handlers[j].name, Dl_sys_sigint_handlers[j + 1].name,
                    sizeof Dl_sys_sigint_handlers[j].name);
        Dl_sys_sigint_handlers[j].flags.store(Dl_sys_sigint_handlers[j + 1].flags.load());
      }
      Dl_sys_num_sigint_handlers = count - 1;
      SIG_TRACE("   %s: %*s: %s is no longer a handler", routine, kTokenWidth, "SIGINT", name);
      SIG_TRACE("   %s: %*s: %s is no longer a handler", routine, kTokenWidth, "SIG_TIMEOUT", name);
      break;
    }
    return 0;
  }
  if (count >= DL_SIG_MAX_FUNCS) {
    SIG_TRACE("   %s: %*s: %s not added because maximum handlers (%d) reached", routine,
              kTokenWidth, "SIGINT", name, static_cast<int>(DL_SIG_MAX_FUNCS));
    SIG_TRACE("   %s: %*s: %s not added because maximum handlers (%d) reached", routine,
              kTokenWidth, "SIG_TIMEOUT", name, static_cast<int>(DL_SIG_MAX_FUNCS));
    return -1;
  }
  uint32_t flags = kReinstall;
  bool front = false;
  if (rows[0].state) {
    const char* v = rows[0].data ? rows[0].data : "";
    if (strcasecmp(v, "BEGIN") == 0) {
      front = true;
      flags |= kBegin;
    } else if (strcasecmp(v, "END") == 0) {
      flags |= kEnd;
    } else {
      return -1;
    }
  }
  int at = front ? 0 : count;
  for (int j = count; j > at; --j) {
    Dl_sys_sigint_handlers[j].func = Dl_sys_sigint_handlers[j - 1].func;
    std::memcpy(Dl_sys_sigint_handlers[j].name, Dl_sys_sigint_handlers[j - 1].name,
                sizeof Dl_sys_sigint_handlers[j].name);
    Dl_sys_sigint_handlers[j].flags.store(Dl_sys_sigint_handlers[j - 1].flags.load());
  }
  dl_sig_func& h = Dl_sys_sigint_handlers[at];
  h.func = handler;
  dl_status_text(h.name, name);
  h.sigmask.store(sig_bit(SIGINT));
  h.flags.store(flags);
  Dl_sys_num_sigint_handlers = count + 1;
  SIG_TRACE("   %s: %*s: %s is now a handler", routine, kTokenWidth, "SIGINT", name);
  SIG_TRACE("   %s: %*s: %s is now a handler", routine, kTokenWidth, "SIG_TIMEOUT", name);
  return 0;
}

extern "C" int dl_sys_timeout(unsigned int seconds) {
  dl_sig_init();
  dl::MtxGuard guard(Dl_sig_mtx);
  const char* routine = "dl_sys_timeout";
  SIG_TRACE("   %s: -> %u", routine, seconds);
  int result = 0;
  timer_t timer = Dl_sys_timerid.load();
  if (timer) {
    struct itimerspec zero;
    std::memset(&zero, 0, sizeof zero);
    if (timer_settime(timer, 0, &zero, nullptr) != 0) {
      int err = errno;
      SIG_TRACE("   %s: %*s: error stopping existing timer %p: (%d) %s", routine, kTokenWidth,
                "SIG_TIMEOUT", timer, err, strerror(err));
      result = -1;
    } else {
      SIG_TRACE("   %s: %*s: stopped existing timer %p", routine, kTokenWidth, "SIG_TIMEOUT", timer);
    }
  }
  sig_clear_interrupts();
  if (seconds != 0) {
    result = 0;
    if (!timer) {
      struct sigevent ev;
      std::memset(&ev, 0, sizeof ev);
      ev.sigev_notify = SIGEV_THREAD;
      ev.sigev_notify_function = dl_sys_timeout_handler;
      ev.sigev_value.sival_int = SIG_TIMEOUT;
      if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
        int err = errno;
        SIG_TRACE("   %s: %*s: error creating timer: (%d) %s", routine, kTokenWidth, "SIG_TIMEOUT",
                  err, strerror(err));
        SIG_TRACE("   %s: <-%c%u", routine, '*', seconds);
        return -1;
      }
      Dl_sys_timerid = timer;
      SIG_TRACE("   %s: %*s: created timer %p", routine, kTokenWidth, "SIG_TIMEOUT", timer);
    }
    struct itimerspec when;
    std::memset(&when, 0, sizeof when);
    when.it_value.tv_sec = seconds;
    if (timer_settime(timer, 0, &when, nullptr) != 0) {
      int err = errno;
      SIG_TRACE("   %s: %*s: error starting timer %p for %d seconds: (%d) %s", routine, kTokenWidth,
                "SIG_TIMEOUT", timer, static_cast<int>(seconds), err, strerror(err));
      result = -1;
    } else {
      SIG_TRACE("   %s: %*s: started timer %p for %d seconds", routine, kTokenWidth, "SIG_TIMEOUT",
                timer, static_cast<int>(seconds));
    }
  }
  SIG_TRACE("   %s: <-%c%u", routine, result ? '*' : ' ', seconds);
  return result;
}

// ---------------------------------------------------------------------------
// Sending signals

int dl_raise(int signum, dl_status_t* status) {
  status->clear();
  dl_sig_thread* self = sig_self();
  bool temporary = false;
  if (!self && dl_signal_begin_thread(0) == 0) {
    self = sig_self();
    temporary = true;
  }
  bool is_signal_thread = self && self == P.signal_thread.load();
  bool was_sync = self && self->synchronous.load();
  bool reblock = false;
  if (is_signal_thread) {
    self->synchronous = false;
    sigset_t one, old;
    sigemptyset(&one);
    sigaddset(&one, signum);
    int rc = pthread_sigmask(SIG_UNBLOCK, &one, &old);
    if (rc != 0)
      SIG_TRACE("   %s: %*s: pthread_sigmask for SIG_UNBLOCK failed: %s", "dl_raise", kTokenWidth,
                dl_signal_token(signum), strerror(rc));
    else
      reblock = sigismember(&old, signum) == 1;
  }
  SIG_TRACE("   %s: %*s: sigqueue sending %d to current process", "dl_raise", kTokenWidth,
            dl_signal_token(signum), signum);
  union sigval value;
  value.sival_ptr = self;
  if (sigqueue(getpid(), signum, value) != 0)
    DL_SYSERR(status, errno);
  else if (signum == SIGINT && Dl_sys_sigint_armed.load() > 0 && self)
    self->interrupt_signal.exchange(SIGINT);
  if (self) self->synchronous = was_sync;
  if (reblock) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signum);
    int rc = pthread_sigmask(SIG_BLOCK, &one, nullptr);
    if (rc != 0)
      SIG_TRACE("   %s: %*s: pthread_sigmask for SIG_BLOCK failed: %s", "dl_raise", kTokenWidth,
                dl_signal_token(signum), strerror(rc));
  }
  if (temporary) dl_signal_end_thread(sig_gettid());
  return status->error;
}

int dl_kill(int pid, int signum, dl_status_t* status) {
  status->clear();
  dl_sig_init();
  if (pid < 1) {
    DL_SYSERR(status, ESRCH);
    status->data[0] = pid;
    return status->error;
  }
  if (pid == static_cast<int>(getpid())) return dl_raise(signum, status);
  SIG_TRACE("   %s: %*s: kill sending %d to P%d", "dl_kill", kTokenWidth, dl_signal_token(signum),
            signum, pid);
  if (kill(pid, signum) != 0) {
    DL_SYSERR(status, errno);
    status->data[0] = signum;
  }
  return status->error;
}

// ---------------------------------------------------------------------------
// Trace switch

int dl_signal_debug_config(const char* options, dl_status_t* status) {
  status->clear();
  if (!options) return DL_NULL_ARG(status, "options");
  Dl_sig_debug_read = 1;
  return sig_debug_apply(options, status);
}

void dl_signal_debug_init(void) { dl_sig_debug_init(); }

int dl_signal_debug_settings(char* buffer, size_t size, dl_status_t* status) {
  status->clear();
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  size_t len = std::strlen(Dl_sig_debug.settings);
  if (len + 1 > size) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = static_cast<int>(len + 1);
    return status->error;
  }
  std::memcpy(buffer, Dl_sig_debug.settings, len + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Taking the service down when libqvldl unloads from a running process

namespace {

void sig_take_down_service(int parm) {
  bool core = G.flags.load() & kCoreSignal;
  if (!core) {
    for (int s = 1; s < kNsig; ++s)
      if (G.gthread->cursigs.load() & sig_bit(s)) dl_sig_unsignal(s, nullptr, "dl_sig_proc_unload");
    while (Dl_sys_sigint_armed.load() > 0) dl_sys_disarm_interrupt();
    timer_t timer = Dl_sys_timerid.exchange(nullptr);
    if (timer) {
      if (timer_delete(timer) == 0)
        SIG_TRACE("   %s: %*s: deleted timer %p", "dl_sig_proc_unload", kTokenWidth, "SIG_TIMEOUT", timer);
      else
        SIG_TRACE("   %s: %*s: error deleting timer: (%d) %s", "dl_sig_proc_unload", kTokenWidth,
                  "SIG_TIMEOUT", errno, strerror(errno));
    }
  }
  // The locale and stack-trace modules are not cleaned up from here: this
  // runs among the library's static destructors, after theirs.
  (void)parm;
  for (dl_sig_func* f = sig_first(); f; f = sig_next(f)) f->state = kDead;
  if (core) return;
  std::set_terminate(P.old_terminate_handler);
  stack_t cur;
  if (G.gthread->altstack.ss_sp && sigaltstack(nullptr, &cur) == 0) {
    if (cur.ss_sp == G.gthread->altstack.ss_sp) {
      stack_t off;
      std::memset(&off, 0, sizeof off);
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      const stack_t& old = G.gthread->old_altstack;
      if (!(old.ss_flags & SS_DISABLE) && old.ss_sp) sigaltstack(&old, nullptr);
    } else {
      SIG_TRACE("   %s: sigaltstack: not restoring previous stack %p because current stack %p is not ours",
                "dl_sig_proc_unload", G.gthread->old_altstack.ss_sp, cur.ss_sp);
    }
  }
  dl_sig_thread* st = P.signal_thread.load();
  if (st && pthread_kill(st->pthread, DL_SIG_WAKE) == 0) {
    // The wake signal goes back to its previous action (for a real-time
    // signal the default ends the process) only once the thread has left.
    for (int i = 0; i < 2000 && P.signal_thread.load(); ++i) usleep(500);
  }
  pthread_sigmask(SIG_SETMASK, &P.old_sigmask, nullptr);
  int wake = DL_SIG_WAKE;
  if (G.gthread->oacts[wake].sa_handler != SIG_ERR) {
    sigaction(wake, &G.gthread->oacts[wake], nullptr);
    G.gthread->oacts[wake].sa_handler = SIG_ERR;
  }
}

}  // namespace
