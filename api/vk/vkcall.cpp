// Index kernel: process-wide state, start-up, instance ids, the open-base
// lookup and the underlying-database entry points.
#include <sys/times.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dlcommon.h"
#include "dlsignal.h"
#include "vkcommon.h"
#include "vktrace.h"

namespace vk {

int open_dbs = 0;
int16_t base_id[VK_MAX_OPEN_DBS];
int16_t* lcb_addr[VK_MAX_OPEN_DBS];

int16_t* c_ilcb = nullptr;
int16_t* tree = nullptr;
int t_index = 0;
int32_t* c_blk = nullptr;
uint8_t* c_key = nullptr;

alignas(16) uint8_t rootbuf[VK_ROOTBUF_SIZE];
alignas(16) uint8_t treebuf[VK_TREEBUF_SIZE];
uint8_t* t_block = rootbuf;
alignas(4) uint8_t kkey[VK_KEYBUF_SIZE];
alignas(4) uint8_t prevkey[VK_KEYBUF_SIZE];
alignas(4) uint8_t tkey[VK_KEYBUF_SIZE];
uint8_t* cur_key = nullptr;
uint8_t* p_key = nullptr;
uint8_t* next_key = nullptr;
int level = 0;
int qvl_posn = 0;
int psc = 0;
int duplicates = 0;
int del_key = 0;
int c_root = 0;
int c_tree = 0;

int nolock = 0;
int nowrite = 0;
int qvl_locked = 0;
int qvlutil = 0;
int qvl_cntl = 0;
int qvl_test = 0;
int qvl_ukey = 0;
int _vorqual = 0;
int id_mod_ok = 0;
int qvl_interrupt = 0;
int first_open = 1;
uint8_t bcount[65536];
int Vk_initialized = 0;

int16_t qvl_status[2];
int16_t* const ostatus = qvl_status;

uint8_t* Vk_inst_ids = nullptr;
int Vk_avail_inst_ids = 0;
int Vk_num_inst_ids = 0;

uint8_t* cvi[VK_AGG_COLUMNS];
double* qvl_sums[VK_AGG_COLUMNS];
uint8_t* cvix[VK_AGG_MINMAX];
uint8_t* cvix1[VK_AGG_MINMAX];
uint8_t* cvix2[VK_AGG_MINMAX];
uint8_t* qvl_min[VK_AGG_MINMAX];
uint8_t* qvl_minx[VK_AGG_MINMAX];
uint8_t* qvl_minx1[VK_AGG_MINMAX];
uint8_t* qvl_max[VK_AGG_MINMAX];
uint8_t* qvl_maxx[VK_AGG_MINMAX];
uint8_t* qvl_maxx1[VK_AGG_MINMAX];
uint8_t* cvals = nullptr;
int* qvl_counts = nullptr;
uint32_t* qvl_dcmap = nullptr;
int cinfo[130];

}  // namespace vk

using namespace vk;

namespace {

dl::GlobalObject<dl::Mtx> Vk_kernel_mtx("Vk_kernel_mtx", __FILE__, __LINE__);

struct LoadHooks {
  LoadHooks() { dl_signal_dll("vk", true); }
  ~LoadHooks() { dl_signal_dll("vk", false); }
};
LoadHooks load_hooks;
dl::DllCleanup dll_cleanup("vk");

long Vk_cpu_start = 0;

long process_ticks() {
  struct tms t;
  times(&t);
  return static_cast<long>(t.tms_utime + t.tms_stime);
}

}  // namespace

dl::Mtx& vk_kernel_mtx() { return Vk_kernel_mtx.obj; }

void vk_diag(const char* fmt, ...) {
  if (!qvl_test) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

extern "C" {

int vk_version(void) { return VK_VERSION; }

int vk_init(void) {
  VK_ENTRY_LOCK();
  if (Vk_initialized == 1) return 0;
  if (Vk_initialized == -1) return 1;
  dl::Status status(1);
  vk_debug_init();
  if (dl_atexit(vk_cleanup, "vk_cleanup", "vk", "", &status) != 0) {
    Vk_initialized = -1;
    return 1;
  }
  Vk_initialized = 1;
  return 0;
}

void vk_cleanup(int reason) {
  // The report takes locks and writes the trace: not from a signal that
  // forbids it.
  if (!dl_signal_safe(reason)) return;
  if (Vk_debug[VK_DBG_GLOBAL].debug || Vk_debug[VK_DBG_GLOBAL].clocks) vk_debug_report();
}

int vk_allocate_id(int* id, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  VK_ENTRY_LOCK();
  status->clear();
  if (!id) return DL_NULL_ARG(status, "id");
  int slot = -1;
  if (Vk_num_inst_ids >= Vk_avail_inst_ids) {
    int slots = Vk_avail_inst_ids + VK_INST_ID_STEP;
    auto* grown = static_cast<uint8_t*>(VK_CALLOC(static_cast<size_t>(slots), 1));
    if (!grown) return DL_NOMEM(status, "Vk_inst_ids", static_cast<size_t>(slots));
    if (Vk_inst_ids) {
      std::memcpy(grown, Vk_inst_ids, static_cast<size_t>(Vk_avail_inst_ids));
      VK_FREE(Vk_inst_ids);
    }
    slot = Vk_avail_inst_ids;
    Vk_inst_ids = grown;
    Vk_avail_inst_ids = slots;
  } else {
    for (int i = 0; i < Vk_avail_inst_ids; ++i)
      if (!Vk_inst_ids[i]) {
        slot = i;
        break;
      }
    if (slot < 0) {
      DL_FAIL(status, DL_EXCEPTION);
      dl_status_text(status->buffer, "no free instance id");
      return status->error;
    }
  }
  Vk_inst_ids[slot] = 1;
  ++Vk_num_inst_ids;
  *id = slot + VK_INST_ID_BASE;
  return status->error;
}

int vk_deallocate_id(int id, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  VK_ENTRY_LOCK();
  status->clear();
  int slot = id - VK_INST_ID_BASE;
  if (slot < 0 || slot >= Vk_avail_inst_ids || !Vk_inst_ids[slot]) {
    DL_FAIL(status, VK_INSTANCE_ID_NOT_IN_USE);
    status->data[0] = id;
    return status->error;
  }
  Vk_inst_ids[slot] = 0;
  --Vk_num_inst_ids;
  return 0;
}

int16_t* ilcb_link(short base) {
  VK_ENTRY_LOCK();
  int16_t id = static_cast<int16_t>(base & 0x3fff);
  for (int i = open_dbs - 1; i >= 0; --i) {
    if (base_id[i] != id) continue;
    int16_t* bcb = lcb_addr[i];
    if (bcb[VK_BCB_ID] != 0 && bcb[VK_BCB_ID] != id) {
      std::fputs("ILCB corrupt\n", stderr);
      return nullptr;
    }
    c_ilcb = bcb;
    return bcb;
  }
  return nullptr;
}

void vk_cntly(void) { qvl_interrupt = 1; }

long vk_cpu_time(int mode) {
  VK_ENTRY_LOCK();
  if (mode == 0) {
    Vk_cpu_start = process_ticks();
    return Vk_cpu_start;
  }
  long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) hz = 100;
  return (process_ticks() - Vk_cpu_start) * mode / hz;
}

int ferr(const char* text) {
  std::perror(text);
  return 0;
}

int open_error(const char*) { return 0; }
int close_error(int) { return 0; }
int create_error(const char*) { return 1; }

// ---- underlying-database entry points: no underlying database exists.

int dbopen(short*, short*, short*, short* status) {
  if (status) status[0] = 1;
  return 1;
}
int dbclose(short*, short*, short*, short* status) {
  if (status) status[0] = 1;
  return 1;
}
int dbfind(short*, short*, short*, short* status, short*, short*) {
  if (status) status[0] = 1;
  return 1;
}
int dbget(short*, short*, short*, short* status, short*, short*, short*) {
  if (status) status[0] = 1;
  return 1;
}
int dbput(short*, short*, short*, short* status, short*, short*) {
  if (status) status[0] = 1;
  return 1;
}
int dbupdate(short*, short*, short*, short* status, short*, short*) {
  if (status) status[0] = 1;
  return 1;
}
int dbinfo(short*, short*, short*, short* status, short*) {
  if (status) status[0] = -21;
  return -21;
}
int dbunlock(short*, short*, short*, short* status) {
  if (status) status[0] = 0;
  return 0;
}
int dbdelete(short*, short*, short*, short*) { return 0; }
int dblock(short*, short*, short*, short*) { return 0; }
int dberror(short*, char*, short*) { return 0; }
int dbexplain(short*) { return 0; }

}  // extern "C"
