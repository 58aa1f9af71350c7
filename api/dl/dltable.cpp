// Bisection over sorted fixed-width rows.

#include "dltable.h"

#include <cstddef>
#include <cstring>

extern "C" int dl_table_locate_entry(const dl_table_t* table, const void* key) {
  if (!table || !key || !table->table) return -1;
  if (table->entries <= 0 || table->key_size < 0 || table->entry_size <= 0) return -1;
  // A key wider than a row would read into the next row and, on the last
  // row, past the table.
  if (table->key_size > table->entry_size) return -1;
  const unsigned char* rows = static_cast<const unsigned char*>(table->table);
  const size_t width = static_cast<size_t>(table->entry_size);
  const size_t key_size = static_cast<size_t>(table->key_size);
  int left = 0;
  int right = table->entries - 1;
  while (left <= right) {
    int middle = left + (right - left) / 2;
    int cmp = std::memcmp(key, rows + static_cast<size_t>(middle) * width, key_size);
    if (cmp == 0) return middle;
    if (cmp < 0)
      right = middle - 1;
    else
      left = middle + 1;
  }
  return -1;
}
