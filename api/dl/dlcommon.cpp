// Status record operations, failure fills and the library's load hooks.

#include "dlcommon.h"

#include <cerrno>
#include <cstring>

#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlmsg.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dlutil.h"

static_assert(sizeof(ktstatus) == 4336, "ktstatus is a 4,336-byte wire image");
static_assert(offsetof(ktstatus, error) == 0 && offsetof(ktstatus, warn) == 4, "layout");
static_assert(offsetof(ktstatus, info) == 8 && offsetof(ktstatus, bufflen) == 12, "layout");
static_assert(offsetof(ktstatus, count) == 16 && offsetof(ktstatus, pid) == 24, "layout");
static_assert(offsetof(ktstatus, tid) == 28 && offsetof(ktstatus, transaction) == 32, "layout");
static_assert(offsetof(ktstatus, instance) == 36 && offsetof(ktstatus, cursor) == 40, "layout");
static_assert(offsetof(ktstatus, cpu) == 44 && offsetof(ktstatus, elapsed) == 48, "layout");
static_assert(offsetof(ktstatus, data) == 52 && offsetof(ktstatus, data64) == 184, "layout");
static_assert(offsetof(ktstatus, buffer) == 248 && offsetof(ktstatus, native_error) == 504, "layout");
static_assert(offsetof(ktstatus, location) == 760 && offsetof(ktstatus, context) == 1016, "layout");
static_assert(offsetof(ktstatus, msgs) == 1272 && offsetof(ktstatus, host) == 3320, "layout");
static_assert(offsetof(ktstatus, reserved) == 3384, "layout");

namespace {

void clear_texts(ktstatus* s) {
  s->buffer[0] = s->native_error[0] = s->location[0] = s->context[0] = s->host[0] = '\0';
  for (auto& m : s->msgs) m[0] = '\0';
  s->reserved[0] = '\0';
}

const char* base_name(const char* file) {
  if (!file) return "";
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

template <size_t N>
void copy_text(char (&to)[N], const char (&from)[N]) {
  if (from[0])
    dl_status_text(to, from);
  else
    to[0] = '\0';
}

}  // namespace

extern "C" void dl_init_kt_status(ktstatus* s) {
  if (!s) return;
  s->error = s->warn = s->info = 0;
  s->bufflen = 0;
  s->count = 0;
  s->pid = s->tid = s->transaction = s->instance = s->cursor = s->cpu = s->elapsed = 0;
  std::memset(s->data, 0, sizeof s->data);
  std::memset(s->data64, 0, sizeof s->data64);
  clear_texts(s);
}

extern "C" void dl_copy_kt_status(ktstatus* s1, const ktstatus* s2) {
  if (!s1 || !s2 || s1 == s2) return;
  s1->error = s2->error;
  s1->warn = s2->warn;
  s1->info = s2->info;
  s1->bufflen = s2->bufflen;
  s1->count = s2->count;
  s1->pid = s2->pid;
  s1->tid = s2->tid;
  s1->transaction = s2->transaction;
  s1->instance = s2->instance;
  s1->cursor = s2->cursor;
  s1->cpu = s2->cpu;
  s1->elapsed = s2->elapsed;
  std::memcpy(s1->data, s2->data, sizeof s1->data);
  std::memcpy(s1->data64, s2->data64, sizeof s1->data64);
  copy_text(s1->buffer, s2->buffer);
  copy_text(s1->native_error, s2->native_error);
  copy_text(s1->location, s2->location);
  copy_text(s1->context, s2->context);
  copy_text(s1->host, s2->host);
  for (int i = 0; i < KT_STATUS_MSGS; ++i) copy_text(s1->msgs[i], s2->msgs[i]);
}

namespace dl {

Status::Status(const Status& other) : ktstatus(), std::exception() {
  dl_init_kt_status(this);
  dl_copy_kt_status(this, &other);
}

Status& Status::operator=(const Status& other) {
  if (this != &other) dl_copy_kt_status(this, &other);
  return *this;
}

void Status::init() {
  dl_init_kt_status(this);
  file = nullptr;
  line = 0;
  level = 0;
}

void Status::clear() {
  error = warn = info = pid = tid = 0;
  clear_texts(this);
}

void Status::fill(ktstatus* out) const {
  if (!out || out == this) return;
  out->error = error;
  out->warn = warn;
  out->info = info;
  out->count = count;
  out->bufflen = bufflen;
  out->pid = pid;
  out->tid = tid;
  std::memcpy(out->data, data, sizeof data);
  std::memcpy(out->data64, data64, sizeof data64);
  dl_status_text(out->buffer, buffer);
  dl_status_text(out->native_error, native_error);
  dl_status_text(out->location, location);
  dl_status_text(out->context, context);
  dl_status_text(out->host, host);
  for (int i = 0; i < KT_STATUS_MSGS; ++i) dl_status_text(out->msgs[i], msgs[i]);
}

void Status::copy(const ktstatus* in) { dl_copy_kt_status(this, in); }

const char* Status::what() const noexcept {
  // reserved is work space, also on an otherwise constant status.
  auto* self = const_cast<Status*>(this);
  return dl_get_msg(error, KT_STATUS_RESERVED, self->reserved, this);
}

void global_object_report(const char* name, const char* file, int line, const char* what) {
  if (what)
    std::fprintf(stderr, "*E* Construction of global object %s failed at %s:%d: %s\n", name,
                 base_name(file), line, what);
  else
    std::fprintf(stderr, "*E* Construction of global object %s failed at %s:%d\n", name,
                 base_name(file), line);
}

}  // namespace dl

void dl_status_stamp(ktstatus* st, const char* file, const char* routine, int line) {
  st->pid = dl_getpid();
  st->tid = dl_gettid();
  if (routine)
    std::snprintf(st->location, sizeof st->location, "%s(%s):%d", base_name(file), routine, line);
  else
    std::snprintf(st->location, sizeof st->location, "%s:%d", base_name(file), line);
  dl_status_text(st->host, dl_hostname());
}

int dl_status_fail(ktstatus* st, int error, const char* file, const char* routine, int line) {
  if (!st) return error;
  st->error = error;
  st->warn = 0;
  st->info = 0;
  dl_status_stamp(st, file, routine, line);
  return error;
}

int dl_status_syserr(ktstatus* st, int code, const char* file, const char* routine, int line) {
  if (!st) return dl_error_no(code);
  if (code == EINTR) {
    int kind = dl_sys_poll_interrupt(1);
    if (kind != 0) {
      st->error = kind == 2 ? DL_USER_INTERRUPT : DL_TIMEOUT;
      st->warn = 0;
      st->info = kind == 2 ? EINTR : ETIMEDOUT;
      st->buffer[0] = '\0';
      dl_status_stamp(st, file, nullptr, line);
      dl_error_msg_r(st->info, st->native_error, sizeof st->native_error);
      return st->error;
    }
  }
  if (code == ERANGE) code = ENAMETOOLONG;
  dl_status_fail(st, dl_error_no(code), file, routine, line);
  st->info = code;
  dl_error_msg_r(code, st->native_error, sizeof st->native_error);
  return st->error;
}

int dl_status_nomem(ktstatus* st, const char* storage, size_t bytes, const char* file,
                    const char* routine, int line) {
  int err = errno;
  if (!st) return DL_NO_MEMORY;
  dl_status_fail(st, DL_NO_MEMORY, file, routine, line);
  st->info = err;
  dl_status_text(st->context, storage);
  st->data64[0] = static_cast<int64_t>(bytes);
  st->data64[1] = static_cast<int64_t>(dl_heapsize());
  dl_error_msg_r(err, st->native_error, sizeof st->native_error);
  return st->error;
}

int dl_status_null_arg(ktstatus* st, const char* argname, const char* routine, const char* file,
                       int line) {
  if (!st) return DL_NULL_ARGUMENT;
  dl_status_fail(st, DL_NULL_ARGUMENT, file, routine, line);
  dl_status_text(st->msgs[0], argname);
  dl_status_text(st->msgs[1], routine);
  return st->error;
}

void dl_status_file_args(ktstatus* st, const char* filename) {
  if (!st) return;
  dl_status_text(st->msgs[0], filename);
  if (dl_trim_filename(st->msgs[0], 32, st->msgs[1]) < 0) st->msgs[1][0] = '\0';
  dl_status_text(st->buffer, st->msgs[0]);
}

extern "C" void dll_main_attach() { dl_signal_dll("dl", true); }
extern "C" void dll_main_detach() { dl_signal_dll("dl", false); }

namespace {
struct LoadHooks {
  LoadHooks() { dll_main_attach(); }
  ~LoadHooks() { dll_main_detach(); }
};
LoadHooks load_hooks;
dl::DllCleanup dll_cleanup("dl");
}  // namespace
