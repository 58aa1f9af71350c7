// Kernel calls: start-up, version, instance ids, the CPU timer and the
// underlying-database entry points.
#include <set>
#include <thread>
#include <vector>

#include "fixtures/dlchild.h"
#include "vkcommon.h"

namespace {

TEST(KernelStartUp, VersionAndInitialisationAnswerOnce) {
  EXPECT_EQ(vk_version(), 60000);
  EXPECT_EQ(vk_init(), 0);
  EXPECT_EQ(vk::Vk_initialized, 1);
  EXPECT_EQ(vk_init(), 0);
  dltest::in_child([] {
    vk::Vk_initialized = -1;  // a failed start-up is not retried
    EXPECT_EQ(vk_init(), 1);
    EXPECT_EQ(vk_init(), 1);
  });
}

TEST(InstanceIds, SlotTableGrowsBy256AndReusesTheLowestFreeSlot) {
  dltest::in_child([] {
    dl::Status st(1);
    std::vector<int> ids;
    for (int i = 0; i < 256; ++i) {
      int id = 0;
      ASSERT_EQ(vk_allocate_id(&id, &st), 0);
      EXPECT_EQ(id, 257 + i);
      ids.push_back(id);
    }
    EXPECT_EQ(vk::Vk_avail_inst_ids, 256);
    int id = 0;
    ASSERT_EQ(vk_allocate_id(&id, &st), 0);  // the 257th: slot 256
    EXPECT_EQ(id, 513);
    EXPECT_EQ(vk::Vk_avail_inst_ids, 512);
    EXPECT_EQ(vk::Vk_num_inst_ids, 257);
    ASSERT_EQ(vk_deallocate_id(257, &st), 0);
    ASSERT_EQ(vk_allocate_id(&id, &st), 0);
    EXPECT_EQ(id, 257);
  });
}

TEST(InstanceIds, BadReturnsChangeNothing) {
  dltest::in_child([] {
    dl::Status st(1);
    int id = 0;
    ASSERT_EQ(vk_allocate_id(&id, &st), 0);
    int slots = vk::Vk_avail_inst_ids;
    for (int bad : {256, 257 + slots, 0, -5}) {
      EXPECT_EQ(vk_deallocate_id(bad, &st), 10171) << bad;
      EXPECT_EQ(st.error, 10171);
      EXPECT_EQ(st.data[0], bad);
      EXPECT_STRNE(st.location, "");
    }
    EXPECT_EQ(vk_deallocate_id(id, &st), 0);
    EXPECT_EQ(st.error, 0);
    EXPECT_EQ(vk_deallocate_id(id, &st), 10171);  // twice
    EXPECT_EQ(vk::Vk_num_inst_ids, 0);
    EXPECT_EQ(vk_allocate_id(&id, nullptr), 10047);
    EXPECT_EQ(vk_deallocate_id(id, nullptr), 10047);
    EXPECT_EQ(vk_allocate_id(nullptr, &st), 10036);
  });
}

TEST(InstanceIds, ThreadsGetDistinctIds) {
  dltest::in_child([] {
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&got, t] {
        dl::Status st(1);
        for (int i = 0; i < kEach; ++i) {
          int id = 0;
          if (vk_allocate_id(&id, &st) == 0) got[t].push_back(id);
          if (i % 3 == 0 && !got[t].empty()) {
            vk_deallocate_id(got[t].back(), &st);
            got[t].pop_back();
          }
        }
      });
    for (auto& th : threads) th.join();
    std::set<int> all;
    size_t n = 0;
    for (const auto& v : got) {
      all.insert(v.begin(), v.end());
      n += v.size();
    }
    EXPECT_EQ(all.size(), n);
    EXPECT_EQ(vk::Vk_num_inst_ids, static_cast<int>(n));
  });
}

TEST(KernelTimer, MeasuresProcessTimeFromTheStartValue) {
  long start = vk_cpu_time(0);
  EXPECT_GE(start, 0);
  volatile double x = 0;
  for (int i = 0; i < 20000000; ++i) x = x + i * 0.5;
  long ms = vk_cpu_time(1000);
  EXPECT_GT(ms, 0);
  EXPECT_LT(ms, 60000);
}

TEST(KernelHooks, FileHooksAndInterruptFlag) {
  EXPECT_EQ(open_error("x"), 0);
  EXPECT_EQ(close_error(3), 0);
  EXPECT_EQ(create_error("x"), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ferr("vkcall"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("vkcall"), std::string::npos);
  vk::qvl_interrupt = 0;
  vk_cntly();
  EXPECT_EQ(vk::qvl_interrupt, 1);
  vk::qvl_interrupt = 0;
}

TEST(DataBaseEntryPoints, AnswerThatNoDataBaseExists) {
  short base[4] = {1, 0, 0, 0}, set[4] = {0}, mode[1] = {1}, item[4] = {0}, buf[8] = {0};
  char text[16];
  struct Case {
    const char* name;
    std::function<int(short*)> call;
    short word0;
    int result;
  } cases[] = {
      {"dbopen", [&](short* s) { return dbopen(base, set, mode, s); }, 1, 1},
      {"dbclose", [&](short* s) { return dbclose(base, set, mode, s); }, 1, 1},
      {"dbfind", [&](short* s) { return dbfind(base, set, mode, s, item, buf); }, 1, 1},
      {"dbget", [&](short* s) { return dbget(base, set, mode, s, item, buf, buf); }, 1, 1},
      {"dbput", [&](short* s) { return dbput(base, set, mode, s, item, buf); }, 1, 1},
      {"dbupdate", [&](short* s) { return dbupdate(base, set, mode, s, item, buf); }, 1, 1},
      {"dbinfo", [&](short* s) { return dbinfo(base, set, mode, s, buf); }, -21, -21},
      {"dbunlock", [&](short* s) { return dbunlock(base, set, mode, s); }, 0, 0},
      {"dbdelete", [&](short* s) { return dbdelete(base, set, mode, s); }, 77, 0},
      {"dblock", [&](short* s) { return dblock(base, set, mode, s); }, 77, 0},
      {"dberror", [&](short* s) { short len = 16; return dberror(s, text, &len); }, 77, 0},
      {"dbexplain", [&](short* s) { return dbexplain(s); }, 77, 0},
  };
  for (const auto& c : cases) {
    short status[16] = {77};
    EXPECT_EQ(c.call(status), c.result) << c.name;
    EXPECT_EQ(status[0], c.word0) << c.name;
  }
}

}  // namespace
