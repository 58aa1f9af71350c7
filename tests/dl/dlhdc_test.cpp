// Query cache tables against the test-only access layer of tests/dl/ktlib:
// the statement runs on an internal cursor, the rows are exported into a
// private ".ost" file at first use and served from its mapping. The module
// loads the access layer once per process from the library folder, so the
// cases run in a child copy of this program (suite HdcChild) whose
// VORQUAL_LIBS names the test library's folder.

#include "dlhdc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dllib.h"
#include "dloption.h"
#include "dlstandin.h"

namespace {

namespace fs = std::filesystem;

const char kChildMarker[] = "DLHDC_TEST_CHILD";
const char kSql[] = "  SELECT id,\n   name FROM t";
const char kPrefix[] = "OST DELETE_ON_EXIT NO_QVL NOROWIDS DELETES=OFF TBL_NAME=";

bool in_child() { return std::getenv(kChildMarker) != nullptr; }

// Runs HdcChild.<test> in a new process with the test library's folder as
// the library folder (or `libdir` when given).
void run_in_child(const char* test, const std::string& libdir = VORQUAL_TEST_KTLIBDIR,
                  const char* suite = "HdcChild.") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VORQUAL_LIBS=", 13) != 0 && std::strncmp(*e, "DL_HDC_DEBUG=", 13) != 0)
      env.push_back(*e);
  env.push_back(std::string(kChildMarker) + "=1");
  env.push_back("VORQUAL_LIBS=" + libdir);
  auto r = dltest::run_child("/proc/self/exe",
                             {"dl_tests", std::string("--gtest_filter=") + suite + test}, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// The test library's control routines, found in the loaded access layer.
struct KtLib {
  int (*configure)(const char*) = nullptr;
  void (*names)(const char*, const char*) = nullptr;
  int (*calls)(char*, int) = nullptr;
  int (*row)(int, void*) = nullptr;
};

class HdcChild : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    if (!in_child()) GTEST_SKIP() << "runs in a child with the test access layer";
    ASSERT_EQ(dl::Hdc::init(&st), 0) << st.what();
    load("ktlib_configure", &lib.configure);
    load("ktlib_names", &lib.names);
    load("ktlib_calls", &lib.calls);
    load("ktlib_row", &lib.row);
    ASSERT_EQ(lib.configure("RESET"), 0);
  }

  template <typename F>
  void load(const char* name, F* fn) {
    void* p = nullptr;
    ASSERT_EQ(dl_lib_pload(dl::Hdc::api.handle, name, &p, &st), 0) << st.what();
    *fn = reinterpret_cast<F>(p);
  }

  // The calls the access layer saw, one line each ("routine\targuments").
  std::vector<std::string> calls() const {
    std::vector<char> buf(1 << 16);
    int n = lib.calls(buf.data(), static_cast<int>(buf.size()));
    std::vector<std::string> out;
    std::string all(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\n', at);
      out.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  std::vector<std::string> calls_of(const std::string& routine) const {
    std::vector<std::string> out;
    for (const auto& c : calls())
      if (c.compare(0, routine.size() + 1, routine + "\t") == 0) out.push_back(c.substr(routine.size() + 1));
    return out;
  }
  // The option string of the one export made.
  std::string export_options() const {
    auto e = calls_of("ktexport");
    if (e.size() != 1) return "";
    size_t open = e[0].find('[');
    size_t close = e[0].find("] [", open);
    return e[0].substr(open + 1, close - open - 1);
  }

  // The expected definition: the library's two columns under `names`.
  void define(dl::Tbl* t, int width, const char* name = "CACHE", const char* idxs = nullptr,
              const char* first = "ID", const char* second = "NAME") {
    ktselect_list sel[2];
    std::memset(sel, 0, sizeof sel);
    const char* names[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
      sel[i].type = 1;
      std::snprintf(sel[i].select_item.column.column, 65, "%s", names[i]);
      sel[i].req_datatype = i == 0 ? DL_DT_INTEGER : DL_DT_CHARACTER;
      sel[i].req_length = i == 0 ? 4 : width;
      sel[i].occurrences = 1;
    }
    ASSERT_EQ(t->from_select_list(2, sel, false, 0, &st), 0) << st.what();
    std::snprintf(t->name, sizeof t->name, "%s", name);
    ASSERT_EQ(t->process_options(DL_FFL_TYPE_HDC, "", nullptr, &st), 0) << st.what();
    if (idxs) {
      ASSERT_EQ(t->idxs_from_string(idxs, 0, &st), 0) << st.what();
    }
  }

  // Fetches every row and compares it with the library's rows.
  void expect_rows(dl::Hdc* h, int rows, int width) {
    int len = 4 + width;
    std::vector<unsigned char> got(static_cast<size_t>(len) * rows);
    ASSERT_EQ(h->fetch_seq(static_cast<unsigned>(rows), got.data(), 0, &st), 0) << st.what();
    std::vector<unsigned char> want(static_cast<size_t>(len));
    for (int i = 0; i < rows; ++i) {
      lib.row(i, want.data());
      ASSERT_EQ(std::memcmp(got.data() + static_cast<size_t>(i) * len, want.data(), want.size()), 0)
          << "row " << i;
    }
  }

  std::string cache(const char* name = "q1") const { return at(name) + ".ost"; }

  dl::Status st{0};
  KtLib lib;
};

// ------------------------------------------------------------ creation and export

TEST(QueryCache, ExportsAtFirstFetchAndServesTheLibrarysRows) {
  run_in_child("ExportsAtFirstFetchAndServesTheLibrarysRows");
}
TEST_F(HdcChild, ExportsAtFirstFetchAndServesTheLibrarysRows) {
  dl::Tbl def;
  define(&def, 16);
  dl::Hdc h;
  ASSERT_EQ(h.open(at("q1").c_str(), "CREATE INSTANCE=1 PARENT_CURSOR=4", &def, kSql, nullptr, &st),
            0)
      << st.what();
  int cursor = st.cursor;
  EXPECT_GT(cursor, 0);
  EXPECT_EQ(st.bufflen, 20u);
  EXPECT_STREQ(h.sql, "SELECT id, name FROM t");
  EXPECT_FALSE(dltest::lexists(cache())) << "nothing is exported before the first use";
  EXPECT_EQ(calls_of("ktopencursor"), std::vector<std::string>{"1 [$INTERNAL=4]"});
  EXPECT_EQ(calls_of("ktexecsql").at(0), std::to_string(cursor) + " [] [SELECT id, name FROM t]");
  // Without a row count in the definition the cursor information supplies it.
  EXPECT_EQ(calls_of("ktcursorinfo").size(), 2u);
  EXPECT_TRUE(calls_of("ktexport").empty());

  expect_rows(&h, 50, 16);
  EXPECT_EQ(export_options().rfind(std::string(kPrefix) + "CACHE ", 0), 0u) << export_options();
  auto e = calls_of("ktexport");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NE(e[0].find("[] [" + cache() + "]"), std::string::npos) << e[0];
  // Without a statistics record the access layer refreshes its own.
  EXPECT_EQ(calls_of("ktexecsql").back(),
            std::to_string(cursor) +
                " [] [update statistics for table \"$TEMPDB\".\"CACHE\" on instance 1 with "
                "dbms=only]");
  EXPECT_EQ(dltest::mode_of(cache()) & 077, 0u);

  unsigned rows = 0;
  ASSERT_EQ(h.get_num_rows(&rows, &st), 0) << st.what();
  EXPECT_EQ(rows, 50u);
  off64_t size = 0;
  ASSERT_EQ(h.filesize(&size, &st), 0) << st.what();
  EXPECT_EQ(size, static_cast<off64_t>(fs::file_size(cache())));
  // Rewind and read again; the export is not repeated.
  ASSERT_EQ(h.seek(0, &st), 0) << st.what();
  expect_rows(&h, 50, 16);
  EXPECT_EQ(calls_of("ktexport").size(), 1u);

  // The internal cursor is closed once.
  ASSERT_EQ(h.closecursor(&st), 0) << st.what();
  EXPECT_EQ(st.cursor, cursor);
  ASSERT_EQ(h.closecursor(&st), 0) << st.what();
  EXPECT_EQ(calls_of("ktclosecursor"), std::vector<std::string>{std::to_string(cursor) + " [$INTERNAL]"});
  ASSERT_EQ(h.close(&st), 0) << st.what();
  def.release(0);
}

TEST(QueryCache, CountRequestExportsToo) { run_in_child("CountRequestExportsToo"); }
TEST_F(HdcChild, CountRequestExportsToo) {
  dl::Tbl def;
  define(&def, 8);
  lib.configure("WIDTH=8 ROWS=3 EXPECTED=3");
  dl::Hdc h;
  ASSERT_EQ(h.open(at("q1").c_str(), "CREATE", &def, kSql, nullptr, &st), 0) << st.what();
  unsigned rows = 0;
  ASSERT_EQ(h.get_num_rows(&rows, &st), 0) << st.what();
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(calls_of("ktexport").size(), 1u);
  double elapsed = -1;
  EXPECT_GE(h.get_create_stats(&elapsed), 0.0);
  EXPECT_GE(elapsed, 0.0);
  ASSERT_EQ(h.close(&st), 0) << st.what();
  def.release(0);
}

TEST(QueryCache, CompressionWordFollowsTheExpectedSize) {
  run_in_child("CompressionWordFollowsTheExpectedSize");
}
TEST_F(HdcChild, CompressionWordFollowsTheExpectedSize) {
  struct Case {
    const char* library;   // settings of the test library
    int width;             // the character column: rows are width + 4 bytes
    unsigned cardinality;  // given in the definition (0: asked of the summary)
    const char* word;
  } cases[] = {
      {"EXPECTED=500 WIDTH=2996", 2996, 0, "AUTO"},
      {"EXPECTED=10 WIDTH=96", 96, 0, "OFF"},
      {"EXPECTED=0 WIDTH=96", 96, 0, "AUTO"},
      {"EXPECTED=10 RELIABLE=0 WIDTH=96", 96, 0, "AUTO"},  // an estimate is not used
      {"WIDTH=96", 96, 10, "OFF"},                          // the definition's own count
      {"WIDTH=2996", 2996, 500, "AUTO"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    ASSERT_EQ(lib.configure("RESET ROWS=3"), 0);
    ASSERT_EQ(lib.configure(c.library), 0);
    dl::Tbl def;
    define(&def, c.width);
    def.cardinality = c.cardinality;
    dl::Hdc h;
    std::string name = "c" + std::to_string(n++);
    ASSERT_EQ(h.open(at(name).c_str(), "CREATE", &def, kSql, nullptr, &st), 0) << st.what();
    EXPECT_EQ(calls_of("ktdescribe").size(), c.cardinality ? 1u : 0u);
    expect_rows(&h, 3, c.width);
    std::string o = export_options();
    EXPECT_NE(o.find(std::string(" COMPRESSION=") + c.word + " "), std::string::npos) << o;
    ASSERT_EQ(h.close(&st), 0) << st.what();
    def.release(0);
  }
}

TEST(QueryCache, ExistingFileIsServedAndGoesWithTheExporter) {
  run_in_child("ExistingFileIsServedAndGoesWithTheExporter");
}
TEST_F(HdcChild, ExistingFileIsServedAndGoesWithTheExporter) {
  std::string file = cache();
  dltest::in_child(
      [&] {
        dl::Tbl def;
        define(&def, 16);
        dl::Hdc first;
        ASSERT_EQ(first.open(at("q1").c_str(), "CREATE", &def, kSql, nullptr, &st), 0) << st.what();
        expect_rows(&first, 50, 16);
        ASSERT_EQ(first.close(&st), 0) << st.what();
        // A second open of the name, with its own statement, reads the file.
        dl::Hdc second;
        ASSERT_EQ(second.open(at("q1").c_str(), "CREATE", &def, "SELECT 1", nullptr, &st), 0)
            << st.what();
        expect_rows(&second, 50, 16);
        // One without a statement or cursor reads it as well.
        dl::Hdc third;
        ASSERT_EQ(third.open(at("q1").c_str(), "", &def, &st), 0) << st.what();
        expect_rows(&third, 50, 16);
        EXPECT_EQ(calls_of("ktexport").size(), 1u);
        EXPECT_TRUE(dltest::lexists(file));
        ASSERT_EQ(second.close(&st), 0) << st.what();
        ASSERT_EQ(third.close(&st), 0) << st.what();
        def.release(0);
      },
      true);
  EXPECT_FALSE(dltest::lexists(file)) << "removed when the exporting process ended";
}

// ------------------------------------------------------------ bad input and refusals

TEST(QueryCache, BadInputFailsTheOpenWithNothingRun) {
  run_in_child("BadInputFailsTheOpenWithNothingRun");
}
TEST_F(HdcChild, BadInputFailsTheOpenWithNothingRun) {
  struct Case {
    const char* what;
    const char* options;
    const char* sql;
    int change;  // 0 none, 1 no definition, 2 big-endian, 3 deletes, 4 both quotes in the name
    int error;
    const char* m0;
    const char* m1;
    const char* buffer;
  } cases[] = {
      {"CREATE without SQL", "CREATE", nullptr, 0, 10036, "sql", "Hdc::open", nullptr},
      {"SQL without CREATE", "", kSql, 0, 10119, nullptr, nullptr, "sql w/o CREATE"},
      {"instance and cursor", "INSTANCE=1 CURSOR=2", nullptr, 0, 11104, "CURSOR", "INSTANCE",
       nullptr},
      {"big-endian definition", "CREATE", kSql, 2, 11102, nullptr, nullptr, "BIG_ENDIAN"},
      {"definition with deletes", "CREATE", kSql, 3, 11102, nullptr, nullptr, "DELETES"},
      {"no definition", "CREATE", kSql, 1, 10036, "tbl", "Hdc::open", nullptr},
      {"unknown word", "CREATE BOGUS", kSql, 0, 11102, "BOGUS", nullptr, nullptr},
      {"instance not a number", "CREATE INSTANCE=x", kSql, 0, 11103, "INSTANCE", "x", nullptr},
      {"name with both quotes", "CREATE", kSql, 4, 11103, "TBL_NAME", "a\"b'c", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(lib.configure("RESET"), 0);
    dl::Tbl def;
    define(&def, 16, c.change == 4 ? "a\"b'c" : "CACHE");
    if (c.change == 2) def.endian = DL_TBL_BIG_ENDIAN;
    if (c.change == 3) def.deletes = true;
    dl::Hdc h;
    EXPECT_EQ(h.open(at("q1").c_str(), c.options, c.change == 1 ? nullptr : &def, c.sql, nullptr,
                     &st),
              c.error);
    if (c.m0) {
      EXPECT_STREQ(st.msgs[0], c.m0);
    }
    if (c.m1) {
      EXPECT_STREQ(st.msgs[1], c.m1);
    }
    if (c.buffer) {
      EXPECT_STREQ(st.buffer, c.buffer);
    }
    EXPECT_EQ(st.cursor, 0);
    EXPECT_TRUE(calls().empty()) << calls().front();
    EXPECT_FALSE(dltest::lexists(cache()));
    def.release(0);
  }
}

TEST(QueryCache, FailedCreationClosesTheInternalCursor) {
  run_in_child("FailedCreationClosesTheInternalCursor");
}
TEST_F(HdcChild, FailedCreationClosesTheInternalCursor) {
  struct Case {
    const char* what;
    const char* library;
    int width;  // of the expected definition; the library's is 16
    int error;  // 0: any error
  } cases[] = {
      {"statement fails", "FAIL=ktexecsql", 16, 11001},
      {"cursor information fails", "FAIL=ktcursorinfo", 16, 11001},
      {"select list differs from the definition", "", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(lib.configure("RESET"), 0);
    ASSERT_EQ(lib.configure(c.library), 0);
    dl::Tbl def;
    define(&def, c.width);
    dl::Hdc h;
    int rc = h.open(at("q1").c_str(), "CREATE", &def, kSql, nullptr, &st);
    if (c.error) {
      EXPECT_EQ(rc, c.error);
    } else {
      EXPECT_NE(rc, 0);
    }
    EXPECT_EQ(st.cursor, 0);
    auto opened = calls_of("ktopencursor");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(calls_of("ktclosecursor").size(), 1u);
    EXPECT_TRUE(calls_of("ktexport").empty());
    def.release(0);
  }
}

TEST(QueryCache, OpenCacheRefusesPositioningAndChanges) {
  run_in_child("OpenCacheRefusesPositioningAndChanges");
}
TEST_F(HdcChild, OpenCacheRefusesPositioningAndChanges) {
  dl::Tbl def;
  define(&def, 16);
  dl::Hdc h;
  ASSERT_EQ(h.open(at("q1").c_str(), "CREATE", &def, kSql, nullptr, &st), 0) << st.what();
  EXPECT_EQ(h.seek(0, &st), 0) << "rewinding before any fetch does nothing";
  EXPECT_TRUE(calls_of("ktexport").empty());
  char row[20];
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"Seek to row", [&] { return h.seek(5, &st); }},
      {"Insert", [&] { return h.insert(1, row, &st); }},
      {"Update", [&] { return h.update(1, row, &st); }},
      {"Delete", [&] { return h.delet(1, &st); }},
      {"Fetch by rowid", [&] { return h.fetch_row(1, row, 0, &st); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), DL_HDC_NOT_SUPPORTED) << c.what;
    EXPECT_STREQ(st.msgs[0], c.what);
  }
  EXPECT_TRUE(calls_of("ktexport").empty());
  ASSERT_EQ(h.close(&st), 0) << st.what();
  def.release(0);
}

TEST(QueryCache, MissingFileWithoutCreateOrCursorFailsAtFirstFetch) {
  run_in_child("MissingFileWithoutCreateOrCursorFailsAtFirstFetch");
}
TEST_F(HdcChild, MissingFileWithoutCreateOrCursorFailsAtFirstFetch) {
  dl::Tbl def;
  define(&def, 16);
  dl::Hdc h;
  ASSERT_EQ(h.open(at("q1").c_str(), "", &def, &st), 0) << st.what();
  char row[20];
  EXPECT_EQ(h.fetch_seq(1, row, 0, &st), DL_FILE_NOT_FOUND);
  EXPECT_TRUE(calls().empty());
  ASSERT_EQ(h.close(&st), 0) << st.what();

  // With CURSOR the given cursor's result is exported, and never closed here.
  dl::Hdc c;
  ASSERT_EQ(c.open(at("q1").c_str(), "CURSOR=3", &def, &st), 0) << st.what();
  EXPECT_EQ(st.cursor, 3);
  expect_rows(&c, 50, 16);
  auto e = calls_of("ktexport");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].rfind("3 [", 0), 0u) << e[0];
  ASSERT_EQ(c.close(&st), 0) << st.what();
  EXPECT_TRUE(calls_of("ktclosecursor").empty());
  def.release(0);
}

// ------------------------------------------------------------ quoting

TEST(QueryCache, NamesThatNeedQuotingReachTheAccessLayerIntact) {
  run_in_child("NamesThatNeedQuotingReachTheAccessLayerIntact");
}
TEST_F(HdcChild, NamesThatNeedQuotingReachTheAccessLayerIntact) {
  lib.names("ID", "x'y");
  dl::Tbl def;
  define(&def, 16, "a\"b", "x'y", "ID", "x'y");
  dl::Hdc h;
  ASSERT_EQ(h.open(at("q1").c_str(), "CREATE INSTANCE=1", &def, kSql, nullptr, &st), 0)
      << st.what();
  expect_rows(&h, 50, 16);
  std::string last = calls_of("ktexecsql").back();
  EXPECT_EQ(last.substr(last.find("[update")),
            "[update statistics for table \"$TEMPDB\".\"a\"\"b\" on instance 1 with dbms=only]");

  // The option string read back by the option engine.
  std::string o = export_options();
  enum { kName, kIdx };
  dl_options_t rows[] = {{0, "TBL_NAME", 0, 0, 1, nullptr, 0}, {0, "INDEXBY", 0, 0, 1, nullptr, 0}};
  std::vector<char> copy(o.begin(), o.end());
  copy.push_back('\0');
  std::vector<char> rest(copy.size() + 257);
  dl::Status engine(0);
  ASSERT_GE(dl_partial_options_n(copy.data(), rows, 2, &engine, rest.data(), rest.size(), 4), 0)
      << engine.what() << " in " << o;
  EXPECT_STREQ(rows[kName].data, "a\"b");
  char idx_text[200];
  def.idxs_to_string(idx_text);
  EXPECT_NE(std::strchr(idx_text, '\''), nullptr) << idx_text;
  EXPECT_STREQ(rows[kIdx].data, idx_text);

  // The index of the file serves keyed reads.
  ASSERT_EQ(h.tbl->num_idxs, 1);
  char key[16];
  std::memset(key, ' ', sizeof key);
  std::memcpy(key, "row 7", 5);
  ASSERT_EQ(h.prepare_idx(&h.tbl->idxs[0], key, 0, &st), 0) << st.what();
  unsigned char got[20];
  ASSERT_EQ(h.fetch_idx(got, 0, 0, &st), 0) << st.what();
  unsigned char want[20];
  lib.row(6, want);
  EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);
  ASSERT_EQ(h.close(&st), 0) << st.what();
  def.release(0);
}

// ------------------------------------------------------------ unsafe cache files

TEST(QueryCache, UnsafeCacheFilesAreNeitherServedNorExportedOver) {
  run_in_child("UnsafeCacheFilesAreNeitherServedNorExportedOver");
}
TEST_F(HdcChild, UnsafeCacheFilesAreNeitherServedNorExportedOver) {
  // A good cache file of this user to copy and link to.
  dl::Tbl def;
  define(&def, 16);
  {
    dl::Hdc good;
    ASSERT_EQ(good.open(at("good").c_str(), "CREATE", &def, kSql, nullptr, &st), 0) << st.what();
    unsigned rows = 0;
    ASSERT_EQ(good.get_num_rows(&rows, &st), 0) << st.what();
    ASSERT_EQ(good.close(&st), 0) << st.what();
  }
  std::string good = cache("good");
  struct Case {
    const char* what;
    int error;
  } cases[] = {
      {"symlink", DL_TOO_MANY_LINKS},
      {"dangling symlink", DL_TOO_MANY_LINKS},
      {"other owner", DL_ACCESS_DENIED},
      {"writable by others", DL_ACCESS_DENIED},
      {"directory", DL_ACCESS_DENIED},
      {"short file", DL_OST_BAD_HEADER},
      {"wrong sentinel", DL_OST_BAD_HEADER},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = at("u" + std::to_string(n++));
    std::string file = name + ".ost";
    std::string what = c.what;
    if (what == "symlink") fs::create_symlink(good, file);
    if (what == "dangling symlink") fs::create_symlink(at("nowhere.ost"), file);
    if (what == "other owner" || what == "writable by others" || what == "wrong sentinel")
      fs::copy_file(good, file);
    if (what == "other owner") {
      if (geteuid() != 0) {
        std::printf("skipped: changing a file's owner needs root\n");
        continue;
      }
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    if (what == "writable by others") {
      ASSERT_EQ(chmod(file.c_str(), 0602), 0);
    }
    if (what == "directory") fs::create_directory(file);
    if (what == "short file") dltest::write_file(file, "OST");
    if (what == "wrong sentinel") {
      std::string bytes = dltest::read_file(file);
      bytes[0] = 'X';
      dltest::write_file(file, bytes);
      chmod(file.c_str(), 0600);
    }
    ASSERT_EQ(lib.configure("RESET"), 0);
    dl::Hdc h;
    ASSERT_EQ(h.open(name.c_str(), "CREATE", &def, kSql, nullptr, &st), 0) << st.what();
    char row[20];
    EXPECT_EQ(h.fetch_seq(1, row, 0, &st), c.error) << st.what();
    EXPECT_TRUE(calls_of("ktexport").empty());
    EXPECT_FALSE(dltest::lexists(at("nowhere.ost")));
    ASSERT_EQ(h.close(&st), 0) << st.what();
  }
  def.release(0);
}

// ------------------------------------------------------------ files by name and module

TEST(QueryCache, FilesByNameAndMissingFiles) { run_in_child("FilesByNameAndMissingFiles"); }
TEST_F(HdcChild, FilesByNameAndMissingFiles) {
  off64_t size = 7;
  EXPECT_EQ(dl::Hdc::filesize(at("none").c_str(), "", &size, &st), 0) << st.what();
  EXPECT_EQ(size, 0);
  EXPECT_EQ(dl::Hdc::remove(at("none").c_str(), "", &st), 0) << st.what();
  EXPECT_EQ(dl::Hdc::rename(at("none").c_str(), at("other").c_str(), "", &st), 0) << st.what();

  dltest::write_file(at("f.ost"), std::string(500, 'x'));
  ASSERT_EQ(dl::Ffl::filesize(DL_FFL_TYPE_HDC, at("f").c_str(), "", &size, &st), 0) << st.what();
  EXPECT_EQ(size, 500);
  ASSERT_EQ(dl::Hdc::rename(at("f").c_str(), at("g").c_str(), "", &st), 0) << st.what();
  EXPECT_TRUE(fs::exists(at("g.ost")));
  ASSERT_EQ(dl::Ffl::remove(DL_FFL_TYPE_HDC, at("g").c_str(), "", &st), 0) << st.what();
  EXPECT_FALSE(fs::exists(at("g.ost")));

  // The factory makes the driver.
  dl::Ffl* f = dl::Ffl::nw(DL_FFL_TYPE_HDC, 0, &st);
  ASSERT_NE(dynamic_cast<dl::Hdc*>(f), nullptr);
  char row[4];
  EXPECT_EQ(f->fetch_seq(1, row, 0, &st), DL_INVALID_ARGUMENT) << "not open";
  dl_mem_delete(DL_MEM_DATA_HANDLE, f);
}

TEST(QueryCache, ModuleStartFailsWithoutTheAccessLayer) {
  run_in_child("ModuleStartFailsWithoutTheAccessLayer", "/nonexistent-vorqual-libs",
               "HdcChildWithoutLibrary.");
}
TEST(HdcChildWithoutLibrary, ModuleStartFailsWithoutTheAccessLayer) {
  if (!in_child()) GTEST_SKIP() << "runs in a child without an access layer";
  dl::Status st(0);
  dl::Tbl def;
  dl::Hdc h;
  EXPECT_EQ(h.open("x", "", &def, &st), DL_LIB_LOAD_FAILED);
  EXPECT_EQ(h.open("x", "", &def, &st), DL_MODULE_FAILED);
  EXPECT_STREQ(st.msgs[0], "dl::Hdc");
}

TEST(QueryCacheTrace, SwitchesFollowTheDebugWords) {
  dl::Status st(0);
  char settings[DL_HDC_SETTINGS_SIZE];
  ASSERT_EQ(dl::Hdc::debug_config("PARMS='fetch open' EXCEPTIONS", &st), 0) << st.what();
  EXPECT_TRUE(Dl_hdc_debug[DL_HDC_FETCH].parms);
  EXPECT_TRUE(Dl_hdc_debug[DL_HDC_GLOBAL].parms);
  EXPECT_FALSE(Dl_hdc_debug[DL_HDC_CLOSE].parms);
  EXPECT_TRUE(Dl_hdc_debug[DL_HDC_RENAME].exceptions);
  ASSERT_EQ(dl::Hdc::debug_settings(settings, &st), 0) << st.what();
  EXPECT_NE(std::string(settings).find("PARMS"), std::string::npos) << settings;
  EXPECT_EQ(dl::Hdc::debug_config("OFF DEBUG", &st), DL_OPT_GROUP_CONFLICT);
  EXPECT_EQ(dl::Hdc::debug_config("PARMS=nosuch", &st), DL_DEBUG_UNKNOWN_NAME);
  ASSERT_EQ(dl::Hdc::debug_config("OFF", &st), 0) << st.what();
  for (const auto& row : Dl_hdc_debug) EXPECT_FALSE(row.parms || row.exceptions) << row.name;
}

}  // namespace

namespace {

TEST(QueryCachePage, RowIdentifiersFollowFromThePositionUnlessCompressed) {
  alignas(8) unsigned char buf[4096] = {};
  auto* ph = reinterpret_cast<dl::PageHeader*>(buf);
  ph->page_no = 3;
  ph->page_size = 4096;
  ph->data_offset = 56;
  ph->reclen_length = 1;
  dl::Tbl t;
  t.total_reclen = 20;
  dl::HdcPage page;
  page.set_header(ph, buf, &t);
  // (4096 - 56) / 20 = 202 rows per page.
  EXPECT_EQ(page.get_row_rowid(0, 56), 3u * 202u + 1u);
  EXPECT_EQ(page.get_row_rowid(5, 156), 3u * 202u + 6u);
  buf[56] = 0xFF;
  EXPECT_EQ(page.get_row_length(56), -20) << "a deleted entry";
  EXPECT_EQ(page.get_row_length(76), 20);
  t.compression = DL_TBL_COMPRESSION_TRAILING;
  EXPECT_EQ(page.get_row_rowid(5, 156), 0u);
  ph->reclen_length = 2;
  int16_t len = 37;
  std::memcpy(buf + 101, &len, sizeof len);  // not aligned
  EXPECT_EQ(page.get_row_length(101), 37);
}

}  // namespace
