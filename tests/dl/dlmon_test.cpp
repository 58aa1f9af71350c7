// Monitor files and control table: attaching, sharing between processes,
// liveness reset, growth, slot rules, environment entries and hostile files.
// Each case runs in a fresh process (the logs directory is fixed per
// process) started from this test program with VORQUAL_LOGS set.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmon.h"
#include "dlmon_fixture.h"

extern char** environ;

namespace {

using namespace dlmontest;

const char kScenario[] = "DLMON_TEST_SCENARIO";


off_t size_of(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

// Creates a connection record the way the record operations do: capacity
// check, lowest free slot, id from the sequence. The slot, or -1.
int add_connection(int pid, dl_status_t* st) {
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  if (dl_mon_lock_control(st)) return -1;
  int slot = -1;
  if (dl_mon_check_capacity(DL_MON_CONN, "test", st) == 0 &&
      dl_mon_find_free_slot(DL_MON_CONN, &slot, st) == 0) {
    dl_mon_connection c;
    std::memset(&c, 0, sizeof c);
    c.connectionid = ++Dl_mon_control->connections_tbl.sequence;
    c.pid = pid;
    std::strcpy(c.state, "Idle");
    dl_mon_take_slot(DL_MON_CONN, slot, &c, st);
  }
  dl_mon_unlock_control(st);
  return st->error ? -1 : slot;
}

// A child that attaches, runs `work` (after reporting with early_report),
// reports one byte and waits until killed. Its pid, or -1.
pid_t attached_child(const std::function<void()>& work, bool early_report = false) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    dl::Status st(0);
    char ok = dl_mon_init(&st) == 0 ? 'y' : 'n';
    if (ok == 'y' && !early_report) work();
    if (write(fds[1], &ok, 1) != 1) _exit(3);
    if (ok == 'y' && early_report) work();
    for (;;) pause();
  }
  close(fds[1]);
  char c = 0;
  if (read(fds[0], &c, 1) != 1 || c != 'y') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  close(fds[0]);
  return pid;
}

void kill_child(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// ------------------------------------------------------------ scenarios

void first_attach() {
  umask(0);  // the modes below must not depend on the creator's mask
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  ASSERT_EQ(dl_mon_init(&st), 0) << "a second call returns at once";
  const dl_mon_control* c = Dl_mon_control;
  EXPECT_STREQ(c->id, "Vorqual Monitor");
  EXPECT_EQ(c->version, 900);
  EXPECT_EQ(c->environments_tbl.avail, 64);
  EXPECT_EQ(c->connections_tbl.avail, 256);
  EXPECT_EQ(c->statements_tbl.avail, 256);
  EXPECT_EQ(c->tasks_tbl.avail, 256);
  EXPECT_EQ(c->task_dtls_tbl.avail, 256);
  EXPECT_EQ(c->net_services_tbl.avail, 4);
  EXPECT_EQ(c->net_pools_tbl.avail, 8);
  EXPECT_EQ(c->net_processes_tbl.avail, 256);
  EXPECT_EQ(c->process_dumps_tbl.avail, 0);
  const dl_mon_control_tbl* e = &c->environments_tbl;
  for (int i = 0; i < 13; ++i) EXPECT_NE(e[i].timestamp, 0) << "entry " << i;
  EXPECT_EQ(e[0].timestamp, e[12].timestamp);
  const struct {
    const char* name;
    off_t size;
  } kFiles[] = {{"monctl.dat", 292},        {"monlock.dat", 0},
                {"monenv.dat", 64 * 332},   {"monconn.dat", 256 * 520},
                {"monstmts.dat", 256 * 8592}, {"monsinfo.dat", 256 * 376},
                {"montasks.dat", 256 * 8592}, {"montinfo.dat", 256 * 376},
                {"montdtls.dat", 256 * 520}, {"monnsrvc.dat", 4 * 360},
                {"monnpool.dat", 8 * 436},  {"monnproc.dat", 256 * 436}};
  for (const auto& f : kFiles) {
    EXPECT_EQ(size_of(at(f.name)), f.size) << f.name;
    mode_t mode = dltest::mode_of(at(f.name));
    EXPECT_EQ(mode & 0007, 0u) << f.name << " is open to others: " << std::oct << mode;
    EXPECT_EQ(mode & 0600, 0600u) << f.name;
  }
  struct stat sb;
  ASSERT_EQ(lstat(at("dumps").c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0007, 0u);
  // Info slots of new files are free, not merely zero.
  for (int i : {0, 255}) {
    EXPECT_EQ(Dl_mon_stmt_infos[i].connectionidx, -1);
    EXPECT_TRUE(Dl_mon_stmt_infos[i].clock.track_cpu);
    EXPECT_EQ(Dl_mon_task_infos[i].connectionidx, -1);
  }
}

void share_and_liveness() {
  // Both children register the same environment and one connection each.
  auto work = [] {
    dl::Status st(0);
    int env = 0;
    dl::MtxGuard guard(Dl_mon_main_mtx.obj);
    dl_mon_lock_control(&st);
    dl_mon_environment_entry((logs() + "/env.vqe").c_str(), &env, &st);
    dl_mon_unlock_control(&st);
    if (env != 1 || add_connection(getpid(), &st) < 0) _exit(4);
  };
  dltest::write_file(at("env.vqe"), "x");
  pid_t a = attached_child(work);
  pid_t b = attached_child(work);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // A reader that does not attach maps monconn.dat and sees both owners.
  int fd = open(at("monconn.dat").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(size_of(at("monconn.dat")), 256 * 520);
  auto* conns = static_cast<const dl_mon_connection*>(
      mmap(nullptr, 256 * 520, PROT_READ, MAP_SHARED, fd, 0));
  ASSERT_NE(conns, MAP_FAILED);
  std::vector<int> pids;
  int last_id = 0;
  for (int i = 0; i < 256; ++i)
    if (conns[i].connectionid) {
      pids.push_back(conns[i].pid);
      last_id = std::max(last_id, conns[i].connectionid);
    }
  EXPECT_EQ(pids, (std::vector<int>{a, b}));
  munmap(const_cast<dl_mon_connection*>(conns), 256 * 520);
  close(fd);
  kill_child(a);
  kill_child(b);
  // Nobody is attached: the next attach empties the current tables.
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 0);
  EXPECT_EQ(Dl_mon_connections[0].connectionid, 0);
  int slot = add_connection(getpid(), &st);
  ASSERT_GE(slot, 0) << st.what();
  EXPECT_GT(Dl_mon_connections[slot].connectionid, last_id);
  EXPECT_EQ(Dl_mon_control->environments_tbl.num, 1);
  int env = 0;
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  ASSERT_EQ(dl_mon_lock_control(&st), 0);
  EXPECT_EQ(dl_mon_environment_entry(at("env.vqe").c_str(), &env, &st), 0);
  dl_mon_unlock_control(&st);
  EXPECT_EQ(env, 1) << "environment ids survive the reset";
}

void growth_seen_by_other_process() {
  // B attaches first and waits for a go to create a record.
  int go[2];
  int done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t b = attached_child([&] {
    char c;
    if (read(go[0], &c, 1) != 1) _exit(5);
    dl::Status st(0);
    int before = Dl_mon_tbls[DL_MON_CONN].avail;
    int slot = add_connection(getpid(), &st);
    char r = (before == 256 && slot >= 256 && Dl_mon_tbls[DL_MON_CONN].avail == 512) ? 'y' : 'n';
    if (write(done[1], &r, 1) != 1) _exit(6);
  }, true);
  ASSERT_GT(b, 0);
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  for (int i = 0; i < 257; ++i) ASSERT_GE(add_connection(getpid(), &st), 0) << i << st.what();
  EXPECT_EQ(size_of(at("monconn.dat")), 512 * 520);
  EXPECT_EQ(Dl_mon_control->connections_tbl.avail, 512);
  EXPECT_EQ(Dl_mon_tbls[DL_MON_CONN].avail, 512);
  char c = 'g';
  ASSERT_EQ(write(go[1], &c, 1), 1);
  ASSERT_EQ(read(done[0], &c, 1), 1);
  EXPECT_EQ(c, 'y') << "the other process remapped to 512 records";
  kill_child(b);
}

void statement_growth_initialises_info() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  ASSERT_EQ(dl_mon_lock_control(&st), 0);
  Dl_mon_control->statements_tbl.num = 256;  // full
  ASSERT_EQ(dl_mon_check_capacity(DL_MON_STMTS, "test", &st), 0) << st.what();
  dl_mon_unlock_control(&st);
  EXPECT_EQ(Dl_mon_tbls[DL_MON_STMTS].avail, 512);
  EXPECT_EQ(Dl_mon_tbls[DL_MON_SINFO].avail, 512);
  EXPECT_EQ(size_of(at("monsinfo.dat")), 512 * 376);
  EXPECT_EQ(Dl_mon_stmt_infos[256].connectionidx, -1);
  EXPECT_EQ(Dl_mon_stmt_infos[511].connectionidx, -1);
  EXPECT_TRUE(Dl_mon_stmt_infos[300].clock.track_cpu);
}

void other_version_is_recreated() {
  dl_mon_control c;
  std::memset(&c, 0, sizeof c);
  c.version = 800;
  c.environments_tbl.avail = 64;
  c.environments_tbl.num = 5;
  std::string bytes(reinterpret_cast<const char*>(&c), sizeof c);
  dltest::write_file(at("monctl.dat"), bytes);
  dltest::write_file(at("monenv.dat"), std::string(64 * 332, 'x'));
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  EXPECT_EQ(Dl_mon_control->version, 900);
  EXPECT_EQ(Dl_mon_control->environments_tbl.num, 0);
  EXPECT_EQ(Dl_mon_environments[0].environmentid, 0) << "monenv.dat re-created";
}

void corrupt_avail_refused() {
  dl_mon_control c;
  std::memset(&c, 0, sizeof c);
  std::memcpy(c.id, "Vorqual Monitor", 16);
  c.version = 900;
  c.environments_tbl.avail = 64;
  c.connections_tbl.avail = INT32_MIN;  // 2^31 read as a signed count
  c.statements_tbl.avail = c.tasks_tbl.avail = c.task_dtls_tbl.avail = 256;
  c.net_services_tbl.avail = 4;
  c.net_pools_tbl.avail = 8;
  c.net_processes_tbl.avail = 256;
  dltest::write_file(at("monctl.dat"), std::string(reinterpret_cast<const char*>(&c), sizeof c));
  dl::Status st(0);
  EXPECT_EQ(dl_mon_init(&st), DL_EXCEPTION);
  EXPECT_NE(std::string(st.context).find("connections_tbl.avail"), std::string::npos)
      << st.context;
  EXPECT_EQ(Dl_mon_state, 0);
  for (const dl_mon_tbl& t : Dl_mon_tbls) EXPECT_EQ(t.avail, 0) << t.filename << " mapped";
  EXPECT_EQ(Dl_mon_connections, nullptr);
  EXPECT_EQ(size_of(at("monconn.dat")), -1) << "no record file made";

  // A num above the capacity is refused the same way.
  c.connections_tbl.avail = 256;
  c.connections_tbl.num = 300;
  dltest::write_file(at("monctl.dat"), std::string(reinterpret_cast<const char*>(&c), sizeof c));
  EXPECT_EQ(dl_mon_init(&st), DL_EXCEPTION);
  EXPECT_NE(std::string(st.context).find("connections_tbl.num"), std::string::npos);
}

void planted_link_refused() {
  pid_t keeper = attached_child([] {});
  ASSERT_GT(keeper, 0);
  dltest::write_file(at("target.dat"), "keep");
  ASSERT_EQ(unlink(at("monconn.dat").c_str()), 0);
  ASSERT_EQ(symlink(at("target.dat").c_str(), at("monconn.dat").c_str()), 0);
  dl::Status st(0);
  EXPECT_NE(dl_mon_init(&st), 0);
  EXPECT_EQ(Dl_mon_state, 0);
  EXPECT_EQ(dltest::read_file(at("target.dat")), "keep");
  kill_child(keeper);
}

void control_table_lookup() {
  dl::Status st(0);
  dl_mon_control_tbl* t = reinterpret_cast<dl_mon_control_tbl*>(1);
  ASSERT_EQ(dl_mon_get_control_tbl("$past_statements", &t, &st), 0) << st.what();
  EXPECT_EQ(t, &Dl_mon_control->past_statements_tbl);
  const struct {
    const char* name;
    const dl_mon_control_tbl* want;
  } kCases[] = {
      {"$ENVIRONMENTS", &Dl_mon_control->environments_tbl},
      {"$Current_Connections", &Dl_mon_control->connections_tbl},
      {"$CURRENT_TASK_DETAILS", &Dl_mon_control->task_dtls_tbl},
      {"$NETWORK_PROCESSES", &Dl_mon_control->net_processes_tbl},
      {"$PROCESS_DUMPS", &Dl_mon_control->process_dumps_tbl},
      {"$PAST_TASK_DETAILS", &Dl_mon_control->past_task_dtls_tbl},
      {"$TABLES", nullptr},
      {"CURRENT_CONNECTIONS", nullptr},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(dl_mon_get_control_tbl(c.name, &t, &st), 0) << c.name;
    EXPECT_EQ(t, c.want) << c.name;
  }
}

void file_is_monitor() {
  const struct {
    std::string name;
    bool want;
  } kCases[] = {
      {at("statements_20240102.txt"), true},
      {"monenv.dat", true},
      {at("monctl.dat"), true},
      {at("taskdtls_20240102.txt"), true},
      {"MONENV.DAT", false},
      {at("statements_20240102.log"), false},
      {at("processdumps.txt"), false},
      {"/elsewhere/monenv.dat", false},
      {at("dumps/stack_00001.txt"), false},
      {at("statements_"), false},
  };
  for (const auto& c : kCases) EXPECT_EQ(dl_mon_file_is_monitor(c.name.c_str()), c.want) << c.name;
}

void slot_release_rules() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0);
  int slot = add_connection(getpid(), &st);
  ASSERT_EQ(slot, 0);
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  ASSERT_EQ(dl_mon_lock_control(&st), 0);
  EXPECT_EQ(dl_mon_release_slot(DL_MON_CONN, slot, DL_NOT_SUPPORTED, &st), 0);
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 0);
  // Ending the same slot again must not lower num twice.
  const struct {
    int slot;
  } kBad[] = {{0}, {-1}, {256}, {100000}};
  for (const auto& b : kBad) {
    EXPECT_EQ(dl_mon_release_slot(DL_MON_CONN, b.slot, DL_NOT_SUPPORTED, &st), DL_NOT_SUPPORTED)
        << b.slot;
    EXPECT_EQ(Dl_mon_control->connections_tbl.num, 0);
  }
  // A used slot while num is already 0: the count is not driven negative.
  Dl_mon_connections[3].connectionid = 99;
  EXPECT_EQ(dl_mon_release_slot(DL_MON_CONN, 3, DL_NOT_SUPPORTED, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.context, "dlmon connections_tbl.num was already 0");
  EXPECT_EQ(Dl_mon_control->connections_tbl.num, 0);
  // A negative num stops creation.
  Dl_mon_control->connections_tbl.num = -2;
  EXPECT_EQ(dl_mon_check_capacity(DL_MON_CONN, "test", &st), DL_EXCEPTION);
  EXPECT_STREQ(st.context, "dlmon connections_tbl.num < 0");
  EXPECT_EQ(st.info, -2);
  Dl_mon_control->connections_tbl.num = 0;
  // Growth that would pass 2 GiB is refused.
  Dl_mon_control->statements_tbl.avail = 249800;  // one step more passes 2 GiB
  Dl_mon_control->statements_tbl.num = 249800;
  EXPECT_EQ(dl_mon_check_capacity(DL_MON_STMTS, "test", &st), DL_EXCEPTION);
  dl_mon_unlock_control(&st);
}

void no_free_slot_reported() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0);
  for (int i = 0; i < 4; ++i) Dl_mon_net_services[i].serviceid = i + 1;
  int slot = -1;
  EXPECT_EQ(dl_mon_find_free_slot(DL_MON_NSRVC, &slot, &st), DL_MON_NO_FREE_SLOT);
  EXPECT_STREQ(st.context, "network services");
  EXPECT_EQ(st.data[0], 4);
  EXPECT_NE(std::string(st.what()).find("network services"), std::string::npos) << st.what();
}

void environment_entries() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0);
  dltest::write_file(at("real.vqe"), "x");
  ASSERT_EQ(symlink(at("real.vqe").c_str(), at("link.vqe").c_str()), 0);
  dl::MtxGuard guard(Dl_mon_main_mtx.obj);
  ASSERT_EQ(dl_mon_lock_control(&st), 0);
  int a = 0, b = 0;
  ASSERT_EQ(dl_mon_environment_entry(at("link.vqe").c_str(), &a, &st), 0) << st.what();
  ASSERT_EQ(dl_mon_environment_entry(at("real.vqe").c_str(), &b, &st), 0) << st.what();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1) << "a link and its target are one environment";
  EXPECT_EQ(Dl_mon_environments[0].date_created, 0);
  EXPECT_NE(Dl_mon_environments[0].last_activity, 0);
  for (int i = 2; i <= 65; ++i) {
    int id = 0;
    std::string name = at("env" + std::to_string(i) + ".vqe");
    ASSERT_EQ(dl_mon_environment_entry(name.c_str(), &id, &st), 0) << st.what();
    EXPECT_EQ(id, i);
  }
  dl_mon_unlock_control(&st);
  EXPECT_EQ(Dl_mon_control->environments_tbl.num, 65);
  EXPECT_EQ(Dl_mon_control->environments_tbl.avail, 128);
  EXPECT_EQ(size_of(at("monenv.dat")), 128 * 332);
  EXPECT_EQ(Dl_mon_environments[64].environmentid, 65);
}

void disabled_still_maps() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0) << st.what();
  EXPECT_EQ(Dl_mon_disable, 1);
  EXPECT_EQ(size_of(at("monconn.dat")), 256 * 520);
  EXPECT_NE(Dl_mon_connections, nullptr);
}

// A child made by fork after attaching must not share the parent's control
// lock: while the parent holds it, the child waits.
void fork_after_attach_locks_apart() {
  dl::Status st(0);
  ASSERT_EQ(dl_mon_init(&st), 0);
  ASSERT_EQ(dl_mon_lock_control(&st), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dl::Status cst(0);
    char c = dl_mon_lock_control(&cst) == 0 ? 'y' : 'n';
    if (write(fds[1], &c, 1) != 1) _exit(3);
    dl_mon_unlock_control(&cst);
    _exit(0);
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  usleep(300000);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), -1) << "the child took the lock the parent holds";
  dl_mon_unlock_control(&st);
  fcntl(fds[0], F_SETFL, 0);
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  waitpid(pid, nullptr, 0);
}

const dlmontest::Scenarios kScenarios = {
    {"first_attach", first_attach},
    {"share_and_liveness", share_and_liveness},
    {"growth_seen_by_other_process", growth_seen_by_other_process},
    {"statement_growth_initialises_info", statement_growth_initialises_info},
    {"other_version_is_recreated", other_version_is_recreated},
    {"corrupt_avail_refused", corrupt_avail_refused},
    {"planted_link_refused", planted_link_refused},
    {"control_table_lookup", control_table_lookup},
    {"file_is_monitor", file_is_monitor},
    {"slot_release_rules", slot_release_rules},
    {"no_free_slot_reported", no_free_slot_reported},
    {"environment_entries", environment_entries},
    {"disabled_still_maps", disabled_still_maps},
    {"fork_after_attach_locks_apart", fork_after_attach_locks_apart},
};

// Runs a scenario in a new process over a fresh logs directory.
void run_scenario(const std::string& name, const std::vector<std::string>& extra = {}) {
  dlmontest::run_scenario_child(kScenario, "MonScenario.Run", name, extra);
}

}  // namespace

TEST(MonScenario, Run) { dlmontest::run_named_scenario(kScenario, kScenarios); }

TEST(MonLayouts, RoutineStatesByRoutineId) {
  for (int i = 0; i < DL_MON_KT_ROUTINES; ++i) EXPECT_EQ(Dl_mon_kt_states[i].routine, i);
  EXPECT_STREQ(dl_mon_kt_state_of(29)->routine_name, "ktfetch");
  EXPECT_STREQ(dl_mon_kt_state_of(29)->active_description, "Retrieving results");
  EXPECT_STREQ(dl_mon_kt_state_of(29)->inactive_description, "Retrieved results");
  EXPECT_STREQ(dl_mon_kt_state_of(0)->active_description, "Idle");
  EXPECT_STREQ(dl_mon_kt_state_of(0)->inactive_description, "Idle");
  EXPECT_STREQ(dl_mon_kt_state_of(57)->inactive_description, "Retrieved versions");
  EXPECT_EQ(dl_mon_kt_state_of(61), nullptr);
  EXPECT_EQ(dl_mon_kt_state_of(-1), nullptr);
}

TEST(MonFiles, FirstAttachCreatesPrivateFilesWithCreationCapacities) {
  run_scenario("first_attach");
}
TEST(MonFiles, RecordsSharedAndLeftOversResetAfterKill) { run_scenario("share_and_liveness"); }
TEST(MonFiles, GrowthIsSeenByAnotherProcessAtItsNextCreate) {
  run_scenario("growth_seen_by_other_process");
}
TEST(MonFiles, StatementGrowthMakesNewInfoSlotsFree) {
  run_scenario("statement_growth_initialises_info");
}
TEST(MonFiles, OtherVersionRemovesAndRecreatesAllFiles) {
  run_scenario("other_version_is_recreated");
}
TEST(MonFiles, OutOfRangeCapacityInControlRecordIsRefusedBeforeMapping) {
  run_scenario("corrupt_avail_refused");
}
TEST(MonFiles, PlantedLinkMakesAttachFailAndLeavesTarget) {
  run_scenario("planted_link_refused");
}
TEST(MonFiles, ControlEntryLookupBySystemTableName) { run_scenario("control_table_lookup"); }
TEST(MonFiles, MonitorFileTest) { run_scenario("file_is_monitor"); }
TEST(MonFiles, SlotRulesRefuseDoubleEndAndBadCounts) { run_scenario("slot_release_rules"); }
TEST(MonFiles, FullTableWithoutFreeSlotIsReported) { run_scenario("no_free_slot_reported"); }
TEST(MonFiles, EnvironmentEntriesByRealFileAndGrowth) { run_scenario("environment_entries"); }
TEST(MonFiles, DisabledMonitorStillMapsFiles) {
  run_scenario("disabled_still_maps", {"DL_MON_DISABLE=1"});
}
TEST(MonFiles, ForkedChildDoesNotShareControlLock) {
  run_scenario("fork_after_attach_locks_apart");
}
