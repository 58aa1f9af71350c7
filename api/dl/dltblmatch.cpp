// Comparisons of table, index, constraint and database descriptions, which
// stop at the first difference and describe it in the status, and their
// trace dumps. Neither ever shows an encryption key.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "dldatadt.h"
#include "dllocale.h"
#include "dloption.h"
#include "dltbl.h"
#include "dltrace.h"

namespace dl {

namespace {

int differ_number(Status* status, const char* routine, const char* label, const char* object,
                  int mine, int theirs, int line) {
  dl_status_fail(status, DL_TBL_NUMBER_MISMATCH, __FILE__, routine, line);
  status->info = 0;
  dl_status_text(status->msgs[0], label);
  dl_status_text(status->msgs[1], object);
  status->data[0] = mine;
  status->data[1] = theirs;
  return status->error;
}

int differ_name(Status* status, const char* routine, const char* label, const char* object,
                const char* mine, const char* theirs, int line) {
  dl_status_fail(status, DL_TBL_NAME_MISMATCH, __FILE__, routine, line);
  status->info = 0;
  dl_status_text(status->msgs[0], label);
  dl_status_text(status->msgs[1], object);
  dl_status_text(status->msgs[2], mine ? mine : "NULL");
  dl_status_text(status->msgs[3], theirs ? theirs : "NULL");
  return status->error;
}

// Names agree without regard to case; two missing names agree.
bool same_name(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return dl_locale_stricmp(a, b) == 0;
}

int scoped_type(const Col& c) {
  int type = c.datatype;
  if (dl_data_apply_data_scope(c.datatype, c.length, 2, &type)) type = c.datatype;
  return type;
}

}  // namespace

#define TBL_NUM(label, object, a, b)                                                 \
  if ((a) != (b))                                                                    \
  return differ_number(status, r, label, object, static_cast<int>(a), static_cast<int>(b), \
                       __LINE__)

// ------------------------------------------------------------ constraints, indexes

int Constr::match(const Constr* x, int, Status* status) const {
  const char* r = "Constr::match";
  status->clear();
  if (!x) return DL_NULL_ARG(status, "x");
  TBL_NUM("constraint type", "constr", type, x->type);
  TBL_NUM("constraint num_constcs", "constr", num_constcs, x->num_constcs);
  for (int j = 0; j < num_constcs; ++j)
    TBL_NUM("constraint comp col_num", "constr", constcs[j].col_num, x->constcs[j].col_num);
  return 0;
}

int Idx::match(const Idx* x, int level, Status* status) const {
  const char* r = "Idx::match";
  status->clear();
  if (!x) return DL_NULL_ARG(status, "x");
  if (level == 0 || (level & DL_TBL_LEVEL_NAMES)) {
    if (!same_name(name, x->name))
      return differ_name(status, r, "index name", name, name, x->name, __LINE__);
    if (!same_name(owner, x->owner))
      return differ_name(status, r, "index owner", name, owner, x->owner, __LINE__);
  }
  TBL_NUM("index type", name, type, x->type);
  TBL_NUM("index unique", name, unique, x->unique);
  if ((level & DL_TBL_LEVEL_OPTS) && !same_name(options, x->options))
    return differ_name(status, r, "index options", name, options, x->options, __LINE__);
  TBL_NUM("index data_length", name, data_length, x->data_length);
  TBL_NUM("index num_idxcs", name, num_idxcs, x->num_idxcs);
  for (int j = 0; j < num_idxcs; ++j) {
    TBL_NUM("index comp col_num", name, idxcs[j].col_num, x->idxcs[j].col_num);
    TBL_NUM("index comp offset", name, idxcs[j].offset, x->idxcs[j].offset);
    TBL_NUM("index comp length", name, idxcs[j].length, x->idxcs[j].length);
  }
  return 0;
}

// ------------------------------------------------------------ tables

namespace {

// Matches the indexes of one kind (native or not) in order of appearance.
int match_idx_kind(const Tbl& a, const Tbl& b, bool native, int level, Status* status) {
  int i = 0;
  int j = 0;
  for (;;) {
    while (i < a.num_idxs && (a.idxs[i].type == DL_TBL_IDX_NATIVE) != native) ++i;
    while (j < b.num_idxs && (b.idxs[j].type == DL_TBL_IDX_NATIVE) != native) ++j;
    if (i >= a.num_idxs || j >= b.num_idxs) return 0;
    if (a.idxs[i].match(&b.idxs[j], level, status)) return status->error;
    ++i;
    ++j;
  }
}

int count_native(const Tbl& t) {
  int n = 0;
  for (int i = 0; i < t.num_idxs; ++i) n += t.idxs[i].type == DL_TBL_IDX_NATIVE;
  return n;
}

}  // namespace

int Tbl::match(int type, const Tbl* t, int level, Status* status) const {
  const char* r = "Tbl::match";
  status->clear();
  if (!t) return DL_NULL_ARG(status, "t");
  bool all = level == 0;
  if (all || ((level & DL_TBL_LEVEL_TBL) && (level & DL_TBL_LEVEL_NAMES))) {
    if (!same_name(name, t->name))
      return differ_name(status, r, "table name", name, name, t->name, __LINE__);
    if (!same_name(physical, t->physical))
      return differ_name(status, r, "table physical", name, physical, t->physical, __LINE__);
  }
  if (all || (level & DL_TBL_LEVEL_TBL)) {
    if (!all && (level & DL_TBL_LEVEL_OPTS)) {
      if (match_options(type, t, status)) return status->error;
    } else {
      TBL_NUM("table endian", name, endian, t->endian);
      TBL_NUM("table encryption", name, encryption, t->encryption);
      // The keys themselves are not shown.
      if (encryption_key != t->encryption_key)
        return differ_number(status, r, "table encryption key", name, 0, 0, __LINE__);
      TBL_NUM("table deletes", name, deletes, t->deletes);
      TBL_NUM("table compression", name, compression, t->compression);
      TBL_NUM("table reclen_length", name, reclen_length, t->reclen_length);
      TBL_NUM("table rowid_length", name, rowid_length, t->rowid_length);
      TBL_NUM("table null_indicators", name, null_indicators, t->null_indicators);
      TBL_NUM("table null_ind_length", name, null_ind_length, t->null_ind_length);
    }
    if (all || (level & DL_TBL_LEVEL_CARD))
      TBL_NUM("table cardinality", name, cardinality, t->cardinality);
    if (all || (level & DL_TBL_LEVEL_COLS))
      TBL_NUM("table data_reclen", name, data_reclen, t->data_reclen);
  }
  if (all || (level & DL_TBL_LEVEL_COLS)) {
    TBL_NUM("table num_cols", name, num_cols, t->num_cols);
    for (int i = 0; i < num_cols; ++i) {
      const Col& a = cols[i];
      const Col& b = t->cols[i];
      if (all || (level & DL_TBL_LEVEL_NAMES)) {
        if (!same_name(a.name, b.name))
          return differ_name(status, r, "column name", name, a.name, b.name, __LINE__);
        if (!same_name(a.physical, b.physical))
          return differ_name(status, r, "column physical", name, a.physical, b.physical,
                             __LINE__);
      }
      TBL_NUM("column datatype", a.name, scoped_type(a), scoped_type(b));
      TBL_NUM("column length", a.name, a.length, b.length);
      TBL_NUM("column occurrences", a.name, a.occurrences, b.occurrences);
      if (all || (level & DL_TBL_LEVEL_CARD))
        TBL_NUM("column cardinality", a.name, a.cardinality, b.cardinality);
      TBL_NUM("column century_threshold", a.name, a.century_threshold, b.century_threshold);
    }
  }
  if (all || (level & DL_TBL_LEVEL_KEYS)) {
    TBL_NUM("table num_keys", name, num_keys, t->num_keys);
    for (int i = 0; i < num_keys; ++i) {
      char pos[16];
      snprintf(pos, sizeof pos, "%d", i);
      TBL_NUM("key col_num", pos, keys[i].col_num, t->keys[i].col_num);
      TBL_NUM("key direction", pos, keys[i].direction, t->keys[i].direction);
      TBL_NUM("key dlcm_options", pos, keys[i].dlcm_options, t->keys[i].dlcm_options);
    }
  }
  if ((all || (level & DL_TBL_LEVEL_CONSTS)) && num_consts && t->num_consts) {
    TBL_NUM("table num_consts", name, num_consts, t->num_consts);
    for (int i = 0; i < num_consts; ++i)
      if (consts[i].match(&t->consts[i], level, status)) return status->error;
  }
  if (all || (level & DL_TBL_LEVEL_IDXS)) {
    int na = count_native(*this);
    int nb = count_native(*t);
    TBL_NUM("table native num_idxs", name, na, nb);
    if (match_idx_kind(*this, *t, true, level, status)) return status->error;
    int oa = num_idxs - na;
    int ob = t->num_idxs - nb;
    if (oa && ob) {
      TBL_NUM("table vorqual num_idxs", name, oa, ob);
      if (match_idx_kind(*this, *t, false, level, status)) return status->error;
    }
  }
  return 0;
}

int Db::match(const Db* d, int level, Status* status) const {
  const char* r = "Db::match";
  status->clear();
  if (!d) return DL_NULL_ARG(status, "d");
  if ((level == 0 || ((level & DL_TBL_LEVEL_DB) && (level & DL_TBL_LEVEL_NAMES))) &&
      !same_name(name, d->name))
    return differ_name(status, r, "database name", name, name, d->name, __LINE__);
  if (level != 0 && !(level & DL_TBL_LEVEL_TBL)) return 0;
  TBL_NUM("database num_tbls", name, num_tbls, d->num_tbls);
  for (int i = 0; i < num_tbls; ++i)
    if (tbls[i].match(0, &d->tbls[i], level, status)) return status->error;
  return 0;
}

#undef TBL_NUM

// ------------------------------------------------------------ dumps

namespace {

const char kRule[] =
    "   ---------------------------------------------------------------------------";

// The options text without any ENCRYPTION_KEY word: keys stay out of traces.
template <size_t N>
void options_without_key(const char (&in)[N], char (&out)[N]) {
  memcpy(out, in, N);
  out[N - 1] = '\0';
  while (dl_extract_option(out, nullptr, "ENCRYPTION_KEY") > 0)
    dl_delete_option(out, "ENCRYPTION_KEY");
}

void compression_words(uint8_t c, char* out) {
  out[0] = '\0';
  const char* words[] = {"OFF", "ALWAYS", "TRAIL", "REPEAT"};
  for (int b = 0; b < 4; ++b)
    if (c & (1 << b)) {
      if (out[0]) strcat(out, " ");
      strcat(out, words[b]);
    }
  if (!out[0]) strcpy(out, "NONE");
}

const char* idx_type_word(int type) {
  static const char* const kWords[] = {"NATIVE", "VORQUAL", "VEDUVADOD", "FULLTEXT", "CUSTOM", "ASK"};
  return type >= 1 && type <= 6 ? kWords[type - 1] : "UNKNOWN";
}

void dump_tbl_section(const Tbl& t, int h, int o) {
  char comp[40];
  compression_words(t.compression, comp);
  char e = t.endian == 1 ? 'B' : t.endian == 2 ? 'L' : '?';
  dl_ftrace_msg(h, o, "   Endian:         %c  Encryption:     %c  Deletes:        %c  Compression: %s",
                e, t.encryption == 1 ? 'E' : 'N', t.deletes ? 'Y' : 'N', comp);
  dl_ftrace_msg(h, o, "   Reclen Len: %5d  Rowid Len:  %5d", t.reclen_length, t.rowid_length);
  dl_ftrace_msg(h, o, "   Null Ind:       %c  Null Off:   %5d  Null Len:   %5d",
                t.null_indicators ? 'Y' : 'N', t.null_ind_offset, t.null_ind_length);
  dl_ftrace_msg(h, o, "   Hdr Rec: %8d  Data Rec: %7d  Total Rec: %6d  Card:  %10u", t.header_reclen,
                t.data_reclen, t.total_reclen, t.cardinality);
  dl_ftrace_msg(h, o, "   Num Cols:   %5d  Num Keys:   %5d  Num Consts: %5d  Num Idxs:   %5d",
                t.num_cols, t.num_keys, t.num_consts, t.num_idxs);
  if (t.options[0]) {
    char shown[sizeof t.options];
    options_without_key(t.options, shown);
    dl_ftrace_msg(h, o, "   Options:  %s", shown);
  }
  if (t.physical) dl_ftrace_msg(h, o, "   Physical: %s", t.physical);
}

void dump_cols(const Tbl& t, int h, int o) {
  dl_ftrace_msg(h, o, "%s", "");
  dl_ftrace_msg(h, o, "   Column Name                      Datatype           Usage        Options");
  dl_ftrace_msg(h, o, "%s", kRule);
  for (int i = 0; i < t.num_cols; ++i) {
    const Col& c = t.cols[i];
    char label[80];
    if (c.occurrences >= 2)
      snprintf(label, sizeof label, "%s[%d]", c.name, c.occurrences);
    else
      snprintf(label, sizeof label, "%s", c.name);
    char syntax[128] = "";
    dl_data_syntax_abbr(c.datatype, c.length, syntax);
    uint32_t bits = c.options;
    uint8_t format_byte;
    memcpy(&format_byte, &c.format, 1);
    if (format_byte) bits |= DL_DATA_OPT_INFMT;
    if (c.century_threshold) bits |= DL_DATA_OPT_THRESH;
    dl_data_qvl_dt_fmt_t format = c.format;
    char opts[1024] = "";
    dl_data_full_option_string(bits, opts, &format, c.century_threshold, nullptr, nullptr);
    char card[24] = "";
    if (c.cardinality) snprintf(card, sizeof card, "%s%u", opts[0] ? " " : "", c.cardinality);
    dl_ftrace_msg(h, o, "   %-32s %-18s %-12s %s%s", label, syntax, c.usage, opts, card);
    if (c.physical[0]) dl_ftrace_msg(h, o, "   Physical: %s", c.physical);
  }
}

void dump_keys(const Tbl& t, int h, int o) {
  if (!t.num_keys) return;
  dl_ftrace_msg(h, o, "%s", "");
  dl_ftrace_msg(h, o, "   Key Component       Direction Options");
  dl_ftrace_msg(h, o, "%s", kRule);
  for (int i = 0; i < t.num_keys; ++i) {
    const Key& k = t.keys[i];
    char opts[1024] = "";
    dl_data_option_string(k.dlcm_options, opts);
    dl_ftrace_msg(h, o, "   %-19s %c         %s", k.col ? k.col->name : "", k.direction ? k.direction : ' ',
                  opts);
  }
}

void dump_consts(const Tbl& t, int h, int o) {
  if (!t.num_consts) return;
  dl_ftrace_msg(h, o, "%s", "");
  dl_ftrace_msg(h, o, "   Constraint                       Type");
  dl_ftrace_msg(h, o, "     Component");
  dl_ftrace_msg(h, o, "%s", kRule);
  for (int i = 0; i < t.num_consts; ++i) {
    const Constr& c = t.consts[i];
    dl_ftrace_msg(h, o, "   %-32s %-9s", "", c.type == DL_TBL_CONSTR_PRIMARY ? "PRIMARY" : "UNKNOWN");
    for (int j = 0; j < c.num_constcs; ++j)
      dl_ftrace_msg(h, o, "     %-32s", c.constcs[j].col ? c.constcs[j].col->name : "");
  }
}

void dump_idxs(const Tbl& t, int h, int o) {
  if (!t.num_idxs) return;
  dl_ftrace_msg(h, o, "%s", "");
  dl_ftrace_msg(h, o, "   Idx Name                         Type      Unique Options        Length");
  dl_ftrace_msg(h, o, "     Component                        Offset Length");
  dl_ftrace_msg(h, o, "%s", kRule);
  for (int i = 0; i < t.num_idxs; ++i) {
    const Idx& x = t.idxs[i];
    char label[160];
    if (x.owner[0])
      snprintf(label, sizeof label, "(%s)%s", x.owner, x.name);
    else
      snprintf(label, sizeof label, "%s", x.name);
    dl_ftrace_msg(h, o, "   %-32s %-9s %c %-20s %5d", label, idx_type_word(x.type),
                  x.unique ? 'Y' : 'N', x.options, x.data_length);
    for (int j = 0; j < x.num_idxcs; ++j) {
      const Idxc& c = x.idxcs[j];
      dl_ftrace_msg(h, o, "     %-32s  %5d  %5d", c.col ? c.col->name : "", c.offset, c.length);
    }
  }
}

bool says_silent(const char* option_list) {
  return option_list && strcasestr(option_list, "SILENT") != nullptr;
}

}  // namespace

void Tbl::dump(const char* option_list) const {
  enum { D_TBL, D_COLS, D_KEYS, D_CONSTS, D_IDXS, D_SILENT, D_TQ, kRows };
  dl_options_t rows[kRows] = {
      {0, "TBL", 0, 0, 0, nullptr, 0},    {0, "COLS", 0, 0, 0, nullptr, 0},
      {0, "KEYS", 0, 0, 0, nullptr, 0},   {0, "CONSTS", 0, 0, 0, nullptr, 0},
      {0, "IDXS", 0, 0, 0, nullptr, 0},   {0, "SILENT", 0, 0, 0, nullptr, 0},
      {0, "$TQ", 0, 0, 0, nullptr, 0}};
  char rest[257] = "";
  int h = dl_trace_dump_handle(option_list, rest);
  Status st(0);
  if (rest[0] && dl_process_options(rest, rows, kRows, &st) < 0) {
    dl_ftrace_msg(h, says_silent(option_list) ? DL_TRACE_OPT_SILENT : 0,
                  "Invalid dump option: %s [%d]", st.buffer, st.error);
    return;
  }
  int o = rows[D_SILENT].state ? DL_TRACE_OPT_SILENT : 0;
  bool any = rows[D_TBL].state || rows[D_COLS].state || rows[D_KEYS].state ||
             rows[D_CONSTS].state || rows[D_IDXS].state;
  dl_ftrace_msg(h, o, " Table %s:", name);
  if (!any || rows[D_TBL].state) dump_tbl_section(*this, h, o);
  if (!any || rows[D_COLS].state) dump_cols(*this, h, o);
  if (!any || rows[D_KEYS].state) dump_keys(*this, h, o);
  if (!any || rows[D_CONSTS].state) dump_consts(*this, h, o);
  if (!any || rows[D_IDXS].state) dump_idxs(*this, h, o);
  dl_ftrace_msg(h, o, "%s", "");
}

void Db::dump(const char* option_list) const {
  enum { D_DB, D_TBLS, D_SILENT, D_TQ, kRows };
  dl_options_t rows[kRows] = {{0, "DB", 0, 0, 0, nullptr, 0},
                              {0, "TBLS", 0, 0, 0, nullptr, 0},
                              {0, "SILENT", 0, 0, 0, nullptr, 0},
                              {0, "$TQ", 0, 0, 0, nullptr, 0}};
  char rest[257] = "";
  int h = dl_trace_dump_handle(option_list, rest);
  Status st(0);
  char kept[257] = "";
  if (rest[0] && dl_partial_options_n(rest, rows, kRows, &st, kept, sizeof kept, 0) < 0) {
    dl_ftrace_msg(h, says_silent(option_list) ? DL_TRACE_OPT_SILENT : 0,
                  "Invalid dump option: %s [%d]", st.buffer, st.error);
    return;
  }
  int o = rows[D_SILENT].state ? DL_TRACE_OPT_SILENT : 0;
  bool neither = !rows[D_DB].state && !rows[D_TBLS].state;
  dl_ftrace_msg(h, o, " Database %s:", name);
  if (neither || rows[D_DB].state) dl_ftrace_msg(h, o, "   Num Tbls:   %5d", num_tbls);
  if (neither || rows[D_TBLS].state) {
    char list[400];
    snprintf(list, sizeof list, "%s%sTBL DLFTRACE=%d%s%s", kept, kept[0] ? " " : "", h,
             o ? " SILENT" : "", rows[D_TQ].state ? " $TQ" : "");
    for (int i = 0; i < num_tbls; ++i) tbls[i].dump(list);
  }
  dl_ftrace_msg(h, o, "%s", "");
}

}  // namespace dl
