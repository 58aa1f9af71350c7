// Definition checksums of tables and indexes of an XML environment. The items
// and their order are a stored format shared with every other catalogue
// source: a database loaded from any source must give the same checksum.
#include <string>

#include "dllocale.h"
#include "eanames.h"
#include "eaxml.h"

namespace {

void add_text(ea_db_wk* wk, uint8_t kind, const char* text) {
  ea_checksum(&wk->checksum, kind, text, 0);
}

void add_int(ea_db_wk* wk, uint8_t kind, int32_t value) {
  ea_checksum(&wk->checksum, kind, &value, 4);
}

template <typename Opt>
const char* opt_text(const Opt& o) {
  return o.present() ? o->c_str() : nullptr;
}

bool same_name(const std::string& a, const char* b) {
  return b && dl_locale_stricmp(a.c_str(), b) == 0;
}

const char* idx_owner(const Vorqual::index& idx) {
  return idx.vorqualSettings().present() ? opt_text(idx.vorqualSettings()->ownerTableName())
                                         : nullptr;
}

// The option words that take part, in document order, separated by blanks.
std::string option_text(const ea::xml::Env* x, const Vorqual::indexOptionsType& options,
                        int type) {
  const bool textual = type == 12 || type == 13;  // VEDUVADOD, FULLTEXT
  const bool update_node = x->node && x->node->type().present() &&
                           x->node->type().get() == Vorqual::environmentNodeTypeType::UPDATE;
  const bool bitmap_off = update_node && !(x->env && x->env->updates == 2);
  std::string out;
  for (const auto& o : options) {
    bool skip = false;
    if (o == "KEYWORDING" || o == "EXCLUDED_WORDS") skip = textual;
    else if (o == "PROXIMITY") skip = type == 13;
    else if (o == "BITMAP") skip = bitmap_off;
    else if (o == "STANDALONE") skip = type == 11;
    if (skip) continue;
    if (!out.empty()) out += ' ';
    out += o;
  }
  return out;
}

void add_constraint_columns(ea_db_wk* wk, const Vorqual::constraint& c) {
  for (const auto& cc : c.constraintColumns().constraintColumn())
    add_text(wk, 9, cc.name().c_str());
}

// Kind 7 and the columns of each constraint of one type, then the referenced
// primary key of a foreign key.
int add_constraints(ea::xml::Env* x, Vorqual::table& tbl, Vorqual::database& db, int type,
                    ea_db_wk* wk, dl::Status* status) {
  for (auto& c : tbl.constraints()->constraint()) {
    if (ea_xml_const_type(c) != type) continue;
    add_int(wk, 7, type);
    add_constraint_columns(wk, c);
    if (!c.referenceConstraintName().present()) continue;
    const char* ref_tbl = c.referenceTableName().present() ? c.referenceTableName()->c_str() : "";
    Vorqual::table* rt = nullptr;
    Vorqual::partition* rp = nullptr;
    Vorqual::constraint* rc = nullptr;
    if (ea_xml_const_find(x, ref_tbl, c.referenceConstraintName()->c_str(), 1, db, &rt, &rp, &rc,
                          status))
      return status->error;
    add_text(wk, 8, rp ? rp->name().c_str() : rt->name().c_str());
    add_constraint_columns(wk, *rc);
  }
  return 0;
}

void add_columns(Vorqual::table& tbl, ea_db_wk* wk) {
  if (!tbl.columns().present()) return;
  for (const auto& c : tbl.columns()->column()) {
    add_text(wk, 10, c.name().c_str());
    add_int(wk, 11, ea_xml_col_datatype(c));
    add_int(wk, 12, static_cast<int32_t>(c.length()));
    add_int(wk, 13, 1);
    add_int(wk, 14, ea_xml_col_usage(c));
  }
}

// The three passes over the indexes: MDK indexes of the table itself, the
// indexes owned by each parent named by a foreign key, then ASK indexes.
void add_indexes(ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                 Vorqual::database& db, ea_db_wk* wk) {
  auto& indexes = tbl.indexes()->index();
  for (auto& i : indexes) {
    if (ea_xml_idx_method(i) != 6) continue;
    const char* owner = idx_owner(i);
    if (!owner || same_name(tbl.name(), owner)) ea_xml_idx_checksum(x, i, part, tbl, db, wk);
  }
  if (tbl.constraints().present()) {
    for (auto& c : tbl.constraints()->constraint()) {
      if (ea_xml_const_type(c) != 2 || !c.referenceTableName().present()) continue;
      for (auto& i : indexes) {
        const char* owner = idx_owner(i);
        if (owner && same_name(c.referenceTableName().get(), owner))
          ea_xml_idx_checksum(x, i, part, tbl, db, wk);
      }
    }
  }
  for (auto& i : indexes)
    if (ea_xml_idx_method(i) == 5) ea_xml_idx_checksum(x, i, part, tbl, db, wk);
}

}  // namespace

int ea_xml_tbl_checksum(ea::xml::Env* x, Vorqual::partition* part, Vorqual::table& tbl,
                        Vorqual::database& db, Vorqual::environmentType& e, ea_db_wk* db_wk,
                        dl::Status* status) {
  add_text(db_wk, 3, part ? part->name().c_str() : tbl.name().c_str());
  add_int(db_wk, 4, ea_xml_tbl_type(x, nullptr, part, tbl, db, e));
  add_int(db_wk, 5,
          tbl.columns().present() ? static_cast<int32_t>(tbl.columns()->column().size()) : 0);
  int32_t num_consts = 0;
  if (tbl.constraints().present())
    for (const auto& c : tbl.constraints()->constraint())
      if (ea_xml_const_type(c) >= 1 && ea_xml_const_type(c) <= 3) ++num_consts;
  add_int(db_wk, 6, num_consts);
  if (tbl.constraints().present())
    for (int type : {3, 1, 2})  // UNIQUE, PRIMARY, FOREIGN
      if (add_constraints(x, tbl, db, type, db_wk, status)) return status->error;
  add_columns(tbl, db_wk);
  bool whole_or_part = !tbl.partitions().present() || part;
  if (tbl.indexes().present() && whole_or_part && !ea_xml_tbl_unindexed(x, tbl))
    add_indexes(x, part, tbl, db, db_wk);
  if (tbl.partitions().present() && !part)
    for (auto& p : tbl.partitions()->partition())
      if (ea_xml_tbl_checksum(x, &p, tbl, db, e, db_wk, status)) return status->error;
  return 0;
}

void ea_xml_idx_checksum(ea::xml::Env* x, Vorqual::index& idx, Vorqual::partition* part,
                         Vorqual::table& tbl, Vorqual::database& db, ea_db_wk* db_wk) {
  add_text(db_wk, 15, idx.name().c_str());
  const int type = ea_xml_idx_type(idx);
  add_int(db_wk, 16, type);
  int32_t number = 0;
  if (const ea::xml::Tbl* state = ea::xml::tbl_state(x, db, tbl, part)) {
    auto it = state->numbers.find(&idx);
    if (it != state->numbers.end()) number = it->second;
  }
  number &= 0xFFFF;
  if (number > 20000) number -= 20000;  // ASK indexes are numbered from 20,000
  add_int(db_wk, 17, number);
  const char* owner = idx_owner(idx);
  add_text(db_wk, 18, owner ? owner : part ? part->name().c_str() : tbl.name().c_str());
  const auto& settings = idx.vorqualSettings();
  add_text(db_wk, 19, settings.present() ? opt_text(settings->groupName()) : nullptr);
  int32_t case_insensitive = type == 12 || type == 13;
  if (settings.present() && settings->caseInsensitive().present())
    case_insensitive = settings->caseInsensitive().get() ? 1 : 0;
  add_int(db_wk, 20, case_insensitive);
  if (settings.present() && settings->options().present())
    add_text(db_wk, 21, option_text(x, settings->options().get(), type).c_str());
  else
    add_text(db_wk, 21, nullptr);
  const auto& comps = idx.indexComponents().indexComponent();
  add_int(db_wk, 22, static_cast<int32_t>(comps.size()));
  for (const auto& c : comps) {
    add_text(db_wk, 23, c.columnName().c_str());
    add_int(db_wk, 24, c.startByte().present() ? static_cast<int32_t>(c.startByte().get()) : 0);
    add_int(db_wk, 25, c.length().present() ? static_cast<int32_t>(c.length().get()) : 0);
  }
}
