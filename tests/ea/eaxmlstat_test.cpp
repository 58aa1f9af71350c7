// Statistics of an XML environment copied into real statistics files: the
// named node's statistics or the objects' own, the per-node stores filled
// when no node was chosen, cardinality classes and index states, the row-id
// index, and the failures that end a table.
#include "eaxml.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dl/dlstats_fixture.h"
#include "dlmem.h"
#include "dlstats.h"
#include "xmlenvfixture.h"

namespace {

using namespace xmltest;

// T: own cardinality 5, node N1's 7; column A of class LOW (own) and VERY_LOW
// (N1); index I1 AWAITING_BUILD with cardinality 11 (own), BUILT with 13 on
// N1. Environment nodes N1 and an unnamed one.
std::string stats_doc(const std::string& extra_col = "") {
  std::string tbl_nodes_text =
      "<nodes><node><nodeName>N1</nodeName><statistics><cardinality>7</cardinality>"
      "<numKeywords>70</numKeywords><dateModified>2020-01-02T03:04:05Z</dateModified>"
      "</statistics></node><node/></nodes>";
  std::string index = idx_doc(
      "I1", "VORQUAL", comp_doc("A"),
      "<statistics><cardinality>11</cardinality><numSearches>4</numSearches>"
      "<state>AWAITING_BUILD</state></statistics>"
      "<nodes><node><nodeName>N1</nodeName><statistics><cardinality>13</cardinality>"
      "<state>BUILT</state></statistics></node></nodes>");
  std::string col_a = col_doc(
      "A", "CHARACTER", 8,
      "<statistics><cardinality>2</cardinality><cardinalityType>LOW</cardinalityType>"
      "</statistics><nodes><node><nodeName>N1</nodeName><statistics>"
      "<cardinalityType>VERY_LOW</cardinalityType></statistics></node></nodes>");
  std::string t = tbl_doc(
      "T", "<statistics><cardinality>5</cardinality><buildElapsed>9</buildElapsed>"
           "<dateBuilt>2021-05-06T07:08:09Z</dateBuilt></statistics>" +
               tbl_nodes_text + "<indexes>" + index + "</indexes>" +
               parts_doc({"P1"}) + cols_doc(col_a + col_doc("B", "INTEGER", 4) + extra_col));
  std::string nodes =
      "<node type=\"FILE\"><nodeName>N1</nodeName><statistics><numKeywords>3</numKeywords>"
      "<dateBuilt>2022-01-01T00:00:10Z</dateBuilt><tableFilesize>100</tableFilesize>"
      "<indexFilesize>200</indexFilesize></statistics></node><node type=\"FILE\"/>";
  return env_doc(env_nodes({{"N1", ""}, {"", ""}}) + dbs_doc(db_doc("D", t, nodes)));
}

class XmlStats : public XmlEnvTest {
 protected:
  void SetUp() override {
    hid_ = dl_mem_new_handle("", "ST");
    ASSERT_NE(hid_, 0);
    ASSERT_EQ(main_.open(at("main").c_str(), "CREATE", tdb_.col_checksums(),
                         tdb_.idx_checksums(), &tdb_.db, &st_),
              0)
        << st_.what();
    ASSERT_EQ(main_.get_tbl(0, 0, 0, hid_, &tstats_, &st_), 0) << st_.what();
    // The document's index and the row-id index, which the document lacks.
    std::memset(idxs_, 0, sizeof idxs_);
    set_idx(&idxs_[0], "I1", 1);
    set_idx(&idxs_[1], "$QVLID", 1024);
    std::strcpy(wk_.db_name, "D");
    std::strcpy(wk_.name, "T");
    wk_.num_qvl_idxs = 2;
    wk_.qvl_idxs = idxs_;
  }
  void TearDown() override {
    dl_mem_del_handle(hid_);
    dl::Status st(0);
    EXPECT_EQ(main_.close(&st), 0) << st.what();
  }
  static void set_idx(ea_idx_wk* w, const char* name, int field_num) {
    std::strcpy(w->primary_tbl_name, "T");
    std::strcpy(w->owner_tbl_name, "T");
    std::strcpy(w->name, name);
    w->type = 11;
    w->method = 6;
    w->field_num = field_num;
  }
  // A per-node store of another database, held by D's state under `name`.
  dl::FileStats* add_node_store(const char* name) {
    auto* s = new dl::FileStats;
    EXPECT_EQ(s->open(at(std::string("node_") + name).c_str(), "CREATE", other_.col_checksums(),
                      other_.idx_checksums(), &other_.db, &st_),
              0)
        << st_.what();
    ea::xml::Db*& d = x()->dbs["D"];
    if (!d) d = new ea::xml::Db;
    d->stats[name] = s;
    return s;
  }
  int load(Vorqual::partition* p = nullptr) {
    return ea_xml_tbl_stats(x(), p, tbl("T"), db(), &wk_, tstats_, &tdb_.db.tbls[0], &st_);
  }
  dl::ColStats* col_stats(dl::TblStats* t, const char* name) {
    dl::ColStats* c = nullptr;
    EXPECT_EQ(t->get_col(name, hid_, &c, &st_), 0) << st_.what();
    return c;
  }
  dl::IdxStats* idx_stats(dl::TblStats* t) {
    dl::IdxStats* i = nullptr;
    EXPECT_EQ(t->get_idx("T", "I1", DL_TBL_IDX_VORQUAL, hid_, &i, &st_), 0) << st_.what();
    return i;
  }

  dltest::TestDb tdb_{{{"T", {"A", "B"}, {{"I1", "", 0}}, {}}}};
  dltest::TestDb other_{{{"Q", {"Z"}, {}, {}}}, "D"};
  dl::FileStats main_;
  dl::TblStats* tstats_ = nullptr;
  int hid_ = 0;
  ea_idx_wk idxs_[2];
  ea_tbl_wk wk_{};
};

TEST_F(XmlStats, NamedNodeTakesNodeStatistics) {
  ASSERT_EQ(open_on(stats_doc(), "N1"), 0);
  ASSERT_EQ(load(), 0) << st_.what();
  EXPECT_EQ(tstats_->get_cardinality(), 7u);
  EXPECT_EQ(tstats_->get_num_keywords(), 70u);
  dl_timestamp ts{};
  EXPECT_EQ(tstats_->get_modified_timestamp(&ts)->sec, 1577934245);
  EXPECT_EQ(tstats_->get_build_elapsed(), 0u);  // only the node's values
  EXPECT_EQ(col_stats(tstats_, "A")->get_cardinality_type(), 7);
  EXPECT_EQ(col_stats(tstats_, "A")->get_cardinality(), 0u);
  EXPECT_EQ(idx_stats(tstats_)->get_cardinality(), 13u);
  EXPECT_EQ(idx_stats(tstats_)->get_state(), 2);
  EXPECT_EQ(idx_stats(tstats_)->get_usage(), 0u);
}

TEST_F(XmlStats, NoNodeTakesOwnStatisticsAndFillsOneStorePerDatabaseNode) {
  ASSERT_EQ(open(stats_doc()), 0);
  dl::FileStats* n1 = add_node_store("N1");
  ASSERT_EQ(load(), 0) << st_.what();
  EXPECT_EQ(tstats_->get_cardinality(), 5u);
  EXPECT_EQ(tstats_->get_build_elapsed(), 9u);
  dl_timestamp ts{};
  EXPECT_EQ(tstats_->get_build_timestamp(&ts)->sec, 1620284889);
  EXPECT_EQ(col_stats(tstats_, "A")->get_cardinality(), 2u);
  EXPECT_EQ(col_stats(tstats_, "A")->get_cardinality_type(), 6);
  EXPECT_EQ(idx_stats(tstats_)->get_cardinality(), 11u);
  EXPECT_EQ(idx_stats(tstats_)->get_state(), 1);
  EXPECT_EQ(idx_stats(tstats_)->get_usage(), 4u);

  dl::TblStats* node_t = nullptr;
  ASSERT_EQ(n1->get_tbl("T", wk_.stats_col_checksum, wk_.stats_idx_checksum, hid_, &node_t, &st_),
            0)
      << st_.what();
  EXPECT_EQ(node_t->get_cardinality(), 7u);
  EXPECT_EQ(col_stats(node_t, "A")->get_cardinality_type(), 7);
  EXPECT_EQ(idx_stats(node_t)->get_cardinality(), 13u);
  EXPECT_EQ(idx_stats(node_t)->get_state(), 2);
}

TEST_F(XmlStats, UnnamedCurrentNodeTakesOwnStatisticsAndNoNodeStore) {
  ASSERT_EQ(open_on(stats_doc(), nullptr), 0);
  dl::FileStats* n1 = add_node_store("N1");
  ASSERT_EQ(load(), 0) << st_.what();
  EXPECT_EQ(tstats_->get_cardinality(), 5u);
  dl::TblStats* node_t = nullptr;
  EXPECT_EQ(n1->get_tbl("T", 0, 0, hid_, &node_t, &st_), DL_STATS_TBL_NOT_FOUND);
}

TEST_F(XmlStats, ReloadedTableReplacesItsNodeStoreEntry) {
  ASSERT_EQ(open(stats_doc()), 0);
  dl::FileStats* n1 = add_node_store("N1");
  ea_tbl placeholder{};
  wk_.tbl = &placeholder;  // loaded before: dropped first (nothing there yet)
  ASSERT_EQ(load(), 0) << st_.what();
  ASSERT_EQ(load(), 0) << st_.what();
  dl::TblStats* node_t = nullptr;
  ASSERT_EQ(n1->get_tbl("T", 0, 0, hid_, &node_t, &st_), 0) << st_.what();
  EXPECT_EQ(node_t->get_cardinality(), 7u);

  wk_.tbl = nullptr;  // not loaded before: the store already has it
  EXPECT_EQ(load(), DL_STATS_TBL_EXISTS);
}

TEST_F(XmlStats, NodeWithoutStoreIsSkippedAndUnknownNodeNameFails) {
  ASSERT_EQ(open(stats_doc()), 0);
  ASSERT_EQ(load(), 0) << st_.what();  // no store for N1 at all
  std::string doc = stats_doc();
  doc.replace(doc.find("<nodeName>N1</nodeName><statistics><cardinality>7"),
              std::strlen("<nodeName>N1</nodeName>"), "<nodeName>N7</nodeName>");
  ASSERT_EQ(open(doc), 0);
  EXPECT_EQ(load(), EA_VKB_NODE_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "N7");
}

TEST_F(XmlStats, RowIdIndexIsNeverLookedUpButAMissingIndexEndsTheTable) {
  ASSERT_EQ(open(stats_doc()), 0);
  ASSERT_EQ(load(), 0) << st_.what();  // $QVLID (field 1024) is not in the document
  set_idx(&idxs_[1], "$QVLID", 2);
  EXPECT_EQ(load(), DL_STATS_IDX_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "T.$QVLID");
  // An index record of another table is not this table's.
  std::strcpy(idxs_[1].primary_tbl_name, "OTHER");
  EXPECT_EQ(load(), 0) << st_.what();
}

TEST_F(XmlStats, ColumnUnknownToTheStoreEndsTheTable) {
  ASSERT_EQ(open(stats_doc(col_doc("NEW", "CHARACTER", 1))), 0);
  EXPECT_EQ(load(), DL_STATS_COL_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "NEW");
}

TEST_F(XmlStats, PartitionTakesOnlyItsCardinality) {
  std::string doc = stats_doc();
  doc.replace(doc.find("<partition><name>P1</name></partition>"),
              std::strlen("<partition><name>P1</name></partition>"),
              "<partition><name>P1</name><statistics><cardinality>3</cardinality>"
              "</statistics></partition>");
  ASSERT_EQ(open(doc), 0);
  ASSERT_EQ(load(&part(tbl("T"), "P1")), 0) << st_.what();
  EXPECT_EQ(tstats_->get_cardinality(), 3u);
  EXPECT_EQ(col_stats(tstats_, "A")->get_cardinality(), 0u);
}

TEST_F(XmlStats, CountTooLargeForItsSetterIsRefused) {
  std::string doc = stats_doc();
  doc.replace(doc.find("<buildElapsed>9</buildElapsed>"),
              std::strlen("<buildElapsed>9</buildElapsed>"),
              "<buildElapsed>4294967296</buildElapsed>");
  ASSERT_EQ(open(doc), 0);
  EXPECT_EQ(load(), DL_XML_ENVIRONMENT);
  EXPECT_STREQ(st_.buffer, "buildElapsed value 4294967296 out of range");
  EXPECT_EQ(tstats_->get_cardinality(), 5u);  // values before the failure stay
}

TEST_F(XmlStats, DatabaseNodeStatisticsIntoTheStore) {
  ASSERT_EQ(open_on(stats_doc(), "N1"), 0);
  ASSERT_EQ(ea_xml_db_node_stats(ea_xml_db_node_find(db(), x()->node), &main_, &st_), 0)
      << st_.what();
  EXPECT_EQ(main_.db_stats->get_num_keywords(), 3u);
  EXPECT_EQ(main_.db_stats->get_tbl_filesize(), 100u);
  EXPECT_EQ(main_.db_stats->get_idx_filesize(), 200u);
  dl_timestamp ts{};
  EXPECT_EQ(main_.db_stats->get_build_timestamp(&ts)->sec, 1640995210);
  // An absent node, or one without statistics, adds nothing.
  EXPECT_EQ(ea_xml_db_node_stats(nullptr, &main_, &st_), 0);
  EXPECT_EQ(ea_xml_db_node_stats(&db().nodes().node().back(), &main_, &st_), 0);
}

TEST_F(XmlStats, ColumnAndIndexNodeStatisticsByClassAndState) {
  const struct {
    const char* literal;
    int code;
  } classes[] = {{"UNKNOWN", 0}, {"UNIQUE", 1},  {"PROBABLY_UNIQUE", 2}, {"NEARLY_UNIQUE", 3},
                 {"HIGH", 4},    {"MEDIUM", 5},  {"LOW", 6},             {"VERY_LOW", 7}};
  dl::ColStats* c = col_stats(tstats_, "B");
  for (const auto& k : classes) {
    Vorqual::node3 n;
    Vorqual::statistics3 s;
    s.cardinalityType(Vorqual::columnCardinalityTypeType(k.literal));
    n.statistics(s);
    ASSERT_EQ(ea_xml_col_node_stats(n, c, &st_), 0) << k.literal;
    EXPECT_EQ(c->get_cardinality_type(), k.code) << k.literal;
  }
  const struct {
    const char* literal;
    int code;
  } states[] = {{"UNKNOWN", 0}, {"AWAITING_BUILD", 1}, {"BUILT", 2}};
  dl::IdxStats* i = idx_stats(tstats_);
  for (const auto& k : states) {
    Vorqual::node4 n;
    Vorqual::statistics5 s;
    s.state(Vorqual::indexStateType(k.literal));
    s.filesize(1234);
    n.statistics(s);
    ASSERT_EQ(ea_xml_idx_node_stats(n, i, &st_), 0) << k.literal;
    EXPECT_EQ(i->get_state(), k.code) << k.literal;
    EXPECT_EQ(i->get_filesize(), 1234u);
  }
}

}  // namespace
