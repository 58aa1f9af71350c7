// Shared log files: threads of several processes append lines to one text
// file without mixing them. Threads share a dl_log record; each group of lines
// that must stay together is written between dl_log_lock and dl_log_unlock.
// Code in a signal handler passes no_tlock and prints on the signal-safe path.
#ifndef VORQUAL_DLLOG_H
#define VORQUAL_DLLOG_H

#include <pthread.h>

#include <cstdarg>
#include <cstdint>

#include "dlcommon.h"

// Kinds of log (`tty`); 0 is a file.
enum {
  DL_LOG_TTY_STDOUT = 1,
  DL_LOG_TTY_STDERR = 2,
  DL_LOG_TTY_DEVNULL = 3,  // drops everything
};

// Open options.
enum {
  DL_LOG_APPEND = 1,     // keep the contents: the first opener does not empty the file
  DL_LOG_FLUSH = 2,      // synchronous writes; dl_log_flush has nothing to do
  DL_LOG_PUBLIC = 4,     // open an existing file before trying to create one
  DL_LOG_TRANSLATE = 8,  // expand references in the name before resolving it
};

// Formatting buffer of the signal-safe print path (signal stacks are small).
constexpr int DL_LOG_SAFE_MSG_SIZE = 10000;

// One open log; all zero when closed. Each process opens its own record.
struct dl_log {
  int fd;                    // -1 for the null log
  pthread_mutex_t mutex;     // recursive, robust; serialises this process's threads
  pthread_mutexattr_t attr;  // kept until close
  int tty;
  int opts;
  char filename[256];        // the resolved name, used in every failure
};
typedef dl_log dl_log_t;

int dl_log_open(dl_log* f, const char* filename, int opts, dl_status_t* status);
int dl_log_close(dl_log* f, dl_status_t* status);
int dl_log_lock(dl_log* f, bool no_tlock, dl_status_t* status);
int dl_log_unlock(dl_log* f, bool no_tlock, dl_status_t* status);
int dl_log_flush(dl_log* f, dl_status_t* status);
int64_t dl_log_seek(dl_log* f, int64_t offset, int whence, dl_status_t* status);
int dl_log_read(dl_log* f, void* buffer, int size, dl_status_t* status);
char* dl_log_gets(dl_log* f, char* buffer, int size, dl_status_t* status);
int dl_log_write(dl_log* f, const void* buffer, int size, dl_status_t* status);
int dl_log_vprintf(dl_log* f, dl_status_t* status, const char* format, va_list args);
int dl_log_printf(dl_log* f, dl_status_t* status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int dl_log_printf_safe(dl_log* f, dl_status_t* status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int dl_log_stack(dl_log* f, dl_status_t* status);

#endif
