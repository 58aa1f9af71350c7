// The in-memory sort of the sort engine: an in-place quicksort of fixed-size
// elements that an interrupt of the calling thread can stop.
// Reentrant: all state lives on the caller's stack.
#ifndef VORQUAL_DLSORT_H
#define VORQUAL_DLSORT_H

#include <cstddef>

extern "C" {
typedef int (*dl_qsort_cmp_t)(const void* a, const void* b);

// Option bits of dl_qsort.
enum { DL_QSORT_INTERRUPTIBLE = 1 };  // poll the calling thread's interrupt

// Sorts n elements of es bytes at a into ascending order of cmp (not
// stable). 0 when done, -1 when an interrupt stopped it (the array is then a
// partly ordered permutation of the input).
int dl_qsort(void* a, size_t n, size_t es, int options, dl_qsort_cmp_t cmp);
}

#endif
