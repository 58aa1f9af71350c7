// Connection and statement records of the activity monitor: what the access
// layer reports for each connection and for each statement running on it.
// Every operation holds Dl_mon_main_mtx; those that create, end or restart
// a record also hold the control lock (mutex first).

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "dlmon.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"

namespace {

// Routine ids the access layer reports on task records.
bool routine_in(int routine_id, std::initializer_list<int> ids) {
  for (int id : ids)
    if (id == routine_id) return true;
  return false;
}

int fail_index(dl_status_t* st, int err, int index, const char* routine, int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  st->data[0] = index;
  return st->error;
}
#define REC_BAD_INDEX(st, err, index) fail_index((st), (err), (index), __func__, __LINE__)

void trace_bad_statement(const char* routine, int line, int statementidx) {
  if (Dl_mon_debug)
    dl_trace_msg("   %s(%d): invalid statement handle statementidx %d", routine, line,
                 statementidx);
}

// Entry and exit lines of the operations of this unit; the exit line and,
// at debug level 2, the text report are written when the scope ends.
class OpTrace {
 public:
  OpTrace(const char* name, dl_status_t* status) : name_(name), status_(status) {
    if (Dl_mon_debug) dl_trace_msg("-> %s", name_);
  }
  ~OpTrace() {
    if (report && Dl_mon_debug > 1) dl_mon_dump(name_);
    if (Dl_mon_debug) dl_trace_msg("<- %s %d", name_, status_->error);
  }
  OpTrace(const OpTrace&) = delete;
  OpTrace& operator=(const OpTrace&) = delete;
  bool report = false;  // set once the handles were checked

 private:
  const char* name_;
  dl_status_t* status_;
};

dl_mon_statement* statement_at(int statementidx) {
  return static_cast<dl_mon_statement*>(dl_mon_slot(DL_MON_STMTS, statementidx - 1));
}

dl_mon_stmt_info* stmt_info_at(int statementidx) {
  return static_cast<dl_mon_stmt_info*>(dl_mon_slot(DL_MON_SINFO, statementidx - 1));
}

// The state text of a routine, or null (status filled) for an id outside
// the routine table.
const char* routine_text(int routine_id, bool active, dl_status_t* st, const char* routine,
                         int line) {
  const dl_mon_kt_state* row = dl_mon_kt_state_of(routine_id);
  if (row) return active ? row->active_description : row->inactive_description;
  dl_status_fail(st, DL_INVALID_ARGUMENT, __FILE__, routine, line);
  std::snprintf(st->buffer, sizeof st->buffer, "routine_id %d", routine_id);
  st->info = routine_id;
  return nullptr;
}
#define REC_ROUTINE_TEXT(id, active, st) routine_text((id), (active), (st), __func__, __LINE__)

void stamp(int which, dl_time32_t t) {
  if (dl_mon_control_tbl* e = dl_mon_control_entry(which)) e->timestamp = t;
}

void copy_type(char (&to)[32], const char* from) {
  if (from && *from) dl_strncpy(to, from, sizeof to);
}

// Resets a statement to idle: ids, owners and cursor stay.
void reset_idle(dl_mon_statement* s, dl_time32_t now) {
  dl_mon_reset_idle(s, &dl_mon_statement::statement_type, now);
}

// Starts a new SQL statement on the record: a new id, the routine's active
// text, the type and the prepared text. `active` is the routine's text.
void restart_record(dl_mon_statement* s, int routine_id, const char* active,
                    const char* statement_type, const char* sql_statement, dl_time32_t now) {
  reset_idle(s, now);
  dl_mon_control_tbl* e = &Dl_mon_control->statements_tbl;
  s->statementid = ++e->sequence;
  s->routine = routine_id;
  dl_strncpy(s->state, active, sizeof s->state);
  copy_type(s->statement_type, statement_type);
  if (sql_statement && *sql_statement) dl_mon_copy_sql_statement(s->sql_statement, sql_statement);
}

}  // namespace

// ------------------------------------------------------------ shared checks

dl_mon_connection* dl_mon_rec_connection(int connectionidx) {
  return static_cast<dl_mon_connection*>(dl_mon_slot(DL_MON_CONN, connectionidx - 1));
}

dl_mon_environment* dl_mon_rec_environment(const dl_mon_connection* conn) {
  if (!conn || conn->connectionid == 0) return nullptr;
  return static_cast<dl_mon_environment*>(dl_mon_slot(DL_MON_ENV, conn->environmentid - 1));
}

dl_mon_connection* dl_mon_rec_info_connection(const dl_mon_stmt_info* info) {
  if (!info || info->connectionidx < 0) return nullptr;
  return dl_mon_rec_connection(info->connectionidx + 1);
}

void dl_mon_rec_touch_connection(dl_mon_connection* conn, dl_time32_t t) {
  conn->last_activity = t;
  if (dl_mon_environment* env = dl_mon_rec_environment(conn)) env->last_activity = t;
  stamp(DL_MON_CONN, t);
  stamp(DL_MON_ENV, t);
}

int dl_mon_rec_not_attached(dl_status_t* status, const char* routine, int line) {
  if (Dl_mon_state == 1 && Dl_mon_control) return 0;
  return dl_status_fail(status, DL_MON_NOT_INITIALISED, __FILE__, routine, line);
}

// ------------------------------------------------------------ predicates

extern "C" bool dl_mon_routine_is_task(int routine_id) {
  return routine_in(routine_id, {32, 49, 51, 52, 53, 54, 55, 58, 59, 60});
}

extern "C" bool dl_mon_routine_is_final(int routine_id) {
  return !routine_in(routine_id, {1, 3, 15, 18, 25, 26, 29, 30, 43, 48});
}

extern "C" bool dl_mon_routine_needs_restart(int routine_id) {
  if (routine_in(routine_id, {17, 24, 36, 40, 43})) return true;
  return routine_id >= 0 && routine_id < DL_MON_KT_ROUTINES &&
         dl_ktfunction_uses_instance(routine_id);
}

// ------------------------------------------------------------ connections

extern "C" int dl_mon_start_connection(dl_mon_conn_request* request, dl_status_t* status) {
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  if (dl_mon_init(status)) return status->error;
  request->environmentid = 0;
  request->connectionidx = 0;
  request->connectionid = 0;
  if (Dl_mon_disable) return 0;
  if (!request->filename) return DL_NULL_ARG(status, "filename");
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_start_connection", status);
  const dl_mon_net_process* proc = nullptr;
  if (request->processidx != 0) {
    proc = static_cast<dl_mon_net_process*>(dl_mon_slot(DL_MON_NPROC, request->processidx - 1));
    if (!proc) return REC_BAD_INDEX(status, DL_MON_BAD_NET_PROCESS, request->processidx);
  }
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  int slot = -1;
  int envid = 0;
  if (dl_mon_claim_slot(DL_MON_CONN, "dl_mon_start_connection", &slot, status) ||
      dl_mon_environment_entry(request->filename, &envid, status))
    return status->error;
  dl_mon_connection rec;
  std::memset(&rec, 0, sizeof rec);
  std::memcpy(rec.host, Dl_mon_host, sizeof rec.host);
  rec.environmentid = envid;
  rec.processid = proc ? proc->processid : 0;
  rec.connectionid = Dl_mon_control->connections_tbl.sequence + 1;
  dl_strncpy(rec.node, request->node, sizeof rec.node);
  dl_strncpy(rec.role, request->role, sizeof rec.role);
  dl_strncpy(rec.type, request->type, sizeof rec.type);
  rec.port = request->port;
  rec.pid = dl_getpid();
  rec.instance = request->instance;
  dl_strncpy(rec.client_host, request->client_host, sizeof rec.client_host);
  rec.client_pid = request->client_pid;
  rec.client_connectionid = request->client_connectionid;
  rec.start_time = rec.last_activity = dl_time32(nullptr);
  dl_strncpy(rec.state, Dl_mon_kt_states[0].active_description, sizeof rec.state);
  if (dl_mon_take_slot(DL_MON_CONN, slot, &rec, status)) return status->error;
  Dl_mon_control->connections_tbl.sequence = rec.connectionid;
  Dl_mon_control->connections_tbl.timestamp = rec.start_time;
  request->environmentid = envid;
  request->connectionidx = slot + 1;
  request->connectionid = rec.connectionid;
  return 0;
}

extern "C" int dl_mon_update_connection(int connectionidx, dl_mon_conn_request* request,
                                        dl_status_t* status) {
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_update_connection", status);
  dl_mon_connection* conn = dl_mon_rec_connection(connectionidx);
  if (!conn || conn->connectionid == 0)
    return REC_BAD_INDEX(status, DL_MON_BAD_CONNECTION, connectionidx);
  trace.report = true;
  dl_mon_connection rec = *conn;
  dl_strncpy(rec.type, request->type, sizeof rec.type);
  rec.port = request->port;
  dl_strncpy(rec.client_host, request->client_host, sizeof rec.client_host);
  rec.client_pid = request->client_pid;
  rec.client_connectionid = request->client_connectionid;
  rec.last_activity = dl_time32(nullptr);
  *conn = rec;
  stamp(DL_MON_CONN, rec.last_activity);
  request->connectionidx = connectionidx;
  request->connectionid = rec.connectionid;
  return 0;
}

extern "C" int dl_mon_end_connection(int connectionidx, dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_end_connection", status);
  dl_mon_connection* conn = dl_mon_rec_connection(connectionidx);
  dl_mon_environment* env = dl_mon_rec_environment(conn);
  if (!env) return REC_BAD_INDEX(status, DL_MON_BAD_CONNECTION, connectionidx);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  dl_time32_t now = dl_time32(nullptr);
  conn->last_activity = now;
  conn->state[0] = '\0';
  env->last_activity = now;
  stamp(DL_MON_CONN, now);
  stamp(DL_MON_ENV, now);
  dl_mon_write_connection_log(conn, true, status);
  dl::Status scratch(0);
  dl_status_t* st = status->error ? &scratch : status;
  dl_mon_release_slot(DL_MON_CONN, connectionidx - 1, DL_MON_BAD_CONNECTION, st);
  return status->error;
}

// ------------------------------------------------------------ statements

extern "C" int dl_mon_start_statement(dl_mon_stmt_request* request, dl_status_t* status) {
  status->clear();
  if (!request) return DL_NULL_ARG(status, "request");
  request->statementidx = 0;
  request->statementid = 0;
  if (Dl_mon_disable) return 0;
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_start_statement", status);
  dl_mon_connection* conn = dl_mon_rec_connection(request->connectionidx);
  if (!dl_mon_rec_environment(conn))
    return REC_BAD_INDEX(status, DL_MON_BAD_CONNECTION, request->connectionidx);
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  int slot = -1;
  if (dl_mon_claim_slot(DL_MON_STMTS, "dl_mon_start_statement", &slot, status))
    return status->error;
  dl_mon_stmt_info* info = stmt_info_at(slot + 1);
  if (!info) return REC_BAD_INDEX(status, DL_MON_BAD_STATEMENT, slot + 1);
  // The record is built off the mapping: 8 KiB of text need not be copied
  // twice, but a reader must never see a half-filled record.
  static dl_mon_statement rec;
  std::memset(&rec, 0, sizeof rec);
  std::memcpy(rec.host, Dl_mon_host, sizeof rec.host);
  rec.environmentid = conn->environmentid;
  rec.connectionid = conn->connectionid;
  rec.statementid = Dl_mon_control->statements_tbl.sequence + 1;
  rec.cursor = request->cursor;
  rec.start_time = rec.last_activity = dl_time32(nullptr);
  dl_strncpy(rec.state, Dl_mon_kt_states[0].active_description, sizeof rec.state);
  if (dl_mon_take_slot(DL_MON_STMTS, slot, &rec, status)) return status->error;
  Dl_mon_control->statements_tbl.sequence = rec.statementid;
  Dl_mon_control->statements_tbl.timestamp = rec.start_time;
  info->connectionidx = request->connectionidx - 1;
  dl_mon_rec_touch_connection(conn, rec.start_time);
  request->statementidx = slot + 1;
  request->statementid = rec.statementid;
  return 0;
}

extern "C" int dl_mon_statement_routine_entrance(int statementidx, int routine_id,
                                                 dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_statement_routine_entrance", status);
  dl_mon_statement* s = statement_at(statementidx);
  dl_mon_stmt_info* info = stmt_info_at(statementidx);
  if (!s || !info || s->statementid == 0) {
    trace_bad_statement(__func__, __LINE__, statementidx);
    return REC_BAD_INDEX(status, DL_MON_BAD_STATEMENT, statementidx);
  }
  const char* active = REC_ROUTINE_TEXT(routine_id, true, status);
  if (!active) return status->error;
  trace.report = true;
  dl_clock_reset(&info->clock);
  dl_clock_start(&info->clock);
  dl_time32_t now = dl_time32(nullptr);
  s->last_activity = now;
  s->routine = routine_id;
  dl_strncpy(s->state, active, sizeof s->state);
  stamp(DL_MON_STMTS, now);
  return 0;
}

namespace {

// The statement, its in-use info slot and its connection with a valid
// environment, as exit, restart and switch-restart need them.
int check_statement_in_use(int statementidx, dl_mon_statement** s, dl_mon_stmt_info** info,
                           dl_mon_connection** conn, dl_status_t* status, const char* routine,
                           int line) {
  *s = statement_at(statementidx);
  *info = stmt_info_at(statementidx);
  if (!*s || !*info || (*s)->statementid == 0 || (*info)->connectionidx == -1) {
    trace_bad_statement(routine, line, statementidx);
    return fail_index(status, DL_MON_BAD_STATEMENT, statementidx, routine, line);
  }
  *conn = dl_mon_rec_info_connection(*info);
  if (!dl_mon_rec_environment(*conn))
    return fail_index(status, DL_MON_BAD_CONNECTION, (*info)->connectionidx + 1, routine, line);
  return 0;
}
#define REC_CHECK_IN_USE(idx, s, info, conn, st) \
  check_statement_in_use((idx), (s), (info), (conn), (st), __func__, __LINE__)

}  // namespace

extern "C" int dl_mon_statement_routine_exit(int statementidx, uint64_t count, int routine_id,
                                             int error, int final, dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_statement_routine_exit", status);
  dl_mon_statement* s;
  dl_mon_stmt_info* info;
  dl_mon_connection* conn;
  if (REC_CHECK_IN_USE(statementidx, &s, &info, &conn, status)) return status->error;
  trace.report = true;
  if (s->routine == 0) return 0;
  const char* inactive = REC_ROUTINE_TEXT(routine_id, false, status);
  if (!inactive) return status->error;
  double cpu = 0, elapsed = 0;
  dl_clock_stop(&info->clock);
  dl_clock_get_values(&info->clock, &cpu, &elapsed);
  dl_time32_t now = dl_time32(nullptr);
  s->cpu += static_cast<float>(cpu);
  s->elapsed += static_cast<float>(elapsed);
  dl_strncpy(s->state, inactive, sizeof s->state);
  s->retrieved += count;
  s->error = error;
  s->last_activity = now;
  stamp(DL_MON_STMTS, now);
  if (final) {
    s->state[0] = '\0';
    dl_mon_write_statement_log(s, false, status);
    reset_idle(s, dl_time32(nullptr));
  }
  dl_strncpy(conn->state, Dl_mon_kt_states[0].active_description, sizeof conn->state);
  dl_mon_rec_touch_connection(conn, s->last_activity);
  return status->error;
}

extern "C" int dl_mon_statement_change_routine(int statementidx, int routine_id,
                                               dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_statement_change_routine", status);
  dl_mon_statement* s = statement_at(statementidx);
  if (!s || s->statementid == 0) {
    trace_bad_statement(__func__, __LINE__, statementidx);
    return REC_BAD_INDEX(status, DL_MON_BAD_STATEMENT, statementidx);
  }
  trace.report = true;
  if (s->routine == routine_id) return 0;
  const char* active = REC_ROUTINE_TEXT(routine_id, true, status);
  if (!active) return status->error;
  s->routine = routine_id;
  dl_strncpy(s->state, active, sizeof s->state);
  stamp(DL_MON_STMTS, dl_time32(nullptr));
  return 0;
}

extern "C" int dl_mon_statement_register_sql(int statementidx, int routine_id,
                                             const char* statement_type,
                                             const char* sql_statement, dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_statement_register_sql", status);
  dl_mon_statement* s = statement_at(statementidx);
  if (!s || s->statementid == 0) {
    trace_bad_statement(__func__, __LINE__, statementidx);
    return REC_BAD_INDEX(status, DL_MON_BAD_STATEMENT, statementidx);
  }
  const char* active = nullptr;
  if (s->routine != routine_id && !(active = REC_ROUTINE_TEXT(routine_id, true, status)))
    return status->error;
  trace.report = true;
  copy_type(s->statement_type, statement_type);
  if (sql_statement && *sql_statement) dl_mon_copy_sql_statement(s->sql_statement, sql_statement);
  if (active) {
    s->routine = routine_id;
    dl_strncpy(s->state, active, sizeof s->state);
  }
  stamp(DL_MON_STMTS, dl_time32(nullptr));
  return 0;
}

extern "C" int dl_mon_end_statement(int statementidx, dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_end_statement", status);
  dl_mon_statement* s = statement_at(statementidx);
  dl_mon_stmt_info* info = stmt_info_at(statementidx);
  // A free slot is refused: ending it again would lower num twice.
  if (!s || !info || s->statementid == 0) {
    trace_bad_statement(__func__, __LINE__, statementidx);
    return REC_BAD_INDEX(status, DL_MON_BAD_STATEMENT, statementidx);
  }
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  s->state[0] = '\0';
  stamp(DL_MON_STMTS, dl_time32(nullptr));
  dl_mon_write_statement_log(s, true, status);
  dl::Status scratch(0);
  dl_status_t* st = status->error ? &scratch : status;
  dl_mon_release_slot(DL_MON_STMTS, statementidx - 1, DL_MON_BAD_STATEMENT, st);
  dl_mon_init_info_slot(info);
  return status->error;
}

extern "C" int dl_mon_restart_statement(int statementidx, int routine_id,
                                        const char* statement_type, const char* sql_statement,
                                        dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_restart_statement", status);
  dl_mon_statement* s;
  dl_mon_stmt_info* info;
  dl_mon_connection* conn;
  if (REC_CHECK_IN_USE(statementidx, &s, &info, &conn, status)) return status->error;
  const char* active = REC_ROUTINE_TEXT(routine_id, true, status);
  if (!active) return status->error;
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  s->state[0] = '\0';
  dl_mon_write_statement_log(s, true, status);
  dl_time32_t now = dl_time32(nullptr);
  restart_record(s, routine_id, active, statement_type, sql_statement, now);
  stamp(DL_MON_STMTS, now);
  dl_mon_rec_touch_connection(conn, now);
  return status->error;
}

extern "C" int dl_mon_switch_statement(int old_statementidx, int new_statementidx,
                                       dl_status_t* status) {
  status->clear();
  if (old_statementidx == new_statementidx) return 0;
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_switch_statement", status);
  dl_mon_statement* from = statement_at(old_statementidx);
  dl_mon_stmt_info* from_info = stmt_info_at(old_statementidx);
  dl_mon_statement* to = statement_at(new_statementidx);
  dl_mon_stmt_info* to_info = stmt_info_at(new_statementidx);
  for (int idx : {old_statementidx, new_statementidx}) {
    dl_mon_statement* s = statement_at(idx);
    if (!s || !stmt_info_at(idx) || s->statementid == 0) {
      trace_bad_statement(__func__, __LINE__, idx);
      return REC_BAD_INDEX(status, DL_MON_BAD_STATEMENT, idx);
    }
  }
  const char* active = REC_ROUTINE_TEXT(from->routine, true, status);
  if (!active) return status->error;
  trace.report = true;
  to->last_activity = from->last_activity;
  to->routine = from->routine;
  to->cpu = from->cpu;
  to->elapsed = from->elapsed;
  dl_strncpy(to->state, active, sizeof to->state);
  to_info->clock = from_info->clock;
  reset_idle(from, dl_time32(nullptr));
  stamp(DL_MON_STMTS, from->last_activity);
  dl_clock_reset(&from_info->clock);
  return 0;
}

extern "C" int dl_mon_switch_restart_statement(int old_statementidx, int new_statementidx,
                                               int routine_id, const char* statement_type,
                                               const char* sql_statement, dl_status_t* status) {
  status->clear();
  if (dl_mon_rec_not_attached(status, __func__, __LINE__)) return status->error;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  OpTrace trace("dl_mon_switch_restart_statement", status);
  dl_mon_statement* from = statement_at(old_statementidx);
  dl_mon_stmt_info* from_info = stmt_info_at(old_statementidx);
  if (!from || !from_info || from->statementid == 0) {
    trace_bad_statement(__func__, __LINE__, old_statementidx);
    return REC_BAD_INDEX(status, DL_MON_BAD_STATEMENT, old_statementidx);
  }
  dl_mon_statement* to;
  dl_mon_stmt_info* to_info;
  dl_mon_connection* conn;
  if (REC_CHECK_IN_USE(new_statementidx, &to, &to_info, &conn, status)) return status->error;
  const char* active = REC_ROUTINE_TEXT(routine_id, true, status);
  if (!active) return status->error;
  trace.report = true;
  dl::MonControlLock lock(status);
  if (!lock.held()) return status->error;
  to->state[0] = '\0';
  dl_mon_write_statement_log(to, true, status);
  dl_time32_t now = dl_time32(nullptr);
  if (to != from) to_info->clock = from_info->clock;
  restart_record(to, routine_id, active, statement_type, sql_statement, now);
  dl_strncpy(conn->state, "Processing statement", sizeof conn->state);
  dl_mon_rec_touch_connection(conn, now);
  if (to != from) {
    reset_idle(from, now);
    dl_clock_reset(&from_info->clock);
  }
  stamp(DL_MON_STMTS, now);
  return status->error;
}
