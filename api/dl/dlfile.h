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

// A stdio stream of the file layer ("e" in the mode sets close-on-exec).
extern "C" FILE* dl_posix_fopen(const char* filename, const char* mode);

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
// (end of open-file registry and maps)

// ------------------------- handles: opening, access, position, block I/O
// (end of handles)

// ----------------------------------- byte-range locks and line I/O, bench
// (end of byte-range locks and line I/O)

// ----------------------------- removal, clean-up, directories, links, copies
// (end of removal and copies)

#endif
