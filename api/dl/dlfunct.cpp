// Scalar routines of the SQL dialect: LIKE, rounding, external routines,
// random-number handles, degree trigonometry and geographic distance.

#include "dlfunct.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dldata.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlthread.h"
#include "dlutil.h"
#include "dlutstr.h"

// ---------------------------------------------------------------- LIKE

namespace {

thread_local uint64_t like_steps = 0;

enum LikeKind { kLikeWild, kLikeAny, kLikeChar, kLikeExact };

// One mask element: a run of wildcards, or something that consumes exactly
// one string character.
struct LikeElem {
  LikeKind kind;
  unsigned char c;
  int next;  // mask position after the element
};

// The element at mask position m (m < k), read with no escape pending. An
// escape character that is the mask's last character is an ordinary one:
// as '%' the wildcard, as '_' any character, else only itself.
LikeElem like_elem(const unsigned char* mask, int k, int m, unsigned char esc) {
  unsigned char c = mask[m];
  if (c == esc && m + 1 < k) {
    unsigned char t = mask[m + 1];
    return {t == esc ? kLikeExact : kLikeChar, t, m + 2};
  }
  if (c == '%') {
    int n = m + 1;
    while (n < k && mask[n] == '%') ++n;
    return {kLikeWild, c, n};
  }
  if (c == '_') return {kLikeAny, c, m + 1};
  if (c == esc) return {kLikeExact, c, m + 1};
  return {kLikeChar, c, m + 1};
}

bool like_char_matches(const LikeElem& e, unsigned char s, bool nocase) {
  ++like_steps;
  switch (e.kind) {
    case kLikeAny:
      return true;
    case kLikeExact:
      return s == e.c;
    default:
      return s == e.c || (nocase && dl_locale_tolower(s) == dl_locale_tolower(e.c));
  }
}

bool like_only_percents(const unsigned char* mask, int from, int k) {
  for (int i = from; i < k; ++i)
    if (mask[i] != '%') return false;
  return true;
}

}  // namespace

// Every element but the wildcard consumes exactly one character, so only
// the latest wildcard ever needs to take more: a failure after it moves its
// start one character on, and earlier wildcards never need to be revisited.
// That keeps the walk within (string length + 1) x (mask length + 1) steps.
extern "C" bool dl_like(const char* pString, int pStringLength, const char* pMask, int pMaskLength,
                        int pOp, char pEscape) {
  const auto* str = reinterpret_cast<const unsigned char*>(pString);
  const auto* mask = reinterpret_cast<const unsigned char*>(pMask);
  int n = str ? pStringLength : 0;
  int k = mask ? pMaskLength : 0;
  if (n < 1) return like_only_percents(mask, 0, k < 0 ? 0 : k);
  if (k < 1) return false;
  const bool nocase = pOp == DL_LIKE_OP_ILIKE;
  const auto esc = static_cast<unsigned char>(pEscape);
  int s = 0, m = 0;
  int star_m = -1, star_s = 0;  // mask after the latest wildcard, where its run ends
  while (s < n) {
    if (m < k) {
      LikeElem e = like_elem(mask, k, m, esc);
      if (e.kind == kLikeWild) {
        if (e.next == k) return true;
        star_m = m = e.next;
        star_s = s;
        continue;
      }
      if (like_char_matches(e, str[s], nocase)) {
        ++s;
        m = e.next;
        continue;
      }
    }
    if (star_m < 0) return false;
    s = ++star_s;
    m = star_m;
  }
  return like_only_percents(mask, m, k);
}

extern "C" uint64_t dl_like_steps(void) { return like_steps; }

// ------------------------------------------------------------ Rounding

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

int64_t clamp_to_int64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Scales |d| by ten per digit, rounds or truncates and scales back. The
// repeated steps (not one power of ten) decide the last bits of the result.
double round_digits(double d, int digits, bool truncate) {
  if (std::isnan(d) || std::isinf(d)) return d;
  bool negative = d < 0;
  double v = negative ? -d : d;
  const double factor = digits > 0 ? 10.0 : 0.1;
  const int64_t steps = digits > 0 ? digits : -static_cast<int64_t>(digits);
  int64_t done = 0;
  for (; done < steps && v != 0.0; ++done) {
    v *= factor;
    if (std::isinf(v)) return d;  // beyond a double's precision: nothing to round
  }
  if (v == 0.0) return negative ? -0.0 : 0.0;
  v = truncate ? std::trunc(v) : std::round(v);
  for (int64_t i = 0; i < done; ++i) v /= factor;
  return negative ? -v : v;
}

// n moved up to a multiple of |m| in a wide type; the caller fits it.
template <typename Wide>
Wide mround_wide(Wide n, Wide m) {
  if (m == 0) return n;
  if (m < 0) m = -m;
  Wide r = n % m;
  if (r == 0) return n;
  return r > 0 ? n - r + m : n - r;
}

}  // namespace

extern "C" int64_t dl_ceiling(double d) { return clamp_to_int64(std::ceil(d)); }
extern "C" int64_t dl_floor(double d) { return clamp_to_int64(std::floor(d)); }
extern "C" double dl_round(double d, int digits) { return round_digits(d, digits, false); }
extern "C" double dl_trunc(double d, int digits) { return round_digits(d, digits, true); }

extern "C" int dl_mround(int n, int m) {
  int64_t r = mround_wide<int64_t>(n, m);
  if (r > std::numeric_limits<int>::max()) r -= m < 0 ? -static_cast<int64_t>(m) : m;
  return static_cast<int>(r);
}

extern "C" int64_t dl_mround64(int64_t n, int64_t m) {
  __int128 r = mround_wide<__int128>(n, m);
  if (r > std::numeric_limits<int64_t>::max()) r -= m < 0 ? -static_cast<__int128>(m) : m;
  return static_cast<int64_t>(r);
}

extern "C" int64_t dl_abs64(int64_t n) {
  if (n == std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::max();
  return n < 0 ? -n : n;
}

// ----------------------------------------------------- External routines

namespace {

int external_null_arg(dl_status_t* status, const char* name, int line) {
  dl_status_fail(status, DL_NULL_ARGUMENT, __FILE__, nullptr, line);
  dl_status_text(status->buffer, name);
  dl_status_text(status->msgs[0], name);
  dl_status_text(status->msgs[1], "dl_external");
  return status->error;
}

}  // namespace

extern "C" int32_t dl_external(dl_external_rptr_t routine_ptr, char* environment_file, void* input,
                               int32_t input_datatype, int32_t input_length, char* input_options,
                               void* output, int32_t output_datatype, int32_t output_length,
                               dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!environment_file) return external_null_arg(status, "environment file", __LINE__);
  if (!routine_ptr) return external_null_arg(status, "routine pointer", __LINE__);
  if (!input) return external_null_arg(status, "input", __LINE__);
  if (!input_options) return external_null_arg(status, "input_options", __LINE__);
  if (!output) return external_null_arg(status, "output", __LINE__);
  int32_t result;
  try {
    result = routine_ptr(environment_file, input, input_datatype, input_length, input_options,
                         output, output_datatype, output_length);
  } catch (...) {
    dl_status_fail(status, DL_EXCEPTION, __FILE__, nullptr, __LINE__);
    dl_status_text(status->buffer, "exception thrown by the external routine");
    dl_status_text(status->native_error, status->buffer);
    return status->error;
  }
  if (result != 0) {
    dl_status_fail(status, DL_EXTERNAL_FAILED, __FILE__, nullptr, __LINE__);
    status->info = result;
  }
  return status->error;
}

// ---------------------------------------------- Random-number generators

namespace {

dl::GlobalObject<dl::Mtx> Dl_rand_mtx("Dl_rand_mtx", __FILE__, __LINE__);
dl_rand_t** Dl_rands = nullptr;  // indexed by handle; entry 0 unused
int Dl_avail_rands = 0;
int Dl_used_rands = 0;

constexpr int kRandTableStep = 16;

dl_rand_t* rand_lookup(int32_t handle) {
  dl::MtxGuard guard(Dl_rand_mtx.obj);
  if (handle < 1 || handle >= Dl_avail_rands) return nullptr;
  return Dl_rands[handle];
}

// Stores rec under the lowest free number; 0 when the table cannot grow.
int rand_table_add(dl_rand_t* rec) {
  dl::MtxGuard guard(Dl_rand_mtx.obj);
  int h = 1;
  while (h < Dl_avail_rands && Dl_rands[h]) ++h;
  if (h >= Dl_avail_rands) {
    int grown = Dl_avail_rands ? Dl_avail_rands + kRandTableStep : kRandTableStep;
    void* p = dl_mem_irecalloc(DL_MEM_OVHD_HANDLE, Dl_rands, grown, sizeof(dl_rand_t*),
                               Dl_avail_rands, alignof(dl_rand_t*), __FILE__, __LINE__);
    if (!p) return 0;
    Dl_rands = static_cast<dl_rand_t**>(p);
    Dl_avail_rands = grown;
  }
  Dl_rands[h] = rec;
  ++Dl_used_rands;
  rec->handle = h;
  return h;
}

void rand_free(dl_rand_t* rec) {
  if (rec->bitmap) dl_mem_ifree(DL_MEM_DATA_HANDLE, rec->bitmap, __FILE__, __LINE__);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, rec, __FILE__, __LINE__);
}

uint32_t rand_arg(const void* p, uint32_t dflt) {
  if (!p) return dflt;
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The first value from v up that was not given yet, marked as given; past
// the ceiling the search starts once more from the floor.
int32_t rand_unique(dl_rand_t* rec, uint32_t v, uint32_t* out) {
  uint64_t x = v;
  int wraps = 0;
  for (;;) {
    if (x > rec->ceiling) {
      if (++wraps == 2) return DL_RAND_EXHAUSTED;
      x = rec->floor;
      continue;
    }
    uint32_t& word = rec->bitmap[x >> 5];
    if (word == 0xFFFFFFFFu) {
      x = (x | 31u) + 1;
      continue;
    }
    uint32_t bit = 1u << (x & 31u);
    if (!(word & bit)) {
      word |= bit;
      *out = static_cast<uint32_t>(x);
      return 0;
    }
    ++x;
  }
}

}  // namespace

extern "C" int32_t dl_random_init(int32_t datatype, int32_t length, void* seed, void* floor,
                                  void* ceiling, int32_t unique, int32_t* handle, int32_t) {
  if (!handle) return DL_NULL_ARGUMENT;
  if (datatype != DL_DT_UNSIGNED_INTEGER || length != 4) return DL_NOT_SUPPORTED;
  auto* rec = static_cast<dl_rand_t*>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, sizeof(dl_rand_t),
                                                     alignof(dl_rand_t), __FILE__, __LINE__));
  if (!rec) return DL_NO_MEMORY;
  int h = rand_table_add(rec);
  if (h == 0) {
    rand_free(rec);
    return DL_NO_MEMORY;
  }
  *handle = h;
  rec->datatype = DL_DT_UNSIGNED_INTEGER;
  rec->length = 4;
  rec->seed = rand_arg(seed, 0);
  rec->floor = rand_arg(floor, 1);
  rec->ceiling = rand_arg(ceiling, 0xFFFFFFFFu);
  if (rec->ceiling < rec->floor) {
    dl_random_close(h, 0);
    return DL_RAND_BAD_RANGE;
  }
  rec->one_value = rec->floor == rec->ceiling;
  if (unique) {
    rec->unique = 1;
    rec->bitmap_size = rec->ceiling / 32 + 1;
    rec->bitmap = static_cast<uint32_t*>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, rec->bitmap_size,
                                                        sizeof(uint32_t), alignof(uint32_t),
                                                        __FILE__, __LINE__));
    if (!rec->bitmap) {
      dl_random_close(h, 0);
      return DL_NO_MEMORY;
    }
  }
  dl_srand(rec->seed);
  return 0;
}

extern "C" int32_t dl_random(int32_t handle, void* random_number, int32_t) {
  if (!random_number) return DL_NULL_ARGUMENT;
  uint32_t v;
  if (handle < 1) {
    v = static_cast<uint32_t>(dl_rand32());
    std::memcpy(random_number, &v, sizeof v);
    return 0;
  }
  dl_rand_t* rec = rand_lookup(handle);
  if (!rec) return DL_RAND_NOT_OPEN;
  if (rec->one_value) {
    v = rec->ceiling;
  } else {
    v = static_cast<uint32_t>(dl_rand32());
    if (v < rec->floor || v > rec->ceiling) v = rec->floor + v % (rec->ceiling - rec->floor + 1);
  }
  if (rec->unique) {
    int32_t rc = rand_unique(rec, v, &v);
    if (rc != 0) return rc;
  }
  ++rec->calls;
  std::memcpy(random_number, &v, sizeof v);
  return 0;
}

extern "C" int32_t dl_random_reset(int32_t handle, int32_t) {
  dl_rand_t* rec = rand_lookup(handle);
  if (!rec) return DL_RAND_NOT_OPEN;
  rec->calls = 0;
  dl_srand(rec->seed);
  if (rec->bitmap) std::memset(rec->bitmap, 0, sizeof(uint32_t) * rec->bitmap_size);
  return 0;
}

extern "C" int32_t dl_random_close(int32_t handle, int32_t) {
  dl::MtxGuard guard(Dl_rand_mtx.obj);
  if (handle < 1 || handle >= Dl_avail_rands || !Dl_rands[handle]) return DL_RAND_NOT_OPEN;
  rand_free(Dl_rands[handle]);
  Dl_rands[handle] = nullptr;
  --Dl_used_rands;
  return 0;
}

// ---------------------------------------------------- Degree trigonometry

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kAsinHalf = 0.5235987755982989;  // asin(0.5)
constexpr double kAcosHalf = 1.0471975511965979;  // acos(0.5)
constexpr double kAtanOne = 0.7853981633974483;   // atan(1.0)

// The library's own sine of 30 and cosine of 60 degrees: dividing by them
// makes the scaled functions exact at those angles. The angles are read
// through volatiles so that the compiler cannot fold the calls with a sine
// of its own that might differ in the last bit.
volatile double trig_thirty = 30.0;
volatile double trig_sixty = 60.0;
const double sin_30 = std::sin(trig_thirty * kDegToRad);
const double one_minus_cos_60 = 1.0 - std::cos(trig_sixty * kDegToRad);

double dl_trig_sind_0_to_30(double x) { return (std::sin(x * kDegToRad) / sin_30) * 0.5; }

double dl_trig_cosd_0_to_60(double x) {
  return 1.0 - ((1.0 - std::cos(x * kDegToRad)) / one_minus_cos_60) * 0.5;
}

double dl_trig_sind_q1(double x) {
  return x <= 30.0 ? dl_trig_sind_0_to_30(x) : dl_trig_cosd_0_to_60(90.0 - x);
}

double dl_trig_cosd_q1(double x) {
  return x <= 60.0 ? dl_trig_cosd_0_to_60(x) : dl_trig_sind_0_to_30(90.0 - x);
}

volatile double trig_45 = 45.0;
const double tan_45 = dl_trig_sind_q1(trig_45) / dl_trig_cosd_q1(trig_45);
const double cot_45 = dl_trig_cosd_q1(trig_45) / dl_trig_sind_q1(trig_45);

// Reduces x to 0..90 degrees for sine-like functions; flips *sign as the
// quadrant asks. With `odd_past_90` (tangent, cotangent) the second quadrant
// flips the sign too.
double trig_reduce(double x, double* sign, bool odd_past_90) {
  double r = std::fmod(x, 360.0);
  *sign = 1.0;
  if (r < 0) {
    r = -r;
    *sign = -*sign;
  }
  if (r > 180.0) {
    r = 360.0 - r;
    *sign = -*sign;
  }
  if (r > 90.0) {
    r = 180.0 - r;
    if (odd_past_90) *sign = -*sign;
  }
  return r;
}

double asind_nonneg(double x) {
  return x <= 0.5 ? (std::asin(x) / kAsinHalf) * 30.0 : 90.0 - (std::acos(x) / kAcosHalf) * 60.0;
}

}  // namespace

extern "C" double dl_sind(double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return std::numeric_limits<double>::quiet_NaN();
  double sign;
  double r = trig_reduce(x, &sign, false);
  return sign * dl_trig_sind_q1(r);
}

extern "C" double dl_cosd(double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return std::numeric_limits<double>::quiet_NaN();
  double r = std::fabs(std::fmod(x, 360.0));
  double sign = 1.0;
  if (r > 180.0) r = 360.0 - r;
  if (r > 90.0) {
    r = 180.0 - r;
    sign = -1.0;
  }
  return sign * dl_trig_cosd_q1(r);
}

extern "C" double dl_tand(double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return std::numeric_limits<double>::quiet_NaN();
  double sign;
  double r = trig_reduce(x, &sign, true);
  double t = dl_trig_sind_q1(r) / dl_trig_cosd_q1(r);
  double result = sign * (t / tan_45);
  return result == 0.0 ? 0.0 : result;
}

extern "C" double dl_cotd(double x) {
  if (std::isnan(x)) return x;
  double sign;
  double r = trig_reduce(x, &sign, true);
  if (std::isnan(r)) return r;
  double c = dl_trig_cosd_q1(r) / dl_trig_sind_q1(r);
  double result = sign * (c / cot_45);
  return result == 0.0 ? 0.0 : result;
}

extern "C" double dl_asind(double x) {
  if (std::isnan(x)) return x;
  if (!(x >= -1.0 && x <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  return x >= 0 ? asind_nonneg(x) : -asind_nonneg(-x);
}

extern "C" double dl_acosd(double x) {
  if (std::isnan(x)) return x;
  if (!(x >= -1.0 && x <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  if (x < 0) return 90.0 + asind_nonneg(-x);
  return x <= 0.5 ? 90.0 - (std::asin(x) / kAsinHalf) * 30.0 : (std::acos(x) / kAcosHalf) * 60.0;
}

extern "C" double dl_atand(double x) {
  if (std::isnan(x)) return x;
  return (std::atan(x) / kAtanOne) * 45.0;
}

extern "C" double dl_atan2d(double y, double x) {
  if (std::isnan(y)) return y;
  if (std::isnan(x)) return x;
  return (std::atan2(y, x) / kAtanOne) * 45.0;
}

extern "C" double dl_cot(double x) {
  double t = std::tan(x);
  if (std::isnan(t)) return t;
  if (t != 0.0) return 1.0 / t;
  return std::copysign(std::numeric_limits<double>::infinity(), t);
}

extern "C" double dl_degrees_to_radians(double degrees) { return degrees * kDegToRad; }
extern "C" double dl_radians_to_degrees(double radians) { return radians * kRadToDeg; }

// ------------------------------------------------- Geographic distance

namespace {

constexpr int kUnits = 6;  // miles, yards, feet, kilometres, metres, nautical miles
constexpr double kEarthRadius[kUnits] = {3958.76, 6967417.6, 20902252.8, 6371.01, 6371010, 3440.07};
constexpr double kLatDegreesPerUnit[kUnits] = {0.014473163189982022,  8.223388176126148e-06,
                                               2.74112939204205e-06,  0.008993206663167325,
                                               8.993206663167324e-06, 0.016655418629560215};
constexpr double kRangeMargin = 1.07;
constexpr double kCosOneDegree = 0.999847695;

// The index of the first unit bit set, -1 for none.
int unit_index(int unit) {
  for (int i = 0; i < kUnits; ++i)
    if (unit & (1 << i)) return i;
  return -1;
}

int unit_index_or_miles(int unit) {
  int i = unit_index(unit);
  return i < 0 ? 0 : i;
}

// One step of a unit conversion: multiply or divide by a factor.
struct UnitStep {
  char op;  // '*', '/', or 0 for none
  double v;
};
struct UnitConversion {
  UnitStep first, second;
};

constexpr double kMilesPerKm = 0.621371192;
constexpr double kMetresPerMile = 1609.344000614692;
constexpr double kMilesPerNm = 1.15077944;

// kUnitTable[from][to]; the diagonal is never used.
constexpr UnitConversion kUnitTable[kUnits][kUnits] = {
    {{{0, 0}, {0, 0}},
     {{'*', 1760}, {0, 0}},
     {{'*', 5280}, {0, 0}},
     {{'/', kMilesPerKm}, {0, 0}},
     {{'*', kMetresPerMile}, {0, 0}},
     {{'/', kMilesPerNm}, {0, 0}}},
    {{{'/', 1760}, {0, 0}},
     {{0, 0}, {0, 0}},
     {{'*', 3}, {0, 0}},
     {{'/', 1760}, {'/', kMilesPerKm}},
     {{'/', 1760}, {'*', kMetresPerMile}},
     {{'/', 1760}, {'/', kMilesPerNm}}},
    {{{'/', 5280}, {0, 0}},
     {{'/', 3}, {0, 0}},
     {{0, 0}, {0, 0}},
     {{'/', 5280}, {'/', kMilesPerKm}},
     {{'/', 5280}, {'*', kMetresPerMile}},
     {{'/', 5280}, {'/', kMilesPerNm}}},
    {{{'*', kMilesPerKm}, {0, 0}},
     {{'*', 1093.61329792}, {0, 0}},
     {{'*', 3280.83989376}, {0, 0}},
     {{0, 0}, {0, 0}},
     {{'*', 1000}, {0, 0}},
     {{'/', 1.852}, {0, 0}}},
    {{{'/', 1000}, {'*', kMilesPerKm}},
     {{'/', 1000}, {'*', 1093.61329792}},
     {{'/', 1000}, {'*', 3280.83989376}},
     {{'/', 1000}, {0, 0}},
     {{0, 0}, {0, 0}},
     {{'/', 1852}, {0, 0}}},
    {{{'*', kMilesPerNm}, {0, 0}},
     {{'*', 2025.3718144}, {0, 0}},
     {{'*', 6076.1154432}, {0, 0}},
     {{'*', 1.852}, {0, 0}},
     {{'*', 1852}, {0, 0}},
     {{0, 0}, {0, 0}}},
};

double unit_step(double d, const UnitStep& s) {
  if (s.op == '*') return d * s.v;
  if (s.op == '/') return d / s.v;
  return d;
}

// A failure of the geographic routines: location "file:line".
int geo_fail(dl_status_t* status, int error, const char* name, int line) {
  dl_status_fail(status, error, __FILE__, nullptr, line);
  dl_status_text(status->buffer, name);
  return status->error;
}

int geo_null_arg(dl_status_t* status, const char* name, const char* routine, int line) {
  geo_fail(status, DL_NULL_ARGUMENT, name, line);
  dl_status_text(status->msgs[0], name);
  dl_status_text(status->msgs[1], routine);
  return status->error;
}

// A unit argument that names no distance unit.
int geo_bad_unit(dl_status_t* status, const char* name, int line) {
  geo_fail(status, DL_OPT_UNKNOWN_OPTION, name, line);
  dl_status_text(status->msgs[0], name);
  return status->error;
}

// The central angle in radians between two points given in radians.
using CentralAngle = double (*)(double lat1, double long1, double lat2, double long2);

double haversine_angle(double lat1, double long1, double lat2, double long2) {
  double s_lng = std::sin((long2 - long1) / 2.0);
  double s_lat = std::sin((lat2 - lat1) / 2.0);
  double a = std::cos(lat1) * std::cos(lat2) * s_lng * s_lng + s_lat * s_lat;
  return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

double cosines_angle(double lat1, double long1, double lat2, double long2) {
  double c =
      std::cos(lat2) * std::cos(lat1) * std::cos(long1 - long2) + std::sin(lat2) * std::sin(lat1);
  return std::acos(c);
}

// The great-circle distance by `angle` in `unit` (miles for an unknown one);
// the same point is exactly 0 whatever rounding the formula would give.
int great_circle(double lat1, double long1, double lat2, double long2, double* distance, int unit,
                 CentralAngle angle, const char* routine, int line, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!distance) return geo_null_arg(status, "distance", routine, line);
  if (lat1 == lat2 && long1 == long2) {
    *distance = 0.0;
    return 0;
  }
  *distance = angle(lat1, long1, lat2, long2) * kEarthRadius[unit_index_or_miles(unit)];
  return 0;
}

}  // namespace

extern "C" int dl_haversine_formula(double lat1, double long1, double lat2, double long2,
                                    double* distance, int unit, dl_status_t* status) {
  return great_circle(lat1, long1, lat2, long2, distance, unit, haversine_angle, __func__,
                      __LINE__, status);
}

extern "C" int dl_law_of_cosines_formula(double lat1, double long1, double lat2, double long2,
                                         double* distance, int unit, dl_status_t* status) {
  return great_circle(lat1, long1, lat2, long2, distance, unit, cosines_angle, __func__, __LINE__,
                      status);
}

extern "C" int dl_distance_unit_convert(double* distance, int from_unit, int to_unit,
                                        dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!distance) return geo_null_arg(status, "distance", __func__, __LINE__);
  if (from_unit == to_unit) return 0;
  int to = unit_index(to_unit);
  if (to < 0) return geo_bad_unit(status, "to_unit", __LINE__);
  int from = unit_index(from_unit);
  if (from < 0) return geo_bad_unit(status, "from_unit", __LINE__);
  if (from == to) return 0;
  const UnitConversion& c = kUnitTable[from][to];
  *distance = unit_step(unit_step(*distance, c.first), c.second);
  return 0;
}

extern "C" int dl_compute_longitude(double latitude, double* degrees, int unit,
                                    dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!degrees) return geo_null_arg(status, "degrees", __func__, __LINE__);
  double r = latitude * kDegToRad;
  double c = std::cos(r), s = std::sin(r);
  *degrees = std::acos(c * c * kCosOneDegree + s * s) * kEarthRadius[unit_index_or_miles(unit)];
  return 0;
}

extern "C" int dl_compute_lat_degrees(double distance, double* degrees, int unit,
                                      dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!degrees) return geo_null_arg(status, "degrees", __func__, __LINE__);
  *degrees = distance * kLatDegreesPerUnit[unit_index_or_miles(unit)];
  return 0;
}

extern "C" int dl_compute_range(double latitude, double longitude, double* high_lat,
                                double* high_lng, double* low_lat, double* low_lng, double distance,
                                int unit, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!high_lat) return geo_null_arg(status, "high_lat", __func__, __LINE__);
  if (!high_lng) return geo_null_arg(status, "high_lng", __func__, __LINE__);
  if (!low_lat) return geo_null_arg(status, "low_lat", __func__, __LINE__);
  if (!low_lng) return geo_null_arg(status, "low_lng", __func__, __LINE__);
  double d = distance * kRangeMargin;
  double lat_span, lng_degree;
  if (dl_compute_lat_degrees(d, &lat_span, unit, status) != 0) return status->error;
  if (dl_compute_longitude(latitude, &lng_degree, unit, status) != 0) return status->error;
  double lng_span = d / lng_degree;
  *low_lat = latitude - lat_span;
  *high_lat = latitude + lat_span;
  *low_lng = longitude - lng_span;
  *high_lng = longitude + lng_span;
  return 0;
}

namespace {

constexpr size_t kDegreesTextMax = 255;
constexpr size_t kDegreesPartMax = 7;  // characters of one part

int degrees_invalid(dl_status_t* status, const char* text, int line) {
  geo_fail(status, DL_DEGREES_INVALID, "dl_parse_degrees", line);
  dl_status_text(status->msgs[0], text);
  return status->error;
}

bool degrees_is_decimal(const char* p) {
  for (; *p; ++p)
    if (!dl_locale_isdigit(static_cast<unsigned char>(*p)) && *p != '-' && *p != '.') return false;
  return true;
}

bool degrees_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int dl_parse_degrees(const char* input_value, size_t len, double* degrees,
                                dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!degrees) return geo_null_arg(status, "degrees", __func__, __LINE__);
  *degrees = 0.0;
  if (!input_value) return geo_null_arg(status, "input_value", __func__, __LINE__);
  if (len > kDegreesTextMax) return degrees_invalid(status, "", __LINE__);
  char text[kDegreesTextMax + 1];
  std::memcpy(text, input_value, len);
  text[len] = '\0';
  dl_locale_strupr(text);
  dl_trim(text, sizeof text);
  char direction = 0;
  size_t n = std::strlen(text);
  if (n > 0 && std::strchr("NSEW", text[n - 1])) {
    direction = text[n - 1];
    text[n - 1] = '\0';
    dl_trim(text, sizeof text);
  }
  const char* p = text;
  while (degrees_blank(*p)) ++p;
  double value;
  if (degrees_is_decimal(p)) {
    value = dl_locale_atof(p);
  } else {
    char parts[3][kDegreesPartMax + 1];
    int count = 0;
    while (*p) {
      const char* start = p;
      while (*p && !degrees_blank(*p)) ++p;
      size_t plen = static_cast<size_t>(p - start);
      if (count < 3) {
        if (plen > kDegreesPartMax) return degrees_invalid(status, text, __LINE__);
        std::memcpy(parts[count], start, plen);
        parts[count][plen] = '\0';
      }
      ++count;
      while (degrees_blank(*p)) ++p;
    }
    if (count > 3) return 0;
    if (count < 2) return degrees_invalid(status, text, __LINE__);
    value =
        std::fabs(static_cast<double>(dl_locale_atoi(parts[0]))) + dl_locale_atoi(parts[1]) / 60.0;
    if (count == 3) value += dl_locale_atoi(parts[2]) / 3600.0;
    if (parts[0][0] == '-') value = -value;
  }
  if ((direction == 'S' || direction == 'W') && value > 0) value = -value;
  *degrees = value;
  return 0;
}
