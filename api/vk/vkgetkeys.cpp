// dbigetkeys: lists, counts and aggregates the keys of one key of an open
// base between a start and a stop value, with masks (qualified-list
// restriction, entry shapes, multiple values, samples, grouping) and group
// filters; a listing that fills the caller's buffer continues in mode 11.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlfile.h"
#include "dlsignal.h"
#include "vkconv.h"
#include "vkkeys.h"
#include "vktrace.h"

using namespace vk;

namespace {

constexpr int kMaxIdBatch = 4096;  // qvlids holds this many record numbers

// Where a listing stopped, for its mode 11 continuation.
struct Resume {
  short base = 0;            // base id of the last call (cur_base)
  int tree = 0;
  bool valid = false;
  uint8_t key[VK_KEYBUF_SIZE] = {0};  // first key not yet delivered
  int vindex = 0;            // multiple value in progress (pqval_sv)
  bool sample_done = false;
};
Resume rs;

// ---- key walk

uint8_t walk_key[VK_KEYBUF_SIZE + 8];

}  // namespace

int vk_kl_first(const uint8_t* key, int len, uint8_t* out) {
  // The header check of the keyed read is the listing's own business: the
  // stop test decides where a range ends.
  int saved = _vorqual;
  _vorqual = 1;
  int rc = getkey(3, len, key, out);
  _vorqual = saved;
  return rc;
}

int vk_kl_next(uint8_t* out) {
  int rc = getkey(1010, 0, nullptr, out);
  if (rc == 0 && dl_sys_poll_interrupt(0) > 0) return 201;
  return rc;
}

bool vk_kl_past(const vk_klist& L, const uint8_t* key) {
  return L.stoplen > 0 && std::memcmp(key, L.stop, static_cast<size_t>(L.stoplen)) > 0;
}

uint32_t vk_kl_rid(const uint8_t* key) {
  return key[0] >= 8 ? vk_get_be32(key + key[0] - 4) : 0;
}

namespace {

uint32_t qualified_limit = 0;  // ids beyond the qualified-list bitmap

}  // namespace

bool vk_kl_qualifies(const vk_klist& L, const uint8_t* key) {
  if (!L.qualified) return true;
  uint32_t id = vk_kl_rid(key);
  if (id == 0 || !qvl_idmap || id > qualified_limit) return false;
  return vkf_bit_test(qvl_idmap, id);
}

void vk_getkeys_forget(const int16_t* bcb) {
  if (bcb && rs.base == (bcb[VK_BCB_ID] & 0x3fff)) rs = Resume();
}

namespace {

// ---- argument checks

int parse_mask(vk_klist& L, const short* mask) {
  key_mask[0] = 0;
  if (!mask || mask[0] <= 0) return 0;
  if (mask[0] > VKM_MAX_ENTRIES) return -306;
  const short* m = mask + 1;
  auto keep = [&](int code, int value, int extra) {
    int i = key_mask[0]++;
    key_mask[1 + 4 * i] = static_cast<int16_t>(code);
    key_mask[2 + 4 * i] = static_cast<int16_t>(value);
    key_mask[3 + 4 * i] = static_cast<int16_t>(extra);
    key_mask[4 + 4 * i] = 0;
  };
  for (int e = 0; e < mask[0]; ++e) {
    int code = static_cast<uint16_t>(m[0]);
    if (code < 128) {
      keep(code, m[1], 0);
      L.naggs++;
      m += 2;
    } else if (code == VKM_QUALIFIED || (code >= VKM_IDS_ONLY && code <= 151)) {
      L.qualified = true;
      if (code >= VKM_IDS_ONLY) {
        L.qshape = code - 131;
        L.qlen = m[1];
      }
      keep(VKM_QUALIFIED, 0, m[1]);
      m += 2;
    } else if (code == VKM_COUNTBY) {
      keep(code, m[1], 0);
      L.countby = std::max(L.countby, static_cast<int>(m[1]));
      m += 2;
    } else if (code == VKM_KEEP) {
      keep(code, m[1], 0);
      m += 2;
    } else if (code == VKM_SORT) {
      int n = m[1];
      if (n > 32 || n < 0) return -322;
      for (int i = 0; i < n; ++i) {
        L.sortp[L.nsort][0] = m[2 + 2 * i];
        L.sortp[L.nsort][1] = m[3 + 2 * i];
        L.nsort++;
      }
      L.explicit_sort = n > 0;
      m += 2 + 2 * n;
    } else if (code == VKM_DISTINCT) {
      L.distinct = true;
      L.doff = m[1];
      L.dlen = m[2];
      keep(code, m[1], m[2]);
      m += 3;
    } else if (code == VKM_VALUES) {
      L.nvals = m[1];
      L.vallen = m[2];
      m += 3;
    } else if (code == VKM_COLUMNS) {
      m += 2 + std::max(0, static_cast<int>(m[1]));
    } else if (code == VKM_SAMPLE) {
      L.sample = m[1] > 0;
      L.sample_p = m[1];
      L.sample_s = m[2];
      m += 3;
    } else if (code == VKM_MULTICOL) {
      int n = m[1];
      if (n > 64 || n < 0) return -328;
      L.ncols = n;
      for (int i = 0; i < n; ++i) L.cols[i] = m[2 + i];
      m += 2 + n;
    } else {
      // 137-139, and codes above 151 whose entry shape would fall into the
      // range the scan keeps for identifier translation.
      return -320;
    }
  }
  return 0;
}

int check_filter(const short* filter, int count) {
  qvl_agfilter = nullptr;
  if (!filter || filter[0] <= 0) return 0;
  for (int i = 0; i < filter[0]; ++i) {
    int op = filter[1 + 3 * i];
    // Ranking is not built: a ranking entry would pass every group and
    // return an empty ranking, so it is refused outright.
    if (op == 16 || op == 17) return -331;
    if (op < 0 || op > 10 || (op & 3) == 3) return -330;
  }
  (void)count;
  qvl_agfilter = const_cast<int16_t*>(filter);
  return 0;
}

// ---- table and key

int resolve_table(vk_klist& L, short* table) {
  vkr::RootView r = vkr::root_view(L.bcb);
  if (!table) return -301;
  int t = static_cast<uint16_t>(table[0]);
  if (t > 4095) {
    char name[40] = {0};
    int n = (qvl_cntl & 1) ? 32 : 16;
    std::memcpy(name, table, static_cast<size_t>(n));
    int len = n;
    t = vkr::lookup_dir(r, 8, name, &len);
  }
  L.table = t;
  L.te = t > 0 ? vkr::find_table(r, t) : nullptr;
  vk_fpart fp = vk_fpart_of(L.bcb);
  L.fte = t > 0 ? vk_fp_table(fp, t) : nullptr;
  return L.te ? 0 : -301;
}

// The SI entry of the table's own path, null when none.
const int16_t* own_path(const vk_klist& L, const vk_fpart& fp, int* level) {
  if (!L.fte) return nullptr;
  int count = L.fte[VK_FT_SI] & 0x1f;
  for (int n = 1; n <= count; ++n) {
    const int16_t* s = vk_fp_si(fp, L.fte, n);
    if (s && s[VK_SI_DOMAIN] == L.table) {
      *level = (s[VK_SI_KIND] >> 8) & 0xff;
      return s;
    }
  }
  return nullptr;
}

const int16_t* find_field(const vk_klist& L, int num, bool by_local, int* level) {
  vk_fpart fp = vk_fpart_of(L.bcb);
  const int16_t* si = own_path(L, fp, level);
  if (!si) return nullptr;
  for (int i = 1; i <= si[VK_SI_ITEMS]; ++i) {
    const int16_t* it = vk_fp_item(fp, si, i);
    if (!it) break;
    int local = it[VK_FI_LOCAL] > 5000 ? it[VK_FI_LOCAL] - 3976 : it[VK_FI_LOCAL];
    if ((by_local ? local : it[VK_FI_GLOBAL]) == num) return it;
  }
  return nullptr;
}

void take_components(vk_klist& L, const int16_t* k) {
  L.ncomp = std::min(k[4] & 0xff, 64);
  for (int c = 0; c < L.ncomp; ++c) {
    L.comp_type[c] = (k[6 + 2 * c] >> 12) & 0xf;
    L.comp_len[c] = k[6 + 2 * c] & 0xff;
  }
}

void take_field(vk_klist& L, const int16_t* it) {
  if (it[VK_FI_LOCAL] > 1024 && it[VK_FI_LOCAL] <= 5000) {
    int pairs = it[VK_FI_GROUP] & 0xff;
    L.ncomp = std::min(pairs, 64);
    for (int c = 0; c < L.ncomp; ++c) {
      L.comp_type[c] = (it[VK_FI_OFFSET + 2 * c + 1] >> 12) & 0xf;
      L.comp_len[c] = it[VK_FI_OFFSET + 2 * c + 1] & 0xff;
    }
  } else {
    L.ncomp = 1;
    L.comp_type[0] = (it[VK_FI_TYPE] >> 12) & 0xf;
    L.comp_len[0] = it[VK_FI_TYPE] & 0xfff;
  }
}

// Stored identifier bytes behind the value of a table key (as maintenance
// writes them).
int stored_suffix(const vk_klist& L, const vkr::RootView& r) {
  const int16_t* te = L.te;
  int type = (L.kflags >> 12) & 0xf;
  bool no_rid = r.flags & VK_BASE_NO_RID;
  int ridlen = te[4] & 0x3f;
  int rid = ridlen ? ridlen : 4;
  int kind = te[0] & 7;
  if (type == 3) return no_rid ? 0 : rid;
  if (type != 0) return 0;
  if (L.fte && !(L.kflags & 0x08)) return 4;
  if (kind == 4 || !no_rid) return rid;
  return te[3] & 0xff;
}

int resolve_key(vk_klist& L, short* keyname, bool local_mode, const char* startval,
                int startlgth) {
  vkr::RootView r = vkr::root_view(L.bcb);
  vk_fpart fp = vk_fpart_of(L.bcb);
  if (!keyname) return -303;
  if (std::memcmp(keyname, "$QVL", 4) == 0) {
    const char* k = reinterpret_cast<const char*>(keyname);
    int kwtree = 0, idfile = 0;
    if (vk_fp_table_file(fp, L.table, &kwtree, &idfile)) return -301;
    L.tree = kwtree;
    L.fp_key = true;
    L.suffix = 4;
    L.word13 = 36;
    if (k[4] == ',') {
      int n = 0;
      for (int i = 5; i < 12 && k[i] >= '0' && k[i] <= '9'; ++i) n = n * 10 + (k[i] - '0');
      if (n > 5000) n -= 3976;
      int level = 0;
      const int16_t* it = find_field(L, n, true, &level);
      if (!it) return -210;
      L.field = it;
      take_field(L, it);
      return 0;
    }
    if (startval && startlgth >= 3 && std::memcmp(startval, "$KW", 3) == 0) {
      L.ncomp = 0;
      L.packed = L.mode != 2 || L.packed;
      return 1;  // the whole keyword tree
    }
    return -303;
  }
  int num = static_cast<uint16_t>(keyname[0]);
  bool local = local_mode;
  if (num > 8000) {
    char name[40] = {0};
    int n = (qvl_cntl & 1) ? 32 : 16;
    std::memcpy(name, keyname, static_cast<size_t>(n));
    int len = n;
    num = vkr::lookup_dir(r, 6, name, &len);
    if (num == 0) {
      int place = vkr::composite_place(r, reinterpret_cast<const char*>(keyname), len);
      if (place) num = 5000 + place;
    }
    if (num == 0) return -303;
    local = false;
  }
  const int16_t* te = L.te;
  const int16_t* end = te + te[1];
  const int16_t* k = te + 6;
  const int16_t* found = nullptr;
  for (int i = 0; i < te[5] && k + 5 <= end; ++i) {
    int kw = vkr::key_words(k);
    if (kw <= 0 || k + kw > end) break;
    if (!(k[3] & 0x04) && (local ? k[1] : k[0]) == num) {
      found = k;
      break;
    }
    k += kw;
  }
  if (found && !(found[3] & 0x10)) {
    L.kentry = found;
    L.tree = found[2];
    L.kflags = found[3];
    take_components(L, found);
    L.suffix = stored_suffix(L, r);
    return 0;
  }
  int level = 0;
  const int16_t* it = find_field(L, num, local, &level);
  if (!it) return -303;
  L.field = it;
  take_field(L, it);
  if (it[VK_FI_FLAGS] & VK_FIF_KEYED) {
    // An MDK column: listed through the table's key of the same number.
    int fnum = it[VK_FI_LOCAL] > 5000 ? it[VK_FI_LOCAL] - 3976 : it[VK_FI_LOCAL];
    const int16_t* kk = te + 6;
    for (int i = 0; i < te[5] && kk + 5 <= end; ++i) {
      if (kk[1] == fnum && !(kk[3] & 0x04)) {
        L.kentry = kk;
        L.tree = kk[2];
        L.kflags = kk[3];
        L.suffix = 4;
        L.bitmap = it[VK_FI_FLAGS] & VK_FIF_BITMAP;
        if (L.bitmap) L.kentry = nullptr;  // values are stored as given
        return 0;
      }
      kk += vkr::key_words(kk);
    }
    return -303;
  }
  if (it[VK_FI_FLAGS] & VK_FIF_BITMAP) return -500;  // bitmap-index listings not served
  int kwtree = 0, idfile = 0;
  if (vk_fp_table_file(fp, L.table, &kwtree, &idfile)) return -303;
  L.tree = kwtree;
  L.fp_key = true;
  L.suffix = 4;
  (void)level;
  return 0;
}

// Builds the key of `value` (given length `len`) into `key`; sets the key
// map on the first build. Returns the key length (header included).
int build_key(vk_klist& L, const uint8_t* value, int len, uint8_t* key, bool map) {
  vkr::RootView r = vkr::root_view(L.bcb);
  std::memset(key, 0, 256);
  int at = 4, textend = 4, p = 0;
  // A typed key keeps its text end at the header, as maintenance writes it.
  bool binary = L.kentry && ((L.kflags >> 12) & 0xf) != 0;
  if (map) key_map[0] = 0;
  for (int c = 0; c < L.ncomp; ++c) {
    int type = L.comp_type[c], clen = L.comp_len[c];
    if (at + clen > 250) break;
    int take = std::max(0, std::min(clen, len - p));
    if (value && take > 0) std::memcpy(key + at, value + p, static_cast<size_t>(take));
    if (type >= 1 && type <= 14) bin_internal(reinterpret_cast<char*>(key + at), type, clen);
    if ((type & 7) == 0) {
      bool raw = L.kentry ? (L.kflags & 0x40) : (L.field && (L.field[VK_FI_FLAGS] & VK_FIF_RAW));
      if (!raw && take > 0) {
        char tmp[256];
        std::memcpy(tmp, key + at, static_cast<size_t>(take));
        translate(tmp, reinterpret_cast<char*>(key + at), take, reinterpret_cast<const char*>(r.w));
      }
      if (!binary) textend += clen;
    } else {
      binary = true;
    }
    if (map && key_map[0] < 64) {
      int f = key_map[0]++;
      key_map[1 + 3 * f] = static_cast<int16_t>(at - 4);
      key_map[2 + 3 * f] = static_cast<int16_t>(clen);
      key_map[3 + 3 * f] = static_cast<int16_t>(type);
    }
    at += clen;
    p += clen;
  }
  L.pad = 0;
  if (L.fp_key || (L.field && L.kentry)) {
    while ((at - 4) & 3) {
      key[at++] = 0;
      L.pad++;
      if (!binary) textend++;
    }
    if (binary) textend = 4;
  }
  if (L.fp_key && L.field) {
    if (at > 36) at = 36;
    uint16_t prefix = vk_kw_prefix(L.field, 0, VK_PREFIX_SHIFT);
    int level = 0;
    vk_fpart fp = vk_fpart_of(L.bcb);
    if (own_path(L, fp, &level) && L.fte) {
      int shift = (L.fte[VK_FT_SI] >> 8) & 0xff;
      prefix = vk_kw_prefix(L.field, level, shift ? shift : VK_PREFIX_SHIFT);
    }
    key[2] = static_cast<uint8_t>(prefix >> 8);
    key[3] = static_cast<uint8_t>(prefix);
    if (!binary) {
      // Text keyword keys are blank-padded to 32 bytes before their id.
      for (int i = at; i < 36; ++i) key[i] = ' ';
      L.pad = 36 - (at - L.pad);
      at = 36;
      textend = 36;
    }
  }
  L.vlen = at - 4;
  key[0] = static_cast<uint8_t>(at + L.suffix);
  key[1] = static_cast<uint8_t>(std::min(textend, at));
  return at;
}

// ---- identifiers

void set_id_lengths(vk_klist& L, const vkr::RootView& r) {
  const int16_t* te = L.te;
  int ridlen = te[4] & 0x3f;
  int tid = ridlen ? ridlen : 4;
  int silen = te[3] & 0xff;
  bool no_rid = r.flags & VK_BASE_NO_RID;
  int kind = te[0] & 0xf;
  L.idlen = L.suffix;
  int idtype = (L.kflags >> 10) & 3;
  // Entry shapes of codes 140-151 carry record numbers: no translation.
  if (L.mode == 2 || L.untranslated || L.packed || L.qshape || L.suffix == 0 || !(kind & 3))
    return;
  if (!(L.fp_key || idtype == 3)) return;
  vk_fpart fp = vk_fpart_of(L.bcb);
  int kw = 0, idfile = 0;
  if (vk_fp_table_file(fp, L.table, &kw, &idfile) || idfile <= 0) return;
  L.xlate = true;
  L.id_tree = idfile;
  L.xlate_len = (no_rid && !(kind & 4)) ? silen : tid;
  L.xlate_slot = (kind & 7) == 3 ? silen + tid : L.xlate_len;
  L.idlen = L.xlate_len;
}

// Replaces the record numbers of the batch by their identifiers.
int translate_ids(vk_klist& L, int n, int elen) {
  uint8_t id[256];
  if (L.xlate_slot <= 0 || L.xlate_slot > 255) return 379;
  for (int i = 0; i < n; ++i) {
    uint32_t r = static_cast<uint32_t>(qvlids[i]);
    long off = static_cast<long>(r) * L.xlate_slot - L.xlate_slot;
    if (r == 0 || read_tree(L.id_tree, id, L.xlate_slot, off) != L.xlate_slot) return 379;
    std::memcpy(L.target + static_cast<long>(i) * elen + elen - L.xlate_len,
                id + L.xlate_slot - L.xlate_len, static_cast<size_t>(L.xlate_len));
  }
  ilcb_link(L.base[0]);
  return open_tree(L.tree) ? 378 : 0;
}

// ---- plain listing

struct Out {
  uint8_t* buf = nullptr;
  int fd = -1;
  bool null = false;
  uint8_t piece[32768];
  int fill = 0;
};

Out gout;  // output of a grouped listing

int out_open(Out& o, vk_klist& L) {
  if (L.mode != 2) {
    o.buf = reinterpret_cast<uint8_t*>(L.target);
    return 0;
  }
  if (!L.target) return 550;
  if (std::strcmp(L.target, "$NULL") == 0) {
    o.null = true;
    return 0;
  }
  // The umask applies; a link is never followed, so a listing cannot be
  // redirected onto another file.
  o.fd = dl_iposix_open(L.target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644, 0, __FILE__,
                        __LINE__);
  return o.fd < 0 ? 550 : 0;
}

int out_put(Out& o, vk_klist& L, const uint8_t* rec, int len) {
  if (o.null) return 0;
  if (o.fd < 0) {
    std::memcpy(o.buf + L.bytes, rec, static_cast<size_t>(len));
    L.bytes += len;
    return 0;
  }
  if (o.fill + len > static_cast<int>(sizeof o.piece)) {
    if (::write(o.fd, o.piece, static_cast<size_t>(o.fill)) != o.fill) return 560;
    o.fill = 0;
  }
  std::memcpy(o.piece + o.fill, rec, static_cast<size_t>(len));
  o.fill += len;
  return 0;
}

int out_close(Out& o, int rc) {
  if (o.fd < 0) return rc;
  if (!rc && o.fill > 0 && ::write(o.fd, o.piece, static_cast<size_t>(o.fill)) != o.fill) rc = 560;
  if (dl_iposix_close(o.fd, __FILE__, __LINE__) != 0 && !rc) rc = 570;
  o.fd = -1;
  return rc;
}

// Native form of the fields of `value` that lie wholly within `len` bytes.
void to_native(uint8_t* value, int len) {
  for (int f = 0; f < key_map[0]; ++f) {
    int at = key_map[1 + 3 * f], fl = key_map[2 + 3 * f], type = key_map[3 + 3 * f];
    if (at + fl <= len && (type & 7) != 0)
      bin_native(reinterpret_cast<char*>(value + at), type, fl);
  }
}

int plain_entry(vk_klist& L, const uint8_t* k, uint8_t* rec) {
  uint32_t id = vk_kl_rid(k);
  if (L.packed) {
    int l = k[0];
    std::memcpy(rec, k, static_cast<size_t>(l));
    if (l >= 8 && L.suffix >= 4) std::memcpy(rec + l - 4, &id, 4);
    return l;
  }
  if (L.qshape == 9) {
    std::memcpy(rec, &id, 4);
    return 4;
  }
  if (L.qshape >= 10) {
    int n = std::min(L.qlen, k[0] - 4);
    std::memcpy(rec, k + 4, static_cast<size_t>(n));
    to_native(rec, n);
    return n;
  }
  int v = L.vlen - L.pad;
  std::memcpy(rec, k + 4, static_cast<size_t>(v));
  to_native(rec, v);
  if (L.idlen == 0) return v;
  if (L.xlate || L.suffix == 4) {
    std::memcpy(rec + v, &id, 4);
    return v + L.idlen;
  }
  std::memcpy(rec + v, k + k[0] - L.suffix, static_cast<size_t>(L.suffix));
  return v + L.suffix;
}

int plain_entry_length(const vk_klist& L) {
  if (L.qshape == 9) return 4;
  if (L.qshape >= 10) return L.qlen;
  return L.vlen - L.pad + L.idlen;
}

// Positions a range: at the saved key on continuation, else at the start.
int position(vk_klist& L, bool resume, uint8_t* key) {
  if (resume) return vk_kl_first(rs.key, rs.key[0], key);
  return vk_kl_first(L.start, L.startlen, key);
}

// Sets start and stop to multiple value v.
void value_range(vk_klist& L, int v) {
  int len = L.vallen;
  build_key(L, L.pqvals + static_cast<long>(v) * len, len, L.start, false);
  std::memcpy(L.stop, L.start, 256);
  L.startlen = L.stoplen = std::min(len + 4, static_cast<int>(L.start[0]));
}

int run_plain(vk_klist& L, bool resume) {
  Out o;
  int rc = out_open(o, L);
  if (rc) return rc;
  int cap = L.mode == 2 ? -1 : L.count;
  if (L.xlate && cap > kMaxIdBatch) cap = kMaxIdBatch;
  int elen = plain_entry_length(L);
  uint8_t rec[VK_KEYBUF_SIZE + 8];
  int nranges = L.nvals > 0 ? L.nvals : 1;
  int v = resume ? rs.vindex : 0;
  bool stopped = false;
  for (; v < nranges && !rc && !stopped; ++v) {
    if (L.nvals > 0) value_range(L, v);
    rc = position(L, resume, walk_key);
    resume = false;
    if (rc == 311) {
      rc = 0;
      continue;
    }
    while (!rc) {
      if (vk_kl_past(L, walk_key)) break;
      if (vk_kl_qualifies(L, walk_key)) {
        if (cap >= 0 && L.entries >= cap) {
          std::memcpy(rs.key, walk_key, walk_key[0]);
          rs.vindex = v;
          rs.valid = true;
          stopped = true;
          break;
        }
        if (L.xlate) qvlids[L.entries] = static_cast<int>(vk_kl_rid(walk_key));
        int len = plain_entry(L, walk_key, rec);
        rc = out_put(o, L, rec, len);
        if (rc) break;
        L.entries++;
        L.keys++;
      }
      int s = vk_kl_next(walk_key);
      if (s == 311) break;
      rc = s;
    }
  }
  rc = out_close(o, rc);
  if (!rc && L.xlate && L.entries > 0) rc = translate_ids(L, L.entries, elen);
  if (!rc && !stopped) {
    L.end = true;
    rs.valid = false;
  }
  if (L.mode == 2) L.bytes = 0;
  if (!L.word13) L.word13 = elen;
  return rc;
}

}  // namespace

int vk_kl_position(vk_klist& L, bool resume, uint8_t* key) { return position(L, resume, key); }
void vk_kl_value_range(vk_klist& L, int v) { value_range(L, v); }
void vk_kl_native(uint8_t* value, int len) { to_native(value, len); }
void vk_kl_save(const uint8_t* key, int vindex) {
  std::memcpy(rs.key, key, key[0]);
  rs.vindex = vindex;
  rs.valid = true;
}
bool vk_kl_saved(void) { return rs.valid; }
int vk_kl_resume_vindex(void) { return rs.vindex; }
void vk_kl_done(void) { rs.valid = false; }
int vk_kl_out_open(vk_klist& L) {
  gout.buf = nullptr;
  gout.fd = -1;
  gout.null = false;
  gout.fill = 0;
  return out_open(gout, L);
}
int vk_kl_emit(vk_klist& L, const uint8_t* rec, int len) { return out_put(gout, L, rec, len); }
int vk_kl_out_close(int rc) { return out_close(gout, rc); }

namespace {

// ---- bitmap-index listing

struct BitmapPos {
  bool valid = false;
  short base = 0;
  int tree = 0;
  int entry = 0;       // directory entry in progress
  uint32_t last = 0;   // last record number delivered of it
} bmpos;

// Lists (or, with a count-by, counts) the records of a bitmap index: block
// 0 of its tree is the directory (used bytes in its first 16-bit word; from
// byte 4 entries of (width + 7) / 4 ints: first bitmap block, then the
// value); a value's blocks run up to the next entry's first block, each
// block covering 32,768 records, bit b of 16-bit word w of the k-th block
// standing for record k x 32768 + w x 16 + b + 1.
int run_bitmap(vk_klist& L, bool resume) {
  if (resume && !(bmpos.valid && bmpos.base == (L.base[0] & 0x3fff) && bmpos.tree == L.tree))
    return 311;
  if (L.naggs > 0 || L.distinct || L.explicit_sort || L.ncols > 0) return -500;
  int width = L.comp_len[0];
  if (width <= 0 || width > 240) return -303;
  static uint8_t dir[VK_BLOCK_SIZE];
  if (read_blk(dir, 0) != 0) return 313;
  int used = std::min(vk_blk_used(dir), VK_BLOCK_SIZE);
  int ew = (width + 7) / 4 * 4;
  int entries = used > 4 ? (used - 4) / ew : 0;
  int given = std::max(0, L.startlen - 4);
  int stop_given = L.stoplen > 4 ? L.stoplen - 4 : 0;
  bool grouped = L.countby >= 0;
  int glen = grouped ? std::min(L.countby, width) : 0;
  int elen = L.qshape == 9 ? 4 : width + 4;
  int rlen = grouped ? glen + 5 : elen;
  int e = resume ? bmpos.entry : 0;
  uint32_t after = resume ? bmpos.last : 0;
  if (!resume)
    while (e < entries && std::memcmp(dir + 4 + e * ew + 4, L.start + 4, static_cast<size_t>(given)) < 0) ++e;
  static uint8_t blk[VK_BLOCK_SIZE];
  uint8_t rec[256 + 8];
  bmpos.valid = false;
  int cap = L.mode == 2 ? -1 : L.count;
  for (; e < entries; ++e, after = 0) {
    const uint8_t* ent = dir + 4 + e * ew;
    if (stop_given && std::memcmp(ent + 4, L.stop + 4, static_cast<size_t>(stop_given)) > 0) break;
    int32_t b0 = vk_blk_i32(ent, 0);
    int32_t b1 = e + 1 < entries ? vk_blk_i32(dir + 4 + (e + 1) * ew, 0) : b0 + 1;
    int count = 0;
    for (int32_t b = b0, k = 0; b > 0 && b < b1; ++b, ++k) {
      if (dl_sys_poll_interrupt(0) > 0) return 201;
      if (read_blk(blk, b) != 0) return 374;
      for (int w = 0; w < 2048; ++w) {
        uint16_t bits;
        std::memcpy(&bits, blk + 2 * w, 2);
        if (!bits) continue;
        for (int bit = 0; bit < 16; ++bit) {
          if (!(bits >> bit & 1)) continue;
          uint32_t id = static_cast<uint32_t>(k) * 32768u + w * 16u + bit + 1u;
          if (id <= after) continue;
          if (L.qualified && (!qvl_idmap || id > qualified_limit || !vkf_bit_test(qvl_idmap, id)))
            continue;
          if (grouped) {
            count++;
            continue;
          }
          if (cap >= 0 && L.entries >= cap) {
            bmpos = {true, static_cast<short>(L.base[0] & 0x3fff), L.tree, e, id - 1};
            return 0;
          }
          if (L.qshape == 9) {
            std::memcpy(rec, &id, 4);
          } else {
            std::memcpy(rec, ent + 4, static_cast<size_t>(width));
            to_native(rec, width);
            std::memcpy(rec + width, &id, 4);
          }
          int rc = vk_kl_emit(L, rec, elen);
          if (rc) return rc;
          L.entries++;
          L.keys++;
        }
      }
    }
    if (grouped && count > 0) {
      if (qvl_agfilter && ag_filter(count, 0, nullptr, nullptr, 1)) continue;
      if (cap >= 0 && L.entries >= cap) {
        bmpos = {true, static_cast<short>(L.base[0] & 0x3fff), L.tree, e, 0};
        return 0;
      }
      std::memset(rec, 0, sizeof rec);
      std::memcpy(rec, ent + 4, static_cast<size_t>(glen));
      rec[glen] = 1;
      std::memcpy(rec + glen + 1, &count, 4);
      int rc = vk_kl_emit(L, rec, rlen);
      if (rc) return rc;
      L.entries++;
      L.keys += count;
    }
  }
  L.end = true;
  L.word13 = grouped ? glen : elen;
  return 0;
}

// ---- distinct-key sample

int run_sample(vk_klist& L) {
  vk_lcb* l = vk_lcb_of(L.bcb);
  if (!l || l->list_table[VKF_CUR] == 0 || l->id_file[VKF_CUR] <= 0) return -303 - 100000;
  uint32_t hw = L.fte ? static_cast<uint16_t>(L.fte[VK_FT_HIGHWATER]) : 0;
  if (hw == 0) return 306;
  size_t bytes = static_cast<size_t>(hw) * 8192;
  auto* map = static_cast<uint32_t*>(VK_CALLOC(1, bytes));
  if (!map) return 307;
  int ring_n = L.sample_s < 0 ? -L.sample_s : 0;
  uint32_t* ring = ring_n ? static_cast<uint32_t*>(VK_CALLOC(static_cast<size_t>(ring_n), 4)) : nullptr;
  if (ring_n && !ring) {
    VK_FREE(map);
    return 347;
  }
  int p = std::min(L.sample_p + 4, static_cast<int>(L.start[0]));
  uint32_t limit = hw * 65536u;
  int drawn = 0, walked = 0, in_group = 0, ring_fill = 0;
  uint8_t prev[VK_KEYBUF_SIZE] = {0};
  bool have_prev = false;
  auto draw = [&](uint32_t id) {
    if (id == 0 || id > limit || vkf_bit_test(map, id)) return;
    vkf_bit_set(map, id);
    drawn++;
  };
  auto flush_ring = [&]() {
    int n = std::min(ring_fill, ring_n);
    for (int i = 0; i < n; ++i) draw(ring[i]);
    ring_fill = 0;
  };
  int rc = 0;
  int nranges = L.nvals > 0 ? L.nvals : 1;
  for (int v = 0; v < nranges && !rc; ++v) {
    if (L.nvals > 0) value_range(L, v);
    int s = vk_kl_first(L.start, L.startlen, walk_key);
    if (s == 311) continue;
    if (s) {
      rc = s;
      break;
    }
    while (!rc && !vk_kl_past(L, walk_key)) {
      walked++;
      if (vk_kl_qualifies(L, walk_key)) {
        bool fresh = !have_prev || std::memcmp(prev, walk_key, static_cast<size_t>(p)) != 0;
        if (fresh) {
          if (ring_n) flush_ring();
          in_group = 0;
        }
        uint32_t id = vk_kl_rid(walk_key);
        if (ring_n) {
          ring[ring_fill % ring_n] = id;
          ring_fill++;
        } else if (in_group < std::max(1, L.sample_s)) {
          draw(id);
        }
        in_group++;
        std::memcpy(prev, walk_key, walk_key[0]);
        have_prev = true;
      }
      s = vk_kl_next(walk_key);
      if (s == 311) break;
      if (s == 201) rc = 201;
      else if (s) rc = 353;
    }
  }
  if (!rc && ring_n) flush_ring();
  if (!rc) {
    long len = static_cast<long>(bytes);
    if (write_ids(l->id_file[VKF_CUR], map, 0, len) != 0) rc = 354;
    if (!rc) {
      l->idcount[VKF_CUR] = drawn;
      l->list_form[VKF_CUR] = static_cast<int32_t>(-len);
      if (l->list_bitmap && qvl_idmap == l->list_bitmap) qvl_idmap = nullptr;
      VK_FREE(l->list_bitmap);
      l->list_bitmap = nullptr;
      l->current_id = 0;
      l->qvlrec = -1;
    }
  }
  VK_FREE(map);
  VK_FREE(ring);
  L.keys = walked;
  L.entries = drawn;
  L.end = true;
  return rc;
}

// ---- the call

void put_i32(int16_t* st, int word, int32_t v) { std::memcpy(st + word, &v, 4); }

}  // namespace

int vk_kl_prepare_qualified(vk_klist& L) {
  if (!L.qualified) return 0;
  if (L.kflags & 0x08) return -318;
  if (L.field && (L.field[VK_FI_FLAGS] & VK_FIF_RECSPEC)) return -318;
  uint32_t hw = L.fte ? static_cast<uint16_t>(L.fte[VK_FT_HIGHWATER]) : 0;
  // The bitmap covers the table's id space plus the slack qvlget adds.
  qualified_limit = hw ? hw * 65536u : 131072u;
  if (L.mode == 11) {
    vk_lcb* l = vk_lcb_of(L.bcb);
    qvl_idmap = l ? l->list_bitmap : nullptr;
    return 0;
  }
  short st[16] = {0};
  short m = QVLGET_BITMAP;
  int zero = 0;
  qvlget(L.base, &m, st, nullptr, &zero);
  ilcb_link(L.base[0]);
  if (st[0]) {
    std::memcpy(L.status, st, sizeof st);
    return -100000;  // the status is passed on as it is
  }
  // The find layer moved the current tree: back to the listed key's.
  return open_tree(L.tree) ? 378 : 0;
}

namespace {

int body(vk_klist& L, short* table, short* keyname, char* startval, int startlgth,
         char* stopval, int stoplgth, short* mask, short* filter, int raw_mode) {
  L.bcb = ilcb_link(L.base[0]);
  if (!L.bcb) return 397;
  if (L.bcb[VK_BCB_ID] == 0) return -301;
  std::memset(key_map, 0, sizeof key_map);
  int rc = parse_mask(L, mask);
  if (rc) return rc;
  rc = check_filter(filter, L.count);
  if (rc) return rc;
  // Mode: +2000 local key numbers, +100 untranslated ids, +200 on 2 packed.
  int m = raw_mode;
  bool local = false;
  if (m > 1999) {
    m -= 2000;
    local = true;
  }
  if (m > 100) {
    m -= 100;
    L.untranslated = true;
  }
  if (m > 200) {
    m -= 200;
    if (m == 2) L.packed = true;
  }
  if (m != 0 && m != 1 && m != 2 && m != 11) return -300;
  L.mode = m;
  if (startlgth < 0 || startlgth > 250 || stoplgth < 0 || stoplgth > 250) return -309;
  if (m == 2) L.count = 0;
  else if (L.count <= 0) return -307;
  bool other_base = rs.base != (L.base[0] & 0x3fff);
  if (L.mode == 11 && other_base) {
    // Another base than the last listing's: nothing of that listing applies.
    rs.valid = false;
  }
  vkr::RootView r = vkr::root_view(L.bcb);
  if (static_cast<uint16_t>(r.word(18)) < 16384) local = true;
  rc = resolve_table(L, table);
  if (rc) return rc;
  rc = resolve_key(L, keyname, local, startval, startlgth);
  bool whole_kw = rc == 1;
  if (rc < 0 || rc > 1) return rc;
  ilcb_link(L.base[0]);
  if (open_tree(L.tree)) return 378;
  int len = whole_kw ? 4 : build_key(L, reinterpret_cast<const uint8_t*>(startval), startlgth,
                                      L.start, true);
  L.startlen = std::min(startlgth + 4, len);
  if (whole_kw) {
    std::memset(L.start, 0, sizeof L.start);
    L.start[0] = 12;
    L.start[1] = 4;
    L.startlen = 0;
    L.stoplen = 0;
    L.word13 = 36;
  } else if (L.nvals > 0) {
    if (L.vallen == 0) L.vallen = L.comp_len[0];
    if (L.vallen <= 0) return -309;
    if (L.countby <= 0 && static_cast<long>(L.nvals) * L.vallen > 256) return 342;
  } else if (stoplgth == 0) {
    std::memcpy(L.stop, L.start, 4);
    L.stoplen = 4;
  } else {
    int sl = build_key(L, reinterpret_cast<const uint8_t*>(stopval), stoplgth, L.stop, false);
    L.stoplen = std::min(stoplgth + 4, sl);
    build_key(L, reinterpret_cast<const uint8_t*>(startval), startlgth, L.start, false);
  }
  L.pqvals = reinterpret_cast<const uint8_t*>(L.pqvals);
  set_id_lengths(L, r);
  L.word8 = key_map[0] > 0 ? ((key_map[3] & 7) << 12) | (key_map[2] & 0xff) : L.countby;
  if (L.sample) {
    if (L.explicit_sort || L.countby >= 0 || L.distinct) return -326;
    if (L.mode == 0) return 0;
    rc = vk_kl_prepare_qualified(L);
    if (rc) return rc;
    rc = run_sample(L);
    return rc;
  }
  if (L.bitmap) {
    if (L.mode == 0) {
      L.bytes = (L.qshape == 9 ? 4 : L.comp_len[0] + 4) * L.count;
      return L.bytes > 65535 ? VKK_SIZE_TOO_LARGE : 0;
    }
    rc = vk_kl_prepare_qualified(L);
    if (rc) return rc;
    rc = vk_kl_out_open(L);
    if (rc) return rc;
    rc = run_bitmap(L, L.mode == 11);
    if (L.mode == 2) L.bytes = 0;
    return vk_kl_out_close(rc);
  }
  if (vk_kl_is_grouped(L)) return vk_kl_grouped(L);
  if (L.mode == 0) {
    long bytes = static_cast<long>(plain_entry_length(L)) * L.count;
    // Status word 1 holds 16 bits: a larger size is refused, not cut.
    if (bytes > 65535) return VKK_SIZE_TOO_LARGE;
    L.bytes = static_cast<int>(bytes);
    L.word13 = plain_entry_length(L);
    return 0;
  }
  rc = vk_kl_prepare_qualified(L);
  if (rc) return rc;
  bool resume = L.mode == 11;
  if (resume && !rs.valid) {
    // The same base's listing already ended; on another base the listing
    // continues from that tree's current key.
    if (!other_base) return 314;
    if (!c_blk || *c_blk == 0) return 312;
    std::memcpy(rs.key, c_key, c_key[0]);
    rs.vindex = 0;
  }
  if (L.mode == 11) L.mode = 1;
  return run_plain(L, resume);
}

}  // namespace

extern "C" int dbigetkeys(short* base, short* mode, short* status, short* table, short* keyname,
                          char* startval, int startlgth, char* stopval, int stoplgth, char* target,
                          int count, short* mask, short* filter, char* pqvals) {
  VK_ENTRY_LOCK();
  if (!status) return VK_FAIL;
  if (Vk_dbg)
    dbigetkeys_entrance(base, mode, status, table, keyname, startval, startlgth, stopval, stoplgth,
                        target, count, mask, filter, pqvals);
  std::memset(status, 0, 16 * sizeof(short));
  qvl_status[0] = qvl_status[1] = 0;
  static vk_klist listing;
  listing = vk_klist();
  vk_klist* L = &listing;
  int rc;
  bool armed = false;
  if (!base || !mode) {
    rc = -301;
  } else {
    L->base = base;
    L->status = status;
    L->target = target;
    L->count = count;
    L->pqvals = reinterpret_cast<const uint8_t*>(pqvals);
    armed = mask && mask[0] > 0 && dl_sys_arm_interrupt() == 0;
    int saved_vorqual = _vorqual;
    _vorqual = 0;
    rc = body(*L, table, keyname, startval, startlgth, stopval, stoplgth, mask, filter, mode[0]);
    _vorqual = saved_vorqual;
  }
  if (armed) dl_sys_disarm_interrupt();
  if (rc == -100000) {
    // A failure status of the qualified-list bitmap, passed on unchanged.
  } else if (rc == -303 - 100000) {
    status[0] = VKF_FAIL;
    status[VK_ST_CODE] = -303;
  } else {
    if (!rc && L->mode != 0 && L->keys == 0 && L->entries == 0) rc = 314;
    if (rc) {
      status[0] = VK_FAIL;
      status[VK_ST_CODE] = static_cast<int16_t>(rc);
    } else {
      status[1] = static_cast<int16_t>(L->bytes);
      put_i32(status, 2, L->keys);
      put_i32(status, 11, L->entries);
      status[13] = static_cast<int16_t>(L->word13);
      status[8] = static_cast<int16_t>(L->word8);
      if (L->end) status[VK_ST_CODE] = 314;
      if ((reinterpret_cast<uintptr_t>(status) & 7) == 0) {
        int16_t* km = key_mask;
        std::memcpy(status + 4, &km, sizeof km);
      }
    }
  }
  if (rc || (L->end && L->ncols > 0) || L->mode == 0) vk_kl_free_multicol();
  if (base) rs.base = static_cast<short>(base[0] & 0x3fff);
  if (Vk_dbg)
    dbigetkeys_exit(base, mode, status, table, keyname, startval, startlgth, stopval, stoplgth,
                    target, count, mask, filter, pqvals);
  return status[0];
}
