// Opening and closing index bases on roots written by the test builder;
// current trees, block 0 and the whole-file lock; byte access to tree files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vkbase.h"
#include "vkbtree.h"

namespace {

struct Opened {
  short status[16] = {0};
  int rc = 0;
};

class BaseOpen : public dltest::TempDirTest {
 protected:
  void TearDown() override {
    // Every test leaves the open-base table as it found it.
    vktest::close_open_bases();
  }

  Opened open(const std::string& name, int id, int mode, const char* tag = nullptr,
              short word2 = 0) {
    Opened o;
    auto bp = vktest::base_param(id, name);
    if (tag) std::memcpy(o.status, tag, 5);
    o.status[2] = word2;
    short m = static_cast<short>(mode);
    o.rc = dbiopen(bp.data(), nullptr, &m, o.status);
    return o;
  }

  int close(int id, int mode = 201) {
    short base[2] = {static_cast<short>(id), 0};
    short m = static_cast<short>(mode), st[16] = {0};
    return dbiclose(base, nullptr, &m, st);
  }

  static int maps_of(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
      if (line.size() >= path.size() &&
          line.compare(line.size() - path.size(), path.size(), path) == 0)
        ++n;
    return n;
  }
};

TEST_F(BaseOpen, WithoutTheStandAloneOptionGoesToTheDataBaseOpen) {
  vktest::write_base(at("b"), {});
  Opened o = open(at("b"), 5, 1);
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.status[0], 1);
  EXPECT_EQ(vk::open_dbs, 0);
}

TEST_F(BaseOpen, StandAloneOpenFillsStatusAndControlBlock) {
  vktest::RootSpec spec;
  spec.flags = 0x40;
  spec.longest_key = {20, 64};
  auto root = vktest::write_base(at("b"), spec);
  Opened o = open(at("b"), 0x4005, 6401, nullptr, 0x100);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.status[10], 0);
  EXPECT_EQ(o.status[2], 0x40);  // base flags
  EXPECT_EQ(vk::open_dbs, 1);
  EXPECT_EQ(vk::base_id[0], 5);
  int16_t* bcb = vk::lcb_addr[0];
  EXPECT_EQ(bcb, vk::c_ilcb);
  EXPECT_EQ(bcb[VK_BCB_ID], 5);
  EXPECT_STREQ(vk_bcb_name(bcb), at("b").c_str());
  EXPECT_EQ(bcb[VK_BCB_OPTIONS] & 0xffff, VK_OPT_STANDALONE | VK_OPT_ALLITEMS);
  EXPECT_EQ(bcb[VK_BCB_LCB], 0);
  // Size: ((name + 8) >> 1) + first tree entry + tree-block words, rounded down to 4 words.
  int tcb_words = (8 + 2 * 5) + (8 + 2 * 16);
  int words = ((static_cast<int>(at("b").size()) + 8) >> 1) + 154 + tcb_words;
  EXPECT_EQ(o.status[14], (words & ~3) * 2);
  EXPECT_EQ(vk::qvl_cntl, 1);
  // Both id forms name the base.
  EXPECT_EQ(ilcb_link(0x4005), bcb);
  EXPECT_EQ(ilcb_link(0x0005), bcb);
  EXPECT_EQ(close(5), 0);
  EXPECT_EQ(vk::open_dbs, 0);
  EXPECT_EQ(vk::c_ilcb, nullptr);
}

TEST_F(BaseOpen, ThreadsOpeningAndClosingAreSerialised) {
  vktest::write_base(at("b"), {});
  std::string name = at("b");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto bp = vktest::base_param(100 + t, name);
        short mode = 6401, st[16] = {0};
        if (dbiopen(bp.data(), nullptr, &mode, st) != 0) ++failures;
        if (ilcb_link(static_cast<short>(100 + t)) == nullptr) ++failures;
        short cmode = 201, cst[16] = {0};
        if (dbiclose(bp.data(), nullptr, &cmode, cst) != 0) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(vk::open_dbs, 0);
  EXPECT_EQ(maps_of(at("b0000")), 0);
}

TEST_F(BaseOpen, OpenModesSetLockingAndWriting) {
  vktest::write_base(at("b"), {});
  struct Case {
    int mode;
    int options;
  } cases[] = {{1, 0},
               {2, 0},
               {3, VK_OPT_NOLOCK},
               {4, VK_OPT_NOLOCK},
               {5, VK_OPT_NOWRITE},
               {6, VK_OPT_NOWRITE},
               {7, VK_OPT_NOLOCK | VK_OPT_NOWRITE},
               {8, VK_OPT_NOLOCK | VK_OPT_NOWRITE}};
  for (const auto& c : cases) {
    Opened o = open(at("b"), 3, 6400 + c.mode, nullptr, 0x7fff);
    ASSERT_EQ(o.rc, 0) << c.mode;
    int options = vk::lcb_addr[0][VK_BCB_OPTIONS] & 0xffff;
    EXPECT_EQ(options & ~(VK_OPT_STANDALONE | VK_OPT_ALLITEMS), c.options) << c.mode;
    EXPECT_TRUE(options & VK_OPT_ALLITEMS);  // bit 8 of status word 2 (0x7fff)
    EXPECT_EQ(vk::qvl_cntl, 0);
    close(3);
  }
}

TEST_F(BaseOpen, TwoOpensShareOneMappingUntilTheLastClose) {
  vktest::write_base(at("b"), {});
  std::string rootname = at("b0000");
  ASSERT_EQ(open(at("b"), 1, 6401).rc, 0);
  ASSERT_EQ(open(at("b"), 2, 6405).rc, 0);
  EXPECT_EQ(vk_bcb_root(vk::lcb_addr[0]), vk_bcb_root(vk::lcb_addr[1]));
  EXPECT_LT(vk::lcb_addr[1][VK_BCB_FD], 0);  // borrowed descriptor
  EXPECT_EQ(-vk::lcb_addr[1][VK_BCB_FD], vk::lcb_addr[0][VK_BCB_FD]);
  EXPECT_EQ(maps_of(rootname), 1);
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(maps_of(rootname), 1);
  EXPECT_EQ(vk_bcb_root(vk::lcb_addr[0])[2], 1);  // still readable
  EXPECT_EQ(close(2), 0);
  EXPECT_EQ(maps_of(rootname), 0);
}

TEST_F(BaseOpen, The129thOpenIsRefused) {
  vktest::write_base(at("b"), {});
  for (int i = 1; i <= VK_MAX_OPEN_DBS; ++i) ASSERT_EQ(open(at("b"), i, 6401).rc, 0) << i;
  Opened o = open(at("b"), 200, 6401);
  EXPECT_EQ(o.rc, 999);
  EXPECT_EQ(o.status[10], 912);
  EXPECT_EQ(vk::open_dbs, VK_MAX_OPEN_DBS);
  // Closing removes entries from the middle; the table stays dense.
  EXPECT_EQ(close(64), 0);
  EXPECT_EQ(vk::base_id[63], 65);
  EXPECT_EQ(open(at("b"), 200, 6401).rc, 0);
}

TEST_F(BaseOpen, RootLengthIsCheckedAgainstTheFile) {
  struct Case {
    int16_t word4;
    long truncate_to;
    int code;
    uint32_t maplen;
  } cases[] = {
      {0, -1, 952, 0},         // 16384 bytes claimed, 512 there
      {1, 16384, 0, 16384},    // below 2: 16384 bytes
      {0, 16384, 0, 16384},
      {200, -1, 952, 0},       // word 4 claims 51200 bytes: refused, no SIGBUS
      {2, 100, 952, 0},        // file cut inside the claimed length
      {2, 0, 940, 0},          // empty root
  };
  for (const auto& c : cases) {
    vktest::RootSpec spec;
    spec.length_word = c.word4;
    spec.truncate_to = c.truncate_to;
    vktest::write_base(at("b"), spec);
    Opened o = open(at("b"), 9, 6401);
    EXPECT_EQ(o.status[10], c.code) << c.word4 << " " << c.truncate_to;
    if (c.code) {
      EXPECT_EQ(o.rc, 999);
      EXPECT_EQ(vk::open_dbs, 0);
      continue;
    }
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(vk_bcb_u32(vk::lcb_addr[0], VK_BCB_MAPLEN), c.maplen);
    close(9);
  }
}

TEST_F(BaseOpen, RootChecksGiveTheirCodes) {
  auto bad_tree_table = [](std::vector<uint8_t>& r) { r[24] = 0xff, r[25] = 0x7f; };
  auto low_tree_entry = [](std::vector<uint8_t>& r) { r[320] = 100, r[321] = 0; };
  auto high_tree_entry = [](std::vector<uint8_t>& r) { r[320] = 0xff, r[321] = 0x0f; };
  auto bad_dir = [](std::vector<uint8_t>& r) { r[12] = 0x00, r[13] = 0x10; };
  auto bad_find = [](std::vector<uint8_t>& r) { r[10] = 9; };
  auto no_change = [](std::vector<uint8_t>&) {};
  struct Case {
    const char* what;
    vktest::RootSpec spec;
    void (*damage)(std::vector<uint8_t>&);
    int mode;
    const char* tag;
    int code;
  };
  vktest::RootSpec plain, notroot, old, domain, multi, md_none;
  notroot.kind = 2;
  old.version = 499;
  domain.domain = 6;
  multi.domain = -200;
  md_none.domain = -200;
  std::vector<Case> cases = {
      {"not a root", notroot, no_change, 6401, nullptr, 947},
      {"old version", old, no_change, 6401, nullptr, 949},
      {"tree table outside", plain, bad_tree_table, 6401, nullptr, 952},
      {"tree entry below 154", plain, low_tree_entry, 6401, nullptr, 952},
      {"tree entry outside the tree blocks", plain, high_tree_entry, 6401, nullptr, 952},
      {"name directory outside", plain, bad_dir, 6401, nullptr, 952},
      {"find part outside", plain, bad_find, 6401, nullptr, 952},
      {"domain base, writing", domain, no_change, 6401, nullptr, 903},
      {"domain base, read-only", domain, no_change, 6405, nullptr, 0},
      {"domain base, utility", domain, no_change, 6401, "kRmW", 0},
      {"multidimensional, mode 1", multi, no_change, 6401, nullptr, -911},
      {"multidimensional, mode 3", md_none, no_change, 6403, nullptr, 0},
      {"old version, private copy", old, no_change, 6400, "kRmW", 0},
  };
  for (const auto& c : cases) {
    auto root = vktest::write_base(at("b"), c.spec);
    c.damage(root);
    std::ofstream(at("b0000"), std::ios::binary)
        .write(reinterpret_cast<const char*>(root.data()), static_cast<std::streamsize>(root.size()));
    Opened o = open(at("b"), 4, c.mode, c.tag);
    EXPECT_EQ(o.status[10], c.code) << c.what;
    EXPECT_EQ(o.rc, c.code ? 999 : 0) << c.what;
    EXPECT_EQ(vk::open_dbs, c.code ? 0 : 1) << c.what;
    if (!c.code) close(4);
  }
}

TEST_F(BaseOpen, BadNamesAndIdsAreRefused) {
  vktest::write_base(at("b"), {});
  EXPECT_EQ(open(at("b"), 0, 6401).status[10], 909);
  EXPECT_EQ(open(at("b"), 0x4000, 6401).status[10], 909);  // low 14 bits zero
  EXPECT_EQ(open(at("missing"), 1, 6401).status[10], 950);
  std::string longname = at(std::string(300, 'x'));
  Opened o = open(longname, 1, 6401);
  EXPECT_EQ(o.rc, 999);
  EXPECT_EQ(o.status[10], 950);
  EXPECT_EQ(vk::open_dbs, 0);
}

TEST_F(BaseOpen, UtilityOpenReturnsTheControlBlockAddress) {
  vktest::write_base(at("b"), {});
  Opened o = open(at("b"), 6, 6401, "kRmW");
  ASSERT_EQ(o.rc, 0);
  void* addr = nullptr;
  std::memcpy(&addr, &o.status[12], sizeof addr);
  EXPECT_EQ(addr, vk::lcb_addr[0]);
  EXPECT_EQ(o.status[11], 0);
  EXPECT_TRUE(vk::qvl_cntl & 2);
  EXPECT_TRUE(vk::lcb_addr[0][VK_BCB_OPTIONS] & VK_OPT_NOLOCK);  // utility opens never lock
  close(6);
}

TEST_F(BaseOpen, PrivateCopyIsNeverShared) {
  vktest::write_base(at("b"), {});
  ASSERT_EQ(open(at("b"), 1, 6400, "kRmW").rc, 0);
  int16_t* copy = vk::lcb_addr[0];
  EXPECT_EQ(copy[VK_BCB_FD], 0);
  EXPECT_TRUE(copy[VK_BCB_OPTIONS] & VK_OPT_NOWRITE);  // open mode 8
  EXPECT_EQ(maps_of(at("b0000")), 0);
  ASSERT_EQ(open(at("b"), 2, 6401).rc, 0);
  EXPECT_NE(vk_bcb_root(vk::lcb_addr[1]), vk_bcb_root(copy));
  EXPECT_GT(vk::lcb_addr[1][VK_BCB_FD], 0);
  close(1);
  close(2);
}

TEST_F(BaseOpen, CloseWithOtherModesKeepsTheBase) {
  vktest::write_base(at("b"), {});
  ASSERT_EQ(open(at("b"), 8, 6401).rc, 0);
  EXPECT_EQ(close(8, 1), 1);
  EXPECT_EQ(vk::open_dbs, 1);
  EXPECT_EQ(close(8, 6401), 0);
  EXPECT_EQ(vk::open_dbs, 0);
  EXPECT_EQ(close(8, 201), 0);  // not open: nothing to do
}

TEST_F(BaseOpen, CorruptControlBlockIsNotFound) {
  vktest::write_base(at("b"), {});
  ASSERT_EQ(open(at("b"), 8, 6401).rc, 0);
  vk::lcb_addr[0][VK_BCB_ID] = 9;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ilcb_link(8), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ILCB corrupt\n");
  vk::lcb_addr[0][VK_BCB_ID] = 8;
  EXPECT_EQ(ilcb_link(8), vk::lcb_addr[0]);
  EXPECT_EQ(ilcb_link(99), nullptr);
  close(8);
}

TEST_F(BaseOpen, OpenTreeMakesTreesCurrentAndOpensFilesOnce) {
  vktest::RootSpec spec;
  spec.longest_key = {16, 32};
  auto root = vktest::write_base(at("b"), spec);
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  int16_t* bcb = vk::lcb_addr[0];
  ASSERT_EQ(open_tree(2), 0);
  EXPECT_EQ(vk::tree, bcb + vktest::tcb_word(root, 2));
  EXPECT_EQ(vk::t_index, 1);
  int fd = vk_tcb_fd(vk::tree);
  EXPECT_GT(fd, 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(vk::c_blk), reinterpret_cast<uint8_t*>(vk::tree) + 4);
  EXPECT_EQ(vk::c_key, reinterpret_cast<uint8_t*>(vk::tree) + 16);
  EXPECT_EQ(open_tree(3), 1);  // only two trees
  EXPECT_EQ(vk::t_index, 1);
  ASSERT_EQ(open_tree(2), 0);
  EXPECT_EQ(vk_tcb_fd(vk::tree), fd);
  // While the find engine positions (_vorqual > 0) the current key lives in the base block.
  vk::_vorqual = 1000;
  ASSERT_EQ(open_tree(1), 0);
  EXPECT_EQ(reinterpret_cast<int16_t*>(vk::c_blk), bcb + VK_BCB_CUR_BLK);
  EXPECT_EQ(vk::_vorqual, 0);
  close(3);
  unlink(at("b0002").c_str());
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  EXPECT_EQ(open_tree(2), 1);  // file missing
  close(3);
}

TEST_F(BaseOpen, RootChangedAfterTheOpenCannotMoveTreeBlocksOutside) {
  // The root is mapped shared: another process may rewrite it while it is open.
  vktest::RootSpec spec;
  spec.longest_key = {16, 16};
  vktest::write_base(at("b"), spec);
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(1), 0);
  uint8_t* root = vk_bcb_root(vk::lcb_addr[0]);
  for (uint16_t bad : {uint16_t(30000), uint16_t(155), uint16_t(10)}) {
    std::memcpy(root + 2 * 161, &bad, 2);  // tree table entry of tree 2
    EXPECT_EQ(open_tree(2), 1) << bad;
    EXPECT_EQ(vk::t_index, 0);
  }
  int16_t trees = 500;
  std::memcpy(root + 32, &trees, 2);
  EXPECT_EQ(open_tree(400), 1);
  // A second open shares the rewritten image: it is checked again.
  Opened o = open(at("b"), 4, 6401);
  EXPECT_EQ(o.rc, 999);
  EXPECT_EQ(o.status[10], 952);
  int16_t tcb_words = -40;
  trees = 0;
  std::memcpy(root + 32, &trees, 2);
  std::memcpy(root + 34, &tcb_words, 2);
  EXPECT_EQ(open(at("b"), 4, 6401).status[10], 952);
  EXPECT_EQ(vk::open_dbs, 1);
  EXPECT_EQ(close(3), 0);
}

TEST_F(BaseOpen, DiagnosticsGoToStandardErrorWithQvlOptions1) {
  vktest::write_base(at("b"), {});
  std::string name = at("b");
  dltest::in_child([&] {
    setenv("QVL_OPTIONS", "1", 1);
    testing::internal::CaptureStderr();
    Opened o = open(name, 3, 6401);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(open_tree(1), 0);
    ASSERT_EQ(lock_tree(), 0);
    ASSERT_EQ(unlock_tree(), 0);
    EXPECT_EQ(close(3, 6401), 0);
    std::string err = testing::internal::GetCapturedStderr();
    for (std::string want : std::vector<std::string>{"dbiopen mode 6401\n", name + "0000\n", "Ioptions 0040\nLCB lgth ",
                             "Open 1: " + name + "0001 ", "Lock 1\n", "Unlock 1\n",
                             "DBICLOSE Mode 6401 on 3,"})
      EXPECT_NE(err.find(want), std::string::npos) << want << " in " << err;
  });
  testing::internal::CaptureStderr();
  ASSERT_EQ(open(name, 3, 6401).rc, 0);
  close(3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // silent without the switch
}

TEST_F(BaseOpen, GetRootLoadsBlockZeroOrAnEmptyTree) {
  vktest::RootSpec spec;
  spec.write_trees = false;
  vktest::write_base(at("b"), spec);
  std::vector<uint8_t> block0(4096, 0);
  block0[2] = 3;  // three levels
  block0[8] = 7;  // seven blocks
  std::ofstream(at("b0001"), std::ios::binary)
      .write(reinterpret_cast<const char*>(block0.data()), 4096);
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(1), 0);
  ASSERT_EQ(get_root(), 0);
  EXPECT_EQ(vk::level, 3);
  EXPECT_EQ(vk_blk_i32(vk::rootbuf, VK_BLK_RIGHT), 7);
  close(3);
  truncate(at("b0001").c_str(), 100);  // too short for block 0: an empty tree
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(1), 0);
  ASSERT_EQ(get_root(), 0);
  EXPECT_EQ(vk::level, 0);
  EXPECT_EQ(vk_blk_used(vk::rootbuf), 0);
  close(3);
}

TEST_F(BaseOpen, BlockZeroIsReusedOnlyWithLockingOff) {
  vktest::write_base(at("b"), {});
  for (int mode : {6401, 6403}) {
    ASSERT_EQ(open(at("b"), 3, mode).rc, 0);
    ASSERT_EQ(open_tree(1), 0);
    ASSERT_EQ(get_root(), 0);
    EXPECT_EQ(vk::level, 0);
    int fd = ::open(at("b0001").c_str(), O_WRONLY);
    uint16_t levels = 2;
    ASSERT_EQ(pwrite(fd, &levels, 2, 2), 2);
    ::close(fd);
    ASSERT_EQ(get_root(), 0);
    EXPECT_EQ(vk::level, mode == 6401 ? 2 : 0) << mode;  // another writer's change
    levels = 0;
    fd = ::open(at("b0001").c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, &levels, 2, 2), 2);
    ::close(fd);
    close(3);
  }
}

// Whether another process could take a lock of that type on the file now.
bool other_can_lock(const std::string& path, short type) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

TEST_F(BaseOpen, TreeLockFollowsTheOpenMode) {
  vktest::write_base(at("b"), {});
  std::string tree1 = at("b0001");
  struct Case {
    int mode;
    bool blocks_read;
    bool blocks_write;
  } cases[] = {{6401, true, true}, {6405, false, true}, {6403, false, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(open(at("b"), 3, c.mode).rc, 0);
    ASSERT_EQ(open_tree(1), 0);
    ASSERT_EQ(lock_tree(), 0);
    EXPECT_EQ(vk::qvl_locked, c.mode != 6403);
    EXPECT_EQ(lock_tree(), 0);  // held already
    EXPECT_EQ(other_can_lock(tree1, F_RDLCK), !c.blocks_read) << c.mode;
    EXPECT_EQ(other_can_lock(tree1, F_WRLCK), !c.blocks_write) << c.mode;
    if (vk::qvl_locked) {
      EXPECT_EQ(unlock_tree(), 0);
    }
    EXPECT_EQ(vk::qvl_locked, 0);
    EXPECT_TRUE(other_can_lock(tree1, F_WRLCK));
    close(3);
  }
}

TEST_F(BaseOpen, TreeBytesAreReadAndWrittenByOffset) {
  vktest::RootSpec spec;
  spec.longest_key = {16, 16};
  vktest::write_base(at("b"), spec);
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(2), 0);
  std::vector<uint8_t> blk(4096);
  for (int i = 0; i < 4096; ++i) blk[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(write_blk(blk.data(), 1), 0);
  ASSERT_EQ(write_blk(blk.data(), 2), 0);
  std::vector<uint8_t> back(4096);
  ASSERT_EQ(read_blk(back.data(), 2), 0);
  EXPECT_EQ(back, blk);
  // A range across the end of block 1 comes from two blocks.
  uint8_t part[100];
  ASSERT_EQ(read_tree(0, part, 100, 8192 - 40), 100);
  EXPECT_EQ(0, std::memcmp(part, blk.data() + 4096 - 40, 40));
  EXPECT_EQ(0, std::memcmp(part + 40, blk.data(), 60));
  // Reading tree 1 makes it current only for the call.
  uint8_t head[16];
  EXPECT_EQ(read_tree(1, head, 16, 0), 16);
  EXPECT_EQ(vk::t_index, 1);
  EXPECT_EQ(read_blk(back.data(), 3), 1);  // past the end
  EXPECT_EQ(read_tree(0, back.data(), 4096, 100), -1);  // whole blocks start on a block
  close(3);
  // A tree file cut mid-block: the cut block is not all there.
  truncate(at("b0002").c_str(), 3 * 4096 - 100);
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(2), 0);
  EXPECT_EQ(read_blk(back.data(), 2), 1);
  close(3);
}

// Base trees through the engine: the duplicates byte of a counted key, and
// a tree file cut mid-block giving a read code.
TEST_F(BaseOpen, DuplicateCountingWritesTheCountByte) {
  vktest::write_base(at("b"), {});
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(1), 0);
  uint8_t key[16] = {16, 12, 0, 0, 'D', 'U', 'P', 'L', 'I', 'C', 'A', 'T', 0, 0, 0, 1};
  vk::_vorqual = 1;
  ASSERT_EQ(putkey(key), 0);
  ASSERT_EQ(putkey(key), 0);
  std::vector<uint8_t> blk(4096);
  ASSERT_EQ(read_blk(blk.data(), 1), 0);
  // One entry (header, text, record id), then the duplicates byte.
  std::vector<uint8_t> stored(64);
  uint8_t* end = vk_compress_entry(key, nullptr, 1, stored.data());
  size_t len = static_cast<size_t>(end - stored.data());
  ASSERT_EQ(vk_blk_used(blk.data()), static_cast<int>(12 + len + 1));
  EXPECT_EQ(0, std::memcmp(blk.data() + 12, stored.data(), len));
  EXPECT_EQ(blk[12 + len], 255);
  ASSERT_EQ(putkey(key), 0);
  ASSERT_EQ(read_blk(blk.data(), 1), 0);
  EXPECT_EQ(blk[12 + len], 254);
  vk::_vorqual = 0;
  EXPECT_EQ(putkey(key), 101);  // without counting the key exists
  close(3);
}

TEST_F(BaseOpen, TreeCutMidBlockGivesAReadCode) {
  vktest::write_base(at("b"), {});
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(1), 0);
  vk::_vorqual = 0;
  uint8_t key[24] = {24, 20, 0, 0};
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(reinterpret_cast<char*>(key + 4), 17, "K%015d", i);
    key[20] = 0, key[21] = 0, key[22] = static_cast<uint8_t>(i >> 8), key[23] = static_cast<uint8_t>(i);
    ASSERT_EQ(putkey(key), 0) << i;
  }
  ASSERT_EQ(get_root(), 0);
  int blocks = vk_blk_i32(vk::rootbuf, VK_BLK_RIGHT);
  ASSERT_GT(blocks, 4);
  close(3);
  truncate(at("b0001").c_str(), 4096L * (blocks / 2) + 1000);
  ASSERT_EQ(open(at("b"), 3, 6401).rc, 0);
  ASSERT_EQ(open_tree(1), 0);
  uint8_t target[VK_KEYBUF_SIZE];
  int worst = 0;
  for (int i = 0; i < 2000; i += 7) {
    std::snprintf(reinterpret_cast<char*>(key + 4), 17, "K%015d", i);
    int rc = getkey(1, 20, key, target);
    if (rc != 0) worst = rc;
    EXPECT_TRUE(rc == 0 || rc >= 350 || rc < 0) << i << " gave " << rc;
  }
  EXPECT_NE(worst, 0);  // some keys lay in the lost blocks
  close(3);
}

}  // namespace
