// Environment-map symbol tables: a chained hash-table package, the decoding
// of the map's file records into entries, and the look-ups by name.
#include <cstdio>
#include <cstring>

#include "dlmem.h"
#include "dlutstr.h"
#include "eavkb.h"
#include "eavkbint.h"

// ---- base-224 numbers

int32_t ea_vkb_b224_low(const char* p, int digits) {
  uint32_t v = 0, m = 1;
  for (int i = 0; i < digits; ++i, m *= 224)
    v += static_cast<uint32_t>(static_cast<unsigned char>(p[i]) - 32) * m;
  return static_cast<int32_t>(v);
}

int32_t ea_vkb_b224_high(const char* p, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i)
    v = v * 224 + static_cast<uint32_t>(static_cast<unsigned char>(p[i]) - 32);
  return static_cast<int32_t>(v);
}

void ea_vkb_put_b224_low(char* p, int digits, uint32_t value) {
  for (int i = 0; i < digits; ++i, value /= 224) p[i] = static_cast<char>(value % 224 + 32);
}

void ea_vkb_put_b224_high(char* p, int digits, uint32_t value) {
  for (int i = digits - 1; i >= 0; --i, value /= 224) p[i] = static_cast<char>(value % 224 + 32);
}

// ---- the package

namespace {

int digit(char c) { return static_cast<unsigned char>(c) - 32; }

// Slot count of a block table; any other table keeps its own.
unsigned slots_of(const ea_symtab* tab, const ea_connection_status* csb) {
  if (tab->slots) return tab->slots;
  if (!csb) return 1;
  if (tab == csb->col) return EA_MAP_COL_SLOTS;
  if (tab == csb->tbl) return EA_MAP_TBL_SLOTS;
  if (tab == csb->idx) return EA_MAP_IDX_SLOTS;
  if (tab == csb->xref) return EA_MAP_XREF_SLOTS;
  return EA_MAP_DB_SLOTS;
}

ea_symbol* new_symbol(ea_symtab* tab, char* name, void* entry, unsigned slots) {
  auto* sp = static_cast<ea_symbol*>(
      dl_mem_icalloc(tab->handle, 1, sizeof(ea_symbol), 8, __FILE__, __LINE__));
  if (!sp) return nullptr;
  sp->name = name;
  sp->hashvalue = static_cast<int>(ea_sym_hash(name, slots));
  sp->info.entry = entry;
  ea_symbol** head = &tab->hash[sp->hashvalue];
  if (!*head) {
    *head = sp;
  } else {
    ea_symbol* t = *head;
    while (t->hnext) t = t->hnext;
    t->hnext = sp;
    sp->hprev = t;
  }
  if (!tab->syms) {
    tab->syms = sp;
  } else {
    tab->last->next = sp;
    sp->prev = tab->last;
  }
  tab->last = sp;
  if (tab->snew) tab->snew(sp);
  return sp;
}

void unlink_symbol(ea_symtab* tab, ea_symbol* sp) {
  if (sp->prev) sp->prev->next = sp->next; else tab->syms = sp->next;
  if (sp->next) sp->next->prev = sp->prev; else tab->last = sp->prev;
  if (sp->hprev) sp->hprev->hnext = sp->hnext; else tab->hash[sp->hashvalue] = sp->hnext;
  if (sp->hnext) sp->hnext->hprev = sp->hprev;
}

}  // namespace

ea_symtab* ea_sym_init(int handle, unsigned slots, void (*snew)(ea_symbol*),
                       void (*sdelete)(ea_symbol*)) {
  if (slots == 0) slots = 1;
  auto* tab = static_cast<ea_symtab*>(
      dl_mem_icalloc(handle, 1, sizeof(ea_symtab), 8, __FILE__, __LINE__));
  if (!tab) return nullptr;
  tab->hash = static_cast<ea_symbol**>(
      dl_mem_icalloc(handle, slots, sizeof(ea_symbol*), 8, __FILE__, __LINE__));
  if (!tab->hash) {
    dl_mem_ifree(handle, tab, __FILE__, __LINE__);
    return nullptr;
  }
  tab->snew = snew;
  tab->sdelete = sdelete;
  tab->slots = slots;
  tab->handle = handle;
  return tab;
}

unsigned ea_sym_hash(const char* name, unsigned slots) {
  if (!name || slots == 0) return 0;
  uint32_t sum = 0;
  for (const char* p = name; *p; ++p) sum += static_cast<uint32_t>(static_cast<int8_t>(*p));
  return sum % slots;
}

ea_symbol* ea_sym_lookup(ea_symtab* tab, const char* name, ea_connection_status* csb) {
  if (!tab || !name) return nullptr;
  for (ea_symbol* sp = tab->hash[ea_sym_hash(name, slots_of(tab, csb))]; sp; sp = sp->hnext)
    if (std::strcmp(sp->name, name) == 0) return sp;
  return nullptr;
}

ea_symbol* ea_sym_intern(ea_symtab* tab, char* name, void* entry, ea_connection_status* csb) {
  if (!tab || !name) return nullptr;
  if (ea_symbol* sp = ea_sym_lookup(tab, name, csb)) return sp;
  return new_symbol(tab, name, entry, slots_of(tab, csb));
}

void ea_sym_all(ea_symtab* tab, int (*fn)(ea_symbol*, void*), void* arg) {
  if (!tab || !fn) return;
  for (ea_symbol* sp = tab->syms; sp;) {
    ea_symbol* next = sp->next;
    if (fn(sp, arg) == 0) return;
    sp = next;
  }
}

ea_symbol* ea_sym_coalesce(ea_symtab* tab, ea_symbol* sp) {
  if (!tab || !sp) return nullptr;
  ea_symbol* same = sp->hnext;
  while (same && std::strcmp(same->name, sp->name) != 0) same = same->hnext;
  unlink_symbol(tab, sp);
  dl_mem_ifree(tab->handle, sp, __FILE__, __LINE__);
  return same;
}

void ea_sym_enterblock(ea_symtab* tab) {
  if (tab) ++tab->blocklevel;
}

void ea_sym_leaveblock(ea_symtab* tab) {
  if (!tab) return;
  --tab->blocklevel;
  for (ea_symbol* sp = tab->syms; sp;) {
    ea_symbol* next = sp->next;
    if (tab->sdelete) tab->sdelete(sp);
    dl_mem_ifree(tab->handle, sp, __FILE__, __LINE__);
    sp = next;
  }
  tab->syms = tab->last = nullptr;
  std::memset(tab->hash, 0, sizeof(ea_symbol*) * tab->slots);
}

void ea_sym_globalscope(ea_symtab* tab) { if (tab) tab->local = 0; }
void ea_sym_localscope(ea_symtab* tab) { if (tab) tab->local = 1; }
void ea_sym_alloc(ea_symtab* tab) { if (tab) tab->str_alloc = 1; }
void ea_sym_noalloc(ea_symtab* tab) { if (tab) tab->str_alloc = 0; }

void ea_sym_delete(ea_symtab* tab) {
  if (!tab) return;
  for (ea_symbol* sp = tab->syms; sp;) {
    ea_symbol* next = sp->next;
    if (tab->sdelete) tab->sdelete(sp);
    if (tab->str_alloc && sp->name) dl_mem_ifree(tab->handle, sp->name, __FILE__, __LINE__);
    if (sp->info.entry) dl_mem_ifree(tab->handle, sp->info.entry, __FILE__, __LINE__);
    dl_mem_ifree(tab->handle, sp, __FILE__, __LINE__);
    sp = next;
  }
  int handle = tab->handle;
  dl_mem_ifree(handle, tab->hash, __FILE__, __LINE__);
  dl_mem_ifree(handle, tab, __FILE__, __LINE__);
}

void ea_sym_diagnostics(ea_symtab* tab, ea_connection_status* csb) {
  if (!tab) return;
  const char* name = "DB";
  if (csb && tab == csb->tbl) name = "TBL";
  else if (csb && tab == csb->col) name = "COL";
  else if (csb && tab == csb->idx) name = "IDX";
  else if (csb && tab == csb->xref) name = "XREF";
  unsigned slots = slots_of(tab, csb);
  int symbols = 0, used = 0, collisions = 0, slots_coll = 0;
  for (ea_symbol* sp = tab->syms; sp; sp = sp->next) ++symbols;
  for (unsigned i = 0; i < slots; ++i) {
    int n = 0;
    for (ea_symbol* sp = tab->hash[i]; sp; sp = sp->hnext) ++n;
    if (n) ++used;
    if (n > 1) {
      collisions += n - 1;
      ++slots_coll;
    }
  }
  std::printf("\nHashing Diagnostics for table: %s\n", name);
  std::printf("   Total # of symbols:      %d\n", symbols);
  std::printf("   Total # of hash slots:   %d\n", static_cast<int>(slots));
  std::printf("   # of hash slots used:    %d\n", used);
  std::printf("   # of hash slots unused:  %d\n", static_cast<int>(slots) - used);
  std::printf("   Total # of collisions:   %d\n", collisions);
  std::printf("   # of slots w/collisions: %d\n", slots_coll);
  if (!slots_coll) return;
  std::printf("\n   Slot / # of symbols\n");
  for (unsigned i = 0; i < slots; ++i) {
    int n = 0;
    for (ea_symbol* sp = tab->hash[i]; sp; sp = sp->hnext) ++n;
    if (n > 1) std::printf("   %4d / %d\n", static_cast<int>(i), n);
  }
}

// ---- map entries

namespace {

// A trimmed copy of a blank-padded field on the block's handle.
char* field_copy(int handle, const char* field, size_t width) {
  char work[EA_VKB_MAP_NAME_LEN + 1];
  if (width > EA_VKB_MAP_NAME_LEN) return nullptr;
  std::memcpy(work, field, width);
  work[width] = '\0';
  if (dl_trim(work, width + 1) < 0) return nullptr;
  return dl_mem_istrdup(handle, work, __FILE__, __LINE__);
}

template <typename T>
T* new_entry(int handle) {
  return static_cast<T*>(dl_mem_icalloc(handle, 1, sizeof(T), 8, __FILE__, __LINE__));
}

// A value's bytes must lie inside its record's data, and the data inside a
// read buffer.
bool col_fits(const ea_memmap_col_info* c) {
  if (c->env_buffer_length < 0 || c->env_buffer_length > EA_VKB_DATA_MAX) return false;
  if (c->env_buffer_offset < 0 || c->envmap_length < 0) return false;
  long long end;
  if (c->envmap_length > EA_VKB_LINE_LEN)
    end = static_cast<long long>(c->env_buffer_offset) + EA_VKB_LINE_LEN + 4;  // line, next
  else
    end = static_cast<long long>(c->env_buffer_offset) +
          static_cast<long long>(c->occurs) * c->envmap_length;
  return end <= c->env_buffer_length;
}

bool xref_fits(const ea_memmap_xref* x) {
  if (x->env_buffer_length < 0 || x->env_buffer_length > EA_VKB_DATA_MAX) return false;
  if (x->env_buffer_num_offset < 0) return false;
  long long end = x->env_buffer_num_offset +
                  static_cast<long long>(x->env_buffer_num_count) * x->env_buffer_num_length;
  return end <= x->env_buffer_length;
}

}  // namespace

char* ea_sym_create_hashstr(int handle, unsigned char tblnum, const char* colname) {
  size_t n = colname ? std::strlen(colname) : 0;
  auto* s = static_cast<char*>(dl_mem_imalloc(handle, n + 2, 1, __FILE__, __LINE__));
  if (!s) return nullptr;
  s[0] = static_cast<char>(tblnum < 224 ? tblnum + 32 : (tblnum + 64) % 256);
  if (n) std::memcpy(s + 1, colname, n);
  s[n + 1] = '\0';
  return s;
}

ea_symbol* ea_sym_create_db(const ea_envmap_db_info* rec, ea_connection_status* csb) {
  int h = csb->handle;
  auto* e = new_entry<ea_memmap_db_info>(h);
  if (!e) return nullptr;
  e->key = field_copy(h, rec->key, 12);
  e->database_name = field_copy(h, rec->database_name, 32);
  if (!e->key || !e->database_name) return nullptr;
  e->table_count = static_cast<uint8_t>(digit(rec->table_count));
  e->index_count = static_cast<uint8_t>(digit(rec->index_count));
  e->visibility = static_cast<uint8_t>(digit(rec->visibility));
  return new_symbol(csb->db, e->database_name, e, EA_MAP_DB_SLOTS);
}

ea_symbol* ea_sym_create_tbl(const ea_envmap_tbl_info* rec, ea_connection_status* csb) {
  int h = csb->handle;
  auto* e = new_entry<ea_memmap_tbl_info>(h);
  if (!e) return nullptr;
  e->key = field_copy(h, rec->key, 12);
  e->table_name = field_copy(h, rec->table_name, 32);
  e->column_key = field_copy(h, rec->column_key, 12);
  if (!e->key || !e->table_name || !e->column_key || !e->column_key[0]) return nullptr;
  e->table_num = static_cast<uint8_t>(digit(rec->table_num));
  e->record_length = ea_vkb_b224_low(rec->record_length, 4);
  e->column_count = static_cast<uint8_t>(digit(rec->column_count));
  e->visibility = static_cast<uint8_t>(digit(rec->visibility));
  return new_symbol(csb->tbl, e->table_name, e, EA_MAP_TBL_SLOTS);
}

ea_symbol* ea_sym_create_col(const ea_envmap_col_info* rec, ea_connection_status* csb) {
  int h = csb->handle;
  auto* e = new_entry<ea_memmap_col_info>(h);
  if (!e) return nullptr;
  e->key = field_copy(h, rec->key, 12);
  e->column_name = field_copy(h, rec->column_name, 32);
  e->env_key = field_copy(h, rec->env_key, 12);
  if (!e->key || !e->column_name || !e->env_key) return nullptr;
  e->table_num = static_cast<uint8_t>(digit(rec->table_num));
  e->column_num = static_cast<int16_t>(ea_vkb_b224_high(rec->column_num, 2));
  e->syscat_datatype = static_cast<int16_t>(ea_vkb_b224_low(rec->syscat_datatype, 2));
  e->envmap_datatype = static_cast<int16_t>(ea_vkb_b224_low(rec->envmap_datatype, 2));
  e->syscat_length = ea_vkb_b224_low(rec->syscat_length, 4);
  e->envmap_length = ea_vkb_b224_low(rec->envmap_length, 4);
  e->env_buffer_length = ea_vkb_b224_low(rec->env_buffer_length, 4);
  e->env_buffer_offset = ea_vkb_b224_low(rec->env_buffer_offset, 4);
  e->row_offset = ea_vkb_b224_low(rec->row_offset, 4);
  e->occurs = static_cast<uint8_t>(digit(rec->occurs));
  e->visibility = static_cast<uint8_t>(digit(rec->visibility));
  if ((e->visibility & EA_MAP_STORED) && !col_fits(e)) return nullptr;
  char* hash = ea_sym_create_hashstr(h, e->table_num, e->column_name);
  if (!hash) return nullptr;
  return new_symbol(csb->col, hash, e, EA_MAP_COL_SLOTS);
}

ea_symbol* ea_sym_create_idx(const ea_envmap_idx_info* rec, ea_connection_status* csb) {
  int h = csb->handle;
  auto* e = new_entry<ea_memmap_idx_info>(h);
  if (!e) return nullptr;
  e->key = field_copy(h, rec->key, 12);
  e->index_name = field_copy(h, rec->index_name, 32);
  e->table_name = field_copy(h, rec->table_name, 32);
  e->column_name = field_copy(h, rec->column_name, 32);
  if (!e->key || !e->index_name || !e->table_name || !e->column_name) return nullptr;
  e->index_num = static_cast<int16_t>(ea_vkb_b224_high(rec->index_num, 2));
  e->table_num = static_cast<uint8_t>(digit(rec->table_num));
  e->column_num = static_cast<int16_t>(ea_vkb_b224_low(rec->column_num, 2));
  return new_symbol(csb->idx, e->index_name, e, EA_MAP_IDX_SLOTS);
}

ea_symbol* ea_sym_create_xref(const ea_envmap_xref* rec, ea_connection_status* csb) {
  int h = csb->handle;
  auto* e = new_entry<ea_memmap_xref>(h);
  if (!e) return nullptr;
  e->key = field_copy(h, rec->key, 12);
  e->table_name = field_copy(h, rec->table_name, 32);
  e->column_name = field_copy(h, rec->column_name, 32);
  e->env_key = field_copy(h, rec->env_key, 12);
  if (!e->key || !e->table_name || !e->column_name || !e->env_key) return nullptr;
  e->table_num = static_cast<uint8_t>(digit(rec->table_num));
  e->column_num = static_cast<int16_t>(ea_vkb_b224_high(rec->column_num, 2));
  e->env_buffer_length = static_cast<int16_t>(ea_vkb_b224_low(rec->env_buffer_length, 2));
  e->env_buffer_num_offset = static_cast<int16_t>(ea_vkb_b224_low(rec->env_buffer_num_offset, 2));
  e->env_buffer_num_length = static_cast<uint8_t>(digit(rec->env_buffer_num_length));
  e->env_buffer_num_count = static_cast<uint8_t>(digit(rec->env_buffer_num_count));
  if (!xref_fits(e)) return nullptr;
  char* hash = ea_sym_create_hashstr(h, e->table_num, e->column_name);
  if (!hash) return nullptr;
  return new_symbol(csb->xref, hash, e, EA_MAP_XREF_SLOTS);
}

// ---- look-ups

namespace {

int map_fail(dl::Status* status, int error, const char* what) {
  status->error = error;
  dl_status_text(status->buffer, what);
  return error;
}

// A column name string on the stack: table character and name.
bool colname_key(unsigned char tblno, const char* colname, char* out) {
  size_t n = colname ? strnlen(colname, EA_MAP_COLNAME_MAX + 1) : 0;
  if (n > EA_MAP_COLNAME_MAX) return false;
  out[0] = static_cast<char>(tblno < 224 ? tblno + 32 : (tblno + 64) % 256);
  if (n) std::memcpy(out + 1, colname, n);
  out[n + 1] = '\0';
  return true;
}

template <typename T>
int read_named(ea_symtab* tab, const char* name, T** out, ea_connection_status* csb,
               ea_caller caller, bool has_visibility, const char* what, dl::Status* status) {
  status->clear();
  *out = nullptr;
  ea_symbol* sp = csb && name ? ea_sym_lookup(tab, name, csb) : nullptr;
  if (!sp) return map_fail(status, EA_MAP_NOT_FOUND, what);
  if (caller == EA_CALLER_EXTERNAL) {
    if (!has_visibility) return map_fail(status, EA_MAP_NOT_VISIBLE, what);
    if (!(static_cast<T*>(sp->info.entry)->visibility & EA_MAP_VISIBLE))
      return map_fail(status, EA_MAP_NOT_VISIBLE, what);
  }
  *out = static_cast<T*>(sp->info.entry);
  return 0;
}

}  // namespace

int ea_map_read_db(const char* name, ea_memmap_db_info** db, ea_connection_status* csb,
                   ea_caller caller, dl::Status* status) {
  return read_named(csb ? csb->db : nullptr, name, db, csb, caller, true, "database map", status);
}

int ea_map_read_tbl(const char* name, ea_memmap_tbl_info** tbl, ea_connection_status* csb,
                    ea_caller caller, dl::Status* status) {
  return read_named(csb ? csb->tbl : nullptr, name, tbl, csb, caller, true, "table map", status);
}

int ea_map_read_col(unsigned char tblno, const char* colname, ea_memmap_col_info** col,
                    ea_connection_status* csb, ea_caller caller, dl::Status* status) {
  char key[EA_MAP_COLNAME_MAX + 2];
  if (!colname_key(tblno, colname, key)) {
    status->clear();
    *col = nullptr;
    return map_fail(status, EA_MAP_NOT_FOUND, "column map");
  }
  return read_named(csb ? csb->col : nullptr, key, col, csb, caller, true, "column map", status);
}

int ea_map_read_idx(const char* name, ea_memmap_idx_info** idx, ea_connection_status* csb,
                    ea_caller caller, dl::Status* status) {
  status->clear();
  *idx = nullptr;
  ea_symbol* sp = csb && name ? ea_sym_lookup(csb->idx, name, csb) : nullptr;
  if (!sp) return map_fail(status, EA_MAP_NOT_FOUND, "index map");
  if (caller == EA_CALLER_EXTERNAL) return map_fail(status, EA_MAP_NOT_VISIBLE, "index map");
  *idx = sp->info.idx;
  return 0;
}

int ea_map_read_xref(unsigned char tblno, const char* colname, ea_memmap_xref** xref,
                     ea_connection_status* csb, ea_caller caller, dl::Status* status) {
  status->clear();
  *xref = nullptr;
  char key[EA_MAP_COLNAME_MAX + 2];
  ea_symbol* sp = csb && colname_key(tblno, colname, key) ? ea_sym_lookup(csb->xref, key, csb)
                                                           : nullptr;
  if (!sp) return map_fail(status, EA_MAP_NOT_FOUND, "xref map");
  if (caller == EA_CALLER_EXTERNAL) return map_fail(status, EA_MAP_NOT_VISIBLE, "xref map");
  *xref = sp->info.xref;
  return 0;
}

int ea_vkb_lookup_cols(ea_vkb_env* priv, const char* table, const char* const* names, int n,
                       ea_memmap_tbl_info** tbl, ea_memmap_col_info** cols, dl::Status* status) {
  ea_memmap_tbl_info* t = nullptr;
  if (ea_map_read_tbl(table, &t, priv->csb, EA_CALLER_INTERNAL, status)) return status->error;
  if (tbl) *tbl = t;
  for (int i = 0; i < n; ++i)
    if (ea_map_read_col(t->table_num, names[i], &cols[i], priv->csb, EA_CALLER_INTERNAL, status))
      return status->error;
  return 0;
}
