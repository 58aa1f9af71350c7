// Task, task-detail and network records of the activity monitor: the long
// work of connections (index maintenance, helpers, grid work) with its
// units, and the network server's services, pools and worker processes.
// Task operations hold Dl_mon_main_mtx, network ones Dl_mon_net_mtx; the
// operations that change a table's num also hold the control lock, taken
// after the mutex. A changed record is built in a private copy and copied
// over the shared slot in one piece.

#include <cstdio>
#include <cstring>

#include "dllocale.h"
#include "dlmon.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"

namespace {

// Writes the exit line (with `exit_format`, "<- %s %d" unless given) when
// the scope ends, and the text report at debug level 2 once the handles
// were checked.
class ExitTrace {
 public:
  ExitTrace(const char* name, dl_status_t* status) : name_(name), status_(status) {}
  ~ExitTrace() {
    if (report && Dl_mon_debug > 1) {
      dl::MtxGuard guard(Dl_mon_main_mtx.obj);
      dl_mon_dump(name_);
    }
    if (!Dl_mon_debug) return;
    if (returning)
      dl_trace_msg("<- %s: returning %d %d", name_, *returning, status_->error);
    else if (colon)
      dl_trace_msg("<- %s: %d", name_, status_->error);
    else
      dl_trace_msg("<- %s %d", name_, status_->error);
  }
  ExitTrace(const ExitTrace&) = delete;
  ExitTrace& operator=(const ExitTrace&) = delete;
  bool report = false;
  const int32_t* returning = nullptr;  // value shown before the error
  bool colon = false;                  // "<- %s: %d"

 private:
  const char* name_;
  dl_status_t* status_;
};

int fail_index(dl_status_t* st, int err, int index, const char* routine, int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  st->data[0] = index;
  return st->error;
}
#define BAD_INDEX(st, err, index) fail_index((st), (err), (index), __func__, __LINE__)

int fail_routine(dl_status_t* st, int routine_id, const char* routine, int line) {
  dl_status_fail(st, DL_INVALID_ARGUMENT, __FILE__, routine, line);
  std::snprintf(st->buffer, sizeof st->buffer, "routine %d", routine_id);
  return st->error;
}
#define BAD_ROUTINE(st, routine_id) fail_routine((st), (routine_id), __func__, __LINE__)

void trace_bad(const char* routine, int line, const char* what, const char* field, int idx) {
  if (Dl_mon_debug)
    dl_trace_msg("   %s(%d): invalid %s handle %s %d", routine, line, what, field, idx);
}

void stamp(int which, dl_time32_t t) {
  if (dl_mon_control_tbl* e = dl_mon_control_entry(which)) e->timestamp = t;
}

// A bounded copy of a request's text field, which may lack its NUL.
template <size_t N, size_t M>
void copy_field(char (&to)[N], const char (&from)[M]) {
  size_t n = strnlen(from, M);
  if (n > N - 1) n = N - 1;
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// The transport name blank-padded to its 8 characters, no NUL.
void copy_transport(char (&to)[8], const char (&from)[8]) {
  size_t n = strnlen(from, sizeof from);
  std::memset(to, ' ', sizeof to);
  std::memcpy(to, from, n);
}

// The process state word, lowered after its first letter ("Starting").
void state_text(char (&to)[256], int state) {
  dl_strncpy(to, dl_process_state_token(state), sizeof to);
  if (to[0]) dl_locale_strlwr(to + 1);
}

// ------------------------------------------------------------ tasks

dl_mon_task* task_at(int taskidx) {
  return static_cast<dl_mon_task*>(dl_mon_slot(DL_MON_TASKS, taskidx - 1));
}

dl_mon_stmt_info* task_info_at(int taskidx) {
  return static_cast<dl_mon_stmt_info*>(dl_mon_slot(DL_MON_TINFO, taskidx - 1));
}

dl_mon_task_detail* detail_at(int idx) {
  return static_cast<dl_mon_task_detail*>(dl_mon_slot(DL_MON_TDTLS, idx - 1));
}

// The task detail in use at `idx`; null with DL_MON_BAD_TASK_DETAIL otherwise.
dl_mon_task_detail* check_detail(int idx, dl_status_t* st, const char* routine, int line) {
  dl_mon_task_detail* d = detail_at(idx);
  if (d && d->task_detailid != 0) return d;
  trace_bad(routine, line, "task detail", "task_detailidx", idx);
  fail_index(st, DL_MON_BAD_TASK_DETAIL, idx, routine, line);
  return nullptr;
}
#define CHECK_DETAIL(idx, st) check_detail((idx), (st), __func__, __LINE__)

// The task (in use), its info slot in use and its connection with a valid
// environment; 10271 or 10232 otherwise.
int check_task(int taskidx, dl_mon_task** task, dl_mon_stmt_info** info,
               dl_mon_connection** conn, dl_status_t* st, const char* routine, int line) {
  *task = task_at(taskidx);
  *info = task_info_at(taskidx);
  if (!*task || !*info || (*task)->taskid == 0 || (*info)->connectionidx == -1) {
    trace_bad(routine, line, "task", "taskidx", taskidx);
    return fail_index(st, DL_MON_BAD_TASK, taskidx, routine, line);
  }
  *conn = dl_mon_rec_info_connection(*info);
  if (!dl_mon_rec_environment(*conn))
    return fail_index(st, DL_MON_BAD_CONNECTION, (*info)->connectionidx + 1, routine, line);
  return 0;
}
#define CHECK_TASK(idx, task, info, conn, st) \
  check_task((idx), (task), (info), (conn), (st), __func__, __LINE__)

// The fixed part of a task: every field before its SQL text.
constexpr size_t kTaskFixed = offsetof(dl_mon_task, sql_statement);

// Connection state and activity after a task change.
void connection_state(dl_mon_connection* conn, const char* state, dl_time32_t now) {
  dl_strncpy(conn->state, state, sizeof conn->state);
  dl_mon_rec_touch_connection(conn, now);
}

// The task's state cut at its first ':' and the new progress text added.
void checkpoint_state(char (&state)[256], const char* text) {
  if (char* colon = std::strchr(state, ':')) *colon = '\0';
  if (!*text) return;
  size_t len = std::strlen(state);
  std::snprintf(state + len, sizeof state - len, "%s%s", len ? ": " : "", text);
}

// Work buffer for task records built off the mapping (Dl_mon_main_mtx held).
dl_mon_task Task_work;

}  // namespace

extern "C" int dl_mon_start_task(dl_mon_task_request* request, dl_status_t* status) {
  static const char kName[] = "dl_mon_start_task";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  if (Dl_mon_debug) dl_trace_msg("-> %s: %d %d", kName, request->connectionidx, request->cursor);
  request->taskidx = 0;
  request->taskid = 0;
  ExitTrace trace(kName, status);
  trace.returning = &request->taskid;
  if (Dl_mon_disable) return 0;
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_connection* conn = dl_mon_rec_connection(request->connectionidx);
  if (!dl_mon_rec_environment(conn))
    return BAD_INDEX(status, DL_MON_BAD_CONNECTION, request->connectionidx);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  int slot = -1;
  if (dl_mon_claim_slot(DL_MON_TASKS, kName, &slot, status))
    return status->error;
  dl_mon_stmt_info* info = task_info_at(slot + 1);
  if (!info) return BAD_INDEX(status, DL_MON_BAD_TASK, slot + 1);
  dl_mon_task& rec = Task_work;
  std::memset(&rec, 0, sizeof rec);
  std::memcpy(rec.host, Dl_mon_host, sizeof rec.host);
  rec.start_time = rec.last_activity = dl_time32(nullptr);
  dl_strncpy(rec.state, Dl_mon_kt_states[0].active_description, sizeof rec.state);
  rec.taskid = Dl_mon_control->tasks_tbl.sequence + 1;
  rec.connectionid = conn->connectionid;
  rec.environmentid = conn->environmentid;
  rec.cursor = request->cursor;
  if (dl_mon_take_slot(DL_MON_TASKS, slot, &rec, status)) return status->error;
  Dl_mon_control->tasks_tbl.sequence = rec.taskid;
  Dl_mon_control->tasks_tbl.timestamp = rec.start_time;
  info->connectionidx = request->connectionidx - 1;
  dl_mon_rec_touch_connection(conn, rec.start_time);
  request->taskidx = slot + 1;
  request->taskid = rec.taskid;
  return 0;
}

extern "C" int dl_mon_end_task(int taskidx, dl_status_t* status) {
  static const char kName[] = "dl_mon_end_task";
  status->clear();
  if (Dl_mon_debug) dl_trace_msg("-> %s: %d", kName, taskidx);
  ExitTrace trace(kName, status);
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_task* task = task_at(taskidx);
  dl_mon_stmt_info* info = task_info_at(taskidx);
  // A free slot is refused: ending it again would lower num twice.
  if (!task || !info || task->taskid == 0) {
    trace_bad(__func__, __LINE__, "task", "taskidx", taskidx);
    return BAD_INDEX(status, DL_MON_BAD_TASK, taskidx);
  }
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  task->state[0] = '\0';
  stamp(DL_MON_TASKS, dl_time32(nullptr));
  dl_mon_write_task_log(task, true, status);
  dl::Status scratch(0);
  dl_mon_release_slot(DL_MON_TASKS, taskidx - 1, DL_MON_BAD_TASK,
                      status->error ? &scratch : status);
  dl_mon_init_info_slot(info);
  return status->error;
}

extern "C" int dl_mon_checkpoint_task(int taskidx, uint64_t retrieved, const char* text,
                                      dl_status_t* status) {
  static const char kName[] = "dl_mon_checkpoint_task";
  status->clear();
  if (!text) text = "";
  if (Dl_mon_debug)
    dl_trace_msg("-> %s: %d %lu %s", kName, taskidx, static_cast<unsigned long>(retrieved), text);
  ExitTrace trace(kName, status);
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_task* task;
  dl_mon_stmt_info* info;
  dl_mon_connection* conn;
  if (CHECK_TASK(taskidx, &task, &info, &conn, status)) return status->error;
  trace.report = true;
  double cpu = 0, elapsed = 0;
  dl_clock_stop(&info->clock);
  dl_clock_get_values(&info->clock, &cpu, &elapsed);
  dl_clock_reset(&info->clock);
  dl_clock_start(&info->clock);
  dl_mon_task& rec = Task_work;
  std::memcpy(&rec, task, kTaskFixed);
  rec.cpu += static_cast<float>(cpu);
  rec.elapsed += static_cast<float>(elapsed);
  rec.retrieved = retrieved;
  checkpoint_state(rec.state, text);
  rec.last_activity = dl_time32(nullptr);
  std::memcpy(task, &rec, kTaskFixed);
  stamp(DL_MON_TASKS, rec.last_activity);
  dl_mon_rec_touch_connection(conn, rec.last_activity);
  return 0;
}

extern "C" int dl_mon_switch_statement_to_task(int statementidx, int taskidx, int routine,
                                               const char* task_type, const char* sql_statement,
                                               dl_status_t* status) {
  static const char kName[] = "dl_mon_switch_statement_to_task";
  status->clear();
  if (Dl_mon_debug) dl_trace_msg("-> %s: %d %d", kName, statementidx, taskidx);
  ExitTrace trace(kName, status);
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_statement* stmt =
      static_cast<dl_mon_statement*>(dl_mon_slot(DL_MON_STMTS, statementidx - 1));
  dl_mon_stmt_info* stmt_info =
      static_cast<dl_mon_stmt_info*>(dl_mon_slot(DL_MON_SINFO, statementidx - 1));
  if (!stmt || !stmt_info || stmt->statementid == 0) {
    trace_bad(__func__, __LINE__, "statement", "statementidx", statementidx);
    return BAD_INDEX(status, DL_MON_BAD_STATEMENT, statementidx);
  }
  dl_mon_task* task;
  dl_mon_stmt_info* info;
  dl_mon_connection* conn;
  if (CHECK_TASK(taskidx, &task, &info, &conn, status)) return status->error;
  const dl_mon_kt_state* row = dl_mon_kt_state_of(routine);
  if (!row) return BAD_ROUTINE(status, routine);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  info->clock = stmt_info->clock;
  dl_time32_t now = dl_time32(nullptr);
  dl_mon_task& rec = Task_work;
  std::memcpy(&rec, task, sizeof rec);
  dl_mon_reset_idle(&rec, &dl_mon_task::task_type, now);
  rec.routine = routine;
  dl_strncpy(rec.state, row->active_description, sizeof rec.state);
  rec.taskid = ++Dl_mon_control->tasks_tbl.sequence;
  if (task_type && *task_type) dl_strncpy(rec.task_type, task_type, sizeof rec.task_type);
  if (sql_statement && *sql_statement) dl_mon_copy_sql_statement(rec.sql_statement, sql_statement);
  std::memcpy(task, &rec, sizeof rec);
  stamp(DL_MON_TASKS, now);
  connection_state(conn, "Processing statement", now);
  dl_mon_reset_idle(stmt, &dl_mon_statement::statement_type, now);
  stamp(DL_MON_STMTS, now);
  dl_clock_reset(&stmt_info->clock);
  return 0;
}

extern "C" int dl_mon_task_routine_exit(int taskidx, uint64_t retrieved, int routine, int error,
                                        dl_status_t* status) {
  static const char kName[] = "dl_mon_task_routine_exit";
  status->clear();
  const dl_mon_kt_state* row = dl_mon_kt_state_of(routine);
  if (Dl_mon_debug)
    dl_trace_msg("-> %s: %d %lu %s %d", kName, taskidx, static_cast<unsigned long>(retrieved),
                 row ? row->routine_name : "?", error);
  ExitTrace trace(kName, status);
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_task* task;
  dl_mon_stmt_info* info;
  dl_mon_connection* conn;
  if (CHECK_TASK(taskidx, &task, &info, &conn, status)) return status->error;
  trace.report = true;
  if (task->routine == 0) return 0;
  if (!row) return BAD_ROUTINE(status, routine);
  double cpu = 0, elapsed = 0;
  dl_clock_stop(&info->clock);
  dl_clock_get_values(&info->clock, &cpu, &elapsed);
  dl_mon_task& rec = Task_work;
  std::memcpy(&rec, task, kTaskFixed);
  rec.cpu += static_cast<float>(cpu);
  rec.elapsed += static_cast<float>(elapsed);
  dl_strncpy(rec.state, row->inactive_description, sizeof rec.state);
  rec.error = error;
  rec.retrieved = retrieved;
  rec.last_activity = dl_time32(nullptr);
  std::memcpy(task, &rec, kTaskFixed);
  task->state[0] = '\0';
  dl_mon_write_task_log(task, false, status);
  dl_time32_t now = dl_time32(nullptr);
  std::memcpy(&rec, task, sizeof rec);
  dl_mon_reset_idle(&rec, &dl_mon_task::task_type, now);
  std::memcpy(task, &rec, sizeof rec);
  stamp(DL_MON_TASKS, now);
  connection_state(conn, Dl_mon_kt_states[0].active_description, now);
  return status->error;
}

// ------------------------------------------------------------ task details

namespace {

const char* detail_start_state(int request_type) {
  if (request_type == 0) return "Pending";
  if (request_type == 6) return "Inapplicable";
  return "";
}

void detail_progress(dl_mon_task_detail* d, const dl_mon_task_dtl_request* r) {
  d->last_activity = dl_time32(nullptr);
  d->rows_processed = r->rows_processed;
  d->keywords_processed = r->keywords_processed;
  d->cpu = static_cast<float>(r->cpu);
  d->elapsed = static_cast<float>(r->elapsed);
}

}  // namespace

extern "C" int dl_mon_start_task_details(int count, dl_mon_task_dtl_request* requests,
                                         dl_status_t* status) {
  static const char kName[] = "dl_mon_start_task_details";
  status->clear();
  if (Dl_mon_debug) dl_trace_msg("-> %s: %d", kName, count);
  ExitTrace trace(kName, status);
  trace.colon = true;
  if (count < 0) {
    DL_FAIL(status, DL_INVALID_ARGUMENT);
    std::snprintf(status->buffer, sizeof status->buffer, "count %d", count);
    return status->error;
  }
  if (count > 0 && !requests) return DL_NULL_ARG(status, "requests");
  for (int i = 0; i < count; ++i) {
    requests[i].task_detailidx = 0;
    requests[i].task_detailid = 0;
  }
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  dl_mon_control_tbl* e = &Dl_mon_control->task_dtls_tbl;
  for (int i = 0; i < count; ++i) {
    dl_mon_task_dtl_request* r = &requests[i];
    dl_mon_task* task = task_at(r->taskidx);
    if (!task || task->taskid == 0) {
      trace_bad(__func__, __LINE__, "task", "taskidx", r->taskidx);
      return BAD_INDEX(status, DL_MON_BAD_TASK, r->taskidx);
    }
    int slot = -1;
    if (dl_mon_claim_slot(DL_MON_TDTLS, kName, &slot, status))
      return status->error;
    dl_mon_task_detail rec;
    std::memset(&rec, 0, sizeof rec);
    std::memcpy(rec.host, Dl_mon_host, sizeof rec.host);
    rec.task_detailid = e->sequence + 1;
    rec.taskid = task->taskid;
    copy_field(rec.object, r->object);
    copy_field(rec.object_type, r->object_type);
    dl_strncpy(rec.state, detail_start_state(r->request_type), sizeof rec.state);
    if (dl_mon_take_slot(DL_MON_TDTLS, slot, &rec, status)) return status->error;
    e->sequence = rec.task_detailid;
    r->task_detailidx = slot + 1;
    r->task_detailid = rec.task_detailid;
  }
  return 0;
}

extern "C" int dl_mon_update_task_detail(int task_detailidx, dl_mon_task_dtl_request* request,
                                         dl_status_t* status) {
  static const char kName[] = "dl_mon_update_task_detail";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  if (Dl_mon_debug) dl_trace_msg("-> %s: %d", kName, task_detailidx);
  ExitTrace trace(kName, status);
  trace.returning = &request->task_detailid;
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_task_detail* d = CHECK_DETAIL(task_detailidx, status);
  if (!d) return status->error;
  trace.report = true;
  dl_mon_task_detail rec = *d;
  switch (request->request_type) {
    case 1:
      rec.start_time = rec.last_activity = dl_time32(nullptr);
      dl_strncpy(rec.state, "Processing", sizeof rec.state);
      break;
    case 2:
      detail_progress(&rec, request);
      break;
    case 3:
      detail_progress(&rec, request);
      dl_strncpy(rec.state, "Completed", sizeof rec.state);
      break;
    case 4:
      detail_progress(&rec, request);
      dl_strncpy(rec.state, "Errored", sizeof rec.state);
      break;
    case 5:
      dl_strncpy(rec.state, "Skipped", sizeof rec.state);
      break;
    case 6:
      dl_strncpy(rec.state, "Inapplicable", sizeof rec.state);
      break;
    default:
      break;
  }
  *d = rec;
  stamp(DL_MON_TDTLS, dl_time32(nullptr));
  request->task_detailidx = task_detailidx;
  request->task_detailid = rec.task_detailid;
  return 0;
}

extern "C" int dl_mon_checkpoint_task_detail(int task_detailidx, const char* state,
                                             dl_status_t* status) {
  static const char kName[] = "dl_mon_checkpoint_task_detail";
  status->clear();
  if (!state) return DL_NULL_ARG(status, "state");
  if (Dl_mon_debug) dl_trace_msg("-> %s: s: %d s: %s", kName, task_detailidx, state);
  ExitTrace trace(kName, status);
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_task_detail* d = CHECK_DETAIL(task_detailidx, status);
  if (!d) return status->error;
  trace.report = true;
  dl_mon_task_detail rec = *d;
  dl_strncpy(rec.state, state, sizeof rec.state);
  rec.last_activity = dl_time32(nullptr);
  *d = rec;
  stamp(DL_MON_TDTLS, rec.last_activity);
  return 0;
}

extern "C" int dl_mon_end_task_details(int count, const int* task_detailidxs,
                                       dl_status_t* status) {
  static const char kName[] = "dl_mon_end_task_details";
  status->clear();
  if (Dl_mon_debug) dl_trace_msg("-> %s: %d", kName, count);
  ExitTrace trace(kName, status);
  if (count > 0 && !task_detailidxs) return DL_NULL_ARG(status, "task_detailidxs");
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  for (int i = 0; i < count; ++i) {
    int idx = task_detailidxs[i];
    dl_mon_task_detail* d = detail_at(idx);
    // A free slot is refused: ending it again would lower num twice.
    if (!d || d->task_detailid == 0) {
      trace_bad(__func__, __LINE__, "task detail", "task_detailidx", idx);
      return BAD_INDEX(status, DL_MON_BAD_TASK_DETAIL, idx);
    }
    if (std::strcmp(d->state, "Inapplicable") != 0) d->state[0] = '\0';
    stamp(DL_MON_TDTLS, dl_time32(nullptr));
    dl::Status log(0);
    dl_mon_write_task_detail_log(d, true, &log);
    if (log.error && !status->error) *status = log;
    dl::Status scratch(0);
    dl_status_t* st = status->error ? &scratch : status;
    if (dl_mon_release_slot(DL_MON_TDTLS, idx - 1, DL_MON_BAD_TASK_DETAIL, st)) break;
  }
  return status->error;
}

// ------------------------------------------------------------ network records

namespace {

template <typename T>
T* net_at(int which, int idx) {
  return static_cast<T*>(dl_mon_slot(which, idx - 1));
}

// Attaches and zeroes a start's results; true when the start goes on.
bool net_start_begins(int32_t* id, int32_t* idx, dl_status_t* status) {
  if (dl_mon_init(status)) return false;
  *id = 0;
  *idx = 0;
  return !Dl_mon_disable;
}

int32_t net_id(const dl_mon_net_service& r) { return r.serviceid; }
int32_t net_id(const dl_mon_net_pool& r) { return r.poolid; }
int32_t net_id(const dl_mon_net_process& r) { return r.processid; }

// A new record of `tbl`: zeroed, this host, the next id of the table, start
// and activity now, state "Starting". The caller fills the rest.
template <typename T>
void net_new(T* rec, int32_t T::*id, const dl_mon_control_tbl& tbl) {
  std::memset(rec, 0, sizeof *rec);
  std::memcpy(rec->host, Dl_mon_host, sizeof rec->host);
  rec->*id = tbl.sequence + 1;
  rec->start_time = rec->last_activity = dl_time32(nullptr);
  state_text(rec->state, 1);
}

// Copies the built record into its claimed slot, advances the table's
// sequence and hands the id and 1-based index back.
template <typename T>
int net_publish(int which, int slot, const T& rec, dl_mon_control_tbl* tbl, int32_t* id,
                int32_t* idx, dl_status_t* status) {
  if (dl_mon_take_slot(which, slot, &rec, status)) return status->error;
  tbl->sequence = net_id(rec);
  tbl->timestamp = rec.start_time;
  *id = net_id(rec);
  *idx = slot + 1;
  return 0;
}

}  // namespace

extern "C" int dl_mon_start_net_service(dl_mon_net_srvc_request* request, dl_status_t* status) {
  static const char kName[] = "dl_mon_start_net_service";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  if (Dl_mon_debug)
    dl_trace_msg("-> %s: p: %d b: %d m: %d i: %d h: %c", kName, request->port,
                 request->buffer_size, request->max_processes, request->idle_timeout,
                 request->host_address_lookup ? request->host_address_lookup : ' ');
  ExitTrace trace(kName, status);
  trace.returning = &request->serviceidx;
  if (!net_start_begins(&request->serviceid, &request->serviceidx, status)) return status->error;
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  int slot = -1;
  if (dl_mon_claim_slot(DL_MON_NSRVC, kName, &slot, status))
    return status->error;
  dl_mon_control_tbl* e = &Dl_mon_control->net_services_tbl;
  dl_mon_net_service rec;
  net_new(&rec, &dl_mon_net_service::serviceid, *e);
  rec.port = request->port;
  rec.pid = dl_getpid();
  rec.buffer_size = request->buffer_size;
  rec.max_processes = request->max_processes;
  rec.idle_timeout = request->idle_timeout;
  rec.host_address_lookup = request->host_address_lookup;
  return net_publish(DL_MON_NSRVC, slot, rec, e, &request->serviceid, &request->serviceidx,
                     status);
}

extern "C" int dl_mon_start_net_pool(dl_mon_net_pool_request* request, dl_status_t* status) {
  static const char kName[] = "dl_mon_start_net_pool";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  char filename[256];
  char node[64];
  copy_field(filename, request->filename);
  copy_field(node, request->node);
  if (Dl_mon_debug) {
    char transport[9];
    copy_field(transport, request->transport);
    dl_trace_msg("-> %s: s: %d f: %s n: %s t: %s i: %d m: %d t: %d i: %d w: %d", kName,
                 request->serviceidx, filename, node, transport, request->initial_processes,
                 request->max_processes, request->growth_threshold, request->growth_increment,
                 request->queue_wait);
  }
  ExitTrace trace(kName, status);
  trace.returning = &request->poolidx;
  if (!net_start_begins(&request->poolid, &request->poolidx, status)) return status->error;
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  const dl_mon_net_service* srvc = net_at<dl_mon_net_service>(DL_MON_NSRVC, request->serviceidx);
  if (!srvc || srvc->serviceid == 0)
    return BAD_INDEX(status, DL_MON_BAD_NET_SERVICE, request->serviceidx);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  int envid = 0;
  int slot = -1;
  if (dl_mon_environment_entry(filename, &envid, status) ||
      dl_mon_claim_slot(DL_MON_NPOOL, kName, &slot, status))
    return status->error;
  dl_mon_control_tbl* e = &Dl_mon_control->net_pools_tbl;
  dl_mon_net_pool rec;
  net_new(&rec, &dl_mon_net_pool::poolid, *e);
  rec.environmentid = envid;
  rec.serviceid = srvc->serviceid;
  rec.port = srvc->port;
  dl_strncpy(rec.node, node, sizeof rec.node);
  copy_transport(rec.transport, request->transport);
  rec.initial_processes = request->initial_processes;
  rec.max_processes = request->max_processes;
  rec.growth_threshold = request->growth_threshold;
  rec.growth_increment = request->growth_increment;
  rec.queue_wait = request->queue_wait;
  return net_publish(DL_MON_NPOOL, slot, rec, e, &request->poolid, &request->poolidx, status);
}

extern "C" int dl_mon_start_net_process(dl_mon_net_proc_request* request, dl_status_t* status) {
  static const char kName[] = "dl_mon_start_net_process";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  char client_host[64];
  copy_field(client_host, request->client_host);
  if (Dl_mon_debug) {
    char transport[9];
    copy_field(transport, request->transport);
    dl_trace_msg("-> %s: s: %d p: %d t: %s c: %d ch: %s cp: %d cc: %d", kName,
                 request->serviceidx, request->poolidx, transport, request->connectionid,
                 client_host, request->client_pid, request->client_connectionid);
  }
  ExitTrace trace(kName, status);
  trace.returning = &request->processidx;
  if (!net_start_begins(&request->processid, &request->processidx, status))
    return status->error;
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  const dl_mon_net_service* srvc = net_at<dl_mon_net_service>(DL_MON_NSRVC, request->serviceidx);
  if (!srvc || srvc->serviceid == 0)
    return BAD_INDEX(status, DL_MON_BAD_NET_SERVICE, request->serviceidx);
  const dl_mon_net_pool* pool = nullptr;
  if (request->poolidx != 0) {
    pool = net_at<dl_mon_net_pool>(DL_MON_NPOOL, request->poolidx);
    if (!pool || pool->poolid == 0)
      return BAD_INDEX(status, DL_MON_BAD_NET_POOL, request->poolidx);
  }
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  int slot = -1;
  if (dl_mon_claim_slot(DL_MON_NPROC, kName, &slot, status))
    return status->error;
  dl_mon_control_tbl* e = &Dl_mon_control->net_processes_tbl;
  dl_mon_net_process rec;
  net_new(&rec, &dl_mon_net_process::processid, *e);
  rec.serviceid = srvc->serviceid;
  rec.port = srvc->port;
  rec.poolid = pool ? pool->poolid : 0;
  rec.pid = dl_getpid();
  rec.connectionid = request->connectionid;
  dl_strncpy(rec.client_host, client_host, sizeof rec.client_host);
  rec.client_pid = request->client_pid;
  rec.client_connectionid = request->client_connectionid;
  copy_transport(rec.transport, request->transport);
  rec.last_assigned = rec.start_time;
  return net_publish(DL_MON_NPROC, slot, rec, e, &request->processid, &request->processidx,
                     status);
}

namespace {

// The frame of update, checkpoint and end: attached, network mutex held,
// the record of a valid index in use.
template <typename T>
T* net_record(int which, int idx, int err, dl_status_t* status, const char* routine, int line) {
  if (dl_mon_rec_not_attached(status, routine, line)) return nullptr;
  T* rec = net_at<T>(which, idx);
  if (!rec || net_id(*rec) == 0) {
    fail_index(status, err, idx, routine, line);
    return nullptr;
  }
  return rec;
}
#define NET_RECORD(T, which, idx, err, st) net_record<T>((which), (idx), (err), (st), __func__, __LINE__)

}  // namespace

extern "C" int dl_mon_update_net_service(int serviceidx, dl_mon_net_srvc_request* request,
                                         dl_status_t* status) {
  static const char kName[] = "dl_mon_update_net_service";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  if (Dl_mon_debug)
    dl_trace_msg("-> %s: s: %d b: %d m: %d i: %d h: %d", kName, serviceidx, request->buffer_size,
                 request->max_processes, request->idle_timeout, request->host_address_lookup);
  ExitTrace trace(kName, status);
  trace.returning = &request->serviceidx;
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  dl_mon_net_service* p =
      NET_RECORD(dl_mon_net_service, DL_MON_NSRVC, serviceidx, DL_MON_BAD_NET_SERVICE, status);
  if (!p) return status->error;
  trace.report = true;
  dl_mon_net_service rec = *p;
  rec.buffer_size = request->buffer_size;
  rec.max_processes = request->max_processes;
  rec.idle_timeout = request->idle_timeout;
  rec.host_address_lookup = request->host_address_lookup;
  rec.last_activity = dl_time32(nullptr);
  *p = rec;
  stamp(DL_MON_NSRVC, rec.last_activity);
  return 0;
}

extern "C" int dl_mon_update_net_pool(int poolidx, dl_mon_net_pool_request* request,
                                      dl_status_t* status) {
  static const char kName[] = "dl_mon_update_net_pool";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  if (Dl_mon_debug)
    dl_trace_msg("-> %s: p: %d i: %d m: %d t: %d i: %d w: %d", kName, poolidx,
                 request->initial_processes, request->max_processes, request->growth_threshold,
                 request->growth_increment, request->queue_wait);
  ExitTrace trace(kName, status);
  trace.returning = &request->poolidx;
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  dl_mon_net_pool* p = NET_RECORD(dl_mon_net_pool, DL_MON_NPOOL, poolidx, DL_MON_BAD_NET_POOL,
                                  status);
  if (!p) return status->error;
  trace.report = true;
  dl_mon_net_pool rec = *p;
  rec.initial_processes = request->initial_processes;
  rec.max_processes = request->max_processes;
  rec.growth_threshold = request->growth_threshold;
  rec.growth_increment = request->growth_increment;
  rec.queue_wait = request->queue_wait;
  rec.last_activity = dl_time32(nullptr);
  *p = rec;
  stamp(DL_MON_NPOOL, rec.last_activity);
  return 0;
}

extern "C" int dl_mon_update_net_process(int processidx, dl_mon_net_proc_request* request,
                                         dl_status_t* status) {
  static const char kName[] = "dl_mon_update_net_process";
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  char client_host[64];
  copy_field(client_host, request->client_host);
  if (Dl_mon_debug)
    dl_trace_msg("-> %s: p: %d c: %d ch: %s cp: %d cc: %d", kName, processidx,
                 request->connectionid, client_host, request->client_pid,
                 request->client_connectionid);
  ExitTrace trace(kName, status);
  trace.returning = &request->processidx;
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  dl_mon_net_process* p = NET_RECORD(dl_mon_net_process, DL_MON_NPROC, processidx,
                                     DL_MON_BAD_NET_PROCESS, status);
  if (!p) return status->error;
  trace.report = true;
  dl_mon_net_process rec = *p;
  rec.connectionid = request->connectionid;
  dl_strncpy(rec.client_host, client_host, sizeof rec.client_host);
  rec.client_pid = request->client_pid;
  rec.client_connectionid = request->client_connectionid;
  rec.last_activity = rec.last_assigned = dl_time32(nullptr);
  *p = rec;
  stamp(DL_MON_NPROC, rec.last_activity);
  return 0;
}

namespace {

template <typename T>
int net_checkpoint(const char* name, const char* format, int which, int idx, int state, int err,
                   dl_status_t* status) {
  status->clear();
  if (Dl_mon_debug) dl_trace_msg(format, name, idx, state);
  ExitTrace trace(name, status);
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  T* p = net_record<T>(which, idx, err, status, name, __LINE__);
  if (!p) return status->error;
  trace.report = true;
  T rec = *p;
  state_text(rec.state, state);
  rec.last_activity = dl_time32(nullptr);
  *p = rec;
  stamp(which, rec.last_activity);
  return 0;
}

int net_end(const char* name, int which, int idx, int err, dl_status_t* status) {
  status->clear();
  if (Dl_mon_debug) dl_trace_msg("-> %s: %d", name, idx);
  ExitTrace trace(name, status);
  if (dl_mon_rec_not_attached(status, name, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_net_mtx.obj);
  // The release refuses a free slot or an index outside the mapping.
  if (!dl_mon_slot(which, idx - 1)) return fail_index(status, err, idx, name, __LINE__);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  return dl_mon_release_slot(which, idx - 1, err, status);
}

}  // namespace

extern "C" int dl_mon_checkpoint_net_service(int serviceidx, int state, dl_status_t* status) {
  return net_checkpoint<dl_mon_net_service>("dl_mon_checkpoint_net_service", "-> %s: s: %d s: %d",
                                            DL_MON_NSRVC, serviceidx, state,
                                            DL_MON_BAD_NET_SERVICE, status);
}

extern "C" int dl_mon_checkpoint_net_pool(int poolidx, int state, dl_status_t* status) {
  return net_checkpoint<dl_mon_net_pool>("dl_mon_checkpoint_net_pool", "-> %s: p: %d s: %d",
                                         DL_MON_NPOOL, poolidx, state, DL_MON_BAD_NET_POOL,
                                         status);
}

extern "C" int dl_mon_checkpoint_net_process(int processidx, int state, dl_status_t* status) {
  return net_checkpoint<dl_mon_net_process>("dl_mon_checkpoint_net_process",
                                            "-> %s: p: %d s: %d", DL_MON_NPROC, processidx,
                                            state, DL_MON_BAD_NET_PROCESS, status);
}

extern "C" int dl_mon_end_net_service(int serviceidx, dl_status_t* status) {
  return net_end("dl_mon_end_net_service", DL_MON_NSRVC, serviceidx, DL_MON_BAD_NET_SERVICE,
                 status);
}

extern "C" int dl_mon_end_net_pool(int poolidx, dl_status_t* status) {
  return net_end("dl_mon_end_net_pool", DL_MON_NPOOL, poolidx, DL_MON_BAD_NET_POOL, status);
}

extern "C" int dl_mon_end_net_process(int processidx, dl_status_t* status) {
  return net_end("dl_mon_end_net_process", DL_MON_NPROC, processidx, DL_MON_BAD_NET_PROCESS,
                 status);
}
