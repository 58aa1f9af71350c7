// The keyword find qvlfind over rows indexed through dbiput: random nested
// criteria under both precedences against an oracle, the calls the
// evaluation makes, syntax failures in the status, auto-backout with the
// keyword that found nothing, same-list joins, undo, and the 8217 report
// bounded by the status array.
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkmaintbase.h"
#include "vk/vktraced.h"
#include "vkinfo.h"
#include "vkkwfind.h"

namespace {

using vkmt::Row;
using Ids = std::set<int>;

constexpr int kId = 43;
constexpr int kStatusWords = 21;
constexpr int kAndFirst = 5;  // mode kind: AND before OR
constexpr int kOrFirst = 3;   // OR before AND

const std::vector<std::string> kVocab = {"amber", "birch", "cedar", "delta", "ember",
                                         "fjord", "grove", "heath", "inlet", "juniper"};

std::string code_of(int i) {
  char c[16];
  std::snprintf(c, sizeof c, "C%07d", i);
  return c;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Result {
  short st[kStatusWords] = {0};
  std::vector<std::string> codes;  // qualified rows, when the find succeeded
  int cond() const { return st[0]; }
  int code() const { return st[VK_ST_CODE]; }
  int32_t count() const { return vkf_get_i32(st, VKF_ST_QCOUNT); }
  bool no_keyword() const { return st[0] == VKF_FAIL && (st[VK_ST_CODE] == 217 || st[VK_ST_CODE] == -201); }
  std::string bytes30() const {
    const char* b = reinterpret_cast<const char*>(st) + 30;
    return std::string(b, strnlen(b, 12));
  }
};

class KeywordFind : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::write_base(at("k"), vkmt::docs_spec());
    ASSERT_EQ(vktest::open_base(at("k"), kId), 0);
    base_ = vktest::base_param(kId, at("k"));
  }
  void TearDown() override { vktest::close_open_bases(); }

  void add_rows(int n, unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < n; ++i) {
      std::set<std::string> words;
      int k = 1 + static_cast<int>(rng() % 4);
      std::string title;
      for (int w = 0; w < k; ++w) {
        const std::string& word = kVocab[rng() % kVocab.size()];
        title += (title.empty() ? "" : " ") + word;
        words.insert(word);
      }
      add_row(title, words);
    }
  }
  void add_row(const std::string& title, const std::set<std::string>& words) {
    int i = static_cast<int>(rows_.size());
    vkmt::Put p = vkmt::add(base_, Row(code_of(i), title, i));
    ASSERT_EQ(p.cond(), 0) << p.code();
    rows_.push_back(words);
  }

  // qvlfind on table 1, field 1; the status and, on success, the codes of
  // the qualified rows. `tag` is written over the first status bytes.
  Result find(const std::string& criteria, int mode, const std::string& tag = "") {
    Result r;
    std::memcpy(r.st, tag.data(), std::min(tag.size(), sizeof r.st));
    short t[17] = {1};
    short fld[16] = {1};
    short m = static_cast<short>(mode);
    std::vector<short> kw(criteria.size() / 2 + 2, 0);
    std::memcpy(kw.data(), criteria.data(), criteria.size());
    qvlfind(base_.data(), t, &m, r.st, fld, kw.data());
    if (r.st[0] == 0) r.codes = current();
    return r;
  }
  // The codes of the current list.
  std::vector<std::string> current() {
    short st[16] = {0};
    short m = QVLGET_RESET;
    int zero = 0;
    char dummy[16];
    qvlget(base_.data(), &m, st, dummy, &zero);
    if (st[0]) return {};
    std::vector<std::string> out;
    for (;;) {
      short g[16] = {0};
      short mode = QVLGET_NORMAL;
      int count = 256;
      std::vector<char> target(256 * 16, 0);
      qvlget(base_.data(), &mode, g, target.data(), &count);
      if (g[0]) break;
      int n = vkf_get_i32(g, VKF_ST_QCOUNT);
      int len = g[13];
      for (int i = 0; i < n && len > 0; ++i)
        out.emplace_back(target.data() + static_cast<size_t>(i) * len, static_cast<size_t>(len));
      if (n < count) break;
    }
    return out;
  }
  std::vector<std::string> codes(const Ids& ids) {
    std::vector<std::string> out;
    for (int i : ids) out.push_back(code_of(i));
    return out;
  }
  Ids with(const std::string& word) {
    Ids s;
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].count(word)) s.insert(static_cast<int>(i));
    return s;
  }

  std::vector<short> base_;
  std::vector<std::set<std::string>> rows_;
};

// ---- random criteria and their oracle

struct Term {
  int op = 0;                // 0 first, 1 NOT, 2 AND NOT, 3 OR NOT, 4 AND, 5 OR
  std::string text;          // the operand as written
  std::string word;          // a plain word ("" for a group or a range)
  std::string lo, hi;        // a range
  std::vector<Term> group;   // a group
  bool is_group = false;
};

class Criteria {
 public:
  explicit Criteria(unsigned seed) : rng_(seed) {}

  std::vector<Term> expression(int depth) {
    std::vector<Term> out;
    int n = 1 + static_cast<int>(rng_() % (depth > 1 ? 3 : 4));
    for (int i = 0; i < n; ++i) {
      Term t;
      if (i == 0) t.op = rng_() % 5 == 0 ? 1 : 0;
      else t.op = 2 + static_cast<int>(rng_() % 4);
      if (depth < 3 && rng_() % 4 == 0) {
        t.is_group = true;
        t.group = expression(depth + 1);
      } else {
        operand(&t);
      }
      out.push_back(std::move(t));
    }
    return out;
  }

  std::string render(const std::vector<Term>& e) {
    std::string s;
    for (const Term& t : e) {
      s += op_text(t.op);
      s += t.is_group ? "(" + render(t.group) + ")" : t.text;
    }
    return s;
  }

 private:
  std::string pick(const std::vector<const char*>& v) { return v[rng_() % v.size()]; }
  std::string op_text(int op) {
    switch (op) {
      case 1: return pick({"NOT ", "not "});
      case 2: return pick({" AND NOT ", ",-", " NOT ", " and not "});
      case 3: return pick({" OR NOT ", "+-", " or not "});
      case 4: return pick({" AND ", ",", " ", ", ", " and "});
      case 5: return pick({" OR ", "+", " + ", " or "});
      default: return "";
    }
  }
  std::string cased(const std::string& w) {
    switch (rng_() % 3) {
      case 0: return w;
      case 1: return upper(w);
      default: {
        std::string c = w;
        c[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
        return c;
      }
    }
  }
  void operand(Term* t) {
    int r = static_cast<int>(rng_() % 20);
    if (r == 0) {
      t->word = "zulu";  // in no row
      t->text = cased(t->word);
      return;
    }
    if (r == 1) {
      // A range of vocabulary words.
      std::string a = kVocab[rng_() % kVocab.size()], b = kVocab[rng_() % kVocab.size()];
      if (a > b) std::swap(a, b);
      t->lo = a;
      t->hi = b;
      t->text = cased(a) + pick({":", " TO ", " THRU ", " to "}) + cased(b);
      return;
    }
    t->word = kVocab[rng_() % kVocab.size()];
    t->text = r < 5 ? "\"" + cased(t->word) + "\"" : cased(t->word);
  }
  std::mt19937 rng_;
};

struct Oracle {
  const std::vector<std::set<std::string>>& rows;
  bool or_first;

  Ids all() const {
    Ids s;
    for (size_t i = 0; i < rows.size(); ++i) s.insert(static_cast<int>(i));
    return s;
  }
  static Ids both(const Ids& a, const Ids& b) {
    Ids s;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(s, s.end()));
    return s;
  }
  static Ids minus(const Ids& a, const Ids& b) {
    Ids s;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(s, s.end()));
    return s;
  }
  static Ids either(Ids a, const Ids& b) {
    a.insert(b.begin(), b.end());
    return a;
  }
  // A term's own set: NOT and OR NOT negate it.
  Ids operand(const Term& t) const {
    Ids s;
    if (t.is_group) {
      s = eval(t.group);
    } else {
      for (size_t i = 0; i < rows.size(); ++i)
        for (const std::string& w : rows[i])
          if ((!t.word.empty() && w == t.word) ||
              (t.word.empty() && upper(w) >= upper(t.lo) && upper(w) <= upper(t.hi)))
            s.insert(static_cast<int>(i));
    }
    return t.op == 1 || t.op == 3 ? minus(all(), s) : s;
  }
  // AND before OR: chains of AND and AND NOT terms joined by OR (OR NOT).
  // OR before AND: groups of OR and OR NOT terms joined by AND (AND NOT).
  Ids eval(const std::vector<Term>& e) const {
    std::vector<std::pair<int, Ids>> parts;
    for (const Term& t : e) {
      Ids x = operand(t);
      bool starts = or_first ? (t.op == 2 || t.op == 4) : (t.op == 3 || t.op == 5);
      if (parts.empty() || starts) {
        parts.emplace_back(t.op, std::move(x));
        continue;
      }
      Ids& cur = parts.back().second;
      if (or_first) cur = either(cur, x);
      else cur = t.op == 4 ? both(cur, x) : minus(cur, x);
    }
    Ids r = parts[0].second;
    for (size_t i = 1; i < parts.size(); ++i) {
      const Ids& x = parts[i].second;
      if (!or_first) r = either(r, x);
      else r = parts[i].first == 4 ? both(r, x) : minus(r, x);
    }
    return r;
  }
};

TEST_F(KeywordFind, RandomNestedCriteriaGiveTheOracleSets) {
  add_rows(240, 77);
  Criteria gen(2026);
  for (int k = 0; k < 1000; ++k) {
    std::vector<Term> e = gen.expression(0);
    std::string text = gen.render(e);
    for (int mode : {kAndFirst, kOrFirst}) {
      Oracle o{rows_, mode == kOrFirst};
      Ids want = o.eval(e);
      SCOPED_TRACE(text + (mode == kOrFirst ? "  [OR before AND]" : "  [AND before OR]"));
      Result r = find(text + ";", mode);
      if (want.empty()) {
        EXPECT_TRUE(r.no_keyword() || (r.cond() == 0 && r.count() == 0))
            << "status " << r.cond() << "/" << r.code() << " count " << r.count();
      } else {
        ASSERT_EQ(r.cond(), 0) << r.code();
        EXPECT_EQ(r.count(), static_cast<int32_t>(want.size()));
        EXPECT_EQ(r.codes, codes(want));
      }
      if (HasFailure()) return;
    }
  }
}

TEST_F(KeywordFind, AndBeforeOrSearchesTheAndChainThenOrsTheRest) {
  add_row("amber birch", {"amber", "birch"});
  add_row("cedar", {"cedar"});
  add_row("amber", {"amber"});
  vktest::traced(
      tmp_, "PARMS=qvlfind",
      [&] {
        Result r = find("AMBER AND BIRCH OR CEDAR;", 12800 + kAndFirst);
        EXPECT_EQ(r.cond(), 0);
        EXPECT_EQ(r.codes, codes({0, 1}));
        EXPECT_EQ(qvl_eval_calls(), 2);
        Result o = find("AMBER AND BIRCH OR CEDAR;", 12800 + kOrFirst);
        EXPECT_EQ(o.codes, codes({0}));
        EXPECT_EQ(qvl_eval_calls(), 1);
      },
      [](const std::string& log) {
        size_t a = log.find("find_keywords: Calling vk_find mode 401 argument AMBER,BIRCH ");
        size_t b = log.find("find_keywords: Calling vk_find mode 1201 argument *+CEDAR ");
        EXPECT_NE(a, std::string::npos) << log;
        EXPECT_NE(b, std::string::npos) << log;
        EXPECT_LT(a, b);
      });
}

TEST_F(KeywordFind, CallsOfTypicalCriteria) {
  add_row("amber birch cedar", {"amber", "birch", "cedar"});
  add_row("birch", {"birch"});
  struct Case {
    const char* criteria;
    int mode;
    int calls;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"amber;", kAndFirst, 1, {0}},
      {"(amber OR birch) AND cedar;", kAndFirst, 1, {0}},
      {"NOT amber;", kAndFirst, 1, {1}},
      {"NOT amber AND birch;", kAndFirst, 1, {1}},
      {"amber OR birch;", kAndFirst, 1, {0, 1}},
      {"birch AND NOT (amber AND zulu);", kAndFirst, 2, {0, 1}},
      {"zulu AND amber OR birch;", kAndFirst, 2, {0, 1}},
      {"amber AND birch OR cedar;", kOrFirst, 1, {0}},
  };
  for (const Case& c : cases) {
    Result r = find(c.criteria, c.mode);
    EXPECT_EQ(r.cond(), 0) << c.criteria << " code " << r.code();
    EXPECT_EQ(r.codes, codes(Ids(c.rows.begin(), c.rows.end()))) << c.criteria;
    EXPECT_EQ(qvl_eval_calls(), c.calls) << c.criteria;
  }
}

TEST_F(KeywordFind, SyntaxFailuresGoToStatusWordZero) {
  add_row("amber", {"amber"});
  std::string many = "amber";
  for (int i = 1; i < 513; ++i) many += " w" + std::to_string(i);
  struct Case {
    std::string criteria;
    int code;
  };
  const Case cases[] = {
      {"(amber OR birch;", -3230},
      {"NOT NOT amber;", -3241},
      {many + ";", -3299},
      {"amber", -3220},
      {std::string(5000, 'a') + ";", -3220},
      {"amber \"x;", -3219},
  };
  for (const Case& c : cases) {
    Result r = find(c.criteria, kAndFirst);
    EXPECT_EQ(r.cond(), c.code) << c.criteria.substr(0, 40);
  }
  // 512 terms are still served.
  std::string most = "amber";
  for (int i = 1; i < 512; ++i) most += " OR w" + std::to_string(i);
  EXPECT_EQ(find(most + ";", kAndFirst).cond(), 0);
}

TEST_F(KeywordFind, EmptyResultBacksOutAndNamesTheKeyword) {
  add_row("amber birch", {"amber", "birch"});
  add_row("cedar", {"cedar"});
  ASSERT_EQ(find("amber;", kAndFirst).codes, codes({0}));
  Result r = find("cedar AND zulu;", kAndFirst);
  EXPECT_EQ(r.cond(), VKF_FAIL);
  EXPECT_EQ(r.code(), 217);
  EXPECT_EQ(r.bytes30(), "ZULU");
  EXPECT_EQ(current(), codes({0}));
  // A failure of the evaluation (an argument too long for one call) also
  // leaves the earlier list current.
  // Each OR NOT term is searched alone and saved to a transfer file, whose
  // paths outgrow the final argument.
  std::string longs = "cedar";
  for (int i = 0; i < 250; ++i) longs += " OR NOT w" + std::to_string(i);
  Result f = find(longs + ";", kAndFirst);
  EXPECT_EQ(f.cond(), VKKW_ARG_TOO_LONG);
  EXPECT_EQ(current(), codes({0}));
  // A first call that fails outright (here the engine reads the "$" keyword
  // as a transfer file that does not exist) moved no list: the list before
  // it stays current and is not undone to the one before.
  ASSERT_EQ(find("birch;", kAndFirst).codes, codes({0}));
  ASSERT_EQ(find("cedar;", kAndFirst).codes, codes({1}));
  Result x = find("$" + tmp_.path() + "/none;", kAndFirst);
  EXPECT_NE(x.cond(), 0);
  EXPECT_NE(x.code(), 205);
  EXPECT_EQ(current(), codes({1}));
  // Destructive (flag 4): the empty list stays current.
  Result d = find("zulu;", 405);
  EXPECT_TRUE(d.no_keyword());
  EXPECT_TRUE(current().empty());
}

TEST_F(KeywordFind, SameListPrefixesJoinTheEarlierList) {
  add_row("amber birch", {"amber", "birch"});
  add_row("birch cedar", {"birch", "cedar"});
  add_row("cedar", {"cedar"});
  struct Case {
    const char* first;
    const char* then;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"birch;", "AND cedar;", {1}},
      {"birch;", "AND NOT cedar;", {0}},
      {"birch;", "OR cedar;", {0, 1, 2}},
      {"amber;", "OR (birch AND cedar);", {0, 1}},
      {"birch;", "AND (amber OR cedar) AND NOT (cedar AND birch);", {0}},
      {"birch;", "OR zulu;", {0, 1}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(find(c.first, kAndFirst).cond(), 0);
    Result r = find(c.then, kAndFirst);
    EXPECT_EQ(r.cond(), 0) << c.then << " code " << r.code();
    EXPECT_EQ(r.codes, codes(Ids(c.rows.begin(), c.rows.end()))) << c.then;
  }
  // Without an earlier keyword-find list an AND prefix fails.
  vktest::close_open_bases();
  vktest::write_base(at("k2"), vkmt::docs_spec());
  ASSERT_EQ(vktest::open_base(at("k2"), kId + 1), 0);
  base_ = vktest::base_param(kId + 1, at("k2"));
  Result none = find("AND cedar;", kAndFirst);
  EXPECT_EQ(none.cond(), VKF_FAIL);
  EXPECT_EQ(none.code(), -303);
}

TEST_F(KeywordFind, UndoAndListKinds) {
  add_row("amber", {"amber"});
  add_row("birch", {"birch"});
  // Undo without a previous list: the engine's 205, the record unchanged.
  Result u = find("", 99);
  EXPECT_EQ(u.cond(), VKF_FAIL);
  EXPECT_EQ(u.code(), 205);
  ASSERT_EQ(find("amber;", kAndFirst).cond(), 0);
  ASSERT_EQ(find("birch;", kAndFirst).cond(), 0);
  Result back = find("", 99);
  EXPECT_EQ(back.cond(), 0);
  EXPECT_EQ(current(), codes({0}));
  // Kind 1 passes the criteria; "*B" is an implied AND with the current list.
  EXPECT_EQ(find("amber+birch;", 1).codes, codes({0, 1}));
  EXPECT_EQ(find("*birch;", 1).codes, codes({1}));
  // A kind not served.
  Result bad = find("amber;", 42);
  EXPECT_EQ(bad.cond(), VKF_FAIL);
  EXPECT_EQ(bad.code(), -202);
}

TEST_F(KeywordFind, AccessLibraryPatternReportStaysInsideTheStatusArray) {
  add_row("amber", {"amber"});
  // A 259-byte pattern that matches no keyword, under the access library's
  // tag: 8217 and the pattern from byte 2, cut to the 21 words.
  std::string pattern = "?" + std::string(258, 'x');
  ASSERT_EQ(pattern.size(), 259u);
  std::unique_ptr<short[]> st(new short[kStatusWords]());
  std::memcpy(st.get(), "rLuEsP", 6);
  short t[17] = {1};
  short fld[16] = {1};
  short m = kAndFirst;
  std::string text = pattern + ";";
  std::vector<short> kw(text.size() / 2 + 2, 0);
  std::memcpy(kw.data(), text.data(), text.size());
  qvlfind(base_.data(), t, &m, st.get(), fld, kw.data());
  EXPECT_EQ(st[0], 8217);
  const char* b = reinterpret_cast<const char*>(st.get()) + 2;
  std::string got(b, strnlen(b, kStatusWords * 2 - 2));
  EXPECT_EQ(got.size(), static_cast<size_t>(kStatusWords * 2 - 3));
  EXPECT_EQ(got, pattern.substr(0, got.size()));
}

}  // namespace
