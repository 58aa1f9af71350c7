// The memory manager: the handle table, handles and tags, the block
// allocator, the allocation entry points, the pointer registry with its typed
// trackers, clearing and deleting handles, memory debugging (switches, the
// debug log, the memory database), dumps, baselines and information calls.
//
// Locks: Dl_mem_mtx guards initialisation, handle creation and deletion, the
// tag pool and the table's growth; it is taken before any handle's mutex. The
// table itself is read without a lock: the current table is published through
// an atomic pointer, and a table replaced by a growth stays allocated until
// the exit handler, so a reader holding the old one never reads freed memory.
// Code running under a handle's mutex takes only leaf locks (the memory
// database, the heap suffix, the interned file names); a dump it asks for is
// written when the thread has left its last handle mutex. Settings are
// applied under Dl_mem_config_mtx, never under Dl_mem_mtx: they read the
// environment, open logs and fill statuses, all of which may allocate.

#include "dlmem.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "dlcommon.h"
#include "dlerror.h"
#include "dllocale.h"
#include "dllog.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltime.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlutstr.h"

// Debug records: all switches off until memory debugging sets them.
dl_mem_debug_t Dl_mem_debug[DL_MEM_DEBUG_RECORDS] = {
    {0, 0, 0, 0, 0, 0, "global", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_inew_handle", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_idel_handle", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_iclear_handle", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_imalloc", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_icalloc", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_irealloc", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_ifree", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_istrdup", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_iregister", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_ideregister", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_imarralloc", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_iarrfree", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_new_block", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_block_mgmt", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_ptr_mgmt", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_info", 0},
    {0, 0, 0, 0, 0, 0, "dl_mem_baseline", 0},
    {0, 0, 0, 0, 0, 0, "dl_heapsize", 0},
    {0, 0, 0, 0, 0, 0, "dl_mallinfo", 0},
};

// Global debug options; all off.
struct dl_mem_opts {
  bool heapsize;
  bool dup_check;
  bool mem_check;
  bool heap_check;
  bool leak_check;
  int32_t mopts;
};
dl_mem_opts Dl_mem_opts = {};

// The debug log and the memory database; all zero while closed. Their names
// as given are kept beside them, empty while closed.
dl_log_t Dl_mem_log = {};
char Dl_mem_log_filename[256];
dl_log_t Dl_mem_db = {};
char Dl_mem_db_filename[256];

int32_t Dl_mem_dump_opts = DL_MEM_DUMP_SUMMARY | DL_MEM_DUMP_HANDLES | DL_MEM_DUMP_BLOCKS |
                           DL_MEM_DUMP_POINTERS;
ssize_t Dl_mem_base_heap = 0;  // data-segment size at the last baseline

namespace {

// Debug record numbers.
enum {
  kRecGlobal = 0,
  kRecNewHandle = 1,
  kRecDelHandle = 2,
  kRecClearHandle = 3,
  kRecMalloc = 4,
  kRecCalloc = 5,
  kRecRealloc = 6,
  kRecFree = 7,
  kRecStrdup = 8,
  kRecRegister = 9,
  kRecDeregister = 10,
  kRecMarralloc = 11,
  kRecArrfree = 12,
  kRecInfo = 16,
  kRecBaseline = 17,
};

constexpr int kTableGrowth = 512;  // handle table slots added per growth
constexpr int kMaxTags = 32;       // accounting tag pool
constexpr int kBucketFirst = 16;   // first record array of a bucket
constexpr int kBucketGrowth = 64;  // slots added per bucket growth
constexpr size_t kMaxOptions = 256;
constexpr int kAddr = 16;       // hexadecimal digits of an address in log lines
constexpr int kBlockWalk = 16;  // blocks tried by an allocation before a new one

typedef std::atomic<dl_mem_handle*> Slot;

dl::GlobalObject<dl::Mtx> Dl_mem_mtx("Dl_mem_mtx", __FILE__, __LINE__);
// Leaf locks: nothing is called under them that takes another lock.
dl::GlobalObject<dl::Mtx> Dl_mem_db_mtx("Dl_mem_db_mtx", __FILE__, __LINE__);
dl::GlobalObject<dl::Mtx> Dl_mem_heap_mtx("Dl_mem_heap_mtx", __FILE__, __LINE__);
dl::GlobalObject<dl::Mtx> Dl_mem_names_mtx("Dl_mem_names_mtx", __FILE__, __LINE__);
// Serialises the settings calls; taken before Dl_mem_mtx, never after it.
dl::GlobalObject<dl::Mtx> Dl_mem_config_mtx("Dl_mem_config_mtx", __FILE__, __LINE__);

// Handle mutexes this thread holds; a dump asked for meanwhile waits.
thread_local int Dl_mem_lock_depth = 0;
thread_local bool Dl_mem_dump_pending = false;

std::atomic<int> Dl_mem_initialized{0};
bool Dl_mem_init_running = false;  // under Dl_mem_mtx: a nested call from init
bool Dl_mem_closed = false;        // under Dl_mem_mtx: the exit handler has run

// Capacity is stored after the table and read before it, so a reader that
// sees a capacity always sees a table at least that large.
std::atomic<Slot*> Dl_mem_handles{nullptr};
std::atomic<int> Dl_mem_avail_handles{0};
int Dl_mem_num_handles = 0;

// Tables replaced by a growth, freed by the exit handler.
struct RetiredTable {
  RetiredTable* next;
  Slot* table;
};
RetiredTable* Dl_mem_retired = nullptr;

uint32_t Dl_mem_seq = 0;
ssize_t Dl_mem_init_heap = 0;
size_t Dl_mem_blocksize = 0;
thread_local int Dl_mem_error_no = 0;

dl_mem_tag Dl_mem_tags[kMaxTags];
int Dl_mem_num_tags = 0;
dl_mem_tag* Dl_mem_tags_hash[kMaxTags];
dl_mem_tag Dl_mem_global_tag;

dl_mem_ptr Dl_mem_handles_ptr;  // the table's record, saved when handle 1 goes
std::atomic<const void*> Dl_mem_track_ptr_addr{nullptr};
ssize_t Dl_mem_last_heap = 0;
std::atomic<bool> Dl_mem_names_closed{false};

void forget_file_names();
void close_logs();

// ---- Small helpers ----

void set_error(int err) { Dl_mem_error_no = err; }
void set_syserr(int err) { Dl_mem_error_no = dl_error_no(err); }

bool on(const int32_t& sw) { return __atomic_load_n(&sw, __ATOMIC_RELAXED) != 0; }
bool global_on() { return on(Dl_mem_debug[kRecGlobal].global); }
bool reports(int r) { return on(Dl_mem_debug[r].debug) || on(Dl_mem_debug[r].exceptions); }
bool checks(int r) { return on(Dl_mem_debug[r].global) && reports(r); }
bool traces(int r) { return on(Dl_mem_debug[r].debug); }
bool dumps(int r) { return on(Dl_mem_debug[r].ctrlblks); }

uint32_t next_seq() { return __atomic_add_fetch(&Dl_mem_seq, 1, __ATOMIC_RELAXED); }

template <typename T>
void atomic_add(T& field, int64_t delta) {
  __atomic_add_fetch(&field, static_cast<T>(delta), __ATOMIC_RELAXED);
}
template <typename T>
void atomic_max(T& field, T value) {
  T cur = __atomic_load_n(&field, __ATOMIC_RELAXED);
  while (value > cur && !__atomic_compare_exchange_n(&field, &cur, value, true, __ATOMIC_RELAXED,
                                                     __ATOMIC_RELAXED)) {
  }
}

size_t addr(const void* p) { return reinterpret_cast<size_t>(p); }

const char* base_name(const char* file) {
  if (!file) return "unknown";
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

const char* file_name(const char* file, int rec) {
  return dl_mem_file_name(file, &Dl_mem_debug[rec]);
}

// The heap suffix of trace lines: " (size change)" while HEAPSIZE is on.
struct Suffix {
  char text[64];
};
Suffix heap_suffix() {
  Suffix s;
  s.text[0] = '\0';
  if (!Dl_mem_opts.heapsize) return s;
  dl::MtxGuard g(Dl_mem_heap_mtx.obj);
  ssize_t heap = dl_heapsize();
  std::snprintf(s.text, sizeof s.text, " (%zd %zd)", heap,
                Dl_mem_last_heap ? heap - Dl_mem_last_heap : 0);
  Dl_mem_last_heap = heap;
  return s;
}

// A dump after an operation; under a handle mutex it waits until the thread
// has left the last one (the dump takes Dl_mem_mtx, which comes first).
void dump_after(int rec) {
  if (!dumps(rec)) return;
  if (Dl_mem_lock_depth > 0)
    Dl_mem_dump_pending = true;
  else
    dl_mem_dump(&Dl_mem_log, "", 0);
}

void write_db(int hid, char event, const void* ptr, size_t num, size_t size, const char* file,
              int line, int64_t change) {
  if (global_on()) dl_mem_write_db(hid, event, ptr, num, size, file, line, change);
}

// Holds a handle's own mutex, when it has one.
class HandleLock {
 public:
  explicit HandleLock(const dl_mem_handle* h) : m_(h->mtx) {
    if (m_) m_->lock();
    ++Dl_mem_lock_depth;
  }
  ~HandleLock() {
    if (m_) m_->unlock();
    if (--Dl_mem_lock_depth == 0 && Dl_mem_dump_pending) {
      Dl_mem_dump_pending = false;
      dl_mem_dump(&Dl_mem_log, "", 0);
    }
  }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

 private:
  dl::Mtx* m_;
};

unsigned char* block_data(dl_mem_block* b) { return reinterpret_cast<unsigned char*>(b + 1); }

// ---- Counters ----

enum Counter { kCurr, kMgmt, kMapped };

Counter counter_of(const dl_mem_handle* h, uint8_t kind) {
  if (h->hid == DL_MEM_MGMT_HANDLE || kind == 'P' || kind == 'H' || kind == 'T') return kMgmt;
  return kind == 'A' ? kMapped : kCurr;
}

bool counts_amount(uint8_t kind) { return kind && std::strchr("MCRSWJXAPHT", kind) != nullptr; }

void add_qty(dl_mem_handle* h, Counter c, int delta) {
  if (c == kMgmt) {
    h->mgmt_qty += delta;
  } else if (c == kMapped) {
    h->mapped_qty += delta;
    if (h->tag) atomic_add(h->tag->mapped_qty, delta);
  } else {
    h->curr_qty += delta;
    if (h->tag) atomic_add(h->tag->curr_qty, delta);
  }
}

void add_amt(dl_mem_handle* h, Counter c, int64_t delta) {
  if (c == kMgmt) {
    h->mgmt_amt += delta;
  } else if (c == kMapped) {
    h->mapped_amt += delta;
    if (h->tag) atomic_add(h->tag->mapped_amt, delta);
  } else {
    h->curr_amt += delta;
    if (h->tag) atomic_add(h->tag->curr_amt, delta);
  }
}

void raise_max(dl_mem_handle* h) {
  if (h->curr_amt > h->max_amt) h->max_amt = h->curr_amt;
  if (h->curr_qty > h->max_qty) h->max_qty = h->curr_qty;
  if (h->mgmt_amt > h->max_mgmt_amt) h->max_mgmt_amt = h->mgmt_amt;
  if (h->mgmt_qty > h->max_mgmt_qty) h->max_mgmt_qty = h->mgmt_qty;
  if (h->mapped_amt > h->max_mapped_amt) h->max_mapped_amt = h->mapped_amt;
  if (h->mapped_qty > h->max_mapped_qty) h->max_mapped_qty = h->mapped_qty;
  dl_mem_tag* t = h->tag;
  if (!t) return;
  atomic_max(t->max_amt, __atomic_load_n(&t->curr_amt, __ATOMIC_RELAXED));
  atomic_max(t->max_qty, __atomic_load_n(&t->curr_qty, __ATOMIC_RELAXED));
  atomic_max(t->max_mapped_amt, __atomic_load_n(&t->mapped_amt, __ATOMIC_RELAXED));
  atomic_max(t->max_mapped_qty, __atomic_load_n(&t->mapped_qty, __ATOMIC_RELAXED));
}

// ---- The watched address ----

void check_area(const dl_mem_handle* h, const void* start, size_t bytes, const char* routine,
                const char* file, int line) {
  const void* w = Dl_mem_track_ptr_addr.load(std::memory_order_relaxed);
  if (!w || !global_on()) return;
  if (addr(w) < addr(start) || addr(w) >= addr(start) + bytes) return;
  dl_mem_owrite_log(true, "   %s: tracked ptr %.*zx found in hid %d %.*zx (%zu) at %s:%d\n",
                    routine, kAddr, addr(w), h ? h->hid : -1, kAddr, addr(start), bytes,
                    base_name(file), line);
}

void check_record(const dl_mem_handle* h, const dl_mem_ptr* p, const char* routine,
                  const char* file, int line) {
  const void* w = Dl_mem_track_ptr_addr.load(std::memory_order_relaxed);
  if (!w || !global_on()) return;
  size_t bytes = p->num * p->size;
  if (addr(w) < addr(p->ptr) || addr(w) >= addr(p->ptr) + bytes) return;
  dl_mem_owrite_log(true,
                    "   %s: tracked ptr %.*zx found in hid %d %.*zx (%zu) at %s:%d (allocated at "
                    "%s:%d)\n",
                    routine, kAddr, addr(w), h ? h->hid : -1, kAddr, addr(p->ptr), bytes,
                    base_name(file), line, p->file, p->line);
}

bool block_kind(uint8_t kind) { return kind == 'm' || kind == 'c' || kind == 'r' || kind == 's'; }

// ---- Registry ----

int bucket_of(const void* ptr) { return static_cast<int>((addr(ptr) >> 4) % DL_MEM_BUCKETS); }

dl_mem_ptr* get_ptr(dl_mem_handle* h, const void* ptr) {
  if (!ptr) return nullptr;
  dl_mem_ptrs& b = h->ptrs[bucket_of(ptr)];
  if (!b.ptrs) return nullptr;
  if (b.cached_ptr > 0 && b.ptrs[b.cached_ptr].ptr == ptr) return &b.ptrs[b.cached_ptr];
  for (int i = 1; i < b.avail_ptrs; ++i)
    if (b.ptrs[i].ptr == ptr) {
      b.cached_ptr = i;
      return &b.ptrs[i];
    }
  return nullptr;
}

void report_not_found(const char* routine, const dl_mem_handle* h, const void* ptr,
                      const char* file, int line, int rec) {
  if (reports(rec))
    dl_mem_owrite_log(true, "   %s: WARNING: %3d [%.*zx] ptr not found at %s:%d\n", routine, h->hid,
                      kAddr, addr(ptr), base_name(file), line);
}

bool grow_bucket(dl_mem_handle* h, dl_mem_ptrs& b, const char* file, int line, int rec) {
  int32_t cap = b.avail_ptrs ? b.avail_ptrs + kBucketGrowth : kBucketFirst;
  size_t bytes = static_cast<size_t>(cap) * sizeof(dl_mem_ptr);
  size_t added = static_cast<size_t>(cap - b.avail_ptrs) * sizeof(dl_mem_ptr);
  void* arr = std::realloc(b.ptrs, bytes);
  if (!arr) {
    int err = errno;
    set_syserr(err);
    if (reports(rec))
      dl_mem_owrite_log(true, "   %s: ERROR: realloc of %zu at %s:%d of a->ptrs failed: %d %s\n",
                        "dl_mem_new_ptr", bytes, base_name(file), line, err, dl_error_msg(err));
    return false;
  }
  dl_mem_ptr* slots = static_cast<dl_mem_ptr*>(arr);
  std::memset(slots + b.avail_ptrs, 0, added);
  if (b.avail_ptrs == 0) {
    b.num_ptrs++;
    h->mgmt_qty++;
  }
  b.ptrs = slots;
  b.avail_ptrs = cap;
  h->mgmt_amt += added;
  raise_max(h);
  dl_mem_ptr& s0 = slots[0];
  s0.ptr = arr;
  s0.tracker = nullptr;
  s0.file = file_name(file, rec);
  s0.num = static_cast<uint64_t>(cap);
  s0.size = sizeof(dl_mem_ptr);
  s0.sequence = next_seq();
  s0.line = static_cast<uint16_t>(line);
  s0.type = 'P';
  if (traces(rec))
    dl_mem_owrite_log(true, "   %s:      %3d [%.*zx] %c %zu/%zu %s:%d%s\n", "dl_mem_new_ptr",
                      h->hid, kAddr, addr(arr), 'P', static_cast<size_t>(cap), sizeof(dl_mem_ptr),
                      s0.file, line, heap_suffix().text);
  write_db(h->hid, 'P', arr, cap, sizeof(dl_mem_ptr), s0.file, line, static_cast<int64_t>(added));
  return true;
}

void trace_new_ptr(const dl_mem_handle* h, const dl_mem_ptr* p, const dl_mem_ptr* old,
                   const char* routine) {
  int width = 23 - static_cast<int>(std::strlen(routine));
  Suffix sfx = heap_suffix();
  switch (p->type) {
    case 'C':
    case 'H':
    case 'J':
    case 'c':
      dl_mem_owrite_log(true, "   %s:%*d [%.*zx] %c %zu/%zu %s:%d%s\n", routine, width, h->hid,
                        kAddr, addr(p->ptr), p->type, p->num, p->size, p->file, p->line, sfx.text);
      return;
    case 'R':
    case 'r':
      if (old && old->ptr && (old->type == 'C' || old->type == 'c'))
        dl_mem_owrite_log(true, "   %s:%*d [%.*zx] %c %zu %s:%d; [%.*zx] %c %zu/%zu %s:%d%s\n",
                          routine, width, h->hid, kAddr, addr(p->ptr), p->type, p->size, p->file,
                          p->line, kAddr, addr(old->ptr), old->type, old->num, old->size, old->file,
                          old->line, sfx.text);
      else if (old && old->ptr)
        dl_mem_owrite_log(true, "   %s:%*d [%.*zx] %c %zu %s:%d; [%.*zx] %c %zu %s:%d%s\n", routine,
                          width, h->hid, kAddr, addr(p->ptr), p->type, p->size, p->file, p->line,
                          kAddr, addr(old->ptr), old->type, old->num * old->size, old->file,
                          old->line, sfx.text);
      else
        dl_mem_owrite_log(true, "   %s:%*d [%.*zx] %c %zu %s:%d; newly created%s\n", routine, width,
                          h->hid, kAddr, addr(p->ptr), p->type, p->size, p->file, p->line,
                          sfx.text);
      return;
    case 'A':
    case 'B':
    case 'M':
    case 'S':
    case 'T':
    case 'W':
    case 'X':
    case 'm':
    case 's':
      dl_mem_owrite_log(true, "   %s:%*d [%.*zx] %c %zu %s:%d%s\n", routine, width, h->hid, kAddr,
                        addr(p->ptr), p->type, p->num * p->size, p->file, p->line, sfx.text);
      return;
    default:
      return;
  }
}

}  // namespace

dl_mem_ptr* dl_mem_get_ptr(dl_mem_handle* h, const void* ptr) {
  HandleLock lk(h);
  return get_ptr(h, ptr);
}

// Makes a record. `ref` is the old record for 'R' and 'r', the tracker for
// 'W' and 'J'. The record pointer is valid until the bucket next grows.
dl_mem_ptr* dl_mem_new_ptr(dl_mem_handle* h, const void* ptr, uint8_t kind, size_t num, size_t size,
                           const void* ref, const char* routine, const char* file, int line,
                           int rec) {
  HandleLock lk(h);
  if (reports(rec))
    if (const dl_mem_ptr* old = get_ptr(h, ptr))
      dl_mem_owrite_log(true,
                        "   %s: WARNING: %3d [%.*zx] ptr at %s:%d already exists (allocated at "
                        "%s:%d)\n",
                        routine, h->hid, kAddr, addr(ptr), base_name(file), line, old->file,
                        old->line);
  dl_mem_ptrs& b = h->ptrs[bucket_of(ptr)];
  if (b.num_ptrs >= b.avail_ptrs && !grow_bucket(h, b, file, line, rec)) return nullptr;
  int slot = 0;
  for (int i = 1; i < b.avail_ptrs; ++i)
    if (!b.ptrs[i].ptr) {
      slot = i;
      break;
    }
  if (!slot) {
    if (reports(rec))
      dl_mem_owrite_log(true,
                        "   %s: WARNING: ptr array at %s:%d not large enough: %d used, %d avail\n",
                        routine, base_name(file), line, b.num_ptrs, b.avail_ptrs);
    return nullptr;
  }
  dl_mem_ptr* p = &b.ptrs[slot];
  b.num_ptrs++;
  Counter c = counter_of(h, kind);
  add_qty(h, c, 1);
  p->ptr = ptr;
  p->tracker =
      (kind == 'W' || kind == 'J') ? static_cast<dl::MemTracker*>(const_cast<void*>(ref)) : nullptr;
  p->file = file_name(file, rec);
  p->num = num;
  p->size = size;
  p->sequence = next_seq();
  p->line = static_cast<uint16_t>(line);
  p->type = kind;
  p->present_at_baseline = 0;
  b.cached_ptr = slot;

  uint64_t amount = static_cast<uint64_t>(num) * size;
  int64_t change = counts_amount(kind) ? static_cast<int64_t>(amount) : 0;
  if (counts_amount(kind)) add_amt(h, c, static_cast<int64_t>(amount));
  const dl_mem_ptr* old =
      (kind == 'R' || kind == 'r') ? static_cast<const dl_mem_ptr*>(ref) : nullptr;
  if (kind == 'R' && old) change -= static_cast<int64_t>(old->num * old->size);
  if (kind == 'r') change = 0;
  raise_max(h);
  if (!block_kind(kind)) check_record(h, p, routine, file, line);
  if (traces(rec)) trace_new_ptr(h, p, old, routine);
  write_db(h->hid, static_cast<char>(kind), ptr, num, size, p->file, line, change);
  return p;
}

// Removes a record; the caller has adjusted the amounts.
void dl_mem_free_ptr(dl_mem_handle* h, dl_mem_ptr* p, const char* routine, const char* file,
                     int line, int rec) {
  HandleLock lk(h);
  const void* ptr = p ? p->ptr : nullptr;
  dl_mem_ptrs& b = h->ptrs[bucket_of(ptr)];
  long idx = (ptr && b.ptrs) ? p - b.ptrs : -1;
  if (idx < 1 || idx >= b.avail_ptrs || b.ptrs[idx].ptr != ptr) {
    report_not_found("dl_mem_free_ptr", h, ptr, file, line, rec);
    return;
  }
  if (b.cached_ptr == idx) b.cached_ptr = 0;
  if (reports(rec) && Dl_mem_opts.dup_check)
    for (int i = 1; i < b.avail_ptrs; ++i)
      if (i != idx && b.ptrs[i].ptr == ptr)
        dl_mem_owrite_log(true,
                          "   %s: WARNING: %3d [%.*zx] duplicate p->ptr for %s:%d exists from "
                          "%s:%d\n",
                          routine, h->hid, kAddr, addr(ptr), p->file, p->line, b.ptrs[i].file,
                          b.ptrs[i].line);
  b.num_ptrs--;
  add_qty(h, counter_of(h, p->type), -1);
  if (!block_kind(p->type)) check_record(h, p, routine, file, line);
  std::memset(p, 0, sizeof *p);
}

// Takes the bucket array's own record off the management counters.
void dl_mem_free_ptrs(dl_mem_handle* h, int bucket) {
  dl_mem_ptrs& b = h->ptrs[bucket];
  if (!b.ptrs) return;
  h->mgmt_amt -= b.ptrs[0].num * b.ptrs[0].size;
  h->mgmt_qty--;
  b.num_ptrs--;
}

// Records ('J', 'W') or removes ('E', 'K') the record of a tracker object.
void dl_mem_tracker(dl_mem_handle* h, dl::MemTracker* tracker, char event, const char* file,
                    int line, int rec) {
  HandleLock lk(h);
  if (event == 'J' || event == 'W') {
    dl_mem_new_ptr(h, tracker, 'T', 1, tracker->size(), nullptr, "dl_mem_tracker", file, line, rec);
    return;
  }
  dl_mem_ptr* p = get_ptr(h, tracker);
  if (!p) {
    report_not_found("dl_mem_tracker", h, tracker, file, line, rec);
    return;
  }
  next_seq();
  h->mgmt_amt -= p->size;
  if (traces(rec))
    dl_mem_owrite_log(true, "   %s:      %3d [%.*zx] %c %s:%d; %c %zu %s:%d%s\n", "dl_mem_tracker",
                      h->hid, kAddr, addr(tracker), 'E', base_name(file), line, p->type, p->size,
                      p->file, p->line, heap_suffix().text);
  write_db(h->hid, 'E', tracker, 1, p->size, p->file, line, -static_cast<int64_t>(p->size));
  dl_mem_free_ptr(h, p, "dl_mem_tracker", file, line, rec);
}

// ---- Handle table ----

int dl_mem_get_handle(int hid, dl_mem_handle** handle, int rec, const char* routine,
                      const char* file, int line) {
  int avail = Dl_mem_avail_handles.load(std::memory_order_acquire);
  Slot* table = Dl_mem_handles.load(std::memory_order_acquire);
  dl_mem_handle* h = nullptr;
  if (hid >= 1 && hid <= avail && table) h = table[hid - 1].load(std::memory_order_acquire);
  if (!h) {
    set_error(DL_MEM_INVALID_HANDLE);
    if (reports(rec))
      dl_mem_owrite_log(true, "   %s: ERROR: invalid hid %d at %s:%d\n", routine, hid,
                        base_name(file), line);
    return DL_MEM_INVALID_HANDLE;
  }
  *handle = h;
  return 0;
}

const void* dl_mem_handle_table(int* capacity) {
  *capacity = Dl_mem_avail_handles.load(std::memory_order_acquire);
  return Dl_mem_handles.load(std::memory_order_acquire);
}

namespace {

// ---- Blocks ----

dl_mem_block* new_block(dl_mem_handle* h, size_t size, const char* file, int line, int rec) {
  size_t data = size > h->blocksize ? size : h->blocksize;
  if (data > SIZE_MAX - sizeof(dl_mem_block)) {
    set_syserr(ENOMEM);
    return nullptr;
  }
  size_t total = sizeof(dl_mem_block) + data;
  dl_mem_block* blk = static_cast<dl_mem_block*>(std::malloc(total));
  if (!blk) {
    int err = errno;
    set_syserr(err);
    if (reports(rec))
      dl_mem_owrite_log(true, "   %s: ERROR: malloc of %zu at %s:%d for block failed: %d %s\n",
                        "dl_mem_new_block", total, base_name(file), line, err, dl_error_msg(err));
    return nullptr;
  }
  blk->blocksize = data;
  blk->first_used = 0;
  blk->first_free = 0;
  // A block made for a large request goes before the first full block, so
  // that the blocks with room stay at the head of the list.
  dl_mem_block* prev = nullptr;
  if (size >= h->blocksize && h->block) {
    for (dl_mem_block* b = h->block; b->next; b = b->next)
      if (b->next->first_free >= b->next->blocksize) {
        prev = b;
        break;
      }
  }
  if (prev) {
    blk->next = prev->next;
    prev->next = blk;
  } else {
    blk->next = h->block;
    h->block = blk;
  }
  h->num_blocks++;
  h->curr_amt += total;
  if (h->tag) atomic_add(h->tag->curr_amt, static_cast<int64_t>(total));
  if (h->track_blocks) {
    dl_mem_new_ptr(h, blk, 'B', 1, total, nullptr, "dl_mem_new_block", file, line, rec);
    dump_after(rec);
  } else {
    check_area(h, blk, total, "dl_mem_new_block", file, line);
  }
  return blk;
}

// Only the first blocks are tried: blocks with room stay at the head of the
// list (new blocks go there, emptied ones are moved there), while the blocks
// behind are nearly full. Walking them all made every allocation that fits
// nowhere cost a pass over all blocks.
void* block_alloc(dl_mem_handle* h, size_t size, int align, const char* file, int line, int rec) {
  uint64_t a = align > 0 ? static_cast<uint64_t>(align) : 1;
  int walked = 0;
  for (dl_mem_block* b = h->block; b && walked < kBlockWalk; b = b->next, ++walked) {
    uint64_t pad = b->first_free % a ? a - b->first_free % a : 0;
    uint64_t room = b->blocksize - b->first_free;
    if (size <= room && pad <= room - size) {
      uint64_t off = b->first_free + pad;
      b->first_free = off + size;
      h->used += size + pad;
      return block_data(b) + off;
    }
    if (b->first_used >= size) {
      pad = (b->first_used - size) % a;
      if (b->first_used - size >= pad) {
        b->first_used -= size + pad;
        h->used += size + pad;
        return block_data(b) + b->first_used;
      }
    }
  }
  dl_mem_block* b = new_block(h, size, file, line, rec);
  if (!b) return nullptr;
  b->first_free = size;
  h->used += size;
  return block_data(b);
}

dl_mem_block* block_of(dl_mem_handle* h, const void* ptr, dl_mem_block** prev = nullptr) {
  dl_mem_block* before = nullptr;
  for (dl_mem_block* b = h->block; b; before = b, b = b->next)
    if (addr(ptr) >= addr(block_data(b)) && addr(ptr) < addr(block_data(b)) + b->blocksize) {
      if (prev) *prev = before;
      return b;
    }
  return nullptr;
}

// Gives an allocation back to its block (BLOCKFREE); outside pointers are
// freed. `p` is the allocation's record or null.
void block_free(dl_mem_handle* h, const void* ptr, const dl_mem_ptr* p, const char* file, int line,
                int rec) {
  if (!p) {
    report_not_found("dl_mem_block_free", h, ptr, file, line, rec);
    return;
  }
  if (p->type == 'X') {
    std::free(const_cast<void*>(ptr));
    return;
  }
  if (p->type == 'A') return;
  dl_mem_block* prev = nullptr;
  dl_mem_block* b = block_of(h, ptr, &prev);
  if (!b) {
    if (reports(rec))
      dl_mem_owrite_log(true, "   %s: WARNING: %3d [%.*zx] ptr not found in any block at %s:%d\n",
                        "dl_mem_block_free", h->hid, kAddr, addr(ptr), base_name(file), line);
    return;
  }
  uint64_t off = addr(ptr) - addr(block_data(b));
  uint64_t size = p->num * p->size;
  if (off == b->first_used)
    b->first_used += size;
  else if (off + size == b->first_free)
    b->first_free -= size;
  if (b->first_used != b->first_free) return;
  b->first_used = b->first_free = 0;
  if (prev) {  // an empty block goes to the head, where allocation looks
    prev->next = b->next;
    b->next = h->block;
    h->block = b;
  }
}

// ---- Options of a handle ----

struct HandleOptions {
  uint8_t type = 'D';
  bool autofree = false;
  bool multithreaded = false;
  bool blockmgmt = false;
  bool blockfree = false;
  bool noinit = false;
  uint64_t blocksize = 0;  // 0: the default
  uint64_t blockinitial = 1;
};

const dl_options_t kHandleOptions[] = {
    {1, "OVERHEAD", 1, 0, 0, nullptr, 0},     {1, "DATA", 1, 0, 0, nullptr, 0},
    {0, "AUTOFREE", 1, 0, 0, nullptr, 0},     {0, "MULTITHREADED", 11, 0, 0, nullptr, 0},
    {0, "BLOCKMGMT", 1, 0, 0, nullptr, 0},    {0, "BLOCKSIZE", 0, 0, 1, nullptr, 0},
    {0, "BLOCKINITIAL", 9, 0, 1, nullptr, 0}, {0, "BLOCKFREE", 0, 0, 0, nullptr, 0},
    {0, "$NOINIT", 0, 0, 0, nullptr, 0},
};
enum {
  kOptOverhead,
  kOptData,
  kOptAutofree,
  kOptMulti,
  kOptBlockmgmt,
  kOptBlocksize,
  kOptBlockinitial,
  kOptBlockfree,
  kOptNoinit,
  kNumHandleOptions
};

// A decimal count; false for anything else.
bool read_count(const char* text, uint64_t* out) {
  if (!text || !*text) return false;
  uint64_t v = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    unsigned d = static_cast<unsigned>(*c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

int options_failed(int err, const char* text) {
  set_error(DL_OPT_UNKNOWN_OPTION);
  if (reports(kRecNewHandle))
    dl_mem_owrite_log(true, "   %s: ERROR: invalid options passed: %d %s\n", "dl_mem_inew_handle",
                      err, text);
  return DL_OPT_UNKNOWN_OPTION;
}

int parse_handle_options(const char* text, HandleOptions* o) {
  if (!text || !*text) return 0;
  size_t len = std::strlen(text);
  if (len > kMaxOptions) return options_failed(DL_ARG_LIST_TOO_LONG, text);
  char buf[kMaxOptions + 1];
  std::memcpy(buf, text, len + 1);
  dl_options_t opts[kNumHandleOptions];
  std::memcpy(opts, kHandleOptions, sizeof opts);
  dl::Status st(0);
  if (dl_process_options(buf, opts, kNumHandleOptions, &st) < 0)
    return options_failed(st.error, st.buffer[0] ? st.buffer : st.msgs[0]);
  if (opts[kOptOverhead].state) o->type = 'O';
  o->autofree = opts[kOptAutofree].state;
  o->multithreaded = opts[kOptMulti].state;
  o->blockmgmt = opts[kOptBlockmgmt].state;
  o->blockfree = opts[kOptBlockfree].state;
  o->noinit = opts[kOptNoinit].state;
  // A block size of 0 or a value that is not a number is refused.
  if (opts[kOptBlocksize].state &&
      (!read_count(opts[kOptBlocksize].data, &o->blocksize) || o->blocksize == 0))
    return options_failed(DL_OPT_BAD_SYNTAX, opts[kOptBlocksize].data);
  if (opts[kOptBlockinitial].state && !read_count(opts[kOptBlockinitial].data, &o->blockinitial))
    return options_failed(DL_OPT_BAD_SYNTAX, opts[kOptBlockinitial].data);
  return 0;
}

// ---- Tags ----

dl_mem_tag* register_tag(const char* tag) {
  char up[3] = {0, 0, 0};
  for (int i = 0; i < 2 && tag[i]; ++i)
    up[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(tag[i])));
  unsigned bucket = dl_hash(up, kMaxTags, nullptr);
  dl_mem_tag* last = nullptr;
  for (dl_mem_tag* t = Dl_mem_tags_hash[bucket]; t; t = t->next) {
    if (std::strncmp(t->tag, up, 2) == 0) return t;
    last = t;
  }
  if (Dl_mem_num_tags >= kMaxTags) {
    if (reports(kRecGlobal))
      dl_mem_owrite_log(true, "   %s: ERROR: Max number of accounting tags reached: %d\n",
                        "dl_mem_register_tag", kMaxTags);
    return nullptr;
  }
  dl_mem_tag* t = &Dl_mem_tags[Dl_mem_num_tags++];
  std::memcpy(t->tag, up, sizeof up);
  if (last)
    last->next = t;
  else
    Dl_mem_tags_hash[bucket] = t;
  return t;
}

dl_mem_tag* find_tag(const char* tag) {
  char up[3] = {0, 0, 0};
  for (int i = 0; i < 2 && tag[i]; ++i)
    up[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(tag[i])));
  for (dl_mem_tag* t = Dl_mem_tags_hash[dl_hash(up, kMaxTags, nullptr)]; t; t = t->next)
    if (std::strncmp(t->tag, up, 2) == 0) return t;
  return nullptr;
}

// ---- Handle creation ----

// Grows the table by one step; under the module lock. Readers keep using the
// old table until they load the new pointer; the old one is retired.
bool grow_table(Slot** table, int* avail, Slot** old_table) {
  int cap = *avail + kTableGrowth;
  Slot* t = static_cast<Slot*>(std::calloc(static_cast<size_t>(cap), sizeof(Slot)));
  if (!t) {
    int err = errno;
    set_syserr(err);
    if (reports(kRecNewHandle))
      dl_mem_owrite_log(true, "   %s: ERROR: calloc of handle array failed: %d %s\n",
                        "dl_mem_inew_handle", err, dl_error_msg(err));
    return false;
  }
  for (int i = 0; i < *avail; ++i)
    t[i].store((*table)[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
  Dl_mem_handles.store(t, std::memory_order_release);
  Dl_mem_avail_handles.store(cap, std::memory_order_release);
  *old_table = *table;
  *table = t;
  *avail = cap;
  return true;
}

void retire_table(Slot* old) {
  if (!old) return;
  RetiredTable* r = static_cast<RetiredTable*>(std::malloc(sizeof(RetiredTable)));
  if (!r) return;  // then it stays allocated for good
  r->table = old;
  r->next = Dl_mem_retired;
  Dl_mem_retired = r;
}

// Records a new table in handle 1 and takes the old table's record off.
void record_table(Slot* table, int cap, Slot* old, const char* file, int line) {
  dl_mem_handle* h1 = table[0].load(std::memory_order_relaxed);
  if (!h1) return;
  HandleLock lk(h1);
  dl_mem_new_ptr(h1, table, 'H', static_cast<size_t>(cap), sizeof(Slot), nullptr,
                 "dl_mem_handle_array", file, line, kRecNewHandle);
  if (h1->blockmgmt) h1->register_used = 1;
  if (!old) return;
  dl_mem_ptr* p = get_ptr(h1, old);
  if (!p) {
    if (reports(kRecNewHandle))
      dl_mem_owrite_log(true, "   %s: WARNING: %3d [%.*zx] Dl_mem_handles ptr not found at %s:%d\n",
                        "dl_mem_inew_handle", h1->hid, kAddr, addr(old), base_name(file), line);
    return;
  }
  uint64_t bytes = p->num * p->size;
  h1->mgmt_amt -= bytes;
  if (traces(kRecNewHandle))
    dl_mem_owrite_log(true, "   %s: %3d [%.*zx] %c %s:%d; %c %zu/%zu %s:%d%s\n",
                      "dl_mem_inew_handle", h1->hid, kAddr, addr(old), 'F', base_name(file), line,
                      p->type, p->num, p->size, p->file, p->line, heap_suffix().text);
  write_db(h1->hid, 'F', old, p->num, p->size, p->file, p->line, -static_cast<int64_t>(bytes));
  dl_mem_free_ptr(h1, p, "dl_mem_inew_handle", file, line, kRecNewHandle);
}

void set_tracking(dl_mem_handle* h) {
  if (on(Dl_mem_debug[kRecGlobal].debug)) {
    h->track_ptrs = h->track_blocks = 1;
  } else if (h->blockmgmt) {
    h->track_ptrs = h->blockfree;
    h->track_blocks = on(Dl_mem_debug[kRecGlobal].trace);
  } else {
    h->track_ptrs = !(h->hid == DL_MEM_DATA_HANDLE && !on(Dl_mem_debug[kRecGlobal].trace));
  }
}

// Fails a creation after the handle took its slot.
int creation_failed(int hid, int err) {
  dl_mem_idel_handle(hid, __FILE__, __LINE__);
  set_error(err);
  return 0;
}

int attach_tag(dl_mem_handle* h, const char* tag) {
  if (!tag || !*tag) {
    h->tag = &Dl_mem_global_tag;
    return 0;
  }
  size_t len = std::strlen(tag);
  if (len > 2) {
    if (reports(kRecNewHandle))
      dl_mem_owrite_log(true, "   %s: ERROR: tag length too long: %zu vs %d\n",
                        "dl_mem_inew_handle", len, 2);
    return DL_MEM_BAD_TAG;
  }
  h->tag = register_tag(tag);
  return h->tag ? 0 : DL_MEM_BAD_TAG;
}

void trace_new_handle(const dl_mem_handle* h) {
  char blocks[40] = "";
  if (h->blockmgmt)
    std::snprintf(blocks, sizeof blocks, "B=%zu", static_cast<size_t>(h->blocksize));
  if (traces(kRecNewHandle))
    dl_mem_owrite_log(true, "   %s:  %3d %c %c %s%s %s:%d%s\n", "dl_mem_inew_handle", h->hid, 'N',
                      h->type, h->autofree ? "A " : "", blocks, h->file, h->line,
                      heap_suffix().text);
  write_db(h->hid, 'N', nullptr, 0, 0, h->file, h->line, 0);
}

// Allocates and publishes the handle record in a free slot; 0 or the error.
int make_handle(Slot* table, int avail, const HandleOptions& o, dl_mem_handle** out) {
  int idx = -1;
  for (int i = 0; i < avail; ++i)
    if (!table[i].load(std::memory_order_relaxed)) {
      idx = i;
      break;
    }
  if (idx < 0) {
    if (reports(kRecNewHandle))
      dl_mem_owrite_log(true, "   %s: ERROR: handle array not maintained properly\n",
                        "dl_mem_inew_handle");
    return DL_MEM_INVALID_HANDLE;
  }
  dl_mem_handle* h = static_cast<dl_mem_handle*>(std::calloc(1, sizeof(dl_mem_handle)));
  dl::Mtx* mtx = (h && o.multithreaded) ? new (std::nothrow) dl::Mtx : nullptr;
  if (!h || (o.multithreaded && !mtx)) {
    int err = h ? ENOMEM : errno;
    std::free(h);
    if (reports(kRecNewHandle))
      dl_mem_owrite_log(true, "   %s: ERROR: calloc of handle failed: %d %s\n",
                        "dl_mem_inew_handle", err, dl_error_msg(err));
    return dl_error_no(err);
  }
  h->hid = idx + 1;
  h->type = o.type;
  h->autofree = o.autofree ? 'a' : 0;
  h->mtx = mtx;
  h->blockmgmt = o.blockmgmt ? 'B' : 0;
  h->blocksize = o.blocksize ? o.blocksize : 2048;
  h->blockfree = o.blockfree;
  Dl_mem_num_handles++;
  table[idx].store(h, std::memory_order_release);
  *out = h;
  return 0;
}

}  // namespace

extern "C" int dl_mem_inew_handle(const char* passed_option_string, const char* tag,
                                  const char* file, int line) {
  HandleOptions o;
  if (parse_handle_options(passed_option_string, &o)) return 0;
  if (!o.noinit && dl_mem_init()) return 0;
  dl::MtxGuard g(Dl_mem_mtx.obj);
  if (Dl_mem_closed) {
    set_error(DL_MODULE_FAILED);
    return 0;
  }
  Slot* table = Dl_mem_handles.load(std::memory_order_relaxed);
  int avail = Dl_mem_avail_handles.load(std::memory_order_relaxed);
  Slot* old_table = nullptr;
  bool grew = false;
  if (Dl_mem_num_handles >= avail) {
    if (!grow_table(&table, &avail, &old_table)) return 0;
    grew = true;
  }
  dl_mem_handle* h = nullptr;
  int err = make_handle(table, avail, o, &h);
  if (err) {
    set_error(err);
    retire_table(old_table);
    return 0;
  }
  if (grew) {
    record_table(table, avail, old_table, file, line);
    retire_table(old_table);
  }
  if ((err = attach_tag(h, tag)) != 0) return creation_failed(h->hid, err);
  set_tracking(h);
  h->sequence = next_seq();
  h->file = file_name(file, kRecNewHandle);
  h->line = line;
  trace_new_handle(h);
  if (h->track_ptrs) {
    dl_mem_new_ptr(h, h, 'H', 1, sizeof(dl_mem_handle), nullptr, "dl_mem_handle_memory", file, line,
                   kRecNewHandle);
    if (h->mtx)
      dl_mem_new_ptr(h, h->mtx, 'H', 1, sizeof(dl::Mtx), nullptr, "dl_mem_handle_memory", file,
                     line, kRecNewHandle);
  }
  if (h->blockmgmt && o.blockinitial > 0) {
    HandleLock lk(h);
    for (uint64_t i = 0; i < o.blockinitial; ++i)
      if (!new_block(h, h->blocksize, file, line, kRecNewHandle)) {
        int e = dl_mem_error();
        return creation_failed(h->hid, e);
      }
  } else {
    dump_after(kRecNewHandle);
  }
  return h->hid;
}

// ---- Initialisation ----

namespace {

// The environment settings, read before any lock is taken; DL_MEM_DEBUG and
// DL_MEM_DUMP are cut to 256 characters.
struct EnvSettings {
  char debug[kMaxOptions + 1];
  char dump[kMaxOptions + 1];
  const char* options;
};

void env_copy(char* out, const char* value) {
  size_t n = value ? strnlen(value, kMaxOptions) : 0;
  if (n) std::memcpy(out, value, n);
  out[n] = '\0';
}

void read_env(EnvSettings* env) {
  env_copy(env->debug, dl_getenv("DL_MEM_DEBUG"));
  env_copy(env->dump, dl_getenv("DL_MEM_DUMP"));
  env->options = dl_getenv("DL_MEM_OPTIONS");
}

int debug_init(const EnvSettings& env);

// Settings of the first initialisation: 0 not yet, 1 being applied, 2 done.
std::atomic<int> Dl_mem_settings_state{0};
int Dl_mem_settings_error = 0;
thread_local bool Dl_mem_settings_running = false;

// The data-segment size, DL_MEM_DEBUG, DL_MEM_DUMP and DL_MEM_OPTIONS, once
// per process and outside Dl_mem_mtx. A call made by the settings themselves
// (a status fill that allocates) finds nothing to do.
int init_settings() {
  if (Dl_mem_settings_running) return 0;
  if (Dl_mem_settings_state.load(std::memory_order_acquire) == 2) return Dl_mem_settings_error;
  EnvSettings env;
  read_env(&env);
  dl::MtxGuard cfg(Dl_mem_config_mtx.obj);
  if (Dl_mem_settings_state.load(std::memory_order_acquire) == 2) return Dl_mem_settings_error;
  Dl_mem_settings_running = true;
  Dl_mem_settings_state.store(1, std::memory_order_relaxed);
  Dl_mem_init_heap = dl_heapsize();
  Dl_mem_blocksize = sizeof(dl_mem_block);
  int err = debug_init(env);
  if (env.options && *env.options) {
    char opts[kMaxOptions + 1];
    int n = std::snprintf(opts, sizeof opts, "%s $NOINIT", env.options);
    dl::Status st(0);
    if (n < 0 || static_cast<size_t>(n) >= sizeof opts)
      err = DL_ARG_LIST_TOO_LONG;
    else if (dl_mem_options(opts, &st))
      err = st.error;
  }
  Dl_mem_settings_error = err;
  Dl_mem_settings_running = false;
  Dl_mem_settings_state.store(2, std::memory_order_release);
  return err;
}

void write_init_lines();

int init_handles() {
  dl::Status st(0);
  if (traces(kRecGlobal)) write_init_lines();
  static const char* const kInternal[] = {
      "OVERHEAD AUTOFREE MULTITHREADED $NOINIT",
      "DATA MULTITHREADED $NOINIT",
      "OVERHEAD AUTOFREE MULTITHREADED $NOINIT",
  };
  static const char* const kWhat[] = {"internal", "data", "overhead"};
  for (int i = 0; i < 3; ++i) {
    char opts[80];
    std::snprintf(opts, sizeof opts, "%s%s", kInternal[i],
                  i == 0 && global_on() ? " BLOCKMGMT" : "");
    int hid = dl_mem_inew_handle(opts, nullptr, __FILE__, __LINE__);
    if (hid != i + 1) {
      if (reports(kRecGlobal))
        dl_mem_owrite_log(true, "   %s: ERROR: Failure opening %s handle (%d): %d\n", "dl_mem_init",
                          kWhat[i], hid, dl_mem_error());
      return -1;
    }
  }
  Dl_mem_initialized.store(1, std::memory_order_release);
  if (dl_atexit(dl_mem_cleanup, "dl_mem_cleanup", "dl", "POSITION=LAST", &st)) {
    set_error(st.error);
    if (reports(kRecGlobal))
      dl_mem_owrite_log(true, "   %s: ERROR: Unable to activate exit handler: %d\n", "dl_mem_init",
                        st.error);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int dl_mem_init(void) {
  int state = Dl_mem_initialized.load(std::memory_order_acquire);
  if (state == 1) return 0;
  if (state < 0) {
    set_error(DL_MODULE_FAILED);
    return -1;
  }
  int settings = init_settings();
  dl::MtxGuard g(Dl_mem_mtx.obj);
  state = Dl_mem_initialized.load(std::memory_order_acquire);
  if (state == 1) return 0;
  if (state < 0 || Dl_mem_init_running) {
    set_error(DL_MODULE_FAILED);
    return -1;
  }
  if (settings) {
    set_error(settings);
    Dl_mem_initialized.store(-1, std::memory_order_release);
    return -1;
  }
  Dl_mem_init_running = true;
  int rc = init_handles();
  Dl_mem_init_running = false;
  if (rc) Dl_mem_initialized.store(-1, std::memory_order_release);
  return rc;
}

extern "C" int dl_mem_error(void) { return Dl_mem_error_no; }

extern "C" bool dl_mem_debug_on(void) {
  dl_mem_init();
  return global_on();
}

// ---- Allocation ----

namespace {

bool bad_align(int align) {
  return align != 1 && align != 2 && align != 4 && align != 8 && align != 16;
}

// Records an allocation of a handle using the system allocator.
void record_system(dl_mem_handle* h, void* p, uint8_t kind, size_t num, size_t size,
                   const char* routine, const char* file, int line, int rec) {
  if (!h->track_ptrs) return;
  if (dl_mem_new_ptr(h, p, kind, num, size, nullptr, routine, file, line, rec)) dump_after(rec);
}

void* block_request(dl_mem_handle* h, size_t bytes, int align, uint8_t kind, size_t num,
                    size_t size, const char* routine, const char* file, int line, int rec) {
  void* p;
  bool recorded = false;
  {
    HandleLock lk(h);
    p = block_alloc(h, bytes, align, file, line, rec);
    if (p && h->track_ptrs)
      recorded =
          dl_mem_new_ptr(h, p, kind, num, size, nullptr, routine, file, line, rec) != nullptr;
  }
  if (recorded) dump_after(rec);
  return p;
}

}  // namespace

extern "C" void* dl_mem_imalloc(int hid, size_t size, int align, const char* file, int line) {
  if (dl_mem_init()) return nullptr;
  if (hid == DL_MEM_DATA_HANDLE && !global_on()) {
    void* p = std::malloc(size);
    if (!p) set_syserr(errno);
    return p;
  }
  dl_mem_handle* h;
  if (dl_mem_get_handle(hid, &h, kRecMalloc, "dl_mem_imalloc", file, line)) return nullptr;
  if (checks(kRecMalloc)) {
    if (size == 0)
      dl_mem_owrite_log(true, "   %s: WARNING: malloc of %zu at %s:%d\n", "dl_mem_imalloc", size,
                        base_name(file), line);
    if (h->blockmgmt && bad_align(align))
      dl_mem_owrite_log(true, "   %s: WARNING: malloc of %zu at %s:%d has alignment of %d\n",
                        "dl_mem_imalloc", size, base_name(file), line, align);
  }
  if (h->blockmgmt)
    return block_request(h, size, align, 'm', 1, size, "dl_mem_imalloc", file, line, kRecMalloc);
  void* p = std::malloc(size);
  if (!p) {
    int err = errno;
    set_syserr(err);
    if (reports(kRecMalloc))
      dl_mem_owrite_log(true, "   %s: ERROR: malloc of %zu at %s:%d failed: %d %s\n",
                        "dl_mem_imalloc", size, base_name(file), line, err, dl_error_msg(err));
    return nullptr;
  }
  record_system(h, p, 'M', 1, size, "dl_mem_imalloc", file, line, kRecMalloc);
  return p;
}

extern "C" void* dl_mem_icalloc(int hid, size_t num, size_t size, int align, const char* file,
                                int line) {
  if (dl_mem_init()) return nullptr;
  if (hid == DL_MEM_DATA_HANDLE && !global_on()) {
    void* p = std::calloc(num, size);
    if (!p) set_syserr(errno);
    return p;
  }
  dl_mem_handle* h;
  if (dl_mem_get_handle(hid, &h, kRecCalloc, "dl_mem_icalloc", file, line)) return nullptr;
  if (checks(kRecCalloc)) {
    if (num == 0)
      dl_mem_owrite_log(true, "   %s: WARNING: calloc of %zu num at %s:%d\n", "dl_mem_icalloc", num,
                        base_name(file), line);
    if (size == 0)
      dl_mem_owrite_log(true, "   %s: WARNING: calloc of %zu at %s:%d\n", "dl_mem_icalloc", size,
                        base_name(file), line);
    if (h->blockmgmt && bad_align(align))
      dl_mem_owrite_log(true, "   %s: WARNING: calloc of %zu/%zu at %s:%d has alignment of %d\n",
                        "dl_mem_icalloc", num, size, base_name(file), line, align);
  }
  if (h->blockmgmt) {
    if (size && num > SIZE_MAX / size) {
      set_syserr(ENOMEM);
      return nullptr;
    }
    void* p = block_request(h, num * size, align, 'c', num, size, "dl_mem_icalloc", file, line,
                            kRecCalloc);
    if (p) std::memset(p, 0, num * size);
    return p;
  }
  void* p = std::calloc(num, size);
  if (!p) {
    int err = errno;
    set_syserr(err);
    if (reports(kRecCalloc))
      dl_mem_owrite_log(true, "   %s: ERROR: calloc of %zu/%zu at %s:%d failed: %d %s\n",
                        "dl_mem_icalloc", num, size, base_name(file), line, err, dl_error_msg(err));
    return nullptr;
  }
  record_system(h, p, 'C', num, size, "dl_mem_icalloc", file, line, kRecCalloc);
  return p;
}

extern "C" char* dl_mem_istrdup(int hid, const char* ptr, const char* file, int line) {
  if (dl_mem_init()) return nullptr;
  bool direct = hid == DL_MEM_DATA_HANDLE && !global_on();
  dl_mem_handle* h = nullptr;
  if (!direct && dl_mem_get_handle(hid, &h, kRecStrdup, "dl_mem_istrdup", file, line))
    return nullptr;
  if (!ptr) {
    // A null string gives no copy.
    if (checks(kRecStrdup))
      dl_mem_owrite_log(true, "   %s: WARNING: strdup of NULL pointer at %s:%d\n", "dl_mem_istrdup",
                        base_name(file), line);
    set_syserr(EINVAL);
    return nullptr;
  }
  size_t len = std::strlen(ptr) + 1;
  if (direct) {
    char* p = strdup(ptr);
    if (!p) set_syserr(errno);
    return p;
  }
  if (h->blockmgmt) {
    char* p = static_cast<char*>(
        block_request(h, len, 1, 's', 1, len, "dl_mem_istrdup", file, line, kRecStrdup));
    if (p) std::memcpy(p, ptr, len);
    return p;
  }
  char* p = strdup(ptr);
  if (!p) {
    int err = errno;
    set_syserr(err);
    if (reports(kRecStrdup))
      dl_mem_owrite_log(true, "   %s: ERROR: strdup of %zu at %s:%d failed: %d %s\n",
                        "dl_mem_istrdup", len, base_name(file), line, err, dl_error_msg(err));
    return nullptr;
  }
  record_system(h, p, 'S', 1, len, "dl_mem_istrdup", file, line, kRecStrdup);
  return p;
}

namespace {

void realloc_checks(dl_mem_handle* h, const void* ptr, size_t size, int align, const char* file,
                    int line) {
  HandleLock lk(h);
  const char* f = base_name(file);
  if (size == 0)
    dl_mem_owrite_log(true, "   %s: WARNING: realloc of %zu at %s:%d\n", "dl_mem_irealloc", size, f,
                      line);
  if (ptr) {
    const dl_mem_ptr* p = get_ptr(h, ptr);
    if (!p)
      report_not_found("dl_mem_irealloc", h, ptr, file, line, kRecRealloc);
    else if (p->type == 'W' || p->type == 'J' || p->type == 'X')
      dl_mem_owrite_log(true, "   %s: WARNING: realloc of %s at %s:%d (allocated at %s:%d)\n",
                        "dl_mem_irealloc",
                        p->type == 'W'   ? "new"
                        : p->type == 'J' ? "new[]"
                                         : "external",
                        f, line, p->file, p->line);
  }
  if (h->blockmgmt && bad_align(align))
    dl_mem_owrite_log(true, "   %s: WARNING: realloc of %zu at %s:%d has alignment of %d\n",
                      "dl_mem_irealloc", size, f, line, align);
  if (h->blockmgmt && ptr && !h->blockfree)
    dl_mem_owrite_log(true, "   %s: WARNING: realloc on handle %d with blockmgmt at %s:%d\n",
                      "dl_mem_irealloc", h->hid, f, line);
}

// Resizing on a handle using the system allocator; the handle's mutex is held
// across realloc so that no other thread records the freed address meanwhile.
void* realloc_system(dl_mem_handle* h, void* ptr, size_t size, const char* file, int line,
                     bool* recorded) {
  HandleLock lk(h);
  dl_mem_ptr* rec = ptr && h->track_ptrs ? get_ptr(h, ptr) : nullptr;
  if (ptr && h->track_ptrs && !rec)
    report_not_found("dl_mem_irealloc", h, ptr, file, line, kRecRealloc);
  // realloc(p, 0) may free p and return null; keep a live allocation instead.
  void* p = std::realloc(ptr, size ? size : 1);
  if (!p) {
    int err = errno;
    set_syserr(err);
    if (reports(kRecRealloc))
      dl_mem_owrite_log(true, "   %s: ERROR: realloc of %zu at %s:%d failed: %d %s\n",
                        "dl_mem_irealloc", size, base_name(file), line, err, dl_error_msg(err));
    return nullptr;
  }
  if (!h->track_ptrs || (ptr && !rec)) return p;
  dl_mem_ptr old = {};
  if (rec) {
    old = *rec;
    add_amt(h, counter_of(h, rec->type), -static_cast<int64_t>(rec->num * rec->size));
    dl_mem_free_ptr(h, rec, "dl_mem_irealloc", file, line, kRecRealloc);
  }
  *recorded = dl_mem_new_ptr(h, p, 'R', 1, size, &old, "dl_mem_irealloc", file, line,
                             kRecRealloc) != nullptr;
  return p;
}

void* realloc_block(dl_mem_handle* h, void* ptr, size_t size, int align, const char* file, int line,
                    bool* recorded) {
  HandleLock lk(h);
  if (!ptr) {
    void* p = block_alloc(h, size, align, file, line, kRecRealloc);
    if (p && h->track_ptrs) {
      dl_mem_ptr none = {};
      *recorded = dl_mem_new_ptr(h, p, 'r', 1, size, &none, "dl_mem_irealloc", file, line,
                                 kRecRealloc) != nullptr;
    }
    return p;
  }
  if (!h->blockfree) return nullptr;
  dl_mem_ptr* rec = get_ptr(h, ptr);
  if (!rec) {
    report_not_found("dl_mem_irealloc", h, ptr, file, line, kRecRealloc);
    return nullptr;
  }
  dl_mem_ptr old = *rec;
  size_t old_size = old.num * old.size;
  void* p = ptr;
  if (old_size < size) {
    block_free(h, ptr, rec, file, line, kRecRealloc);
    p = block_alloc(h, size, align, file, line, kRecRealloc);
    if (!p) {
      // Take the old place back: nothing was written into the block since.
      dl_mem_block* b = block_of(h, ptr);
      if (b) {
        uint64_t off = addr(ptr) - addr(block_data(b));
        if (off < b->first_used || b->first_used == b->first_free) b->first_used = off;
        if (off + old_size > b->first_free) b->first_free = off + old_size;
      }
      return nullptr;
    }
    std::memmove(p, ptr, old_size);
  }
  dl_mem_free_ptr(h, rec, "dl_mem_irealloc", file, line, kRecRealloc);
  *recorded = dl_mem_new_ptr(h, p, 'r', 1, size, &old, "dl_mem_irealloc", file, line,
                             kRecRealloc) != nullptr;
  return p;
}

}  // namespace

extern "C" void* dl_mem_irealloc(int hid, void* ptr, size_t size, int align, const char* file,
                                 int line) {
  if (dl_mem_init()) return nullptr;
  if (hid == DL_MEM_DATA_HANDLE && !global_on()) {
    void* p = std::realloc(ptr, size ? size : 1);
    if (!p) set_syserr(errno);
    return p;
  }
  dl_mem_handle* h;
  if (dl_mem_get_handle(hid, &h, kRecRealloc, "dl_mem_irealloc", file, line)) return nullptr;
  if (checks(kRecRealloc)) realloc_checks(h, ptr, size, align, file, line);
  bool recorded = false;
  void* p = h->blockmgmt ? realloc_block(h, ptr, size, align, file, line, &recorded)
                         : realloc_system(h, ptr, size, file, line, &recorded);
  if (recorded) dump_after(kRecRealloc);
  return p;
}

extern "C" void* dl_mem_irecalloc(int hid, void* ptr, size_t num, size_t size, size_t old_num,
                                  int align, const char* file, int line) {
  if (size && num > SIZE_MAX / size) {
    set_syserr(ENOMEM);
    return nullptr;
  }
  char* p = static_cast<char*>(dl_mem_irealloc(hid, ptr, num * size, align, file, line));
  if (p && old_num < num) std::memset(p + old_num * size, 0, (num - old_num) * size);
  return p;
}

namespace {

void free_checks(dl_mem_handle* h, const void* ptr, const char* file, int line) {
  const char* f = base_name(file);
  if (!ptr) {
    dl_mem_owrite_log(true, "   %s: WARNING: free of NULL pointer at %s:%d\n", "dl_mem_ifree", f,
                      line);
    return;
  }
  HandleLock lk(h);
  const dl_mem_ptr* p = get_ptr(h, ptr);
  if (!p) {
    report_not_found("dl_mem_ifree", h, ptr, file, line, kRecFree);
    return;
  }
  if (p->type == 'J' || p->type == 'W')
    dl_mem_owrite_log(true, "   %s: WARNING: free of new at %s:%d (allocated at %s:%d)\n",
                      "dl_mem_ifree", f, line, p->file, p->line);
  if (h->blockmgmt && !h->blockfree && p->type != 'X')
    dl_mem_owrite_log(true, "   %s: WARNING: free on handle %d with blockmgmt at %s:%d\n",
                      "dl_mem_ifree", h->hid, f, line);
}

// Takes a record off its handle as a free; false when there is none.
bool remove_freed(dl_mem_handle* h, dl_mem_ptr* p, const char* file, int line) {
  bool block = h->blockmgmt != 0;
  uint64_t bytes = p->num * p->size;
  if (p->type == 'X' || !block) add_amt(h, counter_of(h, p->type), -static_cast<int64_t>(bytes));
  char event = block ? 'f' : 'F';
  if (traces(kRecFree)) {
    if (p->type == 'C' || p->type == 'c')
      dl_mem_owrite_log(true, "   %s:        %3d [%.*zx] %c %s:%d; %c %zu/%zu %s:%d%s\n",
                        "dl_mem_ifree", h->hid, kAddr, addr(p->ptr), event, base_name(file), line,
                        p->type, p->num, p->size, p->file, p->line, heap_suffix().text);
    else
      dl_mem_owrite_log(true, "   %s:        %3d [%.*zx] %c %s:%d; %c %zu %s:%d%s\n",
                        "dl_mem_ifree", h->hid, kAddr, addr(p->ptr), event, base_name(file), line,
                        p->type, bytes, p->file, p->line, heap_suffix().text);
  }
  write_db(h->hid, event, p->ptr, p->num, p->size, p->file, p->line,
           block ? 0 : -static_cast<int64_t>(bytes));
  dl_mem_free_ptr(h, p, "dl_mem_ifree", file, line, kRecFree);
  return true;
}

}  // namespace

extern "C" void dl_mem_ifree(int hid, void* ptr, const char* file, int line) {
  if (dl_mem_init()) return;
  if (hid == DL_MEM_DATA_HANDLE && !global_on()) {
    std::free(ptr);
    return;
  }
  // After the exit handler the handle is gone and its memory with it: a late
  // free from a static destructor finds no handle and does nothing.
  dl_mem_handle* h;
  if (dl_mem_get_handle(hid, &h, kRecFree, "dl_mem_ifree", file, line)) return;
  if (checks(kRecFree)) free_checks(h, ptr, file, line);
  bool removed = false;
  if (h->blockmgmt) {
    if (!h->blockfree && !h->register_used) return;
    HandleLock lk(h);
    dl_mem_ptr* p = get_ptr(h, ptr);
    block_free(h, ptr, p, file, line, kRecFree);
    if (!p) return;
    if (h->blockfree || p->type == 'X') removed = remove_freed(h, p, file, line);
  } else {
    if ((h->track_ptrs || h->register_used) && ptr) {
      HandleLock lk(h);
      dl_mem_ptr* p = get_ptr(h, ptr);
      if (p)
        removed = remove_freed(h, p, file, line);
      else
        report_not_found("dl_mem_ifree", h, ptr, file, line, kRecFree);
    }
    std::free(ptr);
  }
  if (removed) dump_after(kRecFree);
}

// ---- Growable arrays ----

extern "C" int dl_mem_imarralloc(int hid, void** arr, size_t element_size, size_t block_factor,
                                 const char* file, int line) {
  const char* f = base_name(file);
  if (!arr) {
    if (reports(kRecMarralloc))
      dl_mem_owrite_log(true, "   %s: WARNING: marralloc of NULL address at %s:%d\n",
                        "dl_mem_imarralloc", f, line);
    set_syserr(EFAULT);
    return -1;
  }
  if (element_size == 0) {
    if (reports(kRecMarralloc))
      dl_mem_owrite_log(true, "   %s: WARNING: marralloc of element_size %zu at %s:%d\n",
                        "dl_mem_imarralloc", element_size, f, line);
    set_syserr(EINVAL);
    return -2;
  }
  if (block_factor == 0) {
    if (reports(kRecMarralloc))
      dl_mem_owrite_log(true, "   %s: WARNING: marralloc of block_factor %zu at %s:%d\n",
                        "dl_mem_imarralloc", block_factor, f, line);
    set_syserr(EINVAL);
    return -3;
  }
  const size_t kHead = 2 * sizeof(uint64_t);
  if (!*arr) {
    if (block_factor > (SIZE_MAX - kHead) / element_size) {
      set_syserr(ENOMEM);
      return -2;
    }
    uint64_t* words = static_cast<uint64_t*>(
        dl_mem_icalloc(hid, 1, element_size * block_factor + kHead, 16, file, line));
    if (!words) return -2;
    words[0] = 0;
    words[1] = block_factor;
    *arr = words + 2;
    return 0;
  }
  uint64_t* words = static_cast<uint64_t*>(*arr) - 2;
  uint64_t cap = words[1];
  if (words[0] >= cap - 1) {
    // Slot indexes are returned as int.
    if (cap + block_factor > static_cast<uint64_t>(INT_MAX) ||
        cap + block_factor > (SIZE_MAX - kHead) / element_size) {
      set_syserr(ENOMEM);
      return -2;
    }
    size_t bytes = (cap + block_factor) * element_size + kHead;
    uint64_t* grown = static_cast<uint64_t*>(dl_mem_irealloc(hid, words, bytes, 16, file, line));
    if (!grown) return -2;
    std::memset(reinterpret_cast<char*>(grown + 2) + cap * element_size, 0,
                block_factor * element_size);
    grown[1] = cap + block_factor;
    words = grown;
    *arr = words + 2;
  }
  return static_cast<int>(++words[0]);
}

extern "C" void dl_mem_iarrfree(int hid, void** arr, const char* file, int line) {
  if (!arr) {
    if (reports(kRecArrfree))
      dl_mem_owrite_log(true, "   %s: WARNING: arrfree of NULL address at %s:%d\n",
                        "dl_mem_iarrfree", base_name(file), line);
    set_syserr(EFAULT);
    return;
  }
  if (!*arr) return;
  uint64_t* words = static_cast<uint64_t*>(*arr) - 2;
  *arr = nullptr;
  dl_mem_ifree(hid, words, file, line);
}

// ---- Sizes ----

extern "C" ssize_t dl_mem_isize(int hid, const char* file, int line) {
  dl_mem_handle* h;
  if (dl_mem_init() || dl_mem_get_handle(hid, &h, kRecGlobal, "dl_mem_isize", file, line))
    return -1;
  HandleLock lk(h);
  return static_cast<ssize_t>(h->curr_amt);
}

extern "C" ssize_t dl_mem_imaxsize(int hid, const char* file, int line) {
  dl_mem_handle* h;
  if (dl_mem_init() || dl_mem_get_handle(hid, &h, kRecGlobal, "dl_mem_imaxsize", file, line))
    return -1;
  HandleLock lk(h);
  return static_cast<ssize_t>(h->max_amt);
}

extern "C" int dl_mem_ireset_max(int hid, const char* file, int line) {
  dl_mem_handle* h;
  if (dl_mem_init() || dl_mem_get_handle(hid, &h, kRecGlobal, "dl_mem_ireset_max", file, line))
    return -1;
  HandleLock lk(h);
  h->max_amt = 0;
  return 0;
}

extern "C" ssize_t dl_mem_tag_size(const char* tag) {
  if (!tag || !*tag || std::strlen(tag) > 2) return 0;
  dl::MtxGuard g(Dl_mem_mtx.obj);
  dl_mem_tag* t = find_tag(tag);
  return t ? static_cast<ssize_t>(__atomic_load_n(&t->curr_amt, __ATOMIC_RELAXED)) : 0;
}

// ---- Registration ----

namespace {

// A tracker that the registry does not keep is deleted without its object:
// the caller still owns the object.
void drop_tracker(dl::MemTracker* t) {
  if (!t) return;
  t->clear_ptr();
  delete t;
}

const char kRegKinds[] = "XWJA";

void register_checks(int type, const void* address, size_t size, const dl::MemTracker* tracker,
                     const char* file, int line) {
  const char* f = base_name(file);
  if (type < 0 || type > 3)
    dl_mem_owrite_log(true, "   %s: WARNING: register of unknown type %d at %s:%d\n",
                      "dl_mem_iregister", type, f, line);
  if (size == 0 && type != 0)
    dl_mem_owrite_log(true, "   %s: WARNING: register of %zu at %s:%d\n", "dl_mem_iregister", size,
                      f, line);
  if (!address)
    dl_mem_owrite_log(true, "   %s: WARNING: register of NULL pointer at %s:%d\n",
                      "dl_mem_iregister", f, line);
  if (tracker && tracker->type() == typeid(void))
    dl_mem_owrite_log(true, "   %s: WARNING: register of void %s at %s:%d\n", "dl_mem_iregister",
                      type == 1 ? "object" : "array", f, line);
}

}  // namespace

extern "C" void dl_mem_iregister(int hid, int type, void* ptr, size_t num, size_t size,
                                 const char* file, int line) {
  bool typed = type == DL_MEM_REG_OBJECT || type == DL_MEM_REG_ARRAY;
  bool direct = hid == DL_MEM_DATA_HANDLE && !global_on();
  dl::MemTracker* tracker = typed && !direct ? static_cast<dl::MemTracker*>(ptr) : nullptr;
  dl_mem_handle* h;
  if (dl_mem_init() || direct ||
      dl_mem_get_handle(hid, &h, kRecRegister, "dl_mem_iregister", file, line)) {
    drop_tracker(tracker);
    return;
  }
  const void* address = tracker ? tracker->get_raw_ptr() : ptr;
  if (checks(kRecRegister)) register_checks(type, address, size, tracker, file, line);
  if ((!h->track_ptrs && !h->blockmgmt) || !address) {
    drop_tracker(tracker);
    return;
  }
  uint8_t kind = type >= 0 && type <= 3 ? kRegKinds[type] : '?';
  {
    HandleLock lk(h);
    h->register_used = 1;
    if (!dl_mem_new_ptr(h, address, kind, num, size, tracker, "dl_mem_iregister", file, line,
                        kRecRegister)) {
      drop_tracker(tracker);
      return;
    }
    if (tracker) dl_mem_tracker(h, tracker, static_cast<char>(kind), file, line, kRecRegister);
  }
  dump_after(kRecRegister);
}

namespace {

// The checks of a deregistration; false ends the call.
bool deregister_checks(dl_mem_handle* h, int type, const void* address,
                       const dl::MemTracker* tracker, const char* file, int line) {
  const char* f = base_name(file);
  if (type < 0 || type > 3)
    dl_mem_owrite_log(true, "   %s: WARNING: deregister of unknown type %d at %s:%d\n",
                      "dl_mem_ideregister", type, f, line);
  if (!address) {
    dl_mem_owrite_log(true, "   %s: WARNING: deregister of NULL pointer at %s:%d\n",
                      "dl_mem_ideregister", f, line);
    return false;
  }
  HandleLock lk(h);
  const dl_mem_ptr* p = get_ptr(h, address);
  if (!p) {
    report_not_found("dl_mem_ideregister", h, address, file, line, kRecDeregister);
    return false;
  }
  char want = type >= 0 && type <= 3 ? kRegKinds[type] : '?';
  bool typed_kind = std::strchr(kRegKinds, p->type) != nullptr;
  if (typed_kind && p->type != want)
    dl_mem_owrite_log(true,
                      "   %s: WARNING: deregister of type %c at %s:%d (allocated as %c at %s:%d)\n",
                      "dl_mem_ideregister", want, f, line, p->type, p->file, p->line);
  if (tracker && p->tracker && !tracker->static_matches_dynamic(p->tracker)) {
    const char* mine = tracker->type().name();
    const char* theirs = p->tracker->type().name();
    int status = 0;
    char* dm = abi::__cxa_demangle(mine, nullptr, nullptr, &status);
    char* dt = abi::__cxa_demangle(theirs, nullptr, nullptr, &status);
    dl_mem_owrite_log(true,
                      "   %s: WARNING: deregister of %s with unexpected typename '%s' at %s:%d "
                      "(allocated as '%s' at %s:%d)\n",
                      "dl_mem_ideregister", type == 1 ? "object" : "array",
                      dm ? dm : mine + (*mine == '*'), f, line, dt ? dt : theirs + (*theirs == '*'),
                      p->file, p->line);
    std::free(dm);
    std::free(dt);
  }
  return true;
}

}  // namespace

extern "C" void dl_mem_ideregister(int hid, int type, const void* ptr, const char* file, int line) {
  dl_mem_handle* h;
  if (dl_mem_init() || dl_mem_get_handle(hid, &h, kRecDeregister, "dl_mem_ideregister", file, line))
    return;
  if (hid == DL_MEM_DATA_HANDLE && !global_on()) return;
  bool typed = type == DL_MEM_REG_OBJECT || type == DL_MEM_REG_ARRAY;
  const dl::MemTracker* caller = typed ? static_cast<const dl::MemTracker*>(ptr) : nullptr;
  const void* address = caller ? caller->get_raw_ptr() : ptr;
  if (checks(kRecDeregister) && !deregister_checks(h, type, address, caller, file, line)) return;
  if ((!h->track_ptrs && !h->blockmgmt) || !address) return;
  {
    HandleLock lk(h);
    dl_mem_ptr* p = get_ptr(h, address);
    if (!p) {
      report_not_found("dl_mem_ideregister", h, address, file, line, kRecDeregister);
      return;
    }
    static const char kEvents[] = "FEKU";
    char event = type >= 0 && type <= 3 ? kEvents[type] : '?';
    next_seq();
    uint64_t bytes = p->num * p->size;
    add_amt(h, type == DL_MEM_REG_MAPPED ? kMapped : (h->hid == 1 ? kMgmt : kCurr),
            -static_cast<int64_t>(bytes));
    if (traces(kRecDeregister)) {
      if (p->type == 'J')
        dl_mem_owrite_log(true, "   %s:  %3d [%.*zx] %c %s:%d; %c %zu/%zu %s:%d%s\n",
                          "dl_mem_ideregister", h->hid, kAddr, addr(address), event,
                          base_name(file), line, p->type, p->num, p->size, p->file, p->line,
                          heap_suffix().text);
      else
        dl_mem_owrite_log(true, "   %s:  %3d [%.*zx] %c %s:%d; %c %zu %s:%d%s\n",
                          "dl_mem_ideregister", h->hid, kAddr, addr(address), event,
                          base_name(file), line, p->type, bytes, p->file, p->line,
                          heap_suffix().text);
    }
    write_db(h->hid, event, address, p->num, p->size, p->file, p->line,
             -static_cast<int64_t>(bytes));
    dl::MemTracker* tracker = p->tracker;
    uint8_t kind = p->type;
    dl_mem_free_ptr(h, p, "dl_mem_ideregister", file, line, kRecDeregister);
    if (tracker) {
      tracker->clear_ptr();
      dl_mem_tracker(h, tracker, kind == 'J' ? 'K' : 'E', file, line, kRecDeregister);
      delete tracker;
    }
  }
  dump_after(kRecDeregister);
}

// ---- Searching ----

extern "C" int dl_mem_ifind_ptr(const void* ptr, const char* file, int line) {
  bool g = global_on();
  if (g)
    dl_mem_owrite_log(true, "   %s: searching for ptr %.*zx at %s:%d\n", "dl_mem_ifind_ptr", kAddr,
                      addr(ptr), base_name(file), line);
  int found = -1;
  int avail = Dl_mem_avail_handles.load(std::memory_order_acquire);
  Slot* table = Dl_mem_handles.load(std::memory_order_acquire);
  for (int i = 0; table && i < avail; ++i) {
    dl_mem_handle* h = table[i].load(std::memory_order_acquire);
    if (!h) continue;
    HandleLock lk(h);
    bool hit = false;
    for (int b = 0; b < DL_MEM_BUCKETS; ++b) {
      const dl_mem_ptrs& bk = h->ptrs[b];
      for (int s = 0; bk.ptrs && s < bk.avail_ptrs; ++s) {
        const dl_mem_ptr& p = bk.ptrs[s];
        size_t bytes = p.num * p.size;
        if (!p.ptr || addr(ptr) < addr(p.ptr) || addr(ptr) >= addr(p.ptr) + bytes) continue;
        hit = true;
        if (g)
          dl_mem_owrite_log(true,
                            "   %s: ptr %.*zx found in hid %d %.*zx (%zu) (allocated at %s:%d)\n",
                            "dl_mem_ifind_ptr", kAddr, addr(ptr), h->hid, kAddr, addr(p.ptr), bytes,
                            p.file, p.line);
        break;
      }
    }
    if (!hit && !h->track_blocks)
      for (dl_mem_block* blk = h->block; blk; blk = blk->next) {
        size_t bytes = sizeof(dl_mem_block) + blk->blocksize;
        if (addr(ptr) < addr(blk) || addr(ptr) >= addr(blk) + bytes) continue;
        hit = true;
        if (g)
          dl_mem_owrite_log(true, "   %s: ptr %.*zx found in hid %d %.*zx (%zu)\n",
                            "dl_mem_ifind_ptr", kAddr, addr(ptr), h->hid, kAddr, addr(blk), bytes);
        break;
      }
    if (hit && found < 0) found = h->hid;
  }
  return found;
}

extern "C" int dl_mem_ihas_ptr(int hid, const void* ptr, const char* file, int line) {
  dl_mem_handle* h;
  if (dl_mem_init() || dl_mem_get_handle(hid, &h, kRecGlobal, "dl_mem_ihas_ptr", file, line))
    return -1;
  bool tr = traces(kRecGlobal);
  if (tr)
    dl_mem_owrite_log(true, "   %s: searching for ptr %.*zx in hid %d at %s:%d\n",
                      "dl_mem_ihas_ptr", kAddr, addr(ptr), hid, base_name(file), line);
  HandleLock lk(h);
  if (h->track_ptrs) {
    const dl_mem_ptr* p = get_ptr(h, ptr);
    if (p) {
      if (tr)
        dl_mem_owrite_log(true, "   %s: ptr %.*zx found in hid %d (%zu) (allocated at %s:%d)\n",
                          "dl_mem_ihas_ptr", kAddr, addr(ptr), hid,
                          static_cast<size_t>(p->num * p->size), p->file, p->line);
      return 1;
    }
  } else if (h->blockmgmt) {
    for (dl_mem_block* blk = h->block; blk; blk = blk->next) {
      size_t bytes = sizeof(dl_mem_block) + blk->blocksize;
      if (addr(ptr) < addr(blk) || addr(ptr) >= addr(blk) + bytes) continue;
      if (tr)
        dl_mem_owrite_log(true, "   %s: ptr %.*zx found in hid %d block %.*zx (%zu)\n",
                          "dl_mem_ihas_ptr", kAddr, addr(ptr), hid, kAddr, addr(blk), bytes);
      return 1;
    }
  }
  return 0;
}

extern "C" void dl_mem_track_ptr(const void* ptr) {
  Dl_mem_track_ptr_addr.store(ptr, std::memory_order_relaxed);
  if (global_on())
    dl_mem_owrite_log(true, "   %s: tracking ptr %.*zx\n", "dl_mem_track_ptr", kAddr, addr(ptr));
}

extern "C" void dl_mem_check(void) {}

bool dl_mem_typeinfo_is_ancestor(const std::type_info& a, const std::type_info& b) {
  const char* an = a.name();
  const char* bn = b.name();
  if (an == bn || (*an != '*' && std::strcmp(an, bn) == 0)) return true;
  if (auto* si = dynamic_cast<const abi::__si_class_type_info*>(&b))
    return dl_mem_typeinfo_is_ancestor(a, *si->__base_type);
  if (auto* vmi = dynamic_cast<const abi::__vmi_class_type_info*>(&b)) {
    for (unsigned i = 0; i < vmi->__base_count; ++i)
      if (dl_mem_typeinfo_is_ancestor(a, *vmi->__base_info[i].__base_type)) return true;
  }
  return false;
}

// ---- Clearing and deleting ----

namespace {

void trace_release(const char* routine, const dl_mem_handle* h, const dl_mem_ptr& p, char event,
                   const char* file, int line, bool with_count) {
  if (with_count)
    dl_mem_owrite_log(true, "   %s:  %3d [%.*zx] %c %s:%d; %c %zu/%zu %s:%d%s\n", routine, h->hid,
                      kAddr, addr(p.ptr), event, base_name(file), line, p.type, p.num, p.size,
                      p.file, p.line, heap_suffix().text);
  else
    dl_mem_owrite_log(true, "   %s:  %3d [%.*zx] %c %s:%d; %c %zu %s:%d%s\n", routine, h->hid,
                      kAddr, addr(p.ptr), event, base_name(file), line, p.type,
                      static_cast<size_t>(p.num * p.size), p.file, p.line, heap_suffix().text);
}

// Walks every record (slot 1 up) of every bucket. The walk re-reads the bucket
// each step: a destructor run by `visit` may free or make records.
template <typename Visit>
void walk_records(dl_mem_handle* h, Visit visit) {
  for (int b = 0; b < DL_MEM_BUCKETS; ++b)
    for (int s = 1; s < h->ptrs[b].avail_ptrs; ++s)
      if (h->ptrs[b].ptrs[s].ptr) visit(&h->ptrs[b].ptrs[s]);
}

// Deletes the objects and arrays made with new: first, so that their
// destructors can still free what they own through the registry.
void delete_objects(dl_mem_handle* h, const char* routine, const char* file, int line, int rec,
                    bool take_amount) {
  walk_records(h, [&](dl_mem_ptr* p) {
    if (p->type != 'W' && p->type != 'J') return;
    char event = p->type == 'J' ? 'K' : 'E';
    dl_mem_ptr copy = *p;
    if (take_amount) add_amt(h, counter_of(h, p->type), -static_cast<int64_t>(p->num * p->size));
    if (traces(rec)) trace_release(routine, h, copy, event, file, line, copy.type == 'J');
    write_db(h->hid, event, copy.ptr, copy.num, copy.size, copy.file, copy.line,
             -static_cast<int64_t>(copy.num * copy.size));
    dl_mem_free_ptr(h, p, routine, file, line, rec);
    delete copy.tracker;
  });
}

void release_record(dl_mem_handle* h, dl_mem_ptr* p, char event, const char* routine,
                    const char* file, int line, int rec, bool count_line) {
  dl_mem_ptr copy = *p;
  int64_t change = event == 'f' ? 0 : -static_cast<int64_t>(copy.num * copy.size);
  if (traces(rec)) trace_release(routine, h, copy, event, file, line, count_line);
  write_db(h->hid, event, copy.ptr, copy.num, copy.size, copy.file, copy.line, change);
  dl_mem_free_ptr(h, p, routine, file, line, rec);
}

// Frees every bucket array; the records in them go too.
void release_buckets(dl_mem_handle* h, const char* routine, const char* fmt, const char* file,
                     int line, int rec) {
  for (int b = 0; b < DL_MEM_BUCKETS; ++b) {
    dl_mem_ptrs& bk = h->ptrs[b];
    if (!bk.ptrs) continue;
    const dl_mem_ptr& s0 = bk.ptrs[0];
    if (traces(rec))
      dl_mem_owrite_log(true, fmt, routine, h->hid, kAddr, addr(bk.ptrs), 'F', base_name(file),
                        line, s0.type, s0.num, s0.size, s0.file, s0.line, heap_suffix().text);
    write_db(h->hid, 'F', bk.ptrs, s0.num, s0.size, s0.file, s0.line,
             -static_cast<int64_t>(s0.num * s0.size));
    check_area(h, bk.ptrs, s0.num * s0.size, routine, file, line);
    dl_mem_free_ptrs(h, b);
    std::free(bk.ptrs);
    bk = dl_mem_ptrs{};
  }
}

const char kReleaseFmt[] = "   %s:  %3d [%.*zx] %c %s:%d; %c %zu/%zu %s:%d%s\n";
const char kCleanFmt[] = "   %s: %3d [%.*zx] %c %s:%d; %c %zu/%zu %s:%d%s\n";

void destroy_mutex(dl_mem_handle* h, const char* routine, const char* file, int line) {
  if (!h->mtx) return;
  check_area(h, h->mtx, sizeof(dl::Mtx), routine, file, line);
  delete h->mtx;
  h->mtx = nullptr;
}

// Frees the handle record and its slot; under the module lock.
void drop_handle(dl_mem_handle* h, const char* routine, const char* file, int line) {
  dl::MtxGuard g(Dl_mem_mtx.obj);
  Slot* table = Dl_mem_handles.load(std::memory_order_relaxed);
  check_area(h, h, sizeof *h, routine, file, line);
  table[h->hid - 1].store(nullptr, std::memory_order_release);
  Dl_mem_num_handles--;
  std::free(h);
}

void delete_records(dl_mem_handle* h, const char* file, int line) {
  const char* routine = "dl_mem_idel_handle";
  Slot* table = Dl_mem_handles.load(std::memory_order_relaxed);
  walk_records(h, [&](dl_mem_ptr* p) {
    switch (p->type) {
      case 'M':
      case 'C':
      case 'R':
      case 'S':
      case 'X': {
        const void* mem = p->ptr;
        release_record(h, p, 'F', routine, file, line, kRecDelHandle, p->type == 'C');
        std::free(const_cast<void*>(mem));
        return;
      }
      case 'm':
      case 'c':
      case 'r':
      case 's':
        release_record(h, p, 'f', routine, file, line, kRecDelHandle, p->type == 'c');
        return;
      case 'T':
        h->mgmt_amt -= p->num * p->size;
        release_record(h, p, 'E', routine, file, line, kRecDelHandle, false);
        return;
      case 'H':
        if (h->hid == DL_MEM_MGMT_HANDLE && p->ptr == table) return;
        h->mgmt_amt -= p->num * p->size;
        if (p->ptr == h) {
          release_record(h, p, 'F', routine, file, line, kRecDelHandle, false);
        } else if (p->ptr == h->mtx) {
          release_record(h, p, 'E', routine, file, line, kRecDelHandle, false);
        } else {
          if (reports(kRecDelHandle))
            dl_mem_owrite_log(true,
                              "   %s: WARNING: %3d [%.*zx] unknown HANDLE MEMORY ptr at %s:%d\n",
                              routine, h->hid, kAddr, addr(p->ptr), base_name(file), line);
          release_record(h, p, '?', routine, file, line, kRecDelHandle, false);
        }
        return;
      case 'A':
        dl_mem_free_ptr(h, p, routine, file, line, kRecDelHandle);
        return;
      default:
        return;
    }
  });
}

void free_blocks(dl_mem_handle* h, const char* file, int line) {
  const char* routine = "dl_mem_idel_handle";
  while (dl_mem_block* b = h->block) {
    h->block = b->next;
    if (h->track_blocks) {
      if (dl_mem_ptr* p = get_ptr(h, b))
        release_record(h, p, 'F', routine, file, line, kRecDelHandle, false);
    } else {
      check_area(h, b, sizeof *b + b->blocksize, routine, file, line);
    }
    std::free(b);
  }
}

void save_table_record(dl_mem_handle* h1, const char* file, int line) {
  Slot* table = Dl_mem_handles.load(std::memory_order_relaxed);
  dl_mem_ptr* p = get_ptr(h1, table);
  if (!p) {
    if (reports(kRecDelHandle))
      dl_mem_owrite_log(true, "   %s: WARNING: %3d [%.*zx] Dl_mem_handles ptr not found at %s:%d\n",
                        "dl_mem_idel_handle", h1->hid, kAddr, addr(table), base_name(file), line);
    return;
  }
  Dl_mem_handles_ptr = *p;
  dl_mem_free_ptr(h1, p, "dl_mem_idel_handle", file, line, kRecDelHandle);
}

}  // namespace

extern "C" int dl_mem_iclear_handle(int hid, const char* file, int line) {
  dl_mem_handle* h;
  if (dl_mem_init()) return dl_mem_error();
  if (dl_mem_get_handle(hid, &h, kRecClearHandle, "dl_mem_iclear_handle", file, line))
    return DL_MEM_INVALID_HANDLE;
  if (!h->blockmgmt) {
    set_error(DL_MEM_INVALID_HANDLE);
    if (reports(kRecClearHandle))
      dl_mem_owrite_log(true,
                        "   %s: ERROR: clear_handle on handle %d with non-blockmgmt at %s:%d\n",
                        "dl_mem_iclear_handle", hid, base_name(file), line);
    return DL_MEM_INVALID_HANDLE;
  }
  const char* routine = "dl_mem_iclear_handle";
  {
    HandleLock lk(h);
    if (h->track_ptrs || h->register_used) {
      delete_objects(h, routine, file, line, kRecClearHandle, true);
      walk_records(h, [&](dl_mem_ptr* p) {
        uint64_t bytes = p->num * p->size;
        switch (p->type) {
          case 'm':
          case 'c':
          case 'r':
          case 's':
            release_record(h, p, 'f', routine, file, line, kRecClearHandle, p->type == 'c');
            return;
          case 'T':
            h->mgmt_amt -= bytes;
            release_record(h, p, 'E', routine, file, line, kRecClearHandle, false);
            return;
          case 'X': {
            const void* mem = p->ptr;
            add_amt(h, kCurr, -static_cast<int64_t>(bytes));
            release_record(h, p, 'F', routine, file, line, kRecClearHandle, false);
            std::free(const_cast<void*>(mem));
            return;
          }
          case 'A':
            dl_mem_free_ptr(h, p, routine, file, line, kRecClearHandle);
            return;
          default:
            return;
        }
      });
    }
    for (dl_mem_block* b = h->block; b; b = b->next) b->first_used = b->first_free = 0;
  }
  next_seq();
  if (traces(kRecClearHandle))
    dl_mem_owrite_log(true, "   %s:  %3d %c %s:%d; %s:%d%s\n", routine, hid, 'd', base_name(file),
                      line, h->file, h->line, heap_suffix().text);
  write_db(hid, 'd', nullptr, 0, 0, h->file, h->line, 0);
  dump_after(kRecClearHandle);
  return 0;
}

extern "C" int dl_mem_idel_handle(int hid, const char* file, int line) {
  const char* routine = "dl_mem_idel_handle";
  if (hid == DL_MEM_DATA_HANDLE) {
    set_error(DL_MEM_INVALID_HANDLE);
    if (reports(kRecDelHandle))
      dl_mem_owrite_log(true, "   %s: ERROR: del_handle of DL_MEM_DATA_HANDLE at %s:%d\n", routine,
                        base_name(file), line);
    return DL_MEM_INVALID_HANDLE;
  }
  dl_mem_handle* h;
  if (dl_mem_get_handle(hid, &h, kRecDelHandle, routine, file, line)) return DL_MEM_INVALID_HANDLE;
  {
    HandleLock lk(h);
    bool registry = h->track_ptrs || h->register_used;
    if (registry) {
      delete_objects(h, routine, file, line, kRecDelHandle, false);
      delete_records(h, file, line);
    }
    if (hid == DL_MEM_MGMT_HANDLE) save_table_record(h, file, line);
    if (h->blockmgmt) free_blocks(h, file, line);
    if (registry || h->track_blocks)
      release_buckets(h, routine, kReleaseFmt, file, line, kRecDelHandle);
    if (h->tag) {
      atomic_add(h->tag->curr_amt, -static_cast<int64_t>(h->curr_amt));
      atomic_add(h->tag->mapped_amt, -static_cast<int64_t>(h->mapped_amt));
    }
  }
  destroy_mutex(h, routine, file, line);
  next_seq();
  if (traces(kRecDelHandle))
    dl_mem_owrite_log(true, "   %s:  %3d %c %s:%d; %s:%d%s\n", routine, hid, 'D', base_name(file),
                      line, h->file, h->line, heap_suffix().text);
  write_db(hid, 'D', nullptr, 0, 0, h->file, h->line, 0);
  drop_handle(h, routine, file, line);
  dump_after(kRecDelHandle);
  return 0;
}

// The exit treatment of one handle: AUTOFREE handles are deleted; the others
// keep their memory to the end of the process and lose only the bookkeeping.
void dl_mem_clean_handle(int hid) {
  const char* routine = "dl_mem_clean_handle";
  int avail = Dl_mem_avail_handles.load(std::memory_order_acquire);
  Slot* table = Dl_mem_handles.load(std::memory_order_acquire);
  dl_mem_handle* h = table && hid >= 1 && hid <= avail ? table[hid - 1].load() : nullptr;
  if (!h) return;
  if (h->autofree) {
    dl_mem_idel_handle(hid, __FILE__, __LINE__);
    return;
  }
  {
    HandleLock lk(h);
    if (h->track_ptrs || h->track_blocks || h->register_used)
      release_buckets(h, routine, kCleanFmt, __FILE__, __LINE__, kRecDelHandle);
  }
  destroy_mutex(h, routine, __FILE__, __LINE__);
  if (traces(kRecDelHandle))
    dl_mem_owrite_log(true, "   %s: %3d %c %s:%d; %s:%d%s\n", routine, hid, 'l',
                      base_name(__FILE__), __LINE__, h->file, h->line, heap_suffix().text);
  write_db(hid, 'l', nullptr, 0, 0, h->file, h->line, 0);
  drop_handle(h, routine, __FILE__, __LINE__);
}

extern "C" void dl_mem_cleanup(int parm) {
  if (!dl_signal_safe(parm)) return;
  dl::MtxGuard g(Dl_mem_mtx.obj);
  if (Dl_mem_closed) return;
  Dl_mem_closed = true;
  // File names are no longer interned: their copies go with handle 1.
  Dl_mem_names_closed.store(true, std::memory_order_release);
  if (on(Dl_mem_debug[kRecGlobal].summary))
    dl_mem_owrite_log(true, "   %s:      Memory at program termination (%s)\n", "dl_mem_cleanup",
                      parm == 0 ? "normal termination" : "abnormal termination");
  int avail = Dl_mem_avail_handles.load(std::memory_order_relaxed);
  for (int hid = 4; hid <= avail; ++hid) dl_mem_clean_handle(hid);
  for (int hid = 3; hid >= 1; --hid) dl_mem_clean_handle(hid);
  if (on(Dl_mem_debug[kRecGlobal].summary)) dl_mem_dump(&Dl_mem_log, "", 0);
  // Readers check the capacity first: with 0 they never touch the table.
  Slot* table = Dl_mem_handles.load(std::memory_order_relaxed);
  Dl_mem_avail_handles.store(0, std::memory_order_release);
  Dl_mem_handles.store(nullptr, std::memory_order_release);
  if (table) {
    check_area(nullptr, table, static_cast<size_t>(avail) * sizeof(Slot), "dl_mem_cleanup",
               __FILE__, __LINE__);
    const dl_mem_ptr& p = Dl_mem_handles_ptr;
    if (p.ptr && traces(kRecGlobal))
      dl_mem_owrite_log(true, "   %s:      %3d [%.*zx] %c %s:%d; %c %zu/%zu %s:%d%s\n",
                        "dl_mem_cleanup", 1, kAddr, addr(table), 'F', base_name(__FILE__), __LINE__,
                        p.type, p.num, p.size, p.file, p.line, heap_suffix().text);
    if (p.ptr)
      write_db(1, 'F', table, p.num, p.size, p.file, p.line, -static_cast<int64_t>(p.num * p.size));
    std::free(table);
  }
  while (RetiredTable* r = Dl_mem_retired) {
    Dl_mem_retired = r->next;
    std::free(r->table);
    std::free(r);
  }
  forget_file_names();
  if (traces(kRecGlobal)) dl_mallinfo();
  close_logs();
}

// ---- Memory debugging: lines, prefixes and logs ----

namespace {

constexpr size_t kLineMax = 1024;      // longest debug log line
constexpr size_t kLineWork = 8192;     // formatting room before a line is cut
constexpr size_t kPrefixMax = 64;      // room of a line prefix
constexpr unsigned kNameBuckets = 499; // chains of interned file names
constexpr int kPrefixBits = DL_MEM_DUMP_PID | DL_MEM_DUMP_TID | DL_MEM_DUMP_TIMESTAMP |
                            DL_MEM_DUMP_MILLISECONDS;
constexpr int kSharedBit = 0x200;  // SHARED in mopts: lock the file around a line

bool log_open(const dl_log_t& log) { return log.fd != 0 || log.tty != 0; }

// Formats into buf (size bytes); a text that does not fit is cut and still
// ends with a line end. The length, or -1 when formatting fails.
int format_cut(char* buf, size_t size, const char* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  errno = 0;
  int n = dl_vsnprintf(buf, size, format, ap);
  int err = errno;
  va_end(ap);
  if (n >= 0) return n;
  if (err != 0) return -1;
  char work[kLineWork];
  va_copy(ap, args);
  n = dl_vsnprintf(work, sizeof work, format, ap);
  va_end(ap);
  if (n < 0) return -1;
  size_t keep = size - 2;
  std::memcpy(buf, work, keep);
  buf[keep - 1] = '\n';
  buf[keep] = '\0';
  return static_cast<int>(keep);
}

void write_line(dl_log_t* log, const char* line, bool lock_file) {
  dl::Status st;
  st.clear();
  bool locked = lock_file && dl_log_lock(log, false, &st) == 0;
  dl_log_printf(log, &st, "%s", line);
  if (locked) dl_log_unlock(log, false, &st);
}

void mem_vfprintf(dl_log_t* log, int bits, bool lock_file, const char* format, va_list args) {
  if (!log || !log_open(*log)) return;  // a log never opened takes nothing
  char line[kLineMax];
  int n = dl_mem_prefix(line, bits);
  if (format_cut(line + n, sizeof line - n, format, args) < 0) return;
  write_line(log, line, lock_file);
}

// The base names given to interned copies; chains hashed by the address of
// the caller's text.
struct dl_mem_filename {
  const char* orig;
  const char* name;
  dl_mem_filename* next;
};
dl_mem_filename* Dl_mem_filenames[kNameBuckets];

dl_mem_filename* find_file_name(const char* file, unsigned bucket) {
  for (dl_mem_filename* n = Dl_mem_filenames[bucket]; n; n = n->next)
    if (n->orig == file) return n;
  return nullptr;
}

}  // namespace

int dl_mem_prefix(char* buffer, int bits) {
  int n = 0;
  buffer[0] = '\0';
  auto add = [&](int k) {
    if (k > 0) n += k;
  };
  if (bits & DL_MEM_DUMP_PID)
    add(dl_snprintf(buffer + n, kPrefixMax - n, "P%-6.d ", static_cast<int>(getpid())));
  if (bits & DL_MEM_DUMP_TID)
    add(dl_snprintf(buffer + n, kPrefixMax - n, "T%-6.d ",
                    static_cast<int>(static_cast<uint32_t>(dl_thread_gettid()))));
  if (bits & DL_MEM_DUMP_TIMESTAMP) {
    dl_timestamp_t ts = {0, 0};
    dl_timestamp_now(&ts);
    time_t t = static_cast<time_t>(ts.sec);
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    if (dl_signal_is_safe())
      dl_localtime(&t, &tm);
    else
      dl_localtime_safe(&t, &tm);
    if (bits & DL_MEM_DUMP_MILLISECONDS)
      add(dl_snprintf(buffer + n, kPrefixMax - n, "%2.2d:%2.2d:%2.2d.%3.3d ", tm.tm_hour,
                      tm.tm_min, tm.tm_sec, ts.usec / 1000));
    else
      add(dl_snprintf(buffer + n, kPrefixMax - n, "%2.2d:%2.2d:%2.2d ", tm.tm_hour, tm.tm_min,
                      tm.tm_sec));
  }
  buffer[n] = '\0';
  return n;
}

void dl_mem_owrite_log(bool lock, const char* format, ...) {
  int mopts = __atomic_load_n(&Dl_mem_opts.mopts, __ATOMIC_RELAXED);
  va_list ap;
  va_start(ap, format);
  mem_vfprintf(&Dl_mem_log, mopts & kPrefixBits, lock && (mopts & kSharedBit), format, ap);
  va_end(ap);
}

void dl_mem_fprintf(dl_log_t* log, int bits, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  mem_vfprintf(log, bits & kPrefixBits, false, format, ap);
  va_end(ap);
}

// Under global checking the base name is copied once into handle 1, so that
// records keep a readable name after the module that passed it is unloaded.
// The copy is made outside the names lock: the allocation takes handle 1's
// mutex, and a thread holding that mutex may ask for a name.
const char* dl_mem_file_name(const char* file, const dl_mem_debug_t*) {
  const char* base = base_name(file);
  if (!global_on() || std::strncmp(base, "dl", 2) == 0 ||
      Dl_mem_names_closed.load(std::memory_order_acquire))
    return base;
  unsigned bucket = dl_bin_hash(&file, sizeof file, kNameBuckets, nullptr);
  {
    dl::MtxGuard g(Dl_mem_names_mtx.obj);
    if (dl_mem_filename* n = find_file_name(file, bucket)) return n->name;
  }
  auto* node = static_cast<dl_mem_filename*>(
      dl_mem_icalloc(DL_MEM_MGMT_HANDLE, 1, sizeof(dl_mem_filename), 8, __FILE__, __LINE__));
  size_t len = std::strlen(base) + 1;
  char* copy = node ? static_cast<char*>(dl_mem_imalloc(DL_MEM_MGMT_HANDLE, len, 1, __FILE__,
                                                        __LINE__))
                    : nullptr;
  if (!copy) {
    if (node) dl_mem_ifree(DL_MEM_MGMT_HANDLE, node, __FILE__, __LINE__);
    return "unknown";
  }
  std::memcpy(copy, base, len);
  node->orig = file;
  node->name = copy;
  dl::MtxGuard g(Dl_mem_names_mtx.obj);
  if (dl_mem_filename* n = find_file_name(file, bucket)) return n->name;  // another thread won
  dl_mem_filename** tail = &Dl_mem_filenames[bucket];
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return copy;
}

namespace {

void forget_file_names() {
  dl::MtxGuard g(Dl_mem_names_mtx.obj);
  std::memset(Dl_mem_filenames, 0, sizeof Dl_mem_filenames);
}

// ---- The memory database ----

int64_t Dl_mem_db_current = 0;   // running total of the changes
ssize_t Dl_mem_db_last_heap = 0;
bool Dl_mem_db_has_heap = false;  // a line was written since the database opened

uint64_t handle_amount(int hid) {
  int avail = Dl_mem_avail_handles.load(std::memory_order_acquire);
  Slot* table = Dl_mem_handles.load(std::memory_order_acquire);
  if (!table || hid < 1 || hid > avail) return 0;
  dl_mem_handle* h = table[hid - 1].load(std::memory_order_acquire);
  return h ? __atomic_load_n(&h->curr_amt, __ATOMIC_RELAXED) : 0;
}

// Opens the database and writes its header and the initial event; under
// Dl_mem_config_mtx.
int open_db(const char* name, dl::Status* status) {
  if (!name || !*name) name = "dlmem.tdf";
  if (dl_log_open(&Dl_mem_db, name, DL_LOG_PUBLIC, status)) return status->error;
  dl_strncpy(Dl_mem_db_filename, name, sizeof Dl_mem_db_filename);
  {
    dl::MtxGuard g(Dl_mem_db_mtx.obj);
    Dl_mem_db_current = 0;
    Dl_mem_db_has_heap = false;
    bool shared = __atomic_load_n(&Dl_mem_opts.mopts, __ATOMIC_RELAXED) & kSharedBit;
    write_line(&Dl_mem_db,
               "Sequence\tHandle\tType\tAddress\tNum\tSize\tHandle Size\tFile\tLine\tCurrent\t"
               "Heap\tUnknown\tChange\tGrowth\tDifference\n",
               shared);
  }
  ssize_t initial = Dl_mem_init_heap > 0 ? Dl_mem_init_heap : 0;
  dl_mem_write_db(0, 'I', nullptr, 1, static_cast<size_t>(initial), __FILE__, __LINE__, initial);
  return 0;
}

void close_logs() {
  dl::Status st(0);
  if (log_open(Dl_mem_log)) dl_log_close(&Dl_mem_log, &st);
  Dl_mem_log_filename[0] = '\0';
  dl::MtxGuard g(Dl_mem_db_mtx.obj);
  if (log_open(Dl_mem_db)) dl_log_close(&Dl_mem_db, &st);
  Dl_mem_db_filename[0] = '\0';
}

}  // namespace

// Under a leaf lock of its own rather than Dl_mem_mtx: events are written
// under handle mutexes, which come after Dl_mem_mtx.
void dl_mem_write_db(int hid, char event, const void* ptr, size_t num, size_t size,
                     const char* file, int line, int64_t change) {
  if (!global_on() || !log_open(Dl_mem_db)) return;
  dl::MtxGuard g(Dl_mem_db_mtx.obj);
  if (!log_open(Dl_mem_db)) return;
  Dl_mem_db_current += change;
  ssize_t heap = dl_heapsize();
  ssize_t growth = Dl_mem_db_has_heap ? heap - Dl_mem_db_last_heap : 0;
  Dl_mem_db_last_heap = heap;
  Dl_mem_db_has_heap = true;
  char text[kLineMax];
  int n = dl_snprintf(
      text, sizeof text, "%u\t%d\t%c\t%.*zx\t%zu\t%zu\t%zu\t%s\t%d\t%zd\t%zd\t%zd\t%zd\t%zd\t%zd\n",
      __atomic_load_n(&Dl_mem_seq, __ATOMIC_RELAXED), hid, event, kAddr, addr(ptr), num, size,
      static_cast<size_t>(handle_amount(hid)), base_name(file), line,
      static_cast<ssize_t>(Dl_mem_db_current), heap,
      heap - static_cast<ssize_t>(Dl_mem_db_current), static_cast<ssize_t>(change), growth,
      growth - static_cast<ssize_t>(change));
  if (n < 0) return;
  write_line(&Dl_mem_db, text, __atomic_load_n(&Dl_mem_opts.mopts, __ATOMIC_RELAXED) & kSharedBit);
}

// ---- Memory debugging: switches and options ----

namespace {

// The switches of a debug record, as bits.
enum {
  kSwGlobal = 1,
  kSwCtrlblks = 2,
  kSwDebug = 4,
  kSwExceptions = 8,
  kSwSummary = 16,
  kSwTrace = 32,
};
int32_t dl_mem_debug::*const kSwitchFields[] = {
    &dl_mem_debug::global,     &dl_mem_debug::ctrlblks, &dl_mem_debug::debug,
    &dl_mem_debug::exceptions, &dl_mem_debug::summary,  &dl_mem_debug::trace,
};

// The five switch words in the order they are applied: the switches each
// sets, and the one the settings text counts.
struct SwitchWord {
  const char* name;
  int mask;
  int32_t dl_mem_debug::*own;
};
const SwitchWord kSwitchWords[] = {
    {"CTRLBLKS", kSwCtrlblks | kSwSummary | kSwTrace | kSwGlobal, &dl_mem_debug::ctrlblks},
    {"DEBUG", kSwDebug | kSwTrace | kSwGlobal, &dl_mem_debug::debug},
    {"EXCEPTIONS", kSwExceptions | kSwTrace | kSwGlobal, &dl_mem_debug::exceptions},
    {"SUMMARY", kSwSummary | kSwTrace | kSwGlobal, &dl_mem_debug::summary},
    {"TRACE", kSwTrace | kSwGlobal, &dl_mem_debug::trace},
};
constexpr int kNumSwitchWords = 5;

const char* const kRecordNames[DL_MEM_DEBUG_RECORDS] = {
    "global",           "dl_mem_inew_handle", "dl_mem_idel_handle", "dl_mem_iclear_handle",
    "dl_mem_imalloc",   "dl_mem_icalloc",     "dl_mem_irealloc",    "dl_mem_ifree",
    "dl_mem_istrdup",   "dl_mem_iregister",   "dl_mem_ideregister", "dl_mem_imarralloc",
    "dl_mem_iarrfree",  "dl_mem_new_block",   "dl_mem_block_mgmt",  "dl_mem_ptr_mgmt",
    "dl_mem_info",      "dl_mem_baseline",    "dl_heapsize",        "dl_mallinfo",
};

// Rows of dl_mem_debug_config: the five switch words first, in their order.
const dl_options_t kDebugOptions[] = {
    {0, "CTRLBLKS", 0, 0, 2, nullptr, 0},   {0, "DEBUG", 0, 0, 2, nullptr, 0},
    {0, "EXCEPTIONS", 0, 0, 2, nullptr, 0}, {0, "SUMMARY", 0, 0, 2, nullptr, 0},
    {0, "TRACE", 0, 0, 2, nullptr, 0},      {0, "OFF", 0, 0, 0, nullptr, 0},
    {1, "LOGFILE", 3, 0, 1, nullptr, 0},    {1, "FILE", 0, 0, 1, nullptr, 0},
    {0, "APPEND", 0, 0, 0, nullptr, 0},     {0, "FLUSH", 0, 0, 0, nullptr, 0},
};
enum { kDbgOff = 5, kDbgLogfile, kDbgFile, kDbgAppend, kDbgFlush, kNumDebugOptions };

// Rows of dl_mem_options.
const dl_options_t kMemOptions[] = {
    {0, "HEAPSIZE", 0, 0, 0, nullptr, 0},     {0, "DB", 0, 0, 2, nullptr, 0},
    {0, "SHARED", 0, 0, 0, nullptr, 0},       {0, "PID", 0, 0, 0, nullptr, 0},
    {0, "TID", 0, 0, 0, nullptr, 0},          {0, "TIMESTAMP", 0, 0, 0, nullptr, 0},
    {0, "MILLISECONDS", 0, 0, 0, nullptr, 0}, {0, "DUPCHECK", 0, 0, 0, nullptr, 0},
    {0, "MEMCHECK", 0, 0, 0, nullptr, 0},     {0, "HEAPCHECK", 0, 0, 0, nullptr, 0},
    {0, "LEAKCHECK", 0, 0, 0, nullptr, 0},    {0, "$NOINIT", 0, 0, 0, nullptr, 0},
};
enum {
  kMoHeapsize,
  kMoDb,
  kMoShared,
  kMoPid,
  kMoTid,
  kMoTimestamp,
  kMoMilliseconds,
  kMoDupcheck,
  kMoNoinit = 11,
  kNumMemOptions
};

bool Dl_mem_records_ready = false;  // under Dl_mem_config_mtx
bool Dl_mem_debug_env_done = false;

void set_switches(int rec, int mask, int value) {
  for (int b = 0; b < 6; ++b)
    if (mask & (1 << b)) __atomic_store_n(&(Dl_mem_debug[rec].*kSwitchFields[b]), value,
                                          __ATOMIC_RELAXED);
}

void setup_records() {
  if (Dl_mem_records_ready) return;
  for (int r = 0; r < DL_MEM_DEBUG_RECORDS; ++r) {
    std::memset(&Dl_mem_debug[r], 0, sizeof Dl_mem_debug[r]);
    dl_strncpy(Dl_mem_debug[r].name, kRecordNames[r], sizeof Dl_mem_debug[r].name);
  }
  Dl_mem_records_ready = true;
}

int too_long(dl::Status* status, size_t len, const char* what) {
  DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
  status->data[0] = len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
  status->data[1] = static_cast<int32_t>(kMaxOptions);
  dl_status_text(status->msgs[0], what);
  return status->error;
}

// A switch word's list may run on over commas without quotes
// ("DEBUG=dl_mem_imalloc,dl_mem_ifree"), where the option engine would end
// the value at the first comma: such a list is quoted before parsing.
// When a switch word with an unquoted list holding a comma starts at in[i]:
// writes it with the list quoted and returns the index after it; else 0.
template <typename Put>
size_t quote_list_at(const char* in, size_t i, Put& put) {
  for (const SwitchWord& w : kSwitchWords) {
    size_t n = std::strlen(w.name);
    if (dl_locale_strnicmp(in + i, w.name, n) != 0 || in[i + n] != '=') continue;
    size_t start = i + n + 1, end = start;
    while (in[end] && !std::strchr(" \t\n", in[end])) ++end;
    std::string_view value(in + start, end - start);
    if (value.find(',') == value.npos || value.find_first_of("'\"") != value.npos) return 0;
    for (size_t k = i; k < start; ++k) put(in[k]);
    put('\'');
    for (char v : value) put(v);
    put('\'');
    return end;
  }
  return 0;
}

void quote_lists(const char* in, char* out, size_t cap) {
  size_t o = 0;
  auto put = [&](char c) {
    if (o + 1 < cap) out[o++] = c;
  };
  char quote = 0;
  bool word_start = true;
  size_t i = 0;
  while (in[i]) {
    char c = in[i];
    if (quote || c == '\'' || c == '"') {
      quote = quote ? (c == quote ? 0 : quote) : c;
      put(c);
      ++i;
      word_start = false;
      continue;
    }
    if (std::strchr(" \t\n,", c)) {
      put(c);
      ++i;
      word_start = true;
      continue;
    }
    if (word_start) {
      word_start = false;
      size_t quoted_to = quote_list_at(in, i, put);
      if (quoted_to) {
        i = quoted_to;
        continue;
      }
    }
    put(c);
    ++i;
  }
  out[o] = '\0';
}

int find_record(const char* name) {
  for (int r = 0; r < DL_MEM_DEBUG_RECORDS; ++r)
    if (std::strcmp(kRecordNames[r], name) == 0) return r;
  return -1;
}

// One switch word: on in record 0, then in all records or in those its value
// names; a leading "not" turns them on everywhere and off for the names (the
// records keep `global`, which other words may have set).
int apply_switch_word(const SwitchWord& w, const char* value, dl::Status* status) {
  set_switches(0, w.mask, 1);
  if (!value) {
    for (int r = 0; r < DL_MEM_DEBUG_RECORDS; ++r) set_switches(r, w.mask, 1);
    return 0;
  }
  char list[kMaxOptions + 1];
  dl_strncpy(list, value, sizeof list);
  for (char* c = list; *c; ++c)
    *c = static_cast<char>(dl_locale_tolower(static_cast<unsigned char>(*c)));
  bool negate = false;
  int position = 0;
  char* save = nullptr;
  for (char* tok = strtok_r(list, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save)) {
    if (std::strcmp(tok, "not") == 0) {
      if (position != 0) {
        DL_FAIL(status, DL_DEBUG_MISPLACED_NOT);
        dl_status_text(status->buffer, "not");
        return status->error;
      }
      negate = true;
      for (int r = 0; r < DL_MEM_DEBUG_RECORDS; ++r) set_switches(r, w.mask, 1);
      ++position;
      continue;
    }
    int r = find_record(tok);
    if (r < 0) {
      DL_FAIL(status, DL_DEBUG_UNKNOWN_NAME);
      dl_status_text(status->buffer, tok);
      return status->error;
    }
    if (negate)
      set_switches(r, w.mask & ~kSwGlobal, 0);
    else
      set_switches(r, w.mask, 1);
    ++position;
  }
  return 0;
}

void close_debug_log() {
  dl::Status st(0);
  if (log_open(Dl_mem_log)) dl_log_close(&Dl_mem_log, &st);
  Dl_mem_log_filename[0] = '\0';
}

int open_debug_log(const char* name, const dl_options_t* rows, dl::Status* status) {
  close_debug_log();
  if (!name) name = "dlmem.log";
  if (dl_locale_stricmp(name, "NONE") == 0) return 0;
  int opts = DL_LOG_PUBLIC;
  if (rows[kDbgAppend].state) opts |= DL_LOG_APPEND;
  if (rows[kDbgFlush].state) opts |= DL_LOG_FLUSH;
  if (dl_log_open(&Dl_mem_log, name, opts, status)) return status->error;
  dl_strncpy(Dl_mem_log_filename, name, sizeof Dl_mem_log_filename);
  return 0;
}

// DL_MEM_DEBUG and DL_MEM_DUMP, once; their failures only go to the log.
int debug_init(const EnvSettings& env) {
  dl::MtxGuard cfg(Dl_mem_config_mtx.obj);
  if (Dl_mem_debug_env_done) return 0;
  Dl_mem_debug_env_done = true;
  setup_records();
  struct {
    const char* variable;
    const char* value;
    int (*apply)(const char*, dl::Status*);
  } const steps[] = {{"DL_MEM_DEBUG", env.debug, dl_mem_debug_config},
                     {"DL_MEM_DUMP", env.dump, dl_mem_dump_config}};
  for (const auto& step : steps) {
    if (!step.value[0]) continue;
    dl::Status st(0);
    int rc = step.apply(step.value, &st);
    if (!log_open(Dl_mem_log)) continue;
    dl_mem_owrite_log(true, "%s:  initializing options [%s]\n", step.variable, step.value);
    if (rc) dl_mem_owrite_log(true, "%s:  WARNING: invalid options [%s]\n", step.variable,
                              step.value);
  }
  return 0;
}

// Appends text to a bounded buffer; false once it no longer fits, while
// *needed keeps counting.
struct TextOut {
  char* buf;
  size_t cap;
  size_t len;
  void add(const char* text) {
    size_t n = std::strlen(text);
    if (len + n < cap) std::memcpy(buf + len, text, n + 1);
    len += n;
  }
};

void settings_text(TextOut* out) {
  for (const SwitchWord& w : kSwitchWords) {
    int on_count = 0;
    for (int r = 1; r < DL_MEM_DEBUG_RECORDS; ++r) on_count += on(Dl_mem_debug[r].*w.own);
    int off_count = DL_MEM_DEBUG_RECORDS - 1 - on_count;
    if (on_count == 0) continue;
    out->add(w.name);
    if (off_count > 0) {
      bool list_off = off_count < on_count;
      out->add(list_off ? "='not " : "='");
      bool first = true;
      for (int r = 1; r < DL_MEM_DEBUG_RECORDS; ++r) {
        if (on(Dl_mem_debug[r].*w.own) == list_off) continue;
        if (!first) out->add(",");
        out->add(kRecordNames[r]);
        first = false;
      }
      out->add("'");
    }
    out->add(" ");
  }
  if (log_open(Dl_mem_log) && Dl_mem_log_filename[0]) {
    out->add("LOG=");
    out->add(Dl_mem_log_filename);
    out->add(" ");
  }
  if (out->len > 0 && out->len <= out->cap - 1) out->buf[out->len - 1] = '\0';
  if (out->len > 0) out->len--;
}

}  // namespace

int dl_mem_debug_init(dl::Status* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  EnvSettings env;
  read_env(&env);
  debug_init(env);
  status->clear();
  return 0;
}

extern "C" int dl_mem_debug_config(const char* option_string, dl::Status* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!option_string) return DL_NULL_ARG(status, "option_string");
  size_t len = std::strlen(option_string);
  if (len > kMaxOptions) return too_long(status, len, "options");
  char buf[3 * (kMaxOptions + 1)];
  quote_lists(option_string, buf, sizeof buf);
  char rest[DL_OPT_REMAINING_SIZE(3 * kMaxOptions)];
  rest[0] = '\0';
  dl_options_t rows[kNumDebugOptions];
  std::memcpy(rows, kDebugOptions, sizeof rows);
  int words = dl_partial_options_n(buf, rows, kNumDebugOptions, status, rest, sizeof rest, 0);
  if (words < 0) return status->error;
  if (words == 0) return 0;
  dl::MtxGuard cfg(Dl_mem_config_mtx.obj);
  setup_records();
  for (int r = 0; r < DL_MEM_DEBUG_RECORDS; ++r) set_switches(r, 0x3f, 0);
  bool activating = false, opening = false;
  for (int i = 0; i < kNumSwitchWords; ++i)
    if (rows[i].state) {
      activating = true;
      opening = opening || i < 4;  // TRACE alone opens no log
    }
  if (rows[kDbgOff].state) {
    if (activating) {
      DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
      dl_status_text(status->msgs[0], "OFF");
      dl_status_text(status->msgs[1], "any activating option");
      return status->error;
    }
    close_debug_log();
    return 0;
  }
  const dl_options_t& name_row = rows[kDbgLogfile].state ? rows[kDbgLogfile] : rows[kDbgFile];
  if ((name_row.state || !log_open(Dl_mem_log)) && opening &&
      open_debug_log(name_row.state ? name_row.data : nullptr, rows, status))
    return status->error;
  if (rest[0]) {
    char opts[sizeof rest + 16];
    std::snprintf(opts, sizeof opts, "%s $NOINIT", rest);
    if (dl_mem_options(opts, status)) return status->error;
  }
  for (int i = 0; i < kNumSwitchWords; ++i)
    if (rows[i].state && apply_switch_word(kSwitchWords[i], rows[i].data, status))
      return status->error;
  return 0;
}

extern "C" int dl_mem_debug_settings(char* buffer, dl::Status* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  {
    dl::MtxGuard cfg(Dl_mem_config_mtx.obj);
    setup_records();
  }
  char text[4 * DL_MEM_SETTINGS_SIZE];
  text[0] = '\0';
  TextOut out{text, sizeof text, 0};
  settings_text(&out);
  if (out.len + 1 > DL_MEM_SETTINGS_SIZE) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = static_cast<int32_t>(out.len + 1);
    status->data[0] = DL_MEM_SETTINGS_SIZE;
    return status->error;
  }
  std::memcpy(buffer, text, out.len + 1);
  return 0;
}

int dl_mem_options(const char* option_string, dl::Status* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!option_string) return DL_NULL_ARG(status, "option_string");
  size_t len = std::strlen(option_string);
  if (len > kMaxOptions) return too_long(status, len, "options");
  char buf[kMaxOptions + 1];
  std::memcpy(buf, option_string, len + 1);
  dl_options_t rows[kNumMemOptions];
  std::memcpy(rows, kMemOptions, sizeof rows);
  if (dl_process_options(buf, rows, kNumMemOptions, status) < 0) return status->error;
  if (!rows[kMoNoinit].state && dl_mem_init() != 0) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->msgs[0], "dlmem");
    dl_status_text(status->buffer, "dlmem");
    return status->error;
  }
  static const struct {
    int row;
    int bit;
  } kBits[] = {{kMoShared, kSharedBit},
               {kMoPid, DL_MEM_DUMP_PID},
               {kMoTid, DL_MEM_DUMP_TID},
               {kMoTimestamp, DL_MEM_DUMP_TIMESTAMP},
               {kMoMilliseconds, DL_MEM_DUMP_MILLISECONDS}};
  {
    dl::MtxGuard g(Dl_mem_mtx.obj);
    Dl_mem_opts.heapsize = rows[kMoHeapsize].state != 0;
    Dl_mem_opts.dup_check = rows[kMoDupcheck].state != 0;
    for (const auto& b : kBits)
      if (rows[b.row].state) __atomic_or_fetch(&Dl_mem_opts.mopts, b.bit, __ATOMIC_RELAXED);
  }
  if (rows[kMoDb].state) {
    dl::MtxGuard cfg(Dl_mem_config_mtx.obj);
    if (!log_open(Dl_mem_db) && global_on() && open_db(rows[kMoDb].data, status))
      return status->error;
  }
  return 0;
}

namespace {

// The lines dl_mem_init writes while record 0 traces.
void write_init_lines() {
  char words[512];
  TextOut out{words, sizeof words, 0};
  words[0] = '\0';
  int mopts = __atomic_load_n(&Dl_mem_opts.mopts, __ATOMIC_RELAXED);
  if (Dl_mem_opts.heapsize) out.add("HEAPSIZE ");
  if (log_open(Dl_mem_db)) {
    out.add("DB=");
    out.add(Dl_mem_db_filename);
    out.add(" ");
  }
  if (mopts & kSharedBit) out.add("SHARED ");
  if (mopts & DL_MEM_DUMP_PID) out.add("PID ");
  if (mopts & DL_MEM_DUMP_TID) out.add("TID ");
  if (mopts & DL_MEM_DUMP_TIMESTAMP) out.add("TIMESTAMP ");
  if (mopts & DL_MEM_DUMP_MILLISECONDS) out.add("MILLISECONDS ");
  if (Dl_mem_opts.dup_check) out.add("DUPCHECK ");
  if (out.len > 0 && out.len < out.cap) {
    words[out.len - 1] = '\0';
    dl_mem_owrite_log(true, "   %s: opts:        %s\n", "dl_mem_init", words);
  }
  char settings[4 * DL_MEM_SETTINGS_SIZE];
  settings[0] = '\0';
  TextOut s{settings, sizeof settings, 0};
  settings_text(&s);
  if (settings[0]) dl_mem_owrite_log(true, "   %s: debug:       %s\n", "dl_mem_init", settings);
  dl_mem_owrite_log(true, "   %s: page size:   %zd\n", "dl_mem_init", dl_page_size());
  dl_mem_owrite_log(true, "   %s: stack size:  %zd\n", "dl_mem_init", dl_stack_size());
  dl_mallinfo();
}

}  // namespace

// ---- Process memory figures ----

namespace {

// At most 4095 bytes of /proc/self/status, terminated; the length or -1.
int read_proc_status(char* buf, size_t size) {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < size - 1) {
    ssize_t n = read(fd, buf + got, size - 1 - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  buf[got] = '\0';
  return static_cast<int>(got);
}

// The kilobytes of a "Name:" line; false when the line is missing. Read as
// 64 bits: the address space of a large or sanitised process exceeds 2 TB.
bool status_value(const char* text, const char* key, long long* kb) {
  size_t klen = std::strlen(key);
  for (const char* p = text; p && *p; p = std::strchr(p, '\n'), p = p ? p + 1 : nullptr)
    if (std::strncmp(p, key, klen) == 0) return std::sscanf(p, "%*s %lld", kb) == 1;
  return false;
}

}  // namespace

extern "C" ssize_t dl_heapsize(void) {
  char buf[4096];
  long long kb = 0;
  if (read_proc_status(buf, sizeof buf) < 0 || !status_value(buf, "VmData:", &kb)) return -1;
  return static_cast<ssize_t>(kb) * 1024;
}

extern "C" ssize_t dl_stack_size(void) {
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0) return -1;
    return rl.rlim_cur == RLIM_INFINITY ? 0 : static_cast<ssize_t>(rl.rlim_cur);
  }
  pthread_attr_t attr;
  size_t stack = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return -1;
  int rc = pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  return rc == 0 ? static_cast<ssize_t>(stack) : -1;
}

extern "C" ssize_t dl_page_size(void) { return static_cast<ssize_t>(sysconf(_SC_PAGESIZE)); }

// The kernel's memory lines, as one block of the debug log.
void dl_mallinfo(void) {
  if (!log_open(Dl_mem_log)) return;
  char buf[4096];
  if (read_proc_status(buf, sizeof buf) < 0) return;
  static const char* const kKeys[] = {"VmPeak:", "VmSize:", "VmHWM:", "VmRSS:",
                                      "VmData:", "VmStk:",  "VmSwap:"};
  static const char kDashes[] = "-------------------------------------------------\n";
  dl::Status st;
  st.clear();
  bool locked = dl_log_lock(&Dl_mem_log, false, &st) == 0;
  dl_mem_owrite_log(false, "%s", kDashes);
  dl_mem_owrite_log(false, "Memory status\n");
  for (const char* key : kKeys) {
    long long kb = 0;
    if (status_value(buf, key, &kb)) dl_mem_owrite_log(false, "  %-11s%12lld\n", key, kb);
  }
  dl_mem_owrite_log(false, "%s", kDashes);
  if (locked) dl_log_unlock(&Dl_mem_log, false, &st);
}

// ---- Filters, locations and growth ----

namespace {

const dl_options_t kFilterOptions[] = {
    {0, "HANDLE", 0, 0, 1, nullptr, 0},     {0, "TAG", 0, 0, 1, nullptr, 0},
    {0, "TYPE", 0, 0, 1, nullptr, 0},       {0, "AUTOFREE", 0, 0, 1, nullptr, 0},
    {0, "BLOCKMGMT", 0, 0, 1, nullptr, 0},  {0, "NEW_HANDLE", 0, 0, 1, nullptr, 0},
    {0, "NEW_PTRS", 0, 0, 1, nullptr, 0},   {0, "AND", 0, 0, 0, nullptr, 0},
};
enum {
  kFlHandle,
  kFlTag,
  kFlType,
  kFlAutofree,
  kFlBlockmgmt,
  kFlNewHandle,
  kFlNewPtrs,
  kNumFilter = 8
};

uint8_t truth(const char* value) {
  if (dl_locale_stricmp(value, "TRUE") == 0) return 1;
  if (dl_locale_stricmp(value, "FALSE") == 0) return 255;
  return 0;
}

// A flag filter: 0 any, 1 the property must hold, 255 it must not.
bool flag_passes(uint8_t want, bool has) { return want == 0 || (want == 1) == has; }

bool tag_passes(const dl_mem_tag* tag, const dl_mem_filters_t& f) {
  const char* name = tag ? tag->tag : "";
  if (f.tag[0] && std::strcmp(name, f.tag) != 0) return false;
  return !f.no_tag || name[0] == '\0';
}

int filter_failed(int err) {
  set_error(err);
  return err;
}

// The handle filter without NEW_PTRS, which a growth check is about to decide.
bool handle_passes(const dl_mem_handle* h, const dl_mem_filters_t& f, bool with_new_ptrs) {
  if (f.handle && h->hid != f.handle) return false;
  if ((f.tag[0] || f.no_tag) && !tag_passes(h->tag, f)) return false;
  if (f.type && h->type != f.type) return false;
  if (!flag_passes(f.autofree, h->autofree != 0)) return false;
  if (!flag_passes(f.blockmgmt, h->blockmgmt != 0)) return false;
  if (!flag_passes(f.new_handle, !h->present_at_baseline)) return false;
  return !with_new_ptrs || flag_passes(f.new_ptrs, h->new_ptrs != 0);
}

bool record_passes(const dl_mem_ptr& p, const dl_mem_filters_t& f) {
  return flag_passes(f.new_ptrs, !p.present_at_baseline);
}

}  // namespace

int dl_mem_init_filters(const char* filter, dl_mem_filters_t* f) {
  std::memset(f, 0, sizeof *f);
  if (!filter || !*filter) return 0;
  size_t len = std::strlen(filter);
  if (len > kMaxOptions) return filter_failed(DL_ARG_LIST_TOO_LONG);
  char buf[kMaxOptions + 1];
  std::memcpy(buf, filter, len + 1);
  dl_options_t rows[kNumFilter];
  std::memcpy(rows, kFilterOptions, sizeof rows);
  dl::Status st(0);
  if (dl_process_options(buf, rows, kNumFilter, &st) < 0)
    return filter_failed(DL_OPT_UNKNOWN_OPTION);
  if (rows[kFlHandle].state) {
    char* end = nullptr;
    errno = 0;
    long hid = std::strtol(rows[kFlHandle].data, &end, 10);
    if (errno || end == rows[kFlHandle].data || *end || hid < 1 || hid > INT32_MAX)
      return filter_failed(DL_OPT_UNKNOWN_OPTION);
    f->handle = static_cast<int32_t>(hid);
  }
  if (rows[kFlTag].state) {
    const char* tag = rows[kFlTag].data;
    if (dl_locale_stricmp(tag, "NONE") == 0) {
      f->no_tag = 1;
    } else {
      if (std::strlen(tag) > 2) return filter_failed(DL_OPT_BAD_SYNTAX);
      for (int i = 0; tag[i]; ++i)
        f->tag[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(tag[i])));
    }
  }
  if (rows[kFlType].state) {
    if (dl_locale_stricmp(rows[kFlType].data, "DATA") == 0) f->type = 'D';
    if (dl_locale_stricmp(rows[kFlType].data, "OVERHEAD") == 0) f->type = 'O';
  }
  if (rows[kFlAutofree].state) f->autofree = truth(rows[kFlAutofree].data);
  if (rows[kFlBlockmgmt].state) f->blockmgmt = truth(rows[kFlBlockmgmt].data);
  if (rows[kFlNewHandle].state) f->new_handle = truth(rows[kFlNewHandle].data);
  if (rows[kFlNewPtrs].state) f->new_ptrs = truth(rows[kFlNewPtrs].data);
  return 0;
}

int dl_mem_filter_handle(const dl_mem_handle* h, const dl_mem_filters_t* f) {
  return handle_passes(h, *f, true) ? 0 : 1;
}

char* dl_mem_location_string(const char* file, int line, char* buffer) {
  const char* f = file ? file : "unknown";
  int len = static_cast<int>(strnlen(f, DL_MEM_LOCATION_SIZE - 16));
  if (len > 4 && std::strncmp(f + len - 4, ".cpp", 4) == 0) len -= 4;
  if (dl_snprintf(buffer, DL_MEM_LOCATION_SIZE, "%*.*s:%d", len, len, f, line) < 0)
    buffer[0] = '\0';
  return buffer;
}

char* dl_mem_growth_string(uint64_t baseline, uint64_t current, char* buffer) {
  if (baseline == 0) {
    dl_strncpy(buffer, "  n/a      n/a", DL_MEM_GROWTH_SIZE);
    return buffer;
  }
  ssize_t diff = static_cast<ssize_t>(current - baseline);
  double pct = static_cast<double>(diff) * 100.0 / static_cast<double>(baseline);
  const char* fmt = pct > -10.0 && pct < 10.0 ? "%5.2f%%%9zd" : "%5.0f%%%9zd";
  if (dl_snprintf(buffer, DL_MEM_GROWTH_SIZE, fmt, pct, diff) < 0) buffer[0] = '\0';
  return buffer;
}

// ---- Dumps ----

namespace {

const char kDumpDashes[] =
    "   ----------------------------------------------------------------------------\n";

// A dump's output: every line goes through dl_mem_fprintf with the prefix
// bits of the call.
struct DumpOut {
  dl_log_t* log;
  int bits;
  void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    mem_vfprintf(log, bits, false, format, ap);
    va_end(ap);
  }
};

// Calls visit for every handle in the table; under Dl_mem_mtx.
template <typename Visit>
void each_handle(Visit visit) {
  int avail = Dl_mem_avail_handles.load(std::memory_order_acquire);
  Slot* table = Dl_mem_handles.load(std::memory_order_acquire);
  for (int i = 0; table && i < avail; ++i)
    if (dl_mem_handle* h = table[i].load(std::memory_order_acquire)) visit(h);
}

// Every live record of a handle, slot 0 included; the caller holds its mutex.
template <typename Visit>
void each_record(dl_mem_handle* h, Visit visit) {
  for (int b = 0; b < DL_MEM_BUCKETS; ++b) {
    const dl_mem_ptrs& bk = h->ptrs[b];
    for (int s = 0; bk.ptrs && s < bk.avail_ptrs; ++s)
      if (bk.ptrs[s].ptr) visit(bk.ptrs[s]);
  }
}

bool mgmt_kind(uint8_t k) { return k == 'P' || k == 'T' || k == 'H'; }

// Sets each handle's new_ptrs flag; true when anything grew.
bool check_growth(const dl_mem_filters_t& f) {
  bool grew = false;
  each_handle([&](dl_mem_handle* h) {
    if (h->hid == DL_MEM_MGMT_HANDLE || !handle_passes(h, f, false)) return;
    HandleLock lk(h);
    h->new_ptrs = 0;
    if (f.new_ptrs != 255)
      each_record(h, [&](const dl_mem_ptr& p) {
        if (!h->new_ptrs && !mgmt_kind(p.type) && !p.present_at_baseline) h->new_ptrs = 1;
      });
    if (h->new_ptrs || !h->present_at_baseline) grew = true;
  });
  return grew;
}

struct Sums {
  unsigned qty = 0;
  size_t amt = 0;
  void add(uint64_t q, uint64_t a) {
    qty += static_cast<unsigned>(q);
    amt += static_cast<size_t>(a);
  }
};

const char* tag_name(const dl_mem_tag* t) { return t && t->tag[0] ? t->tag : ""; }

template <typename T>
T load(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

void dump_summary(const DumpOut& o, ssize_t heap) {
  Sums cur, ovhd, data, mapped, mgmt, max, data_max, ovhd_max, mapped_max, mgmt_max;
  each_handle([&](dl_mem_handle* h) {
    cur.add(h->curr_qty, h->curr_amt);
    (h->type == 'O' ? ovhd : data).add(h->curr_qty, h->curr_amt);
    mapped.add(h->mapped_qty, h->mapped_amt);
    mgmt.add(h->mgmt_qty, h->mgmt_amt);
    max.add(h->max_qty, h->max_amt);
    (h->type == 'O' ? ovhd_max : data_max).add(h->max_qty, h->max_amt);
    mapped_max.add(h->max_mapped_qty, h->max_mapped_amt);
    mgmt_max.add(h->max_mgmt_qty, h->max_mgmt_amt);
  });
  o("%s", kDumpDashes);
  o("   Category         Qty        Amt\n");
  o("   -------------------------------\n");
  o("   Current:    %8u %10zu\n", cur.qty, cur.amt);
  o("   Overhead:   %8u %10zu\n", ovhd.qty, ovhd.amt);
  o("   Data:       %8u %10zu\n", data.qty, data.amt);
  o("   Mapped:     %8u %10zu\n", mapped.qty, mapped.amt);
  o("   Management: %8u %10zu\n", mgmt.qty, mgmt.amt);
  o("   Maximum:    %8u %10zu\n", max.qty, max.amt);
  o("   Data Max:   %8u %10zu\n", data_max.qty, data_max.amt);
  o("   Ovhd Max:   %8u %10zu\n", ovhd_max.qty, ovhd_max.amt);
  o("   Mapped Max: %8u %10zu\n", mapped_max.qty, mapped_max.amt);
  o("   Mgmt Max:   %8u %10zu\n", mgmt_max.qty, mgmt_max.amt);
  o("   Initial:             %10zd\n", Dl_mem_init_heap);
  o("   Heap:                %10zd\n", heap);
  o("   Untracked:           %10zd\n", heap - Dl_mem_init_heap - static_cast<ssize_t>(mgmt.amt) -
                                           static_cast<ssize_t>(cur.amt));
  o("   Tags:\n");
  for (int i = 0; i < Dl_mem_num_tags; ++i) {
    const dl_mem_tag& t = Dl_mem_tags[i];
    o("     %2s:       Cur: %8u %10zu  Max: %8u %10zu\n", t.tag, load(t.curr_qty),
      static_cast<size_t>(load(t.curr_amt)), load(t.max_qty), static_cast<size_t>(load(t.max_amt)));
  }
  const dl_mem_tag& g = Dl_mem_global_tag;
  o("     %4s:     Cur: %8u %10zu  Max: %8u %10zu\n", "NONE", load(g.curr_qty),
    static_cast<size_t>(load(g.curr_amt)), load(g.max_qty), static_cast<size_t>(load(g.max_amt)));
}

// One line of the comparison table: baseline, current and growth.
void compare_line(const DumpOut& o, const char* label, const Sums& base, const Sums& now) {
  char growth[DL_MEM_GROWTH_SIZE];
  o("  |%-27s|%5u %9zu|%5u %9zu|%15.15s|\n", label, base.qty, base.amt, now.qty, now.amt,
    dl_mem_growth_string(base.amt, now.amt, growth));
}

void compare_tags(const DumpOut& o, const dl_mem_filters_t& f) {
  char growth[DL_MEM_GROWTH_SIZE];
  o("  |Tags:                      |               |               |               |\n");
  for (int i = 0; i < Dl_mem_num_tags; ++i) {
    const dl_mem_tag& t = Dl_mem_tags[i];
    if (!tag_passes(&t, f)) continue;
    o("  |  %2s                       |%5u %9zu|%5d %9zu|%15.15s|\n", t.tag, load(t.base_qty),
      static_cast<size_t>(load(t.base_amt)), static_cast<int>(load(t.curr_qty)),
      static_cast<size_t>(load(t.curr_amt)),
      dl_mem_growth_string(load(t.base_amt), load(t.curr_amt), growth));
  }
  const dl_mem_tag& g = Dl_mem_global_tag;
  if (tag_passes(&g, f))
    o("  |  %4s                     |%5u %9zu|%5u %9zu|%15.15s|\n", "NONE", load(g.base_qty),
      static_cast<size_t>(load(g.base_amt)), load(g.curr_qty),
      static_cast<size_t>(load(g.curr_amt)),
      dl_mem_growth_string(load(g.base_amt), load(g.curr_amt), growth));
}

void dump_comparison(const DumpOut& o, const dl_mem_filters_t& f, ssize_t heap) {
  Sums data_b, data_c, ovhd_b, ovhd_c, map_b, map_c, mgmt_b, mgmt_c;
  each_handle([&](dl_mem_handle* h) {
    if (!handle_passes(h, f, true)) return;
    (h->type == 'O' ? ovhd_b : data_b).add(h->base_qty, h->base_amt);
    (h->type == 'O' ? ovhd_c : data_c).add(h->curr_qty, h->curr_amt);
    map_b.add(h->base_mapped_qty, h->base_mapped_amt);
    map_c.add(h->mapped_qty, h->mapped_amt);
    mgmt_b.add(h->base_mgmt_qty, h->base_mgmt_amt);
    mgmt_c.add(h->mgmt_qty, h->mgmt_amt);
  });
  auto plus = [](Sums a, const Sums& b) {
    a.add(b.qty, b.amt);
    return a;
  };
  Sums all_b = plus(data_b, ovhd_b), all_c = plus(data_c, ovhd_c);
  Sums hm_b = plus(all_b, map_b), hm_c = plus(all_c, map_c);
  static const char kRule[] =
      "  |---------------------------------------------------------------------------|\n";
  o("  -----------------------------------------------------------------------------\n");
  o("  |                           |    BASELINE   |    CURRENT    |     GROWTH    |\n");
  o("  | Description               |  Qty       Amt|  Qty       Amt|   Pct      Amt|\n");
  o("%s", kRule);
  compare_line(o, "Data handles", data_b, data_c);
  compare_line(o, "Overhead handles", ovhd_b, ovhd_c);
  compare_line(o, "Total of all handles", all_b, all_c);
  compare_line(o, "Mapped memory", map_b, map_c);
  compare_line(o, "Handle management", mgmt_b, mgmt_c);
  compare_line(o, "Handles plus mapped", hm_b, hm_c);
  compare_line(o, "Handles, mapped, mgmt", plus(hm_b, mgmt_b), plus(hm_c, mgmt_c));
  char growth[DL_MEM_GROWTH_SIZE];
  o("  |Current heap               |     %10zd|     %10zd|%15.15s|\n", Dl_mem_base_heap, heap,
    dl_mem_growth_string(static_cast<uint64_t>(Dl_mem_base_heap > 0 ? Dl_mem_base_heap : 0),
                         static_cast<uint64_t>(heap > 0 ? heap : 0), growth));
  o("  |Initial heap               |               |     %10zd|               |\n",
    Dl_mem_init_heap);
  o("  |Untracked memory usage     |               |     %10zd|               |\n",
    heap - Dl_mem_init_heap - static_cast<ssize_t>(all_c.amt) - static_cast<ssize_t>(mgmt_c.amt));
  o("%s", kRule);
  compare_tags(o, f);
  o("%s", kRule);
  o("  -----------------------------------------------------------------------------\n");
}

void handle_line(const DumpOut& o, const dl_mem_handle* h) {
  char loc[DL_MEM_LOCATION_SIZE];
  char a = h->autofree ? (h->type == 'O' ? 'A' : 'a') : ' ';
  o("   %c%4d %2s %*s %c%c %4u          %8zu %7u %.24s\n", h->base_amt == 0 ? '+' : ' ', h->hid,
    tag_name(h->tag), kAddr, "", h->blockmgmt ? 'B' : ' ', a, h->curr_qty,
    static_cast<size_t>(h->curr_amt), h->sequence, dl_mem_location_string(h->file, h->line, loc));
}

void record_line(const DumpOut& o, const dl_mem_handle* h, const dl_mem_ptr& p) {
  char loc[DL_MEM_LOCATION_SIZE];
  o("   %c%4d %2s %.*zx %c  %4zu %8zu %8zu %7u %.24s\n", p.present_at_baseline ? ' ' : '+', h->hid,
    tag_name(h->tag), kAddr, addr(p.ptr), p.type, static_cast<size_t>(p.num),
    static_cast<size_t>(p.size), static_cast<size_t>(p.num * p.size), p.sequence,
    dl_mem_location_string(p.file, p.line, loc));
}

enum Section { kSecHandles, kSecMgmt, kSecBlocks, kSecPointers };

bool section_kind(Section s, uint8_t kind) {
  if (s == kSecMgmt) return mgmt_kind(kind);
  if (s == kSecBlocks) return kind == 'B';
  return !mgmt_kind(kind) && kind != 'B';
}

void dump_section(const DumpOut& o, Section s, char type, const dl_mem_filters_t& f, bool growth) {
  static const char* const kHeads[2][4] = {
      {"   - - - - - - - - - - - - - Overhead handles  - - - - - - - - - - - - - - - - \n",
       "   - - - - - - - - - - - - - Overhead handle management  - - - - - - - - - - - \n",
       "   - - - - - - - - - - - - - Overhead handle blocks  - - - - - - - - - - - - - \n",
       "   - - - - - - - - - - - - - Overhead handle pointers  - - - - - - - - - - - - \n"},
      {"   - - - - - - - - - - - - - Data handles  - - - - - - - - - - - - - - - - - - \n",
       "   - - - - - - - - - - - - - Data handle management  - - - - - - - - - - - - - \n",
       "   - - - - - - - - - - - - - Data handle blocks  - - - - - - - - - - - - - - - \n",
       "   - - - - - - - - - - - - - Data handle pointers  - - - - - - - - - - - - - - \n"}};
  o("%s", kHeads[type == 'O' ? 0 : 1][s]);
  int lines = 0;
  each_handle([&](dl_mem_handle* h) {
    if (h->type != type || !handle_passes(h, f, true)) return;
    if (s == kSecHandles) {
      if (growth && h->present_at_baseline) return;
      handle_line(o, h);
      ++lines;
      return;
    }
    if (h->hid == DL_MEM_MGMT_HANDLE && s != kSecBlocks) return;
    if (growth && !h->new_ptrs) return;
    HandleLock lk(h);
    each_record(h, [&](const dl_mem_ptr& p) {
      if (!section_kind(s, p.type) || !record_passes(p, f)) return;
      if (growth && p.present_at_baseline) return;
      record_line(o, h, p);
      ++lines;
    });
  });
  if (!lines) o("\n");
}

void dump_body(const DumpOut& o, const char* filter, const dl_mem_filters_t& f, int filter_err,
               unsigned content, ssize_t heap) {
  if (!on(Dl_mem_debug[kRecGlobal].trace)) {
    if (content == DL_MEM_DUMP_HEAPSIZE)
      o("Current heapsize:  %10zd\n", heap);
    else
      o("DL_MEM_DEBUG must be set to see memory information\n");
    return;
  }
  if (filter_err) {
    o("\"%s\" are not legal filters\n", filter ? filter : "");
    return;
  }
  bool growth = content & DL_MEM_DUMP_GROWTH;
  if (growth) {
    if (!check_growth(f)) {
      if (!(content & DL_MEM_DUMP_TERSE)) o("No memory growth since baseline\n");
      return;
    }
    if (content & DL_MEM_DUMP_TERSE)
      o("%s: WARNING: memory growth since baseline\n", "dl_mem_dump");
  }
  if (content & DL_MEM_DUMP_COMPARISON) {
    dump_comparison(o, f, heap);
    return;
  }
  if (content & DL_MEM_DUMP_SUMMARY)
    dump_summary(o, heap);
  else if (content & DL_MEM_DUMP_HEAPSIZE)
    o("Current heapsize:  %10zd\n", heap);
  if (content & (DL_MEM_DUMP_HANDLES | DL_MEM_DUMP_BLOCKS | DL_MEM_DUMP_POINTERS)) {
    o("\n");
    o("    Hndl Tg %*s Typ Qty     Size    Total     Seq Location\n", kAddr, "Address");
    o("%s", kDumpDashes);
  }
  static const struct {
    Section s;
    unsigned bit;
  } kSections[] = {{kSecHandles, DL_MEM_DUMP_HANDLES},
                   {kSecMgmt, DL_MEM_DUMP_MGMT},
                   {kSecBlocks, DL_MEM_DUMP_BLOCKS},
                   {kSecPointers, DL_MEM_DUMP_POINTERS}};
  for (char type : {'O', 'D'})
    for (const auto& sec : kSections)
      if (content & sec.bit) dump_section(o, sec.s, type, f, growth);
  o("%s", kDumpDashes);
}

}  // namespace

void dl_mem_dump(dl_log_t* log, const char* filter, unsigned int options) {
  if (!log || !log_open(*log) || dl_mem_init()) return;
  const unsigned kNotContent = kPrefixBits | DL_MEM_DUMP_FLOCK;
  unsigned content = options & ~kNotContent;
  if (!content) content = static_cast<unsigned>(load(Dl_mem_dump_opts)) & ~kNotContent;
  // Parsed before the module lock: a failing parse fills a status.
  dl_mem_filters_t f;
  int filter_err = dl_mem_init_filters(filter, &f);
  dl::MtxGuard g(Dl_mem_mtx.obj);
  dl::Status st;
  st.clear();
  bool locked = (options & DL_MEM_DUMP_FLOCK) && dl_log_lock(log, false, &st) == 0;
  DumpOut o{log, static_cast<int>(options) & kPrefixBits};
  dump_body(o, filter, f, filter_err, content, dl_heapsize());
  if (locked) dl_log_unlock(log, false, &st);
}

extern "C" int dl_mem_dump_config(const char* option_list, dl::Status* status) {
  static const dl_options_t kOuter[] = {{0, "OPTIONS", 0, 0, 1, nullptr, 0}};
  static const dl_options_t kBitWords[] = {
      {0, "SUMMARY", 0, 0, 0, nullptr, 0},    {0, "HEAPSIZE", 4, 0, 0, nullptr, 0},
      {0, "HANDLES", 6, 0, 0, nullptr, 0},    {0, "MGMT", 0, 0, 0, nullptr, 0},
      {0, "BLOCKS", 0, 0, 0, nullptr, 0},     {0, "POINTERS", 0, 0, 0, nullptr, 0},
      {0, "COMPARISON", 0, 0, 0, nullptr, 0}, {0, "GROWTH", 0, 0, 0, nullptr, 0},
      {0, "TERSE", 0, 0, 0, nullptr, 0},      {0, "FLOCK", 0, 0, 0, nullptr, 0},
      {0, "PID", 0, 0, 0, nullptr, 0},        {0, "TID", 0, 0, 0, nullptr, 0},
      {0, "TIMESTAMP", 0, 0, 0, nullptr, 0},  {0, "MILLISECONDS", 0, 0, 0, nullptr, 0},
  };
  constexpr int kBits = sizeof kBitWords / sizeof kBitWords[0];
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!option_list) {
    DL_FAIL(status, DL_NULL_ARGUMENT);
    dl_status_text(status->msgs[0], "passed_option_list");
    dl_status_text(status->msgs[1], "dl_mem_dump_config");
    return status->error;
  }
  size_t len = std::strlen(option_list);
  if (len > kMaxOptions) return too_long(status, len, "passed_option_list");
  char buf[kMaxOptions + 1];
  std::memcpy(buf, option_list, len + 1);
  dl_options_t outer[1];
  std::memcpy(outer, kOuter, sizeof outer);
  if (dl_process_options(buf, outer, 1, status) < 0) return status->error;
  if (!outer[0].state) return 0;
  dl_options_t rows[kBits];
  std::memcpy(rows, kBitWords, sizeof rows);
  if (dl_process_options(outer[0].data, rows, kBits, status) < 0) return status->error;
  int32_t opts = 0;
  for (int i = 0; i < kBits; ++i)
    if (rows[i].state) opts |= 1 << i;
  __atomic_store_n(&Dl_mem_dump_opts, opts, __ATOMIC_RELAXED);
  return 0;
}

// ---- Baselines and information ----

namespace {

template <typename Tag>
void base_tag(Tag& t, const char* name, bool traced, bool none) {
  __atomic_store_n(&t.base_qty, load(t.curr_qty), __ATOMIC_RELAXED);
  __atomic_store_n(&t.base_amt, load(t.curr_amt), __ATOMIC_RELAXED);
  __atomic_store_n(&t.base_mapped_qty, load(t.mapped_qty), __ATOMIC_RELAXED);
  __atomic_store_n(&t.base_mapped_amt, load(t.mapped_amt), __ATOMIC_RELAXED);
  if (!traced) return;
  const char* r = "dl_mem_baseline";
  if (none) {
    dl_mem_owrite_log(true, "   %s:     %4s   base_qty: %7u  base_amt: %10zu\n", r, name,
                      t.base_qty, static_cast<size_t>(t.base_amt));
    dl_mem_owrite_log(true, "   %s:     %4s   base_mapped_qty: %7u  base_mapped_amt: %10zu\n", r,
                      name, t.base_mapped_qty, static_cast<size_t>(t.base_mapped_amt));
  } else {
    dl_mem_owrite_log(true, "   %s:     %2s     base_qty: %7u  base_amt: %10zu\n", r, name,
                      t.base_qty, static_cast<size_t>(t.base_amt));
    dl_mem_owrite_log(true, "   %s:     %2s     base_mapped_qty: %7u  base_mapped_amt: %10zu\n", r,
                      name, t.base_mapped_qty, static_cast<size_t>(t.base_mapped_amt));
  }
}

void base_handle(dl_mem_handle* h, bool traced) {
  const char* r = "dl_mem_baseline";
  h->base_qty = h->curr_qty;
  h->base_amt = h->curr_amt;
  h->base_mapped_qty = h->mapped_qty;
  h->base_mapped_amt = h->mapped_amt;
  h->base_mgmt_qty = h->mgmt_qty;
  h->base_mgmt_amt = h->mgmt_amt;
  if (traced) {
    dl_mem_owrite_log(true, "   %s:     %3d    base_qty: %7u  base_amt: %10zu\n", r, h->hid,
                      h->base_qty, static_cast<size_t>(h->base_amt));
    dl_mem_owrite_log(true, "   %s:     %3d    base_mapped_qty: %7u  base_mapped_amt: %10zu\n", r,
                      h->hid, h->base_mapped_qty, static_cast<size_t>(h->base_mapped_amt));
    dl_mem_owrite_log(true, "   %s:     %3d    base_mgmt_qty: %7u  base_mgmt_amt: %10zu\n", r,
                      h->hid, h->base_mgmt_qty, static_cast<size_t>(h->base_mgmt_amt));
  }
  h->present_at_baseline = 1;
  HandleLock lk(h);
  for (int b = 0; b < DL_MEM_BUCKETS; ++b) {
    dl_mem_ptrs& bk = h->ptrs[b];
    for (int s = 0; bk.ptrs && s < bk.avail_ptrs; ++s)
      if (bk.ptrs[s].ptr) bk.ptrs[s].present_at_baseline = 1;
  }
}

// The information words; the first eight answer from the heap and take no filter.
const char* const kInfoWords[] = {
    "INITIAL_HEAP",   "BASELINE_HEAP",  "CURRENT_HEAP",    "HEAP_CHG_SINCE_BASELINE",
    "HEAP_CHG_SINCE_INITIAL", "HEAP_PCT_SINCE_BASELINE", "HEAP_PCT_SINCE_INITIAL", "UNTRACKED",
    "CURRENT_ALLOC",  "CURRENT_PTRS",   "CURRENT_MAPPED",  "BASELINE_ALLOC",
    "BASELINE_PTRS",  "BASELINE_MAPPED", "MAXIMUM_ALLOC",  "MAXIMUM_PTRS",
    "MAXIMUM_MAPPED", "CHG_SINCE_BASELINE", "PCT_SINCE_BASELINE",
};
constexpr int kNumInfoWords = sizeof kInfoWords / sizeof kInfoWords[0];
constexpr int kHeapWords = 8;

int64_t pct(int64_t change, int64_t base) { return base > 0 ? change * 100 / base : 0; }

int64_t info_answer(int word, const dl_mem_filters_t& f) {
  int64_t heap = dl_heapsize();
  int64_t initial = Dl_mem_init_heap;
  int64_t base = Dl_mem_base_heap;
  switch (word) {
    case 0: return initial;
    case 1: return base;
    case 2: return heap;
    case 3: return heap - base;
    case 4: return heap - initial;
    case 5: return pct(heap - base, base);
    case 6: return pct(heap - initial, initial);
    case 7: {
      int64_t used = 0;
      each_handle([&](dl_mem_handle* h) {
        used += static_cast<int64_t>(h->mgmt_amt + h->curr_amt);
      });
      return heap - initial - used;
    }
    default: break;
  }
  uint64_t sum = 0, base_sum = 0;
  each_handle([&](dl_mem_handle* h) {
    if (!handle_passes(h, f, true)) return;
    switch (word) {
      case 8: sum += h->curr_amt; break;
      case 9: sum += h->curr_qty; break;
      case 10: sum += h->mapped_amt; break;
      case 11: sum += h->base_amt; break;
      case 12: sum += h->base_qty; break;
      case 13: sum += h->base_mapped_amt; break;
      case 14: sum += h->max_amt; break;
      case 15: sum += h->max_qty; break;
      case 16: sum += h->max_mapped_amt; break;
      default:
        sum += h->curr_amt;
        base_sum += h->base_amt;
        break;
    }
  });
  if (word == 17) return static_cast<int64_t>(sum - base_sum);
  if (word == 18) {
    // Signed: a shrink is a negative percentage, not a wrapped one.
    if (sum == 0 || base_sum == 0) return 0;
    return pct(static_cast<int64_t>(sum - base_sum), static_cast<int64_t>(base_sum));
  }
  return static_cast<int64_t>(sum);
}

// The index of the one information word given, or -1.
int parse_info_word(const char* info) {
  if (std::strlen(info) > kMaxOptions) {
    set_error(DL_ARG_LIST_TOO_LONG);
    return -1;
  }
  char buf[kMaxOptions + 1];
  dl_strncpy(buf, info, sizeof buf);
  dl_options_t rows[kNumInfoWords];
  for (int i = 0; i < kNumInfoWords; ++i) {
    std::memset(&rows[i], 0, sizeof rows[i]);
    rows[i].group = 1;
    dl_strncpy(rows[i].option, kInfoWords[i], sizeof rows[i].option);
  }
  dl::Status st(0);
  int words = dl_process_options(buf, rows, kNumInfoWords, &st);
  int which = -1;
  for (int i = 0; words == 1 && i < kNumInfoWords; ++i)
    if (rows[i].state) which = i;
  if (which < 0) set_error(DL_OPT_UNKNOWN_OPTION);
  return which;
}

}  // namespace

extern "C" int dl_mem_baseline(const char* filter) {
  if (dl_mem_init()) return dl_mem_error();
  if (!on(Dl_mem_debug[kRecGlobal].trace)) return filter_failed(DL_MEM_NO_DEBUG);
  dl_mem_filters_t f;
  if (int err = dl_mem_init_filters(filter, &f)) return err;
  dl::MtxGuard g(Dl_mem_mtx.obj);
  bool traced = traces(kRecBaseline);
  bool where = filter && *filter;
  if (traced)
    dl_mem_owrite_log(true, "   %s:     Baselines will be set%s%s\n", "dl_mem_baseline",
                      where ? " where " : "", where ? filter : "");
  each_handle([&](dl_mem_handle* h) {
    if (handle_passes(h, f, true)) base_handle(h, traced);
  });
  for (int i = 0; i < Dl_mem_num_tags; ++i)
    if (tag_passes(&Dl_mem_tags[i], f)) base_tag(Dl_mem_tags[i], Dl_mem_tags[i].tag, traced, false);
  if (tag_passes(&Dl_mem_global_tag, f)) base_tag(Dl_mem_global_tag, "NONE", traced, true);
  Dl_mem_base_heap = dl_heapsize();
  return 0;
}

extern "C" int dl_mem_info(const char* info, const char* filter, int64_t* result) {
  if (dl_mem_init()) return -1;
  if (!result) {
    set_error(DL_NULL_ARGUMENT);
    return -1;
  }
  *result = 0;
  dl_mem_filters_t f;
  if (dl_mem_init_filters(filter, &f)) return -1;
  if (!info || !*info) return 0;
  int word = parse_info_word(info);
  if (word < 0) return -1;
  if (word < kHeapWords && filter && *filter) {
    set_error(DL_MEM_HEAP_FILTER);
    return -1;
  }
  dl::MtxGuard g(Dl_mem_mtx.obj);
  *result = info_answer(word, f);
  if (traces(kRecInfo))
    dl_mem_owrite_log(true, "   %s:         Answer to %s with %s is %zd\n", "dl_mem_info",
                      kInfoWords[word], filter ? filter : "", static_cast<ssize_t>(*result));
  return 0;
}
