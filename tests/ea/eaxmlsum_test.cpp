// Definition checksums of XML tables and indexes: the same value as the
// working-record path for the same definition, the order of constraint kinds,
// column order, index numbers, option texts, case flags and the index passes.
#include "eaxml.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eanames.h"
#include "eawk.h"
#include "xmlenvfixture.h"

namespace {

using namespace xmltest;

// A running sum built item by item, as a reader of the format would.
struct Sum {
  uint32_t v = 0;
  Sum& text(uint8_t kind, const char* s) {
    ea_checksum(&v, kind, s, 0);
    return *this;
  }
  Sum& none(uint8_t kind) {
    ea_checksum(&v, kind, nullptr, 0);
    return *this;
  }
  Sum& num(uint8_t kind, int32_t n) {
    ea_checksum(&v, kind, &n, 4);
    return *this;
  }
};

const char* kNodes =
    "<node type=\"FILE\"><nodeName>N1</nodeName><indexDirectory>/ix</indexDirectory></node>";

// PARENT (ID, NAME; PRIMARY PK on ID, UNIQUE UK on NAME; index PI) and CHILD
// (PID, X; FOREIGN FK to PARENT.PK; index CI of its own and index OWNED
// owned by PARENT). `parent_consts` and `parent_cols` may reorder them.
std::string db_of(const std::string& parent_consts, const std::string& parent_cols) {
  std::string parent = tbl_doc(
      "PARENT", "<indexes>" + idx_doc("PI", "VORQUAL", comp_doc("NAME")) + "</indexes>" +
                    "<constraints>" + parent_consts + "</constraints>" + cols_doc(parent_cols));
  std::string child = tbl_doc(
      "CHILD",
      "<indexes>" + idx_doc("CI", "VEDUVADOD", comp_doc("X")) +
          idx_doc("OWNED", "VORQUAL", comp_doc("PID"),
                  "<vorqualSettings><ownerTableName>parent</ownerTableName></vorqualSettings>") +
          "</indexes><constraints>" + const_doc("FK", "FOREIGN", {"PID"}, "PK", "PARENT") +
          "</constraints>" +
          cols_doc(col_doc("PID", "INTEGER", 4) + col_doc("X", "CHARACTER", 8)));
  return env_doc(env_nodes({{"N1", ""}}) + dbs_doc(db_doc("D", parent + child, kNodes)));
}

const std::string kPk = const_doc("PK", "PRIMARY", {"ID"});
const std::string kUk = const_doc("UK", "UNIQUE", {"NAME"});
const std::string kCols = col_doc("ID", "INTEGER", 4) + col_doc("NAME", "CHARACTER", 20);

class XmlChecksums : public XmlEnvTest {
 protected:
  // The database checksum as the loader computes it on node N1, with the
  // index numbers of `numbers` (document index name to number).
  uint32_t db_checksum(const std::string& doc,
                       const std::vector<std::pair<std::string, int>>& numbers = {}) {
    EXPECT_EQ(open_on(doc, "N1"), 0);
    ea_env_wk env_wk{};
    env_wk.mem_handle = x()->mem_handle;
    EXPECT_EQ(ea_xml_env_derived(x(), &env_wk, &st_), 0) << st_.what();
    number_indexes(numbers);
    ea_db_wk db_wk{};
    EXPECT_EQ(ea_xml_db_derived(x(), db(), nullptr, &db_wk, &st_), 0) << st_.what();
    return db_wk.checksum;
  }
  void number_indexes(const std::vector<std::pair<std::string, int>>& numbers) {
    for (auto& t : db().tables()->table()) {
      if (!t.indexes().present()) continue;
      ea::xml::Tbl* state = ea::xml::tbl_state(x(), db(), t, nullptr);
      ASSERT_NE(state, nullptr);
      for (auto& i : t.indexes()->index())
        for (const auto& n : numbers)
          if (i.name() == n.first) state->numbers[&i] = n.second;
    }
  }
  int tbl_type(const char* name) {
    return ea_xml_tbl_type(x(), nullptr, nullptr, tbl(name), db(), e());
  }
};

// ---- the working-record path of the same definition

struct WkIdx {
  const char* name;
  int type;
  int field_num;
  const char* owner;
  int translate;
  std::vector<const char*> comps;  // whole columns: offset 0, length 0
};

void wk_col(ea_db_wk* db, const char* name, int datatype, int length) {
  ea_col_wk c{};
  std::strcpy(c.name, name);
  c.datatype = datatype;
  c.length = length;
  c.occurs = 1;
  ea_wk_col_qvl_checksum(db, &c);
}

void wk_idx(ea_db_wk* db, const WkIdx& w) {
  Sum s{db->checksum};
  s.text(15, w.name).num(16, w.type).num(17, w.field_num).text(18, w.owner).text(19, "");
  s.num(20, w.translate).none(21).num(22, static_cast<int32_t>(w.comps.size()));
  db->checksum = s.v;
  for (const char* c : w.comps) {
    ea_idxc_wk k{};
    std::strcpy(k.col_name, c);
    ea_wk_idxc_qvl_checksum(db, &k);
  }
}

TEST_F(XmlChecksums, EqualsWorkingRecordChecksumOfSameDefinition) {
  uint32_t xml = db_checksum(db_of(kPk + kUk, kCols), {{"PI", 7}, {"CI", 8}, {"OWNED", 9}});

  ea_db_wk w{};
  std::strcpy(w.ia_prefix, "/ix");
  w.num_tbls = 2;
  ea_wk_db_qvl_checksum(&w);
  // PARENT: the unique constraint, then the primary one.
  w.checksum = Sum{w.checksum}
                   .text(3, "PARENT").num(4, tbl_type("PARENT")).num(5, 2).num(6, 2)
                   .num(7, 3).text(9, "NAME")
                   .num(7, 1).text(9, "ID")
                   .v;
  wk_col(&w, "ID", 300, 4);
  wk_col(&w, "NAME", 100, 20);
  wk_idx(&w, {"PI", 11, 7, "PARENT", 0, {"NAME"}});
  // CHILD: the foreign key with the referenced key's columns.
  w.checksum = Sum{w.checksum}
                   .text(3, "CHILD").num(4, tbl_type("CHILD")).num(5, 2).num(6, 1)
                   .num(7, 2).text(9, "PID").text(8, "PARENT").text(9, "ID")
                   .v;
  wk_col(&w, "PID", 300, 4);
  wk_col(&w, "X", 100, 8);
  wk_idx(&w, {"CI", 12, 8, "CHILD", 1, {"X"}});
  wk_idx(&w, {"OWNED", 11, 9, "parent", 0, {"PID"}});
  EXPECT_EQ(xml, w.checksum);
}

TEST_F(XmlChecksums, ConstraintKindOrderIsFixedButColumnOrderCounts) {
  uint32_t base = db_checksum(db_of(kPk + kUk, kCols));
  EXPECT_EQ(db_checksum(db_of(kUk + kPk, kCols)), base);
  EXPECT_EQ(db_checksum(db_of(kPk + kUk, kCols)), base);  // repeatable
  std::string swapped = col_doc("NAME", "CHARACTER", 20) + col_doc("ID", "INTEGER", 4);
  EXPECT_NE(db_checksum(db_of(kPk + kUk, swapped)), base);
  EXPECT_NE(db_checksum(db_of(kPk + kUk, kCols + col_doc("Z", "CHARACTER", 1))), base);
}

TEST_F(XmlChecksums, DistinctConstraintAddsNothingAndIsNotCounted) {
  uint32_t base = db_checksum(db_of(kPk + kUk, kCols));
  EXPECT_EQ(db_checksum(db_of(kPk + const_doc("D1", "DISTINCT", {"NAME"}) + kUk, kCols)), base);
}

TEST_F(XmlChecksums, IndexNumbersAboveTwentyThousandLoseIt) {
  const struct {
    int number;
    int same_as;
  } cases[] = {{20005, 5}, {65536 + 5, 5}, {20000, 20000}, {20001, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(db_checksum(db_of(kPk + kUk, kCols), {{"PI", c.number}}),
              db_checksum(db_of(kPk + kUk, kCols), {{"PI", c.same_as}}));
  }
  EXPECT_NE(db_checksum(db_of(kPk + kUk, kCols), {{"PI", 20000}}),
            db_checksum(db_of(kPk + kUk, kCols), {{"PI", 0}}));
}

TEST_F(XmlChecksums, MissingReferencedKeyFailsTheTable) {
  std::string doc = db_of(kUk, kCols);  // PARENT has no PRIMARY PK
  ASSERT_EQ(open_on(doc, "N1"), 0);
  ea_db_wk w{};
  EXPECT_EQ(ea_xml_tbl_checksum(x(), nullptr, tbl("CHILD"), db(), e(), &w, &st_),
            EA_CONST_NAME_NOT_VALID);
  EXPECT_STREQ(st_.buffer, "PARENT.PK");
}

// ---- index items

struct OptCase {
  const char* type;
  const char* settings;  // inner text of vorqualSettings, or null for none
  const char* node_type;  // type of the current node
  int env_updates;
  const char* text;  // kind 21 text, null for the kind byte alone
  int case_flag;
};

TEST_F(XmlChecksums, IndexItemsWithOptionTextsAndCaseFlags) {
  const OptCase cases[] = {
      {"FULLTEXT", "<options>KEYWORDING PROXIMITY PHONETIC</options>", "", 0, "PHONETIC", 1},
      {"VEDUVADOD", "<options>KEYWORDING PROXIMITY EXCLUDED_WORDS</options>", "", 0, "PROXIMITY",
       1},
      {"VORQUAL", "<options>STANDALONE RECORD_SPECIFIC RECORD_COMPLEX AGGREGATIONS</options>", "",
       0, "RECORD_SPECIFIC RECORD_COMPLEX AGGREGATIONS", 0},
      {"CUSTOM", "<options>STANDALONE KEYWORDING EXCLUDED_WORDS</options>", "", 0,
       "STANDALONE KEYWORDING EXCLUDED_WORDS", 0},
      {"VORQUAL", "<options>BITMAP PHONETIC</options>", "UPDATE", 0, "PHONETIC", 0},
      {"VORQUAL", "<options>BITMAP PHONETIC</options>", "UPDATE", 2, "BITMAP PHONETIC", 0},
      {"VORQUAL", "<options>BITMAP</options>", "PARTITIONED", 0, "BITMAP", 0},
      {"FULLTEXT", "<options>KEYWORDING PROXIMITY</options>", "", 0, "", 1},
      {"FULLTEXT", "", "", 0, nullptr, 1},
      {"FULLTEXT", "<groupName>G</groupName>", "", 0, nullptr, 1},
      {"VEDUVADOD", nullptr, "", 0, nullptr, 1},
      {"VORQUAL", nullptr, "", 0, nullptr, 0},
      {"NATIVE", "<options>PHONETIC</options>", "", 0, "PHONETIC", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.settings ? c.settings : "-") + " on " +
                 c.node_type);
    std::string settings;
    if (c.settings) settings = "<vorqualSettings>" + std::string(c.settings) + "</vorqualSettings>";
    std::string t = tbl_doc(
        "T", "<indexes>" + idx_doc("I", c.type, comp_doc("A", 2, 3) + comp_doc("B"), settings) +
                 "</indexes>" + cols_doc(col_doc("A", "CHARACTER", 8) + col_doc("B", "CHARACTER", 2)));
    std::string doc =
        env_doc(env_nodes({{"N1", c.node_type}}) + dbs_doc(db_doc("D", t, kNodes)));
    ASSERT_EQ(open_on(doc, "N1"), 0);
    env_.updates = c.env_updates;
    ea_db_wk w{};
    w.checksum = 99;
    ea_xml_idx_checksum(x(), idx(tbl("T"), "I"), nullptr, tbl("T"), db(), &w);

    int type = std::string(c.type) == "NATIVE"      ? 3
               : std::string(c.type) == "VORQUAL"   ? 11
               : std::string(c.type) == "VEDUVADOD" ? 12
               : std::string(c.type) == "FULLTEXT"  ? 13
                                                    : 20;
    Sum s{99};
    s.text(15, "I").num(16, type).num(17, 0).text(18, "T");
    if (c.settings && std::strstr(c.settings, "groupName")) {
      s.text(19, "G");
    } else {
      s.none(19);
    }
    s.num(20, c.case_flag);
    if (c.text) {
      s.text(21, c.text);
    } else {
      s.none(21);
    }
    s.num(22, 2).text(23, "A").num(24, 2).num(25, 3).text(23, "B").num(24, 0).num(25, 0);
    EXPECT_EQ(w.checksum, s.v);
  }
}

TEST_F(XmlChecksums, CaseInsensitiveAttributeAndOwnerTakePrecedence) {
  std::string settings =
      "<vorqualSettings caseInsensitive=\"false\"><ownerTableName>O</ownerTableName>"
      "</vorqualSettings>";
  std::string t = tbl_doc("T", "<indexes>" + idx_doc("I", "FULLTEXT", comp_doc("A"), settings) +
                                   "</indexes>" + parts_doc({"P1"}) +
                                   cols_doc(col_doc("A", "CHARACTER", 8)));
  ASSERT_EQ(open_on(env_doc(env_nodes({{"N1", ""}}) + dbs_doc(db_doc("D", t, kNodes))), "N1"), 0);
  ea_db_wk w{};
  Vorqual::partition& p = part(tbl("T"), "P1");
  add_tbl_state(db(), tbl("T"), &p)->numbers[&idx(tbl("T"), "I")] = 3;
  ea_xml_idx_checksum(x(), idx(tbl("T"), "I"), &p, tbl("T"), db(), &w);
  Sum s;
  s.text(15, "I").num(16, 13).num(17, 3).text(18, "O").none(19).num(20, 0).none(21);
  s.num(22, 1).text(23, "A").num(24, 0).num(25, 0);
  EXPECT_EQ(w.checksum, s.v);
}

// ---- index passes and partitions

// The checksum of a table with its index items replaced by the items of the
// indexes named (by their first index of that name), in the order given.
uint32_t with_indexes(ea::xml::Env* x, Vorqual::table& t, Vorqual::database& d,
                      Vorqual::environmentType& e, const std::vector<std::string>& order,
                      dl::Status* st) {
  std::unique_ptr<Vorqual::indexesType> saved(t.indexes()->_clone());
  t.indexes().reset();
  ea_db_wk w{};
  EXPECT_EQ(ea_xml_tbl_checksum(x, nullptr, t, d, e, &w, st), 0) << st->what();
  t.indexes(std::move(saved));
  for (const std::string& name : order)
    for (auto& i : t.indexes()->index())
      if (i.name() == name) ea_xml_idx_checksum(x, i, nullptr, t, d, &w);
  return w.checksum;
}

TEST_F(XmlChecksums, IndexPassesOwnMdkThenParentOwnedPerForeignKeyThenAsk) {
  std::string owned = "<vorqualSettings><ownerTableName>P</ownerTableName></vorqualSettings>";
  std::string own = "<vorqualSettings><ownerTableName>c</ownerTableName></vorqualSettings>";
  std::string agg = "<vorqualSettings><options>AGGREGATIONS</options></vorqualSettings>";
  std::string parent = tbl_doc("P", "<constraints>" + const_doc("PK", "PRIMARY", {"ID"}) +
                                        "</constraints>" + cols_doc(col_doc("ID", "INTEGER", 4)));
  std::string child = tbl_doc(
      "C", "<indexes>" + idx_doc("ASK", "CUSTOM", comp_doc("A"), agg) +
               idx_doc("BYP", "VORQUAL", comp_doc("A"), owned) +
               idx_doc("MINE", "VORQUAL", comp_doc("A"), own) +
               idx_doc("NAT", "NATIVE", comp_doc("A")) + idx_doc("PLAIN", "FULLTEXT", comp_doc("A")) +
               "</indexes><constraints>" + const_doc("F1", "FOREIGN", {"A"}, "PK", "P") +
               const_doc("F2", "FOREIGN", {"A"}, "PK", "p") + "</constraints>" +
               cols_doc(col_doc("A", "INTEGER", 4)));
  ASSERT_EQ(open_on(env_doc(env_nodes({{"N1", ""}}) + dbs_doc(db_doc("D", parent + child, kNodes))),
                    "N1"),
            0);
  Vorqual::table& c = tbl("C");
  ea_db_wk w{};
  ASSERT_EQ(ea_xml_tbl_checksum(x(), nullptr, c, db(), e(), &w, &st_), 0) << st_.what();
  // MDK indexes of C itself; BYP, owned by P, once per FOREIGN key to P; the
  // ASK index last; the NATIVE index never.
  std::vector<std::string> order = {"MINE", "PLAIN", "BYP", "BYP", "ASK"};
  EXPECT_EQ(w.checksum, with_indexes(x(), c, db(), e(), order, &st_));
  std::vector<std::string> once = {"MINE", "PLAIN", "BYP", "ASK"};
  EXPECT_NE(w.checksum, with_indexes(x(), c, db(), e(), once, &st_));
}

TEST_F(XmlChecksums, UnindexedTableAddsNoIndexesButItsPartitionsStillCount) {
  std::string t = tbl_doc("T", tbl_nodes({"N1"}, {"N1"}) + "<indexes>" +
                                   idx_doc("I", "VORQUAL", comp_doc("A")) + "</indexes>" +
                                   parts_doc({"P1", "P2"}) + cols_doc(col_doc("A", "CHARACTER", 8)));
  std::string doc = env_doc(env_nodes({{"N1", ""}}) + dbs_doc(db_doc("D", t, kNodes)));
  ASSERT_EQ(open_on(doc, "N1"), 0);
  ea_db_wk whole{};
  ASSERT_EQ(ea_xml_tbl_checksum(x(), nullptr, tbl("T"), db(), e(), &whole, &st_), 0);

  // The whole table, then each partition as a table of its own, no index.
  auto table_items = [&](Sum& s, const char* name, Vorqual::partition* p) {
    s.text(3, name).num(4, ea_xml_tbl_type(x(), nullptr, p, tbl("T"), db(), e()));
    s.num(5, 1).num(6, 0).text(10, "A").num(11, 100).num(12, 8).num(13, 1).num(14, 0);
  };
  Sum s;
  table_items(s, "T", nullptr);
  table_items(s, "P1", &part(tbl("T"), "P1"));
  table_items(s, "P2", &part(tbl("T"), "P2"));
  EXPECT_EQ(whole.checksum, s.v);

  // Indexed (no node): each partition adds the index on its behalf.
  ASSERT_EQ(open(doc), 0);
  ea_db_wk indexed{};
  ASSERT_EQ(ea_xml_tbl_checksum(x(), nullptr, tbl("T"), db(), e(), &indexed, &st_), 0);
  Sum t2;
  table_items(t2, "T", nullptr);
  for (const char* p : {"P1", "P2"}) {
    table_items(t2, p, &part(tbl("T"), p));
    ea_db_wk w{};
    w.checksum = t2.v;
    ea_xml_idx_checksum(x(), idx(tbl("T"), "I"), &part(tbl("T"), p), tbl("T"), db(), &w);
    t2.v = w.checksum;
  }
  EXPECT_EQ(indexed.checksum, t2.v);
}

}  // namespace
