// STAND-INS of routines that later subsystems own, kept apart so that each can
// be deleted whole when its owner lands:
//  - the environment and database steps of the XML environment driver's
//    loaders (until the connected XML environment lands): they make the Db
//    and Tbl records, the database and table lists and the database checksum,
//    and leave the derived values of the tree to their own units;
//  - the view resolver ea_view_create (select lists of columns and aliased
//    expressions only) and the decompiler ea_decomp (a minimal XML
//    environment document), until the catalogue services land.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dllocale.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "eanames.h"
#include "eautil.h"
#include "eaxml.h"

// ==== STAND-IN: environment and database steps ==============================

namespace {

// Copies a name into a fixed field upper-cased; a name that does not fit is
// refused (10037 with its length and the limit), never cut.
template <size_t N>
int copy_upper(char (&field)[N], const std::string& name, const char* what, dl::Status* st) {
  if (name.size() >= N) {
    DL_FAIL(st, DL_ARG_LIST_TOO_LONG);
    st->data[0] = static_cast<int32_t>(name.size());
    st->data[1] = static_cast<int32_t>(N - 1);
    dl_status_text(st->msgs[0], what);
    dl_status_text(st->buffer, name.c_str());
    return st->error;
  }
  std::memcpy(field, name.c_str(), name.size() + 1);
  dl_locale_strupr(field);
  return 0;
}

// Visible tables and their partitions of a database.
int count_tbl_records(const ea::xml::Env* x, Vorqual::database& db) {
  int n = 0;
  if (!db.tables().present()) return 0;
  for (auto& t : db.tables()->table()) {
    if (!ea_xml_tbl_visible(x, t)) continue;
    ++n;
    if (t.partitions().present()) n += static_cast<int>(t.partitions()->partition().size());
  }
  return n;
}

void add_tbl_state(ea::xml::Env* x, const std::string& db_name, const std::string& name) {
  ea::xml::Tbl*& slot = x->tbls[db_name + "." + name];
  if (slot) return;
  slot = new ea::xml::Tbl;
  slot->db_name = db_name;
  slot->tbl_name = name;
}

// The database checksum's own items, then each visible table's.
int db_checksum(ea::xml::Env* x, Vorqual::database& db, ea_db_wk* db_wk, dl::Status* status) {
  db_wk->checksum = 0;
  const Vorqual::node1* n = ea_xml_db_node_find(db, x->node);
  const char* dir = n && n->indexDirectory().present() ? n->indexDirectory()->c_str() : nullptr;
  ea_checksum(&db_wk->checksum, 1, dir, dir ? 0 : -1);
  int32_t count = count_tbl_records(x, db);
  ea_checksum(&db_wk->checksum, 2, &count, 4);
  for (auto& t : db.tables()->table()) {
    if (!ea_xml_tbl_visible(x, t)) continue;
    if (ea_xml_tbl_checksum(x, nullptr, t, db, *x->e, db_wk, status)) return status->error;
  }
  return 0;
}

}  // namespace

int ea_xml_env_derived(ea::xml::Env* x, ea_env_wk* env_wk, dl::Status* status) {
  status->clear();
  if (!x || !x->e) return DL_NULL_ARG(status, "x");
  if (!env_wk) return DL_NULL_ARG(status, "env_wk");
  env_wk->num_db_list = 0;
  env_wk->num_tbl_list = 0;
  int num_dbs = 0;
  int num_tbl_records = 0;
  if (x->e->databases().present()) {
    for (auto& db : x->e->databases()->database()) {
      ++num_dbs;
      num_tbl_records += count_tbl_records(x, db);
      if (!db.tables().present()) continue;
      for (auto& t : db.tables()->table()) {
        if (!ea_xml_tbl_visible(x, t)) continue;
        add_tbl_state(x, db.name(), t.name());
        if (!t.partitions().present()) continue;
        for (auto& p : t.partitions()->partition()) add_tbl_state(x, db.name(), p.name());
      }
    }
  }
  env_wk->db_list = ea_alloc_array<ea_db_list_wk>(env_wk->mem_handle, num_dbs, "w->db_list",
                                                  status);
  if (!env_wk->db_list) return status->error;
  env_wk->tbl_list = ea_alloc_array<ea_tbl_list_wk>(env_wk->mem_handle, num_tbl_records,
                                                    "w->tbl_list", status);
  if (!env_wk->tbl_list) return status->error;
  if (!x->e->databases().present()) return 0;
  for (auto& db : x->e->databases()->database())
    if (ea_xml_db_derived(x, db, env_wk, nullptr, status)) return status->error;
  return 0;
}

int ea_xml_db_derived(ea::xml::Env* x, Vorqual::database& db, ea_env_wk* env_wk,
                      ea_db_wk* db_wk, dl::Status* status) {
  status->clear();
  if (!x || !x->e) return DL_NULL_ARG(status, "x");
  ea::xml::Db*& state = x->dbs[db.name()];
  if (!state) state = new ea::xml::Db;
  if (env_wk) {
    // db_list has one entry per database of the document.
    size_t room = x->e->databases().present() ? x->e->databases()->database().size() : 0;
    if (!env_wk->db_list || static_cast<size_t>(env_wk->num_db_list) >= room) {
      DL_FAIL(status, DL_BUFFER_TOO_SMALL);
      status->info = env_wk->num_db_list + 1;
      dl_status_text(status->msgs[0], "w->db_list");
      return status->error;
    }
    ++x->cardinalities[ea::xml::SYS_DATABASES];
    ea_db_list_wk* entry = &env_wk->db_list[env_wk->num_db_list];
    if (copy_upper(entry->db_name, db.name(), "db_name", status)) return status->error;
    ++env_wk->num_db_list;
  }
  if (db_wk) {
    int tables = 0;
    int partitions = 0;
    if (db.tables().present()) {
      for (auto& t : db.tables()->table()) {
        if (!ea_xml_tbl_visible(x, t)) continue;
        ++tables;
        if (t.partitions().present())
          partitions += static_cast<int>(t.partitions()->partition().size());
      }
    }
    db_wk->num_tbls = tables;
    db_wk->num_partition_tbls = partitions;
    if (x->node && db.tables().present() && db_checksum(x, db, db_wk, status))
      return status->error;
  }
  return 0;
}

// ==== STAND-IN: view resolver and decompiler ================================

namespace {

void free_block(void* p) {
  if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
}

void free_view_col(ea_view_col* c) {
  if (!c) return;
  free_block(c->alias);
  free_block(c);
}

void free_full_view(ea_full_view* f) {
  if (!f) return;
  free_block(f->db_name);
  free_block(f->tbl_name);
  free_block(f);
}

}  // namespace

void ea_view_free(ea_view_col** cols, int num_cols, ea_full_view** tbls, int num_tbls) {
  for (int i = 0; cols && i < num_cols; ++i) free_view_col(cols[i]);
  free_block(cols);
  for (int i = 0; tbls && i < num_tbls; ++i) free_full_view(tbls[i]);
  free_block(tbls);
}

namespace {

// The items of a comma list in order.
void flatten(dl_node_t* n, std::vector<dl_node_t*>* out) {
  if (!n) return;
  if (n->op == ',') {
    flatten(n->left.np, out);
    flatten(n->right.np, out);
    return;
  }
  out->push_back(n);
}

const char* leaf_text(const dl_node_t* n) {
  if (!n) return nullptr;
  if (n->op == DLP_IDENTIFIER || n->op == DLP_ZUVO_IDENTIFIER || n->op == DLP_IDSTRING)
    return n->left.s;
  return nullptr;
}

dl_node_t* find_select(dl_node_t* n, int depth = 0) {
  if (!n || depth > 8 || leaf_text(n) || n->op >= DLP_INTEGER) return nullptr;
  if (n->op == DLP_RW_SELECT) return n;
  if (dl_node_t* l = find_select(n->left.np, depth + 1)) return l;
  return find_select(n->right.np, depth + 1);
}

int fail_query(dl::Status* st, int error, const char* format, const char* text, int number = 0) {
  DL_FAIL(st, error);
  if (text)
    dl_snprintf(st->buffer, sizeof st->buffer, format, text);
  else
    dl_snprintf(st->buffer, sizeof st->buffer, format, number);
  return st->error;
}

// One table read by the view, with the name it is referred to by.
struct Source {
  std::string ref;
  ea_view_db* db;
  ea_view_tbl* tbl;
};

class ViewResolver {
 public:
  ViewResolver(ea_view_db* view_db, dl::Status* st) : view_db(view_db), st(st) {}
  // What was not handed to the caller.
  ~ViewResolver() {
    for (ea_view_col* c : cols) free_view_col(c);
    for (ea_full_view* f : tbls) free_full_view(f);
  }
  ViewResolver(const ViewResolver&) = delete;
  ViewResolver& operator=(const ViewResolver&) = delete;

  int add_sources(dl_node_t* from);
  int add_items(dl_node_t* list);

  ea_view_db* view_db;
  dl::Status* st;
  std::vector<Source> sources;
  std::vector<ea_view_col*> cols;
  std::vector<ea_full_view*> tbls;

 private:
  int add_source(dl_node_t* ref);
  int add_item(dl_node_t* item, int entry);
  int add_col(ea_columnp* col, const char* alias);
  int find_col(dl_node_t* ref, ea_columnp** col);
};

ea_view_tbl* find_view_tbl(ea_view_db* db, const char* name) {
  for (int i = 0; db && i < db->num_tbls; ++i) {
    ea_view_tbl* t = db->tbls[i];
    if (t && t->tbl && t->tbl->name && dl_locale_stricmp(t->tbl->name, name) == 0) return t;
  }
  return nullptr;
}

int ViewResolver::add_sources(dl_node_t* from) {
  std::vector<dl_node_t*> refs;
  flatten(from, &refs);
  for (dl_node_t* r : refs)
    if (add_source(r)) return st->error;
  return 0;
}

int ViewResolver::add_source(dl_node_t* ref) {
  const char* alias = nullptr;
  if (ref->op == DLP_RW_AS) {
    alias = leaf_text(ref->right.np);
    ref = ref->left.np;
  }
  const char* db_name = nullptr;
  const char* tbl_name = leaf_text(ref);
  if (ref && ref->op == '.' && leaf_text(ref->left.np) && leaf_text(ref->right.np)) {
    db_name = leaf_text(ref->left.np);
    tbl_name = leaf_text(ref->right.np);
  }
  if (!tbl_name)
    return fail_query(st, EA_QUERY_INVALID, "view source not resolved here: %s", "FROM");
  ea_view_db* db = view_db;
  if (db_name) {
    while (db && !(db->name && dl_locale_stricmp(db->name, db_name) == 0)) db = db->next;
  }
  ea_view_tbl* t = db ? find_view_tbl(db, tbl_name) : nullptr;
  if (!t) return fail_query(st, DL_STATS_TBL_NOT_FOUND, "%s", tbl_name);
  sources.push_back({alias ? alias : tbl_name, db, t});
  auto* fv = static_cast<ea_full_view*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, sizeof(ea_full_view), 8, __FILE__, __LINE__));
  if (!fv) return EA_NOMEM(st, "ea_full_view", sizeof(ea_full_view));
  tbls.push_back(fv);
  if (db_name && !(fv->db_name = dl_mem_istrdup(DL_MEM_DATA_HANDLE, db_name, __FILE__, __LINE__)))
    return EA_NOMEM(st, "db_name", std::strlen(db_name) + 1);
  if (!(fv->tbl_name = dl_mem_istrdup(DL_MEM_DATA_HANDLE, tbl_name, __FILE__, __LINE__)))
    return EA_NOMEM(st, "tbl_name", std::strlen(tbl_name) + 1);
  return 0;
}

int ViewResolver::find_col(dl_node_t* ref, ea_columnp** col) {
  *col = nullptr;
  const char* qualifier = nullptr;
  const char* name = leaf_text(ref);
  if (ref->op == '.') {
    qualifier = leaf_text(ref->left.np);
    name = leaf_text(ref->right.np);
  }
  if (!name) return 0;
  for (const Source& s : sources) {
    if (qualifier && dl_locale_stricmp(s.ref.c_str(), qualifier) != 0) continue;
    for (int i = 0; i < s.tbl->col_cnt; ++i) {
      ea_columnp* c = s.tbl->cols[i];
      if (c && c->name && dl_locale_stricmp(c->name, name) == 0) {
        *col = c;
        return 0;
      }
    }
  }
  return fail_query(st, DL_STATS_COL_NOT_FOUND, "%s", name);
}

int ViewResolver::add_col(ea_columnp* col, const char* alias) {
  auto* v = static_cast<ea_view_col*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, sizeof(ea_view_col), 8, __FILE__, __LINE__));
  if (!v) return EA_NOMEM(st, "ea_view_col", sizeof(ea_view_col));
  cols.push_back(v);
  v->type = col ? EA_VIEW_COL_COLUMN : EA_VIEW_COL_EXPRESSION;
  v->col = col;
  v->int_datatype = col ? col->int_datatype : 0;
  v->int_length = col ? col->int_length : -1;
  v->int_usage = col && col->int_usage ? -1 : 0;
  if (alias && !(v->alias = dl_mem_istrdup(DL_MEM_DATA_HANDLE, alias, __FILE__, __LINE__)))
    return EA_NOMEM(st, "alias", std::strlen(alias) + 1);
  return 0;
}

int ViewResolver::add_item(dl_node_t* item, int entry) {
  const char* alias = nullptr;
  if (item->op == DLP_RW_AS) {
    alias = leaf_text(item->right.np);
    item = item->left.np;
  }
  const char* text = leaf_text(item);
  if (text && std::strcmp(text, "*") == 0) {
    for (const Source& s : sources)
      for (int i = 0; i < s.tbl->col_cnt; ++i)
        if (add_col(s.tbl->cols[i], nullptr)) return st->error;
    return 0;
  }
  bool column_ref = text || (item->op == '.' && leaf_text(item->right.np));
  ea_columnp* col = nullptr;
  if (column_ref && find_col(item, &col)) return st->error;
  if (!col && !alias) {
    fail_query(st, EA_QUERY_INVALID, "entry %d does not have an alias", nullptr, entry);
    st->data[0] = entry;
    return st->error;
  }
  return add_col(col, alias);
}

int ViewResolver::add_items(dl_node_t* list) {
  // A leading ALL or DISTINCT wraps the list.
  if (list && (list->op == DLP_RW_ALL || list->op == DLP_RW_DISTINCT) && !list->right.np)
    list = list->left.np;
  std::vector<dl_node_t*> items;
  flatten(list, &items);
  for (size_t i = 0; i < items.size(); ++i)
    if (add_item(items[i], static_cast<int>(i) + 1)) return st->error;
  return 0;
}

}  // namespace

int ea_view_create(ea_view_col*** cols, int* num_cols, ea_full_view*** tbls, int* num_tbls,
                   ea_view_db* view_db, const char* query, const char* options,
                   dl::Status* status) {
  (void)options;  // the resolver's options are not interpreted by this stand-in
  status->clear();
  if (!cols || !num_cols || !tbls || !num_tbls) return DL_NULL_ARG(status, "cols");
  *cols = nullptr;
  *tbls = nullptr;
  *num_cols = 0;
  *num_tbls = 0;
  if (!query) return DL_NULL_ARG(status, "query");
  int handle = 0;
  dl_node_t* root = nullptr;
  ViewResolver r(view_db, status);
  int rc = dl_parse_sql(query, "", status, &handle, &root);
  dl_node_t* select = rc ? nullptr : find_select(root);
  if (!rc && !select) fail_query(status, EA_QUERY_INVALID, "not a SELECT: %s", query);
  if (select) {
    dl_node_t* from = select->right.np;
    while (from && from->op != DLP_RW_FROM) from = from->op == DLP_RW_INTO ? from->right.np : nullptr;
    if (!from) fail_query(status, EA_QUERY_INVALID, "view without FROM: %s", query);
    else if (!r.add_sources(from->left.np)) r.add_items(select->left.np);
  }
  if (handle) dl_mem_idel_handle(handle, __FILE__, __LINE__);
  size_t nc = r.cols.size(), nt = r.tbls.size();
  ea_view_col** out_cols = nullptr;
  ea_full_view** out_tbls = nullptr;
  if (!status->error) {
    out_cols = static_cast<ea_view_col**>(
        dl_mem_icalloc(DL_MEM_DATA_HANDLE, nc ? nc : 1, sizeof(ea_view_col*), 8, __FILE__, __LINE__));
    out_tbls = static_cast<ea_full_view**>(
        dl_mem_icalloc(DL_MEM_DATA_HANDLE, nt ? nt : 1, sizeof(ea_full_view*), 8, __FILE__, __LINE__));
    if (!out_cols || !out_tbls) EA_NOMEM(status, "view arrays", (nc + nt) * sizeof(void*));
  }
  if (status->error) {
    free_block(out_cols);
    free_block(out_tbls);
    return status->error;
  }
  std::copy(r.cols.begin(), r.cols.end(), out_cols);
  std::copy(r.tbls.begin(), r.tbls.end(), out_tbls);
  r.cols.clear();
  r.tbls.clear();
  *cols = out_cols;
  *tbls = out_tbls;
  *num_cols = static_cast<int>(nc);
  *num_tbls = static_cast<int>(nt);
  return 0;
}

namespace {

std::mutex Temp_files_mtx;
std::vector<std::string>* Temp_files = nullptr;

void remove_temp_files() {
  std::lock_guard<std::mutex> lock(Temp_files_mtx);
  if (!Temp_files) return;
  for (const auto& f : *Temp_files) unlink(f.c_str());
  delete Temp_files;
  Temp_files = nullptr;
}

void mark_temporary(const char* filename) {
  std::lock_guard<std::mutex> lock(Temp_files_mtx);
  if (!Temp_files) {
    Temp_files = new std::vector<std::string>;
    std::atexit(remove_temp_files);
  }
  Temp_files->push_back(filename);
}

bool ends_with_xml(const char* name) {
  size_t n = std::strlen(name);
  return n >= 4 && dl_locale_stricmp(name + n - 4, ".xml") == 0;
}

}  // namespace

int ea_decomp(ea_env* env, const char* filename, const char* options, dl::Status* status) {
  status->clear();
  if (!env) return DL_NULL_ARG(status, "env");
  if (!filename) return DL_NULL_ARG(status, "filename");
  size_t n = std::strlen(filename);
  if (n > 255) {
    DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
    status->data[0] = static_cast<int32_t>(n);
    status->data[1] = 255;
    dl_status_text(status->msgs[0], "filename");
    dl_status_text(status->native_error, "file name longer than 255 characters");
    return status->error;
  }
  if (!ends_with_xml(filename))
    return fail_query(status, EA_QUERY_INVALID, "environment form not written here: %s",
                      filename);
  Vorqual::environmentType doc;
  if (env->name[0]) doc.name(env->name);
  if (dl_xml_env_write(doc, filename, status)) return status->error;
  if (options) {
    std::vector<char> option(std::strlen(options) + 1);
    if (dl_extract_option(options, option.data(), "DELETE_ON_EXIT") > 0) mark_temporary(filename);
  }
  return 0;
}
