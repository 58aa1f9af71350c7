// Index objects: components and their tables and columns, the extent and
// table-count checks, names and physical names, per-node statistics
// records, the optimiser verdicts of each kind of index, and option words.
#include "eaidx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eaidxtestenv.h"
#include "vkbwriter.h"

namespace vkbtest {
namespace {

// A column of the given number, name, type and length.
ColDef cdef(int num, const char* name, int datatype = 300, int length = 4) {
  ColDef d;
  d.num = num;
  d.name = name;
  d.datatype = datatype;
  d.length = length;
  return d;
}

int op_bits(const ea_idx* x) {
  return x->operations.op_gt | x->operations.op_lt << 1 | x->operations.op_eq << 2 |
         x->operations.op_le << 3 | x->operations.op_ge << 4;
}

bool cached(const ea_idx* x) {
  for (ea_idx* chain : Ea_idxs)
    for (ea_idx* p = chain; p; p = p->next)
      if (p == x) return true;
  return false;
}

int cached_idxs() {
  int n = 0;
  for (ea_idx* chain : Ea_idxs)
    for (ea_idx* p = chain; p; p = p->next) ++n;
  return n;
}

TEST_F(EaIdxTest, ComponentsGetTheirColumnsAndTables) {
  ea_tbl* orders = table("ORDERS");
  ASSERT_NE(orders, nullptr);
  uint16_t before = orders->num_data_idxs;
  ea_idx* x = built(orders, idx_wk("BY_ABC", 3, {{"ORDERS", "A", 0, 4}, {"ORDERS", "B", 0, 10},
                                                 {"ORDERS", "C", 0, 2}}));
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(cached(x));
  EXPECT_EQ(x->ordinal, -1);
  EXPECT_EQ(x->owners, 0);
  EXPECT_EQ(x->db, orders->db);
  EXPECT_EQ(x->cksum, dl_checksum("BY_ABC"));
  ASSERT_EQ(x->num_data_idxcs, 3);
  const char* names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    const ea_idxc& c = x->data_idxcs[i];
    ASSERT_NE(c.col, nullptr);
    EXPECT_STREQ(c.col->name, names[i]);
    EXPECT_EQ(c.col->num_data_idxcs, 1);
    EXPECT_EQ(c.idx, x);
  }
  EXPECT_EQ(x->data_idxcs[1].idx_offset, 4);
  EXPECT_EQ(x->data_idxcs[2].length, 2);
  ASSERT_EQ(x->num_data_tbls, 1);
  EXPECT_EQ(x->data_tbls[0], orders);
  EXPECT_EQ(x->num_target_tbls, 0);
  EXPECT_EQ(orders->num_data_idxs, before + 1);
  EXPECT_STREQ(x->physical, "BY_ABC");  // a FILE database quotes nothing
  ASSERT_NE(x->extended, nullptr);
  EXPECT_NE(x->extended->heading, nullptr);
}

TEST_F(EaIdxTest, DistinctTablesInFirstSeenOrderAndAThirdFails) {
  ea_tbl* orders = table("ORDERS");
  ea_tbl* emp = table("EMP");
  ea_tbl* lines = table("\"ORDER LINES\"");
  ASSERT_TRUE(orders && emp && lines);
  ea_idx* two = built(orders, idx_wk("TWO", 6, {{"EMP", "A", 0, 4}, {"ORDERS", "A", 0, 4},
                                                {"EMP", "B", 0, 10}}));
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->num_data_tbls, 2);
  EXPECT_EQ(two->data_tbls[0], emp);
  EXPECT_EQ(two->data_tbls[1], orders);

  int before = cached_idxs();
  ea_idx_wk w = idx_wk("THREE", 6, {{"ORDERS", "A", 0, 4}, {"EMP", "A", 0, 4},
                                    {"ORDER LINES", "A", 0, 4}});
  dl::Status st(0);
  ea_idx sentinel{};
  ea_idx* x = &sentinel;  // must be cleared
  EXPECT_EQ(build(orders, &w, &x, &st), EA_BROKEN_LINK);
  EXPECT_EQ(st.info, 2);
  EXPECT_STREQ(st.buffer, "ea_max_tbl_per_index too small");
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(cached_idxs(), before);
  EXPECT_EQ(lines->cols[0]->num_data_idxcs, 0);
  EXPECT_EQ(orders->cols[0]->num_data_idxcs, 1);  // only the index TWO's
}

TEST_F(EaIdxTest, DataComponentMustFitItsColumn) {
  ea_tbl* orders = table("ORDERS");
  ASSERT_NE(orders, nullptr);
  struct Case {
    int method, offset, length;
    bool fits;
  } cases[] = {
      {6, 0, 4, true}, {6, 1, 4, false}, {5, 0, 5, false}, {3, 2, 2, true}, {3, 3, 2, false},
  };
  int fitted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.offset));
    ea_idx_wk w = idx_wk("FIT", c.method, {{"ORDERS", "A", c.offset, c.length}});
    dl::Status st(0);
    ea_idx* x = nullptr;
    int rc = build(orders, &w, &x, &st);
    if (c.fits) {
      EXPECT_EQ(rc, 0) << st.what();
      ++fitted;
      continue;
    }
    EXPECT_EQ(rc, EA_XML_IDXC_NOT_FULL);
    EXPECT_STREQ(st.buffer, "ORDERS.FIT<A>");
    EXPECT_EQ(st.data[0], c.offset);
    EXPECT_EQ(st.data[1], c.length);
    EXPECT_EQ(st.data[2], 4);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(orders->cols[0]->num_data_idxcs, fitted);
  }
}

TEST_F(EaIdxTest, TargetComponentsAreNotCheckedAgainstTheirColumn) {
  ea_tbl* orders = table("ORDERS");
  ASSERT_NE(orders, nullptr);
  ea_idx* x = built(orders, idx_wk("TGT", 6, {{"ORDERS", "A", 0, 4}}, {{"EMP", "C", 0, 8, 2}}));
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->num_target_tbls, 1);
  EXPECT_STREQ(x->target_tbls[0]->name, "EMP");
  EXPECT_EQ(x->target_idxcs[0].col->num_target_idxcs, 1);
}

TEST_F(EaIdxTest, NamesPhysicalNamesGroupsAndMissingParts) {
  ea_tbl* orders = table("ORDERS");
  ASSERT_NE(orders, nullptr);
  struct Case {
    const char* name;
    int field_num;
    int error;
    const char* buffer;
  } cases[] = {
      {"$HIDDEN", 7, DL_STATS_IDX_NOT_FOUND, "$HIDDEN"},
      {"BAD\"NAME", 7, DL_STATS_IDX_NOT_FOUND, "BAD\"NAME"},
      {"$QVLID", 1024, 0, ""},  // the record-identifier index may use an internal name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ea_idx_wk w = idx_wk(c.name, 6, {{"ORDERS", "A", 0, 4}});
    w.field_num = c.field_num;
    dl::Status st(0);
    ea_idx* x = nullptr;
    EXPECT_EQ(build(orders, &w, &x, &st), c.error) << st.what();
    if (c.error) {
      EXPECT_STREQ(st.buffer, c.buffer);
    }
    EXPECT_EQ(x == nullptr, c.error != 0);
  }
  ea_idx_wk named = idx_wk("P1", 3, {{"ORDERS", "A", 0, 4}});
  dl_strncpy(named.physical, "ix_orders_a", sizeof named.physical);
  named.description = const_cast<char*>("first column");
  ea_idx* x = built(orders, named);
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->physical, "ix_orders_a");
  EXPECT_STREQ(x->description, "first column");
  EXPECT_EQ(x->userdata1, nullptr);

  ea_idx_wk grouped = idx_wk("G1", 6, {{"ORDERS", "A", 0, 4}});
  dl_strncpy(grouped.group_name, "NOGROUP", sizeof grouped.group_name);
  dl::Status st(0);
  ea_idx* g = nullptr;
  EXPECT_EQ(build(orders, &grouped, &g, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "can't find idx group NOGROUP");

  ea_idx_wk nocol = idx_wk("NC", 6, {{"ORDERS", "NOSUCH", 0, 4}});
  EXPECT_NE(build(orders, &nocol, &g, &st), 0);
  EXPECT_EQ(g, nullptr);
  ea_idx_wk notbl = idx_wk("NT", 6, {{"NOSUCH", "A", 0, 4}});
  EXPECT_NE(build(orders, &notbl, &g, &st), 0);
  EXPECT_EQ(g, nullptr);
}

// One index per case on ORDERS (SALES, a FILE database); db_type and
// ia_installed change the primary table's database and organisation.
TEST_F(EaIdxTest, OptimiserVerdictsByKindOfIndex) {
  ea_tbl* orders = table("ORDERS");
  ASSERT_NE(orders, nullptr);
  ea_db* db = orders->db;
  const uint8_t saved_type = db->type;
  ea_idxg group{};
  dl_strncpy(group.name, "GRP", sizeof group.name);
  dl_strncpy(group.owner_tbl_name, "ORDERS", sizeof group.owner_tbl_name);
  ea_idxg* saved_groups = db->idxgs;
  uint16_t saved_num_groups = db->num_idxgs;
  db->idxgs = &group;
  db->num_idxgs = 1;
  struct Case {
    const char* what;
    int method;
    int field_num;
    const char* flag;  // a flag set on the working record, or null
    int db_type;       // 0: SALES as it is (FILE)
    int ia_installed;
    uint64_t optimization;
    int intersected;
    int reason;
    int ops;
    int range;
  } cases[] = {
      {"mdk record id", 6, 1024, nullptr, 0, 0, 0x10, -1, 12905, 0, 0},
      {"mdk plain", 6, 3, nullptr, 0, 0, 0x405550, 1, 0, 0x1f, 1},
      {"mdk proximity", 6, 3, "proximity", 0, 0, 0x400010, 0, 12904, 0x1f, 1},
      {"mdk record specific", 6, 3, "rec_specific", 0, 0, 0x400010, 0, 12904, 0x1f, 1},
      {"mdk record complex", 6, 3, "rec_complex", 0, 0, 0x10, 0, 12904, 0x1f, 1},
      {"mdk in a group", 6, 3, "group", 0, 0, 0x100510, 1, 12906, 0x1f, 1},
      {"mdk keywording", 6, 3, "parsed", 0, 0, 0x100550, 1, 12906, 0x1f, 1},
      {"mdk excluded words", 6, 3, "excluded_words", 0, 0, 0x104550, 1, 12906, 0x1f, 1},
      {"ask on an ASK table", 5, 3, nullptr, 0, 64, 0x5540, -1, 12900, 0x1f, 1},
      {"ask retrieval key", 5, 3, "retrieval_key", 0, 1, 0x5540, 0, 12902, 0x1f, 1},
      {"ask master item", 5, 3, "master_search_item", 0, 1, 0, 0, 12903, 0x1f, 1},
      {"ask excluded words", 5, 3, "excluded_words", 0, 1, 0x104540, 1, 12906, 0x1f, 1},
      {"ask record id", 5, 1024, nullptr, 0, 1, 0x5540, 1, 0, 0, 0},
      {"native in FILE", 3, 3, nullptr, 0, 0, 0, 1, 0, 0x04, 0},
      {"native in SORT", 3, 3, nullptr, 198, 0, 0, 1, 0, 0x04, 0},
      {"native in TBL_DEV", 3, 3, nullptr, 220, 0, 0, 1, 0, 0x15, 0},
      {"native in ORACLE", 3, 3, nullptr, 1, 0, 0, 1, 0, 0x1f, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db->type = static_cast<uint8_t>(c.db_type ? c.db_type : saved_type);
    orders->ia_installed = static_cast<uint8_t>(c.ia_installed);
    std::string name = "V" + std::to_string(++n);
    ea_idx_wk w = idx_wk(name.c_str(), c.method, {{"ORDERS", "A", 0, 4}});
    w.field_num = c.field_num;
    std::string f = c.flag ? c.flag : "";
    if (f == "proximity") w.proximity = 1;
    if (f == "rec_specific") w.rec_specific = 1;
    if (f == "rec_complex") w.rec_complex = 1;
    if (f == "group") dl_strncpy(w.group_name, "GRP", sizeof w.group_name);
    if (f == "parsed") w.parsed = 1;
    if (f == "excluded_words") w.excluded_words = 1;
    if (f == "retrieval_key") w.retrieval_key = 1;
    if (f == "master_search_item") w.master_search_item = 1;
    ea_idx* x = built(orders, w);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->optimization, c.optimization);
    EXPECT_EQ(x->intersected_aggs, c.intersected);
    EXPECT_EQ(x->intersected_aggs_reason, c.reason);
    EXPECT_EQ(op_bits(x), c.ops);
    EXPECT_EQ(x->range_search, c.range);
    if (f == "group") {
      EXPECT_EQ(x->group, &group);
    }
  }
  db->type = saved_type;
  orders->ia_installed = 0;
  for (ea_idx* x : idxs_) x->group = nullptr;
  db->idxgs = saved_groups;
  db->num_idxgs = saved_num_groups;
}

TEST_F(EaIdxTest, NodeStatisticsRecordsForIndexedNodesOfInstalledIndexes) {
  ea_tbl* orders = table("ORDERS");
  ASSERT_NE(orders, nullptr);
  ea_tbl_node_stats ns[3] = {};
  ns[1].unindexed = 1;
  ea_tbl_node_stats* saved = orders->node_stats;
  uint16_t saved_n = orders->num_node_stats;
  orders->node_stats = ns;
  orders->num_node_stats = 3;
  ea_idx* mdk = built(orders, idx_wk("NS1", 6, {{"ORDERS", "A", 0, 4}}));
  ea_idx* native = built(orders, idx_wk("NS2", 3, {{"ORDERS", "A", 0, 4}}));
  orders->node_stats = saved;
  orders->num_node_stats = saved_n;
  ASSERT_TRUE(mdk && native);
  ASSERT_EQ(mdk->num_node_stats, 2);
  EXPECT_EQ(mdk->node_stats[0].tbl_node_stats, &ns[0]);
  EXPECT_EQ(mdk->node_stats[1].tbl_node_stats, &ns[2]);
  EXPECT_EQ(mdk->node_stats[1].idx, mdk);
  EXPECT_EQ(native->num_node_stats, 0);
  EXPECT_EQ(native->node_stats, nullptr);
}

// ---- option words

ea_idx_wk words_wk(int method, int type) {
  ea_idx_wk w;
  std::memset(&w, 0, sizeof w);
  w.method = method;
  w.type = type;
  return w;
}

TEST(EaIdxOptions, WordsByKindAndDerivation) {
  struct Case {
    const char* what;
    int method, type;
    bool derived;
    std::function<void(ea_idx_wk&)> set;
    const char* words;
  } cases[] = {
      {"derived keywording case-insensitive mdk", 6, 6, true,
       [](ea_idx_wk& w) { w.parsed = w.translate = 1; }, "KEYWORDING CASE_INSENSITIVE"},
      {"mdk keeps its case default", 6, 6, false, [](ea_idx_wk&) {}, ""},
      {"derived mdk states its case", 6, 6, true, [](ea_idx_wk&) {}, "CASE_SENSITIVE"},
      {"fulltext proximity not derived", 6, 13, false,
       [](ea_idx_wk& w) { w.proximity = w.parsed = 1; }, "CASE_SENSITIVE"},
      {"fulltext proximity derived", 6, 13, true, [](ea_idx_wk& w) { w.proximity = 1; },
       "CASE_SENSITIVE PROXIMITY"},
      {"text index case-insensitive not derived", 6, 12, false,
       [](ea_idx_wk& w) { w.translate = 1; }, ""},
      {"ask ends with aggregations", 5, 5, false, [](ea_idx_wk&) {}, "AGGREGATIONS"},
      {"ask derived", 5, 5, true, [](ea_idx_wk& w) { w.soundex = 1; },
       "CASE_SENSITIVE PHONETIC AGGREGATIONS"},
      {"vorqual bitmap standalone not derived", 6, 11, false,
       [](ea_idx_wk& w) { w.bitmap = w.distributed_index = 1; }, "BITMAP"},
      {"vorqual short standalone not derived", 6, 11, false,
       [](ea_idx_wk& w) {
         w.distributed_index = 1;
         w.data_length = 32;
       },
       "STANDALONE"},
      {"vorqual long standalone not derived", 6, 11, false,
       [](ea_idx_wk& w) {
         w.distributed_index = 1;
         w.data_length = 33;
       },
       ""},
      {"record words", 6, 6, false,
       [](ea_idx_wk& w) { w.rec_specific = w.rec_complex = w.excluded_words = 1; },
       "EXCLUDED_WORDS RECORD_SPECIFIC RECORD_COMPLEX"},
      {"native", 3, 3, true, [](ea_idx_wk& w) { w.parsed = 1; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ea_idx_wk w = words_wk(c.method, c.type);
    c.set(w);
    char out[EA_IDX_OPTIONS_SIZE];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(ea_wk_idx_options(&w, c.derived, out), static_cast<int>(std::strlen(c.words)));
    EXPECT_STREQ(out, c.words);
  }
}

TEST(EaIdxOptions, EveryWordFitsTheDocumentedRoom) {
  ea_idx_wk w = words_wk(5, 5);
  w.parsed = w.translate = w.excluded_words = w.proximity = w.bitmap = w.distributed_index =
      w.soundex = w.rec_specific = w.rec_complex = 1;
  char out[EA_IDX_OPTIONS_SIZE + 8];
  std::memset(out, 'x', sizeof out);
  int n = ea_wk_idx_options(&w, true, out);
  EXPECT_EQ(n, EA_IDX_OPTIONS_SIZE - 1);
  EXPECT_EQ(out[n], '\0');
  EXPECT_EQ(out[EA_IDX_OPTIONS_SIZE], 'x');
  EXPECT_EQ(std::string(out).rfind("AGGREGATIONS"), static_cast<size_t>(n - 12));
}

TEST_F(EaIdxTest, CachedAndWorkingIndexWriteTheSameWords) {
  ea_tbl* orders = table("ORDERS");
  ASSERT_NE(orders, nullptr);
  ea_idx_wk w = idx_wk("WORDS", 6, {{"ORDERS", "A", 0, 4}});
  w.parsed = w.translate = w.bitmap = 1;
  ea_idx* x = built(orders, w);
  ASSERT_NE(x, nullptr);
  char a[EA_IDX_OPTIONS_SIZE], b[EA_IDX_OPTIONS_SIZE];
  for (bool derived : {false, true}) {
    EXPECT_EQ(ea_idx_options(x, derived, a), ea_wk_idx_options(&w, derived, b));
    EXPECT_STREQ(a, b);
  }
  EXPECT_STREQ(a, "KEYWORDING CASE_INSENSITIVE BITMAP");
}

// ---- indexes of a compiled environment, connected from end to end

class EaIdxEnvTest : public EaConnectTest {
 protected:
  void TearDown() override {
    if (env_) release(env_);
    EaConnectTest::TearDown();
    for (ea_idx* chain : Ea_idxs) EXPECT_EQ(chain, nullptr) << chain->name;
  }
  // SALES (FILE) with tables 4 (A 4, B 10) and 7 (X 4, Y 10, Z 2), and 9.
  static EnvDef shop(const std::vector<IdxDef>& idxs) {
    EnvDef e;
    e.name = "SHOP";
    e.dbs = {{1, "SALES", 14}};
    TableDef t4;
    t4.num = 4;
    t4.name = "ORDERS";
    t4.cols = {cdef(1, "A"), cdef(2, "B", 100, 10)};
    TableDef t7;
    t7.num = 7;
    t7.name = "LINES";
    t7.cols = {cdef(1, "X"), cdef(2, "Y", 100, 10), cdef(3, "Z", 100, 2)};
    TableDef t9;
    t9.num = 9;
    t9.name = "PARTS";
    t9.cols = {cdef(1, "P")};
    e.tables = {t4, t7, t9};
    e.idxs = idxs;
    return e;
  }
  int open(const EnvDef& e, dl::Status* st) {
    std::string file = at("shop.env");
    {
      Writer w(file);
      write_env(w, e);
      EXPECT_EQ(w.failures(), 0);
    }
    return conn(file, "", &env_, st);
  }
  ea_env* env_ = nullptr;
};

IdxDef idx(int num, const char* name, std::vector<IdxCompDef> comps) {
  IdxDef d;
  d.num = num;
  d.name = name;
  d.comps = std::move(comps);
  return d;
}

TEST_F(EaIdxEnvTest, FullLevelBuildsTheDeclaredIndexes) {
  dl::Status st(0);
  ASSERT_EQ(open(shop({idx(1, "BY_XYZ", {{7, 1, 4}, {7, 2, 10}, {7, 3, 2}})}), &st), 0)
      << st.what();
  ea_tbl* t = nullptr;
  ASSERT_EQ(ea_iget_tbl_cache(env_, "LINES", &t, 0, 0, &st), 0) << st.what();
  ASSERT_EQ(t->num_native_idxs, 1);
  const ea_idx* x = t->native_idxs[0];
  EXPECT_STREQ(x->name, "BY_XYZ");
  EXPECT_EQ(x->data_length, 16);
  ASSERT_EQ(x->num_data_idxcs, 3);
  const int offsets[] = {0, 4, 14};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(x->data_idxcs[i].num, 67328 + i);
    EXPECT_EQ(x->data_idxcs[i].idx_offset, offsets[i]);
  }
  EXPECT_EQ(op_bits(x), 0x04);  // a native index of a FILE database
  EXPECT_EQ(ea_irelease_tbl_cache(t, 0, &st), 0) << st.what();
}

TEST_F(EaIdxEnvTest, ComponentPastItsColumnFailsTheFullLevel) {
  dl::Status st(0);
  ASSERT_EQ(open(shop({idx(1, "BAD", {{7, 3, 2, 1}})}), &st), 0) << st.what();
  ea_tbl* t = nullptr;
  EXPECT_EQ(ea_iget_tbl_cache(env_, "LINES", &t, 0, 0, &st), EA_XML_IDXC_NOT_FULL);
  EXPECT_STREQ(st.buffer, "LINES.BAD<Z>");
  EXPECT_EQ(st.data[0], 1);
  EXPECT_EQ(st.data[1], 2);
  EXPECT_EQ(st.data[2], 2);
  EXPECT_EQ(t, nullptr);
}

TEST_F(EaIdxEnvTest, ComponentsOverThreeTablesFail) {
  dl::Status st(0);
  ASSERT_EQ(open(shop({idx(1, "WIDE", {{4, 1, 4}, {7, 1, 4}, {9, 1, 4}})}), &st), 0)
      << st.what();
  ea_tbl* t = nullptr;
  EXPECT_EQ(ea_iget_tbl_cache(env_, "ORDERS", &t, 0, 0, &st), EA_BROKEN_LINK);
  EXPECT_EQ(st.info, 2);
  EXPECT_STREQ(st.buffer, "ea_max_tbl_per_index too small");
  EXPECT_EQ(t, nullptr);
}

}  // namespace
}  // namespace vkbtest
