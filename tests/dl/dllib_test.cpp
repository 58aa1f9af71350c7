// Library loader, routine cache and access-layer routine table: real stub
// libraries, loaded and unloaded, with /proc/self/maps as the witness.
// Tests that need a fresh library table run in a child copy of this program
// (the DlLibChild suite), started by the matching parent test.

#include "dllib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlutenv.h"
#include "dlutil.h"

namespace {

const char kChildMarker[] = "DLLIB_TEST_CHILD";

std::string stub(const char* folder, const char* file) {
  return dltest::fixture_dir(folder) + "/" + file;
}

// Runs one DlLibChild test in a new process whose library directory is the
// fixture folder `folder`.
void run_in_child(const char* test, const char* folder) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VORQUAL_LIBS=", 13) != 0) env.push_back(*e);
  env.push_back(std::string(kChildMarker) + "=1");
  env.push_back("VORQUAL_LIBS=" + dltest::fixture_dir(folder));
  auto r = dltest::run_child("/proc/self/exe",
                             {"dl_tests", std::string("--gtest_filter=DlLibChild.") + test}, env);
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

bool in_child() { return std::getenv(kChildMarker) != nullptr; }

TEST(LibraryNames, BuiltFromBaseNameAndOptionBits) {
  struct Case {
    const char* base;
    unsigned bits;
    const char* want;
  } cases[] = {
      {"x/y", 15, "x/y"},           {"libfoo.so", 3, "libfoo.so"}, {"Foo", 11, "libfoo.so"},
      {"foo", 0, "foo"},            {"foo", 1, "libfoo"},          {"foo", 2, "foo.so"},
      {"foo.so.1", 3, "libfoo.so.1"}, {"Foo", 3, "libFoo.so"},
  };
  for (const Case& c : cases) {
    char name[DL_LIB_NAME_SIZE];
    dl_lib_name(name, c.base, c.bits);
    EXPECT_STREQ(name, c.want) << c.base << " bits " << c.bits;
  }
  char name[DL_LIB_NAME_SIZE];
  dl_lib_name(name, "qvlkt", 7);
  EXPECT_EQ(std::string(name), std::string(dl_lib_path()) + "/libqvlkt.so");
}

TEST(LibraryNames, NameTooLongForTheTableIsEmptyNotCut) {
  std::string base(300, 'a');
  char name[DL_LIB_NAME_SIZE];
  dl_lib_name(name, base.c_str(), 3);
  EXPECT_STREQ(name, "");
}

TEST(LibraryLoader, BadHandlesAreRefusedWithTheirIndex) {
  dl::Status st(0);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(dl_lib_pload(0, "ktconnect", &p, &st), DL_BAD_HANDLE);
  EXPECT_EQ(st.info, -1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dl_lib_sload(33, "ktconnect", &p, &st), DL_BAD_HANDLE);
  EXPECT_EQ(st.info, 32);
  EXPECT_EQ(dl_lib_lunload(33, &st), DL_BAD_HANDLE);
  EXPECT_EQ(st.info, 32);
  EXPECT_EQ(std::string(st.location).rfind("dllib.cpp(", 0), 0u) << st.location;
}

TEST(LibraryLoader, MissingLibraryFailsWithTheLoaderText) {
  dl::Status st(0);
  int h = 7;
  EXPECT_EQ(dl_lib_lload("/nonexistent/libnothing.so", &h, &st), DL_LIB_LOAD_FAILED);
  EXPECT_EQ(h, 0);
  EXPECT_STREQ(st.buffer, "/nonexistent/libnothing.so");
  EXPECT_NE(std::string(st.native_error).find("libnothing.so"), std::string::npos);
  EXPECT_EQ(dl_lib_lload("", &h, &st), DL_LIB_LOAD_FAILED) << "an empty name is not the program";
  EXPECT_EQ(h, 0);
}

TEST(LibraryLoader, LoadsLooksUpAndUnloads) {
  std::string lib = stub("kt_full", "libqvlkt.so");
  dl::Status st(0);
  int h = 0;
  ASSERT_EQ(dl_lib_lload(lib.c_str(), &h, &st), 0) << st.what();
  EXPECT_GE(h, 1);
  EXPECT_LE(h, DL_LIB_MAX_LIBS);
  EXPECT_TRUE(dltest::mapped(lib));

  void* p = nullptr;
  ASSERT_EQ(dl_lib_pload(h, "ktexecsql", &p, &st), 0) << st.what();
  EXPECT_EQ(reinterpret_cast<dl_kt_t1_fn>(p)(0, "", nullptr, ""), 10);
  ASSERT_EQ(dl_lib_sload(h, "ktstub_variant", &p, &st), 0) << st.what();
  EXPECT_EQ(*static_cast<int*>(p), 1);

  EXPECT_EQ(dl_lib_pload(h, "ktnosuch", &p, &st), DL_LIB_ROUTINE_NOT_FOUND);
  EXPECT_EQ(p, nullptr);
  EXPECT_STREQ(st.buffer, "ktnosuch");
  EXPECT_NE(st.native_error[0], '\0');

  EXPECT_EQ(dl_lib_lunload(h, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(lib));
  EXPECT_EQ(dl_lib_lunload(h, &st), DL_BAD_HANDLE);
  EXPECT_EQ(st.info, h - 1);
}

TEST(RoutineCache, SameRoutineTwiceSharesOneLoad) {
  std::string lib = stub("kt_full", "libqvlkt.so");
  dl::Status st(0);
  void* p1 = nullptr;
  void* p2 = nullptr;
  ASSERT_EQ(dl_lib_load_routine(lib.c_str(), "ktcommit", &p1, &st), 0) << st.what();
  ASSERT_EQ(dl_lib_load_routine(lib.c_str(), "ktcommit", &p2, &st), 0) << st.what();
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(reinterpret_cast<dl_kt_inst_fn>(p1)(0, "", nullptr), 27);

  ASSERT_EQ(dl_lib_unload_routine(lib.c_str(), "ktcommit", &p2, &st), 0) << st.what();
  EXPECT_TRUE(dltest::mapped(lib));
  ASSERT_EQ(dl_lib_unload_routine(lib.c_str(), "ktcommit", &p1, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(lib));
  EXPECT_EQ(dl_lib_unload_routine(lib.c_str(), "ktcommit", &p1, &st), DL_BAD_HANDLE);
}

TEST(RoutineCache, LibraryStaysUntilItsLastRoutineIsReleased) {
  std::string lib = stub("kt_full", "libqvlkt.so");
  dl::Status st(0);
  std::vector<void*> ptrs(20);
  // More routines than one growth step of the cache.
  const char* verbs[] = {"ktconnect", "ktdisconnect", "ktopencursor", "ktclosecursor",
                         "ktqualify", "ktjoin", "ktselect", "ktdescribe", "ktbind",
                         "ktexecsql", "ktexecdb", "ktassignvalues", "ktfetch", "ktexport",
                         "ktfetchkeys", "ktinsert", "ktupdate", "ktdelete", "ktupdatewhere",
                         "ktdeletewhere"};
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(dl_lib_load_routine(lib.c_str(), verbs[i], &ptrs[i], &st), 0) << st.what();
    EXPECT_EQ(reinterpret_cast<int (*)()>(ptrs[i])(), i + 1);
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(dltest::mapped(lib)) << i;
    ASSERT_EQ(dl_lib_unload_routine(lib.c_str(), verbs[i], &ptrs[i], &st), 0) << st.what();
  }
  EXPECT_FALSE(dltest::mapped(lib));
}

TEST(RoutineCache, MissingRoutineLeavesNothingLoaded) {
  std::string lib = stub("kt_full", "libqvlkt.so");
  dl::Status st(0);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(dl_lib_load_routine(lib.c_str(), "ktnosuch", &p, &st), DL_LIB_ROUTINE_NOT_FOUND);
  EXPECT_EQ(p, nullptr);
  EXPECT_STREQ(st.buffer, "ktnosuch");
  EXPECT_FALSE(dltest::mapped(lib));
}

TEST(RoutineCache, ReleaseNeedsTheSamePointerAndName) {
  std::string lib = stub("kt_full", "libqvlkt.so");
  dl::Status st(0);
  void* p = nullptr;
  ASSERT_EQ(dl_lib_load_routine(lib.c_str(), "ktbegin", &p, &st), 0) << st.what();
  void* other = reinterpret_cast<void*>(&dl_lib_lload);
  EXPECT_EQ(dl_lib_unload_routine(lib.c_str(), "ktbegin", &other, &st), DL_BAD_HANDLE);
  EXPECT_EQ(dl_lib_unload_routine(lib.c_str(), "ktcommit", &p, &st), DL_BAD_HANDLE);
  EXPECT_EQ(dl_lib_unload_routine("/other/lib.so", "ktbegin", &p, &st), DL_BAD_HANDLE);
  EXPECT_TRUE(dltest::mapped(lib));
  EXPECT_EQ(dl_lib_unload_routine(lib.c_str(), "ktbegin", &p, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(lib));
}

TEST(RoutineCache, ConcurrentLoadsAndReleasesStayConsistent) {
  std::string lib = stub("kt_full", "libqvlkt.so");
  const char* verbs[] = {"ktfetch", "ktinsert", "ktupdate", "ktdelete"};
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      dl::Status st(0);
      for (int i = 0; i < 300; ++i) {
        const char* verb = verbs[(t + i) % 4];
        void* p = nullptr;
        if (dl_lib_load_routine(lib.c_str(), verb, &p, &st) != 0 || !p) {
          ++failures[t];
          continue;
        }
        if (dl_lib_unload_routine(lib.c_str(), verb, &p, &st) != 0) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_FALSE(dltest::mapped(lib));
}

TEST(AddressPath, NamesTheLibraryThatHoldsTheAddress) {
  dl::Status st(0);
  char path[4097];
  const void* addr = reinterpret_cast<const void*>(&dl_lib_lload);
  ASSERT_EQ(dl_lib_address_path(addr, path, sizeof path, &st), 0) << st.what();
  std::string p(path);
  ASSERT_GT(p.size(), 12u);
  EXPECT_EQ(p.substr(p.size() - 12), "/libqvldl.so");

  size_t len = p.size();
  EXPECT_EQ(dl_lib_address_path(addr, path, len, &st), DL_NAME_TOO_LONG);
  EXPECT_EQ(st.info, 36);
  EXPECT_EQ(st.data[0], static_cast<int>(len));
  EXPECT_EQ(st.data[1], static_cast<int>(len - 1));
  EXPECT_EQ(std::string(st.buffer), p);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(dl_lib_address_path(addr, path, len + 1, &st), 0);
}

TEST(AddressPath, AddressOutsideEveryObjectIsAnError) {
  dl::Status st(0);
  char path[256] = "x";
  int rc = dl_lib_address_path(reinterpret_cast<const void*>(16), path, sizeof path, &st);
  EXPECT_NE(rc, 0) << "must not report success";
  EXPECT_EQ(rc, st.error);
  EXPECT_NE(st.info, 0);
  EXPECT_STREQ(path, "");
}

TEST(AccessLayerTable, VariantNames) {
  EXPECT_STREQ(dl_lib_api_name(1), "KT");
  EXPECT_STREQ(dl_lib_api_name(2), "CLKT");
  EXPECT_STREQ(dl_lib_api_name(3), "ODBC");
  EXPECT_STREQ(dl_lib_api_name(4), "JDBC");
  EXPECT_STREQ(dl_lib_api_name(7), "Unknown");
  EXPECT_STREQ(dl_lib_api_name(0), "Unknown");
}

TEST(AccessLayerTable, FullStubLibrary) { run_in_child("FullStub", "kt_full"); }
TEST(AccessLayerTable, StubWithoutHelper) { run_in_child("StubWithoutHelper", "kt_nohelper"); }
TEST(LibraryLoader, TableOfThirtyTwoEntries) { run_in_child("ThirtyTwoEntries", "kt_full"); }

// ---- Run in a child with VORQUAL_LIBS set to a stub folder ----

std::string libdir() { return std::getenv("VORQUAL_LIBS"); }

TEST(DlLibChild, FullStub) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  std::string kt = libdir() + "/libqvlkt.so";
  std::string odbc = libdir() + "/libqvlkt2odbc.so";
  dl::Status st(0);
  ktstatus ks;

  // Unknown variants load nothing and fill nothing.
  for (int bad : {5, 0}) {
    dl_lib_kt_api_t t;
    EXPECT_EQ(dl_lib_kt_api(bad, &t, &st), DL_INVALID_VALUE);
    EXPECT_EQ(st.info, bad);
    EXPECT_EQ(t.api, 0);
    EXPECT_EQ(t.handle, 0);
    EXPECT_EQ(t.ktconnect, nullptr);
    EXPECT_FALSE(dltest::mapped(kt));
  }

  // Variant 1 twice shares one handle; the library goes with the last holder.
  dl_lib_kt_api_t t1, t2;
  ASSERT_EQ(dl_lib_kt_api(1, &t1, &st), 0) << st.what();
  EXPECT_EQ(t1.api, 1);
  EXPECT_EQ(std::string(t1.library), kt);
  EXPECT_EQ(t1.ktexecsql(0, "", &ks, ""), 10);
  EXPECT_EQ(t1.CLktexecsql(0, "", &ks, ""), 110);
  EXPECT_EQ(t1.kthelper(0, "", &ks, nullptr), 44);
  EXPECT_EQ(t1.CLkthelper(0, "", &ks, nullptr), 144);
  ASSERT_EQ(dl_lib_kt_api(1, &t2, &st), 0) << st.what();
  EXPECT_EQ(t2.handle, t1.handle);
  EXPECT_EQ(t2.ktconnect, t1.ktconnect);
  EXPECT_TRUE(dltest::mapped(kt));
  ASSERT_EQ(dl_lib_unload_kt_api(&t2, &st), 0) << st.what();
  EXPECT_TRUE(dltest::mapped(kt));
  ASSERT_EQ(dl_lib_unload_kt_api(&t1, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(kt));
  EXPECT_EQ(t1.api, 0);
  // A spent copy released again changes nothing.
  EXPECT_EQ(dl_lib_unload_kt_api(&t2, &st), 0) << st.what();

  // Variant 2: the client routines in the primary slots, no twins.
  dl_lib_kt_api_t t3;
  ASSERT_EQ(dl_lib_kt_api(2, &t3, &st), 0) << st.what();
  EXPECT_EQ(t3.ktexecsql(0, "", &ks, ""), 110);
  EXPECT_EQ(t3.CLktexecsql, nullptr);
  ASSERT_EQ(dl_lib_unload_kt_api(&t3, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(kt));

  // While variant 1 is held, variant 3 gets its own entry and goes alone.
  ASSERT_EQ(dl_lib_kt_api(1, &t1, &st), 0) << st.what();
  dl_lib_kt_api_t t4;
  ASSERT_EQ(dl_lib_kt_api(3, &t4, &st), 0) << st.what();
  EXPECT_NE(t4.handle, t1.handle);
  EXPECT_EQ(std::string(t4.library), odbc);
  EXPECT_TRUE(dltest::mapped(odbc));
  ASSERT_EQ(dl_lib_unload_kt_api(&t4, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(odbc));
  EXPECT_TRUE(dltest::mapped(kt));
  ASSERT_EQ(dl_lib_unload_kt_api(&t1, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(kt));

  // Variant 4 has no library here.
  dl_lib_kt_api_t t5;
  EXPECT_EQ(dl_lib_kt_api(4, &t5, &st), DL_LIB_LOAD_FAILED);
  EXPECT_EQ(std::string(st.buffer), libdir() + "/libqvlkt2jdbc.so");
  EXPECT_EQ(dl_lib_unload_kt_api(&t5, &st), 0) << "a failed table releases as empty";
}

TEST(DlLibChild, StubWithoutHelper) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  std::string kt = libdir() + "/libqvlkt.so";
  dl::Status st(0);
  dl_lib_kt_api_t t;
  EXPECT_EQ(dl_lib_kt_api(1, &t, &st), DL_LIB_ROUTINE_NOT_FOUND);
  EXPECT_STREQ(st.buffer, "kthelper");
  EXPECT_EQ(t.handle, 0);
  EXPECT_FALSE(dltest::mapped(kt));
  // Nothing held: a later request loads again and fails the same way.
  EXPECT_EQ(dl_lib_kt_api(1, &t, &st), DL_LIB_ROUTINE_NOT_FOUND);
  EXPECT_FALSE(dltest::mapped(kt));
}

TEST(DlLibChild, ThirtyTwoEntries) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  std::string kt = libdir() + "/libqvlkt.so";
  dl::Status st(0);
  std::vector<int> handles;
  for (int i = 0; i < DL_LIB_MAX_LIBS; ++i) {
    int h = 0;
    ASSERT_EQ(dl_lib_lload(kt.c_str(), &h, &st), 0) << i << ": " << st.what();
    EXPECT_EQ(h, i + 1);
    handles.push_back(h);
  }
  int h = 5;
  EXPECT_EQ(dl_lib_lload(kt.c_str(), &h, &st), DL_LIB_TABLE_FULL);
  EXPECT_EQ(st.info, 32);
  EXPECT_EQ(h, 0);
  void* p = nullptr;
  EXPECT_EQ(dl_lib_load_routine(kt.c_str(), "ktfetch", &p, &st), DL_LIB_TABLE_FULL);
  for (int hd : handles) EXPECT_EQ(dl_lib_lunload(hd, &st), 0) << st.what();
  EXPECT_FALSE(dltest::mapped(kt));
}

}  // namespace
