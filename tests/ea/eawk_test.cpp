// Working-record services: index-kernel names and their clashes, layout
// checksums, index-side types of data types and table types of flat files.
#include "eawk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dldata.h"
#include "fixtures/dlchild.h"

namespace {

TEST(EaVkName, MadeNamesByRule) {
  std::string n32(32, 'A'), n33 = std::string(32, 'B') + "C";
  struct Case {
    std::string name, want;
  } cases[] = {
      {"ORDERS", "ORDERS"},
      {n32, n32},                                        // 32 letters stay
      {n33, "$VK_" + std::string(28, 'B')},              // longer: prefix and 28
      {"ORDER LINES", "$VK_ORDER_LINES"},                // blank
      {"A-B", "$VK_A_B"},                                // hyphen
      {"$X!@#%^_9", "$X!@#%^_9"},                        // the allowed marks
  };
  for (const Case& c : cases) {
    char out[EA_VK_NAME_SIZE];
    EXPECT_EQ(ea_make_vk_name(c.name.c_str(), out), static_cast<int>(c.want.size())) << c.name;
    EXPECT_EQ(std::string(out), c.want);
  }
}

TEST(EaVkName, DuplicateFixStaysWithinThirtyTwo) {
  struct Case {
    std::string name;
    int position;
    std::string want;
  } cases[] = {
      {"$VK_ABC", 0, "$VK_ABC000"},
      {"$VK_" + std::string(28, 'X'), 7, "$VK_" + std::string(25, 'X') + "007"},
      {"$VK_" + std::string(28, 'X'), 1234, "$VK_" + std::string(24, 'X') + "1234"},
      {"$VK_" + std::string(28, 'X'), 123456, "$VK_" + std::string(22, 'X') + "123456"},
  };
  for (const Case& c : cases) {
    char name[EA_VK_NAME_SIZE];
    std::strcpy(name, c.name.c_str());
    ea_fix_dup_vk_name(name, c.position);
    EXPECT_EQ(std::string(name), c.want) << c.position;
    EXPECT_LE(std::strlen(name), 32u);
  }
}

ea_col_list_wk col(const char* name, const char* vk = "") {
  ea_col_list_wk c{};
  std::strcpy(c.col_name, name);
  std::strcpy(c.col_vk_name, vk);
  return c;
}

TEST(EaVkName, ClashesAreFixedUntilUnique) {
  // Column 0 is named what the later ones make; column 2 holds the name
  // the first fix would give.
  ea_col_list_wk cols[4] = {col("$VK_A_B"), col("A B"), col("$VK_A_B000"), col("A-B")};
  ea_tbl_list_wk t{};
  t.num_cols = 4;
  t.cols = cols;
  dl::Status st(0);
  for (auto& c : cols) ea_wk_col_list_vk_name(&t, &c, &st);
  EXPECT_STREQ(cols[0].col_vk_name, "$VK_A_B");
  EXPECT_STRNE(cols[1].col_vk_name, "$VK_A_B");
  EXPECT_STRNE(cols[1].col_vk_name, "$VK_A_B000");
  EXPECT_STRNE(cols[3].col_vk_name, cols[1].col_vk_name);
  for (auto& c : cols) EXPECT_LE(std::strlen(c.col_vk_name), 32u);
  // A name already given stays, even when it breaks the rules.
  ea_col_list_wk kept = col("X Y", "not valid");
  ea_wk_col_list_vk_name(&t, &kept, &st);
  EXPECT_STREQ(kept.col_vk_name, "not valid");
}

TEST(EaVkName, TableNamesClashOnlyWithinTheirDatabase) {
  ea_tbl_list_wk tl[2] = {};
  std::strcpy(tl[0].tbl_name, "$VK_T_1");
  std::strcpy(tl[0].db_name, "OTHER");
  std::strcpy(tl[1].tbl_name, "T 1");
  std::strcpy(tl[1].db_name, "MINE");
  ea_env_wk w{};
  w.num_tbl_list = 2;
  w.tbl_list = tl;
  dl::Status st(0);
  ea_wk_tbl_list_vk_name(&w, &tl[1], &st);
  EXPECT_STREQ(tl[1].tbl_vk_name, "$VK_T_1");
  std::strcpy(tl[0].db_name, "MINE");
  tl[1].tbl_vk_name[0] = '\0';
  ea_wk_tbl_list_vk_name(&w, &tl[1], &st);
  EXPECT_STREQ(tl[1].tbl_vk_name, "$VK_T_1000");
}

TEST(EaStatsChecksums, ColumnsAndIndexesApart) {
  ea_col_wk cols[2] = {};
  std::strcpy(cols[0].name, "ID");
  cols[0].datatype = 300;
  cols[0].length = 4;
  std::strcpy(cols[1].name, "NAME");
  cols[1].datatype = 100;
  cols[1].length = 20;
  ea_tbl_wk a{};
  std::strcpy(a.name, "T");
  a.num_cols = 2;
  a.cols = cols;
  ea_wk_stats_checksums(&a);
  uint32_t col_a = a.stats_col_checksum, idx_a = a.stats_idx_checksum;
  EXPECT_NE(col_a, 0u);
  cols[1].length = 21;
  ea_wk_stats_checksums(&a);
  EXPECT_NE(a.stats_col_checksum, col_a);
  EXPECT_EQ(a.stats_idx_checksum, idx_a);
  // Automatic pseudo-columns only: nothing is summed.
  cols[0].type = cols[1].type = 4;
  ea_wk_stats_checksums(&a);
  EXPECT_EQ(a.stats_col_checksum, 0u);
}

TEST(EaQvlDatatype, IndexSideTypesByRule) {
  dl_data_qvl_dt_fmt_t ymd{};
  ymd.cc = ymd.yy = ymd.mm = ymd.dd = 1;
  struct Case {
    int type, length, usage;
    const dl_data_qvl_dt_fmt_t* fmt;
    int want_type, want_length;
  } cases[] = {
      {100, 10, 7, nullptr, 304, 4},          {100, 10, 8, nullptr, 305, 4},
      {1501, 18, 10, nullptr, 1592, 12},      {1000, 10, 0, nullptr, 1099, 4},
      {1000, 10, 0, &ymd, 1099, 4},           {1101, 8, 0, nullptr, 1199, 4},
      {1205, 8, 0, nullptr, 1299, 4},         {1203, 8, 0, nullptr, 1203, 8},
      {400, 8, 0, nullptr, 300, 8},           {500, 1, 0, nullptr, 400, 1},
      {501, 3, 0, nullptr, 100, 24},          {102, 21, 0, nullptr, 100, 10},
      {202, 40, 0, nullptr, 201, 20},         {1700, 5000, 0, nullptr, 100, 4095},
      {1702, 40, 0, nullptr, 100, 20},        {1799, 44, 0, nullptr, 100, 40},
      {1800, 100, 0, nullptr, 1899, 104},     {1900, 100, 0, nullptr, 1899, 104},
      {1802, 100, 0, nullptr, 1899, 54},      {1999, 100, 0, nullptr, 1899, 100},
      {1504, 4, 0, nullptr, 400, 4},          {1504, 4, 10, nullptr, 1504, 4},
      {201, 20000000, 0, nullptr, 201, 16777216}, {300, 4, 0, nullptr, 300, 4},
  };
  for (const Case& c : cases) {
    int t = 0, l = 0;
    ea_apply_qvl_datatype(c.type, c.length, c.usage, c.fmt, &t, &l);
    EXPECT_EQ(t, c.want_type) << c.type << "/" << c.length << "/" << c.usage;
    EXPECT_EQ(l, c.want_length) << c.type << "/" << c.length << "/" << c.usage;
  }
  dl_data_qvl_dt_fmt_t hms{};
  hms.hh = hms.nn = hms.ss = 1;
  int t = 0, l = 0;
  ea_apply_qvl_datatype(1100, 8, 0, &hms, &t, &l);
  EXPECT_EQ(l, 3);  // one byte per component of the format
}

TEST(EaTblType, FlatFileKindsAndDatabases) {
  struct {
    int ffl, want;
  } kinds[] = {{1, 18}, {2, 15}, {3, 14}, {4, 17}, {5, 199}, {6, 20}, {7, 21}, {0, 18}, {-1, 18}};
  for (auto& k : kinds) EXPECT_EQ(ea_tbltype_from_ffltype(k.ffl), k.want) << k.ffl;
  struct Case {
    const char* options;
    int db_type, want;
  } cases[] = {{"", 21, 19}, {"", 198, 199}, {"", 19, 0}, {"DELIMITED", 14, 15},
               {"OST", 14, 14}, {"", 14, 18}};
  for (const Case& c : cases) {
    dl::Status st(0);
    int type = -1;
    ASSERT_EQ(ea_tbl_type(nullptr, c.options, c.db_type, &type, &st), 0) << st.what();
    EXPECT_EQ(type, c.want) << c.options << " " << c.db_type;
  }
}

}  // namespace
