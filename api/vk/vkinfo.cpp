// dbiinfo: the tables and keys a base's root describes, key layouts, names
// behind numbers, the fields of a table's keys and the base's version, by
// the mode numbering of the classic data-base information call (1xx items,
// 2xx sets, 3xx paths, keys and the base). Modes only an underlying data
// base could answer go to dbinfo (which answers -21).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vkinfo.h"
#include "vktrace.h"

using namespace vk;
using vkr::RootView;
using vkr::composite_name;
using vkr::dir_name;

namespace {

constexpr int kNameWord = 8000;      // a qualifier word above this is a name
constexpr int kCompositeBase = 5000;
constexpr int kKrespItemBits = 0xfff;

uint16_t u16(int v) { return static_cast<uint16_t>(v); }
int key_type(const int16_t* k) { return (u16(k[3]) >> 12) & 0xf; }
int key_comps(const int16_t* k) { return k[4] & 0xff; }
int key_extra(const int16_t* k) { return (k[4] >> 8) & 0xff; }

struct Req {
  int16_t* bcb = nullptr;
  RootView r;
  int mode = 0;
  bool local = false;
  bool kresp = false;
  bool names32 = false;
  int n = 16;                // bytes of a name field
  int mask = 0x00ff;
  int multi = 0;             // 1: with table and field per component; 2: links
  short* q = nullptr;
  short* st = nullptr;
  short* buf = nullptr;
  bool early = false;        // an early return that leaves word 0 alone
};

// ---- names

// Number of entries of the name directory at root word `dirword`.
int dir_count(const RootView& r, int dirword) {
  long off = r.uword(dirword);
  if (!off || !r.at(off, 129)) return 0;
  return r.uword(off + 128) / 2 - 1;
}

// Blank-fills `bytes` bytes at word `at` of the buffer and copies the name
// (cut at the field when longer).
void put_name(Req& q, int at, const std::string& name, int bytes) {
  auto* b = reinterpret_cast<char*>(q.buf + at);
  std::memset(b, ' ', static_cast<size_t>(bytes));
  std::memcpy(b, name.data(), std::min<size_t>(name.size(), static_cast<size_t>(bytes)));
}

bool is_name(const short* w) { return u16(w[0]) > kNameWord; }

// A qualifier name field as a C string (up to a blank or ";").
std::string name_at(const Req& q, const short* w) {
  const char* p = reinterpret_cast<const char*>(w);
  std::string s;
  for (int i = 0; i < q.n && p[i] && p[i] != ' ' && p[i] != ';'; ++i) s += p[i];
  return s;
}

// Number of a name in the directory at `dirword`, 0 when absent.
int lookup_name(const Req& q, int dirword, const short* w) {
  char name[40] = {0};
  std::memcpy(name, w, static_cast<size_t>(q.n));
  int len = q.n;
  return vkr::lookup_dir(q.r, dirword, name, &len);
}

// Key number of a qualifier field: a number, a key name (simple key), or a
// composite name (5000 + place). *simple tells a simple key name apart.
int key_of(const Req& q, const short* w, bool* simple) {
  *simple = false;
  if (!is_name(w)) return w[0];
  int k = lookup_name(q, 6, w);
  if (k) {
    *simple = true;
    return k;
  }
  std::string s = name_at(q, w);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  int place = vkr::composite_place(q.r, s.data(), static_cast<int>(s.size()));
  return place ? kCompositeBase + place : 0;
}

int table_of(const Req& q, const short* w) {
  if (!is_name(w)) return w[0];
  return lookup_name(q, 8, w);
}

// Calls `f` for every table-list entry.
template <typename F>
void each_table(const RootView& r, F f) {
  long e = r.uword(13);
  for (int i = 0; i < r.uword(15); ++i) {
    const int16_t* te = r.at(e, 6);
    if (!te || te[1] < 6 || !r.at(e, te[1])) return;
    f(te);
    e += te[1];
  }
}

template <typename F>
void each_key(const int16_t* te, F f) {
  const int16_t* end = te + te[1];
  const int16_t* k = te + 6;
  for (int i = 0; i < te[5]; ++i) {
    if (k + 5 > end) return;
    int words = vkr::key_words(k);
    if (k + words > end) return;
    f(k);
    k += words;
  }
}

int key_number(const Req& q, const int16_t* k) { return q.local ? k[1] : k[0]; }

// ---- direct form

int mode_root(Req& q) {
  const uint8_t* root = vk_bcb_root(q.bcb);
  const auto* h = reinterpret_cast<const vk_root_header*>(root);
  q.buf[0] = 600;
  q.buf[1] = static_cast<short>(h->version > 1999 ? h->version / 100 : h->version);
  q.buf[2] = static_cast<short>(h->install);
  q.buf[3] = 0;
  std::memcpy(q.buf + 4, root + 4, 4);
  std::memcpy(q.buf + 6, root + 20, 4);
  q.buf[8] = h->trees;
  q.buf[9] = static_cast<short>(h->flags & 0xffff);
  q.st[1] = 10;
  return 0;
}

int mode310(Req& q) {
  int n = 0;
  each_table(q.r, [&](const int16_t* te) { q.buf[1 + n++] = static_cast<short>(u16(te[0]) >> 4); });
  q.buf[0] = static_cast<short>(n);
  q.st[1] = static_cast<short>(n + 1);
  return 0;
}

int mode320(Req& q) {
  int n = 0;
  each_table(q.r, [&](const int16_t* te) { n += te[5]; });
  q.buf[0] = static_cast<short>(n);
  q.st[1] = 1;
  return 0;
}

int mode204(Req& q) {
  bool simple = false;
  int key = key_of(q, q.q, &simple);
  if (simple || key <= kCompositeBase) return VKI_ITEM_NAME;
  int c = 0;
  each_table(q.r, [&](const int16_t* te) {
    bool has = false;
    each_key(te, [&](const int16_t* k) { has = has || k[0] == key; });
    if (has) q.buf[1 + c++] = static_cast<short>(u16(te[0]) >> 4);
  });
  q.buf[0] = static_cast<short>(c);
  q.st[1] = static_cast<short>(c + 1);
  return 0;
}

int mode101(Req& q) {
  bool simple = false;
  int key = key_of(q, q.q, &simple);
  if (simple || key <= kCompositeBase) return VKI_ITEM_NAME;
  q.buf[0] = static_cast<short>(key);
  q.st[1] = 1;
  return 0;
}

// Modes 102 and 313: the key's name; 102 marks a composite with "CO".
int mode_keyname(Req& q) {
  bool simple = false;
  int key = key_of(q, q.q, &simple);
  std::string name = key > kCompositeBase ? composite_name(q.r, key - kCompositeBase)
                                          : dir_name(q.r, 6, key);
  if (key <= 0 || name.empty()) return VKI_ITEM_NAME;
  put_name(q, 0, name, q.n);
  q.st[1] = static_cast<short>(q.n / 2);
  if (q.mode == 102 && key > kCompositeBase) {
    q.buf[q.n / 2] = 0x434F;
    q.st[1] = static_cast<short>(q.n / 2 + 1);
  }
  return 0;
}

int mode311(Req& q, const int16_t* te) {
  int c = 0;
  each_key(te, [&](const int16_t* k) {
    if (!(k[3] & 0x10)) q.buf[1 + c++] = static_cast<short>(key_number(q, k));
  });
  q.buf[0] = static_cast<short>(c);
  q.st[1] = static_cast<short>(c + 1);
  return 0;
}

int mode314(Req& q) {
  int table = q.q[1];
  const int16_t* te = vkr::find_table(q.r, table);
  if (!te) return VKI_NO_TABLE;
  const int16_t* k = vkr::find_key(te, q.q[0], q.local);
  if (!k || q.q[0] == 0) return VKI_NOT_TABLE_KEY;
  int key = k[0];
  std::string name = key > kCompositeBase ? composite_name(q.r, key - kCompositeBase)
                                          : dir_name(q.r, 6, key);
  put_name(q, 0, name, q.n);
  put_name(q, 16, dir_name(q.r, 8, table), 32);
  q.st[1] = 32;
  return 0;
}

int mode315(Req& q, const int16_t* te) {
  int c = 0, padded = 0;
  each_key(te, [&](const int16_t* k) {
    if (key_extra(k) || (k[3] & 0x01)) return;
    if (k[3] & 0x10) ++padded;
    int t = key_type(k);
    if (t == 0 || (t == 3 && !(k[3] & 0x04))) q.buf[1 + c++] = static_cast<short>(key_number(q, k));
  });
  q.buf[0] = static_cast<short>(c);
  q.st[1] = static_cast<short>(c + 1);
  q.st[4] = static_cast<short>(padded);
  q.st[8] = static_cast<short>(te[4] & 0x3f);
  return 0;
}

void or_field(Req& q, int f) {
  if (f < 1 || f > 1024) return;
  int byte = (f - 1) / 8;
  auto* b = reinterpret_cast<uint8_t*>(q.buf);
  b[byte] = static_cast<uint8_t>(b[byte] | (1u << ((f - 1) % 8)));
}

int mode316(Req& q, const int16_t* te) {
  int table = u16(te[0]) >> 4;
  const short* list = q.q + 16;
  int listed = list[0] > 0 ? list[0] : 0;
  each_key(te, [&](const int16_t* k) {
    int t = key_type(k);
    if (!(t == 0 || !(k[3] & 0x04))) return;
    if (listed) {
      bool in = false;
      for (int i = 1; i <= listed && !in; ++i) in = list[i] == key_number(q, k);
      if (!in) return;
    }
    if (key_comps(k) > 1 || k[0] > kCompositeBase) {
      for (int c = 0; c < key_comps(k); ++c)
        or_field(q, vkr::field_at_offset(q.r, table, k[5 + 2 * c]));
    } else {
      or_field(q, k[1]);
    }
  });
  or_field(q, u16(te[4]) >> 6);
  q.st[1] = 64;
  return 0;
}

int mode317(Req& q) {
  int t = table_of(q, q.q);
  std::string name = dir_name(q.r, 8, t);
  if (!vkr::find_table(q.r, t) && name.empty()) return VKI_TABLE_NAME;
  put_name(q, 0, name, q.n);
  q.st[1] = static_cast<short>(q.n / 2);
  return 0;
}

// Multi-table form 2: links of the key to the other tables' keys.
int mode325(Req& q, const int16_t* te, const int16_t* key) {
  q.buf[0] = 0;
  if (key_extra(key) == 0) {
    q.st[1] = 1;
    return 0;
  }
  const int16_t* extra = key + 5 + 2 * key_comps(key);
  int pairs = key_extra(key) / 2;
  int links = 0, at = 1;
  int rc = 0;
  each_key(te, [&](const int16_t* k) {
    if (rc || key_type(k) == 0) return;
    const int16_t* other = nullptr;
    const int16_t* other_key = nullptr;
    each_table(q.r, [&](const int16_t* t2) {
      if (other) return;
      each_key(t2, [&](const int16_t* k2) {
        if (!other && k2[2] == k[2]) {
          other = t2;
          other_key = k2;
        }
      });
    });
    if (!other) {
      rc = 508;
      return;
    }
    int onum = u16(other[0]) >> 4;
    for (int p = 0; p < pairs; ++p) {
      if (extra[2 * p] != onum) continue;
      q.buf[at++] = static_cast<short>(onum);
      q.buf[at++] = other_key[1];
      q.buf[at++] = key_comps(other_key) ? other_key[5] : 0;
      q.buf[at++] = key_comps(other_key) ? other_key[6] : 0;
      ++links;
      break;
    }
  });
  if (rc) return rc;
  q.buf[0] = static_cast<short>(links);
  q.st[1] = static_cast<short>(at);
  return 0;
}

int mode312(Req& q) {
  const int16_t* te = vkr::find_table(q.r, table_of(q, q.q));
  if (!te) return VKI_NO_TABLE;
  int table = u16(te[0]) >> 4;
  int tflags = te[0] & 0xf;
  const short* kw = q.q + q.n / 2;
  bool simple = false;
  int num = key_of(q, kw, &simple);
  if (num == 0 && !is_name(kw) && (tflags & 7) == 5) {
    q.buf[2] = static_cast<short>(te[4] & 0x3f);
    q.buf[3] = 0;
    q.early = true;
    return 0;
  }
  const int16_t* k = num > 0 ? vkr::find_key(te, num, q.local && !is_name(kw)) : nullptr;
  if (!k && num > 0 && is_name(kw)) k = vkr::find_key(te, num, false);
  if (!k) return VKI_NOT_TABLE_KEY;
  if (q.multi == 2) return mode325(q, te, k);
  if (key_extra(k) && !q.multi) return VKI_EXTRA_WORDS;
  int type = key_type(k);
  int letter = type == 0 ? 'I' : type == 1 ? 'A' : 'M';
  int w1 = (letter << 8) | (k[3] & 0xff);
  if (k[3] & 0x10) w1 += 0x200;
  if (k[3] & 0x100) w1 -= 0x500;
  q.buf[0] = static_cast<short>(key_number(q, k));
  q.buf[1] = static_cast<short>(w1);
  int at = 4, comps = 0, length = 0;
  const int16_t* extra = k + 5 + 2 * key_comps(k);
  int used_extra = 0;
  for (int c = 0; c < key_comps(k); ++c) {
    int off = k[5 + 2 * c], tl = u16(k[6 + 2 * c]);
    q.buf[at++] = static_cast<short>(off);
    q.buf[at++] = static_cast<short>(tl & q.mask);
    length += tl & 0xff;
    ++comps;
    if (q.multi == 1) {
      int ct = table, cf;
      if ((tl & 0x200) && used_extra + 1 < key_extra(k)) {
        ct = extra[used_extra];
        cf = extra[used_extra + 1];
        used_extra += 2;
      } else {
        cf = k[0] <= 4999 ? k[1] : vkr::field_at_offset(q.r, table, off);
      }
      q.buf[at++] = static_cast<short>(ct);
      q.buf[at++] = static_cast<short>(cf);
    }
  }
  bool no_rid = (q.r.flags & VK_BASE_NO_RID) != 0;
  if (type == 0 || (type == 3 && !no_rid)) {
    int ridlen = te[4] & 0x3f;
    int idtype = (u16(k[3]) >> 10) & 3;
    bool rid_form = (tflags & 0x04) || (!no_rid && ((tflags & 3) || idtype == 2));
    int tl, len, field = 0;
    if (rid_form) {
      tl = 0xF000 + (ridlen ? ridlen : 4);
      len = ridlen ? ridlen : 4;
    } else {
      int si = te[3] & 0xff;
      tl = si & q.mask;
      len = si ? si : 4;
      field = u16(te[4]) >> 6;
      if (si <= 3) q.st[6] = static_cast<short>(4 - si);
    }
    q.buf[at++] = te[2];
    q.buf[at++] = static_cast<short>(tl);
    q.buf[at++] = static_cast<short>(table);
    q.buf[at++] = static_cast<short>(field);
    length += len;
    ++comps;
  }
  q.buf[2] = static_cast<short>(length);
  q.buf[3] = static_cast<short>(comps);
  q.st[1] = static_cast<short>(at);
  q.st[3] = static_cast<short>(table);
  if (type == 0 || type == 3) q.st[4] = k[2];
  q.st[5] = static_cast<short>(tflags);
  if (!(type == 3 && (tflags & 7) == 0)) q.st[7] = k[1];
  return 0;
}

int direct(Req& q) {
  switch (q.mode) {
    case 101: return mode101(q);
    case 102: case 313: return mode_keyname(q);
    case 312: return mode312(q);
    case 314: return mode314(q);
    case 317: return mode317(q);
    default: break;
  }
  int t = table_of(q, q.q);
  const int16_t* te = vkr::find_table(q.r, t);
  if (!te) return is_name(q.q) && t == 0 ? VKI_TABLE_NAME : VKI_NO_TABLE;
  switch (q.mode) {
    case 311: return mode311(q, te);
    case 315: return mode315(q, te);
    case 316: return mode316(q, te);
    default: return VKI_MODE_NOT_SERVED;
  }
}

// ---- Kresp-table variant

// The Kresp-table record of table `t`, null when none.
const int16_t* kresp_record(const Req& q, int t, int* words) {
  long list = q.r.uword(9);
  if (t < 1 || t > q.r.uword(15) || !q.r.at(list, t)) return nullptr;
  long rec = q.r.uword(list + t - 1);
  const int16_t* p = q.r.at(rec, 2);
  if (!p) return nullptr;
  long room = q.r.words - rec;
  *words = static_cast<int>(std::min<long>(room, 0x7fff));
  int n = p[0];
  if (n < 0 || 2 * n + 3 > room) return nullptr;
  return p;
}

char type_letter(int type) {
  static const char letters[] = {'X', 'J', 'K', 'H', '?', 'E', '?', '?', 'V'};
  return type >= 0 && type <= 8 ? letters[type] : '?';
}

int kresp(Req& q) {
  bool table_mode = (q.mode >= 104 && q.mode <= 105) || (q.mode >= 201 && q.mode <= 204) ||
                    (q.mode >= 301 && q.mode <= 304);
  int dirword = table_mode ? 8 : 6;
  int nf = table_mode ? VKI_TABLE_NAME : VKI_ITEM_NAME;
  if (q.mode == 103 || q.mode == 203) {
    int c = 0;
    for (int b = 1; b <= dir_count(q.r, dirword); ++b)
      if (!dir_name(q.r, dirword, b).empty()) q.buf[1 + c++] = static_cast<short>(b);
    q.buf[0] = static_cast<short>(c);
    q.st[1] = static_cast<short>(c + 1);
    q.early = true;
    return 0;
  }
  int num = is_name(q.q) ? lookup_name(q, dirword, q.q) : q.q[0];
  if (num > dir_count(q.r, dirword) || num < 0) num = 0;
  if (num == 0) return nf;
  if (q.mode != 102) q.st[3] = static_cast<short>(num);
  if (q.mode == 102) {
    int t = q.q[16];
    if (t > q.r.uword(15)) return VKI_TABLE_NAME;
    int words = 0;
    const int16_t* rec = kresp_record(q, t, &words);
    if (!rec) return VKI_NOT_IN_RECORD;
    for (int i = 1; i <= rec[0]; ++i) {
      if (rec[2 * i] != num) continue;
      int tl = u16(rec[2 * i + 1]);
      put_name(q, 0, dir_name(q.r, 6, num), q.n);
      q.buf[q.n / 2] = static_cast<short>(type_letter(tl >> 12));
      q.buf[q.n / 2 + 1] = static_cast<short>(tl & kKrespItemBits);
      q.buf[q.n / 2 + 2] = 1;
      q.st[1] = static_cast<short>(q.n / 2 + 3);
      q.st[4] = static_cast<short>(tl & kKrespItemBits);
      q.st[5] = static_cast<short>(tl >> 12);
      return 0;
    }
    return VKI_NOT_IN_RECORD;
  }
  if (q.mode % 2 == 1 && q.mode != 105 && q.mode != 301 && q.mode != 303) {
    q.buf[0] = static_cast<short>(num);
    q.st[1] = 1;
    return 0;
  }
  int words = 0;
  const int16_t* rec = kresp_record(q, num, &words);
  if (!rec) return VKI_NO_TABLE;
  int n = rec[0];
  int p = u16(rec[1]) >> 5;
  int head = 2 * n + 2;
  int hw = head < words ? u16(rec[head]) : 0;
  switch (q.mode) {
    case 104:
      q.buf[0] = static_cast<short>(n);
      for (int i = 1; i <= n; ++i) q.buf[i] = rec[2 * i];
      q.st[1] = static_cast<short>(n + 1);
      return 0;
    case 105:
      q.buf[0] = static_cast<short>(n);
      for (int i = 1; i <= n; ++i) {
        q.buf[2 * i - 1] = rec[2 * i];
        q.buf[2 * i] = rec[2 * i + 1];
      }
      q.st[1] = static_cast<short>(2 * n + 1);
      return 0;
    default:
      break;
  }
  // Paths start after the header word and its further words.
  int at = head + 1 + ((hw >> 12) & 0xf);
  auto path_item = [&](int index) { return index >= 1 && index <= n ? rec[2 * index] : 0; };
  if (q.mode == 301 || q.mode == 303) {
    q.buf[0] = static_cast<short>(p);
    int out = 1;
    for (int i = 0; i < p && at + 1 < words; ++i) {
      int k = (u16(rec[at + 1]) >> 12) & 0xf;
      if (q.mode == 301) {
        q.buf[out++] = rec[at];
        q.buf[out++] = path_item(rec[at + 1] & kKrespItemBits);
        q.buf[out++] = 0;
      } else {
        q.buf[out++] = rec[at];
        q.buf[out++] = static_cast<short>(k + 1);
        q.buf[out++] = static_cast<short>(rec[at + 1] & kKrespItemBits);
        for (int j = 0; j < k && at + 2 + j < words; ++j) q.buf[out++] = rec[at + 2 + j];
      }
      at += 2 + k;
    }
    q.st[1] = static_cast<short>(out);
    if (q.mode == 301) q.st[4] = static_cast<short>(hw);
    return 0;
  }
  if (q.mode == 302) {
    q.buf[0] = static_cast<short>((hw & 0x3ff) ? path_item(hw & 0x3ff) : 0);
    q.buf[1] = 0;
    q.st[1] = 2;
    return 0;
  }
  if (q.mode == 304) {
    int c = 0;
    for (int t = 1; t <= q.r.uword(15); ++t) {
      int w2 = 0;
      const int16_t* r2 = kresp_record(q, t, &w2);
      if (!r2) continue;
      int n2 = r2[0], p2 = u16(r2[1]) >> 5, h2 = 2 * n2 + 2;
      int a2 = h2 + 1 + (h2 < w2 ? ((u16(r2[h2]) >> 12) & 0xf) : 0);
      for (int i = 0; i < p2 && a2 + 1 < w2; ++i) {
        if (r2[a2] == num) {
          q.buf[1 + c++] = static_cast<short>(t);
          break;
        }
        a2 += 2 + ((u16(r2[a2 + 1]) >> 12) & 0xf);
      }
    }
    q.buf[0] = static_cast<short>(c);
    int count = 1 + ((hw >> 12) & 0xf);
    q.buf[1 + c] = static_cast<short>(count);
    for (int j = 0; j < count && head + j < words; ++j)
      q.buf[2 + c + j] = static_cast<short>(j == 0 ? (hw & kKrespItemBits) : rec[head + j]);
    q.st[1] = static_cast<short>(c + count + 2);
    return 0;
  }
  // Even modes: the table's name; 202 adds the set description.
  put_name(q, 0, dir_name(q.r, 8, num), q.n);
  q.st[1] = static_cast<short>(q.n / 2);
  if (q.mode == 202) {
    short* d = q.buf + q.n / 2;
    std::memset(d, 0, 16);
    char type = hw == 0 ? 'D' : (u16(rec[1]) <= 31 ? 'M' : 'B');
    reinterpret_cast<char*>(d)[0] = type;
    int sum = 0;
    for (int i = 1; i <= n; ++i) sum += u16(rec[2 * i + 1]) & kKrespItemBits;
    d[1] = static_cast<short>(sum);
    q.st[1] = static_cast<short>(q.n / 2 + 8);
  }
  return 0;
}

bool kresp_mode_ok(int m) {
  return (m >= 101 && m <= 105) || (m >= 201 && m <= 204) || (m >= 301 && m <= 304) ||
         (m >= 310 && m <= 317);
}

int info(Req& q, short* base, unsigned raw) {
  if (raw == 321 || raw == 331) return q.bcb[VK_BCB_ID] == 0 || !vk_bcb_root(q.bcb) ? VKI_NO_TABLE : mode_root(q);
  unsigned m = raw;
  q.names32 = (qvl_cntl & 1) != 0;
  bool forced_local = false;
  if (m > 2000) {
    m -= 2000;
    forced_local = true;
  }
  if (m > 1000) {
    m -= 1000;
    if (q.bcb[VK_BCB_ID] != 0 && q.r.uword(9) != 0)
      q.kresp = true;
    else
      q.st[0] = VK_TAG_COMMON;
  }
  if (m == 323 || m == 343) {
    m -= 11;
    q.mask = 0xF0FF;
  } else if (m == 324 || m == 325) {
    q.multi = static_cast<int>(m) - 323;
    m = 312;
    q.mask = 0xF0FF;
  }
  if (m == 424) return VKI_PASSIVE;
  if (m == 427) {
    q.st[0] = 0;
    return 0;
  }
  if (m % 100 > 20) {
    m -= 20;
    q.names32 = true;
  }
  q.n = q.names32 ? 32 : 16;
  q.mode = static_cast<int>(m);
  q.local = forced_local || (!(q.r.flags & VK_BASE_EXTERNAL) && !(qvl_cntl & 2));
  if ((m <= 309 && !q.kresp) || m > 333) {
    short passed = static_cast<short>(m);
    short tag = q.st[0];
    int r = dbinfo(base, q.q, &passed, q.st, q.buf);
    bool goes_on = (r == -21 || r == -11) && (m == 101 || m == 102 || m == 204);
    if (!goes_on) {
      q.st[0] = static_cast<short>(r);
      q.early = true;
      return 0;
    }
    (void)tag;
    q.st[0] = 0;
  }
  if (q.bcb[VK_BCB_ID] == 0 || !vk_bcb_root(q.bcb)) return VKI_NO_TABLE;
  if (m == 310) return mode310(q);
  if (m == 320) return mode320(q);
  if (m == 204 && !q.kresp) return mode204(q);
  if (m < 101 || m > 317) return VKI_MODE_NOT_SERVED;
  if (q.kresp) return kresp_mode_ok(q.mode) ? kresp(q) : VKI_MODE_NOT_SERVED;
  if (m < 310 && m != 101 && m != 102) return VKI_MODE_NOT_SERVED;
  return direct(q);
}

}  // namespace

namespace vkr {

std::string dir_name(const RootView& r, int dirword, int b) {
  long off = r.uword(dirword);
  if (b < 1 || b > dir_count(r, dirword)) return "";
  const auto* area = reinterpret_cast<const uint8_t*>(r.w + off) + 256;
  long room = (r.words - off) * 2 - 256;
  uint16_t start, stop;
  std::memcpy(&start, area + 2 * (b - 1), 2);
  std::memcpy(&stop, area + 2 * b, 2);
  if (stop < start + 2 || stop > room) return "";
  return std::string(reinterpret_cast<const char*>(area + start), stop - start - 2u);
}

std::string composite_name(const RootView& r, int k) {
  long off = r.uword(14);
  if (off == 0 || !r.at(off, 1)) return "";
  int count = r.uword(off);
  const auto* p = reinterpret_cast<const uint8_t*>(r.w + off + 1);
  const auto* end = reinterpret_cast<const uint8_t*>(r.w + r.words);
  for (int i = 1; i <= count && p < end; ++i) {
    int len = *p;
    if (p + 1 + len > end) return "";
    if (i == k) return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(len));
    p += 1 + len;
  }
  return "";
}

int field_at_offset(const RootView& r, int table, int offset) {
  long list = r.uword(20);
  if (!list || !r.at(list, 1)) return 0;
  int n = r.uword(list);
  long e = list;
  for (int i = 0; i < n; ++i) {
    const int16_t* ent = r.at(e, 3);
    if (!ent || ent[2] < 3 || !r.at(e, ent[2])) return 0;
    if (ent[1] == table) {
      int best = 0;
      for (int w = 3; w + 1 < ent[2]; w += 2)
        if (ent[w + 1] <= offset) best = ent[w];
      return best;
    }
    e += ent[2];
  }
  return 0;
}

}  // namespace vkr

int dbiinfo(short* base, short* qualifier, short* dbimode, short* status, short* buffer) {
  VK_ENTRY_LOCK();
  if (!status) return VK_FAIL;
  if (Vk_dbg) dbiinfo_entrance(base, qualifier, dbimode, status, buffer);
  std::memset(status, 0, 11 * sizeof(short));
  Req q;
  q.st = status;
  q.q = qualifier;
  q.buf = buffer;
  unsigned raw = dbimode ? u16(dbimode[0]) : 0;
  q.bcb = base ? ilcb_link(base[0]) : nullptr;
  int code;
  if (!q.bcb) {
    code = VKI_NO_BASE;
  } else if (!buffer || !qualifier) {
    code = VKI_MODE_NOT_SERVED;
  } else {
    if (vk_bcb_root(q.bcb)) q.r = vkr::root_view(q.bcb);
    code = info(q, base, raw);
  }
  if (code) {
    status[VK_ST_CODE] = static_cast<short>(code);
    vk_code(code);
  }
  if (Vk_dbg) dbiinfo_exit(base, qualifier, dbimode, status, buffer);
  if (status[VK_ST_CODE] != 0) status[0] = VK_FAIL;
  return status[0];
}
