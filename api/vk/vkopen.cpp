// Opening and closing index bases, making a tree current, loading its block
// 0 and the whole-file lock of tree files.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlfile.h"
#include "dlutenv.h"
#include "vkbase.h"
#include "vkfind.h"
#include "vkkeys.h"
#include "vktrace.h"

using namespace vk;

namespace vk {
char satname[256];
int tree_hold = 0;
}

namespace {

constexpr int kMaxNameWords = 32767;  // word offsets inside a control block are i16

// Kernel codes of the open call.
enum {
  kDomainMode = 903,
  kNoBaseId = 909,
  kTooMany = 912,
  kUnaligned = 938,
  kRootEmpty = 940,
  kNoMemCopy = 941,
  kNoMemBcb = 942,
  kNotRoot = 947,
  kOldVersion = 949,
  kNoRoot = 950,
  kNoMap = 952,
  kMultiDimMode = -911,
};

// The open being built; released as a whole when a step fails.
struct OpenWork {
  int fd = -1;              // root descriptor opened here
  uint8_t* root = nullptr;  // root image
  size_t image_len = 0;     // bytes mapped or copied
  bool mapped = false;
  bool shared = false;      // image borrowed from another open base
  int16_t* bcb = nullptr;
  int borrowed_fd = 0;
  uint32_t dev = 0, ino = 0;

  void release() {
    if (bcb) VK_FREE(bcb);
    if (!shared && root) {
      if (mapped)
        munmap(root, image_len);
      else
        VK_FREE(root);
    }
    if (fd > 0) close_file(fd);
    *this = OpenWork();
  }
};

size_t round_block(size_t n) { return (n + VK_BLOCK_SIZE - 1) / VK_BLOCK_SIZE * VK_BLOCK_SIZE; }

const vk_root_header* header_of(const uint8_t* root) {
  return reinterpret_cast<const vk_root_header*>(root);
}

uint16_t root_word(const uint8_t* root, size_t word) {
  uint16_t v;
  std::memcpy(&v, root + 2 * word, 2);
  return v;
}

// Takes the base name from byte 2 of the base parameter: it ends at a byte of
// 0x20 or below or of 0x80 or above. Returns its length, or -1 when it is
// longer than the kernel takes.
int base_name(const short* base, char* name) {
  const char* p = reinterpret_cast<const char*>(base) + 2;
  int n = 0;
  for (; n <= VK_NAME_MAX; ++n) {
    signed char c = static_cast<signed char>(p[n]);
    if (c <= 0x20) break;
    if (n == VK_NAME_MAX) return -1;
    name[n] = p[n];
  }
  name[n] = '\0';
  return n;
}

void fill_bcount() {
  for (int v = 0; v < 65536; ++v) bcount[v] = static_cast<uint8_t>(__builtin_popcount(v));
}

// An open base whose root image may be shared: same device and inode.
int16_t* find_sharer(uint32_t dev, uint32_t ino) {
  for (int i = open_dbs - 1; i >= 0; --i) {
    int16_t* b = lcb_addr[i];
    if (b[VK_BCB_FD] == 0) continue;  // private copies are never shared
    if (vk_bcb_u32(b, VK_BCB_DEV) == dev && vk_bcb_u32(b, VK_BCB_INO) == ino) return b;
  }
  return nullptr;
}

// Every region the root names must lie inside the root length; the tree
// table's entries must address control blocks inside the tree-block area.
int check_regions(const uint8_t* root, size_t len) {
  const vk_root_header* h = header_of(root);
  const size_t words = len / 2;
  const uint16_t offsets[] = {h->key_dir,   h->table_dir, h->kresp,      h->tree_table,
                              h->table_list, h->composite, h->field_lists};
  for (uint16_t w : offsets)
    if (w >= words) return kNoMap;
  if (h->find_part && static_cast<size_t>(h->find_part) * 128 >= words) return kNoMap;
  if (h->trees < 0 || h->tcb_words < 0) return kNoMap;
  if (h->trees == 0) return 0;
  if (h->tree_table < VK_ROOT_HEADER_SIZE / 2) return kNoMap;
  if (static_cast<size_t>(h->tree_table) + static_cast<size_t>(h->trees) > words) return kNoMap;
  for (int t = 0; t < h->trees; ++t) {
    int entry = root_word(root, h->tree_table + t);
    // Tree control blocks hold 32-bit fields: they start on 4-byte boundaries.
    if (entry < VK_FIRST_TCB_WORD || entry % 2 || entry + 8 > VK_FIRST_TCB_WORD + h->tcb_words)
      return kNoMap;
  }
  return 0;
}

// Domain and multidimensional rules; sets the multidimensional option bit.
int check_domain(const vk_root_header* h, int open_mode, bool utility, int* options) {
  int domain = h->domain;
  if (domain < 0) {
    *options |= VK_OPT_MULTIDIM;
    if (domain == VK_DOMAIN_MULTIDIM_NONE) domain = 0;
    if (open_mode != 3 && open_mode != 4) return kMultiDimMode;
  }
  if (domain != 0 && open_mode < 5 && !utility) return kDomainMode;
  return 0;
}

// Root-header access: reads or writes words of the 64-byte header.
int root_access(int fd, const uint8_t* header, short* data, const short* mode, short* status) {
  int first = mode[2], count = mode[3];
  if (first < 0 || count < 0 || first + count > VK_ROOT_HEADER_SIZE / 2 || (count && !data))
    return kNoMap;
  if (mode[1] == 1) {
    ssize_t n = pwrite(fd, data, static_cast<size_t>(count) * 2, static_cast<off_t>(first) * 2);
    if (n != count * 2) status[0] = 4;
  } else if (count) {
    std::memcpy(data, header + 2 * first, static_cast<size_t>(count) * 2);
  }
  return 0;
}

int open_root_file(const char* rootname, bool rw_only) {
  int fd = dl_iposix_open(rootname, O_RDWR, 0, 0, __FILE__, __LINE__);
  if (fd < 0 && !rw_only) fd = dl_iposix_open(rootname, O_RDONLY, 0, 0, __FILE__, __LINE__);
  return fd;
}

// Steps from opening the root file to the checked root image in `w`.
int load_root(OpenWork& w, const char* rootname, bool private_copy,
              bool root_rw_only, short* password, short* mode, short* status, bool* done) {
  vk_diag("%s\n", rootname);
  w.fd = open_root_file(rootname, root_rw_only);
  if (w.fd < 0) {
    w.fd = -1;
    return kNoRoot;
  }
  uint8_t header[VK_ROOT_HEADER_SIZE] = {0};
  ssize_t got = pread(w.fd, header, sizeof header, 0);
  if (got <= 0) return kRootEmpty;
  if (done) {  // root-header access variant
    *done = true;
    return root_access(w.fd, header, password, mode, status);
  }
  struct stat st;
  if (fstat(w.fd, &st) != 0) return kNoMap;
  size_t len = static_cast<size_t>(vk_root_length(header_of(header)->length));
  if (static_cast<off_t>(len) > st.st_size) return kNoMap;
  if (private_copy) {
    w.root = static_cast<uint8_t*>(VK_MALLOC(len));
    if (!w.root) return kNoMemCopy;
    w.image_len = len;
    if (pread(w.fd, w.root, len, 0) != static_cast<ssize_t>(len)) return kNoMap;
    close_file(w.fd);
    w.fd = 0;
  } else {
    int flags = fcntl(w.fd, F_GETFL);
    int prot = PROT_READ | ((flags & O_ACCMODE) == O_RDWR ? PROT_WRITE : 0);
    void* p = mmap(nullptr, round_block(len), prot, MAP_SHARED, w.fd, 0);
    if (p == MAP_FAILED) return kNoMap;
    w.root = static_cast<uint8_t*>(p);
    w.image_len = round_block(len);
    w.mapped = true;
    w.dev = static_cast<uint32_t>(st.st_dev);
    w.ino = static_cast<uint32_t>(st.st_ino);
  }
  const vk_root_header* h = header_of(w.root);
  if (h->kind != VK_ROOT_KIND_INDEX) return kNotRoot;
  if (!private_copy && h->version < VK_ROOT_MIN_VERSION) return kOldVersion;
  return check_regions(w.root, len);
}

// Builds the base control block for the checked root in `w`.
int build_bcb(OpenWork& w, short id, const char* name, int name_len, int options, short* status) {
  const vk_root_header* h = header_of(w.root);
  int first_entry = h->trees > 0 ? root_word(w.root, h->tree_table) : VK_FIRST_TCB_WORD;
  long words = (((name_len + 8) >> 1) + first_entry + h->tcb_words) & ~3L;
  long lcb_at = h->find_part ? words : 0;
  if (h->find_part) words += VK_LCB_WORDS;
  long name_at = first_entry + h->tcb_words;
  if (words > kMaxNameWords || name_at < VK_FIRST_TCB_WORD || name_at + (name_len + 2) / 2 > words)
    return kNoMap;
  size_t bytes = static_cast<size_t>(words) * 2;
  auto* bcb = static_cast<int16_t*>(VK_CALLOC(bytes + VK_BCB_SLACK, 1));
  if (!bcb) return kNoMemBcb;
  w.bcb = bcb;
  bcb[VK_BCB_ID] = static_cast<int16_t>(id & 0x3fff);
  bcb[VK_BCB_FD] = static_cast<int16_t>(w.shared ? w.borrowed_fd : w.fd);
  bcb[VK_BCB_NAME] = static_cast<int16_t>(name_at);
  vk_bcb_set_ptr(bcb, VK_BCB_ROOT, w.root);
  vk_bcb_set_u32(bcb, VK_BCB_MAPLEN, static_cast<uint32_t>(w.image_len));
  bcb[VK_BCB_OPTIONS] = static_cast<int16_t>(options);
  bcb[VK_BCB_LCB] = static_cast<int16_t>(lcb_at);
  vk_bcb_set_u32(bcb, VK_BCB_DEV, w.dev);
  vk_bcb_set_u32(bcb, VK_BCB_INO, w.ino);
  vk_bcb_set_u32(bcb, VK_BCB_SIZE, static_cast<uint32_t>(bytes));
  std::memcpy(bcb + name_at, name, static_cast<size_t>(name_len) + 1);
  status[14] = static_cast<int16_t>(bytes);
  vk_diag("Ioptions %04x\nLCB lgth %d bytes\n", options & 0xffff, static_cast<int>(bytes));
  return 0;
}

// Control block of tree t (1-based) of an open base, or null when the root
// (mapped shared, so changeable by others) no longer names a valid one.
int16_t* tcb_of(int16_t* bcb, int t) {
  const uint8_t* root = vk_bcb_root(bcb);
  const vk_root_header* h = header_of(root);
  size_t root_words = vk_bcb_u32(bcb, VK_BCB_MAPLEN) / 2;
  long bcb_words = vk_bcb_u32(bcb, VK_BCB_SIZE) / 2;
  if (t < 1 || t > h->trees || static_cast<size_t>(h->tree_table) + t > root_words) return nullptr;
  int entry = root_word(root, h->tree_table + t - 1);
  if (entry < VK_FIRST_TCB_WORD || entry % 2 || entry + 8 > bcb_words) return nullptr;
  return bcb + entry;
}

void free_aggregation_areas() {
  for (int i = 0; i < VK_AGG_COLUMNS; ++i) {
    VK_FREE(cvi[i]);
    VK_FREE(qvl_sums[i]);
    cvi[i] = nullptr;
    qvl_sums[i] = nullptr;
  }
  uint8_t** eight[] = {cvix, cvix1, cvix2, qvl_min, qvl_minx, qvl_minx1, qvl_max, qvl_maxx,
                       qvl_maxx1};
  for (uint8_t** area : eight)
    for (int i = 0; i < VK_AGG_MINMAX; ++i) {
      VK_FREE(area[i]);
      area[i] = nullptr;
    }
  VK_FREE(cvals);
  VK_FREE(qvl_counts);
  VK_FREE(qvl_dcmap);
  cvals = nullptr;
  qvl_counts = nullptr;
  qvl_dcmap = nullptr;
  cinfo[0] = 0;
}

// The find layer's part of a close: the list control block's five id files
// and the bitmap of its current list.
void release_find_layer(int16_t* bcb) {
  vk_lcb* l = vk_lcb_of(bcb);
  if (!l) return;
  int16_t* files[5] = {&l->id_file[VKF_PREV2], &l->id_file[VKF_PREV], &l->id_file[VKF_CUR],
                       &l->new_id_file, &l->work_id_file};
  for (int16_t* f : files) {
    if (*f > 0) close_file(*f);
    *f = 0;
  }
  if (l->list_bitmap && qvl_idmap == l->list_bitmap) qvl_idmap = nullptr;
  VK_FREE(l->list_bitmap);
  l->list_bitmap = nullptr;
  if (vkf.olcb == l) vkf.olcb = nullptr;
}

// Releases everything an open base holds.
void release_base(int16_t* bcb) {
  uint8_t* root = vk_bcb_root(bcb);
  const vk_root_header* h = header_of(root);
  if (bcb[VK_BCB_ID] != 0) {
    vk_getkeys_forget(bcb);
    auto* sort = static_cast<int*>(vk_bcb_ptr(bcb, VK_BCB_SORT));
    if (sort) {
      asort_forget(sort);
      close_file(sort[0]);
      VK_FREE(sort);
    }
    for (int t = 1; t <= h->trees; ++t) {
      int16_t* tcb = tcb_of(bcb, t);
      if (!tcb) continue;
      if (vk_tcb_fd(tcb) > 0) close_file(vk_tcb_fd(tcb));
      if (c_root == vk_tcb_fd(tcb)) c_root = 0;
      if (c_tree == vk_tcb_fd(tcb)) c_tree = 0;
      tcb[VK_TCB_FD / 2] = 0;
    }
    if (bcb[VK_BCB_FD] > 2) close_file(bcb[VK_BCB_FD]);
    release_find_layer(bcb);
  }
  bool shared = false;
  for (int i = 0; i < open_dbs; ++i)
    if (vk_bcb_root(lcb_addr[i]) == root) shared = true;
  size_t len = vk_bcb_u32(bcb, VK_BCB_MAPLEN);
  bool copy = bcb[VK_BCB_FD] == 0;
  auto* lo = reinterpret_cast<uint8_t*>(bcb);
  auto* hi = lo + vk_bcb_u32(bcb, VK_BCB_SIZE);
  auto inside = [lo, hi](const void* p) {
    return p && static_cast<const uint8_t*>(p) >= lo && static_cast<const uint8_t*>(p) < hi;
  };
  if (inside(tree) || inside(c_blk)) {
    tree = nullptr;
    c_blk = nullptr;
    c_key = nullptr;
  }
  VK_FREE(bcb);
  if (shared) return;
  if (copy)
    VK_FREE(root);
  else
    munmap(root, len);
}

int open_base(short* base, short* password, short* mode, short* status) {
  if (open_dbs >= VK_MAX_OPEN_DBS) return kTooMany;
  if (first_open) {
    fill_bcount();
    first_open = 0;
  }
  int open_mode = mode[0] % 100;
  bool standalone = ((mode[0] / 100) & 0x40) != 0;
  bool utility = std::memcmp(status, VK_UTIL_TAG, 5) == 0;
  const char* opts = dl_getenv("QVL_OPTIONS");
  if (opts && std::strcmp(opts, "1") == 0) {
    qvl_test = 1;
    vk_diag("dbiopen mode %d\n", mode[0]);
  }
  if (!standalone) return -1;  // the caller passes the call on to dbopen
  bool root_access = open_mode == 19 && status[0] == VK_ROOT_ACCESS_TAG;
  int names32 = status[2] != 0x7fff;
  int allitems = status[2] & 0x100;
  status[0] = 0;
  bool private_copy = false;
  if (utility && open_mode == 0) {
    private_copy = true;
    open_mode = 8;
  }
  if ((base[0] & 0x3fff) == 0) return kNoBaseId;
  if ((reinterpret_cast<uintptr_t>(kkey) | reinterpret_cast<uintptr_t>(tkey)) & 3)
    return kUnaligned;
  char name[VK_NAME_MAX + 1];
  int name_len = base_name(base, name);
  if (name_len < 0) return kNoRoot;
  char rootname[VK_NAME_MAX + 8];
  std::snprintf(rootname, sizeof rootname, "%s0000", name);

  OpenWork w;
  if (root_access) {
    bool done = false;
    int code = load_root(w, rootname, false, mode[1] == 1, password, mode, status, &done);
    w.release();
    return code;
  }
  struct stat st;
  int16_t* sharer = nullptr;
  if (!private_copy && stat(rootname, &st) == 0)
    sharer = find_sharer(static_cast<uint32_t>(st.st_dev), static_cast<uint32_t>(st.st_ino));
  if (sharer) {
    w.shared = true;
    w.root = vk_bcb_root(sharer);
    w.image_len = vk_bcb_u32(sharer, VK_BCB_MAPLEN);
    w.mapped = true;
    int fd = sharer[VK_BCB_FD];
    w.borrowed_fd = fd < 0 ? fd : -fd;
    w.dev = static_cast<uint32_t>(st.st_dev);
    w.ino = static_cast<uint32_t>(st.st_ino);
    // The shared image may have been rewritten since it was checked.
    size_t len = std::min<size_t>(w.image_len, vk_root_length(header_of(w.root)->length));
    if (int code = check_regions(w.root, len)) {
      w.release();
      return code;
    }
  } else {
    int code = load_root(w, rootname, private_copy, open_mode < 5, password, mode, status,
                         nullptr);
    if (code) {
      w.release();
      return code;
    }
  }
  bool locking = ((open_mode & 1) != ((open_mode >> 1) & 1)) && !utility;
  int options = VK_OPT_STANDALONE | allitems;
  if (!locking) options |= VK_OPT_NOLOCK;
  if (open_mode >= 5) options |= VK_OPT_NOWRITE;
  const vk_root_header* h = header_of(w.root);
  int code = check_domain(h, open_mode, utility && !private_copy, &options);
  if (!code) code = build_bcb(w, base[0], name, name_len, options, status);
  if (code) {
    w.release();
    return code;
  }
  c_ilcb = w.bcb;
  base_id[open_dbs] = static_cast<int16_t>(base[0] & 0x3fff);
  lcb_addr[open_dbs] = w.bcb;
  ++open_dbs;
  qvl_cntl = names32;
  std::memcpy(&status[2], &h->flags, 4);
  if (utility && !private_copy) {
    qvlutil = 1;
    qvl_cntl |= 2;
    void* addr = w.bcb;
    std::memcpy(&status[12], &addr, sizeof addr);
    status[11] = 0;
  }
  return 0;
}

}  // namespace

extern "C" {

int dbiopen(short* base, short* password, short* mode, short* status) {
  VK_ENTRY_LOCK();
  if (!status) return VK_FAIL;
  if (Vk_initialized == 0) vk_init();
  if (Vk_dbg) dbiopen_entrance(base, password, mode, status);
  qvl_test = 0;
  int code = kNoBaseId;
  if (base && mode) code = open_base(base, password, mode, status);
  if (code == -1) {
    dbopen(base, password, mode, status);
  } else if (status[0] != 4) {
    vk_status_finish(status, code);
  }
  if (Vk_dbg) dbiopen_exit(base, password, mode, status);
  return status[0];
}

int dbiclose(short* base, short* set, short* mode, short* status) {
  VK_ENTRY_LOCK();
  if (!status) return VK_FAIL;
  if (Vk_dbg) dbiclose_entrance(base, set, mode, status);
  int m = mode ? mode[0] : 0;
  if (qvl_test && (m & 3) == 1 && base)
    vk_diag("DBICLOSE Mode %d on %d,%.26s\n", m, base[0], reinterpret_cast<char*>(base) + 2);
  if (m != 201 && m != 6401) {
    dbclose(base, set, mode, status);
    vk_diag("DBCLOSE error %d\n", status[0]);
    if (Vk_dbg) dbiclose_exit(base, set, mode, status);
    return 1;
  }
  status[0] = 0;
  int16_t id = base ? static_cast<int16_t>(base[0] & 0x3fff) : 0;
  int at = -1;
  for (int i = open_dbs - 1; i >= 0 && at < 0; --i)
    if (base_id[i] == id) at = i;
  if (at >= 0) {
    int16_t* bcb = lcb_addr[at];
    for (int i = at; i + 1 < open_dbs; ++i) {
      base_id[i] = base_id[i + 1];
      lcb_addr[i] = lcb_addr[i + 1];
    }
    --open_dbs;
    lcb_addr[open_dbs] = nullptr;
    // The table no longer holds the base: a root image that no remaining
    // base shares goes with it.
    release_base(bcb);
    qvlutil = 0;
    c_tree = 0;
    c_root = 0;
    c_ilcb = nullptr;
    qvlexternal(base, nullptr, nullptr, nullptr, nullptr);
    free_aggregation_areas();
  }
  if (Vk_dbg) dbiclose_exit(base, set, mode, status);
  return status[0];
}

int open_tree(int tree_no) {
  VK_ENTRY_LOCK();
  int16_t* bcb;
  if (tree_no >= 1) {
    bcb = c_ilcb;
    int16_t* tcb = bcb ? tcb_of(bcb, tree_no) : nullptr;
    if (!tcb) return 1;
    tree = tcb;
    t_index = tree_no - 1;
  } else {
    if (!tree) return 1;
    bcb = tree - 12;
    _vorqual = -1;
    t_index = -1;
  }
  auto* tcb = reinterpret_cast<uint8_t*>(tree);
  if (_vorqual > 0) {
    c_blk = reinterpret_cast<int32_t*>(bcb + VK_BCB_CUR_BLK);
    c_key = reinterpret_cast<uint8_t*>(bcb + VK_BCB_CUR_KEY);
  } else {
    c_blk = reinterpret_cast<int32_t*>(tcb + VK_TCB_BLK);
    c_key = tcb + VK_TCB_KEY;
  }
  if (_vorqual == 1000) _vorqual = 0;
  nolock = (bcb[VK_BCB_OPTIONS] & VK_OPT_NOLOCK) ? 1 : 0;
  nowrite = (bcb[VK_BCB_OPTIONS] & VK_OPT_NOWRITE) ? 1 : 0;
  qvl_ukey = 0;
  if (vk_tcb_fd(tree) > 0) return 0;
  char name[VK_NAME_MAX + 16];
  if (tree_no >= 1)
    std::snprintf(name, sizeof name, "%s%04d", vk_bcb_name(bcb), tree_no);
  else
    std::snprintf(name, sizeof name, "%s", satname);
  int fd = dl_iposix_open(name, nowrite ? O_RDONLY : O_RDWR, 0, 0, __FILE__, __LINE__);
  if (fd > 0x7fff) {
    close_file(fd);
    fd = -1;
    errno = EMFILE;
  }
  if (fd <= 0) {
    if (qvl_test) std::perror(name);
    tree[VK_TCB_FD / 2] = 0;
    return 1;
  }
  tree[VK_TCB_FD / 2] = static_cast<int16_t>(fd);
  vk_diag("Open %d: %s %d\n", tree_no, name, fd);
  return 0;
}

int get_root(void) {
  VK_ENTRY_LOCK();
  if (!tree) return 1;
  int fd = vk_tcb_fd(tree);
  if (nolock && fd > 0 && c_root == fd) {
    level = vk_blk_levels(rootbuf);
    return 0;
  }
  std::memset(rootbuf, 0, sizeof rootbuf);
  ssize_t got = 0;
  while (got < VK_BLOCK_SIZE) {
    ssize_t n = pread(fd, rootbuf + got, static_cast<size_t>(VK_BLOCK_SIZE - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      c_root = 0;
      return 1;
    }
    if (n == 0) break;
    got += n;
  }
  if (got < VK_BLOCK_SIZE) std::memset(rootbuf, 0, 4);  // too short: an empty tree
  c_root = fd;
  level = vk_blk_levels(rootbuf);
  return 0;
}

int lock_tree(void) {
  VK_ENTRY_LOCK();
  if (nolock || qvl_locked) return 0;
  if (!tree || vk_tcb_fd(tree) <= 0) return 1;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = nowrite ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  int rc;
  do {
    rc = fcntl(vk_tcb_fd(tree), F_SETLKW, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return 1;
  qvl_locked = 1;
  vk_diag("Lock %d\n", t_index + 1);
  return 0;
}

int unlock_tree(void) {
  VK_ENTRY_LOCK();
  if (tree_hold) return 0;
  if (!tree || vk_tcb_fd(tree) <= 0) {
    qvl_locked = 0;
    return 1;
  }
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  int rc;
  do {
    rc = fcntl(vk_tcb_fd(tree), F_SETLKW, &fl);
  } while (rc != 0 && errno == EINTR);
  qvl_locked = 0;
  vk_diag("Unlock %d\n", t_index + 1);
  return rc != 0 ? 1 : 0;
}

int close_file(int fd) {
  if (fd <= 0) return 0;
  dl_iposix_close(fd, __FILE__, __LINE__);
  vk_diag("Close %d\n", fd);
  return 0;
}

}  // extern "C"
