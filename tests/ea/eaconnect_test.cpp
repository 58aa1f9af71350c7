// Connecting compiled environments: connect options, source kinds, reuse of
// cached environments, the built environment, and the release that frees it.
#include "eaconnect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "eaconnecttestenv.h"
#include "eadebug.h"

namespace vkbtest {

// Counts the reads of the compiled-environment driver while it lives.
class ReadCounter {
 public:
  ReadCounter() {
    dl::Status st(0);
    ea_load_driver(EA_ENV_ENV, &st);
    saved_ = Ea_vkb.env_cache;
    reads_ = 0;
    Ea_vkb.env_cache = count;
  }
  ~ReadCounter() { Ea_vkb.env_cache = saved_; }
  int reads() const { return reads_; }

 private:
  static int count(ea_env_wk* w, dl::Status* st, int state) {
    if (state == EA_STATE_CONNECTED) ++reads_;
    return saved_(w, st, state);
  }
  static int (*saved_)(ea_env_wk*, dl::Status*, int);
  static int reads_;
};
int (*ReadCounter::saved_)(ea_env_wk*, dl::Status*, int) = nullptr;
int ReadCounter::reads_ = 0;

TEST_F(EaConnectTest, SameOptionsShareOneEnvironmentReadOnce) {
  std::string file = good_file();
  ReadCounter reads;
  dl::Status st(0);
  ea_env* a = nullptr;
  ASSERT_EQ(conn(file, "", &a, &st), 0) << st.what();
  int qvl_fills = ea_standin_init_globals_calls(EA_ENV_QVL);
  EXPECT_LE(qvl_fills, 1);
  ea_env* b = nullptr;
  ASSERT_EQ(conn(file, "", &b, &st), 0) << st.what();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->owners, 2);
  EXPECT_EQ(reads.reads(), 1);
  EXPECT_EQ(ea_standin_init_globals_calls(EA_ENV_QVL), qvl_fills);

  ea_env* c = nullptr;
  ASSERT_EQ(conn(file, "$SECONDARY", &c, &st), 0) << st.what();
  EXPECT_NE(c, a);
  EXPECT_EQ(reads.reads(), 2);
  EXPECT_EQ(c->syscat_env, nullptr);  // a secondary environment has none
  EXPECT_EQ(c->aging.temporary, 1);
  release(c);
  release(b);
  release(a);
}

TEST_F(EaConnectTest, BuiltEnvironmentHasSystemCatalogueAndListsInOrder) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  EXPECT_STREQ(e->name, "SMALL");
  EXPECT_EQ(e->type, EA_ENV_ENV);
  EXPECT_EQ(e->qvl_type, EA_ENV_QVL);
  EXPECT_EQ(e->access, 2);
  EXPECT_EQ(e->scope, 5);
  EXPECT_EQ(e->statistics, 3);
  ASSERT_NE(e->syscat_env, nullptr);
  ASSERT_EQ(e->num_child_envs, 1);
  EXPECT_EQ(e->child_envs[0], e->syscat_env);
  EXPECT_EQ(e->syscat_env->type, EA_ENV_EAC);
  EXPECT_EQ(e->syscat_env->parent_env, e);
  const char* expected[] = {"SALES", "HR", "$SORT_DB", "$TEMPDB", "$SYSTEM_CATALOG"};
  ASSERT_EQ(e->num_db_list, 5);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(e->db_list[i].db_name, expected[i]) << i;
  EXPECT_EQ(e->db_list[4].env, e->syscat_env);
  ASSERT_EQ(e->num_dbs, 2);
  EXPECT_STREQ(e->dbs[0]->name, "SALES");
  EXPECT_STREQ(e->dbs[1]->name, "HR");
  EXPECT_EQ(e->dbs[0]->owners, 0);  // loaded without an owner
  // Two tables of one database are numbered on; the next database restarts.
  ASSERT_EQ(e->num_tbl_list, 3);
  EXPECT_EQ(e->tbl_list[0].tbl_vk_num, 1);
  EXPECT_EQ(e->tbl_list[1].tbl_vk_num, 2);
  EXPECT_EQ(e->tbl_list[1].col_vk_num, 1 + e->tbl_list[0].num_cols);
  EXPECT_EQ(e->tbl_list[2].tbl_vk_num, 1);
  ASSERT_EQ(e->num_users, 2);
  ASSERT_NE(e->users[1]->uclass, nullptr);
  EXPECT_STREQ(e->users[1]->uclass->name, "READERS");
  release(e);
}

TEST_F(EaConnectTest, UserWithoutClassGetsNoClass) {
  EnvSpec spec = good();
  spec.alice_classes = 0;
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file("a.env", spec), "", &e, &st), 0) << st.what();
  EXPECT_STREQ(e->users[0]->name, "ALICE");
  EXPECT_EQ(e->users[0]->uclass, nullptr);
  release(e);
}

TEST_F(EaConnectTest, OptionErrorsNameTheOption) {
  std::string file = good_file();
  struct Case {
    const char* options;
    int error;
    const char* msg0;
    const char* msg1;
  } cases[] = {
      {"INSTANCE=0", DL_OPT_BAD_SYNTAX, "INSTANCE", "0"},
      {"INSTANCE=x1", DL_OPT_BAD_SYNTAX, "INSTANCE", "x1"},
      {"STATISTICS=SOMETIMES", DL_OPT_BAD_SYNTAX, "STATISTICS", "SOMETIMES"},
      {"RE", DL_OPT_UNKNOWN_OPTION, "RE", nullptr},
      {"READ WRITE", DL_OPT_GROUP_CONFLICT, nullptr, nullptr},
      {"$ATTACH=X", EA_ATTACH_NOT_XML, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    ea_env* e = nullptr;
    EXPECT_EQ(conn(file, c.options, &e, &st), c.error) << c.options << " " << st.what();
    EXPECT_EQ(e, nullptr);
    if (c.msg0) {
      EXPECT_STREQ(st.msgs[0], c.msg0) << c.options;
    }
    if (c.msg1) {
      EXPECT_STREQ(st.msgs[1], c.msg1) << c.options;
    }
  }
  EXPECT_EQ(cached_envs(), 0);
}

TEST_F(EaConnectTest, AcceptedOptionsSetTheEnvironment) {
  std::string file = good_file();
  struct Case {
    const char* options;
    int access, scope, statistics, instance;
  } cases[] = {
      {"   ", 2, 5, 3, 0},          {"R", 1, 5, 3, 0},
      {"W EA", 2, 4, 3, 0},        {"READ IA STATISTICS=static", 1, 1, 2, 0},
      {"NO_QVL INSTANCE=7", 2, 5, 1, 7},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    ea_env* e = nullptr;
    ASSERT_EQ(conn(file, c.options, &e, &st), 0) << c.options << " " << st.what();
    EXPECT_EQ(e->access, c.access) << c.options;
    EXPECT_EQ(e->scope, c.scope) << c.options;
    EXPECT_EQ(e->statistics, c.statistics) << c.options;
    EXPECT_EQ(e->instance, c.instance) << c.options;
    release(e);
  }
}

TEST_F(EaConnectTest, AutopseudoOnXmlNamesTheFullOption) {
  std::string file = at("x.xml");
  dltest::write_file(file, "<?xml version=\"1.0\"?><environment/>\n");
  dl::Status st(0);
  ea_env* e = nullptr;
  EXPECT_EQ(conn(file, "AUTOPSEUDO", &e, &st), DL_OPT_UNKNOWN_OPTION) << st.what();
  EXPECT_STREQ(st.msgs[0], "AUTOPSEUDOCOLUMNS");
  // Words outside the table are for flat files only.
  EXPECT_EQ(conn(file, "READ BOGUS=1", &e, &st), DL_OPT_UNKNOWN_OPTION) << st.what();
  EXPECT_STREQ(st.msgs[0], "BOGUS");
  // A kind whose driver cannot read environments yet ends in one message.
  EXPECT_EQ(conn(file, "", &e, &st), EA_VKB_NO_BOOTSTRAP) << st.what();
  EXPECT_EQ(e, nullptr);
}

TEST_F(EaConnectTest, DifferentAccessGetsItsOwnEnvironment) {
  std::string file = good_file();
  dl::Status st(0);
  ea_env *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(conn(file, "", &a, &st), 0) << st.what();
  ASSERT_EQ(conn(file, "READ", &b, &st), 0) << st.what();
  ASSERT_EQ(conn(file, "STATISTICS=OFF SETCWD=OFF", &c, &st), 0) << st.what();
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);  // options outside the comparison reuse as built
  EXPECT_EQ(c->statistics, 3);
  release(a);
  release(b);
  release(c);
}

TEST_F(EaConnectTest, MissingFileIsNamed) {
  std::string file = at("none.env");
  dl::Status st(0);
  ea_env* e = nullptr;
  EXPECT_EQ(conn(file, "", &e, &st), DL_ENV_NOT_FOUND);
  EXPECT_NE(std::string(st.msgs[0]).find("none.env"), std::string::npos) << st.msgs[0];
}

TEST_F(EaConnectTest, CommandInFileNameIsRefusedAndNotRun) {
  std::string marker = at("M");
  dl::Status st(0);
  ea_env* e = nullptr;
  EXPECT_EQ(conn("{$(touch " + marker + ")}", "", &e, &st), DL_REFERENCE_NOT_ALLOWED);
  EXPECT_FALSE(dltest::lexists(marker));
  // The system's own variables still expand.
  std::string file = good_file();
  setenv("VORQUAL_TEST_ENVDIR", dir_.c_str(), 1);
  ASSERT_EQ(conn("{$VORQUAL_TEST_ENVDIR/a.env}", "", &e, &st), 0) << st.what();
  unsetenv("VORQUAL_TEST_ENVDIR");
  EXPECT_EQ(std::string(e->physical), file);
  release(e);
}

TEST_F(EaConnectTest, WorkingDirectoryFollowsSetcwd) {
  ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
  std::string file = good_file("sub/a.env");
  struct Case {
    const char* options;
    bool moves;
  } cases[] = {{"", true}, {"SETCWD=OFF", false}, {"SETCWD=YES", false}, {"SETCWD=on", true}};
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    dl::Status st(0);
    ea_env* e = nullptr;
    ASSERT_EQ(conn(file, c.options, &e, &st), 0) << st.what();
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(std::string(buf), c.moves ? at("sub") : dir_) << c.options;
    release(e);
    dl::Status st2(0);
    ea_cache_set_threshold(0, &st2);  // the next case reads the file again
  }
}

TEST_F(EaConnectTest, ReuseNeedsTheSameUserAndPassword) {
  std::string file = good_file();
  dl::Status st(0);
  ea_env *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(conn(file, "", &a, &st, "ann", "pw1"), 0) << st.what();
  ASSERT_EQ(conn(file, "", &b, &st, "ann", "pw2"), 0) << st.what();
  ASSERT_EQ(conn(file, "", &c, &st, "ann", "pw1"), 0) << st.what();
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a->owners, 2);
  EXPECT_EQ(b->owners, 1);
  release(a);
  release(c);
  release(b);
}

TEST_F(EaConnectTest, ReusedEnvironmentWhoseFinishFailsKeepsItsOtherOwner) {
  std::string file = good_file();
  dl::Status st(0);
  ea_env* a = nullptr;
  ASSERT_EQ(conn(file, "", &a, &st), 0) << st.what();
  // A maximum below the environment's metadata cache makes setting the
  // threshold fail at the end of the second connect.
  ea_cache_set_maximum(1024);
  ea_env* b = nullptr;
  EXPECT_EQ(conn(file, "", &b, &st), EA_CACHE_BAD_SIZE);
  EXPECT_EQ(b, nullptr);
  ea_cache_set_maximum(EA_MEMORY_MAX_INITIAL);
  EXPECT_EQ(a->owners, 1);
  EXPECT_EQ(cached_envs(), 2);  // it and its system catalogue
  release(a);
}

TEST_F(EaConnectTest, ReleaseFreesEverythingAtZeroThreshold) {
  std::string file = good_file();
  int before = 0;
  ea_memory(&before, nullptr, nullptr, nullptr);
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(file, "", &e, &st), 0) << st.what();
  ASSERT_EQ(ea_cache_set_threshold(1 << 30, &st), 0) << st.what();
  ASSERT_EQ(ea_irelease_env_cache(e, 0, &st), 0) << st.what();
  EXPECT_NE(e->aging.timestamp, 0);  // aged, not freed
  EXPECT_EQ(ea_irelease_env_cache(e, 0, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "ea_env->owners already 0");
  ASSERT_EQ(ea_cache_set_threshold(0, &st), 0) << st.what();
  int after = -1;
  ea_memory(&after, nullptr, nullptr, nullptr);
  EXPECT_EQ(after, before);
  ea_env* found = nullptr;
  EXPECT_EQ(ea_iget_env_cache(nullptr, "SMALL", &found, 2, 0, &st), EA_NOT_FOUND);
  EXPECT_EQ(cached_envs(), 0);
  EXPECT_EQ(Ea_connection_status, nullptr);  // the file is closed
}

TEST_F(EaConnectTest, FailureAfterTheReadLeavesNothing) {
  std::string file = good_file();
  dl::Status st(0);
  ea_env* e = nullptr;
  EXPECT_EQ(conn(file, "$ALIAS=$X", &e, &st), DL_NAME_ENV_NOT_VALID) << st.what();
  EXPECT_STREQ(st.buffer, "$X");
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(cached_envs(), 0);
  EXPECT_EQ(Ea_connection_status, nullptr);
}

TEST_F(EaConnectTest, FailureInTheDatabasesLeavesNothing) {
  EnvSpec spec = good();
  spec.hr_physical.clear();  // an ODBC database needs one
  dl::Status st(0);
  ea_env* e = nullptr;
  EXPECT_EQ(conn(good_file("a.env", spec), "", &e, &st), EA_DB_NO_PHYSICAL) << st.what();
  EXPECT_STREQ(st.buffer, "HR");
  EXPECT_EQ(cached_envs(), 0);
  for (ea_db* chain : Ea_dbs) EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(Ea_connection_status, nullptr);
}

TEST_F(EaConnectTest, RemoteNodeNeedsSharedTemporaryDirectory) {
  EnvSpec spec = good();
  spec.remote_north = true;
  dl::Status st(0);
  ea_env* e = nullptr;
  EXPECT_EQ(conn(good_file("a.env", spec), "", &e, &st), EA_NO_SHARED_TMPDIR) << st.what();
  EXPECT_EQ(cached_envs(), 0);
}

TEST_F(EaConnectTest, DatabaseOptionKeepsOneDatabaseUnderItsAlias) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "$DATABASE=HR $DBALIAS=staff", &e, &st), 0) << st.what();
  ASSERT_EQ(e->num_dbs, 1);
  EXPECT_STREQ(e->dbs[0]->name, "STAFF");
  EXPECT_STREQ(e->dbs[0]->original_name, "HR");
  ASSERT_GE(e->num_tbl_list, 1);
  EXPECT_STREQ(e->tbl_list[0].tbl_name, "EMP");
  EXPECT_STREQ(e->tbl_list[0].db_name, "STAFF");
  EXPECT_STREQ(e->tbl_list[0].original_db_name, "HR");
  EXPECT_EQ(e->tbl_list[0].tbl_vk_num, 1);
  release(e);
  dl::Status st2(0);
  ea_cache_set_threshold(0, &st2);
  ea_env* f = nullptr;
  EXPECT_EQ(conn(good_file("b.env"), "$DATABASE=NOPE", &f, &st), EA_DB_NOT_IN_LIST);
  EXPECT_STREQ(st.buffer, "NOPE");
}

TEST_F(EaConnectTest, InternalDatabasesAreBuiltOnFirstUse) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(good_file(), "", &e, &st), 0) << st.what();
  ea_db *temp = nullptr, *sort = nullptr;
  ASSERT_EQ(ea_iget_db_cache(e, "$TEMPDB", &temp, 0, 0, &st), 0) << st.what();
  ASSERT_EQ(ea_iget_db_cache(e, "$SORT_DB", &sort, 0, 0, &st), 0) << st.what();
  EXPECT_EQ(temp->type, EA_DB_FILE);
  EXPECT_EQ(temp->num, EA_TEMP_DB_NUM);
  EXPECT_EQ(temp->max_csr_per_tbl, 1);
  EXPECT_STREQ(temp->physical, "$TEMPDB");
  EXPECT_EQ(sort->type, EA_DB_SORT);
  EXPECT_EQ(sort->block_io, 0);
  EXPECT_EQ(e->temp_db, temp);
  EXPECT_EQ(e->sort_db, sort);
  EXPECT_EQ(e->indirect_owners, 2);  // one for each database's use
  ea_db* again = nullptr;
  ASSERT_EQ(ea_iget_db_cache(e, "$tempdb", &again, 2, 0, &st), 0);
  EXPECT_EQ(again, temp);
  EXPECT_EQ(ea_irelease_db_cache(temp, 0, &st), 0) << st.what();
  EXPECT_EQ(ea_irelease_db_cache(sort, 0, &st), 0) << st.what();
  EXPECT_EQ(ea_irelease_db_cache(sort, 0, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "ea_db->owners already 0");
  ea_db* none = nullptr;
  EXPECT_EQ(ea_iget_db_cache(e, "NOPE", &none, 0, 0, &st), EA_DB_NOT_IN_LIST);
  EXPECT_EQ(ea_iget_db_cache(e, "HR,SALES", &none, 0, 0, &st), EA_SPEC_TRAILING);
  release(e);
}

TEST_F(EaConnectTest, DatabaseAccessFromTheEnvironmentVariable) {
  std::string file = good_file();
  dl::Status st(0);
  ea_env* e = nullptr;
  setenv("KT_DATABASE_ACCESS", "read_only", 1);
  ASSERT_EQ(conn(file, "", &e, &st), 0) << st.what();
  EXPECT_EQ(e->dbs[0]->access_flag, 1);
  release(e);
  dl::Status st2(0);
  ea_cache_set_threshold(0, &st2);
  setenv("KT_DATABASE_ACCESS", "WRITE", 1);
  ea_env* f = nullptr;
  // The system catalogue's database is the first to read it.
  EXPECT_EQ(conn(file, "", &f, &st), EA_SYSCAT_FAILED) << st.what();
  EXPECT_EQ(st.info, EA_DB_ACCESS_BAD);
  EXPECT_STREQ(st.buffer, "WRITE");
  unsetenv("KT_DATABASE_ACCESS");
  EXPECT_EQ(cached_envs(), 0);
}

}  // namespace vkbtest
