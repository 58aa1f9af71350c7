// In-memory quicksort: three-way partitioning (equal keys gathered at both
// ends, then swapped into the middle), a median-of-three or pseudo-median-
// of-nine pivot, insertion sort for small or unswapped ranges, and polling of
// the calling thread's interrupt.

#include "dlsort.h"

#include <cstdint>
#include <cstring>

#include "dlsignal.h"

namespace {

constexpr int kPollEvery = 1000;  // partitioning steps between interrupt polls

// How elements are exchanged: 0 one 8-byte word, 1 several words, 2 bytes.
int swap_type(const void* a, size_t es) {
  if (es % 8 != 0 || reinterpret_cast<uintptr_t>(a) % 8 != 0) return 2;
  return es == 8 ? 0 : 1;
}

void swap_area(char* a, char* b, size_t n, int type) {
  if (type <= 1) {
    for (; n; n -= 8, a += 8, b += 8) {
      uint64_t t;
      std::memcpy(&t, a, 8);
      std::memcpy(a, b, 8);
      std::memcpy(b, &t, 8);
    }
    return;
  }
  for (; n; --n, ++a, ++b) {
    char t = *a;
    *a = *b;
    *b = t;
  }
}

struct Sorter {
  size_t es;
  int type;
  bool poll;
  dl_qsort_cmp_t cmp;

  void swap(char* a, char* b) const {
    if (a != b) swap_area(a, b, es, type);
  }
  void vecswap(char* a, char* b, size_t n) const {
    if (n) swap_area(a, b, n, type);
  }
  char* med3(char* a, char* b, char* c) const {
    return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                         : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
  }
  // Polls at the first step and every kPollEvery-th after it.
  bool interrupted(int* step) const {
    if (!poll) return false;
    bool due = *step % kPollEvery == 0;
    ++*step;
    return due && dl_sys_poll_interrupt(0) != 0;
  }
  int insertion(char* a, size_t n, bool polled) const {
    int step = 0;
    for (char* pm = a + es; pm < a + n * es; pm += es)
      for (char* pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es) {
        if (polled && interrupted(&step)) return -1;
        swap(pl, pl - es);
      }
    return 0;
  }
  char* pivot(char* a, size_t n) const {
    char* pm = a + (n / 2) * es;
    if (n > 7) {
      char* pl = a;
      char* pn = a + (n - 1) * es;
      if (n > 40) {
        size_t d = (n / 8) * es;
        pl = med3(pl, pl + d, pl + 2 * d);
        pm = med3(pm - d, pm, pm + d);
        pn = med3(pn - 2 * d, pn - d, pn);
      }
      pm = med3(pl, pm, pn);
    }
    return pm;
  }
  int sort(char* a, size_t n) const;
};

int Sorter::sort(char* a, size_t n) const {
  for (;;) {
    if (n < 7) return insertion(a, n, false);
    swap(a, pivot(a, n));
    char *pa = a + es, *pb = pa;
    char *pc = a + (n - 1) * es, *pd = pc;
    bool swapped = false;
    int step = 0;
    for (;;) {
      int r;
      while (pb <= pc && (r = cmp(pb, a)) <= 0) {
        if (interrupted(&step)) return -1;
        if (r == 0) {
          swapped = true;
          swap(pa, pb);
          pa += es;
        }
        pb += es;
      }
      while (pb <= pc && (r = cmp(pc, a)) >= 0) {
        if (interrupted(&step)) return -1;
        if (r == 0) {
          swapped = true;
          swap(pc, pd);
          pd -= es;
        }
        pc -= es;
      }
      if (pb > pc) break;
      swap(pb, pc);
      swapped = true;
      pb += es;
      pc -= es;
    }
    // No exchange at all: the range is probably in order already.
    if (!swapped) return insertion(a, n, true);
    char* pn = a + n * es;
    size_t r = static_cast<size_t>(pa - a) < static_cast<size_t>(pb - pa)
                   ? static_cast<size_t>(pa - a)
                   : static_cast<size_t>(pb - pa);
    vecswap(a, pb - r, r);
    r = static_cast<size_t>(pd - pc) < static_cast<size_t>(pn - pd - es)
            ? static_cast<size_t>(pd - pc)
            : static_cast<size_t>(pn - pd - es);
    vecswap(pb, pn - r, r);
    size_t less = static_cast<size_t>(pb - pa) / es;
    size_t greater = static_cast<size_t>(pd - pc) / es;
    if (less > 1 && sort(a, less) != 0) return -1;
    if (greater <= 1) return 0;
    a = pn - greater * es;
    n = greater;
  }
}

}  // namespace

extern "C" int dl_qsort(void* a, size_t n, size_t es, int options, dl_qsort_cmp_t cmp) {
  if (!a || !cmp || n < 2 || es == 0) return 0;
  Sorter s{es, swap_type(a, es), (options & DL_QSORT_INTERRUPTIBLE) != 0, cmp};
  return s.sort(static_cast<char*>(a), n);
}
