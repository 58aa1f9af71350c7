// Record-id allocation of a domain in reserved 8-byte keys of its key tree:
// a next-id key, free-id keys below it (ids given back) and used-id keys at
// or above it (ids taken out of order).
//
// Every change (take, give back, reserve) is one undo unit of the tree's
// undo journal under one hold of the tree lock: it either happens whole or,
// on a failure or a crash, not at all. A reserve finds and records its id in
// the same unit, so two takers never get the same id and an id handed out
// is on disk as taken before the caller can use it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vkinfo.h"
#include "vktrace.h"

using namespace vk;

namespace {

constexpr int kKeyLen = 8;

bool not_found(int rc) { return rc == 310 || rc == 311 || rc == 313 || rc == 317; }

// The id of a key in host order when its head is `head`.
bool key_is(const uint32_t* key, uint32_t head) { return key[0] == head; }

// Looks up the key {head, id} exactly (its 8 bytes, or `length` of them):
// 1 found, 0 absent, negative: minus the kernel code of a failed read.
int find_exact(uint32_t head, uint32_t id, int length, uint32_t* found) {
  uint32_t k[2] = {head, id};
  int rc = get_id_key(1, length, k);
  if (rc == 0) {
    if (found) std::memcpy(found, k, sizeof k);
    return 1;
  }
  return not_found(rc) ? 0 : -(rc ? rc : 1);
}

int put_key(uint32_t head, uint32_t id) {
  uint32_t k[2] = {head, id};
  return put_id_key(k);
}

int del_key(uint32_t head, uint32_t id) {
  uint32_t k[2] = {head, id};
  return del_id_key(k);
}

// Moves the next-id key from `next` to `to`: in place when the engine can,
// else by deleting and inserting it (the unit keeps both steps together).
int move_next(uint32_t next, uint32_t to) {
  int f = find_exact(VK_IDKEY_NEXT, next, kKeyLen, nullptr);
  if (f < 0) return -f;
  if (f == 0) return 317;
  uint8_t be[4];
  vk_put_be32(be, to);
  if (mod_key(4, be) == 0) return 0;
  if (qvl_test) vk_diag("Modkey in place refused, moving the next-id key\n");
  int rc = del_key(VK_IDKEY_NEXT, next);
  if (rc) return rc;
  return put_key(VK_IDKEY_NEXT, to);
}

// Id taken (inside a unit).
int take(uint32_t id) {
  if (id >= VK_ID_LIMIT) return VK_ID_EXHAUSTED;
  uint32_t nk[2];
  int f = find_exact(VK_IDKEY_NEXT, 0, 4, nk);
  if (f < 0) return -f;
  if (f == 0) {
    if (id == 1) return put_key(VK_IDKEY_NEXT, 2);
    int rc = put_key(VK_IDKEY_NEXT, 1);
    return rc ? rc : put_key(VK_IDKEY_USED, id);
  }
  uint32_t next = nk[1];
  if (id > next) return put_key(VK_IDKEY_USED, id);
  if (id < next) return del_key(VK_IDKEY_FREE, id);
  // The new next id is the first id after `id` that no used-id key holds.
  uint32_t to = id + 1;
  while (to < VK_ID_LIMIT) {
    int u = find_exact(VK_IDKEY_USED, to, kKeyLen, nullptr);
    if (u < 0) return -u;
    if (u == 0) break;
    int rc = del_key(VK_IDKEY_USED, to);
    if (rc) return rc;
    ++to;
  }
  return move_next(next, to);
}

// Id given back (inside a unit).
int give(uint32_t id) {
  uint32_t nk[2];
  int f = find_exact(VK_IDKEY_NEXT, 0, 4, nk);
  if (f < 0) return -f;
  if (f == 0) return 0;
  uint32_t next = nk[1];
  if (id < next) return put_key(VK_IDKEY_FREE, id);
  if (id > next) return del_key(VK_IDKEY_USED, id);
  return 0;
}

// The id to hand out: the lowest free id, else the next id; 1 on a tree
// without allocation keys. 0 or a kernel code.
int to_hand_out(uint32_t* id) {
  uint32_t k[2] = {VK_IDKEY_FREE, 0};
  int rc = get_id_key(3, 4, k);
  *id = 1;
  if (rc && !not_found(rc)) return rc;
  if (rc == 0 && (key_is(k, VK_IDKEY_FREE) || key_is(k, VK_IDKEY_NEXT))) *id = k[1];
  return 0;
}

uint32_t high_water() {
  uint32_t k[2] = {VK_IDKEY_USED, 0};
  if (get_id_key(5, 4, k) != 0) return 1;
  if (key_is(k, VK_IDKEY_USED)) return k[1] + 1;
  if (key_is(k, VK_IDKEY_NEXT) || key_is(k, VK_IDKEY_FREE)) return k[1];
  return 1;
}

uint32_t child_high_water(uint32_t level) {
  uint32_t k[2] = {VK_IDKEY_CHILD, level << 24};
  if (get_id_key(1, 5, k) != 0) return 0;
  return k[1] << 8;
}

// Runs `change` as one undo unit; 0 or the first failure (then undone).
template <typename F>
int in_unit(F change) {
  int rc = vk_unit_begin();
  if (rc) return rc;
  rc = change();
  int end = vk_unit_end(rc == 0);
  return rc ? rc : end;
}

}  // namespace

// ---- key helpers (host order in memory, big-endian on disk)

int get_id_key(int mode, int length, uint32_t* key) {
  VK_ENTRY_LOCK();
  uint8_t value[VK_KEYBUF_SIZE] = {0};
  uint8_t found[VK_KEYBUF_SIZE] = {0};
  uint32_t head = key[0];
  if (mode <= 9) head = flip_val(head);
  std::memcpy(value, &head, 4);
  vk_put_be32(value + 4, key[1]);
  int rc = getkey(mode, length, value, found);
  if (rc == 0) {
    key[0] = vk_get_be32(found);
    key[1] = vk_get_be32(found + 4);
  }
  return rc;
}

int put_id_key(const uint32_t* key) {
  uint8_t k[kKeyLen];
  vk_put_be32(k, key[0]);
  vk_put_be32(k + 4, key[1]);
  return putkey(k);
}

int del_id_key(const uint32_t* key) {
  uint8_t k[kKeyLen];
  vk_put_be32(k, key[0]);
  vk_put_be32(k + 4, key[1]);
  return deletekey(k);
}

// ---- allocation

unsigned qvl_id(unsigned mode, unsigned id) {
  VK_ENTRY_LOCK();
  if (mode == 0 || mode == 1) {
    if (id == 0) return 1;
    int rc = in_unit([&] { return mode == 0 ? take(id) : give(id); });
    if (rc && qvl_test) vk_diag("qvl_id mode %u id %u: %d\n", mode, id, rc);
    return static_cast<unsigned>(rc);
  }
  if (mode == 2) {
    uint32_t out = 1;
    return to_hand_out(&out) ? 1 : out;
  }
  if (mode == 3) return high_water();
  return child_high_water(id);
}

int vk_id_reserve(uint32_t* id) {
  VK_ENTRY_LOCK();
  *id = 0;
  uint32_t found = 0;
  int rc = in_unit([&] {
    int r = to_hand_out(&found);
    if (r) return r;
    return take(found);
  });
  if (rc) return rc;
  *id = found;
  return 0;
}

// ---- qvlinfo: the find part described by mode

namespace {

constexpr int kNameLimit = 9000;   // a table or field word above this is a name
constexpr int kCompositeBase = 5000;

struct Info {
  int16_t* bcb = nullptr;
  vk_fpart fp;
  vkr::RootView r;
  int mode = 0;
  bool local = true;
  int maxlgth = 16;
  int mask = 4095;
  const short* q = nullptr;   // the caller's qualifier
  int table = 0;
  const int16_t* te = nullptr;
  const int16_t* si = nullptr;
  unsigned short* buf = nullptr;
  short* status = nullptr;
};

uint16_t u16(int v) { return static_cast<uint16_t>(v); }

// Table number of a qualifier word: a number, or a name (word above 9000)
// looked up in the table-name directory; 0 when the name is unknown.
int table_of(const Info& in, const short* word, int bytes) {
  if (u16(word[0]) <= kNameLimit) return word[0];
  char name[40] = {0};
  std::memcpy(name, word, static_cast<size_t>(std::min(bytes, 32)));
  int len = bytes;
  return vkr::lookup_dir(in.r, 8, name, &len);
}

int si_count(const int16_t* te) { return te[VK_FT_SI] & 0x1f; }

// The SI entry of the selected domain (-506 when none).
int select_si(Info& in) {
  int n = si_count(in.te);
  if (n == 0) return -506;
  if (n == 1) {
    in.si = vk_fp_si(in.fp, in.te, 1);
    return in.si ? 0 : -506;
  }
  int domain;
  if (in.mode >= 3 && in.mode <= 6) {
    domain = in.table;
  } else if (qvl_domain < 0) {
    in.si = vk_fp_si(in.fp, in.te, -qvl_domain + 1);
    return in.si ? 0 : -506;
  } else if (qvl_domain > 0) {
    domain = qvl_domain;
  } else {
    domain = table_of(in, in.q + 32, in.maxlgth);
    if (domain == 0) domain = in.table;
  }
  for (int i = 1; i <= n; ++i) {
    const int16_t* si = vk_fp_si(in.fp, in.te, i);
    if (si && si[VK_SI_DOMAIN] == domain) {
      in.si = si;
      return 0;
    }
  }
  return -506;
}

int level_of(const int16_t* si) { return (si[VK_SI_KIND] >> 8) & 0xff; }
int comps_of(const int16_t* si) { return (si[VK_SI_KIND] >> 4) & 0xf; }
int field_no(const Info& in, const int16_t* item) {
  return in.local ? item[VK_FI_LOCAL] : item[VK_FI_GLOBAL];
}
int group_of(const int16_t* item) { return u16(item[VK_FI_GROUP]) >> 8; }

// Puts a word into the buffer at `at` (the buffer holds 1024 words at least
// for every mode; longer answers are cut there).
constexpr int kBufWords = 2048;
void put(Info& in, int at, int v) {
  if (at >= 0 && at < kBufWords) in.buf[at] = u16(v);
}

int mode5(Info& in) {
  int n = vk_fp_word(in.fp, VK_FP_FILES);
  put(in, 0, n);
  for (int i = 0; i < n; ++i) put(in, 1 + i, vk_fp_word(in.fp, VK_FP_FILE_LIST + 3L * i));
  in.status[1] = static_cast<short>(n + 1);
  int off = vk_fp_word(in.fp, VK_FP_EXCLUDED);
  in.status[13] = static_cast<short>(off ? vk_fp_word(in.fp, off) : 0);
  return 0;
}

int mode19(Info& in) {
  int trees = in.r.word(16);
  if (trees < 0 || 2 * trees + 1 > kBufWords) return 511;
  for (int i = 0; i <= 2 * trees; ++i) put(in, i, 0);
  put(in, 0, trees);
  long e = in.r.uword(13);
  for (int t = 0; t < in.r.uword(15); ++t) {
    const int16_t* te = in.r.at(e, 6);
    if (!te || te[1] < 6 || !in.r.at(e, te[1])) break;
    int tnum = u16(te[0]) >> 4;
    const int16_t* k = te + 6;
    for (int i = 0; i < te[5] && k + 5 <= te + te[1]; ++i) {
      int type = (u16(k[3]) >> 12) & 0xf;
      if (type == 0 || type == 3) {
        int f = k[2];
        if (f < 1 || f > trees) return 511;
        put(in, 2 * f - 1, tnum);
        put(in, 2 * f, k[0]);
      }
      k += vkr::key_words(k);
    }
    e += te[1];
  }
  int n = vk_fp_word(in.fp, VK_FP_FILES);
  for (int i = 0; i < n; ++i) {
    long w = VK_FP_FILE_LIST + 3L * i;
    int tnum = vk_fp_word(in.fp, w), s = vk_fp_word(in.fp, w + 1), t = vk_fp_word(in.fp, w + 2);
    if (s < 1 || s > trees || t < 0 || t > trees) return 512;
    put(in, 2 * s - 1, tnum);
    put(in, 2 * s, t ? -t : 0);
    if (t) {
      put(in, 2 * t - 1, tnum);
      put(in, 2 * t, 0);
    }
  }
  in.status[1] = static_cast<short>(2 * trees + 1);
  return 0;
}

// Calls `f` for every find-part table entry, in order.
template <typename F>
void each_table(const vk_fpart& fp, F f) {
  int n = vk_fp_word(fp, VK_FP_TABLES);
  long e = fp.at + u16(vk_fp_word(fp, VK_FP_FIRST_TABLE));
  for (int i = 0; i < n; ++i) {
    if (e + VK_FT_FIRST_SI > fp.words) return;
    const int16_t* t = fp.root + e;
    if (t[VK_FT_LENGTH] < VK_FT_FIRST_SI || e + t[VK_FT_LENGTH] > fp.words) return;
    f(t);
    e += t[VK_FT_LENGTH];
  }
}

int mode20(Info& in) {
  int total = 0;
  each_table(in.fp, [&](const int16_t* t) {
    for (int i = 1; i <= si_count(t); ++i) {
      const int16_t* si = vk_fp_si(in.fp, t, i);
      if (si) total += si[VK_SI_ITEMS];
    }
  });
  put(in, 0, total);
  in.status[1] = 1;
  return 0;
}

int mode13(Info& in) {
  int n = si_count(in.te);
  put(in, 0, n);
  for (int i = 0; i < n; ++i) {
    const int16_t* si = vk_fp_si(in.fp, in.te, i + 1);
    if (!si) return -506;
    put(in, 1 + 2 * i, si[VK_SI_DOMAIN]);
    put(in, 2 + 2 * i, comps_of(si) ? si[VK_SI_COMPONENTS] : 0);
  }
  in.status[1] = static_cast<short>(2 * n + 1);
  return 0;
}

// Modes 1, 2, 7: the SI entry and its items, one or two words per item.
int mode_items(Info& in) {
  if (comps_of(in.si) > 1) return -504;
  put(in, 0, in.table);
  put(in, 1, in.si[VK_SI_DOMAIN]);
  int field = 0, v = 0;
  if (comps_of(in.si) == 1) {
    field = in.si[VK_SI_COMPONENTS];
    v = in.si[VK_SI_COMPONENTS + 1];
  }
  put(in, 2, field);
  put(in, 3, v % 2 == 0 ? v / 2 : -v);
  int n = in.si[VK_SI_ITEMS];
  put(in, 4, n);
  int per = in.mode == 1 ? 1 : 2;
  for (int i = 0; i < n; ++i) {
    const int16_t* it = vk_fp_item(in.fp, in.si, i + 1);
    if (!it) return -506;
    put(in, 5 + per * i, field_no(in, it));
    if (in.mode == 2) put(in, 6 + 2 * i, group_of(it));
    if (in.mode == 7) {
      int w2 = u16(it[VK_FI_FLAGS]);
      int low = (it[VK_FI_FLAGS] & VK_FIF_CSTRING) ? 0 : (u16(it[VK_FI_TYPE]) >> 12);
      put(in, 6 + 2 * i, (w2 << 8) | ((w2 >> 4) & 0xF0) | low);
    }
  }
  in.status[1] = static_cast<short>(per * n + 5);
  return 0;
}

int mode21(Info& in) {
  put(in, 0, in.table);
  put(in, 1, in.si[VK_SI_DOMAIN]);
  int c = comps_of(in.si);
  put(in, 2, c);
  for (int j = 0; j < c; ++j) put(in, 3 + j, in.si[VK_SI_COMPONENTS + 3 * j]);
  int n = in.si[VK_SI_ITEMS];
  int at = 3 + c;
  put(in, at++, n);
  for (int i = 0; i < n; ++i) {
    const int16_t* it = vk_fp_item(in.fp, in.si, i + 1);
    if (!it) return -506;
    put(in, at++, field_no(in, it));
    put(in, at++, group_of(it));
    put(in, at++, it[VK_FI_FLAGS]);
    put(in, at++, it[VK_FI_TYPE]);
  }
  in.status[1] = static_cast<short>(at);
  return 0;
}

// Tables of the domain `table`: those whose entry holds an SI entry with it
// as domain, with that SI entry, in table-entry order.
std::vector<std::pair<const int16_t*, const int16_t*>> domain_tables(const Info& in) {
  std::vector<std::pair<const int16_t*, const int16_t*>> out;
  each_table(in.fp, [&](const int16_t* t) {
    for (int i = 1; i <= si_count(t); ++i) {
      const int16_t* si = vk_fp_si(in.fp, t, i);
      if (si && si[VK_SI_DOMAIN] == in.table) {
        out.emplace_back(t, si);
        break;
      }
    }
  });
  return out;
}

int mode3(Info& in) {
  if (level_of(in.si) > 0) return -502;
  auto tabs = domain_tables(in);
  put(in, 0, in.table);
  put(in, 1, static_cast<int>(tabs.size()));
  for (size_t i = 0; i < tabs.size(); ++i) put(in, 2 + static_cast<int>(i), u16(tabs[i].first[0]) >> 4);
  in.status[1] = static_cast<short>(tabs.size() + 2);
  int tree = 0, idf = 0;
  vk_fp_table_file(in.fp, in.table, &tree, &idf);
  in.status[4] = static_cast<short>(tree);
  in.status[5] = static_cast<short>(idf);
  const int16_t* first = vk_fp_si(in.fp, in.te, 1);
  int plain = 0, prox = 0;
  for (int i = 1; first && i <= first[VK_SI_ITEMS]; ++i) {
    const int16_t* it = vk_fp_item(in.fp, first, i);
    if (!it) break;
    bool counted = (it[VK_FI_FLAGS] & VK_FIF_CSTRING) || (u16(it[VK_FI_TYPE]) & 0x7000) == 0;
    if (!counted) continue;
    if (it[VK_FI_FLAGS] & VK_FIF_PROXIMITY)
      ++prox;
    else
      ++plain;
  }
  in.status[7] = static_cast<short>(plain);
  in.status[8] = static_cast<short>(prox);
  return 0;
}

// Modes 4 and 6: (field, table) pairs by group.
int mode_groups(Info& in) {
  if (level_of(in.si) > 0) return -502;
  int want = in.mode == 6 ? in.q[in.maxlgth / 2] : 0;
  std::vector<int> seen;
  int p = 0;
  put(in, 0, in.table);
  for (auto& ts : domain_tables(in)) {
    int tnum = u16(ts.first[0]) >> 4;
    for (int i = 1; i <= ts.second[VK_SI_ITEMS]; ++i) {
      const int16_t* it = vk_fp_item(in.fp, ts.second, i);
      if (!it) break;
      int g = group_of(it);
      if (in.mode == 4) {
        if (g == 0 || std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
        seen.push_back(g);
      } else if (g != want) {
        continue;
      }
      put(in, 2 + 2 * p, field_no(in, it));
      put(in, 3 + 2 * p, tnum);
      ++p;
    }
  }
  if (in.mode == 6 && p == 0) return -503;
  put(in, 1, p);
  in.status[1] = static_cast<short>(2 * p + 2);
  return 0;
}

int mode8(Info& in) {
  if (level_of(in.si) > 0) return -502;
  int v = -(in.si[VK_SI_KIND] & 7);
  put(in, 0, v < -3 ? -2 : v);
  in.status[1] = 1;
  return 0;
}

int mode_ids(Info& in) {
  int level = level_of(in.si);
  if (in.mode == 11 && level == 0) return -512;
  int tree = 0, idf = 0;
  if (vk_fp_table_file(in.fp, in.si[VK_SI_DOMAIN], &tree, &idf) != 0) return 561;
  int saved = _vorqual;
  _vorqual = 1;
  if (open_tree(tree)) {
    _vorqual = saved;
    return 561;
  }
  uint32_t v = qvl_id(static_cast<unsigned>(in.mode - 7), static_cast<unsigned>(level));
  _vorqual = saved;
  if (in.mode == 11) v += 256;
  std::memcpy(in.buf, &v, 4);
  in.status[1] = 2;
  in.status[4] = in.te[VK_FT_HIGHWATER];
  in.status[5] = static_cast<short>(in.te + VK_FT_HIGHWATER - (in.fp.root + in.fp.at));
  return 0;
}

int mode12(Info& in) {
  if ((in.te[VK_FT_NUMBER] & VK_FT_BY_ADDRESS) || (in.si[VK_SI_KIND] & 7)) return -519;
  put(in, 0, in.si[5]);
  in.status[1] = 1;
  return 0;
}

void set_field_bit(Info& in, int f) {
  if (f < 1 || f > 1024) return;
  in.buf[(f - 1) / 16] = u16(in.buf[(f - 1) / 16] | (1u << (((f - 1) / 8 % 2) * 8 + (f - 1) % 8)));
}

int mode14(Info& in) {
  for (int i = 0; i < 64; ++i) in.buf[i] = 0;
  for (int i = 1; i <= in.si[VK_SI_ITEMS]; ++i) {
    const int16_t* it = vk_fp_item(in.fp, in.si, i);
    if (!it) break;
    if (it[VK_FI_FLAGS] & VK_FIF_KEYED) continue;
    if (it[VK_FI_LOCAL] <= 1024) {
      set_field_bit(in, it[VK_FI_LOCAL]);
      continue;
    }
    int pairs = it[VK_FI_GROUP] & 0xff;
    for (int p = 0; p < pairs; ++p)
      set_field_bit(in, vkr::field_at_offset(in.r, in.table, it[VK_FI_OFFSET + 2 * p]));
  }
  for (int c = 0; c < comps_of(in.si); ++c) set_field_bit(in, in.si[VK_SI_COMPONENTS + 3 * c]);
  in.status[1] = 64;
  return 0;
}

// The item of field `field` (numbered as `by_local` says), null when none.
const int16_t* item_of(const Info& in, int field, bool by_local) {
  for (int i = 1; i <= in.si[VK_SI_ITEMS]; ++i) {
    const int16_t* it = vk_fp_item(in.fp, in.si, i);
    if (!it) return nullptr;
    if ((by_local ? it[VK_FI_LOCAL] : it[VK_FI_GLOBAL]) == field) return it;
  }
  return nullptr;
}

// Resolves the field word (number or name) of modes 312 and 314.
const int16_t* find_field(Info& in, const short* fword) {
  if (u16(fword[0]) <= kNameLimit) return item_of(in, fword[0], in.local);
  in.local = false;
  char name[40] = {0};
  std::memcpy(name, fword, static_cast<size_t>(std::min(in.maxlgth, 32)));
  int len = in.maxlgth;
  int f = vkr::lookup_dir(in.r, 6, name, &len);
  const int16_t* it = f ? item_of(in, f, false) : nullptr;
  if (!it) {
    int k = vkr::composite_place(in.r, name, len);
    if (k) it = item_of(in, kCompositeBase + k, false);
  }
  return it;
}

int mode312(Info& in) {
  const int16_t* it = find_field(in, in.q + in.maxlgth / 2);
  if (!it) return -505;
  put(in, 0, field_no(in, it));
  put(in, 1, group_of(it));
  int k, total = 0;
  if (it[VK_FI_LOCAL] <= 1024) {
    int rep = it[VK_FI_GROUP] & 0xff;
    int len = u16(it[VK_FI_TYPE]) & 0xfff;
    put(in, 4, it[VK_FI_OFFSET]);
    put(in, 5, it[VK_FI_TYPE] & in.mask);
    if (rep > 1) {
      put(in, 3, -rep);
      total = len * rep;
    } else {
      put(in, 3, 1);
      total = len;
    }
    k = 1;
  } else {
    k = it[VK_FI_GROUP] & 0xff;
    put(in, 3, k);
    for (int p = 0; p < k; ++p) {
      put(in, 4 + 2 * p, it[VK_FI_OFFSET + 2 * p]);
      put(in, 5 + 2 * p, it[VK_FI_OFFSET + 2 * p + 1] & in.mask);
      total += u16(it[VK_FI_OFFSET + 2 * p + 1]) & 0xfff;
    }
  }
  if (it[VK_FI_FLAGS] & VK_FIF_CSTRING) {
    total = it[VK_FI_TYPE];
    put(in, 5, it[VK_FI_TYPE]);
  }
  put(in, 2, total);
  in.status[1] = static_cast<short>(4 + 2 * k);
  in.status[2] = it[VK_FI_FLAGS];
  in.status[3] = static_cast<short>(in.table);
  in.status[7] = it[VK_FI_LOCAL];
  in.status[8] = in.te[VK_FT_RIDLEN];
  return 0;
}

void put_name(Info& in, int at, const std::string& name) {
  auto* b = reinterpret_cast<char*>(in.buf + at);
  std::memcpy(b, name.data(), std::min<size_t>(name.size(), 32));
}

int mode314(Info& in) {
  const int16_t* it = find_field(in, in.q);
  if (!it) return -505;
  std::memset(in.buf, ' ', 64);
  int g = it[VK_FI_GLOBAL];
  std::string fname = g > kCompositeBase ? vkr::composite_name(in.r, g - kCompositeBase)
                                         : vkr::dir_name(in.r, 6, g);
  put_name(in, 0, fname);
  put_name(in, 16, vkr::dir_name(in.r, 8, in.table));
  in.status[1] = 32;
  return 0;
}

int run_info(short* base, short* table, int m, short* status, unsigned short* buffer) {
  Info in;
  in.status = status;
  in.buf = buffer;
  in.q = table;
  in.bcb = base ? ilcb_link(base[0]) : nullptr;
  if (!in.bcb) return VKI_NO_BASE;
  if (!vk_lcb_of(in.bcb)) return -514;
  in.fp = vk_fpart_of(in.bcb);
  in.r = vkr::root_view(in.bcb);
  in.local = !((in.r.flags & VK_BASE_EXTERNAL) || (qvl_cntl & 2));
  if (m > 2000) {
    m -= 2000;
    in.local = true;
  }
  in.maxlgth = (qvl_cntl & 1) ? 32 : 16;
  if (m > 331) {
    m -= 20;
    in.maxlgth = 32;
  }
  if (m == 323) {
    m = 312;
    in.mask = 0xffff;
  }
  in.mode = m;
  if (!buffer) return VKI_MODE_NOT_SERVED;
  if (m == 5) return mode5(in);
  if (m == 19) return mode19(in);
  if (m == 20) return mode20(in);
  if (!table) return VKI_NO_TABLE;
  if (m <= 0 || (m > 14 && m != 21 && m != 312 && m != 314)) return VKI_MODE_NOT_SERVED;
  in.table = table_of(in, m == 314 ? table + 1 : table, in.maxlgth);
  in.te = vk_fp_table(in.fp, in.table);
  if (!in.te) return VKI_NO_TABLE;
  if (m == 13) return mode13(in);
  int rc = select_si(in);
  if (rc) return rc;
  switch (m) {
    case 1: case 2: case 7: return mode_items(in);
    case 3: return mode3(in);
    case 4: case 6: return mode_groups(in);
    case 8: return mode8(in);
    case 9: case 10: case 11: return mode_ids(in);
    case 12: return mode12(in);
    case 14: return mode14(in);
    case 21: return mode21(in);
    case 312: return mode312(in);
    case 314: return mode314(in);
    default: return VKI_MODE_NOT_SERVED;
  }
}

}  // namespace

void qvlinfo(short* base, short* table, short* mode, short* status, unsigned short* buffer) {
  VK_ENTRY_LOCK();
  if (!status) return;
  if (Vk_dbg) qvlinfo_entrance(base, table, mode, status, buffer);
  int m = mode ? mode[0] : 0;
  if (m >= 101 && m <= 309) {
    short passed = static_cast<short>(m + 1000);
    dbiinfo(base, table, &passed, status, reinterpret_cast<short*>(buffer));
  } else {
    std::memset(status, 0, 11 * sizeof(short));
    int rc = run_info(base, table, m, status, buffer);
    if (rc) {
      status[0] = VKF_FAIL;
      status[VK_ST_CODE] = static_cast<short>(rc);
      status[2] = 0;
      vk_code(rc);
    }
  }
  if (Vk_dbg) qvlinfo_exit(base, table, mode, status, buffer);
}

void qvlcontrol(short* base, short* qualifier, short* mode, short* status, short* options) {
  VK_ENTRY_LOCK();
  if (!status) return;
  if (Vk_dbg) qvlcontrol_entrance(base, qualifier, mode, status, options);
  status[0] = 0;
  int m = mode ? mode[0] : 0;
  if (m < 0 && qualifier && std::strncmp(reinterpret_cast<const char*>(qualifier), "$QVL$", 6) == 0) {
    qvl_cntl = -m;
  } else if (m == 1 && qualifier) {
    status[3] = static_cast<short>(qvl_domain);
    qvl_domain = qualifier[0];
  } else if (m == 2) {
    qvl_cntl |= 2;
  } else if (m == 3) {
    qvl_cntl = (qvl_cntl & ~2) & 0xffff;
  } else {
    status[0] = VK_FAIL;
    status[VK_ST_CODE] = VKI_MODE_NOT_SERVED;
  }
  if (Vk_dbg) qvlcontrol_exit(base, qualifier, mode, status, options);
}

void qvlinfo1(short* base, short* qualifier, short* mode, short* status, char** buffer) {
  VK_ENTRY_LOCK();
  if (!status) return;
  if (Vk_dbg) qvlinfo1_entrance(base, qualifier, mode, status, buffer);
  int16_t* bcb = base ? ilcb_link(base[0]) : nullptr;
  uint8_t* root = bcb && bcb[VK_BCB_ID] != 0 ? vk_bcb_root(bcb) : nullptr;
  if (!root) {
    status[0] = -3889;
  } else if (mode && mode[0] == 808 && buffer) {
    status[0] = 0;
    *buffer = reinterpret_cast<char*>(root + VK_ROOT_HEADER_SIZE);
    status[1] = 4;
  } else {
    status[0] = -31;
  }
  if (Vk_dbg) qvlinfo1_exit(base, qualifier, mode, status, buffer);
}
