// The memory manager: the handle table, handles and tags, the block
// allocator, the allocation entry points, the pointer registry with its typed
// trackers, and clearing and deleting handles.
//
// Locks: Dl_mem_mtx guards initialisation, handle creation and deletion, the
// tag pool and the table's growth; it is taken before any handle's mutex. The
// table itself is read without a lock: the current table is published through
// an atomic pointer, and a table replaced by a growth stays allocated until
// the exit handler, so a reader holding the old one never reads freed memory.

#include "dlmem.h"

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dlcommon.h"
#include "dlerror.h"
#include "dllocale.h"
#include "dllog.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dlutenv.h"
#include "dlutil.h"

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

// The debug log; all zero while closed.
dl_log_t Dl_mem_log = {};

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
  dl::MtxGuard g(Dl_mem_mtx.obj);
  ssize_t heap = dl_heapsize();
  std::snprintf(s.text, sizeof s.text, " (%zd %zd)", heap,
                Dl_mem_last_heap ? heap - Dl_mem_last_heap : 0);
  Dl_mem_last_heap = heap;
  return s;
}

void dump_after(int rec) {
  if (dumps(rec)) dl_mem_dump(&Dl_mem_log, "", 0);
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
  }
  ~HandleLock() {
    if (m_) m_->unlock();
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

int init_steps(const char* mem_options) {
  dl::Status st(0);
  Dl_mem_init_heap = dl_heapsize();
  Dl_mem_blocksize = sizeof(dl_mem_block);
  if (dl_mem_debug_init(&st)) set_error(st.error);
  if (mem_options && *mem_options) {
    char opts[kMaxOptions + 1];
    int n = std::snprintf(opts, sizeof opts, "%s $NOINIT", mem_options);
    if (n < 0 || static_cast<size_t>(n) >= sizeof opts) {
      set_error(DL_ARG_LIST_TOO_LONG);
      return -1;
    }
    if (dl_mem_options(opts, &st)) {
      set_error(st.error);
      return -1;
    }
  }
  if (traces(kRecGlobal)) dl_mallinfo();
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
  // Read before the module lock: the environment module takes its own lock
  // and may allocate.
  const char* mem_options = dl_getenv("DL_MEM_OPTIONS");
  dl::MtxGuard g(Dl_mem_mtx.obj);
  state = Dl_mem_initialized.load(std::memory_order_acquire);
  if (state == 1) return 0;
  if (state < 0 || Dl_mem_init_running) {
    set_error(DL_MODULE_FAILED);
    return -1;
  }
  Dl_mem_init_running = true;
  int rc = init_steps(mem_options);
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
  if (traces(kRecGlobal)) dl_mallinfo();
  if (Dl_mem_log.filename[0]) {
    dl::Status st(0);
    dl_log_close(&Dl_mem_log, &st);
  }
}
