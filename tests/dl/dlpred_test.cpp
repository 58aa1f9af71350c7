// Conditions of conditional directives: evaluation through the nested stack
// with a table substitution and with the default one, and the stack's
// directive handling.

#include "dlpred.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "dldata.h"

namespace {

// Values the table substitution gives: A = 2, B = 3, F = 2.5, S = 'ABC',
// N = '5' (text), T = 'abc' (text, not a number), M missing; other names
// fail.
int32_t kA = 2, kB = 3;
double kF = 2.5;
char kS[] = "ABC";
char kN[] = "5";
char kT[] = "abc";

int table_substitute(dl_pred_t*, dl_node_t* node, int* type, int* length, void** value, void*,
                     dl_status_t* status) {
  status->clear();
  std::string name = node->str;
  if (name == "A" || name == "B") {
    *type = DL_DT_INTEGER;
    *length = 4;
    *value = name == "A" ? &kA : &kB;
  } else if (name == "F") {
    *type = DL_DT_FLOAT;
    *length = 8;
    *value = &kF;
  } else if (name == "S" || name == "N" || name == "T") {
    char* s = name == "S" ? kS : name == "N" ? kN : kT;
    *type = DL_DT_STRING;
    *length = static_cast<int>(std::strlen(s) + 1);
    *value = s;
  } else if (name == "M") {
    *type = DL_DT_INTEGER;
    *length = 4;
    *value = nullptr;
  } else {
    DL_FAIL(status, DL_PRED_ERROR);
    dl_status_text(status->buffer, node->str);
    return status->error;
  }
  return 0;
}

// Evaluates one condition as "#if cond": the state, or -1 with the status.
int eval(const char* cond, dl_status_t* st, dl_pred_substitute_t sub = table_substitute) {
  dl_pred_nested_t n;
  EXPECT_EQ(dl_pred_nested_create(&n, st), 0);
  std::string line = std::string("#if ") + cond;
  int rc = dl_pred_nested_process(&n, line.c_str(), "", sub, nullptr, st);
  dl::Status free_st;
  dl_pred_nested_free(&n, &free_st);
  return rc;
}

struct Case {
  const char* cond;
  int expected;
};

TEST(PredConditions, EvaluateWithTableSubstitution) {
  const Case cases[] = {
      {"A = 1 AND B > 2", 0},
      {"A = 2 AND B > 2", 1},
      {"A = 2 AND B > 3", 0},
      {"A = 9 OR B = 3", 1},
      {"NOT A = 2", 0},
      {"NOT (A = 9 OR B = 9)", 1},
      {"(A + 1) * 2 = 6", 1},
      {"A * 2 - B = 1", 1},
      {"B / 2 = 1.5", 1},
      {"F > A", 1},
      {"F <= 2.5", 1},
      {"A <> B", 1},
      {"A != 2", 0},
      {"A >= 2 AND A <= 2 AND A < 3", 1},
      {"-1 < A", 1},
      {"A IN (1, 2, 3)", 1},
      {"A IN (5)", 0},
      {"A NOT IN (1, 3)", 1},
      {"M NOT IN (1, 2)", 1},
      {"M IN (1, 2)", 0},
      {"A BETWEEN 1 AND 3", 1},
      {"B BETWEEN 1 AND 2", 0},
      {"B NOT BETWEEN 1 AND 2", 1},
      {"A BETWEEN 1 AND 3 AND B = 3", 1},
      {"M IS NULL", 1},
      {"A IS NULL", 0},
      {"A IS NOT NULL", 1},
      {"M IS UNKNOWN", 1},
      {"A = NULL", 0},
      {"M = M", 0},
      {"A IS NOT DISTINCT FROM 2", 1},
      {"A IS DISTINCT FROM 2", 0},
      {"M IS DISTINCT FROM 2", 1},
      {"TRUE IS TRUE", 1},
      {"FALSE IS NOT TRUE", 1},
      {"A IS TRUE", 0},
      {"S LIKE 'AB%'", 1},
      {"S LIKE 'A_C'", 1},
      {"S LIKE 'ab%'", 0},
      {"S ILIKE 'ab%'", 1},
      {"S NOT LIKE 'X%'", 1},
      {"'A%C' LIKE 'A!%C' ESCAPE '!'", 1},
      {"'ABC' LIKE 'A!%C' ESCAPE '!'", 0},
      {"S = 'ABC'", 1},
      {"S = 'ABC  '", 0},
      {"S < 'ABD'", 1},
      {"S = 'abc'", 0},
      {"'it''s' = 'it''s'", 1},
      {"N = 5", 1},
      {"N > 4.5", 1},
      {"A = 2 /* a comment */ -- and another", 1},
      {"a = 2", 0 /* names are resolved by the substitution as written */},
      {"TRUE", 0},
      {"A", 0},
      {"42", 0},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    int rc = eval(c.cond, &st);
    if (std::strcmp(c.cond, "a = 2") == 0) {
      EXPECT_EQ(rc, -1) << c.cond;  // "a" is not in the table
      continue;
    }
    EXPECT_EQ(rc, c.expected) << c.cond << ": " << st.error << " " << st.buffer;
  }
}

TEST(PredConditions, FailuresAreReportedNotIgnored) {
  const struct {
    const char* cond;
    int error;
  } cases[] = {
      {"A / 0 = 1", DL_DIVISION_BY_ZERO},
      {"UPPER(A) = 'X'", DL_PRED_ERROR},
      {"X = 1", DL_PRED_ERROR},
      {"A = 1 OR X = 1", DL_PRED_ERROR},  // both sides are always resolved
      {"TRUE AND A = 2", DL_PRED_ERROR},
      {"NOT A", DL_PRED_ERROR},
      {"(A, B) = (1, 2)", DL_PRED_ERROR},
      {"a.b = 1", DL_PRED_ERROR},
      {"S || 'x' = 'ABCx'", DL_PRED_ERROR},
      {"A = ", DL_PRED_ERROR},
      {"A = 1 = 1", DL_PRED_ERROR},
      {"NOT NOT A = 1", DL_PRED_ERROR},
      {"'x", DL_PRED_ERROR},
      {"A = {x}", DL_PRED_ERROR},
      {"S LIKE 'A%' ESCAPE B", DL_PRED_ERROR},
      {"A LIKE 'A%'", DL_PRED_ERROR},
      {"T = 5", DL_CONV_BAD_NUMBER},
      {"T + 1 = 2", DL_CONV_BAD_NUMBER},
      {"(A = 1) = TRUE", DL_PRED_ERROR},
      {"A = 99999999999999999999", DL_PRED_ERROR},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st), -1) << c.cond;
    EXPECT_EQ(st.error, c.error) << c.cond << ": " << st.buffer;
  }
}

TEST(PredConditions, UnknownNameIsNamedInBuffer) {
  dl::Status st(0);
  EXPECT_EQ(eval("X = 1", &st, dl_pred_substitute), -1);
  EXPECT_EQ(st.error, DL_PRED_ERROR);
  EXPECT_STREQ(st.buffer, "X");
}

TEST(PredConditions, OptionsAreRefused) {
  dl_pred_nested_t n;
  dl::Status st(0);
  ASSERT_EQ(dl_pred_nested_create(&n, &st), 0);
  EXPECT_EQ(dl_pred_nested_process(&n, "if A = 2", "YYDEBUG", table_substitute, nullptr, &st),
            -1);
  EXPECT_EQ(st.error, DL_PRED_ERROR);
  dl_pred_nested_free(&n, &st);
}

TEST(PredDefaultSubstitution, SystemNamesAndEnvironment) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  setenv("DLPRED_TEST_VAR", "some value", 1);
  unsetenv("DLPRED_TEST_UNSET");
  const Case cases[] = {
      {"ENDIAN = 'LITTLE'", 1},
      {"endian = 'BIG'", 0},
      {"$DLPRED_TEST_VAR = 'some value'", 1},
      {"$DLPRED_TEST_UNSET = ''", 1},
      {"$DLPRED_TEST_UNSET IS NULL", 0},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st, dl_pred_substitute), c.expected) << c.cond << ": " << st.buffer;
  }
  std::string host = std::string("HOST = '") + u.nodename + "'";
  std::string os = std::string("os = '") + u.sysname + "'";
  dl::Status st(0);
  EXPECT_EQ(eval(host.c_str(), &st, dl_pred_substitute), 1);
  EXPECT_EQ(eval("HOST = 'no-such-host-name'", &st, dl_pred_substitute), 0);
  EXPECT_EQ(eval(os.c_str(), &st, dl_pred_substitute), 1);
}

TEST(PredDefaultSubstitution, BraceReferenceExpands) {
  dl::Status st(0);
  setenv("VQ_PRED_REF", "x", 1);
  EXPECT_EQ(eval("\"{$VQ_PRED_REF}\" = 'x'", &st, dl_pred_substitute), 1);
  EXPECT_EQ(eval("\"{$VQ_PRED_REF}\" = 'y'", &st, dl_pred_substitute), 0);
  // A quoted name that is not a reference is an unknown name.
  EXPECT_EQ(eval("\"{$HOME\" = 'x'", &st, dl_pred_substitute), -1);
  EXPECT_EQ(st.error, DL_PRED_ERROR);
}

TEST(PredDefaultSubstitution, OnlyNamesAreSubstituted) {
  dl_pred_t pred{};
  dl_node_t node{};
  node.op = 906;  // a string literal
  char text[] = "x";
  node.str = text;
  int type, length;
  void* value;
  dl::Status st(0);
  EXPECT_EQ(dl_pred_substitute(&pred, &node, &type, &length, &value, nullptr, &st),
            DL_PRED_ERROR);
  EXPECT_EQ(st.info, 906);
}

class PredNested : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dl_pred_nested_create(&n_, &st_), 0); }
  void TearDown() override {
    if (n_.active) dl_pred_nested_free(&n_, &st_);
  }
  int process(const char* line) {
    return dl_pred_nested_process(&n_, line, "", table_substitute, nullptr, &st_);
  }
  dl_pred_nested_t n_;
  dl::Status st_{0};
};

TEST_F(PredNested, IfElseEndif) {
  EXPECT_EQ(n_.state, 1);
  EXPECT_EQ(process("#if A = 2"), 1);
  EXPECT_EQ(n_.level, 1);
  EXPECT_EQ(process("#else"), 0);
  EXPECT_EQ(process("#endif"), 1);
  EXPECT_EQ(n_.level, 0);
  EXPECT_EQ(n_.type, DL_PRED_ENDIF);
  EXPECT_EQ(dl_pred_nested_free(&n_, &st_), 0);
}

TEST_F(PredNested, ElifTakesFirstTrueBranchOnly) {
  EXPECT_EQ(process("if A = 9"), 0);
  EXPECT_EQ(process("ELIF A = 2"), 1);
  EXPECT_EQ(process("elif B = 3"), 0);
  EXPECT_EQ(process("else"), 0);
  EXPECT_EQ(process("endif"), 1);
}

TEST_F(PredNested, InnerTrueInsideFalseOuterIsIgnored) {
  EXPECT_EQ(process("#if A = 9"), 0);
  EXPECT_EQ(process("#if A = 2"), 0);
  EXPECT_EQ(n_.ignored, 1);
  EXPECT_EQ(n_.level_state, 1);
  EXPECT_EQ(n_.level, 2);
  EXPECT_EQ(process("#endif"), 0);
  EXPECT_EQ(n_.level, 1);
  EXPECT_EQ(process("#else"), 1);
  EXPECT_EQ(process("#if B = 3"), 1);
  EXPECT_EQ(n_.ignored, 0);
  EXPECT_EQ(process("#endif"), 1);
  EXPECT_EQ(process("#endif"), 1);
  // Levels are reused after they close.
  EXPECT_EQ(process("#if A = 2"), 1);
  EXPECT_EQ(process("#endif"), 1);
}

TEST_F(PredNested, ConditionsInFalseBlocksAreStillChecked) {
  EXPECT_EQ(process("#if A = 9"), 0);
  EXPECT_EQ(process("#if X = 1"), -1);
  EXPECT_EQ(st_.error, DL_PRED_ERROR);
}

TEST_F(PredNested, DirectiveErrors) {
  const struct {
    const char* line;
    const char* buffer;
  } cases[] = {
      {"#elif", "IF/ELIF without data"},
      {"#if", "IF/ELIF without data"},
      {"#if   ", "IF/ELIF without data"},
      {"#endif", "missing IF"},
      {"#else", "missing IF"},
      {"#elif A = 2", "missing IF"},
      {"#ifdef X", "#ifdef X"},
      {"#define X", "#define X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process(c.line), -1) << c.line;
    EXPECT_EQ(st_.error, DL_PRED_ERROR) << c.line;
    EXPECT_STREQ(st_.buffer, c.buffer) << c.line;
  }
  EXPECT_EQ(process("#if A = 2"), 1);
  EXPECT_EQ(process("#else x"), -1);
  EXPECT_STREQ(st_.buffer, "ELSE/ENDIF with data");
  EXPECT_EQ(process("#endif x"), -1);
  EXPECT_STREQ(st_.buffer, "ELSE/ENDIF with data");
}

TEST_F(PredNested, FreeWithOpenBlockReportsMissingEndif) {
  EXPECT_EQ(process("#if A = 2"), 1);
  EXPECT_EQ(dl_pred_nested_free(&n_, &st_), DL_PRED_ERROR);
  EXPECT_STREQ(st_.buffer, "missing ENDIF");
  EXPECT_EQ(n_.active, 0);
}

}  // namespace
