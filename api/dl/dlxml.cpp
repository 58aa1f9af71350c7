// The XML parser holder, the mapping of XML exceptions into status records,
// the XML file sniff and URI formatting.

#include "dlxml.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xsd/cxx/tree/error-handler.hxx>
#include <xsd/cxx/xml/dom/bits/error-handler-proxy.hxx>
#include <xsd/cxx/xml/sax/std-input-source.hxx>
#include <xsd/cxx/xml/string.hxx>

#include "dlfile.h"
#include "dllocale.h"
#include "dlsignal.h"
#include "dltrace.h"

using namespace xercesc;

namespace {

typedef xsd::cxx::tree::error_handler<char> Diagnostics;
typedef xsd::cxx::tree::parsing<char> ParsingError;

std::once_flag g_init_once;

// Detaches a stack-held error handler from the parser on every way out.
class HandlerGuard {
 public:
  HandlerGuard(DOMLSParser* parser, DOMErrorHandler* handler) : conf_(parser->getDomConfig()) {
    conf_->setParameter(XMLUni::fgDOMErrorHandler, handler);
  }
  ~HandlerGuard() { conf_->setParameter(XMLUni::fgDOMErrorHandler, (const void*)nullptr); }

 private:
  DOMConfiguration* conf_;
};

// Collects every error of a schema load; warnings are dropped. Errors do not
// stop the load, so that all of them are reported together.
class SchemaErrors : public ErrorHandler {
 public:
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& e) override { add(e); }
  void fatalError(const SAXParseException& e) override { add(e); }
  void resetErrors() override {}

  void add_missing(const char* file) {
    diagnostics_.push_back(xsd::cxx::tree::error<char>(xsd::cxx::tree::severity::error, file, 0,
                                                       0, "schema document could not be loaded"));
  }

  void throw_if_failed() const {
    if (!diagnostics_.empty()) throw ParsingError(diagnostics_);
  }

 private:
  void add(const SAXParseException& e) {
    std::string id = e.getSystemId() ? xsd::cxx::xml::transcode<char>(e.getSystemId()) : "";
    std::string msg = e.getMessage() ? xsd::cxx::xml::transcode<char>(e.getMessage()) : "";
    diagnostics_.push_back(xsd::cxx::tree::error<char>(
        xsd::cxx::tree::severity::error, id, static_cast<unsigned long>(e.getLineNumber()),
        static_cast<unsigned long>(e.getColumnNumber()), msg));
  }

  xsd::cxx::tree::diagnostics<char> diagnostics_;
};

// The folder of a path, resolved; empty when it cannot be resolved.
std::string real_folder(const std::string& path) {
  std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (folder.empty()) folder = "/";
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return std::string();
  std::string out(real);
  free(real);
  return out;
}

// Resolves the includes and imports of a schema load, only to files inside
// the folder of the schema itself: anything else (another folder, a URL)
// fails the load instead of being fetched.
class SchemaFolderResolver : public XMLEntityResolver {
 public:
  explicit SchemaFolderResolver(const std::string& schema_path)
      : folder_(real_folder(schema_path)) {}

  InputSource* resolveEntity(XMLResourceIdentifier* ri) override {
    std::string id = ri->getSystemId() ? xsd::cxx::xml::transcode<char>(ri->getSystemId()) : "";
    std::string base = ri->getBaseURI() ? xsd::cxx::xml::transcode<char>(ri->getBaseURI()) : "";
    std::string path = local_path(id, base);
    char* real = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
    std::string resolved = real ? real : "";
    free(real);
    if (folder_.empty() || resolved.compare(0, folder_.size() + 1, folder_ + "/") != 0) {
      xsd::cxx::tree::diagnostics<char> d;
      d.push_back(xsd::cxx::tree::error<char>(xsd::cxx::tree::severity::error, id, 0, 0,
                                              "schema document outside the schema's folder "
                                              "is not loaded"));
      throw ParsingError(d);
    }
    return new LocalFileInputSource(xsd::cxx::xml::string(resolved).c_str());
  }

 private:
  static std::string strip_file_scheme(const std::string& s) {
    return s.compare(0, 7, "file://") == 0 ? s.substr(7) : s;
  }
  // A file path for the system id, relative to the including document; empty
  // for any other scheme.
  static std::string local_path(const std::string& id, const std::string& base) {
    std::string p = strip_file_scheme(id);
    if (p.empty()) return p;
    size_t colon = p.find(':');
    if (colon != std::string::npos && p.find('/') > colon) return std::string();
    if (p[0] == '/') return p;
    std::string b = strip_file_scheme(base);
    size_t slash = b.rfind('/');
    return slash == std::string::npos ? p : b.substr(0, slash + 1) + p;
  }

  std::string folder_;
};

const char* or_empty(const char* s) { return s ? s : ""; }

// The common fill of every exception but a caught dl::Status.
int fill_status(dl_status_t* status, int error, const char* routine, const char* file, int line,
                const char* buffer, const char* native) {
  if (!status) return error;
  status->error = error;
  status->warn = 0;
  status->info = 0;
  dl_status_stamp(status, or_empty(file), or_empty(routine), line);
  dl_status_text(status->buffer, buffer);
  dl_status_text(status->native_error, native);
  return status->error;
}

int catch_text(const char* text, int debug, int error, dl_status_t* status, const char* routine,
               const char* file, int line) {
  if (debug) dl_trace_msg("   %s: %s", or_empty(routine), text);
  return fill_status(status, error, routine, file, line, text, text);
}

// Transcodes a library message to the local code page for a status.
int catch_xmlch(const XMLCh* msg, int debug, int error, dl_status_t* status, const char* routine,
                const char* file, int line) {
  char* text = XMLString::transcode(msg ? msg : XMLUni::fgZeroLenString);
  int rc = catch_text(text ? text : "", debug, error, status, routine, file, line);
  XMLString::release(&text);
  return rc;
}

}  // namespace

namespace dl {

Xml::Xml() : grammar_pool(nullptr), reader(nullptr), parser(nullptr) {
  std::call_once(g_init_once, &Xml::init);
  try {
    XMLPlatformUtils::Initialize();
  } catch (...) {
  }
}

Xml::~Xml() {
  try {
    if (parser) parser->release();
    delete reader;
    delete grammar_pool;
    XMLPlatformUtils::Terminate();
  } catch (...) {
  }
}

// Holds the process's own platform reference from the first dl::Xml until
// the registered clean-up runs. The once-flag makes two first constructors
// in two threads safe.
void Xml::init() {
  dl::Status status(0);
  try {
    XMLPlatformUtils::Initialize();
  } catch (...) {
  }
  dl_atexit(&Xml::cleanup, "Xml::cleanup", "dl", "", &status);
}

void Xml::cleanup(int parm) {
  if (!dl_signal_safe(parm)) return;
  try {
    XMLPlatformUtils::Terminate();
  } catch (...) {
  }
}

Xml::Document Xml::parse_xml(const char* filename, const char* namespc, const char* schema,
                             bool validate) {
  std::ifstream in;
  if (filename) in.open(filename, std::ios_base::in | std::ios_base::binary);
  Document doc = parse_xml(in, namespc, schema, validate);
  in.close();
  return doc;
}

Xml::Document Xml::parse_xml(std::istream& in, const char* namespc, const char* schema,
                             bool validate) {
  // A stream that failed to open reads as empty input.
  xsd::cxx::xml::sax::std_input_source isrc(in);
  Wrapper4InputSource input(&isrc, false);
  if (!grammar_pool) grammar_pool = new XMLGrammarPoolImpl(XMLPlatformUtils::fgMemoryManager);

  Diagnostics eh;
  xsd::cxx::xml::dom::bits::error_handler_proxy<char> proxy(eh);
  bool created = false;
  if (!parser) {
    DOMImplementation* impl =
        DOMImplementationRegistry::getDOMImplementation(xsd::cxx::xml::string("LS").c_str());
    parser = impl->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                  XMLPlatformUtils::fgMemoryManager, grammar_pool);
    DOMConfiguration* conf = parser->getDomConfig();
    conf->setParameter(XMLUni::fgDOMComments, false);
    conf->setParameter(XMLUni::fgDOMDatatypeNormalization, true);
    conf->setParameter(XMLUni::fgDOMEntities, false);
    conf->setParameter(XMLUni::fgDOMNamespaces, true);
    conf->setParameter(XMLUni::fgDOMElementContentWhitespace, false);
    conf->setParameter(XMLUni::fgDOMValidate, validate);
    conf->setParameter(XMLUni::fgXercesSchema, validate);
    conf->setParameter(XMLUni::fgXercesSchemaFullChecking, validate);
    conf->setParameter(XMLUni::fgXercesDOMHasPSVIInfo, true);
    conf->setParameter(XMLUni::fgXercesCacheGrammarFromParse, true);
    conf->setParameter(XMLUni::fgXercesUseCachedGrammarInParse, true);
    conf->setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
    // Documents never reach outside themselves: no DOCTYPE (so no external
    // entity or DTD), no default entity resolution, and no schema hints
    // followed; the one schema comes from the caller's path.
    conf->setParameter(XMLUni::fgDOMDisallowDoctype, true);
    conf->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    conf->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
    conf->setParameter(XMLUni::fgXercesLoadSchema, false);
    if (schema && *schema) {
      std::string location = dl_xml_format_uri(schema);
      if (namespc && *namespc) {
        location = dl_xml_format_uri(namespc) + " " + location;
        conf->setParameter(XMLUni::fgXercesSchemaExternalSchemaLocation,
                           xsd::cxx::xml::string(location).c_str());
      } else {
        conf->setParameter(XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                           xsd::cxx::xml::string(location).c_str());
      }
    }
    created = true;
  }

  // Once the pool's schema model has been built (parse_xsd made the reader),
  // Xerces-C 3.2 dereferences a null pointer when it keeps type information
  // for an attribute whose type is a named simple type: such an object's
  // parses keep none. Nothing reads that information.
  if (reader) parser->getDomConfig()->setParameter(XMLUni::fgXercesDOMHasPSVIInfo, false);
  HandlerGuard guard(parser, &proxy);
  if (created && schema && *schema) {
    LocalFileInputSource file(xsd::cxx::xml::string(schema).c_str());
    Wrapper4InputSource schema_input(&file, false);
    // A schema that cannot be read loads nothing without a word: say so
    // rather than let a validating parse fail on every element.
    if (!parser->loadGrammar(&schema_input, Grammar::SchemaGrammarType, true) && validate) {
      eh.handle(schema, 0, 0, xsd::cxx::xml::error_handler<char>::severity::error,
                "schema document could not be loaded");
      eh.throw_if_failed<ParsingError>();
    }
  }
  Document doc(proxy.failed() ? nullptr : parser->parse(&input));
  if (proxy.failed()) eh.throw_if_failed<ParsingError>();
  return doc;
}

XSModel* Xml::parse_xsd(const char* filename) {
  if (!filename) throw std::logic_error("parse_xsd: null schema file name");
  if (!grammar_pool) grammar_pool = new XMLGrammarPoolImpl(XMLPlatformUtils::fgMemoryManager);
  if (!reader) {
    reader = new SAX2XMLReaderImpl(XMLPlatformUtils::fgMemoryManager, grammar_pool);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, false);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgXercesSchema, true);
    reader->setFeature(XMLUni::fgXercesSchemaFullChecking, true);
    reader->setFeature(XMLUni::fgXercesDynamic, true);
    reader->setFeature(XMLUni::fgXercesCacheGrammarFromParse, true);
    reader->setProperty(XMLUni::fgXercesScannerName, (void*)XMLUni::fgSGXMLScanner);
  }
  SchemaErrors errors;
  SchemaFolderResolver resolver(filename);
  // The reader is always made here as the library's SAX2 implementation.
  SAX2XMLReaderImpl* impl = static_cast<SAX2XMLReaderImpl*>(reader);
  impl->setErrorHandler(&errors);
  impl->setXMLEntityResolver(&resolver);
  struct Detach {
    SAX2XMLReaderImpl* r;
    ~Detach() {
      r->setErrorHandler(nullptr);
      r->setXMLEntityResolver(nullptr);
    }
  } detach{impl};
  LocalFileInputSource file(xsd::cxx::xml::string(filename).c_str());
  // A file that cannot be read loads nothing without a word: report it.
  if (!reader->loadGrammar(file, Grammar::SchemaGrammarType, true)) errors.add_missing(filename);
  errors.throw_if_failed();
  bool changed = false;
  return grammar_pool->getXSModel(changed);
}

}  // namespace dl

// ---- error mapping

int dl_xml_catch(const dl::Status& e, int debug, int error, dl_status_t* status,
                 const char* routine) {
  if (debug) dl_trace_msg("   %s: %s", or_empty(routine), e.what());
  if (!status) return e.error;
  status->copy(&e);
  return status->error;
}

int dl_xml_catch(const SAXException& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line) {
  return catch_xmlch(e.getMessage(), debug, error, status, routine, file, line);
}

int dl_xml_catch(const XMLException& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line) {
  return catch_xmlch(e.getMessage(), debug, error, status, routine, file, line);
}

int dl_xml_catch(const DOMException& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line) {
  const XMLCh* msg = e.getMessage();
  if (msg && *msg) return catch_xmlch(msg, debug, error, status, routine, file, line);
  char code[16];
  std::snprintf(code, sizeof code, "%d", static_cast<int>(e.code));
  return catch_text(code, debug, error, status, routine, file, line);
}

int dl_xml_catch(const xsd::cxx::tree::exception<char>& e, int debug, int error,
                 dl_status_t* status, const char* routine, const char* file, int line) {
  std::ostringstream printed;
  printed << e;
  std::string text = printed.str();
  if (debug) dl_trace_msg("   %s: %s", or_empty(routine), text.c_str());
  return fill_status(status, error, routine, file, line, e.what(), text.c_str());
}

int dl_xml_catch(const xsd::cxx::xml::invalid_utf8_string&, int debug, int error,
                 dl_status_t* status, const char* routine, const char* file, int line) {
  return catch_text("invalid utf8 string", debug, error, status, routine, file, line);
}

int dl_xml_catch(const std::exception& e, int debug, int error, dl_status_t* status,
                 const char* routine, const char* file, int line) {
  return catch_text(e.what(), debug, error, status, routine, file, line);
}

int dl_xml_catch(const void*, int debug, int error, dl_status_t* status, const char* routine,
                 const char* file, int line) {
  return catch_text("unknown xml exception", debug, error, status, routine, file, line);
}

// ---- files and URIs

extern "C" bool dl_xml_file_is_xml(const char* filename) {
  // Only a regular file is read: opening a named pipe would wait for a writer.
  struct stat st;
  if (!filename || stat(filename, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  dl::Status status(0);
  int handle = dl_iopen(filename, 0, "", 0, &status, __FILE__, __LINE__);
  if (handle <= 0) return false;
  char head[6] = {0};
  bool xml = dl_fgets(handle, head, sizeof head, 0, &status) != nullptr &&
             dl_locale_strnicmp(head, "<?xml", 5) == 0;
  dl_iclose(handle, 0, &status, __FILE__, __LINE__);
  return xml;
}

std::string dl_xml_format_uri(const char* uri) {
  if (!uri) throw std::logic_error("dl_xml_format_uri: null path");
  static const char kUnsafe[] = " <>#%{}|^~[]`;?@=&$";
  std::string out(uri);
  size_t pos = out.find_first_of(kUnsafe);
  while (pos != std::string::npos) {
    char code[4];
    std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(out[pos]));
    out.replace(pos, 1, code);
    pos = out.find_first_of(kUnsafe, pos + 3);
  }
  return out;
}
