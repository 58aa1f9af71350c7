// Test fixture of the keyword-find support tests: an open find base (table
// 1, keyword field 1 on tree 1, bitmap capacity of 65,536 ids) whose keyword
// keys the test chooses, and the find call on it. Test-only.
#ifndef VORQUAL_TESTS_VKKWFIXTURE_H
#define VORQUAL_TESTS_VKKWFIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vkkw.h"

namespace vkkwt {

struct Find {
  short status[21] = {0};
  int word(int w) const { return vkf_get_i32(status, w); }
};

class KwBase : public dltest::TempDirTest {
 protected:
  static constexpr int kId = 61;
  void SetUp() override {
    vktest::write_base(at("k"), vktest::find_base_spec(1));
    ASSERT_EQ(vktest::open_base(at("k"), kId), 0);
    base_ = vktest::base_param(kId, at("k"));
    lcb_ = vk_lcb_of(ilcb_link(kId));
    ASSERT_NE(lcb_, nullptr);
  }
  void TearDown() override {
    vktest::close_open_bases();
    vk::_vorqual = 0;
    vk::qvl_status[0] = 0;
  }
  // Keyword keys of field 1: `word` for every id of `ids`.
  void index(const std::string& word, const std::vector<uint32_t>& ids) {
    std::vector<std::vector<uint8_t>> keys;
    for (uint32_t id : ids) keys.push_back(vktest::kw_key(1, word, id));
    ASSERT_EQ(vktest::put_keys(kId, 1, keys), 0);
  }
  // The criteria end with a blank, as the engine expects.
  Find call(int mode, const std::string& words) {
    const std::string criteria = words + " ";
    Find f;
    short t[17] = {1};
    short fld[16] = {1};
    std::vector<short> kw(criteria.size() / 2 + 2, 0);
    std::memcpy(kw.data(), criteria.data(), criteria.size());
    short m = static_cast<short>(mode);
    vk_find(base_.data(), t, &m, f.status, fld, kw.data());
    return f;
  }
  std::vector<uint32_t> current() {
    std::vector<uint32_t> ids(static_cast<size_t>(lcb_->idcount[VKF_CUR]));
    if (lcb_->list_form[VKF_CUR] >= 0) {
      EXPECT_EQ(vkf_read_exact(lcb_->id_file[VKF_CUR], ids.data(), 0,
                               static_cast<long>(ids.size() * 4)), 0);
    }
    return ids;
  }
  // Points the keyword find's statics at this base (table 1, field 1).
  void keyword_find_statics(short* status) {
    set_[0] = 1;
    key_[0] = 1;
    vkkw::base_ptr = base_.data();
    vkkw::set_ptr = set_;
    vkkw::key_ptr = key_;
    vkkw::stat_ptr = status;
    vkkw::o_mode = 401;
    vkkw::vk_options = 400;
    vkkw::first_vk_find = 1;
    vkkw::idx_length = 32;
    vkkw::no_parse = 0;
    vkkw::keywd_options = 0;
    vkkw::keywd_datatype = 0;
    vkkw::cur_list_node = nullptr;
    vkkw::same_list_node = nullptr;
    vkkw::keyword_lookup = 0;
    vkkw::ktqual = 0;
    vkkw::error_saved = 0;
    vkkw::debug_flag = 0;
    std::memcpy(vkkw::wildcards, "@?#", 4);
    init_date_heap();
  }

  std::vector<short> base_;
  vk_lcb* lcb_ = nullptr;
  short set_[17] = {0};
  short key_[17] = {0};
};

}  // namespace vkkwt

#endif
