// Monitor history logs, SQL text of records, the text report and process
// dumps. Cases that attach run in a fresh process (the logs directory is
// fixed per process) started from this test program with VORQUAL_LOGS and
// TZ=UTC set.
#include <fcntl.h>
#include <signal.h>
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
#include "dlsignal.h"
#include "dltrace.h"
#include "dlmon_fixture.h"

extern char** environ;

namespace {

using namespace dlmontest;

const char kScenario[] = "DLMONLOG_TEST_SCENARIO";

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string copy_sql(const std::string& sql) {
  static char field[DL_MON_SQL_SIZE];
  std::memset(field, 'z', sizeof field);
  dl_mon_copy_sql_statement(field, sql.c_str());
  return field;
}

dl_mon_statement statement_with(const char* sql) {
  dl_mon_statement s;
  std::memset(&s, 0, sizeof s);
  std::strcpy(s.host, "hostA");
  s.environmentid = 1;
  s.connectionid = 2;
  s.statementid = 3;
  s.cursor = 4;
  s.routine = 24;
  s.error = 0;
  s.retrieved = 7;
  s.start_time = 1704209400;  // 2024-01-02 15:30:00 UTC
  s.last_activity = 1704209401;
  s.cpu = 0.25f;
  s.elapsed = 1.5f;
  std::strcpy(s.statement_type, "SELECT");
  dl_mon_copy_sql_statement(s.sql_statement, sql);
  return s;
}

// ------------------------------------------------------------ scenarios

void statement_line() {
  umask(0);  // the modes checked must not depend on the creator's mask
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl_mon_statement s = statement_with("SELECT a\tb FROM t WITH $X=1 FOO=2");
  EXPECT_STREQ(s.sql_statement, "SELECT a\tb FROM t WITH FOO=2");
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_write_statement_log(&s, false, &st);
  ASSERT_EQ(st.error, 0) << st.what();
  std::string text = dltest::read_file(at(day_name("statements_", time(nullptr))));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> f = split(text.substr(0, text.size() - 1), '\t');
  ASSERT_EQ(f.size(), 16u) << text;  // 14 fields, the SQL field holds one tab
  EXPECT_EQ(f[0], "hostA");
  EXPECT_EQ(f[3], "3");
  EXPECT_EQ(f[5], "24");
  EXPECT_EQ(f[7], "7");
  EXPECT_EQ(f[8], "20240102153000+0");
  EXPECT_EQ(f[11], "0.250");
  EXPECT_EQ(f[12], "1.500");
  EXPECT_EQ(f[13], "SELECT");
  EXPECT_EQ(f[14] + "\t" + f[15], "\"SELECT a\tb FROM t WITH FOO=2\"");
  EXPECT_NE(Dl_mon_control->past_statements_tbl.timestamp, 0);
  mode_t mode = dltest::mode_of(at(day_name("statements_", time(nullptr))));
  EXPECT_EQ(mode & 0007, 0u) << std::oct << mode;

  // A bare SQL text stays bare; inner quotes are doubled when quoting.
  dl_mon_statement plain = statement_with("SELECT 1");
  dl_mon_statement quoted = statement_with("SELECT \"x\"\nFROM t");
  dl_mon_write_statement_log(&plain, false, &st);
  dl_mon_write_statement_log(&quoted, false, &st);
  text = dltest::read_file(at(day_name("statements_", time(nullptr))));
  EXPECT_NE(text.find("\tSELECT\tSELECT 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t\"SELECT \"\"x\"\"\nFROM t\"\n"), std::string::npos) << text;

  // No SQL text, no line; nor for a task detail without an object.
  dl_mon_statement empty = statement_with("");
  dl_mon_task_detail d;
  std::memset(&d, 0, sizeof d);
  size_t before = text.size();
  dl_mon_write_statement_log(&empty, false, &st);
  dl_mon_write_task_detail_log(&d, false, &st);
  EXPECT_EQ(dltest::read_file(at(day_name("statements_", time(nullptr)))).size(), before);
  EXPECT_FALSE(dltest::lexists(at(day_name("taskdtls_", time(nullptr)))));
}

void other_lines() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_connection c;
  std::memset(&c, 0, sizeof c);
  std::strcpy(c.host, "h");
  c.connectionid = 9;
  std::strcpy(c.role, "r");
  c.port = 80;
  c.start_time = c.last_activity = 1704209400;
  dl_mon_write_connection_log(&c, false, &st);
  ASSERT_EQ(st.error, 0) << st.what();
  std::string line = dltest::read_file(at(day_name("connections_", time(nullptr))));
  EXPECT_EQ(line, "h\t0\t0\t9\t\tr\t\t80\t0\t0\t\t0\t0\t20240102153000+0\t20240102153000+0\t\n");

  dl_mon_task_detail d;
  std::memset(&d, 0, sizeof d);
  std::strcpy(d.host, "h");
  d.taskid = 4;
  d.task_detailid = 5;
  std::strcpy(d.object, "tbl");
  std::strcpy(d.object_type, "TABLE");
  d.rows_processed = 10;
  d.keywords_processed = 20;
  std::strcpy(d.state, "Completed");
  d.elapsed = 2.0f;
  d.start_time = d.last_activity = 1704209400;
  dl_mon_write_task_detail_log(&d, false, &st);
  ASSERT_EQ(st.error, 0) << st.what();
  line = dltest::read_file(at(day_name("taskdtls_", time(nullptr))));
  EXPECT_EQ(line,
            "h\t4\t5\ttbl\tTABLE\t20240102153000+0\t20240102153000+0\t10\t20\tCompleted\t0.000\t"
            "2.000\n");

  dl_mon_task t;
  std::memset(&t, 0, sizeof t);
  t.taskid = 6;
  std::strcpy(t.sql_statement, "UPDATE x");
  dl_mon_write_task_log(&t, false, &st);
  ASSERT_EQ(st.error, 0) << st.what();
  line = dltest::read_file(at(day_name("tasks_", time(nullptr))));
  EXPECT_EQ(split(line, '\t').size(), 15u) << line;
  EXPECT_NE(Dl_mon_control->past_tasks_tbl.timestamp, 0);
  EXPECT_NE(Dl_mon_control->past_connections_tbl.timestamp, 0);
}

void pruning_keeps_days() {
  time_t now = time(nullptr);
  std::string old31 = day_name("statements_", now - 31 * 86400);
  std::string old30 = day_name("statements_", now - 30 * 86400);
  std::string other = day_name("tasks_", now - 40 * 86400);
  for (const auto& n : {old31, old30, other}) dltest::write_file(at(n), "x\n");
  // A link among the old logs is removed itself; its target stays.
  dltest::write_file(at("keep.txt"), "keep");
  std::string link = day_name("statements_", now - 50 * 86400);
  ASSERT_EQ(symlink(at("keep.txt").c_str(), at(link).c_str()), 0);
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl_mon_statement s = statement_with("SELECT 1");
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_write_statement_log(&s, false, &st);
  ASSERT_EQ(st.error, 0) << st.what();
  EXPECT_FALSE(dltest::lexists(at(old31)));
  EXPECT_TRUE(dltest::lexists(at(old30)));
  EXPECT_TRUE(dltest::lexists(at(other))) << "only the statements logs are pruned here";
  EXPECT_FALSE(dltest::lexists(at(link)));
  EXPECT_EQ(dltest::read_file(at("keep.txt")), "keep");
}

void history_off() {
  time_t now = time(nullptr);
  std::string old = day_name("statements_", now - 60 * 86400);
  dltest::write_file(at(old), "x\n");
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  EXPECT_EQ(Dl_mon_days_history, 0);
  dl_mon_statement s = statement_with("SELECT 1");
  dl_mon_connection c;
  std::memset(&c, 0, sizeof c);
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_write_statement_log(&s, false, &st);
  dl_mon_write_connection_log(&c, false, &st);
  EXPECT_EQ(st.error, 0);
  EXPECT_FALSE(dltest::lexists(at(day_name("statements_", now))));
  EXPECT_FALSE(dltest::lexists(at(day_name("connections_", now))));
  EXPECT_TRUE(dltest::lexists(at(old))) << "nothing is pruned";
}

void planted_log_link_refused() {
  time_t now = time(nullptr);
  dltest::write_file(at("target.txt"), "keep");
  ASSERT_EQ(symlink(at("target.txt").c_str(), at(day_name("connections_", now)).c_str()), 0);
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl_mon_connection c;
  std::memset(&c, 0, sizeof c);
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_write_connection_log(&c, false, &st);
  EXPECT_NE(st.error, 0) << "the log line is not written through a link";
  EXPECT_EQ(dltest::read_file(at("target.txt")), "keep");
}

void process_dump() {
  umask(0);  // the modes checked must not depend on the creator's mask
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  ASSERT_EQ(dl_mon_write_process_dump(SIGSEGV, 12, 34, &st), 0) << st.what();
  // The next stack file's name is taken by a link: the column stays empty.
  dltest::write_file(at("target.txt"), "keep");
  ASSERT_EQ(symlink(at("target.txt").c_str(), at("dumps/stack_00002.txt").c_str()), 0);
  ASSERT_EQ(dl_mon_write_process_dump(SIGBUS, -1, -1, &st), 0) << st.what();
  EXPECT_EQ(dltest::read_file(at("target.txt")), "keep");
  EXPECT_EQ(Dl_mon_control->process_dumps_tbl.num, 2);
  EXPECT_EQ(Dl_mon_control->process_dumps_tbl.sequence, 2);
  EXPECT_NE(Dl_mon_control->process_dumps_tbl.timestamp, 0);
  std::string text = dltest::read_file(at("processdumps.txt"));
  std::vector<std::string> lines = split(text, '\n');
  ASSERT_EQ(lines.size(), 3u) << text;
  std::vector<std::string> f = split(lines[0], '\t');
  ASSERT_EQ(f.size(), 8u) << lines[0];
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], Dl_mon_host);
  EXPECT_EQ(f[2], "12");
  EXPECT_EQ(f[3], "34");
  EXPECT_EQ(f[4], dl_signal_desc(SIGSEGV));
  EXPECT_EQ(f[5].size(), 19u) << f[5];
  EXPECT_EQ(f[6], at("dumps/stack_00001.txt"));
  EXPECT_EQ(f[7], "") << "no dump file without VORQUAL_DUMP_FILE";
  std::string stack = dltest::read_file(at("dumps/stack_00001.txt"));
  EXPECT_NE(stack.find("; Process ID:     1"), std::string::npos) << stack.substr(0, 200);
  f = split(lines[1], '\t');
  ASSERT_EQ(f.size(), 8u) << lines[1];
  EXPECT_EQ(f[0], "2");
  EXPECT_EQ(f[2], "");
  EXPECT_EQ(f[3], "");
  EXPECT_EQ(f[6], "") << "the planted link is not written through";
  EXPECT_EQ(dltest::mode_of(at("processdumps.txt")) & 0007, 0u);
  EXPECT_EQ(dltest::mode_of(at("dumps/stack_00001.txt")) & 0007, 0u);
}

void dump_file_requested() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  ASSERT_EQ(dl_mon_write_process_dump(SIGABRT, 1, 2, &st), 0) << st.what();
  std::vector<std::string> f = split(dltest::read_file(at("processdumps.txt")), '\t');
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[7], "\n") << "the memory-dump service makes no file";
}

void report_of_idle_host() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  dl_mon_dump("idle report");
  Dl_mon_connections[0].connectionid = 5;
  Dl_mon_connections[0].pid = 77;
  std::strcpy(Dl_mon_connections[0].state, "Idle");
  Dl_mon_control->connections_tbl.num = 1;
  dl_mon_dump("busy report");
  dl::Status fl(0);
  dl_trace_flush(&fl);
  std::string trace = dltest::read_file(std::getenv("DL_TRACE_FILE"));
  size_t busy = trace.find("busy report");
  ASSERT_NE(busy, std::string::npos) << trace;
  std::string idle = trace.substr(0, busy);
  for (const char* want :
       {"==============================================================================",
        "idle report", "  Connections:           0/256/256",
        "                            No active connections",
        "                            No active network services",
        "                            No active network pools",
        "                            No active network processes",
        "                                 Connections                                  ",
        "    Number    PID Environment                            Time  State          "})
    EXPECT_NE(idle.find(want), std::string::npos) << want;
  size_t nones = 0;
  for (size_t p = idle.find("                                    None"); p != std::string::npos;
       p = idle.find("                                    None", p + 1))
    ++nones;
  EXPECT_EQ(nones, 3u);
  EXPECT_NE(trace.find("         5     77 "), std::string::npos) << trace.substr(busy);
}

const dlmontest::Scenarios kScenarios = {
    {"statement_line", statement_line},
    {"other_lines", other_lines},
    {"pruning_keeps_days", pruning_keeps_days},
    {"history_off", history_off},
    {"planted_log_link_refused", planted_log_link_refused},
    {"process_dump", process_dump},
    {"dump_file_requested", dump_file_requested},
    {"report_of_idle_host", report_of_idle_host},
};

void run_scenario(const std::string& name, const std::vector<std::string>& extra = {}) {
  dlmontest::run_scenario_child(kScenario, "MonLogScenario.Run", name, extra, true);
}

}  // namespace

TEST(MonLogScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

TEST(MonSqlText, CopyCutsStripsAndDropsOptions) {
  const struct {
    std::string in;
    std::string want;
  } kCases[] = {
      {"SELECT a FROM t", "SELECT a FROM t"},
      {"SELECT a FROM t ", "SELECT a FROM t"},
      {"SELECT a FROM t  ", "SELECT a FROM t "},
      {"SELECT a FROM t WITH $X=1 $Y=2", "SELECT a FROM t"},
      {"SELECT a FROM t WITH $X=1 FOO=2", "SELECT a FROM t WITH FOO=2"},
      {"SELECT a FROM t WITH PASSWORD=secret FOO=2", "SELECT a FROM t WITH FOO=2"},
      {"SELECT a FROM t WITH db_pwd='s e' $X=1", "SELECT a FROM t"},
      {"SELECT a FROM t WITH UserPassword=x BAR", "SELECT a FROM t WITH BAR"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(copy_sql(c.in), c.want) << "[" << c.in << "]";
}

TEST(MonSqlText, LongStatementKeepsHeadAndEllipsis) {
  std::string sql = "SELECT " + std::string(9000 - 7, 'x');
  std::string got = copy_sql(sql);
  EXPECT_EQ(got.size(), 8191u);
  EXPECT_EQ(got.substr(0, 8188), sql.substr(0, 8188));
  EXPECT_EQ(got.substr(8188), "...");
}

TEST(MonReportFields, ShortTimeAndEnvironmentNames) {
  // TZ is that of the test process; compare with the local clock.
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  tm.tm_hour = 15;
  tm.tm_min = 7;
  tm.tm_sec = 0;
  time_t t = mktime(&tm);
  char buf[32];
  if (t / 86400 == now / 86400) {
    dl_mon_dump_timestamp(buf, static_cast<dl_time32_t>(t), static_cast<dl_time32_t>(now));
    EXPECT_STREQ(buf, " 3:07pm");
  }
  struct tm march = {};
  march.tm_year = 120;
  march.tm_mon = 2;
  march.tm_mday = 2;
  march.tm_hour = 12;
  time_t m = mktime(&march);
  dl_mon_dump_timestamp(buf, static_cast<dl_time32_t>(m), static_cast<dl_time32_t>(now));
  EXPECT_STREQ(buf, "Mar 02");
  localtime_r(&now, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 5;
  t = mktime(&tm);
  if (t / 86400 == now / 86400) {
    dl_mon_dump_timestamp(buf, static_cast<dl_time32_t>(t), static_cast<dl_time32_t>(now));
    EXPECT_STREQ(buf, "12:05am");
  }
}

TEST(MonLogs, StatementLineFieldsAndQuotedSql) { run_scenario("statement_line"); }
TEST(MonLogs, ConnectionTaskAndDetailLines) { run_scenario("other_lines"); }
TEST(MonLogs, LogOf31DaysBackRemovedAnd30Kept) { run_scenario("pruning_keeps_days"); }
TEST(MonLogs, ZeroDaysWritesNothing) {
  run_scenario("history_off", {"VORQUAL_LOGS_DAYS_HISTORY=0", "DL_MON_DAYS_HISTORY=5"});
}
TEST(MonLogs, PlantedLinkAsLogIsRefused) { run_scenario("planted_log_link_refused"); }
TEST(MonDumps, StackFileAndLineInProcessDumps) { run_scenario("process_dump"); }
TEST(MonDumps, RequestedDumpFileLeavesColumnEmpty) {
  run_scenario("dump_file_requested", {"VORQUAL_DUMP_FILE=1"});
}
TEST(MonReport, IdleAndBusyHost) {
  run_scenario("report_of_idle_host", {"DL_TRACE_FILE=@DIR@/trace.txt"});
}
