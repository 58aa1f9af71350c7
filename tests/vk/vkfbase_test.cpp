// Find bases of the keyword find: the per-base record of the newest and
// previous lists through finds, undo, compress and expand; the temporary
// file entries and their reuse; saving the current list to a transfer file
// and restoring the list before the find.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk/vkkwfixture.h"

namespace {

struct Values {
  int set, key, rs, owner;
};

class FindBases : public vkkwt::KwBase {
 protected:
  void SetUp() override {
    vkkwt::KwBase::SetUp();
    ASSERT_EQ(::mkdir(at("tmp").c_str(), 0700), 0);
    setenv("TMPDIR", at("tmp").c_str(), 1);
    keyword_find_statics(status_);
    clear_qvlfind_base(base_.data());
  }
  void TearDown() override {
    delete_xfer_files();
    unsetenv("TMPDIR");
    vkkwt::KwBase::TearDown();
  }
  const qvlfind_t& rec() {
    const qvlfind_t* r = vkkw_find_record(kId);
    EXPECT_NE(r, nullptr);
    static qvlfind_t none{};
    return r ? *r : none;
  }
  short status_[21] = {0};
};

TEST_F(FindBases, RecordKeepsNewestAndPrevious) {
  ASSERT_EQ(qvlfind_base(base_.data(), 1, 2, 0, 1), 0);
  EXPECT_EQ(rec().setnum, 1);
  EXPECT_EQ(rec().prev_setnum, 0);
  ASSERT_EQ(qvlfind_base(base_.data(), 3, 4, 1, 5), 0);
  EXPECT_EQ(rec().setnum, 3);
  EXPECT_EQ(rec().keynum, 4);
  EXPECT_EQ(rec().rs_flag, 1);
  EXPECT_EQ(rec().owner, 5);
  EXPECT_EQ(rec().prev_setnum, 1);
  EXPECT_EQ(rec().prev_keynum, 2);
  EXPECT_EQ(rec().prev_owner, 1);
  int ps = 0, pk = 0;
  EXPECT_EQ(get_undo_qvlfind(base_.data(), &ps, &pk), 1);
  EXPECT_EQ(ps, 1);
  EXPECT_EQ(pk, 2);
  undo_qvlfind_base(base_.data());
  EXPECT_EQ(rec().setnum, 1);
  EXPECT_EQ(rec().prev_setnum, 0);
  EXPECT_EQ(get_undo_qvlfind(base_.data(), &ps, &pk), 0);
  // An undo after a single find leaves no newest list.
  undo_qvlfind_base(base_.data());
  EXPECT_EQ(rec().setnum, 0);
}

TEST_F(FindBases, CompressAndExpand) {
  ASSERT_EQ(qvlfind_base(base_.data(), 2, 7, 1, 9), 0);
  ASSERT_EQ(compress_qvlfind_base(base_.data(), 0), 0);
  EXPECT_EQ(rec().setnum, 9) << "table word 0: the owner table";
  EXPECT_EQ(rec().rs_flag, 0);
  EXPECT_EQ(rec().prev_setnum, 2);
  ASSERT_EQ(compress_qvlfind_base(base_.data(), 4), 0);
  EXPECT_EQ(rec().setnum, 4);
  short set[17] = {6};
  ASSERT_EQ(qvlfind_expand_base(base_.data(), set), 0);
  EXPECT_EQ(rec().setnum, 6);
  EXPECT_EQ(rec().rs_flag, 1);
  EXPECT_EQ(rec().prev_setnum, 4);
}

TEST_F(FindBases, LastInfoNeedsAListOnTheBase) {
  int s = -1, k = -1, rs = -1, o = -1;
  short other[1] = {kId + 50};
  EXPECT_EQ(get_last_qvlfind_info(other, &s, &k, &rs, &o), 1) << "no record";
  ASSERT_EQ(qvlfind_base(base_.data(), 1, 1, 0, 1), 0);
  EXPECT_EQ(get_last_qvlfind_info(base_.data(), &s, &k, &rs, &o), 1) << "the base has no list";
  EXPECT_EQ(rec().setnum, 0) << "the record is cleared";
  index("ALPHA", {1, 2});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  ASSERT_EQ(qvlfind_base(base_.data(), 1, 1, 0, 1), 0);
  EXPECT_EQ(get_last_qvlfind_info(base_.data(), &s, &k, &rs, &o), 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(o, 1);
}

TEST_F(FindBases, EntriesAreReusedWithTheirPaths) {
  init_xfer_ptr();
  char* a = get_xferfile();
  ASSERT_NE(a, nullptr);
  a[0] = '$';
  char* b = get_xferfile();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  b[0] = '&';
  std::string pa = a + 1, pb = b + 1;
  EXPECT_NE(pa, pb);
  dltest::write_file(pa, "x");
  dltest::write_file(pb, "y");
  delete_xfer_files();
  EXPECT_NE(::access(pa.c_str(), F_OK), 0) << "files are removed";
  EXPECT_NE(::access(pb.c_str(), F_OK), 0);
  int n = 0, used = 0;
  vkkw_xfer_counts(&n, &used);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(used, 0);
  char* a2 = get_xferfile();
  a2[0] = '$';
  char* b2 = get_xferfile();
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b2, b);
  EXPECT_EQ(std::string(a2 + 1), pa) << "the path is reused";
  a2[0] = ' ';
  // A path that something now occupies is not reused.
  dltest::write_file(pa, "planted");
  char* a3 = get_xferfile();
  EXPECT_NE(std::string(a3 + 1), pa);
  ::unlink(pa.c_str());
}

TEST_F(FindBases, SavedListIsADollarTokenThatFindsTheSameIds) {
  index("ALPHA", {2, 4, 6});
  index("BETA", {4});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  std::vector<char> text = {'A', 'L', 'P', 'H', 'A'};
  parse_type node{};
  node.keywords = text.data();
  node.keyword_len = -5;
  vkkw::cur_list_node = &node;
  ASSERT_EQ(xfer_cur_list(), 0) << status_[10];
  EXPECT_EQ(vkkw::cur_list_node, nullptr);
  ASSERT_EQ(node.keywords[0], '$');
  std::string path(node.keywords + 1, static_cast<size_t>(node.keyword_len - 1));
  struct stat sb;
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 12);
  EXPECT_EQ(sb.st_mode & 0077, 0u) << "a private file";
  ASSERT_EQ(call(1, "BETA").status[0], 0);
  std::string tok(node.keywords, static_cast<size_t>(node.keyword_len));
  ASSERT_EQ(call(1, tok).status[0], 0);
  EXPECT_EQ(current(), (std::vector<uint32_t>{2, 4, 6}));
  delete_xfer_files();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST_F(FindBases, SameListTermDelaysTheJoin) {
  parse_type node{};
  node.keyword_len = -1;
  vkkw::cur_list_node = &node;
  vkkw::same_list_node = &node;
  vkkw::same_list_op = 4;
  vkkw::delayed_same_list = 0;
  EXPECT_EQ(xfer_cur_list(), 0);
  EXPECT_EQ(node.keyword_len, 0);
  EXPECT_EQ(vkkw::delayed_same_list, 4);
  int n = 0, used = 0;
  vkkw_xfer_counts(&n, &used);
  EXPECT_EQ(used, 0) << "no file";
  vkkw::same_list_node = nullptr;
}

TEST_F(FindBases, RestoreMakesTheEarlierListCurrent) {
  index("ALPHA", {1, 2, 3});
  index("BETA", {2});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  ASSERT_EQ(call(401, "BETA").status[0], 0);
  vkkw::prev_set = 1;
  vkkw::prev_key = 1;
  restore_prev_list();
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(current(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(vkkw::prev_set, 0);
}

}  // namespace
