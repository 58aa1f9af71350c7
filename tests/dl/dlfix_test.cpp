// Fixed-length record files: open with its options and their conflicts,
// skipped rows, the companion index that keeps the definition, close,
// config, the operations on files by name and the trace switches.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dlfix_fixture.h"
#include "dlstats.h"

namespace fs = std::filesystem;

namespace {

class FixOpen : public dltest::TempDirTest {
 protected:
  // Columns of 36 + 4 bytes: 40-byte rows.
  dltest::FixTable t40{{"NAME", DL_DT_CHARACTER, 36, 1}, {"N", DL_DT_INTEGER, 4, 1}};
  // One character column of 100 bytes.
  dltest::FixTable t100{{"TEXT", DL_DT_CHARACTER, 100, 1}};
  dl::Status st{0};

  std::string file_of(int bytes, const std::string& name = "data.dat") {
    std::string s(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i) s[static_cast<size_t>(i)] = static_cast<char>('a' + i / 100);
    dltest::write_file(at(name), s);
    return at(name);
  }
};

bool is_closed(const dl::Fix& f) { return f.fd == 0 && f.handle == -1 && f.mem_handle == 0; }

TEST_F(FixOpen, OptionWordsAndTheirConflicts) {
  std::string path = file_of(400);
  struct Case {
    const char* options;
    int error;
    const char* m0;
    const char* m1;
  } cases[] = {
      {"READ_O", 11102, nullptr, nullptr},
      {"NONSENSE", 11102, nullptr, nullptr},
      {"CREATE MAPPED", 11104, "MAPPED", "CREATE"},
      {"CREATE READ_ONLY MAPPED", 11104, "READ_ONLY", "CREATE"},
      {"READ_ONLY DELETE", 11109, "DELETE", "CREATE"},
      {"MAPPED PRIVATE", 11109, "PRIVATE", "CREATE"},
      {"DELETE", 11109, "DELETE", "CREATE"},
      {"CREATE DELETE", 11109, "DELETE", "EXCLUSIVE"},
      {"PUBLIC", 11109, "PUBLIC", "CREATE"},
      {"CREATE PUBLIC PRIVATE", 11104, nullptr, nullptr},
      {"DELETE_ON_CLOSE", 11109, "DELETE_ON_CLOSE", "EXCLUSIVE"},
      {"SKIP_ROWS=-1", 11103, "SKIP_ROWS", "-1"},
      {"SKIP_ROWS=2x", 11103, "SKIP_ROWS", "2x"},
      {"CREATE_QVL NO_QVL", 11104, "CREATE_QVL", "NO_QVL"},
      {"CREATE_QVL READ_ONLY", 11104, "CREATE_QVL", "READ_ONLY"},
      {"DELETE_QVL NO_QVL", 11104, "DELETE_QVL", "NO_QVL"},
  };
  for (const Case& c : cases) {
    dl::Fix f;
    EXPECT_EQ(f.open(path.c_str(), c.options, &t100.t, &st), c.error) << c.options;
    if (c.m0) {
      EXPECT_STREQ(st.msgs[0], c.m0) << c.options;
    }
    if (c.m1) {
      EXPECT_STREQ(st.msgs[1], c.m1) << c.options;
    }
    EXPECT_TRUE(is_closed(f)) << c.options;
    // A failed open leaves an object that opens again.
    ASSERT_EQ(f.open(path.c_str(), "", &t100.t, &st), 0) << st.what();
    EXPECT_EQ(f.close(&st), 0);
  }
}

TEST_F(FixOpen, AcceptedWordsChangeNothing) {
  std::string path = file_of(400);
  for (const char* options : {"FIX", "FIXED", "READ", "DUMMY=x", "SKIP_ROWS=0", "SINGLE_PROCESS"}) {
    dl::Fix f;
    ASSERT_EQ(f.open(path.c_str(), options, &t100.t, &st), 0) << options << ": " << st.what();
    EXPECT_EQ(st.bufflen, 100u) << options;
    EXPECT_EQ(f.tbl->cardinality, 4u) << options;
    unsigned int rows = 0;
    ASSERT_EQ(f.get_num_rows(&rows, &st), 0);
    EXPECT_EQ(rows, 4u) << options;
    EXPECT_EQ(f.first_row, 1u);
    EXPECT_EQ(f.ffl_type, DL_FFL_TYPE_FIX);
    EXPECT_EQ(f.close(&st), 0);
  }
  dl::Fix ro;
  ASSERT_EQ(ro.open(path.c_str(), "READ", &t100.t, &st), 0);
  EXPECT_EQ(ro.insert(1, std::string(100, 'x').data(), &st), 11084);
  ro.close(&st);
}

TEST_F(FixOpen, CreateWithSkippedRowsWritesZeroRows) {
  dl::Fix f;
  ASSERT_EQ(f.open(at("new.dat").c_str(), "CREATE SKIP_ROWS=3", &t40.t, &st), 0) << st.what();
  unsigned int rows = 99;
  ASSERT_EQ(f.get_num_rows(&rows, &st), 0);
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(f.tbl->cardinality, 0u);
  EXPECT_EQ(f.first_row, 4u);
  EXPECT_EQ(f.first_row_offset, 120);
  ASSERT_EQ(f.close(&st), 0);
  EXPECT_EQ(dltest::read_file(at("new.dat")), std::string(120, '\0'));
}

TEST_F(FixOpen, RowCountsOfExistingFiles) {
  struct Case {
    int bytes;
    const char* options;
    unsigned int rows;
    unsigned int first_row;
  } cases[] = {
      {1000, "SKIP_ROWS=2", 8, 3},
      {1000, "", 10, 1},
      {250, "", 2, 1},        // the trailing fragment is not counted
      {250, "SKIP_ROWS=5", 0, 6},  // shorter than its skipped rows
  };
  for (const Case& c : cases) {
    std::string path = file_of(c.bytes);
    dl::Fix f;
    ASSERT_EQ(f.open(path.c_str(), c.options, &t100.t, &st), 0) << c.options << st.what();
    EXPECT_EQ(f.tbl->cardinality, c.rows) << c.bytes << " " << c.options;
    unsigned int rows = 99;
    ASSERT_EQ(f.get_num_rows(&rows, &st), 0);
    EXPECT_EQ(rows, c.rows) << c.bytes << " " << c.options;
    EXPECT_EQ(f.first_row, c.first_row);
    f.close(&st);
  }
}

TEST_F(FixOpen, RowCountsOfThirtyTwoBitsAreRefused) {
  dltest::FixTable t1{{"C", DL_DT_CHARACTER, 1, 1}};
  std::string path = at("sparse.dat");
  dltest::write_file(path, "");
  ASSERT_EQ(truncate(path.c_str(), 4294967295LL), 0);
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "", &t1.t, &st), 0) << st.what();
  EXPECT_EQ(f.tbl->cardinality, 4294967295u);
  f.close(&st);
  ASSERT_EQ(truncate(path.c_str(), 4294967296LL), 0);
  EXPECT_EQ(f.open(path.c_str(), "", &t1.t, &st), 10043);
  EXPECT_EQ(st.data64[0], 4294967295LL);
  EXPECT_EQ(st.data64[1], 4294967296LL);
  EXPECT_STREQ(st.msgs[0], path.c_str());
  EXPECT_TRUE(is_closed(f));
}

TEST_F(FixOpen, SkippedRowsAreInvisible) {
  std::string path = file_of(1000);
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "SKIP_ROWS=2", &t100.t, &st), 0);
  EXPECT_EQ(f.offset, 200);  // positioned at the first visible row
  char row[100];
  ASSERT_EQ(f.fetch_seq(1, row, 0, &st), 0) << st.what();
  EXPECT_EQ(row[0], 'c');
  EXPECT_EQ(f.seek(1, &st), 2006);
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(f.seek(2, &st), 2006);
  ASSERT_EQ(f.seek(0, &st), 0);
  EXPECT_EQ(f.offset, 200);
  ASSERT_EQ(f.fetch_row(10, row, 0, &st), 0);
  EXPECT_EQ(row[0], 'j');
  EXPECT_EQ(f.fetch_row(11, row, 0, &st), 2006);
  f.close(&st);
}

TEST_F(FixOpen, MissingDefinitionsAndMappingsOfEmptyFiles) {
  std::string path = file_of(300);
  dl::Fix f;
  EXPECT_EQ(f.open(path.c_str(), "", nullptr, &st), 10036);
  EXPECT_STREQ(st.msgs[0], "tbl");
  EXPECT_STREQ(st.msgs[1], "Fix::open");
  EXPECT_EQ(f.open(at("n.dat").c_str(), "CREATE", nullptr, &st), 10036);
  EXPECT_FALSE(fs::exists(at("n.dat")));
  std::string empty = file_of(0, "empty.dat");
  EXPECT_EQ(f.open(empty.c_str(), "MAPPED", &t100.t, &st), 11104);
  EXPECT_STREQ(st.msgs[0], "MAPPED");
  EXPECT_STREQ(st.msgs[1], "can't map empty file");
  EXPECT_EQ(f.open(at("missing.dat").c_str(), "", &t100.t, &st), 10117);
  EXPECT_TRUE(is_closed(f));
  // An open object refuses a second open.
  ASSERT_EQ(f.open(path.c_str(), "", &t100.t, &st), 0);
  EXPECT_EQ(f.open(path.c_str(), "", &t100.t, &st), 12126);
  f.close(&st);
}

TEST_F(FixOpen, DefinitionsThatTheLayoutCannotHold) {
  std::string path = file_of(400);
  dltest::FixTable varying{{"V", DL_DT_VARCHAR, 20, 1}, {"N", DL_DT_INTEGER, 4, 1}};
  dl::Fix f;
  EXPECT_EQ(f.open(path.c_str(), "", &varying.t, &st), 12039);
  EXPECT_STREQ(st.buffer, dl_data_token(DL_DT_VARCHAR));
  struct Case {
    const char* what;
    void (*set)(dl::Tbl*);
  } cases[] = {
      {"DELETES", [](dl::Tbl* t) { t->deletes = true; }},
      {"COMPRESSION", [](dl::Tbl* t) { t->compression = DL_TBL_COMPRESSION_TRAILING; }},
      {"NULL_INDICATORS", [](dl::Tbl* t) { t->null_indicators = true; }},
      {"RECLEN_LENGTH", [](dl::Tbl* t) { t->reclen_length = 2; }},
  };
  for (const Case& c : cases) {
    dltest::FixTable t{{"TEXT", DL_DT_CHARACTER, 100, 1}};
    c.set(&t.t);
    EXPECT_EQ(f.open(path.c_str(), "", &t.t, &st), 11102) << c.what;
    EXPECT_STREQ(st.msgs[0], c.what);
    EXPECT_TRUE(is_closed(f));
  }
  // Compression switched off is no compression.
  dltest::FixTable off{{"TEXT", DL_DT_CHARACTER, 100, 1}};
  off.t.compression = DL_TBL_COMPRESSION_OFF;
  ASSERT_EQ(f.open(path.c_str(), "", &off.t, &st), 0) << st.what();
  EXPECT_EQ(f.min_reclen, 100);
  EXPECT_EQ(f.max_reclen, 100);
  EXPECT_FALSE(f.flip_data);
  f.close(&st);
}

TEST_F(FixOpen, CompanionIndexKeepsTheDefinition) {
  std::string path = at("kept.dat");
  {
    dl::Fix f;
    ASSERT_EQ(f.open(path.c_str(), "CREATE CREATE_QVL", &t40.t, &st), 0) << st.what();
    EXPECT_TRUE(f.has_qvl());
    std::string rows(80, 'r');
    ASSERT_EQ(f.insert(2, rows.data(), &st), 0) << st.what();
    ASSERT_EQ(f.close(&st), 0);
  }
  ASSERT_TRUE(fs::exists(path + ".qvl"));
  {
    dl::Fix f;
    ASSERT_EQ(f.open(path.c_str(), "", nullptr, &st), 0) << st.what();
    ASSERT_NE(f.tbl, nullptr);
    EXPECT_EQ(f.tbl->num_cols, 2);
    EXPECT_EQ(f.tbl->data_reclen, 40);
    EXPECT_EQ(f.tbl->cardinality, 2u);
    f.close(&st);
  }
  dl::FflDefinition def;
  def.tbl.physical = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, 256, 0, __FILE__, __LINE__));
  std::strcpy(def.tbl.physical, path.c_str());
  ASSERT_EQ(dl::Fix::definition(&def, "", &st), 0) << st.what();
  EXPECT_EQ(def.tbl.num_cols, 2);
  EXPECT_STREQ(def.tbl.cols[1].name, "N");
  EXPECT_STREQ(def.tbl.physical, path.c_str());
  // Through the generic entry the stored description stands as it is: no
  // sampled column types replace it.
  dl::FflDefinition generic;
  generic.type = DL_FFL_TYPE_FIX;
  generic.tbl.physical = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, 256, 0, __FILE__, __LINE__));
  std::strcpy(generic.tbl.physical, path.c_str());
  ASSERT_EQ(dl::Ffl::definition(&generic, "", &st), 0) << st.what();
  ASSERT_EQ(generic.tbl.num_cols, 2);
  EXPECT_STREQ(generic.tbl.cols[1].name, "N");
  EXPECT_EQ(generic.tbl.cols[1].datatype, def.tbl.cols[1].datatype);
  EXPECT_EQ(generic.tbl.cols[1].length, def.tbl.cols[1].length);
  // DELETE_QVL removes the index before opening.
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "DELETE_QVL", &t40.t, &st), 0) << st.what();
  EXPECT_FALSE(f.has_qvl());
  f.close(&st);
  EXPECT_FALSE(fs::exists(path + ".qvl"));

  dl::FflDefinition none;
  none.tbl.physical = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, 256, 0, __FILE__, __LINE__));
  std::strcpy(none.tbl.physical, path.c_str());
  EXPECT_EQ(dl::Fix::definition(&none, "", &st), 2000);
  EXPECT_STREQ(st.buffer, "definition");
}

TEST_F(FixOpen, FactoryMakesTheDriver) {
  dl::Ffl* f = dl::Ffl::nw(DL_FFL_TYPE_FIX, 0, &st);
  ASSERT_NE(f, nullptr) << st.what();
  EXPECT_NE(dynamic_cast<dl::Fix*>(f), nullptr);
  ASSERT_EQ(f->open(at("made.dat").c_str(), "CREATE", &t40.t, &st), 0) << st.what();
  EXPECT_EQ(f->close(&st), 0);
  dl_mem_idelete<dl::Ffl>(DL_MEM_DATA_HANDLE, f, __FILE__, __LINE__);
  EXPECT_TRUE(fs::exists(at("made.dat")));
}

TEST_F(FixOpen, EnvironmentFileDescribesTheTable) {
  std::string path = file_of(400);
  dl::Fix f;
  std::string env = at("t.env");
  std::string options = "ENVIRONMENTFILE=" + env;
  ASSERT_EQ(f.open(path.c_str(), options.c_str(), &t100.t, &st), 0) << st.what();
  f.close(&st);
  std::string text = dltest::read_file(env);
  EXPECT_NE(text.find("table             \"T\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"TEXT\""), std::string::npos) << text;
  EXPECT_NE(text.find(path), std::string::npos) << text;
}

TEST_F(FixOpen, CloseReleasesTheLockAndDeletesOnClose) {
  std::string path = at("gone.dat");
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "CREATE EXCLUSIVE DELETE_ON_CLOSE NO_QVL", &t40.t, &st), 0)
      << st.what();
  EXPECT_TRUE(f.no_lock);
  ASSERT_EQ(f.close(&st), 0);
  EXPECT_FALSE(fs::exists(path));
  // A second close is harmless.
  EXPECT_EQ(f.close(&st), 0);
}

TEST_F(FixOpen, ConfigChoosesTheInputMode) {
  std::string path = file_of(1000);
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "", &t100.t, &st), 0);
  EXPECT_EQ(f.config("BLOCKSIZE=512 REC_IO", &st), 11104);
  EXPECT_STREQ(st.msgs[0], "BLOCKSIZE");
  EXPECT_STREQ(st.msgs[1], "REC_IO");
  EXPECT_EQ(f.config("REC_IO BLOCK_IO", &st), 11104);
  EXPECT_EQ(f.config("BOGUS", &st), 11102);
  ASSERT_EQ(f.config("BLOCK_IO BLOCKSIZE=256", &st), 0) << st.what();
  EXPECT_TRUE(f.block_io);
  EXPECT_EQ(f.block_io_size, 256);
  char rows[300];
  ASSERT_EQ(f.fetch_seq(3, rows, 0, &st), 0) << st.what();
  EXPECT_EQ(rows[0], 'a');
  EXPECT_EQ(rows[200], 'c');
  ASSERT_EQ(f.config("", &st), 0) << st.what();  // the current mode again
  EXPECT_TRUE(f.block_io);
  ASSERT_EQ(f.config("REC_IO", &st), 0) << st.what();
  EXPECT_FALSE(f.block_io);
  ASSERT_EQ(f.fetch_seq(1, rows, 0, &st), 0) << st.what();
  EXPECT_EQ(rows[0], 'd');
  f.close(&st);
}

TEST_F(FixOpen, StatisticsGiveRowsSizeAndTime) {
  class PlainStats : public dl::Stats {
   public:
    int open(const char*, const char*, const unsigned*, const unsigned*, const dl::Db*,
             dl::Status* status) override {
      status->clear();
      return 0;
    }
    int close(dl::Status* status) override {
      status->clear();
      return 0;
    }
  } store;
  std::string path = file_of(950);
  dl::TblData data{};
  dl::TblStats stats(DL_STATS_TYPE_MEMORY, 0, nullptr, &store, &data);
  dl::Fix f;
  ASSERT_EQ(f.open(path.c_str(), "", &t100.t, &st), 0);
  ASSERT_EQ(f.statistics(&stats, &st), 0) << st.what();
  EXPECT_EQ(stats.get_cardinality(), 9u);
  EXPECT_EQ(stats.get_filesize(), 950u);
  EXPECT_EQ(st.count, 9u);
  dl_timestamp ts{};
  stats.get_modified_timestamp(&ts);
  struct stat sb;
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(ts.sec, sb.st_mtim.tv_sec);
  f.close(&st);
}

// ------------------------------------------------------------ by name

class FixFiles : public FixOpen {};

TEST_F(FixFiles, RecognitionByExtensionOrExistingName) {
  dltest::write_file(at("plain"), "x");
  dltest::write_file(at("other.dat"), "x");
  fs::create_directories(at("dir"));
  fs::create_directories(at("d2.dat"));
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {at("missing.dat"), at("missing.dat")},  // by extension, existing or not
      {at("plain"), at("plain")},              // an existing file
      {at("other"), at("other.dat")},          // its ".dat" twin exists
      {at("other.txt"), at("other.dat")},      // the extension replaced
      {at("nothing"), ""},
      {at("dir"), ""},                         // a directory is no table
      {at("d2"), ""},                          // nor is a directory named .dat
  };
  for (const Case& c : cases) {
    char out[256] = "x";
    ASSERT_EQ(dl::Fix::recognize_file(c.name.c_str(), out, &st), 0) << c.name;
    EXPECT_EQ(std::string(out), c.expected) << c.name;
  }
}

TEST_F(FixFiles, RemoveRenameAndSizeWithTheIndex) {
  {
    dl::Fix f;
    ASSERT_EQ(f.open(at("a.dat").c_str(), "CREATE CREATE_QVL", &t40.t, &st), 0) << st.what();
    std::string rows(120, 'r');
    ASSERT_EQ(f.insert(3, rows.data(), &st), 0);
    f.close(&st);
  }
  off64_t size = 0;
  ASSERT_EQ(dl::Fix::filesize(at("a.dat").c_str(), "", &size, &st), 0) << st.what();
  EXPECT_EQ(size, 120 + static_cast<off64_t>(fs::file_size(at("a.dat.qvl"))));
  ASSERT_EQ(dl::Fix::rename(at("a.dat").c_str(), at("b.dat").c_str(), "", &st), 0) << st.what();
  EXPECT_FALSE(fs::exists(at("a.dat")));
  EXPECT_FALSE(fs::exists(at("a.dat.qvl")));
  EXPECT_TRUE(fs::exists(at("b.dat")));
  EXPECT_TRUE(fs::exists(at("b.dat.qvl")));
  ASSERT_EQ(dl::Ffl::filesize(DL_FFL_TYPE_FIX, at("b.dat").c_str(), "", &size, &st), 0);
  ASSERT_EQ(dl::Fix::remove(at("b.dat").c_str(), "", &st), 0) << st.what();
  EXPECT_FALSE(fs::exists(at("b.dat")));
  EXPECT_FALSE(fs::exists(at("b.dat.qvl")));
  EXPECT_EQ(dl::Fix::remove(at("b.dat").c_str(), "", &st), 10117);
  EXPECT_EQ(dl::Fix::filesize(at("b.dat").c_str(), "", &size, &st), 10117);
}

// ------------------------------------------------------------ trace switches

class FixDebug : public ::testing::Test {
 protected:
  void TearDown() override {
    dl::Status st(0);
    dl::Fix::debug_config("OFF", &st);
  }
  std::string settings() {
    char out[DL_FIX_SETTINGS_SIZE];
    EXPECT_EQ(dl::Fix::debug_settings(out, &st), 0);
    return out;
  }
  dl::Status st{0};
};

TEST_F(FixDebug, SwitchesByRoutineListReadBack) {
  struct Case {
    const char* config;
    const char* settings;
  } cases[] = {
      {"PARMS", "PARMS"},
      {"PARMS='not open'", "PARMS='not open'"},
      {"DEBUG='not seek,fetch' EXCEPTIONS=open", "DEBUG='not seek,fetch' EXCEPTIONS='open'"},
      {"CTRLBLKS='dl_open, dlclose'", "CTRLBLKS='open,close'"},
      {"OFF", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(dl::Fix::debug_config(c.config, &st), 0) << c.config << ": " << st.what();
    EXPECT_EQ(settings(), c.settings) << c.config;
  }
}

TEST_F(FixDebug, RoutineListSetsOnlyThoseRowsAndGlobal) {
  int before = dl::Ffl::debug;
  ASSERT_EQ(dl::Fix::debug_config("PARMS=dl_open", &st), 0);
  for (int r = 0; r < DL_FIX_NUM_ROUTINES; ++r)
    EXPECT_EQ(Dl_fix_debug[r].parms != 0, r == DL_FIX_GLOBAL || r == DL_FIX_OPEN) << r;
  EXPECT_STREQ(Dl_fix_debug[DL_FIX_FLIP].name, "flip");
  EXPECT_EQ(dl::Ffl::debug, before + 1);
  ASSERT_EQ(dl::Fix::debug_config("PARMS=open", &st), 0);
  EXPECT_EQ(dl::Ffl::debug, before + 1);  // lowered before, raised after
  ASSERT_EQ(dl::Fix::debug_config("OFF", &st), 0);
  EXPECT_EQ(dl::Ffl::debug, before);
}

TEST_F(FixDebug, BadConfigurations) {
  EXPECT_EQ(dl::Fix::debug_config("OFF PARMS", &st), 11104);
  EXPECT_STREQ(st.msgs[0], "PARMS");
  EXPECT_STREQ(st.msgs[1], "OFF");
  EXPECT_EQ(dl::Fix::debug_config("PARMS=nosuch", &st), 10040);
  EXPECT_STREQ(st.buffer, "nosuch");
  EXPECT_EQ(dl::Fix::debug_config("PARMS='open not'", &st), 10040);
  EXPECT_STREQ(st.buffer, "not");
  EXPECT_EQ(dl::Fix::debug_config("VERBOSE", &st), 11102);
  ASSERT_EQ(dl::Fix::debug_config("", &st), 0);  // no word changes nothing
}

TEST_F(FixDebug, EnvironmentVariableIsReadOnceAndBadValuesIgnored) {
  dltest::in_child([] {
    dl::Status st(0);
    char out[DL_FIX_SETTINGS_SIZE];
    Dl_fix_debug_initialized = false;
    setenv("DL_FIX_DEBUG", "EXCEPTIONS='insert,update'", 1);
    ASSERT_EQ(dl::Fix::debug_settings(out, &st), 0);
    EXPECT_STREQ(out, "EXCEPTIONS='insert,update'");
    setenv("DL_FIX_DEBUG", "PARMS", 1);
    ASSERT_EQ(dl::Fix::debug_settings(out, &st), 0);
    EXPECT_STREQ(out, "EXCEPTIONS='insert,update'");  // read once
    Dl_fix_debug_initialized = false;
    setenv("DL_FIX_DEBUG", "PARMS=bogus", 1);
    EXPECT_EQ(dl::Fix::debug_settings(out, &st), 0);  // not an error
  });
}

}  // namespace
