// Test fixture: the .env writer (see vkbwriter.h).
#include "vkbwriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vksbt.h"

namespace vkbtest {

namespace {

std::string pad(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

struct Layout {
  std::vector<Col> cols;
  void add(const std::string& table, int tblnum, const std::string& name, int enc, int len,
           const std::string& tag, int datalen, int off, int vis = 127) {
    Col c;
    c.table = table;
    c.tblnum = tblnum;
    c.name = name;
    c.enc = enc;
    c.len = len;
    c.tag = tag;
    c.datalen = datalen;
    c.off = off;
    c.vis = vis;
    cols.push_back(c);
  }
  // A long value on line records behind a row key of rowkey bytes.
  void add_long(const std::string& table, int tblnum, const std::string& name, int enc, int len,
                const std::string& tag, int rowkey, int vis = 127) {
    add(table, tblnum, name, enc, len, tag, rowkey + 4 + 128 + 4, rowkey + 4, vis);
    cols.back().rowkey = rowkey;
  }
  // The columns of one record: its table, tag and data length said once.
  struct Rec {
    Layout& l;
    std::string table;
    int tblnum;
    std::string tag;
    int datalen;
    Rec& col(const std::string& name, int enc, int len, int off, int vis = 127) {
      l.add(table, tblnum, name, enc, len, tag, datalen, off, vis);
      return *this;
    }
  };
  Rec rec(const std::string& table, int tblnum, const std::string& tag, int datalen) {
    return Rec{*this, table, tblnum, tag, datalen};
  }
  // A column the readers bind but this file does not store.
  void absent(const std::string& table, int tblnum, const std::string& name) {
    add(table, tblnum, name, 5050, 32, "ZZ", 32, 0, 2);
  }
};

constexpr int T = 5050, L = 5002, H = 5003, B = 5000;
constexpr int kBytes = 1;  // copied byte for byte

}  // namespace

std::vector<Col> default_layout() {
  Layout l;
  const char* e = "$ENVIRONMENT";
  auto ei = l.rec(e, 1, "E)i", 200);
  ei.col("$NUMBER", L, 4, 0)
      .col("$NAME", T, 32, 4)
      .col("$VERSION", T, 32, 36)
      .col("$TITLE", T, 80, 68)
      .col("$WILDCARD_ANY_CHAR", B, 1, 148)
      .col("$WILDCARD_SINGLE_CHAR", B, 1, 149)
      .col("$WILDCARD_SINGLE_DIGIT", B, 1, 150)
      .col("$VORQUAL_SENTINEL", B, 1, 151)
      .col("$INTERPRETATION", L, 1, 152)
      .col("$ESCAPE_CHAR", B, 1, 153)
      .col("$SQL_SYNTAX", L, 1, 154)
      .col("$CENTURY_THRESHOLD", L, 1, 155)
      .col("$DATA_CACHE", L, 4, 156)
      .col("$MAXTHREADS", L, 2, 160);
  const char* counts[] = {"$USERCLASS_COUNT", "$USER_COUNT", "$NODE_COUNT", "$DATABASE_COUNT",
                          "$TABLE_COUNT", "$COLUMN_COUNT", "$VIEW_TABLE_COUNT",
                          "$ROLLUP_TABLE_COUNT"};
  for (int i = 0; i < 8; ++i) ei.col(counts[i], L, 4, 162 + 4 * i);
  l.add(e, 1, "$OPTIMIZATION", T, 128, "E)o", 140, 0);
  l.add_long(e, 1, "$DESCRIPTION", T, 255, "E)d", 0);
  for (const char* n : {"$USERDATA1", "$USERDATA2", "$USERDATA3"}) l.absent(e, 1, n);

  const char* en = "$ENVIRONMENT_NODES";
  l.rec(en, 2, "EN^i", 105)
      .col("$NUMBER", H, 4, 0)
      .col("$NAME", T, 32, 4)
      .col("$TYPE", L, 1, 36)
      .col("$HOST", T, 64, 37)
      .col("$PORT", L, 4, 101);
  l.add(en, 2, "$OPTIONS", T, 128, "EN^o", 132, 4);
  l.add_long(en, 2, "$ENVIRONMENT", T, 1808, "EN^e", 4);

  const char* uc = "$USERCLASSES";
  auto uci = l.rec(uc, 3, "UC^i", 54);
  uci.col("$NUMBER", H, 4, 0).col("$NAME", T, 32, 4);
  const char* flags[] = {"$READ_FLAG", "$INSERT_FLAG", "$DELETE_FLAG", "$UPDATE_FLAG",
                         "$LOCK_DATABASE_FLAG", "$LOCK_TABLE_FLAG", "$LOCK_ROW_FLAG"};
  for (int i = 0; i < 7; ++i) uci.col(flags[i], L, 1, 36 + i);
  uci.col("$SERIAL", L, 4, 43)
      .col("$CONNECT_NODE_FLAG", L, 1, 47)
      .col("$CONNECT_ENV_FLAG", L, 1, 48)
      .col("$INFO_FLAG", L, 1, 49)
      .col("$USER_COUNT", L, 4, 50);

  const char* u = "$USERS";
  l.rec(u, 4, "U^i", 72)
      .col("$NUMBER", H, 4, 0)
      .col("$NAME", T, 32, 4)
      .col("$PASSWORD", T, 32, 36)
      .col("$USERCLASS_COUNT", L, 4, 68);
  l.add(u, 4, "$DESCRIPTION", T, 128, "U^d", 132, 4);

  const char* uu = "$USER_USERCLASSES";
  l.rec(uu, 5, "UU^i", 8)
      .col("$USER_NUMBER", H, 4, 0)
      .col("$USERCLASS_NUMBER", H, 4, 4);

  const char* d = "$DATABASES";
  auto di = l.rec(d, 6, "D^i", 99);
  di.col("$NUMBER", H, 4, 0)
      .col("$NAME", T, 32, 4)
      .col("$TYPE", L, 1, 36)
      .col("$SUBTYPE", L, 1, 37)
      .col("$SYSTEM_DB", L, 1, 38)
      .col("$ACCESS_FLAG", L, 1, 39)
      .col("$LOCKING_FLAG", L, 1, 40)
      .col("$AUTOPSEUDOCOLUMNS", L, 1, 41)
      .col("$INDEXMAINTENANCE_FLAG", L, 1, 42)
      .col("$CHECKSUM", L, 4, 43);
  const char* dcounts[] = {"$NODE_COUNT", "$ACCESS_COUNT", "$TABLE_COUNT", "$VIEW_TABLE_COUNT",
                           "$ROLLUP_TABLE_COUNT"};
  for (int i = 0; i < 5; ++i) di.col(dcounts[i], L, 4, 47 + 4 * i);
  di.col("$VERSION", T, 32, 67);
  l.add(d, 6, "$PHYSICAL_NAME", T, 128, "D^p", 132, 4);
  l.add(d, 6, "$INDEX_PREFIX", T, 128, "D^x", 132, 4);
  l.rec(d, 6, "D^u", 196)
      .col("$DEFAULT_DB_USER", T, 32, 4)
      .col("$DEFAULT_DB_PASSWORD", T, 32, 36)
      .col("$OPTIONS", T, 128, 68);
  for (const char* n : {"$DESCRIPTION", "$USERDATA1", "$USERDATA2", "$USERDATA3"})
    l.absent(d, 6, n);

  const char* dn = "$DATABASE_NODES";
  l.rec(dn, 7, "DN^i", 43)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$NODE_NUMBER", H, 4, 4)
      .col("$NODE_NAME", T, 32, 8)
      .col("$TYPE", L, 1, 40)
      .col("$SUBTYPE", L, 1, 41)
      .col("$INDEXMAINTENANCE_FLAG", L, 1, 42);
  for (const char* n : {"$PHYSICAL_NAME", "$INDEX_PREFIX", "$VERSION", "$DEFAULT_DB_USER",
                        "$DEFAULT_DB_PASSWORD", "$OPTIONS"})
    l.absent(dn, 7, n);

  const char* da = "$DATABASE_ACCESS";
  l.rec(da, 8, "DA^i", 72)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$USERCLASS_NUMBER", H, 4, 4)
      .col("$DB_USER", T, 32, 8)
      .col("$DB_PASSWORD", T, 32, 40);

  const char* t = "$TABLES";
  l.rec(t, 9, "T^i", 188)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$NUMBER", H, 4, 4)
      .col("$NAME", T, 32, 8)
      .col("$TYPE", L, 1, 40)
      .col("$ROWID_COLUMN", L, 4, 76, 1)
      .col("$ROWID_DATATYPE", L, 2, 80)
      .col("$ROWID_LENGTH", L, 4, 116)
      .col("$ROLE", L, 4, 140)
      .col("$CONSTRAINT_COUNT", L, 4, 148)
      .col("$ORDERED_CONSTRAINT_COUNT", L, 4, 152, 1)
      .col("$PRIMARY_CONSTRAINT_COUNT", L, 4, 156, 1)
      .col("$FOREIGN_CONSTRAINT_COUNT", L, 4, 160, 1)
      .col("$VIEW_TABLE_COUNT", L, 4, 168)
      .col("$SOURCE_TABLE_COUNT", L, 4, 172)
      .col("$COLUMN_COUNT", L, 4, 176);
  l.add_long(t, 9, "$OPTIONS", T, 255, "T^o", 8);
  l.add_long(t, 9, "$VIEW_TABLES", B, 255, "T^vt", 8, 1);
  l.add_long(t, 9, "$SOURCE_TABLES", B, 255, "T^st", 8, 1);
  // What the table reader binds beyond the table list.
  l.rec(t, 9, "T^i", 188)
      .col("$RECORD_LENGTH", L, 4, 120)
      .col("$PHYSICAL_NUMBER", L, 4, 124)
      .col("$INDEXMAINTENANCE_FLAG", L, 1, 128)
      .col("$CARDINALITY", L, 4, 132)
      .col("$DATA_CACHING", L, 1, 136)
      .col("$NODE_COUNT", L, 4, 144)
      .col("$DISTINCT_CONSTRAINT_COUNT", L, 4, 164, 1)
      .col("$NATIVE_COLUMN_COUNT", L, 4, 180)
      .col("$NATIVE_RECORD_LENGTH", L, 4, 184);
  l.add_long(t, 9, "$PHYSICAL_NAME", T, 255, "T^p", 8);
  l.add_long(t, 9, "$PARTITION_BY", T, 255, "T^pb", 8);
  l.add_long(t, 9, "$AS", T, 255, "T^as", 8);
  l.add_long(t, 9, "$AUTOFILTER", T, 255, "T^af", 8);
  l.add_long(t, 9, "$DESCRIPTION", T, 255, "T^d", 8);
  for (const char* n : {"$XMLTAG", "$XMLDTD", "$XMLOPTIONS", "$USERDATA1", "$USERDATA2",
                        "$USERDATA3"})
    l.absent(t, 9, n);

  const char* tn = "$TABLE_NODES";
  l.rec(tn, 10, "TN^i", 88)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$TABLE_NUMBER", H, 4, 4)
      .col("$NODE_NUMBER", H, 4, 8)
      .col("$NODE_NAME", T, 32, 12)
      .col("$TABLE_TYPE", L, 1, 44)
      .col("$INDEXMAINTENANCE_FLAG", L, 1, 77)
      .col("$CARDINALITY", L, 4, 80)
      .col("$DATA_CACHING", L, 1, 84);
  l.add_long(tn, 10, "$OPTIONS", T, 255, "TN^o", 12);
  l.add_long(tn, 10, "$PHYSICAL_NAME", T, 255, "TN^p", 12);
  l.add_long(tn, 10, "$PARTITION_BY", T, 255, "TN^pb", 12);
  l.add_long(tn, 10, "$AUTOFILTER", T, 255, "TN^af", 12);

  const char* tc = "$TABLE_CONSTRAINTS";
  l.rec(tc, 11, "T^c", 56)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$TABLE_NUMBER", H, 4, 4)
      .col("$NUMBER", H, 4, 8)
      .col("$TYPE", L, 1, 12)
      .col("$COMPONENT_COUNT", L, 4, 52)
      .col("$REFERENCE_CONSTRAINT", L, 4, 48);

  const char* tp = "$TABLE_CONSTRAINT_COMPONENTS";
  l.rec(tp, 12, "T^cp", 60)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$TABLE_NUMBER", H, 4, 4)
      .col("$CONSTRAINT_NUMBER", H, 4, 8)
      .col("$COMPONENT_ORDER", H, 4, 12)
      .col("$COLUMN_NUMBER", L, 4, 16)
      .col("$OFFSET", L, 4, 20)
      .col("$LENGTH", L, 4, 24)
      .col("$COLUMN_NAME", T, 32, 28, 1);

  const char* c = "$COLUMNS";
  l.rec(c, 13, "C^i", 50)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$TABLE_NUMBER", H, 4, 4)
      .col("$NUMBER", H, 4, 8)
      .col("$NAME", T, 32, 12)
      .col("$INTERNAL_DATATYPE", L, 2, 44)
      .col("$INTERNAL_LENGTH", L, 4, 46);
  l.rec(c, 13, "C^q", 18)
      .col("$VORQUAL_DATATYPE", L, 2, 12)
      .col("$VORQUAL_LENGTH", L, 4, 14);
  // What the column reader binds beyond the table list.
  auto c2 = l.rec(c, 13, "C^i2", 91);
  c2.col("$TYPE", L, 2, 12)
      .col("$INTERNAL_USAGE", L, 1, 14)
      .col("$INTERNAL_OCCURRENCES", L, 2, 15)
      .col("$INTERNAL_SCALE", L, 2, 17)
      .col("$INTERNAL_PRECISION", L, 4, 19)
      .col("$INTERNAL_CENTURY_THRESHOLD", L, 4, 23)
      .col("$FIELD_NUM", L, 4, 27)
      .col("$ROW_OFFSET", L, 4, 31)
      .col("$PHYSICAL_OFFSET", L, 4, 35)
      .col("$PHYSICAL_LENGTH", L, 4, 39);
  const char* ts[] = {"$FORMS", "$SYNONYMS", "$STOPWORDS", "$SPELLCHECK", "$PHONETIC",
                      "$MISSPELLINGS"};
  for (int i = 0; i < 6; ++i) c2.col(ts[i], L, 1, 43 + i);
  c2.col("$UNIQUE_TAGS", L, 4, 49).col("$SPECFLAGS", kBytes, 38, 53, 1);
  l.rec(c, 13, "C^e", 40)
      .col("$EXTERNAL_DATATYPE", L, 2, 12)
      .col("$EXTERNAL_USAGE", L, 1, 14)
      .col("$EXTERNAL_LENGTH", L, 4, 15)
      .col("$EXTERNAL_OCCURRENCES", L, 2, 19)
      .col("$EXTERNAL_SCALE", L, 2, 21)
      .col("$EXTERNAL_PRECISION", L, 4, 23);
  l.rec(c, 13, "C^pr", 112)
      .col("$PROMPT", T, 34, 12)
      .col("$HEADING", T, 32, 46)
      .col("$LABEL", T, 33, 78);
  l.add_long(c, 13, "$PHYSICAL_NAME", T, 255, "C^p", 12);
  l.add_long(c, 13, "$INTERNAL_FORMAT", T, 255, "C^if", 12);
  l.add_long(c, 13, "$INTERNAL_OPTIONS", T, 255, "C^io", 12);
  l.add_long(c, 13, "$EXTERNAL_FORMAT", T, 255, "C^ef", 12);
  l.add_long(c, 13, "$EXTERNAL_OPTIONS", T, 255, "C^eo", 12);
  l.add_long(c, 13, "$AS", T, 255, "C^a", 12);
  l.add_long(c, 13, "$DESCRIPTION", T, 255, "C^d", 12);
  for (const char* n :
       {"$VORQUAL_OCCURRENCES", "$VORQUAL_SCALE", "$VORQUAL_PRECISION", "$VORQUAL_FORMAT",
        "$VORQUAL_OPTIONS", "$SQL_SELECT_ASSEMBLY_RULE", "$SQL_INSERT_ASSEMBLY_RULE",
        "$FORMS_SOURCE", "$SYNONYMS_SOURCE", "$STOPWORDS_SOURCE", "$SPELLCHECK_SOURCE",
        "$PHONETIC_SOURCE", "$MISSPELLINGS_SOURCE", "$INCLUDED_TAGS", "$EXCLUDED_TAGS",
        "$PROXIMITY", "$XMLTAG", "$XMLOPTIONS", "$USERDATA1", "$USERDATA2", "$USERDATA3"})
    l.absent(c, 13, n);

  // Indexes; the compiler stores neither these flags nor the lengths.
  const char* x = "$INDEXES";
  auto xi = l.rec(x, 14, "I^i", 60);
  xi.col("$DATABASE_NUMBER", H, 4, 0).col("$NUMBER", H, 4, 4).col("$NAME", T, 32, 8)
      .col("$TYPE", L, 1, 40).col("$CONSTRAINT_FLAG", L, 1, 41);
  const char* xflags[] = {"$SORTED_ORDER_FLAG", "$UPDATE_FLAG",      "$SOUNDEX_FLAG",
                          "$SYNONYM_FLAG",      "$PLURALITY_FLAG",   "$PROXIMITY_FLAG",
                          "$BITMAP_FLAG",       "$DISTRIBUTED_INDEX_FLAG", "$EXCLUDE_FLAG"};
  for (int i = 0; i < 9; ++i) xi.col(xflags[i], L, 1, 42 + i);
  xi.col("$OWNER_TABLE_NUMBER", L, 4, 51).col("$COMPONENT_COUNT", L, 4, 55);
  l.add(x, 14, "$PHYSICAL_NAME", T, 128, "I^p", 136, 8);
  l.add(x, 14, "$PROMPT", T, 66, "I^pr", 74, 8);
  for (const char* n : {"$TRANSLATE_DATA_FLAG", "$EXTERNAL_INDEXING_FLAG", "$PARSED_FLAG",
                        "$RECORD_SPECIFIC_FLAG", "$RECORD_COMPLEX_FLAG", "$COMPOSITE_FLAG",
                        "$BLOB_FLAG", "$DATA_COMPONENTS_LENGTH", "$TARGET_LENGTH",
                        "$PHYSICAL_LENGTH"})
    l.absent(x, 14, n);
  l.rec("$INDEX_COMPONENTS", 15, "IC^i", 40)
      .col("$DATABASE_NUMBER", H, 4, 0)
      .col("$INDEX_NUMBER", H, 4, 4)
      .col("$TYPE", L, 1, 8)
      .col("$COMPONENT_ORDER", H, 4, 9)
      .col("$TABLE_NUMBER", L, 4, 13)
      .col("$COLUMN_NUMBER", L, 4, 17)
      .col("$CAST_DATATYPE", L, 2, 21)
      .col("$OFFSET", L, 4, 23)
      .col("$LENGTH", L, 4, 27);
  return l.cols;
}

std::string Writer::high4(long long v) {
  std::string s(4, ' ');
  unsigned long long u = static_cast<unsigned long long>(v);
  for (int i = 3; i >= 0; --i, u /= 224) s[static_cast<size_t>(i)] = static_cast<char>(u % 224 + 32);
  return s;
}

std::string Writer::low(long long v, int digits) {
  std::string s(static_cast<size_t>(digits), ' ');
  unsigned long long u = static_cast<unsigned long long>(v);
  for (int i = 0; i < digits; ++i, u /= 224) s[static_cast<size_t>(i)] = static_cast<char>(u % 224 + 32);
  return s;
}

Writer::Writer(const std::string& path) {
  std::vector<char> name(path.begin(), path.end());
  name.resize(path.size() + 1, 0);
  int st = 0;
  vk_btree_open(name.data(), "C", &st, &tree_);
  if (st) throw std::runtime_error("cannot create " + path);
}

Writer::~Writer() { close(); }

void Writer::close() {
  if (tree_ <= 0) return;
  int st = 0;
  vk_btree_close(tree_, &st);
  tree_ = 0;
}

int Writer::add(int owner, const std::string& tag, const std::string& data) {
  vk_btree_keydef_t kd{};
  kd.owner = static_cast<int16_t>(owner);
  kd.keylen = 12;
  kd.datalen = static_cast<int>(data.size());
  kd.compress_len = 12 + kd.datalen;
  std::string key = pad(tag, 12);
  int st = 0;
  vk_btree_add_key(tree_, &st, key.data(), data.data(), &kd);
  if (st) ++failures_;
  return st;
}

void Writer::bootstrap(int version) {
  add(0, "mTvKbTrEe",
      low(version, 4) + pad("$B%i", 12) + pad("$T^i", 12) + pad("$I*i", 12) + pad("$Xref", 12));
}

void Writer::state(int value) { add(0, "E)sf", low(value, 4)); }

void Writer::map() {
  add(0, "$B%i", pad("ENVMAP", 32) + low(13, 1) + low(1, 1) + low(127, 1));
  std::map<int, std::vector<const Col*>> tables;
  for (const Col& c : layout) tables[c.tblnum].push_back(&c);
  for (auto& [num, cols] : tables) {
    char ckey[8];
    std::snprintf(ckey, sizeof ckey, "$C%02d", num);
    add(0, "$T^i", low(num, 1) + pad(cols[0]->table, 32) + pad(ckey, 12) + "   " +
                       low(cols[0]->datalen + 12, 4) + low(static_cast<long long>(cols.size()), 1) +
                       low(127, 1) + "  ");
    for (size_t i = 0; i < cols.size(); ++i) {
      const Col& c = *cols[i];
      add(0, ckey, low(num, 1) + " " + high4(static_cast<long long>(i + 1)).substr(2) +
                       pad(c.name, 32) + low(c.enc, 2) + low(c.enc, 2) + low(c.len, 4) +
                       low(c.len, 4) + pad(c.tag, 12) + low(c.datalen, 4) + low(c.off, 4) +
                       low(0, 4) + low(c.occurs, 1) + low(c.vis, 1) + "  ");
    }
  }
  add(0, "$I*i", high4(1).substr(2) + pad("$ENVIRONMENT_NAME", 32) + low(1, 1) + " " + low(2, 2) +
                     pad("$ENVIRONMENT", 32) + pad("$NAME", 32));
  add(0, "$Xref", low(11, 1) + " " + high4(3).substr(2) + pad("$TABLE_CONSTRAINTS", 32) +
                      pad("$NUMBER", 32) + pad("T^cx", 12) + low(12, 2) + low(4, 2) + low(4, 1) +
                      low(2, 1));
}

void Writer::message(const std::string& id, const std::string& text, bool rule) {
  size_t lines = text.empty() ? 1 : (text.size() + 127) / 128;
  for (size_t i = 0; i < lines; ++i) {
    long long next = i + 1 < lines ? static_cast<long long>(i + 1) : 0;
    std::string line = i * 128 < text.size() ? text.substr(i * 128, 128) : "";
    add(1, rule ? "R(r" : "M(m", pad(id, 64) + high4(static_cast<long long>(i)) + "T" +
                                     pad("TEXT", 32) + pad(line, 128) + "   " + low(next, 4));
  }
}

Writer::Row::Row(Writer& w, std::string table, std::vector<int> keynums)
    : w_(w), table_(std::move(table)) {
  for (int n : keynums) key_ += high4(n);
}

const Col& Writer::Row::col(const std::string& name) const {
  for (const Col& c : w_.layout)
    if (c.table == table_ && c.name == name) return c;
  throw std::runtime_error("no column " + table_ + "." + name);
}

Writer::Row& Writer::Row::set(const std::string& name, long long v) {
  const Col& c = col(name);
  std::string& d = recs_[c.tag];
  if (d.empty()) d = pad(key_, static_cast<size_t>(c.datalen));
  std::string bytes;
  if (c.enc == L) bytes = low(v, c.len);
  else if (c.enc == H) bytes = c.len == 4 ? high4(v) : low(v, c.len);
  else bytes = std::string(1, static_cast<char>(v));
  d.replace(static_cast<size_t>(c.off), bytes.size(), bytes);
  return *this;
}

Writer::Row& Writer::Row::set(const std::string& name, const std::string& text) {
  const Col& c = col(name);
  if (c.len > 128) {
    long_[name] = text;
    return *this;
  }
  std::string& d = recs_[c.tag];
  if (d.empty()) d = pad(key_, static_cast<size_t>(c.datalen));
  d.replace(static_cast<size_t>(c.off), static_cast<size_t>(c.len * c.occurs),
            pad(text, static_cast<size_t>(c.len * c.occurs)));
  return *this;
}

Writer::Row& Writer::Row::drop_line(const std::string& name, int n) {
  drop_[name] = n;
  return *this;
}

void Writer::Row::put() {
  for (const Col& c : w_.layout) {
    if (c.table != table_ || !(c.vis & 1) || c.len > 128) continue;
    std::string& d = recs_[c.tag];
    if (d.empty()) d = pad(key_, static_cast<size_t>(c.datalen));
  }
  for (auto& [tag, data] : recs_) w_.add(1, tag, data);
  for (auto& [name, text] : long_) {
    const Col& c = col(name);
    size_t lines = text.empty() ? 1 : (text.size() + 127) / 128;
    auto drop = drop_.find(name);
    for (size_t i = 0; i < lines; ++i) {
      if (drop != drop_.end() && static_cast<size_t>(drop->second) == i) continue;
      long long next = i + 1 < lines ? static_cast<long long>(i + 2) : 0;
      std::string line = i * 128 < text.size() ? text.substr(i * 128, 128) : "";
      std::string d = key_.substr(0, static_cast<size_t>(c.rowkey)) +
                      high4(static_cast<long long>(i + 1)) + pad(line, 128) + low(next, 4);
      w_.add(1, c.tag, pad(d, static_cast<size_t>(c.datalen)));
    }
  }
}

void write_small_env(Writer& w, const EnvSpec& s) {
  w.bootstrap();
  w.state(0);
  w.map();
  auto env = w.row("$ENVIRONMENT", {});
  char wild = s.blank_wildcards ? ' ' : '!';
  env.set("$NUMBER", 0).set("$NAME", "SMALL").set("$VERSION", "1.0")
      .set("$TITLE", "A small environment").set("$WILDCARD_ANY_CHAR", wild)
      .set("$WILDCARD_SINGLE_CHAR", wild).set("$WILDCARD_SINGLE_DIGIT", wild)
      .set("$VORQUAL_SENTINEL", wild).set("$OPTIMIZATION", s.optimization)
      .set("$INTERPRETATION", 0).set("$ESCAPE_CHAR", s.escape).set("$SQL_SYNTAX", 0)
      .set("$CENTURY_THRESHOLD", 50).set("$DATA_CACHE", s.data_cache).set("$MAXTHREADS", 4)
      .set("$DESCRIPTION", "Orders and people").set("$USERCLASS_COUNT", 2)
      .set("$USER_COUNT", s.users).set("$NODE_COUNT", 2).set("$DATABASE_COUNT", 2)
      .set("$TABLE_COUNT", s.tables).set("$COLUMN_COUNT", 5).set("$VIEW_TABLE_COUNT", 0)
      .set("$ROLLUP_TABLE_COUNT", 0);
  env.put();
  auto east = w.row("$ENVIRONMENT_NODES", {1});
  east.set("$NUMBER", 1).set("$NAME", "EAST").set("$TYPE", 1).set("$HOST", "").set("$PORT", 0)
      .set("$ENVIRONMENT", s.node_envstr);
  if (s.drop_envstr_line >= 0) east.drop_line("$ENVIRONMENT", s.drop_envstr_line);
  east.put();
  w.row("$ENVIRONMENT_NODES", {2}).set("$NUMBER", 2).set("$NAME", "NORTH").set("$TYPE", 2)
      .set("$HOST", s.remote_north ? "192.0.2.1" : "").set("$PORT", s.remote_north ? 7000 : 0)
      .set("$OPTIONS", "TIMEOUT=5").put();
  for (int i = 1; i <= 2; ++i)
    w.row("$USERCLASSES", {i}).set("$NUMBER", i).set("$NAME", i == 1 ? "READERS" : "WRITERS")
        .set("$READ_FLAG", 1).set("$INSERT_FLAG", i).set("$SERIAL", 100 + i)
        .set("$USER_COUNT", i).put();
  w.row("$USERS", {1}).set("$NUMBER", 1).set("$NAME", "ALICE").set("$PASSWORD", "secret1")
      .set("$USERCLASS_COUNT", s.alice_classes).set("$DESCRIPTION", "first").put();
  w.row("$USERS", {2}).set("$NUMBER", 2).set("$NAME", "BOB").set("$PASSWORD", "secret2")
      .set("$USERCLASS_COUNT", 2).put();
  if (s.alice_classes)
    w.row("$USER_USERCLASSES", {1, 1}).set("$USER_NUMBER", 1).set("$USERCLASS_NUMBER", 1).put();
  w.row("$USER_USERCLASSES", {2, 1}).set("$USER_NUMBER", 2).set("$USERCLASS_NUMBER", 1).put();
  w.row("$USER_USERCLASSES", {2, 2}).set("$USER_NUMBER", 2).set("$USERCLASS_NUMBER", 2).put();
  auto sales = w.row("$DATABASES", {1});
  sales.set("$NUMBER", 1).set("$NAME", "SALES").set("$TYPE", 14)
      .set("$NODE_COUNT", 0).set("$ACCESS_COUNT", 1).set("$TABLE_COUNT", 2)
      .set("$PHYSICAL_NAME", "/data/sales").set("$DEFAULT_DB_PASSWORD", "dbsecret")
      ;
  if (s.sales_access) sales.set("$ACCESS_FLAG", s.sales_access);
  if (!s.sales_prefix.empty()) sales.set("$INDEX_PREFIX", s.sales_prefix);
  sales.put();
  auto hr = w.row("$DATABASES", {2});
  hr.set("$NUMBER", 2).set("$NAME", "HR").set("$TYPE", 19).set("$INDEXMAINTENANCE_FLAG", 2)
      .set("$TABLE_COUNT", 1);
  if (!s.hr_physical.empty()) hr.set("$PHYSICAL_NAME", s.hr_physical);
  if (!s.hr_version.empty()) hr.set("$VERSION", s.hr_version);
  if (!s.hr_user.empty()) hr.set("$DEFAULT_DB_USER", s.hr_user);
  hr.put();
  w.row("$DATABASE_ACCESS", {1, 1}).set("$DATABASE_NUMBER", 1).set("$USERCLASS_NUMBER", 1)
      .set("$DB_USER", "dbu").set("$DB_PASSWORD", "dbp").put();
  auto table = [&](int db, int num, const char* name, int type, int cols) {
    return w.row("$TABLES", {db, num}).set("$DATABASE_NUMBER", db).set("$NUMBER", num)
        .set("$NAME", name).set("$TYPE", type).set("$ROLE", 1).set("$COLUMN_COUNT", cols);
  };
  table(1, 4, "ORDERS", 18, 2).set("$ROWID_DATATYPE", 1504).set("$ROWID_LENGTH", 4).put();
  table(1, 9, "ORDER LINES", 0, 1).set("$OPTIONS", "DELIMITED").put();
  table(2, 2, "EMP", 0, 2).set("$CONSTRAINT_COUNT", 1).set("$PRIMARY_CONSTRAINT_COUNT", 1).put();
  w.row("$TABLE_CONSTRAINTS", {2, 2, 1}).set("$DATABASE_NUMBER", 2).set("$TABLE_NUMBER", 2)
      .set("$NUMBER", 1).set("$TYPE", 1).set("$COMPONENT_COUNT", 1).put();
  w.row("$TABLE_CONSTRAINT_COMPONENTS", {2, 2, 1, 1}).set("$COLUMN_NUMBER", 1).put();
  auto column = [&](int db, int tbl, int num, const char* name, int dt, int len, int qlen) {
    w.row("$COLUMNS", {db, tbl, num}).set("$DATABASE_NUMBER", db).set("$TABLE_NUMBER", tbl)
        .set("$NUMBER", num).set("$NAME", name).set("$INTERNAL_DATATYPE", dt)
        .set("$INTERNAL_LENGTH", len).set("$VORQUAL_DATATYPE", 0)
        .set("$VORQUAL_LENGTH", qlen).put();
  };
  column(1, 4, 1, "ID", 300, 4, 0);
  column(1, 4, 2, "AMOUNT", 605, 8, 12);  // index side: only the length changes
  column(1, 9, 1, "LINE", 100, 10, 0);
  column(2, 2, 1, "EMPNO", 300, 4, 0);
  column(2, 2, 2, "HIRED", 1000, 10, 0);
}

namespace {

void write_table(Writer& w, const TableDef& t) {
  std::vector<ConstDef> consts;
  bool has_unique = false;
  for (const ConstDef& c : t.consts) has_unique = has_unique || c.type == 3;
  if (!has_unique && !t.no_unique) consts.push_back({1000 + t.num, 3, {}});
  consts.insert(consts.end(), t.consts.begin(), t.consts.end());
  int counts[7] = {0};
  for (const ConstDef& c : consts) ++counts[c.type];
  auto row = w.row("$TABLES", {t.db, t.num});
  row.set("$DATABASE_NUMBER", t.db).set("$NUMBER", t.num).set("$NAME", t.name)
      .set("$TYPE", t.type).set("$ROLE", t.role)
      .set("$COLUMN_COUNT", t.cols_written >= 0 ? t.cols_written : static_cast<int>(t.cols.size()))
      .set("$ROWID_COLUMN", t.rowid_col).set("$ROWID_DATATYPE", t.rowid_dt)
      .set("$ROWID_LENGTH", t.rowid_len).set("$CARDINALITY", t.cardinality)
      .set("$NODE_COUNT", static_cast<long long>(t.nodes.size()))
      .set("$CONSTRAINT_COUNT", static_cast<long long>(consts.size()))
      .set("$PRIMARY_CONSTRAINT_COUNT", t.primary_written >= 0 ? t.primary_written : counts[1])
      .set("$FOREIGN_CONSTRAINT_COUNT", t.foreign_written >= 0 ? t.foreign_written : counts[2])
      .set("$DISTINCT_CONSTRAINT_COUNT", counts[4]).set("$ORDERED_CONSTRAINT_COUNT", counts[5])
      .set("$VIEW_TABLE_COUNT", static_cast<long long>(t.views.size()))
      .set("$SOURCE_TABLE_COUNT", static_cast<long long>(t.sources.size()));
  if (!t.options.empty()) row.set("$OPTIONS", t.options);
  if (!t.physical.empty()) row.set("$PHYSICAL_NAME", t.physical);
  std::string views, sources;
  for (int v : t.views) views += Writer::low(v, 4);
  for (int v : t.sources) sources += Writer::low(v, 4);
  if (!views.empty()) row.set("$VIEW_TABLES", views);
  if (!sources.empty()) row.set("$SOURCE_TABLES", sources);
  row.put();
  for (const NodeDef& n : t.nodes) {
    auto nr = w.row("$TABLE_NODES", {t.db, t.num, n.num});
    nr.set("$DATABASE_NUMBER", t.db).set("$TABLE_NUMBER", t.num).set("$NODE_NUMBER", n.num)
        .set("$NODE_NAME", "N" + std::to_string(n.num)).set("$TABLE_TYPE", n.type);
    if (!n.options.empty()) nr.set("$OPTIONS", n.options);
    if (!n.physical.empty()) nr.set("$PHYSICAL_NAME", n.physical);
    nr.put();
  }
  for (const ColDef& c : t.cols) {
    auto cr = w.row("$COLUMNS", {t.db, t.num, c.num});
    std::string flags = c.specflags;
    flags.resize(38, ' ');
    cr.set("$DATABASE_NUMBER", t.db).set("$TABLE_NUMBER", t.num).set("$NUMBER", c.num)
        .set("$NAME", c.name).set("$INTERNAL_DATATYPE", c.datatype)
        .set("$INTERNAL_LENGTH", c.length).set("$INTERNAL_USAGE", c.usage)
        .set("$INTERNAL_OCCURRENCES", 1).set("$FIELD_NUM", c.field_num)
        .set("$ROW_OFFSET", c.row_offset).set("$SPECFLAGS", flags)
        .set("$VORQUAL_DATATYPE", 0).set("$VORQUAL_LENGTH", 0);
    if (!c.physical.empty()) cr.set("$PHYSICAL_NAME", c.physical);
    if (!c.ext_format.empty()) cr.set("$EXTERNAL_FORMAT", c.ext_format);
    if (!c.prompt.empty()) cr.set("$PROMPT", c.prompt);
    if (!c.heading.empty()) cr.set("$HEADING", c.heading);
    if (!c.label.empty()) cr.set("$LABEL", c.label);
    cr.put();
  }
  for (const ConstDef& c : consts) {
    w.row("$TABLE_CONSTRAINTS", {t.db, t.num, c.num}).set("$DATABASE_NUMBER", t.db)
        .set("$TABLE_NUMBER", t.num).set("$NUMBER", c.num).set("$TYPE", c.type)
        .set("$REFERENCE_CONSTRAINT", c.ref)
        .set("$COMPONENT_COUNT", static_cast<long long>(c.cols.size())).put();
    w.add(1, "T^cx", Writer::high4(c.num) + Writer::low(t.db, 4) + Writer::low(t.num, 4));
    int offset = 0;
    for (size_t j = 0; j < c.cols.size(); ++j) {
      const ColDef* col = nullptr;
      for (const ColDef& d : t.cols)
        if (d.num == c.cols[j]) col = &d;
      int len = col ? col->length : 8;
      w.row("$TABLE_CONSTRAINT_COMPONENTS", {t.db, t.num, c.num, static_cast<int>(j + 1)})
          .set("$DATABASE_NUMBER", t.db).set("$TABLE_NUMBER", t.num)
          .set("$CONSTRAINT_NUMBER", c.num).set("$COMPONENT_ORDER", static_cast<long long>(j + 1))
          .set("$COLUMN_NUMBER", c.cols[j]).set("$OFFSET", offset).set("$LENGTH", len)
          .set("$COLUMN_NAME", col ? col->name : "$ROWID").put();
      offset += len;
    }
  }
}

}  // namespace

void write_env(Writer& w, const EnvDef& e) {
  w.bootstrap();
  w.state(0);
  w.map();
  long long cols = 0;
  for (const TableDef& t : e.tables) cols += static_cast<long long>(t.cols.size());
  w.row("$ENVIRONMENT", {}).set("$NUMBER", 1).set("$NAME", e.name).set("$VERSION", "1")
      .set("$USERCLASS_COUNT", 0).set("$USER_COUNT", 0).set("$NODE_COUNT", 0)
      .set("$DATABASE_COUNT", static_cast<long long>(e.dbs.size()))
      .set("$TABLE_COUNT", static_cast<long long>(e.tables.size())).set("$COLUMN_COUNT", cols)
      .set("$VIEW_TABLE_COUNT", 0).set("$ROLLUP_TABLE_COUNT", 0).put();
  for (const DbDef& d : e.dbs) {
    long long n = 0;
    for (const TableDef& t : e.tables) n += t.db == d.num ? 1 : 0;
    auto r = w.row("$DATABASES", {d.num});
    r.set("$NUMBER", d.num).set("$NAME", d.name).set("$TYPE", d.type).set("$SUBTYPE", d.subtype)
        .set("$TABLE_COUNT", n).set("$PHYSICAL_NAME", d.physical).set("$VERSION", "1");
    if (!d.prefix.empty()) r.set("$INDEX_PREFIX", d.prefix);
    r.put();
  }
  for (const TableDef& t : e.tables) write_table(w, t);
  for (const IdxDef& x : e.idxs) {
    int owner = x.owner_tbl ? x.owner_tbl : (x.comps.empty() ? 0 : x.comps[0].tbl);
    auto r = w.row("$INDEXES", {x.db, x.num});
    r.set("$DATABASE_NUMBER", x.db).set("$NUMBER", x.num).set("$NAME", x.name)
        .set("$TYPE", x.method).set("$CONSTRAINT_FLAG", x.constraint_flag)
        .set("$OWNER_TABLE_NUMBER", owner)
        .set("$COMPONENT_COUNT", static_cast<long long>(x.comps.size()));
    for (const auto& [flag, value] : x.flags) r.set(flag, value);
    if (!x.prompt.empty()) r.set("$PROMPT", x.prompt);
    if (!x.physical.empty()) r.set("$PHYSICAL_NAME", x.physical);
    r.put();
    for (size_t j = 0; j < x.comps.size(); ++j) {
      const IdxCompDef& c = x.comps[j];
      w.row("$INDEX_COMPONENTS", {x.db, x.num}).set("$TYPE", c.type)
          .set("$COMPONENT_ORDER", static_cast<long long>(j + 1)).set("$TABLE_NUMBER", c.tbl)
          .set("$COLUMN_NUMBER", c.col).set("$CAST_DATATYPE", 0).set("$OFFSET", c.offset)
          .set("$LENGTH", c.length).put();
    }
  }
}

}  // namespace vkbtest
