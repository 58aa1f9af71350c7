// Table objects: finding a table in its environment's table list, loading it
// through its source driver at the table and full levels, expanding and
// contracting, and the clean-up of failed loads. The tables come from a test
// driver that fills working records by hand, in a connected environment.
#include "eatbl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "dlmem.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnecttestenv.h"
#include "eadrv.h"

namespace vkbtest {

// A connected small environment whose table slot answers from fillers.
class EaTblTest : public EaConnectTest {
 protected:
  using Filler = std::function<void(ea_tbl_wk*)>;

  void SetUp() override {
    EaConnectTest::SetUp();
    dl::Status st(0);
    ASSERT_EQ(conn(good_file(), "", &env_, &st), 0) << st.what();
    saved_ = Ea_vkb.tbl_cache;
    Ea_vkb.tbl_cache = fake_tbl_cache;
    fillers().clear();
    released() = 0;
    loads() = 0;
  }

  void TearDown() override {
    Ea_vkb.tbl_cache = saved_;
    if (env_) release(env_);
    fillers().clear();
    EaConnectTest::TearDown();
    for (ea_tbl* chain : Ea_tbls) EXPECT_EQ(chain, nullptr) << chain->name;
  }

  static std::map<std::string, Filler>& fillers() {
    static std::map<std::string, Filler> m;
    return m;
  }
  static int& released() {
    static int n = 0;
    return n;
  }
  static int& loads() {
    static int n = 0;
    return n;
  }

  // A LOCAL DELIMITED table without columns unless the filler says more.
  static int fake_tbl_cache(ea_env*, ea_tbl_wk* w, dl::Status* st, int state) {
    st->clear();
    if (state == EA_STATE_DISCONNECTED) {
      ++released();
      return 0;
    }
    auto it = fillers().find(w->name);
    if (it == fillers().end()) {
      DL_FAIL(st, EA_NOT_FOUND);
      dl_status_text(st->buffer, w->name);
      return st->error;
    }
    ++loads();
    if (!w->tbl) {
      w->type = 15;
      w->role = 1;
      w->persistence = 1;
      w->metadata_type = 1;
      w->uk_col = w->rowid_col = w->redef_rowid = -1;
    }
    it->second(w);
    return 0;
  }

  // Renames entry i of the table list (and moves it to database db).
  void entry(int i, const char* name, const char* db, int qual) {
    ASSERT_LT(i, env_->num_tbl_list);
    ea_tbl_list* e = &env_->tbl_list[i];
    e->tbl_name = ea_text_ptr(env_->mem_handle, name);
    e->tbl_cksum = dl_checksum(name);
    e->db_name = ea_text_ptr(env_->mem_handle, db);
    e->original_db_name = e->db_name;
    e->db_cksum = dl_checksum(db);
    e->qual_level = static_cast<uint8_t>(qual);
  }

  int entry_of(const char* name) const {
    for (int i = 0; i < env_->num_tbl_list; ++i)
      if (std::strcmp(env_->tbl_list[i].tbl_name, name) == 0) return i;
    return -1;
  }

  static char* wk_text(ea_tbl_wk* w, const std::string& s) {
    return dl_mem_istrdup(w->mem_handle, s.c_str(), __FILE__, __LINE__);
  }

  static ea_ref_tbl_wk* refs(ea_tbl_wk* w, const char* tbl) {
    auto* r = static_cast<ea_ref_tbl_wk*>(
        dl_mem_icalloc(w->mem_handle, 1, sizeof(ea_ref_tbl_wk), 8, __FILE__, __LINE__));
    dl_strncpy(r->tbl_name, tbl, sizeof r->tbl_name);
    return r;
  }

  int get(const char* spec, ea_tbl** t, int level, dl::Status* st, int ownership = 0) {
    return ea_iget_tbl_cache(env_, spec, t, ownership, level, st);
  }

  static void put(ea_tbl* t) {
    dl::Status st(0);
    EXPECT_EQ(ea_irelease_tbl_cache(t, 0, &st), 0) << st.what();
  }

  static int cached_tbls() {
    int n = 0;
    for (ea_tbl* chain : Ea_tbls)
      for (ea_tbl* t = chain; t; t = t->next) ++n;
    return n;
  }

  ea_env* env_ = nullptr;
  int (*saved_)(ea_env*, ea_tbl_wk*, dl::Status*, int) = nullptr;
};

namespace {

TEST_F(EaTblTest, TableLevelLoadsThroughTheDriverWithItsList) {
  fillers()["ORDERS"] = [](ea_tbl_wk* w) {
    w->num = 4;
    w->physical = wk_text(w, "/data/orders.csv");
    w->description = wk_text(w, "all orders");
  };
  dl::Status st(0);
  ea_tbl* t = nullptr;
  ASSERT_EQ(get("SALES.ORDERS", &t, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_EQ(t->level, EA_LEVEL_TBL);
  EXPECT_STREQ(t->name, "ORDERS");
  EXPECT_STREQ(t->db->name, "SALES");
  EXPECT_STREQ(t->description, "all orders");
  EXPECT_EQ(t->num, 4);
  EXPECT_EQ(t->depth, 1);
  EXPECT_EQ(t->full_mem_handle, 0);
  EXPECT_EQ(t->owners, 1);
  EXPECT_EQ(t->num_internal_owner_tbls, t->db->num_tbls);
  EXPECT_EQ(t->lock.type, 5);
  EXPECT_EQ(t->lock.name, t->name);
  EXPECT_EQ(t->num_parent_tbls, 0);
  EXPECT_EQ(t->parent_tbls, nullptr);
  EXPECT_STREQ(t->options, "");
  // Cached: a second get does not ask the driver again.
  ea_tbl* again = nullptr;
  ASSERT_EQ(get("SALES.ORDERS", &again, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_EQ(again, t);
  EXPECT_EQ(loads(), 1);
  put(t);
  put(t);
}

TEST_F(EaTblTest, NamesResolveByQualificationLevel) {
  // ORDERS in SALES and in HR, each entry needing its database.
  int a = entry_of("ORDERS");
  int b = entry_of("EMP");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  entry(a, "ORDERS", "SALES", EA_QUAL_DB);
  entry(b, "ORDERS", "HR", EA_QUAL_DB);
  fillers()["ORDERS"] = [](ea_tbl_wk* w) { w->type = 0 == std::strcmp(w->db_name, "HR") ? 0 : 15; };
  dl::Status st(0);
  ea_tbl* t = nullptr;
  EXPECT_EQ(ea_load_tbl_cache(env_, "", "", "ORDERS", &t, 0, EA_LEVEL_TBL, &st),
            EA_TBL_QUAL_NEEDED);
  EXPECT_STREQ(st.buffer, "ORDERS");
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(get("SALES.ORDERS", &t, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_STREQ(t->db->name, "SALES");
  put(t);
  struct Case {
    const char* env;
    const char* db;
    const char* tbl;
    int qual;  // of the ORDERS entries
    int info;
    const char* buffer;
  } cases[] = {
      // A unique name asked with another database stops at once.
      {"", "HR", "ORDERS", EA_QUAL_TBL, EA_DB_NOT_IN_LIST, "HR.ORDERS"},
      // The database matches but the environment does not.
      {"OTHER", "SALES", "ORDERS", EA_QUAL_TBL, EA_NOT_FOUND, "OTHER.SALES.ORDERS"},
      // No entry of that name at all; a name needing quotes is quoted.
      {"", "", "NO TABLE", EA_QUAL_TBL, 0, "\"NO TABLE\""},
      // Levels above 2 do not stop the search: it runs off the end.
      {"", "NODB", "ORDERS", EA_QUAL_DB, 0, "NODB.ORDERS"},
  };
  for (const Case& c : cases) {
    entry(a, "ORDERS", "SALES", c.qual);
    entry(b, "EMP", "HR", EA_QUAL_TBL);
    EXPECT_EQ(ea_load_tbl_cache(env_, c.env, c.db, c.tbl, &t, 0, EA_LEVEL_TBL, &st),
              DL_STATS_TBL_ORDINAL)
        << c.buffer;
    EXPECT_EQ(st.info, c.info) << c.buffer;
    EXPECT_STREQ(st.buffer, c.buffer);
    EXPECT_EQ(t, nullptr);
  }
}

TEST_F(EaTblTest, RefusedRecordsLeaveNothingCached) {
  struct Case {
    const char* name;
    int db_type_entry;  // 0 SALES (FILE), 1 HR (ODBC)
    Filler fill;
    int error;
    const char* buffer;
  } cases[] = {
      {"T", 1, [](ea_tbl_wk* w) { w->type = 18; }, EA_TBL_NOT_ALLOWED, "FIXED on non-FILE (T)"},
      {"T", 0, [](ea_tbl_wk* w) { w->role = 3; }, EA_TBL_NOT_ALLOWED,
       "PARTITIONED tables are not allowed: T"},
      {"T", 0, [](ea_tbl_wk* w) { w->role = 2; }, EA_TBL_NOT_ALLOWED,
       "PARTITIONED tables are not allowed: T"},
      {"T", 0, [](ea_tbl_wk* w) { w->type = 200; }, EA_TBL_NOT_ALLOWED, "ROLLUP (T)"},
      {"$T", 0, [](ea_tbl_wk*) {}, DL_STATS_TBL_NOT_FOUND, "$T"},
      {"T", 0, [](ea_tbl_wk* w) { std::strcpy(w->options, "MULTIFILE=maybe"); },
       DL_OPT_BAD_SYNTAX, ""},
      {"T", 0, [](ea_tbl_wk* w) { w->num_primary_consts = 2; }, EA_TBL_PRIMARY_TWICE, "T"},
  };
  int orders = entry_of("ORDERS"), emp = entry_of("EMP");
  for (const Case& c : cases) {
    entry(orders, "ORDERS", "SALES", EA_QUAL_TBL);
    entry(emp, "EMP", "HR", EA_QUAL_TBL);
    entry(c.db_type_entry ? emp : orders, c.name, c.db_type_entry ? "HR" : "SALES", EA_QUAL_TBL);
    fillers().clear();
    fillers()[c.name] = c.fill;
    released() = 0;
    dl::Status st(0);
    ea_tbl* t = nullptr;
    EXPECT_EQ(ea_load_tbl_cache(env_, "", "", c.name, &t, 0, EA_LEVEL_TBL, &st), c.error)
        << c.buffer << " " << st.what();
    EXPECT_STREQ(st.buffer, c.buffer);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(cached_tbls(), 0) << c.buffer;
    if (c.error == DL_OPT_BAD_SYNTAX) {
      EXPECT_STREQ(st.msgs[0], "MULTIFILE");
      EXPECT_STREQ(st.msgs[1], "maybe");
    }
  }
}

TEST_F(EaTblTest, MultifileOnAnotherDatabaseIsDroppedWithoutCheck) {
  fillers()["EMP"] = [](ea_tbl_wk* w) {
    w->type = 16;  // XML tables may live in any database
    std::strcpy(w->options, "MULTIFILE=maybe KEEP=1");
  };
  dl::Status st(0);
  ea_tbl* t = nullptr;
  ASSERT_EQ(get("HR.EMP", &t, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_STREQ(t->options, "KEEP=1");
  EXPECT_STREQ(t->original_options, "MULTIFILE=maybe KEEP=1");
  EXPECT_EQ(t->physical, t->original_physical);
  put(t);
}

TEST_F(EaTblTest, DelimitedFileSetResolvesEachRelativeName) {
  dltest::write_file(at("a.csv"), "1\n");
  dltest::write_file(at("b.csv"), "2\n");
  env_->cwd = ea_text_ptr(env_->mem_handle, dir_.c_str());
  fillers()["ORDERS"] = [](ea_tbl_wk* w) { w->physical = wk_text(w, "a.csv,b.csv"); };
  dl::Status st(0);
  ea_tbl* t = nullptr;
  ASSERT_EQ(get("ORDERS", &t, EA_LEVEL_TBL, &st), 0) << st.what();
  char real[4096];
  ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
  std::string want = std::string(real) + "/a.csv," + real + "/b.csv";
  EXPECT_EQ(std::string(t->physical), want);
  EXPECT_STREQ(t->original_physical, "a.csv,b.csv");
  put(t);

  // MULTIFILE=OFF: the whole name is one file, and the option stays.
  fillers()["ORDER LINES"] = [](ea_tbl_wk* w) {
    w->physical = wk_text(w, "a.csv");
    std::strcpy(w->options, "MULTIFILE=OFF CHECK_FILELIST");
  };
  ASSERT_EQ(get("\"ORDER LINES\"", &t, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_EQ(std::string(t->physical), std::string(real) + "/a.csv");
  EXPECT_STREQ(t->options, "MULTIFILE=OFF");
  EXPECT_EQ(t->check_filelist, 1);
  put(t);
}

TEST_F(EaTblTest, LongFileSetGrowsTheBufferByWhatEachNameNeeds) {
  // Forty names of 120 characters each: more than the first buffer and
  // more than one fixed step between two names.
  std::string sub = at(std::string(100, 'd'));
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string list;
  for (int i = 0; i < 40; ++i) {
    std::string name = sub + "/" + std::string(12, 'f') + std::to_string(1000 + i);
    dltest::write_file(name, "x");
    list += (i ? "," : "") + name;
  }
  fillers()["ORDERS"] = [list](ea_tbl_wk* w) { w->physical = wk_text(w, list); };
  dl::Status st(0);
  ea_tbl* t = nullptr;
  ASSERT_EQ(get("ORDERS", &t, EA_LEVEL_TBL, &st), 0) << st.what();
  char real[4096];
  ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
  EXPECT_GT(std::strlen(t->physical), 40u * 110u);
  EXPECT_EQ(std::count(t->physical, t->physical + std::strlen(t->physical), ','), 39);
  EXPECT_EQ(std::string(t->physical).rfind(real, 0), 0u);
  put(t);
}

TEST_F(EaTblTest, JsonAndXlsxWritesAreExclusive) {
  struct Case {
    int type;
    const char* options;
    int exclusive;
  } cases[] = {
      {21, "", 1},
      {20, "JSON_TYPE=GEOJSON", 1},
      {20, "JSON_TYPE=keyed", 1},
      {20, "TOP_KEY", 1},
      {20, "JSON_TYPE=ARRAY", 0},
      {15, "TOP_KEY", 0},
  };
  for (const Case& c : cases) {
    fillers()["ORDERS"] = [c](ea_tbl_wk* w) {
      w->type = c.type;
      w->physical = wk_text(w, "/nonexistent/x");
      std::strcpy(w->options, c.options);
      std::strcat(w->options, " MULTIFILE=OFF");
    };
    dl::Status st(0);
    ea_tbl* t = nullptr;
    ASSERT_EQ(get("ORDERS", &t, EA_LEVEL_TBL, &st), 0) << st.what();
    EXPECT_EQ(t->exclusive_writes, c.exclusive) << c.type << " " << c.options;
    put(t);
    ASSERT_EQ(ea_free_tbl_cache(t), 0);
  }
}

TEST_F(EaTblTest, NamedNodeWithoutDatabaseNodeFails) {
  fillers()["ORDERS"] = [](ea_tbl_wk* w) {
    w->nodes = static_cast<ea_tbl_node_wk*>(
        dl_mem_icalloc(w->mem_handle, 1, sizeof(ea_tbl_node_wk), 8, __FILE__, __LINE__));
    w->num_nodes = 1;
    w->nodes[0].node_num = 7;
    std::strcpy(w->nodes[0].node_name, "WEST");
  };
  dl::Status st(0);
  ea_tbl* t = nullptr;
  EXPECT_EQ(get("ORDERS", &t, EA_LEVEL_TBL, &st), EA_VKB_NODE_NOT_FOUND);
  EXPECT_STREQ(st.buffer, "WEST");
  EXPECT_EQ(st.info, 7);
  // Nodes come before the table takes the driver's data and depth: the
  // unload does not ask the driver to release (its data was never handed on).
  EXPECT_EQ(released(), 0);
  EXPECT_EQ(cached_tbls(), 0);
}

// CHILD refers to PARENT and PARENT lists CHILD: the full level of each
// holds the other.
class EaTblFullTest : public EaTblTest {
 protected:
  void SetUp() override {
    EaTblTest::SetUp();
    entry(entry_of("ORDERS"), "PARENT", "SALES", EA_QUAL_TBL);
    entry(entry_of("ORDER LINES"), "CHILD", "SALES", EA_QUAL_TBL);
    fillers()["PARENT"] = [](ea_tbl_wk* w) {
      w->num_child_tbls = 1;
      w->child_tbls = refs(w, "CHILD");
    };
    fillers()["CHILD"] = [](ea_tbl_wk* w) {
      w->num_parent_tbls = 1;
      w->parent_tbls = refs(w, "PARENT");
    };
  }
};

TEST_F(EaTblFullTest, FreeingChildContractsParent) {
  dl::Status st(0);
  ea_tbl *child = nullptr, *parent = nullptr;
  ASSERT_EQ(get("CHILD", &child, 0, &st), 0) << st.what();
  ASSERT_EQ(get("PARENT", &parent, 0, &st), 0) << st.what();
  EXPECT_EQ(child->level, EA_LEVEL_TBL | EA_LEVEL_TBL_FULL);
  EXPECT_EQ(parent->level, EA_LEVEL_TBL | EA_LEVEL_TBL_FULL);
  ASSERT_EQ(child->num_parent_tbls, 1);
  EXPECT_EQ(child->parent_tbls[0], parent);
  EXPECT_EQ(parent->child_tbls[0], child);
  EXPECT_EQ(parent->internal_owner_tbls[0], child);
  EXPECT_NE(parent->full_mem_handle, 0);
  put(child);
  put(parent);
  ASSERT_EQ(ea_free_tbl_cache(child), 0);
  EXPECT_EQ(parent->level, EA_LEVEL_TBL);
  EXPECT_EQ(parent->full_mem_handle, 0);
  EXPECT_EQ(parent->num_child_tbls, 0);
  EXPECT_EQ(parent->child_tbls, nullptr);
  EXPECT_EQ(cached_tbls(), 1);
}

TEST_F(EaTblFullTest, FreeRefusedWhileRelativeHeldLeavesTableWhole) {
  dl::Status st(0);
  ea_tbl *child = nullptr, *parent = nullptr;
  ASSERT_EQ(get("CHILD", &child, 0, &st), 0) << st.what();
  ASSERT_EQ(get("PARENT", &parent, 0, &st), 0) << st.what();
  put(child);
  EXPECT_EQ(ea_free_tbl_cache(child), EA_BROKEN_LINK);
  EXPECT_EQ(child->level, EA_LEVEL_TBL | EA_LEVEL_TBL_FULL);
  EXPECT_EQ(child->parent_tbls[0], parent);
  EXPECT_NE(child->full_mem_handle, 0);
  EXPECT_STREQ(child->name, "CHILD");
  put(parent);
}

TEST_F(EaTblFullTest, ExpandRaisesATableLevelTable) {
  dl::Status st(0);
  ea_tbl* child = nullptr;
  ASSERT_EQ(get("CHILD", &child, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_EQ(child->full_mem_handle, 0);
  ea_tbl* again = nullptr;
  ASSERT_EQ(get("CHILD", &again, 0, &st), 0) << st.what();
  EXPECT_EQ(again, child);
  EXPECT_EQ(child->level, EA_LEVEL_TBL | EA_LEVEL_TBL_FULL);
  ASSERT_EQ(child->num_parent_tbls, 1);
  EXPECT_STREQ(child->parent_tbls[0]->name, "PARENT");
  put(child);
  put(child);
}

TEST_F(EaTblFullTest, FailedExpandLeavesTheTableLevel) {
  dl::Status st(0);
  ea_tbl* child = nullptr;
  fillers()["CHILD"] = [](ea_tbl_wk* w) {
    if (!w->tbl) return;  // table level as usual
    w->num_parent_tbls = 1;
    w->parent_tbls = refs(w, "MISSING");
  };
  ASSERT_EQ(get("CHILD", &child, EA_LEVEL_TBL, &st), 0) << st.what();
  EXPECT_NE(ea_expand_tbl_cache(env_, child, 2, 48, &st), 0);
  EXPECT_EQ(child->level, EA_LEVEL_TBL);
  EXPECT_EQ(child->full_mem_handle, 0);
  EXPECT_EQ(child->num_parent_tbls, 0);
  EXPECT_STREQ(child->name, "CHILD");
  put(child);
}

TEST_F(EaTblTest, SecondaryEnvironmentGoesWithItsAgedTables) {
  dl::Status st(0);
  ea_env* e = nullptr;
  ASSERT_EQ(conn(at("a.env"), "$SECONDARY", &e, &st), 0) << st.what();
  fillers()["ORDERS"] = [](ea_tbl_wk*) {};
  ea_tbl* t = nullptr;
  ASSERT_EQ(ea_iget_tbl_cache(e, "ORDERS", &t, 0, 0, &st), 0) << st.what();
  EXPECT_EQ(t->db->env, e);
  EXPECT_NE(t->full_mem_handle, 0);
  put(t);
  EXPECT_NE(t->aging.timestamp, 0);
  release(e);
  EXPECT_EQ(cached_tbls(), 0);
}

}  // namespace
}  // namespace vkbtest
