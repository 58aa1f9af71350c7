// Derived attributes of columns and constraints: numbering in the tree and
// its DOM, table-list entries, table-pass counts and loader checks.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/util/XMLString.hpp>

#include "ea/xmlenvfixture.h"
#include "eawk.h"

namespace {

using namespace xmltest;

std::string transcode(const XMLCh* s) {
  if (!s) return "";
  char* c = xercesc::XMLString::transcode(s);
  std::string out = c;
  xercesc::XMLString::release(&c);
  return out;
}

std::string dom_attribute(const xml_schema::type& t, const char* name) {
  auto* e = static_cast<const xercesc::DOMElement*>(t._node());
  return e ? dl_xml_get_attribute(e, name) : std::string("(no DOM)");
}

std::string dom_child_text(const xml_schema::type& t, const char* name) {
  auto* e = static_cast<const xercesc::DOMElement*>(t._node());
  for (auto* c = e ? e->getFirstElementChild() : nullptr; c; c = c->getNextElementSibling())
    if (transcode(c->getLocalName()) == name) return transcode(c->getTextContent());
  return "(none)";
}

// One table-list entry with room for `cols` columns, as the table step
// leaves it before the columns are handled.
struct EnvWk {
  explicit EnvWk(int handle, size_t cols = 8) : entries(1), col_room(cols) {
    w.mem_handle = handle;
    entries[0].cols = col_room.data();
    w.tbl_list = entries.data();
    w.num_tbl_list = 1;
  }
  ea_tbl_list_wk& entry() { return entries[0]; }
  ea_env_wk w{};
  std::vector<ea_tbl_list_wk> entries;
  std::vector<ea_col_list_wk> col_room;
};

class XmlCol : public XmlEnvTest {
 protected:
  // Database D with tables T (columns A, B) and U (column C), T partitioned
  // into P1, opened without a current node; Db and Tbl records made.
  void open_two_tables() {
    std::string t = tbl_doc("T", parts_doc({"P1"}) + cols_doc(col_doc("A", "CHARACTER", 4) +
                                                             col_doc("b-x", "INTEGER", 4)));
    std::string u = tbl_doc("U", cols_doc(col_doc("C", "CHARACTER", 2)));
    std::string d2 = db_doc("D2", tbl_doc("V", cols_doc(col_doc("Z", "CHARACTER", 1))));
    ASSERT_EQ(0, open(env_doc(dbs_doc(db_doc("D", t + u) + d2))));
    x()->dbs["D"] = new ea::xml::Db;
    x()->dbs["D2"] = new ea::xml::Db;
    add_tbl_state(db("D"), tbl("T"));
    add_tbl_state(db("D"), tbl("T"), &part(tbl("T"), "P1"));
    add_tbl_state(db("D"), tbl("U"));
    add_tbl_state(db("D2"), tbl("V", &db("D2")));
  }
};

// ---- columns

TEST_F(XmlCol, ColumnsAreNumberedAcrossTablesAndDatabasesInTreeAndDom) {
  open_two_tables();
  struct Step {
    const char* db;
    const char* tbl;
    const char* col;
  } steps[] = {{"D", "T", "A"}, {"D", "T", "b-x"}, {"D", "U", "C"}, {"D2", "V", "Z"}};
  int32_t expected = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.col);
    EnvWk w(x()->mem_handle);
    Vorqual::database& d = db(s.db);
    Vorqual::table& t = tbl(s.tbl, &d);
    Vorqual::column& c = col(t, s.col);
    ASSERT_EQ(0, ea_xml_col_derived(x(), c, nullptr, t, d, &w.w, nullptr, nullptr, &st_))
        << st_.buffer;
    ++expected;
    ASSERT_TRUE(c.number().present());
    EXPECT_EQ(static_cast<unsigned long long>(expected), *c.number());
    EXPECT_EQ(std::to_string(expected), dom_attribute(c, "number"));
    EXPECT_EQ(expected, ea::xml::tbl_state(x(), d, t, nullptr)->numbers[&c]);
    EXPECT_EQ(1, w.w.num_cols);
    EXPECT_EQ(1, w.entry().num_cols);
  }
  EXPECT_EQ(4, x()->cardinalities[ea::xml::SYS_COLUMNS]);
}

TEST_F(XmlCol, ColumnEntersTheCurrentTableListEntryWithItsKernelName) {
  open_two_tables();
  EnvWk w(x()->mem_handle);
  Vorqual::table& t = tbl("T");
  for (const char* name : {"A", "b-x"})
    ASSERT_EQ(0, ea_xml_col_derived(x(), col(t, name), nullptr, t, db(), &w.w, nullptr, nullptr,
                                    &st_));
  ASSERT_EQ(2, w.entry().num_cols);
  const ea_col_list_wk& a = w.entry().cols[0];
  const ea_col_list_wk& b = w.entry().cols[1];
  EXPECT_STREQ("A", a.col_name);
  EXPECT_STREQ("A", a.col_vk_name);
  EXPECT_EQ(1, a.col_num);
  EXPECT_STREQ("B-X", b.col_name);
  char vk[EA_VK_NAME_SIZE];
  ea_make_vk_name("B-X", vk);
  EXPECT_STREQ(vk, b.col_vk_name);
  EXPECT_EQ(2, b.col_num);
  int qt = 0, ql = 0;
  ea_apply_qvl_datatype(300, 4, 0, nullptr, &qt, &ql);
  EXPECT_EQ(qt, b.qvl_datatype);
  EXPECT_EQ(ql, b.qvl_length);
}

TEST_F(XmlCol, ColumnOfAPartitionIsNumberedInThePartitionRecordOnly) {
  open_two_tables();
  Vorqual::table& t = tbl("T");
  Vorqual::partition& p = part(t, "P1");
  Vorqual::column& a = col(t, "A");
  EnvWk w1(x()->mem_handle), w2(x()->mem_handle);
  ASSERT_EQ(0, ea_xml_col_derived(x(), a, nullptr, t, db(), &w1.w, nullptr, nullptr, &st_));
  ASSERT_EQ(0, ea_xml_col_derived(x(), a, &p, t, db(), &w2.w, nullptr, nullptr, &st_));
  EXPECT_EQ(1, ea::xml::tbl_state(x(), db(), t, nullptr)->numbers[&a]);
  EXPECT_EQ(2, ea::xml::tbl_state(x(), db(), t, &p)->numbers[&a]);
  EXPECT_EQ(1u, *a.number());
  EXPECT_EQ("1", dom_attribute(a, "number"));
  EXPECT_EQ(1, w2.entry().num_cols);
}

TEST_F(XmlCol, TablePassCountsLengthsAndTheAutoidColumn) {
  std::string cols = cols_doc(col_doc("A", "CHARACTER", 10) +
                              col_doc("ID", "INTEGER", 4, "<usage>AutoId</usage>") +
                              col_doc("PS", "CHARACTER", 6, "", "type=\"PSEUDOCOLUMN\"") +
                              col_doc("N", "CHARACTER", 3, "", "type=\"NATIVE\"") +
                              col_doc("ID2", "INTEGER", 4, "<usage>AUTOID</usage>"));
  ASSERT_EQ(0, open(env_doc(dbs_doc(db_doc("D", tbl_doc("T", cols))))));
  Vorqual::table& t = tbl("T");
  ea_tbl_wk tw{};
  std::strcpy(tw.name, "T_WK");
  tw.redef_rowid = -1;
  for (const char* name : {"A", "ID", "PS", "N"})
    ASSERT_EQ(0, ea_xml_col_derived(x(), col(t, name), nullptr, t, db(), nullptr, &tw, nullptr,
                                    &st_));
  EXPECT_EQ(4, tw.num_cols);
  EXPECT_EQ(23, tw.reclen);
  EXPECT_EQ(3, tw.num_native_cols);
  EXPECT_EQ(17, tw.native_reclen);
  EXPECT_EQ(1, tw.redef_rowid);

  EXPECT_EQ(4049, ea_xml_col_derived(x(), col(t, "ID2"), nullptr, t, db(), nullptr, &tw, nullptr,
                                     &st_));
  EXPECT_STREQ("T_WK", st_.buffer);
  EXPECT_EQ(4, tw.num_cols);
}

TEST_F(XmlCol, TablePassRefusesLengthsBeyond32Bits) {
  std::string cols = cols_doc(col_doc("A", "CHARACTER", 2147483647) +
                              col_doc("B", "CHARACTER", 1) +
                              "<column><name>H</name><datatype>CHARACTER</datatype>"
                              "<length>4294967296</length></column>");
  ASSERT_EQ(0, open(env_doc(dbs_doc(db_doc("D", tbl_doc("T", cols))))));
  Vorqual::table& t = tbl("T");
  ea_tbl_wk tw{};
  tw.redef_rowid = -1;
  ASSERT_EQ(0, ea_xml_col_derived(x(), col(t, "A"), nullptr, t, db(), nullptr, &tw, nullptr, &st_));
  EXPECT_EQ(-1006, ea_xml_col_derived(x(), col(t, "B"), nullptr, t, db(), nullptr, &tw, nullptr,
                                      &st_));
  EXPECT_EQ(EOVERFLOW, st_.info);
  EXPECT_EQ(2147483648LL, st_.data64[0]);
  EXPECT_EQ(1, tw.num_cols);
  st_.clear();
  ea_tbl_wk tw2{};
  tw2.redef_rowid = -1;
  EXPECT_EQ(-1006, ea_xml_col_derived(x(), col(t, "H"), nullptr, t, db(), nullptr, &tw2, nullptr,
                                      &st_));
  EXPECT_STREQ("Not a valid number: H length 4294967296", st_.what());
}

TEST_F(XmlCol, ColumnLoaderRefusesDuplicatesAndTakesTheKernelName) {
  std::string cols = cols_doc(col_doc("A", "CHARACTER", 1) + col_doc("B", "CHARACTER", 1) +
                              col_doc("b", "CHARACTER", 1));
  ASSERT_EQ(0, open(env_doc(dbs_doc(db_doc("D", tbl_doc("T", parts_doc({"P1"}) + cols))))));
  Vorqual::table& t = tbl("T");
  ea_col_wk cw{};
  EXPECT_EQ(4064, ea_xml_col_derived(x(), col(t, "b"), nullptr, t, db(), nullptr, nullptr, &cw,
                                     &st_));
  EXPECT_STREQ("b", st_.buffer);
  EXPECT_STREQ("Column defined more than once: b", st_.what());
  st_.clear();

  // No table-list entry yet.
  EXPECT_EQ(4012, ea_xml_col_derived(x(), col(t, "A"), nullptr, t, db(), nullptr, nullptr, &cw,
                                     &st_));
  st_.clear();

  char n1[] = "a", v1[] = "$VK_T_A", n2[] = "A", v2[] = "P_A";
  ea_col_list table_cols[] = {{n1, v1, 1, 0, 0}};
  ea_col_list part_cols[] = {{n2, v2, 1, 0, 0}};
  add_tbl_list("D", "T")->cols = table_cols;
  add_tbl_list("D", "P1")->cols = part_cols;
  for (ea_tbl_list* e : {&env_.tbl_list[0], &env_.tbl_list[1]}) e->num_cols = 1;
  ASSERT_EQ(0, ea_xml_col_derived(x(), col(t, "A"), nullptr, t, db(), nullptr, nullptr, &cw, &st_));
  EXPECT_STREQ("$VK_T_A", cw.vk_name);
  ASSERT_EQ(0, ea_xml_col_derived(x(), col(t, "A"), &part(t, "P1"), t, db(), nullptr, nullptr, &cw,
                                  &st_));
  EXPECT_STREQ("P_A", cw.vk_name);
}

// ---- constraints

class XmlConst : public XmlEnvTest {
 protected:
  void open_consts(const std::string& consts, const std::string& parts = "") {
    std::string cols = cols_doc(col_doc("A", "CHARACTER", 4) + col_doc("B", "INTEGER", 4) +
                                col_doc("C", "CHARACTER", 2));
    std::string u = tbl_doc("U", "<constraints>" + const_doc("UK", "DISTINCT", {"Z"}) +
                                     "</constraints>" + cols_doc(col_doc("Z", "CHARACTER", 1)));
    ASSERT_EQ(0, open(env_doc(dbs_doc(db_doc("D", tbl_doc("T", "<constraints>" + consts +
                                                               "</constraints>" + parts + cols) +
                                                        u)))));
    x()->dbs["D"] = new ea::xml::Db;
    add_tbl_state(db(), tbl("T"));
    add_tbl_state(db(), tbl("U"));
    if (!parts.empty()) add_tbl_state(db(), tbl("T"), &part(tbl("T"), "P1"));
  }
};

TEST_F(XmlConst, EnvironmentPassNumbersConstraintsPerDatabaseAndTheirColumns) {
  open_consts(const_doc("PK", "PRIMARY", {"A", "B"}) + const_doc("D1", "DISTINCT", {"C"}));
  EnvWk w(x()->mem_handle);
  Vorqual::table& t = tbl("T");
  Vorqual::constraint& pk = cons(t, "PK");
  Vorqual::constraint& d1 = cons(t, "D1");
  Vorqual::constraint& uk = cons(tbl("U"), "UK");
  ASSERT_EQ(0, ea_xml_const_derived(x(), pk, nullptr, t, db(), &w.w, nullptr, nullptr, &st_));
  ASSERT_EQ(0, ea_xml_const_derived(x(), d1, nullptr, t, db(), &w.w, nullptr, nullptr, &st_));
  ASSERT_EQ(0, ea_xml_const_derived(x(), uk, nullptr, tbl("U"), db(), &w.w, nullptr, nullptr,
                                    &st_));
  EXPECT_EQ(1u, *pk.number());
  EXPECT_EQ(2u, *d1.number());
  EXPECT_EQ(3u, *uk.number());
  EXPECT_EQ("1", dom_attribute(pk, "number"));
  EXPECT_EQ("3", dom_attribute(uk, "number"));
  EXPECT_EQ(2, ea::xml::tbl_state(x(), db(), t, nullptr)->numbers[&d1]);
  EXPECT_EQ(3, x()->dbs["D"]->num_consts);
  EXPECT_EQ(3, x()->cardinalities[ea::xml::SYS_TABLE_CONSTRAINTS]);
  EXPECT_EQ(4, x()->cardinalities[ea::xml::SYS_TABLE_CONSTRAINT_COLUMNS]);

  auto& pk_cols = pk.constraintColumns().constraintColumn();
  EXPECT_EQ(1u, *pk_cols[0].number());
  EXPECT_EQ(2u, *pk_cols[1].number());
  EXPECT_EQ("2", dom_attribute(pk_cols[1], "number"));
  EXPECT_EQ(2u, *pk.constraintColumns().numConstraintColumns());
  EXPECT_EQ("2", dom_child_text(pk.constraintColumns(), "numConstraintColumns"));
  EXPECT_EQ(0, w.entry().num_uk_cols);  // only UNIQUE keys give key columns
}

TEST_F(XmlConst, UniqueConstraintFillsTheEntrysKeyColumns) {
  open_consts(const_doc("UQ", "UNIQUE", {"b", "A"}));
  EnvWk w(x()->mem_handle);
  Vorqual::table& t = tbl("T");
  ASSERT_EQ(0, ea_xml_const_derived(x(), cons(t, "UQ"), nullptr, t, db(), &w.w, nullptr, nullptr,
                                    &st_));
  ASSERT_EQ(2, w.entry().num_uk_cols);
  EXPECT_STREQ("B", w.entry().uk_cols[0].col_name);
  EXPECT_STREQ("A", w.entry().uk_cols[1].col_name);
  int qt = 0, ql = 0;
  ea_apply_qvl_datatype(300, 4, 0, nullptr, &qt, &ql);
  EXPECT_EQ(qt, w.entry().uk_cols[0].qvl_datatype);
  EXPECT_EQ(ql, w.entry().uk_cols[0].qvl_length);
}

TEST_F(XmlConst, UniqueConstraintOverAMissingColumnFails) {
  open_consts(const_doc("UQ", "UNIQUE", {"A", "NOPE"}));
  EnvWk w(x()->mem_handle);
  Vorqual::table& t = tbl("T");
  EXPECT_EQ(4016, ea_xml_const_derived(x(), cons(t, "UQ"), nullptr, t, db(), &w.w, nullptr,
                                       nullptr, &st_));
  EXPECT_STREQ("NOPE", st_.buffer);
  EXPECT_EQ(1, w.entry().num_uk_cols);
}

TEST_F(XmlConst, ConstraintOfAPartitionSetsNoAttributes) {
  open_consts(const_doc("PK", "PRIMARY", {"A"}), parts_doc({"P1"}));
  EnvWk w(x()->mem_handle);
  Vorqual::table& t = tbl("T");
  Vorqual::partition& p = part(t, "P1");
  Vorqual::constraint& pk = cons(t, "PK");
  ASSERT_EQ(0, ea_xml_const_derived(x(), pk, &p, t, db(), &w.w, nullptr, nullptr, &st_));
  EXPECT_FALSE(pk.number().present());
  EXPECT_FALSE(pk.constraintColumns().constraintColumn()[0].number().present());
  EXPECT_EQ(1, ea::xml::tbl_state(x(), db(), t, &p)->numbers[&pk]);
  EXPECT_EQ(1, x()->dbs["D"]->num_consts);
}

TEST_F(XmlConst, TablePassCountsKindsAndRefusesASecondUnique) {
  open_consts(const_doc("PK", "PRIMARY", {"A"}) + const_doc("FK", "FOREIGN", {"C"}, "UK", "U") +
              const_doc("D1", "DISTINCT", {"C"}) + const_doc("U1", "UNIQUE", {"A"}) +
              const_doc("U2", "UNIQUE", {"B"}));
  Vorqual::table& t = tbl("T");
  ea_tbl_wk tw{};
  tw.unique_const_spec = ' ';
  for (const char* name : {"PK", "FK", "D1", "U1"})
    ASSERT_EQ(0, ea_xml_const_derived(x(), cons(t, name), nullptr, t, db(), nullptr, &tw, nullptr,
                                      &st_));
  EXPECT_EQ(1, tw.num_primary_consts);
  EXPECT_EQ(1, tw.num_foreign_consts);
  EXPECT_EQ(1, tw.num_distinct_consts);
  EXPECT_EQ('i', tw.unique_const_spec);
  EXPECT_EQ(11074, ea_xml_const_derived(x(), cons(t, "U2"), nullptr, t, db(), nullptr, &tw,
                                        nullptr, &st_));
  EXPECT_STREQ("More than one unique constraint specified (T)", st_.buffer);
  EXPECT_STREQ("More than one unique constraint specified (T)", st_.what());
}

TEST_F(XmlConst, ConstraintLoaderChecks) {
  char physical[] = "/envs/e.xml";
  struct Case {
    const char* what;
    std::string consts;
    const char* name;
    int error;
    const char* buffer;
  } cases[] = {
      {"duplicate name", const_doc("K", "PRIMARY", {"A"}) + const_doc("k", "DISTINCT", {"B"}), "k",
       4062, "k"},
      {"foreign key without reference constraint",
       const_doc("FK", "FOREIGN", {"A"}, "", "U"), "FK", 4032,
       "Foreign constraint does not have reference information (T.FK)"},
      {"foreign key without reference table", const_doc("FK", "FOREIGN", {"A"}, "UK", ""), "FK",
       4032, "Foreign constraint does not have reference information (T.FK)"},
      {"complete foreign key", const_doc("FK", "FOREIGN", {"A"}, "UK", "U"), "FK", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_consts(c.consts);
    env_.physical = physical;
    ea_const_wk kw{};
    Vorqual::table& t = tbl("T");
    EXPECT_EQ(c.error, ea_xml_const_derived(x(), cons(t, c.name), nullptr, t, db(), nullptr,
                                            nullptr, &kw, &st_));
    EXPECT_EQ(c.error, st_.error);
    EXPECT_STREQ(c.buffer, st_.buffer);
    if (c.error == 4062) {
      EXPECT_STREQ("Constraint defined more than once: k", st_.what());
    }
    if (c.error == 4032) {
      EXPECT_STREQ(physical, st_.msgs[0]);
    }
    st_.clear();
    env_.physical = nullptr;
  }
}

}  // namespace
