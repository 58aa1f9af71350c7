// Type syntax and derived types, and the boundary and pseudo-NULL values of
// every type. Pure functions of their arguments (the minimum character size
// also reads the process's default date pictures).

#include <cctype>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dllocale.h"
#include "dltime.h"

// ---- Lengths ----

namespace {

enum LengthRule { kHalf, kStringRule, kNationalString, kPacked, kPrefixed, kSame, kOther };

LengthRule length_rule(int datatype) {
  switch (datatype) {
    case DL_DT_NATIONAL_CHARACTER: case DL_DT_NATIONAL_VARCHAR: case DL_DT_NATIONAL_CLOB:
      return kHalf;
    case DL_DT_STRING: return kStringRule;
    case DL_DT_NATIONAL_STRING: return kNationalString;
    case DL_DT_QVL_DATE: case DL_DT_QVL_TIME: case DL_DT_QVL_DATETIME: return kPacked;
    case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: case DL_DT_QVL_BLOB: return kPrefixed;
    case DL_DT_CHARACTER: case DL_DT_INTEGER: case DL_DT_UNSIGNED_INTEGER: case DL_DT_ASCII_DATE:
    case DL_DT_SQLSERVER_DATETIME: case DL_DT_C_DATETIME: case DL_DT_INFORMIX_DATETIME:
    case DL_DT_VARCHAR: case DL_DT_CLOB: case DL_DT_BLOB:
      return kSame;
    default: return kOther;
  }
}

struct LengthUnit {
  const char* text;
  int factor;
};
const LengthUnit kUnits[] = {{"MB", 1048576}, {"M", 1000000}, {"KB", 1024}, {"K", 1000}};

}  // namespace

extern "C" int dl_data_syntax_length_parens(int datatype, int length) {
  switch (length_rule(datatype)) {
    case kHalf: return length / 2;
    case kStringRule: return length - 1;
    case kNationalString: return length / 2 - 1;
    case kPacked: return 2 * length;
    case kPrefixed: return length - 4;
    default: return length;
  }
}

extern "C" int dl_data_syntax_length_bytes(int datatype, int* length) {
  int n = *length;
  switch (length_rule(datatype)) {
    case kHalf: *length = 2 * n; return 0;
    case kStringRule: *length = n + 1; return 0;
    case kNationalString: *length = 2 * n + 2; return 0;
    case kPacked: *length = n / 2; return 0;
    case kPrefixed: *length = n + 4; return 0;
    case kSame: return 0;
    default: return DL_CONV_BAD_LENGTH;
  }
}

extern "C" char* dl_data_length_string(int length, char* length_string) {
  if (length == 0) {
    std::strcpy(length_string, "0");
    return length_string;
  }
  for (const LengthUnit& u : kUnits) {
    if (length % u.factor == 0) {
      std::sprintf(length_string, "%d%s", length / u.factor, u.text);
      return length_string;
    }
  }
  std::sprintf(length_string, "%d", length);
  return length_string;
}

extern "C" int dl_data_length_value(const char* length_syntax, int* length) {
  if (!length_syntax || !length) return DL_CONV_NULL_POINTER;
  const char* p = length_syntax;
  while (*p == ' ') ++p;
  const char* number = p;
  if (*p == '-') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  size_t number_len = static_cast<size_t>(p - number);
  if (number_len > 32) return DL_CONV_BAD_LENGTH;
  bool has_digits = number_len > 0 && !(number_len == 1 && *number == '-');
  char num[33];
  std::memcpy(num, number, number_len);
  num[number_len] = '\0';
  while (*p == ' ') ++p;
  size_t unit_len = std::strlen(p);
  while (unit_len > 0 && p[unit_len - 1] == ' ') --unit_len;
  if (unit_len > 32) return DL_CONV_BAD_LENGTH;
  char unit[33];
  for (size_t i = 0; i < unit_len; ++i)
    unit[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(p[i])));
  unit[unit_len] = '\0';
  long long factor = 1;
  if (unit_len == 0) {
    if (!has_digits) return DL_CONV_BAD_LENGTH;
  } else if (!std::strcmp(unit, "B")) {
    factor = 1;
  } else {
    factor = 0;
    for (const LengthUnit& u : kUnits)
      if (!std::strcmp(unit, u.text)) factor = u.factor;
    if (!factor) return DL_CONV_BAD_LENGTH;
  }
  long long value = has_digits ? static_cast<long long>(dl_locale_atoi(num)) * factor : 0;
  if (value > INT_MAX || value < INT_MIN) return DL_CONV_BAD_LENGTH;
  *length = static_cast<int>(value);
  return 0;
}

// ---- Scope ----

extern "C" int dl_data_apply_data_scope(int old_dtype, int old_length, int datascope,
                                        int* new_dtype) {
  *new_dtype = old_dtype;
  if (datascope == 1) {
    int wide = old_dtype;
    switch (old_dtype) {
      case DL_DT_TINYINT: case DL_DT_SMALLINT: case DL_DT_BIGINT: wide = DL_DT_INTEGER; break;
      case DL_DT_UNSIGNED_TINYINT: case DL_DT_UNSIGNED_SMALLINT: case DL_DT_UNSIGNED_BIGINT:
        wide = DL_DT_UNSIGNED_INTEGER;
        break;
      case DL_DT_DOUBLE: wide = DL_DT_FLOAT; break;
      default: return 0;
    }
    int rc = dl_data_validate_length(old_dtype, old_length);
    if (rc) return rc;
    *new_dtype = wide;
    return 0;
  }
  if (datascope == 2) {
    if (old_dtype == DL_DT_INTEGER || old_dtype == DL_DT_UNSIGNED_INTEGER) {
      int base = old_dtype == DL_DT_INTEGER ? DL_DT_TINYINT : DL_DT_UNSIGNED_TINYINT;
      if (old_length == 1) *new_dtype = base;
      if (old_length == 2) *new_dtype = base + 1;
      if (old_length == 8) *new_dtype = base + 2;
    } else if (old_dtype == DL_DT_FLOAT && old_length == 8) {
      *new_dtype = DL_DT_DOUBLE;
    }
  }
  return 0;
}

// ---- Syntax text ----

namespace {

typedef const char* (*NameFn)(int32_t);

bool length_shown(int code, int length) {
  return length != dl_datatype_default_length(code) || dl_datatype_needs_syntax_length(code);
}

char* write_syntax(int datatype, int length, char* out, NameFn name, bool proper) {
  if (dl_data_validate_length(datatype, length) != 0) {
    std::sprintf(out, proper ? "Invalid(%d/%d)" : "INVALID(%d/%d)", datatype, length);
    return out;
  }
  int code = datatype;
  dl_data_apply_data_scope(datatype, length, 2, &code);
  std::sprintf(out, "%s", name(code));
  char part[48];
  std::strcat(out, dl_data_syntax_length_string(datatype, length, part));
  return out;
}

}  // namespace

extern "C" char* dl_data_syntax_length_string(int datatype, int length, char* syntax_string) {
  syntax_string[0] = '\0';
  if (dl_data_validate_length(datatype, length) != 0) {
    std::sprintf(syntax_string, "(%d)", length);
    return syntax_string;
  }
  int code = datatype;
  dl_data_apply_data_scope(datatype, length, 2, &code);
  if (!length_shown(code, length)) return syntax_string;
  char text[32];
  dl_data_length_string(dl_data_syntax_length_parens(code, length), text);
  std::sprintf(syntax_string, "(%s)", text);
  return syntax_string;
}

extern "C" char* dl_data_syntax_string(int datatype, int length, char* syntax_string) {
  return write_syntax(datatype, length, syntax_string, dl_data_token, false);
}

extern "C" char* dl_data_syntax_abbr(int datatype, int length, char* syntax_string) {
  return write_syntax(datatype, length, syntax_string, dl_data_token_abbr, false);
}

extern "C" char* dl_data_syntax_proper(int datatype, int length, char* syntax_string) {
  return write_syntax(datatype, length, syntax_string, dl_data_token_proper, true);
}

// ---- Reading type syntax ----

namespace {

constexpr size_t kMaxTypeName = 26;
constexpr size_t kMaxParenPart = 35;

}  // namespace

extern "C" int dl_data_syntax_values(const char* datatype_syntax, const char* length_syntax,
                                     int* datatype, int* length, int default_length) {
  if (!datatype_syntax || !datatype || !length) return DL_CONV_NULL_POINTER;
  *datatype = 0;
  *length = 0;
  char name[kMaxTypeName + 1];
  int given = 0;
  bool in_parens = false, have_length = false;
  const char* paren = std::strchr(datatype_syntax, '(');
  if (paren) {
    size_t name_len = static_cast<size_t>(paren - datatype_syntax);
    if (name_len == 0 || name_len > kMaxTypeName) return DL_CONV_NOT_SUPPORTED;
    std::memcpy(name, datatype_syntax, name_len);
    name[name_len] = '\0';
    size_t rest = std::strlen(paren);
    while (rest > 0 && paren[rest - 1] == ' ') --rest;
    if (rest > kMaxParenPart || rest < 2 || paren[rest - 1] != ')') return DL_CONV_BAD_LENGTH;
    char inner[kMaxParenPart + 1];
    std::memcpy(inner, paren + 1, rest - 2);
    inner[rest - 2] = '\0';
    int rc = dl_data_length_value(inner, &given);
    if (rc) return rc;
    if (length_syntax && *length_syntax) return DL_CONV_BAD_LENGTH;
    in_parens = have_length = true;
  } else {
    size_t name_len = std::strlen(datatype_syntax);
    if (name_len == 0 || name_len > kMaxTypeName) return DL_CONV_NOT_SUPPORTED;
    std::memcpy(name, datatype_syntax, name_len + 1);
    if (length_syntax && *length_syntax) {
      int rc = dl_data_length_value(length_syntax, &given);
      if (rc) return rc;
      have_length = true;
    }
  }
  // A blank before the parenthesis is not part of any type name.
  size_t name_len = std::strlen(name);
  if (name_len > 0 && name[name_len - 1] == ' ') return DL_CONV_NOT_SUPPORTED;
  int code = dl_data_number(name);
  if (code < 0) return DL_CONV_NOT_SUPPORTED;
  int scope = dl_datatype_scope(code);
  if (scope < 0 || !(scope & 2)) return DL_CONV_NOT_SUPPORTED;
  if (in_parens) {
    int rc = dl_data_syntax_length_bytes(code, &given);
    if (rc) return rc;
  } else if (!have_length) {
    if (dl_datatype_needs_syntax_length(code)) {
      if (default_length == -1) return DL_CONV_BAD_LENGTH;
      given = default_length;
    } else {
      given = dl_datatype_default_length(code);
    }
  }
  if (!(scope & 1)) {
    int wide = code;
    int rc = dl_data_apply_data_scope(code, given, 1, &wide);
    if (rc) return rc;
    code = wide;
  }
  *datatype = code;
  *length = given;
  return dl_data_validate_length(code, given);
}

// ---- Minimum character size ----

extern "C" int dl_datatype_min_char_size(int datatype, int length, uint32_t options) {
  if (dl_datatype_class(datatype) == DL_CLASS_DATE) {
    const dl_data_defaults_t* def = dl_data_get_defaults();
    int sub = dl_datatype_subclass(datatype);
    const int* pics = sub == 1000 ? def->date_pics : sub == 1100 ? def->time_pics
                                   : sub == 1200 ? def->datetime_pics : nullptr;
    if (pics) {
      int sum = 0;
      for (int i = 0; i < dl_data_datepic_count(pics); ++i)
        sum += dl_data_datepic_char_length(pics[i]);
      return sum;
    }
  }
  auto by_length = [length](int a, int b, int c, int d, int other) {
    return length == 1 ? a : length == 2 ? b : length == 4 ? c : length == 8 ? d : other;
  };
  switch (datatype) {
    case DL_DT_MIXED: return 2 * length;
    case DL_DT_CHARACTER: case DL_DT_VARCHAR: case DL_DT_CLOB: return length;
    case DL_DT_NATIONAL_CHARACTER: case DL_DT_NATIONAL_VARCHAR: case DL_DT_NATIONAL_CLOB:
      return length / 2;
    case DL_DT_STRING: return length - 1;
    case DL_DT_NATIONAL_STRING: return length / 2 - 1;
    case DL_DT_INTEGER: case DL_DT_TINYINT: case DL_DT_SMALLINT: case DL_DT_BIGINT:
    case DL_DT_QVL_LATITUDE: case DL_DT_QVL_LONGITUDE:
      return by_length(4, 6, 11, 20, 1) + ((options & DL_DATA_OPT_PAREN) ? 1 : 0);
    case DL_DT_UNSIGNED_INTEGER: case DL_DT_UNSIGNED_TINYINT: case DL_DT_UNSIGNED_SMALLINT:
    case DL_DT_UNSIGNED_BIGINT:
      return by_length(3, 5, 10, 20, 0);
    case DL_DT_BOOLEAN: return 5;
    case DL_DT_FLOAT: case DL_DT_DOUBLE: return 32;
    case DL_DT_ANSI_DATE: case DL_DT_INFORMIX_DATE: case DL_DT_ODBC_DATE: return 10;
    case DL_DT_ASCII_DATE: return length;
    case DL_DT_CHAR_QVL_DATE: case DL_DT_QVL_DATE: return 12;
    case DL_DT_ANSI_TIME: case DL_DT_ODBC_TIME: case DL_DT_CHAR_QVL_TIME: case DL_DT_QVL_TIME:
      return 11;
    case DL_DT_ANSI_DATETIME: case DL_DT_ODBC_DATETIME: return 22;
    case DL_DT_VMS_DATETIME: case DL_DT_ORACLE_DATETIME: return 23;
    case DL_DT_SQLSERVER_DATETIME: return 19;
    case DL_DT_C_DATETIME: return 24;
    case DL_DT_INFORMIX_DATETIME: return 25;
    case DL_DT_CHAR_QVL_DATETIME: case DL_DT_QVL_DATETIME: return 24;
    case DL_DT_ROWID: case DL_DT_FLATFILE_ROWID: case DL_DT_INFORMIX_ROWID:
    case DL_DT_SQLSERVER_ROWID: case DL_DT_SQLDEV_ROWID: case DL_DT_TBLDEV_ROWID:
      return 10;
    case DL_DT_ORACLE_ROWID: case DL_DT_COMPRESSED_ORACLE_ROWID: return 18;
    case DL_DT_RMS_ROWID: return 16;
    case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: return length - 4;
    case DL_DT_BLOB: return 2 * length;
    case DL_DT_QVL_BLOB: return 2 * length - 8;
    default: return -1;
  }
}

// ---- Pseudo-NULL, high values, padding ----

namespace {

bool all_bytes(const unsigned char* p, int n, unsigned char c) {
  for (int i = 0; i < n; ++i)
    if (p[i] != c) return false;
  return true;
}

// Offset of `pos` in an INFORMIX DATETIME value (qual, exp, pos ...).
constexpr int kInformixPosOffset = 4;

}  // namespace

extern "C" int32_t dl_data_is_pseudo_NULL(const void* value, int32_t datatype, int32_t length) {
  if (!dl_datatype_supports_pseudo_NULL(datatype)) return 0;
  if (length == 0) return 1;
  if (!value || length < 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(value);
  if (all_bytes(p, length, 0)) return 1;
  switch (datatype) {
    case DL_DT_CHARACTER: return all_bytes(p, length, ' ');
    case DL_DT_NATIONAL_CHARACTER:
      for (int i = 0; i < length; i += 2)
        if (p[i] != ' ') return 0;
      return 1;
    case DL_DT_STRING: return p[0] == '\0';
    case DL_DT_NATIONAL_STRING: return p[0] == 0;
    case DL_DT_CHAR_QVL_DATE: case DL_DT_CHAR_QVL_TIME: case DL_DT_CHAR_QVL_DATETIME:
      return all_bytes(p, length, '0');
    case DL_DT_INFORMIX_DATETIME: {
      if (length < kInformixPosOffset + 2) return 0;
      int16_t pos;
      std::memcpy(&pos, p + kInformixPosOffset, 2);
      return pos == -1;
    }
    default: return 0;
  }
}

extern "C" int32_t dl_data_fill_high_value(void* value, int32_t datatype, int32_t) {
  if (datatype != DL_DT_QVL_DATE && datatype != DL_DT_QVL_TIME && datatype != DL_DT_QVL_DATETIME)
    return 0;
  dl_data_datetime_t* d = static_cast<dl_data_datetime_t*>(value);
  int given = d->user_entered | d->pattern_used;
  struct Step {
    int bit;
    int16_t* field;
    int16_t high;
  } steps[] = {
      {DL_DATA_DT_SECOND, &d->second, 59}, {DL_DATA_DT_MINUTE, &d->minute, 59},
      {DL_DATA_DT_HOUR, &d->hour, 23},     {DL_DATA_DT_DAY, &d->day, 31},
      {DL_DATA_DT_MONTH, &d->month, 12},   {DL_DATA_DT_YEAR, &d->year, 99},
      {DL_DATA_DT_CENTURY, &d->century, 99}, {DL_DATA_DT_ERA, &d->era, 1},
  };
  if (given & DL_DATA_DT_FRACTION) return 0;
  d->fraction = 0.99999;
  d->user_entered |= DL_DATA_DT_FRACTION;
  for (const Step& s : steps) {
    if (given & s.bit) return 0;
    *s.field = s.high;
    d->user_entered |= s.bit;
  }
  return 0;
}

extern "C" int dl_data_datatype_pad(void* buf, int datatype, int length, int data_length) {
  switch (datatype) {
    case DL_DT_STRING: case DL_DT_NATIONAL_STRING: case DL_DT_VARCHAR:
    case DL_DT_NATIONAL_VARCHAR: case DL_DT_QVL_VARCHAR: case DL_DT_CLOB:
    case DL_DT_NATIONAL_CLOB: case DL_DT_QVL_CLOB: case DL_DT_BLOB: case DL_DT_QVL_BLOB:
      if (buf && data_length >= 0 && data_length < length)
        std::memset(static_cast<char*>(buf) + data_length, 0,
                    static_cast<size_t>(length - data_length));
      return 1;
    default:
      return 0;
  }
}

// ---- Smallest, largest and default values ----

namespace {

template <typename T>
void put(void* value, int offset, T v) {
  std::memcpy(static_cast<char*>(value) + offset, &v, sizeof v);
}

void fill_units(void* value, int length, unsigned char c, bool last_zero) {
  unsigned char* p = static_cast<unsigned char*>(value);
  for (int i = 0; i + 1 < length; i += 2) {
    p[i] = c;
    p[i + 1] = 0;
  }
  if (last_zero && length >= 2) p[length - 2] = 0;
}

void padded_text(void* value, int length, const char* text) {
  std::memset(value, ' ', static_cast<size_t>(length));
  size_t n = std::strlen(text);
  std::memcpy(value, text, n < static_cast<size_t>(length) ? n : static_cast<size_t>(length));
}

// Product date/time forms: one component per format flag, while the length
// has room.
int32_t own_bound(void* value, int datatype, int length, const dl_data_qvl_dt_fmt_t* format,
                  bool high) {
  static const int kLow[8] = {0, 0, 1, 1, 0, 0, 0, 0};
  static const int kHigh[8] = {99, 99, 12, 31, 23, 59, 59, 99};
  bool chars = datatype == DL_DT_CHAR_QVL_DATE || datatype == DL_DT_CHAR_QVL_TIME ||
               datatype == DL_DT_CHAR_QVL_DATETIME;
  unsigned char* p = static_cast<unsigned char*>(value);
  uint8_t fmt = 0;
  if (format) std::memcpy(&fmt, format, 1);
  if (!fmt) {
    if (chars)
      std::memset(p, high ? '9' : '0', static_cast<size_t>(length));
    else
      std::memset(p, high ? 0x99 : 0, static_cast<size_t>(length));
    return 0;
  }
  std::memset(p, 0, static_cast<size_t>(length));
  int at = 0, width = chars ? 2 : 1;
  for (int k = 0; k < 8; ++k) {
    if (!(fmt & (1 << k))) continue;
    if (at + width > length) return DL_CONV_TOO_LARGE;
    int v = high ? kHigh[k] : kLow[k];
    if (chars) {
      p[at] = static_cast<unsigned char>('0' + v / 10);
      p[at + 1] = static_cast<unsigned char>('0' + v % 10);
    } else {
      p[at] = static_cast<unsigned char>((v / 10) << 4 | v % 10);
    }
    at += width;
  }
  return 0;
}

int32_t integer_bound(void* value, int length, bool high) {
  switch (length) {
    case 1: put<int8_t>(value, 0, high ? INT8_MAX : INT8_MIN); return 0;
    case 2: put<int16_t>(value, 0, high ? INT16_MAX : INT16_MIN); return 0;
    case 4: put<int32_t>(value, 0, high ? INT32_MAX : INT32_MIN); return 0;
    case 8: put<int64_t>(value, 0, high ? INT64_MAX : INT64_MIN); return 0;
    default: return DL_CONV_BAD_LENGTH;
  }
}

int32_t bound_value(void* value, int datatype, int length, const dl_data_qvl_dt_fmt_t* format,
                    bool high) {
  if (!value) return DL_CONV_NULL_POINTER;
  if (length < 0) return DL_CONV_BAD_LENGTH;
  std::memset(value, 0, static_cast<size_t>(length));
  int valid = dl_data_validate_length(datatype, length);
  if (valid == DL_CONV_BAD_LENGTH) return DL_CONV_BAD_LENGTH;
  unsigned char* p = static_cast<unsigned char*>(value);
  switch (datatype) {
    case DL_DT_CHARACTER:
      std::memset(p, high ? '~' : ' ', static_cast<size_t>(length));
      return 0;
    case DL_DT_NATIONAL_CHARACTER:
      fill_units(p, length, high ? '~' : ' ', false);
      return 0;
    case DL_DT_STRING:
      if (high && length > 0) {
        std::memset(p, '~', static_cast<size_t>(length - 1));
        p[length - 1] = 0;
      }
      return 0;
    case DL_DT_NATIONAL_STRING:
      if (high) fill_units(p, length, '~', true);
      return 0;
    case DL_DT_VARCHAR: case DL_DT_CLOB:
      if (high) std::memset(p, '~', static_cast<size_t>(length));
      return 0;
    case DL_DT_NATIONAL_VARCHAR: case DL_DT_NATIONAL_CLOB:
      if (high) fill_units(p, length, '~', false);
      return 0;
    case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: case DL_DT_QVL_BLOB:
      if (high && length >= 4) {
        put<int32_t>(p, 0, length - 4);
        int fill = datatype == DL_DT_QVL_BLOB ? 0xFF : '~';
        std::memset(p + 4, fill, static_cast<size_t>(length - 4));
      }
      return 0;
    case DL_DT_INTEGER: case DL_DT_TINYINT: case DL_DT_SMALLINT: case DL_DT_BIGINT:
      return integer_bound(p, length, high);
    case DL_DT_QVL_LATITUDE:
      put<int32_t>(p, 0, high ? 900000000 : -900000000);
      return 0;
    case DL_DT_QVL_LONGITUDE:
      put<int32_t>(p, 0, high ? 1800000000 : -1800000000);
      return 0;
    case DL_DT_BOOLEAN:
      p[0] = high ? 1 : 0;
      return 0;
    case DL_DT_FLOAT: case DL_DT_DOUBLE:
      if (length == 4) put<float>(p, 0, high ? FLT_MAX : -FLT_MAX);
      else if (length == 8) put<double>(p, 0, high ? DBL_MAX : -DBL_MAX);
      else return DL_CONV_BAD_LENGTH;
      return 0;
    case DL_DT_ANSI_DATE:
      padded_text(p, length, high ? "9999-12-31" : "0000-01-01");
      return 0;
    case DL_DT_INFORMIX_DATE:
      put<int32_t>(p, 0, high ? 2958464 : -693594);
      return 0;
    case DL_DT_ODBC_DATE: {
      int16_t y = high ? 9999 : 0;
      put(p, 0, y);
      put<uint16_t>(p, 2, high ? 12 : 1);
      put<uint16_t>(p, 4, high ? 31 : 1);
      return 0;
    }
    case DL_DT_ASCII_DATE:
      if (length == 8) std::memcpy(p, high ? "99991231" : "00000101", 8);
      else if (length == 6) std::memcpy(p, high ? "491231" : "500101", 6);
      else return DL_CONV_BAD_LENGTH;
      return 0;
    case DL_DT_CHAR_QVL_DATE: case DL_DT_CHAR_QVL_TIME: case DL_DT_CHAR_QVL_DATETIME:
    case DL_DT_QVL_DATE: case DL_DT_QVL_TIME: case DL_DT_QVL_DATETIME:
      return own_bound(p, datatype, length, format, high);
    case DL_DT_ANSI_TIME:
      padded_text(p, length, high ? "23:59:59.99" : "00:00:00.00");
      return 0;
    case DL_DT_ODBC_TIME:
      put<uint16_t>(p, 0, high ? 23 : 0);
      put<uint16_t>(p, 2, high ? 59 : 0);
      put<uint16_t>(p, 4, high ? 59 : 0);
      return 0;
    case DL_DT_ANSI_DATETIME:
      padded_text(p, length, high ? "9999-12-31 23:59:59.99" : "0000-01-01 00:00:00.00");
      return 0;
    case DL_DT_VMS_DATETIME:
      put<uint64_t>(p, 0, high ? UINT64_C(0x23A73DE747D46980) : 0);
      return 0;
    case DL_DT_ORACLE_DATETIME: {
      static const unsigned char kLow[7] = {53, 88, 1, 1, 1, 1, 1};
      static const unsigned char kHigh[7] = {199, 199, 12, 31, 24, 60, 60};
      std::memcpy(p, high ? kHigh : kLow, 7);
      return 0;
    }
    case DL_DT_SQLSERVER_DATETIME:
      if (length == 4) {
        put<uint16_t>(p, 0, high ? 65535 : 0);
        put<uint16_t>(p, 2, high ? 1439 : 0);
      } else if (length == 8) {
        put<int32_t>(p, 0, high ? 2958463 : -53690);
        put<int32_t>(p, 4, high ? 25919999 : 0);
      } else {
        return DL_CONV_BAD_LENGTH;
      }
      return 0;
    case DL_DT_C_DATETIME: {
      if (length != 4 && length != 8) return DL_CONV_BAD_LENGTH;
      int64_t t = length == 4 ? (high ? INT32_MAX : INT32_MIN)
                              : (high ? INT64_C(253402300799) : INT64_C(-62135596800));
      return dl_timet_convert(&t, 8, p, length);
    }
    case DL_DT_INFORMIX_DATETIME: {
      dl_data_inf_datetime_t v;
      std::memset(&v, 0, sizeof v);
      v.qual = 0x130F;
      v.exp = 7;
      v.pos = 1;
      static const unsigned char kLow[4] = {0, 0, 1, 1};
      static const unsigned char kHigh[10] = {99, 99, 12, 31, 23, 59, 59, 99, 90, 0};
      v.num_bytes = high ? 10 : 4;
      std::memcpy(v.digits, high ? kHigh : kLow, v.num_bytes);
      std::memcpy(p, &v, static_cast<size_t>(length < 24 ? length : 24));
      return 0;
    }
    case DL_DT_ODBC_DATETIME: {
      dl_data_odbc_datetime_t v = {static_cast<int16_t>(high ? 9999 : 0),
                                   static_cast<uint16_t>(high ? 12 : 1),
                                   static_cast<uint16_t>(high ? 31 : 1),
                                   static_cast<uint16_t>(high ? 23 : 0),
                                   static_cast<uint16_t>(high ? 59 : 0),
                                   static_cast<uint16_t>(high ? 59 : 0),
                                   high ? 999999999u : 0u};
      std::memcpy(p, &v, sizeof v);
      return 0;
    }
    case DL_DT_ORACLE_ROWID:
      if (high) {
        put<uint32_t>(p, 0, 0x7FFFFFFF);
        put<uint16_t>(p, 4, 0x7FFF);
        put<uint32_t>(p, 8, 0x7FFFFFFF);
        put<int16_t>(p, 12, 0x7FFF);
      }
      return 0;
    case DL_DT_RMS_ROWID:
      if (high) {
        put<uint32_t>(p, 0, 0x7FFFFFFF);
        put<uint16_t>(p, 4, 0x7FFF);
      }
      return 0;
    case DL_DT_COMPRESSED_ORACLE_ROWID:
      if (high) {
        put<uint32_t>(p, 0, 0x7FFFFFFF);
        put<uint32_t>(p, 4, 0x7FFFFFFF);
        put<uint16_t>(p, 8, 0x7FFF);
        put<uint16_t>(p, 10, 0x7FFF);
      }
      return 0;
    default:
      // Unsigned integers, 4-byte row types and every other type.
      if (high) std::memset(p, 0xFF, static_cast<size_t>(length));
      return 0;
  }
}

bool has_date_default(int datatype) {
  switch (datatype) {
    case DL_DT_ANSI_DATE: case DL_DT_INFORMIX_DATE: case DL_DT_ODBC_DATE: case DL_DT_ASCII_DATE:
    case DL_DT_CHAR_QVL_DATE: case DL_DT_QVL_DATE: case DL_DT_ANSI_TIME: case DL_DT_ODBC_TIME:
    case DL_DT_CHAR_QVL_TIME: case DL_DT_QVL_TIME: case DL_DT_ANSI_DATETIME:
    case DL_DT_VMS_DATETIME: case DL_DT_ORACLE_DATETIME: case DL_DT_SQLSERVER_DATETIME:
    case DL_DT_C_DATETIME: case DL_DT_INFORMIX_DATETIME: case DL_DT_ODBC_DATETIME:
    case DL_DT_CHAR_QVL_DATETIME: case DL_DT_QVL_DATETIME:
      return true;
    default:
      return false;
  }
}

bool has_zero_default(int datatype) {
  switch (datatype) {
    case DL_DT_STRING: case DL_DT_NATIONAL_STRING: case DL_DT_INTEGER: case DL_DT_TINYINT:
    case DL_DT_SMALLINT: case DL_DT_BIGINT: case DL_DT_QVL_LATITUDE: case DL_DT_QVL_LONGITUDE:
    case DL_DT_UNSIGNED_INTEGER: case DL_DT_UNSIGNED_TINYINT: case DL_DT_UNSIGNED_SMALLINT:
    case DL_DT_UNSIGNED_BIGINT: case DL_DT_FLOAT: case DL_DT_DOUBLE: case DL_DT_ROWID:
    case DL_DT_ORACLE_ROWID: case DL_DT_RMS_ROWID: case DL_DT_FLATFILE_ROWID:
    case DL_DT_INFORMIX_ROWID: case DL_DT_SQLSERVER_ROWID: case DL_DT_SQLDEV_ROWID:
    case DL_DT_TBLDEV_ROWID: case DL_DT_COMPRESSED_ORACLE_ROWID: case DL_DT_VARCHAR:
    case DL_DT_NATIONAL_VARCHAR: case DL_DT_CLOB: case DL_DT_NATIONAL_CLOB: case DL_DT_BLOB:
    case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: case DL_DT_QVL_BLOB:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int32_t dl_data_min_value(void* value, int32_t datatype, int32_t length,
                                     dl_data_qvl_dt_fmt_t* qvl_format) {
  return bound_value(value, datatype, length, qvl_format, false);
}

extern "C" int32_t dl_data_max_value(void* value, int32_t datatype, int32_t length,
                                     dl_data_qvl_dt_fmt_t* qvl_format) {
  return bound_value(value, datatype, length, qvl_format, true);
}

extern "C" int32_t dl_data_default_value(void* value, int32_t datatype, int32_t length,
                                         dl_data_qvl_dt_fmt_t* qvl_format) {
  if (!value) return DL_CONV_NULL_POINTER;
  if (length < 0) return DL_CONV_BAD_LENGTH;
  dl_data_init();
  switch (datatype) {
    case DL_DT_CHARACTER: case DL_DT_UNSIGNED_CHARACTER:
      std::memset(value, ' ', static_cast<size_t>(length));
      return 0;
    case DL_DT_NATIONAL_CHARACTER:
      fill_units(value, length, ' ', false);
      return 0;
    case DL_DT_BOOLEAN:
      if (length > 0) static_cast<unsigned char*>(value)[0] = 0;
      return 0;
    default:
      break;
  }
  if (has_zero_default(datatype)) {
    std::memset(value, 0, static_cast<size_t>(length));
    return 0;
  }
  if (!has_date_default(datatype)) return DL_CONV_NOT_SUPPORTED;
  dl_data_globals_t g;
  dl_data_init_globals(&g);
  uint8_t fmt = 0;
  if (qvl_format) std::memcpy(&fmt, qvl_format, 1);
  g.formats[0].ui = g.formats[1].ui = fmt;
  // Today's local date at 00:00:00.
  dl_data_datetime_t d = Dl_data_null_datetime;
  int32_t rc = dl_data_get_today(&d);
  if (rc) return rc;
  d.user_entered = DL_DATA_DT_ERA | DL_DATA_DT_DATE_BITS;
  rc = dl_data_default_datetime(&d, 1200, &g);
  if (rc) return rc;
  // Today's local midnight, in the local zone.
  dl_data_get_isdst(&d, DL_TZ_LOCAL_STANDARD);
  d.tz = dl_timezone_current(d.isdst > 0 ? 1 : 0);
  int data_length = 0;
  return dl_data_to_date(&d, value, datatype, length, 0, &g, &data_length);
}

// ---- Derived types ----

namespace {

// Characters that a character type of this length holds.
int char_count(int datatype, int length) {
  switch (datatype) {
    case DL_DT_CHARACTER: case DL_DT_VARCHAR: case DL_DT_CLOB: return length;
    case DL_DT_NATIONAL_CHARACTER: case DL_DT_NATIONAL_VARCHAR: case DL_DT_NATIONAL_CLOB:
      return length / 2;
    case DL_DT_STRING: return length - 1;
    case DL_DT_NATIONAL_STRING: return length / 2 - 1;
    case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: return length - 4;
    default: return -1;
  }
}

int bytes_for_chars(int datatype, long long n, long long* bytes) {
  switch (datatype) {
    case DL_DT_CHARACTER: case DL_DT_VARCHAR: case DL_DT_CLOB: *bytes = n; return 0;
    case DL_DT_STRING: *bytes = n + 1; return 0;
    case DL_DT_NATIONAL_STRING: *bytes = 2 * n + 2; return 0;
    case DL_DT_NATIONAL_CHARACTER: case DL_DT_NATIONAL_VARCHAR: case DL_DT_NATIONAL_CLOB:
      *bytes = 2 * n;
      return 0;
    case DL_DT_QVL_VARCHAR: case DL_DT_QVL_CLOB: *bytes = n + 4; return 0;
    default: *bytes = n; return -1;
  }
}

long long char_type_max(int datatype) {
  switch (datatype) {
    case DL_DT_CHARACTER: case DL_DT_VARCHAR: return 4095;
    case DL_DT_NATIONAL_CHARACTER: case DL_DT_NATIONAL_VARCHAR: return 8190;
    case DL_DT_QVL_VARCHAR: return 4099;
    case DL_DT_NATIONAL_STRING: return 134217728;
    default: return 67108864;  // STRING and the CLOBs
  }
}

}  // namespace

extern "C" int dl_data_apply_char_cstring(int old_dtype, int old_length, int char_cstring,
                                          int char_length, uint32_t options, int* new_dtype,
                                          int* new_length) {
  long long n = char_count(old_dtype, old_length);
  if (n < 0) n = char_length > 0 ? char_length : dl_datatype_min_char_size(old_dtype, old_length,
                                                                            options);
  if (n < 0) n = 0;
  long long bytes;
  bytes_for_chars(char_cstring, n, &bytes);
  if (!(options & DL_DATA_OPT_OPT)) {
    long long max = char_type_max(char_cstring);
    if (bytes > max) bytes = max;
    if (bytes == 0) bytes = 1;
  }
  *new_dtype = char_cstring;
  *new_length = static_cast<int>(bytes > INT_MAX ? INT_MAX : bytes);
  return 0;
}

extern "C" int dl_data_apply_data_length(int old_dtype, int old_length, int direction,
                                         int* new_dtype, int* new_length) {
  *new_dtype = old_dtype;
  *new_length = old_length;
  if (direction == DL_DATA_DIR_WRITE) {
    switch (old_dtype) {
      case DL_DT_VARCHAR: *new_dtype = DL_DT_QVL_VARCHAR; *new_length = old_length + 4; return 1;
      case DL_DT_CLOB: *new_dtype = DL_DT_QVL_CLOB; *new_length = old_length + 4; return 1;
      case DL_DT_NATIONAL_VARCHAR:
        *new_dtype = DL_DT_QVL_VARCHAR;
        *new_length = old_length / 2 + 4;
        return 1;
      case DL_DT_NATIONAL_CLOB:
        *new_dtype = DL_DT_QVL_CLOB;
        *new_length = old_length / 2 + 4;
        return 1;
      case DL_DT_BLOB: *new_dtype = DL_DT_QVL_BLOB; *new_length = old_length + 4; return 1;
      default: return 0;
    }
  }
  if (direction == DL_DATA_DIR_READ) {
    switch (old_dtype) {
      case DL_DT_QVL_VARCHAR: *new_dtype = DL_DT_VARCHAR; break;
      case DL_DT_QVL_CLOB: *new_dtype = DL_DT_CLOB; break;
      case DL_DT_QVL_BLOB: *new_dtype = DL_DT_BLOB; break;
      default: return 0;
    }
    *new_length = old_length - 4;
    return 1;
  }
  return 0;
}

extern "C" int dl_data_apply_unicode(int old_dtype, int old_length, int direction,
                                     int* new_dtype, int* new_length) {
  *new_dtype = old_dtype;
  *new_length = old_length;
  if (direction == DL_DATA_DIR_WRITE && dl_datatype_subclass(old_dtype) == 100) {
    switch (old_dtype) {
      case DL_DT_CHARACTER: *new_dtype = DL_DT_NATIONAL_CHARACTER; break;
      case DL_DT_STRING: *new_dtype = DL_DT_NATIONAL_STRING; break;
      case DL_DT_VARCHAR: *new_dtype = DL_DT_NATIONAL_VARCHAR; break;
      case DL_DT_CLOB: *new_dtype = DL_DT_NATIONAL_CLOB; break;
      default: break;  // the prefixed kinds keep their code
    }
    *new_length = old_length * 2;
    return 1;
  }
  if (direction == DL_DATA_DIR_READ && dl_datatype_subclass(old_dtype) == 102) {
    switch (old_dtype) {
      case DL_DT_NATIONAL_CHARACTER: *new_dtype = DL_DT_CHARACTER; break;
      case DL_DT_NATIONAL_STRING: *new_dtype = DL_DT_STRING; break;
      case DL_DT_NATIONAL_VARCHAR: *new_dtype = DL_DT_VARCHAR; break;
      case DL_DT_NATIONAL_CLOB: *new_dtype = DL_DT_CLOB; break;
      default: break;
    }
    *new_length = old_length / 2;
    return 1;
  }
  return 0;
}

extern "C" int dl_data_apply_qvl_dt_char(int old_dtype, int old_length, int direction,
                                         int* new_dtype, int* new_length) {
  *new_dtype = old_dtype;
  *new_length = old_length;
  if (direction == DL_DATA_DIR_TO_TEXT) {
    switch (old_dtype) {
      case DL_DT_QVL_DATE: *new_dtype = DL_DT_CHAR_QVL_DATE; break;
      case DL_DT_QVL_TIME: *new_dtype = DL_DT_CHAR_QVL_TIME; break;
      case DL_DT_QVL_DATETIME: *new_dtype = DL_DT_CHAR_QVL_DATETIME; break;
      default: return 0;
    }
    *new_length = old_length * 2;
  } else if (direction == DL_DATA_DIR_FROM_TEXT) {
    switch (old_dtype) {
      case DL_DT_CHAR_QVL_DATE: *new_dtype = DL_DT_QVL_DATE; break;
      case DL_DT_CHAR_QVL_TIME: *new_dtype = DL_DT_QVL_TIME; break;
      case DL_DT_CHAR_QVL_DATETIME: *new_dtype = DL_DT_QVL_DATETIME; break;
      default: return 0;
    }
    *new_length = old_length / 2;
  }
  return 0;
}

extern "C" int dl_data_ansi_equivalent(int ansi_dtype, int ansi_length, int* kt_datatype,
                                       int* kt_length) {
  if (!kt_datatype || !kt_length) return DL_CONV_NULL_POINTER;
  struct Row {
    int ansi, code, length;  // length -1: the ANSI type's own
  };
  static const Row kRows[] = {
      {700, DL_DT_BLOB, -1},         {701, DL_DT_BLOB, -1},       {702, DL_DT_CHARACTER, -1},
      {703, DL_DT_ANSI_DATE, 10},    {705, DL_DT_FLOAT, 8},       {706, DL_DT_FLOAT, 4},
      {707, DL_DT_INTEGER, 4},       {709, DL_DT_FLOAT, 4},       {710, DL_DT_INTEGER, 2},
      {711, DL_DT_ANSI_TIME, 11},    {712, DL_DT_ANSI_DATETIME, 22}, {713, DL_DT_VARCHAR, -1},
  };
  for (const Row& r : kRows) {
    if (r.ansi != ansi_dtype) continue;
    *kt_datatype = r.code;
    *kt_length = r.length < 0 ? ansi_length : r.length;
    return 0;
  }
  return DL_CONV_NOT_SUPPORTED;
}

extern "C" int dl_datatype_collatable(int datatype, int length, dl_data_qvl_dt_fmt_t*,
                                      int endian, int* coll_datatype, int* coll_length,
                                      dl_data_qvl_dt_fmt_t* coll_format, int* coll_endian,
                                      int* coll_in_options, int* coll_out_options) {
  auto big_endian = [&]() {
    if (coll_endian && endian != 1) *coll_endian = 1;
    return 1;
  };
  switch (datatype) {
    case DL_DT_CHARACTER: case DL_DT_UNSIGNED_CHARACTER: case DL_DT_STRING:
    case DL_DT_UNSIGNED_TINYINT: case DL_DT_BOOLEAN: case DL_DT_ANSI_DATE: case DL_DT_ANSI_TIME:
    case DL_DT_CHAR_QVL_DATE: case DL_DT_QVL_DATE: case DL_DT_CHAR_QVL_TIME: case DL_DT_QVL_TIME:
    case DL_DT_CHAR_QVL_DATETIME: case DL_DT_QVL_DATETIME: case DL_DT_ORACLE_DATETIME:
    case DL_DT_VARCHAR: case DL_DT_CLOB:
      return 1;
    case DL_DT_UNSIGNED_INTEGER:
      return length == 1 ? 1 : big_endian();
    case DL_DT_ASCII_DATE:
      return length == 8 ? 1 : 0;
    case DL_DT_NATIONAL_CHARACTER: case DL_DT_NATIONAL_STRING: case DL_DT_UNSIGNED_SMALLINT:
    case DL_DT_UNSIGNED_BIGINT: case DL_DT_ODBC_DATE: case DL_DT_ODBC_TIME:
    case DL_DT_VMS_DATETIME: case DL_DT_SQLSERVER_DATETIME: case DL_DT_ODBC_DATETIME:
    case DL_DT_RMS_ROWID: case DL_DT_FLATFILE_ROWID: case DL_DT_INFORMIX_ROWID:
    case DL_DT_SQLSERVER_ROWID: case DL_DT_SQLDEV_ROWID: case DL_DT_TBLDEV_ROWID:
    case DL_DT_NATIONAL_VARCHAR: case DL_DT_QVL_VARCHAR: case DL_DT_NATIONAL_CLOB:
    case DL_DT_QVL_CLOB:
      return big_endian();
    case DL_DT_INFORMIX_DATE: case DL_DT_ANSI_DATETIME: case DL_DT_C_DATETIME:
    case DL_DT_INFORMIX_DATETIME: {
      if (!coll_datatype || !coll_length || !coll_format || !coll_in_options ||
          !coll_out_options)
        return 0;
      bool date = datatype == DL_DT_INFORMIX_DATE;
      *coll_datatype = date ? DL_DT_QVL_DATE : DL_DT_QVL_DATETIME;
      *coll_length = date ? 4 : 8;
      uint8_t fmt = date ? 0x0F : 0xFF;
      std::memcpy(coll_format, &fmt, 1);
      *coll_in_options = static_cast<int>(DL_DATA_OPT_OUTFMT);
      *coll_out_options = static_cast<int>(DL_DATA_OPT_INFMT);
      return 1;
    }
    default:
      return 0;
  }
}

// The pseudo-NULL of a type: blanks for CHARACTER, blank units for NATIONAL
// CHARACTER, "0"s for the own character date forms, zero bytes with pos -1
// for INFORMIX DATETIME, zero bytes for every other type.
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
