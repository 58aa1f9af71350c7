// Constraints from XML documents: the referenced primary key, constraint
// working records with their columns and references, and child tables.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmem.h"
#include "ea/xmlenvfixture.h"

namespace {

using namespace xmltest;

// PARENT (key PK over ID, unique UK over CODE), CHILD with two foreign keys
// to PARENT, PCHILD partitioned into Q1 and Q2 referencing PK, OTHER
// referencing UK only, HIDDEN only on node N2 with its own PRIMARY key HK.
// The environment is opened on N1.
class XmlCon : public XmlEnvTest {
 protected:
  void SetUp() override {
    std::string parent = tbl_doc(
        "Parent", "<constraints>" + const_doc("UK", "UNIQUE", {"CODE"}) +
                      const_doc("pk", "PRIMARY", {"ID"}) + "</constraints>" + parts_doc({"PP1"}) +
                      cols_doc(col_doc("ID", "SMALLINT", 2, "", "number=\"1\"") +
                               col_doc("CODE", "CHARACTER", 8)));
    std::string child = tbl_doc(
        "CHILD", "<constraints>" + const_doc("FK1", "FOREIGN", {"P_ID"}, "PK", "PARENT") +
                     const_doc("FK2", "FOREIGN", {"P_ID2"}, "pk", "parent") +
                     const_doc("RK", "DISTINCT", {"$rowid", "Stamp"}) + "</constraints>" +
                     cols_doc(col_doc("X", "CHARACTER", 1) +
                              "<column><name>P_ID</name><physical>pid</physical><datatype>SMALLINT</datatype>"
                              "<length>2</length></column>" +
                              col_doc("P_ID2", "SMALLINT", 2) +
                              col_doc("Stamp", "ANSI DATE", 4,
                                      "<usage>city</usage><format>YYYYMMDD</format>")));
    std::string pchild = tbl_doc(
        "PCHILD", "<constraints>" + const_doc("F", "FOREIGN", {"P"}, "PK", "PARENT") +
                      "</constraints>" + parts_doc({"Q1", "Q2"}) +
                      cols_doc(col_doc("P", "SMALLINT", 2)));
    std::string other = tbl_doc(
        "OTHER", "<constraints>" + const_doc("FU", "FOREIGN", {"C"}, "UK", "PARENT") +
                     const_doc("FH", "FOREIGN", {"C"}, "HK", "HIDDEN") + "</constraints>" +
                     cols_doc(col_doc("C", "CHARACTER", 8)));
    std::string hidden = tbl_doc(
        "HIDDEN", tbl_nodes({"N2"}) + "<constraints>" +
                      const_doc("HK", "PRIMARY", {"H"}) +
                      const_doc("HF", "FOREIGN", {"H"}, "PK", "PARENT") + "</constraints>" +
                      cols_doc(col_doc("H", "CHARACTER", 1)));
    std::string nodes = "<node type=\"FILE\"><nodeName>N1</nodeName></node>"
                        "<node type=\"FILE\"><nodeName>N2</nodeName></node>";
    ASSERT_EQ(0, open_on(env_doc(env_nodes({{"N1", ""}, {"N2", ""}}) +
                                 dbs_doc(db_doc("D", parent + child + pchild + other + hidden,
                                                nodes))),
                         "N1"));
    for (const char* t : {"Parent", "CHILD", "PCHILD", "OTHER", "HIDDEN"}) add_tbl_state(db(), tbl(t));
    tw_.mem_handle = x()->mem_handle;
    std::strcpy(tw_.name, "PARENT");
    tw_.rowid_datatype = 1504;
    tw_.rowid_length = 4;
  }

  // Room for one parent per constraint of the table, as the loader gives.
  void parent_room(Vorqual::table& t) {
    parents_.assign(t.constraints()->constraint().size(), ea_ref_tbl_wk{});
    tw_.parent_tbls = parents_.data();
    tw_.num_parent_tbls = 0;
  }

  ea_tbl_wk tw_{};
  std::vector<ea_ref_tbl_wk> parents_;
};

// ---- the referenced key

TEST_F(XmlCon, ConstFindTakesTablesAndPartitionsOfTheCurrentNode) {
  Vorqual::table* t = nullptr;
  Vorqual::partition* p = nullptr;
  Vorqual::constraint* c = nullptr;
  ASSERT_EQ(0, ea_xml_const_find(x(), "PARENT", "PK", 1, db(), &t, &p, &c, &st_));
  EXPECT_EQ(&tbl("Parent"), t);
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(&cons(tbl("Parent"), "pk"), c);

  ASSERT_EQ(0, ea_xml_const_find(x(), "pp1", "PK", 1, db(), &t, &p, &c, &st_));
  EXPECT_EQ(&part(tbl("Parent"), "PP1"), p);
  EXPECT_EQ(&cons(tbl("Parent"), "pk"), c);

  struct Case {
    const char* tbl;
    const char* cons;
    int error;
    const char* buffer;
  } cases[] = {
      {"PARENT", "UK", 4013, "PARENT.UK"},  // a UNIQUE key is not a PRIMARY one
      {"PARENT", "NOKEY", 4013, "PARENT.NOKEY"},
      {"NOPE", "PK", 11273, "NOPE"},
      {"HIDDEN", "HK", 11273, "HIDDEN"},  // only on node N2
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.buffer);
    t = &tbl("CHILD");
    EXPECT_EQ(k.error, ea_xml_const_find(x(), k.tbl, k.cons, 1, db(), &t, &p, &c, &st_));
    EXPECT_STREQ(k.buffer, st_.buffer);
    EXPECT_EQ(nullptr, c);
    st_.clear();
  }
}

// ---- constraint working records

TEST_F(XmlCon, ConstCacheFillsColumnsFromTheDocumentAndTheRowid) {
  Vorqual::table& t = tbl("CHILD");
  Vorqual::constraint& rk = cons(t, "RK");
  ea::xml::Tbl* ts = ea::xml::tbl_state(x(), db(), t, nullptr);
  ts->numbers[&rk] = 7;
  ts->numbers[&col(t, "Stamp")] = 44;
  ea_const_wk kw{};
  ASSERT_EQ(0, ea_xml_const_cache(x(), rk, nullptr, t, db(), &tw_, &kw, &st_)) << st_.buffer;
  EXPECT_EQ(7, kw.num);
  EXPECT_EQ(4, kw.type);
  EXPECT_STREQ("RK", kw.name);
  ASSERT_EQ(2, kw.num_cols);
  const ea_col_wk& r = kw.cols[0];
  EXPECT_STREQ("$ROWID", r.name);
  EXPECT_EQ(2147483647, r.num);
  EXPECT_EQ(1504, r.datatype);
  EXPECT_EQ(4, r.length);
  EXPECT_EQ(1, r.occurs);
  const ea_col_wk& s = kw.cols[1];
  EXPECT_STREQ("STAMP", s.name);
  EXPECT_EQ(44, s.num);
  EXPECT_EQ(4, s.field_num);
  EXPECT_EQ(1000, s.datatype);
  EXPECT_EQ(4, s.length);
  EXPECT_EQ(1, s.occurs);
  EXPECT_EQ(2, s.usage);  // CITY
  EXPECT_STREQ("YYYYMMDD", s.format);
  EXPECT_EQ(0, kw.qvl_domain_type);
  EXPECT_EQ(nullptr, kw.ref_const);
}

TEST_F(XmlCon, ConstCacheOfAForeignKeyFillsTheReferencedKeyAndParentsOnce) {
  Vorqual::table& t = tbl("CHILD");
  parent_room(t);
  ea::xml::tbl_state(x(), db(), tbl("Parent"), nullptr)->numbers[&cons(tbl("Parent"), "pk")] = 2;
  ea_const_wk fk1{}, fk2{};
  ASSERT_EQ(0, ea_xml_const_cache(x(), cons(t, "FK1"), nullptr, t, db(), &tw_, &fk1, &st_))
      << st_.buffer;
  ASSERT_EQ(0, ea_xml_const_cache(x(), cons(t, "FK2"), nullptr, t, db(), &tw_, &fk2, &st_));
  EXPECT_EQ(2, fk1.type);
  ASSERT_EQ(1, fk1.num_cols);
  EXPECT_STREQ("P_ID", fk1.cols[0].name);
  EXPECT_STREQ("pid", fk1.cols[0].physical);
  EXPECT_EQ(300, fk1.cols[0].datatype);
  EXPECT_EQ(2, fk1.cols[0].field_num);
  EXPECT_STREQ("PARENT", fk1.ref_tbl_name);
  ASSERT_NE(nullptr, fk1.ref_const);
  EXPECT_STREQ("PK", fk1.ref_const->name);
  EXPECT_EQ(1, fk1.ref_const->type);
  EXPECT_EQ(2, fk1.ref_const->num);
  ASSERT_EQ(1, fk1.ref_const->num_cols);
  EXPECT_STREQ("ID", fk1.ref_const->cols[0].name);
  EXPECT_EQ(1, fk1.ref_const->cols[0].field_num);
  ASSERT_NE(nullptr, fk2.ref_const);
  EXPECT_STREQ("PARENT", fk2.ref_tbl_name);
  EXPECT_EQ(1, tw_.num_parent_tbls);
  EXPECT_STREQ("PARENT", tw_.parent_tbls[0].tbl_name);
}

TEST_F(XmlCon, ConstCacheRefusesBadReferences) {
  Vorqual::table& t = tbl("OTHER");
  parent_room(t);
  ea_const_wk kw{};
  EXPECT_EQ(4013, ea_xml_const_cache(x(), cons(t, "FU"), nullptr, t, db(), &tw_, &kw, &st_));
  EXPECT_STREQ("PARENT.UK", st_.buffer);
  st_.clear();
  ea_const_wk kh{};
  EXPECT_EQ(11273, ea_xml_const_cache(x(), cons(t, "FH"), nullptr, t, db(), &tw_, &kh, &st_));
  EXPECT_STREQ("HIDDEN", st_.buffer);
  EXPECT_STREQ("Referenced table not found: HIDDEN", st_.what());
}

TEST_F(XmlCon, ConstCacheWithoutRoomForAParentFails) {
  Vorqual::table& t = tbl("CHILD");
  ea_const_wk kw{};
  EXPECT_EQ(10090, ea_xml_const_cache(x(), cons(t, "FK1"), nullptr, t, db(), &tw_, &kw, &st_));
  EXPECT_EQ(1, st_.info);
  EXPECT_STREQ("parent_tbls", st_.context);
  EXPECT_EQ(0, tw_.num_parent_tbls);
}

TEST_F(XmlCon, ConstCacheOfAMissingColumnIs4016) {
  std::string body = "<constraints>" + const_doc("K", "PRIMARY", {"GONE"}) + "</constraints>" +
                     cols_doc(col_doc("A", "CHARACTER", 1));
  ASSERT_EQ(0, open(env_doc(dbs_doc(db_doc("D", tbl_doc("T", body))))));
  ea_const_wk kw{};
  Vorqual::table& t = tbl("T");
  EXPECT_EQ(4016, ea_xml_const_cache(x(), cons(t, "K"), nullptr, t, db(), &tw_, &kw, &st_));
  EXPECT_STREQ("GONE", st_.buffer);
}

// ---- child tables

TEST_F(XmlCon, ChildTablesAreListedOnceWithTheirPartitions) {
  ea_ref_tbl_wk* list = nullptr;
  tw_.num_child_tbls = 0;
  ASSERT_EQ(0, ea_xml_const_child_tbls(x(), cons(tbl("Parent"), "pk"), db(), &tw_, &list, &st_));
  // CHILD (two keys, once), PCHILD and its partitions; HIDDEN is not on N1
  // and OTHER references the unique key only.
  std::vector<std::string> names;
  for (int i = 0; i < tw_.num_child_tbls; ++i) names.push_back(list[i].tbl_name);
  EXPECT_EQ((std::vector<std::string>{"CHILD", "PCHILD", "Q1", "Q2"}), names);

  // A second key of the same table adds what is not listed yet.
  ASSERT_EQ(0, ea_xml_const_child_tbls(x(), cons(tbl("Parent"), "UK"), db(), &tw_, &list, &st_));
  EXPECT_EQ(5, tw_.num_child_tbls);
  EXPECT_STREQ("OTHER", list[4].tbl_name);
  dl_mem_arrfree(DL_MEM_DATA_HANDLE, &list);
}

}  // namespace
