// Index components of an XML environment as working records: data and
// target components of an index, and the row-id index "$QVLID" that every
// table, partition and prejoined table gets.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"
#include "dllocale.h"
#include "dlutstr.h"
#include "eanames.h"
#include "eatbl.h"
#include "eautil.h"
#include "eawk.h"
#include "eaxml.h"

namespace {

enum { kConstPrimary = 1, kConstForeign = 2 };
enum { kMethodAsk = 5, kMethodMdk = 6 };
enum { kKindData = 1, kKindPrimary = 4, kKindForeign = 5, kKindUniquekey = 6 };
// Target modes: which key supplies the targets, and where.
enum { kModeUk = 1, kModePk = 2, kModeFk = 4, kModePkFirst = 16 };
// Domain bits of a table's installation.
enum { kDomIdsi = 1, kDomTr = 2, kDomTrr = 4, kDomDr = 16, kDomLinkedChild = 32, kDomAsk = 64 };

const char kRowid[] = "$ROWID";
const char kUniquekey[] = "$UNIQUEKEY";
const char kQvlid[] = "$QVLID";

const std::string& tbl_or_part_name(Vorqual::partition* part, Vorqual::table& tbl) {
  return part ? part->name() : tbl.name();
}

int32_t tbl_or_part_number(Vorqual::partition* part, Vorqual::table& tbl) {
  if (part) return part->number() ? static_cast<int32_t>(*part->number()) : 0;
  return tbl.number() ? static_cast<int32_t>(*tbl.number()) : 0;
}

int domain_bits(const Vorqual::table& tbl) {
  if (!tbl.vorqualTableType()) return 0;
  switch (Vorqual::vorqualDomainType::value(*tbl.vorqualTableType())) {
    case Vorqual::vorqualDomainType::NONE: return 0;
    case Vorqual::vorqualDomainType::IDSI: return 1;
    case Vorqual::vorqualDomainType::TR: return 2;
    case Vorqual::vorqualDomainType::TRR: return 4;
    case Vorqual::vorqualDomainType::DR: return 16;
    case Vorqual::vorqualDomainType::LINKED_CHILD: return 32;
    case Vorqual::vorqualDomainType::HYBRID_IDSI: return 33;
    case Vorqual::vorqualDomainType::HYBRID_TR: return 34;
    case Vorqual::vorqualDomainType::HYBRID_TRR: return 36;
    case Vorqual::vorqualDomainType::HYBRID_DR: return 48;
    case Vorqual::vorqualDomainType::ASK: return 64;
  }
  return 0;
}

int fail_col_missing(const char* name, dl::Status* status) {
  DL_FAIL(status, DL_STATS_COL_NOT_FOUND);
  dl_status_text(status->buffer, name);
  return status->error;
}

// Type, length, usage and format of an ordinary column or "$ROWID".
int col_attrs(const ea::xml::Env* x, const char* name, Vorqual::table& tbl, Vorqual::database& db,
              ea_xml_col_attrs* a, bool* autoid, dl::Status* status) {
  if (dl_locale_stricmp(name, kRowid) == 0) {
    if (autoid) *autoid = true;
    return ea_xml_rowid_attrs_get(x, tbl, db, a, status);
  }
  Vorqual::column* col = nullptr;
  if (ea_xml_col_find(name, tbl, &col, nullptr, status)) return status->error;
  if (!col) return fail_col_missing(name, status);
  if (ea_xml_col_attrs_get(*col, a, status)) return status->error;
  if (autoid) {
    Vorqual::column* redef = nullptr;
    ea_xml_redef_rowid_find(x, tbl, db, &redef);
    *autoid = redef == col;
  }
  return 0;
}

// The combined attributes of the table's unique key.
int uniquekey_attrs(const ea::xml::Env* x, const ea_tbl_list* entry, Vorqual::table& tbl,
                    Vorqual::database& db, ea_xml_col_attrs* a, dl::Status* status) {
  int n = entry->num_uk_cols;
  *a = ea_xml_col_attrs();
  bool single_rowid = false;
  for (int i = 0; i < n; ++i) {
    const char* name = entry->uk_cols[i].col_name ? entry->uk_cols[i].col_name : "";
    ea_xml_col_attrs c;
    bool rowid = false;
    if (col_attrs(x, name, tbl, db, &c, &rowid, status)) return status->error;
    int type = c.datatype, length = c.length;
    if (n > 1 && dl_datatype_class(type) == DL_CLASS_DATE) {
      dl_data_qvl_dt_fmt_t fmt;
      std::memset(&fmt, 0, sizeof fmt);
      const dl_data_qvl_dt_fmt_t* fp = nullptr;
      if (!c.format.empty() && dl_str_to_qvl_dt_fmt(&fmt, c.format.c_str()) >= 0) fp = &fmt;
      ea_apply_qvl_datatype(c.datatype, c.length, c.usage, fp, &type, &length);
    }
    if (i == 0) a->datatype = type;
    if (ea_xml_check_int32(static_cast<int64_t>(a->length) + length, "$UNIQUEKEY length", status))
      return status->error;
    a->length += length;
    if (n > 1 && (dl_datatype_class(type) != DL_CLASS_CHARACTER ||
                  (type == DL_DT_STRING && i != n - 1)))
      a->datatype = EA_DATATYPE_MIXED;
    single_rowid = n == 1 && rowid;
  }
  a->usage = single_rowid ? EA_USAGE_ROWID : 0;
  return 0;
}

// A part of a column used as a component must be of a character column.
int check_full_component(const ea_idx_wk* idx, const ea_idxc_wk* idxc, int datatype,
                         int col_length, int offset, int length, dl::Status* status) {
  if (dl_datatype_class(datatype) == DL_CLASS_CHARACTER) return 0;
  if (offset == 0 && (length == 0 || length == col_length)) return 0;
  DL_FAIL(status, EA_XML_IDXC_NOT_FULL);
  std::string text = std::string(idxc->tbl_name) + "." + idx->name + "{" + idxc->col_name +
                     "} is binary and must be full component";
  dl_status_text(status->buffer, text.c_str());
  status->data[0] = offset;
  status->data[1] = length;
  status->data[2] = col_length;
  return status->error;
}

}  // namespace

int ea_xml_idxc_cache(ea::xml::Env* x, int kind, const char* col_name,
                      Vorqual::indexComponent* comp, Vorqual::partition* part,
                      Vorqual::table& tbl, Vorqual::database& db, int ordinal, ea_idx_wk* idx,
                      ea_idxc_wk* idxc, dl::Status* status) {
  const std::string& tname = tbl_or_part_name(part, tbl);
  if (ea_xml_copy_field(idxc->tbl_name, sizeof idxc->tbl_name, tname.c_str(), true, "tbl_name",
                        status) ||
      ea_xml_copy_field(idxc->col_name, sizeof idxc->col_name, col_name, true, "col_name",
                        status))
    return status->error;
  bool data = kind == kKindData;
  int position = data ? ordinal : ordinal + idx->num_data_idxcs;

  if (comp) {
    idxc->num = ea_xml_number_of(ea::xml::tbl_state(x, db, tbl, part), comp);
  } else if (!data) {
    int32_t tnum = tbl_or_part_number(part, tbl);
    int64_t field = idx->field_num;
    if (idx->method == kMethodAsk) field += 20000;
    if (idx->method == kMethodMdk || idx->method == kMethodAsk) {
      int64_t num = field * 65536 + static_cast<int64_t>(tnum) * 256 + position;
      if (ea_xml_check_int32(num, "component number", status)) return status->error;
      idxc->num = static_cast<int32_t>(num);
    }
  }

  ea_xml_col_attrs a;
  const ea_tbl_list* entry = nullptr;
  if (dl_locale_stricmp(col_name, kUniquekey) == 0) {
    ea_tbl_list* found = nullptr;
    if (ea_xml_tbl_list_find(x, idxc->tbl_name, db, &found, status)) return status->error;
    entry = found;
    if (uniquekey_attrs(x, entry, tbl, db, &a, status)) return status->error;
  } else if (col_attrs(x, col_name, tbl, db, &a, nullptr, status)) {
    return status->error;
  }

  int offset = 0, length = 0;
  if (comp) {
    unsigned long long start = comp->startByte() ? *comp->startByte() : 1;
    unsigned long long len = comp->length() ? *comp->length() : 0;
    if (start > INT32_MAX || len > INT32_MAX) {
      int64_t big = static_cast<int64_t>(std::min<unsigned long long>(std::max(start, len), INT64_MAX));
      return ea_xml_check_int32(big, "component position", status);
    }
    offset = static_cast<int>(start) - 1;
    length = static_cast<int>(len);
    if (check_full_component(idx, idxc, a.datatype, a.length, offset, length, status))
      return status->error;
  }
  ea_wk_idxc_offset_length(idxc, entry, offset, length, idx->method, a.datatype, a.length,
                           a.usage, a.format.empty() ? nullptr : a.format.c_str());

  // The entry's running lengths stay within 32 bits.
  int64_t total = static_cast<int64_t>(idx->data_length) + idx->target_length + idxc->length;
  if (ea_xml_check_int32(total, "index entry length", status) ||
      ea_xml_check_int32(static_cast<int64_t>(idx->physical_length) + idxc->length,
                         "index entry length", status))
    return status->error;
  idxc->type = kind;
  if (data) {
    idxc->idx_offset = idx->data_length;
    idxc->comp_order = ordinal + 1;
    if (idx->method == kMethodAsk) idxc->sort_order = 1;
    idx->data_length += idxc->length;
  } else {
    idxc->idx_offset = idx->data_length + idx->target_length;
    if (ordinal == 0 || !idx->target_idxcs || ordinal > idx->num_target_idxcs) {
      idxc->comp_order = 1;
    } else {
      const ea_idxc_wk& prev = idx->target_idxcs[ordinal - 1];
      idxc->comp_order = prev.comp_order + (prev.type != kind ? 1 : 0);
    }
    idx->target_length += idxc->length;
  }
  idx->physical_length += idxc->length;
  return 0;
}

namespace {

// Target mode of an index, or -1 with the status filled.
int target_mode(const ea_idx_wk* idx, bool linked, int dom, const std::string& owner_name,
                dl::Status* status) {
  if (idx->method == kMethodAsk) {
    if (linked || (dom & kDomDr)) return kModeUk;
    if ((dom & kDomIdsi) && idx->retrieval_key) return kModeUk;
    if (dom & kDomIdsi) return kModePk;
    if ((dom & kDomTr) && idx->master_search_item) return kModePk | kModePkFirst;
    if ((dom & kDomTr) && !idx->retrieval_key) return kModePk;
    if (dom & kDomTrr) return kModeUk;
    return 0;
  }
  if (!linked) {
    if (dom & kDomDr) return kModeUk;
    if (dom & (kDomIdsi | kDomTr)) return kModePk;
    if (dom & kDomTrr) return kModeUk | kModePk;
    return 0;
  }
  if (dom & kDomDr) {
    DL_FAIL(status, DL_XML_ENVIRONMENT);
    std::string text = "table installed with DR cannot be a domain owner (" + owner_name + ")";
    dl_status_text(status->buffer, text.c_str());
    return -1;
  }
  if (idx->rec_specific) return kModeUk | kModePk | kModeFk;
  if (idx->rec_complex) return kModePk | kModeFk;
  return 0;
}

int fail_no_key(const ea::xml::Env* x, const char* what, const std::string& tname,
                const ea_idx_wk* idx, dl::Status* status) {
  DL_FAIL(status, DL_XML_ENVIRONMENT);
  std::string text = std::string("cannot find ") + what + " constraint for index (" + tname +
                     "." + idx->name + ")";
  dl_status_text(status->buffer, text.c_str());
  if (x->env && x->env->physical) dl_status_text(status->msgs[0], x->env->physical);
  return status->error;
}

}  // namespace

int ea_xml_idx_target_idxcs(ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                            Vorqual::database& db, ea_tbl_wk* tbl_wk, ea_idx_wk* idx,
                            dl::Status* status) {
  bool linked = idx->method == kMethodMdk
                    ? idx->qvl_domain_type == kDomLinkedChild
                    : tbl_wk->ia_installed == kDomLinkedChild || tbl_wk->ia_installed == kDomAsk;

  Vorqual::constraint* pk = nullptr;
  Vorqual::constraint* fk = nullptr;
  Vorqual::table* owner = &tbl;
  Vorqual::partition* owner_part = part;
  if (tbl.constraints()) {
    for (Vorqual::constraint& k : tbl.constraints()->constraint()) {
      int type = ea_xml_const_type(k);
      if (linked && type == kConstForeign && k.referenceTableName() &&
          dl_locale_stricmp(k.referenceTableName()->c_str(), idx->owner_tbl_name) == 0) {
        fk = &k;
        const char* ref = k.referenceConstraintName() ? k.referenceConstraintName()->c_str() : "";
        if (ea_xml_const_find(x, k.referenceTableName()->c_str(), ref, kConstPrimary, db, &owner,
                              &owner_part, &pk, status))
          return status->error;
        break;
      }
      if (!linked && type == kConstPrimary) {
        pk = &k;
        break;
      }
    }
  }
  int dom = domain_bits(*owner);

  ea_tbl_list* entry = nullptr;
  if (ea_xml_tbl_list_find(x, idx->primary_tbl_name, db, &entry, status)) return status->error;

  int mode = target_mode(idx, linked, dom, tbl_or_part_name(owner_part, *owner), status);
  if (mode < 0) {
    if (x->env && x->env->physical) dl_status_text(status->msgs[0], x->env->physical);
    return status->error;
  }
  idx->num_target_idxcs = 0;
  if (!mode) return 0;
  const std::string& tname = tbl_or_part_name(part, tbl);
  if ((mode & kModePk) && !pk) return fail_no_key(x, "primary", tname, idx, status);
  if ((mode & kModeFk) && !fk) return fail_no_key(x, "foreign", tname, idx, status);

  size_t count = 0;
  if (mode & kModePk) count += pk->constraintColumns().constraintColumn().size();
  if (mode & kModeFk) count += fk->constraintColumns().constraintColumn().size();
  if ((mode & kModeUk) && entry->num_uk_cols > 0) count += entry->num_uk_cols;
  if (!count) return 0;
  idx->target_idxcs =
      ea_alloc_array<ea_idxc_wk>(tbl_wk->mem_handle, count, "target_idxcs", status);
  if (!idx->target_idxcs) return status->error;
  idx->num_target_idxcs = static_cast<int32_t>(count);

  int p = 0;
  if (mode & kModePk) {
    for (Vorqual::constraintColumn& cc : pk->constraintColumns().constraintColumn()) {
      ea_idxc_wk* c = &idx->target_idxcs[p];
      if (ea_xml_idxc_cache(x, kKindPrimary, cc.name().c_str(), nullptr, owner_part, *owner, db,
                            p, idx, c, status))
        return status->error;
      if (mode & kModePkFirst) c->idx_offset -= idx->data_length;
      ++p;
    }
    if (mode & kModePkFirst) idx->physical_length -= idx->data_length;
  }
  if (mode & kModeFk) {
    idx->target_length = 0;
    idx->physical_length = idx->data_length;
    for (Vorqual::constraintColumn& cc : fk->constraintColumns().constraintColumn()) {
      if (ea_xml_idxc_cache(x, kKindForeign, cc.name().c_str(), nullptr, part, tbl, db, p, idx,
                            &idx->target_idxcs[p], status))
        return status->error;
      ++p;
    }
  }
  if (mode & kModeUk) {
    for (int i = 0; i < entry->num_uk_cols; ++i) {
      const char* name = entry->uk_cols[i].col_name ? entry->uk_cols[i].col_name : "";
      if (ea_xml_idxc_cache(x, kKindUniquekey, name, nullptr, part, tbl, db, p, idx,
                            &idx->target_idxcs[p], status))
        return status->error;
      ++p;
    }
  }
  return 0;
}

int ea_xml_idx_qvlid(ea::xml::Env* x, Vorqual::prejoinedTable* prejoined,
                     Vorqual::partition* part, Vorqual::table& tbl, Vorqual::database& db,
                     int ordinal, ea_tbl_wk* tbl_wk, ea_idx_wk* idx, dl::Status* status) {
  int32_t tnum = tbl_or_part_number(part, tbl);
  idx->primary_tbl_num = tnum;
  if (ea_xml_copy_field(idx->primary_tbl_name, sizeof idx->primary_tbl_name,
                        tbl_or_part_name(part, tbl).c_str(), true, "primary_tbl_name", status))
    return status->error;
  const char* owner = prejoined ? prejoined->name().c_str() : idx->primary_tbl_name;
  if (ea_xml_copy_field(idx->owner_tbl_name, sizeof idx->owner_tbl_name, owner, true,
                        "owner_tbl_name", status))
    return status->error;

  ea_tbl_list* entry = nullptr;
  if (ea_xml_tbl_list_find(x, idx->primary_tbl_name, db, &entry, status)) return status->error;

  idx->field_num = 1024;
  idx->ordinal = ordinal;
  int64_t num = static_cast<int64_t>(tnum) * 65536 + 1024;
  if (ea_xml_check_int32(num, "index number", status)) return status->error;
  idx->num = static_cast<int32_t>(num);
  dl_strncpy(idx->name, kQvlid, sizeof idx->name);
  dl_strncpy(idx->physical, kQvlid, sizeof idx->physical);
  idx->type = 11;  // VORQUAL
  idx->method = kMethodMdk;
  idx->unique = 1;

  if (prejoined && std::strcmp(idx->owner_tbl_name, idx->primary_tbl_name) != 0) {
    idx->qvl_domain_type = kDomLinkedChild;
    int owned = 0, complex = 0;
    if (tbl.indexes())
      for (const Vorqual::index& i : tbl.indexes()->index()) {
        if (!i.vorqualSettings() || !i.vorqualSettings()->ownerTableName() ||
            dl_locale_stricmp(i.vorqualSettings()->ownerTableName()->c_str(),
                              idx->owner_tbl_name) != 0)
          continue;
        ++owned;
        if (ea_xml_idx_has_option(i, "RECORD_COMPLEX")) ++complex;
      }
    if (owned > 0 && complex == owned)
      idx->rec_complex = 1;
    else
      idx->rec_specific = 1;
  } else {
    idx->qvl_domain_type = tbl_wk->ia_installed & (kDomIdsi | kDomTr | kDomTrr | kDomDr);
  }
  idx->implicit = prejoined && prejoined->userRequested() ? !*prejoined->userRequested() : 1;

  if (entry->num_uk_cols > 0) {
    idx->data_idxcs = ea_alloc_array<ea_idxc_wk>(tbl_wk->mem_handle, 1, "data_idxcs", status);
    if (!idx->data_idxcs) return status->error;
    idx->num_data_idxcs = 0;
    if (ea_xml_idxc_cache(x, kKindData, kUniquekey, nullptr, part, tbl, db, 0, idx,
                          &idx->data_idxcs[0], status))
      return status->error;
    idx->num_data_idxcs = 1;
  }
  if (ea_xml_idx_target_idxcs(x, part, tbl, db, tbl_wk, idx, status)) return status->error;
  ea_wk_idx_dataclass(idx);
  return 0;
}
