// Combining id sets of the find engine: unions, intersections, differences,
// the proximity join of word positions, and reading and writing lists as RC
// lists, RS lists and bitmaps in id files.

#include <algorithm>
#include <cstring>

#include "vkcrit.h"
#include "vkfind.h"

namespace vkc {

namespace {

constexpr long kChunk = 65536;  // bytes per read or write of a list

}  // namespace

Ids ids_union(const Ids& a, const Ids& b) {
  Ids r;
  r.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
  return r;
}

Ids ids_intersect(const Ids& a, const Ids& b) {
  Ids r;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
  return r;
}

Ids ids_minus(const Ids& a, const Ids& b) {
  Ids r;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
  return r;
}

Ids ids_parents(const Ids& a) {
  Ids r;
  for (uint64_t e : a) {
    uint64_t p = e >> 32;
    if (p != 0 && (r.empty() || r.back() != p)) r.push_back(p);
  }
  return r;
}

Ids ids_rs_of_parents(const Ids& rs, const Ids& rc) {
  Ids r;
  size_t j = 0;
  for (uint64_t e : rs) {
    uint64_t p = e >> 32;
    while (j < rc.size() && rc[j] < p) ++j;
    if (j < rc.size() && rc[j] == p) r.push_back(e);
  }
  return r;
}

int count_parents(const Ids& rs, bool* orphans) {
  int n = 0;
  uint64_t prev = 0;
  bool first = true;
  for (uint64_t e : rs) {
    uint64_t p = e >> 32;
    if (p == 0) *orphans = true;
    if (p != 0 && (first || p != prev)) ++n;
    prev = p;
    first = false;
  }
  return n;
}

// Entries are (record << 32) | (start x 1000 + span). For each pair of
// entries of one record within the distance the window covering both is
// kept; the result is ascending and unique.
Ids prox_join(const Ids& a, const Ids& b, int d) {
  Ids r;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint64_t ra = a[i] >> 32, rb = b[j] >> 32;
    if (ra < rb) {
      ++i;
      continue;
    }
    if (rb < ra) {
      ++j;
      continue;
    }
    size_t ie = i, je = j;
    while (ie < a.size() && (a[ie] >> 32) == ra) ++ie;
    while (je < b.size() && (b[je] >> 32) == ra) ++je;
    for (size_t x = i; x < ie; ++x) {
      long sp = static_cast<long>(a[x] & 0xffffffffu) / 1000;
      long ep = sp + static_cast<long>(a[x] & 0xffffffffu) % 1000;
      for (size_t y = j; y < je; ++y) {
        long sq = static_cast<long>(b[y] & 0xffffffffu) / 1000;
        long eq = sq + static_cast<long>(b[y] & 0xffffffffu) % 1000;
        bool ok;
        if (d > 0)
          ok = sq > ep && sq - ep <= d;
        else
          ok = (sq > ep && sq - ep <= -d) || (sp > eq && sp - eq <= -d);
        if (!ok) continue;
        long lo = std::min(sp, sq), hi = std::max(ep, eq);
        r.push_back((ra << 32) | static_cast<uint64_t>(lo * 1000 + (hi - lo)));
      }
    }
    i = ie;
    j = je;
  }
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

int read_list(int fd, long count, bool rs, int fail_code, Ids* out) {
  out->clear();
  if (count < 0) {
    long bytes = -count;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min(bytes, kChunk)));
    for (long off = 0; off < bytes; off += kChunk) {
      long n = std::min(kChunk, bytes - off);
      if (vkf_read_exact(fd, buf.data(), off, n)) return fail_code;
      for (long b = 0; b < n; ++b) {
        uint8_t v = buf[static_cast<size_t>(b)];
        for (int bit = 0; v; ++bit, v >>= 1)
          if (v & 1) out->push_back(static_cast<uint64_t>((off + b) * 8 + bit + 1));
      }
    }
    return 0;
  }
  int size = rs ? 8 : 4;
  std::vector<uint8_t> buf(static_cast<size_t>(kChunk));
  long total = count * size;
  out->reserve(static_cast<size_t>(count));
  for (long off = 0; off < total; off += kChunk) {
    long n = std::min(kChunk, total - off);
    if (vkf_read_exact(fd, buf.data(), off, n)) return fail_code;
    for (long k = 0; k < n; k += size) {
      if (rs) {
        uint64_t v;
        std::memcpy(&v, buf.data() + k, 8);
        out->push_back(v);
      } else {
        uint32_t v;
        std::memcpy(&v, buf.data() + k, 4);
        out->push_back(v);
      }
    }
  }
  return 0;
}

int write_list(int fd, const Ids& ids, bool rs, int fail_code) {
  int size = rs ? 8 : 4;
  std::vector<uint8_t> buf;
  buf.reserve(static_cast<size_t>(kChunk));
  long off = 0;
  for (size_t k = 0; k < ids.size(); ++k) {
    uint8_t e[8];
    if (rs) {
      std::memcpy(e, &ids[k], 8);
    } else {
      uint32_t v = static_cast<uint32_t>(ids[k]);
      std::memcpy(e, &v, 4);
    }
    buf.insert(buf.end(), e, e + size);
    if (static_cast<long>(buf.size()) >= kChunk || k + 1 == ids.size()) {
      if (vkf_write_exact(fd, buf.data(), off, static_cast<long>(buf.size()))) return fail_code;
      off += static_cast<long>(buf.size());
      buf.clear();
    }
  }
  return 0;
}

int write_bitmap(int fd, const Ids& ids, uint32_t max_id, long* bytes, int fail_code) {
  uint64_t top = max_id;
  if (!ids.empty() && ids.back() > top) top = ids.back();
  long len = static_cast<long>((top + 65535) / 65536 * 8192);
  std::vector<uint32_t> map(static_cast<size_t>(len / 4), 0);
  for (uint64_t id : ids)
    if (id > 0) map[(id - 1) / 32] |= 1u << ((id - 1) % 32);
  if (vkf_write_exact(fd, map.data(), 0, len)) return fail_code;
  *bytes = len;
  return 0;
}

}  // namespace vkc
