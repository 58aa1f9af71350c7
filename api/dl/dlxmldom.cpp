// DOM editing of the nodes behind schema objects, and conversions between
// timestamps and XML Schema date-times.

#include "dlxml.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

#include <xsd/cxx/xml/string.hxx>

using namespace xercesc;

namespace {

typedef xsd::cxx::xml::string XStr;

std::string utf8(const XMLCh* s) { return s ? xsd::cxx::xml::transcode<char>(s) : std::string(); }

bool has_namespace(const DOMNode* node) {
  const XMLCh* ns = node->getNamespaceURI();
  return ns && *ns;
}

// The element behind a schema object, or null.
DOMElement* element_of(const xml_schema::type& type) {
  DOMNode* n = const_cast<xml_schema::type&>(type)._node();
  if (!n || n->getNodeType() != DOMNode::ELEMENT_NODE) return nullptr;
  return static_cast<DOMElement*>(n);
}

DOMNode* node_of(xml_schema::type& type) { return type._node(); }

DOMDocument* document_of(DOMNode* node) {
  if (node->getNodeType() == DOMNode::DOCUMENT_NODE) return static_cast<DOMDocument*>(node);
  return node->getOwnerDocument();
}

// Ties a schema object to a DOM node of its own tree. The runtime takes an
// object without a container for a document root and would take over the
// document, so only a member of a tree tied to this same document is tied.
void tie(xml_schema::type& value, DOMNode* node) {
  if (!node || !value._container()) return;
  const DOMNode* root = value._root()->_node();
  if (!root || root->getOwnerDocument() != node->getOwnerDocument()) return;
  value._node(node);
}

DOMElement* create_element(DOMNode* node, const char* name) {
  DOMDocument* doc = document_of(node);
  if (has_namespace(node))
    return doc->createElementNS(node->getNamespaceURI(),
                                XStr(dl_xml_namespace_prefix(node, name)).c_str());
  return doc->createElement(XStr(name).c_str());
}

// The first child element whose node name equals `name` as given or as
// qualified with the node's prefix, the name create_element gives it; so a
// prefixed document does not grow a second child on a second set.
DOMElement* find_child(DOMNode* node, const char* name) {
  XStr xname(name), qname(dl_xml_namespace_prefix(node, name));
  for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
    if (c->getNodeType() == DOMNode::ELEMENT_NODE &&
        (XMLString::equals(c->getNodeName(), xname.c_str()) ||
         XMLString::equals(c->getNodeName(), qname.c_str())))
      return static_cast<DOMElement*>(c);
  return nullptr;
}

std::string decimal(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return text;
}

[[noreturn]] void throw_range(const char* routine, int line) {
  dl::Status st(0);
  dl_status_fail(&st, DL_CONV_DATE_RANGE, __FILE__, routine, line);
  throw st;
}

}  // namespace

// ---- names and attributes

std::string dl_xml_namespace_prefix(const DOMNode* node, const char* name) {
  if (!has_namespace(node)) return name;
  const XMLCh* prefix = node->lookupPrefix(node->getNamespaceURI());
  if (!prefix || !*prefix) return name;
  return utf8(prefix) + ":" + name;
}

std::string dl_xml_get_attribute(const DOMElement* element, const char* name) {
  XStr xname(name);
  if (has_namespace(element))
    return utf8(element->getAttributeNS(element->getNamespaceURI(), xname.c_str()));
  return utf8(element->getAttribute(xname.c_str()));
}

bool dl_xml_get_attribute_boolean(const xml_schema::type& type, const char* name) {
  const DOMElement* element = element_of(type);
  return element && dl_xml_get_attribute(element, name) == "true";
}

DOMAttr* dl_xml_set_attribute(DOMElement* element, const char* name, const char* value) {
  XStr xname(name), xvalue(value);
  if (has_namespace(element)) {
    const XMLCh* ns = element->getNamespaceURI();
    element->setAttributeNS(ns, XStr(dl_xml_namespace_prefix(element, name)).c_str(),
                            xvalue.c_str());
    return element->getAttributeNodeNS(ns, xname.c_str());
  }
  element->setAttribute(xname.c_str(), xvalue.c_str());
  return element->getAttributeNode(xname.c_str());
}

void dl_xml_set_attribute(xml_schema::type& type, const char* name, int64_t value) {
  if (DOMElement* element = element_of(type))
    dl_xml_set_attribute(element, name, decimal(value).c_str());
}

void dl_xml_set_attribute(xml_schema::type& type, const char* name, xml_schema::string& value) {
  if (DOMElement* element = element_of(type))
    tie(value, dl_xml_set_attribute(element, name, value.c_str()));
}

void dl_xml_set_attribute_boolean(xml_schema::type& type, const char* name, bool value) {
  if (DOMElement* element = element_of(type))
    dl_xml_set_attribute(element, name, value ? "true" : "false");
}

void dl_xml_remove_attribute(DOMElement* element, const char* name) {
  XStr xname(name);
  if (has_namespace(element))
    element->removeAttributeNS(element->getNamespaceURI(), xname.c_str());
  else
    element->removeAttribute(xname.c_str());
}

void dl_xml_remove_attribute(xml_schema::type& type, const char* name) {
  if (DOMElement* element = element_of(type)) dl_xml_remove_attribute(element, name);
}

// ---- child elements

DOMElement* dl_xml_set_element(DOMNode* node, const char* name) {
  DOMElement* child = create_element(node, name);
  node->appendChild(child);
  return child;
}

DOMElement* dl_xml_set_element(DOMNode* node, const char* name, const char* value) {
  XStr xvalue(value);
  if (DOMElement* child = find_child(node, name)) {
    DOMNode* first = child->getFirstChild();
    // An element without content gets the text, so that a value derived for
    // an empty element reaches the DOM; other content is left alone.
    if (!first)
      child->appendChild(document_of(node)->createTextNode(xvalue.c_str()));
    else if (first->getNodeType() == DOMNode::TEXT_NODE)
      first->setNodeValue(xvalue.c_str());
    return child;
  }
  DOMElement* child = create_element(node, name);
  child->appendChild(document_of(node)->createTextNode(xvalue.c_str()));
  node->appendChild(child);
  return child;
}

void dl_xml_set_element(xml_schema::type& type, const char* name, int64_t value) {
  if (DOMNode* node = node_of(type)) dl_xml_set_element(node, name, decimal(value).c_str());
}

void dl_xml_set_element(xml_schema::type& type, const char* name, xml_schema::string& value) {
  if (DOMNode* node = node_of(type)) tie(value, dl_xml_set_element(node, name, value.c_str()));
}

void dl_xml_set_element(xml_schema::type& type, const char* name, xml_schema::type& value) {
  if (DOMNode* node = node_of(type)) tie(value, dl_xml_set_element(node, name));
}

void dl_xml_remove_element(DOMNode* node, const char* name) {
  // The removed node stays owned by its document until that is released.
  if (DOMElement* child = find_child(node, name)) node->removeChild(child);
}

void dl_xml_remove_element(xml_schema::type& type, const char* name) {
  if (DOMNode* node = node_of(type)) dl_xml_remove_element(node, name);
}

// ---- date-times

std::unique_ptr<xml_schema::date_time> dl_xml_datetime(const dl_timestamp_t* ts) {
  time_t sec = static_cast<time_t>(ts->sec);
  struct tm tm;
  if (!dl_gmtime(&sec, &tm)) throw_range(__func__, __LINE__);
  double seconds = tm.tm_sec + ts->usec / 1000000.0;
  return std::unique_ptr<xml_schema::date_time>(new xml_schema::date_time(
      tm.tm_year + 1900, static_cast<unsigned short>(tm.tm_mon + 1),
      static_cast<unsigned short>(tm.tm_mday), static_cast<unsigned short>(tm.tm_hour),
      static_cast<unsigned short>(tm.tm_min), seconds, 0, 0));
}

std::unique_ptr<xml_schema::date_time> dl_xml_datetime(time_t t) {
  dl_timestamp_t ts = {static_cast<int64_t>(t), 0};
  return dl_xml_datetime(&ts);
}

dl_timestamp_t* dl_xml_datetime(const xml_schema::date_time& dt, dl_timestamp_t* ts) {
  // A year or seconds value that the broken-down time cannot hold (possible
  // in a document read without validation) is out of range, not undefined.
  double seconds = dt.seconds();
  if (dt.year() < INT_MIN + 1900 || !(seconds >= 0 && seconds < 62))
    throw_range(__func__, __LINE__);
  struct tm tm = {};
  tm.tm_year = dt.year() - 1900;
  tm.tm_mon = dt.month() - 1;
  tm.tm_mday = dt.day();
  tm.tm_hour = dt.hours();
  tm.tm_min = dt.minutes();
  tm.tm_sec = static_cast<int>(seconds);
  tm.tm_isdst = -1;
  time_t t = dl_timegm(&tm);
  if (t == -1 && errno == ERANGE) throw_range(__func__, __LINE__);
  if (dt.zone_present()) t -= dt.zone_hours() * 3600 + dt.zone_minutes() * 60;
  ts->sec = t;
  // Truncated to the microsecond; the small addend forgives the binary
  // representation of a fraction (12.123457 is stored as 12.1234569999...).
  ts->usec = static_cast<int>(std::floor((seconds - std::floor(seconds)) * 1000000.0 + 1e-3));
  if (ts->usec > 999999) ts->usec = 999999;
  return ts;
}

time_t dl_xml_datetime(const xml_schema::date_time& dt) {
  dl_timestamp_t ts;
  return dl_xml_datetime(dt, &ts)->sec;
}
