// Start and clean-up of the catalogue library, and its memory figures.
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include "dlmem.h"
#include "dlsignal.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlxml.h"
#include "eacache.h"
#include "eadebug.h"
#include "eadrv.h"

dl::GlobalObject<dl::Mtx> Ea_mtx_obj("Ea_mtx", __FILE__, __LINE__);

int Ea_initialized = 0;
uint32_t Ea_sort_db_cksum = 0;
uint32_t Ea_temp_db_cksum = 0;
int Ea_tbl_locking = 1;

namespace {

dl::Xml* Ea_global_xml = nullptr;

// Creates the process-wide XML parser holder and accounts for it on the
// overhead handle.
int ea_init_global_xml(dl::Status* status) {
  try {
    Ea_global_xml = new (std::nothrow) dl::Xml();
  } catch (const std::exception& e) {
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, e.what());
    dl_status_text(status->context, "Ea_global_xml");
    return status->error;
  } catch (...) {
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, "unknown exception");
    dl_status_text(status->context, "Ea_global_xml");
    return status->error;
  }
  if (!Ea_global_xml) {
    errno = ENOMEM;
    return DL_NOMEM(status, "Ea_global_xml", sizeof(dl::Xml));
  }
  auto* tracker = new (std::nothrow) dl::MemObjectTracker<dl::Xml>(Ea_global_xml);
  if (!tracker) {
    delete Ea_global_xml;
    Ea_global_xml = nullptr;
    errno = ENOMEM;
    return DL_NOMEM(status, "Ea_global_xml", sizeof(dl::MemObjectTracker<dl::Xml>));
  }
  // The registry owns the tracker from here on (it may drop it at once when
  // the handle keeps no pointers).
  dl_mem_iregister(DL_MEM_OVHD_HANDLE, DL_MEM_REG_OBJECT, tracker, 1, sizeof(dl::Xml), __FILE__,
                   __LINE__);
  return 0;
}

void ea_clear_caches() {
  std::memset(Ea_envs, 0, sizeof Ea_envs);
  std::memset(Ea_uclasses, 0, sizeof Ea_uclasses);
  std::memset(Ea_users, 0, sizeof Ea_users);
  std::memset(Ea_dbs, 0, sizeof Ea_dbs);
  std::memset(Ea_tbls, 0, sizeof Ea_tbls);
  std::memset(Ea_cols, 0, sizeof Ea_cols);
  std::memset(Ea_idxs, 0, sizeof Ea_idxs);
  std::memset(&Ea_aging, 0, sizeof Ea_aging);
  Ea_aging.prev = &Ea_aging;
}

int ea_first_start(dl::Status* status) {
  ea_clear_caches();
  if (ea_init_global_xml(status)) return status->error;
  ea_drv_init();
  if (ea_debug_init(status)) return status->error;
  Ea_sort_db_cksum = dl_checksum("$SORT_DB");
  Ea_temp_db_cksum = dl_checksum("$TEMPDB");
  const char* locking = dl_getenv("EA_TABLE_LOCKING");
  Ea_tbl_locking = (locking && strcasecmp(locking, "OFF") == 0) ? 0 : 1;
  dl::Status st(0);
  if (dl_atexit(ea_cleanup, "ea_cleanup", "ea", "", &st)) status->copy(&st);
  return status->error;
}

}  // namespace

bool Ea_global_xml_exists() { return Ea_global_xml != nullptr; }

int ea_initialize(dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (Ea_initialized == 1) return 0;
  if (Ea_initialized == -1) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->msgs[0], "ea");
    dl_status_text(status->buffer, "ea");
    return status->error;
  }
  int err = ea_first_start(status);
  Ea_initialized = err ? -1 : 1;
  return err;
}

void ea_cleanup(int signal) {
  if (Ea_debug[EA_DBG_GLOBAL].clocks || Ea_debug[EA_DBG_GLOBAL].debug) ea_debug_report();
  if (!dl_signal_safe(signal) || !Ea_global_xml) return;
  // The caller's tracker only carries the pointer's type: it must not
  // delete the object when it goes.
  dl::MemObjectTracker<dl::Xml> caller(Ea_global_xml);
  dl_mem_ideregister(DL_MEM_OVHD_HANDLE, DL_MEM_REG_OBJECT, &caller, __FILE__, __LINE__);
  caller.clear_ptr();
  delete Ea_global_xml;
  Ea_global_xml = nullptr;
}

extern "C" void ea_memory(int* data, int* overhead, int* threshold, int* maximum) {
  dl::MtxGuard guard(Ea_mtx);
  ssize_t used = dl_mem_tag_size("EA");
  if (data) *data = used > INT32_MAX ? INT32_MAX : static_cast<int>(used);
  if (overhead) *overhead = -1;
  if (threshold) *threshold = Ea_memory_threshold;
  if (maximum) *maximum = Ea_memory_max;
}

// ---- load and unload hooks

namespace {
struct EaLoadHooks {
  EaLoadHooks() { dl_signal_dll("ea", true); }
  ~EaLoadHooks() { dl_signal_dll("ea", false); }
};
EaLoadHooks Ea_load_hooks;
dl::DllCleanup Ea_dll_cleanup("ea");
}  // namespace
