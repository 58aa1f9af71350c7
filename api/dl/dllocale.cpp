// Locale-bound wrappers. Only the character-type category is ever chosen by
// the library; the locale object takes its other categories from the
// process's libc locale as it was when the object was made.

#include "dllocale.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <cstdint>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "dlcommon.h"
#include "dlmem.h"
#include "dlsignal.h"
#include "dlutstr.h"

std::atomic<locale_t> Dl_locale_current{nullptr};
char Dl_locale_char_original[1024];

// Constructed at load, the current one first; copies of the global locale.
dl::GlobalObject<std::locale> _Dl_locale_cpp_current_obj("_Dl_locale_cpp_current_obj", __FILE__,
                                                         __LINE__);
dl::GlobalObject<std::locale> _Dl_locale_cpp_original_obj("_Dl_locale_cpp_original_obj",
                                                          __FILE__, __LINE__);

namespace {

// True while both holders above exist: constructed after them, destroyed
// before them, so a late dl_setlocale or clean-up never touches a dead one.
bool Dl_locale_objs_alive = false;
struct AliveMark {
  AliveMark() { Dl_locale_objs_alive = true; }
  ~AliveMark() { Dl_locale_objs_alive = false; }
};
AliveMark alive_mark;

// The category whose name Dl_locale_char_original holds: LC_ALL, or LC_CTYPE
// when the whole composite name did not fit (only LC_CTYPE is ever changed).
int Dl_locale_saved_category = LC_ALL;

// Objects replaced while other threads may still be using them; freed by
// the clean-up at exit. Never destroyed, so a late clean-up finds it.
struct Retired {
  std::mutex mtx;
  std::vector<locale_t> list;
};
Retired& retired() {
  static Retired* r = new Retired;
  return *r;
}

// Installs a new locale object; the old one is kept, since a wrapper on
// another thread may hold it.
void replace_current(locale_t loc) {
  locale_t old = Dl_locale_current.exchange(loc, std::memory_order_acq_rel);
  if (!old) return;
  std::lock_guard<std::mutex> g(retired().mtx);
  try {
    retired().list.push_back(old);
  } catch (...) {
    // No room to keep it: leak one object rather than free it under a reader.
  }
}

void free_retired() {
  std::lock_guard<std::mutex> g(retired().mtx);
  for (locale_t l : retired().list) freelocale(l);
  retired().list.clear();
}

// The upper-cased byte of c as a signed 8-bit value.
inline int upper_byte(unsigned char c) {
  return static_cast<signed char>(dl_locale_toupper(static_cast<signed char>(c)));
}

inline bool same_upper(char a, char b) {
  return upper_byte(static_cast<unsigned char>(a)) == upper_byte(static_cast<unsigned char>(b));
}

}  // namespace

// Set-up and state.

extern "C" int dl_setlocale(const char* locale) {
  if (!locale || !Dl_locale_objs_alive) return 1;
  try {
    std::locale named(_Dl_locale_cpp_current_obj.obj, locale, std::locale::ctype);
    _Dl_locale_cpp_current_obj.obj = named;
    std::locale::global(named);
  } catch (...) {
    return 1;  // no locale of that name: nothing changed
  }
  // The new object is built aside and installed whole: newlocale consumes
  // dup on success, so dup is never visible to the wrappers meanwhile.
  locale_t dup = duplocale(LC_GLOBAL_LOCALE);
  if (!dup) {
    replace_current(nullptr);
    return 1;
  }
  locale_t ctype = newlocale(LC_CTYPE_MASK, locale, dup);
  if (!ctype) {
    replace_current(dup);  // the plain duplicate of the global locale
    return 1;
  }
  replace_current(ctype);
  return setlocale(LC_CTYPE, locale) ? 0 : 1;
}

extern "C" int dl_locale_init(void) {
  Dl_locale_char_original[0] = '\0';
  Dl_locale_saved_category = LC_ALL;
  const char* name = setlocale(LC_ALL, nullptr);
  if (name && strlen(name) >= sizeof Dl_locale_char_original) {
    // A cut composite name would not restore; keep the one category we change.
    Dl_locale_saved_category = LC_CTYPE;
    name = setlocale(LC_CTYPE, nullptr);
    if (name && strlen(name) >= sizeof Dl_locale_char_original) name = nullptr;
  }
  if (name) dl_strncpy(Dl_locale_char_original, name, sizeof Dl_locale_char_original);
  return dl_setlocale("");
}

extern "C" int dl_getlocale(char* locale, size_t size) {
  if (!locale || size == 0) return -1;
  locale[0] = '\0';
  const char* name = setlocale(LC_CTYPE, nullptr);
  if (!name) return -1;
  size_t len = strlen(name);
  if (len >= size) return static_cast<int>(len + 1 > INT32_MAX ? INT32_MAX : len + 1);
  memcpy(locale, name, len + 1);
  return 0;
}

extern "C" void dl_locale_cleanup(int parm) {
  if (!dl_signal_safe(parm)) return;
  if (Dl_locale_objs_alive) {
    try {
      std::locale::global(_Dl_locale_cpp_original_obj.obj);
    } catch (...) {
    }
  }
  if (Dl_locale_char_original[0]) {
    setlocale(Dl_locale_saved_category, Dl_locale_char_original);
    Dl_locale_char_original[0] = '\0';
  }
  replace_current(nullptr);
  free_retired();
}

// Character classes and case mapping.

#define DL_LOCALE_CLASS(name)                                             \
  extern "C" int dl_locale_##name(int c) {                                \
    locale_t loc = Dl_locale_current.load(std::memory_order_acquire);    \
    return loc ? name##_l(c, loc) : name(c);                              \
  }
DL_LOCALE_CLASS(isalnum)
DL_LOCALE_CLASS(isalpha)
DL_LOCALE_CLASS(isblank)
DL_LOCALE_CLASS(iscntrl)
DL_LOCALE_CLASS(isgraph)
DL_LOCALE_CLASS(islower)
DL_LOCALE_CLASS(isprint)
DL_LOCALE_CLASS(ispunct)
DL_LOCALE_CLASS(isspace)
DL_LOCALE_CLASS(isupper)
DL_LOCALE_CLASS(isxdigit)
DL_LOCALE_CLASS(tolower)
DL_LOCALE_CLASS(toupper)
#undef DL_LOCALE_CLASS

extern "C" int dl_locale_isdigit(int c) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  if (loc) return isdigit_l(c, loc);
  return c >= '0' && c <= '9';
}

extern "C" int dl_locale_isascii(int c) { return (c & ~0x7f) == 0 ? 1 : 0; }

extern "C" int dl_locale_toascii(int c) { return c & 0x7f; }

// Text to number.

extern "C" double dl_locale_atof(const char* s) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtod_l(s, nullptr, loc) : atof(s);
}

extern "C" int dl_locale_atoi(const char* s) { return static_cast<int>(dl_locale_atol(s)); }

extern "C" long dl_locale_atol(const char* s) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtol_l(s, nullptr, 10, loc) : atol(s);
}

extern "C" long long dl_locale_atoll(const char* s) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtoll_l(s, nullptr, 10, loc) : atoll(s);
}

extern "C" float dl_locale_strtof(const char* s, char** endptr) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtof_l(s, endptr, loc) : strtof(s, endptr);
}

extern "C" double dl_locale_strtod(const char* s, char** endptr) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtod_l(s, endptr, loc) : strtod(s, endptr);
}

extern "C" long double dl_locale_strtold(const char* s, char** endptr) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtold_l(s, endptr, loc) : strtold(s, endptr);
}

extern "C" long dl_locale_strtol(const char* s, char** endptr, int base) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtol_l(s, endptr, base, loc)
                           : strtol(s, endptr, base);
}

extern "C" unsigned long dl_locale_strtoul(const char* s, char** endptr, int base) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtoul_l(s, endptr, base, loc)
                           : strtoul(s, endptr, base);
}

extern "C" long long dl_locale_strtoll(const char* s, char** endptr, int base) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtoll_l(s, endptr, base, loc)
                           : strtoll(s, endptr, base);
}

extern "C" unsigned long long dl_locale_strtoull(const char* s, char** endptr, int base) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strtoull_l(s, endptr, base, loc)
                           : strtoull(s, endptr, base);
}

// Collation.

extern "C" int dl_locale_strcoll(const char* s1, const char* s2) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strcoll_l(s1, s2, loc) : strcoll(s1, s2);
}

extern "C" size_t dl_locale_strxfrm(char* dest, const char* source, size_t n) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strxfrm_l(dest, source, n, loc)
                           : strxfrm(dest, source, n);
}

namespace {

// The complete collation transform of a text: on the stack when it fits,
// else on the data handle. libc leaves a cut transform undefined, so a
// prefix is only ever taken from a complete one.
class Transform {
 public:
  explicit Transform(const char* s) {
    size_t need = dl_locale_strxfrm(nullptr, s, 0) + 1;
    if (need > sizeof local_) {
      heap_ = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, need, 0, __FILE__, __LINE__));
      if (!heap_) return;
    }
    text_ = heap_ ? heap_ : local_;
    dl_locale_strxfrm(text_, s, need);
  }
  ~Transform() {
    if (heap_) dl_mem_ifree(DL_MEM_DATA_HANDLE, heap_, __FILE__, __LINE__);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  const char* text() const { return text_; }

 private:
  char local_[512];
  char* heap_ = nullptr;
  char* text_ = nullptr;
};

}  // namespace

extern "C" int dl_locale_strncoll(const char* s1, const char* s2, size_t n) {
  if (n == 0) return 0;
  Transform t1(s1);
  Transform t2(s2);
  // Out of memory for a long transform: fall back to the bytes themselves.
  if (!t1.text() || !t2.text()) return strncmp(s1, s2, n);
  return strncmp(t1.text(), t2.text(), n);
}

// Time texts.

extern "C" size_t dl_locale_strftime(char* dest, size_t n, const char* format,
                                     const struct tm* tm) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strftime_l(dest, n, format, tm, loc)
                           : strftime(dest, n, format, tm);
}

extern "C" char* dl_locale_strptime(const char* s, const char* format, struct tm* tm) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strptime_l(s, format, tm, loc)
                           : strptime(s, format, tm);
}

// Case-insensitive comparison and search.

extern "C" int dl_locale_stricmp(const char* s1, const char* s2) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strcasecmp_l(s1, s2, loc) : strcasecmp(s1, s2);
}

extern "C" int dl_locale_strnicmp(const char* s1, const char* s2, size_t n) {
  locale_t loc = Dl_locale_current.load(std::memory_order_acquire);
  return loc ? strncasecmp_l(s1, s2, n, loc)
                           : strncasecmp(s1, s2, n);
}

extern "C" int dl_locale_memicmp(const void* s1, const void* s2, size_t n) {
  const unsigned char* a = static_cast<const unsigned char*>(s1);
  const unsigned char* b = static_cast<const unsigned char*>(s2);
  for (size_t i = 0; i < n; ++i) {
    int ua = upper_byte(a[i]);
    int ub = upper_byte(b[i]);
    if (ua == ub) continue;
    int pos = i + 1 > INT32_MAX ? INT32_MAX : static_cast<int>(i + 1);
    return ua < ub ? -pos : pos;
  }
  return 0;
}

extern "C" char* dl_locale_stristr(const char* str, const char* set) {
  return const_cast<char*>(strcasestr(str, set));
}

extern "C" void* dl_locale_memmem(const void* str, size_t n1, const void* set, size_t n2) {
  return memmem(str, n1, set, n2);
}

extern "C" char* dl_locale_strnistr(const char* str, const char* set, size_t n) {
  if (!str || !set) return nullptr;
  if (!set[0]) return const_cast<char*>(str);
  for (size_t p = 0; p < n && str[p]; ++p) {
    if (!same_upper(set[0], str[p])) continue;
    size_t k = 1;
    while (set[k] && p + k < n && str[p + k] && same_upper(set[k], str[p + k])) ++k;
    if (!set[k]) return const_cast<char*>(str + p);
  }
  return nullptr;
}

extern "C" void* dl_locale_memimem(const void* str, size_t n1, const void* set, size_t n2) {
  if (!str || !set) return nullptr;
  const char* s = static_cast<const char*>(str);
  const char* t = static_cast<const char*>(set);
  if (n2 == 0) return const_cast<char*>(s);
  for (size_t p = 0; p < n1; ++p) {
    if (!same_upper(t[0], s[p])) continue;
    if (n2 == 1) return const_cast<char*>(s + p);
    if (p == n1 - 1) return nullptr;
    size_t j = 1;
    while (j < n2 && p + j < n1 && s[p + j] && same_upper(t[j], s[p + j])) ++j;
    if (j == n2) return const_cast<char*>(s + p);
  }
  return nullptr;
}

// Formatted output and input: always the process's libc locale.

extern "C" int dl_locale_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vprintf(format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_locale_vprintf(const char* format, va_list args) { return vprintf(format, args); }

extern "C" int dl_locale_fprintf(FILE* file, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(file, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_locale_vfprintf(FILE* file, const char* format, va_list args) {
  return vfprintf(file, format, args);
}

extern "C" int dl_locale_sprintf(char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsprintf(buffer, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_locale_vsprintf(char* buffer, const char* format, va_list args) {
  return vsprintf(buffer, format, args);
}

// The v*scanf names resolve to glibc's ISO C99 scanners (stdio.h redirects).
extern "C" int dl_locale_scanf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vscanf(format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_locale_vscanf(const char* format, va_list args) { return vscanf(format, args); }

extern "C" int dl_locale_fscanf(FILE* file, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfscanf(file, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_locale_vfscanf(FILE* file, const char* format, va_list args) {
  return vfscanf(file, format, args);
}

extern "C" int dl_locale_sscanf(const char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsscanf(buffer, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_locale_vsscanf(const char* buffer, const char* format, va_list args) {
  return vsscanf(buffer, format, args);
}

// In-place case folding; bytes go to the mapping as signed char values.

extern "C" char* dl_locale_strlwr(char* s) {
  if (!s) return s;
  for (char* p = s; *p; ++p)
    *p = static_cast<char>(dl_locale_tolower(static_cast<signed char>(*p)));
  return s;
}

extern "C" char* dl_locale_strupr(char* s) {
  if (!s) return s;
  for (char* p = s; *p; ++p)
    *p = static_cast<char>(dl_locale_toupper(static_cast<signed char>(*p)));
  return s;
}

extern "C" char* dl_locale_memlwr(char* s, size_t n) {
  if (!s) return s;
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(dl_locale_tolower(static_cast<signed char>(s[i])));
  return s;
}

extern "C" char* dl_locale_memupr(char* s, size_t n) {
  if (!s) return s;
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(dl_locale_toupper(static_cast<signed char>(s[i])));
  return s;
}
