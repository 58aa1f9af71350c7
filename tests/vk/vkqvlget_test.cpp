// Reading qualified lists: qvlget batches, skips and rewinds on RC and
// bitmap lists against a model of the position rules, the batch limits and
// mode words, SI values from the identifier file (TRR and extra words of RS
// lists), the in-memory bitmap, the raw bitmap dump, qvlidsi and
// qvltranslate.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vkinfo.h"

namespace {

using vk::vkf;

constexpr int kId = 51;

// Value of record id n in the identifier file of the fixtures.
uint32_t value_of(uint32_t n) { return n * 10 + 7; }

struct Get {
  short status[16] = {0};
  std::vector<uint8_t> out = std::vector<uint8_t>(8 * 8200, 0xEE);
  int code() const { return status[10]; }
  int32_t count() const { return vkf_get_i32(status, VKF_ST_QCOUNT); }
  std::vector<uint32_t> u32s(int n) const {
    std::vector<uint32_t> v(static_cast<size_t>(n));
    std::memcpy(v.data(), out.data(), 4 * v.size());
    return v;
  }
};

class QvlGet : public dltest::TempDirTest {
 protected:
  void SetUp() override { open(vktest::find_base_spec(1)); }
  void TearDown() override {
    vktest::close_open_bases();
    vk::_vorqual = 0;
    vk::qvl_domain = 0;
  }

  void open(const vktest::RootSpec& spec, int max_id = 300000) {
    vktest::close_open_bases();
    vktest::write_base(at("g"), spec);
    // Tree 2 is the identifier file: 4-byte values by record id.
    std::vector<uint32_t> values(static_cast<size_t>(max_id));
    for (uint32_t n = 1; n <= values.size(); ++n) values[n - 1] = value_of(n);
    write_idfile(values.data(), values.size() * 4);
    ASSERT_EQ(vktest::open_base(at("g"), kId), 0);
    base_ = vktest::base_param(kId, at("g"));
    lcb_ = vk_lcb_of(ilcb_link(kId));
    ASSERT_NE(lcb_, nullptr);
  }
  void write_idfile(const void* data, size_t n) {
    std::ofstream f(at("g0002"), std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  }

  // Makes a list current as a find would.
  void push(const void* data, size_t bytes, int32_t qcount, int32_t rc_count, int table,
            int parent) {
    vkf_reset();
    vkf.olcb = lcb_;
    for (int16_t* f : {&lcb_->id_file[0], &lcb_->id_file[1], &lcb_->id_file[2],
                       &lcb_->new_id_file, &lcb_->work_id_file})
      if (*f <= 0) *f = static_cast<int16_t>(temp_idfile());
    ASSERT_EQ(ftruncate(lcb_->new_id_file, 0), 0);
    ASSERT_EQ(vkf_write_exact(lcb_->new_id_file, data, 0, static_cast<long>(bytes)), 0);
    vkf.qcount = qcount;
    vkf.rc_count = rc_count;
    update_state(table, parent, table < 0 ? VKF_PRESERVERS : 0);
    lcb_->current_id = -1;
    lcb_->last_count = 0;
    lcb_->qvlrec = -1;
  }
  void push_rc(const std::vector<uint32_t>& ids) {
    push(ids.data(), ids.size() * 4, static_cast<int32_t>(ids.size()), 0, 1, 1 << 4);
  }
  void push_bitmap(const std::vector<uint32_t>& ids, size_t bytes) {
    std::vector<uint32_t> map((bytes + 3) / 4, 0);
    for (uint32_t id : ids) vkf_bit_set(map.data(), id);
    push(map.data(), bytes, static_cast<int32_t>(ids.size()), -static_cast<int32_t>(bytes), 1,
         1 << 4);
  }
  // RS entries (pid, cid) of table 1, domain 1.
  void push_rs(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, int flags = 0) {
    std::vector<int64_t> e;
    for (auto p : pairs) e.push_back(vkf_rs(p.first, p.second));
    push(e.data(), e.size() * 8, static_cast<int32_t>(e.size()), 1, -1, (1 << 4) | flags);
  }

  Get get(int mode, int count, Get g = Get()) {
    short m = static_cast<short>(mode);
    qvlget(base_.data(), &m, g.status, reinterpret_cast<char*>(g.out.data()), &count);
    return g;
  }

  std::vector<short> base_;
  vk_lcb* lcb_ = nullptr;
};

// ---- the position model

struct Model {
  std::vector<uint32_t> ids;
  bool fresh = true;
  long cur = 0, last = 0;
  // Returns the code and fills out with the ids of the batch.
  int op(int units, long c, std::vector<uint32_t>* out, long* ahead) {
    long L = static_cast<long>(ids.size());
    out->clear();
    if (units == 0) {
      fresh = true;
      last = 0;
      return 0;
    }
    if (units == 1 || units == 2) {
      long pos, n = c;
      int warn = 0;
      if (units == 1) {
        pos = fresh ? 0 : cur;
        if (L - pos < n) {
          n = std::max(0L, L - pos);
          warn = 311;
        }
      } else {
        pos = (fresh ? L : cur) - (fresh ? 0 : last) - c;
        if (pos < 0) {
          n += pos;
          pos = 0;
          warn = 310;
        }
      }
      if (n <= 0) {
        if (warn == 310) {
          fresh = false;
          cur = 0;
        }
        last = 0;
        return warn;
      }
      out->assign(ids.begin() + pos, ids.begin() + pos + n);
      fresh = false;
      cur = pos + n;
      last = n;
      return warn;
    }
    long pos = fresh ? (units == 3 ? 0 : L) : cur;
    long to = units == 3 ? pos + c : pos - c;
    if (to < 0) {
      fresh = false;
      cur = 0;
      last = 0;
      return 310;
    }
    if (units == 3 && to >= L) {
      *ahead = fresh ? L : L - pos;
      last = 0;
      return 311;
    }
    fresh = false;
    cur = to;
    last = 0;
    return 0;
  }
};

std::vector<uint32_t> sample_ids(std::mt19937& rng, int n, uint32_t max) {
  std::vector<uint32_t> all;
  std::uniform_int_distribution<uint32_t> d(1, max);
  while (static_cast<int>(all.size()) < n) {
    all.push_back(d(rng));
    if (all.size() % 512 == 0 || static_cast<int>(all.size()) == n) {
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
    }
  }
  return all;
}

// Random walks of NORMAL, PREV, SKIP_FW, SKIP_BW and RESET on an RC list and
// on the same ids as a bitmap list, compared with the model: the values
// returned, the codes, the counts and the end-of-list words.
TEST_F(QvlGet, BatchesSkipsAndRewindsFollowThePositionRules) {
  std::mt19937 rng(20261217);
  std::vector<uint32_t> ids = sample_ids(rng, 5000, 200000);
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form ? "bitmap list" : "RC list");
    if (form)
      push_bitmap(ids, 200000 / 8 + 4096);
    else
      push_rc(ids);
    Model model;
    model.ids = ids;
    std::uniform_int_distribution<int> op(0, 9), small(1, 40), big(1, 3000);
    for (int step = 0; step < 1500; ++step) {
      int o = op(rng);
      int units = o == 0 ? 0 : o <= 4 ? 1 : o <= 6 ? 2 : o == 7 ? 3 : 4;
      int c = (step % 7 == 0) ? big(rng) : small(rng);
      std::vector<uint32_t> want;
      long ahead = -1;
      int code = model.op(units, c, &want, &ahead);
      Get g = get(units, c);
      ASSERT_EQ(g.code(), code) << "step " << step << " units " << units << " count " << c;
      if (units == 1 || units == 2) {
        ASSERT_EQ(g.status[0], want.empty() ? VKF_FAIL : 0) << "step " << step;
        if (!want.empty()) {
          std::vector<uint32_t> values;
          for (uint32_t id : want) values.push_back(value_of(id));
          ASSERT_EQ(g.u32s(static_cast<int>(want.size())), values) << "step " << step;
          EXPECT_EQ(g.count(), static_cast<int32_t>(want.size()));
          EXPECT_EQ(g.status[1], static_cast<short>(4 * want.size()));
        }
      } else if (units == 0) {
        EXPECT_EQ(g.count(), static_cast<int32_t>(ids.size()));
      } else if (ahead >= 0) {
        EXPECT_EQ(g.count(), ahead) << "step " << step;
      }
    }
  }
}

TEST_F(QvlGet, EndOfListWarningsAndFailures) {
  push_rc({3, 5, 8, 13});
  Get g = get(0, 0);
  EXPECT_EQ(g.count(), 4);
  EXPECT_EQ(vkf_get_i32(g.status, VKF_ST_QCOUNT2), 4);
  g = get(1, 10);
  EXPECT_EQ(g.status[0], 0);
  EXPECT_EQ(g.code(), 311);
  EXPECT_EQ(g.u32s(4), (std::vector<uint32_t>{37, 57, 87, 137}));
  g = get(1, 1);
  EXPECT_EQ(g.status[0], VKF_FAIL);
  EXPECT_EQ(g.code(), 311);
  EXPECT_EQ(g.out[0], 0xEE);  // nothing written
  // PREV after a batch that began with the first id.
  get(0, 0);
  get(1, 2);
  g = get(2, 1);
  EXPECT_EQ(g.code(), 310);
  EXPECT_EQ(g.status[0], VKF_FAIL);
  EXPECT_EQ(lcb_->current_id, 0);
  EXPECT_EQ(lcb_->qvlrec, -1);
  // PREV after two NORMAL batches returns the first batch again.
  get(0, 0);
  get(1, 2);
  get(1, 2);
  g = get(2, 2);
  EXPECT_EQ(g.status[0], 0);
  EXPECT_EQ(g.u32s(2), (std::vector<uint32_t>{37, 57}));
  g = get(3, 9);
  EXPECT_EQ(g.code(), 311);
  EXPECT_EQ(g.count(), 2);  // entries that lay ahead
}

TEST_F(QvlGet, BatchLimitsAndModeWords) {
  std::vector<uint32_t> ids(9000);
  for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = i + 1;
  push_rc(ids);
  Get g = get(1, 8193);
  EXPECT_EQ(g.status[0], VKF_FAIL);
  EXPECT_EQ(g.code(), -309);
  g = get(1, 8192);
  EXPECT_EQ(g.status[0], 0);
  EXPECT_EQ(g.count(), 8192);
  struct Case {
    int mode, code;
  } cases[] = {{5, -300}, {91, -300}, {202, -300}, {2201, -300}, {-1, -300},
               {11, -305}, {21, -305}, {111, -305}};
  for (const Case& c : cases) {
    g = get(c.mode, 1);
    EXPECT_EQ(g.status[0], VKF_FAIL) << c.mode;
    EXPECT_EQ(g.code(), c.code) << c.mode;
  }
  EXPECT_EQ(get(1, -1).code(), -304);
  // 8-byte lists take at most 4,096 per batch.
  std::vector<std::pair<uint32_t, uint32_t>> rs;
  for (uint32_t i = 1; i <= 4200; ++i) rs.push_back({i, i});
  push_rs(rs);
  EXPECT_EQ(get(1, 4097).code(), -309);
  EXPECT_EQ(get(1, 4096).status[0], 0);
}

TEST_F(QvlGet, SetUpFailures) {
  short m = 1, st[16];
  int c = 1;
  char out[64];
  std::vector<short> other = vktest::base_param(99, at("g"));
  qvlget(other.data(), &m, st, out, &c);
  EXPECT_EQ(st[10], 397);
  qvlget(base_.data(), &m, st, out, &c);
  EXPECT_EQ(st[0], VKF_FAIL);
  EXPECT_EQ(st[10], -303);  // no list yet
  push_rc({1, 2});
  lcb_->list_table[VKF_CUR] = 7;  // not in the find part
  testing::internal::CaptureStdout();
  qvlget(base_.data(), &m, st, out, &c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Current table 7\n");
  EXPECT_EQ(st[10], 306);
  lcb_->list_table[VKF_CUR] = 1;
  short trr = 101;
  qvlget(base_.data(), &trr, st, out, &c);
  EXPECT_EQ(st[10], -307);  // no row identifier in the SI records
}

TEST_F(QvlGet, IdZeroYieldsZerosAndRawEntriesUnderDiscrete) {
  push_rc({0, 4});
  Get g = get(1, 2);
  ASSERT_EQ(g.status[0], 0);
  EXPECT_EQ(g.u32s(2), (std::vector<uint32_t>{0, 47}));
  get(0, 0);
  g = get(201, 2);
  ASSERT_EQ(g.status[0], 0);
  EXPECT_EQ(g.u32s(2), (std::vector<uint32_t>{0, 4}));
  EXPECT_EQ(g.status[13], 4);
  EXPECT_EQ(g.status[9], 2);   // no SI components: the value is the row id
  EXPECT_EQ(g.status[14], 1);
}

TEST_F(QvlGet, OptimizedRewindSkipLandsWhereSingleGetsLand) {
  std::mt19937 rng(7);
  std::vector<uint32_t> ids = sample_ids(rng, 30000, 299000);
  push_bitmap(ids, 299000 / 8 + 9);
  for (int k : {1, 17, 4095, 4096, 12000, 29999}) {
    Get g = get(80, 0);
    ASSERT_EQ(g.status[0], 0);
    EXPECT_EQ(vk::qvl_blkskip, 9);
    g = get(3, k);
    ASSERT_EQ(g.status[0], 0) << k << " code " << g.code();
    g = get(1, 1);
    ASSERT_EQ(g.status[0], 0) << k;
    EXPECT_EQ(g.u32s(1)[0], value_of(ids[static_cast<size_t>(k)])) << k;
    EXPECT_EQ(lcb_->qvlrec, static_cast<int32_t>(ids[static_cast<size_t>(k)] - 1));
    // A plain RESET drops the block counts.
    get(0, 0);
    EXPECT_EQ(vk::qvl_blkskip, 0);
    lcb_->qvlrec = -1;  // back at the start, as a find leaves it
  }
}

TEST_F(QvlGet, BitmapIsBuiltOnceAndHoldsTheList) {
  std::vector<uint32_t> ids = {1, 2, 64, 65, 100000, 250000};
  push_rc(ids);
  Get g = get(401, 0);
  ASSERT_EQ(g.status[0], 0) << g.code();
  ASSERT_NE(vk::qvl_idmap, nullptr);
  uint32_t* first = vk::qvl_idmap;
  for (uint32_t id = 1; id <= 250001; ++id)
    ASSERT_EQ(vkf_bit_test(first, id), std::binary_search(ids.begin(), ids.end(), id)) << id;
  vk::qvl_idmap = nullptr;
  g = get(401, 0);
  EXPECT_EQ(vk::qvl_idmap, first);
  EXPECT_EQ(lcb_->list_bitmap, first);
  // A bitmap list is copied as it is.
  std::vector<uint32_t> bm = {3, 9, 31, 32, 33};
  push_bitmap(bm, 64);
  EXPECT_EQ(vk::qvl_idmap, nullptr);  // the new list dropped the old bitmap
  g = get(401, 0);
  ASSERT_EQ(g.status[0], 0);
  for (uint32_t id = 1; id <= 512; ++id)
    EXPECT_EQ(vkf_bit_test(vk::qvl_idmap, id), std::binary_search(bm.begin(), bm.end(), id));
}

// With a table number as count, the bitmap holds the children (at that
// table's level) of the listed parents, read from the parent-link keys in
// chunks of 4,096.
TEST_F(QvlGet, BitmapOfTheChildrenOfTheListedParents) {
  vktest::RootSpec spec = vktest::find_base_spec(1);
  vktest::FindTableSpec child;
  child.number = 2;
  vktest::SiSpec csi;
  csi.domain = 1;
  csi.level = 1;
  child.si = {csi};
  spec.find.tables.push_back(child);
  open(spec);
  std::vector<std::vector<uint8_t>> keys = {
      vktest::plink_key(1, 1, 10), vktest::plink_key(1, 1, 11), vktest::plink_key(1, 2, 20),
      vktest::plink_key(1, 3, 30), vktest::plink_key(2, 1, 99)};
  std::vector<uint32_t> want = {10, 11, 30};
  for (uint32_t c = 1000; c < 6000; ++c) {
    keys.push_back(vktest::plink_key(1, 5, c));
    want.push_back(c);
  }
  ASSERT_EQ(vktest::put_keys(kId, 1, keys), 0);
  push_rc({1, 3, 5});
  Get g = get(401, 2);
  ASSERT_EQ(g.status[0], 0) << g.code();
  ASSERT_NE(vk::qvl_idmap, nullptr);
  std::sort(want.begin(), want.end());
  for (uint32_t id = 1; id <= 7000; ++id)
    ASSERT_EQ(vkf_bit_test(vk::qvl_idmap, id), std::binary_search(want.begin(), want.end(), id))
        << id;
}

TEST_F(QvlGet, DiscreteNegativeCountDumpsTheBitmap) {
  std::vector<uint32_t> bm = {1, 77, 9000};
  push_bitmap(bm, 40000);
  int fd = ::open(at("dump").c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  Get g;
  short w0 = static_cast<short>(fd);
  std::memcpy(g.out.data(), &w0, 2);
  g = get(201, -1, g);
  ::close(fd);
  EXPECT_EQ(g.status[0], 0);
  std::string dumped = dltest::read_file(at("dump"));
  ASSERT_EQ(dumped.size(), 40000u);
  std::vector<uint32_t> map(10000);
  std::memcpy(map.data(), dumped.data(), dumped.size());
  for (uint32_t id : bm) EXPECT_TRUE(vkf_bit_test(map.data(), id));
  EXPECT_EQ(lcb_->current_id, -1);  // the position is not moved
}

TEST_F(QvlGet, RsListsGiveValuesAndExtraWords) {
  push_rs({{1, 100}, {1, 101}, {3, 300}});
  Get g = get(21, 3);
  ASSERT_EQ(g.status[0], 0) << g.code();
  EXPECT_EQ(g.u32s(6), (std::vector<uint32_t>{17, 100, 17, 101, 37, 300}));
  EXPECT_EQ(g.status[1], 24);
  EXPECT_EQ(g.status[15], 1);  // the list's table is its own domain
  get(0, 0);
  g = get(11, 3);
  ASSERT_EQ(g.status[0], 0);
  EXPECT_EQ(g.u32s(3), (std::vector<uint32_t>{100, 101, 300}));
  get(0, 0);
  g = get(1, 3);
  EXPECT_EQ(g.u32s(3), (std::vector<uint32_t>{17, 17, 37}));
}

// A domain whose SI records hold an 8-byte value and the row identifier.
vktest::RootSpec valued_spec() {
  vktest::RootSpec spec = vktest::find_base_spec(1);
  vktest::SiSpec& si = spec.find.tables[0].si[0];
  si.kind_flags = 3;
  si.components = {{{1, 0, 8}}};
  return spec;
}

std::vector<uint8_t> idsi_key(const std::string& value, uint32_t id) {
  std::vector<uint8_t> k(16, 0);
  k[0] = 16;
  k[1] = 4;
  std::memcpy(&k[4], value.data(), 8);
  vk_put_be32(&k[12], id);
  return k;
}

class QvlValues : public QvlGet {
 protected:
  void SetUp() override {
    open(valued_spec(), 16);
    // Records of 12 bytes: "VAL0000n" then the row identifier 1000 + n.
    std::vector<uint8_t> recs;
    for (uint32_t n = 1; n <= 16; ++n) {
      char v[9];
      std::snprintf(v, sizeof v, "VAL%05u", n);
      recs.insert(recs.end(), v, v + 8);
      uint32_t rid = 1000 + n;
      recs.insert(recs.end(), reinterpret_cast<uint8_t*>(&rid), reinterpret_cast<uint8_t*>(&rid) + 4);
    }
    write_idfile(recs.data(), recs.size());
  }
};

TEST_F(QvlValues, ValuesWithAndWithoutTheRowIdentifier) {
  push_rc({2, 5});
  Get g = get(1, 2);
  ASSERT_EQ(g.status[0], 0) << g.code();
  EXPECT_EQ(std::string(g.out.begin(), g.out.begin() + 16), "VAL00002VAL00005");
  EXPECT_EQ(g.status[13], 8);
  get(0, 0);
  g = get(101, 2);  // QVLSI_TRR: the value and the row identifier
  ASSERT_EQ(g.status[0], 0) << g.code();
  EXPECT_EQ(std::string(g.out.begin(), g.out.begin() + 8), "VAL00002");
  uint32_t rid;
  std::memcpy(&rid, &g.out[8], 4);
  EXPECT_EQ(rid, 1002u);
  EXPECT_EQ(g.status[1], 24);
  EXPECT_EQ(g.status[13], 8);  // the row identifier is not counted
}

TEST_F(QvlValues, QvlidsiGivesOneValue) {
  push_rc({1});
  char out[32] = {0};
  short st[16], m = 0;
  qvlidsi(base_.data(), &m, st, out, 7);
  ASSERT_EQ(st[0], 0) << st[10];
  EXPECT_EQ(std::string(out, 8), "VAL00007");
  EXPECT_EQ(st[1], 8);
  EXPECT_EQ(vkf_get_i32(st, VKF_ST_QCOUNT), 1);
  m = 2100;
  qvlidsi(base_.data(), &m, st, out, 3);
  ASSERT_EQ(st[0], 0);
  uint32_t rid;
  std::memcpy(&rid, out + 8, 4);
  EXPECT_EQ(rid, 1003u);
  m = 200;
  qvlidsi(base_.data(), &m, st, out, 0x01020304);
  ASSERT_EQ(st[0], 0);
  uint32_t raw;
  std::memcpy(&raw, out, 4);
  EXPECT_EQ(raw, 0x01020304u);
  std::memset(out, 0x55, sizeof out);
  m = 0;
  qvlidsi(base_.data(), &m, st, out, 0);
  EXPECT_EQ(std::string(out, 8), std::string(8, '\0'));
  for (int bad : {2000, 2200, 1, 300}) {
    m = static_cast<short>(bad);
    qvlidsi(base_.data(), &m, st, out, 1);
    EXPECT_EQ(st[10], -300) << bad;
  }
}

TEST_F(QvlValues, TranslateFindsIdsThroughIdSiKeys) {
  ASSERT_EQ(vktest::put_keys(kId, 1, {idsi_key("VAL00002", 2), idsi_key("VAL00009", 9),
                                      idsi_key("VAL00004", 4)}),
            0);
  std::string values = "VAL00009VAL00002VAL00004";
  int ids[3] = {0};
  short st[16], m = 103, table[16] = {1};
  qvltranslate(base_.data(), table, &m, st, &values[0], ids);
  ASSERT_EQ(st[0], 0) << st[10];
  EXPECT_EQ(ids[0], 9);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 4);
  EXPECT_EQ(st[1], 12);
  // By table name.
  short named[16] = {0};
  std::memcpy(named, "DOCS", 4);
  m = 101;
  qvltranslate(base_.data(), named, &m, st, &values[0], ids);
  EXPECT_EQ(st[0], 0);
  std::string missing = "VAL00003";
  qvltranslate(base_.data(), table, &m, st, &missing[0], ids);
  EXPECT_EQ(st[0], VKF_FAIL);
  EXPECT_NE(st[10], 0);
  for (short bad : {100, 200, 0}) {
    m = bad;
    qvltranslate(base_.data(), table, &m, st, &values[0], ids);
    EXPECT_EQ(st[10], -600) << bad;
  }
  m = 101;
  table[0] = 5;
  qvltranslate(base_.data(), table, &m, st, &values[0], ids);
  EXPECT_EQ(st[10], -501);
}

TEST_F(QvlGet, TranslateNeedsTheTablesOwnIdSiKeys) {
  int ids[1];
  short st[16], m = 101, table[16] = {1};
  char v[8] = {0};
  qvltranslate(base_.data(), table, &m, st, v, ids);
  EXPECT_EQ(st[10], -601);  // kind flags 1: no row identifier kept
  std::vector<short> other = vktest::base_param(98, at("g"));
  qvltranslate(other.data(), table, &m, st, v, ids);
  EXPECT_EQ(st[10], 697);
}

}  // namespace
