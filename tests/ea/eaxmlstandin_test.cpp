// Stand-ins of the XML environment driver's loader steps and of the catalogue
// services it calls: the per-database and per-table records and lists, the
// view resolver over select lists, and the minimal XML decompiler.
#include "eaxml.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dlmem.h"
#include "xmlenvfixture.h"

namespace {

using namespace xmltest;

class XmlLoaderSteps : public XmlEnvTest {};

TEST_F(XmlLoaderSteps, EnvironmentStepMakesRecordsOfVisibleTablesAndLists) {
  std::string d1 = db_doc("sales", tbl_doc("T1", parts_doc({"P1", "P2"})) +
                                       tbl_doc("T2", tbl_nodes({"N2"})) + tbl_doc("T3", ""));
  std::string d2 = db_doc("Hr", "");
  ASSERT_EQ(open_on(env_doc(env_nodes({{"N1", ""}, {"N2", ""}}) + dbs_doc(d1 + d2)), "N1"), 0);
  ea_env_wk wk{};
  wk.mem_handle = x()->mem_handle;
  wk.num_db_list = 7;
  ASSERT_EQ(ea_xml_env_derived(x(), &wk, &st_), 0) << st_.what();
  ASSERT_EQ(wk.num_db_list, 2);
  EXPECT_STREQ(wk.db_list[0].db_name, "SALES");
  EXPECT_STREQ(wk.db_list[1].db_name, "HR");
  EXPECT_EQ(wk.num_tbl_list, 0);
  ASSERT_NE(wk.tbl_list, nullptr);
  std::vector<std::string> keys;
  for (const auto& t : x()->tbls) keys.push_back(t.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"sales.P1", "sales.P2", "sales.T1", "sales.T3"}));
  EXPECT_EQ(x()->tbls["sales.P2"]->tbl_name, "P2");
  EXPECT_EQ(x()->tbls["sales.P2"]->db_name, "sales");
  EXPECT_EQ(x()->dbs.size(), 2u);
  EXPECT_EQ(x()->cardinalities[ea::xml::SYS_DATABASES], 2);
  // The list has one entry per database: a third entry has no room.
  EXPECT_EQ(ea_xml_db_derived(x(), db("Hr"), &wk, nullptr, &st_), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(wk.num_db_list, 2);
}

TEST_F(XmlLoaderSteps, DatabaseStepCountsVisibleTablesAndChecksumsOnNodeOnly) {
  std::string d = db_doc("D", tbl_doc("T1", parts_doc({"P1"})) + tbl_doc("T2", tbl_nodes({"N2"})),
                         "<node type=\"FILE\"><nodeName>N1</nodeName></node>");
  std::string doc = env_doc(env_nodes({{"N1", ""}, {"N2", ""}}) + dbs_doc(d));
  ASSERT_EQ(open(doc), 0);
  ea_db_wk wk{};
  wk.checksum = 12345;
  ASSERT_EQ(ea_xml_db_derived(x(), db(), nullptr, &wk, &st_), 0) << st_.what();
  EXPECT_EQ(wk.num_tbls, 2);
  EXPECT_EQ(wk.num_partition_tbls, 1);
  EXPECT_EQ(wk.checksum, 12345u);  // no current node: not computed

  ASSERT_EQ(open_on(doc, "N1"), 0);
  ASSERT_EQ(ea_xml_db_derived(x(), db(), nullptr, &wk, &st_), 0) << st_.what();
  EXPECT_EQ(wk.num_tbls, 1);
  EXPECT_NE(wk.checksum, 12345u);
}

TEST_F(XmlLoaderSteps, DatabaseNameTooLongForItsFieldIsRefused) {
  // Read without validation, the name is longer than the schema allows.
  std::string name(70, 'N');
  ea::xml::Env x;
  x.xml = new dl::Xml;
  std::unique_ptr<Vorqual::environmentType> tree;
  std::string path = at("long.xml");
  dltest::write_file(path, env_doc(dbs_doc(db_doc(name, ""))));
  ASSERT_EQ(dl_xml_env_read(x.xml, path.c_str(), "", false, &tree, &st_), 0) << st_.what();
  x.e = tree.release();
  ea_env_wk wk{};
  wk.mem_handle = dl_mem_new_handle("", "WK");
  EXPECT_EQ(ea_xml_env_derived(&x, &wk, &st_), DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st_.data[0], 70);
  EXPECT_EQ(st_.data[1], 64);
  EXPECT_EQ(wk.num_db_list, 0);
  dl_mem_del_handle(wk.mem_handle);
}

// ---- view resolver

class ViewResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    add_col("ID", 300, 4, 0);
    add_col("NAME", 100, 20, 0);
    add_col("RID", 1504, 4, 10);
    tablep_.name = const_cast<char*>("ORDERS");
    vtbl_.tbl = &tablep_;
    vtbl_.col_cnt = 3;
    vtbl_.cols = colps_;
    vtbl_.db = &vdb_;
    tbl_ptr_ = &vtbl_;
    vdb_.name = const_cast<char*>("SALES");
    vdb_.num_tbls = 1;
    vdb_.tbls = &tbl_ptr_;
  }
  void TearDown() override { ea_view_free(cols_, ncols_, tbls_, ntbls_); }
  void add_col(const char* name, int type, int length, int usage) {
    ea_columnp& c = colrecs_[n_];
    c.name = const_cast<char*>(name);
    c.int_datatype = type;
    c.int_length = length;
    c.int_usage = usage;
    colps_[n_++] = &c;
  }
  int create(const char* query) {
    ea_view_free(cols_, ncols_, tbls_, ntbls_);
    return ea_view_create(&cols_, &ncols_, &tbls_, &ntbls_, &vdb_, query, "", &st_);
  }

  ea_columnp colrecs_[3] = {};
  ea_columnp* colps_[3] = {};
  int n_ = 0;
  ea_tablep tablep_{};
  ea_view_tbl vtbl_{};
  ea_view_tbl* tbl_ptr_ = nullptr;
  ea_view_db vdb_{};
  ea_view_col** cols_ = nullptr;
  int ncols_ = 0;
  ea_full_view** tbls_ = nullptr;
  int ntbls_ = 0;
  dl::Status st_{0};
};

TEST_F(ViewResolver, ColumnsAndAliasedExpressionsInOrder) {
  ASSERT_EQ(create("SELECT name, o.RID AS r, ID * 2 AS twice FROM ORDERS o"), 0) << st_.what();
  ASSERT_EQ(ncols_, 3);
  EXPECT_EQ(cols_[0]->type, EA_VIEW_COL_COLUMN);
  EXPECT_EQ(cols_[0]->col, colps_[1]);
  EXPECT_EQ(cols_[0]->alias, nullptr);
  EXPECT_EQ(cols_[0]->int_datatype, 100);
  EXPECT_EQ(cols_[0]->int_length, 20);
  EXPECT_EQ(cols_[0]->int_usage, 0);
  EXPECT_EQ(cols_[1]->col, colps_[2]);
  EXPECT_STREQ(cols_[1]->alias, "R");  // identifiers come upper-cased
  EXPECT_EQ(cols_[1]->int_usage, -1);  // the source column has a usage
  EXPECT_EQ(cols_[2]->type, EA_VIEW_COL_EXPRESSION);
  EXPECT_STREQ(cols_[2]->alias, "TWICE");
  EXPECT_EQ(cols_[2]->int_length, -1);
  ASSERT_EQ(ntbls_, 1);
  EXPECT_EQ(tbls_[0]->db_name, nullptr);
  EXPECT_STREQ(tbls_[0]->tbl_name, "ORDERS");

  ASSERT_EQ(create("SELECT * FROM SALES.ORDERS"), 0) << st_.what();
  EXPECT_EQ(ncols_, 3);
  EXPECT_STREQ(tbls_[0]->db_name, "SALES");
}

TEST_F(ViewResolver, FailuresLeaveNothingBehind) {
  const struct {
    const char* query;
    int error;
    const char* buffer;
  } cases[] = {
      {"SELECT ID, ID + 1 FROM ORDERS", EA_QUERY_INVALID, "entry 2 does not have an alias"},
      {"SELECT NOPE FROM ORDERS", DL_STATS_COL_NOT_FOUND, "NOPE"},
      {"SELECT ID FROM MISSING", DL_STATS_TBL_NOT_FOUND, "MISSING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(create(c.query), c.error);
    EXPECT_STREQ(st_.buffer, c.buffer);
    EXPECT_EQ(cols_, nullptr);
    EXPECT_EQ(tbls_, nullptr);
    EXPECT_EQ(ncols_, 0);
    EXPECT_EQ(ntbls_, 0);
  }
  EXPECT_EQ(create("SELECT ID, ID + 1 FROM ORDERS"), EA_QUERY_INVALID);
  EXPECT_EQ(st_.data[0], 2);
  EXPECT_STREQ(st_.what(), "entry 2 does not have an alias");
  EXPECT_NE(create("SELECT FROM"), 0);  // the parser's own error
  EXPECT_EQ(cols_, nullptr);
}

// ---- decompiler

class XmlDecomp : public dltest::TempDirTest {};

TEST_F(XmlDecomp, WritesEnvironmentDocumentWithItsName) {
  ea_env env{};
  std::strcpy(env.name, "SHOP");
  dl::Status st(0);
  std::string path = at("out.XML");
  ASSERT_EQ(ea_decomp(&env, path.c_str(), "", &st), 0) << st.what();
  dl::Xml xml;
  std::unique_ptr<Vorqual::environmentType> back;
  ASSERT_EQ(dl_xml_env_read(&xml, path.c_str(), schema_path().c_str(), true, &back, &st), 0)
      << st.what();
  ASSERT_TRUE(back->name().present());
  EXPECT_EQ(back->name().get(), "SHOP");
}

TEST_F(XmlDecomp, LongNameAndOtherFormsAreRefused) {
  ea_env env{};
  dl::Status st(0);
  std::string long_name = "/tmp/" + std::string(251, 'x') + ".xml";
  EXPECT_EQ(ea_decomp(&env, long_name.c_str(), "", &st), DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], static_cast<int>(long_name.size()));
  EXPECT_EQ(st.data[1], 255);
  std::string env_file = at("out.env");
  EXPECT_NE(ea_decomp(&env, env_file.c_str(), "", &st), 0);
  struct stat sb;
  EXPECT_NE(stat(env_file.c_str(), &sb), 0);
}

TEST_F(XmlDecomp, DeleteOnExitRemovesTheFileAtExit) {
  std::string path = at("temp.xml");
  dltest::in_child(
      [&] {
        ea_env env{};
        dl::Status st(0);
        ASSERT_EQ(ea_decomp(&env, path.c_str(), "DELETE_ON_EXIT", &st), 0) << st.what();
        struct stat sb;
        EXPECT_EQ(stat(path.c_str(), &sb), 0);
      },
      true);
  struct stat sb;
  EXPECT_NE(stat(path.c_str(), &sb), 0);
}

}  // namespace
