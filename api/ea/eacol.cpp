// Column objects: building a cached column from its working record with its
// internal, external and index-side descriptions, extended texts of every
// catalogue object, default date/time formats and format texts.
#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eatbl.h"
#include "eautil.h"

namespace {

const char kGlobalConfig[] = "$VORQUAL_GLOBAL_CONFIGURATION";
constexpr int32_t kLastOrdinaryNum = 2147483645;  // above: special columns
constexpr int kTypeAutopseudo = 4;

uint8_t fmt_byte(dl_data_qvl_dt_fmt_t f) {
  uint8_t b;
  std::memcpy(&b, &f, 1);
  return b;
}

dl_data_qvl_dt_fmt_t fmt_of(uint8_t b) {
  dl_data_qvl_dt_fmt_t f;
  std::memcpy(&f, &b, 1);
  return f;
}

// "table.column" for the buffer of a failure.
int fail_col(dl::Status* st, int error, int info, const ea_tbl* tbl, const char* col,
             const char* routine, int line) {
  char text[2 * EA_NAME_SIZE + 2];
  std::snprintf(text, sizeof text, "%s.%s", tbl->name ? tbl->name : "", col ? col : "");
  return ea_fail_text(st, error, info, text, __FILE__, routine, line);
}
#define FAIL_COL(st, err, info, tbl, col) fail_col((st), (err), (info), (tbl), (col), __func__, __LINE__)

bool differs_text(const char* a, const char* b) {
  if (!a && !b) return false;
  if (!a || !b) return true;
  return std::strcmp(a, b) != 0;
}

bool internal_db(const ea_db* db) {
  return db && (db->system_db || std::strcmp(db->name, kGlobalConfig) == 0);
}

// The format to hand to the index-side rules: null when it has no component.
const dl_data_qvl_dt_fmt_t* date_format(const dl_data_qvl_dt_fmt_t* f) {
  return f && fmt_byte(*f) ? f : nullptr;
}

// Conflicting pairs of conversion options that one column may not hold.
struct OptionConflict {
  uint32_t option;
  uint32_t conflicts;
};
const OptionConflict kConflicts[] = {
    {DL_DATA_OPT_LJ, DL_DATA_OPT_RJ | DL_DATA_OPT_SF | DL_DATA_OPT_ZF},
    {DL_DATA_OPT_RJ, DL_DATA_OPT_LJ},
    {DL_DATA_OPT_UPS, DL_DATA_OPT_DNS},
    {DL_DATA_OPT_DNS, DL_DATA_OPT_UPS},
    {DL_DATA_OPT_SF, DL_DATA_OPT_LJ | DL_DATA_OPT_ZF},
    {DL_DATA_OPT_ZF, DL_DATA_OPT_LJ | DL_DATA_OPT_SF},
    {DL_DATA_OPT_PAREN, DL_DATA_OPT_MINUS},
    {DL_DATA_OPT_MINUS, DL_DATA_OPT_PAREN},
};

int check_options(const ea_tbl* tbl, const ea_col* col, uint32_t bits, dl::Status* st) {
  for (const auto& c : kConflicts)
    if (ea_validate_col_option(bits, c.option, c.conflicts, st))
      return FAIL_COL(st, st->error, 0, tbl, col->name);
  return 0;
}

int check_length(const ea_tbl* tbl, const ea_col* col, int datatype, int length, dl::Status* st) {
  int rc = dl_data_validate_length(datatype, length);
  return rc ? FAIL_COL(st, rc, length, tbl, col->name) : 0;
}

// ---- the steps of ea_load_col_data

int load_names(ea_tbl* tbl, ea_col* col, const ea_col_wk* w, dl::Status* st) {
  if (!ea_copy_text(&col->vk_name, tbl->mem_handle, w->vk_name, "col->vk_name", st))
    return st->error;
  if (w->physical[0]) {
    if (!ea_copy_text(&col->physical, tbl->mem_handle, w->physical, "col->physical", st))
      return st->error;
  } else if (!tbl->db || tbl->db->type != EA_DB_GRID_CONTROLLER) {
    ea_db* db = tbl->db;
    if (db && ea_make_physical(&col->physical, tbl->mem_handle, col->name, db, st))
      return st->error;
    if (!db) col->physical = col->name;
  }
  return 0;
}

int load_texts(ea_tbl* tbl, ea_col* col, const ea_col_wk* w, dl::Status* st) {
  int h = tbl->mem_handle;
  struct Text {
    char** field;
    const char* text;
    const char* context;
  } texts[] = {
      {&col->select_assembly_rule, w->select_assembly_rule, "col->select_assembly_rule"},
      {&col->insert_assembly_rule, w->insert_assembly_rule, "col->insert_assembly_rule"},
      {&col->forms_src, w->forms_src, "col->forms_src"},
      {&col->synonyms_src, w->synonyms_src, "col->synonyms_src"},
      {&col->stopwords_src, w->stopwords_src, "col->stopwords_src"},
      {&col->spellcheck_src, w->spellcheck_src, "col->spellcheck_src"},
      {&col->phonetic_src, w->phonetic_src, "col->phonetic_src"},
      {&col->misspellings_src, w->misspellings_src, "col->misspellings_src"},
      {&col->incl_tags, w->incl_tags, "col->incl_tags"},
      {&col->excl_tags, w->excl_tags, "col->excl_tags"},
      {&col->xmltag, w->xmltag, "col->xmltag"},
      {&col->xmloptions, w->xmloptions, "col->xmloptions"},
      {&col->proximity, w->proximity, "col->proximity"},
      {&col->description, w->description, "col->description"},
      {&col->userdata1, w->userdata1, "col->userdata1"},
      {&col->userdata2, w->userdata2, "col->userdata2"},
      {&col->userdata3, w->userdata3, "col->userdata3"},
      {&col->options, w->options, "col->options"},
  };
  for (const Text& t : texts)
    if (!ea_copy_nonempty(t.field, h, t.text, t.context, st)) return st->error;
  if (w->default_def) {
    auto* node = static_cast<dl_node_t*>(
        dl_mem_imalloc(h, sizeof(dl_node_t), 8, __FILE__, __LINE__));
    if (!node) return EA_NOMEM(st, "col->default_def", sizeof(dl_node_t));
    std::memcpy(node, w->default_def, sizeof *node);  // children stay shared
    col->default_def = node;
  }
  col->forms = static_cast<uint8_t>(w->forms);
  col->synonyms = static_cast<uint8_t>(w->synonyms);
  col->stopwords = static_cast<uint8_t>(w->stopwords);
  col->spellcheck = static_cast<uint8_t>(w->spellcheck);
  col->phonetic = static_cast<uint8_t>(w->phonetic);
  col->misspellings = static_cast<uint8_t>(w->misspellings);
  col->unique_tags = w->unique_tags;
  return 0;
}

int load_internal(ea_env* env, ea_tbl* tbl, ea_col* col, ea_col_wk* w, dl::Status* st) {
  col->specflags = w->specflags;
  col->datatype = static_cast<uint16_t>(w->datatype);
  col->length = w->length;
  col->usage = static_cast<uint8_t>(w->usage);
  col->occurs = static_cast<uint8_t>(w->occurs);
  col->scale = static_cast<int8_t>(w->scale);
  col->precision = static_cast<int8_t>(w->precision);
  col->not_null = static_cast<uint8_t>(w->not_null);
  const char* usage = w->usage_string[0] ? w->usage_string
                      : w->usage         ? dl_data_usage_token(w->usage)
                                         : nullptr;
  if (!ea_copy_nonempty(&col->usage_string, tbl->mem_handle, usage, "col->usage_string", st))
    return st->error;
  col->row_offset = static_cast<uint32_t>(w->row_offset);
  col->century_threshold = static_cast<uint8_t>(
      w->century_threshold ? w->century_threshold : env ? env->century_threshold : 0);
  if (!w->format[0]) {
    ea_default_format(col->datatype, &col->length, &col->format);
  } else if (ea_translate_format(&col->fmt_options, &col->picture, &col->format, w->format,
                                 tbl->mem_handle, st)) {
    return st->error;
  }
  if ((tbl->type == 18 || tbl->type == 32) && dl_datatype_needs_data_length(col->datatype))
    return EA_FAIL_TEXT(st, DL_FFL_NO_DATA_LENGTH, 0, dl_data_token(col->datatype));
  if (check_length(tbl, col, col->datatype, col->length, st)) return st->error;
  return check_options(tbl, col, col->fmt_options, st);
}

int load_external(ea_tbl* tbl, ea_col* col, int position, ea_col_wk* w, dl::Status* st) {
  col->ext_datatype = static_cast<uint16_t>(w->ext_datatype ? w->ext_datatype : col->datatype);
  col->ext_length = w->ext_length ? w->ext_length : col->length;
  col->ext_scale = static_cast<int8_t>(w->ext_scale ? w->ext_scale : col->scale);
  col->ext_precision = static_cast<int8_t>(w->ext_precision ? w->ext_precision : col->precision);
  col->ext_usage = static_cast<uint8_t>(w->ext_usage ? w->ext_usage : col->usage);
  col->ext_occurs = static_cast<uint8_t>(w->ext_occurs ? w->ext_occurs : col->occurs);
  const ea_col* prev = position > 0 ? tbl->cols[position - 1] : nullptr;
  col->ext_offset = prev ? prev->ext_offset + static_cast<uint32_t>(prev->ext_length) : 0;
  if (w->ext_format[0]) {
    if (ea_translate_format(&col->ext_fmt_options, &col->ext_picture, &col->ext_format,
                            w->ext_format, tbl->mem_handle, st))
      return st->error;
  } else if (col->ext_datatype == col->datatype) {
    // The same type keeps the whole internal format: options and picture too.
    col->ext_format = col->format;
    col->ext_fmt_options = col->fmt_options;
    col->ext_picture = col->picture;
  } else {
    ea_default_format(col->ext_datatype, &col->ext_length, &col->ext_format);
  }
  if (!ea_copy_nonempty(&col->ext_options, tbl->mem_handle, w->ext_options, "col->ext_options", st))
    return st->error;
  if (check_length(tbl, col, col->ext_datatype, col->ext_length, st)) return st->error;
  if (col->datatype != col->ext_datatype || col->length != col->ext_length ||
      col->scale != col->ext_scale || col->precision != col->ext_precision ||
      col->fmt_options != col->ext_fmt_options || col->usage != col->ext_usage ||
      col->occurs != col->ext_occurs || fmt_byte(col->format) != fmt_byte(col->ext_format) ||
      differs_text(col->options, col->ext_options))
    tbl->ext_differs = 1;
  return 0;
}

int load_index_side(ea_tbl* tbl, ea_col* col, int position, ea_col_wk* w, dl::Status* st) {
  col->qvl_datatype = static_cast<uint16_t>(w->qvl_datatype ? w->qvl_datatype : col->ext_datatype);
  col->qvl_length = w->qvl_length ? w->qvl_length : col->ext_length;
  col->qvl_scale = static_cast<int8_t>(w->qvl_scale ? w->qvl_scale : col->ext_scale);
  col->qvl_precision =
      static_cast<int8_t>(w->qvl_precision ? w->qvl_precision : col->ext_precision);
  col->qvl_occurs = static_cast<uint8_t>(w->qvl_occurs ? w->qvl_occurs : col->ext_occurs);
  col->qvl_timezone = -3;
  bool qvl_fmt_given = w->qvl_format[0] != '\0';
  if (qvl_fmt_given && ea_translate_format(&col->qvl_fmt_options, &col->qvl_picture,
                                           &col->qvl_format, w->qvl_format, tbl->mem_handle, st))
    return st->error;
  if (!ea_copy_nonempty(&col->qvl_options, tbl->mem_handle, w->qvl_options, "col->qvl_options", st))
    return st->error;
  if (!w->qvl_datatype) {
    int usage = position >= tbl->num_cols ? static_cast<int>(DL_USAGE_ROWID) : col->usage;
    const dl_data_qvl_dt_fmt_t* f = qvl_fmt_given ? &col->qvl_format
                                    : w->format[0] ? &col->format
                                                   : nullptr;
    int32_t t = 0, l = 0;
    ea_apply_qvl_datatype(col->ext_datatype, col->ext_length, usage, date_format(f), &t, &l);
    col->qvl_datatype = static_cast<uint16_t>(t);
    col->qvl_length = l;
  }
  if (!qvl_fmt_given) {
    if (w->format[0] || col->qvl_datatype == col->datatype) {
      col->qvl_format = col->format;
      col->qvl_fmt_options = col->fmt_options;
      col->qvl_picture = col->picture;
    } else {
      ea_default_format(col->qvl_datatype, &col->qvl_length, &col->qvl_format);
    }
  }
  if (col->datatype == 1205 && col->qvl_datatype == DL_DT_QVL_DATETIME && col->qvl_format.hh)
    col->qvl_timezone = 10;
  if (col->qvl_datatype == DL_DT_QVL_LATITUDE || col->qvl_datatype == DL_DT_QVL_LONGITUDE)
    col->qvl_scale = col->qvl_precision = 0;
  if (position < tbl->num_cols && col->type != kTypeAutopseudo)
    tbl->qvl_reclen += col->qvl_length * col->qvl_occurs;
  return check_length(tbl, col, col->qvl_datatype, col->qvl_length, st);
}

bool rowid_usage(int usage) {
  return usage >= DL_USAGE_AUTOID && usage <= DL_USAGE_ASCENDING_AUTO_ROWID;
}

int check_rowid_usage(ea_tbl* tbl, ea_col* col, int position, dl::Status* st) {
  int u = col->usage;
  if (u == DL_USAGE_AUTOID || u == DL_USAGE_AUTO_ROWID || u == DL_USAGE_ASCENDING_AUTO_ROWID)
    col->autovalue = 1;
  if (col->num > kLastOrdinaryNum) return 0;
  bool redefined = tbl->redef_rowid != -1;
  if (redefined && (u == DL_USAGE_ASCENDING_ROWID || u == DL_USAGE_ASCENDING_AUTO_ROWID) &&
      col->qvl_datatype != DL_DT_INTEGER && col->qvl_datatype != DL_DT_UNSIGNED_INTEGER) {
    char syntax[128] = "";
    dl_data_syntax_string(col->qvl_datatype, col->qvl_length, syntax);
    char text[sizeof syntax + 2 * EA_NAME_SIZE + 64];
    std::snprintf(text, sizeof text, "ASCENDING ROWID columns must be integer (%s.%s is %s)",
                  tbl->name, col->name, syntax);
    return EA_FAIL_TEXT(st, DL_CONV_NOT_SUPPORTED, 0, text);
  }
  if (!rowid_usage(u)) return 0;
  if (col->qvl_length > 64) {
    EA_FAIL_TEXT(st, EA_TBL_UK_TOO_LONG, 0, col->name);
    dl_status_text(st->msgs[0], tbl->name);
    st->data[0] = 64;
    return st->error;
  }
  if (!redefined) return 0;
  if (position != tbl->redef_rowid) return EA_FAIL_TEXT(st, EA_ROWID_USAGE_NOT_REDEF, 0, tbl->name);
  if (tbl->db && tbl->db->type == EA_DB_FILE)
    return FAIL_COL(st, EA_REDEF_ROWID_FILE, 0, tbl, col->name);
  return 0;
}

bool qvl_side_differs(const ea_col* c) {
  return c->datatype != c->qvl_datatype || c->length != c->qvl_length ||
         c->scale != c->qvl_scale || c->precision != c->qvl_precision ||
         c->fmt_options != c->qvl_fmt_options || c->occurs != c->qvl_occurs ||
         fmt_byte(c->format) != fmt_byte(c->qvl_format) || differs_text(c->options, c->qvl_options);
}

int load_node_stats(ea_tbl* tbl, ea_col* col, dl::Status* st) {
  if (tbl->num_node_stats && tbl->node_stats) {
    size_t n = tbl->num_node_stats;
    auto* ns = static_cast<ea_col_node_stats*>(
        dl_mem_icalloc(tbl->mem_handle, n, sizeof(ea_col_node_stats), 8, __FILE__, __LINE__));
    if (!ns) return EA_NOMEM(st, "col->node_stats", n * sizeof(ea_col_node_stats));
    for (size_t i = 0; i < n; ++i) {
      ns[i].col = col;
      ns[i].tbl_node_stats = &tbl->node_stats[i];
    }
    col->node_stats = ns;
    col->num_node_stats = tbl->num_node_stats;
  }
  return ea_load_col_stats(col, st);
}

// Writes the heading of source into out (room for strlen(source) + 1).
void write_heading(char* out, const char* source) {
  bool keep = true;  // the first character and each one after a separator
  for (; *source; ++source, ++out) {
    unsigned char c = static_cast<unsigned char>(*source);
    if (c == '\'' || c == '-' || c == '/' || c == '_') {
      *out = ' ';
      keep = true;
      continue;
    }
    *out = static_cast<char>(keep ? c : dl_locale_tolower(c));
    keep = false;
  }
  *out = '\0';
}

// Shared body of the three makers: text = heading of source plus suffix.
int make_text(char** result, int mem_handle, const char* source, const char* suffix,
              bool heading, const char* context, dl::Status* st) {
  st->clear();
  if (!result) return DL_NULL_ARG(st, "result");
  if (!source) source = "";
  size_t n = std::strlen(source) + std::strlen(suffix) + 1;
  char* out = *result;
  if (mem_handle) {
    out = static_cast<char*>(dl_mem_imalloc(mem_handle, n, 1, __FILE__, __LINE__));
    if (!out) return EA_NOMEM(st, context, n);
    *result = out;
  }
  if (!out) return 0;
  if (heading) {
    write_heading(out, source);
  } else if (out != source) {
    std::memmove(out, source, std::strlen(source) + 1);
  }
  std::strcat(out, suffix);
  return 0;
}

}  // namespace

// ---- names

bool ea_is_valid_name(const char* name, bool internal) {
  if (!name) return false;
  if (name[0] == '$' && !internal) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '"' || !dl_locale_isprint(static_cast<unsigned char>(*p))) return false;
  return true;
}

// ---- formats

void ea_default_format(int datatype, int32_t* length, dl_data_qvl_dt_fmt_t* format) {
  uint8_t bits = 0;
  int n = length ? *length : 0;
  if (datatype == DL_DT_QVL_DATE) {
    if (n > 4) n = 4;
    if (n > 0) bits = static_cast<uint8_t>((1u << n) - 1);
  } else if (datatype == DL_DT_QVL_TIME) {
    if (n > 4) n = 4;
    if (n > 0) bits = static_cast<uint8_t>(((1u << n) - 1) << 4);
  } else if (datatype == DL_DT_QVL_DATETIME) {
    if (n > 8) n = 8;
    if (n > 0) bits = static_cast<uint8_t>((1u << n) - 1);
  } else {
    n = length ? *length : 0;
  }
  if (length && n > 0) *length = n;
  if (format) *format = fmt_of(bits);
}

int ea_translate_format(uint32_t* options, char** picture, dl_data_qvl_dt_fmt_t* format,
                        char* text, int mem_handle, dl::Status* st) {
  st->clear();
  if (options) *options = 0;
  if (picture) *picture = nullptr;
  if (format) *format = fmt_of(0);
  if (!text) return 0;
  for (char* p = text; *p; ++p) *p = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(*p)));
  uint32_t bits = 0;
  uint8_t fmt = 0;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != ',' && !(*p == '\'' && p != start)) ++p;
    char word[EA_PATH_SIZE];
    size_t n = static_cast<size_t>(p - start);
    if (n >= sizeof word) n = sizeof word - 1;
    std::memcpy(word, start, n);
    word[n] = '\0';
    char* eq = std::strchr(word, '=');
    if (std::strcmp(word, "PICTURE") == 0 || (eq && eq == word + 7 && !std::strncmp(word, "PICTURE", 7))) {
      const char* open = std::strchr(start, '\'');
      const char* close = open ? std::strchr(open + 1, '\'') : nullptr;
      if (!close) return EA_FAIL_TEXT(st, DL_CONV_BAD_OPTION, 0, text);
      size_t len = static_cast<size_t>(close - open - 1);
      if (picture) {
        char* pic = static_cast<char*>(dl_mem_icalloc(mem_handle, len + 1, 1, 1, __FILE__, __LINE__));
        if (!pic) return EA_NOMEM(st, "picture", len + 1);
        std::memcpy(pic, open + 1, len);
        *picture = pic;
      }
      p = close + 1;
      continue;
    }
    int32_t bit = dl_data_option_number(word);
    if (bit != DL_CONV_BAD_OPTION) {
      bits |= static_cast<uint32_t>(bit);
      continue;
    }
    dl_data_qvl_dt_fmt_t f;
    if (dl_str_to_qvl_dt_fmt(&f, word) < 0) return EA_FAIL_TEXT(st, DL_CONV_BAD_OPTION, 0, word);
    fmt |= fmt_byte(f);
  }
  if (options) *options = bits;
  if (format) *format = fmt_of(fmt);
  return 0;
}

int ea_validate_col_option(uint32_t bits, uint32_t option, uint32_t conflicts, dl::Status* st) {
  st->clear();
  if ((bits & option) && (bits & conflicts)) return DL_FAIL(st, DL_CONV_BAD_OPTION);
  return 0;
}

// ---- extended texts

int ea_make_heading(char** result, int mem_handle, const char* source, dl::Status* st) {
  return make_text(result, mem_handle, source, "", true, "*heading", st);
}

int ea_make_prompt(char** result, int mem_handle, const char* source, dl::Status* st) {
  return make_text(result, mem_handle, source, ": ", false, "*prompt", st);
}

int ea_make_label(char** result, int mem_handle, const char* source, dl::Status* st) {
  return make_text(result, mem_handle, source, ":", false, "*label", st);
}

int ea_load_extended(ea_extended* ext, const ea_extended_wk* wk, const char* name,
                     int mem_handle, dl::Status* st) {
  st->clear();
  if (!ext) return DL_NULL_ARG(st, "extended");
  EaLevel lvl;
  if (wk && (!ea_copy_nonempty(&ext->prompt, mem_handle, wk->prompt, "ext->prompt", st) ||
             !ea_copy_nonempty(&ext->heading, mem_handle, wk->heading, "ext->heading", st) ||
             !ea_copy_nonempty(&ext->label, mem_handle, wk->label, "ext->label", st)))
    return st->error;
  if (!ext->heading && ea_make_heading(&ext->heading, mem_handle, name, st)) return st->error;
  if (!ext->prompt && ea_make_prompt(&ext->prompt, mem_handle, ext->heading, st))
    return st->error;
  if (!ext->label && ea_make_label(&ext->label, mem_handle, ext->heading, st)) return st->error;
  return 0;
}

int ea_load_col_extended(ea_tbl* tbl, ea_col* col, ea_col_wk* wk, dl::Status* st) {
  st->clear();
  if (!tbl || !col) return DL_NULL_ARG(st, tbl ? "col" : "tbl");
  EaLevel lvl;
  if (!tbl->full_mem_handle) return EA_FAIL_TEXT(st, EA_BROKEN_LINK, 0, "tbl->full_mem_handle");
  auto* ext = static_cast<ea_extended*>(
      dl_mem_icalloc(tbl->full_mem_handle, 1, sizeof(ea_extended), 8, __FILE__, __LINE__));
  if (!ext) return EA_NOMEM(st, "col->extended", sizeof(ea_extended));
  if (ea_load_extended(ext, wk ? wk->extended : nullptr, col->name, tbl->full_mem_handle, st))
    return st->error;
  col->extended = ext;
  col->level = EA_LEVEL_COL | EA_LEVEL_COL_FULL;
  return 0;
}

// ---- building a column

int ea_load_col_data(ea_env* env, ea_tbl* tbl, int position, ea_col_wk* w, dl::Status* st) {
  st->clear();
  if (!tbl || !w) return DL_NULL_ARG(st, tbl ? "wk" : "tbl");
  if (!tbl->cols || position < 0) return EA_FAIL_TEXT(st, EA_BROKEN_LINK, position, "tbl->cols");
  EaLevel lvl;
  bool internal = position >= tbl->num_cols || internal_db(tbl->db);
  if (!w->name[0]) return EA_FAIL_TEXT(st, DL_STATS_COL_NOT_FOUND, 0, "<blank>");
  if (!ea_is_valid_name(w->name, internal))
    return EA_FAIL_TEXT(st, DL_STATS_COL_NOT_FOUND, 0, w->name);
  // The name is copied before the slot so that a slot always has its name:
  // freeing finds a column in the hash table by it.
  char* name = ea_text_ptr(tbl->mem_handle, w->name);
  if (!name) return EA_NOMEM(st, "col->name", std::strlen(w->name) + 1);
  ea_col* col = nullptr;
  if (ea_get_col_cache_slot(&col, tbl->mem_handle, name, st)) return st->error;
  col->name = name;
  tbl->cols[position] = col;
  col->tbl = tbl;
  col->drv = w->drv;
  col->type = static_cast<uint8_t>(w->type);
  col->ordinal = w->ordinal;
  col->num = w->num;
  col->vk_num = w->vk_num;
  col->field_num = w->field_num;
  if (load_names(tbl, col, w, st)) return st->error;
  col->phys_offset = w->phys_offset ? w->phys_offset : 1;
  col->phys_length = w->phys_length ? w->phys_length : w->length;
  if (w->as_select_item && w->as_select_item[0]) {
    if (!ea_copy_nonempty(&col->as_select_item, tbl->mem_handle, w->as_select_item,
                          "col->as_select_item", st) ||
        ea_parse_sql(tbl, st, "KT_SELECT", col->as_select_item, &col->node))
      return st->error;
    col->autovalue = 1;
  }
  if (load_texts(tbl, col, w, st) || load_internal(env, tbl, col, w, st)) return st->error;
  col->cksum = dl_checksum(col->name);
  col->qual_level = 0;
  if (load_external(tbl, col, position, w, st) || load_index_side(tbl, col, position, w, st) ||
      check_rowid_usage(tbl, col, position, st))
    return st->error;
  const ea_col* prev = position > 0 ? tbl->cols[position - 1] : nullptr;
  col->qvl_offset =
      prev ? prev->qvl_offset + static_cast<uint32_t>(prev->qvl_occurs * prev->qvl_length) : 0;
  bool autopseudo = col->type == kTypeAutopseudo;
  if (autopseudo && position == 0) {
    col->level = EA_LEVEL_COL;
    return 0;
  }
  if (!autopseudo && qvl_side_differs(col)) tbl->qvl_differs = 1;
  if (!autopseudo && col->num <= kLastOrdinaryNum && load_node_stats(tbl, col, st))
    return st->error;
  col->level = EA_LEVEL_COL;
  return 0;
}
