// Constraints of an XML environment as working records: the referenced
// primary key of a foreign key, the constraint with its columns, and the
// child tables that reference a key of a table.
#include <cstring>
#include <string>

#include "dllocale.h"
#include "dlutstr.h"
#include "eautil.h"
#include "eaxml.h"

namespace {

enum { kConstPrimary = 1, kConstForeign = 2 };
// Growth of the child list, in entries.
constexpr size_t kChildGrowth = 5;

bool same_name(const std::string& a, const char* b) {
  return dl_locale_stricmp(a.c_str(), b) == 0;
}

// Fills one column of a constraint from the document's column.
int const_col(ea::xml::Tbl* t, Vorqual::table& tbl, Vorqual::constraintColumn& cc,
              ea_tbl_wk* tw, ea_col_wk* cw, dl::Status* status) {
  if (ea_xml_copy_field(cw->name, sizeof cw->name, cc.name().c_str(), true, "name", status))
    return status->error;
  cw->occurs = 1;
  if (dl_locale_stricmp(cw->name, "$ROWID") == 0) {
    cw->num = EA_ROWID_COL_NUM;
    cw->length = tw->rowid_length;
    cw->datatype = tw->rowid_datatype;
    return 0;
  }
  Vorqual::column* col = nullptr;
  int ordinal = -1;
  if (ea_xml_col_find(cc.name().c_str(), tbl, &col, &ordinal, status)) return status->error;
  if (!col) {
    DL_FAIL(status, DL_STATS_COL_NOT_FOUND);
    dl_status_text(status->buffer, cc.name().c_str());
    return status->error;
  }
  cw->num = ea_xml_number_of(t, col);
  cw->field_num = ordinal + 1;
  if (col->physical() &&
      ea_xml_copy_field(cw->physical, sizeof cw->physical, col->physical()->c_str(), false,
                        "physical", status))
    return status->error;
  ea_xml_col_attrs a;
  if (ea_xml_col_attrs_get(*col, &a, status)) return status->error;
  cw->length = a.length;
  cw->datatype = a.datatype;
  cw->usage = a.usage;
  if (col->format() &&
      ea_xml_copy_field(cw->format, sizeof cw->format, col->format()->c_str(), true, "format",
                        status))
    return status->error;
  return 0;
}

// Appends a parent table once; the caller made room for one parent per
// constraint of the table.
int add_parent(Vorqual::table& tbl, const char* name, ea_tbl_wk* tw, dl::Status* status) {
  for (int i = 0; i < tw->num_parent_tbls; ++i)
    if (std::strcmp(tw->parent_tbls[i].tbl_name, name) == 0) return 0;
  size_t room = tbl.constraints() ? tbl.constraints()->constraint().size() : 0;
  if (!tw->parent_tbls || static_cast<size_t>(tw->num_parent_tbls) >= room) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = tw->num_parent_tbls + 1;
    dl_status_text(status->context, "parent_tbls");
    return status->error;
  }
  ea_ref_tbl_wk* p = &tw->parent_tbls[tw->num_parent_tbls];
  std::memset(p, 0, sizeof *p);
  dl_strncpy(p->tbl_name, name, sizeof p->tbl_name);
  ++tw->num_parent_tbls;
  return 0;
}

}  // namespace

int ea_xml_const_find(const ea::xml::Env* x, const char* tbl_name, const char* const_name,
                      int type, Vorqual::database& db, Vorqual::table** tbl,
                      Vorqual::partition** part, Vorqual::constraint** c, dl::Status* status) {
  *tbl = nullptr;
  *part = nullptr;
  *c = nullptr;
  if (db.tables()) {
    for (Vorqual::table& t : db.tables()->table()) {
      if (!ea_xml_tbl_visible(x, t)) continue;
      if (same_name(t.name(), tbl_name)) {
        *tbl = &t;
        break;
      }
      if (t.partitions())
        for (Vorqual::partition& p : t.partitions()->partition())
          if (same_name(p.name(), tbl_name)) {
            *tbl = &t;
            *part = &p;
            break;
          }
      if (*tbl) break;
    }
  }
  if (!*tbl) {
    DL_FAIL(status, EA_XML_REF_TBL_NOT_FOUND);
    dl_status_text(status->buffer, tbl_name);
    return status->error;
  }
  if ((*tbl)->constraints())
    for (Vorqual::constraint& k : (*tbl)->constraints()->constraint())
      if (same_name(k.name(), const_name) && ea_xml_const_type(k) == type) {
        *c = &k;
        return 0;
      }
  DL_FAIL(status, EA_CONST_NAME_NOT_VALID);
  std::string text = std::string(tbl_name) + "." + const_name;
  dl_status_text(status->buffer, text.c_str());
  return status->error;
}

int ea_xml_const_cache(ea::xml::Env* x, Vorqual::constraint& c, Vorqual::partition* part,
                       Vorqual::table& tbl, Vorqual::database& db, ea_tbl_wk* tbl_wk,
                       ea_const_wk* wk, dl::Status* status) {
  ea::xml::Tbl* t = ea::xml::tbl_state(x, db, tbl, part);
  wk->num = ea_xml_number_of(t, &c);
  wk->type = ea_xml_const_type(c);
  if (ea_xml_copy_field(wk->name, sizeof wk->name, c.name().c_str(), true, "name", status))
    return status->error;

  auto& cols = c.constraintColumns().constraintColumn();
  wk->num_cols = 0;
  wk->cols = nullptr;
  if (!cols.empty()) {
    wk->cols = ea_alloc_array<ea_col_wk>(tbl_wk->mem_handle, cols.size(), "const->cols", status);
    if (!wk->cols) return status->error;
  }
  wk->num_cols = static_cast<int32_t>(cols.size());
  for (size_t i = 0; i < cols.size(); ++i)
    if (const_col(t, tbl, cols[i], tbl_wk, &wk->cols[i], status)) return status->error;

  // Without its reference table the loader checks below refuse the key.
  if (wk->type == kConstForeign && c.referenceConstraintName() && c.referenceTableName()) {
    wk->ref_const =
        ea_alloc_array<ea_const_wk>(tbl_wk->mem_handle, 1, "const->ref_const", status);
    if (!wk->ref_const) return status->error;
    if (ea_xml_copy_field(wk->ref_tbl_name, sizeof wk->ref_tbl_name,
                          c.referenceTableName()->c_str(), true, "ref_tbl_name", status))
      return status->error;
    if (add_parent(tbl, wk->ref_tbl_name, tbl_wk, status)) return status->error;
    Vorqual::table* rt = nullptr;
    Vorqual::partition* rp = nullptr;
    Vorqual::constraint* rk = nullptr;
    if (ea_xml_const_find(x, c.referenceTableName()->c_str(),
                          c.referenceConstraintName()->c_str(), kConstPrimary, db, &rt, &rp, &rk,
                          status))
      return status->error;
    if (ea_xml_const_cache(x, *rk, rp, *rt, db, tbl_wk, wk->ref_const, status))
      return status->error;
  }
  if (ea_xml_const_check(x, c, part, tbl, status)) return status->error;
  wk->qvl_domain_type = 0;
  return 0;
}

namespace {

// Appends a child table or partition unless the list has it already.
int add_child(const std::string& name, ea_tbl_wk* tw, ea_ref_tbl_wk** list, bool* added,
              dl::Status* status) {
  *added = false;
  for (int i = 0; i < tw->num_child_tbls && *list; ++i)
    if (dl_locale_stricmp((*list)[i].tbl_name, name.c_str()) == 0) return 0;
  char upper[EA_NAME_SIZE];
  if (ea_xml_copy_field(upper, sizeof upper, name.c_str(), true, "child_tbls", status))
    return status->error;
  int slot = dl_mem_imarralloc(DL_MEM_DATA_HANDLE, reinterpret_cast<void**>(list),
                               sizeof(ea_ref_tbl_wk), kChildGrowth, __FILE__, __LINE__);
  if (slot < 0) {
    EA_NOMEM(status, "child_tbls", 650);
    return status->error;
  }
  ea_ref_tbl_wk* e = &(*list)[slot];
  std::memset(e, 0, sizeof *e);
  dl_strncpy(e->tbl_name, upper, sizeof e->tbl_name);
  ++tw->num_child_tbls;
  *added = true;
  return 0;
}

}  // namespace

int ea_xml_const_child_tbls(ea::xml::Env* x, Vorqual::constraint& c, Vorqual::database& db,
                            ea_tbl_wk* tbl_wk, ea_ref_tbl_wk** child_tbls, dl::Status* status) {
  if (!db.tables()) return 0;
  for (Vorqual::table& t : db.tables()->table()) {
    if (!ea_xml_tbl_visible(x, t) || !t.constraints()) continue;
    bool refers = false;
    for (const Vorqual::constraint& k : t.constraints()->constraint())
      if (ea_xml_const_type(k) == kConstForeign && k.referenceTableName() &&
          k.referenceConstraintName() &&
          dl_locale_stricmp(k.referenceTableName()->c_str(), tbl_wk->name) == 0 &&
          same_name(*k.referenceConstraintName(), c.name().c_str())) {
        refers = true;
        break;
      }
    if (!refers) continue;
    bool added = false;
    if (add_child(t.name(), tbl_wk, child_tbls, &added, status)) return status->error;
    if (!added || !t.partitions()) continue;
    for (const Vorqual::partition& p : t.partitions()->partition())
      if (add_child(p.name(), tbl_wk, child_tbls, &added, status)) return status->error;
  }
  return 0;
}
