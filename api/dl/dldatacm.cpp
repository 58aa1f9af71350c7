// Value comparison of values of the same or of different data types.

#include "dldatacm.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "dldatacr.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dltime.h"

namespace {

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Per-thread narrowing buffers: `buffer` for the Y side, `buffer2` for X.
struct NarrowBuffers {
  char* buffer = nullptr;
  size_t size = 0;
  char* buffer2 = nullptr;
  size_t size2 = 0;
};
thread_local NarrowBuffers dl_data_unicode_buffer;


bool is_char_type(int t) {
  switch (t) {
    case DL_DT_CHARACTER: case DL_DT_NATIONAL_CHARACTER: case DL_DT_STRING:
    case DL_DT_NATIONAL_STRING: case DL_DT_VARCHAR: case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_QVL_VARCHAR: case DL_DT_CLOB: case DL_DT_NATIONAL_CLOB: case DL_DT_QVL_CLOB:
      return true;
    default:
      return false;
  }
}

bool is_coordinate(int t) { return t == DL_DT_QVL_LATITUDE || t == DL_DT_QVL_LONGITUDE; }

bool is_integer_kind(int t) {
  return dl_datatype_class(t) == DL_CLASS_INTEGER || dl_datatype_subclass(t) == 400;
}

// The text of a character value: narrowed (into the side's buffer), up to
// its NUL, or by its prefix. 0 or a negative code.
int text_of(const void* v, int type, int size, bool y_side, const char** text, int* len) {
  const char* p = static_cast<const char*>(v);
  int n = size;
  if (dl_data_is_national(type)) {
    NarrowBuffers& nb = dl_data_unicode_buffer;
    char** buf = y_side ? &nb.buffer : &nb.buffer2;
    size_t* cap = y_side ? &nb.size : &nb.size2;
    if (!dl_data_grow_buffer(buf, cap, static_cast<size_t>(n / 2))) return DL_CONV_FORMAT_FAILED;
    int rc = dl_data_unicode_convert(const_cast<char*>(p), n, *buf, n / 2, DL_DATA_DIR_TO_TEXT);
    if (rc) return rc;
    p = *buf;
    n /= 2;
    if (type == DL_DT_NATIONAL_STRING) n = static_cast<int>(strnlen(p, static_cast<size_t>(n)));
  } else if (type == DL_DT_STRING) {
    n = static_cast<int>(strnlen(p, static_cast<size_t>(n)));
  } else if (type == DL_DT_QVL_VARCHAR || type == DL_DT_QVL_CLOB) {
    uint32_t count;
    if (n < 4) return DL_CONV_NOT_STRING;
    std::memcpy(&count, p, 4);
    if (count > static_cast<uint32_t>(n - 4)) return DL_CONV_NOT_STRING;
    p += 4;
    n = static_cast<int>(count);
  } else if (type != DL_DT_CHARACTER && type != DL_DT_VARCHAR && type != DL_DT_CLOB) {
    return DL_CONV_NOT_SUPPORTED;
  }
  *text = p;
  *len = n;
  return 0;
}

// A text normalised as a number: 0 or DL_CONV_BAD_NUMBER.
int normal_number(const char* t, int n, char* normal, int32_t* cls) {
  while (n > 0 && *t == ' ') ++t, --n;
  while (n > 0 && t[n - 1] == ' ') --n;
  if (n < 1 || n > 32) return DL_CONV_BAD_NUMBER;
  return dl_data_parse_number(t, n, normal, cls);
}

bool read_int(const void* p, int cls, int size, int64_t* s, uint64_t* u) {
  switch (size) {
    case 1: { uint8_t v; std::memcpy(&v, p, 1); *u = v; *s = static_cast<int8_t>(v); break; }
    case 2: { uint16_t v; std::memcpy(&v, p, 2); *u = v; *s = static_cast<int16_t>(v); break; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); *u = v; *s = static_cast<int32_t>(v); break; }
    case 8: { uint64_t v; std::memcpy(&v, p, 8); *u = v; *s = static_cast<int64_t>(v); break; }
    default: return false;
  }
  if (cls == 300) *u = static_cast<uint64_t>(*s);
  return true;
}

// Whether the digits after a decimal point hold anything but zeros.
bool fraction_nonzero(const char* point) {
  if (!point) return false;
  for (const char* p = point + 1; *p && *p != 'e' && *p != 'E'; ++p)
    if (*p >= '1' && *p <= '9') return true;
  return false;
}

// A working area whose "in" side is the other side of g (formats, zones,
// pictures), so that a value is read with its own side's settings.
void swap_sides(dl_data_globals_t* g) {
  std::swap(g->formats[0], g->formats[1]);
  std::swap(g->intz, g->outtz);
  std::swap(g->inpics, g->outpics);
  std::swap(g->infmt_len, g->outfmt_len);
  std::swap(g->infmt_start, g->outfmt_start);
}

// Reads a value into a record with one side's format and zone on both sides.
int read_side(const void* v, int type, int size, const dl_data_globals_t* g, bool y_side,
              dl_data_datetime_t* d) {
  dl_data_globals_t w = *g;
  w.infmt = &w.formats[0];
  w.outfmt = &w.formats[1];
  const dl_data_formats_t f = y_side ? g->formats[1] : g->formats[0];
  const int tz = y_side ? g->outtz : g->intz;
  w.formats[0] = w.formats[1] = f;
  w.intz = w.outtz = tz;
  if (y_side) w.inpics = g->outpics;
  return dl_data_from_date(v, type, size, d, 0, 0, &w);
}

int same_type(const char* x, int xs, const char* y, int ys, int type, uint32_t options,
              dl_data_globals_t* g, int32_t* diff);

}  // namespace

// ---------------------------------------------------------------------------
// Result rules.

extern "C" int dl_data_char_diff(const char* x, int x_size, const char* y, int y_size,
                                 int skip_leading_ws) {
  if (skip_leading_ws) {
    while (x_size > 0 && *x == ' ') ++x, --x_size;
    while (y_size > 0 && *y == ' ') ++y, --y_size;
  }
  if (x_size == y_size) return x_size > 0 ? std::memcmp(x, y, static_cast<size_t>(x_size)) : 0;
  const int n = x_size < y_size ? x_size : y_size;
  int c = n > 0 ? std::memcmp(x, y, static_cast<size_t>(n)) : 0;
  if (c) return c;
  const char* excess = x_size > y_size ? x + n : y + n;
  const int m = (x_size > y_size ? x_size : y_size) - n;
  for (int i = 0; i < m; ++i)
    if (excess[i] != ' ') return x_size > y_size ? 1 : -1;
  return 0;
}

namespace {
template <typename T>
int float_order(T x, T y) {
  const bool xn = std::isnan(x), yn = std::isnan(y);
  if (xn || yn) return xn && yn ? 0 : xn ? -1 : 1;
  return x < y ? -1 : y < x ? 1 : 0;
}
}  // namespace

extern "C" int dl_data_float_diff(float x, float y) { return float_order(x, y); }
extern "C" int dl_data_double_diff(double x, double y) { return float_order(x, y); }
extern "C" int dl_data_long_double_diff(long double x, long double y) { return float_order(x, y); }

extern "C" int dl_data_datetime_diff(const dl_data_datetime_t* x, const dl_data_datetime_t* y,
                                     int32_t subclass) {
  const bool xn = dl_data_null_datetime(x), yn = dl_data_null_datetime(y);
  if (xn || yn) return xn && yn ? 0 : xn ? -1 : 1;
  dl_data_datetime_t yy = *y;
  if (yy.tz != x->tz) dl_data_timezone_adjust(&yy, x->tz);
  int c = 0;
  if (subclass == 1000 || subclass == 1200) {
    if ((c = order(x->era, yy.era)) || (c = order(x->century, yy.century)) ||
        (c = order(x->year, yy.year)) || (c = order(x->month, yy.month)) ||
        (c = order(x->day, yy.day)))
      return c;
  }
  if (subclass == 1100 || subclass == 1200) {
    if ((c = order(x->hour, yy.hour)) || (c = order(x->minute, yy.minute)) ||
        (c = order(x->second, yy.second)))
      return c;
    if (x->fraction < yy.fraction) return -1;
    if (!(x->fraction == yy.fraction)) return 1;
  }
  return 0;
}

extern "C" int32_t dl_data_int_int_compare(const dl_data_t* x, int32_t x_class, int32_t x_size,
                                           const dl_data_t* y, int32_t y_class, int32_t y_size,
                                           int32_t* difference) {
  int64_t xs, ys;
  uint64_t xu, yu;
  if (!read_int(x, x_class, x_size, &xs, &xu) || !read_int(y, y_class, y_size, &ys, &yu))
    return DL_CONV_BAD_LENGTH;
  const bool xsig = x_class == 300, ysig = y_class == 300;
  if (xsig && ysig) {
    *difference = order(xs, ys);
  } else if (xsig && xs < 0) {
    *difference = -1;
  } else if (ysig && ys < 0) {
    *difference = 1;
  } else {
    *difference = order(xu, yu);
  }
  return 0;
}

extern "C" int32_t dl_data_float_int_compare(double dx, const dl_data_t* y, int32_t y_class,
                                             int32_t y_size, int32_t* difference) {
  int64_t s;
  uint64_t u;
  if (!read_int(y, y_class, y_size, &s, &u)) return DL_CONV_BAD_LENGTH;
  if (y_size == 8) {
    const long double ly = y_class == 300 ? static_cast<long double>(s)
                                          : static_cast<long double>(u);
    *difference = dl_data_long_double_diff(static_cast<long double>(dx), ly);
  } else {
    const double dy = y_class == 300 ? static_cast<double>(s) : static_cast<double>(u);
    *difference = dl_data_double_diff(dx, dy);
  }
  return 0;
}

extern "C" int32_t dl_data_char_int_compare(const char* x, int32_t x_class, const dl_data_t* y,
                                            int32_t y_class, int32_t y_size,
                                            int32_t* difference) {
  int64_t ys;
  uint64_t yu;
  if (!read_int(y, y_class, y_size, &ys, &yu)) return DL_CONV_BAD_LENGTH;
  const bool y_signed = y_class == 300;
  const bool x_negative = x[0] == '-';
  int32_t rc;
  if (x_class == 300 || x_class == 400) {
    if (x_class == 300 || (x_negative && x_class != 400)) {
      int64_t v;
      if ((rc = dl_data_strtoi64(x, &v))) return rc;
      if (!y_signed) {
        *difference = v < 0 ? -1 : order(static_cast<uint64_t>(v), yu);
        return 0;
      }
      *difference = order(v, ys);
      return 0;
    }
    uint64_t v;
    if ((rc = dl_data_strtoui64(x[0] == '+' ? x + 1 : x, &v))) return rc;
    if (y_signed && ys < 0) {
      *difference = 1;
      return 0;
    }
    *difference = order(v, y_signed ? static_cast<uint64_t>(ys) : yu);
    return 0;
  }
  if (x_class != 600) {
    *difference = 0;
    return 0;
  }
  // Integer part and fraction of the text, compared exactly.
  char ipart[64];
  const char* point = std::strchr(x, '.');
  const size_t ilen = point ? static_cast<size_t>(point - x) : std::strlen(x);
  if (ilen >= sizeof ipart || std::strpbrk(x, "eE")) return DL_CONV_BAD_NUMBER;
  std::memcpy(ipart, x, ilen);
  ipart[ilen] = '\0';
  if (ilen == 0 || (ilen == 1 && (ipart[0] == '-' || ipart[0] == '+'))) {
    ipart[ilen] = '0';
    ipart[ilen + 1] = '\0';
  }
  const bool frac = fraction_nonzero(point);
  int c;
  if (x_negative) {
    if (!y_signed) {
      *difference = -1;
      return 0;
    }
    int64_t v;
    if ((rc = dl_data_strtoi64(ipart, &v))) return rc;
    c = order(v, ys);
  } else {
    uint64_t v;
    if ((rc = dl_data_strtoui64(ipart[0] == '+' ? ipart + 1 : ipart, &v))) return rc;
    if (y_signed && ys < 0)
      c = 1;
    else
      c = order(v, y_signed ? static_cast<uint64_t>(ys) : yu);
  }
  if (c == 0 && frac) c = x_negative ? -1 : 1;
  *difference = c;
  return 0;
}

// ---------------------------------------------------------------------------
// Type rules.

extern "C" int32_t dl_data_float_compare(const dl_data_t* x, int32_t x_type, int32_t x_size,
                                         const dl_data_t* y, int32_t y_type, int32_t y_size,
                                         dl_data_globals_t*, int32_t* difference) {
  double dx;
  int32_t rc;
  if (x_type == DL_DT_FLOAT && x_size == 8)
    std::memcpy(&dx, x, 8);
  else if ((rc = dl_data_itoi(const_cast<dl_data_t*>(x), x_type, x_size, &dx, DL_DT_FLOAT, 8)))
    return rc;
  if (y_type == DL_DT_FLOAT) {
    double dy;
    if (y_size == 8)
      std::memcpy(&dy, y, 8);
    else if ((rc = dl_data_itoi(const_cast<dl_data_t*>(y), y_type, y_size, &dy, DL_DT_FLOAT, 8)))
      return rc;
    *difference = dl_data_double_diff(dx, dy);
    return 0;
  }
  if (is_coordinate(y_type)) {
    double stored;
    if ((rc = dl_data_itoi(const_cast<dl_data_t*>(y), DL_DT_INTEGER, y_size, &stored,
                           DL_DT_FLOAT, 8)))
      return rc;
    *difference = dl_data_double_diff(dx, dl_data_qvl_coordinate_convert(&stored, 21));
    return 0;
  }
  if (is_integer_kind(y_type)) {
    const int cls = dl_datatype_intclass(y_type) == 300 ? 300 : 400;
    return dl_data_float_int_compare(dx, y, cls, y_size, difference);
  }
  if (is_char_type(y_type)) {
    const char* t;
    int n;
    if ((rc = text_of(y, y_type, y_size, true, &t, &n))) return rc;
    char normal[40];
    int32_t cls;
    double dy;
    if ((rc = normal_number(t, n, normal, &cls)) || (rc = dl_data_strtod(normal, &dy))) return rc;
    *difference = dl_data_double_diff(dx, dy);
    return 0;
  }
  return DL_CONV_NOT_COMPARABLE;
}

extern "C" int32_t dl_data_int_compare(const dl_data_t* x, int32_t x_type, int32_t x_size,
                                       const dl_data_t* y, int32_t y_type, int32_t y_size,
                                       dl_data_globals_t* g, int32_t* difference) {
  const int xcls = dl_datatype_intclass(x_type);
  if (xcls != 300 && xcls != 400) return DL_CONV_UNKNOWN_TYPE;
  const int ycls = dl_datatype_intclass(y_type);
  int32_t rc;
  if (dl_datatype_class(y_type) == DL_CLASS_DATE) {
    if (ycls == 300 || ycls == 400)
      return dl_data_int_int_compare(x, xcls, x_size, y, ycls, y_size, difference);
    dl_data_datetime_t dx, dy;
    if ((rc = read_side(x, x_type, x_size, g, false, &dx))) return rc;
    if ((rc = read_side(y, y_type, y_size, g, true, &dy))) return rc;
    *difference = dl_data_datetime_diff(&dx, &dy, dl_datatype_subclass(y_type));
    return 0;
  }
  if (y_type == DL_DT_BOOLEAN) {
    const unsigned char xb = x->uc[0];
    if (x_size != 1 || xb > 1) return DL_CONV_NOT_COMPARABLE;
    const int yb = y->uc[0] ? 1 : 0;
    *difference = order(static_cast<int>(xb), yb);
    return 0;
  }
  if (is_char_type(y_type) && y_type != DL_DT_NATIONAL_STRING &&
      y_type != DL_DT_NATIONAL_VARCHAR && y_type != DL_DT_NATIONAL_CLOB) {
    const char* t;
    int n;
    if ((rc = text_of(y, y_type, y_size, true, &t, &n))) return rc;
    char normal[40];
    int32_t cls;
    if ((rc = normal_number(t, n, normal, &cls))) return rc;
    if (cls == 400 || cls == 300) {
      dl_data_t v;
      if (cls == 400) {
        if ((rc = dl_data_strtoui64(normal[0] == '+' ? normal + 1 : normal, &v.uli))) return rc;
      } else if ((rc = dl_data_strtoi64(normal, &v.li))) {
        return rc;
      }
      return dl_data_int_int_compare(x, xcls, x_size, &v, cls, 8, difference);
    }
    double dy;
    if ((rc = dl_data_strtod(normal, &dy))) return rc;
    const char* point = std::strchr(normal, '.');
    const size_t before = point ? static_cast<size_t>(point - normal) : std::strlen(normal);
    int32_t d = 0;
    if (before <= 14 || std::isnan(dy) || std::isinf(dy)) {
      if ((rc = dl_data_float_int_compare(dy, x, xcls, x_size, &d))) return rc;
    } else if (dy > 9223372036854775808.0) {
      *difference = -1;
      return 0;
    } else if (dy < -9223372036854775808.0) {
      *difference = 1;
      return 0;
    } else if ((rc = dl_data_char_int_compare(normal, 600, x, xcls, x_size, &d))) {
      return rc;
    }
    *difference = -d;
    return 0;
  }
  if (ycls == 300 || ycls == 400)
    return dl_data_int_int_compare(x, xcls, x_size, y, ycls, y_size, difference);
  return DL_CONV_NOT_COMPARABLE;
}

extern "C" int32_t dl_data_date_compare(const dl_data_t* x, int32_t x_type, int32_t x_size,
                                        const dl_data_t* y, int32_t y_type, int32_t y_size,
                                        dl_data_globals_t* g, int32_t* difference) {
  const int xs = dl_datatype_subclass(x_type), ys = dl_datatype_subclass(y_type);
  if (dl_datatype_class(x_type) != DL_CLASS_DATE || dl_datatype_class(y_type) != DL_CLASS_DATE)
    return DL_CONV_NOT_COMPARABLE;
  if (xs != ys && xs != 1200 && ys != 1200) return DL_CONV_NOT_COMPARABLE;
  dl_data_datetime_t dx, dy;
  int32_t rc;
  if ((rc = read_side(x, x_type, x_size, g, false, &dx))) return rc;
  if ((rc = read_side(y, y_type, y_size, g, true, &dy))) return rc;
  *difference = dl_data_datetime_diff(&dx, &dy, xs == 1200 ? ys : xs);
  return 0;
}

extern "C" int32_t dl_data_char_compare(const dl_data_t* x, int32_t x_type, int32_t x_size,
                                        const dl_data_t* y, int32_t y_type, int32_t y_size,
                                        dl_data_globals_t* g, int32_t* difference) {
  const char* xt;
  int xn;
  int32_t rc = text_of(x, x_type, x_size, false, &xt, &xn);
  if (rc) return rc;
  if (is_char_type(y_type)) {
    const char* yt;
    int yn;
    if ((rc = text_of(y, y_type, y_size, true, &yt, &yn))) return rc;
    *difference = dl_data_char_diff(xt, xn, yt, yn, 0);
    return 0;
  }
  if (y_type == DL_DT_BOOLEAN) {
    bool b = false;
    if ((rc = dl_data_parse_boolean(xt, xn, &b))) return rc;
    const unsigned char xb = b ? 1 : 0, yb = y->uc[0];
    *difference = xb < yb ? -1 : xb ^ yb;
    return 0;
  }
  if (dl_datatype_class(y_type) == DL_CLASS_DATE) {
    // The text is read with the in side's pictures and zone, then moved to
    // the current zone; the value with its own (out) side's settings.
    dl_data_globals_t w = *g;
    w.infmt = &w.formats[0];
    w.outfmt = &w.formats[1];
    w.outtz = w.intz;
    w.outpics = w.inpics;
    dl_data_datetime_t dx, dy;
    if ((rc = dl_data_from_date(xt, DL_DT_CHARACTER, xn, &dx, 0, 0, &w))) return rc;
    if (!dl_data_null_datetime(&dx)) dl_data_timezone_current(&dx);
    if ((rc = read_side(y, y_type, y_size, g, true, &dy))) return rc;
    *difference = dl_data_datetime_diff(&dx, &dy, dl_datatype_subclass(y_type));
    return 0;
  }
  char text[64];
  const int n = xn < 63 ? xn : 63;
  std::memcpy(text, xt, static_cast<size_t>(n));
  text[n] = '\0';
  if (y_type == DL_DT_ORACLE_ROWID) {
    dl_data_ora_rowid_t r;
    int32_t sz = n;
    if ((rc = dl_data_oracle_rowid_convert(&r, text, &sz, DL_DATA_DIR_FROM_TEXT))) return rc;
    return same_type(reinterpret_cast<const char*>(&r), sizeof r, y->c, y_size, y_type, 0, g,
                     difference);
  }
  if (y_type == DL_DT_RMS_ROWID) {
    dl_data_rms_rowid_t r;
    int32_t sz = n;
    if ((rc = dl_data_rms_rowid_convert(&r, text, &sz, DL_DATA_DIR_FROM_TEXT))) return rc;
    char packed[6];
    std::memcpy(packed, &r.vbn, 4);
    std::memcpy(packed + 4, &r.id, 2);
    return same_type(packed, 6, y->c, y_size, y_type, 0, g, difference);
  }
  return DL_CONV_NOT_SUPPORTED;
}

// ---------------------------------------------------------------------------
// Same-type rules.

namespace {

template <typename T>
T load(const char* p, int at = 0) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

int ascii_date_order(const char* x, int xs, const char* y, int ys, const dl_data_globals_t* g) {
  auto yy = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
  const int threshold = g->century_threshold;
  if (xs == 8 && ys == 8) return std::memcmp(x, y, 8);
  if (xs == 6 && ys == 6) {
    if (x[0] == y[0] && x[1] == y[1]) return std::memcmp(x, y, 6);
    const int a = yy(x), b = yy(y);
    const bool a20 = a < threshold, b20 = b < threshold;
    if (a20 != b20) return a20 ? 1 : -1;
    return order(a, b);
  }
  const bool x6 = xs == 6;
  const char* six = x6 ? x : y;
  const char* eight = x6 ? y : x;
  char wide[8];
  const bool c20 = yy(six) < threshold;
  wide[0] = c20 ? '2' : '1';
  wide[1] = c20 ? '0' : '9';
  std::memcpy(wide + 2, six, 6);
  const int c = std::memcmp(wide, eight, 8);
  return x6 ? c : -c;
}

int national_order(const char* x, int xs, const char* y, int ys) {
  // Values of one column have equal lengths; otherwise the shorter length
  // decides first and then whatever the longer value holds beyond it.
  const int n = xs < ys ? xs : ys;
  int c = std::memcmp(x, y, static_cast<size_t>(n));
  if (c || xs == ys) return c;
  const char* excess = xs > ys ? x + n : y + n;
  const int m = (xs > ys ? xs : ys) - n;
  for (int i = 0; i < m; ++i) {
    const unsigned char b = static_cast<unsigned char>(excess[i]);
    const bool blank_unit = (i % 2 == 0) ? (b == ' ' || b == 0) : b == 0;
    if (!blank_unit) return xs > ys ? 1 : -1;
  }
  return 0;
}

int same_type(const char* x, int xs, const char* y, int ys, int type, uint32_t options,
              dl_data_globals_t* g, int32_t* diff) {
  const bool skip = (options & DL_DATA_OPT_LEADBLANK) != 0;
  const int cls = dl_datatype_class(type);
  if (cls == DL_CLASS_CHARACTER || cls == DL_CLASS_DATE) {
    const bool xn = dl_data_is_pseudo_NULL(x, type, xs) == 1;
    const bool yn = dl_data_is_pseudo_NULL(y, type, ys) == 1;
    if (xn || yn) {
      *diff = xn && yn ? 0 : xn ? -1 : 1;
      return 0;
    }
    if (cls == DL_CLASS_DATE && g->intz != g->outtz)
      return dl_data_date_compare(reinterpret_cast<const dl_data_t*>(x), type, xs,
                                  reinterpret_cast<const dl_data_t*>(y), type, ys, g, diff);
  }
  int32_t rc;
  switch (type) {
    case DL_DT_MIXED:
      *diff = dl_data_char_diff(x, xs, y, ys, 0);
      return 0;
    case DL_DT_CHARACTER: case DL_DT_VARCHAR: case DL_DT_CLOB:
      *diff = dl_data_char_diff(x, xs, y, ys, skip);
      return 0;
    case DL_DT_UNSIGNED_CHARACTER: case DL_DT_ROWID:
      return DL_CONV_NOT_SUPPORTED;
    case DL_DT_NATIONAL_CHARACTER: case DL_DT_NATIONAL_VARCHAR: case DL_DT_NATIONAL_CLOB:
      *diff = national_order(x, xs, y, ys);
      return 0;
    case DL_DT_STRING: {
      const char* a;
      const char* b;
      int an, bn;
      if ((rc = text_of(x, type, xs, false, &a, &an)) || (rc = text_of(y, type, ys, true, &b, &bn)))
        return rc;
      const int n = an < bn ? an : bn;
      const int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
      *diff = c ? c : order(an, bn);
      return 0;
    }
    case DL_DT_NATIONAL_STRING:
      return dl_data_char_compare(reinterpret_cast<const dl_data_t*>(x), type, xs,
                                  reinterpret_cast<const dl_data_t*>(y), type, ys, g, diff);
    case DL_DT_INTEGER: case DL_DT_QVL_LATITUDE: case DL_DT_QVL_LONGITUDE:
    case DL_DT_UNSIGNED_INTEGER: {
      const int c = type == DL_DT_UNSIGNED_INTEGER ? 400 : 300;
      if (xs != ys || (xs != 1 && xs != 2 && xs != 4 && xs != 8)) {
        if (xs == ys) {
          *diff = 0;
          return 0;
        }
      }
      return dl_data_int_int_compare(reinterpret_cast<const dl_data_t*>(x), c, xs,
                                     reinterpret_cast<const dl_data_t*>(y), c, ys, diff);
    }
    case DL_DT_BOOLEAN: {
      const unsigned char a = static_cast<unsigned char>(x[0]), b = static_cast<unsigned char>(y[0]);
      *diff = a < b ? -1 : a ^ b;
      return 0;
    }
    case DL_DT_FLOAT:
      if (xs == 4 && ys == 4)
        *diff = dl_data_float_diff(load<float>(x), load<float>(y));
      else
        *diff = dl_data_double_diff(xs == 4 ? load<float>(x) : load<double>(x),
                                    ys == 4 ? load<float>(y) : load<double>(y));
      return 0;
    case DL_DT_ANSI_DATE:
      if (xs < 10 || ys < 10) return DL_CONV_BAD_LENGTH;
      *diff = std::memcmp(x, y, 10);
      return 0;
    case DL_DT_INFORMIX_DATE:
      *diff = order(load<int32_t>(x), load<int32_t>(y));
      return 0;
    case DL_DT_ODBC_DATE: {
      int c = order(load<int16_t>(x), load<int16_t>(y));
      if (!c) c = order(load<uint16_t>(x, 2), load<uint16_t>(y, 2));
      if (!c) c = order(load<uint16_t>(x, 4), load<uint16_t>(y, 4));
      *diff = c;
      return 0;
    }
    case DL_DT_ASCII_DATE:
      *diff = ascii_date_order(x, xs, y, ys, g);
      return 0;
    case DL_DT_CHAR_QVL_DATE: case DL_DT_CHAR_QVL_TIME: case DL_DT_CHAR_QVL_DATETIME:
    case DL_DT_QVL_DATE: case DL_DT_QVL_TIME: case DL_DT_QVL_DATETIME:
      if (xs == ys && g->formats[0].ui == g->formats[1].ui) {
        *diff = std::memcmp(x, y, static_cast<size_t>(xs));
        return 0;
      }
      return dl_data_date_compare(reinterpret_cast<const dl_data_t*>(x), type, xs,
                                  reinterpret_cast<const dl_data_t*>(y), type, ys, g, diff);
    case DL_DT_ANSI_TIME:
      if (xs < 11 || ys < 11) return DL_CONV_BAD_LENGTH;
      *diff = std::memcmp(x, y, 11);
      return 0;
    case DL_DT_ODBC_TIME: {
      int c = 0;
      for (int at = 0; at < 6 && !c; at += 2) c = order(load<uint16_t>(x, at), load<uint16_t>(y, at));
      *diff = c;
      return 0;
    }
    case DL_DT_ANSI_DATETIME:
      if (xs < 22 || ys < 22) return DL_CONV_BAD_LENGTH;
      *diff = std::memcmp(x, y, x[10] == y[10] ? 22 : 10);
      return 0;
    case DL_DT_VMS_DATETIME:
      *diff = order(load<int64_t>(x), load<int64_t>(y));
      return 0;
    case DL_DT_ORACLE_DATETIME:
      *diff = std::memcmp(x, y, 7);
      return 0;
    case DL_DT_SQLSERVER_DATETIME: {
      int c;
      if (xs == 8 && ys == 8) {
        c = order(load<int32_t>(x), load<int32_t>(y));
        if (!c) c = order(load<int32_t>(x, 4), load<int32_t>(y, 4));
      } else if (xs == 4 && ys == 4) {
        c = order(load<uint16_t>(x), load<uint16_t>(y));
        if (!c) c = order(load<uint16_t>(x, 2), load<uint16_t>(y, 2));
      } else {
        const int64_t dx = xs == 4 ? load<uint16_t>(x) : load<int32_t>(x);
        const int64_t dy = ys == 4 ? load<uint16_t>(y) : load<int32_t>(y);
        c = order(dx, dy);
        if (!c) {
          const double mx = xs == 4 ? load<uint16_t>(x, 2) : load<int32_t>(x, 4) / 18000.0;
          const double my = ys == 4 ? load<uint16_t>(y, 2) : load<int32_t>(y, 4) / 18000.0;
          c = dl_data_double_diff(mx, my);
        }
      }
      *diff = c;
      return 0;
    }
    case DL_DT_C_DATETIME: {
      int64_t a = xs == 4 ? load<int32_t>(x) : load<int64_t>(x);
      int64_t b = ys == 4 ? load<int32_t>(y) : load<int64_t>(y);
      *diff = order(a, b);
      return 0;
    }
    case DL_DT_INFORMIX_DATETIME: {
      const dl_data_inf_datetime_t a = load<dl_data_inf_datetime_t>(x);
      const dl_data_inf_datetime_t b = load<dl_data_inf_datetime_t>(y);
      if (a.qual == b.qual) {
        const unsigned na = a.num_bytes < 16 ? a.num_bytes : 16;
        const unsigned nb = b.num_bytes < 16 ? b.num_bytes : 16;
        int c = std::memcmp(a.digits, b.digits, na < nb ? na : nb);
        *diff = c ? c : order(na, nb);
        return 0;
      }
      dl_data_datetime_t dx, dy;
      if ((rc = read_side(x, type, xs, g, false, &dx)) || (rc = read_side(y, type, ys, g, true, &dy)))
        return rc;
      *diff = dl_data_datetime_diff(&dx, &dy, 1200);
      return 0;
    }
    case DL_DT_ODBC_DATETIME: {
      int c = order(load<int16_t>(x), load<int16_t>(y));
      for (int at = 2; at < 12 && !c; at += 2) c = order(load<uint16_t>(x, at), load<uint16_t>(y, at));
      if (!c) c = order(load<uint32_t>(x, 12), load<uint32_t>(y, 12));
      *diff = c;
      return 0;
    }
    case DL_DT_ORACLE_ROWID: {
      if (std::memcmp(x, y, static_cast<size_t>(xs < ys ? xs : ys)) == 0) {
        *diff = 0;
        return 0;
      }
      const dl_data_ora_rowid_t a = load<dl_data_ora_rowid_t>(x);
      const dl_data_ora_rowid_t b = load<dl_data_ora_rowid_t>(y);
      int c = order(a.ridobj, b.ridobj);
      if (!c) c = order(a.file, b.file);
      if (!c) c = order(a.block, b.block);
      if (!c) c = order(a.row, b.row);
      *diff = c;
      return 0;
    }
    case DL_DT_RMS_ROWID: {
      int c = order(load<uint32_t>(x), load<uint32_t>(y));
      if (!c) c = order(load<uint16_t>(x, 4), load<uint16_t>(y, 4));
      *diff = c;
      return 0;
    }
    case DL_DT_FLATFILE_ROWID: case DL_DT_INFORMIX_ROWID: case DL_DT_SQLSERVER_ROWID:
    case DL_DT_SQLDEV_ROWID: case DL_DT_TBLDEV_ROWID:
      *diff = order(load<uint32_t>(x), load<uint32_t>(y));
      return 0;
    case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: {
      const char* a;
      const char* b;
      int an, bn;
      if ((rc = text_of(x, type, xs, false, &a, &an)) || (rc = text_of(y, type, ys, true, &b, &bn)))
        return rc;
      *diff = dl_data_char_diff(a, an, b, bn, skip);
      return 0;
    }
    case DL_DT_BLOB:
      if (xs != ys) return DL_CONV_BAD_LENGTH;
      *diff = xs ? std::memcmp(x, y, static_cast<size_t>(xs)) : 0;
      return 0;
    case DL_DT_QVL_BLOB: {
      if (xs < 4 || ys < 4) return DL_CONV_BAD_LENGTH;
      const uint32_t a = load<uint32_t>(x), b = load<uint32_t>(y);
      if (a != b) return DL_CONV_BAD_LENGTH;
      if (a > static_cast<uint32_t>(xs - 4) || a > static_cast<uint32_t>(ys - 4))
        return DL_CONV_NOT_STRING;
      *diff = a ? std::memcmp(x + 4, y + 4, a) : 0;
      return 0;
    }
    default:
      return DL_CONV_UNKNOWN_TYPE;
  }
}

int mixed_types(const dl_data_t* x, int xt, int xs, const dl_data_t* y, int yt, int ys,
                dl_data_globals_t* g, int32_t* diff) {
  int32_t rc;
  int32_t d = 0;
  if (dl_datatype_class(xt) == DL_CLASS_FLOAT)
    return dl_data_float_compare(x, xt, xs, y, yt, ys, g, diff);
  if (dl_datatype_class(yt) == DL_CLASS_FLOAT) {
    rc = dl_data_float_compare(y, yt, ys, x, xt, xs, g, &d);
    *diff = -d;
    return rc;
  }
  if (is_integer_kind(xt)) return dl_data_int_compare(x, xt, xs, y, yt, ys, g, diff);
  if (is_integer_kind(yt)) {
    swap_sides(g);
    rc = dl_data_int_compare(y, yt, ys, x, xt, xs, g, &d);
    swap_sides(g);
    *diff = -d;
    return rc;
  }
  if (dl_datatype_class(xt) == DL_CLASS_CHARACTER)
    return dl_data_char_compare(x, xt, xs, y, yt, ys, g, diff);
  if (dl_datatype_class(yt) == DL_CLASS_CHARACTER) {
    swap_sides(g);
    rc = dl_data_char_compare(y, yt, ys, x, xt, xs, g, &d);
    swap_sides(g);
    *diff = -d;
    return rc;
  }
  return dl_data_date_compare(x, xt, xs, y, yt, ys, g, diff);
}

// Reads the further arguments into the working area.
void read_further(uint32_t o, va_list ap, dl_data_globals_t* g) {
  if (o & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT)) {
    const unsigned char* f = va_arg(ap, const unsigned char*);
    if (f) {
      if (o & DL_DATA_OPT_INFMT) {
        g->formats[0].ui = f[0];
        g->formats[1].ui = (o & DL_DATA_OPT_OUTFMT) ? f[1] : f[0];
      } else {
        g->formats[0].ui = g->formats[1].ui = f[0];
      }
    }
  }
  if (o & DL_DATA_OPT_THRESH) {
    const uint8_t* t = va_arg(ap, const uint8_t*);
    if (t) {
      g->century_threshold = *t;
      g->use_threshold = true;
    }
  }
  if (o & (DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ)) {
    const int32_t* z = va_arg(ap, const int32_t*);
    if (z) {
      if (o & DL_DATA_OPT_INTZ) {
        g->intz = z[0];
        if (o & DL_DATA_OPT_OUTTZ) g->outtz = z[1];
      } else {
        g->outtz = z[0];
      }
    }
  }
  if (o & (DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC)) {
    int** p = va_arg(ap, int**);
    if (p) {
      if (o & DL_DATA_OPT_INPIC) {
        g->inpics = p[0];
        if (o & DL_DATA_OPT_OUTPIC) g->outpics = p[1];
      } else {
        g->outpics = p[0];
      }
    }
  }
}

}  // namespace

extern "C" int32_t dl_data_compare(const void* X, int32_t x_type, int32_t x_size, const void* Y,
                                   int32_t y_type, int32_t y_size, int32_t options,
                                   int32_t* difference, ...) {
  dl_data_init();
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  const uint32_t o = static_cast<uint32_t>(options);
  if (!X || !Y || !difference) return DL_CONV_NULL_POINTER;
  int xt = x_type, yt = y_type;
  const char* x = static_cast<const char*>(X);
  const char* y = static_cast<const char*>(Y);
  dl_data_t xa, ya;  // aligned private copies of short values
  int32_t rc;
  if (!(o & DL_DATA_OPT_OPT)) {
    if (x_size < 0 || y_size < 0) return DL_CONV_BAD_LENGTH;
    if ((rc = dl_data_validate_length(x_type, x_size))) return rc;
    if ((rc = dl_data_validate_length(y_type, y_size))) return rc;
    if ((rc = dl_data_apply_data_scope(x_type, x_size, 1, &xt))) return rc;
    if ((rc = dl_data_apply_data_scope(y_type, y_size, 1, &yt))) return rc;
    if (x_size <= 255 && dl_data_needs_alignment(x, xt, x_size) == 1) {
      std::memcpy(&xa, x, static_cast<size_t>(x_size));
      x = xa.c;
    }
    if (y_size <= 255 && dl_data_needs_alignment(y, yt, y_size) == 1) {
      std::memcpy(&ya, y, static_cast<size_t>(y_size));
      y = ya.c;
    }
  }
  if (o & ~uint32_t{DL_DATA_OPT_OPT | DL_DATA_OPT_LEADBLANK}) {
    va_list ap;
    va_start(ap, difference);
    read_further(o, ap, &g);
    va_end(ap);
  }
  // Format bytes matter only where a date is read.
  if (dl_datatype_class(xt) == DL_CLASS_DATE || dl_datatype_class(yt) == DL_CLASS_DATE) {
    if (!g.formats[0].ui) dl_data_get_fmt(xt, x_size, DL_DATA_OPT_INFMT, &g);
    if (!g.formats[1].ui) dl_data_get_fmt(yt, y_size, DL_DATA_OPT_OUTFMT, &g);
  }
  *difference = 0;
  if (xt == yt) return same_type(x, x_size, y, y_size, xt, o, &g, difference);
  return mixed_types(reinterpret_cast<const dl_data_t*>(x), xt, x_size,
                     reinterpret_cast<const dl_data_t*>(y), yt, y_size, &g, difference);
}
