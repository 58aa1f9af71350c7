// Value conversion, the product date/time parser, the value scrambler and
// buffer cipher, value categories, unique keys, time stamps and the SQL date
// functions.

#include "dldatacr.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <strings.h>

#include "dldatadt.h"
#include "dllocale.h"
#include "dltable.h"
#include "dlmem.h"
#include "dlthread.h"
#include "dltime.h"
#include "dlutstr.h"

// ===========================================================================
// The value scrambler.

dl::GlobalObject<dl::Mtx> Dl_data_encrypt_mtx("Dl_data_encrypt_mtx", __FILE__, __LINE__);

namespace {

constexpr int kEncryptSlots = 3;

// Every entry ever built, so that a pointer handed out stays valid after its
// cache slot is reused; the cache itself only points into this list.
struct EncryptNode {
  dl_data_encrypt_t entry;
  EncryptNode* next;
};

EncryptNode* Dl_data_encrypt_built = nullptr;
const dl_data_encrypt_t* Dl_data_encrypt_keys[kEncryptSlots];
bool Dl_data_encrypt_initialized = false;

// A fixed 32-bit mixer (part of the table construction: never change it).
uint32_t mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  x ^= x >> 16;
  return x;
}

// Permutes the n byte values of `values` among themselves into map (and
// its inverse into inv): value i goes to the slot a keyed walk reaches,
// moving on past taken slots and past itself; only when i's own slot is the
// last free one does it stay in place.
void build_perm(const unsigned char* values, int n, uint32_t seed, unsigned char* map,
                unsigned char* inv) {
  bool used[256] = {};
  const int start = static_cast<int>(seed % static_cast<uint32_t>(n));
  const int step = 1 + static_cast<int>((seed >> 8) % static_cast<uint32_t>(n - 1));
  for (int i = 0; i < n; ++i) {
    int c = (start + i * step) % n;
    int tries = 0;
    while ((used[c] || c == i) && tries < n) {
      c = (c + 1) % n;
      ++tries;
    }
    if (used[c])
      for (c = 0; used[c]; ++c) {
      }
    used[c] = true;
    map[values[i]] = values[c];
    inv[values[c]] = values[i];
  }
}

void build_entry(dl_data_encrypt_t* e, int key) {
  std::memset(e, 0, sizeof *e);
  e->key = key;
  e->method = 0;
  e->created = time(nullptr);
  for (int b = 0; b < 256; ++b) {
    e->scramble[b] = e->unscramble[b] = static_cast<unsigned char>(b);
  }
  const uint32_t k = static_cast<uint32_t>(key);
  unsigned char values[256];
  for (int i = 0; i < 255; ++i) values[i] = static_cast<unsigned char>(i + 1);
  build_perm(values, 255, mix32(k ^ 0x9e3779b9u), e->encipher, e->decipher);
  for (int i = 0; i < 10; ++i) values[i] = static_cast<unsigned char>('0' + i);
  build_perm(values, 10, mix32(k ^ 0x7f4a7c15u), e->scramble, e->unscramble);
  for (int i = 0; i < 26; ++i) values[i] = static_cast<unsigned char>('A' + i);
  build_perm(values, 26, mix32(k ^ 0x94d049bbu), e->scramble, e->unscramble);
  for (int i = 0; i < 26; ++i) values[i] = static_cast<unsigned char>('a' + i);
  build_perm(values, 26, mix32(k ^ 0xbf58476du), e->scramble, e->unscramble);
}

// The slot a new entry takes: the first empty one, else the one built last
// (the first of equal times).
int choose_slot() {
  int best = -1;
  for (int i = 0; i < kEncryptSlots; ++i) {
    if (!Dl_data_encrypt_keys[i]) return i;
    if (best < 0 || Dl_data_encrypt_keys[i]->created > Dl_data_encrypt_keys[best]->created)
      best = i;
  }
  return best;
}

// The date shift of a key: whole days and seconds of a day.
void key_shift(int key, int64_t* days, int64_t* seconds) {
  const uint32_t k = static_cast<uint32_t>(key);
  *days = 1 + static_cast<int64_t>(mix32(k ^ 0x2545f491u) % 3650u);
  *seconds = static_cast<int64_t>(mix32(k ^ 0x68e31da4u) % 86400u);
}

}  // namespace

extern "C" void dl_data_encrypt_init(void) {
  dl::MtxGuard guard(Dl_data_encrypt_mtx.obj);
  for (auto& slot : Dl_data_encrypt_keys) slot = nullptr;
  Dl_data_encrypt_initialized = true;
}

extern "C" const dl_data_encrypt_t* dl_data_encrypt_key(int key) {
  if (key == 0) return nullptr;
  dl::MtxGuard guard(Dl_data_encrypt_mtx.obj);
  if (!Dl_data_encrypt_initialized) {
    for (auto& slot : Dl_data_encrypt_keys) slot = nullptr;
    Dl_data_encrypt_initialized = true;
  }
  for (const dl_data_encrypt_t* e : Dl_data_encrypt_keys)
    if (e && e->key == key) return e;
  // A key seen before but pushed out of the cache: its entry is still there.
  EncryptNode* node = Dl_data_encrypt_built;
  while (node && node->entry.key != key) node = node->next;
  if (!node) {
    node = static_cast<EncryptNode*>(dl_mem_imalloc(3, sizeof(EncryptNode), 0, __FILE__, __LINE__));
    if (!node) return nullptr;
    build_entry(&node->entry, key);
    node->next = Dl_data_encrypt_built;
    Dl_data_encrypt_built = node;
  }
  int slot = choose_slot();
  Dl_data_encrypt_keys[slot] = &node->entry;
  return &node->entry;
}

namespace {

bool is_scramble_text_type(int t) {
  switch (t) {
    case DL_DT_CHARACTER:
    case DL_DT_UNSIGNED_CHARACTER:
    case DL_DT_NATIONAL_CHARACTER:
    case DL_DT_STRING:
    case DL_DT_NATIONAL_STRING:
    case DL_DT_VARCHAR:
    case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_QVL_VARCHAR:
    case DL_DT_CLOB:
    case DL_DT_NATIONAL_CLOB:
    case DL_DT_QVL_CLOB:
      return true;
    default:
      return false;
  }
}

bool is_scramble_date_type(int t) {
  return (t >= 1000 && t <= 1007) || (t >= 1099 && t <= 1101) || (t >= 1199 && t <= 1202) ||
         (t >= 1204 && t <= 1207) || t == DL_DT_QVL_DATETIME;
}

// A nonzero byte moves by k within 1..255, so that no byte ever becomes 0
// (which would read back as 0 and lose the value).
unsigned char shift_byte(unsigned char b, unsigned k, bool encipher) {
  if (b == 0) return 0;
  unsigned v = b - 1u;
  v = encipher ? (v + k) % 255u : (v + 255u - k % 255u) % 255u;
  return static_cast<unsigned char>(v + 1u);
}

// Inverse of an odd number modulo 2^64 (Newton's iteration).
uint64_t odd_inverse(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// A keyed permutation of the mantissa bits (`bits` wide) that keeps 0:
// multiply by an odd number, fold the high half into the low half, multiply
// again. Sign and exponent are untouched, so every finite value stays a
// finite value of the same magnitude range and NaN and infinities stay.
uint64_t mantissa_perm(uint64_t m, int bits, int key, bool encipher) {
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  const uint32_t k = static_cast<uint32_t>(key);
  const uint64_t a = ((uint64_t{mix32(k ^ 0x3c6ef372u)} << 32) | mix32(k ^ 0xa54ff53au)) | 1;
  const uint64_t b = ((uint64_t{mix32(k ^ 0x510e527fu)} << 32) | mix32(k ^ 0x1f83d9abu)) | 1;
  const int half = (bits + 1) / 2;
  if (encipher) {
    m = (m * a) & mask;
    m ^= m >> half;
    return (m * b) & mask;
  }
  m = (m * odd_inverse(b)) & mask;
  m ^= m >> half;
  return (m * odd_inverse(a)) & mask;
}

void scramble_float(const void* from, void* to, int length, int key, bool encipher) {
  if (length == 8) {
    uint64_t v;
    std::memcpy(&v, from, 8);
    const uint64_t exp = (v >> 52) & 0x7ff;
    if (exp != 0x7ff) {
      const uint64_t mant = mantissa_perm(v & ((uint64_t{1} << 52) - 1), 52, key, encipher);
      v = (v & ~((uint64_t{1} << 52) - 1)) | mant;
    }
    std::memcpy(to, &v, 8);
  } else if (length == 4) {
    uint32_t v;
    std::memcpy(&v, from, 4);
    if (((v >> 23) & 0xff) != 0xff) {
      const uint32_t mant =
          static_cast<uint32_t>(mantissa_perm(v & ((1u << 23) - 1), 23, key, encipher));
      v = (v & ~((1u << 23) - 1)) | mant;
    }
    std::memcpy(to, &v, 4);
  } else {
    std::memmove(to, from, static_cast<size_t>(length));
  }
}

// ---- Dates: a keyed move that wraps within the type's range ----

constexpr int kScrambleZone = 10;  // UTC: the move never meets a zone change

void scramble_globals(dl_data_globals_t* g, dl_data_qvl_dt_fmt_t format) {
  dl_data_init_globals(g);
  std::memcpy(&g->formats[0], &format, 1);
  std::memcpy(&g->formats[1], &format, 1);
  g->intz = kScrambleZone;
  g->outtz = kScrambleZone;
}

int read_date(const void* v, int type, int length, dl_data_qvl_dt_fmt_t format,
              dl_data_datetime_t* d) {
  dl_data_globals_t g;
  scramble_globals(&g, format);
  return dl_data_from_date(v, type, length, d, 0, 0, &g);
}

int write_date(dl_data_datetime_t* d, void* v, int type, int length,
               dl_data_qvl_dt_fmt_t format) {
  dl_data_globals_t g;
  scramble_globals(&g, format);
  int n = 0;
  return dl_data_to_date(d, v, type, length, 0, &g, &n);
}

// Seconds since 1970 of a record's date and time (no zone, no fraction).
int64_t record_seconds(const dl_data_datetime_t* d) {
  const int64_t y = d->century * 100 + d->year;
  return dl_data_days_from_civil(y, d->month, d->day) * 86400 + d->hour * 3600 +
         d->minute * 60 + d->second;
}

void set_record_seconds(dl_data_datetime_t* d, int64_t s, bool has_date) {
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  int64_t sod = s - days * 86400;
  if (has_date) {
    long long y;
    int m, dd;
    dl_data_civil_from_days(days, &y, &m, &dd);
    d->century = static_cast<int16_t>(y / 100);
    d->year = static_cast<int16_t>(y % 100);
    d->month = static_cast<int16_t>(m);
    d->day = static_cast<int16_t>(dd);
    d->day_of_week = 0;
    d->day_of_year = 0;
  }
  d->hour = static_cast<int16_t>(sod / 3600);
  d->minute = static_cast<int16_t>(sod / 60 % 60);
  d->second = static_cast<int16_t>(sod % 60);
}

// The range and resolution of a date type, or false when the type cannot be
// moved at all (it is then copied unchanged both ways).
struct DateSpace {
  bool has_date;
  int64_t lo, hi;  // seconds, inclusive
  int64_t unit;    // seconds that the stored form resolves
  dl_data_datetime_t base;  // template record (era, zone)
};

bool date_space(int type, int length, dl_data_qvl_dt_fmt_t format, DateSpace* sp) {
  if (length <= 0 || length > 255) return false;
  dl_data_t lo_v, hi_v;
  dl_data_qvl_dt_fmt_t f = format;
  if (dl_data_min_value(&lo_v, type, length, &f) || dl_data_max_value(&hi_v, type, length, &f))
    return false;
  dl_data_datetime_t lo, hi;
  if (read_date(&lo_v, type, length, format, &lo) || read_date(&hi_v, type, length, format, &hi))
    return false;
  if (dl_data_null_datetime(&lo) || dl_data_null_datetime(&hi)) return false;
  const int sub = dl_datatype_subclass(type);
  sp->has_date = sub != 1100;
  sp->base = lo;
  if (sp->has_date) {
    if (lo.era == 0) {  // the common era only: nothing moves into BC years
      lo.era = 1;
      lo.century = 0;
      lo.year = 1;
      lo.month = 1;
      lo.day = 1;
      lo.hour = lo.minute = lo.second = 0;
    }
    if (hi.era == 0) return false;
    sp->lo = record_seconds(&lo);
    sp->hi = record_seconds(&hi);
  } else {
    sp->lo = 0;
    sp->hi = 86399;
  }
  // The resolution: the finest step that survives a write and a read.
  const int64_t steps[] = {1, 60, 3600, 86400};
  for (int64_t step : steps) {
    if (!sp->has_date && step == 86400) break;
    dl_data_datetime_t probe = sp->base;
    probe.era = 1;
    int64_t at = (sp->lo + step + step - 1) / step * step + step;
    if (at > sp->hi) continue;
    set_record_seconds(&probe, at, sp->has_date);
    dl_data_t v;
    if (write_date(&probe, &v, type, length, format)) continue;
    dl_data_datetime_t back;
    if (read_date(&v, type, length, format, &back) || dl_data_null_datetime(&back)) continue;
    int64_t got = sp->has_date ? record_seconds(&back)
                               : back.hour * 3600 + back.minute * 60 + back.second;
    if (got == at) {
      sp->unit = step;
      return true;
    }
  }
  return false;
}

void scramble_date(const void* from, void* to, int type, int length, dl_data_qvl_dt_fmt_t format,
                   int key, bool encipher) {
  std::memmove(to, from, static_cast<size_t>(length));
  DateSpace sp;
  if (!date_space(type, length, format, &sp)) return;
  dl_data_datetime_t d;
  if (read_date(to, type, length, format, &d) || dl_data_null_datetime(&d)) return;
  if (sp.has_date && d.era == 0) return;
  int64_t s = sp.has_date ? record_seconds(&d) : d.hour * 3600 + d.minute * 60 + d.second;
  const int64_t lo = (sp.lo + sp.unit - 1) / sp.unit;
  const int64_t hi = sp.hi / sp.unit;
  const int64_t u = s / sp.unit;
  if (s % sp.unit || u < lo || u > hi) return;
  int64_t days, secs;
  key_shift(key, &days, &secs);
  const int64_t span = hi - lo + 1;
  int64_t move = ((sp.has_date ? days * 86400 : 0) + secs) / sp.unit % span;
  if (!encipher) move = span - move;
  const int64_t nu = lo + (u - lo + move) % span;
  set_record_seconds(&d, nu * sp.unit, sp.has_date);
  dl_data_t out;
  if (length > static_cast<int>(sizeof out)) return;
  std::memcpy(&out, to, static_cast<size_t>(length));
  if (write_date(&d, &out, type, length, format)) return;
  std::memcpy(to, &out, static_cast<size_t>(length));
}

}  // namespace

extern "C" void* dl_data_encrypt(const void* from, void* to, int datatype, int length,
                                 dl_data_qvl_dt_fmt_t format, int method, int direction, int key) {
  if (!from || !to || length < 0 || key == 0) return nullptr;
  if (method != DL_DATA_ENCRYPT_BYTES && method != DL_DATA_ENCRYPT_VALUE) return nullptr;
  const bool encipher = direction == DL_DATA_ENCIPHER;
  const unsigned char* src = static_cast<const unsigned char*>(from);
  unsigned char* dst = static_cast<unsigned char*>(to);
  const dl_data_encrypt_t* e = nullptr;
  if (method == DL_DATA_ENCRYPT_BYTES || is_scramble_text_type(datatype)) {
    if (!(e = dl_data_encrypt_key(key))) return nullptr;
    const unsigned char* table = method == DL_DATA_ENCRYPT_BYTES
                                     ? (encipher ? e->encipher : e->decipher)
                                     : (encipher ? e->scramble : e->unscramble);
    for (int i = 0; i < length; ++i) dst[i] = table[src[i]];
    return to;
  }
  switch (datatype) {
    case DL_DT_INTEGER:
    case DL_DT_UNSIGNED_INTEGER:
    case DL_DT_BOOLEAN:
    case 501: {
      const unsigned k = static_cast<unsigned>(key) & 0xffu;
      for (int i = 0; i < length; ++i) dst[i] = shift_byte(src[i], k, encipher);
      return to;
    }
    case DL_DT_FLOAT:
      scramble_float(from, to, length, key, encipher);
      return to;
    default:
      if (is_scramble_date_type(datatype))
        scramble_date(from, to, datatype, length, format, key, encipher);
      else
        std::memmove(to, from, static_cast<size_t>(length));
      return to;
  }
}

// ---- Date intervals and packed decimals ----

extern "C" int dl_data_convert_from_htype(int a) {
  int v = 0;
  for (int shift = 12; shift >= 0; shift -= 4) v = v * 10 + ((a >> shift) & 0xf);
  return v;
}

extern "C" int dl_data_convert_to_htype(int a) {
  int v = 0;
  for (int i = 0; i < 4; ++i, a /= 10) v |= (a % 10) << (4 * i);
  return v;
}

extern "C" int dl_data_htype_add(int a, int b) {
  return dl_data_convert_to_htype(dl_data_convert_from_htype(a) + b);
}

extern "C" void dl_data_julian_add(int* year, int* jdate, int days) {
  auto ylen = [](int y) { return y % 4 == 0 ? 366 : 365; };
  *jdate += days;
  while (*jdate > ylen(*year)) *jdate -= ylen((*year)++);
  while (*jdate < 1) *jdate += ylen(--(*year));
}

extern "C" int32_t dl_data_add_interval(void* buffer, int datatype, int length,
                                        dl_data_qvl_dt_fmt_t format, int64_t seconds) {
  if (!buffer) return DL_CONV_NULL_POINTER;
  if (datatype == DL_DT_C_DATETIME && length == 8) {
    int64_t t;
    std::memcpy(&t, buffer, 8);
    t += seconds;
    std::memcpy(buffer, &t, 8);
    return 0;
  }
  dl_data_datetime_t d;
  int32_t rc = read_date(buffer, datatype, length, format, &d);
  if (rc || dl_data_null_datetime(&d)) return rc;
  const int64_t days = seconds / 86400;
  if (days < INT32_MIN || days > INT32_MAX) return DL_CONV_DATE_RANGE;
  dl_data_add_days(&d, static_cast<int>(days));
  dl_data_add_seconds(&d, static_cast<int>(seconds % 86400));
  if (length > static_cast<int>(sizeof(dl_data_t))) return DL_CONV_BAD_LENGTH;
  dl_data_t out;
  std::memcpy(&out, buffer, static_cast<size_t>(length));
  if ((rc = write_date(&d, &out, datatype, length, format))) return rc;
  std::memcpy(buffer, &out, static_cast<size_t>(length));
  return 0;
}

// ---- The buffer cipher ----

namespace {

constexpr uint32_t kDelta = 0x9e3779b9u;

uint32_t mx(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t* k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void xxtea_encode(uint32_t* v, uint32_t n, const uint32_t* k) {
  uint32_t rounds = 6 + 52 / n, sum = 0, z = v[n - 1], y;
  while (rounds-- > 0) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = 0; p < n - 1; ++p) {
      y = v[p + 1];
      z = v[p] += mx(sum, y, z, p, e, k);
    }
    y = v[0];
    z = v[n - 1] += mx(sum, y, z, p, e, k);
  }
}

void xxtea_decode(uint32_t* v, uint32_t n, const uint32_t* k) {
  uint32_t rounds = 6 + 52 / n, sum = rounds * kDelta, y = v[0], z;
  while (rounds-- > 0) {
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = n - 1; p > 0; --p) {
      z = v[p - 1];
      y = v[p] -= mx(sum, y, z, p, e, k);
    }
    z = v[n - 1];
    y = v[0] -= mx(sum, y, z, p, e, k);
    sum -= kDelta;
  }
}

unsigned char rotl8(unsigned char b, unsigned r) {
  r &= 7;
  return r ? static_cast<unsigned char>((b << r) | (b >> (8 - r))) : b;
}
unsigned char rotr8(unsigned char b, unsigned r) {
  r &= 7;
  return r ? static_cast<unsigned char>((b >> r) | (b << (8 - r))) : b;
}

int buffer_cipher(const void* source, size_t length, dl_status_t* status, const uint32_t* key,
                  void* target, bool encipher, const char* routine) {
  const unsigned char* src = static_cast<const unsigned char*>(source);
  unsigned char* dst = static_cast<unsigned char*>(target);
  size_t words = 0;
  if (length >= 8) {
    words = length / 4;
    const size_t bytes = words * 4;
    if (reinterpret_cast<uintptr_t>(dst) % alignof(uint32_t) == 0) {
      if (src != dst) std::memmove(dst, src, bytes);
      uint32_t* v = reinterpret_cast<uint32_t*>(dst);
      encipher ? xxtea_encode(v, static_cast<uint32_t>(words), key)
               : xxtea_decode(v, static_cast<uint32_t>(words), key);
    } else {
      uint32_t* v = static_cast<uint32_t*>(
          dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
      if (!v) {
        int err = errno ? errno : ENOMEM;
        dl_status_nomem(status, "target", bytes, __FILE__, routine, __LINE__);
        status->info = err;
        return status->error;
      }
      std::memcpy(v, src, bytes);
      encipher ? xxtea_encode(v, static_cast<uint32_t>(words), key)
               : xxtea_decode(v, static_cast<uint32_t>(words), key);
      std::memcpy(dst, v, bytes);
      dl_mem_ifree(DL_MEM_DATA_HANDLE, v, __FILE__, __LINE__);
    }
  }
  const unsigned rot = static_cast<unsigned>(length % 8);
  for (size_t i = words * 4, t = 0; i < length; ++i, ++t) {
    const unsigned char kb = static_cast<unsigned char>(key[t % 4] & 0xffu);
    dst[i] = encipher ? static_cast<unsigned char>(rotl8(src[i], rot) ^ kb)
                      : rotr8(static_cast<unsigned char>(src[i] ^ kb), rot);
  }
  return 0;
}

}  // namespace

extern "C" int dl_encrypt(const void* source, size_t length, int, dl_status_t* status,
                          const uint32_t* key, void* target) {
  status->clear();
  if (!source) return DL_NULL_ARG(status, "source");
  if (!key) return DL_NULL_ARG(status, "key");
  if (!target) return DL_NULL_ARG(status, "target");
  if (length == 0) length = std::strlen(static_cast<const char*>(source));
  return buffer_cipher(source, length, status, key, target, true, "dl_encrypt");
}

extern "C" int dl_decrypt(const void* source, size_t length, int, dl_status_t* status,
                          const uint32_t* key, void* target) {
  status->clear();
  if (length == 0) return 0;
  if (!source) return DL_NULL_ARG(status, "source");
  if (!key) return DL_NULL_ARG(status, "key");
  if (!target) return DL_NULL_ARG(status, "target");
  return buffer_cipher(source, length, status, key, target, false, "dl_decrypt");
}

// ===========================================================================
// Value categories.

namespace {

bool digit(char c) { return dl_locale_isdigit(static_cast<unsigned char>(c)) != 0; }

// n digits at *p (advanced past them).
bool digits(const char*& p, int n) {
  for (int i = 0; i < n; ++i, ++p)
    if (!digit(*p)) return false;
  return true;
}

bool all_digits(const char* t) {
  if (!*t) return false;
  for (; *t; ++t)
    if (!digit(*t)) return false;
  return true;
}

// Folding matrix, rows 1..20 (a), columns 2..21 (b), a < b.
const unsigned char kFold[20][20] = {
    {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
    {0, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    {0, 0, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    {0, 0, 0, 4, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    {0, 0, 0, 0, 21, 18, 21, 17, 21, 21, 21, 17, 17, 17, 18, 17, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 6, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    {0, 0, 0, 0, 0, 0, 21, 18, 21, 21, 21, 18, 18, 18, 18, 18, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 8, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 21, 21, 21, 17, 17, 17, 18, 17, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 10, 12, 12, 12, 21, 21, 21, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 11, 12, 12, 21, 21, 21, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 12, 12, 21, 21, 21, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 15, 16, 17, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 16, 17, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 17, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21, 21},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21},
};

int text_category(const char* t, int n, bool infer_numeric) {
  bool blank = true;
  for (int i = 0; i < n; ++i)
    if (t[i] != ' ') blank = false;
  if (blank) return DL_CAT_EMPTY;
  dl_data_datetime_t d = Dl_data_null_datetime;
  if (dl_data_parse_date(t, n, &d, 0, nullptr) == 0 && !dl_data_null_datetime(&d)) {
    const int given = d.user_entered;
    const bool ymd = (given & (DL_DATA_DT_YEAR | DL_DATA_DT_MONTH | DL_DATA_DT_DAY)) ==
                     (DL_DATA_DT_YEAR | DL_DATA_DT_MONTH | DL_DATA_DT_DAY);
    const bool hms = (given & (DL_DATA_DT_HOUR | DL_DATA_DT_MINUTE | DL_DATA_DT_SECOND)) ==
                     (DL_DATA_DT_HOUR | DL_DATA_DT_MINUTE | DL_DATA_DT_SECOND);
    const bool num = all_digits(t);
    if (ymd && hms) return num ? (dl_data_is_bigint(t) ? DL_CAT_DIGIT_DATETIME64
                                                       : DL_CAT_DIGIT_DATETIME)
                               : DL_CAT_DATETIME;
    if (ymd) return num ? DL_CAT_DIGIT_DATE : DL_CAT_DATE;
    if (hms) return num ? DL_CAT_DIGIT_TIME : DL_CAT_TIME;
  }
  if (dl_data_is_email(t)) return DL_CAT_EMAIL;
  if (dl_data_is_url(t)) return DL_CAT_URL;
  if (dl_data_is_zipcode(t)) return n == 5 ? DL_CAT_ZIP5 : DL_CAT_ZIP9;
  if (dl_data_is_phone(t)) return n == 10 ? DL_CAT_PHONE10 : DL_CAT_PHONE;
  if (dl_data_is_ssn(t)) return n == 9 ? DL_CAT_SSN9 : DL_CAT_SSN;
  if (infer_numeric) {
    char normal[64];
    int32_t cls = 0;
    if (n < 32 && dl_data_parse_number(t, n, normal, &cls) == 0) {
      const char* s = normal[0] == '-' || normal[0] == '+' ? normal + 1 : normal;
      if (n > 1 && s[0] == '0' && digit(s[1])) return DL_CAT_TEXT;
      if (cls == 600) return DL_CAT_FLOAT;
      return dl_data_is_bigint(s) ? DL_CAT_BIGINT : DL_CAT_INTEGER;
    }
  }
  return DL_CAT_TEXT;
}

}  // namespace

extern "C" int dl_data_is_email(const char* t) {
  if (!t) return 0;
  const char* at = std::strchr(t, '@');
  if (!at || at == t) return 0;
  // The dot begins at least two characters after the "@".
  for (const char* dot = at + 1; *dot; ++dot)
    if (*dot == '.' && dot - at >= 2 && dot[1]) return 1;
  return 0;
}

extern "C" int dl_data_is_url(const char* t) {
  if (!t || !dl_locale_isalpha(static_cast<unsigned char>(*t)) || std::strchr(t, ' ')) return 0;
  const char* s = std::strstr(t, "://");
  if (s && s[3]) return 1;
  return strncasecmp(t, "www.", 4) == 0 && t[4] ? 1 : 0;
}

extern "C" int dl_data_is_zipcode(const char* t) {
  if (!t) return 0;
  const char* p = t;
  if (!digits(p, 5)) return 0;
  if (!*p) return 1;
  return *p++ == '-' && digits(p, 4) && !*p ? 1 : 0;
}

extern "C" int dl_data_is_phone(const char* t) {
  if (!t) return 0;
  if (std::strlen(t) == 10 && all_digits(t) && t[0] != '0') return 1;
  if (t[0] == '0') return 0;
  const char* p = t;
  if (*p == '+') ++p;
  if (p[0] == '1' && (p[1] == '-' || p[1] == ' ')) p += 2;
  const bool paren = *p == '(';
  if (paren) ++p;
  if (!digits(p, 3)) return 0;
  if (paren) {
    if (p[0] != ')' || p[1] != ' ') return 0;
    p += 2;
  } else {
    if (*p != ' ' && *p != '-') return 0;
    ++p;
  }
  if (!digits(p, 3)) return 0;
  if (*p != '-' && *p != ' ') return 0;
  ++p;
  return digits(p, 4) && !*p ? 1 : 0;
}

extern "C" int dl_data_is_ssn(const char* t) {
  if (!t) return 0;
  if (std::strlen(t) == 9 && all_digits(t)) return 1;
  const char* p = t;
  return digits(p, 3) && *p++ == '-' && digits(p, 2) && *p++ == '-' && digits(p, 4) && !*p ? 1
                                                                                           : 0;
}

extern "C" int dl_data_is_bigint(const char* t) {
  if (!t || !all_digits(t)) return 0;
  const size_t n = std::strlen(t);
  return n > 10 || (n == 10 && std::strcmp(t, "2147483647") > 0) ? 1 : 0;
}

extern "C" int dl_data_identify_category(const void* buffer, int datatype, int length,
                                         bool infer_numeric) {
  dl_data_init();
  if (datatype == DL_DT_FLOAT) return DL_CAT_FLOAT;
  if (datatype == DL_DT_CLOB) return DL_CAT_CLOB;
  if (datatype > DL_DT_FLOAT) return DL_CAT_TEXT;
  if (!buffer) return DL_CAT_EMPTY;
  if (datatype == DL_DT_STRING) {
    if (length < 1) return DL_CAT_EMPTY;
    const char* t = static_cast<const char*>(buffer);
    const void* nul = std::memchr(t, '\0', static_cast<size_t>(length));
    const int n = nul ? static_cast<int>(static_cast<const char*>(nul) - t) : length - 1;
    char text[1024];
    if (n >= static_cast<int>(sizeof text)) return DL_CAT_TEXT;
    std::memcpy(text, t, static_cast<size_t>(n));
    text[n] = '\0';
    return text_category(text, n, infer_numeric);
  }
  if (datatype == DL_DT_INTEGER || datatype == DL_DT_UNSIGNED_INTEGER) {
    if (length != 4) return DL_CAT_BIGINT;
    int32_t v;
    std::memcpy(&v, buffer, 4);
    switch (dl_num_digits(v)) {
      case 5: return DL_CAT_ZIP5;
      case 9: return DL_CAT_SSN9;
      case 10: return DL_CAT_PHONE10;
      default: return DL_CAT_INTEGER;
    }
  }
  return DL_CAT_TEXT;
}

extern "C" int dl_data_choose_category(int a, int b) {
  if (a < 1 || a > 21 || b < 1 || b > 21) return 0;
  if (a == b) return a;
  if (a > b) std::swap(a, b);
  return kFold[a - 1][b - 2];
}

// ===========================================================================
// Unique keys and time stamps.

namespace {

int32_t convert(const void* from, int32_t from_type, int32_t from_size, void* to, int32_t to_type,
                int32_t to_size, int32_t options, ...) {
  va_list ap;
  va_start(ap, options);
  int32_t rc = dl_data_vconvert(from, from_type, from_size, to, to_type, to_size, options, ap);
  va_end(ap);
  return rc;
}

}  // namespace

extern "C" int dl_data_unique_combine(char* uniquekey, dl_data_uniq_fmt_t** uniq_fmt) {
  if (!uniq_fmt || !uniquekey) return 0;
  // The growable array's header before element 0: last index in use.
  const int64_t last = reinterpret_cast<const int64_t*>(uniq_fmt)[-2];
  size_t offset = 0;
  for (int64_t i = 0; i <= last; ++i) {
    dl_data_uniq_fmt_t* f = uniq_fmt[i];
    if (!f) continue;
    if (f->used == 1) {
      const uint32_t o = f->options;
      const bool fmt = (o & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT)) != 0;
      const bool thr = (o & DL_DATA_OPT_THRESH) != 0;
      // Only the further arguments this part carries may be announced.
      const uint32_t allowed = ~uint32_t{DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ | DL_DATA_OPT_INPIC |
                                         DL_DATA_OPT_OUTPIC | DL_DATA_OPT_PATTERN |
                                         DL_DATA_OPT_DATALEN};
      if (o & ~allowed) return DL_CONV_BAD_OPTION;
      int32_t rc;
      const int32_t oi = static_cast<int32_t>(o);
      if (fmt && thr)
        rc = convert(f->lbuffer, f->from_dt, f->from_len, f->tbuffer, f->to_dt, f->to_len, oi,
                     f->qvlfmt, &f->century_threshold);
      else if (fmt)
        rc = convert(f->lbuffer, f->from_dt, f->from_len, f->tbuffer, f->to_dt, f->to_len, oi,
                     f->qvlfmt);
      else if (thr)
        rc = convert(f->lbuffer, f->from_dt, f->from_len, f->tbuffer, f->to_dt, f->to_len, oi,
                     &f->century_threshold);
      else
        rc = convert(f->lbuffer, f->from_dt, f->from_len, f->tbuffer, f->to_dt, f->to_len, oi);
      if (rc) return rc;
      std::memcpy(uniquekey + offset, f->tbuffer, static_cast<size_t>(f->to_len));
      offset += static_cast<size_t>(f->to_len);
    } else {
      std::memcpy(uniquekey + offset, f->lbuffer, static_cast<size_t>(f->from_len));
      offset += static_cast<size_t>(f->from_len);
    }
  }
  return 0;
}

extern "C" int dl_data_timestamp(void* buf, int datatype, int length, const char* format) {
  if (!buf || !format) return 1;
  dl_data_qvl_dt_fmt_t fmt;
  std::memset(&fmt, 0, sizeof fmt);
  if (dl_str_to_qvl_dt_fmt(&fmt, format) < 0) return 1;
  unsigned char bits;
  std::memcpy(&bits, &fmt, 1);
  if (!bits) return 1;
  int64_t now = static_cast<int64_t>(time(nullptr));
  return convert(&now, DL_DT_C_DATETIME, 8, buf, datatype, length, DL_DATA_OPT_OUTFMT, &fmt) ? 1
                                                                                              : 0;
}

extern "C" char* dl_data_timestamp_string(const void* from, int from_type, int from_length,
                                          char* to, int to_length) {
  if (!to || to_length <= 0) return to;
  unsigned char fmts[2] = {0xff, 0xff};
  int32_t rc = from ? convert(from, from_type, from_length, to, DL_DT_STRING, to_length,
                              DL_DATA_OPT_LJ | DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT, fmts)
                    : DL_CONV_NULL_POINTER;
  if (rc < 0) dl_strncpy(to, "Data Conversion Error", static_cast<size_t>(to_length));
  return to;
}

// ===========================================================================
// Value conversion.

namespace {

constexpr uint32_t kDefaultOptions = DL_DATA_OPT_SF | DL_DATA_OPT_MINUS | DL_DATA_OPT_EXP |
                                     DL_DATA_OPT_INLTL | DL_DATA_OPT_OUTLTL;

// The effective options, or DL_CONV_BAD_OPTION for options that exclude each
// other. OPT and the comparison-only bit are not carried.
int effective_options(uint32_t opt, uint32_t* eff) {
  if ((opt & ~uint32_t{DL_DATA_OPT_OPT}) == 0) {
    *eff = kDefaultOptions;
    return 0;
  }
  auto given = [opt](uint32_t bits) { return (opt & bits) != 0; };
  auto both = [opt](uint32_t a, uint32_t b) { return (opt & a) && (opt & b); };
  uint32_t e;
  if (given(DL_DATA_OPT_LJ)) {
    if (given(DL_DATA_OPT_RJ | DL_DATA_OPT_SF | DL_DATA_OPT_ZF)) return DL_CONV_BAD_OPTION;
    e = (kDefaultOptions & ~uint32_t{DL_DATA_OPT_SF}) | DL_DATA_OPT_LJ;
  } else {
    e = kDefaultOptions | (opt & DL_DATA_OPT_RJ);
  }
  if (both(DL_DATA_OPT_UPS, DL_DATA_OPT_DNS)) return DL_CONV_BAD_OPTION;
  e |= opt & (DL_DATA_OPT_UPS | DL_DATA_OPT_DNS);
  if (given(DL_DATA_OPT_SF)) e = (e & ~uint32_t{DL_DATA_OPT_LJ | DL_DATA_OPT_ZF}) | DL_DATA_OPT_SF;
  if (given(DL_DATA_OPT_ZF)) {
    if (given(DL_DATA_OPT_SF)) return DL_CONV_BAD_OPTION;
    e = (e & ~uint32_t{DL_DATA_OPT_LJ | DL_DATA_OPT_SF}) | DL_DATA_OPT_ZF;
  }
  e |= opt & DL_DATA_OPT_BWZ;
  if (given(DL_DATA_OPT_PAREN)) {
    if (given(DL_DATA_OPT_MINUS)) return DL_CONV_BAD_OPTION;
    e = (e & ~uint32_t{DL_DATA_OPT_MINUS}) | DL_DATA_OPT_PAREN;
  }
  e |= opt & (DL_DATA_OPT_TRUN | DL_DATA_OPT_VALUE);
  if (both(DL_DATA_OPT_TRIM, DL_DATA_OPT_NOTRIM)) return DL_CONV_BAD_OPTION;
  e |= opt & (DL_DATA_OPT_TRIM | DL_DATA_OPT_NOTRIM);
  if (given(DL_DATA_OPT_NOEXP)) {
    if (given(DL_DATA_OPT_EXP)) return DL_CONV_BAD_OPTION;
    e = (e & ~uint32_t{DL_DATA_OPT_EXP}) | DL_DATA_OPT_NOEXP;
  }
  e |= opt & DL_DATA_OPT_EXACT;
  if (given(DL_DATA_OPT_OVRFL)) {
    if (given(DL_DATA_OPT_TRUN)) return DL_CONV_BAD_OPTION;
    e = (e & ~uint32_t{DL_DATA_OPT_TRUN}) | DL_DATA_OPT_OVRFL;
  }
  e |= opt & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT);
  if (given(DL_DATA_OPT_INBIG)) {
    if (given(DL_DATA_OPT_INLTL)) return DL_CONV_BAD_OPTION;
    e = (e & ~uint32_t{DL_DATA_OPT_INLTL}) | DL_DATA_OPT_INBIG;
  }
  if (given(DL_DATA_OPT_OUTBIG)) {
    if (given(DL_DATA_OPT_OUTLTL)) return DL_CONV_BAD_OPTION;
    e = (e & ~uint32_t{DL_DATA_OPT_OUTLTL}) | DL_DATA_OPT_OUTBIG;
  }
  e |= opt & (DL_DATA_OPT_THRESH | DL_DATA_OPT_DATALEN | DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ |
              DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC | DL_DATA_OPT_PATTERN);
  *eff = e;
  return 0;
}

// The further arguments, in their fixed order, into the working area.
void read_further(uint32_t e, va_list ap, dl_data_globals_t* g) {
  if (e & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT)) {
    const unsigned char* f = va_arg(ap, const unsigned char*);
    if (f) {
      if (e & DL_DATA_OPT_INFMT) {
        g->formats[0].ui = f[0];
        if (e & DL_DATA_OPT_OUTFMT) g->formats[1].ui = f[1];
      } else {
        g->formats[1].ui = f[0];
      }
    }
  }
  if (e & DL_DATA_OPT_THRESH) {
    const uint8_t* t = va_arg(ap, const uint8_t*);
    if (t) {
      g->century_threshold = *t;
      g->use_threshold = true;
    }
  }
  if (e & (DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ)) {
    const int32_t* z = va_arg(ap, const int32_t*);
    if (z) {
      if (e & DL_DATA_OPT_INTZ) {
        g->intz = z[0];
        if (e & DL_DATA_OPT_OUTTZ) g->outtz = z[1];
      } else {
        g->outtz = z[0];
      }
    }
  }
  if (e & (DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC)) {
    int** p = va_arg(ap, int**);
    if (p) {
      int* out = nullptr;
      if (e & DL_DATA_OPT_INPIC) {
        g->inpics = p[0];
        if (e & DL_DATA_OPT_OUTPIC) out = p[1];
      } else {
        out = p[0];
      }
      if (e & DL_DATA_OPT_OUTPIC) {
        g->outpics = out;
        g->date_pics = g->time_pics = g->datetime_pics = out;
      }
    }
  }
  if (e & DL_DATA_OPT_PATTERN) g->wildcards = va_arg(ap, union dl_wildcards*);
  if (e & DL_DATA_OPT_DATALEN) g->data_length = va_arg(ap, uint32_t*);
}

// Per-thread scratch for national text: `buffer` holds a narrowed source,
// `buffer2` the single-byte result before it is widened. Grown, never shrunk.
struct UnicodeBuffer {
  char* buffer = nullptr;
  size_t size = 0;
  char* buffer2 = nullptr;
  size_t size2 = 0;
};
thread_local UnicodeBuffer dl_data_unicode_buffer;


int narrow_type(int t) {
  switch (t) {
    case DL_DT_NATIONAL_CHARACTER: return DL_DT_CHARACTER;
    case DL_DT_NATIONAL_STRING: return DL_DT_STRING;
    case DL_DT_NATIONAL_VARCHAR: return DL_DT_VARCHAR;
    case DL_DT_NATIONAL_CLOB: return DL_DT_CLOB;
    default: return t;
  }
}

bool is_char_source(int t) {
  switch (t) {
    case DL_DT_CHARACTER: case DL_DT_NATIONAL_CHARACTER: case DL_DT_STRING:
    case DL_DT_NATIONAL_STRING: case DL_DT_VARCHAR: case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_QVL_VARCHAR: case DL_DT_CLOB: case DL_DT_NATIONAL_CLOB: case DL_DT_QVL_CLOB:
      return true;
    default:
      return false;
  }
}

bool is_text_target(int t) {
  return t == DL_DT_CHARACTER || t == DL_DT_STRING || t == DL_DT_VARCHAR || t == DL_DT_CLOB;
}

bool is_int_type(int t) { return t == DL_DT_INTEGER || t == DL_DT_UNSIGNED_INTEGER; }
bool is_number_target(int t) { return is_int_type(t) || t == DL_DT_FLOAT; }
bool is_row4(int t) {
  return t == DL_DT_FLATFILE_ROWID || t == DL_DT_INFORMIX_ROWID || t == DL_DT_SQLSERVER_ROWID ||
         t == DL_DT_SQLDEV_ROWID || t == DL_DT_TBLDEV_ROWID;
}
bool is_coordinate(int t) { return t == DL_DT_QVL_LATITUDE || t == DL_DT_QVL_LONGITUDE; }

bool is_date_only(int t) {
  return t == 1000 || t == 1001 || t == 1007 || t == 1008 || t == 1098 || t == 1099;
}
bool is_time_only(int t) { return t == 1100 || t == 1101 || t == 1198 || t == 1199; }

bool is_date_target(int t) {
  return t == 1000 || t == 1001 || t == 1007 || t == 1008 || (t >= 1098 && t <= 1101) ||
         (t >= 1198 && t <= 1202) || (t >= 1204 && t <= 1207) || t == 1298 || t == 1299;
}

// The state of one conversion proper.
struct Conv {
  const char* from;
  int ft;  // reduced source type
  int fs;
  bool source_varlen = false;  // a VARCHAR/CLOB kind (NULs become blanks)
  bool source_character = false;
  char* out;  // where the conversion proper writes
  int ot;     // single-byte target type
  int cap;    // bytes it may fill
  uint32_t e;
  uint32_t dlen = 0;  // data length of the result
  dl_data_globals_t* g;
};

// A number's text placed into a text target, with the OVRFL rule.
int place_number_text(Conv* c, const char* text, int len, int rc) {
  if (rc == 0) {
    const bool paren = len > 0 && text[0] == '-' && (c->e & DL_DATA_OPT_PAREN);
    if (len + (paren ? 1 : 0) > c->cap && !(c->e & DL_DATA_OPT_TRUN)) rc = DL_CONV_TOO_LARGE;
  }
  if (rc == DL_CONV_TOO_LARGE && (c->e & DL_DATA_OPT_OVRFL)) {
    int err = 0;
    return dl_data_overflow_fill(c->out, c->cap, &err, &c->dlen);
  }
  if (rc) return rc;
  return dl_data_format_number(const_cast<char*>(text), len, c->out, c->cap,
                               static_cast<int32_t>(c->e), c->ot, &c->dlen);
}

int text_into_number(const char* text, int len, void* to, int to_type, int to_size) {
  while (len > 0 && *text == ' ') ++text, --len;
  while (len > 0 && text[len - 1] == ' ') --len;
  if (len > 32) return DL_CONV_BAD_NUMBER;
  char normal[40];
  int32_t cls = 0;
  int rc = dl_data_parse_number(text, len, normal, &cls);
  if (rc) return rc;
  dl_data_t value;
  double special;
  if (to_type == DL_DT_FLOAT && dl_data_qvl_strtod(normal, &special)) {
    // Infinities and NaN exist at both widths.
    if (to_size == 4) value.f = static_cast<float>(special);
    else if (to_size == 8) value.d = special;
    else return DL_CONV_BAD_LENGTH;
    std::memcpy(to, &value, static_cast<size_t>(to_size));
    return 0;
  }
  rc = dl_data_atoi(normal, cls, &value, to_type, to_size);
  if (rc) return rc;
  std::memcpy(to, &value, static_cast<size_t>(to_size));
  return 0;
}

int date_into(Conv* c, dl_data_datetime_t* d) {
  int n = 0;
  int rc = dl_data_to_date(d, c->out, c->ot, c->cap, c->e, c->g, &n);
  c->dlen = static_cast<uint32_t>(n);
  return rc;
}

int hex_into_mixed(Conv* c, const char* t, int n) {
  std::memset(c->out, 0, static_cast<size_t>(c->cap));
  int k = 0;
  for (int i = 0; i < n && k < c->cap; i += 2, ++k) {
    char pair[3] = {t[i], i + 1 < n ? t[i + 1] : '\0', '\0'};
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        (pair[1] && !std::isxdigit(static_cast<unsigned char>(pair[1]))))
      return DL_CONV_BAD_NUMBER;  // a pair that is not hexadecimal is refused
    int v = 0;
    int rc = dl_data_hex_strtoi(pair, &v);
    if (rc) return rc;
    c->out[k] = static_cast<char>(v & 0xff);
  }
  c->dlen = static_cast<uint32_t>(k);
  return 0;
}

int text_into_text(Conv* c, const char* t, int n) {
  int rc = dl_data_target_size(n, c->cap, static_cast<int32_t>(c->e));
  if (rc) return rc;
  dl_data_format_character(t, n, c->out, c->cap, static_cast<int32_t>(c->e), c->ot, &c->dlen);
  const bool blank_nuls = c->ot == DL_DT_CHARACTER   ? c->source_varlen
                          : c->ot == DL_DT_STRING ? (c->source_varlen || c->source_character)
                                                  : false;
  if (blank_nuls)
    for (uint32_t i = 0; i < c->dlen; ++i)
      if (c->out[i] == '\0') c->out[i] = ' ';
  return 0;
}

int from_character(Conv* c) {
  const char* t = c->from;
  int n = c->fs;
  int type = c->ft;
  // A national source into its own type: bytes as they are.
  if (dl_data_is_national(type) && type == c->ot) {
    if (c->cap < n && !(c->e & DL_DATA_OPT_TRUN)) return DL_CONV_TOO_LARGE;
    const int m = n < c->cap ? n : c->cap;
    std::memmove(c->out, t, static_cast<size_t>(m));
    if (type == DL_DT_NATIONAL_STRING) {
      int u = 0;
      while (2 * u + 1 < m && (t[2 * u] || t[2 * u + 1])) ++u;
      c->dlen = static_cast<uint32_t>(2 * u);
    } else {
      c->dlen = static_cast<uint32_t>(m);
    }
    return 1;  // done: nothing more to do for this pair
  }
  if (dl_data_is_national(type)) {
    UnicodeBuffer& ub = dl_data_unicode_buffer;
    if (!dl_data_grow_buffer(&ub.buffer, &ub.size, static_cast<size_t>(n / 2)))
      return DL_CONV_FORMAT_FAILED;
    int rc = dl_data_unicode_convert(const_cast<char*>(t), n, ub.buffer, n / 2,
                                     DL_DATA_DIR_TO_TEXT);
    if (rc) return rc;
    t = ub.buffer;
    n /= 2;
    type = narrow_type(type);
  }
  if (type == DL_DT_STRING) {
    const void* nul = std::memchr(t, '\0', static_cast<size_t>(n));
    if (!nul) return DL_CONV_NOT_STRING;
    n = static_cast<int>(static_cast<const char*>(nul) - t);
  } else if (type == DL_DT_QVL_VARCHAR || type == DL_DT_QVL_CLOB) {
    uint32_t count;
    std::memcpy(&count, t, 4);
    if (n < 4 || count >= static_cast<uint32_t>(n - 3)) return DL_CONV_NOT_STRING;
    t += 4;
    n = static_cast<int>(count);
    type = type == DL_DT_QVL_VARCHAR ? DL_DT_VARCHAR : DL_DT_CLOB;
  }
  c->source_varlen = type == DL_DT_VARCHAR || type == DL_DT_CLOB;
  c->source_character = type == DL_DT_CHARACTER;
  const bool trim = type == DL_DT_CHARACTER ? !(c->e & DL_DATA_OPT_NOTRIM)
                                            : (c->e & DL_DATA_OPT_TRIM) != 0;
  if (trim)
    while (n > 0 && t[n - 1] == ' ') --n;

  const int to = c->ot;
  if (dl_datatype_class(to) == DL_CLASS_DATE) {
    dl_data_datetime_t d;
    int rc = dl_data_from_date(t, DL_DT_CHARACTER, n, &d, c->e, 0, c->g);
    if (rc) return rc;
    if (!is_date_target(to)) return DL_CONV_NOT_SUPPORTED;
    return date_into(c, &d);
  }
  if (to == DL_DT_MIXED) return hex_into_mixed(c, t, n);
  if (is_text_target(to)) return text_into_text(c, t, n);
  if (is_number_target(to)) return text_into_number(t, n, c->out, to, c->cap);
  if (is_coordinate(to)) {
    double deg = 0;
    char buf[64];
    while (n > 0 && *t == ' ') ++t, --n;
    if (n > 32) return DL_CONV_BAD_NUMBER;
    int32_t cls = 0;
    int rc = dl_data_parse_number(t, n, buf, &cls);
    if (rc || (rc = dl_data_strtod(buf, &deg))) return rc;
    double stored = dl_data_qvl_coordinate_convert(&deg, DL_DATA_DIR_WRITE);
    return dl_data_itoi(&stored, DL_DT_FLOAT, 8, c->out, DL_DT_INTEGER, c->cap);
  }
  if (to == DL_DT_BOOLEAN) {
    bool b = false;
    int rc = dl_data_parse_boolean(t, n, &b);
    if (rc) return rc;
    if (c->cap < 1) return DL_CONV_BAD_LENGTH;
    c->out[0] = b ? 1 : 0;
    return 0;
  }
  char text[257];
  const int tn = n < 256 ? n : 256;
  std::memcpy(text, t, static_cast<size_t>(tn));
  text[tn] = '\0';
  if (to == DL_DT_ORACLE_ROWID) {
    if (c->cap < static_cast<int>(sizeof(dl_data_ora_rowid_t))) return DL_CONV_BAD_LENGTH;
    dl_data_ora_rowid_t r;
    int32_t sz = tn;
    int rc = dl_data_oracle_rowid_convert(&r, text, &sz, DL_DATA_DIR_FROM_TEXT);
    if (rc) return rc;
    std::memcpy(c->out, &r, sizeof r);
    return 0;
  }
  if (to == DL_DT_RMS_ROWID) {
    if (c->cap < 6) return DL_CONV_BAD_LENGTH;
    dl_data_rms_rowid_t r;
    int32_t sz = tn;
    int rc = dl_data_rms_rowid_convert(&r, text, &sz, DL_DATA_DIR_FROM_TEXT);
    if (rc) return rc;
    std::memcpy(c->out, &r.vbn, 4);
    std::memcpy(c->out + 4, &r.id, 2);
    return 0;
  }
  if (is_row4(to)) {
    if (c->cap != 4) return DL_CONV_BAD_LENGTH;
    while (n > 0 && *t == ' ') ++t, --n;
    if (n > 32) return DL_CONV_BAD_NUMBER;
    char normal[40];
    int32_t cls = 0;
    int rc = dl_data_parse_number(t, n, normal, &cls);
    if (rc) return rc;
    if (cls != 400) return DL_CONV_BAD_NUMBER;
    dl_data_t v;
    if ((rc = dl_data_atoi(normal, cls, &v, DL_DT_UNSIGNED_INTEGER, 4))) return rc;
    std::memcpy(c->out, &v, 4);
    return 0;
  }
  if (to == DL_DT_COMPRESSED_ORACLE_ROWID) {
    if (c->cap < static_cast<int>(sizeof(dl_data_comp_ora_rowid_t))) return DL_CONV_BAD_LENGTH;
    dl_data_ora_rowid_t r;
    int32_t sz = tn;
    int rc = dl_data_oracle_rowid_convert(&r, text, &sz, DL_DATA_DIR_FROM_TEXT);
    if (rc) return rc;
    return dl_data_compress_ora_rowid(&r, c->out);
  }
  return DL_CONV_NOT_SUPPORTED;
}

int from_integer(Conv* c) {
  const int to = c->ot;
  if (to == c->ft && c->cap == c->fs) {
    std::memmove(c->out, c->from, static_cast<size_t>(c->cap));
    return 0;
  }
  if (to == DL_DT_BOOLEAN) {
    if (c->fs != 1) return DL_CONV_BAD_LENGTH;
    const unsigned char b = static_cast<unsigned char>(c->from[0]);
    if (b > 1) return DL_CONV_BAD_NUMBER;
    if (c->cap < 1) return DL_CONV_BAD_LENGTH;
    c->out[0] = static_cast<char>(b);
    return 0;
  }
  if (is_number_target(to))
    return dl_data_itoi(const_cast<char*>(c->from), c->ft, c->fs, c->out, to, c->cap);
  if (is_row4(to)) {
    if (c->cap != 4) return DL_CONV_BAD_LENGTH;
    return dl_data_itoi(const_cast<char*>(c->from), c->ft, c->fs, c->out, DL_DT_UNSIGNED_INTEGER,
                        4);
  }
  if (is_text_target(to)) {
    char text[DL_DATA_NUMBER_TEXT_SIZE];
    int32_t len = 0;
    int rc = dl_data_int_size_sprint(const_cast<char*>(c->from), c->ft, c->fs, text, c->cap,
                                     static_cast<int32_t>(c->e), &len);
    return place_number_text(c, text, len, rc);
  }
  if (dl_datatype_class(to) == DL_CLASS_DATE) {
    dl_data_datetime_t d = Dl_data_null_datetime;
    int n = 0;
    int rc = dl_data_date_int(&d, c->from, c->ft, c->fs, c->out, to, c->cap, c->e, c->g, &n);
    c->dlen = static_cast<uint32_t>(n);
    return rc;
  }
  return DL_CONV_NOT_SUPPORTED;
}

int from_float(Conv* c) {
  if (c->fs != 4 && c->fs != 8) return DL_CONV_BAD_LENGTH;
  const int to = c->ot;
  if (to == DL_DT_FLOAT && c->cap == c->fs) {
    std::memmove(c->out, c->from, static_cast<size_t>(c->cap));
    return 0;
  }
  if (is_number_target(to))
    return dl_data_itoi(const_cast<char*>(c->from), DL_DT_FLOAT, c->fs, c->out, to, c->cap);
  if (is_coordinate(to)) {
    double deg;
    if (c->fs == 8) {
      std::memcpy(&deg, c->from, 8);
    } else {
      float f;
      std::memcpy(&f, c->from, 4);
      deg = f;
    }
    double stored = dl_data_qvl_coordinate_convert(&deg, DL_DATA_DIR_WRITE);
    return dl_data_itoi(&stored, DL_DT_FLOAT, 8, c->out, DL_DT_INTEGER, c->cap);
  }
  if (is_text_target(to)) {
    char text[DL_DATA_NUMBER_TEXT_SIZE];
    int32_t len = 0;
    int rc = dl_data_float_size_sprint(const_cast<char*>(c->from), c->fs, text, c->cap,
                                       static_cast<int32_t>(c->e), &len);
    return place_number_text(c, text, len, rc);
  }
  return DL_CONV_NOT_SUPPORTED;
}

int from_coordinate(Conv* c) {
  const int to = c->ot;
  if (to == c->ft && c->cap == c->fs) {
    std::memmove(c->out, c->from, static_cast<size_t>(c->cap));
    return 0;
  }
  double stored = 0;
  int rc = dl_data_itoi(const_cast<char*>(c->from), DL_DT_INTEGER, c->fs, &stored, DL_DT_FLOAT, 8);
  if (rc) return rc;
  double deg = dl_data_qvl_coordinate_convert(&stored, DL_DATA_DIR_READ);
  if (to == DL_DT_FLOAT) return dl_data_itoi(&deg, DL_DT_FLOAT, 8, c->out, DL_DT_FLOAT, c->cap);
  if (is_text_target(to)) {
    char text[64];
    int len = std::snprintf(text, sizeof text, "%.6f", deg);
    return place_number_text(c, text, len, 0);
  }
  return DL_CONV_NOT_SUPPORTED;
}

int from_boolean(Conv* c) {
  const int to = c->ot;
  const unsigned char b = static_cast<unsigned char>(c->from[0]);
  if (is_int_type(to)) {
    if (c->cap != 1) return DL_CONV_BAD_LENGTH;
    c->out[0] = static_cast<char>(b);
    return 0;
  }
  if (to == DL_DT_BOOLEAN) {
    if (c->cap < 1) return DL_CONV_BAD_LENGTH;
    c->out[0] = static_cast<char>(b);
    return 0;
  }
  if (is_text_target(to)) {
    const char* w = b ? "true" : "false";
    const int n = static_cast<int>(std::strlen(w));
    int rc = dl_data_target_size(n, c->cap, static_cast<int32_t>(c->e));
    if (rc) return rc;
    return dl_data_format_character(w, n, c->out, c->cap, static_cast<int32_t>(c->e), to,
                                    &c->dlen);
  }
  return DL_CONV_NOT_SUPPORTED;
}

int from_date(Conv* c) {
  const int to = c->ot;
  if (is_date_only(c->ft) && is_time_only(to)) return DL_CONV_NOT_SUPPORTED;
  if (is_time_only(c->ft) && is_date_only(to)) return DL_CONV_NOT_SUPPORTED;
  dl_data_datetime_t d;
  int rc = dl_data_from_date(c->from, c->ft, c->fs, &d, c->e, 0, c->g);
  if (rc) return rc;
  int n = 0;
  if (is_int_type(to)) {
    rc = dl_data_date_int(&d, c->from, c->ft, c->fs, c->out, to, c->cap, c->e, c->g, &n);
  } else if (is_text_target(to)) {
    rc = dl_data_to_date_char(&d, c->ft, c->out, to, c->cap, c->e, c->g, &n);
  } else {
    return date_into(c, &d);
  }
  c->dlen = static_cast<uint32_t>(n);
  return rc;
}

int rowid_text(Conv* c, char* text, int len) { return place_number_text(c, text, len, 0); }

int from_rowid(Conv* c) {
  const int to = c->ot;
  char text[64];
  if (c->ft == DL_DT_ORACLE_ROWID || c->ft == DL_DT_COMPRESSED_ORACLE_ROWID) {
    dl_data_ora_rowid_t r;
    if (c->ft == DL_DT_COMPRESSED_ORACLE_ROWID) {
      if (c->fs < static_cast<int>(sizeof(dl_data_comp_ora_rowid_t))) return DL_CONV_BAD_LENGTH;
      dl_data_uncompress_ora_rowid(&r, const_cast<char*>(c->from));
      if (to == DL_DT_ORACLE_ROWID) {
        if (c->cap < static_cast<int>(sizeof r)) return DL_CONV_BAD_LENGTH;
        std::memcpy(c->out, &r, sizeof r);
        return 0;
      }
    } else {
      if (c->fs < static_cast<int>(sizeof r)) return DL_CONV_BAD_LENGTH;
      std::memcpy(&r, c->from, sizeof r);
      if (to == DL_DT_ORACLE_ROWID) {
        if (c->cap < static_cast<int>(sizeof r)) return DL_CONV_BAD_LENGTH;
        std::memcpy(c->out, &r, sizeof r);
        return 0;
      }
      if (to == DL_DT_COMPRESSED_ORACLE_ROWID) {
        if (c->cap < static_cast<int>(sizeof(dl_data_comp_ora_rowid_t))) return DL_CONV_BAD_LENGTH;
        return dl_data_compress_ora_rowid(&r, c->out);
      }
    }
    if (!is_text_target(to)) return DL_CONV_NOT_SUPPORTED;
    int32_t sz = sizeof text;
    int rc = dl_data_oracle_rowid_convert(&r, text, &sz, DL_DATA_DIR_TO_TEXT);
    if (rc) return rc;
    return rowid_text(c, text, static_cast<int>(std::strlen(text)));
  }
  if (c->ft == DL_DT_RMS_ROWID) {
    if (c->fs < 6) return DL_CONV_BAD_LENGTH;
    dl_data_rms_rowid_t r;
    std::memcpy(&r.vbn, c->from, 4);
    std::memcpy(&r.id, c->from + 4, 2);
    if (to == DL_DT_RMS_ROWID) {
      if (c->cap < 6) return DL_CONV_BAD_LENGTH;
      std::memcpy(c->out, c->from, 6);
      return 0;
    }
    if (!is_text_target(to)) return DL_CONV_NOT_SUPPORTED;
    int32_t sz = sizeof text;
    int rc = dl_data_rms_rowid_convert(&r, text, &sz, DL_DATA_DIR_TO_TEXT);
    if (rc) return rc;
    return rowid_text(c, text, static_cast<int>(std::strlen(text)));
  }
  // The 4-byte row numbers.
  if (c->fs != 4) return DL_CONV_BAD_LENGTH;
  if (is_int_type(to) || to == c->ft) {
    if (c->cap != 4) return DL_CONV_BAD_LENGTH;
    std::memcpy(c->out, c->from, 4);
    return 0;
  }
  if (is_text_target(to)) {
    char num[DL_DATA_NUMBER_TEXT_SIZE];
    int32_t len = 0;
    int rc = dl_data_int_size_sprint(const_cast<char*>(c->from), DL_DT_UNSIGNED_INTEGER, 4, num,
                                     c->cap, static_cast<int32_t>(c->e), &len);
    return place_number_text(c, num, len, rc);
  }
  return DL_CONV_NOT_SUPPORTED;
}

int from_binary(Conv* c) {
  if (!is_text_target(c->ot)) return DL_CONV_NOT_SUPPORTED;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(c->from);
  int n = c->fs;
  if (c->ft == DL_DT_QVL_BLOB) {
    uint32_t count;
    std::memcpy(&count, b, 4);
    if (n < 4 || count > static_cast<uint32_t>(n - 4)) return DL_CONV_NOT_STRING;
    b += 4;
    n = static_cast<int>(count);
  }
  int rc = dl_data_target_size(2 * n, c->cap, static_cast<int32_t>(c->e));
  if (rc) return rc;
  static const char kHex[] = "0123456789abcdef";
  int k = 0;
  for (int i = 0; i < n && k + 1 < c->cap + 1; ++i) {
    if (k < c->cap) c->out[k++] = kHex[b[i] >> 4];
    if (k < c->cap) c->out[k++] = kHex[b[i] & 15];
  }
  c->dlen = static_cast<uint32_t>(k);
  std::memset(c->out + k, c->ot == DL_DT_CHARACTER ? ' ' : 0, static_cast<size_t>(c->cap - k));
  return 0;
}

int convert_proper(Conv* c) {
  const int ft = c->ft;
  if (is_char_source(ft)) return from_character(c);
  if (is_int_type(ft)) return from_integer(c);
  if (is_coordinate(ft)) return from_coordinate(c);
  if (ft == DL_DT_BOOLEAN) return from_boolean(c);
  if (ft == DL_DT_FLOAT) return from_float(c);
  if (dl_datatype_class(ft) == DL_CLASS_DATE) return from_date(c);
  if (ft == DL_DT_ORACLE_ROWID || ft == DL_DT_RMS_ROWID || ft == DL_DT_COMPRESSED_ORACLE_ROWID ||
      is_row4(ft))
    return from_rowid(c);
  if (ft == DL_DT_MIXED || ft == DL_DT_BLOB || ft == DL_DT_QVL_BLOB) return from_binary(c);
  return DL_CONV_NOT_SUPPORTED;
}

uint32_t reported_length(int to_type, int to_size, uint32_t dlen) {
  switch (to_type) {
    case DL_DT_STRING: return dlen + 1;
    case DL_DT_NATIONAL_STRING: return dlen + 2;
    case DL_DT_VARCHAR: case DL_DT_NATIONAL_VARCHAR: case DL_DT_CLOB: case DL_DT_NATIONAL_CLOB:
    case DL_DT_BLOB: case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: case DL_DT_QVL_BLOB:
      return dlen;
    default:
      return static_cast<uint32_t>(to_size);
  }
}

}  // namespace

extern "C" int32_t dl_data_vconvert(const void* from_ptr, int32_t from_type, int32_t from_size,
                                    void* to_ptr, int32_t to_type, int32_t to_size,
                                    int32_t options, va_list ap) {
  dl_data_init();
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  const uint32_t opt = static_cast<uint32_t>(options);
  const bool trusted = (opt & DL_DATA_OPT_OPT) != 0;
  // Null pointers and negative sizes are refused even from a trusted
  // caller: they could only crash or write outside the target.
  if (!from_ptr || !to_ptr) return DL_CONV_NULL_POINTER;
  if (from_size < 0 || to_size < 0) return DL_CONV_BAD_LENGTH;
  int rc;
  if (!trusted) {
    if ((rc = dl_data_validate_length(from_type, from_size))) return rc;
    if ((rc = dl_data_validate_length(to_type, to_size))) return rc;
  }
  int ft = from_type;
  if ((rc = dl_data_apply_data_scope(from_type, from_size, 1, &ft))) return rc;
  uint32_t e = 0;
  if ((rc = effective_options(opt, &e))) return rc;
  if ((opt & ~uint32_t{DL_DATA_OPT_OPT}) != 0) read_further(e, ap, &g);
  if (dl_datatype_class(ft) == DL_CLASS_DATE || dl_datatype_class(to_type) == DL_CLASS_DATE) {
    dl_data_get_fmt(ft, from_size, DL_DATA_OPT_INFMT, &g);
    dl_data_get_fmt(to_type, to_size, DL_DATA_OPT_OUTFMT, &g);
  }

  // The source: an aligned or byte-reversed private copy where needed.
  const char* from = static_cast<const char*>(from_ptr);
  dl_data_t src_copy;
  const bool small_src = from_size <= static_cast<int>(sizeof src_copy);
  if ((e & DL_DATA_OPT_INBIG) && small_src) {
    dl_data_datatype_flip(from, ft, from_size, &src_copy);
    from = src_copy.c;
  } else if (small_src && from_size < 256 && dl_data_needs_alignment(from, ft, from_size) == 1) {
    std::memcpy(&src_copy, from, static_cast<size_t>(from_size));
    from = src_copy.c;
  }

  // The target: national types are built single-byte in buffer2, prefixed
  // kinds after their prefix, a misaligned short target in the working area.
  char* target = static_cast<char*>(to_ptr);
  const bool private_target = to_size <= 255 && dl_data_needs_alignment(target, to_type, to_size) == 1;
  if (private_target) target = g.work_to.c;
  Conv c;
  c.from = from;
  c.ft = ft;
  c.fs = from_size;
  c.e = e;
  c.g = &g;
  c.out = target;
  c.cap = to_size;
  int tt = to_type;
  const bool widen = dl_data_is_national(to_type) && to_type != ft;
  UnicodeBuffer& ub = dl_data_unicode_buffer;
  if (widen) {
    if (!dl_data_grow_buffer(&ub.buffer2, &ub.size2, static_cast<size_t>(to_size / 2) + 1))
      return DL_CONV_FORMAT_FAILED;
    c.out = ub.buffer2;
    c.cap = to_size / 2;
    tt = narrow_type(to_type);
  } else if (to_type == DL_DT_QVL_VARCHAR || to_type == DL_DT_QVL_CLOB ||
             to_type == DL_DT_QVL_BLOB) {
    if (to_size < 4) return DL_CONV_BAD_LENGTH;
    c.out = target + 4;
    c.cap = to_size - 4;
    tt = to_type == DL_DT_QVL_VARCHAR ? DL_DT_VARCHAR
         : to_type == DL_DT_QVL_CLOB  ? DL_DT_CLOB
                                      : DL_DT_BLOB;
  } else if ((rc = dl_data_apply_data_scope(to_type, to_size, 1, &tt))) {
    return rc;
  }
  c.ot = tt;
  c.dlen = static_cast<uint32_t>(c.cap);

  if (tt == DL_DT_BLOB) {
    if (c.cap < from_size) return DL_CONV_BAD_LENGTH;
    std::memmove(c.out, from, static_cast<size_t>(from_size));
    c.dlen = static_cast<uint32_t>(from_size);
    rc = 0;
  } else {
    if (tt == DL_DT_STRING) {
      if (c.cap < 1) return DL_CONV_TOO_LARGE;
      c.out[--c.cap] = '\0';
    }
    rc = convert_proper(&c);
    if (rc == 1) rc = 0;  // same-type national copy: already complete
    if (rc != 0 && rc != DL_CONV_OVERFLOW_FILLED) return rc;
  }

  // Finishing.
  if ((e & DL_DATA_OPT_TRIM) && dl_datatype_needs_padding(tt) == 1 &&
      c.dlen < static_cast<uint32_t>(c.cap))
    std::memset(c.out + c.dlen, 0, static_cast<size_t>(c.cap) - c.dlen);
  if (widen) {
    uint32_t n = (to_type == DL_DT_NATIONAL_CHARACTER || c.dlen == 0)
                     ? static_cast<uint32_t>(to_size / 2)
                     : c.dlen;
    if (static_cast<int64_t>(n) * 2 > to_size) return DL_CONV_TOO_LARGE;
    int w = dl_data_unicode_convert(ub.buffer2, static_cast<int32_t>(n), target, to_size,
                                    DL_DATA_DIR_FROM_TEXT);
    if (w) return w;
    c.dlen *= 2;
  }
  if (to_type == DL_DT_QVL_VARCHAR || to_type == DL_DT_QVL_CLOB || to_type == DL_DT_QVL_BLOB) {
    std::memcpy(target, &c.dlen, 4);
    c.dlen += 4;
  }
  if (g.data_length) *g.data_length = reported_length(to_type, to_size, c.dlen);
  if ((e & DL_DATA_OPT_OUTBIG) && to_size <= static_cast<int>(sizeof(dl_data_t))) {
    dl_data_t flipped;
    if (dl_data_datatype_flip(target, tt, to_size, &flipped) == 1)
      std::memcpy(target, &flipped, static_cast<size_t>(to_size));
  }
  if (private_target) std::memcpy(to_ptr, target, static_cast<size_t>(to_size));
  return rc;
}

extern "C" int32_t dl_data_convert(const void* from_ptr, int32_t from_type, int32_t from_size,
                                   void* to_ptr, int32_t to_type, int32_t to_size, int32_t options,
                                   ...) {
  va_list ap;
  va_start(ap, options);
  const int32_t rc =
      dl_data_vconvert(from_ptr, from_type, from_size, to_ptr, to_type, to_size, options, ap);
  va_end(ap);
  return rc;
}

extern "C" int32_t dl_data_parse(char* from, void* to_ptr, int32_t to_type, int32_t to_size,
                                 int32_t options, ...) {
  dl_data_init();
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  if (!from || !to_ptr) return DL_CONV_NULL_POINTER;
  if (to_type != 1098 && to_type != 1099 && to_type != 1198 && to_type != 1199 &&
      to_type != 1298 && to_type != 1299)
    return DL_CONV_NOT_SUPPORTED;
  const uint32_t e = static_cast<uint32_t>(options);
  va_list ap;
  va_start(ap, options);
  if (e & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT)) {
    const unsigned char* f = va_arg(ap, const unsigned char*);
    if (f) {
      g.formats[0].ui = f[0];
      g.formats[1].ui = (e & DL_DATA_OPT_INFMT) && (e & DL_DATA_OPT_OUTFMT) ? f[1] : f[0];
    }
  }
  if (e & DL_DATA_OPT_THRESH) {
    const uint8_t* t = va_arg(ap, const uint8_t*);
    if (t) {
      g.century_threshold = *t;
      g.use_threshold = true;
    }
  }
  if (e & (DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ)) {
    const int32_t* z = va_arg(ap, const int32_t*);
    if (z) {
      if (e & DL_DATA_OPT_INTZ) {
        g.intz = z[0];
        if (e & DL_DATA_OPT_OUTTZ) g.outtz = z[1];
      } else {
        g.outtz = z[0];
      }
    }
  }
  if (e & DL_DATA_OPT_INPIC) {
    int** p = va_arg(ap, int**);
    if (p) g.inpics = p[0];
  }
  if (e & DL_DATA_OPT_PATTERN) g.wildcards = va_arg(ap, union dl_wildcards*);
  va_end(ap);
  dl_data_get_fmt(to_type, to_size, DL_DATA_OPT_INFMT, &g);
  dl_data_get_fmt(to_type, to_size, DL_DATA_OPT_OUTFMT, &g);
  char text[257];
  size_t n = strnlen(from, 256);
  std::memcpy(text, from, n);
  text[n] = '\0';
  if (g.wildcards) {
    const char* w = reinterpret_cast<const char*>(g.wildcards);
    for (size_t i = 0; i < n; ++i) {
      if (text[i] == w[0]) text[i] = DL_DATA_PAT_ANY_RUN;
      else if (text[i] == w[1]) text[i] = DL_DATA_PAT_ONE_CHAR;
      else if (text[i] == w[2]) text[i] = DL_DATA_PAT_ONE_DIGIT;
    }
  }
  if (n > 0 && text[0] == '"') {
    text[0] = ' ';
    if (n > 1 && text[n - 1] == '"') text[n - 1] = ' ';
  }
  const uint32_t eff = e & ~uint32_t{DL_DATA_OPT_OUTPIC | DL_DATA_OPT_DATALEN};
  dl_data_datetime_t d;
  int32_t rc = dl_data_from_date(text, DL_DT_CHARACTER, static_cast<int>(n), &d, eff, 0, &g);
  if (rc) return rc;
  int dl = 0;
  return dl_data_to_date(&d, to_ptr, to_type, to_size, eff, &g, &dl);
}

// ===========================================================================
// SQL date functions.

namespace {

// A working area for the date functions: the threshold in force, the
// value's format on the source side and `out` on the target side.
void date_fn_globals(dl_data_globals_t* g, const dl_data_qvl_dt_fmt_t* in,
                     const dl_data_qvl_dt_fmt_t* out, uint8_t threshold) {
  dl_data_init();
  dl_data_init_globals(g);
  if (in) std::memcpy(&g->formats[0], in, 1);
  if (out) std::memcpy(&g->formats[1], out, 1);
  g->century_threshold = threshold;
  g->use_threshold = true;
}

int read_fn_value(const void* v, int type, int length, dl_data_globals_t* g,
                  dl_data_datetime_t* d) {
  dl_data_t copy;
  if (length > 0 && length <= static_cast<int>(sizeof copy) &&
      dl_data_needs_alignment(v, type, length) == 1) {
    std::memcpy(&copy, v, static_cast<size_t>(length));
    v = &copy;
  }
  return dl_data_from_date(v, type, length, d, 0, 0, g);
}

// Writes a result through an aligned buffer when the target is misaligned.
int32_t write_fn_result(dl_data_datetime_t* d, void* to, int type, int length,
                        dl_data_globals_t* g) {
  dl_data_globals_t w = *g;
  w.infmt = &w.formats[0];
  w.outfmt = &w.formats[1];
  w.formats[0].ui = 0;
  int n = 0;
  dl_data_t buf;
  if (length > 0 && length <= static_cast<int>(sizeof buf) &&
      dl_data_needs_alignment(to, type, length) == 1) {
    int32_t rc = dl_data_to_date(d, &buf, type, length, 0, &w, &n);
    if (rc) return rc;
    std::memcpy(to, &buf, static_cast<size_t>(length));
    return 0;
  }
  return dl_data_to_date(d, to, type, length, 0, &w, &n);
}

int64_t julian_day(const dl_data_datetime_t* d) {
  int64_t y = d->century * 100 + d->year;
  if (d->era == 0) y = 1 - y;
  return dl_data_days_from_civil(y, d->month, d->day);
}

int64_t second_of_day(const dl_data_datetime_t* d) {
  return d->hour * 3600 + d->minute * 60 + d->second;
}

// The unit in force: the ANSI unit, else the picture unit.
int date_unit(int ansi_field, int pic_field) {
  int ansi = 0, pic = 0;
  dl_data_setup_date_unit(ansi_field, &ansi, pic_field, &pic);
  return ansi ? ansi : pic;
}

int32_t validated(const dl_data_datetime_t* d) {
  int32_t rc = dl_data_validate_date(d);
  return rc ? rc : dl_data_validate_time(d);
}

struct OraWord {
  char token[7];
  int32_t pic;
};
static_assert(sizeof(OraWord) == 12, "a token row is 12 bytes");

// Sorted by the bytes of their tokens.
const OraWord kOraWords[] = {
    {"CC", 0},           {"D", DL_PIC_W},         {"DAY", DL_PIC_W},     {"DD", DL_PIC_DAY},
    {"DDD", DL_PIC_DAY}, {"DY", DL_PIC_W},        {"HH", DL_PIC_HOUR},   {"HH12", DL_PIC_HOUR},
    {"HH24", DL_PIC_HOUR}, {"I", 0},              {"IW", 0},             {"IY", 0},
    {"IYYY", 0},         {"J", DL_PIC_DAY},       {"MI", DL_PIC_MINUTE}, {"MM", DL_PIC_MONTH},
    {"MON", DL_PIC_MONTH}, {"MONTH", DL_PIC_MONTH}, {"Q", DL_PIC_Q},     {"RM", DL_PIC_MONTH},
    {"SCC", 0},          {"SYEAR", DL_PIC_YEAR},  {"SYYYY", DL_PIC_YEAR}, {"W", 0},
    {"WW", 0},           {"Y", DL_PIC_YEAR},      {"YEAR", DL_PIC_YEAR}, {"YY", DL_PIC_YEAR},
    {"YYY", DL_PIC_YEAR}, {"YYYY", DL_PIC_YEAR},
};
const dl_table_t Dl_data_ora_round_trunc_tokens_list = {
    static_cast<int32_t>(sizeof kOraWords / sizeof kOraWords[0]),
    static_cast<int32_t>(sizeof kOraWords / sizeof kOraWords[0]), 6, sizeof(OraWord), kOraWords};

}  // namespace

extern "C" int32_t dl_data_ora_round_trunc_datepic(const char* token) {
  if (!token) return DL_CONV_BAD_PICTURE;
  char key[8] = {};
  int n = 0;
  bool blank = false;
  for (const char* p = token; *p; ++p) {
    if (*p == ' ') {
      blank = n > 0;
      continue;
    }
    if (blank) {
      if (n >= 6) return DL_CONV_BAD_PICTURE;
      key[n++] = ' ';
      blank = false;
    }
    if (n >= 6) return DL_CONV_BAD_PICTURE;
    key[n++] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(*p)));
  }
  if (n == 0) return DL_CONV_BAD_PICTURE;
  const int i = dl_table_locate_entry(&Dl_data_ora_round_trunc_tokens_list, key);
  if (i < 0 || std::strcmp(kOraWords[i].token, key) != 0) return DL_CONV_BAD_PICTURE;
  return kOraWords[i].pic;
}

extern "C" int32_t dl_data_extract(const void* datetime, int type, int length,
                                   dl_data_qvl_dt_fmt_t* qvl_fmt, uint8_t century_threshold,
                                   int ansi_field, const int* pics, void* extracted_value,
                                   int* null_indicator) {
  if (!datetime || !extracted_value || !null_indicator) return DL_CONV_NULL_POINTER;
  dl_data_globals_t g;
  date_fn_globals(&g, qvl_fmt, nullptr, century_threshold);
  dl_data_datetime_t d;
  int32_t rc = read_fn_value(datetime, type, length, &g, &d);
  if (rc) return rc;
  const int count = pics ? dl_data_datepic_count(pics) : 0;
  const int field_type = count == 1 ? dl_data_datepic_datatype(pics[0]) : 0;
  dl_data_t out;
  std::memset(&out, 0, sizeof out);
  int out_len = 4;
  if (dl_data_null_datetime(&d)) {
    int t = DL_DT_INTEGER;
    if (!ansi_field) {
      if (field_type == DL_DT_INTEGER) t = DL_DT_INTEGER;
      else if (field_type == DL_DT_DOUBLE || field_type == DL_DT_FLOAT) t = DL_DT_DOUBLE, out_len = 8;
      else t = DL_DT_STRING, out_len = 1;
    }
    dl_data_mimic_NULL(&out, t, out_len);
    *null_indicator = static_cast<int>(dl_data_data_length_NULL(t, out_len));
  } else if (ansi_field) {
    int v;
    switch (ansi_field) {
      case DL_PIC_MONTH: v = d.month; break;
      case DL_PIC_SECOND: v = d.second; break;
      case DL_PIC_YEAR: v = d.century * 100 + d.year; break;
      case DL_PIC_HOUR: v = d.hour; break;
      case DL_PIC_MINUTE: v = d.minute; break;
      case DL_PIC_DAY: v = d.day; break;
      default: return DL_CONV_DATE_UNIT;
    }
    out.i = v;
    *null_indicator = 4;
  } else {
    char text[256] = "";
    for (int i = 0; i < count; ++i) {
      char part[128] = "";
      if ((rc = dl_data_concat_date_pic(&d, pics[i], part))) return rc;
      if (std::strlen(text) + std::strlen(part) >= sizeof text) return DL_CONV_TOO_LARGE;
      std::strcat(text, part);
    }
    if (field_type == DL_DT_INTEGER) {
      if ((rc = dl_data_strtoi(text, &out.i))) return rc;
      *null_indicator = 4;
    } else if (field_type == DL_DT_DOUBLE || field_type == DL_DT_FLOAT) {
      if ((rc = dl_data_strtod(text, &out.d))) return rc;
      out_len = 8;
      *null_indicator = 8;
    } else {
      out_len = static_cast<int>(std::strlen(text)) + 1;
      std::memcpy(out.c, text, static_cast<size_t>(out_len));
      *null_indicator = out_len;
    }
  }
  std::memcpy(extracted_value, &out, static_cast<size_t>(out_len));
  return 0;
}

extern "C" int32_t dl_data_compare_dates(const void* datetime1, int type1, int length1,
                                         const void* datetime2, int type2, int length2,
                                         dl_data_qvl_dt_fmt_t* qvl_fmt, uint8_t century_threshold,
                                         int ansi_field, int pic_field, int32_t* compare_value) {
  if (!datetime1 || !datetime2 || !compare_value) return DL_CONV_NULL_POINTER;
  dl_data_globals_t g1, g2;
  date_fn_globals(&g1, qvl_fmt, nullptr, century_threshold);
  date_fn_globals(&g2, qvl_fmt ? qvl_fmt + 1 : nullptr, nullptr, century_threshold);
  dl_data_datetime_t a, b;
  int32_t rc;
  if ((rc = read_fn_value(datetime1, type1, length1, &g1, &a))) return rc;
  if ((rc = read_fn_value(datetime2, type2, length2, &g2, &b))) return rc;
  const bool an = dl_data_null_datetime(&a), bn = dl_data_null_datetime(&b);
  if (an || bn) {
    *compare_value = an && bn ? 0 : an ? -1 : 1;
    return 0;
  }
  const int unit = date_unit(ansi_field, pic_field);
  if (unit != DL_PIC_Z) dl_data_timezone_normalize(&a, &b, unit);
  const int64_t days = julian_day(&b) - julian_day(&a);
  const int64_t months = (b.century * 100 + b.year) * 12 + b.month -
                         ((a.century * 100 + a.year) * 12 + a.month);
  int64_t v;
  switch (unit) {
    case DL_PIC_YEAR: v = (b.century * 100 + b.year) - (a.century * 100 + a.year); break;
    case DL_PIC_MONTH: v = months; break;
    case DL_PIC_Q: v = months / 3; break;
    case DL_PIC_DAY: v = days; break;
    case DL_PIC_W: v = days / 7; break;
    case DL_PIC_HOUR: v = days * 24 + (b.hour - a.hour); break;
    case DL_PIC_MINUTE: v = days * 1440 + (b.hour * 60 + b.minute) - (a.hour * 60 + a.minute); break;
    case DL_PIC_SECOND: v = days * 86400 + second_of_day(&b) - second_of_day(&a); break;
    case DL_PIC_F: {
      const double s = static_cast<double>(days * 86400 + second_of_day(&b) - second_of_day(&a)) +
                       (b.fraction - a.fraction);
      const double f = std::trunc(100.0 * s);
      if (f > 2147483647.0 || f < -2147483648.0) return DL_CONV_DATE_UNIT;
      v = static_cast<int64_t>(f);
      break;
    }
    case DL_PIC_Z:
      v = static_cast<int64_t>(dl_timezone_seconds(b.tz)) - dl_timezone_seconds(a.tz);
      break;
    default:
      return DL_CONV_DATE_UNIT;
  }
  // Larger differences do not fit the result.
  if (v > 2147483647LL || v < -2147483648LL) return DL_CONV_DATE_UNIT;
  *compare_value = static_cast<int32_t>(v);
  return 0;
}

extern "C" int32_t dl_data_calc_date(const void* datetime, int type, int length, int value,
                                     dl_data_qvl_dt_fmt_t* qvl_fmt, uint8_t century_threshold,
                                     int ansi_field, int pic_field, int return_datatype,
                                     int return_length, void* calc_value) {
  if (!datetime || !calc_value) return DL_CONV_NULL_POINTER;
  dl_data_globals_t g;
  date_fn_globals(&g, qvl_fmt, qvl_fmt ? qvl_fmt + 1 : nullptr, century_threshold);
  dl_data_datetime_t d;
  int32_t rc = read_fn_value(datetime, type, length, &g, &d);
  if (rc) return rc;
  if (dl_data_null_datetime(&d))
    return dl_data_mimic_NULL(calc_value, return_datatype, return_length);
  const int unit = ansi_field == DL_PIC_F ? DL_PIC_F : date_unit(ansi_field, pic_field);
  switch (unit) {
    case DL_PIC_YEAR: dl_data_add_years(&d, value); break;
    case DL_PIC_MONTH: dl_data_add_months(&d, value); break;
    case DL_PIC_Q: dl_data_add_months(&d, value * 3); break;
    case DL_PIC_DAY: dl_data_add_days(&d, value); break;
    case DL_PIC_W: dl_data_add_days(&d, value * 7); break;
    case DL_PIC_HOUR: dl_data_add_hours(&d, value); break;
    case DL_PIC_MINUTE: dl_data_add_minutes(&d, value); break;
    case DL_PIC_SECOND: dl_data_add_seconds(&d, value); break;
    case DL_PIC_F: dl_data_add_fractions(&d, value); break;
    default: return DL_CONV_DATE_UNIT;
  }
  if ((rc = validated(&d))) return rc;
  return write_fn_result(&d, calc_value, return_datatype, return_length, &g);
}

extern "C" int32_t dl_data_round_trunc_date(const void* datetime, int type, int length,
                                            int keyword, dl_data_qvl_dt_fmt_t* qvl_fmt,
                                            uint8_t century_threshold, int pic_field,
                                            int return_datatype, int return_length,
                                            void* value) {
  if (!datetime || !value) return DL_CONV_NULL_POINTER;
  dl_data_globals_t g;
  date_fn_globals(&g, qvl_fmt, qvl_fmt ? qvl_fmt + 1 : nullptr, century_threshold);
  dl_data_datetime_t d;
  int32_t rc = read_fn_value(datetime, type, length, &g, &d);
  if (rc) return rc;
  if (dl_data_null_datetime(&d)) return dl_data_mimic_NULL(value, return_datatype, return_length);
  const bool round = keyword == DL_DATA_SQL_ROUND;
  bool clear_hm = true;
  switch (pic_field) {
    case DL_PIC_Q:
      if (round && (d.month - 1) % 3 == 1 && d.day > 15) {
        d.day = 1;
        dl_data_add_months(&d, 3);
      }
      d.day = 1;
      d.month = static_cast<int16_t>((d.month - 1) / 3 * 3 + 1);
      break;
    case DL_PIC_W: {
      if (!d.day_of_week) dl_data_get_day_of_week(&d);
      const int dow = d.day_of_week;  // 1 Sunday .. 7 Saturday
      if (round && dow >= 4)
        dl_data_add_days(&d, 8 - dow);
      else if (dow > 1)
        dl_data_add_days(&d, 1 - dow);
      d.day_of_week = 1;
      break;
    }
    case DL_PIC_DAY:
      if (round && d.hour >= 12) dl_data_add_days(&d, 1);
      break;
    case DL_PIC_HOUR:
      if (round && d.minute >= 30) dl_data_add_hours(&d, 1);
      d.minute = 0;
      clear_hm = false;
      break;
    case DL_PIC_MINUTE:
      if (round && d.second >= 30) dl_data_add_minutes(&d, 1);
      clear_hm = false;
      break;
    case DL_PIC_MONTH:
      if (round && d.day > 15) {
        d.day = 1;
        dl_data_add_months(&d, 1);
      }
      d.day = 1;
      break;
    case DL_PIC_YEAR:
      if (round && d.month > 6) dl_data_add_years(&d, 1);
      d.month = 1;
      d.day = 1;
      break;
    default:
      return DL_CONV_BAD_PICTURE;
  }
  if (clear_hm) d.hour = d.minute = 0;
  d.second = 0;
  d.fraction = 0;
  d.day_of_year = 0;
  if (pic_field != DL_PIC_W) d.day_of_week = 0;
  if ((rc = validated(&d))) return rc;
  return write_fn_result(&d, value, return_datatype, return_length, &g);
}

bool dl_data_grow_buffer(char** buf, size_t* size, size_t need) {
  if (need == 0) need = 1;
  if (*size >= need) return true;
  void* p = dl_mem_irealloc(3, *buf, need, 0, __FILE__, __LINE__);
  if (!p) return false;
  *buf = static_cast<char*>(p);
  *size = need;
  return true;
}

bool dl_data_is_national(int type) {
  return type == DL_DT_NATIONAL_CHARACTER || type == DL_DT_NATIONAL_STRING ||
         type == DL_DT_NATIONAL_VARCHAR || type == DL_DT_NATIONAL_CLOB;
}
