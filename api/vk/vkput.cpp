// Index maintenance: dbiput adds, deletes or changes the keys of one row in
// every key tree of its table, maps row identifiers to compact identifiers
// (CIDs) and keeps the SI records, then hands over to the domain part;
// dbidelete and dbiupdate are its delete and update forms.
#include <cerrno>
#include <cstdio>

#include "vkconv.h"
#include "vkinfo.h"
#include "vkmaint.h"
#include "vktrace.h"

using namespace vk;

namespace vk {
uint8_t cid_key[72];
}

namespace {

int fail_locks = 0;  // test hook: identifier-file locks that fail

// Largest row identifier a RID:ID key can hold in the 72-byte key buffer.
constexpr int kMaxRidLen = 60;

// The words of the open base's root, bounds-checked.
struct RootView : vkr::RootView {
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(w); }
  bool inside(const int16_t* p, long n) const { return p >= w && p + n <= w + words; }
};

RootView root_view(const int16_t* bcb) {
  RootView v;
  static_cast<vkr::RootView&>(v) = vkr::root_view(bcb);
  return v;
}

// A key built from a row image.
struct Built {
  uint8_t key[VK_KEYBUF_SIZE];
  int len = 0;          // built length (the SI identifier not counted)
  int value_len = 0;    // length before any identifier suffix
  int suffix_at = -1;   // where a 4-byte identifier goes, -1: none
  bool null = true;
  bool binary = false;
  uint8_t raw[VK_KEYBUF_SIZE];  // the components as in the row (SI record)
  int raw_len = 0;
};

// Builds the value part of key entry `k` from `row`. 0 or -125 when the key
// would not fit.
int build_value(const RootView& r, const int16_t* k, const uint8_t* row, bool keyonly, Built* b) {
  std::memset(b->key, 0, sizeof b->key);
  int type = (k[3] >> 12) & 0xf;
  int flags = k[3];
  int at = 4, textend = 4;
  bool binary = type != 0;
  b->null = true;
  b->raw_len = 0;
  int comps = k[4] & 0xff;
  for (int c = 0; c < comps; ++c) {
    int off = static_cast<uint16_t>(k[5 + 2 * c]);
    int ctype = (k[6 + 2 * c] >> 12) & 0xf;
    int clen = k[6 + 2 * c] & 0xff;
    if (at + clen + 8 > VK_KEY_MAX || b->raw_len + clen > VK_KEYBUF_SIZE) return -125;
    uint8_t* p = b->key + at;
    std::memcpy(p, row + off, static_cast<size_t>(clen));
    std::memcpy(b->raw + b->raw_len, row + off, static_cast<size_t>(clen));
    if (ctype == VK_TYPE_CSTRING) {
      int n = 0;
      while (n < clen && p[n]) ++n;
      std::memset(p + n, (flags & 0x10) ? ' ' : 0, static_cast<size_t>(clen - n));
      std::memset(b->raw + b->raw_len + n, 0, static_cast<size_t>(clen - n));
    }
    bool bin = (ctype & 7) != 0;
    for (int i = 0; i < clen; ++i) {
      if (bin ? p[i] != 0 : p[i] > 0x20) {
        b->null = false;
        break;
      }
    }
    if (bin) {
      if (!keyonly) bin_internal(reinterpret_cast<char*>(p), ctype, clen);
      binary = true;
    } else if (!(flags & 0x40)) {
      char tmp[VK_KEYBUF_SIZE];
      std::memcpy(tmp, p, static_cast<size_t>(clen));
      translate(tmp, reinterpret_cast<char*>(p), clen, reinterpret_cast<const char*>(r.w));
    }
    if (!binary) textend += clen;
    at += clen;
    b->raw_len += clen;
  }
  if (flags & 0x20) b->null = false;
  b->binary = binary;
  b->len = at;
  b->value_len = at;
  b->key[0] = static_cast<uint8_t>(at);
  b->key[1] = static_cast<uint8_t>(textend);
  return 0;
}

void append(Built* b, const uint8_t* bytes, int n) {
  std::memcpy(b->key + b->len, bytes, static_cast<size_t>(n));
  b->len += n;
  b->key[0] = static_cast<uint8_t>(b->len);
}

void append_be32(Built* b, uint32_t v) {
  uint8_t x[4];
  vk_put_be32(x, v);
  append(b, x, 4);
}

// The row's 32-bit identifier field (table entry word 2), host order.
uint32_t row_id_field(const int16_t* te, const uint8_t* row) {
  uint32_t v;
  std::memcpy(&v, row + static_cast<uint16_t>(te[2]), 4);
  return v;
}

// Takes an identifier-file lock, failing on demand of the test hook.
int lock_idfile() {
  if (fail_locks > 0) {
    --fail_locks;
    return 1;
  }
  return lock_tree();
}

// Makes `tree` current with the key engine's mode `vq`.
int make_current(int tree_no, int vq) {
  _vorqual = vq;
  return open_tree(tree_no);
}

// The key part: every key entry of the root table entry.
class KeyPart {
 public:
  KeyPart(vk_put_call* c, const RootView& r) : c_(c), r_(r) {}
  int run();

 private:
  int one_key(const int16_t* k, bool si_pass);
  int suffix(const int16_t* k, Built* b, const uint8_t* row, bool* pending);
  int si_ids(const int16_t* k, Built* oldk, Built* newk, bool do_old, bool do_new);
  int write_si_record(const Built& nk, uint32_t id);

  vk_put_call* c_;
  const RootView& r_;
};

int KeyPart::run() {
  const int16_t* te = c_->tentry;
  if (!te) return 0;
  // SI keys first: the other keys of the row may take their identifier.
  for (int pass = 0; pass < 2; ++pass) {
    const int16_t* end = te + te[1];
    const int16_t* k = te + 6;
    for (int i = 0; i < te[5]; ++i) {
      if (k + 5 > end || k + vkr::key_words(k) > end) return -125;
      bool si = k[3] & 0x04;
      if (si == (pass == 0)) {
        int rc = one_key(k, si);
        if (rc) return rc;
      }
      k += vkr::key_words(k);
    }
  }
  return 0;
}

// Appends the identifier suffix of a built key; *pending when a 4-byte
// identifier position was reserved but not filled yet.
int KeyPart::suffix(const int16_t* k, Built* b, const uint8_t* row, bool* pending) {
  const int16_t* te = c_->tentry;
  int type = (k[3] >> 12) & 0xf;
  int kind = te[0] & 7;
  bool no_rid = r_.flags & VK_BASE_NO_RID;
  *pending = false;
  auto row_identifier = [&]() -> int {
    uint8_t id[64];
    int n = vk_row_id(c_, te, te[4] & 0x3f, id);
    if (n < 0) return -125;
    if (b->len + n > VK_KEY_MAX) return -125;
    append(b, id, n);
    return 0;
  };
  if (k[3] & 0x04) {  // SI key: its identifier follows
    b->suffix_at = b->len;
    *pending = true;
    return 0;
  }
  if (type == 3) return (!no_rid) ? row_identifier() : 0;
  if (type != 0) return 0;
  if (c_->ftentry && !(k[3] & 0x08)) {
    if (k[3] & 0x10) {
      while (b->len & 3) {
        b->key[b->len++] = b->binary ? 0 : ' ';
        if (!b->binary) b->key[1] = static_cast<uint8_t>(b->len);
      }
      if (b->binary) b->key[1] = 4;
      b->key[0] = static_cast<uint8_t>(b->len);
      b->value_len = b->len;
    }
    b->suffix_at = b->len;
    if (kind == 0) {
      append_be32(b, row_id_field(te, row));
    } else if (kind == 4) {
      append_be32(b, vk_words_u32(c_->status, VK_MST_RECNO));
    } else {
      append_be32(b, 0);
      *pending = true;
    }
    return 0;
  }
  if (kind == 4 || !no_rid) return row_identifier();
  int silen = te[3] & 0xff;
  if (b->len + silen > VK_KEY_MAX) return -125;
  append(b, row + static_cast<uint16_t>(te[2]), silen);
  return 0;
}

int KeyPart::write_si_record(const Built& nk, uint32_t id) {
  int tree = 0, idfile = 0;
  if (vk_fp_table_file(c_->fp, c_->tablenum, &tree, &idfile) || idfile <= 0) return 165;
  uint8_t rec[VK_KEYBUF_SIZE + 64];
  int n = nk.raw_len;
  std::memcpy(rec, nk.raw, static_cast<size_t>(n));
  const int16_t* te = c_->tentry;
  if ((te[0] & 3) == 3) {
    int m = vk_row_id(c_, te, te[4] & 0x3f, rec + n);
    if (m > 0) n += m;
  }
  vk_diag("ID:SI %d %.*s ", id, nk.raw_len, reinterpret_cast<const char*>(nk.raw));
  vk_diag("%s", n > nk.raw_len ? "" : "\n");
  if (n > nk.raw_len) vk_diag("Row ID: %d\n", vk_get_be32(rec + nk.raw_len));
  return vk_write_slot(idfile, id, rec, n, n);
}

// The SI identifier of an SI key: read from the stored old key, or reserved
// for a new one.
int KeyPart::si_ids(const int16_t* k, Built* oldk, Built* newk, bool do_old, bool do_new) {
  uint32_t id = 0;
  if (do_old) {
    // The stored key counts its identifier in byte 0; the read compares
    // the header and the value only.
    uint8_t found[VK_KEYBUF_SIZE + 8];
    oldk->key[0] = static_cast<uint8_t>(oldk->len + 4);
    int rc = getkey(1, oldk->len, oldk->key, found);
    oldk->key[0] = static_cast<uint8_t>(oldk->len);
    if (rc) return rc;
    id = vk_get_be32(found + found[0] - 4);
    vk_put_be32(oldk->key + oldk->len, id);
    vk_diag("Reuse ID %d\n", id);
  } else if (do_new) {
    int rc = make_current(k[2], 1);
    if (rc) return 161;
    rc = vk_id_reserve(&id);
    make_current(k[2], 0);
    if (rc) return rc;
    c_->id_reserved = true;
    c_->reserved_id = id;
  }
  if (do_new) vk_put_be32(newk->key + newk->len, id);
  c_->si_id = id;
  c_->si_id_known = true;
  c_->last_id = id;
  if ((c_->ftentry && (c_->ftentry[VK_FT_NUMBER] & VK_FT_CHILDREN))) c_->cid = id;
  return 0;
}

int KeyPart::one_key(const int16_t* k, bool si_key) {
  int type = (k[3] >> 12) & 0xf;
  if (type == 2 || (k[3] & 0x80)) return 0;
  if (make_current(k[2], 0)) return 161;
  Built oldk, newk;
  bool do_old = false, do_new = false, pend_old = false, pend_new = false;
  if (c_->old_row) {
    int rc = build_value(r_, k, c_->old_row, false, &oldk);
    if (rc) return rc;
    rc = suffix(k, &oldk, c_->old_row, &pend_old);
    if (rc) return rc;
    do_old = !oldk.null;
  }
  if (c_->new_row) {
    int rc = build_value(r_, k, c_->new_row, false, &newk);
    if (rc) return rc;
    rc = suffix(k, &newk, c_->new_row, &pend_new);
    if (rc) return rc;
    do_new = !newk.null;
  }
  // Unique keys compare without their identifier suffix.
  int ukey = 0;
  if ((k[3] & 0x02) && c_->new_row) ukey = si_key ? 4 : newk.len - newk.value_len;
  if (c_->upd && do_old && do_new && !si_key && !pend_old && !pend_new && oldk.len == newk.len &&
      std::memcmp(oldk.key, newk.key, static_cast<size_t>(newk.len)) == 0)
    return 0;
  if (si_key) {
    if (c_->upd && do_old && do_new && oldk.len == newk.len &&
        std::memcmp(oldk.key, newk.key, static_cast<size_t>(newk.len)) == 0) {
      // Unchanged value: only its identifier is needed.
      int rc = si_ids(k, &oldk, &newk, true, false);
      return rc;
    }
    int rc = si_ids(k, &oldk, &newk, do_old, do_new);
    if (rc) return rc;
    if (do_old) {
      oldk.len += 4;
      oldk.key[0] = static_cast<uint8_t>(oldk.len);
    }
    if (do_new) {
      newk.len += 4;
      newk.key[0] = static_cast<uint8_t>(newk.len);
    }
  } else if (pend_old || pend_new) {
    int kind = c_->tentry[0] & 7;
    uint32_t id = 0;
    if (kind == 5) {
      // CID suffix: looked up for the old image, made for a new row.
      uint8_t rid[64];
      int n = vk_row_id(c_, c_->tentry, c_->tentry[4] & 0x3f, rid);
      if (n <= 0) return 171;
      if (c_->cid) {
        id = c_->cid;
      } else if (c_->del || c_->upd) {
        id = get_cid(c_->tablenum, c_->fp, rid, n);
        vk_diag("QVLID: %d\n", id);
        if (!id) return 171;
      } else {
        int code = 0;
        id = put_cid(c_->tablenum, c_->fp, rid, n, &code);
        if (!id) return code ? code : 172;
        c_->id_reserved = true;
        c_->reserved_id = id;
      }
      vk_diag("CID %u ROWID %08x\n", id, vk_get_be32(rid));
      c_->cid = id;
      c_->last_id = id;
    } else {
      if (!(kind & 0x01)) return 142;
      if (!c_->si_id_known) return 164;
      id = c_->si_id;
      vk_diag("QVLID: %u\n", id);
    }
    if (pend_old) vk_put_be32(oldk.key + oldk.suffix_at, id);
    if (pend_new) vk_put_be32(newk.key + newk.suffix_at, id);
    if (make_current(k[2], 0)) return 161;
  }
  vk_diag("parent %d, qvlid %u\n", 0, c_->last_id);
  qvl_ukey = 0;
  if (do_old) {
    _vorqual = 0;
    if (deletekey_fail(oldk.key, nullptr)) return ostatus[0] ? ostatus[0] : 401;
    if (si_key && !c_->upd) {
      if (make_current(k[2], 1)) return 161;
      unsigned rc = qvl_id(1, c_->si_id);
      if (make_current(k[2], 0)) return 161;
      if (rc) return static_cast<int>(rc);
    }
  }
  if (do_new) {
    _vorqual = 0;
    qvl_ukey = ukey;
    int rc = putkey(newk.key);
    qvl_ukey = 0;
    if (rc == 101) {
      vk_diag("WARNING - key already exists\n");
      bool unique = k[3] & 0x02;
      if (unique && (type == 0 || !(c_->bcb[VK_BCB_OPTIONS] & VK_OPT_ALLITEMS))) rc = 143;
      else rc = 0;
    }
    if (rc) {
      // An identifier reserved for this key goes back.
      if (si_key && !do_old && c_->si_id) {
        if (make_current(k[2], 1) == 0) qvl_id(1, c_->si_id);
        make_current(k[2], 0);
        c_->si_id_known = false;
      }
      return rc;
    }
    if (si_key) {
      int wrc = write_si_record(newk, c_->si_id);
      if (wrc) return wrc;
      if (make_current(k[2], 0)) return 161;
    }
  }
  qvl_ukey = 0;
  return 0;
}

}  // namespace

// ---- shared helpers

int vk_row_id(const vk_put_call* c, const int16_t* te, int ridlen, uint8_t* out) {
  if (ridlen == 0) {
    vk_put_be32(out, vk_words_u32(c->status, VK_MST_RECNO));
    return 4;
  }
  if (ridlen > kMaxRidLen) return -1;
  const auto* p = static_cast<const uint8_t*>(vk_words_ptr(c->status, VK_MST_ROWID));
  if (!p) return -1;
  std::memcpy(out, p, static_cast<size_t>(ridlen));
  return ridlen;
}

int vk_take_id(uint32_t* id) { return vk_id_reserve(id); }

int vk_write_slot(int tree_no, uint32_t id, const uint8_t* data, int len, int slot_len) {
  if (id == 0 || len <= 0) return 166;
  if (open_tree(tree_no)) return 165;
  if (lock_idfile()) return 163;
  long offset = static_cast<long>(id - 1) * slot_len;
  int rc = write_tree(data, len, offset);
  unlock_tree();
  return rc ? 166 : 0;
}

extern "C" void vk_maint_test_fail_locks(int n) {
  VK_ENTRY_LOCK();
  fail_locks = n;
}

// ---- compact identifiers

uint32_t get_cid(int table, const vk_fpart& fp, const uint8_t* rowid, int length) {
  int tree_no = 0, idfile = 0;
  if (length <= 0 || length > kMaxRidLen) return 0;
  if (vk_fp_table_file(fp, table, &tree_no, &idfile) || make_current(tree_no, 0)) return 0;
  std::memset(cid_key, 0, sizeof cid_key);
  cid_key[0] = static_cast<uint8_t>(length + 8);
  cid_key[1] = 4;
  std::memcpy(cid_key + 4, rowid, static_cast<size_t>(length));
  uint8_t found[VK_KEYBUF_SIZE + 8];
  if (getkey(1, length + 4, cid_key, found)) return 0;
  if (found[0] < 8 || found[0] > sizeof cid_key) return 0;
  std::memcpy(cid_key, found, found[0]);
  return vk_get_be32(found + found[0] - 4);
}

uint32_t put_cid(int table, const vk_fpart& fp, const uint8_t* rowid, int length, int* code) {
  int tree_no = 0, idfile = 0;
  *code = 0;
  if (length <= 0 || length > kMaxRidLen) return 0;
  if (vk_fp_table_file(fp, table, &tree_no, &idfile) || make_current(tree_no, 1)) return 0;
  std::memset(cid_key, 0, sizeof cid_key);
  cid_key[0] = static_cast<uint8_t>(length + 8);
  cid_key[1] = 4;
  std::memcpy(cid_key + 4, rowid, static_cast<size_t>(length));
  uint32_t cid = 0;
  int rc = vk_id_reserve(&cid);
  if (rc) {
    *code = rc;
    return 0;
  }
  vk_diag("New ID %d\n", cid);
  vk_put_be32(cid_key + 4 + length, cid);
  make_current(tree_no, 0);
  rc = putkey(cid_key);
  if (rc == 101) {
    vk_diag("WARNING - RID:ID key already exists\n");
  } else if (rc) {
    *code = rc;
    return 0;
  }
  if (idfile <= 0) {
    *code = 165;
    return 0;
  }
  rc = vk_write_slot(idfile, cid, rowid, length, length);
  if (rc == 163) std::fprintf(stderr, "Lock fail, index %d\n", idfile);
  if (rc) {
    *code = rc;
    return 0;
  }
  return cid;
}

uint32_t get_mlh_cid(const vk_fpart& fp, const int16_t* tentry, const uint8_t* row,
                     uint8_t* const* fieldmap) {
  int table = static_cast<uint16_t>(tentry[VK_FT_NUMBER]) >> 4;
  int count = tentry[VK_FT_SI] & 0x1f;
  const int16_t* si = nullptr;
  for (int n = 1; n <= count; ++n) {
    const int16_t* s = vk_fp_si(fp, tentry, n);
    if (s && s[VK_SI_DOMAIN] == table) {
      si = s;
      break;
    }
  }
  if (!si) return 0;
  int kind = si[VK_SI_KIND] & 0xf;
  int comps = (si[VK_SI_KIND] >> 4) & 0xf;
  if (kind == 0) {
    if (comps < 1) return 0;
    int len = std::min(4, si[6] & 0xff);
    uint32_t v = 0;
    const uint8_t* p = fieldmap ? fieldmap[si[4]] : row + static_cast<uint16_t>(si[5]);
    if (!p) return 0;
    std::memcpy(&v, p, static_cast<size_t>(len));
    return v;
  }
  if (kind & 0x0c) {
    std::printf("Error 123 (%04x)\n", static_cast<unsigned>(static_cast<uint16_t>(si[VK_SI_KIND])));
    return 0;
  }
  uint8_t key[VK_KEYBUF_SIZE] = {0};
  int at = 4;
  for (int c = 0; c < comps; ++c) {
    const int16_t* comp = si + VK_SI_COMPONENTS + 3 * c;
    int type = (comp[2] >> 12) & 0xf;
    int len = comp[2] & 0xff;
    if (at + len + 4 > VK_KEY_MAX) return 0;
    const uint8_t* p = fieldmap ? fieldmap[comp[0]] : row + static_cast<uint16_t>(comp[1]);
    if (!p) return 0;
    std::memcpy(key + at, p, static_cast<size_t>(len));
    if (type & 7) bin_internal(reinterpret_cast<char*>(key + at), type, len);
    at += len;
  }
  key[0] = static_cast<uint8_t>(at + 4);
  key[1] = 4;
  int tree_no = 0;
  if (vk_fp_table_file(fp, table, &tree_no, nullptr) || make_current(tree_no, 0)) return 0;
  uint8_t found[VK_KEYBUF_SIZE + 8];
  if (getkey(1, at, key, found)) return 0;
  return vk_get_be32(found + found[0] - 4);
}

int deletekey_fail(const uint8_t* key, const int16_t* fielditem) {
  int rc = deletekey(key);
  if (rc == 401) {
    vk_diag("WARNING - Missing key\n");
  } else if (rc) {
    return 1;
  }
  if (fielditem && (fielditem[VK_FI_FLAGS] & VK_FIF_PHONETIC) && key[0] >= VK_KWKEY_LEN) {
    uint8_t twin[VK_KEYBUF_SIZE];
    std::memcpy(twin, key, key[0]);
    if (qvlsoundex(reinterpret_cast<char*>(twin), reinterpret_cast<char*>(twin),
                   (fielditem[VK_FI_FLAGS] >> 7) & 3) > 0) {
      rc = deletekey(twin);
      if (rc == 401)
        vk_diag("WARNING - Missing key\n");
      else if (rc)
        return 1;
    }
  }
  return 0;
}

// ---- the calls

namespace {

int fail(vk_put_call* c, int code) {
  int16_t* st = c->status;
  st[0] = VK_FAIL;
  st[1] = 0;
  st[VK_ST_CODE] = static_cast<int16_t>(code);
  vk_words_set_u32(st, VK_MST_HPSTAT, static_cast<uint32_t>(errno));
  return code;
}

// Resolves the table of the call; 0, or the code of a failure.
void resolve_table(vk_put_call* c, const RootView& r) {
  int n = (qvl_cntl & 1) ? 32 : 16;
  int t = c->table ? static_cast<uint16_t>(c->table[0]) : 0;
  if (c->mode != VK_PUT_DOMAIN && t > 4095) {
    int len = n;
    long dir = r.uword(8);
    t = dir > 0 && r.inside(r.w + dir, 128)
            ? lookup(r.w + dir, nullptr, reinterpret_cast<char*>(c->table), &len)
            : 0;
  }
  c->tablenum = t;
  c->fp = vk_fpart_of(c->bcb);
  c->ftentry = vk_fp_table(c->fp, t);
  if (c->ftentry) {
    c->si_count = c->ftentry[VK_FT_SI] & 0x1f;
    int shift = (c->ftentry[VK_FT_SI] >> 8) & 0xff;
    c->pshift = shift ? shift : VK_PREFIX_SHIFT;
  }
  c->tentry = vkr::find_table(r, t);
  // The table's name for the parsing routines: its directory entry.
  static char name[40];
  name[0] = '\0';
  long dir = r.uword(8);
  if (dir > 0 && r.inside(r.w + dir, 129)) {
    const auto* area = reinterpret_cast<const uint8_t*>(r.w + dir) + 256;
    const auto* offs = reinterpret_cast<const uint16_t*>(area);
    long room = (r.words - dir - 128) * 2;
    if (t > 0 && 2L * t + 2 <= room) {
      int s = offs[t - 1], e = offs[t];
      if (e >= s + 2 && e <= room && e - s - 2 < static_cast<int>(sizeof name)) {
        std::memcpy(name, area + s, static_cast<size_t>(e - s - 2));
        name[e - s - 2] = '\0';
      }
    }
  }
  c->table_name = name;
}

// Modes 1 and 2: the data-base path.
int db_path(vk_put_call* c, short* base, short* table, short* mode, short* columns,
            short* buffer) {
  int16_t* st = c->status;
  if (c->del && c->tentry) {
    bool other = false;
    const int16_t* k = c->tentry + 6;
    for (int i = 0; i < c->tentry[5]; ++i, k += vkr::key_words(k))
      if (((k[3] >> 12) & 0xf) != 2) other = true;
    if (!other && !c->ftentry) {
      st[0] = 0;
      return 0;
    }
  }
  if (!c->del && !c->upd && *mode == 1 && c->ftentry && buffer) {
    // The SI identifier field of a new row: 0 takes the high-water id,
    // -1 the id to hand out.
    short qmode = 12, qst[16] = {0};
    unsigned short qbuf[64] = {0};
    short qual[40] = {0};
    qual[0] = static_cast<short>(c->tablenum);
    qvlinfo(base, qual, &qmode, qst, qbuf);
    if (qst[0] == 0) {
      auto* field = reinterpret_cast<uint8_t*>(buffer) + qbuf[0];
      int32_t v;
      std::memcpy(&v, field, 4);
      if (v == 0 || v == -1) {
        qmode = v == 0 ? 10 : 9;
        std::memset(qst, 0, sizeof qst);
        qvlinfo(base, qual, &qmode, qst, qbuf);
        if (qst[0] == 0) {
          uint32_t id;
          std::memcpy(&id, qbuf, 4);
          std::memcpy(field, &id, 4);
          vk_words_set_u32(st, VK_MST_IMAGE, id);
        }
      }
    }
  }
  if (c->del)
    dbdelete(base, table, mode, st);
  else if (c->upd)
    dbupdate(base, table, mode, st, columns, buffer);
  else
    dbput(base, table, mode, st, columns, buffer);
  st[0] = 1;
  return 0;
}

int put_body(vk_put_call* c, short* base, short* table, short* mode, short* columns,
             short* buffer) {
  int16_t* st = c->status;
  c->bcb = ilcb_link(base[0]);
  if (!c->bcb) return fail(c, 197);
  if (c->mode == VK_PUT_DB) {
    dbput(base, table, mode, st, columns, buffer);
    st[0] = 1;
    return 0;
  }
  if (st[0] == VK_TAG_COMMON) {
    if (st[1] == VK_TAG_DELETE) c->del = true;
    if (st[1] == VK_TAG_UPDATE) c->upd = true;
    if (c->mode > VK_PUT_FAST) c->fast = c->mode - VK_PUT_FAST;
  }
  st[0] = 0;
  if (c->mode > VK_PUT_FAST && !c->fast) return fail(c, -100);
  RootView r = root_view(c->bcb);
  if (c->bcb[VK_BCB_ID] != 0) resolve_table(c, r);
  if (c->mode == 1 || c->mode == 2) return db_path(c, base, table, mode, columns, buffer);
  if (c->bcb[VK_BCB_ID] == 0) return 0;
  if (c->mode == VK_PUT_DOMAIN) {
    if (!c->ftentry) return 0;
    c->new_row = c->del ? nullptr : reinterpret_cast<const uint8_t*>(buffer);
    c->old_row = c->del ? reinterpret_cast<const uint8_t*>(buffer) : nullptr;
    int rc = vk_domain_mode401(c);
    return rc ? fail(c, rc) : 0;
  }
  if (c->mode != VK_PUT_ROW) {
    // The fast-build modes belong to the indexing utility's loader.
    return fail(c, -100);
  }
  const auto* image = static_cast<const uint8_t*>(vk_words_ptr(st, VK_MST_IMAGE));
  if (!image) return fail(c, -100);
  if (c->upd) {
    c->old_row = image;
    c->new_row = static_cast<const uint8_t*>(vk_words_ptr(st, VK_MST_NEW_IMAGE));
    if (!c->new_row) return fail(c, -100);
  } else if (c->del) {
    c->old_row = image;
  } else {
    c->new_row = image;
  }
  KeyPart keys(c, r);
  int rc = keys.run();
  if (!rc && c->ftentry) rc = vk_domain_part(c);
  qvl_ukey = 0;
  return rc ? fail(c, rc) : 0;
}

}  // namespace

extern "C" {

int dbiput(short* base, short* table, short* mode, short* status, short* columns,
           short* buffer) {
  VK_ENTRY_LOCK();
  if (Vk_dbg) dbiput_entrance(base, table, mode, status, columns, buffer);
  status[VK_ST_CODE] = 0;
  vk_put_call c;
  c.base = base;
  c.table = table;
  c.status = status;
  c.mode = *mode;
  c.columns = columns;
  put_body(&c, base, table, mode, columns, buffer);
  if (Vk_dbg) dbiput_exit(base, table, mode, status, columns, buffer);
  return static_cast<int>(c.last_id);
}

int dbidelete(short* base, short* table, short* mode, short* status) {
  VK_ENTRY_LOCK();
  if (Vk_dbg) dbidelete_entrance(base, table, mode, status);
  status[VK_ST_CODE] = 0;
  if (*mode == VK_PUT_DB) {
    dbdelete(base, table, mode, status);
  } else {
    short z = 0;
    status[0] = VK_TAG_COMMON;
    status[1] = VK_TAG_DELETE;
    dbiput(base, table, mode, status, &z, &z);
    if (status[VK_ST_CODE] < 0) status[VK_ST_CODE] = static_cast<int16_t>(status[VK_ST_CODE] - 300);
  }
  if (Vk_dbg) dbidelete_exit(base, table, mode, status);
  return 0;
}

int dbiupdate(short* base, short* table, short* mode, short* status, short* list,
              short* buffer) {
  VK_ENTRY_LOCK();
  if (Vk_dbg) dbiupdate_entrance(base, table, mode, status, list, buffer);
  if (*mode == 1 || *mode == VK_PUT_ROW) {
    status[0] = VK_TAG_COMMON;
    status[1] = VK_TAG_UPDATE;
    dbiput(base, table, mode, status, list, buffer);
  } else if (*mode == VK_PUT_DB) {
    dbupdate(base, table, mode, status, list, buffer);
    status[0] = 1;
  } else {
    status[0] = VK_FAIL;
    status[VK_ST_CODE] = -500;
  }
  if (Vk_dbg) dbiupdate_exit(base, table, mode, status, list, buffer);
  return 0;
}

}  // extern "C"
