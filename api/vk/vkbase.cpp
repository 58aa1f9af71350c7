// Index base files: stored form of entries, byte-order helpers, the name
// hash, root-header access, id files and byte access to tree files.
#include "vkbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "dlfile.h"
#include "dlutil.h"

using namespace vk;

namespace {

constexpr uint8_t kBlank = 0x20;

// Text end used by the stored form: the high entry of a non-leaf level has no
// text part (its bytes 1-4 are the child block number).
int text_end(const uint8_t* key, int lvl, int elen) {
  if (lvl != 1 && key[0] == VK_KEY_HIGH) return VK_KEY_TEXT;
  return std::min<int>(key[VK_KEY_TEXTEND], elen);
}

// End of the buffer that holds `stored`: the kernel's block buffers are
// known; in a caller's buffer one stored entry is the most that is read.
const uint8_t* buffer_limit(const uint8_t* stored) {
  if (stored >= rootbuf && stored < rootbuf + VK_ROOTBUF_SIZE) return rootbuf + VK_ROOTBUF_SIZE;
  if (stored >= treebuf && stored < treebuf + VK_TREEBUF_SIZE) return treebuf + VK_TREEBUF_SIZE;
  return stored + VK_ENTRY_STORED_MAX;
}

uint32_t rotr(uint32_t v, unsigned n) {
  n &= 31;
  return n ? (v >> n) | (v << (32 - n)) : v;
}

ssize_t pread_full(int fd, void* buf, size_t len, off_t off) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = pread(fd, static_cast<char*>(buf) + got, len - got, off + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got ? static_cast<ssize_t>(got) : -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool write_full(int fd, const void* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, static_cast<const char*>(buf) + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int current_tree_fd() { return tree ? vk_tcb_fd(tree) : 0; }

}  // namespace

// ---- stored form of entries

const uint8_t* vk_expand_entry(const uint8_t* stored, bool first, int lvl, uint8_t* key,
                               int* prefix, int* dups) {
  return vk_expand_entry_in(stored, buffer_limit(stored), first, lvl, key, prefix, dups);
}

const uint8_t* vk_expand_entry_in(const uint8_t* stored, const uint8_t* limit, bool first,
                                  int lvl, uint8_t* key, int* prefix, int* dups) {
  const uint8_t* s = stored;
  auto next = [&]() -> uint8_t { return s < limit ? *s++ : (s++, 0); };

  int p = first ? 0 : next();
  for (int i = p; i < VK_KEY_TEXT; ++i) key[i] = next();
  int elen = vk_entry_length(key, lvl);
  int out = std::max(p, VK_KEY_TEXT);
  int tend = text_end(key, lvl, elen);
  while (out < tend) {
    uint8_t c = next();
    if (c > kBlank) {
      key[out++] = c;
      continue;
    }
    int n = c ? c : next();
    if (n == 0) break;  // damaged: a run of nothing
    int end = std::min(out + n, elen);
    for (; out < end; ++out) key[out] = out < tend ? kBlank : 0;
    if (out > tend) tend = out;
  }
  for (; out < elen; ++out) key[out] = next();
  int d = 0;
  if (s < limit && *s >= elen) d = 256 - *s++;
  if (prefix) *prefix = p;
  if (dups) *dups = d;
  return s;
}

uint8_t* vk_compress_entry(const uint8_t* key, const uint8_t* prev, int lvl, uint8_t* target) {
  uint8_t* t = target;
  int elen = vk_entry_length(key, lvl);
  int p = 0;
  if (prev && prev[0]) {
    int m = std::min(elen, vk_entry_length(prev, lvl));
    while (p < m && key[p] == prev[p]) ++p;
    // An entry equal to its predecessor keeps its last byte, so that its
    // prefix count stays below the entry length (a duplicates byte is not).
    p = std::min(p, std::min(elen - 1, 255));
    *t++ = static_cast<uint8_t>(p);
  }
  for (int i = p; i < VK_KEY_TEXT; ++i) *t++ = key[i];
  int pos = std::max(p, VK_KEY_TEXT);
  int tend = text_end(key, lvl, elen);
  while (pos < tend) {
    if (key[pos] > kBlank) {
      *t++ = key[pos++];
      continue;
    }
    // A run of blanks (any byte not above 0x20) that may take in the zero
    // bytes following the text part.
    int j = pos;
    while (j < elen && j - pos < 255 &&
           ((j < tend && key[j] <= kBlank) || (j >= tend && key[j] == 0)))
      ++j;
    int n = j - pos;
    if (n <= 32) {
      *t++ = static_cast<uint8_t>(n);
    } else {
      *t++ = 0;
      *t++ = static_cast<uint8_t>(n);
    }
    pos = j;
  }
  for (; pos < elen; ++pos) *t++ = key[pos];
  return t;
}

uint8_t* extract_key(uint8_t* key) {
  bool first = cur_key == t_block + VK_BLK_ENTRIES;
  next_key = const_cast<uint8_t*>(vk_expand_entry(cur_key, first, level, key, &psc, &duplicates));
  return next_key;
}

uint8_t* move_key(const uint8_t* key, const uint8_t* prev, uint8_t* target) {
  return vk_compress_entry(key, prev, level, target);
}

extern "C" {

// ---- byte order

void flip(void* word) {
  auto* b = static_cast<uint8_t*>(word);
  uint32_t v = vk_get_be32(b);
  std::memcpy(b, &v, 4);
}

void flip_4b(void* bytes) {
  auto* b = static_cast<uint8_t*>(bytes);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

uint32_t flip_val(uint32_t value) { return __builtin_bswap32(value); }

void* copy_4b(void* to, const void* from) {
  uint8_t tmp[4];
  std::memcpy(tmp, from, 4);
  auto* t = static_cast<uint8_t*>(to);
  t[0] = tmp[3];
  t[1] = tmp[2];
  t[2] = tmp[1];
  t[3] = tmp[0];
  return to;
}

void copy_4b_(void* to, const void* from) { copy_4b(to, from); }

// ---- hashes

int hash_(const char* name) {
  uint8_t area[32] = {0};
  if (name)
    for (int i = 0; i < 32 && name[i]; ++i) area[i] = static_cast<uint8_t>(name[i]);
  uint32_t h = vk_get_be32(area);
  for (int k = 1; k < 8; ++k) h += rotr(vk_get_be32(area + 4 * k), 4u * k);
  return static_cast<int>(h % 127);
}

int hash_n(const void* bytes, int length) {
  uint8_t area[128] = {0};
  int n = std::max(0, std::min(length, 128));
  if (bytes && n) std::memcpy(area, bytes, static_cast<size_t>(n));
  int words = (n + 3) / 4;
  if (words == 0) return 0;
  uint32_t h = vk_get_be32(area);
  for (int k = 1; k < words; ++k) h += rotr(vk_get_be32(area + 4 * k), static_cast<unsigned>(k));
  return static_cast<int>(h % 4095);
}

// ---- root-header access

int root_value(short* base, int r_w, int offset, int length, short* data) {
  if (offset > 3 || offset < 0) return 1;
  if (offset + length > 4 || length < 0) return 2;
  short mode[4] = {static_cast<short>(VK_MODE_ROOT_ACCESS), static_cast<short>(r_w ? 1 : 0),
                   static_cast<short>(28 + offset), static_cast<short>(length)};
  short status[16] = {0};
  status[0] = VK_ROOT_ACCESS_TAG;
  dbiopen(base, data, mode, status);
  return status[0];
}

// ---- id files

int temp_idfile(void) {
  VK_ENTRY_LOCK();
  char name[4096];
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!dl_tempnam(nullptr, "vk", name, nullptr)) return -1;
    int fd = dl_iposix_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, 0, __FILE__,
                            __LINE__);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    unlink(name);
    vk_diag("Open %s %d\n", name, fd);
    return fd;
  }
  return -1;
}

int open_idfile(const char* name, int* count, int kind) {
  VK_ENTRY_LOCK();
  int fd = dl_iposix_open(name, O_RDONLY, 0, 0, __FILE__, __LINE__);
  if (fd <= 0) return fd;
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) size = 0;
  int n = (size & 2) ? static_cast<int>(2 - size) : static_cast<int>(size >> (kind + 2));
  if (count) *count = n;
  lseek(fd, 0, SEEK_SET);
  if (size != 0 && (size & 1) != (kind & 1)) {
    close_file(fd);
    return kind - 50;
  }
  return fd;
}

int read_ids(int fd, void* target, long offset, long length) {
  if (offset >= 0 && lseek(fd, offset, SEEK_SET) < 0) return 1;
  long got = 0;
  while (got < length) {
    ssize_t n = read(fd, static_cast<char*>(target) + got, static_cast<size_t>(length - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got < 4 ? 1 : 0;
}

int write_ids(int fd, const void* source, long offset, long length) {
  if (offset >= 0 && lseek(fd, offset, SEEK_SET) < 0) return 1;
  const char* p = static_cast<const char*>(source);
  while (length > 0) {
    long piece = std::min<long>(length, 65536);
    if (!write_full(fd, p, static_cast<size_t>(piece))) return 1;
    p += piece;
    length -= piece;
  }
  return 0;
}

long seek_idfile(int fd, long offset) { return static_cast<long>(lseek(fd, offset, SEEK_SET)); }

// ---- tree files

int read_tree(int tree_no, void* target, int length, long offset) {
  VK_ENTRY_LOCK();
  // Another tree of the current base is made current for this call only.
  int16_t* saved_tree = tree;
  int saved_index = t_index;
  int32_t* saved_blk = c_blk;
  uint8_t* saved_key = c_key;
  int saved_nolock = nolock, saved_nowrite = nowrite, saved_vorqual = _vorqual;
  bool switched = false;
  if (tree_no != 0 && tree_no != t_index + 1) {
    if (open_tree(tree_no) != 0) return -1;
    switched = true;
  }
  int result = -1;
  int fd = current_tree_fd();
  bool whole = length > 0 && length % VK_BLOCK_SIZE == 0;
  vk_diag("Read  %d: %s%u, %d\n", tree_no, whole ? "Blk " : "",
          static_cast<unsigned>(whole ? offset / VK_BLOCK_SIZE : offset), length);
  off_t start = static_cast<off_t>(offset) / VK_BLOCK_SIZE * VK_BLOCK_SIZE;
  if (fd > 0 && offset >= 0 && length >= 0) {
    if (length < VK_BLOCK_SIZE) {
      uint8_t two[2 * VK_BLOCK_SIZE];
      int within = static_cast<int>(offset - start);
      size_t want = within + length > VK_BLOCK_SIZE ? 2 * VK_BLOCK_SIZE : VK_BLOCK_SIZE;
      ssize_t got = pread_full(fd, two, want, start);
      if (got >= 0) {
        long avail = std::max<long>(0, got - within);
        result = static_cast<int>(std::min<long>(avail, length));
        if (result > 0) std::memcpy(target, two + within, static_cast<size_t>(result));
      }
    } else if (start == offset) {
      ssize_t got = pread_full(fd, target, static_cast<size_t>(length), start);
      result = got < 0 ? -1 : static_cast<int>(got);
    }
  }
  if (switched) {
    tree = saved_tree;
    t_index = saved_index;
    c_blk = saved_blk;
    c_key = saved_key;
    nolock = saved_nolock;
    nowrite = saved_nowrite;
    _vorqual = saved_vorqual;
  }
  return result;
}

int write_tree(const void* source, int length, long offset) {
  VK_ENTRY_LOCK();
  bool whole = length > 0 && length % VK_BLOCK_SIZE == 0;
  vk_diag("Write %d: %s%d, %d\n", t_index + 1, whole ? "Blk " : "",
          static_cast<int>(whole ? offset / VK_BLOCK_SIZE : offset), length);
  int fd = current_tree_fd();
  if (fd <= 0 || offset < 0 || length < 0) return 1;
  if (lseek(fd, offset, SEEK_SET) < 0) return 1;
  return write_full(fd, source, static_cast<size_t>(length)) ? 0 : 1;
}

int read_blk(void* target, int block) {
  if (block < 0) return -1;
  int got = read_tree(0, target, VK_BLOCK_SIZE, static_cast<long>(block) * VK_BLOCK_SIZE);
  if (got == VK_BLOCK_SIZE) return 0;
  return got < 0 ? got : 1;
}

int write_blk(const void* source, int block) {
  if (block < 0) return 1;
  return write_tree(source, VK_BLOCK_SIZE, static_cast<long>(block) * VK_BLOCK_SIZE);
}

}  // extern "C"

int vk_tree_number(void) { return t_index + 1; }
