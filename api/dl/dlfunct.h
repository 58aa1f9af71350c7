// Scalar routines of the SQL dialect: LIKE matching, rounding, external
// routines, random-number generator handles, degree trigonometry and
// geographic distance. Called by the predicate evaluator, filters and the
// scalar functions of the other libraries. All routines are thread-safe
// except that one random-number handle is used by one thread at a time.
#ifndef VORQUAL_DLFUNCT_H
#define VORQUAL_DLFUNCT_H

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"

// Operator codes dl_like receives: the parser's codes of ILIKE and LIKE.
enum {
  DL_LIKE_OP_ILIKE = 388,  // case-insensitive
  DL_LIKE_OP_LIKE = 418,   // any code but ILIKE compares exactly
};

// Distance unit bits; routines take the first bit set in this order and use
// miles when none is set.
enum {
  DL_UNIT_MILES = 1,
  DL_UNIT_YARDS = 2,
  DL_UNIT_FEET = 4,
  DL_UNIT_KILOMETERS = 8,
  DL_UNIT_METERS = 16,
  DL_UNIT_NAUTICAL_MILES = 32,
};

// A user routine called through dl_external; returns 0 on success.
typedef int32_t (*dl_external_rptr_t)(char* environment_file, void* input, int32_t input_datatype,
                                      int32_t input_length, char* input_options, void* output,
                                      int32_t output_datatype, int32_t output_length);

// One open random-number generator handle.
typedef struct dl_rand {
  int handle;
  uint32_t seed;
  uint32_t floor;
  uint32_t ceiling;
  int unique;            // values are not repeated
  int one_value;         // floor equals ceiling
  uint32_t bitmap_size;  // words in bitmap
  uint32_t* bitmap;      // bit v set once v was given (unique only), v 0 .. ceiling
  int32_t datatype;      // always UNSIGNED INTEGER
  int32_t length;        // always 4
  uint32_t calls;        // values given since the open or the last reset
} dl_rand_t;

extern "C" {

// LIKE and ILIKE. String and mask are byte runs of the given lengths (no
// terminator needed). '%' matches any run, '_' one character; pEscape makes
// the next mask character literal. Trailing blanks are significant. Runs in
// O(string length x mask length) character steps at most.
bool dl_like(const char* pString, int pStringLength, const char* pMask, int pMaskLength, int pOp,
             char pEscape);
// Test hook: the character steps the calling thread's dl_like calls made.
uint64_t dl_like_steps(void);

// Ceiling and floor as 64-bit integers: NaN gives 0, values beyond the range
// (infinities included) the nearest end of the range.
int64_t dl_ceiling(double d);
int64_t dl_floor(double d);
// Rounded half away from zero, or truncated, to `digits` decimal places (a
// negative count works left of the point). NaN and infinities come back
// unchanged, and so does a value whose scaling would overflow.
double dl_round(double d, int digits);
double dl_trunc(double d, int digits);
// n moved up (toward plus infinity) to the next multiple of m; a multiple
// stays. m 0 returns n. A result beyond the type's range gives the nearest
// multiple that fits.
int dl_mround(int n, int m);
int64_t dl_mround64(int64_t n, int64_t m);
// The absolute value; the smallest 64-bit value gives the largest.
int64_t dl_abs64(int64_t n);

// Calls routine_ptr with the other eight arguments. Only trusted code may
// call it: the routine pointer must come from the installation's own
// configuration, never from text a client sent. Null status: 10047; a null
// argument: 10036 naming it in buffer; a non-zero result of the routine:
// DL_EXTERNAL_FAILED with info the result. Returns the status's error.
int32_t dl_external(dl_external_rptr_t routine_ptr, char* environment_file, void* input,
                    int32_t input_datatype, int32_t input_length, char* input_options, void* output,
                    int32_t output_datatype, int32_t output_length, dl_status_t* status);

// Random-number generator handles of 4-byte UNSIGNED INTEGER values between
// a floor and a ceiling. seed, floor and ceiling point to uint32 values or
// are null (0, 1, 4294967295). All handles share the C library's generator,
// which each open and reset re-seed (seed 0: the current time). A unique
// handle keeps one bit per value from 0 to the ceiling. Results 0 or a
// message number; no status is filled. `debug` is not used.
int32_t dl_random_init(int32_t datatype, int32_t length, void* seed, void* floor, void* ceiling,
                       int32_t unique, int32_t* handle, int32_t debug);
// The next value into *(uint32_t*)random_number; a handle below 1 draws
// from the whole 32-bit range without a handle.
int32_t dl_random(int32_t handle, void* random_number, int32_t debug);
int32_t dl_random_reset(int32_t handle, int32_t debug);
int32_t dl_random_close(int32_t handle, int32_t debug);

// Trigonometry in degrees, exact at the angles with simple values (0, 0.5
// and 1 for sine and cosine, 1 for tangent at 45, infinity at poles, and
// 30, 45, 60, 90 back from the inverses). NaN in gives NaN out.
double dl_sind(double x);
double dl_cosd(double x);
double dl_tand(double x);
double dl_cotd(double x);
double dl_asind(double x);
double dl_acosd(double x);
double dl_atand(double x);
double dl_atan2d(double y, double x);
double dl_cot(double x);  // x in radians
double dl_degrees_to_radians(double degrees);
double dl_radians_to_degrees(double radians);

// Great-circle distance in `unit` between two points given in radians, on a
// sphere of the unit's earth radius; equal points give exactly 0.
int dl_haversine_formula(double lat1, double long1, double lat2, double long2, double* distance,
                         int unit, dl_status_t* status);
int dl_law_of_cosines_formula(double lat1, double long1, double lat2, double long2,
                              double* distance, int unit, dl_status_t* status);
// Converts *distance in place; a unit without any unit bit: 11102 naming it.
int dl_distance_unit_convert(double* distance, int from_unit, int to_unit, dl_status_t* status);
// The length in `unit` of one degree of longitude at `latitude` (degrees).
int dl_compute_longitude(double latitude, double* degrees, int unit, dl_status_t* status);
// The degrees of latitude that `distance` spans.
int dl_compute_lat_degrees(double distance, double* degrees, int unit, dl_status_t* status);
// The box of latitudes and longitudes (degrees) around a point that holds
// every point within `distance`, widened by 7 per cent; not clipped.
int dl_compute_range(double latitude, double longitude, double* high_lat, double* high_lng,
                     double* low_lat, double* low_lng, double distance, int unit,
                     dl_status_t* status);
// Reads a degrees text of len bytes: a decimal number, or degrees, minutes
// and seconds separated by blanks, with an optional direction N, S, E or W
// last (S and W negate). Errors: 11087.
int dl_parse_degrees(const char* input_value, size_t len, double* degrees, dl_status_t* status);

}  // extern "C"

#endif
