// Removing files, directories and file sets; the list of names removed at
// exit and the file layer's clean-up at exit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <unordered_map>

#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"

namespace {

constexpr int kNameMax = 255;
constexpr int kRmStep = 512;  // the list grows by at least this many slots

dl::GlobalObject<dl::Mtx> Dl_file_rm_mtx("Dl_file_rm_mtx", __FILE__, __LINE__);

// The delete-on-exit list. The clean-up at exit reads it without the lock
// (possibly in a signal handler): a grown array is published before the old
// one is freed, and a slot's name is written before its checksum.
std::atomic<dl_rm_file_t*> Dl_rm_files{nullptr};
std::atomic<int> Dl_avail_rm_files{0};
// Lookup aids, only touched under the lock: the slot of each registered
// name, and the free slots in order (the first free slot is taken).
std::unordered_map<std::string, int>* Dl_rm_index = nullptr;
std::set<int>* Dl_rm_free = nullptr;

// A registered name never has checksum 0, which marks a free slot.
uint32_t rm_cksum(const char* name) {
  uint32_t c = dl_checksum(name);
  return c ? c : 1;
}

void exit_line(int group, const char* r, const char* name, const char* list, int debug,
               dl_status_t* st) {
  if (!dl_file_exit_traced(group, st->error != 0)) return;
  char tail[300] = "";
  if (st->error) std::snprintf(tail, sizeof tail, "(%d %s)", st->info, st->native_error);
  dl_trace_msg("<-%c%s: [%s] [%s] [%d] [] returned %d %s", st->error ? '*' : ' ', r, name, list,
               debug, st->error, tail);
}

// ------------------------------------------------------------- dl_remove

enum RmRow { RM_HARDPATH, RM_REALPATH, RM_EXCLUSIVE, RM_SHARED, RM_READ_ONLY, RM_IF_EXISTS,
             RM_SIGNAL_SAFE, kRmRows };
const dl_options_t kRmTemplate[kRmRows] = {
    {1, "HARDPATH", 0, 0, 0, nullptr, 0},  {1, "REALPATH", 0, 0, 0, nullptr, 0},
    {2, "EXCLUSIVE", 0, 0, 0, nullptr, 0}, {2, "SHARED", 0, 0, 0, nullptr, 0},
    {0, "READ_ONLY", 0, 0, 0, nullptr, 0}, {0, "IF_EXISTS", 0, 0, 0, nullptr, 0},
    {0, "$SIGNAL_SAFE", 0, 0, 0, nullptr, 0},
};

// The removal steps of dl_remove on a resolved name.
int remove_name(const char* r, const char* name, const dl_options_t* rows, bool trace, int debug,
                dl_status_t* status) {
  struct stat sb;
  bool have = false;
  if (rows[RM_IF_EXISTS].state) {
    if (dl_file_lstat(name, &sb, true, r, debug, status)) {
      if (status->error == DL_FILE_NOT_FOUND) status->clear();
      return status->error;
    }
    have = true;
  }
  if (rows[RM_READ_ONLY].state || rows[RM_EXCLUSIVE].state) {
    if (!have && dl_file_lstat(name, &sb, true, r, debug, status)) return status->error;
    if (!S_ISLNK(sb.st_mode)) {
      if (rows[RM_READ_ONLY].state && dl_chmod(name, "WRITE", debug, status)) return status->error;
      if (rows[RM_EXCLUSIVE].state) {
        // The exclusive open is refused while another handle of this
        // process holds the file; otherwise it removes the name at once.
        int h = dl_iopen(name, O_RDWR, "DELETE_ON_OPEN EXCLUSIVE", debug, status, __FILE__,
                         __LINE__);
        if (h > 0) {
          dl::Status st;
          if (dl_iclose(h, debug, &st, __FILE__, __LINE__) && !status->error) status->copy(&st);
        }
        return status->error;
      }
    }
  }
  int rc = unlink(name);
  int err = errno;
  if (trace)
    dl_trace_msg("   %s: unlink of %s: %s", r, name, rc ? std::strerror(err) : "successful");
  if (rc) return DL_FILE_SYSERR(status, err, name);
  return 0;
}

// ------------------------------------------------------------- dl_rmdir

enum RdRow { RD_HARDPATH, RD_REALPATH, RD_EXCLUSIVE, RD_SHARED, RD_READ_ONLY, RD_IF_EXISTS,
             RD_RECURSE, RD_SIGNAL_SAFE, kRdRows };
const dl_options_t kRdTemplate[kRdRows] = {
    {1, "HARDPATH", 0, 0, 0, nullptr, 0},  {1, "REALPATH", 0, 0, 0, nullptr, 0},
    {2, "EXCLUSIVE", 0, 0, 0, nullptr, 0}, {2, "SHARED", 0, 0, 0, nullptr, 0},
    {0, "READ_ONLY", 0, 0, 0, nullptr, 0}, {0, "IF_EXISTS", 0, 0, 0, nullptr, 0},
    {0, "RECURSE", 0, 0, 0, nullptr, 0},   {0, "$SIGNAL_SAFE", 0, 0, 0, nullptr, 0},
};

int remove_dir(const char* r, const char* name, const char* list, const dl_options_t* rows,
               bool trace, int debug, dl_status_t* status) {
  if (rows[RD_IF_EXISTS].state) {
    struct stat sb;
    if (dl_file_lstat(name, &sb, true, r, debug, status)) {
      if (status->error == DL_FILE_NOT_FOUND) status->clear();
      return status->error;
    }
  }
  if (rows[RD_RECURSE].state) {
    char set[kNameMax + 3];
    std::snprintf(set, sizeof set, "%s", name);
    dl_quote_filename(set);
    int removed = 0;
    return dl_remove_fileset(set, list, &removed, debug, status);
  }
  if (rows[RD_READ_ONLY].state && dl_chmod(name, "WRITE", debug, status)) return status->error;
  int rc = rmdir(name);
  int err = errno;
  if (trace)
    dl_trace_msg("   %s: rmdir of %s: %s", r, name, rc ? std::strerror(err) : "successful");
  if (rc) return DL_FILE_SYSERR(status, err, name);
  return 0;
}

// The common frame of dl_remove and dl_rmdir: options, name, resolution,
// the removal itself, the list and the exit line.
template <int N, typename Step>
int removal_frame(const char* r, int group, const char* what, const dl_options_t (&tmpl)[N],
                  int hard_row, int safe_row, const char* name, const char* option_list,
                  int debug, dl_status_t* status, Step step) {
  status->clear();
  if (!name) return DL_NULL_ARG(status, "filename");
  const char* list = option_list ? option_list : "";
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(group)) dl_trace_msg("-> %s: [%s] [%s] [%d] []", r, name, list, debug);
  dl_options_t rows[N];
  std::memcpy(rows, tmpl, sizeof rows);
  char copy[257];
  char resolved[256] = "";
  bool trace = dl_file_dbg(group, debug);
  bool safe = false;
  if (DL_FILE_OPTIONS(list, copy, rows, N, "option_list", status) >= 0) {
    safe = rows[safe_row].state != 0;
    size_t len = std::strlen(name);
    if (len > kNameMax) {
      DL_FILE_TOO_LONG(status, name, len, kNameMax);
    } else if (safe) {
      std::memcpy(resolved, name, len + 1);
      step(resolved, list, rows, trace);
    } else if (!dl_file_resolve_arg(name, resolved, rows[hard_row].state != 0, what, r, trace,
                                    debug, status)) {
      step(resolved, list, rows, trace);
      if (!status->error || status->error == DL_FILE_NOT_FOUND)
        dl_file_unregister_doe(resolved, trace, r);
    }
  }
  exit_line(group, r, resolved[0] ? resolved : name, list, debug, status);
  return status->error;
}

// ---------------------------------------------------- dl_remove_fileset

enum FsRow { FS_HARDPATH, FS_IF_EXISTS, FS_RECURSE, FS_STOP_ON_ERROR, FS_SERVERMODE, kFsRows };
const dl_options_t kFsTemplate[kFsRows] = {
    {0, "HARDPATH", 0, 0, 0, nullptr, 0},      {0, "IF_EXISTS", 0, 0, 0, nullptr, 0},
    {0, "RECURSE", 0, 0, 0, nullptr, 0},       {0, "STOP_ON_ERROR", 0, 0, 0, nullptr, 0},
    {0, "SERVERMODE", 0, 0, 0, nullptr, 0},
};

struct FsWalk {
  bool hardpath, if_exists, recurse, stop;
  char pass[300];        // options for dl_remove and dl_rmdir of set members
  char pass_inside[300]; // the same without HARDPATH, for names inside a tree
  int removed = 0;
  bool stopped = false;
  int debug;
};

// Keeps the first failure in the caller's status.
void record(dl_status_t* status, const dl_status_t& st, FsWalk& w) {
  if (!status->error) status->copy(&st);
  if (w.stop) w.stopped = true;
}

void record_invalid(dl_status_t* status, const char* name, FsWalk& w) {
  dl::Status st;
  DL_FILE_SYSERR(&st, EINVAL, name);
  record(status, st, w);
}

int fs_member(const char* member, bool inside, FsWalk& w, dl_status_t* status);

// Removes one listed name. Inside a tree the name's own entry decides
// (a link is removed as a link, never entered).
void fs_name(const char* name, bool inside, FsWalk& w, dl_status_t* status) {
  static const char r[] = "dl_remove_fileset";
  if (!*name) return record_invalid(status, name, w);
  struct stat sb;
  dl::Status st;
  bool follow = w.hardpath && !inside;
  if (dl_file_lstat(name, &sb, !follow, r, w.debug, &st)) {
    if (st.error == DL_FILE_NOT_FOUND && w.if_exists) return;
    return record(status, st, w);
  }
  if (S_ISDIR(sb.st_mode)) {
    if (w.recurse) {
      fs_member(name, true, w, status);
      return;
    }
    DL_FILE_SYSERR(&st, EISDIR, name);
    return record(status, st, w);
  }
  if (dl_remove(name, inside ? w.pass_inside : w.pass, w.debug, &st)) return record(status, st, w);
  ++w.removed;
}

// One member of the set: a name, a pattern, or with RECURSE a directory
// whose contents go first.
int fs_member(const char* member, bool inside, FsWalk& w, dl_status_t* status) {
  static const char r[] = "dl_remove_fileset";
  struct stat sb;
  dl::Status st;
  bool follow = w.hardpath && !inside;
  bool known = dl_file_lstat(member, &sb, !follow, r, w.debug, &st) == 0;
  bool dir = known && S_ISDIR(sb.st_mode);
  if (known && (S_ISLNK(sb.st_mode) || (dir && !w.recurse))) {
    fs_name(member, inside, w, status);
    return status->error;
  }
  char** names = nullptr;
  if (dl_scandir(member, "TRANSLATE ESCAPE NODOTS", &names, w.debug, &st)) {
    if (names) dl_scandir_free(names);
    if (!(st.error == DL_FILE_NOT_FOUND && w.if_exists)) record(status, st, w);
    return status->error;
  }
  for (int i = 0; names[i] && !w.stopped; ++i) fs_name(names[i], inside || dir, w, status);
  dl_scandir_free(names);
  if (dir && !w.stopped) {
    if (dl_rmdir(member, inside ? w.pass_inside : w.pass, w.debug, &st))
      record(status, st, w);
    else
      ++w.removed;
  }
  return status->error;
}

void append_word(char* list, size_t size, const char* word) {
  size_t n = std::strlen(list);
  std::snprintf(list + n, size - n, "%s%s", n ? " " : "", word);
}

}  // namespace

// --------------------------------------------------------- shared steps

int dl_file_lstat(const char* name, struct stat* sb, bool link, const char* routine, int debug,
                  dl_status_t* status) {
  return dl_file_unix_stat(-1, name, sb, link, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                           routine, debug, status);
}

int dl_file_enter_pair(const char* routine, int group, const char* first, const char* first_arg,
                       const char* second, const char* second_arg, const char* option_list,
                       const char** list, int debug, dl_status_t* status) {
  status->clear();
  *list = option_list ? option_list : "";
  if (!first || !second) return DL_NULL_ARG(status, first ? second_arg : first_arg);
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(group))
    dl_trace_msg("-> %s: [%s] [%s] [%s] [%d] []", routine, first, second, *list, debug);
  return 0;
}

int dl_file_resolve_arg(const char* name, char* out, bool hard, const char* what,
                        const char* routine, bool trace, int debug, dl_status_t* status) {
  size_t len = std::strlen(name);
  if (len > kNameMax) return DL_FILE_TOO_LONG(status, name, len, kNameMax);
  char work[256];
  std::memcpy(work, name, len + 1);
  if (dl_translate_filename(work, sizeof work, 0, 0, debug, status)) {
    if (trace)
      dl_trace_msg("   %s: failed to translate %s %s: %d %s", routine, what, name, status->info,
                   status->native_error);
    return status->error;
  }
  char* done = hard ? dl_hardpath(work, out, 256, debug, status)
                    : dl_realpath(work, out, 256, debug, status);
  if (!done) {
    if (trace)
      dl_trace_msg("   %s: failed to %s %s %s: %d %s", routine, hard ? "hardpath" : "realpath",
                   what, work, status->info, status->native_error);
    out[0] = '\0';
    return status->error;
  }
  return 0;
}

// ------------------------------------------------------------- removal

extern "C" int dl_remove(const char* filename, const char* option_list, int debug,
                         dl_status_t* status) {
  static const char r[] = "dl_remove";
  return removal_frame(r, DL_FDBG_REMOVE, "file", kRmTemplate, RM_HARDPATH, RM_SIGNAL_SAFE,
                       filename, option_list, debug, status,
                       [&](const char* name, const char*, const dl_options_t* rows, bool trace) {
                         remove_name(r, name, rows, trace, debug, status);
                       });
}

extern "C" int dl_rmdir(const char* dirname, const char* option_list, int debug,
                        dl_status_t* status) {
  static const char r[] = "dl_rmdir";
  return removal_frame(r, DL_FDBG_RMDIR, "directory", kRdTemplate, RD_HARDPATH, RD_SIGNAL_SAFE,
                       dirname, option_list, debug, status,
                       [&](const char* name, const char* list, const dl_options_t* rows,
                           bool trace) { remove_dir(r, name, list, rows, trace, debug, status); });
}

extern "C" int dl_remove_fileset(const char* fileset, const char* option_list, int* num_files,
                                 int debug, dl_status_t* status) {
  static const char r[] = "dl_remove_fileset";
  status->clear();
  if (!fileset || !num_files) return DL_NULL_ARG(status, fileset ? "num_files" : "fileset");
  *num_files = 0;
  if (dl_file_init(debug, status)) return status->error;
  dl_options_t rows[kFsRows];
  std::memcpy(rows, kFsTemplate, sizeof rows);
  FsWalk w{};
  w.debug = debug;
  const char* list = option_list ? option_list : "";
  size_t llen = std::strlen(list);
  if (llen > 256) {
    DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
    dl_status_text(status->msgs[0], "option_list");
    status->data[0] = static_cast<int>(llen);
    status->data[1] = 256;
    return status->error;
  }
  if (llen) {
    char copy[257];
    std::memcpy(copy, list, llen + 1);
    char rest[257] = "";
    dl::Status st;
    if (dl_partial_options_n(copy, rows, kFsRows, &st, rest, sizeof rest, 0) < 0) {
      dl_status_fail(status, st.error, __FILE__, r, __LINE__);
      status->info = st.info;
      std::memcpy(status->buffer, st.buffer, sizeof status->buffer);
      std::memcpy(status->msgs, st.msgs, sizeof status->msgs);
      status->data[0] = st.data[0];
      status->data[1] = st.data[1];
      return status->error;
    }
    std::snprintf(w.pass_inside, sizeof w.pass_inside, "%s", rest);
  }
  w.hardpath = rows[FS_HARDPATH].state != 0;
  w.if_exists = rows[FS_IF_EXISTS].state != 0;
  w.recurse = rows[FS_RECURSE].state != 0;
  w.stop = rows[FS_STOP_ON_ERROR].state != 0;
  if (w.if_exists) append_word(w.pass_inside, sizeof w.pass_inside, "IF_EXISTS");
  std::snprintf(w.pass, sizeof w.pass, "%s", w.pass_inside);
  // Inside a tree names are never resolved through links: HARDPATH is
  // passed only to the members of the set itself.
  if (w.hardpath) append_word(w.pass, sizeof w.pass, "HARDPATH");
  std::string token(std::strlen(fileset) + 1, '\0');
  const char* p = fileset;
  while (*p && !w.stopped) {
    if (dl_strtok(&p, &token[0], " ") == 0) break;
    dl_unquote_filename(&token[0]);
    if (!token[0]) {
      record_invalid(status, "", w);
      continue;
    }
    fs_member(token.c_str(), false, w, status);
  }
  *num_files = w.removed;
  return status->error;
}

// -------------------------------------------------- the delete-on-exit list

namespace {

enum DoeRow { DOE_DIRECTORY, DOE_IFILE_CLOSE, kDoeRows };
const dl_options_t kDoeTemplate[kDoeRows] = {
    {0, "DIRECTORY", 3, 0, 0, nullptr, 0},
    {0, "IFILE_CLOSE", 0, 0, 0, nullptr, 0},
};

// Makes room for one more entry; the lock is held. 0 or the message.
int rm_grow(dl_status_t* status) {
  if (!Dl_rm_index || !Dl_rm_free) {
    if (!Dl_rm_index) Dl_rm_index = new (std::nothrow) std::unordered_map<std::string, int>();
    if (!Dl_rm_free) Dl_rm_free = new (std::nothrow) std::set<int>();
    if (!Dl_rm_index || !Dl_rm_free)
      return DL_NOMEM(status, "new_rm_files_array", sizeof(dl_rm_file_t));
  }
  if (!Dl_rm_free->empty()) return 0;
  int avail = Dl_avail_rm_files.load();
  // Doubling keeps a long run of registrations linear; the list still grows
  // in whole steps.
  int add = avail < kRmStep ? kRmStep : avail;
  auto* grown = static_cast<dl_rm_file_t*>(dl_mem_icalloc(
      3, static_cast<size_t>(avail + add), sizeof(dl_rm_file_t), 0, __FILE__, __LINE__));
  if (!grown) return DL_NOMEM(status, "new_rm_files_array", sizeof(dl_rm_file_t));
  dl_rm_file_t* old = Dl_rm_files.load();
  if (old) std::memcpy(grown, old, sizeof(dl_rm_file_t) * static_cast<size_t>(avail));
  Dl_rm_files.store(grown);
  Dl_avail_rm_files.store(avail + add);
  if (old) dl_mem_ifree(3, old, __FILE__, __LINE__);
  for (int i = avail; i < avail + add; ++i) Dl_rm_free->insert(i);
  return 0;
}

// The slot of a registered name, or -1; the lock is held.
int rm_find(const char* name) {
  if (!Dl_rm_index) return -1;
  auto it = Dl_rm_index->find(name);
  if (it == Dl_rm_index->end()) return -1;
  dl_rm_file_t& e = Dl_rm_files.load()[it->second];
  if (e.cksum == rm_cksum(name) && !std::strcmp(e.filename, name)) return it->second;
  // The clean-up at exit freed the slot without the lock.
  Dl_rm_index->erase(it);
  return -1;
}

}  // namespace

extern "C" int dl_file_delete_on_exit(const char* filename, const char* option_list, int debug,
                                      dl_status_t* status) {
  static const char r[] = "dl_file_delete_on_exit";
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  const char* list = option_list ? option_list : "";
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_REMOVE))
    dl_trace_msg("-> %s: [%s] [%s] [%d] []", r, filename, list, debug);
  char resolved[256] = "";
  if (!dl_signal_is_safe() || dl_signal_is_terminating()) {
    exit_line(DL_FDBG_REMOVE, r, filename, list, debug, status);
    return 0;
  }
  dl_options_t rows[kDoeRows];
  std::memcpy(rows, kDoeTemplate, sizeof rows);
  char copy[257];
  bool trace = dl_file_dbg(DL_FDBG_REMOVE, debug);
  if (DL_FILE_OPTIONS(list, copy, rows, kDoeRows, "option_list", status) >= 0 &&
      !dl_file_resolve_arg(filename, resolved, false, "file", r, trace, debug, status)) {
    dl::MtxGuard guard(Dl_file_rm_mtx.obj);
    int slot = rm_find(resolved);
    if (slot >= 0) {
      if (trace)
        dl_trace_msg("   %s: %s %s already registered for deletion on exit", r,
                     dl_file_type_desc(Dl_rm_files.load()[slot].type), resolved);
    } else {
      try {
        if (rm_grow(status)) throw std::bad_alloc();
        slot = *Dl_rm_free->begin();
        (*Dl_rm_index)[resolved] = slot;
        Dl_rm_free->erase(Dl_rm_free->begin());
        dl_rm_file_t& e = Dl_rm_files.load()[slot];
        std::memcpy(e.filename, resolved, sizeof e.filename);
        e.type = rows[DOE_DIRECTORY].state ? DL_FILE_TYPE_DIR : DL_FILE_TYPE_FILE;
        e.ifile_close = rows[DOE_IFILE_CLOSE].state != 0;
        __atomic_store_n(&e.cksum, rm_cksum(resolved), __ATOMIC_RELEASE);
        if (trace)
          dl_trace_msg("   %s: registered %s %s for deletion on exit", r,
                       dl_file_type_desc(e.type), resolved);
      } catch (const std::bad_alloc&) {
        if (!status->error) DL_NOMEM(status, "new_rm_files_array", sizeof(dl_rm_file_t));
      }
    }
  }
  exit_line(DL_FDBG_REMOVE, r, resolved[0] ? resolved : filename, list, debug, status);
  return status->error;
}

void dl_file_unregister_doe(const char* filename, int trace, const char* routine) {
  if (!filename) return;
  dl::MtxGuard guard(Dl_file_rm_mtx.obj);
  int slot = rm_find(filename);
  if (slot < 0) return;
  dl_rm_file_t& e = Dl_rm_files.load()[slot];
  if (trace)
    dl_trace_msg("   %s: unregistered %s %s for deletion on exit", routine,
                 dl_file_type_desc(e.type), e.filename);
  __atomic_store_n(&e.cksum, 0u, __ATOMIC_RELEASE);
  Dl_rm_index->erase(filename);
  Dl_rm_free->insert(slot);
}

int dl_file_doe_registered(const char* filename, int* type) {
  if (!filename) return 0;
  dl::MtxGuard guard(Dl_file_rm_mtx.obj);
  int slot = rm_find(filename);
  if (slot < 0) return 0;
  if (type) *type = Dl_rm_files.load()[slot].type;
  return 1;
}

int dl_file_doe_slots() { return Dl_avail_rm_files.load(); }

// ------------------------------------------------------ clean-up at exit

void dl_file_safe_close(dl_file_t* f) {
  if (!f) return;
  if (f->multi) {
    for (int i = 0; i < f->num_files; ++i) {
      if (f->multi[i]) dl_file_safe_close(f->multi[i]);
      if (f->multi_fds) f->multi_fds[i] = 0;
    }
    return;
  }
  if (f->tty || f->empty || f->fd <= 0) return;
  int rc = close(f->fd);
  if (f->debug || Dl_file_debug[DL_FDBG_CLOSE].debug.load(std::memory_order_relaxed)) {
    char msg[128];
    dl_trace_msg("   %s: close of %s (%d): %s", "dl_file_safe_close", f->filename, f->fd,
                 dl_file_posix_msg(rc != 0, msg, sizeof msg));
  }
  f->fd = 0;
  if (f->delete_on_close) {
    unlink(f->original_filename);
    f->delete_on_close = 0;
  }
}

namespace {

struct Counts {
  int done = 0;
  int failed = 0;
};

void trace_counts(bool trace, const Counts& c, const char* done_text, const char* failed_text) {
  if (!trace) return;
  if (c.done) dl_trace_msg(done_text, "dl_file_cleanup", c.done);
  if (c.failed) dl_trace_msg(failed_text, "dl_file_cleanup", c.failed);
}

// Closes every handle still open, in handle order, then the registered
// streams.
void close_all_handles(bool trace, int debug) {
  Counts c;
  int avail = dl_file_avail_handles();
  for (int h = 1; h < avail; ++h) {
    dl::Status st;
    dl_file_t* f = nullptr;
    if (dl_file_get_handle(h, &f, "dl_file_cleanup", &st)) continue;
    if (dl_iclose(h, debug, &st, __FILE__, __LINE__))
      ++c.failed;
    else
      ++c.done;
  }
  c.done += dl_file_close_streams();
  trace_counts(trace, c, "   %s: closed %d open files", "   %s: failed to close %d open files");
}

// Entries marked IFILE_CLOSE are closed through the open-file registry and
// dropped; without a registry entry they stay.
void close_registered(bool trace) {
  Counts c;
  dl_rm_file_t* v = Dl_rm_files.load();
  int n = Dl_avail_rm_files.load();
  for (int i = 0; v && i < n; ++i) {
    dl_rm_file_t& e = v[i];
    if (!e.cksum || e.type != DL_FILE_TYPE_FILE || !e.ifile_close) continue;
    dl_ifile_t entry;
    if (dl_ifile_find_name(e.filename, &entry)) continue;
    bool ok = false;
    if (entry.type == DL_IFILE_OPEN)
      ok = dl_iposix_close(entry.fd, __FILE__, __LINE__) == 0;
    else if (entry.type == DL_IFILE_FOPEN)
      ok = dl_iposix_fclose(const_cast<FILE*>(entry.fp), __FILE__, __LINE__) == 0;
    e.cksum = 0;
    ++(ok ? c.done : c.failed);
  }
  trace_counts(trace, c, "   %s: closed %d files due to close_on_exit",
               "   %s: failed to close %d files due to close_on_exit");
}

// Removes the registered entries of one type. In a signal handler only
// system calls are made: no status fill, no trace, no allocation.
Counts remove_entries(int type, bool safe, int debug) {
  Counts c;
  dl_rm_file_t* v = Dl_rm_files.load();
  int n = Dl_avail_rm_files.load();
  for (int i = 0; v && i < n; ++i) {
    dl_rm_file_t& e = v[i];
    if (__atomic_load_n(&e.cksum, __ATOMIC_ACQUIRE) == 0 || e.type != type || e.ifile_close)
      continue;
    bool ok;
    if (safe) {
      dl::Status st;
      ok = (type == DL_FILE_TYPE_DIR ? dl_rmdir(e.filename, "$SIGNAL_SAFE", debug, &st)
                                     : dl_remove(e.filename, "$SIGNAL_SAFE", debug, &st)) == 0;
    } else {
      ok = (type == DL_FILE_TYPE_DIR ? rmdir(e.filename) : unlink(e.filename)) == 0;
    }
    __atomic_store_n(&e.cksum, 0u, __ATOMIC_RELEASE);
    ++(ok ? c.done : c.failed);
  }
  return c;
}

void free_rm_list() {
  dl::MtxGuard guard(Dl_file_rm_mtx.obj);
  dl_rm_file_t* v = Dl_rm_files.load();
  Dl_rm_files.store(nullptr);
  Dl_avail_rm_files.store(0);
  if (v) dl_mem_ifree(3, v, __FILE__, __LINE__);
  delete Dl_rm_index;
  delete Dl_rm_free;
  Dl_rm_index = nullptr;
  Dl_rm_free = nullptr;
}

}  // namespace

void dl_file_cleanup(int parm) {
  static const char r[] = "dl_file_cleanup";
  bool safe = dl_signal_safe(parm);
  // Formatted trace lines allocate: none inside a signal handler.
  bool trace = safe && Dl_file_debug[DL_FDBG_GLOBAL].debug.load(std::memory_order_relaxed);
  int debug = trace ? 1 : 0;
  if (trace)
    dl_trace_msg("-> %s: beginning cleanup processing due to: %s", r,
                 dl_signal_parm_desc(parm));
  if (safe && Dl_file_initialized.load() == 1) {
    if (Dl_file_debug[DL_FDBG_GLOBAL].summary.load(std::memory_order_relaxed))
      dl_file_dump("ALL", "", "DLTRACE FLOCK");
    close_all_handles(trace, debug);
    close_registered(trace);
  }
  Counts files = remove_entries(DL_FILE_TYPE_FILE, safe, debug);
  trace_counts(trace, files, "   %s: removed %d files due to delete_on_exit",
               "   %s: failed to remove %d files due to delete_on_exit");
  Counts dirs = remove_entries(DL_FILE_TYPE_DIR, safe, debug);
  trace_counts(trace, dirs, "   %s: removed %d directories due to delete_on_exit",
               "   %s: failed to remove %d directories due to delete_on_exit");
  if (safe) {
    free_rm_list();
    dl_ifile_free();
  }
  if (trace) dl_trace_msg("<- %s: completed cleanup processing", r);
}
