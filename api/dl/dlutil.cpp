// Checksums, hashes, Base64, swapping and byte rotation; installation paths
// and settings; environment file names; process, terminal and system helpers.

#include "dlfile.h"
#include "dlutil.h"

#include <fcntl.h>
#include <glob.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "dllib.h"
#include "dllocale.h"
#include "dloption.h"
#include "dlmem.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"
#include "dlutsys.h"


namespace {

// One byte of the checksum. The shift of the second step uses the c of the
// first; all arithmetic is modulo 2^32.
inline uint32_t checksum_step(uint32_t c, unsigned char b) {
  c += static_cast<uint32_t>(b) << (c % 24);
  c = 2 * c + (c << (b % 24));
  return c;
}

uint32_t checksum_bytes(uint32_t c, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) c = checksum_step(c, p[i]);
  return c;
}

unsigned int hash_of(uint32_t c, unsigned int capacity, unsigned int* cksum) {
  if (cksum) *cksum = c;
  return capacity ? c % capacity : 0;
}

const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character; -1 for '=' and -2 for characters outside the
// alphabet.
int base64_value(unsigned char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  if (ch == '=') return -1;
  return -2;
}

// Argument checks shared by both directions. Returns 0 or the status's error;
// *length receives the input length.
int base64_args(const char* source, int size, dl_status_t* status, int target_maxsize,
                const char* target, int* target_size, const char* routine, int* length) {
  if (!target_size) return dl_status_null_arg(status, "target_size", routine, __FILE__, __LINE__);
  if (size < 0) {
    dl_status_fail(status, DL_INVALID_ARGUMENT, __FILE__, routine, __LINE__);
    if (status) {
      status->data[0] = size;
      dl_status_text(status->buffer, "size");
    }
    return DL_INVALID_ARGUMENT;
  }
  if (!source && size > 0) return dl_status_null_arg(status, "source", routine, __FILE__, __LINE__);
  if (!target && target_maxsize > 0)
    return dl_status_null_arg(status, "target", routine, __FILE__, __LINE__);
  *length = size ? size : (source ? static_cast<int>(strnlen(source, INT_MAX)) : 0);
  return 0;
}

int base64_too_small(dl_status_t* status, int64_t needed, const char* routine, int line) {
  dl_status_fail(status, DL_BUFFER_TOO_SMALL, __FILE__, routine, line);
  if (status) {
    status->info = needed > INT_MAX ? INT_MAX : static_cast<int32_t>(needed);
    status->data64[0] = needed;
  }
  return DL_BUFFER_TOO_SMALL;
}

// A working copy of the input, so that target may overlap source.
char* base64_block(int length, dl_status_t* status, const char* storage, const char* routine,
                   int line) {
  char* block = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, static_cast<size_t>(length)));
  if (!block) {
    errno = ENOMEM;
    dl_status_nomem(status, storage, static_cast<size_t>(length), __FILE__, routine, line);
  }
  return block;
}

}  // namespace

extern "C" unsigned int dl_checksum(const char* string) {
  if (!string) return 0;
  return checksum_bytes(0, reinterpret_cast<const unsigned char*>(string), std::strlen(string));
}

extern "C" unsigned int dl_bin_checksum(const void* buf, size_t length) {
  if (!buf) return 0;
  return checksum_bytes(0, static_cast<const unsigned char*>(buf), length);
}

extern "C" void dl_add_bin_checksum(unsigned int* c, const void* buf, size_t length) {
  if (!c || !buf || length == 0) return;
  *c = checksum_bytes(*c, static_cast<const unsigned char*>(buf), length);
}

extern "C" unsigned int dl_hash(const char* string, unsigned int capacity, unsigned int* cksum) {
  return hash_of(dl_checksum(string), capacity, cksum);
}

extern "C" unsigned int dl_ihash(const char* string, unsigned int capacity, unsigned int* cksum) {
  uint32_t c = 0;
  if (string)
    for (const char* p = string; *p; ++p)
      c = checksum_step(c, static_cast<unsigned char>(dl_locale_toupper(*p)));
  return hash_of(c, capacity, cksum);
}

extern "C" unsigned int dl_bin_hash(const void* buf, size_t length, unsigned int capacity,
                                    unsigned int* cksum) {
  return hash_of(dl_bin_checksum(buf, length), capacity, cksum);
}

extern "C" int dl_base64_encode(const char* source, int size, dl_status_t* status,
                                int target_maxsize, char* target, int* target_size) {
  int length = 0;
  int rc = base64_args(source, size, status, target_maxsize, target, target_size, __func__,
                       &length);
  if (rc) return rc;
  *target_size = 0;
  if (length == 0) return 0;
  if (target_maxsize < 0) target_maxsize = 0;

  char* block = base64_block(length, status, "encode buffer", __func__, __LINE__);
  if (!block) return DL_NO_MEMORY;
  std::memcpy(block, source, static_cast<size_t>(length));
  const unsigned char* in = reinterpret_cast<const unsigned char*>(block);

  int written = 0;
  for (int i = 0; i < length && static_cast<int64_t>(written) + 4 <= target_maxsize; i += 3) {
    uint32_t group = static_cast<uint32_t>(in[i]) << 16;
    int n = length - i < 3 ? length - i : 3;
    if (n > 1) group |= static_cast<uint32_t>(in[i + 1]) << 8;
    if (n > 2) group |= in[i + 2];
    target[written++] = kBase64Alphabet[(group >> 18) & 63];
    target[written++] = kBase64Alphabet[(group >> 12) & 63];
    target[written++] = n > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    target[written++] = n > 2 ? kBase64Alphabet[group & 63] : '=';
  }
  dl_mem_free(DL_MEM_DATA_HANDLE, block);
  *target_size = written;

  int64_t needed = (static_cast<int64_t>(length) + 2) / 3 * 4;
  if (needed > target_maxsize) return base64_too_small(status, needed, __func__, __LINE__);
  return 0;
}

namespace {

// Bytes that a filtered Base64 text decodes to, or -1 when it is malformed:
// a lone last character, or '=' anywhere but the end of a group ("x=" is
// only allowed as "x==" or "xx=", possibly without the final '=').
int64_t base64_decoded_length(const char* text, int n) {
  int64_t total = 0;
  for (int i = 0; i < n; i += 4) {
    int k = n - i < 4 ? n - i : 4;
    if (k == 1) return -1;
    const char* g = text + i;
    if (g[0] == '=' || g[1] == '=') return -1;
    bool pad2 = k > 2 && g[2] == '=';
    bool pad3 = k > 3 && g[3] == '=';
    if (pad2 && k > 3 && !pad3) return -1;
    total += pad2 || k == 2 ? 1 : (pad3 || k == 3 ? 2 : 3);
  }
  return total;
}

}  // namespace

extern "C" int dl_base64_decode(const char* source, int size, dl_status_t* status,
                                int target_maxsize, char* target, int* target_size) {
  int length = 0;
  int rc = base64_args(source, size, status, target_maxsize, target, target_size, __func__,
                       &length);
  if (rc) return rc;
  *target_size = 0;
  if (length == 0) return 0;
  if (target_maxsize < 0) target_maxsize = 0;

  char* block = base64_block(length, status, "decode buffer", __func__, __LINE__);
  if (!block) return DL_NO_MEMORY;
  int kept = 0;
  for (int i = 0; i < length; ++i)
    if (base64_value(static_cast<unsigned char>(source[i])) != -2) block[kept++] = source[i];

  int64_t needed = base64_decoded_length(block, kept);
  if (needed < 0) {
    dl_mem_free(DL_MEM_DATA_HANDLE, block);
    dl_status_fail(status, DL_BASE64_INVALID, __FILE__, __func__, __LINE__);
    return DL_BASE64_INVALID;
  }

  int written = 0;
  for (int i = 0; i < kept; i += 4) {
    int k = kept - i < 4 ? kept - i : 4;
    uint32_t group = 0;
    int bytes = 0;
    for (int j = 0; j < 4; ++j) {
      int v = j < k ? base64_value(static_cast<unsigned char>(block[i + j])) : -1;
      if (v >= 0) {
        group |= static_cast<uint32_t>(v) << (18 - 6 * j);
        bytes = j;  // j + 1 characters of six bits hold j whole bytes
      }
    }
    for (int b = 0; b < bytes && written < target_maxsize; ++b)
      target[written++] = static_cast<char>((group >> (16 - 8 * b)) & 0xFF);
  }
  dl_mem_free(DL_MEM_DATA_HANDLE, block);
  *target_size = written;

  if (needed > target_maxsize) return base64_too_small(status, needed, __func__, __LINE__);
  return 0;
}

extern "C" void dl_swap(void* a, void* b, size_t length) {
  if (!a || !b || length == 0 || a == b) return;
  unsigned char* p = static_cast<unsigned char*>(a);
  unsigned char* q = static_cast<unsigned char*>(b);
  if (reinterpret_cast<uintptr_t>(a) % 8 == 0 && length % 8 == 0) {
    for (size_t i = 0; i < length; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, p + i, 8);
      std::memcpy(&y, q + i, 8);
      std::memcpy(p + i, &y, 8);
      std::memcpy(q + i, &x, 8);
    }
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    unsigned char t = p[i];
    p[i] = q[i];
    q[i] = t;
  }
}

namespace {

void rotate_bytes(void* buffer, int lgth, bool left) {
  if (!buffer || lgth <= 0) return;
  unsigned shift = static_cast<unsigned>(lgth % 8);
  if (shift == 0) return;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < lgth; ++i) {
    unsigned v = p[i];
    v = left ? (v << shift) | (v >> (8 - shift)) : (v >> shift) | (v << (8 - shift));
    p[i] = static_cast<unsigned char>(v);
  }
}

}  // namespace

extern "C" void dl_cslb(void* buffer, int lgth) { rotate_bytes(buffer, lgth, true); }
extern "C" void dl_csrb(void* buffer, int lgth) { rotate_bytes(buffer, lgth, false); }

// ---------------------------------------------------------------------------
// Installation paths and settings.

namespace {

dl::GlobalObject<dl::Mtx> Dl_hostname_mtx("Dl_hostname_mtx", "dlutil.cpp", __LINE__);
dl::GlobalObject<dl::Mtx> Dl_tmpdir_mtx("Dl_tmpdir_mtx", "dlutil.cpp", __LINE__);
dl::GlobalObject<dl::Mtx> Dl_kbhit_mtx("Dl_kbhit_mtx", "dlutil.cpp", __LINE__);

typedef char dl_path_t[DL_PATH_SIZE];

// One directory cache. state: 0 empty, 2 being written, 1 filled. A filled
// text never changes, so readers that saw 1 need no lock.
struct PathCache {
  std::atomic<int> state{0};
  dl_path_t text;
};

PathCache Dl_home_cache;
PathCache Dl_data_cache;
PathCache Dl_log_cache;
PathCache Dl_lib_cache;
PathCache Dl_config_cache;
PathCache Dl_lang_cache;

// Results that are not cached. Callers must not change them.
char Dl_path_empty[1];
char Dl_home_default[] = "/vorqual";
char Dl_data_default[] = "/vorqual";
char Dl_log_default[] = "/vorqual/logs";
char Dl_lib_default[] = "/vorqual/lib";
char Dl_config_default[] = "/vorqual/config";
char Dl_lang_default[] = "/vorqual/config/english";
char Dl_libpath_buf[DL_PATH_SIZE];

// Guarded by Dl_tmpdir_mtx.
dl_path_t Dl_tmpdir_setting;
std::atomic<unsigned> Dl_tmpdir_counter{0};

// Written once under Dl_hostname_mtx, then read without a lock.
char Dl_hostname[DL_HOSTNAME_SIZE];
std::atomic<bool> Dl_hostname_done{false};
thread_local bool Dl_hostname_looking = false;

// The length of a path without its trailing '/' (a lone "/" stays).
size_t path_stripped_length(const char* path) {
  size_t n = std::strlen(path);
  while (n > 1 && path[n - 1] == '/') --n;
  return n;
}

// Copies the first len characters of text; false when they do not fit.
bool path_set(dl_path_t out, const char* text, size_t len) {
  if (len >= DL_PATH_SIZE) return false;
  std::memcpy(out, text, len);
  out[len] = '\0';
  return true;
}

bool path_set_stripped(dl_path_t out, const char* text) {
  return path_set(out, text, path_stripped_length(text));
}

// base + "/" + name (no second '/' after a base ending in one); false for an
// empty base or a result over 255 characters.
bool path_join(dl_path_t out, const char* base, const char* name) {
  size_t blen = std::strlen(base);
  if (blen == 0) return false;
  bool slash = base[blen - 1] == '/';
  size_t nlen = std::strlen(name);
  if (nlen == 0) return path_set_stripped(out, base);
  size_t total = blen + (slash ? 0 : 1) + nlen;
  if (total >= DL_PATH_SIZE) return false;
  std::memcpy(out, base, blen);
  if (!slash) out[blen++] = '/';
  std::memcpy(out + blen, name, nlen + 1);
  return true;
}

// Stores text unless another thread did first; returns the cached text.
char* path_publish(PathCache& cache, const char* text) {
  int expected = 0;
  if (cache.state.compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) {
    std::strcpy(cache.text, text);
    cache.state.store(1, std::memory_order_release);
    return cache.text;
  }
  // The other writer copies at most 255 characters.
  while (cache.state.load(std::memory_order_acquire) == 2) sched_yield();
  return cache.text;
}

typedef bool (*path_compute_t)(dl_path_t out);

// The cached directory; computed at the first call. compute returns false
// (or an empty text) for a directory that is not cached.
char* path_get(PathCache& cache, path_compute_t compute, char* unsafe_default) {
  if (cache.state.load(std::memory_order_acquire) == 1) return cache.text;
  if (!dl_signal_is_safe()) return unsafe_default;
  dl_path_t work;
  if (!compute(work) || !work[0]) return Dl_path_empty;
  return path_publish(cache, work);
}

// Removes the last component of an absolute path and then one trailing '/':
// /opt/q/lib/libqvldl.so gives /opt/q/lib.
void path_parent(char* path) {
  char* slash = std::strrchr(path, '/');
  if (!slash) {
    path[0] = '\0';
    return;
  }
  slash[1] = '\0';
  size_t n = std::strlen(path);
  path[n - 1] = '\0';
}

bool home_compute(dl_path_t out) {
  const char* env = dl_getenv("VORQUAL_HOME");
  if (env && *env) return path_set_stripped(out, env);
  char lib[PATH_MAX];
  dl::Status st;
  if (dl_lib_address_path(reinterpret_cast<const void*>(&dl_home_path), lib, sizeof lib, &st))
    return path_set_stripped(out, Dl_home_default);
  // A loader name may be relative or pass through links: the folder above
  // the real file is the installation.
  char real[PATH_MAX];
  char* file = realpath(lib, real) ? real : lib;
  if (file[0] != '/') return path_set_stripped(out, Dl_home_default);
  path_parent(file);
  path_parent(file);
  return path_set_stripped(out, file[0] ? file : "/");
}

bool data_compute(dl_path_t out) {
  const char* env = dl_getenv("VORQUAL_DATA");
  if (env && *env) return path_set_stripped(out, env);
  return path_set_stripped(out, dl_home_path());
}

bool log_compute(dl_path_t out) {
  const char* env = dl_getenv("VORQUAL_LOGS");
  if (env) return path_set_stripped(out, env);
  return path_join(out, dl_data_path(), "logs");
}

bool lib_compute(dl_path_t out) {
  const char* env = dl_getenv("VORQUAL_LIBS");
  if (env) return path_set_stripped(out, env);
  return path_join(out, dl_home_path(), "lib");
}

bool config_compute(dl_path_t out) { return path_join(out, dl_data_path(), "config"); }

bool lang_compute(dl_path_t out) {
  const char* env = dl_getenv("VORQUAL_LANG");
  dl_path_t lang;
  if (!path_set(lang, env ? env : "english", std::strlen(env ? env : "english"))) return false;
  dl_locale_strlwr(lang);
  return path_join(out, dl_config_path(), lang);
}

// Fills the status for a default environment file name that cannot be
// formed; the location names the caller's routine.
int env_file_fail(dl_status_t* status, const char* text, size_t needed, size_t size,
                  const char* routine, int line) {
  dl_status_fail(status, DL_ENV_FILE_NAME, __FILE__, routine, line);
  dl_status_text(status->buffer, text);
  status->data[0] = static_cast<int32_t>(needed > INT32_MAX ? INT32_MAX : needed);
  status->data[1] = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
  return status->error;
}

}  // namespace

extern "C" char* dl_home_path(void) {
  return path_get(Dl_home_cache, home_compute, Dl_home_default);
}
extern "C" char* dl_data_path(void) {
  return path_get(Dl_data_cache, data_compute, Dl_data_default);
}
extern "C" char* dl_log_path(void) { return path_get(Dl_log_cache, log_compute, Dl_log_default); }
extern "C" char* dl_lib_path(void) { return path_get(Dl_lib_cache, lib_compute, Dl_lib_default); }
extern "C" char* dl_config_path(void) {
  return path_get(Dl_config_cache, config_compute, Dl_config_default);
}
extern "C" char* dl_config_lang_path(void) {
  return path_get(Dl_lang_cache, lang_compute, Dl_lang_default);
}

extern "C" char* dl_libpath(void) {
  const char* env = dl_getenv("LD_LIBRARY_PATH");
  dl_path_t now;
  dl_strncpy(now, env ? env : "", sizeof now);
  // Rewritten only on a change, so that readers of an unchanged value never
  // see it half written.
  if (std::strcmp(now, Dl_libpath_buf) != 0) std::strcpy(Dl_libpath_buf, now);
  return Dl_libpath_buf;
}

extern "C" char* dl_tmpdir(char* buf, size_t size) {
  if (!buf || size == 0) return buf;
  dl_path_t setting;
  if (dl_signal_is_safe()) {
    dl::MtxGuard guard(Dl_tmpdir_mtx.obj);
    std::strcpy(setting, Dl_tmpdir_setting);
  } else {
    dl_strncpy(setting, Dl_tmpdir_setting, sizeof setting);
  }
  const char* dir = setting;
  if (!dir[0]) {
    const char* env = dl_getenv("TMPDIR");
    dir = env ? env : "/tmp";
  }
  dl_strncpy(buf, dir, size);
  return buf;
}

extern "C" void dl_set_tmpdir(const char* tmpdir) {
  if (!tmpdir) tmpdir = "";
  size_t len = std::strlen(tmpdir);
  if (len >= DL_PATH_SIZE) return;
  dl::MtxGuard guard(Dl_tmpdir_mtx.obj);
  std::memcpy(Dl_tmpdir_setting, tmpdir, len + 1);
}

extern "C" int dl_check_tmpdir(void) {
  constexpr int kAttempts = 100;  // names already taken are skipped, never opened
  char dir[PATH_MAX];
  dl_tmpdir(dir, sizeof dir);
  size_t dlen = std::strlen(dir);
  if (dlen + 1 >= sizeof dir) return ENAMETOOLONG;
  const char* sep = dlen && dir[dlen - 1] == '/' ? "" : "/";
  char name[PATH_MAX + 64];
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    unsigned n = Dl_tmpdir_counter.fetch_add(1, std::memory_order_relaxed);
    std::snprintf(name, sizeof name, "%s%sqvl%d_%u.tmp", dir, sep, static_cast<int>(getpid()), n);
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unlink(name);
      return 0;
    }
    if (errno != EEXIST && errno != EINTR) return errno;
  }
  return EEXIST;
}

extern "C" int dl_vorqual_port(void) {
  const char* env = dl_getenv("VORQUAL_PORT");
  return env ? dl_locale_atoi(env) : DL_VORQUAL_PORT;
}

extern "C" int dl_vorqual_filename(char* filename, size_t size, const char* routine,
                                   dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  status->clear();
  if (!routine || !*routine) routine = "dl_vorqual_filename";
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (size > INT_MAX) size = INT_MAX;
  const char* env = dl_getenv("VORQUAL_ENV");
  if (env && *env) {
    size_t len = std::strlen(env);
    if (len + 1 > size) return env_file_fail(status, env, len + 1, size, routine, __LINE__);
    std::memcpy(filename, env, len + 1);
  } else {
    static const char kName[] = "/Vorqual.xml";
    const char* config = dl_config_path();
    size_t len = std::strlen(config);
    if (!config[0] || size < len + sizeof kName)
      return env_file_fail(status, config, len + sizeof kName, size, routine, __LINE__);
    std::memcpy(filename, config, len);
    std::memcpy(filename + len, kName, sizeof kName);
  }
  if (dl_file_name(filename, static_cast<int>(size), "NORMALPATH REALPATH TRANSLATE", 0, status)) {
    status->error = DL_ENV_FILE_NAME;
    status->info = 0;
    dl_status_stamp(status, __FILE__, routine, __LINE__);
    return status->error;
  }
  return 0;
}

extern "C" char* dl_hostname(void) {
  if (Dl_hostname_done.load(std::memory_order_acquire)) return Dl_hostname;
  // Inside a signal handler, and when a status is filled during this
  // thread's own lookup, the cache is answered as it stands.
  if (!dl_signal_is_safe() || Dl_hostname_looking) return Dl_hostname;
  // The lookup runs outside Dl_hostname_mtx: the system information takes
  // its own lock and fills statuses, which ask for the host name. The record
  // is large for the stacks of callers deep in a failure.
  auto* info = static_cast<dl_sysinfo_t*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, sizeof(dl_sysinfo_t)));
  if (!info) return Dl_hostname;
  Dl_hostname_looking = true;
  dl::Status st;
  bool found = dl_sysinfo(info, &st) == 0 && info->nodename[0];
  Dl_hostname_looking = false;
  {
    dl::MtxGuard guard(Dl_hostname_mtx.obj);
    // An empty answer (a lookup refused for now) is not kept: the next call
    // asks again.
    if (!Dl_hostname_done.load(std::memory_order_relaxed) && found) {
      dl_status_text(Dl_hostname, info->nodename);
      Dl_hostname_done.store(true, std::memory_order_release);
    }
  }
  dl_mem_free(DL_MEM_DATA_HANDLE, info);
  return Dl_hostname;
}

extern "C" int dl_edit_file(const char* passed_editor, const char* filename) {
  constexpr size_t kEditorMax = 255;
  constexpr size_t kCommandSize = 512;
  if (!filename) return -1;
  const char* editor = passed_editor;
  if (!editor || !*editor) {
    const char* env = dl_getenv("EDITOR");
    editor = env && *env ? env : "VI";
  }
  if (std::strlen(editor) > kEditorMax) return -1;
  static const struct {
    const char* name;
    const char* program;
  } kKnown[] = {{"VI", "vi"}, {"EMACS", "emacs"}, {"ED", "ed"}, {"EX", "ex"}};
  const char* program = editor;
  for (const auto& k : kKnown)
    if (dl_locale_stricmp(editor, k.name) == 0) program = k.program;
  // The quoted name is at least two characters longer than the name.
  size_t flen = std::strlen(filename);
  if (flen + 2 >= kCommandSize) return -1;
  char quoted[5 * kCommandSize + 3];
  dl_shell_quote(quoted, filename);
  char command[kCommandSize];
  int n = std::snprintf(command, sizeof command, "%s %s", program, quoted);
  if (n < 0 || static_cast<size_t>(n) >= sizeof command) return -1;
  return std::system(command);
}

// ---------------------------------------------------------------------------
// Process, terminal and system helpers.

namespace {

struct OsCode {
  const char* name;
  int endian;
};
const OsCode kOsCodes[] = {
    {"MPE/XL", 1},     {"HP-UX", 1},     {"VAX VMS", 2},  {"Alpha VMS", 2},
    {"TRU64 Unix", 2}, {"DYNIX/ptx", 2}, {"AIX", 1},      {"SCO UNIX", 2},
    {"Windows", 2},    {"SunOS", 1},     {"Linux", 2},
};
constexpr int kOsCodeCount = sizeof kOsCodes / sizeof kOsCodes[0];

char Dl_unknown_token[] = "UNKNOWN";

const char* const kStateTokens[] = {
    "NONE",         "UNINITIALIZED", "INITIALIZED", "RETRIEVE",   "RETRIEVING",
    "END OF DATA",  "OPENED",        "ACQUIRED",    "RELEASED",   "CLOSED",
    "NEW VALUES",   "RELEASE",       "BIND",        "NEW DATA",   "VARIABLE",
    "RESTART",      "RESUBMIT",      "CONTINUE",    "CONNECTED",  "DISCONNECTED",
    "INACTIVE",
};

// Indexed by state - 1.
const char* const kProcessStateTokens[] = {
    "STARTING", "WAITING", "PROCESSING", "TRANSMITTING", "UNATTACHED", "STOPPING", "TERMINATED",
};

// Indexed by type; null for the codes without a name.
const char* const kTypeTokens[] = {
    nullptr,       "ENV",         "DB",        nullptr,         "REQUEST",
    "TBL",         "TBL_INST",    "COL",       "IDX",           "IDXC",
    "NODE",        nullptr,       "LITERAL",   "VALUE",         "LIST",
    nullptr,       nullptr,       nullptr,     nullptr,         "FILE",
    "OST",         "SUBSCRIPT",   "VARIABLE",  "COMPCOND",      "EXPRESSIONS",
    "FILTERS",     "SELITEMS",    "COMPOUND",  "ORDERBY",       "GROUPBY",
    "INPUTBANK",   "USERBANK",    "ROWID",     "UNIQUEKEY",     "TBLBUF",
    "QVLFILE",     "RANDOM",      "CURROW",    "FUNCTION",      "NULL",
    "SELECT",      "CHECK_NI_FOR_COUNT",       "DLCOL",         "BOOLEAN",
    "JOINS",       "PAD",         "DATA_ARRAY", "CONTAINS",     "SCORE",
    "HDC",         "HAVING",      "TDF",       nullptr,         nullptr,
    "JSON",        "GREAT_LEAST", "XLSX",
};
static_assert(sizeof kTypeTokens / sizeof kTypeTokens[0] == 57, "type codes 0 to 56");

template <size_t N>
const char* token_of(const char* const (&table)[N], int index) {
  if (index < 0 || static_cast<size_t>(index) >= N || !table[index]) return Dl_unknown_token;
  return table[index];
}

// Poll event bits in the order their names are written.
const struct {
  short bit;
  const char* name;
} kPollEvents[] = {
    {0x1, "POLLIN"},       {0x2, "POLLPRI"},     {0x4, "POLLOUT"},
    {0x400, "POLLMSG"},    {0x1000, "POLLREMOVE"}, {0x2000, "POLLRDHUP"},
    {0x8, "POLLERR"},      {0x10, "POLLHUP"},    {0x20, "POLLNVAL"},
};

std::atomic<bool> Dl_kbhit_ready{false};

char* Dl_printop_buf = nullptr;  // handle 2, kept between calls
size_t Dl_printop_size = 0;

// The last fit of dl_forecast.
std::atomic<double> Dl_forecast_m{0.0};
std::atomic<double> Dl_forecast_b{0.0};

bool debug_switch(const char* variable) {
  const char* value = dl_getenv(variable);
  return value && value[0] == '1';
}

// Writes an escape sequence when standard output is a terminal.
int terminal_write(const char* sequence) {
  if (!isatty(STDOUT_FILENO)) return 0;
  if (std::fputs(sequence, stdout) == EOF || std::fflush(stdout) == EOF) return -1;
  return 0;
}

ssize_t write_all(int fd, const char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

double forecast_value(const void* array, int i, int datatype) {
  if (datatype == DL_FORECAST_INT32) return static_cast<const int32_t*>(array)[i];
  return static_cast<const double*>(array)[i];
}

// Least-squares line through n points; false when it is not determined.
bool forecast_fit(const void* y, const void* x, int n, int datatype, double* m, double* b,
                  double* corr) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  if (datatype == DL_FORECAST_INT32 || datatype == DL_FORECAST_DOUBLE) {
    for (int i = n - 1; i >= 0; --i) {
      double xi = forecast_value(x, i, datatype);
      double yi = forecast_value(y, i, datatype);
      sx += xi;
      sy += yi;
      sxx += xi * xi;
      sxy += xi * yi;
      syy += yi * yi;
    }
  }
  double d = n * sxx - sx * sx;
  if (d == 0) return false;
  double num = n * sxy - sx * sy;
  *m = num / d;
  *b = sy / n - (sx / n) * *m;
  if (corr) {
    double e = (n * syy - sy * sy) * d;
    *corr = e == 0 ? -1 : num * num / e;
  }
  return true;
}

double forecast_transform(double v, int type) {
  if (type == DL_FORECAST_EXPONENTIAL) return std::exp(v);
  if (type == DL_FORECAST_LOGARITHMIC) return std::log(v);
  return v;
}

// Fits through the given points (y already transformed for types 2 and 3)
// and keeps the line; the forecast at x, or 0.
double forecast_apply(double x, const void* y, const void* xs, int n, int type, int datatype,
                      double* corr) {
  double m = 0, b = 0;
  if (!forecast_fit(y, xs, n, datatype, &m, &b, corr)) {
    if (corr) *corr = -1;
    return 0;
  }
  Dl_forecast_m.store(m, std::memory_order_relaxed);
  Dl_forecast_b.store(b, std::memory_order_relaxed);
  return forecast_transform(b + x * m, type);
}

}  // namespace

extern "C" int dl_getpid(void) { return static_cast<int>(getpid()); }
extern "C" int dl_getppid(void) { return static_cast<int>(getppid()); }
extern "C" int dl_gettid(void) { return dl_thread_gettid(); }

extern "C" int dl_byte_order(void) {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first ? 2 : 1;
}

extern "C" int dl_os_endian(int os) {
  return os >= 1 && os <= kOsCodeCount ? kOsCodes[os - 1].endian : -1;
}

extern "C" char* dl_os_token(int os) {
  if (os < 1 || os > kOsCodeCount) return Dl_unknown_token;
  return const_cast<char*>(kOsCodes[os - 1].name);
}

extern "C" void dl_srand(unsigned int seed) {
  std::srand(seed ? seed : static_cast<unsigned int>(std::time(nullptr)));
}

extern "C" int dl_rand(void) { return std::rand(); }

extern "C" int dl_rand32(void) {
  unsigned int first = static_cast<unsigned int>(std::rand());
  unsigned int second = static_cast<unsigned int>(std::rand());
  return static_cast<int>((second << 16) | (first & 0xFFFFu));
}

extern "C" void dl_echo(int echo) {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  if (echo)
    t.c_lflag |= ECHO;
  else
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

extern "C" bool dl_kbhit(void) {
  if (!Dl_kbhit_ready.load(std::memory_order_acquire)) {
    dl::MtxGuard guard(Dl_kbhit_mtx.obj);
    if (!Dl_kbhit_ready.load(std::memory_order_relaxed)) {
      struct termios t;
      if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
      }
      std::setvbuf(stdin, nullptr, _IONBF, 0);
      Dl_kbhit_ready.store(true, std::memory_order_release);
    }
  }
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) return false;
  return waiting > 0;
}

extern "C" bool dl_key_pressed(void) {
  bool any = false;
  while (dl_kbhit()) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
  }
  return any;
}

extern "C" int dl_cursor_home(void) { return terminal_write("\x1b[1;1H"); }

extern "C" int dl_clear_screen(void) { return terminal_write("\x1b[2J\x1b[1;1H"); }

extern "C" int dl_printop(const char* msg, ...) {
  if (!msg) return -1;
  va_list ap;
  va_start(ap, msg);
  int n = dl_vsmprintf(&Dl_printop_buf, &Dl_printop_size, msg, ap);
  va_end(ap);
  if (n < 0) return -1;
  int fd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  ssize_t written = write_all(fd, Dl_printop_buf, static_cast<size_t>(n));
  int rc = close(fd);
  return written < 0 ? -1 : rc;
}

extern "C" const char* dl_state_token(int state) { return token_of(kStateTokens, state); }

extern "C" const char* dl_process_state_token(int state) {
  return token_of(kProcessStateTokens, state - 1);
}

extern "C" const char* dl_type_token(int type) { return token_of(kTypeTokens, type); }

extern "C" char* dl_poll_string(short events, char* buf, size_t size) {
  if (!buf || size == 0) {
    errno = ENOBUFS;
    return nullptr;
  }
  buf[0] = '\0';
  size_t used = 0;
  for (const auto& e : kPollEvents) {
    if (!(events & e.bit)) continue;
    // dl_snprintf takes a size of 0 as unbounded.
    int n = size - used > 1 ? dl_snprintf(buf + used, size - used, "%s,", e.name) : -1;
    if (n < 0) {
      buf[0] = '\0';
      errno = ENOBUFS;
      return nullptr;
    }
    used += static_cast<size_t>(n);
  }
  if (used) buf[used - 1] = '\0';
  return buf;
}

extern "C" int dl_getfilelimit(int* soft_limit, int* hard_limit) {
  if (soft_limit) *soft_limit = 0;
  if (hard_limit) *hard_limit = 0;
  if (debug_switch("DL_FILELIMIT_DEBUG"))
    dl_trace_msg("   %s: File limit not known.", "dl_getfilelimit");
  return 0;
}

extern "C" int dl_setfilelimit(int new_limit) {
  if (debug_switch("DL_FILELIMIT_DEBUG"))
    dl_trace_msg("   %s: Changing file limit not supported.", "dl_setfilelimit");
  return 0;
}

extern "C" int dl_getmemlimit(long* soft_limit, long* hard_limit) {
  if (soft_limit) *soft_limit = 0;
  if (hard_limit) *hard_limit = 0;
  if (debug_switch("DL_MEMLIMIT_DEBUG"))
    dl_trace_msg("   %s: unable to determine max malloc() size", "dl_getmemlimit");
  return 0;
}

extern "C" long dl_setmemlimit(long new_limit) {
  if (debug_switch("DL_MEMLIMIT_DEBUG"))
    dl_trace_msg("   %s: Setting memory limit not supported", "dl_setmemlimit");
  return 0;
}

extern "C" char* dl_format_version(int version_no, int build_no, const char* comments,
                                   char* version) {
  if (!version) return version;
  int n = dl_sprintf(version, "%d.%d.%d", version_no / 10000, (version_no % 10000) / 100,
                     version_no % 100);
  if (n < 0) n = 0;
  if (build_no != 0) {
    int m = dl_sprintf(version + n, ".%d", build_no);
    if (m > 0) n += m;
  }
  if (comments && *comments) dl_sprintf(version + n, " %s", comments);
  return version;
}

extern "C" const char* dl_version_number(const char* version) {
  if (!version) return version;
  const char* p = version;
  while (*p && !dl_locale_isdigit(static_cast<unsigned char>(*p))) ++p;
  return p;
}

extern "C" double dl_forecast(double x, const void* y_array, const void* x_array, int size,
                              int type, int datatype, double* corr) {
  if (type < DL_FORECAST_LINEAR || type > DL_FORECAST_LOGARITHMIC) return 0;
  if (!y_array || !x_array) {
    double m = Dl_forecast_m.load(std::memory_order_relaxed);
    double b = Dl_forecast_b.load(std::memory_order_relaxed);
    return forecast_transform(b + x * m, type);
  }
  if (size <= 0 || (datatype != DL_FORECAST_INT32 && datatype != DL_FORECAST_DOUBLE)) {
    if (corr) *corr = -1;
    return 0;
  }
  if (type == DL_FORECAST_LINEAR) return forecast_apply(x, y_array, x_array, size, type, datatype, corr);
  size_t bytes = static_cast<size_t>(size) * sizeof(double);
  auto* ys = static_cast<double*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, bytes));
  double* xs = nullptr;
  if (ys && datatype == DL_FORECAST_INT32)
    xs = static_cast<double*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, bytes));
  if (!ys || (datatype == DL_FORECAST_INT32 && !xs)) {
    if (ys) dl_mem_free(DL_MEM_DATA_HANDLE, ys);
    return 0;
  }
  for (int i = 0; i < size; ++i) {
    double y = forecast_value(y_array, i, datatype);
    ys[i] = type == DL_FORECAST_EXPONENTIAL ? std::log(y) : std::exp(y);
    if (xs) xs[i] = forecast_value(x_array, i, datatype);
  }
  double result = forecast_apply(x, ys, xs ? xs : x_array, size, type, DL_FORECAST_DOUBLE, corr);
  if (xs) dl_mem_free(DL_MEM_DATA_HANDLE, xs);
  dl_mem_free(DL_MEM_DATA_HANDLE, ys);
  return result;
}

// ---------------------------------------------------------------------------
// Environment file names

namespace {

constexpr size_t kEnvNameSize = 256;  // one resolved name with its terminator

typedef std::vector<std::string> NameList;

// The names of a file set: split at commas, blanks around each trimmed,
// empty ones skipped; a name holding '?' or '*' stands for the files it
// matches (DL_FILE_NOT_FOUND when it matches none).
int env_fileset(const char* set, NameList* names, dl_status_t* status) {
  const char* p = set;
  while (*p) {
    const char* comma = std::strchr(p, ',');
    const char* end = comma ? comma : p + std::strlen(p);
    const char* a = p;
    const char* b = end;
    while (a < b && (*a == ' ' || *a == '\t')) ++a;
    while (b > a && (b[-1] == ' ' || b[-1] == '\t')) --b;
    p = comma ? comma + 1 : end;
    if (a == b) continue;
    std::string name(a, b);
    if (name.find_first_of("?*") == std::string::npos) {
      names->push_back(name);
      continue;
    }
    glob_t g;
    int rc = glob(name.c_str(), 0, nullptr, &g);
    if (rc != 0) {
      if (rc != GLOB_NOMATCH) globfree(&g);
      DL_SYSERR(status, rc == GLOB_NOSPACE ? ENOMEM : ENOENT);
      dl_status_file_args(status, name.c_str());
      return status->error;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) names->push_back(g.gl_pathv[i]);
    globfree(&g);
  }
  if (names->empty()) {
    DL_SYSERR(status, ENOENT);
    dl_status_file_args(status, set);
    return status->error;
  }
  return 0;
}

// A spreadsheet-style name: ['][file]sheet[']!range. Any other
// name is the file alone.
void env_file_spec(const std::string& name, std::string* file, std::string* sheet,
                   std::string* range) {
  *file = name;
  sheet->clear();
  range->clear();
  size_t bang = name.rfind('!');
  if (bang == std::string::npos) return;
  std::string left = name.substr(0, bang);
  if (left.size() >= 2 && left.front() == '\'' && left.back() == '\'')
    left = left.substr(1, left.size() - 2);
  if (left.empty() || left[0] != '[') return;
  size_t close = left.find(']');
  if (close == std::string::npos || close == 1) return;
  *file = left.substr(1, close - 1);
  *sheet = left.substr(close + 1);
  *range = name.substr(bang + 1);
}

// The extension of a file name's last component, with its dot.
std::string env_extension(const std::string& file) {
  size_t slash = file.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot < start) return std::string();
  return file.substr(dot);
}

bool env_file_present(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The table-file type test: whether the name is a table file that can be
// connected directly, and the name to use. No table-file driver is part of
// this build, so no name is one.
bool env_table_file(const std::string& name, const char* option_list, std::string* newname) {
  (void)name;
  (void)option_list;
  newname->clear();
  return false;
}

int env_not_found(dl_status_t* status, const std::string& name, const char* routine, int line) {
  dl_status_fail(status, DL_ENV_NOT_FOUND, __FILE__, routine, line);
  dl_status_text(status->msgs[0], name.c_str());
  dl_status_text(status->buffer, name.c_str());
  return DL_ENV_NOT_FOUND;
}
#define ENV_NOT_FOUND(st, name) env_not_found((st), (name), __func__, __LINE__)

// One examined name: its kind (0: any, the mismatch test skipped), the
// resolved name and its extension.
struct EnvName {
  int kind = 0;
  std::string resolved;
  std::string extension;
};

// A name whose file is missing: completed by the first extension that
// names an existing file, else by the table-file test.
int env_complete(const std::string& name, const std::string& file, bool plain,
                 const char* option_list, bool check_dsn, EnvName* out, dl_status_t* status) {
  if (!env_extension(file).empty()) return ENV_NOT_FOUND(status, name);
  static const struct {
    const char* ext;
    int kind;
  } kTries[] = {{".dsn", DL_ENV_TYPE_DSN}, {".xml", DL_ENV_TYPE_XML}, {".env", DL_ENV_TYPE_ENV}};
  for (const auto& t : kTries) {
    if (!plain || (t.kind == DL_ENV_TYPE_DSN && !check_dsn)) continue;
    if (!env_file_present(name + t.ext)) continue;
    out->kind = t.kind;
    out->resolved = name + t.ext;
    out->extension = t.ext;
    return 0;
  }
  std::string newname;
  if (env_table_file(name, option_list, &newname) && !newname.empty()) {
    out->kind = DL_ENV_TYPE_FFL;
    out->resolved = newname;
    out->extension = env_extension(newname);
    return 0;
  }
  return ENV_NOT_FOUND(status, name);
}

// A name whose file exists: its extension decides, else the table-file
// test, else its content.
void env_classify(const std::string& name, const std::string& file, const char* option_list,
                  bool check_dsn, EnvName* out) {
  std::string ext = env_extension(file);
  out->extension = ext;
  out->resolved = name;
  const char* e = ext.c_str();
  if (!strcasecmp(e, ".env")) {
    out->kind = DL_ENV_TYPE_ENV;
  } else if (!strcasecmp(e, ".xml")) {
    out->kind = DL_ENV_TYPE_XML;
  } else if (check_dsn && !strcasecmp(e, ".dsn")) {
    out->kind = DL_ENV_TYPE_DSN;
  } else if (!strcasecmp(e, ".sql")) {
    out->kind = DL_ENV_TYPE_DDL;
  } else {
    std::string newname;
    if (env_table_file(name, option_list, &newname) && !newname.empty()) {
      out->kind = DL_ENV_TYPE_FFL;
      out->resolved = newname;
    } else if (dl_xml_file_is_xml(file.c_str())) {
      out->kind = DL_ENV_TYPE_XML;
    }
  }
}

int env_examine(const char* filename, const char* option_list, bool check_dsn, int* env_type,
                char* extension, std::string* joined, dl_status_t* status) {
  NameList names;
  if (env_fileset(filename, &names, status)) {
    if (status->error != DL_FILE_NOT_FOUND) return status->error;
    return ENV_NOT_FOUND(status, filename);
  }
  for (const std::string& name : names) {
    std::string file, sheet, range;
    env_file_spec(name, &file, &sheet, &range);
    EnvName e;
    if (!env_file_present(file)) {
      if (env_complete(name, file, sheet.empty() && range.empty(), option_list, check_dsn, &e,
                       status))
        return status->error;
    } else {
      env_classify(name, file, option_list, check_dsn, &e);
    }
    if (e.kind == 0) {
      if (*env_type == 0) *env_type = DL_ENV_TYPE_ENV;
    } else if (*env_type == 0) {
      *env_type = e.kind;
    } else if (*env_type != e.kind) {
      DL_FAIL(status, DL_ENV_TYPE_MISMATCH);
      dl_status_text(status->buffer, "mismatched env types");
      return status->error;
    }
    if (e.resolved.size() >= kEnvNameSize) {
      DL_FAIL(status, DL_NAME_TOO_LONG);
      dl_status_file_args(status, e.resolved.c_str());
      status->data[0] = static_cast<int32_t>(e.resolved.size());
      status->data[1] = static_cast<int32_t>(kEnvNameSize - 1);
      return status->error;
    }
    if (extension && !extension[0]) dl_strncpy(extension, e.extension.c_str(), kEnvNameSize);
    if (!joined->empty()) *joined += ',';
    *joined += e.resolved;
  }
  return 0;
}

// The resolved names as a block of the data memory handle.
int env_publish(const std::string& joined, size_t bytes, char** env_filename,
                dl_status_t* status) {
  if (bytes < joined.size() + 1) bytes = joined.size() + 1;
  char* block = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, bytes));
  if (!block) return DL_NOMEM(status, "env_filename", bytes);
  std::memset(block, 0, bytes);
  std::memcpy(block, joined.c_str(), joined.size() + 1);
  *env_filename = block;
  return 0;
}

}  // namespace

extern "C" int dl_check_env_filename(const char* filename, const char* option_list,
                                     bool check_dsn, int* env_type, char* extension,
                                     char** env_filename, dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  status->clear();
  if (extension) extension[0] = '\0';
  if (env_filename) *env_filename = nullptr;
  if (!env_type) return DL_NULL_ARG(status, "env_type");
  *env_type = 0;
  if (!filename) return DL_NULL_ARG(status, "filename");
  try {
    std::string joined;
    if (option_list && dl_extract_option(option_list, nullptr, "$SYSCAT") > 0) {
      *env_type = DL_ENV_TYPE_SYS;
      if (extension) dl_strncpy(extension, env_extension(filename).c_str(), kEnvNameSize);
      joined = filename;
      return env_filename ? env_publish(joined, 0, env_filename, status) : 0;
    }
    if (env_examine(filename, option_list, check_dsn, env_type, extension, &joined, status))
      return status->error;
    if (!env_filename) return 0;
    size_t count = 1 + static_cast<size_t>(std::count(joined.begin(), joined.end(), ','));
    return env_publish(joined, count * kEnvNameSize, env_filename, status);
  } catch (const std::bad_alloc&) {
    return DL_NOMEM(status, "environment file names", 0);
  }
}
