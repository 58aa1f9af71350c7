// Ini files: reading (sections, entries, includes, conditional lines, quoted
// and continued values), the handle table, queries, wildcard sections with
// substitution of matched text, and expansion of section trees.

#include "dlini.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "dldata.h"
#include "dlfile.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlparse.h"
#include "dlpred.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"


namespace {

dl::GlobalObject<dl::SharedMtx> _Dl_ini_mtx_obj("Dl_ini_mtx", __FILE__, __LINE__);
// Serialises the lazy creation of a handle's block handle and the copies made
// in it: a block-managed memory handle belongs to one thread at a time.
dl::GlobalObject<dl::Mtx> _Dl_ini_block_mtx_obj("Dl_ini_block_mtx", __FILE__, __LINE__);

dl_ini_t** Dl_inis = nullptr;  // slot 0 never used; memory handle 3
int Dl_avail_inis = 0;
int Dl_used_inis = 0;
std::atomic<int> Dl_ini_initialized{0};  // 0 not yet, 1 done, -1 failed
std::atomic<int> Dl_ini_debug{0};
std::atomic<int> Dl_ini_debug_initialized{0};
std::atomic<bool> Dl_ini_unloading{false};
thread_local int Dl_ini_level = 0;

constexpr int kTableStep = 8;     // handle table and file chain growth
constexpr int kArrayStep = 32;    // entries and sections growth
constexpr int kBufStart = 1024;
constexpr int kBufSlack = 1024;
constexpr int kMaxExpandDepth = 64;  // sections nested in one expansion

const char* const kTrimChars = " \n\t\b\r\f";

int ini_fail(dl_status_t* st, int error, const char* routine, int line) {
  return dl_status_fail(st, error, __FILE__, routine, line);
}
#define INI_FAIL(st, err, routine) ini_fail((st), (err), (routine), __LINE__)

int ini_nomem(dl_status_t* st, const char* storage, size_t bytes, const char* routine) {
  return dl_status_nomem(st, storage, bytes, __FILE__, routine, __LINE__);
}

// Counts the calling thread's nesting level for the lifetime of a call.
class LevelGuard {
 public:
  explicit LevelGuard(bool count = true) : on_(count) {
    if (on_) ++Dl_ini_level;
  }
  ~LevelGuard() {
    if (on_) --Dl_ini_level;
  }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

 private:
  bool on_;
};

bool tracing(bool at_any_level = false) {
  return Dl_ini_debug.load(std::memory_order_relaxed) && (at_any_level || Dl_ini_level <= 1);
}

char fail_mark(const dl_status_t* st) { return st->error ? '*' : ' '; }

void trim_right(char* s) {
  size_t n = std::strlen(s);
  while (n && std::strchr(kTrimChars, s[n - 1])) s[--n] = '\0';
}

char* skip_white(char* s) {
  while (*s && dl_locale_isspace(static_cast<unsigned char>(*s))) ++s;
  return s;
}

void short_name(char (&field)[KT_STATUS_TEXT], const char* name) {
  char shortened[32];
  if (dl_trim_filename(name, sizeof shortened, shortened) < 0) shortened[0] = '\0';
  dl_status_text(field, shortened);
}

bool names_equal(const dl_ini_t* t, const char* a, const char* b) {
  return t->case_sensitive ? std::strcmp(a, b) == 0 : dl_locale_stricmp(a, b) == 0;
}

bool chars_equal(const dl_ini_t* t, char a, char b) {
  if (t->case_sensitive) return a == b;
  return dl_locale_tolower(static_cast<unsigned char>(a)) ==
         dl_locale_tolower(static_cast<unsigned char>(b));
}

// ---- Module start and the handle table ----

void dl_ini_debug_init() {
  if (Dl_ini_debug_initialized.exchange(1)) return;
  const char* value = dl_getenv("DL_INI_DEBUG");
  if (value && *value) {
    char text[257];
    std::snprintf(text, sizeof text, "%s", value);
    dl_ini_debug_config(text);
    if (Dl_ini_debug) dl_trace_msg("%s:  initializing options [%s]", "DL_INI_DEBUG", text);
  }
}

int dl_ini_init(const char* routine, dl_status_t* status) {
  auto failed = [&]() {
    INI_FAIL(status, DL_MODULE_FAILED, routine);
    dl_status_text(status->msgs[0], "dlini");
    dl_status_text(status->buffer, "dlini");
    return status->error;
  };
  int state = Dl_ini_initialized.load(std::memory_order_acquire);
  if (state == 1) return 0;
  if (state < 0) return failed();
  // Read before locking: the first dl_getenv takes locks of its own.
  dl_ini_debug_init();
  std::unique_lock<dl::SharedMtx> lock(_Dl_ini_mtx_obj.obj);
  state = Dl_ini_initialized.load(std::memory_order_acquire);
  if (state < 0) return failed();
  if (state == 1) return 0;
  size_t bytes = kTableStep * sizeof(dl_ini_t*);
  Dl_inis = static_cast<dl_ini_t**>(
      dl_mem_icalloc(DL_MEM_OVHD_HANDLE, kTableStep, sizeof(dl_ini_t*), 0, __FILE__, __LINE__));
  if (!Dl_inis) {
    Dl_ini_initialized.store(-1, std::memory_order_release);
    return ini_nomem(status, "Dl_inis", bytes, routine);
  }
  Dl_avail_inis = kTableStep;
  Dl_used_inis = 1;
  dl::Status st;
  if (dl_atexit(dl_ini_cleanup, "dl_ini_cleanup", "dl", "", &st)) {
    Dl_ini_initialized.store(-1, std::memory_order_release);
    status->copy(&st);
    return status->error;
  }
  if (Dl_ini_debug)
    dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "dl_ini_init", 10000, __DATE__, __TIME__);
  Dl_ini_initialized.store(1, std::memory_order_release);
  return 0;
}

dl_ini_t* dl_ini_get_handle(int handle, const char* routine, dl_status_t* status) {
  {
    std::shared_lock<dl::SharedMtx> lock(_Dl_ini_mtx_obj.obj);
    if (handle >= 1 && handle < Dl_avail_inis && Dl_inis && Dl_inis[handle])
      return Dl_inis[handle];
  }
  INI_FAIL(status, DL_INI_BAD_HANDLE, routine);
  status->data[0] = handle;
  return nullptr;
}

int dl_ini_assign_handle(dl_ini_t* t, dl_status_t* status) {
  std::unique_lock<dl::SharedMtx> lock(_Dl_ini_mtx_obj.obj);
  if (!Dl_inis || Dl_used_inis >= Dl_avail_inis) {
    int grown = Dl_inis ? Dl_avail_inis + kTableStep : kTableStep;
    size_t bytes = static_cast<size_t>(grown) * sizeof(dl_ini_t*);
    auto* table = static_cast<dl_ini_t**>(Dl_inis
        ? dl_mem_irealloc(DL_MEM_OVHD_HANDLE, Dl_inis, bytes, 0, __FILE__, __LINE__)
        : dl_mem_icalloc(DL_MEM_OVHD_HANDLE, grown, sizeof(dl_ini_t*), 0, __FILE__, __LINE__));
    if (!table) {
      ini_nomem(status, "Dl_inis", bytes, "dl_ini_open");
      return -1;
    }
    int from = Dl_inis ? Dl_avail_inis : 0;
    std::memset(table + from, 0, (grown - from) * sizeof(dl_ini_t*));
    if (!Dl_inis) Dl_used_inis = 1;
    Dl_inis = table;
    Dl_avail_inis = grown;
  }
  for (int h = 1; h < Dl_avail_inis; ++h) {
    if (!Dl_inis[h]) {
      Dl_inis[h] = t;
      ++Dl_used_inis;
      return h;
    }
  }
  ini_nomem(status, "Dl_inis", 0, "dl_ini_open");
  return -1;
}

// Frees everything a record holds, then the record.
void ini_free_record(dl_ini_t* t) {
  int hid = t->mem_handle;
  if (t->block_handle) dl_mem_idel_handle(t->block_handle, __FILE__, __LINE__);
  if (t->buf) dl_mem_ifree(hid, t->buf, __FILE__, __LINE__);
  if (t->entries) dl_mem_ifree(hid, t->entries, __FILE__, __LINE__);
  if (t->sections) dl_mem_ifree(hid, t->sections, __FILE__, __LINE__);
  if (t->files) dl_mem_ifree(hid, t->files, __FILE__, __LINE__);
  dl_mem_ifree(hid, t, __FILE__, __LINE__);
}

void ini_release_slot(int handle) {
  std::unique_lock<dl::SharedMtx> lock(_Dl_ini_mtx_obj.obj);
  if (Dl_inis && handle >= 1 && handle < Dl_avail_inis && Dl_inis[handle]) {
    Dl_inis[handle] = nullptr;
    --Dl_used_inis;
  }
}

// ---- The block handle of substituted and expanded values ----

char* ini_block_copy(dl_ini_t* t, const char* text, size_t n, const char* context,
                     const char* routine, dl_status_t* status) {
  dl::MtxGuard guard(_Dl_ini_block_mtx_obj.obj);
  if (!t->block_handle) {
    t->block_handle = dl_mem_inew_handle(t->overhead ? "BLOCKMGMT OVERHEAD" : "BLOCKMGMT",
                                         nullptr, __FILE__, __LINE__);
    if (!t->block_handle) {
      INI_FAIL(status, DL_NO_MEMORY, routine);
      status->info = dl_mem_error();
      return nullptr;
    }
  }
  auto* copy = static_cast<char*>(dl_mem_imalloc(t->block_handle, n + 1, 1, __FILE__, __LINE__));
  if (!copy) {
    ini_nomem(status, context, n + 1, routine);
    return nullptr;
  }
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// ---- Wildcard sections ----

constexpr int kMaxTokens = DL_INI_NAME_MAX;

// Where the tokens of a pattern and their matched texts lie.
struct WildMatch {
  int count = 0;
  struct {
    int tok_off, tok_len;    // in the pattern
    int wild_off, wild_len;  // in the name
  } at[kMaxTokens];
};

// Matches `name` from `n` against `pattern` from `p`; tokens take the
// shortest run that lets the rest match.
bool cmp_wilds_at(const dl_ini_t* t, const char* name, int n, const char* pattern, int p,
                  WildMatch* m) {
  while (pattern[p]) {
    if (pattern[p] != '%') {
      if (!name[n] || !chars_equal(t, name[n], pattern[p])) return false;
      ++p;
      ++n;
      continue;
    }
    int tok = p++;
    while (pattern[p] >= '0' && pattern[p] <= '9') ++p;
    if (m->count >= kMaxTokens || p - tok > 15) return false;
    int slot = m->count++;
    m->at[slot].tok_off = tok;
    m->at[slot].tok_len = p - tok;
    m->at[slot].wild_off = n;
    if (!pattern[p]) {
      int len = static_cast<int>(std::strlen(name + n));
      m->at[slot].wild_len = len;
      return len <= DL_INI_NAME_MAX;
    }
    // The character after the token's digits is literal, even a '%'.
    char lit = pattern[p];
    for (int q = n; name[q] && q - n <= DL_INI_NAME_MAX; ++q) {
      if (!chars_equal(t, name[q], lit)) continue;
      m->at[slot].wild_len = q - n;
      m->count = slot + 1;
      if (cmp_wilds_at(t, name, q + 1, pattern, p + 1, m)) return true;
    }
    m->count = slot;
    return false;
  }
  return name[n] == '\0';
}

bool dl_ini_cmp_wilds(const dl_ini_t* t, const char* name, const char* pattern, WildMatch* m) {
  m->count = 0;
  return cmp_wilds_at(t, name, 0, pattern, 0, m);
}

// The token and matched-text arrays of a match (growable, memory handle 2);
// false when they cannot be made.
bool ini_make_wild_arrays(const char* name, const char* pattern, const WildMatch& m,
                          dl_ini_token_t** tokens, dl_ini_wild_t** wilds) {
  for (int i = 0; i < m.count; ++i) {
    int ti = dl_mem_marralloc(DL_MEM_DATA_HANDLE, tokens, sizeof(dl_ini_token_t), 4);
    int wi = ti < 0 ? -1 : dl_mem_marralloc(DL_MEM_DATA_HANDLE, wilds, sizeof(dl_ini_wild_t), 4);
    if (ti < 0 || wi < 0) {
      dl_mem_arrfree(DL_MEM_DATA_HANDLE, tokens);
      dl_mem_arrfree(DL_MEM_DATA_HANDLE, wilds);
      return false;
    }
    std::memcpy((*tokens)[ti].token, pattern + m.at[i].tok_off, m.at[i].tok_len);
    (*tokens)[ti].token[m.at[i].tok_len] = '\0';
    std::memcpy((*wilds)[wi].wild, name + m.at[i].wild_off, m.at[i].wild_len);
    (*wilds)[wi].wild[m.at[i].wild_len] = '\0';
  }
  return true;
}

int arr_count(const void* arr) {
  return arr ? static_cast<int>(static_cast<const uint64_t*>(arr)[-2] + 1) : 0;
}

// The section of that name: exact (by the case rule) first; then, at level
// 1 or below with WILDCARDS, the best-scoring pattern, whose token and
// matched-text arrays go to the caller when asked for (both null otherwise).
int dl_ini_section_index(const dl_ini_t* t, const char* name, int level, dl_ini_token_t** tokens,
                         dl_ini_wild_t** wilds) {
  if (tokens) *tokens = nullptr;
  if (wilds) *wilds = nullptr;
  for (int i = 0; i < t->num_sections; ++i)
    if (names_equal(t, t->sections[i].name, name)) return i;
  if (!t->wildcards || level > 1) return -1;
  int best = -1;
  int best_score = -1;
  WildMatch m;
  for (int i = 0; i < t->num_sections; ++i) {
    const dl_ini_section_t& s = t->sections[i];
    if (!s.wildcards || !dl_ini_cmp_wilds(t, name, s.name, &m)) continue;
    int score = static_cast<int>(std::strlen(s.name)) - m.count;
    if (score > best_score) {
      best = i;
      best_score = score;
    }
  }
  if (best < 0 || !tokens || !wilds) return best;
  const char* pattern = t->sections[best].name;
  dl_ini_cmp_wilds(t, name, pattern, &m);
  if (m.count && !ini_make_wild_arrays(name, pattern, m, tokens, wilds)) return -1;
  return best;
}

int dl_ini_section_entry_index(const dl_ini_t* t, int section, const char* entry) {
  const dl_ini_section_t& s = t->sections[section];
  for (int i = 0; i < s.num_entries; ++i)
    if (names_equal(t, t->entries[s.start_entry + i].name, entry)) return s.start_entry + i;
  return -1;
}

// Rewrites a value found through a pattern; the copy (in the block handle)
// only when some token was replaced.
int dl_ini_replace_wilds(dl_ini_t* t, const char* value, const dl_ini_token_t* tokens,
                         const dl_ini_wild_t* wilds, const char** result, const char* routine,
                         dl_status_t* status) {
  *result = value;
  char out[DL_INI_VALUE_MAX + 1];
  size_t n = 0;
  size_t needed = 0;
  int replaced = 0;
  int count = arr_count(tokens);
  auto put = [&](const char* s, size_t len) {
    needed += len;
    if (n + len <= DL_INI_VALUE_MAX) {
      std::memcpy(out + n, s, len);
      n += len;
    }
  };
  for (const char* p = value; *p;) {
    if (*p != '%') {
      put(p++, 1);
      continue;
    }
    if (p[1] == '%') {
      put("%", 1);
      p += 2;
      continue;
    }
    int hit = -1;
    for (int i = 0; i < count && hit < 0; ++i) {
      size_t tl = std::strlen(tokens[i].token);
      if (std::strncmp(p, tokens[i].token, tl) == 0) hit = i;
    }
    if (hit >= 0) {
      put(wilds[hit].wild, std::strlen(wilds[hit].wild));
      p += std::strlen(tokens[hit].token);
      ++replaced;
    } else {
      ++p;  // an unknown token loses its '%'
    }
  }
  if (!replaced) return 0;
  if (needed > DL_INI_VALUE_MAX) {
    INI_FAIL(status, DL_BUFFER_TOO_SMALL, routine);
    status->info = static_cast<int>(needed + 1);
    dl_status_text(status->buffer, value);
    return status->error;
  }
  const char* copy = ini_block_copy(t, out, n, "p", routine, status);
  if (!copy) return status->error;
  *result = copy;
  return 0;
}

// Handle, section (at the calling thread's level), entry and substitution.
int dl_ini_get_entry(int handle, const char* section, const char* entry, const char* routine,
                     const char** value, dl_status_t* status) {
  *value = nullptr;
  if (!section) return DL_NULL_ARG(status, "section");
  if (!entry) return DL_NULL_ARG(status, "entry");
  dl_ini_t* t = dl_ini_get_handle(handle, routine, status);
  if (!t) return status->error;
  dl_ini_token_t* tokens = nullptr;
  dl_ini_wild_t* wilds = nullptr;
  int s = dl_ini_section_index(t, section, Dl_ini_level, &tokens, &wilds);
  if (s < 0) {
    INI_FAIL(status, DL_INI_NO_SECTION, routine);
    short_name(status->msgs[0], t->filename);
    dl_status_text(status->msgs[1], section);
    return status->error;
  }
  int e = dl_ini_section_entry_index(t, s, entry);
  int rc = 0;
  if (e < 0) {
    rc = INI_FAIL(status, DL_INI_NO_ENTRY, routine);
    short_name(status->msgs[0], t->filename);
    dl_status_text(status->msgs[1], entry);
  } else if (tokens) {
    rc = dl_ini_replace_wilds(t, t->entries[e].value, tokens, wilds, value, routine, status);
  } else {
    *value = t->entries[e].value;
  }
  dl_mem_arrfree(DL_MEM_DATA_HANDLE, &tokens);
  dl_mem_arrfree(DL_MEM_DATA_HANDLE, &wilds);
  if (rc) *value = nullptr;
  return rc;
}

// ---- Reading ----

struct Reader {
  dl_ini_t* t;
  int handle;
  bool multi_line;
  bool quotes;
  bool override_sections;
  int num_include_paths;
  const char** include_paths;
  dl_pred_nested_t nested;
  bool nested_created;
  bool continuation;     // a value goes on on the next taken line
  bool quoted;           // the pending value is quoted
  dl_status_t* status;
};

dl_ini_file_t* cur_file(Reader& r) { return &r.t->files[r.t->num_files - 1]; }

// A syntax failure: the line and the name of the file being read.
int syntax_fail(Reader& r, int error, const char* detail) {
  dl_ini_file_t* f = cur_file(r);
  INI_FAIL(r.status, error, "dl_ini_open");
  r.status->data[0] = f->line;
  short_name(r.status->msgs[0], f->filename);
  dl_status_text(r.status->msgs[1], detail);
  return error;
}

void dl_ini_reset_pointers(dl_ini_t* t) {
  for (int i = 0; i < t->num_entries; ++i) {
    t->entries[i].name = t->buf + t->entries[i].name_offset;
    t->entries[i].value = t->buf + t->entries[i].value_offset;
  }
}

// Makes room in buf for `extra` more bytes.
int buf_reserve(Reader& r, size_t extra) {
  dl_ini_t* t = r.t;
  size_t need = static_cast<size_t>(t->buf_used) + extra;
  if (need <= static_cast<size_t>(t->buf_avail)) return 0;
  size_t grown = need + kBufSlack;
  if (grown > INT32_MAX) return ini_nomem(r.status, "t->buf", grown, "dl_ini_open");
  auto* buf = static_cast<char*>(
      dl_mem_irealloc(t->mem_handle, t->buf, grown, 1, __FILE__, __LINE__));
  if (!buf) return ini_nomem(r.status, "t->buf", grown, "dl_ini_open");
  t->buf = buf;
  t->buf_avail = static_cast<int32_t>(grown);
  dl_ini_reset_pointers(t);
  return 0;
}

int buf_store(Reader& r, const char* s, int32_t* offset) {
  size_t n = std::strlen(s);
  if (buf_reserve(r, n + 1)) return r.status->error;
  *offset = r.t->buf_used;
  std::memcpy(r.t->buf + r.t->buf_used, s, n + 1);
  r.t->buf_used += static_cast<int32_t>(n + 1);
  return 0;
}

template <typename T>
int grow_array(Reader& r, T** arr, int32_t* avail, int32_t used, int step, const char* context) {
  if (used < *avail) return 0;
  size_t bytes = (static_cast<size_t>(*avail) + step) * sizeof(T);
  auto* grown = static_cast<T*>(dl_mem_irealloc(r.t->mem_handle, *arr, bytes, 0, __FILE__, __LINE__));
  if (!grown) return ini_nomem(r.status, context, bytes, "dl_ini_open");
  std::memset(static_cast<void*>(grown + *avail), 0, step * sizeof(T));
  *arr = grown;
  *avail += step;
  return 0;
}

// Searches `name` in the candidate directories, opens it and pushes it onto
// the chain; a file already in the chain is an include loop.
int dl_ini_open_file(Reader& r, const char* name, const char* const* dirs, int ndirs) {
  dl_ini_t* t = r.t;
  dl_status_t* status = r.status;
  if (grow_array(r, &t->files, &t->avail_files, t->num_files, kTableStep, "t->files"))
    return status->error;
  char taken[PATH_MAX] = "";
  for (int i = 0; i < ndirs; ++i) {
    char work[PATH_MAX];
    if (std::snprintf(work, sizeof work, "%s", name) >= static_cast<int>(sizeof work)) {
      INI_FAIL(status, DL_NAME_TOO_LONG, "dl_ini_open");
      dl_status_text(status->buffer, name);
      status->data[0] = static_cast<int>(std::strlen(name));
      status->data[1] = 255;
      return status->error;
    }
    // Ini files are installation-owned: their names expand fully.
    if (dl_translate_filename(work, 256, 0, DL_FILE_TRANSLATE_TRUSTED, 0, status)) return status->error;
    const char* dir = dirs[i] ? dirs[i] : "";
    size_t dl = std::strlen(dir);
    char candidate[2 * PATH_MAX];
    if (work[0] == '/' || !dl)
      std::snprintf(candidate, sizeof candidate, "%s", work);
    else
      std::snprintf(candidate, sizeof candidate, "%s%s%s", dir, dir[dl - 1] == '/' ? "" : "/",
                    work);
    char real[PATH_MAX];
    struct stat sb;
    if (realpath(candidate, real) && stat(real, &sb) == 0) {
      std::snprintf(taken, sizeof taken, "%s", real);
      break;
    }
    std::snprintf(taken, sizeof taken, "%.*s", PATH_MAX - 1, candidate);
  }
  size_t len = std::strlen(taken);
  if (len > 255) {
    INI_FAIL(status, DL_NAME_TOO_LONG, "dl_ini_open");
    dl_status_text(status->buffer, taken);
    status->data[0] = static_cast<int>(len);
    status->data[1] = 255;
    return status->error;
  }
  int fd = open(taken, O_RDONLY | O_CLOEXEC);
  struct stat sb;
  if (fd < 0 || fstat(fd, &sb) != 0) {
    int err = errno;
    if (fd >= 0) close(fd);
    DL_SYSERR(status, err);
    dl_status_file_args(status, taken);
    return status->error;
  }
  dl_ini_file_t* f = &t->files[t->num_files];
  std::memset(f, 0, sizeof *f);
  std::memcpy(f->filename, taken, len + 1);
  f->fd = fd;
  f->finfo.dev = sb.st_dev;
  f->finfo.ino = sb.st_ino;
  ++t->num_files;
  for (int i = 0; i < t->num_files - 1; ++i) {
    const dl_ini_file_t& e = t->files[i];
    if (e.finfo.dev == sb.st_dev && e.finfo.ino == sb.st_ino) {
      INI_FAIL(status, DL_INI_SYNTAX, "dl_ini_open");
      status->data[0] = e.line;
      short_name(status->msgs[0], e.filename);
      dl_status_text(status->msgs[1], "recursion");
      return status->error;
    }
  }
  return 0;
}

void dl_ini_close_file(dl_ini_t* t) {
  if (t->num_files <= 0) return;
  dl_ini_file_t* f = &t->files[--t->num_files];
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
}

// Reads at most DL_INI_LINE_MAX characters up to a line end (not kept, nor a
// carriage return before it). 0 with *eof when the file has ended.
int read_line(Reader& r, char* line, bool* eof) {
  dl_ini_file_t* f = cur_file(r);
  *eof = false;
  int n = 0;
  bool line_end = false;
  bool at_end = false;
  while (n < DL_INI_LINE_MAX) {
    if (f->rpos >= f->rlen) {
      ssize_t got = read(f->fd, f->rbuf, sizeof f->rbuf);
      if (got < 0) {
        if (errno == EINTR) continue;
        DL_SYSERR(r.status, errno);
        dl_status_file_args(r.status, f->filename);
        return r.status->error;
      }
      if (got == 0) {
        at_end = true;
        break;
      }
      f->rpos = 0;
      f->rlen = static_cast<int32_t>(got);
    }
    char c = f->rbuf[f->rpos++];
    if (c == '\n') {
      line_end = true;
      break;
    }
    line[n++] = c;
  }
  if (line_end && n && line[n - 1] == '\r') --n;
  line[n] = '\0';
  *eof = at_end && n == 0 && !line_end;
  return 0;
}

int read_section(Reader& r, char* text) {
  char* close = std::strchr(text + 1, ']');
  if (!close) return syntax_fail(r, DL_INI_SYNTAX, "missing closing ]");
  cur_file(r)->section_encountered = 1;
  *close = '\0';
  const char* name = text + 1;
  if (std::strlen(name) > DL_INI_NAME_MAX)
    return syntax_fail(r, DL_INI_SYNTAX, "section name longer than 256 characters");
  dl::Status st;
  int exists = dl_ini_section_exists(r.handle, name, &st);
  if (exists < 0) {
    r.status->copy(&st);
    return r.status->error;
  }
  if (exists && !r.override_sections) {
    syntax_fail(r, DL_INI_DUP_SECTION, name);
    return r.status->error;
  }
  dl_ini_t* t = r.t;
  if (grow_array(r, &t->sections, &t->avail_sections, t->num_sections, kArrayStep,
                 "t->sections"))
    return r.status->error;
  dl_ini_section_t& s = t->sections[t->num_sections++];
  std::memset(&s, 0, sizeof s);
  std::memcpy(s.name, name, std::strlen(name) + 1);
  s.start_entry = t->num_entries;
  s.num_entries = 0;
  s.wildcards = t->wildcards && std::strchr(name, '%') ? 1 : 0;
  return 0;
}

int read_entry(Reader& r, char* text) {
  char* eq = std::strchr(text, '=');
  if (!eq) return syntax_fail(r, DL_INI_SYNTAX, "missing =");
  *eq = '\0';
  trim_right(text);
  dl_ini_t* t = r.t;
  dl_ini_section_t* last = &t->sections[t->num_sections - 1];
  dl::Status st;
  int exists = dl_ini_section_entry_exists(r.handle, last->name, text, &st);
  if (exists < 0) {
    r.status->copy(&st);
    return r.status->error;
  }
  if (exists) return syntax_fail(r, DL_INI_DUP_ENTRY, text);
  if (grow_array(r, &t->entries, &t->avail_entries, t->num_entries, kArrayStep, "t->entries"))
    return r.status->error;
  last = &t->sections[t->num_sections - 1];
  dl_ini_entry_t& e = t->entries[t->num_entries];
  if (buf_store(r, text, &e.name_offset)) return r.status->error;
  char* value = skip_white(eq + 1);
  bool quoted = false;
  if (r.quotes && *value == '"') {
    ++value;
    quoted = true;
  }
  size_t len = std::strlen(value);
  r.continuation = false;
  if (r.multi_line && len && value[len - 1] == '\\') {
    value[--len] = '\0';
    r.continuation = true;
    r.quoted = quoted;
  } else if (quoted) {
    if (!len || value[len - 1] != '"') return syntax_fail(r, DL_INI_SYNTAX, "missing closing \"");
    value[--len] = '\0';
  }
  if (buf_store(r, value, &e.value_offset)) return r.status->error;
  e.name = t->buf + e.name_offset;
  e.value = t->buf + e.value_offset;
  ++t->num_entries;
  ++last->num_entries;
  return 0;
}

int read_continuation(Reader& r, char* text) {
  size_t len = std::strlen(text);
  char last = len ? text[len - 1] : '\0';
  if (last == '\\') {
    text[--len] = '\0';
  } else if (r.quoted) {
    if (last != '"') return syntax_fail(r, DL_INI_SYNTAX, "missing closing \"");
    text[--len] = '\0';
    r.continuation = false;
  } else {
    r.continuation = false;
  }
  // The value being continued is the last string of buf.
  if (buf_reserve(r, len)) return r.status->error;
  dl_ini_t* t = r.t;
  std::memcpy(t->buf + t->buf_used - 1, text, len + 1);
  t->buf_used += static_cast<int32_t>(len);
  return 0;
}

int read_include(Reader& r, char* rest) {
  if (cur_file(r)->section_encountered)
    return syntax_fail(r, DL_INI_SYNTAX, "#include after section");
  char* p = skip_white(rest);
  bool angle = false;
  if (*p == '"' || *p == '<') {
    char close = *p == '"' ? '"' : '>';
    angle = *p == '<';
    char* end = std::strchr(p + 1, close);
    if (!end)
      return syntax_fail(r, DL_INI_SYNTAX, angle ? "missing closing >" : "missing closing \"");
    *end = '\0';
    ++p;
  }
  if (!*p) return syntax_fail(r, DL_INI_SYNTAX, "missing file name");
  if (angle && r.num_include_paths > 0)
    return dl_ini_open_file(r, p, r.include_paths, r.num_include_paths);
  char dir[256];
  std::snprintf(dir, sizeof dir, "%s", cur_file(r)->filename);
  char* slash = std::strrchr(dir, '/');
  if (slash) *(slash == dir ? slash + 1 : slash) = '\0';
  const char* dirs[1] = {dir};
  return dl_ini_open_file(r, p, dirs, 1);
}

int read_directive(Reader& r, char* text) {
  char* p = skip_white(text + 1);
  if (strncasecmp(p, "include", 7) == 0 && p[7] &&
      dl_locale_isspace(static_cast<unsigned char>(p[7]))) {
    if (!r.nested.state) return 0;
    return read_include(r, p + 7);
  }
  dl::Status st;
  if (dl_pred_nested_process(&r.nested, p, "", dl_pred_substitute_full, nullptr, &st) < 0) {
    r.status->copy(&st);
    dl_ini_file_t* f = cur_file(r);
    r.status->data[0] = f->line;
    short_name(r.status->msgs[0], f->filename);
    return r.status->error;
  }
  return 0;
}

int read_line_classified(Reader& r, char* line) {
  char* text = skip_white(line);
  trim_right(text);
  if (!*text || *text == ';') return 0;
  if (r.continuation) return read_continuation(r, text);
  if (*text == '#') return read_directive(r, text);
  if (!r.nested.state) return 0;
  if (*text == '[') return read_section(r, text);
  if (!cur_file(r)->section_encountered) return 0;
  return read_entry(r, text);
}

int read_all(Reader& r) {
  char line[DL_INI_LINE_MAX + 1];
  while (r.t->num_files > 0) {
    bool eof = false;
    if (read_line(r, line, &eof)) return r.status->error;
    if (eof) {
      if (r.continuation) return syntax_fail(r, DL_INI_SYNTAX, "\\ at end of file");
      dl_ini_close_file(r.t);
      continue;
    }
    ++cur_file(r)->line;
    if (read_line_classified(r, line)) return r.status->error;
  }
  return 0;
}

void trace_structure(const dl_ini_t* t, const char* filename) {
  dl_trace_msg("   %s: structure of %s:", "dl_ini_open", filename);
  for (int i = 0; i < t->num_sections; ++i) {
    const dl_ini_section_t& s = t->sections[i];
    dl_trace_msg("   %s:  [%s]", "dl_ini_open", s.name);
    for (int e = 0; e < s.num_entries; ++e)
      dl_trace_msg("   %s:   %s = %s", "dl_ini_open", t->entries[s.start_entry + e].name,
                   t->entries[s.start_entry + e].value);
  }
}

// Validates the open's option string and sets the handle's flags.
int ini_options(const char* options_string, dl_ini_t* flags, Reader* r, dl_status_t* status) {
  static const dl_options_t kTemplate[] = {
      {0, "CASE_SENSITIVE", 0, 0, 0, nullptr, 0}, {0, "WILDCARDS", 0, 0, 0, nullptr, 0},
      {0, "MULTI_LINE", 0, 0, 0, nullptr, 0},     {0, "QUOTES", 0, 0, 0, nullptr, 0},
      {0, "LINE_COMMENTS", 0, 0, 0, nullptr, 0},  {0, "OVERRIDE", 0, 0, 0, nullptr, 0},
      {0, "OVERHEAD", 0, 0, 0, nullptr, 0},
  };
  constexpr int kRows = sizeof kTemplate / sizeof kTemplate[0];
  if (!options_string || !*options_string) return 0;
  char copy[257];
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  if (dl_file_options(options_string, copy, rows, kRows, "options_string", __FILE__,
                      "dl_ini_open", __LINE__, status) < 0)
    return status->error;
  flags->case_sensitive = rows[0].state ? 1 : 0;
  flags->wildcards = rows[1].state ? 1 : 0;
  r->multi_line = rows[2].state != 0;
  r->quotes = rows[3].state != 0;
  r->override_sections = rows[5].state != 0;
  flags->overhead = rows[6].state ? 1 : 0;
  return 0;
}

// Everything of an open after the handle exists; the status holds the first
// failure.
int ini_read(Reader& r, const char* filename) {
  dl_ini_t* t = r.t;
  dl_status_t* status = r.status;
  if (dl_pred_nested_create(&r.nested, status)) return status->error;
  r.nested_created = true;
  char cwd[256];
  if (!getcwd(cwd, sizeof cwd)) return DL_SYSERR(status, errno);
  const char* here[1] = {cwd};
  if (dl_ini_open_file(r, filename, here, 1)) {
    if (r.num_include_paths <= 0) return status->error;
    status->clear();
    if (dl_ini_open_file(r, filename, r.include_paths, r.num_include_paths))
      return status->error;
  }
  t->buf = static_cast<char*>(dl_mem_imalloc(t->mem_handle, kBufStart, 1, __FILE__, __LINE__));
  if (!t->buf) return ini_nomem(status, "t->buf", kBufStart, "dl_ini_open");
  t->buf_avail = kBufStart;
  t->entries = static_cast<dl_ini_entry_t*>(
      dl_mem_icalloc(t->mem_handle, kArrayStep, sizeof(dl_ini_entry_t), 0, __FILE__, __LINE__));
  if (!t->entries)
    return ini_nomem(status, "t->entries", kArrayStep * sizeof(dl_ini_entry_t), "dl_ini_open");
  t->avail_entries = kArrayStep;
  t->sections = static_cast<dl_ini_section_t*>(
      dl_mem_icalloc(t->mem_handle, kArrayStep, sizeof(dl_ini_section_t), 0, __FILE__, __LINE__));
  if (!t->sections)
    return ini_nomem(status, "t->sections", kArrayStep * sizeof(dl_ini_section_t),
                     "dl_ini_open");
  t->avail_sections = kArrayStep;
  std::memcpy(t->filename, t->files[0].filename, sizeof t->filename);
  if (read_all(r)) return status->error;
  if (tracing(true)) trace_structure(t, filename);
  return 0;
}

void ini_trace_open_exit(const char* filename, const char* options, int handle,
                         const dl_status_t* status) {
  dl_trace_msg("<-%c%s: [%s] [%s] [%d %d %d %s] returned %d", fail_mark(status), "dl_ini_open",
               filename, options, status->error, status->warn, status->info, status->buffer,
               handle);
}

// ---- Expansion ----

struct ExpandLink {
  const char* section;
  const ExpandLink* prev;
  int depth;
};

struct ExpandCtx {
  int handle;
  dl_ini_t* t;
  const char* expand_prefix;
  const char* add_prefix;
  const char* charset;
  char*** expansion;
  bool trace;
  dl_status_t* status;
};

bool prefix_matches(const char* name, const char* prefix) {
  return strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

int expand_fail_recursion(ExpandCtx& c, const char* section) {
  INI_FAIL(c.status, DL_INI_SYNTAX, "dl_ini_expand");
  short_name(c.status->msgs[0], c.t->filename);
  dl_status_text(c.status->msgs[1], "recursion");
  dl_status_text(c.status->buffer, section);
  return c.status->error;
}

int too_long(ExpandCtx& c, const char* text, size_t len) {
  INI_FAIL(c.status, DL_NAME_TOO_LONG, "dl_ini_expand");
  dl_status_text(c.status->buffer, text);
  c.status->data[0] = static_cast<int>(len);
  c.status->data[1] = DL_INI_ITEM_MAX;
  return c.status->error;
}

int expand_section(ExpandCtx& c, const char* section, const ExpandLink* chain);

// Adds or expands the items of one value.
int expand_value(ExpandCtx& c, const char* value, bool add, const ExpandLink* link) {
  size_t vlen = std::strlen(value);
  auto* item = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, vlen + 1, 1, __FILE__, __LINE__));
  if (!item) return ini_nomem(c.status, "item", vlen + 1, "dl_ini_expand");
  const char* list = value;
  int rc = 0;
  while (!rc && dl_parse_list(&list, ",", c.charset, item) == 0) {
    size_t ilen = std::strlen(item);
    if (ilen > DL_INI_ITEM_MAX) {
      rc = too_long(c, item, ilen);
      break;
    }
    if (add) {
      int x = dl_mem_marralloc(DL_MEM_DATA_HANDLE, c.expansion, sizeof(char*), 10);
      if (x < 0) {
        rc = ini_nomem(c.status, "expansion", 10 * sizeof(char*), "dl_ini_expand");
        break;
      }
      char* copy = ini_block_copy(c.t, item, ilen, "(*expansion)[x]", "dl_ini_expand", c.status);
      if (!copy) {
        rc = c.status->error;
        break;
      }
      (*c.expansion)[x] = copy;
      continue;
    }
    char name[DL_INI_ITEM_MAX + 1];
    int n = std::snprintf(name, sizeof name, "%s %s", c.expand_prefix, item);
    if (n > DL_INI_ITEM_MAX) {
      rc = too_long(c, item, static_cast<size_t>(n));
      break;
    }
    rc = expand_section(c, name, link);
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, item, __FILE__, __LINE__);
  return rc;
}

int expand_section(ExpandCtx& c, const char* section, const ExpandLink* chain) {
  for (const ExpandLink* l = chain; l; l = l->prev)
    if (names_equal(c.t, l->section, section)) return expand_fail_recursion(c, section);
  int depth = chain ? chain->depth + 1 : 1;
  if (depth > kMaxExpandDepth) return expand_fail_recursion(c, section);
  ExpandLink link{section, chain, depth};
  int count = dl_ini_section_entry_count(c.handle, section, c.status);
  if (count < 0) return c.status->error;
  if (count == 0) return 0;
  size_t bytes = static_cast<size_t>(count) * sizeof(const char*);
  auto* names = static_cast<const char**>(
      dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
  if (!names) return ini_nomem(c.status, "entries", bytes, "dl_ini_expand");
  int rc = dl_ini_section_entries(c.handle, section, names, c.status);
  for (int i = 0; !rc && i < count; ++i) {
    const char* value = dl_ini_get_ptr(c.handle, section, names[i], c.status);
    if (!value) {
      rc = c.status->error;
      break;
    }
    bool by_expand = prefix_matches(names[i], c.expand_prefix);
    bool by_add = prefix_matches(names[i], c.add_prefix);
    if (!by_expand && !by_add) continue;
    bool add = by_add && (!by_expand || std::strlen(c.add_prefix) >= std::strlen(c.expand_prefix));
    if (c.trace)
      dl_trace_msg(add ? "   %s: %s: add_prefix found; will add"
                       : "   %s: %s: expand_prefix found; will recursively expand",
                   "dl_ini_expand", names[i]);
    rc = expand_value(c, value, add, &link);
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, names, __FILE__, __LINE__);
  return rc;
}

}  // namespace

// ---- Public routines ----

int dl_ini_debug_config(const char* option_string) {
  bool off = !option_string || !*option_string || strcasecmp(option_string, "0") == 0 ||
             strcasecmp(option_string, "OFF") == 0;
  Dl_ini_debug.store(off ? 0 : 1);
  return 0;
}

int dl_ini_debug_settings(char* settings) {
  if (settings) std::strcpy(settings, Dl_ini_debug.load() ? "ON" : "OFF");
  return 0;
}

int dl_ini_open(const char* filename, const char* options_string, int num_include_paths,
                const char** include_paths, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (dl_ini_init("dl_ini_open", status)) return -1;
  if (!filename) return DL_NULL_ARG(status, "filename"), -1;
  const char* options = options_string ? options_string : "";
  size_t len = std::strlen(filename);
  if (len > 255) {
    INI_FAIL(status, DL_ARG_LIST_TOO_LONG, "dl_ini_open");
    dl_status_text(status->msgs[0], "filename");
    status->data[0] = 1;
    status->data[1] = 255;
    return -1;
  }
  bool trace = tracing(true);
  if (trace) dl_trace_msg("-> %s: [%s] [%s] []", "dl_ini_open", filename, options);
  Reader r{};
  r.status = status;
  r.num_include_paths = include_paths ? num_include_paths : 0;
  r.include_paths = include_paths;
  dl_ini_t flags{};
  if (ini_options(options, &flags, &r, status)) {
    if (trace) ini_trace_open_exit(filename, options, -1, status);
    return -1;
  }
  int hid = flags.overhead ? DL_MEM_OVHD_HANDLE : DL_MEM_DATA_HANDLE;
  auto* t = static_cast<dl_ini_t*>(dl_mem_icalloc(hid, 1, sizeof(dl_ini_t), 0, __FILE__, __LINE__));
  if (!t) {
    ini_nomem(status, "t", sizeof(dl_ini_t), "dl_ini_open");
    if (trace) ini_trace_open_exit(filename, options, -1, status);
    return -1;
  }
  t->mem_handle = hid;
  t->case_sensitive = flags.case_sensitive;
  t->wildcards = flags.wildcards;
  t->overhead = flags.overhead;
  r.t = t;
  int handle = dl_ini_assign_handle(t, status);
  if (handle < 0) {
    ini_free_record(t);
    if (trace) ini_trace_open_exit(filename, options, -1, status);
    return -1;
  }
  r.handle = handle;
  ini_read(r, filename);
  if (r.nested_created) {
    dl::Status st;
    if (dl_pred_nested_free(&r.nested, &st) && !status->error) status->copy(&st);
  }
  while (t->num_files > 0) dl_ini_close_file(t);
  if (t->files) dl_mem_ifree(t->mem_handle, t->files, __FILE__, __LINE__);
  t->files = nullptr;
  t->avail_files = 0;
  if (status->error) {
    ini_release_slot(handle);
    ini_free_record(t);
    handle = -1;
  }
  if (trace) ini_trace_open_exit(filename, options, handle, status);
  return handle;
}

int dl_ini_close(int handle, dl_status_t* status) {
  status->clear();
  LevelGuard level(!Dl_ini_unloading.load());
  bool trace = tracing(true);
  if (trace) dl_trace_msg("-> %s: [%d] []", "dl_ini_close", handle);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_close", status);
  if (t) {
    ini_release_slot(handle);
    ini_free_record(t);
  }
  int rc = status->error ? -1 : 0;
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%d %d %d %s] returned %d", fail_mark(status), "dl_ini_close",
                 handle, status->error, status->warn, status->info, status->buffer, rc);
  return rc;
}

void dl_ini_cleanup(int parm) {
  bool trace = Dl_ini_debug.load() != 0;
  if (trace)
    dl_trace_msg("-> %s: beginning cleanup processing due to: %d", "dl_ini_cleanup", parm);
  Dl_ini_unloading.store(true);
  if (dl_signal_safe(parm)) {
    int avail;
    {
      std::shared_lock<dl::SharedMtx> lock(_Dl_ini_mtx_obj.obj);
      avail = Dl_inis ? Dl_avail_inis : 0;
    }
    for (int h = 1; h < avail; ++h) {
      dl::Status st;
      bool open;
      {
        std::shared_lock<dl::SharedMtx> lock(_Dl_ini_mtx_obj.obj);
        open = Dl_inis && h < Dl_avail_inis && Dl_inis[h];
      }
      if (open) dl_ini_close(h, &st);
    }
    std::unique_lock<dl::SharedMtx> lock(_Dl_ini_mtx_obj.obj);
    if (Dl_inis) dl_mem_ifree(DL_MEM_OVHD_HANDLE, Dl_inis, __FILE__, __LINE__);
    Dl_inis = nullptr;
    Dl_avail_inis = 0;
    Dl_used_inis = 0;
  }
  if (trace) dl_trace_msg("<- %s: completed cleanup processing", "dl_ini_cleanup");
}

int dl_ini_filename(int handle, char* filename, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!filename) return DL_NULL_ARG(status, "filename");
  filename[0] = '\0';
  bool trace = tracing();
  if (trace) dl_trace_msg("-> %s: [%d] [] []", "dl_ini_filename", handle);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_filename", status);
  if (t) std::memcpy(filename, t->filename, sizeof t->filename);
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%d %d %d %s] returned %d", fail_mark(status),
                 "dl_ini_filename", handle, filename, status->error, status->warn, status->info,
                 status->buffer, t ? t->num_sections : -1);
  return status->error;
}

int dl_ini_section_count(int handle, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  bool trace = tracing();
  if (trace) dl_trace_msg("-> %s: [%d] []", "dl_ini_section_count", handle);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_section_count", status);
  int count = t ? t->num_sections : -1;
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%d %d %d %s] returned %d", fail_mark(status),
                 "dl_ini_section_count", handle, status->error, status->warn, status->info,
                 status->buffer, count);
  return count;
}

int dl_ini_sections(int handle, const char** sections, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!sections) return DL_NULL_ARG(status, "sections");
  bool trace = tracing();
  if (trace) dl_trace_msg("-> %s: [%d] [] []", "dl_ini_sections", handle);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_sections", status);
  if (t)
    for (int i = 0; i < t->num_sections; ++i) sections[i] = t->sections[i].name;
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [] [%d %d %d %s]", fail_mark(status), "dl_ini_sections", handle,
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

int dl_ini_section_exists(int handle, const char* section, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!section) return DL_NULL_ARG(status, "section"), -1;
  bool trace = tracing();
  if (trace) dl_trace_msg("-> %s: [%d] [%s] []", "dl_ini_section_exists", handle, section);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_section_exists", status);
  int rc = t ? (dl_ini_section_index(t, section, Dl_ini_level, nullptr, nullptr) >= 0) : -1;
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%d %d %d %s] returned %d", fail_mark(status),
                 "dl_ini_section_exists", handle, section, status->error, status->warn,
                 status->info, status->buffer, rc);
  return rc;
}

namespace {

// The section asked, for the count and entry-list routines: its index or -1
// with DL_INI_NO_SECTION.
int ini_find_section(dl_ini_t* t, const char* section, const char* routine,
                     dl_status_t* status) {
  int s = dl_ini_section_index(t, section, Dl_ini_level, nullptr, nullptr);
  if (s < 0) {
    INI_FAIL(status, DL_INI_NO_SECTION, routine);
    short_name(status->msgs[0], t->filename);
    dl_status_text(status->msgs[1], section);
  }
  return s;
}

}  // namespace

int dl_ini_section_entry_count(int handle, const char* section, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!section) return DL_NULL_ARG(status, "section"), -1;
  bool trace = tracing();
  if (trace) dl_trace_msg("-> %s: [%d] [%s] []", "dl_ini_section_entry_count", handle, section);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_section_entry_count", status);
  int count = -1;
  if (t) {
    int s = ini_find_section(t, section, "dl_ini_section_entry_count", status);
    if (s >= 0) count = t->sections[s].num_entries;
  }
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%d %d %d %s] returned %d", fail_mark(status),
                 "dl_ini_section_entry_count", handle, section, status->error, status->warn,
                 status->info, status->buffer, count);
  return count;
}

int dl_ini_section_entries(int handle, const char* section, const char** entries,
                           dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!section) return DL_NULL_ARG(status, "section");
  if (!entries) return DL_NULL_ARG(status, "entries");
  bool trace = tracing();
  if (trace) dl_trace_msg("-> %s: [%d] [%s] [] []", "dl_ini_section_entries", handle, section);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_section_entries", status);
  if (t) {
    int s = ini_find_section(t, section, "dl_ini_section_entries", status);
    if (s >= 0) {
      const dl_ini_section_t& sec = t->sections[s];
      for (int i = 0; i < sec.num_entries; ++i) entries[i] = t->entries[sec.start_entry + i].name;
    }
  }
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [] [%d %d %d %s]", fail_mark(status),
                 "dl_ini_section_entries", handle, section, status->error, status->warn,
                 status->info, status->buffer);
  return status->error;
}

int dl_ini_section_entry_exists(int handle, const char* section, const char* entry,
                                dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!section) return DL_NULL_ARG(status, "section"), -1;
  if (!entry) return DL_NULL_ARG(status, "entry"), -1;
  bool trace = tracing();
  if (trace)
    dl_trace_msg("-> %s: [%d] [%s] [%s] []", "dl_ini_section_entry_exists", handle, section,
                 entry);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_section_entry_exists", status);
  int rc = -1;
  if (t) {
    int s = ini_find_section(t, section, "dl_ini_section_entry_exists", status);
    if (s >= 0) rc = dl_ini_section_entry_index(t, s, entry) >= 0;
  }
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%d %d %d %s] returned %d", fail_mark(status),
                 "dl_ini_section_entry_exists", handle, section, entry, status->error,
                 status->warn, status->info, status->buffer, rc);
  return rc;
}

const char* dl_ini_get_ptr(int handle, const char* section, const char* entry,
                           dl_status_t* status) {
  status->clear();
  LevelGuard level;
  bool trace = tracing();
  if (trace)
    dl_trace_msg("-> %s: [%d] [%s] [%s] []", "dl_ini_get_ptr", handle, section ? section : "",
                 entry ? entry : "");
  const char* value = nullptr;
  dl_ini_get_entry(handle, section, entry, "dl_ini_get_ptr", &value, status);
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%d %d %d %s] returned %p", fail_mark(status),
                 "dl_ini_get_ptr", handle, section ? section : "", entry ? entry : "",
                 status->error, status->warn, status->info, status->buffer,
                 static_cast<const void*>(value));
  return value;
}

char* dl_ini_get_string(int handle, const char* section, const char* entry, int size,
                        char* buffer, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!buffer) return DL_NULL_ARG(status, "buffer"), nullptr;
  if (size > 0) buffer[0] = '\0';
  bool trace = tracing();
  if (trace)
    dl_trace_msg("-> %s: [%d] [%s] [%s] [%d] [] []", "dl_ini_get_string", handle,
                 section ? section : "", entry ? entry : "", size);
  const char* value = nullptr;
  char* result = nullptr;
  if (!dl_ini_get_entry(handle, section, entry, "dl_ini_get_string", &value, status)) {
    size_t len = std::strlen(value);
    if (size < 0 || static_cast<size_t>(size) < len + 1) {
      INI_FAIL(status, DL_BUFFER_TOO_SMALL, "dl_ini_get_string");
      status->info = size;
      status->data[0] = static_cast<int>(len + 1);
    } else {
      std::memcpy(buffer, value, len + 1);
      result = buffer;
    }
  }
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%d %d %d %s] returned %p", fail_mark(status),
                 "dl_ini_get_string", handle, section ? section : "", entry ? entry : "",
                 status->error, status->warn, status->info, status->buffer,
                 static_cast<void*>(result));
  return result;
}

int* dl_ini_get_int(int handle, const char* section, const char* entry, int* buffer,
                    dl_status_t* status) {
  status->clear();
  LevelGuard level;
  if (!buffer) return DL_NULL_ARG(status, "buffer"), nullptr;
  *buffer = 0;
  bool trace = tracing();
  if (trace)
    dl_trace_msg("-> %s: [%d] [%s] [%s] [] []", "dl_ini_get_int", handle, section ? section : "",
                 entry ? entry : "");
  const char* value = nullptr;
  int* result = nullptr;
  if (!dl_ini_get_entry(handle, section, entry, "dl_ini_get_int", &value, status)) {
    int32_t converted = 0;
    int32_t rc = dl_data_convert(value, DL_DT_STRING, static_cast<int32_t>(std::strlen(value) + 1),
                                 &converted, DL_DT_INTEGER, 4, 0);
    if (rc < 0) {
      INI_FAIL(status, rc, "dl_ini_get_int");
      dl_status_text(status->buffer, value);
    } else {
      *buffer = converted;
      result = buffer;
    }
  }
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%d %d %d %s] returned %p", fail_mark(status),
                 "dl_ini_get_int", handle, section ? section : "", entry ? entry : "",
                 status->error, status->warn, status->info, status->buffer,
                 static_cast<void*>(result));
  return result;
}

int dl_ini_state(int handle, const char* section, const char* entry, dl_status_t* status) {
  status->clear();
  LevelGuard level;
  bool trace = tracing(true);
  if (trace)
    dl_trace_msg("-> %s: [%d] [%s] [%s] []", "dl_ini_state", handle, section ? section : "",
                 entry ? entry : "");
  const char* value = nullptr;
  int rc = 0;
  if (dl_ini_get_entry(handle, section, entry, "dl_ini_state", &value, status)) {
    if (status->error == DL_INI_NO_ENTRY) {
      status->clear();
    } else {
      rc = -1;
    }
  } else {
    rc = strcasecmp(value, "TRUE") == 0 || strcasecmp(value, "YES") == 0 ||
         strcasecmp(value, "ON") == 0 || std::strcmp(value, "1") == 0;
  }
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%d %d %d %s] returned %d", fail_mark(status),
                 "dl_ini_state", handle, section ? section : "", entry ? entry : "",
                 status->error, status->warn, status->info, status->buffer, rc);
  return rc;
}

int dl_ini_expand(int handle, const char* section, const char* expand_prefix,
                  const char* add_prefix, const char* charset, char*** expansion, int debug,
                  dl_status_t* status) {
  status->clear();
  if (!section) return DL_NULL_ARG(status, "section");
  if (!expansion) return DL_NULL_ARG(status, "expansion");
  const char* ep = expand_prefix ? expand_prefix : "";
  const char* ap = add_prefix ? add_prefix : "";
  bool trace = debug || Dl_ini_debug.load();
  if (trace)
    dl_trace_msg("-> %s: [%d] [%s] [%s] [%s] [] [%d] []", "dl_ini_expand", handle, section, ep,
                 ap, debug);
  dl_ini_t* t = dl_ini_get_handle(handle, "dl_ini_expand", status);
  if (t) {
    ExpandCtx c{handle, t, ep, ap, charset ? charset : "", expansion, trace, status};
    expand_section(c, section, nullptr);
  }
  if (trace)
    dl_trace_msg("<-%c%s: [%d] [%s] [%s] [%s] [] [%d] [%d %d %d %s] returned %d",
                 fail_mark(status), "dl_ini_expand", handle, section, ep, ap, debug,
                 status->error, status->warn, status->info, status->buffer, status->error);
  return status->error;
}
