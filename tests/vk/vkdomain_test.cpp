// Domain and keyword maintenance: how a text field becomes keyword keys
// (numbers with thousands separators, compounds, excluded words, positions,
// the null keyword of an empty field, whole-field and phonetic items) and
// how updates change only what changed.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkmaintbase.h"
#include "vkconv.h"

namespace {

using vkmt::Row;

constexpr int kId = 51;

// Word and position (0 without a suffix) of every keyword key of one prefix.
struct Kw {
  std::string word;
  uint32_t pos;
  bool operator<(const Kw& o) const { return word != o.word ? word < o.word : pos < o.pos; }
  bool operator==(const Kw& o) const { return word == o.word && pos == o.pos; }
};

class Keywords : public dltest::TempDirTest {
 protected:
  void open_with(const vktest::RootSpec& spec) {
    vktest::write_base(at("k"), spec);
    ASSERT_EQ(vktest::open_base(at("k"), kId), 0);
    base_ = vktest::base_param(kId, at("k"));
  }
  void TearDown() override {
    vktest::close_open_bases();
    vk::_vorqual = 0;
  }
  // Keyword keys of field prefix `prefix`, sorted.
  std::vector<Kw> words(int prefix) {
    std::vector<Kw> out;
    for (const auto& k : vkmt::tree_keys(kId, 1)) {
      if ((k.size() != 40 && k.size() != 44) || k[1] != 36) continue;
      if (((k[2] << 8) | k[3]) != prefix) continue;
      std::string w(k.begin() + 4, k.begin() + 36);
      while (!w.empty() && w.back() == ' ') w.pop_back();
      out.push_back({w, k.size() == 44 ? vk_get_be32(k.data() + 40) : 0});
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<short> base_;
};

TEST_F(Keywords, TextIsSplitIntoWordsAsReadersExpect) {
  struct Case {
    const char* title;
    std::vector<Kw> plain;  // field 1, no suffix
    std::vector<Kw> prox;   // field 2, positions
  } cases[] = {
      {"1,234 items", {{"1234", 0}, {"ITEMS", 0}}, {{"1234", 1000}, {"ITEMS", 2000}}},
      {"1,23", {{"1", 0}, {"23", 0}}, {{"1", 1000}, {"23", 2000}}},
      {"1,234,567", {{"1234567", 0}}, {{"1234567", 1000}}},
      {"e-mail", {{"E", 0}, {"E-MAIL", 0}, {"MAIL", 0}},
       {{"E", 1000}, {"E-MAIL", 2000}, {"MAIL", 2000}}},
      {"the cat", {{"CAT", 0}}, {{"CAT", 2000}}},
      {"3.14 pi", {{"3.14", 0}, {"PI", 0}}, {{"3.14", 1000}, {"PI", 2000}}},
      {"at&t don't", {{"AT&T", 0}, {"DON'T", 0}}, {{"AT&T", 1000}, {"DON'T", 2000}}},
      {"end. (x)", {{"END", 0}, {"X", 0}}, {{"END", 1000}, {"X", 2000}}},
      {"a/b-c", {{"A", 0}, {"A/B-C", 0}, {"B", 0}, {"C", 0}},
       {{"A", 1000}, {"A/B-C", 3000}, {"B", 2000}, {"C", 3000}}},
  };
  open_with(vkmt::docs_spec());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string code = "R" + std::to_string(n++);
    Row r(code, c.title);
    ASSERT_EQ(vkmt::add(base_, r).cond(), 0);
    std::vector<Kw> plain = c.plain, prox = c.prox;
    std::sort(plain.begin(), plain.end());
    std::sort(prox.begin(), prox.end());
    EXPECT_EQ(words(1), plain);
    EXPECT_EQ(words(2), prox);
    ASSERT_EQ(vkmt::del(base_, r).cond(), 0);
    EXPECT_TRUE(words(1).empty());
  }
}

TEST_F(Keywords, EmptyFieldGetsTheNullKeywordUntilItHasWords) {
  open_with(vkmt::docs_spec());
  Row empty("E1", "");
  ASSERT_EQ(vkmt::add(base_, empty).cond(), 0);
  std::vector<Kw> null_kw = {{"", 0}};
  EXPECT_EQ(words(1), null_kw);
  Row filled("E1", "word");
  ASSERT_EQ(vkmt::upd(base_, empty, filled).cond(), 0);
  std::vector<Kw> word = {{"WORD", 0}};
  EXPECT_EQ(words(1), word);
  // And back: the words go, the null keyword returns.
  ASSERT_EQ(vkmt::upd(base_, filled, empty).cond(), 0);
  EXPECT_EQ(words(1), null_kw);
  // An all-excluded field is empty too.
  Row excluded("E2", "the and");
  ASSERT_EQ(vkmt::add(base_, excluded).cond(), 0);
  std::vector<Kw> two_null = {{"", 0}, {"", 0}};
  EXPECT_EQ(words(1), two_null);
}

TEST_F(Keywords, ItemFlagsChooseTheKeywordForm) {
  // Field 3 over the BODY bytes with the flags of each case.
  struct Case {
    int flags;
    const char* body;
    std::vector<Kw> want;
  } cases[] = {
      {0x0020, "whole Value", {{"WHOLE VALUE", 0}}},         // whole field, translated
      {0x0020 | 0x0010, "whole Value", {{"whole Value", 0}}},  // whole field, raw
      {0x0010, "Mixed case", {{"Mixed", 0}, {"case", 0}}},    // raw words
      {0x0040, "the end", {{"END", 0}, {"THE", 0}}},          // excluded words kept
      {0x0008, "rec", {{"REC", 9}}},                           // record-number suffix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    vktest::close_open_bases();
    open_with(vkmt::docs_spec(c.flags));
    Row r("F1", "x", 0, c.body);
    ASSERT_EQ(vkmt::put_row(base_, 1, r.b, nullptr, 0, 9).cond(), 0);
    std::vector<Kw> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(words(3), want);
  }
}

TEST_F(Keywords, PhoneticOptionAddsAndDeletesTheTwin) {
  open_with(vkmt::docs_spec(0x0080));
  Row r("P1", "x", 0, "robert");
  ASSERT_EQ(vkmt::add(base_, r).cond(), 0);
  std::vector<Kw> word = {{"ROBERT", 0}};
  EXPECT_EQ(words(3), word);
  // The twin: the key qvlsoundex makes of the word's key (the code padded
  // to 4 bytes, then the id).
  std::vector<uint8_t> kw(48, 0);  // qvlsoundex reads 8 bytes from byte 36
  kw[0] = 40;
  kw[1] = 36;
  kw[3] = 3;
  std::memcpy(kw.data() + 4, "ROBERT", 6);
  kw[39] = 1;
  std::vector<uint8_t> twin(kw.size() + 8, 0);
  ASSERT_GT(qvlsoundex(reinterpret_cast<char*>(kw.data()), reinterpret_cast<char*>(twin.data()), 1), 0);
  twin.resize(twin[0]);
  EXPECT_EQ(twin.size(), 12u);
  auto has_twin = [&] {
    for (const auto& k : vkmt::tree_keys(kId, 1))
      if (k == twin) return true;
    return false;
  };
  EXPECT_TRUE(has_twin());
  ASSERT_EQ(vkmt::del(base_, r).cond(), 0);
  EXPECT_TRUE(words(3).empty());
  EXPECT_FALSE(has_twin());
}

TEST_F(Keywords, IdSiKeyAndSiRecordFollowTheRow) {
  open_with(vkmt::docs_spec());
  ASSERT_EQ(vkmt::add(base_, Row("AB12", "x")).cond(), 0);
  // ID:SI key: the SI value as in the row and the id 1.
  std::vector<uint8_t> idsi = {16, 4, 0, 0, 'A', 'B', '1', '2', ' ', ' ', ' ', ' ', 0, 0, 0, 1};
  bool found = false;
  for (const auto& k : vkmt::tree_keys(kId, 1)) found = found || k == idsi;
  EXPECT_TRUE(found);
  // SI record of id 1 in the identifier file.
  EXPECT_EQ(dltest::read_file(at("k0002")).substr(0, 8), "AB12    ");
}

TEST_F(Keywords, SiMoveThatFailsToAddRestoresTheOldEntries) {
  // Kind flags 0: a changed SI value moves the row's domain entries. The
  // new image's document cannot be read, so the add fails.
  vktest::RootSpec spec = vkmt::docs_spec(0x0200);
  spec.find.tables[0].si[0].kind_flags = 0;
  open_with(spec);
  dltest::write_file(at("a.txt"), "document");
  Row from("M1", "old words", 0, at("a.txt"));
  ASSERT_EQ(vkmt::add(base_, from).cond(), 0);
  auto before = words(1);
  Row to("M2", "new", 0, at("missing.txt"));
  vkmt::Put u = vkmt::upd(base_, from, to);
  EXPECT_EQ(u.cond(), 999);
  EXPECT_EQ(u.code(), 145);
  EXPECT_EQ(words(1), before);
  std::vector<Kw> doc = {{"DOCUMENT", 0}};
  EXPECT_EQ(words(3), doc);
  // A move that succeeds: the entries follow the new image.
  Row n1("N1", "nold", 0, at("a.txt"));
  ASSERT_EQ(vkmt::add(base_, n1).cond(), 0);
  Row n2("N2", "nnew", 0, at("a.txt"));
  ASSERT_EQ(vkmt::upd(base_, n1, n2).cond(), 0);
  auto now = words(1);
  auto has = [&](const char* w) {
    for (const Kw& k : now)
      if (k.word == w) return true;
    return false;
  };
  EXPECT_TRUE(has("NNEW"));
  EXPECT_FALSE(has("NOLD"));
}

}  // namespace
