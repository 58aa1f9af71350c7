// Keyed get and find: dbiget reads one key of an open base by table and key
// name or number, dbifind the same for keyword keys, and lookup resolves
// names through the root's hashed name directories.
#include <cstdio>

#include "vkconv.h"
#include "vkfind.h"
#include "vktrace.h"

using namespace vk;
using namespace vkr;

namespace {

constexpr int kChainLimit = 65536;  // a damaged chain never loops forever
constexpr int kSearchKey = 256;     // search key buffer
constexpr int kKindNoXlate = 6;     // equal, value already translated

// Root length in words of the open base whose root holds `p`, 0 when none.
long root_words_holding(const void* p) {
  for (int i = 0; i < open_dbs; ++i) {
    const int16_t* bcb = lcb_addr[i];
    const uint8_t* root = vk_bcb_root(bcb);
    long bytes = vk_bcb_u32(bcb, VK_BCB_MAPLEN);
    const auto* q = static_cast<const uint8_t*>(p);
    if (root && q >= root && q < root + bytes) return (root + bytes - q) / 2;
  }
  return 0;
}

// Name lookup in a directory of `limit` words (0: not known, trust it).
int lookup_in(const int16_t* dir, long limit, char* name, int* length) {
  int n = 0;
  int max = length ? *length : 0;
  for (; n < max; ++n) {
    auto c = static_cast<uint8_t>(name[n]);
    if (c <= 0x20 || c == ';') break;
    if (c > 0x60) name[n] = static_cast<char>(c - 0x20);
  }
  if (length) *length = n;
  if (!dir || n == 0) return 0;
  char area[33] = {0};
  std::memcpy(area, name, static_cast<size_t>(std::min(n, 32)));
  int h = hash_(area);
  if (limit && limit < 128) return 0;
  auto b = static_cast<uint16_t>(dir[h]);
  const auto* entries = reinterpret_cast<const uint8_t*>(dir) + 256;
  const auto* offsets = reinterpret_cast<const uint16_t*>(entries);
  long area_bytes = limit ? (limit - 128) * 2 : 0x7fffffffL;
  for (int steps = 0; b != 0 && steps < kChainLimit; ++steps) {
    if (2L * b + 2 > area_bytes) return 0;
    int start = offsets[b - 1];
    int end = offsets[b];
    if (end < start + 2 || end > area_bytes) return 0;
    if (end - start == n + 2 && std::memcmp(entries + start, name, static_cast<size_t>(n)) == 0)
      return b;
    b = static_cast<uint16_t>((entries[end - 2] << 8) | entries[end - 1]);
  }
  return 0;
}

}  // namespace

namespace vkr {

RootView root_view(const int16_t* bcb) {
  RootView v;
  const uint8_t* root = vk_bcb_root(bcb);
  const auto* h = reinterpret_cast<const vk_root_header*>(root);
  v.w = reinterpret_cast<const int16_t*>(root);
  v.words = std::min<long>(vk_bcb_u32(bcb, VK_BCB_MAPLEN), vk_root_length(h->length)) / 2;
  v.flags = h->flags;
  return v;
}

// Name directory at root word `dirword`, with its room in words.
int lookup_dir(const RootView& r, int dirword, char* name, int* length) {
  long off = r.uword(dirword);
  const int16_t* dir = r.at(off, 128);
  if (!dir) {
    lookup_in(nullptr, 0, name, length);
    return 0;
  }
  return lookup_in(dir, r.words - off, name, length);
}

// The table entry of table `t`, null when none.
const int16_t* find_table(const RootView& r, int t) {
  long e = r.uword(13);
  int n = r.uword(15);
  for (int i = 0; i < n; ++i) {
    const int16_t* te = r.at(e, 6);
    if (!te) return nullptr;
    int len = te[1];
    if (len < 6 || !r.at(e, len)) return nullptr;
    if ((static_cast<uint16_t>(te[0]) >> 4) == t) return te;
    e += len;
  }
  return nullptr;
}

int key_words(const int16_t* k) { return 5 + 2 * (k[4] & 0xff) + ((k[4] >> 8) & 0xff); }

// The key entry of table entry `te` with number `num` (local or external
// numbering); key number 0 selects the first key of type 3.
const int16_t* find_key(const int16_t* te, int num, bool local) {
  const int16_t* end = te + te[1];
  const int16_t* k = te + 6;
  for (int i = 0; i < te[5]; ++i) {
    if (k + 5 > end) return nullptr;
    int words = key_words(k);
    if (k + words > end) return nullptr;
    if (num == 0 ? ((k[3] >> 12) & 0xf) == 3 : (local ? k[1] : k[0]) == num) return k;
    k += words;
  }
  return nullptr;
}

// Place (1-based) of `name` in the composite-key name list, 0 when absent.
int composite_place(const RootView& r, const char* name, int n) {
  long off = r.uword(14);
  if (off == 0 || !r.at(off, 1)) return 0;
  int count = r.uword(off);
  const auto* p = reinterpret_cast<const uint8_t*>(r.w + off + 1);
  const auto* end = reinterpret_cast<const uint8_t*>(r.w + r.words);
  for (int k = 1; k <= count; ++k) {
    if (p >= end) return 0;
    int len = *p;
    if (p + 1 + len > end) return 0;
    if (len == n && std::memcmp(p + 1, name, static_cast<size_t>(n)) == 0) return k;
    p += 1 + len;
  }
  return 0;
}

}  // namespace vkr

namespace {

using namespace vkr;

// An identification field: a name (first word above 8000) or a number.
bool is_name(const short* f) { return static_cast<uint16_t>(f[0]) > 8000; }

struct Decoded {
  int kind = 0;      // 1..6, or 10/11/12 sequential
  int length = 0;    // comparison length in bytes, -1: whole value, -2: whole key
  bool utility = false, direct = false, local = false;
};

int decode_mode(int mode, Decoded* d) {
  int v = mode < 0 ? -mode : mode;
  if (v > 10000) {
    v -= 10000;
    d->utility = d->direct = true;
  }
  if (v > 2000) {
    v -= 2000;
    d->local = true;
  }
  if (v > 1000) {
    v -= 1000;
    d->direct = true;
  }
  if (v >= 90 && v <= 92) {
    d->kind = v - 80;
    return 0;
  }
  d->kind = v / 100;
  int len = v % 100;
  if (d->kind < 1 || d->kind > 6) return -300;
  if (len == 0)
    d->length = mode > 0 ? -1 : -2;
  else
    d->length = (mode > 0 ? 2 * len : len) + 4;
  return 0;
}

// Builds the search key from the caller's native value (null: zeros) and
// the suffix bytes behind it. *value_len receives the length without the
// suffix. 0 or -302 when the key would not fit.
int build_key(const RootView& r, const int16_t* k, int ktype, int kind, int suffix,
              const uint8_t* val, uint8_t* key, int* value_len) {
  std::memset(key, 0, kSearchKey);
  int at = 4;
  int textend = 4;
  bool binary = ktype != 0;
  int p = 0;
  int comps = k[4] & 0xff;
  for (int c = 0; c < comps; ++c) {
    int type = (k[6 + 2 * c] >> 12) & 0xf;
    int len = k[6 + 2 * c] & 0xff;
    if (at + len > VK_KEY_MAX) return -302;
    if (val) std::memcpy(key + at, val + p, static_cast<size_t>(len));
    int used = len;
    if (type != 0) used = bin_internal(reinterpret_cast<char*>(key + at), type, len);
    if (type & 7) binary = true;
    bool text = type == 0 || type == 8;
    if (text && !(k[3] & 0x40) && kind != kKindNoXlate && used > 0) {
      char tmp[kSearchKey];
      std::memcpy(tmp, key + at, static_cast<size_t>(used));
      translate(tmp, reinterpret_cast<char*>(key + at), used,
                reinterpret_cast<const char*>(r.w));
    }
    if (!binary) textend += len;
    at += len;
    p += len;
  }
  if (k[3] & 0x10)
    while ((at & 3) != 0) key[at++] = 0;
  *value_len = at;
  if (at + suffix > VK_KEY_MAX) return -302;
  if (val) std::memcpy(key + at, val + p, static_cast<size_t>(suffix));
  at += suffix;
  key[0] = static_cast<uint8_t>(at);
  key[1] = static_cast<uint8_t>(std::min(textend, at));
  return 0;
}

// The work of dbiget after the base control block is known; 0 or a code.
// Sets *handed when the call went to the data base (status word 0 = 1).
int get_body(int16_t* bcb, short* base, short* table, int mode, short* status, short* itemlist,
             short* buffer, short* itemval, bool tagged, bool* handed) {
  if (bcb[VK_BCB_ID] == 0) return -301;
  if (bcb[VK_BCB_OPTIONS] & VK_OPT_NOGET) return -701;
  Decoded d;
  int rc = decode_mode(mode, &d);
  if (rc) return rc;
  RootView r = root_view(bcb);
  int n = (qvl_cntl & 1) ? 32 : 16;
  if (!table) return -301;
  int tnum = static_cast<uint16_t>(table[0]);
  if (is_name(table)) {
    int len = n;
    tnum = lookup_dir(r, 8, reinterpret_cast<char*>(table), &len);
  }
  const int16_t* te = find_table(r, tnum);
  if (!te) return -301;

  short* ident = tagged ? itemlist : reinterpret_cast<short*>(reinterpret_cast<char*>(table) + n);
  if (!ident) return -303;
  int num = static_cast<uint16_t>(ident[0]);
  bool by_name = false;
  bool local = !(r.flags & VK_BASE_EXTERNAL) || d.local;
  char name[33] = {0};
  int name_len = 0;
  if (ident[0] == 0x2020) {
    num = 0;
  } else if (is_name(ident)) {
    by_name = true;
    name_len = n;
    num = lookup_dir(r, 6, reinterpret_cast<char*>(ident), &name_len);
    std::memcpy(name, ident, static_cast<size_t>(name_len));
    local = false;
  }
  const int16_t* k = nullptr;
  if (te[5] == 1 && te[1] >= 11 && ((te[9] >> 12) & 0xf) == 3) {
    k = find_key(te, 0, local);
  } else {
    if (!by_name || num != 0) k = find_key(te, num, local);
    if (!k && by_name && num <= 4999) {
      int place = composite_place(r, name, name_len);
      if (place) k = find_key(te, 5000 + place, false);
    }
  }
  if (!k) return -303;
  int ktype = (k[3] >> 12) & 0xf;
  bool keyword = ktype == 1 || ktype == 2;
  if (keyword != tagged) return -305;
  _vorqual = 0;
  if (open_tree(k[2])) return 257;

  for (int i = 0; i <= 11; ++i) status[i] = 0;
  if (!(k[3] & 0x40)) status[11] = VK_XLATED_MARK;

  int tflags = te[0] & 0xf;
  int r_len = te[4] & 0x3f;
  if (r_len == 0) r_len = 4;
  int s_len = te[3] & 0xff;
  bool si_key = k[3] & 0x04;
  bool no_rid = r.flags & VK_BASE_NO_RID;
  int suffix = 4;
  bool idfile = false;
  if (ktype != 0 && !si_key) {
    suffix = no_rid ? 0 : r_len;
  } else if ((k[3] & 0x08) || (tflags & 0x08)) {
    suffix = (!(tflags & 0x04) && no_rid) ? s_len : r_len;
  } else {
    suffix = 4;
    idfile = (tflags & 0x03) && !tagged;
  }
  vk_diag("id_type %d idlgth %d rowid_lgth %d silgth %d  %s", (k[3] >> 10) & 3, suffix, r_len,
          s_len, idfile ? "QVL ID appended\n" : "\n");

  static uint8_t key[kSearchKey + 16];
  int complen = 0;
  bool sequential = d.kind >= 10;
  bool positioned = c_blk && *c_blk;
  if (!sequential || (d.kind != 12 && !positioned)) {
    int value_len = 0;
    rc = build_key(r, k, ktype, d.kind, suffix, reinterpret_cast<const uint8_t*>(itemval), key,
                   &value_len);
    if (rc) return rc;
    if (sequential) {
      // No position: the first (90) or last (91) key under this key's header.
      complen = 4;
      d.kind = d.kind == 10 ? 3 : 5;
    } else {
      complen = d.length == -1 ? value_len : d.length == -2 ? key[0] : d.length;
      if (complen > key[0]) return -302;
    }
  }
  int gkind = d.kind == kKindNoXlate ? 1 : d.kind;
  static uint8_t found[kSearchKey + 16];
  rc = getkey(gkind, complen, key, found);
  if (rc) return rc;

  // Back to native form.
  int at = 4;
  int comps = k[4] & 0xff;
  for (int c = 0; c < comps && at < found[0]; ++c) {
    int type = (k[6 + 2 * c] >> 12) & 0xf;
    int len = k[6 + 2 * c] & 0xff;
    if (at + len > found[0]) break;
    bin_native(reinterpret_cast<char*>(found + at), type, len);
    at += len;
  }
  int klen = found[0];
  uint32_t id = 0;
  int data_len = klen - 4 - (si_key ? 4 : 0);
  if (suffix == 4 && klen >= 8) {
    id = vk_get_be32(found + klen - 4);
    std::memcpy(found + klen - 4, &id, 4);
  }
  if (idfile) {
    vk_diag("QVL ID: %d\n", static_cast<int>(id));
    vk_fpart fp = vk_fpart_of(bcb);
    int kt = 0, idf = 0;
    if (vk_fp_table_file(fp, tnum, &kt, &idf) != 0) return 357;
    uint8_t got[256];
    int want;
    long off;
    int missing;
    if ((tflags & 7) == 5) {
      want = r_len;
      off = (static_cast<long>(id) - 1) * r_len;
      missing = 355;
    } else if (!si_key || (tflags & 0x02)) {
      int x = (tflags & 0x02) ? r_len + s_len : s_len;
      want = (tflags & 0x02) ? r_len : s_len;
      off = static_cast<long>(id) * x - want;
      missing = 357;
    } else {
      want = 0;
      off = 0;
      missing = 0;
    }
    if (want > 0) {
      if (want > static_cast<int>(sizeof got) || off < 0 || klen - 4 + want > kSearchKey)
        return missing;
      int n_read = read_tree(idf, got, want, off);
      open_tree(k[2]);
      if (n_read < want) return missing;
      std::memcpy(found + klen - 4, got, static_cast<size_t>(want));
      klen = klen - 4 + want;
      data_len = want;
      std::memcpy(&id, got, 4 <= want ? 4 : static_cast<size_t>(want));
      if (qvl_test) {
        for (int i = 0; i < klen; i += 4) std::fprintf(stderr, "%08x ", vk_get_be32(found + i));
        std::fputc('\n', stderr);
      }
    }
  }
  bool recno = (tflags & 0x04) || (!no_rid && (tflags & 0x01 || tflags & 0x08)) ||
               (k[3] & 0x08) || ktype == 3;
  if (!tagged && recno) vk_diag("Rec # %d\n", static_cast<int>(id));

  if (d.direct) {
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    if (!out) return -302;
    int n_bytes = klen - 4;
    if (d.utility) {
      int32_t pos[2] = {c_blk ? *c_blk : 0, qvl_posn};
      std::memcpy(out, pos, 8);
      out += 8;
    }
    std::memcpy(out, found + 4, static_cast<size_t>(n_bytes));
    status[1] = static_cast<int16_t>(data_len);
    if (suffix == 4 || idfile) std::memcpy(status + 2, &id, 4);
    return 0;
  }
  *handed = true;
  if (tagged) {
    short m = 1;
    dbfind(base, table, &m, status, itemlist, reinterpret_cast<short*>(found + 4));
  } else {
    short m = recno ? 4 : 7;
    dbget(base, table, &m, status, itemlist, buffer, reinterpret_cast<short*>(found + 4));
  }
  return 0;
}

}  // namespace

extern "C" {

int lookup(const int16_t* directory, const void* /*second*/, char* name, int* length) {
  VK_ENTRY_LOCK();
  if (!name || !length) return 0;
  return lookup_in(directory, directory ? root_words_holding(directory) : 0, name, length);
}

int dbiget(short* base, short* table, short* mode, short* status, short* itemlist, short* buffer,
           short* itemval) {
  VK_ENTRY_LOCK();
  if (!status) return VK_FAIL;
  if (Vk_dbg) dbiget_entrance(base, table, mode, status, itemlist, buffer, itemval);
  status[VK_ST_CODE] = 0;
  _vorqual = 0;
  static const char kTag[VK_FIND_TAG_LEN] = {'p', 'W', 'e', 'Z', 0};
  bool tagged = std::memcmp(status, kTag, VK_FIND_TAG_LEN) == 0;
  int m = mode ? mode[0] : 0;
  int16_t* bcb = base ? ilcb_link(base[0]) : nullptr;
  int code = 0;
  bool handed = false;
  if (!bcb) {
    code = 397;
  } else if (m >= 1 && m <= 8) {
    dbget(base, table, mode, status, itemlist, buffer, itemval);
    handed = true;
  } else {
    code = get_body(bcb, base, table, m, status, itemlist, buffer, itemval, tagged, &handed);
  }
  if (code) vk_status_finish(status, code);
  if (Vk_dbg) dbiget_exit(base, table, mode, status, itemlist, buffer, itemval);
  return status[VK_ST_COND];
}

int dbifind(short* base, short* table, short* mode, short* status, short* key, short* keyval) {
  VK_ENTRY_LOCK();
  if (!status) return VK_FAIL;
  if (Vk_dbg) dbifind_entrance(base, table, mode, status, key, keyval);
  status[VK_ST_CODE] = 0;
  int m = mode ? mode[0] : 0;
  if (m >= 1 && m <= 89) {
    dbfind(base, table, mode, status, key, keyval);
    status[VK_ST_COND] = 1;
  } else {
    std::memcpy(status, "pWeZ", 5);
    dbiget(base, table, mode, status, key, keyval, keyval);
    int16_t& c = status[VK_ST_CODE];
    if (status[VK_ST_COND] != 0 && c != 0) c = static_cast<int16_t>(c > 0 ? c - 100 : c + 100);
  }
  if (Vk_dbg) dbifind_exit(base, table, mode, status, key, keyval);
  return status[VK_ST_COND];
}

}  // extern "C"
