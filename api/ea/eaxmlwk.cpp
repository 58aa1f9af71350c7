// Working records from an XML environment: database nodes, database types,
// table types, the row-id redefinition, column-list entries and default
// unique keys, plus the field copies and column attributes the other
// working-record units share.
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dldatadt.h"
#include "dllocale.h"
#include "dlutstr.h"
#include "eaconnect.h"
#include "eatbl.h"
#include "eautil.h"
#include "eawk.h"
#include "eaxml.h"

namespace {

const char kRowid[] = "$ROWID";
enum { kConstPrimary = 1, kConstForeign = 2, kConstUnique = 3 };

int db_type_code(Vorqual::databaseTypeType::value v) {
  switch (v) {
    case Vorqual::databaseTypeType::FILE: return EA_DB_FILE;
    case Vorqual::databaseTypeType::ORACLE: return EA_DB_ORACLE;
    case Vorqual::databaseTypeType::SQLSERVER: return EA_DB_SQLSERVER;
    case Vorqual::databaseTypeType::ODBC: return EA_DB_ODBC;
    case Vorqual::databaseTypeType::MYSQL: return EA_DB_MYSQL;
    case Vorqual::databaseTypeType::POSTGRESQL: return EA_DB_POSTGRESQL;
  }
  return 0;
}

int db_subtype_code(const Vorqual::node1& node) {
  if (!node.subtype()) return 0;
  switch (Vorqual::databaseSubtypeType::value(*node.subtype())) {
    case Vorqual::databaseSubtypeType::ORACLE: return 1;
    case Vorqual::databaseSubtypeType::SQLSERVER: return 5;
    case Vorqual::databaseSubtypeType::MYSQL: return 7;
    case Vorqual::databaseSubtypeType::ACCESS: return 6;
    case Vorqual::databaseSubtypeType::POSTGRESQL: return 8;
  }
  return 0;
}

// Two database nodes stand for the same environment node: both unnamed, or
// both named alike.
bool db_nodes_match(const Vorqual::node1& a, const Vorqual::node1& b) {
  if (!a.nodeName() && !b.nodeName()) return true;
  if (!a.nodeName() || !b.nodeName()) return false;
  return dl_locale_stricmp(a.nodeName()->c_str(), b.nodeName()->c_str()) == 0;
}

// The environment node of a node name (the first unnamed one for none), or
// null; a failed look-up is not reported.
const Vorqual::node* env_node_named(const Vorqual::environmentType& e,
                                    const Vorqual::nameType* name) {
  const Vorqual::node* found = nullptr;
  dl::Status scratch(0);
  if (ea_xml_env_node_find(name ? name->c_str() : nullptr, e, &found, &scratch)) return nullptr;
  return found;
}

bool is_rowid(const char* name) { return dl_locale_stricmp(name, kRowid) == 0; }

bool env_node_is_update(const Vorqual::node* en) {
  return en && en->type() &&
         Vorqual::environmentNodeTypeType::value(*en->type()) ==
             Vorqual::environmentNodeTypeType::UPDATE;
}

}  // namespace

// ---- shared by the working-record units

int ea_xml_copy_field(char* field, size_t size, const char* value, bool upper, const char* what,
                      dl::Status* status) {
  size_t len = value ? std::strlen(value) : 0;
  if (len >= size) {
    DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
    status->data[0] = static_cast<int32_t>(len > INT32_MAX ? INT32_MAX : len);
    status->data[1] = static_cast<int32_t>(size - 1);
    std::string text = std::string(what) + ": " + std::to_string(len) + " characters, at most " +
                       std::to_string(size - 1);
    dl_status_text(status->native_error, text.c_str());
    dl_status_text(status->msgs[0], what);
    return status->error;
  }
  if (len) std::memcpy(field, value, len);
  field[len] = '\0';
  if (upper) dl_locale_strupr(field);
  return 0;
}

int ea_xml_col_attrs_get(const Vorqual::column& col, ea_xml_col_attrs* a, dl::Status* status) {
  unsigned long long length = col.length();
  if (length > INT32_MAX) {
    std::string what = col.name() + " length";
    return ea_xml_check_int32(static_cast<int64_t>(length > INT64_MAX ? INT64_MAX : length),
                              what.c_str(), status);
  }
  a->length = static_cast<int32_t>(length);
  a->datatype = ea_xml_col_datatype(col);
  a->usage = ea_xml_col_usage(col);
  a->format.clear();
  if (col.format()) a->format = *col.format();
  return 0;
}

int ea_xml_rowid_attrs_get(const ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db,
                           ea_xml_col_attrs* a, dl::Status* status) {
  Vorqual::column* autoid = nullptr;
  ea_xml_redef_rowid_find(x, tbl, db, &autoid);
  if (autoid) {
    if (ea_xml_col_attrs_get(*autoid, a, status)) return status->error;
  } else {
    int type = 0, subtype = 0;
    ea_xml_db_type_subtype(x, nullptr, db, true, &type, &subtype);
    ea_rowid_datatype_length(type, subtype, &a->datatype, &a->length);
  }
  a->usage = EA_USAGE_ROWID;
  a->format.clear();
  return 0;
}

int ea_xml_check_int32(int64_t value, const char* what, dl::Status* status) {
  if (value >= INT32_MIN && value <= INT32_MAX) return 0;
  DL_FAIL(status, DL_CONV_BAD_NUMBER);
  status->info = EOVERFLOW;
  std::string text = std::string(what) + " " + std::to_string(value);
  dl_status_text(status->buffer, text.c_str());
  status->data64[0] = value;
  status->data64[1] = INT32_MAX;
  return status->error;
}

int32_t ea_xml_number_of(const ea::xml::Tbl* t, const void* object) {
  if (!t) return 0;
  auto it = t->numbers.find(object);
  return it == t->numbers.end() ? 0 : it->second;
}

// ---- database nodes

int ea_xml_db_node_cache(ea::xml::Env* x, Vorqual::node1& node, Vorqual::database& db,
                         Vorqual::environmentType& e, ea_db_node_wk* wk,
                         ea_db_access_wk* access, dl::Status* status) {
  wk->node_num = node.nodeNumber() ? static_cast<int32_t>(*node.nodeNumber()) : 0;
  if (node.nodeName() &&
      ea_xml_copy_field(wk->node_name, sizeof wk->node_name, node.nodeName()->c_str(), true,
                        "nodeName", status))
    return status->error;
  if (node.indexDirectory() &&
      ea_xml_copy_field(wk->index_directory, sizeof wk->index_directory,
                        node.indexDirectory()->c_str(), false, "indexDirectory", status))
    return status->error;
  if (node.segmentDirectory() &&
      ea_xml_copy_field(wk->updates_segment_dir, sizeof wk->updates_segment_dir,
                        node.segmentDirectory()->c_str(), false, "segmentDirectory", status))
    return status->error;
  if (node.indexMaintenance())
    wk->indexmaintenance =
        Vorqual::indexMaintenanceType::value(*node.indexMaintenance()) ==
                Vorqual::indexMaintenanceType::DBMS
            ? 2
            : 1;
  if (node.physical()) {
    std::string packed = *node.physical();
    dl_pack(&packed[0]);
    if (ea_xml_copy_field(wk->physical, sizeof wk->physical, packed.c_str(), false, "physical",
                          status))
      return status->error;
  }
  wk->type = db_type_code(node.type());
  wk->subtype = db_subtype_code(node);
  if (node.version() && ea_xml_copy_field(wk->version, sizeof wk->version,
                                          node.version()->c_str(), false, "version", status))
    return status->error;
  if (node.user() &&
      ea_xml_copy_field(wk->user, sizeof wk->user, node.user()->c_str(), false, "user", status))
    return status->error;
  if (node.password() && ea_xml_copy_field(wk->password, sizeof wk->password,
                                           node.password()->c_str(), false, "password", status))
    return status->error;

  if (x->node && access) {
    const ea_env* env = x->env;
    const ea_uclass* def = nullptr;
    int n = env ? env->num_uclasses : 0;
    for (int i = 0; i < n && !def; ++i)
      if (env->uclasses[i] && std::strcmp(env->uclasses[i]->name, "DEFAULT") == 0)
        def = env->uclasses[i];
    if (!def) {
      DL_FAIL(status, EA_UCLASS_NOT_FOUND);
      status->info = n;
      return status->error;
    }
    access->uclass_num = def->num;
    if (node.user() && ea_xml_copy_field(access->user, sizeof access->user,
                                         node.user()->c_str(), false, "access user", status))
      return status->error;
    if (node.password() &&
        ea_xml_copy_field(access->password, sizeof access->password, node.password()->c_str(),
                          false, "access password", status))
      return status->error;
  }

  if (!wk->indexmaintenance) wk->indexmaintenance = 1;
  if (dl_xml_get_attribute_boolean(node, "implicit")) wk->implicit = 1;

  for (const Vorqual::node1& other : db.nodes().node()) {
    if (&other == &node || !db_nodes_match(other, node)) continue;
    DL_FAIL(status, DL_STATS_NODE_EXISTS);
    if (node.nodeName()) dl_status_text(status->buffer, node.nodeName()->c_str());
    return status->error;
  }

  if (db.updates()) {
    const Vorqual::node* en = nullptr;
    if (ea_xml_env_node_find(node.nodeName() ? node.nodeName()->c_str() : nullptr, e, &en,
                             status))
      return status->error;
    if (env_node_is_update(en) && db.updates()->dataDirectory() &&
        ea_xml_copy_field(wk->updates_data_dir, sizeof wk->updates_data_dir,
                          db.updates()->dataDirectory()->c_str(), false, "dataDirectory", status))
      return status->error;
  }
  return 0;
}

void ea_xml_db_type_subtype(const ea::xml::Env* x, Vorqual::node1* node, Vorqual::database& db,
                            bool grid, int* type, int* subtype) {
  if (!node) {
    node = ea_xml_db_node_find(db, x->node);
    if (!node && grid && db.nodes().node().size() >= 2) node = &db.nodes().node().front();
  }
  if (!node) {
    *type = EA_DB_GRID_CONTROLLER;
    *subtype = 0;
    return;
  }
  *type = db_type_code(node->type());
  *subtype = db_subtype_code(*node);
}

// ---- tables

int ea_xml_tbl_type(const ea::xml::Env* x, Vorqual::node2* tnode, Vorqual::partition* part,
                    Vorqual::table& tbl, Vorqual::database& db, Vorqual::environmentType& e) {
  if (!tnode && !x->node) return 19;                // GRID
  if (!part && tbl.partitions()) return 223;        // DYNAMIC VIEW
  const Vorqual::node* en = nullptr;
  Vorqual::node1* dbnode = nullptr;
  if (tnode) {
    en = env_node_named(e, tnode->nodeName() ? &*tnode->nodeName() : nullptr);
    if (en) dbnode = ea_xml_db_node_find(db, en);
  }
  int db_type = 0, db_subtype = 0;
  ea_xml_db_type_subtype(x, dbnode, db, false, &db_type, &db_subtype);
  if (tnode && db_type == EA_DB_GRID_CONTROLLER) return 0;
  if (!tnode && tbl.nodes()) {
    tnode = ea_xml_tbl_node_find(tbl, x->node);
    if (tnode) en = env_node_named(e, tnode->nodeName() ? &*tnode->nodeName() : nullptr);
  }
  const char* physical = nullptr;
  const char* options = "";
  if (tnode) {
    const Vorqual::inserts* ins =
        env_node_is_update(en) && tnode->inserts() ? &*tnode->inserts() : nullptr;
    if (ins && ins->physical())
      physical = ins->physical()->c_str();
    else if (tnode->physical())
      physical = tnode->physical()->c_str();
    if (ins && ins->options())
      options = ins->options()->c_str();
    else if (tnode->options())
      options = tnode->options()->c_str();
  }
  int32_t tbl_type = 0;
  dl::Status scratch(0);
  if (ea_tbl_type(physical, options, db_type, &tbl_type, &scratch)) return 0;
  return tbl_type;
}

void ea_xml_redef_rowid_find(const ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db,
                             Vorqual::column** out) {
  *out = nullptr;
  if (!tbl.columns()) return;
  Vorqual::column* autoid = nullptr;
  for (Vorqual::column& c : tbl.columns()->column())
    if (c.usage() && dl_locale_stricmp(c.usage()->c_str(), "AUTOID") == 0) {
      autoid = &c;
      break;
    }
  if (!autoid) return;
  bool unique = false, primary = false;
  if (tbl.constraints()) {
    for (const Vorqual::constraint& k : tbl.constraints()->constraint()) {
      int type = ea_xml_const_type(k);
      if (type == kConstPrimary) primary = true;
      if (type != kConstUnique) continue;
      unique = true;
      const auto& cols = k.constraintColumns().constraintColumn();
      if (cols.size() != 1 ||
          dl_locale_stricmp(cols.front().name().c_str(), autoid->name().c_str()) != 0)
        return;
    }
  }
  if (!unique && primary) {
    int type = 0, subtype = 0;
    ea_xml_db_type_subtype(x, nullptr, db, true, &type, &subtype);
    if (type != EA_DB_ORACLE && type != EA_DB_FILE) return;
  }
  *out = autoid;
}

int ea_xml_fill_col_list(const ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db,
                         ea_col_list_wk* entry, dl::Status* status) {
  ea_xml_col_attrs a;
  if (is_rowid(entry->col_name)) {
    entry->col_num = EA_ROWID_COL_NUM;
    if (ea_xml_rowid_attrs_get(x, tbl, db, &a, status)) return status->error;
  } else {
    Vorqual::column* col = nullptr;
    if (ea_xml_col_find(entry->col_name, tbl, &col, nullptr, status)) return status->error;
    if (!col) {
      // A table without columns has none to find.
      DL_FAIL(status, DL_STATS_COL_NOT_FOUND);
      dl_status_text(status->buffer, entry->col_name);
      return status->error;
    }
    if (col->number()) entry->col_num = static_cast<int32_t>(*col->number());
    if (ea_xml_col_attrs_get(*col, &a, status)) return status->error;
  }
  dl_data_qvl_dt_fmt_t fmt;
  const dl_data_qvl_dt_fmt_t* fp = nullptr;
  if (!a.format.empty()) {
    std::memset(&fmt, 0, sizeof fmt);
    if (dl_str_to_qvl_dt_fmt(&fmt, a.format.c_str()) >= 0) fp = &fmt;
  }
  ea_apply_qvl_datatype(a.datatype, a.length, a.usage, fp, &entry->qvl_datatype,
                        &entry->qvl_length);
  return 0;
}

// ---- default unique keys

int ea_xml_default_uk(const ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                      Vorqual::database& db, ea_env_wk* ewk, ea_tbl_list_wk* entry,
                      dl::Status* status) {
  int type = 0, subtype = 0;
  ea_xml_db_type_subtype(x, nullptr, db, true, &type, &subtype);
  Vorqual::column* autoid = nullptr;
  if (tbl.columns()) ea_xml_redef_rowid_find(x, tbl, db, &autoid);

  bool sql_db = type == EA_DB_ODBC || type == EA_DB_MYSQL || type == EA_DB_SQLSERVER ||
                type == EA_DB_POSTGRESQL;
  bool whole = !part && tbl.partitions();
  std::vector<std::string> names;
  if (whole && !sql_db) return 0;
  if (!whole && (type == EA_DB_ORACLE || type == EA_DB_FILE)) {
    names.push_back(autoid ? autoid->name() : std::string(kRowid));
  } else if (sql_db) {
    const Vorqual::constraint* pk = nullptr;
    if (tbl.constraints())
      for (const Vorqual::constraint& k : tbl.constraints()->constraint())
        if (ea_xml_const_type(k) == kConstPrimary) {
          pk = &k;
          break;
        }
    if (pk) {
      for (const Vorqual::constraintColumn& c : pk->constraintColumns().constraintColumn())
        names.push_back(c.name());
    } else if (!whole) {
      int32_t rt = 0, rl = 0;
      ea_rowid_datatype_length(type, subtype, &rt, &rl);
      if (autoid)
        names.push_back(autoid->name());
      else if (rt)
        names.push_back(kRowid);
    }
  }
  if (names.empty()) return 0;

  auto* cols = ea_alloc_array<ea_col_list_wk>(ewk->mem_handle, names.size(), "uk_cols", status);
  if (!cols) return status->error;
  entry->uk_cols = cols;
  entry->num_uk_cols = static_cast<int32_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (ea_xml_copy_field(cols[i].col_name, sizeof cols[i].col_name, names[i].c_str(), true,
                          "uk column name", status))
      return status->error;
    if (ea_xml_fill_col_list(x, tbl, db, &cols[i], status)) return status->error;
  }
  return 0;
}
