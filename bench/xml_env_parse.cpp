// Reading an XML environment of 1,000 tables of 50 columns: parsed,
// validated against Vorqual.xsd and bound to the environment classes, with a
// fresh dl::Xml per read (as each connect does) and with one reused; beside
// it libxml2 parsing and validating the same file with its schema parsed once.
// The schema is taken from VORQUAL_XSD, else from the source tree.

// dlxml.h first (through dlxmlenv.h): it sets up the XSD runtime.
#include "dlxmlenv.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>


namespace {

const int kTables = 1000;
const int kColumns = 50;

std::string schema_path() {
  if (const char* p = std::getenv("VORQUAL_XSD")) return p;
  std::string here = __FILE__;
  std::string dir = here.substr(0, here.rfind('/') + 1);
  return dir + "../api/dl/Vorqual.xsd";
}

std::string make_document() {
  std::ostringstream d;
  d << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<environment xmlns=\"Vorqual\" number=\"1\">\n  <name>BENCH</name>\n  <databases>\n"
       "    <database number=\"1\">\n      <name>DB</name>\n      <nodes>\n"
       "        <node type=\"FILE\"><indexDirectory>/data/idx</indexDirectory></node>\n"
       "      </nodes>\n      <tables>\n";
  int col = 0;
  for (int t = 1; t <= kTables; ++t) {
    d << "        <table number=\"" << t << "\" type=\"TABLE\">\n          <name>T" << t
      << "</name>\n          <nodes><node><physical>/data/t" << t
      << ".dat</physical></node></nodes>\n          <indexes><index type=\"VORQUAL\">"
         "<name>I1</name><vorqualSettings><options>KEYWORDING PROXIMITY</options>"
         "</vorqualSettings><indexComponents><indexComponent><columnName>C1</columnName>"
         "</indexComponent></indexComponents></index></indexes>\n          <columns>\n";
    for (int c = 1; c <= kColumns; ++c) {
      d << "            <column number=\"" << ++col << "\"><name>C" << c << "</name><datatype>"
        << (c % 3 == 0   ? "INTEGER"
            : c % 3 == 1 ? "CHARACTER"
                         : "ANSI DATE")
        << "</datatype><length>"
        << (c % 3 == 0   ? 4
            : c % 3 == 1 ? 32
                         : 8)
        << "</length><statistics><cardinality>" << c * 10
        << "</cardinality></statistics></column>\n";
    }
    d << "          </columns>\n        </table>\n";
  }
  d << "      </tables>\n    </database>\n  </databases>\n</environment>\n";
  return d.str();
}

// The document, written once per process into a private temporary file.
struct Sample {
  std::string path;
  size_t size = 0;
  Sample() {
    char templ[] = "/tmp/vqbench_env_XXXXXX";
    int fd = mkstemp(templ);
    if (fd < 0) std::abort();
    std::string text = make_document();
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
    path = templ;
    size = text.size();
  }
  ~Sample() { unlink(path.c_str()); }
};

const Sample& sample() {
  static Sample s;
  return s;
}

void read_once(dl::Xml* xml, benchmark::State& state) {
  std::unique_ptr<Vorqual::environmentType> env;
  dl::Status st(0);
  if (dl_xml_env_read(xml, sample().path.c_str(), schema_path().c_str(), true, &env, &st)) {
    state.SkipWithError(st.native_error[0] ? st.native_error : st.buffer);
    return;
  }
  benchmark::DoNotOptimize(env->databases()->database()[0].tables()->table().size());
}

void BM_XmlEnvFreshXml(benchmark::State& state) {
  for (auto _ : state) {
    dl::Xml xml;
    read_once(&xml, state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size));
}
BENCHMARK(BM_XmlEnvFreshXml)->Unit(benchmark::kMillisecond);

void BM_XmlEnvReusedXml(benchmark::State& state) {
  dl::Xml xml;
  for (auto _ : state) read_once(&xml, state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size));
}
BENCHMARK(BM_XmlEnvReusedXml)->Unit(benchmark::kMillisecond);

// Parse and validate only, without the binding: the share the classes add.
void BM_XmlEnvReusedParseOnly(benchmark::State& state) {
  dl::Xml xml;
  for (auto _ : state) {
    dl::Xml::Document doc =
        xml.parse_xml(sample().path.c_str(), "Vorqual", schema_path().c_str(), true);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size));
}
BENCHMARK(BM_XmlEnvReusedParseOnly)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParseValidate(benchmark::State& state) {
  xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(schema_path().c_str());
  xmlSchemaPtr schema = pctx ? xmlSchemaParse(pctx) : nullptr;
  xmlSchemaValidCtxtPtr vctx = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
  if (!vctx) state.SkipWithError("schema not parsed");
  for (auto _ : state) {
    if (!vctx) break;
    xmlDocPtr doc = xmlReadFile(sample().path.c_str(), nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    if (!doc || xmlSchemaValidateDoc(vctx, doc) != 0) {
      state.SkipWithError("libxml2 did not validate the document");
      xmlFreeDoc(doc);
      break;
    }
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size));
  if (vctx) xmlSchemaFreeValidCtxt(vctx);
  if (schema) xmlSchemaFree(schema);
  if (pctx) xmlSchemaFreeParserCtxt(pctx);
}
BENCHMARK(BM_Libxml2ParseValidate)->Unit(benchmark::kMillisecond);

}  // namespace
