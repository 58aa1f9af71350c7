// The message catalogue: the index of the message files, the lookup of a
// message line and the expansion of its %-references.
//
// Message files are "<language folder>/messages/*.tdf" and "*.txt"; a line
// "NUMBER<TAB>text<LF>" carries a message and must fit in 1,024 bytes. The
// index keeps 12 bytes per message; each lookup reads its line again.

#include "dlmsg.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "dlcommon.h"
#include "dlmem.h"
#include "dlthread.h"
#include "dlutil.h"
#include "dlutstr.h"

static_assert(sizeof(dl_msg_t) == 12, "an index entry is 12 bytes");
static_assert(offsetof(dl_msg_t, offset) == 4 && offsetof(dl_msg_t, file) == 8, "layout");
static_assert(sizeof(dl_msg_file_t) == 16, "a file table entry is 16 bytes");

namespace {

constexpr int kLineSize = 1024;     // longest message line, line feed included
constexpr int kExpandSize = 32768;  // expansion buffer of one lookup
constexpr int kGrowEntries = 1024;  // the temporary index grows by this many entries
constexpr size_t kPathSize = 256;   // a folder name, terminator included
const char* const kExtensions[] = {"tdf", "txt"};  // listed in this order

// Module state. Dl_msgs is published last, with release order, once the
// index is complete; the other fields are written before it under
// Dl_msg_mtx and read by lookups only after they have seen Dl_msgs.
std::atomic<dl_msg_t*> Dl_msgs{nullptr};
int Dl_num_msgs = 0;
dl_msg_file_t* Dl_msg_files = nullptr;
int Dl_num_msg_files = 0;
dl::GlobalObject<dl::Mtx> Dl_msg_mtx("Dl_msg_mtx", __FILE__, __LINE__);

// Loading failures name the loader as their routine.
#define LOAD_FAIL(st, err) dl_status_fail((st), (err), __FILE__, "dl_load_msgs", __LINE__)
#define LOAD_SYSERR(st, code) dl_status_syserr((st), (code), __FILE__, "dl_load_msgs", __LINE__)
#define LOAD_NOMEM(st, storage, bytes) \
  dl_status_nomem((st), (storage), (bytes), __FILE__, "dl_load_msgs", __LINE__)

// A message number as written before the tab: leading blanks, a sign and
// decimal digits. No digits, or a number beyond 32 bits, counts as 0.
int msg_number(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  int64_t v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return 0;
  }
  if (p == digits) return 0;
  if (negative) v = -v;
  return v > INT32_MAX ? 0 : static_cast<int>(v);
}

// ---- File access: plain system calls, kept to these helpers.

thread_local int Glob_errno = 0;

// A missing folder lists nothing; any other error ends the listing.
int msg_glob_error(const char*, int err) {
  if (err == ENOENT || err == ENOTDIR) return 0;
  Glob_errno = err;
  return 1;
}

// Escapes the pattern characters of a folder name; false when it does not fit.
bool msg_glob_escape(const char* dir, char* out, size_t size) {
  size_t n = 0;
  for (const char* p = dir; *p; ++p) {
    size_t special = std::strchr("*?[]\\", *p) ? 1 : 0;
    if (n + special + 1 >= size) return false;
    if (special) out[n++] = '\\';
    out[n++] = *p;
  }
  out[n] = '\0';
  return true;
}

// Lists "<lang>/messages/*.<ext>", directories marked by a trailing '/'.
// Nothing found is DL_FILE_NOT_FOUND.
int msg_list(const char* lang, const char* ext, glob_t* list, dl_status_t* st) {
  char dir[2 * kPathSize];
  if (!msg_glob_escape(lang, dir, sizeof dir)) {
    LOAD_FAIL(st, DL_NAME_TOO_LONG);
    dl_status_file_args(st, lang);
    st->data[0] = static_cast<int>(std::strlen(lang));
    st->data[1] = kPathSize - 1;
    return st->error;
  }
  char pattern[sizeof dir + 32];
  std::snprintf(pattern, sizeof pattern, "%s%cmessages%c*.%s", dir, '/', '/', ext);
  Glob_errno = 0;
  int rc = glob(pattern, GLOB_MARK, msg_glob_error, list);
  if (rc == 0) return 0;
  if (rc == GLOB_NOMATCH) {
    LOAD_FAIL(st, DL_FILE_NOT_FOUND);
    dl_status_file_args(st, pattern);
    return st->error;
  }
  if (rc == GLOB_NOSPACE) return LOAD_NOMEM(st, "glob", 0);
  LOAD_SYSERR(st, Glob_errno ? Glob_errno : EIO);
  dl_status_file_args(st, lang);
  return st->error;
}

int msg_open(const char* name, int32_t* fd, dl_status_t* st) {
  *fd = open(name, O_RDONLY | O_CLOEXEC);
  if (*fd >= 0) return 0;
  LOAD_SYSERR(st, errno);
  dl_status_file_args(st, name);
  return st->error;
}

// The file's length; offsets in the index are 32-bit, so a longer file is refused.
int msg_length(int fd, const char* name, int64_t* length, dl_status_t* st) {
  struct stat sb;
  if (fstat(fd, &sb) != 0) {
    LOAD_SYSERR(st, errno);
    dl_status_file_args(st, name);
    return st->error;
  }
  if (sb.st_size > INT32_MAX) {
    LOAD_FAIL(st, DL_FILE_TOO_BIG);
    dl_status_file_args(st, name);
    st->data64[0] = sb.st_size;
    return st->error;
  }
  *length = sb.st_size;
  return 0;
}

// Reads up to n bytes at offset; *got falls short of n only at the end of the file.
int msg_read(int fd, int64_t offset, char* buf, size_t n, size_t* got, const char* routine,
             dl_status_t* st) {
  *got = 0;
  while (*got < n) {
    ssize_t r = pread(fd, buf + *got, n - *got, offset + static_cast<int64_t>(*got));
    if (r == 0) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return dl_status_syserr(st, errno, __FILE__, routine, __LINE__);
    *got += static_cast<size_t>(r);
  }
  return 0;
}

// ---- Loading.

// The entries found so far, in reading order.
struct Entries {
  dl_msg_t* v = nullptr;
  int n = 0;
  int cap = 0;
  bool sorted = true;
};

int entries_add(Entries* e, const dl_msg_t& m, dl_status_t* st) {
  if (e->n == e->cap) {
    size_t bytes = (static_cast<size_t>(e->cap) + kGrowEntries) * sizeof(dl_msg_t);
    if (e->cap > INT32_MAX - kGrowEntries) return LOAD_NOMEM(st, "msgs", bytes);
    void* p = dl_mem_realloc(DL_MEM_DATA_HANDLE, e->v, bytes);
    if (!p) return LOAD_NOMEM(st, "msgs", bytes);
    e->v = static_cast<dl_msg_t*>(p);
    e->cap += kGrowEntries;
  }
  if (e->n > 0 && m.error < e->v[e->n - 1].error) e->sorted = false;
  e->v[e->n++] = m;
  return 0;
}

// Adds an entry for each line of the file that holds a tab.
int msg_scan(const char* b, size_t length, int file, Entries* e, dl_status_t* st) {
  size_t line = 0;
  bool tabbed = false;  // the current line's first tab has been seen
  for (size_t i = 0; i < length; ++i) {
    if (b[i] == '\n') {
      line = i + 1;
      tabbed = false;
    } else if (b[i] == '\t' && !tabbed) {
      tabbed = true;
      dl_msg_t m = {msg_number(b + line, b + i), static_cast<int32_t>(line), file};
      if (entries_add(e, m, st) != 0) return st->error;
    }
  }
  return 0;
}

// Calls f(name) for each listed file name, in list order; directories
// (marked with a trailing '/') are passed over.
template <typename F>
int msg_each_name(const glob_t (&lists)[2], F f) {
  for (const glob_t& l : lists)
    for (size_t i = 0; i < l.gl_pathc; ++i) {
      const char* name = l.gl_pathv[i];
      size_t len = std::strlen(name);
      if (len > 0 && name[len - 1] == '/') continue;
      if (int rc = f(name)) return rc;
    }
  return 0;
}

// An empty language folder (one too long for a path) holds no message files.
int msg_list_all(const char* lang, glob_t (&lists)[2], dl_status_t* st) {
  if (!lang || !*lang) return 0;
  for (int i = 0; i < 2; ++i) {
    if (msg_list(lang, kExtensions[i], &lists[i], st) == 0) continue;
    if (st->error != DL_FILE_NOT_FOUND) return st->error;
    st->clear();  // no file of this extension
  }
  return 0;
}

// Opens one file for good, reads it whole into *b (grown as needed) and
// indexes its lines.
int msg_index_file(const char* name, int index, Entries* e, char** b, int64_t* bsize,
                   dl_status_t* st) {
  dl_msg_file_t* f = &Dl_msg_files[index];
  f->mtx = new (std::nothrow) dl::Mtx;
  if (!f->mtx) return LOAD_NOMEM(st, "mtx", sizeof(dl::Mtx));
  // The overhead handle's registry owns the lock and releases it at exit.
  auto* tracker = new (std::nothrow) dl::MemObjectTracker<dl::Mtx>(f->mtx);
  if (!tracker) return LOAD_NOMEM(st, "mtx", sizeof(dl::Mtx));
  dl_mem_iregister(DL_MEM_OVHD_HANDLE, DL_MEM_REG_OBJECT, tracker, 1, sizeof(dl::Mtx), __FILE__,
                   __LINE__);
  if (msg_open(name, &f->fd, st) != 0) return st->error;
  int64_t length = 0;
  if (msg_length(f->fd, name, &length, st) != 0) return st->error;
  if (length == 0) return 0;
  if (length > *bsize) {
    dl_mem_free(DL_MEM_DATA_HANDLE, *b);
    *bsize = 0;
    *b = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, static_cast<size_t>(length)));
    if (!*b) return LOAD_NOMEM(st, "b", static_cast<size_t>(length));
    *bsize = length;
  }
  size_t got = 0;
  if (msg_read(f->fd, 0, *b, static_cast<size_t>(length), &got, "dl_load_msgs", st) != 0) {
    dl_status_file_args(st, name);
    return st->error;
  }
  return msg_scan(*b, got, index, e, st);
}

int msg_index_files(const glob_t (&lists)[2], Entries* e, char** b, dl_status_t* st) {
  int count = 0;
  msg_each_name(lists, [&](const char*) { return ++count, 0; });
  if (count == 0) return 0;
  Dl_msg_files = static_cast<dl_msg_file_t*>(
      dl_mem_calloc(DL_MEM_OVHD_HANDLE, static_cast<size_t>(count), sizeof(dl_msg_file_t)));
  if (!Dl_msg_files) return LOAD_NOMEM(st, "Dl_msg_files", count * sizeof(dl_msg_file_t));
  for (int i = 0; i < count; ++i) Dl_msg_files[i].fd = -1;
  Dl_num_msg_files = count;
  int64_t bsize = 0;
  int index = 0;
  return msg_each_name(
      lists, [&](const char* name) { return msg_index_file(name, index++, e, b, &bsize, st); });
}

// Closes the files of a failed loading, so that the retries of later lookups
// do not pile up open files.
void msg_files_release() {
  for (int i = 0; i < Dl_num_msg_files; ++i) {
    if (Dl_msg_files[i].fd >= 0) close(Dl_msg_files[i].fd);
    if (Dl_msg_files[i].mtx)
      dl_mem_idelete(DL_MEM_OVHD_HANDLE, Dl_msg_files[i].mtx, __FILE__, __LINE__);
  }
  dl_mem_free(DL_MEM_OVHD_HANDLE, Dl_msg_files);
  Dl_msg_files = nullptr;
  Dl_num_msg_files = 0;
}

// Makes the index from the entries and publishes it.
int msg_publish(const char* lang, const Entries& e, dl_status_t* st) {
  if (e.n == 0) {
    LOAD_FAIL(st, DL_FILE_NOT_FOUND);
    dl_status_text(st->buffer, lang);
    return st->error;
  }
  size_t bytes = static_cast<size_t>(e.n) * sizeof(dl_msg_t);
  auto* index = static_cast<dl_msg_t*>(dl_mem_malloc(DL_MEM_OVHD_HANDLE, bytes));
  if (!index) return LOAD_NOMEM(st, "Dl_msgs", bytes);
  std::memcpy(index, e.v, bytes);
  if (!e.sorted)
    std::sort(index, index + e.n,
              [](const dl_msg_t& a, const dl_msg_t& b) { return dl_msg_compare(&a, &b) < 0; });
  Dl_num_msgs = e.n;
  Dl_msgs.store(index, std::memory_order_release);
  return 0;
}

// Loads the message files once per process. With no message file at all it
// succeeds without an index. Failures go to the loader's own status.
int dl_load_msgs(dl_status_t* st) {
  st->clear();
  dl::MtxGuard guard(Dl_msg_mtx.obj);
  if (Dl_msgs.load(std::memory_order_acquire)) return 0;
  const char* lang = dl_config_lang_path();
  glob_t lists[2];
  std::memset(lists, 0, sizeof lists);
  Entries e;
  char* b = nullptr;
  int rc = msg_list_all(lang, lists, st);
  if (rc == 0) rc = msg_index_files(lists, &e, &b, st);
  globfree(&lists[0]);
  globfree(&lists[1]);
  if (rc == 0 && Dl_num_msg_files > 0) rc = msg_publish(lang, e, st);
  if (rc != 0) msg_files_release();
  dl_mem_free(DL_MEM_DATA_HANDLE, b);
  dl_mem_free(DL_MEM_DATA_HANDLE, e.v);
  return rc;
}

// ---- Expansion of %-references.

enum RefField {
  kError, kWarn, kInfo, kCount, kBufflen, kInstance, kCursor, kTransaction, kCpu, kElapsed,
  kPid, kTid, kData, kData64, kBuffer, kNativeError, kLocation, kContext, kMsgs, kReserved,
  kFile, kLine,
};

struct Ref {
  const char* word;  // what follows the percent sign, compared without case
  RefField field;
};

// Tried in this order; the first word that prefixes the text wins, so long
// forms come before their short forms ("error" before "err").
const Ref kRefs[] = {
    {"error", kError},       {"err", kError},
    {"warn", kWarn},         {"wrn", kWarn},
    {"info", kInfo},         {"inf", kInfo},
    {"count", kCount},       {"cnt", kCount},
    {"bufflen", kBufflen},   {"bln", kBufflen},
    {"instance", kInstance}, {"ins", kInstance},
    {"cursor", kCursor},     {"csr", kCursor},
    {"transaction", kTransaction}, {"trn", kTransaction},
    {"cpu", kCpu},
    {"elapsed", kElapsed},   {"elp", kElapsed},
    {"pid", kPid},
    {"tid", kTid},
    {"data[", kData},        {"d[", kData},
    {"udata[", kData},       {"u[", kData},
    {"data64[", kData64},    {"d64[", kData64},
    {"udata64[", kData64},   {"u64[", kData64},
    {"buffer", kBuffer},     {"buf", kBuffer},
    {"native_error", kNativeError}, {"ntv", kNativeError},
    {"location", kLocation}, {"loc", kLocation},
    {"context", kContext},   {"ctx", kContext},
    {"msgs[", kMsgs},        {"m[", kMsgs},
    {"reserved", kReserved}, {"rsv", kReserved},
    {"file", kFile},         {"fil", kFile},
    {"line", kLine},         {"lin", kLine},
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const Ref* ref_match(const char* p) {
  for (const Ref& r : kRefs) {
    size_t i = 0;
    while (r.word[i] && ascii_lower(p[i]) == r.word[i]) ++i;
    if (!r.word[i]) return &r;
  }
  return nullptr;
}

// An index right after its '[': blanks, a sign, decimal digits and, at once,
// ']'. Returns what follows the ']', or null when the index is missing or
// not closed.
const char* ref_index(const char* p, int* index) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return nullptr;
  int v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 1000) v = v * 10 + (*p - '0');  // anything larger is out of range anyway
  if (*p != ']') return nullptr;
  *index = negative ? -v : v;
  return p + 1;
}

// The expansion output; what does not fit is cut.
struct Out {
  char* p;
  size_t size;
  size_t n;

  void put(const char* s, size_t len) {
    size_t room = size - 1 - n;
    if (len > room) len = room;
    std::memcpy(p + n, s, len);
    n += len;
  }
  void put(char c) { put(&c, 1); }
  void put_number(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char num[32];
    va_list ap;
    va_start(ap, format);
    int len = std::vsnprintf(num, sizeof num, format, ap);
    va_end(ap);
    if (len > 0) put(num, static_cast<size_t>(len));
  }
  // A status text field; it may lack its terminator when it came off the wire.
  template <size_t N>
  void put_field(const char (&field)[N]) {
    put(field, strnlen(field, N));
  }
};

// %file: the location before its first '(' or ':'; %line: after its last ':'.
void put_location_part(Out* o, const ktstatus* st, bool file) {
  const char* loc = st->location;
  size_t len = strnlen(loc, sizeof st->location);
  if (file) {
    size_t i = 0;
    while (i < len && loc[i] != '(' && loc[i] != ':') ++i;
    if (i < len) o->put(loc, i);
    return;
  }
  const char* colon = static_cast<const char*>(memrchr(loc, ':', len));
  if (colon) o->put(colon + 1, len - static_cast<size_t>(colon + 1 - loc));
}

// Prints an indexed field; returns where the text goes on. A missing or
// unclosed index consumes the word alone; an index out of range the whole
// reference. Either prints nothing.
const char* put_indexed(Out* o, RefField field, bool is_unsigned, const char* p,
                        const ktstatus* st) {
  int i = 0;
  const char* after = ref_index(p, &i);
  if (!after) return p;
  if (field == kData && i >= 0 && i < KT_STATUS_DATA) {
    if (is_unsigned)
      o->put_number("%u", static_cast<uint32_t>(st->data[i]));
    else
      o->put_number("%d", st->data[i]);
  } else if (field == kData64 && i >= 0 && i < KT_STATUS_DATA64) {
    if (is_unsigned)
      o->put_number("%" PRIu64, static_cast<uint64_t>(st->data64[i]));
    else
      o->put_number("%" PRId64, st->data64[i]);
  } else if (field == kMsgs && i >= 0 && i < KT_STATUS_MSGS) {
    o->put(st->msgs[i], strnlen(st->msgs[i], sizeof st->msgs[i]));
  }
  return after;
}

// Prints the reference r found at the percent sign pct; returns where the
// text goes on.
const char* put_ref(Out* o, const Ref& r, const char* pct, const ktstatus* st) {
  const char* p = pct + 1 + std::strlen(r.word);
  switch (r.field) {
    case kError: o->put_number("%d", st->error); break;
    case kWarn: o->put_number("%d", st->warn); break;
    case kInfo: o->put_number("%d", st->info); break;
    case kCount: o->put_number("%" PRIu64, st->count); break;
    case kBufflen: o->put_number("%u", st->bufflen); break;
    case kInstance: o->put_number("%d", st->instance); break;
    case kCursor: o->put_number("%d", st->cursor); break;
    case kTransaction: o->put_number("%d", st->transaction); break;
    case kCpu: o->put_number("%d", st->cpu); break;
    case kElapsed: o->put_number("%d", st->elapsed); break;
    case kPid: o->put_number("%d", st->pid); break;
    case kTid: o->put_number("%d", st->tid); break;
    case kBuffer: o->put_field(st->buffer); break;
    case kNativeError: o->put_field(st->native_error); break;
    case kLocation: o->put_field(st->location); break;
    case kContext: o->put_field(st->context); break;
    case kReserved: o->put_field(st->reserved); break;
    case kFile: put_location_part(o, st, true); break;
    case kLine: put_location_part(o, st, false); break;
    case kData:
    case kData64:
    case kMsgs:
      // Only a lower-case 'u' right after the percent sign prints unsigned.
      return put_indexed(o, r.field, pct[1] == 'u', p, st);
  }
  return p;
}

// Expands text into out (size bytes, terminator included), cutting at its end.
void msg_expand(const char* text, const ktstatus* st, char* out, size_t size) {
  Out o{out, size, 0};
  const char* p = text;
  while (*p) {
    if (*p != '%') {
      o.put(*p++);
      continue;
    }
    if (const Ref* r = ref_match(p + 1)) {
      p = put_ref(&o, *r, p, st);
    } else if (p[1] == '%') {
      o.put('%');
      p += 2;
    } else {
      o.put('%');  // the next character is ordinary text
      ++p;
    }
  }
  out[o.n] = '\0';
}

// ---- Lookup.

const dl_msg_t* msg_find(const dl_msg_t* msgs, int n, int error) {
  int lo = 0;
  int hi = n - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;  // the lower middle of an even range
    if (msgs[mid].error == error) return &msgs[mid];
    if (msgs[mid].error < error)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

// Reads the line of entry m into line (kLineSize + 1 bytes) and returns its
// text, expanded when a status is given, or one of the lookup's failure texts.
const char* msg_read_text(const dl_msg_t& m, int error, const ktstatus* status, char* line) {
  const dl_msg_file_t& f = Dl_msg_files[m.file];
  dl::Status rs(0);
  size_t got = 0;
  int rc;
  {
    dl::MtxGuard guard(*f.mtx);
    rc = msg_read(f.fd, m.offset, line, kLineSize, &got, "dl_get_msg", &rs);
  }
  if (rc != 0) {
    std::snprintf(line, kLineSize + 1,
                  "The message %d could not be retrieved from the Vorqual error message file. "
                  "[%d %d %s]",
                  error, f.fd, m.offset, rs.native_error);
    return line;
  }
  line[got] = '\0';
  const char* end = line + got;
  const char* lf = static_cast<const char*>(std::memchr(line, '\n', got));
  char* tab =
      static_cast<char*>(std::memchr(line, '\t', static_cast<size_t>((lf ? lf : end) - line)));
  if (!tab) {
    std::snprintf(line, kLineSize + 1,
                  "An internal error occurred retrieving message %d from the Vorqual error "
                  "message file. [%d %d]",
                  error, f.fd, m.offset);
    return line;
  }
  int found = msg_number(line, tab);
  char* text = tab + 1;
  char* eol = static_cast<char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
  if (found != error || !eol) {
    std::snprintf(line, kLineSize + 1,
                  "An internal error occurred retrieving message %d from the Vorqual error "
                  "message file. [%d %d %d]",
                  error, f.fd, m.offset, found != error ? found : error);
    return line;
  }
  if (eol > text && eol[-1] == '\r') --eol;
  while (eol > text && (eol[-1] == ' ' || eol[-1] == '\t')) --eol;
  *eol = '\0';
  if (!status) return text;
  char expanded[kExpandSize];
  msg_expand(text, status, expanded, sizeof expanded);
  // The expansion takes the text's place in a line of kLineSize bytes.
  dl_strncpy(text, expanded, static_cast<size_t>(kLineSize - (text - line)));
  return text;
}

// The text of message error in line (kLineSize + 1 bytes).
const char* msg_text(int error, const ktstatus* status, char* line) {
  dl_msg_t* msgs = Dl_msgs.load(std::memory_order_acquire);
  if (!msgs) {
    dl::Status ld(0);
    if (dl_load_msgs(&ld) != 0) {
      std::snprintf(line, kLineSize + 1,
                    "Vorqual was unable to load one or more of the error message files "
                    "(%d %d %d %s)",
                    ld.error, ld.warn, ld.info, ld.buffer);
      return line;
    }
    msgs = Dl_msgs.load(std::memory_order_acquire);
  }
  // Kernel filesystem errors have one text, whatever the files say.
  if (error >= 8000 && error <= 9999 && error % 100 >= 50) {
    std::snprintf(line, kLineSize + 1, "A kernel filesystem error occurred (%d)", error);
    return line;
  }
  const dl_msg_t* m = msgs ? msg_find(msgs, Dl_num_msgs, error) : nullptr;
  if (!m) {
    std::snprintf(line, kLineSize + 1,
                  "The message %d was not found in the Vorqual error message files.", error);
    return line;
  }
  return msg_read_text(*m, error, status, line);
}

}  // namespace

extern "C" int dl_msg_compare(const void* a, const void* b) {
  int x = static_cast<const dl_msg_t*>(a)->error;
  int y = static_cast<const dl_msg_t*>(b)->error;
  return x < y ? -1 : x > y ? 1 : 0;
}

extern "C" char* dl_get_msg(int error, int size, char* buffer, const ktstatus* status) {
  if (!buffer || size < 1) return buffer;
  // One byte more than the longest line, for the terminator after a full read.
  char line[kLineSize + 1];
  const char* text = msg_text(error, status, line);
  // The status may be the caller's own and buffer one of its fields: the text
  // is complete before it is copied.
  dl_strncpy(buffer, text, static_cast<size_t>(size));
  return buffer;
}
