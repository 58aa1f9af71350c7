// The key listings' external sort of fixed-length group records (runs
// sorted in an 8 MiB buffer, merged through a winner tree, equal keys merged
// as they meet), the group filter tests, the listing work file and the
// number formatting of the listings.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlfile.h"
#include "dlutenv.h"
#include "vkconv.h"
#include "vkkeys.h"

namespace vk {
int16_t key_mask[1024];
int16_t key_map[1 + 3 * 64];
int16_t ainfo[1 + 4 * VKM_MAX_ENTRIES];
uint8_t acntl[VK_ACNTL_SIZE];
int16_t* qvl_agfilter = nullptr;
}  // namespace vk

using namespace vk;

// One run's read state during the merge.
struct vk_run {
  int64_t file_pos;  // next byte of the run in the work file
  int64_t file_end;  // end of the run's records
  int32_t pos;       // current record in the run's buffer
  int32_t fill;      // bytes held in the buffer
  int32_t done;      // the run is exhausted (never compared by its bytes)
  int32_t pad;
};

struct vk_asort {
  int32_t fd;        // work file; first, so that closing a base closes it
  int32_t runs;
  int32_t phase;     // 0 idle, 1 collecting, 2 output
  int32_t reclen, keylen, dlen, keycap;
  int32_t runbuf;    // read buffer bytes per run
  int32_t tsize;     // leaves of the winner tree (a power of 2)
  int32_t pending, dcount, last_dcount;
  int32_t level;     // ASORT_OPTIONS diagnostics level
  int64_t written;   // records written to runs
  int64_t left;      // records not yet taken by the merge
  int64_t file_end;  // end of the last run, a multiple of VK_RUN_ALIGN
  int64_t seg_off[VK_MAX_RUNS];
  int32_t seg_len[VK_MAX_RUNS];
  vk_run run[VK_MAX_RUNS];
  int16_t tree[2 * VK_MAX_RUNS];
  uint8_t prevd[256];
  uint8_t pend[2048];
  uint8_t take[2048];
  uint8_t ac[VK_ACNTL_SIZE];
  uint8_t out[VK_RUN_PIECE + 2048];
};

namespace {

constexpr int kHead = (sizeof(vk_asort) + 4095) / 4096 * 4096;
static_assert(kHead < VK_SBUF_SIZE / 4, "the sort header leaves room for records");

vk_asort* cur = nullptr;     // sort of the listing in progress
vk_asort* own = nullptr;     // process-wide buffer for callers without a base

uint8_t* data_of(vk_asort* s) { return reinterpret_cast<uint8_t*>(s) + kHead; }
constexpr long kData = VK_SBUF_SIZE - kHead;

int reclen_of(const uint8_t* ac) { return ac[VK_AC_RECLEN] * 8; }
int count_at(const uint8_t* ac) { return ac[VK_AC_COUNT] * 4; }

int32_t get_i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put_i32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

bool write_all(int fd, const uint8_t* p, long n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

long read_at(int fd, uint8_t* p, long n, int64_t off) {
  long got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, static_cast<size_t>(n - got), static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  return got;
}

int diag_level() {
  const char* v = dl_getenv("ASORT_OPTIONS");
  return v && v[0] > '0' ? v[0] - '0' : 0;
}

// Native comparison of two values of group-record type `type`.
int native_cmp(const uint8_t* a, const uint8_t* b, int type) {
  uint8_t x[8] = {0}, y[8] = {0};
  int n = type == VK_AT_DOUBLE ? 8 : type == VK_AT_I16 || type == VK_AT_U16 ? 2 : 4;
  std::memcpy(x, a, static_cast<size_t>(n));
  std::memcpy(y, b, static_cast<size_t>(n));
  auto cmp = [](auto u, auto v) { return u < v ? -1 : u > v ? 1 : 0; };
  switch (type) {
    case VK_AT_I32: {
      int32_t u, v;
      std::memcpy(&u, x, 4);
      std::memcpy(&v, y, 4);
      return cmp(u, v);
    }
    case VK_AT_U32:
    case VK_AT_U16: {
      uint32_t u, v;
      std::memcpy(&u, x, 4);
      std::memcpy(&v, y, 4);
      return cmp(u, v);
    }
    case VK_AT_DOUBLE: {
      double u, v;
      std::memcpy(&u, x, 8);
      std::memcpy(&v, y, 8);
      return cmp(u, v);
    }
    case VK_AT_I16: {
      int16_t u, v;
      std::memcpy(&u, x, 2);
      std::memcpy(&v, y, 2);
      return cmp(u, v);
    }
    case VK_AT_FLOAT: {
      float u, v;
      std::memcpy(&u, x, 4);
      std::memcpy(&v, y, 4);
      return cmp(u, v);
    }
    default:
      return std::memcmp(a, b, static_cast<size_t>(n));
  }
}

// The relational test on a three-way comparison with each bound: 1 rejects.
int relate(int vs_low, int vs_high, int relop) {
  bool pass;
  switch (relop) {
    case 0: pass = vs_low == 0; break;
    case 1: pass = vs_low > 0; break;
    case 2: pass = vs_low >= 0; break;
    case 4: pass = vs_low < 0; break;
    case 8: pass = vs_low <= 0; break;
    case 5: pass = vs_low > 0 && vs_high < 0; break;
    case 6: pass = vs_low >= 0 && vs_high < 0; break;
    case 9: pass = vs_low > 0 && vs_high <= 0; break;
    case 10: pass = vs_low >= 0 && vs_high <= 0; break;
    case 16:
    case 17: pass = true; break;
    default: pass = false; break;
  }
  return pass ? 0 : 1;
}

// ---- runs

int flush_piece(vk_asort* s, long* o) {
  if (*o < VK_RUN_PIECE) return 0;
  if (!write_all(s->fd, s->out, VK_RUN_PIECE)) return 360;
  s->file_end += VK_RUN_PIECE;
  *o -= VK_RUN_PIECE;
  std::memmove(s->out, s->out + VK_RUN_PIECE, static_cast<size_t>(*o));
  return 0;
}

void debug_record(vk_asort* s, const uint8_t* r) {
  if (s->level > 2)
    std::printf("'%.*s'  Count= %d\n", s->keylen, reinterpret_cast<const char*>(r),
                get_i32(r + count_at(s->ac)));
  if (s->level > 3) print_as_ag(r, s->ac);
}

// ---- merge

bool run_less(vk_asort* s, int a, int b) {
  // Exhausted runs lose to every live run; between live runs the lower key
  // wins and on equal keys the later run.
  if (a < 0 || s->run[a].done) return false;
  if (b < 0 || s->run[b].done) return true;
  const uint8_t* base = data_of(s);
  long stride = s->runbuf + s->reclen;
  const uint8_t* ra = base + a * stride + s->run[a].pos;
  const uint8_t* rb = base + b * stride + s->run[b].pos;
  int c = std::memcmp(ra, rb, static_cast<size_t>(s->keylen));
  return c < 0 || (c == 0 && a > b);
}

int16_t winner(vk_asort* s, int16_t a, int16_t b) { return run_less(s, a, b) ? a : b; }

void replay(vk_asort* s, int r) {
  int n = (s->tsize + r) / 2;
  while (n >= 1) {
    s->tree[n] = winner(s, s->tree[2 * n], s->tree[2 * n + 1]);
    n /= 2;
  }
}

// Refills run r's buffer when less than one record is left in it.
int refill(vk_asort* s, int r) {
  vk_run& u = s->run[r];
  if (u.fill - u.pos >= s->reclen) return 0;
  uint8_t* buf = data_of(s) + static_cast<long>(r) * (s->runbuf + s->reclen);
  int rest = u.fill - u.pos;
  if (rest < 0) return 329;
  std::memmove(buf, buf + u.pos, static_cast<size_t>(rest));
  u.pos = 0;
  u.fill = rest;
  long want = std::min<long>(s->runbuf, static_cast<long>(u.file_end - u.file_pos));
  if (want > 0) {
    if (read_at(s->fd, buf + rest, want, u.file_pos) != want) return 364;
    u.file_pos += want;
    u.fill += static_cast<int>(want);
  }
  if (u.fill < s->reclen) {
    if (u.fill != 0) return 329;
    u.done = 1;
  }
  return 0;
}

int merge_setup(vk_asort* s) {
  s->phase = 2;
  s->left = s->written;
  s->pending = 0;
  if (s->runs == 0) return 0;
  long b = (kData / s->runs - s->reclen) / VK_RUN_ALIGN * VK_RUN_ALIGN;
  if (b > VK_RUN_PIECE) b = VK_RUN_PIECE;
  if (b < VK_MIN_RUNBUF) return 326;
  s->runbuf = static_cast<int>(b);
  if (s->level >= 1) {
    std::fprintf(stderr, "\n*** Merge %ld keys\n", static_cast<long>(s->written));
    std::fprintf(stderr, "Segcount %d buflgth %d\n", s->runs, s->runbuf);
  }
  if (s->level > 1)
    std::fprintf(stderr, "Ufile lgth = %ld KBytes\n", static_cast<long>(s->file_end / 1024 + 1));
  for (int r = 0; r < s->runs; ++r) {
    vk_run& u = s->run[r];
    u.file_pos = s->seg_off[r];
    u.file_end = s->seg_off[r] + s->seg_len[r];
    u.pos = u.fill = u.done = 0;
    int rc = refill(s, r);
    if (rc) return rc == 364 ? 363 : rc;
  }
  s->tsize = 1;
  while (s->tsize < s->runs) s->tsize *= 2;
  for (int i = 0; i < s->tsize; ++i)
    s->tree[s->tsize + i] = static_cast<int16_t>(i < s->runs ? i : -1);
  for (int n = s->tsize - 1; n >= 1; --n) s->tree[n] = winner(s, s->tree[2 * n], s->tree[2 * n + 1]);
  return 0;
}

// Takes the winning record into s->take; 327 when none is left although
// records are still expected.
int take_next(vk_asort* s) {
  int w = s->tree[1];
  if (w < 0 || s->run[w].done) return 327;
  vk_run& u = s->run[w];
  const uint8_t* rec = data_of(s) + static_cast<long>(w) * (s->runbuf + s->reclen) + u.pos;
  std::memcpy(s->take, rec, static_cast<size_t>(s->reclen));
  u.pos += s->reclen;
  int rc = refill(s, w);
  if (rc) return rc;
  if (s->tsize > 1) replay(s, w);
  return 0;
}

void new_pending(vk_asort* s) {
  std::memcpy(s->pend, s->take, static_cast<size_t>(s->reclen));
  s->pending = 1;
  s->dcount = 1;
  if (s->dlen)
    std::memcpy(s->prevd, s->take + s->keylen - s->dlen, static_cast<size_t>(s->dlen));
}

}  // namespace

// ---- sort buffer

int asort_begin(int16_t* bcb, const uint8_t* ac, int dlen, uint8_t** records, int* keycap) {
  vk_asort* s = bcb ? static_cast<vk_asort*>(vk_bcb_ptr(bcb, VK_BCB_SORT)) : own;
  if (!s) {
    s = static_cast<vk_asort*>(VK_MALLOC(VK_SBUF_SIZE));
    if (!s) return 321;
    std::memset(s, 0, sizeof *s);
    s->fd = open_ufile();
    if (s->fd < 0) {
      VK_FREE(s);
      return 322;
    }
    if (bcb)
      vk_bcb_set_ptr(bcb, VK_BCB_SORT, s);
    else
      own = s;
  } else if (ftruncate(s->fd, 0) != 0) {
    return 322;
  }
  int fd = s->fd;
  std::memset(s, 0, sizeof *s);
  s->fd = fd;
  std::memcpy(s->ac, ac, VK_ACNTL_SIZE);
  s->reclen = reclen_of(ac);
  s->keylen = ac[VK_AC_KEYLEN];
  s->dlen = dlen;
  s->level = diag_level();
  s->phase = 1;
  long cap = kData / (s->reclen + 8);
  const char* forced = dl_getenv("ASORT_KEYCAP");
  int want = 0;
  if (forced && std::sscanf(forced, "%d", &want) == 1 && want != 0 && want < cap &&
      want >= 8192 / s->reclen)
    cap = want;
  s->keycap = static_cast<int>(cap);
  cur = s;
  *records = data_of(s) + cap * static_cast<long>(sizeof(uint8_t*));
  *keycap = s->keycap;
  if (s->level > 2)
    std::fprintf(stderr, "Keylgth %d Sbufsize %d Keycap %d\n", s->keylen, VK_SBUF_SIZE, s->keycap);
  return 0;
}

bool asort_resume(int16_t* bcb) {
  vk_asort* s = bcb ? static_cast<vk_asort*>(vk_bcb_ptr(bcb, VK_BCB_SORT)) : own;
  if (!s || s->phase != 2) return false;
  cur = s;
  return true;
}

int asort_dcount(void) { return cur ? cur->last_dcount : 0; }
int asort_runs(void) { return cur ? cur->runs : 0; }
int asort_ufile(void) { return cur ? cur->fd : -1; }

void asort_release(void) {
  if (!own) return;
  if (cur == own) cur = nullptr;
  close_file(own->fd);
  VK_FREE(own);
  own = nullptr;
}

// Forgets the sort of a base whose buffer is about to be freed.
void asort_forget(const void* buffer) {
  if (cur == buffer) cur = nullptr;
}

// ---- the sort calls

int asort_in(uint8_t* keybuf, uint8_t* stop, const uint8_t* ac) {
  vk_asort* s = cur;
  if (!s || s->phase != 1) return 322;
  int rl = reclen_of(ac);
  long n = (stop - keybuf) / rl;
  if (n <= 0) return 0;
  if (s->level >= 1) std::fprintf(stderr, "Sort %ld keys\n", n);
  if (s->runs >= VK_MAX_RUNS) return 323;
  const int64_t start = s->file_end;  // runs begin aligned where the last one ended
  auto** ptr = reinterpret_cast<uint8_t**>(data_of(s));
  for (long i = 0; i < n; ++i) ptr[i] = keybuf + i * rl;
  size_t k = ac[VK_AC_KEYLEN];
  std::stable_sort(ptr, ptr + n, [k](const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, k) < 0;
  });
  long o = 0;       // committed bytes in the output area
  long records = 0;
  bool pend = false;
  for (long i = 0; i < n; ++i) {
    uint8_t* p = s->out + o;
    if (pend && std::memcmp(p, ptr[i], k) == 0) {
      asort_ag(p, ptr[i], ac, 1);
      continue;
    }
    if (pend) {
      debug_record(s, p);
      o += rl;
      records++;
      int rc = flush_piece(s, &o);
      if (rc) return rc;
      p = s->out + o;
    }
    std::memcpy(p, ptr[i], static_cast<size_t>(rl));
    pend = true;
  }
  debug_record(s, s->out + o);
  o += rl;
  records++;
  long run_bytes = records * rl;
  long tail = (o + VK_RUN_ALIGN - 1) / VK_RUN_ALIGN * VK_RUN_ALIGN;
  std::memset(s->out + o, 0, static_cast<size_t>(tail - o));
  if (!write_all(s->fd, s->out, tail)) return 362;
  s->file_end += tail;
  s->seg_off[s->runs] = start;
  s->seg_len[s->runs] = static_cast<int32_t>(run_bytes);
  if (s->level >= 1) std::fprintf(stderr, "Post seg %d lgth %ld\n", s->runs, run_bytes);
  s->runs++;
  s->written += records;
  return 0;
}

void asort_ag(uint8_t* ckey, const uint8_t* key, const uint8_t* ac, int /*duplicates*/) {
  int cp = count_at(ac);
  put_i32(ckey + cp, get_i32(ckey + cp) + get_i32(key + cp));
  int sp = ac[VK_AC_SUM] * 8;
  for (int i = 0; i < ac[VK_AC_NSUMS]; ++i) {
    double a, b;
    std::memcpy(&a, ckey + sp + 8 * i, 8);
    std::memcpy(&b, key + sp + 8 * i, 8);
    a += b;
    std::memcpy(ckey + sp + 8 * i, &a, 8);
  }
  int at = ac[VK_AC_KEYLEN];
  for (int i = 0; i < ac[VK_AC_NMINMAX]; ++i) {
    int kind = ac[VK_AC_ENTRY + 3 * i];
    int len = ac[VK_AC_ENTRY + 3 * i + 1];
    int type = ac[VK_AC_ENTRY + 3 * i + 2];
    for (int bit = 1; bit <= 2; ++bit) {
      if (!(kind & bit)) continue;
      int c = type == VK_AT_BYTES ? std::memcmp(key + at, ckey + at, static_cast<size_t>(len))
                                  : native_cmp(key + at, ckey + at, type);
      if ((bit == 1 && c < 0) || (bit == 2 && c > 0))
        std::memcpy(ckey + at, key + at, static_cast<size_t>(len));
      at += len;
    }
  }
}

int asort_out(uint8_t* buf, const uint8_t* ac) {
  vk_asort* s = cur;
  if (!s || s->phase == 0) return 325;
  if (s->phase == 1) {
    int rc = merge_setup(s);
    if (rc) return rc;
  }
  int kcmp = s->keylen - s->dlen;
  for (;;) {
    if (s->level > 3)
      std::fprintf(stderr, "Keycount %ld tcount %d\n", static_cast<long>(s->left), s->pending);
    if (s->left == 0) {
      if (!s->pending) return 314;
      std::memcpy(buf, s->pend, static_cast<size_t>(s->reclen));
      s->last_dcount = s->dcount;
      s->pending = 0;
      ostatus[1] = 1;
      return 0;
    }
    int rc = take_next(s);
    if (rc) return rc;
    s->left--;
    if (!s->pending) {
      new_pending(s);
    } else if (std::memcmp(s->pend, s->take, static_cast<size_t>(kcmp)) == 0) {
      asort_ag(s->pend, s->take, ac, 1);
      if (s->dlen && std::memcmp(s->prevd, s->take + kcmp, static_cast<size_t>(s->dlen)) != 0) {
        s->dcount++;
        std::memcpy(s->prevd, s->take + kcmp, static_cast<size_t>(s->dlen));
      }
    } else {
      std::memcpy(buf, s->pend, static_cast<size_t>(s->reclen));
      s->last_dcount = s->dcount;
      new_pending(s);
      return 0;
    }
  }
}

// ---- group filter

extern "C" int filter_count(int count, const int32_t* bound, int relop) {
  int lo = count < bound[0] ? -1 : count > bound[0];
  int hi = count < bound[1] ? -1 : count > bound[1];
  if (relop != 5 && relop != 6 && relop != 9 && relop != 10) hi = 0;
  return relate(lo, hi, relop);
}

extern "C" int compare_double(double d, const double* dp, int relop) {
  double lo, hi = 0;
  std::memcpy(&lo, dp, 8);
  bool two = relop == 5 || relop == 6 || relop == 9 || relop == 10;
  if (two) std::memcpy(&hi, dp + 1, 8);
  if (std::isnan(d) || std::isnan(lo) || (two && std::isnan(hi))) return relop >= 16 ? 0 : 1;
  int a = d < lo ? -1 : d > lo;
  int b = two ? (d < hi ? -1 : d > hi) : 0;
  return relate(a, b, relop);
}

extern "C" int compare_bytes(const uint8_t* ap, const uint8_t* fp, int lgth, int relop) {
  int a = std::memcmp(ap, fp, static_cast<size_t>(lgth));
  int b = std::memcmp(ap, fp + lgth, static_cast<size_t>(lgth));
  return relate(a < 0 ? -1 : a > 0, b < 0 ? -1 : b > 0, relop);
}

extern "C" int compare_native(const uint8_t* ap, const uint8_t* fp, int dtype, int relop) {
  int n = dtype == VK_AT_DOUBLE ? 8 : dtype == VK_AT_I16 || dtype == VK_AT_U16 ? 2 : 4;
  bool known = dtype == VK_AT_I32 || dtype == VK_AT_U32 || dtype == VK_AT_DOUBLE ||
               dtype == VK_AT_I16 || dtype == VK_AT_U16 || dtype == VK_AT_FLOAT;
  if (!known) return 1;
  int a = native_cmp(ap, fp, dtype);
  bool two = relop == 5 || relop == 6 || relop == 9 || relop == 10;
  int b = two ? native_cmp(ap, fp + n, dtype) : 0;
  return relate(a, b, relop);
}

extern "C" int ag_filter(int kcount, int dcount, const uint8_t* ap, const double* sum, int s) {
  const int16_t* f = qvl_agfilter;
  if (!f || f[0] <= 0) return 0;
  int ne = f[0], e = 0;
  auto op = [&](int i) { return f[1 + 3 * i]; };
  auto posn = [&](int i) { return f[2 + 3 * i]; };
  auto bound = [&](int i) { return f + static_cast<uint16_t>(f[3 + 3 * i]); };
  if (posn(0) == 0) {
    int32_t b[2];
    std::memcpy(b, bound(0), 8);
    if (filter_count(kcount, b, op(0))) return 1;
    if (ne == 1) return 0;
    e = 1;
  }
  int pos = 1;
  auto due = [&]() { return e < ne && posn(e) == pos; };
  for (int i = 0; i < key_mask[0] && e < ne; ++i) {
    const int16_t* m = key_mask + 1 + 4 * i;
    int code = m[0], len = m[2], type = m[3];
    if (code == VKM_DISTINCT) {
      if (due()) {
        int32_t b[2];
        std::memcpy(b, bound(e), 8);
        if (filter_count(dcount, b, op(e))) return 1;
        e++;
      }
      pos++;
      continue;
    }
    if (code >= 128) continue;
    for (int bit = 1; bit <= 2; ++bit) {
      if (!(code & bit)) continue;
      if (due()) {
        const auto* fb = reinterpret_cast<const uint8_t*>(bound(e));
        int r;
        if ((type & 7) == 0 || type == 3 || type > 16) {
          r = compare_bytes(ap, fb, len, op(e));
        } else {
          uint8_t v[8] = {0};
          std::memcpy(v, ap, static_cast<size_t>(std::min(len, 8)));
          r = compare_native(v, fb, type, op(e));
        }
        if (r) return 1;
        e++;
      }
      ap += len;
      pos++;
    }
    double total = 0;
    if (code & (VKA_SUM | VKA_AVG)) total = *sum;
    if (code & VKA_SUM) {
      if (due()) {
        if (compare_double(total, reinterpret_cast<const double*>(bound(e)), op(e))) return 1;
        e++;
      }
      pos++;
    }
    if (code & VKA_AVG) {
      if (due()) {
        double avg = kcount ? total / kcount : 0;
        if (compare_double(avg, reinterpret_cast<const double*>(bound(e)), op(e))) return 1;
        e++;
      }
      pos++;
    }
    if (code & (VKA_SUM | VKA_AVG)) sum += s;
  }
  return 0;
}

// ---- formatting

namespace {

// Groups the digits of `text` (an optional sign, then digits) by three.
void group_digits(const char* text, char* out) {
  const char* d = text;
  if (*d == '-' || *d == '+') *out++ = *d++;
  size_t n = std::strlen(d);
  for (size_t i = 0; i < n; ++i) {
    *out++ = d[i];
    size_t rest = n - i - 1;
    if (rest > 0 && rest % 3 == 0) *out++ = ',';
  }
  *out = '\0';
}

// Prints `v` in decimal, its digits grouped by three, into `out`; every
// int, long and unsigned value is exact as a long long.
const char* grouped(long long v, char* out) {
  char t[24];
  std::snprintf(t, sizeof t, "%lld", v);
  group_digits(t, out);
  return out;
}

}  // namespace

extern "C" const char* fmt_d(const void* dval, int type) {
  static char buf[512];
  double v;
  if (type == VK_AT_FLOAT) {
    float f;
    std::memcpy(&f, dval, 4);
    v = f;
  } else {
    std::memcpy(&v, dval, 8);
  }
  char text[400];
  if (v > -1e14 && v < 1e14)
    std::snprintf(text, sizeof text, "%.2f", v);
  else
    std::snprintf(text, sizeof text, "%g", v);
  const char* point = std::strchr(text, '.');
  size_t ilen = point ? static_cast<size_t>(point - text) : std::strlen(text);
  // Right to left over the integer part: a comma before every further group
  // of three characters whose left neighbour is above '/'.
  char rev[400];
  size_t r = 0;
  int run = 0;
  for (size_t i = ilen; i-- > 0;) {
    rev[r++] = text[i];
    if (++run == 3 && i > 0 && static_cast<unsigned char>(text[i - 1]) > '/') {
      rev[r++] = ',';
      run = 0;
    }
  }
  size_t o = 0;
  while (r > 0) buf[o++] = rev[--r];
  std::snprintf(buf + o, sizeof buf - o, "%s", point ? point : "");
  return buf;
}

extern "C" const char* fmt_h(const void* data, int lgth) {
  static char buf[72];
  int n = lgth < 0 ? -lgth : lgth;
  if (n > 31) {
    std::memset(buf, '#', 63);
    buf[63] = '\0';
    return buf;
  }
  static const char hex[] = "0123456789ABCDEF";
  const auto* b = static_cast<const uint8_t*>(data);
  char all[64];
  for (int i = 0; i < n; ++i) {
    all[2 * i] = hex[b[i] >> 4];
    all[2 * i + 1] = hex[b[i] & 15];
  }
  all[2 * n] = '\0';
  const char* p = all;
  if (lgth >= 0) {
    while (*p == '0' && p[1]) ++p;
    if (!*p) p = "0";
  }
  std::snprintf(buf, sizeof buf, "%s", p);
  return buf;
}

extern "C" const char* fmt_i(int ival) {
  static char buf[32];
  return grouped(ival, buf);
}

extern "C" const char* fmt_l(long lval) {
  static char buf[40];
  return grouped(lval, buf);
}

extern "C" const char* fmt_u(unsigned ival) {
  static char buf[32];
  return grouped(ival, buf);
}

// ---- work file

extern "C" int open_ufile(void) {
  VK_ENTRY_LOCK();
  char name[4096];
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!dl_tempnam(nullptr, "vk", name, nullptr)) return -1;
    // Never through a link, never someone else's file, readable by us only;
    // the name goes at once, so the file never shows in the directory.
    int fd = dl_iposix_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, 0, __FILE__,
                            __LINE__);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    ::unlink(name);
    if (diag_level() > 1) std::fprintf(stderr, "Open %d, %s\n", fd, name);
    return fd;
  }
  return -1;
}

extern "C" int read_ufile(void* target, int lgth, long offset) {
  int fd = cur ? cur->fd : -1;
  if (fd < 0 || lgth < 0) return 1;
  if (read_at(fd, static_cast<uint8_t*>(target), lgth, offset) != lgth) {
    std::printf("Read fail %d %ld %d\n", fd, offset, lgth);
    return 1;
  }
  return 0;
}

extern "C" void print_as_ag(const uint8_t* key, const uint8_t* ac) {
  int at = ac[VK_AC_KEYLEN];
  const uint8_t* sums = key + ac[VK_AC_SUM] * 8;
  for (int i = 0; i < ac[VK_AC_NMINMAX]; ++i) {
    int kind = ac[VK_AC_ENTRY + 3 * i];
    int len = ac[VK_AC_ENTRY + 3 * i + 1];
    int type = ac[VK_AC_ENTRY + 3 * i + 2];
    for (int bit = 1; bit <= 2; ++bit) {
      if (!(kind & bit)) continue;
      const char* label = bit == 1 ? "Min" : "Max";
      int32_t iv = 0;
      std::memcpy(&iv, key + at, static_cast<size_t>(std::min(len, 4)));
      if (type == VK_AT_DOUBLE || type == VK_AT_FLOAT)
        std::printf("%s= %s, ", label, fmt_d(key + at, type));
      else if (type == VK_AT_I32 || type == VK_AT_I16 || type == VK_AT_U16)
        std::printf("%s= %d, ", label, type == VK_AT_I16 ? static_cast<int16_t>(iv) : iv);
      else if (type == VK_AT_U32)
        std::printf("%s= %u, ", label, static_cast<uint32_t>(iv));
      else
        std::printf("%s= %s, ", label, fmt_h(key + at, -len));
      at += len;
    }
    if (i < ac[VK_AC_NSUMS]) std::printf("Sum= %s\n", fmt_d(sums + 8 * i, VK_AT_DOUBLE));
  }
}
