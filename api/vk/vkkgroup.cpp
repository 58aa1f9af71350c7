// Grouped key listings: groups of keys that agree in a leading part, their
// counts, minima, maxima, sums, averages and distinct counts, re-sorted
// through the key sort when another order is asked, filtered by the group
// filter; and cross-tabulations that count the records of every
// combination of values of other keys of the table (multi-column counts).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vkconv.h"
#include "vkkeys.h"

using namespace vk;

namespace {

// ---- aggregate descriptions

struct Agg {
  int code = 0;
  int off = 0;       // byte offset in the key value, or column index
  int len = 0;       // value length
  int ftype = 0;     // the field's 4-bit type
  int type = 0;      // group-record type after the checks
};

struct Group {
  int nagg = 0;
  Agg agg[VKM_MAX_ENTRIES];
  int A = 0;          // aggregate bytes of a record
  int L = 0;          // key part
  int R = 0;          // record stride
  bool dist_inline = false;  // the distinct count is made in key order
  bool dist_sorted = false;  // the distinct column is the sort key's last part
  int k = 0;          // sort key length
  int dlen_sort = 0;
  int nsums = 0;
  bool sorted = false;
};
Group G;

// ---- cross-tabulation state (kept for mode 11 until the end)

struct Column {
  int field = 0, width = 0, type = 0, tree = 0;
  bool mdk = false, bitmap = false;
  uint8_t prefix[4] = {0};
  uint8_t* vals = nullptr;  // width bytes per value, in key order
  int nvals = 0;
  int cap = 0;
};
Column cols[64];
int ncols = 0;
int ngroup_cols = 0;        // leading columns inside the count-by length
int dcol = -1;              // distinct column, -1 none
long ncells = 0;
long next_cell = 0;         // next cell to hand out
uint32_t id_space = 0;
uint32_t* cmin[VK_AGG_MINMAX];
uint32_t* cmax[VK_AGG_MINMAX];
int dwords = 0;             // 32-bit words per cell bitmap
uint8_t key_value[256];     // the range's start value, the head of each cell record
bool xtab_ready = false;

int agg_type(int ftype, int len, int code, int* out) {
  if (ftype == 0 || ftype == 3 || ftype == 8) {
    if (code > 3) return -310;
    *out = VK_AT_BYTES;
    return 0;
  }
  if (ftype == 1 || ftype == 2) {
    if (len == 2) *out = ftype + 8;
    else if (len == 8) *out = VK_AT_I64;
    else if (len == 4) *out = ftype;
    else return -315;
    return 0;
  }
  if (ftype == 5) {
    if (len == 4) *out = VK_AT_FLOAT;
    else if (len == 8) *out = VK_AT_DOUBLE;
    else return -315;
    return 0;
  }
  *out = ftype;
  return 0;
}

int space_of(const Agg& a) {
  int mm = a.code & 3;
  int n = mm == 3 ? 2 * a.len : mm ? a.len : 0;
  if (a.code & VKA_SUM) n += 8;
  if (a.code & VKA_AVG) n += 8;
  return n;
}

// Native double of a value in key form.
double key_double(const uint8_t* p, int ftype, int len) {
  uint8_t v[16] = {0};
  std::memcpy(v, p, static_cast<size_t>(std::min(len, 8)));
  bin_native(reinterpret_cast<char*>(v), ftype, len);
  switch (ftype) {
    case 1:
      if (len == 1) return static_cast<int8_t>(v[0]);
      if (len == 2) { int16_t x; std::memcpy(&x, v, 2); return x; }
      if (len == 4) { int32_t x; std::memcpy(&x, v, 4); return x; }
      { int64_t x; std::memcpy(&x, v, 8); return static_cast<double>(x); }
    case 2:
      if (len == 1) return v[0];
      if (len == 2) { uint16_t x; std::memcpy(&x, v, 2); return x; }
      if (len == 4) { uint32_t x; std::memcpy(&x, v, 4); return x; }
      { uint64_t x; std::memcpy(&x, v, 8); return static_cast<double>(x); }
    case 5:
      if (len == 4) { float x; std::memcpy(&x, v, 4); return x; }
      { double x; std::memcpy(&x, v, 8); return x; }
    default:
      return 0;
  }
}

// A value in key form made native in place, unless it is plain bytes.
void native_value(uint8_t* p, const Agg& a) {
  if ((a.ftype & 7) != 0) bin_native(reinterpret_cast<char*>(p), a.ftype, a.len);
}

// The filter's form of a minimum or maximum: native except byte values and
// 64-bit integers, which stay in key form.
bool filter_native(const Agg& a) { return a.type != VK_AT_BYTES && a.type <= 16; }

// ---- set-up

int field_of_offset(int off, int* len, int* type) {
  for (int f = 0; f < key_map[0]; ++f)
    if (key_map[1 + 3 * f] == off) {
      *len = key_map[2 + 3 * f];
      *type = key_map[3 + 3 * f];
      return 0;
    }
  return -319;
}

int setup_aggregates(vk_klist& L) {
  G = Group();
  ainfo[0] = 0;
  for (int i = 0; i < key_mask[0]; ++i) {
    int16_t* m = key_mask + 1 + 4 * i;
    if (m[0] >= 128) continue;
    Agg a;
    a.code = m[0];
    if (L.ncols > 0) {
      int c = -1;
      for (int j = 0; j < L.ncols; ++j)
        if (L.cols[j] == m[1]) c = j;
      if (c < 0) return -317;
      a.off = c;
      a.len = 0;  // known once the column is read
    } else {
      a.off = m[1];
      int rc = field_of_offset(a.off, &a.len, &a.ftype);
      if (rc) return rc;
      rc = agg_type(a.ftype, a.len, a.code, &a.type);
      if (rc) return rc;
    }
    m[1] = static_cast<int16_t>(a.off);
    m[2] = static_cast<int16_t>(a.len);
    m[3] = static_cast<int16_t>(a.type);
    int n = ainfo[0]++;
    ainfo[1 + 4 * n] = static_cast<int16_t>(a.code);
    ainfo[2 + 4 * n] = static_cast<int16_t>(a.off);
    ainfo[3 + 4 * n] = static_cast<int16_t>(a.len);
    ainfo[4 + 4 * n] = static_cast<int16_t>(a.type);
    G.agg[G.nagg++] = a;
  }
  return 0;
}

int set_acntl(void) {
  std::memset(acntl, 0, sizeof acntl);
  int at = G.k;
  int n = 0;
  for (int i = 0; i < G.nagg; ++i) {
    const Agg& a = G.agg[i];
    if (a.code & (VKA_SUM | VKA_AVG)) G.nsums++;
    if (!(a.code & 3)) continue;
    acntl[VK_AC_ENTRY + 3 * n] = static_cast<uint8_t>(a.code & 3);
    acntl[VK_AC_ENTRY + 3 * n + 1] = static_cast<uint8_t>(a.len);
    acntl[VK_AC_ENTRY + 3 * n + 2] = static_cast<uint8_t>(
        a.type == 3 || a.type == 8 || a.type > 16 ? VK_AT_BYTES : a.type);
    at += (a.code & 3) == 3 ? 2 * a.len : a.len;
    if (++n > 160) return -324;
  }
  int pad_end = (at + 7) / 8 * 8;
  int count_pos, sum_pos, reclen;
  if (pad_end - at >= 4) {
    count_pos = pad_end - 4;
    sum_pos = pad_end;
    reclen = sum_pos + 8 * G.nsums;
  } else {
    sum_pos = pad_end;
    count_pos = sum_pos + 8 * G.nsums;
    reclen = (count_pos + 4 + 7) / 8 * 8;
  }
  if (reclen > 2040 || count_pos / 4 > 255 || sum_pos / 8 > 255) return -324;
  acntl[VK_AC_RECLEN] = static_cast<uint8_t>(reclen / 8);
  acntl[VK_AC_KEYLEN] = static_cast<uint8_t>(G.k);
  acntl[VK_AC_COUNT] = static_cast<uint8_t>(count_pos / 4);
  acntl[VK_AC_SUM] = static_cast<uint8_t>(sum_pos / 8);
  acntl[VK_AC_NSUMS] = static_cast<uint8_t>(G.nsums);
  acntl[VK_AC_NMINMAX] = static_cast<uint8_t>(n);
  return 0;
}

int setup_sort(vk_klist& L) {
  int vlen = L.vlen - L.pad;
  int k = 0, reach = 0;
  for (int i = 0; i < L.nsort; ++i) {
    int o = L.sortp[i][0], l = L.sortp[i][1];
    if (l == 0) {
      int fl = 0, ft = 0;
      if (field_of_offset(o, &fl, &ft)) return -323;
      l = fl;
      L.sortp[i][1] = static_cast<int16_t>(l);
    }
    if (o < 0 || l < 0 || o + l > vlen) return -324;
    k += l;
    reach = std::max(reach, o + l);
  }
  if (k > 255) return -324;
  G.k = k;
  L.countby = reach;
  int rc = set_acntl();
  if (rc) return rc;
  // The first field of the sort key, for status word 8.
  int o0 = L.sortp[0][0];
  int fl = 0, ft = 0;
  L.word8 = field_of_offset(o0, &fl, &ft) == 0 ? ((ft & 7) << 12) | (fl & 0xff) : L.sortp[0][1];
  G.L = k - G.dlen_sort;
  return 0;
}

// ---- group records

struct Acc {
  int count = 0;
  int dcount = 0;
  uint8_t mn[VKM_MAX_ENTRIES][8];
  uint8_t mx[VKM_MAX_ENTRIES][8];
  double sum[VKM_MAX_ENTRIES];
  uint8_t prevd[256];
};
Acc acc;

void acc_reset() {
  acc.count = 0;
  acc.dcount = 0;
  for (int i = 0; i < G.nagg; ++i) acc.sum[i] = 0;
}

void acc_add(vk_klist& L, const uint8_t* k) {
  const uint8_t* v = k + 4;
  for (int i = 0; i < G.nagg; ++i) {
    const Agg& a = G.agg[i];
    const uint8_t* p = v + a.off;
    int n = std::min(a.len, 8);
    if (acc.count == 0 || std::memcmp(p, acc.mn[i], static_cast<size_t>(n)) < 0)
      std::memcpy(acc.mn[i], p, static_cast<size_t>(n));
    if (acc.count == 0 || std::memcmp(p, acc.mx[i], static_cast<size_t>(n)) > 0)
      std::memcpy(acc.mx[i], p, static_cast<size_t>(n));
    if (a.code & (VKA_SUM | VKA_AVG)) acc.sum[i] += key_double(p, a.ftype, a.len);
  }
  if (G.dist_inline) {
    const uint8_t* d = v + L.doff;
    if (acc.count == 0 || std::memcmp(d, acc.prevd, static_cast<size_t>(L.dlen)) != 0) {
      acc.dcount++;
      std::memcpy(acc.prevd, d, static_cast<size_t>(L.dlen));
    }
  }
  acc.count++;
}

// Min/max values for the filter (ap) and the sums (one per summed entry).
int filter_values(uint8_t* ap, double* sums) {
  int at = 0, s = 0;
  for (int i = 0; i < G.nagg; ++i) {
    const Agg& a = G.agg[i];
    for (int bit = 1; bit <= 2; ++bit) {
      if (!(a.code & bit)) continue;
      std::memcpy(ap + at, bit == 1 ? acc.mn[i] : acc.mx[i], static_cast<size_t>(a.len));
      if (filter_native(a)) native_value(ap + at, a);
      at += a.len;
    }
    if (a.code & (VKA_SUM | VKA_AVG)) sums[s++] = acc.sum[i];
  }
  return at;
}

bool rejected() {
  if (!qvl_agfilter) return false;
  uint8_t ap[1024];
  double sums[VKM_MAX_ENTRIES];
  filter_values(ap, sums);
  return ag_filter(acc.count, acc.dcount, ap, sums, 1) != 0;
}

// Aggregates of the group in mask order behind `out`; returns the bytes.
int write_aggregates(uint8_t* out, const uint8_t* mnv[], const uint8_t* mxv[], const double* sums,
                     int count, int dcount) {
  int at = 0, ai = 0, si = 0;
  for (int i = 0; i < key_mask[0]; ++i) {
    int code = key_mask[1 + 4 * i];
    if (code == VKM_DISTINCT) {
      std::memcpy(out + at, &dcount, 4);
      at += 4;
      continue;
    }
    if (code >= 128) continue;
    const Agg& a = G.agg[ai];
    if (a.code & VKA_MIN) {
      std::memcpy(out + at, mnv[ai], static_cast<size_t>(a.len));
      at += a.len;
    }
    if (a.code & VKA_MAX) {
      std::memcpy(out + at, mxv[ai], static_cast<size_t>(a.len));
      at += a.len;
    }
    if (a.code & (VKA_SUM | VKA_AVG)) {
      double s = sums[si++];
      if (a.code & VKA_SUM) {
        std::memcpy(out + at, &s, 8);
        at += 8;
      }
      if (a.code & VKA_AVG) {
        double avg = count ? s / count : 0;
        std::memcpy(out + at, &avg, 8);
        at += 8;
      }
    }
    ai++;
  }
  return at;
}

int emit_group(vk_klist& L, const uint8_t* first) {
  uint8_t rec[4096];
  std::memset(rec, 0, static_cast<size_t>(G.R));
  std::memcpy(rec, first + 4, static_cast<size_t>(G.L));
  vk_kl_native(rec, G.L);
  rec[G.L] = 1;
  std::memcpy(rec + G.L + 1, &acc.count, 4);
  uint8_t mn[VKM_MAX_ENTRIES][8], mx[VKM_MAX_ENTRIES][8];
  const uint8_t* mnv[VKM_MAX_ENTRIES];
  const uint8_t* mxv[VKM_MAX_ENTRIES];
  double sums[VKM_MAX_ENTRIES];
  int s = 0;
  for (int i = 0; i < G.nagg; ++i) {
    std::memcpy(mn[i], acc.mn[i], 8);
    std::memcpy(mx[i], acc.mx[i], 8);
    native_value(mn[i], G.agg[i]);
    native_value(mx[i], G.agg[i]);
    mnv[i] = mn[i];
    mxv[i] = mx[i];
    if (G.agg[i].code & (VKA_SUM | VKA_AVG)) sums[s++] = acc.sum[i];
  }
  write_aggregates(rec + G.L + 5, mnv, mxv, sums, acc.count, acc.dcount);
  int rc = vk_kl_emit(L, rec, G.R);
  if (rc) return rc;
  L.entries++;
  L.keys += acc.count;
  return 0;
}

// The sort record of the group whose first key is `first`.
void sort_record(vk_klist& L, const uint8_t* first, uint8_t* r) {
  int reclen = acntl[VK_AC_RECLEN] * 8;
  std::memset(r, 0, static_cast<size_t>(reclen));
  int at = 0;
  for (int i = 0; i < L.nsort; ++i) {
    std::memcpy(r + at, first + 4 + L.sortp[i][0], static_cast<size_t>(L.sortp[i][1]));
    at += L.sortp[i][1];
  }
  int s = 0;
  for (int i = 0; i < G.nagg; ++i) {
    const Agg& a = G.agg[i];
    for (int bit = 1; bit <= 2; ++bit) {
      if (!(a.code & bit)) continue;
      std::memcpy(r + at, bit == 1 ? acc.mn[i] : acc.mx[i], static_cast<size_t>(a.len));
      if (filter_native(a)) native_value(r + at, a);
      at += a.len;
    }
    if (a.code & (VKA_SUM | VKA_AVG)) {
      std::memcpy(r + acntl[VK_AC_SUM] * 8 + 8 * s, &acc.sum[i], 8);
      s++;
    }
  }
  std::memcpy(r + acntl[VK_AC_COUNT] * 4, &acc.count, 4);
}

// Writes the merged group `r` as a listing record; 1 when the filter drops it.
int emit_sorted(vk_klist& L, const uint8_t* r, int dcount) {
  int count;
  std::memcpy(&count, r + acntl[VK_AC_COUNT] * 4, 4);
  const uint8_t* ap = r + G.k;
  const auto* sums_p = reinterpret_cast<const uint8_t*>(r + acntl[VK_AC_SUM] * 8);
  double sums[VKM_MAX_ENTRIES];
  for (int i = 0; i < G.nsums; ++i) std::memcpy(&sums[i], sums_p + 8 * i, 8);
  if (qvl_agfilter && ag_filter(count, dcount, ap, sums, 1)) return 1;
  uint8_t rec[4096];
  std::memset(rec, 0, static_cast<size_t>(G.R));
  // The key part: the sort key without its distinct column, its whole
  // fields made native.
  int at = 0;
  for (int i = 0; i < L.nsort && at < G.L; ++i) {
    int o = L.sortp[i][0], l = std::min(static_cast<int>(L.sortp[i][1]), G.L - at);
    std::memcpy(rec + at, r + at, static_cast<size_t>(l));
    for (int f = 0; f < key_map[0]; ++f) {
      int fo = key_map[1 + 3 * f], fl = key_map[2 + 3 * f], ft = key_map[3 + 3 * f];
      if (fo >= o && fo + fl <= o + l && (ft & 7))
        bin_native(reinterpret_cast<char*>(rec + at + fo - o), ft, fl);
    }
    at += l;
  }
  rec[G.L] = 1;
  std::memcpy(rec + G.L + 1, &count, 4);
  uint8_t vals[VKM_MAX_ENTRIES][2][8];
  const uint8_t* mnv[VKM_MAX_ENTRIES];
  const uint8_t* mxv[VKM_MAX_ENTRIES];
  for (int i = 0; i < G.nagg; ++i) {
    const Agg& a = G.agg[i];
    for (int bit = 1; bit <= 2; ++bit) {
      if (!(a.code & bit)) continue;
      std::memcpy(vals[i][bit - 1], ap, static_cast<size_t>(a.len));
      if (a.type > 16) native_value(vals[i][bit - 1], a);
      ap += a.len;
    }
    mnv[i] = vals[i][0];
    mxv[i] = vals[i][1];
  }
  write_aggregates(rec + G.L + 5, mnv, mxv, sums, count, dcount);
  int rc = vk_kl_emit(L, rec, G.R);
  if (rc) return -rc;
  L.entries++;
  L.keys += count;
  return 0;
}

// ---- the grouped scan

// Runs the groups of the range(s); each group goes to `sink`. Stops when
// `sink` answers 1 (capacity reached, the group's first key saved).
template <class Sink>
int scan_groups(vk_klist& L, bool resume, Sink sink) {
  int cmp = 4 + L.countby;
  uint8_t first[VK_KEYBUF_SIZE + 8];
  uint8_t key[VK_KEYBUF_SIZE + 8];
  int nranges = L.nvals > 0 ? L.nvals : 1;
  int v = resume ? vk_kl_resume_vindex() : 0;
  for (; v < nranges; ++v) {
    if (L.nvals > 0) vk_kl_value_range(L, v);
    int rc = vk_kl_position(L, resume, key);
    resume = false;
    if (rc == 311) continue;
    if (rc) return rc;
    bool more = !vk_kl_past(L, key);
    while (more) {
      std::memcpy(first, key, key[0]);
      acc_reset();
      bool have = false;
      while (more && std::memcmp(key, first, static_cast<size_t>(cmp)) == 0) {
        if (vk_kl_qualifies(L, key)) {
          if (!have) std::memcpy(first, key, key[0]);
          have = true;
          acc_add(L, key);
        }
        rc = vk_kl_next(key);
        if (rc == 311) {
          more = false;
          rc = 0;
        } else if (rc) {
          return rc;
        } else {
          more = !vk_kl_past(L, key);
        }
      }
      if (!have) continue;
      int s = sink(first);
      if (s < 0) return -s;
      if (s == 1) {
        // Capacity reached: the group goes again on continuation.
        vk_kl_save(first, v);
        return -1;
      }
    }
  }
  return 0;
}

int unsorted_grouped(vk_klist& L, bool resume) {
  int cap = L.count;
  int rc = scan_groups(L, resume, [&](const uint8_t* first) -> int {
    if (rejected()) return 0;
    if (L.mode != 2 && L.entries >= cap) return 1;
    int e = emit_group(L, first);
    return e ? -e : 0;
  });
  if (rc == -1) return 0;
  if (rc == 0) {
    L.end = true;
    vk_kl_done();
  }
  return rc;
}

int sorted_grouped(vk_klist& L, bool resume) {
  if (!resume) {
    uint8_t* records = nullptr;
    int keycap = 0;
    int rc = asort_begin(L.bcb, acntl, G.dlen_sort, &records, &keycap);
    if (rc) return rc;
    int reclen = acntl[VK_AC_RECLEN] * 8;
    int n = 0;
    int16_t* filter = qvl_agfilter;
    qvl_agfilter = nullptr;  // the filter applies to merged groups only
    rc = scan_groups(L, false, [&](const uint8_t* first) -> int {
      if (n == keycap) {
        int r = asort_in(records, records + static_cast<long>(n) * reclen, acntl);
        if (r) return -r;
        n = 0;
      }
      sort_record(L, first, records + static_cast<long>(n) * reclen);
      n++;
      return 0;
    });
    if (!rc) rc = asort_in(records, records + static_cast<long>(n) * reclen, acntl);
    qvl_agfilter = filter;
    if (rc) return rc;
    vk_kl_done();
  } else if (!asort_resume(L.bcb)) {
    return 325;
  }
  uint8_t r[2048];
  while (L.mode == 2 || L.entries < L.count) {
    ostatus[1] = 0;
    int rc = asort_out(r, acntl);
    if (rc == 314) {
      L.end = true;
      return 0;
    }
    if (rc) return rc;
    bool last = ostatus[1] != 0;
    int e = emit_sorted(L, r, asort_dcount());
    if (e < 0) return -e;
    if (last) {
      L.end = true;
      return 0;
    }
  }
  return 0;
}

// ---- cross-tabulation

void free_columns() {
  for (int c = 0; c < 64; ++c) {
    VK_FREE(cols[c].vals);
    cols[c] = Column();
  }
  for (int i = 0; i < VK_AGG_MINMAX; ++i) {
    VK_FREE(cmin[i]);
    VK_FREE(cmax[i]);
    cmin[i] = cmax[i] = nullptr;
  }
  for (int i = 0; i < VK_AGG_COLUMNS; ++i) {
    VK_FREE(cvi[i]);
    cvi[i] = nullptr;
    VK_FREE(qvl_sums[i]);
    qvl_sums[i] = nullptr;
  }
  for (int i = 0; i < VK_AGG_MINMAX; ++i) {
    VK_FREE(cvix[i]);
    VK_FREE(cvix1[i]);
    VK_FREE(cvix2[i]);
    cvix[i] = cvix1[i] = cvix2[i] = nullptr;
  }
  VK_FREE(qvl_counts);
  VK_FREE(qvl_dcmap);
  qvl_counts = nullptr;
  qvl_dcmap = nullptr;
  ncols = 0;
  cinfo[0] = 0;
  xtab_ready = false;
}

int add_value(Column& c, const uint8_t* v) {
  if (c.nvals == c.cap) {
    int ncap = c.cap ? c.cap * 2 : 256;
    auto* p = static_cast<uint8_t*>(VK_REALLOC(c.vals, static_cast<size_t>(ncap) * c.width));
    if (!p) return 341;
    c.vals = p;
    c.cap = ncap;
  }
  std::memcpy(c.vals + static_cast<size_t>(c.nvals) * c.width, v, static_cast<size_t>(c.width));
  c.nvals++;
  return 0;
}

// Records value number `v` for record `id` in column ci's byte planes.
int set_plane(int ci, uint32_t id, int v) {
  if (id == 0 || id > id_space) return 0;
  cvi[ci][id - 1] = static_cast<uint8_t>(v);
  if (v > 255) {
    if (ci >= VK_AGG_MINMAX) return 329;
    if (!cvix[ci]) {
      cvix[ci] = static_cast<uint8_t*>(VK_CALLOC(id_space, 1));
      if (!cvix[ci]) return 339;
    }
    cvix[ci][id - 1] = static_cast<uint8_t>(v >> 8);
  }
  if (v > 65535) {
    if (!cvix1[ci]) {
      cvix1[ci] = static_cast<uint8_t*>(VK_CALLOC(id_space, 1));
      if (!cvix1[ci]) return 339;
    }
    cvix1[ci][id - 1] = static_cast<uint8_t>(v >> 16);
  }
  if (v > 16777215) {
    if (!cvix2[ci]) {
      cvix2[ci] = static_cast<uint8_t*>(VK_CALLOC(id_space, 1));
      if (!cvix2[ci]) return 339;
    }
    cvix2[ci][id - 1] = static_cast<uint8_t>(v >> 24);
  }
  return 0;
}

uint32_t value_of(int ci, uint32_t id) {
  uint32_t v = cvi[ci][id - 1];
  if (ci < VK_AGG_MINMAX) {
    if (cvix[ci]) v |= static_cast<uint32_t>(cvix[ci][id - 1]) << 8;
    if (cvix1[ci]) v |= static_cast<uint32_t>(cvix1[ci][id - 1]) << 16;
    if (cvix2[ci]) v |= static_cast<uint32_t>(cvix2[ci][id - 1]) << 24;
  }
  return v;
}

// Bitmap-index column: block 0 is the directory (used bytes in its first
// 16-bit word; from byte 4 entries of (width + 7) / 4 ints: first bitmap
// block, then the value); a value's blocks run to the next entry's first.
int read_bitmap_column(vk_klist& L, int ci) {
  Column& c = cols[ci];
  uint8_t dir[VK_BLOCK_SIZE];
  if (read_blk(dir, 0) != 0) return 313;
  int used = vk_blk_used(dir);
  int ew = (c.width + 7) / 4 * 4;
  if (used > VK_BLOCK_SIZE || used < 4) used = 4;
  int entries = (used - 4) / ew;
  // Only the low byte of a bitmap-index value number is recorded: more than
  // 256 values would alias, so such a column is refused.
  if (entries > 256) return 329;
  uint8_t blk[VK_BLOCK_SIZE];
  for (int e = 0; e < entries; ++e) {
    const uint8_t* ent = dir + 4 + e * ew;
    int32_t b0 = vk_blk_i32(ent, 0);
    int32_t b1 = e + 1 < entries ? vk_blk_i32(dir + 4 + (e + 1) * ew, 0) : -1;
    if (ci != dcol) {
      int rc = add_value(c, ent + 4);
      if (rc) return rc;
    } else {
      c.nvals++;
    }
    for (int32_t b = b0, k = 0; b1 < 0 ? k < 1 : b < b1; ++b, ++k) {
      if (b <= 0) break;
      if (read_blk(blk, b) != 0) return 381;
      for (int w = 0; w < 2048; ++w) {
        uint16_t bits;
        std::memcpy(&bits, blk + 2 * w, 2);
        if (!bits) continue;
        for (int bit = 0; bit < 16; ++bit) {
          if (!(bits >> bit & 1)) continue;
          uint32_t id = static_cast<uint32_t>(k) * 32768u + w * 16u + bit + 1u;
          if (L.qualified && (!qvl_idmap || !vkf_bit_test(qvl_idmap, id))) continue;
          int rc = set_plane(ci, id, e);
          if (rc) return rc;
        }
      }
    }
  }
  if (ci == dcol) c.nvals = entries;
  return 0;
}

int read_btree_column(vk_klist& L, int ci) {
  Column& c = cols[ci];
  uint8_t start[VK_KEYBUF_SIZE] = {0};
  std::memcpy(start, c.prefix, 4);
  start[0] = c.prefix[0] >= 5 ? c.prefix[0] : 5;
  uint8_t key[VK_KEYBUF_SIZE + 8];
  uint8_t prev[VK_KEYBUF_SIZE] = {0};
  int rc = vk_kl_first(c.prefix[0] >= 5 ? c.prefix : start, 4, key);
  if (rc == 311) return 0;
  if (rc) return rc;
  int v = -1;
  bool value_used = false;
  while (std::memcmp(key, c.prefix, 4) == 0 || (c.mdk && key[0] == c.prefix[0])) {
    if (key[0] < 8) break;
    int vl = key[0] - 4;
    if (v < 0 || std::memcmp(key, prev, static_cast<size_t>(vl)) != 0) {
      if (v < 0 || value_used) v++;
      value_used = false;
      std::memcpy(prev, key, static_cast<size_t>(vl));
      prev[0] = key[0];
    }
    uint32_t id = vk_kl_rid(key);
    if (!L.qualified || (qvl_idmap && id <= id_space && vkf_bit_test(qvl_idmap, id))) {
      if (!value_used) {
        if (ci >= VK_AGG_MINMAX && v > 255) return 329;
        if (ci != dcol) {
          uint8_t val[256];
          std::memset(val, ' ', sizeof val);
          int n = std::min(c.width, key[0] - 8);
          if (n > 0) std::memcpy(val, key + 4, static_cast<size_t>(n));
          rc = add_value(c, val);
          if (rc) return rc;
        }
        value_used = true;
      }
      rc = set_plane(ci, id, v);
      if (rc) return rc;
    }
    rc = vk_kl_next(key);
    if (rc == 311) break;
    if (rc) return 355;
  }
  c.nvals = (v < 0) ? 0 : (value_used ? v + 1 : v);
  return 0;
}

int setup_columns(vk_klist& L, int listed) {
  vk_fpart fp = vk_fpart_of(L.bcb);
  int level = 0;
  const int16_t* si = nullptr;
  if (L.fte) {
    int count = L.fte[VK_FT_SI] & 0x1f;
    for (int n = 1; n <= count; ++n) {
      const int16_t* s = vk_fp_si(fp, L.fte, n);
      if (s && s[VK_SI_DOMAIN] == L.table) {
        si = s;
        level = (s[VK_SI_KIND] >> 8) & 0xff;
        break;
      }
    }
  }
  (void)level;
  ncols = L.ncols;
  for (int j = 0; j < L.ncols; ++j) {
    int num = L.cols[j];
    if (num == listed) return -327;
    const int16_t* it = nullptr;
    for (int i = 1; si && i <= si[VK_SI_ITEMS]; ++i) {
      const int16_t* x = vk_fp_item(fp, si, i);
      if (!x) break;
      int local = x[VK_FI_LOCAL] > 5000 ? x[VK_FI_LOCAL] - 3976 : x[VK_FI_LOCAL];
      if (local == num) it = x;
    }
    if (!it) return -311;
    bool composite = it[VK_FI_LOCAL] > 1024 && it[VK_FI_LOCAL] <= 5000;
    if (composite || ((it[VK_FI_GROUP] >> 8) & 0xff) || !(it[VK_FI_FLAGS] & VK_FIF_WHOLE))
      return -312;
    Column& c = cols[j];
    c.field = num;
    c.width = it[VK_FI_TYPE] & 0xff;
    c.type = (it[VK_FI_TYPE] >> 12) & 0xf;
    c.mdk = it[VK_FI_FLAGS] & VK_FIF_KEYED;
    c.bitmap = it[VK_FI_FLAGS] & VK_FIF_BITMAP;
    if (c.width <= 0) return -312;
    if (c.mdk) {
      const int16_t* te = L.te;
      const int16_t* k = te + 6;
      for (int i = 0; i < te[5]; ++i) {
        if (k[1] == num && !(k[3] & 0x04)) c.tree = k[2];
        k += vkr::key_words(k);
      }
      if (!c.tree) return -311;
    } else {
      int kw = 0, idf = 0;
      if (vk_fp_table_file(fp, L.table, &kw, &idf)) return -311;
      c.tree = kw;
    }
    int fnum = num > 5000 ? num - 3976 : num;
    if ((c.type & 7) == 0 && !c.mdk) {
      c.prefix[0] = 40;
      c.prefix[1] = 36;
    } else {
      c.prefix[0] = static_cast<uint8_t>((c.width + 11) / 4 * 4);
      c.prefix[1] = static_cast<uint8_t>((c.type & 7) ? 4 : c.prefix[0] - 4);
    }
    if (!c.mdk) {
      c.prefix[2] = static_cast<uint8_t>(fnum >> 8);
      c.prefix[3] = static_cast<uint8_t>(fnum);
    }
  }
  return 0;
}

// Describes the columns and the cells (modes 0 and 1).
int describe_xtab(vk_klist& L, int listed) {
  free_columns();
  int rc = setup_columns(L, listed);
  if (rc) return rc;
  uint32_t hw = L.fte ? static_cast<uint16_t>(L.fte[VK_FT_HIGHWATER]) : 0;
  if (hw == 0) return 225;
  id_space = hw * 65536u;
  // The virtual record: the key value, then the columns one after another.
  int vlen = L.vlen - L.pad;
  int total = vlen;
  for (int j = 0; j < ncols; ++j) total += cols[j].width;
  if (L.countby > total) L.countby = total;
  int at = vlen;
  ngroup_cols = 0;
  dcol = -1;
  for (int j = 0; j < ncols; ++j) {
    if (L.distinct && at == L.doff && j == ngroup_cols) {
      dcol = j;
      break;
    }
    if (at + cols[j].width > L.countby) break;
    ngroup_cols++;
    at += cols[j].width;
  }
  cinfo[0] = ncols;
  cinfo[1] = ngroup_cols + (dcol >= 0 ? 1 : 0);
  return 0;
}

// The record layout of a cross-tabulation from its described columns (every
// call, continuations included: the mask descriptors are rebuilt each time).
int layout_xtab(vk_klist& L) {
  int rc;
  int at = L.vlen - L.pad;
  for (int j = 0; j < ngroup_cols; ++j) at += cols[j].width;
  for (int i = 0; i < G.nagg; ++i) {
    Agg& a = G.agg[i];
    const Column& c = cols[a.off];
    a.len = c.width;
    a.ftype = c.type;
    rc = agg_type(c.type, c.width, a.code, &a.type);
    if (rc) return rc;
    if ((a.code & 3) && (i >= VK_AGG_MINMAX || a.off >= VK_AGG_MINMAX)) return 328;
  }
  // Mask entries of aggregates now carry their column's length and type.
  for (int i = 0, ai = 0; i < key_mask[0]; ++i) {
    int16_t* m = key_mask + 1 + 4 * i;
    if (m[0] >= 128) continue;
    m[2] = static_cast<int16_t>(G.agg[ai].len);
    m[3] = static_cast<int16_t>(G.agg[ai].type);
    ai++;
  }
  G.L = at;
  G.A = 0;
  for (int i = 0; i < G.nagg; ++i) G.A += space_of(G.agg[i]);
  if (L.distinct) G.A += 4;
  G.R = G.L + 5 + G.A;
  if (G.R > 4096) return -324;
  return 0;
}

// Reads the columns into their byte planes and allocates the cells (mode 1).
int build_xtab(vk_klist& L) {
  for (int j = 0; j < ncols; ++j) {
    cvi[j] = static_cast<uint8_t*>(VK_CALLOC(id_space, 1));
    if (!cvi[j]) return 336;
    ilcb_link(L.base[0]);
    if (open_tree(cols[j].tree)) return 380;
    int rc = cols[j].bitmap ? read_bitmap_column(L, j) : read_btree_column(L, j);
    if (rc) return rc;
    cinfo[2 + 2 * j] = cols[j].width;
    cinfo[3 + 2 * j] = cols[j].nvals;
  }
  ncells = 1;
  for (int j = 0; j < ngroup_cols; ++j) {
    ncells *= std::max(1, cols[j].nvals);
    if (ncells > 268435456L) return 337;
  }
  qvl_counts = static_cast<int*>(VK_CALLOC(static_cast<size_t>(ncells), sizeof(int)));
  if (!qvl_counts) return 337;
  if (dcol >= 0) {
    dwords = std::max(1, (cols[dcol].nvals + 31) / 32);
    qvl_dcmap = static_cast<uint32_t*>(VK_CALLOC(static_cast<size_t>(ncells) * dwords, 4));
    if (!qvl_dcmap) {
      std::printf("%d\n", static_cast<int>(ncells * dwords * 4));
      return 345;
    }
  }
  for (int i = 0; i < G.nagg; ++i) {
    const Agg& a = G.agg[i];
    if (a.code & 3) {
      cmin[i] = static_cast<uint32_t*>(VK_MALLOC(static_cast<size_t>(ncells) * 4));
      cmax[i] = static_cast<uint32_t*>(VK_CALLOC(static_cast<size_t>(ncells), 4));
      if (!cmin[i] || !cmax[i]) return 348;
      std::memset(cmin[i], 0xff, static_cast<size_t>(ncells) * 4);
    }
    if (a.code & (VKA_SUM | VKA_AVG)) {
      qvl_sums[i] = static_cast<double*>(VK_CALLOC(static_cast<size_t>(ncells), sizeof(double)));
      if (!qvl_sums[i]) return 349;
    }
  }
  return 0;
}

int multicol_agg(uint32_t id, long cell) {
  for (int i = 0; i < G.nagg; ++i) {
    const Agg& a = G.agg[i];
    uint32_t v = value_of(a.off, id);
    if (a.code & 3) {
      if (v < cmin[i][cell]) cmin[i][cell] = v;
      if (v > cmax[i][cell] || (cmax[i][cell] == 0 && qvl_counts[cell] == 0)) cmax[i][cell] = v;
    }
    if ((a.code & (VKA_SUM | VKA_AVG)) && v < static_cast<uint32_t>(cols[a.off].nvals))
      qvl_sums[i][cell] += key_double(cols[a.off].vals + static_cast<size_t>(v) * a.len,
                                      a.ftype, a.len);
  }
  return 0;
}

int count_cells(vk_klist& L) {
  uint8_t key[VK_KEYBUF_SIZE + 8];
  int nranges = L.nvals > 0 ? L.nvals : 1;
  for (int v = 0; v < nranges; ++v) {
    if (L.nvals > 0) vk_kl_value_range(L, v);
    ilcb_link(L.base[0]);
    if (open_tree(L.tree)) return 378;
    int rc = vk_kl_position(L, false, key);
    if (rc == 311) continue;
    if (rc) return rc;
    while (!vk_kl_past(L, key)) {
      uint32_t id = vk_kl_rid(key);
      if (vk_kl_qualifies(L, key) && id > 0 && id <= id_space) {
        long cell = 0;
        for (int j = 0; j < ngroup_cols; ++j)
          cell = cell * std::max(1, cols[j].nvals) + value_of(j, id);
        if (cell < ncells) {
          multicol_agg(id, cell);
          qvl_counts[cell]++;
          if (dcol >= 0) {
            uint32_t dv = value_of(dcol, id);
            if (dv < static_cast<uint32_t>(cols[dcol].nvals))
              qvl_dcmap[cell * dwords + dv / 32] |= 1u << (dv % 32);
          }
        }
      }
      rc = vk_kl_next(key);
      if (rc == 311) break;
      if (rc) return rc;
    }
  }
  return 0;
}

// The value bytes of value number v of column j, native.
void column_value(int j, uint32_t v, uint8_t* out) {
  const Column& c = cols[j];
  std::memset(out, 0, static_cast<size_t>(c.width));
  if (v < static_cast<uint32_t>(c.nvals) && c.vals)
    std::memcpy(out, c.vals + static_cast<size_t>(v) * c.width, static_cast<size_t>(c.width));
  if (c.type & 7) bin_native(reinterpret_cast<char*>(out), c.type, c.width);
}

int xtab_output(vk_klist& L) {
  uint8_t rec[4096];
  int vlen = L.vlen - L.pad;
  while (next_cell < ncells && (L.mode == 2 || L.entries < L.count)) {
    long cell = next_cell++;
    int count = qvl_counts[cell];
    if (count == 0) continue;
    int dcount = 0;
    if (dcol >= 0)
      for (int w = 0; w < dwords; ++w)
        dcount += __builtin_popcount(qvl_dcmap[cell * dwords + w]);
    std::memset(rec, 0, static_cast<size_t>(G.R));
    std::memcpy(rec, key_value, static_cast<size_t>(std::min(vlen, G.L)));
    long rest = cell;
    int at = vlen;
    int offs[64];
    for (int j = 0; j < ngroup_cols; ++j) {
      offs[j] = at;
      at += cols[j].width;
    }
    for (int j = ngroup_cols - 1; j >= 0; --j) {
      long n = std::max(1, cols[j].nvals);
      uint32_t v = static_cast<uint32_t>(rest % n);
      rest /= n;
      if (offs[j] + cols[j].width <= G.L) column_value(j, v, rec + offs[j]);
    }
    rec[G.L] = 1;
    std::memcpy(rec + G.L + 1, &count, 4);
    uint8_t vals[VKM_MAX_ENTRIES][2][256];
    const uint8_t* mnv[VKM_MAX_ENTRIES];
    const uint8_t* mxv[VKM_MAX_ENTRIES];
    double sums[VKM_MAX_ENTRIES];
    int s = 0;
    for (int i = 0; i < G.nagg; ++i) {
      const Agg& a = G.agg[i];
      if (a.code & 3) {
        column_value(a.off, cmin[i][cell], vals[i][0]);
        column_value(a.off, cmax[i][cell], vals[i][1]);
      }
      mnv[i] = vals[i][0];
      mxv[i] = vals[i][1];
      if (a.code & (VKA_SUM | VKA_AVG)) sums[s++] = qvl_sums[i][cell];
    }
    if (qvl_agfilter) {
      uint8_t ap[2048];
      int apn = 0;
      for (int i = 0; i < G.nagg; ++i) {
        const Agg& a = G.agg[i];
        for (int bit = 1; bit <= 2; ++bit)
          if (a.code & bit) {
            std::memcpy(ap + apn, vals[i][bit - 1], static_cast<size_t>(a.len));
            apn += a.len;
          }
      }
      if (ag_filter(count, dcount, ap, sums, 1)) continue;
    }
    write_aggregates(rec + G.L + 5, mnv, mxv, sums, count, dcount);
    int rc = vk_kl_emit(L, rec, G.R);
    if (rc) return rc;
    L.entries++;
    L.keys += count;
  }
  if (next_cell >= ncells) L.end = true;
  return 0;
}

int listed_number(const vk_klist& L) {
  if (L.field) {
    int n = L.field[VK_FI_LOCAL];
    return n > 5000 ? n - 3976 : n;
  }
  return L.kentry ? L.kentry[1] : 0;
}

// A sizing call (mode 0) only reports the bytes its rows would take.
int size_only(vk_klist& L) {
  long bytes = static_cast<long>(G.R) * L.count;
  if (bytes > 65535) return VKK_SIZE_TOO_LARGE;
  L.bytes = static_cast<int>(bytes);
  return 0;
}

int run_multicol(vk_klist& L) {
  if (G.sorted) return -329;
  if (L.mode == 11) {
    if (!xtab_ready) return 325;
    int rc = layout_xtab(L);
    if (rc) return rc;
    L.word13 = G.L;
    return xtab_output(L);
  }
  int rc = describe_xtab(L, listed_number(L));
  if (!rc) rc = layout_xtab(L);
  if (rc) return rc;
  L.word13 = G.L;
  if (L.mode == 0) return size_only(L);
  rc = build_xtab(L);
  if (rc) return rc;
  int vlen = L.vlen - L.pad;
  std::memcpy(key_value, L.start + 4, static_cast<size_t>(vlen));
  vk_kl_native(key_value, vlen);
  rc = count_cells(L);
  if (rc) return rc;
  next_cell = 0;
  xtab_ready = true;
  return xtab_output(L);
}

}  // namespace

bool vk_kl_is_grouped(const vk_klist& L) {
  return L.countby >= 0 || L.naggs > 0 || L.distinct || L.explicit_sort || L.ncols > 0;
}

void vk_kl_free_multicol(void) { free_columns(); }

int vk_kl_grouped(vk_klist& L) {
  int rc = setup_aggregates(L);
  if (rc) return rc;
  if (L.explicit_sort && L.countby >= 0) return -321;
  if ((L.naggs > 0 || L.distinct) && L.countby < 0 && !L.explicit_sort) L.countby = 0;
  if (L.countby < 0) L.countby = 0;
  int vlen = L.vlen - L.pad;
  if (L.ncols == 0 && L.countby > vlen) L.countby = vlen;
  if (L.ncols == 0 && L.distinct) {
    if (!L.explicit_sort && (L.doff == L.countby || L.doff == 0)) {
      G.dist_inline = true;
    } else {
      if (L.nsort == 0 && L.countby > 0) {
        L.sortp[0][0] = 0;
        L.sortp[0][1] = static_cast<int16_t>(L.countby);
        L.nsort = 1;
      }
      if (L.nsort >= 64) return -322;
      L.sortp[L.nsort][0] = static_cast<int16_t>(L.doff);
      L.sortp[L.nsort][1] = static_cast<int16_t>(L.dlen);
      L.nsort++;
      G.dlen_sort = L.dlen;
      G.dist_sorted = true;
    }
  }
  if (L.ncols > 0) {
    G.sorted = L.nsort > 0;
    int orc = vk_kl_out_open(L);
    if (orc) return orc;
    if (L.qualified && L.mode == 1) {
      rc = vk_kl_prepare_qualified(L);
      if (rc) return vk_kl_out_close(rc);
    }
    rc = run_multicol(L);
    if (L.mode == 2) L.bytes = 0;
    return vk_kl_out_close(rc);
  }
  G.A = 0;
  for (int i = 0; i < G.nagg; ++i) G.A += space_of(G.agg[i]);
  if (L.distinct) G.A += 4;
  if (L.nsort > 0) {
    G.sorted = true;
    rc = setup_sort(L);
    if (rc) return rc;
  } else {
    G.L = L.countby;
    if (key_map[0] == 0) L.word8 = L.countby;
  }
  G.R = G.L + 5 + G.A;
  L.word13 = G.L;
  if (L.mode == 0) return size_only(L);
  rc = vk_kl_prepare_qualified(L);
  if (rc) return rc;
  bool resume = L.mode == 11;
  if (resume && !G.sorted && !vk_kl_saved()) return 314;
  if (resume) L.mode = 1;
  rc = vk_kl_out_open(L);
  if (rc) return rc;
  rc = G.sorted ? sorted_grouped(L, resume) : unsorted_grouped(L, resume);
  rc = vk_kl_out_close(rc);
  if (L.mode == 2) L.bytes = 0;
  return rc;
}

extern "C" int get_column_vals(uint32_t id, uint8_t* target) {
  for (int j = 0; j < ncols; ++j) {
    uint32_t v = (id + 1 <= id_space && cvi[j]) ? value_of(j, id + 1) : 0;
    const Column& c = cols[j];
    if (c.vals && v < static_cast<uint32_t>(c.nvals))
      std::memcpy(target, c.vals + static_cast<size_t>(v) * c.width, static_cast<size_t>(c.width));
    else
      std::memset(target, 0, static_cast<size_t>(c.width));
    target += c.width;
  }
  return 0;
}
