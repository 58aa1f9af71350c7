// Code names and look-ups, the catalogue checksum, object names, access-right
// and format texts, and the column-list helpers.
#include "eanames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(EaChecksum, KnownValues) {
  uint32_t c = 0;
  ea_checksum(&c, 1, "abc", 0);
  EXPECT_EQ(c, 0x00247E2Du);
  c = 0;
  ea_checksum(&c, 1, nullptr, 0);
  EXPECT_EQ(c, 3u);
  c = 0;
  ea_checksum(&c, 1, "abc", -1);  // a negative length mixes no data
  EXPECT_EQ(c, 3u);
}

TEST(EaChecksum, LengthCountsBytesAndZeroBytesToo) {
  uint32_t a = 0, b = 0;
  ea_checksum(&a, 1, "abc", 0);
  ea_checksum(&b, 1, "abc", 3);
  EXPECT_EQ(a, b);
  const char with_zero[] = {'a', '\0', 'b'};
  uint32_t z = 0;
  ea_checksum(&z, 1, with_zero, 3);
  uint32_t cut = 0;
  ea_checksum(&cut, 1, with_zero, 0);
  EXPECT_NE(z, cut);
}

TEST(EaChecksum, ItemTypeSeparatesEqualValues) {
  uint32_t a = 0, b = 0;
  ea_checksum(&a, 1, "X", 0);
  ea_checksum(&a, 2, "Y", 0);
  ea_checksum(&b, 1, "Y", 0);
  ea_checksum(&b, 2, "X", 0);
  EXPECT_NE(a, b);
  // High bytes mix as unsigned values.
  uint32_t hi = 0, lo = 0;
  const unsigned char ff = 0xFF, x7f = 0x7F;
  ea_checksum(&hi, 1, &ff, 1);
  ea_checksum(&lo, 1, &x7f, 1);
  EXPECT_NE(hi, lo);
}

TEST(EaTypeNames, NamesOfCodes) {
  struct Case {
    const char* (*fn)(int);
    int code;
    const char* expected;
  };
  const Case cases[] = {
      {ea_environment_type_name, 2, "ENV"},
      {ea_environment_type_name, 99, "SYS"},
      {ea_environment_type_name, 1, "UNKNOWN"},
      {ea_environment_node_type_name, 4, "UPDATE"},
      {ea_database_type_name, 14, "FILE"},
      {ea_database_type_name, 219, "UNKNOWN"},
      {ea_database_type_abbr, 21, "GRD"},
      {ea_database_type_abbr, 2, "UNK"},
      {ea_database_class_name, 1, "SQL"},
      {ea_database_class_name, 3, "TABLE"},
      {ea_database_class_name, 2, "UNKNOWN"},
      {ea_database_subtype_name, 0, ""},
      {ea_database_subtype_abbr, 2, "INF"},
      {ea_database_subtype_name, 3, "UNKNOWN"},
      {ea_table_type_name, 0, ""},
      {ea_table_type_name, -1, "UNKNOWN"},
      {ea_table_type_abbr, 15, "DELIM"},
      {ea_table_type_abbr, 13, "UNK"},
      {ea_table_role_name, 95, "SORT TOP/RANDOM"},
      {ea_table_data_caching_name, 0, "DYNAMIC"},
      {ea_table_data_caching_name, 2, "DYNAMIC"},
      {ea_table_data_caching_name, 3, "NONE"},
      {ea_table_qvl_type_name, 34, "HYBRID TR"},
      {ea_table_qvl_type_name, 3, "UNKNOWN"},
      {ea_column_type_name, 4, "AUTOPSEUDOCOLUMN"},
      {ea_constraint_type_name, 6, "PRIMARY ORDER"},
      {ea_index_type_name, 12, "VEDUVADOD"},
      {ea_index_type_abbr, 6, "MDK"},
      {ea_index_comp_type_name, 6, "TARGET UNIQUEKEY"},
      {ea_index_comp_type_abbr, 3, "UNK"},
      {ea_indexmaintenance_type_name, 2, "DBMS"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.fn(c.code), c.expected) << "code " << c.code;
}

TEST(EaTypeNames, LookupsIgnoreCaseButNothingElse) {
  struct Case {
    int (*fn)(const char*);
    const char* name;
    int expected;
  };
  const std::string forty(40, 'A');
  const Case cases[] = {
      {ea_database_type, "flatfile", 14},
      {ea_database_type, "FLAT FILE", 0},
      {ea_database_type, "sql_dev", 219},
      {ea_database_type, "SORT", 0},  // no accepted name
      {ea_index_type, "vorqual mdk", 6},
      {ea_index_type, "MYINDEX", 20},
      {ea_index_type, forty.c_str(), 0},
      {ea_environment_node_type, "partitioned", 1},
      {ea_environment_node_type, "PARTITION", 0},
      {ea_database_subtype, "db2", 4},
      {ea_database_subtype, " DB2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.name), c.expected) << c.name;
  EXPECT_EQ(ea_index_type(nullptr), 0);
}

TEST(EaTypeNames, DatabaseClasses) {
  EXPECT_EQ(ea_database_class(198), 3);
  EXPECT_EQ(ea_database_class(24), 1);
  EXPECT_EQ(ea_database_class(2), 0);
  EXPECT_EQ(ea_database_class(219), 0);
}

ea_uclass uclass_with(std::initializer_list<std::pair<uint8_t ea_accessrights::*, uint8_t>> set,
                      int32_t serial = INT_MAX) {
  ea_uclass u{};
  u.accessrights.serial = serial;
  for (auto& p : set) u.accessrights.*p.first = p.second;
  return u;
}

TEST(EaAccessRights, AllowAndDisallowTexts) {
  char allow[EA_ACCESSRIGHTS_SIZE], disallow[EA_ACCESSRIGHTS_SIZE];
  ea_uclass none = uclass_with({});
  ea_accessrights_strings(&none, allow, disallow);
  EXPECT_STREQ(allow, "");
  EXPECT_STREQ(disallow, "");

  ea_uclass read_only_denied = uclass_with({{&ea_accessrights::read, 2}});
  ea_accessrights_strings(&read_only_denied, allow, disallow);
  EXPECT_STREQ(allow, "");
  EXPECT_STREQ(disallow, "DISALLOW READ");

  ea_uclass mixed = uclass_with({{&ea_accessrights::read, 1},
                                 {&ea_accessrights::inserts, 1},
                                 {&ea_accessrights::info, 1},
                                 {&ea_accessrights::lock_row, 2},
                                 {&ea_accessrights::connect_env, 2}},
                                5);
  ea_accessrights_strings(&mixed, allow, disallow);
  EXPECT_STREQ(allow, "ALLOW READ, INSERT, SERIAL 5, INFO");
  EXPECT_STREQ(disallow, "DISALLOW LOCK ROW, CONNECT ENV");
}

TEST(EaFormat, OptionWordsPictureAndDateLetters) {
  char out[EA_FORMAT_SIZE + 64];
  EXPECT_EQ(ea_format_string(out, 0, nullptr, nullptr), 0);
  EXPECT_STREQ(out, "");
  ea_format_string(out, 0x1 | 0x20 | 0x8000 | 0x800, nullptr, nullptr);
  EXPECT_STREQ(out, "LEFTJUSTIFY ZEROFILL EXACTFLOAT TRIM");
  ea_format_string(out, 0x2, "999.99", nullptr);
  EXPECT_STREQ(out, "RIGHTJUSTIFY PICTURE \"999.99\"");
  dl_data_qvl_dt_fmt_t ymd{};
  ymd.cc = ymd.yy = ymd.mm = ymd.dd = 1;
  ea_format_string(out, 0, nullptr, &ymd);
  EXPECT_STREQ(out, "YYYYMMDD");
  ea_format_string(out, 0x4, nullptr, &ymd);
  EXPECT_STREQ(out, "UPSHIFT YYYYMMDD");
}

// A small environment with one database and a table in it.
struct NamedObjects {
  ea_env env{};
  ea_db db{};
  ea_tbl tbl{};
  char tbl_name[16] = "ORDERS";
  char part_of[16] = "SALESBYYEAR";
  NamedObjects() {
    std::strcpy(env.name, "PROD");
    std::strcpy(db.name, "SALES");
    db.env = &env;
    tbl.db = &db;
    tbl.name = tbl_name;
    tbl.role = 1;
  }
};

TEST(EaNames, FullAndQualifiedNames) {
  NamedObjects o;
  char out[EA_FULL_NAME_SIZE];
  ea_full_env_name(&o.env, out);
  EXPECT_STREQ(out, "\"PROD\"");
  ea_full_db_name(&o.db, out);
  EXPECT_STREQ(out, "\"SALES\"");
  ea_full_tbl_name(&o.tbl, out);
  EXPECT_STREQ(out, "\"SALES\".\"ORDERS\"");

  struct Case {
    uint8_t level;
    const char* expected;
  };
  const Case cases[] = {{2, "\"ORDERS\""},
                        {4, "\"SALES\".\"ORDERS\""},
                        {5, "\"PROD\".\"SALES\".\"ORDERS\""}};
  for (const Case& c : cases) {
    o.tbl.qual_level = c.level;
    int n = ea_qualify_tbl_name(&o.tbl, out);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
  }
}

TEST(EaNames, PartitionFollowsItsPartitionedTable) {
  NamedObjects o;
  o.tbl.role = 3;
  o.tbl.partitioned_tbl_name = o.part_of;
  o.tbl.qual_level = 4;
  char out[EA_FULL_NAME_SIZE];
  ea_full_tbl_name(&o.tbl, out);
  EXPECT_STREQ(out, "\"SALES\".\"SALESBYYEAR\"[\"ORDERS\"]");
  ea_qualify_tbl_name(&o.tbl, out);
  EXPECT_STREQ(out, "\"SALES\".\"SALESBYYEAR\"[\"ORDERS\"]");

  ea_tbl_list entry{};
  entry.env = &o.env;
  entry.tbl_name = o.tbl_name;
  entry.db_name = o.db.name;
  entry.tbl_role = 1;
  entry.qual_level = 5;
  ea_qualify_tbl_list_name(&entry, out);
  EXPECT_STREQ(out, "\"PROD\".\"SALES\".\"ORDERS\"");
  ea_full_tbl_list_name(&entry, out);
  EXPECT_STREQ(out, "\"SALES\".\"ORDERS\"");
}

TEST(EaNames, UserClassLookup) {
  ea_env env{};
  ea_uclass a{}, b{};
  a.num = 1;
  b.num = 7;
  ea_uclass* list[] = {&a, &b};
  env.num_uclasses = 2;
  env.uclasses = list;
  ea_uclass* found = nullptr;
  dl::Status st(0);
  EXPECT_EQ(ea_find_user_uclass(&env, 7, &found, &st), 0);
  EXPECT_EQ(found, &b);
  EXPECT_EQ(ea_find_user_uclass(&env, 3, &found, &st), 4006);
  EXPECT_EQ(st.info, 3);
  EXPECT_EQ(found, nullptr);
}

TEST(EaDatatypes, CommonTypeOfComponents) {
  struct Case {
    std::vector<uint16_t> types;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},          {{100, 201}, 201}, {{201, 100}, 99},
      {{300}, 300},     {{300, 100}, 99},  {{100, 300}, 99},
      {{100, 101}, 101},
  };
  for (const Case& c : cases) {
    std::vector<ea_idxc> comps(c.types.size());
    for (size_t i = 0; i < c.types.size(); ++i) comps[i].datatype = c.types[i];
    ea_idx idx{};
    idx.num_data_idxcs = static_cast<uint16_t>(comps.size());
    idx.data_idxcs = comps.data();
    EXPECT_EQ(ea_get_idxcs_datatype(0, static_cast<int>(comps.size()), &idx), c.expected);

    std::vector<ea_col> cols(c.types.size());
    std::vector<ea_col*> ptrs;
    for (size_t i = 0; i < c.types.size(); ++i) {
      cols[i].qvl_datatype = c.types[i];
      ptrs.push_back(&cols[i]);
    }
    EXPECT_EQ(ea_get_columns_qvl_datatype(static_cast<int>(ptrs.size()), ptrs.data()),
              c.expected);
  }
}

TEST(EaColumns, MatchWithAndWithoutOrder) {
  ea_col a{}, b{}, c{};
  ea_col* ab[] = {&a, &b};
  ea_col* ba[] = {&b, &a};
  ea_col* aa[] = {&a, &a};
  ea_col* abc[] = {&a, &b, &c};
  EXPECT_TRUE(ea_columns_match(2, ab, 2, ba, false));
  EXPECT_FALSE(ea_columns_match(2, ab, 2, ba, true));
  EXPECT_FALSE(ea_columns_match(2, aa, 2, ab, false));
  EXPECT_FALSE(ea_columns_match(2, ab, 3, abc, false));
  EXPECT_TRUE(ea_columns_match(1, ab, 1, ab, true));
}

TEST(EaColumns, MatchKeepsMarksForListsLongerThan256) {
  const int n = 600;
  std::vector<ea_col> cols(n);
  std::vector<ea_col*> fwd, rev;
  for (int i = 0; i < n; ++i) fwd.push_back(&cols[i]);
  for (int i = n - 1; i >= 0; --i) rev.push_back(&cols[i]);
  EXPECT_TRUE(ea_columns_match(n, fwd.data(), n, rev.data(), false));
  rev[0] = rev[1];  // one column twice, one missing
  EXPECT_FALSE(ea_columns_match(n, fwd.data(), n, rev.data(), false));
}

TEST(EaColumns, ReorderFollowsReferenceAndKeepsPairs) {
  ea_col a{}, b{}, c{}, pa{}, pb{}, pc{};
  ea_col* ref[] = {&c, &a, &b};
  ea_col* cols[] = {&a, &b, &c};
  ea_col* parallel[] = {&pa, &pb, &pc};
  ea_reorder_columns(3, ref, 3, cols, 3, parallel);
  EXPECT_EQ(cols[0], &c);
  EXPECT_EQ(cols[1], &a);
  EXPECT_EQ(cols[2], &b);
  EXPECT_EQ(parallel[0], &pc);
  EXPECT_EQ(parallel[1], &pa);
  EXPECT_EQ(parallel[2], &pb);

  ea_col* one_ref[] = {&b};
  ea_col* unchanged[] = {&a, &b};
  ea_reorder_columns(1, one_ref, 2, unchanged, 2, nullptr);
  EXPECT_EQ(unchanged[0], &a);
}

}  // namespace
