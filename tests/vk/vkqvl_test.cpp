// Record-id allocation (qvl_id, vk_id_reserve): the reserved keys after
// takes and give-backs, failures that change nothing, the id limit, the
// tree lock never left held, two processes reserving at once, and a writer
// killed at every block write of its allocations.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vkinfo.h"

namespace {

constexpr int kId = 41;
constexpr int kTree = 1;  // the domain's key tree of find_base_spec

struct IdKey {
  uint32_t head, id;
  bool operator==(const IdKey& o) const { return head == o.head && id == o.id; }
};
std::ostream& operator<<(std::ostream& os, const IdKey& k) {
  return os << std::hex << k.head << ":" << std::dec << k.id;
}

// Makes the domain's key tree of base `id` current as the maintenance does.
int current_tree(int id) {
  if (!ilcb_link(static_cast<short>(id))) return 397;
  vk::_vorqual = 1;
  return open_tree(kTree) ? 257 : 0;
}

// Every allocation key of the current tree, in key order.
std::vector<IdKey> id_keys() {
  std::vector<IdKey> out;
  uint32_t k[2] = {VK_IDKEY_FREE, 0};
  int rc = get_id_key(3, 4, k);
  while (rc == 0 && (k[0] >> 8) == (VK_IDKEY_FREE >> 8)) {
    out.push_back({k[0], k[1]});
    rc = get_id_key(2, 8, k);
  }
  return out;
}

class IdAlloc : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    vktest::write_base(at("f"), vktest::find_base_spec(1));
    ASSERT_EQ(vktest::open_base(at("f"), kId), 0);
    ASSERT_EQ(current_tree(kId), 0);
  }
  void TearDown() override {
    vk_btree_test_crash_after(0);
    vktest::close_open_bases();
    vk::_vorqual = 0;
  }
};

TEST_F(IdAlloc, TakingOneOnAFreshTreeMakesNextTwo) {
  EXPECT_EQ(qvl_id(2, 0), 1u);
  ASSERT_EQ(qvl_id(0, 1), 0u);
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_NEXT, 2}}));
  EXPECT_EQ(qvl_id(2, 0), 2u);
  EXPECT_EQ(qvl_id(3, 0), 2u);
}

TEST_F(IdAlloc, TakesOutOfOrderAndGiveBacks) {
  ASSERT_EQ(qvl_id(0, 5), 0u);
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_NEXT, 1}, {VK_IDKEY_USED, 5}}));
  EXPECT_EQ(qvl_id(3, 0), 6u);
  for (unsigned id = 1; id <= 4; ++id) ASSERT_EQ(qvl_id(0, id), 0u) << id;
  // The run 1..5 is complete: next jumps to 6 and the used key of 5 goes.
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_NEXT, 6}}));
  ASSERT_EQ(qvl_id(1, 2), 0u);
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_FREE, 2}, {VK_IDKEY_NEXT, 6}}));
  EXPECT_EQ(qvl_id(2, 0), 2u);
  // Giving back an id above next removes its used key; next itself: nothing.
  ASSERT_EQ(qvl_id(0, 9), 0u);
  ASSERT_EQ(qvl_id(1, 9), 0u);
  ASSERT_EQ(qvl_id(1, 6), 0u);
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_FREE, 2}, {VK_IDKEY_NEXT, 6}}));
}

TEST_F(IdAlloc, ReserveHandsOutFreeIdsFirstThenNext) {
  std::vector<uint32_t> got;
  for (int i = 0; i < 3; ++i) {
    uint32_t id = 0;
    ASSERT_EQ(vk_id_reserve(&id), 0);
    got.push_back(id);
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_EQ(qvl_id(1, 2), 0u);
  uint32_t id = 0;
  ASSERT_EQ(vk_id_reserve(&id), 0);
  EXPECT_EQ(id, 2u);
  ASSERT_EQ(vk_id_reserve(&id), 0);
  EXPECT_EQ(id, 4u);
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_NEXT, 5}}));
}

TEST_F(IdAlloc, FailuresAreReportedAndChangeNothing) {
  ASSERT_EQ(qvl_id(0, 1), 0u);
  ASSERT_EQ(qvl_id(0, 2), 0u);
  ASSERT_EQ(qvl_id(0, 8), 0u);
  std::vector<IdKey> before = id_keys();
  struct Case {
    unsigned mode, id;
    const char* why;
  } cases[] = {
      {0, 0, "id 0"},
      {1, 0, "id 0"},
      {0, 1, "taken twice (below next, not free)"},
      {0, 8, "taken twice (above next)"},
      {1, 7, "given back above next but never taken"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(qvl_id(c.mode, c.id), 0u) << c.why;
    EXPECT_EQ(id_keys(), before) << c.why;
  }
}

TEST_F(IdAlloc, IdsFromTheListMarksUpAreNeverHandedOut) {
  EXPECT_EQ(qvl_id(0, VK_ID_LIMIT), static_cast<unsigned>(VK_ID_EXHAUSTED));
  EXPECT_EQ(qvl_id(0, 0xFFFFFFFFu), static_cast<unsigned>(VK_ID_EXHAUSTED));
  EXPECT_TRUE(id_keys().empty());
  // A counter one below the marks hands out its last id, then is exhausted.
  uint32_t next[2] = {VK_IDKEY_NEXT, VK_ID_LIMIT - 1};
  ASSERT_EQ(put_id_key(next), 0);
  uint32_t id = 0;
  ASSERT_EQ(vk_id_reserve(&id), 0);
  EXPECT_EQ(id, VK_ID_LIMIT - 1);
  EXPECT_EQ(vk_id_reserve(&id), VK_ID_EXHAUSTED);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_NEXT, VK_ID_LIMIT}}));
}

TEST_F(IdAlloc, HighWaterAndChildHighWater) {
  EXPECT_EQ(qvl_id(3, 0), 1u);
  ASSERT_EQ(qvl_id(0, 1), 0u);
  ASSERT_EQ(qvl_id(0, 40), 0u);
  EXPECT_EQ(qvl_id(3, 0), 41u);
  EXPECT_EQ(qvl_id(4, 2), 0u);
  // Child high-water key of level 2: the top three bytes of CID 0x123456xx.
  uint32_t child[2] = {VK_IDKEY_CHILD, 0x02123456};
  ASSERT_EQ(put_id_key(child), 0);
  EXPECT_EQ(qvl_id(4, 2), 0x12345600u);
  EXPECT_EQ(qvl_id(4, 3), 0u);
}

// The tree lock is free again after every kind of call, for another process.
TEST_F(IdAlloc, TheTreeLockIsNeverLeftHeld) {
  std::string tree = at("f0001");
  auto lockable_elsewhere = [&] {
    bool ok = false;
    dltest::in_child([&] {
      int fd = ::open(tree.c_str(), O_RDWR);
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0);
    });
    ok = !::testing::Test::HasFailure();
    return ok;
  };
  uint32_t id = 0;
  ASSERT_EQ(vk_id_reserve(&id), 0);
  EXPECT_TRUE(lockable_elsewhere());
  ASSERT_EQ(qvl_id(0, 7), 0u);
  EXPECT_TRUE(lockable_elsewhere());
  EXPECT_NE(qvl_id(0, 7), 0u);  // a failed take
  EXPECT_TRUE(lockable_elsewhere());
  ASSERT_EQ(qvl_id(1, 7), 0u);
  EXPECT_TRUE(lockable_elsewhere());
  EXPECT_FALSE(vk::qvl_locked);
}

std::vector<uint32_t> read_ids(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint32_t> v;
  uint32_t x;
  while (f.read(reinterpret_cast<char*>(&x), 4)) v.push_back(x);
  return v;
}

TEST_F(IdAlloc, TwoProcessesReservingAtOnceGetDisjointIds) {
  constexpr int kEach = 1500;
  vktest::close_open_bases();
  std::vector<pid_t> pids;
  for (int c = 0; c < 2; ++c) {
    std::string out = at("ids" + std::to_string(c));
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = vktest::open_base(at("f"), kId) || current_tree(kId);
      std::vector<uint32_t> got;
      for (int i = 0; i < kEach && !bad; ++i) {
        uint32_t id = 0;
        bad = vk_id_reserve(&id);
        got.push_back(id);
      }
      std::ofstream f(out, std::ios::binary);
      f.write(reinterpret_cast<const char*>(got.data()), static_cast<std::streamsize>(4 * got.size()));
      f.close();
      _exit(bad ? 1 : 0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  }
  std::vector<uint32_t> a = read_ids(at("ids0")), b = read_ids(at("ids1"));
  ASSERT_EQ(a.size(), static_cast<size_t>(kEach));
  ASSERT_EQ(b.size(), static_cast<size_t>(kEach));
  std::set<uint32_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(2 * kEach));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), static_cast<uint32_t>(2 * kEach));
  ASSERT_EQ(vktest::open_base(at("f"), kId), 0);
  ASSERT_EQ(current_tree(kId), 0);
  EXPECT_EQ(id_keys(), (std::vector<IdKey>{{VK_IDKEY_NEXT, 2 * kEach + 1}}));
}

// A writer reserves ids and uses each in a keyword key; it is killed right
// after its k-th block write, for every k until it finishes. Afterwards the
// base never hands out an id that a key already uses.
TEST_F(IdAlloc, AWriterKilledAtEveryBlockWriteNeverCausesAReuse) {
  constexpr int kRows = 40;
  vktest::close_open_bases();
  bool finished = false;
  for (int k = 1; k < 2000 && !finished; ++k) {
    std::string base = at("c" + std::to_string(k));
    vktest::write_base(base, vktest::find_base_spec(1));
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (vktest::open_base(base, kId) || current_tree(kId)) _exit(2);
      // Some ids given back first, so that free keys are in play.
      for (uint32_t id = 1; id <= 6; ++id)
        if (qvl_id(0, id)) _exit(3);
      if (qvl_id(1, 2) || qvl_id(1, 4)) _exit(3);
      vk_btree_test_crash_after(k);
      for (int i = 0; i < kRows; ++i) {
        uint32_t id = 0;
        if (vk_id_reserve(&id)) _exit(4);
        std::vector<uint8_t> key = vktest::kw_key(1, "ROW" + std::to_string(i), id);
        vk::_vorqual = 1;
        if (putkey(key.data())) _exit(5);
      }
      _exit(0);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    if (WIFEXITED(ws)) {
      ASSERT_EQ(WEXITSTATUS(ws), 0) << "k " << k;
      finished = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL) << "k " << k;
    }
    ASSERT_EQ(vktest::open_base(base, kId), 0);
    ASSERT_EQ(current_tree(kId), 0);
    // Puts back what the killed writer left half done.
    ASSERT_EQ(vk_unit_begin(), 0);
    ASSERT_EQ(vk_unit_end(1), 0);
    std::set<uint32_t> used = {1, 3, 5, 6};
    uint8_t kw[VK_KEYBUF_SIZE] = {40, 36, 0, 1};
    uint8_t found[VK_KEYBUF_SIZE];
    int rc = getkey(3, 4, kw, found);
    while (rc == 0 && found[2] == 0 && found[3] == 1) {
      EXPECT_TRUE(used.insert(vk_get_be32(found + 36)).second) << "k " << k;
      std::memcpy(kw, found, found[0]);
      rc = getkey(2, kw[0], kw, found);
    }
    if (finished) {
      EXPECT_EQ(used.size(), static_cast<size_t>(4 + kRows));
    }
    for (int i = 0; i < 8; ++i) {
      uint32_t id = 0;
      ASSERT_EQ(vk_id_reserve(&id), 0) << "k " << k;
      EXPECT_EQ(used.count(id), 0u) << "k " << k << " id " << id;
      used.insert(id);
    }
    vktest::close_open_bases();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
