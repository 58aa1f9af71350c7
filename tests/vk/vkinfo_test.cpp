// Information calls: dbiinfo over the table list, key entries and name
// directories; qvlinfo over the find part; qvlcontrol and qvlinfo1; and the
// trace lines that decode their buffers.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dltrace.h"
#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vk/vktraced.h"
#include "vkinfo.h"
#include "vktrace.h"

namespace {

constexpr int kId = 61;

std::string text(const short* w, int bytes) {
  return std::string(reinterpret_cast<const char*>(w), static_cast<size_t>(bytes));
}

std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

void put_name(short* w, const std::string& name) { std::memcpy(w, name.data(), name.size()); }

// Three tables; table 1 has flag 0x04 and a 4-byte row identifier.
vktest::RootSpec described_spec(uint32_t flags = 0) {
  vktest::RootSpec spec;
  spec.flags = flags;
  spec.longest_key = {64, 64};
  vktest::TableSpec t1;
  t1.number = 1;
  t1.flags = 0x04;
  t1.rid_word = 4;
  t1.name = "ORDERS";
  using vktest::key_spec;
  t1.keys = {key_spec(1, 1, 1, {{0, 8}, {8, 8}}, "ORDNO"),
             key_spec(7, 2, 2, {{16, 32}}, "CUSTNAME", 1 << 12),
             key_spec(5001, 3, 1, {{0, 8}, {16, 4}})};
  vktest::TableSpec t2;
  t2.number = 2;
  t2.name = "ITEMS";
  t2.keys = {key_spec(2, 1, 2, {{0, 4}}, "ITEMNO"), key_spec(5003, 2, 2, {{0, 4}, {4, 4}})};
  vktest::TableSpec t3;
  t3.number = 3;
  t3.name = "STOCK";
  t3.keys = {key_spec(3, 1, 1, {{0, 4}}, "QTY", 0x10)};
  spec.tables = {t1, t2, t3};
  spec.composites = {"ORDKEY", "OTHER", "THIRDKEY"};
  return spec;
}

struct Info {
  short status[16] = {0};
  short buf[256] = {0};
  int rc = 0;
};

class DbiInfo : public dltest::TempDirTest {
 protected:
  void SetUp() override { open(described_spec()); }
  void TearDown() override {
    vktest::close_open_bases();
    vk::qvl_cntl = 0;
  }
  void open(const vktest::RootSpec& spec) {
    vktest::close_open_bases();
    vktest::write_base(at("i"), spec);
    ASSERT_EQ(vktest::open_base(at("i"), kId), 0);
    base_ = vktest::base_param(kId, at("i"));
  }
  Info info(int mode, std::vector<short> q = {}) {
    Info r;
    q.resize(40, 0);
    short m = static_cast<short>(mode);
    r.rc = dbiinfo(base_.data(), q.data(), &m, r.status, r.buf);
    return r;
  }
  std::vector<short> base_;
};

TEST_F(DbiInfo, TableListAndKeyNumbers) {
  Info r = info(310);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 4), (std::vector<short>{3, 1, 2, 3}));
  EXPECT_EQ(r.status[1], 4);
  r = info(311, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 4), (std::vector<short>{3, 1, 2, 3}));
  r = info(311, {3});  // the padded key is left out
  EXPECT_EQ(r.buf[0], 0);
  r = info(320);
  EXPECT_EQ(r.buf[0], 6);
  r = info(204, {5003});  // composite numbers are external
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 2), (std::vector<short>{1, 2}));
  // An external base numbers keys externally unless the mode is above 2000.
  open(described_spec(VK_BASE_EXTERNAL));
  r = info(311, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 4), (std::vector<short>{3, 1, 7, 5001}));
  r = info(2311, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 4), (std::vector<short>{3, 1, 2, 3}));
}

TEST_F(DbiInfo, NamesOfKeysAndTables) {
  Info r = info(313, {7});
  EXPECT_EQ(text(r.buf, 16), padded("CUSTNAME", 16));
  EXPECT_EQ(r.status[1], 8);
  r = info(333, {7});
  EXPECT_EQ(text(r.buf, 32), padded("CUSTNAME", 32));
  EXPECT_EQ(r.status[1], 16);
  r = info(102, {5002});
  EXPECT_EQ(text(r.buf, 16), padded("OTHER", 16));
  EXPECT_EQ(static_cast<uint16_t>(r.buf[8]), 0x434F);
  EXPECT_EQ(r.status[1], 9);
  std::vector<short> q(16, 0);
  put_name(q.data(), "THIRDKEY");
  r = info(101, q);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.buf[0], 5003);
  put_name(q.data(), "ORDNO   ");
  r = info(101, q);
  EXPECT_EQ(r.rc, VK_FAIL);
  EXPECT_EQ(r.status[10], -522);
  r = info(314, {2, 1});  // local key 2 of table 1
  EXPECT_EQ(text(r.buf, 16), padded("CUSTNAME", 16));
  EXPECT_EQ(text(r.buf + 16, 32), padded("ORDERS", 32));
  EXPECT_EQ(r.status[1], 32);
  EXPECT_EQ(info(314, {5, 1}).status[10], -502);
  EXPECT_EQ(info(314, {1, 9}).status[10], -501);
  r = info(317, {3});
  EXPECT_EQ(text(r.buf, 16), padded("STOCK", 16));
}

TEST_F(DbiInfo, KeyDescriptionCountsTheIdentifierComponent) {
  std::vector<short> q(16, 0);
  q[0] = 1;
  q[8] = 1;
  Info r = info(312, q);
  ASSERT_EQ(r.rc, 0) << r.status[10];
  EXPECT_EQ(r.buf[0], 1);
  EXPECT_EQ(r.buf[1], 'I' << 8);
  EXPECT_EQ(r.buf[2], 20);
  EXPECT_EQ(r.buf[3], 3);
  EXPECT_EQ(std::vector<short>(r.buf + 4, r.buf + 12),
            (std::vector<short>{0, 8, 8, 8, 0, static_cast<short>(0xF004), 1, 0}));
  EXPECT_EQ(r.status[1], 12);
  EXPECT_EQ(r.status[3], 1);
  EXPECT_EQ(r.status[4], 1);
  EXPECT_EQ(r.status[5], 4);
  EXPECT_EQ(r.status[7], 1);
  // A key of another table, and a key with a name.
  q[8] = 9;
  EXPECT_EQ(info(312, q).status[10], -502);
  put_name(q.data() + 8, "CUSTNAME");
  r = info(312, q);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.buf[1], 'A' << 8);
  // Mode 324 adds the table and field of each component.
  q[8] = 1;
  r = info(324, q);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(std::vector<short>(r.buf + 4, r.buf + 8), (std::vector<short>{0, 8, 1, 1}));
}

TEST_F(DbiInfo, RootHeaderAndDataBaseModes) {
  Info r = info(321);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.buf[0], 600);
  EXPECT_EQ(r.buf[1], 600);
  EXPECT_EQ(r.buf[8], 2);
  EXPECT_EQ(r.status[1], 10);
  r = info(401);
  EXPECT_EQ(r.rc, -21);
  EXPECT_EQ(r.status[0], -21);
  EXPECT_EQ(r.status[10], 0);
  r = info(424);
  EXPECT_EQ(r.rc, VK_FAIL);
  EXPECT_EQ(r.status[10], 536);
  r = info(427);
  EXPECT_EQ(r.rc, 0);
  r = info(318);
  EXPECT_EQ(r.status[10], -500);
  // Above 1000 without Kresp-table records: the direct form with the tag.
  r = info(1311, {1});
  EXPECT_EQ(r.status[0], VK_TAG_COMMON);
  EXPECT_EQ(r.buf[0], 3);
  std::vector<short> other = vktest::base_param(88, at("i"));
  short m = 310, st[16], buf[8], q[16] = {0};
  EXPECT_EQ(dbiinfo(other.data(), q, &m, st, buf), VK_FAIL);
  EXPECT_EQ(st[10], 597);
}

// Kresp-table records appended to the root: table 1 has items 1 (K, 8
// bytes) and 7 (J, 32) and one path to table 2 by its item 7; table 2 has
// item 2 (X, 4) and no path; table 3 has nothing.
class KrespInfo : public DbiInfo {
 protected:
  void SetUp() override {
    std::vector<uint8_t> root = vktest::write_base(at("i"), described_spec());
    size_t at_word = root.size() / 2;
    std::vector<uint16_t> w = {
        0, 0, 0,                                             // list: offsets of records 1-3
        2, 1 << 5, 1, 0x2008, 7, 0x1020, 0x0001, 2, 0x0002,  // table 1
        1, 0, 2, 0x0004, 0,                                  // table 2
        0, 0, 0};                                            // table 3
    w[0] = static_cast<uint16_t>(at_word + 3);
    w[1] = static_cast<uint16_t>(at_word + 12);
    w[2] = static_cast<uint16_t>(at_word + 17);
    root.resize(root.size() + 256, 0);
    std::memcpy(&root[2 * at_word], w.data(), 2 * w.size());
    uint16_t kresp = static_cast<uint16_t>(at_word), len = static_cast<uint16_t>(root.size() / 256);
    std::memcpy(&root[18], &kresp, 2);
    std::memcpy(&root[8], &len, 2);
    dltest::write_file(at("i0000"), std::string(root.begin(), root.end()));
    ASSERT_EQ(vktest::open_base(at("i"), kId), 0);
    base_ = vktest::base_param(kId, at("i"));
  }
};

TEST_F(KrespInfo, ItemsPathsAndSetsOfTheRecords) {
  Info r = info(1104, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 3), (std::vector<short>{2, 1, 7}));
  EXPECT_EQ(r.status[3], 1);
  r = info(1105, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 5), (std::vector<short>{2, 1, 0x2008, 7, 0x1020}));
  std::vector<short> q(40, 0);
  q[0] = 7;
  q[16] = 1;
  r = info(1102, q);
  ASSERT_EQ(r.rc, 0) << r.status[10];
  EXPECT_EQ(text(r.buf, 16), padded("CUSTNAME", 16));
  EXPECT_EQ(std::vector<short>(r.buf + 8, r.buf + 11), (std::vector<short>{'J', 32, 1}));
  EXPECT_EQ(r.status[4], 32);
  q[16] = 2;
  EXPECT_EQ(info(1102, q).status[10], -523);
  q[16] = 9;
  EXPECT_EQ(info(1102, q).status[10], -521);
  r = info(1301, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 4), (std::vector<short>{1, 2, 7, 0}));
  EXPECT_EQ(r.status[4], 1);
  r = info(1302, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 2), (std::vector<short>{1, 0}));
  r = info(1202, {1});
  EXPECT_EQ(text(r.buf, 16), padded("ORDERS", 16));
  EXPECT_EQ(text(r.buf + 8, 1), "B");
  EXPECT_EQ(r.buf[9], 40);
  r = info(1304, {2});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 4), (std::vector<short>{1, 1, 1, 0}));
  EXPECT_EQ(r.status[1], 4);
  r = info(1103);
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 5), (std::vector<short>{4, 1, 2, 3, 7}));
  EXPECT_EQ(info(1104, {9}).status[10], -521);
  // The find layer passes its modes 101-309 with 1000 added.
  short m = 104, st[16];
  unsigned short buf[16] = {0};
  short t[40] = {1};
  qvlinfo(base_.data(), t, &m, st, buf);
  EXPECT_EQ(buf[0], 2);
}

// ---- qvlinfo, qvlcontrol, qvlinfo1

class QvlInfo : public DbiInfo {
 protected:
  void SetUp() override {
    vktest::RootSpec spec = vktest::find_base_spec(1);
    spec.find.tables[0].si[0].items[1].group = 2;
    open(spec);
  }
  void TearDown() override {
    vk::qvl_domain = 0;
    DbiInfo::TearDown();
  }
  Info qinfo(int mode, std::vector<short> q = {}) {
    Info r;
    q.resize(40, 0);
    short m = static_cast<short>(mode);
    qvlinfo(base_.data(), q.data(), &m, r.status, reinterpret_cast<unsigned short*>(r.buf));
    return r;
  }
};

TEST_F(QvlInfo, FindPartDescriptions) {
  Info r = qinfo(5);
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 2), (std::vector<short>{1, 1}));
  EXPECT_EQ(r.status[1], 2);
  r = qinfo(20);
  EXPECT_EQ(r.buf[0], 2);
  r = qinfo(13, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 3), (std::vector<short>{1, 1, 0}));
  r = qinfo(1, {1});
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 7), (std::vector<short>{1, 1, 0, 0, 2, 1, 2}));
  EXPECT_EQ(r.status[1], 7);
  r = qinfo(2, {1});
  EXPECT_EQ(std::vector<short>(r.buf + 5, r.buf + 9), (std::vector<short>{1, 0, 2, 2}));
  r = qinfo(8, {1});
  EXPECT_EQ(r.buf[0], -1);
  r = qinfo(19);
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 5), (std::vector<short>{2, 1, -2, 1, 0}));
  std::vector<short> q(40, 0);
  q[0] = 1;
  q[8] = 2;
  r = qinfo(6, q);
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 4), (std::vector<short>{1, 1, 2, 1}));
  q[8] = 5;
  r = qinfo(6, q);
  EXPECT_EQ(r.status[0], VKF_FAIL);
  EXPECT_EQ(r.status[10], -503);
  EXPECT_EQ(qinfo(15, {1}).status[10], -500);
  EXPECT_EQ(qinfo(1, {4}).status[10], -501);
}

TEST_F(QvlInfo, FieldsByNumberAndName) {
  std::vector<short> q(40, 0);
  q[0] = 1;
  q[8] = 2;
  Info r = qinfo(312, q);
  ASSERT_EQ(r.status[0], 0) << r.status[10];
  EXPECT_EQ(std::vector<short>(r.buf, r.buf + 6), (std::vector<short>{2, 2, 32, 1, 0, 32}));
  EXPECT_EQ(r.status[1], 6);
  EXPECT_EQ(r.status[2], 4);  // proximity
  EXPECT_EQ(r.status[3], 1);
  EXPECT_EQ(r.status[7], 2);
  // 2332: 32-byte names, the field from word 16, local numbers.
  std::vector<short> q32(40, 0);
  put_name(q32.data(), "DOCS");
  q32[16] = 1;
  r = qinfo(2332, q32);
  ASSERT_EQ(r.status[0], 0) << r.status[10];
  EXPECT_EQ(r.buf[0], 1);
  // By field name: global numbering.
  put_name(q32.data() + 16, "TITLE");
  r = qinfo(332, q32);
  ASSERT_EQ(r.status[0], 0) << r.status[10];
  EXPECT_EQ(r.buf[0], 2);
  q[8] = 9;
  EXPECT_EQ(qinfo(312, q).status[10], -505);
  r = qinfo(314, {1, 1});  // local field 1 is global field 2
  ASSERT_EQ(r.status[0], 0) << r.status[10];
  EXPECT_EQ(text(r.buf, 32), padded("TITLE", 32));
  EXPECT_EQ(text(r.buf + 16, 32), padded("DOCS", 32));
}

TEST_F(QvlInfo, IdModesReadTheDomainsAllocationKeys) {
  Info r = qinfo(10, {1});
  ASSERT_EQ(r.status[0], 0) << r.status[10];
  uint32_t v;
  std::memcpy(&v, r.buf, 4);
  EXPECT_EQ(v, 1u);
  ASSERT_EQ(vktest::put_keys(kId, 1, {vktest::allids_key(1, 70000)}), 0);
  r = qinfo(9, {1});
  std::memcpy(&v, r.buf, 4);
  EXPECT_EQ(v, 70000u);
  EXPECT_EQ(r.status[1], 2);
  EXPECT_EQ(r.status[4], 1);  // the table's high-water page
  EXPECT_EQ(qinfo(11, {1}).status[10], -512);  // level 0
}

TEST_F(QvlInfo, KernelModesGoToDbiinfo) {
  // 1102 reaches the data-base entry point first; its -21 lets 102 go on.
  Info r = qinfo(102, {1});
  EXPECT_EQ(r.status[0], 0);
  EXPECT_EQ(text(r.buf, 16), padded("CODE", 16));
}

TEST_F(QvlInfo, ControlSwitches) {
  short st[16] = {0}, m = 1, q[8] = {4};
  vk::qvl_domain = 3;
  qvlcontrol(base_.data(), q, &m, st, nullptr);
  EXPECT_EQ(st[0], 0);
  EXPECT_EQ(st[3], 3);
  EXPECT_EQ(vk::qvl_domain, 4);
  m = 4;
  qvlcontrol(base_.data(), q, &m, st, nullptr);
  EXPECT_EQ(st[0], VK_FAIL);
  EXPECT_EQ(st[10], -500);
  char magic[8] = "$QVL$";
  m = -3;
  std::memset(st, 0, sizeof st);
  qvlcontrol(base_.data(), reinterpret_cast<short*>(magic), &m, st, nullptr);
  EXPECT_EQ(st[0], 0);
  EXPECT_EQ(vk::qvl_cntl, 3);
  char other[8] = "$QVX$";
  qvlcontrol(base_.data(), reinterpret_cast<short*>(other), &m, st, nullptr);
  EXPECT_EQ(st[10], -500);
  m = 3;
  qvlcontrol(base_.data(), q, &m, st, nullptr);
  EXPECT_EQ(vk::qvl_cntl, 1);
}

TEST_F(QvlInfo, Info1HandsOutTheRootData) {
  short st[16] = {0}, m = 808;
  char* p = nullptr;
  qvlinfo1(base_.data(), nullptr, &m, st, &p);
  EXPECT_EQ(st[0], 0);
  EXPECT_EQ(st[1], 4);
  EXPECT_EQ(p, reinterpret_cast<char*>(vk_bcb_root(ilcb_link(kId))) + 64);
  m = 807;
  qvlinfo1(base_.data(), nullptr, &m, st, &p);
  EXPECT_EQ(st[0], -31);
  std::vector<short> other = vktest::base_param(87, at("i"));
  qvlinfo1(other.data(), nullptr, &m, st, &p);
  EXPECT_EQ(st[0], -3889);
}

// ---- trace decoding

using vktest::traced;

bool has(const std::string& log, const std::string& s) { return log.find(s) != std::string::npos; }

// The line of the log that holds `needle`, "" when none.
std::string line_with(const std::string& log, const std::string& needle) {
  size_t at = log.find(needle);
  if (at == std::string::npos) return "";
  size_t start = log.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  size_t end = log.find('\n', at);
  return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(InfoTrace, DbiinfoModesAreDecodedAfterTheTwoThousandIsTaken) {
  dltest::TempDir tmp;
  traced(tmp, "PARMS=dbiinfo",
         [] {
           short base[2] = {5, 0}, q[16] = {0}, st[16] = {0}, buf[16] = {4321};
           short m = 2101;
           dbiinfo_entrance(base, q, &m, st, buf);
           dbiinfo_exit(base, q, &m, st, buf);
           m = 315;
           dbiinfo_entrance(base, q, &m, st, buf);
           dbiinfo_exit(base, q, &m, st, buf);
         },
         [](const std::string& log) {
           EXPECT_TRUE(has(log, "> dbiinfo: [5] [] [2101] [e:0 oe:0] []")) << log;
           EXPECT_TRUE(has(log, "dbiinfo: [5] [] [2101] [e:0 oe:0] [see below]")) << log;
           EXPECT_TRUE(has(log, "   Data Item number: 4321")) << log;
           EXPECT_FALSE(has(log, "[315]")) << log;
         });
  traced(tmp, "INTERNAL=dbiinfo",
         [] {
           short base[2] = {5, 0}, q[16] = {0}, st[16] = {0}, buf[16] = {0};
           short m = 315;
           dbiinfo_entrance(base, q, &m, st, buf);
           dbiinfo_exit(base, q, &m, st, buf);
         },
         [](const std::string& log) {
           EXPECT_TRUE(has(log, "> dbiinfo: [5] [] [315] [e:0 oe:0] [internal]")) << log;
           EXPECT_TRUE(has(log, "dbiinfo: [5] [] [315] [e:0 oe:0] [internal]")) << log;
         });
}

TEST(InfoTrace, DecodedTextsOfKeysAndOptions) {
  dltest::TempDir tmp;
  traced(tmp, "PARMS=info",
         [] {
           short base[2] = {5, 0}, q[40] = {0}, st[16] = {0};
           auto dbi = [&](short m, short* b) {
             dbiinfo_entrance(base, q, &m, st, b);
             dbiinfo_exit(base, q, &m, st, b);
           };
           auto qvl = [&](short m, unsigned short* b) {
             qvlinfo_entrance(base, q, &m, st, b);
             qvlinfo_exit(base, q, &m, st, b);
           };
           short buf[64] = {3, 5001, 5000, 12};
           dbi(311, buf);
           short names[64] = {0};
           std::memcpy(names, "CUSTNAME", 8);
           dbi(313, names);  // bytes 4-5 "NA"
           std::memcpy(names, "ABCDCO", 6);
           dbi(313, names);
           unsigned short kw[16] = {1, 1, 0, 0, 1, 7, 0x8410};
           qvl(7, kw);
           unsigned short idt[4] = {0xFFF6};
           qvl(8, idt);
           // A failed call writes its exit line only.
           st[0] = 888;
           qvl(8, idt);
         },
         [](const std::string& log) {
           EXPECT_TRUE(has(log, "   ---Item Number of key[ 1]: 5001 (composite sorted key)")) << log;
           std::string k2 = line_with(log, "key[ 2]: 5000");
           EXPECT_FALSE(k2.empty()) << log;
           EXPECT_FALSE(has(k2, "composite")) << k2;
           EXPECT_TRUE(has(log, "            Key Type: NA - unknown")) << log;
           EXPECT_TRUE(has(log, "            Key Type: CO - composite keyword")) << log;
           EXPECT_TRUE(has(log, "Options:     8410 (SX3,PX) value1:        8")) << log;
           EXPECT_TRUE(has(log, "   Type of Id Installed: -10 (NONQVL)")) << log;
           EXPECT_TRUE(has(log, "*qvlinfo: [5] [0 0 0 0 0] [8] [e:888 oe:0] []")) << log;
           EXPECT_EQ(log.find("NONQVL"), log.rfind("NONQVL")) << log;
         });
}

}  // namespace
