// Catalogue lock files between processes, index-file access checks and the
// index directory and pinned-copy names of databases.
#include "eatbl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dlfile.h"
#include "dlmem.h"
#include "eacache.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::in_child;
using dltest::lexists;
using dltest::read_file;
using dltest::write_file;

// A grid-controller database of an environment with ONLINE updates, built
// by hand: prefix <dir>/idx/sales.
class EaLockTest : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    handle_ = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
    ASSERT_GT(handle_, 0);
    std::memset(&env_, 0, sizeof env_);
    std::memset(&db_, 0, sizeof db_);
    env_.updates = 1;
    db_.env = &env_;
    db_.type = 21;
    set_prefix("idx/sales");
    std::strcpy(db_.name, "SALES");
  }
  void TearDown() override { dl_mem_idel_handle(handle_, __FILE__, __LINE__); }

  void set_prefix(const std::string& rel) {
    prefix_ = at(rel);
    db_.ia_prefix = ea_text_ptr(handle_, prefix_.c_str());
  }

  // A table lock of this process's own catalogue.
  ea_lock_t table_lock(const char* name, int expect = 0) {
    ea_lock_t lock;
    std::memset(&lock, 0xab, sizeof lock);
    dl::Status st(0);
    EXPECT_EQ(ea_create_lock(&lock, &db_, 5, handle_, name, &st), expect) << st.what();
    return lock;
  }

  int handle_ = 0;
  ea_env env_;
  ea_db db_;
  std::string prefix_;
};

TEST_F(EaLockTest, LockFilePathsBesideTheIndexFiles) {
  ea_lock_t t = table_lock("ORDERS");
  ASSERT_NE(t.physical, nullptr);
  EXPECT_EQ(std::string(t.physical), at("idx/locks/ORDERS.lck"));
  EXPECT_EQ(t.type, 5);
  EXPECT_EQ(t.state, 0);
  EXPECT_EQ(t.fd, 0);
  ea_lock_t d;
  dl::Status st(0);
  ASSERT_EQ(ea_create_lock(&d, &db_, 2, handle_, db_.name, &st), 0);
  EXPECT_EQ(std::string(d.physical), at("idx/locks/SALES_DATABASE.lck"));
  EXPECT_FALSE(lexists(at("idx"))) << "creating a lock touches no file";
}

TEST_F(EaLockTest, NoLockFileOutsideOnlineGridControllers) {
  struct Case {
    int updates, type;
  } cases[] = {{0, 21}, {2, 21}, {1, 14}, {1, 19}};
  for (const Case& c : cases) {
    env_.updates = c.updates;
    db_.type = static_cast<uint8_t>(c.type);
    ea_lock_t t = table_lock("ORDERS");
    EXPECT_EQ(t.physical, nullptr) << c.updates << " " << c.type;
    dl::Status st(0);
    EXPECT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_SHARED_LOCK, &st), EA_LOCK_NO_FILE);
    EXPECT_STREQ(st.msgs[0], "Lock on table");
    EXPECT_STREQ(st.buffer, "ORDERS");
  }
}

TEST_F(EaLockTest, FirstLockCreatesFolderAndFileThenStaysOpen) {
  ea_lock_t t = table_lock("ORDERS");
  dl::Status st(0);
  ASSERT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_SHARED_LOCK, &st), 0) << st.what();
  EXPECT_TRUE(lexists(at("idx/locks/ORDERS.lck")));
  EXPECT_GT(t.fd, 0);
  EXPECT_EQ(t.state, DL_SHARED_LOCK);
  int fd = t.fd;
  ASSERT_EQ(ea_lock(&t, DL_UNLOCK, 0, &st), 0) << st.what();
  EXPECT_EQ(t.state, 0);
  ASSERT_EQ(ea_lock(&t, DL_WAIT_LOCK, DL_EXCLUSIVE_LOCK, &st), 0) << st.what();
  EXPECT_EQ(t.fd, fd) << "the file stays open between locks";
  ASSERT_EQ(ea_lock(&t, DL_UNLOCK, 0, &st), 0);
  ASSERT_EQ(ea_destroy_lock(&t, &st), 0);
  EXPECT_EQ(t.fd, 0);
  EXPECT_TRUE(lexists(at("idx/locks/ORDERS.lck"))) << "the lock file is never removed";
}

TEST_F(EaLockTest, LockFileHonoursTheUmask) {
  mode_t old = umask(027);
  ea_lock_t t = table_lock("ORDERS");
  dl::Status st(0);
  ASSERT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_SHARED_LOCK, &st), 0) << st.what();
  umask(old);
  EXPECT_EQ(dltest::mode_of(at("idx/locks/ORDERS.lck")), 0640u);
  ea_lock(&t, DL_UNLOCK, 0, &st);
  ea_destroy_lock(&t, &st);
}

TEST_F(EaLockTest, WrongStateGivesLockFailedWithTheState) {
  ea_lock_t t = table_lock("ORDERS");
  dl::Status st(0);
  EXPECT_EQ(ea_lock(&t, DL_UNLOCK, 0, &st), DL_LOCK_FAILED);
  EXPECT_STREQ(st.buffer, "state is already unlocked (ORDERS)");
  EXPECT_FALSE(lexists(at("idx/locks"))) << "a refused unlock creates nothing";
  ASSERT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_SHARED_LOCK, &st), 0);
  EXPECT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_SHARED_LOCK, &st), DL_LOCK_FAILED);
  EXPECT_STREQ(st.buffer, "state is already locked (ORDERS)");
  EXPECT_EQ(t.state, DL_SHARED_LOCK);
  EXPECT_EQ(ea_lock(&t, 7, DL_SHARED_LOCK, &st), DL_INVALID_ARGUMENT);
  ea_lock(&t, DL_UNLOCK, 0, &st);
  ea_destroy_lock(&t, &st);
}

TEST_F(EaLockTest, AnotherProcessFailsNowaitExclusiveWhileSharedIsHeld) {
  ea_lock_t t = table_lock("ORDERS");
  dl::Status st(0);
  ASSERT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_SHARED_LOCK, &st), 0) << st.what();
  in_child([&] {
    // The child's own catalogue: its own lock record on the same file.
    ea_lock_t mine = table_lock("ORDERS");
    dl::Status cst(0);
    EXPECT_NE(ea_lock(&mine, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, &cst), 0);
    EXPECT_EQ(mine.state, 0);
    EXPECT_EQ(ea_lock(&mine, DL_NOWAIT_LOCK, DL_SHARED_LOCK, &cst), 0) << cst.what();
    ea_lock(&mine, DL_UNLOCK, 0, &cst);
  });
  ASSERT_EQ(ea_lock(&t, DL_UNLOCK, 0, &st), 0);
  in_child([&] {
    ea_lock_t mine = table_lock("ORDERS");
    dl::Status cst(0);
    EXPECT_EQ(ea_lock(&mine, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, &cst), 0) << cst.what();
  });
  ea_destroy_lock(&t, &st);
}

TEST_F(EaLockTest, DestroyingAHeldLockIsRefusedAndKeepsTheFileOpen) {
  ea_lock_t t = table_lock("ORDERS");
  dl::Status st(0);
  ASSERT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, &st), 0);
  st.clear();
  EXPECT_EQ(ea_destroy_lock(&t, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "ORDERS is currently not unlocked");
  EXPECT_GT(t.fd, 0);
  ea_lock(&t, DL_UNLOCK, 0, &st);
  st.clear();
  EXPECT_EQ(ea_destroy_lock(&t, &st), 0);
  EXPECT_EQ(t.fd, 0);
}

TEST_F(EaLockTest, PlantedLinkIsNotFollowed) {
  ASSERT_EQ(mkdir(at("idx").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("idx/locks").c_str(), 0755), 0);
  write_file(at("victim"), "precious");
  ASSERT_EQ(symlink(at("victim").c_str(), at("idx/locks/ORDERS.lck").c_str()), 0);
  ea_lock_t t = table_lock("ORDERS");
  dl::Status st(0);
  EXPECT_NE(ea_lock(&t, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, &st), 0);
  EXPECT_EQ(t.fd, 0);
  EXPECT_EQ(t.state, 0);
  EXPECT_EQ(read_file(at("victim")), "precious");
}

TEST_F(EaLockTest, ExistingLockFileKeepsItsBytes) {
  ASSERT_EQ(mkdir(at("idx").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("idx/locks").c_str(), 0755), 0);
  write_file(at("idx/locks/ORDERS.lck"), "left by another process");
  ea_lock_t t = table_lock("ORDERS");
  dl::Status st(0);
  ASSERT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, &st), 0) << st.what();
  EXPECT_EQ(read_file(at("idx/locks/ORDERS.lck")), "left by another process");
  ea_lock(&t, DL_UNLOCK, 0, &st);
  ea_destroy_lock(&t, &st);
}

TEST_F(EaLockTest, NamesThatLeaveTheLocksFolderGetNoLockFile) {
  struct Case {
    const char* name;
    int type;
    int error;
  } cases[] = {
      {"../x", 5, DL_STATS_TBL_NOT_FOUND}, {"a/b", 5, DL_STATS_TBL_NOT_FOUND},
      {"..", 5, DL_STATS_TBL_NOT_FOUND},   {"T\nX", 5, DL_STATS_TBL_NOT_FOUND},
      {"", 5, DL_STATS_TBL_NOT_FOUND},     {"../SALES", 2, DL_NAME_DB_NOT_VALID},
      {"S\x01", 2, DL_NAME_DB_NOT_VALID},
  };
  for (const Case& c : cases) {
    ea_lock_t lock;
    dl::Status st(0);
    EXPECT_EQ(ea_create_lock(&lock, &db_, c.type, handle_, c.name, &st), c.error) << c.name;
    EXPECT_EQ(lock.physical, nullptr);
    EXPECT_EQ(ea_lock(&lock, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, &st), EA_LOCK_NO_FILE);
  }
  EXPECT_FALSE(lexists(at("idx"))) << "nothing is created";
  EXPECT_FALSE(lexists(at("x")));
}

TEST_F(EaLockTest, LockingSwitchedOffDoesNothing) {
  ea_lock_t t = table_lock("ORDERS");
  int saved = Ea_tbl_locking;
  Ea_tbl_locking = 0;
  dl::Status st(0);
  EXPECT_EQ(ea_lock(&t, DL_NOWAIT_LOCK, DL_EXCLUSIVE_LOCK, &st), 0);
  Ea_tbl_locking = saved;
  EXPECT_EQ(t.state, 0);
  EXPECT_FALSE(lexists(at("idx")));
}

TEST(EaIndexDirectory, CutsTheDatabaseFolderOnly) {
  struct Case {
    const char* prefix;
    const char* db;
    const char* expect;
  } cases[] = {
      {"/data/idx/sales", "SALES", "/data/idx"},
      {"/data/idx/sales", "$SALES", "/data/idx"},
      {"/sales", "SALES", "/"},
      {"/data/idx/salesx", "SALES", "/data/idx/salesx"},
      {"/data/idx/sales/", "SALES", "/data/idx/sales/"},
      {"sales", "SALES", "sales"},
  };
  for (const Case& c : cases) {
    char buf[256];
    std::strcpy(buf, c.prefix);
    ea_index_directory(buf, c.db);
    EXPECT_STREQ(buf, c.expect) << c.prefix;
  }
}

TEST_F(EaLockTest, PinTargetNameAndItsLength) {
  ea_tbl tbl;
  std::memset(&tbl, 0, sizeof tbl);
  tbl.db = &db_;
  tbl.num = 7;
  char buf[256];
  int n = ea_pin_target_filename(&tbl, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), prefix_ + "PN0007.ost");
  EXPECT_EQ(n, static_cast<int>(prefix_.size() + 10));
  char small[8];
  EXPECT_EQ(ea_pin_target_filename(&tbl, small, sizeof small), n) << "the length it needs";
}

TEST_F(EaLockTest, IndexAccessChecks) {
  dl::Status st(0);
  EXPECT_EQ(ea_check_index_access(prefix_.c_str(), "0000", 2, "caller", &st), 0)
      << "a missing root file is no failure";
  ASSERT_EQ(mkdir(at("idx").c_str(), 0755), 0);
  write_file(prefix_ + "0000", "root");
  EXPECT_EQ(ea_check_index_access(prefix_.c_str(), "0000", 2, "caller", &st), 0) << st.what();
  EXPECT_EQ(ea_check_index_access(prefix_.c_str(), nullptr, 2, "caller", &st), 0) << st.what();
  if (geteuid() == 0) return;  // permissions do not bind root
  chmod((prefix_ + "0000").c_str(), 0444);
  EXPECT_EQ(ea_check_index_access(prefix_.c_str(), "0000", 1, "caller", &st), 0);
  EXPECT_EQ(ea_check_index_access(prefix_.c_str(), "0000", 2, "caller", &st),
            DL_STATS_FILE_ACCESS);
  EXPECT_STREQ(st.msgs[0], "sales0000");
  EXPECT_EQ(std::string(st.msgs[1]), at("idx"));
  EXPECT_STREQ(st.msgs[2], "read/write");
  EXPECT_NE(std::strstr(st.location, "caller"), nullptr);
  chmod(at("idx").c_str(), 0555);
  EXPECT_EQ(ea_check_index_access(prefix_.c_str(), nullptr, 2, "caller", &st),
            DL_STATS_FOLDER_ACCESS);
  EXPECT_EQ(std::string(st.msgs[0]), at("idx"));
  EXPECT_STREQ(st.msgs[1], "read/write");
  chmod(at("idx").c_str(), 0755);
}

}  // namespace
