// Cached tables and databases converted into the foundation table model:
// kept columns and their positions, keys, primary constraints, selected
// indexes, cardinality limits, unique marks, the database walk and the code
// mappings.
#include "eaidx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dltbl.h"
#include "eaidxtestenv.h"

namespace vkbtest {
namespace {

// A converted description released on the data handle at the end.
struct DlTbl {
  dl::Tbl t;
  ~DlTbl() { t.release(0); }
};
struct DlDb {
  dl::Db d;
  ~DlDb() { d.release(0); }
};

class EaTblDlTest : public EaIdxTest {
 protected:
  // Table indexes and constraints set by hand, restored after the test.
  void TearDown() override {
    for (auto& r : restore_) r();
    restore_.clear();
    EaIdxTest::TearDown();
  }
  void set_idxs(ea_tbl* t, std::vector<ea_idx*> list) {
    idx_lists_.push_back(std::move(list));
    ea_idx** saved = t->idxs;
    uint16_t n = t->num_idxs;
    t->idxs = idx_lists_.back().data();
    t->num_idxs = static_cast<uint16_t>(idx_lists_.back().size());
    restore_.push_back([t, saved, n] {
      t->idxs = saved;
      t->num_idxs = n;
    });
  }
  // A constraint over columns of t.
  ea_const* constraint(ea_tbl* t, int type, std::vector<ea_col*> cols) {
    col_lists_.push_back(std::move(cols));
    consts_.push_back(std::make_unique<ea_const>());
    ea_const* c = consts_.back().get();
    *c = ea_const{};
    c->tbl = t;
    c->type = static_cast<uint8_t>(type);
    c->num_cols = static_cast<uint16_t>(col_lists_.back().size());
    c->cols = col_lists_.back().data();
    return c;
  }
  void set_consts(ea_tbl* t, ea_const*** field, uint16_t* num, std::vector<ea_const*> list) {
    const_lists_.push_back(std::move(list));
    ea_const** saved = *field;
    uint16_t n = *num;
    *field = const_lists_.back().data();
    *num = static_cast<uint16_t>(const_lists_.back().size());
    restore_.push_back([field, num, saved, n] {
      *field = saved;
      *num = n;
    });
  }
  void set_type(ea_col* c, int type) {
    uint8_t saved = c->type;
    c->type = static_cast<uint8_t>(type);
    restore_.push_back([c, saved] { c->type = saved; });
  }

  std::vector<std::function<void()>> restore_;
  std::vector<std::vector<ea_idx*>> idx_lists_;
  std::vector<std::vector<ea_col*>> col_lists_;
  std::vector<std::vector<ea_const*>> const_lists_;
  std::vector<std::unique_ptr<ea_const>> consts_;
};

TEST_F(EaTblDlTest, AutopseudocolumnIsLeftOutAndPositionsCountKeptColumns) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  set_type(t->cols[1], 4);  // B between A and C
  ea_idx* x = built(t, idx_wk("ON_C", 3, {{"ORDERS", "C", 0, 2}}));
  ASSERT_NE(x, nullptr);
  set_idxs(t, {x});
  DlTbl d;
  dl::Status st(0);
  ASSERT_EQ(ea_tbl_to_dl_tbl(&d.t, t, EA_DL_NATIVE_IDXS, 0, nullptr, &st), 0) << st.what();
  ASSERT_EQ(d.t.num_cols, 3);  // A, C, S
  EXPECT_STREQ(d.t.cols[0].name, "A");
  EXPECT_STREQ(d.t.cols[1].name, "C");
  EXPECT_EQ(d.t.cols[1].length, 2);
  ASSERT_EQ(d.t.num_idxs, 1);
  EXPECT_STREQ(d.t.idxs[0].name, "ON_C");
  EXPECT_EQ(d.t.idxs[0].type, DL_TBL_IDX_NATIVE);
  ASSERT_EQ(d.t.idxs[0].num_idxcs, 1);
  EXPECT_EQ(d.t.idxs[0].idxcs[0].col_num, 1);
  EXPECT_EQ(d.t.idxs[0].idxcs[0].col, &d.t.cols[1]);
  EXPECT_STREQ(d.t.name, "ORDERS");
  EXPECT_EQ(d.t.physical, nullptr);
  EXPECT_EQ(d.t.keys, nullptr);
}

TEST_F(EaTblDlTest, UserPseudocolumnNeedsOptionEightForItsConstraint) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  set_type(t->cols[1], 3);
  set_consts(t, &t->primary_consts, &t->num_primary_consts,
             {constraint(t, 1, {t->cols[0], t->cols[1]})});
  {
    DlTbl d;
    dl::Status st(0);
    EXPECT_EQ(ea_tbl_to_dl_tbl(&d.t, t, 0, 0, nullptr, &st), DL_TBL_COLUMN_NOT_FOUND);
    EXPECT_STREQ(st.buffer, "B");
  }
  DlTbl d;
  dl::Status st(0);
  ASSERT_EQ(ea_tbl_to_dl_tbl(&d.t, t, EA_DL_USER_PSEUDO, 0, nullptr, &st), 0) << st.what();
  ASSERT_EQ(d.t.num_consts, 1);
  EXPECT_EQ(d.t.consts[0].type, DL_TBL_CONSTR_PRIMARY);
  ASSERT_EQ(d.t.consts[0].num_constcs, 2);
  EXPECT_EQ(d.t.consts[0].constcs[1].col_num, 1);
  EXPECT_EQ(d.t.consts[0].constcs[1].col, &d.t.cols[1]);
}

TEST_F(EaTblDlTest, CardinalityBeyondThirtyTwoBitsFails) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  uint64_t saved = t->aux_cardinality;
  t->aux_cardinality = 5000000000ULL;
  DlTbl d;
  dl::Status st(0);
  EXPECT_EQ(ea_tbl_to_dl_tbl(&d.t, t, 0, 0, nullptr, &st), DL_VALUE_OVER_LIMIT);
  EXPECT_EQ(st.data64[0], 4294967295LL);
  EXPECT_EQ(st.data64[1], 5000000000LL);
  EXPECT_STREQ(st.msgs[0], "ORDERS");
  t->aux_cardinality = 4294967295ULL;
  DlTbl ok;
  EXPECT_EQ(ea_tbl_to_dl_tbl(&ok.t, t, 0, 0, nullptr, &st), 0) << st.what();
  EXPECT_EQ(ok.t.cardinality, 4294967295u);
  t->aux_cardinality = saved;
}

TEST_F(EaTblDlTest, IndexesSelectedByOptions) {
  ea_tbl* t = table("ORDERS");
  ea_tbl* emp = table("EMP");
  ASSERT_TRUE(t && emp);
  ea_idx* native = built(t, idx_wk("NAT", 3, {{"ORDERS", "A", 0, 4}}));
  ea_idx* mdk = built(t, idx_wk("MDK", 6, {{"ORDERS", "B", 0, 10}}));
  ea_idx_wk q = idx_wk("$QVLID", 6, {{"ORDERS", "A", 0, 4}});
  q.field_num = 1024;
  ea_idx* qvlid = built(t, q);
  ea_idx* other = built(emp, idx_wk("OTHER", 3, {{"EMP", "A", 0, 4}}));  // primary is EMP
  ASSERT_TRUE(native && mdk && qvlid && other);
  set_idxs(t, {native, mdk, qvlid, other});
  struct Case {
    int options;
    std::vector<const char*> names;
  } cases[] = {
      {EA_DL_NATIVE_IDXS, {"NAT"}},
      {EA_DL_QVL_IDXS, {"MDK"}},
      {EA_DL_QVL_IDXS | EA_DL_QVLID, {"MDK", "$QVLID"}},
      {EA_DL_NATIVE_IDXS | EA_DL_QVL_IDXS | EA_DL_QVLID, {"NAT", "MDK", "$QVLID"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    DlTbl d;
    dl::Status st(0);
    ASSERT_EQ(ea_tbl_to_dl_tbl(&d.t, t, c.options, 0, nullptr, &st), 0) << st.what();
    ASSERT_EQ(d.t.num_idxs, static_cast<int>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_STREQ(d.t.idxs[i].name, c.names[i]);
  }
  DlTbl d;
  dl::Status st(0);
  ASSERT_EQ(ea_tbl_to_dl_tbl(&d.t, t, EA_DL_QVL_IDXS, 0, nullptr, &st), 0);
  EXPECT_EQ(d.t.idxs[0].type, DL_TBL_IDX_CUSTOM);
  EXPECT_STREQ(d.t.idxs[0].options, "CASE_SENSITIVE");
  EXPECT_STREQ(d.t.idxs[0].owner, "");
  EXPECT_EQ(d.t.idxs[0].data_length, 10);
}

TEST_F(EaTblDlTest, KeysFromSingleColumnDistinctConstraints) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  {
    DlTbl d;
    dl::Status st(0);
    ASSERT_EQ(ea_tbl_to_dl_tbl(&d.t, t, EA_DL_KEYS, 0, nullptr, &st), 0) << st.what();
    EXPECT_EQ(d.t.num_keys, 0);
    EXPECT_EQ(d.t.keys, nullptr);
  }
  set_consts(t, &t->distinct_consts, &t->num_distinct_consts,
             {constraint(t, 4, {t->cols[2]}), constraint(t, 4, {t->cols[0], t->cols[1]})});
  DlTbl d;
  dl::Status st(0);
  ASSERT_EQ(ea_tbl_to_dl_tbl(&d.t, t, EA_DL_KEYS | EA_DL_PHYSICAL, 0, nullptr, &st), 0)
      << st.what();
  ASSERT_EQ(d.t.num_keys, 1);
  EXPECT_EQ(d.t.keys[0].col_num, 2);
  EXPECT_EQ(d.t.keys[0].col, &d.t.cols[2]);
  ASSERT_NE(t->physical, nullptr);
  EXPECT_STREQ(d.t.physical, t->physical);
}

TEST_F(EaTblDlTest, IndexesCoveredByAConstraintAreMarkedUnique) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  ea_idx* on_ab = built(t, idx_wk("AB", 3, {{"ORDERS", "A", 0, 4}, {"ORDERS", "B", 0, 10}}));
  ea_idx* on_b = built(t, idx_wk("B_ONLY", 3, {{"ORDERS", "B", 0, 10}}));
  ASSERT_TRUE(on_ab && on_b);
  set_idxs(t, {on_ab, on_b});
  set_consts(t, &t->primary_consts, &t->num_primary_consts, {constraint(t, 1, {t->cols[0]})});
  DlTbl d;
  dl::Status st(0);
  ASSERT_EQ(ea_tbl_to_dl_tbl(&d.t, t, EA_DL_NATIVE_IDXS, 0, nullptr, &st), 0) << st.what();
  ASSERT_EQ(d.t.num_idxs, 2);
  EXPECT_FALSE(d.t.idxs[0].unique);
  ASSERT_EQ(ea_dl_tbl_idxs_unique(&d.t, t, &st), 0) << st.what();
  EXPECT_TRUE(d.t.idxs[0].unique);
  EXPECT_FALSE(d.t.idxs[1].unique);
  // A component whose column the table lacks leaves its index alone.
  std::strcpy(d.t.cols[0].name, "GONE");
  d.t.cols[0].physical[0] = '\0';
  d.t.idxs[0].unique = false;
  ASSERT_EQ(ea_dl_tbl_idxs_unique(&d.t, t, &st), 0);
  EXPECT_FALSE(d.t.idxs[0].unique);
  // ... unless its physical name names one.
  std::strcpy(d.t.cols[0].physical, "a");
  ASSERT_EQ(ea_dl_tbl_idxs_unique(&d.t, t, &st), 0);
  EXPECT_TRUE(d.t.idxs[0].unique);
}

TEST_F(EaTblDlTest, DatabaseTablesInListOrder) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  ea_db* db = t->db;
  uint16_t saved = db->num_tbls;
  db->num_tbls = 3;  // ORDERS, ORDER LINES and the moved EMP
  unsigned cols[3] = {9, 9, 9};
  {
    DlDb d;
    dl::Status st(0);
    EXPECT_EQ(ea_db_to_dl_db(&d.d, db, 0, 0, cols, nullptr, nullptr, nullptr, &st), 0)
        << st.what();
    ASSERT_EQ(d.d.num_tbls, 3);
    EXPECT_STREQ(d.d.name, "SALES");
    EXPECT_STREQ(d.d.tbls[0].name, "ORDERS");
    EXPECT_STREQ(d.d.tbls[1].name, "ORDER LINES");
    EXPECT_STREQ(d.d.tbls[2].name, "EMP");
    EXPECT_EQ(d.d.tbls[2].num_cols, 4);
    EXPECT_EQ(cols[0], t->stats_col_checksum);
  }
  // More tables listed than the database counts: refused, not overrun.
  db->num_tbls = 2;
  DlDb d;
  dl::Status st(0);
  EXPECT_EQ(ea_db_to_dl_db(&d.d, db, 0, 0, cols, nullptr, nullptr, nullptr, &st), DL_EXCEPTION);
  EXPECT_EQ(st.data[0], 2);
  db->num_tbls = saved;
}

TEST_F(EaTblDlTest, PartitionFlagsPerDatabaseNode) {
  ea_tbl* orders = table("ORDERS");
  ea_tbl* lines = table("\"ORDER LINES\"");
  ea_tbl* emp = table("EMP");
  ASSERT_TRUE(orders && lines && emp);
  ea_db* db = orders->db;
  ea_db_node dbn[2] = {};
  ea_tbl_node on[1] = {}, en[1] = {};
  on[0].db_node = &dbn[1];
  on[0].partitioned = 1;
  en[0].partitioned = 1;  // a single node without database node counts as none
  struct Saved {
    ea_db_node* dn;
    uint16_t ndn, dbt;
    ea_tbl_node *o, *e;
    uint16_t no, ne;
  } saved{db->nodes, db->num_nodes, db->num_tbls, orders->nodes, emp->nodes,
          orders->num_nodes, emp->num_nodes};
  db->nodes = dbn;
  db->num_nodes = 2;
  db->num_tbls = 3;
  orders->nodes = on;
  orders->num_nodes = 1;
  emp->nodes = en;
  emp->num_nodes = 1;
  bool part0[3] = {true, true, true}, part1[3] = {false, true, true};
  bool idx0[3] = {true, true, true}, idx1[3] = {true, true, true};
  bool* part[2] = {part0, part1};
  bool* unidx[2] = {idx0, idx1};
  DlDb d;
  dl::Status st(0);
  int rc = ea_db_to_dl_db(&d.d, db, 0, 0, nullptr, nullptr, part, unidx, &st);
  db->nodes = saved.dn;
  db->num_nodes = saved.ndn;
  db->num_tbls = saved.dbt;
  orders->nodes = saved.o;
  orders->num_nodes = saved.no;
  emp->nodes = saved.e;
  emp->num_nodes = saved.ne;
  ASSERT_EQ(rc, 0) << st.what();
  ASSERT_STREQ(d.d.tbls[0].name, "ORDERS");
  ASSERT_STREQ(d.d.tbls[2].name, "EMP");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(part0[i]);
    EXPECT_EQ(part1[i], i == 0);
    EXPECT_FALSE(idx0[i]);
    EXPECT_FALSE(idx1[i]);
  }
}

TEST(EaTblDlCodes, MappingsBothWays) {
  struct Pair {
    int from, to;
  };
  for (Pair p : {Pair{14, 3}, {15, 2}, {17, 4}, {20, 6}, {21, 7}, {199, 5}, {16, 1}, {18, 1},
                 {19, 1}})
    EXPECT_EQ(ea_tbltype_to_ffltype(p.from), p.to) << p.from;
  for (Pair p : {Pair{2, 15}, {3, 14}, {4, 17}, {5, 199}, {6, 20}, {7, 21}, {1, 18}, {0, 18}})
    EXPECT_EQ(ea_tbltype_from_ffltype(p.from), p.to) << p.from;
  for (Pair p : {Pair{1, 1}, {2, 0}, {3, 0}}) {
    EXPECT_EQ(ea_consttype_to_dlconst_type(p.from), p.to);
    EXPECT_EQ(ea_consttype_from_dlconst_type(p.from), p.to);
  }
  for (Pair p : {Pair{3, 1}, {5, 6}, {11, 2}, {12, 3}, {13, 4}, {6, 5}, {20, 5}, {0, 5}})
    EXPECT_EQ(ea_idxtype_to_dlidx_type(p.from), p.to) << p.from;
  for (Pair p : {Pair{1, 3}, {2, 11}, {3, 12}, {4, 13}, {5, 20}, {6, 5}, {9, 20}})
    EXPECT_EQ(ea_idxtype_from_dlidx_type(p.from), p.to) << p.from;
  EXPECT_EQ(ea_idxtype_from_dlidx_type(ea_idxtype_to_dlidx_type(6)), 20);  // MDK comes back CUSTOM
}

}  // namespace
}  // namespace vkbtest
