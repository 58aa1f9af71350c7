// Bisection over sorted fixed-width rows.

#include "dltable.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

struct Row {
  char key[8];
  int value;
};

// Sorted by the bytes of the key, as the callers' vocabularies are.
const Row kRows[] = {
    {"APPLE", 1}, {"APPLY", 2}, {"BANANA", 3}, {"CHERRY", 4}, {"DATE", 5}, {"FIG", 6},
};

dl_table_t table_of(const Row* rows, int n, int key_size) {
  return dl_table_t{n, n, key_size, static_cast<int32_t>(sizeof(Row)), rows};
}

std::string key(const char* text) {
  std::string k(8, '\0');
  std::memcpy(&k[0], text, std::strlen(text));
  return k;
}

TEST(SortedTable, FindsEveryRowItHolds) {
  dl_table_t t = table_of(kRows, 6, 8);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(dl_table_locate_entry(&t, key(kRows[i].key).data()), i) << kRows[i].key;
}

TEST(SortedTable, MissingKeysBeforeBetweenAndAfterRowsGiveMinusOne) {
  dl_table_t t = table_of(kRows, 6, 8);
  for (const char* k : {"AAA", "APPLES", "BANAN", "COCONUT", "ZZZ", ""})
    EXPECT_EQ(dl_table_locate_entry(&t, key(k).data()), -1) << k;
}

TEST(SortedTable, ComparesUnsignedBytes) {
  // 0xE9 sorts after every ASCII byte when bytes are unsigned.
  const Row rows[] = {{"A", 1}, {"Z", 2}, {"\xE9t\xE9", 3}};
  dl_table_t t = table_of(rows, 3, 8);
  EXPECT_EQ(dl_table_locate_entry(&t, key("\xE9t\xE9").data()), 2);
  EXPECT_EQ(dl_table_locate_entry(&t, key("Z").data()), 1);
}

TEST(SortedTable, EmptyTableFindsNothing) {
  dl_table_t t = table_of(kRows, 0, 8);
  EXPECT_EQ(dl_table_locate_entry(&t, key("APPLE").data()), -1);
}

TEST(SortedTable, ShortKeySizeMatchesAPrefixOfSomeRow) {
  // "APPL" is the prefix of rows 0 and 1; the bisection meets one of them.
  dl_table_t t = table_of(kRows, 6, 4);
  int found = dl_table_locate_entry(&t, "APPL");
  EXPECT_TRUE(found == 0 || found == 1) << found;
  EXPECT_EQ(dl_table_locate_entry(&t, "FIGS"), -1);
}

TEST(SortedTable, UnsortedRowsMayHideAKey) {
  // The search relies on the order: with the first row out of place, the
  // bisection goes right of "DATE" and never reaches row 0.
  const Row rows[] = {{"ZEBRA", 1}, {"APPLE", 2}, {"DATE", 3}, {"FIG", 4}, {"BANANA", 5}};
  dl_table_t t = table_of(rows, 5, 8);
  EXPECT_EQ(dl_table_locate_entry(&t, key("DATE").data()), 2);
  EXPECT_EQ(dl_table_locate_entry(&t, key("ZEBRA").data()), -1);
}

TEST(SortedTable, UnusableDescriptionsFindNothing) {
  dl_table_t t = table_of(kRows, 6, 8);
  EXPECT_EQ(dl_table_locate_entry(nullptr, key("APPLE").data()), -1);
  EXPECT_EQ(dl_table_locate_entry(&t, nullptr), -1);
  dl_table_t wide = table_of(kRows, 6, static_cast<int>(sizeof(Row)) + 1);
  EXPECT_EQ(dl_table_locate_entry(&wide, key("FIG").data()), -1);
  dl_table_t negative = table_of(kRows, -3, 8);
  EXPECT_EQ(dl_table_locate_entry(&negative, key("FIG").data()), -1);
  dl_table_t no_rows = table_of(nullptr, 6, 8);
  EXPECT_EQ(dl_table_locate_entry(&no_rows, key("FIG").data()), -1);
}

}  // namespace
