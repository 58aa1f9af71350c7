// Installation paths and settings, checksums, hashes, Base64, SQL identifier
// and setting texts, statement messages, environment file names, process,
// terminal and system helpers of the utilities. Any thread may call them
// unless a routine says otherwise; the directory routines, dl_hostname and
// dl_tmpdir also answer inside signal handlers (cached or default values).
#ifndef VORQUAL_DLUTIL_H
#define VORQUAL_DLUTIL_H

#include <cstddef>

#include "dlcommon.h"
#include "dlprscrt.h"
#include "vorqual/ktstmt.h"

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

// SQL identifiers in generated SQL text. An identifier needs quotes unless
// it is empty or starts with a letter (locale-bound) or '$' and goes on with
// letters, digits and '_'. The writers put the identifier in double quotes
// when it needs them, doubling every embedded '"', and return the characters
// written; string must hold 2 * strlen + 3 bytes per identifier (plus the
// separators "." and "()").
extern "C" bool dl_identifier_needs_quotes(const char* identifier);
extern "C" int dl_fmt_identifier(char* string, const char* identifier);
// [db.]tbl, [tbl.]col and [(owner)][tbl.]idx; empty parts are left out.
extern "C" int dl_fmt_tbl_spec(char* string, const char* db, const char* tbl);
extern "C" int dl_fmt_col_spec(char* string, const char* tbl, const char* col);
extern "C" int dl_fmt_idx_spec(char* string, const char* owner, const char* tbl, const char* idx);

// SQL dialect bits of SQL_SYNTAX.
enum {
  DL_SQL_SYNTAX_VORQUAL = 0x01,  // always set
  DL_SQL_SYNTAX_PLUS = 0x02,     // formats as VORQUAL_PLUS; never parsed
  DL_SQL_SYNTAX_ORACLE = 0x04,
  DL_SQL_SYNTAX_SQLSERVER = 0x08,
  DL_SQL_SYNTAX_ODBC = 0x10,
  DL_SQL_SYNTAX_ALL = 0x1D,      // what VORQUAL_PLUS parses to
};
// Qualify modes of QUALIFY_MODE: DL_QUALIFY_PARSER ... of dlprscrt.h.

// Per-connection SQL settings between words and stored values. All return 0
// or the message number and leave the output unchanged on failure.
// dl_sql_syntax_value and dl_sql_syntax_string set status->error to 0 on
// entry; the escape and qualify-mode parsers only fill the status on failure
// (pass a cleared one). Texts of more than 256 characters are refused.
//   syntax words: VORQUAL, VORQUAL_PLUS, SQLSERVER (SQL), ORACLE (ORA), ODBC;
//     empty gives 0x01; bad words DL_OPT_BAD_SYNTAX (msgs[0] SQL_SYNTAX)
//   syntax string: DL_SQL_SYNTAX_NO_ROOM (info the size needed) when the words
//     and terminator do not fit string_lgth; nothing is written then
//   escape: DISABLED (any case) or empty gives 0, one character its code as a
//     signed byte
//   qualify mode: null, empty, DEFAULT, PARSER 1; QVLFIND 2; VK_FIND 3
extern "C" int dl_sql_syntax_value(int* opt_settings, const char* opt_string,
                                   dl_status_t* status);
extern "C" int dl_sql_syntax_string(int opt_settings, char* opt_string, size_t string_lgth,
                                    dl_status_t* status);
extern "C" int dl_sql_escape_value(int* opt_settings, const char* opt_string,
                                   dl_status_t* status);
extern "C" int dl_qualify_mode_value(int* opt_settings, const char* opt_string,
                                     dl_status_t* status);
// The word of a qualify mode; "UNKNOWN" for any other value.
extern "C" const char* dl_qualify_mode_string(int opt_settings);
// Makes num names unique, each in a buffer of size bytes: a name that
// occurs again later is numbered together with every later name that begins
// with it (A, A, AB become A1, A2, A3), zero-padded to the digits of the
// largest number, skipping numbers that would repeat another name, and cut
// so that name and number fit. Names too long for any number stay as given.
extern "C" void dl_fix_dup_columns(char** names, int num, size_t size);
// Upper-cases a name in place (locale-bound), turns '"' and '\'' into '_'
// and cuts it at 64 characters.
extern "C" void dl_fix_identifier(char* name);

// Optimisation switches: a yes bit and a no bit each. These values are
// stored in catalogues: never change them.
enum : unsigned long {
  DL_OPTIM_VERIFY = 0x1, DL_OPTIM_NO_VERIFY = 0x2,
  DL_OPTIM_HDC = 0x4, DL_OPTIM_NO_HDC = 0x8,
  DL_OPTIM_MDKQUAL = 0x10, DL_OPTIM_NO_MDKQUAL = 0x20,
  DL_OPTIM_ASKQUAL = 0x40, DL_OPTIM_NO_ASKQUAL = 0x80,
  DL_OPTIM_ORDERBY = 0x100, DL_OPTIM_NO_ORDERBY = 0x200,
  DL_OPTIM_AGGREGATION = 0x400, DL_OPTIM_NO_AGGREGATION = 0x800,
  DL_OPTIM_ASKLINK = 0x1000, DL_OPTIM_NO_ASKLINK = 0x2000,
  DL_OPTIM_IDXRETRIEVAL = 0x4000, DL_OPTIM_NO_IDXRETRIEVAL = 0x8000,
  DL_OPTIM_STARSCHEMA = 0x10000, DL_OPTIM_NO_STARSCHEMA = 0x20000,
  DL_OPTIM_PRIKEY = 0x40000, DL_OPTIM_NO_PRIKEY = 0x80000,
  DL_OPTIM_DISTINCT_KEY = 0x100000, DL_OPTIM_NO_DISTINCT_KEY = 0x200000,
  DL_OPTIM_MDKLINK = 0x400000, DL_OPTIM_NO_MDKLINK = 0x800000,
  DL_OPTIM_CACHEQUAL = 0x1000000, DL_OPTIM_NO_CACHEQUAL = 0x2000000,
  DL_OPTIM_ROLLUP = 0x4000000, DL_OPTIM_NO_ROLLUP = 0x8000000,
  DL_OPTIM_UNRESTRICTEDQUAL = 0x10000000, DL_OPTIM_NO_UNRESTRICTEDQUAL = 0x20000000,
  DL_OPTIM_CACHEHDC = 0x40000000, DL_OPTIM_NO_CACHEHDC = 0x80000000,
  DL_OPTIM_SORTMERGE = 0x100000000, DL_OPTIM_NO_SORTMERGE = 0x200000000,
  DL_OPTIM_ALL_MASK = 0x155555554,      // every yes bit but $VERIFY
  DL_OPTIM_NONE_MASK = 0x2AAAAAAA8,     // every no bit but $NO_VERIFY
  DL_OPTIM_DEFAULT_MASK = 0x165655554,  // ALL less DISTINCT_KEY, UNRESTRICTEDQUAL
  DL_OPTIM_NO_QVL_MASK = 0x22A2AAA0,    // no index use at all
};
// Required-optimisation bits.
enum {
  DL_REQ_NO_XREF_FILES = 0x10,
  DL_REQ_NO_UNOPTIMIZED_CRITERIA = 0x20,
  DL_REQ_NO_CARTESIAN_PRODUCTS = 0x40,
  DL_REQ_NO_UNOPTIMIZED_AGGREGATIONS = 0x80,
  DL_REQ_NO_UNOPTIMIZED_SORTS = 0x100,
  DL_REQ_NO_SEQUENTIAL_SCANS = 0x200,
  DL_REQ_NO_SEQUENTIAL_TABLE_JOINS = 0x400,
  DL_REQ_NO_GRID_AGGREGATIONS = 0x800,
  DL_REQ_NO_EXTENDED_WILDCARDS = 0x1000,
  DL_REQ_NO_EMBEDDED_WILDCARDS = 0x2000,
};
// OPTIMIZATION and REQUIRED_OPTIMIZATION words to masks and back. The value
// routines always store a mask (0 after a failure) and fill the status only
// on failure: DL_OPT_BAD_SYNTAX for words the option engine refuses (msgs[1]
// the word), DL_OPT_GROUP_CONFLICT for a preset with a contradicting word.
// The string routines set status->error to 0, write the words separated by
// ", " and fail with DL_OPTIM_NO_ROOM (info the size needed up to the
// word that did not fit; the words before it stay).
extern "C" int dl_optimization_value(unsigned long* opt_settings, const char* opt_string,
                                     dl_status_t* status);
extern "C" int dl_optimization_string(unsigned long opt_settings, char* opt_string,
                                      size_t string_lgth, dl_status_t* status);
extern "C" int dl_required_opt_value(int* opt_settings, const char* opt_string,
                                     dl_status_t* status);
extern "C" int dl_required_opt_string(int opt_settings, char* opt_string, size_t string_lgth,
                                      dl_status_t* status);
// Merges the switches set in req_opt into *req_set: a yes bit replaces the
// no bit and the other way round; switches req_opt leaves open stay.
extern "C" void dl_apply_optimization(unsigned long req_opt, unsigned long* req_set);

// Statement kinds 1 to 66 of the statement record.
enum { DL_KTSTMT_MIN = 1, DL_KTSTMT_MAX = 66, DL_KTSTMT_MESSAGE_MIN = 512 };
// The kind's token ("" outside 1 to 66), the access-layer routine number it
// is counted under (24 outside 2 to 66), and whether the kind or routine
// carries an instance number.
extern "C" const char* dl_ktstmt_token(int statementid);
extern "C" int dl_ktstmt_to_function(int statementid);
extern "C" bool dl_ktstmt_uses_instance(int statementid);
extern "C" bool dl_ktfunction_uses_instance(int function);
// Composes the one-line result message of a statement record into message
// (length bytes, at least DL_KTSTMT_MESSAGE_MIN: else DL_BUFFER_TOO_SMALL,
// info the length, bufflen 512). Options: CURSOR/NOCURSOR, PARENT/NOPARENT,
// PREINTERSECT/NOPREINTERSECT, $TQ. Texts longer than the buffer (command
// output, helper messages, long name lists) are cut at length - 1
// characters. Offsets and counts of the record are checked against its
// total_size (DL_KTSTMT_BAD_RECORD). The status is filled only on failure;
// its warn field is read (a qualify's orphans), so pass the statement's own.
extern "C" int dl_ktstmt_message(const ktstmt_t* stmt, const char* option_list, size_t length,
                                 char* message, dl_status_t* status);

// Environment source kinds.
enum {
  DL_ENV_TYPE_ENV = 2,  // compiled environment file
  DL_ENV_TYPE_FFL = 3,  // a table file connected directly
  DL_ENV_TYPE_SYS = 5,  // the system catalogue ($SYSCAT)
  DL_ENV_TYPE_XML = 6,  // XML environment
  DL_ENV_TYPE_DSN = 7,  // ODBC data source
  DL_ENV_TYPE_DDL = 8,  // DDL script
};
// Decides the kind of environment source that filename (one name or a
// comma-separated file set, wildcards allowed) denotes; a name without
// extension is completed by trying .dsn (with check_dsn), .xml, .env. *env_type
// receives the kind; extension (256 bytes, may be null) the first extension;
// *env_filename (may be null) a block of the data memory handle with the
// resolved names separated by commas, freed by the caller. 0, or
// DL_ENV_NOT_FOUND (msgs[0] the name), DL_ENV_TYPE_MISMATCH, DL_NAME_TOO_LONG,
// DL_NO_MEMORY.
extern "C" int dl_check_env_filename(const char* filename, const char* option_list,
                                     bool check_dsn, int* env_type, char* extension,
                                     char** env_filename, dl_status_t* status);
// Whether the file's content begins as an XML document; false when it
// cannot be opened or is not a regular file.
extern "C" bool dl_xml_file_is_xml(const char* name);

#endif
