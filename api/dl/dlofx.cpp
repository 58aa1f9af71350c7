// Row-offset index: module start and clean-up, the handle table, open with
// its options, sharing and mapping, close, clear and the simple queries.

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlofx.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"

dl::GlobalObject<dl::Mtx> Dl_ofx_mtx("Dl_ofx_mtx", __FILE__, __LINE__);

namespace dl {

int Ofx::initialized = 0;
Ofx** Ofx::ofxs = nullptr;
int Ofx::avail_ofxs = 0;
int Ofx::used_ofxs = 0;
long Ofx::map_pagesize = 0;

}  // namespace dl

namespace {

const char* const kOpen = "Ofx::open";

int fail(dl_status_t* st, int err, const char* routine, int line) {
  return dl_status_fail(st, err, __FILE__, routine, line);
}

int fail_msgs(dl_status_t* st, int err, const char* m0, const char* m1, int line) {
  dl_status_fail(st, err, __FILE__, kOpen, line);
  dl_status_text(st->msgs[0], m0);
  dl_status_text(st->msgs[1], m1 ? m1 : "");
  return st->error;
}

int nomem(dl_status_t* st, const char* what, size_t bytes, const char* routine, int line) {
  return dl_ffl_nomem(st, what, bytes, __FILE__, routine, line);
}

// The options of open, in the order of their table rows.
enum OpenRow {
  CREATE, UPDATE_HEADER, READ_ONLY, EXCLUSIVE, SINGLE_PROCESS, NO_LOCKING, NOOVERWRITE, DELETE,
  DELETE_ON_CLOSE, DELETE_ON_EXIT, MIN_RECLEN, MAX_RECLEN, NUM_COLUMNS, INCREMENTING,
  STORAGE_METHOD, OST, DELIMITED, TDF, FIXED, JSON, XLSX, MAPPED, PUBLIC, PRIVATE, ENVACCESS,
  CLEAR, UPDATE_OWNER, kOpenRows
};

const dl_options_t kOpenTemplate[kOpenRows] = {
    {1, "CREATE", 0, 0, 0, nullptr, 0},         {1, "UPDATE_HEADER", 0, 0, 0, nullptr, 0},
    {0, "READ_ONLY", 4, 0, 0, nullptr, 0},      {0, "EXCLUSIVE", 0, 0, 0, nullptr, 0},
    {0, "SINGLE_PROCESS", 0, 0, 0, nullptr, 0}, {0, "NO_LOCKING", 0, 0, 0, nullptr, 0},
    {0, "NOOVERWRITE", 0, 0, 0, nullptr, 0},    {0, "DELETE", 0, 0, 0, nullptr, 0},
    {0, "DELETE_ON_CLOSE", 0, 0, 0, nullptr, 0}, {0, "DELETE_ON_EXIT", 0, 0, 0, nullptr, 0},
    {0, "MIN_RECLEN", 0, 0, 1, nullptr, 0},     {0, "MAX_RECLEN", 0, 0, 1, nullptr, 0},
    {0, "NUM_COLUMNS", 0, 0, 1, nullptr, 0},    {0, "INCREMENTING", 0, 0, 0, nullptr, 0},
    {0, "STORAGE_METHOD", 0, 0, 1, nullptr, 0}, {2, "OST", 0, 0, 0, nullptr, 0},
    {2, "DELIMITED", 0, 0, 0, nullptr, 0},      {2, "TDF", 0, 0, 0, nullptr, 0},
    {2, "FIXED", 3, 0, 0, nullptr, 0},          {2, "JSON", 0, 0, 0, nullptr, 0},
    {2, "XLSX", 3, 0, 0, nullptr, 0},           {0, "MAPPED", 0, 0, 0, nullptr, 0},
    {3, "PUBLIC", 0, 0, 0, nullptr, 0},         {3, "PRIVATE", 0, 0, 0, nullptr, 0},
    {0, "ENVACCESS", 0, 0, 1, nullptr, 0},      {0, "CLEAR", 0, 0, 0, nullptr, 0},
    {0, "UPDATE_OWNER", 0, 0, 0, nullptr, 0},
};

// A row length or column count: a decimal number from 0 to INT_MAX.
int number_value(const dl_options_t& row, int* out, dl_status_t* status) {
  const char* v = row.data ? row.data : "";
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v, &end, 10);
  if (!*v || *end || errno || n < 0 || n > INT_MAX)
    return fail_msgs(status, DL_OPT_BAD_SYNTAX, row.option, v, __LINE__);
  *out = static_cast<int>(n);
  return 0;
}

// The rules between words, in the order their failures must be found.
int check_rules(const dl_options_t* o, dl_status_t* status) {
  bool create_or_update = o[CREATE].state || o[UPDATE_HEADER].state;
  for (int r : {MIN_RECLEN, MAX_RECLEN, NUM_COLUMNS})
    if (o[r].state && !create_or_update)
      return fail_msgs(status, DL_OPT_REQUIRES, o[r].option, "CREATE or UPDATE_HEADER", __LINE__);
  int reader = o[READ_ONLY].state ? READ_ONLY : o[MAPPED].state ? MAPPED : -1;
  if (reader >= 0)
    for (int r : {CREATE, UPDATE_HEADER, CLEAR})
      if (o[r].state)
        return fail_msgs(status, DL_OPT_GROUP_CONFLICT, o[reader].option, o[r].option, __LINE__);
  if (o[DELETE].state && !o[CREATE].state)
    return fail_msgs(status, DL_OPT_REQUIRES, "DELETE", "CREATE", __LINE__);
  if (o[DELETE].state && !o[EXCLUSIVE].state)
    return fail_msgs(status, DL_OPT_REQUIRES, "DELETE", "EXCLUSIVE", __LINE__);
  int perm = o[PUBLIC].state ? PUBLIC : o[PRIVATE].state ? PRIVATE : -1;
  if (perm >= 0 && !o[CREATE].state)
    return fail_msgs(status, DL_OPT_REQUIRES, o[perm].option, "CREATE", __LINE__);
  if (o[DELETE_ON_CLOSE].state && !o[EXCLUSIVE].state)
    return fail_msgs(status, DL_OPT_REQUIRES, "DELETE_ON_CLOSE", "EXCLUSIVE", __LINE__);
  int layout = o[INCREMENTING].state ? INCREMENTING : o[STORAGE_METHOD].state ? STORAGE_METHOD : -1;
  if (layout >= 0 && !create_or_update)
    return fail_msgs(status, DL_OPT_REQUIRES, o[layout].option, "CREATE", __LINE__);
  return 0;
}

int storage_value(const dl_options_t& row, unsigned char* method, dl_status_t* status) {
  const char* v = row.data ? row.data : "";
  if (!strcasecmp(v, "OFFSETS")) *method = DL_OFX_STORAGE_OFFSETS;
  else if (!strcasecmp(v, "INCR_PAGES")) *method = DL_OFX_STORAGE_INCR_PAGES;
  else if (!strcasecmp(v, "INCR_SUBPAGES")) *method = DL_OFX_STORAGE_INCR_SUBPAGES;
  else return fail_msgs(status, DL_OPT_BAD_SYNTAX, "STORAGE_METHOD", v, __LINE__);
  return 0;
}

int type_of_table(const dl_options_t* o) {
  if (o[OST].state) return DL_FFL_TYPE_OST;
  if (o[DELIMITED].state || o[TDF].state) return DL_FFL_TYPE_TDF;
  if (o[FIXED].state) return DL_FFL_TYPE_FIX;
  if (o[JSON].state) return DL_FFL_TYPE_JSN;
  if (o[XLSX].state) return DL_FFL_TYPE_XLS;
  return 0;
}

// Creates a file that must not exist yet, on the name itself: O_EXCL with
// O_CREAT refuses any existing name, a symbolic link included, so a planted
// file or link is never followed or truncated. The file's identity is kept
// to check that the later open reaches the same file.
int create_exclusive(const char* name, bool pub, bool priv, struct stat* made,
                     dl_status_t* status) {
  mode_t mode = priv ? 0600 : 0666;  // less the umask
  int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return dl_file_syserr(status, errno, name, __FILE__, kOpen, __LINE__);
  int rc = pub ? fchmod(fd, 0666) : 0;
  if (rc == 0) rc = fstat(fd, made);
  int err = errno;
  ::close(fd);
  if (rc) {
    ::unlink(name);
    return dl_file_syserr(status, err, name, __FILE__, kOpen, __LINE__);
  }
  return 0;
}

}  // namespace

dl_ofx_debug_t Dl_ofx_debug[DL_OFX_NUM_ROUTINES];

namespace dl {

// ------------------------------------------------------------ module

Ofx::Ofx() {
  no_qvl = true;
  handle = -1;
}

Ofx::~Ofx() {
  // An object must not stay in the handle table once it is gone.
  if (handle >= 0 || header || fd > 0) {
    Status st(0);
    close(&st);
  }
}

int Ofx::init(Status* status) {
  status->clear();
  MtxGuard guard(Dl_ofx_mtx.obj);
  if (initialized == 1) return 0;
  if (initialized == -1) {
    fail(status, DL_MODULE_FAILED, "Ofx::init", __LINE__);
    dl_status_text(status->msgs[0], "dl::Ofx");
    dl_status_text(status->buffer, "dl::Ofx");
    return status->error;
  }
  if (dl_file_init(0, status) || dl_atexit(cleanup, "Ofx::cleanup", "dl", "", status)) {
    initialized = -1;
    return status->error;
  }
  ofxs = nullptr;
  avail_ofxs = used_ofxs = 0;
  map_pagesize = static_cast<long>(dl_page_size());
  if (map_pagesize < 1) {
    fail(status, DL_EXCEPTION, "Ofx::init", __LINE__);
    dl_snprintf(status->buffer, sizeof status->buffer, "pagesize is %zd",
                static_cast<ssize_t>(map_pagesize));
    initialized = -1;
    return status->error;
  }
  Status local(0);
  debug_init(&local);
  if (dl_ofx_dbg(DL_OFX_GLOBAL))
    dl_trace_msg("   %s: Version: %d  Compiled: %s %s", "Ofx::init", DL_OFX_VERSION, __DATE__,
                 __TIME__);
  initialized = 1;
  return 0;
}

void Ofx::cleanup(int parm) {
  bool traced = dl_ofx_dbg(DL_OFX_GLOBAL);
  if (traced)
    dl_trace_msg("-> %s: beginning cleanup processing due to: %s", "Ofx::cleanup",
                 dl_signal_parm_desc(parm));
  if (dl_signal_safe(parm)) {
    for (int i = 0; i < avail_ofxs; ++i) {
      if (!ofxs || !ofxs[i]) continue;
      Status st(0);
      ofxs[i]->close(&st);
    }
    if (ofxs) dl_mem_ifree(DL_MEM_OVHD_HANDLE, ofxs, __FILE__, __LINE__);
    ofxs = nullptr;
    avail_ofxs = used_ofxs = 0;
  }
  if (traced) dl_trace_msg("<- %s: completed cleanup processing", "Ofx::cleanup");
}

int Ofx::assign_handle(Status* status) {
  MtxGuard guard(Dl_ofx_mtx.obj);
  if (used_ofxs >= avail_ofxs) {
    size_t n = static_cast<size_t>(avail_ofxs) + DL_OFX_INCREMENT;
    void* p = dl_mem_irecalloc(DL_MEM_OVHD_HANDLE, ofxs, n, sizeof(Ofx*),
                               static_cast<size_t>(avail_ofxs), 0, __FILE__, __LINE__);
    if (!p) return nomem(status, "Ofx::ofxs", n * sizeof(Ofx*), "Ofx::assign_handle", __LINE__);
    ofxs = static_cast<Ofx**>(p);
    avail_ofxs = static_cast<int>(n);
  }
  for (int i = DL_OFX_LOWEST_HANDLE; i < avail_ofxs; ++i) {
    if (ofxs[i]) continue;
    ofxs[i] = this;
    handle = i;
    ++used_ofxs;
    break;
  }
  return 0;
}

int Ofx::file_names(const char* name, const char* option_list, Status* status) {
  char list[300];
  if (dl_ffl_copy_list(option_list, nullptr, "option_list", __FILE__, "Ofx::file_names", __LINE__,
                       status))
    return status->error;
  dl_snprintf(list, sizeof list, "MULTIFILE=OFF NO_QVL %s", option_list ? option_list : "");
  return files_names(name, list, DL_OFX_SUFFIX, true, nullptr, 0, status);
}

// ------------------------------------------------------------ open

int Ofx::open(const char* name, const char* option_list, const Tbl* tbl_in,
              int owner_length, void* owner, Status* status) {
  status->clear();
  const char* list = option_list ? option_list : "";
  if (init(status)) return status->error;
  if (dl_ofx_parms(DL_OFX_OPEN))
    dl_trace_msg("-> %s: [%p] [%s] [%s] [] [%d] [] []", kOpen, static_cast<void*>(this),
                 name ? name : "", list, owner_length);
  if (!name) {
    DL_NULL_ARG(status, "filename");
  } else if (header || fd > 0 || handle >= 0) {
    fail(status, DL_NOT_SUPPORTED, kOpen, __LINE__);
    dl_status_text(status->buffer, "index already open");
    dl_status_text(status->native_error, "index already open");
  } else if (owner_length < 0 || (owner_length > 0 && !owner)) {
    DL_NULL_ARG(status, "owner_buffer");
  } else if (open_file(name, list, tbl_in, owner_length, owner, status)) {
    Status later(0);
    close(&later);
  } else {
    status->data[0] = header->entries_per_page;
  }
  bool failed = status->error != 0;
  if (dl_ofx_exit_traced(DL_OFX_OPEN, failed))
    dl_trace_msg("<-%c%s: [%p] [%s] [%s] [] [%d] [] [%d %d %d %s]", failed ? '*' : ' ', kOpen,
                 static_cast<void*>(this), name ? name : "", list, owner_length, status->error,
                 status->warn, status->info, status->buffer);
  return status->error;
}

int Ofx::open_file(const char* name, const char* list, const Tbl* tbl_in, int owner_length,
                   void* owner, Status* status) {
  int dbg = dl_ofx_dbg(DL_OFX_OPEN);
  if (assign_handle(status)) return status->error;
  mem_handle = dl_mem_inew_handle("", DL_OFX_MEM_TAG, __FILE__, __LINE__);
  if (mem_handle <= 0) {
    mem_handle = 0;
    return fail(status, dl_mem_error(), kOpen, __LINE__);
  }
  // Resolve the name; the naming layer keeps its words and hands on the rest.
  char words[300];
  char remaining[257];
  if (dl_ffl_copy_list(list, nullptr, "option_list", __FILE__, kOpen, __LINE__, status))
    return status->error;
  dl_snprintf(words, sizeof words, "%s MULTIFILE=OFF NO_QVL", list);
  if (files_names(name, words, DL_OFX_SUFFIX, true, remaining, dbg, status))
    return status->error;
  dl_options_t o[kOpenRows];
  std::memcpy(o, kOpenTemplate, sizeof o);
  Status local(0);
  if (dl_process_options(remaining, o, kOpenRows, &local) < 0) {
    status->copy(&local);
    status->location[0] = '\0';
    dl_status_stamp(status, __FILE__, kOpen, __LINE__);
    return status->error;
  }
  if (check_rules(o, status)) return status->error;
  if (o[MIN_RECLEN].state && number_value(o[MIN_RECLEN], &opts.min_reclen, status))
    return status->error;
  if (o[MAX_RECLEN].state && number_value(o[MAX_RECLEN], &opts.max_reclen, status))
    return status->error;
  if (o[NUM_COLUMNS].state && number_value(o[NUM_COLUMNS], &opts.num_cols, status))
    return status->error;
  if (o[INCREMENTING].state) opts.incrementing = true;
  if (o[STORAGE_METHOD].state && storage_value(o[STORAGE_METHOD], &opts.storage_method, status))
    return status->error;
  table_type = type_of_table(o);
  bool create = o[CREATE].state != 0;
  bool update = o[UPDATE_HEADER].state != 0;
  bool clear_asked = o[CLEAR].state != 0;
  if (create && opts.storage_method == DL_OFX_STORAGE_INCR_SUBPAGES && opts.max_reclen > 32767)
    return fail_msgs(status, DL_OPT_BAD_SYNTAX, "MAX_RECLEN", o[MAX_RECLEN].data, __LINE__);

  // Access and sharing.
  char fwords[200] = "";
  int oflag = O_RDWR;
  no_lock = o[NO_LOCKING].state != 0;
  exclusive = false;
  mapped = true;
  data_mapped = false;
  page_caching = DL_OFX_PAGE_CACHING_ENABLED;
  if (o[EXCLUSIVE].state) {
    std::strcat(fwords, " EXCLUSIVE");
    exclusive = no_lock = true;
    page_caching = DL_OFX_PAGE_CACHING_ALWAYS;
  } else {
    std::strcat(fwords, " SHARED");
  }
  if (o[READ_ONLY].state) {
    oflag = O_RDONLY;
    no_lock = true;
  }
  bool remote_shared = false;
  if (o[SINGLE_PROCESS].state) {
    no_lock = true;
    page_caching = DL_OFX_PAGE_CACHING_ALWAYS;
  } else if (volume_type == DL_VOLUME_REMOTE && !exclusive) {
    for (int r : {CREATE, UPDATE_HEADER, CLEAR}) {
      if (!o[r].state) continue;
      fail(status, DL_OFX_REMOTE_READ_ONLY, kOpen, __LINE__);
      dl_status_text(status->buffer, filename);
      return status->error;
    }
    remote_shared = true;
    oflag = O_RDONLY;
    page_caching = DL_OFX_PAGE_CACHING_DISABLED;
    no_lock = true;
    mapped = false;
  }
  bool excl_create = create && o[NOOVERWRITE].state;
  struct stat made;
  if (create && !remote_shared) {
    if (excl_create) {
      if (create_exclusive(filename, o[PUBLIC].state, o[PRIVATE].state, &made, status))
        return status->error;
    } else {
      oflag |= O_CREAT | O_TRUNC;
      if (o[PUBLIC].state) std::strcat(fwords, " PUBLIC");
      if (o[PRIVATE].state) std::strcat(fwords, " PRIVATE");
    }
  }
  // An exclusive creation has made the file already; removing it first
  // would undo that.
  if (o[DELETE].state && !excl_create) std::strcat(fwords, " DELETE");
  if (o[DELETE_ON_CLOSE].state) std::strcat(fwords, " DELETE_ON_CLOSE");
  if (o[DELETE_ON_EXIT].state) std::strcat(fwords, " DELETE_ON_EXIT");
  std::strcat(fwords, " MULTIFILE=OFF");
  if (!exclusive && !o[SINGLE_PROCESS].state) std::strcat(fwords, " RETRY_LOCKABLE");
  this->oflag = oflag;
  int h = dl_iopen(filename, oflag, fwords + 1, dbg, status, __FILE__, __LINE__);
  if (h < 0) {
    if (excl_create) ::unlink(filename);
    return status->error;
  }
  fd = h;
  offset = 0;
  if (excl_create) {
    dl_finfo_t fi;
    if (dl_ffinfo(fd, &fi, dbg, status)) return status->error;
    if (fi.file_id.st_dev != static_cast<uint64_t>(made.st_dev) ||
        fi.file_id.st_ino != static_cast<uint64_t>(made.st_ino))
      return dl_file_syserr(status, EEXIST, filename, __FILE__, kOpen, __LINE__);
  }
  if (create && !remote_shared) {
    if (create_file(tbl_in, owner_length, owner, status)) return status->error;
  } else if (existing_file(tbl_in, owner_length, owner, o[UPDATE_OWNER].state != 0, status)) {
    return status->error;
  }
  if (open_map(o[MAPPED].state != 0, status)) return status->error;
  if (update) {
    if (o[UPDATE_OWNER].state && owner_length > 0) {
      if (owner_length != header->owner_buffer_length) {
        fail(status, DL_OFX_OWNER_LENGTH, kOpen, __LINE__);
        status->data[0] = owner_length;
        status->data[1] = header->owner_buffer_length;
        return status->error;
      }
      std::memcpy(owner_buffer, owner, static_cast<size_t>(owner_length));
    }
    if (update_header(o[UPDATE_OWNER].state != 0, dbg, status)) return status->error;
  }
  if (clear_asked && clear(false, status)) return status->error;
  if (o[ENVACCESS].state && env_access(o[ENVACCESS].data, dbg, status)) return status->error;
  if (dl_ofx_ctrlblks(DL_OFX_OPEN)) dump("");
  current_page_no = -1;
  current_page = nullptr;
  bool enciphered = tbl && tbl->encryption == 1;
  if (!data_mapped || enciphered) {
    page_buffer = static_cast<char*>(
        dl_mem_imalloc(mem_handle, DL_OFX_DEF_PAGESIZE, 0, __FILE__, __LINE__));
    if (!page_buffer)
      return nomem(status, "this->page_buffer", DL_OFX_DEF_PAGESIZE, kOpen, __LINE__);
  }
  return 0;
}

// A new file: the caller's definition and owner block, then the header.
int Ofx::create_file(const Tbl* tbl_in, int owner_length, void* owner, Status* status) {
  if (owner_length > 0) {
    owner_buffer = dl_mem_imalloc(mem_handle, static_cast<size_t>(owner_length), 0, __FILE__,
                                  __LINE__);
    if (!owner_buffer)
      return nomem(status, "this->owner_buffer", static_cast<size_t>(owner_length), kOpen,
                   __LINE__);
    std::memcpy(owner_buffer, owner, static_cast<size_t>(owner_length));
    owner_buffer_length = owner_length;
  }
  if (tbl_in) {
    if (new_tbl(status) || tbl->copy(tbl_in, mem_handle, status) || eval_tbl(status))
      return status->error;
  }
  OfxHeader h;
  create_header(&h);
  if (write_header(&h, status)) return status->error;
  eof = offset;
  return 0;
}

// An existing file: its header, definition and owner block.
int Ofx::existing_file(const Tbl* tbl_in, int owner_length, void* owner, bool update_owner,
                       Status* status) {
  if (read_header(status)) return status->error;
  bool held = tbl != nullptr;
  if (held && eval_tbl(status)) return status->error;
  if (held && tbl_in) {
    if (tbl->num_cols > 0 && tbl_in->num_cols > 0) {
      if (tbl->match(table_type, tbl_in, 310, status)) return status->error;
    } else if (tbl->match_options(table_type, tbl_in, status)) {
      return status->error;
    }
  }
  if (tbl_in && tbl_in->num_cols > 0 && (!held || tbl->num_cols == 0)) {
    if (!held && new_tbl(status)) return status->error;
    if (held) tbl->release(mem_handle);
    unsigned int card = tbl->cardinality;
    if (tbl->copy(tbl_in, mem_handle, status) || eval_tbl(status)) return status->error;
    tbl->cardinality = held ? card : first_header.num_rows;
  }
  int64_t size = dl_ftell(fd, 0, status);
  if (size < 0) return status->error;
  eof = size;
  if (owner_length > 0 && !update_owner) {
    if (owner_length != owner_buffer_length) {
      fail(status, DL_OFX_OWNER_LENGTH, kOpen, __LINE__);
      status->data[0] = owner_length;
      status->data[1] = owner_buffer_length;
      return status->error;
    }
    std::memcpy(owner, owner_buffer, static_cast<size_t>(owner_length));
  }
  return 0;
}

int Ofx::new_tbl(Status* status) {
  Tbl* t = new (std::nothrow) Tbl;
  auto* tracker = t ? new (std::nothrow) MemObjectTracker<Tbl>(t) : nullptr;
  if (!tracker) {
    delete t;
    return nomem(status, "this->tbl", sizeof(Tbl), kOpen, __LINE__);
  }
  dl_mem_iregister(mem_handle, DL_MEM_REG_OBJECT, tracker, 1, sizeof(Tbl), __FILE__, __LINE__);
  tbl = t;
  return 0;
}

// Maps the header, or the whole file, or reads a private header copy.
int Ofx::open_map(bool whole_asked, Status* status) {
  if (!mapped) {
    if (whole_asked)
      return fail_msgs(status, DL_OPT_GROUP_CONFLICT, "MAPPED", "can't map shared remote file",
                       __LINE__);
    header = static_cast<OfxHeader*>(
        dl_mem_imalloc(mem_handle, sizeof(OfxHeader), 0, __FILE__, __LINE__));
    if (!header) return nomem(status, "this->header", sizeof(OfxHeader), kOpen, __LINE__);
    return refresh_header(kOpen, dl_ofx_dbg(DL_OFX_OPEN), status);
  }
  bool writing = (oflag & O_ACCMODE) != O_RDONLY;
  data_mapped = whole_asked || (eof <= map_pagesize && !writing);
  int64_t size = data_mapped ? eof : static_cast<int64_t>(sizeof(OfxHeader));
  void* p = dl_immap(fd, 0, size, dl_ofx_dbg(DL_OFX_OPEN), status, __FILE__, __LINE__);
  if (!p) {
    data_mapped = false;
    return status->error;
  }
  header = static_cast<OfxHeader*>(p);
  return 0;
}

// The environment-access lock: one byte far past the end, shared or
// exclusive, never waited for; it goes with the file's close.
int Ofx::env_access(const char* value, int dbg, Status* status) {
  const char* v = value ? value : "";
  int type;
  if (!strcasecmp(v, "SHARED")) type = DL_SHARED_LOCK;
  else if (!strcasecmp(v, "EXCLUSIVE")) type = DL_EXCLUSIVE_LOCK;
  else return fail_msgs(status, DL_OPT_BAD_SYNTAX, "ENVACCESS", v, __LINE__);
  return dl_lockf(fd, DL_NOWAIT_LOCK, type, SEEK_SET, DL_OFX_ENVACCESS_OFFSET, 1, dbg, status);
}

// ------------------------------------------------------------ close

int Ofx::close(Status* status) {
  status->clear();
  const char* r = "Ofx::close";
  if (dl_ofx_parms(DL_OFX_CLOSE)) dl_trace_msg("-> %s: [%p] []", r, static_cast<void*>(this));
  int dbg = dl_ofx_dbg(DL_OFX_CLOSE);
  Status later(0);
  auto slot = [&]() -> Status* { return status->error ? &later : status; };
  if (fd > 0) {
    if (locked_by_me) {
      if (header) header->locked = 0;
      unlock_header(dbg, slot());
    }
    if (header && mapped) dl_imunmap(fd, header, dbg, slot(), __FILE__, __LINE__);
    header = nullptr;
    dl_iclose(fd, dbg, slot(), __FILE__, __LINE__);
    fd = 0;
  }
  header = nullptr;
  locked_by_me = false;
  if (mem_handle > 0) {
    int rc = dl_mem_idel_handle(mem_handle, __FILE__, __LINE__);
    if (rc && !status->error) fail(status, rc, r, __LINE__);
    mem_handle = 0;
  }
  tbl = nullptr;
  owner_buffer = nullptr;
  owner_buffer_length = 0;
  page_buffer = nullptr;
  current_page = nullptr;
  current_page_no = -1;
  offsets = nullptr;
  num_offsets = 0;
  data_mapped = false;
  if (handle >= 0) {
    MtxGuard guard(Dl_ofx_mtx.obj);
    if (ofxs && handle < avail_ofxs && ofxs[handle] == this) {
      ofxs[handle] = nullptr;
      --used_ofxs;
    }
    handle = -1;
  }
  bool failed = status->error != 0;
  if (dl_ofx_exit_traced(DL_OFX_CLOSE, failed))
    dl_trace_msg("<-%c%s: [%p] [%d %d %d %s]", failed ? '*' : ' ', r, static_cast<void*>(this),
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

// ------------------------------------------------------------ clear

int Ofx::writable(const char* what, const char* routine, Status* status) const {
  if ((oflag & O_ACCMODE) != O_RDONLY) return 0;
  fail(status, volume_type == DL_VOLUME_REMOTE ? DL_OFX_REMOTE_READ_ONLY : DL_STATS_READ_ONLY,
       routine, __LINE__);
  dl_status_text(status->buffer, what);
  return status->error;
}

int Ofx::clear(bool truncate, Status* status) {
  status->clear();
  const char* r = "Ofx::clear";
  char yn = truncate ? 'Y' : 'N';
  if (dl_ofx_parms(DL_OFX_DELETE))
    dl_trace_msg("-> %s: [%p] [%c] []", r, static_cast<void*>(this), yn);
  int dbg = dl_ofx_dbg(DL_OFX_DELETE);
  bool took = false;
  if (!header || !header->storage_method) {
    fail(status, DL_OFX_BAD_FILE, r, __LINE__);
    dl_status_text(status->buffer, filename ? filename : "");
  } else if (!writable("clear", r, status) &&
             !lock_header(dl_ofx_dbg(DL_OFX_UPDATE), &took, status)) {
    header->num_rows = 0;
    header->num_pages = 0;
    header->highwater_rows = 0;
    header->cur_page_header = -1;
    for (OfxPageHeader& e : header->page_headers) e = {-1, -1};
    current_page_no = -1;
    current_page = nullptr;
    if (tbl) tbl->cardinality = 0;
    if (truncate) truncate_file(dbg, status);
    if (!status->error) stamp();
  }
  Status later(0);
  if (took) unlock_header(dbg, status->error ? &later : status);
  bool failed = status->error != 0;
  if (dl_ofx_exit_traced(DL_OFX_DELETE, failed))
    dl_trace_msg("<-%c%s: [%p] [%c] [%d %d %d %s]", failed ? '*' : ' ', r,
                 static_cast<void*>(this), yn, status->error, status->warn, status->info,
                 status->buffer);
  return status->error;
}

// Cuts the file to its first page and maps it again as before.
int Ofx::truncate_file(int dbg, Status* status) {
  int32_t cut = header->data_offset;
  if (mapped) {
    // The header lock stays taken: it belongs to the file, not the mapping.
    if (dl_imunmap(fd, header, dbg, status, __FILE__, __LINE__)) return status->error;
    header = nullptr;
  }
  if (dl_ftruncate(fd, cut, dbg, status)) return status->error;
  eof = cut;
  if (!mapped) return 0;
  int64_t size = data_mapped ? eof : static_cast<int64_t>(sizeof(OfxHeader));
  void* p = dl_immap(fd, 0, size, dbg, status, __FILE__, __LINE__);
  if (!p) return status->error;
  header = static_cast<OfxHeader*>(p);
  return 0;
}

void Ofx::stamp() {
  dl_time64_t sec = 0;
  int usec = 0;
  dl_sec_usec_now(&sec, &usec);
  header->timestamp_sec = sec;
  header->timestamp_usec = usec;
}

// ------------------------------------------------------------ queries

int Ofx::eval_tbl(Status* status) {
  status->clear();
  if (!tbl) return 0;
  if (opts.min_reclen == 0) opts.min_reclen = tbl->total_reclen;
  if (opts.max_reclen == 0) opts.max_reclen = tbl->total_reclen;
  if (opts.num_cols && tbl->num_cols && opts.num_cols != tbl->num_cols) {
    fail(status, DL_FFL_MISMATCH, "Ofx::eval_tbl", __LINE__);
    dl_status_text(status->msgs[0], "Num Cols");
    return status->error;
  }
  if (opts.num_cols == 0) opts.num_cols = tbl->num_cols;
  return 0;
}

int Ofx::get_num_rows(unsigned int* num_rows, Status* status) {
  status->clear();
  if (!num_rows) return DL_NULL_ARG(status, "num_rows");
  *num_rows = 0;
  if (!header || !header->storage_method) {
    fail(status, DL_OFX_BAD_FILE, "Ofx::get_num_rows", __LINE__);
    dl_status_text(status->buffer, filename ? filename : "");
    return status->error;
  }
  int dbg = dl_ofx_dbg(DL_OFX_GLOBAL);
  if (!exclusive) {
    if (data_mapped) {
      off64_t size = 0;
      if (filesize(&size, status)) return status->error;
    } else if (!mapped && refresh_header("Ofx::get_num_rows", dbg, status)) {
      return status->error;
    }
  }
  *num_rows = header->num_rows;
  return 0;
}

int Ofx::get_timestamp(dl_timestamp_t* timestamp, Status* status) {
  status->clear();
  if (!timestamp) return DL_NULL_ARG(status, "timestamp");
  if (!header) return DL_NULL_ARG(status, "header");
  if (!mapped && !exclusive &&
      refresh_header("Ofx::get_timestamp", dl_ofx_dbg(DL_OFX_GLOBAL), status))
    return status->error;
  timestamp->sec = header->timestamp_sec;
  timestamp->usec = header->timestamp_usec;
  return 0;
}

int Ofx::filesize(off64_t* size, Status* status) {
  status->clear();
  if (!size) return DL_NULL_ARG(status, "size");
  if (fd <= 0) return DL_NULL_ARG(status, "fd");
  if (!exclusive) {
    int64_t now = dl_ftell(fd, dl_ofx_dbg(DL_OFX_GLOBAL), status);
    if (now < 0) return status->error;
    bool grew = now > eof;
    eof = now;
    if (data_mapped && grew && remap(status)) return status->error;
  }
  *size = eof;
  return 0;
}

// Maps the whole grown file again; the held page went with the old map.
int Ofx::remap(Status* status) {
  int dbg = dl_ofx_dbg(DL_OFX_GLOBAL);
  if (dl_imunmap(fd, header, dbg, status, __FILE__, __LINE__)) return status->error;
  header = nullptr;
  current_page_no = -1;
  current_page = nullptr;
  void* p = dl_immap(fd, 0, eof, dbg, status, __FILE__, __LINE__);
  if (!p) return status->error;
  header = static_cast<OfxHeader*>(p);
  return 0;
}

}  // namespace dl
