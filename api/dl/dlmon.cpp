// Activity monitor: monitor files, attaching, the control table, growth and
// the slot rules every record kind follows.
//
// The files are opened with system calls so that a planted link is refused
// (O_NOFOLLOW) and new files get 0660 within the umask and the group of the
// logs directory. The control lock and the liveness lock are open-file-
// description locks, which belong to the descriptor and vanish with the
// process.
#include "dlmon.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dlfile.h"
#include "dlmem.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlutstr.h"

dl::GlobalObject<dl::Mtx> Dl_mon_main_mtx("Dl_mon_main_mtx", __FILE__, __LINE__);
dl::GlobalObject<dl::Mtx> Dl_mon_net_mtx("Dl_mon_net_mtx", __FILE__, __LINE__);

dl_mon_control* Dl_mon_control = nullptr;
dl_mon_environment* Dl_mon_environments = nullptr;
dl_mon_connection* Dl_mon_connections = nullptr;
dl_mon_statement* Dl_mon_statements = nullptr;
dl_mon_stmt_info* Dl_mon_stmt_infos = nullptr;
dl_mon_task* Dl_mon_tasks = nullptr;
dl_mon_task_info_t* Dl_mon_task_infos = nullptr;
dl_mon_task_detail* Dl_mon_task_dtls = nullptr;
dl_mon_net_service* Dl_mon_net_services = nullptr;
dl_mon_net_pool* Dl_mon_net_pools = nullptr;
dl_mon_net_process* Dl_mon_net_processes = nullptr;

int Dl_mon_state = 0;
int Dl_mon_debug = 0;
int Dl_mon_disable = 0;
int Dl_mon_days_history = DL_MON_DEFAULT_DAYS;
char Dl_mon_host[64];

#define MON_PTR(p) reinterpret_cast<void**>(&(p))

dl_mon_tbl Dl_mon_tbls[DL_MON_FILES] = {
    {"monctl.dat", -1, sizeof(dl_mon_control), MON_PTR(Dl_mon_control), 0, {}, {}, nullptr},
    {"monlock.dat", -1, 0, nullptr, 0, {}, {}, nullptr},
    {"monenv.dat", -1, sizeof(dl_mon_environment), MON_PTR(Dl_mon_environments), 0, {}, {},
     nullptr},
    {"monconn.dat", -1, sizeof(dl_mon_connection), MON_PTR(Dl_mon_connections), 0, {}, {},
     "connections_"},
    {"monstmts.dat", -1, sizeof(dl_mon_statement), MON_PTR(Dl_mon_statements), 0, {}, {},
     "statements_"},
    {"monsinfo.dat", -1, sizeof(dl_mon_stmt_info), MON_PTR(Dl_mon_stmt_infos), 0, {}, {},
     nullptr},
    {"montasks.dat", -1, sizeof(dl_mon_task), MON_PTR(Dl_mon_tasks), 0, {}, {}, "tasks_"},
    {"montinfo.dat", -1, sizeof(dl_mon_stmt_info), MON_PTR(Dl_mon_task_infos), 0, {}, {},
     nullptr},
    {"montdtls.dat", -1, sizeof(dl_mon_task_detail), MON_PTR(Dl_mon_task_dtls), 0, {}, {},
     "taskdtls_"},
    {"monnsrvc.dat", -1, sizeof(dl_mon_net_service), MON_PTR(Dl_mon_net_services), 0, {}, {},
     nullptr},
    {"monnpool.dat", -1, sizeof(dl_mon_net_pool), MON_PTR(Dl_mon_net_pools), 0, {}, {},
     nullptr},
    {"monnproc.dat", -1, sizeof(dl_mon_net_process), MON_PTR(Dl_mon_net_processes), 0, {}, {},
     nullptr},
};

const dl_mon_kt_state Dl_mon_kt_states[DL_MON_KT_ROUTINES] = {
    {0, "idle", "Idle", "Idle"},
    {1, "ktassignvalues", "Assigning values", "Assigned values"},
    {2, "ktbegin", "Beginning trans", "Began trans"},
    {3, "ktbind", "Binding query", "Bound query"},
    {4, "ktclosecursor", "Closing cursor", "Closed cursor"},
    {5, "ktcolumnlistinfo", "Describing columns", "Described columns"},
    {6, "ktcommand", "Issuing OS command", "Issued OS command"},
    {7, "ktcommit", "Committing", "Committed"},
    {8, "ktconnect", "Connecting", "Connected"},
    {9, "ktconvertdata", "Converting data", "Converted data"},
    {10, "ktcopyfile", "Copying file", "Copied file"},
    {11, "ktcursorinfo", "Describing cursor", "Described cursor"},
    {12, "ktdatabaseinfo", "Describing database", "Described database"},
    {13, "ktdebug", "Setting debug", "Set debug"},
    {14, "ktdebugsettings", "Retrieving dbg sets", "Retrieved dbg sets"},
    {15, "ktdelete", "Deleting row", "Deleted row"},
    {16, "ktdeleteindex", "Deleting index", "Deleted index"},
    {17, "ktdeletewhere", "Deleting rows", "Deleted rows"},
    {18, "ktdescribe", "Describing query", "Described query"},
    {19, "ktdisconnect", "Disconnecting", "Disconnected"},
    {20, "ktdroptable", "Dropping table", "Dropped table"},
    {21, "ktenvironmentinfo", "Describe environ", "Described environ"},
    {22, "kterror", "Retrieving error", "Retrieved error"},
    {23, "ktexecdb", "Processing DBMS", "Processed DBMS"},
    {24, "ktexecsql", "Processing SQL", "Processed SQL"},
    {25, "ktexplainplan", "Explaining query", "Explained query"},
    {26, "ktexport", "Exporting results", "Exported results"},
    {27, "ktexternal", "Calling routine", "Called routine"},
    {28, "ktextract", "Extracting SQL", "Extracted SQL"},
    {29, "ktfetch", "Retrieving results", "Retrieved results"},
    {30, "ktfetchkeys", "Retrieving indexes", "Retrieved indexes"},
    {31, "ktform", "Retrieving form", "Retrieved form"},
    {32, "kthelper", "Generating XML", "Generated XML"},
    {33, "ktindexinfo", "Describing index", "Described index"},
    {34, "ktinsert", "Inserting row", "Inserted row"},
    {35, "ktinsertindex", "Inserting index", "Inserted index"},
    {36, "ktjoin", "Joining tables", "Joined tables"},
    {37, "ktlist", "Retrieving list", "Retrieved list"},
    {38, "ktmessage", "Retrieving message", "Retrieved message"},
    {39, "ktopencursor", "Opening cursor", "Opened cursor"},
    {40, "ktqualify", "Querying indexes", "Queried indexes"},
    {41, "ktrollback", "Roll back", "Rolled back"},
    {42, "ktsavepoint", "Create savepoint", "Created savepoint"},
    {43, "ktselect", "Preparing query", "Prepared query"},
    {44, "ktsettingsinfo", "Retrieving settings", "Retrieved settings"},
    {45, "ktshow", "Showing environment", "Showed environment"},
    {46, "ktstatementinfo", "Describing settings", "Described settings"},
    {47, "kttableinfo", "Describing table", "Described table"},
    {48, "ktupdate", "Updating row", "Updated row"},
    {49, "ktupdatedelimited", "Updating delimited", "Updated delimited"},
    {50, "ktupdateindex", "Updating index", "Updated index"},
    {51, "ktupdateindexes", "Updating indexes", "Updated indexes"},
    {52, "ktupdatepowersearch", "Updating powersearch", "Updated powersearch"},
    {53, "ktupdaterollup", "Updating rollup", "Updated rollup"},
    {54, "ktupdaterollups", "Updating rollups", "Updated rollups"},
    {55, "ktupdatestatistics", "Updating statistics", "Updated statistics"},
    {56, "ktupdatewhere", "Updating rows", "Updated rows"},
    {57, "ktversion", "Retrieving version", "Retrieved versions"},
    {58, "ktdiscardupdates", "Discarding updates", "Discarded updates"},
    {59, "ktapplyupdates", "Applying updates", "Applied updates"},
    {60, "ktindex", "Updating indexes", "Updated indexes"},
};

namespace {

constexpr int kPathSize = 1024;
constexpr int kEnvBufferSize = 32768;  // resolving an environment file name

char Dl_mon_logs[kPathSize];  // logs directory, fixed at attach
pid_t Dl_mon_attach_pid = 0;  // process whose descriptors hold the locks

struct TableInfo {
  int which;
  const char* word;       // table word of messages
  const char* entry;      // control entry name of messages
  int initial;            // creation capacity
  int step;               // growth step
  int id_offset;          // offset of the id field, -1 none
};

const TableInfo kTables[] = {
    {DL_MON_ENV, "environments", "environments_tbl", DL_MON_ENV_STEP, DL_MON_ENV_STEP,
     static_cast<int>(offsetof(dl_mon_environment, environmentid))},
    {DL_MON_CONN, "connections", "connections_tbl", DL_MON_REC_STEP, DL_MON_REC_STEP,
     static_cast<int>(offsetof(dl_mon_connection, connectionid))},
    {DL_MON_STMTS, "statements", "statements_tbl", DL_MON_REC_STEP, DL_MON_REC_STEP,
     static_cast<int>(offsetof(dl_mon_statement, statementid))},
    {DL_MON_TASKS, "tasks", "tasks_tbl", DL_MON_REC_STEP, DL_MON_REC_STEP,
     static_cast<int>(offsetof(dl_mon_task, taskid))},
    {DL_MON_TDTLS, "task details", "task_dtls_tbl", DL_MON_REC_STEP, DL_MON_REC_STEP,
     static_cast<int>(offsetof(dl_mon_task_detail, task_detailid))},
    {DL_MON_NSRVC, "network services", "net_services_tbl", DL_MON_NSRVC_INITIAL,
     DL_MON_NET_STEP, static_cast<int>(offsetof(dl_mon_net_service, serviceid))},
    {DL_MON_NPOOL, "network pools", "net_pools_tbl", DL_MON_NPOOL_INITIAL, DL_MON_NET_STEP,
     static_cast<int>(offsetof(dl_mon_net_pool, poolid))},
    {DL_MON_NPROC, "network processes", "net_processes_tbl", DL_MON_NPROC_INITIAL,
     DL_MON_NET_STEP, static_cast<int>(offsetof(dl_mon_net_process, processid))},
};

const TableInfo* table_info(int which) {
  for (const TableInfo& t : kTables)
    if (t.which == which) return &t;
  return nullptr;
}

// The info file paired with a record file, or -1.
int info_of(int which) {
  if (which == DL_MON_STMTS) return DL_MON_SINFO;
  if (which == DL_MON_TASKS) return DL_MON_TINFO;
  return -1;
}

int mon_fail_text(dl_status_t* st, int err, const char* context, const char* routine, int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  dl_status_text(st->context, context);
  dl_status_text(st->buffer, context);
  return st->error;
}
#define MON_FAIL(st, err, context) mon_fail_text((st), (err), (context), __func__, __LINE__)

int mon_syserr(dl_status_t* st, int err, const char* path, const char* routine, int line) {
  dl_status_syserr(st, err, __FILE__, routine, line);
  dl_status_file_args(st, path);
  return st->error;
}
#define MON_SYSERR(st, err, path) mon_syserr((st), (err), (path), __func__, __LINE__)

int mon_path(char* out, const char* name, dl_status_t* st) {
  int n = std::snprintf(out, kPathSize, "%s/%s", Dl_mon_logs, name);
  if (n < 0 || n >= kPathSize) {
    MON_FAIL(st, DL_EXCEPTION, "dlmon file name too long");
    st->info = n;
    return st->error;
  }
  return 0;
}

// Group of the logs directory for the files made here, when allowed.
void mon_take_dir_group(int fd) {
  struct stat dir;
  struct stat self;
  if (stat(Dl_mon_logs, &dir) != 0 || fstat(fd, &self) != 0) return;
  if (self.st_gid != dir.st_gid && fchown(fd, static_cast<uid_t>(-1), dir.st_gid) != 0) {
    // Not a member of that group: the file keeps the creator's group.
  }
}

// Opens a monitor file for reading and writing without following a link,
// creating it 0660 (within the umask) when missing. A regular file only.
int mon_open_file(const char* path, int* fd_out, dl_status_t* st) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
      fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    if (fd < 0) return MON_SYSERR(st, errno, path);
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
      int err = errno;
      close(fd);
      if (err == 0 || S_ISREG(sb.st_mode) == 0) err = EINVAL;
      return MON_SYSERR(st, err, path);
    }
    if (created) mon_take_dir_group(fd);
    *fd_out = fd;
    return 0;
  }
  return MON_SYSERR(st, EEXIST, path);
}

// Makes a directory and its missing parents, 0770 within the umask; an
// existing directory (not a link) is fine.
int mon_mkdirs(const char* dir, dl_status_t* st) {
  char work[kPathSize];
  if (dl_strncpy(work, dir, sizeof work) >= static_cast<int>(sizeof work) - 1)
    return MON_FAIL(st, DL_EXCEPTION, "dlmon directory name too long");
  for (char* p = work + 1;; ++p) {
    bool end = *p == '\0';
    if (*p == '/' || end) {
      char keep = *p;
      *p = '\0';
      if (mkdir(work, 0770) != 0 && errno != EEXIST) return MON_SYSERR(st, errno, work);
      *p = keep;
    }
    if (end) break;
  }
  struct stat sb;
  if (lstat(work, &sb) != 0) return MON_SYSERR(st, errno, work);
  if (!S_ISDIR(sb.st_mode)) return MON_SYSERR(st, ENOTDIR, work);
  return 0;
}

void mon_unmap(dl_mon_tbl* tbl) {
  if (tbl->data_ptr && *tbl->data_ptr) {
    munmap(*tbl->data_ptr, static_cast<size_t>(tbl->struct_size) * tbl->avail);
    *tbl->data_ptr = nullptr;
  }
  tbl->avail = 0;
}

// Maps num records of an open table, extending the file with zeros.
int mon_map(dl_mon_tbl* tbl, int num, int* previous_size, dl_status_t* st) {
  int64_t bytes = static_cast<int64_t>(tbl->struct_size) * num;
  if (num <= 0 || bytes > INT32_MAX) {
    char text[128];
    std::snprintf(text, sizeof text, "dlmon %s capacity %d out of range", tbl->filename, num);
    MON_FAIL(st, DL_EXCEPTION, text);
    st->info = num;
    return st->error;
  }
  struct stat sb;
  if (fstat(tbl->fd, &sb) != 0) return MON_SYSERR(st, errno, tbl->filename);
  int64_t old = sb.st_size;
  if (previous_size) *previous_size = old > INT32_MAX ? INT32_MAX : static_cast<int>(old);
  if (old < bytes && ftruncate(tbl->fd, bytes) != 0) return MON_SYSERR(st, errno, tbl->filename);
  void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED,
                 tbl->fd, 0);
  if (p == MAP_FAILED) return MON_SYSERR(st, errno, tbl->filename);
  *tbl->data_ptr = p;
  tbl->avail = num;
  return 0;
}

// Byte-range lock of an open descriptor, waiting or not.
int mon_lock(int fd, short type, bool wait, off_t start, off_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// A process made by fork shares its parent's open descriptions, and with
// them its locks: it opens monctl.dat and monlock.dat anew.
int mon_refresh_after_fork(dl_status_t* st) {
  if (Dl_mon_attach_pid == 0 || Dl_mon_attach_pid == getpid()) return 0;
  for (int which : {DL_MON_CTL, DL_MON_LOCK}) {
    dl_mon_tbl* tbl = &Dl_mon_tbls[which];
    if (tbl->fd < 0) continue;
    char path[kPathSize];
    int fd = -1;
    if (mon_path(path, tbl->filename, st) || mon_open_file(path, &fd, st)) return st->error;
    if (which == DL_MON_LOCK) {
      int rc = mon_lock(fd, F_RDLCK, true, 0, 0);
      if (rc) {
        close(fd);
        return MON_SYSERR(st, rc, path);
      }
    }
    close(tbl->fd);
    tbl->fd = fd;
  }
  Dl_mon_attach_pid = getpid();
  return 0;
}

void mon_trace(const char* text, const char* routine) {
  if (Dl_mon_debug) dl_trace_msg("   %s: %s", routine, text);
}

// Reads the settings of the environment.
void mon_read_settings() {
  const char* dbg = dl_getenv("DL_MON_DEBUG");
  Dl_mon_debug = dbg ? std::atoi(dbg) : 0;
  Dl_mon_disable = dl_getenv("DL_MON_DISABLE") ? 1 : 0;
  const char* days = dl_getenv("VORQUAL_LOGS_DAYS_HISTORY");
  if (!days) days = dl_getenv("DL_MON_DAYS_HISTORY");
  Dl_mon_days_history = days ? std::atoi(days) : DL_MON_DEFAULT_DAYS;
  if (Dl_mon_days_history < 0) Dl_mon_days_history = 0;
  const char* host = dl_hostname();
  dl_strncpy(Dl_mon_host, host ? host : "", sizeof Dl_mon_host);
}

void mon_init_control(dl_time32_t now) {
  dl_mon_control* c = Dl_mon_control;
  std::memset(c, 0, sizeof *c);
  std::memcpy(c->id, "Vorqual Monitor", 16);
  c->version = DL_MON_VERSION;
  std::memcpy(c->host, Dl_mon_host, sizeof c->host);
  for (const TableInfo& t : kTables) dl_mon_control_entry(t.which)->avail = t.initial;
  dl_mon_control_tbl* first = &c->environments_tbl;
  for (int i = 0; i < 13; ++i) first[i].timestamp = now;
}

// Liveness reset: no other process is attached.
void mon_reset_current(dl_time32_t now) {
  for (const TableInfo& t : kTables) {
    if (t.which == DL_MON_ENV) continue;
    dl_mon_control_tbl* e = dl_mon_control_entry(t.which);
    e->avail = t.initial;
    e->num = 0;
    e->timestamp = now;
  }
}

// Opens monctl.dat and returns with the control lock held on a record of
// the current version (new ones initialised). The version check runs under
// the lock, so two first attachers cannot remove each other's files.
int mon_attach_control(dl_status_t* st) {
  dl_mon_tbl* ctl = &Dl_mon_tbls[DL_MON_CTL];
  char path[kPathSize];
  if (mon_path(path, ctl->filename, st)) return st->error;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (dl_mon_open_mapped_file(ctl, 1, nullptr, st) || dl_mon_lock_control(st)) {
      dl::Status scratch(0);
      dl_mon_close_mapped_file(ctl, &scratch);
      return st->error;
    }
    // Removed and re-created by another process meanwhile: start again.
    struct stat held;
    struct stat named;
    bool same = fstat(ctl->fd, &held) == 0 && lstat(path, &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    int version = same ? Dl_mon_control->version : -1;
    if (version == DL_MON_VERSION) return 0;
    if (version == 0) {
      // A new control record: any other file is a left-over.
      if (dl_mon_remove_file(&Dl_mon_tbls[DL_MON_LOCK], st) ||
          dl_mon_remove_file(&Dl_mon_tbls[DL_MON_ENV], st) || dl_mon_remove_files(false, st)) {
        dl_mon_unlock_control(st);
        return st->error;
      }
      mon_init_control(dl_time32(nullptr));
      return 0;
    }
    if (same) mon_trace("removing monitor files of another version", "dl_mon_init");
    if (same && dl_mon_remove_files(true, st)) {
      dl_mon_unlock_control(st);
      return st->error;
    }
    dl_mon_unlock_control(st);
    if (dl_mon_close_mapped_file(ctl, st)) return st->error;
  }
  return MON_FAIL(st, DL_EXCEPTION, "dlmon monctl.dat keeps changing");
}

// Checks every capacity of the control record before anything is mapped.
int mon_check_entries(dl_status_t* st) {
  for (const TableInfo& t : kTables) {
    dl_mon_control_tbl* e = dl_mon_control_entry(t.which);
    int64_t bytes = static_cast<int64_t>(e->avail) * Dl_mon_tbls[t.which].struct_size;
    char text[128];
    if (e->avail <= 0 || bytes > INT32_MAX) {
      std::snprintf(text, sizeof text, "dlmon %s.avail %d out of range", t.entry, e->avail);
      MON_FAIL(st, DL_EXCEPTION, text);
      st->info = e->avail;
      return st->error;
    }
    if (e->num < 0 || e->num > e->avail) {
      std::snprintf(text, sizeof text, "dlmon %s.num %d out of range", t.entry, e->num);
      MON_FAIL(st, DL_EXCEPTION, text);
      st->info = e->num;
      return st->error;
    }
  }
  return 0;
}

// Liveness lock on monlock.dat; a reset when no other process holds it.
int mon_attach_liveness(dl_status_t* st) {
  dl_mon_tbl* lk = &Dl_mon_tbls[DL_MON_LOCK];
  char path[kPathSize];
  if (lk->fd < 0 && (mon_path(path, lk->filename, st) || mon_open_file(path, &lk->fd, st)))
    return st->error;
  int rc = mon_lock(lk->fd, F_WRLCK, false, 0, 0);
  if (rc == 0) {
    mon_trace("no other process attached: resetting current tables", "dl_mon_init");
    mon_reset_current(dl_time32(nullptr));
    if (dl_mon_remove_files(false, st)) return st->error;
    rc = mon_lock(lk->fd, F_RDLCK, false, 0, 0);
  } else if (rc == EAGAIN || rc == EACCES) {
    rc = mon_lock(lk->fd, F_RDLCK, true, 0, 0);
  }
  if (rc) return MON_SYSERR(st, rc, lk->filename);
  return 0;
}

// Initialises info slots [from, to) as free.
void mon_init_info_slots(int which, int from, int to) {
  dl_mon_stmt_info* infos =
      static_cast<dl_mon_stmt_info*>(*Dl_mon_tbls[which].data_ptr);
  for (int i = from < 0 ? 0 : from; i < to; ++i) dl_mon_init_info_slot(&infos[i]);
}

// Maps a record file at capacity; an info file gets its new slots made
// free. Only the records the file did not hold yet are new: slots above
// num may be in use.
int mon_map_table(int which, int capacity, dl_status_t* st) {
  dl_mon_tbl* tbl = &Dl_mon_tbls[which];
  int prev = 0;
  int rc = tbl->fd < 0 ? dl_mon_open_mapped_file(tbl, capacity, &prev, st)
                       : dl_mon_expand_mapped_file(tbl, capacity, &prev, st);
  if (rc) return rc;
  if (which == DL_MON_SINFO || which == DL_MON_TINFO)
    mon_init_info_slots(which, prev / tbl->struct_size, capacity);
  return 0;
}

int mon_map_all(dl_status_t* st) {
  static const int kOrder[] = {DL_MON_ENV,   DL_MON_CONN,  DL_MON_STMTS, DL_MON_SINFO,
                               DL_MON_TASKS, DL_MON_TINFO, DL_MON_TDTLS, DL_MON_NSRVC,
                               DL_MON_NPOOL, DL_MON_NPROC};
  for (int which : kOrder) {
    int owner = which == DL_MON_SINFO ? DL_MON_STMTS : which == DL_MON_TINFO ? DL_MON_TASKS
                                                                             : which;
    if (mon_map_table(which, dl_mon_control_entry(owner)->avail, st)) return st->error;
  }
  return 0;
}

void mon_close_all() {
  dl::Status scratch(0);
  for (dl_mon_tbl& t : Dl_mon_tbls) dl_mon_close_mapped_file(&t, &scratch);
}

int mon_init_locked(dl_status_t* st) {
  dl_strncpy(Dl_mon_logs, dl_log_path(), sizeof Dl_mon_logs);
  if (!Dl_mon_logs[0]) return MON_FAIL(st, DL_EXCEPTION, "dlmon logs directory not set");
  char dumps[kPathSize];
  if (mon_path(dumps, "dumps", st) || mon_mkdirs(dumps, st)) return st->error;
  if (mon_attach_control(st)) return st->error;
  Dl_mon_attach_pid = getpid();
  if (mon_check_entries(st) == 0 && mon_attach_liveness(st) == 0) mon_map_all(st);
  dl_mon_unlock_control(st);
  return st->error;
}

}  // namespace

const char* dl_mon_logs_dir() { return Dl_mon_logs; }

// ------------------------------------------------------------ attaching

extern "C" int dl_mon_init(dl_status_t* status) {
  status->clear();
  if (Dl_mon_state == 1) return 0;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  if (Dl_mon_state == 1) return 0;
  mon_read_settings();
  // The history writers may run in a signal handler, where the time service
  // cannot start: start it here.
  time_t now = time(nullptr);
  struct tm local;
  dl_localtime_safe(&now, &local);
  if (Dl_mon_debug) dl_trace_msg("-> %s", "dl_mon_init");
  int rc = mon_init_locked(status);
  if (rc) {
    mon_close_all();
  } else {
    if (Dl_mon_debug >= 2) dl_mon_dump("dl_mon_init");
    Dl_mon_state = 1;
  }
  if (Dl_mon_debug) dl_trace_msg("<- %s %d", "dl_mon_init", rc);
  return rc;
}

extern "C" int dl_mon_get_control_tbl(const char* name, dl_mon_control_tbl** tbl,
                                      dl_status_t* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  *tbl = nullptr;
  if (!name) return DL_NULL_ARG(status, "name");
  if (dl_mon_init(status)) return status->error;
  static const struct {
    const char* name;
    size_t offset;
  } kNames[] = {
      {"$ENVIRONMENTS", offsetof(dl_mon_control, environments_tbl)},
      {"$CURRENT_CONNECTIONS", offsetof(dl_mon_control, connections_tbl)},
      {"$CURRENT_STATEMENTS", offsetof(dl_mon_control, statements_tbl)},
      {"$CURRENT_TASKS", offsetof(dl_mon_control, tasks_tbl)},
      {"$CURRENT_TASK_DETAILS", offsetof(dl_mon_control, task_dtls_tbl)},
      {"$NETWORK_SERVICES", offsetof(dl_mon_control, net_services_tbl)},
      {"$NETWORK_POOLS", offsetof(dl_mon_control, net_pools_tbl)},
      {"$NETWORK_PROCESSES", offsetof(dl_mon_control, net_processes_tbl)},
      {"$PROCESS_DUMPS", offsetof(dl_mon_control, process_dumps_tbl)},
      {"$PAST_CONNECTIONS", offsetof(dl_mon_control, past_connections_tbl)},
      {"$PAST_STATEMENTS", offsetof(dl_mon_control, past_statements_tbl)},
      {"$PAST_TASKS", offsetof(dl_mon_control, past_tasks_tbl)},
      {"$PAST_TASK_DETAILS", offsetof(dl_mon_control, past_task_dtls_tbl)},
  };
  for (const auto& n : kNames)
    if (strcasecmp(n.name, name) == 0) {
      *tbl = reinterpret_cast<dl_mon_control_tbl*>(reinterpret_cast<char*>(Dl_mon_control) +
                                                   n.offset);
      break;
    }
  return 0;
}

extern "C" bool dl_mon_file_is_monitor(const char* filename) {
  if (!filename || !*filename) return false;
  const char* slash = std::strrchr(filename, '/');
  const char* base = slash ? slash + 1 : filename;
  if (slash) {
    // The directory part must be the logs directory (case aside).
    std::string dir(filename, static_cast<size_t>(slash - filename));
    std::string logs = Dl_mon_logs[0] ? Dl_mon_logs : dl_log_path();
    while (logs.size() > 1 && logs.back() == '/') logs.pop_back();
    if (dir.empty()) dir = "/";
    if (strcasecmp(dir.c_str(), logs.c_str()) != 0) return false;
  }
  for (const dl_mon_tbl& t : Dl_mon_tbls)
    if (std::strcmp(base, t.filename) == 0) return true;
  size_t len = std::strlen(base);
  const char* dot = std::strrchr(base, '.');
  if (!dot || std::strcmp(dot, ".txt") != 0) return false;
  for (const char* prefix : {"connections_", "statements_", "tasks_", "taskdtls_"})
    if (len > std::strlen(prefix) && std::strncmp(base, prefix, std::strlen(prefix)) == 0)
      return true;
  return false;
}

// ------------------------------------------------------------ files

int dl_mon_open_mapped_file(dl_mon_tbl* tbl, int num, int* previous_size, dl_status_t* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  char path[kPathSize];
  if (mon_path(path, tbl->filename, status)) return status->error;
  if (tbl->fd >= 0) mon_unmap(tbl);
  else if (mon_open_file(path, &tbl->fd, status)) return status->error;
  return mon_map(tbl, num, previous_size, status);
}

int dl_mon_expand_mapped_file(dl_mon_tbl* tbl, int num, int* previous_size,
                              dl_status_t* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  if (tbl->fd < 0) return dl_mon_open_mapped_file(tbl, num, previous_size, status);
  mon_unmap(tbl);
  return mon_map(tbl, num, previous_size, status);
}

int dl_mon_close_mapped_file(dl_mon_tbl* tbl, dl_status_t* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  if (tbl->fd < 0) {
    if (tbl->data_ptr) *tbl->data_ptr = nullptr;
    tbl->avail = 0;
    return 0;
  }
  if (tbl->data_ptr && *tbl->data_ptr &&
      munmap(*tbl->data_ptr, static_cast<size_t>(tbl->struct_size) * tbl->avail) != 0)
    return MON_SYSERR(status, errno, tbl->filename);
  if (tbl->data_ptr) *tbl->data_ptr = nullptr;
  tbl->avail = 0;
  if (close(tbl->fd) != 0) return MON_SYSERR(status, errno, tbl->filename);
  tbl->fd = -1;
  return 0;
}

int dl_mon_lock_control(dl_status_t* status) {
  dl::Status scratch(0);
  dl_status_t* st = status->error ? &scratch : status;
  if (!status->error) status->clear();
  if (mon_refresh_after_fork(st)) return st->error;
  dl_mon_tbl* ctl = &Dl_mon_tbls[DL_MON_CTL];
  if (ctl->fd < 0) return MON_FAIL(st, DL_EXCEPTION, "dlmon monctl.dat not open");
  int rc = mon_lock(ctl->fd, F_WRLCK, true, 0, sizeof(dl_mon_control));
  if (rc) return MON_SYSERR(st, rc, ctl->filename);
  return 0;
}

int dl_mon_unlock_control(dl_status_t* status) {
  dl::Status scratch(0);
  dl_status_t* st = status->error ? &scratch : status;
  dl_mon_tbl* ctl = &Dl_mon_tbls[DL_MON_CTL];
  if (ctl->fd < 0) return MON_FAIL(st, DL_EXCEPTION, "dlmon monctl.dat not open");
  int rc = mon_lock(ctl->fd, F_UNLCK, false, 0, sizeof(dl_mon_control));
  if (rc) return MON_SYSERR(st, rc, ctl->filename);
  return 0;
}

int dl_mon_remove_file(dl_mon_tbl* tbl, dl_status_t* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  char path[kPathSize];
  if (mon_path(path, tbl->filename, status)) return status->error;
  // unlink removes a planted link itself, never its target.
  if (unlink(path) != 0 && errno != ENOENT) return MON_SYSERR(status, errno, path);
  return 0;
}

int dl_mon_remove_files(bool all, dl_status_t* status) {
  status->clear();
  if (all)
    for (int which : {DL_MON_LOCK, DL_MON_CTL, DL_MON_ENV})
      if (dl_mon_remove_file(&Dl_mon_tbls[which], status)) return status->error;
  for (int which = DL_MON_CONN; which < DL_MON_FILES; ++which)
    if (dl_mon_remove_file(&Dl_mon_tbls[which], status)) return status->error;
  return 0;
}

// ------------------------------------------------------------ slots

dl_mon_control_tbl* dl_mon_control_entry(int which) {
  if (!Dl_mon_control) return nullptr;
  dl_mon_control* c = Dl_mon_control;
  switch (which) {
    case DL_MON_ENV: return &c->environments_tbl;
    case DL_MON_CONN: return &c->connections_tbl;
    case DL_MON_STMTS:
    case DL_MON_SINFO: return &c->statements_tbl;
    case DL_MON_TASKS:
    case DL_MON_TINFO: return &c->tasks_tbl;
    case DL_MON_TDTLS: return &c->task_dtls_tbl;
    case DL_MON_NSRVC: return &c->net_services_tbl;
    case DL_MON_NPOOL: return &c->net_pools_tbl;
    case DL_MON_NPROC: return &c->net_processes_tbl;
    default: return nullptr;
  }
}

void* dl_mon_slot(int which, int slot) {
  if (which < 0 || which >= DL_MON_FILES) return nullptr;
  dl_mon_tbl* tbl = &Dl_mon_tbls[which];
  if (!tbl->data_ptr || !*tbl->data_ptr || slot < 0 || slot >= tbl->avail) return nullptr;
  return static_cast<char*>(*tbl->data_ptr) + static_cast<size_t>(slot) * tbl->struct_size;
}

void dl_mon_init_info_slot(dl_mon_stmt_info* info) {
  std::memset(static_cast<void*>(info), 0, sizeof *info);
  info->connectionidx = -1;
  dl_clock_reset(&info->clock);
  dl_clock_track_cpu(&info->clock);
}

const dl_mon_kt_state* dl_mon_kt_state_of(int routine) {
  if (routine < 0 || routine >= DL_MON_KT_ROUTINES) return nullptr;
  return &Dl_mon_kt_states[routine];
}

int dl_mon_check_capacity(int which, const char* operation, dl_status_t* status) {
  status->clear();
  const TableInfo* t = table_info(which);
  dl_mon_control_tbl* e = dl_mon_control_entry(which);
  if (!t || !e) return MON_FAIL(status, DL_EXCEPTION, "dlmon table not mapped");
  char text[128];
  if (e->num < 0) {
    std::snprintf(text, sizeof text, "dlmon %s.num < 0", t->entry);
    MON_FAIL(status, DL_EXCEPTION, text);
    status->info = e->num;
    return status->error;
  }
  int avail = e->avail;
  int size = Dl_mon_tbls[which].struct_size;
  if (avail <= 0 || e->num > avail) {
    std::snprintf(text, sizeof text, "dlmon %s.avail %d out of range", t->entry, avail);
    MON_FAIL(status, DL_EXCEPTION, text);
    status->info = avail;
    return status->error;
  }
  dl_mon_tbl* tbl = &Dl_mon_tbls[which];
  if (e->num >= avail) {
    int64_t grown = static_cast<int64_t>(avail) + t->step;
    if (grown * size > INT32_MAX) {
      std::snprintf(text, sizeof text, "dlmon %s cannot grow past %d records", t->entry, avail);
      MON_FAIL(status, DL_EXCEPTION, text);
      status->info = avail;
      return status->error;
    }
    avail = static_cast<int>(grown);
    if (Dl_mon_debug)
      dl_trace_msg("   %s expanded %s file", operation ? operation : "dl_mon", t->word);
    if (mon_map_table(which, avail, status)) return status->error;
    e->avail = avail;
  } else if (tbl->avail < avail) {
    if (mon_map_table(which, avail, status)) return status->error;
  }
  int info = info_of(which);
  if (info >= 0 && Dl_mon_tbls[info].avail != avail && mon_map_table(info, avail, status))
    return status->error;
  return 0;
}

int dl_mon_find_free_slot(int which, int* slot, dl_status_t* status) {
  status->clear();
  const TableInfo* t = table_info(which);
  dl_mon_control_tbl* e = dl_mon_control_entry(which);
  if (!t || !e || !slot) return DL_NULL_ARG(status, "slot");
  for (int i = 0; i < Dl_mon_tbls[which].avail; ++i) {
    int32_t id;
    std::memcpy(&id, static_cast<char*>(dl_mon_slot(which, i)) + t->id_offset, sizeof id);
    if (id == 0) {
      *slot = i;
      return 0;
    }
  }
  MON_FAIL(status, DL_MON_NO_FREE_SLOT, t->word);
  status->data[0] = e->avail;
  status->data[1] = e->num;
  return status->error;
}

int dl_mon_claim_slot(int which, const char* operation, int* slot, dl_status_t* status) {
  if (dl_mon_check_capacity(which, operation, status)) return status->error;
  return dl_mon_find_free_slot(which, slot, status);
}

int dl_mon_take_slot(int which, int slot, const void* record, dl_status_t* status) {
  status->clear();
  void* p = dl_mon_slot(which, slot);
  dl_mon_control_tbl* e = dl_mon_control_entry(which);
  if (!p || !e || !record) return MON_FAIL(status, DL_EXCEPTION, "dlmon slot out of range");
  std::memcpy(p, record, static_cast<size_t>(Dl_mon_tbls[which].struct_size));
  e->num += 1;
  e->timestamp = dl_time32(nullptr);
  return 0;
}

int dl_mon_release_slot(int which, int slot, int index_error, dl_status_t* status) {
  status->clear();
  const TableInfo* t = table_info(which);
  dl_mon_control_tbl* e = dl_mon_control_entry(which);
  void* p = dl_mon_slot(which, slot);
  int32_t id = 0;
  if (p && t) std::memcpy(&id, static_cast<char*>(p) + t->id_offset, sizeof id);
  if (!p || !t || !e || id == 0) {
    DL_FAIL(status, index_error);
    status->data[0] = slot + 1;
    return status->error;
  }
  std::memset(p, 0, static_cast<size_t>(Dl_mon_tbls[which].struct_size));
  if (e->num <= 0) {
    char text[128];
    std::snprintf(text, sizeof text, "dlmon %s.num was already 0", t->entry);
    return MON_FAIL(status, DL_EXCEPTION, text);
  }
  e->num -= 1;
  e->timestamp = dl_time32(nullptr);
  return 0;
}

// ------------------------------------------------------------ environments

int dl_mon_environment_entry(const char* filename, int* environmentid, dl_status_t* status) {
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (!environmentid) return DL_NULL_ARG(status, "environmentid");
  *environmentid = 0;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  if (dl_mon_check_capacity(DL_MON_ENV, "dl_mon_environment_entry", status))
    return status->error;
  dl_mon_control_tbl* e = &Dl_mon_control->environments_tbl;
  char* work = static_cast<char*>(
      dl_mem_imalloc(DL_MEM_DATA_HANDLE, kEnvBufferSize, 0, __FILE__, __LINE__));
  if (!work) {
    int err = errno;
    DL_FAIL(status, DL_NO_MEMORY);
    status->info = err;
    dl_status_text(status->context, "physical");
    status->data[0] = kEnvBufferSize;
    status->data64[0] = kEnvBufferSize;
    return status->error;
  }
  dl_strncpy(work, filename, kEnvBufferSize);
  dl::Status scratch(0);
  if (dl_file_name(work, kEnvBufferSize, "PARSE REALPATH LONGNAME FLATFILE", 0, &scratch) != 0)
    dl_strncpy(work, filename, kEnvBufferSize);
  work[255] = '\0';
  int n = e->num;
  for (int i = 0; i < n && i < Dl_mon_tbls[DL_MON_ENV].avail; ++i) {
    dl_mon_environment* env = &Dl_mon_environments[i];
    if (env->environmentid == 0) continue;
    char name[256];
    dl_strncpy(name, env->filename, sizeof name);
    if (std::strcmp(name, work) == 0 || dl_same_file(name, work) > 0) {
      *environmentid = i + 1;
      break;
    }
  }
  if (*environmentid == 0) {
    if (n >= Dl_mon_tbls[DL_MON_ENV].avail) {
      dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
      MON_FAIL(status, DL_MON_NO_FREE_SLOT, "environments");
      status->data[0] = e->avail;
      status->data[1] = e->num;
      return status->error;
    }
    dl_mon_environment* env = &Dl_mon_environments[n];
    std::memset(env, 0, sizeof *env);
    std::memcpy(env->host, Dl_mon_host, sizeof env->host);
    env->environmentid = n + 1;
    dl_strncpy(env->filename, work, sizeof env->filename);
    env->last_activity = dl_time32(nullptr);
    e->num = n + 1;
    e->timestamp = env->last_activity;
    *environmentid = n + 1;
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
  return 0;
}
