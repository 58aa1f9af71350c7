// Merge joins: inner and left outer joins over paged result-table files and
// buffers, many-to-many key groups read again, join errors, and the key
// bookmarks through which a merge opened with FOR_JOIN feeds a join.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dlost.h"
#include "dlsort.h"
#include "dlsortmrg_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using mrgtest::MTbl;

// A joined row (left key, right key); the right key is -1 when the right
// side is padded with nulls.
using Pair = std::pair<int32_t, int32_t>;

class MergeJoin : public dltest::TempDirTest {
 protected:
  MergeJoin()
      : l_({{"LK", DL_DT_INTEGER, 4}}, {0}),
        r_({{"RK", DL_DT_INTEGER, 4}}, {0}),
        out_({{"LK", DL_DT_INTEGER, 4}, {"RK", DL_DT_INTEGER, 4}}, {}) {
    lx_[0] = &l_.t.cols[0];
    lx_[1] = nullptr;
    rx_[0] = nullptr;
    rx_[1] = &r_.t.cols[0];
  }

  std::string ost(const std::string& name, const std::vector<int32_t>& keys) {
    std::string p = at(name + ".ost");
    dl::Ost o;
    EXPECT_EQ(o.open(p.c_str(), "CREATE", &l_.t, nullptr, &st_), 0) << st_.what();
    if (!keys.empty()) {
      EXPECT_EQ(o.insert(static_cast<unsigned>(keys.size()), keys.data(), &st_), 0)
          << st_.what();
    }
    EXPECT_EQ(o.close(&st_), 0) << st_.what();
    return p;
  }

  // Joins L and R (buffers unless `paged`) and reads every row.
  std::vector<Pair> join(char type, std::vector<int32_t> l, std::vector<int32_t> r,
                         bool paged = false, bool r_unique = false) {
    dl_merge_input in[2];
    if (paged) {
      in[0] = mrgtest::buffer_input(nullptr, 0, &l_, lx_);
      in[0].io.type = DL_SM_IO_OST;
      in[0].io.num_rows = DL_SM_IO_ALL_ROWS;
      std::snprintf(in[0].io.io.filename, sizeof in[0].io.io.filename, "%s",
                    ost("l", l).c_str());
      in[1] = in[0];
      in[1].tbl = &r_.t;
      in[1].io_xref = rx_;
      std::snprintf(in[1].io.io.filename, sizeof in[1].io.io.filename, "%s",
                    ost("r", r).c_str());
    } else {
      // An empty input still names a block.
      l.reserve(1);
      r.reserve(1);
      in[0] = mrgtest::buffer_input(l.data(), l.size(), &l_, lx_);
      in[1] = mrgtest::buffer_input(r.data(), r.size(), &r_, rx_);
    }
    in[1].uniquekey = r_unique;
    dl_merge_join j{type, &in[0], &in[1]};
    int h = dl_merge_open(2, in, 1, &j, &out_.t, "JOIN", &st_);
    EXPECT_GE(h, 1) << st_.what();
    if (h < 1) return {};
    std::vector<Pair> rows = read_pairs(h);
    EXPECT_EQ(dl_merge_close(h, &st_), 0) << st_.what();
    return rows;
  }

  // Reads all rows of a two-column INTEGER output with indicator arrays.
  std::vector<Pair> read_pairs(int h, uint64_t cap = 64) {
    std::vector<int32_t> buf(static_cast<size_t>(cap) * 2);
    std::vector<dl_tbl_ni_t> ni0(static_cast<size_t>(cap), 99), ni1(static_cast<size_t>(cap), 99);
    dl_tbl_ni_t* nis[2] = {ni0.data(), ni1.data()};
    dl_sm_io io = mrgtest::buffer_output(buf.data(), cap);
    io.null_indicators = nis;
    dl_merge_read(h, &io, &st_);
    std::vector<Pair> rows;
    if (st_.error) return rows;
    for (uint64_t i = 0; i < st_.count; ++i) {
      EXPECT_EQ(ni0[i], 4) << "row " << i;
      rows.push_back({buf[2 * i], ni1[i] == -1 ? -1 : buf[2 * i + 1]});
      if (ni1[i] != -1) {
        EXPECT_EQ(ni1[i], 4) << "row " << i;
      }
    }
    return rows;
  }

  MTbl l_, r_, out_;
  dl::Col* lx_[2];
  dl::Col* rx_[2];
  dl::Status st_{0};
};

TEST_F(MergeJoin, InnerJoinOfPagedFilesReadsTheRightGroupAgain) {
  EXPECT_EQ(join('I', {1, 2, 2, 3}, {2, 2, 4}, true),
            (std::vector<Pair>{{2, 2}, {2, 2}, {2, 2}, {2, 2}}));
}

TEST_F(MergeJoin, JoinResults) {
  struct Case {
    char type;
    std::vector<int32_t> l, r;
    std::vector<Pair> out;
  } cases[] = {
      {'L', {1, 2}, {2}, {{1, -1}, {2, 2}}},
      {'L', {3}, {1, 2}, {{3, -1}}},
      {'I', {1, 3}, {2}, {}},
      {'I', {1, 2, 2, 3}, {2, 2, 4}, {{2, 2}, {2, 2}, {2, 2}, {2, 2}}},
      {'L', {1, 2, 2, 5}, {0, 2, 2, 3}, {{1, -1}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {5, -1}}},
      {'L', {}, {1}, {}},
      {'L', {4, 4}, {}, {{4, -1}, {4, -1}}},
      {'I', {1, 1, 1}, {1, 1}, std::vector<Pair>(6, {1, 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join(c.type, c.l, c.r), c.out) << c.type << " join, case of " << c.l.size()
                                             << " and " << c.r.size() << " rows";
    EXPECT_EQ(join(c.type, c.l, c.r, true), c.out) << c.type << " join of paged files";
  }
}

TEST_F(MergeJoin, InnerJoinWithAUniqueRightSideRunsWithTheSidesSwapped) {
  int32_t l[3] = {1, 1, 2}, r[2] = {1, 2};
  dl_merge_input in[2] = {mrgtest::buffer_input(l, 3, &l_, lx_),
                          mrgtest::buffer_input(r, 2, &r_, rx_)};
  in[1].uniquekey = 1;
  dl_merge_join j{'I', &in[0], &in[1]};
  int h = dl_merge_open(2, in, 1, &j, &out_.t, "JOIN", &st_);
  ASSERT_GE(h, 1) << st_.what();
  dl_merge* m = nullptr;
  ASSERT_EQ(dl_merge_get_handle(h, &m, "test", &st_), 0);
  EXPECT_EQ(m->joins[0]->left->number, 1);
  EXPECT_EQ(m->joins[0]->right->number, 0);
  EXPECT_EQ(read_pairs(h), (std::vector<Pair>{{1, 1}, {1, 1}, {2, 2}}));
  EXPECT_EQ(dl_merge_close(h, &st_), 0);
}

TEST_F(MergeJoin, JoinRecordErrors) {
  int32_t v = 1;
  dl_merge_input in[2] = {mrgtest::buffer_input(&v, 1, &l_, lx_),
                          mrgtest::buffer_input(&v, 1, &r_, rx_)};
  dl_merge_input stray{};
  struct Case {
    dl_merge_join j;
    int error;
    const char* text;
  } cases[] = {
      {{'R', &in[0], &in[1]}, DL_SM_BAD_ARGUMENT, "join->type"},
      {{'F', &in[0], &in[1]}, DL_SM_BAD_ARGUMENT, "join->type"},
      {{'I', nullptr, &in[1]}, DL_NULL_ARGUMENT, "join->left"},
      {{'L', &in[0], nullptr}, DL_NULL_ARGUMENT, "join->right"},
      {{'I', &in[0], &stray}, DL_SM_BAD_ARGUMENT, "join->right"},
  };
  for (const Case& c : cases) {
    dl_merge_join j = c.j;
    EXPECT_EQ(dl_merge_open(2, in, 1, &j, &out_.t, "JOIN", &st_), -1);
    EXPECT_EQ(st_.error, c.error) << c.text;
    EXPECT_STREQ(c.error == DL_NULL_ARGUMENT ? st_.msgs[0] : st_.buffer, c.text);
    EXPECT_NE(std::string(st_.location).find("dl_merge_create_join"), std::string::npos);
  }
  // A join cannot hand out rows by address.
  dl_merge_join j{'I', &in[0], &in[1]};
  int h = dl_merge_open(2, in, 1, &j, &out_.t, "JOIN", &st_);
  ASSERT_GE(h, 1) << st_.what();
  void* row = nullptr;
  dl_sm_io io{};
  io.type = DL_SM_IO_POINTER;
  io.num_rows = 1;
  io.io.pointer = &row;
  EXPECT_EQ(dl_merge_read(h, &io, &st_), DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer, "JOIN MERGE not allowed for POINTER type");
  EXPECT_EQ(dl_merge_close(h, &st_), 0);
}

// ------------------------------------------------------------ bookmarks

TEST_F(MergeJoin, BookmarkNeedsAMergeOpenedForJoin) {
  int32_t v[2] = {1, 2};
  dl_merge_input in[1] = {mrgtest::buffer_input(v, 2, &l_)};
  int h = dl_merge_open(1, in, 0, nullptr, &l_.t, "UNION ALL", &st_);
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(dl_merge_bookmark(h, 'B', 0, &st_), DL_SM_CANNOT);
  EXPECT_STREQ(st_.buffer, "Can't bookmark because FOR_JOIN not specified");
  EXPECT_EQ(dl_merge_bookmark(h + 50, 'B', 0, &st_), DL_SM_BAD_HANDLE);
  EXPECT_EQ(st_.info, h + 50);
  EXPECT_EQ(dl_merge_close(h, &st_), 0);

  h = dl_merge_open(1, in, 0, nullptr, &l_.t, "UNION ALL FOR_JOIN", &st_);
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(dl_merge_bookmark(h, 'X', 0, &st_), 0);  // not an action: nothing
  EXPECT_EQ(dl_merge_close(h, &st_), 0);
}

TEST_F(MergeJoin, PreviousKeyGivesBackTheRowsOfTheLastKey) {
  int32_t v[5] = {1, 2, 2, 3, 3};
  dl_merge_input in[1] = {mrgtest::buffer_input(v, 5, &l_)};
  int h = dl_merge_open(1, in, 0, nullptr, &l_.t, "UNION ALL FOR_JOIN", &st_);
  ASSERT_GE(h, 1) << st_.what();
  uint64_t got = 0;
  EXPECT_EQ(mrgtest::as_ints(mrgtest::read_rows(h, 3, 4, &st_, &got)),
            (std::vector<int32_t>{1, 2, 2}));
  // The consumer keeps no buffer: baseline here, then go back to key 2.
  EXPECT_EQ(dl_merge_bookmark(h, 'B', 0, &st_), 0) << st_.what();
  EXPECT_EQ(mrgtest::as_ints(mrgtest::read_rows(h, 1, 4, &st_, &got)),
            (std::vector<int32_t>{3}));
  EXPECT_EQ(dl_merge_bookmark(h, 'P', 1, &st_), 0) << st_.what();
  EXPECT_EQ(st_.count, 3u);  // 2, 2 and 3 given back
  EXPECT_EQ(mrgtest::as_ints(mrgtest::read_rows(h, 10, 4, &st_, &got)),
            (std::vector<int32_t>{2, 2, 3, 3}));
  EXPECT_EQ(dl_merge_close(h, &st_), 0);
}

TEST_F(MergeJoin, MergeQueueInputFeedsAJoinThroughItsBookmarks) {
  // R is the union of two buffers, read through a MERGE_QUEUE input; the
  // join needs its group of 2 twice for L's two 2s.
  int32_t r1[2] = {2, 4}, r2[2] = {2, 5}, l[4] = {1, 2, 2, 5};
  for (const char* inner_opts : {"UNION ALL FOR_JOIN", "UNION ALL"}) {
    dl_merge_input rin[2] = {mrgtest::buffer_input(r1, 2, &r_),
                             mrgtest::buffer_input(r2, 2, &r_)};
    int inner = dl_merge_open(2, rin, 0, nullptr, &r_.t, inner_opts, &st_);
    ASSERT_GE(inner, 1) << st_.what();
    dl_merge_input in[2] = {mrgtest::buffer_input(l, 4, &l_, lx_), {}};
    in[1].io.type = DL_SM_IO_MERGE_QUEUE;
    in[1].io.num_rows = DL_SM_IO_ALL_ROWS;
    in[1].io.io.queue = inner;
    in[1].tbl = &r_.t;
    in[1].io_xref = rx_;
    dl_merge_join j{'I', &in[0], &in[1]};
    int h = dl_merge_open(2, in, 1, &j, &out_.t, "JOIN", &st_);
    ASSERT_GE(h, 1) << st_.what();
    std::vector<Pair> rows = read_pairs(h);
    if (std::strstr(inner_opts, "FOR_JOIN")) {
      EXPECT_EQ(rows, (std::vector<Pair>{{2, 2}, {2, 2}, {2, 2}, {2, 2}, {5, 5}}));
    } else {
      EXPECT_EQ(st_.error, DL_SM_CANNOT);
      EXPECT_STREQ(st_.buffer, "Can't bookmark because FOR_JOIN not specified");
    }
    EXPECT_EQ(dl_merge_close(h, &st_), 0) << st_.what();
    EXPECT_EQ(dl_merge_close(inner, &st_), 0) << st_.what();
  }
}

}  // namespace

namespace {

// Three inputs A, B, C chained A-B, B-C; rows (a, b, c) with -1 for a
// padded side, computed by brute force from left to right.
std::vector<std::vector<int32_t>> chain_reference(char t1, char t2, const std::vector<int32_t>& a,
                                                  const std::vector<int32_t>& b,
                                                  const std::vector<int32_t>& c) {
  std::vector<std::vector<int32_t>> ab, out;
  for (int32_t x : a) {
    bool hit = false;
    for (int32_t y : b)
      if (x == y) {
        ab.push_back({x, y});
        hit = true;
      }
    if (!hit && t1 == 'L') ab.push_back({x, -1});
  }
  for (const auto& r : ab) {
    bool hit = false;
    if (r[1] != -1)
      for (int32_t z : c)
        if (r[1] == z) {
          out.push_back({r[0], r[1], z});
          hit = true;
        }
    if (!hit && t2 == 'L') out.push_back({r[0], r[1], -1});
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MergeJoinChain, SmallChainsAgreeWithBruteForce) {
  MTbl t({{"K", DL_DT_INTEGER, 4}}, {0});
  MTbl out({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}, {"C", DL_DT_INTEGER, 4}}, {});
  dl::Col* x[3][3] = {{&t.t.cols[0], nullptr, nullptr},
                      {nullptr, &t.t.cols[0], nullptr},
                      {nullptr, nullptr, &t.t.cols[0]}};
  uint32_t seed = 7;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
  };
  int failures = 0;
  for (int round = 0; round < 400 && failures < 3; ++round) {
    std::vector<int32_t> v[3];
    for (auto& in : v) {
      int n = rnd(6);
      for (int i = 0; i < n; ++i) in.push_back(rnd(4));
      std::sort(in.begin(), in.end());
      in.reserve(1);
    }
    for (char t1 : {'I', 'L'}) {
      for (char t2 : {'I', 'L'}) {
        dl_merge_input in[3];
        for (int i = 0; i < 3; ++i) in[i] = mrgtest::buffer_input(v[i].data(), v[i].size(), &t, x[i]);
        dl_merge_join j[2] = {{t1, &in[0], &in[1]}, {t2, &in[1], &in[2]}};
        dl::Status st(0);
        int h = dl_merge_open(3, in, 2, j, &out.t, "JOIN", &st);
        ASSERT_GE(h, 1) << st.what();
        std::vector<int32_t> buf(3 * 256);
        std::vector<dl_tbl_ni_t> ni[3];
        dl_tbl_ni_t* nis[3];
        for (int i = 0; i < 3; ++i) {
          ni[i].assign(256, 0);
          nis[i] = ni[i].data();
        }
        dl_sm_io io = mrgtest::buffer_output(buf.data(), 256);
        io.null_indicators = nis;
        dl_merge_read(h, &io, &st);
        std::vector<std::vector<int32_t>> got;
        for (uint64_t r = 0; r < (st.error ? 0 : st.count); ++r) {
          std::vector<int32_t> row;
          for (int i = 0; i < 3; ++i) row.push_back(ni[i][r] == -1 ? -1 : buf[3 * r + i]);
          got.push_back(row);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(dl_merge_close(h, &st), 0);
        auto want = chain_reference(t1, t2, v[0], v[1], v[2]);
        if (got != want) {
          ++failures;
          auto text = [](const std::vector<int32_t>& s) {
            std::string o;
            for (int32_t k : s) o += std::to_string(k) + " ";
            return o;
          };
          ADD_FAILURE() << t1 << t2 << " A: " << text(v[0]) << "B: " << text(v[1])
                        << "C: " << text(v[2]) << "got " << got.size() << " rows, want "
                        << want.size();
        }
      }
    }
  }
}

}  // namespace

namespace {

// ------------------------------------------------------------ traces

std::string self_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Run by MergeTrace below in a child whose environment switches every trace
// of the module on: a join whose unique right side is swapped, a FOR_JOIN
// union read back through a bookmark, an interrupt-free read of each kind.
TEST(MergeTraceRole, JoinAndUnionWithEveryTraceOn) {
  if (!std::getenv("DL_MRG_TEST_ROLE")) GTEST_SKIP() << "started by MergeTrace only";
  MTbl l({{"LK", DL_DT_INTEGER, 4}}, {0}), r({{"RK", DL_DT_INTEGER, 4}}, {0});
  MTbl out({{"LK", DL_DT_INTEGER, 4}, {"RK", DL_DT_INTEGER, 4}}, {});
  dl::Col* lx[2] = {&l.t.cols[0], nullptr};
  dl::Col* rx[2] = {nullptr, &r.t.cols[0]};
  int32_t lv[3] = {1, 1, 2}, rv[2] = {1, 2};
  dl_merge_input in[2] = {mrgtest::buffer_input(lv, 3, &l, lx),
                          mrgtest::buffer_input(rv, 2, &r, rx)};
  in[1].uniquekey = 1;
  dl_merge_join j{'I', &in[0], &in[1]};
  dl::Status st(0);
  int h = dl_merge_open(2, in, 1, &j, &out.t, "JOIN", &st);
  ASSERT_GE(h, 1) << st.what();
  std::vector<int32_t> buf(20);
  dl_sm_io io = mrgtest::buffer_output(buf.data(), 10);
  EXPECT_EQ(dl_merge_read(h, &io, &st), 0) << st.what();
  EXPECT_EQ(st.count, 3u);
  EXPECT_EQ(dl_merge_rewind(h, &st), 0) << st.what();
  EXPECT_EQ(dl_merge_close(h, &st), 0) << st.what();

  dl_merge_input u[1] = {mrgtest::buffer_input(lv, 3, &l)};
  h = dl_merge_open(1, u, 0, nullptr, &l.t, "UNION ALL FOR_JOIN", &st);
  ASSERT_GE(h, 1) << st.what();
  uint64_t got = 0;
  mrgtest::read_rows(h, 2, 4, &st, &got);
  EXPECT_EQ(dl_merge_bookmark(h, 'B', 0, &st), 0) << st.what();
  EXPECT_EQ(dl_merge_bookmark(h, 'P', 5, &st), 0) << st.what();
  dl_sm_stats stats{};
  EXPECT_EQ(dl_merge_stats(h, &stats, &st), 0);
  EXPECT_EQ(dl_merge_close(h, &st), 0) << st.what();
  std::printf("ROLE DONE\n");
}

TEST_F(MergeJoin, TracesAndProgressLinesOfAMerge) {
  std::string trace = at("merge.trc"), progress = at("progress.txt");
  std::vector<std::string> env = dltest::sanitizer_env();
  env.push_back("DL_MRG_TEST_ROLE=1");
  env.push_back("DL_SORT_DEBUG=PARMS DEBUG CTRLBLKS");
  env.push_back("DL_SORT_PROGRESS=" + progress);
  env.push_back("DL_TRACE_FILE=" + trace);
  std::string exe = self_exe();
  dltest::ChildResult r =
      dltest::run_child(exe, {exe, "--gtest_filter=MergeTraceRole.*"}, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("ROLE DONE"), std::string::npos) << r.out;
  std::string t = dltest::read_file(trace);
  for (const char* line : {"-> dl_merge_open: [2] [] [1] [] [] [JOIN] []",
                           "dl_merge_create_join: Left:             1",
                           "dl_merge_create_join: Right:            0",
                           "dl_merge_create_segment: Uniquekey:        Yes",
                           "<- dl_merge_read: [", "dl_merge_new_key: handle:",
                           "dl_merge_bookmark: type: PREVKEY", "dl_merge_bookmark: WARNING: row != sm->prev_key.row",
                           "<- dl_merge_close: ["})
    EXPECT_NE(t.find(line), std::string::npos) << line;
  std::string p = dltest::read_file(progress);
  for (const char* line : {"Merge information", "Type: JOIN, Segments: 2, Rows: 5, Use one memcmp:",
                           "Opts: ALL", "Type: UNION, Segments: 1, Rows: 3", "Opts: ALL,FOR_JOIN"})
    EXPECT_NE(p.find(line), std::string::npos) << line << "\n" << p;
}

}  // namespace
