// Debug settings of the statistics module (areas and kinds of trace, the
// switch DL_STATS_DEBUG) and the dumps of a store and of its views.

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dloption.h"
#include "dlstats.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"

dl_stats_debug_t Dl_stats_debug[DL_STATS_NUM_ROUTINES];
bool Dl_stats_debug_initialized = false;
const char Dl_stats_debug_option_names[DL_STATS_NUM_DEBUG_OPTIONS][32] = {
    "PARMS", "CLOCKS", "CTRLBLKS", "DEBUG", "EXCEPTIONS", "MEMORY"};

namespace {

const char* const kAreaNames[DL_STATS_NUM_ROUTINES] = {"global", "open",   "close",  "get",
                                                       "set",    "remove", "rename", "rebuild"};
const size_t kMaxSetting = 256;

bool& flag_of(dl_stats_debug_t& d, int kind) {
  switch (kind) {
    case 0: return d.parms;
    case 1: return d.clocks;
    case 2: return d.ctrlblks;
    case 3: return d.debug;
    case 4: return d.exceptions;
    default: return d.memory;
  }
}

void clear_flags() {
  for (auto& d : Dl_stats_debug)
    for (int k = 0; k < DL_STATS_NUM_DEBUG_OPTIONS; ++k) flag_of(d, k) = false;
}

int area_number(const std::string& word) {
  for (int a = 0; a < DL_STATS_NUM_ROUTINES; ++a)
    if (word == kAreaNames[a]) return a;
  return -1;
}

int unknown_word(dl::Status* status, const std::string& word) {
  DL_FAIL(status, DL_DEBUG_UNKNOWN_NAME);
  dl_status_text(status->buffer, word.c_str());
  return status->error;
}

// Applies the value of one kind: area names, optionally led by "not".
int apply_value(int kind, const char* value, dl::Status* status) {
  std::string v(value);
  for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  bool negate = false;
  bool first = true;
  size_t pos = 0;
  while (pos <= v.size()) {
    size_t end = v.find_first_of(", \t", pos);
    if (end == std::string::npos) end = v.size();
    std::string w = v.substr(pos, end - pos);
    pos = end + 1;
    if (w.empty()) continue;
    if (w.compare(0, 3, "dl_") == 0)
      w.erase(0, 3);
    else if (w.compare(0, 2, "dl") == 0)
      w.erase(0, 2);
    if (w == "not") {
      if (!first) return unknown_word(status, w);
      negate = true;
      for (auto& d : Dl_stats_debug) flag_of(d, kind) = true;
      first = false;
      continue;
    }
    first = false;
    int a = area_number(w);
    if (a < 0) return unknown_word(status, w);
    flag_of(Dl_stats_debug[a], kind) = !negate;
  }
  return 0;
}

}  // namespace

namespace dl {

int Stats::debug_init(Status* status) {
  status->clear();
  if (Dl_stats_debug_initialized) return 0;
  Dl_stats_debug_initialized = true;
  memset(Dl_stats_debug, 0, sizeof Dl_stats_debug);
  for (int a = 0; a < DL_STATS_NUM_ROUTINES; ++a)
    dl_strncpy(Dl_stats_debug[a].name, kAreaNames[a], sizeof Dl_stats_debug[a].name);
  const char* env = dl_getenv("DL_STATS_DEBUG");
  if (!env || !*env) return 0;
  char text[kMaxSetting + 1];
  dl_strncpy(text, env, sizeof text);
  debug_config(text, status);
  dl_trace_msg("%s:  initializing options [%s]", "DL_STATS_DEBUG", text);
  if (status->error) {
    dl_trace_msg("%s:  WARNING: invalid options [%s]", "DL_STATS_DEBUG", text);
    status->clear();
  }
  return 0;
}

int Stats::debug_config(const char* option_string, Status* status) {
  status->clear();
  enum { kOff = DL_STATS_NUM_DEBUG_OPTIONS, kRows };
  dl_options_t rows[kRows];
  for (int k = 0; k < DL_STATS_NUM_DEBUG_OPTIONS; ++k) {
    rows[k] = dl_options_t{0, "", 0, 0, 2, nullptr, 0};
    dl_strncpy(rows[k].option, Dl_stats_debug_option_names[k], sizeof rows[k].option);
  }
  rows[kOff] = dl_options_t{0, "OFF", 0, 0, 0, nullptr, 0};
  char text[kMaxSetting + 1];
  dl_strncpy(text, option_string ? option_string : "", sizeof text);
  Status local(0);
  int n = dl_process_options(text, rows, kRows, &local);
  if (n < 0) {
    status->copy(&local);
    return status->error;
  }
  if (n == 0) return 0;
  if (!Dl_stats_debug_initialized) {
    Status scratch(0);
    debug_init(&scratch);
  }
  clear_flags();
  if (rows[kOff].state) {
    for (int k = 0; k < DL_STATS_NUM_DEBUG_OPTIONS; ++k)
      if (rows[k].state) {
        DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
        dl_status_text(status->msgs[0], Dl_stats_debug_option_names[k]);
        dl_status_text(status->msgs[1], "OFF");
        return status->error;
      }
    return 0;
  }
  for (int k = 0; k < DL_STATS_NUM_DEBUG_OPTIONS; ++k) {
    if (!rows[k].state) continue;
    flag_of(Dl_stats_debug[DL_STATS_GLOBAL], k) = true;
    if (!rows[k].data || !rows[k].data[0]) {
      for (auto& d : Dl_stats_debug) flag_of(d, k) = true;
      continue;
    }
    if (apply_value(k, rows[k].data, status)) return status->error;
  }
  return 0;
}

int Stats::debug_settings(char* settings, Status* status) {
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  settings[0] = '\0';
  if (!Dl_stats_debug_initialized) debug_init(status);
  std::string out;
  for (int k = 0; k < DL_STATS_NUM_DEBUG_OPTIONS; ++k) {
    std::vector<const char*> on, off;
    for (int a = 1; a < DL_STATS_NUM_ROUTINES; ++a)
      (flag_of(Dl_stats_debug[a], k) ? on : off).push_back(kAreaNames[a]);
    if (on.empty()) continue;
    out += Dl_stats_debug_option_names[k];
    if (!off.empty()) {
      bool negate = on.size() > off.size();
      const auto& list = negate ? off : on;
      out += negate ? "='not " : "='";
      for (size_t i = 0; i < list.size(); ++i) out += std::string(i ? "," : "") + list[i];
      out += "'";
    }
    out += " ";
  }
  if (!out.empty()) out.pop_back();
  dl_strncpy(settings, out.c_str(), DL_STATS_DEBUG_SETTINGS_SIZE);
  return 0;
}

// ------------------------------------------------------------ view dumps

namespace {

const char* fmt_time(int64_t sec, int usec, char* buf) {
  if (sec == 0) return "Never";
  return dl_fmt_sec_usec(static_cast<time_t>(sec), usec, buf);
}

const char* fmt_size(uint64_t bytes, char* buf) {
  return dl_fmt_bytes_r(static_cast<off64_t>(bytes), 42 /* '*' */, 0, buf);
}

const char* idx_type_name(int type) {
  switch (type) {
    case DL_TBL_IDX_VORQUAL: return "QVL";
    case DL_TBL_IDX_VEDUVADOD: return "QTX";
    case DL_TBL_IDX_FULLTEXT: return "FTX";
    case DL_TBL_IDX_CUSTOM: return "CUS";
    case DL_TBL_IDX_ASK: return "ASK";
    default: return "UNKNOWN";
  }
}

}  // namespace

void DbStats::dump(int h, int topts) const {
  char t[DL_TIME_FMT_SIZE], d[64], s1[64], s2[64];
  dl_ftrace_msg(h, topts, "  Database %s", db ? db->name : "");
  dl_ftrace_msg(h, topts, "    Num Keywords: %17lu",
                static_cast<unsigned long>(data->num_keywords));
  dl_ftrace_msg(h, topts, "    Build Timestamp: %s",
                fmt_time(data->build_timestamp, data->build_usec, t));
  dl_ftrace_msg(h, topts, "    Build Elapsed: %s", dl_fmt_seconds(data->build_elapsed, "", d));
  dl_ftrace_msg(h, topts, "    Tbl Filesize: %s, Idx Filesize: %s",
                fmt_size(data->tbl_filesize, s1), fmt_size(data->idx_filesize, s2));
}

void TblStats::dump(int h, int topts) const {
  char t[DL_TIME_FMT_SIZE], d[64], s1[64], s2[64];
  dl_ftrace_msg(h, topts, "  Table %s", tbl ? tbl->name : "");
  dl_ftrace_msg(h, topts, "   Col Checksum: %10u, Idx Checksum: %10u", data->col_checksum,
                data->idx_checksum);
  dl_ftrace_msg(h, topts, "    Ordinal: %d", ordinal);
  dl_ftrace_msg(h, topts, "    Cardinality: %17lu, Num Keywords: %17lu", get_cardinality(),
                static_cast<unsigned long>(data->num_keywords));
  dl_ftrace_msg(h, topts, "    Build Timestamp: %s",
                fmt_time(data->build_timestamp, data->build_usec, t));
  dl_ftrace_msg(h, topts, "    Build Elapsed: %s", dl_fmt_seconds(data->build_elapsed, "", d));
  dl_timestamp m{};
  get_modified_timestamp(&m);
  dl_ftrace_msg(h, topts, "    Modified Timestamp: %s", fmt_time(m.sec, m.usec, t));
  dl_ftrace_msg(h, topts, "    Filesize: %s, Idx Filesize: %s", fmt_size(data->filesize, s1),
                fmt_size(data->idx_filesize, s2));
}

void ColStats::dump(int h, int topts) const {
  dl_ftrace_msg(h, topts, "   Column: %s", col ? col->name : "");
  dl_ftrace_msg(h, topts, "    Ordinal: %d", ordinal);
  dl_ftrace_msg(h, topts, "    Cardinality: %lu", static_cast<unsigned long>(data->cardinality));
  dl_ftrace_msg(h, topts, "    Cardinality Type: %s",
                cardinality_type_token(data->cardinality_type));
}

void IdxStats::dump(int h, int topts) const {
  char t[DL_TIME_FMT_SIZE], d[64], s1[64], owner[80] = "";
  if (idx && idx->owner[0]) snprintf(owner, sizeof owner, "(%s)", idx->owner);
  dl_ftrace_msg(h, topts, "   Index %s%s, Type %s", owner, idx ? idx->name : "",
                idx_type_name(idx ? idx->type : 0));
  dl_ftrace_msg(h, topts, "    Ordinal: %d", ordinal);
  dl_ftrace_msg(h, topts, "    Cardinality: %17lu, Num Keywords: %17lu",
                static_cast<unsigned long>(data->cardinality),
                static_cast<unsigned long>(data->num_keywords));
  dl_ftrace_msg(h, topts, "    Usage: %10u", data->usage);
  dl_ftrace_msg(h, topts, "    Build Timestamp: %s",
                fmt_time(data->build_timestamp, data->build_usec, t));
  dl_ftrace_msg(h, topts, "    Build Elapsed: %s", dl_fmt_seconds(data->build_elapsed, "", d));
  dl_ftrace_msg(h, topts, "    Filesize: %s, State: %s", fmt_size(data->filesize, s1),
                state_token(data->state));
}

// ------------------------------------------------------------ store dump

namespace {

enum { kHeader, kStats, kDb, kTbls, kCols, kConsts, kIdxs, kSilent, kTq, kTable, kDumpRows };

void dump_view_tree(const TblStats* ts, int levels, int h, int o) {
  ts->dump(h, o);
  Status st(0);
  if (levels & DL_STATS_LEVEL_COLS)
    for (int c = 0; c < ts->tbl->num_cols; ++c) {
      ColStats* cs = nullptr;
      if (ts->get_col(c, DL_MEM_DATA_HANDLE, &cs, &st) == 0) {
        cs->dump(h, o);
        dl_mem_delete(DL_MEM_DATA_HANDLE, cs);
      }
    }
  if (levels & DL_STATS_LEVEL_IDXS)
    for (int x = 0; x < ts->tbl->num_idxs; ++x) {
      IdxStats* is = nullptr;
      if (ts->get_idx(x, DL_MEM_DATA_HANDLE, &is, &st) == 0) {
        is->dump(h, o);
        dl_mem_delete(DL_MEM_DATA_HANDLE, is);
      }
    }
}

}  // namespace

void Stats::dump(const char* option_list) const {
  dl_options_t rows[kDumpRows] = {
      {0, "HEADER", 0, 0, 0, nullptr, 0}, {0, "STATS", 0, 0, 0, nullptr, 0},
      {0, "DB", 0, 0, 0, nullptr, 0},     {0, "TBLS", 0, 0, 0, nullptr, 0},
      {0, "COLS", 0, 0, 0, nullptr, 0},   {0, "CONSTS", 0, 0, 0, nullptr, 0},
      {0, "IDXS", 0, 0, 0, nullptr, 0},   {0, "SILENT", 0, 0, 0, nullptr, 0},
      {0, "$TQ", 0, 0, 0, nullptr, 0},    {0, "TABLE", 0, 0, 1, nullptr, 0}};
  char rest[257] = "";
  int h = dl_trace_dump_handle(option_list, rest);
  Status st(0);
  if (rest[0] && dl_process_options(rest, rows, kDumpRows, &st) < 0) {
    bool silent = option_list && strcasestr(option_list, "SILENT");
    dl_ftrace_msg(h, silent ? DL_TRACE_OPT_SILENT : 0, "Invalid dump option: %s [%d]",
                  st.buffer, st.error);
    return;
  }
  int o = rows[kSilent].state ? DL_TRACE_OPT_SILENT : 0;
  bool tq = rows[kTq].state != 0;
  static const int kBits[] = {DL_STATS_LEVEL_HEADER, DL_STATS_LEVEL_STATS, DL_STATS_LEVEL_DB,
                              DL_STATS_LEVEL_TBLS,   DL_STATS_LEVEL_COLS,  DL_STATS_LEVEL_CONSTS,
                              DL_STATS_LEVEL_IDXS};
  int given = 0;
  for (int i = kHeader; i <= kIdxs; ++i)
    if (rows[i].state) given |= kBits[i];
  if (given & (DL_STATS_LEVEL_COLS | DL_STATS_LEVEL_CONSTS | DL_STATS_LEVEL_IDXS))
    given |= DL_STATS_LEVEL_TBLS;
  int levels = given ? given : 0x7f;

  // The table named by TABLE: a temporary table exactly, else a database
  // table whatever its case.
  char tname[65] = "";
  const Tbl* named = nullptr;
  if (rows[kTable].state) {
    dl_strncpy(tname, rows[kTable].data ? rows[kTable].data : "", sizeof tname);
    for (char* p = tname; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    auto t = temp_tbls.find(tname);
    if (t != temp_tbls.end()) named = t->second;
    for (int i = 0; !named && db && i < db->num_tbls; ++i)
      if (strcasecmp(db->tbls[i].name, tname) == 0) named = &db->tbls[i];
    if (!named) {
      dl_ftrace_msg(h, o, "Table %s not found", tname);
      return;
    }
  }

  if ((levels & DL_STATS_LEVEL_HEADER) && header) {
    char ts[DL_TIME_FMT_SIZE];
    dl_ftrace_lf(h, o);
    dl_ftrace_msg(h, o, " Header:");
    dl_ftrace_msg(h, o, "   Version: %5d  Timestamp: %s", header->version,
                  tq ? "<timestamp>"
                     : dl_fmt_sec_usec(static_cast<time_t>(header->timestamp_sec),
                                       header->timestamp_usec, ts));
    dl_ftrace_msg(h, o, "   Mapped: %s  Num mapped accessors: %3d  Num non-mapped writers: %3d",
                  mapped ? "Yes" : " No", header->num_mapped, header->num_nonmapped_writers);
    dl_ftrace_msg(h, o, "   Db Offset:      %8d  Db Length:      %6d", header->db_offset,
                  header->db_length);
    dl_ftrace_msg(h, o, "   Tbl Off Offset: %8d  Tbl Off Length: %6d", header->tbl_offsets_offset,
                  header->tbl_offsets_length);
    dl_ftrace_msg(h, o, "   Data Offset:    %8d  Data Length:    %6d  File Length: %8d",
                  header->data_offset, header->data_length, header->file_length);
  }
  const char* silent = o ? " SILENT" : "";
  const char* tqs = tq ? " $TQ" : "";
  bool all = given == 0;
  auto level_word = [&](int bit, const char* word) {
    return (all || (given & bit)) ? word : "";
  };
  if ((levels & DL_STATS_LEVEL_DB) && db) {
    char list[300];
    dl_ftrace_lf(h, o);
    if (named) {
      snprintf(list, sizeof list, "DLFTRACE=%d DB%s%s", h, silent, tqs);
      db->dump(list);
      if (levels & DL_STATS_LEVEL_TBLS) {
        snprintf(list, sizeof list, "DLFTRACE=%d TBL%s%s%s%s%s", h,
                 level_word(DL_STATS_LEVEL_COLS, " COLS"),
                 level_word(DL_STATS_LEVEL_CONSTS, " CONSTS"),
                 level_word(DL_STATS_LEVEL_IDXS, " IDXS"), silent, tqs);
        named->dump(list);
      }
    } else {
      snprintf(list, sizeof list, "DLFTRACE=%d DB%s%s%s%s%s%s", h,
               level_word(DL_STATS_LEVEL_TBLS, " TBLS"), level_word(DL_STATS_LEVEL_COLS, " COLS"),
               level_word(DL_STATS_LEVEL_CONSTS, " CONSTS"),
               level_word(DL_STATS_LEVEL_IDXS, " IDXS"), silent, tqs);
      db->dump(list);
    }
  }
  if (levels & DL_STATS_LEVEL_STATS) {
    dl_ftrace_msg(h, o, " Statistics");
    if (db_stats) db_stats->dump(h, o);
    auto one = [&](TblStats* ts) {
      if (!ts) return;
      dump_view_tree(ts, levels, h, o);
      dl_mem_delete(DL_MEM_DATA_HANDLE, ts);
    };
    if (named) {
      TblStats* ts = nullptr;
      if (get_tbl(tname, 0, 0, DL_MEM_DATA_HANDLE, &ts, &st))
        dl_ftrace_msg(h, o, "  Table %s not found", tname);
      one(ts);
    } else {
      for (int i = 0; db && i < db->num_tbls; ++i) {
        TblStats* ts = nullptr;
        if (get_tbl(i, 0, 0, DL_MEM_DATA_HANDLE, &ts, &st) == 0) one(ts);
      }
      for (const auto& t : temp_tbls) {
        TblStats* ts = nullptr;
        if (get_tbl(t.first.c_str(), 0, 0, DL_MEM_DATA_HANDLE, &ts, &st) == 0) one(ts);
      }
    }
    dl_ftrace_lf(h, o);
  } else if (given) {
    dl_ftrace_lf(h, o);
  }
}

}  // namespace dl
