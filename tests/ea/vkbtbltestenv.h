// Test fixture: compiled environments with tables, loaded through the
// driver's environment slot, and table working records to load into.
#ifndef VORQUAL_TESTS_EA_VKBTBLTESTENV_H
#define VORQUAL_TESTS_EA_VKBTBLTESTENV_H

#include <cstring>
#include <memory>
#include <string>

#include "eatbl.h"
#include "vkbtestenv.h"

namespace vkbtest {

// A table working record with its own handle; driver data a load leaves in
// it is released with it.
struct TblWk {
  TblWk(const char* db, const char* name, int level = EA_LEVEL_TBL) {
    std::memset(&w, 0, sizeof w);
    w.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
    std::strcpy(w.env_name, "TABLES");
    std::strcpy(w.db_name, db);
    std::strcpy(w.name, name);
    w.level = level;
  }
  ~TblWk() {
    if (w.drv && !w.tbl) {
      dl::Status st(0);
      ea_vkb_tbl_cache(nullptr, &w, &st, EA_STATE_DISCONNECTED);
    }
    dl_mem_idel_handle(w.mem_handle, __FILE__, __LINE__);
  }
  ea_vkb_tbl_t* drv() const { return static_cast<ea_vkb_tbl_t*>(w.drv); }
  ea_tbl_wk w;
};

// Writes an environment, loads it as the driver does and stands in for the
// cached environment object the table operation is given.
class VkbTblTest : public VkbTest {
 protected:
  void TearDown() override {
    ew_.reset();
    VkbTest::TearDown();
  }
  void open(const EnvDef& e, const std::string& rel = "t.env") {
    file_ = at(rel);
    {
      Writer w(file_);
      write_env(w, e);
      ASSERT_EQ(w.failures(), 0);
    }
    ew_ = std::make_unique<EnvWk>(file_);
    dl::Status st(0);
    ASSERT_EQ(ew_->load(&st), 0) << st.what();
    std::memset(&env_, 0, sizeof env_);
    env_.drv = ew_->priv();
    env_.physical = &file_[0];
    env_.type = 2;
  }
  int load(TblWk& t, dl::Status* st) { return ea_vkb_tbl_cache(&env_, &t.w, st, EA_STATE_CONNECTED); }
  ea_vkb_env* priv() const { return ew_->priv(); }

  std::string file_;
  std::unique_ptr<EnvWk> ew_;
  ea_env env_;
};

// Columns of the given numbers and names, 4-byte integers.
inline std::vector<ColDef> int_cols(std::initializer_list<std::pair<int, const char*>> cols) {
  std::vector<ColDef> out;
  for (const auto& c : cols) {
    ColDef d;
    d.num = c.first;
    d.name = c.second;
    out.push_back(d);
  }
  return out;
}

}  // namespace vkbtest

#endif
