// The classes generated from Vorqual.xsd: simple types, the application and
// documentation elements, and the environment read through a validating
// parse of the shipped schema.

// dlxml.h first: it sets up the XSD runtime for every later header.
#include "dlxml.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <xsd/cxx/xml/string.hxx>

#include "Vorqual.hxx"

namespace {

using xercesc::DOMElement;
using xercesc::DOMNode;

const std::string kSchema = std::string(VORQUAL_STAGE_DIR) + "/config/Vorqual.xsd";
const std::string kSample =
    std::string(VORQUAL_SOURCE_DIR) + "/tests/dl/data/xml/environment.xml";

std::string utf8(const XMLCh* s) { return s ? xsd::cxx::xml::transcode<char>(s) : ""; }

class XmlBinding : public ::testing::Test {
 protected:
  // The document element of a text parsed without validation.
  DOMElement* element(const std::string& text) {
    std::istringstream in(text);
    doc_ = xml_.parse_xml(in, "Vorqual", "", false);
    return doc_->getDocumentElement();
  }
  // Element children of `e` after writing: "name=text" in order.
  static std::vector<std::string> children(const DOMElement* e) {
    std::vector<std::string> out;
    for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling())
      if (c->getNodeType() == DOMNode::ELEMENT_NODE)
        out.push_back(utf8(c->getLocalName()) + "=" + utf8(c->getTextContent()));
    return out;
  }
  // An empty element `name` of the namespace, to write into.
  DOMElement* target(const char* name) {
    return element(std::string("<") + name + " xmlns=\"Vorqual\"/>");
  }

  dl::Xml xml_;
  dl::Xml::Document doc_;
};

TEST_F(XmlBinding, EmptyApplicationReadsAndWritesEmpty) {
  Vorqual::applicationType app(*element("<application xmlns=\"Vorqual\"/>"));
  EXPECT_FALSE(app.prompt());
  EXPECT_FALSE(app.heading());
  EXPECT_FALSE(app.label());
  EXPECT_FALSE(app.userData1());
  EXPECT_FALSE(app.userData2());
  EXPECT_FALSE(app.userData3());
  DOMElement* out = target("application");
  *out << app;
  EXPECT_EQ(out->getFirstChild(), nullptr);
}

TEST_F(XmlBinding, ApplicationMembersInAnyOrderAreWrittenInSchemaOrder) {
  Vorqual::applicationType app(*element(
      "<application xmlns=\"Vorqual\"><label>L</label><userData3>u3</userData3>"
      "<prompt>P</prompt></application>"));
  ASSERT_TRUE(app.label());
  ASSERT_TRUE(app.prompt());
  ASSERT_TRUE(app.userData3());
  DOMElement* out = target("application");
  *out << app;
  EXPECT_EQ(children(out), (std::vector<std::string>{"prompt=P", "label=L", "userData3=u3"}));
  EXPECT_EQ(utf8(out->getFirstChild()->getNamespaceURI()), "Vorqual");
}

TEST_F(XmlBinding, RepeatedOrForeignChildEndsTheWalk) {
  struct Case {
    const char* body;
    bool heading;
    const char* prompt;
  } cases[] = {
      {"<prompt>first</prompt><prompt>second</prompt><heading>H</heading>", false, "first"},
      {"<prompt>P</prompt><other>o</other><heading>H</heading>", false, "P"},
      {"<prompt>P</prompt><heading xmlns=\"\">H</heading>", false, "P"},
      {"<prompt>P</prompt><heading>H</heading>", true, "P"},
  };
  for (const Case& c : cases) {
    Vorqual::applicationType app(
        *element(std::string("<application xmlns=\"Vorqual\">") + c.body + "</application>"));
    ASSERT_TRUE(app.prompt()) << c.body;
    EXPECT_EQ(*app.prompt(), c.prompt) << c.body;
    EXPECT_EQ(static_cast<bool>(app.heading()), c.heading) << c.body;
  }
}

TEST_F(XmlBinding, TextsKeepTheirBlanksBothWays) {
  std::string big(5000, 'u');
  Vorqual::applicationType app(*element(
      "<application xmlns=\"Vorqual\"><prompt> A </prompt><heading>  H\n</heading>"
      "<label>\tL </label><userData1>" + big + "</userData1><userData2> x </userData2>"
      "</application>"));
  EXPECT_EQ(*app.prompt(), " A ");
  EXPECT_EQ(*app.heading(), "  H\n");
  EXPECT_EQ(*app.label(), "\tL ");
  EXPECT_EQ(*app.userData1(), big);
  DOMElement* out = target("application");
  *out << app;
  EXPECT_EQ(children(out), (std::vector<std::string>{"prompt= A ", "heading=  H\n", "label=\tL ",
                                                     "userData1=" + big, "userData2= x "}));
}

TEST_F(XmlBinding, DescriptionOnlyInTheDocumentNamespace) {
  struct Case {
    const char* text;
    bool present;
  } cases[] = {
      {"<documentation xmlns=\"Vorqual\"><description> d </description></documentation>", true},
      {"<documentation xmlns=\"Vorqual\"><description xmlns=\"\">d</description>"
       "</documentation>",
       false},
      {"<documentation xmlns=\"Vorqual\"><o:description xmlns:o=\"Other\">d</o:description>"
       "</documentation>",
       false},
  };
  for (const Case& c : cases) {
    Vorqual::documentationType doc(*element(c.text));
    EXPECT_EQ(static_cast<bool>(doc.description()), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(*doc.description(), " d ");
    }
  }
}

TEST_F(XmlBinding, SimpleTypesHoldTextUnchanged) {
  Vorqual::nameType name(" n  m ");
  Vorqual::physicalType file("/a b/c");
  Vorqual::optionsType opts("A=1, B");
  Vorqual::literalStringType lit("'x'");
  Vorqual::prompt prompt(std::string(80, 'p'));  // facets are the parser's, not the class's
  EXPECT_EQ(name, " n  m ");
  EXPECT_EQ(file, "/a b/c");
  EXPECT_EQ(opts, "A=1, B");
  EXPECT_EQ(lit, "'x'");
  EXPECT_EQ(prompt.size(), 80u);
  std::unique_ptr<Vorqual::nameType> copy(name._clone());
  EXPECT_EQ(*copy, name);
  // A token read from XML has its white space collapsed.
  Vorqual::tokenType token(*element("<t xmlns=\"Vorqual\">  1.0 \n beta </t>"));
  EXPECT_EQ(token, "1.0 beta");
}

TEST_F(XmlBinding, SampleEnvironmentReadsThroughAValidatingParse) {
  dl::Status st(0);
  std::unique_ptr<Vorqual::environmentType> env;
  try {
    env = Vorqual::environment(xml_.parse_xml(kSample.c_str(), "Vorqual", kSchema.c_str(), true),
                               xml_schema::flags::keep_dom | xml_schema::flags::own_dom);
  }
  DL_XML_CATCH(0, 4032, &st)
  ASSERT_EQ(st.error, 0) << st.native_error;
  ASSERT_TRUE(env);
  EXPECT_EQ(*env->name(), "SAMPLE");
  EXPECT_EQ(*env->maxThreads(), 4u);
  EXPECT_EQ(*env->number(), 1u);
  ASSERT_TRUE(env->application());
  EXPECT_EQ(*env->application()->prompt(), " A ");
  EXPECT_EQ(*env->documentation()->description(), "A sample environment.");
  EXPECT_NE(env->application()->_node(), nullptr);
}

TEST_F(XmlBinding, ApplicationTextLongerThanItsFieldFailsValidation) {
  struct Case {
    const char* element;
    size_t fits;
  } cases[] = {{"prompt", 66}, {"heading", 64}, {"label", 65}};
  for (const Case& c : cases) {
    for (size_t len : {c.fits, c.fits + 1}) {
      std::string text = "<environment xmlns=\"Vorqual\"><application><" + std::string(c.element) +
                         ">" + std::string(len, 'x') + "</" + c.element +
                         "></application></environment>";
      dl::Xml xml;
      dl::Status st(0);
      std::istringstream in(text);
      try {
        xml.parse_xml(in, "Vorqual", kSchema.c_str(), true);
      }
      DL_XML_CATCH(0, 4032, &st)
      EXPECT_EQ(st.error, len > c.fits ? 4032 : 0) << c.element << " " << len;
    }
  }
}

TEST_F(XmlBinding, EnvironmentWritesBackAsADocument) {
  Vorqual::environmentType env;
  env.name("W");
  Vorqual::applicationType app;
  app.prompt(" p ");
  env.application(app);
  xml_schema::namespace_infomap map;
  map[""].name = "Vorqual";
  std::ostringstream out;
  Vorqual::environment(out, env, map);
  // What is written reads back through a validating parse.
  dl::Status st(0);
  std::istringstream in(out.str());
  std::unique_ptr<Vorqual::environmentType> back;
  try {
    back = Vorqual::environment(xml_.parse_xml(in, "Vorqual", kSchema.c_str(), true));
  }
  DL_XML_CATCH(0, 4032, &st)
  ASSERT_EQ(st.error, 0) << st.native_error << "\n" << out.str();
  EXPECT_EQ(*back->name(), "W");
  EXPECT_EQ(*back->application()->prompt(), " p ");
}

}  // namespace
