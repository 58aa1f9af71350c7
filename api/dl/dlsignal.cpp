// Clean-up registry run once at exit or unload, and the signal predicates.
// No signal thread is started yet: no signal is handled, so the predicates
// answer for ordinary code and no interrupt is ever pending.

#include "dlsignal.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dlthread.h"

namespace {

struct Cleanup {
  dl_atexit_routine_t routine;
  char name[64];
  char module[32];
  int rank;  // 0 ordinary, 1 "POSITION='LAST-1'", 2 "POSITION=LAST"
  bool done;
};

struct Registry {
  dl::Mtx mtx;
  std::vector<Cleanup> list;
  bool hooked = false;
};

// Lives until the process ends: the unload clean-ups of other units' static
// objects may still run after this unit's statics are gone.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}
std::atomic<bool> Dl_signal_exiting{false};

// Runs the pending clean-ups: ordinary ones newest first, then those placed
// last; a module limits them to its own.
void run_cleanups(const char* module, int reason) {
  Registry& r = registry();
  for (;;) {
    dl_atexit_routine_t routine = nullptr;
    {
      dl::MtxGuard g(r.mtx);
      Cleanup* next = nullptr;
      for (auto it = r.list.rbegin(); it != r.list.rend(); ++it) {
        if (it->done || (module && std::strcmp(it->module, module) != 0)) continue;
        if (!next || it->rank < next->rank) next = &*it;
      }
      if (next) {
        next->done = true;
        routine = next->routine;
      }
    }
    if (!routine) return;
    routine(reason);
  }
}

// The place asked for by "POSITION=LAST" or "POSITION='LAST-1'".
int cleanup_rank(const char* options) {
  if (!options) return 0;
  const char* p = strcasestr(options, "POSITION=");
  if (!p) return 0;
  p += std::strlen("POSITION=");
  if (*p == '\'' || *p == '"') ++p;
  if (strncasecmp(p, "LAST-1", 6) == 0) return 1;
  if (strncasecmp(p, "LAST", 4) == 0) return 2;
  return 0;
}

void at_process_exit() {
  Dl_signal_exiting = true;
  run_cleanups(nullptr, DL_EXIT_NORMAL);
}

}  // namespace

namespace dl {

DllCleanup::DllCleanup(const char* module) { dl_status_text(module_, module); }

DllCleanup::~DllCleanup() {
  run_cleanups(module_, Dl_signal_exiting ? DL_EXIT_NORMAL : DL_EXIT_UNLOAD);
}

}  // namespace dl

int dl_atexit(dl_atexit_routine_t routine, const char* name, const char* module,
              const char* options, dl_status_t* status) {
  status->clear();
  if (!routine) return DL_NULL_ARG(status, "routine");
  Registry& r = registry();
  dl::MtxGuard g(r.mtx);
  Cleanup c{};
  c.routine = routine;
  dl_status_text(c.name, name);
  dl_status_text(c.module, module);
  c.rank = cleanup_rank(options);
  try {
    r.list.push_back(c);
  } catch (const std::bad_alloc&) {
    return DL_NOMEM(status, "Dl_signal_registry", sizeof c);
  }
  if (!r.hooked) {
    r.hooked = true;
    std::atexit(at_process_exit);
  }
  return 0;
}

extern "C" void dl_exit(int code) {
  Dl_signal_exiting = true;
  std::exit(code);
}

extern "C" void dl_signal_dll(const char*, bool) {}

extern "C" bool dl_signal_safe(int reason) { return reason >= DL_EXIT_TIMEOUT && reason <= 0; }

extern "C" bool dl_signal_is_safe(void) { return true; }

extern "C" bool dl_signal_is_terminating(void) { return false; }

extern "C" int dl_signal_processing(void) { return 0; }

extern "C" int dl_sys_poll_interrupt(int) { return 0; }
