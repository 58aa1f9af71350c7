// Index maintenance through dbiput: rows added in bulk and found again
// through the find engine and qvlget against an oracle, unique keys, deletes
// and updates, compact identifiers handed out across processes, and the
// identifier-file lock failure.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkmaintbase.h"
#include "vkinfo.h"

namespace {

using vkmt::Row;

constexpr int kId = 41;

class Maintenance : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::write_base(at("m"), vkmt::docs_spec());
    ASSERT_EQ(vktest::open_base(at("m"), kId), 0);
    base_ = vktest::base_param(kId, at("m"));
  }
  void TearDown() override {
    vk_maint_test_fail_locks(0);
    vktest::close_open_bases();
    vk::_vorqual = 0;
    vk::qvl_ukey = 0;
  }

  // Finds `word` in field `field` of table 1; the qualified count, or -1.
  int find(const std::string& word, int field = 1) {
    short st[16] = {0};
    short t[17] = {1};
    short fld[16] = {static_cast<short>(field)};
    std::vector<short> kw(word.size() / 2 + 2, 0);
    std::memcpy(kw.data(), word.data(), word.size());
    short m = 1;
    vk_find(base_.data(), t, &m, st, fld, kw.data());
    // A word without keys is the find's "no candidates" failure.
    if (st[0] == VKF_FAIL && st[VK_ST_CODE] == 217) return 0;
    if (st[0]) return -1000 - st[VK_ST_CODE];
    return vkf_get_i32(st, VKF_ST_QCOUNT);
  }
  // qvlget with `mode` and `count`: the values (8-byte codes) it returned.
  std::vector<std::string> get(int mode, int count, short* st_out = nullptr) {
    short st[16] = {0};
    short m = static_cast<short>(mode);
    std::vector<char> target(static_cast<size_t>(std::max(count, 1)) * 16 + 64, 0);
    qvlget(base_.data(), &m, st, target.data(), &count);
    if (st_out) std::memcpy(st_out, st, sizeof st);
    std::vector<std::string> out;
    if (st[0]) return out;
    if (mode == QVLGET_RESET || mode == QVLGET_SKIP_FW) return out;
    int n = std::min(vkf_get_i32(st, VKF_ST_QCOUNT), count);
    int len = st[13];
    for (int i = 0; i < n && len > 0; ++i)
      out.emplace_back(target.data() + static_cast<size_t>(i) * len, static_cast<size_t>(len));
    return out;
  }

  std::vector<short> base_;
};

std::string code_of(int i) {
  char c[16];
  std::snprintf(c, sizeof c, "C%07d", i);
  return c;
}

TEST_F(Maintenance, FiveThousandRowsAreFoundAsAnOracleSays) {
  constexpr int kRows = 5000, kVocab = 300, kWords = 200;
  std::mt19937 rng(1234);
  std::map<std::string, std::vector<int>> oracle;  // word -> row numbers, ascending
  std::vector<uint32_t> ids(kRows);
  for (int i = 0; i < kRows; ++i) {
    std::set<std::string> words;
    int n = 1 + static_cast<int>(rng() % 5);
    std::string title;
    for (int w = 0; w < n; ++w) {
      char word[16];
      std::snprintf(word, sizeof word, "word%03u", static_cast<unsigned>(rng() % kVocab));
      if (!title.empty()) title += ' ';
      title += word;
      words.insert(word);
    }
    vkmt::Put p = vkmt::add(base_, Row(code_of(i), title, i));
    ASSERT_EQ(p.cond(), 0) << "row " << i << " code " << p.code();
    ids[static_cast<size_t>(i)] = static_cast<uint32_t>(p.result);
    for (const std::string& w : words) oracle[w].push_back(i);
  }
  // Ids are handed out in order, one per row.
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(ids[static_cast<size_t>(i)], static_cast<uint32_t>(i + 1));

  for (int k = 0; k < kWords; ++k) {
    char word[16];
    std::snprintf(word, sizeof word, "WORD%03d", k * 3 / 2);
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::vector<std::string> want;
    for (int row : oracle[lower]) want.push_back(code_of(row));
    SCOPED_TRACE(word);
    ASSERT_EQ(find(word), static_cast<int>(want.size()));
    if (want.empty()) continue;
    int n = static_cast<int>(want.size());
    // NORMAL: everything in one batch, then the end of the list.
    EXPECT_EQ(get(QVLGET_NORMAL, n), want);
    short st[16];
    EXPECT_TRUE(get(QVLGET_NORMAL, 1, st).empty());
    EXPECT_EQ(st[VK_ST_CODE], 311);
    // PREV from the reset state: the last batch of the list.
    get(QVLGET_RESET, 0);
    int tail = std::min(n, 3);
    EXPECT_EQ(get(QVLGET_PREV, tail), std::vector<std::string>(want.end() - tail, want.end()));
    // SKIP_FW then NORMAL: the list after the skipped ids.
    get(QVLGET_RESET, 0);
    int skip = n / 2;
    if (skip > 0) get(QVLGET_SKIP_FW, skip);
    EXPECT_EQ(get(QVLGET_NORMAL, n - skip), std::vector<std::string>(want.begin() + skip, want.end()));
    // BITMAP: the ids of the list as bits.
    if (k % 10 == 0) {
      short bm = QVLGET_BITMAP, bst[16] = {0};
      int zero = 0;
      qvlget(base_.data(), &bm, bst, nullptr, &zero);
      ASSERT_EQ(bst[0], 0);
      ASSERT_NE(vk::qvl_idmap, nullptr);
      std::vector<uint32_t> bits;
      for (uint32_t id = 1; id <= kRows + 64; ++id)
        if (vkf_bit_test(vk::qvl_idmap, id)) bits.push_back(id);
      std::vector<uint32_t> want_ids;
      for (int row : oracle[lower]) want_ids.push_back(ids[static_cast<size_t>(row)]);
      EXPECT_EQ(bits, want_ids);
    }
  }
  // A word of no row finds nothing.
  EXPECT_EQ(find("NOSUCHWORD"), 0);
}

TEST_F(Maintenance, DuplicateUniqueKeyOfTypeZeroFailsWith143) {
  ASSERT_EQ(vkmt::add(base_, Row("A1", "first")).cond(), 0);
  vkmt::Put again = vkmt::add(base_, Row("A1", "second"));
  EXPECT_EQ(again.cond(), 999);
  EXPECT_EQ(again.code(), 143);
  // The refused row left no keyword behind and gave its id back: the next
  // row takes it.
  EXPECT_EQ(find("SECOND"), 0);
  vkmt::Put next = vkmt::add(base_, Row("B1", "third"));
  ASSERT_EQ(next.cond(), 0);
  EXPECT_EQ(next.result, 2);
  EXPECT_EQ(find("FIRST"), 1);
}

TEST_F(Maintenance, DeleteRemovesEveryEntryOfTheRow) {
  auto before = vkmt::tree_keys(kId, 1);
  Row r("D1", "alpha beta", 7);
  ASSERT_EQ(vkmt::add(base_, r).cond(), 0);
  EXPECT_EQ(find("ALPHA"), 1);
  EXPECT_GT(vkmt::tree_keys(kId, 3).size(), 0u);
  vkmt::Put d = vkmt::del(base_, r);
  ASSERT_EQ(d.cond(), 0) << d.code();
  EXPECT_EQ(find("ALPHA"), 0);
  EXPECT_TRUE(vkmt::tree_keys(kId, 3).empty());
  // Only the id bookkeeping of the released id stays in the domain tree.
  for (const auto& k : vkmt::tree_keys(kId, 1))
    EXPECT_TRUE(k.size() == 8 && k[2] == 0xff) << "left behind: key of " << k.size() << " bytes";
  // Deleting again tolerates the missing keyword keys but the SI key is gone.
  EXPECT_EQ(vkmt::del(base_, r).cond(), 999);
  (void)before;
}

TEST_F(Maintenance, UpdateThatOnlyReordersWordsWithoutProximityWritesNothing) {
  // A base whose keyword field has no proximity item.
  vktest::RootSpec spec = vkmt::docs_spec();
  auto& items = spec.find.tables[0].si[0].items;
  items.erase(items.begin() + 1);
  vktest::write_base(at("n"), spec);
  ASSERT_EQ(vktest::open_base(at("n"), kId + 2), 0);
  std::vector<short> nb = vktest::base_param(kId + 2, at("n"));
  Row from("U1", "red green blue", 3);
  ASSERT_EQ(vkmt::add(nb, from).cond(), 0);
  std::vector<std::string> files;
  for (int t = 0; t <= 6; ++t) files.push_back(dltest::read_file(at("n000" + std::to_string(t))));
  Row to("U1", "blue red green", 3);
  vkmt::Put u = vkmt::upd(nb, from, to);
  ASSERT_EQ(u.cond(), 0) << u.code();
  for (int t = 0; t <= 6; ++t)
    EXPECT_EQ(dltest::read_file(at("n000" + std::to_string(t))), files[static_cast<size_t>(t)])
        << "file " << t << " changed";
}

TEST_F(Maintenance, UpdateThatReordersWordsWithProximityMovesTheirPositions) {
  Row from("U2", "red green", 3);
  ASSERT_EQ(vkmt::add(base_, from).cond(), 0);
  Row to("U2", "green red", 3);
  ASSERT_EQ(vkmt::upd(base_, from, to).cond(), 0);
  std::map<std::string, uint32_t> pos;
  for (const auto& k : vkmt::tree_keys(kId, 1))
    if (k.size() == 44 && k[3] == 2) pos[std::string(k.begin() + 4, k.begin() + 9)] = vk_get_be32(k.data() + 40);
  EXPECT_EQ(pos["GREEN"], 1000u);
  EXPECT_EQ(pos["RED  "], 2000u);
  EXPECT_EQ(pos.size(), 2u);
}

TEST_F(Maintenance, UpdateOfTheKeyValueMovesTheKey) {
  Row from("V1", "one", 10);
  ASSERT_EQ(vkmt::add(base_, from).cond(), 0);
  Row to("V1", "two", 11);
  ASSERT_EQ(vkmt::upd(base_, from, to).cond(), 0);
  auto nums = vkmt::tree_keys(kId, 3);
  ASSERT_EQ(nums.size(), 1u);
  // Key form of 11 (type 1: big-endian with the sign bit flipped), then the
  // row's identifier 1.
  std::vector<uint8_t> want = {12, 4, 0, 0, 0x80, 0, 0, 11, 0, 0, 0, 1};
  EXPECT_EQ(nums[0], want);
  EXPECT_EQ(find("ONE"), 0);
  EXPECT_EQ(find("TWO"), 1);
}

TEST_F(Maintenance, CallFrameCodes) {
  struct Case {
    int mode;
    int tag;
    int cond, code;
  } cases[] = {
      {7, 0, 999, -100},       // no such mode
      {550, 0, 999, -100},     // fast build without its marker
      {101, 0, 1, 0},          // data-base put only
  };
  for (const Case& c : cases) {
    short st[VK_MST_WORDS] = {0};
    if (c.tag) st[0] = VK_TAG_COMMON, st[1] = static_cast<short>(c.tag);
    short t[16] = {1}, m = static_cast<short>(c.mode), z = 0;
    dbiput(base_.data(), t, &m, st, &z, nullptr);
    EXPECT_EQ(st[0], c.cond) << c.mode;
    EXPECT_EQ(st[VK_ST_CODE], c.code) << c.mode;
  }
  // A base that is not open.
  std::vector<short> other = vktest::base_param(kId + 1, at("m"));
  short st[VK_MST_WORDS] = {0}, t[16] = {1}, m = 301, z = 0;
  dbiput(other.data(), t, &m, st, &z, nullptr);
  EXPECT_EQ(st[0], 999);
  EXPECT_EQ(st[VK_ST_CODE], 197);
  // dbidelete in mode 101 leaves the caller's words alone.
  short keep[VK_MST_WORDS];
  for (int i = 0; i < VK_MST_WORDS; ++i) keep[i] = static_cast<short>(100 + i);
  short dst[VK_MST_WORDS];
  std::memcpy(dst, keep, sizeof dst);
  m = 101;
  dbidelete(base_.data(), t, &m, dst);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], keep[i]) << i;
  // dbiupdate refuses modes other than 1, 101 and 301.
  short ust[VK_MST_WORDS] = {0};
  m = 2;
  dbiupdate(base_.data(), t, &m, ust, &z, nullptr);
  EXPECT_EQ(ust[0], 999);
  EXPECT_EQ(ust[VK_ST_CODE], -500);
  // dbidelete moves a negative code by -300.
  short dst2[VK_MST_WORDS] = {0};
  m = 7;
  dbidelete(base_.data(), t, &m, dst2);
  EXPECT_EQ(dst2[0], 999);
  EXPECT_EQ(dst2[VK_ST_CODE], -400);
}

// ---- compact identifiers

std::string rowid_of(int child, int i) {
  char r[16];
  std::snprintf(r, sizeof r, "%c%07d", 'A' + child, i);
  return r;
}

TEST_F(Maintenance, CompactIdentifiersMapRowIdentifiers) {
  std::string rid = "ROW00001";
  vkmt::Put p = vkmt::add(base_, Row("K1", ""), 2, rid.data());
  ASSERT_EQ(p.cond(), 0) << p.code();
  EXPECT_EQ(p.result, 1);
  uint8_t rid8[8];
  std::memcpy(rid8, rid.data(), 8);
  vk_fpart fp = vk_fpart_of(ilcb_link(kId));
  EXPECT_EQ(get_cid(2, fp, rid8, 8), 1u);
  // The identifier file maps the CID back.
  EXPECT_EQ(dltest::read_file(at("m0005")).substr(0, 8), rid);
  // The table's own key carries the CID.
  auto keys = vkmt::tree_keys(kId, 6);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(vk_get_be32(keys[0].data() + keys[0].size() - 4), 1u);
  // Delete finds the CID again and removes its RID:ID key.
  ASSERT_EQ(vkmt::del(base_, Row("K1", ""), 2, rid.data()).cond(), 0);
  EXPECT_EQ(get_cid(2, fp, rid8, 8), 0u);
  EXPECT_TRUE(vkmt::tree_keys(kId, 6).empty());
}

TEST_F(Maintenance, TwoProcessesAddingRowsGetDisjointCompactIdentifiers) {
  constexpr int kEach = 10000;
  std::string path = at("m");
  pid_t kids[2];
  for (int child = 0; child < 2; ++child) {
    kids[child] = fork();
    ASSERT_GE(kids[child], 0);
    if (kids[child] == 0) {
      vktest::close_open_bases();
      if (vktest::open_base(path, kId)) _exit(2);
      std::vector<short> b = vktest::base_param(kId, path);
      for (int i = 0; i < kEach; ++i) {
        std::string rid = rowid_of(child, i);
        vkmt::Put p = vkmt::add(b, Row(rid, ""), 2, rid.data());
        if (p.cond() != 0) {
          std::fprintf(stderr, "child %d row %d code %d\n", child, i, p.code());
          _exit(3);
        }
      }
      vktest::close_open_bases();
      _exit(0);
    }
  }
  for (pid_t k : kids) {
    int ws = 0;
    ASSERT_EQ(waitpid(k, &ws, 0), k);
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  }
  vktest::close_open_bases();
  ASSERT_EQ(vktest::open_base(path, kId), 0);
  auto keys = vkmt::tree_keys(kId, 4);
  std::map<uint32_t, std::string> by_cid;
  for (const auto& k : keys) {
    if (k.size() != 16 || k[1] != 4 || k[2] != 0) continue;  // RID:ID keys only
    uint32_t cid = vk_get_be32(k.data() + 12);
    std::string rid(k.begin() + 4, k.begin() + 12);
    EXPECT_TRUE(by_cid.emplace(cid, rid).second) << "CID " << cid << " given twice";
  }
  ASSERT_EQ(by_cid.size(), static_cast<size_t>(2 * kEach));
  // Each CID's slot of the identifier file holds its row identifier.
  std::string idfile = dltest::read_file(at("m0005"));
  for (const auto& e : by_cid) {
    ASSERT_GE(idfile.size(), static_cast<size_t>(e.first) * 8);
    ASSERT_EQ(idfile.substr(static_cast<size_t>(e.first - 1) * 8, 8), e.second) << e.first;
  }
}

TEST_F(Maintenance, IdentifierFileLockFailureFailsPutCidWith163) {
  std::string rid = "LOCKED01";
  vk_maint_test_fail_locks(1);
  vkmt::Put p = vkmt::add(base_, Row("L1", ""), 2, rid.data());
  EXPECT_EQ(p.cond(), 999);
  EXPECT_EQ(p.code(), 163);
  // Nothing was written to the identifier file.
  std::string idfile = dltest::read_file(at("m0005"));
  EXPECT_EQ(idfile.find("LOCKED01"), std::string::npos);
}

}  // namespace
