// The XML environment driver's finders: environment, database, table, column
// and index nodes, tables and partitions with their ordinals, columns,
// indexes under the unindexed rule, index groups, table-list entries, and the
// small conversions and driver hooks.
#include "eaxml.h"

#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "xmlenvfixture.h"

namespace {

using namespace xmltest;

// Environment nodes N1, N2 and an unnamed one. Database D has a node for
// each. T1 has partitions P1 and P2; T2 exists on N1 (unindexed) and N2 and
// has a NATIVE and a VORQUAL index; T3 exists on N2 only; T4 has a partition
// named T2; T5 has a single unnamed node.
std::string finder_doc() {
  std::string t1 = tbl_doc(
      "T1", "<indexes>" + idx_doc("I1", "VORQUAL", comp_doc("A")) +
                idx_doc("I1", "VORQUAL", comp_doc("A"),
                        "<vorqualSettings><ownerTableName>P</ownerTableName></vorqualSettings>") +
                "</indexes>" + parts_doc({"P1", "P2"}) +
                cols_doc(col_doc("A", "CHARACTER", 8) + col_doc("B", "INTEGER", 4)));
  std::string t2 = tbl_doc(
      "T2", tbl_nodes({"N1", "N2"}, {"N1"}) + "<indexes>" +
                idx_doc("NIDX", "NATIVE", comp_doc("X")) +
                idx_doc("VIDX", "VORQUAL", comp_doc("X")) + "</indexes>" +
                cols_doc(col_doc("X", "CHARACTER", 4)));
  std::string t3 = tbl_doc("T3", tbl_nodes({"N2"}) + cols_doc(col_doc("Y", "CHARACTER", 4)));
  std::string t4 = tbl_doc("T4", parts_doc({"T2"}));
  std::string t5 = tbl_doc("T5", tbl_nodes({""}));
  std::string nodes =
      "<node type=\"FILE\"><nodeName>N1</nodeName><indexDirectory>/ix1</indexDirectory></node>"
      "<node type=\"ODBC\"><nodeName>N2</nodeName></node>"
      "<node type=\"FILE\"/>";
  return env_doc(env_nodes({{"N1", ""}, {"N2", ""}, {"", "UPDATE"}}) +
                 dbs_doc(db_doc("D", t1 + t2 + t3 + t4 + t5, nodes)));
}

class XmlFinders : public XmlEnvTest {};

// ---- tables and partitions

TEST_F(XmlFinders, TableFindGivesOrdinalsOfVisibleTablesAndPartitionsOnNode) {
  ASSERT_EQ(open_on(finder_doc(), "N1"), 0);
  const struct {
    const char* name;
    bool dups;
    int error;
    int ordinal;
    const char* tbl;
    const char* part;
  } cases[] = {
      {"T1", false, 0, 0, "T1", nullptr},
      {"P1", false, 0, 1, "T1", "P1"},
      {"P2", false, 0, 2, "T1", "P2"},
      {"t2", false, 0, 3, "T2", nullptr},  // the next table after T1's partitions
      {"T4", false, 0, 4, "T4", nullptr},  // T3 is hidden on N1 and not counted
      {"T5", false, 0, 6, "T5", nullptr},  // one unnamed node: on every node
      {"P2", true, 0, 2, "T1", "P2"},
      {"T2", true, DL_STATS_TBL_EXISTS, 3, "T2", nullptr},  // T4's partition T2
      {"T3", false, DL_STATS_TBL_NOT_FOUND, -1, nullptr, nullptr},
      {"NONE", true, DL_STATS_TBL_NOT_FOUND, -1, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.dups ? " with duplicates check" : ""));
    Vorqual::table* t = reinterpret_cast<Vorqual::table*>(1);
    Vorqual::partition* p = reinterpret_cast<Vorqual::partition*>(1);
    int ordinal = 99;
    st_.init();
    EXPECT_EQ(ea_xml_tbl_find(x(), c.name, c.dups, db(), &t, &p, &ordinal, &st_), c.error);
    EXPECT_EQ(st_.error, c.error);
    EXPECT_EQ(ordinal, c.ordinal);
    if (c.tbl) {
      EXPECT_EQ(t->name(), c.tbl);
    }
    if (c.part) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->name(), c.part);
    } else {
      EXPECT_EQ(p, nullptr);
    }
    if (c.error) {
      EXPECT_STREQ(st_.buffer, c.name);
    }
  }
}

TEST_F(XmlFinders, TableFindWithoutNodeSeesEveryTableAndFirstMatchWins) {
  ASSERT_EQ(open(finder_doc()), 0);
  Vorqual::table* t = nullptr;
  Vorqual::partition* p = nullptr;
  int ordinal = 0;
  ASSERT_EQ(ea_xml_tbl_find(x(), "T3", false, db(), &t, &p, &ordinal, &st_), 0);
  EXPECT_EQ(ordinal, 4);
  // Without the duplicates check the table T2 comes before T4's partition.
  ASSERT_EQ(ea_xml_tbl_find(x(), "T2", false, db(), &t, &p, nullptr, &st_), 0);
  EXPECT_EQ(t->name(), "T2");
  EXPECT_EQ(p, nullptr);
}

TEST_F(XmlFinders, TableFindInDatabaseWithoutTablesIsNotFound) {
  ASSERT_EQ(open(env_doc(dbs_doc(db_doc("E", "")))), 0);
  Vorqual::table* t = nullptr;
  Vorqual::partition* p = nullptr;
  int ordinal = 5;
  EXPECT_EQ(ea_xml_tbl_find(x(), "T", true, db(), &t, &p, &ordinal, &st_), DL_STATS_TBL_NOT_FOUND);
  EXPECT_EQ(ordinal, -1);
  EXPECT_STREQ(st_.what(), "Table not found: T");
}

// ---- columns

TEST_F(XmlFinders, ColumnFindGivesPositionOrNotFoundAndNothingForTableWithoutColumns) {
  ASSERT_EQ(open(finder_doc()), 0);
  Vorqual::column* c = nullptr;
  int ordinal = -5;
  ASSERT_EQ(ea_xml_col_find("b", tbl("T1"), &c, &ordinal, &st_), 0);
  EXPECT_EQ(c->name(), "B");
  EXPECT_EQ(ordinal, 1);

  EXPECT_EQ(ea_xml_col_find("Z", tbl("T1"), &c, &ordinal, &st_), DL_STATS_COL_NOT_FOUND);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(ordinal, -1);
  EXPECT_STREQ(st_.buffer, "Z");

  st_.init();
  EXPECT_EQ(ea_xml_col_find("Z", tbl("T4"), &c, nullptr, &st_), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(st_.error, 0);
}

// ---- indexes

struct IdxCase {
  const char* node;  // null: no current node
  const char* tbl;
  const char* owner;
  const char* name;
  int method;
  bool dups;
  bool honour;
  int error;
  const char* found_part;  // partition expected, or null
};

TEST_F(XmlFinders, IndexFindHonoursUnindexedNodesMethodsOwnersAndDuplicates) {
  const IdxCase cases[] = {
      // T2 is unindexed on N1: with the honour flag only its NATIVE index.
      {"N1", "T2", nullptr, "NIDX", 0, true, true, 0, nullptr},
      {"N1", "T2", nullptr, "VIDX", 0, true, true, DL_STATS_IDX_NOT_FOUND, nullptr},
      {"N1", "T2", nullptr, "VIDX", 0, true, false, 0, nullptr},
      {"N2", "T2", nullptr, "VIDX", 0, true, true, 0, nullptr},
      {nullptr, "T2", nullptr, "VIDX", 0, true, true, 0, nullptr},
      // Methods: NATIVE is 3, VORQUAL is MDK (6).
      {"N2", "T2", nullptr, "NIDX", 3, false, true, 0, nullptr},
      {"N2", "T2", nullptr, "NIDX", 6, false, true, DL_STATS_IDX_NOT_FOUND, nullptr},
      {"N2", "T2", nullptr, "vidx", 6, false, true, 0, nullptr},
      {"N2", "T2", nullptr, "VIDX", 5, false, true, DL_STATS_IDX_NOT_FOUND, nullptr},
      // Two indexes I1 of T1, the second owned by P.
      {nullptr, "T1", nullptr, "I1", 0, false, true, 0, nullptr},
      {nullptr, "T1", nullptr, "I1", 0, true, true, EA_IDX_NOT_UNIQUE, nullptr},
      {nullptr, "T1", "T1", "I1", 0, true, true, 0, nullptr},
      {nullptr, "T1", "p", "I1", 0, true, true, 0, nullptr},
      {nullptr, "T1", "Q", "I1", 0, true, true, DL_STATS_IDX_NOT_FOUND, nullptr},
      // Through a partition's name; an index without owner compares the name
      // it was asked by.
      {nullptr, "P2", "P2", "I1", 0, true, true, 0, "P2"},
      {nullptr, "P2", "T1", "I1", 0, true, true, DL_STATS_IDX_NOT_FOUND, nullptr},
      // A table without indexes, a hidden table and a missing one.
      {nullptr, "T4", nullptr, "I1", 0, false, true, DL_STATS_IDX_NOT_FOUND, nullptr},
      {"N1", "T3", nullptr, "I1", 0, false, true, DL_STATS_TBL_NOT_FOUND, nullptr},
      {nullptr, "NONE", nullptr, "I1", 0, false, true, DL_STATS_TBL_NOT_FOUND, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node ? c.node : "-") + " " + c.tbl + "." + c.name + " owner " +
                 (c.owner ? c.owner : "-") + " method " + std::to_string(c.method) +
                 (c.dups ? " dups" : "") + (c.honour ? " honour" : ""));
    ASSERT_EQ(c.node ? open_on(finder_doc(), c.node) : open(finder_doc()), 0);
    Vorqual::table* t = nullptr;
    Vorqual::partition* p = nullptr;
    Vorqual::index* i = nullptr;
    st_.init();
    EXPECT_EQ(ea_xml_idx_find(x(), c.tbl, c.owner, c.name, c.method, c.dups, c.honour, db(), &t,
                              &p, &i, &st_),
              c.error);
    if (c.error == 0) {
      ASSERT_NE(i, nullptr);
      EXPECT_TRUE(strcasecmp(i->name().c_str(), c.name) == 0);
      ASSERT_NE(t, nullptr);
      if (c.found_part) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name(), c.found_part);
      } else {
        EXPECT_EQ(p, nullptr);
      }
      if (c.owner && strcasecmp(c.owner, "p") == 0) {
        ASSERT_TRUE(i->vorqualSettings().present());  // the owned one
      }
    } else if (c.error == DL_STATS_TBL_NOT_FOUND) {
      EXPECT_EQ(t, nullptr);
      EXPECT_STREQ(st_.buffer, c.tbl);
    } else {
      EXPECT_EQ(st_.buffer, std::string(c.tbl) + "." + c.name);
    }
    if (c.error == DL_STATS_IDX_NOT_FOUND) {
      EXPECT_EQ(i, nullptr);
    }
  }
}

TEST_F(XmlFinders, IndexFoundTwiceKeepsFirstMatchAndNamesIt) {
  ASSERT_EQ(open(finder_doc()), 0);
  Vorqual::table* t = nullptr;
  Vorqual::partition* p = nullptr;
  Vorqual::index* i = nullptr;
  ASSERT_EQ(ea_xml_idx_find(x(), "T1", nullptr, "I1", 0, true, true, db(), &t, &p, &i, &st_),
            EA_IDX_NOT_UNIQUE);
  ASSERT_NE(i, nullptr);
  EXPECT_FALSE(i->vorqualSettings().present());
  EXPECT_STREQ(st_.what(), "Index name not unique: T1.I1");
}

// ---- nodes

TEST_F(XmlFinders, EnvironmentNodeByNameOrFirstUnnamed) {
  ASSERT_EQ(open(finder_doc()), 0);
  const Vorqual::node* n = nullptr;
  ASSERT_EQ(ea_xml_env_node_find("n2", e(), &n, &st_), 0);
  EXPECT_EQ(n->name().get(), "N2");
  ASSERT_EQ(ea_xml_env_node_find(nullptr, e(), &n, &st_), 0);
  EXPECT_FALSE(n->name().present());
  EXPECT_EQ(n->type()->c_str(), std::string("UPDATE"));

  EXPECT_EQ(ea_xml_env_node_find("N9", e(), &n, &st_), EA_VKB_NODE_NOT_FOUND);
  EXPECT_EQ(n, nullptr);
  EXPECT_STREQ(st_.buffer, "N9");
  EXPECT_STREQ(st_.what(), "Node N9 is not defined");

  ASSERT_EQ(open(env_doc(env_nodes({{"A", ""}}))), 0);
  st_.init();
  EXPECT_EQ(ea_xml_env_node_find(nullptr, e(), &n, &st_), EA_VKB_NODE_NOT_FOUND);
  EXPECT_STREQ(st_.buffer, "");
}

TEST_F(XmlFinders, DatabaseColumnAndIndexNodesMatchByNameOrBothUnnamed) {
  std::string column =
      col_doc("C", "CHARACTER", 2,
              "<nodes><node/><node><nodeName>N2</nodeName></node></nodes>");
  std::string index = idx_doc("I", "VORQUAL", comp_doc("C"),
                              "<nodes><node><nodeName>n1</nodeName></node></nodes>");
  std::string doc = env_doc(
      env_nodes({{"N1", ""}, {"N2", ""}, {"", ""}}) +
      dbs_doc(db_doc("D",
                     tbl_doc("T", "<indexes>" + index + "</indexes>" + cols_doc(column)),
                     "<node type=\"FILE\"><nodeName>N1</nodeName></node><node type=\"ODBC\"/>")));
  ASSERT_EQ(open(doc), 0);
  const Vorqual::node* n1 = nullptr;
  const Vorqual::node* n2 = nullptr;
  const Vorqual::node* unnamed = nullptr;
  ASSERT_EQ(ea_xml_env_node_find("N1", e(), &n1, &st_), 0);
  ASSERT_EQ(ea_xml_env_node_find("N2", e(), &n2, &st_), 0);
  ASSERT_EQ(ea_xml_env_node_find(nullptr, e(), &unnamed, &st_), 0);
  Vorqual::table& t = tbl("T");

  EXPECT_EQ(ea_xml_db_node_find(db(), nullptr), nullptr);
  EXPECT_EQ(ea_xml_db_node_find(db(), n1)->type(), Vorqual::databaseTypeType::FILE);
  EXPECT_EQ(ea_xml_db_node_find(db(), unnamed)->type(), Vorqual::databaseTypeType::ODBC);
  EXPECT_EQ(ea_xml_db_node_find(db(), n2), nullptr);

  EXPECT_EQ(ea_xml_col_node_find(col(t, "C"), nullptr), nullptr);
  EXPECT_FALSE(ea_xml_col_node_find(col(t, "C"), unnamed)->nodeName().present());
  EXPECT_EQ(ea_xml_col_node_find(col(t, "C"), n2)->nodeName().get(), "N2");
  EXPECT_EQ(ea_xml_col_node_find(col(t, "C"), n1), nullptr);

  EXPECT_EQ(ea_xml_idx_node_find(idx(t, "I"), n1)->nodeName().get(), "n1");
  EXPECT_EQ(ea_xml_idx_node_find(idx(t, "I"), unnamed), nullptr);
  EXPECT_EQ(ea_xml_idx_node_find(idx(t, "I"), nullptr), nullptr);
  // A table without nodes has no table node, whatever the environment node.
  EXPECT_EQ(ea_xml_tbl_node_find(t, n1), nullptr);
}

TEST_F(XmlFinders, SingleUnnamedTableNodeStandsForEveryNodeAndNoNodeFindsNothing) {
  ASSERT_EQ(open_on(finder_doc(), "N2"), 0);
  Vorqual::table& t5 = tbl("T5");
  EXPECT_NE(ea_xml_tbl_node_find(t5, x()->node), nullptr);
  const Vorqual::node* n1 = nullptr;
  ASSERT_EQ(ea_xml_env_node_find("N1", e(), &n1, &st_), 0);
  EXPECT_EQ(ea_xml_tbl_node_find(t5, n1), ea_xml_tbl_node_find(t5, x()->node));
  EXPECT_EQ(ea_xml_tbl_node_find(t5, nullptr), nullptr);
  EXPECT_EQ(ea_xml_tbl_node_find(tbl("T2"), n1)->nodeName().get(), "N1");
  EXPECT_EQ(ea_xml_tbl_node_find(tbl("T3"), n1), nullptr);

  EXPECT_TRUE(ea_xml_tbl_unindexed(x(), tbl("T2")) == false);  // on N2
  ASSERT_EQ(open_on(finder_doc(), "N1"), 0);
  EXPECT_TRUE(ea_xml_tbl_unindexed(x(), tbl("T2")));
  EXPECT_FALSE(ea_xml_tbl_visible(x(), tbl("T3")));
  ASSERT_EQ(open(finder_doc()), 0);
  EXPECT_TRUE(ea_xml_tbl_visible(x(), tbl("T3")));
  EXPECT_FALSE(ea_xml_tbl_unindexed(x(), tbl("T2")));
}

// ---- table list

TEST_F(XmlFinders, TableListEntryOfThisEnvironmentAndDatabase) {
  ASSERT_EQ(open(finder_doc()), 0);
  ea_tbl_list* other_db = add_tbl_list("E", "T1");
  ea_tbl_list* wanted = add_tbl_list("d", "t1");
  ea_tbl_list* later = add_tbl_list("D", "T1");
  (void)other_db;
  (void)later;
  ea_env other_env{};
  ea_tbl_list* foreign = add_tbl_list("D", "T2");
  foreign->env = &other_env;

  ea_tbl_list* entry = nullptr;
  ASSERT_EQ(ea_xml_tbl_list_find(x(), "T1", db(), &entry, &st_), 0);
  EXPECT_EQ(entry, wanted);
  EXPECT_EQ(ea_xml_tbl_list_find(x(), "T2", db(), &entry, &st_), DL_STATS_TBL_NOT_FOUND);
  EXPECT_EQ(entry, nullptr);
  EXPECT_STREQ(st_.buffer, "T2");
}

// ---- index groups

std::string group_doc(const std::string& owner, const std::vector<std::string>& tables) {
  std::string out = "<indexGroup><name>G</name>";
  if (!owner.empty()) out += "<ownerTableName>" + owner + "</ownerTableName>";
  out += "<indexGroupIndexes>";
  for (const auto& t : tables)
    out += "<indexGroupIndex><name>I</name><tableName>" + t + "</tableName></indexGroupIndex>";
  return out + "</indexGroupIndexes></indexGroup>";
}

TEST_F(XmlFinders, IndexGroupVisibilityFollowsOwnerAndMemberTables) {
  const struct {
    const char* node;
    std::string owner;
    std::vector<std::string> tables;
    bool visible;
  } cases[] = {
      {"N1", "", {"T1"}, true},
      {"N1", "", {"T2"}, false},        // unindexed on N1
      {"N1", "", {"T3"}, false},        // hidden on N1
      {"N1", "", {"T3", "T1"}, true},   // one visible member is enough
      {"N1", "", {"MISSING"}, true},    // a member table not found counts as visible
      {"N1", "T2", {"T1"}, false},      // the owner is unindexed on N1
      {"N1", "T3", {"T1"}, false},      // the owner is hidden on N1
      {"N1", "NOWHERE", {"T1"}, true},  // an owner not found decides nothing
      {"N2", "T2", {"T2"}, true},
      {nullptr, "T2", {"T2", "T3"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node ? c.node : "-") + " owner " + c.owner);
    std::string doc = finder_doc();
    std::string groups = "<indexGroups>" + group_doc(c.owner, c.tables) + "</indexGroups>";
    doc.replace(doc.find("<tables>"), 0, groups);
    ASSERT_EQ(c.node ? open_on(doc, c.node) : open(doc), 0);
    auto& g = db().indexGroups()->indexGroup().front();
    EXPECT_EQ(ea_xml_idxg_visible(x(), g, db()), c.visible);
  }
}

TEST_F(XmlFinders, IndexGroupOfDatabaseWithoutTablesIsNotVisible) {
  std::string groups = "<indexGroups>" + group_doc("", {"T1"}) + "</indexGroups>";
  ASSERT_EQ(open(env_doc(dbs_doc(db_doc("D", "", "<node type=\"FILE\"/>", groups)))), 0);
  auto& g = db().indexGroups()->indexGroup().front();
  EXPECT_FALSE(ea_xml_idxg_idx_visible(x(), g.indexGroupIndexes().indexGroupIndex().front(), db()));
  EXPECT_FALSE(ea_xml_idxg_visible(x(), g, db()));
}

// ---- conversions

TEST(XmlConversions, IndexMethodFromTypeAndAggregations) {
  const struct {
    const char* type;
    const char* options;
    int method;
    int type_code;
  } cases[] = {
      {"NATIVE", "", 3, 3},
      {"CUSTOM", "AGGREGATIONS", 5, 20},
      {"CUSTOM", "PHONETIC AGGREGATIONS", 5, 20},
      {"CUSTOM", "PHONETIC", 6, 20},
      {"CUSTOM", nullptr, 6, 20},
      {"VORQUAL", "AGGREGATIONS", 6, 11},
      {"VEDUVADOD", nullptr, 6, 12},
      {"FULLTEXT", nullptr, 6, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.options ? c.options : "-"));
    Vorqual::index idx("I", Vorqual::indexComponentsType(), Vorqual::indexTypeType(c.type));
    if (c.options) {
      Vorqual::vorqualSettings s;
      Vorqual::indexOptionsType o;
      std::istringstream words(c.options);
      for (std::string w; words >> w;) o.push_back(Vorqual::indexOptionsEnum(w));
      s.options(o);
      idx.vorqualSettings(s);
    }
    EXPECT_EQ(ea_xml_idx_method(idx), c.method);
    EXPECT_EQ(ea_xml_idx_type(idx), c.type_code);
  }
}

TEST(XmlConversions, DataTypeLiteralsToCodes) {
  const struct {
    const char* literal;
    int code;
  } cases[] = {
      {"UNKNOWN", 0},           {"CHARACTER", 100},         {"NATIONAL CHARACTER", 102},
      {"STRING", 201},          {"NATIONAL STRING", 202},   {"INTEGER", 300},
      {"TINYINT", 301},         {"SMALLINT", 302},          {"BIGINT", 303},
      {"UNSIGNED INTEGER", 400}, {"UNSIGNED TINYINT", 401}, {"UNSIGNED SMALLINT", 402},
      {"UNSIGNED BIGINT", 403}, {"FLOAT", 600},             {"DOUBLE", 605},
      {"ANSI DATE", 1000},      {"ODBC DATE", 1007},        {"ASCII DATE", 1008},
      {"VORQUAL DATE", 1099},   {"ANSI TIME", 1100},        {"ODBC TIME", 1101},
      {"VORQUAL TIME", 1199},   {"ANSI DATETIME", 1200},    {"ORACLE DATETIME", 1202},
      {"C DATETIME", 1205},     {"VMS DATETIME", 1201},     {"ODBC DATETIME", 1207},
      {"VORQUAL DATETIME", 1299}, {"VARCHAR", 1700},        {"NATIONAL VARCHAR", 1702},
      {"VORQUAL VARCHAR", 1799}, {"CLOB", 1800},            {"NATIONAL CLOB", 1802},
      {"VORQUAL CLOB", 1899},   {"BLOB", 1900},             {"VORQUAL BLOB", 1999},
      {"BOOLEAN", 500},
  };
  static_assert(sizeof cases / sizeof cases[0] == 37, "every literal");
  for (const auto& c : cases)
    EXPECT_EQ(ea_xml_datatype(Vorqual::datatypeType(c.literal)), c.code) << c.literal;
}

TEST(XmlConversions, ColumnTypeIsScopedAndUnknownUsageIsZero) {
  Vorqual::column c("C", Vorqual::datatypeType("SMALLINT"), 2);
  EXPECT_EQ(ea_xml_col_datatype(c), 300);
  EXPECT_EQ(ea_xml_col_usage(c), 0);
  c.usage("NO SUCH USAGE");
  EXPECT_EQ(ea_xml_col_usage(c), 0);
  c.usage("ROWID");
  EXPECT_EQ(ea_xml_col_usage(c), dl_data_usage_number("ROWID"));
}

TEST(XmlConversions, ConstraintTypeCodes) {
  const struct {
    const char* type;
    int code;
  } cases[] = {{"PRIMARY", 1}, {"FOREIGN", 2}, {"UNIQUE", 3}, {"DISTINCT", 4}};
  for (const auto& c : cases) {
    Vorqual::constraint k("K", Vorqual::constraintColumns(), Vorqual::tableConstraintType(c.type));
    EXPECT_EQ(ea_xml_const_type(k), c.code) << c.type;
  }
}

TEST(XmlConversions, FileNamesOfOtherSourcesAreNotXmlEnvironments) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"env.xml", true},   {"ENV.ENV", false}, {"a.env", false}, {"x.Sql", false},
      {"ds.DSN", false},   {".env", false},    {"env", true},    {"env.envx", true},
      {"", true},          {"abc", true},      {"env", true},    {"/a/b.env/c", true},
      {nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ea_xml_valid_filename(c.name), c.valid) << (c.name ? c.name : "(null)");
}

// ---- driver hooks and module state

TEST(XmlModule, TraceSettingsAreCopiedAndFollowTheCatalogue) {
  ea_debug settings[10] = {};
  settings[3].trace = 1;
  std::strcpy(settings[3].name, "connect");
  dl::Status st(0);
  st.error = 77;  // cleared on entry
  ASSERT_EQ(ea_xml_init_globals(settings, &st), 0);
  EXPECT_EQ(st.error, 0);
  ASSERT_NE(Ea_xml_debug, nullptr);
  ea_debug* block = Ea_xml_debug;
  EXPECT_EQ(Ea_xml_debug[3].trace, 1);
  EXPECT_STREQ(Ea_xml_debug[3].name, "connect");

  settings[3].trace = 0;
  settings[9].parms = 1;
  ASSERT_EQ(ea_xml_debug_config(settings, &st), 0);
  EXPECT_EQ(Ea_xml_debug, block);
  EXPECT_EQ(Ea_xml_debug[3].trace, 0);
  EXPECT_EQ(Ea_xml_debug[9].parms, 1);

  EXPECT_EQ(ea_xml_debug_config(nullptr, &st), DL_NULL_ARGUMENT);
}

TEST(XmlModule, WriterScratchStatusIsPerThread) {
  Ea_xml_status.error = 5;
  dl::Status* mine = &Ea_xml_status;
  dl::Status* theirs = nullptr;
  int their_error = -1;
  std::thread t([&] {
    theirs = &Ea_xml_status;
    their_error = Ea_xml_status.error;
  });
  t.join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(their_error, 0);
  Ea_xml_status.init();
}

}  // namespace
