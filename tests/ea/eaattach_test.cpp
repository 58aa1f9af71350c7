// Objects attached to cached tables and their release by table, database,
// environment and when the table is freed; default row images.
#include "eaidx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dldata.h"
#include "eaidxtestenv.h"

namespace vkbtest {
namespace {

struct Call {
  void* obj;
  std::string routine;
};

std::vector<Call>& calls() {
  static std::vector<Call> v;
  return v;
}

int record_call(void* obj, const char* routine) {
  calls().push_back({obj, routine ? routine : ""});
  return 0;
}

void* routine_ptr() { return reinterpret_cast<void*>(&record_call); }

class EaAttachTest : public EaIdxTest {
 protected:
  void SetUp() override {
    EaIdxTest::SetUp();
    calls().clear();
  }
  int objs_[3] = {1, 2, 3};
};

TEST_F(EaAttachTest, RegisteringReplacesThePairWithoutCallingTheOldRoutine) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  ea_register_drv_mr(t, &objs_[0], routine_ptr());
  ea_register_drv_mr(t, &objs_[1], routine_ptr());
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(t->drv_mr, &objs_[1]);
  dl::Status st(0);
  EXPECT_EQ(ea_free_tbl_drv_mr(t, &st), 0);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].obj, &objs_[1]);
  EXPECT_EQ(calls()[0].routine, "ea_free_tbl_drv_mr");
  EXPECT_EQ(t->drv_mr, nullptr);
  EXPECT_EQ(t->mr_routine, nullptr);
  EXPECT_EQ(ea_free_tbl_drv_mr(t, &st), 0);  // nothing left to release
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(EaAttachTest, ReleaseRoutinesReturnTheStatusAsTheyFoundIt) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  ea_register_drv_mr(t, &objs_[0], routine_ptr());
  dl::Status st(0);
  DL_FAIL(&st, DL_NO_MEMORY);
  EXPECT_EQ(ea_free_tbl_drv_mr(t, &st), DL_NO_MEMORY);
  EXPECT_EQ(st.error, DL_NO_MEMORY);
  EXPECT_EQ(ea_free_db_drv_mr(t->db, &st), DL_NO_MEMORY);
  EXPECT_EQ(ea_free_env_drv_mr(env_, &st), DL_NO_MEMORY);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(EaAttachTest, DatabaseReleaseCallsEachAttachedRoutineOnce) {
  ea_tbl* a = table("ORDERS");
  ea_tbl* b = table("EMP");
  ea_tbl* c = table("\"ORDER LINES\"");
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->db, c->db);
  ea_register_drv_mr(a, &objs_[0], routine_ptr());
  ea_register_drv_mr(c, &objs_[2], routine_ptr());
  ea_register_drv_mr(c, &objs_[2], nullptr);  // an object without routine is not released
  ea_register_drv_mr(c, &objs_[2], routine_ptr());
  dl::Status st(0);
  EXPECT_EQ(ea_free_db_drv_mr(a->db, &st), 0);
  ASSERT_EQ(calls().size(), 2u);
  for (const Call& k : calls()) EXPECT_EQ(k.routine, "ea_free_db_drv_mr");
  EXPECT_NE(calls()[0].obj, calls()[1].obj);
  for (ea_tbl* t : {a, b, c}) {
    EXPECT_EQ(t->drv_mr, nullptr);
    EXPECT_EQ(t->mr_routine, nullptr);
  }
  EXPECT_EQ(ea_free_db_drv_mr(a->db, &st), 0);
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(EaAttachTest, EnvironmentReleaseReachesTablesOfChildEnvironments) {
  ea_tbl* a = table("ORDERS");
  ea_tbl* b = table("EMP");
  ASSERT_TRUE(a && b);
  // b's database stands in for one of a child environment.
  ea_env child{};
  child.parent_env = env_;
  ea_db child_db{};
  child_db.env = &child;
  ea_db* saved = b->db;
  b->db = &child_db;
  ea_register_drv_mr(a, &objs_[0], routine_ptr());
  ea_register_drv_mr(b, &objs_[1], routine_ptr());
  dl::Status st(0);
  EXPECT_EQ(ea_free_env_drv_mr(&child, &st), 0);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].obj, &objs_[1]);
  EXPECT_EQ(ea_free_env_drv_mr(env_, &st), 0);
  b->db = saved;
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].obj, &objs_[0]);
  EXPECT_EQ(calls()[1].routine, "ea_free_env_drv_mr");
}

TEST_F(EaAttachTest, FreeingTheTableReleasesItsObject) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  ea_register_drv_mr(t, &objs_[0], routine_ptr());
  dl::Status st(0);
  ASSERT_EQ(ea_irelease_tbl_cache(t, 0, &st), 0) << st.what();
  tbls_.clear();
  ASSERT_EQ(ea_cache_set_threshold(0, &st), 0) << st.what();
  ea_cache_set_threshold(EA_MEMORY_THRESHOLD_INITIAL, &st);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].routine, "ea_free_tbl_cache");
}

// ---- default row images

TEST_F(EaAttachTest, DefaultRowImageHoldsEachStoredColumnsDefault) {
  cols()["ORDERS"] = {{"TXT", 100, 3}, {"NUM", 300, 4}, {"FLAG", 100, 2}};
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  dl::Status st(0);
  ASSERT_EQ(ea_load_default_row_image(t, &st), 0) << st.what();
  ASSERT_NE(t->default_row_image, nullptr);
  ASSERT_EQ(t->reclen, 9);
  EXPECT_EQ(std::string(t->default_row_image, 9), std::string("   \0\0\0\0  ", 9));
  char* first = t->default_row_image;
  ASSERT_EQ(ea_load_default_row_image(t, &st), 0);
  EXPECT_EQ(t->default_row_image, first);
}

TEST_F(EaAttachTest, ComputedColumnsEndTheImage) {
  cols()["ORDERS"] = {{"TXT", 100, 3}, {"CALC", 100, 4}};
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  char expr[] = "TXT";
  char* saved = t->cols[0]->as_select_item;
  t->cols[0]->as_select_item = expr;  // every column computed
  dl::Status st(0);
  EXPECT_EQ(ea_load_default_row_image(t, &st), 0) << st.what();
  t->cols[0]->as_select_item = saved;
  ASSERT_NE(t->default_row_image, nullptr);
  EXPECT_EQ(std::string(t->default_row_image, 7), std::string(7, '\0'));
}

TEST_F(EaAttachTest, TypeWithoutDefaultFailsEveryTimeAndKeepsNoImage) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  uint16_t saved = t->cols[1]->datatype;
  t->cols[1]->datatype = 9999;
  for (int round = 0; round < 2; ++round) {
    dl::Status st(0);
    EXPECT_EQ(ea_load_default_row_image(t, &st), DL_DATA_NO_DEFAULT);
    EXPECT_STREQ(st.buffer, "B");
    EXPECT_LT(st.info, 0);
    EXPECT_EQ(t->default_row_image, nullptr);
  }
  t->cols[1]->datatype = saved;
}

TEST_F(EaAttachTest, ColumnBeyondTheRecordIsRefused) {
  ea_tbl* t = table("ORDERS");
  ASSERT_NE(t, nullptr);
  int32_t saved = t->reclen;
  t->reclen = 16;  // S (80 bytes at 16) lies beyond
  dl::Status st(0);
  EXPECT_EQ(ea_load_default_row_image(t, &st), DL_DATA_NO_DEFAULT);
  EXPECT_STREQ(st.buffer, "S");
  EXPECT_EQ(t->default_row_image, nullptr);
  t->reclen = saved;
}

}  // namespace
}  // namespace vkbtest
