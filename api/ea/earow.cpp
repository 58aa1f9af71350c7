// System-table row movers: put one value into its column of a result row,
// stored as it is when the column has the value's type and width, else
// converted into the column's type and length. A failed conversion is
// returned with its data error code.
#include <cstring>

#include "dldata.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eatbl.h"

namespace {

enum { T_CHARACTER = 100, T_STRING = 201, T_INTEGER = 300, T_UNSIGNED = 400 };

char* target(const ea_col* col, char* row) { return row + col->row_offset; }

int convert(const ea_col* col, char* row, const void* value, int type, int length,
            const char* routine, int line, dl::Status* st) {
  int32_t rc = dl_data_convert(value, type, length, target(col, row), col->datatype, col->length, 0);
  if (rc >= 0) return 0;
  dl_status_fail(st, rc, __FILE__, routine, line);
  st->data[0] = type;
  st->data[1] = col->datatype;
  dl_status_text(st->buffer, col->name ? col->name : "");
  return st->error;
}
#define CONVERT(col, row, value, type, length, st) \
  convert((col), (row), (value), (type), (length), __func__, __LINE__, (st))

// The direct store when the column is exactly (type, length), else the
// conversion from it.
template <typename T>
int move(const ea_col* col, char* row, T value, int type, const char* routine, int line,
         dl::Status* st) {
  st->clear();
  if (col->datatype == type && col->length == static_cast<int32_t>(sizeof value)) {
    std::memcpy(target(col, row), &value, sizeof value);
    return 0;
  }
  return convert(col, row, &value, type, static_cast<int>(sizeof value), routine, line, st);
}

}  // namespace

int ea_sel_move_zeroes(const ea_col* col, char* row, dl::Status* st) {
  st->clear();
  if (col->length > 0) std::memset(target(col, row), 0, static_cast<size_t>(col->length));
  return 0;
}

int ea_sel_move_int(const ea_col* col, char* row, int32_t value, dl::Status* st) {
  return move(col, row, value, T_INTEGER, __func__, __LINE__, st);
}

int ea_sel_move_uint(const ea_col* col, char* row, uint32_t value, dl::Status* st) {
  return move(col, row, value, T_UNSIGNED, __func__, __LINE__, st);
}

int ea_sel_move_uint64(const ea_col* col, char* row, uint64_t value, dl::Status* st) {
  return move(col, row, value, T_UNSIGNED, __func__, __LINE__, st);
}

int ea_sel_move_char(const ea_col* col, char* row, int value, dl::Status* st) {
  return move(col, row, static_cast<char>(value), T_CHARACTER, __func__, __LINE__, st);
}

int ea_sel_move_string(const ea_col* col, char* row, const char* value, dl::Status* st) {
  st->clear();
  if (!value) value = "";
  char* to = target(col, row);
  size_t n = std::strlen(value);
  if (col->datatype == T_CHARACTER) {
    size_t width = col->length > 0 ? static_cast<size_t>(col->length) : 0;
    size_t copied = n < width ? n : width;
    std::memcpy(to, value, copied);
    std::memset(to + copied, ' ', width - copied);
    return 0;
  }
  if (col->datatype == T_STRING) {
    if (col->length > 0) dl_strncpy(to, value, static_cast<size_t>(col->length));
    return 0;
  }
  return CONVERT(col, row, value, T_STRING, static_cast<int>(n), st);
}

int ea_sel_move_default(const ea_col* col, char* row, dl::Status* st) {
  st->clear();
  int32_t rc = dl_data_mimic_NULL(target(col, row), col->datatype, col->length);
  if (rc >= 0) return 0;
  dl_status_fail(st, rc, __FILE__, __func__, __LINE__);
  dl_status_text(st->buffer, col->name ? col->name : "");
  return st->error;
}
