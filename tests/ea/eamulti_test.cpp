// Multi-index records: distinct data tables, the combined key layout of
// data, target and foreign-key components, the uses they hold, and freeing
// at the last direct release.
#include "eaidx.h"

#include <gtest/gtest.h>

#include "eaidxtestenv.h"

namespace vkbtest {
namespace {

class EaMultiTest : public EaIdxTest {
 protected:
  void SetUp() override {
    EaIdxTest::SetUp();
    orders_ = table("ORDERS");
    emp_ = table("EMP");
    ASSERT_TRUE(orders_ && emp_);
  }
  static void put(ea_multi_idx* m, int ownership) {
    dl::Status st(0);
    EXPECT_EQ(ea_irelease_multi_idx_cache(m, ownership, &st), 0) << st.what();
  }
  ea_tbl* orders_ = nullptr;
  ea_tbl* emp_ = nullptr;
};

TEST_F(EaMultiTest, DistinctDataTablesInOrderOfFirstAppearance) {
  ea_idx* a1 = built(orders_, idx_wk("A1", 6, {{"ORDERS", "A", 0, 4}}));
  ea_idx* b = built(emp_, idx_wk("B1", 6, {{"EMP", "B", 0, 10}, {"EMP", "C", 0, 2}}));
  ea_idx* a2 = built(orders_, idx_wk("A2", 6, {{"ORDERS", "C", 0, 2}}));
  ASSERT_TRUE(a1 && b && a2);
  ea_idx* data[] = {a1, b, a2};
  ea_multi_idx* m = nullptr;
  dl::Status st(0);
  ASSERT_EQ(ea_iget_multi_idx_cache(3, data, 0, nullptr, &m, 6, 0, &st), 0) << st.what();
  EXPECT_EQ(m->mem_handle, DL_MEM_DATA_HANDLE);
  EXPECT_EQ(m->primary_tbl, orders_);
  EXPECT_EQ(m->db, a1->db);
  ASSERT_EQ(m->num_data_tbls, 2);
  EXPECT_EQ(m->data_tbls[0], orders_);
  EXPECT_EQ(m->data_tbls[1], emp_);
  ASSERT_EQ(m->num_data_idxcs, 4);
  const int offsets[] = {0, 4, 14, 16};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->data_idxcs[i].idx_offset, offsets[i]);
    EXPECT_EQ(m->data_idxcs[i].comp_order, i + 1);
  }
  EXPECT_EQ(m->data_idxcs[2].drv, &b->data_idxcs[1]);
  EXPECT_EQ(m->data_length, 18);
  EXPECT_EQ(m->physical_length, 18);
  // Without foreign-key indexes: no foreign-key arrays, idxs are the data indexes.
  EXPECT_EQ(m->fk_idxs, nullptr);
  EXPECT_EQ(m->fk_idxcs, nullptr);
  ASSERT_EQ(m->num_idxs, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m->idxs[i], data[i]);
  EXPECT_EQ(a1->indirect_owners, 1);
  put(m, 0);
  EXPECT_EQ(a1->indirect_owners, 0);
}

TEST_F(EaMultiTest, AskOverAKeywordedStringKeysThirtyTwoCharacters) {
  ea_idx_wk w = idx_wk("ASKP", 5, {{"ORDERS", "S", 0, 80, 1, 201}, {"ORDERS", "A", 0, 4}});
  w.parsed = 1;
  ea_idx* x = built(orders_, w);
  ASSERT_NE(x, nullptr);
  ea_multi_idx* m = nullptr;
  dl::Status st(0);
  ASSERT_EQ(ea_iget_multi_idx_cache(1, &x, 0, nullptr, &m, 5, 0, &st), 0) << st.what();
  EXPECT_EQ(m->data_idxcs[0].datatype, 100);
  EXPECT_EQ(m->data_idxcs[0].length, 32);
  EXPECT_EQ(m->data_idxcs[1].idx_offset, 32);
  EXPECT_EQ(m->data_length, 36);
  EXPECT_EQ(x->data_idxcs[0].length, 80);  // the index itself is untouched
  put(m, 0);
}

TEST_F(EaMultiTest, TargetComponentsFollowTheDataAndRestartForRecordSpecificMdk) {
  ea_idx_wk w = idx_wk("RS", 6, {{"ORDERS", "A", 0, 4}},
                       {{"EMP", "A", 0, 4, 2}, {"EMP", "B", 0, 10, 4}, {"EMP", "C", 0, 2, 5}});
  w.rec_specific = 1;
  ea_idx* x = built(orders_, w);
  ASSERT_NE(x, nullptr);
  ea_multi_idx* m = nullptr;
  dl::Status st(0);
  ASSERT_EQ(ea_iget_multi_idx_cache(1, &x, 0, nullptr, &m, 6, 0, &st), 0) << st.what();
  ASSERT_EQ(m->num_target_idxcs, 3);
  const int offsets[] = {4, 8, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m->target_idxcs[i].idx_offset, offsets[i]);
    EXPECT_EQ(m->target_idxcs[i].comp_order, i + 1);
    EXPECT_EQ(m->target_idxcs[i].drv, &x->target_idxcs[i]);
  }
  EXPECT_EQ(m->target_length, 2);
  EXPECT_EQ(m->physical_length, 6);
  put(m, 0);
}

TEST_F(EaMultiTest, DroppedTargetComponentsByMethod) {
  struct Case {
    const char* what;
    int method;
    int domain;
    int rec_complex;
    int kept;
  } cases[] = {
      {"ask, primary key data only", 5, 4, 0, 2},
      {"ask, other domain", 5, 1, 0, 3},
      {"mdk record complex", 6, 0, 1, 2},
      {"mdk", 6, 0, 0, 3},
      {"native keeps all", 3, 4, 1, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "D" + std::to_string(++n);
    ea_idx_wk w = idx_wk(name.c_str(), c.method, {{"ORDERS", "A", 0, 4}},
                         {{"EMP", "A", 0, 4, 2}, {"EMP", "B", 0, 10, 4}, {"EMP", "C", 0, 2, 5}});
    w.qvl_domain_type = c.domain;
    w.rec_complex = c.rec_complex;
    ea_idx* x = built(orders_, w);
    ASSERT_NE(x, nullptr);
    ea_multi_idx* m = nullptr;
    dl::Status st(0);
    ASSERT_EQ(ea_iget_multi_idx_cache(1, &x, 0, nullptr, &m, c.method, 0, &st), 0) << st.what();
    EXPECT_EQ(m->num_target_idxcs, c.kept);
    put(m, 0);
  }
}

TEST_F(EaMultiTest, ForeignKeyIndexesComeAfterTheDataIndexes) {
  ea_idx* d = built(orders_, idx_wk("D", 6, {{"ORDERS", "A", 0, 4}}));
  ea_idx* fk = built(emp_, idx_wk("FK", 3, {{"EMP", "A", 0, 4}, {"EMP", "C", 0, 2}}));
  ASSERT_TRUE(d && fk);
  ea_multi_idx* m = nullptr;
  dl::Status st(0);
  ASSERT_EQ(ea_iget_multi_idx_cache(1, &d, 1, &fk, &m, 6, 1, &st), 0) << st.what();
  ASSERT_EQ(m->num_idxs, 2);
  EXPECT_EQ(m->idxs[1], fk);
  ASSERT_EQ(m->num_fk_idxcs, 2);
  EXPECT_EQ(m->fk_idxcs[1].drv, &fk->data_idxcs[1]);
  EXPECT_EQ(m->fk_idxcs[1].idx_offset, fk->data_idxcs[1].idx_offset);
  EXPECT_EQ(m->data_length, 4);
  EXPECT_EQ(fk->indirect_owners, 1);
  EXPECT_EQ(m->indirect_owners, 1);
  // An indirect release leaves the record; the last direct one frees it
  // (the leak checker sees the difference).
  put(m, 1);
  EXPECT_EQ(m->num_idxs, 2);
  EXPECT_EQ(fk->indirect_owners, 0);
  ASSERT_EQ(ea_iregister_multi_idx_cache(m, 0, &st), 0) << st.what();
  EXPECT_EQ(m->owners, 1);
  EXPECT_EQ(d->indirect_owners, 1);
  put(m, 0);
  EXPECT_EQ(d->indirect_owners, 0);
}

TEST_F(EaMultiTest, RefusedRequestsLeaveNoRecord) {
  ea_idx* d = built(orders_, idx_wk("D", 6, {{"ORDERS", "A", 0, 4}}));
  ASSERT_NE(d, nullptr);
  ea_multi_idx sentinel{};
  ea_multi_idx* m = &sentinel;
  dl::Status st(0);
  EXPECT_NE(ea_iget_multi_idx_cache(0, &d, 0, nullptr, &m, 6, 0, &st), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(ea_iget_multi_idx_cache(1, &d, 1, nullptr, &m, 6, 0, &st), 0);
  ea_idx* none = nullptr;
  EXPECT_NE(ea_iget_multi_idx_cache(1, &none, 0, nullptr, &m, 6, 0, &st), 0);
  EXPECT_EQ(d->indirect_owners, 0);
  EXPECT_EQ(Ea_level, 0);
}

}  // namespace
}  // namespace vkbtest
