// Names of catalogue codes and objects, the catalogue checksum, and helpers
// over column and component lists.
#include "eanames.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"
#include "dllocale.h"
#include "dlutstr.h"

namespace {

struct CodeName {
  int code;
  const char* name;
  const char* abbr;
};

template <size_t N>
const CodeName* find_code(const CodeName (&table)[N], int code) {
  for (const CodeName& c : table)
    if (c.code == code) return &c;
  return nullptr;
}

template <size_t N>
const char* name_of(const CodeName (&table)[N], int code) {
  const CodeName* c = find_code(table, code);
  return c ? c->name : "UNKNOWN";
}

template <size_t N>
const char* abbr_of(const CodeName (&table)[N], int code) {
  const CodeName* c = find_code(table, code);
  return c ? c->abbr : "UNK";
}

// Names of 40 characters or more never match.
const size_t kMaxLookupName = 40;

// The upper-cased copy of a look-up name; false when too long or null.
bool upper_copy(const char* name, char (&buf)[kMaxLookupName]) {
  if (!name || std::strlen(name) >= kMaxLookupName) return false;
  std::strcpy(buf, name);
  dl_locale_strupr(buf);
  return true;
}

struct NameCode {
  const char* name;
  int code;
};

template <size_t N>
int lookup(const NameCode (&table)[N], const char* name, int other) {
  char buf[kMaxLookupName];
  if (!upper_copy(name, buf)) return 0;
  for (const NameCode& n : table)
    if (std::strcmp(n.name, buf) == 0) return n.code;
  return other;
}

const CodeName kEnvTypes[] = {{2, "ENV", ""}, {3, "FFL", ""}, {4, "QVL", ""}, {5, "EAC", ""},
                              {6, "XML", ""}, {7, "DSN", ""}, {8, "DDL", ""}, {99, "SYS", ""}};

const CodeName kNodeTypes[] = {
    {1, "PARTITIONED", ""}, {2, "UNPARTITIONED", ""}, {3, "ROLLUP", ""}, {4, "UPDATE", ""}};
const NameCode kNodeNames[] = {
    {"PARTITIONED", 1}, {"UNPARTITIONED", 2}, {"ROLLUP", 3}, {"UPDATE", 4}};

struct DbType {
  int code;
  const char* name;
  const char* abbr;
  int dbclass;
};
const DbType kDbTypes[] = {
    {1, "ORACLE", "ORA", 1},    {14, "FILE", "FFL", 3},
    {19, "ODBC", "ODB", 1},     {20, "MYSQL", "MYS", 1},
    {21, "GRID_CONTROLLER", "GRD", 3}, {23, "SQLSERVER", "SSV", 1},
    {24, "POSTGRESQL", "PSG", 1}, {198, "SORT", "SRT", 3},
    {219, "UNKNOWN", "UNK", 0}, {220, "UNKNOWN", "UNK", 0},
    {223, "ENVMAP", "ENV", 3},
};
const NameCode kDbNames[] = {
    {"ORACLE", 1},     {"FILE", 14},       {"FLATFILE", 14},   {"ODBC", 19},
    {"MYSQL", 20},     {"GRID_CONTROLLER", 21}, {"SQLSERVER", 23}, {"POSTGRESQL", 24},
    {"SQL_DEV", 219},  {"TBL_DEV", 220},
};

const DbType* db_type(int code) {
  for (const DbType& t : kDbTypes)
    if (t.code == code) return &t;
  return nullptr;
}

const CodeName kDbSubtypes[] = {{0, "", ""},           {1, "ORACLE", "ORA"},
                                {2, "INFORMIX", "INF"}, {4, "DB2", "DB2"},
                                {5, "SQLSERVER", "SSV"}, {6, "ACCESS", "ACC"},
                                {7, "MYSQL", "MYS"},    {8, "POSTGRESQL", "PSG"}};
const NameCode kDbSubtypeNames[] = {{"ORACLE", 1}, {"INFORMIX", 2},  {"DB2", 4},
                                    {"SQLSERVER", 5}, {"ACCESS", 6}, {"MYSQL", 7},
                                    {"POSTGRESQL", 8}};

const CodeName kTblTypes[] = {
    {0, "", ""},           {14, "OST", "OST"},        {15, "DELIMITED", "DELIM"},
    {16, "XML", "XML"},    {17, "HDC", "HDC"},        {18, "FIXED", "FIX"},
    {19, "GRID", "GRID"},  {20, "JSON", "JSON"},      {21, "XLSX", "XLSX"},
    {32, "SYSTEM CATALOG", "SYSCAT"}, {199, "SORT", "SRT"},
    {222, "CACHED VIEW", "CACHED"},   {223, "DYNAMIC VIEW", "DVIEW"}};

const CodeName kTblRoles[] = {
    {1, "TABLE", ""},          {2, "PARTITIONED TABLE", ""}, {3, "PARTITION", ""},
    {4, "ROLLUP", ""},         {5, "VIRTUAL", ""},           {91, "SORT GROUP BY", ""},
    {92, "SORT ORDER BY", ""}, {93, "SORT DISTINCT", ""},    {94, "SORT MERGE", ""},
    {95, "SORT TOP/RANDOM", ""}};

const CodeName kDataCaching[] = {
    {0, "DYNAMIC", ""}, {1, "STATIC", ""}, {2, "DYNAMIC", ""}, {3, "NONE", ""}};

const CodeName kQvlTypes[] = {
    {0, "NONE", ""},          {1, "IDSI", ""},         {2, "TR", ""},
    {4, "TRR", ""},           {16, "DR", ""},          {32, "LINKED CHILD", ""},
    {33, "HYBRID IDSI", ""},  {34, "HYBRID TR", ""},   {36, "HYBRID TRR", ""},
    {48, "HYBRID DR", ""},    {64, "ASK", ""}};

const CodeName kColTypes[] = {
    {1, "NATIVE", ""}, {2, "KEY", ""}, {3, "USER PSEUDOCOLUMN", ""}, {4, "AUTOPSEUDOCOLUMN", ""}};

const CodeName kConstTypes[] = {{1, "PRIMARY", ""}, {2, "FOREIGN", ""}, {3, "UNIQUE", ""},
                                {4, "DISTINCT", ""}, {5, "ORDERED", ""},
                                {6, "PRIMARY ORDER", ""}};

const CodeName kIdxTypes[] = {{3, "NATIVE", "NAT"},       {5, "VORQUAL ASK", "ASK"},
                              {6, "VORQUAL MDK", "MDK"},  {11, "VORQUAL", "QVL"},
                              {12, "VEDUVADOD", "QTX"},   {13, "FULLTEXT", "FTX"},
                              {20, "CUSTOM", "CUS"}};
const NameCode kIdxNames[] = {{"NATIVE", 3},     {"VORQUAL ASK", 5}, {"VORQUAL MDK", 6},
                              {"VORQUAL", 11},   {"VEDUVADOD", 12},  {"FULLTEXT", 13},
                              {"CUSTOM", 20}};

const CodeName kIdxcTypes[] = {{1, "DATA", "DAT"},
                               {2, "TARGET", "TRG"},
                               {4, "TARGET PRIMARY SI", "TPS"},
                               {5, "TARGET FOREIGN SI", "TFS"},
                               {6, "TARGET UNIQUEKEY", "TUK"}};

const CodeName kIdxMaintenance[] = {{1, "API", ""}, {2, "DBMS", ""}};

}  // namespace

// ---- code names

extern "C" const char* ea_environment_type_name(int code) { return name_of(kEnvTypes, code); }
extern "C" const char* ea_environment_node_type_name(int code) {
  return name_of(kNodeTypes, code);
}
extern "C" int ea_environment_node_type(const char* name) { return lookup(kNodeNames, name, 0); }

extern "C" const char* ea_database_type_name(int code) {
  const DbType* t = db_type(code);
  return t ? t->name : "UNKNOWN";
}
extern "C" const char* ea_database_type_abbr(int code) {
  const DbType* t = db_type(code);
  return t ? t->abbr : "UNK";
}
extern "C" int ea_database_type(const char* name) { return lookup(kDbNames, name, 0); }
extern "C" int ea_database_class(int type) {
  const DbType* t = db_type(type);
  return t ? t->dbclass : 0;
}
extern "C" const char* ea_database_class_name(int code) {
  return code == 1 ? "SQL" : code == 3 ? "TABLE" : "UNKNOWN";
}
extern "C" const char* ea_database_subtype_name(int code) { return name_of(kDbSubtypes, code); }
extern "C" const char* ea_database_subtype_abbr(int code) { return abbr_of(kDbSubtypes, code); }
extern "C" int ea_database_subtype(const char* name) { return lookup(kDbSubtypeNames, name, 0); }

extern "C" const char* ea_table_type_name(int code) { return name_of(kTblTypes, code); }
extern "C" const char* ea_table_type_abbr(int code) { return abbr_of(kTblTypes, code); }
extern "C" const char* ea_table_role_name(int code) { return name_of(kTblRoles, code); }
extern "C" const char* ea_table_data_caching_name(int code) {
  return name_of(kDataCaching, code);
}
extern "C" const char* ea_table_qvl_type_name(int code) { return name_of(kQvlTypes, code); }
extern "C" const char* ea_column_type_name(int code) { return name_of(kColTypes, code); }
extern "C" const char* ea_constraint_type_name(int code) { return name_of(kConstTypes, code); }
extern "C" const char* ea_index_type_name(int code) { return name_of(kIdxTypes, code); }
extern "C" const char* ea_index_type_abbr(int code) { return abbr_of(kIdxTypes, code); }
extern "C" int ea_index_type(const char* name) { return lookup(kIdxNames, name, 20); }
extern "C" const char* ea_index_comp_type_name(int code) { return name_of(kIdxcTypes, code); }
extern "C" const char* ea_index_comp_type_abbr(int code) { return abbr_of(kIdxcTypes, code); }
extern "C" const char* ea_indexmaintenance_type_name(int code) {
  return name_of(kIdxMaintenance, code);
}

// ---- checksum

namespace {
inline void mix(uint32_t& c, uint32_t b) {
  c += b << (c % 24);
  c += c << (b % 24);
}
}  // namespace

extern "C" void ea_checksum(uint32_t* cksum, uint8_t type, const void* data, int length) {
  if (!cksum) return;
  uint32_t c = *cksum;
  mix(c, type);
  if (data) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (length == 0) {
      for (; *p; ++p) mix(c, *p);
    } else {
      for (int i = 0; i < length; ++i) mix(c, p[i]);
    }
  }
  *cksum = c;
}

// ---- user classes and texts

int ea_find_user_uclass(ea_env* env, int num, ea_uclass** uclass, dl::Status* status) {
  *uclass = nullptr;
  for (int i = 0; env && i < env->num_uclasses; ++i) {
    if (!env->uclasses[i] || env->uclasses[i]->num != num) continue;
    *uclass = env->uclasses[i];
    return 0;
  }
  DL_FAIL(status, EA_UCLASS_NOT_FOUND);
  status->info = num;
  return status->error;
}

void ea_accessrights_strings(const ea_uclass* uclass, char* allow, char* disallow) {
  const ea_accessrights& r = uclass->accessrights;
  struct Right {
    uint8_t value;
    const char* word;
  };
  const Right first[] = {{r.read, " READ,"},         {r.inserts, " INSERT,"},
                         {r.deletes, " DELETE,"},     {r.updates, " UPDATE,"},
                         {r.lock_db, " LOCK DATABASE,"}, {r.lock_tbl, " LOCK TABLE,"},
                         {r.lock_row, " LOCK ROW,"}};
  const Right last[] = {
      {r.connect_node, " CONNECT NODE,"}, {r.connect_env, " CONNECT ENV,"}, {r.info, " INFO,"}};
  std::string a = "ALLOW", d = "DISALLOW";
  for (const Right& x : first) {
    if (x.value == 1) a += x.word;
    if (x.value == 2) d += x.word;
  }
  if (r.serial != INT_MAX) a += " SERIAL " + std::to_string(r.serial) + ",";
  for (const Right& x : last) {
    if (x.value == 1) a += x.word;
    if (x.value == 2) d += x.word;
  }
  // A text without a word is empty; otherwise its last comma goes.
  a = a.size() == 5 ? "" : a.substr(0, a.size() - 1);
  d = d.size() == 8 ? "" : d.substr(0, d.size() - 1);
  dl_strncpy(allow, a.c_str(), EA_ACCESSRIGHTS_SIZE);
  dl_strncpy(disallow, d.c_str(), EA_ACCESSRIGHTS_SIZE);
}

int ea_format_string(char* output, int fmt_options, const char* picture,
                     const dl_data_qvl_dt_fmt_t* format) {
  static const struct {
    int bit;
    const char* word;
  } kWords[] = {{0x1, "LEFTJUSTIFY"}, {0x2, "RIGHTJUSTIFY"}, {0x4, "UPSHIFT"},
                {0x8, "DOWNSHIFT"},   {0x10, "SPACEFILL"},   {0x20, "ZEROFILL"},
                {0x40, "BWZ"},        {0x80, "PARENTHESES"}, {0x100, "MINUS"},
                {0x8000, "EXACTFLOAT"}, {0x2000, "EXPONENTIAL"}, {0x800, "TRIM"}};
  std::string out;
  for (const auto& w : kWords)
    if (fmt_options & w.bit) out += std::string(w.word) + " ";
  if (picture) out += std::string("PICTURE \"") + picture + "\" ";
  if (format) {
    static const char* const kLetters[] = {"YY", "YY", "MM", "DD", "HH", "NN", "SS", "FF"};
    unsigned char bits;
    std::memcpy(&bits, format, 1);
    for (int i = 0; i < 8; ++i)
      if (bits & (1u << i)) out += kLetters[i];
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  std::memcpy(output, out.c_str(), out.size() + 1);
  return 0;
}

// ---- names

namespace {

std::string quoted(const char* name) { return std::string("\"") + (name ? name : "") + "\""; }

// The quoted table part: "tbl" or, for a partition, "partitioned"["tbl"].
std::string tbl_part(int role, const char* tbl, const char* partitioned) {
  if (role == 3 && partitioned && partitioned[0])
    return quoted(partitioned) + "[" + quoted(tbl) + "]";
  return quoted(tbl);
}

int put(char* output, const std::string& text) {
  std::memcpy(output, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

std::string qualified(int level, const char* env, const char* db, const std::string& tbl) {
  std::string out;
  if (level == EA_QUAL_ENV) out += quoted(env) + ".";
  if (level == EA_QUAL_DB || level == EA_QUAL_ENV) out += quoted(db) + ".";
  return out + tbl;
}

const char* db_env_name(const ea_db* db) { return db && db->env ? db->env->name : ""; }

}  // namespace

void ea_full_env_name(const ea_env* env, char* output) { put(output, quoted(env->name)); }
void ea_full_db_name(const ea_db* db, char* output) { put(output, quoted(db->name)); }
void ea_full_db_list_name(const ea_db_list* entry, char* output) {
  put(output, quoted(entry->db_name));
}

void ea_full_tbl_name(const ea_tbl* tbl, char* output) {
  put(output, quoted(tbl->db ? tbl->db->name : "") + "." +
                  tbl_part(tbl->role, tbl->name, tbl->partitioned_tbl_name));
}

void ea_wk_full_tbl_name(const ea_tbl_wk* tbl, char* output) {
  put(output, quoted(tbl->db_name) + "." +
                  tbl_part(tbl->role, tbl->name, tbl->partitioned_tbl_name));
}

void ea_full_tbl_list_name(const ea_tbl_list* entry, char* output) {
  put(output, quoted(entry->db_name) + "." +
                  tbl_part(entry->tbl_role, entry->tbl_name, entry->partitioned_tbl_name));
}

int ea_qualify_tbl_name(const ea_tbl* tbl, char* output) {
  return put(output, qualified(tbl->qual_level, db_env_name(tbl->db), tbl->db ? tbl->db->name : "",
                               tbl_part(tbl->role, tbl->name, tbl->partitioned_tbl_name)));
}

int ea_qualify_tbl_list_name(const ea_tbl_list* entry, char* output) {
  return put(output,
             qualified(entry->qual_level, entry->env ? entry->env->name : "", entry->db_name,
                       tbl_part(entry->tbl_role, entry->tbl_name, entry->partitioned_tbl_name)));
}

// ---- column and component lists

namespace {

const int kString = 201;

// The common type of a run of item types: 0 for none; a type outside the
// character class alone, else MIXED; a STRING before the end is MIXED.
template <typename Get>
int common_datatype(int count, Get type_of) {
  int result = 0;
  for (int i = 0; i < count; ++i) {
    int t = type_of(i);
    if (dl_datatype_class(t) != DL_CLASS_CHARACTER) return count == 1 ? t : EA_DATATYPE_MIXED;
    if (t == kString && i != count - 1) return EA_DATATYPE_MIXED;
    result = t;
  }
  return result;
}

}  // namespace

int ea_get_idxcs_datatype(int first, int count, const ea_idx* idx) {
  if (!idx || first < 0 || count <= 0 || first + count > idx->num_data_idxcs) return 0;
  return common_datatype(count, [&](int i) { return idx->data_idxcs[first + i].datatype; });
}

int ea_get_columns_qvl_datatype(int count, ea_col* const* cols) {
  if (!cols || count <= 0) return 0;
  return common_datatype(count, [&](int i) { return cols[i]->qvl_datatype; });
}

bool ea_columns_match(int count1, ea_col* const* list1, int count2, ea_col* const* list2,
                      bool same_order) {
  if (count1 != count2) return false;
  if (count1 <= 0) return true;
  if (same_order) {
    for (int i = 0; i < count1; ++i)
      if (list1[i] != list2[i]) return false;
    return true;
  }
  // Marks sized by the list, however long it is.
  std::vector<char> used(static_cast<size_t>(count2), 0);
  int start = 0;
  for (int i = 0; i < count1; ++i) {
    while (start < count2 && used[static_cast<size_t>(start)]) ++start;
    int j = start;
    for (; j < count2; ++j)
      if (!used[static_cast<size_t>(j)] && list2[j] == list1[i]) break;
    if (j == count2) return false;
    used[static_cast<size_t>(j)] = 1;
  }
  return true;
}

void ea_reorder_columns(int ref_count, ea_col* const* ref, int count, ea_col** cols, int,
                        ea_col** parallel) {
  if (ref_count < 2 || !ref || !cols) return;
  for (int i = 0; i < ref_count && i < count; ++i) {
    for (int j = i; j < count; ++j) {
      if (cols[j] != ref[i]) continue;
      if (j != i) {
        std::swap(cols[i], cols[j]);
        if (parallel) std::swap(parallel[i], parallel[j]);
      }
      break;
    }
  }
}
