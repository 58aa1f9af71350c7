// Values of catalogue records: each system-catalogue value is found through
// the environment map, read from its record (or the row's record cache),
// decoded and stored into the working-record field bound to it.
#include <cerrno>
#include <cstring>

#include "dlmem.h"
#include "dlutstr.h"
#include "eavkb.h"
#include "eavkbint.h"

namespace {

constexpr int kMaxLines = 65536;  // a longer chain of lines is a loop in the file

size_t rowkey_len(const char* srchkey) { return srchkey ? std::strlen(srchkey) : 0; }

// Search key: the tag padded to 12, then the row key, then blanks. Returns
// the bytes a read must match: the tag and the row key.
int build_key(char* key, const char* tag, const char* srchkey) {
  std::memset(key, ' ', 12 + EA_VKB_DATA_MAX);
  ea_vkb_pad(key, 12, tag);
  size_t n = rowkey_len(srchkey);
  if (n) std::memcpy(key + 12, srchkey, n);
  return static_cast<int>(12 + n);
}

// Whether a record read by a next-row read still belongs to the walk.
bool same_walk(const ea_vkb_treebuf* rec, const char* key, const char* srchkey) {
  if (std::memcmp(rec->key, key, 12) != 0) return false;
  size_t n = rowkey_len(srchkey);
  return n == 0 || std::memcmp(rec->data, srchkey, n) == 0;
}

// Reads the next line record of a long value: 0, the tree's status, or
// VKSBT_END where the record belongs to another walk.
int next_line(int obj_id, const char* key, int matchlen, const char* srchkey,
              const ea_memmap_col_info* col, ea_vkb_treebuf* rec) {
  int kst = ea_vkb_read_rec(obj_id, EA_VKB_NEXT, key, matchlen, col->env_buffer_length, rec);
  if (kst) return kst;
  return same_walk(rec, key, srchkey) ? 0 : VKSBT_END;
}

// The map entry of a column the file stores; EA_MAP_NOT_VISIBLE for one
// it does not.
int stored_col(ea_connection_status* csb, unsigned char tblno, const char* colname,
               ea_memmap_col_info** col, dl::Status* status) {
  if (ea_map_read_col(tblno, colname, col, csb, EA_CALLER_INTERNAL, status))
    return status->error;
  if ((*col)->visibility & EA_MAP_STORED) return 0;
  status->error = EA_MAP_NOT_VISIBLE;
  return status->error;
}

bool fits(int64_t v, int size) {
  if (size == 1) return v >= -128 && v <= 255;
  if (size == 2) return v >= -32768 && v <= 65535;
  return v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX);
}

void store(void* dest, int size, int index, int64_t v) {
  char* p = static_cast<char*>(dest) + static_cast<ptrdiff_t>(index) * size;
  if (size == 1) {
    uint8_t b = static_cast<uint8_t>(v);
    std::memcpy(p, &b, 1);
  } else if (size == 2) {
    int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
  } else {
    int32_t i = static_cast<int32_t>(v);
    std::memcpy(p, &i, 4);
  }
}

// Decodes one integer of `len` bytes; false for a length that holds none.
bool decode_int(const char* p, int len, int enc, int64_t* v) {
  bool b224 = enc == EA_ENC_B224_LOW || enc == EA_ENC_B224_HIGH;
  if (len == 4) {
    unsigned char b[4];
    std::memcpy(b, p, 4);
    if (enc == EA_ENC_INT_HIGH_BYTE || enc == EA_ENC_B224_HIGH) {
      std::swap(b[0], b[3]);
      std::swap(b[1], b[2]);
    }
    if (b224) {
      *v = static_cast<uint32_t>(ea_vkb_b224_low(reinterpret_cast<char*>(b), 4));
    } else if (enc == EA_ENC_INT_HIGH_BYTE) {
      int32_t i;
      std::memcpy(&i, b, 4);  // the bytes were reversed into host order
      *v = i;
    } else {
      int32_t i;
      std::memcpy(&i, b, 4);
      *v = i;
    }
    return true;
  }
  if (len == 2) {
    if (b224) {
      *v = ea_vkb_b224_low(p, 2);
    } else {
      int16_t s;
      std::memcpy(&s, p, 2);
      *v = s;
    }
    return true;
  }
  if (len == 1) {
    unsigned char b = static_cast<unsigned char>(*p);
    *v = b224 ? b - 32 : b;
    return true;
  }
  return false;
}

int too_wide(dl::Status* status, const char* routine, int line) {
  return ea_vkb_fail(status, EA_VKB_INCONSISTENT, 0, routine, __FILE__, routine, line);
}

}  // namespace

void ea_vkb_encode_num(int32_t num, int datatype, char* out) {
  uint32_t v = static_cast<uint32_t>(num);
  if (datatype == EA_ENC_INT_HIGH_BYTE) {
    for (int i = 3; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xff);
  } else if (datatype == EA_ENC_B224_LOW) {
    ea_vkb_put_b224_low(out, 4, v);
  } else {
    ea_vkb_put_b224_high(out, 4, v);
  }
  // The kernel keeps bytes below 32 as blanks; a key must compare the same.
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(out[i]) < 32) out[i] = ' ';
  out[4] = '\0';
}

int ea_vkb_move_col_int(ea_memmap_col_info* col, const char* buf, void* dest, int dest_size,
                        dl::Status* status) {
  status->clear();
  if (dest_size != 1 && dest_size != 2 && dest_size != 4)
    return too_wide(status, "ea_vkb_move_col_int", __LINE__);
  for (int i = 0; i < col->occurs; ++i) {
    const char* p = buf + col->env_buffer_offset + i * col->envmap_length;
    int64_t v = 0;
    if (!decode_int(p, col->envmap_length, col->envmap_datatype, &v)) continue;
    if (!fits(v, dest_size)) return too_wide(status, "ea_vkb_move_col_int", __LINE__);
    store(dest, dest_size, i, v);
  }
  return 0;
}

int ea_vkb_move_xref_int(ea_memmap_xref* xref, const char* buf, void* dest, int dest_size,
                         dl::Status* status) {
  status->clear();
  if (dest_size != 1 && dest_size != 2 && dest_size != 4)
    return too_wide(status, "ea_vkb_move_xref_int", __LINE__);
  for (int i = 0; i < xref->env_buffer_num_count; ++i) {
    const char* p = buf + xref->env_buffer_num_offset + i * xref->env_buffer_num_length;
    int len = xref->env_buffer_num_length;
    if (len != 1 && len != 2 && len != 4) continue;
    int64_t v = static_cast<uint32_t>(ea_vkb_b224_low(p, len));
    if (!fits(v, dest_size)) return too_wide(status, "ea_vkb_move_xref_int", __LINE__);
    store(dest, dest_size, i, v);
  }
  return 0;
}

int ea_vkb_read_rec(int obj_id, int mode, const char* key, int matchlen, int datalen,
                    ea_vkb_treebuf* buf) {
  vk_btree_keydef_t kd = ea_vkb_keydef(1, datalen + 12);
  int kst = 0;
  vk_btree_read_key(obj_id, mode, &kst, key, matchlen, &kd, buf);
  return kst;
}

int* ea_vkb_expand_array(int* array, int* num_slots, int slot_incr) {
  if (slot_incr < 0 || *num_slots < 0) return nullptr;
  size_t n = static_cast<size_t>(*num_slots) + static_cast<size_t>(slot_incr);
  auto* grown = static_cast<int*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, n ? n : 1, sizeof(int), 8, __FILE__, __LINE__));
  if (!grown) return nullptr;
  if (array && *num_slots)
    std::memcpy(grown, array, sizeof(int) * static_cast<size_t>(*num_slots));
  if (array) dl_mem_ifree(DL_MEM_DATA_HANDLE, array, __FILE__, __LINE__);
  *num_slots += slot_incr;
  return grown;
}

int ea_vkb_get_multi_line_col(int obj_id, const char* srchkey, ea_memmap_col_info* col,
                              void* dest, int dest_size, dl::Status* status) {
  status->clear();
  static const char kRoutine[] = "ea_vkb_get_multi_line_col";
  if (dest_size < 1) return too_wide(status, kRoutine, __LINE__);
  char* out = static_cast<char*>(dest);
  out[0] = '\0';
  char key[12 + EA_VKB_DATA_MAX];
  int matchlen = build_key(key, col->env_key, srchkey);
  ea_vkb_treebuf rec;
  if (ea_vkb_read_rec(obj_id, 1, key, matchlen, col->env_buffer_length, &rec)) return 0;
  // The value has envmap_length bytes, so its lines are known in advance;
  // a longer chain is a damaged file, not a value to cut.
  int max_lines = (col->envmap_length + EA_VKB_LINE_LEN - 1) / EA_VKB_LINE_LEN;
  if (max_lines < 1) max_lines = 1;
  size_t cap = static_cast<size_t>(max_lines) * EA_VKB_LINE_LEN + 1;
  auto* work = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, cap, 1, __FILE__, __LINE__));
  if (!work) return DL_NOMEM(status, "buf realloc", cap);
  size_t total = 0;
  int lines = 0;
  int rc = 0;
  for (;;) {
    std::memcpy(work + total, rec.data + col->env_buffer_offset, EA_VKB_LINE_LEN);
    total += EA_VKB_LINE_LEN;
    ++lines;
    int32_t next = ea_vkb_b224_low(rec.data + col->env_buffer_offset + EA_VKB_LINE_LEN, 4);
    if (next == 0) break;
    if (lines >= max_lines) {
      rc = EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, kRoutine);
      break;
    }
    int kst = next_line(obj_id, key, matchlen, srchkey, col, &rec);
    if (kst) {
      rc = EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, kst, kRoutine);
      break;
    }
  }
  if (!rc) {
    size_t len = total < static_cast<size_t>(col->envmap_length) ? total
                                                                   : static_cast<size_t>(col->envmap_length);
    work[len] = '\0';
    if (col->envmap_datatype == EA_ENC_TEXT && dl_trim(work, len + 1) < 0)
      rc = EA_VKB_FAIL(status, EA_VKB_INCONSISTENT, 0, kRoutine);
    else if (col->envmap_datatype == EA_ENC_TEXT)
      len = std::strlen(work);
    if (!rc && len >= static_cast<size_t>(dest_size))
      rc = EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, kRoutine);
    if (!rc) std::memcpy(out, work, len + 1);
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
  return rc;
}

int ea_vkb_get_map_varsize_col(ea_connection_status* csb, int obj_id, const char* colname,
                               ea_vkb_wksht_xref* w_xref, int mem_handle, unsigned char tblno,
                               const char* srchkey, dl::Status* status) {
  status->clear();
  ea_memmap_col_info* col = nullptr;
  if (stored_col(csb, tblno, colname, &col, status)) return status->error;
  if (!w_xref || !w_xref->w_member) return 0;
  char key[12 + EA_VKB_DATA_MAX];
  int matchlen = build_key(key, col->env_key, srchkey);
  ea_vkb_treebuf rec;
  if (ea_vkb_read_rec(obj_id, 1, key, matchlen, col->env_buffer_length, &rec)) return 0;
  char* work = nullptr;
  size_t total = 0;
  int rc = 0;
  for (int lines = 0;; ++lines) {
    if (lines >= kMaxLines) {
      rc = EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_map_varsize_col");
      break;
    }
    size_t want = total + EA_VKB_LINE_LEN + 1;
    auto* grown = static_cast<char*>(
        dl_mem_irealloc(DL_MEM_DATA_HANDLE, work, want, 1, __FILE__, __LINE__));
    if (!grown) {
      rc = DL_NOMEM(status, "buf realloc", want);
      break;
    }
    work = grown;
    std::memcpy(work + total, rec.data + col->env_buffer_offset, EA_VKB_LINE_LEN);
    total += EA_VKB_LINE_LEN;
    work[total] = '\0';
    if (ea_vkb_b224_low(rec.data + col->env_buffer_offset + EA_VKB_LINE_LEN, 4) == 0) break;
    int kst = next_line(obj_id, key, matchlen, srchkey, col, &rec);
    if (kst) {
      rc = EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, kst, "ea_vkb_get_map_varsize_col");
      break;
    }
  }
  if (!rc && col->envmap_datatype == EA_ENC_TEXT && dl_trim(work, total + 1) < 0)
    rc = EA_VKB_FAIL(status, EA_VKB_INCONSISTENT, 0, "ea_vkb_get_map_varsize_col");
  if (!rc) {
    size_t len = std::strlen(work);
    int h = mem_handle ? mem_handle : DL_MEM_DATA_HANDLE;
    auto* copy = static_cast<char*>(dl_mem_imalloc(h, len + 1, 1, __FILE__, __LINE__));
    if (!copy) {
      rc = DL_NOMEM(status, "dlbuf", len + 1);
    } else {
      std::memcpy(copy, work, len + 1);
      std::memcpy(w_xref->w_member, &copy, sizeof copy);
    }
  }
  if (work) dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
  return rc;
}

int ea_vkb_get_map_col(ea_connection_status* csb, int obj_id, const char* colname,
                       ea_vkb_wksht_xref* w_xref, unsigned char tblno, const char* srchkey,
                       int mode, int btree_keys, char* envkeys, ea_vkb_treebuf* env_buf,
                       dl::Status* status) {
  static const char kRoutine[] = "ea_vkb_get_map_col";
  status->clear();
  ea_memmap_col_info* col = nullptr;
  if (stored_col(csb, tblno, colname, &col, status)) return status->error;
  if (!w_xref || !w_xref->w_member) return 0;
  if (col->envmap_length > EA_VKB_LINE_LEN)
    return ea_vkb_get_multi_line_col(obj_id, srchkey, col, w_xref->w_member, w_xref->size,
                                     status);
  if (!env_buf) return DL_NULL_ARG(status, "env_buf");
  char key[12 + EA_VKB_DATA_MAX];
  int matchlen = build_key(key, col->env_key, srchkey);
  const ea_vkb_treebuf* rec = nullptr;
  if (mode == EA_VKB_CACHED) {
    int free_slot = -1;
    for (int i = 0; i < btree_keys && !rec; ++i) {
      char* tag = envkeys + 12 * i;
      if (tag[0] == '\0') {
        if (free_slot < 0) free_slot = i;
      } else if (std::memcmp(tag, key, 12) == 0) {
        rec = &env_buf[i];
      }
    }
    if (!rec) {
      if (free_slot < 0) return EA_VKB_FAIL(status, EA_MAP_NOT_FOUND, 0, "btree keys array overflow");
      if (ea_vkb_read_rec(obj_id, 1, key, matchlen, col->env_buffer_length, &env_buf[free_slot]))
        return EA_VKB_FAIL(status, VKSBT_NOT_FOUND, 0, kRoutine);
      std::memcpy(envkeys + 12 * free_slot, key, 12);
      rec = &env_buf[free_slot];
    }
  } else {
    int kst = ea_vkb_read_rec(obj_id, mode, key, matchlen, col->env_buffer_length, env_buf);
    if (kst) return EA_VKB_FAIL(status, mode == EA_VKB_NEXT ? VKSBT_END : VKSBT_NOT_FOUND, 0,
                                kRoutine);
    if (mode == EA_VKB_NEXT && !same_walk(env_buf, key, srchkey))
      return EA_VKB_FAIL(status, VKSBT_END, 0, kRoutine);
    if (btree_keys > 0 && envkeys) std::memcpy(envkeys, key, 12);
    rec = env_buf;
  }
  int enc = col->envmap_datatype;
  void* field = w_xref->w_member;
  if (enc >= EA_ENC_BYTES && enc <= EA_ENC_B224_HIGH) {
    // Working-record fields hold one value; more would run past them.
    if (col->occurs > 1) return too_wide(status, kRoutine, __LINE__);
    return ea_vkb_move_col_int(col, rec->data, field, w_xref->size, status);
  }
  long n = static_cast<long>(col->occurs) * col->envmap_length;
  long room = enc == EA_ENC_TEXT ? w_xref->size - 1L : w_xref->size;
  if (w_xref->size <= 0 || n > room) return too_wide(status, kRoutine, __LINE__);
  std::memcpy(field, rec->data + col->env_buffer_offset, static_cast<size_t>(n));
  if (enc == EA_ENC_TEXT) {
    static_cast<char*>(field)[n] = '\0';
    if (dl_trim(static_cast<char*>(field), static_cast<size_t>(w_xref->size)) < 0)
      return EA_VKB_FAIL(status, EA_VKB_INCONSISTENT, 0, kRoutine);
  }
  return 0;
}
