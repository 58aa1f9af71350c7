// The read side of a base's qualified list: qvlget hands the ids (or their
// SI values) out in batches, forwards or backwards, skips, rewinds, dumps
// the raw list and builds the list's in-memory bitmap; qvlidsi gives the
// value of one id; qvltranslate turns SI values into ids through the
// domain's ID:SI keys.
//
// Position invariant of a list: current_id is the number of entries before
// the next one (forward order); for a bitmap list qvlrec is the bit of the
// current_id-th id (-1 at the start), for an RC/RS list the number of the
// 256-byte record held in record_cache.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <vector>

#include "vkinfo.h"
#include "vktrace.h"

using namespace vk;

namespace vk {
uint16_t bitcount[65536];
}

namespace {

constexpr int kRecord = 256;           // bytes of one id-file record
constexpr int kBitBlock = 4096;        // bytes of a bitmap read
constexpr int kDumpPiece = 32768;      // bytes per write of a bitmap dump
constexpr int kWorkWords = 8320;       // a batch and one record
constexpr uint32_t kPlinkEnd = 0x7FEFFFFF;

// Record cache inside the list control block's free words: a spare 32-bit
// word, the 256-byte record, a spare word.
constexpr size_t kCacheAt = 4;
static_assert(kCacheAt + kRecord + 4 <= sizeof(((vk_lcb*)nullptr)->rest), "record cache fits");
inline uint8_t* record_cache(vk_lcb* l) { return l->rest + kCacheAt; }

uint32_t work[kWorkWords];

// Everything the set-up derives from the list and the root.
struct Setup {
  int16_t* bcb = nullptr;
  vk_lcb* l = nullptr;
  vk_fpart fp;
  // mode
  int units = 0, tens = 0;
  bool trr = false, fieldnum = false, discrete = false, bitmap_call = false;
  bool optimized = false, prepare = false, rowid_only = false;
  // list
  bool rs = false, prox = false;
  int table = 0, domain = 0, idlgth = 4, bf = 64;
  const int16_t* te = nullptr;
  const int16_t* si = nullptr;
  int rowid_c = 4, rowid_p = 4;
  int si_lgth = 4;       // value length (status word 13)
  int value_len = 4;     // bytes copied per value (TRR adds the row identifier)
  int elgth_p = 4, elgth_c = 0;
  int idfile = 0, ctx = 0;
  int si_type = 2;
};

int32_t get_count(const int* count) { return count ? *count : 0; }

// Decodes the mode word of qvlget; 0 or -300.
int decode_mode(int16_t mode, Setup* s) {
  int m = mode;
  if (m == QVLGET_DISCRETE) {
    s->discrete = true;
    s->units = QVLGET_NORMAL;
    return 0;
  }
  if (m == QVLGET_BITMAP) {
    s->bitmap_call = true;
    return 0;
  }
  if (m > QVLGET_FIELD_NUM) {
    m -= QVLGET_FIELD_NUM;
    s->fieldnum = true;
  }
  if (m > 99) {
    m -= QVLGET_QVLSI_TRR;
    s->trr = true;
  }
  if (m == QVLGET_OPTIMIZED_REWIND || m == QVLGET_PREPARE_SORT_ASC) {
    s->optimized = m == QVLGET_OPTIMIZED_REWIND;
    s->prepare = m == QVLGET_PREPARE_SORT_ASC;
    s->units = QVLGET_RESET;
    return 0;
  }
  if (m < 0 || m / 10 > 2 || m % 10 > 4) return -300;
  s->tens = m / 10;
  s->units = m % 10;
  return 0;
}

int component_sum(const int16_t* si) {
  int n = (si[VK_SI_KIND] >> 4) & 0xf, sum = 0;
  for (int c = 0; c < n; ++c) sum += si[VK_SI_COMPONENTS + 3 * c + 2] & 0xff;
  return sum;
}

const int16_t* si_of_domain(const vk_fpart& fp, const int16_t* te, int domain) {
  int n = te[VK_FT_SI] & 0x1f;
  for (int i = 1; i <= n; ++i) {
    const int16_t* si = vk_fp_si(fp, te, i);
    if (si && si[VK_SI_DOMAIN] == domain) return si;
  }
  return nullptr;
}

int ridlen(const int16_t* te) { return te && te[VK_FT_RIDLEN] ? te[VK_FT_RIDLEN] : 4; }

// Set-up steps 2-6 shared by qvlget and qvlidsi (the mode already decoded).
int setup(short* base, short* status, Setup* s, int open_code) {
  s->bcb = base ? ilcb_link(base[0]) : nullptr;
  if (!s->bcb) return open_code;
  s->l = vk_lcb_of(s->bcb);
  if (!s->l) return -314;
  vk_lcb* l = s->l;
  int lt = l->list_table[VKF_CUR];
  if (lt == 0) return -303;
  s->rs = lt < 0;
  s->table = lt < 0 ? -lt : lt;
  s->prox = (l->list_flags[VKF_CUR] & 2) != 0;
  if (!s->rs && s->tens != 0) return -305;
  s->idlgth = s->rs ? 8 : 4;
  s->bf = kRecord / s->idlgth;
  s->fp = vk_fpart_of(s->bcb);
  s->te = vk_fp_table(s->fp, s->table);
  if (!s->te) {
    std::printf("Current table %d\n", s->table);
    std::fflush(stdout);
    return 306;
  }
  s->domain = l->list_flags[VKF_CUR] >> 4;
  s->si = s->domain ? si_of_domain(s->fp, s->te, s->domain) : vk_fp_si(s->fp, s->te, 1);
  if (!s->si) return -506;
  s->domain = s->si[VK_SI_DOMAIN];
  s->rowid_c = ridlen(s->te);
  s->rowid_p = ridlen(vk_fp_table(s->fp, s->domain));
  if (s->rs && s->table == s->domain) s->rowid_c = 4;
  int comps = (s->si[VK_SI_KIND] >> 4) & 0xf;
  s->si_lgth = comps ? component_sum(s->si) : s->rowid_c;
  bool rid_in_record = (s->si[VK_SI_KIND] & 3) == 3;
  s->elgth_p = s->si_lgth + (rid_in_record ? s->rowid_p : 0);
  s->si_type = comps ? (static_cast<uint16_t>(s->si[VK_SI_COMPONENTS + 2]) >> 12) : 2;
  int tree = 0, idf = 0;
  if (vk_fp_table_file(s->fp, s->domain, &tree, &idf) == 0) s->idfile = idf;
  // The child context: row identifiers of child rows, by CID.
  int child_sum = 0;
  if (s->te[VK_FT_NUMBER] & VK_FT_CHILDREN) {
    const int16_t* own = si_of_domain(s->fp, s->te, s->table);
    if (own) child_sum = component_sum(own);
  }
  if ((s->te[VK_FT_RIDLEN] != 0 && (s->te[VK_FT_NUMBER] & VK_FT_BY_ADDRESS)) || child_sum != 0) {
    if (s->table == s->domain) {
      s->ctx = s->idfile;
    } else {
      int ctree = 0, cid = 0;
      if (vk_fp_table_file(s->fp, s->table, &ctree, &cid) == 0) s->ctx = cid;
    }
    const auto* h = reinterpret_cast<const vk_root_header*>(vk_bcb_root(s->bcb));
    bool no_rid = (h->flags & VK_BASE_NO_RID) && child_sum != 0;
    s->elgth_c = child_sum + (no_rid ? 0 : s->rowid_c);
  }
  if (s->idfile > 0) {
    uint8_t probe[1];
    if (read_tree(s->idfile, probe, 0, 0) < 0) return 351;
  }
  s->value_len = s->si_lgth;
  if (s->trr) {
    if (!rid_in_record) return -307;
    s->value_len += s->rowid_p;
    if (s->tens == 1) {
      s->rowid_only = true;
      s->tens = 0;
    }
  }
  if (s->discrete) s->value_len = s->si_lgth = s->idlgth;
  status[8] = l->id_file[VKF_CUR];
  status[9] = static_cast<int16_t>(s->si_type);
  status[13] = static_cast<int16_t>(s->si_lgth);
  status[14] = static_cast<int16_t>(s->table);
  if (s->rs) status[15] = static_cast<int16_t>(s->table == s->domain ? 1 : -1);
  return 0;
}

// ---- conversion of a batch into the target (step 8)

// Reads exactly n bytes of tree file `tree` at `offset`; false when short.
bool tree_bytes(int tree, uint8_t* out, int n, long offset) {
  if (n <= 0) return true;
  return read_tree(tree, out, n, offset) == n;
}

// Converts `n` entries of `entries` (list order) into `target`. 0 or a code;
// *written receives the bytes written.
int convert(const Setup& s, const uint8_t* entries, int n, uint8_t* target, long* written) {
  uint8_t* out = target;
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = entries + static_cast<size_t>(i) * s.idlgth;
    uint32_t id, extra = 0;
    if (s.rs && !s.discrete) {
      std::memcpy(&extra, e, 4);
      std::memcpy(&id, e + 4, 4);
    } else {
      std::memcpy(&id, e, 4);
    }
    if (s.tens != 1) {
      if (s.rowid_only) {
        if (id == 0)
          std::memset(out, 0, static_cast<size_t>(s.rowid_p));
        else if (!tree_bytes(s.idfile, out, s.rowid_p,
                             static_cast<long>(id) * s.elgth_p - s.rowid_p))
          return 356;
        out += s.rowid_p;
      } else if (s.idfile > 0 && !s.discrete) {
        if (id == 0)
          std::memset(out, 0, static_cast<size_t>(s.value_len));
        else if (!tree_bytes(s.idfile, out, s.value_len, static_cast<long>(id - 1) * s.elgth_p))
          return 357;
        out += s.value_len;
      } else {
        int take = std::min(s.value_len, s.idlgth);
        std::memset(out, 0, static_cast<size_t>(s.value_len));
        std::memcpy(out, e, static_cast<size_t>(take));
        out += s.value_len;
      }
    }
    if (s.tens != 0) {
      if (s.ctx > 0 && !s.prox) {
        if (extra == 0)
          std::memset(out, 0, static_cast<size_t>(s.rowid_c));
        else if (!tree_bytes(s.ctx, out, s.rowid_c,
                             static_cast<long>(extra) * s.elgth_c - s.rowid_c))
          return 359;
        out += s.rowid_c;
      } else {
        std::memcpy(out, &extra, 4);
        out += 4;
      }
    }
  }
  *written = out - target;
  return 0;
}

// ---- bitmap lists

// Reads a bitmap id file in 4096-byte blocks; bits count from the least
// significant bit of each 32-bit word (host order), id = bit + 1.
class BitWalk {
 public:
  BitWalk(int fd, long bytes) : fd_(fd), bytes_(bytes) {}
  long bits() const { return bytes_ * 8; }

  // First set bit above `from` (-1: from the start); -1 at the end; -2 on a
  // read failure.
  long up(long from) {
    long b = from + 1;
    while (b < bits()) {
      long byte = b >> 3;
      if (load(byte / kBitBlock)) return -2;
      long end = std::min<long>(bytes_, (byte / kBitBlock + 1) * kBitBlock);
      unsigned v = buf_[byte % kBitBlock] >> (b & 7);
      if (v) return b + __builtin_ctz(v);
      for (++byte; byte < end; ++byte) {
        uint8_t x = buf_[byte % kBitBlock];
        if (x) return byte * 8 + __builtin_ctz(x);
      }
      b = end * 8;
    }
    return -1;
  }

  // Last set bit below `from` (bits(): from the end); -1 none; -2 failure.
  long down(long from) {
    long b = from - 1;
    while (b >= 0) {
      long byte = b >> 3;
      if (load(byte / kBitBlock)) return -2;
      long start = byte / kBitBlock * kBitBlock;
      unsigned v = buf_[byte % kBitBlock] & ((2u << (b & 7)) - 1);
      if (v) return byte * 8 + 31 - __builtin_clz(v);
      for (--byte; byte >= start; --byte) {
        uint8_t x = buf_[byte % kBitBlock];
        if (x) return byte * 8 + 31 - __builtin_clz(static_cast<unsigned>(x));
      }
      b = start * 8 - 1;
    }
    return -1;
  }

  int load(long block) {
    if (block == block_) return 0;
    long off = block * kBitBlock;
    long n = std::min<long>(kBitBlock, bytes_ - off);
    std::memset(buf_, 0, sizeof buf_);
    if (n <= 0 || vkf_read_exact(fd_, buf_, off, n)) {
      block_ = -1;
      return 1;
    }
    block_ = block;
    return 0;
  }

 private:
  int fd_;
  long bytes_;
  long block_ = -1;
  uint8_t buf_[kBitBlock];
};

int bitmap_error(long r, int code) { return r == -2 ? code : 348; }

// Forward walk: `n` ids after qvlrec (into ids unless null). 0 or a code.
int walk_up(vk_lcb* l, BitWalk& w, int n, uint32_t* ids) {
  long bit = l->qvlrec;
  for (int i = 0; i < n; ++i) {
    long r = w.up(bit);
    if (r < 0) return bitmap_error(r, 365);
    bit = r;
    if (ids) ids[i] = static_cast<uint32_t>(bit + 1);
  }
  l->qvlrec = static_cast<int32_t>(bit);
  return 0;
}

// Forward skip to absolute position `pos` through the block counts of an
// optimized rewind: whole blocks are passed by their counts.
int skip_blocks(vk_lcb* l, BitWalk& w, long pos) {
  long left = pos;
  long block = 0;
  while (block < qvl_blkskip && bitcount[block] < left) {
    left -= bitcount[block];
    ++block;
  }
  l->qvlrec = static_cast<int32_t>(block * kBitBlock * 8 - 1);
  return walk_up(l, w, static_cast<int>(left), nullptr);
}

// Backward walk: from qvlrec (the end when `from_end`) pass `pass` ids, then
// return `n` ids in ascending order. qvlrec becomes the highest returned.
int walk_down(vk_lcb* l, BitWalk& w, bool from_end, int pass, int n, uint32_t* ids) {
  long bit = from_end ? w.bits() : l->qvlrec + 1;
  for (int i = 0; i < pass; ++i) {
    long r = w.down(bit);
    if (r < 0) return bitmap_error(r, 366);
    bit = r;
  }
  long top = -1;
  for (int i = n - 1; i >= 0; --i) {
    long r = w.down(bit);
    if (r < 0) return bitmap_error(r, 366);
    bit = r;
    if (top < 0) top = bit;
    if (ids) ids[i] = static_cast<uint32_t>(bit + 1);
  }
  if (top >= 0) l->qvlrec = static_cast<int32_t>(top);
  return 0;
}

// Moves qvlrec to the bit of the id at position `pos` walking down from the
// current one (position `from`; the end when from_end).
int walk_back_to(vk_lcb* l, BitWalk& w, bool from_end, long from, long pos) {
  if (pos == 0) {
    l->qvlrec = -1;
    return 0;
  }
  long bit = from_end ? w.bits() : l->qvlrec;
  long steps = from_end ? from - pos + 1 : from - pos;
  for (long i = 0; i < steps; ++i) {
    long r = w.down(bit);
    if (r < 0) return bitmap_error(r, 367);
    bit = r;
  }
  l->qvlrec = static_cast<int32_t>(bit);
  return 0;
}

// ---- RC/RS lists

// Reads entries [pos, pos + n) into `out` (room for n entries and two
// records), using and refilling the record cache. 0 or 355.
int read_entries(const Setup& s, long pos, int n, uint8_t* out) {
  vk_lcb* l = s.l;
  int fd = l->id_file[VKF_CUR];
  long first = pos / s.bf, last = (pos + n - 1) / s.bf;
  long list_bytes = static_cast<long>(l->idcount[VKF_CUR]) * s.idlgth;
  size_t done = 0;
  long from = first;
  if (first == l->qvlrec) {
    long in_rec = std::min<long>(n, (first + 1) * s.bf - pos);
    std::memcpy(out, record_cache(l) + (pos - first * s.bf) * s.idlgth,
                static_cast<size_t>(in_rec * s.idlgth));
    done = static_cast<size_t>(in_rec * s.idlgth);
    if (last == first) return 0;
    from = first + 1;
  }
  // The records not cached, in one read; from the cache on they start at
  // the batch's next entry, else at the start of the first record.
  long at = from * kRecord;
  long end = std::min<long>((last + 1) * kRecord, list_bytes);
  uint8_t* into = out + done;
  if (end <= at || vkf_read_exact(fd, into, at, end - at)) return 355;
  long last_at = last * kRecord - at;
  std::memset(record_cache(l), 0, kRecord);
  std::memcpy(record_cache(l), into + last_at,
              static_cast<size_t>(std::min<long>(kRecord, end - at - last_at)));
  l->qvlrec = static_cast<int32_t>(last);
  if (!done) {
    long skip = (pos - first * s.bf) * s.idlgth;
    std::memmove(out, out + skip, static_cast<size_t>(n) * s.idlgth);
  }
  return 0;
}

// ---- the modes

void fail(short* status, int code) {
  status[0] = VKF_FAIL;
  status[VK_ST_CODE] = static_cast<int16_t>(code);
}

void report(short* status, int32_t count, int32_t form) {
  vkf_put_i32(status, VKF_ST_QCOUNT, count);
  vkf_put_i32(status, VKF_ST_QCOUNT2, count);
  vkf_put_i32(status, VKF_ST_FORM, form);
}

int prepare_sort(Setup& s, short* base, const char* target, short* status) {
  short q[33] = {0};
  q[0] = static_cast<short>(s.table);
  q[32] = static_cast<short>(s.table);
  if (target) std::memcpy(q + 16, target, 32);
  short ist[16] = {0};
  unsigned short info[64] = {0};
  short m = static_cast<short>(s.fieldnum ? 2332 : 332);
  qvlinfo(base, q, &m, ist, info);
  if (ist[0]) {
    std::memset(ist, 0, sizeof ist);
    dbiinfo(base, q, &m, ist, reinterpret_cast<short*>(info));
  }
  if (ist[0]) {
    std::memcpy(status, ist, 11 * sizeof(short));
    return 0;
  }
  if (info[1] & 8) return -318;
  s.l->sort_key = static_cast<int16_t>(-ist[7]);
  return 0;
}

int do_reset(Setup& s, short* base, const char* target, short* status) {
  vk_lcb* l = s.l;
  int32_t form = l->list_form[VKF_CUR];
  bool at_start = l->current_id < 0 && l->qvlrec < 0;
  l->sort_key = 0;
  l->last_count = 0;
  if (s.optimized && form < 0) {
    if (at_start) {
      long bytes = -static_cast<long>(form);
      qvl_blkskip = static_cast<int>(std::min<long>(bytes / kBitBlock, 65536));
      auto* buf = reinterpret_cast<uint16_t*>(work);
      for (int j = 0; j < qvl_blkskip; ++j) {
        if (vkf_read_exact(l->id_file[VKF_CUR], buf, static_cast<long>(j) * kBitBlock, kBitBlock)) {
          qvl_blkskip = 0;
          return 376;
        }
        unsigned c = 0;
        for (int k = 0; k < kBitBlock / 2; ++k) c += bcount[buf[k]];
        bitcount[j] = static_cast<uint16_t>(c);
      }
    }
  } else {
    qvl_blkskip = 0;
  }
  if (s.prepare) {
    int rc = prepare_sort(s, base, target, status);
    if (rc) return rc;
  }
  l->qvlrec = -1;
  l->current_id = -1;
  report(status, l->idcount[VKF_CUR], form);
  return 0;
}

// DISCRETE with a negative count: the raw bitmap to the descriptor in
// target word 0.
int dump_bitmap(const Setup& s, const char* target) {
  int32_t form = s.l->list_form[VKF_CUR];
  if (form >= 0) return 0;
  if (!target) return 353;
  short out;
  std::memcpy(&out, target, 2);
  long bytes = -static_cast<long>(form);
  auto* buf = reinterpret_cast<uint8_t*>(work);
  for (long at = 0; at < bytes; at += kDumpPiece) {
    long n = std::min<long>(kDumpPiece, bytes - at);
    if (vkf_read_exact(s.l->id_file[VKF_CUR], buf, at, n)) return 352;
    if (::write(out, buf, static_cast<size_t>(n)) != n) return 353;
  }
  return 0;
}

int do_skip(Setup& s, int32_t count, short* status) {
  vk_lcb* l = s.l;
  long len = l->idcount[VKF_CUR];
  bool fresh = l->current_id < 0;
  long pos = fresh ? (s.units == QVLGET_SKIP_FW ? 0 : len) : l->current_id;
  long to = s.units == QVLGET_SKIP_FW ? pos + count : pos - count;
  if (to < 0) return 310;
  if (to >= len && s.units == QVLGET_SKIP_FW) {
    int32_t ahead = static_cast<int32_t>(fresh ? len : len - pos);
    vkf_put_i32(status, VKF_ST_QCOUNT, ahead);
    return 311;
  }
  if (l->list_form[VKF_CUR] < 0) {
    BitWalk w(l->id_file[VKF_CUR], -static_cast<long>(l->list_form[VKF_CUR]));
    int rc;
    if (s.units == QVLGET_SKIP_FW) {
      if (fresh) l->qvlrec = -1;
      rc = qvl_blkskip ? skip_blocks(l, w, to) : walk_up(l, w, count, nullptr);
    } else {
      rc = walk_back_to(l, w, fresh, pos, to);
    }
    if (rc) return rc;
  }
  l->current_id = static_cast<int32_t>(to);
  l->last_count = 0;
  return 0;
}

int do_batch(Setup& s, int32_t count, char* target, short* status) {
  vk_lcb* l = s.l;
  int max = s.rs ? QVLGET_MAX_RS : QVLGET_MAX_RC;
  if (count > max) return -309;
  long len = l->idcount[VKF_CUR];
  bool fresh = l->current_id < 0;
  long pos = fresh ? (s.units == QVLGET_NORMAL ? 0 : len) : l->current_id;
  long n = count;
  int warn = 0;
  long last = fresh ? 0 : l->last_count;
  if (s.units == QVLGET_PREV) {
    pos -= last + count;
    if (pos < 0) {
      n += pos;
      pos = 0;
      warn = 310;
    }
  } else if (len - pos < n) {
    n = std::max<long>(0, len - pos);
    warn = 311;
  }
  if (n <= 0) return warn ? warn : 311;
  auto* entries = reinterpret_cast<uint8_t*>(work);
  if (l->list_form[VKF_CUR] < 0) {
    BitWalk w(l->id_file[VKF_CUR], -static_cast<long>(l->list_form[VKF_CUR]));
    int rc;
    if (s.units == QVLGET_NORMAL) {
      if (fresh) l->qvlrec = -1;
      rc = walk_up(l, w, static_cast<int>(n), work);
    } else {
      rc = walk_down(l, w, fresh, static_cast<int>(last), static_cast<int>(n), work);
    }
    if (rc) return rc;
  } else {
    int rc = read_entries(s, pos, static_cast<int>(n), entries);
    if (rc) return rc;
  }
  l->last_count = static_cast<int16_t>(n);
  l->current_id = static_cast<int32_t>(pos + n);
  long written = 0;
  int rc = convert(s, entries, static_cast<int>(n), reinterpret_cast<uint8_t*>(target), &written);
  status[1] = static_cast<int16_t>(written);
  if (rc) return rc;
  report(status, static_cast<int32_t>(n), l->list_form[VKF_CUR]);
  status[VK_ST_CODE] = static_cast<int16_t>(warn);
  return 0;
}

// ---- sorted get

// A batch of the retrieval prepared by PREPARE_SORT_ASC, through the key
// listing of the sort key restricted to the list.
int do_sorted(Setup& s, short* base, int32_t count, char* target, short* status) {
  vk_lcb* l = s.l;
  if (s.units != QVLGET_NORMAL) return -308;
  if (s.tens > 1 || s.rowid_only) return -310;
  short lmode = static_cast<short>(l->sort_key < 0 ? 2001 : 2011);
  if (l->sort_key < 0) l->sort_key = static_cast<int16_t>(-l->sort_key);
  short table = static_cast<short>(s.table);
  short key = l->sort_key;
  short mask[5] = {1, 140, static_cast<short>(s.value_len), 0, 0};
  bool values_from_keys = false;
  bool to_idbuf = false;
  if (s.tens == 0 && s.idfile > 0) {
    int comps = (s.si[VK_SI_KIND] >> 4) & 0xf;
    values_from_keys = comps && s.si[VK_SI_COMPONENTS] == key && !s.trr;
    if (values_from_keys) mask[1] = 141;
    to_idbuf = !values_from_keys;
  } else if (s.tens == 1 && s.ctx > 0) {
    to_idbuf = true;
  }
  short lst[16] = {0};
  char* out = to_idbuf ? reinterpret_cast<char*>(work) : target;
  dbigetkeys(base, &lmode, lst, &table, &key, nullptr, 0, nullptr, 0, out, count, mask, nullptr,
             nullptr);
  int32_t got = vkf_get_i32(lst, VKF_ST_QCOUNT2);
  if (lst[0]) {
    std::memcpy(status, lst, 11 * sizeof(short));
    if (status[VK_ST_CODE] == 312 || status[VK_ST_CODE] == 314) status[VK_ST_CODE] = 311;
    return status[VK_ST_CODE] ? status[VK_ST_CODE] : status[0];
  }
  status[1] = lst[1];
  if (to_idbuf && got > 0) {
    Setup c = s;
    c.rs = false;
    c.idlgth = 4;
    if (c.tens == 1) {
      // Child row ids stand in for the values.
      c.tens = 0;
      c.idfile = c.ctx;
      c.value_len = c.rowid_c;
      c.elgth_p = c.elgth_c;
      status[9] = 11;
    }
    long written = 0;
    int rc = convert(c, reinterpret_cast<uint8_t*>(work), got, reinterpret_cast<uint8_t*>(target),
                     &written);
    status[1] = static_cast<int16_t>(written);
    if (rc) return rc;
  }
  report(status, got, l->list_form[VKF_CUR]);
  return 0;
}

// ---- BITMAP

// The bitmap being built; it grows when an id lies beyond its size (a list
// may hold ids above the high-water mark its size came from).
struct Map {
  uint32_t* bits = nullptr;
  size_t bytes = 0;
  bool set(uint32_t id) {
    if (id == 0) return true;
    if ((id - 1) / 8 >= bytes) {
      size_t want = static_cast<size_t>(id / 64) * 8 + 16384;
      auto* grown = static_cast<uint32_t*>(VK_REALLOC(bits, want));
      if (!grown) return false;
      std::memset(reinterpret_cast<uint8_t*>(grown) + bytes, 0, want - bytes);
      bits = grown;
      bytes = want;
    }
    vkf_bit_set(bits, id);
    return true;
  }
};

// Sets bit (id - 1) for every id of the list read again in batches: the
// first 4 bytes of an RS entry (the CID), the second (the PID) of an RS
// proximity list.
int map_list(const Setup& s, Map* map, int code) {
  vk_lcb* l = s.l;
  long len = l->idcount[VKF_CUR];
  int per = s.rs ? QVLGET_MAX_RS : QVLGET_MAX_RC;
  for (long at = 0; at < len; at += per) {
    long n = std::min<long>(per, len - at);
    if (vkf_read_exact(l->id_file[VKF_CUR], work, at * s.idlgth, n * s.idlgth)) return code;
    for (long i = 0; i < n; ++i) {
      uint32_t id = s.rs ? work[2 * i + (s.prox ? 1 : 0)] : work[i];
      if (!map->set(id)) return 307;
    }
  }
  return 0;
}

// Children at the SI entry's level of the listed parents, through the
// parent-link keys of the domain's key tree.
int map_children(Setup& s, int child_table, char* target, Map* map) {
  const int16_t* te = vk_fp_table(s.fp, child_table);
  if (!te) return 306;
  const int16_t* si = si_of_domain(s.fp, te, s.domain);
  if (!si) return -506;
  int level = (si[VK_SI_KIND] >> 8) & 0xff;
  int tree = 0, idf = 0;
  if (vk_fp_table_file(s.fp, s.domain, &tree, &idf) != 0) return 306;
  // The listed parents as a bitmap of their own.
  vk_lcb* l = s.l;
  std::vector<uint32_t> parents;
  if (l->list_form[VKF_CUR] < 0) {
    BitWalk w(l->id_file[VKF_CUR], -static_cast<long>(l->list_form[VKF_CUR]));
    for (long b = w.up(-1); b >= 0; b = w.up(b)) parents.push_back(static_cast<uint32_t>(b + 1));
  } else {
    long len = l->idcount[VKF_CUR];
    for (long at = 0; at < len; at += QVLGET_MAX_RC) {
      long n = std::min<long>(QVLGET_MAX_RC, len - at);
      if (vkf_read_exact(l->id_file[VKF_CUR], work, at * s.idlgth, n * s.idlgth)) return 363;
      for (long i = 0; i < n; ++i) parents.push_back(s.rs ? work[2 * i + 1] : work[i]);
    }
  }
  std::sort(parents.begin(), parents.end());
  int saved_vorqual = _vorqual;
  _vorqual = 1;
  if (open_tree(tree)) {
    _vorqual = saved_vorqual;
    return 261;
  }
  uint8_t start[VK_KEYBUF_SIZE] = {VK_PLINK_LEN, 4, 0xff, static_cast<uint8_t>(level)};
  uint8_t stop[VK_KEYBUF_SIZE] = {VK_PLINK_LEN, 4, 0xff, static_cast<uint8_t>(level), 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // The keys go to a buffer of our own, not the caller's target.
  (void)target;
  std::vector<int64_t> keys(VKF_CHUNK_RS + 1);
  int64_t* pairs = keys.data();
  size_t pi = 0;
  int rc = 0;
  for (;;) {
    // The find shape of the scan: RS entries (PID high, CID low).
    _vorqual = 3;
    qvl_status[0] = 1;
    int count = VKF_CHUNK_RS;
    rc = getkeys(VK_PLINK_LEN, start, VK_PLINK_LEN, stop, pairs, &count);
    bool end = ostatus[1] != 0;
    if (rc == 311 || rc == 313) {
      rc = 0;
      break;
    }
    if (rc) break;
    int got = std::min(count, VKF_CHUNK_RS);
    if (got < VKF_CHUNK_RS) pairs[got] = vkf_rs(kPlinkEnd, 0);
    for (int i = 0; i < got; ++i) {
      uint32_t pid = vkf_pid(pairs[i]), cid = vkf_cid(pairs[i]);
      while (pi < parents.size() && parents[pi] < pid) ++pi;
      if (pi < parents.size() && parents[pi] == pid && !map->set(cid)) rc = 307;
    }
    if (rc) break;
    if (end || got == 0) break;
    // Go on after the last key read.
    uint32_t lp = vkf_pid(pairs[got - 1]), lc = vkf_cid(pairs[got - 1]);
    if (lc == 0xffffffffu) {
      if (lp == 0xffffffffu) break;
      ++lp;
      lc = 0;
    } else {
      ++lc;
    }
    vk_put_be32(start + 4, lp);
    vk_put_be32(start + 8, lc);
  }
  _vorqual = saved_vorqual;
  return rc;
}

int do_bitmap(Setup& s, short* base, int32_t count, char* target) {
  vk_lcb* l = s.l;
  qvl_idmap = l->list_bitmap;
  if (qvl_idmap) return 0;
  int32_t form = l->list_form[VKF_CUR];
  Map map;
  if (form < 0 && count <= 0) {
    size_t own = static_cast<size_t>(-static_cast<long>(form));
    map.bytes = std::max<size_t>(static_cast<size_t>(static_cast<uint16_t>(s.te[VK_FT_HIGHWATER])) * 8192, own);
    map.bytes = (map.bytes + 7) / 8 * 8;
    map.bits = static_cast<uint32_t*>(VK_CALLOC(1, map.bytes));
    if (!map.bits) return 307;
    if (vkf_read_exact(l->id_file[VKF_CUR], map.bits, 0, static_cast<long>(own))) {
      VK_FREE(map.bits);
      return 361;
    }
  } else {
    int table = count > 0 ? count : s.table;
    short q[33] = {0};
    q[0] = static_cast<short>(table);
    short m = static_cast<short>(((count > 0 || s.rs) && !s.prox) ? 11 : 10);
    short ist[16] = {0};
    unsigned short info[64] = {0};
    int saved = qvl_domain;
    qvl_domain = s.domain;
    qvlinfo(base, q, &m, ist, info);
    qvl_domain = saved;
    ilcb_link(base[0]);
    if (ist[0]) return ist[VK_ST_CODE] ? ist[VK_ST_CODE] : 307;
    uint32_t high;
    std::memcpy(&high, info, 4);
    map.bytes = static_cast<size_t>(high / 64) * 8 + 16384;
    map.bits = static_cast<uint32_t*>(VK_CALLOC(1, map.bytes));
    if (!map.bits) return 307;
    int rc = count > 0 ? map_children(s, count, target, &map) : map_list(s, &map, 364);
    ilcb_link(base[0]);
    if (rc) {
      VK_FREE(map.bits);
      return rc;
    }
  }
  l->list_bitmap = map.bits;
  qvl_idmap = map.bits;
  return 0;
}

}  // namespace

void qvlget(short* base, short* mode, short* status, char* target, int* count) {
  VK_ENTRY_LOCK();
  if (!status) return;
  if (Vk_dbg) qvlget_entrance(base, mode, status, target, count);
  std::memset(status, 0, 16 * sizeof(short));
  Setup s;
  int32_t n = get_count(count);
  int rc = decode_mode(mode ? mode[0] : 0, &s);
  if (!rc) rc = setup(base, status, &s, 397);
  if (!rc) {
    if (s.bitmap_call)
      rc = do_bitmap(s, base, n, target);
    else if (s.units == QVLGET_RESET)
      rc = do_reset(s, base, target, status);
    else if (n < 0)
      rc = s.discrete ? dump_bitmap(s, target) : -304;
    else if (n == 0)
      rc = 0;
    else if (s.l->sort_key != 0)
      rc = do_sorted(s, base, n, target, status);
    else if (s.units == QVLGET_SKIP_FW || s.units == QVLGET_SKIP_BW)
      rc = do_skip(s, n, status);
    else
      rc = do_batch(s, n, target, status);
  }
  if (rc) {
    fail(status, rc);
    if (s.l) {
      if (rc == 310) {
        s.l->current_id = 0;
        s.l->qvlrec = -1;
      }
      if (rc == 310 || rc == 311 || rc == 348) s.l->last_count = 0;
    }
  }
  if (Vk_dbg) qvlget_exit(base, mode, status, target, count);
}

void qvlidsi(short* base, short* mode, short* status, char* target, int id) {
  VK_ENTRY_LOCK();
  if (!status) return;
  if (Vk_dbg) qvlidsi_entrance(base, mode, status, target, id);
  std::memset(status, 0, 16 * sizeof(short));
  Setup s;
  int m = mode ? mode[0] : 0;
  int rc = 0;
  if (m == QVLGET_QVLSI_TRR || m == QVLGET_FIELD_NUM + QVLGET_QVLSI_TRR)
    s.trr = true;
  else if (m == 200)
    s.discrete = true;
  else if (m != 0)
    rc = -300;
  if (!rc) rc = setup(base, status, &s, 397);
  if (!rc) {
    uint32_t entry[2] = {static_cast<uint32_t>(id), 0};
    bool rs = s.rs;
    s.rs = false;  // the id is given, not a list entry
    s.idlgth = 4;
    if (s.discrete) s.value_len = s.si_lgth = 4;
    long written = 0;
    rc = convert(s, reinterpret_cast<uint8_t*>(entry), 1, reinterpret_cast<uint8_t*>(target),
                 &written);
    s.rs = rs;
    status[1] = static_cast<int16_t>(written);
    if (s.discrete) status[13] = 4;
    if (!rc) report(status, 1, 1);
  }
  if (rc) fail(status, rc);
  if (Vk_dbg) qvlidsi_exit(base, mode, status, target, id);
}

void qvltranslate(short* base, short* table, short* mode, short* status, char* values, int* ids) {
  VK_ENTRY_LOCK();
  if (!status) return;
  std::memset(status, 0, 16 * sizeof(short));
  auto failed = [&](int code) {
    status[0] = VKF_FAIL;
    status[VK_ST_CODE] = static_cast<int16_t>(code);
  };
  int16_t* bcb = base ? ilcb_link(base[0]) : nullptr;
  if (!bcb) return failed(697);
  if (!vk_lcb_of(bcb)) return failed(-314);
  int m = mode ? mode[0] : 0;
  if (m < 101 || m > 199) return failed(-600);
  int nvalues = m - 100;
  if (!table || !values || !ids) return failed(-600);
  int len = (qvl_cntl & 1) ? 32 : 16;
  char name[33] = {0};
  std::memcpy(name, table, static_cast<size_t>(len));
  int tnum = table[0];
  const uint8_t* root = vk_bcb_root(bcb);
  const auto* h = reinterpret_cast<const vk_root_header*>(root);
  if (table[0] > 4095) {
    int l = len;
    tnum = h->table_dir ? lookup(reinterpret_cast<const int16_t*>(root) + h->table_dir, nullptr,
                                 name, &l)
                        : 0;
  }
  vk_fpart fp = vk_fpart_of(bcb);
  const int16_t* te = vk_fp_table(fp, tnum);
  if (!te) return failed(-501);
  const int16_t* si = vk_fp_si(fp, te, 1);
  if (!si || si[VK_SI_DOMAIN] != tnum || (si[VK_SI_KIND] & 3) != 3) return failed(-601);
  int klen = component_sum(si);
  int tree = 0, idf = 0;
  if (vk_fp_table_file(fp, tnum, &tree, &idf) != 0 || klen <= 0 ||
      klen + 8 > VK_KEY_MAX)
    return failed(-601);
  int saved_vorqual = _vorqual;
  _vorqual = 1;
  if (open_tree(tree)) {
    _vorqual = saved_vorqual;
    return failed(661);
  }
  uint8_t key[VK_KEYBUF_SIZE], found[VK_KEYBUF_SIZE];
  int i = 0;
  for (; i < nvalues; ++i) {
    std::memset(key, 0, sizeof key);
    // The stored ID:SI key: its length, 4, two zero bytes, the value, the id.
    key[0] = static_cast<uint8_t>(klen + 8);
    key[1] = 4;
    std::memcpy(key + 4, values + static_cast<size_t>(i) * klen, static_cast<size_t>(klen));
    int rc = getkey(1, 4 + klen, key, found);
    if (rc) {
      _vorqual = saved_vorqual;
      status[1] = static_cast<int16_t>(4 * i);
      return failed(rc);
    }
    ids[i] = static_cast<int>(vk_get_be32(found + 4 + klen));
  }
  _vorqual = saved_vorqual;
  status[1] = static_cast<int16_t>(4 * i);
}
