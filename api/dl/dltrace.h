// The trace service: trace files with their options and header blocks, the
// messages written to them (prefixes, wrapping, START/STOP window, kept TAIL
// messages, buffer dumps, stack traces), and the channels every module
// writes to: the global trace file and standard output.
// Thread-safe: the module mutex guards the handle table, each file has its
// own trace lock and the shared log's file lock. Messages may be written in
// signal handlers (with DL_TRACE_OPT_UNSAFE, which the channel routines add).
#ifndef VORQUAL_DLTRACE_H
#define VORQUAL_DLTRACE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "dlcommon.h"
#include "dllog.h"
#include "dlthread.h"

// Per-message option bits; 0 leaves everything to the file's options.
enum : int {
  DL_TRACE_OPT_DATE = 0x1,
  DL_TRACE_OPT_NO_DATE = 0x2,
  DL_TRACE_OPT_TIMESTAMP = 0x4,
  DL_TRACE_OPT_NO_TIMESTAMP = 0x8,
  DL_TRACE_OPT_PID = 0x10,
  DL_TRACE_OPT_NO_PID = 0x20,
  DL_TRACE_OPT_TID = 0x40,
  DL_TRACE_OPT_NO_TID = 0x80,
  DL_TRACE_OPT_FLUSH = 0x100,
  DL_TRACE_OPT_NO_FLUSH = 0x200,
  DL_TRACE_OPT_LF = 0x400,
  DL_TRACE_OPT_NO_LF = 0x800,
  DL_TRACE_OPT_CR = 0x1000,
  DL_TRACE_OPT_NO_CR = 0x2000,
  DL_TRACE_OPT_MILLISECONDS = 0x4000,
  DL_TRACE_OPT_NO_MILLISECONDS = 0x8000,
  DL_TRACE_OPT_SILENT = 0x10000,     // counted, not written
  DL_TRACE_OPT_IMMEDIATE = 0x20000,  // outside the window and the ring
  DL_TRACE_OPT_INTERNAL = 0x40000,   // the service's own lines: no locks, not counted
  DL_TRACE_OPT_CONTINUE = 0x80000,   // dumps: offsets go on from the previous dump
  DL_TRACE_OPT_UNLIMITED = 0x100000, // dumps: ignore MAXBUFFER
  DL_TRACE_OPT_NO_TLOCK = 0x200000,  // the caller holds dl_ftrace_lock
  DL_TRACE_OPT_NO_FLOCK = 0x400000,  // the file lock is not taken
  DL_TRACE_OPT_UNSAFE = 0x800000,    // in a signal handler: no locks, no allocation
};

enum {
  DL_TRACE_MAXBUFFER_UNLIMITED = 65535,
  DL_TRACE_SETTINGS_SIZE = 512,  // dl_ftrace_settings always fits
  DL_TRACE_OPTIONS_MAX = 511,    // longest trace option string
  DL_TRACE_FILENAME_MAX = 255,
};

// The options of one trace file.
struct dl_ftrace_opts {
  uint8_t lf;
  uint8_t no_cr;
  uint8_t date;
  uint8_t timestamp;
  uint8_t milliseconds;
  uint8_t pid;
  uint8_t tid;
  uint8_t header;
  uint8_t username;
  uint8_t program_name;
  uint8_t append;
  uint8_t overhead;
  uint8_t set_global;
  uint8_t no_glock;
  uint8_t no_trace;
  uint8_t pid_file;
  uint16_t pagewidth;
  uint32_t maxbuffer;  // 65535: unlimited
  int32_t tabstop;     // 0: a tab is one column
  int32_t flush;       // flush after every n-th message; 0 never
  int32_t tail;        // keep the last n messages; -1 off
  int32_t start;       // first message written; -1 off
  int32_t stop;        // last message written; -1 off
};
typedef dl_ftrace_opts dl_ftrace_opts_t;

// A pooled message buffer.
struct dl_ftrace_buf {
  char* buf;
  size_t bufsize;  // capacity of buf
  size_t msgsize;  // characters held
  dl_ftrace_buf* next;
};
typedef dl_ftrace_buf dl_ftrace_buf_t;

// One open trace file.
struct dl_trace {
  int32_t handle;
  int32_t valid;  // 1 once the file is open
  dl_log log;
  dl::Status fstatus;  // last failure of the file operations on log
  char filename[256];
  char prefix[64];
  uint16_t prefix_len;
  char* vmsg_buf;
  size_t vmsg_size;
  char* fprintf_buf;
  size_t fprintf_size;
  dl_ftrace_opts opts;
  dl_ftrace_buf** bufs;  // ring of kept messages
  size_t offset;         // running byte offset of continued dumps
  int32_t pos;           // column where the next message continues a line
  int32_t cur;           // ring index of the newest kept message
  int32_t num;           // messages counted
  int32_t avail;         // ring slots; 0 while no ring exists
  int32_t mem_handle;    // 3 (overhead) or 2 (data)
  int32_t processing_sysinfo;
  dl::Mtx* mtx;          // the trace lock
};
typedef dl_trace dl_trace_t;

extern "C" {
// Trace files.
int dl_iftrace_open(const char* filename, const char* option_list, dl_status_t* status,
                    const char* file, int line);
int dl_iftrace_close(int h, dl_status_t* status, bool no_glock, const char* file, int line);
int dl_ftrace_config(int h, const char* option_list, dl_status_t* status);
// settings: DL_TRACE_SETTINGS_SIZE bytes.
int dl_ftrace_settings(int h, int ftrace, char* settings, dl_status_t* status);
int dl_ftrace_lock(int h, dl_status_t* status);
int dl_ftrace_unlock(int h, dl_status_t* status);
int dl_ftrace_flush(int h, dl_status_t* status);
int64_t dl_ftrace_seek(int h, int64_t offset, int whence, dl_status_t* status);
char* dl_ftrace_gets(int h, char* buffer, int size, dl_status_t* status);

// The global trace file.
int dl_itrace_open(const char* filename, const char* option_list, dl_status_t* status,
                   const char* file, int line);
int dl_itrace_close(dl_status_t* status, const char* file, int line);
int dl_trace_config(const char* option_list, dl_status_t* status);
int dl_trace_settings(char* settings, dl_status_t* status);
int dl_trace_options(const char* option_list, dl_status_t* status);

// Messages to a trace handle.
int dl_ftrace_msg(int h, int opts, const char* msg, ...) __attribute__((format(printf, 3, 4)));
int dl_ftrace_vmsg(int h, int opts, const char* msg, va_list vargs);
int dl_ftrace_lf(int h, int opts);
int dl_ftrace_buffer(int h, int opts, const char* msg, const void* buffer, size_t length);
int dl_ftrace_stack(int h, int opts);
size_t dl_trace_format_buffer(const void* from, size_t fsize, char* to, size_t tsize);
size_t dl_trace_read_buffer(const char* from, size_t fsize, void* to, size_t tsize, int options);

// The global trace file (current handle).
int dl_trace_msg(const char* msg, ...) __attribute__((format(printf, 1, 2)));
int dl_trace_vmsg(const char* msg, va_list vargs);
int dl_trace_lf(void);
int dl_trace_buffer(const char* msg, const void* buffer, size_t length);
int dl_trace_stack(void);
int dl_itrace_assert(int assertion, const char* msg, const char* file, int line);
int dl_trace_current_handle(void);
int dl_trace_lock(dl_status_t* status);
int dl_trace_unlock(dl_status_t* status);
int dl_trace_flush(dl_status_t* status);
int64_t dl_trace_seek(int64_t offset, int whence, dl_status_t* status);
char* dl_trace_gets(char* buffer, int size, dl_status_t* status);

// The global trace file with option bits.
int dl_otrace_msg(int opts, const char* msg, ...) __attribute__((format(printf, 2, 3)));
int dl_otrace_vmsg(int opts, const char* msg, va_list vargs);
int dl_otrace_lf(int opts);
int dl_otrace_buffer(int opts, const char* msg, const void* buffer, size_t length);
int dl_otrace_stack(int opts);

// The standard-output channel.
int dl_strace_msg(const char* msg, ...) __attribute__((format(printf, 1, 2)));
int dl_strace_vmsg(const char* msg, va_list vargs);
int dl_strace_lf(void);
int dl_strace_buffer(const char* msg, const void* buffer, size_t length);
int dl_strace_stack(void);
int dl_istrace_assert(int assertion, const char* msg, const char* file, int line);
int dl_strace_current_handle(void);

// The channel a dump option list names (DLTRACE, DLFTRACE=h, STDOUT);
// remaining_options (may be null; 257 bytes) receives the other words.
int dl_trace_dump_handle(const char* option_list, char* remaining_options);
}

#define dl_ftrace_open(filename, options, st) \
  dl_iftrace_open((filename), (options), (st), __FILE__, __LINE__)
#define dl_ftrace_close(h, st) dl_iftrace_close((h), (st), false, __FILE__, __LINE__)
#define dl_trace_open(filename, options, st) \
  dl_itrace_open((filename), (options), (st), __FILE__, __LINE__)
#define dl_trace_close(st) dl_itrace_close((st), __FILE__, __LINE__)
#define dl_trace_assert(expr) dl_itrace_assert((expr) ? 1 : 0, #expr, __FILE__, __LINE__)
#define dl_strace_assert(expr) dl_istrace_assert((expr) ? 1 : 0, #expr, __FILE__, __LINE__)

#endif
