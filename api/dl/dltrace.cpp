// The trace service: trace files (handle table, options, opening with header
// blocks, closing, clean-up), messages (prefix, wrapping, START/STOP window,
// TAIL ring with its buffer pool, dumps, stack traces) and the channels that
// modules write to (global trace file, standard output, dump channels).
//
// Lock order: Dl_trace_mtx, a file's trace lock, the shared log's file lock,
// the buffer pool's lock. INTERNAL and UNSAFE messages take no lock; UNSAFE
// ones (signal handlers) allocate nothing and skip the window and the ring.

#include "dltrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>

#include "dlfile.h"
#include "dllocale.h"
#include "dlmask.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlstack.h"
#include "dlsys.h"
#include "dltime.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "dlutsys.h"

namespace {

constexpr int kTableStep = 16;             // slots added when the handle table is full
constexpr int kRingGrow = 32;              // ring slots added while only sysinfo keeps lines
constexpr size_t kUnsafeArea = 4096;       // formatting area inside a signal handler
constexpr size_t kStageSize = 1024;        // bytes gathered before one write to the file
constexpr int kLineTemplate = 1024;        // ';' and 1022 dashes
constexpr int kInvalidMax = 256;           // characters kept of the invalid-options text
constexpr int kDumpOptionsMax = 256;       // longest dump option list
constexpr int kStackFrames = 50;
const char kReleaseVersion[] = "0.1.0.0";  // the release: four dot-separated numbers
const size_t kPoolSizes[] = {80, 160, 320, 560, 880, 1280, 1760, 2147483647};
constexpr int kPoolClasses = sizeof kPoolSizes / sizeof kPoolSizes[0];

constexpr dl_ftrace_opts kDefaultOpts = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         80, 1024, 8, 0, -1, -1, -1};
constexpr dl_ftrace_opts kGlobalOpts = {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0,
                                        80, 1024, 8, 0, -1, -1, -1};

dl::GlobalObject<dl::Mtx> _Dl_trace_mtx_obj("Dl_trace_mtx", __FILE__, __LINE__);
dl::GlobalObject<dl::Mtx> _Dl_ftrace_buf_mtx_obj("Dl_ftrace_buf_mtx", __FILE__, __LINE__);
dl::Mtx& Dl_trace_mtx = _Dl_trace_mtx_obj.obj;

std::atomic<dl_trace**> Dl_traces{nullptr};
std::atomic<int> Dl_avail_traces{0};
std::atomic<int> Dl_used_traces{0};
std::atomic<int> Dl_trace_initialized{0};
std::atomic<int> Dl_trace_global{0};
std::atomic<int> Dl_trace_stdout{0};  // -1 once its opening failed
bool Dl_trace_initializing = false;
dl_ftrace_opts Dl_trace_default_opts = kDefaultOpts;
dl_ftrace_opts Dl_trace_opts = kGlobalOpts;
char Dl_trace_filename[256];
char Dl_ftrace_line[kLineTemplate];
dl_ftrace_buf* Dl_ftrace_bufs[kPoolClasses];
const size_t* const Dl_ftrace_bufsizes = kPoolSizes;

bool trace_is_std_name(const char* name) {
  return strcasecmp(name, "stderr") == 0 || strcasecmp(name, "stdout") == 0;
}

// ---------------------------------------------------------------------------
// Failures

int trace_module_failed(dl_status_t* st) {
  DL_FAIL(st, DL_MODULE_FAILED);
  dl_status_text(st->msgs[0], "dltrace");
  dl_status_text(st->buffer, "dltrace");
  return st->error;
}

int trace_nomem(dl_status_t* st, const char* what, size_t bytes, int err) {
  DL_NOMEM(st, what, bytes);
  st->info = err;
  ssize_t heap = dl_heapsize();
  st->data64[1] = heap < 0 ? 0 : heap;
  dl_status_text(st->native_error, std::strerror(err));
  return st->error;
}

int trace_bad_handle(dl_status_t* st, int h) {
  DL_FAIL(st, DL_TRACE_BAD_HANDLE);
  st->info = h;
  return st->error;
}

// ---------------------------------------------------------------------------
// Handle table

dl_trace* trace_slot(int h) {
  dl_trace** table = Dl_traces.load();
  if (!table || h < 1 || h >= Dl_avail_traces.load()) return nullptr;
  return table[h];
}

// Looks a handle up; the module mutex only while the table is near full,
// since only then can an opening move it.
dl_trace* trace_lookup(int h, bool may_lock) {
  if (Dl_trace_initialized.load() != 1) return nullptr;
  if (may_lock && Dl_used_traces.load() + 1 >= Dl_avail_traces.load() - 9) {
    dl::MtxGuard g(Dl_trace_mtx);
    return trace_slot(h);
  }
  return trace_slot(h);
}

int trace_assign_handle(dl_trace* f, dl_status_t* st) {
  dl::MtxGuard g(Dl_trace_mtx);
  int avail = Dl_avail_traces.load();
  dl_trace** table = Dl_traces.load();
  if (Dl_used_traces.load() >= avail) {
    int grown = Dl_used_traces.load() + kTableStep;
    size_t bytes = sizeof(dl_trace*) * grown;
    auto* t = static_cast<dl_trace**>(dl_mem_calloc(DL_MEM_OVHD_HANDLE, grown, sizeof(dl_trace*)));
    if (!t) return trace_nomem(st, "Dl_traces", bytes, ENOMEM);
    std::memcpy(t, table, sizeof(dl_trace*) * avail);
    Dl_traces = t;
    Dl_avail_traces = grown;
    dl_mem_free(DL_MEM_OVHD_HANDLE, table);
    table = t;
    avail = grown;
  }
  for (int h = 1; h < avail; ++h) {
    if (table[h]) continue;
    table[h] = f;
    f->handle = h;
    ++Dl_used_traces;
    return 0;
  }
  return trace_nomem(st, "Dl_traces", sizeof(dl_trace*) * avail, ENOMEM);
}

void trace_release_handle(dl_trace* f) {
  dl::MtxGuard g(Dl_trace_mtx);
  dl_trace** table = Dl_traces.load();
  if (table && f->handle > 0 && f->handle < Dl_avail_traces.load() && table[f->handle] == f) {
    table[f->handle] = nullptr;
    --Dl_used_traces;
  }
}

// ---------------------------------------------------------------------------
// Buffer pool

int trace_pool_class(size_t size) {
  for (int i = 0; i < kPoolClasses; ++i)
    if (Dl_ftrace_bufsizes[i] >= size) return i;
  return kPoolClasses - 1;
}

dl_ftrace_buf* dl_ftrace_get_buf(size_t size) {
  int k = trace_pool_class(size);
  dl::MtxGuard g(_Dl_ftrace_buf_mtx_obj.obj);
  dl_ftrace_buf** link = &Dl_ftrace_bufs[k];
  for (; *link; link = &(*link)->next) {
    if (k < kPoolClasses - 1 || (*link)->bufsize > size) {
      dl_ftrace_buf* b = *link;
      *link = b->next;
      b->next = nullptr;
      b->msgsize = 0;
      return b;
    }
  }
  size_t cap = k < kPoolClasses - 1 ? Dl_ftrace_bufsizes[k] : size;
  auto* b = static_cast<dl_ftrace_buf*>(dl_mem_calloc(DL_MEM_OVHD_HANDLE, 1, sizeof(dl_ftrace_buf)));
  if (!b) return nullptr;
  b->buf = static_cast<char*>(dl_mem_malloc(DL_MEM_OVHD_HANDLE, cap));
  if (!b->buf) {
    dl_mem_free(DL_MEM_OVHD_HANDLE, b);
    return nullptr;
  }
  b->bufsize = cap;
  return b;
}

void dl_ftrace_free_buf(dl_ftrace_buf* b) {
  if (!b) return;
  b->msgsize = 0;
  int k = trace_pool_class(b->bufsize);
  dl::MtxGuard g(_Dl_ftrace_buf_mtx_obj.obj);
  b->next = Dl_ftrace_bufs[k];
  Dl_ftrace_bufs[k] = b;
}

void dl_ftrace_free_all_bufs() {
  dl::MtxGuard g(_Dl_ftrace_buf_mtx_obj.obj);
  for (auto& head : Dl_ftrace_bufs) {
    while (head) {
      dl_ftrace_buf* b = head;
      head = b->next;
      dl_mem_free(DL_MEM_OVHD_HANDLE, b->buf);
      dl_mem_free(DL_MEM_OVHD_HANDLE, b);
    }
  }
}

// ---------------------------------------------------------------------------
// Output: a message goes to the file (gathered into a few writes) or into a
// kept buffer, which is never written past its capacity; the count covers
// everything offered either way.

struct TraceSink {
  TraceSink(dl_trace* file, char* kept, size_t capacity, bool direct)
      : f(file), buf(kept), cap(capacity), to_file(direct) {}
  dl_trace* f;
  char* buf;   // kept buffer; null with to_file false: count only
  size_t cap;
  bool to_file;
  size_t len = 0;
  char stage[kStageSize];
  size_t staged = 0;

  void put(const char* p, size_t n) {
    len += n;
    if (to_file) {
      while (n > 0) {
        if (staged == sizeof stage) drain();
        size_t k = n < sizeof stage - staged ? n : sizeof stage - staged;
        std::memcpy(stage + staged, p, k);
        staged += k;
        p += k;
        n -= k;
      }
    } else if (buf && cap > 0) {
      size_t used = len - n;
      if (used < cap - 1) {
        size_t k = n < cap - 1 - used ? n : cap - 1 - used;
        std::memcpy(buf + used, p, k);
        buf[used + k] = '\0';
      }
    }
  }
  void blanks(int n) {
    static const char kBlanks[] = "                                ";
    while (n > 0) {
      int k = n < 32 ? n : 32;
      put(kBlanks, k);
      n -= k;
    }
  }
  void drain() {
    if (staged) dl_log_write(&f->log, stage, static_cast<int>(staged), &f->fstatus);
    staged = 0;
  }
};

// ---------------------------------------------------------------------------
// Prefix and effective settings

bool trace_bit(int opts, int on, int off, bool file_on) {
  return (opts & on) || (file_on && !(opts & off));
}

// Builds the prefix of a message into f->prefix; in size-only mode only its
// length from the fixed widths.
void dl_ftrace_prefix(dl_trace* f, int opts, bool size_only) {
  const dl_ftrace_opts& o = f->opts;
  bool pid = trace_bit(opts, DL_TRACE_OPT_PID, DL_TRACE_OPT_NO_PID, o.pid);
  bool tid = trace_bit(opts, DL_TRACE_OPT_TID, DL_TRACE_OPT_NO_TID, o.tid);
  bool date = trace_bit(opts, DL_TRACE_OPT_DATE, DL_TRACE_OPT_NO_DATE, o.date);
  bool time = trace_bit(opts, DL_TRACE_OPT_TIMESTAMP, DL_TRACE_OPT_NO_TIMESTAMP, o.timestamp);
  bool ms = trace_bit(opts, DL_TRACE_OPT_MILLISECONDS, DL_TRACE_OPT_NO_MILLISECONDS,
                      o.milliseconds);
  if (size_only) {
    f->prefix_len = (pid ? 8 : 0) + (tid ? 8 : 0) + (date ? 11 : 0) + (time ? (ms ? 13 : 9) : 0);
    return;
  }
  char* p = f->prefix;
  size_t room = sizeof f->prefix;
  size_t n = 0;
  auto add = [&](int k) {
    if (k > 0 && n + k < room) n += k;
    p[n] = '\0';
  };
  p[0] = '\0';
  if (pid) add(std::snprintf(p + n, room - n, "P%-6.d ", dl_getpid()));
  if (tid) add(std::snprintf(p + n, room - n, "T%-6.d ", dl_gettid()));
  if (date || time) {
    time_t now;
    int msec = 0;
    if (time && ms) {
      dl_timestamp ts{};
      dl_timestamp_now(&ts);
      now = static_cast<time_t>(ts.sec);
      msec = ts.usec / 1000;
    } else {
      now = std::time(nullptr);
    }
    struct tm tm{};
    dl_localtime_safe(&now, &tm);
    if (date)
      add(std::snprintf(p + n, room - n, "%4.4d-%2.2d-%2.2d ", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday));
    if (time && ms)
      add(std::snprintf(p + n, room - n, "%2.2d:%2.2d:%2.2d.%3.3d ", tm.tm_hour, tm.tm_min,
                        tm.tm_sec, msec));
    else if (time)
      add(std::snprintf(p + n, room - n, "%2.2d:%2.2d:%2.2d ", tm.tm_hour, tm.tm_min, tm.tm_sec));
  }
  f->prefix_len = static_cast<uint16_t>(n);
}

struct TraceEffective {
  bool lf;      // L
  bool crdrop;
  int flush;    // F
};

TraceEffective trace_effective(const dl_trace* f, int opts) {
  TraceEffective e;
  e.lf = (opts & (DL_TRACE_OPT_LF | DL_TRACE_OPT_INTERNAL)) ||
         (f->opts.lf && !(opts & DL_TRACE_OPT_NO_LF));
  e.crdrop = (opts & DL_TRACE_OPT_NO_CR) || (f->opts.no_cr && !(opts & DL_TRACE_OPT_CR));
  if (f->opts.flush == 0 || (opts & DL_TRACE_OPT_NO_FLUSH))
    e.flush = (opts & DL_TRACE_OPT_FLUSH) ? 1 : 0;
  else
    e.flush = f->opts.flush;
  return e;
}

// ---------------------------------------------------------------------------
// Line layout: the text is written as lines of at most W columns after the
// prefix; a broken line ends in a backslash and the next begins with ">>".

void trace_put_line(TraceSink* s, const dl_trace* f, bool cont, const char* text, size_t k,
                    int pad, bool broken, bool ended) {
  s->put(f->prefix, f->prefix_len);
  if (cont) s->put(">>", 2);
  s->put(text, k);
  s->blanks(pad);
  if (broken) s->put("\\\n", 2);
  else if (ended) s->put("\n", 1);
}

size_t trace_layout(const dl_trace* f, const char* t, size_t n, bool lf, bool crdrop, int* pos,
                    TraceSink* s) {
  int width = static_cast<int>(f->opts.pagewidth) - f->prefix_len - (lf ? 1 : 0);
  int tab = f->opts.tabstop;
  size_t before = s->len;
  size_t o = 0;
  bool cont = false;
  while (o < n) {
    int a = cont ? width - 2 : width;
    int c = cont ? 0 : *pos;
    size_t start = o;
    int pad = 0;
    bool tab_stop = false;
    if (t[o] != '\n' && c < a) {
      while (o < n && t[o] != '\n') {
        if (t[o] == '\t' && tab > 0) {
          int next = (c / tab + 1) * tab;
          if (next >= a) {
            if (o == start) {  // a tab opening the line is taken as one column
              ++o;
              ++c;
            } else {
              pad = a - c - 1;
              tab_stop = true;
            }
            break;
          }
          c = next;
          ++o;
        } else {
          ++c;
          ++o;
          if (c >= a) break;
        }
      }
    } else if (t[o] != '\n') {
      ++o;
      ++c;
    }
    size_t k = o - start;
    bool ended = false, broken = false, lf_text = false;
    if (o < n && t[o] == '\n') {
      if (lf) {
        if (crdrop && k > 0 && t[o - 1] == '\r') --k;
        ended = true;
      } else {
        ++k;
        lf_text = true;
      }
      ++o;
    } else if (o + 1 < n && t[o] == '\r' && t[o + 1] == '\n' && lf && crdrop) {
      o += 2;
      ended = true;
    } else if (o < n) {
      if (!tab_stop && k > 1) {
        --k;
        --o;
      }
      broken = true;
    } else if (lf) {
      ended = true;
    } else {
      *pos = c + (cont ? 2 : 0);
    }
    trace_put_line(s, f, cont, t + start, k, pad, broken, ended);
    if (ended || broken || lf_text) *pos = 0;
    cont = broken;
  }
  if (n == 0 || (lf && t[n - 1] == '\n')) trace_put_line(s, f, false, "", 0, 0, false, lf);
  return s->len - before;
}

// ---------------------------------------------------------------------------
// Direct writes, separators and banners (the caller holds the locks)

// Formats a trace text: UNSAFE into the caller's fixed area (no allocation),
// else into one of the record's growing buffers. *text is where it lies.
int trace_format(dl_trace* f, bool unsafe, char* area, size_t area_size, char** buf, size_t* size,
                 const char* msg, va_list args, const char** text) {
  va_list ap;
  va_copy(ap, args);
  int n;
  if (unsafe) {
    n = dl_vsnprintf(area, area_size, msg, ap);
    *text = area;
  } else {
    n = f->mem_handle == DL_MEM_OVHD_HANDLE ? dl_vsmprintf_ovhd(buf, size, msg, ap)
                                            : dl_vsmprintf(buf, size, msg, ap);
    *text = *buf;
  }
  va_end(ap);
  return n;
}

int dl_ftrace_vfprintf(dl_trace* f, bool unsafe, const char* msg, va_list args) {
  char area[kUnsafeArea];
  const char* text = area;
  int n = trace_format(f, unsafe, area, sizeof area, &f->fprintf_buf, &f->fprintf_size, msg, args,
                       &text);
  if (n < 0) return n;
  return dl_log_write(&f->log, text, n, &f->fstatus) ? -1 : n;
}

int dl_ftrace_fprintf(dl_trace* f, bool unsafe, const char* msg, ...)
    __attribute__((format(printf, 3, 4)));
int dl_ftrace_fprintf(dl_trace* f, bool unsafe, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  int n = dl_ftrace_vfprintf(f, unsafe, msg, ap);
  va_end(ap);
  return n;
}

int trace_vmsg_record(dl_trace* f, int opts, const char* msg, va_list vargs);

int trace_msg_record(dl_trace* f, int opts, const char* msg, ...)
    __attribute__((format(printf, 3, 4)));
int trace_msg_record(dl_trace* f, int opts, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  int n = trace_vmsg_record(f, opts, msg, ap);
  va_end(ap);
  return n;
}

int trace_separator_width(dl_trace* f, int opts) {
  dl_ftrace_prefix(f, DL_TRACE_OPT_INTERNAL | opts, false);
  int w = static_cast<int>(f->opts.pagewidth) - f->prefix_len - 1;
  if (w < 1) w = 1;
  if (w > kLineTemplate - 1) w = kLineTemplate - 1;
  return w;
}

void trace_separator(dl_trace* f, int opts) {
  int w = trace_separator_width(f, opts);
  trace_msg_record(f, DL_TRACE_OPT_INTERNAL | opts, "%.*s", w, Dl_ftrace_line);
}

// A separator line of w columns written directly to the file.
void trace_direct_separator(dl_trace* f, bool unsafe, int w) {
  if (w < 1) w = 1;
  if (w > kLineTemplate - 1) w = kLineTemplate - 1;
  dl_ftrace_fprintf(f, unsafe, "%s%.*s\n", f->prefix, w, Dl_ftrace_line);
}

void trace_banner(dl_trace* f, int opts, const char* text) {
  trace_separator(f, opts);
  trace_msg_record(f, DL_TRACE_OPT_INTERNAL | opts, "%s", text);
  trace_separator(f, opts);
}

// Takes (take true) or releases the trace lock and the file lock of f.
void trace_locks(dl_trace* f, bool take, bool tlock, bool flock) {
  dl::Status st;
  if (take) {
    if (tlock) f->mtx->lock();
    if (flock) dl_log_lock(&f->log, true, &st);
  } else {
    if (flock) dl_log_unlock(&f->log, true, &st);
    if (tlock) f->mtx->unlock();
  }
}

// A banner block under locks the caller does not hold yet.
void trace_locked_banner(dl_trace* f, bool tlock, bool flock, int opts, const char* text) {
  trace_locks(f, true, tlock, flock);
  trace_banner(f, opts, text);
  trace_locks(f, false, tlock, flock);
}

// ---------------------------------------------------------------------------
// START/STOP window: 0 when the message may be written, -1 when dropped.

int dl_ftrace_check_num(dl_trace* f, bool msg, bool no_tlock, bool no_flock, bool unsafe) {
  int m = f->num + 1;
  int bits = unsafe ? DL_TRACE_OPT_UNSAFE : 0;
  bool tlock = !no_tlock && !unsafe;
  bool flock = !no_flock && !unsafe;
  char text[128];
  if (f->opts.start != -1) {
    if (m < f->opts.start) {
      ++f->num;
      return -1;
    }
    if (m == f->opts.start && msg) {
      std::snprintf(text, sizeof text,
                    ";  beginning trace file at message #%d due to START option", m);
      trace_locked_banner(f, tlock, flock, bits, text);
    }
  }
  if (f->opts.stop != -1) {
    if (f->num == f->opts.stop) {
      std::snprintf(text, sizeof text, ";  stopping trace file at message #%d due to STOP option",
                    f->num);
      trace_locked_banner(f, tlock, flock, bits, text);
      ++f->num;
      return -1;
    }
    if (f->num > f->opts.stop) {
      ++f->num;
      return -1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Kept messages

// Takes the next ring slot, returning the oldest message's buffer to the
// pool; false when no larger ring can be had.
bool trace_ring_advance(dl_trace* f) {
  bool grows = f->opts.tail == -1;  // only sysinfo keeps lines: never wraps
  if (grows && f->cur + 1 >= f->avail) {
    int slots = f->avail + kRingGrow;
    auto* bufs = static_cast<dl_ftrace_buf**>(
        dl_mem_calloc(f->mem_handle, slots, sizeof(dl_ftrace_buf*)));
    if (!bufs) return false;
    if (f->bufs) std::memcpy(bufs, f->bufs, sizeof(dl_ftrace_buf*) * f->avail);
    dl_mem_free(f->mem_handle, f->bufs);
    f->bufs = bufs;
    f->avail = slots;
  }
  f->cur = grows ? f->cur + 1 : (f->cur + 1) % f->avail;
  dl_ftrace_free_buf(f->bufs[f->cur]);
  f->bufs[f->cur] = nullptr;
  return true;
}

// The trace service stops for lack of memory: the file's window closes.
int trace_out_of_memory(dl_trace* f, int width) {
  trace_direct_separator(f, false, width);
  dl_ftrace_fprintf(f, false, "%s;  ERROR: trace service stopping due to insufficient memory\n",
                    f->prefix);
  trace_direct_separator(f, false, width);
  f->opts.stop = f->num;
  ++f->num;
  return -1;
}

// Writes the kept messages oldest first: for a tail from slot cur + 1 round
// to cur, else from slot 0. Buffers go back to the pool when `release`.
void trace_write_ring(dl_trace* f, bool release) {
  if (!f->bufs || f->avail <= 0) return;
  int first = f->opts.tail == -1 ? 0 : f->cur + 1;
  for (int i = 0; i < f->avail; ++i) {
    int slot = (first + i) % f->avail;
    dl_ftrace_buf* b = f->bufs[slot];
    if (!b) continue;
    size_t n = b->msgsize < b->bufsize ? b->msgsize : b->bufsize - 1;
    dl_log_write(&f->log, b->buf, static_cast<int>(n), &f->fstatus);
    if (release) {
      dl_ftrace_free_buf(b);
      f->bufs[slot] = nullptr;
    }
  }
}

void trace_free_ring(dl_trace* f) {
  if (!f->bufs) return;
  for (int i = 0; i < f->avail; ++i) dl_ftrace_free_buf(f->bufs[i]);
  dl_mem_free(f->mem_handle, f->bufs);
  f->bufs = nullptr;
  f->avail = 0;
  f->cur = -1;
}

void trace_tail_banner(dl_trace* f, int opts) {
  int first = f->num <= f->opts.tail ? 1 : f->num - f->opts.tail + 1;
  char text[128];
  std::snprintf(text, sizeof text, ";  beginning trace file at message #%d due to TAIL=%d option",
                first, f->opts.tail);
  trace_banner(f, opts, text);
}

// ---------------------------------------------------------------------------
// Writing a message (the caller holds the trace lock unless the bits say
// otherwise).

int trace_vmsg_record(dl_trace* f, int opts, const char* msg, va_list vargs) {
  bool internal = opts & DL_TRACE_OPT_INTERNAL;
  bool unsafe = opts & DL_TRACE_OPT_UNSAFE;
  bool outside = internal || unsafe || (opts & DL_TRACE_OPT_IMMEDIATE);
  bool no_flock = opts & (DL_TRACE_OPT_NO_TLOCK | DL_TRACE_OPT_NO_FLOCK);
  if (!outside && dl_ftrace_check_num(f, true, true, no_flock, false)) return 0;
  TraceEffective e = trace_effective(f, opts);
  char area[kUnsafeArea];
  const char* text = area;
  int n = trace_format(f, unsafe, area, sizeof area, &f->vmsg_buf, &f->vmsg_size, msg, vargs,
                       &text);
  if (n < 0) return n;
  dl_ftrace_prefix(f, opts, false);
  if (opts & DL_TRACE_OPT_SILENT) {
    if (!internal) ++f->num;
    return 0;
  }
  bool flock = !(internal || unsafe || no_flock);
  if (flock) trace_locks(f, true, false, true);
  bool ring = !unsafe && ((f->opts.tail != -1 && !outside) || f->processing_sysinfo);
  int width = static_cast<int>(f->opts.pagewidth) - f->prefix_len - (e.lf ? 1 : 0);
  TraceSink sink{f, nullptr, 0, !ring};
  dl_ftrace_buf* kept = nullptr;
  int result;
  if (ring) {
    TraceSink counter{f, nullptr, 0, false};
    int pos = f->pos;
    size_t need = trace_layout(f, text, n, e.lf, e.crdrop, &pos, &counter) + 1;
    if (!trace_ring_advance(f) || !(kept = dl_ftrace_get_buf(need))) {
      result = trace_out_of_memory(f, width);
      if (flock) trace_locks(f, false, false, true);
      return result;
    }
    f->bufs[f->cur] = kept;
    sink.buf = kept->buf;
    sink.cap = kept->bufsize;
  }
  size_t written = trace_layout(f, text, n, e.lf, e.crdrop, &f->pos, &sink);
  sink.drain();
  if (!internal) ++f->num;
  if (kept) {
    kept->msgsize = written;
    if (written >= kept->bufsize) {
      trace_direct_separator(f, false, width);
      dl_ftrace_fprintf(f, false, "%s;  WARNING: dl_trace_msg: msgsize (%zu) > bufsize (%zu)\n",
                        f->prefix, written, kept->bufsize);
      trace_direct_separator(f, false, width);
    }
  }
  if (e.flush && f->num % e.flush == 0) dl_log_flush(&f->log, &f->fstatus);
  if (flock) trace_locks(f, false, false, true);
  return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

// ---------------------------------------------------------------------------
// Buffer dumps

const char kHex[] = "0123456789abcdef";

// The 56-character row text of up to 16 bytes.
void trace_dump_row(const unsigned char* p, size_t k, char* row) {
  size_t o = 0;
  for (size_t i = 0; i < 16; ++i) {
    row[o++] = i < k ? kHex[p[i] >> 4] : ' ';
    row[o++] = i < k ? kHex[p[i] & 15] : ' ';
    if (i % 4 == 3) row[o++] = ' ';
  }
  for (int i = 0; i < 4; ++i) row[o++] = ' ';
  for (size_t i = 0; i < 16; ++i)
    row[o++] = i < k ? (p[i] >= 32 && p[i] <= 126 ? static_cast<char>(p[i]) : '.') : ' ';
  row[o] = '\0';
}

int trace_digits(size_t v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

// Bytes of the dump lines of `shown` bytes from offset `base`: offsets print
// with at least five digits, more for large offsets.
size_t trace_dump_size(size_t prefix_len, size_t base, size_t shown) {
  if (shown == 0) return 0;
  int d = trace_digits(base + shown - 1);
  if (d < 5) d = 5;
  size_t line = prefix_len + 2 * d + 62;
  return line * ((shown + 15) / 16);
}

void trace_dump_lines(TraceSink* s, const char* prefix, const unsigned char* p, size_t base,
                      size_t shown) {
  char row[64];
  char line[256];
  for (size_t i = 0; i < shown; i += 16) {
    size_t k = shown - i < 16 ? shown - i : 16;
    trace_dump_row(p + i, k, row);
    int n = std::snprintf(line, sizeof line, "%s%5.5zu-%5.5zu:   %s\n", prefix, base + i,
                          base + i + k - 1, row);
    if (n > 0) s->put(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
  }
}

int trace_buffer_record(dl_trace* f, int opts, const char* msg, const void* buffer, size_t length) {
  bool internal = opts & DL_TRACE_OPT_INTERNAL;
  bool unsafe = opts & DL_TRACE_OPT_UNSAFE;
  bool outside = internal || unsafe || (opts & DL_TRACE_OPT_IMMEDIATE);
  bool no_flock = opts & (DL_TRACE_OPT_NO_TLOCK | DL_TRACE_OPT_NO_FLOCK);
  if (!outside && dl_ftrace_check_num(f, true, true, no_flock, false)) return 0;
  TraceEffective e = trace_effective(f, opts);
  if (!(opts & DL_TRACE_OPT_CONTINUE)) f->offset = 0;
  dl_ftrace_prefix(f, opts, false);
  if (opts & DL_TRACE_OPT_SILENT) {
    if (!internal) ++f->num;
    return 0;
  }
  bool flock = !(internal || unsafe || no_flock);
  if (flock) trace_locks(f, true, false, true);
  if (msg && *msg) {
    trace_msg_record(f, opts | DL_TRACE_OPT_NO_TLOCK | DL_TRACE_OPT_NO_FLOCK, "%s", msg);
    dl_ftrace_prefix(f, opts, false);
  }
  size_t shown = length;
  if (length > f->opts.maxbuffer && f->opts.maxbuffer != DL_TRACE_MAXBUFFER_UNLIMITED &&
      !(opts & DL_TRACE_OPT_UNLIMITED))
    shown = f->opts.maxbuffer;
  size_t written = 0;
  if (shown > 0) {
    bool ring = !unsafe && ((f->opts.tail != -1 && !outside) || f->processing_sysinfo);
    size_t need = buffer ? trace_dump_size(f->prefix_len, f->offset, shown) + 1
                         : f->prefix_len + sizeof "NULL buffer\n";
    TraceSink sink{f, nullptr, 0, !ring};
    dl_ftrace_buf* kept = nullptr;
    if (ring) {
      if (!trace_ring_advance(f) || !(kept = dl_ftrace_get_buf(need))) {
        trace_banner(f, 0, ";  WARNING: trace service stopping due to insufficient memory");
        f->opts.stop = f->num;
        ++f->num;
        if (flock) trace_locks(f, false, false, true);
        return -1;
      }
      f->bufs[f->cur] = kept;
      sink.buf = kept->buf;
      sink.cap = kept->bufsize;
    }
    if (!buffer) {
      sink.put(f->prefix, f->prefix_len);
      sink.put("NULL buffer\n", 12);
    } else {
      trace_dump_lines(&sink, f->prefix, static_cast<const unsigned char*>(buffer), f->offset,
                       shown);
      f->offset += shown;
    }
    sink.drain();
    written = sink.len;
    if (kept) {
      kept->msgsize = written;
      if (written >= kept->bufsize) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ";  WARNING: dl_trace_buffer: msgsize (%zu) > bufsize (%zu) length (%zu)",
                      written, kept->bufsize, shown);
        trace_banner(f, 0, text);
      }
    }
  }
  if (e.flush && (f->num + 1) % e.flush == 0) dl_log_flush(&f->log, &f->fstatus);
  if (flock) trace_locks(f, false, false, true);
  if (!internal) ++f->num;
  return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

// ---------------------------------------------------------------------------
// Stack traces. A walk needs DL_STACK_MAX_FUNCTIONS frame records (some
// 400 KB): from the overhead handle normally, from one static area inside a
// signal handler, where nothing may be allocated.

struct TraceStack {
  dl_stack_function_t* frames = nullptr;
  bool heap = false;
  dl::Status status;
};

dl_stack_function_t Dl_trace_signal_frames[DL_STACK_MAX_FUNCTIONS];
std::atomic_flag Dl_trace_signal_frames_busy = ATOMIC_FLAG_INIT;

// Walks the calling thread's stack; 0, or the walk's failure in t->status.
int trace_collect_stack(TraceStack* t, bool unsafe) {
  if (!unsafe) {
    t->frames = static_cast<dl_stack_function_t*>(
        dl_mem_malloc(DL_MEM_OVHD_HANDLE, sizeof(dl_stack_function_t) * kStackFrames));
    if (!t->frames)
      return trace_nomem(&t->status, "frames", sizeof(dl_stack_function_t) * kStackFrames, ENOMEM);
    t->heap = true;
  } else if (!Dl_trace_signal_frames_busy.test_and_set()) {
    t->frames = Dl_trace_signal_frames;
  } else {
    DL_FAIL(&t->status, DL_NOT_SUPPORTED);
    dl_status_text(t->status.native_error, "another signal handler is walking its stack");
    return t->status.error;
  }
  return dl_stack_trace(DL_STACK_OPT_PARAMETERS, kStackFrames, t->frames, &t->status);
}

void trace_release_stack(TraceStack* t) {
  if (t->heap) dl_mem_free(DL_MEM_OVHD_HANDLE, t->frames);
  else if (t->frames) Dl_trace_signal_frames_busy.clear();
  t->frames = nullptr;
}

// Signal names for the line that opens a stack trace in a signal handler;
// sigabbrev_np and sigdescr_np only read tables, so they are signal-safe.
const char* trace_signal_token(int sig, char* buf, size_t size) {
  const char* abbrev = sigabbrev_np(sig);
  std::snprintf(buf, size, "SIG%s", abbrev ? abbrev : "UNKNOWN");
  return buf;
}

const char* trace_signal_desc(int sig) {
  const char* d = sigdescr_np(sig);
  return d ? d : "unknown";
}

// The exit reason as the closing banner names it.
const char* trace_parm_desc(int parm) {
  switch (parm) {
    case DL_EXIT_NORMAL: return "normal termination";
    case DL_EXIT_UNLOAD: return "library unload";
    case DL_EXIT_TERMINATION: return "process termination";
    case DL_EXIT_TIMEOUT: return "timeout";
    default: return trace_signal_desc(parm);
  }
}

// Core-dumping signals, for the stack trace written before the closing line.
bool trace_is_core_signal(int sig) {
  switch (sig) {
    case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS: case SIGFPE:
    case SIGSEGV: case SIGXCPU: case SIGXFSZ: case SIGSYS:
      return true;
    default:
      return false;
  }
}

int trace_stack_record(dl_trace* f, int opts, TraceStack* walk, bool walked) {
  bool internal = opts & DL_TRACE_OPT_INTERNAL;
  bool unsafe = opts & DL_TRACE_OPT_UNSAFE;
  bool outside = internal || unsafe || (opts & DL_TRACE_OPT_IMMEDIATE);
  bool no_flock = opts & (DL_TRACE_OPT_NO_TLOCK | DL_TRACE_OPT_NO_FLOCK);
  if (!outside && dl_ftrace_check_num(f, true, true, no_flock, false)) return 0;
  TraceEffective e = trace_effective(f, opts);
  bool flock = !(internal || unsafe || no_flock);
  if (flock) trace_locks(f, true, false, true);
  int bits = opts | DL_TRACE_OPT_NO_TLOCK | DL_TRACE_OPT_NO_FLOCK;
  int total = 0;
  auto add = [&total](int n) {
    if (n > 0) total += n;
  };
  int sig = dl_signal_processing();
  if (sig) {
    char token[32];
    add(trace_msg_record(f, bits, "Signal: %d (%s) %s", sig,
                         trace_signal_token(sig, token, sizeof token), trace_signal_desc(sig)));
  }
  if (!walked) {
    add(trace_msg_record(f, bits, "Error getting stack trace: %d (%s)", walk->status.error,
                         walk->status.location));
  } else {
    add(trace_msg_record(f, bits, "Stack trace:"));
    char line[512];
    for (int i = 0; i < kStackFrames && walk->frames[i].level != 0; ++i) {
      dl_stack_function_format(&walk->frames[i], sizeof line, line);
      add(trace_msg_record(f, bits, "%s", line));
    }
  }
  if (e.flush && f->num % e.flush == 0) dl_log_flush(&f->log, &f->fstatus);
  if (flock) trace_locks(f, false, false, true);
  return total;
}

// ---------------------------------------------------------------------------
// Options

enum TraceRow {
  R_LF, R_NO_LF, R_CR, R_NO_CR, R_DATE, R_NO_DATE, R_TIMESTAMP, R_NO_TIMESTAMP,
  R_MILLISECONDS, R_NO_MILLISECONDS, R_PID, R_NO_PID, R_TID, R_NO_TID, R_HEADER, R_NO_HEADER,
  R_APPEND, R_NO_APPEND, R_OVERHEAD, R_NO_OVERHEAD, R_FILENAME, R_MAXBUFFER, R_PAGEWIDTH, R_PW,
  R_FLUSH, R_TAIL, R_HEAD, R_TABSTOP, R_START, R_STOP, R_PID_FILE, R_SETGLOBAL, R_NO_GLOCK,
  R_NO_TRACE, R_USERNAME, R_PROGRAM_NAME, R_COUNT
};

const dl_options_t kTraceTable[R_COUNT] = {
    {0, "LF", 0, 0, 0, nullptr, 0},           {0, "NO_LF", 0, 0, 0, nullptr, 0},
    {0, "CR", 0, 0, 0, nullptr, 0},           {0, "NO_CR", 0, 0, 0, nullptr, 0},
    {0, "DATE", 0, 0, 0, nullptr, 0},         {0, "NO_DATE", 0, 0, 0, nullptr, 0},
    {0, "TIMESTAMP", 0, 0, 0, nullptr, 0},    {0, "NO_TIMESTAMP", 0, 0, 0, nullptr, 0},
    {0, "MILLISECONDS", 0, 0, 0, nullptr, 0}, {0, "NO_MILLISECONDS", 0, 0, 0, nullptr, 0},
    {0, "PID", 0, 0, 0, nullptr, 0},          {0, "NO_PID", 0, 0, 0, nullptr, 0},
    {0, "TID", 0, 0, 0, nullptr, 0},          {0, "NO_TID", 0, 0, 0, nullptr, 0},
    {0, "HEADER", 0, 0, 0, nullptr, 0},       {0, "NO_HEADER", 0, 0, 0, nullptr, 0},
    {0, "APPEND", 0, 0, 0, nullptr, 0},       {0, "NO_APPEND", 0, 0, 0, nullptr, 0},
    {0, "OVERHEAD", 0, 0, 0, nullptr, 0},     {0, "NO_OVERHEAD", 0, 0, 0, nullptr, 0},
    {0, "FILENAME", 4, 0, 1, nullptr, 0},     {0, "MAXBUFFER", 0, 0, 1, nullptr, 0},
    {0, "PAGEWIDTH", 0, 0, 1, nullptr, 0},    {0, "PW", 0, 0, 1, nullptr, 0},
    {0, "FLUSH", 0, 0, 2, nullptr, 0},        {0, "TAIL", 0, 0, 2, nullptr, 0},
    {0, "HEAD", 0, 0, 2, nullptr, 0},         {0, "TABSTOP", 0, 0, 1, nullptr, 0},
    {0, "START", 0, 0, 1, nullptr, 0},        {0, "STOP", 0, 0, 1, nullptr, 0},
    {0, "PID_FILE", 0, 0, 0, nullptr, 0},     {0, "$SETGLOBAL", 0, 0, 0, nullptr, 0},
    {0, "$NO_GLOCK", 0, 0, 0, nullptr, 0},    {0, "$NO_TRACE", 0, 0, 0, nullptr, 0},
    {0, "$USERNAME", 0, 0, 0, nullptr, 0},    {0, "$PROGRAM_NAME", 0, 0, 0, nullptr, 0},
};

// Of a pair of opposite words the later one wins: 1 on, 0 off, -1 neither.
int trace_pair(const dl_options_t* rows, int on, int off) {
  if (!rows[on].state && !rows[off].state) return -1;
  return rows[on].state > rows[off].state ? 1 : 0;
}

void trace_apply_pair(const dl_options_t* rows, int on, int off, uint8_t* field, bool invert) {
  int v = trace_pair(rows, on, off);
  if (v >= 0) *field = static_cast<uint8_t>(invert ? !v : v);
}

int trace_number(const char* value) { return value ? dl_locale_atoi(value) : 0; }

// Appends to the invalid-options text, cut to its limit.
void trace_invalid_add(char* invalid, const char* fmt, const char* a, const char* b,
                       const char* c) {
  size_t used = std::strlen(invalid);
  if (used >= static_cast<size_t>(kInvalidMax)) return;
  char piece[600];
  std::snprintf(piece, sizeof piece, fmt, a, b, c);
  std::strncat(invalid, piece, kInvalidMax - used);
}

bool trace_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int trace_pid_file_name(char* filename, dl_status_t* st) {
  if (trace_is_std_name(filename) || trace_same_file(filename, "/dev/null")) return 0;
  char suffixed[320];
  int n = std::snprintf(suffixed, sizeof suffixed, "%s.%d", filename, dl_getpid());
  if (n > DL_TRACE_FILENAME_MAX) {
    DL_FAIL(st, DL_NAME_TOO_LONG);
    dl_status_text(st->buffer, suffixed);
    st->data[0] = n;
    st->data[1] = DL_TRACE_FILENAME_MAX;
    return st->error;
  }
  std::memcpy(filename, suffixed, n + 1);
  return 0;
}

// The opening-only words: applied when opening, reported as ignored when
// altering an open file.
int trace_apply_open_words(const dl_options_t* rows, dl_ftrace_opts* o, char* filename,
                           bool alter, char* invalid, dl_status_t* st) {
  if (rows[R_TAIL].state) {
    if (alter) {
      const char* v = rows[R_TAIL].data;
      trace_invalid_add(invalid, " %s%s%s", "TAIL", v ? "=" : "", v ? v : "");
    } else {
      o->tail = rows[R_TAIL].data ? trace_number(rows[R_TAIL].data) : 1000;
      if (o->tail < 1) o->tail = -1;  // keeping fewer than one message keeps none
    }
  }
  const int open_only[] = {R_APPEND, R_NO_APPEND, R_OVERHEAD, R_NO_OVERHEAD};
  if (alter) {
    for (int r : open_only)
      if (rows[r].state) trace_invalid_add(invalid, " %s%s%s", rows[r].option, "", "");
  } else {
    trace_apply_pair(rows, R_APPEND, R_NO_APPEND, &o->append, false);
    trace_apply_pair(rows, R_OVERHEAD, R_NO_OVERHEAD, &o->overhead, false);
  }
  if (rows[R_FILENAME].state) {
    if (!alter && filename && !filename[0]) {
      size_t len = std::strlen(rows[R_FILENAME].data);
      if (len > DL_TRACE_FILENAME_MAX) {
        DL_FAIL(st, DL_NAME_TOO_LONG);
        dl_status_text(st->buffer, rows[R_FILENAME].data);
        st->data[0] = len > INT_MAX ? INT_MAX : static_cast<int>(len);
        st->data[1] = DL_TRACE_FILENAME_MAX;
        return st->error;
      }
      std::memcpy(filename, rows[R_FILENAME].data, len + 1);
    } else {
      trace_invalid_add(invalid, " %s='%s'%s", "FILENAME", rows[R_FILENAME].data, "");
    }
  }
  if (rows[R_PID_FILE].state) {
    if (!alter && filename) {
      o->pid_file = 1;
      if (filename[0] && trace_pid_file_name(filename, st)) return st->error;
    } else {
      trace_invalid_add(invalid, " %s%s%s", "PID_FILE", "", "");
    }
  }
  return 0;
}

// Parses a trace option string into o. filename (256 bytes, may be null)
// receives FILENAME when still empty; invalid (kInvalidMax + 1 bytes)
// receives the words that were not applied.
int dl_ftrace_options(const char* option_list, dl_ftrace_opts* o, char* filename, bool alter,
                      char* invalid, dl_status_t* st) {
  st->clear();
  invalid[0] = '\0';
  o->set_global = o->no_glock = o->no_trace = 0;
  if (!option_list || !*option_list) return 0;
  size_t len = std::strlen(option_list);
  if (len > DL_TRACE_OPTIONS_MAX) {
    DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
    st->data[0] = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    st->data[1] = DL_TRACE_OPTIONS_MAX;
    dl_status_text(st->msgs[0], "option_list");
    dl_status_text(st->native_error, "trace options of more than 511 characters");
    return st->error;
  }
  char copy[DL_TRACE_OPTIONS_MAX + 1];
  std::memcpy(copy, option_list, len + 1);
  char remaining[DL_OPT_REMAINING_SIZE(DL_TRACE_OPTIONS_MAX)];
  remaining[0] = '\0';
  dl_options_t rows[R_COUNT];
  std::memcpy(rows, kTraceTable, sizeof rows);
  if (dl_partial_options_n(copy, rows, R_COUNT, st, remaining, sizeof remaining, 0) < 0)
    return st->error;
  dl_strncpy(invalid, remaining, kInvalidMax + 1);
  int pw = rows[R_PAGEWIDTH].state > rows[R_PW].state ? R_PAGEWIDTH : R_PW;
  if (rows[pw].state) o->pagewidth = static_cast<uint16_t>(trace_number(rows[pw].data));
  if (rows[R_MAXBUFFER].state) {
    const char* v = rows[R_MAXBUFFER].data;
    o->maxbuffer = strcasecmp(v, "UNLIMITED") == 0 ? uint32_t{DL_TRACE_MAXBUFFER_UNLIMITED}
                                                   : static_cast<uint32_t>(trace_number(v));
  }
  if (rows[R_HEAD].state) {
    o->start = 0;
    o->stop = rows[R_HEAD].data ? trace_number(rows[R_HEAD].data) : 1000;
  }
  if (rows[R_FLUSH].state) o->flush = rows[R_FLUSH].data ? trace_number(rows[R_FLUSH].data) : 1;
  if (rows[R_TABSTOP].state) o->tabstop = trace_number(rows[R_TABSTOP].data);
  if (rows[R_START].state) o->start = trace_number(rows[R_START].data);
  if (rows[R_STOP].state) o->stop = trace_number(rows[R_STOP].data);
  trace_apply_pair(rows, R_LF, R_NO_LF, &o->lf, false);
  trace_apply_pair(rows, R_CR, R_NO_CR, &o->no_cr, true);
  trace_apply_pair(rows, R_DATE, R_NO_DATE, &o->date, false);
  trace_apply_pair(rows, R_TIMESTAMP, R_NO_TIMESTAMP, &o->timestamp, false);
  trace_apply_pair(rows, R_MILLISECONDS, R_NO_MILLISECONDS, &o->milliseconds, false);
  trace_apply_pair(rows, R_PID, R_NO_PID, &o->pid, false);
  trace_apply_pair(rows, R_TID, R_NO_TID, &o->tid, false);
  trace_apply_pair(rows, R_HEADER, R_NO_HEADER, &o->header, false);
  if (rows[R_SETGLOBAL].state) o->set_global = 1;
  if (rows[R_NO_GLOCK].state) o->no_glock = 1;
  if (rows[R_NO_TRACE].state) o->no_trace = 1;
  if (rows[R_USERNAME].state) o->username = 1;
  if (rows[R_PROGRAM_NAME].state) o->program_name = 1;
  return trace_apply_open_words(rows, o, filename, alter, invalid, st);
}

// Appends one printed word and a blank.
void trace_print_word(char* out, size_t size, size_t* n, const char* fmt, int value) {
  int k = std::snprintf(out + *n, size - *n, fmt, value);
  if (k > 0 && *n + k < size) *n += k;
  if (*n + 1 < size) {
    out[(*n)++] = ' ';
    out[*n] = '\0';
  }
}

// The options that differ from the defaults; ftrace 1 prints the flags as
// other trace files show them, ftrace 0 as the global trace file does.
int dl_ftrace_print_options(const dl_ftrace_opts* o, int ftrace, char* out, size_t size) {
  size_t n = 0;
  out[0] = '\0';
  const dl_ftrace_opts& d = Dl_trace_default_opts;
  auto flag = [&](bool when, const char* text) {
    if (!when) return;
    size_t k = std::strlen(text);
    if (n + k + 1 >= size) return;
    std::memcpy(out + n, text, k);
    n += k;
    out[n++] = ' ';
    out[n] = '\0';
  };
  auto num = [&](bool when, const char* fmt, int v) {
    if (when) trace_print_word(out, size, &n, fmt, v);
  };
  flag(o->pid_file, "PID_FILE");
  num(o->flush > 0, "FLUSH=%d", o->flush);
  flag(o->date, "DATE");
  flag(o->timestamp, "TIMESTAMP");
  flag(o->milliseconds, "MILLISECONDS");
  flag(o->pid, "PID");
  flag(o->tid, "TID");
  flag(ftrace == 1 && o->lf, "LF");
  flag(ftrace == 0 && !o->lf, "NO_LF");
  flag(o->no_cr, "NO_CR");
  flag(ftrace == 1 && o->header, "HEADER");
  flag(ftrace == 0 && !o->header, "NO_HEADER");
  flag(o->append, "APPEND");
  flag(ftrace == 1 && o->overhead, "OVERHEAD");
  flag(ftrace == 0 && !o->overhead, "NO_OVERHEAD");
  if (o->maxbuffer == DL_TRACE_MAXBUFFER_UNLIMITED)
    flag(true, "MAXBUFFER=UNLIMITED");
  else
    num(o->maxbuffer != d.maxbuffer, "MAXBUFFER=%d", static_cast<int>(o->maxbuffer));
  num(o->pagewidth != d.pagewidth, "PAGEWIDTH=%d", o->pagewidth);
  num(o->tabstop != d.tabstop, "TABSTOP=%d", o->tabstop);
  num(o->start > 0, "START=%d", o->start);
  num(o->stop > 0 && o->start != 0, "STOP=%d", o->stop);
  num(o->stop > 0 && o->start == 0, "HEAD=%d", o->stop);
  num(o->tail != -1, "TAIL=%d", o->tail);
  if (n > 0) out[--n] = '\0';
  return static_cast<int>(n);
}

void trace_settings_text(const dl_trace* f, int ftrace, char* settings) {
  size_t n = 0;
  settings[0] = '\0';
  if (ftrace == 0) {
    size_t len = std::strlen(f->filename);
    if (f->opts.pid_file) {
      char suffix[24];
      int k = std::snprintf(suffix, sizeof suffix, ".%d", dl_getpid());
      if (len > static_cast<size_t>(k) && std::strcmp(f->filename + len - k, suffix) == 0)
        len -= k;
    }
    int w = static_cast<int>(len);
    n = std::snprintf(settings, DL_TRACE_SETTINGS_SIZE, "FILE='%*.*s' ", w, w, f->filename);
  }
  dl_ftrace_print_options(&f->opts, ftrace, settings + n, DL_TRACE_SETTINGS_SIZE - n);
  n = std::strlen(settings);
  if (n > 0 && settings[n - 1] == ' ') settings[n - 1] = '\0';
}

// ---------------------------------------------------------------------------
// Header blocks

// One internal message per element of a colon-separated list, the label on
// the first only; every element is followed by a colon.
void dl_ftrace_print_path(dl_trace* f, const char* label, const char* value) {
  const char* p = value;
  bool first = true;
  for (;;) {
    const char* colon = std::strchr(p, ':');
    int len = static_cast<int>(colon ? colon - p : std::strlen(p));
    trace_msg_record(f, DL_TRACE_OPT_INTERNAL, "; %-15.15s %.*s%c", first ? label : "", len, p,
                     ':');
    first = false;
    if (!colon) break;
    p = colon + 1;
  }
}

void trace_user_lines(dl_trace* f, const dl_sysinfo_t& si) {
  const int in = DL_TRACE_OPT_INTERNAL;
  trace_msg_record(f, in, "; Username:       %s", si.username);
  trace_msg_record(f, in, "; Full Username:  %s", si.full_username);
  trace_msg_record(f, in, "; Login:          %s", si.login);
}

// The program lines; the arguments are masked, since they may hold
// passwords.
void trace_program_lines(dl_trace* f, const dl_sysinfo_t& si) {
  const int in = DL_TRACE_OPT_INTERNAL;
  char args[2 * sizeof si.args];
  if (dl_mask_secrets(si.args, std::strlen(si.args), args, sizeof args) >= sizeof args)
    dl_status_text(args, DL_MASK_TEXT);
  trace_msg_record(f, in, "; CWD:            %s", si.cwd);
  trace_msg_record(f, in, "; Program:        %s", si.program);
  trace_msg_record(f, in, "; Args:           %s", args);
}

void trace_header_lines(dl_trace* f, const dl_sysinfo_t& si, const char* settings) {
  const int in = DL_TRACE_OPT_INTERNAL;
  char now_text[64] = "";
  time_t now = std::time(nullptr);
  dl_ctime(&now, now_text);
  size_t nl = std::strlen(now_text);
  if (nl && now_text[nl - 1] == '\n') now_text[nl - 1] = '\0';
  char stack[DL_FMT_INT_SIZE], memory[DL_FMT_INT_SIZE];
  trace_separator(f, 0);
  trace_msg_record(f, in, "; File:           %s> %s", si.nodename, f->filename);
  trace_msg_record(f, in, "; Options:        %s", settings[0] ? settings : "none");
  trace_msg_record(f, in, "; Timestamp:      %s", now_text);
  trace_msg_record(f, in, "; Version:        %s", kReleaseVersion);
  trace_msg_record(f, in, "; Stack Size:     %s%s", si.stack_size ? dl_fmt_int_r(si.stack_size, stack) : "Unlimited",
                   si.stack_size ? " KB" : "");
  trace_msg_record(f, in, "; Config:         %s", si.configuration);
  trace_msg_record(f, in, "; Hardware:       %s", si.hardware);
  trace_msg_record(f, in, "; Processors:     %s", si.processors);
  trace_msg_record(f, in, "; Cores:          %d(%d)", si.total_cores, si.total_logical_processors);
  trace_msg_record(f, in, "; Op. Sys.        %s", si.operating_system);
  trace_msg_record(f, in, "; Memory:         %s MB", dl_fmt_int_r(si.total_memory, memory));
  trace_msg_record(f, in, "; Nodename:       %s", si.nodename);
  trace_msg_record(f, in, "; Full Nodename:  %s", si.full_nodename);
  trace_msg_record(f, in, "; IPv4 Address:   %s", si.ipv4_address);
  trace_msg_record(f, in, "; IPv6 Address:   %s", si.ipv6_address);
  trace_user_lines(f, si);
  trace_msg_record(f, in, "; PID:            %d", si.pid);
  trace_msg_record(f, in, "; TID:            %d", si.tid);
  trace_msg_record(f, in, "; Endian:         %s",
                   si.endian == 1 ? "Big" : si.endian == 2 ? "Little" : "Unknown");
  trace_program_lines(f, si);
  trace_msg_record(f, in, "; TMPDIR:         %s", si.tmpdir);
  trace_msg_record(f, in, "; VORQUAL_HOME:   %s", si.vorqual_home);
  trace_msg_record(f, in, "; VORQUAL_DATA:   %s", si.vorqual_data);
  trace_msg_record(f, in, "; VORQUAL_LIBS:   %s", si.vorqual_libs);
  trace_msg_record(f, in, "; VORQUAL_ENV:    %s", si.vorqual_env);
  trace_msg_record(f, in, "; Reg ODBC drv:   %s", si.reg_odbc_drv);
  trace_msg_record(f, in, "; Reg ODBC ver:   %s", si.reg_odbc_ver);
  dl_ftrace_print_path(f, "Path:", si.path);
  dl_ftrace_print_path(f, "Lib Path:", si.libpath);
  dl_ftrace_print_path(f, "Classpath:", si.classpath);
  trace_separator(f, 0);
}

enum TraceBlock { kBlockHeader, kBlockUser, kBlockProgram };

void trace_write_block(dl_trace* f, TraceBlock block) {
  auto* si = static_cast<dl_sysinfo_t*>(dl_mem_malloc(f->mem_handle, sizeof(dl_sysinfo_t)));
  if (!si) return;
  // Trace lines of the gathering itself are kept in the ring meanwhile.
  f->processing_sysinfo = 1;
  dl::Status st;
  dl_sysinfo(si, &st);
  f->processing_sysinfo = 0;
  char settings[DL_TRACE_SETTINGS_SIZE];
  trace_settings_text(f, 1, settings);
  trace_locks(f, true, true, true);
  if (block == kBlockHeader) trace_header_lines(f, *si, settings);
  else if (block == kBlockUser) trace_user_lines(f, *si);
  else trace_program_lines(f, *si);
  if (f->bufs && f->opts.tail == -1) {
    trace_write_ring(f, true);
    trace_free_ring(f);
  }
  trace_locks(f, false, true, true);
  dl_mem_free(f->mem_handle, si);
}

// ---------------------------------------------------------------------------
// Initialisation and clean-up

void dl_trace_cleanup(int parm);

int trace_init_steps(dl_status_t* st) {
  size_t bytes = sizeof(dl_trace*) * kTableStep;
  auto* table = static_cast<dl_trace**>(dl_mem_calloc(DL_MEM_OVHD_HANDLE, kTableStep, sizeof(dl_trace*)));
  if (!table) return trace_nomem(st, "Dl_traces", bytes, ENOMEM);
  Dl_traces = table;
  Dl_avail_traces = kTableStep;
  Dl_used_traces = 1;
  for (auto& head : Dl_ftrace_bufs) head = nullptr;
  Dl_ftrace_line[0] = ';';
  std::memset(Dl_ftrace_line + 1, '-', kLineTemplate - 2);
  Dl_ftrace_line[kLineTemplate - 1] = '\0';
  return dl_atexit(dl_trace_cleanup, "dl_trace_cleanup", "dl", "POSITION='LAST-1'", st);
}

int dl_trace_init(dl_status_t* st) {
  int state = Dl_trace_initialized.load();
  if (state == 1) return 0;
  if (state < 0) return trace_module_failed(st);
  dl::MtxGuard g(Dl_trace_mtx);
  state = Dl_trace_initialized.load();
  if (state == 1) return 0;
  if (state < 0 || Dl_trace_initializing) return trace_module_failed(st);
  Dl_trace_initializing = true;
  int rc = trace_init_steps(st);
  Dl_trace_initializing = false;
  Dl_trace_initialized = rc ? -1 : 1;
  return rc;
}

// Frees a record with its buffers and mutex (safe contexts only).
void trace_free_record(dl_trace* f) {
  int hid = f->mem_handle;
  trace_free_ring(f);
  dl_mem_free(hid, f->vmsg_buf);
  dl_mem_free(hid, f->fprintf_buf);
  if (f->mtx) dl_mem_idelete(hid, f->mtx, __FILE__, __LINE__);
  f->~dl_trace();
  dl_mem_free(hid, f);
}

void trace_cleanup_one(dl_trace* f, int parm, bool safe) {
  int bits = safe ? 0 : DL_TRACE_OPT_UNSAFE;
  if (f->valid) trace_locks(f, true, safe, true);
  if (f->bufs && f->valid) {
    if (f->opts.tail != -1) trace_tail_banner(f, bits);
    trace_write_ring(f, safe);
  }
  if (f->bufs && safe) dl_ftrace_free_all_bufs();
  if (f->opts.header && f->valid) {
    if (parm > 0 && trace_is_core_signal(parm)) {
      TraceStack walk;
      bool walked = trace_collect_stack(&walk, !safe) == 0;
      trace_stack_record(f, DL_TRACE_OPT_NO_TLOCK | DL_TRACE_OPT_NO_FLOCK | bits, &walk, walked);
      trace_release_stack(&walk);
    }
    char text[160];
    std::snprintf(text, sizeof text, ";  trace file closed due to: %s (%d msgs)",
                  trace_parm_desc(parm), f->num);
    trace_banner(f, bits, text);
  }
  if (f->valid) {
    dl_log_flush(&f->log, &f->fstatus);
    trace_locks(f, false, safe, true);
  }
  dl::Status st;
  dl_log_close(&f->log, &st);
  if (safe) trace_free_record(f);
}

void dl_trace_cleanup(int parm) {
  bool safe = dl_signal_safe(parm);
  if (safe) Dl_trace_mtx.lock();
  dl_trace** table = Dl_traces.load();
  // The memory clean-up normally runs after this one; when it ran first, the
  // table and the records went with the overhead handle.
  if (safe && table && dl_mem_size(DL_MEM_OVHD_HANDLE) < 0) table = nullptr;
  int avail = Dl_avail_traces.load();
  for (int h = 1; table && h < avail; ++h) {
    dl_trace* f = table[h];
    if (!f) continue;
    trace_cleanup_one(f, parm, safe);
    table[h] = nullptr;
  }
  if (safe && table) {
    dl_ftrace_free_all_bufs();
    dl_mem_free(DL_MEM_OVHD_HANDLE, table);
  }
  if (safe) {
    Dl_traces = nullptr;
    Dl_avail_traces = 0;
    Dl_used_traces = 0;
  }
  Dl_trace_global = 0;
  Dl_trace_initialized = -1;
  if (safe) Dl_trace_mtx.unlock();
}

// ---------------------------------------------------------------------------
// Opening and closing

dl_trace* trace_new_record(const dl_ftrace_opts& opts, const char* filename, dl_status_t* st) {
  int hid = opts.overhead ? DL_MEM_OVHD_HANDLE : DL_MEM_DATA_HANDLE;
  void* mem = dl_mem_calloc(hid, 1, sizeof(dl_trace));
  if (!mem) {
    trace_nomem(st, "f", sizeof(dl_trace), ENOMEM);
    return nullptr;
  }
  auto* f = new (mem) dl_trace();
  f->mem_handle = hid;
  f->opts = opts;
  f->cur = -1;
  dl_status_text(f->filename, filename);
  try {
    f->mtx = dl_mem_inew<dl::Mtx>(hid, __FILE__, __LINE__);
  } catch (const std::bad_alloc&) {
    f->~dl_trace();
    dl_mem_free(hid, mem);
    trace_nomem(st, "f->mtx", 48, ENOMEM);
    return nullptr;
  }
  return f;
}

int trace_open_file(dl_trace* f, dl_status_t* st) {
  int lopts = DL_LOG_PUBLIC | DL_LOG_TRANSLATE;
  if (f->opts.append) lopts |= DL_LOG_APPEND;
  if (f->opts.flush == 1) lopts |= DL_LOG_FLUSH;
  if (dl_log_open(&f->log, f->filename, lopts, st)) return st->error;
  dl_status_text(f->filename, f->log.filename);
  return 0;
}

int trace_open_steps(dl_trace* f, const char* invalid, dl_status_t* st) {
  if (trace_open_file(f, st)) return st->error;
  f->valid = 1;
  if (f->opts.set_global) Dl_trace_global = f->handle;
  if (f->opts.tail != -1) {
    size_t bytes = sizeof(dl_ftrace_buf*) * f->opts.tail;
    f->bufs = static_cast<dl_ftrace_buf**>(
        dl_mem_calloc(f->mem_handle, f->opts.tail, sizeof(dl_ftrace_buf*)));
    if (!f->bufs) return trace_nomem(st, "f->bufs", bytes, ENOMEM);
    f->avail = f->opts.tail;
  }
  if (invalid[0]) {
    char text[320];
    std::snprintf(text, sizeof text, ";  WARNING: Invalid options ignored: %s",
                  invalid + std::strspn(invalid, " "));
    trace_locked_banner(f, false, true, 0, text);
  }
  if (f->opts.header) trace_write_block(f, kBlockHeader);
  if (f->opts.username) trace_write_block(f, kBlockUser);
  if (f->opts.program_name) trace_write_block(f, kBlockProgram);
  return 0;
}

int trace_close_record(dl_trace* f, dl_status_t* st) {
  if (f->opts.tail != -1 && f->valid) {
    trace_locks(f, true, true, true);
    trace_tail_banner(f, 0);
    trace_write_ring(f, true);
    trace_locks(f, false, true, true);
    dl_ftrace_free_all_bufs();
  }
  if (f->opts.header && f->valid) {
    char text[96];
    std::snprintf(text, sizeof text, ";  trace file closed (%d msgs)", f->num);
    trace_locked_banner(f, true, true, 0, text);
  }
  if (f->valid) dl_log_flush(&f->log, &f->fstatus);
  dl_log_close(&f->log, st);
  if (Dl_trace_global.load() == f->handle) Dl_trace_global = 0;
  if (Dl_trace_stdout.load() == f->handle) Dl_trace_stdout = 0;
  trace_release_handle(f);
  trace_free_record(f);
  return st->error;
}

}  // namespace

extern "C" int dl_iftrace_open(const char* filename, const char* option_list,
                               dl_status_t* status, const char* file, int line) {
  status->clear();
  if (dl_trace_init(status)) return -1;
  char name[256] = "";
  if (filename) {
    size_t len = std::strlen(filename);
    if (len > DL_TRACE_FILENAME_MAX) {
      DL_FAIL(status, DL_NAME_TOO_LONG);
      dl_status_text(status->buffer, filename);
      status->data[0] = len > INT_MAX ? INT_MAX : static_cast<int>(len);
      status->data[1] = DL_TRACE_FILENAME_MAX;
      return -1;
    }
    std::memcpy(name, filename, len + 1);
  }
  dl_ftrace_opts opts = Dl_trace_default_opts;
  char invalid[kInvalidMax + 1];
  if (dl_ftrace_options(option_list, &opts, name, false, invalid, status)) return -1;
  bool glock = !opts.no_glock;
  if (glock) Dl_trace_mtx.lock();
  int result = -1;
  if (!name[0]) {
    DL_FAIL(status, DL_NULL_ARGUMENT);
    dl_status_text(status->msgs[0], "filename");
    dl_status_text(status->msgs[1], "dl_iftrace_open");
  } else if (dl_trace* f = trace_new_record(opts, name, status)) {
    if (trace_assign_handle(f, status)) {
      trace_free_record(f);
    } else if (trace_open_steps(f, invalid, status)) {
      dl::Status first(*status);
      trace_close_record(f, status);
      *status = first;
    } else {
      result = f->handle;
    }
  }
  if (glock) Dl_trace_mtx.unlock();
  // The open-file registry names the trace file by its handle record.
  if (result > 0)
    if (dl_trace* f = trace_lookup(result, glock))
      dl_ifile_add_entry(DL_IFILE_DL_FTRACE_OPEN, name, f, opts.overhead, file, line);
  return result;
}

extern "C" int dl_iftrace_close(int h, dl_status_t* status, bool no_glock, const char* file,
                                int line) {
  status->clear();
  dl_trace* f = trace_lookup(h, !no_glock);
  if (!f) return trace_bad_handle(status, h);
  dl_ifile_del_entry(DL_IFILE_DL_FTRACE_OPEN, f, nullptr);
  if (!no_glock) Dl_trace_mtx.lock();
  int rc = trace_close_record(f, status);
  if (!no_glock) Dl_trace_mtx.unlock();
  return rc;
}

extern "C" int dl_ftrace_config(int h, const char* option_list, dl_status_t* status) {
  status->clear();
  dl_trace* f = trace_lookup(h, true);
  if (!f) return trace_bad_handle(status, h);
  char invalid[kInvalidMax + 1];
  dl_ftrace_opts opts = f->opts;
  if (dl_ftrace_options(option_list, &opts, nullptr, true, invalid, status)) return status->error;
  trace_locks(f, true, true, false);
  f->opts = opts;
  trace_locks(f, false, true, false);
  if (opts.set_global) Dl_trace_global = h;
  trace_locks(f, true, true, true);
  char text[DL_TRACE_SETTINGS_SIZE + 64];
  if (invalid[0]) {
    std::snprintf(text, sizeof text, ";  WARNING: Invalid options ignored: %s",
                  invalid + std::strspn(invalid, " "));
    trace_banner(f, 0, text);
  }
  if (!opts.no_trace) {
    char settings[DL_TRACE_SETTINGS_SIZE];
    trace_settings_text(f, 1, settings);
    std::snprintf(text, sizeof text, ";  options:    %s", settings[0] ? settings : "none");
    trace_banner(f, 0, text);
  }
  trace_locks(f, false, true, true);
  return 0;
}

extern "C" int dl_ftrace_settings(int h, int ftrace, char* settings, dl_status_t* status) {
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  dl_trace* f = trace_lookup(h, true);
  if (!f) return trace_bad_handle(status, h);
  trace_settings_text(f, ftrace, settings);
  return 0;
}

extern "C" int dl_ftrace_lock(int h, dl_status_t* status) {
  status->clear();
  dl_trace* f = trace_lookup(h, true);
  if (!f) return trace_bad_handle(status, h);
  f->mtx->lock();
  if (dl_log_lock(&f->log, true, status)) f->mtx->unlock();
  return status->error;
}

extern "C" int dl_ftrace_unlock(int h, dl_status_t* status) {
  status->clear();
  dl_trace* f = trace_lookup(h, true);
  if (!f) return trace_bad_handle(status, h);
  dl_log_unlock(&f->log, true, status);
  f->mtx->unlock();
  return status->error;
}

extern "C" int dl_ftrace_flush(int h, dl_status_t* status) {
  status->clear();
  dl_trace* f = trace_lookup(h, true);
  if (!f) return trace_bad_handle(status, h);
  return dl_log_flush(&f->log, status);
}

extern "C" int64_t dl_ftrace_seek(int h, int64_t offset, int whence, dl_status_t* status) {
  status->clear();
  dl_trace* f = trace_lookup(h, true);
  if (!f) {
    trace_bad_handle(status, h);
    return -1;
  }
  return dl_log_seek(&f->log, offset, whence, status);
}

extern "C" char* dl_ftrace_gets(int h, char* buffer, int size, dl_status_t* status) {
  status->clear();
  dl_trace* f = trace_lookup(h, true);
  if (!f) {
    trace_bad_handle(status, h);
    return nullptr;
  }
  return dl_log_gets(&f->log, buffer, size, status);
}

// ---------------------------------------------------------------------------
// The global trace file

namespace {

// Splits FILE=x out of a trace option text; the rest is appended, after a
// blank, to user (DL_TRACE_OPTIONS_MAX + 1 bytes).
int trace_split_file(const char* text, char* file_value, char* user, dl_status_t* st) {
  if (!text || !*text) return 0;
  size_t len = std::strlen(text);
  if (len > DL_TRACE_OPTIONS_MAX) {
    DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
    st->data[0] = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    st->data[1] = DL_TRACE_OPTIONS_MAX;
    dl_status_text(st->msgs[0], "option_list");
    return st->error;
  }
  char copy[DL_TRACE_OPTIONS_MAX + 1];
  std::memcpy(copy, text, len + 1);
  char rest[DL_OPT_REMAINING_SIZE(DL_TRACE_OPTIONS_MAX)] = "";
  dl_options_t row = {0, "FILE", 0, 0, 1, nullptr, 0};
  if (dl_partial_options_n(copy, &row, 1, st, rest, sizeof rest, 0) < 0) return st->error;
  if (row.state) dl_strncpy(file_value, row.data, 256);
  if (!rest[0]) return 0;
  size_t used = std::strlen(user);
  if (used + 1 + std::strlen(rest) > DL_TRACE_OPTIONS_MAX) {
    DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
    st->data[0] = static_cast<int>(used + 1 + std::strlen(rest));
    st->data[1] = DL_TRACE_OPTIONS_MAX;
    dl_status_text(st->msgs[0], "option_list");
    return st->error;
  }
  if (used) user[used++] = ' ';
  std::strcpy(user + used, rest);
  return 0;
}

int trace_append(char* list, size_t size, const char* text, dl_status_t* st) {
  size_t used = std::strlen(list), len = std::strlen(text);
  if (used + len + 1 > size) {
    DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
    st->data[0] = static_cast<int>(used + len);
    st->data[1] = static_cast<int>(size - 1);
    dl_status_text(st->msgs[0], "option_list");
    return st->error;
  }
  std::memcpy(list + used, text, len + 1);
  return 0;
}

// The file name of the global trace file, first that applies.
void trace_global_name(const char* filename, const char* file_value, char* name) {
  const char* env_file = dl_getenv("DL_TRACE_FILE");
  const char* env_debug = dl_getenv("VORQUAL_DEBUG_FILE");
  const char* chosen = "qvldebug.log";
  if (filename) chosen = filename;
  else if (file_value[0]) chosen = file_value;
  else if (env_file && *env_file) chosen = env_file;
  else if (env_debug && *env_debug) chosen = env_debug;
  else if (Dl_trace_filename[0]) chosen = Dl_trace_filename;
  dl_strncpy(name, chosen, 256);
}

void trace_stderr_warning(int h, const char* name, const char* error) {
  dl_trace* f = trace_slot(h);
  if (!f) return;
  trace_locks(f, true, true, true);
  trace_separator(f, 0);
  trace_msg_record(f, DL_TRACE_OPT_INTERNAL, ";  WARNING: Trace file %s cannot be opened. Using stderr.",
                   name);
  trace_msg_record(f, DL_TRACE_OPT_INTERNAL, ";  %s", error);
  trace_separator(f, 0);
  trace_locks(f, false, true, true);
}

int trace_global_open_locked(const char* filename, const char* option_list, dl_status_t* status,
                             const char* file, int line) {
  char file_value[256] = "";
  char user[DL_TRACE_OPTIONS_MAX + 1] = "";
  if (trace_split_file(dl_getenv("DL_TRACE_OPTIONS"), file_value, user, status)) return status->error;
  if (trace_split_file(option_list, file_value, user, status)) return status->error;
  char name[256];
  trace_global_name(filename, file_value, name);
  if (dl_trace_init(status)) return status->error;
  char list[4 * (DL_TRACE_OPTIONS_MAX + 1)];
  dl_ftrace_print_options(&Dl_trace_opts, 1, list, sizeof list);
  trace_append(list, sizeof list, " $SETGLOBAL $NO_GLOCK ", status);
  if (trace_is_std_name(name)) trace_append(list, sizeof list, "NO_HEADER ", status);
  const char* flush = dl_getenv("DL_TRACE_FLUSH");
  if (flush && (flush[0] == 'Y' || flush[0] == 'y' || flush[0] == '1'))
    trace_append(list, sizeof list, "FLUSH ", status);
  trace_append(list, sizeof list, user, status);
  if (status->error) return status->error;
  if (std::strlen(list) > DL_TRACE_OPTIONS_MAX) {
    DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
    status->data[0] = static_cast<int>(std::strlen(list));
    status->data[1] = DL_TRACE_OPTIONS_MAX;
    dl_status_text(status->msgs[0], "option_list");
    return status->error;
  }
  bool user_header = strcasestr(user, "HEADER") != nullptr;
  int old = Dl_trace_global.load();
  if (old > 0) {
    if (dl_iftrace_close(old, status, true, file, line)) return status->error;
  }
  Dl_trace_global = 0;
  if (dl_iftrace_open(name, list, status, file, line) > 0) return 0;
  if (trace_is_std_name(name)) return status->error;
  char error[256];
  dl_status_text(error, status->native_error);
  status->clear();
  trace_append(list, sizeof list, " FILE=stderr", status);
  if (!user_header) trace_append(list, sizeof list, " NO_HEADER", status);
  if (status->error) return status->error;
  int h = dl_iftrace_open(nullptr, list, status, file, line);
  if (h <= 0) {
    Dl_trace_global = 0;
    return status->error;
  }
  trace_stderr_warning(h, name, error);
  return 0;
}

}  // namespace

extern "C" int dl_itrace_open(const char* filename, const char* option_list, dl_status_t* status,
                              const char* file, int line) {
  status->clear();
  dl::MtxGuard g(Dl_trace_mtx);
  return trace_global_open_locked(filename, option_list, status, file, line);
}

extern "C" int dl_itrace_close(dl_status_t* status, const char* file, int line) {
  status->clear();
  dl::MtxGuard g(Dl_trace_mtx);
  int h = Dl_trace_global.load();
  Dl_trace_global = 0;
  if (h <= 0) return 0;
  return dl_iftrace_close(h, status, true, file, line);
}

extern "C" int dl_trace_config(const char* option_list, dl_status_t* status) {
  if (!dl_signal_is_safe() && Dl_trace_global.load() <= 0) return -1;
  status->clear();
  dl::MtxGuard g(Dl_trace_mtx);
  int h = Dl_trace_global.load();
  if (h <= 0) return dl_itrace_open(nullptr, option_list, status, __FILE__, __LINE__);
  return dl_ftrace_config(h, option_list, status);
}

extern "C" int dl_trace_settings(char* settings, dl_status_t* status) {
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  int h = Dl_trace_global.load();
  if (h <= 0) return 0;
  return dl_ftrace_settings(h, 0, settings, status);
}

extern "C" int dl_trace_options(const char* option_list, dl_status_t* status) {
  status->clear();
  if (dl_trace_init(status)) return status->error;
  dl::MtxGuard g(Dl_trace_mtx);
  char name[256] = "";
  char invalid[kInvalidMax + 1];
  dl_ftrace_opts opts = Dl_trace_opts;
  if (dl_ftrace_options(option_list, &opts, name, false, invalid, status)) return status->error;
  Dl_trace_opts = opts;
  if (name[0] && !Dl_trace_filename[0]) dl_strncpy(Dl_trace_filename, name, sizeof Dl_trace_filename);
  return 0;
}

// ---------------------------------------------------------------------------
// Messages to a handle

extern "C" int dl_ftrace_vmsg(int h, int opts, const char* msg, va_list vargs) {
  bool nolock = opts & (DL_TRACE_OPT_INTERNAL | DL_TRACE_OPT_UNSAFE);
  dl_trace* f = trace_lookup(h, !nolock);
  if (!f || !f->valid || !msg) return -1;
  bool tlock = !(nolock || (opts & DL_TRACE_OPT_NO_TLOCK));
  if (tlock) f->mtx->lock();
  int n = trace_vmsg_record(f, opts, msg, vargs);
  if (tlock) f->mtx->unlock();
  return n;
}

extern "C" int dl_ftrace_msg(int h, int opts, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  int n = dl_ftrace_vmsg(h, opts, msg, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_ftrace_lf(int h, int opts) { return dl_ftrace_msg(h, opts, "%s", ""); }

extern "C" int dl_ftrace_buffer(int h, int opts, const char* msg, const void* buffer,
                                size_t length) {
  bool nolock = opts & (DL_TRACE_OPT_INTERNAL | DL_TRACE_OPT_UNSAFE);
  dl_trace* f = trace_lookup(h, !nolock);
  if (!f || !f->valid) return -1;
  bool tlock = !(nolock || (opts & DL_TRACE_OPT_NO_TLOCK));
  if (tlock) f->mtx->lock();
  int n = trace_buffer_record(f, opts, msg, buffer, length);
  if (tlock) f->mtx->unlock();
  return n;
}

extern "C" int dl_ftrace_stack(int h, int opts) {
  bool nolock = opts & (DL_TRACE_OPT_INTERNAL | DL_TRACE_OPT_UNSAFE);
  dl_trace* f = trace_lookup(h, !nolock);
  if (!f || !f->valid) return -1;
  TraceStack walk;
  bool walked = trace_collect_stack(&walk, opts & DL_TRACE_OPT_UNSAFE) == 0;  // before any lock
  bool tlock = !(nolock || (opts & DL_TRACE_OPT_NO_TLOCK));
  if (tlock) f->mtx->lock();
  int n = trace_stack_record(f, opts, &walk, walked);
  if (tlock) f->mtx->unlock();
  trace_release_stack(&walk);
  return n;
}

extern "C" size_t dl_trace_format_buffer(const void* from, size_t fsize, char* to, size_t tsize) {
  if (!to || tsize == 0) return 0;
  to[0] = '\0';
  if (!from || fsize < 1) return 0;
  size_t need = trace_dump_size(0, 0, fsize);
  if (need + 1 > tsize) {
    if (tsize < 20) return 0;
    std::strcpy(to, "Target too small\n");
    return 17;
  }
  TraceSink sink{nullptr, to, tsize, false};
  trace_dump_lines(&sink, "", static_cast<const unsigned char*>(from), 0, fsize);
  return sink.len;
}

namespace {

int trace_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Reads a decimal number at from[*i] up to `stop`; false when malformed.
bool trace_read_offset(const char* from, size_t fsize, size_t* i, char stop, size_t* value) {
  size_t start = *i;
  *value = 0;
  while (*i < fsize && from[*i] >= '0' && from[*i] <= '9' && *i - start < 20)
    *value = *value * 10 + (from[(*i)++] - '0');
  if (*i == start || *i >= fsize || from[*i] != stop) return false;
  ++*i;
  return true;
}

size_t trace_read_hex_text(const char* from, size_t fsize, unsigned char* to, size_t tsize) {
  size_t n = 0;
  for (size_t i = 0; i < fsize && n < tsize;) {
    if (from[i] == '\n') {
      ++i;
      continue;
    }
    int hi = trace_hex_value(from[i]);
    int lo = i + 1 < fsize ? trace_hex_value(from[i + 1]) : 0;
    to[n++] = static_cast<unsigned char>(hi * 16 + lo);
    i += 2;
  }
  return n;
}

// Dump lines back to bytes: mode 3 from the hexadecimal column, 4 from the
// character column, any other mode only checks the lines.
size_t trace_read_dump(const char* from, size_t fsize, unsigned char* to, size_t tsize, int mode) {
  size_t n = 0;
  size_t i = 0;
  while (i < fsize) {
    size_t line = i, first, last;
    if (!trace_read_offset(from, fsize, &i, '-', &first) ||
        !trace_read_offset(from, fsize, &i, ':', &last) || last < first || last - first + 1 > 16)
      return static_cast<size_t>(-1);
    size_t count = last - first + 1;
    size_t hex = i + 3;           // after ":   "
    size_t chars = hex + 40;      // 36 hexadecimal columns and four blanks
    if (chars + count > fsize) return static_cast<size_t>(-1);
    for (size_t b = 0; b < count && n < tsize; ++b) {
      if (mode == 3) {
        size_t at = hex + 2 * b + b / 4;
        to[n++] = static_cast<unsigned char>(trace_hex_value(from[at]) * 16 +
                                             trace_hex_value(from[at + 1]));
      } else if (mode == 4) {
        to[n++] = static_cast<unsigned char>(from[chars + b]);
      }
    }
    size_t end = line + (chars + 16 - line);
    const void* lf = end < fsize ? std::memchr(from + end, '\n', fsize - end) : nullptr;
    if (!lf) break;
    i = static_cast<const char*>(lf) - from + 1;
  }
  return n;
}

}  // namespace

extern "C" size_t dl_trace_read_buffer(const char* from, size_t fsize, void* to, size_t tsize,
                                       int options) {
  if (!from || !to) return 0;
  auto* out = static_cast<unsigned char*>(to);
  switch (options) {
    case 1:
      return trace_read_hex_text(from, fsize, out, tsize);
    case 2:
      std::memcpy(out, from, fsize < tsize ? fsize : tsize);
      return 0;
    default:
      return trace_read_dump(from, fsize, out, tsize, options);
  }
}

// ---------------------------------------------------------------------------
// The channels: the global trace file, standard output, dump channels

namespace {

int trace_check_global(dl_status_t* st, const char* file, int line) {
  st->clear();
  if (Dl_trace_initialized.load() < 0) return trace_module_failed(st);
  if (Dl_trace_global.load() > 0) return 0;
  if (!dl_signal_is_safe()) {
    DL_FAIL(st, DL_BAD_HANDLE);
    dl_status_text(st->native_error, "no trace file is opened inside a signal handler");
    return st->error;
  }
  dl::MtxGuard g(Dl_trace_mtx);
  if (Dl_trace_initializing) return trace_module_failed(st);  // a line of the set-up itself
  if (Dl_trace_global.load() > 0) return 0;
  return trace_global_open_locked(nullptr, "", st, file, line);
}

// The global handle, opened when needed; -1 when none can be had.
int trace_global_handle() {
  dl::Status st;
  if (trace_check_global(&st, __FILE__, __LINE__)) return -1;
  int h = Dl_trace_global.load();
  return h > 0 ? h : -1;
}

int dl_strace_open(bool unsafe) {
  int h = Dl_trace_stdout.load();
  if (h != 0) return h > 0 ? h : -1;
  if (unsafe || Dl_trace_initialized.load() < 0) return -1;
  dl::MtxGuard g(Dl_trace_mtx);
  h = Dl_trace_stdout.load();
  if (h == 0) {
    dl::Status st;
    h = dl_iftrace_open("stdout", "OVERHEAD LF", &st, __FILE__, __LINE__);
    Dl_trace_stdout = h > 0 ? h : -1;
  }
  return h > 0 ? h : -1;
}

// A message on a channel: the window first (without the START banner), then
// the message with the caller's bits.
int trace_channel_vmsg(int h, int opts, const char* msg, va_list vargs) {
  bool unsafe = !dl_signal_is_safe();
  if (unsafe) opts |= DL_TRACE_OPT_UNSAFE;
  dl_trace* f = trace_lookup(h, !unsafe);
  if (!f || !f->valid) return -1;
  if (!(opts & (DL_TRACE_OPT_INTERNAL | DL_TRACE_OPT_IMMEDIATE))) {
    bool no_tlock = unsafe || (opts & DL_TRACE_OPT_NO_TLOCK);
    bool no_flock = unsafe || (opts & (DL_TRACE_OPT_NO_TLOCK | DL_TRACE_OPT_NO_FLOCK));
    if (dl_ftrace_check_num(f, false, no_tlock, no_flock, unsafe)) return 0;
  }
  return dl_ftrace_vmsg(h, opts, msg, vargs);
}

int trace_unsafe_bits() { return dl_signal_is_safe() ? 0 : DL_TRACE_OPT_UNSAFE; }

}  // namespace

extern "C" int dl_otrace_vmsg(int opts, const char* msg, va_list vargs) {
  int h = trace_global_handle();
  if (h <= 0) return -1;
  return trace_channel_vmsg(h, opts, msg, vargs);
}

extern "C" int dl_trace_vmsg(const char* msg, va_list vargs) { return dl_otrace_vmsg(0, msg, vargs); }

extern "C" int dl_trace_msg(const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  int n = dl_otrace_vmsg(0, msg, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_otrace_msg(int opts, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  int n = dl_otrace_vmsg(opts, msg, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_trace_lf(void) { return dl_trace_msg("%s", ""); }
extern "C" int dl_otrace_lf(int opts) { return dl_otrace_msg(opts, "%s", ""); }

extern "C" int dl_otrace_buffer(int opts, const char* msg, const void* buffer, size_t length) {
  int h = trace_global_handle();
  return h > 0 ? dl_ftrace_buffer(h, opts | trace_unsafe_bits(), msg, buffer, length) : -1;
}

extern "C" int dl_trace_buffer(const char* msg, const void* buffer, size_t length) {
  return dl_otrace_buffer(0, msg, buffer, length);
}

extern "C" int dl_otrace_stack(int opts) {
  int h = trace_global_handle();
  return h > 0 ? dl_ftrace_stack(h, opts | trace_unsafe_bits()) : -1;
}

extern "C" int dl_trace_stack(void) { return dl_otrace_stack(0); }

extern "C" int dl_itrace_assert(int assertion, const char* msg, const char* file, int line) {
  if (assertion) return 0;
  return dl_trace_msg("Assertion failed: %s, %s:%d", msg ? msg : "", file ? file : "", line);
}

extern "C" int dl_trace_current_handle(void) { return trace_global_handle(); }

namespace {

// Makes sure of the global trace file with the caller's status; the handle
// or 0 with the status filled.
int trace_status_handle(dl_status_t* status) {
  if (trace_check_global(status, __FILE__, __LINE__)) return 0;
  int h = Dl_trace_global.load();
  if (h <= 0) trace_bad_handle(status, h);
  return h > 0 ? h : 0;
}

}  // namespace

extern "C" int dl_trace_lock(dl_status_t* status) {
  int h = trace_status_handle(status);
  return h ? dl_ftrace_lock(h, status) : status->error;
}

extern "C" int dl_trace_unlock(dl_status_t* status) {
  int h = trace_status_handle(status);
  return h ? dl_ftrace_unlock(h, status) : status->error;
}

extern "C" int dl_trace_flush(dl_status_t* status) {
  int h = trace_status_handle(status);
  return h ? dl_ftrace_flush(h, status) : status->error;
}

extern "C" int64_t dl_trace_seek(int64_t offset, int whence, dl_status_t* status) {
  int h = trace_status_handle(status);
  return h ? dl_ftrace_seek(h, offset, whence, status) : -1;
}

extern "C" char* dl_trace_gets(char* buffer, int size, dl_status_t* status) {
  int h = trace_status_handle(status);
  return h ? dl_ftrace_gets(h, buffer, size, status) : nullptr;
}

extern "C" int dl_strace_current_handle(void) { return dl_strace_open(!dl_signal_is_safe()); }

extern "C" int dl_strace_vmsg(const char* msg, va_list vargs) {
  int h = dl_strace_current_handle();
  return h > 0 ? trace_channel_vmsg(h, 0, msg, vargs) : -1;
}

extern "C" int dl_strace_msg(const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  int n = dl_strace_vmsg(msg, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_strace_lf(void) { return dl_strace_msg("%s", ""); }

extern "C" int dl_strace_buffer(const char* msg, const void* buffer, size_t length) {
  int h = dl_strace_current_handle();
  return h > 0 ? dl_ftrace_buffer(h, trace_unsafe_bits(), msg, buffer, length) : -1;
}

extern "C" int dl_strace_stack(void) {
  int h = dl_strace_current_handle();
  return h > 0 ? dl_ftrace_stack(h, trace_unsafe_bits()) : -1;
}

extern "C" int dl_istrace_assert(int assertion, const char* msg, const char* file, int line) {
  if (assertion) return 0;
  return dl_strace_msg("Assertion failed: %s, %s:%d", msg ? msg : "", file ? file : "", line);
}

namespace {

// The handle a failed dump option list names when searched as text.
int trace_dump_fallback(const char* list) {
  const char* p = strcasestr(list, "DLFTRACE=");
  if (p) return dl_locale_atoi(p + 9);
  if (strcasestr(list, "STDOUT")) return dl_strace_current_handle();
  return dl_trace_current_handle();
}

}  // namespace

extern "C" int dl_trace_dump_handle(const char* option_list, char* remaining_options) {
  if (remaining_options) remaining_options[0] = '\0';
  if (!option_list || !*option_list) return dl_trace_current_handle();
  size_t len = std::strlen(option_list);
  dl::Status st(0);
  int h;
  if (len > kDumpOptionsMax) {
    // Longer lists are refused: the search names the channel for the line.
    DL_FAIL(&st, DL_ARG_LIST_TOO_LONG);
    dl_status_text(st.buffer, "dump option list of more than 256 characters");
  } else {
    char copy[kDumpOptionsMax + 1];
    std::memcpy(copy, option_list, len + 1);
    char rest[DL_OPT_REMAINING_SIZE(kDumpOptionsMax)] = "";
    dl_options_t rows[3] = {{1, "DLTRACE", 0, 0, 0, nullptr, 0},
                            {1, "DLFTRACE", 0, 0, 1, nullptr, 0},
                            {1, "STDOUT", 0, 0, 0, nullptr, 0}};
    if (dl_partial_options_n(copy, rows, 3, &st, rest, sizeof rest, 0) >= 0) {
      if (remaining_options) dl_strncpy(remaining_options, rest, kDumpOptionsMax + 1);
      if (rows[1].state) return dl_locale_atoi(rows[1].data);
      if (rows[2].state) return dl_strace_current_handle();
      return dl_trace_current_handle();
    }
  }
  h = trace_dump_fallback(option_list);
  int opts = strcasestr(option_list, "SILENT") ? DL_TRACE_OPT_SILENT : 0;
  dl_ftrace_msg(h, opts, "Invalid dump option: %s [%d]", st.buffer, st.error);
  return h;
}
