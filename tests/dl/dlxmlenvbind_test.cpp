// The classes of the environment document below the root: databases, index
// groups, tables with their nodes, partitions and prejoined tables, columns,
// constraints, indexes with their components, settings and statistics, and
// the eighteen enumerations.

// dlxml.h first (through dlxmlenv.h): it sets up the XSD runtime.
#include "dlxmlenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>
#include <xsd/cxx/xml/string.hxx>


namespace {

using xercesc::DOMElement;
using xercesc::DOMNode;

std::string utf8(const XMLCh* s) { return s ? xsd::cxx::xml::transcode<char>(s) : ""; }

// Parses fragments without validation; the documents live as long as the
// fixture.
class XmlEnvClasses : public ::testing::Test {
 public:  // the case tables' lambdas write through the fixture
  // The document element of `text`, whose own element gets the namespace
  // "Vorqual" as default unless the text declares one.
  const DOMElement& element(const std::string& text) {
    std::string t = text;
    if (t.find("xmlns=") == std::string::npos) {
      size_t end = t.find_first_of(" />", 1);
      t.insert(end, " xmlns=\"Vorqual\"");
    }
    std::istringstream in(t);
    docs_.push_back(xml_.parse_xml(in, "Vorqual", "", false));
    return *docs_.back()->getDocumentElement();
  }
  // An empty element `name` to write into.
  DOMElement& target(const char* name) {
    return const_cast<DOMElement&>(element(std::string("<") + name + "/>"));
  }
  // Children of a written element: "name" or "name=text" for leaf elements,
  // then "@attr=value" for its attributes, sorted: the DOM keeps attributes
  // by name, not in the order they were set.
  static std::vector<std::string> written(const DOMElement& e) {
    std::vector<std::string> out;
    for (const DOMNode* c = e.getFirstChild(); c; c = c->getNextSibling()) {
      if (c->getNodeType() != DOMNode::ELEMENT_NODE) continue;
      bool leaf = !static_cast<const DOMElement*>(c)->getFirstElementChild();
      out.push_back(utf8(c->getLocalName()) + (leaf ? "=" + utf8(c->getTextContent()) : ""));
    }
    std::vector<std::string> attrs;
    xercesc::DOMNamedNodeMap* map = e.getAttributes();
    for (XMLSize_t i = 0; i < map->getLength(); ++i) {
      std::string name = utf8(map->item(i)->getNodeName());
      if (name.compare(0, 5, "xmlns") != 0)
        attrs.push_back("@" + name + "=" + utf8(map->item(i)->getNodeValue()));
    }
    std::sort(attrs.begin(), attrs.end());
    out.insert(out.end(), attrs.begin(), attrs.end());
    return out;
  }
  template <typename T>
  std::vector<std::string> write(const T& obj, const char* name) {
    DOMElement& out = target(name);
    out << obj;
    return written(out);
  }

  dl::Xml xml_;
  std::vector<dl::Xml::Document> docs_;
};

typedef std::vector<std::string> Lines;

// ---- generated names

template <typename E, size_t N>
std::vector<int> indexes(const E (&table)[N]) {
  return std::vector<int>(table, table + N);
}

TEST(XmlEnvNames, IndexTablesOfTheEnumerationsAreInLiteralByteOrder) {
  using namespace Vorqual;
  struct Case {
    const char* name;
    std::vector<int> got;
    std::vector<int> want;
  } cases[] = {
      {"environmentNodeTypeType",
       indexes(environmentNodeTypeType::_xsd_environmentNodeTypeType_indexes_),
       {0, 2, 4, 1, 3}},
      {"databaseTypeType",
       indexes(databaseTypeType::_xsd_databaseTypeType_indexes_),
       {0, 4, 3, 1, 5, 2}},
      {"databaseSubtypeType",
       indexes(databaseSubtypeType::_xsd_databaseSubtypeType_indexes_),
       {3, 2, 0, 4, 1}},
      {"tableTypeType", indexes(tableTypeType::_xsd_tableTypeType_indexes_), {1, 2, 0}},
      {"tablePersistenceType",
       indexes(tablePersistenceType::_xsd_tablePersistenceType_indexes_),
       {0, 1}},
      {"vorqualDomainType",
       indexes(vorqualDomainType::_xsd_vorqualDomainType_indexes_),
       {10, 4, 9, 6, 7, 8, 1, 5, 0, 2, 3}},
      {"tableCachingTypeType",
       indexes(tableCachingTypeType::_xsd_tableCachingTypeType_indexes_),
       {0, 1}},
      {"columnCardinalityTypeType",
       indexes(columnCardinalityTypeType::_xsd_columnCardinalityTypeType_indexes_),
       {4, 6, 5, 3, 2, 1, 0, 7}},
      {"columnTypeType", indexes(columnTypeType::_xsd_columnTypeType_indexes_), {0, 1}},
      {"columnDefaultEnum",
       indexes(columnDefaultEnum::_xsd_columnDefaultEnum_indexes_),
       {2, 5, 0, 3, 4, 6, 7, 1}},
      {"tableConstraintType",
       indexes(tableConstraintType::_xsd_tableConstraintType_indexes_),
       {3, 1, 0, 2}},
      {"indexTypeType", indexes(indexTypeType::_xsd_indexTypeType_indexes_), {3, 2, 4, 1, 0}},
      {"dataclassType", indexes(dataclassType::_xsd_dataclassType_indexes_), {0, 1, 4, 3, 2, 5}},
      {"indexOptionsEnum",
       indexes(indexOptionsEnum::_xsd_indexOptionsEnum_indexes_),
       {8, 2, 6, 0, 7, 1, 5, 4, 3}},
      {"indexStateType", indexes(indexStateType::_xsd_indexStateType_indexes_), {1, 2, 0}},
      {"indexMaintenanceType",
       indexes(indexMaintenanceType::_xsd_indexMaintenanceType_indexes_),
       {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  // The two long ones: every index entry is sorted, and the literal tables
  // hold the texts in enumerator order.
  struct Long {
    const char* name;
    const char* const* literals;
    std::vector<int> idx;
  } longs[] = {
      {"datatypeType", datatypeType::_xsd_datatypeType_literals_,
       indexes(datatypeType::_xsd_datatypeType_indexes_)},
      {"columnFormatType", columnFormatType::_xsd_columnFormatType_literals_,
       indexes(columnFormatType::_xsd_columnFormatType_indexes_)},
  };
  for (const Long& l : longs) {
    ASSERT_EQ(l.idx.size(), 37u) << l.name;
    for (size_t i = 1; i < l.idx.size(); ++i)
      EXPECT_LT(std::string(l.literals[l.idx[i - 1]]), std::string(l.literals[l.idx[i]])) << l.name;
  }
  EXPECT_STREQ(datatypeType::_xsd_datatypeType_literals_[datatypeType::VMS_DATETIME],
               "VMS DATETIME");
  EXPECT_STREQ(datatypeType::_xsd_datatypeType_literals_[datatypeType::BOOLEAN], "BOOLEAN");
  EXPECT_EQ(datatypeType::BOOLEAN, 36);
  EXPECT_EQ(columnFormatType::_xsd_columnFormatType_indexes_[0], columnFormatType::empty);
  EXPECT_EQ(columnFormatType::YYYYMMDD, 4);
  EXPECT_EQ(columnFormatType::FF, 36);
  EXPECT_STREQ(columnDefaultEnum::_xsd_columnDefaultEnum_literals_[columnDefaultEnum::NULL_],
               "NULL");
  EXPECT_EQ(vorqualDomainType::HYBRID_DR, 9);
  EXPECT_EQ(indexOptionsEnum::AGGREGATIONS, 8);
}

TEST(XmlEnvNames, NumberedClassesAndRenamedMembersExist) {
  using namespace Vorqual;
  // Where elements share a class, the member types are that class.
  static_assert(std::is_same<database::statistics_type, statistics>::value, "");
  static_assert(std::is_same<node1::statistics_type, statistics>::value, "");
  static_assert(std::is_same<databaseNodesType::node_type, node1>::value, "");
  static_assert(std::is_same<table::statistics_type, statistics1>::value, "");
  static_assert(std::is_same<node2::statistics_type, statistics1>::value, "");
  static_assert(std::is_same<tableNodesType::node_type, node2>::value, "");
  static_assert(std::is_same<partition::statistics_type, statistics2>::value, "");
  static_assert(std::is_same<column::statistics_type, statistics3>::value, "");
  static_assert(std::is_same<node3::statistics_type, statistics3>::value, "");
  static_assert(std::is_same<columnNodesType::node_type, node3>::value, "");
  static_assert(std::is_same<index::statistics_type, statistics4>::value, "");
  static_assert(std::is_same<node4::statistics_type, statistics5>::value, "");
  static_assert(std::is_same<indexNodesType::node_type, node4>::value, "");
  static_assert(std::is_same<environmentNodesType::node_type, node>::value, "");
  static_assert(std::is_same<column::default_type, columnDefaultType>::value, "");
  static_assert(std::is_base_of<indexOptionsList, indexOptionsType>::value, "");
  static_assert(std::is_base_of<xml_schema::token, datatypeType>::value, "");
  static_assert(std::is_same<node2::physical_type, xml_schema::string>::value, "");
  static_assert(std::is_same<partition::physical_type, physicalType>::value, "");
  static_assert(std::is_same<environmentType::maxThreads_type, unsigned long long>::value, "");
  column c(nameType("C"), datatypeType(datatypeType::INTEGER), 4);
  c.default_(columnDefaultType(" NULL "));
  EXPECT_EQ(*c.default_(), " NULL ");
  EXPECT_EQ(columnDefaultEnum(columnDefaultEnum::NULL_), "NULL");
  EXPECT_EQ(columnFormatType(columnFormatType::empty), "");
}

// ---- enumerations

TEST_F(XmlEnvClasses, EnumerationTextsReadCollapsedAndExactly) {
  struct Case {
    std::string text;  // element
    std::function<int(const DOMElement&)> read;
    int want;  // -1: unexpected_enumerator
  } cases[] = {
      {"<v> ANSI   DATE\t</v>", [](const DOMElement& e) { return int(Vorqual::datatypeType(e)); },
       Vorqual::datatypeType::ANSI_DATE},
      {"<v>ansi date</v>", [](const DOMElement& e) { return int(Vorqual::datatypeType(e)); }, -1},
      {"<v>VARCHAR2</v>", [](const DOMElement& e) { return int(Vorqual::datatypeType(e)); }, -1},
      {"<v>VARCHAR</v>", [](const DOMElement& e) { return int(Vorqual::datatypeType(e)); },
       Vorqual::datatypeType::VARCHAR},
      {"<v></v>", [](const DOMElement& e) { return int(Vorqual::columnFormatType(e)); },
       Vorqual::columnFormatType::empty},
      {"<v>   </v>", [](const DOMElement& e) { return int(Vorqual::columnFormatType(e)); },
       Vorqual::columnFormatType::empty},
      {"<v>YYYYMMDD</v>", [](const DOMElement& e) { return int(Vorqual::columnFormatType(e)); }, 4},
      {"<v>yyyymmdd</v>", [](const DOMElement& e) { return int(Vorqual::columnFormatType(e)); },
       -1},
      {"<v> ROLLUP\n</v>",
       [](const DOMElement& e) { return int(Vorqual::environmentNodeTypeType(e)); },
       Vorqual::environmentNodeTypeType::ROLLUP},
      {"<v>Rollup</v>",
       [](const DOMElement& e) { return int(Vorqual::environmentNodeTypeType(e)); }, -1},
      {"<v>\n ODBC </v>", [](const DOMElement& e) { return int(Vorqual::databaseTypeType(e)); },
       Vorqual::databaseTypeType::ODBC},
      {"<v>odbc</v>", [](const DOMElement& e) { return int(Vorqual::databaseTypeType(e)); }, -1},
      {"<v>INFORMIX</v>", [](const DOMElement& e) { return int(Vorqual::databaseSubtypeType(e)); },
       -1},
      {"<v>DB2</v>", [](const DOMElement& e) { return int(Vorqual::databaseSubtypeType(e)); }, -1},
      {"<v> ROLLUP   TABLE\t</v>",
       [](const DOMElement& e) { return int(Vorqual::tableTypeType(e)); },
       Vorqual::tableTypeType::ROLLUP_TABLE},
      {"<v>LINKED  CHILD</v>",
       [](const DOMElement& e) { return int(Vorqual::vorqualDomainType(e)); },
       Vorqual::vorqualDomainType::LINKED_CHILD},
      {"<v> NONE </v>", [](const DOMElement& e) { return int(Vorqual::tableCachingTypeType(e)); },
       Vorqual::tableCachingTypeType::NONE},
      {"<v>STATIC</v>", [](const DOMElement& e) { return int(Vorqual::tableCachingTypeType(e)); },
       -1},
      {"<v>VERY_LOW</v>",
       [](const DOMElement& e) { return int(Vorqual::columnCardinalityTypeType(e)); }, 7},
      {"<v>VERY LOW</v>",
       [](const DOMElement& e) { return int(Vorqual::columnCardinalityTypeType(e)); }, -1},
      {"<v>PSEUDOCOLUMN</v>", [](const DOMElement& e) { return int(Vorqual::columnTypeType(e)); },
       1},
      {"<v>pseudocolumn</v>", [](const DOMElement& e) { return int(Vorqual::columnTypeType(e)); },
       -1},
      {"<v> FOREIGN </v>", [](const DOMElement& e) { return int(Vorqual::tableConstraintType(e)); },
       Vorqual::tableConstraintType::FOREIGN},
      {"<v>foreign</v>", [](const DOMElement& e) { return int(Vorqual::tableConstraintType(e)); },
       -1},
      {"<v> NATIVE </v>", [](const DOMElement& e) { return int(Vorqual::indexTypeType(e)); },
       Vorqual::indexTypeType::NATIVE},
      {"<v>vorqual</v>", [](const DOMElement& e) { return int(Vorqual::indexTypeType(e)); }, -1},
      {"<v>ROWID</v>", [](const DOMElement& e) { return int(Vorqual::dataclassType(e)); }, 5},
      {"<v>\n BUILT \n</v>", [](const DOMElement& e) { return int(Vorqual::indexStateType(e)); },
       Vorqual::indexStateType::BUILT},
      {"<v>DBMS</v>", [](const DOMElement& e) { return int(Vorqual::indexMaintenanceType(e)); },
       Vorqual::indexMaintenanceType::DBMS},
      {"<v>Dbms</v>", [](const DOMElement& e) { return int(Vorqual::indexMaintenanceType(e)); },
       -1},
      {"<v>CURRENT_USER</v>",
       [](const DOMElement& e) { return int(Vorqual::columnDefaultEnum(e)); }, 2},
      {"<v>TEMPORARY</v>",
       [](const DOMElement& e) { return int(Vorqual::tablePersistenceType(e)); }, 1},
  };
  for (const Case& c : cases) {
    const DOMElement& e = element(c.text);
    int got = -2;
    try {
      got = c.read(e);
    } catch (const xsd::cxx::tree::unexpected_enumerator<char>&) {
      got = -1;
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST_F(XmlEnvClasses, EnumerationAttributesReadCollapsed) {
  Vorqual::table t(
      element("<table vorqualTableType=\"LINKED  CHILD\" type=\" PARTITIONED   TABLE\t\">"
              "<name>T</name></table>"));
  EXPECT_EQ(*t.vorqualTableType(), Vorqual::vorqualDomainType::LINKED_CHILD);
  EXPECT_EQ(*t.type(), "PARTITIONED TABLE");
  EXPECT_EQ(write(t, "table"),
            (Lines{"name=T", "@type=PARTITIONED TABLE", "@vorqualTableType=LINKED CHILD"}));
}

TEST_F(XmlEnvClasses, UncheckedTextIsKeptAndWrittenButDoesNotConvert) {
  Vorqual::tableTypeType view("VIEW");
  Vorqual::tableConstraintType ordered(std::string("ORDERED"));
  Vorqual::datatypeType lower(xml_schema::token("integer"));
  Vorqual::datatypeType none;
  Vorqual::columnFormatType no_format;
  EXPECT_THROW((void)Vorqual::tableTypeType::value(view),
               xsd::cxx::tree::unexpected_enumerator<char>);
  EXPECT_THROW((void)Vorqual::tableConstraintType::value(ordered),
               xsd::cxx::tree::unexpected_enumerator<char>);
  EXPECT_THROW((void)Vorqual::datatypeType::value(lower),
               xsd::cxx::tree::unexpected_enumerator<char>);
  EXPECT_THROW((void)Vorqual::datatypeType::value(none),
               xsd::cxx::tree::unexpected_enumerator<char>);
  EXPECT_EQ(Vorqual::columnFormatType::value(no_format), Vorqual::columnFormatType::empty);
  Vorqual::table t(Vorqual::nameType("V"));
  t.type(view);
  EXPECT_EQ(write(t, "table"), (Lines{"name=V", "@type=VIEW"}));
  // Assigning a value replaces the text.
  view = Vorqual::tableTypeType::ROLLUP_TABLE;
  EXPECT_EQ(view, "ROLLUP TABLE");
  EXPECT_EQ(Vorqual::tableTypeType::value(view), Vorqual::tableTypeType::ROLLUP_TABLE);
  Vorqual::datatypeType dt(Vorqual::datatypeType::ANSI_DATE);
  Vorqual::column c(Vorqual::nameType("D"), dt, 8);
  EXPECT_EQ(write(c, "column"), (Lines{"name=D", "datatype=ANSI DATE", "length=8"}));
}

// ---- index options

TEST_F(XmlEnvClasses, OptionListsSplitAtWhiteSpaceAndJoinWithOneBlank) {
  struct Case {
    const char* text;
    std::vector<int> items;  // empty and `fails`: the read fails
    bool fails;
    const char* written;
  } cases[] = {
      {"KEYWORDING   \nPROXIMITY", {0, 1}, false, "KEYWORDING PROXIMITY"},
      {" \tPHONETIC PHONETIC\r\n", {7, 7}, false, "PHONETIC PHONETIC"},
      {"", {}, false, ""},
      {"   ", {}, false, ""},
      {"KEYWORDING keywording", {}, true, nullptr},
  };
  for (const Case& c : cases) {
    const DOMElement& e = element(std::string("<vorqualSettings><options>") + c.text +
                                  "</options></vorqualSettings>");
    try {
      Vorqual::vorqualSettings s(e);
      EXPECT_FALSE(c.fails) << c.text;
      ASSERT_TRUE(s.options()) << c.text;
      std::vector<int> got;
      for (const Vorqual::indexOptionsEnum& o : *s.options()) got.push_back(o);
      EXPECT_EQ(got, c.items) << c.text;
      EXPECT_EQ(write(s, "vorqualSettings"), (Lines{std::string("options=") + c.written}));
    } catch (const xsd::cxx::tree::unexpected_enumerator<char>& x) {
      EXPECT_TRUE(c.fails) << c.text;
      EXPECT_EQ(x.enumerator(), "keywording");
    }
  }
  Vorqual::indexOptionsList two(2, Vorqual::indexOptionsEnum(Vorqual::indexOptionsEnum::BITMAP));
  Vorqual::indexOptionsType opts(two);
  EXPECT_EQ(opts.size(), 2u);
}

// ---- required members

TEST_F(XmlEnvClasses, MissingRequiredMembersFailWithTheFirstInContentOrder) {
  typedef std::function<void(const DOMElement&)> Read;
  struct Case {
    std::string text;
    Read read;
    char kind;  // 'e' expected_element, 'a' expected_attribute
    const char* name;
  } cases[] = {
      {"<database/>", [](const DOMElement& e) { Vorqual::database x(e); }, 'e', "name"},
      {"<database><name>D</name></database>", [](const DOMElement& e) { Vorqual::database x(e); },
       'e', "nodes"},
      {"<node/>", [](const DOMElement& e) { Vorqual::node1 x(e); }, 'a', "type"},
      {"<node><type>FILE</type></node>", [](const DOMElement& e) { Vorqual::node1 x(e); }, 'a',
       "type"},
      {"<indexGroup><name>G</name><ownerTableName>T</ownerTableName></indexGroup>",
       [](const DOMElement& e) { Vorqual::indexGroup x(e); }, 'e', "indexGroupIndexes"},
      {"<indexGroupIndex><name>I</name></indexGroupIndex>",
       [](const DOMElement& e) { Vorqual::indexGroupIndex x(e); }, 'e', "tableName"},
      {"<table><columns/></table>", [](const DOMElement& e) { Vorqual::table x(e); }, 'e', "name"},
      {"<partition><physical>p</physical></partition>",
       [](const DOMElement& e) { Vorqual::partition x(e); }, 'e', "name"},
      {"<prejoinedTable userRequested=\"true\"/>",
       [](const DOMElement& e) { Vorqual::prejoinedTable x(e); }, 'e', "name"},
      {"<column><datatype>INTEGER</datatype></column>",
       [](const DOMElement& e) { Vorqual::column x(e); }, 'e', "name"},
      {"<column><name>C</name><length>4</length></column>",
       [](const DOMElement& e) { Vorqual::column x(e); }, 'e', "datatype"},
      {"<column><name>C</name><datatype>INTEGER</datatype></column>",
       [](const DOMElement& e) { Vorqual::column x(e); }, 'e', "length"},
      {"<constraint/>", [](const DOMElement& e) { Vorqual::constraint x(e); }, 'e', "name"},
      {"<constraint type=\"PRIMARY\"><name>K</name></constraint>",
       [](const DOMElement& e) { Vorqual::constraint x(e); }, 'e', "constraintColumns"},
      {"<constraint><name>K</name><constraintColumns/></constraint>",
       [](const DOMElement& e) { Vorqual::constraint x(e); }, 'a', "type"},
      {"<constraintColumn number=\"1\"/>",
       [](const DOMElement& e) { Vorqual::constraintColumn x(e); }, 'e', "name"},
      {"<index/>", [](const DOMElement& e) { Vorqual::index x(e); }, 'e', "name"},
      {"<index type=\"NATIVE\"><name>I</name></index>",
       [](const DOMElement& e) { Vorqual::index x(e); }, 'e', "indexComponents"},
      {"<index type=\"NATIVE\"><name>I</name><name>J</name><indexComponents/></index>",
       [](const DOMElement& e) { Vorqual::index x(e); }, 'e', "indexComponents"},
      {"<index><name>I</name><indexComponents/></index>",
       [](const DOMElement& e) { Vorqual::index x(e); }, 'a', "type"},
      {"<indexComponent><length>3</length></indexComponent>",
       [](const DOMElement& e) { Vorqual::indexComponent x(e); }, 'e', "columnName"},
  };
  for (const Case& c : cases) {
    const DOMElement& e = element(c.text);
    char kind = '-';
    std::string name, ns;
    try {
      c.read(e);
    } catch (const xsd::cxx::tree::expected_element<char>& x) {
      kind = 'e';
      name = x.name();
      ns = x.namespace_();
    } catch (const xsd::cxx::tree::expected_attribute<char>& x) {
      kind = 'a';
      name = x.name();
      ns = x.namespace_();
    }
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(ns, c.kind == 'e' ? "Vorqual" : "") << c.text;
  }
}

// ---- reading in any order, writing in content order

TEST_F(XmlEnvClasses, MembersReadInAnyOrderAreWrittenInContentOrder) {
  typedef std::function<Lines(XmlEnvClasses*, const DOMElement&)> ReadWrite;
  struct Case {
    std::string text;
    ReadWrite rw;
    Lines want;
  } cases[] = {
      {"<column><name>C</name><datatype> ANSI  DATE </datatype><length>8</length><format>  "
       "</format></column>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::column(e), "column"); },
       {"name=C", "datatype=ANSI DATE", "length=8", "format="}},
      {"<table><columns><numColumns>7</numColumns></columns><name>T</name><nodes/></table>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::table(e), "table"); },
       {"name=T", "nodes=", "columns"}},
      {"<column notNull=\"true\" type=\"NATIVE\" "
       "number=\"3\"><length>4</length><datatype>INTEGER</datatype><name>C</name></column>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::column(e), "column"); },
       {"name=C", "datatype=INTEGER", "length=4", "@notNull=true", "@number=3", "@type=NATIVE"}},
      {"<constraint type=\"UNIQUE\"><constraintColumns/><name>K</name></constraint>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::constraint(e), "constraint");
       },
       {"name=K", "constraintColumns=", "@type=UNIQUE"}},
      {"<index type=\" VORQUAL \" number=\"2\"><indexComponents/><name>I</name></index>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::index(e), "index"); },
       {"name=I", "indexComponents=", "@number=2", "@type=VORQUAL"}},
      {"<indexComponent "
       "number=\"1\"><length>3</length><startByte>2</startByte><columnName>C</columnName></"
       "indexComponent>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::indexComponent(e), "indexComponent");
       },
       {"columnName=C", "startByte=2", "length=3", "@number=1"}},
      {"<node><statistics><cardinality>5</cardinality></statistics><nodeName>N</nodeName></node>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::node2(e), "node"); },
       {"nodeName=N", "statistics"}},
      {"<partitions><partition><name>P1</name></partition><partition><name>P2</name></"
       "partition><numPartitions>2</numPartitions></partitions>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::partitionsType(e), "partitions");
       },
       {"numPartitions=2", "partition", "partition"}},
      {"<node><name>N</name><type>UNKNOWN</type></node>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::node(e), "node"); },
       {"type=UNKNOWN", "name=N"}},
      {"<database><nodes/><name>D</name></database>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::database(e), "database");
       },
       {"name=D", "nodes="}},
      {"<node type=\"FILE\"/>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::node1(e), "node"); },
       {"@type=FILE"}},
      {"<node nodeNumber=\"2\" version=\" 9.1  beta \" subtype=\"ACCESS\" type=\"ODBC\"><password> "
       "p w </password><nodeName>N</nodeName></node>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::node1(e), "node"); },
       {"nodeName=N", "password= p w ", "@nodeNumber=2", "@subtype=ACCESS", "@type=ODBC",
        "@version=9.1 beta"}},
      {"<indexGroup "
       "number=\"4\"><indexGroupIndexes><indexGroupIndex><tableName>T</tableName><name>I</name></"
       "indexGroupIndex></indexGroupIndexes><name>G</name></indexGroup>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::indexGroup(e), "indexGroup");
       },
       {"name=G", "indexGroupIndexes", "@number=4"}},
      {"<prejoinedTable><name>P</name></prejoinedTable>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::prejoinedTable(e), "prejoinedTable");
       },
       {"name=P"}},
      {"<vorqualSettings/>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::vorqualSettings(e), "vorqualSettings");
       },
       {}},
      {"<statistics/>",
       [](XmlEnvClasses* t, const DOMElement& e) {
         return t->write(Vorqual::statistics1(e), "statistics");
       },
       {}},
      {"<node implicit=\"true\"/>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::node2(e), "node"); },
       {}},
      {"<column><name>C</name><datatype>CHARACTER</datatype><length>2</length><default> "
       "CURRENT_USER </default><nodes><node/><node><nodeName>N</nodeName></node></nodes></column>",
       [](XmlEnvClasses* t, const DOMElement& e) { return t->write(Vorqual::column(e), "column"); },
       {"name=C", "datatype=CHARACTER", "length=2", "default= CURRENT_USER ", "nodes"}},
  };
  for (const Case& c : cases) {
    const DOMElement& e = element(c.text);
    EXPECT_EQ(c.rw(this, e), c.want) << c.text;
  }
}

// ---- the walk stops at a repeated or foreign child

TEST_F(XmlEnvClasses, RepeatedOrForeignChildEndsTheWalk) {
  {
    Vorqual::table t(
        element("<table><name>T</name><statistics><cardinality>1</cardinality></statistics>"
                "<statistics><cardinality>2</cardinality></statistics><columns/></table>"));
    EXPECT_EQ(*t.statistics()->cardinality(), 1u);
    EXPECT_FALSE(t.columns());
  }
  {
    Vorqual::node2 n(
        element("<node><physical>a</physical><physical>b</physical><options>o</options></node>"));
    EXPECT_EQ(*n.physical(), "a");
    EXPECT_FALSE(n.options());
  }
  {
    Vorqual::column c(
        element("<column><name>C</name><datatype>INTEGER</datatype><length>4</length>"
                "<statistics/><statistics/><nodes/></column>"));
    EXPECT_TRUE(c.statistics());
    EXPECT_FALSE(c.nodes());
  }
  {
    Vorqual::node1 n(
        element("<node type=\"FILE\"><statistics/><statistics/><nodeName>N</nodeName></node>"));
    EXPECT_FALSE(n.nodeName());
  }
  {
    Vorqual::indexGroupsType g(
        element("<indexGroups><numIndexGroups>1</numIndexGroups><numIndexGroups>2</numIndexGroups>"
                "<indexGroup><name>G</name><indexGroupIndexes/></indexGroup></indexGroups>"));
    EXPECT_EQ(*g.numIndexGroups(), 1u);
    EXPECT_TRUE(g.indexGroup().empty());
  }
  {
    Vorqual::statistics2 s(element(
        "<statistics><cardinality>3</cardinality><cardinality>4</cardinality></statistics>"));
    EXPECT_EQ(*s.cardinality(), 3u);
  }
  {
    // An element named like an attribute member is not the attribute.
    Vorqual::constraintColumn cc(
        element("<constraintColumn><name>C</name><number>2</number></constraintColumn>"));
    EXPECT_FALSE(cc.number());
    Vorqual::indexComponent ic(
        element("<indexComponent startByte=\"2\"><columnName>C</columnName></indexComponent>"));
    EXPECT_FALSE(ic.startByte());
  }
  {
    // A child in another namespace ends the walk too.
    Vorqual::database d(
        element("<database><name>D</name><nodes/><o:tables xmlns:o=\"Other\"/>"
                "<tables/></database>"));
    EXPECT_FALSE(d.tables());
  }
}

TEST_F(XmlEnvClasses, ARepeatedClassElementIsStillReadAndCanFail) {
  struct Case {
    std::string text;
    std::function<void(const DOMElement&)> read;
  } cases[] = {
      {"<table><name>T</name><nodes/><nodes><node><dataCaching>STATIC</dataCaching></node></"
       "nodes></table>",
       [](const DOMElement& e) { Vorqual::table x(e); }},
      {"<node><dataCaching>NONE</dataCaching><dataCaching>STATIC</dataCaching></node>",
       [](const DOMElement& e) { Vorqual::node2 x(e); }},
  };
  for (const Case& c : cases)
    EXPECT_THROW(c.read(element(c.text)), xsd::cxx::tree::unexpected_enumerator<char>) << c.text;
}

// ---- attributes and counts

TEST_F(XmlEnvClasses, OnlyUnqualifiedAttributesAreMembers) {
  Vorqual::table t(
      element("<table xmlns=\"Vorqual\" xmlns:v=\"Vorqual\" v:type=\"TABLE\" "
              "type=\"ROLLUP TABLE\"><name>T</name></table>"));
  EXPECT_EQ(*t.type(), Vorqual::tableTypeType::ROLLUP_TABLE);
  Vorqual::table u(
      element("<table xmlns=\"Vorqual\" xmlns:v=\"Vorqual\" v:type=\"TABLE\">"
              "<name>T</name></table>"));
  EXPECT_FALSE(u.type());
  Vorqual::column c(
      element("<column xmlns=\"Vorqual\" xmlns:v=\"Vorqual\" v:notNull=\"true\">"
              "<name>C</name><datatype>INTEGER</datatype><length>4</length></column>"));
  EXPECT_FALSE(c.notNull());
  Vorqual::indexGroup g(
      element("<indexGroup xmlns=\"Vorqual\" xmlns:v=\"Vorqual\" v:number=\"3\">"
              "<name>G</name><indexGroupIndexes/></indexGroup>"));
  EXPECT_FALSE(g.number());
}

TEST_F(XmlEnvClasses, BooleanAttributesReadTrueOnlyForTrueOrOne) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"true", true},  {"1", true},      {" true ", true}, {"yes", false},
               {"TRUE", false}, {"false", false}, {"0", false}};
  for (const Case& c : cases) {
    Vorqual::node2 n(element(std::string("<node partition=\"") + c.text + "\"/>"));
    ASSERT_TRUE(n.partition()) << c.text;
    EXPECT_EQ(*n.partition(), c.value) << c.text;
  }
  Vorqual::prejoinedTable absent(element("<prejoinedTable><name>P</name></prejoinedTable>"));
  EXPECT_FALSE(absent.userRequested());
}

TEST_F(XmlEnvClasses, CountsAreReadAndWrittenAsGiven) {
  Vorqual::tablesType t(
      element("<tables><numTables>5</numTables><table><name>A</name></table>"
              "<table><name>A</name></table><table><name>B</name></table></tables>"));
  EXPECT_EQ(*t.numTables(), 5u);
  EXPECT_EQ(t.table().size(), 3u);
  EXPECT_EQ(write(t, "tables"), (Lines{"numTables=5", "table", "table", "table"}));
  Vorqual::constraintColumns cc(
      element("<constraintColumns><numConstraintColumns>4</numConstraintColumns>"
              "<constraintColumn><name>A</name></constraintColumn></constraintColumns>"));
  EXPECT_EQ(write(cc, "constraintColumns"), (Lines{"numConstraintColumns=4", "constraintColumn"}));
  Vorqual::indexComponentsType ic(
      element("<indexComponents><numIndexComponents>3</numIndexComponents>"
              "</indexComponents>"));
  EXPECT_TRUE(ic.indexComponent().empty());
  EXPECT_EQ(*ic.numIndexComponents(), 3u);
}

// ---- statistics and dates

TEST_F(XmlEnvClasses, IndexStatisticsOrderDiffersBetweenIndexAndNode) {
  dl_timestamp_t ts{1700000000, 0};
  Vorqual::statistics4 own;
  own.filesize(4096);
  own.dateBuilt(dl_xml_datetime(&ts));
  own.state(Vorqual::indexStateType(Vorqual::indexStateType::BUILT));
  Vorqual::statistics5 node;
  node.filesize(4096);
  node.dateBuilt(dl_xml_datetime(&ts));
  EXPECT_EQ(write(own, "statistics"),
            (Lines{"dateBuilt=2023-11-14T22:13:20Z", "filesize=4096", "state=BUILT"}));
  EXPECT_EQ(write(node, "statistics"), (Lines{"filesize=4096", "dateBuilt=2023-11-14T22:13:20Z"}));
  Vorqual::statistics1 t(
      element("<statistics><dateModified>2026-01-02T03:04:05-05:00</dateModified>"
              "</statistics>"));
  EXPECT_EQ(dl_xml_datetime(*t.dateModified()), 1767323045 + 5 * 3600);
}

// ---- constructors from required members

TEST_F(XmlEnvClasses, RequiredMemberConstructorsBuildWritableObjects) {
  using namespace Vorqual;
  database d(nameType("D"), databaseNodesType());
  EXPECT_EQ(write(d, "database"), (Lines{"name=D", "nodes="}));
  std::unique_ptr<databaseNodesType> nodes(new databaseNodesType);
  nodes->node().push_back(node1(databaseTypeType(databaseTypeType::MYSQL)));
  database owned(nameType("E"), std::move(nodes));
  EXPECT_EQ(owned.nodes().node().size(), 1u);
  EXPECT_EQ(owned.nodes().node()[0]._container(), &owned.nodes());

  indexComponentsType comps;
  comps.indexComponent().push_back(indexComponent(nameType("C")));
  Vorqual::index ix(nameType("I"), comps, indexTypeType(indexTypeType::FULLTEXT));
  EXPECT_EQ(write(ix, "index"), (Lines{"name=I", "indexComponents", "@type=FULLTEXT"}));
  constraintColumns cols;
  cols.constraintColumn().push_back(constraintColumn(nameType("$ROWID")));
  constraint k(nameType("K"), cols, tableConstraintType(tableConstraintType::DISTINCT));
  EXPECT_EQ(write(k, "constraint"), (Lines{"name=K", "constraintColumns", "@type=DISTINCT"}));
  indexGroup g(nameType("G"), indexGroupIndexes());
  g.indexGroupIndexes().indexGroupIndex().push_back(indexGroupIndex(nameType("I"), nameType("T")));
  EXPECT_EQ(write(g, "indexGroup"), (Lines{"name=G", "indexGroupIndexes"}));
  partition p(nameType("P"));
  p.physical(physicalType("P"));
  EXPECT_EQ(write(p, "partition"), (Lines{"name=P", "physical=P"}));
  prejoinedTable pj(nameType("T"));
  pj.userRequested(false);
  EXPECT_EQ(write(pj, "prejoinedTable"), (Lines{"name=T", "@userRequested=false"}));
}

TEST_F(XmlEnvClasses, CopiesAreDeepAndHaveNoDom) {
  std::istringstream in(
      "<environment xmlns=\"Vorqual\"><databases><database><name>D</name><nodes/><tables>"
      "<table><name>T</name><columns><column><name>A</name><datatype>INTEGER</datatype>"
      "<length>4</length></column></columns></table></tables></database></databases>"
      "</environment>");
  std::unique_ptr<Vorqual::environmentType> env =
      Vorqual::environment(xml_.parse_xml(in, "Vorqual", "", false),
                           xml_schema::flags::keep_dom | xml_schema::flags::own_dom);
  const Vorqual::table& t = env->databases()->database()[0].tables()->table()[0];
  ASSERT_NE(t.columns()->column()[0]._node(), nullptr);
  Vorqual::table copy(t);
  Vorqual::table assigned(Vorqual::nameType("X"));
  assigned = t;
  std::unique_ptr<Vorqual::table> clone(t._clone());
  for (Vorqual::table* c : {&copy, &assigned, clone.get()}) {
    EXPECT_EQ(c->columns()->column()[0]._node(), nullptr);
    EXPECT_EQ(c->columns()->column()[0]._container(), &*c->columns());
    EXPECT_EQ(c->name(), "T");
  }
  copy.columns()->column()[0].name("B");
  EXPECT_EQ(t.columns()->column()[0].name(), "A");
}

}  // namespace
