// The find call's frame: mode kinds, base checks, the list history (update,
// undo, rewind) and its status words, the list id files and their close, the
// mode text, and the bounds-checked readers of the root's find part.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlsignal.h"
#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vkfind.h"

namespace {

using vk::vkf;

constexpr int kId = 31;

struct Find {
  short status[16] = {0};
  int32_t word(int w) const { return vkf_get_i32(status, w); }
};

class FindCall : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::write_base(at("f"), vktest::find_base_spec(1));
    ASSERT_EQ(vktest::open_base(at("f"), kId), 0);
    base_ = vktest::base_param(kId, at("f"));
    lcb_ = vk_lcb_of(ilcb_link(kId));
    ASSERT_NE(lcb_, nullptr);
  }
  void TearDown() override {
    vktest::close_open_bases();
    vk::_vorqual = 0;
    vk::qvl_status[0] = 0;
  }

  Find call(int mode, const std::string& criteria, int table = 1, int fieldno = 1) {
    Find f;
    short t[17] = {static_cast<short>(table)};
    short fld[16] = {static_cast<short>(fieldno)};
    std::vector<short> kw(criteria.size() / 2 + 2, 0);
    std::memcpy(kw.data(), criteria.data(), criteria.size());
    short m = static_cast<short>(mode);
    vk_find(base_.data(), t, &m, f.status, fld, kw.data());
    return f;
  }

  // Makes a list of `ids` current as a find would: written to new_id_file,
  // then the update of the history.
  void push_list(const std::vector<uint32_t>& ids, int options = 0) {
    vkf_reset();
    vkf.olcb = lcb_;
    for (int16_t* f : {&lcb_->id_file[0], &lcb_->id_file[1], &lcb_->id_file[2],
                       &lcb_->new_id_file, &lcb_->work_id_file})
      if (*f <= 0) *f = static_cast<int16_t>(temp_idfile());
    vkf.prev_parent = lcb_->list_flags[VKF_CUR];
    vkf.prev_table = lcb_->list_table[VKF_CUR];
    ASSERT_EQ(vkf_write_exact(lcb_->new_id_file, ids.data(), 0, static_cast<long>(ids.size() * 4)),
              0);
    vkf.qcount = static_cast<int32_t>(ids.size());
    update_state(1, 1 << 4, options);
  }
  std::vector<uint32_t> current() {
    std::vector<uint32_t> ids(static_cast<size_t>(lcb_->idcount[VKF_CUR]));
    EXPECT_EQ(vkf_read_exact(lcb_->id_file[VKF_CUR], ids.data(), 0, static_cast<long>(ids.size() * 4)),
              0);
    return ids;
  }

  std::vector<short> base_;
  vk_lcb* lcb_ = nullptr;
};

TEST_F(FindCall, KindsOnlyForTheKeywordFindAreRefused) {
  for (int kind : {0, 4, 5, 12, 60, 75, 76, 90, 99}) {
    for (int flags : {0, 1, 4}) {
      Find f = call(flags * 100 + kind, "WORD");
      EXPECT_EQ(f.status[0], VKF_FAIL) << kind;
      EXPECT_EQ(f.status[10], -202) << kind;
      EXPECT_EQ(f.word(2), 0);
    }
  }
}

TEST_F(FindCall, BaseChecks) {
  std::vector<short> other = vktest::base_param(77, at("f"));
  short t[17] = {1}, fld[16] = {1}, kw[4] = {0x3c, 0}, m = 1;
  Find f;
  vk_find(other.data(), t, &m, f.status, fld, kw);
  EXPECT_EQ(f.status[10], 297);
  // A base without a find part has no list control block.
  vktest::RootSpec plain;
  vktest::write_base(at("p"), plain);
  ASSERT_EQ(vktest::open_base(at("p"), 78), 0);
  std::vector<short> p = vktest::base_param(78, at("p"));
  vk_find(p.data(), t, &m, f.status, fld, kw);
  EXPECT_EQ(f.status[0], VKF_FAIL);
  EXPECT_EQ(f.status[10], -214);
  int16_t* bcb = ilcb_link(kId);
  bcb[VK_BCB_OPTIONS] = static_cast<int16_t>(bcb[VK_BCB_OPTIONS] | VK_OPT_NOGET);
  EXPECT_EQ(call(1, "<").status[10], -701);
  bcb[VK_BCB_OPTIONS] = static_cast<int16_t>(bcb[VK_BCB_OPTIONS] & ~VK_OPT_NOGET);
}

TEST_F(FindCall, ThreeListsTwoUndosBringBackTheFirst) {
  push_list({1, 2, 3});
  push_list({4, 5});
  push_list({6});
  EXPECT_EQ(current(), (std::vector<uint32_t>{6}));
  Find f = call(1, "<");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(current(), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(f.word(2), 2);
  f = call(1, "< ignored");
  ASSERT_EQ(f.status[0], 0);
  EXPECT_EQ(current(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(f.word(2), 3);
  EXPECT_EQ(f.word(4), 3);
  EXPECT_EQ(f.word(8), 3);
  EXPECT_EQ(lcb_->current_id, -1) << "an undo rewinds";
  f = call(1, "<;");
  EXPECT_EQ(f.status[0], 888);
  EXPECT_EQ(f.status[10], 205);
  EXPECT_EQ(current(), (std::vector<uint32_t>{1, 2, 3})) << "a failed undo changes nothing";
}

TEST_F(FindCall, UndoAfterASingleListFails) {
  Find f = call(1, "<");
  EXPECT_EQ(f.status[10], 205);
  push_list({9});
  f = call(1, "<");
  EXPECT_EQ(f.status[0], 888);
  EXPECT_EQ(f.status[10], 205);
}

TEST_F(FindCall, HistoryRotatesFilesAndNoUndoSaveKeepsThePreviousList) {
  push_list({1});
  push_list({2, 3});
  int16_t files_before[3] = {lcb_->id_file[0], lcb_->id_file[1], lcb_->id_file[2]};
  int16_t new_before = lcb_->new_id_file;
  push_list({4, 5, 6});
  // The before-previous file is reused for the new list's successor.
  EXPECT_EQ(lcb_->id_file[VKF_PREV2], files_before[VKF_PREV]);
  EXPECT_EQ(lcb_->id_file[VKF_PREV], files_before[VKF_CUR]);
  EXPECT_EQ(lcb_->id_file[VKF_CUR], new_before);
  EXPECT_EQ(lcb_->new_id_file, files_before[VKF_PREV2]);
  EXPECT_EQ(lcb_->idcount[VKF_PREV2], 1);
  EXPECT_EQ(lcb_->idcount[VKF_PREV], 2);
  EXPECT_EQ(lcb_->idcount[VKF_CUR], 3);
  // Without the push only the current list changes.
  push_list({7}, VKF_NOUNDOSAVE);
  EXPECT_EQ(lcb_->idcount[VKF_PREV], 2);
  EXPECT_EQ(lcb_->idcount[VKF_PREV2], 1);
  EXPECT_EQ(current(), (std::vector<uint32_t>{7}));
  EXPECT_EQ(call(1, "<").status[0], 0);
  std::vector<uint32_t> two = {2, 3};
  EXPECT_EQ(current(), two);
}

TEST_F(FindCall, UpdateSetsTableAndFlagWords) {
  struct {
    const char* what;
    int tablenum, parent, options, samelist;
    int16_t table, flags;
  } cases[] = {
      {"plain list: the parent table", 1, 1 << 4, 0, 0, 1, 1 << 4},
      {"record-specific: the result table", -1, (1 << 4) | 1, 0, 0, -1, (1 << 4) | 1},
      {"proximity offset dropped", -2001, (1 << 4) | 2, 0, 0, -1, (1 << 4) | 2},
      {"keep RS flag: the result table", 1, 1 << 4, VKF_PRESERVERS, 0, 1, 1 << 4},
  };
  for (auto& c : cases) {
    push_list({1});
    vkf.samelist = c.samelist;
    vkf.qcount = 1;
    update_state(c.tablenum, c.parent, c.options);
    EXPECT_EQ(lcb_->list_table[VKF_CUR], c.table) << c.what;
    EXPECT_EQ(lcb_->list_flags[VKF_CUR], c.flags) << c.what;
  }
  // AND NOT keeps the earlier list's table and its proximity bit.
  push_list({1});
  lcb_->list_table[VKF_CUR] = -5;
  lcb_->list_flags[VKF_CUR] = (5 << 4) | 2;
  vkf.prev_table = -5;
  vkf.prev_parent = (5 << 4) | 2;
  vkf.samelist = 8;
  update_state(1, 1 << 4, 0);
  EXPECT_EQ(lcb_->list_table[VKF_CUR], -5);
  EXPECT_EQ(lcb_->list_flags[VKF_CUR], (1 << 4) | 2);
  // A parent of 0 keeps the earlier flags word; RC count and form.
  vkf.samelist = 0;
  vkf.prev_parent = 3 << 4;
  vkf.qcount = 10;
  vkf.rc_count = 4;
  update_state(3, 0, 0);
  EXPECT_EQ(lcb_->list_flags[VKF_CUR], 3 << 4);
  EXPECT_EQ(lcb_->list_table[VKF_CUR], 3);
  EXPECT_EQ(lcb_->idcount[VKF_CUR], 10);
  EXPECT_EQ(lcb_->list_form[VKF_CUR], 4);
}

TEST_F(FindCall, CompressOfAPlainListRewindsAndCloseReleasesTheFiles) {
  push_list({5, 6, 7});
  lcb_->current_id = 2;
  Find f = call(30, "");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(2), 3);
  EXPECT_EQ(f.word(4), 3);
  EXPECT_EQ(f.status[15], 0);
  EXPECT_EQ(lcb_->current_id, -1);
  EXPECT_EQ(lcb_->qvlrec, -1);
  std::vector<int> fds = {lcb_->id_file[0], lcb_->id_file[1], lcb_->id_file[2],
                          lcb_->new_id_file, lcb_->work_id_file};
  for (int fd : fds) EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd;
  short base[2] = {kId, 0}, mode = 201, st[16] = {0};
  ASSERT_EQ(dbiclose(base, nullptr, &mode, st), 0);
  for (int fd : fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed with the base: " << fd;
}

TEST_F(FindCall, CompressOfARecordSpecificList) {
  push_list({});
  std::vector<int64_t> rs = {vkf_rs(2, 1), vkf_rs(2, 5), vkf_rs(8, 1)};
  ASSERT_EQ(vkf_write_exact(lcb_->id_file[VKF_CUR], rs.data(), 0, 24), 0);
  lcb_->idcount[VKF_CUR] = 3;
  lcb_->list_form[VKF_CUR] = 2;
  lcb_->list_table[VKF_CUR] = -1;
  lcb_->list_flags[VKF_CUR] = 1 << 4;
  Find f = call(30, "");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(2), 2);
  EXPECT_EQ(lcb_->list_table[VKF_CUR], 1);
  EXPECT_EQ(current(), (std::vector<uint32_t>{2, 8}));
  EXPECT_EQ(lcb_->list_table[VKF_PREV], -1) << "the record-specific list is kept for undo";
}

TEST(ModeText, KindsAndFlags) {
  struct {
    int16_t mode;
    const char* text;
  } cases[] = {
      {1, ""},
      {3, "QVLPREC"},
      {110, "IDX_CNT,INTERRUPT"},
      {30 + 100 * (4 | 64), "COMPRESS,NOAUTORESET,COUNTONLY"},
      {17, "UNKNOWN(17)"},
      {99 + 100 * 256, "UNDO,QVLFIND"},
      {2 + 100 * 8, "NOUNDOSAVE"},
  };
  for (auto& c : cases) {
    char buf[160];
    EXPECT_STREQ(vkf_mode_text(c.mode, buf, sizeof buf), c.text) << c.mode;
  }
  char small[8];
  EXPECT_STREQ(vkf_mode_text(30, small, sizeof small), "COMPRES") << "cut, always terminated";
}

class FindPart : public dltest::TempDirTest {
 protected:
  vk_fpart open(const vktest::RootSpec& spec, int id = 17) {
    vktest::write_base(at("r"), spec, &lay_);
    EXPECT_EQ(vktest::open_base(at("r"), id), 0);
    return vk_fpart_of(ilcb_link(static_cast<short>(id)));
  }
  void TearDown() override { vktest::close_open_bases(); }
  vktest::RootLayout lay_;
};

TEST_F(FindPart, TablesSiEntriesItemsAndFiles) {
  vktest::RootSpec spec = vktest::find_base_spec(3);
  vktest::FindTableSpec child;
  child.number = 2;
  child.flags = VK_FT_CHILDREN;
  vktest::SiSpec a, b;
  a.domain = 1;
  a.level = 1;
  a.components = {{{4, 0, 8}}};
  vktest::FieldItemSpec comp;
  comp.global = 9;
  comp.local = 1030;
  comp.pairs = {{0, 8}, {8, (1 << 12) | 4}};
  a.items = {comp, vktest::FieldItemSpec()};
  b.domain = 2;
  child.si = {a, b};
  spec.find.tables.push_back(child);
  spec.find.files.push_back({2, 2, 0});
  vk_fpart fp = open(spec);
  ASSERT_NE(fp.at, 0);
  const int16_t* t1 = vk_fp_table(fp, 1);
  const int16_t* t2 = vk_fp_table(fp, 2);
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(vk_fp_table(fp, 3), nullptr);
  EXPECT_EQ(t1[VK_FT_HIGHWATER], 3);
  EXPECT_TRUE(t2[VK_FT_NUMBER] & VK_FT_CHILDREN);
  const int16_t* si = vk_fp_si(fp, t2, 1);
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si[VK_SI_KIND] >> 8, 1);
  EXPECT_EQ(vk_si_words(si), 7);
  EXPECT_EQ(vk_fp_si(fp, t2, 2)[VK_SI_DOMAIN], 2);
  EXPECT_EQ(vk_fp_si(fp, t2, 3), nullptr);
  const int16_t* item = vk_fp_item(fp, si, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item[VK_FI_LOCAL], 1030);
  EXPECT_EQ(vk_item_words(item), 8);
  const int16_t* second = vk_fp_item(fp, si, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second - item, 8) << "a composite item of 2 pairs is 8 words long";
  EXPECT_EQ(vk_fp_item(fp, si, 3), nullptr);
  int tree = 0, idfile = 0;
  EXPECT_EQ(vk_fp_table_file(fp, 1, &tree, &idfile), 0);
  EXPECT_EQ(tree, 1);
  EXPECT_EQ(idfile, 2);
  EXPECT_EQ(vk_fp_table_file(fp, 2, &tree, &idfile), 0);
  EXPECT_EQ(tree, 2);
  EXPECT_EQ(vk_fp_table_file(fp, 5, &tree, &idfile), -1);
}

TEST_F(FindPart, ExcludedWordsByLengthLongWordsByTheirFirstEleven) {
  vk_fpart fp = open(vktest::find_base_spec());
  struct {
    const char* word;
    int want;
  } cases[] = {{"THE", 1},           {"AND", 1},         {"CAT", 0}, {"TH", 0},
               {"INTERNATIONAL", 1}, {"INTERNATIONALLY", 1}, {"INTERNATIONA", 1},
               {"INTERNAL", 0}};
  for (auto& c : cases)
    EXPECT_EQ(vk_fp_excluded(fp, reinterpret_cast<const uint8_t*>(c.word),
                             static_cast<int>(std::strlen(c.word))),
              c.want)
        << c.word;
  vktest::close_open_bases();
  vktest::RootSpec none = vktest::find_base_spec();
  none.find.excluded.clear();
  fp = open(none, 18);
  EXPECT_EQ(vk_fp_excluded(fp, reinterpret_cast<const uint8_t*>("THE"), 3), -1);
}

TEST_F(FindPart, DamagedEntriesAreNotFollowed) {
  vktest::RootSpec spec = vktest::find_base_spec();
  std::vector<uint8_t> root = vktest::write_base(at("r"), spec, &lay_);
  // The first table entry claims a length far beyond the root; the table
  // count claims more entries than there are.
  auto put = [&](int word, uint16_t v) { std::memcpy(&root[2 * static_cast<size_t>(word)], &v, 2); };
  uint16_t first;
  std::memcpy(&first, &root[2 * static_cast<size_t>(lay_.find_part)], 2);
  put(lay_.find_part + first + 1, 30000);
  put(lay_.find_part + VK_FP_TABLES, 500);
  put(lay_.find_part + VK_FP_FILES, 5000);
  FILE* f = std::fopen((at("r") + "0000").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(root.data(), 1, root.size(), f), root.size());
  std::fclose(f);
  ASSERT_EQ(vktest::open_base(at("r"), 19), 0);
  vk_fpart fp = vk_fpart_of(ilcb_link(19));
  EXPECT_EQ(vk_fp_table(fp, 1), nullptr);
  EXPECT_EQ(vk_fp_table(fp, 2), nullptr);
  int tree = 0;
  EXPECT_EQ(vk_fp_table_file(fp, 99, &tree, nullptr), -1);
}

TEST(KeywordPrefix, GroupLevelAndShift) {
  struct {
    int local, group, level, shift;
    uint16_t want;
  } cases[] = {
      {3, 0, 0, 11, 3},
      {3, 0, 2, 11, (2 << 11) | 3},
      {3, 0, 1, 0, (1 << 11) | 3},  // shift 0 means 11
      {5003, 0, 0, 11, 1027},       // above 5000: less 3976
      {3, 7, 2, 11, static_cast<uint16_t>(-7)},
  };
  for (auto& c : cases) {
    int16_t item[6] = {1, static_cast<int16_t>(c.local), 0, static_cast<int16_t>(c.group << 8), 0,
                       32};
    EXPECT_EQ(vk_kw_prefix(item, c.level, c.shift), c.want) << c.local << " " << c.group;
  }
}

}  // namespace

namespace {

// Finds end to end, through the criteria of the criteria unit.
class FindEndToEnd : public FindCall {
 protected:
  void SetUp() override {
    FindCall::SetUp();
    std::vector<std::vector<uint8_t>> keys;
    for (uint32_t id = 1; id <= 30; ++id) {
      keys.push_back(vktest::kw_key(1, "ALPHA", id));
      if (id % 2 == 0) keys.push_back(vktest::kw_key(1, "BETA", id));
      if (id % 3 == 0) keys.push_back(vktest::kw_key(1, "GAMMA", id));
    }
    ASSERT_EQ(vktest::put_keys(kId, 1, keys), 0);
  }
};

TEST_F(FindEndToEnd, ThreeFindsTwoUndosAndAThirdUndoFails) {
  Find f = call(1, "alpha");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(2), 30);
  f = call(1, "beta");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(2), 15);
  f = call(1, "gamma");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(2), 10);
  EXPECT_EQ(call(1, "<").status[0], 0);
  f = call(1, "<");
  EXPECT_EQ(f.status[0], 0);
  EXPECT_EQ(f.word(2), 30);
  EXPECT_EQ(current().size(), 30u);
  f = call(1, "<");
  EXPECT_EQ(f.status[0], 888);
  EXPECT_EQ(f.status[10], 205);
}

TEST_F(FindEndToEnd, NoHitsKeepTheListUnlessNoAutoReset) {
  ASSERT_EQ(call(1, "beta").status[0], 0);
  Find f = call(1, "delta");
  EXPECT_EQ(f.status[0], 888);
  EXPECT_EQ(f.status[10], 217);
  EXPECT_EQ(current().size(), 15u) << "the current list stays";
  EXPECT_EQ(lcb_->idcount[VKF_PREV], 0);
  f = call(401, "delta");
  EXPECT_EQ(f.status[0], 888);
  EXPECT_EQ(f.status[10], 217);
  EXPECT_EQ(lcb_->idcount[VKF_CUR], 0) << "with NOAUTORESET the empty result is current";
  EXPECT_EQ(lcb_->idcount[VKF_PREV], 15);
}

TEST_F(FindEndToEnd, CountOnlyChangesNoList) {
  ASSERT_EQ(call(1, "beta").status[0], 0);
  int16_t table = lcb_->list_table[VKF_CUR];
  int16_t file = lcb_->id_file[VKF_CUR];
  Find f = call(6401, "alpha");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(2), 30);
  EXPECT_EQ(f.word(8), 0);
  EXPECT_EQ(lcb_->idcount[VKF_CUR], 15);
  EXPECT_EQ(lcb_->list_table[VKF_CUR], table);
  EXPECT_EQ(lcb_->id_file[VKF_CUR], file);
  EXPECT_EQ(lcb_->idcount[VKF_PREV], 0);
}

TEST_F(FindEndToEnd, NoUndoSaveReplacesOnlyTheCurrentList) {
  ASSERT_EQ(call(1, "alpha").status[0], 0);
  ASSERT_EQ(call(1, "beta").status[0], 0);
  ASSERT_EQ(call(801, "gamma").status[0], 0);
  EXPECT_EQ(lcb_->idcount[VKF_CUR], 10);
  EXPECT_EQ(lcb_->idcount[VKF_PREV], 30) << "the previous list is the one before the find";
}

}  // namespace

namespace {

TEST_F(FindEndToEnd, InterruptEndsTheFindWith201AndKeepsTheList) {
  ASSERT_EQ(call(1, "beta").status[0], 0);
  dltest::in_child([&] {
    dl_sig_create_signal_thread();  // a forked child starts without one
    // Armed before the call, the pending interrupt survives the call's own
    // arming and is seen by the first poll.
    ASSERT_EQ(dl_sys_arm_interrupt(), 0);
    kill(getpid(), SIGINT);
    for (int i = 0; i < 200 && dl_sys_poll_interrupt(0) == 0; ++i) usleep(5000);
    Find f = call(101, "alpha");
    EXPECT_EQ(f.status[0], 888);
    EXPECT_EQ(f.status[10], 201);
    EXPECT_EQ(lcb_->idcount[VKF_CUR], 15);
    EXPECT_EQ(lcb_->idcount[VKF_PREV], 0);
    dl_sys_disarm_interrupt();
  });
}

}  // namespace

namespace {

TEST_F(FindEndToEnd, KeywordCountLeavesTheKeywordListAndNotTheIdList) {
  ASSERT_EQ(call(1, "beta").status[0], 0);
  Find f = call(10, "A@");
  // The generic word matches one keyword.
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(2), 1) << "ALPHA";
  EXPECT_EQ(lcb_->keyword_tree, 1);
  EXPECT_EQ(lcb_->idcount[VKF_CUR], 15);
  EXPECT_EQ(lcb_->idcount[VKF_PREV], 0);
}

}  // namespace

namespace {

TEST_F(FindEndToEnd, FlagsTheFindDoesNotUseChangeNothing) {
  for (int flags : {0, 2, 128, 256}) {
    Find f = call(flags * 100 + 1, "gamma");
    ASSERT_EQ(f.status[0], 0) << flags << " " << f.status[10];
    EXPECT_EQ(f.word(2), 10) << flags;
    EXPECT_EQ(f.word(4), 10) << flags;
    EXPECT_EQ(f.word(8), 10) << flags;
    EXPECT_EQ(current().size(), 10u) << flags;
  }
}

}  // namespace
