// The domain part of index maintenance: for each domain a find-part table
// belongs to, the ID:SI key, the identifier of the row, the parent-link key
// of a child row and the keyword keys of its keyword fields (each word of a
// text field one key, with compounds, excluded words, phonetic twins and
// proximity positions), kept in step with the row's changes.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dlutstr.h"
#include "vkconv.h"
#include "vkinfo.h"
#include "vkmaint.h"

using namespace vk;

namespace {

constexpr int kChunk = 4096;           // text taken at a time
constexpr int kWordMax = 32;           // keyword length
constexpr int kPosStep = 1000;         // position counter step
constexpr long kListRoom301 = 128 * 1024;
constexpr long kListRoomOther = 64 * 1024;
constexpr char kInWord[] = "#$%&'_";   // belong to a word they stand in

using Key = std::vector<uint8_t>;
using KeyList = std::vector<Key>;

int make_current(int tree_no, int vq) {
  _vorqual = vq;
  return open_tree(tree_no);
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool word_char(uint8_t c) { return !special(c); }

// The name of entry `number` of the root's name directory at root word
// `dirword`; empty when none.
std::string dir_name(const int16_t* bcb, int dirword, int number) {
  const uint8_t* root = vk_bcb_root(bcb);
  const auto* w = reinterpret_cast<const int16_t*>(root);
  long words = std::min<long>(vk_bcb_u32(bcb, VK_BCB_MAPLEN),
                              vk_root_length(reinterpret_cast<const vk_root_header*>(root)->length)) /
               2;
  long dir = static_cast<uint16_t>(w[dirword]);
  if (dir <= 0 || dir + 129 > words || number <= 0) return std::string();
  const auto* area = root + 2 * dir + 256;
  long room = (words - dir - 128) * 2;
  if (2L * number + 2 > room) return std::string();
  uint16_t s, e;
  std::memcpy(&s, area + 2 * (number - 1), 2);
  std::memcpy(&e, area + 2 * number, 2);
  if (e < s + 2 || e > room) return std::string();
  return std::string(reinterpret_cast<const char*>(area + s), static_cast<size_t>(e - s - 2));
}

class Domain {
 public:
  explicit Domain(vk_put_call* c) : c_(c) {}
  int one(const int16_t* si, bool mode401);

 private:
  struct Image {
    const uint8_t* row = nullptr;
    uint8_t si[VK_KEYBUF_SIZE] = {0};  // the SI value as in the row
    int si_len = 0;
  };
  int gather(const int16_t* si, Image* im);
  int move_row(const int16_t* si);
  int idsi_key(const Image& im, uint32_t id, Key* out);
  int parent_id(const Image& im, uint32_t* pid, bool* orphan);
  int parent_link(uint32_t pid, uint32_t cid);
  void high_water(uint32_t id);
  int keywords(const int16_t* si, uint32_t kwid, uint32_t recspec, bool orphan);
  int item_keys(const int16_t* item, const uint8_t* row, uint32_t kwid, uint32_t recspec,
                bool orphan, KeyList* out);
  int value_keys(const int16_t* item, const uint8_t* value, int len, bool binary, int type,
                 uint32_t kwid, uint32_t recspec, int* pos, int* indexed, KeyList* out);
  int text_keys(const int16_t* item, const uint8_t* text, int len, uint32_t kwid,
                uint32_t recspec, int* pos, int* indexed, KeyList* out);
  void emit(const int16_t* item, const uint8_t* word, int len, bool blank_pad, uint32_t kwid,
            uint32_t recspec, int pos, KeyList* out);
  int write_keys(const int16_t* item, const KeyList& keys, bool add);

  vk_put_call* c_;
  const int16_t* si_ = nullptr;
  int domain_ = 0, kind_ = 0, kflags_ = 0, level_ = 0, dtree_ = 0;
  uint16_t prefix_ = 0;
};

int Domain::gather(const int16_t* si, Image* im) {
  im->si_len = 0;
  if (!im->row) return 0;
  int comps = (si[VK_SI_KIND] >> 4) & 0xf;
  for (int c = 0; c < comps; ++c) {
    const int16_t* comp = si + VK_SI_COMPONENTS + 3 * c;
    int type = (comp[2] >> 12) & 0xf;
    int len = comp[2] & 0xff;
    if (im->si_len + len + 8 > VK_KEY_MAX) return -125;
    const uint8_t* p = c_->fieldmap ? c_->fieldmap[comp[0]] : im->row + static_cast<uint16_t>(comp[1]);
    if (!p) return 124;
    uint8_t* out = im->si + im->si_len;
    std::memcpy(out, p, static_cast<size_t>(len));
    if (type == VK_TYPE_CSTRING) {
      int n = 0;
      while (n < len && out[n]) ++n;
      std::memset(out + n, 0, static_cast<size_t>(len - n));
    }
    im->si_len += len;
  }
  return 0;
}

// The ID:SI key of an SI value: binary components in key form, then the id.
int Domain::idsi_key(const Image& im, uint32_t id, Key* out) {
  out->assign(static_cast<size_t>(im.si_len + 8), 0);
  Key& k = *out;
  k[0] = static_cast<uint8_t>(im.si_len + 8);
  k[1] = 4;
  std::memcpy(k.data() + 4, im.si, static_cast<size_t>(im.si_len));
  int comps = (si_[VK_SI_KIND] >> 4) & 0xf;
  int at = 4;
  for (int c = 0; c < comps; ++c) {
    const int16_t* comp = si_ + VK_SI_COMPONENTS + 3 * c;
    int type = (comp[2] >> 12) & 0xf;
    int len = comp[2] & 0xff;
    if (type & 7) bin_internal(reinterpret_cast<char*>(k.data() + at), type, len);
    at += len;
  }
  vk_put_be32(k.data() + at, id);
  return 0;
}

// The parent's identifier of a child row through the parent's ID:SI key.
int Domain::parent_id(const Image& im, uint32_t* pid, bool* orphan) {
  Key k;
  idsi_key(im, 0, &k);
  uint8_t found[VK_KEYBUF_SIZE + 8];
  if (make_current(dtree_, 1)) return 167;
  int rc = getkey(1, static_cast<int>(k.size()) - 4, k.data(), found);
  if (rc) {
    *pid = 0;
    *orphan = true;
    return 0;
  }
  *pid = vk_get_be32(found + found[0] - 4);
  *orphan = *pid == 0;
  return 0;
}

int Domain::parent_link(uint32_t pid, uint32_t cid) {
  c_->status[VK_MST_LEVEL] = static_cast<int16_t>(level_);
  if (cid == 0) return -115;
  uint8_t k[12] = {12, 4, 0xff, static_cast<uint8_t>(level_), 0, 0, 0, 0, 0, 0, 0, 0};
  vk_put_be32(k + 4, pid);
  vk_put_be32(k + 8, cid);
  if (make_current(dtree_, 1)) return 167;
  if (c_->del) return deletekey_fail(k, nullptr) ? (ostatus[0] ? ostatus[0] : 401) : 0;
  int rc = putkey(k);
  if (rc == 101) {
    vk_diag("WARNING - key already exists\n");
    rc = 0;
  }
  if (rc) return rc;
  if ((cid & 0xff) == 0) {
    uint8_t hw[8] = {8, 4, 0xff, 3, static_cast<uint8_t>(level_), 0, 0, 0};
    hw[5] = static_cast<uint8_t>(cid >> 24);
    hw[6] = static_cast<uint8_t>(cid >> 16);
    hw[7] = static_cast<uint8_t>(cid >> 8);
    uint8_t found[VK_KEYBUF_SIZE + 8];
    if (getkey(1, 5, hw, found) != 0) {
      rc = putkey(hw);
      if (rc && rc != 101) return rc;
    } else if (std::memcmp(found + 5, hw + 5, 3) < 0) {
      if (mod_key(3, hw + 5)) vk_diag("Modkey error\n");
    }
  }
  return 0;
}

// Keeps the find-part table's identifier high-water page in step.
void Domain::high_water(uint32_t id) {
  const int16_t* ft = c_->ftentry;
  uint16_t page = static_cast<uint16_t>(ft[VK_FT_HIGHWATER]);
  if (page == 0) return;
  long d = static_cast<long>(id) - static_cast<long>(page) * 65536L;
  uint16_t next = page;
  if (d >= 1 && d <= 4)
    next = static_cast<uint16_t>(page + 1);
  else if (d > 4)
    next = 0;
  if (next == page) return;
  // The root changes in place only where it is mapped for writing.
  int fd = c_->bcb[VK_BCB_FD];
  if (fd < 0) fd = -fd;
  if (fd > 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) return;
  const_cast<int16_t*>(ft)[VK_FT_HIGHWATER] = static_cast<int16_t>(next);
}

// Moves a row whose SI value changed: its entries of this domain are
// deleted under the old image and added under the new one. When the add
// fails the old entries are put back.
int Domain::move_row(const int16_t* si) {
  int16_t* st = c_->status;
  int16_t keep1 = st[1];
  short words[16] = {0};
  words[0] = static_cast<short>(c_->tablenum);
  words[1] = static_cast<short>(si[VK_SI_DOMAIN]);
  vk_words_set_u32(words, 2, c_->cid);
  short mode = VK_PUT_DOMAIN;
  auto* old_img = reinterpret_cast<short*>(const_cast<uint8_t*>(c_->old_row));
  auto* new_img = reinterpret_cast<short*>(const_cast<uint8_t*>(c_->new_row));
  st[0] = VK_TAG_COMMON;
  st[1] = VK_TAG_DELETE;
  dbiput(c_->base, words, &mode, st, c_->columns, old_img);
  int code = st[0] ? st[VK_ST_CODE] : 0;
  if (!code) {
    st[0] = st[1] = 0;
    dbiput(c_->base, words, &mode, st, c_->columns, new_img);
    code = st[0] ? st[VK_ST_CODE] : 0;
    if (code) {
      // Back to the old entries: what the failed add wrote goes (missing
      // keys are tolerated), the old image's entries come back.
      short again = VK_PUT_DOMAIN;
      int16_t saved[VK_MST_WORDS];
      std::memcpy(saved, st, sizeof saved);
      st[0] = VK_TAG_COMMON;
      st[1] = VK_TAG_DELETE;
      dbiput(c_->base, words, &again, st, c_->columns, new_img);
      st[0] = st[1] = 0;
      dbiput(c_->base, words, &again, st, c_->columns, old_img);
      std::memcpy(st, saved, sizeof saved);
    }
  }
  st[1] = keep1;
  if (!code) st[0] = 0;
  c_->cid = vk_words_u32(words, 2);
  return code;
}

// One SI entry of the row's table.
int Domain::one(const int16_t* si, bool mode401) {
  si_ = si;
  domain_ = si[VK_SI_DOMAIN];
  kind_ = si[VK_SI_KIND];
  kflags_ = kind_ & 0xf;
  level_ = (kind_ >> 8) & 0xff;
  int idfile = 0;
  if (vk_fp_table_file(c_->fp, domain_, &dtree_, &idfile)) return 167;
  if (make_current(dtree_, 1)) return 167;
  vk_diag("MDK Domain %d ID Type %d\n", domain_, kflags_);
  Image oldi, newi;
  oldi.row = c_->old_row;
  newi.row = c_->new_row;
  int rc = gather(si, &oldi);
  if (!rc) rc = gather(si, &newi);
  if (rc) return rc;
  bool changed = c_->upd && (oldi.si_len != newi.si_len ||
                             std::memcmp(oldi.si, newi.si, static_cast<size_t>(newi.si_len)) != 0);
  int ftflags = c_->ftentry[VK_FT_NUMBER] & 0xf;
  int ridlen = c_->ftentry[VK_FT_RIDLEN];
  if (changed && !mode401 && ((ftflags & VK_FT_BY_ADDRESS) || kflags_ == 0)) return move_row(si);

  // The row's CID.
  uint32_t cid = c_->cid;
  bool cid_rows = (ftflags & VK_FT_CHILDREN) || ((ftflags & VK_FT_BY_ADDRESS) && ridlen);
  const uint8_t* row = c_->new_row ? c_->new_row : c_->old_row;
  if (cid_rows) {
    if (!cid) {
      uint8_t rid[64];
      int n = vk_row_id(c_, nullptr, ridlen, rid);
      if (ftflags & VK_FT_CHILDREN) {
        cid = get_mlh_cid(c_->fp, c_->ftentry, row, c_->fieldmap);
      } else if (n > 0 && (c_->del || c_->upd)) {
        cid = get_cid(c_->tablenum, c_->fp, rid, n);
      } else if (n > 0) {
        int code = 0;
        cid = put_cid(c_->tablenum, c_->fp, rid, n, &code);
        if (cid) {
          c_->id_reserved = true;
          c_->reserved_id = cid;
        }
        if (!cid && code) return code;
      }
      if (!cid) return 177;
      c_->cid = cid;
    }
    if (mode401) vk_words_set_u32(c_->table, 2, cid);
    if (make_current(dtree_, 1)) return 167;
    if (c_->del && kind_ == 5 && cid_key[0] >= 8) deletekey(cid_key);
  } else {
    cid = vk_words_u32(c_->status, VK_MST_RECNO);
  }

  // The identifier of the row in this domain.
  uint32_t id = 0;
  bool orphan = false;
  bool recorded = false;
  if ((kflags_ & VK_SIK_IDSI) && !(kflags_ & VK_SIK_NO_IDSI)) {
    if (level_ == 0) {
      if (ftflags & VK_FT_CHILDREN)
        id = cid;
      else if (c_->si_id_known)
        id = c_->si_id;
      else if (c_->del) {
        uint32_t pid = 0;
        bool none = false;
        int prc = parent_id(oldi, &pid, &none);
        if (prc) return prc;
        id = pid;
      } else {
        id = cid;
      }
      if (id == 0) return -114;
      Key ok, nk;
      if (c_->del || changed) {
        idsi_key(oldi, id, &ok);
        if (make_current(dtree_, 1)) return 167;
        if (deletekey_fail(ok.data(), nullptr)) return ostatus[0] ? ostatus[0] : 401;
      }
      if (!c_->del && (!c_->upd || changed)) {
        idsi_key(newi, id, &nk);
        if (make_current(dtree_, 1)) return 167;
        int prc = putkey(nk.data());
        if (prc == 101) {
          vk_diag("WARNING - key already exists\n");
          prc = 0;
        }
        if (prc) return prc;
      }
    } else {
      int prc = parent_id(c_->del ? oldi : newi, &id, &orphan);
      if (prc) return prc;
    }
  } else {
    if (kind_ == 4)
      id = vk_words_u32(c_->status, VK_MST_RECNO);
    else if (kind_ == 5)
      id = cid;
    else if (newi.row || oldi.row) {
      const Image& im = newi.row ? newi : oldi;
      if (im.si_len >= 4) std::memcpy(&id, im.si, 4);
    }
    if (id != 0 && !c_->upd && level_ == 0) {
      if (make_current(dtree_, 1)) return 167;
      if (c_->del) {
        unsigned qrc = qvl_id(1, id);
        if (qrc) return static_cast<int>(qrc);
      } else if (!c_->id_reserved || id != c_->reserved_id) {
        // An identifier reserved by this call is recorded already.
        unsigned qrc = qvl_id(0, id);
        if (qrc) return static_cast<int>(qrc);
        recorded = true;
      } else {
        recorded = true;
      }
    }
    if (id == 0) {
      if (level_ > 0)
        orphan = true;
      else if (kind_ != 5)
        return -114;
    }
  }
  if (recorded || (c_->id_reserved && id == c_->reserved_id && level_ == 0 && !c_->del))
    high_water(id);
  c_->last_id = id ? id : c_->last_id;

  // Parent link of a child row.
  if (level_ > 0 && !c_->upd) {
    vk_diag("PID.CID: %d,%08x\n", id, cid);
    rc = parent_link(orphan ? 0 : id, cid);
    if (rc) return rc;
  }
  return keywords(si, id, cid, orphan);
}

int Domain::keywords(const int16_t* si, uint32_t kwid, uint32_t recspec, bool orphan) {
  int items = si[VK_SI_ITEMS];
  for (int n = 1; n <= items; ++n) {
    const int16_t* item = vk_fp_item(c_->fp, si, n);
    if (!item) return 124;
    int flags = item[VK_FI_FLAGS];
    if (flags & (VK_FIF_KEYED | VK_FIF_NOT_HERE)) continue;
    prefix_ = vk_kw_prefix(item, level_, c_->pshift);
    KeyList oldk, newk;
    if (c_->old_row) {
      int rc = item_keys(item, c_->old_row, kwid, recspec, orphan, &oldk);
      if (rc) return rc;
    }
    if (c_->new_row) {
      int rc = item_keys(item, c_->new_row, kwid, recspec, orphan, &newk);
      if (rc) return rc;
    }
    if (c_->upd) {
      long room = c_->mode == VK_PUT_ROW ? kListRoom301 : kListRoomOther;
      long used = 0;
      for (const Key& k : oldk) used += static_cast<long>(k.size()) + 2;
      for (const Key& k : newk) used += static_cast<long>(k.size()) + 2;
      if (room - used < 32) return 148;
      // Words in both images stay; the others go or come.
      std::vector<bool> kept(oldk.size(), false);
      KeyList added;
      for (const Key& k : newk) {
        bool found = false;
        for (size_t i = 0; i < oldk.size(); ++i) {
          if (!kept[i] && oldk[i] == k) {
            kept[i] = true;
            found = true;
            break;
          }
        }
        if (!found) added.push_back(k);
      }
      KeyList gone;
      for (size_t i = 0; i < oldk.size(); ++i)
        if (!kept[i]) gone.push_back(oldk[i]);
      int rc = write_keys(item, gone, false);
      if (!rc) rc = write_keys(item, added, true);
      if (rc) return rc;
    } else {
      int rc = write_keys(item, c_->del ? oldk : newk, !c_->del);
      if (rc) return rc;
    }
  }
  return 0;
}

int Domain::write_keys(const int16_t* item, const KeyList& keys, bool add) {
  if (keys.empty()) return 0;
  if (make_current(dtree_, 1)) return 167;
  int option = (item[VK_FI_FLAGS] >> 7) & 3;
  for (const Key& k : keys) {
    if (!add) {
      if (deletekey_fail(k.data(), item)) return ostatus[0] ? ostatus[0] : 401;
      continue;
    }
    int rc = putkey(k.data());
    if (rc == 101) rc = 0;
    if (rc) return rc;
    if (option && k.size() >= VK_KWKEY_LEN) {
      uint8_t twin[VK_KEYBUF_SIZE];
      std::memcpy(twin, k.data(), k.size());
      if (qvlsoundex(reinterpret_cast<char*>(twin), reinterpret_cast<char*>(twin), option) > 0) {
        rc = putkey(twin);
        if (rc == 101) rc = 0;
        if (rc) return rc;
      }
    }
  }
  return 0;
}

void Domain::emit(const int16_t* item, const uint8_t* word, int len, bool blank_pad,
                  uint32_t kwid, uint32_t recspec, int pos, KeyList* out) {
  int flags = item[VK_FI_FLAGS];
  bool suffix = (flags & VK_FIF_RECSPEC) || (flags & VK_FIF_PROXIMITY);
  Key k(suffix ? 44 : 40, 0);
  k[0] = static_cast<uint8_t>(k.size());
  k[1] = VK_KWKEY_TEXTEND;
  k[2] = static_cast<uint8_t>(prefix_ >> 8);
  k[3] = static_cast<uint8_t>(prefix_);
  if (blank_pad) std::memset(k.data() + 4, ' ', kWordMax);
  std::memcpy(k.data() + 4, word, static_cast<size_t>(std::min(len, kWordMax)));
  vk_put_be32(k.data() + 36, kwid);
  if (flags & VK_FIF_RECSPEC)
    vk_put_be32(k.data() + 40, recspec);
  else if (flags & VK_FIF_PROXIMITY)
    vk_put_be32(k.data() + 40, static_cast<uint32_t>(pos));
  out->push_back(std::move(k));
}

// Splits text into words and emits their keys.
int Domain::text_keys(const int16_t* item, const uint8_t* text, int len, uint32_t kwid,
                      uint32_t recspec, int* pos, int* indexed, KeyList* out) {
  int flags = item[VK_FI_FLAGS];
  const uint8_t* root = vk_bcb_root(c_->bcb);
  std::vector<uint8_t> work;
  int at = 0;
  while (at < len) {
    int n = std::min(kChunk, len - at);
    if (at + n < len) {  // end a chunk at a separator where there is one
      int cut = n;
      while (cut > 0 && text[at + cut - 1] > 0x22) --cut;
      if (cut > 0) n = cut;
    }
    work.assign(text + at, text + at + n);
    if (!(flags & VK_FIF_RAW))
      translate(reinterpret_cast<const char*>(text + at), reinterpret_cast<char*>(work.data()), n,
                reinterpret_cast<const char*>(root));
    at += n;
    const uint8_t* t = work.data();
    int compound = -1;
    int i = 0;
    while (i < n) {
      uint8_t ch = t[i];
      bool start = word_char(ch) || (ch == '.' && i + 1 < n && is_digit(t[i + 1]));
      if (!start || ch == 0) {
        ++i;
        continue;
      }
      int ws = i;
      uint8_t word[VK_KEYBUF_SIZE];
      int wl = 0;
      bool digits = true;
      auto put = [&](uint8_t b) {
        if (wl < kWordMax) word[wl++] = b;
        if (!is_digit(b)) digits = false;
      };
      put(ch);
      ++i;
      while (i < n) {
        ch = t[i];
        if (ch == 0) break;
        if (word_char(ch) || std::strchr(kInWord, ch)) {
          put(ch);
          ++i;
        } else if (ch == '.' && i + 1 < n && word_char(t[i + 1]) && t[i + 1]) {
          put(ch);
          ++i;
        } else if (ch == ',' && digits && i + 3 < n + 0 && is_digit(t[i + 1]) &&
                   is_digit(t[i + 2]) && is_digit(t[i + 3]) && (i + 4 >= n || !is_digit(t[i + 4]))) {
          ++i;  // 1,234 is the number 1234
        } else {
          break;
        }
      }
      int we = i;
      bool joins = i + 1 < n && (t[i] == '-' || t[i] == '/') && word_char(t[i + 1]) && t[i + 1];
      bool excluded = !(flags & VK_FIF_NO_EXCLUDED) && vk_fp_excluded(c_->fp, word, wl) == 1;
      if (!excluded) {
        emit(item, word, wl, false, kwid, recspec, *pos, out);
        ++*indexed;
      }
      if (joins) {
        if (compound < 0) compound = ws;
      } else if (compound >= 0) {
        emit(item, t + compound, std::min(we - compound, kWordMax), false, kwid, recspec, *pos,
             out);
        ++*indexed;
        compound = -1;
      }
      *pos += kPosStep;
    }
  }
  return 0;
}

// The keys of one value: binary, whole-field or parsed into words.
int Domain::value_keys(const int16_t* item, const uint8_t* value, int len, bool binary, int type,
                       uint32_t kwid, uint32_t recspec, int* pos, int* indexed, KeyList* out) {
  int flags = item[VK_FI_FLAGS];
  if (binary) {
    int padded = (len + 3) & ~3;
    bool suffix = (flags & VK_FIF_RECSPEC) || (flags & VK_FIF_PROXIMITY);
    if (padded + 12 > VK_KEY_MAX) return -125;
    Key k(static_cast<size_t>(padded + (suffix ? 12 : 8)), 0);
    k[0] = static_cast<uint8_t>(k.size());
    k[1] = 4;
    k[2] = static_cast<uint8_t>(prefix_ >> 8);
    k[3] = static_cast<uint8_t>(prefix_);
    std::memcpy(k.data() + 4, value, static_cast<size_t>(len));
    if (type >= 0 && (type & 3) != 3)
      bin_internal(reinterpret_cast<char*>(k.data() + 4), type, len);
    vk_put_be32(k.data() + 4 + padded, kwid);
    if (flags & VK_FIF_RECSPEC)
      vk_put_be32(k.data() + 8 + padded, recspec);
    else if (flags & VK_FIF_PROXIMITY)
      vk_put_be32(k.data() + 8 + padded, static_cast<uint32_t>(*pos));
    out->push_back(std::move(k));
    ++*indexed;
    *pos += kPosStep;
    return 0;
  }
  if (flags & VK_FIF_WHOLE) {
    uint8_t word[kWordMax];
    std::memset(word, ' ', sizeof word);
    int n = std::min(len, kWordMax);
    std::memcpy(word, value, static_cast<size_t>(n));
    if (!(flags & VK_FIF_RAW)) {
      uint8_t tmp[kWordMax];
      std::memcpy(tmp, word, sizeof tmp);
      translate(reinterpret_cast<const char*>(tmp), reinterpret_cast<char*>(word), kWordMax,
                reinterpret_cast<const char*>(vk_bcb_root(c_->bcb)));
    }
    for (uint8_t& b : word)
      if (b < 0x20) b = ' ';
    int end = kWordMax;
    while (end > 0 && word[end - 1] <= 0x20) --end;
    if (end == 0) return 0;
    emit(item, word, kWordMax, true, kwid, recspec, *pos, out);
    ++*indexed;
    *pos += kPosStep;
    return 0;
  }
  return text_keys(item, value, len, kwid, recspec, pos, indexed, out);
}

// The keyword keys of one field item of a row image.
int Domain::item_keys(const int16_t* item, const uint8_t* row, uint32_t kwid, uint32_t recspec,
                      bool orphan, KeyList* out) {
  int flags = item[VK_FI_FLAGS];
  bool suffix = (flags & VK_FIF_RECSPEC) || (flags & VK_FIF_PROXIMITY);
  if (orphan && !suffix) return 0;
  int pos = (flags & VK_FIF_PROXIMITY) ? kPosStep : 0;
  int indexed = 0;
  const uint8_t* root = vk_bcb_root(c_->bcb);
  int local = item[VK_FI_LOCAL];
  if (local > 1024) {
    int pairs = item[VK_FI_GROUP] & 0xff;
    std::vector<uint8_t> work;
    bool binary = false;
    for (int p = 0; p < pairs; ++p) {
      int off = static_cast<uint16_t>(item[VK_FI_OFFSET + 2 * p]);
      int type = (item[VK_FI_OFFSET + 2 * p + 1] >> 12) & 0xf;
      int len = item[VK_FI_OFFSET + 2 * p + 1] & 0xfff;
      const uint8_t* src = row + off;
      size_t at = work.size();
      work.insert(work.end(), src, src + len);
      uint8_t* w = work.data() + at;
      if (type & 7) {
        if (pairs >= 2) bin_internal(reinterpret_cast<char*>(w), type, len);
        binary = true;
      } else {
        if (type == VK_TYPE_CSTRING) {
          int n = 0;
          while (n < len && w[n]) ++n;
          std::memset(w + n, ' ', static_cast<size_t>(len - n));
        }
        if (!(flags & VK_FIF_RAW)) {
          std::vector<uint8_t> tmp(w, w + len);
          translate(reinterpret_cast<const char*>(tmp.data()), reinterpret_cast<char*>(w), len,
                    reinterpret_cast<const char*>(root));
        }
      }
    }
    if (work.size() > static_cast<size_t>(VK_KEY_MAX - 12)) return -125;
    // Already in key form: the flags of the item keep it from being converted again.
    int rc = value_keys(item, work.data(), static_cast<int>(work.size()), binary, binary ? 3 : 0,
                        kwid, recspec, &pos, &indexed, out);
    if (rc) return rc;
  } else if (flags & VK_FIF_EXTERNAL) {
    int len = item[VK_FI_TYPE] & 0xfff;
    const uint8_t* value = row + static_cast<uint16_t>(item[VK_FI_OFFSET]);
    std::vector<short> base(2 + 128, 0);
    base[0] = c_->bcb[VK_BCB_ID];
    dl_strncpy(reinterpret_cast<char*>(base.data() + 1), vk_bcb_name(c_->bcb), 255);
    std::string tname = c_->table_name ? c_->table_name : "";
    std::string fname = dir_name(c_->bcb, 6, item[VK_FI_GLOBAL]);
    void* ptrs[2] = {const_cast<uint8_t*>(value), const_cast<uint8_t*>(row)};
    int tlen = len;
    char* text = qvlexternal(base.data(), &tname[0], &fname[0], ptrs, &tlen);
    if (make_current(dtree_, 1)) return 167;
    if (!text) {
      vk_words_set_ptr(c_->status, VK_MST_ROWID, value);
      int n = len;
      while (n > 0 && value[n - 1] <= 0x20) --n;
      c_->status[VK_MST_FB_ID] = static_cast<int16_t>(n);
      return 145;
    }
    if (tlen < 0) tlen = 0;
    std::vector<uint8_t> copy(text, text + tlen);
    int rc = text_keys(item, copy.data(), tlen, kwid, recspec, &pos, &indexed, out);
    if (rc) return rc;
  } else {
    int type = (item[VK_FI_TYPE] >> 12) & 0xf;
    int len = item[VK_FI_TYPE] & 0xfff;
    int repeat = std::max(1, item[VK_FI_GROUP] & 0xff);
    const uint8_t* p = row + static_cast<uint16_t>(item[VK_FI_OFFSET]);
    bool cstring = flags & VK_FIF_CSTRING;
    for (int r = 0; r < repeat; ++r) {
      const uint8_t* v = p;
      int n = len;
      if (cstring || (len == 0 && type != 0)) {
        int cap = len ? len : 0x7fffffff;
        n = 0;
        while (n < cap && v[n]) ++n;
      } else if (len == 0) {
        int32_t l;
        std::memcpy(&l, p, 4);
        v = p + 4;
        n = std::max(0, l);
      }
      bool binary = !cstring && (type & 7) != 0;
      int rc = value_keys(item, v, n, binary, type, kwid, recspec, &pos, &indexed, out);
      if (rc) return rc;
      p += (len ? len : (cstring ? n + 1 : 4 + n));
    }
  }
  if (indexed == 0 && !(flags & VK_FIF_WHOLE)) {
    uint8_t blanks[kWordMax];
    std::memset(blanks, ' ', sizeof blanks);
    emit(item, blanks, kWordMax, true, kwid, recspec, (flags & VK_FIF_PROXIMITY) ? kPosStep : 0,
         out);
  }
  return 0;
}

}  // namespace

int vk_domain_part(vk_put_call* c) {
  Domain d(c);
  for (int n = 1; n <= c->si_count; ++n) {
    const int16_t* si = vk_fp_si(c->fp, c->ftentry, n);
    if (!si) return 167;
    int rc = d.one(si, false);
    if (rc) return rc;
  }
  return 0;
}

int vk_domain_mode401(vk_put_call* c) {
  int domain = c->table[1];
  c->cid = vk_words_u32(c->table, 2);
  const int16_t* chosen = nullptr;
  for (int n = 1; n <= c->si_count; ++n) {
    const int16_t* si = vk_fp_si(c->fp, c->ftentry, n);
    if (!si) return 167;
    chosen = si;
    if (si[VK_SI_DOMAIN] == domain) break;
  }
  if (!chosen) return 167;
  Domain d(c);
  return d.one(chosen, true);
}
