#include "dlprog.h"

#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class Step : public dl::Progress {
 public:
  int32_t size() const override { return sizeof(Step); }
  dl::Progress* clone(void* mem) const override { return new (mem) Step(*this); }
};

// Larger than a bare report, with a destructor that counts.
class Detailed : public dl::Progress {
 public:
  Detailed() { std::memset(note, 0, sizeof note); }
  Detailed(const Detailed&) = default;
  ~Detailed() override { ++destroyed; }
  int32_t size() const override { return sizeof(Detailed); }
  dl::Progress* clone(void* mem) const override { return new (mem) Detailed(*this); }
  char note[200];
  static int destroyed;
};
int Detailed::destroyed = 0;

class Broken : public Step {
 public:
  int32_t size() const override { return 4; }
};

Step make_step(uint32_t seq) {
  Step s;
  s.sequence = seq;
  s.timestamp = 1000.5 + seq;
  s.elapsed = 2.25 * seq;
  s.cpu = 0.5 * seq;
  s.percent = 10.0 * seq;
  return s;
}

TEST(ProgressQueue, KeepsCopiesInArrivalOrder) {
  dl::ProgressQueue queue;
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.size(), 0);
  Step first = make_step(1);
  for (uint32_t seq = 1; seq <= 3; ++seq) {
    Step s = make_step(seq);
    dl::Status st(0);
    ASSERT_EQ(queue.push(seq == 1 ? &first : &s, &st), 0);
  }
  first.sequence = 99;  // the queue holds its own copy
  EXPECT_EQ(queue.size(), 3);
  EXPECT_FALSE(queue.empty());
  const dl::Progress* front = queue.front();
  EXPECT_NE(front, &first);
  EXPECT_EQ(front->sequence, 1u);
  EXPECT_EQ(front->timestamp, 1001.5);
  EXPECT_EQ(front->elapsed, 2.25);
  EXPECT_EQ(front->cpu, 0.5);
  EXPECT_EQ(front->percent, 10.0);
  EXPECT_EQ(queue.pop_xsd(), nullptr);
  EXPECT_EQ(queue.size(), 3);
}

TEST(ProgressQueue, LargerReportIsCopiedWholeAndDestroyedWithQueue) {
  Detailed::destroyed = 0;
  {
    dl::ProgressQueue queue;
    Detailed d;
    d.sequence = 7;
    std::memset(d.note, 'x', sizeof d.note - 1);
    dl::Status st(0);
    ASSERT_EQ(queue.push(&d, &st), 0);
    const Detailed* copy = dynamic_cast<const Detailed*>(queue.front());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->sequence, 7u);
    EXPECT_EQ(std::strlen(copy->note), sizeof d.note - 1);
    EXPECT_EQ(Detailed::destroyed, 0);
  }
  EXPECT_EQ(Detailed::destroyed, 2);  // the copy and the original
}

TEST(ProgressQueue, RejectsMissingOrUndersizedReport) {
  dl::ProgressQueue queue;
  dl::Status st(0);
  EXPECT_EQ(queue.push(nullptr, &st), DL_NULL_ARGUMENT);
  Broken b;
  dl::Status st2(0);
  EXPECT_EQ(queue.push(&b, &st2), DL_INVALID_ARGUMENT);
  EXPECT_NE(std::strstr(st2.location, "dlprog.cpp(ProgressQueue::push):"), nullptr);
  EXPECT_TRUE(queue.empty());
}

TEST(ProgressQueue, PushesFromSeveralThreadsAreAllKept) {
  dl::ProgressQueue queue;
  Step s = make_step(0);
  dl::Status st(0);
  ASSERT_EQ(queue.push(&s, &st), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&queue, t] {
      for (uint32_t i = 0; i < 250; ++i) {
        Step r = make_step(static_cast<uint32_t>(t) * 1000 + i);
        dl::Status ts(0);
        if (queue.push(&r, &ts) != 0) return;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(queue.size(), 1001);
  EXPECT_EQ(queue.front()->sequence, 0u);
}

}  // namespace
