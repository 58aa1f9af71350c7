// Merge engine: opening (arguments, option words, handles, the tree), the set
// operations UNION, INTERSECT and EXCEPT over file inputs, reading in chunks
// with SKIP and EVERY, rewinding, statistics, and an interrupt by SIGINT.

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlsignal.h"
#include "dlsort.h"
#include "dlsortmrg_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using mrgtest::MTbl;

class MergeSets : public dltest::TempDirTest {
 protected:
  MergeSets() : tbl_({{"K", DL_DT_INTEGER, 4}}, {0}) {}

  // One FILE input per list of keys, known row counts.
  std::vector<dl_merge_input> inputs(const std::vector<std::vector<int32_t>>& lists,
                                     bool known = true) {
    std::vector<dl_merge_input> in;
    for (size_t i = 0; i < lists.size(); ++i) {
      std::string p = at("in" + std::to_string(i) + "_" + std::to_string(files_++));
      mrgtest::write_bytes(p, lists[i].data(), lists[i].size() * 4);
      in.push_back(mrgtest::file_input(p, &tbl_, known ? lists[i].size() : DL_SM_IO_ALL_ROWS));
    }
    return in;
  }
  int open(const std::vector<std::vector<int32_t>>& lists, const char* options,
           bool known = true) {
    in_ = inputs(lists, known);
    return dl_merge_open(static_cast<int>(in_.size()), in_.data(), 0, nullptr, &tbl_.t, options,
                         &st_);
  }
  // All rows of the merge, read in one call.
  std::vector<int32_t> all(int h, uint64_t cap = 64) {
    uint64_t got = 0;
    return mrgtest::as_ints(mrgtest::read_rows(h, cap, 4, &st_, &got));
  }
  void close(int h) { EXPECT_EQ(dl_merge_close(h, &st_), 0) << st_.what(); }

  MTbl tbl_;
  std::vector<dl_merge_input> in_;
  dl::Status st_{0};
  int files_ = 0;
};

// ------------------------------------------------------------ set operations

TEST_F(MergeSets, UnionAllKeepsInputOrderForEqualKeysAndUnionDropsDuplicates) {
  // The second input's 3 comes last: tell the inputs apart by a payload.
  MTbl two({{"K", DL_DT_INTEGER, 4}, {"SRC", DL_DT_INTEGER, 4}}, {0});
  std::vector<int32_t> a = {1, 10, 3, 10}, b = {2, 20, 3, 20};
  mrgtest::write_bytes(at("a"), a.data(), a.size() * 4);
  mrgtest::write_bytes(at("b"), b.data(), b.size() * 4);
  dl_merge_input in[2] = {mrgtest::file_input(at("a"), &two, 2),
                          mrgtest::file_input(at("b"), &two, 2)};
  int h = dl_merge_open(2, in, 0, nullptr, &two.t, "UNION ALL", &st_);
  ASSERT_GE(h, 1) << st_.what();
  uint64_t got = 0;
  auto rows = mrgtest::as_ints(mrgtest::read_rows(h, 10, 8, &st_, &got));
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 10, 2, 20, 3, 10, 3, 20}));
  close(h);

  h = open({{1, 3}, {2, 3}}, "UNION");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(all(h), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(st_.data64[3], 1);  // the second 3, dropped as a duplicate
  close(h);
}

TEST_F(MergeSets, SetOperationResults) {
  struct Case {
    const char* options;
    std::vector<std::vector<int32_t>> in;
    std::vector<int32_t> out;
  } cases[] = {
      {"INTERSECT ALL", {{1, 1, 2}, {1, 1, 1}}, {1, 1}},
      {"INTERSECT", {{1, 1, 2}, {1, 1, 1}}, {1}},
      {"INTERSECT ALL", {{1, 2}, {}}, {}},
      {"INTERSECT", {{1, 2, 3, 5}, {2, 3, 5}, {0, 3, 5, 7}}, {3, 5}},
      {"EXCEPT ALL", {{1, 1, 2}, {1}}, {1, 2}},
      {"EXCEPT", {{1, 1, 2}, {1}}, {2}},
      {"EXCEPT", {{1, 2}, {}}, {1, 2}},
      {"EXCEPT ALL", {{1, 2, 2, 2, 4}, {2, 3, 4, 4}}, {1, 2, 2}},
      {"UNION", {{1, 1, 4}, {}, {2, 4, 4, 9}}, {1, 2, 4, 9}},
      {"UNION ALL", {{5}, {1, 9}, {2}, {3}, {4}}, {1, 2, 3, 4, 5, 9}},
  };
  for (const Case& c : cases) {
    for (bool known : {true, false}) {
      int h = open(c.in, c.options, known);
      ASSERT_GE(h, 1) << c.options << ": " << st_.what();
      EXPECT_EQ(all(h), c.out) << c.options << (known ? " known counts" : " unknown counts");
      close(h);
    }
  }
}

TEST_F(MergeSets, NullKeysOrderFirstAscendingLastDescendingAndMatchEachOther) {
  for (char dir : {'A', 'D'}) {
    MTbl t({{"K", DL_DT_INTEGER, 4}}, {0}, true, dir);
    size_t rl = static_cast<size_t>(t.reclen());  // null-indicator byte, then K
    auto row = [&](bool null, int32_t k) {
      std::string r(rl, '\0');
      if (null) r[t.t.null_ind_offset] = 1;
      else std::memcpy(&r[static_cast<size_t>(t.t.cols[0].offset)], &k, 4);
      return r;
    };
    // Rows as text: "N" for NULL (whatever bytes the field holds), else K.
    auto decode = [&](const std::vector<char>& bytes) {
      std::string out;
      for (size_t i = 0; i + rl <= bytes.size(); i += rl) {
        if (DL_TBL_GET_NI(&bytes[i] + t.t.null_ind_offset, 0)) {
          out += "N ";
          continue;
        }
        int32_t k = 0;
        std::memcpy(&k, &bytes[i] + t.t.cols[0].offset, 4);
        out += std::to_string(k) + " ";
      }
      return out;
    };
    std::string a = dir == 'A' ? row(true, 0) + row(false, 5) : row(false, 5) + row(true, 0);
    std::string b = dir == 'A' ? row(true, 0) + row(false, 7) : row(false, 7) + row(true, 0);
    struct Case {
      const char* op;
      const char* asc;
      const char* desc;
    } cases[] = {{"UNION ALL", "N N 5 7 ", "7 5 N N "}, {"INTERSECT", "N ", "N "},
                 {"EXCEPT", "5 ", "5 "}};
    for (const Case& c : cases) {
      dl_merge_input in[2] = {mrgtest::buffer_input(&a[0], 2, &t),
                              mrgtest::buffer_input(&b[0], 2, &t)};
      int h = dl_merge_open(2, in, 0, nullptr, &t.t, c.op, &st_);
      ASSERT_GE(h, 1) << st_.what();
      uint64_t got = 0;
      EXPECT_EQ(decode(mrgtest::read_rows(h, 8, static_cast<int>(rl), &st_, &got)),
                dir == 'A' ? c.asc : c.desc)
          << c.op << " direction " << dir;
      close(h);
    }
  }
}

TEST_F(MergeSets, ConcatenationWithoutKeysAndReverse) {
  MTbl nokey({{"V", DL_DT_INTEGER, 4}}, {});
  std::vector<int32_t> a = {11, 12}, b = {21};
  for (const char* op : {"UNION ALL", "UNION ALL REVERSE"}) {
    dl_merge_input in[2] = {mrgtest::buffer_input(a.data(), 2, &nokey),
                            mrgtest::buffer_input(b.data(), 1, &nokey)};
    int h = dl_merge_open(2, in, 0, nullptr, &nokey.t, op, &st_);
    ASSERT_GE(h, 1) << st_.what();
    std::vector<int32_t> want = std::strlen(op) > 9 ? std::vector<int32_t>{21, 11, 12}
                                                     : std::vector<int32_t>{11, 12, 21};
    EXPECT_EQ(all(h), want) << op;
    close(h);
  }
}

// ------------------------------------------------------------ reading

TEST_F(MergeSets, ShortReadWarnsThenTheNextReadFails) {
  int h = open({{1, 3}, {2, 3}}, "UNION ALL");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(st_.error, 0);
  EXPECT_EQ(all(h, 10), (std::vector<int32_t>{1, 2, 3, 3}));
  EXPECT_EQ(st_.error, 0);
  EXPECT_EQ(st_.warn, DL_RAND_EXHAUSTED);
  EXPECT_EQ(st_.data[1], 1);
  EXPECT_EQ(st_.count, 4u);
  EXPECT_EQ(st_.bufflen, 16u);
  EXPECT_EQ(st_.data64[1], 4);
  EXPECT_TRUE(all(h, 10).empty());
  EXPECT_EQ(st_.error, DL_RAND_EXHAUSTED);
  // All rows asked for always ends with the warning.
  std::vector<int32_t> buf(4);
  dl_sm_io io = mrgtest::buffer_output(buf.data(), DL_SM_IO_ALL_ROWS);
  EXPECT_EQ(dl_merge_rewind(h, &st_), 0) << st_.what();
  EXPECT_EQ(dl_merge_read(h, &io, &st_), 0) << st_.what();
  EXPECT_EQ(st_.warn, DL_RAND_EXHAUSTED);
  EXPECT_EQ(buf, (std::vector<int32_t>{1, 2, 3, 3}));
  close(h);
}

TEST_F(MergeSets, ChunksOfRowsSkipEveryAndRewind) {
  int h = open({{1, 3, 5}, {2, 4, 6}}, "UNION ALL");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(dl_merge_rewind(h, &st_), 0) << st_.what();  // never read: nothing to do
  EXPECT_EQ(all(h, 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(st_.warn, 0);
  EXPECT_EQ(st_.data[1], 0);
  EXPECT_EQ(all(h, 3), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(dl_merge_rewind(h, &st_), 0) << st_.what();
  EXPECT_EQ(st_.count, 0u);
  EXPECT_EQ(all(h, 10), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  close(h);

  struct Case {
    const char* options;
    std::vector<int32_t> out;
    int64_t skipped;
  } cases[] = {
      {"SKIP=3", {4, 5}, 3},
      {"SKIP", {2, 3, 4, 5}, 1},
      {"SKIP=0", {1, 2, 3, 4, 5}, 0},
      {"EVERY=2", {1, 3, 5}, 2},
  };
  for (const Case& c : cases) {
    h = open({{1, 3, 5}, {2, 4}}, "UNION ALL");
    ASSERT_GE(h, 1) << st_.what();
    std::vector<int32_t> buf(10);
    dl_sm_io io = mrgtest::buffer_output(buf.data(), 10);
    std::snprintf(io.options, sizeof io.options, "%s", c.options);
    EXPECT_EQ(dl_merge_read(h, &io, &st_), 0) << c.options << ": " << st_.what();
    buf.resize(st_.count);
    EXPECT_EQ(buf, c.out) << c.options;
    EXPECT_EQ(st_.data64[3], c.skipped) << c.options;
    close(h);
  }
}

TEST_F(MergeSets, PointerOutputHandsOutRowsByAddress) {
  for (const char* op : {"UNION ALL", "UNION"}) {
    int h = open({{1, 3, 3}, {2, 4}}, op);
    ASSERT_GE(h, 1) << st_.what();
    std::vector<int32_t> seen;
    for (;;) {
      void* row = nullptr;
      dl_sm_io io{};
      io.type = DL_SM_IO_POINTER;
      io.num_rows = 1;
      io.io.pointer = &row;
      if (dl_merge_read(h, &io, &st_)) break;
      ASSERT_NE(row, nullptr);
      int32_t v;
      std::memcpy(&v, row, 4);
      seen.push_back(v);
    }
    EXPECT_EQ(st_.error, DL_RAND_EXHAUSTED);
    std::vector<int32_t> want = std::strcmp(op, "UNION") ? std::vector<int32_t>{1, 2, 3, 3, 4}
                                                         : std::vector<int32_t>{1, 2, 3, 4};
    EXPECT_EQ(seen, want) << op;
    close(h);
  }
}

TEST_F(MergeSets, OutputToFileAndStatistics) {
  int h = open({{1, 4}, {2, 3}}, "UNION ALL");
  ASSERT_GE(h, 1) << st_.what();
  dl_sm_io io{};
  io.type = DL_SM_IO_FILE;
  io.num_rows = DL_SM_IO_ALL_ROWS;
  std::snprintf(io.io.filename, sizeof io.io.filename, "%s", at("out").c_str());
  EXPECT_EQ(dl_merge_read(h, &io, &st_), 0) << st_.what();
  EXPECT_EQ(st_.count, 4u);
  std::string bytes = dltest::read_file(at("out"));
  ASSERT_EQ(bytes.size(), 16u);
  std::vector<int32_t> v(4);
  std::memcpy(v.data(), bytes.data(), 16);
  EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3, 4}));
  dl_sm_stats stats{};
  EXPECT_EQ(dl_merge_stats(h, &stats, &st_), 0) << st_.what();
  EXPECT_EQ(stats.num_rows_input, 4u);
  EXPECT_EQ(stats.num_rows_output, 4u);
  EXPECT_EQ(stats.num_rows_skipped, 0u);
  EXPECT_GE(stats.total, 0.0);
  close(h);
}

TEST_F(MergeSets, RoutineInputThatPromisedMoreRowsEndsWith10005) {
  struct Src {
    int calls = 0;
  } src;
  auto routine = [](void* rows, int num_rows, void* user, int mode, dl_status_t* st) -> int {
    auto* s = static_cast<Src*>(user);
    st->count = 0;
    if (mode != 0) return 0;
    int32_t* r = static_cast<int32_t*>(rows);
    int n = 0;
    while (n < num_rows && s->calls < 4) r[n++] = ++s->calls;
    st->count = static_cast<uint64_t>(n);
    return 0;
  };
  dl_merge_input in[1] = {};
  in[0].io.type = DL_SM_IO_ROUTINE;
  in[0].io.num_rows = 10;
  in[0].io.io.routine.routine = routine;
  in[0].io.io.routine.max_rows = 100;
  in[0].io.io.routine.user = &src;
  in[0].tbl = &tbl_.t;
  int h = dl_merge_open(1, in, 0, nullptr, &tbl_.t, "UNION ALL", &st_);
  ASSERT_GE(h, 1) << st_.what();
  all(h, 20);
  EXPECT_EQ(st_.error, DL_SM_SHORT_INPUT);
  EXPECT_EQ(st_.data64[0], 10);
  EXPECT_EQ(st_.data64[1], 4);
  close(h);
}

// ------------------------------------------------------------ opening

TEST_F(MergeSets, OpenFailures) {
  struct Case {
    const char* options;
    int inputs;
    int error;
    const char* text;  // buffer, or msgs[0] / msgs[1] joined by '|'
  } cases[] = {
      {"ALL", 2, 0, nullptr},                    // none of the type group
      {"UNION EXCEPT", 2, 0, nullptr},           // a group conflict (parser's number)
      {"JOIN DISTINCT", 2, DL_OPT_GROUP_CONFLICT, "JOIN|DISTINCT"},
      {"JOIN FOR_JOIN", 2, DL_OPT_GROUP_CONFLICT, "JOIN|FOR_JOIN"},
      {"UNION FOR_JOIN NO_REWIND", 2, DL_OPT_GROUP_CONFLICT, "FOR_JOIN|NO_REWIND"},
      {"UNION ALL REVERSE", 2, DL_MERGE_REVERSE_KEYS, "REVERSE w/ keys"},
      {"EXCEPT", 3, DL_SM_BAD_ARGUMENT, "must have two inputs for EXCEPT"},
      {"JOIN", 1, DL_SM_BAD_ARGUMENT, "must have at least two inputs for JOIN"},
      {"JOIN", 3, DL_SM_BAD_ARGUMENT, "num_joins != num_inputs - 1 for JOIN"},
      {"UNION IO_SIZE=0", 2, DL_OPT_BAD_SYNTAX, "IO_SIZE|0"},
      {"UNION IO_SIZE=3G", 2, DL_OPT_BAD_SYNTAX, "IO_SIZE|3G"},
      {"UNION NOSUCHWORD", 2, DL_OPT_UNKNOWN_OPTION, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(c.inputs), {1});
    in_ = inputs(lists);
    dl_merge_join j{'I', &in_[0], &in_[0]};
    EXPECT_EQ(dl_merge_open(c.inputs, in_.data(), 1, &j, &tbl_.t, c.options, &st_), -1)
        << c.options;
    if (c.error) {
      EXPECT_EQ(st_.error, c.error) << c.options << ": " << st_.what();
    } else {
      EXPECT_NE(st_.error, 0) << c.options;
    }
    if (c.text && std::strchr(c.text, '|')) {
      std::string t = std::string(st_.msgs[0]) + "|" + st_.msgs[1];
      EXPECT_EQ(t, c.text) << c.options;
    } else if (c.text) {
      EXPECT_STREQ(st_.buffer, c.text) << c.options;
    }
    EXPECT_NE(std::string(st_.location).find("dl_merge_open"), std::string::npos)
        << c.options << ": " << st_.location;
  }
  // REVERSE needs UNION and ALL, over inputs without keys.
  MTbl nokey({{"V", DL_DT_INTEGER, 4}}, {});
  int32_t v = 1;
  for (auto c : {std::make_pair("UNION REVERSE", "ALL"),
                 std::make_pair("INTERSECT ALL REVERSE", "UNION")}) {
    dl_merge_input in[1] = {mrgtest::buffer_input(&v, 1, &nokey)};
    EXPECT_EQ(dl_merge_open(1, in, 0, nullptr, &nokey.t, c.first, &st_), -1);
    EXPECT_EQ(st_.error, DL_OPT_REQUIRES) << c.first;
    EXPECT_STREQ(st_.msgs[0], "REVERSE");
    EXPECT_STREQ(st_.msgs[1], c.second);
  }
}

TEST_F(MergeSets, ArgumentsAndAnOptionListLongerThan256CharactersAreRefused) {
  in_ = inputs({{1}, {2}});
  std::string longer = "UNION ALL" + std::string(291, ' ');
  ASSERT_EQ(longer.size(), 300u);
  EXPECT_EQ(dl_merge_open(2, in_.data(), 0, nullptr, &tbl_.t, longer.c_str(), &st_), -1);
  EXPECT_EQ(st_.error, DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st_.data[0], 300);
  EXPECT_EQ(st_.data[1], 256);

  EXPECT_EQ(dl_merge_open(-1, in_.data(), 0, nullptr, &tbl_.t, "UNION", &st_), -1);
  EXPECT_EQ(st_.error, DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer, "num inputs");
  struct Null {
    dl_merge_input* in;
    dl::Tbl* out;
    const char* options;
    const char* name;
  } nulls[] = {{nullptr, &tbl_.t, "UNION", "inputs"},
               {in_.data(), nullptr, "UNION", "out_tbl"},
               {in_.data(), &tbl_.t, nullptr, "options"}};
  for (const Null& n : nulls) {
    EXPECT_EQ(dl_merge_open(2, n.in, 0, nullptr, n.out, n.options, &st_), -1);
    EXPECT_EQ(st_.error, DL_NULL_ARGUMENT);
    EXPECT_STREQ(st_.msgs[0], n.name);
    EXPECT_STREQ(st_.msgs[1], "dl_merge_open");
  }
  EXPECT_EQ(dl_merge_open(2, in_.data(), 1, nullptr, &tbl_.t, "JOIN", &st_), -1);
  EXPECT_STREQ(st_.msgs[0], "joins");
}

TEST_F(MergeSets, KeysOfTheInputsMustAgree) {
  MTbl two_asc({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}}, {0, 1}, false, 'A');
  MTbl two_desc({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}}, {0, 1}, false, 'A');
  two_desc.t.keys[1].direction = 'D';
  MTbl one({{"A", DL_DT_INTEGER, 4}, {"B", DL_DT_INTEGER, 4}}, {0});
  int32_t r[2] = {1, 2};
  dl_merge_input in[2] = {mrgtest::buffer_input(r, 1, &two_asc),
                          mrgtest::buffer_input(r, 1, &two_desc)};
  EXPECT_EQ(dl_merge_open(2, in, 0, nullptr, &two_asc.t, "UNION", &st_), -1);
  EXPECT_STREQ(st_.buffer, "key attributes don't match");
  // A sort's own merge reads segments of one layout and checks nothing.
  int h = dl_merge_open(2, in, 0, nullptr, &two_asc.t, "UNION $SORT_HANDLE=3", &st_);
  EXPECT_GE(h, 1) << st_.what();
  if (h >= 1) close(h);
  in[1] = mrgtest::buffer_input(r, 1, &one);
  EXPECT_EQ(dl_merge_open(2, in, 0, nullptr, &two_asc.t, "UNION", &st_), -1);
  EXPECT_STREQ(st_.buffer, "num_keys don't match");
  // Without a cross reference the input must have the output's columns.
  in[1] = mrgtest::buffer_input(r, 1, &tbl_);
  EXPECT_EQ(dl_merge_open(2, in, 0, nullptr, &two_asc.t, "UNION", &st_), -1);
  EXPECT_EQ(st_.error, DL_SM_BAD_ARGUMENT);
  EXPECT_STREQ(st_.buffer,
               "input->io_xref == NULL and input->tbl->num_cols != m->out_tbl->num_cols");
}

TEST_F(MergeSets, RowCountsAtOpenAndEmptyInputs) {
  int h = open({{1, 2}, {}, {3, 4, 5, 6, 7}}, "UNION ALL");
  ASSERT_GE(h, 1) << st_.what();
  dl_sm_stats stats{};
  EXPECT_EQ(dl_merge_stats(h, &stats, &st_), 0);
  EXPECT_EQ(stats.num_rows_input, 7u);
  close(h);
  h = open({{}, {}}, "UNION ALL");
  ASSERT_GE(h, 1) << st_.what();
  dl_merge* m = nullptr;
  ASSERT_EQ(dl_merge_get_handle(h, &m, "test", &st_), 0);
  EXPECT_EQ(m->sm.empty, 1);
  EXPECT_TRUE(all(h).empty());
  EXPECT_EQ(st_.error, DL_RAND_EXHAUSTED);
  close(h);
}

TEST_F(MergeSets, TreeOfFiveInputsHasFourLevelsAndElevenNodes) {
  int h = open({{5}, {4}, {3}, {2}, {1}}, "UNION ALL");
  ASSERT_GE(h, 1) << st_.what();
  EXPECT_EQ(all(h), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  dl_merge* m = nullptr;
  ASSERT_EQ(dl_merge_get_handle(h, &m, "test", &st_), 0);
  EXPECT_EQ(m->num_levels, 4);
  EXPECT_EQ(m->num_cmps, 11);
  int widths[4] = {5, 3, 2, 1};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m->levels[k].num_cmps, widths[k]);
  close(h);
  // Powers of two are where a floating-point logarithm goes wrong.
  for (int n : {1, 2, 4, 8, 16}) {
    h = open(std::vector<std::vector<int32_t>>(static_cast<size_t>(n), {1}), "UNION ALL");
    ASSERT_GE(h, 1) << st_.what();
    all(h);
    ASSERT_EQ(dl_merge_get_handle(h, &m, "test", &st_), 0);
    int levels = 1;
    for (int w = n; w > 1; w /= 2) ++levels;
    EXPECT_EQ(m->num_levels, levels) << n << " inputs";
    close(h);
  }
}

TEST_F(MergeSets, HandlesAreReusedAndTheTableGrows) {
  std::vector<int> hs;
  for (int i = 0; i < 9; ++i) {
    int h = open({{1}}, "UNION ALL");
    ASSERT_GE(h, 1) << st_.what();
    hs.push_back(h);
  }
  EXPECT_GE(Dl_avail_merges, 16);
  int first = hs[0];
  close(first);
  int again = open({{1}}, "UNION ALL");
  EXPECT_EQ(again, first);
  hs[0] = again;
  for (int h : hs) close(h);
  EXPECT_EQ(dl_merge_close(first, &st_), DL_SM_BAD_HANDLE);
  EXPECT_EQ(st_.info, first);
  EXPECT_NE(std::string(st_.location).find("dl_merge_close"), std::string::npos);
  for (int bad : {0, -1, 100000}) {
    dl_sm_io io = mrgtest::buffer_output(nullptr, 1);
    EXPECT_EQ(dl_merge_read(bad, &io, &st_), DL_SM_BAD_HANDLE);
    EXPECT_EQ(st_.info, bad);
  }
}

TEST_F(MergeSets, IoSizeSetsTheOutputTransferSize) {
  MTbl wide({{"K", DL_DT_CHARACTER, 300}}, {0});
  std::string row(300, 'x');
  struct Case {
    const char* options;
    int out_size;
  } cases[] = {{"UNION IO_SIZE=10000", 9900}, {"UNION IO_SIZE=100", 300}, {"UNION", 3900}};
  for (const Case& c : cases) {
    dl_merge_input in[1] = {mrgtest::buffer_input(&row[0], 1, &wide)};
    int h = dl_merge_open(1, in, 0, nullptr, &wide.t, c.options, &st_);
    ASSERT_GE(h, 1) << st_.what();
    dl_merge* m = nullptr;
    ASSERT_EQ(dl_merge_get_handle(h, &m, "test", &st_), 0);
    EXPECT_EQ(m->out_size, c.out_size) << c.options;
    close(h);
  }
}

TEST_F(MergeSets, TranslationTableComesFromTheReservedArea) {
  MTbl chr({{"C", DL_DT_CHARACTER, 1}}, {0});
  char a = 'a', b = 'A';
  dl_merge_input in[2] = {mrgtest::buffer_input(&a, 1, &chr), mrgtest::buffer_input(&b, 1, &chr)};
  for (int i = 0; i < 256; ++i) st_.reserved[i] = static_cast<char>(i);
  st_.reserved['a'] = 'A';
  int h = dl_merge_open(2, in, 0, nullptr, &chr.t, "UNION TRANSLATE", &st_);
  ASSERT_GE(h, 1) << st_.what();
  uint64_t got = 0;
  auto out = mrgtest::read_rows(h, 4, 1, &st_, &got);
  EXPECT_EQ(std::string(out.begin(), out.end()), "A");
  close(h);
}

TEST(MergeTokens, TypeAndJoinNames) {
  EXPECT_EQ(dl_merge_type_number("union"), 'U');
  EXPECT_EQ(dl_merge_type_number("Intersect"), 'I');
  EXPECT_EQ(dl_merge_type_number("EXCEPT"), 'E');
  EXPECT_EQ(dl_merge_type_number("JOIN"), 'J');
  EXPECT_EQ(dl_merge_type_number("MINUS"), -1);
  EXPECT_STREQ(dl_merge_type_token('E'), "EXCEPT");
  EXPECT_STREQ(dl_merge_type_token('X'), "UNKNOWN");
  EXPECT_EQ(dl_merge_join_number("left outer"), 'L');
  EXPECT_EQ(dl_merge_join_number("LEFT"), 'L');
  EXPECT_EQ(dl_merge_join_number("RIGHT OUTER"), 'R');
  EXPECT_EQ(dl_merge_join_number("full"), 'F');
  EXPECT_EQ(dl_merge_join_number("inner"), 'I');
  EXPECT_EQ(dl_merge_join_number("OUTER"), -1);
  EXPECT_STREQ(dl_merge_join_token('L'), "LEFT OUTER");
  EXPECT_STREQ(dl_merge_join_token('F'), "FULL OUTER");
  EXPECT_STREQ(dl_merge_join_token(0), "UNKNOWN");
}

// ------------------------------------------------------------ interrupt

struct Endless {
  int32_t next = 0;
  int step = 1;
  bool signalled = false;
};

int endless_rows(void* rows, int num_rows, void* user, int mode, dl_status_t* st) {
  auto* e = static_cast<Endless*>(user);
  st->count = 0;
  if (mode != 0) return 0;
  auto* r = static_cast<int32_t*>(rows);
  for (int i = 0; i < num_rows; ++i) r[i] = (e->next += e->step);
  st->count = static_cast<uint64_t>(num_rows);
  if (!e->signalled) {
    e->signalled = true;
    kill(getpid(), SIGINT);  // as a terminal would
    usleep(100000);          // the signal thread records it meanwhile
  }
  return 0;
}

TEST_F(MergeSets, SigintDuringALargeUnionEndsTheReadWithUserInterrupt) {
  dltest::in_child([&] {
    dl::Status st(0);
    dl_sig_create_signal_thread();  // a forked child starts without one
    ASSERT_EQ(0, dl_sys_arm_interrupt());
    Endless a, b;
    b.next = 1;
    b.step = 2;
    a.step = 2;
    dl_merge_input in[2] = {};
    for (int i = 0; i < 2; ++i) {
      in[i].io.type = DL_SM_IO_ROUTINE;
      in[i].io.num_rows = DL_SM_IO_ALL_ROWS;
      in[i].io.io.routine.routine = endless_rows;
      in[i].io.io.routine.max_rows = 1000;
      in[i].io.io.routine.user = i ? &b : &a;
      in[i].tbl = &tbl_.t;
    }
    int h = dl_merge_open(2, in, 0, nullptr, &tbl_.t, "UNION", &st);
    ASSERT_GE(h, 1) << st.what();
    dl_sm_io io{};
    io.type = DL_SM_IO_DISCARD;
    io.num_rows = 100000000;
    EXPECT_EQ(dl_merge_read(h, &io, &st), DL_USER_INTERRUPT) << st.what();
    EXPECT_EQ(st.info, 4);
    EXPECT_EQ(st.buffer[0], '\0');
    dl_sys_disarm_interrupt();
    dl::Status cst(0);
    EXPECT_EQ(dl_merge_close(h, &cst), 0) << cst.what();
  });
}

}  // namespace
