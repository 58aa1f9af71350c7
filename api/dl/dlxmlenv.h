// The XML environment document: reading a file or stream into the tree of the
// environment schema's classes (its DOM kept and owned by the tree) and
// writing a tree back as an indented UTF-8 document, each failure mapped into
// a status record. For the catalogue's XML environment driver and writer.
// One thread at a time per dl::Xml and per tree; nothing here locks.
#ifndef VORQUAL_DLXMLENV_H
#define VORQUAL_DLXMLENV_H

// dlxml.h first: it sets up the XSD runtime for the generated header.
#include "dlxml.h"

#include <iosfwd>
#include <memory>

#include "Vorqual.hxx"

// The document namespace; every failure here is DL_XML_ENVIRONMENT.
#define DL_XML_ENV_NAMESPACE "Vorqual"

// Parses an environment through `xml` (namespace "Vorqual", the schema file
// `schema`, validation as `validate` asks; the first parse through an object
// fixes these for it), refuses names that cannot stand in a file name, and
// reads the document into `*env` with the DOM kept and owned by the tree.
// Returns 0, or the status's error (DL_XML_ENVIRONMENT) with *env empty and
// the document released. The file name goes to the status's msgs[0].
int dl_xml_env_read(dl::Xml* xml, const char* filename, const char* schema, bool validate,
                    std::unique_ptr<Vorqual::environmentType>* env, dl_status_t* status);
int dl_xml_env_read(dl::Xml* xml, std::istream& in, const char* schema, bool validate,
                    std::unique_ptr<Vorqual::environmentType>* env, dl_status_t* status);

// Fails with DL_XML_ENVIRONMENT when an element holding a name (name,
// nodeName, tableName ...) in the document namespace is ".", "..", holds a
// "/" or a control character: names become parts of file paths. The
// validating parse refuses all of these but the dot names already.
int dl_xml_env_check_names(const xercesc::DOMDocument* doc, dl_status_t* status);

// The writer's namespace map: "Vorqual" as the default namespace and the
// prefix "xsi" for the XML Schema instance namespace.
xml_schema::namespace_infomap dl_xml_env_namespace_map();

// Writes `env` to `out` as a UTF-8 document with an XML declaration,
// indented, with the writer's namespace map.
int dl_xml_env_write(const Vorqual::environmentType& env, std::ostream& out, dl_status_t* status);
// The same into the file `filename`, replaced whole: the document is written
// to a new file of mode 0600 (less the umask) beside it, which then takes the
// name; database logins are written as element text, so no one else may
// read it. On failure the old file is left as it was.
int dl_xml_env_write(const Vorqual::environmentType& env, const char* filename,
                     dl_status_t* status);

#endif
