#include "dlstem.h"

#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dlphon.h"

namespace {

// Runs a word form routine on a copy with room for its growth.
template <typename F>
std::string form(const char* word, F f, int* length = nullptr) {
  std::vector<char> buf(std::strlen(word) + 4, '\0');
  std::memcpy(buf.data(), word, std::strlen(word));
  int n = f(buf.data());
  if (length) *length = n;
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data())) << word;
  return buf.data();
}

std::string stem(const char* word) { return form(word, dl_stem); }
std::string plural(const char* word, int* length = nullptr) {
  return form(word, dl_plural, length);
}
std::string conjugate(const char* word, int type) {
  return form(word, [type](char* s) { return dl_conjugate(s, type); });
}

TEST(Stem, PorterStemsWithCaseRestored) {
  struct Case {
    const char* word;
    const char* stem;
  };
  const Case cases[] = {
      {"caresses", "caress"},    {"ponies", "poni"},      {"relational", "relat"},
      {"generalization", "gener"}, {"IS", "IS"},          {"Running", "Run"},
      {"RUNNING", "RUN"},        {"hopping", "hop"},      {"filing", "file"},
      {"agreed", "agre"},        {"happy", "happi"},      {"sensibility", "sensibl"},
      {"triplicate", "triplic"}, {"electrical", "electr"}, {"adjustable", "adjust"},
      {"controlling", "control"}, {"Is", "Is"},           {"iS", "is"},
      {"McDonalds", "mcdonald"}, {"a", "a"},              {"", ""},
      {"archaeology", "archaeolog"}, {"probability", "probabl"},
  };
  for (const Case& c : cases) EXPECT_EQ(stem(c.word), c.stem) << c.word;
}

TEST(Stem, LongRunOfYIsHandled) {
  std::string ys(20000, 'y');
  std::vector<char> buf(ys.begin(), ys.end());
  buf.push_back('\0');
  EXPECT_GT(dl_stem(buf.data()), 0);
}

TEST(Plural, RegularPluralsByLastLetter) {
  struct Case {
    const char* word;
    const char* plural;
  };
  const Case cases[] = {
      {"day", "days"},       {"box", "boxes"},    {"church", "churches"}, {"bus", "buses"},
      {"cats", "cats"},      {"BOX", "BOXES"},    {"Fox", "Foxes"},       {"McKay", "mckays"},
      {"wish", "wishes"},    {"quiz", "quizes"},  {"class", "classes"},   {"gas", "gases"},
      {"dog", "dogs"},       {"CITY", "CITIES"},  {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plural(c.word), c.plural) << c.word;
  int n = 0;
  EXPECT_EQ(plural("city", &n), "cities");
  EXPECT_EQ(n, 6);
}

TEST(Conjugate, VerbEndings) {
  struct Case {
    const char* word;
    int type;
    const char* result;
  };
  const Case cases[] = {
      {"bake", 1, "baked"},     {"walk", 1, "walked"},    {"walk", 2, "walked"},
      {"wash", 3, "washes"},    {"carry", 3, "carries"},  {"play", 3, "plays"},
      {"fix", 3, "fixes"},      {"miss", 3, "misses"},    {"run", 3, "runs"},
      {"make", 4, "making"},    {"WALK", 4, "WALKING"},   {"CARRY", 3, "CARRIES"},
      {"MAKE", 4, "MAKING"},    {"Walk", 1, "Walked"},    {"walk", 7, ""},
      {"walk", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(conjugate(c.word, c.type), c.result) << c.word << " " << c.type;
  char word[8] = "walk";
  EXPECT_EQ(dl_conjugate(word, 7), 0);
}

TEST(WordForms, NullWordIsLeftAlone) {
  EXPECT_EQ(dl_stem(nullptr), 0);
  EXPECT_EQ(dl_plural(nullptr), 0);
  EXPECT_EQ(dl_conjugate(nullptr, 1), 0);
}

// Everything one word list gives: stems, plurals and the three codes.
std::vector<std::string> work(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    std::vector<char> buf(w.size() + 4, '\0');
    std::memcpy(buf.data(), w.data(), w.size());
    dl_stem(buf.data());
    out.push_back(buf.data());
    std::memcpy(buf.data(), w.data(), w.size() + 1);
    dl_plural(buf.data());
    out.push_back(buf.data());

    char p[64], a[64], m[128], s[64];
    dl::Status st(0);
    EXPECT_EQ(dl_double_metaphone(w.c_str(), p, sizeof p, a, sizeof a, &st), 0);
    EXPECT_EQ(dl_metaphone(w.c_str(), m, sizeof m, &st), 0);
    std::string upper = w;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(dl_soundex(&upper[0], s, sizeof s, &st), 0);
    out.push_back(std::string(p) + "/" + a + "/" + m + "/" + s);
  }
  return out;
}

TEST(WordForms, ThreadsGetTheSameResultsAsOneThread) {
  const char* base[] = {"relational", "running", "generalization", "caresses", "ponies",
                        "knight",     "wright",  "schmidt",        "thomas",   "michael",
                        "xavier",     "caesar",  "church",         "city",     "hopping",
                        "electrical", "philosophy", "bacchus",     "jablonski", "edge"};
  const char* suffixes[] = {"", "ing", "s", "ation", "ness", "ed", "ly", "er"};
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> lists(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (const char* b : base) lists[t].push_back(std::string(b) + suffixes[t]);

  std::vector<std::vector<std::string>> expected(kThreads);
  for (int t = 0; t < kThreads; ++t) expected[t] = work(lists[t]);

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round)
        if (work(lists[t]) != expected[t]) ++mismatches[t];
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
