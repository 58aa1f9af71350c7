// Sorted fixed-width tables searched by bisection: the vocabularies of type
// names, option words, time zones and prompt tokens. Pure functions of their
// arguments; any thread may call them.
#ifndef VORQUAL_DLTABLE_H
#define VORQUAL_DLTABLE_H

#include <stdint.h>

// Rows of entry_size bytes, sorted by their first key_size bytes as unsigned
// bytes; the search covers rows 0 to entries - 1.
typedef struct dl_table {
  int32_t max_entries;  // capacity in rows
  int32_t entries;      // rows in use
  int32_t key_size;     // bytes compared at the start of each row
  int32_t entry_size;   // bytes of one row
  const void* table;    // first row
} dl_table_t;

// Index of a row whose first key_size bytes equal those of key, or -1 when
// there is none, the table is empty or its description is unusable (null
// table or key, a key wider than a row). With key_size shorter than the rows'
// keys the first matching row that the bisection meets wins.
extern "C" int dl_table_locate_entry(const dl_table_t* table, const void* key);

#endif
