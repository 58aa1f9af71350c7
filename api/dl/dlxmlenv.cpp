// Reading and writing whole XML environment documents through the classes
// generated from Vorqual.xsd.

#include "dlxmlenv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include <xsd/cxx/xml/string.hxx>

#include "dlfile.h"

using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

const char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// Elements of type nameType, in every class that has one.
const char* const kNameElements[] = {"name",
                                     "nodeName",
                                     "tableName",
                                     "columnName",
                                     "ownerTableName",
                                     "groupName",
                                     "referenceConstraintName",
                                     "referenceTableName"};

std::string utf8(const XMLCh* s) { return s ? xsd::cxx::xml::transcode<char>(s) : std::string(); }

bool is_name_element(const DOMElement* e) {
  if (utf8(e->getNamespaceURI()) != DL_XML_ENV_NAMESPACE) return false;
  std::string local = utf8(e->getLocalName());
  for (const char* n : kNameElements)
    if (local == n) return true;
  return false;
}

// Why `name` cannot be part of a path, or null when it can.
const char* path_fault(const std::string& name) {
  if (name == "." || name == "..") return "names a folder";
  for (unsigned char c : name) {
    if (c == '/') return "holds a \"/\"";
    if (c < 0x20 || c == 0x7f) return "holds a control character";
  }
  return nullptr;
}

int name_fault(const DOMElement* e, const std::string& name, const char* why, dl_status_t* status) {
  DL_FAIL(status, DL_XML_ENVIRONMENT);
  std::string text = "name \"" + name + "\" " + why + " (element " + utf8(e->getLocalName()) + ")";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  dl_status_text(status->buffer, text.c_str());
  return status->error;
}

// Binds a parsed document; the tree takes it over whatever happens.
int bind(dl::Xml::Document doc, std::unique_ptr<Vorqual::environmentType>* env,
         dl_status_t* status) {
  if (dl_xml_env_check_names(doc.get(), status)) return status->error;
  *env = Vorqual::environment(std::move(doc), xml_schema::flags::keep_dom |
                                                  xml_schema::flags::own_dom |
                                                  xml_schema::flags::dont_initialize);
  return 0;
}

template <typename Source>
int read_env(dl::Xml* xml, Source& source, const char* name, const char* schema, bool validate,
             std::unique_ptr<Vorqual::environmentType>* env, dl_status_t* status) {
  status->clear();
  if (!xml) return DL_NULL_ARG(status, "xml");
  if (!env) return DL_NULL_ARG(status, "env");
  env->reset();
  try {
    bind(xml->parse_xml(source, DL_XML_ENV_NAMESPACE, schema ? schema : "", validate), env, status);
  }
  DL_XML_CATCH(0, DL_XML_ENVIRONMENT, status)
  if (status->error) {
    env->reset();
    if (name) dl_status_text(status->msgs[0], name);
  }
  return status->error;
}

}  // namespace

int dl_xml_env_read(dl::Xml* xml, const char* filename, const char* schema, bool validate,
                    std::unique_ptr<Vorqual::environmentType>* env, dl_status_t* status) {
  if (!filename) {
    status->clear();
    return DL_NULL_ARG(status, "filename");
  }
  return read_env(xml, filename, filename, schema, validate, env, status);
}

int dl_xml_env_read(dl::Xml* xml, std::istream& in, const char* schema, bool validate,
                    std::unique_ptr<Vorqual::environmentType>* env, dl_status_t* status) {
  return read_env(xml, in, nullptr, schema, validate, env, status);
}

int dl_xml_env_check_names(const xercesc::DOMDocument* doc, dl_status_t* status) {
  status->clear();
  if (!doc) return DL_NULL_ARG(status, "doc");
  // Depth-first over the elements, without recursion: documents nest deep.
  const DOMNode* n = doc->getDocumentElement();
  while (n) {
    if (n->getNodeType() == DOMNode::ELEMENT_NODE) {
      const DOMElement* e = static_cast<const DOMElement*>(n);
      if (is_name_element(e)) {
        std::string name = utf8(e->getTextContent());
        if (const char* why = path_fault(name)) return name_fault(e, name, why, status);
      }
      if (const DOMNode* c = e->getFirstChild()) {
        n = c;
        continue;
      }
    }
    while (n && !n->getNextSibling()) n = n->getParentNode();
    if (n) n = n->getNextSibling();
  }
  return 0;
}

xml_schema::namespace_infomap dl_xml_env_namespace_map() {
  xml_schema::namespace_infomap map;
  map[""].name = DL_XML_ENV_NAMESPACE;
  map["xsi"].name = kXsiNamespace;
  return map;
}

int dl_xml_env_write(const Vorqual::environmentType& env, std::ostream& out, dl_status_t* status) {
  status->clear();
  try {
    Vorqual::environment(out, env, dl_xml_env_namespace_map(), "UTF-8");
    if (!out) {
      DL_FAIL(status, DL_XML_ENVIRONMENT);
      dl_status_text(status->buffer, "the document could not be written to its stream");
    }
  }
  DL_XML_CATCH(0, DL_XML_ENVIRONMENT, status)
  return status->error;
}

namespace {

// Writes the whole text: 0, or the errno of the failure (EIO for a short write).
int write_all(int fd, const std::string& text) {
  ssize_t n = dl_posix_write(fd, text.data(), text.size());
  if (n < 0) return errno;
  return static_cast<size_t>(n) == text.size() ? 0 : EIO;
}

int file_fault(dl_status_t* status, int err, const char* filename) {
  DL_SYSERR(status, err);
  dl_status_file_args(status, filename);
  return status->error;
}

}  // namespace

int dl_xml_env_write(const Vorqual::environmentType& env, const char* filename,
                     dl_status_t* status) {
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  std::ostringstream text;
  if (dl_xml_env_write(env, text, status)) {
    dl_status_text(status->msgs[0], filename);
    return status->error;
  }
  std::string tmp = std::string(filename) + ".XXXXXX";
  std::vector<char> path(tmp.begin(), tmp.end());
  path.push_back('\0');
  // mkstemp: O_EXCL and mode 0600 less the umask.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return file_fault(status, errno, filename);
  int err = write_all(fd, text.str());
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(path.data(), filename) != 0) err = errno;
  if (err) {
    unlink(path.data());
    return file_fault(status, err, filename);
  }
  return 0;
}
