// Record-id lists of the find engine: refilling a criterion's id buffer from
// its source (key range, id file, bitmap, all ids of a domain), the union of
// an OR group, sorted merges, compressing record-specific lists to parent
// ids and the chunked readers of the earlier list and of relation entries.
// Works on the find engine's process-wide state (vkfind.h); only called
// inside vk_find, under the kernel lock.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "dlsignal.h"
#include "vkfind.h"

using namespace vk;

namespace {

constexpr int kAllIdsKeys = 1024;    // keys of an all-ids list per load
constexpr int kAllIdsBytes = 8200;   // 1024 keys of 8 bytes and a closing head
constexpr int kCompressChunk = 4096; // RS entries per read when compressing
constexpr int kFlushUnit = 64;       // compressed output is written in multiples of 64

int entry_size() { return vkf.rec_specific ? 8 : 4; }

// Key area of criterion entry i.
uint8_t* key_area(int i) {
  return reinterpret_cast<uint8_t*>(vkf.wdstack + static_cast<long>(i) * vkf.wslgth + 2);
}

int16_t src_kind(const uint8_t* w) {
  int16_t k;
  std::memcpy(&k, w, 2);
  return k;
}
void set_src_kind(uint8_t* w, int16_t k) { std::memcpy(w, &k, 2); }

template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Id n of a buffer of entries of size es, as a comparable signed value.
int64_t id_at(const void* buf, long n, int es) {
  const auto* b = static_cast<const uint8_t*>(buf) + n * es;
  return es == 8 ? load<int64_t>(b) : static_cast<int64_t>(load<uint32_t>(b));
}
void put_at(void* buf, long n, int es, int64_t v) {
  auto* b = static_cast<uint8_t*>(buf) + n * es;
  if (es == 8)
    store<int64_t>(b, v);
  else
    store<uint32_t>(b, static_cast<uint32_t>(v));
}
// A mark in slot n: 4-byte id, or the PID half of an 8-byte entry.
void mark_at(void* buf, long n, int es, uint32_t mark) {
  auto* b = static_cast<uint8_t*>(buf) + n * es;
  if (es == 8)
    store<uint32_t>(b + 4, mark);
  else
    store<uint32_t>(b, mark);
}

// Ends the buffer of word wd_index after `count` ids with an all-zero entry.
void close_buffer(int count) {
  int es = entry_size();
  auto* base = static_cast<uint8_t*>(vkf.idbase[vkf.wd_index]);
  uint8_t* lim = base + static_cast<long>(count) * es;
  std::memset(lim, 0, static_cast<size_t>(es));
  vkf.idlim[vkf.wd_index] = lim;
  vkf.idcount = count;
}

// ---- sources

int fetch_file(uint8_t* w, int cap) {
  vkf_src s;
  std::memcpy(&s, w, sizeof s);
  int es = entry_size();
  uint32_t remaining = s.count > s.pos ? s.count - s.pos : 0;
  uint32_t n;
  if (remaining <= static_cast<uint32_t>(cap)) {
    n = remaining;
    s.kind = VKF_SRC_EMPTY;
  } else {
    int unit = es == 8 ? 512 : 1024;
    n = static_cast<uint32_t>(cap / unit * unit);
    if (n == 0) n = static_cast<uint32_t>(cap);
  }
  if (n > 0 && vkf_read_exact(s.file, vkf.idbase[vkf.wd_index], static_cast<long>(s.pos) * es,
                              static_cast<long>(n) * es)) {
    close_buffer(0);
    return vk_code(252);
  }
  s.pos += n;
  std::memcpy(w, &s, sizeof s);
  close_buffer(static_cast<int>(n));
  return 0;
}

int fetch_bitmap(uint8_t* w, int cap) {
  vkf_src s;
  std::memcpy(&s, w, sizeof s);
  int es = entry_size();
  void* out = vkf.idbase[vkf.wd_index];
  cap = cap / 4 * 4;
  int limit = cap - 32;  // a word may add up to 32 ids
  int n = 0;
  static uint32_t local[VKF_MAP_READ / 4];
  while (s.pos < s.count && n < limit) {
    uint32_t want = s.count - s.pos;
    const uint32_t* map;
    uint32_t bytes;
    if (s.file) {
      bytes = std::min<uint32_t>(want, static_cast<uint32_t>(cap));
      if (bytes > VKF_MAP_READ) bytes = VKF_MAP_READ;
      std::memset(local, 0, sizeof local);
      if (vkf_read_exact(s.file, local, static_cast<long>(s.pos), bytes)) {
        close_buffer(0);
        return vk_code(255);
      }
      map = local;
    } else {
      if (!s.map) break;
      bytes = want;
      map = s.map + s.pos / 4;
    }
    // Words of the chunk; a trailing part word counts as a whole one.
    uint32_t words = (bytes + 3) / 4;
    uint32_t used = 0;
    for (; used < words && n < limit; ++used) {
      uint32_t v = load<uint32_t>(map + used);
      if (used * 4 + 4 > bytes) v &= (1u << (8 * (bytes - used * 4))) - 1;
      uint32_t first = (s.pos + used * 4) * 8 + 1;
      while (v) {
        int bit = __builtin_ctz(v);
        put_at(out, n++, es, first + static_cast<uint32_t>(bit));
        v &= v - 1;
      }
    }
    s.pos += std::min(used * 4, bytes);
    if (s.file && static_cast<long>(limit - n) * 4 <= 4096) break;
  }
  if (s.pos >= s.count) s.kind = VKF_SRC_EMPTY;
  std::memcpy(w, &s, sizeof s);
  close_buffer(n);
  return 0;
}

// Key lists of all-ids sources still allocated; a find that ends before a
// source is used up leaves them to the call's clean-up.
std::vector<uint8_t*> live_lists;

void free_key_list(uint8_t*& keys) {
  if (!keys) return;
  auto at = std::find(live_lists.begin(), live_lists.end(), keys);
  if (at != live_lists.end()) live_lists.erase(at);
  VK_FREE(keys);
  keys = nullptr;
}

// Loads the next keys of a domain's all-ids list; 0 or a code.
int load_allids(vkf_allids& a) {
  if (!a.keys) {
    a.keys = static_cast<uint8_t*>(VK_MALLOC(kAllIdsBytes));
    if (!a.keys) return vk_code(241);
    live_lists.push_back(a.keys);
  }
  if (!a.started) {
    static const uint8_t first[8] = {VK_ALLIDS_LEN, 4, 0xff, VK_ALLIDS_FREE, 0, 0, 0, 0};
    std::memcpy(a.resume, first, 8);
    a.started = 1;
  }
  _vorqual = 4;
  int tree_no = vkf.domain_tree ? vkf.domain_tree : vkf.treenum;
  if (open_tree(tree_no)) return vk_code(261);
  uint8_t start[VK_KEYBUF_SIZE] = {0};
  std::memcpy(start, a.resume, 8);
  uint8_t stop[VK_KEYBUF_SIZE] = {VK_ALLIDS_LEN, 4, 0xff, VK_ALLIDS_USED};
  int n = kAllIdsKeys;
  int rc = getkeys(8, start, 4, stop, a.keys, &n);
  if (rc && rc != 311) return rc;
  if (rc == 311) n = 0;
  // A full load may have more keys behind it; only a short one is the end.
  int32_t end = n < kAllIdsKeys ? 1 : 0;
  std::memset(a.keys + 8 * n, 0, 4);
  std::memcpy(a.keys + 8 * n + 4, &end, 4);
  if (c_key && !end) std::memcpy(a.resume, c_key, 8);
  a.position = 0;
  _vorqual = 3;
  if (open_tree(vkf.treenum)) return vk_code(261);
  return 0;
}

int fetch_allids(uint8_t* w, int cap) {
  vkf_allids a;
  std::memcpy(&a, w, sizeof a);
  int es = entry_size();
  void* out = vkf.idbase[vkf.wd_index];
  int n = 0;
  int rc = 0;
  uint32_t nid = a.next_id ? a.next_id : 1;
  if (!a.started || !a.keys) rc = load_allids(a);
  while (!rc && n < cap && a.kind) {
    const uint8_t* e = a.keys + 4 * a.position;
    uint32_t head = load<uint32_t>(e);
    uint32_t id = load<uint32_t>(e + 4);
    if (head == 0) {
      if (!id) {
        rc = load_allids(a);
        continue;
      }
      if (a.phase == 0) {
        rc = vk_code(207);  // the list ended before the next-id mark
        break;
      }
      free_key_list(a.keys);
      a.kind = VKF_SRC_EMPTY;
      break;
    }
    int code = e[3];
    if (e[0] != VK_ALLIDS_LEN || e[1] != 4 || e[2] != 0xff) {
      rc = vk_code(207);
      break;
    }
    if (code == VK_ALLIDS_FREE && a.phase == 0) {
      if (nid < id) {
        put_at(out, n++, es, nid++);
      } else {
        if (nid == id) ++nid;
        a.position += 2;
      }
    } else if (a.phase == 0) {
      if (code != VK_ALLIDS_MARK) {
        rc = vk_code(207);
        break;
      }
      if (nid < id) {
        put_at(out, n++, es, nid++);
      } else {
        a.position += 2;
        a.phase = 1;
      }
    } else if (code == VK_ALLIDS_USED) {
      put_at(out, n++, es, id);
      a.position += 2;
    } else {
      rc = vk_code(207);
      break;
    }
  }
  a.next_id = nid;
  if (rc) {
    free_key_list(a.keys);
    a.kind = VKF_SRC_EMPTY;
    std::memcpy(w, &a, sizeof a);
    close_buffer(0);
    return rc;
  }
  std::memcpy(w, &a, sizeof a);
  close_buffer(n);
  return 0;
}

int fetch_range(uint8_t* w, int cap) {
  int len = w[0];
  int stoplen = len - vkf.idlgth;
  bool here = c_key && c_blk && *c_blk && std::memcmp(c_key, w, static_cast<size_t>(len)) == 0;
  _vorqual = 3;
  qvl_status[0] = static_cast<int16_t>(vkf.rec_specific);
  int n = cap;
  int rc = getkeys(here ? -3 : len, w, stoplen, w, vkf.idbase[vkf.wd_index], &n);
  if (rc && rc != 311) {
    close_buffer(0);
    return 1;
  }
  if (rc == 311) n = 0;
  if (rc == 311 || ostatus[1] == 1)
    set_src_kind(w, VKF_SRC_EMPTY);
  else if (c_key)
    std::memcpy(w, c_key, c_key[0]);
  close_buffer(n);
  return 0;
}

// Removes word `idx` (absolute) of the group in hand from the stack and the
// per-word arrays.
void remove_word(int idx) {
  int last = vkf.wd_count;
  long ws = vkf.wslgth;
  for (int i = idx; i + 1 < last; ++i) {
    std::memcpy(vkf.wdstack + i * ws, vkf.wdstack + (i + 1) * ws, static_cast<size_t>(ws) * 2);
    vkf.idaddr0[i] = vkf.idaddr0[i + 1];
    vkf.idbase[i] = vkf.idbase[i + 1];
    vkf.idlim[i] = vkf.idlim[i + 1];
  }
  --vkf.wd_count;
  --*vkf.wdcount;
}

// Refills word idx; its fetch code (0 when refilled, maybe with no ids).
int refill(int idx) {
  vkf.wd_index = idx;
  vkf.word = key_area(idx);
  vkf.word_entry = vkf.wdstack + static_cast<long>(idx) * vkf.wslgth;
  int rc = fetch_ids();
  if (rc == 1) rc = ostatus[0] ? ostatus[0] : 1;
  return rc;
}

}  // namespace

// ---- exact id-file transfers and the interrupt poll

int vkf_read_exact(int fd, void* target, long offset, long length) {
  if (fd <= 0 || length < 0) return 1;
  auto* p = static_cast<char*>(target);
  long got = 0;
  while (got < length) {
    ssize_t n = offset >= 0 ? pread(fd, p + got, static_cast<size_t>(length - got), offset + got)
                            : read(fd, p + got, static_cast<size_t>(length - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    got += n;
  }
  return 0;
}

int vkf_write_exact(int fd, const void* source, long offset, long length) {
  if (fd <= 0 || length < 0) return 1;
  const auto* p = static_cast<const char*>(source);
  long put = 0;
  while (put < length) {
    ssize_t n = offset >= 0 ? pwrite(fd, p + put, static_cast<size_t>(length - put), offset + put)
                            : write(fd, p + put, static_cast<size_t>(length - put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    put += n;
  }
  return 0;
}

void vkf_release_lists(void) {
  for (uint8_t* p : live_lists) VK_FREE(p);
  live_lists.clear();
}

void vkf_poll(void) {
  if (dl_sys_poll_interrupt(1) > 0) throw vkf_interrupted();
}

// ---- fetch_ids

int fetch_ids(void) {
  uint8_t* w = vkf.word;
  int16_t kind = src_kind(w);
  if (kind == VKF_SRC_EMPTY) {
    vkf.idcount = 0;
    close_buffer(0);
    return 0;
  }
  vkf_poll();
  int cap = vkf.rec_specific ? vkf.bufsize - 1 : vkf.bufsize * 2 - 2;
  if (cap < 0) cap = 0;
  vkf.idaddr0[vkf.wd_index] = vkf.idbase[vkf.wd_index];
  vkf.idbuf = vkf.idbase[vkf.wd_index];
  switch (kind) {
    case VKF_SRC_ALLIDS: return fetch_allids(w, cap);
    case VKF_SRC_FILE: return fetch_file(w, cap);
    case VKF_SRC_BITMAP: return fetch_bitmap(w, cap);
    default: return fetch_range(w, cap);
  }
}

// ---- get_id: the next id of the union of one OR group

int get_id(void* slot, int op) {
  int n = static_cast<int>(vkf.idaddr - vkf.idaddr0);
  int es = entry_size();
  int rc = 0;
  for (int i = 0; i < *vkf.wdcount;) {
    int idx = n + i;
    if (vkf.idaddr0[idx] >= vkf.idlim[idx]) {
      rc = refill(idx);
      if (rc) {
        *vkf.wdcount = 0;
        break;
      }
      if (vkf.idcount == 0) {
        remove_word(idx);
        continue;
      }
    }
    ++i;
  }
  int64_t taken = 0;
  bool any = false;
  if (*vkf.wdcount > 0) {
    int best = 0;
    int64_t min = id_at(vkf.idaddr0[n], 0, es);
    for (int i = 1; i < *vkf.wdcount; ++i) {
      void*& cur = vkf.idaddr0[n + i];
      int64_t v = id_at(cur, 0, es);
      if (v < min) {
        min = v;
        best = i;
      } else if (v == min) {
        cur = static_cast<uint8_t*>(cur) + es;
      }
    }
    void*& cur = vkf.idaddr0[n + best];
    cur = static_cast<uint8_t*>(cur) + es;
    taken = min;
    any = true;
    if (taken != 0) {
      put_at(slot, 0, es, taken);
      return 0;
    }
  }
  // The group is used up.
  if (any || rc) vkf.wdcounts[0] = 0;
  if (vkf.range) {
    vkf.range = 0;
    return rc;
  }
  mark_at(slot, 0, es, VKF_CHUNK_MARK);
  if (!(n != 0 && op == vkf.not_op)) vkf.wdcounts[0] = 0;
  return rc;
}

// ---- merges

namespace {

template <typename T>
void* merge_t(T* nw, int ncount, T* old, int* ocount, T* target, int size) {
  int oc = *ocount;
  // Backward when the old list lies inside the target area, else forward.
  if (!(old >= target && old < target + size)) {
    store<T>(old + oc, static_cast<T>(VKF_CHUNK_MARK));
    if (sizeof(T) == 8) mark_at(old + oc, 0, 8, VKF_CHUNK_MARK);
    int j = 0, out = 0;
    for (int i = 0; i < ncount; ++i) {
      T v = nw[i];
      while (j < oc && old[j] < v) target[out++] = old[j++];
      target[out++] = v;
      if (j < oc && old[j] == v) ++j;
    }
    while (j < oc) target[out++] = old[j++];
    *ocount = out;
    return target;
  }
  old[-1] = 0;
  int j = oc - 1;
  T* w = target + size - 2;
  int out = 0;
  for (int i = ncount - 1; i >= 0; --i) {
    T v = nw[i];
    while (j >= 0 && old[j] > v) {
      *w-- = old[j--];
      ++out;
    }
    *w-- = v;
    ++out;
    if (j >= 0 && old[j] == v) --j;
  }
  while (j >= 0) {
    *w-- = old[j--];
    ++out;
  }
  *ocount = out;
  return w + 1;
}

}  // namespace

void* merge(void* new_ids, int ncount, void* old_ids, int* ocount, void* target, int size) {
  if (vkf.rec_specific)
    return merge_t(static_cast<int64_t*>(new_ids), ncount, static_cast<int64_t*>(old_ids), ocount,
                   static_cast<int64_t*>(target), size);
  return merge_t(static_cast<uint32_t*>(new_ids), ncount, static_cast<uint32_t*>(old_ids), ocount,
                 static_cast<uint32_t*>(target), size);
}

int init_search(int* split, void** min1, void** min2) {
  int es = entry_size();
  int count = vkf.wdcount ? *vkf.wdcount : vkf.wd_count;
  int n = vkf.idaddr ? static_cast<int>(vkf.idaddr - vkf.idaddr0) : 0;
  if (count <= 9) {
    if (split) *split = 0;
    return 0;
  }
  int half = count / 2;
  auto first_min = [&](int from, int to) {
    int best = from;
    for (int i = from + 1; i < to; ++i)
      if (id_at(vkf.idaddr0[n + i], 0, es) < id_at(vkf.idaddr0[n + best], 0, es)) best = i;
    return best;
  };
  int a = first_min(0, half);
  int b = first_min(half, count);
  if (split) *split = half;
  if (min1) *min1 = vkf.idaddr0[n + a];
  if (min2) *min2 = vkf.idaddr0[n + b];
  return id_at(vkf.idaddr0[n + a], 0, es) < id_at(vkf.idaddr0[n + b], 0, es) ? a : b;
}

namespace {

// Distinct PIDs of a written RS block, for a single range criterion.
void count_pids(const int64_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t pid = vkf_pid(out[i]);
    uint32_t before = i == 0 ? vkf.prev_id : vkf_pid(out[i - 1]);
    if (pid > before)
      ++vkf.rc_count;
    else if (i == 0 && pid == 0)
      vkf.orphans = 2;
  }
  if (count > 0) vkf.prev_id = vkf_pid(out[count - 1]);
}

}  // namespace

int merge_ids(void) {
  int words = vkf.wd_index;
  vkf.wd_count = words;
  if (vkf.wdcount) *vkf.wdcount = words;
  if (words == 0) return 0;
  int es = entry_size();
  int werr = es == 8 ? 253 : 259;
  int fd = vkf.olcb ? vkf.olcb->work_id_file : 0;
  long pos = static_cast<long>(vkf.recnum) * es;
  auto* out = static_cast<uint8_t*>(vkf.outids);
  int cap = VKF_OUT_BYTES / es;
  put_at(out, -1, es, 0);
  vkf.range = 1;
  std::vector<char> alive(static_cast<size_t>(words), 1);
  int n_out = 0;
  bool have_last = false;
  int64_t last = 0;
  auto flush = [&]() -> int {
    if (n_out == 0) return 0;
    if (vkf_write_exact(fd, out, pos, static_cast<long>(n_out) * es)) return vk_code(werr);
    pos += static_cast<long>(n_out) * es;
    vkf.recnum += n_out;
    if (es == 8 && vkf.single_range && vkf.done)
      count_pids(reinterpret_cast<const int64_t*>(out), n_out);
    n_out = 0;
    return 0;
  };
  for (;;) {
    int best = -1;
    int64_t min = 0;
    for (int i = 0; i < words; ++i) {
      if (!alive[static_cast<size_t>(i)]) continue;
      if (vkf.idaddr0[i] >= vkf.idlim[i]) {
        int rc = refill(i);
        if (rc) {
          vkf.range = 0;
          return rc;
        }
        if (vkf.idcount == 0) {
          alive[static_cast<size_t>(i)] = 0;
          continue;
        }
      }
      int64_t v = id_at(vkf.idaddr0[i], 0, es);
      if (best < 0 || v < min) {
        best = i;
        min = v;
      }
    }
    if (best < 0) break;
    vkf.idaddr0[best] = static_cast<uint8_t*>(vkf.idaddr0[best]) + es;
    if (have_last && min <= last) continue;  // a duplicate
    put_at(out, n_out++, es, min);
    last = min;
    have_last = true;
    if (n_out == cap) {
      int rc = flush();
      if (rc) return rc;
      put_at(out, -1, es, last);
    }
  }
  vkf.range = 0;
  int rc = flush();
  vkf.wd_count = 0;
  if (vkf.wdcount) *vkf.wdcount = 0;
  return rc;
}

// ---- compressing record-specific lists

int compress_ids(void) {
  vk_lcb* l = vkf.olcb;
  int in_fd = l->id_file[VKF_CUR];
  int out_fd = l->new_id_file;
  int32_t total = l->idcount[VKF_CUR];
  auto* in = reinterpret_cast<int64_t*>(fbuf);
  auto* out = reinterpret_cast<uint32_t*>(fbuf + kCompressChunk + 1);
  int pending = 0;
  uint32_t last = 0;
  long in_pos = 0, out_pos = 0;
  vkf.qcount = 0;
  for (int32_t done = 0; done < total;) {
    int chunk = std::min<int32_t>(kCompressChunk, total - done);
    if (vkf_read_exact(in_fd, in, in_pos, static_cast<long>(chunk) * 8)) return vk_code(250);
    in_pos += static_cast<long>(chunk) * 8;
    done += chunk;
    for (int i = 0; i < chunk; ++i) {
      uint32_t pid = vkf_pid(in[i]);
      if (pid == 0) vkf.orphans = 2;
      if (pid > last) {
        out[pending++] = pid;
        last = pid;
      }
    }
    int write = done < total ? pending / kFlushUnit * kFlushUnit : pending;
    if (write > 0) {
      if (vkf_write_exact(out_fd, out, out_pos, static_cast<long>(write) * 4))
        return vk_code(251);
      out_pos += static_cast<long>(write) * 4;
      vkf.qcount += write;
      std::memmove(out, out + write, static_cast<size_t>(pending - write) * 4);
      pending -= write;
    }
  }
  return 0;
}

void* compress_idbuf(void* buf, void* end, int first) {
  auto* in = static_cast<uint8_t*>(buf);
  auto* lim = static_cast<uint8_t*>(end);
  auto* out = static_cast<uint8_t*>(buf);
  uint32_t last = first ? 0 : static_cast<uint32_t>(vkf.compress_last);
  store<uint32_t>(out - 4, last);
  for (; in + 8 <= lim; in += 8) {
    uint32_t pid = vkf_pid(load<int64_t>(in));
    if (pid > last) {
      store<uint32_t>(out, pid);
      out += 4;
      last = pid;
    }
  }
  vkf.compress_last = last;
  return out;
}

// ---- the earlier list in chunks

int get_mapped_ids(void* idbuf, int* idcount, int maxcount) {
  if (vkf.ocount <= 1) vkf.map_offset = 0;
  int32_t form = vkf.c_count ? vkf.c_count[3] : 0;
  uint32_t length = form < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(form)) : 0;
  int n = 0;
  static uint32_t local[VKF_MAP_READ / 4];
  while (vkf.map_offset < length) {
    uint32_t bytes = std::min<uint32_t>(VKF_MAP_READ, length - vkf.map_offset);
    std::memset(local, 0, sizeof local);
    if (vkf_read_exact(vkf.c_file, local, vkf.map_offset, bytes)) {
      *idcount = n;
      return vk_code(258);
    }
    uint32_t words = (bytes + 3) / 4, used = 0;
    for (; used < words && n < maxcount; ++used) {
      uint32_t v = local[used];
      uint32_t first = (vkf.map_offset + used * 4) * 8 + 1;
      while (v) {
        int bit = __builtin_ctz(v);
        store<uint32_t>(static_cast<uint8_t*>(idbuf) + 4L * n++, first + static_cast<uint32_t>(bit));
        v &= v - 1;
      }
    }
    vkf.map_offset += std::min(used * 4, bytes);
    if (n > 0 && static_cast<long>(maxcount - n) * 4 <= 4096) break;
  }
  *idcount = n;
  return 0;
}

int get_rs_ids(void* buf, int* count, int slgth) {
  _vorqual = 3;
  qvl_status[0] = 1;
  uint8_t start[VK_KEYBUF_SIZE] = {0};
  std::memcpy(start, vkf.rs_id, 12);
  int n = *count;
  int rc = getkeys(slgth, start, 4, start, buf, &n);
  *count = rc == 311 ? 0 : n;
  if (c_key) std::memcpy(vkf.rs_id, c_key, 12);
  if (rc == 0 && ostatus[1] == 1) vkf.rs_done = 1;
  return rc ? 1 : 0;
}

namespace {

// Loads the next chunk of the earlier list into `buf`; null on failure
// with `code` set.
void* load_earlier(void* buf, int code) {
  bool rs = vkf.prev_table < 0;
  int es = rs ? 8 : 4;
  int cap = rs ? VKF_CHUNK_RS : VKF_CHUNK_RC;
  int32_t total = vkf.c_count ? *vkf.c_count : 0;
  int32_t form = vkf.c_count ? vkf.c_count[3] : 0;
  int n;
  if (form < 0) {
    int rc = get_mapped_ids(buf, &n, 8160);
    if (rc) return nullptr;
  } else {
    n = std::min<int32_t>(cap, std::max<int32_t>(0, total - vkf.ocount));
    if (n > 0 && vkf_read_exact(vkf.c_file, buf, static_cast<long>(vkf.ocount) * es,
                                static_cast<long>(n) * es)) {
      vk_code(code);
      return nullptr;
    }
  }
  vkf.ocount += n;
  bool end = form < 0 ? (n == 0 || vkf.ocount >= total) : vkf.ocount >= total;
  mark_at(buf, n, es, end ? VKF_END_MARK : VKF_CHUNK_MARK);
  vkf.limit = static_cast<uint8_t*>(buf) + static_cast<long>(n) * es;
  return buf;
}

}  // namespace

void* get_and_ids(void) {
  if (vkf.samelist <= 2) vkf.p_id = vkf.pbuf;
  if (load<uint32_t>(vkf.rs_id) != 0) {
    auto* buf = static_cast<int64_t*>(vkf.p_id);
    int kept = 0;
    if (!vkf.rs_done) {
      _vorqual = 3;
      if (open_tree(vkf.domain_tree ? vkf.domain_tree : vkf.treenum)) {
        vk_code(261);
        return nullptr;
      }
      while (kept == 0 && !vkf.rs_done) {
        int n = VKF_CHUNK_RS;
        if (get_rs_ids(buf, &n, 12) && ostatus[0] != 311) return nullptr;
        if (ostatus[0] == 311) vkf.rs_done = 1;
        for (int i = 0; i < n; ++i) {
          uint32_t cid = vkf_cid(buf[i]);
          if (cid > 0 && qvl_idmap && vkf_bit_test(qvl_idmap, cid)) buf[kept++] = buf[i];
        }
      }
      _vorqual = 3;
      if (open_tree(vkf.treenum)) {
        vk_code(261);
        return nullptr;
      }
    }
    mark_at(buf, kept, 8, vkf.rs_done ? VKF_END_MARK : VKF_CHUNK_MARK);
    vkf.limit = buf + kept;
    vkf.old_id = buf;
    return buf;
  }
  if (!load_earlier(vkf.p_id, 254)) return nullptr;
  vkf.old_id = vkf.p_id;
  return vkf.old_id;
}

void* get_or_ids(void* inbuf) {
  if (!load_earlier(inbuf, 257)) return nullptr;
  vkf.old_id = inbuf;
  if (vkf.compress > 0) {
    auto* end = compress_idbuf(inbuf, vkf.limit, 0);
    bool last = vkf.c_count && vkf.ocount >= *vkf.c_count;
    store<uint32_t>(end, last ? VKF_END_MARK : VKF_CHUNK_MARK);
    vkf.limit = end;
  }
  return vkf.old_id;
}
