// Pipes to child programs: the trace switch, the handle table, opening,
// starting the child, the child's state, closing, reading and writing.

#include "dlpipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dlerror.h"
#include "dlfile.h"
#include "dllib.h"
#include "dlmask.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlutstr.h"

dl_pipe_debug_t Dl_pipe_debug[DL_PIPE_DBG_AREAS];
int Dl_pipe_debug_initialized = 0;

namespace {

// ---------------------------------------------------------------- state

typedef int (*Dl_pipe_linux_pipe2)(int* fd, int flags);

struct dl_pipe_linux_api {
  std::atomic<Dl_pipe_linux_pipe2> pipe2{nullptr};
  std::atomic<int> initialized{0};
};

dl::GlobalObject<dl::SharedMtx> Dl_pipe_mtx("Dl_pipe_mtx", __FILE__, __LINE__);
dl_pipe_t** Dl_pipes = nullptr;
int Dl_avail_pipes = 0;
int Dl_used_pipes = 0;
std::atomic<int> Dl_pipe_initialized{0};
dl_pipe_linux_api Dl_pipe_linux_api;
thread_local dl_pipe_t* Dl_pipe_current = nullptr;

const char* const kAreaNames[DL_PIPE_DBG_AREAS] = {"global", "open", "close", "read", "write"};

constexpr int kKillGraceUsec = 1000000;  // reaping look after SIGTERM
constexpr int kTraceNameMax = 256;       // pipe name in a status buffer

bool parms(int area) { return Dl_pipe_debug[area].parms != 0; }
bool ctrlblks(int area) { return Dl_pipe_debug[area].ctrlblks != 0; }
bool debugging(int area) { return Dl_pipe_debug[area].debug != 0; }
bool exit_traced(int area, bool failed) {
  return parms(area) || (failed && Dl_pipe_debug[area].exceptions != 0);
}

// ---------------------------------------------------------------- trace switch

enum { SW_PARMS, SW_CLOCKS, SW_CTRLBLKS, SW_DEBUG, SW_EXCEPTIONS, SW_MEMORY, SW_COUNT };

const dl_options_t kDebugTemplate[] = {
    {0, "PARMS", 0, 0, 2, nullptr, 0},      {0, "CLOCKS", 0, 0, 2, nullptr, 0},
    {0, "CTRLBLKS", 0, 0, 2, nullptr, 0},   {0, "DEBUG", 0, 0, 2, nullptr, 0},
    {0, "EXCEPTIONS", 0, 0, 2, nullptr, 0}, {0, "MEMORY", 0, 0, 2, nullptr, 0},
    {0, "OFF", 0, 0, 0, nullptr, 0},
};
constexpr int kDebugRows = sizeof kDebugTemplate / sizeof kDebugTemplate[0];
constexpr int kOffRow = kDebugRows - 1;

int* flag_of(dl_pipe_debug_t& d, int sw) {
  switch (sw) {
    case SW_PARMS:
      return &d.parms;
    case SW_CLOCKS:
      return &d.clocks;
    case SW_CTRLBLKS:
      return &d.ctrlblks;
    case SW_DEBUG:
      return &d.debug;
    case SW_EXCEPTIONS:
      return &d.exceptions;
    default:
      return &d.memory;
  }
}

void set_all(int sw, int value) {
  for (auto& d : Dl_pipe_debug) *flag_of(d, sw) = value;
}

int area_index(const char* word) {
  if (!std::strncmp(word, "dl_pipe_", 8)) word += 8;
  for (int a = 0; a < DL_PIPE_DBG_AREAS; ++a)
    if (!std::strcmp(word, kAreaNames[a])) return a;
  return -1;
}

int misplaced(dl_status_t* status, const char* word, int line) {
  dl_status_fail(status, DL_DEBUG_MISPLACED_NOT, __FILE__, "dl_pipe_debug_config", line);
  dl_status_text(status->buffer, word);
  return status->error;
}

// Applies one word's value: a list of areas, "not" first turning it round.
int apply_switch(int sw, const char* value, dl_status_t* status) {
  *flag_of(Dl_pipe_debug[DL_PIPE_DBG_GLOBAL], sw) = 1;
  if (!value) {
    set_all(sw, 1);
    return 0;
  }
  char words[DL_PIPE_DEBUG_OPTIONS_MAX + 1];
  dl_status_text(words, value);
  for (char* p = words; *p; ++p)
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  char* save = nullptr;
  bool first = true;
  int on = 1;
  for (char* w = strtok_r(words, ", \t", &save); w; w = strtok_r(nullptr, ", \t", &save)) {
    if (!std::strcmp(w, "not")) {
      if (!first) return misplaced(status, w, __LINE__);
      set_all(sw, 1);
      on = 0;
    } else {
      int a = area_index(w);
      if (a < 0) return misplaced(status, w, __LINE__);
      *flag_of(Dl_pipe_debug[a], sw) = on;
    }
    first = false;
  }
  return 0;
}

}  // namespace

int dl_pipe_debug_init(dl_status_t* status) {
  status->clear();
  if (Dl_pipe_debug_initialized) return 0;
  Dl_pipe_debug_initialized = 1;
  for (int a = 0; a < DL_PIPE_DBG_AREAS; ++a) {
    for (int sw = 0; sw < SW_COUNT; ++sw) *flag_of(Dl_pipe_debug[a], sw) = 0;
    Dl_pipe_debug[a].counter = 0;
    dl_status_text(Dl_pipe_debug[a].name, kAreaNames[a]);
  }
  const char* value = dl_getenv("DL_PIPE_DEBUG");
  if (!value || !*value) return 0;
  char options[DL_PIPE_DEBUG_OPTIONS_MAX + 1];
  dl_status_text(options, value);
  int rc = dl_pipe_debug_config(options, status);
  dl_trace_msg("%s:  initializing options [%s]", "DL_PIPE_DEBUG", options);
  if (rc) {
    dl_trace_msg("%s:  WARNING: invalid options [%s]", "DL_PIPE_DEBUG", options);
    status->clear();
  }
  return 0;
}

extern "C" int dl_pipe_debug_config(const char* option_list, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!option_list) {
    DL_NULL_ARG(status, "options");
    dl_status_text(status->msgs[1], "dl_pipe_debug_config");
    return status->error;
  }
  dl_options_t rows[kDebugRows];
  std::memcpy(rows, kDebugTemplate, sizeof rows);
  char copy[DL_PIPE_DEBUG_OPTIONS_MAX + 1];
  int words = DL_FILE_OPTIONS(option_list, copy, rows, kDebugRows, "options", status);
  if (words <= 0) return status->error;
  if (!Dl_pipe_debug_initialized) {
    dl::Status st;
    if (dl_pipe_debug_init(&st)) {
      status->copy(&st);
      return status->error;
    }
  }
  for (int sw = 0; sw < SW_COUNT; ++sw) set_all(sw, 0);
  if (rows[kOffRow].state) {
    for (int row = 0; row < kOffRow; ++row) {
      if (!rows[row].state) continue;
      DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
      dl_status_text(status->msgs[0], "OFF");
      dl_status_text(status->msgs[1], rows[row].option);
      return status->error;
    }
    return 0;
  }
  for (int row = 0; row < kOffRow; ++row)
    if (rows[row].state && apply_switch(row, rows[row].data, status)) return status->error;
  return 0;
}

extern "C" int dl_pipe_debug_settings(char* settings, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  if (!Dl_pipe_debug_initialized && dl_pipe_debug_init(status)) return status->error;
  // Six words with four areas each stay far below the room asked for.
  size_t used = 0;
  for (int sw = 0; sw < SW_COUNT; ++sw) {
    auto on = [](int area, void* arg) {
      return *flag_of(Dl_pipe_debug[area], *static_cast<int*>(arg)) != 0;
    };
    dl_debug_setting_word(kDebugTemplate[sw].option, DL_PIPE_DBG_AREAS, kAreaNames, on, &sw,
                          settings, DL_PIPE_SETTINGS_SIZE, &used);
  }
  return 0;
}

// ---------------------------------------------------------------- helpers

namespace {

// The record the thread works on, cleared on every way out.
class CurrentPipe {
 public:
  CurrentPipe() {}
  ~CurrentPipe() { Dl_pipe_current = nullptr; }
  void set(dl_pipe_t* p) { Dl_pipe_current = p; }
};

// Interrupts armed for the length of a call.
class Armed {
 public:
  Armed() : armed_(dl_sys_arm_interrupt() == 0) {}
  ~Armed() {
    if (armed_) dl_sys_disarm_interrupt();
  }

 private:
  bool armed_;
};

// 10132 or 10165 for an interrupt recorded for the thread (kind 2 or -3).
int interrupt_fill(dl_status_t* st, int kind, const char* file, int line) {
  st->clear();
  st->error = kind == SIGINT ? DL_USER_INTERRUPT : DL_TIMEOUT;
  st->info = kind == SIGINT ? EINTR : ETIMEDOUT;
  dl_status_stamp(st, file, nullptr, line);
  dl_error_msg_r(st->info, st->native_error, sizeof st->native_error);
  return st->error;
}

// Polls (and clears) the thread's interrupt; 0 or the fill's error.
int poll_interrupt(dl_status_t* st, int line) {
  int kind = dl_sys_poll_interrupt(1);
  return kind ? interrupt_fill(st, kind, __FILE__, line) : 0;
}

// A failed system call on a pipe descriptor: the name fields are the pipe's.
int pipe_syserr(dl_status_t* st, int err, const char* name, const char* routine, int line) {
  dl_status_syserr(st, err, __FILE__, routine, line);
  if (st->error != DL_USER_INTERRUPT && st->error != DL_TIMEOUT) dl_status_file_args(st, name);
  return st->error;
}

// The direction is not connected: the system's message for EBADF.
int no_descriptor(dl_status_t* st, int fd, const char* routine, int line) {
  dl_status_syserr(st, EBADF, __FILE__, routine, line);
  st->info = fd;
  return st->error;
}

int nomem(dl_status_t* st, const char* what, size_t bytes, const char* routine, int line) {
  dl_status_nomem(st, what, bytes, __FILE__, routine, line);
  return st->error;
}

// The option list for a trace line, with PASSWORD's value masked.
const char* masked(const char* list, char* buf, size_t size) {
  if (!list) return "";
  size_t n = dl_mask_secrets(list, std::strlen(list), buf, size);
  return n < size ? buf : "(not shown)";
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

void wipe(void* p, size_t n) { explicit_bzero(p, n); }

char* timeout_text(int_64 timeout, char* buf) { return dl_timeout_string(timeout, buf); }

void pipe_cleanup(int parm);
void pipe_signal(int signum);

int init_failed(dl_status_t* st) {
  dl_status_fail(st, DL_MODULE_FAILED, __FILE__, "dl_pipe_init", __LINE__);
  dl_status_text(st->msgs[0], "dlpipe");
  dl_status_text(st->buffer, "dlpipe");
  return st->error;
}

}  // namespace

// ---------------------------------------------------------------- start-up

static int dl_pipe_init(dl_status_t* st) {
  st->clear();
  int state = Dl_pipe_initialized.load(std::memory_order_acquire);
  if (state > 0) return 0;
  if (state < 0) return init_failed(st);
  std::lock_guard<dl::SharedMtx> guard(Dl_pipe_mtx.obj);
  state = Dl_pipe_initialized.load(std::memory_order_acquire);
  if (state > 0) return 0;
  if (state < 0) return init_failed(st);
  size_t bytes = DL_PIPE_TABLE_STEP * sizeof(dl_pipe_t*);
  Dl_pipes = static_cast<dl_pipe_t**>(dl_mem_icalloc(DL_MEM_OVHD_HANDLE, DL_PIPE_TABLE_STEP,
                                                     sizeof(dl_pipe_t*), 0, __FILE__, __LINE__));
  if (!Dl_pipes) {
    nomem(st, "Dl_pipes", bytes, "dl_pipe_init", __LINE__);
  } else {
    Dl_avail_pipes = DL_PIPE_TABLE_STEP;
    Dl_used_pipes = 1;
    if (!dl_file_init(0, st) && !dl_atexit(pipe_cleanup, "dl_pipe_cleanup", "dl", "", st)) {
      Dl_pipe_linux_api.pipe2.store(
          reinterpret_cast<Dl_pipe_linux_pipe2>(dl_lib_get_routine("pipe2")));
      Dl_pipe_linux_api.initialized.store(1);
      if (!dl_signal(pipe_signal, "dl_pipe_signal", "dl", "SIGPIPE, REINSTALL", st)) {
        dl::Status dst;
        dl_pipe_debug_init(&dst);
        if (debugging(DL_PIPE_DBG_GLOBAL))
          dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "dl_pipe_init", DL_PIPE_VERSION,
                       __DATE__, __TIME__);
      }
    }
  }
  Dl_pipe_initialized.store(st->error ? -1 : 1, std::memory_order_release);
  return st->error;
}

// ---------------------------------------------------------------- handles

static int dl_pipe_assign_handle(dl_pipe_t* p, dl_status_t* st) {
  std::lock_guard<dl::SharedMtx> guard(Dl_pipe_mtx.obj);
  if (Dl_used_pipes >= Dl_avail_pipes) {
    int slots = Dl_used_pipes + DL_PIPE_TABLE_STEP;
    size_t bytes = static_cast<size_t>(slots) * sizeof(dl_pipe_t*);
    auto* grown = static_cast<dl_pipe_t**>(
        dl_mem_irealloc(DL_MEM_OVHD_HANDLE, Dl_pipes, bytes, 0, __FILE__, __LINE__));
    if (!grown) return nomem(st, "Dl_pipes", bytes, "dl_pipe_assign_handle", __LINE__);
    for (int i = Dl_avail_pipes; i < slots; ++i) grown[i] = nullptr;
    Dl_pipes = grown;
    Dl_avail_pipes = slots;
  }
  for (int h = 1; h < Dl_avail_pipes; ++h) {
    if (Dl_pipes[h]) continue;
    Dl_pipes[h] = p;
    p->handle = h;
    ++Dl_used_pipes;
    return 0;
  }
  return nomem(st, "Dl_pipes", 0, "dl_pipe_assign_handle", __LINE__);  // not reached
}

static int dl_pipe_get_handle(int handle, dl_pipe_t** p, const char* routine, dl_status_t* st) {
  *p = nullptr;
  {
    boost::shared_lock<dl::SharedMtx> guard(Dl_pipe_mtx.obj);
    if (Dl_pipes && handle >= 1 && handle < Dl_avail_pipes) *p = Dl_pipes[handle];
  }
  if (*p) return 0;
  dl_status_fail(st, DL_PIPE_BAD_HANDLE, __FILE__, routine, __LINE__);
  st->data[0] = handle;
  return st->error;
}

static void dl_pipe_release_handle(dl_pipe_t* p) {
  std::lock_guard<dl::SharedMtx> guard(Dl_pipe_mtx.obj);
  if (Dl_pipes && p->handle > 0 && p->handle < Dl_avail_pipes && Dl_pipes[p->handle] == p) {
    Dl_pipes[p->handle] = nullptr;
    --Dl_used_pipes;
  }
}

static void dl_pipe_free(dl_pipe_t* p, bool free_buf) {
  if (free_buf && p->buf) dl_mem_ifree(DL_MEM_DATA_HANDLE, p->buf, __FILE__, __LINE__);
  wipe(p->password, sizeof p->password);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
}

// ---------------------------------------------------------------- the child's state

namespace {

// Classifies a known end into the status (the pipe's name in the buffer).
void classify_end(dl_pipe_t* p, const char* routine, dl_status_t* st) {
  dl_iexit_status(p->exit_status, p->shell, st, routine, __FILE__, __LINE__);
  if (st->error) {
    char name[kTraceNameMax];
    dl_status_text(name, p->name);
    dl_status_text(st->buffer, name);
  }
}

// Waits for the child as the timeout says; a seen end is kept in
// exit_status. A still running child leaves no error unless the wait
// itself failed.
int look_at_child(dl_pipe_t* p, int_64 timeout, const char* routine, dl_status_t* st) {
  st->clear();
  if (p->exit_status == -1) {
    int rc = 0;
    bool active = false;
    if (dl_proc_status(&p->proc, timeout, debugging(DL_PIPE_DBG_GLOBAL), &rc, &active, st))
      return st->error;
    if (active) return 0;
    p->exit_status = rc;
  }
  classify_end(p, routine, st);
  return 0;
}

}  // namespace

int dl_pipe_status(int handle, int_64 timeout, dl_status_t* st) {
  st->clear();
  const char* routine = "dl_pipe_status";
  char tbuf[DL_TIMEOUT_STRING_SIZE];
  if (parms(DL_PIPE_DBG_GLOBAL))
    dl_trace_msg("-> %s: [%d] [%s] []", routine, handle, timeout_text(timeout, tbuf));
  dl_pipe_t* p = nullptr;
  int result = 0;
  if (!dl_pipe_get_handle(handle, &p, routine, st)) {
    look_at_child(p, timeout, routine, st);
    // A classified end is no failure of this routine.
    bool ended = p->exit_status != -1;
    result = ended ? 0 : st->error;
  } else {
    result = st->error;
  }
  if (parms(DL_PIPE_DBG_GLOBAL))
    dl_trace_msg("<-%c%s: [%d] [%s] [%d %d %d %s] returned %d", result ? '*' : ' ', routine, handle,
                 timeout_text(timeout, tbuf), st->error, st->warn, st->info, st->buffer, result);
  return result;
}

// ---------------------------------------------------------------- closing

namespace {

const dl_options_t kCloseTemplate[] = {
    {0, "NOKILL", 0, 0, 0, nullptr, 0},
    {0, "NOFREE", 0, 0, 0, nullptr, 0},
};
constexpr int kCloseRows = 2;

// Microseconds left of a timeout counted from start; 0 once used up.
int_64 time_left(const timespec* start, int_64 timeout) {
  if (timeout == -1 || timeout == 0) return timeout;
  int_64 left = 0;
  dl::Status st;
  if (dl_timespec_timeout(start, timeout, true, &left, "dl_ipipe_close", &st)) return 0;
  return left < 0 ? 0 : left;
}

// Ends the child at the closing: its end is looked at, a running child
// gets SIGTERM (unless NOKILL), and what the caller must hear is copied.
void end_child(dl_pipe_t* p, int_64 timeout, const timespec* start, bool nokill,
               dl_status_t* status) {
  const char* routine = "dl_ipipe_close";
  dl::Status look;
  if (p->exit_status == -1) {
    look_at_child(p, timeout, routine, &look);
    if (p->exit_status == -1 && look.error != DL_USER_INTERRUPT && !nokill) {
      dl::Status kst;
      dl_kill(p->proc.pid, SIGTERM, &kst);
      if (debugging(DL_PIPE_DBG_CLOSE))
        dl_trace_msg("   %s: dl_kill of '%s' P%u: %s", routine, p->program,
                     static_cast<unsigned>(p->proc.pid), kst.error ? kst.what() : "successful");
      // The look that collects the ended child; a short grace where the
      // timeout is used up, so that a closed pipe leaves no zombie behind.
      int_64 left = time_left(start, timeout);
      dl::Status again;
      look_at_child(p, left > 0 || left == -1 ? left : kKillGraceUsec, routine, &again);
      if (!status->error) {
        dl_status_fail(status, DL_CHILD_TERMINATED, __FILE__, routine, __LINE__);
        char name[kTraceNameMax];
        dl_status_text(name, p->name);
        dl_status_text(status->buffer, name);
      }
      look.clear();
    }
  } else {
    classify_end(p, routine, &look);
  }
  if (look.error && look.error != DL_CHILD_NORMAL_END && !status->error) status->copy(&look);
  if (status->error) status->data[14] = p->proc.pid;
}

}  // namespace

int dl_ipipe_close(int handle, int_64 timeout, const char* option_list, dl_status_t* status,
                   const char* file, int line) {
  (void)file;
  (void)line;
  Armed armed;
  status->clear();
  const char* routine = "dl_ipipe_close";
  char tbuf[DL_TIMEOUT_STRING_SIZE];
  if (parms(DL_PIPE_DBG_CLOSE))
    dl_trace_msg("-> %s: [%d] [%s] [%s] []", routine, handle, timeout_text(timeout, tbuf),
                 option_list ? option_list : "");
  CurrentPipe current;
  dl_pipe_t* p = nullptr;
  bool nofree = false;
  if (!dl_pipe_get_handle(handle, &p, routine, status)) {
    current.set(p);
    dl_options_t rows[kCloseRows];
    std::memcpy(rows, kCloseTemplate, sizeof rows);
    char copy[257];
    timespec start{};
    if (DL_FILE_OPTIONS(option_list, copy, rows, kCloseRows, "option_list", status) >= 0 &&
        (timeout == -1 || timeout == 0 || !dl_timespec_now(&start) ||
         DL_SYSERR(status, errno) == 0)) {
      nofree = rows[1].state != 0;
      if (p->read > 0 && close(p->read) != 0)
        pipe_syserr(status, errno, p->name, routine, __LINE__);
      p->read = 0;
      if (p->write > 0 && close(p->write) != 0 && !status->error)
        pipe_syserr(status, errno, p->name, routine, __LINE__);
      p->write = 0;
      if (p->proc.pid > 0) {
        end_child(p, timeout, &start, rows[0].state != 0, status);
        dl::Status cst;
        cst.clear();
        dl_proc_close(&p->proc, &cst);
        if (cst.error && !status->error) status->copy(&cst);
      }
      current.set(nullptr);
      dl_pipe_release_handle(p);
      dl_pipe_free(p, !nofree);
      int h = handle;
      dl_ifile_del_entry(DL_IFILE_DL_PIPE_OPEN, &h, nullptr);
      dl::Status ist;
      if (poll_interrupt(&ist, __LINE__)) status->copy(&ist);
    }
  }
  if (exit_traced(DL_PIPE_DBG_CLOSE, status->error != 0))
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%d %d %d %s] returned %d", status->error ? '*' : ' ',
                 routine, handle, timeout_text(timeout, tbuf), option_list ? option_list : "",
                 status->error, status->warn, status->info, status->buffer, status->error);
  return status->error;
}

// ---------------------------------------------------------------- clean-up, SIGPIPE

namespace {

void pipe_cleanup(int parm) {
  const char* routine = "dl_pipe_cleanup";
  if (debugging(DL_PIPE_DBG_GLOBAL))
    dl_trace_msg("-> %s: beginning cleanup processing due to: %s", routine,
                 dl_signal_parm_desc(parm));
  if (dl_signal_safe(parm)) {
    for (int h = 1; h < Dl_avail_pipes; ++h) {
      if (!Dl_pipes || !Dl_pipes[h]) continue;
      dl::Status st;
      dl_ipipe_close(h, 0, "NOFREE", &st, __FILE__, __LINE__);
    }
    std::lock_guard<dl::SharedMtx> guard(Dl_pipe_mtx.obj);
    if (Dl_pipes) dl_mem_ifree(DL_MEM_OVHD_HANDLE, Dl_pipes, __FILE__, __LINE__);
    Dl_pipes = nullptr;
    Dl_avail_pipes = 0;
  }
  if (debugging(DL_PIPE_DBG_GLOBAL)) dl_trace_msg("<- %s: completed cleanup processing", routine);
}

void pipe_signal(int signum) {
  const char* routine = "dl_pipe_signal";
  dl_pipe_t* p = Dl_pipe_current;
  if (p) p->signal = signum;
  if (!debugging(DL_PIPE_DBG_GLOBAL)) return;
  if (p)
    dl_trace_msg("   %s: signal %s: P%d (%s)", routine, dl_signal_token(signum),
                 static_cast<int>(p->proc.pid), p->name);
  else
    dl_trace_msg("   %s: signal %s: unknown origin", routine, dl_signal_token(signum));
}

}  // namespace

extern "C" int dl_posix_pipe2(int* fd, int flags) {
  if (flags == 0) return pipe(fd);
  if (!Dl_pipe_linux_api.initialized.load()) {
    dl::Status st;
    dl_pipe_init(&st);
  }
  if (Dl_pipe_linux_pipe2 f = Dl_pipe_linux_api.pipe2.load()) return f(fd, flags);
  if (pipe(fd) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    int fl = 0;
    bool ok = true;
    if (flags & O_NONBLOCK)
      ok = (fl = fcntl(fd[i], F_GETFL)) >= 0 && fcntl(fd[i], F_SETFL, fl | O_NONBLOCK) == 0;
    if (ok && (flags & O_CLOEXEC))
      ok = (fl = fcntl(fd[i], F_GETFD)) >= 0 && fcntl(fd[i], F_SETFD, fl | FD_CLOEXEC) == 0;
    if (!ok) {
      int err = errno;
      close(fd[0]);
      close(fd[1]);
      fd[0] = fd[1] = -1;
      errno = err;
      return -1;
    }
  }
  return 0;
}

int dl_pipe_cpu(int handle, double* cpu, dl_status_t* status) {
  status->clear();
  if (!cpu) return DL_NULL_ARG(status, "cpu");
  *cpu = 0;
  dl_pipe_t* p = nullptr;
  if (dl_pipe_get_handle(handle, &p, "dl_pipe_cpu", status)) return status->error;
  *cpu = dl_proc_cpu(&p->proc);
  return 0;
}

// ---------------------------------------------------------------- starting the child

namespace {

// The arguments of a start, beside the record.
struct StartArgs {
  const char** argv;  // the caller's, or null
  const char** envp;  // the combined environment, or null to inherit
};

void trace_start_exit(const char* routine, dl_pipe_t* p, dl_status_t* st) {
  if (parms(DL_PIPE_DBG_OPEN))
    dl_trace_msg("<-%c%s: [%d] [] [] [%d %d %d %s] returned %d", st->error ? '*' : ' ', routine,
                 p->handle, st->error, st->warn, st->info, st->buffer, st->error);
}

// Opens /dev/null for the child's standard error (DISCARD).
int open_devnull(int* fd, dl_status_t* st) {
  *fd = dl_posix_open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
  if (*fd < 0) return pipe_syserr(st, errno, "/dev/null", "dl_pipe_spawn", __LINE__);
  return 0;
}

// Adds the standard-error entry of the stderr mode; `out` is the child's
// standard-output end.
int add_stderr(dl_pipe_t* p, int out, int* devnull, dl_status_t* st) {
  if (p->stderr_mode == DL_PIPE_STDERR_IGNORE) return 0;
  int fd = out;
  if (p->stderr_mode == DL_PIPE_STDERR_DISCARD) {
    if (open_devnull(devnull, st)) return st->error;
    fd = *devnull;
  }
  p->proc.dups[p->proc.num_dups++] = {fd, 2};
  return 0;
}

int close_child_end(int* fd, const char* what, const char* routine, dl_status_t* st) {
  int rc = close(*fd);
  *fd = -1;
  if (rc != 0) return pipe_syserr(st, errno, what, routine, __LINE__);
  return 0;
}

int dl_pipe_spawn(dl_pipe_t* p, const StartArgs& a, dl_status_t* st) {
  const char* routine = "dl_pipe_spawn";
  st->clear();
  if (parms(DL_PIPE_DBG_OPEN)) dl_trace_msg("-> %s: [%d] [] [] []", routine, p->handle);
  const char** argv = a.argv;
  const char** split = nullptr;
  char words[DL_PIPE_NAME_MAX + 1];
  int in[2] = {-1, -1}, out[2] = {-1, -1}, devnull = -1;
  do {
    if (!argv) {
      dl_status_text(words, p->name);
      int argc = 0;
      if (dl_proc_cmdline_to_argv(words, &argc, &split, st)) break;
      argv = split;
    }
    if (!argv[0] || !argv[0][0]) {
      DL_FAIL(st, DL_PIPE_NAME_EMPTY);
      break;
    }
    size_t len = std::strlen(argv[0]);
    if (len > DL_PIPE_NAME_MAX) {
      DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
      dl_status_text(st->msgs[0], "program");
      st->data[0] = static_cast<int>(len);
      st->data[1] = DL_PIPE_NAME_MAX;
      break;
    }
    std::memcpy(p->program, argv[0], len + 1);
    p->shell = std::strcmp(argv[0], "ksh") == 0 ? 1 : 0;
    if (dl_posix_pipe2(in, O_CLOEXEC) != 0 || dl_posix_pipe2(out, O_CLOEXEC) != 0) {
      pipe_syserr(st, errno, p->name, routine, __LINE__);
      break;
    }
    int fl = fcntl(out[0], F_GETFL);
    if (fl < 0 || fcntl(out[0], F_SETFL, fl | O_NONBLOCK) != 0) {
      pipe_syserr(st, errno, p->name, routine, __LINE__);
      break;
    }
    p->proc.num_dups = 0;
    p->proc.dups[p->proc.num_dups++] = {in[0], 0};
    p->proc.dups[p->proc.num_dups++] = {out[1], 1};
    if (add_stderr(p, out[1], &devnull, st)) break;
    p->proc.write_fd = in[1];
    if (dl_proc_spawn(p->program, argv, a.envp, p->cwd, p->username, p->password, p->nopath,
                      p->on_interrupt, debugging(DL_PIPE_DBG_OPEN), &p->proc, st))
      break;
    if (close_child_end(&in[0], "fd1[0]", routine, st) ||
        close_child_end(&out[1], "fd2[1]", routine, st))
      break;
    p->read = out[0];
    p->write = in[1];
    out[0] = in[1] = -1;
  } while (false);
  for (int* fd : {&in[0], &in[1], &out[0], &out[1], &devnull}) close_fd(fd);
  p->proc.write_fd = 0;
  if (split) dl_mem_ifree(DL_MEM_DATA_HANDLE, split, __FILE__, __LINE__);
  trace_start_exit(routine, p, st);
  return st->error;
}

// The login shell of `username`, else SHELL, else /bin/sh, into shell.
int user_shell(const char* username, char* shell, size_t size, dl_status_t* st) {
  const char* found = nullptr;
  char* pbuf = nullptr;
  struct passwd pw, *res = nullptr;
  if (username && *username) {
    long n = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t bytes = n > 0 ? static_cast<size_t>(n) : 16384;
    pbuf = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
    if (!pbuf) return nomem(st, "pbuf", bytes, "dl_pipe_popen", __LINE__);
    int rc = getpwnam_r(username, &pw, pbuf, bytes, &res);
    if (rc != 0) {
      dl_mem_ifree(DL_MEM_DATA_HANDLE, pbuf, __FILE__, __LINE__);
      return dl_status_syserr(st, rc, __FILE__, "dl_pipe_popen", __LINE__);
    }
    if (!res) {
      dl_mem_ifree(DL_MEM_DATA_HANDLE, pbuf, __FILE__, __LINE__);
      dl_status_fail(st, DL_FILE_NO_OWNER, __FILE__, "dl_pipe_popen", __LINE__);
      dl_status_text(st->buffer, username);
      return st->error;
    }
    if (pw.pw_shell && *pw.pw_shell) found = pw.pw_shell;
  }
  if (!found) found = dl_getenv("SHELL");
  if (!found || !*found) found = "/bin/sh";
  std::snprintf(shell, size, "%s", found);
  size_t len = std::strlen(found);
  if (pbuf) dl_mem_ifree(DL_MEM_DATA_HANDLE, pbuf, __FILE__, __LINE__);
  if (len + 6 > 265) {
    DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
    dl_status_text(st->msgs[0], "comspec");
    st->data[0] = static_cast<int>(len + 6);
    st->data[1] = 255;
  }
  return st->error;
}

// 10037 for a built text over its limit.
int too_long(dl_status_t* st, const char* what, size_t len, int limit, const char* routine,
             int line) {
  dl_status_fail(st, DL_ARG_LIST_TOO_LONG, __FILE__, routine, line);
  dl_status_text(st->msgs[0], what);
  st->data[0] = static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len);
  st->data[1] = limit;
  return st->error;
}

// Room for dl_shell_quote of a text of n characters.
constexpr size_t quoted_size(size_t n) { return 5 * n + 3; }

// The command line of a COMMAND: argv joined, or the name.
int command_line(dl_pipe_t* p, const char** argv, char* cmd, dl_status_t* st) {
  if (!argv) {
    dl_status_text(p->program, p->name);
  } else {
    size_t need = 1;
    for (const char** w = argv; *w; ++w) need += quoted_size(std::strlen(*w)) + 4;
    char* joined =
        static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, need, 0, __FILE__, __LINE__));
    if (!joined) return nomem(st, "commandline", need, "dl_pipe_popen", __LINE__);
    size_t len = static_cast<size_t>(dl_proc_argv_to_cmdline(joined, argv));
    if (len > DL_PIPE_NAME_MAX) {
      dl_mem_ifree(DL_MEM_DATA_HANDLE, joined, __FILE__, __LINE__);
      return too_long(st, "pipe name", len, DL_PIPE_NAME_MAX, "dl_pipe_popen", __LINE__);
    }
    std::memcpy(p->program, joined, len + 1);
    dl_mem_ifree(DL_MEM_DATA_HANDLE, joined, __FILE__, __LINE__);
  }
  std::strcpy(cmd, p->program);
  return 0;
}

// The shell call: ksh with the ENV prologue, or the quoted shell and -c,
// then the quoted command line.
int shell_call(dl_pipe_t* p, const char* cmd, char* call, dl_status_t* st) {
  char work[quoted_size(DL_PIPE_NAME_MAX + 64)];
  size_t n = 0;
  if (p->korn) {
    char inner[DL_PIPE_NAME_MAX + 64];
    std::snprintf(inner, sizeof inner, "if [ -f \"$ENV\" ]; then . \"$ENV\"; fi; %s", cmd);
    dl_shell_quote(work, inner);
    n = std::strlen(work) + 7;
    if (n > DL_PIPE_NAME_MAX)
      return too_long(st, "pipe name", n, DL_PIPE_NAME_MAX, "dl_pipe_popen", __LINE__);
    std::memcpy(call, "ksh -c ", 7);
    std::memcpy(call + 7, work, n - 7 + 1);
    return 0;
  }
  char shell[300];
  if (user_shell(p->username, shell, sizeof shell, st)) return st->error;
  char qshell[quoted_size(sizeof shell)];
  dl_shell_quote(qshell, shell);
  dl_shell_quote(work, cmd);
  n = std::strlen(qshell) + 4 + std::strlen(work);
  if (n > DL_PIPE_NAME_MAX)
    return too_long(st, "pipe name", n, DL_PIPE_NAME_MAX, "dl_pipe_popen", __LINE__);
  size_t qlen = std::strlen(qshell);
  std::memcpy(call, qshell, qlen);
  std::memcpy(call + qlen, " -c ", 4);
  std::memcpy(call + qlen + 4, work, n - qlen - 4 + 1);
  return 0;
}

int dl_pipe_popen(dl_pipe_t* p, const StartArgs& a, dl_status_t* st) {
  const char* routine = "dl_pipe_popen";
  st->clear();
  p->shell = 1;
  if (parms(DL_PIPE_DBG_OPEN)) dl_trace_msg("-> %s: [%d] [] [] []", routine, p->handle);
  char cmd[DL_PIPE_NAME_MAX + 1];
  char call[DL_PIPE_NAME_MAX + 1];
  const char** argv = nullptr;
  int fd[2] = {-1, -1}, devnull = -1;
  do {
    if (command_line(p, a.argv, cmd, st) || shell_call(p, cmd, call, st)) break;
    if (debugging(DL_PIPE_DBG_OPEN)) dl_trace_msg("   %s: p->program: %s", routine, call);
    int argc = 0;
    if (dl_proc_cmdline_to_argv(call, &argc, &argv, st)) break;
    dl_status_text(p->program, argv[0]);
    if (dl_posix_pipe2(fd, O_CLOEXEC) != 0) {
      pipe_syserr(st, errno, p->name, routine, __LINE__);
      break;
    }
    p->proc.num_dups = 0;
    int* child = nullptr;
    if (p->mode == DL_PIPE_MODE_WRITE) {
      p->proc.dups[p->proc.num_dups++] = {fd[0], 0};
      p->proc.write_fd = fd[1];
      child = &fd[0];
    } else {
      p->proc.dups[p->proc.num_dups++] = {fd[1], 1};
      if (add_stderr(p, fd[1], &devnull, st)) break;
      child = &fd[1];
    }
    if (dl_proc_spawn(p->program, argv, a.envp, p->cwd, p->username, p->password, false,
                      p->on_interrupt, debugging(DL_PIPE_DBG_OPEN), &p->proc, st))
      break;
    if (close_child_end(child, "fd[child]", routine, st)) break;
    if (p->mode == DL_PIPE_MODE_WRITE) {
      p->write = fd[1];
      fd[1] = -1;
    } else {
      p->read = fd[0];
      fd[0] = -1;
    }
  } while (false);
  for (int* f : {&fd[0], &fd[1], &devnull}) close_fd(f);
  p->proc.write_fd = 0;
  if (argv) dl_mem_ifree(DL_MEM_DATA_HANDLE, argv, __FILE__, __LINE__);
  trace_start_exit(routine, p, st);
  return st->error;
}

}  // namespace

// ---------------------------------------------------------------- opening

namespace {

enum {
  O_PROGRAM,
  O_COMMAND,
  O_ASCII,
  O_BINARY,
  O_READ,
  O_WRITE,
  O_USERNAME,
  O_PASSWORD,
  O_STDERR,
  O_SIZE,
  O_READSIZE,
  O_KORN,
  O_MERGE_ENV,
  O_NOPATH,
  O_CWD,
  O_TERM_LF,
  O_ON_INTERRUPT,
  O_ROWS
};

const dl_options_t kOpenTemplate[O_ROWS] = {
    {1, "PROGRAM", 0, 2, 0, nullptr, 0},      {1, "COMMAND", 0, 2, 0, nullptr, 0},
    {2, "ASCII", 0, 0, 0, nullptr, 0},        {2, "BINARY", 0, 0, 0, nullptr, 0},
    {3, "READ", 0, 0, 0, nullptr, 0},         {3, "WRITE", 0, 0, 0, nullptr, 0},
    {0, "USERNAME", 4, 0, 1, nullptr, 0},     {0, "PASSWORD", 0, 0, 1, nullptr, 0},
    {0, "STDERR", 0, 0, 1, nullptr, 0},       {0, "SIZE", 0, 0, 1, nullptr, 0},
    {0, "READSIZE", 0, 0, 1, nullptr, 0},     {0, "KORN", 0, 0, 0, nullptr, 0},
    {0, "MERGE_ENV", 0, 0, 0, nullptr, 0},    {0, "NOPATH", 0, 0, 0, nullptr, 0},
    {0, "CWD", 0, 0, 1, nullptr, 0},          {0, "TERM_LF", 0, 0, 0, nullptr, 0},
    {0, "ON_INTERRUPT", 0, 0, 1, nullptr, 0},
};

int conflict(dl_status_t* st, int err, const char* a, const char* b, int line) {
  dl_status_fail(st, err, __FILE__, "dl_ipipe_open", line);
  dl_status_text(st->msgs[0], a);
  dl_status_text(st->msgs[1], b);
  return st->error;
}

int bad_value(dl_status_t* st, const char* word, const char* value, int line) {
  return conflict(st, DL_OPT_BAD_SYNTAX, word, value, line);
}

// A decimal count of 1 to 2^30.
bool read_count(const char* text, int* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno || *end || v < 1 || v > (1LL << 30)) return false;
  *out = static_cast<int>(v);
  return true;
}

int copy_user(char* field, size_t size, const char* value, const char* what, dl_status_t* st,
              int line) {
  size_t len = std::strlen(value);
  if (len >= size) {
    dl_status_fail(st, DL_ARG_LIST_TOO_LONG, __FILE__, "dl_ipipe_open", line);
    dl_status_text(st->msgs[0], what);
    dl_status_text(st->context, what);
    st->data[0] = static_cast<int>(len);
    st->data[1] = static_cast<int>(size - 1);
    return st->error;
  }
  std::memcpy(field, value, len + 1);
  return 0;
}

int set_cwd(dl_pipe_t* p, const char* value, dl_status_t* st) {
  if (copy_user(p->cwd, sizeof p->cwd, value, "cwd", st, __LINE__)) return st->error;
  return dl_file_name(p->cwd, sizeof p->cwd, "REALPATH TRANSLATE", 0, st);
}

// Applies the validated options and the fields to the record, in the
// order of the checks.
int apply_options(dl_pipe_t* p, dl_options_t* r, bool* merge_env, const dl_pipe_fields* fields,
                  dl_status_t* st) {
  bool has_user = r[O_USERNAME].state || (fields && fields->username && *fields->username);
  bool has_password = r[O_PASSWORD].state || (fields && fields->password && *fields->password);
  if (r[O_STDERR].state && r[O_WRITE].state)
    return conflict(st, DL_OPT_GROUP_CONFLICT, "STDERR", "WRITE", __LINE__);
  if (has_password && !has_user)
    return conflict(st, DL_OPT_REQUIRES, "PASSWORD", "USERNAME", __LINE__);
  if (r[O_PROGRAM].state) {
    p->type = DL_PIPE_PROGRAM;
    p->mode = DL_PIPE_MODE_BOTH;
    p->nopath = r[O_NOPATH].state != 0;
    for (int w : {O_READ, O_WRITE, O_KORN})
      if (r[w].state)
        return conflict(st, DL_OPT_GROUP_CONFLICT, "PROGRAM", kOpenTemplate[w].option, __LINE__);
  } else {
    p->type = DL_PIPE_COMMAND;
    p->mode = r[O_WRITE].state ? DL_PIPE_MODE_WRITE : DL_PIPE_MODE_READ;
    p->korn = r[O_KORN].state != 0;
    if (r[O_NOPATH].state)
      return conflict(st, DL_OPT_GROUP_CONFLICT, "COMMAND", "NOPATH", __LINE__);
  }
  if (r[O_USERNAME].state &&
      copy_user(p->username, sizeof p->username, r[O_USERNAME].data, "username", st, __LINE__))
    return st->error;
  if (r[O_PASSWORD].state &&
      copy_user(p->password, sizeof p->password, r[O_PASSWORD].data, "password", st, __LINE__))
    return st->error;
  if (fields && fields->username && *fields->username &&
      copy_user(p->username, sizeof p->username, fields->username, "username", st, __LINE__))
    return st->error;
  if (fields && fields->password && *fields->password &&
      copy_user(p->password, sizeof p->password, fields->password, "password", st, __LINE__))
    return st->error;
  p->binary = r[O_BINARY].state != 0;
  if (r[O_STDERR].state) {
    const char* v = r[O_STDERR].data;
    if (!strcasecmp(v, "DISCARD"))
      p->stderr_mode = DL_PIPE_STDERR_DISCARD;
    else if (!strcasecmp(v, "COMBINE"))
      p->stderr_mode = DL_PIPE_STDERR_COMBINE;
    else if (!strcasecmp(v, "IGNORE"))
      p->stderr_mode = DL_PIPE_STDERR_IGNORE;
    else
      return bad_value(st, "STDERR", v, __LINE__);
  }
  if (r[O_SIZE].state && !read_count(r[O_SIZE].data, &p->size))
    return bad_value(st, "SIZE", r[O_SIZE].data, __LINE__);
  if (r[O_READSIZE].state && !read_count(r[O_READSIZE].data, &p->readsize))
    return bad_value(st, "READSIZE", r[O_READSIZE].data, __LINE__);
  if (r[O_CWD].state && set_cwd(p, r[O_CWD].data, st)) return st->error;
  if (fields && fields->cwd && *fields->cwd && set_cwd(p, fields->cwd, st)) return st->error;
  p->term_lf = r[O_TERM_LF].state != 0;
  if (r[O_ON_INTERRUPT].state) {
    int sig = dl_signal_number(r[O_ON_INTERRUPT].data);
    if (sig < 0) return bad_value(st, "ON_INTERRUPT", r[O_ON_INTERRUPT].data, __LINE__);
    p->on_interrupt = sig;
  }
  *merge_env = r[O_MERGE_ENV].state != 0;
  return 0;
}

// The child's environment: a new array (memory handle 2) in *out, or null
// to inherit the caller's. `pwd` keeps the PWD entry alive.
int build_environment(dl_pipe_t* p, const char** envp, bool merge, char* pwd, size_t pwd_size,
                      char*** out, dl_status_t* st) {
  *out = nullptr;
  const char* routine = "dl_ipipe_open";
  char** list = const_cast<char**>(envp);
  char** made = nullptr;
  if (p->korn && (!envp || merge)) {
    if (dl_pipe_pwd_environ(p->cwd, envp, pwd, pwd_size, "penvp", routine, &made, st))
      return st->error;
    list = made;
    merge = true;
  } else if (!envp) {
    return 0;
  }
  if (ctrlblks(DL_PIPE_DBG_OPEN)) {
    dl_trace_msg("   %s: envp:", routine);
    for (int i = 0; list[i]; ++i) dl_trace_msg("      %d: |%s|", i, list[i]);
  }
  int rc = dl_combine_environs(list, merge, out);
  int err = errno;
  if (made) dl_mem_ifree(DL_MEM_DATA_HANDLE, made, __FILE__, __LINE__);
  if (rc < 0) {
    *out = nullptr;
    return dl_status_syserr(st, err ? err : ENOMEM, __FILE__, routine, __LINE__);
  }
  return 0;
}

// Steps 4 to 7 of the opening, once the record has a handle.
int open_record(dl_pipe_t* p, const char* name, const char* option_list, const char** argv,
                const char** envp, const dl_pipe_fields* fields, dl_status_t* st) {
  const char* routine = "dl_ipipe_open";
  const char* list = option_list ? option_list : "";
  size_t len = std::strlen(list);
  char* copy =
      static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, len + 1, 0, __FILE__, __LINE__));
  if (!copy) return nomem(st, "options_buf", len + 1, routine, __LINE__);
  std::memcpy(copy, list, len + 1);
  dl_options_t rows[O_ROWS];
  std::memcpy(rows, kOpenTemplate, sizeof rows);
  bool merge = false;
  char** env = nullptr;
  char pwd[DL_PATH_SIZE + 8];
  if (dl_process_options(copy, rows, O_ROWS, st) >= 0 &&
      !apply_options(p, rows, &merge, fields, st)) {
    if (!*name) {
      DL_FAIL(st, DL_PIPE_NAME_EMPTY);
    } else {
      dl_status_text(p->name, name);
      if (!build_environment(p, envp, merge, pwd, sizeof pwd, &env, st)) {
        StartArgs a{argv, const_cast<const char**>(env)};
        if (p->type == DL_PIPE_PROGRAM)
          dl_pipe_spawn(p, a, st);
        else
          dl_pipe_popen(p, a, st);
      }
    }
  }
  // The password is needed only by the start.
  wipe(p->password, sizeof p->password);
  wipe(copy, len);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, copy, __FILE__, __LINE__);
  if (env) dl_mem_ifree(DL_MEM_DATA_HANDLE, env, __FILE__, __LINE__);
  return st->error;
}

}  // namespace

int dl_ipipe_open_fields(const char* name, const char* option_list, const char** argv,
                         const char** envp, const dl_pipe_fields* fields, dl_status_t* status,
                         const char* file, int line) {
  Armed armed;
  status->clear();
  const char* routine = "dl_ipipe_open";
  if (dl_pipe_init(status)) return -1;
  if (!name) {
    DL_NULL_ARG(status, "pipe name");
    dl_status_text(status->msgs[1], routine);
    return -1;
  }
  size_t nlen = std::strlen(name);
  if (nlen > DL_PIPE_NAME_MAX) {
    too_long(status, "pipe name", nlen, DL_PIPE_NAME_MAX, routine, __LINE__);
    return -1;
  }
  char mbuf[2048];
  if (parms(DL_PIPE_DBG_OPEN))
    dl_trace_msg("-> %s: [%s] [%s] [] []", routine, name, masked(option_list, mbuf, sizeof mbuf));
  CurrentPipe current;
  int handle = -1;
  auto* p = static_cast<dl_pipe_t*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, sizeof(dl_pipe_t), 0, __FILE__, __LINE__));
  if (!p) {
    nomem(status, "p", sizeof(dl_pipe_t), routine, __LINE__);
  } else {
    p->exit_status = -1;
    if (dl_pipe_assign_handle(p, status)) {
      dl_pipe_free(p, true);
    } else {
      current.set(p);
      p->stderr_mode = DL_PIPE_STDERR_COMBINE;
      p->size = DL_PIPE_SIZE;
      p->readsize = DL_PIPE_READSIZE;
      if (!open_record(p, name, option_list, argv, envp, fields, status)) {
        // A command's arguments stay out of the registry and its reports.
        char program[DL_PIPE_NAME_MAX + 1];
        dl_status_text(program, p->name);
        program[std::strcspn(program, " \t")] = '\0';
        dl_ifile_add_entry(DL_IFILE_DL_PIPE_OPEN, program, p, 0, file, line);
        poll_interrupt(status, __LINE__);
      }
      if (status->error) {
        if (p->proc.pid > 0) status->data[14] = p->proc.pid;
        dl::Status cst;
        dl_ipipe_close(p->handle, 0, "", &cst, file, line);
      } else {
        handle = p->handle;
      }
    }
  }
  if (exit_traced(DL_PIPE_DBG_OPEN, status->error != 0))
    dl_trace_msg("<-%c%s: [%s] [%s] [%d %d %d %s] [] returned %d", status->error ? '*' : ' ',
                 routine, name, masked(option_list, mbuf, sizeof mbuf), status->error, status->warn,
                 status->info, status->buffer, handle);
  return handle;
}

int dl_ipipe_open(const char* name, const char* option_list, const char** argv, const char** envp,
                  dl_status_t* status, const char* file, int line) {
  return dl_ipipe_open_fields(name, option_list, argv, envp, nullptr, status, file, line);
}

// ---------------------------------------------------------------- reading

namespace {

// Whether the bytes of this read (data, n of them) end with the terminator,
// or, with term_lf, with the terminator and a line feed.
bool ends_with_terminator(const char* data, size_t n, const char* term, size_t tlen, bool term_lf) {
  if (!term || tlen == 0) return false;
  if (n >= tlen && std::memcmp(data + n - tlen, term, tlen) == 0) return true;
  return term_lf && n > tlen && data[n - 1] == '\n' &&
         std::memcmp(data + n - 1 - tlen, term, tlen) == 0;
}

}  // namespace

// One read step: waits for input (or the hang-up) within the time left,
// then reads up to size bytes.
static int dl_pipe_read_nonblock(int handle, void* buffer, int size, timespec* ts_start,
                                 int_64 timeout, int* num_reads, ssize_t* bytes_read,
                                 dl_status_t* st) {
  const char* routine = "dl_pipe_read_nonblock";
  *bytes_read = 0;
  dl_pipe_t* p = nullptr;
  if (dl_pipe_get_handle(handle, &p, routine, st)) return st->error;
  if (p->read <= 0) return no_descriptor(st, p->read, routine, __LINE__);  // a WRITE command
  bool retry = false;
  for (;;) {
    int_64 left = timeout;
    if (timeout != -1 && timeout != 0) {
      bool first = *num_reads == 0 && !retry;
      if (dl_timespec_timeout(ts_start, timeout, first, &left, routine, st)) return st->error;
      if (left < 0) {
        dl_status_fail(st, DL_TIMEOUT, __FILE__, routine, __LINE__);
        return st->error;
      }
    }
    struct pollfd pfd = {p->read, POLLIN | POLLRDHUP, 0};
    timespec ts, *tsp = nullptr;
    if (left != -1) {
      ts.tv_sec = static_cast<time_t>(left / 1000000);
      ts.tv_nsec = static_cast<long>(left % 1000000) * 1000;
      tsp = &ts;
    }
    int rc = ppoll(&pfd, 1, tsp, nullptr);
    int err = errno;
    if (ctrlblks(DL_PIPE_DBG_READ)) {
      char tbuf[DL_TIMEOUT_STRING_SIZE], ebuf[DL_POLL_STRING_SIZE];
      const char* what = rc == 0       ? "timeout"
                         : rc < 0      ? dl_error_msg_r(err, ebuf, sizeof ebuf)
                         : pfd.revents ? dl_poll_string(pfd.revents, ebuf, sizeof ebuf)
                                       : "successful";
      dl_trace_msg("   %s: ppoll for %s against %d returned %d: %s", routine,
                   timeout_text(left, tbuf), p->read, rc, what);
    }
    if (rc == 0) {
      dl_status_fail(st, DL_TIMEOUT, __FILE__, routine, __LINE__);
      return st->error;
    }
    if (rc < 0) {
      if (err == EINTR) {
        if (poll_interrupt(st, __LINE__)) return st->error;
        retry = true;
        continue;
      }
      return pipe_syserr(st, err, p->name, routine, __LINE__);
    }
    if (pfd.revents & POLLNVAL) return no_descriptor(st, p->read, routine, __LINE__);
    ++*num_reads;
    ssize_t n = read(p->read, buffer, static_cast<size_t>(size));
    err = errno;
    if (ctrlblks(DL_PIPE_DBG_READ)) {
      char ebuf[256];
      dl_trace_msg("   %s: read for %d bytes against (%d) returned %zd: %s", routine, size, p->read,
                   n, n < 0 ? dl_error_msg_r(err, ebuf, sizeof ebuf) : "successful");
    }
    if (n >= 0) {
      *bytes_read = n;
      return 0;
    }
    if (err == EINTR && poll_interrupt(st, __LINE__)) return st->error;
    if (err == EINTR || err == EAGAIN) {  // EAGAIN: a hang-up race on a non-blocking end
      retry = true;
      continue;
    }
    return pipe_syserr(st, err, p->name, routine, __LINE__);
  }
}

namespace {

// The end of the child's output: its end, as classified, or 10139 while
// it runs on.
void output_ended(dl_pipe_t* p, const timespec* start, int_64 timeout, const char* routine,
                  dl_status_t* st) {
  int_64 left = timeout;
  if (timeout != -1 && timeout != 0 &&
      dl_timespec_timeout(start, timeout, false, &left, routine, st))
    return;
  // A deadline already passed: one look, which fails for a running child.
  if (timeout != -1 && timeout != 0 && left < 0) left = -2;
  if (look_at_child(p, left, routine, st)) return;
  if (p->exit_status != -1) return;
  dl_status_fail(st, DL_PIPE_OUTPUT_CLOSED, __FILE__, routine, __LINE__);
  char name[kTraceNameMax];
  dl_status_text(name, p->name);
  dl_status_text(st->buffer, name);
}

// What both reads share: entry checks are done; loops over the steps.
struct ReadLoop {
  dl_pipe_t* p;
  int handle;
  int_64 timeout;
  const char* terminator;
  const char* routine;
  timespec start{};
  int num_reads = 0;
};

// One step into `dest` (room bytes) and the tests after it. Returns true
// while the read goes on; *got the bytes this step delivered.
bool read_step(ReadLoop& r, char* dest, int room, const char* mine, size_t mine_len, ssize_t* got,
               dl_status_t* st) {
  if (dl_pipe_read_nonblock(r.handle, dest, room, &r.start, r.timeout, &r.num_reads, got, st))
    return false;
  if (*got == 0) {
    output_ended(r.p, &r.start, r.timeout, r.routine, st);
    return false;
  }
  size_t tlen = r.terminator ? std::strlen(r.terminator) : 0;
  if (ends_with_terminator(mine, mine_len + static_cast<size_t>(*got), r.terminator, tlen,
                           r.p->term_lf)) {
    poll_interrupt(st, __LINE__);
    return false;
  }
  return true;
}

// The shared way out of both reads.
int finish_read(ReadLoop& r, int delivered, const void* data, int size_arg, dl_status_t* st) {
  if (st->error && r.p) st->data[14] = r.p->proc.pid;
  if (debugging(DL_PIPE_DBG_READ) && r.num_reads > 0)
    dl_trace_msg("   %s: performed %d read%s for %d bytes", r.routine, r.num_reads,
                 r.num_reads > 1 ? "s" : "", delivered);
  if (st->error && (delivered > 0 || st->error == DL_CHILD_NORMAL_END)) {
    st->warn = st->error;
    st->error = 0;
  }
  st->bufflen = static_cast<uint32_t>(delivered);
  int result = st->error ? -1 : delivered;
  if (exit_traced(DL_PIPE_DBG_READ, st->error || st->warn)) {
    char tbuf[DL_TIMEOUT_STRING_SIZE];
    size_t tl = r.terminator ? std::strlen(r.terminator) : 0;
    char term[5 * 64 + 1] = "<NULL>";
    if (r.terminator)
      dl_character_to_string(r.terminator, static_cast<int>(tl < 64 ? tl : 64), term);
    dl_trace_msg("<-%c%s: [%d] [%s] [see below] [%d] [%s] [%d %d %d %s] returned %d",
                 st->error ? '*' : ' ', r.routine, r.handle, timeout_text(r.timeout, tbuf),
                 size_arg, term, st->error, st->warn, st->info, st->buffer, result);
    if (data && delivered > 0) dl_trace_buffer("data", data, static_cast<size_t>(delivered));
  }
  return result;
}

void trace_read_entry(const char* routine, int handle, int_64 timeout, int size,
                      const char* terminator) {
  if (!parms(DL_PIPE_DBG_READ)) return;
  char tbuf[DL_TIMEOUT_STRING_SIZE];
  char term[5 * 64 + 1] = "<NULL>";
  if (terminator) {
    size_t tl = std::strlen(terminator);
    dl_character_to_string(terminator, static_cast<int>(tl < 64 ? tl : 64), term);
  }
  dl_trace_msg("-> %s: [%d] [%s] [] [%d] [%s] []", routine, handle, timeout_text(timeout, tbuf),
               size, term);
}

}  // namespace

int dl_pipe_read(int handle, int_64 timeout, void* buffer, int size, const char* terminator,
                 dl_status_t* status) {
  Armed armed;
  status->clear();
  ReadLoop r{nullptr, handle, timeout, terminator, "dl_pipe_read"};
  trace_read_entry(r.routine, handle, timeout, size, terminator);
  CurrentPipe current;
  int delivered = 0;
  if (!dl_pipe_get_handle(handle, &r.p, r.routine, status)) {
    if (!buffer) {
      DL_NULL_ARG(status, "buffer");
      dl_status_text(status->msgs[1], r.routine);
    } else if (size > 0) {
      current.set(r.p);
      if (timeout == -1 || timeout == 0 || !dl_timespec_now(&r.start) ||
          !DL_SYSERR(status, errno)) {
        char* out = static_cast<char*>(buffer);
        for (;;) {
          ssize_t got = 0;
          bool more = read_step(r, out + delivered, size - delivered, out,
                                static_cast<size_t>(delivered), &got, status);
          delivered += static_cast<int>(got);
          if (!more || delivered >= size) break;
        }
      }
    }
  }
  return finish_read(r, delivered, buffer, size, status);
}

int dl_pipe_read_unlimited(int handle, int_64 timeout, void** buffer, int offset,
                           const char* terminator, dl_status_t* status) {
  Armed armed;
  status->clear();
  ReadLoop r{nullptr, handle, timeout, terminator, "dl_pipe_read_unlimited"};
  trace_read_entry(r.routine, handle, timeout, offset, terminator);
  CurrentPipe current;
  int delivered = 0;
  if (dl_pipe_get_handle(handle, &r.p, r.routine, status))
    return finish_read(r, 0, nullptr, offset, status);
  dl_pipe_t* p = r.p;
  if (!buffer) {
    DL_NULL_ARG(status, "buffer");
    dl_status_text(status->msgs[1], r.routine);
    return finish_read(r, 0, nullptr, offset, status);
  }
  // The kept part must lie inside the buffer (none before the first read).
  if (offset < 0 || offset > (p->buf ? p->bufsize - 1 : 0)) {
    DL_FAIL(status, DL_OPT_BAD_SYNTAX);
    dl_status_text(status->msgs[0], "offset");
    std::snprintf(status->msgs[1], sizeof status->msgs[1], "%d", offset);
    *buffer = p->buf;
    return finish_read(r, 0, nullptr, offset, status);
  }
  current.set(p);
  if (timeout == -1 || timeout == 0 || !dl_timespec_now(&r.start) || !DL_SYSERR(status, errno)) {
    for (;;) {
      long long need = static_cast<long long>(offset) + delivered + p->readsize;
      if (need >= p->bufsize) {
        if (need + 1 > 0x7fffffffLL) {
          nomem(status, "p->buf", static_cast<size_t>(need + 1), r.routine, __LINE__);
          break;
        }
        size_t bytes = static_cast<size_t>(need + 1);
        auto* grown = static_cast<char*>(
            dl_mem_irealloc(DL_MEM_DATA_HANDLE, p->buf, bytes, 0, __FILE__, __LINE__));
        if (!grown) {
          nomem(status, "p->buf", bytes, r.routine, __LINE__);
          break;
        }
        p->buf = grown;
        p->bufsize = static_cast<int>(bytes);
      }
      char* mine = p->buf + offset;
      ssize_t got = 0;
      bool more = read_step(r, mine + delivered, p->readsize, mine, static_cast<size_t>(delivered),
                            &got, status);
      delivered += static_cast<int>(got);
      if (!more) break;
    }
  }
  *buffer = p->buf;
  if (p->buf) p->buf[offset + delivered] = '\0';
  return finish_read(r, delivered, p->buf ? p->buf + offset : nullptr, offset, status);
}

// ---------------------------------------------------------------- writing

int dl_pipe_write(int handle, const void* buffer, int size, dl_status_t* status) {
  Armed armed;
  status->clear();
  const char* routine = "dl_pipe_write";
  if (parms(DL_PIPE_DBG_WRITE))
    dl_trace_msg("-> %s: [%d] [see below] [%d] []", routine, handle, size);
  CurrentPipe current;
  dl_pipe_t* p = nullptr;
  if (!dl_pipe_get_handle(handle, &p, routine, status)) {
    if (!buffer) {
      DL_NULL_ARG(status, "buffer");
      dl_status_text(status->msgs[1], routine);
    } else {
      if (parms(DL_PIPE_DBG_WRITE) && size > 0)
        dl_trace_buffer("data", buffer, static_cast<size_t>(size));
      current.set(p);
      if (p->write <= 0) no_descriptor(status, p->write, routine, __LINE__);  // a READ command
      const char* data = static_cast<const char*>(buffer);
      int done = 0;
      while (!status->error && done < size) {
        ssize_t n = write(p->write, data + done, static_cast<size_t>(size - done));
        if (n >= 0) {
          done += static_cast<int>(n);
          continue;
        }
        int err = errno;
        if (err == EINTR) {
          if (poll_interrupt(status, __LINE__)) break;
          continue;
        }
        int_64 wait = 0;
        if (p->signal == SIGPIPE) {
          if (debugging(DL_PIPE_DBG_WRITE))
            dl_trace_msg("   %s: SIGPIPE has occurred, so forcing INFINITE timeout", routine);
          wait = -1;
        }
        if (look_at_child(p, wait, routine, status)) break;
        if (p->exit_status != -1) break;  // the child's end stands as the error
        pipe_syserr(status, err, p->name, routine, __LINE__);
        if (debugging(DL_PIPE_DBG_WRITE)) {
          char ebuf[256];
          dl_trace_msg("   %s: write failed: %s", routine, dl_error_msg_r(err, ebuf, sizeof ebuf));
        }
        break;
      }
      if (!status->error) poll_interrupt(status, __LINE__);
    }
  }
  if (status->error && p) status->data[14] = p->proc.pid;
  int result = status->error ? -1 : size;
  if (exit_traced(DL_PIPE_DBG_WRITE, status->error != 0))
    dl_trace_msg("<-%c%s: [%d] [] [%d] [%d %d %d %s] returned %d", status->error ? '*' : ' ',
                 routine, handle, size, status->error, status->warn, status->info, status->buffer,
                 result);
  return result;
}

// ---------------------------------------------------------------- the child's end as a warning

int dl_pipe_warning(bool termination_ok, bool* terminated, dl_status_t* status) {
  if (terminated) *terminated = false;
  int warn = status->warn;
  if (!warn) return status->error;
  status->warn = 0;
  const char* word = nullptr;
  switch (warn) {
    case DL_CHILD_NORMAL_END:
      word = "normally";
      break;
    case DL_CHILD_EXIT_CODE:
      word = "with an error";
      break;
    case DL_CHILD_TERMINATED:
      word = "explicitly";
      break;
    case DL_CHILD_SIGNALLED:
      word = "abnormally";
      break;
    default:
      break;
  }
  if (word) {
    dl_status_text(status->msgs[0], word);
    if (terminated) *terminated = true;
    if (warn == DL_CHILD_NORMAL_END && termination_ok) return status->error;
  }
  status->error = warn;
  return warn;
}

int dl_pipe_pwd_environ(const char* cwd, const char** envp, char* pwd, size_t pwd_size,
                        const char* list_context, const char* routine, char*** list,
                        dl_status_t* st) {
  *list = nullptr;
  char dir[4096];
  if (cwd && *cwd)
    dl_status_text(dir, cwd);
  else if (!dl_getcwd(dir, sizeof dir, 0, st))
    return st->error;
  size_t dlen = std::strlen(dir);
  if (dlen > 251) {
    too_long(st, "PWD", dlen, 251, routine, __LINE__);
    dl_status_text(st->context, "PWD");
    return st->error;
  }
  std::snprintf(pwd, pwd_size, "PWD=%s", dir);
  size_t n = 0;
  while (envp && envp[n]) ++n;
  size_t bytes = (n + 2) * sizeof(char*);
  auto** made =
      static_cast<char**>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
  if (!made) return nomem(st, list_context, bytes, routine, __LINE__);
  for (size_t i = 0; i < n; ++i) made[i] = const_cast<char*>(envp[i]);
  made[n] = pwd;
  made[n + 1] = nullptr;
  *list = made;
  return 0;
}
