// Installation paths and settings, checksums, hashes, Base64, process,
// terminal and system helpers of the utilities. Any thread may call them
// unless a routine says otherwise; the directory routines, dl_hostname and
// dl_tmpdir also answer inside signal handlers (cached or default values).
#ifndef VORQUAL_DLUTIL_H
#define VORQUAL_DLUTIL_H

#include <cstddef>

#include "dlcommon.h"

enum {
  DL_PATH_SIZE = 256,       // directory caches and the temporary-directory setting
  DL_HOSTNAME_SIZE = 65,    // the host-name cache
  DL_VORQUAL_PORT = 7555,   // server port when VORQUAL_PORT is not set
  DL_POLL_STRING_SIZE = 80, // dl_poll_string with every event bit set
};

// Installation directories. Each is computed once per process and the same
// process-wide buffer is returned afterwards; callers must not change it.
// Values from the environment (read through dl_getenv) lose trailing '/'
// (a lone "/" stays). A directory longer than 255 characters is refused:
// the result is an empty text, which is not cached, and so are directories
// joined to it. Inside a signal handler an uncached directory gives its
// default below "/vorqual" without caching it.
//   home:   VORQUAL_HOME when not empty, else the folder above the one that
//           holds this library, else "/vorqual"
//   data:   VORQUAL_DATA when not empty, else home
//   log:    VORQUAL_LOGS whenever set (empty gives empty), else data/logs
//   lib:    VORQUAL_LIBS whenever set (empty gives empty), else home/lib
//   config: data/config
//   lang:   config/ plus VORQUAL_LANG whenever set, else "english", in
//           lower case
extern "C" char* dl_home_path(void);
extern "C" char* dl_data_path(void);
extern "C" char* dl_log_path(void);
extern "C" char* dl_lib_path(void);
extern "C" char* dl_config_path(void);
extern "C" char* dl_config_lang_path(void);
// LD_LIBRARY_PATH cut to 255 characters, or an empty text; read at every
// call into one process-wide buffer (not reentrant).
extern "C" char* dl_libpath(void);

// The temporary directory: the dl_set_tmpdir setting when not empty, else
// TMPDIR whenever set, else "/tmp"; at most size - 1 characters, always
// terminated. Returns buf.
extern "C" char* dl_tmpdir(char* buf, size_t size);
// Sets the directory; null or an empty text restores the default order. A
// directory longer than 255 characters is refused and the setting kept.
extern "C" void dl_set_tmpdir(const char* tmpdir);
// Creates a new file of a unique name in the temporary directory
// (exclusively, never through a symbolic link, mode 0600 less the umask),
// then closes and removes it. 0, or the system error number.
extern "C" int dl_check_tmpdir(void);
// VORQUAL_PORT as a number (empty or not numeric: 0), else DL_VORQUAL_PORT.
extern "C" int dl_vorqual_port(void);
// The default environment file: VORQUAL_ENV when not empty, else
// config/Vorqual.xml, as its real absolute path. 0, or DL_ENV_FILE_NAME with
// the location naming routine (the caller's routine name).
extern "C" int dl_vorqual_filename(char* filename, size_t size, const char* routine,
                                   dl_status_t* status);
// This host's node name (at most 64 characters), looked up once per process
// from the system information; empty when the lookup failed.
extern "C" char* dl_hostname(void);
// Runs the editor (passed_editor when not empty, else EDITOR when not empty,
// else vi; at most 255 characters, may carry its own options) on filename,
// which reaches it as one argument, through the shell, and waits. The
// shell's result, or -1 when filename is missing or the command would pass
// 511 characters.
extern "C" int dl_edit_file(const char* passed_editor, const char* filename);

// Process and machine.
extern "C" int dl_getpid(void);
extern "C" int dl_getppid(void);
extern "C" int dl_gettid(void);
// Byte order: 1 big-endian, 2 little-endian.
extern "C" int dl_byte_order(void);
// Operating-system codes 1 to 11 ("MPE/XL" ... "Linux"): byte order (-1
// outside) and name ("UNKNOWN" outside; not to be changed).
extern "C" int dl_os_endian(int os);
extern "C" char* dl_os_token(int os);
// The C library's generator; a seed of 0 seeds with the time in seconds.
extern "C" void dl_srand(unsigned int seed);
extern "C" int dl_rand(void);
// Two draws: the second shifted left by 16 bits, or-ed with the low 16 bits
// of the first.
extern "C" int dl_rand32(void);

// Terminal of standard input and output. dl_kbhit switches standard input
// out of line mode (and unbuffers it) at its first call, for the rest of the
// process. dl_printop writes to /dev/tty through one process-wide buffer:
// not to be called from two threads at once. dl_cursor_home and
// dl_clear_screen write nothing and return 0 when standard output is not a
// terminal, else 0 or -1 when writing failed; dl_printop returns a negative
// value when formatting, opening or writing fails, else close's result.
extern "C" void dl_echo(int echo);
extern "C" bool dl_kbhit(void);
extern "C" bool dl_key_pressed(void);
extern "C" int dl_cursor_home(void);
extern "C" int dl_clear_screen(void);
extern "C" int dl_printop(const char* msg, ...) __attribute__((format(printf, 1, 2)));

// Names of codes; "UNKNOWN" for a code not listed.
extern "C" const char* dl_state_token(int state);
extern "C" const char* dl_process_state_token(int state);
extern "C" const char* dl_type_token(int type);
// The names of the poll event bits set in events, joined by ','; an empty
// text for none. Null (buf emptied, errno ENOBUFS) when the names do not fit
// size bytes; DL_POLL_STRING_SIZE always holds them.
extern "C" char* dl_poll_string(short events, char* buf, size_t size);

// Resource limits are neither determined nor changed on this platform: all
// give 0 (DL_FILELIMIT_DEBUG and DL_MEMLIMIT_DEBUG starting with '1' trace
// that).
extern "C" int dl_getfilelimit(int* soft_limit, int* hard_limit);
extern "C" int dl_setfilelimit(int new_limit);
extern "C" int dl_getmemlimit(long* soft_limit, long* hard_limit);
extern "C" long dl_setmemlimit(long new_limit);

// "major.minor.patch[.build][ comments]" from version_no = major * 10000 +
// minor * 100 + patch; version needs 48 bytes plus the comments' length.
extern "C" char* dl_format_version(int version_no, int build_no, const char* comments,
                                   char* version);
// The first digit of version, or its terminator when it has none.
extern "C" const char* dl_version_number(const char* version);

// Forecast types and array types of dl_forecast.
enum {
  DL_FORECAST_LINEAR = 1,       // y = m x + b
  DL_FORECAST_EXPONENTIAL = 2,  // ln y = m x + b
  DL_FORECAST_LOGARITHMIC = 3,  // exp y = m x + b
  DL_FORECAST_INT32 = 300,      // both arrays hold 32-bit integers
  DL_FORECAST_DOUBLE = 605,     // both arrays hold doubles
};
// The value at x of the curve of type fitted by least squares through the
// size points (x_array[i], y_array[i]); *corr (when given) receives the
// coefficient of determination, -1 when it is undefined. With either array
// null the last fit of the process is used (0 and 0 before any). 0 when no
// fit is possible (all x equal, fewer than two points, unknown type or
// array type, no work memory). Not reentrant with respect to the kept fit.
extern "C" double dl_forecast(double x, const void* y_array, const void* x_array, int size,
                              int type, int datatype, double* corr);

// The system's one checksum: its values are stored in files and compared
// across processes, so they never change. A null pointer or an empty input
// gives 0.
extern "C" unsigned int dl_checksum(const char* string);
extern "C" unsigned int dl_bin_checksum(const void* buf, size_t length);
// Continues *c over length more bytes: pieces checksum like their
// concatenation.
extern "C" void dl_add_bin_checksum(unsigned int* c, const void* buf, size_t length);
// Checksum modulo capacity; the full checksum goes to *cksum when given.
// dl_ihash upper-cases each character first (locale-bound). A capacity of 0
// gives hash 0.
extern "C" unsigned int dl_hash(const char* string, unsigned int capacity, unsigned int* cksum);
extern "C" unsigned int dl_ihash(const char* string, unsigned int capacity, unsigned int* cksum);
extern "C" unsigned int dl_bin_hash(const void* buf, size_t length, unsigned int capacity,
                                    unsigned int* cksum);

// Base64 (RFC 4648 alphabet, '=' padding, no line breaks). A size of 0 means
// strlen(source). Writes no terminating zero; *target_size counts what was
// written. They fill the status only on failure (they do not clear it) and
// return its message number: 10090 with info the full length when target is
// too small (what fitted stays), 10021 when no working block could be had.
// Decoding skips characters outside the alphabet; an unpadded last group of
// two or three characters gives one or two bytes; a lone last character or a
// misplaced '=' is refused with DL_BASE64_INVALID.
extern "C" int dl_base64_encode(const char* source, int size, dl_status_t* status,
                                int target_maxsize, char* target, int* target_size);
extern "C" int dl_base64_decode(const char* source, int size, dl_status_t* status,
                                int target_maxsize, char* target, int* target_size);

// Exchanges two areas of length bytes (eight at a time when a and length
// are multiples of 8).
extern "C" void dl_swap(void* a, void* b, size_t length);
// Rotate each of the lgth bytes of buffer left (right) by lgth modulo 8
// bits; lgth <= 0 does nothing.
extern "C" void dl_cslb(void* buffer, int lgth);
extern "C" void dl_csrb(void* buffer, int lgth);

#endif
