// Row-offset index open, sharing and close: the option rules, owner blocks,
// exclusive creation and file modes, the mapping chosen, the handle table,
// the environment-access lock and two processes sharing one index.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlofx.h"

namespace fs = std::filesystem;

namespace {

class OfxOpen : public dltest::TempDirTest {
 protected:
  // An index on name with three rows, closed again.
  void make(const std::string& name, const char* options = "CREATE STORAGE_METHOD=OFFSETS") {
    dl::Ofx x;
    ASSERT_EQ(x.open(name.c_str(), options, nullptr, 0, nullptr, &st), 0) << st.what();
    const int64_t offs[] = {10, 20, 30};
    ASSERT_EQ(x.insert(3, offs, &st), 0) << st.what();
    ASSERT_EQ(x.close(&st), 0);
  }
  dl::Status st{0};
};

// Each refused open names the options concerned, leaves the file as it
// was and the object closed.
TEST_F(OfxOpen, OptionRulesRefuseWithTheirMessages) {
  std::string name = at("r.qvl");
  make(name);
  const std::string before = dltest::read_file(name);
  struct Case {
    const char* options;
    int error;
    const char* msg0;
    const char* msg1;
  } cases[] = {
      {"CREATE UPDATE_HEADER", 11104, "", ""},
      {"MIN_RECLEN=5", 11109, "MIN_RECLEN", "CREATE or UPDATE_HEADER"},
      {"NUM_COLUMNS=2", 11109, "NUM_COLUMNS", "CREATE or UPDATE_HEADER"},
      {"READ_ONLY CLEAR", 11104, "READ_ONLY", "CLEAR"},
      {"MAPPED UPDATE_HEADER", 11104, "MAPPED", "UPDATE_HEADER"},
      {"DELETE", 11109, "DELETE", "CREATE"},
      {"CREATE DELETE", 11109, "DELETE", "EXCLUSIVE"},
      {"PRIVATE", 11109, "PRIVATE", "CREATE"},
      {"DELETE_ON_CLOSE", 11109, "DELETE_ON_CLOSE", "EXCLUSIVE"},
      {"STORAGE_METHOD=OFFSETS", 11109, "STORAGE_METHOD", "CREATE"},
      {"CREATE STORAGE_METHOD=PAGES", 11103, "STORAGE_METHOD", "PAGES"},
      {"CREATE MAX_RECLEN=ten", 11103, "MAX_RECLEN", "ten"},
      {"CREATE STORAGE_METHOD=INCR_SUBPAGES MAX_RECLEN=32768", 11103, "MAX_RECLEN", "32768"},
      {"ENVACCESS=BOTH", 11103, "ENVACCESS", "BOTH"},
      {"OST JSON", 11104, "", ""},
      {"NO_SUCH_WORD", 11102, "", ""},
  };
  for (const Case& c : cases) {
    dl::Ofx x;
    EXPECT_EQ(x.open(name.c_str(), c.options, nullptr, 0, nullptr, &st), c.error) << c.options;
    if (*c.msg0) EXPECT_STREQ(st.msgs[0], c.msg0) << c.options;
    if (*c.msg1) EXPECT_STREQ(st.msgs[1], c.msg1) << c.options;
    EXPECT_EQ(x.handle, -1) << c.options;
    EXPECT_EQ(x.header, nullptr) << c.options;
    EXPECT_EQ(dltest::read_file(name), before) << c.options;
  }
  EXPECT_EQ(dl::Ofx::used_ofxs, 0);
}

TEST_F(OfxOpen, StorageMethodWordsAreTakenInAnyCase) {
  dl::Ofx x;
  ASSERT_EQ(x.open(at("c.qvl").c_str(), "create storage_method=incr_pages", nullptr, 0, nullptr,
                   &st),
            0)
      << st.what();
  EXPECT_EQ(x.header->storage_method, 'P');
  EXPECT_EQ(st.data[0], 8188);
}

TEST_F(OfxOpen, MissingFileIsNotFoundAndNameGetsTheSuffix) {
  dl::Ofx x;
  EXPECT_EQ(x.open(at("none").c_str(), "", nullptr, 0, nullptr, &st), 10117);
  ASSERT_EQ(x.open(at("t.tdf").c_str(), "CREATE", nullptr, 0, nullptr, &st), 0);
  EXPECT_EQ(std::string(x.filename), at("t.tdf.qvl"));
  x.close(&st);
  EXPECT_TRUE(fs::exists(at("t.tdf.qvl")));
}

TEST_F(OfxOpen, OwnerBlockOfAnotherLengthIsRefusedAndUpdateOwnerReplacesIt) {
  std::string name = at("o.qvl");
  char owner[16] = "settings-abcdef";
  {
    dl::Ofx x;
    ASSERT_EQ(x.open(name.c_str(), "CREATE STORAGE_METHOD=OFFSETS", nullptr, 16, owner, &st), 0);
  }
  const std::string before = dltest::read_file(name);
  char other[20] = {};
  dl::Ofx y;
  EXPECT_EQ(y.open(name.c_str(), "", nullptr, 20, other, &st), 12107);
  EXPECT_EQ(st.data[0], 20);
  EXPECT_EQ(st.data[1], 16);
  EXPECT_EQ(y.handle, -1);
  EXPECT_EQ(dltest::read_file(name), before);

  char fresh[16] = "replaced-012345";
  dl::Ofx z;
  ASSERT_EQ(z.open(name.c_str(), "UPDATE_HEADER UPDATE_OWNER", nullptr, 16, fresh, &st), 0)
      << st.what();
  z.close(&st);
  char back[16] = {};
  dl::Ofx w;
  ASSERT_EQ(w.open(name.c_str(), "READ_ONLY", nullptr, 16, back, &st), 0);
  EXPECT_STREQ(back, "replaced-012345");
}

TEST_F(OfxOpen, StoredDefinitionMustMatchTheCallersAndFillsAnEmptyOne) {
  dl::Tbl t;
  t.cols = dl_tbl_new_array<dl::Col>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
  t.num_cols = 1;
  std::strcpy(t.name, "T");
  std::strcpy(t.cols[0].name, "C");
  t.cols[0].datatype = 100;
  t.cols[0].length = 12;
  t.calculate_derived();
  std::string name = at("d.qvl");
  {
    dl::Ofx x;
    ASSERT_EQ(x.open(name.c_str(), "CREATE STORAGE_METHOD=OFFSETS DELIMITED", &t, 0, nullptr, &st),
              0)
        << st.what();
    EXPECT_EQ(x.opts.max_reclen, t.total_reclen);
    const int64_t offs[] = {1, 2};
    ASSERT_EQ(x.insert(2, offs, &st), 0);
    EXPECT_EQ(x.get_tbl()->cardinality, 2u);
  }
  dl::Ofx same;
  ASSERT_EQ(same.open(name.c_str(), "DELIMITED", &t, 0, nullptr, &st), 0) << st.what();
  EXPECT_EQ(same.get_tbl()->cardinality, 2u);
  same.close(&st);
  t.cols[0].length = 13;
  t.calculate_derived();
  dl::Ofx differ;
  EXPECT_NE(differ.open(name.c_str(), "DELIMITED", &t, 0, nullptr, &st), 0);
  EXPECT_EQ(differ.handle, -1);

  dl::Ofx bare;
  ASSERT_EQ(bare.open(at("b.qvl").c_str(), "CREATE STORAGE_METHOD=OFFSETS", nullptr, 0, nullptr,
                      &st),
            0);
  bare.close(&st);
  ASSERT_EQ(bare.open(at("b.qvl").c_str(), "", &t, 0, nullptr, &st), 0) << st.what();
  ASSERT_NE(bare.get_tbl(), nullptr);
  EXPECT_EQ(bare.get_tbl()->cols[0].length, 13);
  bare.close(&st);
  t.release(DL_MEM_DATA_HANDLE);
}

TEST_F(OfxOpen, ExclusiveCreationRefusesPlantedFilesAndLinks) {
  std::string planted = at("planted.qvl");
  dltest::write_file(planted, "keep me");
  std::string link = at("link.qvl");
  std::string target = at("target");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  for (const std::string& name : {planted, link}) {
    dl::Ofx x;
    EXPECT_NE(x.open(name.c_str(), "CREATE NOOVERWRITE STORAGE_METHOD=OFFSETS", nullptr, 0,
                     nullptr, &st),
              0)
        << name;
    EXPECT_EQ(x.handle, -1);
  }
  EXPECT_EQ(dltest::read_file(planted), "keep me");
  EXPECT_FALSE(dltest::lexists(target));
  dl::Ofx fresh;
  ASSERT_EQ(fresh.open(at("new.qvl").c_str(), "CREATE NOOVERWRITE STORAGE_METHOD=OFFSETS",
                       nullptr, 0, nullptr, &st),
            0)
      << st.what();
  const int64_t off = 5;
  EXPECT_EQ(fresh.insert(1, &off, &st), 0);
}

TEST_F(OfxOpen, CreatedFilesHonourTheUmaskUnlessPublicOrPrivate) {
  mode_t old = umask(027);
  struct Case {
    const char* file;
    const char* options;
    mode_t mode;
  } cases[] = {
      {"m1.qvl", "CREATE", 0640},
      {"m2.qvl", "CREATE NOOVERWRITE", 0640},
      {"m3.qvl", "CREATE PUBLIC", 0666},
      {"m4.qvl", "CREATE NOOVERWRITE PUBLIC", 0666},
      {"m5.qvl", "CREATE PRIVATE", 0600},
  };
  for (const Case& c : cases) {
    dl::Ofx x;
    EXPECT_EQ(x.open(at(c.file).c_str(), c.options, nullptr, 0, nullptr, &st), 0) << c.options;
    x.close(&st);
    EXPECT_EQ(dltest::mode_of(at(c.file)), c.mode) << c.options;
  }
  umask(old);
}

TEST_F(OfxOpen, ReadOnlyOpenMapsASmallFileWholeAndALargeOneByItsHeader) {
  std::string small = at("s.qvl");
  {
    dl::Ofx x;
    ASSERT_EQ(x.open(small.c_str(), "CREATE", nullptr, 0, nullptr, &st), 0);
  }
  std::string large = at("l.qvl");
  make(large);
  dl::Ofx a, b, c;
  ASSERT_EQ(a.open(small.c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  EXPECT_TRUE(a.data_mapped);
  ASSERT_EQ(b.open(large.c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  EXPECT_FALSE(b.data_mapped);
  ASSERT_EQ(c.open(small.c_str(), "", nullptr, 0, nullptr, &st), 0);
  EXPECT_FALSE(c.data_mapped);  // opened for writing
}

TEST_F(OfxOpen, HandleTableGrowsBySixteenAndSlotsAreReused) {
  std::string name = at("h.qvl");
  make(name);
  std::vector<dl::Ofx> xs(17);
  for (size_t i = 0; i < xs.size(); ++i) {
    ASSERT_EQ(xs[i].open(name.c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
    EXPECT_EQ(xs[i].handle, static_cast<int>(i));
  }
  EXPECT_EQ(dl::Ofx::avail_ofxs, 32);
  EXPECT_EQ(dl::Ofx::used_ofxs, 17);
  ASSERT_EQ(xs[3].close(&st), 0);
  EXPECT_EQ(xs[3].handle, -1);
  ASSERT_EQ(xs[3].open(name.c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  EXPECT_EQ(xs[3].handle, 3);
  for (auto& x : xs) x.close(&st);
  EXPECT_EQ(dl::Ofx::used_ofxs, 0);
  // An object that goes away while open leaves no slot behind.
  {
    dl::Ofx gone;
    ASSERT_EQ(gone.open(name.c_str(), "", nullptr, 0, nullptr, &st), 0);
    EXPECT_EQ(dl::Ofx::used_ofxs, 1);
  }
  EXPECT_EQ(dl::Ofx::used_ofxs, 0);
}

TEST_F(OfxOpen, DeleteOnCloseAndDeleteRecreate) {
  std::string name = at("del.qvl");
  make(name);
  dl::Ofx x;
  ASSERT_EQ(x.open(name.c_str(), "CREATE DELETE EXCLUSIVE", nullptr, 0, nullptr, &st), 0)
      << st.what();
  unsigned int n = 9;
  EXPECT_EQ(x.get_num_rows(&n, &st), 12111);  // a fresh index without storage method
  x.close(&st);
  EXPECT_EQ(dltest::read_file(name).size(), 360u);
  ASSERT_EQ(x.open(name.c_str(), "EXCLUSIVE DELETE_ON_CLOSE", nullptr, 0, nullptr, &st), 0)
      << st.what();
  x.close(&st);
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(OfxOpen, ClearOnOpenEmptiesTheIndex) {
  std::string name = at("cl.qvl");
  make(name);
  dl::Ofx x;
  ASSERT_EQ(x.open(name.c_str(), "CLEAR", nullptr, 0, nullptr, &st), 0) << st.what();
  unsigned int n = 9;
  ASSERT_EQ(x.get_num_rows(&n, &st), 0);
  EXPECT_EQ(n, 0u);
}

// The environment-access lock is held by the open file: another process's
// open asking for it fails while an exclusive one is held, and succeeds
// once the holder closed.
TEST_F(OfxOpen, EnvironmentAccessLockExcludesAnotherProcess) {
  std::string name = at("env.qvl");
  make(name);
  dl::Ofx a;
  ASSERT_EQ(a.open(name.c_str(), "ENVACCESS=EXCLUSIVE", nullptr, 0, nullptr, &st), 0)
      << st.what();
  dltest::in_child([&] {
    dl::Status s(0);
    dl::Ofx b;
    EXPECT_NE(b.open(name.c_str(), "ENVACCESS=SHARED", nullptr, 0, nullptr, &s), 0);
    EXPECT_EQ(b.handle, -1);
  });
  a.close(&st);
  ASSERT_EQ(a.open(name.c_str(), "ENVACCESS=shared", nullptr, 0, nullptr, &st), 0) << st.what();
  dltest::in_child([&] {
    dl::Status s(0);
    dl::Ofx b;
    EXPECT_EQ(b.open(name.c_str(), "ENVACCESS=SHARED", nullptr, 0, nullptr, &s), 0) << s.what();
    b.close(&s);
  });
}

// ---------------------------------------------------------------- two processes

// The reader of the two-process check, run as a fresh process: fetches row
// 1, announces it, waits for the writer's go file, fetches again.
const bool kReaderRole = [] {
  const char* file = std::getenv("DL_OFX_TEST_READER_FILE");
  if (!file) return false;
  static std::string kept = file;
  testing::RegisterTest("OfxReaderRole", "FetchTwice", nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* {
                          struct Body : testing::Test {
                            void TestBody() override {
                              dl::Status s(0);
                              dl::Ofx b;
                              ASSERT_EQ(b.open(kept.c_str(), "READ_ONLY", nullptr, 0, nullptr, &s),
                                        0)
                                  << s.what();
                              const unsigned int row = 1;
                              int64_t got = 0;
                              ASSERT_EQ(b.fetch(1, &row, &got, &s), 0) << s.what();
                              std::printf("FIRST %ld\n", static_cast<long>(got));
                              std::fflush(stdout);
                              std::string go = kept + ".go";
                              for (int i = 0; i < 1000 && !dltest::lexists(go); ++i)
                                usleep(10000);
                              ASSERT_EQ(b.fetch(1, &row, &got, &s), 0) << s.what();
                              std::printf("SECOND %ld\n", static_cast<long>(got));
                              std::fflush(stdout);
                              b.close(&s);
                            }
                          };
                          return new Body;
                        });
  return true;
}();

std::string self_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST_F(OfxOpen, ReaderInAnotherProcessRereadsAPageTheWriterChanged) {
  std::string name = at("two.qvl");
  dl::Ofx a;
  ASSERT_EQ(a.open(name.c_str(), "CREATE STORAGE_METHOD=OFFSETS", nullptr, 0, nullptr, &st), 0);
  const int64_t offs[] = {1000, 2000, 3000};
  ASSERT_EQ(a.insert(3, offs, &st), 0);

  std::string trace = at("reader.trc");
  std::vector<std::string> env = dltest::sanitizer_env();
  env.push_back("DL_OFX_TEST_READER_FILE=" + name);
  env.push_back("DL_OFX_DEBUG=DEBUG=fetch");
  env.push_back("DL_TRACE_FILE=" + trace);
  std::string exe = self_exe();
  pid_t pid;
  int fd;
  ASSERT_EQ(dltest::spawn_child(exe, {exe, "--gtest_filter=OfxReaderRole.FetchTwice"}, env, &pid,
                                &fd),
            0);
  std::string out;
  char buf[512];
  ssize_t n;
  while (out.find("FIRST") == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  EXPECT_NE(out.find("FIRST 1000"), std::string::npos) << out;
  const unsigned int row = 1;
  const int64_t now = 1050;
  EXPECT_EQ(a.update(1, &row, &now, &st), 0) << st.what();
  dltest::write_file(name + ".go", "");
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("SECOND 1050"), std::string::npos) << out;
  std::string lines = dltest::read_file(trace);
  EXPECT_NE(lines.find("rereading page 0 due to incorrect update counter"), std::string::npos)
      << lines;
}

// A writer holding a page that another writer rewrote reads it again too.
TEST_F(OfxOpen, WriterRereadsAPageAnotherWriterChanged) {
  std::string name = at("ww.qvl");
  dl::Ofx a, b;
  ASSERT_EQ(a.open(name.c_str(), "CREATE STORAGE_METHOD=OFFSETS", nullptr, 0, nullptr, &st), 0);
  const int64_t offs[] = {1, 2, 3};
  ASSERT_EQ(a.insert(3, offs, &st), 0);
  ASSERT_EQ(b.open(name.c_str(), "", nullptr, 0, nullptr, &st), 0);
  const unsigned int rows[] = {1, 2};
  int64_t got[2];
  ASSERT_EQ(b.fetch(2, rows, got, &st), 0);  // b holds page 0
  const int64_t v1 = 100;
  ASSERT_EQ(a.update(1, rows, &v1, &st), 0);
  const int64_t v2 = 200;
  ASSERT_EQ(b.update(1, rows + 1, &v2, &st), 0);  // must not write back a stale row 1
  dl::Ofx c;
  ASSERT_EQ(c.open(name.c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  ASSERT_EQ(c.fetch(2, rows, got, &st), 0);
  EXPECT_EQ(got[0], 100);
  EXPECT_EQ(got[1], 200);
}

// A writer reading a page anew keeps that page's own counter, not the one
// of whatever page cache slot 0 describes: here slot 0 (page 0) carries the
// counter page 1 reaches after the other writer's change.
TEST_F(OfxOpen, FreshlyReadPageKeepsItsOwnCounter) {
  std::string name = at("fr.qvl");
  dl::Ofx a, b;
  ASSERT_EQ(a.open(name.c_str(), "CREATE STORAGE_METHOD=OFFSETS", nullptr, 0, nullptr, &st), 0);
  std::vector<int64_t> offs(4100);
  for (size_t i = 0; i < offs.size(); ++i) offs[i] = static_cast<int64_t>(i);
  ASSERT_EQ(a.insert(4100, offs.data(), &st), 0);
  const unsigned int r1 = 1, r4097 = 4097, r4098 = 4098, r4099 = 4099;
  const int64_t v = 7;
  ASSERT_EQ(a.update(1, &r1, &v, &st), 0);  // page 0 now counts 1
  ASSERT_EQ(b.open(name.c_str(), "", nullptr, 0, nullptr, &st), 0);
  int64_t got = 0;
  ASSERT_EQ(b.fetch(1, &r4097, &got, &st), 0);  // b reads page 1 (counter 0)
  const int64_t changed = 98;
  ASSERT_EQ(a.update(1, &r4098, &changed, &st), 0);  // page 1 now counts 1
  const int64_t other = 99;
  ASSERT_EQ(b.update(1, &r4099, &other, &st), 0);
  dl::Ofx c;
  ASSERT_EQ(c.open(name.c_str(), "READ_ONLY", nullptr, 0, nullptr, &st), 0);
  ASSERT_EQ(c.fetch(1, &r4098, &got, &st), 0);
  EXPECT_EQ(got, 98);
  ASSERT_EQ(c.fetch(1, &r4099, &got, &st), 0);
  EXPECT_EQ(got, 99);
}

}  // namespace
