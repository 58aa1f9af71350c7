// Stopwatches over the monotonic clock and the process, thread and child
// CPU clocks, and the estimate of the time left.

#include "dlclock.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "dlerror.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dlutil.h"
#include "dlutstr.h"

namespace {

typedef std::map<pid_t, dl_clock_child_t> dl_clock_children_t;

dl::GlobalObject<dl::SharedMtx> Dl_clock_mtx("Dl_clock_mtx", __FILE__, __LINE__);
dl::GlobalObject<dl_clock_children_t> Dl_clock_children("Dl_clock_children", __FILE__, __LINE__);
// CPU microseconds of children that were deregistered.
std::atomic<int64_t> Dl_clock_child_cpu{0};
dl_clock_t Dl_clock_globals[DL_CLOCK_ARRAY_SIZE];
char Dl_clock_text[DL_CLOCK_TEXT_SIZE];
char Dl_clock_estimate_text[DL_CLOCK_TEXT_SIZE];

// Microseconds of a clock; false when it cannot be read.
bool read_usec(clockid_t id, uint64_t* usec) {
  timespec ts;
  if (clock_gettime(id, &ts) != 0) return false;
  *usec = static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
  return true;
}

// CPU microseconds of the ended children and the registered ones still
// readable.
uint64_t dl_clock_child_cpu() {
  int64_t total = Dl_clock_child_cpu.load();
  std::shared_lock<dl::SharedMtx> lock(Dl_clock_mtx.obj);
  for (auto& entry : Dl_clock_children.obj) {
    uint64_t usec = 0;
    if (!read_usec(entry.second.clockid, &usec)) continue;
    __atomic_store_n(&entry.second.usec, usec, __ATOMIC_RELAXED);
    total += static_cast<int64_t>(usec);
  }
  return static_cast<uint64_t>(total);
}

bool is_process_clock(const dl_clock_t* clock) {
  return clock->clockid == CLOCK_PROCESS_CPUTIME_ID;
}

// Writes the whole text when it fits buf's DL_CLOCK_TEXT_SIZE bytes; a
// longer one needs durations of centuries and ends with "*".
char* copy_text(char* buf, const char* text) {
  size_t n = std::strlen(text);
  if (n < DL_CLOCK_TEXT_SIZE) {
    std::memcpy(buf, text, n + 1);
  } else {
    std::memcpy(buf, text, DL_CLOCK_TEXT_SIZE - 2);
    buf[DL_CLOCK_TEXT_SIZE - 2] = '*';
    buf[DL_CLOCK_TEXT_SIZE - 1] = '\0';
  }
  return buf;
}

// Records a point (below ten) or replaces the tenth; true when the forecast
// can be made.
bool record_point(dl_clock_t* clock, double count, double elapsed) {
  if (clock->entries_idx < DL_CLOCK_ESTIMATE_POINTS) {
    clock->entries[clock->entries_idx] = count;
    clock->times[clock->entries_idx] = elapsed;
    ++clock->entries_idx;
    return false;
  }
  clock->entries[DL_CLOCK_ESTIMATE_POINTS - 1] = count;
  clock->times[DL_CLOCK_ESTIMATE_POINTS - 1] = elapsed;
  return true;
}

double forecast(const dl_clock_t* clock, double final_count) {
  return dl_forecast(final_count, clock->times, clock->entries, DL_CLOCK_ESTIMATE_POINTS,
                     DL_FORECAST_LINEAR, DL_FORECAST_DOUBLE, nullptr);
}

}  // namespace

dl::Clock::Clock()
    : clockid(CLOCK_PROCESS_CPUTIME_ID),
      started(false),
      track_cpu(false),
      start_wall(0),
      elapsed_wall(0),
      start_cpu(0),
      elapsed_cpu(0),
      entries(),
      times(),
      entries_idx(0) {}

int dl_clock_register_child(pid_t pid, clockid_t* clockid) {
  clockid_t id = 0;
  if (clockid) *clockid = 0;
  int rc = clock_getcpuclockid(pid, &id);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  if (clockid) *clockid = id;
  std::unique_lock<dl::SharedMtx> lock(Dl_clock_mtx.obj);
  Dl_clock_children.obj[pid] = dl_clock_child_t{id, 0};
  return 0;
}

void dl_clock_deregister_child(pid_t pid, uint64_t usec) {
  std::unique_lock<dl::SharedMtx> lock(Dl_clock_mtx.obj);
  auto it = Dl_clock_children.obj.find(pid);
  if (it == Dl_clock_children.obj.end()) return;
  uint64_t last = __atomic_load_n(&it->second.usec, __ATOMIC_RELAXED);
  Dl_clock_child_cpu += static_cast<int64_t>(usec > last ? usec : last);
  Dl_clock_children.obj.erase(it);
}

void dl_clock_start(dl_clock_t* clock) {
  read_usec(CLOCK_MONOTONIC, &clock->start_wall);
  if (clock->track_cpu) {
    if (clock->clockid == 0) clock->clockid = CLOCK_PROCESS_CPUTIME_ID;
    uint64_t cpu = 0;
    if (read_usec(clock->clockid, &cpu))
      clock->start_cpu = is_process_clock(clock) ? cpu + dl_clock_child_cpu() : cpu;
  }
  clock->started = true;
}

void dl_clock_stop(dl_clock_t* clock) {
  if (!clock->started) return;
  uint64_t now = 0;
  if (read_usec(CLOCK_MONOTONIC, &now) && now >= clock->start_wall)
    clock->elapsed_wall += now - clock->start_wall;
  uint64_t cpu = 0;
  if (clock->track_cpu && read_usec(clock->clockid, &cpu)) {
    if (is_process_clock(clock)) {
      uint64_t total = cpu + dl_clock_child_cpu() + clock->elapsed_cpu;
      clock->elapsed_cpu = total > clock->start_cpu ? total - clock->start_cpu : 0;
    } else if (cpu >= clock->start_cpu) {
      clock->elapsed_cpu += cpu - clock->start_cpu;
    }
  }
  clock->started = false;
  clock->start_wall = 0;
  clock->start_cpu = 0;
}

void dl_clock_reset(dl_clock_t* clock) {
  clock->started = false;
  clock->start_wall = 0;
  clock->elapsed_wall = 0;
  clock->start_cpu = 0;
  clock->elapsed_cpu = 0;
  if (clock->entries_idx) {
    clock->entries_idx = 0;
    std::memset(clock->entries, 0, sizeof clock->entries);
    std::memset(clock->times, 0, sizeof clock->times);
  }
}

void dl_clock_track_cpu(dl_clock_t* clock) { clock->track_cpu = true; }

int dl_clock_assign_thread(dl_clock_t* clock, dl_status_t* status) {
  status->clear();
  clock->clockid = CLOCK_PROCESS_CPUTIME_ID;
  clockid_t id;
  int rc = pthread_getcpuclockid(pthread_self(), &id);
  if (rc == 0) {
    clock->clockid = id;
    return 0;
  }
  int interrupt = rc == EINTR ? dl_sys_poll_interrupt(1) : 0;
  if (interrupt) {
    dl_status_fail(status, interrupt == 2 ? DL_USER_INTERRUPT : DL_TIMEOUT, __FILE__, nullptr,
                   __LINE__);
    status->info = interrupt == 2 ? EINTR : ETIMEDOUT;
    status->buffer[0] = '\0';
  } else {
    dl_status_fail(status, dl_error_no(rc), __FILE__, "dl_clock_assign_thread", __LINE__);
    status->info = rc;
  }
  dl_error_msg_r(rc, status->native_error, sizeof status->native_error);
  return status->error;
}

void dl_clock_release_thread(dl_clock_t* clock) { clock->clockid = CLOCK_PROCESS_CPUTIME_ID; }

dl_clock_t* dl_clock_get_from_array(int clock_num) {
  if (clock_num < 0 || clock_num >= DL_CLOCK_ARRAY_SIZE) return nullptr;
  return &Dl_clock_globals[clock_num];
}

void dl_clock_get_values(const dl_clock_t* clock, double* cpu, double* elapsed) {
  if (cpu) *cpu = static_cast<double>(clock->elapsed_cpu) / 1e6;
  if (elapsed) *elapsed = static_cast<double>(clock->elapsed_wall) / 1e6;
}

void dl_clock_pulse(const dl_clock_t* clock, double* cpu, double* elapsed) {
  dl_clock_t copy = *clock;
  dl_clock_stop(&copy);
  dl_clock_get_values(&copy, cpu, elapsed);
}

void dl_clock_get_milliseconds(const dl_clock_t* clock, int* cpu, int* elapsed) {
  if (cpu) *cpu = static_cast<int>(clock->elapsed_cpu / 1000);
  if (elapsed) *elapsed = static_cast<int>(clock->elapsed_wall / 1000);
}

char* dl_clock_get_clock_r(const dl_clock_t* clock, char* buf) {
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(clock, &cpu, &elapsed);
  char text[2 * 64] = "";
  size_t n = 0;
  if (clock->track_cpu) {
    dl_fmt_clock(cpu, "CPU    ", text);
    n = std::strlen(text);
  }
  dl_fmt_clock(elapsed, "Elapsed", text + n);
  return copy_text(buf, text);
}

char* dl_clock_get_clock(const dl_clock_t* clock) {
  return dl_clock_get_clock_r(clock, Dl_clock_text);
}

char* dl_clock_get_estimate_r(dl_clock_t* clock, double current_count, double final_count,
                              char* buf) {
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(clock, &cpu, &elapsed);
  buf[0] = '\0';
  if (!record_point(clock, current_count, elapsed)) return buf;
  double left = forecast(clock, final_count) - elapsed;
  if (!(left > 0)) return copy_text(buf, "00:00:00");
  constexpr double kMaxLeft = 1e12;  // keeps the conversion defined; far beyond any job
  long long s = static_cast<long long>(left < kMaxLeft ? left : kMaxLeft);
  char text[64];
  std::snprintf(text, sizeof text, "%-2.2lld:%-2.2lld:%-2.2lld", s / 3600, s % 3600 / 60, s % 60);
  return copy_text(buf, text);
}

char* dl_clock_get_estimate(dl_clock_t* clock, double current_count, double final_count) {
  return dl_clock_get_estimate_r(clock, current_count, final_count, Dl_clock_estimate_text);
}

void dl_clock_get_estimate_values(dl_clock_t* clock, double current_count, double final_count,
                                  double* cpu, double* elapsed, double* total, double* remaining) {
  double c = 0, e = 0;
  dl_clock_get_values(clock, &c, &e);
  if (cpu) *cpu = c;
  if (elapsed) *elapsed = e;
  double t = 0, r = 0;
  if (record_point(clock, current_count, e)) {
    t = forecast(clock, final_count);
    r = t - e > 0 ? t - e : 0;
  }
  if (total) *total = t;
  if (remaining) *remaining = r;
}
