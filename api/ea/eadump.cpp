// The dump of the catalogue caches to a trace channel. Passwords are never
// written.
#include <cstring>
#include <ctime>
#include <string>

#include "dldata.h"
#include "dllocale.h"
#include "dloption.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eadebug.h"
#include "eanames.h"

namespace {

enum {
  kStats, kEnvs, kSearchLists, kUclasses, kUsers, kDbs, kTbls, kConsts, kCols, kIdxs, kIdxcs,
  kEntries, kSecondaries, kAgingObj, kAll, kNumObjects,
};

const dl_options_t kObjects[kNumObjects] = {
    {0, "STATS", 4, 0, 0, nullptr, 0},        {0, "ENVS", 3, 0, 0, nullptr, 0},
    {0, "SEARCH_LISTS", 11, 0, 0, nullptr, 0}, {0, "UCLASSES", 6, 0, 0, nullptr, 0},
    {0, "USERS", 4, 0, 0, nullptr, 0},        {0, "DBS", 2, 0, 0, nullptr, 0},
    {0, "TBLS", 3, 0, 0, nullptr, 0},         {0, "CONSTS", 5, 0, 0, nullptr, 0},
    {0, "COLS", 3, 0, 0, nullptr, 0},         {0, "IDXS", 3, 0, 0, nullptr, 0},
    {0, "IDXCS", 4, 0, 0, nullptr, 0},        {0, "ENTRIES", 0, 0, 0, nullptr, 0},
    {0, "SECONDARIES", 0, 0, 0, nullptr, 0},  {0, "AGING", 0, 0, 0, nullptr, 0},
    {0, "ALL", 0, 0, 0, nullptr, 0},
};

enum { kUserDbs, kDataDbs, kMetadataDbs, kSystemDbs, kOwners, kTrace, kTerse, kSilent, kNumOpts };

const dl_options_t kOptions[kNumOpts] = {
    {0, "USER_DBS", 0, 0, 0, nullptr, 0},     {0, "DATA_DBS", 0, 0, 0, nullptr, 0},
    {0, "METADATA_DBS", 0, 0, 0, nullptr, 0}, {0, "SYSTEM_DBS", 0, 0, 0, nullptr, 0},
    {0, "OWNERS", 0, 0, 0, nullptr, 0},       {0, "TRACE", 0, 0, 0, nullptr, 0},
    {0, "TERSE", 0, 0, 0, nullptr, 0},        {0, "SILENT", 0, 0, 0, nullptr, 0},
};

struct Dump {
  int h = 0;
  int opts = 0;
  bool obj[kNumObjects] = {};
  bool opt[kNumOpts] = {};

  template <typename... Args>
  void line(const char* fmt, Args... args) {
    dl_ftrace_msg(h, opts, fmt, args...);
  }
  void empty() { dl_ftrace_msg(h, opts, "%s", ""); }
  bool user_or_data() const { return opt[kUserDbs] || opt[kDataDbs]; }
  bool system_or_metadata() const { return opt[kSystemDbs] || opt[kMetadataDbs]; }
};

bool env_shown(const Dump& d, const ea_env* e) {
  if (d.opt[kOwners] && !e->owners && !e->indirect_owners) return false;
  if (std::strcmp(e->name, "$VORQUAL_GLOBAL_CONFIGURATION") == 0) return d.opt[kSystemDbs];
  if (std::strncmp(e->name, "$SYSTEM_CATALOG", 15) == 0) return d.system_or_metadata();
  return d.user_or_data();
}

bool db_shown(const Dump& d, const ea_db* db) {
  if (d.opt[kOwners] && !db->owners && !db->indirect_owners) return false;
  const char* n = db->name;
  if (!std::strcmp(n, "$VORQUAL_GLOBAL_CONFIGURATION") || !std::strcmp(n, "$SORT_DB"))
    return d.opt[kSystemDbs];
  if (!std::strcmp(n, "$TEMPDB")) return d.opt[kSystemDbs] || d.opt[kDataDbs];
  if (!std::strcmp(n, "$SYSTEM_CATALOG")) return d.system_or_metadata();
  return d.user_or_data();
}

const char* tbl_level_name(int level) {
  return level == 16 ? "TBL" : level == 48 ? "FULL" : "UNKNOWN";
}

const char* col_level_name(int level) {
  return level == 64 ? "COL" : level == 192 ? "FULL" : "UNKNOWN";
}

const char* col_name(const ea_col* c) { return c && c->name ? c->name : ""; }

// "   Xx:|   column", or "(multi-col)" and one line per column.
void dump_const(Dump& d, const char* tag, const ea_const* c) {
  if (!c) return;
  if (c->num_cols == 1) {
    d.line("%s%s", tag, col_name(c->cols[0]));
    return;
  }
  d.line("%s(multi-col)", tag);
  for (int i = 0; i < c->num_cols; ++i) d.line("       |   %s", col_name(c->cols[i]));
}

void dump_foreign(Dump& d, const ea_const* c) {
  const char* ref =
      c->ref_const && c->ref_const->tbl && c->ref_const->tbl->name ? c->ref_const->tbl->name : "";
  if (c->num_cols == 1) {
    d.line("   For:|   %s Ref: %s", col_name(c->cols[0]), ref);
    return;
  }
  d.line("   For:|   (multi-col)  Ref: %s", ref);
  for (int i = 0; i < c->num_cols; ++i) d.line("       |   %s", col_name(c->cols[i]));
}

void dump_consts(Dump& d, const ea_tbl* t) {
  dump_const(d, "   Uk: |   ", t->unique_const);
  for (int i = 0; i < t->num_orderedby_consts; ++i) dump_const(d, "   Ob: |   ", t->orderedby_consts[i]);
  for (int i = 0; i < t->num_primary_consts; ++i) dump_const(d, "   Pri:|   ", t->primary_consts[i]);
  for (int i = 0; i < t->num_foreign_consts; ++i) dump_foreign(d, t->foreign_consts[i]);
}

void dump_cols(Dump& d, const ea_tbl* t) {
  for (int i = 0; i < t->num_cols && t->cols; ++i)
    d.line("   Col:|   %s (%s)", col_name(t->cols[i]), col_level_name(t->cols[i]->level));
  if (t->cols && t->uk_col >= 0)
    d.line("   UK: |   %s (%s)", col_name(t->cols[t->uk_col]),
           col_level_name(t->cols[t->uk_col]->level));
  if (t->cols && t->rowid_col >= 0)
    d.line("   Row:|   %s (%s)", col_name(t->cols[t->rowid_col]),
           col_level_name(t->cols[t->rowid_col]->level));
}

void dump_idxc(Dump& d, const char* tag, const ea_idx* x, const ea_idxc& c) {
  const ea_col* col = c.col;
  std::string where = std::string(col && col->tbl && col->tbl->name ? col->tbl->name : "") + "." +
                      col_name(col);
  std::string suffix = " ";
  if ((x->method == 5 || x->method == 6) && col &&
      (c.offset != 0 || c.length != col->qvl_length || c.datatype != col->qvl_datatype)) {
    char buf[96];
    snprintf(buf, sizeof buf, " (%s %d) ", dl_data_token(col->qvl_datatype), col->qvl_length);
    suffix = buf;
  }
  suffix += ea_index_comp_type_abbr(c.type);
  d.line("%s%-20.20s %3d:%-18.18s %d%s", tag, where.c_str(), c.idx_offset,
         dl_data_token(c.datatype), c.length, suffix.c_str());
}

void dump_idxs(Dump& d, const ea_tbl* t) {
  for (int i = 0; i < t->num_idxs && t->idxs; ++i) {
    const ea_idx* x = t->idxs[i];
    if (!x || (d.opt[kOwners] && !x->owners && !x->indirect_owners)) continue;
    d.line("  Idx: |  (%s)%s.%s %s (%d/%d)",
           x->owner_tbl && x->owner_tbl->name ? x->owner_tbl->name : "",
           x->primary_tbl && x->primary_tbl->name ? x->primary_tbl->name : "", x->name,
           ea_index_type_abbr(x->method), x->owners, x->indirect_owners);
    if (d.opt[kTrace]) ea_trace_dump(d.h, d.opts, EA_TRC_IDX, const_cast<ea_idx*>(x));
    if (!d.obj[kIdxcs]) continue;
    for (int j = 0; j < x->num_data_idxcs; ++j) dump_idxc(d, "   Dat:|   ", x, x->data_idxcs[j]);
    for (int j = 0; j < x->num_target_idxcs; ++j)
      dump_idxc(d, "   Trg:|   ", x, x->target_idxcs[j]);
    d.empty();
  }
}

void dump_tbls(Dump& d, const ea_db* db) {
  for (ea_tbl* const* slot = Ea_tbls; slot != Ea_tbls + EA_HASH_SIZE; ++slot) {
    for (ea_tbl* t = *slot; t; t = t->next) {
      if (t->db != db || (d.opt[kOwners] && !t->owners && !t->indirect_owners)) continue;
      d.line("  Tbl: |  %s (%d/%d) (%s) (%s)", t->name ? t->name : "", t->owners,
             t->indirect_owners, ea_table_qvl_type_name(t->ia_installed),
             tbl_level_name(t->level));
      if (d.opt[kTrace]) ea_trace_dump(d.h, d.opts, EA_TRC_TBL, t);
      if (d.obj[kConsts]) dump_consts(d, t);
      if (d.obj[kCols]) dump_cols(d, t);
      if (d.obj[kIdxs]) dump_idxs(d, t);
      d.empty();
    }
  }
}

void dump_db(Dump& d, ea_db* db) {
  if (!db || !db_shown(d, db)) return;
  d.line(" Db:   | %s (%d/%d)", db->name, db->owners, db->indirect_owners);
  if (d.opt[kTrace]) ea_trace_dump(d.h, d.opts, EA_TRC_DB, db);
  if (d.obj[kTbls]) dump_tbls(d, db);
}

void dump_env(Dump& d, ea_env* e) {
  d.line("Env:   |%s (%d/%d)", e->name, e->owners, e->indirect_owners);
  if (d.opt[kTrace]) ea_trace_dump(d.h, d.opts, EA_TRC_ENV, e);
  if (d.obj[kSearchLists]) {
    d.line("       | Search List DB's:");
    for (int i = 0; i < e->num_db_list; ++i)
      d.line("       |%s.%s (Level %d)", e->name, e->db_list[i].db_name ? e->db_list[i].db_name : "",
             e->db_list[i].qual_level);
    d.line("       | Search List TBL's");
    for (int i = 0; i < e->num_tbl_list; ++i) {
      const ea_tbl_list& l = e->tbl_list[i];
      d.line("       | %s.%s.%s (Level %d)", e->name, l.db_name ? l.db_name : "",
             l.tbl_name ? l.tbl_name : "", l.qual_level);
    }
  }
  if (d.obj[kUclasses])
    for (int i = 0; i < e->num_uclasses; ++i) d.line(" Ucls: | %s", e->uclasses[i]->name);
  if (d.obj[kUsers])
    for (int i = 0; i < e->num_users; ++i) d.line(" Usr:  | %s", e->users[i]->name);
  if (!d.obj[kDbs]) return;
  for (int i = 0; i < e->num_dbs; ++i) dump_db(d, e->dbs[i]);
  dump_db(d, e->temp_db);
  dump_db(d, e->sort_db);
  d.empty();
}

template <typename T>
void dump_chains(Dump& d, const char* fmt, T* const* table) {
  int objects = 0, used = 0, secondaries = 0, min = 0, max = 0;
  for (int i = 0; i < EA_HASH_SIZE; ++i) {
    if (!table[i]) continue;
    ++used;
    int n = 0;
    for (const T* p = table[i]; p; p = p->next) ++n;
    objects += n;
    int sec = n - 1;
    secondaries += sec;
    if (sec > 0) {
      min = (min == 0 || sec < min) ? sec : min;
      max = sec > max ? sec : max;
    }
  }
  if (d.opt[kTerse] && !objects) return;
  double avg = used ? static_cast<double>(secondaries) / used : 0.0;
  d.line(fmt, objects, used, EA_HASH_SIZE, secondaries, min, max, avg);
}

void dump_aging(Dump& d) {
  d.line("Cache Aging Entries");
  if (!Ea_aging.next && !d.opt[kTerse]) d.line("EnvironmentAccess Cache aging list is empty");
  for (const ea_aging* a = Ea_aging.next; a; a = a->next) {
    struct tm tm;
    time_t when = a->timestamp;
    dl_localtime(&when, &tm);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%3.3d %2.2d:%2.2d:%2.2d", tm.tm_yday, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    if (a->type == EA_AGING_ENV) {
      d.line("  Env:  %s (%s)", static_cast<const ea_env*>(a->ptr)->name, stamp);
    } else {
      const auto* t = static_cast<const ea_tbl*>(a->ptr);
      d.line("  Tbl:  %s.%s.%s (%s)", t->db && t->db->env ? t->db->env->name : "",
             t->db ? t->db->name : "", t->name ? t->name : "", stamp);
    }
  }
}

// Parses the object list; ALL, ENTRIES and the implied objects widen it.
bool parse_objects(Dump& d, const char* list) {
  char words[EA_DEBUG_OPTIONS_MAX + 1];
  dl_strncpy(words, list, sizeof words);
  dl_options_t t[kNumObjects];
  std::memcpy(t, kObjects, sizeof t);
  dl::Status st(0);
  int n = dl_process_options(words, t, kNumObjects, &st);
  if (n < 0) {
    d.line("Invalid dump object: %s [%d]", st.buffer, st.error);
    return false;
  }
  for (int i = 0; i < kNumObjects; ++i) d.obj[i] = t[i].state != 0;
  if (n == 0) {
    for (int i : {kStats, kEnvs, kDbs, kTbls, kIdxs, kAgingObj}) d.obj[i] = true;
  }
  if (d.obj[kAll])
    for (int i = 0; i < kNumObjects; ++i) d.obj[i] = i != kEntries;
  if (d.obj[kEntries])
    for (int i : {kIdxcs, kCols, kConsts, kUsers, kUclasses}) d.obj[i] = true;
  if (d.obj[kIdxcs]) d.obj[kIdxs] = true;
  if (d.obj[kCols] || d.obj[kConsts] || d.obj[kIdxs]) d.obj[kTbls] = true;
  if (d.obj[kTbls]) d.obj[kDbs] = true;
  if (d.obj[kDbs] || d.obj[kSearchLists] || d.obj[kUclasses] || d.obj[kUsers]) d.obj[kEnvs] = true;
  return true;
}

bool parse_options(Dump& d, const char* list) {
  char remaining[257] = "";
  d.h = dl_trace_dump_handle(list, remaining);
  dl_options_t t[kNumOpts];
  std::memcpy(t, kOptions, sizeof t);
  dl::Status st(0);
  if (dl_process_options(remaining, t, kNumOpts, &st) < 0) {
    if (!dl_locale_stristr(list, "SILENT"))
      d.line("Invalid dump option: %s [%d]", st.buffer, st.error);
    return false;
  }
  for (int i = 0; i < kNumOpts; ++i) d.opt[i] = t[i].state != 0;
  if (d.opt[kSilent]) d.opts |= 0x10000;
  if (!d.opt[kUserDbs] && !d.opt[kDataDbs] && !d.opt[kMetadataDbs] && !d.opt[kSystemDbs])
    d.opt[kUserDbs] = d.opt[kDataDbs] = d.opt[kMetadataDbs] = d.opt[kSystemDbs] = true;
  return true;
}

}  // namespace

extern "C" int ea_cache_dump(const char* objects, const char* options) {
  dl::MtxGuard guard(Ea_mtx);
  Dump d;
  const char* option_list = options && options[0] ? options : Ea_dump_options;
  if (!parse_options(d, option_list)) return 0;
  const char* object_list = objects && objects[0] ? objects : Ea_dump_objects;
  if (!parse_objects(d, object_list)) return 0;
  if (d.opt[kTrace] && !Ea_debug[EA_DBG_CACHE].trace) {
    d.line("%s", EA_DUMP_TRACE_OFF);
    return 0;
  }
  if (Ea_debug[EA_DBG_CACHE].trace) d.opt[kTrace] = true;
  bool terse = d.opt[kTerse];
  if (!terse)
    d.line("--------------------------- EnvironmentAccess Cache ---------------------------");
  if (d.obj[kStats]) {
    int data, overhead, threshold, max;
    ea_memory(&data, &overhead, &threshold, &max);
    d.line("Environment Data: %d  Overhead: %d  Threshold: %d  Max: %d\n", data, overhead,
           threshold, max);
  }
  if (d.obj[kEnvs]) {
    bool shown = false;
    for (ea_env* const* slot = Ea_envs; slot != Ea_envs + EA_HASH_SIZE; ++slot)
      for (ea_env* e = *slot; e; e = e->next) {
        if (!env_shown(d, e)) continue;
        dump_env(d, e);
        shown = true;
      }
    if (!terse) {
      if (shown)
        d.empty();
      else
        d.line("Environment cache is empty");
    }
  }
  if (d.obj[kSecondaries]) {
    if (!terse) d.line("Secondary chain analysis");
    dump_chains(d, "ENV: %d using %d/%d (Sec: %d  Min: %d  Max: %d  Avg: %3.2f)", Ea_envs);
    dump_chains(d, "DB:  %d using %d/%d (Sec: %d  Min: %d  Max: %d  Avg: %3.2f)", Ea_dbs);
    dump_chains(d, "TBL: %d using %d/%d (Sec: %d  Min: %d  Max: %d  Avg: %3.2f)", Ea_tbls);
    dump_chains(d, "COL: %d using %d/%d (Sec: %d  Min: %d  Max: %d  Avg: %3.2f)", Ea_cols);
    dump_chains(d, "IDX: %d using %d/%d (Sec: %d  Min: %d  Max: %d  Avg: %3.2f)", Ea_idxs);
  }
  if (d.obj[kAgingObj]) dump_aging(d);
  if (!terse)
    d.line("--------------------------- End of EnvironmentAccess Cache --------------------");
  return 0;
}
