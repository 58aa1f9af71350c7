// Clocks: intervals, texts, thread clocks, the CPU time of registered child
// processes (real children that spin) and the estimate of the time left.

#include "dlclock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Burns CPU time of the calling thread for the given seconds.
void spin(double seconds) {
  timespec start, now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  volatile uint64_t x = 0;
  do {
    for (int i = 0; i < 10000; ++i) x = x + i;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 < seconds);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A child that burns `seconds` of CPU, then writes a byte and either exits
// or waits to be killed.
pid_t spinning_child(double seconds, bool stay, int* done_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    spin(seconds);
    char c = 'x';
    if (write(fds[1], &c, 1) != 1) _exit(2);
    if (stay)
      for (;;) pause();
    _exit(0);
  }
  close(fds[1]);
  *done_fd = fds[0];
  return pid;
}

void wait_byte(int fd) {
  char c;
  EXPECT_EQ(read(fd, &c, 1), 1);
  close(fd);
}

TEST(Clocks, StoppedClockKeepsFinishedIntervalsAndPulseAddsTheRunningOne) {
  dl::Clock clock;
  double cpu = -1, elapsed = -1;
  dl_clock_stop(&clock);  // not started: nothing happens
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_EQ(elapsed, 0.0);
  dl_clock_start(&clock);
  sleep_ms(50);
  dl_clock_stop(&clock);
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_GE(elapsed, 0.05);
  double first = elapsed;
  dl_clock_start(&clock);
  sleep_ms(50);
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_EQ(elapsed, first);  // the running interval is not included
  dl_clock_pulse(&clock, &cpu, &elapsed);
  EXPECT_GE(elapsed, first + 0.05);
  EXPECT_TRUE(clock.started);  // pulse leaves the clock running
  dl_clock_stop(&clock);
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_GE(elapsed, first + 0.05);
  EXPECT_EQ(cpu, 0.0);  // CPU time not tracked
}

TEST(Clocks, ResetClearsTimesAndPointsButKeepsTheClockChoice) {
  dl::Clock clock;
  dl_clock_track_cpu(&clock);
  dl::Status st;
  ASSERT_EQ(dl_clock_assign_thread(&clock, &st), 0);
  clockid_t id = clock.clockid;
  clock.elapsed_wall = 5;
  char buf[DL_CLOCK_TEXT_SIZE];
  dl_clock_get_estimate_r(&clock, 1, 10, buf);
  dl_clock_start(&clock);
  dl_clock_reset(&clock);
  EXPECT_FALSE(clock.started);
  EXPECT_EQ(clock.elapsed_wall, 0u);
  EXPECT_EQ(clock.entries_idx, 0);
  EXPECT_EQ(clock.entries[0], 0.0);
  EXPECT_EQ(clock.clockid, id);
  EXPECT_TRUE(clock.track_cpu);
  dl_clock_release_thread(&clock);
  EXPECT_EQ(clock.clockid, CLOCK_PROCESS_CPUTIME_ID);
}

TEST(Clocks, TextsShowCpuOnlyWhenTrackedAndMillisecondsTruncate) {
  dl::Clock clock;
  clock.elapsed_wall = 2345000;
  clock.elapsed_cpu = 1234000;
  char buf[DL_CLOCK_TEXT_SIZE];
  EXPECT_STREQ(dl_clock_get_clock_r(&clock, buf), "2.345 Elapsed");
  dl_clock_track_cpu(&clock);
  EXPECT_STREQ(dl_clock_get_clock_r(&clock, buf), "1.234 CPU    2.345 Elapsed");
  EXPECT_STREQ(dl_clock_get_clock(&clock), "1.234 CPU    2.345 Elapsed");
  clock.elapsed_wall = 1999;
  clock.elapsed_cpu = 3999;
  int cpu = -1, elapsed = -1;
  dl_clock_get_milliseconds(&clock, &cpu, &elapsed);
  EXPECT_EQ(elapsed, 1);
  EXPECT_EQ(cpu, 3);
  // Even absurd durations stay within the buffer.
  clock.elapsed_wall = UINT64_MAX;
  clock.elapsed_cpu = UINT64_MAX;
  EXPECT_LT(std::strlen(dl_clock_get_clock_r(&clock, buf)), sizeof buf);
}

TEST(Clocks, ThreadClockCountsOnlyItsOwnThread) {
  dl::Clock thread_clock, process_clock;
  dl::Status st;
  dl_clock_track_cpu(&thread_clock);
  dl_clock_track_cpu(&process_clock);
  ASSERT_EQ(dl_clock_assign_thread(&thread_clock, &st), 0);
  dl_clock_start(&thread_clock);
  dl_clock_start(&process_clock);
  std::thread other([] { spin(0.3); });
  other.join();
  dl_clock_stop(&thread_clock);
  dl_clock_stop(&process_clock);
  double tcpu = 0, pcpu = 0, e = 0;
  dl_clock_get_values(&thread_clock, &tcpu, &e);
  dl_clock_get_values(&process_clock, &pcpu, &e);
  EXPECT_LT(tcpu, 0.15);
  EXPECT_GE(pcpu, 0.28);
}

TEST(ClockChildren, CpuOfARunningRegisteredChildIsCounted) {
  dl::Clock clock;
  dl_clock_track_cpu(&clock);
  dl_clock_start(&clock);
  int done = -1;
  pid_t pid = spinning_child(0.5, true, &done);
  ASSERT_GT(pid, 0);
  clockid_t id = 0;
  ASSERT_EQ(dl_clock_register_child(pid, &id), 0);
  EXPECT_NE(id, 0);
  wait_byte(done);
  dl_clock_stop(&clock);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  dl_clock_deregister_child(pid, 0);
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_GE(cpu, 0.45);
  EXPECT_LE(cpu, elapsed + 0.1);
}

TEST(ClockChildren, CpuOfAChildThatEndedAndWasDeregisteredIsCounted) {
  dl::Clock clock;
  dl_clock_track_cpu(&clock);
  dl_clock_start(&clock);
  int done = -1;
  pid_t pid = spinning_child(0.5, false, &done);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(dl_clock_register_child(pid, nullptr), 0);
  wait_byte(done);
  int status = 0;
  rusage ru;
  ASSERT_EQ(wait4(pid, &status, 0, &ru), pid);
  uint64_t usec = static_cast<uint64_t>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000u +
                  static_cast<uint64_t>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  dl_clock_deregister_child(pid, usec);
  dl_clock_stop(&clock);
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_GE(cpu, 0.45);
}

TEST(ClockChildren, UnregisteredChildIsNotCounted) {
  dl::Clock clock;
  dl_clock_track_cpu(&clock);
  dl_clock_start(&clock);
  int done = -1;
  pid_t pid = spinning_child(0.3, false, &done);
  ASSERT_GT(pid, 0);
  wait_byte(done);
  waitpid(pid, nullptr, 0);
  dl_clock_stop(&clock);
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_LT(cpu, 0.2);
}

TEST(ClockChildren, RegisteringAMissingProcessFailsAndDeregisteringAStrangerDoesNothing) {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  ASSERT_GT(pid, 0);
  waitpid(pid, nullptr, 0);  // reaped: the id is free
  clockid_t id = 123;
  errno = 0;
  EXPECT_EQ(dl_clock_register_child(pid, &id), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(id, 0);
  dl::Clock clock;
  dl_clock_track_cpu(&clock);
  dl_clock_start(&clock);
  dl_clock_deregister_child(pid, 10000000);  // never registered: not added
  dl_clock_stop(&clock);
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(&clock, &cpu, &elapsed);
  EXPECT_LT(cpu, 1.0);
}

TEST(ClockEstimates, FirstTenCallsAreEmptyThenTheForecastLeft) {
  dl::Clock clock;
  char buf[DL_CLOCK_TEXT_SIZE];
  // Ten points on elapsed = count / 10.
  for (int i = 1; i <= 10; ++i) {
    clock.elapsed_wall = static_cast<uint64_t>(i) * 1000000u;
    EXPECT_STREQ(dl_clock_get_estimate_r(&clock, i * 10, 750, buf), "") << i;
  }
  // The eleventh replaces the tenth point: (110, 11) lies on the same line,
  // so 750 is reached at 75 s, 64 s from now.
  clock.elapsed_wall = 11000000;
  EXPECT_STREQ(dl_clock_get_estimate_r(&clock, 110, 750, buf), "00:01:04");
  EXPECT_EQ(clock.entries_idx, 10);
  EXPECT_STREQ(dl_clock_get_estimate(&clock, 110, 50), "00:00:00");
  double cpu, elapsed, total, remaining;
  dl_clock_get_estimate_values(&clock, 110, 36110, &cpu, &elapsed, &total, &remaining);
  EXPECT_NEAR(total, 3611, 1e-6);
  EXPECT_NEAR(remaining, 3600, 1e-6);
  EXPECT_STREQ(dl_clock_get_estimate_r(&clock, 110, 36110, buf), "01:00:00");
}

TEST(ClockEstimates, ValuesAreZeroWhileRecording) {
  dl::Clock clock;
  double cpu, elapsed, total = -1, remaining = -1;
  clock.elapsed_wall = 1000000;
  dl_clock_get_estimate_values(&clock, 1, 100, &cpu, &elapsed, &total, &remaining);
  EXPECT_EQ(total, 0.0);
  EXPECT_EQ(remaining, 0.0);
  EXPECT_EQ(elapsed, 1.0);
  EXPECT_EQ(clock.entries_idx, 1);
}

TEST(Clocks, ProcessWideClocksAreDistinctAndNumberedFromZeroToNineteen) {
  EXPECT_NE(dl_clock_get_from_array(0), nullptr);
  EXPECT_NE(dl_clock_get_from_array(19), nullptr);
  EXPECT_NE(dl_clock_get_from_array(0), dl_clock_get_from_array(19));
  EXPECT_EQ(dl_clock_get_from_array(20), nullptr);
  EXPECT_EQ(dl_clock_get_from_array(-1), nullptr);
}

}  // namespace
