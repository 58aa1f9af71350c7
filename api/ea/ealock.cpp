// Catalogue lock files of grid-controller databases and tables, and small
// services about index files: the index directory of a database, the access
// check of index files, the name of a table's pinned copy.
// A lock file is opened with system calls so that its last component is
// never followed as a link and an existing file is never truncated; it is
// locked with open-file-description locks, as the file layer's dl_lockf does.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dlfile.h"
#include "dllocale.h"
#include "dltrace.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eadebug.h"
#include "eatbl.h"

namespace {

constexpr int kDbLock = 2;
constexpr int kTblLock = 5;
constexpr int kGridController = 21;
constexpr int kOnlineUpdates = 1;

// A name that may become part of a file name: no folder separator, no
// "..", no control character. Anything else could place the lock file
// outside the locks folder.
bool safe_lock_name(const char* name) {
  if (!name || !name[0]) return false;
  if (std::strstr(name, "..")) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p == '/' || *p < 32 || *p == 127) return false;
  return true;
}

int bad_name(dl::Status* status, const char* routine, int type, const char* name, int line) {
  dl_status_fail(status, type == kDbLock ? DL_NAME_DB_NOT_VALID : DL_STATS_TBL_NOT_FOUND,
                 __FILE__, routine, line);
  dl_status_text(status->buffer, name ? name : "");
  return status->error;
}

// The lock file of an object: the prefix's file-name part replaced by
// "locks", then the object's name. Empty when the prefix gives no folder.
std::string lock_path(const char* prefix, const char* name, int type) {
  dl_filename_t parts;
  dl_disassemble_filename(prefix, &parts);
  std::string path = parts.path;
  path += "locks";
  path += '/';
  path += name;
  if (type == kDbLock) path += "_DATABASE";
  path += ".lck";
  return path;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the locks folder when it is missing.
int ensure_folder(const std::string& folder, dl::Status* status) {
  if (dl_access(folder.c_str(), 0, status) == 0) return 0;
  if (status->error != DL_FILE_NOT_FOUND) return status->error;
  status->clear();
  return dl_mkdir(folder.c_str(), "RECURSE", 0, status);
}

// Opens the lock file for reading and writing: an existing file as it is,
// a missing one created exclusively under the umask. The last component
// is never followed as a link.
int open_lock_file(const char* path, int* fd, dl::Status* status) {
  const int base = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int h = open(path, base);
    if (h < 0 && errno == ENOENT) h = open(path, base | O_CREAT | O_EXCL, 0666);
    if (h >= 0) {
      // 0 means "not open" in the lock record.
      if (h == 0) {
        int moved = fcntl(h, F_DUPFD_CLOEXEC, 1);
        int err = errno;
        close(h);
        if (moved < 0) return dl_file_syserr(status, err, path, __FILE__, "ea_lock", __LINE__);
        h = moved;
      }
      *fd = h;
      return 0;
    }
    // Someone else created it between the two opens: open it as it is.
    if (errno != EEXIST) break;
  }
  return dl_file_syserr(status, errno, path, __FILE__, "ea_lock", __LINE__);
}

// The whole file, as dl_lockf locks it: shared, exclusive or released.
int lock_file(ea_lock_t* lock, int function, int type, dl::Status* status) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_whence = SEEK_SET;
  int cmd = function == DL_NOWAIT_LOCK ? F_OFD_SETLK : F_OFD_SETLKW;
  if (function == DL_UNLOCK) {
    fl.l_type = F_UNLCK;
  } else if (type == DL_SHARED_LOCK || type == DL_DOWNGRADE_LOCK) {
    fl.l_type = F_RDLCK;
  } else if (type == DL_EXCLUSIVE_LOCK || type == DL_UPGRADE_LOCK) {
    fl.l_type = F_WRLCK;
  } else {
    dl_file_syserr(status, EINVAL, lock->physical, __FILE__, "ea_lock", __LINE__);
    std::snprintf(status->context, sizeof status->context, "type == %d", type);
    return status->error;
  }
  for (;;) {
    if (fcntl(lock->fd, cmd, &fl) == 0) return 0;
    if (errno != EINTR) break;
  }
  return dl_file_syserr(status, errno, lock->physical, __FILE__, "ea_lock", __LINE__);
}

}  // namespace

int ea_create_lock(ea_lock_t* lock, ea_db* db, int type, int mem_handle, const char* name,
                   dl::Status* status) {
  status->clear();
  if (!lock) return DL_NULL_ARG(status, "lock");
  lock->physical = nullptr;
  lock->fd = 0;
  lock->type = type;
  lock->state = 0;
  lock->name = name;
  if (!db || !db->env || db->env->updates != kOnlineUpdates || db->type != kGridController)
    return 0;
  if (!db->ia_prefix || !db->ia_prefix[0]) return 0;
  if (!safe_lock_name(name)) return bad_name(status, "ea_create_lock", type, name, __LINE__);
  std::string path = lock_path(db->ia_prefix, name, type);
  if (path.size() >= EA_PATH_SIZE)
    return dl_file_too_long(status, path.c_str(), path.size(), EA_PATH_SIZE - 1, __FILE__,
                            "ea_create_lock", __LINE__);
  lock->physical = ea_itext_ptr(mem_handle, path.c_str(), __FILE__, __LINE__);
  if (!lock->physical) {
    dl_status_fail(status, DL_NO_MEMORY, __FILE__, "ea_create_lock", __LINE__);
    dl_status_text(status->context, "lock->physical");
    status->data64[0] = static_cast<int64_t>(path.size() + 1);
    return status->error;
  }
  return 0;
}

int ea_lock(ea_lock_t* lock, int function, int type, dl::Status* status) {
  status->clear();
  if (!lock) return DL_NULL_ARG(status, "lock");
  if (!lock->physical) {
    dl_status_fail(status, EA_LOCK_NO_FILE, __FILE__, "ea_lock", __LINE__);
    dl_status_text(status->msgs[0], "Lock on table");
    dl_status_text(status->buffer, lock->name ? lock->name : "");
    return status->error;
  }
  if (!Ea_tbl_locking) return 0;
  // The name is checked again before any file is touched: a record filled
  // elsewhere must not lead outside the locks folder either.
  if (!safe_lock_name(lock->name)) return bad_name(status, "ea_lock", lock->type, lock->name, __LINE__);
  bool request = function == DL_WAIT_LOCK || function == DL_NOWAIT_LOCK;
  if (!request && function != DL_UNLOCK) {
    dl_file_syserr(status, EINVAL, lock->physical, __FILE__, "ea_lock", __LINE__);
    std::snprintf(status->context, sizeof status->context, "function == %d", function);
    return status->error;
  }
  if (request ? lock->state != 0 : lock->state == 0) {
    dl_status_fail(status, DL_LOCK_FAILED, __FILE__, "ea_lock", __LINE__);
    char text[sizeof status->buffer];
    std::snprintf(text, sizeof text, "state is already %s (%s)", request ? "locked" : "unlocked",
                  lock->name ? lock->name : "");
    dl_status_text(status->buffer, text);
    dl_status_text(status->native_error, text);
    return status->error;
  }
  if (lock->fd <= 0) {
    lock->fd = 0;
    if (ensure_folder(folder_of(lock->physical), status)) return status->error;
    if (open_lock_file(lock->physical, &lock->fd, status)) return status->error;
  }
  if (lock_file(lock, function, type, status)) return status->error;
  lock->state = request ? type : 0;
  return 0;
}

// The status is not cleared: callers collect the failures of a whole free.
int ea_destroy_lock(ea_lock_t* lock, dl::Status* status) {
  if (!lock || lock->fd <= 0) return 0;
  if (lock->state != 0) {
    const ea_debug& d = Ea_debug[EA_DBG_CACHE];
    if (d.debug)
      dl_trace_msg("   %s: %s is currently not unlocked", "ea_destroy_lock",
                   lock->name ? lock->name : "");
    dl_status_fail(status, EA_BROKEN_LINK, __FILE__, "ea_destroy_lock", __LINE__);
    char text[sizeof status->buffer];
    std::snprintf(text, sizeof text, "%s is currently not unlocked", lock->name ? lock->name : "");
    dl_status_text(status->buffer, text);
    return status->error;
  }
  if (close(lock->fd) != 0 && errno != EINTR)
    return dl_file_syserr(status, errno, lock->physical, __FILE__, "ea_destroy_lock", __LINE__);
  lock->fd = 0;
  return 0;
}

void ea_index_directory(char* prefix, const char* db_name) {
  if (!prefix || !db_name || dl_would_translate_filename(prefix)) return;
  if (db_name[0] == '$') ++db_name;
  size_t plen = std::strlen(prefix), nlen = std::strlen(db_name);
  if (nlen == 0 || plen < nlen + 1) return;
  size_t slash = plen - nlen - 1;
  if (prefix[slash] != '/' || dl_locale_stricmp(prefix + slash + 1, db_name) != 0) return;
  prefix[slash == 0 ? 1 : slash] = '\0';
}

namespace {

const char* access_word(int access) { return access == 2 ? "read/write" : "read"; }

int access_fail(dl::Status* status, int error, const char* routine, int line) {
  status->clear();
  return dl_status_fail(status, error, __FILE__, routine ? routine : "ea_check_index_access", line);
}

// The folder of a path without its trailing separator.
std::string folder_without_sep(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int ea_check_index_access(const char* prefix, const char* suffix, int access,
                          const char* routine, dl::Status* status) {
  status->clear();
  if (!prefix) return DL_NULL_ARG(status, "prefix");
  std::string pfx = prefix;
  std::string folder = folder_without_sep(pfx);
  std::string path = suffix ? pfx + suffix : folder;
  dl_finfo_t info;
  if (dl_finfo(path.c_str(), &info, 0, status)) {
    if (status->error == DL_FILE_NOT_FOUND) {
      status->clear();
      return 0;
    }
    if (status->error != DL_ACCESS_DENIED) return status->error;
    access_fail(status, DL_STATS_FOLDER_ACCESS, routine, __LINE__);
    dl_status_text(status->msgs[0], folder.c_str());
    dl_status_text(status->msgs[1], "read");
    return status->error;
  }
  bool ok = info.read_access && (access != 2 || info.write_access);
  if (ok) return 0;
  if (suffix) {
    size_t slash = path.rfind('/');
    access_fail(status, DL_STATS_FILE_ACCESS, routine, __LINE__);
    dl_status_text(status->msgs[0], slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
    dl_status_text(status->msgs[1], folder_without_sep(path).c_str());
    dl_status_text(status->msgs[2], access_word(access));
    return status->error;
  }
  access_fail(status, DL_STATS_FOLDER_ACCESS, routine, __LINE__);
  dl_status_text(status->msgs[0], folder.c_str());
  dl_status_text(status->msgs[1], access_word(access));
  return status->error;
}

int ea_pin_target_filename(const ea_tbl* tbl, char* buffer, size_t size) {
  const char* prefix = tbl && tbl->db && tbl->db->ia_prefix ? tbl->db->ia_prefix : "";
  int num = tbl ? tbl->num : 0;
  int n = std::snprintf(buffer, buffer ? size : 0, "%s%s%04d%s", prefix, "PN", num, ".ost");
  return n;
}
