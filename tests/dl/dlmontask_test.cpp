// Task, task-detail and network records: task routines and checkpoints,
// growth seen by a second process, task details by request type, and the
// network services, pools and processes with their states and transports.
// Each case runs in a fresh process (the logs directory is fixed per
// process) started from this test program with VORQUAL_LOGS set.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmon.h"
#include "dlmsg.h"
#include "dlmon_fixture.h"

extern char** environ;

namespace {

using namespace dlmontest;

const char kScenario[] = "DLMONTASK_SCENARIO";

void connect(dl_mon_conn_request* conn, dl_mon_stmt_request* stmt) {
  static std::string env;
  env = env_file();
  dl::Status st(0);
  std::memset(conn, 0, sizeof *conn);
  conn->filename = env.c_str();
  std::strcpy(conn->role, "user");
  ASSERT_EQ(dl_mon_start_connection(conn, &st), 0) << message(st);
  *stmt = {conn->connectionidx, 0, 0, 0};
  ASSERT_EQ(dl_mon_start_statement(stmt, &st), 0) << message(st);
}

int start_task(int connectionidx, dl::Status* st) {
  dl_mon_task_request r = {connectionidx, 0, 0, 0};
  if (dl_mon_start_task(&r, st)) return 0;
  return r.taskidx;
}

dl_mon_task* task_rec(int idx) { return &Dl_mon_tasks[idx - 1]; }

// A call that must fail with `error`, both as its result and in the status.
struct RefusedCase {
  const char* what;
  std::function<int()> call;
  int error;
};

template <size_t N>
void expect_refused(const RefusedCase (&cases)[N], const dl::Status& st) {
  for (const RefusedCase& c : cases) {
    EXPECT_EQ(c.call(), c.error) << c.what;
    EXPECT_EQ(st.error, c.error) << c.what;
  }
}

// ------------------------------------------------------------ tasks

void task_routine_and_checkpoints() {
  dl::Status st(0);
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect(&conn, &stmt);
  int taskidx = start_task(conn.connectionidx, &st);
  ASSERT_GT(taskidx, 0) << message(st);
  dl_mon_task* t = task_rec(taskidx);
  int first = t->taskid;
  EXPECT_STREQ(t->state, "Idle");
  EXPECT_EQ(t->connectionid, conn.connectionid);
  EXPECT_EQ(Dl_mon_task_infos[taskidx - 1].connectionidx, conn.connectionidx - 1);
  EXPECT_EQ(Dl_mon_control->tasks_tbl.num, 1);

  // An exit while no routine runs writes nothing.
  EXPECT_EQ(dl_mon_task_routine_exit(taskidx, 1, 24, 0, &st), 0);
  EXPECT_TRUE(log_lines("tasks_").empty());

  ASSERT_EQ(dl_mon_statement_routine_entrance(stmt.statementidx, 24, &st), 0);
  ASSERT_EQ(dl_mon_switch_statement_to_task(stmt.statementidx, taskidx, 24, "UPDATE INDEXES",
                                            "UPDATE INDEXES ON t", &st),
            0)
      << message(st);
  EXPECT_EQ(t->taskid, first + 1);
  EXPECT_EQ(t->routine, 24);
  EXPECT_STREQ(t->state, "Processing SQL");
  EXPECT_STREQ(t->task_type, "UPDATE INDEXES");
  EXPECT_STREQ(Dl_mon_connections[conn.connectionidx - 1].state, "Processing statement");
  EXPECT_STREQ(Dl_mon_statements[stmt.statementidx - 1].state, "Idle");
  EXPECT_TRUE(Dl_mon_task_infos[taskidx - 1].clock.started);

  const struct {
    const char* text;
    const char* state;
  } checkpoints[] = {
      {"four of nine", "Processing SQL: four of nine"},
      {"five of nine", "Processing SQL: five of nine"},
      {"", "Processing SQL"},
      {"six of nine", "Processing SQL: six of nine"},
  };
  for (const auto& c : checkpoints) {
    ASSERT_EQ(dl_mon_checkpoint_task(taskidx, 77, c.text, &st), 0) << message(st);
    EXPECT_STREQ(t->state, c.state) << c.text;
  }
  EXPECT_EQ(t->retrieved, 77u);
  EXPECT_STREQ(t->sql_statement, "UPDATE INDEXES ON t");

  ASSERT_EQ(dl_mon_task_routine_exit(taskidx, 90, 24, 3, &st), 0) << message(st);
  auto lines = log_lines("tasks_");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 15u);
  EXPECT_EQ(lines[0][3], std::to_string(first + 1));
  EXPECT_EQ(lines[0][6], "3");
  EXPECT_EQ(lines[0][7], "90");
  EXPECT_EQ(lines[0][10], "");
  EXPECT_EQ(lines[0][14], "UPDATE INDEXES ON t");
  EXPECT_STREQ(t->state, "Idle");
  EXPECT_EQ(t->routine, 0);
  EXPECT_EQ(t->taskid, first + 1);
  EXPECT_STREQ(t->sql_statement, "");
  EXPECT_STREQ(Dl_mon_connections[conn.connectionidx - 1].state, "Idle");

  ASSERT_EQ(dl_mon_end_task(taskidx, &st), 0);
  EXPECT_EQ(t->taskid, 0);
  EXPECT_EQ(Dl_mon_task_infos[taskidx - 1].connectionidx, -1);
  EXPECT_EQ(Dl_mon_control->tasks_tbl.num, 0);
  EXPECT_EQ(log_lines("tasks_").size(), 1u);
}

void task_growth_seen_by_second_process() {
  dl::Status st(0);
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect(&conn, &stmt);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Still maps 256 tasks when the parent has grown the file.
    char c;
    close(go[1]);
    if (read(go[0], &c, 1) != 1) _exit(10);
    dl::Status cst(0);
    if (Dl_mon_tbls[DL_MON_TASKS].avail != 256) _exit(11);
    int idx = start_task(conn.connectionidx, &cst);
    if (idx != 258) _exit(12);
    if (Dl_mon_tbls[DL_MON_TASKS].avail != 512 || Dl_mon_tbls[DL_MON_TINFO].avail != 512) _exit(13);
    if (Dl_mon_task_infos[257].connectionidx != conn.connectionidx - 1) _exit(14);
    if (Dl_mon_task_infos[300].connectionidx != -1 || !Dl_mon_task_infos[300].clock.track_cpu)
      _exit(15);
    _exit(0);
  }
  close(go[0]);
  for (int i = 0; i < 257; ++i) ASSERT_EQ(start_task(conn.connectionidx, &st), i + 1) << message(st);
  EXPECT_EQ(Dl_mon_control->tasks_tbl.avail, 512);
  struct stat sb;
  ASSERT_EQ(stat((logs() + "/montasks.dat").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 512 * 8592);
  ASSERT_EQ(stat((logs() + "/montinfo.dat").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 512 * 376);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[1]);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(Dl_mon_control->tasks_tbl.num, 258);
}

void task_end_rules() {
  dl::Status st(0);
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect(&conn, &stmt);
  int a = start_task(conn.connectionidx, &st);
  int b = start_task(conn.connectionidx, &st);
  ASSERT_EQ(b, a + 1);
  Dl_mon_control->tasks_tbl.num = 0;
  EXPECT_EQ(dl_mon_end_task(a, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.context, "dlmon tasks_tbl.num was already 0");
  EXPECT_EQ(task_rec(a)->taskid, 0);
  EXPECT_EQ(Dl_mon_control->tasks_tbl.num, 0);

  int mapped = Dl_mon_tbls[DL_MON_TASKS].avail;
  dl_mon_task_dtl_request detail;
  std::memset(&detail, 0, sizeof detail);
  const RefusedCase cases[] = {
      {"end of an ended task", [&] { return dl_mon_end_task(a, &st); }, DL_MON_BAD_TASK},
      {"end past mapping", [&] { return dl_mon_end_task(mapped + 1, &st); }, DL_MON_BAD_TASK},
      {"checkpoint of a free task", [&] { return dl_mon_checkpoint_task(a, 0, "x", &st); },
       DL_MON_BAD_TASK},
      {"routine exit of task 0", [&] { return dl_mon_task_routine_exit(0, 0, 24, 0, &st); },
       DL_MON_BAD_TASK},
      {"switch from a bad statement",
       [&] { return dl_mon_switch_statement_to_task(0, b, 24, "", "", &st); },
       DL_MON_BAD_STATEMENT},
      {"switch to a free task",
       [&] { return dl_mon_switch_statement_to_task(stmt.statementidx, a, 24, "", "", &st); },
       DL_MON_BAD_TASK},
      {"detail of a free task",
       [&] {
         detail.taskidx = a;
         return dl_mon_start_task_details(1, &detail, &st);
       },
       DL_MON_BAD_TASK},
      {"update of detail 0", [&] { return dl_mon_update_task_detail(0, &detail, &st); },
       DL_MON_BAD_TASK_DETAIL},
      {"checkpoint of a free detail", [&] { return dl_mon_checkpoint_task_detail(1, "x", &st); },
       DL_MON_BAD_TASK_DETAIL},
      {"task on a free connection",
       [&] {
         dl_mon_task_request r = {conn.connectionidx + 1, 0, 0, 0};
         return dl_mon_start_task(&r, &st);
       },
       DL_MON_BAD_CONNECTION},
  };
  expect_refused(cases, st);
  EXPECT_EQ(Dl_mon_control->tasks_tbl.num, 0);
  dl_mon_end_task(mapped + 1, &st);
  EXPECT_NE(message(st).find("task handle " + std::to_string(mapped + 1)), std::string::npos)
      << message(st);
}

void task_details_by_request_type() {
  dl::Status st(0);
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect(&conn, &stmt);
  int taskidx = start_task(conn.connectionidx, &st);
  ASSERT_GT(taskidx, 0);
  dl_mon_task_dtl_request r[3];
  std::memset(r, 0, sizeof r);
  const char* objects[] = {"orders", "customers", ""};
  const int types[] = {0, 6, 1};
  for (int i = 0; i < 3; ++i) {
    r[i].taskidx = taskidx;
    std::strcpy(r[i].object, objects[i]);
    std::strcpy(r[i].object_type, "TABLE");
    r[i].request_type = types[i];
  }
  ASSERT_EQ(dl_mon_start_task_details(3, r, &st), 0) << message(st);
  dl_mon_task_detail* d[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(r[i].task_detailidx, i + 1);
    d[i] = &Dl_mon_task_dtls[i];
    EXPECT_EQ(d[i]->task_detailid, r[i].task_detailid);
    EXPECT_EQ(d[i]->taskid, task_rec(taskidx)->taskid);
  }
  EXPECT_STREQ(d[0]->state, "Pending");
  EXPECT_STREQ(d[1]->state, "Inapplicable");
  EXPECT_STREQ(d[2]->state, "");
  EXPECT_EQ(Dl_mon_control->task_dtls_tbl.num, 3);

  dl_mon_task_dtl_request u;
  std::memset(&u, 0, sizeof u);
  u.rows_processed = 10;
  u.keywords_processed = 20;
  u.cpu = 0.5;
  u.elapsed = 1.25;
  const struct {
    int type;
    const char* state;
    bool counts;
    bool activity;
  } updates[] = {
      {1, "Processing", false, true}, {2, "Processing", true, true}, {0, "Processing", false, false},
      {3, "Completed", true, true},   {4, "Errored", true, true},    {9, "Errored", false, false},
      {5, "Skipped", false, false},   {6, "Inapplicable", false, false},
  };
  for (const auto& c : updates) {
    std::memset(&d[0]->rows_processed, 0, 16);
    d[0]->last_activity = 1;
    u.request_type = c.type;
    ASSERT_EQ(dl_mon_update_task_detail(1, &u, &st), 0) << c.type;
    EXPECT_EQ(u.task_detailidx, 1);
    EXPECT_EQ(u.task_detailid, r[0].task_detailid);
    EXPECT_STREQ(d[0]->state, c.state) << c.type;
    EXPECT_EQ(d[0]->rows_processed, c.counts ? 10u : 0u) << c.type;
    EXPECT_EQ(d[0]->last_activity != 1, c.activity) << c.type;
  }
  EXPECT_EQ(d[0]->elapsed, 1.25f);

  ASSERT_EQ(dl_mon_checkpoint_task_detail(1, "page 3", &st), 0);
  EXPECT_STREQ(d[0]->state, "page 3");

  int ids[] = {1, 2, 3};
  ASSERT_EQ(dl_mon_end_task_details(3, ids, &st), 0) << message(st);
  auto lines = log_lines("taskdtls_");
  ASSERT_EQ(lines.size(), 2u);  // the third names no object
  ASSERT_EQ(lines[0].size(), 12u);
  EXPECT_EQ(lines[0][3], "orders");
  EXPECT_EQ(lines[0][9], "");
  EXPECT_EQ(lines[1][3], "customers");
  EXPECT_EQ(lines[1][9], "Inapplicable");
  EXPECT_EQ(Dl_mon_control->task_dtls_tbl.num, 0);
  EXPECT_EQ(dl_mon_end_task_details(1, ids, &st), DL_MON_BAD_TASK_DETAIL);
  EXPECT_EQ(Dl_mon_control->task_dtls_tbl.num, 0);
}

// ------------------------------------------------------------ network

void fill_pool(dl_mon_net_pool_request* p, int serviceidx, const char* transport) {
  std::memset(p, 0, sizeof *p);
  p->serviceidx = serviceidx;
  std::snprintf(p->filename, sizeof p->filename, "%s/../env.xml", logs().c_str());
  std::strcpy(p->node, "node1");
  std::memcpy(p->transport, transport, std::min<size_t>(std::strlen(transport), 8));
  p->initial_processes = 2;
  p->max_processes = 8;
}

void net_records() {
  dl::Status st(0);
  env_file();
  dl_mon_net_srvc_request srvc = {7000, 4096, 16, 60, 'Y', 0, 0};
  // The first start attaches the process.
  ASSERT_EQ(dl_mon_start_net_service(&srvc, &st), 0) << message(st);
  EXPECT_EQ(Dl_mon_state, 1);
  ASSERT_EQ(srvc.serviceidx, 1);
  dl_mon_net_service* s = &Dl_mon_net_services[0];
  EXPECT_EQ(s->serviceid, srvc.serviceid);
  EXPECT_STREQ(s->state, "Starting");
  EXPECT_EQ(s->pid, getpid());
  EXPECT_EQ(s->host_address_lookup, 'Y');

  dl_mon_net_pool_request pool;
  fill_pool(&pool, 1, "TCP");
  ASSERT_EQ(dl_mon_start_net_pool(&pool, &st), 0) << message(st);
  ASSERT_EQ(pool.poolidx, 1);
  dl_mon_net_pool_request pool8;
  fill_pool(&pool8, 1, "ABCDEFGH");
  ASSERT_EQ(dl_mon_start_net_pool(&pool8, &st), 0) << message(st);
  std::string bytes = dltest::read_file(logs() + "/monnpool.dat");
  ASSERT_GE(bytes.size(), 2u * 436);
  EXPECT_EQ(bytes.substr(172, 8), std::string("TCP     ", 8));
  EXPECT_EQ(bytes.substr(180, 9), std::string("Starting\0", 9));
  EXPECT_EQ(bytes.substr(436 + 172, 8), "ABCDEFGH");
  EXPECT_EQ(Dl_mon_net_pools[0].port, 7000);
  EXPECT_EQ(Dl_mon_net_pools[0].environmentid, 1);

  dl_mon_net_proc_request proc;
  std::memset(&proc, 0, sizeof proc);
  proc.serviceidx = 1;
  std::memcpy(proc.transport, "TCP", 3);
  ASSERT_EQ(dl_mon_start_net_process(&proc, &st), 0) << message(st);
  dl_mon_net_process* p = &Dl_mon_net_processes[proc.processidx - 1];
  EXPECT_EQ(p->poolid, 0);
  EXPECT_EQ(p->serviceid, srvc.serviceid);
  proc.poolidx = 1;
  ASSERT_EQ(dl_mon_start_net_process(&proc, &st), 0) << message(st);
  EXPECT_EQ(Dl_mon_net_processes[proc.processidx - 1].poolid, pool.poolid);
  EXPECT_EQ(Dl_mon_control->net_processes_tbl.num, 2);

  const struct {
    int state;
    const char* text;
  } states[] = {{1, "Starting"}, {3, "Processing"}, {4, "Transmitting"},
                {7, "Terminated"}, {0, "Unknown"}, {8, "Unknown"}};
  for (const auto& c : states) {
    ASSERT_EQ(dl_mon_checkpoint_net_process(1, c.state, &st), 0);
    EXPECT_STREQ(p->state, c.text) << c.state;
    ASSERT_EQ(dl_mon_checkpoint_net_pool(1, c.state, &st), 0);
    EXPECT_STREQ(Dl_mon_net_pools[0].state, c.text) << c.state;
    ASSERT_EQ(dl_mon_checkpoint_net_service(1, c.state, &st), 0);
    EXPECT_STREQ(s->state, c.text) << c.state;
  }

  // An update sets both times, a checkpoint only the last activity.
  p->last_activity = p->last_assigned = 1;
  ASSERT_EQ(dl_mon_checkpoint_net_process(1, 2, &st), 0);
  EXPECT_NE(p->last_activity, 1);
  EXPECT_EQ(p->last_assigned, 1);
  p->last_activity = 1;
  proc.connectionid = 55;
  std::strcpy(proc.client_host, "clienthost");
  ASSERT_EQ(dl_mon_update_net_process(1, &proc, &st), 0);
  EXPECT_NE(p->last_activity, 1);
  EXPECT_NE(p->last_assigned, 1);
  EXPECT_EQ(p->connectionid, 55);
  EXPECT_STREQ(p->client_host, "clienthost");

  srvc.max_processes = 32;
  ASSERT_EQ(dl_mon_update_net_service(1, &srvc, &st), 0);
  EXPECT_EQ(s->max_processes, 32);
  pool.queue_wait = 9;
  ASSERT_EQ(dl_mon_update_net_pool(1, &pool, &st), 0);
  EXPECT_EQ(Dl_mon_net_pools[0].queue_wait, 9);

  // A fifth service grows the services file by four slots.
  for (int i = 2; i <= 5; ++i) {
    ASSERT_EQ(dl_mon_start_net_service(&srvc, &st), 0) << message(st);
    EXPECT_EQ(srvc.serviceidx, i);
  }
  EXPECT_EQ(Dl_mon_control->net_services_tbl.avail, 8);
  struct stat sb;
  ASSERT_EQ(stat((logs() + "/monnsrvc.dat").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 8 * 360);

  // Ends: num already 0 frees with 10157; an ended slot is refused.
  Dl_mon_control->net_processes_tbl.num = 0;
  EXPECT_EQ(dl_mon_end_net_process(1, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.context, "dlmon net_processes_tbl.num was already 0");
  EXPECT_EQ(p->processid, 0);
  const RefusedCase cases[] = {
      {"end ended process", [&] { return dl_mon_end_net_process(1, &st); },
       DL_MON_BAD_NET_PROCESS},
      {"checkpoint ended process", [&] { return dl_mon_checkpoint_net_process(1, 2, &st); },
       DL_MON_BAD_NET_PROCESS},
      {"end pool twice",
       [&] {
         dl::Status first(0);
         dl_mon_end_net_pool(2, &first);
         return dl_mon_end_net_pool(2, &st);
       },
       DL_MON_BAD_NET_POOL},
      {"service 0", [&] { return dl_mon_end_net_service(0, &st); }, DL_MON_BAD_NET_SERVICE},
      {"end service twice",
       [&] {
         dl::Status first(0);
         dl_mon_end_net_service(5, &first);
         return dl_mon_end_net_service(5, &st);
       },
       DL_MON_BAD_NET_SERVICE},
      {"pool on a bad service",
       [&] {
         dl_mon_net_pool_request r;
         fill_pool(&r, 99, "TCP");
         return dl_mon_start_net_pool(&r, &st);
       },
       DL_MON_BAD_NET_SERVICE},
      {"process in an ended pool",
       [&] {
         dl_mon_net_proc_request r = proc;
         r.poolidx = 2;
         return dl_mon_start_net_process(&r, &st);
       },
       DL_MON_BAD_NET_POOL},
  };
  expect_refused(cases, st);
  EXPECT_EQ(Dl_mon_control->net_pools_tbl.num, 1);
}

void net_disabled_and_not_attached() {
  dl::Status st(0);
  EXPECT_EQ(dl_mon_checkpoint_net_service(1, 2, &st), DL_MON_NOT_INITIALISED);
  EXPECT_EQ(dl_mon_end_net_pool(1, &st), DL_MON_NOT_INITIALISED);
  EXPECT_EQ(dl_mon_end_task(1, &st), DL_MON_NOT_INITIALISED);
  dl_mon_net_srvc_request srvc = {7000, 4096, 16, 60, 'N', 5, 5};
  EXPECT_EQ(dl_mon_start_net_service(&srvc, &st), 0);
  EXPECT_EQ(srvc.serviceidx, 0);
  EXPECT_EQ(srvc.serviceid, 0);
  EXPECT_EQ(Dl_mon_control->net_services_tbl.num, 0);
  dl_mon_task_request t = {1, 0, 5, 5};
  EXPECT_EQ(dl_mon_start_task(&t, &st), 0);
  EXPECT_EQ(t.taskidx, 0);
}

// At debug level 2 every operation traces its entry and exit and writes
// the text report after a change.
void traced_at_debug_level_two() {
  std::string trace = logs() + "/../trace.txt";
  setenv("DL_TRACE_FILE", trace.c_str(), 1);
  dl::Status st(0);
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect(&conn, &stmt);
  int taskidx = start_task(conn.connectionidx, &st);
  ASSERT_GT(taskidx, 0) << message(st);
  ASSERT_EQ(dl_mon_switch_statement_to_task(stmt.statementidx, taskidx, 24, "", "SELECT 1", &st),
            0);
  ASSERT_EQ(dl_mon_checkpoint_task(taskidx, 77, "four of nine", &st), 0);
  ASSERT_EQ(dl_mon_task_routine_exit(taskidx, 77, 24, 0, &st), 0);
  dl_mon_end_task(taskidx + 1, &st);
  dl_mon_net_srvc_request srvc = {7000, 4096, 16, 60, 'Y', 0, 0};
  ASSERT_EQ(dl_mon_start_net_service(&srvc, &st), 0);
  ASSERT_EQ(dl_mon_checkpoint_net_service(srvc.serviceidx, 3, &st), 0);
  std::string text = dltest::read_file(trace);
  for (const char* line :
       {"-> dl_mon_start_task: 1 0", "<- dl_mon_start_task: returning 1 0",
        "-> dl_mon_checkpoint_task: 1 77 four of nine", "<- dl_mon_checkpoint_task 0",
        "-> dl_mon_task_routine_exit: 1 77 ktexecsql 0", "invalid task handle taskidx 2",
        "-> dl_mon_start_net_service: p: 7000 b: 4096 m: 16 i: 60 h: Y",
        "<- dl_mon_start_net_service: returning 1 0", "-> dl_mon_checkpoint_net_service: s: 1 s: 3",
        "-> dl_mon_start_statement", "  Tasks:"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

const dlmontest::Scenarios kScenarios = {
    {"traced_at_debug_level_two", traced_at_debug_level_two},
    {"task_routine_and_checkpoints", task_routine_and_checkpoints},
    {"task_growth_seen_by_second_process", task_growth_seen_by_second_process},
    {"task_end_rules", task_end_rules},
    {"task_details_by_request_type", task_details_by_request_type},
    {"net_records", net_records},
    {"net_disabled_and_not_attached", net_disabled_and_not_attached},
};

// Runs a scenario in a new process over a fresh logs directory.
void run_scenario(const std::string& name, const std::vector<std::string>& extra = {}) {
  dlmontest::run_scenario_child(kScenario, "MonTaskScenario.Run", name, extra);
}

}  // namespace

TEST(MonTaskScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

TEST(MonTasks, SwitchCheckpointsAndRoutineExit) { run_scenario("task_routine_and_checkpoints"); }
TEST(MonTasks, GrowthIsSeenBySecondProcessAtItsNextStart) {
  run_scenario("task_growth_seen_by_second_process");
}
TEST(MonTasks, EndedOrBadHandlesAreRefused) { run_scenario("task_end_rules"); }
TEST(MonTaskDetails, StatesByRequestTypeAndHistoryLines) {
  run_scenario("task_details_by_request_type");
}
TEST(MonNetwork, ServicesPoolsAndProcesses) { run_scenario("net_records"); }
TEST(MonTasks, DebugLevelTwoTracesOperationsAndReports) {
  run_scenario("traced_at_debug_level_two", {"DL_MON_DEBUG=2"});
}
TEST(MonNetwork, DisabledStartsAndUnattachedCallsCreateNothing) {
  run_scenario("net_disabled_and_not_attached", {"DL_MON_DISABLE=1"});
}
