// Helpers shared by the units of the compiled-environment reader: key
// definitions, blank-padded tags and search keys, failure fills.
// Internal to api/ea; same threading rule as eavkb.h.
#ifndef VORQUAL_EAVKBINT_H
#define VORQUAL_EAVKBINT_H

#include <cstring>

#include "dlcommon.h"
#include "vksbt.h"

// A key definition of a record of `reclen` bytes, 12 of them the tag.
inline vk_btree_keydef_t ea_vkb_keydef(int owner, int reclen) {
  vk_btree_keydef_t kd;
  kd.owner = static_cast<int16_t>(owner);
  kd.filler = 0;
  kd.keylen = 12;
  kd.datalen = reclen - 12;
  kd.compress_len = reclen;
  return kd;
}

// Copies text into a field of `width` bytes padded with blanks. Bytes below
// 32 become blanks, as the kernel stores them.
inline void ea_vkb_pad(char* field, size_t width, const char* text) {
  size_t n = text ? strnlen(text, width) : 0;
  std::memcpy(field, text, n);
  std::memset(field + n, ' ', width - n);
  for (size_t i = 0; i < width; ++i)
    if (static_cast<unsigned char>(field[i]) < 32) field[i] = ' ';
}

// Fails with error and a buffer text, stamping the location.
inline int ea_vkb_fail(dl::Status* st, int error, int info, const char* text, const char* file,
                       const char* routine, int line) {
  dl_status_fail(st, error, file, routine, line);
  st->info = info;
  dl_status_text(st->buffer, text ? text : "");
  return st->error;
}
#define EA_VKB_FAIL(st, error, info, text) \
  ea_vkb_fail((st), (error), (info), (text), __FILE__, __func__, __LINE__)

struct ea_vkb_env;
struct ea_memmap_tbl_info;
struct ea_memmap_col_info;

// Looks up a table of the map and n of its columns by name; *tbl may be null.
int ea_vkb_lookup_cols(ea_vkb_env* priv, const char* table, const char* const* names, int n,
                       ea_memmap_tbl_info** tbl, ea_memmap_col_info** cols, dl::Status* status);

// A file name shortened for a status buffer.
void ea_vkb_trim_name(const char* name, char* out, size_t size);

#endif
