// Stopwatches: elapsed wall time and, on request, CPU time of the process
// (with its registered child processes) or of one thread, and an estimate
// of the time left of a counted job.
// A clock belongs to one thread at a time; the children registry is shared
// under Dl_clock_mtx. dl_clock_get_clock and dl_clock_get_estimate write
// shared static buffers: use the _r forms from threads.
#ifndef VORQUAL_DLCLOCK_H
#define VORQUAL_DLCLOCK_H

#include <sys/types.h>
#include <time.h>

#include <cstdint>

#include "dlcommon.h"

enum {
  DL_CLOCK_ARRAY_SIZE = 20,       // process-wide clocks 0 to 19
  DL_CLOCK_POINTS = 20,           // room for the estimate's points
  DL_CLOCK_ESTIMATE_POINTS = 10,  // points the estimate fits through
  DL_CLOCK_TEXT_SIZE = 41,        // buffers of the clock and estimate texts
};

namespace dl {

class Clock {
 public:
  Clock();

  clockid_t clockid;  // CLOCK_PROCESS_CPUTIME_ID, or a thread's CPU clock
  bool started;
  bool track_cpu;
  // Microseconds: the running interval's start and the finished intervals.
  uint64_t start_wall;
  uint64_t elapsed_wall;
  uint64_t start_cpu;
  uint64_t elapsed_cpu;
  double entries[DL_CLOCK_POINTS];  // counts recorded for the estimate
  double times[DL_CLOCK_POINTS];    // elapsed seconds at those counts
  int entries_idx;                  // points recorded, at most 10
};

}  // namespace dl

typedef dl::Clock dl_clock_t;

// One registered child process: its CPU clock and its CPU microseconds at
// the last reading.
typedef struct dl_clock_child {
  clockid_t clockid;
  uint64_t usec;
} dl_clock_child_t;

void dl_clock_start(dl_clock_t* clock);
void dl_clock_stop(dl_clock_t* clock);
void dl_clock_reset(dl_clock_t* clock);
void dl_clock_track_cpu(dl_clock_t* clock);
int dl_clock_assign_thread(dl_clock_t* clock, dl_status_t* status);
void dl_clock_release_thread(dl_clock_t* clock);
// Process-wide clock clock_num, 0 to 19.
dl_clock_t* dl_clock_get_from_array(int clock_num);
// Finished intervals in seconds; dl_clock_pulse adds the running one.
void dl_clock_get_values(const dl_clock_t* clock, double* cpu, double* elapsed);
void dl_clock_pulse(const dl_clock_t* clock, double* cpu, double* elapsed);
void dl_clock_get_milliseconds(const dl_clock_t* clock, int* cpu, int* elapsed);
// "<cpu> CPU    <elapsed> Elapsed" (the CPU part only with track_cpu); buf
// holds DL_CLOCK_TEXT_SIZE bytes.
char* dl_clock_get_clock_r(const dl_clock_t* clock, char* buf);
char* dl_clock_get_clock(const dl_clock_t* clock);
// The time left as hh:mm:ss, forecast from the first ten calls' points
// (which give an empty text) and the latest one; buf holds
// DL_CLOCK_TEXT_SIZE bytes.
char* dl_clock_get_estimate_r(dl_clock_t* clock, double current_count, double final_count,
                              char* buf);
char* dl_clock_get_estimate(dl_clock_t* clock, double current_count, double final_count);
void dl_clock_get_estimate_values(dl_clock_t* clock, double current_count, double final_count,
                                  double* cpu, double* elapsed, double* total, double* remaining);
// Child processes whose CPU time process clocks count: 0, or -1 with errno.
int dl_clock_register_child(pid_t pid, clockid_t* clockid);
// Removes a child, adding the larger of usec (its final CPU microseconds)
// and its last reading; an unregistered pid changes nothing.
void dl_clock_deregister_child(pid_t pid, uint64_t usec);

#endif
