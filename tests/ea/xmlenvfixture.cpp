// Builders and the opener of small XML environment documents.
#include "xmlenvfixture.h"

#include <cstring>
#include <stdexcept>

#include "dlmem.h"

namespace xmltest {

namespace {

std::string element(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + text + "</" + name + ">";
}

[[noreturn]] void missing(const char* what, const char* name) {
  std::string text = std::string("fixture: no ") + what + " " + (name ? name : "(first)");
  ADD_FAILURE() << text;
  throw std::runtime_error(text);
}

}  // namespace

std::string env_doc(const std::string& body) {
  return "<environment xmlns=\"Vorqual\">" + body + "</environment>";
}

std::string env_nodes(const std::vector<EnvNode>& nodes) {
  std::string out = "<nodes>";
  for (const auto& n : nodes) {
    out += "<node>";
    if (!n.type.empty()) out += element("type", n.type);
    if (!n.name.empty()) out += element("name", n.name);
    out += "</node>";
  }
  return out + "</nodes>";
}

std::string db_doc(const std::string& name, const std::string& tables, const std::string& nodes,
                   const std::string& extra) {
  std::string out = "<database>" + element("name", name) + element("nodes", nodes) + extra;
  if (!tables.empty()) out += element("tables", tables);
  return out + "</database>";
}

std::string dbs_doc(const std::string& dbs) { return element("databases", dbs); }

std::string tbl_doc(const std::string& name, const std::string& body) {
  return "<table>" + element("name", name) + body + "</table>";
}

std::string col_doc(const std::string& name, const std::string& datatype, int length,
                    const std::string& extra, const std::string& attributes) {
  std::string open = attributes.empty() ? "<column>" : "<column " + attributes + ">";
  return open + element("name", name) + element("datatype", datatype) +
         element("length", std::to_string(length)) + extra + "</column>";
}

std::string cols_doc(const std::string& columns) { return element("columns", columns); }

std::string idx_doc(const std::string& name, const std::string& type, const std::string& comps,
                    const std::string& settings) {
  return "<index type=\"" + type + "\">" + element("name", name) + settings +
         element("indexComponents", comps) + "</index>";
}

std::string comp_doc(const std::string& column, int start_byte, int length) {
  std::string out = "<indexComponent>" + element("columnName", column);
  if (start_byte > 0) out += element("startByte", std::to_string(start_byte));
  if (length > 0) out += element("length", std::to_string(length));
  return out + "</indexComponent>";
}

std::string const_doc(const std::string& name, const std::string& type,
                      const std::vector<std::string>& columns, const std::string& ref_const,
                      const std::string& ref_tbl) {
  std::string cols;
  for (const auto& c : columns) cols += element("constraintColumn", element("name", c));
  std::string out = "<constraint type=\"" + type + "\">" + element("name", name) +
                    element("constraintColumns", cols);
  if (!ref_const.empty()) out += element("referenceConstraintName", ref_const);
  if (!ref_tbl.empty()) out += element("referenceTableName", ref_tbl);
  return out + "</constraint>";
}

std::string parts_doc(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += element("partition", element("name", n));
  return element("partitions", out);
}

std::string tbl_nodes(const std::vector<std::string>& names,
                      const std::vector<std::string>& unindexed) {
  std::string out;
  for (const auto& n : names) {
    bool off = false;
    for (const auto& u : unindexed) off = off || u == n;
    out += off ? "<node unindexed=\"true\">" : "<node>";
    if (!n.empty()) out += element("nodeName", n);
    out += "</node>";
  }
  return element("nodes", out);
}

std::string schema_path() { return std::string(VORQUAL_STAGE_DIR) + "/config/Vorqual.xsd"; }

// ---- XmlEnvTest

XmlEnvTest::XmlEnvTest() { tbl_list_.reserve(kMaxTblList); }

XmlEnvTest::~XmlEnvTest() = default;

int XmlEnvTest::open(const std::string& doc) { return open_doc(doc, false, nullptr); }

int XmlEnvTest::open_on(const std::string& doc, const char* node_name) {
  return open_doc(doc, true, node_name);
}

int XmlEnvTest::open_doc(const std::string& doc, bool with_node, const char* node_name) {
  x_.reset();
  std::string path = at("env" + std::to_string(++doc_count_) + ".xml");
  dltest::write_file(path, doc);
  auto x = std::make_unique<ea::xml::Env>();
  x->xml = new dl::Xml;
  std::unique_ptr<Vorqual::environmentType> tree;
  if (dl_xml_env_read(x->xml, path.c_str(), schema_path().c_str(), true, &tree, &st_) != 0) {
    ADD_FAILURE() << "document not read: " << st_.buffer << " " << st_.native_error;
    return st_.error;
  }
  x->e = tree.release();
  x->mem_handle = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
  env_.physical = nullptr;
  env_.qvl_type = EA_ENV_XML;
  env_.type = EA_ENV_XML;
  env_.tbl_list = tbl_list_.data();
  env_.num_tbl_list = static_cast<uint16_t>(tbl_list_.size());
  x->env = &env_;
  if (with_node && ea_xml_env_node_find(node_name, *x->e, &x->node, &st_) != 0) {
    ADD_FAILURE() << "no environment node " << (node_name ? node_name : "(unnamed)");
    return st_.error;
  }
  x_ = std::move(x);
  return 0;
}

Vorqual::database& XmlEnvTest::db(const char* name) {
  if (x_ && x_->e->databases().present())
    for (auto& d : x_->e->databases()->database())
      if (!name || d.name() == name) return d;
  missing("database", name);
}

Vorqual::table& XmlEnvTest::tbl(const char* name, Vorqual::database* in_db) {
  Vorqual::database& d = in_db ? *in_db : db();
  if (d.tables().present())
    for (auto& t : d.tables()->table())
      if (t.name() == name) return t;
  missing("table", name);
}

Vorqual::partition& XmlEnvTest::part(Vorqual::table& t, const char* name) {
  if (t.partitions().present())
    for (auto& p : t.partitions()->partition())
      if (p.name() == name) return p;
  missing("partition", name);
}

Vorqual::column& XmlEnvTest::col(Vorqual::table& t, const char* name) {
  if (t.columns().present())
    for (auto& c : t.columns()->column())
      if (c.name() == name) return c;
  missing("column", name);
}

Vorqual::index& XmlEnvTest::idx(Vorqual::table& t, const char* name) {
  if (t.indexes().present())
    for (auto& i : t.indexes()->index())
      if (i.name() == name) return i;
  missing("index", name);
}

Vorqual::constraint& XmlEnvTest::cons(Vorqual::table& t, const char* name) {
  if (t.constraints().present())
    for (auto& c : t.constraints()->constraint())
      if (c.name() == name) return c;
  missing("constraint", name);
}

ea::xml::Tbl* XmlEnvTest::add_tbl_state(Vorqual::database& d, Vorqual::table& t,
                                        Vorqual::partition* p) {
  std::string name = p ? p->name() : t.name();
  std::string key = d.name() + "." + name;
  ea::xml::Tbl*& slot = x_->tbls[key];
  if (!slot) {
    slot = new ea::xml::Tbl;
    slot->db_name = d.name();
    slot->tbl_name = name;
  }
  return slot;
}

ea_tbl_list* XmlEnvTest::add_tbl_list(const char* db_name, const char* tbl_name,
                                      const std::vector<std::string>& uk_cols) {
  if (static_cast<int>(tbl_list_.size()) >= kMaxTblList) {
    ADD_FAILURE() << "fixture: table list full";
    throw std::runtime_error("fixture: table list full");
  }
  auto text = [this](const std::string& s) {
    texts_.push_back(s);
    return const_cast<char*>(texts_.back().c_str());
  };
  ea_tbl_list entry{};
  entry.env = &env_;
  entry.original_db_name = text(db_name);
  entry.db_name = text(db_name);
  entry.tbl_name = text(tbl_name);
  if (!uk_cols.empty()) {
    uk_lists_.emplace_back(uk_cols.size());
    for (size_t i = 0; i < uk_cols.size(); ++i) {
      uk_lists_.back()[i] = ea_col_list{};
      uk_lists_.back()[i].col_name = text(uk_cols[i]);
    }
    entry.num_uk_cols = static_cast<uint16_t>(uk_cols.size());
    entry.uk_cols = uk_lists_.back().data();
  }
  tbl_list_.push_back(entry);
  env_.tbl_list = tbl_list_.data();
  env_.num_tbl_list = static_cast<uint16_t>(tbl_list_.size());
  return &tbl_list_.back();
}

}  // namespace xmltest
