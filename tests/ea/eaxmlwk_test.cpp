// Working records from XML documents: database nodes, database and table
// types, the row-id redefinition, column-list entries and default keys.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "eatbl.h"
#include "eawk.h"
#include "ea/xmlenvfixture.h"

namespace {

using namespace xmltest;

// An environment with the nodes N1 (type as given) and an unnamed one.
std::string two_node_env(const std::string& dbs, const std::string& n1_type = "") {
  return env_doc(env_nodes({{"N1", n1_type}, {"", ""}}) + dbs_doc(dbs));
}

const char kFileNodes[] = "<node type=\"FILE\"/><node type=\"ODBC\"><nodeName>N1</nodeName></node>";

class XmlWk : public XmlEnvTest {};

// ---- database nodes

TEST_F(XmlWk, DbNodeCopiesItsFieldsUpperCasingTheNameAndPackingThePhysical) {
  std::string nodes =
      "<node nodeNumber=\"7\" type=\"ODBC\" subtype=\"SQLSERVER\" version=\"2.1\">"
      "<nodeName>n1</nodeName><indexDirectory>/idx</indexDirectory>"
      "<indexMaintenance>DBMS</indexMaintenance><physical>DSN=a   ;  UID=\"x   y\"</physical>"
      "<user>scott</user><password>tiger</password><segmentDirectory>/seg</segmentDirectory>"
      "</node>";
  ASSERT_EQ(0, open(two_node_env(db_doc("D", "", nodes))));
  Vorqual::database& d = db();
  ea_db_node_wk wk{};
  ASSERT_EQ(0, ea_xml_db_node_cache(x(), d.nodes().node()[0], d, e(), &wk, nullptr, &st_));
  EXPECT_EQ(7, wk.node_num);
  EXPECT_STREQ("N1", wk.node_name);
  EXPECT_STREQ("/idx", wk.index_directory);
  EXPECT_STREQ("/seg", wk.updates_segment_dir);
  EXPECT_STREQ("DSN=a ; UID=\"x   y\"", wk.physical);
  EXPECT_EQ(2, wk.indexmaintenance);
  EXPECT_EQ(19, wk.type);
  EXPECT_EQ(5, wk.subtype);
  EXPECT_STREQ("2.1", wk.version);
  EXPECT_STREQ("scott", wk.user);
  EXPECT_STREQ("tiger", wk.password);
  EXPECT_EQ(0, wk.implicit);
}

TEST_F(XmlWk, DbNodeIndexMaintenanceAndTypes) {
  struct Case {
    const char* node;
    int maintenance, type, subtype;
  } cases[] = {
      {"<node type=\"FILE\"/>", 1, 14, 0},
      {"<node type=\"ORACLE\"><indexMaintenance>VORQUAL</indexMaintenance></node>", 1, 1, 0},
      {"<node type=\"SQLSERVER\"><indexMaintenance>DBMS</indexMaintenance></node>", 2, 23, 0},
      {"<node type=\"MYSQL\" subtype=\"MYSQL\"/>", 1, 20, 7},
      {"<node type=\"POSTGRESQL\" subtype=\"POSTGRESQL\"/>", 1, 24, 8},
      {"<node type=\"ODBC\" subtype=\"ACCESS\"/>", 1, 19, 6},
      {"<node type=\"ODBC\" subtype=\"ORACLE\"/>", 1, 19, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    ASSERT_EQ(0, open(two_node_env(db_doc("D", "", c.node))));
    ea_db_node_wk wk{};
    ASSERT_EQ(0, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk, nullptr, &st_));
    EXPECT_EQ(c.maintenance, wk.indexmaintenance);
    EXPECT_EQ(c.type, wk.type);
    EXPECT_EQ(c.subtype, wk.subtype);
  }
}

TEST_F(XmlWk, DbNodeImplicitAttributeOfTheDomSetsImplicit) {
  ASSERT_EQ(0, open(two_node_env(db_doc("D", ""))));
  Vorqual::node1& n = db().nodes().node()[0];
  dl_xml_set_attribute_boolean(n, "implicit", true);
  ea_db_node_wk wk{};
  ASSERT_EQ(0, ea_xml_db_node_cache(x(), n, db(), e(), &wk, nullptr, &st_));
  EXPECT_EQ(1, wk.implicit);
}

TEST_F(XmlWk, DbNodesThatMatchEachOtherAreRefused) {
  struct Case {
    const char* nodes;
    const char* buffer;
  } cases[] = {
      {"<node type=\"FILE\"/><node type=\"ODBC\"/>", ""},
      {"<node type=\"FILE\"><nodeName>N1</nodeName></node>"
       "<node type=\"FILE\"><nodeName>n1</nodeName></node>",
       "N1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    ASSERT_EQ(0, open(two_node_env(db_doc("D", "", c.nodes))));
    ea_db_node_wk wk{};
    EXPECT_EQ(4065, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk, nullptr,
                                         &st_));
    EXPECT_EQ(4065, st_.error);
    EXPECT_STREQ(c.buffer, st_.buffer);
    st_.clear();
  }
}

TEST_F(XmlWk, DbNodeAccessEntryTakesTheDefaultUserClassOnANode) {
  std::string nodes = "<node type=\"FILE\"><user>u1</user><password>p1</password></node>";
  ASSERT_EQ(0, open_on(two_node_env(db_doc("D", "", nodes)), nullptr));
  ea_uclass other{}, def{};
  std::strcpy(other.name, "default");  // the name is compared exactly
  other.num = 3;
  std::strcpy(def.name, "DEFAULT");
  def.num = 4;
  ea_uclass* classes[] = {&other, &def};
  env_.uclasses = classes;
  env_.num_uclasses = 2;
  ea_db_node_wk wk{};
  ea_db_access_wk access{};
  ASSERT_EQ(0, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk, &access, &st_));
  EXPECT_EQ(4, access.uclass_num);
  EXPECT_STREQ("u1", access.user);
  EXPECT_STREQ("p1", access.password);

  env_.num_uclasses = 1;
  ea_db_access_wk none{};
  EXPECT_EQ(4006, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk, &none, &st_));
  EXPECT_EQ(1, st_.info);
  env_.uclasses = nullptr;
  env_.num_uclasses = 0;
}

TEST_F(XmlWk, DbNodeAccessEntryIsLeftAloneWithoutACurrentNode) {
  ASSERT_EQ(0, open(two_node_env(db_doc("D", "", "<node type=\"FILE\"><user>u</user></node>"))));
  ea_db_node_wk wk{};
  ea_db_access_wk access{};
  access.uclass_num = -5;
  ASSERT_EQ(0, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk, &access, &st_));
  EXPECT_EQ(-5, access.uclass_num);
  EXPECT_STREQ("", access.user);
}

TEST_F(XmlWk, DbNodeValueLongerThanItsFieldIsRefusedNotCut) {
  std::string user(65, 'u'), password(300, 'p');
  std::string nodes =
      "<node type=\"FILE\"><user>" + user + "</user><password>" + password + "</password></node>";
  ASSERT_EQ(0, open_on(two_node_env(db_doc("D", "", nodes)), nullptr));
  ea_uclass def{};
  std::strcpy(def.name, "DEFAULT");
  ea_uclass* classes[] = {&def};
  env_.uclasses = classes;
  env_.num_uclasses = 1;

  // The node's password field holds 255 characters.
  ea_db_node_wk wk{};
  EXPECT_EQ(10037, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk, nullptr,
                                        &st_));
  EXPECT_EQ(300, st_.data[0]);
  EXPECT_EQ(255, st_.data[1]);
  EXPECT_STREQ("", wk.password);
  EXPECT_NE(nullptr, std::strstr(st_.what(), "password: 300 characters, at most 255")) << st_.what();

  // The access entry's user holds 64.
  db().nodes().node()[0].password().reset();
  ea_db_node_wk wk2{};
  ea_db_access_wk access{};
  st_.clear();
  EXPECT_EQ(10037, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk2, &access,
                                        &st_));
  EXPECT_EQ(65, st_.data[0]);
  EXPECT_EQ(64, st_.data[1]);
  EXPECT_STREQ("", access.user);
  env_.uclasses = nullptr;
  env_.num_uclasses = 0;
}

TEST_F(XmlWk, DbNodeUpdatesDataDirectoryComesFromAnUpdateNode) {
  auto doc = [](const char* node_name) {
    std::string n = node_name ? std::string("<nodeName>") + node_name + "</nodeName>" : "";
    return env_doc(env_nodes({{"U1", "UPDATE"}, {"N1", "PARTITIONED"}}) +
                   dbs_doc("<database><name>D</name><updates><dataDirectory>/upd</dataDirectory>"
                           "</updates><nodes><node type=\"FILE\">" +
                           n + "</node></nodes></database>"));
  };
  ASSERT_EQ(0, open(doc("u1")));
  ea_db_node_wk wk{};
  ASSERT_EQ(0, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk, nullptr, &st_));
  EXPECT_STREQ("/upd", wk.updates_data_dir);

  ASSERT_EQ(0, open(doc("N1")));
  ea_db_node_wk wk2{};
  ASSERT_EQ(0, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk2, nullptr, &st_));
  EXPECT_STREQ("", wk2.updates_data_dir);

  ASSERT_EQ(0, open(doc("N9")));
  ea_db_node_wk wk3{};
  EXPECT_EQ(4014, ea_xml_db_node_cache(x(), db().nodes().node()[0], db(), e(), &wk3, nullptr,
                                       &st_));
  EXPECT_STREQ("N9", st_.buffer);
}

// ---- database types

TEST_F(XmlWk, DbTypeSubtypeFollowsTheCurrentNodeOrTheGridFlag) {
  std::string one = "<node type=\"ORACLE\"><nodeName>N1</nodeName></node>";
  std::string two = "<node type=\"ODBC\" subtype=\"MYSQL\"><nodeName>N2</nodeName></node>" + one;
  struct Case {
    const char* what;
    std::string nodes;
    const char* on;  // "-" for no current node
    bool grid;
    int type, subtype;
  } cases[] = {
      {"no node, no grid", two, "-", false, 21, 0},
      {"no node, grid, two nodes", two, "-", true, 19, 7},
      {"no node, grid, one node", one, "-", true, 21, 0},
      {"on N1", two, "N1", false, 1, 0},
      {"on a node the database lacks", one, "N2", true, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string doc = env_doc(env_nodes({{"N1", ""}, {"N2", ""}}) + dbs_doc(db_doc("D", "", c.nodes)));
    ASSERT_EQ(0, std::strcmp(c.on, "-") ? open_on(doc, c.on) : open(doc));
    int type = -1, subtype = -1;
    ea_xml_db_type_subtype(x(), nullptr, db(), c.grid, &type, &subtype);
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.subtype, subtype);
  }
}

// ---- table types

TEST_F(XmlWk, TblTypeOfTablesPartitionsAndNodes) {
  std::string t1 = tbl_doc("T1", "<nodes><node><nodeName>N1</nodeName><physical>a.csv</physical>"
                                 "<inserts><physical>b.json</physical></inserts></node>"
                                 "<node><nodeName>U1</nodeName><physical>a.csv</physical>"
                                 "<inserts><physical>b.json</physical></inserts></node></nodes>");
  std::string t2 = tbl_doc("T2", parts_doc({"P1"}));
  std::string t3 = tbl_doc("T3", "<nodes><node><nodeName>N1</nodeName><physical>x</physical>"
                                 "<options>OST</options></node></nodes>");
  std::string nodes = "<node type=\"FILE\"><nodeName>N1</nodeName></node>"
                      "<node type=\"FILE\"><nodeName>U1</nodeName></node>";
  std::string doc = env_doc(env_nodes({{"N1", "PARTITIONED"}, {"U1", "UPDATE"}}) +
                            dbs_doc(db_doc("D", t1 + t2 + t3, nodes)));

  ASSERT_EQ(0, open(doc));
  EXPECT_EQ(19, ea_xml_tbl_type(x(), nullptr, nullptr, tbl("T1"), db(), e()));  // GRID

  ASSERT_EQ(0, open_on(doc, "N1"));
  Vorqual::table& a = tbl("T1");
  EXPECT_EQ(15, ea_xml_tbl_type(x(), nullptr, nullptr, a, db(), e()));
  EXPECT_EQ(15, ea_xml_tbl_type(x(), &a.nodes()->node()[0], nullptr, a, db(), e()));
  // An UPDATE node reads its inserts.
  EXPECT_EQ(20, ea_xml_tbl_type(x(), &a.nodes()->node()[1], nullptr, a, db(), e()));
  Vorqual::table& b = tbl("T2");
  EXPECT_EQ(223, ea_xml_tbl_type(x(), nullptr, nullptr, b, db(), e()));
  EXPECT_EQ(18, ea_xml_tbl_type(x(), nullptr, &part(b, "P1"), b, db(), e()));
  EXPECT_EQ(14, ea_xml_tbl_type(x(), nullptr, nullptr, tbl("T3"), db(), e()));

  ASSERT_EQ(0, open_on(doc, "U1"));
  EXPECT_EQ(20, ea_xml_tbl_type(x(), nullptr, nullptr, tbl("T1"), db(), e()));
}

TEST_F(XmlWk, TblTypeOfATableNodeWithoutDatabaseNodeIsZero) {
  // The table node names N2, which the database does not have: GRID_CONTROLLER.
  std::string t = tbl_doc("T", "<nodes><node><nodeName>N2</nodeName><physical>a.csv</physical>"
                               "</node></nodes>");
  std::string doc = env_doc(env_nodes({{"N1", ""}, {"N2", ""}}) +
                            dbs_doc(db_doc("D", t, "<node type=\"FILE\"><nodeName>N1</nodeName></node>")));
  ASSERT_EQ(0, open_on(doc, "N2"));
  Vorqual::table& a = tbl("T");
  EXPECT_EQ(0, ea_xml_tbl_type(x(), &a.nodes()->node()[0], nullptr, a, db(), e()));
  EXPECT_EQ(0, st_.error);
}

TEST_F(XmlWk, TblTypeOfAnOdbcTableIsZero) {
  ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", ""), kFileNodes)), "N1"));
  EXPECT_EQ(0, ea_xml_tbl_type(x(), nullptr, nullptr, tbl("T"), db(), e()));
}

// ---- row-id redefinition

TEST_F(XmlWk, RedefRowidFollowsTheUniqueAndPrimaryConstraints) {
  std::string autoid = col_doc("ID", "INTEGER", 4, "<usage>autoid</usage>");
  std::string other = col_doc("C", "CHARACTER", 8);
  struct Case {
    const char* what;
    const char* db_type;
    std::string body;
    bool redefines;
  } cases[] = {
      {"no AUTOID column", "FILE", cols_doc(other), false},
      {"AUTOID alone", "ODBC", cols_doc(autoid + other), true},
      {"UNIQUE on it alone", "ODBC",
       "<constraints>" + const_doc("U", "UNIQUE", {"id"}) + "</constraints>" + cols_doc(autoid + other),
       true},
      {"a second UNIQUE on another column", "FILE",
       "<constraints>" + const_doc("U", "UNIQUE", {"ID"}) + const_doc("U2", "UNIQUE", {"C"}) +
           "</constraints>" + cols_doc(autoid + other),
       false},
      {"UNIQUE over two columns", "FILE",
       "<constraints>" + const_doc("U", "UNIQUE", {"ID", "C"}) + "</constraints>" +
           cols_doc(autoid + other),
       false},
      {"only PRIMARY, FILE", "FILE",
       "<constraints>" + const_doc("P", "PRIMARY", {"C"}) + "</constraints>" + cols_doc(autoid + other),
       true},
      {"only PRIMARY, ORACLE", "ORACLE",
       "<constraints>" + const_doc("P", "PRIMARY", {"C"}) + "</constraints>" + cols_doc(autoid + other),
       true},
      {"only PRIMARY, ODBC", "ODBC",
       "<constraints>" + const_doc("P", "PRIMARY", {"C"}) + "</constraints>" + cols_doc(autoid + other),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string nodes = std::string("<node type=\"") + c.db_type + "\"/>";
    ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", c.body), nodes)), nullptr));
    Vorqual::column* col = reinterpret_cast<Vorqual::column*>(1);
    ea_xml_redef_rowid_find(x(), tbl("T"), db(), &col);
    if (c.redefines)
      EXPECT_EQ(&this->col(tbl("T"), "ID"), col);
    else
      EXPECT_EQ(nullptr, col);
  }
}

// ---- column lists

TEST_F(XmlWk, FillColListTakesNumberTypeAndIndexSideType) {
  std::string cols = cols_doc(col_doc("S", "SMALLINT", 2, "", "number=\"12\"") +
                              col_doc("D", "ANSI DATE", 4, "<format>YYYYMMDD</format>") +
                              col_doc("C", "CHARACTER", 10, "<usage>NOSUCHUSAGE</usage>"));
  ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", cols))), nullptr));
  struct Case {
    const char* name;
    int32_t num;
    int type, length, usage;
    const char* format;
  } cases[] = {
      {"s", 12, 300, 2, 0, nullptr},  // SMALLINT widened to its scope's INTEGER
      {"D", -1, 1000, 4, 0, "YYYYMMDD"},
      {"C", -1, 100, 10, 0, nullptr},  // an unknown usage counts as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ea_col_list_wk entry{};
    entry.col_num = -1;
    std::strcpy(entry.col_name, c.name);
    ASSERT_EQ(0, ea_xml_fill_col_list(x(), tbl("T"), db(), &entry, &st_));
    EXPECT_EQ(c.num, entry.col_num);
    dl_data_qvl_dt_fmt_t fmt{};
    const dl_data_qvl_dt_fmt_t* fp = nullptr;
    if (c.format && dl_str_to_qvl_dt_fmt(&fmt, c.format) >= 0) fp = &fmt;
    int qt = 0, ql = 0;
    ea_apply_qvl_datatype(c.type, c.length, c.usage, fp, &qt, &ql);
    EXPECT_EQ(qt, entry.qvl_datatype);
    EXPECT_EQ(ql, entry.qvl_length);
  }
}

TEST_F(XmlWk, FillColListOfRowidUsesTheAutoidColumnOrTheDatabaseRowid) {
  std::string plain = cols_doc(col_doc("C", "CHARACTER", 4));
  std::string autoid = cols_doc(col_doc("ID", "BIGINT", 8, "<usage>AUTOID</usage>"));
  struct Case {
    const char* what;
    std::string cols;
    int type, length;
  } cases[] = {
      {"FILE row id", plain, 1504, 4},
      {"AUTOID column", autoid, 300, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", c.cols))), nullptr));
    ea_col_list_wk entry{};
    std::strcpy(entry.col_name, "$rowid");
    ASSERT_EQ(0, ea_xml_fill_col_list(x(), tbl("T"), db(), &entry, &st_));
    EXPECT_EQ(2147483647, entry.col_num);
    int qt = 0, ql = 0;
    ea_apply_qvl_datatype(c.type, c.length, EA_USAGE_ROWID, nullptr, &qt, &ql);
    EXPECT_EQ(qt, entry.qvl_datatype);
    EXPECT_EQ(ql, entry.qvl_length);
  }
}

TEST_F(XmlWk, FillColListOfAMissingColumnIs4016) {
  ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", cols_doc(col_doc("C", "CHARACTER", 4))) +
                                                    tbl_doc("E", ""))),
                       nullptr));
  for (const char* t : {"T", "E"}) {
    SCOPED_TRACE(t);
    ea_col_list_wk entry{};
    std::strcpy(entry.col_name, "NOPE");
    EXPECT_EQ(4016, ea_xml_fill_col_list(x(), tbl(t), db(), &entry, &st_));
    EXPECT_STREQ("NOPE", st_.buffer);
    st_.clear();
  }
}

// ---- default unique keys

struct UkCase {
  const char* what;
  const char* node;  // the database node
  std::string body;  // the table's content
  const char* part;  // the partition asked for, or null
  std::vector<std::string> key;
};

TEST_F(XmlWk, DefaultUkByDatabaseTypeAndConstraints) {
  std::string cols = cols_doc(col_doc("A", "CHARACTER", 4) + col_doc("B", "INTEGER", 4) +
                              col_doc("Id", "INTEGER", 4, "<usage>AUTOID</usage>"));
  std::string plain_cols = cols_doc(col_doc("A", "CHARACTER", 4) + col_doc("B", "INTEGER", 4));
  std::string pk = "<constraints>" + const_doc("U", "DISTINCT", {"A"}) +
                   const_doc("PK", "PRIMARY", {"b", "a"}) + "</constraints>";
  UkCase cases[] = {
      {"FILE without AUTOID", "<node type=\"FILE\"/>", plain_cols, nullptr, {"$ROWID"}},
      {"FILE with AUTOID", "<node type=\"FILE\"/>", cols, nullptr, {"ID"}},
      {"ORACLE with a primary key", "<node type=\"ORACLE\"/>", pk + plain_cols, nullptr, {"$ROWID"}},
      {"ODBC primary key in key order", "<node type=\"ODBC\"/>", pk + plain_cols, nullptr,
       {"B", "A"}},
      {"ODBC with AUTOID", "<node type=\"ODBC\"/>", cols, nullptr, {"ID"}},
      {"ODBC without row id", "<node type=\"ODBC\"/>", plain_cols, nullptr, {}},
      {"ODBC on SQL Server", "<node type=\"ODBC\" subtype=\"SQLSERVER\"/>", plain_cols, nullptr,
       {"$ROWID"}},
      {"MYSQL", "<node type=\"MYSQL\"/>", plain_cols, nullptr, {}},
      {"partitioned FILE table as a whole", "<node type=\"FILE\"/>", parts_doc({"P1"}) + plain_cols,
       nullptr, {}},
      {"a partition of a FILE table", "<node type=\"FILE\"/>", parts_doc({"P1"}) + plain_cols, "P1",
       {"$ROWID"}},
      {"partitioned SQLSERVER table, primary key", "<node type=\"SQLSERVER\"/>",
       pk + parts_doc({"P1"}) + plain_cols, nullptr, {"B", "A"}},
      {"partitioned SQLSERVER table without key", "<node type=\"SQLSERVER\"/>",
       parts_doc({"P1"}) + cols, nullptr, {}},
  };
  for (const UkCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", c.body), c.node)), nullptr));
    ea_env_wk w{};
    w.mem_handle = x()->mem_handle;
    ea_tbl_list_wk entry{};
    Vorqual::table& t = tbl("T");
    ASSERT_EQ(0, ea_xml_default_uk(x(), c.part ? &part(t, c.part) : nullptr, t, db(), &w, &entry,
                                   &st_))
        << st_.buffer;
    ASSERT_EQ(static_cast<int>(c.key.size()), entry.num_uk_cols);
    for (size_t i = 0; i < c.key.size(); ++i) EXPECT_STREQ(c.key[i].c_str(), entry.uk_cols[i].col_name);
  }
}

TEST_F(XmlWk, DefaultUkRowidEntryOfAFileTable) {
  ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", cols_doc(col_doc("A", "CHARACTER", 4))))),
                       nullptr));
  ea_env_wk w{};
  w.mem_handle = x()->mem_handle;
  ea_tbl_list_wk entry{};
  ASSERT_EQ(0, ea_xml_default_uk(x(), nullptr, tbl("T"), db(), &w, &entry, &st_));
  ASSERT_EQ(1, entry.num_uk_cols);
  EXPECT_EQ(2147483647, entry.uk_cols[0].col_num);
  int qt = 0, ql = 0;
  ea_apply_qvl_datatype(1504, 4, EA_USAGE_ROWID, nullptr, &qt, &ql);
  EXPECT_EQ(qt, entry.uk_cols[0].qvl_datatype);
  EXPECT_EQ(ql, entry.uk_cols[0].qvl_length);
}

TEST_F(XmlWk, DefaultUkOverAMissingKeyColumnIs4016) {
  std::string body = "<constraints>" + const_doc("PK", "PRIMARY", {"A", "GONE"}) + "</constraints>" +
                     cols_doc(col_doc("A", "CHARACTER", 4));
  ASSERT_EQ(0, open_on(two_node_env(db_doc("D", tbl_doc("T", body), "<node type=\"ODBC\"/>")),
                       nullptr));
  ea_env_wk w{};
  w.mem_handle = x()->mem_handle;
  ea_tbl_list_wk entry{};
  EXPECT_EQ(4016, ea_xml_default_uk(x(), nullptr, tbl("T"), db(), &w, &entry, &st_));
  EXPECT_STREQ("GONE", st_.buffer);
}

}  // namespace
