// Environment-map symbol tables: the character-sum hash, chains and
// creation order, decoding of map records and look-ups that hide what an
// outside caller must not see.
#include "eavkb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlmem.h"
#include "dlmsg.h"
#include "vkbtestenv.h"

namespace vkbtest {
namespace {

TEST(VkbSymHash, SumOfSignedCharacters) {
  struct Case {
    std::string name;
    unsigned slots, want;
  } cases[] = {
      {"", 211, 0},
      {"A", 211, 65},
      {"AB", 7, (65 + 66) % 7},
      // Table 100's column strings start with 132, which counts as -124.
      {std::string(1, static_cast<char>(132)) + "A", 211, (4294967296u - 59u) % 211u},
      {std::string(1, static_cast<char>(132)), 211, (4294967296u - 124u) % 211u},
  };
  for (const Case& c : cases) EXPECT_EQ(ea_sym_hash(c.name.c_str(), c.slots), c.want) << c.name;
}

TEST(VkbSymHash, Base224Numbers) {
  char b[4] = {static_cast<char>(0x96), 0x7c, 0x20, 0x20};
  EXPECT_EQ(ea_vkb_b224_low(b, 4), 20726);
  char h[4] = {0x20, 0x20, 0x7c, static_cast<char>(0x96)};
  EXPECT_EQ(ea_vkb_b224_high(h, 4), 20726);
  char out[4];
  ea_vkb_put_b224_low(out, 4, 20726);
  EXPECT_EQ(std::memcmp(out, b, 4), 0);
  ea_vkb_put_b224_high(out, 4, 20726);
  EXPECT_EQ(std::memcmp(out, h, 4), 0);
}

class VkbSymTable : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dl_mem_inew_handle("BLOCKMGMT", "T", __FILE__, __LINE__);
    tab = ea_sym_init(handle, 3, nullptr, nullptr);
    ASSERT_NE(tab, nullptr);
  }
  void TearDown() override { dl_mem_idel_handle(handle, __FILE__, __LINE__); }
  int handle = 0;
  ea_symtab* tab = nullptr;
};

TEST_F(VkbSymTable, InternFindsOrCreatesInCreationOrder) {
  char a[] = "X", b[] = "X", c[] = "Y";
  int ra = 1, rb = 2, rc = 3;
  ea_symbol* first = ea_sym_intern(tab, a, &ra, nullptr);
  EXPECT_EQ(ea_sym_intern(tab, b, &rb, nullptr), first);
  ea_sym_intern(tab, c, &rc, nullptr);
  std::string order;
  ea_sym_all(tab, [](ea_symbol* sp, void* o) {
    *static_cast<std::string*>(o) += sp->name;
    return 1;
  }, &order);
  EXPECT_EQ(order, "XY");
  ea_sym_leaveblock(tab);
  EXPECT_EQ(ea_sym_lookup(tab, "X", nullptr), nullptr);
  EXPECT_EQ(tab->syms, nullptr);
}

// Two map tables of one name: the older one is found, and removing it
// uncovers the younger.
TEST_F(VkbSymTable, OldestOfEqualNamesWins) {
  ea_connection_status csb{};
  csb.handle = handle;
  csb.tbl = ea_sym_init(handle, EA_MAP_TBL_SLOTS, nullptr, nullptr);
  ASSERT_NE(csb.tbl, nullptr);
  ea_envmap_tbl_info rec;
  std::memset(&rec, ' ', sizeof rec);
  std::memcpy(rec.key, "$T^i", 4);
  std::memcpy(rec.table_name, "$USERS", 6);
  std::memcpy(rec.column_key, "$C04", 4);
  rec.table_num = 4 + 32;
  ea_symbol* older = ea_sym_create_tbl(&rec, &csb);
  rec.table_num = 5 + 32;
  ea_symbol* younger = ea_sym_create_tbl(&rec, &csb);
  ASSERT_NE(older, nullptr);
  ASSERT_NE(younger, nullptr);
  dl::Status st(0);
  ea_memmap_tbl_info* t = nullptr;
  ASSERT_EQ(ea_map_read_tbl("$USERS", &t, &csb, EA_CALLER_INTERNAL, &st), 0);
  EXPECT_EQ(t->table_num, 4);
  EXPECT_STREQ(t->column_key, "$C04");
  EXPECT_EQ(ea_sym_coalesce(csb.tbl, older), younger);
  ASSERT_EQ(ea_map_read_tbl("$USERS", &t, &csb, EA_CALLER_INTERNAL, &st), 0);
  EXPECT_EQ(t->table_num, 5);
}

TEST_F(VkbSymTable, DiagnosticsCountSlotsAndCollisions) {
  // 3 slots: "A" (65) and "D" (68) share slot 2, "B" is alone in slot 0.
  char a[] = "A", b[] = "B", d[] = "D";
  ea_sym_intern(tab, a, nullptr, nullptr);
  ea_sym_intern(tab, b, nullptr, nullptr);
  ea_sym_intern(tab, d, nullptr, nullptr);
  testing::internal::CaptureStdout();
  ea_sym_diagnostics(tab, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  for (const char* line :
       {"Hashing Diagnostics for table: DB\n", "   Total # of symbols:      3\n",
        "   Total # of hash slots:   3\n", "   # of hash slots used:    2\n",
        "   # of hash slots unused:  1\n", "   Total # of collisions:   1\n",
        "   # of slots w/collisions: 1\n", "   Slot / # of symbols\n", "      2 / 2\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

class VkbMap : public VkbTest {
 protected:
  ea_connection_status* open_map(const std::string& file, int* id) {
    dl::Status st(0);
    *id = connect(file, "R", &st);
    EXPECT_GT(*id, 0) << st.what();
    ea_connection_status* csb = nullptr;
    EXPECT_EQ(ea_get_csb(*id, &csb, &st), 0);
    return csb;
  }
};

TEST_F(VkbMap, ColumnNamesAreKeptApartByTable) {
  int id = 0;
  ea_connection_status* csb = open_map(small("a.env"), &id);
  ASSERT_NE(csb, nullptr);
  dl::Status st(0);
  ea_memmap_tbl_info* users = nullptr;
  ea_memmap_tbl_info* dbs = nullptr;
  ASSERT_EQ(ea_map_read_tbl("$USERS", &users, csb, EA_CALLER_EXTERNAL, &st), 0);
  ASSERT_EQ(ea_map_read_tbl("$DATABASES", &dbs, csb, EA_CALLER_EXTERNAL, &st), 0);
  ea_memmap_col_info* un = nullptr;
  ea_memmap_col_info* dn = nullptr;
  ASSERT_EQ(ea_map_read_col(users->table_num, "$NAME", &un, csb, EA_CALLER_INTERNAL, &st), 0);
  ASSERT_EQ(ea_map_read_col(dbs->table_num, "$NAME", &dn, csb, EA_CALLER_INTERNAL, &st), 0);
  EXPECT_NE(un, dn);
  EXPECT_STREQ(un->env_key, "U^i");
  EXPECT_STREQ(dn->env_key, "D^i");
  EXPECT_EQ(un->envmap_datatype, 5050);
  EXPECT_EQ(un->envmap_length, 32);
  EXPECT_EQ(un->env_buffer_offset, 4);
  EXPECT_EQ(disconnect(id), 0);
}

TEST_F(VkbMap, OutsideCallersSeeOnlyVisibleEntries) {
  int id = 0;
  ea_connection_status* csb = open_map(small("a.env"), &id);
  ASSERT_NE(csb, nullptr);
  dl::Status st(0);
  ea_memmap_tbl_info* t = nullptr;
  ASSERT_EQ(ea_map_read_tbl("$TABLES", &t, csb, EA_CALLER_INTERNAL, &st), 0);
  ea_memmap_col_info* c = nullptr;
  // Stored but not visible (value 1 only): internal yes, external no.
  EXPECT_EQ(ea_map_read_col(t->table_num, "$ROWID_COLUMN", &c, csb, EA_CALLER_INTERNAL, &st), 0);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(ea_map_read_col(t->table_num, "$ROWID_COLUMN", &c, csb, EA_CALLER_EXTERNAL, &st),
            EA_MAP_NOT_VISIBLE);
  EXPECT_EQ(c, nullptr);
  EXPECT_STREQ(st.buffer, "column map");
  ea_memmap_idx_info* idx = nullptr;
  EXPECT_EQ(ea_map_read_idx("$ENVIRONMENT_NAME", &idx, csb, EA_CALLER_INTERNAL, &st), 0);
  EXPECT_EQ(idx->index_num, 1);
  EXPECT_EQ(ea_map_read_idx("$ENVIRONMENT_NAME", &idx, csb, EA_CALLER_EXTERNAL, &st),
            EA_MAP_NOT_VISIBLE);
  EXPECT_STREQ(st.buffer, "index map");
  ea_memmap_xref* x = nullptr;
  EXPECT_EQ(ea_map_read_xref(11, "$NUMBER", &x, csb, EA_CALLER_INTERNAL, &st), 0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->env_buffer_num_offset, 4);
  EXPECT_EQ(x->env_buffer_num_count, 2);
  EXPECT_EQ(ea_map_read_xref(11, "$NUMBER", &x, csb, EA_CALLER_EXTERNAL, &st),
            EA_MAP_NOT_VISIBLE);
  // Names the map cannot hold find nothing.
  std::string longname(39, 'N');
  EXPECT_EQ(ea_map_read_col(t->table_num, longname.c_str(), &c, csb, EA_CALLER_INTERNAL, &st),
            EA_MAP_NOT_FOUND);
  EXPECT_EQ(ea_map_read_tbl("$NOTHING", &t, csb, EA_CALLER_INTERNAL, &st), EA_MAP_NOT_FOUND);
  EXPECT_STREQ(st.buffer, "table map");
  EXPECT_EQ(disconnect(id), 0);
}

}  // namespace
}  // namespace vkbtest
