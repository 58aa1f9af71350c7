// Connection and statement records: routine predicates, start, update and
// end of connections, statement routines, final exits, restarts, switches
// and the refusals of bad or already-ended handles. Each case that attaches
// runs in a fresh process (the logs directory is fixed per process)
// started from this test program with VORQUAL_LOGS set.
#include <sys/stat.h>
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

const char kScenario[] = "DLMONREC_SCENARIO";

void fill_connection(dl_mon_conn_request* r, const std::string& env) {
  std::memset(r, 0, sizeof *r);
  r->filename = env.c_str();
  std::strcpy(r->node, "node1");
  std::strcpy(r->role, "a-role-of-twenty-chr");
  std::strcpy(r->type, "native");
  r->instance = 3;
  r->port = 5000;
  std::strcpy(r->client_host, "client1");
  r->client_pid = 42;
  r->client_connectionid = 7;
}

// A connection and one statement with the given cursor; their indexes.
void connect_with_statement(int cursor, dl_mon_conn_request* conn, dl_mon_stmt_request* stmt,
                            const std::string& env) {
  dl::Status st(0);
  fill_connection(conn, env);
  ASSERT_EQ(dl_mon_start_connection(conn, &st), 0) << message(st);
  ASSERT_GT(conn->connectionidx, 0);
  std::memset(stmt, 0, sizeof *stmt);
  stmt->connectionidx = conn->connectionidx;
  stmt->cursor = cursor;
  ASSERT_EQ(dl_mon_start_statement(stmt, &st), 0) << message(st);
  ASSERT_GT(stmt->statementidx, 0);
}

dl_mon_statement* stmt_rec(int idx) { return &Dl_mon_statements[idx - 1]; }
dl_mon_connection* conn_rec(int idx) { return &Dl_mon_connections[idx - 1]; }

// ------------------------------------------------------------ scenarios

void disabled_creates_no_record() {
  dl::Status st(0);
  std::string env = env_file();
  dl_mon_conn_request conn;
  fill_connection(&conn, env);
  conn.connectionidx = 9;
  EXPECT_EQ(dl_mon_start_connection(&conn, &st), 0);
  EXPECT_EQ(conn.connectionidx, 0);
  EXPECT_EQ(conn.connectionid, 0);
  dl_mon_stmt_request stmt = {1, 0, 5, 5};
  EXPECT_EQ(dl_mon_start_statement(&stmt, &st), 0);
  EXPECT_EQ(stmt.statementidx, 0);
  EXPECT_EQ(Dl_mon_state, 1);
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 0);
  EXPECT_TRUE(dltest::lexists(logs() + "/monconn.dat"));
}

void not_attached_is_refused() {
  dl::Status st(0);
  dl_mon_stmt_request stmt = {1, 0, 0, 0};
  EXPECT_EQ(dl_mon_start_statement(&stmt, &st), DL_MON_NOT_INITIALISED);
  EXPECT_EQ(dl_mon_statement_routine_entrance(1, 29, &st), DL_MON_NOT_INITIALISED);
  EXPECT_EQ(dl_mon_end_connection(1, &st), DL_MON_NOT_INITIALISED);
  EXPECT_NE(message(st).find("not initialised"), std::string::npos) << message(st);
  EXPECT_FALSE(dltest::lexists(logs() + "/monctl.dat"));
}

void connection_lifecycle() {
  dl::Status st(0);
  std::string env = env_file();
  dl_mon_conn_request r;
  fill_connection(&r, env);
  ASSERT_EQ(dl_mon_start_connection(&r, &st), 0) << message(st);
  ASSERT_EQ(r.connectionidx, 1);
  EXPECT_EQ(r.environmentid, 1);
  EXPECT_EQ(r.connectionid, Dl_mon_control->connections_tbl.sequence);
  dl_mon_connection* c = conn_rec(r.connectionidx);
  EXPECT_STREQ(c->role, "a-role-of-twent");
  EXPECT_STREQ(c->state, "Idle");
  EXPECT_STREQ(c->host, Dl_mon_host);
  EXPECT_EQ(c->pid, getpid());
  EXPECT_EQ(c->instance, 3);
  EXPECT_EQ(c->processid, 0);
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 1);

  // A second connection takes the next slot and id, same environment.
  dl_mon_conn_request r2;
  fill_connection(&r2, env);
  ASSERT_EQ(dl_mon_start_connection(&r2, &st), 0) << message(st);
  EXPECT_EQ(r2.connectionidx, 2);
  EXPECT_EQ(r2.connectionid, r.connectionid + 1);
  EXPECT_EQ(r2.environmentid, 1);

  dl_mon_conn_request u;
  fill_connection(&u, env);
  std::strcpy(u.type, "pooled");
  std::strcpy(u.node, "elsewhere");
  u.port = 6000;
  std::strcpy(u.client_host, "client2");
  u.client_pid = 43;
  c->last_activity = 1;
  ASSERT_EQ(dl_mon_update_connection(r.connectionidx, &u, &st), 0) << message(st);
  EXPECT_EQ(u.connectionidx, r.connectionidx);
  EXPECT_EQ(u.connectionid, r.connectionid);
  EXPECT_STREQ(c->type, "pooled");
  EXPECT_STREQ(c->node, "node1");
  EXPECT_EQ(c->port, 6000);
  EXPECT_STREQ(c->client_host, "client2");
  EXPECT_EQ(c->client_pid, 43);
  EXPECT_GT(c->last_activity, 1);

  int id = r.connectionid;
  ASSERT_EQ(dl_mon_end_connection(r.connectionidx, &st), 0) << message(st);
  EXPECT_EQ(c->connectionid, 0);
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 1);
  auto lines = log_lines("connections_");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 16u);
  EXPECT_EQ(lines[0][3], std::to_string(id));
  EXPECT_EQ(lines[0][6], "pooled");
  EXPECT_EQ(lines[0][15], "");

  // The slot is free now: a second end is refused and num stays.
  EXPECT_EQ(dl_mon_end_connection(r.connectionidx, &st), DL_MON_BAD_CONNECTION);
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 1);
}

void statement_routines() {
  dl::Status st(0);
  std::string env = env_file();
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect_with_statement(4, &conn, &stmt, env);
  dl_mon_statement* s = stmt_rec(stmt.statementidx);
  EXPECT_STREQ(s->state, "Idle");
  EXPECT_EQ(s->cursor, 4);
  EXPECT_EQ(s->connectionid, conn.connectionid);
  EXPECT_EQ(s->statementid, stmt.statementid);
  EXPECT_EQ(Dl_mon_stmt_infos[stmt.statementidx - 1].connectionidx, conn.connectionidx - 1);
  EXPECT_EQ(Dl_mon_control->statements_tbl.num, 1);

  // An exit before any entry changes nothing.
  EXPECT_EQ(dl_mon_statement_routine_exit(stmt.statementidx, 5, 29, 0, 1, &st), 0);
  EXPECT_EQ(s->retrieved, 0u);
  EXPECT_STREQ(s->state, "Idle");

  ASSERT_EQ(dl_mon_statement_register_sql(stmt.statementidx, 43, "SELECT",
                                          "SELECT a FROM t", &st),
            0);
  EXPECT_EQ(s->routine, 43);
  EXPECT_STREQ(s->state, "Preparing query");
  ASSERT_EQ(dl_mon_statement_routine_entrance(stmt.statementidx, 29, &st), 0);
  EXPECT_STREQ(s->state, "Retrieving results");
  EXPECT_EQ(s->routine, 29);
  ASSERT_EQ(dl_mon_statement_routine_exit(stmt.statementidx, 100, 29, 0,
                                          dl_mon_routine_is_final(29), &st),
            0);
  EXPECT_STREQ(s->state, "Retrieved results");
  EXPECT_EQ(s->retrieved, 100u);
  EXPECT_STREQ(s->sql_statement, "SELECT a FROM t");
  EXPECT_STREQ(conn_rec(conn.connectionidx)->state, "Idle");
  EXPECT_TRUE(log_lines("statements_").empty());

  // A change of routine keeps the last activity.
  s->last_activity = 1;
  ASSERT_EQ(dl_mon_statement_change_routine(stmt.statementidx, 11, &st), 0);
  EXPECT_STREQ(s->state, "Describing cursor");
  EXPECT_EQ(s->last_activity, 1);

  ASSERT_EQ(dl_mon_statement_routine_entrance(stmt.statementidx, 4, &st), 0);
  ASSERT_EQ(dl_mon_statement_routine_exit(stmt.statementidx, 0, 4, 17, 1, &st), 0)
      << message(st);
  auto lines = log_lines("statements_");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 15u);
  EXPECT_EQ(lines[0][3], std::to_string(stmt.statementid));
  EXPECT_EQ(lines[0][5], "4");
  EXPECT_EQ(lines[0][6], "17");
  EXPECT_EQ(lines[0][7], "100");
  EXPECT_EQ(lines[0][10], "");
  EXPECT_EQ(lines[0][13], "SELECT");
  EXPECT_EQ(lines[0][14], "SELECT a FROM t");
  EXPECT_STREQ(s->state, "Idle");
  EXPECT_EQ(s->statementid, stmt.statementid);
  EXPECT_EQ(s->retrieved, 0u);
  EXPECT_EQ(s->routine, 0);
  EXPECT_STREQ(s->sql_statement, "");
  EXPECT_STREQ(conn_rec(conn.connectionidx)->state, "Idle");

  ASSERT_EQ(dl_mon_end_statement(stmt.statementidx, &st), 0);
  EXPECT_EQ(s->statementid, 0);
  EXPECT_EQ(Dl_mon_stmt_infos[stmt.statementidx - 1].connectionidx, -1);
  EXPECT_TRUE(Dl_mon_stmt_infos[stmt.statementidx - 1].clock.track_cpu);
  EXPECT_EQ(Dl_mon_control->statements_tbl.num, 0);
  // Idle without SQL text: no second line.
  EXPECT_EQ(log_lines("statements_").size(), 1u);
}

void restart_and_switch() {
  dl::Status st(0);
  std::string env = env_file();
  dl_mon_conn_request conn;
  dl_mon_stmt_request a;
  connect_with_statement(0, &conn, &a, env);
  dl_mon_stmt_request b = {conn.connectionidx, 1, 0, 0};
  ASSERT_EQ(dl_mon_start_statement(&b, &st), 0);
  dl_mon_statement* sa = stmt_rec(a.statementidx);
  dl_mon_statement* sb = stmt_rec(b.statementidx);

  ASSERT_EQ(dl_mon_restart_statement(a.statementidx, 24, "INSERT", "INSERT INTO t VALUES (1)",
                                     &st),
            0);
  int first = sa->statementid;
  EXPECT_GT(first, b.statementid);
  EXPECT_STREQ(sa->state, "Processing SQL");
  EXPECT_TRUE(log_lines("statements_").empty());  // the record had no SQL text
  ASSERT_EQ(dl_mon_restart_statement(a.statementidx, 43, "SELECT", "SELECT 1", &st), 0);
  EXPECT_EQ(sa->statementid, first + 1);
  EXPECT_STREQ(sa->sql_statement, "SELECT 1");
  EXPECT_EQ(Dl_mon_control->statements_tbl.num, 2);
  auto lines = log_lines("statements_");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][3], std::to_string(first));
  EXPECT_EQ(lines[0][14], "INSERT INTO t VALUES (1)");

  // Switching a record to itself does nothing.
  ASSERT_EQ(dl_mon_statement_routine_entrance(a.statementidx, 29, &st), 0);
  ASSERT_EQ(dl_mon_switch_statement(a.statementidx, a.statementidx, &st), 0);
  EXPECT_STREQ(sa->state, "Retrieving results");

  sa->cpu = 1.5f;
  ASSERT_EQ(dl_mon_switch_statement(a.statementidx, b.statementidx, &st), 0);
  EXPECT_EQ(sb->routine, 29);
  EXPECT_STREQ(sb->state, "Retrieving results");
  EXPECT_EQ(sb->cpu, 1.5f);
  EXPECT_EQ(sb->statementid, b.statementid);
  EXPECT_TRUE(Dl_mon_stmt_infos[b.statementidx - 1].clock.started);
  EXPECT_STREQ(sa->state, "Idle");
  EXPECT_EQ(sa->routine, 0);
  EXPECT_STREQ(sa->sql_statement, "");
  EXPECT_FALSE(Dl_mon_stmt_infos[a.statementidx - 1].clock.started);

  ASSERT_EQ(dl_mon_switch_restart_statement(b.statementidx, a.statementidx, 24, "UPDATE",
                                            "UPDATE t SET a = 1", &st),
            0);
  EXPECT_EQ(sa->statementid, first + 2);
  EXPECT_STREQ(sa->state, "Processing SQL");
  EXPECT_STREQ(sa->statement_type, "UPDATE");
  EXPECT_STREQ(conn_rec(conn.connectionidx)->state, "Processing statement");
  EXPECT_STREQ(sb->state, "Idle");
  EXPECT_EQ(sb->statementid, b.statementid);
  EXPECT_EQ(Dl_mon_control->statements_tbl.num, 2);
}

void bad_handles_are_refused() {
  dl::Status st(0);
  std::string env = env_file();
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect_with_statement(0, &conn, &stmt, env);

  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  int mapped = Dl_mon_tbls[DL_MON_STMTS].avail;
  const Case cases[] = {
      {"entrance 0", [&] { return dl_mon_statement_routine_entrance(0, 29, &st); },
       DL_MON_BAD_STATEMENT},
      {"entrance past mapping",
       [&] { return dl_mon_statement_routine_entrance(mapped + 1, 29, &st); },
       DL_MON_BAD_STATEMENT},
      {"exit of a free slot", [&] { return dl_mon_statement_routine_exit(2, 0, 29, 0, 1, &st); },
       DL_MON_BAD_STATEMENT},
      {"unknown routine",
       [&] { return dl_mon_statement_routine_entrance(stmt.statementidx, 61, &st); },
       DL_INVALID_ARGUMENT},
      {"statement on free connection",
       [&] {
         dl_mon_stmt_request r = {2, 0, 0, 0};
         return dl_mon_start_statement(&r, &st);
       },
       DL_MON_BAD_CONNECTION},
      {"update of connection -1",
       [&] {
         dl_mon_conn_request r;
         fill_connection(&r, env);
         return dl_mon_update_connection(-1, &r, &st);
       },
       DL_MON_BAD_CONNECTION},
      {"connection on a missing network process",
       [&] {
         dl_mon_conn_request r;
         fill_connection(&r, env);
         r.processidx = Dl_mon_tbls[DL_MON_NPROC].avail + 1;
         return dl_mon_start_connection(&r, &st);
       },
       DL_MON_BAD_NET_PROCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.error) << c.what;
    EXPECT_EQ(st.error, c.error) << c.what;
  }

  // Indexes and ids read from the shared files are checked, not trusted.
  dl_mon_stmt_info* info = &Dl_mon_stmt_infos[stmt.statementidx - 1];
  info->connectionidx = 1 << 30;
  ASSERT_EQ(dl_mon_statement_routine_entrance(stmt.statementidx, 29, &st), 0);
  EXPECT_EQ(dl_mon_statement_routine_exit(stmt.statementidx, 0, 29, 0, 1, &st),
            DL_MON_BAD_CONNECTION);
  EXPECT_EQ(dl_mon_restart_statement(stmt.statementidx, 24, "", "", &st), DL_MON_BAD_CONNECTION);
  info->connectionidx = conn.connectionidx - 1;
  conn_rec(conn.connectionidx)->environmentid = 1 << 30;
  dl_mon_stmt_request other = {conn.connectionidx, 2, 0, 0};
  EXPECT_EQ(dl_mon_start_statement(&other, &st), DL_MON_BAD_CONNECTION);
  EXPECT_EQ(dl_mon_end_connection(conn.connectionidx, &st), DL_MON_BAD_CONNECTION);
  conn_rec(conn.connectionidx)->environmentid = conn.environmentid;

  dl_mon_statement_routine_entrance(mapped + 1, 29, &st);
  EXPECT_NE(message(st).find("statement handle " + std::to_string(mapped + 1)),
            std::string::npos)
      << message(st);

  // Ending a statement twice lowers num once.
  ASSERT_EQ(dl_mon_end_statement(stmt.statementidx, &st), 0);
  int num = Dl_mon_control->statements_tbl.num;
  EXPECT_EQ(dl_mon_end_statement(stmt.statementidx, &st), DL_MON_BAD_STATEMENT);
  EXPECT_EQ(Dl_mon_control->statements_tbl.num, num);

  // A connection whose table already counts 0 is freed with 10157.
  Dl_mon_control->connections_tbl.num = 0;
  EXPECT_EQ(dl_mon_end_connection(conn.connectionidx, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.context, "dlmon connections_tbl.num was already 0");
  EXPECT_EQ(conn_rec(conn.connectionidx)->connectionid, 0);
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 0);
}

void long_and_optioned_sql_is_prepared() {
  dl::Status st(0);
  std::string env = env_file();
  dl_mon_conn_request conn;
  dl_mon_stmt_request stmt;
  connect_with_statement(1, &conn, &stmt, env);
  std::string type(40, 'T');
  ASSERT_EQ(dl_mon_statement_register_sql(stmt.statementidx, 24, type.c_str(),
                                          "SELECT a FROM t WITH $X=1", &st),
            0);
  dl_mon_statement* s = stmt_rec(stmt.statementidx);
  EXPECT_EQ(std::string(s->statement_type), std::string(31, 'T'));
  EXPECT_STREQ(s->sql_statement, "SELECT a FROM t");
  // Empty texts leave what is registered.
  ASSERT_EQ(dl_mon_statement_register_sql(stmt.statementidx, 24, "", nullptr, &st), 0);
  EXPECT_STREQ(s->sql_statement, "SELECT a FROM t");
}

const dlmontest::Scenarios kScenarios = {
    {"disabled_creates_no_record", disabled_creates_no_record},
    {"not_attached_is_refused", not_attached_is_refused},
    {"connection_lifecycle", connection_lifecycle},
    {"statement_routines", statement_routines},
    {"restart_and_switch", restart_and_switch},
    {"bad_handles_are_refused", bad_handles_are_refused},
    {"long_and_optioned_sql_is_prepared", long_and_optioned_sql_is_prepared},
};

// Runs a scenario in a new process over a fresh logs directory.
void run_scenario(const std::string& name, const std::vector<std::string>& extra = {}) {
  dlmontest::run_scenario_child(kScenario, "MonRecScenario.Run", name, extra);
}

}  // namespace

TEST(MonRecScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

TEST(MonRoutinePredicates, TaskFinalAndRestartByRoutineId) {
  struct Case {
    int routine;
    bool task;
    bool final;
    bool restart;
  };
  const Case cases[] = {
      {0, false, true, false},   {1, false, false, false},  {2, false, true, true},
      {17, false, true, true},   {24, false, true, true},   {29, false, false, false},
      {32, true, true, true},    {43, false, false, true},  {48, false, false, false},
      {49, true, true, true},    {56, false, true, false},  {60, true, true, true},
      {61, false, true, false},  {-1, false, true, false},  {1000, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dl_mon_routine_is_task(c.routine), c.task) << c.routine;
    EXPECT_EQ(dl_mon_routine_is_final(c.routine), c.final) << c.routine;
    EXPECT_EQ(dl_mon_routine_needs_restart(c.routine), c.restart) << c.routine;
  }
}

TEST(MonConnections, DisabledMonitorStartsReturnIndexZero) {
  run_scenario("disabled_creates_no_record", {"DL_MON_DISABLE=1"});
}
TEST(MonConnections, OperationsBeforeAttachAreRefused) { run_scenario("not_attached_is_refused"); }
TEST(MonConnections, StartUpdateEndAndHistoryLine) { run_scenario("connection_lifecycle"); }
TEST(MonStatements, RoutineEntryExitAndFinalExitLogsAndResets) {
  run_scenario("statement_routines");
}
TEST(MonStatements, RestartGivesNewIdAndSwitchMovesTheRoutine) {
  run_scenario("restart_and_switch");
}
TEST(MonStatements, BadOrEndedHandlesAreRefused) { run_scenario("bad_handles_are_refused"); }
TEST(MonStatements, TypeIsCutAndDollarOptionsDropped) {
  run_scenario("long_and_optioned_sql_is_prepared");
}
