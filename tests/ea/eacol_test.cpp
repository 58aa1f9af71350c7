// Column objects: internal, external and index-side descriptions, formats,
// option conflicts, row-id usages, offsets and extended texts.
#include "eatbl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"
#include "dlmem.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"

namespace {

ea_col_wk col(const char* name, int type, int length, const char* format = "") {
  ea_col_wk c{};
  std::memset(&c, 0, sizeof c);
  dl_strncpy(c.name, name, sizeof c.name);
  c.datatype = type;
  c.length = length;
  c.occurs = 1;
  dl_strncpy(c.format, format, sizeof c.format);
  return c;
}

uint8_t bits(dl_data_qvl_dt_fmt_t f) {
  uint8_t b;
  std::memcpy(&b, &f, 1);
  return b;
}

// A cached table slot of a FILE database without environment; columns are
// loaded into it one by one and freed with it.
class ColTable : public ::testing::Test {
 protected:
  ea_db db_{};
  ea_tbl* t_ = nullptr;

  void SetUp() override {
    std::memset(&db_, 0, sizeof db_);
    dl_strncpy(db_.name, "DB", sizeof db_.name);
    db_.cksum = dl_checksum("DB");
    db_.type = EA_DB_FILE;
    dl::Status st(0);
    ASSERT_EQ(ea_get_tbl_cache_slot(&t_, "T", &st), 0) << st.what();
    t_->name = ea_text_ptr(t_->mem_handle, "T");
    t_->cksum = dl_checksum("T");
    t_->db = &db_;
    t_->metadata_type = 1;
    t_->level = EA_LEVEL_TBL;
    t_->redef_rowid = -1;
    t_->cols = static_cast<ea_col**>(
        dl_mem_icalloc(t_->mem_handle, 8, sizeof(ea_col*), 8, __FILE__, __LINE__));
    t_->num_cols = 6;
  }
  void TearDown() override {
    int before = cached_cols();
    int mine = 0;
    for (int i = 0; i < 8; ++i) mine += t_->cols[i] != nullptr;
    t_->num_key_cols = 2;
    EXPECT_EQ(ea_free_tbl_cache(t_), 0);
    EXPECT_EQ(cached_cols(), before - mine);  // no column left in the hash table
  }
  static int cached_cols() {
    int n = 0;
    for (ea_col* chain : Ea_cols)
      for (ea_col* c = chain; c; c = c->next) ++n;
    return n;
  }
  int load(int pos, ea_col_wk w, dl::Status* st) {
    return ea_load_col_data(nullptr, t_, pos, &w, st);
  }
  ea_col* loaded(int pos, ea_col_wk w) {
    dl::Status st(0);
    EXPECT_EQ(load(pos, w, &st), 0) << st.what();
    return t_->cols[pos];
  }
};

TEST_F(ColTable, DescriptionsAreDerivedWhereTheSourceLeftThemOpen) {
  ea_col* d = loaded(0, col("D", DL_DT_QVL_DATE, 8));
  EXPECT_EQ(d->length, 4);
  EXPECT_EQ(bits(d->format), 0x0f);
  EXPECT_STREQ(d->physical, "D");
  EXPECT_EQ(d->phys_offset, 1);
  EXPECT_EQ(d->phys_length, 8);  // the record's length: the source gave none
  EXPECT_EQ(d->level, EA_LEVEL_COL);
  EXPECT_EQ(d->cksum, dl_checksum("D"));
  EXPECT_EQ(d->tbl, t_);

  ea_col* c = loaded(1, col("C", DL_DT_CHARACTER, 10, "ups"));
  EXPECT_EQ(c->fmt_options, 4u);
  EXPECT_EQ(c->qvl_datatype, DL_DT_CHARACTER);
  EXPECT_EQ(c->qvl_length, 10);

  ea_col_wk v = col("V", DL_DT_CHARACTER, 10);
  v.ext_datatype = DL_DT_VARCHAR;
  v.ext_length = 4000;
  ea_col* vc = loaded(2, v);
  EXPECT_EQ(vc->qvl_datatype, DL_DT_CHARACTER);
  EXPECT_EQ(vc->qvl_length, 4000);
  EXPECT_EQ(t_->ext_differs, 1);

  ea_col* dt = loaded(3, col("DT", 1205, 8, "CCYYMMDDHHNN"));
  EXPECT_EQ(dt->qvl_datatype, DL_DT_QVL_DATETIME);
  EXPECT_EQ(dt->qvl_length, 6);
  EXPECT_EQ(dt->qvl_timezone, 10);

  ea_col_wk lat = col("LAT", DL_DT_CHARACTER, 12);
  lat.usage = DL_USAGE_LATITUDE;
  ea_col* l = loaded(4, lat);
  EXPECT_EQ(l->qvl_datatype, 304);
  EXPECT_EQ(l->qvl_length, 4);
  EXPECT_STREQ(l->usage_string, dl_data_usage_token(DL_USAGE_LATITUDE));
  EXPECT_EQ(t_->qvl_reclen, 4 + 10 + 4000 + 6 + 4);
}

TEST_F(ColTable, OffsetsFollowThePrecedingColumn) {
  ea_col_wk a = col("A", DL_DT_CHARACTER, 10);
  a.qvl_occurs = 2;
  loaded(0, a);
  ea_col* b = loaded(1, col("B", DL_DT_INTEGER, 4));
  EXPECT_EQ(b->qvl_offset, 20u);
  EXPECT_EQ(b->ext_offset, 10u);
  EXPECT_EQ(t_->qvl_reclen, 24);
}

TEST_F(ColTable, DifferenceFlagsStaySetOnceSet) {
  ea_col_wk a = col("A", DL_DT_CHARACTER, 10);
  a.ext_length = 20;
  a.qvl_datatype = DL_DT_CHARACTER;
  a.qvl_length = 10;
  loaded(0, a);
  EXPECT_EQ(t_->qvl_differs, 0);
  ASSERT_EQ(t_->ext_differs, 1);
  char opt[] = "X=1";
  ea_col_wk b = col("B", DL_DT_CHARACTER, 10);
  b.options = opt;
  b.ext_options = opt;
  b.qvl_options = opt;
  loaded(1, b);
  EXPECT_EQ(t_->ext_differs, 1);
  ea_col* c = loaded(2, col("C", DL_DT_QVL_DATE, 4));
  EXPECT_EQ(c->qvl_datatype, DL_DT_QVL_DATE);
  EXPECT_EQ(t_->qvl_differs, 0);
  loaded(3, col("N", DL_DT_NATIONAL_CHARACTER, 8));
  EXPECT_EQ(t_->qvl_differs, 1);
}

TEST_F(ColTable, ConflictingFormatOptionsFail) {
  struct {
    const char* format;
    int error;
  } cases[] = {{"LJ RJ", DL_CONV_BAD_OPTION}, {"RJ ZF", 0},        {"UPS,DNS", DL_CONV_BAD_OPTION},
               {"SF ZF", DL_CONV_BAD_OPTION}, {"PAREN MINUS", DL_CONV_BAD_OPTION},
               {"LJ UPS", 0},                 {"NOSUCHWORD", DL_CONV_BAD_OPTION}};
  int pos = 0;
  for (const auto& c : cases) {
    dl::Status st(0);
    std::string name = "C" + std::to_string(pos);
    EXPECT_EQ(load(pos, col(name.c_str(), DL_DT_CHARACTER, 10, c.format), &st), c.error)
        << c.format;
    if (c.error && std::strcmp(c.format, "NOSUCHWORD") != 0) {
      EXPECT_EQ(std::string(st.buffer), "T." + name);
    }
    ++pos;
  }
}

TEST_F(ColTable, NamesMustBeValid) {
  dl::Status st(0);
  EXPECT_EQ(load(0, col("", DL_DT_CHARACTER, 1), &st), DL_STATS_COL_NOT_FOUND);
  EXPECT_STREQ(st.buffer, "<blank>");
  EXPECT_EQ(load(0, col("$X", DL_DT_CHARACTER, 1), &st), DL_STATS_COL_NOT_FOUND);
  EXPECT_STREQ(st.buffer, "$X");
  EXPECT_EQ(load(0, col("A\"B", DL_DT_CHARACTER, 1), &st), DL_STATS_COL_NOT_FOUND);
  EXPECT_EQ(t_->cols[0], nullptr);  // a refused name gets no slot
  // Behind the declared columns internal names are allowed.
  EXPECT_EQ(load(6, col("$ROWID", DL_DT_FLATFILE_ROWID, 4), &st), 0) << st.what();
  EXPECT_EQ(t_->cols[6]->qvl_datatype, DL_DT_FLATFILE_ROWID) << "usage ROWID rules there";
  db_.system_db = 1;
  EXPECT_EQ(load(0, col("$X", DL_DT_CHARACTER, 1), &st), 0) << st.what();
}

TEST_F(ColTable, LengthsAndTypesAreValidated) {
  dl::Status st(0);
  EXPECT_EQ(load(0, col("A", DL_DT_INTEGER, 3), &st), DL_CONV_BAD_LENGTH);
  EXPECT_STREQ(st.buffer, "T.A");
  t_->type = 18;  // FIXED
  EXPECT_EQ(load(1, col("B", DL_DT_VARCHAR, 10), &st), DL_FFL_NO_DATA_LENGTH) << st.what();
  EXPECT_STREQ(st.buffer, dl_data_token(DL_DT_VARCHAR));
}

TEST_F(ColTable, RowIdUsages) {
  dl::Status st(0);
  ea_col_wk big = col("BIG", DL_DT_CHARACTER, 65);
  big.usage = DL_USAGE_ROWID;
  EXPECT_EQ(load(0, big, &st), EA_TBL_UK_TOO_LONG);
  EXPECT_STREQ(st.buffer, "BIG");
  EXPECT_STREQ(st.msgs[0], "T");
  EXPECT_EQ(st.data[0], 64);

  t_->redef_rowid = 3;
  ea_col_wk other = col("O", DL_DT_INTEGER, 4);
  other.usage = DL_USAGE_AUTOID;
  EXPECT_EQ(load(1, other, &st), EA_ROWID_USAGE_NOT_REDEF);
  EXPECT_STREQ(st.buffer, "T");
  ea_col_wk asc = col("R", DL_DT_CHARACTER, 8);
  asc.usage = DL_USAGE_ASCENDING_ROWID;
  EXPECT_EQ(load(2, asc, &st), DL_CONV_NOT_SUPPORTED);
  EXPECT_NE(std::strstr(st.buffer, "ASCENDING ROWID columns must be integer (T.R is "), nullptr)
      << st.buffer;
  ea_col_wk ok = col("R2", DL_DT_INTEGER, 4);
  ok.usage = DL_USAGE_ASCENDING_AUTO_ROWID;
  EXPECT_EQ(load(3, ok, &st), EA_REDEF_ROWID_FILE);
  EXPECT_STREQ(st.buffer, "T.R2");
  db_.type = EA_DB_ORACLE;
  t_->redef_rowid = 4;
  ok.name[1] = '3';
  ASSERT_EQ(load(4, ok, &st), 0) << st.what();
  EXPECT_EQ(t_->cols[4]->autovalue, 1);
  // Special columns get no row-id checks.
  ea_col_wk key = col("$K", DL_DT_CHARACTER, 100);
  key.usage = DL_USAGE_ROWID;
  key.num = EA_ROWID_COL_NUM;
  EXPECT_EQ(load(7, key, &st), 0) << st.what();
}

TEST_F(ColTable, AsColumnIsParsedAndFillsItself) {
  loaded(0, col("A", DL_DT_INTEGER, 4));
  char as[] = "A + 1";
  ea_col_wk w = col("B", DL_DT_INTEGER, 4);
  w.as_select_item = as;
  ea_col* b = loaded(1, w);
  EXPECT_STREQ(b->as_select_item, "A + 1");
  EXPECT_NE(b->as_select_item, as);
  EXPECT_NE(b->node, nullptr);
  EXPECT_EQ(b->autovalue, 1);
  char bad[] = "A + + ";
  w = col("C", DL_DT_INTEGER, 4);
  w.as_select_item = bad;
  dl::Status st(0);
  EXPECT_NE(load(2, w, &st), 0);
}

TEST_F(ColTable, ExtendedTextsRaiseTheColumnToTheFullLevel) {
  ea_col* c = loaded(0, col("CUSTOMER-ID", DL_DT_INTEGER, 4));
  dl::Status st(0);
  EXPECT_EQ(ea_load_col_extended(t_, c, nullptr, &st), EA_BROKEN_LINK);  // no full handle yet
  t_->full_mem_handle = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
  ea_col_wk w = col("CUSTOMER-ID", DL_DT_INTEGER, 4);
  ea_extended_wk ext{};
  std::memset(&ext, 0, sizeof ext);
  dl_strncpy(ext.label, "Cust:", sizeof ext.label);
  w.extended = &ext;
  ASSERT_EQ(ea_load_col_extended(t_, c, &w, &st), 0) << st.what();
  EXPECT_EQ(c->level, 192);
  EXPECT_STREQ(c->extended->heading, "Customer Id");
  EXPECT_STREQ(c->extended->prompt, "Customer Id: ");
  EXPECT_STREQ(c->extended->label, "Cust:");
}

TEST(ExtendedTexts, HeadingsPromptsAndLabels) {
  struct {
    const char* name;
    const char* heading;
  } cases[] = {{"ORDER_DATE", "Order Date"}, {"order_date", "order date"},
               {"CUSTOMER-ID", "Customer Id"}, {"A/B'C", "A B C"}, {"", ""}};
  int h = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
  for (const auto& c : cases) {
    ea_extended e{};
    dl::Status st(0);
    ASSERT_EQ(ea_load_extended(&e, nullptr, c.name, h, &st), 0) << st.what();
    EXPECT_STREQ(e.heading, c.heading);
    EXPECT_EQ(std::string(e.prompt), std::string(c.heading) + ": ");
    EXPECT_EQ(std::string(e.label), std::string(c.heading) + ":");
  }
  // Without a handle the texts are written where the pointer points.
  char buf[32] = "";
  char* p = buf;
  dl::Status st(0);
  EXPECT_EQ(ea_make_heading(&p, 0, "NET_PRICE", &st), 0);
  EXPECT_STREQ(buf, "Net Price");
  EXPECT_EQ(ea_make_prompt(&p, 0, "Net Price", &st), 0);
  EXPECT_STREQ(buf, "Net Price: ");
  char* none = nullptr;
  EXPECT_EQ(ea_make_label(&none, 0, "X", &st), 0);
  EXPECT_EQ(none, nullptr);
  dl_mem_idel_handle(h, __FILE__, __LINE__);
}

TEST(Formats, DefaultDateAndTimeFormats) {
  struct {
    int type, length, want_length, want_bits;
  } cases[] = {{DL_DT_QVL_DATE, 2, 2, 0x03},     {DL_DT_QVL_DATE, 8, 4, 0x0f},
               {DL_DT_QVL_TIME, 3, 3, 0x70},     {DL_DT_QVL_TIME, 6, 4, 0xf0},
               {DL_DT_QVL_DATETIME, 5, 5, 0x1f}, {DL_DT_QVL_DATETIME, 12, 8, 0xff},
               {DL_DT_CHARACTER, 12, 12, 0}};
  for (const auto& c : cases) {
    int32_t len = c.length;
    dl_data_qvl_dt_fmt_t f;
    ea_default_format(c.type, &len, &f);
    EXPECT_EQ(len, c.want_length) << c.type << "/" << c.length;
    EXPECT_EQ(bits(f), c.want_bits) << c.type << "/" << c.length;
  }
}

TEST(Formats, TextsGiveOptionsPictureAndComponents) {
  int h = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
  char text[] = "ups, picture '9x9' ccyymmdd";
  uint32_t opts = 0;
  char* pic = nullptr;
  dl_data_qvl_dt_fmt_t f;
  dl::Status st(0);
  ASSERT_EQ(ea_translate_format(&opts, &pic, &f, text, h, &st), 0) << st.what();
  EXPECT_STREQ(text, "UPS, PICTURE '9X9' CCYYMMDD");  // upper-cased in place
  EXPECT_EQ(opts, static_cast<uint32_t>(DL_DATA_OPT_UPS));
  ASSERT_NE(pic, nullptr);
  EXPECT_STREQ(pic, "9X9");
  EXPECT_EQ(bits(f), 0x0f);
  char open[] = "PICTURE '99";
  EXPECT_EQ(ea_translate_format(&opts, &pic, &f, open, h, &st), DL_CONV_BAD_OPTION);
  EXPECT_EQ(pic, nullptr);
  EXPECT_EQ(ea_validate_col_option(DL_DATA_OPT_LJ | DL_DATA_OPT_ZF, DL_DATA_OPT_LJ,
                                   DL_DATA_OPT_ZF, &st),
            DL_CONV_BAD_OPTION);
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(ea_validate_col_option(DL_DATA_OPT_LJ, DL_DATA_OPT_LJ, DL_DATA_OPT_ZF, &st), 0);
  dl_mem_idel_handle(h, __FILE__, __LINE__);
}

TEST(Names, ValidityOfCatalogueNames) {
  EXPECT_TRUE(ea_is_valid_name("", false));
  EXPECT_TRUE(ea_is_valid_name("MY COL", false));
  EXPECT_FALSE(ea_is_valid_name("$X", false));
  EXPECT_TRUE(ea_is_valid_name("$X", true));
  EXPECT_FALSE(ea_is_valid_name("A\"B", true));
  EXPECT_FALSE(ea_is_valid_name("A\tB", true));
  EXPECT_FALSE(ea_is_valid_name(nullptr, true));
}

}  // namespace
