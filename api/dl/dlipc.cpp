// Named inter-process objects, their registry and its removal at exit.

#include "dlipc.h"

#include <fcntl.h>
#include <semaphore.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/anonymous_shared_memory.hpp>

#include "dlboost.h"
#include "dlerror.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"

namespace bip = boost::interprocess;

// ---------------------------------------------------------------------------
// Module state and the registry.

namespace {

constexpr size_t kOptionsMax = 256;
constexpr uint32_t kReady = 0x51564d58;  // a robust named mutex is built
constexpr int kReadyWaitMs = 2000;       // how long an opener waits for its creator

dl::GlobalObject<dl::Mtx> Dl_ipc_mtx("Dl_ipc_mtx", __FILE__, __LINE__);
dl::GlobalObject<std::set<dl::named_destroyer*>> Dl_ipc_destroyers("Dl_ipc_destroyers", __FILE__,
                                                                   __LINE__);
std::atomic<int> Dl_ipc_initialized{0};
std::atomic<int> Dl_ipc_debug_initialized{0};
std::atomic<int> Dl_ipc_debug{0};

// The names the clean-up walk removes, published as an immutable snapshot:
// opens and closes build a new one under Dl_ipc_mtx and swap it in, so the
// walk, which takes no lock, never reads a record that is being freed. An
// entry of a closed object is only marked dead in place.
struct removal_entry {
  std::atomic<bool> live;
  bool semaphore;
  pid_t pid;  // the opening process
  const dl::named_destroyer* owner;
  char name[dl::DL_IPC_NAME_MAX + 1];
};
struct removal_snapshot {
  size_t count;
  removal_entry* entries;
};
std::atomic<removal_snapshot*> Dl_ipc_snapshot{nullptr};
std::atomic<int> Dl_ipc_walkers{0};
// Snapshots a walk may still read, freed once no walk runs; under Dl_ipc_mtx.
dl::GlobalObject<std::vector<removal_snapshot*>> Dl_ipc_retired("Dl_ipc_retired", __FILE__,
                                                                __LINE__);

int debug() { return Dl_ipc_debug.load(std::memory_order_relaxed); }

void free_snapshot(removal_snapshot* s) {
  if (s) dl_mem_ifree(DL_MEM_OVHD_HANDLE, s, __FILE__, __LINE__);
}

// Builds the snapshot of the created records; false when memory ran out.
// Called with Dl_ipc_mtx held.
bool publish_snapshot() {
  const auto& set = Dl_ipc_destroyers.obj;
  size_t count = 0;
  for (auto* d : set)
    if (d->created) ++count;
  size_t bytes = sizeof(removal_snapshot) + count * sizeof(removal_entry);
  auto* s = static_cast<removal_snapshot*>(
      dl_mem_icalloc(DL_MEM_OVHD_HANDLE, 1, bytes, 16, __FILE__, __LINE__));
  if (!s) return false;
  s->count = count;
  s->entries = reinterpret_cast<removal_entry*>(s + 1);
  size_t i = 0;
  for (auto* d : set) {
    if (!d->created) continue;
    removal_entry* e = new (&s->entries[i++]) removal_entry;
    e->live.store(true);
    e->semaphore = d->is_semaphore();
    e->pid = d->pid;
    e->owner = d;
    dl_status_text(e->name, d->object_name().c_str());
  }
  removal_snapshot* old = Dl_ipc_snapshot.exchange(s);
  auto& retired = Dl_ipc_retired.obj;
  if (Dl_ipc_walkers.load() == 0) {
    // No walk can still read an older snapshot: a walk counts itself
    // before it loads one.
    free_snapshot(old);
    for (auto* r : retired) free_snapshot(r);
    retired.clear();
  } else if (old) {
    try {
      retired.push_back(old);
    } catch (...) {
      // Kept for good: a walk may be reading it.
    }
  }
  return true;
}

// Marks the entries of a record dead in the current snapshot (no allocation).
void kill_entries(const dl::named_destroyer* d) {
  removal_snapshot* s = Dl_ipc_snapshot.load();
  if (!s) return;
  for (size_t i = 0; i < s->count; ++i)
    if (s->entries[i].owner == d) s->entries[i].live.store(false);
}

void dl_ipc_debug_init() {
  if (Dl_ipc_debug_initialized.exchange(1)) return;
  const char* value = dl_getenv("DL_IPC_DEBUG");
  if (!value || !*value) return;
  char copy[kOptionsMax + 1];
  dl_status_text(copy, value);
  dl::Status st(0);
  dl_ipc_debug_config(copy, &st);
  dl_trace_msg("%s:  initializing options [%s]", "DL_IPC_DEBUG", copy);
}

// The umask of the process, read without changing it; when it cannot be
// read, created objects are kept to their owner.
mode_t current_umask() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 077;
  char line[256];
  unsigned int mask = 077;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  std::fclose(f);
  return static_cast<mode_t>(mask & 0777);
}

// The bits a new object gets: the module's bits less the umask. Boost sets
// the bits of shared memory itself after creating it, so the umask is
// applied here.
bip::permissions creation_perm() {
  return bip::permissions(dl::auto_named_ipc::unrestricted_perm.get_permissions() &
                          ~current_umask() & 0777);
}

[[noreturn]] void throw_system(int code) { throw bip::interprocess_exception(bip::error_info(code)); }

std::string system_name(const std::string& name) { return "/" + name; }

}  // namespace

bip::permissions dl::auto_named_ipc::unrestricted_perm(0644);

void dl::dl_ipc_remove_name(bool semaphore, const char* name, int debug) {
  char path[DL_IPC_NAME_MAX + 2];
  std::snprintf(path, sizeof path, "/%s", name);
  int rc = semaphore ? sem_unlink(path) : shm_unlink(path);
  if (!debug) return;
  char text[256] = "successful";
  if (rc != 0) dl_native_error_msg_r(dl_last_native_error(), text, sizeof text);
  dl_trace_msg("   %s: remove of %s: %s", "named_destroyer_template::destroy", name, text);
}

dl::named_destroyer::~named_destroyer() { erase(this); }

void dl::named_destroyer::insert(named_destroyer* d) {
  dl::MtxGuard g(Dl_ipc_mtx.obj);
  auto& set = Dl_ipc_destroyers.obj;
  if (!set.insert(d).second) return;
  if (d->created && !publish_snapshot()) {
    set.erase(d);
    throw std::bad_alloc();
  }
}

void dl::named_destroyer::erase(named_destroyer* d) {
  dl::MtxGuard g(Dl_ipc_mtx.obj);
  if (Dl_ipc_destroyers.obj.erase(d) == 0) return;
  kill_entries(d);
  if (d->created) publish_snapshot();
}

// A record that stops being the creator is dead at once; one that becomes
// it needs a new snapshot (left out if memory ran out).
void dl::named_destroyer::set_created(bool value) {
  dl::MtxGuard g(Dl_ipc_mtx.obj);
  if (created == value) return;
  created = value;
  if (!value) kill_entries(this);
  if (Dl_ipc_destroyers.obj.count(this)) publish_snapshot();
}

int dl_ipc_init(dl_status_t* st) {
  st->clear();
  auto failed = [st] {
    dl_status_fail(st, DL_MODULE_FAILED, __FILE__, "dl_ipc_init", __LINE__);
    dl_status_text(st->msgs[0], "dlipc");
    dl_status_text(st->buffer, "dlipc");
    return st->error;
  };
  int state = Dl_ipc_initialized.load(std::memory_order_acquire);
  if (state > 0) return 0;
  if (state < 0) return failed();
  dl::MtxGuard g(Dl_ipc_mtx.obj);
  state = Dl_ipc_initialized.load(std::memory_order_acquire);
  if (state > 0) return 0;
  if (state < 0) return failed();
  dl::auto_named_ipc::unrestricted_perm.set_permissions(0666);
  if (dl_atexit(dl_ipc_cleanup, "dl_ipc_cleanup", "dl", "", st) == 0) dl_ipc_debug_init();
  Dl_ipc_initialized.store(st->error ? -1 : 1, std::memory_order_release);
  return st->error;
}

// Removes the names this process created when a signal ends it; a normal
// exit or an unload leaves them to the owners' close.
void dl_ipc_cleanup(int parm) {
  if (parm == 0 || parm == -1) return;
  Dl_ipc_walkers.fetch_add(1);
  removal_snapshot* s = Dl_ipc_snapshot.load();
  pid_t self = getpid();
  for (size_t i = 0; s && i < s->count; ++i)
    if (s->entries[i].live.load() && s->entries[i].pid == self)
      dl::dl_ipc_remove_name(s->entries[i].semaphore, s->entries[i].name, debug());
  Dl_ipc_walkers.fetch_sub(1);
}

int dl_ipc_debug_config(const char* option_string, dl_status_t* st) {
  st->clear();
  dl_ipc_debug_init();
  const char* s = option_string ? option_string : "";
  bool off = !*s || std::strcmp(s, "0") == 0 || strcasecmp(s, "OFF") == 0;
  Dl_ipc_debug.store(off ? 0 : 1);
  return 0;
}

int dl_ipc_debug_settings(char* settings, dl_status_t* st) {
  st->clear();
  if (!settings) return DL_NULL_ARG(st, "settings");
  dl_ipc_debug_init();
  std::strcpy(settings, debug() ? "ON" : "OFF");
  return 0;
}

const char* dl_ipc_global_prefix(void) { return ""; }

// ---------------------------------------------------------------------------
// The robust named mutex.

namespace dl {

robust_named_mutex::robust_named_mutex(bip::create_only_t, const char* name,
                                       const bip::permissions& perm) {
  std::string path = system_name(name);
  int fd = shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                    perm.get_permissions());
  if (fd < 0) throw_system(errno);
  int err = ftruncate(fd, sizeof(control)) != 0 ? errno : map(fd);
  ::close(fd);
  if (err) {
    shm_unlink(path.c_str());
    throw_system(err);
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&block_->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    munmap(block_, sizeof(control));
    block_ = nullptr;
    shm_unlink(path.c_str());
    throw_system(rc);
  }
  block_->ready.store(kReady, std::memory_order_release);
}

// Waits until the creator has sized the object and built the mutex; an
// object of another size is not a mutex.
robust_named_mutex::robust_named_mutex(bip::open_only_t, const char* name) {
  std::string path = system_name(name);
  int fd = shm_open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) throw_system(errno);
  int err = ETIMEDOUT;
  for (int ms = 0; ms < kReadyWaitMs; ++ms) {
    struct stat sb;
    if (fstat(fd, &sb) != 0) {
      err = errno;
      break;
    }
    if (sb.st_size == static_cast<off_t>(sizeof(control))) {
      err = 0;
      break;
    }
    if (sb.st_size != 0) {
      err = EINVAL;
      break;
    }
    usleep(1000);
  }
  if (!err) err = map(fd);
  ::close(fd);
  if (err) throw_system(err);
  for (int ms = 0; block_->ready.load(std::memory_order_acquire) != kReady; ++ms) {
    if (ms >= kReadyWaitMs) {
      munmap(block_, sizeof(control));
      block_ = nullptr;
      throw_system(ETIMEDOUT);
    }
    usleep(1000);
  }
}

robust_named_mutex::~robust_named_mutex() {
  if (block_) munmap(block_, sizeof(control));
}

int robust_named_mutex::map(int fd) {
  void* p = mmap(nullptr, sizeof(control), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return errno;
  block_ = static_cast<control*>(p);
  return 0;
}

// A dead owner's hold is taken over and the mutex made consistent again.
int robust_named_mutex::taken(int rc) {
  if (rc == 0 || rc == EBUSY || rc == ETIMEDOUT) return rc;
  if (rc == EOWNERDEAD) {
    int c = pthread_mutex_consistent(&block_->mutex);
    if (c != 0) throw_system(c);
    return EOWNERDEAD;
  }
  throw_system(rc);
}

int robust_named_mutex::lock() { return taken(pthread_mutex_lock(&block_->mutex)); }

int robust_named_mutex::try_lock() { return taken(pthread_mutex_trylock(&block_->mutex)); }

int robust_named_mutex::timed_lock(const boost::posix_time::ptime& abs_time) {
  if (abs_time.is_pos_infinity()) return lock();
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  int64_t usec = abs_time.is_neg_infinity() ? 0 : (abs_time - epoch).total_microseconds();
  if (usec < 0) usec = 0;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(usec / 1000000);
  ts.tv_nsec = static_cast<long>(usec % 1000000) * 1000;
  return taken(pthread_mutex_timedlock(&block_->mutex, &ts));
}

int robust_named_mutex::unlock() { return pthread_mutex_unlock(&block_->mutex); }

bool robust_named_mutex::remove(const char* name) {
  return shm_unlink(system_name(name).c_str()) == 0;
}

// ---------------------------------------------------------------------------
// The auto-named holders.

// Keeps letters, digits and underscores; a longer name than the system
// could hold is refused rather than cut into another object's name.
auto_named_ipc::auto_named_ipc(const char* text) {
  if (!text) throw_system(EINVAL);
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '_' || dl_locale_isalnum(c)) name.push_back(static_cast<char>(c));
  }
  if (name.size() > DL_IPC_NAME_MAX) throw_system(ENAMETOOLONG);
}

auto_named_ipc::~auto_named_ipc() { delete destroyer; }

void auto_named_ipc::leave(bool semaphore) {
  if (!destroyer) return;
  if (destroyer->was_created() && destroyer->pid == getpid())
    dl_ipc_remove_name(semaphore, name.c_str(), 0);
  delete destroyer;
  destroyer = nullptr;
}

template <>
struct named_kind<bip::named_semaphore> {
  typedef named_extra<bip::named_semaphore>::type extra_type;
  static const bool semaphore = true;
  static bip::named_semaphore* create(const char* name, extra_type count) {
    return new bip::named_semaphore(bip::create_only, name, count, creation_perm());
  }
  static bip::named_semaphore* open(const char* name) {
    return new bip::named_semaphore(bip::open_only, name);
  }
};

// Created shared memory is sized at once; a creator whose sizing fails
// removes the name again, so no empty object is left under it.
template <>
struct named_kind<bip::shared_memory_object> {
  typedef named_extra<bip::shared_memory_object>::type extra_type;
  static const bool semaphore = false;
  static bip::shared_memory_object* create(const char* name, extra_type size) {
    std::unique_ptr<bip::shared_memory_object> shm(
        new bip::shared_memory_object(bip::create_only, name, bip::read_write, creation_perm()));
    try {
      if (size == 0) throw_system(EINVAL);
      shm->truncate(static_cast<bip::offset_t>(size));
    } catch (...) {
      bip::shared_memory_object::remove(name);
      throw;
    }
    return shm.release();
  }
  static bip::shared_memory_object* open(const char* name) {
    return new bip::shared_memory_object(bip::open_only, name, bip::read_write);
  }
};

template <>
struct named_kind<robust_named_mutex> {
  typedef int extra_type;
  static const bool semaphore = false;
  static robust_named_mutex* create(const char* name, extra_type) {
    return new robust_named_mutex(bip::create_only, name, creation_perm());
  }
  static robust_named_mutex* open(const char* name) {
    return new robust_named_mutex(bip::open_only, name);
  }
};

template <>
struct named_kind<bip::named_sharable_mutex> {
  typedef int extra_type;
  static const bool semaphore = false;
  static bip::named_sharable_mutex* create(const char* name, extra_type) {
    return new bip::named_sharable_mutex(bip::create_only, name, creation_perm());
  }
  static bip::named_sharable_mutex* open(const char* name) {
    return new bip::named_sharable_mutex(bip::open_only, name);
  }
};

// Exclusive creation decides who created the object; a name that vanishes
// between the failed creation and the open is tried again.
template <class T>
auto_named_template<T>::auto_named_template(bip::open_or_create_t, const char* text,
                                            extra_type extra)
    : auto_named_ipc(text) {
  bool created = false;
  for (;;) {
    try {
      ipc.reset(named_kind<T>::create(name.c_str(), extra));
      created = true;
      break;
    } catch (const bip::interprocess_exception& e) {
      if (e.get_error_code() != bip::already_exists_error) throw;
    }
    try {
      ipc.reset(named_kind<T>::open(name.c_str()));
      break;
    } catch (const bip::interprocess_exception& e) {
      if (e.get_error_code() != bip::not_found_error) throw;
    }
  }
  try {
    enter(ipc.get(), created);
  } catch (...) {
    if (created) dl_ipc_remove_name(named_kind<T>::semaphore, name.c_str(), 0);
    throw;
  }
}

template <class T>
auto_named_template<T>::auto_named_template(bip::open_only_t, const char* text)
    : auto_named_ipc(text) {
  ipc.reset(named_kind<T>::open(name.c_str()));
  enter(ipc.get(), false);
}

template <class T>
auto_named_template<T>::~auto_named_template() {
  leave(named_kind<T>::semaphore);
  ipc.reset();
}

template class auto_named_template<bip::named_semaphore>;
template class auto_named_template<bip::shared_memory_object>;
template class auto_named_template<robust_named_mutex>;
template class auto_named_template<bip::named_sharable_mutex>;

// A failed mapping leaves through the base's destructor, which removes a
// name this process created.
auto_shared_memory::auto_shared_memory(bip::open_or_create_t tag, const char* text, size_t size)
    : auto_named_template(tag, text, size) {
  map_whole();
}

auto_shared_memory::auto_shared_memory(bip::open_only_t tag, const char* text)
    : auto_named_template(tag, text) {
  map_whole();
}

auto_shared_memory::~auto_shared_memory() { map.reset(); }

void auto_shared_memory::map_whole() { map.reset(new bip::mapped_region(*ipc, bip::read_write)); }

}  // namespace dl

// ---------------------------------------------------------------------------
// Wrappers.

namespace {

#define IPC_CATCH(st, routine)                                                         \
  catch (const boost::system::system_error& e_) {                                      \
    return dl_boost_catch(e_, debug(), (st), (routine), __FILE__, __LINE__);           \
  }                                                                                    \
  catch (const bip::interprocess_exception& e_) {                                      \
    return dl_boost_catch(e_, debug(), (st), (routine), __FILE__, __LINE__);           \
  }                                                                                    \
  catch (const std::bad_alloc& e_) {                                                   \
    return dl_boost_catch(e_, debug(), (st), (routine), __FILE__, __LINE__);           \
  }                                                                                    \
  catch (const std::exception& e_) {                                                   \
    return dl_boost_catch(e_, debug(), (st), (routine), __FILE__, __LINE__);           \
  }                                                                                    \
  catch (...) {                                                                        \
    return dl_boost_catch(static_cast<const void*>(nullptr), debug(), (st), (routine), \
                          __FILE__, __LINE__);                                         \
  }

int object_fail(dl_status_t* st, const char* text, const char* routine, int line) {
  dl_status_fail(st, DL_EXCEPTION, __FILE__, routine, line);
  dl_status_text(st->buffer, text);
  return st->error;
}
#define NOT_OPEN(st, text, routine) object_fail((st), (text), (routine), __LINE__)

int timed_out(dl_status_t* st) {
  st->error = DL_TIMEOUT;
  return st->error;
}

// The deadline of a bounded wait; the largest timeout waits without limit.
boost::posix_time::ptime deadline(int_64 timeout) {
  if (timeout == INT64_MAX) return boost::posix_time::ptime(boost::posix_time::pos_infin);
  return boost::posix_time::microsec_clock::universal_time() +
         boost::posix_time::microseconds(timeout);
}

// The shared start of every open: status, module, name, not yet open.
int open_start(const char* name, bool is_open, const char* already, const char* routine, int line,
               dl_status_t* st) {
  st->clear();
  if (dl_ipc_init(st) != 0) return st->error;
  if (!name) return dl_status_null_arg(st, "name", routine, __FILE__, line);
  if (is_open) return object_fail(st, already, routine, line);
  return 0;
}

void register_map(void* address, size_t size) {
  dl_mem_iregister(DL_MEM_DATA_HANDLE, DL_MEM_REG_MAPPED, address, 1, size, __FILE__, __LINE__);
}

// What an open does once the object exists: a mapping is made known to the
// memory checks.
template <class T>
void after_open(T*) {}
void after_open(dl::auto_shared_memory* shm) { register_map(shm->get_address(), shm->get_size()); }

// The body of every open of a named object: `object` = new T(tag, name,
// extra...). The constructor arguments come last so they can vary.
template <class T, class Tag, class... Extra>
int open_named(T*& object, Tag tag, const char* name, const char* already, const char* routine,
               int line, dl_status_t* st, Extra... extra) {
  if (open_start(name, object, already, routine, line, st)) return st->error;
  try {
    object = new T(tag, name, extra...);
    after_open(object);
    return 0;
  }
  IPC_CATCH(st, routine)
}

template <class T>
int close_named(T*& object, dl_status_t* st) {
  st->clear();
  delete object;
  object = nullptr;
  return 0;
}

// One hold of a readers/writer mutex, exclusive or shared: -1 waits without
// limit, 0 tries once, otherwise a bounded wait of `timeout` microseconds.
int take_sharable(dl::auto_named_sharable_mutex* m, bool shared, int timeout, dl_status_t* st) {
  if (timeout == -1) {
    if (shared)
      m->lock_sharable();
    else
      m->lock();
    return 0;
  }
  bool held;
  if (timeout == 0)
    held = shared ? m->try_lock_sharable() : m->try_lock();
  else
    held = shared ? m->timed_lock_sharable(deadline(timeout)) : m->timed_lock(deadline(timeout));
  return held ? 0 : timed_out(st);
}

// Named conditions do not exist on this system; both opens say so.
int condition_unsupported(const char* routine, int line, dl_status_t* st) {
  st->clear();
  if (dl_ipc_init(st) != 0) return st->error;
  dl_status_fail(st, DL_NOT_SUPPORTED, __FILE__, routine, line);
  dl_status_text(st->buffer, "NamedCondition is not working");
  dl_status_text(st->native_error, "NamedCondition is not working");
  return st->error;
}

void deregister_map(const void* address) {
  dl_mem_ideregister(DL_MEM_DATA_HANDLE, DL_MEM_REG_MAPPED, address, __FILE__, __LINE__);
}

// The region of a shared-memory object (named or anonymous): close, address
// and size, each naming the caller's routine.
template <class Region>
int region_close(Region*& region, dl_status_t* st) {
  st->clear();
  if (!region) return 0;
  deregister_map(region->get_address());
  delete region;
  region = nullptr;
  return 0;
}

template <class Region>
int region_address(const Region* region, void** address, const char* routine, dl_status_t* st) {
  st->clear();
  if (!address) return dl_status_null_arg(st, "address", "get_address", __FILE__, __LINE__);
  *address = nullptr;
  if (!region) return NOT_OPEN(st, "memory not open", routine);
  *address = region->get_address();
  return 0;
}

template <class Region>
int region_size(const Region* region, size_t* size, const char* routine, dl_status_t* st) {
  st->clear();
  if (!size) return dl_status_null_arg(st, "size", "get_size", __FILE__, __LINE__);
  *size = 0;
  if (!region) return NOT_OPEN(st, "memory not open", routine);
  *size = region->get_size();
  return 0;
}

}  // namespace

namespace dl {

// NamedSemaphore

NamedSemaphore::~NamedSemaphore() {
  delete sem;
  sem = nullptr;
}

int NamedSemaphore::open(const char* name, unsigned int initial_count, dl_status_t* st) {
  return open_named(sem, bip::open_or_create, name, "semaphore already open",
                    "NamedSemaphore::open", __LINE__, st, initial_count);
}

int NamedSemaphore::open_only(const char* name, dl_status_t* st) {
  return open_named(sem, bip::open_only, name, "semaphore already open",
                    "NamedSemaphore::open_only", __LINE__, st);
}

int NamedSemaphore::close(dl_status_t* st) { return close_named(sem, st); }

int NamedSemaphore::wait(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!sem) return NOT_OPEN(st, "semaphore not open", "NamedSemaphore::wait");
  try {
    if (timeout == -1 || timeout == INT64_MAX) {
      sem->wait();
      return 0;
    }
    if (timeout == 0) return sem->try_wait() ? 0 : timed_out(st);
    return sem->timed_wait(deadline(timeout)) ? 0 : timed_out(st);
  }
  IPC_CATCH(st, "NamedSemaphore::wait")
}

int NamedSemaphore::post(dl_status_t* st) {
  st->clear();
  if (!sem) return NOT_OPEN(st, "semaphore not open", "NamedSemaphore::post");
  try {
    sem->post();
    return 0;
  }
  IPC_CATCH(st, "NamedSemaphore::post")
}

// NamedSharedMemory

NamedSharedMemory::~NamedSharedMemory() {
  delete shm;
  shm = nullptr;
}

int NamedSharedMemory::open(const char* name, size_t size, dl_status_t* st) {
  return open_named(shm, bip::open_or_create, name, "memory already open",
                    "NamedSharedMemory::open", __LINE__, st, size);
}

int NamedSharedMemory::open_only(const char* name, dl_status_t* st) {
  return open_named(shm, bip::open_only, name, "memory already open",
                    "NamedSharedMemory::open_only", __LINE__, st);
}

int NamedSharedMemory::close(dl_status_t* st) { return region_close(shm, st); }

int NamedSharedMemory::get_address(void** address, dl_status_t* st) {
  return region_address(shm, address, "NamedSharedMemory::get_address", st);
}

int NamedSharedMemory::get_size(size_t* size, dl_status_t* st) {
  return region_size(shm, size, "NamedSharedMemory::get_size", st);
}

// Semaphore

Semaphore::~Semaphore() { delete sem; }

int Semaphore::open(unsigned int initial_count, dl_status_t* st) {
  st->clear();
  if (dl_ipc_init(st) != 0) return st->error;
  if (sem) return NOT_OPEN(st, "semaphore already open", "Semaphore::open");
  try {
    sem = new bip::interprocess_semaphore(initial_count);
    return 0;
  }
  IPC_CATCH(st, "Semaphore::open")
}

int Semaphore::close(dl_status_t* st) {
  st->clear();
  delete sem;
  sem = nullptr;
  return 0;
}

int Semaphore::wait(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!sem) return NOT_OPEN(st, "semaphore not open", "Semaphore::wait");
  try {
    if (timeout == -1 || timeout == INT64_MAX) {
      sem->wait();
      return 0;
    }
    if (timeout == 0) return sem->try_wait() ? 0 : timed_out(st);
    return sem->timed_wait(deadline(timeout)) ? 0 : timed_out(st);
  }
  IPC_CATCH(st, "Semaphore::wait")
}

int Semaphore::post(dl_status_t* st) {
  st->clear();
  if (!sem) return NOT_OPEN(st, "semaphore not open", "Semaphore::post");
  try {
    sem->post();
    return 0;
  }
  IPC_CATCH(st, "Semaphore::post")
}

// SharedMemory

SharedMemory::~SharedMemory() { delete map; }

int SharedMemory::open(size_t size, dl_status_t* st) {
  st->clear();
  if (dl_ipc_init(st) != 0) return st->error;
  if (map) return NOT_OPEN(st, "memory already open", "SharedMemory::open");
  try {
    map = new bip::mapped_region(bip::anonymous_shared_memory(size));
    register_map(map->get_address(), map->get_size());
    return 0;
  }
  IPC_CATCH(st, "SharedMemory::open")
}

int SharedMemory::close(dl_status_t* st) { return region_close(map, st); }

int SharedMemory::get_address(void** address, dl_status_t* st) {
  return region_address(map, address, "SharedMemory::get_address", st);
}

int SharedMemory::get_size(size_t* size, dl_status_t* st) {
  return region_size(map, size, "SharedMemory::get_size", st);
}

// NamedTimedMutex

NamedTimedMutex::~NamedTimedMutex() {
  delete mtx;
  mtx = nullptr;
}

int NamedTimedMutex::open(const char* name, dl_status_t* st) {
  return open_named(mtx, bip::open_or_create, name, "mutex already open", "NamedTimedMutex::open",
                    __LINE__, st, 0);
}

int NamedTimedMutex::open_only(const char* name, dl_status_t* st) {
  return open_named(mtx, bip::open_only, name, "mutex already open", "NamedTimedMutex::open_only",
                    __LINE__, st);
}

int NamedTimedMutex::close(dl_status_t* st) { return close_named(mtx, st); }

// Taking over a dead owner's hold succeeds; the warning tells the caller
// that the data it guards may be half changed.
int NamedTimedMutex::lock(int_64 timeout, dl_status_t* st) {
  st->clear();
  if (!mtx) return NOT_OPEN(st, "mutex not open", "NamedTimedMutex::lock");
  try {
    int rc;
    if (timeout == -1 || timeout == INT64_MAX)
      rc = mtx->lock();
    else if (timeout == 0)
      rc = mtx->try_lock();
    else
      rc = mtx->timed_lock(deadline(timeout));
    if (rc == EBUSY || rc == ETIMEDOUT) return timed_out(st);
    if (rc == EOWNERDEAD) {
      dl_status_stamp(st, __FILE__, "NamedTimedMutex::lock", __LINE__);
      st->warn = DL_IPC_OWNER_DIED;
      st->info = EOWNERDEAD;
      dl_status_text(st->buffer, mtx->name.c_str());
    }
    return 0;
  }
  IPC_CATCH(st, "NamedTimedMutex::lock")
}

int NamedTimedMutex::unlock(dl_status_t* st) {
  st->clear();
  if (!mtx) return NOT_OPEN(st, "mutex not open", "NamedTimedMutex::unlock");
  int rc = mtx->unlock();
  if (rc != 0) {
    dl_status_syserr(st, rc, __FILE__, "NamedTimedMutex::unlock", __LINE__);
    dl_status_text(st->buffer, mtx->name.c_str());
  }
  return st->error;
}

// NamedSharedMutex

NamedSharedMutex::~NamedSharedMutex() {
  delete mtx;
  mtx = nullptr;
}

int NamedSharedMutex::open(const char* name, dl_status_t* st) {
  return open_named(mtx, bip::open_or_create, name, "mutex already open", "NamedSharedMutex::open",
                    __LINE__, st, 0);
}

int NamedSharedMutex::open_only(const char* name, dl_status_t* st) {
  return open_named(mtx, bip::open_only, name, "mutex already open", "NamedSharedMutex::open_only",
                    __LINE__, st);
}

int NamedSharedMutex::close(dl_status_t* st) { return close_named(mtx, st); }

int NamedSharedMutex::lock(int timeout, dl_status_t* st) {
  st->clear();
  if (!mtx) return NOT_OPEN(st, "mutex not open", "NamedSharedMutex::lock");
  try {
    return take_sharable(mtx, false, timeout, st);
  }
  IPC_CATCH(st, "NamedSharedMutex::lock")
}

int NamedSharedMutex::unlock(dl_status_t* st) {
  st->clear();
  if (!mtx) return NOT_OPEN(st, "mutex not open", "NamedSharedMutex::unlock");
  try {
    mtx->unlock();
    return 0;
  }
  IPC_CATCH(st, "NamedSharedMutex::unlock")
}

int NamedSharedMutex::lock_shared(int timeout, dl_status_t* st) {
  st->clear();
  if (!mtx) return NOT_OPEN(st, "mutex not open", "NamedSharedMutex::lock_shared");
  try {
    return take_sharable(mtx, true, timeout, st);
  }
  IPC_CATCH(st, "NamedSharedMutex::lock_shared")
}

int NamedSharedMutex::unlock_shared(dl_status_t* st) {
  st->clear();
  if (!mtx) return NOT_OPEN(st, "mutex not open", "NamedSharedMutex::unlock_shared");
  try {
    mtx->unlock_sharable();
    return 0;
  }
  IPC_CATCH(st, "NamedSharedMutex::unlock_shared")
}

// NamedMtx: a dead owner's hold is taken over silently (no status here).

void NamedMtx::lock() { mtx.lock(); }

bool NamedMtx::try_lock() {
  try {
    int rc = mtx.try_lock();
    return rc == 0 || rc == EOWNERDEAD;
  } catch (...) {
    return false;
  }
}

bool NamedMtx::timed_lock(const boost::posix_time::ptime& abs_time) {
  try {
    int rc = mtx.timed_lock(abs_time);
    return rc == 0 || rc == EOWNERDEAD;
  } catch (...) {
    return false;
  }
}

// NamedCondition

int NamedCondition::open(const char* name, dl_status_t* st) {
  (void)name;
  return condition_unsupported("NamedCondition::open", __LINE__, st);
}

int NamedCondition::open_only(const char* name, dl_status_t* st) {
  (void)name;
  return condition_unsupported("NamedCondition::open_only", __LINE__, st);
}

int NamedCondition::close(dl_status_t* st) {
  st->clear();
  return 0;
}

int NamedCondition::wait(bip::scoped_lock<NamedMtx>&, int_64, dl_status_t* st) {
  st->clear();
  return NOT_OPEN(st, "condition not open", "NamedCondition::wait");
}

int NamedCondition::notify(bip::scoped_lock<NamedMtx>&, int_64, bool, dl_status_t* st) {
  st->clear();
  return NOT_OPEN(st, "condition not open", "NamedCondition::notify");
}

}  // namespace dl
