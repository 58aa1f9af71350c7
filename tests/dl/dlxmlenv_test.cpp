// Whole XML environment documents: reading through the root functions and the
// status-returning readers, writing back with the writer's namespace map, the
// checks of names that become file names, and the mode of written files.

// dlxml.h first (through dlxmlenv.h): it sets up the XSD runtime.
#include "dlxmlenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <xsd/cxx/xml/string.hxx>

#include "dlmsg.h"
#include "fixtures/dlchild.h"

namespace {

using namespace dltest;

using xercesc::DOMElement;
using xercesc::DOMNode;

const std::string kSchema = std::string(VORQUAL_STAGE_DIR) + "/config/Vorqual.xsd";
const std::string kSample = std::string(VORQUAL_SOURCE_DIR) + "/tests/dl/data/xml/environment.xml";

std::string utf8(const XMLCh* s) { return s ? xsd::cxx::xml::transcode<char>(s) : ""; }

std::string env_doc(const std::string& body) {
  return "<environment xmlns=\"Vorqual\">" + body + "</environment>";
}

// A table in one database, in a whole document.
std::string table_doc(const std::string& table_body) {
  return env_doc(
      "<databases><database><name>D</name><nodes><node type=\"FILE\"/></nodes><tables>"
      "<table>" +
      table_body + "</table></tables></database></databases>");
}

// Every element in document order as "local-name" and every attribute but
// namespace declarations as "@name=value", so that two documents can be
// compared for what they hold.
void outline(const DOMNode* n, std::vector<std::string>* out) {
  for (const DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) {
    if (c->getNodeType() != DOMNode::ELEMENT_NODE) continue;
    const DOMElement* e = static_cast<const DOMElement*>(c);
    out->push_back(utf8(e->getLocalName()));
    xercesc::DOMNamedNodeMap* attrs = e->getAttributes();
    std::vector<std::string> names;
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
      std::string name = utf8(attrs->item(i)->getNodeName());
      if (name.compare(0, 5, "xmlns") == 0) continue;
      names.push_back("@" + name + "=" + utf8(attrs->item(i)->getNodeValue()));
    }
    std::sort(names.begin(), names.end());
    out->insert(out->end(), names.begin(), names.end());
    outline(c, out);
  }
}

std::vector<std::string> outline_of(const std::string& text) {
  dl::Xml xml;
  std::istringstream in(text);
  dl::Xml::Document doc = xml.parse_xml(in, "Vorqual", "", false);
  std::vector<std::string> out;
  outline(doc.get(), &out);
  return out;
}

std::string xmllint() {
  for (const char* p : {"/usr/bin/xmllint", "/usr/local/bin/xmllint"})
    if (access(p, X_OK) == 0) return p;
  return "xmllint";
}

class XmlEnvironment : public TempDirTest {
 protected:
  int read(const std::string& text, bool validate) {
    std::istringstream in(text);
    return dl_xml_env_read(&xml_, in, validate ? kSchema.c_str() : "", validate, &env_, &st_);
  }
  std::string write(const Vorqual::environmentType& env) {
    std::ostringstream out;
    EXPECT_EQ(dl_xml_env_write(env, out, &st_), 0) << st_.buffer << " " << st_.native_error;
    return out.str();
  }

  dl::Xml xml_;
  dl::Status st_{0};
  std::unique_ptr<Vorqual::environmentType> env_;
};

// ---- the whole sample through a validating read and the writer

TEST_F(XmlEnvironment, SampleRoundTripsThroughTheWriterAndValidatesAgain) {
  ASSERT_EQ(dl_xml_env_read(&xml_, kSample.c_str(), kSchema.c_str(), true, &env_, &st_), 0)
      << st_.buffer << "\n"
      << st_.native_error;
  ASSERT_TRUE(env_);
  // The tree owns the document it was read from.
  ASSERT_NE(env_->_node(), nullptr);
  const Vorqual::database& sales = env_->databases()->database()[0];
  EXPECT_EQ(env_->databases()->database().size(), 2u);
  EXPECT_EQ(*sales.nodes().node()[0].password(), "s3cret-pw");
  const Vorqual::index& ix = sales.tables()->table()[0].indexes()->index()[0];
  ASSERT_TRUE(ix.vorqualSettings()->options());
  EXPECT_EQ(ix.vorqualSettings()->options()->size(), 2u);

  std::string out_path = at("out.xml");
  ASSERT_EQ(dl_xml_env_write(*env_, out_path.c_str(), &st_), 0) << st_.buffer;
  std::string text = read_file(out_path);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << text.substr(0, 60);
  size_t root = text.find("<environment ");
  ASSERT_NE(root, std::string::npos);
  std::string root_tag = text.substr(root, text.find('>', root) - root);
  EXPECT_NE(root_tag.find(" xmlns=\"Vorqual\""), std::string::npos) << root_tag;
  EXPECT_NE(root_tag.find(" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
            std::string::npos)
      << root_tag;
  EXPECT_FALSE(std::regex_search(text, std::regex("</?[A-Za-z0-9_]+:")));  // no prefixed element
  EXPECT_NE(text.find("<options>KEYWORDING PROXIMITY</options>"), std::string::npos);
  EXPECT_NE(text.find("\n  <name>SAMPLE</name>\n"), std::string::npos);  // indented

  // Index statistics: dateBuilt before filesize; the node's: after.
  size_t idx_stats = text.find("<numSearches>");
  size_t node_stats = text.find("<state>AWAITING_BUILD</state>");
  ASSERT_NE(idx_stats, std::string::npos);
  ASSERT_NE(node_stats, std::string::npos);
  size_t own = text.rfind("<statistics>", idx_stats);
  EXPECT_LT(text.find("<dateBuilt>", own), text.find("<filesize>", own));
  size_t node = text.rfind("<statistics>", node_stats);
  EXPECT_LT(text.find("<filesize>", node), text.find("<dateBuilt>", node));

  // Nothing was dropped: the same elements and attributes as the sample
  // (the sample's option text aside).
  std::vector<std::string> in = outline_of(read_file(kSample));
  std::vector<std::string> out = outline_of(text);
  EXPECT_EQ(in, out);

  ChildResult lint = run_child(xmllint(), {"xmllint", "--noout", "--schema", kSchema, out_path},
                               {"PATH=/usr/bin:/bin"});
  EXPECT_TRUE(lint.exited_ok()) << lint.out;
  EXPECT_NE(lint.out.find("validates"), std::string::npos) << lint.out;

  // Written again from its own reading, the document is the same.
  std::unique_ptr<Vorqual::environmentType> back;
  ASSERT_EQ(dl_xml_env_read(&xml_, out_path.c_str(), kSchema.c_str(), true, &back, &st_), 0)
      << st_.native_error;
  EXPECT_EQ(write(*back), text);
}

TEST_F(XmlEnvironment, SampleReadsThroughAnObjectThatLoadedTheSchemaModel) {
  // Enumerated attributes (type="FILE") after the pool's model was built.
  ASSERT_NE(xml_.parse_xsd(kSchema.c_str()), nullptr);
  ASSERT_EQ(dl_xml_env_read(&xml_, kSample.c_str(), kSchema.c_str(), true, &env_, &st_), 0)
      << st_.native_error;
  EXPECT_EQ(env_->databases()->database()[0].nodes().node()[1].type(),
            Vorqual::databaseTypeType::ODBC);
  std::istringstream in(
      table_doc("<name>T</name><indexes><index type=\"CUSTOM\"><name>I</name>"
                "<indexComponents/></index></indexes>"));
  EXPECT_EQ(dl_xml_env_read(&xml_, in, kSchema.c_str(), true, &env_, &st_), 0) << st_.native_error;
}

TEST_F(XmlEnvironment, RootFunctionTakesTheDocumentOver) {
  dl::Xml::Document doc = xml_.parse_xml(kSample.c_str(), "Vorqual", kSchema.c_str(), true);
  xercesc::DOMDocument* raw = doc.get();
  std::unique_ptr<Vorqual::environmentType> env = Vorqual::environment(
      std::move(doc), xml_schema::flags::keep_dom | xml_schema::flags::own_dom |
                          xml_schema::flags::dont_initialize);
  EXPECT_EQ(doc.get(), nullptr);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->_node(), raw->getDocumentElement());
  EXPECT_EQ(env->databases()->database()[1]._node()->getOwnerDocument(), raw);
  // A copy has no DOM behind it.
  Vorqual::environmentType copy(*env);
  EXPECT_EQ(copy._node(), nullptr);
  EXPECT_EQ(copy.databases()->database()[1].name(), "ARCHIVE");
}

TEST_F(XmlEnvironment, EmptyEnvironmentReadsAbsentAndWritesEmpty) {
  ASSERT_EQ(read(env_doc(""), true), 0) << st_.native_error;
  EXPECT_FALSE(env_->name());
  EXPECT_FALSE(env_->nodes());
  EXPECT_FALSE(env_->databases());
  EXPECT_FALSE(env_->number());
  std::string text = write(*env_);
  EXPECT_NE(text.find("<environment xmlns=\"Vorqual\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>"),
            std::string::npos)
      << text;
}

TEST_F(XmlEnvironment, WriterPrefixWithoutAMapEntryIsP1) {
  Vorqual::environmentType env;
  env.name("E");
  std::ostringstream out;
  Vorqual::environment(out, env, xml_schema::namespace_infomap());
  EXPECT_NE(out.str().find("<p1:environment xmlns:p1=\"Vorqual\">"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("<p1:name>E</p1:name>"), std::string::npos);
}

TEST_F(XmlEnvironment, DatabasesKeepTheirOrderThroughReadCopyAndWrite) {
  ASSERT_EQ(read(env_doc("<databases><numDatabases>9</numDatabases>"
                         "<database><name>Z</name><nodes/></database>"
                         "<database><name>A</name><nodes/></database></databases>"),
                 false),
            0)
      << st_.native_error;
  Vorqual::environmentType copy(*env_);
  ASSERT_EQ(copy.databases()->database().size(), 2u);
  EXPECT_EQ(*copy.databases()->numDatabases(), 9u);
  std::string text = write(copy);
  EXPECT_LT(text.find("<name>Z</name>"), text.find("<name>A</name>"));
}

// ---- failures: no tree is left, the status says what went wrong

TEST_F(XmlEnvironment, BadDocumentsFailUnvalidatedWithTheirException) {
  struct Case {
    const char* what;
    std::string text;
    const char* buffer;   // the exception's short description
    const char* printed;  // in the printed description
  } cases[] = {
      {"column without datatype",
       table_doc("<name>T</name><columns><column><name>C</name><length>4</length></column>"
                 "</columns>"),
       "expected element not encountered", "expected element 'Vorqual#datatype'"},
      {"node type in lower case", env_doc("<nodes><node><type>rollup</type></node></nodes>"),
       "unexpected enumerator encountered", "unexpected enumerator 'rollup'"},
      {"index without type",
       table_doc("<name>T</name><indexes><index><name>I</name><indexComponents/></index>"
                 "</indexes>"),
       "expected attribute not encountered", "expected attribute 'type'"},
      {"root in another namespace", "<environment xmlns=\"Other\"/>",
       "unexpected element encountered", "'Other#environment'"},
      {"another root in the namespace", "<database xmlns=\"Vorqual\"/>",
       "unexpected element encountered", "'Vorqual#database'"},
      {"not well-formed", "<environment xmlns=\"Vorqual\">", "instance document parsing failed",
       "error:"},
  };
  for (const Case& c : cases) {
    dl::Xml xml;
    std::istringstream in(c.text);
    env_.reset(new Vorqual::environmentType);
    EXPECT_EQ(dl_xml_env_read(&xml, in, "", false, &env_, &st_), DL_XML_ENVIRONMENT) << c.what;
    EXPECT_EQ(st_.error, 4032) << c.what;
    EXPECT_FALSE(env_) << c.what;
    EXPECT_STREQ(st_.buffer, c.buffer) << c.what;
    EXPECT_NE(std::string(st_.native_error).find(c.printed), std::string::npos)
        << c.what << ": " << st_.native_error;
  }
}

TEST_F(XmlEnvironment, RootFunctionThrowsTheTypedExceptions) {
  auto parse = [this](const std::string& text) {
    std::istringstream in(text);
    return Vorqual::environment(xml_.parse_xml(in, "Vorqual", "", false),
                                xml_schema::flags::keep_dom | xml_schema::flags::own_dom);
  };
  try {
    parse(
        table_doc("<name>T</name><columns><column><length>4</length><name>C</name>"
                  "</column></columns>"));
    ADD_FAILURE() << "no exception";
  } catch (const xsd::cxx::tree::expected_element<char>& e) {
    EXPECT_EQ(e.name(), "datatype");
    EXPECT_EQ(e.namespace_(), "Vorqual");
  }
  try {
    parse(
        table_doc("<name>T</name><indexes><index><name>I</name><indexComponents/></index>"
                  "</indexes>"));
    ADD_FAILURE() << "no exception";
  } catch (const xsd::cxx::tree::expected_attribute<char>& e) {
    EXPECT_EQ(e.name(), "type");
    EXPECT_EQ(e.namespace_(), "");
  }
  try {
    parse(env_doc("<nodes><node><type>rollup</type></node></nodes>"));
    ADD_FAILURE() << "no exception";
  } catch (const xsd::cxx::tree::unexpected_enumerator<char>& e) {
    EXPECT_EQ(e.enumerator(), "rollup");
  }
  try {
    parse("<environment xmlns=\"Other\"/>");
    ADD_FAILURE() << "no exception";
  } catch (const xsd::cxx::tree::unexpected_element<char>& e) {
    EXPECT_EQ(e.encountered_name(), "environment");
    EXPECT_EQ(e.encountered_namespace(), "Other");
    EXPECT_EQ(e.expected_name(), "environment");
    EXPECT_EQ(e.expected_namespace(), "Vorqual");
  }
}

TEST_F(XmlEnvironment, ValidatingReadRefusesWhatTheBinderWouldDropSilently) {
  // Unvalidated, the second name ends the node's children: its connection
  // string is lost without a word.
  std::string text =
      "<environment xmlns=\"Vorqual\">\n<nodes>\n<node>\n<name>A</name>\n<name>B</name>\n"
      "<connectionString>host=h</connectionString>\n</node>\n</nodes>\n</environment>\n";
  ASSERT_EQ(read(text, false), 0) << st_.native_error;
  const Vorqual::node& n = env_->nodes()->node()[0];
  EXPECT_EQ(*n.name(), "A");
  EXPECT_FALSE(n.connectionString());
  // Validated, the read fails and the diagnostics name the line.
  dl::Xml xml;
  std::istringstream in(text);
  EXPECT_EQ(dl_xml_env_read(&xml, in, kSchema.c_str(), true, &env_, &st_), 4032);
  EXPECT_FALSE(env_);
  EXPECT_STREQ(st_.buffer, "instance document parsing failed");
  // The parser tells the second name at the node's end tag at the latest.
  std::smatch m;
  std::string diag = st_.native_error;
  ASSERT_TRUE(std::regex_search(diag, m, std::regex(":([0-9]+):[0-9]+ error: .*'name'"))) << diag;
  int line = std::stoi(m[1]);
  EXPECT_GE(line, 5) << diag;
  EXPECT_LE(line, 7) << diag;
}

TEST_F(XmlEnvironment, RefusedNameReadsAsACatalogueMessage) {
  ASSERT_EQ(read(table_doc("<name>..</name>"), false), 4032);
  char text[512];
  dl_get_msg(st_.error, sizeof text, text, &st_);
  EXPECT_STREQ(text, "XML environment error: name \"..\" names a folder (element name)");
}

TEST_F(XmlEnvironment, MissingFileFailsWithItsNameInTheStatus) {
  std::string path = at("none.xml");
  EXPECT_EQ(dl_xml_env_read(&xml_, path.c_str(), kSchema.c_str(), true, &env_, &st_), 4032);
  EXPECT_FALSE(env_);
  EXPECT_EQ(std::string(st_.msgs[0]), path);
}

// ---- names that become parts of file paths

TEST_F(XmlEnvironment, NamesThatCannotBeFileNamesAreRefused) {
  struct Case {
    std::string text;
    bool validated_ok;    // the schema's facets
    bool unvalidated_ok;  // the check in code
  } cases[] = {
      {table_doc("<name>T_1$X</name>"), true, true},
      {table_doc("<name>..</name>"), true, false},
      {table_doc("<name>.</name>"), true, false},
      {table_doc("<name>a/b</name>"), false, false},
      {table_doc("<name>a&#x9;b</name>"), false, false},
      {table_doc("<name>" + std::string(64, 'n') + "</name>"), true, true},
      {table_doc("<name>" + std::string(65, 'n') + "</name>"), false, true},
      {table_doc("<name></name>"), false, true},
      {table_doc("<name>T</name><columns><column><name>../x</name><datatype>INTEGER</datatype>"
                 "<length>4</length></column></columns>"),
       false, false},
      {table_doc("<name>T</name><indexes><index type=\"VORQUAL\"><name>I</name>"
                 "<indexComponents><indexComponent><columnName>..</columnName>"
                 "</indexComponent></indexComponents></index></indexes>"),
       true, false},
      {env_doc("<nodes><node><name>..</name></node></nodes>"), true, false},
      {env_doc("<tempDirectory>/tmp/../x</tempDirectory>"), true, true},  // a path, not a name
      {env_doc("<tempDirectory>" + std::string(256, 'p') + "</tempDirectory>"), false, true},
  };
  for (const Case& c : cases) {
    dl::Xml validating;
    std::istringstream in(c.text);
    int rc = dl_xml_env_read(&validating, in, kSchema.c_str(), true, &env_, &st_);
    EXPECT_EQ(rc == 0, c.validated_ok && c.unvalidated_ok) << c.text << "\n" << st_.native_error;
    dl::Xml plain;
    std::istringstream in2(c.text);
    rc = dl_xml_env_read(&plain, in2, "", false, &env_, &st_);
    EXPECT_EQ(rc == 0, c.unvalidated_ok) << c.text;
    EXPECT_EQ(static_cast<bool>(env_), c.unvalidated_ok) << c.text;
    if (rc) EXPECT_NE(std::string(st_.buffer).find("(element "), std::string::npos) << st_.buffer;
  }
}

// ---- the written file

TEST_F(XmlEnvironment, WrittenFileIsPrivateAndReplacesTheOldOne) {
  ASSERT_EQ(dl_xml_env_read(&xml_, kSample.c_str(), kSchema.c_str(), true, &env_, &st_), 0);
  std::string path = at("env.xml");
  write_file(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  for (mode_t mask : {022, 0, 077}) {
    mode_t old = umask(mask);
    int rc = dl_xml_env_write(*env_, path.c_str(), &st_);
    umask(old);
    ASSERT_EQ(rc, 0) << st_.buffer;
    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0600u) << "umask " << mask;
  }
  EXPECT_NE(read_file(path).find("<password>s3cret-pw</password>"), std::string::npos);
  // Only the file itself is left in the folder.
  ChildResult ls = run_child("/bin/ls", {"ls", "-A", dir_}, {});
  EXPECT_EQ(ls.out, "env.xml\n");
}

TEST_F(XmlEnvironment, WriteIntoAMissingFolderFailsAndNamesTheFile) {
  Vorqual::environmentType env;
  std::string path = at("no/env.xml");
  EXPECT_NE(dl_xml_env_write(env, path.c_str(), &st_), 0);
  EXPECT_EQ(st_.info, ENOENT);
  EXPECT_EQ(std::string(st_.msgs[0]), path);
}

TEST_F(XmlEnvironment, StreamThatCannotBeWrittenIsAFailure) {
  Vorqual::environmentType env;
  env.name("E");
  std::ostringstream out;
  out.setstate(std::ios_base::badbit);
  EXPECT_EQ(dl_xml_env_write(env, out, &st_), 4032);
  EXPECT_NE(std::string(st_.buffer).find("could not be written"), std::string::npos);
}

}  // namespace
