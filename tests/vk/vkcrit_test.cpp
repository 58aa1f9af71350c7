// Criteria of the find call on a base with a find part: a corpus of
// documents against a brute-force evaluation, bitmap results, the list
// history, proximity windows, bad criteria that change nothing, kept lists
// that cannot be read, and the "$" and "&" file words.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlsignal.h"
#include "dlutil.h"
#include "fixtures/dlchild.h"
#include "vkfind.h"
#include "vk/vkroot.h"

namespace {

constexpr int kBaseId = 7;
constexpr int kText = 1;      // text keyword field
constexpr int kProx = 2;      // proximity field (position suffix)
constexpr int kInt = 3;       // 4-byte signed integer field
constexpr int kRs = 4;        // record-specific field (child id suffix)
constexpr int kFindPart = 2;  // root word 5: find part at word 256

void put16(std::vector<uint8_t>& b, size_t word, int v) {
  uint16_t u = static_cast<uint16_t>(v);
  std::memcpy(&b[2 * word], &u, 2);
}

// Writes a base whose root has a find part: table 1, domain 1, one tree,
// the four fields above, `pages` x 65,536 ids of bitmap capacity and the
// excluded words "THE" and "AND".
void write_find_base(const std::string& name, int pages) {
  vktest::RootSpec spec;
  spec.find_part = kFindPart;
  spec.longest_key = {64};
  auto root = vktest::write_base(name, spec);
  root.resize(std::max<size_t>(root.size(), 2048), 0);
  put16(root, 4, static_cast<int>(root.size() / 256));
  size_t fp = kFindPart * 128;
  put16(root, fp + 0, 32);   // first table entry
  put16(root, fp + 2, 100);  // excluded-word area
  put16(root, fp + 3, 1);    // table-file entries
  put16(root, fp + 4, 1);    // table entries
  put16(root, fp + 16, 1);   // table 1: tree 1, identifier file 2
  put16(root, fp + 17, 1);
  put16(root, fp + 18, 2);
  size_t te = fp + 32;
  put16(root, te + 0, 1 << 4);
  put16(root, te + 1, 5 + 4 + 24);
  put16(root, te + 2, 1);
  put16(root, te + 3, pages);
  size_t si = te + 5;
  put16(root, si + 0, 1);
  put16(root, si + 1, 0x01);
  put16(root, si + 2, 4);
  put16(root, si + 3, 4);
  const int items[4][6] = {
      {1, 1, 0, 0, 0, 32}, {2, 2, 0x4, 0, 0, 32}, {3, 3, 0, 0, 0, 0x1004}, {4, 4, 0x8, 0, 0, 32}};
  for (int i = 0; i < 4; ++i)
    for (int w = 0; w < 6; ++w) put16(root, si + 4 + 6 * i + w, items[i][w]);
  size_t ex = fp + 100 + 1;
  for (int len = 1; len <= 11; ++len) {
    std::string words = len == 3 ? "THEAND" : "";
    put16(root, ex, static_cast<int>(words.size()));
    std::memcpy(&root[2 * (ex + 1)], words.data(), words.size());
    ex += 1 + (words.size() + 1) / 2;
  }
  FILE* f = std::fopen((name + "0000").c_str(), "wb");
  std::fwrite(root.data(), 1, root.size(), f);
  std::fclose(f);
}

using IdSet = std::set<uint64_t>;

class Find : public dltest::TempDirTest {
 protected:
  void SetUp() override { open_base(1); }
  void TearDown() override { vktest::close_open_bases(); }

  void open_base(int pages) {
    vktest::close_open_bases();
    write_find_base(base_, pages);
    auto bp = vktest::base_param(kBaseId, base_);
    short m = 6401, st[16] = {0};
    dbiopen(bp.data(), nullptr, &m, st);
    ASSERT_EQ(st[0], 0) << st[10];
  }

  // Adds a keyword key: the word blank-padded to 32 bytes, the id and, for
  // the proximity field, the word position (the record-specific field
  // passes its child id here).
  void put_word(int field, const std::string& word, uint32_t id, int pos = -1) {
    std::vector<uint8_t> k(pos >= 0 ? 44 : 40, 0);
    k[0] = static_cast<uint8_t>(k.size());
    k[1] = 36;
    k[2] = 0;
    k[3] = static_cast<uint8_t>(field);
    std::memset(&k[4], ' ', 32);
    std::memcpy(&k[4], word.data(), word.size());
    vk_put_be32(&k[36], id);
    if (pos >= 0) vk_put_be32(&k[40], static_cast<uint32_t>(field == kRs ? pos : pos * 1000));
    ilcb_link(kBaseId);
    ASSERT_EQ(open_tree(1), 0);
    vk::_vorqual = 1;
    ASSERT_EQ(putkey(k.data()), 0) << word << " " << id;
  }

  void put_int(int32_t value, uint32_t id) {
    std::vector<uint8_t> k(12, 0);
    k[0] = 12;
    k[1] = 4;
    k[3] = kInt;
    vk_put_be32(&k[4], static_cast<uint32_t>(value) ^ 0x80000000u);
    vk_put_be32(&k[8], id);
    ilcb_link(kBaseId);
    ASSERT_EQ(open_tree(1), 0);
    vk::_vorqual = 1;
    ASSERT_EQ(putkey(k.data()), 0);
  }

  struct Result {
    short st[16] = {0};
    int cond() const { return st[0]; }
    int code() const { return st[10]; }
    int32_t count() const { return vkf_get_i32(st, VKF_ST_QCOUNT); }
  };

  Result find(const std::string& crit, int mode = 1, int field = kText, int table = 1) {
    Result r;
    auto bp = vktest::base_param(kBaseId, base_);
    short t[32] = {0};
    t[0] = static_cast<short>(table);
    short m = static_cast<short>(mode), f = static_cast<short>(field);
    std::vector<short> kw((crit.size() + 4) / 2 + 1, 0);
    std::memcpy(kw.data(), crit.data(), crit.size());
    vk_find(bp.data(), t, &m, r.st, &f, kw.data());
    return r;
  }

  vk_lcb* lcb() { return vk_lcb_of(ilcb_link(kBaseId)); }

  // The ids of a list slot, read back from its id file.
  IdSet list(int slot = VKF_CUR) {
    vk_lcb* l = lcb();
    IdSet s;
    int fd = l->id_file[slot];
    if (l->list_table[slot] == 0) return s;
    if (l->list_form[slot] < 0) {
      std::vector<uint8_t> b(static_cast<size_t>(-l->list_form[slot]));
      EXPECT_EQ(pread(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
      for (size_t i = 0; i < b.size(); ++i)
        for (int bit = 0; bit < 8; ++bit)
          if (b[i] >> bit & 1) s.insert(i * 8 + bit + 1);
      return s;
    }
    int size = l->list_table[slot] < 0 ? 8 : 4;
    std::vector<uint8_t> b(static_cast<size_t>(l->idcount[slot]) * size);
    EXPECT_EQ(pread(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
    for (size_t i = 0; i < b.size(); i += size) {
      uint64_t v = 0;
      std::memcpy(&v, &b[i], static_cast<size_t>(size));
      s.insert(v);
    }
    return s;
  }

  std::string base_ = at("b");
};

// ---- corpus against brute force

struct Corpus {
  std::vector<std::string> vocab;
  std::map<std::string, IdSet> docs_of;
};

// Words of 2 to 4 letters over "A".."F", so that prefixes and ranges cover
// many of them.
Corpus make_corpus(std::mt19937& rng, int words, int docs) {
  Corpus c;
  std::set<std::string> seen;
  std::uniform_int_distribution<int> len(2, 5), letter(0, 5);
  while (static_cast<int>(seen.size()) < words) {
    std::string w;
    int n = len(rng);
    for (int i = 0; i < n; ++i) w += static_cast<char>('A' + letter(rng));
    seen.insert(w);
  }
  c.vocab.assign(seen.begin(), seen.end());
  std::uniform_int_distribution<int> pick(0, words - 1), per(3, 12);
  for (int d = 1; d <= docs; ++d) {
    int n = per(rng);
    for (int i = 0; i < n; ++i) c.docs_of[c.vocab[static_cast<size_t>(pick(rng))]].insert(static_cast<uint64_t>(d));
  }
  return c;
}

// The ids of one term as the engine defines them: an exact word, a prefix
// ("AB@"), or a range "A:C" (keywords not below A whose first |C|
// characters are not above C).
IdSet term_ids(const Corpus& c, const std::string& term) {
  IdSet r;
  auto add = [&](const std::string& w) {
    auto it = c.docs_of.find(w);
    if (it != c.docs_of.end()) r.insert(it->second.begin(), it->second.end());
  };
  size_t colon = term.find(':');
  if (colon != std::string::npos) {
    std::string a = term.substr(0, colon), b = term.substr(colon + 1);
    for (const auto& w : c.vocab)
      if (w >= a && w.substr(0, b.size()) <= b) add(w);
  } else if (term.back() == '@') {
    std::string p = term.substr(0, term.size() - 1);
    for (const auto& w : c.vocab)
      if (w.compare(0, p.size(), p) == 0) add(w);
  } else {
    add(term);
  }
  return r;
}

std::string random_term(std::mt19937& rng, const Corpus& c) {
  std::uniform_int_distribution<int> kind(0, 9), letter(0, 5);
  std::uniform_int_distribution<size_t> pick(0, c.vocab.size() - 1);
  int k = kind(rng);
  auto pfx = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + letter(rng));
    return s;
  };
  if (k < 5) return c.vocab[pick(rng)];
  if (k < 8) return pfx(1 + letter(rng) % 3) + "@";
  std::string a = pfx(1 + letter(rng) % 2), b = pfx(1 + letter(rng) % 2);
  if (b < a) std::swap(a, b);
  return a + ":" + b;
}

TEST_F(Find, CorpusCriteriaMatchBruteForceSets) {
  std::mt19937 rng(20261217);
  Corpus c = make_corpus(rng, 2000, 10000);
  for (const auto& e : c.docs_of)
    for (uint64_t id : e.second) put_word(kText, e.first, static_cast<uint32_t>(id));
  IdSet current;  // the base's current list as the brute force sees it
  std::uniform_int_distribution<int> groups(1, 3), terms(1, 3), coin(0, 3);
  for (int n = 0; n < 500; ++n) {
    std::string crit;
    IdSet want;
    bool empty_group = false;
    int ng = groups(rng);
    for (int g = 0; g < ng; ++g) {
      IdSet u;
      int nt = terms(rng);
      for (int t = 0; t < nt; ++t) {
        std::string term = random_term(rng, c);
        crit += (t ? "+" : (g ? "," : "")) + term;
        IdSet ids = term_ids(c, term);
        u.insert(ids.begin(), ids.end());
      }
      if (u.empty()) empty_group = true;
      if (g == 0) {
        want = u;
      } else {
        IdSet x;
        std::set_intersection(want.begin(), want.end(), u.begin(), u.end(),
                              std::inserter(x, x.end()));
        want = x;
      }
    }
    if (coin(rng) == 0) {
      std::string term = random_term(rng, c);
      crit += ",-" + term;
      for (uint64_t id : term_ids(c, term)) want.erase(id);
    }
    Result r = find(crit);
    if (empty_group) {
      ASSERT_EQ(r.cond(), 888) << crit;
      ASSERT_EQ(r.code(), 217) << crit;
      ASSERT_EQ(list(), current) << crit;  // nothing changed
      continue;
    }
    ASSERT_EQ(r.cond(), 0) << crit << " code " << r.code();
    ASSERT_EQ(r.count(), static_cast<int32_t>(want.size())) << crit;
    if (!want.empty()) current = want;
    ASSERT_EQ(list(), current) << crit;
  }
}

TEST_F(Find, CombinationWithKeptListsMatchesSetAlgebra) {
  const std::map<std::string, IdSet> words = {
      {"RED", {1, 2, 3, 5, 8}}, {"BLUE", {2, 5, 9}}, {"GREEN", {3, 9, 10}}};
  for (const auto& e : words)
    for (uint64_t id : e.second) put_word(kText, e.first, static_cast<uint32_t>(id));
  struct Case {
    const char* first;
    const char* then;
    IdSet want;
  } cases[] = {
      {"RED", "*,BLUE", {2, 5}},
      {"RED", "*+BLUE", {1, 2, 3, 5, 8, 9}},
      {"RED", "*-BLUE", {1, 3, 8}},
      {"RED", "*,-BLUE", {1, 3, 8}},
      {"RED", "*,BLUE+GREEN", {2, 3, 5}},
      {"BLUE", "*+NOSUCH", {2, 5, 9}},        // OR with nothing: the kept list
      {"BLUE", "*-NOSUCH", {2, 5, 9}},        // AND NOT nothing: the kept list
      {"RED,-BLUE+GREEN", "*", {1, 8}},       // first AND NOT (second OR third)
  };
  for (const auto& c : cases) {
    ASSERT_EQ(find(c.first).cond(), 0) << c.first;
    Result r = find(c.then);
    ASSERT_EQ(r.cond(), 0) << c.then << " " << r.code();
    EXPECT_EQ(list(), c.want) << c.first << " then " << c.then;
  }
  // Count only: the count comes back, the lists stay.
  ASSERT_EQ(find("RED").cond(), 0);
  Result c = find("~BLUE+GREEN");
  ASSERT_EQ(c.cond(), 0);
  EXPECT_EQ(c.count(), 5);
  EXPECT_EQ(list(), words.at("RED"));
  c = find("~*,BLUE");
  EXPECT_EQ(c.count(), 2);
  EXPECT_EQ(list(), words.at("RED"));
  // "*" alone rewinds the current list and searches nothing.
  c = find("*");
  ASSERT_EQ(c.cond(), 0);
  EXPECT_EQ(vkf_get_i32(c.st, VKF_ST_FORM), 5);
  EXPECT_EQ(list(), words.at("RED"));
  // "*" followed by the digit 2 combines with the list before the previous.
  ASSERT_EQ(find("GREEN").cond(), 0);
  ASSERT_EQ(find("BLUE").cond(), 0);
  ASSERT_EQ(find("*2,BLUE").cond(), 0);
  EXPECT_EQ(list(), (IdSet{2, 5}));
  // "*1" as operand: the current list combined with the previous one.
  ASSERT_EQ(find("RED").cond(), 0);
  ASSERT_EQ(find("BLUE").cond(), 0);
  ASSERT_EQ(find("*,*1").cond(), 0);
  EXPECT_EQ(list(), (IdSet{2, 5}));
  // An AND whose second group is empty fails even though the first has ids.
  Result r = find("RED,NOSUCH");
  EXPECT_EQ(r.cond(), 888);
  EXPECT_EQ(r.code(), 217);
  // An excluded word reports -201 instead.
  r = find("RED,THE");
  EXPECT_EQ(r.code(), -201);
}

TEST_F(Find, ResultAboveTheTriggerIsABitmapWithTheSameIds) {
  // 95,000 ids: above the 90,000 trigger of a table with 131,072 ids of
  // bitmap capacity.
  open_base(2);
  IdSet want;
  for (uint32_t id = 1; id <= 95000; ++id) {
    put_word(kText, id % 2 ? "ODD" : "EVEN", id);
    want.insert(id);
  }
  put_word(kText, "SOLO", 7);
  Result r = find("ODD+EVEN");
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.count(), 95000);
  EXPECT_LT(lcb()->list_form[VKF_CUR], 0);
  EXPECT_EQ(-lcb()->list_form[VKF_CUR], 131072 / 8) << "the whole capacity";
  EXPECT_EQ(list(), want);
  // Below the trigger the same ids come as an RC list.
  r = find("ODD");
  ASSERT_EQ(r.cond(), 0);
  EXPECT_EQ(lcb()->list_form[VKF_CUR], 47500);
  // A kept bitmap combines like any list.
  ASSERT_EQ(find("ODD+EVEN").cond(), 0);
  ASSERT_EQ(find("*,SOLO").cond(), 0);
  EXPECT_EQ(list(), (IdSet{7}));
}

TEST_F(Find, UndoBringsBackEarlierListsThenFails) {
  put_word(kText, "ONE", 1);
  put_word(kText, "TWO", 2);
  put_word(kText, "THREE", 3);
  ASSERT_EQ(find("ONE").cond(), 0);
  ASSERT_EQ(find("TWO").cond(), 0);
  ASSERT_EQ(find("THREE").cond(), 0);
  EXPECT_EQ(list(), (IdSet{3}));
  ASSERT_EQ(find("<").cond(), 0);
  ASSERT_EQ(find("<").cond(), 0);
  EXPECT_EQ(list(), (IdSet{1}));
  Result r = find("<");
  EXPECT_EQ(r.cond(), 888);
  EXPECT_EQ(r.code(), 205);
}

TEST_F(Find, ProximityWindowsMatchHandPlacedPositions) {
  // Record: positions of A and B.
  struct Doc {
    uint32_t id;
    std::vector<int> a, b;
  } docs[] = {
      {1, {10}, {13}},  // B three after A
      {2, {10}, {14}},  // four after: too far
      {3, {13}, {10}},  // B before A
      {4, {10}, {10}},  // same position never matches (separate keys below)
      {5, {5, 40}, {7, 41}},
  };
  for (const auto& d : docs) {
    for (int p : d.a) put_word(kProx, "A", d.id, p);
    for (int p : d.b)
      if (!(d.id == 4)) put_word(kProx, "B", d.id, p);
  }
  put_word(kProx, "B", 4, 11);
  put_word(kProx, "C", 4, 10);
  struct Case {
    const char* crit;
    std::set<uint32_t> records;
  } cases[] = {
      {"A,/3/B", {1, 4, 5}},
      {"A,|3|B", {1, 3, 4, 5}},
      {"A,/1/B", {4, 5}},
      {"A,B", {1, 2, 3, 4, 5}},  // no distance: both words anywhere
  };
  for (const auto& c : cases) {
    Result r = find(c.crit, 1, kProx);
    ASSERT_EQ(r.cond(), 0) << c.crit << " " << r.code();
    std::set<uint32_t> got;
    for (uint64_t e : list()) got.insert(lcb()->list_table[VKF_CUR] < 0 ? static_cast<uint32_t>(e >> 32) : static_cast<uint32_t>(e));
    EXPECT_EQ(got, c.records) << c.crit;
  }
  // The windows of an ordered match: record 1 from 10 over 3 positions.
  ASSERT_EQ(find("A,/3/B", 1, kProx).cond(), 0);
  EXPECT_LT(lcb()->list_table[VKF_CUR], 0);
  EXPECT_TRUE(lcb()->list_flags[VKF_CUR] & 2);
  EXPECT_TRUE(list().count((uint64_t{1} << 32) | (10 * 1000 + 3)));
  // A first distance relates new words to the kept windows: B within one
  // position after a kept A.
  ASSERT_EQ(find("A", 1, kProx).cond(), 0);
  Result r = find("*,/1/B", 1, kProx);
  ASSERT_EQ(r.cond(), 0) << r.code();
  std::set<uint32_t> recs;
  for (uint64_t e : list()) recs.insert(static_cast<uint32_t>(e >> 32));
  EXPECT_EQ(recs, (std::set<uint32_t>{4, 5}));
  EXPECT_EQ(find("/1/B", 1, kProx).code(), -241);
  // Proximity words combined with a kept proximity list by record.
  ASSERT_EQ(find("A", 1, kProx).cond(), 0);
  ASSERT_EQ(find("*,C", 1, kProx).cond(), 0);
  EXPECT_EQ(list(), (IdSet{4}));
  EXPECT_GT(lcb()->list_table[VKF_CUR], 0);
  struct Bad {
    const char* crit;
    int code;
  } bad[] = {{"A,B,C,A,B,C,A,B", -243}, {"A,B,/2/C", -240}, {"A,/x/B", -215}};
  for (const auto& b : bad) EXPECT_EQ(find(b.crit, 1, kProx).code(), b.code) << b.crit;
}

TEST_F(Find, BadCriteriaFailAndChangeNothing) {
  put_word(kText, "KEEP", 4);
  ASSERT_EQ(find("KEEP").cond(), 0);
  std::string endless(5000, 'X');
  struct Case {
    std::string crit;
    int mode;
    int code;
  } cases[] = {
      {endless, 1, -220},
      {endless, 2, -220},  // untranslated text is not cut either
      {"\"OPEN", 1, -219},
      {"-KEEP", 1, -204},
      {"KEEP+-KEEP", 1, -204},
      {"A:B:C", 1, -206},
      {"KEEP,", 1, -218},
      {"*?KEEP", 1, -235},
      {"*,*1 MORE", 1, 0},  // text after a terminator is not read
      {"*,*1X", 1, -236},
      {"05:123", 1, -208},
      {"A:$B", 1, -226},
      {"!", 1, -218},
  };
  for (const auto& c : cases) {
    vk_lcb before = *lcb();
    Result r = find(c.crit, c.mode);
    if (c.code == 0) continue;
    EXPECT_EQ(r.cond(), 888) << c.crit.substr(0, 20);
    EXPECT_EQ(r.code(), c.code) << c.crit.substr(0, 20);
    EXPECT_EQ(std::memcmp(before.idcount, lcb()->idcount, sizeof before.idcount), 0);
    EXPECT_EQ(std::memcmp(before.list_table, lcb()->list_table, sizeof before.list_table), 0);
    EXPECT_EQ(list(), (IdSet{4})) << c.crit.substr(0, 20);
  }
}

TEST_F(Find, UnreadableKeptBitmapFailsInsteadOfShrinking) {
  for (uint32_t id = 1; id <= 95000; ++id) put_word(kText, "MANY", id);
  put_word(kText, "FEW", 3);
  ASSERT_EQ(find("MANY").cond(), 0);
  ASSERT_LT(lcb()->list_form[VKF_CUR], 0);
  ASSERT_EQ(find("FEW").cond(), 0);
  // The kept bitmap (now the previous list) loses its tail.
  ASSERT_EQ(ftruncate(lcb()->id_file[VKF_PREV], 100), 0);
  vk_lcb before = *lcb();
  struct Case {
    const char* crit;
    int code;
  } cases[] = {
      {"*,*1", 282},    // the kept bitmap as operand
      {"*1,FEW", 258},  // as the earlier list of an AND
      {"*1+FEW", 258},  // and of an OR
      {"*1-FEW", 258},
  };
  for (const auto& c : cases) {
    Result r = find(c.crit);
    EXPECT_EQ(r.cond(), 888) << c.crit;
    EXPECT_EQ(r.code(), c.code) << c.crit;
    EXPECT_EQ(std::memcmp(&before, lcb(), offsetof(vk_lcb, new_id_file)), 0) << c.crit;
  }
}

uint64_t rs(uint32_t pid, uint32_t cid) { return (uint64_t{pid} << 32) | cid; }

TEST_F(Find, RecordSpecificListsCombineWithPlainLists) {
  for (uint32_t id : {1u, 2u, 3u}) put_word(kText, "RED", id);
  const std::pair<uint32_t, uint32_t> xs[] = {{1, 10}, {1, 11}, {2, 12}, {5, 13}, {0, 14}};
  for (const auto& x : xs) put_word(kRs, "X", x.first, static_cast<int>(x.second));
  Result r = find("X", 1, kRs);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.count(), 5);
  EXPECT_EQ(vkf_get_i32(r.st, VKF_ST_FORM), 3) << "distinct parents";
  EXPECT_EQ(r.st[VKF_ST_BITS] & 3, 3) << "record-specific, with an orphan";
  EXPECT_LT(lcb()->list_table[VKF_CUR], 0);
  struct Case {
    const char* first;
    int first_field;
    const char* then;
    int then_field;
    IdSet want;
    bool rs_result;
  } cases[] = {
      {"RED", kText, "*,X", kRs, {rs(1, 10), rs(1, 11), rs(2, 12)}, true},
      {"X", kRs, "*,RED", kText, {1, 2}, false},
      {"X", kRs, "*RS,RED", kText, {rs(1, 10), rs(1, 11), rs(2, 12)}, true},
      {"X", kRs, "*-RED", kText, {rs(0, 14), rs(5, 13)}, true},
      {"RED", kText, "*-X", kRs, {3}, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(find(c.first, 1, c.first_field).cond(), 0) << c.first;
    Result n = find(c.then, 1, c.then_field);
    ASSERT_EQ(n.cond(), 0) << c.first << " then " << c.then << ": " << n.code();
    EXPECT_EQ(list(), c.want) << c.first << " then " << c.then;
    EXPECT_EQ(lcb()->list_table[VKF_CUR] < 0, c.rs_result) << c.first << " then " << c.then;
  }
}

TEST_F(Find, AtAloneSelectsEveryIdOfTheDomain) {
  // Next-id mark 6, free id 3, used id 9 above the mark.
  const uint8_t heads[3][2] = {{1, 6}, {0, 3}, {2, 9}};
  for (const auto& h : heads) {
    uint8_t k[8] = {8, 4, 0xff, h[0], 0, 0, 0, h[1]};
    ilcb_link(kBaseId);
    ASSERT_EQ(open_tree(1), 0);
    vk::_vorqual = 1;
    ASSERT_EQ(putkey(k), 0);
  }
  put_word(kText, "RED", 4);
  Result r = find("@");
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(list(), (IdSet{1, 2, 4, 5, 9}));
  ASSERT_EQ(find("@,-RED").cond(), 0);
  EXPECT_EQ(list(), (IdSet{1, 2, 5, 9}));
  EXPECT_EQ(find("@:B").code(), -226);
}

TEST_F(Find, TablesAndFieldsByName) {
  vktest::close_open_bases();
  std::string name = at("n");
  vktest::write_base(name, vktest::find_base_spec());
  ASSERT_EQ(vktest::open_base(name, 9, false), 0);
  ASSERT_EQ(vktest::put_keys(9, 1, {vktest::kw_key(1, "HELLO", 5)}), 0);
  auto run = [&](const char* table, const char* field) {
    Result r;
    auto bp = vktest::base_param(9, name);
    short t[32], f[16];
    std::memset(t, ' ', sizeof t);
    std::memset(f, ' ', sizeof f);
    std::memcpy(t, table, std::strlen(table));
    std::memcpy(f, field, std::strlen(field));
    short m = 1;
    char kw[] = "HELLO ";
    vk_find(bp.data(), t, &m, r.st, f, reinterpret_cast<short*>(kw));
    return r;
  };
  Result r = run("DOCS", "TITLE");
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(r.count(), 1);
  EXPECT_EQ(run("docs", "title").count(), 1);
  EXPECT_EQ(run("NOPE", "TITLE").code(), -501);
  EXPECT_EQ(run("DOCS", "NOPE").code(), -210);
  EXPECT_EQ(run("DOCS", "CODE").code(), -210) << "a key without a field item";
}

TEST_F(Find, PendingInterruptEndsAnInterruptibleFindWith201) {
  put_word(kText, "RED", 1);
  put_word(kText, "BLUE", 2);
  ASSERT_EQ(find("RED").cond(), 0);
  ASSERT_EQ(dl_sys_arm_interrupt(), 0);
  dl::Status st(0);
  ASSERT_EQ(dl_raise(SIGINT, &st), 0) << st.what();
  Result plain = find("BLUE");  // without flag 1 the interrupt is not looked at
  Result r = find("RED+BLUE", 101);
  // The signal itself may still be on its way: disarm only once it has
  // arrived, or its default action would end the test program.
  for (int i = 0; i < 2000; ++i) {
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGINT)) break;
    usleep(1000);
  }
  usleep(20000);
  dl_sys_poll_interrupt(1);
  dl_sys_disarm_interrupt();
  EXPECT_EQ(plain.cond(), 0);
  EXPECT_EQ(r.cond(), 888);
  EXPECT_EQ(r.code(), 201);
  EXPECT_EQ(list(), (IdSet{2}));
}

TEST_F(Find, TypedFieldRangesAndRelations) {
  for (int v : {-5, 0, 5, 6, 100}) put_int(v, static_cast<uint32_t>(v + 10));
  struct Case {
    const char* crit;
    IdSet want;
  } cases[] = {
      {"5", {15}},        {"0:5", {10, 15}}, {">5", {16, 110}},
      {"<5", {5, 10}},    {"0:", {10, 15, 16, 110}}, {">-6", {5, 10, 15, 16, 110}},
  };
  for (const auto& c : cases) {
    Result r = find(c.crit, 1, kInt);
    ASSERT_EQ(r.cond(), 0) << c.crit << " " << r.code();
    EXPECT_EQ(list(), c.want) << c.crit;
  }
  EXPECT_EQ(find("5@", 1, kInt).code(), -216);
  EXPECT_EQ(find("5X", 1, kInt).code(), -217);
  EXPECT_EQ(find("3000000000", 1, kInt).code(), -227);
}

TEST_F(Find, NumericRangeOnTextTakesOnlyThatManyDigits) {
  const std::pair<const char*, uint32_t> keys[] = {
      {"05", 1}, {"07", 2}, {"100", 3}, {"12", 4}, {"13", 5}, {"12A", 6}};
  for (const auto& k : keys) put_word(kText, k.first, k.second);
  ASSERT_EQ(find("05:12").cond(), 0);
  EXPECT_EQ(list(), (IdSet{1, 2, 4}));
}

TEST_F(Find, PatternsAndKeywordCounts) {
  const std::pair<const char*, uint32_t> keys[] = {
      {"CAT", 1}, {"COAT", 2}, {"CUT", 3}, {"SCAT", 4}, {"CATALOG", 5}, {"COT", 6}, {"BAT", 7}};
  for (const auto& k : keys) put_word(kText, k.first, k.second);
  struct Case {
    const char* crit;
    IdSet want;
  } cases[] = {
      {"C?T", {1, 3, 6}},
      {"C@T", {1, 2, 3, 6}},
      {"@CAT", {1, 4}},
      {"C@T@", {1, 2, 3, 5, 6}},
      {"CAT@", {1, 5}},
      {">CAT", {2, 3, 4, 5, 6}},
      {"<CAT", {7}},
      {"CAT:COAT", {1, 2, 5}},
  };
  for (const auto& c : cases) {
    Result r = find(c.crit);
    ASSERT_EQ(r.cond(), 0) << c.crit << " " << r.code();
    EXPECT_EQ(list(), c.want) << c.crit;
  }
  Result r = find("C@", 10);  // kind 10 counts keywords
  ASSERT_EQ(r.cond(), 0);
  EXPECT_EQ(r.count(), 5);
  r = find("@CAT", 10);
  ASSERT_EQ(r.cond(), 0);
  EXPECT_EQ(r.count(), 2);
  const auto* copy = reinterpret_cast<const char*>(lcb()->word_copy);
  EXPECT_EQ(std::string(copy + sizeof lcb()->word_copy - 8, 8), "CAT     ");
  // Translated criteria are upper-cased; untranslated ones are taken as
  // they are.
  ASSERT_EQ(find("cat").cond(), 0);
  EXPECT_EQ(list(), (IdSet{1}));
  EXPECT_EQ(find("cat", 2).code(), 217);
  EXPECT_EQ(find("CAT,COT", 10).code(), -211);
  EXPECT_EQ(find("*,CAT", 10).code(), -213);
}

// ---- "$" and "&" file words

class FileWords : public Find {
 protected:
  void SetUp() override {
    Find::SetUp();
    for (uint32_t id : {2u, 4u, 6u}) put_word(kText, "EVEN", id);
    put_word(kText, "TWO", 2);
    put_word(kText, "SIX", 6);
    char buf[300];
    tmpdir_ = dl_tmpdir(buf, sizeof buf);
  }
  // An RC list file: the ids, 4 bytes each.
  std::string rc_file(const std::string& path, const std::vector<uint32_t>& ids) {
    std::string b(reinterpret_cast<const char*>(ids.data()), ids.size() * 4);
    dltest::write_file(path, b);
    return path;
  }
  std::string tmpdir_;
};

TEST_F(FileWords, ListFileInTheTemporaryDirectoryIsRead) {
  std::string f = rc_file(at("ids"), {2, 3, 6});
  ASSERT_EQ(f.compare(0, tmpdir_.size(), tmpdir_), 0) << "the test directory lies in " << tmpdir_;
  Result r = find("$" + f + ",EVEN", 2);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(list(), (IdSet{2, 6}));
  // A value file: each 32-byte value is a word.
  std::string values = std::string("TWO") + std::string(29, ' ') + "SIX" + std::string(29, ' ');
  dltest::write_file(at("vals"), values);
  r = find("&" + at("vals"), 2);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(list(), (IdSet{2, 6}));
}

TEST_F(FileWords, FilesOutsidePermittedDirectoriesAreRefused) {
  std::string good = rc_file(at("ids"), {2});
  ASSERT_EQ(symlink(good.c_str(), at("link").c_str()), 0);
  ASSERT_EQ(mkdir(at("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir_.c_str(), at("dirlink").c_str()), 0);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  std::string other = rc_file(at("other"), {2});
  ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  const std::string cases[] = {
      "/etc/passwd",
      at("link"),                 // a symbolic link to a good file
      at("sub/../ids"),           // through ".."
      at("dirlink") + "/ids",     // through a linked directory
      at("fifo"),                 // not a regular file (opening would block)
      other,                      // another user's file in the temporary directory
      at("missing"),
  };
  ASSERT_EQ(find("EVEN").cond(), 0);
  for (const auto& name : cases) {
    for (const char* mark : {"$", "&"}) {
      Result r = find(mark + name, 2);
      EXPECT_EQ(r.cond(), 888) << mark << name;
      EXPECT_EQ(r.code(), 270) << mark << name;
      EXPECT_EQ(list(), (IdSet{2, 4, 6})) << mark << name;
    }
  }
}

TEST_F(FileWords, ListDirectorySettingAdmitsItsFiles) {
  ASSERT_EQ(mkdir(at("lists").c_str(), 0700), 0);
  std::string f = rc_file(at("lists/ids"), {4});
  ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);  // any owner under the list directory
  EXPECT_EQ(find("$" + f, 2).code(), 270);
  setenv("VORQUAL_LIST_DIR", at("lists").c_str(), 1);
  Result r = find("$" + f, 2);
  unsetenv("VORQUAL_LIST_DIR");
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(list(), (IdSet{4}));
}

TEST_F(FileWords, MoreThan255NamedFilesAreRefused) {
  // A short name directly in the temporary directory keeps 256 words
  // within the criteria's 4096 bytes.
  std::string f = rc_file(tmpdir_ + "/v" + std::to_string(getpid()), {2});
  struct Unlink {
    std::string f;
    ~Unlink() { unlink(f.c_str()); }
  } unlink_later{f};
  std::string crit;
  for (int i = 0; i < 256; ++i) crit += (i ? "+$" : "$") + f;
  ASSERT_LT(crit.size(), 4096u) << "the temporary directory's name is too long for this test";
  Result r = find(crit, 2);
  EXPECT_EQ(r.code(), 230);
  crit = crit.substr(0, crit.rfind('+'));
  r = find(crit, 2);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(list(), (IdSet{2}));
}

TEST_F(FileWords, ListFileOfTheOtherKindIsRefused) {
  std::string rs(17, '\0');  // 8n + 1 bytes: RS entries
  dltest::write_file(at("rs"), rs);
  EXPECT_EQ(find("$" + at("rs"), 2).code(), 221);
  dltest::write_file(at("odd"), std::string(7, '\0'));  // no list size at all
  EXPECT_EQ(find("$" + at("odd"), 2).code(), 270);
  // A bitmap file: the bitmap and two zero bytes.
  std::string map(8, '\0');
  map[0] = 0x02;  // id 2
  map[5] = 0x01;  // id 41
  dltest::write_file(at("map"), map + std::string(2, '\0'));
  Result r = find("$" + at("map") + "+TWO", 2);
  ASSERT_EQ(r.cond(), 0) << r.code();
  EXPECT_EQ(list(), (IdSet{2, 41}));
}

}  // namespace
