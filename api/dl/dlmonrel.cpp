// Release of a process's monitor records at its end: its connections with
// their tasks, task details and statements, its network processes and its
// services with their pools are logged and freed, a core-dumping signal
// leaves a process dump, and the monitor files are closed when that is
// safe. Runs at exit and inside signal handling: it waits on no mutex that
// an interrupted thread of this process may hold.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dlmon.h"
#include "dlsignal.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"

namespace {

const char kName[] = "dl_mon_release_process";

// Keeps the first failure: later calls work on a scratch status.
class FirstError {
 public:
  explicit FirstError(dl_status_t* status) : status_(status) {}
  dl_status_t* next() {
    scratch_.init();
    return status_->error ? &scratch_ : status_;
  }

 private:
  dl_status_t* status_;
  dl::Status scratch_;
};

// Takes a mutex only when it is free or already this thread's (it is
// recursive); never waits.
class TryMutex {
 public:
  explicit TryMutex(dl::Mtx& m) : m_(m), held_(m.try_lock()) {}
  ~TryMutex() {
    if (held_) m_.unlock();
  }
  TryMutex(const TryMutex&) = delete;
  TryMutex& operator=(const TryMutex&) = delete;

 private:
  dl::Mtx& m_;
  bool held_;
};

template <typename T>
T* slot_at(int which, int slot) {
  return static_cast<T*>(dl_mon_slot(which, slot));
}

int mapped(int which) { return Dl_mon_tbls[which].avail; }

// Zeroes a record and lowers its table's num; a num of 0 stays 0.
void free_record(int which, void* record, const char* num_word) {
  dl_mon_control_tbl* e = dl_mon_control_entry(which);
  if (e) e->timestamp = dl_time32(nullptr);
  std::memset(record, 0, static_cast<size_t>(Dl_mon_tbls[which].struct_size));
  if (!e) return;
  if (e->num > 0)
    e->num -= 1;
  else if (Dl_mon_debug)
    dl_trace_msg("   %s: Num %s was already 0", kName, num_word);
}

// The state a record is left with: the aborted text on a signal, else empty.
void end_state(char (&state)[256], const char* aborted) {
  dl_strncpy(state, aborted, sizeof state);
}

struct Release {
  int pid;
  const char* aborted;  // "" for a normal end
  bool locked;          // this process holds the control lock
  int last_connectionid = -1;
  int last_statementid = -1;
  FirstError* errors;

  void task_details(int taskid) {
    for (int i = 0; i < mapped(DL_MON_TDTLS); ++i) {
      auto* d = slot_at<dl_mon_task_detail>(DL_MON_TDTLS, i);
      if (!d || d->task_detailid == 0 || d->taskid != taskid) continue;
      if (*aborted || std::strcmp(d->state, "Inapplicable") != 0) end_state(d->state, aborted);
      dl_mon_write_task_detail_log(d, locked, errors->next());
      if (Dl_mon_debug) dl_trace_msg("   %s: Clearing task_detailid %d", kName, d->task_detailid);
      free_record(DL_MON_TDTLS, d, "task details");
    }
  }

  void tasks(int connectionid) {
    for (int i = 0; i < mapped(DL_MON_TASKS); ++i) {
      auto* t = slot_at<dl_mon_task>(DL_MON_TASKS, i);
      if (!t || t->taskid == 0 || t->connectionid != connectionid) continue;
      task_details(t->taskid);
      end_state(t->state, aborted);
      dl_mon_write_task_log(t, locked, errors->next());
      if (Dl_mon_debug) dl_trace_msg("   %s: Clearing taskid %d", kName, t->taskid);
      free_record(DL_MON_TASKS, t, "tasks");
      if (auto* info = slot_at<dl_mon_stmt_info>(DL_MON_TINFO, i)) dl_mon_init_info_slot(info);
    }
  }

  void statements(int connectionid) {
    for (int i = 0; i < mapped(DL_MON_STMTS); ++i) {
      auto* s = slot_at<dl_mon_statement>(DL_MON_STMTS, i);
      if (!s || s->statementid == 0 || s->connectionid != connectionid) continue;
      last_statementid = s->statementid;
      end_state(s->state, aborted);
      dl_mon_write_statement_log(s, locked, errors->next());
      if (Dl_mon_debug) dl_trace_msg("   %s: Clearing statementid %d", kName, s->statementid);
      free_record(DL_MON_STMTS, s, "statements");
      if (auto* info = slot_at<dl_mon_stmt_info>(DL_MON_SINFO, i)) dl_mon_init_info_slot(info);
    }
  }

  void connections() {
    for (int i = 0; i < mapped(DL_MON_CONN); ++i) {
      auto* c = slot_at<dl_mon_connection>(DL_MON_CONN, i);
      if (!c || c->connectionid == 0 || c->pid != pid) continue;
      last_connectionid = c->connectionid;
      tasks(c->connectionid);
      statements(c->connectionid);
      end_state(c->state, aborted);
      dl_mon_write_connection_log(c, locked, errors->next());
      if (Dl_mon_debug) dl_trace_msg("   %s: Clearing connectionid %d", kName, c->connectionid);
      free_record(DL_MON_CONN, c, "connections");
    }
  }

  void network() {
    for (int i = 0; i < mapped(DL_MON_NPROC); ++i) {
      auto* p = slot_at<dl_mon_net_process>(DL_MON_NPROC, i);
      if (!p || p->processid == 0 || p->pid != pid) continue;
      if (Dl_mon_debug) dl_trace_msg("   %s: Clearing processid %d", kName, p->processid);
      free_record(DL_MON_NPROC, p, "net_processes");
    }
    for (int i = 0; i < mapped(DL_MON_NSRVC); ++i) {
      auto* s = slot_at<dl_mon_net_service>(DL_MON_NSRVC, i);
      if (!s || s->serviceid == 0 || s->pid != pid) continue;
      for (int j = 0; j < mapped(DL_MON_NPOOL); ++j) {
        auto* p = slot_at<dl_mon_net_pool>(DL_MON_NPOOL, j);
        if (!p || p->poolid == 0 || p->serviceid != s->serviceid) continue;
        if (Dl_mon_debug) dl_trace_msg("   %s: Clearing poolid %d", kName, p->poolid);
        free_record(DL_MON_NPOOL, p, "net_pools");
      }
      if (Dl_mon_debug) dl_trace_msg("   %s: Clearing serviceid %d", kName, s->serviceid);
      free_record(DL_MON_NSRVC, s, "net_services");
    }
  }
};

}  // namespace

int dl_mon_close_files(dl_status_t* status) {
  static const char kClose[] = "dl_mon_close_files";
  status->clear();
  if (Dl_mon_debug) dl_trace_msg("-> %s", kClose);
  int rc = dl_mon_close_mapped_file(&Dl_mon_tbls[DL_MON_CTL], status);
  dl_mon_tbl* lock = &Dl_mon_tbls[DL_MON_LOCK];
  // Closing the descriptor drops its shared lock; a process made by fork
  // shares the open file with its parent, whose lock then stays.
  if (rc == 0 && lock->fd >= 0) {
    if (close(lock->fd) != 0) {
      rc = DL_SYSERR(status, errno);
      dl_status_file_args(status, lock->filename);
    } else {
      lock->fd = -1;
    }
  }
  for (int which = DL_MON_ENV; rc == 0 && which < DL_MON_FILES; ++which)
    rc = dl_mon_close_mapped_file(&Dl_mon_tbls[which], status);
  for (int which : {DL_MON_CONN, DL_MON_STMTS, DL_MON_TASKS, DL_MON_TDTLS}) {
    dl_mon_tbl* tbl = &Dl_mon_tbls[which];
    if (rc != 0 || tbl->log.fd <= 0) continue;
    rc = dl_log_close(&tbl->log, status);
    std::memset(&tbl->log_tm, 0, sizeof tbl->log_tm);
  }
  if (Dl_mon_debug) dl_trace_msg("<- %s %d", kClose, rc);
  return rc;
}

extern "C" void dl_mon_release_process(int parm, dl_status_t* status) {
  status->clear();
  if (Dl_mon_debug) dl_trace_msg("-> %s exiting on %s", kName, dl_signal_parm_desc(parm));
  FirstError errors(status);
  Release r;
  r.pid = dl_getpid();
  char aborted[256] = "";
  if (parm != 0) std::snprintf(aborted, sizeof aborted, "Process aborted with %s",
                               dl_signal_token(parm));
  r.aborted = aborted;
  r.errors = &errors;
  {
    TryMutex main(Dl_mon_main_mtx.obj);
    TryMutex net(Dl_mon_net_mtx.obj);
    // The control lock is a lock of this process's open file: an interrupted
    // thread that holds it does not block the release.
    dl::Status lock_status(0);
    r.locked = Dl_mon_control && dl_mon_lock_control(&lock_status) == 0;
    r.connections();
    r.network();
    if (r.locked) dl_mon_unlock_control(errors.next());
  }
  if (dl_signal_class(parm) == 1)
    dl_mon_write_process_dump(parm, r.last_connectionid, r.last_statementid, errors.next());
  if (Dl_mon_debug > 1) dl_mon_dump(kName);
  if (dl_signal_safe(parm)) {
    TryMutex main(Dl_mon_main_mtx.obj);
    if (dl_mon_close_files(errors.next()) == 0) Dl_mon_state = 0;
  }
  if (Dl_mon_debug) dl_trace_msg("<- %s %d", kName, status->error);
}
