// Data type codes and their properties, conversion option words and the
// conversion working area, number texts, the conversion steps, byte order
// and row identifiers.

#include "dldata.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <array>
#include <string>

#include "dlcommon.h"
#include "dldatadt.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlprompt.h"
#include "dltable.h"
#include "dlthread.h"
#include "dltime.h"
#include "dlutenv.h"

// The data layer's module mutex: guards its one-time initialisation and the
// row-identifier translation tables.
dl::GlobalObject<dl::Mtx> Dl_data_mtx("Dl_data_mtx", __FILE__, __LINE__);

namespace {

// ---------------------------------------------------------------------------
// Type table: names, classification, lengths and properties of every code.

enum LengthRule : unsigned char {
  kAnyFrom1,   // 1 and more
  kRange,      // lo to hi
  kEvenRange,  // even, lo to hi
  kSizes,      // one of the sizes in the mask (bit n: length n, n <= 8)
  kNone,       // no length is valid: the code is not used in values
};

// Property bits.
enum : unsigned {
  Q = 1u << 0,    // needs quotes
  P = 1u << 1,    // needs padding
  SL = 1u << 2,   // needs syntax length
  DLN = 1u << 3,  // needs data length (kept outside the value)
  HL = 1u << 4,   // has data length (4-byte prefix)
  PN = 1u << 5,   // supports pseudo-NULL
  FM = 1u << 6,   // supports format
  TZ = 1u << 7,   // supports time zone
  EN = 1u << 8,   // byte-order sensitive
  EN1 = 1u << 9,  // byte-order sensitive when longer than 1 byte
};

struct TypeInfo {
  int code;
  const char* name;
  const char* abbr;
  const char* proper;
  int cls;
  int subclass;
  int intclass;
  int scope;
  int default_length;
  LengthRule rule;
  int lo;
  int hi;  // for kSizes: bit mask of valid lengths
  unsigned props;
};

constexpr int kUnknown = DL_CONV_UNKNOWN_TYPE;
constexpr int kMax26 = DL_DATA_MAX_LEN_26;
constexpr int kMax27 = DL_DATA_MAX_LEN_27;
constexpr int S1 = 1 << 1, S2 = 1 << 2, S4 = 1 << 4, S6 = 1 << 6, S7 = 1 << 7, S8 = 1 << 8;
constexpr unsigned kText = Q | SL | PN | FM | TZ;
constexpr unsigned kInt = PN | FM | TZ;
constexpr unsigned kDateA = Q | PN | TZ;       // 1000, 1007, 1100, 1101, 1200, 1207
constexpr unsigned kDateB = Q | FM | TZ;       // 1001, 1204
constexpr unsigned kDateC = Q | PN | FM | TZ;  // the other dates
constexpr unsigned kVary = Q | P | SL | DLN | PN | FM | TZ;
constexpr unsigned kPrefixed = Q | P | SL | HL | PN | FM | TZ;

// Sorted by code for bisection.
const TypeInfo kTypes[] = {
    {0, "DEFAULT", "DEFAULT", "Default", 0, 0, kUnknown, 1, 0, kAnyFrom1, 1, 0, 0},
    {99, "MIXED", "MIXED", "Mixed", 0, 99, kUnknown, 1, 0, kAnyFrom1, 1, 0, Q},
    {100, "CHARACTER", "CHAR", "Character", 1, 100, kUnknown, 3, 0, kRange, 0, 4095, kText},
    {101, "UNSIGNED CHARACTER", "UNS CHAR", "Unsigned Character", 1, 101, kUnknown, 0, kUnknown,
     kNone, 0, 0, Q | PN | FM | TZ},
    {102, "NATIONAL CHARACTER", "NCHAR", "National Character", 1, 102, kUnknown, 3, 0, kEvenRange,
     0, 8190, kText | EN},
    {201, "STRING", "STRING", "String", 1, 100, kUnknown, 3, 1, kRange, 1, kMax26, kText | P},
    {202, "NATIONAL STRING", "NSTRING", "National String", 1, 102, kUnknown, 3, 2, kEvenRange, 2,
     kMax27, kText | P | EN},
    {300, "INTEGER", "INT", "Integer", 3, 300, 300, 3, 4, kSizes, 0, S1 | S2 | S4 | S8, kInt | EN1},
    {301, "TINYINT", "TINYINT", "TinyInt", 3, 300, 300, 2, 1, kSizes, 0, S1, kInt},
    {302, "SMALLINT", "SMALLINT", "SmallInt", 3, 300, 300, 2, 2, kSizes, 0, S2, kInt | EN},
    {303, "BIGINT", "BIGINT", "BigInt", 3, 300, 300, 2, 8, kSizes, 0, S8, kInt | EN},
    {304, "VORQUAL LATITUDE", "QVL LAT", "Vorqual Latitude", 3, 300, 400, 3, 4, kSizes, 0, S4,
     PN | EN},
    {305, "VORQUAL LONGITUDE", "QVL LONG", "Vorqual Longitude", 3, 300, 400, 3, 4, kSizes, 0, S4,
     PN | EN},
    {400, "UNSIGNED INTEGER", "UNS INT", "Unsigned Integer", 3, 400, 400, 3, 4, kSizes, 0,
     S1 | S2 | S4 | S8, kInt | EN1},
    {401, "UNSIGNED TINYINT", "UNS TINYINT", "Unsigned TinyInt", 3, 400, 400, 2, 1, kSizes, 0, S1,
     kInt},
    {402, "UNSIGNED SMALLINT", "UNS SMALLINT", "Unsigned SmallInt", 3, 400, 400, 2, 2, kSizes, 0,
     S2, kInt | EN},
    {403, "UNSIGNED BIGINT", "UNS BIGINT", "Unsigned BigInt", 3, 400, 400, 2, 8, kSizes, 0, S8,
     kInt | EN},
    {500, "BOOLEAN", "BOOL", "Boolean", 0, 500, kUnknown, 3, 1, kSizes, 0, S1, PN},
    {600, "FLOAT", "FLOAT", "Float", 6, 600, kUnknown, 3, 4, kSizes, 0, S4 | S8, PN | EN},
    {605, "DOUBLE", "DOUBLE", "Double", 6, 605, kUnknown, 2, 8, kSizes, 0, S8, PN | EN},
    {1000, "ANSI DATE", "ANSI DATE", "ANSI Date", 10, 1000, kUnknown, 3, 10, kRange, 10, 4095,
     kDateA},
    {1001, "INFORMIX DATE", "INF DATE", "Informix Date", 10, 1000, 300, 3, 4, kSizes, 0, S4,
     kDateB | EN},
    {1007, "ODBC DATE", "ODB DATE", "ODBC Date", 10, 1000, kUnknown, 3, 6, kSizes, 0, S6,
     kDateA | EN},
    {1008, "ASCII DATE", "ASC DATE", "ASCII Date", 10, 1000, kUnknown, 3, 8, kSizes, 0, S6 | S8,
     kDateC},
    {1098, "CHAR VORQUAL DATE", "CQVL DATE", "Char Vorqual Date", 10, 1000, kUnknown, 1, 8, kRange,
     1, 32, kDateC},
    {1099, "VORQUAL DATE", "QVL DATE", "Vorqual Date", 10, 1000, kUnknown, 3, 4, kRange, 1, 4,
     kDateC},
    {1100, "ANSI TIME", "ANSI TIME", "ANSI Time", 10, 1100, kUnknown, 3, 11, kRange, 11, 4095,
     kDateA},
    {1101, "ODBC TIME", "ODB TIME", "ODBC Time", 10, 1100, kUnknown, 3, 6, kSizes, 0, S6,
     kDateA | EN},
    {1198, "CHAR VORQUAL TIME", "CQVL TIME", "Char Vorqual Time", 10, 1100, kUnknown, 1, 8, kRange,
     1, 32, kDateC},
    {1199, "VORQUAL TIME", "QVL TIME", "Vorqual Time", 10, 1100, kUnknown, 3, 4, kRange, 1, 4,
     kDateC},
    {1200, "ANSI DATETIME", "ANSIDATETIME", "ANSI Datetime", 10, 1200, kUnknown, 3, 22, kRange, 22,
     4095, kDateA},
    {1201, "VMS DATETIME", "VMS DATETIME", "VMS Datetime", 10, 1200, 300, 3, 8, kSizes, 0, S8,
     Q | TZ | EN},
    {1202, "ORACLE DATETIME", "ORA DATETIME", "Oracle Datetime", 10, 1200, kUnknown, 3, 7, kSizes,
     0, S7, kDateC},
    {1204, "SQLSERVER DATETIME", "SSV DATETIME", "SQLServer Datetime", 10, 1200, kUnknown, 3, 8,
     kSizes, 0, S4 | S8, kDateB | EN},
    {1205, "C DATETIME", "C DATETIME", "C Datetime", 10, 1200, 300, 3, 8, kSizes, 0, S4 | S8,
     kDateC | EN},
    {1206, "INFORMIX DATETIME", "INF DATETIME", "Informix Datetime", 10, 1200, kUnknown, 3, 24,
     kRange, 1, 24, kDateC | EN},
    {1207, "ODBC DATETIME", "ODB DATETIME", "ODBC Datetime", 10, 1200, kUnknown, 3, 16, kRange, 16,
     16, kDateA | EN},
    {1298, "CHAR VORQUAL DATETIME", "CQVLDATETIME", "Char Vorqual Datetime", 10, 1200, kUnknown, 1,
     16, kRange, 1, 32, kDateC},
    {1299, "VORQUAL DATETIME", "QVL DATETIME", "Vorqual Datetime", 10, 1200, kUnknown, 3, 8,
     kRange, 1, 8, kDateC},
    {1500, "ROWID", "ROWID", "RowID", 15, 1500, kUnknown, 3, 4, kSizes, 0, S4, Q | EN},
    {1501, "ORACLE ROWID", "ORA ROWID", "Oracle RowID", 15, 1501, kUnknown, 3, 16, kRange, 16, 16,
     Q | EN},
    {1502, "RMS ROWID", "RMS ROWID", "RMS RowID", 15, 1502, kUnknown, 3, 6, kSizes, 0, S6, Q | EN},
    {1504, "FLATFILE ROWID", "FFL ROWID", "Flatfile RowID", 15, 400, 400, 3, 4, kSizes, 0, S4, EN},
    {1506, "INFORMIX ROWID", "INF ROWID", "Informix RowID", 15, 400, 400, 3, 4, kSizes, 0, S4, EN},
    {1513, "SQLSERVER ROWID", "SSV ROWID", "SQLServer RowID", 15, 400, 400, 3, 4, kSizes, 0, S4,
     EN},
    {1581, "SQLDEV ROWID", "SDEV ROWID", "SQLDev RowID", 15, 400, 400, 3, 4, kSizes, 0, S4, EN},
    {1582, "TBLDEV ROWID", "TDEV ROWID", "TBLDev RowID", 15, 400, 400, 3, 4, kSizes, 0, S4, EN},
    {1592, "COMPRESSED ORACLE ROWID", "CMP ORAROWID", "Compressed Oracle RowID", 15, 1592, kUnknown,
     1, 12, kRange, 12, 12, Q | EN},
    {1700, "VARCHAR", "VARCHAR", "VarChar", 1, 100, kUnknown, 3, 0, kRange, 0, 4095, kVary},
    {1702, "NATIONAL VARCHAR", "NVARCHAR", "National Varchar", 1, 102, kUnknown, 3, 0, kEvenRange,
     0, 8190, kVary | EN},
    {1799, "VORQUAL VARCHAR", "QVL VARCHAR", "Vorqual Varchar", 1, 100, kUnknown, 3, 4, kRange, 4,
     4099, kPrefixed | EN},
    {1800, "CLOB", "CLOB", "Clob", 1, 100, kUnknown, 3, 65535, kRange, 0, kMax26, kVary},
    {1802, "NATIONAL CLOB", "NCLOB", "National Clob", 1, 102, kUnknown, 3, 65535, kEvenRange, 0,
     kMax26, kVary | EN},
    {1899, "VORQUAL CLOB", "QVL CLOB", "Vorqual Clob", 1, 100, kUnknown, 3, 65535, kRange, 4,
     kMax26, kPrefixed | EN},
    {1900, "BLOB", "BLOB", "Blob", 0, 1900, kUnknown, 3, 65535, kRange, 1, kMax26,
     Q | P | SL | DLN | PN},
    {1999, "VORQUAL BLOB", "QVL BLOB", "Vorqual Blob", 0, 1900, kUnknown, 3, 65535, kRange, 4,
     kMax26, Q | P | SL | HL | PN | EN},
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

int has_prop(int code, unsigned bit) {
  const TypeInfo* t = type_info(code);
  return t && (t->props & bit) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Name lookup tables: fixed-width NUL-padded names, sorted by their bytes at
// compile time so that dl_table_locate_entry can bisect them.

constexpr int kTypeNameWidth = 27;   // bytes of a type-name row's name
constexpr int kTypeNameKey = 26;     // bytes compared
constexpr int kUsageNameWidth = 33;  // bytes of a usage-name row's name
constexpr int kUsageNameKey = 32;    // bytes compared

template <int W>
struct NameRow {
  char name[W];
  int32_t code;
};

template <int W>
constexpr NameRow<W> row(const char* s, int32_t code) {
  NameRow<W> r{};
  for (int i = 0; i < W - 1 && s[i]; ++i) r.name[i] = s[i];
  r.code = code;
  return r;
}

template <int W>
constexpr bool row_less(const NameRow<W>& a, const NameRow<W>& b) {
  for (int i = 0; i < W; ++i) {
    unsigned char x = static_cast<unsigned char>(a.name[i]);
    unsigned char y = static_cast<unsigned char>(b.name[i]);
    if (x != y) return x < y;
  }
  return false;
}

template <int W, size_t N>
constexpr std::array<NameRow<W>, N> sorted(std::array<NameRow<W>, N> rows) {
  for (size_t i = 1; i < N; ++i)
    for (size_t j = i; j > 0 && row_less(rows[j], rows[j - 1]); --j) {
      NameRow<W> t = rows[j];
      rows[j] = rows[j - 1];
      rows[j - 1] = t;
    }
  return rows;
}

using TypeRow = NameRow<kTypeNameWidth>;
constexpr TypeRow T(const char* s, int32_t code) { return row<kTypeNameWidth>(s, code); }

// Every name that dl_data_number accepts: the full and abbreviated names and
// the synonyms. DEFAULT and the CHAR forms of the product date/time types are
// not accepted by name; nor are the abbreviations of 101, 304 and 305.
constexpr std::array<TypeRow, 125> kTypeNameRows = sorted(std::array<TypeRow, 125>{{
    T("MIXED", 99),
    T("CHARACTER", 100), T("CHAR", 100), T("SIGNED CHAR", 100), T("SIGNED CHARACTER", 100),
    T("UNSIGNED CHARACTER", 101), T("UNSIGNED CHAR", 101),
    T("NATIONAL CHARACTER", 102), T("NCHAR", 102), T("NATIONAL CHAR", 102),
    T("STRING", 201), T("C STRING", 201),
    T("NATIONAL STRING", 202), T("NSTRING", 202), T("NATIONAL C STRING", 202),
    T("NC STRING", 202),
    T("INTEGER", 300), T("INT", 300), T("SIGNED INT", 300), T("SIGNED INTEGER", 300),
    T("TINYINT", 301), T("TINY INT", 301), T("TINY INTEGER", 301), T("SIGNED TINY INT", 301),
    T("SIGNED TINY INTEGER", 301), T("SIGNED TINYINT", 301),
    T("SMALLINT", 302), T("SMALL INT", 302), T("SMALL INTEGER", 302), T("SIGNED SMALL INT", 302),
    T("SIGNED SMALL INTEGER", 302), T("SIGNED SMALLINT", 302),
    T("BIGINT", 303), T("BIG INT", 303), T("BIG INTEGER", 303), T("SIGNED BIG INT", 303),
    T("SIGNED BIG INTEGER", 303), T("SIGNED BIGINT", 303),
    T("VORQUAL LATITUDE", 304), T("QVL LATITUDE", 304),
    T("VORQUAL LONGITUDE", 305), T("QVL LONGITUDE", 305),
    T("UNSIGNED INTEGER", 400), T("UNS INT", 400), T("UNSIGNED INT", 400),
    T("UNSIGNED TINYINT", 401), T("UNS TINYINT", 401), T("UNSIGNED TINY INT", 401),
    T("UNSIGNED TINY INTEGER", 401),
    T("UNSIGNED SMALLINT", 402), T("UNS SMALLINT", 402), T("UNSIGNED SMALL INT", 402),
    T("UNSIGNED SMALL INTEGER", 402),
    T("UNSIGNED BIGINT", 403), T("UNS BIGINT", 403), T("UNSIGNED BIG INT", 403),
    T("UNSIGNED BIG INTEGER", 403),
    T("BOOLEAN", 500), T("BOOL", 500),
    T("FLOAT", 600), T("DOUBLE", 605),
    T("ANSI DATE", 1000), T("INFORMIX DATE", 1001), T("INF DATE", 1001),
    T("ODBC DATE", 1007), T("ODB DATE", 1007), T("ASCII DATE", 1008), T("ASC DATE", 1008),
    T("VORQUAL DATE", 1099), T("QVL DATE", 1099),
    T("ANSI TIME", 1100), T("ODBC TIME", 1101), T("ODB TIME", 1101),
    T("VORQUAL TIME", 1199), T("QVL TIME", 1199),
    T("ANSI DATETIME", 1200), T("ANSIDATETIME", 1200), T("VMS DATETIME", 1201),
    T("ORACLE DATETIME", 1202), T("ORA DATETIME", 1202),
    T("SQLSERVER DATETIME", 1204), T("SSV DATETIME", 1204), T("C DATETIME", 1205),
    T("INFORMIX DATETIME", 1206), T("INF DATETIME", 1206),
    T("ODBC DATETIME", 1207), T("ODB DATETIME", 1207),
    T("VORQUAL DATETIME", 1299), T("QVL DATETIME", 1299),
    T("ROWID", 1500), T("ORACLE ROWID", 1501), T("ORA ROWID", 1501), T("RMS ROWID", 1502),
    T("FLATFILE ROWID", 1504), T("FFL ROWID", 1504), T("INFORMIX ROWID", 1506),
    T("INF ROWID", 1506), T("SQLSERVER ROWID", 1513), T("SSV ROWID", 1513),
    T("SQLDEV ROWID", 1581), T("SDEV ROWID", 1581), T("TBLDEV ROWID", 1582),
    T("TDEV ROWID", 1582), T("COMPRESSED ORACLE ROWID", 1592), T("CMP ORAROWID", 1592),
    T("VARCHAR", 1700), T("CHAR VARYING", 1700), T("CHARACTER VARYING", 1700),
    T("NATIONAL VARCHAR", 1702), T("NVARCHAR", 1702), T("NATIONAL CHAR VARYING", 1702),
    T("NATIONAL CHARACTER VARYING", 1702), T("NCHAR VARYING", 1702),
    T("VORQUAL VARCHAR", 1799), T("QVL VARCHAR", 1799), T("VORQUAL CHAR VARYING", 1799),
    T("VORQUAL CHARACTER VARYING", 1799),
    T("CLOB", 1800), T("NATIONAL CLOB", 1802), T("NCLOB", 1802),
    T("VORQUAL CLOB", 1899), T("QVL CLOB", 1899),
    T("BLOB", 1900), T("VORQUAL BLOB", 1999), T("QVL BLOB", 1999),
}});

using UsageRow = NameRow<kUsageNameWidth>;
constexpr UsageRow U(const char* s, int32_t code) { return row<kUsageNameWidth>(s, code); }

constexpr std::array<UsageRow, 16> kUsageNameRows = sorted(std::array<UsageRow, 16>{{
    U("", 0), U("ADDRESS", 1), U("CITY", 2), U("STATE", 3), U("COUNTY", 4), U("COUNTRY", 5),
    U("ZIPCODE", 6), U("LATITUDE", 7), U("LONGITUDE", 8), U("AUTOID", 9), U("ROWID", 10),
    U("AUTO ROWID", 11), U("ASCENDING ROWID", 12), U("ASCENDING AUTO ROWID", 13),
    U("ASC ROWID", 12), U("ASC AUTOROW", 13),
}});

const char* const kUsageNames[14][2] = {
    {"", ""},
    {"ADDRESS", "ADDRESS"},
    {"CITY", "CITY"},
    {"STATE", "STATE"},
    {"COUNTY", "COUNTY"},
    {"COUNTRY", "COUNTRY"},
    {"ZIPCODE", "ZIPCODE"},
    {"LATITUDE", "LATITUDE"},
    {"LONGITUDE", "LONGITUDE"},
    {"AUTOID", "AUTOID"},
    {"ROWID", "ROWID"},
    {"AUTO ROWID", "AUTO ROWID"},
    {"ASCENDING ROWID", "ASC ROWID"},
    {"ASCENDING AUTO ROWID", "ASC AUTOROW"},
};

// Normalises a name into out (zero-filled, `width` bytes): characters other
// than blanks upper-cased, each run of blanks written as one blank. False
// when no NUL ends the name within `width` characters.
bool normalise_name(const char* token, char* out, int width) {
  std::memset(out, 0, static_cast<size_t>(width));
  if (!token) return false;
  int n = 0;
  for (int i = 0; i < width; ++i) {
    unsigned char ch = static_cast<unsigned char>(token[i]);
    if (ch == '\0') return true;
    if (ch == ' ') {
      if (n > 0 && out[n - 1] == ' ') continue;
      out[n++] = ' ';
    } else {
      out[n++] = static_cast<char>(dl_locale_toupper(ch));
    }
  }
  return false;
}

// The code of a name in a lookup table whose first key_size bytes are
// compared; `unknown` for a name not there or longer than a row holds.
template <int W, size_t N>
int32_t code_of_name(const std::array<NameRow<W>, N>& rows, int key_size, const char* token,
                     int32_t unknown) {
  char key[W];
  if (!normalise_name(token, key, W)) return unknown;
  dl_table_t table{static_cast<int32_t>(N), static_cast<int32_t>(N), key_size,
                   static_cast<int32_t>(sizeof(NameRow<W>)), rows.data()};
  int i = dl_table_locate_entry(&table, key);
  return i < 0 ? unknown : rows[static_cast<size_t>(i)].code;
}

// Prints the names of a lookup table in columns of 32 characters, pausing
// after each page.
template <int W, size_t N>
void print_names(const std::array<NameRow<W>, N>& rows, int length, int width) {
  int columns = (width - 1) / 32;
  if (columns < 1) columns = 1;
  int page = length * columns;
  for (size_t i = 0; i < N; ++i) {
    dl_locale_printf("%-*.*s", 32, 32, rows[i].name);
    if ((i + 1) % static_cast<size_t>(columns) == 0 || i + 1 == N) dl_locale_printf("\n");
    if (page > 0 && static_cast<int>(i % static_cast<size_t>(page)) == page - 3) {
      dl_locale_printf("Press <RETURN> to continue ...");
      std::fflush(stdout);
      char line[1025];
      if (!dl_gets(line, sizeof line) || line[0] == 'q' || line[0] == 'Q') return;
    }
  }
}

}  // namespace

// Test hooks: the sorted lookup tables, for checks of their order and size.
extern "C" int dl_data_name_rows(const void** rows, int* row_size) {
  *rows = kTypeNameRows.data();
  *row_size = static_cast<int>(sizeof(TypeRow));
  return static_cast<int>(kTypeNameRows.size());
}

// ---------------------------------------------------------------------------
// Type names.

extern "C" int32_t dl_data_number(const char* token) {
  return code_of_name(kTypeNameRows, kTypeNameKey, token, DL_CONV_UNKNOWN_TYPE);
}

extern "C" const char* dl_data_token(int32_t datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->name : "UNKNOWN";
}

extern "C" const char* dl_data_token_abbr(int32_t datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->abbr : "UNKNOWN";
}

extern "C" const char* dl_data_token_proper(int32_t datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->proper : "Unknown";
}

extern "C" const char* dl_data_class_token(int32_t dataclass) {
  switch (dataclass) {
    case DL_CLASS_BINARY: return "BINARY";
    case DL_CLASS_CHARACTER: return "CHARACTER";
    case DL_CLASS_INTEGER: return "INTEGER";
    case DL_CLASS_FLOAT: return "FLOAT";
    case DL_CLASS_DATE: return "DATE";
    case DL_CLASS_ROWID: return "ROWID";
    default: return "UNKNOWN";
  }
}

// ---------------------------------------------------------------------------
// Classification and properties.

extern "C" int dl_datatype_class(int datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->cls : DL_CONV_UNKNOWN_TYPE;
}

extern "C" int dl_datatype_subclass(int datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->subclass : datatype;
}

extern "C" int dl_datatype_intclass(int datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->intclass : DL_CONV_UNKNOWN_TYPE;
}

extern "C" int dl_datatype_scope(int32_t datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->scope : DL_CONV_UNKNOWN_TYPE;
}

extern "C" int dl_datatype_needs_quotes(int datatype) { return has_prop(datatype, Q); }
extern "C" int dl_datatype_needs_padding(int datatype) { return has_prop(datatype, P); }
extern "C" int dl_datatype_needs_syntax_length(int datatype) { return has_prop(datatype, SL); }
extern "C" int dl_datatype_needs_data_length(int datatype) { return has_prop(datatype, DLN); }
extern "C" int dl_datatype_has_data_length(int datatype) { return has_prop(datatype, HL); }
extern "C" int dl_datatype_supports_pseudo_NULL(int datatype) { return has_prop(datatype, PN); }
extern "C" int dl_datatype_supports_format(int datatype) { return has_prop(datatype, FM); }
extern "C" int dl_datatype_supports_timezone(int datatype) { return has_prop(datatype, TZ); }

extern "C" int dl_datatype_endian_sensitive(int datatype, int length) {
  if (has_prop(datatype, EN)) return 1;
  return has_prop(datatype, EN1) && length > 1 ? 1 : 0;
}

extern "C" int dl_datatype_default_length(int datatype) {
  const TypeInfo* t = type_info(datatype);
  return t ? t->default_length : DL_CONV_UNKNOWN_TYPE;
}

extern "C" int dl_data_validate_length(int datatype, int length) {
  const TypeInfo* t = type_info(datatype);
  if (!t || t->rule == kNone) return DL_CONV_UNKNOWN_TYPE;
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
      break;
  }
  return DL_CONV_UNKNOWN_TYPE;
}

extern "C" int dl_data_data_length(const void* ptr, int datatype, int length,
                                   uint32_t* data_length) {
  if (!data_length) return DL_CONV_NULL_POINTER;
  switch (datatype) {
    case DL_DT_VARCHAR:
    case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_CLOB:
    case DL_DT_NATIONAL_CLOB:
    case DL_DT_BLOB:
      return DL_CONV_NO_DATA_LENGTH;
    default:
      break;
  }
  const unsigned char* p = static_cast<const unsigned char*>(ptr);
  switch (datatype) {
    case DL_DT_STRING: {
      // Bounded by the declared length: a value without its NUL is refused
      // rather than read past.
      if (!p) return DL_CONV_NULL_POINTER;
      const void* nul = length > 0 ? std::memchr(p, 0, static_cast<size_t>(length)) : nullptr;
      if (!nul) return DL_CONV_NOT_STRING;
      *data_length = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - p) + 1;
      return 0;
    }
    case DL_DT_NATIONAL_STRING: {
      if (!p) return DL_CONV_NULL_POINTER;
      int units = length / 2;
      for (int u = 0; u < units; ++u)
        if (p[2 * u] == 0) {
          *data_length = static_cast<uint32_t>(2 * u + 2);
          return 0;
        }
      return DL_CONV_NOT_STRING;
    }
    case DL_DT_QVL_VARCHAR:
    case DL_DT_QVL_CLOB:
    case DL_DT_QVL_BLOB: {
      if (!p) return DL_CONV_NULL_POINTER;
      if (length < 4) return DL_CONV_BAD_LENGTH;
      int32_t n;
      std::memcpy(&n, p, 4);
      if (n < 0 || n > length - 4) return DL_CONV_NOT_STRING;
      *data_length = static_cast<uint32_t>(n) + 4;
      return 0;
    }
    default:
      *data_length = static_cast<uint32_t>(length);
      return 0;
  }
}

extern "C" uint32_t dl_data_data_length_NULL(int32_t datatype, int32_t length) {
  switch (datatype) {
    case DL_DT_STRING: return 1;
    case DL_DT_NATIONAL_STRING: return 2;
    case DL_DT_VARCHAR:
    case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_CLOB:
    case DL_DT_NATIONAL_CLOB: return 0;
    case DL_DT_QVL_VARCHAR:
    case DL_DT_QVL_CLOB:
    case DL_DT_QVL_BLOB: return 4;
    default: return static_cast<uint32_t>(length);
  }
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

// ---------------------------------------------------------------------------
// Column usages and the listings.

extern "C" int32_t dl_data_usage_number(const char* token) {
  return code_of_name(kUsageNameRows, kUsageNameKey, token, DL_CONV_UNKNOWN_USAGE);
}

extern "C" const char* dl_data_usage_token(int32_t usage) {
  return usage >= 0 && usage <= 13 ? kUsageNames[usage][0] : "UNKNOWN";
}

extern "C" const char* dl_data_usage_token_abbr(int32_t usage) {
  return usage >= 0 && usage <= 13 ? kUsageNames[usage][1] : "UNKNOWN";
}

extern "C" void dl_data_print_datatypes(int length, int width) {
  print_names(kTypeNameRows, length, width);
}

extern "C" void dl_data_print_usages(int length, int width) {
  print_names(kUsageNameRows, length, width);
}

// ---------------------------------------------------------------------------
// Conversion option words.

namespace {

constexpr int kOptWordWidth = 9;  // bytes of an option row's word
constexpr int kOptWordKey = 8;    // bytes compared; the longest word

struct OptRow {
  char word[kOptWordWidth];
  uint32_t bit;
};

constexpr OptRow O(const char* s, uint32_t bit) {
  OptRow r{};
  for (int i = 0; i < kOptWordWidth - 1 && s[i]; ++i) r.word[i] = s[i];
  r.bit = bit;
  return r;
}

constexpr bool opt_less(const OptRow& a, const OptRow& b) {
  for (int i = 0; i < kOptWordWidth; ++i) {
    unsigned char x = static_cast<unsigned char>(a.word[i]);
    unsigned char y = static_cast<unsigned char>(b.word[i]);
    if (x != y) return x < y;
  }
  return false;
}

constexpr std::array<OptRow, 32> sorted_opts(std::array<OptRow, 32> rows) {
  for (size_t i = 1; i < rows.size(); ++i)
    for (size_t j = i; j > 0 && opt_less(rows[j], rows[j - 1]); --j) {
      OptRow t = rows[j];
      rows[j] = rows[j - 1];
      rows[j - 1] = t;
    }
  return rows;
}

constexpr std::array<OptRow, 32> dl_data_opt_tokens = sorted_opts(std::array<OptRow, 32>{{
    O("LJ", DL_DATA_OPT_LJ),          O("RJ", DL_DATA_OPT_RJ),
    O("UPS", DL_DATA_OPT_UPS),        O("DNS", DL_DATA_OPT_DNS),
    O("SF", DL_DATA_OPT_SF),          O("ZF", DL_DATA_OPT_ZF),
    O("BWZ", DL_DATA_OPT_BWZ),        O("PAREN", DL_DATA_OPT_PAREN),
    O("MINUS", DL_DATA_OPT_MINUS),    O("TRUN", DL_DATA_OPT_TRUN),
    O("VALUE", DL_DATA_OPT_VALUE),    O("TRIM", DL_DATA_OPT_TRIM),
    O("NOTRIM", DL_DATA_OPT_NOTRIM),  O("EXP", DL_DATA_OPT_EXP),
    O("NOEXP", DL_DATA_OPT_NOEXP),    O("EXACT", DL_DATA_OPT_EXACT),
    O("OVRFL", DL_DATA_OPT_OVRFL),    O("INFMT", DL_DATA_OPT_INFMT),
    O("OUTFMT", DL_DATA_OPT_OUTFMT),  O("OPT", DL_DATA_OPT_OPT),
    O("INBIG", DL_DATA_OPT_INBIG),    O("INLTL", DL_DATA_OPT_INLTL),
    O("OUTBIG", DL_DATA_OPT_OUTBIG),  O("OUTLTL", DL_DATA_OPT_OUTLTL),
    O("THRESH", DL_DATA_OPT_THRESH),  O("DATALEN", DL_DATA_OPT_DATALEN),
    O("INTZ", DL_DATA_OPT_INTZ),      O("OUTTZ", DL_DATA_OPT_OUTTZ),
    O("INPIC", DL_DATA_OPT_INPIC),    O("ORADPIC", DL_DATA_OPT_INPIC),
    O("ORANPIC", DL_DATA_OPT_INPIC),  O("OUTPIC", DL_DATA_OPT_OUTPIC),
}});

// The word written for each bit, from 0x1 up; null for the two bits that
// have none. 0x100 is written as "MINUS", the word that reads back.
const char* const kBitWords[32] = {
    "LJ",    "RJ",     "UPS",    "DNS",    "SF",     "ZF",      "BWZ",   "PAREN",
    "MINUS", "TRUN",   "VALUE",  "TRIM",   "NOTRIM", "EXP",     "NOEXP", "EXACT",
    "OVRFL", "INFMT",  "OUTFMT", "OPT",    "INBIG",  "INLTL",   "OUTBIG", "OUTLTL",
    nullptr, nullptr,  "THRESH", "DATALEN", "INTZ",  "OUTTZ",   "INPIC", "OUTPIC",
};

constexpr uint32_t kUnnamedBits = DL_DATA_OPT_LEADBLANK | DL_DATA_OPT_PATTERN;

// The bit of a word of at most len characters (not terminated), or 0.
uint32_t word_bit(const char* word, size_t len) {
  if (len > static_cast<size_t>(kOptWordKey)) return 0;
  char key[kOptWordWidth] = {};
  for (size_t i = 0; i < len; ++i)
    key[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(word[i])));
  dl_table_t table{32, 32, kOptWordKey, static_cast<int32_t>(sizeof(OptRow)),
                   dl_data_opt_tokens.data()};
  int i = dl_table_locate_entry(&table, key);
  return i < 0 ? 0 : dl_data_opt_tokens[static_cast<size_t>(i)].bit;
}

bool is_opt_separator(char c) { return c == ' ' || c == ','; }

int bit_index(uint32_t bit) {
  int i = 0;
  while (bit > 1) {
    bit >>= 1;
    ++i;
  }
  return i;
}

// Appends text and a blank at *n of out (bounded by size).
void append_word(char* out, size_t size, size_t* n, const char* text) {
  size_t len = std::strlen(text);
  if (*n + len + 1 >= size) return;
  std::memcpy(out + *n, text, len);
  *n += len;
  out[(*n)++] = ' ';
  out[*n] = '\0';
}

}  // namespace

extern "C" int32_t dl_data_option_number(const char* token) {
  char key[kOptWordWidth];
  if (!normalise_name(token, key, kOptWordWidth)) return DL_CONV_BAD_OPTION;
  dl_table_t table{32, 32, kOptWordKey, static_cast<int32_t>(sizeof(OptRow)),
                   dl_data_opt_tokens.data()};
  int i = dl_table_locate_entry(&table, key);
  return i < 0 ? DL_CONV_BAD_OPTION : static_cast<int32_t>(dl_data_opt_tokens[static_cast<size_t>(i)].bit);
}

extern "C" const char* dl_data_option_token(uint32_t option) {
  if (option == 0 || (option & (option - 1)) != 0) return "INVALID OPTION!";
  const char* word = kBitWords[bit_index(option)];
  return word ? word : "INVALID OPTION!";
}

extern "C" char* dl_data_option_string(uint32_t option, char* option_string) {
  if (!option_string) return option_string;
  option_string[0] = '\0';
  size_t n = 0;
  for (int i = 0; i < 32; ++i) {
    uint32_t bit = uint32_t{1} << i;
    if ((option & bit) && kBitWords[i])
      append_word(option_string, DL_DATA_OPTION_STRING_SIZE, &n, kBitWords[i]);
  }
  if (option & kUnnamedBits) append_word(option_string, DL_DATA_OPTION_STRING_SIZE, &n, "UNK");
  if (n > 0) option_string[n - 1] = '\0';
  return option_string;
}

extern "C" int32_t dl_data_option_value(const char* option_string, uint32_t* options) {
  if (!options) return DL_CONV_NULL_POINTER;
  *options = 0;
  if (!option_string) return DL_CONV_NULL_POINTER;
  size_t total = std::strlen(option_string);
  if (total > DL_DATA_OPTION_TEXT_MAX) return DL_CONV_BAD_OPTION;
  if (total == 0) return 0;
  int32_t rc = 0;
  uint32_t bits = 0;
  bool last_too_long = false;
  const char* p = option_string;
  // A separator at the very beginning stands for an empty first word.
  if (is_opt_separator(*p)) {
    rc = DL_CONV_BAD_OPTION;
    while (is_opt_separator(*p)) ++p;
  }
  while (*p) {
    const char* word = p;
    while (*p && !is_opt_separator(*p) && *p != '=') ++p;
    size_t len = static_cast<size_t>(p - word);
    if (*p == '=') {
      // The value runs to the next separator outside quotes; it is skipped.
      ++p;
      char quote = 0;
      while (*p && (quote || !is_opt_separator(*p))) {
        if (quote && *p == quote)
          quote = 0;
        else if (!quote && (*p == '\'' || *p == '"'))
          quote = *p;
        ++p;
      }
    }
    last_too_long = len > static_cast<size_t>(kOptWordKey);
    uint32_t bit = word_bit(word, len);
    if (bit)
      bits |= bit;
    else
      rc = DL_CONV_BAD_OPTION;
    while (is_opt_separator(*p)) ++p;
  }
  if (last_too_long) return DL_CONV_BAD_OPTION;
  *options = bits;
  return rc;
}

// ---------------------------------------------------------------------------
// Date/time format bytes.

extern "C" int dl_qvl_dt_fmt_to_str(char* format, const dl_data_qvl_dt_fmt_t* dt_fmt) {
  if (!format) return 0;
  format[0] = '\0';
  if (!dt_fmt) return 0;
  if (dt_fmt->cc && dt_fmt->yy)
    std::strcat(format, "YYYY");
  else if (dt_fmt->cc)
    std::strcat(format, "CC");
  else if (dt_fmt->yy)
    std::strcat(format, "YY");
  if (dt_fmt->mm) std::strcat(format, "MM");
  if (dt_fmt->dd) std::strcat(format, "DD");
  if (dt_fmt->hh) std::strcat(format, "HH");
  if (dt_fmt->nn) std::strcat(format, "NN");
  if (dt_fmt->ss) std::strcat(format, "SS");
  if (dt_fmt->ff) std::strcat(format, "FF");
  return 0;
}

extern "C" int dl_str_to_qvl_dt_fmt(dl_data_qvl_dt_fmt_t* dt_fmt, const char* format) {
  static const struct {
    const char* marker;
    uint8_t bits;
  } kMarkers[] = {
      {"CC", DL_DATA_FMT_BIT_CC}, {"YYYY", DL_DATA_FMT_BIT_CC}, {"YY", DL_DATA_FMT_BIT_YY},
      {"MM", DL_DATA_FMT_BIT_MM}, {"DD", DL_DATA_FMT_BIT_DD},   {"HH", DL_DATA_FMT_BIT_HH},
      {"NN", DL_DATA_FMT_BIT_NN}, {"SS", DL_DATA_FMT_BIT_SS},   {"FF", DL_DATA_FMT_BIT_FF},
  };
  uint8_t bits = 0;
  int first = -1;
  if (format && *format) {
    for (const auto& m : kMarkers) {
      const char* at = dl_locale_stristr(format, m.marker);
      if (!at) continue;
      bits |= m.bits;
      if (first < 0) first = static_cast<int>(at - format);
    }
  }
  if (dt_fmt) std::memcpy(dt_fmt, &bits, 1);
  return first;
}

namespace {

// The first n components of a format, from the century on.
uint8_t leading_components(int n) {
  if (n >= 8) return 0xff;
  return static_cast<uint8_t>((1u << n) - 1);
}

// The process-wide state of the data layer; written once under Dl_data_mtx.
struct DataState {
  int initialised = 0;  // 0 not yet, 1 done
  dl_data_defaults_t defaults = {50, false, false, nullptr, nullptr, nullptr};
};
DataState Dl_data_state;

// Copies the fields of a parsed picture into a default list.
void copy_pictures(const int* parsed, int** list) {
  if (!parsed) return;
  int64_t count = static_cast<int64_t>(reinterpret_cast<const uint64_t*>(parsed)[-2]) + 1;
  for (int64_t i = 0; i < count; ++i) {
    int slot = dl_mem_imarralloc(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(list), sizeof(int),
                                 8, __FILE__, __LINE__);
    if (slot < 0) return;  // left as far as it got
    (*list)[slot] = parsed[i];
  }
}

void read_picture_setting(const char* variable, int** list) {
  const char* value = dl_getenv(variable);
  if (!value) return;
  int* parsed = nullptr;
  if (dl_data_datepic_numbers(value, &parsed) != 0) return;
  copy_pictures(parsed, list);
  if (parsed) dl_mem_iarrfree(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(&parsed), __FILE__,
                              __LINE__);
}

void init_locked() {
  dl_data_defaults_t& d = Dl_data_state.defaults;
  const char* year = dl_getenv("DL_ORACLE_YEAR_DISPLAY");
  if (year && (dl_locale_stricmp(year, "YYYY") == 0 || dl_locale_stricmp(year, "CCYY") == 0))
    d.oracle_century = true;
  d.century_threshold = 50;
  d.use_threshold = false;
  const char* threshold = dl_getenv("VORQUAL_CENTURY_THRESHOLD");
  int value = 0;
  if (threshold && dl_data_strtoi(threshold, &value) == 0 && value >= 0 && value <= 99) {
    d.century_threshold = static_cast<uint8_t>(value);
    d.use_threshold = true;
  }
  read_picture_setting("VORQUAL_DATE_FORMAT", &d.date_pics);
  read_picture_setting("VORQUAL_TIME_FORMAT", &d.time_pics);
  read_picture_setting("VORQUAL_DATETIME_FORMAT", &d.datetime_pics);
  dl_data_init_date_arrays();
}

}  // namespace

extern "C" void dl_data_init(void) {
  if (__atomic_load_n(&Dl_data_state.initialised, __ATOMIC_ACQUIRE)) return;
  dl::MtxGuard guard(Dl_data_mtx.obj);
  if (Dl_data_state.initialised) return;
  init_locked();
  __atomic_store_n(&Dl_data_state.initialised, 1, __ATOMIC_RELEASE);
}

extern "C" const dl_data_defaults_t* dl_data_get_defaults(void) {
  dl_data_init();
  return &Dl_data_state.defaults;
}

extern "C" void dl_data_init_globals(dl_data_globals_t* globals) {
  if (!globals) return;
  const dl_data_defaults_t* d = dl_data_get_defaults();
  std::memset(globals, 0, sizeof *globals);
  globals->infmt = &globals->formats[0];
  globals->outfmt = &globals->formats[1];
  globals->infmt_start = DL_DATA_FMT_NONE;
  globals->outfmt_start = DL_DATA_FMT_NONE;
  globals->century_threshold = d->century_threshold;
  globals->use_threshold = d->use_threshold;
  globals->intz = -3;
  globals->outtz = -3;
  globals->date_pics = d->date_pics;
  globals->time_pics = d->time_pics;
  globals->datetime_pics = d->datetime_pics;
}

namespace {

// The default format of a type and length.
uint8_t default_format(int datatype, int length) {
  const uint8_t kDate = DL_DATA_FMT_BIT_CC | DL_DATA_FMT_BIT_YY | DL_DATA_FMT_BIT_MM |
                        DL_DATA_FMT_BIT_DD;
  const uint8_t kTime = DL_DATA_FMT_BIT_HH | DL_DATA_FMT_BIT_NN | DL_DATA_FMT_BIT_SS |
                        DL_DATA_FMT_BIT_FF;
  switch (datatype) {
    case DL_DT_INTEGER:
    case DL_DT_UNSIGNED_INTEGER:
      switch (length) {
        case 1: return DL_DATA_FMT_BIT_YY;
        case 2: return DL_DATA_FMT_BIT_CC | DL_DATA_FMT_BIT_YY;
        case 4: return kDate;
        case 8: return 0xff;
        default: return 0;
      }
    case DL_DT_ANSI_DATE:
    case DL_DT_INFORMIX_DATE:
    case DL_DT_ODBC_DATE:
      return kDate;
    case DL_DT_ASCII_DATE:
      return length == 8 ? kDate : kDate & ~DL_DATA_FMT_BIT_CC;
    case DL_DT_CHAR_QVL_DATE:
    case DL_DT_QVL_DATE:
      return leading_components(length < 4 ? length : 4);
    case DL_DT_ANSI_TIME:
    case DL_DT_ODBC_TIME:
      return kTime;
    case DL_DT_CHAR_QVL_TIME:
    case DL_DT_QVL_TIME:
      return static_cast<uint8_t>(leading_components(length < 4 ? length : 4) << 4);
    case DL_DT_ANSI_DATETIME:
    case DL_DT_VMS_DATETIME:
    case DL_DT_INFORMIX_DATETIME:
    case DL_DT_ODBC_DATETIME:
      return 0xff;
    case DL_DT_ORACLE_DATETIME:
      return Dl_data_state.defaults.oracle_century ? kDate : kDate & ~DL_DATA_FMT_BIT_CC;
    case DL_DT_SQLSERVER_DATETIME:
      return kDate | DL_DATA_FMT_BIT_HH | DL_DATA_FMT_BIT_NN;
    case DL_DT_C_DATETIME:
      return kDate | DL_DATA_FMT_BIT_HH | DL_DATA_FMT_BIT_NN | DL_DATA_FMT_BIT_SS;
    case DL_DT_CHAR_QVL_DATETIME:
    case DL_DT_QVL_DATETIME:
      return leading_components(length);
    default:
      return 0;
  }
}

int count_bits(uint8_t b) {
  int n = 0;
  for (; b; b &= static_cast<uint8_t>(b - 1)) ++n;
  return n;
}

}  // namespace

extern "C" void dl_data_get_fmt(int datatype, int length, int option,
                                dl_data_globals_t* globals) {
  if (!globals) return;
  dl_data_init();
  bool in = option == static_cast<int>(DL_DATA_OPT_INFMT);
  dl_data_formats_t* side = in ? globals->infmt : globals->outfmt;
  dl_data_fmt_e* start = in ? &globals->infmt_start : &globals->outfmt_start;
  int16_t* len = in ? &globals->infmt_len : &globals->outfmt_len;
  *start = DL_DATA_FMT_NONE;
  *len = 0;
  if (!side) return;
  if (side->ui == 0) side->ui = length > 0 ? default_format(datatype, length) : 0;
  uint8_t b = side->ui;
  if (b == 0) return;
  int lowest = 0;
  while (!(b & (1u << lowest))) ++lowest;
  *start = static_cast<dl_data_fmt_e>(lowest + 1);
  *len = static_cast<int16_t>(2 * count_bits(b));
}

// ---------------------------------------------------------------------------
// Full option texts with the values of the valued words.

namespace {

enum ValuedWord { kInFmt, kOutFmt, kThresh, kInTz, kOutTz, kInPic, kOraDPic, kOraNPic, kOutPic,
                  kValuedWords };

const dl_options_t kValuedTemplate[kValuedWords] = {
    {0, "INFMT", 0, 0, 1, nullptr, 0},   {0, "OUTFMT", 0, 0, 1, nullptr, 0},
    {0, "THRESH", 0, 0, 1, nullptr, 0},  {0, "INTZ", 0, 0, 1, nullptr, 0},
    {0, "OUTTZ", 0, 0, 1, nullptr, 0},   {1, "INPIC", 0, 0, 1, nullptr, 0},
    {1, "ORADPIC", 0, 0, 1, nullptr, 0}, {1, "ORANPIC", 0, 0, 1, nullptr, 0},
    {0, "OUTPIC", 0, 0, 1, nullptr, 0},
};

int32_t read_format_value(const char* value, dl_data_qvl_dt_fmt_t* out) {
  if (!value) return DL_CONV_BAD_OPTION;
  return dl_str_to_qvl_dt_fmt(out, value) < 0 ? DL_CONV_BAD_OPTION : 0;
}

int32_t read_zone_value(const char* value, int* out) {
  if (!value) return DL_CONV_BAD_OPTION;
  int tz = dl_timezone_number(value);
  if (tz == -3) return DL_CONV_UNKNOWN_TIMEZONE;
  *out = tz;
  return 0;
}

int32_t read_picture_value(const char* value, int** out) {
  if (!value) return DL_CONV_BAD_OPTION;
  int32_t rc = dl_data_datepic_numbers(value, out);
  if (rc) return rc;
  return dl_data_datepic_validate(*out);
}

}  // namespace

extern "C" int32_t dl_data_full_option_value(const char* option_string, uint32_t* options,
                                             uint32_t input_or_output,
                                             dl_data_qvl_dt_fmt_t* qvl_format,
                                             uint8_t* century_threshold, int* tz, int** pics) {
  if (!options) return DL_CONV_NULL_POINTER;
  *options = 0;
  if (!option_string) return DL_CONV_NULL_POINTER;
  size_t total = std::strlen(option_string);
  if (total > DL_DATA_OPTION_TEXT_MAX) return DL_CONV_BAD_OPTION;
  char text[DL_DATA_OPTION_TEXT_MAX + 1];
  std::memcpy(text, option_string, total + 1);
  dl_options_t rows[kValuedWords];
  std::memcpy(rows, kValuedTemplate, sizeof rows);
  dl::Status check;
  if (dl_check_options(text, rows, kValuedWords, &check, 0) < 0) return DL_CONV_BAD_OPTION;

  if (dl_data_option_value(option_string, options) != 0) {
    dl_data_qvl_dt_fmt_t scratch;
    dl_data_qvl_dt_fmt_t* into = qvl_format ? &qvl_format[0] : &scratch;
    if (dl_str_to_qvl_dt_fmt(into, option_string) < 0) return DL_CONV_BAD_OPTION;
    *options |= input_or_output;
  }
  const bool in_fmt = rows[kInFmt].state != 0;
  if (qvl_format) {
    int32_t rc = 0;
    if (in_fmt) rc = read_format_value(rows[kInFmt].data, &qvl_format[0]);
    if (!rc && rows[kOutFmt].state)
      rc = read_format_value(rows[kOutFmt].data, &qvl_format[in_fmt ? 1 : 0]);
    if (rc) return rc;
  }
  if (century_threshold && rows[kThresh].state) {
    int value = dl_locale_atoi(rows[kThresh].data ? rows[kThresh].data : "");
    *century_threshold = static_cast<uint8_t>(value & 0xff);
  }
  if (tz) {
    const bool in_tz = rows[kInTz].state != 0;
    int32_t rc = 0;
    if (in_tz) rc = read_zone_value(rows[kInTz].data, &tz[0]);
    if (!rc && rows[kOutTz].state) rc = read_zone_value(rows[kOutTz].data, &tz[in_tz ? 1 : 0]);
    if (rc) return rc;
  }
  if (pics) {
    const bool in_pic = rows[kInPic].state != 0;
    const bool ora_pic = rows[kOraDPic].state != 0 || rows[kOraNPic].state != 0;
    int32_t rc = 0;
    if (in_pic) rc = read_picture_value(rows[kInPic].data, &pics[0]);
    if (!rc && rows[kOutPic].state)
      rc = read_picture_value(rows[kOutPic].data, &pics[in_pic || ora_pic ? 1 : 0]);
    if (rc) return rc;
  }
  return 0;
}

extern "C" char* dl_data_full_option_string(uint32_t options, char* option_string,
                                            dl_data_qvl_dt_fmt_t* format,
                                            uint8_t century_threshold, int* tz, int** pics) {
  if (!option_string) return option_string;
  constexpr uint32_t kValued = DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT | DL_DATA_OPT_THRESH |
                               DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ | DL_DATA_OPT_INPIC |
                               DL_DATA_OPT_OUTPIC;
  dl_data_option_string(options & ~kValued, option_string);
  std::string out = option_string;
  if (!out.empty()) out += ' ';
  char piece[512];
  if ((options & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT)) && format) {
    char f[DL_DATA_FMT_TEXT_SIZE];
    if (options & DL_DATA_OPT_INFMT) {
      dl_qvl_dt_fmt_to_str(f, &format[0]);
      out += "INFMT=" + std::string(f) + " ";
    }
    if (options & DL_DATA_OPT_OUTFMT) {
      dl_qvl_dt_fmt_to_str(f, &format[(options & DL_DATA_OPT_INFMT) ? 1 : 0]);
      out += "OUTFMT=" + std::string(f) + " ";
    }
  }
  if ((options & DL_DATA_OPT_THRESH) && century_threshold != 0) {
    std::snprintf(piece, sizeof piece, "THRESH=%d ", century_threshold);
    out += piece;
  }
  if ((options & (DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ)) && tz) {
    char name[DL_TIMEZONE_STRING_SIZE];
    int next = 0;
    if (options & DL_DATA_OPT_INTZ) {
      dl_timezone_string(name, tz[next++], DL_TZ_STR_ABBR);
      out += "INTZ=" + std::string(name) + " ";
    }
    if (options & DL_DATA_OPT_OUTTZ) {
      dl_timezone_string(name, tz[next], DL_TZ_STR_ABBR);
      out += "OUTTZ=" + std::string(name) + " ";
    }
  }
  if ((options & (DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC)) && pics) {
    int next = 0;
    if (options & DL_DATA_OPT_INPIC) {
      piece[0] = '\0';
      dl_data_datepic_string(pics[next++], piece);
      out += "INPIC=\"" + std::string(piece) + "\" ";
    }
    if (options & DL_DATA_OPT_OUTPIC) {
      piece[0] = '\0';
      dl_data_datepic_string(pics[next], piece);
      out += "OUTPIC=\"" + std::string(piece) + "\" ";
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  std::memcpy(option_string, out.c_str(), out.size() + 1);
  return option_string;
}

// ---------------------------------------------------------------------------
// Reading numbers from text.

namespace {

// The C library's conversions leave errno at ERANGE on overflow; a text that
// is not wholly a number sets EINVAL.
template <typename T>
int32_t finish_integer(const char* string, const char* end, T value, T* out) {
  *out = value;
  if (end == string || *end != '\0') {
    errno = EINVAL;
    return DL_CONV_BAD_NUMBER;
  }
  if (errno == ERANGE) return DL_CONV_TOO_LARGE;
  return 0;
}

// The result of a locale scan of `string` that stopped at `end`: the number
// must fill the text, trailing blanks aside.
int32_t float_scan_result(const char* string, const char* end) {
  const char* rest = end;
  if (rest != string)
    while (dl_locale_isspace(static_cast<unsigned char>(*rest))) ++rest;
  if (end == string || *rest != '\0') {
    errno = EINVAL;
    return DL_CONV_BAD_NUMBER;
  }
  if (errno == ERANGE) return DL_CONV_TOO_LARGE;
  return 0;
}

bool base_ok(int base) { return base == 0 || (base >= 2 && base <= 36); }

double double_from_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

extern "C" int32_t dl_data_base_strtoi(const char* string, int* i, int base) {
  if (!string || !i) return DL_CONV_NULL_POINTER;
  if (!base_ok(base)) return DL_CONV_BAD_LENGTH;
  errno = 0;
  char* end = nullptr;
  long v = dl_locale_strtol(string, &end, base);
  if (v > INT_MAX || v < INT_MIN) {
    *i = v > INT_MAX ? INT_MAX : INT_MIN;
    errno = ERANGE;
    return DL_CONV_TOO_LARGE;
  }
  return finish_integer(string, end, static_cast<int>(v), i);
}

extern "C" int32_t dl_data_base_strtoui(const char* string, unsigned int* u, int base) {
  if (!string || !u) return DL_CONV_NULL_POINTER;
  if (!base_ok(base)) return DL_CONV_BAD_LENGTH;
  errno = 0;
  char* end = nullptr;
  unsigned long v = dl_locale_strtoul(string, &end, base);
  if (v > UINT_MAX) {
    *u = UINT_MAX;
    errno = ERANGE;
    return DL_CONV_TOO_LARGE;
  }
  return finish_integer(string, end, static_cast<unsigned int>(v), u);
}

extern "C" int32_t dl_data_base_strtoi64(const char* string, int64_t* i, int base) {
  if (!string || !i) return DL_CONV_NULL_POINTER;
  if (!base_ok(base)) return DL_CONV_BAD_LENGTH;
  errno = 0;
  char* end = nullptr;
  long long v = dl_locale_strtoll(string, &end, base);
  return finish_integer(string, end, static_cast<int64_t>(v), i);
}

extern "C" int32_t dl_data_base_strtoui64(const char* string, uint64_t* u, int base) {
  if (!string || !u) return DL_CONV_NULL_POINTER;
  if (!base_ok(base)) return DL_CONV_BAD_LENGTH;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = dl_locale_strtoull(string, &end, base);
  return finish_integer(string, end, static_cast<uint64_t>(v), u);
}

extern "C" int32_t dl_data_strtoi(const char* string, int* i) {
  return dl_data_base_strtoi(string, i, 10);
}
extern "C" int32_t dl_data_strtoui(const char* string, unsigned int* u) {
  return dl_data_base_strtoui(string, u, 10);
}
extern "C" int32_t dl_data_strtoi64(const char* string, int64_t* i) {
  return dl_data_base_strtoi64(string, i, 10);
}
extern "C" int32_t dl_data_strtoui64(const char* string, uint64_t* u) {
  return dl_data_base_strtoui64(string, u, 10);
}
extern "C" int32_t dl_data_oct_strtoi(const char* string, int* i) {
  return dl_data_base_strtoi(string, i, 8);
}
extern "C" int32_t dl_data_hex_strtoi(const char* string, int* i) {
  return dl_data_base_strtoi(string, i, 16);
}

extern "C" bool dl_data_qvl_strtod(const char* c, double* d) {
  if (!c || !d) return false;
  while (dl_locale_isspace(static_cast<unsigned char>(*c))) ++c;
  bool negative = *c == '-';
  if (negative) ++c;
  struct Word {
    const char* word;
    uint64_t bits;
    bool zeros;        // "0" characters may follow the word as well as blanks
    bool keeps_sign;   // a leading '-' sets the sign bit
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
    if (dl_locale_strnicmp(c, w.word, len) != 0) continue;
    const char* rest = c + len;
    while (*rest == ' ' || (w.zeros && *rest == '0')) ++rest;
    if (*rest != '\0') continue;
    uint64_t bits = w.bits;
    if (negative && w.keeps_sign) bits |= 0x8000000000000000ull;
    *d = double_from_bits(bits);
    return true;
  }
  return false;
}

extern "C" int32_t dl_data_strtod(const char* string, double* d) {
  if (!string || !d) return DL_CONV_NULL_POINTER;
  errno = 0;
  if (dl_data_qvl_strtod(string, d)) return 0;
  char* end = nullptr;
  *d = dl_locale_strtod(string, &end);
  return float_scan_result(string, end);
}

extern "C" int32_t dl_data_strtof(const char* string, float* f) {
  if (!string || !f) return DL_CONV_NULL_POINTER;
  errno = 0;
  double special;
  if (dl_data_qvl_strtod(string, &special)) {
    *f = static_cast<float>(special);
    return 0;
  }
  char* end = nullptr;
  *f = dl_locale_strtof(string, &end);
  return float_scan_result(string, end);
}

extern "C" int32_t dl_data_base_i64tostr(int64_t i, char* string, int size, int base) {
  if (!string) return DL_CONV_NULL_POINTER;
  if (base < 2 || base > 36) return DL_CONV_BAD_LENGTH;
  if (size < 1) return DL_CONV_TOO_LARGE;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Digits of the negated value, least significant first: the smallest
  // 64-bit number has no positive counterpart.
  char rev[65];
  int nd = 0;
  int64_t v = i > 0 ? -i : i;
  do {
    rev[nd++] = kDigits[-(v % base)];
    v /= base;
  } while (v != 0);
  int n = 0;
  if (i < 0) {
    if (n + 1 >= size) {
      string[n] = '\0';
      return DL_CONV_TOO_LARGE;
    }
    string[n++] = '-';
  }
  while (nd > 0) {
    if (n + 1 >= size) {
      string[n] = '\0';
      return DL_CONV_TOO_LARGE;
    }
    string[n++] = rev[--nd];
  }
  string[n] = '\0';
  return 0;
}

// ---------------------------------------------------------------------------
// Normalising typed-in numbers.

namespace {

// Length of the word at text (at most n characters) when it begins with one
// of the words, compared without regard to case; else 0.
int match_word(const char* text, int n, const char* const* words) {
  for (; *words; ++words) {
    int len = static_cast<int>(std::strlen(*words));
    if (len <= n && dl_locale_strnicmp(text, *words, static_cast<size_t>(len)) == 0) return len;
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
    if (ch == ' ' || ch == ',') continue;
    if (ch < ' ') return DL_CONV_BAD_NUMBER;
    if (ch == '-' || ch == '+') {
      // A sign leads the number or follows the exponent letter directly; a
      // negative exponent is as valid as a positive one (1e-5).
      bool after_exponent = out > 0 && (to[out - 1] == 'E' || to[out - 1] == 'e');
      if (out != 0 && !after_exponent) return DL_CONV_BAD_NUMBER;
      if (ch == '-' && !after_exponent) cls = 300;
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
// Writing numbers as text.

namespace {

bool is_int_size(int n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// Reads an integer of 1, 2, 4 or 8 bytes, sign-extended or zero-extended.
int64_t load_signed(const void* p, int size) {
  switch (size) {
    case 1: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

uint64_t load_unsigned(const void* p, int size) {
  switch (size) {
    case 1: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

// Scratch room for the formatter: the fixed form of the largest double has
// 309 digits before its point.
constexpr int kScratch = 400;

// Copies a finished text into the caller's buffer (at least
// DL_DATA_NUMBER_TEXT_SIZE bytes); a text that long never fits a target.
int32_t deliver(const char* text, int len, char* to, int32_t* f) {
  if (len < 1) return DL_CONV_FORMAT_FAILED;
  if (len >= DL_DATA_NUMBER_TEXT_SIZE) return DL_CONV_TOO_LARGE;
  std::memcpy(to, text, static_cast<size_t>(len) + 1);
  *f = len;
  return 0;
}

int exponent_of(const char* text) { return std::atoi(std::strchr(text, 'e') + 1); }

// Number of significant digits of an exponent text's mantissa once its
// trailing zeros are dropped (at least 1).
int mantissa_digits(const char* text) {
  const char* e = std::strchr(text, 'e');
  int n = 0, last = 0;
  for (const char* p = text; p < e; ++p) {
    if (*p < '0' || *p > '9') continue;
    ++n;
    if (*p != '0') last = n;
  }
  return last > 0 ? last : 1;
}

int32_t float_plain(double d, int size, char* to, int32_t to_size, uint32_t o, int s, int32_t* f) {
  // A three-digit exponent takes one character more.
  bool wide = size == 8 && (std::fabs(d) >= 1e100 || (d != 0 && std::fabs(d) < 1e-99));
  int p = to_size - 6 - s - (wide ? 1 : 0);
  if (p > 6) p = 6;
  char text[kScratch];
  int len = std::snprintf(text, sizeof text, "%1.*e", p < 0 ? 6 : p, d);
  if (len < 1) return DL_CONV_FORMAT_FAILED;
  if (!std::strchr(text, 'e')) {  // infinity or NaN
    if (len > to_size) return DL_CONV_TOO_LARGE;
    return deliver(text, len, to, f);
  }
  int x = exponent_of(text);
  bool fixed_fits = (x < 0 && s + 7 < to_size) || (x >= 0 && s + 8 + x <= to_size);
  // Six fraction digits must still show every significant digit of the
  // exponent form; otherwise a small number would print as 0.000000.
  bool fixed_keeps = x >= 0 || -x + mantissa_digits(text) - 1 <= 6;
  if (fixed_fits && fixed_keeps) {
    char fixed[kScratch];
    int n = std::snprintf(fixed, sizeof fixed, "%.6f", d);
    return deliver(fixed, n, to, f);
  }
  if (o & DL_DATA_OPT_NOEXP) return DL_CONV_TOO_LARGE;
  if (p < 6 && !(o & DL_DATA_OPT_TRUN)) return DL_CONV_TOO_LARGE;
  // Cutting an exponent text would change its value: one that does not fit
  // even with fewer digits is refused.
  if (len > to_size) return DL_CONV_TOO_LARGE;
  return deliver(text, len, to, f);
}

int32_t float_exact(double d, int size, char* to, int32_t to_size, uint32_t o, int s,
                    int32_t* f) {
  char e[kScratch];
  int len = std::snprintf(e, sizeof e, "%.*e", size == 4 ? 5 : 14, d);
  if (len < 1) return DL_CONV_FORMAT_FAILED;
  char* epos = std::strchr(e, 'e');
  if (!epos) {  // infinity or NaN
    if (len > to_size) return DL_CONV_TOO_LARGE;
    return deliver(e, len, to, f);
  }
  int x = std::atoi(epos + 1);
  // Mantissa digits without sign and point, trailing zeros removed down to
  // one fraction digit.
  const bool negative = e[0] == '-';
  const char* m = e + (negative ? 1 : 0);
  char digits[kScratch];
  int nd = 0;
  for (const char* q = m; q < epos; ++q)
    if (*q != '.') digits[nd++] = *q;
  while (nd > 2 && digits[nd - 1] == '0') --nd;
  const int frac = nd - 1;                                 // fraction digits kept (>= 1)
  const int sig = (nd == 2 && digits[1] == '0') ? 1 : nd;  // "1.0" is the digit 1
  const char* sign = negative ? "-" : "";
  const int paren_extra = negative && (o & DL_DATA_OPT_PAREN) ? 1 : 0;
  const int room = to_size - paren_extra;
  char out[kScratch];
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
  if (n > 0 && n <= room) return deliver(out, n, to, f);
  if (o & DL_DATA_OPT_NOEXP) return DL_CONV_TOO_LARGE;
  int g = std::snprintf(out, sizeof out, "%s%c.%.*s%s", sign, digits[0], frac, digits + 1, epos);
  if (g + paren_extra > to_size) {
    if (!(o & DL_DATA_OPT_TRUN)) return DL_CONV_TOO_LARGE;
    if (to_size < g + paren_extra - (frac - 1)) return DL_CONV_TOO_LARGE;
    g = std::snprintf(out, sizeof out, "%s%c.%c%s", sign, digits[0], digits[1], epos);
  }
  return deliver(out, g, to, f);
}

}  // namespace

extern "C" int32_t dl_data_int_size_sprint(void* input, int32_t from_class, int32_t from_size,
                                           char* to, int32_t to_size, int32_t o, int32_t* f) {
  if (!input || !to || !f) return DL_CONV_NULL_POINTER;
  bool is_signed = from_class >= 300 && from_class <= 303;
  if (!is_signed && !(from_class >= 400 && from_class <= 403)) return DL_CONV_NOT_SUPPORTED;
  if (!is_int_size(from_size)) return DL_CONV_BAD_LENGTH;
  const uint32_t opt = static_cast<uint32_t>(o);
  const bool paren = (opt & DL_DATA_OPT_PAREN) != 0;
  if (!(opt & DL_DATA_OPT_VALUE)) {
    // Room for the widest value of the size (digits and sign).
    static const int kSigned[9] = {0, 3, 5, 0, 10, 0, 0, 0, 19};
    static const int kUnsigned[9] = {0, 2, 4, 0, 9, 0, 0, 0, 19};
    int need = is_signed ? kSigned[from_size] + (paren ? 1 : 0) : kUnsigned[from_size];
    if (to_size <= need) return DL_CONV_TOO_LARGE;
  }
  char text[DL_DATA_NUMBER_TEXT_SIZE];
  bool negative = false;
  int len;
  if (is_signed) {
    int64_t v = load_signed(input, from_size);
    negative = v < 0;
    len = dl_locale_sprintf(text, "%lld", static_cast<long long>(v));
  } else {
    len = dl_locale_sprintf(text, "%llu",
                            static_cast<unsigned long long>(load_unsigned(input, from_size)));
  }
  if (len < 1) return DL_CONV_FORMAT_FAILED;
  if ((opt & DL_DATA_OPT_VALUE) && len + (negative && paren ? 1 : 0) > to_size)
    return DL_CONV_TOO_LARGE;
  return deliver(text, len, to, f);
}

extern "C" int32_t dl_data_float_size_sprint(void* input, int32_t input_size, char* to,
                                             int32_t to_size, int32_t o, int32_t* f) {
  if (!input || !to || !f) return DL_CONV_NULL_POINTER;
  double d;
  if (input_size == 4) {
    float v;
    std::memcpy(&v, input, 4);
    d = v;
  } else if (input_size == 8) {
    std::memcpy(&d, input, 8);
  } else {
    return DL_CONV_BAD_LENGTH;
  }
  const uint32_t opt = static_cast<uint32_t>(o);
  int s = !std::signbit(d) ? 0 : (opt & DL_DATA_OPT_PAREN) ? 2 : 1;
  if (opt & DL_DATA_OPT_EXACT) return float_exact(d, input_size, to, to_size, opt, s, f);
  return float_plain(d, input_size, to, to_size, opt, s, f);
}

// ---------------------------------------------------------------------------
// Conversion steps: fitting and placing texts and numbers.

extern "C" int32_t dl_data_target_size(int32_t from_size, int32_t to_size, int32_t options) {
  if (to_size >= from_size || (static_cast<uint32_t>(options) & DL_DATA_OPT_TRUN)) return 0;
  return DL_CONV_TOO_LARGE;
}

namespace {

void case_map(char* p, uint32_t n, uint32_t o) {
  if (o & DL_DATA_OPT_UPS) {
    for (uint32_t i = 0; i < n; ++i)
      p[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(p[i])));
  } else if (o & DL_DATA_OPT_DNS) {
    for (uint32_t i = 0; i < n; ++i)
      p[i] = static_cast<char>(dl_locale_tolower(static_cast<unsigned char>(p[i])));
  }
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

}  // namespace

extern "C" int32_t dl_data_format_character(const char* from, int32_t from_size, char* to,
                                            int32_t to_size, int32_t o, int32_t to_type,
                                            uint32_t* data_length) {
  if (!from || !to || !data_length) return DL_CONV_NULL_POINTER;
  if (from_size < 0) from_size = 0;
  if (to_size < 0) to_size = 0;
  const uint32_t opt = static_cast<uint32_t>(o);
  if (opt & DL_DATA_OPT_RJ) {
    while (from_size > 0 && from[from_size - 1] == ' ') --from_size;
    int32_t n = from_size < to_size ? from_size : to_size;
    std::memmove(to + (to_size - n), from, static_cast<size_t>(n));
    std::memset(to, ' ', static_cast<size_t>(to_size - n));
    *data_length = static_cast<uint32_t>(to_size);
  } else {
    if (opt & DL_DATA_OPT_LJ)
      while (from_size > 0 && *from == ' ') ++from, --from_size;
    int32_t n = from_size < to_size ? from_size : to_size;
    std::memmove(to, from, static_cast<size_t>(n));
    if (to_type == DL_DT_CHARACTER) std::memset(to + n, ' ', static_cast<size_t>(to_size - n));
    *data_length = static_cast<uint32_t>(n);
  }
  case_map(to, *data_length, opt);
  if (to_type == DL_DT_STRING && *data_length < static_cast<uint32_t>(to_size))
    to[*data_length] = '\0';
  return 0;
}

extern "C" int32_t dl_data_format_number(void* input, int32_t input_size, char* to,
                                         int32_t to_size, int32_t o, int32_t to_type,
                                         uint32_t* data_length) {
  if (!input || !to || !data_length) return DL_CONV_NULL_POINTER;
  if (to_size < 0) to_size = 0;
  const char* text = static_cast<const char*>(input);
  int len = input_size < 0 ? 0 : input_size;
  const uint32_t opt = static_cast<uint32_t>(o);
  // Only a number that is zero is blanked (0.5 is not).
  if ((opt & DL_DATA_OPT_BWZ) && number_text_is_zero(text, len)) {
    std::memset(to, ' ', static_cast<size_t>(to_size));
    *data_length = static_cast<uint32_t>(to_size);
    return 0;
  }
  const bool negative = len > 0 && text[0] == '-';
  const bool paren = negative && (opt & DL_DATA_OPT_PAREN);
  const char* digits = negative ? text + 1 : text;
  int nd = negative ? len - 1 : len;
  if (opt & DL_DATA_OPT_LJ) {
    // Cut at the right when longer than the target; callers check the fit.
    int n = 0;
    if (negative && n < to_size) to[n++] = paren ? '(' : '-';
    int take = nd < to_size - n ? nd : to_size - n;
    std::memcpy(to + n, digits, static_cast<size_t>(take));
    n += take;
    if (paren && n < to_size) to[n++] = ')';
    if (to_type == DL_DT_CHARACTER) std::memset(to + n, ' ', static_cast<size_t>(to_size - n));
    *data_length = static_cast<uint32_t>(n);
  } else {
    const bool zero_fill = (opt & DL_DATA_OPT_ZF) != 0;
    int end = paren ? to_size - 1 : to_size;  // one past the last digit
    int sign_room = negative ? 1 : 0;
    if (nd > end - sign_room) nd = end - sign_room > 0 ? end - sign_room : 0;
    int start = end - nd;
    std::memset(to, zero_fill ? '0' : ' ', static_cast<size_t>(start > 0 ? start : 0));
    std::memcpy(to + start, digits, static_cast<size_t>(nd));
    if (paren && to_size > 0) to[to_size - 1] = ')';
    if (negative && start > 0) to[zero_fill ? 0 : start - 1] = paren ? '(' : '-';
    *data_length = static_cast<uint32_t>(to_size);
  }
  if (to_type == DL_DT_STRING && *data_length < static_cast<uint32_t>(to_size))
    to[*data_length] = '\0';
  return 0;
}

extern "C" int32_t dl_data_overflow_fill(void* to, int32_t to_size, int* err,
                                         uint32_t* data_length) {
  if (to && to_size > 0) std::memset(to, '#', static_cast<size_t>(to_size));
  if (err) *err = DL_CONV_OVERFLOW_FILLED;
  if (data_length) *data_length = static_cast<uint32_t>(to_size < 0 ? 0 : to_size);
  return DL_CONV_OVERFLOW_FILLED;
}

// ---------------------------------------------------------------------------
// Range-checked moves between integers and floats.

namespace {

bool is_signed_type(int t) { return t >= DL_DT_INTEGER && t <= DL_DT_BIGINT; }
bool is_unsigned_type(int t) { return t >= DL_DT_UNSIGNED_INTEGER && t <= DL_DT_UNSIGNED_BIGINT; }
bool is_float_type(int t) { return t == DL_DT_FLOAT || t == DL_DT_DOUBLE; }
bool is_row_number(int t) {
  return t == DL_DT_FLATFILE_ROWID || t == DL_DT_INFORMIX_ROWID || t == DL_DT_SQLSERVER_ROWID ||
         t == DL_DT_SQLDEV_ROWID || t == DL_DT_TBLDEV_ROWID;
}

void store_low_bytes(void* to, uint64_t v, int size) {
  std::memcpy(to, &v, static_cast<size_t>(size));  // little-endian: the low bytes
}

}  // namespace

extern "C" int32_t dl_data_int_int_size(void* from, int32_t from_type, int32_t from_size,
                                        int32_t to_type, int32_t to_size) {
  if (!from) return DL_CONV_NULL_POINTER;
  if (!is_int_size(from_size) || !is_int_size(to_size)) return DL_CONV_BAD_LENGTH;
  const bool from_signed = is_signed_type(from_type);
  const int bits = 8 * to_size;
  if (is_signed_type(to_type)) {
    int64_t hi = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    int64_t lo = -hi - 1;
    if (from_signed) {
      int64_t v = load_signed(from, from_size);
      return v >= lo && v <= hi ? 0 : DL_CONV_TOO_LARGE;
    }
    return load_unsigned(from, from_size) <= static_cast<uint64_t>(hi) ? 0 : DL_CONV_TOO_LARGE;
  }
  uint64_t hi = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  // A negative value fits no unsigned target, whatever its width.
  if (from_signed && load_signed(from, from_size) < 0) return DL_CONV_TOO_LARGE;
  uint64_t v = from_signed ? static_cast<uint64_t>(load_signed(from, from_size))
                           : load_unsigned(from, from_size);
  return v <= hi ? 0 : DL_CONV_TOO_LARGE;
}

extern "C" int32_t dl_data_float_int_size(double d, int32_t to_type, int32_t to_size) {
  if (std::isnan(d) || std::isinf(d)) return DL_CONV_BAD_NUMBER;
  if (!is_int_size(to_size)) return DL_CONV_BAD_LENGTH;
  // The bounds apply before truncation (127.5 does not fit a signed byte).
  // 2^63 - 1 and 2^64 - 1 have no double: the 8-byte upper bounds are strict
  // comparisons with 2^63 and 2^64.
  double half = std::ldexp(1.0, 8 * to_size - 1);
  bool fits;
  if (is_signed_type(to_type))
    fits = d >= -half && (to_size == 8 ? d < half : d <= half - 1);
  else
    fits = d > -1.0 && (to_size == 8 ? d < 2 * half : d <= 2 * half - 1);
  return fits ? 0 : DL_CONV_TOO_LARGE;
}

extern "C" int32_t dl_data_float_size(double d, int32_t to_size) {
  if (to_size == 8) return 0;
  if (to_size != 4) return DL_CONV_BAD_LENGTH;
  double a = std::fabs(d);
  // Zero, NaN and the infinities are held by a 4-byte float as they are.
  if (std::isnan(d) || std::isinf(d) || a == 0) return 0;
  if (a > 3.4028234663852886e38 || a < 1.1754943508222875e-38) return DL_CONV_TOO_LARGE;
  return 0;
}

extern "C" int32_t dl_data_itoi(void* from, int32_t from_type, int32_t from_size, void* to,
                                int32_t to_type, int32_t to_size) {
  if (!from || !to) return DL_CONV_NULL_POINTER;
  enum { kSigned, kUnsigned, kFloat } kind;
  if (is_signed_type(from_type))
    kind = kSigned;
  else if (is_unsigned_type(from_type))
    kind = kUnsigned;
  else if (is_float_type(from_type))
    kind = kFloat;
  else
    return DL_CONV_NOT_SUPPORTED;
  if (kind == kFloat ? (from_size != 4 && from_size != 8) : !is_int_size(from_size))
    return DL_CONV_BAD_LENGTH;
  double d = 0;
  if (kind == kFloat) {
    if (from_size == 4) {
      float v;
      std::memcpy(&v, from, 4);
      d = v;
    } else {
      std::memcpy(&d, from, 8);
    }
  }
  if (is_float_type(to_type)) {
    if (kind == kSigned) d = static_cast<double>(load_signed(from, from_size));
    if (kind == kUnsigned) d = static_cast<double>(load_unsigned(from, from_size));
    if (to_size != 4 && to_size != 8) return DL_CONV_BAD_LENGTH;
    int32_t rc = dl_data_float_size(d, to_size);
    if (rc) return rc;
    if (to_size == 4) {
      float v = static_cast<float>(d);
      std::memcpy(to, &v, 4);
    } else {
      std::memcpy(to, &d, 8);
    }
    return 0;
  }
  const bool to_signed = is_signed_type(to_type);
  // Other targets are refused rather than left unwritten with success.
  if (!to_signed && !is_unsigned_type(to_type) && !is_row_number(to_type))
    return DL_CONV_NOT_SUPPORTED;
  if (!is_int_size(to_size)) return DL_CONV_BAD_LENGTH;
  const int32_t target_class = to_signed ? DL_DT_INTEGER : DL_DT_UNSIGNED_INTEGER;
  if (!to_signed) {
    bool negative = (kind == kSigned && load_signed(from, from_size) < 0) ||
                    (kind == kFloat && d < 0);
    if (negative) return DL_CONV_BAD_NUMBER;
  }
  if (kind == kFloat) {
    int32_t rc = dl_data_float_int_size(d, target_class, to_size);
    if (rc) return rc;
    double t = std::trunc(d);
    uint64_t v = to_signed || t < 9223372036854775808.0
                     ? static_cast<uint64_t>(static_cast<int64_t>(t))
                     : static_cast<uint64_t>(t);
    store_low_bytes(to, v, to_size);
    return 0;
  }
  int32_t rc = dl_data_int_int_size(from, kind == kSigned ? DL_DT_INTEGER : DL_DT_UNSIGNED_INTEGER,
                                    from_size, target_class, to_size);
  if (rc) return rc;
  uint64_t v = kind == kSigned ? static_cast<uint64_t>(load_signed(from, from_size))
                               : load_unsigned(from, from_size);
  store_low_bytes(to, v, to_size);
  return 0;
}

extern "C" int32_t dl_data_atoi(char* input, int32_t from_class, dl_data_t* to, int32_t to_type,
                                int32_t to_size) {
  if (!input || !to) return DL_CONV_NULL_POINTER;
  int32_t rc;
  switch (from_class) {
    case 300: {
      int64_t v = 0;
      rc = dl_data_strtoi64(input, &v);
      if (rc) return rc;
      return dl_data_itoi(&v, DL_DT_INTEGER, 8, to, to_type, to_size);
    }
    case 400: {
      uint64_t v = 0;
      rc = dl_data_strtoui64(input, &v);
      if (rc) return rc;
      return dl_data_itoi(&v, DL_DT_UNSIGNED_INTEGER, 8, to, to_type, to_size);
    }
    case 600:
    case 605: {
      double v = 0;
      rc = dl_data_strtod(input, &v);
      if (rc) return rc;
      return dl_data_itoi(&v, DL_DT_FLOAT, 8, to, to_type, to_size);
    }
    default:
      return DL_CONV_NOT_SUPPORTED;
  }
}

// ---------------------------------------------------------------------------
// Booleans, national text and coordinates.

extern "C" int32_t dl_data_parse_boolean(const char* from, int32_t from_size, bool* to) {
  if (!from || !to) return DL_CONV_NULL_POINTER;
  static const struct {
    const char* word;
    bool value;
  } kWords[] = {{"T", true}, {"Y", true},    {"F", false},    {"N", false},
                {"NO", false}, {"YES", true}, {"TRUE", true}, {"FALSE", false}};
  for (const auto& w : kWords) {
    if (static_cast<size_t>(from_size) != std::strlen(w.word)) continue;
    if (dl_locale_strnicmp(from, w.word, static_cast<size_t>(from_size)) != 0) continue;
    *to = w.value;
    return 0;
  }
  return DL_CONV_BAD_CHARACTER;
}

extern "C" int32_t dl_data_unicode_convert(char* in, int32_t from_size, char* out,
                                           int32_t to_size, int32_t direction) {
  if (!in || !out) return DL_CONV_NULL_POINTER;
  if (from_size < 0 || to_size < 0) return DL_CONV_BAD_LENGTH;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(in);
  unsigned char* dst = reinterpret_cast<unsigned char*>(out);
  if (direction == DL_DATA_DIR_FROM_TEXT) {
    if (static_cast<int64_t>(to_size) < 2 * static_cast<int64_t>(from_size))
      return DL_CONV_TOO_LARGE;
    std::memset(dst, 0, static_cast<size_t>(to_size));
    for (int32_t i = 0; i < from_size; ++i) dst[2 * i] = src[i];
    return 0;
  }
  if (direction == DL_DATA_DIR_TO_TEXT) {
    int32_t units = from_size / 2;
    if (to_size < units) return DL_CONV_TOO_LARGE;
    std::memset(dst, 0, static_cast<size_t>(to_size));
    for (int32_t u = 0; u < units; ++u) {
      if (src[2 * u + 1] != 0) return DL_CONV_BAD_CHARACTER;
      dst[u] = src[2 * u];
    }
    return 0;
  }
  // An unknown direction would silently leave the target unwritten.
  return DL_CONV_BAD_OPTION;
}

extern "C" int32_t dl_data_unicode_strlen(char* str) {
  if (!str) return 0;
  int32_t n = 0;
  while (str[2 * n] != 0) ++n;
  return 2 * n;
}

extern "C" double dl_data_qvl_coordinate_convert(double* decimal_value, int direction) {
  if (!decimal_value) return 0;
  if (direction == DL_DATA_DIR_WRITE) {
    double v = *decimal_value * 10000000.0;
    *decimal_value = v < 0 ? v - 0.5 : v + 0.5;
  } else if (direction == DL_DATA_DIR_READ) {
    *decimal_value /= 10000000.0;
  }
  return *decimal_value;
}

// ---------------------------------------------------------------------------
// Byte order.

extern "C" void dl_data_flip(const void* from, void* to, int32_t size) {
  if (!from || !to || size < 1) return;
  const unsigned char* s = static_cast<const unsigned char*>(from);
  unsigned char* d = static_cast<unsigned char*>(to);
  const uintptr_t both = reinterpret_cast<uintptr_t>(from) | reinterpret_cast<uintptr_t>(to);
  if (size == 2 && both % 2 == 0) {
    *static_cast<uint16_t*>(to) = __builtin_bswap16(*static_cast<const uint16_t*>(from));
  } else if (size == 4 && both % 4 == 0) {
    *static_cast<uint32_t*>(to) = __builtin_bswap32(*static_cast<const uint32_t*>(from));
  } else if (size == 8 && both % 8 == 0) {
    *static_cast<uint64_t*>(to) = __builtin_bswap64(*static_cast<const uint64_t*>(from));
  } else if (s == d) {
    for (int32_t i = 0, j = size - 1; i < j; ++i, --j) {
      unsigned char t = d[i];
      d[i] = d[j];
      d[j] = t;
    }
  } else {
    for (int32_t i = 0; i < size; ++i) d[i] = s[size - 1 - i];
  }
}

namespace {

// Reverses a field of n bytes at offset in place, when it lies inside the
// value.
void flip_field(unsigned char* value, int length, int offset, int n) {
  if (offset + n <= length) dl_data_flip(value + offset, value + offset, n);
}

}  // namespace

extern "C" int dl_data_datatype_flip(const void* src, int src_type, int src_length,
                                     void* target) {
  if (!src || !target || src_length < 1) return 0;
  unsigned char* t = static_cast<unsigned char*>(target);
  if (src != target) std::memmove(t, src, static_cast<size_t>(src_length));
  switch (src_type) {
    case DL_DT_NATIONAL_CHARACTER:
    case DL_DT_NATIONAL_STRING:
    case DL_DT_NATIONAL_VARCHAR:
    case DL_DT_NATIONAL_CLOB:
      for (int u = 0; u < src_length / 2; ++u) flip_field(t, src_length, 2 * u, 2);
      return 1;
    case DL_DT_ODBC_DATE:
    case DL_DT_ODBC_TIME:
      for (int k = 0; k < 3; ++k) flip_field(t, src_length, 2 * k, 2);
      return 1;
    case DL_DT_SQLSERVER_DATETIME:
      if (src_length == 8) {
        flip_field(t, src_length, 0, 4);
        flip_field(t, src_length, 4, 4);
      } else {
        dl_data_flip(t, t, src_length);
      }
      return 1;
    case DL_DT_INTEGER: case DL_DT_TINYINT: case DL_DT_SMALLINT: case DL_DT_BIGINT:
    case DL_DT_QVL_LATITUDE: case DL_DT_QVL_LONGITUDE:
    case DL_DT_UNSIGNED_INTEGER: case DL_DT_UNSIGNED_TINYINT: case DL_DT_UNSIGNED_SMALLINT:
    case DL_DT_UNSIGNED_BIGINT: case DL_DT_FLOAT: case DL_DT_DOUBLE:
    case DL_DT_INFORMIX_DATE: case DL_DT_VMS_DATETIME: case DL_DT_C_DATETIME:
    case DL_DT_ROWID: case DL_DT_FLATFILE_ROWID: case DL_DT_INFORMIX_ROWID:
    case DL_DT_SQLSERVER_ROWID: case DL_DT_SQLDEV_ROWID: case DL_DT_TBLDEV_ROWID:
      dl_data_flip(t, t, src_length);
      return 1;
    case DL_DT_INFORMIX_DATETIME:
      for (int k = 0; k < 4; ++k) flip_field(t, src_length, 2 * k, 2);
      return 1;
    case DL_DT_ODBC_DATETIME:
      for (int k = 0; k < 6; ++k) flip_field(t, src_length, 2 * k, 2);
      flip_field(t, src_length, 12, 4);
      return 1;
    case DL_DT_ORACLE_ROWID:
      flip_field(t, src_length, offsetof(dl_data_ora_rowid_t, ridobj), 4);
      flip_field(t, src_length, offsetof(dl_data_ora_rowid_t, file), 2);
      flip_field(t, src_length, offsetof(dl_data_ora_rowid_t, block), 4);
      flip_field(t, src_length, offsetof(dl_data_ora_rowid_t, row), 2);
      return 1;
    case DL_DT_RMS_ROWID:
      flip_field(t, src_length, offsetof(dl_data_rms_rowid_t, vbn), 4);
      flip_field(t, src_length, offsetof(dl_data_rms_rowid_t, id), 2);
      return 1;
    case DL_DT_COMPRESSED_ORACLE_ROWID:
      flip_field(t, src_length, offsetof(dl_data_comp_ora_rowid_t, ridobj), 4);
      flip_field(t, src_length, offsetof(dl_data_comp_ora_rowid_t, block), 4);
      flip_field(t, src_length, offsetof(dl_data_comp_ora_rowid_t, file), 2);
      flip_field(t, src_length, offsetof(dl_data_comp_ora_rowid_t, row), 2);
      return 1;
    case DL_DT_QVL_VARCHAR:
    case DL_DT_QVL_CLOB:
    case DL_DT_QVL_BLOB:
      flip_field(t, src_length, 0, 4);
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Row identifiers.

namespace {

// The ORACLE ROWID digit alphabet, values 0 to 63 in order, and its inverse
// for every character up to 'z' (0xff: not a digit). Built at compile time,
// so no first-use set-up and no lock are needed.
constexpr char kRowidDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof kRowidDigits == 65, "64 digits and a NUL");

struct RowidValues {
  unsigned char v['z' + 1];
};

constexpr RowidValues rowid_values() {
  RowidValues t{};
  for (int c = 0; c <= 'z'; ++c) t.v[c] = 0xff;
  for (int i = 0; i < 64; ++i) t.v[static_cast<unsigned char>(kRowidDigits[i])] = static_cast<unsigned char>(i);
  return t;
}

constexpr RowidValues kRowidValues = rowid_values();

uint32_t rowid_number(const unsigned char* d, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 6) | d[i];
  return v;
}

void rowid_digits(uint32_t v, int n, char* out) {
  for (int i = n - 1; i >= 0; --i) {
    out[i] = kRowidDigits[v & 63];
    v >>= 6;
  }
}

int32_t oracle_rowid_read(dl_data_ora_rowid_t* rowid, const char* c, int32_t size) {
  std::memset(rowid, 0, sizeof *rowid);
  int32_t end = size;
  while (end > 0 && (c[end - 1] == ' ' || c[end - 1] == '\0')) --end;
  int32_t start = 0;
  while (start < end && c[start] == ' ') ++start;
  if (end - start != 18) return DL_CONV_BAD_LENGTH;
  unsigned char d[18];
  for (int i = 0; i < 18; ++i) {
    unsigned char ch = static_cast<unsigned char>(c[start + i]);
    if (ch > 'z' || kRowidValues.v[ch] == 0xff) return DL_CONV_BAD_CHARACTER;
    d[i] = kRowidValues.v[ch];
  }
  rowid->ridobj = rowid_number(d, 6);
  rowid->file = static_cast<uint16_t>(rowid_number(d + 6, 3));
  rowid->block = rowid_number(d + 9, 6);
  rowid->row = static_cast<int16_t>(static_cast<uint16_t>(rowid_number(d + 15, 3)));
  return 0;
}

void oracle_rowid_write(const dl_data_ora_rowid_t* rowid, char* c) {
  rowid_digits(rowid->ridobj, 6, c);
  rowid_digits(rowid->file, 3, c + 6);
  rowid_digits(rowid->block, 6, c + 9);
  rowid_digits(static_cast<uint16_t>(rowid->row), 3, c + 15);
  c[18] = '\0';
}

}  // namespace

extern "C" int32_t dl_data_oracle_rowid_convert(dl_data_ora_rowid_t* rowid, char* c,
                                                int32_t* char_size, int32_t direction) {
  if (!rowid || !c || !char_size) return DL_CONV_NULL_POINTER;
  if (direction == DL_DATA_DIR_FROM_TEXT) return oracle_rowid_read(rowid, c, *char_size);
  if (direction == DL_DATA_DIR_TO_TEXT) {
    oracle_rowid_write(rowid, c);
    *char_size = 18;
    return 0;
  }
  return DL_CONV_BAD_OPTION;
}

extern "C" int32_t dl_data_rms_rowid_convert(dl_data_rms_rowid_t* rowid, char* c,
                                             int32_t* char_size, int32_t direction) {
  if (!rowid || !c || !char_size) return DL_CONV_NULL_POINTER;
  if (direction == DL_DATA_DIR_FROM_TEXT) {
    // The text need not be terminated: read a bounded, terminated copy.
    char text[64];
    int32_t n = *char_size < 0 ? 0 : *char_size;
    if (n > static_cast<int32_t>(sizeof text) - 1) n = sizeof text - 1;
    std::memcpy(text, c, static_cast<size_t>(n));
    text[n] = '\0';
    errno = 0;
    char* end = nullptr;
    unsigned long vbn = dl_locale_strtoul(text, &end, 10);
    // A text without any number is refused rather than read as row 0.
    if (end == text || vbn > UINT32_MAX || errno != 0) return DL_CONV_BAD_NUMBER;
    const char* rest = end;
    errno = 0;
    unsigned long id = dl_locale_strtoul(rest, &end, 10);
    if (id > 65535 || errno != 0) return DL_CONV_BAD_NUMBER;
    rowid->vbn = static_cast<uint32_t>(vbn);
    rowid->id = static_cast<uint16_t>(id);
    return 0;
  }
  if (direction == DL_DATA_DIR_TO_TEXT) {
    char vbn[DL_DATA_NUMBER_TEXT_SIZE], id[DL_DATA_NUMBER_TEXT_SIZE];
    int32_t nv = 0, ni = 0;
    uint32_t v = rowid->vbn;
    uint16_t i = rowid->id;
    int32_t rc = dl_data_int_size_sprint(&v, DL_DT_UNSIGNED_INTEGER, 4, vbn, 16, 0, &nv);
    if (rc) return rc;
    rc = dl_data_int_size_sprint(&i, DL_DT_UNSIGNED_INTEGER, 2, id, 15 - nv, 0, &ni);
    if (rc) return rc;
    std::memcpy(c, vbn, static_cast<size_t>(nv));
    c[nv] = ' ';
    std::memcpy(c + nv + 1, id, static_cast<size_t>(ni) + 1);
    *char_size = nv + 1 + ni;
    return 0;
  }
  return DL_CONV_BAD_OPTION;
}

extern "C" int dl_data_compress_ora_rowid(void* full_rowid, void* comp_rowid) {
  if (!full_rowid || !comp_rowid) return DL_CONV_NULL_POINTER;
  dl_data_ora_rowid_t full;
  std::memcpy(&full, full_rowid, sizeof full);  // the two may be the same place
  dl_data_comp_ora_rowid_t comp{};
  comp.ridobj = full.ridobj;
  comp.block = full.block;
  comp.file = full.file;
  comp.row = static_cast<uint16_t>(full.row);
  std::memcpy(comp_rowid, &comp, sizeof comp);
  return 0;
}

extern "C" int dl_data_uncompress_ora_rowid(void* full_rowid, void* comp_rowid) {
  if (!full_rowid || !comp_rowid) return DL_CONV_NULL_POINTER;
  dl_data_comp_ora_rowid_t comp;
  std::memcpy(&comp, comp_rowid, sizeof comp);
  dl_data_ora_rowid_t full;
  std::memset(&full, 0, sizeof full);
  full.ridobj = comp.ridobj;
  full.file = comp.file;
  full.block = comp.block;
  full.row = static_cast<int16_t>(comp.row);
  std::memcpy(full_rowid, &full, sizeof full);
  return 0;
}

