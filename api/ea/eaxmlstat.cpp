// Statistics held in an XML environment document copied into the catalogue's
// statistics stores: the current named environment node's statistics, or the
// objects' own ones plus one store per database node.
#include <climits>
#include <cstring>

#include "dlmem.h"
#include "dlsprint.h"
#include "dlstats.h"
#include "eaidx.h"
#include "eaxml.h"

namespace {

// A statistics view handed out on the data handle, released when it goes.
template <typename T>
class View {
 public:
  View() = default;
  ~View() {
    if (p) dl_mem_delete(DL_MEM_DATA_HANDLE, p);
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  T* p = nullptr;
};

// A count that the 32-bit setters take; larger values are refused, not cut.
int to_unsigned(unsigned long long value, const char* element, unsigned* out,
                dl::Status* status) {
  if (value > UINT_MAX) {
    DL_FAIL(status, DL_XML_ENVIRONMENT);
    dl_snprintf(status->buffer, sizeof status->buffer, "%s value %llu out of range", element,
                value);
    return status->error;
  }
  *out = static_cast<unsigned>(value);
  return 0;
}

// dl_xml_datetime throws a dl::Status for a date out of range.
int to_timestamp(const xml_schema::date_time& dt, dl_timestamp* ts, dl::Status* status) {
  try {
    dl_xml_datetime(dt, ts);
  } catch (const dl::Status& e) {
    status->copy(&e);
    return status->error ? status->error : DL_FAIL(status, DL_XML_ENVIRONMENT);
  }
  return 0;
}

// Elements shared by the statistics types of tables, indexes and databases.
template <typename S, typename Target>
int set_build(const S& s, Target* t, dl::Status* st) {
  if (s.numKeywords().present() && t->set_num_keywords(s.numKeywords().get(), st)) return 1;
  unsigned elapsed = 0;
  if (s.buildElapsed().present() &&
      (to_unsigned(s.buildElapsed().get(), "buildElapsed", &elapsed, st) ||
       t->set_build_elapsed(elapsed, st)))
    return 1;
  dl_timestamp ts{};
  if (s.dateBuilt().present() &&
      (to_timestamp(s.dateBuilt().get(), &ts, st) || t->set_build_timestamp(&ts, st)))
    return 1;
  return 0;
}

int db_statistics(const Vorqual::statistics& s, dl::DbStats* d, dl::Status* st) {
  if (set_build(s, d, st)) return st->error;
  if (s.tableFilesize().present() && d->set_tbl_filesize(s.tableFilesize().get(), st))
    return st->error;
  if (s.indexFilesize().present() && d->set_idx_filesize(s.indexFilesize().get(), st))
    return st->error;
  return 0;
}

int tbl_statistics(const Vorqual::statistics1& s, dl::TblStats* t, dl::Status* st) {
  if (s.cardinality().present() && t->set_cardinality(s.cardinality().get(), st))
    return st->error;
  if (set_build(s, t, st)) return st->error;
  if (s.filesize().present() && t->set_filesize(s.filesize().get(), st)) return st->error;
  if (s.indexFilesize().present() && t->set_idx_filesize(s.indexFilesize().get(), st))
    return st->error;
  dl_timestamp ts{};
  if (s.dateModified().present() && (to_timestamp(s.dateModified().get(), &ts, st) ||
                                     t->set_modified_timestamp(&ts, st)))
    return st->error;
  return 0;
}

int col_statistics(const Vorqual::statistics3& s, dl::ColStats* c, dl::Status* st) {
  if (s.cardinality().present() && c->set_cardinality(s.cardinality().get(), st))
    return st->error;
  // The class code is the literal's position, UNKNOWN 0 to VERY_LOW 7.
  if (s.cardinalityType().present() &&
      c->set_cardinality_type(static_cast<int>(s.cardinalityType().get()), st))
    return st->error;
  return 0;
}

// statistics4 (index) and statistics5 (index node) hold the same elements.
template <typename S>
int idx_statistics(const S& s, dl::IdxStats* i, dl::Status* st) {
  if (s.cardinality().present() && i->set_cardinality(s.cardinality().get(), st))
    return st->error;
  if (set_build(s, i, st)) return st->error;
  if (s.filesize().present() && i->set_filesize(s.filesize().get(), st)) return st->error;
  unsigned usage = 0;
  if (s.numSearches().present() && (to_unsigned(s.numSearches().get(), "numSearches", &usage, st) ||
                                    i->set_usage(usage, st)))
    return st->error;
  // UNKNOWN 0, AWAITING_BUILD 1, BUILT 2: the literal's position.
  if (s.state().present() && i->set_state(static_cast<int>(s.state().get()), st))
    return st->error;
  return 0;
}

// The working table's index records that stand for document indexes: those
// of the table itself, without the row-id index.
bool document_index(const ea_idx_wk& w, const Vorqual::table& tbl) {
  return std::strcmp(w.primary_tbl_name, tbl.name().c_str()) == 0 && w.field_num != 1024;
}

int find_index(ea::xml::Env* x, const ea_idx_wk& w, Vorqual::database& db, Vorqual::index** idx,
               dl::Status* st) {
  Vorqual::table* t = nullptr;
  Vorqual::partition* p = nullptr;
  return ea_xml_idx_find(x, w.primary_tbl_name, w.owner_tbl_name, w.name, w.method, false, true,
                         db, &t, &p, idx, st);
}

int get_idx_view(const dl::TblStats* tstats, const ea_idx_wk& w, View<dl::IdxStats>* v,
                 dl::Status* st) {
  return tstats->get_idx(w.owner_tbl_name, w.name, ea_idxtype_to_dlidx_type(w.type),
                         DL_MEM_DATA_HANDLE, &v->p, st);
}

// Step 5: one store per named table node, when no node was chosen.
int per_node_stores(ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db,
                    ea_tbl_wk* tbl_wk, const dl::Tbl* def, dl::Status* st) {
  auto found = x->dbs.find(tbl_wk->db_name);
  ea::xml::Db* db_state = found == x->dbs.end() ? nullptr : found->second;
  for (const auto& n : tbl.nodes()->node()) {
    if (!n.nodeName().present()) continue;
    const std::string& name = n.nodeName().get();
    const Vorqual::node* env_node = nullptr;
    if (ea_xml_env_node_find(name.c_str(), *x->e, &env_node, st)) return st->error;
    Vorqual::node2* tbl_node = ea_xml_tbl_node_find(tbl, env_node);
    if (!tbl_node || !db_state) continue;
    auto store = db_state->stats.find(name);
    if (store == db_state->stats.end() || !store->second) continue;
    // A table loaded before is replaced; one the store does not hold yet
    // has nothing to drop.
    if (tbl_wk->tbl && store->second->drop_tbl(tbl.name().c_str(), st)) {
      if (st->error != DL_STATS_TBL_NOT_FOUND) return st->error;
      st->clear();
    }
    View<dl::TblStats> ts;
    if (store->second->create_tbl(def, tbl_wk->stats_col_checksum, tbl_wk->stats_idx_checksum,
                                  DL_MEM_DATA_HANDLE, &ts.p, st))
      return st->error;
    if (ea_xml_tbl_node_stats(x, *tbl_node, tbl, db, env_node, tbl_wk, ts.p, st))
      return st->error;
  }
  return 0;
}

}  // namespace

int ea_xml_db_node_stats(const Vorqual::node1* db_node, dl::Stats* stats, dl::Status* status) {
  if (!db_node || !db_node->statistics().present()) return 0;
  if (!stats || !stats->db_stats) return DL_NULL_ARG(status, "stats");
  return db_statistics(db_node->statistics().get(), stats->db_stats, status);
}

int ea_xml_col_node_stats(const Vorqual::node3& col_node, dl::ColStats* cstats,
                          dl::Status* status) {
  if (!col_node.statistics().present()) return 0;
  return col_statistics(col_node.statistics().get(), cstats, status);
}

int ea_xml_idx_node_stats(const Vorqual::node4& idx_node, dl::IdxStats* istats,
                          dl::Status* status) {
  if (!idx_node.statistics().present()) return 0;
  return idx_statistics(idx_node.statistics().get(), istats, status);
}

int ea_xml_tbl_node_stats(ea::xml::Env* x, const Vorqual::node2& tbl_node, Vorqual::table& tbl,
                          Vorqual::database& db, const Vorqual::node* env_node,
                          ea_tbl_wk* tbl_wk, dl::TblStats* tstats, dl::Status* status) {
  if (tbl_node.statistics().present() &&
      tbl_statistics(tbl_node.statistics().get(), tstats, status))
    return status->error;
  if (!env_node || !tbl_wk) return 0;
  if (tbl.columns().present()) {
    for (auto& c : tbl.columns()->column()) {
      const Vorqual::node3* n = ea_xml_col_node_find(c, env_node);
      if (!n) continue;
      View<dl::ColStats> cs;
      if (tstats->get_col(c.name().c_str(), DL_MEM_DATA_HANDLE, &cs.p, status) ||
          ea_xml_col_node_stats(*n, cs.p, status))
        return status->error;
    }
  }
  for (int i = 0; i < tbl_wk->num_qvl_idxs; ++i) {
    const ea_idx_wk& w = tbl_wk->qvl_idxs[i];
    if (!document_index(w, tbl)) continue;
    Vorqual::index* idx = nullptr;
    if (find_index(x, w, db, &idx, status)) return status->error;
    const Vorqual::node4* n = ea_xml_idx_node_find(*idx, env_node);
    if (!n) continue;
    View<dl::IdxStats> is;
    if (get_idx_view(tstats, w, &is, status) || ea_xml_idx_node_stats(*n, is.p, status))
      return status->error;
  }
  return 0;
}

int ea_xml_tbl_stats(ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                     Vorqual::database& db, ea_tbl_wk* tbl_wk, dl::TblStats* tstats,
                     const dl::Tbl* def, dl::Status* status) {
  if (part) {
    if (part->statistics().present() && part->statistics()->cardinality().present())
      return tstats->set_cardinality(part->statistics()->cardinality().get(), status);
    return 0;
  }
  if (!tbl_wk) return DL_NULL_ARG(status, "tbl_wk");
  // A named current node takes its node-specific statistics.
  const Vorqual::node* named = x->node && x->node->name().present() ? x->node : nullptr;
  if (named) {
    const Vorqual::node2* n = ea_xml_tbl_node_find(tbl, named);
    if (n && ea_xml_tbl_node_stats(x, *n, tbl, db, nullptr, nullptr, tstats, status))
      return status->error;
  } else if (tbl.statistics().present() &&
             tbl_statistics(tbl.statistics().get(), tstats, status)) {
    return status->error;
  }
  if (tbl.columns().present()) {
    for (auto& c : tbl.columns()->column()) {
      View<dl::ColStats> cs;
      if (tstats->get_col(c.name().c_str(), DL_MEM_DATA_HANDLE, &cs.p, status))
        return status->error;
      if (named) {
        const Vorqual::node3* n = ea_xml_col_node_find(c, named);
        if (n && ea_xml_col_node_stats(*n, cs.p, status)) return status->error;
      } else if (c.statistics().present() &&
                 col_statistics(c.statistics().get(), cs.p, status)) {
        return status->error;
      }
    }
  }
  for (int i = 0; i < tbl_wk->num_qvl_idxs; ++i) {
    const ea_idx_wk& w = tbl_wk->qvl_idxs[i];
    if (!document_index(w, tbl)) continue;
    Vorqual::index* idx = nullptr;
    View<dl::IdxStats> is;
    if (find_index(x, w, db, &idx, status) || get_idx_view(tstats, w, &is, status))
      return status->error;
    if (named) {
      const Vorqual::node4* n = ea_xml_idx_node_find(*idx, named);
      if (n && ea_xml_idx_node_stats(*n, is.p, status)) return status->error;
    } else if (idx->statistics().present() &&
               idx_statistics(idx->statistics().get(), is.p, status)) {
      return status->error;
    }
  }
  if (!x->node && tbl.nodes().present()) return per_node_stores(x, tbl, db, tbl_wk, def, status);
  return 0;
}
