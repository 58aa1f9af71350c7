// The file layer: start-up and handle table, trace switches, file names and
// paths, file and volume information, permissions, file sets and listings.
// Any thread may call these. Start-up and the handle table are guarded by
// Dl_file_mtx; name, path, information and listing routines work on caller
// buffers; trace switches and module flags are atomics read without a lock.
#ifndef VORQUAL_DLFILE_H
#define VORQUAL_DLFILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "dlcommon.h"
#include "dltime.h"

// ---------------------------------------------------------------- records

// A file's identity: device and inode, whatever path reaches it.
struct dl_file_id {
  uint64_t st_dev;
  uint64_t st_ino;
};
typedef dl_file_id dl_file_id_t;
static_assert(sizeof(dl_file_id) == 16, "dl_file_id is two 64-bit words");

struct dl_file_timestamps {
  dl_timestamp_t created;   // status-change time
  dl_timestamp_t modified;
  dl_timestamp_t accessed;
};
typedef dl_file_timestamps dl_file_timestamps_t;

// File type codes of dl_finfo.
enum { DL_FILE_TYPE_FILE = 0, DL_FILE_TYPE_DIR = 1, DL_FILE_TYPE_DEV = 2, DL_FILE_TYPE_SYMLINK = 3 };

// Path type codes.
enum {
  DL_PATH_RELATIVE = 1,
  DL_PATH_ABSOLUTE = 2,
  DL_PATH_UNC = 3,
  DL_PATH_DEVICE = 4,
};

// Volume type codes.
enum { DL_VOLUME_NONE = 0, DL_VOLUME_REMOTE = 1, DL_VOLUME_REMOVABLE = 2, DL_VOLUME_FIXED = 3 };

struct dl_finfo {
  char original_name[256];
  char translated_name[256];
  char realpath[256];
  char hardpath[256];
  char linkpath[256];
  char owner[65];
  dl_file_id_t file_id;
  int type;
  int path_type;
  bool symlink;
  unsigned int mode;  // mode & 07777
  bool read_access;
  bool write_access;
  dl_timestamp_t created;
  dl_timestamp_t modified;
  dl_timestamp_t accessed;
  int64_t eof;
};
typedef dl_finfo dl_finfo_t;

struct dl_vinfo {
  char volume[256];  // mount directory holding the file, or empty
  int type;          // volume type code
  int64_t size;
  int64_t free;
  int64_t avail;
};
typedef dl_vinfo dl_vinfo_t;

// A path split into its parts; volume is always empty on this platform.
struct dl_filename {
  char volume[256];
  char path[256];             // up to and including the last '/'
  char filename[256];         // after the last '/'
  char filename_wo_ext[256];  // filename up to its last '.'
  char extension[256];        // from the last '.' of filename, dot included
  int path_type;
};
typedef dl_filename dl_filename_t;

// One accepted line of the mount table.
struct dl_file_mount {
  char name[256];
  char dir[256];
  char type[32];
  int dir_length;
  int volume_type;
  std::vector<dl_file_mount*>* subs;  // mounts nested directly under this one
};
typedef dl_file_mount dl_file_mount_t;

struct dl_file_map;

// The record behind an open handle; made by the opening of handles.
struct dl_file {
  int fd;
  char filename[256];
  char original_filename[256];
  int oflag;
  dl_finfo_t finfo;
  unsigned char* block;
  unsigned char* buffer;
  unsigned char* encrypt_buf;
  int encrypt_size;
  char* fprintf_buf;
  size_t fprintf_size;
  char* fprintf2_buf;
  size_t fprintf2_size;
  int* multi_fds;
  dl_file** multi;  // non-null marks a multi-file handle
  std::multiset<dl_file_map*>* maps;
  int64_t offset;
  int64_t file_size;
  int mem_handle;
  int rec_size;
  int block_size;
  int block_malloc_size;
  int read_size;
  int block_offset;
  int key;
  uint16_t num_files;
  uint16_t curr_file;
  uint8_t file_type;
  uint8_t file_access;
  uint8_t file_permissions;
  uint8_t block_io;
  uint8_t debug;
  uint8_t lf;
  uint8_t encipher;
  uint8_t delete_on_open;
  uint8_t delete_on_close;
  uint8_t delete_on_exit;
  uint8_t tty;
  uint8_t empty;
  uint8_t retry_lockable;
  uint8_t access_registered;  // this handle holds an entry of the access list
};
typedef dl_file dl_file_t;

// --------------------------------------------------------- trace switches

// One group of routines; the switches are atomics read without a lock.
struct dl_file_debug {
  std::atomic<int> parms;
  std::atomic<int> clocks;
  std::atomic<int> ctrlblks;
  std::atomic<int> debug;
  std::atomic<int> exceptions;
  std::atomic<int> memory;
  std::atomic<int> summary;
  std::atomic<int> trace;
  double counter;
  char name[32];
};

enum {
  DL_FDBG_GLOBAL = 0, DL_FDBG_OPEN, DL_FDBG_CLOSE, DL_FDBG_FCNTL, DL_FDBG_LOCKF, DL_FDBG_SEEK,
  DL_FDBG_READ, DL_FDBG_FGETS, DL_FDBG_WRITE, DL_FDBG_FPRINTF, DL_FDBG_MMAP, DL_FDBG_FINFO,
  DL_FDBG_SCANDIR, DL_FDBG_REMOVE, DL_FDBG_COPYFILE, DL_FDBG_RENAME, DL_FDBG_MKDIR,
  DL_FDBG_RMDIR, DL_FDBG_CHDIR, DL_FDBG_LINK, DL_FDBG_GETCWD, DL_FDBG_CHMOD, DL_FDBG_BENCHMARK,
  DL_FDBG_BASELINE, DL_FDBG_GROUPS
};

extern dl_file_debug Dl_file_debug[DL_FDBG_GROUPS];
extern std::atomic<int> Dl_file_debug_initialized;

// Longest option string of the trace settings.
#define DL_FILE_DEBUG_OPTIONS_MAX 256

int dl_file_debug_init(dl_status_t* status);
extern "C" int dl_file_debug_config(const char* option_string, dl_status_t* status);
// settings must hold 8 items of at most 1024 characters each.
extern "C" int dl_file_debug_settings(char* settings, dl_status_t* status);

// ------------------------------------------------- start-up and handles

extern std::atomic<int> Dl_file_initialized;
extern long Dl_file_pagesize;
extern bool Dl_file_o_cloexec_supported;
// The mounts in lookup order: every mount before the mounts that contain it.
extern std::vector<const dl_file_mount*>* Dl_file_mounts;

int dl_file_init(int debug, dl_status_t* status);
int dl_file_init();
int dl_file_get_handle(int handle, dl_file_t** f, const char* routine, dl_status_t* status);
// Puts a record into the lowest free slot (growing the table by 64); the
// handle, or -1 with the status filled. Release empties the slot.
int dl_file_assign_handle(dl_file_t* f, dl_status_t* status);
void dl_file_release_handle(int handle);
// Slots allocated in the handle table (0 before start-up).
int dl_file_avail_handles();

// Reads a mount table in the format of /proc/self/mounts into `list`
// (lookup order). The records live until exit.
int dl_file_read_mounts(const char* table, std::vector<const dl_file_mount*>* list, int debug,
                        dl_status_t* status);
// The first mount of `list` whose directory is `path` or a folder above it.
const dl_file_mount* dl_file_find_mount(const std::vector<const dl_file_mount*>& list,
                                        const char* path);
bool dl_file_add_mount(dl_file_mount* root, dl_file_mount* mount);
void dl_file_flatten_mounts(const dl_file_mount* root, std::vector<const dl_file_mount*>* list);

extern "C" {
const char* dl_file_type_name(int type);
const char* dl_file_type_desc(int type);
const char* dl_file_volume_type_name(int type);
char* dl_file_oflag_string(int oflag, char* buf);           // buf: 128 bytes
char* dl_file_fcntl_string(int lock, int type, char* buf);  // buf: 64 bytes
char* dl_file_mmap_string(int prot, int flags, char* buf);  // buf: 64 bytes
int dl_file_tty(const char* filename);
char* dl_file_posix_msg(int failed, char* buf, size_t buflen);
}

// The clean-up at exit registered by start-up.
void dl_file_cleanup(int reason);

// ------------------------------------------------------- names and paths

// Option bit of dl_translate_filename's `remote`: names from installation-
// owned files may use every reference form. Without it the restricted
// expansion applies (no command forms, only the system's own variables).
#define DL_FILE_TRANSLATE_TRUSTED 0x10000

// Shortens a name to fit `size` characters (terminator included) by putting
// "..." in place of its middle; source and destination may be the same
// buffer (then size is at most 256). Result the new length, or -1.
extern "C" int dl_trim_filename(const char* source, int size, char* destination);

extern "C" {
int dl_file_path_type(const char* filename);
const char* dl_file_path_type_name(int type);
void dl_disassemble_filename(const char* buffer, dl_filename_t* filename);
void dl_assemble_filename(const dl_filename_t* filename, char* buffer);
char* dl_quote_filename(char* filename);
char* dl_unquote_filename(char* filename);
// namebuf must hold the directory, prefix, eleven characters and suffix.
char* dl_tempnam(const char* dirloc, const char* pfx, char* namebuf, const char* sfx);
bool dl_would_translate_filename(const char* filename);
}

// Expands a name in braces in place (at most size bytes). The low byte of
// `remote` is the remote mode (0 none, 1 ERROR, 2 PROCESS, 3 IGNORE,
// 4 CONVERT); DL_FILE_TRANSLATE_TRUSTED allows every reference form.
int dl_translate_filename(char* filename, int size, int multifile, int remote, int debug,
                          dl_status_t* status);
char* dl_defaultpath(const char* filename, const char* path, char* workbuf, int size, int debug,
                     dl_status_t* status);
char* dl_replacepath(const char* filename, const char* path, char* workbuf, int size, int debug,
                     dl_status_t* status);
char* dl_normalpath(const char* pathin, char* workbuf, int size, int debug, dl_status_t* status);

// Rewrites a file name in place by option words. DEFAULTPATH, PATH,
// REPLACING and REALPATHAT take one more argument: a const char* path.
// "$TRUSTED" with TRANSLATE allows every reference form; only readers of
// installation-owned files pass it.
extern "C" int dl_file_name(char* name, int size, const char* option_list, int debug,
                            dl_status_t* status, ...);

char* dl_realpathat(const char* cwd, const char* pathin, char* workbuf, int size, int debug,
                    dl_status_t* status);
extern "C" char* dl_realpath(const char* pathin, char* workbuf, int size, int debug,
                             dl_status_t* status);
// The absolute path with symbolic links resolved, into workbuf.
extern "C" char* dl_hardpath(const char* pathin, char* workbuf, int size, int debug,
                             dl_status_t* status);
extern "C" int dl_readlink(const char* filename, char* buffer, size_t size, int debug,
                           dl_status_t* status);
extern "C" char* dl_getcwd(char* buf, int size, int debug, dl_status_t* status);
extern "C" int dl_chdir(const char* dir, int debug, dl_status_t* status);

// ------------------------------------------------------- file information

// The status step: every output pointer may be null. fd < 0 for none.
// access: 0400 readable, 0200 writable.
int dl_file_unix_stat(int fd, const char* name, struct stat* sbuf, bool link,
                      dl_file_timestamps_t* times, dl_file_id_t* fid, unsigned short* access,
                      char* linkpath, size_t linkpath_size, char* owner, size_t owner_size,
                      const char* routine, int debug, dl_status_t* status);
int dl_ifinfo(dl_file_t* f, const char* name, bool link, dl_finfo_t* finfo, const char* routine,
              int debug, dl_status_t* status);
extern "C" {
int dl_finfo(const char* name, dl_finfo_t* finfo, int debug, dl_status_t* status);
int dl_lfinfo(const char* name, dl_finfo_t* finfo, int debug, dl_status_t* status);
int dl_ffinfo(int handle, dl_finfo_t* finfo, int debug, dl_status_t* status);
int dl_stat(const char* path, struct stat* sbuf);
int dl_lstat(const char* path, struct stat* sbuf);
int dl_fstat(int fd, struct stat* sbuf);
int dl_same_file(const char* name1, const char* name2);
int dl_lsame_file(const char* name1, const char* name2);
int dl_access(const char* name, int debug, dl_status_t* status);
int dl_utimes(const char* name, const dl_timestamp_t* times, int debug, dl_status_t* status);
int dl_vinfo(const char* name, const char* option_list, dl_vinfo_t* vinfo, int debug,
             dl_status_t* status);

// File ids.
int dl_get_file_id(const char* filename, bool link, dl_file_id_t* fid, int debug,
                   dl_status_t* status);
int dl_same_file_id(const dl_file_id_t* fid1, const dl_file_id_t* fid2);
char* dl_fmt_file_id(const dl_file_id_t* fid, char* buffer);  // buffer: 40 bytes
}

// ------------------------------------------------- permissions and modes

enum { DL_PERMISSIONS_UNDEFINED = 0, DL_PERMISSIONS_PUBLIC = 1, DL_PERMISSIONS_PRIVATE = 2 };

extern "C" {
const char* dl_file_permissions_name(int permissions);
char* dl_file_mode_string(unsigned int mode, char* buffer);  // buffer: 10 bytes
unsigned int dl_file_mode_value(const char* text);
int dl_file_set_permissions(const char* name, int permissions, dl_status_t* status);
int dl_chmod(const char* name, const char* option_list, int debug, dl_status_t* status);
int dl_fchmod(int handle, const char* option_list, int debug, dl_status_t* status);
}

// --------------------------------------------- file sets and listings

extern "C" {
int dl_parse_fileset(const char* filename, int expand_wildcards, int allow_empty_wildcards,
                     char*** filenames, int* num_files, int* wildcards, int debug,
                     dl_status_t* status);
// The status's count receives the number of names.
int dl_scandir(const char* filematch, const char* option_list, char*** namelist, int debug,
               dl_status_t* status);
void dl_scandir_free(char** namelist);
int dl_scandir_cmp(const void* a, const void* b);
}

// ------------------------------------------- helpers of the file layer

struct dl_options;

// The detail switch of a group, or the call's debug argument.
inline bool dl_file_dbg(int group, int debug) {
  return debug || Dl_file_debug[group].debug.load(std::memory_order_relaxed);
}
inline bool dl_file_parms(int group) {
  return Dl_file_debug[group].parms.load(std::memory_order_relaxed) != 0;
}
// Whether the exit line of a call is written.
inline bool dl_file_exit_traced(int group, bool failed) {
  return dl_file_parms(group) ||
         (failed && Dl_file_debug[group].exceptions.load(std::memory_order_relaxed));
}

// System-error fill naming a file (no name on an interruption fill).
int dl_file_syserr(dl_status_t* st, int err, const char* name, const char* file,
                   const char* routine, int line);
// ENAMETOOLONG fill: data[0] the length, data[1] the limit.
int dl_file_too_long(dl_status_t* st, const char* name, size_t len, int limit, const char* file,
                     const char* routine, int line);
#define DL_FILE_SYSERR(st, err, name) \
  dl_file_syserr((st), (err), (name), __FILE__, __func__, __LINE__)
#define DL_FILE_TOO_LONG(st, name, len, limit) \
  dl_file_too_long((st), (name), (len), (limit), __FILE__, __func__, __LINE__)

// Validates an option list (null or empty: no option) against a copy of
// `rows` made by the caller; `copy` (257 bytes) keeps the values. A list
// over 256 characters fails with 10037 naming `argname`; an engine failure
// is copied with the caller's location. The number of words, or -1.
int dl_file_options(const char* list, char* copy, dl_options* rows, int nrows,
                    const char* argname, const char* file, const char* routine, int line,
                    dl_status_t* status);
#define DL_FILE_OPTIONS(list, copy, rows, n, argname, st) \
  dl_file_options((list), (copy), (rows), (n), (argname), __FILE__, __func__, __LINE__, (st))

// ------------------------------------------ open-file registry and maps
// While the global TRACE switch is on, everything opened through the
// tracked wrappers, handles and registered streams is listed with its
// opener's source location; Dl_ifile_mtx guards the registry, the set of
// tracked descriptors and the stream sets. Maps share one region of one
// file per protection within the process (Dl_file_map_mtx).

#include <fstream>

namespace dl {
class ifstream;
class ofstream;
}  // namespace dl

// Entry kinds of the registry.
enum {
  DL_IFILE_OPEN = 1,
  DL_IFILE_FOPEN = 2,
  DL_IFILE_POPEN = 3,
  DL_IFILE_SOCKET = 4,
  DL_IFILE_DL_OPEN = 5,
  DL_IFILE_DL_PIPE_OPEN = 6,
  DL_IFILE_DL_FTRACE_OPEN = 7,
  DL_IFILE_DL_SOCKET = 8,
  DL_IFILE_IFSTREAM = 9,
  DL_IFILE_OFSTREAM = 10,
};

// One registry entry; type 0 marks a free slot.
struct dl_ifile {
  int type;
  int fd;
  const FILE* fp;
  const dl::ifstream* ifstream;
  const dl::ofstream* ofstream;
  char file[16];  // last component of the opener's source file
  int line;
  char filename[256];
  unsigned char ovhd;  // 'O' overhead, 'D' data
  unsigned char present_at_baseline;
};
typedef dl_ifile dl_ifile_t;

// Filters of the open-file report.
struct dl_file_filters {
  char type;        // 0 any, 'D' data, 'O' overhead
  char new_handle;  // 0 any, 1 opened since the baseline, -1 present at it
};
typedef dl_file_filters dl_file_filters_t;

// One mapped region, shared by every use of the same region and protection.
struct dl_file_map {
  void* address;
  dl_file_id_t id;
  int64_t offset;
  int64_t size;
  int prot;  // 1 read, 2 write, 3 both
  int used;  // 0: free for reuse
};
typedef dl_file_map dl_file_map_t;

extern "C" {
// Registry. `id` points to the descriptor or handle (kinds 1, 4 to 8) or is
// the stream or stream object (kinds 2, 3, 9, 10). `filename` of del_entry
// (256 bytes, may be null) receives the removed entry's name.
void dl_ifile_add_entry(int type, const char* filename, const void* id, int overhead,
                        const char* file, int line);
int dl_ifile_upd_entry(int type, int fd, const FILE* fp);
int dl_ifile_del_entry(int type, const void* id, char* filename);

// Tracked wrappers: the system call's result and errno.
int dl_iposix_open(const char* filename, int oflag, mode_t mode, int overhead, const char* file,
                   int line);
int dl_iposix_dup(int fd, int overhead, const char* file, int line);
int dl_iposix_dup2(int fd, int fd2, int overhead, const char* file, int line);
int dl_iposix_socket(int domain, int type, int protocol, int overhead, const char* file,
                     int line);
int dl_iposix_close(int fd, const char* file, int line);
FILE* dl_iposix_fopen(const char* filename, const char* mode, int overhead, const char* file,
                      int line);
FILE* dl_iposix_freopen(const char* filename, const char* mode, FILE* stream, int overhead,
                        const char* file, int line);
FILE* dl_iposix_fdopen(int fd, const char* mode, int overhead, const char* file, int line);
FILE* dl_iposix_popen(const char* command, const char* mode, int overhead, const char* file,
                      int line);
int dl_iposix_fclose(FILE* stream, const char* file, int line);
int dl_iposix_pclose(FILE* stream, const char* file, int line);

// POSIX helpers: close-on-exec opening ("e" in a stream mode), reads and
// writes that repeat after EINTR while no interrupt is pending, whole-file
// advisory locks (flock(2): LOCK_SH, LOCK_EX, LOCK_UN, with LOCK_NB), and
// the name of a descriptor (/proc/self/fd).
int dl_posix_open(const char* filename, int flags, mode_t mode);
FILE* dl_posix_fopen(const char* filename, const char* mode);
ssize_t dl_posix_read(int fd, void* buf, size_t size);
ssize_t dl_posix_write(int fd, const void* buf, size_t size);
int dl_posix_flock(int fd, int operation);
int dl_posix_fdname(int fd, char* buf, size_t size);

// Open-file report and baseline.
int dl_file_init_filters(const char* filter_string, dl_file_filters_t* filters,
                         dl_status_t* status);
int dl_file_baseline(const char* filter_string, dl_status_t* status);
int dl_file_dump(const char* object_list, const char* filter_string, const char* option_list);

// Memory maps. The address of byte `offset`, valid for `size` bytes, or
// null with the status filled.
void* dl_immap(int handle, int64_t offset, int64_t size, int debug, dl_status_t* status,
               const char* file, int line);
int dl_imunmap(int handle, void* address, int debug, dl_status_t* status, const char* file,
               int line);
}

// Helpers of the exit clean-up: the first entry named `filename` (copied
// into *entry; 0 found, -1 none); closing every registered stream (input
// streams first; the number closed); dropping the registry (safe exit only).
int dl_ifile_find_name(const char* filename, dl_ifile_t* entry);
int dl_file_close_streams();
void dl_ifile_free();

// Registered standard-library file streams: kept in a set while open and,
// while the registry is active, listed in it.
namespace dl {

class ifstream : public std::ifstream {
 public:
  ifstream() { filename[0] = '\0'; }
  void iopen(const char* name, std::ios_base::openmode mode, const char* file, int line);
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::in);
  void close();
  void safe_close();
  const char* get_filename() const { return filename; }

  char filename[256];
};

class ofstream : public std::ofstream {
 public:
  ofstream() { filename[0] = '\0'; }
  void iopen(const char* name, std::ios_base::openmode mode, const char* file, int line);
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::out);
  void close();
  void safe_close();
  const char* get_filename() const { return filename; }

  char filename[256];
};

}  // namespace dl

// (end of open-file registry and maps)

// ------------------------- handles: opening, access, position, block I/O
// A handle is used by one thread at a time; opening and closing take
// Dl_file_mtx for the handle table and Dl_file_access_mtx for the list of
// EXCLUSIVE and SHARED accesses, never across a system call.

// One file that has EXCLUSIVE or SHARED handles in this process.
struct dl_file_access {
  dl_file_id_t id;
  int shared;      // SHARED handles on the file
  bool exclusive;  // an EXCLUSIVE handle holds it
  bool used;       // a free entry may be taken for another file
};
typedef dl_file_access dl_file_access_t;

extern "C" {
// The new handle (1 or more), or -1 with the status filled. `file` and
// `line` name the caller for the registry of open files.
int dl_iopen(const char* filename, int oflag, const char* option_list, int debug,
             dl_status_t* status, const char* file, int line);
// 0, or the message number; a failed close leaves the handle open.
int dl_iclose(int handle, int debug, dl_status_t* status, const char* file, int line);

// The new position, or -1. whence: SEEK_SET, SEEK_CUR or SEEK_END.
int64_t dl_seek(int handle, int64_t offset, int whence, int debug, dl_status_t* status);
// The size of the file (not the position), or -1.
int64_t dl_ftell(int handle, int debug, dl_status_t* status);
int dl_ftruncate(int handle, int64_t size, int debug, dl_status_t* status);

// Bytes read (0 at the end), or -1.
int dl_read(int handle, void* buffer, int size, int debug, dl_status_t* status);
// Bytes written (size, plus 1 for the line feed of LF), or -1.
int dl_write(int handle, const void* buffer, int size, int debug, dl_status_t* status);
// Options BLOCK_IO, REC_IO, BLOCKSIZE=n, DEBUG[=ON|OFF]. 0 or the message.
int dl_fcntl(int handle, const char* option_list, int debug, dl_status_t* status);
// 1 for a standard stream, 0 for anything else, -1 for a bad handle.
int dl_isatty(int handle, int debug, dl_status_t* status);
}

#define dl_open(filename, oflag, option_list, debug, status) \
  dl_iopen((filename), (oflag), (option_list), (debug), (status), __FILE__, __LINE__)
#define dl_close(handle, debug, status) dl_iclose((handle), (debug), (status), __FILE__, __LINE__)

// Makes f's cipher buffer hold at least `size` bytes. 0 or the message.
int dl_file_encrypt_buf(dl_file_t* f, int size, dl_status_t* status);
// The access entries of EXCLUSIVE and SHARED handles (inside open/close).
int dl_file_open_access(dl_file_t* f, dl_status_t* status);
int dl_file_close_access(dl_file_t* f, dl_status_t* status);
// The key number ENCIPHER uses: VORQUAL_ENCRYPTION_KEY, else a fixed one.
int dl_file_default_key();
// The name of a seek origin for trace lines ("UNKNOWN" for any other).
const char* dl_file_whence_name(int whence);
// (end of handles)

// ----------------------------------- byte-range locks and line I/O, bench
// Locks are open-file-description locks: they belong to the handle's open
// file, so two handles of one process exclude each other as two processes
// do. No mutex is taken; one thread at a time per handle.

#include <cstdarg>

// dl_lockf functions.
enum { DL_WAIT_LOCK = 1, DL_NOWAIT_LOCK = 2, DL_UNLOCK = 3 };
// dl_lockf lock types; DOWNGRADE and UPGRADE replace a held range in place.
enum { DL_SHARED_LOCK = 1, DL_EXCLUSIVE_LOCK = 2, DL_DOWNGRADE_LOCK = 3, DL_UPGRADE_LOCK = 4 };

// Locks `size` bytes from `offset` (counted from `whence`); size 0 reaches
// past any later end of the file, a negative size takes the bytes before
// the start point. Multi-file handles spread the range over their members.
extern "C" int dl_lockf(int handle, int function, int type, int whence, int64_t offset,
                        int64_t size, int debug, dl_status_t* status);

// One line without its line end, at most size - 1 bytes; null at the end of
// the file (status clear) or on failure.
extern "C" char* dl_fgets(int handle, char* buffer, int size, int debug, dl_status_t* status);
// Formats and writes under an exclusive lock from the write position to
// the end of the file and beyond; what dl_write returned, 0 for no text,
// -1 on failure.
extern "C" int dl_fprintf(int handle, int debug, dl_status_t* status, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
extern "C" int dl_vfprintf(int handle, int debug, dl_status_t* status, const char* format,
                           va_list args);

// Benchmark patterns of dl_file_bench.
enum {
  DL_FILE_BENCH_SEQ_READ = 1,        // system calls
  DL_FILE_BENCH_SEQ_WRITE = 2,
  DL_FILE_BENCH_RANDOM_READ = 3,
  DL_FILE_BENCH_RANDOM_WRITE = 4,
  DL_FILE_BENCH_DL_SEQ_READ = 5,     // file-layer handles
  DL_FILE_BENCH_DL_RANDOM_READ = 6,
  DL_FILE_BENCH_DL_SEQ_WRITE = 7,
  DL_FILE_BENCH_DL_RANDOM_WRITE = 8,
};

// Request and result of one benchmark run.
struct dl_file_bench {
  int type;            // in: pattern 1 to 8
  char filename[256];  // in
  int count;           // out: steps completed
  int size;            // in/out: block size; 0 means 2,048
  int max_count;       // not used
  int64_t bytes;       // out: bytes moved
  int64_t max_bytes;   // in: limit of the writes and the random patterns
  double cpu;          // out: processor seconds (not tracked: 0)
  double elapsed;      // out: seconds
  double rate;         // out: MiB per second
};
typedef dl_file_bench dl_file_bench_t;

extern "C" int dl_file_bench(dl_file_bench_t* bench, int debug, dl_status_t* status);
// (end of byte-range locks and line I/O)

// ----------------------------- removal, clean-up, directories, links, copies
// Removing, making, linking, copying and renaming names; any thread. The
// delete-on-exit list is guarded by Dl_file_rm_mtx, never across a system
// call; the clean-up at exit takes no lock.

// One entry of the delete-on-exit list; cksum 0 marks a free slot.
struct dl_rm_file {
  char filename[256];  // resolved, absolute
  int type;            // DL_FILE_TYPE_FILE or DL_FILE_TYPE_DIR
  bool ifile_close;    // close through the open-file registry, do not remove
  uint32_t cksum;
};
typedef dl_rm_file dl_rm_file_t;

extern "C" {
int dl_remove(const char* filename, const char* option_list, int debug, dl_status_t* status);
int dl_rmdir(const char* dirname, const char* option_list, int debug, dl_status_t* status);
int dl_file_delete_on_exit(const char* filename, const char* option_list, int debug,
                           dl_status_t* status);
// Removes a blank-separated set; *num_files the entries removed. The first
// failure is returned; the walk goes on unless STOP_ON_ERROR.
int dl_remove_fileset(const char* fileset, const char* option_list, int* num_files, int debug,
                      dl_status_t* status);
int dl_mkdir(const char* dirname, const char* option_list, int debug, dl_status_t* status);
int dl_link(const char* source, const char* newname, const char* option_list, int debug,
            dl_status_t* status);
int dl_copy_file(const char* source, const char* destination, const char* option_list, int debug,
                 dl_status_t* status);
int dl_rename(const char* oldname, const char* newname, const char* option_list, int debug,
              dl_status_t* status);
}

// Takes a resolved name off the delete-on-exit list (no error when absent).
void dl_file_unregister_doe(const char* filename, int trace, const char* routine);
// Whether a resolved name is on the list: 1 (and its type), else 0.
int dl_file_doe_registered(const char* filename, int* type);
// Slots of the delete-on-exit list; 0 before the first registration.
int dl_file_doe_slots();
// Closes a record's descriptors (and its members') with system calls only;
// the record and its handle number stay.
void dl_file_safe_close(dl_file_t* f);

// The name steps of the file-system operations: length check (255),
// translation and resolution (hard: dl_hardpath, else dl_realpath) into
// `out` (256 bytes). `what` ("file", "directory") names it in detail lines.
int dl_file_resolve_arg(const char* name, char* out, bool hard, const char* what,
                        const char* routine, bool trace, int debug, dl_status_t* status);
// Entry of an operation on two names (copy, rename, link): clears the
// status, refuses a null name (naming `first_arg` or `second_arg`), starts
// the file layer and writes the entry line when the trace group `group` asks
// for its parameters. `*list` becomes the option list, "" for null.
int dl_file_enter_pair(const char* routine, int group, const char* first, const char* first_arg,
                       const char* second, const char* second_arg, const char* option_list,
                       const char** list, int debug, dl_status_t* status);
// Status of a name without following a final link (link) or through it.
int dl_file_lstat(const char* name, struct stat* sb, bool link, const char* routine, int debug,
                  dl_status_t* status);
// The option words a copy or link passes on to the removals and directories
// it makes: `first`, then EXCLUSIVE or SHARED, DELETE and READ_ONLY as set,
// without a leading blank.
void dl_file_pass_words(char* out, size_t size, const char* first, bool excl, bool shared,
                        bool del, bool read_only);
// A failure naming the caller's argument `name`, with a context text.
int dl_file_fail_named(dl_status_t* status, int err, const char* name, const char* context,
                       const char* file, const char* routine, int line);
#define DL_FILE_FAIL_NAMED(st, err, name, context, routine) \
  dl_file_fail_named((st), (err), (name), (context), __FILE__, (routine), __LINE__)
// The entries of a directory in a tree walk of copies and links: full
// names, escaped, without "." and ".."; *names is null after a failure
// (else freed with dl_scandir_free).
int dl_file_tree_entries(const char* dir, char*** names, int debug, dl_status_t* status);
// (end of removal and copies)

#endif
