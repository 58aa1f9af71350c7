// The grid statistics store: a file store over the statistics files of a
// grid's nodes, combined on refresh, with the binding of the parallel
// library that names and fetches the nodes' files.

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <new>
#include <vector>

#include "dlfile.h"
#include "dllib.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlstats.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutstr.h"

extern dl::GlobalObject<dl::Mtx> Dl_stats_mtx;

namespace dl {

ktp_api_t GridStats::api = {};

namespace {

const int kGridController = 21;  // node database type of the grid controller

int nomem(Status* status, const char* what, size_t size, const char* routine, int line) {
  return dl_status_nomem(status, what, size, __FILE__, routine, line);
}

// The earliest build time of the nodes, and never (seconds 0) once a
// counting node has never been built.
struct BuildTime {
  int64_t sec = 0;
  int32_t usec = 0;
  bool never = false;

  void earlier(int64_t s, int32_t us) {
    double d = static_cast<double>(sec - s) + static_cast<double>(usec - us) / 1000000.0;
    if (d > 0) {
      sec = s;
      usec = us;
    }
  }
  void add(int64_t s, int32_t us, bool counts) {
    // A node that does not count and was never built says nothing.
    if (s == 0 && !counts) return;
    if (s == 0) {
      never = true;
      earlier(s, us);
    } else if (sec == 0 && !never) {
      sec = s;
      usec = us;
    } else {
      earlier(s, us);
    }
  }
};

int class_of_count(uint64_t n, bool from_sum) {
  if (n <= DL_STATS_CARD_MAX_VERY_LOW) return DL_STATS_CARD_TYPE_VERY_LOW;
  if (n <= DL_STATS_CARD_MAX_LOW) return DL_STATS_CARD_TYPE_LOW;
  if (from_sum || n <= DL_STATS_CARD_MAX_MEDIUM) return DL_STATS_CARD_TYPE_MEDIUM;
  return DL_STATS_CARD_TYPE_HIGH;
}

}  // namespace

// ------------------------------------------------------------ library

int GridStats::load_ktp_api(Status* status) {
  status->clear();
  MtxGuard guard(Dl_stats_mtx.obj);
  if (api.handle) return 0;
  // Only the library folder's file: never a search path or the working
  // folder.
  dl_lib_name(api.library, "qvlktp",
              DL_LIB_NAME_PREFIX | DL_LIB_NAME_SUFFIX | DL_LIB_NAME_LIBDIR);
  if (!api.library[0] || api.library[0] != '/') {
    dl_status_fail(status, DL_FILE_NOT_FOUND, __FILE__, "GridStats::load_ktp_api", __LINE__);
    dl_status_text(status->buffer, api.library[0] ? api.library : "qvlktp");
    api = ktp_api_t{};
    return status->error;
  }
  int handle = 0;
  if (dl_lib_lload(api.library, &handle, status)) {
    api = ktp_api_t{};
    return status->error;
  }
  void* fname = nullptr;
  void* file = nullptr;
  if (dl_lib_pload(handle, "ktp_get_statsfname", &fname, status) == 0)
    dl_lib_pload(handle, "ktp_get_statsfile", &file, status);
  if (status->error) {
    Status scratch(0);
    dl_lib_lunload(handle, &scratch);
    api = ktp_api_t{};
    return status->error;
  }
  api.get_statsfname = reinterpret_cast<ktp_get_statsfname_fn>(fname);
  api.get_statsfile = reinterpret_cast<ktp_get_statsfile_fn>(file);
  api.handle = handle;
  return 0;
}

void GridStats::cleanup(int parm) {
  if (!api.handle || !dl_signal_safe(parm)) return;
  Status scratch(0);
  dl_lib_lunload(api.handle, &scratch);
  api = ktp_api_t{};
}

// ------------------------------------------------------------ nodes

GridStatsNode::~GridStatsNode() {
  delete[] tbls_partitioned;
  delete[] tbls_unindexed;
  tbl_stats.clear();
  col_stats.clear();
  idx_stats.clear();
}

int GridStatsNode::open(Status* status) {
  const char* r = "GridStatsNode::open";
  status->clear();
  if (!grid_stats || !grid_stats->db) {
    dl_status_fail(status, DL_NULL_ARGUMENT, __FILE__, r, __LINE__);
    dl_status_text(status->msgs[0], "grid_stats");
    dl_status_text(status->msgs[1], r);
    return status->error;
  }
  if (!GridStats::api.handle && GridStats::load_ktp_api(status)) return status->error;
  const char* usages = grid_stats->no_usages ? " NO_USAGES" : "";
  char options[128];
  int instance = grid_stats->instance;
  const char* database = grid_stats->db->name;
  if (local) {
    if (GridStats::api.get_statsfname(instance, "", status, name, database, filename))
      return status->error;
    filename[sizeof filename - 1] = '\0';
    snprintf(options, sizeof options, " READ_ONLY STATIC%s", usages);
  } else {
    filename[0] = '\0';
    if (dl_file_name(filename, sizeof filename, "TEMPNAME SUFFIX=STATS", 0, status) ||
        dl_file_delete_on_exit(filename, "", 0, status) ||
        GridStats::api.get_statsfile(instance, "", status, name, database, filename)) {
      Status scratch(0);
      close(&scratch);
      return status->error;
    }
    snprintf(options, sizeof options, "EXCLUSIVE DELETE_ON_CLOSE READ_ONLY STATIC%s", usages);
  }
  node_stats = new (std::nothrow) FileStats;
  if (!node_stats) return nomem(status, "this->node_stats", sizeof(FileStats), r, __LINE__);
  if (node_stats->open(filename, options, nullptr, nullptr, nullptr, status)) {
    Status scratch(0);
    close(&scratch);
    return status->error;
  }
  loaded = true;
  return 0;
}

int GridStatsNode::refresh(Status* status) {
  status->clear();
  if (!local || db_type == kGridController) {
    if (close(status)) return status->error;
    return open(status);
  }
  return loaded ? 0 : open(status);
}

int GridStatsNode::close(Status* status) {
  status->clear();
  for (auto& t : tbl_stats) delete t.second;
  for (auto& c : col_stats) delete c.second;
  for (auto& x : idx_stats) delete x.second;
  tbl_stats.clear();
  col_stats.clear();
  idx_stats.clear();
  if (node_stats) {
    node_stats->close(status);
    delete node_stats;
    node_stats = nullptr;
    if (!local) filename[0] = '\0';
  } else if (!local && filename[0]) {
    // A fetched copy that was never opened.
    Status scratch(0);
    FileStats::remove(filename, "", &scratch);
    filename[0] = '\0';
  }
  loaded = false;
  return status->error;
}

int GridStatsNode::get_tbl_stats(const Tbl* tbl, unsigned col_checksum, unsigned idx_checksum,
                                 TblStats** tstats, Status* status) {
  status->clear();
  *tstats = nullptr;
  auto it = tbl_stats.find(tbl);
  if (it != tbl_stats.end()) {
    *tstats = it->second;
    return 0;
  }
  if (!node_stats) return 0;
  // Views of the nodes are owned here and deleted by close, so they are
  // made on the data handle and deregistered at once.
  TblStats* ts = nullptr;
  if (node_stats->get_tbl(tbl->name, col_checksum, idx_checksum, DL_MEM_DATA_HANDLE, &ts,
                          status)) {
    if (status->error != DL_STATS_TBL_NOT_FOUND) return status->error;
    status->clear();
  }
  if (ts) dl_mem_ideregister_template<TblStats>(DL_MEM_DATA_HANDLE, DL_MEM_REG_OBJECT, ts,
                                                __FILE__, __LINE__);
  try {
    tbl_stats[tbl] = ts;
  } catch (...) {
    delete ts;
    return nomem(status, "tbl_stats", sizeof(TblStats), "GridStatsNode::get_tbl_stats", __LINE__);
  }
  *tstats = ts;
  return 0;
}

int GridStatsNode::get_col_stats(const Col* col, TblStats* tstats, ColStats** cstats,
                                 Status* status) {
  status->clear();
  *cstats = nullptr;
  auto it = col_stats.find(col);
  if (it != col_stats.end()) {
    *cstats = it->second;
    return 0;
  }
  ColStats* cs = nullptr;
  if (tstats->get_col(col->name, DL_MEM_DATA_HANDLE, &cs, status)) return status->error;
  dl_mem_ideregister_template<ColStats>(DL_MEM_DATA_HANDLE, DL_MEM_REG_OBJECT, cs, __FILE__,
                                        __LINE__);
  try {
    col_stats[col] = cs;
  } catch (...) {
    delete cs;
    return nomem(status, "col_stats", sizeof(ColStats), "GridStatsNode::get_col_stats", __LINE__);
  }
  *cstats = cs;
  return 0;
}

int GridStatsNode::get_idx_stats(const Idx* idx, TblStats* tstats, IdxStats** istats,
                                 Status* status) {
  status->clear();
  *istats = nullptr;
  auto it = idx_stats.find(idx);
  if (it != idx_stats.end()) {
    *istats = it->second;
    return 0;
  }
  IdxStats* is = nullptr;
  // An index of the table itself is looked up with the table as owner.
  const char* owner = idx->owner[0] ? idx->owner : tstats->tbl->name;
  if (tstats->get_idx(owner, idx->name, idx->type, DL_MEM_DATA_HANDLE, &is, status))
    return status->error;
  dl_mem_ideregister_template<IdxStats>(DL_MEM_DATA_HANDLE, DL_MEM_REG_OBJECT, is, __FILE__,
                                        __LINE__);
  try {
    idx_stats[idx] = is;
  } catch (...) {
    delete is;
    return nomem(status, "idx_stats", sizeof(IdxStats), "GridStatsNode::get_idx_stats", __LINE__);
  }
  *istats = is;
  return 0;
}

// ------------------------------------------------------------ the grid store

int GridStats::open(const char* filename, const char* option_list,
                    const unsigned* col_checksums, const unsigned* idx_checksums, const Db* db_in,
                    Status* status) {
  const char* r = "GridStats::open";
  status->clear();
  if (Stats::init(status)) return status->error;
  const char* fname = filename ? filename : "";
  const char* opts = option_list ? option_list : "";
  if (dl_stats_trace_entry(DL_STATS_OPEN))
    dl_trace_msg("-> %s: [%p] [%s] [%s] [] [] []", r, static_cast<void*>(this), fname, opts);
  dl_options_t rows[1] = {{0, "INSTANCE", 0, 1, 1, nullptr, 0}};
  char copy[257], rest[257] = "";
  dl_strncpy(copy, opts, sizeof copy);
  Status local(0);
  if (dl_partial_options_n(copy, rows, 1, &local, rest, sizeof rest, 0) < 0) {
    status->copy(&local);
  } else {
    char* end = nullptr;
    long n = rows[0].data ? strtol(rows[0].data, &end, 10) : 0;
    if (!rows[0].data || end == rows[0].data || *end || n < 1 || n > 0x7fffffff) {
      dl_status_fail(status, DL_OPT_BAD_SYNTAX, __FILE__, r, __LINE__);
      dl_status_text(status->msgs[0], "INSTANCE");
      dl_status_text(status->msgs[1], rows[0].data ? rows[0].data : "");
    } else {
      instance = static_cast<int32_t>(n);
      FileStats::open(filename, rest, col_checksums, idx_checksums, db_in, status);
    }
  }
  if (status->error) {
    Status scratch(0);
    close(&scratch);
  }
  if (dl_stats_trace_exit(DL_STATS_OPEN, status->error))
    dl_trace_msg("<-%c%s: [%p] [%s] [%s] [] [] [%d %d %d %s]", status->error ? '*' : ' ', r,
                 static_cast<void*>(this), fname, opts, status->error, status->warn,
                 status->info, status->buffer);
  return status->error;
}

int GridStats::add_node(const GridStatsNode* node, Status* status) {
  const char* r = "GridStats::add_node";
  status->clear();
  if (!node) return DL_NULL_ARG(status, "node");
  if (nodes.count(node->name)) {
    dl_status_fail(status, DL_STATS_NODE_EXISTS, __FILE__, r, __LINE__);
    dl_status_text(status->buffer, node->name);
    return status->error;
  }
  int tables = db ? db->num_tbls : 0;
  auto* n = new (std::nothrow) GridStatsNode;
  if (!n) return nomem(status, "node", sizeof(GridStatsNode), r, __LINE__);
  dl_strncpy(n->name, node->name, sizeof n->name);
  n->local = node->local;
  n->db_type = node->db_type;
  n->grid_stats = this;
  if (tables) {
    n->tbls_partitioned = new (std::nothrow) bool[tables]();
    n->tbls_unindexed = new (std::nothrow) bool[tables]();
    if (!n->tbls_partitioned || !n->tbls_unindexed) {
      delete n;
      return nomem(status, "node->tbls_partitioned", static_cast<size_t>(tables), r, __LINE__);
    }
    for (int i = 0; i < tables; ++i) {
      n->tbls_partitioned[i] = node->tbls_partitioned && node->tbls_partitioned[i];
      n->tbls_unindexed[i] = node->tbls_unindexed && node->tbls_unindexed[i];
    }
  }
  try {
    nodes[n->name] = n;
  } catch (...) {
    delete n;
    return nomem(status, "nodes", sizeof(GridStatsNode), r, __LINE__);
  }
  return 0;
}

int GridStats::get_node_stats(const char* node, Stats** stats, Status* status) {
  status->clear();
  if (!stats) return DL_NULL_ARG(status, "stats");
  *stats = nullptr;
  if (!node) return DL_NULL_ARG(status, "node");
  auto it = nodes.find(node);
  if (it == nodes.end()) {
    dl_status_fail(status, EA_VKB_NODE_NOT_FOUND, __FILE__, "GridStats::get_node_stats", __LINE__);
    dl_status_text(status->buffer, node);
    return status->error;
  }
  if (!it->second->loaded && it->second->open(status)) return status->error;
  *stats = it->second->node_stats;
  return 0;
}

int GridStats::close(Status* status) {
  const char* r = "GridStats::close";
  status->clear();
  if (dl_stats_trace_entry(DL_STATS_CLOSE))
    dl_trace_msg("-> %s: [%p] []", r, static_cast<void*>(this));
  Status step(0);
  for (auto& n : nodes) {
    if (n.second->close(&step) && !status->error) status->copy(&step);
    delete n.second;
  }
  nodes.clear();
  if (FileStats::close(&step) && !status->error) status->copy(&step);
  if (dl_stats_trace_exit(DL_STATS_CLOSE, status->error))
    dl_trace_msg("<-%c%s: [%p] [%d %d %d %s]", status->error ? '*' : ' ', r,
                 static_cast<void*>(this), status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

int GridStats::refresh(Status* status) {
  status->clear();
  if (FileStats::refresh(status)) return status->error;
  for (auto& n : nodes) {
    if (n.second->refresh(status) == 0) continue;
    if (status->error != DL_FILE_NOT_FOUND) return status->error;
    status->clear();
  }
  bool locked = false;
  if (start_update("GridStats::refresh", nullptr, true, &locked, status)) return status->error;
  init_data(true, nullptr, nullptr);
  combine(status);
  if (!status->error) {
    touch();
    flush(status);
  }
  end_update("GridStats::refresh", nullptr, locked, status);
  return status->error;
}

// Steps of the combination over the nodes that have a store, in name
// order; the grid's own views lie on a scratch handle.
int GridStats::combine(Status* status) {
  int hid = dl_mem_inew_handle("", DL_STATS_MEM_TAG, __FILE__, __LINE__);
  if (!hid) {
    DL_FAIL(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY);
    return status->error;
  }
  DbData* dbd = db_stats->data;
  BuildTime db_built;
  for (auto& n : nodes) {
    FileStats* ns = n.second->node_stats;
    if (!ns || !ns->db_stats) continue;
    const DbData* d = ns->db_stats->data;
    dbd->num_keywords += d->num_keywords;
    db_built.add(d->build_timestamp, d->build_usec, true);
    dbd->idx_filesize += d->idx_filesize;
  }
  dbd->build_timestamp = db_built.sec;
  dbd->build_usec = db_built.usec;

  int nodes_total = static_cast<int>(nodes.size());
  for (int i = 0; db && i < db->num_tbls && !status->error; ++i) {
    TblStats* gt = nullptr;
    if (get_tbl(i, 0, 0, hid, &gt, status)) break;
    const Tbl* t = gt->tbl;
    TblData* td = gt->data;
    // The nodes' views of the table, in name order.
    struct NodeTbl {
      GridStatsNode* node;
      TblStats* ts;
    };
    std::vector<NodeTbl> views;
    for (auto& n : nodes) {
      GridStatsNode* g = n.second;
      bool unindexed = g->tbls_unindexed && g->tbls_unindexed[i];
      TblStats* ts = nullptr;
      if (g->get_tbl_stats(t, td->col_checksum, unindexed ? 0 : td->idx_checksum, &ts, status))
        break;
      if (ts) views.push_back({g, ts});
    }
    if (status->error) break;
    bool whole = false;
    BuildTime built;
    for (const auto& v : views) {
      bool part = v.node->tbls_partitioned && v.node->tbls_partitioned[i];
      bool unindexed = v.node->tbls_unindexed && v.node->tbls_unindexed[i];
      const TblData* d = v.ts->data;
      if (!part) {
        td->cardinality = v.ts->get_cardinality();
        td->num_keywords = d->num_keywords;
        td->filesize = d->filesize;
        whole = true;
      } else if (!whole) {
        td->cardinality += v.ts->get_cardinality();
        td->num_keywords += d->num_keywords;
        td->filesize += d->filesize;
      }
      built.add(d->build_timestamp, d->build_usec, !unindexed);
      td->idx_filesize += d->idx_filesize;
      dl_timestamp m{};
      v.ts->get_modified_timestamp(&m);
      if (m.sec > td->modified_timestamp ||
          (m.sec == td->modified_timestamp && m.usec > td->modified_usec)) {
        td->modified_timestamp = m.sec;
        td->modified_usec = m.usec;
      }
    }
    td->build_timestamp = built.sec;
    td->build_usec = built.usec;
    dbd->tbl_filesize += td->filesize;

    for (int c = 0; c < t->num_cols && !status->error; ++c) {
      ColStats* gc = nullptr;
      if (gt->get_col(c, hid, &gc, status)) break;
      bool col_whole = false, zero = false;
      uint64_t sum = 0;
      int tally[5] = {0, 0, 0, 0, 0};
      for (const auto& v : views) {
        ColStats* cs = nullptr;
        if (v.node->get_col_stats(&t->cols[c], v.ts, &cs, status)) break;
        bool part = v.node->tbls_partitioned && v.node->tbls_partitioned[i];
        uint64_t count = cs->data->cardinality;
        int cls = cs->data->cardinality_type;
        if (!part) {
          col_whole = true;
          gc->data->cardinality = count;
        } else if (!col_whole && gc->distinct) {
          gc->data->cardinality += count;
        }
        if (cls >= 0 && cls <= 4) ++tally[cls];
        if (count == 0 && cls >= 0 && cls <= 4)
          zero = true;
        else
          sum += count;
      }
      if (status->error) break;
      if (!col_whole && zero) gc->data->cardinality = 0;
      int cls;
      if (tally[DL_STATS_CARD_TYPE_UNKNOWN])
        cls = DL_STATS_CARD_TYPE_UNKNOWN;
      else if (tally[DL_STATS_CARD_TYPE_NEARLY_UNIQUE])
        cls = DL_STATS_CARD_TYPE_NEARLY_UNIQUE;
      else if (tally[DL_STATS_CARD_TYPE_UNIQUE] == nodes_total)
        cls = DL_STATS_CARD_TYPE_UNIQUE;
      else if (tally[DL_STATS_CARD_TYPE_UNIQUE] + tally[DL_STATS_CARD_TYPE_PROBABLY_UNIQUE] ==
               nodes_total)
        cls = DL_STATS_CARD_TYPE_PROBABLY_UNIQUE;
      else if (tally[DL_STATS_CARD_TYPE_HIGH])
        cls = DL_STATS_CARD_TYPE_HIGH;
      else if (gc->data->cardinality)
        cls = class_of_count(gc->data->cardinality, false);
      else
        cls = class_of_count(sum, true);
      gc->data->cardinality_type = cls;
    }

    for (int x = 0; x < t->num_idxs && !status->error; ++x) {
      IdxStats* gi = nullptr;
      if (gt->get_idx(x, hid, &gi, status)) break;
      BuildTime ibuilt;
      bool any[3] = {false, false, false};
      for (const auto& v : views) {
        if (v.node->tbls_unindexed && v.node->tbls_unindexed[i]) continue;
        IdxStats* is = nullptr;
        if (v.node->get_idx_stats(&t->idxs[x], v.ts, &is, status)) break;
        bool part = v.node->tbls_partitioned && v.node->tbls_partitioned[i];
        const IdxData* d = is->data;
        if (!part) {
          gi->data->cardinality = d->cardinality;
          gi->data->num_keywords = d->num_keywords;
        }
        ibuilt.add(d->build_timestamp, d->build_usec, true);
        gi->data->filesize += d->filesize;
        gi->data->usage += d->usage;
        if (d->state >= 0 && d->state <= 2) any[d->state] = true;
      }
      if (status->error) break;
      gi->data->build_timestamp = ibuilt.sec;
      gi->data->build_usec = ibuilt.usec;
      gi->data->state = any[DL_STATS_IDX_STATE_UNKNOWN]          ? DL_STATS_IDX_STATE_UNKNOWN
                        : any[DL_STATS_IDX_STATE_AWAITING_BUILD] ? DL_STATS_IDX_STATE_AWAITING_BUILD
                        : any[DL_STATS_IDX_STATE_BUILT]          ? DL_STATS_IDX_STATE_BUILT
                                                                 : DL_STATS_IDX_STATE_UNKNOWN;
    }
  }
  int rc = dl_mem_idel_handle(hid, __FILE__, __LINE__);
  if (rc && !status->error) DL_FAIL(status, rc);
  return status->error;
}

}  // namespace dl
