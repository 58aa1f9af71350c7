// Index components from XML documents: data components, target components
// by domain set-up, and the row-id index of tables and prejoined tables.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ea/xmlenvfixture.h"
#include "eatbl.h"
#include "eawk.h"

namespace {

using namespace xmltest;

enum { kAsk = 5, kMdk = 6 };

// PARENT (key PK over PID); T with a primary key over I, a foreign key over
// FKP to PARENT and the index IDX whose components exercise offsets; both
// numbered 1 and 2, with table-list entries (T's unique key: C then S).
class XmlIdx : public XmlEnvTest {
 protected:
  void SetUp() override {
    std::string parent = tbl_doc(
        "PARENT", "<constraints>" + const_doc("PK", "PRIMARY", {"PID"}) + "</constraints>" +
                      cols_doc(col_doc("PID", "SMALLINT", 2)));
    std::string comps = comp_doc("C", 3, 4) + comp_doc("I", 3) + comp_doc("I", 1, 4) +
                        comp_doc("I") + comp_doc("NOPE");
    std::string t = tbl_doc(
        "T", "<indexes>" + idx_doc("IDX", "VORQUAL", comps) + "</indexes><constraints>" +
                 const_doc("TPK", "PRIMARY", {"I"}) +
                 const_doc("TFK", "FOREIGN", {"FKP"}, "PK", "PARENT") + "</constraints>" +
                 parts_doc({"P1"}) +
                 cols_doc(col_doc("C", "CHARACTER", 10) + col_doc("I", "INTEGER", 4) +
                          col_doc("S", "STRING", 6) + col_doc("FKP", "SMALLINT", 2)));
    ASSERT_EQ(0, open_on(env_doc(env_nodes({{"", ""}}) + dbs_doc(db_doc("D", parent + t))),
                         nullptr));
    tbl("PARENT").number(2);
    tbl("T").number(1);
    part(tbl("T"), "P1").number(3);
    add_tbl_state(db(), tbl("PARENT"));
    add_tbl_state(db(), tbl("T"));
    add_tbl_state(db(), tbl("T"), &part(tbl("T"), "P1"));
    uk_ = add_tbl_list("D", "T", {"C", "S"});
    set_uk(0, 100, 10);
    set_uk(1, 201, 6);
    add_tbl_list("D", "PARENT", {"$ROWID"});
    tw_.mem_handle = x()->mem_handle;
    std::strcpy(tw_.name, "T");
  }

  void set_uk(int i, int type, int length) {
    uk_->uk_cols[i].qvl_datatype = static_cast<uint16_t>(type);
    uk_->uk_cols[i].qvl_length = length;
  }

  Vorqual::indexComponent& comp(int i) {
    return idx(tbl("T"), "IDX").indexComponents().indexComponent()[i];
  }

  // An index record of T as the driver fills it before its components.
  ea_idx_wk index(int method, int field_num = 5) {
    ea_idx_wk w{};
    std::strcpy(w.name, "IDX");
    std::strcpy(w.primary_tbl_name, "T");
    std::strcpy(w.owner_tbl_name, "T");
    w.method = method;
    w.field_num = field_num;
    return w;
  }

  // Two data components (C from byte 3, then I whole): data_length 8.
  void two_data_comps(ea_idx_wk* w) {
    data_.assign(2, ea_idxc_wk{});
    w->data_idxcs = data_.data();
    ASSERT_EQ(0, ea_xml_idxc_cache(x(), 1, "C", &comp(0), nullptr, tbl("T"), db(), 0, w,
                                   &data_[0], &st_));
    ASSERT_EQ(0, ea_xml_idxc_cache(x(), 1, "I", &comp(3), nullptr, tbl("T"), db(), 1, w,
                                   &data_[1], &st_));
    w->num_data_idxcs = 2;
    ASSERT_EQ(8, w->data_length);
  }

  std::vector<int> kinds(const ea_idx_wk& w) {
    std::vector<int> out;
    for (int i = 0; i < w.num_target_idxcs; ++i) out.push_back(w.target_idxcs[i].type);
    return out;
  }

  ea_tbl_list* uk_ = nullptr;
  ea_tbl_wk tw_{};
  std::vector<ea_idxc_wk> data_;
};

// ---- data components

TEST_F(XmlIdx, DataComponentsTakePartsOfCharacterColumnsInOrder) {
  ea_idx_wk w = index(kAsk);
  ea::xml::tbl_state(x(), db(), tbl("T"), nullptr)->numbers[&comp(0)] = 91;
  two_data_comps(&w);
  const ea_idxc_wk& c = data_[0];
  EXPECT_STREQ("T", c.tbl_name);
  EXPECT_STREQ("C", c.col_name);
  EXPECT_EQ(91, c.num);
  EXPECT_EQ(1, c.type);
  EXPECT_EQ(100, c.datatype);
  EXPECT_EQ(2, c.offset);
  EXPECT_EQ(4, c.length);
  EXPECT_EQ(0, c.idx_offset);
  EXPECT_EQ(1, c.comp_order);
  EXPECT_EQ(1, c.sort_order);
  const ea_idxc_wk& i = data_[1];
  EXPECT_EQ(0, i.num);
  EXPECT_EQ(4, i.idx_offset);
  EXPECT_EQ(2, i.comp_order);
  EXPECT_EQ(4, i.length);
  EXPECT_EQ(8, w.physical_length);
}

TEST_F(XmlIdx, PartOfABinaryColumnIsRefused) {
  struct Case {
    int comp;
    int error;
  } cases[] = {{1, 4048}, {2, 0}, {3, 0}};  // from byte 3; bytes 1 to 4; whole
  for (const Case& k : cases) {
    SCOPED_TRACE(k.comp);
    ea_idx_wk w = index(kMdk);
    ea_idxc_wk c{};
    EXPECT_EQ(k.error, ea_xml_idxc_cache(x(), 1, "I", &comp(k.comp), nullptr, tbl("T"), db(), 0,
                                         &w, &c, &st_));
    if (k.error) {
      EXPECT_STREQ("T.IDX{I} is binary and must be full component", st_.buffer);
      EXPECT_STREQ("T.IDX{I} is binary and must be full component", st_.what());
      EXPECT_EQ(2, st_.data[0]);
      EXPECT_EQ(0, st_.data[1]);
      EXPECT_EQ(4, st_.data[2]);
      st_.clear();
    } else {
      EXPECT_EQ(0, c.offset);
      EXPECT_EQ(4, c.length);
    }
  }
}

TEST_F(XmlIdx, NumbersAndPositionsBeyond32BitsAreRefused) {
  ea_idx_wk w = index(kMdk);
  ea_idxc_wk c{};
  comp(0).startByte(4294967297ULL);
  EXPECT_EQ(-1006, ea_xml_idxc_cache(x(), 1, "C", &comp(0), nullptr, tbl("T"), db(), 0, &w, &c,
                                     &st_));
  EXPECT_EQ(EOVERFLOW, st_.info);
  st_.clear();

  // Field 40000 of an MDK index does not fit the component number, nor
  // table 40000 the row-id index's number.
  ea_idx_wk t = index(kMdk, 40000);
  EXPECT_EQ(-1006, ea_xml_idxc_cache(x(), 4, "I", nullptr, nullptr, tbl("T"), db(), 0, &t, &c,
                                     &st_));
  EXPECT_EQ(40000LL * 65536 + 256, st_.data64[0]);
  st_.clear();
  tbl("T").number(40000);
  ea_idx_wk q{};
  EXPECT_EQ(-1006, ea_xml_idx_qvlid(x(), nullptr, nullptr, tbl("T"), db(), 0, &tw_, &q, &st_));
}

TEST_F(XmlIdx, ComponentOfAMissingColumnIs4016) {
  ea_idx_wk w = index(kMdk);
  ea_idxc_wk c{};
  EXPECT_EQ(4016, ea_xml_idxc_cache(x(), 1, "NOPE", &comp(4), nullptr, tbl("T"), db(), 0, &w, &c,
                                    &st_));
  EXPECT_STREQ("NOPE", st_.buffer);
}

TEST_F(XmlIdx, RowidComponentTakesTheDatabaseRowid) {
  ea_idx_wk w = index(kMdk);
  ea_idxc_wk c{};
  ASSERT_EQ(0, ea_xml_idxc_cache(x(), 1, "$rowid", nullptr, nullptr, tbl("T"), db(), 0, &w, &c,
                                 &st_));
  EXPECT_STREQ("$ROWID", c.col_name);
  ea_idxc_wk expected{};
  std::strcpy(expected.col_name, "$ROWID");
  ea_wk_idxc_offset_length(&expected, nullptr, 0, 0, kMdk, 1504, 4, EA_USAGE_ROWID, nullptr);
  EXPECT_EQ(expected.datatype, c.datatype);
  EXPECT_EQ(expected.length, c.length);
}

TEST_F(XmlIdx, UniquekeyComponentCombinesTheKeyColumns) {
  struct Case {
    const char* what;
    int first_type, second_type, type;
  } cases[] = {
      {"STRING last keeps the first type", 100, 201, 100},
      {"STRING not last is mixed", 201, 100, 99},
      {"a binary column is mixed", 100, 300, 99},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    set_uk(0, k.first_type, 10);
    set_uk(1, k.second_type, 6);
    ea_idx_wk w = index(kMdk);
    ea_idxc_wk c{};
    ASSERT_EQ(0, ea_xml_idxc_cache(x(), 1, "$UNIQUEKEY", nullptr, nullptr, tbl("T"), db(), 0, &w,
                                   &c, &st_))
        << st_.buffer;
    EXPECT_EQ(k.type, c.datatype);
    EXPECT_EQ(16, c.length);
    EXPECT_EQ(16, w.data_length);
  }
  ea_idx_wk w = index(kMdk);
  ea_idxc_wk c{};
  EXPECT_EQ(4012, ea_xml_idxc_cache(x(), 1, "$UNIQUEKEY", nullptr, &part(tbl("T"), "P1"),
                                    tbl("T"), db(), 0, &w, &c, &st_));
  EXPECT_STREQ("P1", st_.buffer);
}

// ---- target components

TEST_F(XmlIdx, TargetNumbersFollowFieldTableAndPosition) {
  struct Case {
    int method;
    Vorqual::partition* part;
    int32_t num;
  } cases[] = {
      {kMdk, nullptr, 5 * 65536 + 1 * 256 + 2},
      {kAsk, nullptr, (5 + 20000) * 65536 + 1 * 256 + 2},
      {kMdk, &part(tbl("T"), "P1"), 5 * 65536 + 3 * 256 + 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.num);
    ea_idx_wk w = index(k.method);
    two_data_comps(&w);
    ea_idxc_wk t{};
    ASSERT_EQ(0, ea_xml_idxc_cache(x(), 4, "I", nullptr, k.part, tbl("T"), db(), 0, &w, &t, &st_));
    EXPECT_EQ(k.num, t.num);
    EXPECT_EQ(4, t.type);
    EXPECT_EQ(1, t.comp_order);
    EXPECT_EQ(8, t.idx_offset);
    EXPECT_EQ(4, w.target_length);
    EXPECT_EQ(12, w.physical_length);
  }
  EXPECT_EQ(327938, 5 * 65536 + 256 + 2);
}

struct ModeCase {
  const char* what;
  int method;
  Vorqual::vorqualDomainType::value domain;
  bool linked;  // an MDK index of a linked child (or an ASK index of a table installed so)
  int retrieval_key, master_search_item, rec_specific, rec_complex;
  std::vector<int> kinds;
};

TEST_F(XmlIdx, TargetComponentsByDomainAndMethod) {
  using D = Vorqual::vorqualDomainType;
  const ModeCase cases[] = {
      {"MDK, no domain", kMdk, D::NONE, false, 0, 0, 0, 0, {}},
      {"MDK, DR", kMdk, D::DR, false, 0, 0, 0, 0, {6, 6}},
      {"MDK, IDSI", kMdk, D::IDSI, false, 0, 0, 0, 0, {4}},
      {"MDK, HYBRID TR", kMdk, D::HYBRID_TR, false, 0, 0, 0, 0, {4}},
      {"MDK, TRR", kMdk, D::TRR, false, 0, 0, 0, 0, {4, 6, 6}},
      {"MDK linked child, complex", kMdk, D::IDSI, true, 0, 0, 0, 1, {4, 5}},
      {"MDK linked child, specific", kMdk, D::IDSI, true, 0, 0, 1, 0, {4, 5, 6, 6}},
      {"MDK linked child, neither", kMdk, D::IDSI, true, 0, 0, 0, 0, {}},
      {"ASK, DR", kAsk, D::DR, false, 0, 0, 0, 0, {6, 6}},
      {"ASK, IDSI with retrieval key", kAsk, D::IDSI, false, 1, 0, 0, 0, {6, 6}},
      {"ASK, IDSI", kAsk, D::IDSI, false, 0, 0, 0, 0, {4}},
      {"ASK, TR master search item", kAsk, D::TR, false, 1, 1, 0, 0, {4}},
      {"ASK, TR", kAsk, D::TR, false, 0, 0, 0, 0, {4}},
      {"ASK, TR with retrieval key", kAsk, D::TR, false, 1, 0, 0, 0, {}},
      {"ASK, TRR", kAsk, D::TRR, false, 0, 0, 0, 0, {6, 6}},
      {"ASK, ASK", kAsk, D::ASK, false, 0, 0, 0, 0, {}},
      {"ASK of a linked child", kAsk, D::IDSI, true, 0, 0, 0, 0, {6, 6}},
  };
  for (const ModeCase& k : cases) {
    SCOPED_TRACE(k.what);
    Vorqual::table& t = tbl("T");
    Vorqual::table& owner = k.linked ? tbl("PARENT") : t;
    t.vorqualTableType().reset();
    tbl("PARENT").vorqualTableType().reset();
    owner.vorqualTableType(k.domain);
    ea_idx_wk w = index(k.method);
    w.retrieval_key = k.retrieval_key;
    w.master_search_item = k.master_search_item;
    w.rec_specific = k.rec_specific;
    w.rec_complex = k.rec_complex;
    tw_.ia_installed = 0;
    if (k.linked) {
      std::strcpy(w.owner_tbl_name, "parent");
      if (k.method == kMdk)
        w.qvl_domain_type = 32;
      else
        tw_.ia_installed = 64;
    }
    two_data_comps(&w);
    ASSERT_EQ(0, ea_xml_idx_target_idxcs(x(), nullptr, t, db(), &tw_, &w, &st_)) << st_.buffer;
    EXPECT_EQ(k.kinds, kinds(w));
  }
}

TEST_F(XmlIdx, TargetsOfARunOfKindsShareTheirOrder) {
  tbl("T").vorqualTableType(Vorqual::vorqualDomainType::TRR);
  ea_idx_wk w = index(kMdk);
  two_data_comps(&w);
  ASSERT_EQ(0, ea_xml_idx_target_idxcs(x(), nullptr, tbl("T"), db(), &tw_, &w, &st_));
  ASSERT_EQ(3, w.num_target_idxcs);
  const ea_idxc_wk* t = w.target_idxcs;
  EXPECT_EQ(1, t[0].comp_order);
  EXPECT_EQ(2, t[1].comp_order);
  EXPECT_EQ(2, t[2].comp_order);
  EXPECT_STREQ("I", t[0].col_name);
  EXPECT_STREQ("C", t[1].col_name);
  EXPECT_STREQ("S", t[2].col_name);
  EXPECT_EQ(8, t[0].idx_offset);
  EXPECT_EQ(12, t[1].idx_offset);
  EXPECT_EQ(22, t[2].idx_offset);
  EXPECT_EQ(5 * 65536 + 256 + 4, t[2].num);
  EXPECT_EQ(20, w.target_length);
  EXPECT_EQ(28, w.physical_length);
}

TEST_F(XmlIdx, LinkedChildTargetsAreTheOwnersKeyThenTheForeignKey) {
  tbl("PARENT").vorqualTableType(Vorqual::vorqualDomainType::IDSI);
  ea_idx_wk w = index(kMdk);
  std::strcpy(w.owner_tbl_name, "PARENT");
  w.qvl_domain_type = 32;
  w.rec_complex = 1;
  two_data_comps(&w);
  ASSERT_EQ(0, ea_xml_idx_target_idxcs(x(), nullptr, tbl("T"), db(), &tw_, &w, &st_));
  ASSERT_EQ(2, w.num_target_idxcs);
  const ea_idxc_wk* t = w.target_idxcs;
  EXPECT_STREQ("PARENT", t[0].tbl_name);
  EXPECT_STREQ("PID", t[0].col_name);
  EXPECT_EQ(5 * 65536 + 2 * 256 + 2, t[0].num);  // numbered with the owner's table number
  EXPECT_STREQ("T", t[1].tbl_name);
  EXPECT_STREQ("FKP", t[1].col_name);
  EXPECT_EQ(8, t[1].idx_offset);  // over the bytes the owner's key described
  EXPECT_EQ(2, w.target_length);  // the foreign key's length
  EXPECT_EQ(10, w.physical_length);
}

TEST_F(XmlIdx, MasterSearchItemPutsThePrimaryKeyFirst) {
  tbl("T").vorqualTableType(Vorqual::vorqualDomainType::TR);
  ea_idx_wk w = index(kAsk);
  w.master_search_item = 1;
  two_data_comps(&w);
  ASSERT_EQ(0, ea_xml_idx_target_idxcs(x(), nullptr, tbl("T"), db(), &tw_, &w, &st_));
  ASSERT_EQ(1, w.num_target_idxcs);
  EXPECT_EQ(0, w.target_idxcs[0].idx_offset);
  EXPECT_EQ(4, w.physical_length);
}

TEST_F(XmlIdx, TargetFailures) {
  char physical[] = "/envs/t.xml";
  env_.physical = physical;
  struct Case {
    const char* what;
    Vorqual::vorqualDomainType::value parent_domain;
    const char* owner;
    int rec_complex;
    bool drop_key;  // remove T's primary key
    int error;
    const char* buffer;
  } cases[] = {
      {"owner installed with DR", Vorqual::vorqualDomainType::HYBRID_DR, "PARENT", 1, false, 4032,
       "table installed with DR cannot be a domain owner (PARENT)"},
      {"no foreign key to the owner", Vorqual::vorqualDomainType::IDSI, "ELSEWHERE", 1, false,
       4032, "cannot find primary constraint for index (T.IDX)"},
      {"no primary key", Vorqual::vorqualDomainType::IDSI, "T", 0, true, 4032,
       "cannot find primary constraint for index (T.IDX)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    env_.physical = physical;
    tbl("PARENT").vorqualTableType(k.parent_domain);
    tbl("T").vorqualTableType(Vorqual::vorqualDomainType::IDSI);
    if (k.drop_key) tbl("T").constraints()->constraint().erase(tbl("T").constraints()->constraint().begin());
    ea_idx_wk w = index(kMdk);
    std::strcpy(w.owner_tbl_name, k.owner);
    w.qvl_domain_type = std::strcmp(k.owner, "T") ? 32 : 0;
    w.rec_complex = k.rec_complex;
    EXPECT_EQ(k.error, ea_xml_idx_target_idxcs(x(), nullptr, tbl("T"), db(), &tw_, &w, &st_));
    EXPECT_STREQ(k.buffer, st_.buffer);
    EXPECT_STREQ(physical, st_.msgs[0]);
    st_.clear();
  }
  env_.physical = nullptr;

  ea_idx_wk w = index(kMdk);
  std::strcpy(w.primary_tbl_name, "P1");  // no table-list entry
  EXPECT_EQ(4012, ea_xml_idx_target_idxcs(x(), nullptr, tbl("T"), db(), &tw_, &w, &st_));
}

// ---- the row-id index

TEST_F(XmlIdx, QvlidOfATable) {
  tw_.ia_installed = 0x37;
  ea_idx_wk w{};
  ASSERT_EQ(0, ea_xml_idx_qvlid(x(), nullptr, nullptr, tbl("T"), db(), 9, &tw_, &w, &st_))
      << st_.buffer;
  EXPECT_EQ(1, w.primary_tbl_num);
  EXPECT_STREQ("T", w.primary_tbl_name);
  EXPECT_STREQ("T", w.owner_tbl_name);
  EXPECT_EQ(1024, w.field_num);
  EXPECT_EQ(9, w.ordinal);
  EXPECT_EQ(65536 + 1024, w.num);
  EXPECT_STREQ("$QVLID", w.name);
  EXPECT_STREQ("$QVLID", w.physical);
  EXPECT_EQ(11, w.type);
  EXPECT_EQ(6, w.method);
  EXPECT_EQ(1, w.unique);
  EXPECT_EQ(0x37 & 23, w.qvl_domain_type);
  EXPECT_EQ(1, w.implicit);
  ASSERT_EQ(1, w.num_data_idxcs);
  EXPECT_STREQ("$UNIQUEKEY", w.data_idxcs[0].col_name);
  EXPECT_EQ(16, w.data_idxcs[0].length);
  EXPECT_EQ(1, w.dataclass);  // CHARACTER key, STRING last
  EXPECT_EQ(0, w.num_target_idxcs);
}

TEST_F(XmlIdx, QvlidOfAPrejoinedTableIsALinkedChild) {
  // The owned indexes of PARENT decide the record kind.
  auto owned = [](const char* name, const char* owner, bool complex) {
    std::string settings = std::string("<vorqualSettings><ownerTableName>") + owner +
                           "</ownerTableName>" +
                           (complex ? "<options>RECORD_COMPLEX</options>" : "") +
                           "</vorqualSettings>";
    return idx_doc(name, "VORQUAL", comp_doc("FKP"), settings);
  };
  struct Case {
    const char* what;
    std::string indexes;
    const char* user_requested;
    int rec_complex, rec_specific, implicit;
  } cases[] = {
      {"all owned indexes complex", owned("A", "parent", true) + owned("B", "PARENT", true) +
                                        owned("C", "OTHER", false),
       "", 1, 0, 1},
      {"one owned index not complex", owned("A", "PARENT", true) + owned("B", "PARENT", false), "",
       0, 1, 1},
      {"no owned index", owned("A", "OTHER", true), "userRequested=\"true\"", 0, 1, 0},
      {"no indexes", "", "userRequested=\"false\"", 0, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string parent = tbl_doc(
        "PARENT", "<constraints>" + const_doc("PK", "PRIMARY", {"PID"}) + "</constraints>" +
                      cols_doc(col_doc("PID", "SMALLINT", 2)));
    std::string t = tbl_doc(
        "T", "<prejoinedTables><prejoinedTable " + std::string(k.user_requested) +
                 "><name>parent</name></prejoinedTable></prejoinedTables>" +
                 (k.indexes.empty() ? "" : "<indexes>" + k.indexes + "</indexes>") +
                 "<constraints>" + const_doc("TFK", "FOREIGN", {"FKP"}, "PK", "PARENT") +
                 "</constraints>" + cols_doc(col_doc("FKP", "SMALLINT", 2)));
    // A database of its own: the table list keeps the entries of SetUp's D.
    ASSERT_EQ(0, open_on(env_doc(env_nodes({{"", ""}}) + dbs_doc(db_doc("D2", parent + t))),
                         nullptr));
    add_tbl_list("D2", "T", {"FKP"});
    tbl("T").number(1);
    tbl("PARENT").vorqualTableType(Vorqual::vorqualDomainType::IDSI);
    add_tbl_state(db(), tbl("T"));
    add_tbl_state(db(), tbl("PARENT"));
    ea_idx_wk w{};
    Vorqual::prejoinedTable& pj = tbl("T").prejoinedTables()->prejoinedTable()[0];
    ASSERT_EQ(0, ea_xml_idx_qvlid(x(), &pj, nullptr, tbl("T"), db(), 0, &tw_, &w, &st_))
        << st_.buffer;
    EXPECT_STREQ("PARENT", w.owner_tbl_name);
    EXPECT_EQ(32, w.qvl_domain_type);
    EXPECT_EQ(k.rec_complex, w.rec_complex);
    EXPECT_EQ(k.rec_specific, w.rec_specific);
    EXPECT_EQ(k.implicit, w.implicit);
    // The owner's key, then the foreign key; unique-key targets when specific.
    std::vector<int> expected = {4, 5};
    if (k.rec_specific) expected = {4, 5, 6};
    EXPECT_EQ(expected, kinds(w));
  }
}

TEST_F(XmlIdx, QvlidWithoutTableListEntryIs4012) {
  ea_idx_wk w{};
  EXPECT_EQ(4012, ea_xml_idx_qvlid(x(), nullptr, &part(tbl("T"), "P1"), tbl("T"), db(), 0, &tw_,
                                   &w, &st_));
  EXPECT_STREQ("P1", st_.buffer);
  EXPECT_EQ(3, w.primary_tbl_num);
}

}  // namespace
