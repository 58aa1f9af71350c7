// Test helpers of the table model: tables given plain numbered columns.
#ifndef VORQUAL_TESTS_DLTBL_FIXTURE_H
#define VORQUAL_TESTS_DLTBL_FIXTURE_H

#include <cstdio>

#include "dltbl.h"

namespace dltest {

// Gives `t` n columns from handle hid, named <letter>0, <letter>1 ...,
// each of datatype 300 and length 4.
inline void add_numbered_cols(dl::Tbl* t, int n, char letter, int hid) {
  t->cols = dl_tbl_new_array<dl::Col>(hid, n, __FILE__, __LINE__);
  t->num_cols = n;
  for (int i = 0; i < n; ++i) {
    snprintf(t->cols[i].name, sizeof t->cols[i].name, "%c%d", letter, i);
    t->cols[i].datatype = 300;
    t->cols[i].length = 4;
  }
}

}  // namespace dltest

#endif  // VORQUAL_TESTS_DLTBL_FIXTURE_H
