// Table sets of the sort and merge layer: internal layouts, keys and the
// whole-row byte comparison, copy plans and single column copies.

#include <cstring>

#include <gtest/gtest.h>

#include "dldata.h"
#include "dllocale.h"
#include "dlsort.h"
#include "dlsorttbl_fixture.h"

namespace {

using smtest::Table;

class SortTables : public smtest::SmTest {};

TEST_F(SortTables, WithoutKeysOrMemcmpThereIsNoComparisonPlan) {
  Table in({{"A", DL_DT_CHARACTER, 4}, {"B", DL_DT_INTEGER, 4}});
  ASSERT_EQ(build(&in.t), 0) << st_.error;
  EXPECT_EQ(tbls_.num_keys, 0);
  EXPECT_EQ(tbls_.keys, nullptr);
  EXPECT_EQ(tbls_.use_memcmp, 0);
  EXPECT_EQ(tbls_.int_tbl->num_cols, 2);
  EXPECT_NE(tbls_.in_tbl, &in.t);  // the set works on its own copy
}

TEST_F(SortTables, MemcmpWithoutKeysMakesEveryColumnAnAscendingKey) {
  Table in({{"A", DL_DT_CHARACTER, 4}, {"B", DL_DT_INTEGER, 4}, {"C", DL_DT_CHARACTER, 2}});
  sm_.opt_memcmp = 1;
  ASSERT_EQ(build(&in.t), 0) << st_.error;
  ASSERT_EQ(tbls_.num_keys, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(tbls_.keys[k].direction, 'A');
    EXPECT_EQ(tbls_.keys[k].use_memcmp, 1);
    EXPECT_EQ(tbls_.keys[k].int_col, &tbls_.int_tbl->cols[k]);
  }
  EXPECT_EQ(tbls_.use_memcmp, 1);
  EXPECT_EQ(tbls_.cmp, static_cast<dl_sm_cmp_t>(memcmp));
  uint32_t sum = 0;
  for (int i = 0; i < 3; ++i) sum += tbls_.int_tbl->cols[i].checksum();
  EXPECT_EQ(tbls_.checksum, sum);
  EXPECT_EQ(in.t.num_keys, 0);  // the caller's table is left alone
}

TEST_F(SortTables, CaseInsensitiveBytesUseTheLocaleComparison) {
  Table in({{"A", DL_DT_CHARACTER, 4}}, {{0, 'A'}});
  sm_.case_insensitive = 1;
  ASSERT_EQ(build(&in.t), 0);
  EXPECT_EQ(tbls_.use_memcmp, 1);
  EXPECT_EQ(tbls_.cmp, static_cast<dl_sm_cmp_t>(dl_locale_memicmp));
  EXPECT_EQ(tbls_.keys[0].cmp, static_cast<dl_sm_cmp_t>(dl_locale_memicmp));
}

TEST_F(SortTables, WholeRowComparisonNeedsPlainAscendingKeysInColumnOrder) {
  struct Case {
    const char* what;
    int type0;
    char dir0;
    int force_ni;
    int key0_memcmp;  // the first key still compares as bytes
  } cases[] = {
      {"descending key", DL_DT_CHARACTER, 'D', 0, 1},
      {"VARCHAR key", DL_DT_VARCHAR, 'A', 0, 1},
      {"null indicators", DL_DT_CHARACTER, 'A', 1, 1},
      {"signed integer key", DL_DT_INTEGER, 'A', 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Table in({{"A", c.type0, 8}, {"B", DL_DT_CHARACTER, 4}}, {{0, c.dir0}, {1, 'A'}});
    ASSERT_EQ(build(&in.t, nullptr, nullptr, c.force_ni), 0) << st_.error;
    EXPECT_EQ(tbls_.use_memcmp, 0);
    EXPECT_EQ(tbls_.keys[0].use_memcmp, c.key0_memcmp);
    EXPECT_EQ(tbls_.keys[1].use_memcmp, 1);
    EXPECT_EQ(tbls_.cmp, nullptr);
  }
}

TEST_F(SortTables, KeysOutOfColumnOrderCompareOneByOne) {
  Table in({{"A", DL_DT_CHARACTER, 4}, {"B", DL_DT_CHARACTER, 4}}, {{1, 'A'}, {0, 'A'}});
  ASSERT_EQ(build(&in.t), 0);
  EXPECT_EQ(tbls_.use_memcmp, 0);
  EXPECT_EQ(tbls_.keys[0].use_memcmp, 1);
  EXPECT_EQ(tbls_.keys[0].int_col, &tbls_.int_tbl->cols[1]);
}

TEST_F(SortTables, InternalFormsOfVaryingAndNationalColumns) {
  Table in({{"N", DL_DT_NATIONAL_CHARACTER, 20},
            {"V", DL_DT_VARCHAR, 30},
            {"NV", DL_DT_NATIONAL_VARCHAR, 40},
            {"B", DL_DT_BLOB, 10},
            {"C", DL_DT_CHARACTER, 5}});
  ASSERT_EQ(build(&in.t), 0) << st_.error;
  struct Want {
    int type;
    int length;
  } want[] = {{DL_DT_CHARACTER, 10},
              {DL_DT_QVL_VARCHAR, 34},
              {DL_DT_QVL_VARCHAR, 24},
              {DL_DT_QVL_BLOB, 14},
              {DL_DT_CHARACTER, 5}};
  const dl::Tbl* it = tbls_.int_tbl;
  ASSERT_EQ(it->num_cols, 5);
  int offset = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(it->cols[i].datatype, want[i].type) << i;
    EXPECT_EQ(it->cols[i].length, want[i].length) << i;
    EXPECT_EQ(it->cols[i].offset, offset) << i;
    offset += want[i].length;
  }
  EXPECT_EQ(it->total_reclen, offset);
  // The VARCHAR copies write the internal prefix from the value's length.
  EXPECT_EQ(tbls_.in_copy->copies[1].type, 'M');
  EXPECT_EQ(tbls_.in_copy->copies[1].to_data_length, 1);
  EXPECT_EQ(tbls_.in_copy->copies[1].from_data_length, 0);
  EXPECT_EQ(tbls_.in_copy->use_memcpy, 0);
}

TEST_F(SortTables, KeyOutsideTheOutputIsAppendedAndNotCopiedOut) {
  Table in({{"A", DL_DT_CHARACTER, 4}, {"K", DL_DT_CHARACTER, 6}, {"C", DL_DT_CHARACTER, 3}},
           {{1, 'A'}});
  Table out({{"C", DL_DT_CHARACTER, 3}, {"A", DL_DT_CHARACTER, 4}});
  dl::Col* xref[2] = {&in.t.cols[2], &in.t.cols[0]};
  ASSERT_EQ(build(&in.t, &out.t, xref), 0) << st_.error;
  const dl::Tbl* it = tbls_.int_tbl;
  ASSERT_EQ(it->num_cols, 3);
  EXPECT_STREQ(it->cols[0].name, "C");
  EXPECT_STREQ(it->cols[1].name, "A");
  EXPECT_STREQ(it->cols[2].name, "K");
  EXPECT_EQ(tbls_.keys[0].out_col, nullptr);
  EXPECT_EQ(tbls_.keys[0].int_col, &it->cols[2]);
  EXPECT_EQ(tbls_.keys[0].out_copy, nullptr);
  EXPECT_EQ(tbls_.int_out_xref[0], &it->cols[0]);
  EXPECT_EQ(tbls_.int_out_xref[1], &it->cols[1]);
  ASSERT_EQ(tbls_.out_copy->num_copies, 2);
  for (int i = 0; i < 2; ++i) EXPECT_NE(tbls_.out_copy->copies[i].from, &it->cols[2]);
  EXPECT_EQ(tbls_.in_int_xref[2], &tbls_.in_tbl->cols[1]);
  EXPECT_EQ(tbls_.int_tbl->keys[0].col, &it->cols[2]);
}

TEST_F(SortTables, KeyInTheOutputFindsItsOutputColumn) {
  Table in({{"A", DL_DT_CHARACTER, 4}, {"K", DL_DT_CHARACTER, 6}}, {{1, 'D'}});
  Table out({{"A", DL_DT_CHARACTER, 4}, {"K", DL_DT_CHARACTER, 6}});
  ASSERT_EQ(build(&in.t, &out.t), 0) << st_.error;
  EXPECT_EQ(tbls_.int_tbl->num_cols, 2);
  EXPECT_EQ(tbls_.keys[0].out_col, &out.t.cols[1]);
  ASSERT_NE(tbls_.keys[0].out_copy, nullptr);
  EXPECT_EQ(tbls_.keys[0].out_copy->to, &out.t.cols[1]);
  EXPECT_EQ(tbls_.keys[0].in_copy->from, &tbls_.in_tbl->cols[1]);
}

TEST_F(SortTables, OutputWiderThanInputWithoutCrossReferenceFails) {
  Table in({{"A", DL_DT_CHARACTER, 4}});
  Table out({{"A", DL_DT_CHARACTER, 4}, {"B", DL_DT_CHARACTER, 4}});
  EXPECT_EQ(build(&in.t, &out.t), DL_SM_BAD_ARGUMENT);
}

TEST_F(SortTables, LongerCollatableFormGrowsTheRecordAndShiftsLaterColumns) {
  Table in({{"T", DL_DT_C_DATETIME, 4}, {"B", DL_DT_CHARACTER, 3}}, {{0, 'A'}});
  ASSERT_EQ(build(&in.t), 0) << st_.error;
  const dl::Tbl* it = tbls_.int_tbl;
  EXPECT_EQ(it->cols[0].datatype, DL_DT_QVL_DATETIME);
  EXPECT_EQ(it->cols[0].length, 8);
  EXPECT_EQ(it->cols[1].offset, 8);
  EXPECT_EQ(it->total_reclen, 11);
  EXPECT_EQ(tbls_.keys[0].in_copy->type, 'C');
  EXPECT_EQ(tbls_.in_copy->use_memcpy, 0);
  EXPECT_NE(tbls_.keys[0].dlcm_options & DL_DATA_OPT_INFMT, 0u);
  EXPECT_NE(tbls_.keys[0].in_copy->dlcv_options & DL_DATA_OPT_OUTFMT, 0u);
}

TEST_F(SortTables, UnsignedKeyTakesTheBigEndianForm) {
  Table in({{"U", DL_DT_UNSIGNED_INTEGER, 4}}, {{0, 'A'}});
  ASSERT_EQ(build(&in.t), 0) << st_.error;
  const dl::Col& c = tbls_.int_tbl->cols[0];
  EXPECT_NE(c.options & DL_DATA_OPT_INBIG, 0u);
  EXPECT_EQ(tbls_.keys[0].use_memcmp, 1);
  EXPECT_EQ(tbls_.keys[0].in_copy->type, 'F');
  EXPECT_EQ(tbls_.use_memcmp, 1);
}

TEST_F(SortTables, TransferSizesAreWholeRecordsOfAtLeastOne) {
  Table in({{"A", DL_DT_CHARACTER, 300}});
  sm_.opt_io_size = 10000;
  ASSERT_EQ(build(&in.t), 0);
  EXPECT_EQ(tbls_.in_size, 9900);
  EXPECT_EQ(tbls_.int_size, 9900);
  TearDown();
  SetUp();
  sm_.opt_io_size = 100;
  ASSERT_EQ(build(&in.t), 0);
  EXPECT_EQ(tbls_.in_size, 300);
}

TEST_F(SortTables, NormalisedLayoutHasNoPrefixAndTheTablesByteOrder) {
  Table t({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_CHARACTER, 9}}, {}, true);
  t.t.reclen_length = 2;
  t.t.compression = 4;
  t.t.cardinality = 77;
  t.t.endian = DL_TBL_BIG_ENDIAN;
  t.t.cols[1].options = DL_DATA_OPT_INLTL;
  dl_sm_init_tbl(&t.t);
  EXPECT_EQ(t.t.reclen_length, 0);
  EXPECT_EQ(t.t.compression, 0);
  EXPECT_EQ(t.t.cardinality, 0u);
  EXPECT_EQ(t.t.null_ind_length, 1);
  EXPECT_EQ(t.t.header_reclen, 1);
  EXPECT_EQ(t.t.total_reclen, 14);
  EXPECT_NE(t.t.cols[0].options & DL_DATA_OPT_INBIG, 0u);
  EXPECT_EQ(t.t.cols[1].options & DL_DATA_OPT_INBIG, 0u);
}

TEST_F(SortTables, CopyPlanRefusesDifferentOccurrences) {
  Table a({{"A", DL_DT_CHARACTER, 4}});
  Table b({{"A", DL_DT_CHARACTER, 4}});
  b.t.cols[0].occurrences = 2;
  dl_sm_col_copy copies[1];
  dl_sm_tbl_copy plan{};
  plan.copies = copies;
  dl::Col* xref[1] = {&a.t.cols[0]};
  EXPECT_EQ(dl_sm_init_tbl_copy(&sm_, &plan, &a.t, &b.t, xref, 0, 'N', 0, 0, &st_),
            DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer, "col occurrences don't match");
}

TEST_F(SortTables, PlainCopyNeedsTheSameColumnsInTheSameOrder) {
  Table a({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}});
  Table b({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}});
  dl_sm_init_tbl(&a.t);
  dl_sm_init_tbl(&b.t);
  dl_sm_col_copy copies[2];
  dl_sm_tbl_copy plan{};
  plan.copies = copies;
  dl::Col* same[2] = {&a.t.cols[0], &a.t.cols[1]};
  ASSERT_EQ(dl_sm_init_tbl_copy(&sm_, &plan, &a.t, &b.t, same, 0, 'N', 0, 0, &st_), 0);
  EXPECT_EQ(plan.use_memcpy, 1);
  dl::Col* swapped[2] = {&a.t.cols[1], &a.t.cols[0]};
  ASSERT_EQ(dl_sm_init_tbl_copy(&sm_, &plan, &a.t, &b.t, swapped, 0, 'N', 0, 0, &st_), 0);
  EXPECT_EQ(plan.use_memcpy, 0);
  dl::Col* one[2] = {&a.t.cols[0], nullptr};
  ASSERT_EQ(dl_sm_init_tbl_copy(&sm_, &plan, &a.t, &b.t, one, 0, 'N', 0, 0, &st_), 0);
  EXPECT_EQ(plan.num_copies, 1);
  EXPECT_EQ(plan.use_memcpy, 0);
  ASSERT_EQ(dl_sm_init_tbl_copy(&sm_, &plan, &a.t, &b.t, same, 0, 'N', 1, 0, &st_), 0);
  EXPECT_EQ(plan.use_memcpy, 0);  // pseudo-NULLs need a look at every value
}

TEST_F(SortTables, ColumnCopyKinds) {
  struct Case {
    const char* what;
    int from_type, from_len;
    uint32_t from_opts;
    int to_type, to_len;
    uint32_t to_opts;
    char extra;
    char type;
    char extra_out;
    bool from_prefix, to_prefix, flip_from, trim, mimic;
  } cases[] = {
      {"same", DL_DT_INTEGER, 4, DL_DATA_OPT_INLTL, DL_DT_INTEGER, 4, DL_DATA_OPT_INLTL, 'P', 'M',
       'N', false, false, false, false, false},
      {"byte order", DL_DT_INTEGER, 4, DL_DATA_OPT_INBIG, DL_DT_INTEGER, 4, DL_DATA_OPT_INLTL, 'N',
       'F', 'N', false, false, false, false, false},
      {"padded string", DL_DT_STRING, 6, 0, DL_DT_STRING, 6, 0, 'P', 'M', 'P', false, false,
       false, false, false},
      {"blank-filled char", DL_DT_CHARACTER, 6, 0, DL_DT_CHARACTER, 6, 0, 'P', 'M', 'N', false,
       false, false, false, false},
      {"char to int", DL_DT_CHARACTER, 6, 0, DL_DT_INTEGER, 4, 0, 'P', 'C', 'N', false, false,
       false, false, true},
      {"int to string", DL_DT_INTEGER, 4, 0, DL_DT_STRING, 8, 0, 'P', 'C', 'N', false, false,
       false, true, true},
      {"int to string, data only", DL_DT_INTEGER, 4, 0, DL_DT_STRING, 8, 0, 'N', 'C', 'N', false,
       false, false, false, true},
      {"varchar in", DL_DT_VARCHAR, 10, 0, DL_DT_QVL_VARCHAR, 14, 0, 'P', 'M', 'P', false, true,
       false, false, false},
      {"varchar out", DL_DT_QVL_VARCHAR, 14, DL_DATA_OPT_INBIG, DL_DT_VARCHAR, 10, 0, 'N', 'M',
       'N', true, false, true, false, false},
      {"product both", DL_DT_QVL_VARCHAR, 14, 0, DL_DT_QVL_VARCHAR, 14, 0, 'C', 'M', 'C', true,
       true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dl::Col from, to;
    from.datatype = c.from_type;
    from.length = c.from_len;
    from.options = c.from_opts;
    to.datatype = c.to_type;
    to.length = c.to_len;
    to.options = c.to_opts;
    dl_sm_col_copy cc{};
    cc.from = &from;
    cc.to = &to;
    dl_sm_init_col_copy(&sm_, &cc, 0, c.extra, 0, 0);
    EXPECT_EQ(cc.type, c.type);
    EXPECT_EQ(cc.extra_bytes, c.extra_out);
    EXPECT_EQ(cc.from_data_length != 0, c.from_prefix);
    EXPECT_EQ(cc.to_data_length != 0, c.to_prefix);
    EXPECT_EQ(cc.flip_from_data_length != 0, c.flip_from);
    EXPECT_EQ((cc.dlcv_options & DL_DATA_OPT_TRIM) != 0, c.trim);
    EXPECT_EQ(cc.mimic_null != 0, c.mimic);
    EXPECT_EQ(cc.from_timezone, -3);
    EXPECT_NE(cc.dlcv_options & ((c.from_opts & DL_DATA_OPT_INBIG) ? DL_DATA_OPT_INBIG : DL_DATA_OPT_INLTL),
              0u);
  }
}

TEST_F(SortTables, TranslationOnlyIntoCharacterColumns) {
  dl::Col ch, num;
  ch.datatype = DL_DT_CHARACTER;
  ch.length = 4;
  num.datatype = DL_DT_INTEGER;
  num.length = 4;
  dl_sm_col_copy a{};
  a.from = &ch;
  a.to = &ch;
  dl_sm_init_col_copy(&sm_, &a, 1, 'N', 0, 0);
  EXPECT_EQ(a.use_translate, 1);
  dl_sm_col_copy b{};
  b.from = &num;
  b.to = &num;
  dl_sm_init_col_copy(&sm_, &b, 1, 'N', 0, 0);
  EXPECT_EQ(b.use_translate, 0);
}

TEST_F(SortTables, TimeZonesTurnADatetimeCopyIntoAConversion) {
  dl::Col dt;
  dt.datatype = DL_DT_QVL_DATETIME;
  dt.length = 8;
  uint8_t all = 0xff;
  std::memcpy(&dt.format, &all, 1);
  sm_.input_timezone = 5;
  dl_sm_col_copy c{};
  c.from = &dt;
  c.to = &dt;
  dl_sm_init_col_copy(&sm_, &c, 0, 'N', 0, 1);
  EXPECT_EQ(c.type, 'C');
  EXPECT_EQ(c.from_timezone, 5);
  EXPECT_EQ(c.to_timezone, -3);
  EXPECT_NE(c.dlcv_options & DL_DATA_OPT_INTZ, 0u);
  EXPECT_EQ(c.dlcv_options & DL_DATA_OPT_OUTTZ, 0u);
  dl_sm_init_col_copy(&sm_, &c, 0, 'N', 0, 0);  // time zones off
  EXPECT_EQ(c.type, 'M');
}

TEST_F(SortTables, KeyTraceListsEveryKey) {
  Table in({{"A", DL_DT_CHARACTER, 4}, {"B", DL_DT_INTEGER, 4}}, {{0, 'A'}, {1, 'D'}});
  ASSERT_EQ(build(&in.t), 0);
  dl_sm_debug_keys(tbls_.keys, tbls_.num_keys, "test");  // must not fail with no trace file
}

}  // namespace
