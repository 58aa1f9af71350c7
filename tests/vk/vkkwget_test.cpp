// Keyword retrieval: the keywords of a generic word, a pattern and ranges
// after an "IDX_CNT" find, one per call with their record counts, the end
// of the list, the mode word and the calls without a list.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk/vkkwfixture.h"

namespace {

struct Word {
  std::string text;
  int count;
};

class KeywordList : public vkkwt::KwBase {
 protected:
  void SetUp() override {
    vkkwt::KwBase::SetUp();
    index("SMITH", {1, 2, 3});
    index("SMOOTH", {4});
    index("SMYTH", {5, 6});
    index("SNOW", {7});
    index("05", {1});
    index("100", {2});
    index("11", {3});
    index("12", {4, 5});
    index("13", {6});
  }
  // Every keyword the list hands out in `mode`, until 314.
  std::vector<Word> all(int mode) {
    std::vector<Word> out;
    for (int i = 0; i < 50; ++i) {
      short st[16];
      char target[300];
      short m = static_cast<short>(mode);
      qvlgetword(base_.data(), &m, st, target);
      if (st[0]) {
        last_code_ = st[10];
        EXPECT_EQ(st[0], 888);
        EXPECT_EQ(st[1], 0);
        break;
      }
      std::string w(target, static_cast<size_t>(st[1]));
      w.erase(w.find_last_not_of(' ') + 1);
      out.push_back({w, vkf_get_i32(st, VKF_ST_QCOUNT)});
      EXPECT_EQ(vkf_get_i32(st, VKF_ST_QCOUNT2), vkf_get_i32(st, VKF_ST_QCOUNT));
    }
    return out;
  }
  static std::vector<std::string> texts(const std::vector<Word>& ws) {
    std::vector<std::string> t;
    for (const Word& w : ws) t.push_back(w.text);
    return t;
  }
  int last_code_ = 0;
};

TEST_F(KeywordList, GenericWordListsItsKeywordsWithCounts) {
  vkkwt::Find f = call(10, "SM@");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(VKF_ST_QCOUNT), 3);
  std::vector<Word> ws = all(2);
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[0].text, "SMITH");
  EXPECT_EQ(ws[0].count, 3);
  EXPECT_EQ(ws[1].text, "SMOOTH");
  EXPECT_EQ(ws[1].count, 1);
  EXPECT_EQ(ws[2].text, "SMYTH");
  EXPECT_EQ(ws[2].count, 2);
  EXPECT_EQ(last_code_, 314);
  EXPECT_TRUE(all(2).empty()) << "the list stays at its end";
}

TEST_F(KeywordList, ModeOneCountsNothingAndNoRereadCountsTheSame) {
  ASSERT_EQ(call(10, "SM@").status[0], 0);
  std::vector<Word> ws = all(1);
  EXPECT_EQ(texts(ws), (std::vector<std::string>{"SMITH", "SMOOTH", "SMYTH"}));
  for (const Word& w : ws) EXPECT_EQ(w.count, 0);
  ASSERT_EQ(call(10, "SM@").status[0], 0);
  ws = all(202);
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[2].count, 2);
}

TEST_F(KeywordList, PatternListsOnlyMatches) {
  ASSERT_EQ(call(10, "SM?TH").status[0], 0);
  EXPECT_EQ(texts(all(1)), (std::vector<std::string>{"SMITH", "SMYTH"}));
}

TEST_F(KeywordList, RangeListsUpToItsStop) {
  ASSERT_EQ(call(10, "SMOOTH:SNOW").status[0], 0);
  EXPECT_EQ(texts(all(1)), (std::vector<std::string>{"SMOOTH", "SMYTH", "SNOW"}));
}

TEST_F(KeywordList, BinaryModeReturnsTheStoredKeyword) {
  ASSERT_EQ(call(10, "SNO@").status[0], 0);
  short st[16];
  char target[300];
  short m = 401;
  qvlgetword(base_.data(), &m, st, target);
  ASSERT_EQ(st[0], 0) << st[10];
  EXPECT_EQ(st[1], 32);
  EXPECT_EQ(std::string(target, 32), "SNOW" + std::string(28, ' '));
}

TEST_F(KeywordList, ModesAndMissingLists) {
  short st[16];
  char target[300];
  struct Case {
    int mode;
    int code;
  } cases[] = {{1, -302}, {3, -300}, {0, -300}, {203, -300}};
  for (const Case& c : cases) {
    short m = static_cast<short>(c.mode);
    qvlgetword(base_.data(), &m, st, target);
    EXPECT_EQ(st[0], 888) << c.mode;
    EXPECT_EQ(st[10], c.code) << c.mode;
  }
  // A later find of another kind drops the list.
  ASSERT_EQ(call(10, "SM@").status[0], 0);
  ASSERT_EQ(call(1, "SNOW").status[0], 0);
  short m = 1;
  qvlgetword(base_.data(), &m, st, target);
  EXPECT_EQ(st[10], -302);
  short closed[1] = {static_cast<short>(kId + 40)};
  qvlgetword(closed, &m, st, target);
  EXPECT_EQ(st[10], 397);
}

}  // namespace

namespace {

TEST_F(KeywordList, NumericRangeSkipsLongerNumbers) {
  vkkwt::Find f = call(10, "05:12");
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(texts(all(1)), (std::vector<std::string>{"05", "11", "12"}));
}

}  // namespace
