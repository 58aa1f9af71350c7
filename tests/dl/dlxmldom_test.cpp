// DOM editing behind schema objects, and timestamp/date-time conversions.

// dlxml.h first: it sets up the XSD runtime for every later header.
#include "dlxml.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <xsd/cxx/xml/string.hxx>

#include "Vorqual.hxx"
#include "dlutil.h"

namespace {

using xercesc::DOMElement;
using xercesc::DOMNode;

std::string utf8(const XMLCh* s) { return s ? xsd::cxx::xml::transcode<char>(s) : ""; }

// A document parsed without validation; the holder stays alive for the test.
class XmlDom : public ::testing::Test {
 protected:
  dl::Xml::Document parse(const std::string& text) {
    std::istringstream in(text);
    return xml_.parse_xml(in, "Vorqual", "", false);
  }
  // The environment tree with its DOM kept and owned.
  std::unique_ptr<Vorqual::environmentType> tree(const std::string& text) {
    return Vorqual::environment(parse(text),
                                xml_schema::flags::keep_dom | xml_schema::flags::own_dom);
  }
  static DOMElement* root(xml_schema::type& t) { return static_cast<DOMElement*>(t._node()); }
  // Names and texts of the element children, in order.
  static std::vector<std::string> children(const DOMNode* node) {
    std::vector<std::string> out;
    for (const DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
      if (c->getNodeType() == DOMNode::ELEMENT_NODE)
        out.push_back(utf8(c->getNodeName()) + "=" + utf8(c->getTextContent()));
    return out;
  }

  dl::Xml xml_;
};

const char kEnv[] = "<environment xmlns=\"Vorqual\"><name>E</name></environment>";

TEST_F(XmlDom, BooleanAttributesInTheDefaultNamespace) {
  auto env = tree("<environment xmlns=\"Vorqual\" implicit=\"true\" caseInsensitive=\"true\"/>");
  // The document's own unqualified attributes are not the system's.
  EXPECT_FALSE(dl_xml_get_attribute_boolean(*env, "implicit"));
  dl_xml_set_attribute_boolean(*env, "implicit", true);
  EXPECT_TRUE(dl_xml_get_attribute_boolean(*env, "implicit"));
  dl_xml_set_attribute_boolean(*env, "implicit", false);
  EXPECT_FALSE(dl_xml_get_attribute_boolean(*env, "implicit"));
  for (const char* text : {"1", "TRUE", "true ", ""}) {
    dl_xml_set_attribute(root(*env), "partition", text);
    EXPECT_FALSE(dl_xml_get_attribute_boolean(*env, "partition")) << text;
  }
  dl_xml_remove_attribute(*env, "implicit");
  EXPECT_FALSE(dl_xml_get_attribute_boolean(*env, "implicit"));
  EXPECT_EQ(dl_xml_get_attribute(root(*env), "caseInsensitive"), "");
}

TEST_F(XmlDom, IntegersAreWrittenWhole) {
  auto env = tree(kEnv);
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {{3000000000LL, "3000000000"}, {-5, "-5"}, {0, "0"},
               {INT64_MIN, "-9223372036854775808"}};
  for (const Case& c : cases) {
    dl_xml_set_attribute(*env, "n", c.value);
    EXPECT_EQ(dl_xml_get_attribute(root(*env), "n"), c.text);
    dl_xml_set_element(*env, "numNodes", c.value);
    EXPECT_EQ(children(root(*env)).back(), std::string("numNodes=") + c.text);
  }
}

TEST_F(XmlDom, SetElementChangesTheOneChildInPlace) {
  auto env = tree(kEnv);
  DOMElement* el = root(*env);
  dl_xml_set_element(el, "numNodes", "1");
  dl_xml_set_element(el, "tail", "t");
  DOMElement* again = dl_xml_set_element(el, "numNodes", "2");
  EXPECT_EQ(children(el), (std::vector<std::string>{"name=E", "numNodes=2", "tail=t"}));
  EXPECT_EQ(utf8(again->getNamespaceURI()), "Vorqual");
  // The create form always appends.
  dl_xml_set_element(el, "numNodes");
  EXPECT_EQ(children(el),
            (std::vector<std::string>{"name=E", "numNodes=2", "tail=t", "numNodes="}));
}

TEST_F(XmlDom, SetElementFillsAnEmptyElementButNotOtherContent) {
  auto env = tree(
      "<environment xmlns=\"Vorqual\"><numNodes/><outer><inner>x</inner></outer></environment>");
  DOMElement* el = root(*env);
  dl_xml_set_element(el, "numNodes", "3");
  dl_xml_set_element(el, "outer", "y");
  EXPECT_EQ(children(el), (std::vector<std::string>{"numNodes=3", "outer=x"}));
}

TEST_F(XmlDom, PrefixedDocumentsKeepThePrefix) {
  auto env = tree("<v:environment xmlns:v=\"Vorqual\"><v:name>E</v:name></v:environment>");
  DOMElement* el = root(*env);
  EXPECT_EQ(dl_xml_namespace_prefix(el, "x"), "v:x");
  dl_xml_set_attribute_boolean(*env, "implicit", true);
  EXPECT_TRUE(dl_xml_get_attribute_boolean(*env, "implicit"));
  EXPECT_EQ(utf8(el->getAttributeNodeNS(xsd::cxx::xml::string("Vorqual").c_str(),
                                        xsd::cxx::xml::string("implicit").c_str())
                     ->getName()),
            "v:implicit");
  dl_xml_set_element(*env, "numNodes", 1);
  dl_xml_set_element(*env, "numNodes", 2);
  EXPECT_EQ(children(el), (std::vector<std::string>{"v:name=E", "v:numNodes=2"}));
  dl_xml_remove_element(*env, "numNodes");
  EXPECT_EQ(children(el), (std::vector<std::string>{"v:name=E"}));
}

TEST_F(XmlDom, NoNamespaceElementsUsePlainNames) {
  auto doc = parse("<root a=\"1\"><c>x</c></root>");
  DOMElement* el = doc->getDocumentElement();
  EXPECT_EQ(dl_xml_namespace_prefix(el, "c"), "c");
  EXPECT_EQ(dl_xml_get_attribute(el, "a"), "1");
  xercesc::DOMAttr* attr = dl_xml_set_attribute(el, "b", "2");
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(utf8(attr->getValue()), "2");
  EXPECT_EQ(attr->getNamespaceURI(), nullptr);
  dl_xml_set_element(el, "c", "y");
  dl_xml_set_element(el, "d", "z");
  EXPECT_EQ(children(el), (std::vector<std::string>{"c=y", "d=z"}));
  dl_xml_remove_attribute(el, "a");
  EXPECT_EQ(dl_xml_get_attribute(el, "a"), "");
}

TEST_F(XmlDom, RemovingWhatIsNotThereChangesNothing) {
  auto env = tree(kEnv);
  dl_xml_remove_attribute(*env, "absent");
  dl_xml_remove_element(*env, "absent");
  EXPECT_EQ(children(root(*env)), (std::vector<std::string>{"name=E"}));
  EXPECT_EQ(root(*env)->getAttributes()->getLength(), 1u);  // the xmlns declaration
}

TEST_F(XmlDom, ObjectsWithoutANodeAreLeftAlone) {
  auto env = tree(kEnv);
  Vorqual::environmentType copy;
  copy = *env;  // assignment drops the DOM association
  EXPECT_EQ(copy._node(), nullptr);
  dl_xml_set_attribute_boolean(copy, "implicit", true);
  EXPECT_FALSE(dl_xml_get_attribute_boolean(copy, "implicit"));
  dl_xml_set_element(copy, "numNodes", 1);
  dl_xml_remove_element(copy, "name");
  EXPECT_EQ(children(root(*env)), (std::vector<std::string>{"name=E"}));
  EXPECT_FALSE(dl_xml_get_attribute_boolean(*env, "implicit"));
}

TEST_F(XmlDom, StringValuesAreTiedToTheirNodes) {
  auto env = tree(kEnv);
  xml_schema::string& name = env->name().get();
  name = "F";
  dl_xml_set_element(*env, "name", name);
  EXPECT_EQ(children(root(*env)), (std::vector<std::string>{"name=F"}));
  EXPECT_EQ(utf8(name._node()->getTextContent()), "F");
  // An attribute node too.
  dl_xml_set_attribute(*env, "label", name);
  ASSERT_NE(name._node(), nullptr);
  EXPECT_EQ(name._node()->getNodeType(), DOMNode::ATTRIBUTE_NODE);
  // A value outside the tree gets the text but no tie.
  xml_schema::string loose("L");
  dl_xml_set_element(*env, "masterEnvironmentHost", loose);
  EXPECT_EQ(loose._node(), nullptr);
  EXPECT_EQ(children(root(*env)).back(), "masterEnvironmentHost=L");
}

TEST_F(XmlDom, ObjectValueGetsAnEmptyElement) {
  auto env = tree(kEnv);
  env->application(Vorqual::applicationType());
  Vorqual::applicationType& app = env->application().get();
  app.prompt("P");
  dl_xml_set_element(*env, "application", app);
  EXPECT_EQ(children(root(*env)), (std::vector<std::string>{"name=E", "application="}));
  ASSERT_NE(app._node(), nullptr);
  EXPECT_EQ(utf8(app._node()->getLocalName()), "application");
}

// ---- date-times

std::unique_ptr<xml_schema::date_time> lexical(const char* text) {
  return std::unique_ptr<xml_schema::date_time>(
      new xml_schema::date_time(std::string(text), nullptr));
}

TEST(XmlDateTime, TimestampToDateTimeIsUtc) {
  dl_timestamp_t ts = {0, 500000};
  auto dt = dl_xml_datetime(&ts);
  EXPECT_EQ(dt->year(), 1970);
  EXPECT_EQ(dt->month(), 1);
  EXPECT_EQ(dt->day(), 1);
  EXPECT_EQ(dt->hours(), 0);
  EXPECT_EQ(dt->minutes(), 0);
  EXPECT_DOUBLE_EQ(dt->seconds(), 0.5);
  ASSERT_TRUE(dt->zone_present());
  EXPECT_EQ(dt->zone_hours(), 0);
  EXPECT_EQ(dt->zone_minutes(), 0);
  dl_timestamp_t back = {7, 7};
  EXPECT_EQ(dl_xml_datetime(*dt, &back), &back);
  EXPECT_EQ(back.sec, 0);
  EXPECT_EQ(back.usec, 500000);
  auto whole = dl_xml_datetime(time_t(1577890800));
  EXPECT_EQ(whole->year(), 2020);
  EXPECT_EQ(whole->hours(), 15);
}

TEST(XmlDateTime, DateTimeToSeconds) {
  struct Case {
    const char* text;
    int64_t sec;
    int usec;
  } cases[] = {
      {"2020-01-01T10:00:00-05:00", 1577890800, 0},
      {"2020-01-01T15:00:00Z", 1577890800, 0},
      {"2020-01-01T20:30:00+05:30", 1577890800, 0},
      {"1969-12-31T23:59:59", -1, 0},
      {"1970-01-01T00:00:00.5Z", 0, 500000},
      {"2001-02-03T04:05:06.123457", 981173106, 123457},
  };
  for (const Case& c : cases) {
    auto dt = lexical(c.text);
    dl_timestamp_t ts = {0, 0};
    dl_xml_datetime(*dt, &ts);
    EXPECT_EQ(ts.sec, c.sec) << c.text;
    EXPECT_EQ(ts.usec, c.usec) << c.text;
    EXPECT_EQ(dl_xml_datetime(*dt), static_cast<time_t>(c.sec)) << c.text;
  }
}

TEST(XmlDateTime, MicrosecondsSurviveARoundTrip) {
  for (int usec : {1, 123457, 999999}) {
    dl_timestamp_t ts = {981173106, usec}, back = {0, 0};
    dl_xml_datetime(*dl_xml_datetime(&ts), &back);
    EXPECT_EQ(back.sec, ts.sec);
    EXPECT_EQ(back.usec, usec);
  }
}

TEST(XmlDateTime, OutOfRangeThrowsAStatus) {
  auto expect_range = [](const std::function<void()>& f) {
    try {
      f();
      ADD_FAILURE() << "no exception";
    } catch (const dl::Status& st) {
      EXPECT_EQ(st.error, -1019);
      EXPECT_EQ(st.warn, 0);
      EXPECT_EQ(st.info, 0);
      EXPECT_EQ(st.pid, dl_getpid());
      EXPECT_EQ(std::string(st.location).rfind("dlxmldom.cpp(dl_xml_datetime):", 0), 0u)
          << st.location;
      EXPECT_STREQ(st.host, dl_hostname());
    }
  };
  expect_range([] { dl_xml_datetime(time_t(1000000000000000000LL)); });
  expect_range([] {
    xml_schema::date_time dt(INT_MIN, 1, 1, 0, 0, 0.0);
    dl_xml_datetime(dt);
  });
  // The standard try block turns it into the status.
  dl::Status st(0);
  try {
    dl_xml_datetime(time_t(1000000000000000000LL));
  }
  DL_XML_CATCH(0, 4032, &st)
  EXPECT_EQ(st.error, -1019);
}

}  // namespace
