// LIKE matching, rounding, external routines, random-number handles, degree
// trigonometry and geographic distance.

#include "dlfunct.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dldata.h"
#include "dlmsg.h"

namespace {

// ---------------------------------------------------------------- LIKE

bool like(const std::string& s, const std::string& m, int op = DL_LIKE_OP_LIKE, char esc = '\\') {
  return dl_like(s.data(), static_cast<int>(s.size()), m.data(), static_cast<int>(m.size()), op,
                 esc);
}

struct LikeCase {
  const char* str;
  const char* mask;
  int op;
  bool expected;
};

TEST(LikeMatching, TableOfMasks) {
  const int L = DL_LIKE_OP_LIKE, I = DL_LIKE_OP_ILIKE;
  const LikeCase cases[] = {
      {"abc", "a%", L, true},
      {"abc", "%c", L, true},
      {"abc", "a_c", L, true},
      {"abc", "%%%", L, true},
      {"abc", "abc%", L, true},
      {"abc", "ab", L, false},
      {"abc", "abcd_", L, false},
      {"", "", L, true},
      {"", "%%", L, true},
      {"", "_", L, false},
      {"a%", "a\\%", L, true},
      {"ab", "a\\%", L, false},
      {"a%x", "a\\%", L, false},
      {"ab", "a\\_", L, false},
      {"a_", "a\\_", L, true},
      {"a\\", "a\\\\", L, true},
      {"a\\", "a\\", L, true},
      {"ab", "a\\", L, false},
      {"ABC", "a%", I, true},
      {"ABC", "a%", L, false},
      {"abc ", "abc", L, false},
      {"abc", "abc ", L, false},
      {"xaybz", "%a%b%", L, true},
      {"xaybz", "%b%a%", L, false},
      {"mississippi", "%iss%ppi", L, true},
      {"mississippi", "m%s_s%i", L, true},
  };
  for (const LikeCase& c : cases)
    EXPECT_EQ(like(c.str, c.mask, c.op), c.expected)
        << "'" << c.str << "' against '" << c.mask << "' op " << c.op;
}

TEST(LikeMatching, EscapeCharacterRules) {
  // An escaped escape character matches only itself, also under ILIKE.
  EXPECT_TRUE(like("x", "xx", DL_LIKE_OP_ILIKE, 'x'));
  EXPECT_FALSE(like("X", "xx", DL_LIKE_OP_ILIKE, 'x'));
  // An escaped letter follows the operator's case rule.
  EXPECT_TRUE(like("A", "\\a", DL_LIKE_OP_ILIKE));
  // As the mask's last character the escape is ordinary: '%' a wildcard,
  // '_' any one character.
  EXPECT_TRUE(like("abc", "a%", DL_LIKE_OP_LIKE, '%'));
  EXPECT_TRUE(like("ab", "a_", DL_LIKE_OP_LIKE, '_'));
  // Elsewhere it escapes: "%%" is a literal percent sign.
  EXPECT_TRUE(like("a%", "a%%b%", DL_LIKE_OP_LIKE, '%') == false);
  EXPECT_TRUE(like("a%b", "a%%b", DL_LIKE_OP_LIKE, '%'));
  EXPECT_FALSE(like("axb", "a%%b", DL_LIKE_OP_LIKE, '%'));
  // A null pointer counts as an empty text.
  EXPECT_TRUE(dl_like(nullptr, 5, "%", 1, DL_LIKE_OP_LIKE, '\\'));
  EXPECT_FALSE(dl_like("a", 1, nullptr, 3, DL_LIKE_OP_LIKE, '\\'));
}

TEST(LikeMatching, ManyWildcardsAgainstLongStringTakeBoundedSteps) {
  const std::string s(5000, 'a');
  const std::string mask = "%a%a%a%a%a%a%b";
  uint64_t before = dl_like_steps();
  EXPECT_FALSE(like(s, mask));
  uint64_t steps = dl_like_steps() - before;
  EXPECT_LE(steps, (s.size() + 1) * (mask.size() + 1));
  before = dl_like_steps();
  EXPECT_TRUE(like(s + "b", mask));
  EXPECT_LE(dl_like_steps() - before, (s.size() + 2) * (mask.size() + 1));
}

// The matching rules written out as plain backtracking, for comparison.
bool reference_char(unsigned char s, unsigned char t, bool escaped, unsigned char esc, bool ci) {
  if (!escaped && t == '_') return true;
  if (t == esc) return s == t;
  return s == t || (ci && std::tolower(s) == std::tolower(t));
}

bool reference_like(const unsigned char* s, int n, const unsigned char* m, int k, bool ci,
                    unsigned char esc) {
  if (n < 1 || k < 1) {
    if (n >= 1) return false;
    for (int i = 0; i < k; ++i)
      if (m[i] != '%') return false;
    return true;
  }
  int si = 0, mi = 0;
  bool escaped = false;
  while (si < n && mi < k) {
    unsigned char c = m[mi];
    if (c == esc && !escaped && mi != k - 1) {
      escaped = true;
      ++mi;
      continue;
    }
    if (c == '%' && !escaped) {
      while (mi < k && m[mi] == '%') ++mi;
      if (mi == k) return true;
      bool t_escaped = false;
      if (m[mi] == esc && mi != k - 1) {
        ++mi;
        t_escaped = true;
      }
      unsigned char t = m[mi];
      int after = mi + 1;
      for (int p = si; p < n; ++p)
        if (reference_char(s[p], t, t_escaped, esc, ci) &&
            reference_like(s + p + 1, n - p - 1, m + after, k - after, ci, esc))
          return true;
      return false;
    }
    if (!reference_char(s[si], c, escaped, esc, ci)) return false;
    ++si;
    ++mi;
    escaped = false;
  }
  while (mi < k && m[mi] == '%') ++mi;
  return si == n && mi == k;
}

TEST(LikeMatching, AgreesWithPlainBacktrackingOnRandomMasks) {
  std::mt19937 gen(12345);
  const char alphabet[] = {'a', 'b', 'A', '%', '_', '\\'};
  const char escapes[] = {'\\', '%', '_', 'a', '\0'};
  auto text = [&](int max) {
    std::string t(gen() % (max + 1), ' ');
    for (char& c : t) c = alphabet[gen() % sizeof alphabet];
    return t;
  };
  for (int i = 0; i < 40000; ++i) {
    std::string s = text(7), m = text(7);
    char esc = escapes[gen() % sizeof escapes];
    bool ci = gen() % 2;
    auto us = reinterpret_cast<const unsigned char*>(s.data());
    auto um = reinterpret_cast<const unsigned char*>(m.data());
    bool expected = reference_like(us, static_cast<int>(s.size()), um, static_cast<int>(m.size()),
                                   ci, static_cast<unsigned char>(esc));
    ASSERT_EQ(like(s, m, ci ? DL_LIKE_OP_ILIKE : DL_LIKE_OP_LIKE, esc), expected)
        << "'" << s << "' against '" << m << "' escape " << int(esc) << " ilike " << ci;
  }
}

// ------------------------------------------------------------ Rounding

TEST(Rounding, RoundAndTruncateToDigits) {
  EXPECT_EQ(dl_round(2.5, 0), 3.0);
  EXPECT_EQ(dl_round(-2.5, 0), -3.0);
  EXPECT_EQ(dl_round(1234.5, -2), 1200.0);
  EXPECT_EQ(dl_round(1.25, 1), 1.3);
  EXPECT_EQ(dl_trunc(-1.99, 1), -1.9);
  EXPECT_EQ(dl_trunc(1299.0, -2), 1200.0);
  EXPECT_TRUE(std::isnan(dl_round(NAN, 2)));
  EXPECT_EQ(dl_round(INFINITY, 2), INFINITY);
}

TEST(Rounding, DigitCountsBeyondTheDoubleRangeStayFinite) {
  EXPECT_EQ(dl_round(1.5, 400), 1.5);
  EXPECT_EQ(dl_round(1e300, 100), 1e300);
  EXPECT_EQ(dl_round(1234.0, INT_MIN), 0.0);
  EXPECT_EQ(dl_trunc(-2.75, INT_MAX), -2.75);
}

TEST(Rounding, CeilingAndFloorAsIntegers) {
  EXPECT_EQ(dl_ceiling(2.1), 3);
  EXPECT_EQ(dl_floor(-2.1), -3);
  EXPECT_EQ(dl_ceiling(NAN), 0);
  EXPECT_EQ(dl_floor(NAN), 0);
  EXPECT_EQ(dl_ceiling(-INFINITY), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(dl_floor(INFINITY), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(dl_ceiling(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(dl_floor(-1e30), std::numeric_limits<int64_t>::min());
}

TEST(Rounding, MultipleUpGoesTowardPlusInfinity) {
  EXPECT_EQ(dl_mround(7, 5), 10);
  EXPECT_EQ(dl_mround(10, 5), 10);
  EXPECT_EQ(dl_mround(-7, 5), -5);
  EXPECT_EQ(dl_mround(-10, 5), -10);
  EXPECT_EQ(dl_mround(-3, 5), 0);
  EXPECT_EQ(dl_mround(7, -5), 10);
  EXPECT_EQ(dl_mround(7, 0), 7);
  EXPECT_EQ(dl_mround(INT_MAX, 5), 2147483645);  // the multiple above does not fit
  EXPECT_EQ(dl_mround(5, INT_MIN), 0);
  EXPECT_EQ(dl_mround64(-7, 5), -5);
  EXPECT_EQ(dl_mround64(7, 5), 10);
  EXPECT_EQ(dl_mround64(std::numeric_limits<int64_t>::max(), 10), 9223372036854775800LL);
}

TEST(Rounding, AbsoluteValue) {
  EXPECT_EQ(dl_abs64(-5), 5);
  EXPECT_EQ(dl_abs64(5), 5);
  EXPECT_EQ(dl_abs64(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::max());
}

// ----------------------------------------------------- External routines

struct ExternalCall {
  int calls = 0;
  std::string env, options;
  int32_t in_type = 0, in_len = 0, out_type = 0, out_len = 0;
  int32_t result = 0;
};
ExternalCall g_external;

int32_t recording_routine(char* environment_file, void* input, int32_t input_datatype,
                          int32_t input_length, char* input_options, void* output,
                          int32_t output_datatype, int32_t output_length) {
  ++g_external.calls;
  g_external.env = environment_file;
  g_external.options = input_options;
  g_external.in_type = input_datatype;
  g_external.in_len = input_length;
  g_external.out_type = output_datatype;
  g_external.out_len = output_length;
  std::memcpy(output, input, 4);
  return g_external.result;
}

struct ExternalArgs {
  char env[16] = "test.env";
  char options[16] = "OPT=1";
  int32_t in = 1234, out = 0;
};

TEST(ExternalRoutine, PassesItsArgumentsAndClearsTheStatus) {
  g_external = ExternalCall();
  ExternalArgs a;
  dl::Status st(0);
  st.error = 999;
  st.info = 7;
  int32_t rc = dl_external(recording_routine, a.env, &a.in, 300, 4, a.options, &a.out, 300, 4, &st);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(g_external.calls, 1);
  EXPECT_EQ(g_external.env, "test.env");
  EXPECT_EQ(g_external.options, "OPT=1");
  EXPECT_EQ(g_external.in_type, 300);
  EXPECT_EQ(g_external.out_len, 4);
  EXPECT_EQ(a.out, 1234);
}

TEST(ExternalRoutine, NonZeroResultIsAFailureWithTheResultAsInfo) {
  g_external = ExternalCall();
  g_external.result = 3;
  ExternalArgs a;
  dl::Status st(0);
  int32_t rc = dl_external(recording_routine, a.env, &a.in, 300, 4, a.options, &a.out, 300, 4, &st);
  EXPECT_EQ(rc, DL_EXTERNAL_FAILED);
  EXPECT_EQ(st.error, DL_EXTERNAL_FAILED);
  EXPECT_EQ(st.info, 3);
  EXPECT_NE(std::strstr(st.location, "dlfunct.cpp:"), nullptr) << st.location;
  char text[256];
  dl_get_msg(st.error, sizeof text, text, &st);
  EXPECT_NE(std::strstr(text, "External routine failed with result 3"), nullptr) << text;
}

TEST(ExternalRoutine, MissingArgumentsAreNamedInOrderAndTheRoutineIsNotCalled) {
  ExternalArgs a;
  struct Case {
    bool env, routine, input, options, output;
    const char* name;
  } cases[] = {
      {false, false, false, false, false, "environment file"},
      {true, false, false, false, false, "routine pointer"},
      {true, true, false, false, false, "input"},
      {true, true, true, false, true, "input_options"},
      {true, true, true, true, false, "output"},
  };
  for (const Case& c : cases) {
    g_external = ExternalCall();
    dl::Status st(0);
    int32_t rc = dl_external(c.routine ? recording_routine : nullptr, c.env ? a.env : nullptr,
                             c.input ? &a.in : nullptr, 300, 4, c.options ? a.options : nullptr,
                             c.output ? &a.out : nullptr, 300, 4, &st);
    EXPECT_EQ(rc, DL_NULL_ARGUMENT) << c.name;
    EXPECT_STREQ(st.buffer, c.name);
    EXPECT_EQ(g_external.calls, 0) << c.name;
  }
  EXPECT_EQ(
      dl_external(recording_routine, a.env, &a.in, 300, 4, a.options, &a.out, 300, 4, nullptr),
      DL_NULL_STATUS);
}

// ---------------------------------------------- Random-number generators

int32_t open_rand(uint32_t floor, uint32_t ceiling, bool unique, int32_t* h, uint32_t seed = 7) {
  return dl_random_init(DL_DT_UNSIGNED_INTEGER, 4, &seed, &floor, &ceiling, unique, h, 0);
}

uint32_t draw(int32_t h) {
  uint32_t v = 0;
  EXPECT_EQ(dl_random(h, &v, 0), 0);
  return v;
}

TEST(RandomHandles, UniqueGeneratorGivesEachValueOnceThenRunsOut) {
  int32_t h = 0;
  ASSERT_EQ(open_rand(1, 3, true, &h), 0);
  std::set<uint32_t> seen;
  for (int i = 0; i < 3; ++i) seen.insert(draw(h));
  EXPECT_EQ(seen, (std::set<uint32_t>{1, 2, 3}));
  uint32_t v;
  EXPECT_EQ(dl_random(h, &v, 0), DL_RAND_EXHAUSTED);
  ASSERT_EQ(dl_random_reset(h, 0), 0);
  seen.clear();
  for (int i = 0; i < 3; ++i) seen.insert(draw(h));
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(dl_random_close(h, 0), 0);
}

TEST(RandomHandles, UniqueGeneratorCoversAWiderRangeAcrossWords) {
  int32_t h = 0;
  ASSERT_EQ(open_rand(40, 200, true, &h), 0);
  std::set<uint32_t> seen;
  for (int i = 0; i < 161; ++i) {
    uint32_t v = draw(h);
    EXPECT_GE(v, 40u);
    EXPECT_LE(v, 200u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 161u);
  uint32_t v;
  EXPECT_EQ(dl_random(h, &v, 0), DL_RAND_EXHAUSTED);
  dl_random_close(h, 0);
}

TEST(RandomHandles, BoundsAndArgumentsAreChecked) {
  int32_t h = 0;
  EXPECT_EQ(open_rand(10, 9, false, &h), DL_RAND_BAD_RANGE);
  EXPECT_EQ(dl_random_close(h, 0), DL_RAND_NOT_OPEN);  // closed again
  uint32_t seed = 1;
  EXPECT_EQ(dl_random_init(DL_DT_INTEGER, 4, &seed, nullptr, nullptr, 0, &h, 0), DL_NOT_SUPPORTED);
  EXPECT_EQ(dl_random_init(DL_DT_UNSIGNED_INTEGER, 8, &seed, nullptr, nullptr, 0, &h, 0),
            DL_NOT_SUPPORTED);
  EXPECT_EQ(dl_random_init(DL_DT_UNSIGNED_INTEGER, 4, &seed, nullptr, nullptr, 0, nullptr, 0),
            DL_NULL_ARGUMENT);
  uint32_t v;
  EXPECT_EQ(dl_random(9999, &v, 0), DL_RAND_NOT_OPEN);
  EXPECT_EQ(dl_random_reset(9999, 0), DL_RAND_NOT_OPEN);
  EXPECT_EQ(dl_random_close(9999, 0), DL_RAND_NOT_OPEN);
}

TEST(RandomHandles, SingleValueRangeAndUnboundedDraws) {
  int32_t h = 0;
  ASSERT_EQ(open_rand(5, 5, false, &h), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(draw(h), 5u);
  dl_random_close(h, 0);
  uint32_t v;
  EXPECT_EQ(dl_random(0, &v, 0), 0);
  EXPECT_EQ(dl_random(-3, &v, 0), 0);
}

TEST(RandomHandles, SameSeedAndResetRepeatTheSequence) {
  int32_t a = 0, b = 0;
  ASSERT_EQ(open_rand(1, 1000000, false, &a, 42), 0);
  std::vector<uint32_t> first;
  for (int i = 0; i < 8; ++i) first.push_back(draw(a));
  ASSERT_EQ(open_rand(1, 1000000, false, &b, 42), 0);
  std::vector<uint32_t> second;
  for (int i = 0; i < 8; ++i) second.push_back(draw(b));
  EXPECT_EQ(first, second);
  ASSERT_EQ(dl_random_reset(a, 0), 0);
  std::vector<uint32_t> again;
  for (int i = 0; i < 8; ++i) again.push_back(draw(a));
  EXPECT_EQ(first, again);
  for (uint32_t v : first) {
    EXPECT_GE(v, 1u);
    EXPECT_LE(v, 1000000u);
  }
  dl_random_close(a, 0);
  dl_random_close(b, 0);
}

TEST(RandomHandles, NumbersAreTheLowestFreeAndAreReused) {
  std::vector<int32_t> hs(17);
  for (int i = 0; i < 17; ++i) {
    ASSERT_EQ(open_rand(1, 10, false, &hs[i]), 0);
    EXPECT_EQ(hs[i], i + 1);
  }
  ASSERT_EQ(dl_random_close(3, 0), 0);
  int32_t h = 0;
  ASSERT_EQ(open_rand(1, 10, false, &h), 0);
  EXPECT_EQ(h, 3);
  for (int32_t x : hs) EXPECT_EQ(dl_random_close(x, 0), 0);
}

TEST(RandomHandles, ThreadsOpeningAtOnceGetDistinctNumbers) {
  constexpr int kThreads = 8, kEach = 20;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &got] {
      for (int i = 0; i < kEach; ++i) {
        int32_t h = 0;
        if (open_rand(1, 100, true, &h) == 0) got[t].push_back(h);
      }
    });
  for (auto& th : threads) th.join();
  std::set<int32_t> all;
  for (auto& v : got) {
    EXPECT_EQ(v.size(), static_cast<size_t>(kEach));
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  for (int32_t h : all) EXPECT_EQ(dl_random_close(h, 0), 0);
}

// ---------------------------------------------------- Degree trigonometry

struct TrigCase {
  const char* name;
  double (*fn)(double);
  double x;
  double expected;
};

TEST(DegreeTrigonometry, ExactValuesAtSimpleAngles) {
  const double inf = std::numeric_limits<double>::infinity();
  const TrigCase cases[] = {
      {"sind", dl_sind, 30, 0.5},   {"sind", dl_sind, 150, 0.5},    {"sind", dl_sind, -330, 0.5},
      {"sind", dl_sind, 210, -0.5}, {"sind", dl_sind, 90, 1},       {"sind", dl_sind, 180, 0},
      {"cosd", dl_cosd, 60, 0.5},   {"cosd", dl_cosd, -60, 0.5},    {"cosd", dl_cosd, 90, 0},
      {"cosd", dl_cosd, 270, 0},    {"cosd", dl_cosd, 180, -1},     {"tand", dl_tand, 45, 1},
      {"tand", dl_tand, 135, -1},   {"tand", dl_tand, 90, inf},     {"tand", dl_tand, -90, -inf},
      {"cotd", dl_cotd, 45, 1},     {"cotd", dl_cotd, 0, inf},      {"asind", dl_asind, 0.5, 30},
      {"asind", dl_asind, 1, 90},   {"asind", dl_asind, -0.5, -30}, {"acosd", dl_acosd, 0.5, 60},
      {"acosd", dl_acosd, 0, 90},   {"acosd", dl_acosd, -1, 180},   {"atand", dl_atand, 1, 45},
  };
  for (const TrigCase& c : cases) EXPECT_EQ(c.fn(c.x), c.expected) << c.name << "(" << c.x << ")";
}

TEST(DegreeTrigonometry, ZeroResultsArePlusZero) {
  EXPECT_FALSE(std::signbit(dl_tand(180)));
  EXPECT_FALSE(std::signbit(dl_tand(-180)));
  EXPECT_FALSE(std::signbit(dl_cotd(90)));
  EXPECT_EQ(dl_cotd(90), 0.0);
}

TEST(DegreeTrigonometry, InvalidArgumentsGiveNotANumber) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(dl_sind(inf)));
  EXPECT_TRUE(std::isnan(dl_cosd(-inf)));
  EXPECT_TRUE(std::isnan(dl_tand(inf)));
  EXPECT_TRUE(std::isnan(dl_cotd(inf)));
  EXPECT_TRUE(std::isnan(dl_asind(1.5)));
  EXPECT_TRUE(std::isnan(dl_acosd(-inf)));
  EXPECT_TRUE(std::isnan(dl_sind(NAN)));
  EXPECT_TRUE(std::isnan(dl_atan2d(NAN, 1)));
  EXPECT_TRUE(std::isnan(dl_atan2d(1, NAN)));
}

TEST(DegreeTrigonometry, TwoArgumentArctangentCotangentAndConversions) {
  EXPECT_EQ(dl_atan2d(1, 1), 45.0);
  EXPECT_EQ(dl_cot(0.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(dl_cot(-0.0), -std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(dl_cot(M_PI / 4), 1.0);
  EXPECT_DOUBLE_EQ(dl_degrees_to_radians(180), M_PI);
  EXPECT_DOUBLE_EQ(dl_radians_to_degrees(M_PI), 180.0);
  EXPECT_NEAR(dl_sind(37), std::sin(37 * M_PI / 180), 1e-15);
  EXPECT_NEAR(dl_cosd(-123), std::cos(-123 * M_PI / 180), 1e-15);
}

// ------------------------------------------------- Geographic distance

TEST(GeographicDistance, PointToItselfIsZeroAndHalfCircleIsPiRadii) {
  dl::Status st(0);
  for (int unit : {0, 1, 2, 4, 8, 16, 32}) {
    double d = -1;
    ASSERT_EQ(dl_haversine_formula(0.5, 1.0, 0.5, 1.0, &d, unit, &st), 0);
    EXPECT_EQ(d, 0.0);
    d = -1;
    ASSERT_EQ(dl_law_of_cosines_formula(0.5, 1.0, 0.5, 1.0, &d, unit, &st), 0);
    EXPECT_EQ(d, 0.0);
  }
  double d = 0;
  ASSERT_EQ(dl_haversine_formula(0, 0, 0, M_PI, &d, DL_UNIT_MILES, &st), 0);
  EXPECT_DOUBLE_EQ(d, M_PI * 3958.76);
  ASSERT_EQ(dl_law_of_cosines_formula(0, 0, 0, M_PI, &d, DL_UNIT_KILOMETERS, &st), 0);
  EXPECT_DOUBLE_EQ(d, M_PI * 6371.01);
  // London to Paris, about 344 km.
  double r = M_PI / 180;
  ASSERT_EQ(dl_haversine_formula(51.5074 * r, -0.1278 * r, 48.8566 * r, 2.3522 * r, &d,
                                 DL_UNIT_KILOMETERS, &st),
            0);
  EXPECT_NEAR(d, 343.5, 1.0);
}

TEST(GeographicDistance, UnitConversions) {
  struct Case {
    double in;
    int from, to;
    double out;
  } cases[] = {
      {1, DL_UNIT_MILES, DL_UNIT_YARDS, 1760},
      {1, DL_UNIT_KILOMETERS, DL_UNIT_METERS, 1000},
      {1, DL_UNIT_NAUTICAL_MILES, DL_UNIT_METERS, 1852},
      {3, DL_UNIT_FEET, DL_UNIT_YARDS, 1},
      {5, DL_UNIT_METERS, DL_UNIT_METERS, 5},
      {1852, DL_UNIT_METERS, DL_UNIT_NAUTICAL_MILES, 1},
  };
  for (const Case& c : cases) {
    dl::Status st(0);
    double d = c.in;
    ASSERT_EQ(dl_distance_unit_convert(&d, c.from, c.to, &st), 0);
    EXPECT_DOUBLE_EQ(d, c.out) << c.from << " to " << c.to;
  }
  dl::Status st(0);
  double d = 1;
  ASSERT_EQ(dl_distance_unit_convert(&d, DL_UNIT_YARDS, DL_UNIT_KILOMETERS, &st), 0);
  EXPECT_DOUBLE_EQ(d, 1 / 1760.0 / 0.621371192);
}

TEST(GeographicDistance, UnitsWithoutAnyUnitBitAreRefused) {
  dl::Status st(0);
  double d = 1;
  EXPECT_EQ(dl_distance_unit_convert(&d, DL_UNIT_MILES, 0, &st), DL_OPT_UNKNOWN_OPTION);
  EXPECT_STREQ(st.buffer, "to_unit");
  EXPECT_EQ(dl_distance_unit_convert(&d, 64, DL_UNIT_MILES, &st), DL_OPT_UNKNOWN_OPTION);
  EXPECT_STREQ(st.buffer, "from_unit");
  EXPECT_EQ(dl_distance_unit_convert(&d, 0, 0, &st), 0);
  EXPECT_EQ(d, 1.0);
}

TEST(GeographicDistance, BoundingBoxIsWidenedBySevenPerCent) {
  dl::Status st(0);
  double hi_lat, hi_lng, lo_lat, lo_lng;
  ASSERT_EQ(dl_compute_range(0, 10, &hi_lat, &hi_lng, &lo_lat, &lo_lng, 10, DL_UNIT_MILES, &st), 0);
  const double lat_span = 10 * 1.07 * 0.014473163189982022;
  EXPECT_DOUBLE_EQ(hi_lat, lat_span);
  EXPECT_DOUBLE_EQ(lo_lat, -lat_span);
  double degree = 0;
  ASSERT_EQ(dl_compute_longitude(0, &degree, DL_UNIT_MILES, &st), 0);
  EXPECT_NEAR(degree, 69.09, 0.01);  // one degree of longitude at the equator
  EXPECT_DOUBLE_EQ(hi_lng, 10 + 10 * 1.07 / degree);
  EXPECT_DOUBLE_EQ(lo_lng, 10 - 10 * 1.07 / degree);
  double at60 = 0;
  ASSERT_EQ(dl_compute_longitude(60, &at60, DL_UNIT_MILES, &st), 0);
  EXPECT_NEAR(at60, degree / 2, 0.05);
}

struct DegreesCase {
  const char* text;
  int rc;
  double degrees;
};

TEST(GeographicDistance, DegreesTexts) {
  const DegreesCase cases[] = {
      {"45.5N", 0, 45.5},
      {"45 30 W", 0, -45.5},
      {"-45 30", 0, -45.5},
      {"45 30 w", 0, -45.5},
      {"  12.25 ", 0, 12.25},
      {"-0 30", 0, -0.5},
      {"45°", DL_DEGREES_INVALID, 0},
      {"1 2 3 4", 0, 0},
      {"45", 0, 45},
      {"12345678 1", DL_DEGREES_INVALID, 0},
  };
  for (const DegreesCase& c : cases) {
    dl::Status st(0);
    double d = -99;
    EXPECT_EQ(dl_parse_degrees(c.text, std::strlen(c.text), &d, &st), c.rc) << c.text;
    EXPECT_DOUBLE_EQ(d, c.degrees) << c.text;
    if (c.rc) {
      EXPECT_STREQ(st.buffer, "dl_parse_degrees");
    }
  }
  dl::Status st(0);
  double d = 0;
  ASSERT_EQ(dl_parse_degrees("45 30 15 S", 10, &d, &st), 0);
  EXPECT_NEAR(d, -45.504167, 1e-6);
  std::string longer(256, '1');
  EXPECT_EQ(dl_parse_degrees(longer.c_str(), longer.size(), &d, &st), DL_DEGREES_INVALID);
  dl_parse_degrees("45°", 4, &d, &st);
  char text[256];
  dl_get_msg(st.error, sizeof text, text, &st);
  EXPECT_NE(std::strstr(text, "Invalid degrees text in dl_parse_degrees: 45"), nullptr) << text;
}

}  // namespace
