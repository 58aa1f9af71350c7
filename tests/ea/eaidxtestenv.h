// Test fixture: a connected small environment whose tables come from a test
// driver (columns A CHARACTER 4, B CHARACTER 10, C CHARACTER 2 and S STRING
// 80 unless a test says otherwise), with ORDERS (number 4), ORDER LINES (9)
// and EMP (2) all in database SALES, and indexes built on them by hand. Everything built is
// freed after each test.
#ifndef VORQUAL_TESTS_EA_EAIDXTESTENV_H
#define VORQUAL_TESTS_EA_EAIDXTESTENV_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dlmem.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnecttestenv.h"
#include "eadrv.h"
#include "eaidx.h"

namespace vkbtest {

struct ColSpec {
  const char* name;
  int datatype;
  int length;
  int type = 1;  // 1 NATIVE, 3 USER PSEUDOCOLUMN, 4 AUTOPSEUDOCOLUMN
};

struct CompSpec {
  const char* tbl;
  const char* col;
  int offset;
  int length;
  int type = 1;
  int datatype = 100;
};

class EaIdxTest : public EaConnectTest {
 protected:
  using Filler = std::function<void(ea_tbl_wk*)>;

  void SetUp() override {
    EaConnectTest::SetUp();
    dl::Status st(0);
    ASSERT_EQ(conn(good_file(), "", &env_, &st), 0) << st.what();
    saved_ = Ea_vkb.tbl_cache;
    Ea_vkb.tbl_cache = fake_tbl_cache;
    cols().clear();
    fillers().clear();
    for (int i = 0; i < env_->num_tbl_list; ++i) {
      ea_tbl_list* e = &env_->tbl_list[i];
      if (std::strcmp(e->tbl_name, "EMP") != 0) continue;
      e->db_name = ea_text_ptr(env_->mem_handle, "SALES");
      e->original_db_name = e->db_name;
      e->db_cksum = dl_checksum("SALES");
    }
  }

  void TearDown() override {
    for (ea_idx* x : idxs_) ea_free_idx_cache(x);
    idxs_.clear();
    dl::Status st(0);
    for (ea_tbl* t : tbls_) EXPECT_EQ(ea_irelease_tbl_cache(t, 0, &st), 0) << st.what();
    tbls_.clear();
    Ea_vkb.tbl_cache = saved_;
    if (env_) release(env_);
    EaConnectTest::TearDown();
    for (ea_tbl* chain : Ea_tbls) EXPECT_EQ(chain, nullptr) << chain->name;
    for (ea_idx* chain : Ea_idxs) EXPECT_EQ(chain, nullptr) << chain->name;
  }

  // Columns of a table by name; the default set when none are given.
  static std::map<std::string, std::vector<ColSpec>>& cols() {
    static std::map<std::string, std::vector<ColSpec>> m;
    return m;
  }
  // Further settings of a table's working record.
  static std::map<std::string, Filler>& fillers() {
    static std::map<std::string, Filler> m;
    return m;
  }

  static int fake_tbl_cache(ea_env*, ea_tbl_wk* w, dl::Status* st, int state) {
    st->clear();
    if (state == EA_STATE_DISCONNECTED || w->tbl) return 0;
    const std::string name = w->name;
    w->num = name == "ORDERS" ? 4 : name == "EMP" ? 2 : 9;
    w->type = 18;
    w->role = 1;
    w->persistence = 1;
    w->metadata_type = 1;
    w->uk_col = w->rowid_col = w->redef_rowid = -1;
    static const std::vector<ColSpec> kDefault = {
        {"A", 100, 4}, {"B", 100, 10}, {"C", 100, 2}, {"S", 201, 80}};
    auto it = cols().find(w->name);
    const std::vector<ColSpec>& spec = it == cols().end() ? kDefault : it->second;
    w->num_cols = static_cast<int>(spec.size());
    w->cols = static_cast<ea_col_wk*>(dl_mem_icalloc(w->mem_handle, spec.size() + 1,
                                                     sizeof(ea_col_wk), 8, __FILE__, __LINE__));
    int offset = 0;
    for (size_t i = 0; i < spec.size(); ++i) {
      ea_col_wk& c = w->cols[i];
      dl_strncpy(c.name, spec[i].name, sizeof c.name);
      c.type = spec[i].type;
      c.num = static_cast<int>(i + 1);
      c.ordinal = static_cast<int>(i);
      c.field_num = static_cast<int>(i + 1);
      c.datatype = spec[i].datatype;
      c.length = spec[i].length;
      c.occurs = 1;
      c.qvl_datatype = spec[i].datatype;
      c.qvl_length = spec[i].length;
      c.qvl_occurs = 1;
      c.row_offset = offset;
      offset += spec[i].length;
    }
    w->reclen = offset;
    auto f = fillers().find(w->name);
    if (f != fillers().end()) f->second(w);
    return 0;
  }

  // A table of SALES at its table level, released after the test.
  ea_tbl* table(const char* name) {
    dl::Status st(0);
    ea_tbl* t = nullptr;
    EXPECT_EQ(ea_iget_tbl_cache(env_, name, &t, 0, EA_LEVEL_TBL, &st), 0) << st.what();
    if (t) tbls_.push_back(t);
    return t;
  }

  // An index working record; its components live as long as the fixture.
  ea_idx_wk idx_wk(const char* name, int method, const std::vector<CompSpec>& data,
                   const std::vector<CompSpec>& target = {}) {
    ea_idx_wk w;
    std::memset(&w, 0, sizeof w);
    dl_strncpy(w.name, name, sizeof w.name);
    w.num = ++next_num_;
    w.field_num = next_num_;
    w.type = method == 5 ? 5 : method == 6 ? 6 : 3;
    w.method = method;
    w.num_data_idxcs = static_cast<int>(data.size());
    w.data_idxcs = comps(data);
    w.num_target_idxcs = static_cast<int>(target.size());
    w.target_idxcs = comps(target);
    for (const CompSpec& c : data) w.data_length += c.length;
    for (const CompSpec& c : target) w.target_length += c.length;
    w.physical_length = w.data_length + w.target_length;
    return w;
  }

  // Builds an index whose owner and primary table is `primary`; kept for
  // freeing after the test.
  int build(ea_tbl* primary, ea_idx_wk* w, ea_idx** out, dl::Status* st) {
    w->primary_tbl_num = primary->num;
    dl_strncpy(w->primary_tbl_name, primary->name, sizeof w->primary_tbl_name);
    int rc = ea_load_idx_cache(env_, primary, primary, out, w, 2, 0, st);
    if (rc == 0 && *out) idxs_.push_back(*out);
    return rc;
  }

  ea_idx* built(ea_tbl* primary, ea_idx_wk w) {
    dl::Status st(0);
    ea_idx* x = nullptr;
    EXPECT_EQ(build(primary, &w, &x, &st), 0) << st.what();
    return x;
  }

  ea_env* env_ = nullptr;
  std::vector<ea_tbl*> tbls_;
  std::vector<ea_idx*> idxs_;

 private:
  ea_idxc_wk* comps(const std::vector<CompSpec>& spec) {
    if (spec.empty()) return nullptr;
    comp_store_.emplace_back(spec.size());
    std::vector<ea_idxc_wk>& v = comp_store_.back();
    int offset = 0;
    for (size_t i = 0; i < spec.size(); ++i) {
      std::memset(&v[i], 0, sizeof v[i]);
      dl_strncpy(v[i].tbl_name, spec[i].tbl, sizeof v[i].tbl_name);
      dl_strncpy(v[i].col_name, spec[i].col, sizeof v[i].col_name);
      v[i].num = static_cast<int>(i + 1);
      v[i].offset = spec[i].offset;
      v[i].length = spec[i].length;
      v[i].type = spec[i].type;
      v[i].datatype = spec[i].datatype;
      v[i].comp_order = static_cast<int>(i + 1);
      v[i].idx_offset = offset;
      offset += spec[i].length;
    }
    return v.data();
  }

  int next_num_ = 0;
  std::vector<std::vector<ea_idxc_wk>> comp_store_;
  int (*saved_)(ea_env*, ea_tbl_wk*, dl::Status*, int) = nullptr;
};

}  // namespace vkbtest

#endif
