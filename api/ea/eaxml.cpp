// The XML environment driver's records, its name finders over the document
// tree (honouring the current environment node), the data type and index
// method conversions and the driver's two hooks.
#include "eaxml.h"

#include <unistd.h>

#include <cstring>

#include "dldatadt.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "dlstats.h"
#include "eautil.h"

ea_debug* Ea_xml_debug = nullptr;
thread_local dl::Status Ea_xml_status(0);

namespace ea {
namespace xml {

Db::~Db() {
  dl::Status st(0);
  for (auto& s : stats) {
    if (!s.second) continue;
    s.second->close(&st);
    delete s.second;
  }
}

Tbl::~Tbl() { ea_view_free(view_cols, num_view_cols, full_views, num_full_views); }

Env::~Env() {
  for (auto& t : tbls) delete t.second;
  for (auto& d : dbs) delete d.second;
  // The tree owns its DOM document, which must go before the parser.
  delete e;
  delete xml;
  if (fd > 0) close(fd);
  if (mem_handle) dl_mem_idel_handle(mem_handle, __FILE__, __LINE__);
}

Tbl* tbl_state(const Env* x, const Vorqual::database& db, const Vorqual::table& tbl,
               const Vorqual::partition* part) {
  std::string key = db.name() + "." + (part ? part->name() : tbl.name());
  auto it = x->tbls.find(key);
  return it == x->tbls.end() ? nullptr : it->second;
}

}  // namespace xml
}  // namespace ea

namespace {

bool same_name(const std::string& a, const char* b) {
  return b && dl_locale_stricmp(a.c_str(), b) == 0;
}

// A node element matches the environment node when both are unnamed or both
// are named alike.
template <typename N>
bool node_matches(const N& n, const Vorqual::node* env_node) {
  if (!env_node) return false;
  bool named = n.nodeName().present();
  if (named != env_node->name().present()) return false;
  return !named || same_name(n.nodeName().get(), env_node->name().get().c_str());
}

template <typename Seq>
auto first_matching(Seq& nodes, const Vorqual::node* env_node) -> decltype(&*nodes.begin()) {
  for (auto& n : nodes)
    if (node_matches(n, env_node)) return &n;
  return nullptr;
}

// The index's catalogue owner table name, or null.
const char* idx_owner(const Vorqual::index& idx) {
  if (!idx.vorqualSettings().present()) return nullptr;
  const auto& owner = idx.vorqualSettings()->ownerTableName();
  return owner.present() ? owner->c_str() : nullptr;
}

int fail_name(dl::Status* st, int error, const char* name) {
  DL_FAIL(st, error);
  dl_status_text(st->buffer, name ? name : "");
  return st->error;
}

int fail_idx(dl::Status* st, int error, const char* tbl_name, const char* idx_name) {
  DL_FAIL(st, error);
  dl_snprintf(st->buffer, sizeof st->buffer, "%s.%s", tbl_name ? tbl_name : "",
              idx_name ? idx_name : "");
  return st->error;
}

// Data type codes in the enumerator order of Vorqual::datatypeType.
const int kDatatypeCodes[] = {
    0,    100,  102,  201,  202,  300,  301,  302,  303,  400,  401,  402,  403,
    600,  605,  1000, 1007, 1008, 1099, 1100, 1101, 1199, 1200, 1202, 1205, 1201,
    1207, 1299, 1700, 1702, 1799, 1800, 1802, 1899, 1900, 1999, 500};
static_assert(sizeof kDatatypeCodes / sizeof kDatatypeCodes[0] ==
                  Vorqual::datatypeType::BOOLEAN + 1,
              "one code per data type literal");

}  // namespace

// ---- node finders

int ea_xml_env_node_find(const char* name, const Vorqual::environmentType& e,
                         const Vorqual::node** node, dl::Status* status) {
  *node = nullptr;
  if (e.nodes().present()) {
    for (const auto& n : e.nodes()->node()) {
      bool named = n.name().present();
      if (!name ? !named : named && same_name(n.name().get(), name)) {
        *node = &n;
        return 0;
      }
    }
  }
  return fail_name(status, EA_VKB_NODE_NOT_FOUND, name);
}

Vorqual::node1* ea_xml_db_node_find(Vorqual::database& db, const Vorqual::node* env_node) {
  if (!env_node) return nullptr;
  return first_matching(db.nodes().node(), env_node);
}

Vorqual::node2* ea_xml_tbl_node_find(Vorqual::table& tbl, const Vorqual::node* env_node) {
  if (!env_node || !tbl.nodes().present()) return nullptr;
  auto& nodes = tbl.nodes()->node();
  // One unnamed node stands for the table on every environment node.
  if (nodes.size() == 1 && !nodes.front().nodeName().present()) return &nodes.front();
  return first_matching(nodes, env_node);
}

Vorqual::node3* ea_xml_col_node_find(Vorqual::column& col, const Vorqual::node* env_node) {
  if (!env_node || !col.nodes().present()) return nullptr;
  return first_matching(col.nodes()->node(), env_node);
}

Vorqual::node4* ea_xml_idx_node_find(Vorqual::index& idx, const Vorqual::node* env_node) {
  if (!env_node || !idx.nodes().present()) return nullptr;
  return first_matching(idx.nodes()->node(), env_node);
}

// ---- visibility

bool ea_xml_tbl_visible(const ea::xml::Env* x, Vorqual::table& tbl) {
  return !x->node || !tbl.nodes().present() || ea_xml_tbl_node_find(tbl, x->node);
}

bool ea_xml_tbl_unindexed(const ea::xml::Env* x, Vorqual::table& tbl) {
  if (!x->node || !tbl.nodes().present()) return false;
  const Vorqual::node2* n = ea_xml_tbl_node_find(tbl, x->node);
  return n && n->unindexed().present() && n->unindexed().get();
}

// ---- table, column and index finders

int ea_xml_tbl_list_find(const ea::xml::Env* x, const char* tbl_name, const Vorqual::database& db,
                         ea_tbl_list** entry, dl::Status* status) {
  *entry = nullptr;
  ea_env* env = x->env;
  if (env && tbl_name) {
    for (int i = 0; i < env->num_tbl_list; ++i) {
      ea_tbl_list* t = &env->tbl_list[i];
      if (t->env != env || !t->original_db_name || !t->tbl_name) continue;
      if (dl_locale_stricmp(t->original_db_name, db.name().c_str()) != 0) continue;
      if (dl_locale_stricmp(t->tbl_name, tbl_name) != 0) continue;
      *entry = t;
      return 0;
    }
  }
  return fail_name(status, DL_STATS_TBL_NOT_FOUND, tbl_name);
}

int ea_xml_tbl_find(const ea::xml::Env* x, const char* name, bool check_dups,
                    Vorqual::database& db, Vorqual::table** tbl, Vorqual::partition** part,
                    int* ordinal, dl::Status* status) {
  *tbl = nullptr;
  *part = nullptr;
  if (ordinal) *ordinal = -1;
  if (db.tables().present() && name) {
    int count = 0;
    bool found = false;
    auto take = [&](Vorqual::table* t, Vorqual::partition* p) {
      if (found) return false;  // a second match
      found = true;
      *tbl = t;
      *part = p;
      if (ordinal) *ordinal = count;
      return true;
    };
    for (auto& t : db.tables()->table()) {
      if (!ea_xml_tbl_visible(x, t)) continue;
      if (same_name(t.name(), name)) {
        if (!take(&t, nullptr)) return fail_name(status, DL_STATS_TBL_EXISTS, name);
        if (!check_dups) return 0;
      }
      ++count;
      if (!t.partitions().present()) continue;
      for (auto& p : t.partitions()->partition()) {
        if (same_name(p.name(), name)) {
          if (!take(&t, &p)) return fail_name(status, DL_STATS_TBL_EXISTS, name);
          if (!check_dups) return 0;
        }
        ++count;
      }
    }
    if (found) return 0;
  }
  return fail_name(status, DL_STATS_TBL_NOT_FOUND, name);
}

int ea_xml_col_find(const char* name, Vorqual::table& tbl, Vorqual::column** col, int* ordinal,
                    dl::Status* status) {
  *col = nullptr;
  if (ordinal) *ordinal = -1;
  if (!tbl.columns().present()) return 0;
  int i = 0;
  for (auto& c : tbl.columns()->column()) {
    if (same_name(c.name(), name)) {
      *col = &c;
      if (ordinal) *ordinal = i;
      return 0;
    }
    ++i;
  }
  return fail_name(status, DL_STATS_COL_NOT_FOUND, name);
}

int ea_xml_idx_find(const ea::xml::Env* x, const char* tbl_name, const char* owner_tbl_name,
                    const char* idx_name, int method, bool check_dups, bool honour_unindexed,
                    Vorqual::database& db, Vorqual::table** tbl, Vorqual::partition** part,
                    Vorqual::index** idx, dl::Status* status) {
  *tbl = nullptr;
  *part = nullptr;
  *idx = nullptr;
  Vorqual::table* t = nullptr;
  Vorqual::partition* p = nullptr;
  if (db.tables().present() && tbl_name) {
    for (auto& candidate : db.tables()->table()) {
      if (!ea_xml_tbl_visible(x, candidate)) continue;
      if (same_name(candidate.name(), tbl_name)) {
        t = &candidate;
      } else if (candidate.partitions().present()) {
        for (auto& cp : candidate.partitions()->partition())
          if (same_name(cp.name(), tbl_name)) {
            t = &candidate;
            p = &cp;
            break;
          }
      }
      if (t) break;
    }
  }
  if (!t) return fail_name(status, DL_STATS_TBL_NOT_FOUND, tbl_name);

  bool non_native = !(honour_unindexed && ea_xml_tbl_unindexed(x, *t));
  if (!t->indexes().present())
    return fail_idx(status, DL_STATS_IDX_NOT_FOUND, tbl_name, idx_name);
  for (auto& i : t->indexes()->index()) {
    if (!same_name(i.name(), idx_name)) continue;
    if (method != 0 && ea_xml_idx_method(i) != method) continue;
    if (!non_native && i.type() != Vorqual::indexTypeType::NATIVE) continue;
    if (owner_tbl_name) {
      const char* owner = idx_owner(i);
      const char* compared = owner ? owner : tbl_name;
      if (dl_locale_stricmp(compared, owner_tbl_name) != 0) continue;
    }
    if (*idx) return fail_idx(status, EA_IDX_NOT_UNIQUE, tbl_name, idx_name);
    *tbl = t;
    *part = p;
    *idx = &i;
    if (!check_dups) return 0;
  }
  if (*idx) return 0;
  return fail_idx(status, DL_STATS_IDX_NOT_FOUND, tbl_name, idx_name);
}

// ---- index groups

namespace {

// The first table of that name, visible or not.
Vorqual::table* any_tbl(Vorqual::database& db, const std::string& name) {
  for (auto& t : db.tables()->table())
    if (same_name(t.name(), name.c_str())) return &t;
  return nullptr;
}

// False when the table is hidden or unindexed on the current node.
bool indexed_on_node(const ea::xml::Env* x, Vorqual::table& t) {
  if (!x->node) return true;
  if (!t.nodes().present()) return true;
  const Vorqual::node2* n = ea_xml_tbl_node_find(t, x->node);
  if (!n) return false;
  return !(n->unindexed().present() && n->unindexed().get());
}

}  // namespace

bool ea_xml_idxg_idx_visible(const ea::xml::Env* x, const Vorqual::indexGroupIndex& idxg_idx,
                             Vorqual::database& db) {
  if (!db.tables().present()) return false;
  Vorqual::table* t = any_tbl(db, idxg_idx.tableName());
  if (!t) return true;
  return indexed_on_node(x, *t);
}

bool ea_xml_idxg_visible(const ea::xml::Env* x, const Vorqual::indexGroup& idxg,
                         Vorqual::database& db) {
  if (idxg.ownerTableName().present()) {
    if (!db.tables().present()) return false;
    Vorqual::table* owner = any_tbl(db, idxg.ownerTableName().get());
    if (owner && !indexed_on_node(x, *owner)) return false;
  }
  for (const auto& i : idxg.indexGroupIndexes().indexGroupIndex())
    if (ea_xml_idxg_idx_visible(x, i, db)) return true;
  return false;
}

// ---- code conversions

bool ea_xml_idx_has_option(const Vorqual::index& idx, const char* option) {
  if (!idx.vorqualSettings().present() || !idx.vorqualSettings()->options().present())
    return false;
  for (const auto& o : idx.vorqualSettings()->options().get())
    if (o == option) return true;
  return false;
}

int ea_xml_idx_method(const Vorqual::index& idx) {
  if (idx.type() == Vorqual::indexTypeType::NATIVE) return 3;
  if (idx.type() == Vorqual::indexTypeType::CUSTOM && ea_xml_idx_has_option(idx, "AGGREGATIONS"))
    return 5;
  return 6;
}

int ea_xml_idx_type(const Vorqual::index& idx) {
  switch (idx.type()) {
    case Vorqual::indexTypeType::VORQUAL: return 11;
    case Vorqual::indexTypeType::VEDUVADOD: return 12;
    case Vorqual::indexTypeType::FULLTEXT: return 13;
    case Vorqual::indexTypeType::CUSTOM: return 20;
    case Vorqual::indexTypeType::NATIVE: return 3;
  }
  return 0;
}

int ea_xml_const_type(const Vorqual::constraint& c) {
  switch (c.type()) {
    case Vorqual::tableConstraintType::PRIMARY: return 1;
    case Vorqual::tableConstraintType::FOREIGN: return 2;
    case Vorqual::tableConstraintType::UNIQUE: return 3;
    case Vorqual::tableConstraintType::DISTINCT: return 4;
  }
  return 0;
}

int ea_xml_datatype(const Vorqual::datatypeType& datatype) {
  int position = static_cast<Vorqual::datatypeType::value>(datatype);
  const int count = static_cast<int>(sizeof kDatatypeCodes / sizeof kDatatypeCodes[0]);
  return position >= 0 && position < count ? kDatatypeCodes[position] : 0;
}

int ea_xml_col_datatype(const Vorqual::column& col) {
  int datatype = ea_xml_datatype(col.datatype());
  int scoped = datatype;
  dl_data_apply_data_scope(datatype, static_cast<int>(col.length()), 1, &scoped);
  return scoped;
}

int ea_xml_col_usage(const Vorqual::column& col) {
  if (!col.usage().present()) return 0;
  int usage = dl_data_usage_number(col.usage()->c_str());
  return usage == -1021 ? 0 : usage;
}

bool ea_xml_valid_filename(const char* filename) {
  if (!filename) return false;
  size_t n = std::strlen(filename);
  if (n <= 3) return true;
  const char* tail = filename + n - 4;
  for (const char* refused : {".env", ".sql", ".dsn"})
    if (dl_locale_stricmp(tail, refused) == 0) return false;
  return true;
}

// ---- driver hooks

int ea_xml_init_globals(ea_debug* debug, dl::Status* status) {
  status->clear();
  if (!debug) return DL_NULL_ARG(status, "debug");
  if (!Ea_xml_debug) {
    const size_t bytes = 10 * sizeof(ea_debug);
    void* block = dl_mem_icalloc(DL_MEM_OVHD_HANDLE, 10, sizeof(ea_debug), 8, __FILE__, __LINE__);
    if (!block) return EA_NOMEM(status, "Ea_xml_debug", bytes);
    Ea_xml_debug = static_cast<ea_debug*>(block);
  }
  std::memcpy(Ea_xml_debug, debug, 10 * sizeof(ea_debug));
  return 0;
}

int ea_xml_debug_config(ea_debug* debug, dl::Status* status) {
  status->clear();
  if (!debug) return DL_NULL_ARG(status, "debug");
  if (!Ea_xml_debug) return ea_xml_init_globals(debug, status);
  std::memcpy(Ea_xml_debug, debug, 10 * sizeof(ea_debug));
  return 0;
}
