// Memory handles: every allocation names its handle, source file and line, so
// that a handle can be cleared or deleted as a whole. Handle 1 management, 2
// data, 3 overhead. Memory calls report failure by a null pointer, 0 or -1 and
// leave the message number in dl_mem_error(). Any thread may call them; a
// handle created without MULTITHREADED belongs to one thread at a time.
#ifndef VORQUAL_DLMEM_H
#define VORQUAL_DLMEM_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

enum {
  DL_MEM_MGMT_HANDLE = 1,
  DL_MEM_DATA_HANDLE = 2,
  DL_MEM_OVHD_HANDLE = 3,
};

// Registration types of dl_mem_iregister and dl_mem_ideregister.
enum {
  DL_MEM_REG_EXTERNAL = 0,  // an outside pointer, released with free
  DL_MEM_REG_OBJECT = 1,    // an object made with new; ptr is its dl::MemTracker
  DL_MEM_REG_ARRAY = 2,     // an array made with new[]; ptr is its dl::MemTracker
  DL_MEM_REG_MAPPED = 3,    // a mapped region, only counted
};

namespace dl {

// Carries an object or array made with new in a handle's registry, so that
// deleting the handle deletes it with its proper destructor, and carries the
// static type of a pointer being deregistered.
class MemTracker {
 public:
  virtual ~MemTracker() {}
  virtual size_t size() const = 0;
  virtual void clear_ptr() = 0;
  virtual const void* get_raw_ptr() const = 0;
  virtual bool is_pointer() const = 0;
  virtual bool is_polymorphic() const = 0;
  virtual const std::type_info& type() const = 0;
  virtual bool static_matches_dynamic(const MemTracker* other) const = 0;
};

}  // namespace dl

bool dl_mem_typeinfo_is_ancestor(const std::type_info& a, const std::type_info& b);

namespace dl {

template <typename T>
class MemTrackerTemplate : public MemTracker {
 public:
  explicit MemTrackerTemplate(const T* p) : ptr(p) {}
  void clear_ptr() override { ptr = nullptr; }
  const void* get_raw_ptr() const override {
    if constexpr (std::is_polymorphic<T>::value)
      if (is_polymorphic() && ptr) return dynamic_cast<const void*>(ptr);
    return ptr;
  }
  bool is_pointer() const override { return std::is_pointer<T>::value; }
  const std::type_info& type() const override {
    if constexpr (std::is_polymorphic<T>::value)
      if (is_polymorphic() && ptr) return typeid(*ptr);
    return typeid(T);
  }

 protected:
  // Same run-time type name: the same text pointer or equal texts.
  bool names_match(const MemTracker* other) const {
    const char* a = typeid(T).name();
    const char* b = other->type().name();
    return a == b || std::strcmp(a, b) == 0;
  }

  const T* ptr;
};

template <typename T>
class MemObjectTracker : public MemTrackerTemplate<T> {
 public:
  explicit MemObjectTracker(const T* p) : MemTrackerTemplate<T>(p) {}
  ~MemObjectTracker() override { delete this->ptr; }
  size_t size() const override { return sizeof(*this); }
  bool is_polymorphic() const override { return std::is_polymorphic<T>::value; }
  bool static_matches_dynamic(const MemTracker* other) const override {
    if (std::is_polymorphic<T>::value && other->is_polymorphic())
      return dl_mem_typeinfo_is_ancestor(typeid(T), other->type());
    return this->names_match(other);
  }
};

template <typename T>
class MemArrayTracker : public MemTrackerTemplate<T> {
 public:
  explicit MemArrayTracker(const T* p) : MemTrackerTemplate<T>(p) {}
  ~MemArrayTracker() override { delete[] this->ptr; }
  size_t size() const override { return sizeof(*this); }
  bool is_polymorphic() const override { return false; }
  bool static_matches_dynamic(const MemTracker* other) const override {
    if (this->is_pointer() && other->is_pointer()) return true;
    return this->names_match(other);
  }
};

}  // namespace dl

extern "C" {
int dl_mem_init(void);
int dl_mem_inew_handle(const char* passed_option_string, const char* tag, const char* file,
                       int line);
int dl_mem_iclear_handle(int hid, const char* file, int line);
int dl_mem_idel_handle(int hid, const char* file, int line);

void* dl_mem_imalloc(int hid, size_t size, int align, const char* file, int line);
void* dl_mem_icalloc(int hid, size_t num, size_t size, int align, const char* file, int line);
void* dl_mem_irealloc(int hid, void* ptr, size_t size, int align, const char* file, int line);
void* dl_mem_irecalloc(int hid, void* ptr, size_t num, size_t size, size_t old_num, int align,
                       const char* file, int line);
void dl_mem_ifree(int hid, void* ptr, const char* file, int line);
char* dl_mem_istrdup(int hid, const char* ptr, const char* file, int line);

// Growable arrays: *arr points at element 0, preceded by two 64-bit words
// (last slot handed out, capacity). Result the slot index, or -1 (null arr),
// -2 (element size 0 or no memory), -3 (block factor 0).
int dl_mem_imarralloc(int hid, void** arr, size_t element_size, size_t block_factor,
                      const char* file, int line);
void dl_mem_iarrfree(int hid, void** arr, const char* file, int line);

ssize_t dl_mem_isize(int hid, const char* file, int line);
ssize_t dl_mem_imaxsize(int hid, const char* file, int line);
int dl_mem_ireset_max(int hid, const char* file, int line);
ssize_t dl_mem_tag_size(const char* tag);
int dl_mem_error(void);

// The registry: type is a DL_MEM_REG_ value; for objects and arrays ptr is a
// tracker, which the registry then owns.
void dl_mem_iregister(int hid, int type, void* ptr, size_t num, size_t size, const char* file,
                      int line);
void dl_mem_ideregister(int hid, int type, const void* ptr, const char* file, int line);
int dl_mem_ifind_ptr(const void* ptr, const char* file, int line);
int dl_mem_ihas_ptr(int hid, const void* ptr, const char* file, int line);
void dl_mem_track_ptr(const void* ptr);
void dl_mem_check(void);
bool dl_mem_debug_on(void);

// The exit handler registered by dl_mem_init.
void dl_mem_cleanup(int parm);

ssize_t dl_heapsize(void);
// The calling thread's stack size in bytes; 0 unlimited, -1 unknown.
ssize_t dl_stack_size(void);
}

// Objects and arrays made with new and kept in a handle's registry. On handle
// 2 without memory debugging they are plain new and delete.
template <typename T>
T* dl_mem_inew(int hid, const char* file, int line) {
  T* p = new T;
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on())
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, new dl::MemObjectTracker<T>(p), 1, sizeof(T), file,
                     line);
  else
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, p, 1, sizeof(T), file, line);
  return p;
}

template <typename T>
T* dl_mem_inew_array(int hid, size_t num, const char* file, int line) {
  T* p = new T[num];
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on())
    dl_mem_iregister(hid, DL_MEM_REG_ARRAY, new dl::MemArrayTracker<T>(p), num, sizeof(T), file,
                     line);
  else
    dl_mem_iregister(hid, DL_MEM_REG_ARRAY, p, num, sizeof(T), file, line);
  return p;
}

// Deregisters without deleting; type 1 and 2 carry the static type of p.
template <typename T>
void dl_mem_ideregister_template(int hid, int type, const T* p, const char* file, int line) {
  bool typed = hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on();
  if (typed && type == DL_MEM_REG_OBJECT) {
    dl::MemObjectTracker<T> t(p);
    dl_mem_ideregister(hid, type, &t, file, line);
    t.clear_ptr();
  } else if (typed && type == DL_MEM_REG_ARRAY) {
    dl::MemArrayTracker<T> t(p);
    dl_mem_ideregister(hid, type, &t, file, line);
    t.clear_ptr();
  } else {
    dl_mem_ideregister(hid, type, p, file, line);
  }
}

template <typename T>
void dl_mem_idelete(int hid, T* p, const char* file, int line) {
  dl_mem_ideregister_template<T>(hid, DL_MEM_REG_OBJECT, p, file, line);
  delete p;
}

template <typename T>
void dl_mem_idelete_array(int hid, T* p, const char* file, int line) {
  dl_mem_ideregister_template<T>(hid, DL_MEM_REG_ARRAY, p, file, line);
  delete[] p;
}

#define dl_mem_new_handle(opts, tag) dl_mem_inew_handle((opts), (tag), __FILE__, __LINE__)
#define dl_mem_clear_handle(hid) dl_mem_iclear_handle((hid), __FILE__, __LINE__)
#define dl_mem_del_handle(hid) dl_mem_idel_handle((hid), __FILE__, __LINE__)
#define dl_mem_malloc(hid, size) dl_mem_imalloc((hid), (size), 0, __FILE__, __LINE__)
#define dl_mem_calloc(hid, n, size) dl_mem_icalloc((hid), (n), (size), 0, __FILE__, __LINE__)
#define dl_mem_realloc(hid, p, size) dl_mem_irealloc((hid), (p), (size), 0, __FILE__, __LINE__)
#define dl_mem_recalloc(hid, p, n, size, old_n) \
  dl_mem_irecalloc((hid), (p), (n), (size), (old_n), 0, __FILE__, __LINE__)
#define dl_mem_free(hid, p) dl_mem_ifree((hid), (p), __FILE__, __LINE__)
#define dl_mem_strdup(hid, s) dl_mem_istrdup((hid), (s), __FILE__, __LINE__)
#define dl_mem_marralloc(hid, arr, esize, factor) \
  dl_mem_imarralloc((hid), reinterpret_cast<void**>(arr), (esize), (factor), __FILE__, __LINE__)
#define dl_mem_arrfree(hid, arr) \
  dl_mem_iarrfree((hid), reinterpret_cast<void**>(arr), __FILE__, __LINE__)
#define dl_mem_size(hid) dl_mem_isize((hid), __FILE__, __LINE__)
#define dl_mem_new(hid, T) dl_mem_inew<T>((hid), __FILE__, __LINE__)
#define dl_mem_new_array(hid, T, n) dl_mem_inew_array<T>((hid), (n), __FILE__, __LINE__)
#define dl_mem_delete(hid, p) dl_mem_idelete((hid), (p), __FILE__, __LINE__)
#define dl_mem_delete_array(hid, p) dl_mem_idelete_array((hid), (p), __FILE__, __LINE__)

// ---- The manager's records, for the memory units and their tests. ----

struct dl_mem_tag {
  char tag[3];
  uint64_t curr_amt;
  uint32_t curr_qty;
  uint64_t base_amt;
  uint32_t base_qty;
  uint64_t max_amt;
  uint32_t max_qty;
  uint64_t mapped_amt;
  uint32_t mapped_qty;
  uint64_t base_mapped_amt;
  uint32_t base_mapped_qty;
  uint64_t max_mapped_amt;
  uint32_t max_mapped_qty;
  dl_mem_tag* next;
};
typedef dl_mem_tag dl_mem_tag_t;

// A block's data area follows the header directly; offsets count from it.
struct dl_mem_block {
  dl_mem_block* next;
  uint64_t blocksize;
  uint64_t first_used;
  uint64_t first_free;
};
typedef dl_mem_block dl_mem_block_t;
static_assert(sizeof(dl_mem_block) == 32, "block data stays 16-byte aligned");

struct dl_mem_ptr {
  const void* ptr;  // null marks a free slot
  dl::MemTracker* tracker;
  const char* file;
  uint64_t num;
  uint64_t size;
  uint32_t sequence;
  uint16_t line;
  uint8_t type;
  uint8_t present_at_baseline;
};
typedef dl_mem_ptr dl_mem_ptr_t;

// One registry bucket; slot 0 of its array describes the array ('P').
struct dl_mem_ptrs {
  int32_t avail_ptrs;
  int32_t num_ptrs;
  dl_mem_ptr* ptrs;
  int32_t cached_ptr;
};
typedef dl_mem_ptrs dl_mem_ptrs_t;

#define DL_MEM_BUCKETS 512  // registry buckets per handle

namespace dl {
class Mtx;
}

struct dl_mem_handle {
  int32_t hid;
  uint64_t used;
  uint32_t sequence;
  uint64_t curr_amt;
  uint32_t curr_qty;
  uint64_t base_amt;
  uint32_t base_qty;
  uint64_t max_amt;
  uint32_t max_qty;
  uint64_t mgmt_amt;
  uint32_t mgmt_qty;
  uint64_t base_mgmt_amt;
  uint32_t base_mgmt_qty;
  uint64_t max_mgmt_amt;
  uint32_t max_mgmt_qty;
  uint64_t mapped_amt;
  uint32_t mapped_qty;
  uint64_t base_mapped_amt;
  uint32_t base_mapped_qty;
  uint64_t max_mapped_amt;
  uint32_t max_mapped_qty;
  dl_mem_tag* tag;
  uint8_t type;        // 'O' or 'D'
  uint8_t autofree;    // 'a' or 0
  uint8_t new_ptrs;
  uint8_t track_ptrs;
  uint8_t track_blocks;
  uint8_t blockmgmt;   // 'B' or 0
  uint64_t blocksize;
  uint8_t blockfree;
  uint32_t num_blocks;
  uint8_t present_at_baseline;
  uint8_t register_used;
  dl_mem_block* block;
  const char* file;
  int32_t line;
  dl_mem_ptrs ptrs[DL_MEM_BUCKETS];
  dl::Mtx* mtx;
};
typedef dl_mem_handle dl_mem_handle_t;

// One debug record: the switches of one manager routine.
struct dl_mem_debug {
  int32_t global;
  int32_t ctrlblks;
  int32_t debug;
  int32_t exceptions;
  int32_t summary;
  int32_t trace;
  char name[32];
  int32_t counter;
};
typedef dl_mem_debug dl_mem_debug_t;

#define DL_MEM_DEBUG_RECORDS 20

// Looks a handle number up: 0 with *handle set, or 5566 (also in
// dl_mem_error). `rec` is the calling routine's debug record.
int dl_mem_get_handle(int hid, dl_mem_handle** handle, int rec, const char* routine,
                      const char* file, int line);

// The record of an address in a handle's registry, or null; takes the
// handle's mutex.
dl_mem_ptr* dl_mem_get_ptr(dl_mem_handle* handle, const void* ptr);
// The current handle table (an array of atomic handle pointers) and its
// capacity; a table replaced by a growth stays readable until exit.
const void* dl_mem_handle_table(int* capacity);
// The exit treatment of one handle (dl_mem_cleanup).
void dl_mem_clean_handle(int hid);

// ---- Memory debugging, dumps, baselines and information ----
// Switches are plain stores: a thread allocating while another changes them
// may see a mix of old and new. Settings, option changes and the memory
// database are serialised by the module's own locks; dumps, baselines and
// information calls hold Dl_mem_mtx throughout and each handle's mutex while
// they read its records.
namespace dl {
class Status;
}
struct dl_log;
typedef struct dl_log dl_log_t;

#define DL_MEM_SETTINGS_SIZE 1024  // buffer of dl_mem_debug_settings
#define DL_MEM_OPTIONS_MAX 256     // longest option string, filter or list

// Dump option bits (dl_mem_dump, dl_mem_dump_config, DL_MEM_DUMP).
enum {
  DL_MEM_DUMP_SUMMARY = 0x1,
  DL_MEM_DUMP_HEAPSIZE = 0x2,
  DL_MEM_DUMP_HANDLES = 0x4,
  DL_MEM_DUMP_MGMT = 0x8,
  DL_MEM_DUMP_BLOCKS = 0x10,
  DL_MEM_DUMP_POINTERS = 0x20,
  DL_MEM_DUMP_COMPARISON = 0x40,
  DL_MEM_DUMP_GROWTH = 0x80,
  DL_MEM_DUMP_TERSE = 0x100,
  DL_MEM_DUMP_FLOCK = 0x200,
  DL_MEM_DUMP_PID = 0x400,
  DL_MEM_DUMP_TID = 0x800,
  DL_MEM_DUMP_TIMESTAMP = 0x1000,
  DL_MEM_DUMP_MILLISECONDS = 0x2000,
};

extern "C" {
// Switches from an option string (CTRLBLKS, DEBUG, EXCEPTIONS, SUMMARY, TRACE,
// OFF, LOGFILE, APPEND, FLUSH; other words go to dl_mem_options).
int dl_mem_debug_config(const char* option_string, dl::Status* status);
// The switches in force as an option string; buffer of DL_MEM_SETTINGS_SIZE.
int dl_mem_debug_settings(char* buffer, dl::Status* status);
int dl_mem_dump_config(const char* option_list, dl::Status* status);
// 0, or the message number (also in dl_mem_error).
int dl_mem_baseline(const char* filter);
// 0 with *result set, or -1 with dl_mem_error set.
int dl_mem_info(const char* info, const char* filter, int64_t* result);
ssize_t dl_page_size(void);
}

// Reads DL_MEM_DEBUG and DL_MEM_DUMP once; call it without holding Dl_mem_mtx.
int dl_mem_debug_init(dl::Status* status);
int dl_mem_options(const char* option_string, dl::Status* status);
void dl_mem_owrite_log(bool lock, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One line to `log` behind the prefix of `bits` (DL_MEM_DUMP_PID ...); never
// locks the file.
void dl_mem_fprintf(dl_log_t* log, int bits, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes the line prefix of `bits` (at most 64 bytes); returns its length.
int dl_mem_prefix(char* buffer, int bits);
const char* dl_mem_file_name(const char* file, const dl_mem_debug_t* rec);
void dl_mem_write_db(int hid, char event, const void* ptr, size_t num, size_t size,
                     const char* file, int line, int64_t change);
void dl_mallinfo(void);
void dl_mem_dump(dl_log_t* log, const char* filter, unsigned int options);

// Dump filters; the flags are 0 any, 1 TRUE, 255 FALSE.
struct dl_mem_filters {
  int32_t handle;  // 0 any
  char tag[3];     // empty any
  uint8_t no_tag;
  char type;  // 'D', 'O' or 0
  uint8_t blockmgmt;
  uint8_t autofree;
  uint8_t new_handle;
  uint8_t new_ptrs;
};
typedef dl_mem_filters dl_mem_filters_t;

// 0, or 11102 (or 10037 for a string too long) or 11103, also in dl_mem_error.
int dl_mem_init_filters(const char* filter, dl_mem_filters_t* filters);
// 0 when the handle passes.
int dl_mem_filter_handle(const dl_mem_handle* handle, const dl_mem_filters_t* filters);
#define DL_MEM_LOCATION_SIZE 300  // buffer of dl_mem_location_string
#define DL_MEM_GROWTH_SIZE 48     // buffer of dl_mem_growth_string
char* dl_mem_location_string(const char* file, int line, char* buffer);
char* dl_mem_growth_string(uint64_t baseline, uint64_t current, char* buffer);

#endif
