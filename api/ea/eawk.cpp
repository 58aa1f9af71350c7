// Index-kernel names, layout checksums and derived types of working records.
#include "eawk.h"

#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dlffl.h"
#include "dllocale.h"
#include "dlutstr.h"
#include "eanames.h"

// ---- index-kernel names

namespace {

const char kVkPrefix[] = "$VK_";
constexpr int kVkCut = 28;  // characters kept behind the prefix

bool vk_char_ok(unsigned char c) {
  return dl_locale_isalpha(c) || dl_locale_isdigit(c) || (c && std::strchr("!@#$%^_", c));
}

// A list of objects whose names and index-kernel names may clash.
struct NameList {
  int count;
  const char* (*name)(const void* list, int i);
  const char* (*vk)(const void* list, int i);
  const void* list;
  const void* (*self)(const void* list, int i);
};

// Position of the first object other than self whose name or index-kernel
// name equals made, or -1.
int find_clash(const NameList& l, const void* self, const char* made) {
  for (int i = 0; i < l.count; ++i) {
    if (l.self(l.list, i) == self) continue;
    if (std::strcmp(l.name(l.list, i), made) == 0 || std::strcmp(l.vk(l.list, i), made) == 0)
      return i;
  }
  return -1;
}

// Gives one object its name. Clashes are fixed until none is left; each fix
// writes a position, and a list of n objects offers at most n clashes for
// one candidate, so the loop ends.
void give_vk_name(const char* name, char* vk, const NameList& l, const void* self) {
  if (vk[0]) return;
  char made[EA_VK_NAME_SIZE];
  ea_make_vk_name(name, made);
  if (std::strcmp(made, name) != 0) {
    char base[EA_VK_NAME_SIZE];
    std::memcpy(base, made, sizeof base);
    // The first clash writes its position; should that name clash too, the
    // numbers past the list's end are tried in turn: n objects hold at most
    // n names, so one of n + 1 candidates is free.
    for (int tries = 0; tries <= l.count + 1; ++tries) {
      int pos = find_clash(l, self, made);
      if (pos < 0) break;
      std::memcpy(made, base, sizeof base);
      ea_fix_dup_vk_name(made, tries == 0 ? pos : l.count + tries);
    }
  }
  dl_strncpy(vk, made, EA_VK_NAME_SIZE);
}

}  // namespace

int ea_make_vk_name(const char* name, char* out) {
  size_t len = name ? std::strlen(name) : 0;
  size_t n = len < EA_VK_NAME_MAX ? len : EA_VK_NAME_MAX;
  bool changed = len > EA_VK_NAME_MAX;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    out[i] = vk_char_ok(c) ? static_cast<char>(c) : '_';
    if (out[i] != name[i]) changed = true;
  }
  out[n] = '\0';
  if (!changed) return static_cast<int>(n);
  char tmp[EA_VK_NAME_SIZE];
  std::snprintf(tmp, sizeof tmp, "%s%.*s", kVkPrefix, kVkCut, out);
  std::memcpy(out, tmp, sizeof tmp);
  return static_cast<int>(std::strlen(out));
}

void ea_fix_dup_vk_name(char* name, int position) {
  char digits[16];
  int d = std::snprintf(digits, sizeof digits, "%03d", position < 0 ? 0 : position);
  int len = static_cast<int>(std::strlen(name));
  int start = len < 29 ? len : 29;
  if (start + d > EA_VK_NAME_MAX) start = EA_VK_NAME_MAX - d;
  std::memcpy(name + start, digits, static_cast<size_t>(d) + 1);
}

int ea_wk_col_list_vk_name(ea_tbl_list_wk* tbl, ea_col_list_wk* col, dl::Status* status) {
  NameList l{tbl->num_cols,
             [](const void* p, int i) -> const char* {
               return static_cast<const ea_col_list_wk*>(p)[i].col_name;
             },
             [](const void* p, int i) -> const char* {
               return static_cast<const ea_col_list_wk*>(p)[i].col_vk_name;
             },
             tbl->cols,
             [](const void* p, int i) -> const void* {
               return static_cast<const ea_col_list_wk*>(p) + i;
             }};
  if (!tbl->cols) l.count = 0;
  give_vk_name(col->col_name, col->col_vk_name, l, col);
  return status ? status->error : 0;
}

int ea_wk_tbl_list_vk_name(ea_env_wk* env, ea_tbl_list_wk* tbl, dl::Status* status) {
  if (tbl->tbl_vk_name[0]) return status ? status->error : 0;
  // Only entries of the same database can clash: gather them by position.
  struct Same {
    const ea_tbl_list_wk* list;
    const char* db;
  } same{env->tbl_list, tbl->db_name};
  NameList l{env->tbl_list ? env->num_tbl_list : 0,
             [](const void* p, int i) -> const char* {
               auto* s = static_cast<const Same*>(p);
               return std::strcmp(s->list[i].db_name, s->db) == 0 ? s->list[i].tbl_name : "";
             },
             [](const void* p, int i) -> const char* {
               auto* s = static_cast<const Same*>(p);
               return std::strcmp(s->list[i].db_name, s->db) == 0 ? s->list[i].tbl_vk_name : "";
             },
             &same,
             [](const void* p, int i) -> const void* {
               return static_cast<const Same*>(p)->list + i;
             }};
  give_vk_name(tbl->tbl_name, tbl->tbl_vk_name, l, tbl);
  return status ? status->error : 0;
}

int ea_wk_col_vk_name(ea_tbl_wk* tbl, ea_col_wk* col, dl::Status* status) {
  NameList l{tbl->cols ? tbl->num_cols : 0,
             [](const void* p, int i) -> const char* {
               return static_cast<const ea_col_wk*>(p)[i].name;
             },
             [](const void* p, int i) -> const char* {
               return static_cast<const ea_col_wk*>(p)[i].vk_name;
             },
             tbl->cols,
             [](const void* p, int i) -> const void* {
               return static_cast<const ea_col_wk*>(p) + i;
             }};
  give_vk_name(col->name, col->vk_name, l, col);
  return status ? status->error : 0;
}

int ea_wk_tbl_vk_name(ea_db_wk* db, ea_tbl_wk* tbl, dl::Status* status) {
  // The tables of a database are held by its working-catalogue part, which
  // only the working catalogue reads; without it there is nothing to clash.
  (void)db;
  NameList l{0, nullptr, nullptr, nullptr, nullptr};
  give_vk_name(tbl->name, tbl->vk_name, l, tbl);
  return status ? status->error : 0;
}

int ea_wk_idx_vk_name(ea_tbl_wk* tbl, ea_idx_wk* idx, dl::Status* status) {
  if (idx->physical[0]) return status ? status->error : 0;
  NameList l{tbl->qvl_idxs ? tbl->num_qvl_idxs : 0,
             [](const void* p, int i) -> const char* {
               return static_cast<const ea_idx_wk*>(p)[i].name;
             },
             [](const void* p, int i) -> const char* {
               return static_cast<const ea_idx_wk*>(p)[i].physical;
             },
             tbl->qvl_idxs,
             [](const void* p, int i) -> const void* {
               return static_cast<const ea_idx_wk*>(p) + i;
             }};
  char vk[EA_VK_NAME_SIZE] = "";
  give_vk_name(idx->name, vk, l, idx);
  dl_strncpy(idx->physical, vk, sizeof idx->physical);
  return status ? status->error : 0;
}

// ---- checksums

namespace {

// Adds the low `width` bytes of v, least significant first.
void add_le(uint32_t* sum, uint8_t kind, uint32_t v, int width) {
  uint8_t b[4];
  for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  ea_checksum(sum, kind, b, width);
}

void add_u32(uint32_t* sum, uint8_t kind, uint32_t v) { add_le(sum, kind, v, 4); }
void add_u16(uint32_t* sum, uint8_t kind, uint32_t v) { add_le(sum, kind, v, 2); }
void add_u8(uint32_t* sum, uint8_t kind, uint32_t v) { add_le(sum, kind, v, 1); }

void add_text(uint32_t* sum, uint8_t kind, const char* text) {
  ea_checksum(sum, kind, text ? text : "", 0);
}

}  // namespace

uint32_t ea_wk_stats_checksums(ea_tbl_wk* tbl) {
  uint32_t cols = 0;
  for (int i = 0; tbl->cols && i < tbl->num_cols; ++i) {
    const ea_col_wk& c = tbl->cols[i];
    if (c.type == 4) continue;  // automatic pseudo-column
    add_text(&cols, 1, c.name);
    add_u16(&cols, 2, static_cast<uint32_t>(c.datatype));
    add_u32(&cols, 3, static_cast<uint32_t>(c.length));
  }
  uint32_t idxs = 0;
  for (int i = 0; tbl->qvl_idxs && i < tbl->num_qvl_idxs; ++i) {
    const ea_idx_wk& x = tbl->qvl_idxs[i];
    if (std::strcmp(x.primary_tbl_name, tbl->name) != 0) continue;
    add_text(&idxs, 1, x.name);
    add_text(&idxs, 2, x.owner_tbl_name);
    add_u8(&idxs, 3, static_cast<uint32_t>(x.method));
    add_u8(&idxs, 4, static_cast<uint32_t>(x.parsed));
    add_u8(&idxs, 5, static_cast<uint32_t>(x.excluded_words));
    add_u8(&idxs, 6, static_cast<uint32_t>(x.translate));
    add_u8(&idxs, 7, static_cast<uint32_t>(x.proximity));
    add_u8(&idxs, 8, static_cast<uint32_t>(x.rec_complex));
    if (x.field_num == 1024) continue;
    for (int k = 0; x.data_idxcs && k < x.num_data_idxcs; ++k) {
      add_text(&idxs, 10, x.data_idxcs[k].col_name);
      add_u32(&idxs, 11, static_cast<uint32_t>(x.data_idxcs[k].offset));
      add_u32(&idxs, 12, static_cast<uint32_t>(x.data_idxcs[k].length));
    }
  }
  tbl->stats_col_checksum = cols;
  tbl->stats_idx_checksum = idxs;
  return idxs;
}

void ea_wk_db_qvl_checksum(ea_db_wk* db) {
  db->checksum = 0;
  add_text(&db->checksum, 1, db->ia_prefix);
  add_u32(&db->checksum, 2, static_cast<uint32_t>(db->num_tbls));
  // The tables follow from the working-catalogue part, which only the
  // working catalogue fills and reads.
}

void ea_wk_col_qvl_checksum(ea_db_wk* db, const ea_col_wk* col) {
  add_text(&db->checksum, 10, col->name);
  add_u32(&db->checksum, 11, static_cast<uint32_t>(col->datatype));
  add_u32(&db->checksum, 12, static_cast<uint32_t>(col->length));
  add_u32(&db->checksum, 13, static_cast<uint32_t>(col->occurs));
  add_u32(&db->checksum, 14, static_cast<uint32_t>(col->usage));
}

void ea_wk_idxc_qvl_checksum(ea_db_wk* db, const ea_idxc_wk* idxc) {
  add_text(&db->checksum, 23, idxc->col_name);
  add_u32(&db->checksum, 24, static_cast<uint32_t>(idxc->offset));
  add_u32(&db->checksum, 25, static_cast<uint32_t>(idxc->length));
}

// ---- types

namespace {

bool is_rowid_usage(int usage) { return usage >= 9 && usage <= 13; }

int bits_set(dl_data_qvl_dt_fmt_t f) {
  unsigned char b;
  std::memcpy(&b, &f, 1);
  int n = 0;
  for (; b; b &= static_cast<unsigned char>(b - 1)) ++n;
  return n;
}

constexpr int kMaxCharLen = 4095;
constexpr int kMaxLen = 16777216;

}  // namespace

void ea_apply_qvl_datatype(int datatype, int length, int usage,
                           const dl_data_qvl_dt_fmt_t* format, int* qvl_datatype,
                           int* qvl_length) {
  int t = datatype, l = length;
  bool fixed = false;
  auto set = [&](int type, int len, bool fix) {
    t = type;
    l = len;
    fixed = fix;
  };
  if (usage == EA_USAGE_LATITUDE) {
    set(DL_DT_QVL_LATITUDE, 4, true);
  } else if (usage == EA_USAGE_LONGITUDE) {
    set(DL_DT_QVL_LONGITUDE, 4, true);
  } else if (datatype == DL_DT_ORACLE_ROWID && is_rowid_usage(usage)) {
    set(DL_DT_COMPRESSED_ORACLE_ROWID, 12, true);
  } else if (datatype == DL_DT_ORACLE_ROWID) {
    dl_data_apply_char_cstring(datatype, length, DL_DT_CHARACTER, 0, 0, &t, &l);
  } else if (datatype >= 1000 && datatype <= 1008) {
    set(DL_DT_QVL_DATE, 4, true);
  } else if (datatype == 1100 || datatype == 1101) {
    set(DL_DT_QVL_TIME, 4, true);
  } else if ((datatype >= 1200 && datatype <= 1202) || (datatype >= 1204 && datatype <= 1207)) {
    set(DL_DT_QVL_DATETIME, 4, true);
  } else if (datatype == DL_DT_UNSIGNED_INTEGER && length == 8) {
    set(DL_DT_INTEGER, 8, true);
  } else if (datatype == DL_DT_BOOLEAN) {
    set(DL_DT_UNSIGNED_INTEGER, 1, true);
  } else if (datatype == 501) {
    set(DL_DT_CHARACTER, length * 8, false);
  } else if (datatype == DL_DT_NATIONAL_CHARACTER) {
    set(DL_DT_CHARACTER, length / 2, false);
  } else if (datatype == DL_DT_NATIONAL_STRING) {
    set(DL_DT_STRING, length / 2, false);
  } else if (datatype == DL_DT_VARCHAR) {
    set(DL_DT_CHARACTER, length, false);
  } else if (datatype == DL_DT_NATIONAL_VARCHAR) {
    set(DL_DT_CHARACTER, length / 2, false);
  } else if (datatype == DL_DT_QVL_VARCHAR) {
    set(DL_DT_CHARACTER, length - 4, false);
  } else if (datatype == DL_DT_CLOB || datatype == DL_DT_BLOB) {
    set(DL_DT_QVL_CLOB, length + 4, false);
  } else if (datatype == DL_DT_NATIONAL_CLOB) {
    set(DL_DT_QVL_CLOB, length / 2 + 4, false);
  } else if (datatype == DL_DT_QVL_BLOB) {
    set(DL_DT_QVL_CLOB, length, false);
  } else if ((datatype == DL_DT_FLATFILE_ROWID || datatype == DL_DT_INFORMIX_ROWID ||
              datatype == DL_DT_SQLSERVER_ROWID) &&
             !is_rowid_usage(usage)) {
    set(DL_DT_UNSIGNED_INTEGER, 4, true);
  }
  if (!fixed) {
    int cap = t == DL_DT_CHARACTER ? kMaxCharLen : kMaxLen;
    if (l > cap) l = cap;
  }
  if (format && (t == DL_DT_QVL_DATE || t == DL_DT_QVL_TIME || t == DL_DT_QVL_DATETIME))
    l = bits_set(*format);
  *qvl_datatype = t;
  *qvl_length = l;
}

int ea_tbltype_from_ffltype(int ffl_type) {
  switch (ffl_type) {
    case 2: return 15;   // DELIMITED
    case 3: return 14;   // OST
    case 4: return 17;   // HDC
    case 5: return 199;  // SORT
    case 6: return 20;   // JSON
    case 7: return 21;   // XLSX
    default: return 18;  // FIXED
  }
}

int ea_tbl_type(const char* physical, const char* options, int db_type, int* tbl_type,
                dl::Status* status) {
  status->clear();
  if (!tbl_type) return DL_NULL_ARG(status, "tbl_type");
  switch (db_type) {
    case 21: *tbl_type = 19; return 0;    // GRID_CONTROLLER: GRID
    case 198: *tbl_type = 199; return 0;  // SORT
    case 14: break;                       // FILE: ask the file layer
    default: *tbl_type = 0; return 0;
  }
  int ffl = 0;
  if (dl::Ffl::filetype(physical, options ? options : "", &ffl, nullptr, status))
    return status->error;
  *tbl_type = ea_tbltype_from_ffltype(ffl);
  return 0;
}
