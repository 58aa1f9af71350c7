// Predicates: conditions compiled by the SQL grammar into filters and
// expressions, evaluated with a table substitution and with the default
// one; truth tests of bare values, missing values, the restricted expansion
// of references, and the nested stack's directive handling.

#include "dlpred.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dldata.h"
#include "dlnodetree.h"
#include "dlutsys.h"

namespace {

// Values the table substitution gives: A = 2, B = 3, F = 2.5, S = 'ABC',
// N = '5' (text), T = 'abc' (text, not a number), Y = 'yes' (text), Z = 0,
// M missing; other names fail.
int32_t kA = 2, kB = 3, kZ = 0;
double kF = 2.5;
char kS[] = "ABC";
char kN[] = "5";
char kT[] = "abc";
char kY[] = "yes";

int table_substitute(dl_pred_t*, dl_node_t* node, int* type, int* length, void** value, void*,
                     dl_status_t* status) {
  status->clear();
  std::string name = node->str ? node->str : "<no name>";
  if (name == "A" || name == "B" || name == "Z") {
    *type = DL_DT_INTEGER;
    *length = 4;
    *value = name == "A" ? &kA : name == "B" ? &kB : &kZ;
  } else if (name == "F") {
    *type = DL_DT_FLOAT;
    *length = 8;
    *value = &kF;
  } else if (name == "S" || name == "N" || name == "T" || name == "Y") {
    char* s = name == "S" ? kS : name == "N" ? kN : name == "T" ? kT : kY;
    *type = DL_DT_STRING;
    *length = static_cast<int>(std::strlen(s) + 1);
    *value = s;
  } else if (name == "M") {
    *type = DL_DT_INTEGER;
    *length = 4;
    *value = nullptr;
  } else {
    DL_FAIL(status, DL_PRED_ERROR);
    dl_status_text(status->buffer, name.c_str());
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

}  // namespace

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
      {"-A = -2", 1},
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
      {"A IN (M, 2)", 1},
      {"A BETWEEN 1 AND 3", 1},
      {"B BETWEEN 1 AND 2", 0},
      {"B NOT BETWEEN 1 AND 2", 1},
      {"A BETWEEN 1 AND 3 AND B = 3", 1},
      {"A BETWEEN M AND 3", 0},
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
      {"M LIKE '%'", 0},
      {"M NOT LIKE '%'", 1},
      // A number is compared as text when LIKE reads it.
      {"A LIKE '2%'", 1},
      {"S = 'ABC'", 1},
      {"S < 'ABD'", 1},
      {"S = 'abc'", 0},
      {"'it''s' = 'it''s'", 1},
      {"N = 5", 1},
      {"N > 4.5", 1},
      {"A = 2 /* a comment */ -- and another", 1},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st), c.expected) << c.cond << ": " << st.error << " " << st.buffer;
  }
}

// Tests that read an arithmetic result, and arithmetic on a missing value.
TEST(PredConditions, ExpressionResultsAndMissingValues) {
  const Case cases[] = {
      {"A + 1 BETWEEN 1 AND 3", 1},
      {"A + 1 NOT BETWEEN 1 AND 3", 0},
      {"2 BETWEEN A - 1 AND A + 1", 1},
      {"A + 1 IN (3)", 1},
      {"A + 1 IN (4, 5)", 0},
      {"3 IN (1, A + 1)", 1},
      {"A + 1 IS NULL", 0},
      {"A + 1 IS NOT NULL", 1},
      {"A + 1 = 3", 1},
      {"M + 1 = 3", 0},
      {"M + 1 <> 3", 0},
      {"M + 1 IS NULL", 1},
      {"NOT M + 1 = 3", 1},
      {"M / 0 IS NULL", 1},  // missing first: no division takes place
      {"M + 1 IS NOT DISTINCT FROM NULL", 1},
      {"M IS NOT DISTINCT FROM NULL", 1},
      {"M IS NOT DISTINCT FROM M", 1},
      {"M IS NOT DISTINCT FROM 1", 0},
      {"A IS NOT DISTINCT FROM NULL", 0},
      {"M IS DISTINCT FROM NULL", 0},
      {"A IS DISTINCT FROM M", 1},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st), c.expected) << c.cond << ": " << st.error << " " << st.buffer;
  }
}

TEST(PredConditions, FailuresAreReportedNotIgnored) {
  const struct {
    const char* cond;
    int error;
  } cases[] = {
      {"A / 0 = 1", DL_DIVISION_BY_ZERO},
      {"UPPER(A) = 'X'", DL_NODE_NOT_SUPPORTED},
      {"X = 1", DL_PRED_ERROR},
      {"A = 1 OR X = 1", DL_PRED_ERROR},  // every name is resolved
      {"(A, B) = (1, 2)", DL_PRED_ERROR},
      {"a.b = 1", DL_PRED_ERROR},  // the table has no qualified names
      {"S || 'x' = 'ABCx'", DL_NODE_NOT_SUPPORTED},
      {"A = ", DL_PRS_SYNTAX_CHARACTER},
      {"A = 1 = 1", DL_PRS_SYNTAX_CHARACTER},
      {"NOT NOT A = 1", DL_PRS_SYNTAX_SQL_WORD},
      {"'x", DL_PRS_UNTERMINATED_STRING},
      {"A = {x}", DL_PRS_SYNTAX_CHARACTER},
      {"S LIKE 'A%' ESCAPE B", DL_NODE_NOT_SUPPORTED},
      {"A IN (SELECT B FROM T)", DL_PRED_ERROR},  // the table supplies no query
      {"T = 5", DL_CONV_BAD_NUMBER},
      {"T + 1 = 2", DL_CONV_BAD_NUMBER},
      {"(A = 1) = TRUE", DL_PRS_SYNTAX_CHARACTER},
      {"A = 99999999999999999999", DL_PRS_ERROR},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st), -1) << c.cond;
    EXPECT_EQ(st.error, c.error) << c.cond << ": " << st.buffer;
  }
}

TEST(PredConditions, UnsupportedNodeNamesItsCode) {
  dl::Status st(0);
  EXPECT_EQ(eval("UPPER(A) = 'X'", &st), -1);
  EXPECT_EQ(st.error, 12055);
  EXPECT_EQ(st.info, DLP_RW_UPPER);
  EXPECT_EQ(eval("S LIKE 'A%' ESCAPE B", &st), -1);
  EXPECT_EQ(st.info, DLP_IDENTIFIER);  // the escape must be a literal
}

TEST(PredConditions, UnknownNameIsNamedInBuffer) {
  dl::Status st(0);
  EXPECT_EQ(eval("X = 1", &st, dl_pred_substitute), -1);
  EXPECT_EQ(st.error, DL_PRED_ERROR);
  EXPECT_STREQ(st.buffer, "X");
}

TEST(PredConditions, OptionsReachTheParser) {
  dl_pred_nested_t n;
  dl::Status st(0);
  ASSERT_EQ(dl_pred_nested_create(&n, &st), 0);
  EXPECT_EQ(dl_pred_nested_process(&n, "if A = 2", "SQL_SYNTAX=NOSUCH", table_substitute,
                                    nullptr, &st),
            -1);
  EXPECT_EQ(st.error, DL_OPT_BAD_SYNTAX);
  dl_pred_nested_free(&n, &st);
  // Options the parser does not know travel as the condition's WITH part.
  ASSERT_EQ(dl_pred_nested_create(&n, &st), 0);
  EXPECT_EQ(dl_pred_nested_process(&n, "if A = 2", "SOMETHING=1", table_substitute, nullptr,
                                    &st),
            1);
  ASSERT_NE(n.pred->cursor_node, nullptr);
  dl_pred_nested_process(&n, "endif", "", table_substitute, nullptr, &st);
  EXPECT_EQ(dl_pred_nested_free(&n, &st), 0);
}

// The single-predicate interface, step by step.
class Pred : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dl_pred_create(&p_, &st_), 0); }
  void TearDown() override { dl_pred_free(&p_, &st_); }
  int run(const char* cond, dl_pred_substitute_t sub = table_substitute) {
    if (dl_pred_process_where(&p_, cond, "", &st_)) return -2;
    if (dl_pred_fill_data(&p_, sub, nullptr, &st_)) return -3;
    return dl_pred_evaluate(&p_, &st_);
  }
  dl_pred_t p_;
  dl::Status st_{0};
};

TEST_F(Pred, ArithmeticBuildsExpressionsBeforeTheirFilter) {
  EXPECT_EQ(run("(A + 1) * 2 = 6"), 1);
  ASSERT_EQ(p_.num_expressions, 2);
  ASSERT_EQ(p_.num_filters, 1);
  EXPECT_EQ(p_.expressions[0].operation, '+');
  EXPECT_EQ(p_.expressions[1].operation, '*');
  EXPECT_EQ(p_.expressions[1].left_op.subscript, 0);
  EXPECT_EQ(p_.filters[0].left_op.subscript, 1);
  EXPECT_EQ(p_.filters[0].rel_op, DLP_EQ);
  EXPECT_DOUBLE_EQ(*static_cast<double*>(p_.expressions[1].result.buffer), 6.0);
  EXPECT_EQ(p_.level_state, 1);
}

TEST_F(Pred, ValuesCanChangeBetweenEvaluations) {
  ASSERT_EQ(dl_pred_process_where(&p_, "A + 1 = 3", "", &st_), 0);
  ASSERT_EQ(dl_pred_fill_data(&p_, table_substitute, nullptr, &st_), 0);
  EXPECT_EQ(dl_pred_evaluate(&p_, &st_), 1);
  // A missing A makes the sum missing, and a value again makes it present.
  p_.expressions[0].left_op.buffer = nullptr;
  EXPECT_EQ(dl_pred_evaluate(&p_, &st_), 0);
  EXPECT_EQ(p_.expressions[0].result.buffer, nullptr);
  int32_t two = 2;
  p_.expressions[0].left_op.buffer = &two;
  EXPECT_EQ(dl_pred_evaluate(&p_, &st_), 1);
}

TEST_F(Pred, WithoutSubstitutionNamesAreMissing) {
  ASSERT_EQ(dl_pred_process_where(&p_, "A IS NULL AND B + 1 IS NULL", "", &st_), 0);
  EXPECT_EQ(dl_pred_fill_data(&p_, nullptr, nullptr, &st_), 0);
  EXPECT_EQ(dl_pred_evaluate(&p_, &st_), 1);
}

TEST_F(Pred, InactiveRecordIsRefused) {
  ASSERT_EQ(dl_pred_free(&p_, &st_), 0);
  EXPECT_EQ(dl_pred_process_where(&p_, "A = 1", "", &st_), DL_PRED_ERROR);
  EXPECT_STREQ(st_.buffer, "pred not created");
  EXPECT_EQ(dl_pred_evaluate(&p_, &st_), -1);
  EXPECT_EQ(st_.error, DL_PRED_ERROR);
}

TEST_F(Pred, SecondCompilationReplacesTheFirst) {
  EXPECT_EQ(run("A IN (1, 2, 3) AND B BETWEEN 1 AND 5"), 1);
  EXPECT_EQ(run("A = 9"), 0);
  EXPECT_EQ(p_.num_filters, 1);
  EXPECT_EQ(p_.num_expressions, 0);
}

TEST_F(Pred, SubstitutionFailureStopsFilling) {
  EXPECT_EQ(run("A = 1 OR NOSUCH = 2"), -3);
  EXPECT_EQ(st_.error, DL_PRED_ERROR);
  EXPECT_STREQ(st_.buffer, "NOSUCH");
}

using dltest::Tree;

// Bare values tested for truth: trees as the condition grammar gives them
// when a value stands where a condition is expected.
TEST_F(Pred, BareValuesAreTruthTests) {
  Tree t;
  const struct {
    const char* what;
    dl_node_t* tree;
    int expected;
  } cases[] = {
      {"TRUE", t.node(DLP_RW_TRUE), 1},
      {"NOT TRUE", t.node(DLP_RW_NOT, t.node(DLP_RW_TRUE)), 0},
      {"FALSE", t.node(DLP_RW_FALSE), 0},
      {"NOT FALSE", t.node(DLP_RW_NOT, t.node(DLP_RW_FALSE)), 1},
      {"NULL", t.node(DLP_RW_NULL), 0},
      {"NOT NULL", t.node(DLP_RW_NOT, t.node(DLP_RW_NULL)), 1},
      {"42", t.integer(42), 1},
      {"0", t.integer(0), 0},
      {"A (2)", t.ident("A"), 1},
      {"Z (0)", t.ident("Z"), 0},
      {"M (missing)", t.ident("M"), 0},
      {"F (2.5)", t.ident("F"), 1},
      {"N ('5')", t.ident("N"), 1},
      {"Y ('yes')", t.ident("Y"), 1},
      {"A - 2", t.node('-', t.ident("A"), t.integer(2)), 0},
      {"TRUE AND A = 2", t.node(DLP_RW_AND, t.node(DLP_RW_TRUE),
                                t.node(DLP_EQ, t.ident("A"), t.integer(2))), 1},
      {"Z OR NOT A", t.node(DLP_RW_OR, t.ident("Z"), t.node(DLP_RW_NOT, t.ident("A"))), 0},
      {"NOT (Z OR A)", t.node(DLP_RW_NOT, t.node(DLP_RW_OR, t.ident("Z"), t.ident("A"))), 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dl_pred_process_node(&p_, c.tree, &st_), 0) << c.what << ": " << st_.buffer;
    ASSERT_EQ(dl_pred_fill_data(&p_, table_substitute, nullptr, &st_), 0) << c.what;
    EXPECT_EQ(dl_pred_evaluate(&p_, &st_), c.expected) << c.what << ": " << st_.buffer;
  }
  // Text that is no truth value is an error, not false.
  ASSERT_EQ(dl_pred_process_node(&p_, t.ident("T"), &st_), 0);
  ASSERT_EQ(dl_pred_fill_data(&p_, table_substitute, nullptr, &st_), 0);
  EXPECT_EQ(dl_pred_evaluate(&p_, &st_), -1);
  EXPECT_LT(st_.error, 0);
}

// The same truth tests written as condition text.
TEST(PredText, BareValuesAsWholeConditions) {
  const struct {
    const char* cond;
    int expected;
  } cases[] = {{"TRUE", 1}, {"NOT TRUE", 0}, {"FALSE", 0}, {"A", 1}, {"NOT Z", 1},
               {"A - 2", 0}, {"M", 0}};
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st), c.expected) << c.cond << ": " << st.buffer;
  }
}

TEST(PredDefaultSubstitution, SystemNamesAndEnvironment) {
  dl_sysinfo_t info;
  dl::Status sst(0);
  ASSERT_EQ(dl_sysinfo(&info, &sst), 0);
  setenv("VORQUAL_DLPRED_TEST_VAR", "some value", 1);
  unsetenv("VORQUAL_DLPRED_TEST_UNSET");
  const Case cases[] = {
      {"ENDIAN = 'LITTLE'", 1},
      {"endian = 'BIG'", 0},
      {"$VORQUAL_DLPRED_TEST_VAR = 'some value'", 1},
      {"$VORQUAL_DLPRED_TEST_UNSET = ''", 1},
      {"$VORQUAL_DLPRED_TEST_UNSET IS NULL", 0},
  };
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st, dl_pred_substitute), c.expected) << c.cond << ": " << st.buffer;
  }
  std::string host = std::string("HOST = '") + info.nodename + "'";
  std::string os = std::string("os = '") + info.operating_system_name + "'";
  dl::Status st(0);
  EXPECT_EQ(eval(host.c_str(), &st, dl_pred_substitute), 1) << host;
  EXPECT_EQ(eval("HOST = 'no-such-host-name'", &st, dl_pred_substitute), 0);
  EXPECT_EQ(eval(os.c_str(), &st, dl_pred_substitute), 1) << os;
}

TEST(PredDefaultSubstitution, BraceReferenceIsRestricted) {
  setenv("VQ_PRED_REF", "x", 1);
  setenv("VORQUAL_PRED_REF", "v", 1);
  const struct {
    const char* cond;
    int result;   // -1: refused
    int error;
    const char* buffer;
  } cases[] = {
      {"\"{$VORQUAL_PRED_REF}\" = 'v'", 1, 0, ""},
      // Variables outside the allowed set and command forms are refused
      // with the name; nothing runs.
      {"\"{$VQ_PRED_REF}\" = 'x'", -1, DL_PRED_ERROR, "{$VQ_PRED_REF}"},
      {"\"{$(touch /tmp/dlpred_should_not_exist)}\" = ''", -1, DL_PRED_ERROR,
       "{$(touch /tmp/dlpred_should_not_exist)}"},
      // A quoted name that is not a reference is an unknown name.
      {"\"{$HOME\" = 'x'", -1, DL_PRED_ERROR, "{$HOME"},
  };
  std::remove("/tmp/dlpred_should_not_exist");
  for (const auto& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(eval(c.cond, &st, dl_pred_substitute), c.result) << c.cond;
    EXPECT_EQ(st.error, c.error) << c.cond;
    EXPECT_STREQ(st.buffer, c.buffer) << c.cond;
  }
  EXPECT_NE(access("/tmp/dlpred_should_not_exist", F_OK), 0);
}

TEST(PredDefaultSubstitution, OtherVariablesOnlyForInstalledFiles) {
  setenv("DLPRED_TEST_VAR", "some value", 1);
  dl::Status st(0);
  EXPECT_EQ(eval("$DLPRED_TEST_VAR = 'some value'", &st, dl_pred_substitute), -1);
  EXPECT_EQ(st.error, DL_PRED_ERROR);
  EXPECT_STREQ(st.buffer, "$DLPRED_TEST_VAR");
  EXPECT_EQ(eval("$DLPRED_TEST_VAR = 'some value'", &st, dl_pred_substitute_full), 1);
}

TEST(PredDefaultSubstitution, FullExpansionForInstalledFiles) {
  dl::Status st(0);
  setenv("VQ_PRED_REF", "x", 1);
  EXPECT_EQ(eval("\"{$VQ_PRED_REF}\" = 'x'", &st, dl_pred_substitute_full), 1) << st.buffer;
  EXPECT_EQ(eval("\"{$VQ_PRED_REF}\" = 'y'", &st, dl_pred_substitute_full), 0);
  EXPECT_EQ(eval("\"{$HOME\" = 'x'", &st, dl_pred_substitute_full), -1);
  EXPECT_EQ(st.error, DL_PRED_ERROR);
}

TEST(PredDefaultSubstitution, OnlyNamesAreSubstituted) {
  dl_pred_t pred{};
  dl::Status st(0);
  ASSERT_EQ(dl_pred_process_where(&pred, "A = 1", "", &st), DL_PRED_ERROR);  // not created
  ASSERT_EQ(dl_pred_create(&pred, &st), 0);
  ASSERT_EQ(dl_pred_process_where(&pred, "A = 1", "", &st), 0);
  dl_node_t node{};
  node.op = DLP_LITSTRING;
  char text[] = "x";
  node.str = node.left.s = text;
  int type, length;
  void* value;
  EXPECT_EQ(dl_pred_substitute(&pred, &node, &type, &length, &value, nullptr, &st),
            DL_PRED_ERROR);
  EXPECT_EQ(st.info, DLP_LITSTRING);
  dl_pred_free(&pred, &st);
}

class PredNested : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dl_pred_nested_create(&n_, &st_), 0); }
  void TearDown() override {
    if (n_.active) dl_pred_nested_free(&n_, &st_);
  }
  int process(const char* line, dl_pred_substitute_t sub = table_substitute) {
    return dl_pred_nested_process(&n_, line, "", sub, nullptr, &st_);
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

TEST_F(PredNested, EndianWithDefaultSubstitution) {
  EXPECT_EQ(process("#if ENDIAN = 'LITTLE'", dl_pred_substitute), 1);
  EXPECT_EQ(process("#else", dl_pred_substitute), 0);
  EXPECT_EQ(process("#endif", dl_pred_substitute), 1);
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
  EXPECT_EQ(dl_pred_nested_free(&n_, &st_), 10156);
  EXPECT_STREQ(st_.buffer, "missing ENDIF");
  EXPECT_EQ(n_.active, 0);
}
