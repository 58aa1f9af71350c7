// Simple B-tree calls: plain keyed files of records (owner, key part, data
// part) on stand-alone trees, for the catalogue and the environment compiler.
// Every call takes the kernel lock; a tree number is valid from open to close.
#ifndef VORQUAL_VKSBT_H
#define VORQUAL_VKSBT_H

#include <cstddef>
#include <cstdint>

enum vk_btree_owners {
  VK_BTREE_OWNER_SELF = 0,
  VK_BTREE_OWNER_DC = 1,
  VK_BTREE_OWNER_KTL = 2,
  VK_BTREE_OWNER_KT = 3,
  VK_BTREE_OWNER_MAX = 4
};

// A key's total length is at most 254 bytes, its 4-byte header included.
constexpr int VK_BTREE_RECORD_MAX = 250;

struct vk_btree_keydef_t {
  int16_t owner;     // one of vk_btree_owners
  int16_t filler;    // 0
  int keylen;        // key part, 2 or more
  int datalen;       // data part, 0 or more
  int compress_len;  // leading bytes of the record that are its text part
};

// The record as stored in the tree.
struct vk_btree_key_t {
  uint8_t keysize;       // keylen + datalen + 4
  uint8_t leading_char;  // compress_len + 4
  int16_t owner;         // host byte order
  uint8_t keybuf[250];   // key part, then data part
  uint8_t filler[2];
};
static_assert(sizeof(vk_btree_key_t) == 256, "stored record is 256 bytes");
static_assert(offsetof(vk_btree_key_t, owner) == 2, "owner at bytes 2-3");
static_assert(offsetof(vk_btree_key_t, keybuf) == 4, "record bytes from byte 4");

enum vk_btree_status {
  VK_BTREE_BAD_NAME = 4501,
  VK_BTREE_OPEN_FAILED = 4502,
  VK_BTREE_TOO_LONG = 4505,
  VK_BTREE_BAD_KEYLEN = 4506,
  VK_BTREE_BAD_DATALEN = 4507,
  VK_BTREE_BAD_COMPRESS = 4508,
  VK_BTREE_DUPLICATE = 4509,
  VK_BTREE_ADD_FAILED = 4510,
  VK_BTREE_BAD_MATCHLEN = 4511,
  VK_BTREE_END = 4513,
  VK_BTREE_START = 4514,
  VK_BTREE_NOT_FOUND = 4515,
  VK_BTREE_DELETE_FAILED = 4516,
  VK_BTREE_BAD_OWNER = 4517,
  VK_BTREE_ACCESS_DENIED = 4518,
  VK_BTREE_NOT_A_TREE = 4519,
  VK_BTREE_KERNEL = 8000  // + kernel code
};

extern "C" {

int vk_btree_open(char* name, const char* options, int* status, int* treenum);
int vk_btree_close(int treenum, int* status);
int vk_btree_add_key(int treenum, int* status, const void* key, const void* data,
                     const vk_btree_keydef_t* keydef);
int vk_btree_delete_key(int treenum, int* status, const void* key, const void* data,
                        const vk_btree_keydef_t* keydef);
int vk_btree_update_key(int treenum, int* status, const void* key, const void* data,
                        const void* newdata, const vk_btree_keydef_t* keydef);
int vk_btree_read_key(int treenum, int mode, int* status, const void* key, int matchlen,
                      const vk_btree_keydef_t* keydef, void* buffer);
int vk_btree_dump_keys(int treenum, int mode, int* status, vk_btree_keydef_t* keydef,
                       void* buffer);
int vk_btree_dump_tree(int treenum);
int vk_btree_build_key(vk_btree_key_t* key, const vk_btree_keydef_t* keydef);
int vk_btree_build_keydef(vk_btree_keydef_t* keydef, const vk_btree_key_t* key);
int vk_btree_validate_keydef(const vk_btree_keydef_t* keydef);

}  // extern "C"

#endif
