// Named semaphores, shared memory and mutexes of one host, their unnamed
// companions, and the registry that removes the names a process created when
// a signal ends it. A wrapper is opened, closed and destroyed by one thread;
// its waits, posts and locks may come from any thread. The start and the
// registry take Dl_ipc_mtx; the clean-up walk takes no lock.
#ifndef VORQUAL_DLIPC_H
#define VORQUAL_DLIPC_H

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/creation_tags.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <boost/interprocess/sync/interprocess_semaphore.hpp>
#include <boost/interprocess/sync/named_semaphore.hpp>
#include <boost/interprocess/sync/named_sharable_mutex.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>

#include "dlcommon.h"
#include "dltime.h"

namespace dl {

enum {
  DL_IPC_NAME_MAX = 256,  // characters kept of a name under the name rule
};

// A process-shared, recursive and robust mutex in a shared-memory object of
// its own. A hold whose owner process died passes to the next locker, which
// is told so. Failures are thrown as boost::interprocess::interprocess_exception.
class robust_named_mutex {
 public:
  robust_named_mutex(boost::interprocess::create_only_t, const char* name,
                     const boost::interprocess::permissions& perm);
  robust_named_mutex(boost::interprocess::open_only_t, const char* name);
  ~robust_named_mutex();
  robust_named_mutex(const robust_named_mutex&) = delete;
  robust_named_mutex& operator=(const robust_named_mutex&) = delete;

  // 0 taken; EOWNERDEAD taken from a dead owner (made consistent again);
  // EBUSY or ETIMEDOUT not taken.
  int lock();
  int try_lock();
  int timed_lock(const boost::posix_time::ptime& abs_time);
  int unlock();  // the system's result
  static bool remove(const char* name);

  struct control {
    std::atomic<uint32_t> ready;  // kReady once the creator built the mutex
    pthread_mutex_t mutex;
  };

 private:
  int map(int fd);  // 0 or errno
  int taken(int rc);

  control* block_ = nullptr;
};

// The registration record of one open named object (a polymorphic base).
// Records of created objects are published in a snapshot that the clean-up
// walk reads without a lock.
class named_destroyer {
 public:
  explicit named_destroyer(bool created) : created(created), pid(getpid()) {}
  virtual ~named_destroyer();
  named_destroyer(const named_destroyer&) = delete;
  named_destroyer& operator=(const named_destroyer&) = delete;
  // Removes the object's name from the system.
  virtual void destroy(int debug) = 0;
  virtual bool is_semaphore() const = 0;
  virtual const std::string& object_name() const = 0;

  bool was_created() const { return created; }
  void set_created(bool value);

  static void insert(named_destroyer* d);
  static void erase(named_destroyer* d);

  bool created;
  // The process that opened the object: a forked child inherits the record
  // but did not create the object, and never removes its name.
  pid_t pid;
};

// Removes "/" and `name`: a named semaphore or a shared-memory object.
void dl_ipc_remove_name(bool semaphore, const char* name, int debug);

template <class T>
class named_destroyer_template : public named_destroyer {
 public:
  named_destroyer_template(T* ipc, const std::string& name, bool created)
      : named_destroyer(created), ipc(ipc), name(name) {}
  // Leaves the registry while the record is whole: a snapshot being built
  // on another thread asks it for its kind and name.
  ~named_destroyer_template() override { erase(this); }
  void destroy(int debug) override { dl_ipc_remove_name(is_semaphore(), name.c_str(), debug); }
  bool is_semaphore() const override {
    return std::is_same<T, boost::interprocess::named_semaphore>::value;
  }
  const std::string& object_name() const override { return name; }

  T* ipc;            // not owned
  std::string name;  // without the leading "/"
};

// The common base of the auto-named holders: the name after the name rule
// (letters, digits and underscores of the caller's text) and the record.
class auto_named_ipc {
 public:
  explicit auto_named_ipc(const char* name);
  ~auto_named_ipc();
  auto_named_ipc(const auto_named_ipc&) = delete;
  auto_named_ipc& operator=(const auto_named_ipc&) = delete;

  bool was_created() const { return destroyer && destroyer->was_created(); }
  void set_created(bool value) {
    if (destroyer) destroyer->set_created(value);
  }

  // The bits for created objects: 0666 once the module started, always
  // less the process's file-creation mask.
  static boost::interprocess::permissions unrestricted_perm;

  std::string name;
  named_destroyer* destroyer = nullptr;

 protected:
  // Registers the open object; the holder owns the record.
  template <class T>
  void enter(T* ipc, bool created) {
    destroyer = new named_destroyer_template<T>(ipc, name, created);
    named_destroyer::insert(destroyer);
  }
  // Removes the name if this process created it, then drops the record.
  void leave(bool semaphore);
};

// How each kind is created, opened and removed (in the unit).
template <class T>
struct named_kind;

// The extra argument of a creating open: the initial count of a semaphore,
// the size of shared memory, nothing (an unused int) for the mutexes.
template <class T>
struct named_extra {
  typedef int type;
};
template <>
struct named_extra<boost::interprocess::named_semaphore> {
  typedef unsigned int type;
};
template <>
struct named_extra<boost::interprocess::shared_memory_object> {
  typedef size_t type;
};

template <class T>
class auto_named_template : public auto_named_ipc {
 public:
  typedef typename named_extra<T>::type extra_type;
  auto_named_template(boost::interprocess::open_or_create_t, const char* name, extra_type extra);
  auto_named_template(boost::interprocess::open_only_t, const char* name);
  ~auto_named_template();

  std::unique_ptr<T> ipc;
};

class auto_named_semaphore : public auto_named_template<boost::interprocess::named_semaphore> {
 public:
  using auto_named_template::auto_named_template;
  void wait() { ipc->wait(); }
  bool try_wait() { return ipc->try_wait(); }
  bool timed_wait(const boost::posix_time::ptime& abs_time) { return ipc->timed_wait(abs_time); }
  void post() { ipc->post(); }
};

class auto_shared_memory : public auto_named_template<boost::interprocess::shared_memory_object> {
 public:
  auto_shared_memory(boost::interprocess::open_or_create_t, const char* name, size_t size);
  auto_shared_memory(boost::interprocess::open_only_t, const char* name);
  ~auto_shared_memory();
  void* get_address() const { return map->get_address(); }
  size_t get_size() const { return map->get_size(); }

  std::unique_ptr<boost::interprocess::mapped_region> map;

 private:
  void map_whole();
};

class auto_named_recursive_mutex : public auto_named_template<robust_named_mutex> {
 public:
  using auto_named_template::auto_named_template;
  explicit auto_named_recursive_mutex(const char* name)
      : auto_named_template(boost::interprocess::open_or_create, name, 0) {}
  int lock() { return ipc->lock(); }
  int try_lock() { return ipc->try_lock(); }
  int timed_lock(const boost::posix_time::ptime& abs_time) { return ipc->timed_lock(abs_time); }
  int unlock() { return ipc->unlock(); }
  robust_named_mutex* internal_mutex() { return ipc.get(); }
};

class auto_named_sharable_mutex
    : public auto_named_template<boost::interprocess::named_sharable_mutex> {
 public:
  using auto_named_template::auto_named_template;
  void lock() { ipc->lock(); }
  bool try_lock() { return ipc->try_lock(); }
  bool timed_lock(const boost::posix_time::ptime& t) { return ipc->timed_lock(t); }
  void unlock() { ipc->unlock(); }
  void lock_sharable() { ipc->lock_sharable(); }
  bool try_lock_sharable() { return ipc->try_lock_sharable(); }
  bool timed_lock_sharable(const boost::posix_time::ptime& t) {
    return ipc->timed_lock_sharable(t);
  }
  void unlock_sharable() { ipc->unlock_sharable(); }
};

// Never opened: named conditions are not available.
class auto_named_condition;

// Wrappers. Each operation clears the status and returns 0 or the message
// number it stored; timeouts are microseconds (-1 without limit, 0 one try).

class NamedSemaphore {
 public:
  NamedSemaphore() {}
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;
  int open(const char* name, unsigned int initial_count, dl_status_t* status);
  int open_only(const char* name, dl_status_t* status);
  int close(dl_status_t* status);
  int wait(int_64 timeout, dl_status_t* status);
  int wait(dl_status_t* status) { return wait(-1, status); }
  int try_wait(dl_status_t* status) { return wait(0, status); }
  int timed_wait(int_64 timeout, dl_status_t* status) { return wait(timeout, status); }
  int post(dl_status_t* status);
  bool was_created() const { return sem && sem->was_created(); }
  void set_created(bool value) {
    if (sem) sem->set_created(value);
  }

  auto_named_semaphore* sem = nullptr;
};

class NamedSharedMemory {
 public:
  NamedSharedMemory() {}
  ~NamedSharedMemory();
  NamedSharedMemory(const NamedSharedMemory&) = delete;
  NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;
  int open(const char* name, size_t size, dl_status_t* status);
  int open_only(const char* name, dl_status_t* status);
  int close(dl_status_t* status);
  int get_address(void** address, dl_status_t* status);
  int get_size(size_t* size, dl_status_t* status);
  bool was_created() const { return shm && shm->was_created(); }
  void set_created(bool value) {
    if (shm) shm->set_created(value);
  }

  auto_shared_memory* shm = nullptr;
};

class Semaphore {
 public:
  Semaphore() {}
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  int open(unsigned int initial_count, dl_status_t* status);
  int close(dl_status_t* status);
  int wait(int_64 timeout, dl_status_t* status);
  int wait(dl_status_t* status) { return wait(-1, status); }
  int try_wait(dl_status_t* status) { return wait(0, status); }
  int timed_wait(int_64 timeout, dl_status_t* status) { return wait(timeout, status); }
  int post(dl_status_t* status);

  boost::interprocess::interprocess_semaphore* sem = nullptr;
};

class SharedMemory {
 public:
  SharedMemory() {}
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  int open(size_t size, dl_status_t* status);
  int close(dl_status_t* status);
  int get_address(void** address, dl_status_t* status);
  int get_size(size_t* size, dl_status_t* status);

  boost::interprocess::mapped_region* map = nullptr;
};

// A recursive mutex of the host. A lock that takes the hold of a process
// that died holding it succeeds with the warning DL_IPC_OWNER_DIED.
class NamedTimedMutex {
 public:
  NamedTimedMutex() {}
  ~NamedTimedMutex();
  NamedTimedMutex(const NamedTimedMutex&) = delete;
  NamedTimedMutex& operator=(const NamedTimedMutex&) = delete;
  int open(const char* name, dl_status_t* status);
  int open_only(const char* name, dl_status_t* status);
  int close(dl_status_t* status);
  int lock(int_64 timeout, dl_status_t* status);
  int lock(dl_status_t* status) { return lock(-1, status); }
  int try_lock(dl_status_t* status) { return lock(0, status); }
  int timed_lock(int_64 timeout, dl_status_t* status) { return lock(timeout, status); }
  // The system's result of the release.
  int unlock(dl_status_t* status);
  bool was_created() const { return mtx && mtx->was_created(); }
  void set_created(bool value) {
    if (mtx) mtx->set_created(value);
  }

  auto_named_recursive_mutex* mtx = nullptr;
};

// A readers/writer mutex of the host; a waiting writer holds back new
// readers. Timeouts are 32-bit here.
class NamedSharedMutex {
 public:
  NamedSharedMutex() {}
  ~NamedSharedMutex();
  NamedSharedMutex(const NamedSharedMutex&) = delete;
  NamedSharedMutex& operator=(const NamedSharedMutex&) = delete;
  int open(const char* name, dl_status_t* status);
  int open_only(const char* name, dl_status_t* status);
  int close(dl_status_t* status);
  int lock(int timeout, dl_status_t* status);
  int lock(dl_status_t* status) { return lock(-1, status); }
  int try_lock(dl_status_t* status) { return lock(0, status); }
  int timed_lock(int timeout, dl_status_t* status) { return lock(timeout, status); }
  int unlock(dl_status_t* status);
  int lock_shared(int timeout, dl_status_t* status);
  int lock_shared(dl_status_t* status) { return lock_shared(-1, status); }
  int try_lock_shared(dl_status_t* status) { return lock_shared(0, status); }
  int timed_lock_shared(int timeout, dl_status_t* status) { return lock_shared(timeout, status); }
  int unlock_shared(dl_status_t* status);
  bool was_created() const { return mtx && mtx->was_created(); }
  void set_created(bool value) {
    if (mtx) mtx->set_created(value);
  }

  auto_named_sharable_mutex* mtx = nullptr;
};

// The lock type of scoped locks over a named recursive mutex; no status.
class NamedMtx {
 public:
  explicit NamedMtx(const char* name) : mtx(name) {}
  void lock();
  bool try_lock();
  bool timed_lock(const boost::posix_time::ptime& abs_time);
  void unlock() { mtx.unlock(); }
  auto_named_recursive_mutex& internal_mutex() { return mtx; }

  auto_named_recursive_mutex mtx;
};

// Named conditions are not available: open reports DL_NOT_SUPPORTED.
class NamedCondition {
 public:
  NamedCondition() {}
  int open(const char* name, dl_status_t* status);
  int open_only(const char* name, dl_status_t* status);
  int close(dl_status_t* status);
  int wait(boost::interprocess::scoped_lock<NamedMtx>& lock, int_64 timeout,
           dl_status_t* status);
  int notify(boost::interprocess::scoped_lock<NamedMtx>& lock, int_64 timeout, bool all,
             dl_status_t* status);

  auto_named_condition* cond = nullptr;
  bool predicate = false;
};

}  // namespace dl

int dl_ipc_init(dl_status_t* status);
void dl_ipc_cleanup(int parm);
int dl_ipc_debug_config(const char* option_string, dl_status_t* status);
int dl_ipc_debug_settings(char* settings, dl_status_t* status);
// Always the empty string: names carry no prefix.
const char* dl_ipc_global_prefix(void);

#endif
