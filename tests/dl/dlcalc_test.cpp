// The calculator.

#include "dlcalc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dlmsg.h"

namespace {

struct Calc {
  int rc;
  double value;
  dl::Status st{0};
};

Calc calc(const std::string& expression) {
  Calc c;
  std::vector<char> text(expression.begin(), expression.end());
  text.push_back('\0');
  c.value = -1;
  c.rc = dl_calc(text.data(), &c.value, &c.st);
  return c;
}

struct ValueCase {
  const char* expression;
  double value;
};

TEST(Calculator, EvaluatesByPrecedenceFromLeftToRight) {
  const ValueCase cases[] = {
      {"2 * 3 ^ 2", 36},  // ^ binds less tightly than *
      {"1 - 2 * 3 + 4", -1},
      {"(1 + 2) * 3", 9},
      {"10 / 4", 2.5},
      {"8 - 2 - 1", 5},
      {"2 ^ 10", 1024},
      {"7 % 3", 1},
      {"7.9 % 3.9", 1},
      {"((2))", 2},
      {" 1.5e3 + 1 ", 1501},
      {"4 * GB", 4294967296.0},
      {"2*mb", 2097152},
      {"3 * kb", 3072},
      {"0x10", 16},
      {"0xFFFF", 65535},
      {"0x00000001", 1},
      {"0x0000000100000000", 4294967296.0},
      {"0xffffffffffffffff", 18446744073709551615.0},
  };
  for (const ValueCase& c : cases) {
    Calc r = calc(c.expression);
    EXPECT_EQ(r.rc, 0) << c.expression << ": " << r.st.msgs[0];
    EXPECT_DOUBLE_EQ(r.value, c.value) << c.expression;
  }
}

struct ErrorCase {
  const char* expression;
  int rc;
  const char* text;
};

TEST(Calculator, MalformedExpressionsFailWithTheReason) {
  const ErrorCase cases[] = {
      {"4GB", DL_CALC_BAD_EXPRESSION, "Invalid number"},
      {"1.2.3", DL_CALC_BAD_EXPRESSION, "Invalid number"},
      {"0x123", DL_CALC_BAD_EXPRESSION, "Hex values must be 2, 4, 8 or 16 characters long"},
      {"0xZZ", DL_CALC_BAD_EXPRESSION, "Invalid number"},
      {"1 + (2", DL_CALC_BAD_EXPRESSION, "Unmatched parenthesis."},
      {"2(3)", DL_CALC_BAD_EXPRESSION, "Illegal use of parentheses."},
      {"(2)(3)", DL_CALC_BAD_EXPRESSION, "Illegal use of parentheses."},
      {"-5", DL_CALC_BAD_EXPRESSION, "An operand is required before an operator."},
      {"1 * * 2", DL_CALC_BAD_EXPRESSION, "An operand is required before an operator."},
      {"1 +", DL_CALC_BAD_EXPRESSION, "An operand is required."},
      {"", DL_CALC_BAD_EXPRESSION, "An operand is required."},
      {"()", DL_CALC_BAD_EXPRESSION, "An operand is required."},
      {"FOO + 1", DL_CALC_BAD_NAME, "FOO"},
      {"1 + 2)", DL_CALC_BAD_EXPRESSION, "Invalid number"},
      {"abcdefghijklmnopq + 1", DL_CALC_BAD_NAME, "abcdefghijklmnopq + 1"},
  };
  for (const ErrorCase& c : cases) {
    Calc r = calc(c.expression);
    EXPECT_EQ(r.rc, c.rc) << c.expression;
    EXPECT_EQ(r.st.error, c.rc) << c.expression;
    EXPECT_STREQ(r.st.msgs[0], c.text) << c.expression;
    EXPECT_EQ(r.value, 0.0) << c.expression;
  }
  Calc r = calc("2(3)");
  char text[512];
  dl_get_msg(r.st.error, sizeof text, text, &r.st);
  EXPECT_NE(std::strstr(text, "Invalid calculator expression: Illegal use of parentheses."),
            nullptr)
      << text;
  EXPECT_NE(std::strstr(r.st.location, "dlcalc.cpp("), nullptr) << r.st.location;
}

TEST(Calculator, ParenthesesNestUpTo255Levels) {
  std::string ok = std::string(255, '(') + "7" + std::string(255, ')');
  EXPECT_EQ(calc(ok).value, 7.0);
  std::string deep = std::string(256, '(') + "7" + std::string(256, ')');
  Calc r = calc(deep);
  EXPECT_EQ(r.rc, DL_CALC_BAD_EXPRESSION);
  EXPECT_STREQ(r.st.msgs[0], "Unmatched parenthesis.");
}

TEST(Calculator, RegistersKeepTheirValuesBetweenCalls) {
  EXPECT_EQ(calc("K + 1").value, 1.0);  // registers start at 0
  Calc a = calc("A = 5");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.value, 5.0);
  EXPECT_EQ(calc("A * 2").value, 10.0);
  EXPECT_EQ(calc("a + 1").value, 6.0);
}

TEST(Calculator, OddOperandsDoNotFail) {
  Calc chained = calc("B = C = 3");
  EXPECT_EQ(chained.rc, 0);
  EXPECT_EQ(chained.value, 3.0);
  Calc mod0 = calc("5 % 0.5");
  EXPECT_EQ(mod0.rc, 0);
  EXPECT_TRUE(std::isnan(mod0.value));
  Calc huge = calc("1e300 % 7");
  EXPECT_EQ(huge.rc, 0);
  EXPECT_TRUE(std::isnan(huge.value));
  EXPECT_EQ(calc("1 / 0").value, INFINITY);
  EXPECT_EQ(calc("2 = 3").value, 3.0);
}

TEST(Calculator, LongChainsNeedNoDeepRecursion) {
  std::string chain = "1";
  for (int i = 1; i < 200000; ++i) chain += "+1";
  Calc r = calc(chain);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.value, 200000.0);
}

TEST(Calculator, NullArguments) {
  dl::Status st(0);
  double v = 0;
  EXPECT_EQ(dl_calc(nullptr, &v, &st), DL_NULL_ARGUMENT);
  char text[] = "1";
  EXPECT_EQ(dl_calc(text, nullptr, &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl_calc(text, &v, nullptr), DL_NULL_STATUS);
}

TEST(Calculator, ThreadsShareRegistersWithoutLosingUpdates) {
  const double start = calc("Q").value;
  constexpr int kThreads = 8, kEach = 300;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kEach; ++i) {
        if (calc("Q = Q + 1").rc != 0) ++wrong[t];
        if (calc("(1 + 2) * 3 ^ 2").value != 81.0) ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_EQ(calc("Q").value, start + kThreads * kEach);
}

TEST(Calculator, DebugSwitchPrintsTheTree) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    setenv("DL_CALC_DEBUG", "1", 1);
    char text[] = "1 + 2 * 3";
    double v = 0;
    dl::Status st(0);
    int rc = dl_calc(text, &v, &st);
    std::fflush(stdout);
    _exit(rc == 0 && v == 7.0 ? 0 : 1);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out,
            "       ,-> 3.000000\n"
            "    ,-> *\n"
            "       `-> 2.000000\n"
            " -> +\n"
            "   `-> 1.000000\n");
}

}  // namespace
