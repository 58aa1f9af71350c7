// Statistics files: layout, reopening, damaged and foreign files, option
// checks, read-only and static stores, mapped writers in several processes
// (also ended by signals), private-copy writers and their merge.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "dlsignal.h"
#include "dlstats.h"
#include "dlstats_fixture.h"
#include "fixtures/dlchild.h"

namespace {

using dltest::TestDb;

class StatsFile : public dltest::TempDirTest {
 protected:
  // Opens `name` with `options`; the views of table `t` and its index `i`.
  int open(dl::FileStats* s, const std::string& name, const char* options) {
    return s->open(name.c_str(), options, nullptr, nullptr, nullptr, &st_);
  }
  dl::IdxStats* index_view(dl::FileStats* s, int t, int i) {
    dl::TblStats* tv = nullptr;
    dl::IdxStats* iv = nullptr;
    EXPECT_EQ(s->get_tbl(t, 0, 0, hid_, &tv, &st_), 0) << st_.what();
    if (tv) {
      EXPECT_EQ(tv->get_idx(i, hid_, &iv, &st_), 0) << st_.what();
    }
    return iv;
  }
  dl::TblStats* table_view(dl::FileStats* s, int t) {
    dl::TblStats* tv = nullptr;
    EXPECT_EQ(s->get_tbl(t, 0, 0, hid_, &tv, &st_), 0) << st_.what();
    return tv;
  }
  void SetUp() override { hid_ = dl_mem_new_handle("", "ST"); }
  void TearDown() override { dl_mem_del_handle(hid_); }

  TestDb tdb_{dltest::two_tables()};
  dl::Status st_{0};
  int hid_ = 0;
};

TEST_F(StatsFile, LayoutOfANewFile) {
  std::string name = dltest::make_file(dir_, tdb_);
  dl::StatsHeader h = dltest::read_header(name);
  EXPECT_STREQ(h.sentinel, "QVLSTAT");
  EXPECT_EQ(h.version, 30000);
  EXPECT_EQ(h.num_mapped, 0);
  EXPECT_EQ(h.num_nonmapped_writers, 0);
  EXPECT_EQ(h.db_offset, 64);
  EXPECT_EQ(h.db_length, tdb_.db.header_size());
  EXPECT_EQ(h.tbl_offsets_offset, 64 + h.db_length);
  EXPECT_EQ(h.tbl_offsets_length, 8);
  EXPECT_EQ(h.data_offset, h.tbl_offsets_offset + 8);
  int t1 = 88 + 16 * 3 + 56 * 2, t2 = 88 + 16 + 56;
  EXPECT_EQ(h.data_length, 56 + t1 + t2);
  EXPECT_EQ(h.file_length, h.data_offset + h.data_length);
  struct stat sb;
  ASSERT_EQ(stat(name.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, h.file_length);
  EXPECT_GT(h.timestamp_sec, 0);
}

TEST_F(StatsFile, DatabaseWithoutTables) {
  TestDb empty({});
  dl::FileStats s;
  std::string name = at("e");
  ASSERT_EQ(s.open(name.c_str(), "CREATE", nullptr, nullptr, &empty.db, &st_), 0) << st_.what();
  EXPECT_EQ(s.header->data_length, 56);
  ASSERT_EQ(s.close(&st_), 0);
  struct stat sb;
  ASSERT_EQ(stat((name + "STATS").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 64 + empty.db.header_size() + 56);
}

TEST_F(StatsFile, FiguresSurviveReopenAndDescriptionIsRead) {
  std::string name = dltest::make_file(dir_, tdb_);
  {
    dl::FileStats s;
    ASSERT_EQ(s.open(name.c_str(), "", tdb_.col_checksums(), tdb_.idx_checksums(), &tdb_.db,
                     &st_),
              0)
        << st_.what();
    ASSERT_EQ(table_view(&s, 1)->set_cardinality(1234, &st_), 0);
    ASSERT_EQ(index_view(&s, 0, 1)->set_filesize(99, &st_), 0);
    EXPECT_EQ(s.close(&st_), 0);
  }
  dl::FileStats r;
  ASSERT_EQ(open(&r, name, "READ"), 0) << st_.what();
  ASSERT_EQ(r.db->num_tbls, 2);
  EXPECT_STREQ(r.db->tbls[1].name, "T2");
  EXPECT_EQ(table_view(&r, 1)->get_cardinality(), 1234u);
  EXPECT_EQ(index_view(&r, 0, 1)->get_filesize(), 99u);
  EXPECT_EQ(r.close(&st_), 0);
}

TEST_F(StatsFile, ChecksumsGivenAtOpenAreCompared) {
  std::string name = dltest::make_file(dir_, tdb_);
  std::vector<unsigned> cols = tdb_.cols, idxs = tdb_.idxs;
  cols[1] += 1;
  idxs[1] += 1;
  dl::FileStats s;
  EXPECT_EQ(s.open(name.c_str(), "", cols.data(), idxs.data(), nullptr, &st_), DL_STATS_CHECKSUM);
  EXPECT_STREQ(st_.buffer, "columns");
  EXPECT_STREQ(st_.msgs[0], "T2");
  EXPECT_EQ(static_cast<unsigned>(st_.data[0]), tdb_.cols[1]);
  EXPECT_EQ(static_cast<unsigned>(st_.data[1]), cols[1]);
  EXPECT_EQ(s.open(name.c_str(), "", nullptr, idxs.data(), nullptr, &st_), DL_STATS_CHECKSUM);
  EXPECT_STREQ(st_.buffer, "indexes");
  // a failed open leaves nothing counted
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);
}

TEST_F(StatsFile, DifferentDatabaseIsRefused) {
  std::string name = dltest::make_file(dir_, tdb_);
  TestDb other({{"T1", {"A", "B", "C"}, {}, {}}, {"T2", {"Y"}, {}, {}}});
  dl::FileStats s;
  EXPECT_NE(s.open(name.c_str(), "", nullptr, nullptr, &other.db, &st_), 0);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);
}

TEST_F(StatsFile, DamagedAndForeignFiles) {
  std::string good = dltest::make_file(dir_, tdb_);
  std::string bytes = dltest::read_file(good);
  dl::StatsHeader h = dltest::read_header(good);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    int error;
  };
  const Case cases[] = {
      {"sentinel", [&](const std::string& f) {
         dl::StatsHeader x = h;
         x.sentinel[0] = 'X';
         dltest::write_header(f, x);
       }, DL_STATS_BAD_FILE},
      {"version", [&](const std::string& f) {
         dl::StatsHeader x = h;
         x.version = 29999;
         dltest::write_header(f, x);
       }, DL_STATS_BAD_VERSION},
      {"data past the end", [&](const std::string& f) {
         dl::StatsHeader x = h;
         x.data_length += 1000;
         dltest::write_header(f, x);
       }, DL_STATS_BAD_FILE},
      {"table offsets past the end", [&](const std::string& f) {
         dl::StatsHeader x = h;
         x.tbl_offsets_offset = 1 << 30;
         dltest::write_header(f, x);
       }, DL_STATS_BAD_FILE},
      {"negative length", [&](const std::string& f) {
         dl::StatsHeader x = h;
         x.db_length = -5;
         dltest::write_header(f, x);
       }, DL_STATS_BAD_FILE},
      {"table offset outside the data", [&](const std::string& f) {
         int32_t bad = 1 << 20;
         int fd = ::open(f.c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, &bad, 4, h.tbl_offsets_offset + 4), 4);
         ::close(fd);
       }, DL_STATS_BAD_FILE},
      {"short file", [&](const std::string& f) { ASSERT_EQ(truncate(f.c_str(), 30), 0); },
       DL_STATS_BAD_FILE},
      {"empty file", [&](const std::string& f) { ASSERT_EQ(truncate(f.c_str(), 0), 0); },
       DL_STATS_BAD_FILE},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"", "READ_ONLY"}) {
      std::string f = at("bad");
      dltest::write_file(f + "STATS", bytes);
      c.damage(f + "STATS");
      dl::FileStats s;
      EXPECT_EQ(open(&s, f, mode), c.error) << c.what << " " << mode;
      if (c.error == DL_STATS_BAD_VERSION) {
        EXPECT_EQ(st_.data[0], 29999);
        EXPECT_EQ(st_.data[1], 30000);
      }
      if (c.error == DL_STATS_BAD_FILE) {
        EXPECT_NE(std::string(st_.buffer).find("bad"), std::string::npos);
      }
    }
  }
}

TEST_F(StatsFile, OptionCombinations) {
  std::string name = dltest::make_file(dir_, tdb_);
  const struct {
    const char* options;
    int error;
    const char* m0;
    const char* m1;
  } cases[] = {
      {"READ_ONLY CREATE", DL_OPT_GROUP_CONFLICT, "READ_ONLY", "CREATE"},
      {"DELETE", DL_OPT_REQUIRES, "DELETE", "CREATE"},
      {"PUBLIC", DL_OPT_REQUIRES, "PUBLIC", "CREATE"},
      {"CREATE DELETE", DL_OPT_REQUIRES, "DELETE", "EXCLUSIVE"},
      {"DELETE_ON_CLOSE", DL_OPT_REQUIRES, "DELETE_ON_CLOSE", "EXCLUSIVE"},
      {"CREATE PUBLIC PRIVATE", DL_OPT_GROUP_CONFLICT, nullptr, nullptr},
      {"BOGUS", DL_OPT_UNKNOWN_OPTION, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    dl::FileStats s;
    EXPECT_EQ(s.open(name.c_str(), c.options, tdb_.col_checksums(), tdb_.idx_checksums(),
                     &tdb_.db, &st_),
              c.error)
        << c.options;
    if (c.m0) {
      EXPECT_STREQ(st_.msgs[0], c.m0) << c.options;
    }
    if (c.m1) {
      EXPECT_STREQ(st_.msgs[1], c.m1) << c.options;
    }
  }
  dl::FileStats s;
  EXPECT_EQ(s.open(at("n").c_str(), "CREATE", nullptr, nullptr, nullptr, &st_), DL_NULL_ARGUMENT);
  EXPECT_STREQ(st_.msgs[0], "db");
  EXPECT_STREQ(st_.msgs[1], "FileStats::open");
  EXPECT_EQ(s.open(at("n").c_str(), "CREATE", tdb_.col_checksums(), nullptr, &tdb_.db, &st_),
            DL_NULL_ARGUMENT);
  EXPECT_STREQ(st_.msgs[0], "idx_checksums");
}

TEST_F(StatsFile, MissingFileAndPermissions) {
  dl::FileStats s;
  EXPECT_EQ(open(&s, at("none"), ""), DL_FILE_NOT_FOUND);
  std::string name = dltest::make_file(dir_, tdb_);
  if (geteuid() == 0) GTEST_SKIP() << "root reads and writes any file";
  ASSERT_EQ(chmod(name.c_str(), 0400), 0);
  EXPECT_EQ(open(&s, at("db"), ""), DL_STATS_FILE_ACCESS);
  EXPECT_STREQ(st_.msgs[0], "dbSTATS");
  EXPECT_STREQ(st_.msgs[2], "read/write");
  EXPECT_EQ(open(&s, at("db"), "READ_ONLY"), 0);
  EXPECT_EQ(s.close(&st_), 0);
}

TEST_F(StatsFile, ReadOnlyStoreRefusesUpdates) {
  std::string name = dltest::make_file(dir_, tdb_);
  dl::FileStats s;
  ASSERT_EQ(open(&s, name, "READ_ONLY"), 0) << st_.what();
  dl::TblStats* t = table_view(&s, 0);
  EXPECT_EQ(t->set_cardinality(5, &st_), DL_STATS_READ_ONLY);
  EXPECT_NE(std::string(st_.location).find("TblStats::set_cardinality"), std::string::npos)
      << st_.location;
  EXPECT_EQ(t->get_cardinality(), 0u);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);  // readers are not counted
  EXPECT_EQ(s.close(&st_), 0);
}

TEST_F(StatsFile, StaticStoreIgnoresSetters) {
  std::string name = dltest::make_file(dir_, tdb_);
  dl::FileStats s;
  ASSERT_EQ(open(&s, name, "STATIC"), 0) << st_.what();
  dl::TblStats* t = table_view(&s, 0);
  EXPECT_EQ(t->set_cardinality(5, &st_), 0);
  EXPECT_EQ(st_.error, 0);
  EXPECT_EQ(index_view(&s, 0, 0)->increment_usage(&st_), 0);
  EXPECT_EQ(t->get_cardinality(), 0u);
  EXPECT_EQ(s.flush(&st_), 0);
  EXPECT_EQ(s.refresh(&st_), 0);
  EXPECT_EQ(s.close(&st_), 0);
}

TEST_F(StatsFile, MappedWriterCountsInAndOut) {
  std::string name = dltest::make_file(dir_, tdb_);
  dl::FileStats a, b;
  ASSERT_EQ(open(&a, name, ""), 0) << st_.what();
  ASSERT_EQ(open(&b, name, ""), 0) << st_.what();
  EXPECT_TRUE(a.mapped);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 2);
  ASSERT_EQ(table_view(&a, 0)->set_cardinality(8, &st_), 0);
  EXPECT_EQ(table_view(&b, 0)->get_cardinality(), 8u);  // seen at once
  EXPECT_EQ(a.close(&st_), 0);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 1);
  EXPECT_EQ(b.close(&st_), 0);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);
}

// Each child opens the file mapped for writing and raises one index's use
// count `n` times; then it closes, or ends as `how` says.
void usage_child(const std::string& name, int n, int how) {
  dl::Status st(0);
  dl::FileStats s;
  if (s.open(name.c_str(), "", nullptr, nullptr, nullptr, &st)) _exit(10);
  dl::TblStats* t = nullptr;
  dl::IdxStats* x = nullptr;
  if (s.get_tbl(0, 0, 0, 0, &t, &st) || t->get_idx(1, 0, &x, &st)) _exit(11);
  for (int i = 0; i < n; ++i)
    if (x->increment_usage(&st)) _exit(12);
  if (how == SIGKILL) raise(SIGKILL);
  if (how == SIGTERM) {
    dl_sig_create_signal_thread();  // a forked child starts without one
    dl_raise(SIGTERM, &st);
    for (int i = 0; i < 500; ++i) usleep(10000);
    _exit(14);
  }
  s.close(&st);
  _exit(st.error ? 13 : 0);
}

int run_usage_children(const std::string& name, int n, int how_first, int how_second) {
  pid_t p1 = fork();
  if (p1 == 0) usage_child(name, n, how_first);
  pid_t p2 = fork();
  if (p2 == 0) usage_child(name, n, how_second);
  int s1 = 0, s2 = 0;
  waitpid(p1, &s1, 0);
  waitpid(p2, &s2, 0);
  auto ok = [](int s, int how) {
    if (how) return WIFSIGNALED(s) ? WTERMSIG(s) == how : (WIFEXITED(s) && how == SIGTERM);
    return WIFEXITED(s) && WEXITSTATUS(s) == 0;
  };
  return ok(s1, how_first) && ok(s2, how_second) ? 0 : -1;
}

TEST_F(StatsFile, TwoProcessesCountUsagesWithoutLoss) {
  std::string name = dltest::make_file(dir_, tdb_);
  ASSERT_EQ(run_usage_children(name, 10000, 0, 0), 0);
  dl::FileStats r;
  ASSERT_EQ(open(&r, name, "READ_ONLY"), 0);
  EXPECT_EQ(index_view(&r, 0, 1)->get_usage(), 20000u);
  EXPECT_EQ(r.close(&st_), 0);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);
}

TEST_F(StatsFile, TerminatedWriterCountsItselfOut) {
  std::string name = dltest::make_file(dir_, tdb_);
  ASSERT_EQ(run_usage_children(name, 1000, 0, SIGTERM), 0);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);
}

TEST_F(StatsFile, KilledWriterCountIsRepairedByNextOpener) {
  std::string name = dltest::make_file(dir_, tdb_);
  pid_t pid = fork();
  if (pid == 0) usage_child(name, 2000, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 1);  // the killed one could not count out
  dl::FileStats s;
  ASSERT_EQ(open(&s, name, ""), 0) << st_.what();
  EXPECT_EQ(dltest::read_header(name).num_mapped, 1);  // only this store
  EXPECT_EQ(index_view(&s, 0, 1)->get_usage(), 2000u);
  // a live writer is not mistaken for a stale one
  dl::FileStats t;
  ASSERT_EQ(open(&t, name, ""), 0) << st_.what();
  EXPECT_EQ(dltest::read_header(name).num_mapped, 2);
  EXPECT_EQ(t.close(&st_), 0);
  EXPECT_EQ(s.close(&st_), 0);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);
}

// Marks the file as having a private-copy writer (whose process is gone),
// which puts the next openers into private-copy mode.
void stale_private_writer(const std::string& name) {
  dl::StatsHeader h = dltest::read_header(name);
  h.num_nonmapped_writers = 1;
  dltest::write_header(name, h);
}

TEST_F(StatsFile, PrivateCopyWritersMergeOnFlush) {
  std::string name = dltest::make_file(dir_, tdb_);
  {
    dl::FileStats s;
    ASSERT_EQ(open(&s, name, ""), 0);
    ASSERT_EQ(table_view(&s, 0)->set_cardinality(100, &st_), 0);
    ASSERT_EQ(s.close(&st_), 0);
  }
  stale_private_writer(name);
  dl::FileStats a, b;
  ASSERT_EQ(open(&a, name, ""), 0) << st_.what();
  ASSERT_EQ(open(&b, name, ""), 0) << st_.what();
  EXPECT_FALSE(a.mapped);
  EXPECT_FALSE(b.mapped);
  EXPECT_EQ(dltest::read_header(name).num_nonmapped_writers, 2);  // the stale one reset

  ASSERT_EQ(table_view(&a, 0)->adjust_cardinality(10, &st_), 0);
  ASSERT_EQ(table_view(&b, 0)->adjust_cardinality(10, &st_), 0);
  ASSERT_EQ(index_view(&a, 0, 0)->set_filesize(5, &st_), 0);
  ASSERT_EQ(index_view(&b, 0, 0)->set_filesize(7, &st_), 0);
  ASSERT_EQ(index_view(&a, 1, 0)->increment_usage(&st_), 0);
  ASSERT_EQ(index_view(&b, 1, 0)->increment_usage(&st_), 0);
  dl::ColStats* ca = nullptr;
  ASSERT_EQ(table_view(&a, 0)->get_col(0, hid_, &ca, &st_), 0);
  ASSERT_EQ(ca->set_cardinality(5000, &st_), 0);  // MEDIUM here, unknown in b
  EXPECT_TRUE(a.dirty);
  ASSERT_EQ(a.flush(&st_), 0) << st_.what();
  EXPECT_FALSE(a.dirty);
  ASSERT_EQ(b.flush(&st_), 0) << st_.what();

  ASSERT_EQ(a.refresh(&st_), 0);
  EXPECT_EQ(table_view(&a, 0)->get_cardinality(), 120u);
  EXPECT_EQ(index_view(&a, 0, 0)->get_filesize(), 7u);
  EXPECT_EQ(index_view(&a, 1, 0)->get_usage(), 2u);
  dl::ColStats* cb = nullptr;
  ASSERT_EQ(table_view(&b, 0)->get_col(0, hid_, &cb, &st_), 0);
  EXPECT_EQ(cb->get_cardinality(), 5000u);
  EXPECT_EQ(cb->get_cardinality_type(), DL_STATS_CARD_TYPE_MEDIUM);

  // a mapped writer cannot join now, a reader can
  dl::FileStats m;
  EXPECT_EQ(open(&m, name, "READ_ONLY"), 0);
  EXPECT_EQ(m.close(&st_), 0);
  EXPECT_EQ(a.close(&st_), 0);
  EXPECT_EQ(b.close(&st_), 0);
  EXPECT_EQ(dltest::read_header(name).num_nonmapped_writers, 0);
}

TEST_F(StatsFile, PrivateCopyWriterRefusedWhileMappedWritersExist) {
  std::string name = dltest::make_file(dir_, tdb_);
  dl::FileStats mapped_writer;
  ASSERT_EQ(open(&mapped_writer, name, ""), 0);
  stale_private_writer(name);  // as if a private-copy writer had joined
  dl::FileStats s;
  EXPECT_EQ(open(&s, name, ""), DL_STATS_MAPPED_WRITERS);
  EXPECT_NE(std::string(st_.buffer).find("dbSTATS"), std::string::npos);
  EXPECT_EQ(open(&s, name, "READ_ONLY"), 0) << st_.what();
  EXPECT_EQ(s.close(&st_), 0);
  EXPECT_EQ(mapped_writer.close(&st_), 0);
}

TEST_F(StatsFile, UnflushedChangesAreWrittenAtClose) {
  std::string name = dltest::make_file(dir_, tdb_);
  stale_private_writer(name);
  {
    dl::FileStats a;
    ASSERT_EQ(open(&a, name, ""), 0);
    ASSERT_EQ(table_view(&a, 1)->set_num_keywords(77, &st_), 0);
    ASSERT_EQ(a.close(&st_), 0);
  }
  dl::FileStats r;
  ASSERT_EQ(open(&r, name, "READ_ONLY"), 0);
  EXPECT_EQ(table_view(&r, 1)->get_num_keywords(), 77u);
  EXPECT_EQ(r.close(&st_), 0);
}

TEST_F(StatsFile, ModuleCleanupClosesOpenStores) {
  std::string name = dltest::make_file(dir_, tdb_);
  dltest::in_child([&] {
    dl::Status st(0);
    static dl::FileStats* s = nullptr;  // reachable at exit, never closed by the test
    s = new dl::FileStats;
    ASSERT_EQ(s->open(name.c_str(), "", nullptr, nullptr, nullptr, &st), 0);
  }, true);
  EXPECT_EQ(dltest::read_header(name).num_mapped, 0);
}

}  // namespace
