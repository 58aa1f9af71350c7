// Simple B-tree calls over stand-alone trees: records of a fixed layout
// described by a key definition, status codes in the 4500 range.
#include "vksbt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dltrace.h"
#include "vkbtree.h"

namespace {

int set(int* status, int code) {
  if (status) *status = code;
  return code;
}

int total(const vk_btree_keydef_t* kd) { return kd->keylen + kd->datalen; }

// The record (header, key part, data part) in expanded key form.
void make_record(vk_btree_key_t* rec, const vk_btree_keydef_t* kd, const void* key,
                 const void* data) {
  std::memset(rec, 0, sizeof *rec);
  vk_btree_build_key(rec, kd);
  std::memcpy(rec->keybuf, key, static_cast<size_t>(kd->keylen));
  if (kd->datalen > 0)
    std::memcpy(rec->keybuf + kd->keylen, data, static_cast<size_t>(kd->datalen));
}

int add_record(int treenum, const vk_btree_key_t* rec) {
  int rc = vk_tree_put(treenum, reinterpret_cast<const uint8_t*>(rec));
  if (rc == 0) return 0;
  return rc == 101 ? VK_BTREE_DUPLICATE : VK_BTREE_ADD_FAILED;
}

// Failure codes of a read by mode.
int read_failure(int mode, int code) {
  if (mode == 1010) return code == 311 ? VK_BTREE_END : VK_BTREE_NOT_FOUND;
  if (mode > 1010) return code == 310 ? VK_BTREE_START : VK_BTREE_NOT_FOUND;
  if (code == 310 || code == 311 || code == 317) return VK_BTREE_NOT_FOUND;
  return VK_BTREE_KERNEL + code;
}

}  // namespace

int vk_btree_validate_keydef(const vk_btree_keydef_t* kd) {
  if (!kd) return VK_BTREE_BAD_OWNER;
  if (kd->owner < 0 || kd->owner >= VK_BTREE_OWNER_MAX) return VK_BTREE_BAD_OWNER;
  if (kd->keylen < 2) return VK_BTREE_BAD_KEYLEN;
  if (kd->datalen < 0) return VK_BTREE_BAD_DATALEN;
  // A record above 250 bytes would not fit the key's one-byte total length.
  if (kd->keylen > VK_BTREE_RECORD_MAX || total(kd) > VK_BTREE_RECORD_MAX) return VK_BTREE_TOO_LONG;
  if (kd->compress_len < 0 || kd->compress_len > total(kd)) return VK_BTREE_BAD_COMPRESS;
  return 0;
}

int vk_btree_build_key(vk_btree_key_t* key, const vk_btree_keydef_t* kd) {
  key->keysize = static_cast<uint8_t>(total(kd) + 4);
  key->leading_char = static_cast<uint8_t>(kd->compress_len + 4);
  key->owner = kd->owner;
  return 0;
}

int vk_btree_build_keydef(vk_btree_keydef_t* kd, const vk_btree_key_t* key) {
  kd->owner = key->owner;
  kd->filler = 0;
  kd->keylen = key->keysize - 4;
  kd->datalen = 0;
  kd->compress_len = key->leading_char - 4;
  return 0;
}

int vk_btree_open(char* name, const char* options, int* status, int* treenum) {
  set(status, 0);
  if (treenum) *treenum = 0;
  if (!name) return set(status, VK_BTREE_BAD_NAME);
  size_t len = strnlen(name, 256);
  if (len == 0 || len >= 256) return set(status, VK_BTREE_BAD_NAME);
  int n = vk_tree_open(name, options);
  if (n > 0) {
    if (treenum) *treenum = n;
    return 0;
  }
  if (n != -960) return set(status, n - VK_BTREE_KERNEL);
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return set(status, errno == EACCES ? VK_BTREE_ACCESS_DENIED : VK_BTREE_OPEN_FAILED);
  ::close(fd);
  return set(status, VK_BTREE_NOT_A_TREE);
}

int vk_btree_close(int treenum, int* status) {
  int rc = vk_tree_close(treenum);
  return set(status, rc ? VK_BTREE_KERNEL + rc : 0);
}

int vk_btree_add_key(int treenum, int* status, const void* key, const void* data,
                     const vk_btree_keydef_t* kd) {
  int rc = vk_btree_validate_keydef(kd);
  if (rc) return set(status, rc);
  vk_btree_key_t rec;
  make_record(&rec, kd, key, data);
  return set(status, add_record(treenum, &rec));
}

int vk_btree_delete_key(int treenum, int* status, const void* key, const void* data,
                        const vk_btree_keydef_t* kd) {
  int rc = vk_btree_validate_keydef(kd);
  if (rc) return set(status, rc);
  vk_btree_key_t rec;
  make_record(&rec, kd, key, data);
  rc = vk_tree_delete(treenum, reinterpret_cast<const uint8_t*>(&rec));
  return set(status, rc ? VK_BTREE_DELETE_FAILED : 0);
}

int vk_btree_update_key(int treenum, int* status, const void* key, const void* data,
                        const void* newdata, const vk_btree_keydef_t* kd) {
  VK_ENTRY_LOCK();
  int rc = vk_btree_delete_key(treenum, status, key, data, kd);
  if (rc) return rc;
  vk_btree_key_t rec;
  make_record(&rec, kd, key, newdata);
  rc = add_record(treenum, &rec);
  if (rc) {
    // The old record comes back so a failed update changes nothing.
    vk_btree_key_t old;
    make_record(&old, kd, key, data);
    add_record(treenum, &old);
  }
  return set(status, rc);
}

namespace {

// Reads with the search key `search` (header + match bytes) and copies the
// record found into buffer. want_kd: the record must have that layout.
int read_record(int treenum, int mode, vk_btree_key_t* search, int keylength,
                const vk_btree_keydef_t* want_kd, vk_btree_key_t* found) {
  std::memset(found, 0, sizeof *found);
  if (mode == 1010) std::memcpy(found, search, sizeof *found);
  int rc = vk_tree_get(treenum, mode, keylength, reinterpret_cast<const uint8_t*>(search),
                       reinterpret_cast<uint8_t*>(found));
  if (rc) return read_failure(mode, rc);
  if (mode == 1 && std::memcmp(found, search, static_cast<size_t>(keylength)) != 0)
    return read_failure(mode, 0);
  if (found->keysize < 4) return read_failure(mode, 0);
  // A record of another owner or size would not fit the caller's layout.
  if (want_kd && (found->owner != want_kd->owner || found->keysize != total(want_kd) + 4)) {
    if (mode == 1010) return VK_BTREE_END;
    if (mode > 1010) return VK_BTREE_START;
    return VK_BTREE_NOT_FOUND;
  }
  return 0;
}

}  // namespace

int vk_btree_read_key(int treenum, int mode, int* status, const void* key, int matchlen,
                      const vk_btree_keydef_t* kd, void* buffer) {
  int rc = vk_btree_validate_keydef(kd);
  if (rc) return set(status, rc);
  if (matchlen <= 0 || matchlen > total(kd) || matchlen + 4 > 256)
    return set(status, VK_BTREE_BAD_MATCHLEN);
  vk_btree_key_t search;
  std::memset(&search, 0, sizeof search);
  vk_btree_build_key(&search, kd);
  if (mode == 1010) {
    std::memcpy(search.keybuf, buffer, static_cast<size_t>(total(kd)));
  } else {
    std::memcpy(search.keybuf, key, static_cast<size_t>(matchlen));
  }
  VK_ENTRY_LOCK();
  vk_btree_key_t found;
  rc = read_record(treenum, mode, &search, mode == 1010 ? total(kd) + 4 : matchlen + 4, kd, &found);
  if (rc) return set(status, rc);
  std::memcpy(buffer, found.keybuf, static_cast<size_t>(found.keysize - 4));
  return set(status, 0);
}

int vk_btree_dump_keys(int treenum, int mode, int* status, vk_btree_keydef_t* kd, void* buffer) {
  VK_ENTRY_LOCK();
  vk_btree_key_t search;
  std::memset(&search, 0, sizeof search);
  int keylength = 0;
  if (mode == 1010) {
    if (vk_btree_validate_keydef(kd)) return set(status, VK_BTREE_END);
    vk_btree_build_key(&search, kd);
    std::memcpy(search.keybuf, buffer, static_cast<size_t>(total(kd)));
    keylength = search.keysize;
  }
  vk_btree_key_t found;
  int rc = read_record(treenum, mode, &search, keylength, nullptr, &found);
  if (rc) return set(status, rc);
  vk_btree_build_keydef(kd, &found);
  std::memcpy(buffer, found.keybuf, static_cast<size_t>(found.keysize - 4));
  return set(status, 0);
}

int vk_btree_dump_tree(int treenum) {
  VK_ENTRY_LOCK();
  vk_btree_key_t search, found;
  std::memset(&search, 0, sizeof search);
  int mode = 3, keylength = 0;
  while (read_record(treenum, mode, &search, keylength, nullptr, &found) == 0) {
    dl_trace_buffer("", &found, found.keysize);
    search = found;
    mode = 1010;
    keylength = found.keysize;
  }
  return 0;
}
