// The XML parser holder, the mapping of XML exceptions into status records,
// the XML file sniff and URI formatting.

// dlxml.h first: it sets up the XSD runtime for every later header.
#include "dlxml.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xsd/cxx/xml/string.hxx>

#include "dlutil.h"
#include "../fixtures/dlchild.h"

namespace {

// The catalogue's message number for its XML environment routines.
const int kEnvXmlError = 4032;

const std::string kSchema = std::string(VORQUAL_STAGE_DIR) + "/config/Vorqual.xsd";
const std::string kSample =
    std::string(VORQUAL_SOURCE_DIR) + "/tests/dl/data/xml/environment.xml";

const char kUndeclaredRoot[] = "<?xml version=\"1.0\"?>\n<other/>\n";

// Parses in the standard try block; returns the mapped error (0 on success).
int parse_file(dl::Xml& xml, const std::string& file, bool validate, dl::Status* status,
               dl::Xml::Document* out = nullptr) {
  status->init();
  try {
    dl::Xml::Document doc = xml.parse_xml(file.c_str(), "Vorqual", kSchema.c_str(), validate);
    if (out) *out = std::move(doc);
  }
  DL_XML_CATCH(0, kEnvXmlError, status)
  return status->error;
}

int parse_text(dl::Xml& xml, const std::string& text, bool validate, dl::Status* status,
               const char* schema = kSchema.c_str()) {
  std::istringstream in(text);
  status->init();
  try {
    xml.parse_xml(in, "Vorqual", schema, validate);
  }
  DL_XML_CATCH(0, kEnvXmlError, status)
  return status->error;
}

// Every diagnostic line of a stream parse: ":<line>:<col> error: ...".
void expect_stream_diagnostics(const std::string& native) {
  std::istringstream lines(native);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    unsigned l = 0, c = 0;
    char rest[8] = {0};
    EXPECT_EQ(std::sscanf(line.c_str(), ":%u:%u %6s", &l, &c, rest), 3) << line;
    EXPECT_STREQ(rest, "error:") << line;
  }
  EXPECT_GT(n, 0);
}

std::string location_prefix() { return "dlxml_test.cpp("; }

class XmlParse : public dltest::TempDirTest {};

TEST_F(XmlParse, UndeclaredRootFailsWithDiagnosticsInStatus) {
  std::string file = at("other.xml");
  dltest::write_file(file, kUndeclaredRoot);
  dl::Xml xml;
  dl::Status st(0);
  ASSERT_EQ(parse_file(xml, file, true, &st), kEnvXmlError);
  EXPECT_EQ(st.warn, 0);
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(st.pid, dl_getpid());
  EXPECT_STREQ(st.buffer, "instance document parsing failed");
  expect_stream_diagnostics(st.native_error);
  EXPECT_EQ(std::string(st.location).rfind(location_prefix(), 0), 0u) << st.location;
  EXPECT_EQ(std::string(st.location).find('/'), std::string::npos);
  EXPECT_STREQ(st.host, dl_hostname());
}

TEST_F(XmlParse, MissingFileFailsAsAParse) {
  dl::Xml xml;
  dl::Status st(0);
  ASSERT_EQ(parse_file(xml, at("missing.xml"), true, &st), kEnvXmlError);
  EXPECT_STREQ(st.buffer, "instance document parsing failed");
  expect_stream_diagnostics(st.native_error);
}

TEST_F(XmlParse, SettingsOfTheFirstParseStay) {
  dl::Xml xml;
  dl::Status st(0);
  std::string good = dltest::read_file(kSample);
  EXPECT_EQ(parse_text(xml, good, true, &st), 0) << st.native_error;
  // Validation off and another schema: the first parse's settings stay.
  EXPECT_EQ(parse_text(xml, kUndeclaredRoot, false, &st, "/nonexistent.xsd"), kEnvXmlError);
  ASSERT_NE(xml.get_parser(), nullptr);
}

TEST_F(XmlParse, WithoutValidationUndeclaredRootIsADocument) {
  dl::Xml xml;
  std::istringstream in(kUndeclaredRoot);
  dl::Xml::Document doc = xml.parse_xml(in, "Vorqual", kSchema.c_str(), false);
  ASSERT_TRUE(doc);
  EXPECT_EQ(xsd::cxx::xml::transcode<char>(doc->getDocumentElement()->getTagName()), "other");
}

TEST_F(XmlParse, SampleValidatesAndDocumentOutlivesHolder) {
  dl::Xml::Document doc;
  {
    dl::Xml xml;
    dl::Status st(0);
    ASSERT_EQ(parse_file(xml, kSample, true, &st, &doc), 0) << st.native_error;
  }
  ASSERT_TRUE(doc);
  EXPECT_EQ(xsd::cxx::xml::transcode<char>(doc->getDocumentElement()->getLocalName()),
            "environment");
}

TEST_F(XmlParse, MalformedDocumentFails) {
  dl::Xml xml;
  dl::Status st(0);
  EXPECT_EQ(parse_text(xml, "<environment xmlns=\"Vorqual\"><name>x</environment>", false, &st),
            kEnvXmlError);
  expect_stream_diagnostics(st.native_error);
}

TEST_F(XmlParse, SchemaLocationsAreFormattedAndJoined) {
  struct Case {
    const char* namespc;
    const XMLCh* parameter;
    std::string expected;
  } cases[] = {
      {"Vor qual", xercesc::XMLUni::fgXercesSchemaExternalSchemaLocation,
       "Vor%20qual " + dl_xml_format_uri(at("a b#.xsd").c_str())},
      {"", xercesc::XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
       dl_xml_format_uri(at("a b#.xsd").c_str())},
  };
  for (const Case& c : cases) {
    dl::Xml xml;
    std::istringstream in("<a/>");
    try {  // the schema does not exist: whether that fails does not matter here
      xml.parse_xml(in, c.namespc, at("a b#.xsd").c_str(), false);
    } catch (...) {
    }
    ASSERT_NE(xml.get_parser(), nullptr);
    const void* value = xml.get_parser()->getDomConfig()->getParameter(c.parameter);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(xsd::cxx::xml::transcode<char>(static_cast<const XMLCh*>(value)), c.expected);
  }
}

// Documents never reach outside themselves: an external entity is neither
// fetched nor echoed, with validation on or off.
TEST_F(XmlParse, ExternalEntityIsNeverRead) {
  std::string secret = at("secret.txt");
  dltest::write_file(secret, "MARKER");
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE environment [\n<!ENTITY x SYSTEM \"file://" +
                    secret + "\">\n]>\n<environment xmlns=\"Vorqual\"><name>&x;</name></environment>";
  for (bool validate : {true, false}) {
    dl::Xml xml;
    dl::Status st(0);
    std::istringstream in(doc);
    dl::Xml::Document parsed;
    try {
      parsed = xml.parse_xml(in, "Vorqual", kSchema.c_str(), validate);
    }
    DL_XML_CATCH(0, kEnvXmlError, &st)
    EXPECT_EQ(st.error, kEnvXmlError) << validate;
    EXPECT_FALSE(parsed);
    const ktstatus& k = st;
    std::string all = std::string(k.buffer) + k.native_error + k.context + k.location;
    for (const auto& m : k.msgs) all += m;
    EXPECT_EQ(all.find("MARKER"), std::string::npos) << all;
  }
}

// Schema hints in a document are not followed: only the caller's schema
// validates.
TEST_F(XmlParse, SchemaHintsInTheDocumentAreIgnored) {
  dltest::write_file(at("a.xsd"),
                     "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                     "<xs:element name=\"a\"/></xs:schema>");
  std::string doc =
      "<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"" + at("a.xsd") + "\"/>";
  dl::Xml xml;
  dl::Status st(0);
  EXPECT_EQ(parse_text(xml, doc, true, &st), kEnvXmlError);
  // The same schema given by the caller validates it.
  dl::Xml direct;
  std::istringstream in(doc);
  EXPECT_TRUE(direct.parse_xml(in, "", at("a.xsd").c_str(), true));
}

TEST_F(XmlParse, InternalEntityDeclarationsAreRefused) {
  dl::Xml xml;
  dl::Status st(0);
  std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><a>&b;</a>";
  EXPECT_EQ(parse_text(xml, bomb, false, &st), kEnvXmlError);
}

class XmlSchemaLoad : public dltest::TempDirTest {};

TEST_F(XmlSchemaLoad, ModelHoldsTheEnvironmentTypes) {
  dl::Xml xml;
  xercesc::XSModel* model = xml.parse_xsd(kSchema.c_str());
  ASSERT_NE(model, nullptr);
  for (const char* type : {"environmentType", "applicationType", "nameType", "prompt"}) {
    EXPECT_NE(model->getTypeDefinition(xsd::cxx::xml::string(type).c_str(),
                                       xsd::cxx::xml::string("Vorqual").c_str()),
              nullptr)
        << type;
  }
  // A second load of a schema the pool holds already, here brought in by a
  // validating parse through the same object, keeps serving the model.
  std::istringstream in(dltest::read_file(kSample));
  ASSERT_TRUE(xml.parse_xml(in, "Vorqual", kSchema.c_str(), true));
  EXPECT_NE(xml.parse_xsd(kSchema.c_str()), nullptr);
}

// The reader and the DOM parser share one pool: a schema loaded by the reader
// validates a later parse that names no schema at all.
TEST_F(XmlSchemaLoad, LoadedSchemaServesTheDomParser) {
  dl::Xml xml;
  xml.parse_xsd(kSchema.c_str());
  dl::Status st(0);
  std::string bad = "<environment xmlns=\"Vorqual\"><maxThreads>0</maxThreads></environment>";
  EXPECT_EQ(parse_text(xml, bad, true, &st, ""), kEnvXmlError);
  EXPECT_NE(std::string(st.native_error).find("'0'"), std::string::npos) << st.native_error;
  EXPECT_EQ(parse_text(xml, dltest::read_file(kSample), true, &st, ""), 0) << st.native_error;
}

int load(dl::Xml& xml, const std::string& file, dl::Status* st) {
  st->init();
  try {
    xml.parse_xsd(file.c_str());
  }
  DL_XML_CATCH(0, 4033, st)
  return st->error;
}

const char kSchemaHead[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"T\" "
    "xmlns=\"T\" elementFormDefault=\"qualified\">";

TEST_F(XmlSchemaLoad, NonFatalSchemaErrorsFailTheLoad) {
  std::string file = at("undefined.xsd");
  dltest::write_file(file, std::string(kSchemaHead) +
                               "<xs:element name=\"e\" type=\"missingType\"/></xs:schema>");
  dl::Xml xml;
  dl::Status st(0);
  EXPECT_EQ(load(xml, file, &st), 4033);
  EXPECT_NE(std::string(st.native_error).find("missingType"), std::string::npos)
      << st.native_error;
}

// A schema that cannot be read fails, for the reader and for a validating
// parse, instead of loading nothing in silence.
TEST_F(XmlSchemaLoad, MissingSchemaFails) {
  dl::Xml xml;
  dl::Status st(0);
  EXPECT_EQ(load(xml, at("missing.xsd"), &st), 4033);
  EXPECT_NE(std::string(st.native_error).find("missing.xsd:0:0 error: "), std::string::npos)
      << st.native_error;
  dl::Xml other;
  std::istringstream in("<a/>");
  try {
    other.parse_xml(in, "", at("missing.xsd").c_str(), true);
  }
  DL_XML_CATCH(0, kEnvXmlError, &st)
  EXPECT_EQ(st.error, kEnvXmlError);
  EXPECT_NE(std::string(st.native_error).find("schema document could not be loaded"),
            std::string::npos)
      << st.native_error;
}

TEST_F(XmlSchemaLoad, IncludesResolveOnlyInsideTheSchemaFolder) {
  std::string part = std::string(kSchemaHead) + "<xs:simpleType name=\"t\">"
                     "<xs:restriction base=\"xs:string\"/></xs:simpleType></xs:schema>";
  ASSERT_EQ(mkdir(at("sub").c_str(), 0700), 0);
  dltest::write_file(at("sub/part.xsd"), part);
  dltest::write_file(at("outside.xsd"), part);
  struct Case {
    const char* include;
    bool ok;
  } cases[] = {{"part.xsd", true}, {"../outside.xsd", false}, {"http://localhost:1/x.xsd", false}};
  for (const Case& c : cases) {
    dltest::write_file(at("sub/main.xsd"), std::string(kSchemaHead) +
                                               "<xs:include schemaLocation=\"" + c.include +
                                               "\"/><xs:element name=\"e\" type=\"t\"/>"
                                               "</xs:schema>");
    dl::Xml xml;
    dl::Status st(0);
    EXPECT_EQ(load(xml, at("sub/main.xsd"), &st), c.ok ? 0 : 4033)
        << c.include << ": " << st.native_error;
  }
}

// ---- error mapping

TEST(XmlCatch, MessagesAndCodes) {
  xercesc::DOMException no_message;
  no_message.code = xercesc::DOMException::NOT_FOUND_ERR;
  struct Run {
    std::function<int(dl::Status*)> call;
    const char* text;
  } runs[] = {
      {[&](dl::Status* s) { return dl_xml_catch(no_message, 0, 7, s, "r", "f.cpp", 1); }, "8"},
      {[](dl::Status* s) {
         return dl_xml_catch(xsd::cxx::xml::invalid_utf8_string(), 0, 7, s, "r", "f.cpp", 1);
       },
       "invalid utf8 string"},
      {[](dl::Status* s) {
         return dl_xml_catch(std::runtime_error("boom"), 0, 7, s, "r", "f.cpp", 1);
       },
       "boom"},
      {[](dl::Status* s) {
         return dl_xml_catch(static_cast<const void*>(nullptr), 0, 7, s, "r", "f.cpp", 1);
       },
       "unknown xml exception"},
  };
  for (const Run& r : runs) {
    dl::Status s(0);
    s.data[3] = 42;  // untouched by the fill
    EXPECT_EQ(r.call(&s), 7) << r.text;
    EXPECT_EQ(s.error, 7);
    EXPECT_STREQ(s.buffer, r.text);
    EXPECT_STREQ(s.native_error, r.text);
    EXPECT_STREQ(s.location, "f.cpp(r):1");
    EXPECT_EQ(s.data[3], 42);
  }
}

TEST(XmlCatch, XercesMessagesAreTranscoded) {
  dl::Xml xml;  // the platform must be up before a Xerces exception is made
  xercesc::DOMException e(xercesc::DOMException::NOT_FOUND_ERR, 0,
                          xercesc::XMLPlatformUtils::fgMemoryManager);
  dl::Status st(0);
  EXPECT_EQ(dl_xml_catch(e, 0, 9, &st, "r", "f.cpp", 2), 9);
  EXPECT_GT(std::strlen(st.buffer), 1u);
  EXPECT_STREQ(st.buffer, st.native_error);
}

TEST(XmlCatch, CaughtStatusIsCopiedWhole) {
  dl::Status thrown(0);
  thrown.error = -1019;
  thrown.data64[2] = 5;
  dl_status_text(thrown.context, "ctx");
  dl::Status st(0);
  EXPECT_EQ(dl_xml_catch(thrown, 0, kEnvXmlError, &st, "r"), -1019);
  EXPECT_EQ(st.error, -1019);
  EXPECT_EQ(st.data64[2], 5);
  EXPECT_STREQ(st.context, "ctx");
}

TEST(XmlCatch, LocationDropsTheFolderAndTextsAreCut) {
  struct Case {
    const char* file;
    const char* location;
  } cases[] = {{"/a/b/src.cpp", "src.cpp(fn):12"}, {"src.cpp", "src.cpp(fn):12"}};
  std::string long_text(300, 'x');
  for (const Case& c : cases) {
    dl::Status st(0);
    dl_xml_catch(std::runtime_error(long_text), 0, 5, &st, "fn", c.file, 12);
    EXPECT_STREQ(st.location, c.location);
    EXPECT_EQ(std::strlen(st.buffer), 255u);
    EXPECT_EQ(std::strlen(st.native_error), 255u);
  }
}

TEST(XmlCatch, TreeExceptionGivesShortAndPrintedDescriptions) {
  xsd::cxx::tree::diagnostics<char> d;
  d.push_back(xsd::cxx::tree::error<char>(xsd::cxx::tree::severity::error, "f.xml", 3, 4, "bad"));
  d.push_back(
      xsd::cxx::tree::error<char>(xsd::cxx::tree::severity::warning, "f.xml", 5, 6, "odd"));
  dl::Status st(0);
  dl_xml_catch(xsd::cxx::tree::parsing<char>(d), 0, 5, &st, "fn", "x.cpp", 1);
  EXPECT_STREQ(st.buffer, "instance document parsing failed");
  EXPECT_STREQ(st.native_error, "f.xml:3:4 error: bad\nf.xml:5:6 warning: odd");
  dl_xml_catch(xsd::cxx::tree::parsing<char>(), 0, 5, &st, "fn", "x.cpp", 1);
  EXPECT_STREQ(st.native_error, "instance document parsing failed");
}

// ---- files and URIs

TEST_F(XmlParse, FileSniffWantsTheDeclarationFirst) {
  struct Case {
    std::string content;
    bool xml;
  } cases[] = {
      {"<?xml version=\"1.0\"?><a/>", true},
      {"<?XML version=\"1.0\"?><a/>", true},
      {"<?xml", true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", false},
      {"\n<?xml version=\"1.0\"?><a/>", false},
      {" <?xml version=\"1.0\"?><a/>", false},
      {"<?xm", false},
      {"<a/>", false},
      {"", false},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = at("f" + std::to_string(i++));
    dltest::write_file(name, c.content);
    EXPECT_EQ(dl_xml_file_is_xml(name.c_str()), c.xml) << c.content;
  }
  EXPECT_FALSE(dl_xml_file_is_xml(at("missing").c_str()));
  EXPECT_FALSE(dl_xml_file_is_xml(nullptr));
  // Neither a folder nor a named pipe without a writer is read (or waited on).
  EXPECT_FALSE(dl_xml_file_is_xml(dir_.c_str()));
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(dl_xml_file_is_xml(at("pipe").c_str()));
}

TEST(XmlUri, UnsafeCharactersAreEncodedOnce) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/tmp/a b#%.xsd", "/tmp/a%20b%23%25.xsd"},
      {"/tmp/plain/Vorqual.xsd", "/tmp/plain/Vorqual.xsd"},
      {"%%", "%25%25"},
      {"<>{}|^~[]`;?@=&$", "%3C%3E%7B%7D%7C%5E%7E%5B%5D%60%3B%3F%40%3D%26%24"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dl_xml_format_uri(c.in), c.out) << c.in;
  EXPECT_THROW(dl_xml_format_uri(nullptr), std::logic_error);
}

// ---- platform life

// The first objects of a process may be made by several threads at once;
// the registered clean-up and the objects' own references end in any order.
TEST(XmlPlatform, ConcurrentFirstObjectsAndExitCleanUp) {
  dltest::in_child(
      [] {
        static dl::Xml kept;  // destroyed after exit starts
        std::vector<std::thread> threads;
        std::atomic<int> parsed{0};
        for (int i = 0; i < 4; ++i)
          threads.emplace_back([&parsed] {
            dl::Xml xml;
            std::istringstream in("<a/>");
            if (xml.parse_xml(in, "", "", false)) ++parsed;
          });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(parsed.load(), 4);
        std::istringstream in("<b/>");
        EXPECT_TRUE(kept.parse_xml(in, "", "", false));
      },
      true);
}

}  // namespace
