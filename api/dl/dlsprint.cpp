// The formatting engine: one scanner (dls_vsnprintf) that either prints each
// conversion at once or records it in an argument vector, and printers for
// each item type. Every write first passes dls_reserve, the one place that
// makes the room test and grows the buffer.

#include "dlsprint.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "dlmem.h"

namespace {

const char Dls_digits[] = "0123456789abcdef";
// Upper-case hexadecimal digits: 'a' to 'f' upper-case alike in every locale.
const char Dls_upper_digits[] = "0123456789ABCDEF";

constexpr int kIntScratch = 64;      // digits and group commas of one integer
constexpr int kFloatScratch = 8192;  // integer and fraction digits of one float
constexpr size_t kGrowSlack = 256;   // extra bytes on each growth
constexpr size_t kArrayHead = 16;    // the two 64-bit words before vector record 0

// j, t and z: 64-bit on this platform.
constexpr uint32_t kWide64Bits = DLS_F_INTMAX | DLS_F_PTRDIFF | DLS_F_SIZE;

// The output cursor: the buffer (growth may move it), the offset this call
// writes at, the buffer size (0: unbounded fixed buffer, or nothing allocated
// yet when growing), the characters written by this call, the growth mode.
struct Cursor {
  char** buf;
  size_t offset;
  size_t* size;
  int count;
  uint32_t grow;
};

int fail(int err) {
  errno = err;
  return -1;
}

// Makes room for n more characters; extra asks for bytes beyond them.
int dls_reserve(Cursor* c, size_t n, size_t extra) {
  if (n > static_cast<size_t>(INT_MAX - c->count)) return fail(EOVERFLOW);
  size_t used = c->offset + static_cast<size_t>(c->count);
  size_t limit = SIZE_MAX - kGrowSlack - extra;
  if (used < c->offset || used > limit || n > limit - used) return fail(EOVERFLOW);
  if (used + n + extra < *c->size) return 0;
  if (c->grow) {
    int hid = (c->grow & DLS_F_GROW_OVHD) ? DL_MEM_OVHD_HANDLE : DL_MEM_DATA_HANDLE;
    size_t want = used + n + kGrowSlack;
    void* p = dl_mem_irealloc(hid, *c->buf, want, 0, __FILE__, __LINE__);
    if (!p) return -1;
    *c->buf = static_cast<char*>(p);
    *c->size = want;
    return 0;
  }
  return *c->size == 0 ? 0 : -1;
}

char* dls_at(Cursor* c) { return *c->buf + c->offset + c->count; }

int dls_put_string(Cursor* c, const char* s, size_t n) {
  if (dls_reserve(c, n, 0) < 0) return -1;
  std::memcpy(dls_at(c), s, n);
  c->count += static_cast<int>(n);
  return 0;
}

int dls_put_pad(Cursor* c, char ch, size_t n) {
  static const char blanks[] = "                                                                ";
  static const char zeros[] = "0000000000000000000000000000000000000000000000000000000000000000";
  const char* run = ch == '0' ? zeros : blanks;
  if (n == 0) return 0;
  if (dls_reserve(c, n, 0) < 0) return -1;
  while (n > 0) {
    size_t k = n < sizeof blanks - 1 ? n : sizeof blanks - 1;
    std::memcpy(dls_at(c), run, k);
    c->count += static_cast<int>(k);
    n -= k;
  }
  return 0;
}

// The field width of a record; a negative width means left-justification.
int64_t dls_width(const dls_argv_t* r, uint32_t* flags) {
  if (!(*flags & DLS_F_WIDTH)) return 0;
  int64_t w = r->width;
  if (w < 0) {
    *flags = (*flags | DLS_F_LEFT) & ~DLS_F_ZERO;
    w = -w;
  }
  return w;
}

// The precision of a record, or -1 when absent (a negative one counts as absent).
int dls_precision(const dls_argv_t* r) {
  return (r->flags & DLS_F_PREC) && r->precision >= 0 ? r->precision : -1;
}

// Writes prefix and body laid out in the width: with '-' prefix, body,
// blanks; with '0' prefix, zeros, body; else blanks, prefix, body.
int dls_format_integer(Cursor* c, const char* prefix, size_t plen, const char* body, size_t blen,
                       uint32_t flags, int64_t width) {
  int64_t len = static_cast<int64_t>(plen + blen);
  size_t pad = width > len ? static_cast<size_t>(width - len) : 0;
  if (flags & DLS_F_LEFT) {
    if (dls_put_string(c, prefix, plen) < 0 || dls_put_string(c, body, blen) < 0) return -1;
    return dls_put_pad(c, ' ', pad);
  }
  if ((flags & DLS_F_ZERO) && pad) {
    if (dls_put_string(c, prefix, plen) < 0 || dls_put_pad(c, '0', pad) < 0) return -1;
    return dls_put_string(c, body, blen);
  }
  if (dls_put_pad(c, ' ', pad) < 0 || dls_put_string(c, prefix, plen) < 0) return -1;
  return dls_put_string(c, body, blen);
}

template <unsigned Base>
int dls_ui64toa_base(uint64_t v, int precision, bool group, const char* tab, char* end) {
  char* p = end;
  int n = 0;
  int digits = 0;
  while (v != 0 || digits < precision) {
    if (group && digits > 0 && digits % 3 == 0) {
      if (n >= kIntScratch - 1) return fail(EINVAL);
      *--p = ',';
      ++n;
    }
    if (n >= kIntScratch - 1) return fail(EINVAL);
    *--p = tab[v % Base];
    v /= Base;
    ++digits;
    ++n;
  }
  return n;
}

// Digits of v written backwards ending before end (so they read most
// significant first from end - result), at least precision digits, grouped
// in threes with 0x1 (base 10 only). More than 63 characters fail (EINVAL).
int dls_ui64toa(uint64_t v, int base, int precision, uint32_t flags, char* end) {
  const char* tab = (flags & DLS_F_UPPER) ? Dls_upper_digits : Dls_digits;
  bool group = (flags & DLS_F_GROUP) != 0;
  switch (base) {
    case 8: return dls_ui64toa_base<8>(v, precision, false, tab, end);
    case 16: return dls_ui64toa_base<16>(v, precision, false, tab, end);
    default: return dls_ui64toa_base<10>(v, precision, group, tab, end);
  }
}

int64_t dls_signed_value(const dls_argv_t* r) {
  uint32_t f = r->flags;
  if (f & DLS_F_LONGLONG) return r->value.x;
  if (f & DLS_F_SHORT) return r->value.sh;
  if (f & DLS_F_CHAR) return static_cast<signed char>(r->value.c);
  if (f & kWide64Bits) return r->value.x;
  return r->value.i;
}

uint64_t dls_unsigned_value(const dls_argv_t* r) {
  uint32_t f = r->flags;
  if (f & DLS_F_LONGLONG) return r->value.ux;
  if (f & DLS_F_SHORT) return r->value.ush;
  if (f & DLS_F_CHAR) return r->value.uc;
  if (f & kWide64Bits) return r->value.ux;
  return r->value.ui;
}

// Integer and pointer conversions.
int dls_print_ui64(Cursor* c, dls_argv_t* r) {
  uint32_t f = r->flags;
  int base = 10;
  uint64_t v;
  bool neg = false;
  if (r->type == DLS_POINTER) {
    v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r->value.v));
    if (v == 0) return dls_put_string(c, "(nil)", 5);
    base = 16;
    f &= ~(DLS_F_PLUS | DLS_F_BLANK | DLS_F_ALT | DLS_F_UPPER);
  } else if (r->type == DLS_SIGNED) {
    int64_t sv = dls_signed_value(r);
    neg = sv < 0;
    v = neg ? 0 - static_cast<uint64_t>(sv) : static_cast<uint64_t>(sv);
  } else {
    v = dls_unsigned_value(r);
    if (r->conversion == 'o') base = 8;
    if (r->conversion == 'x' || r->conversion == 'X') base = 16;
    if (r->conversion == 'X') f |= DLS_F_UPPER;
  }
  int precision = dls_precision(r);
  if (precision < 0) precision = r->precision = 1;
  if (base != 10) f &= ~DLS_F_GROUP;
  char scratch[kIntScratch];
  char* end = scratch + sizeof scratch;
  int n = dls_ui64toa(v, base, precision, f, end);
  if (n < 0) return -1;
  const char* digits = end - n;

  char prefix[3];
  size_t plen = 0;
  if (neg) prefix[plen++] = '-';
  else if (r->type == DLS_SIGNED && (f & DLS_F_PLUS)) prefix[plen++] = '+';
  else if (r->type == DLS_SIGNED && (f & DLS_F_BLANK)) prefix[plen++] = ' ';
  if (r->type == DLS_POINTER || (base == 16 && (f & DLS_F_ALT) && v != 0)) {
    prefix[plen++] = '0';
    prefix[plen++] = (f & DLS_F_UPPER) ? 'X' : 'x';
  } else if (base == 8 && (f & DLS_F_ALT) && (n == 0 || digits[0] != '0')) {
    prefix[plen++] = '0';
  }
  int64_t width = dls_width(r, &f);
  return dls_format_integer(c, prefix, plen, digits, static_cast<size_t>(n), f, width);
}

// Narrow strings and characters.
int dls_print_string(Cursor* c, dls_argv_t* r) {
  uint32_t f = r->flags;
  const char* s;
  size_t len;
  if (r->type == DLS_CHAR) {
    s = r->value.ca;
    len = s[0] ? 1 : 0;
  } else {
    s = r->value.cc;
    if (!s) return fail(EINVAL);
    int precision = dls_precision(r);
    len = precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : std::strlen(s);
  }
  int64_t width = dls_width(r, &f);
  size_t pad = width > static_cast<int64_t>(len) ? static_cast<size_t>(width) - len : 0;
  if (!(f & DLS_F_LEFT) && dls_put_pad(c, ' ', pad) < 0) return -1;
  if (dls_put_string(c, s, len) < 0) return -1;
  return (f & DLS_F_LEFT) ? dls_put_pad(c, ' ', pad) : 0;
}

// Wide strings and characters, one byte per character under the locale.
int dls_print_wstring(Cursor* c, dls_argv_t* r) {
  uint32_t f = r->flags;
  const wchar_t* s;
  size_t len;
  if (r->type == DLS_CHAR) {
    s = r->value.wca;
    len = s[0] ? 1 : 0;
  } else {
    s = r->value.wcp;
    if (!s) return fail(EINVAL);
    int precision = dls_precision(r);
    len = precision >= 0 ? wcsnlen(s, static_cast<size_t>(precision)) : std::wcslen(s);
  }
  int64_t width = dls_width(r, &f);
  size_t pad = width > static_cast<int64_t>(len) ? static_cast<size_t>(width) - len : 0;
  if (!(f & DLS_F_LEFT) && dls_put_pad(c, ' ', pad) < 0) return -1;
  if (dls_reserve(c, len, 0) < 0) return -1;
  for (size_t i = 0; i < len; ++i) {
    int b = wctob(static_cast<wint_t>(s[i]));
    if (b == EOF) return -1;
    *dls_at(c) = static_cast<char>(b);
    ++c->count;
  }
  return (f & DLS_F_LEFT) ? dls_put_pad(c, ' ', pad) : 0;
}

// %qs: the text less its trailing blanks, every single quote doubled.
int dls_print_quoted(Cursor* c, dls_argv_t* r) {
  const char* s = r->value.cc;
  if (!s) return fail(EINVAL);
  size_t len = r->precision > 0 ? strnlen(s, static_cast<size_t>(r->precision)) : std::strlen(s);
  while (len > 0 && s[len - 1] == ' ') --len;
  size_t n = len;
  for (size_t i = 0; i < len; ++i) n += s[i] == '\'';
  if (n == 0) return 0;
  if (dls_reserve(c, n, 1) < 0) return -1;
  char* out = dls_at(c);
  for (size_t i = 0; i < len; ++i) {
    *out++ = s[i];
    if (s[i] == '\'') *out++ = '\'';
  }
  c->count += static_cast<int>(n);
  return 0;
}

// Powers of ten that a long double holds exactly (5^27 < 2^64).
constexpr int kExactPow10 = 27;
const long double kPow10[kExactPow10 + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// base^p exactly when a long double holds it, else 0.
long double dls_exact_power(int base, int p) {
  if (base == 10 && p <= kExactPow10) return kPow10[p];
  if (base == 16 && p <= 4000) return ldexpl(1.0L, 4 * p);
  return 0;
}

// Rounds w >= 0 at p digits after the point in base b: w scaled by b^p in
// long double, rounded half away from zero as a double, scaled back. A
// scaled value beyond the range of a double is left unrounded.
long double dls_round_at(long double w, int p, int base) {
  if (w == 0 || w > DBL_MAX) return w;
  if (p == 0) return std::round(static_cast<double>(w));
  long double scale = dls_exact_power(base, p);
  if (scale != 0) {
    long double t = w * scale;
    if (t > DBL_MAX) return w;
    return std::round(static_cast<double>(t)) / scale;
  }
  long double t = w;
  for (int i = 0; i < p; ++i) {
    t *= base;
    if (t > DBL_MAX) return w;
  }
  long double r = std::round(static_cast<double>(t));
  for (int i = 0; i < p; ++i) r /= base;
  return r;
}

// Integer digits of v >= 2^64, most significant first, grouped in threes
// when group is set; computed with doubles (with long doubles beyond the
// range of a double). Returns the length written.
template <typename F>
int dls_udtoa_int_as(F v, int base, const char* tab, bool group, char* out) {
  int hp = static_cast<int>(base == 16 ? std::floor(std::log2(v) / 4) : std::floor(std::log10(v)));
  while (hp > 0 && std::pow(static_cast<F>(base), hp) > v) --hp;
  while (std::pow(static_cast<F>(base), hp + 1) <= v) ++hp;
  int n = 0;
  for (int p = hp; p >= 0; --p) {
    F pw = std::pow(static_cast<F>(base), p);
    F dig = std::floor(v / pw);
    if (dig < 0) dig = 0;
    if (dig > base - 1) dig = base - 1;
    v -= dig * pw;
    if (group && p < hp && (p + 1) % 3 == 0) out[n++] = ',';
    out[n++] = tab[static_cast<int>(dig)];
  }
  return n;
}

int dls_udtoa_int(long double v, int base, const char* tab, bool group, char* out) {
  if (v <= DBL_MAX) return dls_udtoa_int_as<double>(static_cast<double>(v), base, tab, group, out);
  return dls_udtoa_int_as<long double>(v, base, tab, group, out);
}

// Integer digits of the rounded value r (truncated), grouped as flags say.
int dls_int_digits(long double r, int base, uint32_t flags, char* out) {
  long double ip = truncl(r);
  bool group = base == 10 && (flags & DLS_F_GROUP);
  if (ip <= 18446744073709551615.0L) {
    char scratch[kIntScratch];
    char* end = scratch + sizeof scratch;
    int n = dls_ui64toa(static_cast<uint64_t>(ip), base, 1, group ? flags : flags & ~DLS_F_GROUP,
                        end);
    if (n < 0) return -1;
    std::memcpy(out, end - n, static_cast<size_t>(n));
    return n;
  }
  const char* tab = (flags & DLS_F_UPPER) ? Dls_upper_digits : Dls_digits;
  return dls_udtoa_int(ip, base, tab, group, out);
}

// Fraction digits of v in [0, 1): each digit is the integer part of v times
// the base rounded at the digits still to make, which absorbs binary
// representation error; the rounding proper happened before.
void dls_udtoa_frac(long double v, int p, int base, const char* tab, char* out) {
  for (int r = p; r > 0; --r) {
    if (v <= 0) {
      std::memset(out, '0', static_cast<size_t>(r));
      return;
    }
    long double prod = dls_round_at(v * base, r, base);
    long double dig = truncl(prod);
    if (dig > base - 1) dig = base - 1;
    *out++ = tab[static_cast<int>(dig)];
    v = prod - dig;
  }
}

// Fixed digits of w >= 0: integer digits, and with p > 0 the point and p
// fraction digits (the point also with '#'). Sets *rounded. Returns the
// length, or -1 (EINVAL) when the digits do not fit the scratch.
int dls_fixed(long double w, int p, int base, uint32_t flags, char* out, long double* rounded) {
  long double r = dls_round_at(w, p, base);
  *rounded = r;
  int n = dls_int_digits(r, base, flags, out);
  if (n < 0) return -1;
  if (p > kFloatScratch - n) return fail(EINVAL);
  if (p > 0 || (flags & DLS_F_ALT)) out[n++] = '.';
  if (p > 0) {
    double rd = static_cast<double>(r);
    long double frac = std::isfinite(rd) ? std::fmod(rd, 1.0) : 0;
    const char* tab = (flags & DLS_F_UPPER) ? Dls_upper_digits : Dls_digits;
    dls_udtoa_frac(frac, p, base, tab, out + n);
    n += p;
  }
  return n;
}

// Splits m > 0 into base^x times a mantissa in [1, base).
void dls_split(long double m, int base, int* x, long double* mant) {
  if (m == 0) {
    *x = 0;
    *mant = 0;
    return;
  }
  if (base == 16) {
    int e;
    frexpl(m, &e);  // m in [2^(e-1), 2^e)
    int k = e - 1 >= 0 ? (e - 1) / 4 : -((4 - e) / 4);
    *x = k;
    *mant = ldexpl(m, -4 * k);
    return;
  }
  int e;
  frexpl(m, &e);  // m in [2^(e-1), 2^e)
  int k = static_cast<int>(floorl((e - 1) * 0.30102999566398119521L));
  long double t;
  if (k >= 0 && k <= kExactPow10) t = m / kPow10[k];
  else if (k < 0 && -k <= kExactPow10) t = m * kPow10[-k];
  else t = m / powl(10, k / 2) / powl(10, k - k / 2);
  while (t >= 10) {
    t /= 10;
    ++k;
  }
  while (t < 1) {
    t *= 10;
    --k;
  }
  *x = k;
  *mant = t;
}

// Drops trailing zeros of the fraction and a point left without digits.
int dls_strip_zeros(char* body, int n) {
  const char* point = static_cast<const char*>(std::memchr(body, '.', static_cast<size_t>(n)));
  if (!point) return n;
  while (n > 0 && body[n - 1] == '0') --n;
  if (body[n - 1] == '.') --n;
  return n;
}

// The exponent form of mantissa mt (already rounded) and exponent x.
int dls_exponent_form(long double mt, int x, int p, int base, uint32_t flags, char letter,
                      bool strip, char* out) {
  long double unused;
  int n = dls_fixed(mt, p, base, flags & ~DLS_F_GROUP, out, &unused);
  if (n < 0) return -1;
  if (strip) n = dls_strip_zeros(out, n);
  out[n++] = letter;
  out[n++] = x < 0 ? '-' : '+';
  char scratch[kIntScratch];
  char* end = scratch + sizeof scratch;
  uint64_t ax = x < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(x)) : x;
  int k = dls_ui64toa(ax, base, 2, base == 10 ? flags : flags & ~DLS_F_GROUP, end);
  if (k < 0) return -1;
  std::memcpy(out + n, end - k, static_cast<size_t>(k));
  return n + k;
}

// Floating-point conversions.
int dls_print_double(Cursor* c, dls_argv_t* r) {
  uint32_t f = r->flags;
  long double v = (f & DLS_F_LONG) ? r->value.ld : static_cast<long double>(r->value.d);
  bool sign = std::signbit(v);
  if (std::isnan(v)) return sign ? dls_put_string(c, "-nan", 4) : dls_put_string(c, "nan", 3);
  if (std::isinf(v)) return sign ? dls_put_string(c, "-inf", 4) : dls_put_string(c, "inf", 3);
  int p = dls_precision(r);
  if (p < 0) p = r->precision = 6;
  if (p > kFloatScratch) return fail(EINVAL);
  char conv = r->conversion;
  bool hex = conv == 'a' || conv == 'A';
  if (conv == 'A') f |= DLS_F_UPPER;
  int base = hex ? 16 : 10;
  long double m = fabsl(v);
  bool neg = sign && v != 0;
  bool strip = (conv == 'g' || conv == 'G') && !(f & DLS_F_ALT);

  char body[kFloatScratch + 96];
  int n;
  if (conv == 'f') {
    long double rounded;
    n = dls_fixed(m, p, 10, f, body, &rounded);
    neg = neg && rounded != 0;
  } else {
    int x;
    long double mt;
    dls_split(m, base, &x, &mt);
    mt = dls_round_at(mt, p, base);
    if (mt >= base) {
      mt = 1;
      ++x;
    }
    bool gfixed = (conv == 'g' || conv == 'G') && x >= -4 && x < p;
    if (gfixed) {
      long double rounded;
      n = dls_fixed(m, p, 10, f, body, &rounded);
      if (n >= 0 && strip) n = dls_strip_zeros(body, n);
      neg = neg && rounded != 0;
    } else {
      char letter = hex ? ((f & DLS_F_UPPER) ? 'P' : 'p') : (conv == 'E' || conv == 'G') ? 'E' : 'e';
      n = dls_exponent_form(mt, x, p, base, f, letter, strip, body);
    }
  }
  if (n < 0) return -1;

  char prefix[3];
  size_t plen = 0;
  if (neg) prefix[plen++] = '-';
  else if (f & DLS_F_PLUS) prefix[plen++] = '+';
  else if (f & DLS_F_BLANK) prefix[plen++] = ' ';
  if (hex) {
    prefix[plen++] = '0';
    prefix[plen++] = (f & DLS_F_UPPER) ? 'X' : 'x';
  }
  int64_t width = dls_width(r, &f);
  return dls_format_integer(c, prefix, plen, body, static_cast<size_t>(n), f, width);
}

// Prints one record by its type.
int dls_print_argv(Cursor* c, dls_argv_t* r) {
  switch (r->type) {
    case DLS_SIGNED:
    case DLS_UNSIGNED:
    case DLS_POINTER: return dls_print_ui64(c, r);
    case DLS_DOUBLE: return dls_print_double(c, r);
    case DLS_CHAR:
    case DLS_STRING:
      return (r->flags & DLS_F_LONG) ? dls_print_wstring(c, r) : dls_print_string(c, r);
    case DLS_PERCENT: return dls_put_string(c, "%", 1);
    case DLS_QUOTED: return dls_print_quoted(c, r);
    case DLS_LITERAL:
      if (r->width <= 0) return 0;
      if (!r->value.cc) return fail(EINVAL);
      return dls_put_string(c, r->value.cc, static_cast<size_t>(r->width));
    default: return 0;
  }
}

// Adds a cleared record to a vector, growing it by block_factor records.
// Returns the new record's index, or -1.
int64_t dls_argv_add(dls_argv_t** arr, size_t block_factor, const char* file, int line) {
  int idx = dl_mem_imarralloc(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(arr),
                              sizeof(dls_argv_t), block_factor, file, line);
  if (idx < 0) return -1;
  std::memset(static_cast<void*>(*arr + idx), 0, sizeof(dls_argv_t));
  return idx;
}

int64_t dls_argv_count(const dls_argv_t* arr) {
  if (!arr) return 0;
  const int64_t* words =
      reinterpret_cast<const int64_t*>(reinterpret_cast<const char*>(arr) - kArrayHead);
  return words[0] < 0 ? 0 : words[0] + 1;
}

// The canonical length letters of a conversion's flags.
const char* dls_length_letters(char conv, uint32_t f) {
  switch (conv) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      if (f & 0x800) return "ll";
      if (f & DLS_F_LONG) return "l";
      if (f & DLS_F_SHORT) return "h";
      if (f & DLS_F_CHAR) return "hh";
      if (f & DLS_F_INTMAX) return "j";
      if (f & DLS_F_SIZE) return "z";
      if (f & DLS_F_PTRDIFF) return "t";
      return "";
    case 'c': case 's': return (f & DLS_F_LONG) ? "l" : "";
    case 'a': case 'A': case 'e': case 'E': case 'f': case 'g': case 'G':
      return (f & DLS_F_LONG) ? "L" : "";
    default: return "";
  }
}

// Reads a conversion's value from the argument list into the record.
int dls_read_value(dls_argv_t* r, va_list* ap) {
  uint32_t f = r->flags;
  switch (r->type) {
    case DLS_SIGNED:
    case DLS_UNSIGNED:
      if ((f & DLS_F_LONGLONG) || ((f & kWide64Bits) && !(f & (DLS_F_SHORT | DLS_F_CHAR))))
        r->value.x = va_arg(*ap, int64_t);
      else if (f & DLS_F_SHORT) r->value.sh = static_cast<short>(va_arg(*ap, int));
      else if (f & DLS_F_CHAR) r->value.c = static_cast<char>(va_arg(*ap, int));
      else r->value.i = va_arg(*ap, int);
      return 0;
    case DLS_POINTER: r->value.v = va_arg(*ap, void*); return 0;
    case DLS_DOUBLE:
      if (f & DLS_F_LONG) r->value.ld = va_arg(*ap, long double);
      else r->value.d = va_arg(*ap, double);
      return 0;
    case DLS_CHAR:
      if (f & DLS_F_LONG) {
        r->value.wca[0] = static_cast<wchar_t>(va_arg(*ap, wint_t));
        r->value.wca[1] = 0;
      } else {
        r->value.ca[0] = static_cast<char>(va_arg(*ap, int));
        r->value.ca[1] = 0;
      }
      return 0;
    case DLS_STRING:
      if (f & DLS_F_LONG) {
        r->value.wcp = va_arg(*ap, wchar_t*);
        if (!r->value.wcp) r->value.wcp = const_cast<wchar_t*>(L"(null)");
      } else {
        r->value.cp = va_arg(*ap, char*);
        if (!r->value.cp) r->value.cc = "(null)";
      }
      return 0;
    case DLS_QUOTED:
      r->value.cp = va_arg(*ap, char*);
      if (!r->value.cp) r->value.cc = "(null)";
      return 0;
    default: return 0;
  }
}

// %n: stores the characters produced so far by this call.
int dls_store_count(uint32_t f, int count, va_list* ap) {
  void* p = va_arg(*ap, void*);
  if (!p) return fail(EFAULT);
  if (f & DLS_F_LONG) *static_cast<int64_t*>(p) = count;
  else if (f & DLS_F_SHORT) *static_cast<short*>(p) = static_cast<short>(count);
  else if (f & DLS_F_CHAR) *static_cast<signed char*>(p) = static_cast<signed char>(count);
  else if (f & kWide64Bits) *static_cast<int64_t*>(p) = count;
  else *static_cast<int*>(p) = count;
  return 0;
}

// Adds a digit to a width or precision; beyond INT_MAX fails (EOVERFLOW).
int dls_add_digit(int* value, int digit) {
  int64_t v = static_cast<int64_t>(*value) * 10 + (*value < 0 ? -digit : digit);
  if (v > INT_MAX || v < INT_MIN) return fail(EOVERFLOW);
  *value = static_cast<int>(v);
  return 0;
}

// Scans one specification after its '%' into r; *pp is advanced past it.
// With ap null (parsing) no argument is read, '*' counts one value in
// *nconv and fmt is built; else the width and precision arguments are read.
int dls_scan_spec(const char** pp, dls_argv_t* r, va_list* ap, int* nconv) {
  const char* p = *pp;
  uint32_t f = r->flags;
  bool dot = false;
  bool parsing = ap == nullptr;
  char fmt[sizeof r->fmt];
  size_t fl = 0;
  fmt[fl++] = '%';
  if (*p == 'q') {
    if (p[1] != 's') return fail(EINVAL);
    *pp = p + 2;
    r->type = DLS_QUOTED;
    r->conversion = 's';
    if (parsing) std::memcpy(r->fmt, "%s", 3);
    return 0;
  }
  for (;;) {
    char ch = *p++;
    bool keep = true;  // the character goes into fmt as written
    switch (ch) {
      case '\'': f |= DLS_F_GROUP; break;
      case '-': f = (f | DLS_F_LEFT) & ~DLS_F_ZERO; break;
      case '+': f = (f | DLS_F_PLUS) & ~DLS_F_BLANK; break;
      case ' ':
        if (!(f & DLS_F_PLUS)) f |= DLS_F_BLANK;
        break;
      case '#': f |= DLS_F_ALT; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (ch == '0' && !dot && !(f & DLS_F_LEFT) && r->width == 0) f |= DLS_F_ZERO;
        if (dot) {
          if (dls_add_digit(&r->precision, ch - '0') < 0) return -1;
        } else {
          if (dls_add_digit(&r->width, ch - '0') < 0) return -1;
          f |= DLS_F_WIDTH;
        }
        break;
      case '.':
        dot = true;
        f = (f | DLS_F_PREC) & ~DLS_F_ZERO;
        break;
      case '*':
        if (!dot) {
          f |= DLS_F_STAR_WIDTH | DLS_F_WIDTH;
          if (parsing) ++*nconv;
          else r->width = va_arg(*ap, int);
        } else {
          f |= DLS_F_STAR_PREC;
          if (parsing) ++*nconv;
          else r->precision = va_arg(*ap, int);
        }
        break;
      case 'h':
        keep = false;
        if (*p == 'h') {
          ++p;
          f |= DLS_F_CHAR;
        } else {
          f |= DLS_F_SHORT;
        }
        break;
      case 'l':
        keep = false;
        if (*p == 'l') {
          ++p;
          f |= DLS_F_LONGLONG;
        } else {
          f |= DLS_F_LONG;
        }
        break;
      case 'L': keep = false; f |= DLS_F_LONGLONG; break;
      case 'w': keep = false; f |= DLS_F_LONG; break;
      case 'j': keep = false; f |= DLS_F_INTMAX; break;
      case 't': keep = false; f |= DLS_F_PTRDIFF; break;
      case 'z': keep = false; f |= DLS_F_SIZE; break;
      default: {
        int type;
        switch (ch) {
          case 'd': case 'i': type = DLS_SIGNED; break;
          case 'o': case 'u': case 'x': type = DLS_UNSIGNED; break;
          case 'X': type = DLS_UNSIGNED; f |= DLS_F_UPPER; break;
          case 'c': type = DLS_CHAR; f &= ~DLS_F_PREC; break;
          case 's': type = DLS_STRING; break;
          case 'A': type = DLS_DOUBLE; f |= DLS_F_UPPER; break;
          case 'a': case 'e': case 'E': case 'f': case 'g': case 'G': type = DLS_DOUBLE; break;
          case 'p': type = DLS_POINTER; break;
          case 'n': type = DLS_COUNT; break;
          case '%': type = DLS_PERCENT; break;
          default: return fail(EINVAL);
        }
        r->type = type;
        r->flags = f;
        if (type != DLS_COUNT) r->conversion = ch;
        *pp = p;
        if (!parsing) return 0;
        const char* letters = dls_length_letters(ch, f);
        size_t ll = std::strlen(letters);
        if (fl + ll + 2 > sizeof fmt) return fail(EINVAL);
        std::memcpy(fmt + fl, letters, ll);
        fl += ll;
        fmt[fl++] = ch;
        fmt[fl] = '\0';
        std::memcpy(r->fmt, fmt, fl + 1);
        return 0;
      }
    }
    if (keep && parsing) {
      if (fl + 2 > sizeof fmt) return fail(EINVAL);
      fmt[fl++] = ch;
    }
  }
}

int dls_parse(const char* format, dls_argv_t** argv) {
  int64_t cur = dls_argv_add(argv, 1, __FILE__, __LINE__);
  if (cur < 0) return fail(ENOMEM);
  int nconv = 0;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* run = p;
      while (*p && *p != '%') ++p;
      if (p - run > INT_MAX) return fail(EOVERFLOW);
      if ((*argv)[cur].type != DLS_UNUSED && (cur = dls_argv_add(argv, 1, __FILE__, __LINE__)) < 0)
        return fail(ENOMEM);
      dls_argv_t* r = *argv + cur;
      r->type = DLS_LITERAL;
      r->value.cc = run;
      r->width = static_cast<int>(p - run);
      continue;
    }
    ++p;
    ++nconv;
    if ((*argv)[cur].type != DLS_UNUSED && (cur = dls_argv_add(argv, 1, __FILE__, __LINE__)) < 0)
      return fail(ENOMEM);
    dls_argv_t* r = *argv + cur;
    r->flags = 0;
    if (dls_scan_spec(&p, r, nullptr, &nconv) < 0) return -1;
  }
  return nconv;
}

// The scanner: prints format into the cursor's buffer, or, with argv not
// null, parses it into the vector. mode: 0 fixed buffer, 2 or 3 grow on
// that memory handle.
int dls_vsnprintf(char** buf, size_t offset, size_t* size, int mode, const char* format,
                  va_list* ap, dls_argv_t** argv) {
  if (!format) return fail(EFAULT);
  if (argv) return dls_parse(format, argv);
  if (!buf || !size || (mode == 0 && !*buf)) return fail(EFAULT);
  Cursor c{buf, offset, size, 0, 0};
  if (mode != 0) {
    c.grow = mode == 3 ? DLS_F_GROW_OVHD : DLS_F_GROW_DATA;
    if (!*buf) *size = 0;
  } else if (*size) {
    (*buf)[offset] = '\0';
    (*buf)[*size - 1] = '\0';
  }
  const char* p = format;
  dls_argv_t r;
  while (*p) {
    if (*p != '%') {
      const char* run = p;
      while (*p && *p != '%') ++p;
      if (dls_put_string(&c, run, static_cast<size_t>(p - run)) < 0) return -1;
      continue;
    }
    ++p;
    r.type = DLS_UNUSED;
    r.conversion = 0;
    r.width = 0;
    r.precision = 0;
    r.flags = c.grow;
    if (dls_scan_spec(&p, &r, ap, nullptr) < 0) return -1;
    if (r.type == DLS_COUNT) {
      if (dls_store_count(r.flags, c.count, ap) < 0) return -1;
      continue;
    }
    dls_read_value(&r, ap);
    if (dls_print_argv(&c, &r) < 0) return -1;
  }
  if (dls_put_string(&c, "", 1) < 0) return -1;
  return c.count - 1;
}

int dls_fixed_call(char* s, size_t size, const char* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  int n = dls_vsnprintf(&s, 0, &size, 0, format, &ap, nullptr);
  va_end(ap);
  return n;
}

int dls_grow_call(char** s, size_t offset, size_t* size, int mode, const char* format,
                  va_list args) {
  if (!s) return fail(EFAULT);
  va_list ap;
  va_copy(ap, args);
  int n = dls_vsnprintf(s, offset, size, mode, format, &ap, nullptr);
  va_end(ap);
  return n;
}

}  // namespace

extern "C" int dl_vsprintf(char* s, const char* format, va_list args) {
  return dls_fixed_call(s, 0, format, args);
}

extern "C" int dl_sprintf(char* s, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dls_fixed_call(s, 0, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_vsnprintf(char* s, size_t size, const char* format, va_list args) {
  return dls_fixed_call(s, size, format, args);
}

extern "C" int dl_snprintf(char* s, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dls_fixed_call(s, size, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_vsmprintf(char** s, size_t* size, const char* format, va_list args) {
  return dls_grow_call(s, 0, size, 2, format, args);
}

extern "C" int dl_smprintf(char** s, size_t* size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dls_grow_call(s, 0, size, 2, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_vsmprintf_ovhd(char** s, size_t* size, const char* format, va_list args) {
  return dls_grow_call(s, 0, size, 3, format, args);
}

extern "C" int dl_smprintf_ovhd(char** s, size_t* size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dls_grow_call(s, 0, size, 3, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_vsmoprintf(char** s, size_t offset, size_t* size, const char* format,
                             va_list args) {
  return dls_grow_call(s, offset, size, 2, format, args);
}

extern "C" int dl_smoprintf(char** s, size_t offset, size_t* size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dls_grow_call(s, offset, size, 2, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_vsmoprintf_ovhd(char** s, size_t offset, size_t* size, const char* format,
                                  va_list args) {
  return dls_grow_call(s, offset, size, 3, format, args);
}

extern "C" int dl_smoprintf_ovhd(char** s, size_t offset, size_t* size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = dls_grow_call(s, offset, size, 3, format, ap);
  va_end(ap);
  return n;
}

extern "C" int dl_parse_sprintf(const char* format, dls_argv_t** argv) {
  if (!argv) return fail(EFAULT);
  return dls_vsnprintf(nullptr, 0, nullptr, 0, format, nullptr, argv);
}

extern "C" int dl_sprintf_argv(char* s, size_t size, dls_argv_t* argv) {
  int64_t n = dls_argv_count(argv);
  if (n == 0) return 0;
  if (!s) return fail(EFAULT);
  Cursor c{&s, 0, &size, 0, 0};
  for (int64_t i = 0; i < n; ++i)
    if (dls_print_argv(&c, argv + i) < 0) return -1;
  return c.count;
}

extern "C" int dl_icopy_sprintf_argv(dls_argv_t** target, const dls_argv_t* source,
                                     dl_status_t* status, const char* file, int line) {
  if (!status) return DL_NULL_ARGUMENT;
  if (!source) return status->error;
  if (!target) return DL_NULL_ARG(status, "target");
  // Appending a vector to itself: its records move when it grows.
  bool self = *target == source;
  int64_t n = dls_argv_count(source);
  for (int64_t i = 0; i < n; ++i) {
    int64_t idx = dls_argv_add(target, i == 0 ? static_cast<size_t>(n) : 1, file, line);
    if (idx < 0) return DL_NOMEM(status, "target", sizeof(dls_argv_t));
    const dls_argv_t* from = self ? *target : source;
    std::memcpy(static_cast<void*>(*target + idx), from + i, sizeof(dls_argv_t));
  }
  return status->error;
}
