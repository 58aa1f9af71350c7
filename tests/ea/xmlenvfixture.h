// Test fixture of the XML environment driver's helpers: small environment
// documents built from text, written to a file, parsed with validation
// against the staged schema (DOM kept) and held in an ea::xml::Env opened on
// a chosen environment node, with a catalogue environment whose table list
// the finders search.
#ifndef VORQUAL_TESTS_EA_XMLENVFIXTURE_H
#define VORQUAL_TESTS_EA_XMLENVFIXTURE_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eaxml.h"
#include "fixtures/dlchild.h"

namespace xmltest {

// ---- document builders (text in the document namespace)

// <environment xmlns="Vorqual">body</environment>
std::string env_doc(const std::string& body);
// The environment's nodes element: one <node> per entry; an empty name gives
// an unnamed node. type may be empty.
struct EnvNode {
  std::string name;
  std::string type;
};
std::string env_nodes(const std::vector<EnvNode>& nodes);
// <database><name>name</name>nodes tables</database>; nodes is the content of
// the database's nodes element (default: one unnamed FILE node) and tables the
// content of its tables element (none when empty). extra goes between
// `nodes` and `tables` (indexGroups).
std::string db_doc(const std::string& name, const std::string& tables,
                   const std::string& nodes = "<node type=\"FILE\"/>",
                   const std::string& extra = "");
// <databases>dbs</databases>
std::string dbs_doc(const std::string& dbs);
// <table><name>name</name>body</table>; body holds the table's elements in
// schema order (statistics, nodes, indexes, constraints, partitions, columns).
std::string tbl_doc(const std::string& name, const std::string& body);
// <column><name>..</name><datatype>..</datatype><length>..</length>extra</column>
// extra: usage, format, statistics, nodes ... in schema order.
std::string col_doc(const std::string& name, const std::string& datatype, int length,
                    const std::string& extra = "", const std::string& attributes = "");
std::string cols_doc(const std::string& columns);
// <index type="type"><name>..</name>settings<indexComponents>comps</indexComponents></index>;
// settings: physical, vorqualSettings, statistics, nodes in schema order.
std::string idx_doc(const std::string& name, const std::string& type, const std::string& comps,
                    const std::string& settings = "");
// <indexComponent><columnName>..</columnName>[startByte][length]</indexComponent>
std::string comp_doc(const std::string& column, int start_byte = 0, int length = 0);
// <constraint type="type"><name>..</name><constraintColumns>..</constraintColumns>refs</constraint>
std::string const_doc(const std::string& name, const std::string& type,
                      const std::vector<std::string>& columns,
                      const std::string& ref_const = "", const std::string& ref_tbl = "");
// <partitions> with one <partition><name>..</name></partition> each.
std::string parts_doc(const std::vector<std::string>& names);
// <nodes> of a table: one <node> per name (empty: no nodeName); unindexed
// lists the names marked unindexed="true".
std::string tbl_nodes(const std::vector<std::string>& names,
                      const std::vector<std::string>& unindexed = {});

// The staged environment schema.
std::string schema_path();

// An environment document opened as the driver opens it.
class XmlEnvTest : public dltest::TempDirTest {
 protected:
  XmlEnvTest();
  ~XmlEnvTest() override;

  // Parses the document (validated; DOM kept) into a new ea::xml::Env with a
  // memory handle and the catalogue environment env_. With on_node the
  // environment is opened on the node of that name (null: the first unnamed
  // node); without it there is no current node. Returns the status number;
  // failures are also reported as test failures.
  int open(const std::string& doc);
  int open_on(const std::string& doc, const char* node_name);

  ea::xml::Env* x() { return x_.get(); }
  Vorqual::environmentType& e() { return *x_->e; }
  // The database (the first when name is null), table, partition, column,
  // index and constraint of that name as written, whatever the node; each
  // fails the test (and throws) when absent.
  Vorqual::database& db(const char* name = nullptr);
  Vorqual::table& tbl(const char* name, Vorqual::database* in_db = nullptr);
  Vorqual::partition& part(Vorqual::table& t, const char* name);
  Vorqual::column& col(Vorqual::table& t, const char* name);
  Vorqual::index& idx(Vorqual::table& t, const char* name);
  Vorqual::constraint& cons(Vorqual::table& t, const char* name);

  // Adds an ea::xml::Tbl for the table or partition (key "DB.NAME"), as the
  // environment step does, and returns it.
  ea::xml::Tbl* add_tbl_state(Vorqual::database& d, Vorqual::table& t,
                              Vorqual::partition* p = nullptr);
  // Adds an entry to env_'s table list (original database name and table
  // name as given; unique-key column names optional) and returns it.
  ea_tbl_list* add_tbl_list(const char* db_name, const char* tbl_name,
                            const std::vector<std::string>& uk_cols = {});

  ea_env env_{};      // the catalogue environment; x()->env points here
  dl::Status st_{0};  // status for the calls of a test

 private:
  int open_doc(const std::string& doc, bool with_node, const char* node_name);

  std::unique_ptr<ea::xml::Env> x_;
  // Storage of the table list: entries stay in place (room for kMaxTblList).
  static const int kMaxTblList = 64;
  std::vector<ea_tbl_list> tbl_list_;
  std::deque<std::string> texts_;
  std::deque<std::vector<ea_col_list>> uk_lists_;
  int doc_count_ = 0;
};

}  // namespace xmltest

#endif
