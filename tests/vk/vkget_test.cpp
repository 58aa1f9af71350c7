// Keyed get and find: name look-up through the hashed directories, the mode
// word (kinds, lengths, direct, utility and sequential reads), key choice by
// number, name and composite name, the keyword/non-keyword rule and the
// codes dbifind moves 100 towards zero.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vkconv.h"
#include "vkfind.h"

namespace {

constexpr int kId = 41;

// A CODE key of table 1: 8 bytes of (translated) text and the record id.
std::vector<uint8_t> code_key(const std::string& text, uint32_t id) {
  std::vector<uint8_t> k(16, ' ');
  k[0] = 16;
  k[1] = 12;
  k[2] = k[3] = 0;
  std::memcpy(&k[4], text.data(), std::min<size_t>(text.size(), 8));
  vk_put_be32(&k[12], id);
  return k;
}

// A field of N bytes: a name (blank-padded) or a number in word 0.
std::vector<short> field(const std::string& name, int n = 16) {
  std::vector<short> f(static_cast<size_t>(n) / 2 + 1, 0);
  auto* b = reinterpret_cast<char*>(f.data());
  std::memset(b, ' ', static_cast<size_t>(n));
  std::memcpy(b, name.data(), std::min<size_t>(name.size(), static_cast<size_t>(n)));
  return f;
}
std::vector<short> number(int v, int n = 16) {
  std::vector<short> f(static_cast<size_t>(n) / 2 + 1, 0);
  f[0] = static_cast<short>(v);
  return f;
}

// The table argument: table field then key field, N bytes each.
std::vector<short> table_arg(const std::vector<short>& t, const std::vector<short>& k, int n = 16) {
  std::vector<short> a(static_cast<size_t>(n) + 1, 0);
  std::memcpy(a.data(), t.data(), static_cast<size_t>(n));
  std::memcpy(reinterpret_cast<char*>(a.data()) + n, k.data(), static_cast<size_t>(n));
  return a;
}

struct Got {
  short status[16] = {0};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(300, 0);
  int rc = 0;
};

class KeyedGet : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::RootSpec spec = vktest::find_base_spec();
    spec.longest_key = {64, 64, 64};
    // Table 1 also has the composite key 5001 "BYNAME"; table 2 "PARTS"
    // has a single key of type 3 (a 4-byte integer) in tree 3.
    spec.tables[0].keys.push_back(vktest::key_spec(5001, 3, 2, {{0, 8}}));
    spec.composites = {"BYNAME"};
    vktest::TableSpec parts;
    parts.number = 2;
    parts.name = "PARTS";
    parts.keys = {vktest::key_spec(3, 1, 3, {{0, (1 << 12) | 4}}, "", 3 << 12)};
    spec.tables.push_back(parts);
    vktest::write_base(at("g"), spec);
    ASSERT_EQ(vktest::open_base(at("g"), kId), 0);
    base_ = vktest::base_param(kId, at("g"));
    ASSERT_EQ(vktest::put_keys(kId, 2,
                               {code_key("ALPHA", 7), code_key("ALPHA", 3), code_key("BETA", 9),
                                code_key("GAMMA", 12)}),
              0);
    // Reopen so that no tree has a current position.
    vktest::close_open_bases();
    ASSERT_EQ(vktest::open_base(at("g"), kId), 0);
  }
  void TearDown() override {
    vk::qvl_cntl &= ~1;
    vktest::close_open_bases();
  }

  Got get(std::vector<short> table, int mode, std::vector<uint8_t> value,
          short* itemlist = nullptr) {
    Got g;
    value.resize(300, 0);
    short m = static_cast<short>(mode);
    g.rc = dbiget(base_.data(), table.data(), &m, g.status, itemlist,
                  reinterpret_cast<short*>(g.buffer.data()), reinterpret_cast<short*>(value.data()));
    return g;
  }
  Got find(std::vector<short> table, std::vector<short> key, int mode, std::vector<uint8_t> value) {
    Got g;
    value.resize(300, 0);
    short m = static_cast<short>(mode);
    g.rc = dbifind(base_.data(), table.data(), &m, g.status, key.data(),
                   reinterpret_cast<short*>(value.data()));
    g.buffer = value;
    return g;
  }
  static std::vector<uint8_t> text(const std::string& s) {
    std::vector<uint8_t> v(8, ' ');
    std::memcpy(v.data(), s.data(), s.size());
    return v;
  }
  static uint32_t id_of(const Got& g) {
    uint32_t id;
    std::memcpy(&id, g.status + 2, 4);
    return id;
  }
  std::vector<short> base_;
};

TEST(NameLookup, CaseBlanksAndSemicolonsAndLongChains) {
  dltest::TempDir dir;
  vktest::RootSpec spec;
  // 300 tables: every hash bucket holds a chain of two or three names.
  for (int t = 1; t <= 300; ++t) {
    vktest::TableSpec ts;
    ts.number = t;
    ts.name = "TABLE_" + std::to_string(t);
    spec.tables.push_back(ts);
  }
  vktest::RootLayout lay;
  std::vector<uint8_t> root = vktest::write_base(dir.path() + "/n", spec, &lay);
  ASSERT_EQ(vktest::open_base(dir.path() + "/n", 5), 0);
  const int16_t* directory =
      reinterpret_cast<const int16_t*>(vk_bcb_root(ilcb_link(5))) + lay.table_dir;
  for (int t = 1; t <= 300; ++t) {
    std::string name = "table_" + std::to_string(t) + "  ";
    int len = static_cast<int>(name.size());
    EXPECT_EQ(lookup(directory, nullptr, name.data(), &len), t) << name;
    EXPECT_EQ(len, static_cast<int>(name.size()) - 2);
    EXPECT_EQ(name.substr(0, 6), "TABLE_") << "the caller's buffer is upper-cased";
  }
  struct {
    std::string name;
    int want, len_after;
  } cases[] = {
      {"TABLE_17;rest", 17, 8}, {"Table_17 x", 17, 8}, {"TABLE_1", 1, 7},
      {"TABLE_", 0, 6},         {"TABLE_3000", 0, 10}, {"", 0, 0},
  };
  for (auto& c : cases) {
    std::string n = c.name;
    int len = static_cast<int>(n.size());
    EXPECT_EQ(lookup(directory, nullptr, n.data(), &len), c.want) << c.name;
    EXPECT_EQ(len, c.len_after) << c.name;
  }
  vktest::close_open_bases();
}

TEST(NameLookup, DamagedChainEndsWithoutAMatch) {
  dltest::TempDir dir;
  vktest::RootSpec spec;
  vktest::TableSpec a;
  a.number = 1;
  a.name = "A";
  spec.tables = {a};
  vktest::RootLayout lay;
  std::vector<uint8_t> root = vktest::write_base(dir.path() + "/d", spec, &lay);
  // Point the bucket of "B" at entry 1 and make entry 1's chain loop to itself.
  char b[2] = "B";
  int h = hash_(b);
  std::vector<uint16_t> w(root.size() / 2);
  std::memcpy(w.data(), root.data(), root.size());
  w[static_cast<size_t>(lay.table_dir + h)] = 1;
  auto* area = reinterpret_cast<uint8_t*>(&w[static_cast<size_t>(lay.table_dir) + 128]);
  uint16_t end = w[static_cast<size_t>(lay.table_dir) + 128 + 1];
  area[end - 2] = 0;
  area[end - 1] = 1;
  std::string name = "B";
  int len = 1;
  EXPECT_EQ(lookup(reinterpret_cast<const int16_t*>(w.data()) + lay.table_dir, nullptr,
                   name.data(), &len),
            0);
}

TEST_F(KeyedGet, ModeWordKindsAndLengths) {
  auto t = table_arg(number(1), number(1));
  // Modes 1-8 go to the data-base read.
  Got g = get(t, 5, text("ALPHA"));
  EXPECT_EQ(g.rc, 1);
  EXPECT_EQ(g.status[10], 0);
  struct {
    int mode;
    int code;
  } bad[] = {{700, -300}, {-700, -300}, {1000 + 701, -300}, {1150, -302}, {-1120, -302}};
  for (auto& c : bad) {
    g = get(t, c.mode, text("ALPHA"));
    EXPECT_EQ(g.rc, 999) << c.mode;
    EXPECT_EQ(g.status[10], c.code) << c.mode;
  }
}

TEST_F(KeyedGet, DirectReadsByValueAndExactKey) {
  auto t = table_arg(number(1), number(1));
  // Value only: the first ALPHA (lowest id); lower case is translated.
  Got g = get(t, 1100, text("alpha"));
  ASSERT_EQ(g.rc, 0) << g.status[10];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g.buffer.data()), 8), "ALPHA   ");
  EXPECT_EQ(g.status[1], 12);
  EXPECT_EQ(id_of(g), 3u);
  EXPECT_EQ(static_cast<uint16_t>(g.status[11]), 0x5550);
  uint32_t in_buffer;
  std::memcpy(&in_buffer, g.buffer.data() + 8, 4);
  EXPECT_EQ(in_buffer, 3u) << "the identifier goes back in host order";
  // Kind 6 takes the value as already translated: lower case finds nothing.
  EXPECT_EQ(get(t, 1600, text("alpha")).rc, 999);
  EXPECT_EQ(get(t, 1600, text("ALPHA")).rc, 0);
  // Negative mode with length 0: value and identifier must both match.
  std::vector<uint8_t> v = text("ALPHA");
  v.resize(12);
  vk_put_be32(&v[8], 7);
  g = get(t, -1100, v);
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(id_of(g), 7u);
  vk_put_be32(&v[8], 5);
  g = get(t, -1100, v);
  EXPECT_EQ(g.rc, 999);
  EXPECT_NE(g.status[10], 0);
  // Greater than: the key after BETA.
  g = get(t, 1200, text("BETA"));
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(id_of(g), 12u);
  // Length in words (positive): 2 words + header compare "ALPH".
  g = get(t, 1102, text("ALPHX"));
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(id_of(g), 3u);
}

TEST_F(KeyedGet, UtilityReadPutsBlockAndPositionFirst) {
  auto t = table_arg(number(1), number(1));
  Got g = get(t, 10100, text("BETA"));
  ASSERT_EQ(g.rc, 0) << g.status[10];
  int32_t pos[2];
  std::memcpy(pos, g.buffer.data(), 8);
  EXPECT_GT(pos[0], 0);
  EXPECT_EQ(pos[1], vk::qvl_posn);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g.buffer.data()) + 8, 8), "BETA    ");
  EXPECT_EQ(g.status[1], 12) << "the 8 leading bytes are not counted";
}

TEST_F(KeyedGet, SequentialReadsWalkTheTree) {
  auto t = table_arg(number(1), number(1));
  std::vector<uint32_t> seen;
  for (int i = 0; i < 4; ++i) {
    Got g = get(t, 1090, {});
    ASSERT_EQ(g.rc, 0) << i << " " << g.status[10];
    seen.push_back(id_of(g));
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{3, 7, 9, 12}));
  Got again = get(t, 1092, {});
  EXPECT_EQ(again.rc, 0);
  EXPECT_EQ(id_of(again), 12u);
  EXPECT_EQ(get(t, 1090, {}).rc, 999) << "past the last key";
}

TEST_F(KeyedGet, PreviousWithoutPositionGivesTheLastKey) {
  auto t = table_arg(number(1), number(1));
  Got g = get(t, 1091, {});
  ASSERT_EQ(g.rc, 0) << g.status[10];
  EXPECT_EQ(id_of(g), 12u);
  g = get(t, 1091, {});
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(id_of(g), 9u);
}

TEST_F(KeyedGet, TablesAndKeysByNameNumberAndComposite) {
  struct {
    const char* what;
    std::vector<short> table, key;
    int code;
  } cases[] = {
      {"numbers", number(1), number(1), 0},
      {"names, lower case", field("docs"), field("code"), 0},
      {"name ended by ;", field("DOCS;X"), field("CODE;"), 0},
      {"composite name", field("DOCS"), field("byname"), 0},
      {"composite by its local number", number(1), number(3), 0},
      {"unknown table number", number(9), number(1), -301},
      {"unknown table name", field("NOPE"), number(1), -301},
      {"unknown key number", number(1), number(4), -303},
      {"unknown key name", number(1), field("NOKEY"), -303},
      {"keyword key without the find tag", number(1), field("TITLE"), -305},
  };
  for (auto& c : cases) {
    Got g = get(table_arg(c.table, c.key), 1100, text("GAMMA"));
    EXPECT_EQ(g.status[10], c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(id_of(g), 12u) << c.what;
    }
  }
}

TEST_F(KeyedGet, NameFieldsOf32Bytes) {
  vk::qvl_cntl |= 1;
  Got g = get(table_arg(field("DOCS", 32), field("CODE", 32), 32), 1100, text("BETA"));
  ASSERT_EQ(g.rc, 0) << g.status[10];
  EXPECT_EQ(id_of(g), 9u);
  // A 16-byte layout read as 32-byte fields finds no key name there.
  g = get(table_arg(field("DOCS"), field("CODE")), 1100, text("BETA"));
  EXPECT_EQ(g.rc, 999);
}

TEST_F(KeyedGet, OnlyKeyOfTypeThreeTakesAnyIdentification) {
  std::vector<uint8_t> key = {12, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 33};
  int32_t v = 1234;
  std::memcpy(&key[4], &v, 4);
  bin_internal(reinterpret_cast<char*>(&key[4]), 1, 4);
  ASSERT_EQ(vktest::put_keys(kId, 3, {key}), 0);
  std::vector<uint8_t> value(4);
  std::memcpy(value.data(), &v, 4);
  for (auto k : {field("  "), number(0), number(77), field("WHATEVER")}) {
    Got g = get(table_arg(number(2), k), 1100, value);
    ASSERT_EQ(g.rc, 0) << g.status[10];
    int32_t back;
    std::memcpy(&back, g.buffer.data(), 4);
    EXPECT_EQ(back, 1234) << "the value comes back in native form";
    EXPECT_EQ(id_of(g), 33u);
  }
}

TEST_F(KeyedGet, FindReadsKeywordKeysAndMovesCodes) {
  // Keys of a keyword type count as binary from the start: text end 4.
  auto binary = [](std::vector<uint8_t> k) {
    k[1] = 4;
    return k;
  };
  ASSERT_EQ(vktest::put_keys(kId, 1,
                             {binary(vktest::kw_key(0, "WORD", 21)),
                              binary(vktest::kw_key(0, "ZEBRA", 4))}),
            0);
  std::vector<uint8_t> value(32, ' ');
  std::memcpy(value.data(), "word", 4);
  Got g = find(number(1), field("TITLE"), 1100, value);
  ASSERT_EQ(g.rc, 0) << g.status[10];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g.buffer.data()), 4), "WORD");
  EXPECT_NE(std::memcmp(g.status, "pWeZ", 4), 0) << "the find tag does not survive";
  struct {
    const char* what;
    std::vector<short> table, key;
    int mode, code;
  } cases[] = {
      {"no such key", number(1), number(8), 1100, -203},
      {"no such table", number(7), field("TITLE"), 1100, -201},
      {"ordinary key through find", number(1), field("CODE"), 1100, -205},
      {"bad kind", number(1), field("TITLE"), 900, -200},
  };
  for (auto& c : cases) {
    g = find(c.table, c.key, c.mode, value);
    EXPECT_EQ(g.rc, 999) << c.what;
    EXPECT_EQ(g.status[10], c.code) << c.what;
  }
  g = find(number(1), field("TITLE"), 1, value);
  EXPECT_EQ(g.rc, 1) << "modes 1-89 go to the data-base find";
}

TEST_F(KeyedGet, BaseNotOpen) {
  std::vector<short> other = vktest::base_param(99, at("g"));
  short m = 1100;
  Got g;
  auto t = table_arg(number(1), number(1));
  std::vector<uint8_t> v = text("ALPHA");
  v.resize(64);
  EXPECT_EQ(dbiget(other.data(), t.data(), &m, g.status, nullptr,
                   reinterpret_cast<short*>(g.buffer.data()), reinterpret_cast<short*>(v.data())),
            999);
  EXPECT_EQ(g.status[10], 397);
  short k[8] = {2, 0};
  EXPECT_EQ(dbifind(other.data(), t.data(), &m, g.status, k, reinterpret_cast<short*>(v.data())), 999);
  EXPECT_EQ(g.status[10], 297);
}

}  // namespace

namespace {

TEST(KeyedGetIdFile, IdentifierIsReplacedByTheRowIdentifierOfTheIdFile) {
  dltest::TempDir dir;
  std::string b = dir.path() + "/i";
  vktest::RootSpec spec = vktest::find_base_spec();
  spec.longest_key = {64, 64, 64};
  spec.tables[0].flags = 5;      // row identifiers by address, from the identifier file
  spec.tables[0].rid_word = 8;   // 8-byte row identifiers
  spec.find.files = {{1, 1, 3}};
  vktest::write_base(b, spec);
  std::string rows;
  for (int i = 1; i <= 100; ++i) {
    char r[16];
    std::snprintf(r, sizeof r, "ROW%05d", i);
    rows += r;
  }
  dltest::write_file(b + "0003", rows);
  ASSERT_EQ(vktest::open_base(b, 44), 0);
  ASSERT_EQ(vktest::put_keys(44, 2, {code_key("ALPHA", 2), code_key("BETA", 700)}), 0);
  std::vector<short> base = vktest::base_param(44, b);
  auto t = table_arg(number(1), number(1));
  struct {
    const char* value;
    int code;
    const char* row;
  } cases[] = {{"ALPHA", 0, "ROW00002"}, {"BETA", 355, nullptr}};
  for (auto& c : cases) {
    std::vector<uint8_t> value(64, ' '), buffer(300, 0);
    std::memcpy(value.data(), c.value, std::strlen(c.value));
    short m = 1100, st[16] = {0};
    dbiget(base.data(), t.data(), &m, st, nullptr, reinterpret_cast<short*>(buffer.data()),
           reinterpret_cast<short*>(value.data()));
    EXPECT_EQ(st[10], c.code) << c.value;
    if (!c.row) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + 8, 8), c.row);
    EXPECT_EQ(st[1], 8) << "the data length is the row identifier's";
    EXPECT_EQ(std::memcmp(st + 2, "ROW0", 4), 0);
  }
  vktest::close_open_bases();
}

}  // namespace
