// Combining id sets: set algebra on 4- and 8-byte ids, proximity windows,
// and lists read back from id files, where a short file is a failure.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vkcrit.h"

namespace {

using vkc::Ids;

uint64_t rs(uint32_t pid, uint32_t cid) { return (uint64_t{pid} << 32) | cid; }

TEST(IdSets, UnionIntersectionAndDifference) {
  Ids earlier = {1, 5, 9}, fresh = {2, 5};
  EXPECT_EQ(vkc::ids_union(earlier, fresh), (Ids{1, 2, 5, 9}));
  EXPECT_EQ(vkc::ids_intersect(earlier, fresh), (Ids{5}));
  EXPECT_EQ(vkc::ids_minus(earlier, fresh), (Ids{1, 9}));
  EXPECT_EQ(vkc::ids_union({}, fresh), fresh);
  EXPECT_EQ(vkc::ids_minus(fresh, {}), fresh);
}

TEST(IdSets, RecordSpecificEntriesByParent) {
  Ids entries = {rs(0, 4), rs(5, 1), rs(5, 2), rs(7, 1)};
  EXPECT_EQ(vkc::ids_parents(entries), (Ids{5, 7}));  // a parent of 0 is not an id
  EXPECT_EQ(vkc::ids_rs_of_parents(entries, {5, 6}), (Ids{rs(5, 1), rs(5, 2)}));
  bool orphans = false;
  EXPECT_EQ(vkc::count_parents(entries, &orphans), 2);
  EXPECT_TRUE(orphans);
  orphans = false;
  EXPECT_EQ(vkc::count_parents({rs(3, 1), rs(3, 2)}, &orphans), 1);
  EXPECT_FALSE(orphans);
}

uint64_t pos(uint32_t rec, int word, int span = 0) {
  return (uint64_t{rec} << 32) | static_cast<uint32_t>(word * 1000 + span);
}

TEST(Proximity, OrderedAndUnorderedDistances) {
  struct Case {
    Ids a, b;
    int d;
    Ids want;
  } cases[] = {
      {{pos(1, 10)}, {pos(1, 13)}, 3, {pos(1, 10, 3)}},
      {{pos(1, 10)}, {pos(1, 14)}, 3, {}},
      {{pos(1, 13)}, {pos(1, 10)}, 3, {}},                // ordered: B must follow
      {{pos(1, 13)}, {pos(1, 10)}, -3, {pos(1, 10, 3)}},  // either order
      {{pos(1, 10)}, {pos(1, 10)}, -3, {}},               // equal positions never match
      {{pos(1, 10)}, {pos(2, 11)}, 3, {}},                // other record
      {{pos(1, 5), pos(1, 40)}, {pos(1, 7), pos(1, 41)}, 3, {pos(1, 5, 2), pos(1, 40, 1)}},
      {{pos(1, 10, 2)}, {pos(1, 13)}, 1, {pos(1, 10, 3)}},  // distance from a window's end
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(vkc::prox_join(cases[i].a, cases[i].b, cases[i].d), cases[i].want) << i;
}

class ListFiles : public dltest::TempDirTest {
 protected:
  int open_rw(const std::string& name) { return ::open(at(name).c_str(), O_RDWR | O_CREAT, 0600); }
};

TEST_F(ListFiles, ListsAndBitmapsRoundTrip) {
  int fd = open_rw("l");
  ASSERT_GE(fd, 0);
  Ids rc = {1, 34, 70000};
  ASSERT_EQ(vkc::write_list(fd, rc, false, 260), 0);
  Ids back;
  ASSERT_EQ(vkc::read_list(fd, 3, false, 252, &back), 0);
  EXPECT_EQ(back, rc);
  Ids entries = {rs(2, 1), rs(2, 9), rs(4, 1)};
  ASSERT_EQ(vkc::write_list(fd, entries, true, 260), 0);
  ASSERT_EQ(vkc::read_list(fd, 3, true, 252, &back), 0);
  EXPECT_EQ(back, entries);
  long bytes = 0;
  ASSERT_EQ(vkc::write_bitmap(fd, rc, 131072, &bytes, 273), 0);
  EXPECT_EQ(bytes, 131072 / 8);
  ASSERT_EQ(vkc::read_list(fd, -bytes, false, 282, &back), 0);
  EXPECT_EQ(back, rc);  // bits 0 and 33 are ids 1 and 34
  close(fd);
}

TEST_F(ListFiles, ShortFileFailsInsteadOfGivingFewerIds) {
  int fd = open_rw("s");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(vkc::write_list(fd, {1, 2, 3}, false, 260), 0);
  Ids back = {99};
  EXPECT_EQ(vkc::read_list(fd, 4, false, 254, &back), 254);
  long bytes = 0;
  ASSERT_EQ(vkc::write_bitmap(fd, {5}, 65536, &bytes, 273), 0);
  ASSERT_EQ(ftruncate(fd, 100), 0);
  EXPECT_EQ(vkc::read_list(fd, -bytes, false, 283, &back), 283);
  close(fd);
}

}  // namespace
