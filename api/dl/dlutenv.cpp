// Environment settings and the override file.
//
// The override file is read once, by the first dl_getenv allowed to lock,
// holding Dl_utsys_mtx exclusively. Locating it goes through the library
// loader, whose initialisation calls dl_getenv again on the same thread: that
// call sees the overrides read so far. Other threads wait for the reading to
// end, so that no module caches a setting the file would have overridden.

#include "dlutenv.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "dlcommon.h"
#include "dlfile.h"
#include "dllib.h"
#include "dlmem.h"
#include "dlsignal.h"
#include "dlsort.h"
#include "dlthread.h"
#include "dlutstr.h"

extern char** environ;


namespace {

dl::GlobalObject<dl::SharedMtx> Dl_utsys_mtx("Dl_utsys_mtx", "dlutenv.cpp", __LINE__);

// Overrides: written once under Dl_utsys_mtx; an entry is complete before
// dl_getenvs_num counts it.
dl_util_env_t dl_getenvs[DL_ENV_MAX_OVERRIDES];
std::atomic<int> dl_getenvs_num{0};
// 0 not looked for, 1 being read, 2 read.
std::atomic<int> dl_getenv_initialized{0};
thread_local bool dl_getenv_reading = false;

// Strings handed to putenv, one per variable name; guarded by Dl_utsys_mtx.
char** dl_putenvs = nullptr;
int dl_putenvs_used = 0;
int dl_putenvs_avail = 0;
constexpr int kPutenvGrowth = 10;

constexpr char kOverrideFile[] = "VorqualEnvironment.cfg";

char* find_override(const char* variable) {
  int n = dl_getenvs_num.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (std::strcmp(dl_getenvs[i].variable, variable) == 0) return dl_getenvs[i].value;
  return nullptr;
}

char* lookup(const char* variable) {
  char* value = find_override(variable);
  return value ? value : std::getenv(variable);
}

// The override file lies in bin beside the folder of the foundation library:
// <installation>/lib/libqvldl.so reads <installation>/bin/VorqualEnvironment.cfg.
bool override_file_name(char* name, size_t size) {
  char lib[4097];
  dl::Status st;
  if (dl_lib_address_path(reinterpret_cast<const void*>(&dl_getenv), lib, sizeof lib, &st))
    return false;
  char* slash = std::strrchr(lib, '/');
  if (!slash) return false;
  *slash = '\0';
  slash = std::strrchr(lib, '/');
  const char* parent = lib;
  if (slash)
    *slash = '\0';
  else
    parent = ".";
  int n = std::snprintf(name, size, "%s/bin/%s", parent, kOverrideFile);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Takes one "NAME=value" line (without '=' it is ignored).
void take_override(const char* line) {
  const char* eq = std::strchr(line, '=');
  if (!eq) return;
  int n = dl_getenvs_num.load(std::memory_order_relaxed);
  dl_util_env_t* e = &dl_getenvs[n];
  size_t name_len = static_cast<size_t>(eq - line);
  if (name_len > DL_ENV_NAME_SIZE - 1) name_len = DL_ENV_NAME_SIZE - 1;
  std::memcpy(e->variable, line, name_len);
  e->variable[name_len] = '\0';
  dl_strncpy(e->value, eq + 1, sizeof e->value);
  size_t value_len = std::strlen(e->value);
  if (value_len && e->value[value_len - 1] == '\n') e->value[value_len - 1] = '\0';
  dl_getenvs_num.store(n + 1, std::memory_order_release);
}

void read_overrides() {
  char name[4200];
  if (!override_file_name(name, sizeof name)) return;
  FILE* f = dl_posix_fopen(name, "re");
  if (!f) return;
  // Lines longer than the buffer arrive in pieces, each taken as a line.
  char line[DL_ENV_VALUE_SIZE];
  while (dl_getenvs_num.load(std::memory_order_relaxed) < DL_ENV_MAX_OVERRIDES &&
         std::fgets(line, sizeof line, f))
    take_override(line);
  std::fclose(f);
}

size_t count_entries(char* const* array) {
  size_t n = 0;
  if (array)
    while (array[n]) ++n;
  return n;
}

// A value in matching quotes loses them: A='x y' becomes A=x y.
void unquote_value(char* word, size_t len) {
  char* eq = std::strchr(word, '=');
  if (!eq) return;
  size_t vlen = len - static_cast<size_t>(eq + 1 - word);
  char q = eq[1];
  if (vlen < 2 || (q != '\'' && q != '"') || word[len - 1] != q) return;
  std::memmove(eq + 1, eq + 2, vlen - 2);
  eq[vlen - 1] = '\0';
}

}  // namespace

namespace {

// Reads the override file once. Routines that allocate under Dl_utsys_mtx
// call it before locking, so that a module holding its own lock while it
// calls dl_getenv never waits for them.
void load_overrides() {
  if (dl_getenv_initialized.load(std::memory_order_acquire) == 2) return;
  if (!dl_signal_is_safe() || dl_getenv_reading) return;
  std::lock_guard<dl::SharedMtx> guard(Dl_utsys_mtx.obj);
  if (dl_getenv_initialized.load(std::memory_order_relaxed) != 0) return;
  dl_getenv_initialized.store(1, std::memory_order_relaxed);
  dl_getenv_reading = true;
  read_overrides();
  dl_getenv_reading = false;
  dl_getenv_initialized.store(2, std::memory_order_release);
}

}  // namespace

extern "C" char* dl_getenv(const char* variable) {
  if (!variable) return nullptr;
  load_overrides();
  // Not looked for yet only inside a signal handler: the file waits.
  if (dl_getenv_initialized.load(std::memory_order_acquire) == 0) return std::getenv(variable);
  return lookup(variable);
}

extern "C" int dl_putenv(const char* text) {
  if (!text) return -1;
  load_overrides();
  std::lock_guard<dl::SharedMtx> guard(Dl_utsys_mtx.obj);
  int slot = 0;
  while (slot < dl_putenvs_used && dl_cmp_env(&dl_putenvs[slot], &text) != 0) ++slot;
  if (slot == dl_putenvs_avail) {
    size_t bytes = (static_cast<size_t>(dl_putenvs_avail) + kPutenvGrowth) * sizeof(char*);
    void* grown = dl_mem_realloc(DL_MEM_OVHD_HANDLE, dl_putenvs, bytes);
    if (!grown) return -1;
    dl_putenvs = static_cast<char**>(grown);
    dl_putenvs_avail += kPutenvGrowth;
  }
  char* copy = dl_mem_strdup(DL_MEM_OVHD_HANDLE, text);
  if (!copy) return -1;
  // "NAME=" hands just the name to putenv, which removes the variable.
  size_t len = std::strlen(copy);
  if (len && copy[len - 1] == '=') copy[len - 1] = '\0';
  int rc = putenv(copy);
  if (rc != 0) {
    dl_mem_free(DL_MEM_OVHD_HANDLE, copy);
    return rc;
  }
  if (slot == dl_putenvs_used) {
    dl_putenvs[slot] = nullptr;
    ++dl_putenvs_used;
  }
  char* old = dl_putenvs[slot];
  dl_putenvs[slot] = copy;
  if (old) dl_mem_free(DL_MEM_OVHD_HANDLE, old);
  return rc;
}

extern "C" int dl_getenviron(char*** environ_out) {
  if (!environ_out) return -1;
  *environ_out = nullptr;
  load_overrides();
  std::shared_lock<dl::SharedMtx> guard(Dl_utsys_mtx.obj);
  size_t n = count_entries(environ);
  auto* copy = static_cast<char**>(dl_mem_malloc(DL_MEM_DATA_HANDLE, (n + 1) * sizeof(char*)));
  if (!copy) return -1;
  if (n) std::memcpy(copy, environ, n * sizeof(char*));
  copy[n] = nullptr;
  *environ_out = copy;
  return static_cast<int>(n);
}

extern "C" int dl_combine_environs(char** entries, bool merge, char*** environ_out) {
  if (!environ_out) return -1;
  *environ_out = nullptr;
  char** base = nullptr;
  int base_n = 0;
  if (merge && (base_n = dl_getenviron(&base)) < 0) return -1;
  size_t extra = count_entries(entries);
  size_t cap = static_cast<size_t>(base_n) + extra + 1;
  auto* env = static_cast<char**>(dl_mem_malloc(DL_MEM_DATA_HANDLE, cap * sizeof(char*)));
  if (!env) {
    if (base) dl_mem_free(DL_MEM_DATA_HANDLE, base);
    return -1;
  }
  size_t n = static_cast<size_t>(base_n);
  if (n) std::memcpy(env, base, n * sizeof(char*));
  if (base) dl_mem_free(DL_MEM_DATA_HANDLE, base);
  for (size_t i = 0; i < extra; ++i) {
    size_t j = 0;
    while (j < n && dl_cmp_env(&env[j], &entries[i]) != 0) ++j;
    env[j] = entries[i];
    if (j == n) ++n;
  }
  dl_qsort(env, n, sizeof(char*), 0, dl_cmp_env);
  env[n] = nullptr;
  *environ_out = env;
  return static_cast<int>(n);
}

extern "C" int dl_parse_environ(char* text, char*** environ_out) {
  if (!environ_out) return -1;
  *environ_out = nullptr;
  if (!text) return -1;
  // dl_strtok copies each word as it stands, quotes included, so a word
  // occupies exactly its token's length in the text.
  auto* token = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, std::strlen(text) + 1));
  if (!token) return -1;
  size_t count = 0;
  for (const char* p = text; *p;)
    if (dl_strtok(&p, token, " ") > 0) ++count;
  auto* env = static_cast<char**>(dl_mem_malloc(DL_MEM_DATA_HANDLE, (count + 1) * sizeof(char*)));
  if (!env) {
    dl_mem_free(DL_MEM_DATA_HANDLE, token);
    return -1;
  }
  size_t n = 0;
  for (char* p = text; *p;) {
    char* word = p;
    const char* next = p;
    size_t len = static_cast<size_t>(dl_strtok(&next, token, " "));
    p = const_cast<char*>(next);
    if (len == 0) continue;
    word[len] = '\0';  // the blank after the word, already passed
    unquote_value(word, len);
    env[n++] = word;
  }
  env[n] = nullptr;
  dl_mem_free(DL_MEM_DATA_HANDLE, token);
  *environ_out = env;
  return static_cast<int>(n);
}

extern "C" int dl_cmp_env(const void* a, const void* b) {
  const char* s1 = *static_cast<const char* const*>(a);
  const char* s2 = *static_cast<const char* const*>(b);
  for (;; ++s1, ++s2) {
    bool end1 = *s1 == '\0' || *s1 == '=';
    bool end2 = *s2 == '\0' || *s2 == '=';
    if (end1 || end2) return end1 == end2 ? 0 : (end1 ? -1 : 1);
    signed char c1 = static_cast<signed char>(*s1), c2 = static_cast<signed char>(*s2);
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
}
