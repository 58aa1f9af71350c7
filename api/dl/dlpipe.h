// Pipes to child programs: a program started with its standard input and
// output connected to the caller, or a shell command with one direction
// connected; reading up to a terminator, writing, and the child's end.
// Any thread may open and close pipes; the handle table is guarded by
// Dl_pipe_mtx (shared for lookups). One thread at a time per pipe handle.
#ifndef VORQUAL_DLPIPE_H
#define VORQUAL_DLPIPE_H

#include <time.h>

#include "dlcommon.h"
#include "dlproc.h"
#include "dltime.h"

// ------------------------------------------------------------ trace switch

// One area of the trace switch DL_PIPE_DEBUG.
struct dl_pipe_debug {
  int parms;       // entry and exit lines
  int clocks;      // kept and shown only
  int ctrlblks;    // detail lines: environment, waits, read steps
  int debug;       // debugging lines
  int exceptions;  // exit line of a failing call
  int memory;      // kept and shown only
  double counter;
  char name[32];
};
typedef dl_pipe_debug dl_pipe_debug_t;

enum {
  DL_PIPE_DBG_GLOBAL = 0,
  DL_PIPE_DBG_OPEN = 1,
  DL_PIPE_DBG_CLOSE = 2,
  DL_PIPE_DBG_READ = 3,
  DL_PIPE_DBG_WRITE = 4,
  DL_PIPE_DBG_AREAS = 5,
};

enum {
  DL_PIPE_DEBUG_OPTIONS_MAX = 256,  // longest option list of the switch
  DL_PIPE_SETTINGS_SIZE = 1024,     // room dl_pipe_debug_settings needs
};

extern dl_pipe_debug_t Dl_pipe_debug[DL_PIPE_DBG_AREAS];
extern int Dl_pipe_debug_initialized;

int dl_pipe_debug_init(dl_status_t* status);
extern "C" int dl_pipe_debug_config(const char* option_list, dl_status_t* status);
extern "C" int dl_pipe_debug_settings(char* settings, dl_status_t* status);

// ------------------------------------------------------------ pipe record

enum {
  DL_PIPE_PROGRAM = 1,  // started directly, both directions connected
  DL_PIPE_COMMAND = 2,  // run by a shell, one direction connected
};

enum {
  DL_PIPE_MODE_READ = 0,
  DL_PIPE_MODE_WRITE = 1,
  DL_PIPE_MODE_BOTH = 2,
};

enum {
  DL_PIPE_STDERR_DISCARD = 1,
  DL_PIPE_STDERR_COMBINE = 2,
  DL_PIPE_STDERR_IGNORE = 3,
};

enum {
  DL_PIPE_NAME_MAX = 1024,  // characters of name and program
  DL_PIPE_CWD_MAX = 255,
  DL_PIPE_USER_MAX = 64,     // characters of username and password
  DL_PIPE_SIZE = 65536,      // default of option SIZE
  DL_PIPE_READSIZE = 32768,  // default bytes of one unlimited read step
  DL_PIPE_TABLE_STEP = 16,   // slots the handle table grows by
  DL_PIPE_VERSION = 10000,
};

struct dl_pipe {
  int handle;  // first field: the identifier the open-file registry keeps
  int type;
  char name[DL_PIPE_NAME_MAX + 1];
  char program[DL_PIPE_NAME_MAX + 1];
  char cwd[DL_PIPE_CWD_MAX + 1];
  char username[DL_PIPE_USER_MAX + 1];
  char password[DL_PIPE_USER_MAX + 1];  // wiped once the child has started
  dl_proc_t proc;
  int read;   // caller's read end, 0 for none
  int write;  // caller's write end, 0 for none
  int signal;
  int exit_status;  // wait status once the end is seen, -1 before
  char* buf;        // the unlimited read's buffer (memory handle 2)
  int bufsize;
  int mode;
  int shell;  // 1: exit code 128 + n is an end by signal n
  bool korn;
  bool nopath;
  bool binary;
  bool term_lf;
  int on_interrupt;
  int stderr_mode;
  int size;
  int readsize;
};
typedef dl_pipe dl_pipe_t;

// ------------------------------------------------------------ routines

// Timeouts are microseconds: -1 without limit, 0 no waiting.
int dl_ipipe_open(const char* name, const char* option_list, const char** argv, const char** envp,
                  dl_status_t* status, const char* file, int line);
int dl_ipipe_close(int handle, int_64 timeout, const char* option_list, dl_status_t* status,
                   const char* file, int line);
#define dl_pipe_open(name, options, argv, envp, status) \
  dl_ipipe_open((name), (options), (argv), (envp), (status), __FILE__, __LINE__)
#define dl_pipe_close(handle, timeout, options, status) \
  dl_ipipe_close((handle), (timeout), (options), (status), __FILE__, __LINE__)

// Values that travel beside the option list, never inside quoted option
// text: the working directory, the user and the password (null or empty:
// none). They take the place of the options CWD, USERNAME and PASSWORD.
struct dl_pipe_fields {
  const char* cwd;
  const char* username;
  const char* password;
};
int dl_ipipe_open_fields(const char* name, const char* option_list, const char** argv,
                         const char** envp, const dl_pipe_fields* fields, dl_status_t* status,
                         const char* file, int line);

// The Korn shell's environment: a new list (data memory handle, freed by
// the caller) of envp's entries followed by "PWD=" and `cwd`, or the working
// directory when `cwd` is null or empty; `pwd` holds that entry. A directory
// over 251 characters fails with 10037; `list_context` names the list in an
// allocation failure. 0 or the message number.
int dl_pipe_pwd_environ(const char* cwd, const char** envp, char* pwd, size_t pwd_size,
                        const char* list_context, const char* routine, char*** list,
                        dl_status_t* status);

int dl_pipe_cpu(int handle, double* cpu, dl_status_t* status);

// Reads end at the terminator (null for none), a full buffer, the end of
// the child's output or the timeout. The bytes read, or -1; a failure after
// data, and the child's normal end, stand in the status's warn field.
int dl_pipe_read(int handle, int_64 timeout, void* buffer, int size, const char* terminator,
                 dl_status_t* status);
// Reads into the pipe's own buffer after its first `offset` bytes; *buffer
// receives it (NUL-terminated). It lives until the next unlimited read or
// the close (which frees it unless given NOFREE).
int dl_pipe_read_unlimited(int handle, int_64 timeout, void** buffer, int offset,
                           const char* terminator, dl_status_t* status);
int dl_pipe_write(int handle, const void* buffer, int size, dl_status_t* status);
// Turns the warning left by a read into the error where the caller needs
// it; `termination_ok` accepts the child's normal end.
int dl_pipe_warning(bool termination_ok, bool* terminated, dl_status_t* status);

// The child's state: its end, once known, classified into the status.
int dl_pipe_status(int handle, int_64 timeout, dl_status_t* status);

extern "C" {
// pipe(2) with O_NONBLOCK and O_CLOEXEC honoured: 0, or -1 with errno.
int dl_posix_pipe2(int* fd, int flags);
}

#endif
