// Derived attributes of the columns and constraints of an XML environment:
// numbering and table-list entries (environment pass), counts (table pass)
// and the checks of the column and constraint loaders.
#include <cstring>
#include <string>

#include "dllocale.h"
#include "dlutstr.h"
#include "eautil.h"
#include "eawk.h"
#include "eaxml.h"

namespace {

enum { kConstPrimary = 1, kConstForeign = 2, kConstUnique = 3, kConstDistinct = 4 };

const char* tbl_or_part_name(Vorqual::partition* part, Vorqual::table& tbl) {
  return part ? part->name().c_str() : tbl.name().c_str();
}

// The table record that keeps the numbers of the table's (or partition's)
// objects; the environment step makes it before any column is handled.
ea::xml::Tbl* numbers_of(ea::xml::Env* x, Vorqual::database& db, Vorqual::table& tbl,
                         Vorqual::partition* part, dl::Status* status) {
  ea::xml::Tbl* t = ea::xml::tbl_state(x, db, tbl, part);
  if (!t) {
    DL_FAIL(status, DL_STATS_TBL_NOT_FOUND);
    std::string key = db.name() + "." + tbl_or_part_name(part, tbl);
    dl_status_text(status->buffer, key.c_str());
  }
  return t;
}

ea::xml::Db* db_state(ea::xml::Env* x, Vorqual::database& db, dl::Status* status) {
  auto it = x->dbs.find(db.name());
  if (it != x->dbs.end() && it->second) return it->second;
  DL_FAIL(status, DL_STATS_TBL_NOT_FOUND);
  dl_status_text(status->buffer, db.name().c_str());
  return nullptr;
}

// The table-list entry the table or partition step added last.
ea_tbl_list_wk* current_entry(ea_env_wk* w, dl::Status* status) {
  if (w->num_tbl_list > 0 && w->tbl_list) return &w->tbl_list[w->num_tbl_list - 1];
  DL_NULL_ARG(status, "env_wk->tbl_list");
  return nullptr;
}

// Column-loader step: duplicate names and the column's kernel name.
int col_loader(ea::xml::Env* x, Vorqual::column& col, Vorqual::partition* part,
               Vorqual::table& tbl, Vorqual::database& db, ea_col_wk* cw, dl::Status* status) {
  if (tbl.columns())
    for (const Vorqual::column& other : tbl.columns()->column())
      if (&other != &col && dl_locale_stricmp(other.name().c_str(), col.name().c_str()) == 0) {
        DL_FAIL(status, EA_XML_COL_DUPLICATE);
        dl_status_text(status->buffer, col.name().c_str());
        return status->error;
      }
  ea_tbl_list* entry = nullptr;
  if (ea_xml_tbl_list_find(x, tbl_or_part_name(part, tbl), db, &entry, status))
    return status->error;
  for (int i = 0; i < entry->num_cols && entry->cols; ++i) {
    const ea_col_list& c = entry->cols[i];
    if (c.col_name && dl_locale_stricmp(c.col_name, col.name().c_str()) == 0) {
      dl_strncpy(cw->vk_name, c.col_vk_name ? c.col_vk_name : "", sizeof cw->vk_name);
      break;
    }
  }
  return 0;
}

// Table-pass step: AUTOID column and record lengths.
int col_table_pass(Vorqual::column& col, ea_tbl_wk* tw, dl::Status* status) {
  ea_xml_col_attrs a;
  if (ea_xml_col_attrs_get(col, &a, status)) return status->error;
  int32_t length = a.length;
  if (ea_xml_check_int32(static_cast<int64_t>(tw->reclen) + length, "record length", status))
    return status->error;
  if (col.usage() && dl_locale_stricmp(col.usage()->c_str(), "AUTOID") == 0) {
    if (tw->redef_rowid != -1) {
      DL_FAIL(status, EA_ROWID_USAGE_NOT_REDEF);
      dl_status_text(status->buffer, tw->name);
      return status->error;
    }
    tw->redef_rowid = tw->num_cols;
  }
  ++tw->num_cols;
  tw->reclen += length;
  if (!col.type() ||
      Vorqual::columnTypeType::value(*col.type()) != Vorqual::columnTypeType::PSEUDOCOLUMN) {
    ++tw->num_native_cols;
    tw->native_reclen += length;
  }
  return 0;
}

// Environment-pass step: the column's number and its table-list entry.
int col_env_pass(ea::xml::Env* x, Vorqual::column& col, Vorqual::partition* part,
                 Vorqual::table& tbl, Vorqual::database& db, ea_env_wk* w, dl::Status* status) {
  ea::xml::Tbl* t = numbers_of(x, db, tbl, part, status);
  if (!t) return status->error;
  ea_tbl_list_wk* entry = current_entry(w, status);
  if (!entry) return status->error;
  int32_t number = x->cardinalities[ea::xml::SYS_COLUMNS] + 1;
  t->numbers[&col] = number;
  if (!part) {
    col.number(static_cast<Vorqual::column::number_type>(number));
    dl_xml_set_attribute(col, "number", static_cast<int64_t>(number));
  }
  ++x->cardinalities[ea::xml::SYS_COLUMNS];
  ++w->num_cols;
  if (!entry->cols) return DL_NULL_ARG(status, "tbl_list->cols");
  ea_col_list_wk* c = &entry->cols[entry->num_cols];
  if (ea_xml_copy_field(c->col_name, sizeof c->col_name, col.name().c_str(), true, "col_name",
                        status))
    return status->error;
  if (ea_xml_fill_col_list(x, tbl, db, c, status)) return status->error;
  if (ea_wk_col_list_vk_name(entry, c, status)) return status->error;
  ++entry->num_cols;
  return 0;
}

}  // namespace

int ea_xml_col_derived(ea::xml::Env* x, Vorqual::column& col, Vorqual::partition* part,
                       Vorqual::table& tbl, Vorqual::database& db, ea_env_wk* env_wk,
                       ea_tbl_wk* tbl_wk, ea_col_wk* col_wk, dl::Status* status) {
  if (col_wk && col_loader(x, col, part, tbl, db, col_wk, status)) return status->error;
  if (tbl_wk && col_table_pass(col, tbl_wk, status)) return status->error;
  if (env_wk && col_env_pass(x, col, part, tbl, db, env_wk, status)) return status->error;
  return 0;
}

// ---- constraints

int ea_xml_const_check(const ea::xml::Env* x, const Vorqual::constraint& c,
                       Vorqual::partition* part, Vorqual::table& tbl, dl::Status* status) {
  if (tbl.constraints())
    for (const Vorqual::constraint& other : tbl.constraints()->constraint())
      if (&other != &c && dl_locale_stricmp(other.name().c_str(), c.name().c_str()) == 0) {
        DL_FAIL(status, EA_XML_CONST_DUPLICATE);
        dl_status_text(status->buffer, c.name().c_str());
        return status->error;
      }
  if (ea_xml_const_type(c) == kConstForeign &&
      (!c.referenceConstraintName() || !c.referenceTableName())) {
    DL_FAIL(status, DL_XML_ENVIRONMENT);
    std::string text = std::string("Foreign constraint does not have reference information (") +
                       tbl_or_part_name(part, tbl) + "." + c.name() + ")";
    dl_status_text(status->buffer, text.c_str());
    if (x->env && x->env->physical) dl_status_text(status->msgs[0], x->env->physical);
    return status->error;
  }
  return 0;
}

namespace {

int const_table_pass(Vorqual::constraint& c, Vorqual::partition* part, Vorqual::table& tbl,
                     ea_tbl_wk* tw, dl::Status* status) {
  switch (ea_xml_const_type(c)) {
    case kConstUnique:
      if (tw->unique_const_spec == 'i') {
        DL_FAIL(status, EA_UNIQUE_CONST_BAD);
        std::string text = std::string("More than one unique constraint specified (") +
                           tbl_or_part_name(part, tbl) + ")";
        dl_status_text(status->buffer, text.c_str());
        return status->error;
      }
      tw->unique_const_spec = 'i';
      break;
    case kConstPrimary: ++tw->num_primary_consts; break;
    case kConstForeign: ++tw->num_foreign_consts; break;
    case kConstDistinct: ++tw->num_distinct_consts; break;
    default: break;
  }
  return 0;
}

int const_env_pass(ea::xml::Env* x, Vorqual::constraint& c, Vorqual::partition* part,
                   Vorqual::table& tbl, Vorqual::database& db, ea_env_wk* w,
                   dl::Status* status) {
  ea::xml::Tbl* t = numbers_of(x, db, tbl, part, status);
  if (!t) return status->error;
  ea::xml::Db* d = db_state(x, db, status);
  if (!d) return status->error;
  bool unique = ea_xml_const_type(c) == kConstUnique;
  ea_tbl_list_wk* entry = nullptr;
  if (unique && !(entry = current_entry(w, status))) return status->error;

  auto& cols = c.constraintColumns().constraintColumn();
  c.constraintColumns().numConstraintColumns(cols.size());
  dl_xml_set_element(c.constraintColumns(), "numConstraintColumns",
                     static_cast<int64_t>(cols.size()));
  int32_t number = d->num_consts + 1;
  t->numbers[&c] = number;
  if (!part) {
    c.number(static_cast<Vorqual::constraint::number_type>(number));
    dl_xml_set_attribute(c, "number", static_cast<int64_t>(number));
  }
  ++d->num_consts;
  ++x->cardinalities[ea::xml::SYS_TABLE_CONSTRAINTS];
  if (unique) {
    entry->uk_cols = ea_alloc_array<ea_col_list_wk>(w->mem_handle, cols.size(), "uk_cols", status);
    if (!entry->uk_cols) return status->error;
    entry->num_uk_cols = 0;
  }

  int32_t j = 0;
  for (Vorqual::constraintColumn& cc : cols) {
    ++j;
    t->numbers[&cc] = j;
    if (!part) {
      cc.number(static_cast<Vorqual::constraintColumn::number_type>(j));
      dl_xml_set_attribute(cc, "number", static_cast<int64_t>(j));
    }
    ++x->cardinalities[ea::xml::SYS_TABLE_CONSTRAINT_COLUMNS];
    if (!unique) continue;
    ea_col_list_wk* k = &entry->uk_cols[entry->num_uk_cols];
    if (ea_xml_copy_field(k->col_name, sizeof k->col_name, cc.name().c_str(), true, "col_name",
                          status))
      return status->error;
    if (ea_xml_fill_col_list(x, tbl, db, k, status)) return status->error;
    ++entry->num_uk_cols;
  }
  return 0;
}

}  // namespace

int ea_xml_const_derived(ea::xml::Env* x, Vorqual::constraint& c, Vorqual::partition* part,
                         Vorqual::table& tbl, Vorqual::database& db, ea_env_wk* env_wk,
                         ea_tbl_wk* tbl_wk, ea_const_wk* const_wk, dl::Status* status) {
  if (const_wk && ea_xml_const_check(x, c, part, tbl, status)) return status->error;
  if (tbl_wk && const_table_pass(c, part, tbl, tbl_wk, status)) return status->error;
  if (env_wk && const_env_pass(x, c, part, tbl, db, env_wk, status)) return status->error;
  return 0;
}
