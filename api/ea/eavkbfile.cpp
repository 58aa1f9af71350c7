// Compiled environment files: opening and closing, the bootstrap and state
// records, the process-wide table of open files, one environment map per
// format version, and message and rule texts.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <cstdio>
#include <cstring>

#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eavkb.h"
#include "eavkbint.h"

ea_connection_array* Ea_connection_array = nullptr;
int Ea_connection_slots = 0;
ea_connection_status* Ea_connection_status = nullptr;

void ea_vkb_trim_name(const char* name, char* out, size_t size) {
  char trimmed[257];
  dl_trim_filename(name ? name : "", 256, trimmed);
  dl_strncpy(out, trimmed, size);
}

namespace {

constexpr int kBootstrapLen = 64;
constexpr int kStateLen = 16;
constexpr int kMessageLen = 248;
constexpr int kOptionsMax = 256;
constexpr int kSlotStep = 10;
constexpr int kMaxTextLines = 65536;  // a longer chain is a loop in the file

// Fails with a file name shortened into the buffer.
int file_fail(dl::Status* st, int error, int info, const char* name, const char* file,
              const char* routine, int line) {
  dl_status_fail(st, error, file, routine, line);
  st->info = info;
  ea_vkb_trim_name(name, st->buffer, sizeof st->buffer);
  return st->error;
}
#define FILE_FAIL(st, error, info, name) \
  file_fail((st), (error), (info), (name), __FILE__, __func__, __LINE__)

// Fails with the location "file:line" only, as the slot routines do.
int slot_fail(dl::Status* st, int error, int info, const char* text, int line) {
  return ea_vkb_fail(st, error, info, text, __FILE__, nullptr, line);
}

void close_quietly(int tree) {
  int kst = 0;
  if (tree > 0) vk_btree_close(tree, &kst);
}

// The options of a connect, parsed into flags.
struct ConnectOptions {
  int read = 0;  // READ's position among the words, 0 when not given
  bool excl = false, maint = false, create = false;
};

// Copies an option text (null: none) into copy, which the values found
// point into, and processes it against the n words of t.
int process_options(const char* options, char (&copy)[kOptionsMax + 1], dl_options_t* t, int n,
                    dl::Status* status) {
  copy[0] = '\0';
  if (options) {
    size_t len = std::strlen(options);
    if (len > kOptionsMax)
      return EA_VKB_FAIL(status, DL_ARG_LIST_TOO_LONG, static_cast<int>(len), "options");
    std::memcpy(copy, options, len + 1);
  }
  dl::Status st(0);
  if (copy[0] && dl_process_options(copy, t, n, &st) < 0) {
    status->copy(&st);
    return status->error ? status->error : -1;
  }
  return 0;
}

int parse_connect_options(const char* options, ConnectOptions* o, dl::Status* status) {
  char copy[kOptionsMax + 1];
  dl_options_t t[] = {
      {1, "READ", 1, 0, 0, nullptr, 0},   {1, "WRITE", 1, 0, 0, nullptr, 0},
      {1, "EXCL", 1, 0, 0, nullptr, 0},   {0, "MAINT", 0, 0, 0, nullptr, 0},
      {0, "CREATE", 0, 0, 2, nullptr, 0}, {0, "DBPLANT", 4, 0, 0, nullptr, 0},
  };
  if (int rc = process_options(options, copy, t, 6, status)) return rc;
  o->read = t[0].state;
  o->excl = t[2].state != 0;
  o->maint = t[3].state != 0;
  o->create = t[4].state != 0;
  return 0;
}

bool parse_maint_option(const char* options, bool* maint, dl::Status* status) {
  char copy[kOptionsMax + 1];
  dl_options_t t[] = {{0, "MAINT", 0, 0, 0, nullptr, 0}};
  if (process_options(options, copy, t, 1, status)) return false;
  *maint = t[0].state != 0;
  return true;
}

int read_rec(int tree, int mode, const char* key, int matchlen, int owner, int reclen,
             void* buf) {
  vk_btree_keydef_t kd = ea_vkb_keydef(owner, reclen);
  int kst = 0;
  vk_btree_read_key(tree, mode, &kst, key, matchlen, &kd, buf);
  return kst;
}

}  // namespace

// ---- bootstrap and state

int ea_read_bootstrap(int object_id, dl::Status* status, ea_envmap_bootstrap* boot,
                      char envfile) {
  status->clear();
  char key[12];
  if (envfile) {
    ea_vkb_pad(key, 12, EA_VKB_BOOTSTRAP_TAG);
  } else {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, EA_VKB_BOOTSTRAP_TAG, sizeof EA_VKB_BOOTSTRAP_TAG - 1);
  }
  ea_envmap_bootstrap_rec rec;
  int kst = read_rec(object_id, 1, key, 12, 0, kBootstrapLen, &rec);
  if (kst) return EA_VKB_FAIL(status, EA_VKB_NO_BOOTSTRAP, kst, "");
  std::memset(boot, 0, sizeof *boot);
  std::memcpy(boot->key, rec.key, 12);
  boot->version = ea_vkb_b224_low(rec.version, 4);
  std::memcpy(boot->db_key, rec.db_key, 12);
  std::memcpy(boot->tbl_key, rec.tbl_key, 12);
  std::memcpy(boot->idx_key, rec.idx_key, 12);
  std::memcpy(boot->xref_key, rec.xref_key, 12);
  return 0;
}

int ea_load_bootstrap(int object_id, dl::Status* status, ea_envmap_bootstrap* bs) {
  status->clear();
  ea_envmap_bootstrap_rec rec;
  ea_vkb_pad(rec.key, 12, EA_VKB_BOOTSTRAP_TAG);
  ea_vkb_put_b224_low(rec.version, 4, EA_ENVMAP_VERSION);
  ea_vkb_pad(rec.db_key, 12, "$B%i");
  ea_vkb_pad(rec.tbl_key, 12, "$T^i");
  ea_vkb_pad(rec.idx_key, 12, "$I*i");
  ea_vkb_pad(rec.xref_key, 12, "$Xref");
  vk_btree_keydef_t kd = ea_vkb_keydef(0, kBootstrapLen);
  int kst = 0;
  vk_btree_add_key(object_id, &kst, rec.key, rec.version, &kd);
  if (kst) return EA_VKB_FAIL(status, EA_VKB_ADD_FAILED, kst, "envmap bootstrap");
  if (bs) {
    std::memset(bs, 0, sizeof *bs);
    std::memcpy(bs->key, rec.key, 12);
    bs->version = EA_ENVMAP_VERSION;
    std::memcpy(bs->db_key, rec.db_key, 12);
    std::memcpy(bs->tbl_key, rec.tbl_key, 12);
    std::memcpy(bs->idx_key, rec.idx_key, 12);
    std::memcpy(bs->xref_key, rec.xref_key, 12);
  }
  return 0;
}

int ea_read_state(int object_id, dl::Status* status, int* state) {
  status->clear();
  char key[12];
  ea_vkb_pad(key, 12, EA_VKB_STATE_TAG);
  ea_env_state_rec rec;
  int kst = read_rec(object_id, 1, key, 12, 0, kStateLen, &rec);
  if (kst) return EA_VKB_FAIL(status, VKSBT_NOT_FOUND, kst, "env state");
  *state = ea_vkb_b224_low(rec.state, 4);
  return 0;
}

int ea_set_state(int object_id, dl::Status* status, int state) {
  status->clear();
  ea_env_state_rec rec;
  ea_vkb_pad(rec.key, 12, EA_VKB_STATE_TAG);
  vk_btree_keydef_t kd = ea_vkb_keydef(0, kStateLen);
  if (read_rec(object_id, 1, rec.key, 12, 0, kStateLen, &rec) == 0) {
    int kst = 0;
    vk_btree_delete_key(object_id, &kst, rec.key, rec.state, &kd);
    if (kst) return EA_VKB_FAIL(status, EA_VKB_DELETE_FAILED, kst, "env state");
  }
  ea_vkb_pad(rec.key, 12, EA_VKB_STATE_TAG);
  ea_vkb_put_b224_low(rec.state, 4, static_cast<uint32_t>(state));
  int kst = 0;
  vk_btree_add_key(object_id, &kst, rec.key, rec.state, &kd);
  if (kst) return EA_VKB_FAIL(status, EA_VKB_ADD_FAILED, kst, "env state");
  return 0;
}

// ---- slots

int ea_prepare_envmap(int object_id, char* envname, int read_only, dl::Status* status,
                      int version, char* readflag) {
  status->clear();
  if (object_id < 1) return slot_fail(status, EA_MAP_BAD_OBJECT_ID, object_id, "", __LINE__);
  while (object_id > Ea_connection_slots) {
    int cap = Ea_connection_slots + kSlotStep;
    auto* grown = static_cast<ea_connection_array*>(dl_mem_icalloc(
        DL_MEM_OVHD_HANDLE, static_cast<size_t>(cap), sizeof(ea_connection_array), 8, __FILE__,
        __LINE__));
    if (!grown) return slot_fail(status, EA_MAP_NO_MEMORY, 0, "connection array", __LINE__);
    if (Ea_connection_array) {
      std::memcpy(grown, Ea_connection_array,
                  sizeof(ea_connection_array) * static_cast<size_t>(Ea_connection_slots));
      dl_mem_ifree(DL_MEM_OVHD_HANDLE, Ea_connection_array, __FILE__, __LINE__);
    }
    Ea_connection_array = grown;
    Ea_connection_slots = cap;
  }
  *readflag = 0;
  ea_connection_status* csb = Ea_connection_status;
  while (csb && csb->version != version) csb = csb->next;
  ea_connection_array& slot = Ea_connection_array[object_id - 1];
  if (slot.csb)
    return slot_fail(status, EA_MAP_SLOT_IN_USE, object_id, "connection array slot in use",
                     __LINE__);
  if (!csb) {
    csb = static_cast<ea_connection_status*>(dl_mem_icalloc(
        DL_MEM_OVHD_HANDLE, 1, sizeof(ea_connection_status), 8, __FILE__, __LINE__));
    if (!csb) return slot_fail(status, EA_MAP_NO_MEMORY, 0, "connection status block", __LINE__);
    csb->version = version;
    csb->next = Ea_connection_status;
    Ea_connection_status = csb;
    *readflag = 1;
  }
  slot.physical = dl_mem_istrdup(DL_MEM_OVHD_HANDLE, envname ? envname : "", __FILE__, __LINE__);
  if (!slot.physical) {
    // A block made for this slot alone goes again.
    char closeflag = 0;
    if (*readflag) {
      slot.csb = csb;
      slot.attachments = 1;
      ++csb->connections;
      dl::Status scratch(0);
      slot.physical = nullptr;
      ea_clean_envmap(object_id, &scratch, &closeflag);
    }
    return slot_fail(status, EA_MAP_NO_MEMORY, 0, "connection array physical name", __LINE__);
  }
  slot.cksum = dl_checksum(slot.physical);
  slot.attachments = 1;
  slot.read_only = read_only;
  slot.csb = csb;
  ++csb->connections;
  return 0;
}

int ea_get_csb(int obj_id, ea_connection_status** csb, dl::Status* status) {
  status->clear();
  *csb = nullptr;
  if (obj_id < 1) return slot_fail(status, EA_MAP_BAD_OBJECT_ID, obj_id, "", __LINE__);
  if (!Ea_connection_array || obj_id > Ea_connection_slots ||
      !Ea_connection_array[obj_id - 1].csb)
    return slot_fail(status, EA_MAP_NULL_SLOT, 0, "null connection array slot", __LINE__);
  *csb = Ea_connection_array[obj_id - 1].csb;
  return 0;
}

int ea_clean_envmap(int object_id, dl::Status* status, char* closeflag) {
  status->clear();
  *closeflag = 0;
  ea_connection_status* csb = nullptr;
  if (ea_get_csb(object_id, &csb, status)) return status->error;
  ea_connection_array& slot = Ea_connection_array[object_id - 1];
  if (--slot.attachments >= 1) return 0;
  *closeflag = 1;
  if (slot.physical) dl_mem_ifree(DL_MEM_OVHD_HANDLE, slot.physical, __FILE__, __LINE__);
  std::memset(&slot, 0, sizeof slot);
  if (--csb->connections >= 1) return 0;
  if (csb->handle && dl_mem_idel_handle(csb->handle, __FILE__, __LINE__) != 0)
    return slot_fail(status, EA_MAP_HANDLE_FAILED, 0, "connection status block handle",
                     __LINE__);
  ea_connection_status** p = &Ea_connection_status;
  while (*p && *p != csb) p = &(*p)->next;
  if (!*p) return slot_fail(status, EA_MAP_BLOCK_NOT_FOUND, 0, "", __LINE__);
  *p = csb->next;
  dl_mem_ifree(DL_MEM_OVHD_HANDLE, csb, __FILE__, __LINE__);
  if (Ea_connection_status) return 0;
  for (int i = 0; i < Ea_connection_slots; ++i)
    if (Ea_connection_array[i].csb)
      return slot_fail(status, EA_MAP_NULL_SLOT, 0, "non-null connection array slot", __LINE__);
  dl_mem_ifree(DL_MEM_OVHD_HANDLE, Ea_connection_array, __FILE__, __LINE__);
  Ea_connection_array = nullptr;
  Ea_connection_slots = 0;
  return 0;
}

int ea_attach_connection(char* physical, int read_only, int* obj_id, ea_connection_status** csb,
                         dl::Status* status) {
  status->clear();
  *obj_id = 0;
  *csb = nullptr;
  if (!physical || !physical[0]) return EA_VKB_FAIL(status, EA_VKB_NO_BOOTSTRAP, 0, "");
  if (Ea_connection_slots == 0) return 0;
  uint32_t cksum = dl_checksum(physical);
  for (int i = 0; i < Ea_connection_slots; ++i) {
    ea_connection_array& s = Ea_connection_array[i];
    if (!s.csb || s.cksum != cksum || s.read_only != read_only) continue;
    if (std::strcmp(s.physical, physical) != 0) continue;
    ++s.attachments;
    *obj_id = i + 1;
    *csb = s.csb;
    return 0;
  }
  return 0;
}

// ---- the environment map

namespace {

struct MapDiag {
  bool on = false;
  int handle = 0;
  void step(const char* fmt) const {
    if (on) std::printf(fmt, static_cast<int>(dl_mem_isize(handle, __FILE__, __LINE__)));
  }
};

int entry_fail(dl::Status* status, const char* what) {
  return EA_VKB_FAIL(status, EA_MAP_ENTRY_FAILED, 0, what);
}

// Walks the records of one tag: calls fn for each, and needs at least one.
// The walk ends on another tag or at the end of the tree.
template <typename Rec, typename Fn>
int walk_map(int tree, const char* tag, Rec* rec, Fn fn, dl::Status* status) {
  int n = 0;
  int kst = read_rec(tree, 1, tag, 12, 0, static_cast<int>(sizeof(Rec)), rec);
  while (kst == 0 && std::memcmp(rec->key, tag, 12) == 0) {
    ++n;
    if (fn(rec)) return status->error;
    kst = read_rec(tree, 1010, tag, 12, 0, static_cast<int>(sizeof(Rec)), rec);
  }
  if (n == 0 || (kst != 0 && kst != VKSBT_END))
    return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, n == 0 && kst == 0 ? VKSBT_NOT_FOUND : kst,
                       tag);
  return 0;
}

int load_tables(int tree, int tree2, const ea_envmap_bootstrap* boot, ea_connection_status* csb,
                dl::Status* status) {
  char tag[12];
  ea_vkb_pad(tag, 12, boot->tbl_key);
  ea_envmap_tbl_info trec;
  return walk_map(tree, tag, &trec, [&](ea_envmap_tbl_info* t) -> int {
    ea_symbol* sp = ea_sym_create_tbl(t, csb);
    if (!sp) return entry_fail(status, "table map");
    char ctag[12];
    ea_vkb_pad(ctag, 12, sp->info.tbl->column_key);
    ea_envmap_col_info crec;
    return walk_map(tree2, ctag, &crec, [&](ea_envmap_col_info* c) -> int {
      return ea_sym_create_col(c, csb) ? 0 : entry_fail(status, "column map");
    }, status);
  }, status);
}

int load_map(int object_id, const ea_envmap_bootstrap* boot, char* envname,
             ea_connection_status* csb, const MapDiag& diag, dl::Status* status) {
  struct {
    ea_symtab** tab;
    unsigned slots;
    const char* what;
  } tabs[] = {{&csb->db, EA_MAP_DB_SLOTS, "database map"},
              {&csb->tbl, EA_MAP_TBL_SLOTS, "table map"},
              {&csb->col, EA_MAP_COL_SLOTS, "column map"},
              {&csb->idx, EA_MAP_IDX_SLOTS, "index map"},
              {&csb->xref, EA_MAP_XREF_SLOTS, "xref map"}};
  for (auto& t : tabs) {
    *t.tab = ea_sym_init(csb->handle, t.slots, nullptr, nullptr);
    if (!*t.tab) return EA_VKB_FAIL(status, EA_MAP_SYMTAB_FAILED, 0, t.what);
  }
  diag.step("After symtab init: %d\n");

  char tag[12];
  ea_vkb_pad(tag, 12, boot->db_key);
  ea_envmap_db_info drec;
  int kst = read_rec(object_id, 1, tag, 12, 0, static_cast<int>(sizeof drec), &drec);
  if (kst) return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, kst, "database map");
  if (!ea_sym_create_db(&drec, csb)) return entry_fail(status, "database map");
  diag.step("After db create: %d\n");

  int tree2 = 0;
  vk_btree_open(envname, "R", &kst, &tree2);
  if (kst) return EA_VKB_FAIL(status, kst, kst, "");
  int rc = load_tables(object_id, tree2, boot, csb, status);
  int cst = 0;
  vk_btree_close(tree2, &cst);
  if (rc) return rc;
  if (cst) return EA_VKB_FAIL(status, EA_VKB_CLOSE_FAILED, cst, "");
  diag.step("After tbl/col create: %d\n");

  ea_vkb_pad(tag, 12, boot->idx_key);
  ea_envmap_idx_info irec;
  if (walk_map(object_id, tag, &irec, [&](ea_envmap_idx_info* r) -> int {
        return ea_sym_create_idx(r, csb) ? 0 : entry_fail(status, "idx map");
      }, status))
    return status->error;
  diag.step("After idx create: %d\n");
  ea_vkb_pad(tag, 12, boot->xref_key);
  ea_envmap_xref xrec;
  if (walk_map(object_id, tag, &xrec, [&](ea_envmap_xref* r) -> int {
        return ea_sym_create_xref(r, csb) ? 0 : entry_fail(status, "xref map");
      }, status))
    return status->error;
  diag.step("After xref create: %d\n");
  return 0;
}

}  // namespace

int ea_read_envmap(int object_id, dl::Status* status, ea_envmap_bootstrap* boot, char* envname,
                   int read_only) {
  status->clear();
  if (object_id < 1) return slot_fail(status, EA_MAP_BAD_OBJECT_ID, 0, "", __LINE__);
  char readflag = 0;
  if (ea_prepare_envmap(object_id, envname, read_only, status, boot->version, &readflag))
    return status->error;
  if (!readflag) return 0;
  ea_connection_status* csb = Ea_connection_array[object_id - 1].csb;
  MapDiag diag;
  diag.on = dl_getenv("EA_MEMMAP_DIAG") != nullptr;
  int rc = 0;
  csb->handle = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
  if (csb->handle <= 0) {
    csb->handle = 0;
    rc = slot_fail(status, EA_MAP_NO_MEMORY, 0, "memmap handle", __LINE__);
  } else {
    diag.handle = csb->handle;
    diag.step("After dl_mem handle init: %d\n");
    rc = load_map(object_id, boot, envname, csb, diag, status);
  }
  if (rc) {
    // A partial map must not serve later files of its version, nor its slot
    // block the next file that gets this tree number.
    dl::Status scratch(0);
    char closeflag = 0;
    Ea_connection_array[object_id - 1].attachments = 1;
    ea_clean_envmap(object_id, &scratch, &closeflag);
    return rc;
  }
  if (diag.on) {
    ea_sym_diagnostics(csb->db, csb);
    ea_sym_diagnostics(csb->tbl, csb);
    ea_sym_diagnostics(csb->col, csb);
    ea_sym_diagnostics(csb->idx, csb);
    ea_sym_diagnostics(csb->xref, csb);
    std::printf("\nTOTAL MEMMAP SIZE: %d\n\n",
                static_cast<int>(dl_mem_isize(csb->handle, __FILE__, __LINE__)));
  }
  return 0;
}

// ---- connect and disconnect

namespace {

// Opens an existing file again for replacing: close, remove, create.
int replace_file(char* envname, int* tree, dl::Status* status) {
  int kst = 0;
  vk_btree_close(*tree, &kst);
  *tree = 0;
  if (kst) return FILE_FAIL(status, EA_VKB_REPLACE_CLOSE_FAILED, kst, envname);
  if (::unlink(envname) != 0) return FILE_FAIL(status, EA_VKB_REMOVE_FAILED, errno, envname);
  vk_btree_open(envname, "C", &kst, tree);
  if (kst) return FILE_FAIL(status, EA_VKB_CREATE_FAILED, kst, envname);
  return 0;
}

// The checks of a file opened for reading: bootstrap, version and state.
int check_file(int tree, char* envname, ea_envmap_bootstrap* boot, dl::Status* status) {
  if (ea_read_bootstrap(tree, status, boot, 1)) return status->error;
  if (boot->version != EA_ENVMAP_VERSION)
    return FILE_FAIL(status, EA_VKB_BAD_VERSION, boot->version, envname);
  int state = 0;
  if (ea_read_state(tree, status, &state)) return status->error;
  if (state != 0) return FILE_FAIL(status, EA_VKB_IN_MAINTENANCE, state, envname);
  return 0;
}

// Acts on a failed open; on success of a create, *tree is open.
int open_failed(int kst, const ConnectOptions& o, char* envname, int* tree, dl::Status* status) {
  switch (kst) {
    case VKSBT_ACCESS_DENIED: return FILE_FAIL(status, EA_VKB_ACCESS_DENIED, kst, envname);
    case VKSBT_NOT_A_TREE: return FILE_FAIL(status, EA_VKB_NOT_A_TREE, kst, envname);
    case VKSBT_OPEN_FAILED:
      if (o.create) {
        int cst = 0;
        vk_btree_open(envname, "C", &cst, tree);
        if (cst) return FILE_FAIL(status, EA_VKB_CREATE_FAILED, cst, envname);
        return 0;
      }
      FILE_FAIL(status, DL_FILE_NOT_FOUND, kst, envname);
      dl_strncpy(status->msgs[0], status->buffer, sizeof status->msgs[0]);
      return status->error;
    default: {
      EA_VKB_FAIL(status, kst, kst, "");
      std::snprintf(status->buffer, sizeof status->buffer, "Object error %d", kst);
      return status->error;
    }
  }
}

}  // namespace

int ea_obj_connect(char* envname, char* options, dl::Status* status, char* password,
                   int* object_id) {
  dl::MtxGuard guard(Ea_mtx);
  (void)password;
  *object_id = 0;
  status->clear();
  ConnectOptions o;
  if (parse_connect_options(options, &o, status)) return status->error;
  if (o.create && !o.maint) {
    EA_VKB_FAIL(status, EA_VKB_CREATE_NEEDS_MAINT, 0, "");
    std::snprintf(status->buffer, sizeof status->buffer, "%.35s", envname ? envname : "");
    return status->error;
  }
  if (o.excl) return EA_VKB_FAIL(status, DL_NOT_SUPPORTED, 0, "EXCLUSIVE");
  if (!envname) return DL_NULL_ARG(status, "envname");

  int tree = 0, kst = 0;
  ea_envmap_bootstrap boot;
  bool fresh = false;  // the bootstrap still has to be written
  vk_btree_open(envname, o.read ? "R" : "", &kst, &tree);
  if (kst) {
    if (open_failed(kst, o, envname, &tree, status)) return status->error;
    fresh = true;
  } else if (o.create) {
    if (ea_read_bootstrap(tree, status, &boot, 1)) {
      close_quietly(tree);
      return status->error;
    }
    if (replace_file(envname, &tree, status)) return status->error;
    fresh = true;
  } else if (check_file(tree, envname, &boot, status)) {
    close_quietly(tree);
    return status->error;
  }
  if (fresh && ea_load_bootstrap(tree, status, &boot)) {
    close_quietly(tree);
    return status->error;
  }
  int rc = o.maint ? ea_set_state(tree, status, 1)
                   : ea_read_envmap(tree, status, &boot, envname, o.read);
  if (rc) {
    close_quietly(tree);
    return rc;
  }
  *object_id = tree;
  return 0;
}

int ea_obj_disconnect(int object_id, char* options, dl::Status* status) {
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  bool maint = false;
  if (!parse_maint_option(options, &maint, status)) return status->error;
  if (maint) {
    if (ea_set_state(object_id, status, 0)) return status->error;
  } else {
    char closeflag = 0;
    if (ea_clean_envmap(object_id, status, &closeflag)) {
      close_quietly(object_id);
      return status->error;
    }
    if (!closeflag) return 0;
  }
  int kst = 0;
  vk_btree_close(object_id, &kst);
  if (kst) return EA_VKB_FAIL(status, EA_VKB_CLOSE_FAILED, kst, "");
  return 0;
}

// ---- message and rule texts

int ea_message(ea_env* env, char* options, dl::Status* status, char* message_id, char* message) {
  if (!status) return DL_NULL_STATUS;
  dl::MtxGuard guard(Ea_mtx);
  status->clear();
  if (!env || env->type != EA_ENV_ENV || !env->drv)
    return EA_VKB_FAIL(status, EA_VKB_NOT_VKB_ENV, 0, "env is not vkb");
  int tree = static_cast<ea_vkb_env*>(env->drv)->obj_id;
  if (!options) return EA_VKB_FAIL(status, DL_NULL_ARGUMENT, 0, "options");
  char copy[kOptionsMax + 1];
  dl_options_t t[] = {{0, "MAXLEN", 0, 0, 1, nullptr, 0}, {0, "RULE", 0, 0, 0, nullptr, 0}};
  if (process_options(options, copy, t, 2, status)) return status->error;
  long maxlen = 32768;
  if (t[0].state && t[0].data) maxlen = std::strtol(t[0].data, nullptr, 10);
  if (maxlen < 0) return EA_VKB_FAIL(status, EA_VKB_NEGATIVE_VALUE, static_cast<int>(maxlen),
                                     "MAXLEN");
  if (!message_id) return EA_VKB_FAIL(status, DL_NULL_ARGUMENT, 0, "message_id");
  size_t idlen = std::strlen(message_id);
  if (idlen > 64)
    return EA_VKB_FAIL(status, DL_ARG_LIST_TOO_LONG, static_cast<int>(idlen), "message_id");
  if (!message) return EA_VKB_FAIL(status, DL_NULL_ARGUMENT, 0, "message");
  if (maxlen > 0) message[0] = '\0';

  char key[80];
  ea_vkb_pad(key, 12, t[1].state ? EA_VKB_RULE_TAG : EA_VKB_MESSAGE_TAG);
  ea_vkb_pad(key + 12, 64, message_id);
  ea_vkb_put_b224_high(key + 76, 4, 0);
  long total = 0, kept = 0;
  for (int lines = 0;; ++lines) {
    if (lines >= kMaxTextLines)
      return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "message line chain");
    ea_env_message_rec rec;
    int kst = read_rec(tree, 1, key, 80, 1, kMessageLen, &rec);
    if (kst) return EA_VKB_FAIL(status, EA_VKB_NO_MESSAGE, 4022, message_id);
    long room = maxlen - 1 - kept;
    if (room > 0) {
      long n = room < EA_VKB_LINE_LEN ? room : EA_VKB_LINE_LEN;
      std::memcpy(message + kept, rec.line, static_cast<size_t>(n));
      kept += n;
    }
    total += EA_VKB_LINE_LEN;
    int32_t next = ea_vkb_b224_low(rec.next_line, 4);
    if (next == 0) break;
    ea_vkb_put_b224_high(key + 76, 4, static_cast<uint32_t>(next));
  }
  if (maxlen > 0) {
    message[kept] = '\0';
    while (kept > 0 && message[kept - 1] == ' ') message[--kept] = '\0';
  }
  status->info = static_cast<int>(total);
  return 0;
}
