// Activity monitor: the record files every process on a host maps from the
// logs directory (control record, environments, connections, statements,
// tasks, task details, network services, pools and processes), attaching,
// growth and slot rules, daily history logs, the text report and dumps.
// Thread-safety: record operations hold Dl_mon_main_mtx (network records
// Dl_mon_net_mtx), then the control lock, a record lock on monctl.dat.
#ifndef VORQUAL_DLMON_H
#define VORQUAL_DLMON_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <cstring>

#include "dlclock.h"
#include "dlcommon.h"
#include "dllog.h"
#include "dlthread.h"
#include "dltime.h"
#include "dlutstr.h"

// ------------------------------------------------------------ constants

enum {
  DL_MON_VERSION = 900,          // monctl.dat version of this layout
  DL_MON_SQL_SIZE = 8192,        // sql_statement of statements and tasks
  DL_MON_KT_ROUTINES = 61,       // access-layer routine ids 0 to 60
  DL_MON_ENV_STEP = 64,          // creation capacity and growth of monenv.dat
  DL_MON_REC_STEP = 256,         // connections, statements, tasks, task details
  DL_MON_NSRVC_INITIAL = 4,
  DL_MON_NPOOL_INITIAL = 8,
  DL_MON_NPROC_INITIAL = 256,
  DL_MON_NET_STEP = 4,           // growth of the three network files
  DL_MON_DEFAULT_DAYS = 30,      // history logs kept without a setting
};

// ------------------------------------------------------------ file layouts
// Host byte order (x86-64); each file is an array of fixed-size records,
// record i at i * size. All-zero bytes are a free slot.

// One control entry of monctl.dat.
struct dl_mon_control_tbl {
  int32_t avail;           // capacity in records of the shared file
  int32_t num;             // slots in use (process dumps: dumps written)
  int32_t sequence;        // last id handed out
  dl_time32_t timestamp;   // last change of the table
};
static_assert(sizeof(dl_mon_control_tbl) == 16, "control entry");

// monctl.dat: exactly one record.
struct dl_mon_control {
  char id[16];             // "Vorqual Monitor"
  char host[64];
  int32_t version;         // DL_MON_VERSION, 0 while not initialised
  dl_mon_control_tbl environments_tbl;
  dl_mon_control_tbl connections_tbl;
  dl_mon_control_tbl statements_tbl;
  dl_mon_control_tbl tasks_tbl;
  dl_mon_control_tbl task_dtls_tbl;
  dl_mon_control_tbl net_services_tbl;
  dl_mon_control_tbl net_pools_tbl;
  dl_mon_control_tbl net_processes_tbl;
  dl_mon_control_tbl process_dumps_tbl;
  dl_mon_control_tbl past_connections_tbl;
  dl_mon_control_tbl past_statements_tbl;
  dl_mon_control_tbl past_tasks_tbl;
  dl_mon_control_tbl past_task_dtls_tbl;
};
static_assert(sizeof(dl_mon_control) == 292, "monctl.dat record");
static_assert(offsetof(dl_mon_control, version) == 80, "version");
static_assert(offsetof(dl_mon_control, environments_tbl) == 84, "environments_tbl");
static_assert(offsetof(dl_mon_control, process_dumps_tbl) == 212, "process_dumps_tbl");
static_assert(offsetof(dl_mon_control, past_task_dtls_tbl) == 276, "past_task_dtls_tbl");

// monenv.dat: environment entries, appended and never removed.
struct dl_mon_environment {
  char host[64];
  int32_t environmentid;   // slot + 1
  char filename[256];      // real path, at most 255 characters
  dl_time32_t date_created;  // written as 0
  dl_time32_t last_activity;
};
static_assert(sizeof(dl_mon_environment) == 332, "monenv.dat record");
static_assert(offsetof(dl_mon_environment, filename) == 68, "filename");
static_assert(offsetof(dl_mon_environment, last_activity) == 328, "last_activity");

// monconn.dat
struct dl_mon_connection {
  char host[64];
  int32_t environmentid;
  int32_t processid;       // network process record serving it, 0 in-process
  int32_t connectionid;    // 0 = free slot
  char node[64];
  char role[16];
  char type[16];
  int32_t port;
  int32_t pid;
  int32_t instance;
  char client_host[64];
  int32_t client_pid;
  int32_t client_connectionid;
  dl_time32_t start_time;
  dl_time32_t last_activity;
  char state[256];
};
static_assert(sizeof(dl_mon_connection) == 520, "monconn.dat record");
static_assert(offsetof(dl_mon_connection, connectionid) == 72, "connectionid");
static_assert(offsetof(dl_mon_connection, port) == 172, "port");
static_assert(offsetof(dl_mon_connection, client_host) == 184, "client_host");
static_assert(offsetof(dl_mon_connection, start_time) == 256, "start_time");
static_assert(offsetof(dl_mon_connection, state) == 264, "state");

// monstmts.dat; montasks.dat has the same layout (dl_mon_task).
struct dl_mon_statement {
  char host[64];
  int32_t environmentid;
  int32_t connectionid;    // id, not slot, of the owning connection
  int32_t statementid;     // 0 = free slot
  int32_t cursor;
  int32_t routine;         // access-layer routine id
  int32_t error;
  uint64_t retrieved;
  dl_time32_t start_time;
  dl_time32_t last_activity;
  char state[256];
  float cpu;
  float elapsed;
  char statement_type[32];
  char sql_statement[DL_MON_SQL_SIZE];
};
static_assert(sizeof(dl_mon_statement) == 8592, "monstmts.dat record");
static_assert(offsetof(dl_mon_statement, retrieved) == 88, "retrieved");
static_assert(offsetof(dl_mon_statement, state) == 104, "state");
static_assert(offsetof(dl_mon_statement, cpu) == 360, "cpu");
static_assert(offsetof(dl_mon_statement, statement_type) == 368, "statement_type");
static_assert(offsetof(dl_mon_statement, sql_statement) == 400, "sql_statement");

struct dl_mon_task {
  char host[64];
  int32_t environmentid;
  int32_t connectionid;
  int32_t taskid;          // 0 = free slot
  int32_t cursor;
  int32_t routine;
  int32_t error;
  uint64_t retrieved;
  dl_time32_t start_time;
  dl_time32_t last_activity;
  char state[256];
  float cpu;
  float elapsed;
  char task_type[32];
  char sql_statement[DL_MON_SQL_SIZE];
};
static_assert(sizeof(dl_mon_task) == 8592, "montasks.dat record");
static_assert(offsetof(dl_mon_task, taskid) == 72, "taskid");
static_assert(offsetof(dl_mon_task, task_type) == 368, "task_type");
static_assert(offsetof(dl_mon_task, sql_statement) == 400, "sql_statement");

// monsinfo.dat and montinfo.dat: the owner's routine clock of slot i of
// the statement (task) file. Free: connectionidx -1, cleared clock with
// track_cpu set.
struct dl_mon_stmt_info {
  int32_t connectionidx;   // slot (from 0) of the owning connection
  int32_t reserved;
  dl::Clock clock;
};
typedef dl_mon_stmt_info dl_mon_task_info_t;
static_assert(sizeof(dl_mon_stmt_info) == 376, "monsinfo.dat record");
static_assert(offsetof(dl_mon_stmt_info, clock) == 8, "clock");
static_assert(sizeof(dl::Clock) == 368, "clock layout");
static_assert(offsetof(dl::Clock, started) == 4 && offsetof(dl::Clock, track_cpu) == 5,
              "clock flags");
static_assert(offsetof(dl::Clock, start_wall) == 8 && offsetof(dl::Clock, elapsed_cpu) == 32,
              "clock times");
static_assert(offsetof(dl::Clock, entries) == 40 && offsetof(dl::Clock, times) == 200 &&
                  offsetof(dl::Clock, entries_idx) == 360,
              "clock laps");

// montdtls.dat
struct dl_mon_task_detail {
  char host[64];
  int32_t taskid;
  int32_t task_detailid;   // 0 = free slot
  char object[128];
  char object_type[32];
  dl_time32_t start_time;
  dl_time32_t last_activity;
  uint64_t rows_processed;
  uint64_t keywords_processed;
  char state[256];
  float cpu;
  float elapsed;
};
static_assert(sizeof(dl_mon_task_detail) == 520, "montdtls.dat record");
static_assert(offsetof(dl_mon_task_detail, start_time) == 232, "start_time");
static_assert(offsetof(dl_mon_task_detail, rows_processed) == 240, "rows_processed");
static_assert(offsetof(dl_mon_task_detail, state) == 256, "state");
static_assert(offsetof(dl_mon_task_detail, cpu) == 512, "cpu");

// monnsrvc.dat
struct dl_mon_net_service {
  char host[64];
  int32_t serviceid;       // 0 = free slot
  int32_t port;
  int32_t pid;
  int32_t buffer_size;
  int32_t max_processes;
  int32_t idle_timeout;
  dl_time32_t start_time;
  dl_time32_t last_activity;
  char host_address_lookup;
  char reserved[7];
  char state[256];
};
static_assert(sizeof(dl_mon_net_service) == 360, "monnsrvc.dat record");
static_assert(offsetof(dl_mon_net_service, host_address_lookup) == 96, "host_address_lookup");
static_assert(offsetof(dl_mon_net_service, state) == 104, "state");

// monnpool.dat; transport is blank-padded, not terminated.
struct dl_mon_net_pool {
  char host[64];
  int32_t serviceid;
  int32_t environmentid;
  int32_t poolid;          // 0 = free slot
  int32_t port;
  char node[64];
  int32_t initial_processes;
  int32_t max_processes;
  int32_t growth_threshold;
  int32_t growth_increment;
  int32_t queue_wait;
  dl_time32_t start_time;
  dl_time32_t last_activity;
  char transport[8];
  char state[256];
};
static_assert(sizeof(dl_mon_net_pool) == 436, "monnpool.dat record");
static_assert(offsetof(dl_mon_net_pool, node) == 80, "node");
static_assert(offsetof(dl_mon_net_pool, transport) == 172, "transport");
static_assert(offsetof(dl_mon_net_pool, state) == 180, "state");

// monnproc.dat; transport is blank-padded, not terminated.
struct dl_mon_net_process {
  char host[64];
  int32_t serviceid;
  int32_t poolid;
  int32_t connectionid;
  int32_t processid;       // 0 = free slot
  int32_t pid;
  int32_t port;
  char client_host[64];
  int32_t client_pid;
  int32_t client_connectionid;
  dl_time32_t start_time;
  dl_time32_t last_activity;
  dl_time32_t last_assigned;
  char transport[8];
  char state[256];
};
static_assert(sizeof(dl_mon_net_process) == 436, "monnproc.dat record");
static_assert(offsetof(dl_mon_net_process, processid) == 76, "processid");
static_assert(offsetof(dl_mon_net_process, client_host) == 88, "client_host");
static_assert(offsetof(dl_mon_net_process, last_assigned) == 168, "last_assigned");
static_assert(offsetof(dl_mon_net_process, transport) == 172, "transport");

// One row of the routine-state table, found by its routine id.
struct dl_mon_kt_state {
  int32_t routine;
  char routine_name[32];
  char active_description[32];    // while the routine runs
  char inactive_description[32];  // after it returned
};
extern const dl_mon_kt_state Dl_mon_kt_states[DL_MON_KT_ROUTINES];

// ------------------------------------------------------------ request records
// Filled by callers in memory; no file format. Indexes are slot + 1.

struct dl_mon_conn_request {
  const char* filename;    // environment file
  char node[64];
  char role[64];
  char type[64];
  int32_t instance;
  int32_t processidx;      // network process serving it, 0 none
  int32_t port;
  char client_host[64];
  int32_t client_pid;
  int32_t client_connectionid;
  int32_t max_connections; // carried for the caller
  int32_t environmentid;   // results
  int32_t connectionidx;
  int32_t connectionid;
};

struct dl_mon_stmt_request {
  int32_t connectionidx;
  int32_t cursor;
  int32_t statementidx;    // results
  int32_t statementid;
};

struct dl_mon_task_request {
  int32_t connectionidx;
  int32_t cursor;
  int32_t taskidx;         // results
  int32_t taskid;
};

struct dl_mon_task_dtl_request {
  int32_t taskidx;
  char object[128];
  char object_type[32];
  uint64_t rows_processed;
  uint64_t keywords_processed;
  double cpu;
  double elapsed;
  int32_t request_type;    // 0 pending, 1 begins, 2 progress, 3 completed,
                           // 4 errored, 5 skipped, 6 inapplicable
  int32_t task_detailidx;  // results
  int32_t task_detailid;
};

struct dl_mon_net_srvc_request {
  int32_t port;
  int32_t buffer_size;
  int32_t max_processes;
  int32_t idle_timeout;
  char host_address_lookup;
  int32_t serviceid;       // results
  int32_t serviceidx;
};

struct dl_mon_net_pool_request {
  int32_t serviceidx;
  char filename[256];
  char node[64];
  char transport[8];
  int32_t initial_processes;
  int32_t max_processes;
  int32_t growth_threshold;
  int32_t growth_increment;
  int32_t queue_wait;
  int32_t poolid;          // results
  int32_t poolidx;
};

struct dl_mon_net_proc_request {
  int32_t serviceidx;
  int32_t poolidx;
  char transport[8];
  int32_t connectionid;
  char client_host[64];
  int32_t client_pid;
  int32_t client_connectionid;
  int32_t processid;       // results
  int32_t processidx;
};

// ------------------------------------------------------------ process state

// Descriptor of one monitor file, one per file in static storage.
struct dl_mon_tbl {
  const char* filename;    // name without directory
  int fd;                  // system descriptor, -1 when closed
  int struct_size;         // record size
  void** data_ptr;         // receives the mapping's address
  int avail;               // records this process maps
  dl_log log;              // history log (connections, statements, tasks,
  struct tm log_tm;        // task details) and its local date
  const char* log_prefix;  // "connections_" ..., null for other files
};

// The descriptors, in this order.
enum {
  DL_MON_CTL,
  DL_MON_LOCK,
  DL_MON_ENV,
  DL_MON_CONN,
  DL_MON_STMTS,
  DL_MON_SINFO,
  DL_MON_TASKS,
  DL_MON_TINFO,
  DL_MON_TDTLS,
  DL_MON_NSRVC,
  DL_MON_NPOOL,
  DL_MON_NPROC,
  DL_MON_FILES
};
extern dl_mon_tbl Dl_mon_tbls[DL_MON_FILES];

// The mappings (null while not mapped).
extern dl_mon_control* Dl_mon_control;
extern dl_mon_environment* Dl_mon_environments;
extern dl_mon_connection* Dl_mon_connections;
extern dl_mon_statement* Dl_mon_statements;
extern dl_mon_stmt_info* Dl_mon_stmt_infos;
extern dl_mon_task* Dl_mon_tasks;
extern dl_mon_task_info_t* Dl_mon_task_infos;
extern dl_mon_task_detail* Dl_mon_task_dtls;
extern dl_mon_net_service* Dl_mon_net_services;
extern dl_mon_net_pool* Dl_mon_net_pools;
extern dl_mon_net_process* Dl_mon_net_processes;

extern int Dl_mon_state;         // 1 once attached
extern int Dl_mon_debug;         // DL_MON_DEBUG level
extern int Dl_mon_disable;       // DL_MON_DISABLE exists
extern int Dl_mon_days_history;  // 0: no history logs
extern char Dl_mon_host[64];
extern dl::GlobalObject<dl::Mtx> Dl_mon_main_mtx;
extern dl::GlobalObject<dl::Mtx> Dl_mon_net_mtx;

// ------------------------------------------------------------ files and control table

extern "C" {
// Attaches the calling process once. 0 or the error number.
int dl_mon_init(dl_status_t* status);
// The control entry of a system table ("$CURRENT_CONNECTIONS" ..., any
// case), or null for another name (no error).
int dl_mon_get_control_tbl(const char* name, dl_mon_control_tbl** tbl, dl_status_t* status);
// Whether the name is a monitor file or history log of the logs directory.
bool dl_mon_file_is_monitor(const char* filename);
}

// The logs directory the monitor uses (filled at attach).
const char* dl_mon_logs_dir();

int dl_mon_open_mapped_file(dl_mon_tbl* tbl, int num, int* previous_size, dl_status_t* status);
int dl_mon_expand_mapped_file(dl_mon_tbl* tbl, int num, int* previous_size, dl_status_t* status);
int dl_mon_close_mapped_file(dl_mon_tbl* tbl, dl_status_t* status);
// The control lock. With an error already in the status, the call works on
// a scratch status so that the first error survives.
int dl_mon_lock_control(dl_status_t* status);
int dl_mon_unlock_control(dl_status_t* status);

namespace dl {
// Holds the control lock for a scope; the release keeps an earlier error.
class MonControlLock {
 public:
  explicit MonControlLock(dl_status_t* status) : status_(status) {
    held_ = dl_mon_lock_control(status) == 0;
  }
  ~MonControlLock() {
    if (held_) dl_mon_unlock_control(status_);
  }
  MonControlLock(const MonControlLock&) = delete;
  MonControlLock& operator=(const MonControlLock&) = delete;
  bool held() const { return held_; }

 private:
  dl_status_t* status_;
  bool held_;
};
}  // namespace dl

int dl_mon_remove_file(dl_mon_tbl* tbl, dl_status_t* status);
int dl_mon_remove_files(bool all, dl_status_t* status);
// Finds or appends the entry of an environment file; control lock held.
int dl_mon_environment_entry(const char* filename, int* environmentid, dl_status_t* status);

// Slot helpers shared by every record kind; mutex and control lock held.
// `which` is a descriptor index (DL_MON_CONN ...).
// The control entry of a record file (null for the control and lock files).
dl_mon_control_tbl* dl_mon_control_entry(int which);
// Capacity check: grows the shared file when full, remaps when another
// process grew it (statements and tasks also their info file). 10157 for
// a negative or out-of-range num or avail.
int dl_mon_check_capacity(int which, const char* operation, dl_status_t* status);
// The lowest free slot of this process's mapping; 10231 when none.
int dl_mon_find_free_slot(int which, int* slot, dl_status_t* status);
// The capacity check, then the lowest free slot: how every start routine
// claims the slot of its new record.
int dl_mon_claim_slot(int which, const char* operation, int* slot, dl_status_t* status);
// Copies a built record into a free slot, raises num and stamps the entry.
int dl_mon_take_slot(int which, int slot, const void* record, dl_status_t* status);
// Clears a used slot and lowers num; a free slot or one outside this
// process's mapping is refused with `index_error` (the table's index
// message), num 0 with 10157.
int dl_mon_release_slot(int which, int slot, int index_error, dl_status_t* status);
// The record address of slot i, or null outside this process's mapping.
void* dl_mon_slot(int which, int slot);
// Makes an info slot free: connectionidx -1, cleared clock tracking cpu.
void dl_mon_init_info_slot(dl_mon_stmt_info* info);
// The row of a routine id, or null outside 0 to 60.
const dl_mon_kt_state* dl_mon_kt_state_of(int routine);

// ------------------------------------------------------------ history logs, report, dumps
// Callers hold Dl_mon_main_mtx.

int dl_mon_check_log(dl_mon_tbl* tbl, bool already_locked, dl_status_t* status);
void dl_mon_write_connection_log(const dl_mon_connection* conn, bool already_locked,
                                 dl_status_t* status);
void dl_mon_write_statement_log(const dl_mon_statement* stmt, bool already_locked,
                                dl_status_t* status);
void dl_mon_write_task_log(const dl_mon_task* task, bool already_locked, dl_status_t* status);
void dl_mon_write_task_detail_log(const dl_mon_task_detail* taskdtl, bool already_locked,
                                  dl_status_t* status);
// "YYYYMMDDhhmmss" and the zone offset; `timestamp` holds 32 bytes.
void dl_mon_log_timestamp(char* timestamp, dl_time32_t t);
// SQL text into an 8,192-byte field: cut with "...", "$" options and
// password options dropped from its WITH clause.
void dl_mon_copy_sql_statement(char* target, const char* source);
// The text report of all current records, to the trace.
void dl_mon_dump(const char* msg);
void dl_mon_dump_timestamp(char* timestamp, dl_time32_t t, dl_time32_t cur_time);
// The two file-name formatters write at most trim - 1 characters and a NUL.
void dl_mon_dump_environment_filename(char* filename, int environmentid, const char* node,
                                      int trim);
void dl_mon_dump_connection_filename(char* filename, int connectionidx, int trim);
// A stack file under dumps and a line in processdumps.txt; ids negative
// when there is none.
int dl_mon_write_process_dump(int parm, int connectionid, int statementid, dl_status_t* status);

// ---- connection, statement, task, network and process records

// Resets a statement or task record to idle, its type field `type` emptied:
// ids, owners and cursor stay.
template <typename Rec, size_t N>
void dl_mon_reset_idle(Rec* r, char (Rec::*type)[N], dl_time32_t now) {
  if (!r->host[0]) std::memcpy(r->host, Dl_mon_host, sizeof r->host);
  r->routine = 0;
  r->error = 0;
  r->retrieved = 0;
  r->start_time = now;
  r->last_activity = now;
  dl_strncpy(r->state, Dl_mon_kt_states[0].active_description, sizeof r->state);
  r->cpu = 0;
  r->elapsed = 0;
  (r->*type)[0] = '\0';
  r->sql_statement[0] = '\0';
}
// Record operations: each clears its status and returns 0 or the error
// number it left there. Indexes are slot + 1 of this process's mapping;
// ending a slot that is already free is refused with the table's index
// error. Any thread; the network operations hold Dl_mon_net_mtx, the others
// Dl_mon_main_mtx.

extern "C" {
// How the access layer reports a routine (ids 0 to 60; others as noted in
// the definitions).
bool dl_mon_routine_is_task(int routine_id);
bool dl_mon_routine_is_final(int routine_id);
bool dl_mon_routine_needs_restart(int routine_id);

int dl_mon_start_connection(dl_mon_conn_request* request, dl_status_t* status);
int dl_mon_update_connection(int connectionidx, dl_mon_conn_request* request,
                             dl_status_t* status);
int dl_mon_end_connection(int connectionidx, dl_status_t* status);

int dl_mon_start_statement(dl_mon_stmt_request* request, dl_status_t* status);
int dl_mon_statement_routine_entrance(int statementidx, int routine_id, dl_status_t* status);
int dl_mon_statement_routine_exit(int statementidx, uint64_t count, int routine_id, int error,
                                  int final, dl_status_t* status);
int dl_mon_statement_change_routine(int statementidx, int routine_id, dl_status_t* status);
int dl_mon_statement_register_sql(int statementidx, int routine_id, const char* statement_type,
                                  const char* sql_statement, dl_status_t* status);
int dl_mon_end_statement(int statementidx, dl_status_t* status);
int dl_mon_restart_statement(int statementidx, int routine_id, const char* statement_type,
                             const char* sql_statement, dl_status_t* status);
int dl_mon_switch_statement(int old_statementidx, int new_statementidx, dl_status_t* status);
int dl_mon_switch_restart_statement(int old_statementidx, int new_statementidx, int routine_id,
                                    const char* statement_type, const char* sql_statement,
                                    dl_status_t* status);

int dl_mon_start_task(dl_mon_task_request* request, dl_status_t* status);
int dl_mon_end_task(int taskidx, dl_status_t* status);
// text is never null; an empty one only cuts the state at its ':'.
int dl_mon_checkpoint_task(int taskidx, uint64_t retrieved, const char* text,
                           dl_status_t* status);
int dl_mon_switch_statement_to_task(int statementidx, int taskidx, int routine,
                                    const char* task_type, const char* sql_statement,
                                    dl_status_t* status);
int dl_mon_task_routine_exit(int taskidx, uint64_t retrieved, int routine, int error,
                             dl_status_t* status);
int dl_mon_start_task_details(int count, dl_mon_task_dtl_request* requests,
                              dl_status_t* status);
int dl_mon_update_task_detail(int task_detailidx, dl_mon_task_dtl_request* request,
                              dl_status_t* status);
int dl_mon_checkpoint_task_detail(int task_detailidx, const char* state, dl_status_t* status);
int dl_mon_end_task_details(int count, const int* task_detailidxs, dl_status_t* status);

// Network records; the starts attach the process themselves. States are
// process states 1 to 7 (others "Unknown"), stored as "Starting" ....
int dl_mon_start_net_service(dl_mon_net_srvc_request* request, dl_status_t* status);
int dl_mon_start_net_pool(dl_mon_net_pool_request* request, dl_status_t* status);
int dl_mon_start_net_process(dl_mon_net_proc_request* request, dl_status_t* status);
int dl_mon_update_net_service(int serviceidx, dl_mon_net_srvc_request* request,
                              dl_status_t* status);
int dl_mon_update_net_pool(int poolidx, dl_mon_net_pool_request* request, dl_status_t* status);
int dl_mon_update_net_process(int processidx, dl_mon_net_proc_request* request,
                              dl_status_t* status);
int dl_mon_checkpoint_net_service(int serviceidx, int state, dl_status_t* status);
int dl_mon_checkpoint_net_pool(int poolidx, int state, dl_status_t* status);
int dl_mon_checkpoint_net_process(int processidx, int state, dl_status_t* status);
int dl_mon_end_net_service(int serviceidx, dl_status_t* status);
int dl_mon_end_net_pool(int poolidx, dl_status_t* status);
int dl_mon_end_net_process(int processidx, dl_status_t* status);

// Frees every record of the calling process at its end (parm: 0 normal,
// a signal, or a pseudo-signal), writing their history lines, a process
// dump for a core-dumping signal, and closing the monitor files when that
// is safe. Waits on no mutex; may run in a signal handler.
void dl_mon_release_process(int parm, dl_status_t* status);
}

// Unmaps and closes every monitor file and history log of this process,
// stopping at the first failure.
int dl_mon_close_files(dl_status_t* status);

// Helpers of the record units; callers hold Dl_mon_main_mtx.
// The connection at a 1-based index of this process's mapping, or null.
dl_mon_connection* dl_mon_rec_connection(int connectionidx);
// The environment entry of a connection in use, or null when its
// environmentid is not an entry of this process's mapping.
dl_mon_environment* dl_mon_rec_environment(const dl_mon_connection* conn);
// The connection an info slot names, or null (free slot, bad index).
dl_mon_connection* dl_mon_rec_info_connection(const dl_mon_stmt_info* info);
// Sets the last activity of a connection and its environment to t and
// stamps both tables.
void dl_mon_rec_touch_connection(dl_mon_connection* conn, dl_time32_t t);
// 0 when this process is attached, else DL_MON_NOT_INITIALISED filled
// for the routine named.
int dl_mon_rec_not_attached(dl_status_t* status, const char* routine, int line);

// ---- end of connection, statement, task, network and process records

#endif
