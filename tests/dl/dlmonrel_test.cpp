// Release of a process's monitor records: a worker process with a
// connection, its statement, task and task detail ends normally, by
// SIGSEGV or by SIGTERM through the clean-up registry, and the test reads
// the monitor files, history logs and process dumps it left. Network
// records go by the pid of their service or process.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmon.h"
#include "dlsignal.h"
#include "dlmon_fixture.h"

extern char** environ;

namespace {

using namespace dlmontest;

const char kScenario[] = "DLMONREL_SCENARIO";

// ------------------------------------------------------------ worker side

void release_cleanup(int parm) {
  dl::Status st(0);
  dl_mon_release_process(parm, &st);
}

// A connection whose cursor-0 statement runs "SELECT a FROM t", an idle
// task and an inapplicable task detail on "orders"; the release is
// registered as the access layer's clean-up would be.
void worker_records() {
  dl::Status st(0);
  std::string env = env_file();
  dl_mon_conn_request conn;
  std::memset(&conn, 0, sizeof conn);
  conn.filename = env.c_str();
  ASSERT_EQ(dl_mon_start_connection(&conn, &st), 0) << st.what();
  dl_mon_stmt_request stmt = {conn.connectionidx, 0, 0, 0};
  ASSERT_EQ(dl_mon_start_statement(&stmt, &st), 0) << st.what();
  dl_mon_task_request task = {conn.connectionidx, 0, 0, 0};
  ASSERT_EQ(dl_mon_start_task(&task, &st), 0) << st.what();
  dl_mon_task_dtl_request detail;
  std::memset(&detail, 0, sizeof detail);
  detail.taskidx = task.taskidx;
  std::strcpy(detail.object, "orders");
  detail.request_type = 6;
  ASSERT_EQ(dl_mon_start_task_details(1, &detail, &st), 0) << st.what();
  ASSERT_EQ(dl_mon_statement_routine_entrance(stmt.statementidx, 24, &st), 0);
  ASSERT_EQ(dl_mon_statement_register_sql(stmt.statementidx, 24, "SELECT", "SELECT a FROM t",
                                          &st),
            0);
  ASSERT_EQ(dl_atexit(release_cleanup, "release_cleanup", "kt", "", &st), 0) << st.what();
  std::printf("IDS %d %d\n", conn.connectionid, stmt.statementid);
  std::fflush(stdout);
}

void worker_exit() {
  worker_records();
  std::exit(0);
}

__attribute__((noinline)) void* segv_thread(void*) {
  dl_signal_begin_thread(2);
  dl_sigsegv();
}

void worker_segv() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // The sanitizer's fault handler would end the process itself.
  signal(SIGSEGV, SIG_DFL);
  worker_records();
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, nullptr, segv_thread, nullptr), 0);
  pthread_join(th, nullptr);
}

void worker_term() {
  worker_records();
  dl::Status st(0);
  dl_raise(SIGTERM, &st);
  for (int i = 0; i < 500; ++i) usleep(10000);
}

// Service 1 and its pool are this process's, service 2 and its pool
// another's; network process 1 is this process's (serving the other
// service), process 2 another's.
void network_release() {
  dl::Status st(0);
  env_file();
  dl_mon_net_srvc_request srvc = {7000, 4096, 16, 60, 'N', 0, 0};
  ASSERT_EQ(dl_mon_start_net_service(&srvc, &st), 0) << st.what();
  ASSERT_EQ(dl_mon_start_net_service(&srvc, &st), 0) << st.what();
  dl_mon_net_pool_request pool;
  std::memset(&pool, 0, sizeof pool);
  std::snprintf(pool.filename, sizeof pool.filename, "%s/../env.xml", logs().c_str());
  for (int service : {1, 2}) {
    pool.serviceidx = service;
    ASSERT_EQ(dl_mon_start_net_pool(&pool, &st), 0) << st.what();
  }
  dl_mon_net_proc_request proc;
  std::memset(&proc, 0, sizeof proc);
  proc.serviceidx = 2;
  ASSERT_EQ(dl_mon_start_net_process(&proc, &st), 0) << st.what();
  ASSERT_EQ(dl_mon_start_net_process(&proc, &st), 0) << st.what();
  int other = getppid();
  Dl_mon_net_services[1].pid = other;
  Dl_mon_net_processes[1].pid = other;
  dl_mon_release_process(0, &st);
  EXPECT_EQ(st.error, 0) << st.what();
  EXPECT_EQ(Dl_mon_control, nullptr);
  EXPECT_EQ(Dl_mon_tbls[DL_MON_LOCK].fd, -1);
}

void never_attached() {
  dl::Status st(0);
  dl_mon_release_process(0, &st);
  EXPECT_EQ(st.error, 0) << st.what();
  dl_mon_release_process(SIGSEGV, &st);
  EXPECT_EQ(st.error, 0) << st.what();
}

const dlmontest::Scenarios kScenarios = {
    {"worker_exit", worker_exit},         {"worker_segv", worker_segv},
    {"worker_term", worker_term},         {"network_release", network_release},
    {"never_attached", never_attached},
};

// ------------------------------------------------------------ test side

class MonRelease : public ::testing::Test {
 protected:
  std::string logs_dir() const { return dir_.path() + "/logs"; }
  std::string at(const std::string& name) const { return logs_dir() + "/" + name; }

  dltest::ChildResult run(const std::string& name) {
    return run_scenario_process("MonRelScenario.Run", scenario_env(kScenario, logs_dir(), name));
  }

  dl_mon_control control() const {
    dl_mon_control c;
    std::memset(&c, 0, sizeof c);
    std::string bytes = dltest::read_file(at("monctl.dat"));
    if (bytes.size() == sizeof c) std::memcpy(&c, bytes.data(), sizeof c);
    return c;
  }

  // The connection and statement ids the worker printed.
  static std::pair<int, int> ids(const std::string& out) {
    int conn = -1, stmt = -1;
    size_t p = out.find("IDS ");
    if (p != std::string::npos) std::sscanf(out.c_str() + p, "IDS %d %d", &conn, &stmt);
    return {conn, stmt};
  }

  void expect_all_freed() const {
    dl_mon_control c = control();
    EXPECT_EQ(c.version, DL_MON_VERSION);
    EXPECT_EQ(c.connections_tbl.num, 0);
    EXPECT_EQ(c.statements_tbl.num, 0);
    EXPECT_EQ(c.tasks_tbl.num, 0);
    EXPECT_EQ(c.task_dtls_tbl.num, 0);
    EXPECT_EQ(c.environments_tbl.num, 1);
    EXPECT_EQ(c.connections_tbl.sequence, 1);
  }

  dltest::TempDir dir_;
};

}  // namespace

TEST(MonRelScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

TEST_F(MonRelease, NormalExitLogsConnectionAndFreesEveryRecord) {
  auto r = run("worker_exit");
  ASSERT_TRUE(r.exited_ok()) << r.out;
  auto [connid, stmtid] = ids(r.out);
  expect_all_freed();
  auto conns = tab_lines(at(day_name("connections_", time(nullptr))));
  ASSERT_EQ(conns.size(), 1u) << r.out;
  EXPECT_EQ(conns[0][3], std::to_string(connid));
  EXPECT_EQ(conns[0][15], "");
  auto stmts = tab_lines(at(day_name("statements_", time(nullptr))));
  ASSERT_EQ(stmts.size(), 1u);
  EXPECT_EQ(stmts[0][3], std::to_string(stmtid));
  EXPECT_EQ(stmts[0][10], "");
  EXPECT_EQ(stmts[0][14], "SELECT a FROM t");
  // The idle task holds no SQL text: no line.
  EXPECT_FALSE(dltest::lexists(at(day_name("tasks_", time(nullptr)))));
  auto details = tab_lines(at(day_name("taskdtls_", time(nullptr))));
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0][9], "Inapplicable");
  EXPECT_FALSE(dltest::lexists(at("processdumps.txt")));
}

TEST_F(MonRelease, SigsegvAbortsRecordsAndWritesProcessDump) {
  auto r = run("worker_segv");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.out;
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV) << r.out;
  auto [connid, stmtid] = ids(r.out);
  expect_all_freed();
  auto stmts = tab_lines(at(day_name("statements_", time(nullptr))));
  ASSERT_EQ(stmts.size(), 1u) << r.out;
  EXPECT_EQ(stmts[0][10], "Process aborted with SIGSEGV");
  auto conns = tab_lines(at(day_name("connections_", time(nullptr))));
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(conns[0][15], "Process aborted with SIGSEGV");
  auto details = tab_lines(at(day_name("taskdtls_", time(nullptr))));
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0][9], "Process aborted with SIGSEGV");
  auto dumps = tab_lines(at("processdumps.txt"));
  ASSERT_EQ(dumps.size(), 1u) << r.out;
  ASSERT_GE(dumps[0].size(), 8u);
  EXPECT_EQ(dumps[0][0], "1");
  EXPECT_EQ(dumps[0][2], std::to_string(connid));
  EXPECT_EQ(dumps[0][3], std::to_string(stmtid));
  EXPECT_NE(dumps[0][6].find("stack_00001.txt"), std::string::npos) << dumps[0][6];
  EXPECT_TRUE(dltest::lexists(at("dumps/stack_00001.txt")));
  EXPECT_EQ(control().process_dumps_tbl.num, 1);
}

TEST_F(MonRelease, SigtermAbortsRecordsWithoutDump) {
  auto r = run("worker_term");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.out;
  EXPECT_EQ(WTERMSIG(r.status), SIGTERM) << r.out;
  expect_all_freed();
  auto stmts = tab_lines(at(day_name("statements_", time(nullptr))));
  ASSERT_EQ(stmts.size(), 1u) << r.out;
  EXPECT_EQ(stmts[0][10], "Process aborted with SIGTERM");
  EXPECT_FALSE(dltest::lexists(at("processdumps.txt")));
  EXPECT_TRUE(std::filesystem::is_empty(at("dumps")));
  EXPECT_EQ(control().process_dumps_tbl.num, 0);
}

TEST_F(MonRelease, ServicesTakeTheirPoolsAndProcessesOnlyTheirOwn) {
  auto r = run("network_release");
  ASSERT_TRUE(r.exited_ok()) << r.out;
  dl_mon_control c = control();
  EXPECT_EQ(c.net_services_tbl.num, 1);
  EXPECT_EQ(c.net_pools_tbl.num, 1);
  EXPECT_EQ(c.net_processes_tbl.num, 1);
  std::string services = dltest::read_file(at("monnsrvc.dat"));
  std::string pools = dltest::read_file(at("monnpool.dat"));
  std::string procs = dltest::read_file(at("monnproc.dat"));
  ASSERT_GE(services.size(), 2 * sizeof(dl_mon_net_service));
  ASSERT_GE(pools.size(), 2 * sizeof(dl_mon_net_pool));
  ASSERT_GE(procs.size(), 2 * sizeof(dl_mon_net_process));
  dl_mon_net_service s[2];
  dl_mon_net_pool p[2];
  dl_mon_net_process n[2];
  std::memcpy(s, services.data(), sizeof s);
  std::memcpy(p, pools.data(), sizeof p);
  std::memcpy(n, procs.data(), sizeof n);
  EXPECT_EQ(s[0].serviceid, 0);
  EXPECT_EQ(s[1].serviceid, 2);
  EXPECT_EQ(p[0].poolid, 0);
  EXPECT_EQ(p[1].poolid, 2);
  EXPECT_EQ(p[1].serviceid, 2);
  EXPECT_EQ(n[0].processid, 0);
  EXPECT_EQ(n[1].processid, 2);
}

TEST_F(MonRelease, ProcessThatNeverAttachedFindsNothing) {
  auto r = run("never_attached");
  ASSERT_TRUE(r.exited_ok()) << r.out;
  EXPECT_FALSE(dltest::lexists(at("monctl.dat")));
  EXPECT_FALSE(dltest::lexists(at("processdumps.txt")));
}
