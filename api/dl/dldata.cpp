// Data type properties, the number normaliser, pseudo-NULL values and the
// value conversion with its steps (number readers and writers, placing text
// and numbers into targets, range-checked moves between numbers).

#include "dldata.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dllocale.h"

namespace {

// ---------------------------------------------------------------------------
// Type table: class and valid lengths of every known code.

enum LengthRule : unsigned char {
  kAnyFrom1,  // 1 and more
  kRange,     // lo to hi
  kEvenRange, // even, lo to hi
  kSizes,     // one of the sizes in the mask (bit n: length n, n <= 8)
  kNone,      // no length is valid: the code is not used in values
};

struct TypeInfo {
  int code;
  int cls;
  LengthRule rule;
  int lo;
  int hi;  // for kSizes: bit mask of valid lengths
};

constexpr int kMax26 = 67108864;   // 2^26
constexpr int kMax27 = 134217728;  // 2^27
constexpr int S1 = 1 << 1, S2 = 1 << 2, S4 = 1 << 4, S6 = 1 << 6, S7 = 1 << 7, S8 = 1 << 8;

// Sorted by code for bisection.
const TypeInfo kTypes[] = {
    {0, 0, kAnyFrom1, 1, 0},          {99, 0, kAnyFrom1, 1, 0},
    {100, 1, kRange, 0, 4095},        {101, 1, kNone, 0, 0},
    {102, 1, kEvenRange, 0, 8190},    {201, 1, kRange, 1, kMax26},
    {202, 1, kEvenRange, 2, kMax27},  {300, 3, kSizes, 0, S1 | S2 | S4 | S8},
    {301, 3, kSizes, 0, S1},          {302, 3, kSizes, 0, S2},
    {303, 3, kSizes, 0, S8},          {304, 3, kSizes, 0, S4},
    {305, 3, kSizes, 0, S4},          {400, 3, kSizes, 0, S1 | S2 | S4 | S8},
    {401, 3, kSizes, 0, S1},          {402, 3, kSizes, 0, S2},
    {403, 3, kSizes, 0, S8},          {500, 0, kSizes, 0, S1},
    {600, 6, kSizes, 0, S4 | S8},     {605, 6, kSizes, 0, S8},
    {1000, 10, kRange, 10, 4095},     {1001, 10, kSizes, 0, S4},
    {1007, 10, kSizes, 0, S6},        {1008, 10, kSizes, 0, S6 | S8},
    {1098, 10, kRange, 1, 32},        {1099, 10, kRange, 1, 4},
    {1100, 10, kRange, 11, 4095},     {1101, 10, kSizes, 0, S6},
    {1198, 10, kRange, 1, 32},        {1199, 10, kRange, 1, 4},
    {1200, 10, kRange, 22, 4095},     {1201, 10, kSizes, 0, S8},
    {1202, 10, kSizes, 0, S7},        {1204, 10, kSizes, 0, S4 | S8},
    {1205, 10, kSizes, 0, S4 | S8},   {1206, 10, kRange, 1, 24},
    {1207, 10, kRange, 16, 16},       {1298, 10, kRange, 1, 32},
    {1299, 10, kRange, 1, 8},         {1500, 15, kSizes, 0, S4},
    {1501, 15, kRange, 16, 16},       {1502, 15, kSizes, 0, S6},
    {1504, 15, kSizes, 0, S4},        {1506, 15, kSizes, 0, S4},
    {1513, 15, kSizes, 0, S4},        {1581, 15, kSizes, 0, S4},
    {1582, 15, kSizes, 0, S4},        {1592, 15, kRange, 12, 12},
    {1700, 1, kRange, 0, 4095},       {1702, 1, kEvenRange, 0, 8190},
    {1799, 1, kRange, 4, 4099},       {1800, 1, kRange, 0, kMax26},
    {1802, 1, kEvenRange, 0, kMax26}, {1899, 1, kRange, 4, kMax26},
    {1900, 0, kRange, 1, kMax26},     {1999, 0, kRange, 4, kMax26},
};

const TypeInfo* type_info(int code) {
  int left = 0;
  int right = static_cast<int>(sizeof kTypes / sizeof kTypes[0]) - 1;
  while (left <= right) {
    int middle = left + (right - left) / 2;
    if (kTypes[middle].code == code) return &kTypes[middle];
    if (kTypes[middle].code < code)
      left = middle + 1;
    else
      right = middle - 1;
  }
  return nullptr;
}

// 0 when the length is valid for the code, else DL_CONV_BAD_LENGTH or
// DL_CONV_UNKNOWN_TYPE.
int validate_length(int code, int length) {
  const TypeInfo* t = type_info(code);
  if (!t) return DL_CONV_UNKNOWN_TYPE;
  if (length < 0) return DL_CONV_BAD_LENGTH;
  switch (t->rule) {
    case kAnyFrom1:
      return length >= 1 ? 0 : DL_CONV_BAD_LENGTH;
    case kRange:
      return length >= t->lo && length <= t->hi ? 0 : DL_CONV_BAD_LENGTH;
    case kEvenRange:
      return length % 2 == 0 && length >= t->lo && length <= t->hi ? 0 : DL_CONV_BAD_LENGTH;
    case kSizes:
      return length <= 8 && (t->hi & (1 << length)) ? 0 : DL_CONV_BAD_LENGTH;
    case kNone:
      return DL_CONV_UNKNOWN_TYPE;
  }
  return DL_CONV_UNKNOWN_TYPE;
}

// Scope 1: a syntax alias becomes the type it is stored as.
int widen_type(int code) {
  switch (code) {
    case DL_DT_TINYINT:
    case DL_DT_SMALLINT:
    case DL_DT_BIGINT:
      return DL_DT_INTEGER;
    case DL_DT_UNSIGNED_TINYINT:
    case DL_DT_UNSIGNED_SMALLINT:
    case DL_DT_UNSIGNED_BIGINT:
      return DL_DT_UNSIGNED_INTEGER;
    case DL_DT_DOUBLE:
      return DL_DT_FLOAT;
    default:
      return code;
  }
}

bool is_signed_int(int code) { return code >= DL_DT_INTEGER && code <= DL_DT_BIGINT; }
bool is_unsigned_int(int code) {
  return code >= DL_DT_UNSIGNED_INTEGER && code <= DL_DT_UNSIGNED_BIGINT;
}
bool is_float(int code) { return code == DL_DT_FLOAT || code == DL_DT_DOUBLE; }
bool is_int_size(int n) { return n == 1 || n == 2 || n == 4 || n == 8; }
bool is_row_number(int code) {
  return code == DL_DT_FLATFILE_ROWID || code == DL_DT_INFORMIX_ROWID ||
         code == DL_DT_SQLSERVER_ROWID || code == DL_DT_SQLDEV_ROWID ||
         code == DL_DT_TBLDEV_ROWID;
}

}  // namespace

// ---------------------------------------------------------------------------
// Type properties.

extern "C" int dl_datatype_class(int datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->cls : DL_CONV_UNKNOWN_TYPE;
}

extern "C" int dl_data_needs_alignment(const void* ptr, int datatype, int length) {
  switch (datatype) {
    case 99: case 100: case 101: case 102: case 201: case 202: case 301: case 401: case 500:
    case 1000: case 1008: case 1098: case 1099: case 1100: case 1198: case 1199: case 1200:
    case 1202: case 1298: case 1299: case 1700: case 1702: case 1800: case 1802: case 1900:
      return 0;
    default:
      break;
  }
  if (!ptr) return 1;
  uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
  switch (datatype) {
    case 1007: case 1101: case 1206:
      return address % 2 != 0;
    case 1204: case 1207: case 1501: case 1502: case 1592: case 1799: case 1899: case 1999:
      return address % 4 != 0;
    default:
      // A value without bytes has no fields to read.
      return length > 0 && address % static_cast<uintptr_t>(length) != 0;
  }
}

extern "C" int32_t dl_data_mimic_NULL(void* value, int32_t datatype, int32_t length) {
  if (length <= 0) return 0;
  if (!value) return DL_CONV_NULL_POINTER;
  unsigned char* p = static_cast<unsigned char*>(value);
  switch (datatype) {
    case DL_DT_CHARACTER:
      std::memset(p, ' ', static_cast<size_t>(length));
      break;
    case DL_DT_NATIONAL_CHARACTER:
      for (int32_t i = 0; i < length; ++i) p[i] = i % 2 == 0 ? ' ' : 0;
      break;
    case DL_DT_CHAR_QVL_DATE:
    case DL_DT_CHAR_QVL_TIME:
    case DL_DT_CHAR_QVL_DATETIME:
      std::memset(p, '0', static_cast<size_t>(length));
      break;
    case DL_DT_INFORMIX_DATETIME: {
      // {qual uint16, exp uint16, pos int16, num_bytes uint16, digits[16]}
      std::memset(p, 0, static_cast<size_t>(length));
      const int16_t pos = -1;
      if (length >= 6) std::memcpy(p + 4, &pos, sizeof pos);
      break;
    }
    default:
      std::memset(p, 0, static_cast<size_t>(length));
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The number normaliser.

namespace {

// Length of the word at text (at most n characters) when it begins with one
// of the words, compared without regard to case; else 0.
int match_word(const char* text, int n, const char* const* words) {
  for (; *words; ++words) {
    int len = static_cast<int>(std::strlen(*words));
    if (len <= n && strncasecmp(text, *words, static_cast<size_t>(len)) == 0) return len;
  }
  return 0;
}

const char* const kHashWords[] = {"#IND", "#QNAN", "#INF", nullptr};
const char* const kInfWords[] = {"INFINITY", "INF", nullptr};
const char* const kNanWords[] = {"NAN(SNAN)", "NAN(IND)", "NAN", nullptr};

// The normaliser's scan; on failure the output is left unterminated.
int parse_number_scan(const char* from, int32_t from_size, char* to, int32_t* subclass) {
  if (from_size < 1 || from_size > 32) return DL_CONV_BAD_NUMBER;
  int cls = 400;
  int out = 0;
  bool point = false, exponent = false, value = false;
  for (int i = 0; i < from_size; ++i) {
    unsigned char ch = static_cast<unsigned char>(from[i]);
    char last = out ? to[out - 1] : '\0';
    if (ch == ' ' || ch == ',') continue;
    if (ch < ' ') return DL_CONV_BAD_NUMBER;
    if (ch == '-' || ch == '+') {
      // A sign leads the number or follows the exponent letter directly.
      bool exp_sign = exponent && (last == 'E' || last == 'e');
      if (out != 0 && !exp_sign) return DL_CONV_BAD_NUMBER;
      if (ch == '-' && !exp_sign) cls = 300;
      to[out++] = static_cast<char>(ch);
    } else if (ch == '.') {
      if (point) return DL_CONV_BAD_NUMBER;
      point = true;
      to[out++] = '.';
    } else if (ch >= '0' && ch <= '9') {
      if (point) cls = 600;
      value = true;
      to[out++] = static_cast<char>(ch);
    } else if (ch == 'E' || ch == 'e') {
      if (exponent) return DL_CONV_BAD_NUMBER;
      exponent = true;
      cls = 600;
      to[out++] = static_cast<char>(ch);
    } else {
      const char* const* words = ch == '#' ? kHashWords
                                 : (ch == 'I' || ch == 'i') ? kInfWords
                                 : (ch == 'N' || ch == 'n') ? kNanWords
                                                            : nullptr;
      int len = words ? match_word(from + i, from_size - i, words) : 0;
      if (!len) return DL_CONV_BAD_NUMBER;
      std::memcpy(to + out, from + i, static_cast<size_t>(len));
      out += len;
      i += len - 1;
      cls = 600;
      value = true;
    }
  }
  // A point that no digit followed and no exponent qualified is dropped:
  // "12." is the integer 12.
  if (point && cls != 600) {
    char* dot = static_cast<char*>(std::memchr(to, '.', static_cast<size_t>(out)));
    out = static_cast<int>(dot - to);
  }
  to[out] = '\0';
  // A text of signs, points and exponent letters alone is no number.
  if (out == 0 || !value) return DL_CONV_BAD_NUMBER;
  *subclass = cls;
  return 0;
}

}  // namespace

extern "C" int32_t dl_data_parse_number(const char* from, int32_t from_size, char* to,
                                        int32_t* subclass) {
  if (!from || !to || !subclass) return DL_CONV_NULL_POINTER;
  int rc = parse_number_scan(from, from_size, to, subclass);
  if (rc) to[0] = '\0';
  return rc;
}

// ---------------------------------------------------------------------------
// Reading number texts.

namespace {

int read_int64(const char* text, int64_t* value) {
  errno = 0;
  char* end = nullptr;
  long long v = dl_locale_strtoll(text, &end, 10);
  *value = v;
  if (end == text || *end != '\0') return DL_CONV_BAD_NUMBER;
  if (errno == ERANGE) return DL_CONV_TOO_LARGE;
  return 0;
}

int read_uint64(const char* text, uint64_t* value) {
  errno = 0;
  char* end = nullptr;
  unsigned long long v = dl_locale_strtoull(text, &end, 10);
  *value = v;
  if (end == text || *end != '\0') return DL_CONV_BAD_NUMBER;
  if (errno == ERANGE) return DL_CONV_TOO_LARGE;
  return 0;
}

double double_of_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The special words other systems write for NaN and infinity. True when the
// text is one of them (after white space and one '-'); the value is stored.
bool read_special_float(const char* c, double* d) {
  while (dl_locale_isspace(static_cast<unsigned char>(*c))) ++c;
  bool negative = *c == '-';
  if (negative) ++c;
  struct Word {
    const char* word;
    uint64_t bits;
    bool zeros;  // "0" characters may follow the word as well as blanks
    bool signed_value;
  };
  static const Word kWords[] = {
      {"NAN(SNAN)", 0x7ff4000000000000ull, false, true},
      {"NAN(IND)", 0x7ff8000000000000ull, false, true},
      {"NAN", 0x7ff8000000000000ull, false, true},
      {"INFINITY", 0x7ff0000000000000ull, false, true},
      {"INF", 0x7ff0000000000000ull, false, true},
      {"1.#IND", 0x7ff8000000000000ull, true, true},
      {"1.#QNAN", 0x7ff8000000000000ull, true, false},
      {"1.#INF", 0x7ff0000000000000ull, true, true},
  };
  for (const Word& w : kWords) {
    size_t len = std::strlen(w.word);
    if (strncasecmp(c, w.word, len) != 0) continue;
    const char* rest = c + len;
    while (*rest == ' ' || (w.zeros && *rest == '0')) ++rest;
    if (*rest != '\0') continue;
    uint64_t bits = w.bits;
    if (negative && w.signed_value) bits |= 0x8000000000000000ull;
    *d = double_of_bits(bits);
    return true;
  }
  return false;
}

int read_double(const char* text, double* value) {
  errno = 0;
  if (read_special_float(text, value)) return 0;
  char* end = nullptr;
  *value = dl_locale_strtod(text, &end);
  if (end == text) return DL_CONV_BAD_NUMBER;
  while (dl_locale_isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return DL_CONV_BAD_NUMBER;
  if (errno == ERANGE) return DL_CONV_TOO_LARGE;
  return 0;
}

// ---------------------------------------------------------------------------
// Range-checked moves between numbers.

// A number read from its stored form.
struct Number {
  enum Kind { kSigned, kUnsigned, kFloat } kind;
  int64_t i;
  uint64_t u;
  double d;
};

int load_number(const void* from, int type, int size, Number* n) {
  const unsigned char* p = static_cast<const unsigned char*>(from);
  if (is_signed_int(type) || is_unsigned_int(type)) {
    if (!is_int_size(size)) return DL_CONV_BAD_LENGTH;
    uint64_t raw = 0;
    std::memcpy(&raw, p, static_cast<size_t>(size));  // little-endian
    if (is_signed_int(type)) {
      n->kind = Number::kSigned;
      int shift = 64 - 8 * size;
      n->i = shift ? static_cast<int64_t>(raw << shift) >> shift : static_cast<int64_t>(raw);
    } else {
      n->kind = Number::kUnsigned;
      n->u = raw;
    }
    return 0;
  }
  if (is_float(type)) {
    n->kind = Number::kFloat;
    if (size == 4) {
      float f;
      std::memcpy(&f, p, 4);
      n->d = f;
    } else if (size == 8) {
      std::memcpy(&n->d, p, 8);
    } else {
      return DL_CONV_BAD_LENGTH;
    }
    return 0;
  }
  return DL_CONV_NOT_SUPPORTED;
}

// Whether a double fits a float of to_size bytes. Infinities and NaN are
// representable and pass.
int float_fits(double d, int to_size) {
  if (to_size == 8) return 0;
  if (to_size != 4) return DL_CONV_BAD_LENGTH;
  double a = std::fabs(d);
  if (std::isnan(d) || std::isinf(d) || a == 0) return 0;
  if (a > FLT_MAX || a < FLT_MIN) return DL_CONV_TOO_LARGE;
  return 0;
}

// Whether a double, before truncation, fits an integer of to_size bytes.
int float_fits_int(double d, bool is_signed, int to_size) {
  if (std::isnan(d) || std::isinf(d)) return DL_CONV_BAD_NUMBER;
  if (!is_int_size(to_size)) return DL_CONV_BAD_LENGTH;
  // The bounds are the integer limits themselves (127.5 does not fit a
  // signed byte). 2^63 - 1 and 2^64 - 1 have no double, so the 8-byte upper
  // bounds are strict comparisons with 2^63 and 2^64.
  double half = std::ldexp(1.0, 8 * to_size - 1);
  bool fits;
  if (is_signed)
    fits = d >= -half && (to_size == 8 ? d < half : d <= half - 1);
  else
    fits = to_size == 8 ? d < 2 * half : d <= 2 * half - 1;
  return fits ? 0 : DL_CONV_TOO_LARGE;
}

int int_fits_int(const Number& n, bool to_signed, int to_size) {
  if (!is_int_size(to_size)) return DL_CONV_BAD_LENGTH;
  int bits = 8 * to_size;
  if (to_signed) {
    int64_t hi = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    int64_t lo = -hi - 1;
    if (n.kind == Number::kSigned) return n.i >= lo && n.i <= hi ? 0 : DL_CONV_TOO_LARGE;
    return n.u <= static_cast<uint64_t>(hi) ? 0 : DL_CONV_TOO_LARGE;
  }
  uint64_t hi = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  uint64_t v = n.kind == Number::kSigned ? static_cast<uint64_t>(n.i) : n.u;  // n.i >= 0 here
  return v <= hi ? 0 : DL_CONV_TOO_LARGE;
}

void store_uint(void* to, uint64_t v, int size) {
  std::memcpy(to, &v, static_cast<size_t>(size));  // little-endian: the low bytes
}

// Moves a number between the integer and float forms with range checks.
int move_number(const Number& n, void* to, int to_type, int to_size) {
  if (is_float(to_type)) {
    double d = n.kind == Number::kSigned     ? static_cast<double>(n.i)
               : n.kind == Number::kUnsigned ? static_cast<double>(n.u)
                                             : n.d;
    int rc = float_fits(d, to_size);
    if (rc) return rc;
    if (to_size == 4) {
      float f = static_cast<float>(d);
      std::memcpy(to, &f, 4);
    } else {
      std::memcpy(to, &d, 8);
    }
    return 0;
  }
  bool to_signed = is_signed_int(to_type);
  if (!to_signed && !is_unsigned_int(to_type) && !is_row_number(to_type)) return 0;
  if (!to_signed) {
    bool negative = (n.kind == Number::kSigned && n.i < 0) || (n.kind == Number::kFloat && n.d < 0);
    if (negative) return DL_CONV_BAD_NUMBER;
  }
  if (n.kind == Number::kFloat) {
    int rc = float_fits_int(n.d, to_signed, to_size);
    if (rc) return rc;
    double t = std::trunc(n.d);
    uint64_t v = to_signed || t < 9223372036854775808.0
                     ? static_cast<uint64_t>(static_cast<int64_t>(t))
                     : static_cast<uint64_t>(t);
    store_uint(to, v, to_size);
    return 0;
  }
  int rc = int_fits_int(n, to_signed, to_size);
  if (rc) return rc;
  store_uint(to, n.kind == Number::kSigned ? static_cast<uint64_t>(n.i) : n.u, to_size);
  return 0;
}

// Reads a normalised number text of a class into a numeric target.
int read_number_text(const char* text, int cls, void* to, int to_type, int to_size) {
  Number n{};
  int rc;
  switch (cls) {
    case 300:
      n.kind = Number::kSigned;
      rc = read_int64(text, &n.i);
      break;
    case 400:
      n.kind = Number::kUnsigned;
      rc = read_uint64(text, &n.u);
      break;
    case 600:
    case 605:
      n.kind = Number::kFloat;
      rc = read_double(text, &n.d);
      break;
    default:
      return DL_CONV_NOT_SUPPORTED;
  }
  if (rc) return rc;
  return move_number(n, to, to_type, to_size);
}

// ---------------------------------------------------------------------------
// Writing numbers as text. Buffers hold kNumberText characters: the fixed
// form of the largest double has 309 digits before its point.

constexpr int kNumberText = 512;

// Writes an integer in decimal. Without VALUE the target must have room for
// the widest value of the size; with it, for this value only (a negative one
// under PAREN takes one character more).
int int_text(const Number& n, int size, char* to, int to_size, uint32_t o, int* f) {
  static const int kSignedWidth[9] = {0, 4, 6, 0, 11, 0, 0, 0, 20};
  static const int kUnsignedWidth[9] = {0, 3, 5, 0, 10, 0, 0, 0, 20};
  bool is_signed = n.kind == Number::kSigned;
  bool paren = (o & DL_DATA_OPT_PAREN) != 0;
  if (!(o & DL_DATA_OPT_VALUE)) {
    int need = is_signed ? kSignedWidth[size] + (paren ? 1 : 0) : kUnsignedWidth[size];
    if (to_size < need) return DL_CONV_TOO_LARGE;
  }
  int len = is_signed ? std::snprintf(to, kNumberText, "%lld", static_cast<long long>(n.i))
                      : std::snprintf(to, kNumberText, "%llu", static_cast<unsigned long long>(n.u));
  if (len < 1) return DL_CONV_FORMAT_FAILED;
  bool negative = is_signed && n.i < 0;
  if ((o & DL_DATA_OPT_VALUE) && len + (negative && paren ? 1 : 0) > to_size)
    return DL_CONV_TOO_LARGE;
  *f = len;
  return 0;
}

// Decimal exponent of a "%e" text; the text holds an 'e'.
int exponent_of(const char* text) { return std::atoi(std::strchr(text, 'e') + 1); }

// A float in at most to_size characters, fixed notation when it fits, else
// with an exponent and as many fraction digits as fit (at most six).
int float_text_plain(double d, char* to, int to_size, uint32_t o, int s, int* f) {
  bool wide_exponent = std::fabs(d) >= 1e100 || (d != 0 && std::fabs(d) < 1e-99);
  int p = to_size - 6 - s - (wide_exponent ? 1 : 0);
  if (p > 6) p = 6;
  int len = std::snprintf(to, kNumberText, "%1.*e", p < 0 ? 6 : p, d);
  if (len < 1) return DL_CONV_FORMAT_FAILED;
  if (!std::strchr(to, 'e')) {  // infinity or NaN
    *f = len;
    return len <= to_size ? 0 : DL_CONV_TOO_LARGE;
  }
  int x = exponent_of(to);
  if ((x < 0 && s + 7 < to_size) || (x >= 0 && s + 8 + x <= to_size)) {
    len = std::snprintf(to, kNumberText, "%.6f", d);
    if (len < 1) return DL_CONV_FORMAT_FAILED;
    *f = len;
    return 0;
  }
  if (o & DL_DATA_OPT_NOEXP) return DL_CONV_TOO_LARGE;
  // Fewer than six fraction digits lose precision: only TRUN allows it. An
  // exponent text that still does not fit is never cut (that would change
  // its exponent).
  if (p < 6 && !(o & DL_DATA_OPT_TRUN)) return DL_CONV_TOO_LARGE;
  if (p < 0 || len > to_size) return DL_CONV_TOO_LARGE;
  *f = len;
  return 0;
}

// A float with every digit of its precision, in fixed notation when that
// fits, else in exponent form.
int float_text_exact(double d, int size, char* to, int to_size, uint32_t o, int s, int* f) {
  char e[kNumberText];
  int len = std::snprintf(e, sizeof e, "%.*e", size == 4 ? 5 : 14, d);
  if (len < 1) return DL_CONV_FORMAT_FAILED;
  char* epos = std::strchr(e, 'e');
  if (!epos) {  // infinity or NaN
    if (len > to_size) return DL_CONV_TOO_LARGE;
    std::memcpy(to, e, static_cast<size_t>(len) + 1);
    *f = len;
    return 0;
  }
  int x = std::atoi(epos + 1);
  // Mantissa digits without sign and point, trailing zeros removed down to one
  // fraction digit.
  const char* m = e + (e[0] == '-' ? 1 : 0);
  char digits[kNumberText];
  int nd = 0;
  for (const char* q = m; q < epos; ++q)
    if (*q != '.') digits[nd++] = *q;
  while (nd > 2 && digits[nd - 1] == '0') --nd;
  int frac = nd - 1;                                   // fraction digits kept (at least 1)
  int sig = (nd == 2 && digits[1] == '0') ? 1 : nd;    // "1.0" counts as the digit 1
  const char* sign = e[0] == '-' ? "-" : "";
  int paren_extra = (e[0] == '-' && (o & DL_DATA_OPT_PAREN)) ? 1 : 0;
  int room = to_size - paren_extra;
  char out[kNumberText];
  int n = 0;
  if (x < 0 && to_size - frac - 2 - s >= -x) {
    n = std::snprintf(out, sizeof out, "%s0.", sign);
    for (int k = 0; k < -x - 1; ++k) out[n++] = '0';
    std::memcpy(out + n, digits, static_cast<size_t>(sig));
    n += sig;
    out[n] = '\0';
  } else if (x >= 0 && x <= to_size - 1 - s) {
    n = std::snprintf(out, sizeof out, "%s", sign);
    for (int k = 0; k <= x; ++k) out[n++] = k < sig ? digits[k] : '0';
    if (sig > x + 1) {
      out[n++] = '.';
      for (int k = x + 1; k < sig; ++k) out[n++] = digits[k];
    }
    out[n] = '\0';
    // The whole part fits; fraction digits that do not are cut only under
    // TRUN, otherwise the exponent form is tried.
    if (n > room && (o & DL_DATA_OPT_TRUN)) {
      n = room;
      if (out[n - 1] == '.') --n;
      out[n] = '\0';
    }
  }
  if (n > 0 && n <= room) {
    std::memcpy(to, out, static_cast<size_t>(n) + 1);
    *f = n;
    return 0;
  }
  // Exponent form: the kept mantissa and the exponent as printf wrote it.
  if (o & DL_DATA_OPT_NOEXP) return DL_CONV_TOO_LARGE;
  int g = std::snprintf(out, sizeof out, "%s%c.%.*s%s", sign, digits[0], frac, digits + 1, epos);
  if (g + paren_extra > to_size) {
    if (!(o & DL_DATA_OPT_TRUN)) return DL_CONV_TOO_LARGE;
    if (to_size < g + paren_extra - (frac - 1)) return DL_CONV_TOO_LARGE;
    g = std::snprintf(out, sizeof out, "%s%c.%c%s", sign, digits[0], digits[1], epos);
  }
  std::memcpy(to, out, static_cast<size_t>(g) + 1);
  *f = g;
  return 0;
}

int float_text(const Number& n, int size, char* to, int to_size, uint32_t o, int* f) {
  double d = n.d;
  int s = !std::signbit(d) ? 0 : (o & DL_DATA_OPT_PAREN) ? 2 : 1;
  if (o & DL_DATA_OPT_EXACT) return float_text_exact(d, size, to, to_size, o, s, f);
  return float_text_plain(d, to, to_size, o, s, f);
}

// ---------------------------------------------------------------------------
// Placing texts and numbers into text targets (CHARACTER or STRING; for a
// STRING the size excludes the byte kept for its terminator).

void case_map(char* p, int n, uint32_t o) {
  if (o & DL_DATA_OPT_UPS) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<char>(dl_locale_toupper(p[i]));
  } else if (o & DL_DATA_OPT_DNS) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<char>(dl_locale_tolower(p[i]));
  }
}

void place_text(const char* from, int from_size, char* to, int to_size, uint32_t o, int to_type,
                int* data_length) {
  int n;
  if (o & DL_DATA_OPT_RJ) {
    while (from_size > 0 && from[from_size - 1] == ' ') --from_size;
    n = from_size < to_size ? from_size : to_size;
    std::memmove(to + to_size - n, from, static_cast<size_t>(n));
    std::memset(to, ' ', static_cast<size_t>(to_size - n));
    *data_length = to_size;
  } else {
    if (o & DL_DATA_OPT_LJ)
      while (from_size > 0 && *from == ' ') ++from, --from_size;
    n = from_size < to_size ? from_size : to_size;
    std::memmove(to, from, static_cast<size_t>(n));
    if (to_type == DL_DT_CHARACTER) std::memset(to + n, ' ', static_cast<size_t>(to_size - n));
    *data_length = n;
  }
  case_map(to, *data_length, o);
  if (to_type == DL_DT_STRING && *data_length < to_size) to[*data_length] = '\0';
}

// True when a number text stands for zero: no digit of its mantissa is
// other than 0.
bool number_text_is_zero(const char* text, int len) {
  bool digit = false;
  for (int i = 0; i < len && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] >= '1' && text[i] <= '9') return false;
    if (text[i] == '0') digit = true;
  }
  return digit;
}

// Places a number text ("-", digits, "." and fraction, or an exponent form)
// that the caller has checked to fit: len, plus one for a negative number
// under PAREN, is at most to_size.
void place_number(const char* text, int len, char* to, int to_size, uint32_t o, int to_type,
                  int* data_length) {
  if ((o & DL_DATA_OPT_BWZ) && number_text_is_zero(text, len)) {
    std::memset(to, ' ', static_cast<size_t>(to_size));
    *data_length = to_size;
    return;
  }
  bool negative = text[0] == '-';
  bool paren = negative && (o & DL_DATA_OPT_PAREN);
  const char* digits = negative ? text + 1 : text;
  int nd = negative ? len - 1 : len;
  if (o & DL_DATA_OPT_LJ) {
    int n = 0;
    if (negative) to[n++] = paren ? '(' : '-';
    std::memcpy(to + n, digits, static_cast<size_t>(nd));
    n += nd;
    if (paren) to[n++] = ')';
    if (to_type == DL_DT_CHARACTER) std::memset(to + n, ' ', static_cast<size_t>(to_size - n));
    *data_length = n;
  } else {
    int end = paren ? to_size - 1 : to_size;  // one past the last digit
    int start = end - nd;
    bool zero_fill = (o & DL_DATA_OPT_ZF) != 0;
    std::memset(to, zero_fill ? '0' : ' ', static_cast<size_t>(start));
    std::memcpy(to + start, digits, static_cast<size_t>(nd));
    if (paren) to[to_size - 1] = ')';
    if (negative) to[zero_fill ? 0 : start - 1] = paren ? '(' : '-';
    *data_length = to_size;
  }
  if (to_type == DL_DT_STRING && *data_length < to_size) to[*data_length] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// The conversion.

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
  uint32_t e;
  if (given(DL_DATA_OPT_LJ)) {
    if (given(DL_DATA_OPT_RJ | DL_DATA_OPT_SF | DL_DATA_OPT_ZF)) return DL_CONV_BAD_OPTION;
    e = (kDefaultOptions & ~uint32_t{DL_DATA_OPT_SF}) | DL_DATA_OPT_LJ;
  } else {
    e = kDefaultOptions | (opt & DL_DATA_OPT_RJ);
  }
  if (given(DL_DATA_OPT_UPS) && given(DL_DATA_OPT_DNS)) return DL_CONV_BAD_OPTION;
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
  if (given(DL_DATA_OPT_TRIM) && given(DL_DATA_OPT_NOTRIM)) return DL_CONV_BAD_OPTION;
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

// The further arguments, one pointer each, in their fixed order. Only the
// data-length place is used by the conversions built here; the others are
// read so that it is found.
struct Further {
  const unsigned char* formats = nullptr;
  const unsigned char* threshold = nullptr;
  const int32_t* zones = nullptr;
  void* pictures = nullptr;
  const char* wildcards = nullptr;
  uint32_t* data_length = nullptr;
};

void read_further(uint32_t e, va_list ap, Further* fa) {
  if (e & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT))
    fa->formats = va_arg(ap, const unsigned char*);
  if (e & DL_DATA_OPT_THRESH) fa->threshold = va_arg(ap, const unsigned char*);
  if (e & (DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ)) fa->zones = va_arg(ap, const int32_t*);
  if (e & (DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC)) fa->pictures = va_arg(ap, void*);
  if (e & DL_DATA_OPT_PATTERN) fa->wildcards = va_arg(ap, const char*);
  if (e & DL_DATA_OPT_DATALEN) fa->data_length = va_arg(ap, uint32_t*);
}

bool is_text(int code) { return code == DL_DT_CHARACTER || code == DL_DT_STRING; }
bool is_number(int code) { return is_signed_int(code) || is_unsigned_int(code) || is_float(code); }

void reverse_bytes(unsigned char* p, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    unsigned char t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

// The text of a CHARACTER or STRING source after the trim rules; *text and
// *len describe it.
int source_text(const char* from, int type, int size, uint32_t e, const char** text, int* len) {
  int n = size;
  if (type == DL_DT_STRING) {
    const void* nul = std::memchr(from, '\0', static_cast<size_t>(size));
    if (!nul) return DL_CONV_NOT_STRING;
    n = static_cast<int>(static_cast<const char*>(nul) - from);
  }
  bool trim = type == DL_DT_CHARACTER ? !(e & DL_DATA_OPT_NOTRIM) : (e & DL_DATA_OPT_TRIM) != 0;
  if (trim)
    while (n > 0 && from[n - 1] == ' ') --n;
  *text = from;
  *len = n;
  return 0;
}

// A number text into a text target, with the OVRFL rule for a text that
// does not fit.
int number_to_text(const Number& n, int size, char* to, int capacity, uint32_t e, int to_type,
                   int* data_length) {
  char text[kNumberText];
  int len = 0;
  int rc = n.kind == Number::kFloat ? float_text(n, size, text, capacity, e, &len)
                                    : int_text(n, size, text, capacity, e, &len);
  // The placing step never cuts: a text longer than the target is refused.
  if (rc == 0) {
    bool paren = text[0] == '-' && (e & DL_DATA_OPT_PAREN);
    if (len + (paren ? 1 : 0) > capacity) rc = DL_CONV_TOO_LARGE;
  }
  if (rc == DL_CONV_TOO_LARGE && (e & DL_DATA_OPT_OVRFL)) {
    std::memset(to, '#', static_cast<size_t>(capacity));
    *data_length = capacity;
    return DL_CONV_OVERFLOW_FILLED;
  }
  if (rc) return rc;
  place_number(text, len, to, capacity, e, to_type, data_length);
  return 0;
}

int text_to_text(const char* text, int len, int from_type, char* to, int capacity, uint32_t e,
                 int to_type, int* data_length) {
  if (len > capacity && !(e & DL_DATA_OPT_TRUN)) return DL_CONV_TOO_LARGE;
  place_text(text, len, to, capacity, e, to_type, data_length);
  // A CHARACTER may hold NUL bytes; in a STRING they would end the text.
  if (to_type == DL_DT_STRING && from_type == DL_DT_CHARACTER)
    for (int i = 0; i < *data_length; ++i)
      if (to[i] == '\0') to[i] = ' ';
  return 0;
}

int text_to_number(const char* text, int len, void* to, int to_type, int to_size) {
  // Blanks around the number carry nothing; dropping them keeps a number
  // right-aligned in a wide field within the normaliser's 32 characters.
  while (len > 0 && *text == ' ') ++text, --len;
  while (len > 0 && text[len - 1] == ' ') --len;
  char normal[33];
  int32_t cls = 0;
  int rc = dl_data_parse_number(text, len, normal, &cls);
  if (rc) return rc;
  return read_number_text(normal, cls, to, to_type, to_size);
}

// The conversion proper between the types built so far. *data_length
// receives the data length of a text result.
int convert_pair(const void* from, int from_type, int from_size, unsigned char* to, int to_type,
                 int to_size, uint32_t e, int* data_length) {
  if (is_text(from_type) && (is_text(to_type) || is_number(to_type))) {
    const char* text = nullptr;
    int len = 0;
    int rc = source_text(static_cast<const char*>(from), from_type, from_size, e, &text, &len);
    if (rc) return rc;
    if (is_number(to_type)) return text_to_number(text, len, to, to_type, to_size);
    int capacity = to_size;
    if (to_type == DL_DT_STRING) {
      if (capacity < 1) return DL_CONV_TOO_LARGE;
      to[--capacity] = '\0';
    }
    rc = text_to_text(text, len, from_type, reinterpret_cast<char*>(to), capacity, e, to_type,
                      data_length);
    if (rc == 0 && to_type == DL_DT_STRING && (e & DL_DATA_OPT_TRIM))
      std::memset(to + *data_length, 0, static_cast<size_t>(capacity - *data_length));
    return rc;
  }
  if (is_number(from_type) && (is_text(to_type) || is_number(to_type))) {
    Number n{};
    int rc = load_number(from, from_type, from_size, &n);
    if (rc) return rc;
    if (is_number(to_type)) {
      if (to_type == from_type && to_size == from_size) {
        std::memmove(to, from, static_cast<size_t>(to_size));
        return 0;
      }
      return move_number(n, to, to_type, to_size);
    }
    int capacity = to_size;
    if (to_type == DL_DT_STRING) {
      if (capacity < 1) return DL_CONV_TOO_LARGE;
      to[--capacity] = '\0';
    }
    rc = number_to_text(n, from_size, reinterpret_cast<char*>(to), capacity, e, to_type,
                        data_length);
    if (rc >= 0 && to_type == DL_DT_STRING && (e & DL_DATA_OPT_TRIM))
      std::memset(to + *data_length, 0, static_cast<size_t>(capacity - *data_length));
    return rc;
  }
  return DL_CONV_NOT_SUPPORTED;
}

}  // namespace

extern "C" int32_t dl_data_convert(const void* from_ptr, int32_t from_type, int32_t from_size,
                                   void* to_ptr, int32_t to_type, int32_t to_size, int32_t options,
                                   ...) {
  const uint32_t opt = static_cast<uint32_t>(options);
  const bool trusted = (opt & DL_DATA_OPT_OPT) != 0;
  // Null pointers and negative sizes are refused even from a trusted caller:
  // they could only crash or write outside the target.
  if (!from_ptr || !to_ptr) return DL_CONV_NULL_POINTER;
  if (from_size < 0 || to_size < 0) return DL_CONV_BAD_LENGTH;
  if (!trusted) {
    int rc = validate_length(from_type, from_size);
    if (rc) return rc;
    rc = validate_length(to_type, to_size);
    if (rc) return rc;
  }
  const int from_t = widen_type(from_type);
  const int to_t = widen_type(to_type);

  uint32_t e = 0;
  int rc = effective_options(opt, &e);
  if (rc) return rc;
  Further further;
  if ((opt & ~uint32_t{DL_DATA_OPT_OPT}) != 0) {
    va_list ap;
    va_start(ap, options);
    read_further(e, ap, &further);
    va_end(ap);
  }

  // A big-endian source number is read from a reversed private copy.
  dl_data_t work_from;
  const void* from = from_ptr;
  if ((e & DL_DATA_OPT_INBIG) && is_number(from_t) && from_size <= 8) {
    std::memcpy(work_from.uc, from_ptr, static_cast<size_t>(from_size));
    reverse_bytes(work_from.uc, from_size);
    from = work_from.uc;
  }

  unsigned char* to = static_cast<unsigned char*>(to_ptr);
  int data_length = to_size;
  rc = convert_pair(from, from_t, from_size, to, to_t, to_size, e, &data_length);
  if (rc != 0 && rc != DL_CONV_OVERFLOW_FILLED) return rc;

  if (further.data_length)
    *further.data_length = static_cast<uint32_t>(to_t == DL_DT_STRING ? data_length + 1 : to_size);
  if ((e & DL_DATA_OPT_OUTBIG) && is_number(to_t) && rc == 0) reverse_bytes(to, to_size);
  return rc;
}
