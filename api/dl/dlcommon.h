// The status class, the failure fills every routine uses, process-wide
// objects and the foundation library's load hooks.
// Any thread may call these; a status belongs to one thread at a time.
#ifndef VORQUAL_DLCOMMON_H
#define VORQUAL_DLCOMMON_H

#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "vorqual/dlmsgno.h"
#include "vorqual/ktstatus.h"

namespace dl {

// The status record as the libraries use it internally: a ktstatus that can
// be thrown and can produce its own message text.
class Status : public ktstatus, public std::exception {
 public:
  Status() {}                          // fields are not cleared
  explicit Status(int) { init(); }     // full clear
  Status(const Status& other);         // ktstatus part only
  Status& operator=(const Status& other);
  ~Status() override {}

  void init();
  void clear();
  void fill(ktstatus* out) const;
  void copy(const ktstatus* in);
  const char* what() const noexcept override;

  const char* file = nullptr;
  int line = 0;
  int level = 0;
};

// A process-wide object of a module, constructed while the library loads.
template <typename T>
class GlobalObject {
 public:
  template <typename... Args>
  GlobalObject(const char* name, const char* file, int line, Args&&... args) try
      : obj(std::forward<Args>(args)...) {
  } catch (const std::exception& e) {
    report(name, file, line, e.what());
    throw;
  } catch (...) {
    report(name, file, line, nullptr);
    throw;
  }
  ~GlobalObject() {}

  T obj;

 private:
  static void report(const char* name, const char* file, int line, const char* what);
};

void global_object_report(const char* name, const char* file, int line, const char* what);

template <typename T>
void GlobalObject<T>::report(const char* name, const char* file, int line, const char* what) {
  global_object_report(name, file, line, what);
}

}  // namespace dl

typedef dl::Status dl_status_t;

// Clears and copies plain records.
extern "C" void dl_init_kt_status(ktstatus* s);
extern "C" void dl_copy_kt_status(ktstatus* s1, const ktstatus* s2);

// The failure fills. Each returns the status's error. `file` is the source
// file (its folder is stripped), `routine` the routine's name.
int dl_status_fail(ktstatus* st, int error, const char* file, const char* routine, int line);
int dl_status_syserr(ktstatus* st, int code, const char* file, const char* routine, int line);
int dl_status_nomem(ktstatus* st, const char* storage, size_t bytes, const char* file,
                    const char* routine, int line);
int dl_status_null_arg(ktstatus* st, const char* argname, const char* routine, const char* file,
                       int line);
// Ends a fill that concerns a file: msgs[0] the name, msgs[1] its 32-character
// trim, buffer = msgs[0].
void dl_status_file_args(ktstatus* st, const char* filename);
// Sets the pid, tid, location and host of a fill; location without routine
// when routine is null ("file:line").
void dl_status_stamp(ktstatus* st, const char* file, const char* routine, int line);

// Bounded copy into a fixed text field of a status.
template <size_t N>
inline void dl_status_text(char (&field)[N], const char* text) {
  size_t i = 0;
  if (text)
    for (; i + 1 < N && text[i]; ++i) field[i] = text[i];
  field[i] = '\0';
}

#define DL_FAIL(st, err) dl_status_fail((st), (err), __FILE__, __func__, __LINE__)
#define DL_SYSERR(st, code) dl_status_syserr((st), (code), __FILE__, __func__, __LINE__)
#define DL_NOMEM(st, storage, bytes) \
  dl_status_nomem((st), (storage), (bytes), __FILE__, __func__, __LINE__)
#define DL_NULL_ARG(st, name) dl_status_null_arg((st), (name), __func__, __FILE__, __LINE__)

// Load and unload hooks of the foundation library.
extern "C" void dll_main_attach();
extern "C" void dll_main_detach();

#endif
