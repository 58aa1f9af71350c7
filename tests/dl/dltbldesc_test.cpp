// Building table descriptions: catalogue table records (columns, constraints,
// indexes and the bounds of every section), select lists, CREATE TABLE
// definitions, paged table files and database records.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dlost.h"  // paged result-table files: the information call
#include "dlpagedrv.h"
#include "dlstandin.h"
#include "dltbl.h"
#include "fixtures/dlchild.h"
#include "vorqual/ktstmt.h"

namespace {

// ------------------------------------------------------------ kttbl records

// Writes the table-information answer byte by byte, at the offsets of the
// public record layouts: the table record, then column, constraint and
// index records behind it.
class KtTbl {
 public:
  explicit KtTbl(int col_size = 1448) : col_size_(col_size) {
    buf_.assign(2024, 0);
    i32(84, 7);  // number
    text(360, "ORDERS");
    i32(1012, 1);  // catalogue table type: fixed records
  }

  void i32(size_t off, int32_t v) { put(off, &v, 4); }
  void u64(size_t off, uint64_t v) { put(off, &v, 8); }
  void text(size_t off, const std::string& s) { put(off, s.c_str(), s.size() + 1); }

  // A column record; returns its offset.
  size_t col(int number, const char* name, int type, int datatype = 100, int length = 8) {
    size_t at = append(static_cast<size_t>(col_size_));
    bool full = col_size_ == 1448;
    i32(at, number);
    text(at + 4, name);
    i32(at + 176, type);
    i32(at + (full ? 516 : 224), datatype);
    i32(at + (full ? 556 : 264), length);
    i32(at + (full ? 564 : 272), 1);
    text(at + (full ? 580 : 288), "TEXT");
    cols_.push_back(at);
    return at;
  }
  // A constraint record of `type` naming `names` (laid out by heads()).
  void constraint(int type, const std::vector<const char*>& names) {
    const_specs_.push_back({type, names});
  }
  struct Comp {
    int type;
    int start_byte;
    int length;
    int col_number;
    const char* col_name;
  };
  // An index record with its components (laid out by heads()); returns
  // its number for idx_i32 and idx_text.
  size_t idx(const char* name, int type, int method, std::vector<Comp> comps,
             int primary_number = 7) {
    idx_specs_.push_back({name, type, method, comps, primary_number, {}, {}});
    return idx_specs_.size() - 1;
  }
  void idx_i32(size_t n, size_t off, int32_t v) { idx_specs_[n].ints.push_back({off, v}); }
  void idx_text(size_t n, size_t off, const char* v) { idx_specs_[n].texts.push_back({off, v}); }

  // The finished answer: section heads filled, in a heap block of exactly
  // its length so that a read past it is caught.
  std::unique_ptr<char[]> finish(size_t* length) {
    heads();
    return block(length);
  }
  void heads() {
    for (const auto& c : const_specs_) consts_.push_back(append(504));
    for (size_t k = 0; k < const_specs_.size(); ++k) {
      size_t at = consts_[k];
      const auto& names = const_specs_[k].names;
      i32(at + 140, const_specs_[k].type);
      i32(at + 492, static_cast<int32_t>(names.size()));
      size_t names_at = append(136 * names.size());
      i32(at + 496, static_cast<int32_t>(names_at - at));
      for (size_t i = 0; i < names.size(); ++i) text(names_at + 136 * i, names[i]);
    }
    for (const auto& x : idx_specs_) idxs_.push_back(append(3016));
    for (size_t k = 0; k < idx_specs_.size(); ++k) {
      size_t at = idxs_[k];
      const auto& x = idx_specs_[k];
      text(at + 96, x.name);
      i32(at + 232, x.type);
      i32(at + 272, x.method);
      i32(at + 720, x.primary_number);
      text(at + 724, "ORDERS");
      text(at + 1004, "ORDERS");
      i32(at + 2992, static_cast<int32_t>(x.comps.size()));
      size_t comps_at = append(520 * x.comps.size());
      i32(at + 2996, static_cast<int32_t>(comps_at - at));
      for (size_t i = 0; i < x.comps.size(); ++i) {
        size_t c = comps_at + 520 * i;
        i32(c + 4, x.comps[i].type);
        i32(c + 44, x.comps[i].start_byte);
        i32(c + 48, x.comps[i].length);
        i32(c + 380, x.comps[i].col_number);
        text(c + 384, x.comps[i].col_name);
      }
      for (const auto& p : x.ints) i32(at + p.first, p.second);
      for (const auto& p : x.texts) text(at + p.first, p.second);
    }
    auto first = [](const std::vector<size_t>& v) { return v.empty() ? 0 : v[0]; };
    i32(1872, static_cast<int32_t>(cols_.size()));
    i32(1876, static_cast<int32_t>(first(cols_)));
    i32(1880, col_size_);
    i32(1836, static_cast<int32_t>(consts_.size()));
    i32(1840, static_cast<int32_t>(first(consts_)));
    i32(1884, static_cast<int32_t>(idxs_.size()));
    i32(1888, static_cast<int32_t>(first(idxs_)));
    i32(1892, 3016);
  }
  std::unique_ptr<char[]> block(size_t* length) {
    *length = buf_.size();
    std::unique_ptr<char[]> out(new char[buf_.size()]);
    memcpy(out.get(), buf_.data(), buf_.size());
    return out;
  }

  struct ConstSpec {
    int type;
    std::vector<const char*> names;
  };
  struct IdxSpec {
    const char* name;
    int type, method;
    std::vector<Comp> comps;
    int primary_number;
    std::vector<std::pair<size_t, int32_t>> ints;
    std::vector<std::pair<size_t, const char*>> texts;
  };
  std::vector<ConstSpec> const_specs_;
  std::vector<IdxSpec> idx_specs_;
  std::vector<char> buf_;
  int col_size_;
  std::vector<size_t> cols_, consts_, idxs_;

 private:
  void put(size_t off, const void* p, size_t n) {
    if (buf_.size() < off + n) buf_.resize(off + n, 0);
    memcpy(&buf_[off], p, n);
  }
  size_t append(size_t n) {
    size_t at = buf_.size();
    buf_.resize(at + n, 0);
    return at;
  }
};

class TblDesc : public ::testing::Test {
 protected:
  void TearDown() override { t_.release(0); }
  int build(KtTbl& k, int flags) {
    size_t len = 0;
    block_ = k.finish(&len);
    length_ = len;
    return t_.from_kttbl(reinterpret_cast<const kttbl*>(block_.get()), len, 0, flags, nullptr,
                         &st_);
  }
  dl::Tbl t_;
  dl::Status st_{0};
  std::unique_ptr<char[]> block_;
  size_t length_ = 0;
};

// Columns records separated by record sections on sections seen in the
// checks: two native columns around an automatic pseudocolumn.
void three_columns(KtTbl* k) {
  k->col(1, "ID", 1);
  k->col(2, "$ROWNUM", 4);
  k->col(3, "AMOUNT", 1);
}

TEST_F(TblDesc, AutoPseudocolumnIsDroppedAndIndexComponentsFollowTheKeptColumns) {
  KtTbl k;
  three_columns(&k);
  k.idx("BY_AMOUNT", 6, 6, {{1, 1, 8, 3, "AMOUNT"}});
  k.i32(1808, 1);  // one MDK index
  ASSERT_EQ(build(k, 0x03), 0) << st_.what();
  ASSERT_EQ(t_.num_cols, 2);
  EXPECT_STREQ(t_.cols[0].name, "ID");
  EXPECT_STREQ(t_.cols[1].name, "AMOUNT");
  EXPECT_EQ(t_.cols[0].ordinal, 0);
  EXPECT_EQ(t_.cols[1].ordinal, 1);
  ASSERT_EQ(t_.num_idxs, 1);
  EXPECT_EQ(t_.idxs[0].type, DL_TBL_IDX_CUSTOM);  // catalogue type 6
  ASSERT_EQ(t_.idxs[0].num_idxcs, 1);
  EXPECT_EQ(t_.idxs[0].idxcs[0].col_num, 1);
  EXPECT_EQ(t_.idxs[0].idxcs[0].offset, 0);  // start_byte 1
  EXPECT_EQ(t_.idxs[0].idxcs[0].col, &t_.cols[1]);
  EXPECT_STREQ(t_.name, "ORDERS");
}

TEST_F(TblDesc, ShortColumnRecordsAndUserPseudocolumns) {
  KtTbl k(768);
  k.col(1, "ID", 1, 300, 4);
  k.col(2, "USERCOL", 3);
  size_t len = 0;
  block_ = k.finish(&len);
  ASSERT_EQ(t_.from_kttbl(reinterpret_cast<const kttbl*>(block_.get()), len, 0, 0, nullptr, &st_),
            0)
      << st_.what();
  ASSERT_EQ(t_.num_cols, 1);
  EXPECT_EQ(t_.cols[0].datatype, 300);
  EXPECT_EQ(t_.cols[0].length, 4);
  EXPECT_STREQ(t_.cols[0].usage, "TEXT");
  ASSERT_EQ(t_.from_kttbl(reinterpret_cast<const kttbl*>(block_.get()), len, 0, 0x08, nullptr,
                          &st_),
            0);
  EXPECT_EQ(t_.num_cols, 2);
}

TEST_F(TblDesc, IndexSelectionByFlags) {
  struct Case {
    int flags;
    std::vector<std::string> names;
  } cases[] = {
      {0x01, {"NATIVE"}},
      {0x03, {"NATIVE", "MDK", "ASK"}},
      {0x02, {"MDK", "ASK"}},
      {0x23, {"NATIVE", "MDK", "ASK", "$QVLID"}},
      {0x00, {}},
  };
  for (const auto& c : cases) {
    KtTbl k;
    k.col(1, "ID", 1);
    k.i32(1804, 1);  // totals: one native, one MDK, one ASK
    k.i32(1808, 1);
    k.i32(1816, 1);
    k.idx("NATIVE", 3, 3, {{1, 1, 8, 1, "ID"}});
    k.idx("MDK", 11, 6, {{1, 1, 8, 1, "ID"}});
    k.idx("ASK", 5, 5, {{1, 1, 8, 1, "ID"}});
    k.idx("$QVLID", 11, 6, {{1, 1, 8, 1, "ID"}});
    k.idx("OTHER_TABLE", 11, 6, {{1, 1, 8, 1, "ID"}}, 99);
    ASSERT_EQ(build(k, c.flags), 0) << c.flags << " " << st_.what();
    std::vector<std::string> got;
    for (int i = 0; i < t_.num_idxs; ++i) got.push_back(t_.idxs[i].name);
    EXPECT_EQ(got, c.names) << "flags " << c.flags;
  }
}

TEST_F(TblDesc, IndexTypesOptionWordsOwnersAndUniqueKeyComponents) {
  KtTbl k;
  k.col(1, "ID", 1);
  size_t a = k.idx("KW", 11, 6, {{1, 1, 8, 1, "ID"}, {2, 1, 4, 1, "ID"}});
  k.idx_i32(a, 1856, 1);  // parsed
  k.idx_i32(a, 1852, 0);  // translate 0: case sensitive
  k.idx_i32(a, 1908, 1);  // distributed
  k.idx_i32(a, 1892, 1);  // unique
  k.idx_text(a, 1004, "PARENT");
  size_t n = k.idx("NAT", 3, 3, {{1, 3, 2, 42, "$UNIQUEKEY"}});
  k.idx_i32(n, 1856, 1);  // parsed, but a native index takes no words
  k.i32(1804, 1);
  k.i32(1808, 1);
  ASSERT_EQ(build(k, 0x03), 0) << st_.what();
  ASSERT_EQ(t_.num_idxs, 2);
  EXPECT_EQ(t_.idxs[0].type, DL_TBL_IDX_VORQUAL);
  EXPECT_STREQ(t_.idxs[0].options, "KEYWORDING CASE_SENSITIVE STANDALONE");
  EXPECT_STREQ(t_.idxs[0].owner, "PARENT");
  EXPECT_TRUE(t_.idxs[0].unique);
  EXPECT_EQ(t_.idxs[0].num_idxcs, 1);  // the target component is not taken
  EXPECT_EQ(t_.idxs[1].type, DL_TBL_IDX_NATIVE);
  EXPECT_STREQ(t_.idxs[1].options, "");
  EXPECT_STREQ(t_.idxs[1].owner, "");
  EXPECT_EQ(t_.idxs[1].idxcs[0].col_num, 0);  // $UNIQUEKEY not found: first column
  EXPECT_EQ(t_.idxs[1].idxcs[0].offset, 2);
}

TEST_F(TblDesc, ConstraintsAndMissingColumns) {
  KtTbl k;
  three_columns(&k);
  k.constraint(1, {"AMOUNT", "ID"});
  k.constraint(2, {"ID"});  // only primary constraints are taken
  ASSERT_EQ(build(k, 0), 0) << st_.what();
  ASSERT_EQ(t_.num_consts, 1);
  ASSERT_EQ(t_.consts[0].num_constcs, 2);
  EXPECT_EQ(t_.consts[0].constcs[0].col_num, 1);
  EXPECT_EQ(t_.consts[0].constcs[1].col_num, 0);

  KtTbl bad;
  three_columns(&bad);
  bad.constraint(1, {"$ROWNUM"});  // dropped pseudocolumn
  EXPECT_EQ(build(bad, 0), DL_TBL_COLUMN_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "$ROWNUM");

  KtTbl badidx;
  badidx.col(1, "ID", 1);
  badidx.i32(1808, 1);
  badidx.idx("X", 11, 6, {{1, 1, 8, 5, "GONE"}});
  EXPECT_EQ(build(badidx, 0x02), DL_TBL_COLUMN_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "GONE");
}

TEST_F(TblDesc, CardinalityAboveThirtyTwoBitsFails) {
  KtTbl k;
  k.col(1, "ID", 1);
  k.u64(24, 5000000000ull);
  EXPECT_EQ(build(k, 0), DL_VALUE_OVER_LIMIT);
  EXPECT_STREQ(st_.msgs[0], "ORDERS");
  EXPECT_EQ(st_.data64[0], 4294967295ll);
  EXPECT_EQ(st_.data64[1], 5000000000ll);

  KtTbl c;
  size_t at = c.col(1, "ID", 1);
  c.u64(at + 472, 4294967296ull);
  EXPECT_EQ(build(c, 0), DL_VALUE_OVER_LIMIT);
  EXPECT_STREQ(st_.msgs[0], "ORDERS.ID");
}

TEST_F(TblDesc, BadColumnOptionsNameTheRecord) {
  KtTbl k;
  k.col(1, "A", 4);
  size_t at = k.col(2, "B", 1);
  k.text(at + 616, "NOSUCHOPTION");
  EXPECT_EQ(build(k, 0), DL_OPT_UNKNOWN_OPTION);
  EXPECT_STREQ(st_.context, "bad option in cols[1].options: NOSUCHOPTION");
}

// Every section of the record is checked against the length held before
// it is read: the block is exactly that long, so a read past it trips ASan.
TEST_F(TblDesc, SectionsPassingTheRecordLengthFailNamingTheSection) {
  struct Case {
    const char* section;
    int flags;
    void (*spoil)(KtTbl*);
  } cases[] = {
      {"cols", 0, [](KtTbl* k) { k->i32(1872, 40); }},
      {"cols", 0, [](KtTbl* k) { k->i32(1876, 100000); }},
      {"cols", 0, [](KtTbl* k) { k->i32(1880, 0x40000000); }},
      {"consts", 0, [](KtTbl* k) { k->i32(1836, 100); }},
      {"consts.col_names", 0, [](KtTbl* k) { k->i32(k->consts_[0] + 492, 50); }},
      {"consts.col_names", 0, [](KtTbl* k) { k->i32(k->consts_[0] + 496, -600); }},
      {"idxs", 0x02, [](KtTbl* k) { k->i32(1884, 90); }},
      {"idxs.idx_components", 0x02, [](KtTbl* k) { k->i32(k->idxs_[0] + 2992, 1000); }},
      {"idxs.idx_components", 0x02, [](KtTbl* k) { k->i32(k->idxs_[0] + 2996, 0x7fffff00); }},
      {"physical", 0x40, [](KtTbl* k) { k->i32(1896, 1 << 30); }},
  };
  for (const auto& c : cases) {
    KtTbl k;
    k.col(1, "ID", 1);
    k.constraint(1, {"ID"});
    k.i32(1808, 1);
    k.idx("X", 11, 6, {{1, 1, 8, 1, "ID"}});
    size_t len = 0;
    k.heads();
    c.spoil(&k);
    block_ = k.block(&len);
    EXPECT_EQ(t_.from_kttbl(reinterpret_cast<const kttbl*>(block_.get()), len, 0, c.flags,
                            nullptr, &st_),
              DL_EXCEPTION)
        << c.section;
    EXPECT_STREQ(st_.context, c.section);
    EXPECT_NE(std::string(st_.buffer).find(c.section), std::string::npos) << st_.buffer;
  }
  // A record shorter than its fixed part.
  std::unique_ptr<char[]> tiny(new char[100]());
  EXPECT_EQ(t_.from_kttbl(reinterpret_cast<const kttbl*>(tiny.get()), 100, 0, 0, nullptr, &st_),
            DL_EXCEPTION);
  EXPECT_STREQ(st_.context, "kttbl");
}

TEST_F(TblDesc, PhysicalNameAndTableOptions) {
  KtTbl k;
  k.col(1, "ID", 1);
  k.text(668, "DELETES");
  k.i32(1012, 14);  // a paged table
  k.text(2024, "/data/orders.ost");
  k.i32(1896, 2024);
  k.i32(1900, 17);
  ASSERT_EQ(build(k, 0x40), 0) << st_.what();
  ASSERT_NE(t_.physical, nullptr);
  EXPECT_STREQ(t_.physical, "/data/orders.ost");
  EXPECT_TRUE(t_.deletes);
  EXPECT_STREQ(t_.options, "DELETES");
}

// ------------------------------------------------------------ select lists

ktselect_list item(int type, const char* text, const char* alias = "") {
  ktselect_list s;
  memset(&s, 0, sizeof s);
  s.type = type;
  if (type == 1)
    strcpy(s.select_item.column.column, text);
  else
    strcpy(s.select_item.expression, text);
  strcpy(s.alias, alias);
  s.req_datatype = 100;
  s.req_length = 10;
  s.occurrences = 1;
  return s;
}

std::vector<std::string> names_of(const dl::Tbl& t) {
  std::vector<std::string> v;
  for (int i = 0; i < t.num_cols; ++i) v.push_back(t.cols[i].name);
  return v;
}

TEST_F(TblDesc, SelectListNames) {
  struct Case {
    bool fetchkeys;
    std::vector<ktselect_list> sel;
    std::vector<std::string> names;
  } cases[] = {
      {false, {item(5, "A+1"), item(5, "B*2"), item(5, "C-3")}, {"NEWCOL1", "NEWCOL2", "NEWCOL3"}},
      {false, {item(5, "A+1"), item(5, "B", "TOTAL"), item(5, "C")}, {"NEWCOL1", "TOTAL", "NEWCOL2"}},
      {true, {item(5, "MAX(PRICE)"), item(5, "COUNT(*)"), item(5, "SUM(AMOUNT)")},
       {"MAX_PRICE", "COUNT", "SUM_AMOUNT"}},
      {false, {item(1, "PRICE"), item(1, "QTY", "Q")}, {"PRICE", "Q"}},
  };
  for (const auto& c : cases) {
    t_.name[0] = '\0';
    ASSERT_EQ(t_.from_select_list(static_cast<int>(c.sel.size()), c.sel.data(), c.fetchkeys, 0,
                                  &st_),
              0)
        << st_.what();
    EXPECT_EQ(names_of(t_), c.names);
    EXPECT_STREQ(t_.name, "SELECT");
  }
  // An alias keeps the column's own name as the physical name.
  ktselect_list q = item(1, "QTY", "Q");
  ASSERT_EQ(t_.from_select_list(1, &q, false, 0, &st_), 0);
  EXPECT_STREQ(t_.cols[0].physical, "QTY");
}

TEST_F(TblDesc, SelectListDuplicateAliasesBecomeDistinct) {
  std::vector<ktselect_list> sel = {item(1, "A", "X"), item(1, "B", "X")};
  ASSERT_EQ(t_.from_select_list(2, sel.data(), false, 0, &st_), 0) << st_.what();
  EXPECT_STRNE(t_.cols[0].name, t_.cols[1].name);
}

TEST_F(TblDesc, SelectListOptionsAndTheirErrors) {
  ktselect_list s = item(1, "D");
  strcpy(s.req_options, "OUTFMT='YYYYMMDD'");
  ASSERT_EQ(t_.from_select_list(1, &s, false, 0, &st_), 0) << st_.what();
  EXPECT_TRUE(t_.cols[0].options & DL_DATA_OPT_INFMT);
  EXPECT_FALSE(t_.cols[0].options & DL_DATA_OPT_OUTFMT);

  std::vector<ktselect_list> sel = {item(1, "A"), item(1, "B")};
  strcpy(sel[1].req_options, "BOGUS");
  EXPECT_EQ(t_.from_select_list(2, sel.data(), false, 0, &st_), DL_OPT_UNKNOWN_OPTION);
  EXPECT_STREQ(st_.context, "bad option in sel[1].req_options: BOGUS");
}

// ------------------------------------------------------------ CREATE TABLE

// A definition built with growable arrays as the statement layer makes them.
struct BaseDef {
  BaseDef() {
    memset(&def, 0, sizeof def);
    strcpy(def.base_tbl, "T");
  }
  ~BaseDef() {
    for (auto* kc : keycols) delete kc;
    for (auto* e : elems) delete e;
    for (auto* c : constraints) {
      dl_mem_arrfree(2, &c->constraint_types.candidate_key.columns);
      delete c;
    }
    for (auto* c : columns) delete c;
    if (def.base_elements) dl_mem_arrfree(2, &def.base_elements);
  }
  dl_column_def* column(const char* name, int threshold = 0) {
    auto* c = new dl_column_def();
    strcpy(c->name, name);
    c->datatype = 100;
    c->length = 4;
    c->century_threshold = static_cast<uint8_t>(threshold);
    columns.push_back(c);
    auto* e = new dl_base_tbl_elem();
    e->type = 2;
    e->elements.column_def = c;
    push(e);
    return c;
  }
  void primary(std::vector<std::pair<dl_column_def*, char>> cols) {
    auto* c = new dl_base_tbl_constraint_def();
    c->type = 1;
    c->constraint_types.candidate_key.type = 1;
    for (auto& p : cols) {
      auto* kc = new dl_keycolumn_def();
      kc->column = p.first;
      kc->direction = p.second;
      keycols.push_back(kc);
      int at = dl_mem_marralloc(2, &c->constraint_types.candidate_key.columns,
                                sizeof(dl_keycolumn_def*), 4);
      c->constraint_types.candidate_key.columns[at] = kc;
    }
    constraints.push_back(c);
    auto* e = new dl_base_tbl_elem();
    e->type = 1;
    e->elements.constraint_def = c;
    push(e);
  }
  void push(dl_base_tbl_elem* e) {
    elems.push_back(e);
    int at = dl_mem_marralloc(2, &def.base_elements, sizeof(dl_base_tbl_elem*), 4);
    def.base_elements[at] = e;
  }
  dl_base_tbl_def def;
  std::vector<dl_column_def*> columns;
  std::vector<dl_base_tbl_constraint_def*> constraints;
  std::vector<dl_keycolumn_def*> keycols;
  std::vector<dl_base_tbl_elem*> elems;
};

TEST_F(TblDesc, CreateTableKeysFollowTheKeyColumnsOrder) {
  BaseDef d;
  dl_column_def* a = d.column("A");
  dl_column_def* b = d.column("B", 50);
  d.primary({{b, 'D'}, {a, 'A'}});
  ASSERT_EQ(t_.from_base_tbl(&d.def, DL_TBL_BASE_KEYS, 0, &st_), 0) << st_.what();
  EXPECT_STREQ(t_.name, "T");
  ASSERT_EQ(t_.num_cols, 2);
  EXPECT_EQ(t_.num_consts, 0);
  ASSERT_EQ(t_.num_keys, 2);
  EXPECT_EQ(t_.keys[0].col_num, 1);
  EXPECT_EQ(t_.keys[0].direction, 'D');
  EXPECT_EQ(t_.keys[0].dlcm_options, static_cast<uint32_t>(DL_DATA_OPT_THRESH));
  EXPECT_EQ(t_.keys[1].col_num, 0);
  EXPECT_EQ(t_.keys[1].dlcm_options, 0u);

  ASSERT_EQ(t_.from_base_tbl(&d.def, 0, 0, &st_), 0) << st_.what();
  EXPECT_EQ(t_.num_keys, 0);
  ASSERT_EQ(t_.num_consts, 1);
  EXPECT_EQ(t_.consts[0].type, DL_TBL_CONSTR_PRIMARY);
  ASSERT_EQ(t_.consts[0].num_constcs, 2);
  EXPECT_EQ(t_.consts[0].constcs[0].col_num, 1);
}

TEST_F(TblDesc, CreateTableWithoutElements) {
  BaseDef d;
  ASSERT_EQ(t_.from_base_tbl(&d.def, 0, 0, &st_), 0);
  EXPECT_EQ(t_.num_cols, 0);
}

// ------------------------------------------------------------ paged files

// A paged table file as the paged format lays it out: the 432-byte file
// header in the file's byte order (sentinel, endian, version, timestamp,
// num_rows, tbl_offset, tbl_length) and the table definition at 432.
void write_paged_file(const std::string& name, dl::Tbl* t, bool big) {
  std::vector<unsigned char> h(432, 0);
  auto put = [&](size_t off, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      int shift = 8 * (big ? width - 1 - i : i);
      h[off + i] = static_cast<unsigned char>(v >> shift);
    }
  };
  memcpy(&h[0], "OST", 4);
  h[5] = big ? DL_TBL_BIG_ENDIAN : DL_TBL_LITTLE_ENDIAN;
  put(8, 50000, 4);
  put(16, 1700000000, 8);
  put(32, 3, 4);
  t->endian = big ? DL_TBL_BIG_ENDIAN : DL_TBL_LITTLE_ENDIAN;
  std::vector<char> def(static_cast<size_t>(t->header_size()));
  t->to_header(def.data());
  put(64, 432, 4);
  put(68, def.size(), 4);
  std::string bytes(h.begin(), h.end());
  bytes.append(def.data(), def.size());
  dltest::write_file(name, bytes);
}

class TblDescOst : public dltest::TempDirTest {
 protected:
  void TearDown() override {
    t_.release(0);
    dltest::TempDirTest::TearDown();
  }
  dl::Tbl t_;
  dl::Status st_{0};
};

TEST_F(TblDescOst, BigEndianFileGivesALittleEndianDescription) {
  dl::Tbl src;
  dltest::make_page_tbl(&src, {{"ID", 300, 4}, {"NAME", dl_data_number("CHAR"), 12}});
  src.deletes = true;
  src.null_indicators = true;
  src.endian = DL_TBL_BIG_ENDIAN;
  src.calculate_derived();
  std::string name = dir_ + "/big.ost";
  write_paged_file(name, &src, true);
  src.release(0);
  unsigned char head[8];
  int fd = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::read(fd, head, 8), 8);
  ::close(fd);
  ASSERT_EQ(head[5], DL_TBL_BIG_ENDIAN);  // the file header really is big-endian

  ASSERT_EQ(t_.from_ost(name.c_str(), 0, &st_), 0) << st_.what();
  EXPECT_EQ(t_.endian, DL_TBL_LITTLE_ENDIAN);
  ASSERT_EQ(t_.num_cols, 2);
  EXPECT_STREQ(t_.cols[1].name, "NAME");
  EXPECT_TRUE(t_.deletes);
  EXPECT_TRUE(t_.null_indicators);
}

TEST_F(TblDescOst, InformationRecordAndItsBounds) {
  dl::Tbl src;
  dltest::make_page_tbl(&src, {{"ID", 300, 4}});
  std::string name = dir_ + "/small.ost";
  write_paged_file(name, &src, false);
  int needed = 80 + src.header_size();
  src.release(0);
  dl::OstInfo info;
  ASSERT_EQ(dl::Ost::info(name.c_str(), "", nullptr, 80, &info, &st_), 0) << st_.what();
  EXPECT_EQ(info.tbl_offset, 0);
  EXPECT_EQ(info.num_rows, 3u);
  EXPECT_EQ(info.version, 50000);
  EXPECT_EQ(info.timestamp.sec, 1700000000);
  EXPECT_GE(info.total_size, needed);
  std::vector<char> small(static_cast<size_t>(needed - 1));
  EXPECT_EQ(dl::Ost::info(name.c_str(), "TBL", nullptr, needed - 1, small.data(), &st_),
            DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st_.info, needed);
  EXPECT_EQ(dl::Ost::info(name.c_str(), "", nullptr, 79, &info, &st_), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(dl::Ost::info(name.c_str(), "NOSUCH", nullptr, 80, &info, &st_),
            DL_OPT_UNKNOWN_OPTION);

  // A header whose table passes the end of the file.
  int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  int32_t huge = 1 << 30;
  ASSERT_EQ(pwrite(fd, &huge, 4, 68), 4);
  ::close(fd);
  EXPECT_EQ(t_.from_ost(name.c_str(), 0, &st_), DL_OST_BAD_HEADER);
  EXPECT_EQ(t_.from_ost((dir_ + "/none.ost").c_str(), 0, &st_), DL_FILE_NOT_FOUND);
}

// ------------------------------------------------------------ databases

TEST_F(TblDesc, DatabaseRecordGivesEmptyTables) {
  std::unique_ptr<char[]> rec(new char[sizeof(ktdb_t)]());
  strcpy(rec.get() + offsetof(ktdb_t, name), "SALES");
  int32_t n = 3;
  memcpy(rec.get() + 3172, &n, 4);
  dl::Db db;
  ASSERT_EQ(db.from_ktdb(reinterpret_cast<const ktdb*>(rec.get()), 0, &st_), 0) << st_.what();
  EXPECT_STREQ(db.name, "SALES");
  ASSERT_EQ(db.num_tbls, 3);
  EXPECT_EQ(db.tbls[2].num_cols, 0);
  db.release(0);
}

}  // namespace
