// Value comparison: orders two values of the same or of different data
// types. Any thread may call these routines: the working area lives in the
// call, and the national narrowing buffers are per thread. The rule routines
// below serve dl_data_compare; callers outside the data layer use it alone.
// Results are 0 or a negative data error code (DL_CONV_*); no status.
#ifndef VORQUAL_DLDATACM_H
#define VORQUAL_DLDATACM_H

#include <stdint.h>

#include "dldata.h"
#include "dldatadt.h"

extern "C" {

// Orders X against Y: *difference negative when X orders first, 0 when
// equal, positive after (callers use its sign only). The further arguments
// follow `difference` as the options announce them: formats, century
// threshold, time zones, picture lists. Option 0x1000000 ignores leading
// blanks in same-type CHARACTER, VARCHAR and CLOB comparisons.
int32_t dl_data_compare(const void* X, int32_t x_type, int32_t x_size, const void* Y,
                        int32_t y_type, int32_t y_size, int32_t options, int32_t* difference,
                        ...);

int32_t dl_data_char_compare(const dl_data_t* x, int32_t x_type, int32_t x_size,
                             const dl_data_t* y, int32_t y_type, int32_t y_size,
                             dl_data_globals_t* globals, int32_t* difference);
int32_t dl_data_int_compare(const dl_data_t* x, int32_t x_type, int32_t x_size, const dl_data_t* y,
                            int32_t y_type, int32_t y_size, dl_data_globals_t* globals,
                            int32_t* difference);
int32_t dl_data_float_compare(const dl_data_t* x, int32_t x_type, int32_t x_size,
                              const dl_data_t* y, int32_t y_type, int32_t y_size,
                              dl_data_globals_t* globals, int32_t* difference);
int32_t dl_data_date_compare(const dl_data_t* x, int32_t x_type, int32_t x_size,
                             const dl_data_t* y, int32_t y_type, int32_t y_size,
                             dl_data_globals_t* globals, int32_t* difference);

// A normalised number text (class 300, 400 or 600) against an integer.
int32_t dl_data_char_int_compare(const char* x, int32_t x_class, const dl_data_t* y,
                                 int32_t y_class, int32_t y_size, int32_t* difference);
// Two integers of any widths (1, 2, 4, 8) and signedness (class 300 signed).
int32_t dl_data_int_int_compare(const dl_data_t* x, int32_t x_class, int32_t x_size,
                                const dl_data_t* y, int32_t y_class, int32_t y_size,
                                int32_t* difference);
// A double against an integer; 8-byte integers in extended precision.
int32_t dl_data_float_int_compare(double dx, const dl_data_t* y, int32_t y_class, int32_t y_size,
                                  int32_t* difference);

// Text order: byte order over the shorter length, then a longer value is
// greater when its excess holds anything but blanks.
int dl_data_char_diff(const char* x, int x_size, const char* y, int y_size, int skip_leading_ws);
// Numeric order with NaN first and infinities at the ends: -1, 0 or 1.
int dl_data_float_diff(float x, float y);
int dl_data_double_diff(double x, double y);
int dl_data_long_double_diff(long double x, long double y);
// Order of two records over the parts of subclass 1000, 1100 or 1200; a
// null record orders first.
int dl_data_datetime_diff(const dl_data_datetime_t* x_date, const dl_data_datetime_t* y_date,
                          int32_t subclass);

}  // extern "C"

#endif
