// Keyword find state: the process-wide statics of the keyword find, the
// per-base record of the newest and previous keyword-find lists, the list of
// temporary files (saved lists and keyword files), and the two list moves
// on the find engine (saving the current list, undoing to the earlier one).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dlfile.h"
#include "dlmem.h"
#include "dltrace.h"
#include "dlutil.h"
#include "vkkw.h"

namespace vkkw {
short* base_ptr = nullptr;
short* set_ptr = nullptr;
short* key_ptr = nullptr;
short* stat_ptr = nullptr;
int o_mode = 0;
int vk_options = 0;
int setnum = 0, keynum = 0, owner = 0, rs_flag = 0;
int keywd_options = 0, keywd_datatype = 0;
int idx_length = 0;
int no_parse = 0;
int prev_set = 0, prev_key = 0, prev_rs = 0, prev_owner = 0;
int first_vk_find = 1;
int count_only = 0;
int keyword_lookup = 0;
int or_before_and = 0;
int ktqual = 0;
int skip_all_cntly = 0;
int debug_flag = 0;
const vkkw_column* special_comp = nullptr;
int error_saved = 0;
int keyword_error = 0;
char bad_keyword[VKKW_BAD_KEYWORD] = {0};
parse_type* cur_list_node = nullptr;
parse_type* same_list_node = nullptr;
int same_list_op = 0;
int delayed_same_list = 0;
char wildcards[4] = {'@', '?', '#', 0};
char date_heap[VKKW_HEAP_SIZE];
int date_heap_len = 0;
}  // namespace vkkw

using namespace vkkw;

// ---- tracing and the evaluation-side find call

void vkkw_trace(const char* routine, const char* fmt, ...) {
  if (!debug_flag) return;
  char text[VKKW_ARG_SIZE + 256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  dl_trace_msg(" %s: %s", routine, text);
}

int vkkw_find_call(const char* routine, int mode, const char* argument) {
  size_t n = std::strlen(argument);
  std::vector<short> arg(n / 2 + 2, 0);
  std::memcpy(arg.data(), argument, n);
  short m = static_cast<short>(mode);
  vkkw_trace(routine, "Calling vk_find mode %hd argument %s", m, argument);
  vk_find(base_ptr, set_ptr, &m, stat_ptr, key_ptr, arg.data());
  vkkw_trace(routine, "vk_find returned status [%hd/%hd], count [%hd%hd]", stat_ptr[0],
             stat_ptr[VK_ST_CODE], stat_ptr[2], stat_ptr[3]);
  if (error_saved == 1) error_saved = 2;
  return stat_ptr[0];
}

// ---- per-base records

namespace {

qvlfind_t* qvlfind_list = nullptr;

qvlfind_t* record_of(const short* Base) {
  if (!Base) return nullptr;
  for (qvlfind_t* r = qvlfind_list; r; r = r->next_qvlfind)
    if (r->base_id == Base[0]) return r;
  return nullptr;
}

// The record of the base, appended (zeroed) when there is none; null
// without memory.
qvlfind_t* record_for(const short* Base) {
  qvlfind_t* r = record_of(Base);
  if (r || !Base) return r;
  auto* n = static_cast<qvlfind_t*>(
      dl_mem_imalloc(DL_MEM_OVHD_HANDLE, sizeof(qvlfind_t), 0, __FILE__, __LINE__));
  if (!n) return nullptr;
  std::memset(n, 0, sizeof *n);
  n->base_id = Base[0];
  qvlfind_t** tail = &qvlfind_list;
  while (*tail) tail = &(*tail)->next_qvlfind;
  *tail = n;
  return n;
}

void newest_to_previous(qvlfind_t* r) {
  r->prev_setnum = r->setnum;
  r->prev_keynum = r->keynum;
  r->prev_owner = r->owner;
  r->prev_rs_flag = r->rs_flag;
}

}  // namespace

int qvlfind_base(short* Base, int Setnum, int Keynum, int Keynum_rs_flag, int Owner) {
  bool fresh = record_of(Base) == nullptr;
  qvlfind_t* r = record_for(Base);
  if (!r) return VKKW_NO_MEMORY;
  if (!fresh) newest_to_previous(r);
  r->setnum = static_cast<int16_t>(Setnum);
  r->keynum = static_cast<int16_t>(Keynum);
  r->rs_flag = Keynum_rs_flag;
  r->owner = static_cast<int16_t>(Owner);
  return 0;
}

void clear_qvlfind_base(short* Base) {
  qvlfind_t* r = record_of(Base);
  if (!r) return;
  r->prev_setnum = r->prev_keynum = r->prev_owner = 0;
  r->setnum = r->keynum = r->owner = 0;
  r->prev_rs_flag = r->rs_flag = 0;
}

int get_last_qvlfind_info(short* Base, int* Set, int* Key, int* Key_rs_flag, int* Owner) {
  qvlfind_t* r = record_of(Base);
  if (!r) return 1;
  short st[16] = {0};
  short mode = QVLGET_RESET;
  int count = 0;
  uint32_t ids[4] = {0};
  qvlget(Base, &mode, st, reinterpret_cast<char*>(ids), &count);
  if (st[0] == VKF_FAIL && st[VK_ST_CODE] == -303) {
    clear_qvlfind_base(Base);
    return 1;
  }
  if (Set) *Set = r->setnum;
  if (Key) *Key = r->keynum;
  if (Key_rs_flag) *Key_rs_flag = r->rs_flag;
  if (Owner) *Owner = r->owner;
  return 0;
}

int get_prev_qvlfind(short* Base, int* Set, int* Key, int* Key_rs_flag) {
  return get_last_qvlfind_info(Base, Set, Key, Key_rs_flag, nullptr);
}

int get_undo_qvlfind(short* Base, int* Prev_set, int* Prev_key) {
  qvlfind_t* r = record_of(Base);
  if (!r || r->prev_setnum == 0) return 0;
  if (Prev_set) *Prev_set = r->prev_setnum;
  if (Prev_key) *Prev_key = r->prev_keynum;
  return 1;
}

void undo_qvlfind_base(short* Base) {
  qvlfind_t* r = record_of(Base);
  if (!r) return;
  r->setnum = r->prev_setnum;
  r->keynum = r->prev_keynum;
  r->owner = r->prev_owner;
  r->rs_flag = r->prev_rs_flag;
  r->prev_setnum = r->prev_keynum = r->prev_owner = 0;
  r->prev_rs_flag = 0;
}

int compress_qvlfind_base(short* Base, int Setnum) {
  qvlfind_t* r = record_for(Base);
  if (!r) return VKKW_NO_MEMORY;
  newest_to_previous(r);
  r->rs_flag = 0;
  r->setnum = static_cast<int16_t>(Setnum ? Setnum : r->owner);
  return 0;
}

int qvlfind_expand_base(short* Base, short* Setnum) {
  qvlfind_t* r = record_for(Base);
  if (!r) return VKKW_NO_MEMORY;
  newest_to_previous(r);
  r->rs_flag = 1;
  r->setnum = Setnum ? Setnum[0] : 0;
  return 0;
}

const qvlfind_t* vkkw_find_record(int id) {
  short b = static_cast<short>(id);
  return record_of(&b);
}

void QVLFIND_VERSION_30700(void) {}

// ---- temporary files

namespace {

xfer_files_t* xfer_files = nullptr;

bool in_use(const xfer_files_t* e) { return e->file_name[0] == '$' || e->file_name[0] == '&'; }

bool in_tmpdir(const char* path) {
  char dir[1024];
  dl_tmpdir(dir, sizeof dir);
  size_t n = std::strlen(dir);
  return std::strncmp(path, dir, n) == 0 && path[n] == '/' && !std::strchr(path + n + 1, '/');
}

void free_entry(xfer_files_t* e) {
  if (in_use(e)) ::unlink(e->file_name + 1);
  e->file_name[0] = ' ';
}

}  // namespace

void init_xfer_ptr(void) {
  while (xfer_files) {
    xfer_files_t* next = xfer_files->next_file;
    free_entry(xfer_files);
    dl_mem_ifree(DL_MEM_OVHD_HANDLE, xfer_files, __FILE__, __LINE__);
    xfer_files = next;
  }
}

int qvlparse_filename(char* filename, size_t room) {
  char dir[1024];
  dl_tmpdir(dir, sizeof dir);
  // dl_tmpdir cuts a longer directory: a full buffer means too long. The
  // path adds "/", the prefix, eleven characters and the zero byte.
  char path[1024 + 16];
  if (std::strlen(dir) + 1 >= sizeof dir) return VKKW_TMPDIR_TOO_LONG;
  if (!dl_tempnam(dir, "qvl", path, nullptr)) return VKKW_TMPDIR_TOO_LONG;
  if (std::strlen(path) + 1 > room) return VKKW_TMPDIR_TOO_LONG;
  std::memcpy(filename, path, std::strlen(path) + 1);
  return 0;
}

char* get_xferfile(void) {
  xfer_files_t* e = xfer_files;
  while (e && in_use(e)) e = e->next_file;
  if (!e) {
    e = static_cast<xfer_files_t*>(
        dl_mem_imalloc(DL_MEM_OVHD_HANDLE, sizeof(xfer_files_t), 0, __FILE__, __LINE__));
    if (!e) return nullptr;
    std::memset(e, 0, sizeof *e);
    e->file_name[0] = ' ';
    xfer_files_t** tail = &xfer_files;
    while (*tail) tail = &(*tail)->next_file;
    *tail = e;
  }
  // The entry keeps its path for reuse unless something now lies there or
  // the temporary directory has changed.
  struct stat sb;
  if (e->file_name[1] == '\0' || ::lstat(e->file_name + 1, &sb) == 0 ||
      !in_tmpdir(e->file_name + 1)) {
    if (qvlparse_filename(e->file_name + 1, sizeof e->file_name - 1)) {
      e->file_name[1] = '\0';
      return nullptr;
    }
  }
  e->file_name[0] = ' ';
  return e->file_name;
}

int vkkw_create_temp(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void delete_xfer_files(void) {
  for (xfer_files_t* e = xfer_files; e; e = e->next_file) free_entry(e);
}

void vkkw_xfer_counts(int* entries, int* used) {
  int n = 0, u = 0;
  for (xfer_files_t* e = xfer_files; e; e = e->next_file) {
    ++n;
    if (in_use(e)) ++u;
  }
  if (entries) *entries = n;
  if (used) *used = u;
}

// ---- list moves on the engine

int xfer_cur_list(void) {
  parse_type* node = cur_list_node;
  if (!node) return 0;
  cur_list_node = nullptr;
  if (node == same_list_node) {
    vkkw_trace("xfer_cur_list", "Prev list saved off...same list used");
    node->keyword_len = 0;
    delayed_same_list = same_list_op;
    return 0;
  }
  char* name = get_xferfile();
  if (!name) {
    stat_ptr[0] = static_cast<short>(VKKW_NO_MEMORY);
    return VKKW_NO_MEMORY;
  }
  int fd = vkkw_create_temp(name + 1);
  if (fd < 0) {
    stat_ptr[0] = static_cast<short>(VKKW_KWFILE_CREATE);
    return VKKW_KWFILE_CREATE;
  }
  ::close(fd);
  vkkw_trace("xfer_cur_list", "Transfer cur list to %s", name + 1);
  short mode = static_cast<short>(skip_all_cntly ? 1801 : 201);
  short options[16] = {0};
  qvltransfer(base_ptr, &mode, stat_ptr, name + 1, options);
  if (stat_ptr[0]) {
    ::unlink(name + 1);
    return stat_ptr[0];
  }
  name[0] = '$';
  node->keywords = name;
  node->keyword_len = static_cast<int>(std::strlen(name));
  return 0;
}

void restore_prev_list(void) {
  vkkw_trace("restore_prev_list", "No keywords found or error, so restore old list from: %s",
             "< ");
  short st[20] = {0};
  short table[17] = {static_cast<short>(prev_set)};
  short field[17] = {static_cast<short>(prev_key)};
  short mode = static_cast<short>(o_mode);
  short arg[2] = {0, 0};
  std::memcpy(arg, "< ", 3);
  vk_find(base_ptr, table, &mode, st, field, arg);
  if (st[0] && stat_ptr) {
    stat_ptr[0] = st[0];
    stat_ptr[VK_ST_CODE] = st[VK_ST_CODE];
  }
  prev_set = 0;
}
