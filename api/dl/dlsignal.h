// Clean-up at exit, signal predicates and the cooperative interrupt.
// dl_atexit and the registry are guarded by the module lock; the predicates
// are lock-free and may run in a signal handler.
#ifndef VORQUAL_DLSIGNAL_H
#define VORQUAL_DLSIGNAL_H

#include "dlcommon.h"

typedef void (*dl_atexit_routine_t)(int reason);

// Exit reasons passed to a clean-up routine.
enum {
  DL_EXIT_NORMAL = 0,
  DL_EXIT_UNLOAD = -1,
  DL_EXIT_TERMINATION = -2,
  DL_EXIT_TIMEOUT = -3,
};

namespace dl {

// One per shared library: its destruction at unload runs the clean-ups that
// the library's modules registered for unload.
class DllCleanup {
 public:
  explicit DllCleanup(const char* module);
  ~DllCleanup();
  DllCleanup(const DllCleanup&) = delete;
  DllCleanup& operator=(const DllCleanup&) = delete;

 private:
  char module_[32];
};

}  // namespace dl

int dl_atexit(dl_atexit_routine_t routine, const char* name, const char* module,
              const char* options, dl_status_t* status);
extern "C" void dl_exit(int code);
extern "C" void dl_signal_dll(const char* module, bool attach);
extern "C" bool dl_signal_safe(int reason);
extern "C" bool dl_signal_is_safe(void);
extern "C" bool dl_signal_is_terminating(void);
extern "C" int dl_signal_processing(void);
extern "C" int dl_sys_poll_interrupt(int reset);

#endif
