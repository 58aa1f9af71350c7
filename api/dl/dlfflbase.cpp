// The table-file base class: registry of open table files, factory and
// by-type services, common close, companion row-offset index, statistics,
// table evaluation and the catalogue text of a table.

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <type_traits>

#include "dldata.h"
#include "dldatacr.h"
#include "dldatadt.h"
#include "dlerror.h"
#include "dlffl.h"
#include "dlfix.h"
#include "dlhdc.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dltrace.h"

dl::GlobalObject<dl::Mtx> Dl_ffl_mtx("Dl_ffl_mtx", __FILE__, __LINE__);

// ------------------------------------------------------------ helpers

int dl_ffl_nomem(dl_status_t* st, const char* what, size_t bytes, const char* file,
                 const char* routine, int line) {
  return dl_status_nomem(st, what, bytes, file, routine, line);
}

int dl_ffl_copy_list(const char* list, char* copy, const char* argname, const char* file,
                     const char* routine, int line, dl_status_t* status) {
  if (copy) copy[0] = '\0';
  if (!list) return 0;
  size_t len = std::strlen(list);
  if (len > 256) {
    dl_status_fail(status, DL_ARG_LIST_TOO_LONG, file, routine, line);
    dl_status_text(status->msgs[0], argname);
    status->data[0] = static_cast<int>(len);
    status->data[1] = 256;
    return status->error;
  }
  if (copy) std::memcpy(copy, list, len + 1);
  return 0;
}

int dl_ffl_option_fail(dl_status_t* status, const dl_status_t* engine, const char* file,
                       const char* routine, int line) {
  dl_status_fail(status, engine->error, file, routine, line);
  status->info = engine->info;
  std::memcpy(status->buffer, engine->buffer, sizeof status->buffer);
  std::memcpy(status->msgs, engine->msgs, sizeof status->msgs);
  status->data[0] = engine->data[0];
  status->data[1] = engine->data[1];
  return status->error;
}

int dl_ffl_not_available(dl_status_t* st, int kind, const char* file, const char* routine,
                         int line) {
  dl_status_fail(st, DL_NOT_AVAILABLE, file, routine, line);
  st->info = kind;
  dl_status_text(st->buffer, routine);
  return st->error;
}

int dl_ffl_bad_type(dl_status_t* st, int type, const char* what, const char* file,
                    const char* routine, int line) {
  dl_status_fail(st, DL_UNSUPPORTED_TYPE, file, routine, line);
  st->data[0] = type;
  dl_status_text(st->msgs[0], "Ffl");
  dl_status_text(st->msgs[1], what);
  return st->error;
}

namespace {

// Registers a new object on a handle: through a typed tracker unless it is
// the data handle without memory debugging.
template <typename T>
void register_object(int hid, T* p, size_t size, const char* file, int line) {
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on())
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, new dl::MemObjectTracker<T>(p), 1, size, file, line);
  else
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, p, 1, size, file, line);
}

template <typename K>
dl::Ffl* make_kind(int hid, dl::Status* status) {
  K* p = new (std::nothrow) K;
  if (!p) {
    dl_ffl_nomem(status, "ffl", sizeof(K), __FILE__, "Ffl::nw", __LINE__);
    return nullptr;
  }
  register_object<dl::Ffl>(hid, p, sizeof(K), __FILE__, __LINE__);
  return p;
}

template <typename K>
dl::Ffl** make_array(int hid, int num, dl::Status* status) {
  K** p = new (std::nothrow) K*[num > 0 ? num : 1];
  if (!p) {
    dl_ffl_nomem(status, "ffl", sizeof(K*) * static_cast<size_t>(num), __FILE__, "Ffl::nw_array",
                 __LINE__);
    return nullptr;
  }
  std::memset(p, 0, sizeof(K*) * static_cast<size_t>(num > 0 ? num : 1));
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on())
    dl_mem_iregister(hid, DL_MEM_REG_ARRAY, new dl::MemArrayTracker<K*>(p),
                     static_cast<size_t>(num), sizeof(K*), __FILE__, __LINE__);
  else
    dl_mem_iregister(hid, DL_MEM_REG_ARRAY, p, static_cast<size_t>(num), sizeof(K*), __FILE__,
                     __LINE__);
  return reinterpret_cast<dl::Ffl**>(p);
}

// A name about to be written between double quotes of the catalogue text:
// a quote or control character would end or break the line.
bool unsafe_name(const char* s) {
  for (; s && *s; ++s)
    if (*s == '"' || static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) return true;
  return false;
}

int refuse_name(dl_status_t* st, const char* name, int line) {
  dl_status_fail(st, DL_INVALID_ARGUMENT, __FILE__, "Ffl::env_file", line);
  st->info = EINVAL;
  dl_error_msg_r(EINVAL, st->native_error, sizeof st->native_error);
  dl_status_file_args(st, name);
  return st->error;
}

}  // namespace

namespace dl {

Ffl** Ffl::ffls = nullptr;
int Ffl::used_ffls = 0;
int Ffl::avail_ffls = 0;
int Ffl::initialized = 0;
int Ffl::debug = 0;

Ffl::Ffl() { handle = -1; }

Ffl::~Ffl() {}

// ------------------------------------------------ module and registry

int Ffl::init(Status* status) {
  status->clear();
  if (initialized == 1) return 0;
  if (initialized == -1) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->msgs[0], "dl::Ffl");
    dl_status_text(status->buffer, "dl::Ffl");
    return status->error;
  }
  MtxGuard guard(Dl_ffl_mtx.obj);
  if (initialized == 0) {
    if (!dl_file_init(0, status) && !dl_atexit(cleanup, "Ffl::cleanup", "dl", "", status))
      used_ffls = 0;
    initialized = status->error ? -1 : 1;
  }
  if (initialized == -1 && !status->error) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->msgs[0], "dl::Ffl");
  }
  return status->error;
}

void Ffl::cleanup(int parm) {
  if (debug > 0)
    dl_trace_msg("-> %s: beginning cleanup processing due to: %s", "Ffl::cleanup",
                 dl_signal_parm_desc(parm));
  if (dl_signal_safe(parm)) {
    for (int i = 0; i < avail_ffls; ++i) {
      if (!ffls[i]) continue;
      Status st(0);
      ffls[i]->close(&st);
    }
    if (ffls) dl_mem_ifree(DL_MEM_OVHD_HANDLE, ffls, __FILE__, __LINE__);
    ffls = nullptr;
    avail_ffls = 0;
    used_ffls = 0;
  }
  if (debug > 0) dl_trace_msg("<- %s: completed cleanup processing", "Ffl::cleanup");
}

int Ffl::open(Status* status) {
  MtxGuard guard(Dl_ffl_mtx.obj);
  if (init(status)) return status->error;
  if (used_ffls >= avail_ffls) {
    size_t n = static_cast<size_t>(avail_ffls) + 16;
    void* p = dl_mem_irecalloc(DL_MEM_OVHD_HANDLE, ffls, n, sizeof(Ffl*),
                               static_cast<size_t>(avail_ffls), 0, __FILE__, __LINE__);
    if (!p) return dl_ffl_nomem(status, "Ffl::ffls", n * sizeof(Ffl*), __FILE__, "Ffl::open", __LINE__);
    ffls = static_cast<Ffl**>(p);
    avail_ffls = static_cast<int>(n);
  }
  for (int i = 0; i < avail_ffls; ++i) {
    if (ffls[i]) continue;
    ffls[i] = this;
    handle = i;
    ++used_ffls;
    break;
  }
  return 0;
}

int Ffl::close(int dbg, Status* status) {
  Status later(0);
  auto slot = [&]() -> Status* { return status->error ? &later : status; };
  if (fd > 0) {
    dl_iclose(fd, dbg, slot(), __FILE__, __LINE__);
    fd = 0;
  }
  if (qvl) {
    qvl->close(slot());
    // On a private handle the index object goes with the handle below.
    if (mem_handle <= 0) dl_mem_idelete<Ofx>(DL_MEM_DATA_HANDLE, qvl, __FILE__, __LINE__);
    qvl = nullptr;
  }
  if (mem_handle > 0) {
    int rc = dl_mem_idel_handle(mem_handle, __FILE__, __LINE__);
    if (rc) dl_status_fail(slot(), rc, __FILE__, "Ffl::close", __LINE__);
    mem_handle = 0;
    tbl = nullptr;
  }
  if (handle >= 0) {
    MtxGuard guard(Dl_ffl_mtx.obj);
    if (handle < avail_ffls && ffls[handle] == this) {
      ffls[handle] = nullptr;
      --used_ffls;
    }
    handle = -1;
  }
  return status->error;
}

int Ffl::closecursor(Status* status) { return status->error; }

bool Ffl::has_qvl() { return qvl != nullptr; }

bool Ffl::has_ofx() { return qvl && qvl->has_ofx(); }

// ------------------------------------------------ factory and by-type

namespace {

// Calls op with a null pointer of the kind class that handles `type`; false
// when no kind here handles it (the sorted kind, or an unknown type).
template <typename Op>
bool with_kind(int type, Op&& op) {
  switch (type) {
    case DL_FFL_TYPE_FIX: op(static_cast<Fix*>(nullptr)); return true;
    case DL_FFL_TYPE_TDF: op(static_cast<Tdf*>(nullptr)); return true;
    case DL_FFL_TYPE_OST: op(static_cast<Ost*>(nullptr)); return true;
    case DL_FFL_TYPE_HDC: op(static_cast<Hdc*>(nullptr)); return true;
    case DL_FFL_TYPE_JSN: op(static_cast<Jsn*>(nullptr)); return true;
    case DL_FFL_TYPE_XLS: op(static_cast<Xls*>(nullptr)); return true;
    default: return false;
  }
}

// The failure for a type with_kind() refused: the sorted kind is not
// available (info = `kind`), any other type is unsupported.
int no_kind(int type, int kind, const char* what, const char* routine, int line,
            Status* status) {
  if (type == DL_FFL_TYPE_SRT) return dl_ffl_not_available(status, kind, __FILE__, routine, line);
  return dl_ffl_bad_type(status, type, what, __FILE__, routine, line);
}

template <typename P>
using KindOf = std::remove_pointer_t<P>;

}  // namespace

Ffl* Ffl::nw(int type, int hid, Status* status) {
  status->clear();
  if (hid == 0) hid = DL_MEM_DATA_HANDLE;
  Ffl* made = nullptr;
  if (with_kind(type, [&](auto* k) { made = make_kind<KindOf<decltype(k)>>(hid, status); }))
    return made;
  no_kind(type, 0, "nw", "Ffl::nw", __LINE__, status);
  return nullptr;
}

Ffl** Ffl::nw_array(int type, int num, int hid, Status* status) {
  status->clear();
  if (hid == 0) hid = DL_MEM_DATA_HANDLE;
  if (num < 0) {
    DL_FAIL(status, DL_INVALID_ARGUMENT);
    status->data[0] = num;
    dl_status_text(status->buffer, "num");
    return nullptr;
  }
  Ffl** made = nullptr;
  if (with_kind(type, [&](auto* k) { made = make_array<KindOf<decltype(k)>>(hid, num, status); }))
    return made;
  no_kind(type, 0, "nw_array", "Ffl::nw_array", __LINE__, status);
  return nullptr;
}

int Ffl::remove(int type, const char* name, const char* option_list, Status* status) {
  status->clear();
  int rc = 0;
  if (with_kind(type, [&](auto* k) { rc = KindOf<decltype(k)>::remove(name, option_list, status); }))
    return rc;
  return no_kind(type, 5, "remove", "Ffl::remove", __LINE__, status);
}

int Ffl::rename(int type, const char* from, const char* to, const char* option_list,
                Status* status) {
  status->clear();
  int rc = 0;
  if (with_kind(type,
                [&](auto* k) { rc = KindOf<decltype(k)>::rename(from, to, option_list, status); }))
    return rc;
  return no_kind(type, 5, "rename", "Ffl::rename", __LINE__, status);
}

int Ffl::filesize(int type, const char* name, const char* option_list, off64_t* size,
                  Status* status) {
  status->clear();
  int rc = 0;
  if (with_kind(type,
                [&](auto* k) { rc = KindOf<decltype(k)>::filesize(name, option_list, size, status); }))
    return rc;
  return no_kind(type, 5, "filesize", "Ffl::filesize", __LINE__, status);
}

// ------------------------------------------------ statistics and checks

int Ffl::statistics(TblStats* stats, Status* status) {
  status->clear();
  if (!stats) return DL_NULL_ARG(status, "stats");
  unsigned int rows = 0;
  if (get_num_rows(&rows, status)) {
    if (status->error != DL_FFL_NO_ROW_COUNT) return status->error;
    status->clear();
    rows = 0;
  } else if (stats->set_cardinality(rows, status)) {
    return status->error;
  }
  off64_t size = 0;
  if (filesize(&size, status) || stats->set_filesize(size, status)) return status->error;
  status->count = rows;
  return 0;
}

int Ffl::eval_tbl(Status* status) {
  status->clear();
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  if (tbl->validate(status)) return status->error;
  tbl->calculate_derived();
  for (int i = 0; i < tbl->num_cols; ++i) {
    Col& c = tbl->cols[i];
    int type = c.datatype;
    int rc = dl_data_apply_data_scope(c.datatype, c.length, 1, &type);
    if (rc) {
      dl_status_fail(status, rc, __FILE__, "Ffl::eval_tbl", __LINE__);
      dl_status_text(status->buffer, c.name);
      break;
    }
    c.datatype = type;
    if (c.usage[0]) {
      int u = dl_data_usage_number(c.usage);
      if (u >= 9 && u <= 13) c.usage[0] = '\0';
    }
    if (dl_datatype_needs_data_length(c.datatype)) data_length_needed = true;
    if (dl_datatype_class(c.datatype) == 1) {
      if (c.datatype == DL_DT_CHARACTER) string_present = true;
      else char_present = true;
    }
    c.options &= ~(0xFu << 20);
  }
  return status->error;
}

int Ffl::check_nis(const char* routine, Status* status) const {
  if (!tbl) return status->error;
  auto fail = [&](const Col& c) {
    dl_status_fail(status, DL_FFL_NO_DATA_LENGTH, __FILE__, routine, __LINE__);
    dl_status_text(status->buffer, dl_data_token(c.datatype));
    return status->error;
  };
  if (req_cols) {
    int pos = 0;
    for (int i = 0; i < tbl->num_cols; ++i) {
      if (!req_cols[i]) continue;
      const Col& c = tbl->cols[i];
      if (dl_datatype_needs_data_length(c.datatype) && (!nis || !nis[pos])) return fail(c);
      ++pos;
    }
    return status->error;
  }
  if (!data_length_needed) return status->error;
  for (int i = 0; i < tbl->num_cols; ++i)
    if (!nis || !nis[i]) return fail(tbl->cols[i]);
  return status->error;
}

// ------------------------------------------------ companion index

int Ffl::open_qvl(const char* option_list, const Tbl* tbl_in, FflOptions* settings,
                  int settings_size, Status* status) {
  status->clear();
  if (!qvl_filename) return 0;
  int hid = mem_handle > 0 ? mem_handle : DL_MEM_DATA_HANDLE;
  Ofx* ofx = new (std::nothrow) Ofx;
  if (!ofx) return dl_ffl_nomem(status, "this->qvl", sizeof(Ofx), __FILE__, "Ffl::open_qvl", __LINE__);
  register_object<Ofx>(hid, ofx, sizeof(Ofx), __FILE__, __LINE__);
  qvl = ofx;
  char list[300];
  char retry[300] = "";
  if (dl_ffl_copy_list(option_list, list, "option_list", __FILE__, "Ffl::open_qvl", __LINE__,
                       status))
    return status->error;
  bool armed = false;
  if (dl_extract_option(list, nullptr, "CREATE_QVL")) {
    dl_delete_option(list, "CREATE_QVL");
    if (dl_extract_option(list, nullptr, "DELETE")) {
      std::strcat(list, " CREATE");
    } else {
      std::strcpy(retry, list);
      std::strcat(retry, " CREATE");
      for (const char* o : {"INCREMENTING", "MIN_RECLEN", "MAX_RECLEN"}) dl_delete_option(list, o);
      armed = true;
    }
  }
  const char* in_force = list;
  if (qvl->open(qvl_filename, list, tbl_in, settings_size, settings, status)) {
    if (status->error != DL_FILE_NOT_FOUND) return status->error;
    if (armed) {
      in_force = retry;
      if (qvl->open(qvl_filename, retry, tbl_in, settings_size, settings, status))
        return status->error;
    }
  }
  if (dl_extract_option(in_force, nullptr, "CREATE")) return 0;
  if (status->error == DL_FILE_NOT_FOUND) {
    status->clear();
    dl_mem_idelete<Ofx>(hid, qvl, __FILE__, __LINE__);
    qvl = nullptr;
    return 0;
  }
  if (volume_type == DL_VOLUME_REMOTE && !exclusive &&
      !dl_extract_option(option_list ? option_list : "", nullptr, "SINGLE_PROCESS")) {
    oflag &= ~2;
    no_lock = true;
  }
  const Tbl* qt = qvl->get_tbl();
  if (qt && qt->num_cols > 0 && !tbl) {
    Tbl* t = new (std::nothrow) Tbl;
    if (!t) return dl_ffl_nomem(status, "this->tbl", sizeof(Tbl), __FILE__, "Ffl::open_qvl", __LINE__);
    register_object<Tbl>(hid, t, sizeof(Tbl), __FILE__, __LINE__);
    tbl = t;
    if (tbl->copy(qt, hid, status) || eval_tbl(status)) return status->error;
  }
  return 0;
}

int Ffl::qvl_definition(FflDefinition* def, const char* option_list, FflOptions* settings,
                        int settings_size, Status* status) {
  status->clear();
  if (!def) return DL_NULL_ARG(status, "def");
  if (no_qvl) return 0;
  const char* name = qvl_filename ? qvl_filename : (num_specs > 0 ? specs[0].filename : nullptr);
  if (!name) return 0;
  (void)option_list;
  Ofx ofx;
  if (ofx.open(name, "READ_ONLY", nullptr, settings_size, settings, status)) {
    if (status->error != DL_FILE_NOT_FOUND) return status->error;
    status->clear();
    return 0;
  }
  const Tbl* qt = ofx.get_tbl();
  if (qt && qt->num_cols > 0) {
    int hid = def->mem_handle > 0 ? def->mem_handle : DL_MEM_DATA_HANDLE;
    char* keep = def->tbl.physical;
    def->tbl.physical = nullptr;
    def->tbl.copy(qt, hid, status);
    if (!def->tbl.physical) def->tbl.physical = keep;
    else if (keep) dl_mem_ifree(hid, keep, __FILE__, __LINE__);
  }
  Status later(0);
  ofx.close(status->error ? &later : status);
  return status->error;
}

// ------------------------------------------------ catalogue text

int Ffl::env_file(const char* env_filename, const char* keyword, const FflOpts* opts,
                  const char* extra_options, int dbg, Status* status) const {
  status->clear();
  if (!env_filename) return DL_NULL_ARG(status, "env_filename");
  if (!tbl) return DL_NULL_ARG(status, "tbl");
  const char* physical = filename && *filename ? filename : tbl->physical;
  // Names are written between double quotes as they are.
  if (unsafe_name(tbl->name)) return refuse_name(status, tbl->name, __LINE__);
  if (unsafe_name(physical)) return refuse_name(status, physical, __LINE__);
  for (int i = 0; i < tbl->num_cols; ++i)
    if (unsafe_name(tbl->cols[i].name)) return refuse_name(status, tbl->cols[i].name, __LINE__);
  char options[1024];
  tbl->print_options(options);
  char kind[512] = "";
  if (opts) opts->print_options(kind);
  if (options[0] && kind[0]) std::strcat(options, " ");
  std::strcat(options, kind);
  if (options[0] && extra_options && *extra_options) {
    std::strncat(options, " ", sizeof options - std::strlen(options) - 1);
    std::strncat(options, extra_options, sizeof options - std::strlen(options) - 1);
  }
  if (unsafe_name(options)) return refuse_name(status, options, __LINE__);
  int h = dl_iopen(env_filename, O_WRONLY | O_CREAT | O_TRUNC, "", dbg, status, __FILE__, __LINE__);
  if (h < 0) return status->error;
  bool ok = dl_fprintf(h, dbg, status, "table             \"%s\"\n", tbl->name) >= 0;
  if (ok && keyword && *keyword) ok = dl_fprintf(h, dbg, status, "  type            %s\n", keyword) >= 0;
  if (ok && options[0]) ok = dl_fprintf(h, dbg, status, "  options         \"%s\"\n", options) >= 0;
  if (ok && physical && *physical)
    ok = dl_fprintf(h, dbg, status, "  physical        \"%s\"\n", physical) >= 0;
  if (ok) ok = dl_fprintf(h, dbg, status, "\n") >= 0;
  for (int i = 0; ok && i < tbl->num_cols; ++i) {
    const Col& c = tbl->cols[i];
    char quoted[80];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", c.name);
    char usage[64] = "";
    if (c.usage[0]) std::snprintf(usage, sizeof usage, " usage %*s ", 32, c.usage);
    char occurs[32] = "";
    if (c.occurrences > 1) std::snprintf(occurs, sizeof occurs, " occurs %d", c.occurrences);
    char format[64] = "";
    if (c.options & DL_DATA_OPT_INFMT) {
      char f[48] = "";
      dl_qvl_dt_fmt_to_str(f, &c.format);
      std::snprintf(format, sizeof format, " format %s", f);
    }
    const char* token = dl_data_token(c.datatype);
    char card[32] = "";
    if (c.cardinality) std::snprintf(card, sizeof card, " cardinality %u", c.cardinality);
    ok = dl_fprintf(h, dbg, status, "column %-*.*s datatype %-*.*s length %2.d%s%s%s%s\n", 66, 66,
                    quoted, 26, 26, token ? token : "", c.length, usage, occurs, format,
                    card) >= 0;
  }
  if (ok) dl_fprintf(h, dbg, status, "\n");
  Status later(0);
  dl_iclose(h, dbg, status->error ? &later : status, __FILE__, __LINE__);
  return status->error;
}

}  // namespace dl
