// The source-kind driver table and its dispatch routines.
#include "eadrv.h"

#include <cstring>

#include "eacache.h"
#include "eadebug.h"

ea_driver Ea_vkb;
ea_driver Ea_ffl;
ea_driver Ea_qvl;
ea_driver Ea_eac;
ea_driver Ea_xml;
ea_driver Ea_ddl;
ea_driver Ea_sys;

namespace {

struct Kind {
  int kind;
  ea_driver* table;
  int (*loader)(dl::Status*);
};

const Kind kKinds[] = {
    {EA_ENV_ENV, &Ea_vkb, ea_load_vkb_driver}, {EA_ENV_FFL, &Ea_ffl, ea_load_ffl_driver},
    {EA_ENV_QVL, &Ea_qvl, ea_load_qvl_driver}, {EA_ENV_EAC, &Ea_eac, ea_load_eac_driver},
    {EA_ENV_XML, &Ea_xml, ea_load_xml_driver}, {EA_ENV_DDL, &Ea_ddl, ea_load_ddl_driver},
    {EA_ENV_SYS, &Ea_sys, ea_load_sys_driver},
};

const Kind* kind_of(int kind) {
  for (const Kind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// 11035: no driver for the kind.
int no_driver(dl::Status* status, int kind, const char* slot, const char* routine, int line) {
  dl_status_fail(status, DL_UNSUPPORTED_TYPE, __FILE__, routine, line);
  status->info = 0;
  status->data[0] = kind;
  dl_status_text(status->msgs[0], "ea");
  dl_status_text(status->msgs[1], slot);
  return status->error;
}

#define NO_DRIVER(st, kind, slot) no_driver((st), (kind), (slot), __func__, __LINE__)

// Steps shared by every dispatch: clocks, level, the table (filled on first
// use). Null with the status filled when the slot must not be called.
class Dispatch {
 public:
  Dispatch(int kind, const char* slot, const char* routine, int line, dl::Status* status)
      : routine_(routine) {
    clocks_ = Ea_debug[EA_DBG_DRV].clocks;
    if (clocks_) ea_start_clocks(EA_DBG_DRV);
    status->clear();
    status->level = Ea_level;
    const Kind* k = kind_of(kind);
    if (!k) {
      no_driver(status, kind, slot, routine, line);
      return;
    }
    if (k->table->handle == 0 && ea_load_driver(kind, status)) return;
    table = k->table;
  }
  ~Dispatch() {
    if (clocks_) ea_stop_clocks(EA_DBG_DRV, routine_);
  }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;

  ea_driver* table = nullptr;

 private:
  const char* routine_;
  bool clocks_;
};

// The kind of an environment working record: its own, else its
// environment's (then written back); 0 when neither says.
int wk_kind(ea_env_wk* wk) {
  if (wk->type == 0 && wk->env) wk->type = wk->env->type;
  return wk->type;
}

}  // namespace

int ea_drv_not_served(dl::Status* status, int kind, const char* prefix, const char* slot,
                      const char* file, const char* routine, int line) {
  dl_status_fail(status, EA_DRV_NOT_SERVED, file, routine, line);
  status->info = 0;
  status->data[0] = kind;
  dl_status_text(status->msgs[0], prefix);
  dl_status_text(status->msgs[1], slot);
  return status->error;
}

void ea_drv_init() {
  for (const Kind& k : kKinds) std::memset(k.table, 0, sizeof *k.table);
}

int ea_load_driver(int kind, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  const Kind* k = kind_of(kind);
  if (!k) return NO_DRIVER(status, kind, "load_driver");
  if (k->table->handle == 0 && k->loader(status)) return status->error;
  k->table->init_globals(Ea_debug, status);
  return status->error;
}

int ea_drv_env_cache(ea_env_wk* wk, dl::Status* status, int state) {
  dl::MtxGuard guard(Ea_mtx);
  int kind = wk ? wk_kind(wk) : 0;
  Dispatch d(kind, "env_cache", __func__, __LINE__, status);
  if (!d.table) return status->error;
  d.table->env_cache(wk, status, state);
  if (!status->error && Ea_qvl.handle == 0) {
    // Every environment read prepares the installed-index driver.
    dl::Status st(0);
    if (ea_load_driver(EA_ENV_QVL, &st)) status->copy(&st);
  }
  return status->error;
}

int ea_drv_db_cache(ea_env* env, ea_db_wk* wk, dl::Status* status, int state) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(env ? env->type : 0, "db_cache", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->db_cache(env, wk, status, state);
}

int ea_drv_tbl_cache(ea_env* env, ea_tbl_wk* wk, dl::Status* status, int state) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(env ? env->type : 0, "tbl_cache", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->tbl_cache(env, wk, status, state);
}

int ea_drv_tbl(ea_daeac_tbl* t, dl::Status* status, int state) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(t ? t->type : 0, "tbl", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->tbl(t, status, state);
}

int ea_drv_idx(ea_daeac_idx* i, dl::Status* status, int state) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(i && i->daeac_tbl ? i->daeac_tbl->type : 0, "idx", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->idx(i, status, state);
}

int ea_drv_rewind(ea_daeac_tbl* t, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(t ? t->type : 0, "rewind", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->rewind(t, status);
}

int ea_drv_fetch_seq(ea_daeac_tbl* t, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(t ? t->type : 0, "fetch_seq", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->fetch_seq(t, status);
}

int ea_drv_fetch_idx(ea_daeac_idx* i, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(i && i->daeac_tbl ? i->daeac_tbl->type : 0, "fetch_idx", __func__, __LINE__,
             status);
  if (!d.table) return status->error;
  return d.table->fetch_idx(i, status);
}

int ea_drv_prepare_idx(ea_daeac_idx* i, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(i && i->daeac_tbl ? i->daeac_tbl->type : 0, "prepare_idx", __func__, __LINE__,
             status);
  if (!d.table) return status->error;
  return d.table->prepare_idx(i, status);
}

int ea_drv_syscat_support(int kind, ea_env* env, ea_tbl* tbl, dl::Status* status, int* action) {
  dl::MtxGuard guard(Ea_mtx);
  Dispatch d(kind, "syscat_support", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->syscat_support(env, tbl, status, action);
}

int ea_drv_decomp(ea_env_wk* wk, dl::Status* status, const char* options) {
  dl::MtxGuard guard(Ea_mtx);
  int kind = wk ? wk_kind(wk) : 0;
  Dispatch d(kind, "decomp", __func__, __LINE__, status);
  if (!d.table) return status->error;
  return d.table->decomp(wk, status, options);
}

int ea_drv_debug_config(ea_debug* debug, int kind) {
  dl::MtxGuard guard(Ea_mtx);
  dl::Status st(0);
  const Kind* k = kind_of(kind);
  if (!k) return NO_DRIVER(&st, kind, "debug_config");
  if (k->table->handle == 0) return 0;
  return k->table->debug_config(debug, &st);
}
