// Named semaphores, shared memory and mutexes between real processes, and
// the removal of created names when a signal ends their creator.

#include "dlipc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dlerror.h"
#include "dlmsg.h"
#include "dlthread.h"
#include "vorqual/dlmsgno.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string message_of(const dl::Status& st) {
  char text[512];
  dl_get_msg(st.error, sizeof text, text, &st);
  return text;
}

// A name no other run of these tests uses at the same time.
std::string unique(const char* stem) { return stem + std::to_string(getpid()); }

bool exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

mode_t mode_of(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0;
}

// One byte through a pipe: the child says it is ready, or the parent lets
// it go on.
struct Pipe {
  int fd[2];
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
  void put(char c) { EXPECT_EQ(write(fd[1], &c, 1), 1); }
  char get() {
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? c : 0;
  }
};

int exit_code(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends the child on every path, so a failed check never leaves it holding
// the test's output pipe open.
struct HeldChild {
  pid_t pid;
  ~HeldChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  void end() {
    kill(pid, SIGTERM);
    exit_code(pid);
    pid = -1;
  }
};

// ---------------------------------------------------------------------------
// Named semaphores

TEST(NamedSemaphores, NamesWithAndWithoutDotsReachOneSemaphoreAndOneCreatesIt) {
  std::string dotted = unique("vq.dots"), plain = unique("vqdots");
  sem_unlink(("/" + plain).c_str());
  Pipe go, created;
  pid_t kids[2];
  const char* names[2] = {dotted.c_str(), plain.c_str()};
  for (int i = 0; i < 2; ++i) {
    kids[i] = fork();
    if (kids[i] == 0) {
      go.get();  // both open at the same moment
      dl::NamedSemaphore sem;
      dl::Status st(0);
      if (sem.open(names[i], 0, &st) != 0) std::_Exit(10);
      created.put(sem.was_created() ? 'c' : 'o');
      sem.set_created(false);  // the parent removes the name
      // The first posts, the second must receive that unit.
      if (i == 0) std::_Exit(sem.post(&st) == 0 ? 0 : 11);
      std::_Exit(sem.wait(5000000, &st) == 0 ? 0 : 12);
    }
  }
  go.put('g');
  go.put('g');
  std::string flags{created.get(), created.get()};
  EXPECT_EQ(exit_code(kids[0]), 0);
  EXPECT_EQ(exit_code(kids[1]), 0);
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(flags, "co");
  EXPECT_EQ(sem_unlink(("/" + plain).c_str()), 0);
}

TEST(NamedSemaphores, OpenerGetsTheCreatorsSemaphoreWithItsCount) {
  std::string name = unique("vqsem");
  dl::NamedSemaphore a, b;
  dl::Status st(0);
  ASSERT_EQ(a.open(name.c_str(), 1, &st), 0) << message_of(st);
  EXPECT_TRUE(a.was_created());
  EXPECT_EQ(a.open(name.c_str(), 1, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.buffer, "semaphore already open");
  ASSERT_EQ(b.open(("/" + name).c_str(), 5, &st), 0);
  EXPECT_FALSE(b.was_created());
  EXPECT_EQ(b.wait(0, &st), 0);  // the creator's one unit
  EXPECT_EQ(b.wait(0, &st), DL_TIMEOUT);
  EXPECT_STREQ(st.location, "");
  EXPECT_EQ(b.wait(-5, &st), DL_TIMEOUT);
  auto start = Clock::now();
  EXPECT_EQ(a.wait(200000, &st), DL_TIMEOUT);
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.19);
  EXPECT_EQ(a.post(&st), 0);
  // The creator's close removes the name; the opener goes on using it.
  EXPECT_EQ(a.close(&st), 0);
  EXPECT_FALSE(exists("/dev/shm/sem." + name));
  EXPECT_EQ(b.wait(0, &st), 0);
  EXPECT_EQ(b.close(&st), 0);
}

TEST(NamedSemaphores, WrappersThatAreNotOpenReportIt) {
  dl::NamedSemaphore sem;
  dl::Status st(0);
  EXPECT_EQ(sem.close(&st), 0);
  EXPECT_EQ(sem.post(&st), DL_EXCEPTION);
  EXPECT_STREQ(st.buffer, "semaphore not open");
  EXPECT_NE(std::string(st.location).find("NamedSemaphore::post"), std::string::npos);
  EXPECT_EQ(sem.open_only(unique("vqnone").c_str(), &st), dl_error_no(ENOENT));
  EXPECT_EQ(sem.open(".-/", 0, &st), dl_error_no(EINVAL)) << message_of(st);
  EXPECT_EQ(sem.sem, nullptr);
}

// ---------------------------------------------------------------------------
// Shared memory

TEST(NamedSharedMemory, OpenerSeesTheCreatorsSizeAndWrites) {
  std::string name = unique("vqshm");
  dl::NamedSharedMemory shm;
  dl::Status st(0);
  ASSERT_EQ(shm.open(name.c_str(), 4096, &st), 0) << message_of(st);
  EXPECT_TRUE(shm.was_created());
  void* address = nullptr;
  ASSERT_EQ(shm.get_address(&address, &st), 0);
  std::strcpy(static_cast<char*>(address), "from the creator");
  Pipe done;
  pid_t pid = fork();
  if (pid == 0) {
    dl::NamedSharedMemory other;
    dl::Status cst(0);
    size_t size = 0;
    void* p = nullptr;
    if (other.open(name.c_str(), 100, &cst) != 0 || other.was_created()) std::_Exit(10);
    if (other.get_size(&size, &cst) != 0 || size != 4096) std::_Exit(11);
    other.get_address(&p, &cst);
    if (std::strcmp(static_cast<char*>(p), "from the creator") != 0) std::_Exit(12);
    std::strcpy(static_cast<char*>(p) + 4000, "from the opener");
    other.close(&cst);
    std::_Exit(0);
  }
  EXPECT_EQ(exit_code(pid), 0);
  size_t size = 0;
  EXPECT_EQ(shm.get_size(&size, &st), 0);
  EXPECT_EQ(size, 4096u);
  EXPECT_STREQ(static_cast<char*>(address) + 4000, "from the opener");
  EXPECT_TRUE(exists("/dev/shm/" + name));  // the opener's close keeps it
  EXPECT_EQ(shm.close(&st), 0);
  EXPECT_FALSE(exists("/dev/shm/" + name));
}

TEST(NamedSharedMemory, CreatingOpenOfSizeZeroFailsAndLeavesNoName) {
  std::string name = unique("vqzero");
  dl::NamedSharedMemory shm;
  dl::Status st(0);
  EXPECT_EQ(shm.open(name.c_str(), 0, &st), dl_error_no(EINVAL));
  EXPECT_EQ(st.info, EINVAL);
  EXPECT_FALSE(exists("/dev/shm/" + name));
  // The name is free for a sound open.
  ASSERT_EQ(shm.open(name.c_str(), 64, &st), 0) << message_of(st);
  EXPECT_TRUE(shm.was_created());
  EXPECT_EQ(shm.close(&st), 0);
}

TEST(NamedSharedMemory, AddressAndSizeOfAWrapperThatIsNotOpen) {
  dl::NamedSharedMemory shm;
  dl::Status st(0);
  void* address = &st;
  size_t size = 7;
  EXPECT_EQ(shm.get_address(&address, &st), DL_EXCEPTION);
  EXPECT_EQ(address, nullptr);
  EXPECT_STREQ(st.buffer, "memory not open");
  EXPECT_EQ(message_of(st), "Exception caught: memory not open");
  EXPECT_EQ(shm.get_size(&size, &st), DL_EXCEPTION);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(shm.close(&st), 0);
}

TEST(NamedSharedMemory, CreatorThatGivesUpTheNameLeavesItBehind) {
  std::string name = unique("vqkeep");
  dl::NamedSharedMemory shm;
  dl::Status st(0);
  ASSERT_EQ(shm.open(name.c_str(), 128, &st), 0);
  shm.set_created(false);
  EXPECT_EQ(shm.close(&st), 0);
  EXPECT_TRUE(exists("/dev/shm/" + name));
  shm_unlink(("/" + name).c_str());
}

TEST(UnnamedObjects, AnonymousMemoryIsSharedWithForkedChildren) {
  dl::SharedMemory mem;
  dl::Semaphore sem;
  dl::Status st(0);
  EXPECT_EQ(mem.open(0, &st), dl_error_no(EINVAL));
  EXPECT_EQ(mem.map, nullptr);
  ASSERT_EQ(mem.open(4096, &st), 0);
  ASSERT_EQ(sem.open(0, &st), 0);
  EXPECT_EQ(sem.wait(0, &st), DL_TIMEOUT);
  void* p = nullptr;
  ASSERT_EQ(mem.get_address(&p, &st), 0);
  pid_t pid = fork();
  if (pid == 0) {
    std::strcpy(static_cast<char*>(p), "child");
    std::_Exit(0);
  }
  EXPECT_EQ(exit_code(pid), 0);
  EXPECT_STREQ(static_cast<char*>(p), "child");
  EXPECT_EQ(sem.post(&st), 0);
  EXPECT_EQ(sem.wait(100000, &st), 0);
  EXPECT_EQ(mem.close(&st), 0);
  EXPECT_EQ(mem.get_address(&p, &st), DL_EXCEPTION);
}

// ---------------------------------------------------------------------------
// Permissions and links

// Created objects take 0666 less the umask: never wider than the process
// allows.
TEST(NamedObjectSafety, NewObjectsHonourTheUmask) {
  std::string name = unique("vqmask");
  pid_t pid = fork();
  if (pid == 0) {
    umask(027);
    dl::NamedSemaphore sem;
    dl::NamedSharedMemory shm;
    dl::NamedTimedMutex mtx;
    dl::NamedSharedMutex rw;
    dl::Status st(0);
    if (sem.open(name.c_str(), 0, &st) || shm.open((name + "m").c_str(), 64, &st) ||
        mtx.open((name + "x").c_str(), &st) || rw.open((name + "r").c_str(), &st))
      std::_Exit(10);
    int bad = 0;
    if (mode_of("/dev/shm/sem." + name) != 0640) bad |= 1;
    if (mode_of("/dev/shm/" + name + "m") != 0640) bad |= 2;
    if (mode_of("/dev/shm/" + name + "x") != 0640) bad |= 4;
    if (mode_of("/dev/shm/" + name + "r") != 0640) bad |= 8;
    std::_Exit(bad);
  }
  EXPECT_EQ(exit_code(pid), 0);
  sem_unlink(("/" + name).c_str());
  for (const char* kind : {"m", "x", "r"}) shm_unlink(("/" + name + kind).c_str());
}

// A link planted under the object's name would let the opener write into
// any file it can reach.
TEST(NamedObjectSafety, PlantedSymbolicLinksAreNotFollowed) {
  std::string name = unique("vqlink");
  char target[] = "/tmp/vqlinktargetXXXXXX";
  int fd = mkstemp(target);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "keep", 4), 4);
  close(fd);
  std::string sem_path = "/dev/shm/sem." + name, shm_path = "/dev/shm/" + name;
  ASSERT_EQ(symlink(target, sem_path.c_str()), 0);
  ASSERT_EQ(symlink(target, shm_path.c_str()), 0);
  dl::NamedSemaphore sem;
  dl::NamedSharedMemory shm;
  dl::NamedTimedMutex mtx;
  dl::Status st(0);
  EXPECT_EQ(sem.open(name.c_str(), 0, &st), dl_error_no(ELOOP)) << message_of(st);
  EXPECT_EQ(shm.open(name.c_str(), 4096, &st), dl_error_no(ELOOP)) << message_of(st);
  EXPECT_EQ(shm.open_only(name.c_str(), &st), dl_error_no(ELOOP));
  EXPECT_EQ(mtx.open(name.c_str(), &st), dl_error_no(ELOOP));
  struct stat sb;
  ASSERT_EQ(stat(target, &sb), 0);
  EXPECT_EQ(sb.st_size, 4);
  unlink(sem_path.c_str());
  unlink(shm_path.c_str());
  unlink(target);
}

// ---------------------------------------------------------------------------
// Named mutexes

TEST(NamedMutexes, NextLockAfterTheOwnerWasKilledTakesTheMutex) {
  std::string name = unique("vqdead");
  Pipe ready;
  pid_t pid = fork();
  if (pid == 0) {
    dl::NamedTimedMutex m;
    dl::Status st(0);
    if (m.open(name.c_str(), &st) || m.lock(-1, &st)) std::_Exit(10);
    m.set_created(false);
    ready.put('r');
    for (;;) pause();
  }
  HeldChild child{pid};
  ASSERT_EQ(ready.get(), 'r');
  dl::NamedTimedMutex m;
  dl::Status st(0);
  ASSERT_EQ(m.open(name.c_str(), &st), 0) << message_of(st);
  EXPECT_FALSE(m.was_created());
  EXPECT_EQ(m.lock(0, &st), DL_TIMEOUT);
  kill(pid, SIGKILL);
  EXPECT_EQ(exit_code(pid), 128 + SIGKILL);
  child.pid = -1;
  EXPECT_EQ(m.lock(2000000, &st), 0);
  EXPECT_EQ(st.warn, DL_IPC_OWNER_DIED);
  char text[512];
  dl_get_msg(st.warn, sizeof text, text, &st);
  EXPECT_EQ(std::string(text),
            "The previous owner of named mutex " + name + " died holding it; the lock was taken over");
  EXPECT_EQ(m.unlock(&st), 0);
  // Recovered: later locks are ordinary.
  EXPECT_EQ(m.lock(0, &st), 0);
  EXPECT_EQ(st.warn, 0);
  EXPECT_EQ(m.lock(0, &st), 0);  // recursive
  EXPECT_EQ(m.unlock(&st), 0);
  EXPECT_EQ(m.unlock(&st), 0);
  // A release without a hold is the system's refusal, not a success.
  EXPECT_EQ(m.unlock(&st), dl_error_no(EPERM));
  m.set_created(true);
  EXPECT_EQ(m.close(&st), 0);
  EXPECT_FALSE(exists("/dev/shm/" + name));
}

TEST(NamedMutexes, HolderInAnotherProcessMakesLocksTimeOut) {
  std::string name = unique("vqheld");
  dl::NamedTimedMutex m;
  dl::Status st(0);
  ASSERT_EQ(m.open(name.c_str(), &st), 0);
  ASSERT_EQ(m.lock(-1, &st), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dl::NamedTimedMutex other;
    dl::Status cst(0);
    if (other.open_only(name.c_str(), &cst)) std::_Exit(10);
    if (other.lock(0, &cst) != DL_TIMEOUT) std::_Exit(11);
    auto start = Clock::now();
    if (other.lock(200000, &cst) != DL_TIMEOUT) std::_Exit(12);
    if (std::chrono::duration<double>(Clock::now() - start).count() < 0.19) std::_Exit(13);
    std::_Exit(0);
  }
  EXPECT_EQ(exit_code(pid), 0);
  EXPECT_EQ(m.unlock(&st), 0);
  EXPECT_EQ(m.close(&st), 0);
  EXPECT_EQ(m.lock(0, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.buffer, "mutex not open");
}

TEST(NamedMutexes, SharedHoldsKeepTheWriterOut) {
  std::string name = unique("vqrw");
  dl::NamedSharedMutex a, b;
  dl::Status st(0);
  ASSERT_EQ(a.open(name.c_str(), &st), 0) << message_of(st);
  ASSERT_EQ(b.open_only(name.c_str(), &st), 0) << message_of(st);
  EXPECT_EQ(a.lock_shared(0, &st), 0);
  EXPECT_EQ(b.lock_shared(0, &st), 0);
  EXPECT_EQ(a.lock(0, &st), DL_TIMEOUT);
  EXPECT_EQ(a.unlock_shared(&st), 0);
  EXPECT_EQ(b.unlock_shared(&st), 0);
  EXPECT_EQ(a.lock(0, &st), 0);
  EXPECT_EQ(b.lock_shared(100000, &st), DL_TIMEOUT);
  EXPECT_EQ(a.unlock(&st), 0);
  EXPECT_EQ(b.close(&st), 0);
  EXPECT_EQ(a.close(&st), 0);
}

TEST(NamedMutexes, NamedConditionIsNotAvailable) {
  dl::NamedCondition cond;
  dl::Status st(0);
  EXPECT_EQ(cond.open("anything", &st), DL_NOT_SUPPORTED);
  EXPECT_STREQ(st.buffer, "NamedCondition is not working");
  EXPECT_EQ(message_of(st), "Operation not supported (NamedCondition is not working)");
  EXPECT_EQ(cond.open_only("anything", &st), DL_NOT_SUPPORTED);
  std::string name = unique("vqcond");
  dl::NamedMtx mtx(name.c_str());
  boost::interprocess::scoped_lock<dl::NamedMtx> lock(mtx);
  EXPECT_EQ(cond.wait(lock, 0, &st), DL_EXCEPTION);
  EXPECT_STREQ(st.buffer, "condition not open");
  EXPECT_EQ(cond.close(&st), 0);
}

// ---------------------------------------------------------------------------
// Removal at exit

TEST(NamedObjectRemoval, NormalExitAndUnloadLeaveNamesToTheirOwners) {
  std::string name = unique("vqstay");
  dl::NamedSemaphore sem;
  dl::Status st(0);
  ASSERT_EQ(sem.open(name.c_str(), 0, &st), 0);
  dl_ipc_cleanup(0);
  dl_ipc_cleanup(-1);
  EXPECT_TRUE(exists("/dev/shm/sem." + name));
  EXPECT_EQ(sem.close(&st), 0);
  EXPECT_FALSE(exists("/dev/shm/sem." + name));
}

TEST(NamedObjectRemoval, SignalCleanupRemovesOnlyCreatedNames) {
  std::string mine = unique("vqmine"), theirs = unique("vqtheirs"), handed = unique("vqhanded");
  sem_t* other = sem_open(("/" + theirs).c_str(), O_CREAT | O_EXCL, 0600, 0);
  ASSERT_NE(other, SEM_FAILED);
  dl::NamedSemaphore a, b, c;
  dl::Status st(0);
  ASSERT_EQ(a.open(mine.c_str(), 0, &st), 0);
  ASSERT_EQ(b.open(theirs.c_str(), 0, &st), 0);
  ASSERT_EQ(c.open(handed.c_str(), 0, &st), 0);
  EXPECT_FALSE(b.was_created());
  c.set_created(false);
  dl_ipc_cleanup(SIGTERM);
  EXPECT_FALSE(exists("/dev/shm/sem." + mine));
  EXPECT_TRUE(exists("/dev/shm/sem." + theirs));
  EXPECT_TRUE(exists("/dev/shm/sem." + handed));
  a.close(&st);
  b.close(&st);
  c.close(&st);
  sem_close(other);
  sem_unlink(("/" + theirs).c_str());
  sem_unlink(("/" + handed).c_str());
}

// The walk takes no lock: opens and closes on other threads must not make
// it read a freed record.
TEST(NamedObjectRemoval, CleanupWalkSurvivesConcurrentOpensAndCloses) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int t = 0; t < 3; ++t) {
    churn.emplace_back([&stop, t] {
      std::string name = unique("vqchurn") + "_" + std::to_string(t);
      dl::Status st(0);
      while (!stop.load()) {
        dl::NamedSemaphore sem;
        sem.open(name.c_str(), 0, &st);
        sem.close(&st);
      }
      sem_unlink(("/" + name).c_str());
    });
  }
  auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < 0.3) dl_ipc_cleanup(SIGTERM);
  stop = true;
  for (auto& t : churn) t.join();
}

// A child that opens `name` (creating it or not) and waits to be ended.
pid_t child_holding(const std::string& name, Pipe& ready) {
  pid_t pid = fork();
  if (pid == 0) {
    dl_thread_atfork_child();
    dl::NamedSemaphore sem;
    dl::Status st(0);
    if (sem.open(name.c_str(), 0, &st) != 0) std::_Exit(10);
    ready.put(sem.was_created() ? 'c' : 'o');
    for (;;) pause();
  }
  return pid;
}

TEST(NamedObjectRemoval, SigtermToTheCreatorRemovesTheName) {
  std::string name = unique("vqcreator");
  sem_unlink(("/" + name).c_str());
  Pipe ready;
  HeldChild child{child_holding(name, ready)};
  ASSERT_EQ(ready.get(), 'c');
  ASSERT_TRUE(exists("/dev/shm/sem." + name));
  child.end();
  EXPECT_FALSE(exists("/dev/shm/sem." + name));
  sem_unlink(("/" + name).c_str());
}

TEST(NamedObjectRemoval, SigtermToAMereOpenerLeavesTheName) {
  std::string name = unique("vqopener");
  sem_unlink(("/" + name).c_str());
  dl::NamedSemaphore sem;
  dl::Status st(0);
  ASSERT_EQ(sem.open(name.c_str(), 0, &st), 0);
  Pipe ready;
  HeldChild child{child_holding(name, ready)};
  ASSERT_EQ(ready.get(), 'o');
  child.end();
  EXPECT_TRUE(exists("/dev/shm/sem." + name));
  EXPECT_EQ(sem.close(&st), 0);
  EXPECT_FALSE(exists("/dev/shm/sem." + name));
}

TEST(NamedObjectRemoval, DebugSwitchIsOffOnlyForEmptyZeroAndOff) {
  dl::Status st(0);
  char settings[8];
  struct {
    const char* text;
    const char* shown;
  } cases[] = {{"oFf", "OFF"}, {"0", "OFF"}, {"no", "ON"}, {"ON", "ON"}, {"", "OFF"}};
  for (const auto& c : cases) {
    EXPECT_EQ(dl_ipc_debug_config(c.text, &st), 0);
    EXPECT_EQ(dl_ipc_debug_settings(settings, &st), 0);
    EXPECT_STREQ(settings, c.shown) << c.text;
  }
  EXPECT_STREQ(dl_ipc_global_prefix(), "");
}

}  // namespace
