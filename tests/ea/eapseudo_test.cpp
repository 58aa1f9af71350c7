// Key pseudo-columns of working records, index working-record services, the
// AS expression of MDK composite keys, SQL texts and automatic filters.
#include "eatbl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"
#include "dlmem.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"

namespace {

// ---- working records

// A table working record with room for its two key columns.
struct WkTable {
  ea_tbl_wk w{};
  std::vector<ea_col_wk> cols;
  std::vector<ea_const_wk> pks;
  std::vector<std::vector<ea_col_wk>> const_cols;
  int handle = 0;

  explicit WkTable(std::vector<ea_col_wk> declared) : cols(std::move(declared)) {
    std::memset(&w, 0, sizeof w);
    handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
    w.mem_handle = handle;
    dl_strncpy(w.name, "T", sizeof w.name);
    w.num = 3;
    w.role = 1;
    w.redef_rowid = -1;
    w.reclen = 40;
    w.num_cols = static_cast<int>(cols.size());
    cols.resize(cols.size() + 2);
    for (auto& c : cols) c.occurs = c.occurs ? c.occurs : 1;
    w.cols = cols.data();
  }
  ~WkTable() { dl_mem_idel_handle(handle, __FILE__, __LINE__); }

  ea_col_wk* named(const std::vector<std::string>& names) {
    const_cols.emplace_back();
    for (const auto& n : names) {
      ea_col_wk c{};
      std::memset(&c, 0, sizeof c);
      dl_strncpy(c.name, n.c_str(), sizeof c.name);
      const_cols.back().push_back(c);
    }
    return const_cols.back().data();
  }
  void primary(const std::vector<std::string>& names) {
    ea_const_wk k{};
    std::memset(&k, 0, sizeof k);
    k.type = 1;
    k.num_cols = static_cast<int>(names.size());
    k.cols = named(names);
    pks.push_back(k);
    w.num_primary_consts = static_cast<int>(pks.size());
    w.primary_consts = pks.data();
  }
  void unique(const std::vector<std::string>& names) {
    w.unique_const_spec = 'i';
    w.unique_const.num_cols = static_cast<int>(names.size());
    w.unique_const.cols = named(names);
    w.unique_const.num = 77;
    w.unique_const.type = 3;
  }
  int keys(int db_type, int subtype, dl::Status* st) {
    if (ea_wk_rowid_col(&w, db_type, subtype, st)) return st->error;
    return ea_wk_unique_const_col(&w, db_type, subtype, st);
  }
  const ea_col_wk& rowid() const { return w.cols[w.num_cols + 1]; }
  const ea_col_wk& ukey() const { return w.cols[w.num_cols]; }
};

ea_col_wk col(const char* name, int type, int length, int usage = 0, const char* format = "") {
  ea_col_wk c{};
  std::memset(&c, 0, sizeof c);
  dl_strncpy(c.name, name, sizeof c.name);
  c.datatype = type;
  c.length = length;
  c.usage = usage;
  c.occurs = 1;
  dl_strncpy(c.format, format, sizeof c.format);
  return c;
}

struct KeyCase {
  const char* what;
  int db_type, subtype, tbl_type, native_idxs;
  const char* options;
  int rowid_type, rowid_length, rowid_usage;
  const char* rowid_physical;
  int rowid_col, uk_col;  // positions relative to num_cols; -1 none
};

class KeyColumns : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyColumns, RowIdAndUniqueKeyFollowDatabaseAndTable) {
  const KeyCase& k = GetParam();
  WkTable t({col("A", DL_DT_CHARACTER, 10)});
  t.w.type = k.tbl_type;
  t.w.num_native_idxs = k.native_idxs;
  dl_strncpy(t.w.options, k.options, sizeof t.w.options);
  dl::Status st(0);
  ASSERT_EQ(t.keys(k.db_type, k.subtype, &st), 0) << st.what();
  EXPECT_EQ(t.w.rowid_datatype, k.rowid_type);
  EXPECT_EQ(t.w.rowid_col, k.rowid_col < 0 ? -1 : t.w.num_cols + k.rowid_col);
  EXPECT_EQ(t.w.uk_col, k.uk_col < 0 ? -1 : t.w.num_cols + k.uk_col);
  EXPECT_EQ(t.w.num_key_cols, (k.rowid_col >= 0) + (k.uk_col >= 0));
  const ea_col_wk& r = t.rowid();
  EXPECT_STREQ(r.name, "$ROWID");
  EXPECT_EQ(r.num, EA_ROWID_COL_NUM);
  EXPECT_EQ(r.row_offset, 40);
  if (k.rowid_col < 0) return;
  EXPECT_EQ(r.length, k.rowid_length);
  EXPECT_EQ(r.usage, k.rowid_usage);
  EXPECT_STREQ(r.physical, k.rowid_physical);
  ASSERT_GE(k.uk_col, 0);
  // A table that names no unique key gets one on its row id.
  ASSERT_EQ(t.w.unique_const.num_cols, 1);
  EXPECT_STREQ(t.w.unique_const.cols[0].name, "$ROWID");
  EXPECT_EQ(t.w.unique_const.type, 3);
  EXPECT_EQ(t.w.unique_const.num, 3 * 65536);
  const ea_col_wk& u = t.ukey();
  EXPECT_STREQ(u.name, "$UNIQUEKEY");
  EXPECT_EQ(u.num, EA_UNIQUEKEY_COL_NUM);
  EXPECT_EQ(u.datatype, k.rowid_type);
  EXPECT_EQ(u.length, k.rowid_length);
  EXPECT_EQ(u.usage, k.rowid_usage);
  EXPECT_STREQ(u.physical, k.rowid_physical);
}

INSTANTIATE_TEST_SUITE_P(
    Databases, KeyColumns,
    ::testing::Values(
        KeyCase{"oracle", EA_DB_ORACLE, 0, 0, 0, "", 1501, 16, 11, "ROWID", 1, 0},
        KeyCase{"delimited", EA_DB_FILE, 0, 15, 0, "", 1504, 4, 13, "$ROWID", 1, 0},
        KeyCase{"ost", EA_DB_FILE, 0, 14, 0, "", 1504, 4, 11, "$ROWID", 1, 0},
        KeyCase{"ost_off", EA_DB_FILE, 0, 14, 0, "COMPRESSION=off", 1504, 4, 13, "$ROWID", 1, 0},
        KeyCase{"ost_off_blanks", EA_DB_FILE, 0, 14, 0, "X=1 compression = OFF", 1504, 4, 13,
                "$ROWID", 1, 0},
        KeyCase{"ost_on", EA_DB_FILE, 0, 14, 0, "COMPRESSION=ON", 1504, 4, 11, "$ROWID", 1, 0},
        KeyCase{"ost_indexed", EA_DB_FILE, 0, 14, 2, "", 1504, 4, 13, "$ROWID", 1, 0},
        KeyCase{"hdc", EA_DB_FILE, 0, 17, 0, "", 0, 0, 0, "", -1, -1},
        KeyCase{"cached_view", EA_DB_MYSQL, 0, 222, 0, "", 1504, 4, 11, "$ROWID", 1, 0},
        KeyCase{"odbc_postgres", EA_DB_ODBC, 8, 0, 0, "", 0, 0, 0, "", -1, -1},
        KeyCase{"mysql", EA_DB_MYSQL, 0, 0, 0, "", 0, 0, 0, "", -1, -1},
        KeyCase{"sqlserver", EA_DB_SQLSERVER, 0, 0, 0, "", 1513, 4, 11, "IDENTITYCOL", 1, 0},
        KeyCase{"odbc_sqlserver", EA_DB_ODBC, 5, 0, 0, "", 1513, 4, 11, "IDENTITYCOL", 1, 0},
        KeyCase{"grid", EA_DB_GRID_CONTROLLER, 0, 19, 0, "", 0, 0, 0, "", -1, -1}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.what); });

TEST(KeyColumns, OracleRowIdIsCompressedOnTheIndexSide) {
  WkTable t({col("A", DL_DT_CHARACTER, 10)});
  dl::Status st(0);
  ASSERT_EQ(t.keys(EA_DB_ORACLE, 0, &st), 0) << st.what();
  EXPECT_EQ(t.rowid().qvl_datatype, 1592);
  EXPECT_EQ(t.rowid().qvl_length, 12);
  EXPECT_EQ(t.ukey().qvl_datatype, 1592);
}

struct UniqueCase {
  const char* what;
  int db_type, subtype;
  std::vector<std::string> primary;  // empty: none
  std::vector<std::string> declared;
  const char* error_text;            // null: accepted
};

class DeclaredUniqueKey : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(DeclaredUniqueKey, IsCheckedAgainstDatabaseAndPrimaryKey) {
  const UniqueCase& u = GetParam();
  WkTable t({col("A", DL_DT_CHARACTER, 10), col("B", DL_DT_CHARACTER, 5)});
  if (!u.primary.empty()) t.primary(u.primary);
  t.unique(u.declared);
  dl::Status st(0);
  int rc = t.keys(u.db_type, u.subtype, &st);
  if (!u.error_text) {
    ASSERT_EQ(rc, 0) << st.what();
    EXPECT_EQ(t.w.uk_col, t.w.num_cols);
    EXPECT_EQ(t.w.unique_const.num, 77);  // the source's number stays
    return;
  }
  EXPECT_EQ(rc, EA_UNIQUE_CONST_BAD);
  EXPECT_STREQ(st.buffer, u.error_text);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DeclaredUniqueKey,
    ::testing::Values(
        UniqueCase{"mysql_rowid", EA_DB_MYSQL, 0, {}, {"$ROWID"},
                   "Unique constraint cannot be $ROWID for T"},
        UniqueCase{"odbc_rowid", EA_DB_ODBC, 8, {}, {"$ROWID"},
                   "Unique constraint cannot be $ROWID for T"},
        UniqueCase{"odbc_sqlserver_rowid", EA_DB_ODBC, 5, {"A"}, {"$ROWID"}, nullptr},
        UniqueCase{"sqlserver_swapped", EA_DB_SQLSERVER, 0, {"A", "B"}, {"B", "A"},
                   "Unique constraint doesn't match primary key or rowid for T"},
        UniqueCase{"sqlserver_short", EA_DB_SQLSERVER, 0, {"A", "B"}, {"A"},
                   "Unique constraint doesn't match primary key or rowid for T"},
        UniqueCase{"sqlserver_same", EA_DB_SQLSERVER, 0, {"A", "B"}, {"A", "B"}, nullptr},
        UniqueCase{"oracle_no_pk", EA_DB_ORACLE, 0, {}, {"B"}, nullptr},
        UniqueCase{"file_column", EA_DB_FILE, 0, {}, {"A"},
                   "Unique constraint must be $ROWID for T"},
        UniqueCase{"file_rowid", EA_DB_FILE, 0, {}, {"$ROWID"}, nullptr},
        UniqueCase{"grid", EA_DB_GRID_CONTROLLER, 0, {}, {"A"},
                   "Unique constraint not allowed for T"}),
    [](const ::testing::TestParamInfo<UniqueCase>& i) { return std::string(i.param.what); });

TEST(KeyColumns, SqlDatabaseTakesItsPrimaryKeyAsUniqueKey) {
  WkTable t({col("A", DL_DT_CHARACTER, 10), col("B", DL_DT_INTEGER, 4)});
  dl_strncpy(t.cols[0].physical, "a_phys", sizeof t.cols[0].physical);
  t.primary({"A"});
  t.w.num_foreign_consts = 2;
  dl::Status st(0);
  ASSERT_EQ(t.keys(EA_DB_MYSQL, 0, &st), 0) << st.what();
  EXPECT_EQ(t.w.rowid_col, -1);
  ASSERT_EQ(t.w.unique_const.num_cols, 1);
  EXPECT_STREQ(t.w.unique_const.cols[0].name, "A");
  EXPECT_EQ(t.w.unique_const.num, 3 * 65536 + 1 + 2);
  EXPECT_STREQ(t.ukey().physical, "a_phys");
  EXPECT_EQ(t.ukey().datatype, DL_DT_CHARACTER);
  EXPECT_EQ(t.ukey().length, 10);
  EXPECT_EQ(t.w.num_key_cols, 1);
}

TEST(KeyColumns, MixedCharacterKeyIsMixedUnlessStringComesLast) {
  struct {
    int first, second, type;
  } cases[] = {{DL_DT_STRING, DL_DT_CHARACTER, 99},
               {DL_DT_CHARACTER, DL_DT_STRING, DL_DT_CHARACTER},
               {DL_DT_CHARACTER, DL_DT_INTEGER, 99}};
  for (const auto& c : cases) {
    WkTable t({col("A", c.first, c.first == DL_DT_CHARACTER ? 10 : 20),
               col("B", c.second, c.second == DL_DT_CHARACTER ? 10 : 20)});
    t.unique({"A", "B"});
    dl::Status st(0);
    ASSERT_EQ(t.keys(EA_DB_SQLSERVER, 0, &st), 0) << st.what();
    EXPECT_EQ(t.ukey().datatype, c.type) << c.first << "," << c.second;
    EXPECT_EQ(t.ukey().length, 30);
    EXPECT_STREQ(t.ukey().physical, "$UNIQUEKEY");
  }
}

TEST(KeyColumns, DateColumnOfSeveralColumnKeyCountsItsIndexSideLength) {
  WkTable t({col("A", DL_DT_CHARACTER, 10), col("D", 1000, 10, 0, "CCYYMMDD")});
  t.unique({"A", "D"});
  dl::Status st(0);
  ASSERT_EQ(t.keys(EA_DB_ORACLE, 0, &st), 0) << st.what();
  EXPECT_EQ(t.ukey().length, 14);  // 10 + four date components
  EXPECT_EQ(t.ukey().datatype, 99);
}

TEST(KeyColumns, RedefinedRowIdTakesTheColumnsDescription) {
  WkTable t({col("A", DL_DT_CHARACTER, 10), col("ID", DL_DT_INTEGER, 4, 12)});
  dl_strncpy(t.cols[1].physical, "id_phys", sizeof t.cols[1].physical);
  char rule[] = "SELECT RULE";
  t.cols[1].select_assembly_rule = rule;
  t.w.redef_rowid = 1;
  dl::Status st(0);
  ASSERT_EQ(t.keys(EA_DB_ORACLE, 0, &st), 0) << st.what();
  EXPECT_EQ(t.rowid().datatype, DL_DT_INTEGER);
  EXPECT_EQ(t.rowid().usage, 12);
  EXPECT_STREQ(t.rowid().physical, "id_phys");
  ASSERT_NE(t.rowid().select_assembly_rule, nullptr);
  EXPECT_NE(t.rowid().select_assembly_rule, rule);  // a copy on the working handle
  EXPECT_STREQ(t.rowid().select_assembly_rule, rule);
  EXPECT_EQ(t.w.rowid_datatype, DL_DT_INTEGER);
  ASSERT_EQ(t.w.unique_const.num_cols, 1);
  EXPECT_STREQ(t.w.unique_const.cols[0].name, "ID");
  EXPECT_EQ(t.ukey().usage, 12);  // a key on the redefining column has the row id's usage
}

TEST(KeyColumns, RedefinedRowIdBesidePrimaryKeyMustBeAutoid) {
  for (int usage : {12, 9}) {
    WkTable t({col("A", DL_DT_CHARACTER, 10), col("ID", DL_DT_INTEGER, 4, usage)});
    t.primary({"A"});
    t.w.redef_rowid = 1;
    dl::Status st(0);
    int rc = t.keys(EA_DB_SQLSERVER, 0, &st);
    if (usage == 12) {
      EXPECT_EQ(rc, EA_TBL_REDEF_ROWID);
      EXPECT_STREQ(st.buffer, "T");
    } else {
      ASSERT_EQ(rc, 0) << st.what();
      EXPECT_EQ(t.w.redef_rowid, -1);  // the redefinition is dropped
      EXPECT_STREQ(t.w.unique_const.cols[0].name, "A");
    }
  }
}

TEST(KeyColumns, DeclaredRowIdKeyTakesTheRedefiningColumnsName) {
  WkTable t({col("A", DL_DT_CHARACTER, 10), col("ID", DL_DT_INTEGER, 4, 13)});
  t.w.redef_rowid = 1;
  t.unique({"$ROWID"});
  dl::Status st(0);
  ASSERT_EQ(t.keys(EA_DB_SORT, 0, &st), 0) << st.what();
  EXPECT_STREQ(t.w.unique_const.cols[0].name, "ID");
  EXPECT_EQ(t.ukey().datatype, DL_DT_INTEGER);
}

TEST(KeyColumns, RedefinedRowIdOutsideTheColumnsIsRefused) {
  WkTable t({col("A", DL_DT_CHARACTER, 10)});
  t.w.redef_rowid = 5;
  dl::Status st(0);
  EXPECT_EQ(ea_wk_rowid_col(&t.w, EA_DB_FILE, 0, &st), EA_BROKEN_LINK);
}

TEST(RowidTypes, FollowTheDatabase) {
  struct {
    int db, sub, type, length;
  } cases[] = {{EA_DB_ORACLE, 0, 1501, 16},  {EA_DB_FILE, 0, 1504, 4},
               {EA_DB_SORT, 0, 1504, 4},     {EA_DB_SQLSERVER, 0, 1513, 4},
               {EA_DB_ODBC, 5, 1513, 4},     {EA_DB_ODBC, 7, 0, 0},
               {EA_DB_SQL_DEV, 0, 1581, 4},  {EA_DB_TBL_DEV, 0, 1582, 4},
               {EA_DB_POSTGRESQL, 0, 0, 0},  {EA_DB_GRID_CONTROLLER, 0, 0, 0}};
  for (const auto& c : cases) {
    int32_t type = -1, length = -1;
    EXPECT_EQ(ea_rowid_datatype_length(c.db, c.sub, &type, &length), c.length);
    EXPECT_EQ(type, c.type) << c.db;
    EXPECT_EQ(length, c.length);
  }
  EXPECT_FALSE(ea_uk_is_wb4byte_int(EA_DB_ORACLE, 15, 0, ""));
  EXPECT_TRUE(ea_uk_is_wb4byte_int(EA_DB_FILE, 15, 0, nullptr));
}

// ---- index working records

ea_idxc_wk comp(const char* col, int type, int offset = 0, int length = 0) {
  ea_idxc_wk c{};
  std::memset(&c, 0, sizeof c);
  dl_strncpy(c.col_name, col, sizeof c.col_name);
  c.datatype = type;
  c.offset = offset;
  c.length = length;
  return c;
}

TEST(IndexRecords, DataClassIsCharacterOnlyForCharacterKeysEndingInString) {
  struct {
    std::vector<int> types;
    int dataclass;
  } cases[] = {{{DL_DT_CHARACTER, DL_DT_STRING}, DL_CLASS_CHARACTER},
               {{DL_DT_STRING, DL_DT_CHARACTER}, 0},
               {{DL_DT_CHARACTER, DL_DT_INTEGER}, 0},
               {{DL_DT_INTEGER}, DL_CLASS_INTEGER},
               {{}, 42}};
  for (const auto& c : cases) {
    std::vector<ea_idxc_wk> comps;
    for (int t : c.types) comps.push_back(comp("X", t));
    ea_idx_wk idx{};
    std::memset(&idx, 0, sizeof idx);
    idx.dataclass = 42;
    idx.num_data_idxcs = static_cast<int>(comps.size());
    idx.data_idxcs = comps.empty() ? nullptr : comps.data();
    ea_wk_idx_dataclass(&idx);
    EXPECT_EQ(idx.dataclass, c.dataclass) << c.types.size();
  }
}

TEST(IndexRecords, CompositeByComponentsNameOrDistributedPrimaryKey) {
  WkTable t({col("A", DL_DT_CHARACTER, 10), col("B", DL_DT_CHARACTER, 10)});
  t.primary({"A"});
  std::vector<ea_idxc_wk> two = {comp("A", 100), comp("B", 100)}, one = {comp("A", 100)};
  ea_idx_wk idx{};
  std::memset(&idx, 0, sizeof idx);
  dl_strncpy(idx.name, "A", sizeof idx.name);
  idx.num_data_idxcs = 2;
  idx.data_idxcs = two.data();
  ea_wk_idx_composite(&idx, &t.w);
  EXPECT_EQ(idx.composite, 1);
  idx.num_data_idxcs = 1;
  idx.data_idxcs = one.data();
  ea_wk_idx_composite(&idx, &t.w);
  EXPECT_EQ(idx.composite, 0);
  dl_strncpy(idx.name, "IX", sizeof idx.name);
  ea_wk_idx_composite(&idx, &t.w);
  EXPECT_EQ(idx.composite, 1);
  // Named after its column, but a distributed MDK index on the primary key.
  dl_strncpy(idx.name, "A", sizeof idx.name);
  idx.method = 6;
  idx.distributed_index = 1;
  ea_wk_idx_composite(&idx, &t.w);
  EXPECT_EQ(idx.composite, 1);
  EXPECT_STREQ(idx.physical, "PRIMARY_KEY_IDX");
}

struct IdxcCase {
  int col_type, col_length, offset, length;
  int qvl_type, qvl_offset, qvl_length;
};

TEST(IndexRecords, ComponentOffsetsAndLengthsOnTheIndexSideAndBack) {
  IdxcCase cases[] = {
      {DL_DT_CHARACTER, 10, 0, 0, DL_DT_CHARACTER, 0, 10},
      {DL_DT_CHARACTER, 10, 2, 0, DL_DT_CHARACTER, 2, 8},
      {DL_DT_NATIONAL_CHARACTER, 20, 4, 8, DL_DT_CHARACTER, 2, 4},
      {DL_DT_QVL_VARCHAR, 24, 8, 6, DL_DT_CHARACTER, 4, 6},
      {DL_DT_QVL_VARCHAR, 24, 0, 10, DL_DT_CHARACTER, 0, 6},
      {DL_DT_CLOB, 100, 8, 10, DL_DT_QVL_CLOB, 12, 10},
      {DL_DT_NATIONAL_CLOB, 100, 8, 10, DL_DT_QVL_CLOB, 8, 5},
      {DL_DT_NATIONAL_CLOB, 100, 0, 10, DL_DT_QVL_CLOB, 0, 9},
      {1000, 10, 2, 4, DL_DT_QVL_DATE, 0, 4},
  };
  for (const auto& c : cases) {
    ea_idxc_wk x = comp("C", 0, 0, 0);
    int off = ea_wk_idxc_offset_length(&x, nullptr, c.offset, c.length, 6, c.col_type,
                                       c.col_length, 0, nullptr);
    EXPECT_EQ(x.datatype, c.qvl_type) << c.col_type << " " << c.offset;
    EXPECT_EQ(off, c.qvl_offset) << c.col_type << " " << c.offset;
    EXPECT_EQ(x.length, c.qvl_length) << c.col_type << " " << c.offset;
    if (c.offset == 0 && c.length == 0) continue;
    if (c.col_type == 1000) continue;  // another type reads back as the whole column
    int32_t eo = -1, el = -1;
    ea_idxc_ext_offset_length(x.datatype, x.length, x.offset, c.col_type, c.col_length, &eo, &el);
    int want_len = c.length ? c.length : c.col_length - c.offset;
    EXPECT_EQ(eo, c.offset) << c.col_type;
    EXPECT_EQ(el, want_len) << c.col_type;
  }
  int32_t eo = -1, el = -1;
  ea_idxc_ext_offset_length(DL_DT_QVL_DATE, 4, 0, 1000, 10, &eo, &el);
  EXPECT_EQ(eo, 0);
  EXPECT_EQ(el, 10);
}

TEST(IndexRecords, NativeComponentKeepsTheColumnTypeAndUniqueKeyUsesTheList) {
  ea_idxc_wk x = comp("C", 0);
  ea_wk_idxc_offset_length(&x, nullptr, 0, 0, 3, DL_DT_NATIONAL_CHARACTER, 20, 0, nullptr);
  EXPECT_EQ(x.datatype, DL_DT_NATIONAL_CHARACTER);
  EXPECT_EQ(x.length, 20);
  ea_col_list uk[2] = {};
  uk[0].qvl_datatype = DL_DT_STRING;
  uk[0].qvl_length = 8;
  uk[1].qvl_datatype = DL_DT_CHARACTER;
  uk[1].qvl_length = 4;
  ea_tbl_list entry{};
  entry.num_uk_cols = 2;
  entry.uk_cols = uk;
  ea_idxc_wk k = comp("$UNIQUEKEY", 0);
  ea_wk_idxc_offset_length(&k, &entry, 0, 0, 6, DL_DT_INTEGER, 4, 0, nullptr);
  EXPECT_EQ(k.datatype, 99);
  EXPECT_EQ(k.length, 12);
  ea_idxc_wk d = comp("D", 0);
  ea_wk_idxc_offset_length(&d, nullptr, 0, 0, 6, 1205, 8, 0, "CCYYMMDD");
  EXPECT_EQ(d.datatype, DL_DT_QVL_DATETIME);
  EXPECT_EQ(d.length, 4);
}

TEST(IndexRecords, CharacterOptions) {
  ea_idxc comps[2] = {};
  comps[0].datatype = DL_DT_CHARACTER;
  comps[1].datatype = DL_DT_INTEGER;
  struct {
    int method, parsed, translate, excluded, ncomps;
    int ci, cs, ex, nx;
  } cases[] = {
      {6, 0, 1, 1, 1, 1, 0, 1, 0},  // plain MDK, translating, excluded words
      {6, 1, 0, 0, 1, 0, 1, 0, 1},  // parsed, not translating
      {6, 0, 1, 0, 2, 0, 0, 0, 0},  // a numeric component stops the walk
      {6, 1, 0, 0, 2, 0, 0, 0, 1},
      {5, 1, 0, 0, 2, 0, 1, 0, 1},  // ASK indexes look at case whatever the class
  };
  for (const auto& c : cases) {
    ea_idx idx{};
    idx.method = static_cast<uint8_t>(c.method);
    idx.parsed = static_cast<uint8_t>(c.parsed);
    idx.translate = static_cast<uint8_t>(c.translate);
    idx.excluded_words = static_cast<uint8_t>(c.excluded);
    idx.num_data_idxcs = static_cast<uint16_t>(c.ncomps);
    idx.data_idxcs = comps;
    int ci = -1, cs = -1, ex = -1, nx = -1;
    ea_idx_char_options(&idx, &ci, &cs, &ex, &nx);
    EXPECT_EQ(ci, c.ci);
    EXPECT_EQ(cs, c.cs);
    EXPECT_EQ(ex, c.ex);
    EXPECT_EQ(nx, c.nx);
  }
}

// ---- cached tables

// A cached table of a FILE database (no environment) with declared columns.
class PseudoTable : public ::testing::Test {
 protected:
  ea_db db_{};
  ea_tbl* t_ = nullptr;

  void SetUp() override {
    std::memset(&db_, 0, sizeof db_);
    dl_strncpy(db_.name, "DB", sizeof db_.name);
    db_.cksum = dl_checksum("DB");
    db_.type = EA_DB_FILE;
  }
  void TearDown() override {
    if (t_) {
      EXPECT_EQ(ea_free_tbl_cache(t_), 0);
    }
  }

  void make(const char* name, const std::vector<ea_col_wk>& cols) {
    dl::Status st(0);
    ASSERT_EQ(ea_get_tbl_cache_slot(&t_, name, &st), 0) << st.what();
    t_->name = ea_text_ptr(t_->mem_handle, name);
    t_->cksum = dl_checksum(name);
    t_->db = &db_;
    t_->metadata_type = 1;
    t_->level = EA_LEVEL_TBL;
    t_->qual_level = EA_QUAL_TBL;
    t_->redef_rowid = -1;
    t_->num_cols = static_cast<uint16_t>(cols.size());
    t_->cols = static_cast<ea_col**>(dl_mem_icalloc(t_->mem_handle, cols.size() + 2,
                                                    sizeof(ea_col*), 8, __FILE__, __LINE__));
    for (size_t i = 0; i < cols.size(); ++i) {
      ea_col_wk w = cols[i];
      ASSERT_EQ(ea_load_col_data(nullptr, t_, static_cast<int>(i), &w, &st), 0) << st.what();
    }
  }
};

ea_idxc_wk part(const char* col, int type, int offset, int length) {
  return comp(col, type, offset, length);
}

// A character index of data_length bytes over comps.
ea_idx_wk char_idx(const char* name, int data_length, std::vector<ea_idxc_wk>& comps) {
  ea_idx_wk idx{};
  std::memset(&idx, 0, sizeof idx);
  dl_strncpy(idx.name, name, sizeof idx.name);
  idx.dataclass = DL_CLASS_CHARACTER;
  idx.data_length = data_length;
  idx.num_data_idxcs = static_cast<int>(comps.size());
  idx.data_idxcs = comps.data();
  return idx;
}

TEST_F(PseudoTable, MdkCompositeBecomesSubstringExpression) {
  make("T", {col("A", DL_DT_CHARACTER, 10), col("MY COL", DL_DT_CHARACTER, 6)});
  std::vector<ea_idxc_wk> comps = {part("A", DL_DT_CHARACTER, 0, 5),
                                   part("MY COL", DL_DT_CHARACTER, 0, 6)};
  ea_idx_wk idx = char_idx("AB", 11, comps);
  ea_col_wk pseudo = col("AB", 0, 0);
  int32_t type = 0, length = 0;
  dl::Status st(0);
  ASSERT_EQ(ea_construct_autopseudo_as(t_, nullptr, &pseudo, &idx, &type, &length, &st), 0)
      << st.what();
  ASSERT_NE(pseudo.as_select_item, nullptr);
  EXPECT_STREQ(pseudo.as_select_item, "SUBSTRING(A FROM 1 FOR 5) || \"MY COL\"");
  EXPECT_EQ(type, DL_DT_STRING);
  EXPECT_EQ(length, 12);
  // The expression reads back as a select item of the table.
  dl_node_t* node = nullptr;
  EXPECT_EQ(ea_parse_sql(t_, &st, "KT_SELECT", pseudo.as_select_item, &node), 0) << st.what();
  EXPECT_NE(node, nullptr);
}

TEST_F(PseudoTable, WholeColumnsJoinWithoutSubstringAndOtherClassesFail) {
  make("T", {col("A", DL_DT_CHARACTER, 10), col("N", DL_DT_INTEGER, 4)});
  std::vector<ea_idxc_wk> whole = {part("A", DL_DT_CHARACTER, 0, 10)};
  ea_idx_wk idx = char_idx("", 10, whole);
  ea_col_wk pseudo = col("P", 0, 0);
  int32_t type = 0, length = 0;
  dl::Status st(0);
  ASSERT_EQ(ea_construct_autopseudo_as(t_, nullptr, &pseudo, &idx, &type, &length, &st), 0);
  EXPECT_STREQ(pseudo.as_select_item, "A");
  EXPECT_EQ(type, DL_DT_CHARACTER);
  EXPECT_EQ(length, 10);
  std::vector<ea_idxc_wk> mixed = {part("A", DL_DT_CHARACTER, 0, 10), part("N", DL_DT_INTEGER, 0, 4)};
  idx.dataclass = 0;
  idx.num_data_idxcs = 2;
  idx.data_idxcs = mixed.data();
  EXPECT_EQ(ea_construct_autopseudo_as(t_, nullptr, &pseudo, &idx, &type, &length, &st), -1);
  EXPECT_EQ(st.error, -1);
  std::vector<ea_idxc_wk> missing = {part("NOPE", DL_DT_CHARACTER, 0, 4)};
  idx.dataclass = DL_CLASS_CHARACTER;
  idx.num_data_idxcs = 1;
  idx.data_idxcs = missing.data();
  EXPECT_EQ(ea_construct_autopseudo_as(t_, nullptr, &pseudo, &idx, &type, &length, &st),
            DL_TBL_COLUMN_NOT_FOUND);
}

TEST_F(PseudoTable, AutomaticFilterOfBatchDeletes) {
  make("T", {col("X", DL_DT_INTEGER, 4)});
  t_->deletes_index_segment = ea_text_ptr(t_->mem_handle, "/d/seg");
  dl::Status st(0);
  const char given[] = "X > 1";
  EXPECT_EQ(ea_build_autofilter(t_, given, 0, &st), given);  // unchanged without batch deletes
  EXPECT_EQ(ea_build_autofilter(t_, nullptr, 1, &st), nullptr);
  EXPECT_EQ(st.error, EA_TBL_NO_MDKLINK);
  EXPECT_STREQ(st.buffer, "T");
  t_->num_primary_consts = 1;
  char* f = ea_build_autofilter(t_, given, 1, &st);
  ASSERT_NE(f, nullptr) << st.what();
  EXPECT_STREQ(f,
               "($UNIQUEKEY not in $segment('/d/seg', 'domain=T,updates_autofilter')) and (X > 1)");
  f = ea_build_autofilter(t_, nullptr, 1, &st);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f, "$UNIQUEKEY not in $segment('/d/seg', 'domain=T,updates_autofilter')");
  dl_node_t* node = nullptr;
  EXPECT_EQ(ea_parse_sql(t_, &st, "KT_WHERE", f, &node), 0) << st.what();
  EXPECT_NE(node, nullptr);
}

TEST_F(PseudoTable, AutomaticFilterQuotesAndSizesFromItsInputs) {
  make("O'T", {col("X", DL_DT_INTEGER, 4)});
  std::string seg = "/d/it's/" + std::string(240, 's');
  t_->deletes_index_segment = ea_text_ptr(t_->mem_handle, seg.c_str());
  t_->num_primary_consts = 1;
  std::string big = "X IN (" + std::string(2 << 20, '1') + ")";  // above one MiB
  dl::Status st(0);
  char* f = ea_build_autofilter(t_, big.c_str(), 1, &st);
  ASSERT_NE(f, nullptr) << st.what();
  std::string quoted = "/d/it''s/" + std::string(240, 's');
  EXPECT_EQ(std::string(f), "($UNIQUEKEY not in $segment('" + quoted +
                                "', 'domain=O''T,updates_autofilter')) and (" + big + ")");
}

TEST_F(PseudoTable, ParseErrorStaysInTheStatus) {
  make("T", {col("X", DL_DT_INTEGER, 4)});
  dl::Status st(0);
  dl_node_t* node = nullptr;
  EXPECT_NE(ea_parse_sql(t_, &st, "KT_WHERE", "X > > 1", &node), 0);
  EXPECT_NE(st.error, 0);
  EXPECT_EQ(node, nullptr);
}

}  // namespace
