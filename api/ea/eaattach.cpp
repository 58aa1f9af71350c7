// Objects the access layer attaches to cached tables, released with their
// own routine when the table goes or on request for a table, a database or
// an environment; and each cached table's default row image, built once.
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dltrace.h"
#include "eadebug.h"
#include "eaidx.h"
#include "eautil.h"

namespace {

bool attached(const ea_tbl* t) { return t && t->drv_mr && t->mr_routine; }

// Whether env is e itself or one of its ancestors.
bool env_or_parent(const ea_env* e, const ea_env* env) {
  for (int depth = 0; e && depth < 64; e = e->parent_env, ++depth)
    if (e == env) return true;
  return false;
}

// Releases the objects of every cached table for which pick holds.
template <typename Pick>
void release_each(Pick pick, const char* routine) {
  for (int b = 0; b < EA_HASH_SIZE; ++b)
    for (ea_tbl* t = Ea_tbls[b]; t; t = t->next)
      if (attached(t) && pick(t)) ea_call_drv_mr_routine(t, routine);
}

}  // namespace

int ea_call_drv_mr_routine(ea_tbl* tbl, const char* routine) {
  if (!attached(tbl)) return 0;
  bool debug = Ea_debug[EA_DBG_CACHE].debug;
  if (debug)
    dl_trace_msg("   %s: Releasing tbl %s drv_mr %p mr_routine %p", routine,
                 tbl->name ? tbl->name : "", tbl->drv_mr,
                 reinterpret_cast<void*>(tbl->mr_routine));
  tbl->mr_routine(tbl->drv_mr, routine);
  tbl->drv_mr = nullptr;
  tbl->mr_routine = nullptr;
  if (debug)
    dl_trace_msg("   %s: End Releasing tbl %s drv_mr", routine, tbl->name ? tbl->name : "");
  return 0;
}

extern "C" void ea_register_drv_mr(ea_tbl* tbl, void* drv_mr, void* mr_routine) {
  if (!tbl) return;
  dl::MtxGuard guard(Ea_mtx);
  tbl->drv_mr = drv_mr;
  tbl->mr_routine = reinterpret_cast<ea_mr_routine_t>(mr_routine);
}

extern "C" int ea_free_tbl_drv_mr(ea_tbl* tbl, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  EaLevel lvl;
  ea_call_drv_mr_routine(tbl, "ea_free_tbl_drv_mr");
  return status ? status->error : 0;
}

extern "C" int ea_free_db_drv_mr(ea_db* db, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  EaLevel lvl;
  if (db) release_each([db](const ea_tbl* t) { return t->db == db; }, "ea_free_db_drv_mr");
  return status ? status->error : 0;
}

extern "C" int ea_free_env_drv_mr(ea_env* env, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  EaLevel lvl;
  if (env)
    release_each([env](const ea_tbl* t) { return t->db && env_or_parent(t->db->env, env); },
                 "ea_free_env_drv_mr");
  return status ? status->error : 0;
}

// A failed build frees its partial image and leaves the table without one,
// so that the next call fails the same way instead of handing out a row
// with some columns never set.
extern "C" int ea_load_default_row_image(ea_tbl* tbl, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  EaLevel lvl;
  if (tbl->default_row_image) return 0;
  if (tbl->reclen < 0) return EA_FAIL_TEXT(status, EA_BROKEN_LINK, tbl->reclen, "tbl->reclen");
  size_t size = static_cast<size_t>(tbl->reclen);
  auto* image = static_cast<char*>(
      dl_mem_icalloc(tbl->mem_handle, size ? size : 1, 1, 8, __FILE__, __LINE__));
  if (!image) return EA_NOMEM(status, "tbl->default_row_image", size);
  for (int i = 0; tbl->cols && i < tbl->num_cols; ++i) {
    ea_col* c = tbl->cols[i];
    if (!c) continue;
    if (c->as_select_item) break;  // computed columns follow the stored ones
    long long end = static_cast<long long>(c->row_offset) + (c->length > 0 ? c->length : 0);
    int32_t rc = end <= tbl->reclen
                     ? dl_data_default_value(image + c->row_offset, c->datatype, c->length,
                                             &c->format)
                     : DL_CONV_BAD_LENGTH;
    if (rc == 0) continue;
    dl_mem_ifree(tbl->mem_handle, image, __FILE__, __LINE__);
    dl_status_fail(status, DL_DATA_NO_DEFAULT, __FILE__, nullptr, __LINE__);
    status->info = rc;
    dl_status_text(status->buffer, c->name ? c->name : "");
    return status->error;
  }
  tbl->default_row_image = image;
  return 0;
}
