// XML support: the parser holder through which every XML document is parsed
// and every schema loaded, the mapping of XML exceptions into status records,
// DOM editing helpers for the nodes behind schema objects, and date-times.
// A dl::Xml (with its parser, reader and pool), a DOM document and the schema
// tree tied to it are used by one thread at a time; nothing here locks.
#ifndef VORQUAL_DLXML_H
#define VORQUAL_DLXML_H

// The XSD runtime picks its smart pointers by this switch when its headers are
// first seen, and the generated classes are built with it: include this header
// before any XSD runtime header.
#ifndef XSD_CXX11
#define XSD_CXX11
#endif

#include <cstdint>
#include <ctime>
#include <istream>
#include <memory>
#include <string>
#include <type_traits>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/framework/psvi/XSModel.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/XMLException.hpp>

// The XML Schema built-in types of the tree mapping (namespace xml_schema),
// generated at build time; the environment schema's classes use the same.
#include "xml_schema.hxx"

#include "dlcommon.h"
#include "dltime.h"

static_assert(std::is_same<xsd::cxx::xml::dom::unique_ptr<xercesc::DOMDocument>,
                           std::unique_ptr<xercesc::DOMDocument,
                                           xsd::cxx::xml::dom::deleter<xercesc::DOMDocument>>>::value,
              "an XSD runtime header was included before dlxml.h");

namespace dl {

// Holds, for one user, a DOM parser and a SAX2 reader that share one grammar
// pool, so that a schema compiled once serves every later parse.
class Xml {
 public:
  typedef xsd::cxx::xml::dom::unique_ptr<xercesc::DOMDocument> Document;

  Xml();
  ~Xml();
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  // Parses a file (a file that cannot be opened reads as empty input) or a
  // stream into a DOM document that belongs to the caller. `namespc` may be
  // null or empty; `schema` empty means no schema location. The namespace,
  // schema and validate switch of the first parse stay in force for every
  // later parse through this object. Throws xsd::cxx::tree::parsing<char>
  // with every diagnostic when the parser reports an error.
  Document parse_xml(const char* filename, const char* namespc, const char* schema,
                     bool validate);
  Document parse_xml(std::istream& in, const char* namespc, const char* schema, bool validate);

  // Loads a schema file into the grammar pool and returns the pool's model of
  // every schema loaded so far; the model lives as long as this object.
  // Throws xsd::cxx::tree::parsing<char> with every schema error (warnings
  // dropped), for a file that cannot be read, and for an include or import
  // outside the schema's own folder, which is never fetched.
  xercesc::XSModel* parse_xsd(const char* filename);

  // The DOM parser, null before the first parse_xml.
  xercesc::DOMLSParser* get_parser() { return parser; }

 private:
  static void init();
  static void cleanup(int parm);

  xercesc::XMLGrammarPool* grammar_pool;
  xercesc::SAX2XMLReader* reader;
  xercesc::DOMLSParser* parser;
};

}  // namespace dl

// ---- error mapping
// Each fills `status` from the caught exception with the caller's message
// number `error` (the dl::Status form copies the caught status whole), writes
// one trace line when `debug` is non-zero and returns the status's error.
// `file` is the caller's source file (its folder is dropped in location).
int dl_xml_catch(const dl::Status& e, int debug, int error, dl_status_t* status,
                 const char* routine);
int dl_xml_catch(const xercesc::SAXException& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line);
int dl_xml_catch(const xercesc::XMLException& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line);
int dl_xml_catch(const xercesc::DOMException& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line);
int dl_xml_catch(const xsd::cxx::tree::exception<char>& e, int debug, int error,
                 dl_status_t* status, const char* routine, const char* file, int line);
int dl_xml_catch(const xsd::cxx::xml::invalid_utf8_string& e, int debug, int error,
                 dl_status_t* status, const char* routine, const char* file, int line);
int dl_xml_catch(const std::exception& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line);
// Anything else; callers pass null.
int dl_xml_catch(const void* e, int debug, int error, dl_status_t* status, const char* routine,
                 const char* file, int line);

// The handlers of the standard try block, in their required order:
//   try { ... } DL_XML_CATCH(debug, 4032, status)
// Each handler leaves the mapped error in `status`; code after the block
// tests status->error.
#define DL_XML_CATCH(debug, error, status)                                              \
  catch (const dl::Status& e_) {                                                        \
    dl_xml_catch(e_, (debug), (error), (status), __func__);                             \
  }                                                                                     \
  catch (const xercesc::SAXException& e_) {                                             \
    dl_xml_catch(e_, (debug), (error), (status), __func__, __FILE__, __LINE__);         \
  }                                                                                     \
  catch (const xercesc::XMLException& e_) {                                             \
    dl_xml_catch(e_, (debug), (error), (status), __func__, __FILE__, __LINE__);         \
  }                                                                                     \
  catch (const xercesc::DOMException& e_) {                                             \
    dl_xml_catch(e_, (debug), (error), (status), __func__, __FILE__, __LINE__);         \
  }                                                                                     \
  catch (const xsd::cxx::tree::exception<char>& e_) {                                   \
    dl_xml_catch(e_, (debug), (error), (status), __func__, __FILE__, __LINE__);         \
  }                                                                                     \
  catch (const xsd::cxx::xml::invalid_utf8_string& e_) {                                \
    dl_xml_catch(e_, (debug), (error), (status), __func__, __FILE__, __LINE__);         \
  }                                                                                     \
  catch (const std::exception& e_) {                                                    \
    dl_xml_catch(e_, (debug), (error), (status), __func__, __FILE__, __LINE__);         \
  }                                                                                     \
  catch (...) {                                                                         \
    dl_xml_catch(static_cast<const void*>(nullptr), (debug), (error), (status), __func__, \
                 __FILE__, __LINE__);                                                   \
  }

// ---- files and URIs
// True when the file's first five bytes are "<?xml" in any letter case; any
// failure to open or read gives false.
extern "C" bool dl_xml_file_is_xml(const char* filename);
// The path with each of " <>#%{}|^~[]`;?@=&$" percent-encoded once.
// A null path throws std::logic_error.
std::string dl_xml_format_uri(const char* uri);

// ---- DOM editing (names and values are UTF-8)
// A "type" is a schema object; the routines taking one do nothing (the
// boolean read gives false) when it has no DOM node. Attributes written on an
// element that has a namespace go into that namespace with its prefix.
std::string dl_xml_namespace_prefix(const xercesc::DOMNode* node, const char* name);
std::string dl_xml_get_attribute(const xercesc::DOMElement* element, const char* name);
bool dl_xml_get_attribute_boolean(const xml_schema::type& type, const char* name);
xercesc::DOMAttr* dl_xml_set_attribute(xercesc::DOMElement* element, const char* name,
                                       const char* value);
void dl_xml_set_attribute(xml_schema::type& type, const char* name, int64_t value);
// Also ties `value` to the attribute node when it belongs to the same tree.
void dl_xml_set_attribute(xml_schema::type& type, const char* name, xml_schema::string& value);
void dl_xml_set_attribute_boolean(xml_schema::type& type, const char* name, bool value);
// Appends a new empty child element, always.
xercesc::DOMElement* dl_xml_set_element(xercesc::DOMNode* node, const char* name);
// Sets the text of the first child named `name` (the qualified node name),
// creating the child at the end when there is none.
xercesc::DOMElement* dl_xml_set_element(xercesc::DOMNode* node, const char* name,
                                        const char* value);
void dl_xml_set_element(xml_schema::type& type, const char* name, int64_t value);
// Also ties `value` to the child element when it belongs to the same tree.
void dl_xml_set_element(xml_schema::type& type, const char* name, xml_schema::string& value);
// Appends a new empty child element and ties `value` to it; the value's
// content is not written into the DOM.
void dl_xml_set_element(xml_schema::type& type, const char* name, xml_schema::type& value);
void dl_xml_remove_attribute(xercesc::DOMElement* element, const char* name);
void dl_xml_remove_attribute(xml_schema::type& type, const char* name);
void dl_xml_remove_element(xercesc::DOMNode* node, const char* name);
void dl_xml_remove_element(xml_schema::type& type, const char* name);

// ---- date-times
// Timestamp to a UTC date-time; throws a dl::Status -1019 when the seconds
// cannot be broken down.
std::unique_ptr<xml_schema::date_time> dl_xml_datetime(const dl_timestamp_t* ts);
std::unique_ptr<xml_schema::date_time> dl_xml_datetime(time_t t);
// Date-time (without zone taken as UTC) to seconds and microseconds since the
// epoch; throws a dl::Status -1019 when out of range of the time type.
dl_timestamp_t* dl_xml_datetime(const xml_schema::date_time& dt, dl_timestamp_t* ts);
time_t dl_xml_datetime(const xml_schema::date_time& dt);

#endif
