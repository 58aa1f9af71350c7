// Stack traces: frames of a fixture library built with -O0 -g (names, lines,
// parameters and their values), record limits, failures, the frame line,
// printing to a stream and the process dump.
#include "dlstack.h"
#include "dlsignal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/dlchild.h"
#include "../fixtures/dlstack/dlstackfix.h"
#include "dlmsg.h"

namespace {

using Records = std::vector<dl_stack_function_t>;

// The fixture library, loaded after the stack module started: resolving its
// frames needs the refresh of the loaded objects.
void* fixture_library() {
  static void* handle = [] {
    dl::Status st(0);
    dl_stack_init(&st);
    std::string path = dltest::fixture_dir("dlstack") + "/libdlstackfix.so";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return handle;
}

struct Traced {
  Records records;
  dl::Status status;
  int rc = -1;
  int line = 0;
};

// Runs a fixture entry point that traces into count records (pre-filled
// with a pattern, so that zeroing shows).
Traced run_fixture(const char* entry, int options = DL_STACK_OPT_PARAMETERS, int count = 50,
                   int tid = 0) {
  Traced t;
  t.records.resize(count > 0 ? count : 1);
  std::memset(static_cast<void*>(t.records.data()), 0xAB, sizeof(dl_stack_function_t) * t.records.size());
  void* lib = fixture_library();
  if (!lib) {
    ADD_FAILURE() << "fixture library: " << dlerror();
    return t;
  }
  auto fn = reinterpret_cast<dlstackfix_entry_t>(dlsym(lib, entry));
  if (!fn) {
    ADD_FAILURE() << "no fixture entry " << entry;
    return t;
  }
  dlstackfix_request req = {options, tid, count, t.records.data(), &t.status, 0, -1};
  fn(&req);
  t.rc = req.rc;
  t.line = req.line;
  return t;
}

std::string format(const dl_stack_function_t& f, int size = 512) {
  std::vector<char> buf(static_cast<size_t>(size) + 1, '\x7f');
  int n = dl_stack_function_format(&f, size, buf.data());
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
  EXPECT_EQ(buf[static_cast<size_t>(size)], '\x7f') << "written beyond the buffer";
  return buf.data();
}

int used(const Records& r) {
  int n = 0;
  while (n < static_cast<int>(r.size()) && r[static_cast<size_t>(n)].level != 0) ++n;
  return n;
}

bool all_zero(const dl_stack_function_t& f) {
  static const dl_stack_function_t zero = {};
  return std::memcmp(&f, &zero, sizeof f) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int gettid_now() { return static_cast<int>(syscall(SYS_gettid)); }

}  // namespace

// ---------------------------------------------------------------------------
// Frames and parameters

TEST(StackTraces, DebugFrameShowsFunctionFileLineAndParameterValues) {
  Traced t = run_fixture("dlstackfix_hello");
  ASSERT_EQ(t.rc, 0) << t.status.buffer << " " << t.status.location;
  ASSERT_GE(used(t.records), 4);
  const dl_stack_function_t& f = t.records[0];
  EXPECT_EQ(f.level, 1);
  EXPECT_STREQ(f.name, "f");
  EXPECT_STREQ(f.return_type, "int");
  EXPECT_STREQ(f.filename, "dlstackfix.cpp");
  EXPECT_EQ(f.line, t.line);
  EXPECT_TRUE(f.address_valid);
  ASSERT_EQ(f.num_parameters, 2);
  EXPECT_STREQ(f.parameters[0].name, "text");
  EXPECT_STREQ(f.parameters[0].native_type, "const char*");
  EXPECT_STREQ(f.parameters[0].display, "\"hello\"");
  EXPECT_TRUE(f.parameters[0].address_valid);  // a pointer's value
  EXPECT_STREQ(f.parameters[1].name, "number");
  EXPECT_STREQ(f.parameters[1].native_type, "int");
  EXPECT_STREQ(f.parameters[1].display, "42");
  EXPECT_EQ(format(f), "#01: int f(const char* text=\"hello\", int number=42) at dlstackfix.cpp:" +
                           std::to_string(t.line));
  // The callers follow, innermost first.
  EXPECT_STREQ(t.records[1].name, "level_two");
  EXPECT_EQ(t.records[1].level, 2);
  EXPECT_STREQ(t.records[2].name, "level_one");
  EXPECT_STREQ(t.records[3].name, "dlstackfix_hello");
  EXPECT_NE(format(t.records[1]).find("level_two(int depth=2) at dlstackfix.cpp:"), std::string::npos)
      << format(t.records[1]);
}

TEST(StackTraces, WithoutParameterOptionFramesKeepPositionsOnly) {
  Traced t = run_fixture("dlstackfix_hello", 0);
  ASSERT_EQ(t.rc, 0);
  EXPECT_STREQ(t.records[0].name, "f");
  EXPECT_EQ(t.records[0].line, t.line);
  EXPECT_EQ(t.records[0].num_parameters, 0);
  EXPECT_EQ(format(t.records[0]), "#01: int f() at dlstackfix.cpp:" + std::to_string(t.line));
}

TEST(StackTraces, LongTextIsCutAndNullTextHasNoValue) {
  Traced t = run_fixture("dlstackfix_texts");
  ASSERT_EQ(t.rc, 0);
  const dl_stack_function_t& f = t.records[0];
  ASSERT_EQ(f.num_parameters, 2);
  std::string first61;
  for (int i = 0; i < 61; ++i) first61 += static_cast<char>('a' + i % 26);
  EXPECT_EQ(std::string(f.parameters[0].display), "\"" + first61 + "...\"");
  EXPECT_STREQ(f.parameters[0].native_type, "const char*");
  EXPECT_STREQ(f.parameters[1].native_type, "char*");
  EXPECT_STREQ(f.parameters[1].display, "");
  EXPECT_NE(format(f).find(", char* none=0x0)"), std::string::npos) << format(f);
}

TEST(StackTraces, FifteenParametersAreCountedAndTwelveFilled) {
  Traced t = run_fixture("dlstackfix_many");
  ASSERT_EQ(t.rc, 0);
  const dl_stack_function_t& f = t.records[0];
  EXPECT_EQ(f.num_parameters, 15);
  for (int k = 0; k < DL_STACK_MAX_PARAMETERS; ++k) {
    EXPECT_EQ(std::string(f.parameters[k].name), "a" + std::to_string(k + 1));
    EXPECT_EQ(std::string(f.parameters[k].display), std::to_string(k + 1));
  }
  std::string line = format(f);
  EXPECT_NE(line.find("int a12=12)"), std::string::npos) << line;
  EXPECT_EQ(line.find("a13"), std::string::npos) << line;
}

TEST(StackTraces, ScalarParametersAreDisplayedByType) {
  Traced t = run_fixture("dlstackfix_types");
  ASSERT_EQ(t.rc, 0);
  const dl_stack_function_t& f = t.records[0];
  struct Case {
    const char* name;
    const char* type;
    const char* display;
  } cases[] = {
      {"b", "bool", "true"},
      {"c", "char", "'x'"},
      {"uc", "unsigned char", "'A'"},
      {"s", "short int", "-7"},
      {"us", "short unsigned int", "65535"},
      {"u", "unsigned int", "4000000000"},
      {"l", "long int", "-1234567890123"},
      {"ul", "long unsigned int", "18446744073709551615"},
      {"ll", "long long int", "-42"},
      {"ull", "long long unsigned int", "7"},
      {"fl", "float", "1.5"},
      {"d", "double", "0.25"},
  };
  ASSERT_EQ(f.num_parameters, 12);
  for (int k = 0; k < 12; ++k) {
    EXPECT_STREQ(f.parameters[k].name, cases[k].name);
    EXPECT_STREQ(f.parameters[k].native_type, cases[k].type) << cases[k].name;
    EXPECT_STREQ(f.parameters[k].display, cases[k].display) << cases[k].name;
    EXPECT_FALSE(f.parameters[k].address_valid) << cases[k].name;
  }
}

TEST(StackTraces, TypedefsPointersAndSecrets) {
  Traced t = run_fixture("dlstackfix_ids");
  ASSERT_EQ(t.rc, 0);
  const dl_stack_function_t& f = t.records[0];
  ASSERT_EQ(f.num_parameters, 5);
  EXPECT_STREQ(f.parameters[0].native_type, "pid_t");
  EXPECT_STREQ(f.parameters[0].display, "1234");
  EXPECT_STREQ(f.parameters[1].native_type, "pthread_t");
  EXPECT_STREQ(f.parameters[1].display, "99");
  EXPECT_STREQ(f.parameters[2].native_type, "void*");
  EXPECT_TRUE(f.parameters[2].address_valid);
  EXPECT_EQ(f.parameters[2].address, reinterpret_cast<void*>(0x1000));
  EXPECT_STREQ(f.parameters[2].display, "");
  // A parameter named as a password never shows its value; nor does a
  // password inside a connection text.
  EXPECT_STREQ(f.parameters[3].display, "********");
  EXPECT_STREQ(f.parameters[4].display, "\"DSN=x;UID=me;PWD=********\"");
  std::string line = format(f);
  EXPECT_NE(line.find("void* pointer=0x1000"), std::string::npos) << line;
  EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_EQ(line.find("swordfish"), std::string::npos) << line;
}

TEST(StackTraces, MemberFunctionShowsThisAsItsAddress) {
  Traced t = run_fixture("dlstackfix_method");
  ASSERT_EQ(t.rc, 0);
  const dl_stack_function_t& f = t.records[0];
  EXPECT_STREQ(f.name, "Probe::method");
  ASSERT_EQ(f.num_parameters, 2);
  EXPECT_STREQ(f.parameters[0].name, "this");
  EXPECT_STREQ(f.parameters[0].native_type, "Probe*");
  EXPECT_TRUE(f.parameters[0].address_valid);
  EXPECT_NE(f.parameters[0].address, nullptr);
  EXPECT_STREQ(f.parameters[1].display, "3");
}

TEST(StackTraces, FrameWithoutDebugInformationIsListedAndItsCallersFollow) {
  Traced t = run_fixture("dlstackfix_nodebug");
  ASSERT_EQ(t.rc, 0);
  int n = used(t.records);
  ASSERT_GE(n, 3);
  EXPECT_STREQ(t.records[0].name, "dlstackfix_callback");
  EXPECT_STREQ(t.records[1].name, "dlstacknodebug_call");
  const dl_stack_function_t& lib = t.records[1];
  EXPECT_STREQ(lib.filename, "");
  EXPECT_EQ(lib.line, 0);
  EXPECT_EQ(lib.num_parameters, 0);
  std::string line = format(lib);
  EXPECT_EQ(line.rfind("#02: ", 0), 0u) << line;
  EXPECT_EQ(line, "#02: dlstacknodebug_call()");
  EXPECT_EQ(line.find(" at "), std::string::npos) << line;
  EXPECT_STREQ(t.records[2].name, "through_plain_code");
  EXPECT_STREQ(t.records[2].filename, "dlstackfix.cpp");
}

TEST(StackTraces, TraceInSignalHandlerReachesTheInterruptedCode) {
  Traced t = run_fixture("dlstackfix_handler");
  ASSERT_EQ(t.rc, 0);
  EXPECT_STREQ(t.records[0].name, "dlstackfix_on_signal");
  bool raiser = false;
  for (int i = 1; i < used(t.records); ++i)
    if (std::strcmp(t.records[static_cast<size_t>(i)].name, "raiser") == 0) {
      raiser = true;
      EXPECT_STREQ(t.records[static_cast<size_t>(i)].filename, "dlstackfix.cpp");
    }
  EXPECT_TRUE(raiser);
  for (int i = 0; i < used(t.records) && HasFailure(); ++i) ADD_FAILURE() << format(t.records[static_cast<size_t>(i)]);
}

TEST(StackTraces, LibrariesLoadedAndUnloadedBetweenTracesLeaveFramesResolved) {
  std::string other = dltest::fixture_dir("kt_full") + "/libqvlkt.so";
  for (int round = 0; round < 4; ++round) {
    void* h = dlopen(other.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    Traced loaded = run_fixture("dlstackfix_hello");
    EXPECT_STREQ(loaded.records[0].filename, "dlstackfix.cpp") << format(loaded.records[0]);
    EXPECT_STREQ(loaded.records[0].parameters[1].display, "42");
    dlclose(h);
    Traced unloaded = run_fixture("dlstackfix_hello");
    EXPECT_STREQ(unloaded.records[0].filename, "dlstackfix.cpp") << format(unloaded.records[0]);
    EXPECT_STREQ(unloaded.records[0].parameters[1].display, "42");
  }
}

// ---------------------------------------------------------------------------
// Records and failures

TEST(StackTraces, EightyRecordsFillFiftyAndZeroTheRest) {
  Traced t = run_fixture("dlstackfix_deep", DL_STACK_OPT_PARAMETERS, 80);
  ASSERT_EQ(t.rc, 0);
  EXPECT_EQ(used(t.records), DL_STACK_MAX_FUNCTIONS);
  for (int i = 0; i < DL_STACK_MAX_FUNCTIONS; ++i) EXPECT_EQ(t.records[static_cast<size_t>(i)].level, i + 1);
  for (int i = DL_STACK_MAX_FUNCTIONS; i < 80; ++i)
    EXPECT_TRUE(all_zero(t.records[static_cast<size_t>(i)])) << "record " << i;
  EXPECT_STREQ(t.records[0].name, "deep");
  EXPECT_STREQ(t.records[0].parameters[0].display, "0") << format(t.records[0]);
  EXPECT_STREQ(t.records[49].parameters[0].display, "49") << format(t.records[49]);
}

TEST(StackTraces, FiveRecordsHoldTheFiveInnermostFrames) {
  Traced t = run_fixture("dlstackfix_hello", DL_STACK_OPT_PARAMETERS, 5);
  ASSERT_EQ(t.rc, 0);
  ASSERT_EQ(used(t.records), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.records[static_cast<size_t>(i)].level, i + 1);
  EXPECT_STREQ(t.records[0].name, "f");
  EXPECT_STREQ(t.records[3].name, "dlstackfix_hello");
}

TEST(StackTraces, NoRecordsAskedIsNoFailure) {
  dl::Status st(0);
  ASSERT_EQ(dl_stack_init(&st), 0);
  EXPECT_EQ(dl_stack_trace(0, 0, nullptr, &st), 0);
  EXPECT_EQ(dl_stack_trace(0, -3, nullptr, &st), 0);
  EXPECT_EQ(dl_stack_trace(0, 5, nullptr, &st), DL_NULL_ARGUMENT);
}

TEST(StackTraces, OwnThreadIdTracesLikeZero) {
  Traced t = run_fixture("dlstackfix_hello", DL_STACK_OPT_PARAMETERS, 50, gettid_now());
  ASSERT_EQ(t.rc, 0);
  EXPECT_STREQ(t.records[0].name, "f");
}

TEST(StackTraces, OtherThreadIdFailsAndFillsNothing) {
  int own = gettid_now();
  int other = 0;
  std::thread([&] { other = gettid_now(); }).join();
  Traced t = run_fixture("dlstackfix_hello", DL_STACK_OPT_PARAMETERS, 10, other);
  EXPECT_EQ(t.rc, DL_NOT_SUPPORTED);
  EXPECT_EQ(t.status.error, 10081);
  EXPECT_STREQ(t.status.buffer, "Stack trace for different tid");
  EXPECT_EQ(t.status.data[0], other);
  EXPECT_EQ(t.status.data[1], own);
  EXPECT_NE(std::strstr(t.status.location, "dlstack.cpp("), nullptr) << t.status.location;
  for (const auto& r : t.records) EXPECT_TRUE(all_zero(r));
}

TEST(StackTraces, DisabledOrCleanedUpModuleFailsWith10076) {
  fixture_library();
  EXPECT_EXIT(
      {
        Records r(3);
        dl::Status st(0);
        // The signal service starts the module once; start it first so that
        // it does not do so halfway through.
        dl_atexit([](int) {}, "noop", "kt", "", &st);
        dl_stack_cleanup(0);
        int after_cleanup = dl_stack_trace(0, 3, r.data(), &st);
        setenv("DL_STACK_DISABLED", "1", 1);
        int init = dl_stack_init(&st);
        std::memset(static_cast<void*>(r.data()), 0xAB, sizeof(dl_stack_function_t) * 3);
        int disabled = dl_stack_trace(DL_STACK_OPT_PARAMETERS, 3, r.data(), &st);
        bool zeroed = all_zero(r[0]) && all_zero(r[1]) && all_zero(r[2]);
        bool named = std::strcmp(st.msgs[0], "dlstack") == 0;
        char text[512];
        dl_get_msg(st.error, sizeof text, text, &st);
        bool has_text = std::strstr(text, "Module dlstack failed to initialise") != nullptr;
        unsetenv("DL_STACK_DISABLED");
        int again = dl_stack_init(&st);
        int works = dl_stack_trace(0, 3, r.data(), &st);
        _exit(after_cleanup == 10076 && init == 0 && disabled == 10076 && zeroed && named &&
                      has_text && again == 0 && works == 0 && r[0].level == 1
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StackTraces, ConcurrentTracesEachSeeTheirOwnCaller) {
  fixture_library();
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&ok, i] {
      for (int round = 0; round < 5; ++round) {
        Records r(8);
        dl::Status st(0);
        if (dl_stack_trace(0, 8, r.data(), &st) == 0 && r[0].level == 1 && r[0].name[0]) ++ok[i];
      }
    });
  for (auto& th : threads) th.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ok[i], 5) << "thread " << i;
}

TEST(StackTraces, DescriptorsOfTheResolverAreCloseOnExec) {
  Traced t = run_fixture("dlstackfix_hello");
  ASSERT_EQ(t.rc, 0);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || target.find("libdlstackfix.so") == std::string::npos) continue;
    int fd = std::stoi(entry.path().filename().string());
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // the directory listing's own descriptor
    EXPECT_TRUE(flags & FD_CLOEXEC) << target;
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

TEST(StackTraces, DumpsOfOtherProcessesAreNotSupported) {
  dl::Status st(0);
  dltest::TempDir dir;
  std::string path = dir.path() + "/dump.txt";
  EXPECT_EQ(dl_stack_dump_file(path.c_str(), 0, &st), 10081);
  EXPECT_EQ(st.error, DL_NOT_SUPPORTED);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------------------
// The frame line

TEST(StackFrameLine, PiecesFollowWhatTheRecordHolds) {
  dl_stack_function_t f = {};
  f.level = 3;
  EXPECT_EQ(format(f), "#03: \?\?\?()");
  f.address_valid = true;
  EXPECT_EQ(format(f), "#03: 0x0()");
  f.address = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(format(f), "#03: 0x1234()");
  std::strcpy(f.name, "g");
  std::strcpy(f.return_type, "char*");
  std::strcpy(f.filename, "x.cpp");
  EXPECT_EQ(format(f), "#03: char* g() at x.cpp");
  f.line = 9;
  f.num_parameters = 3;
  dl_stack_value_t& a = f.parameters[0];
  std::strcpy(a.name, "a");
  a.address_valid = true;
  a.address = reinterpret_cast<void*>(0xbeef);  // named, no display: the address
  // parameters[1]: nothing known.
  dl_stack_value_t& c = f.parameters[2];  // unnamed with an address and a display
  std::strcpy(c.native_type, "int");
  c.address_valid = true;
  c.address = reinterpret_cast<void*>(0x10);
  std::strcpy(c.display, "5");
  EXPECT_EQ(format(f), "#03: char* g(a=0xbeef, ???, int 0x10=5) at x.cpp:9");
  f.num_parameters = -4;
  EXPECT_EQ(format(f), "#03: char* g() at x.cpp:9");
  f.num_parameters = 1000;  // read no further than the slots
  std::string all = format(f);
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 11) << all;
}

TEST(StackFrameLine, LongLineIsCutToTheBuffer) {
  dl_stack_function_t f = {};
  f.level = 1;
  std::memset(f.name, 'n', DL_STACK_MAX_NAME);
  f.num_parameters = DL_STACK_MAX_PARAMETERS;
  for (auto& p : f.parameters) {
    std::memset(p.native_type, 't', 40);
    std::memset(p.name, 'p', 40);
  }
  std::string full = format(f, 4096);
  EXPECT_GT(full.size(), 512u);
  std::string cut = format(f, 512);
  EXPECT_EQ(cut.size(), 511u);
  EXPECT_EQ(cut, full.substr(0, 511));
  EXPECT_EQ(format(f, 1), "");
  char untouched = 'z';
  EXPECT_EQ(dl_stack_function_format(&f, 0, &untouched), 0);
  EXPECT_EQ(untouched, 'z');
  char buf[8];
  EXPECT_EQ(dl_stack_function_format(nullptr, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "");
}

// ---------------------------------------------------------------------------
// Printing

TEST(StackPrinting, FprintfWritesTheMessageAndOneLinePerFrame) {
  fixture_library();
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  dl::Status st(0);
  EXPECT_EQ(dl_stack_fprintf(f, "crash report", &st), 0);
  EXPECT_EQ(st.error, 0);
  std::rewind(f);
  std::string text;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  EXPECT_EQ(text.rfind("crash report\n#01: ", 0), 0u) << text;
  // Frame 1 is the caller of the printing routine: this test.
  std::string first = text.substr(13, text.find('\n', 13) - 13);
  EXPECT_NE(first.find("FprintfWritesTheMessageAndOneLinePerFrame"), std::string::npos) << first;
  EXPECT_NE(text.find("\n#02: "), std::string::npos);
}

TEST(StackPrinting, FprintfWritesAnErrorLineAndClearsTheStatus) {
  EXPECT_EXIT(
      {
        dl_stack_cleanup(0);
        FILE* f = std::tmpfile();
        dl::Status st(0);
        int rc = dl_stack_fprintf(f, nullptr, &st);
        std::rewind(f);
        char line[512] = "";
        if (!std::fgets(line, sizeof line, f)) line[0] = '\0';
        bool ok = rc == 0 && st.error == 0 &&
                  std::strncmp(line, "Error getting stack trace: 10076 (dlstack.cpp(", 46) == 0 &&
                  std::fgetc(f) == EOF;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StackPrinting, CrashReportInSegvHandlerTakesTheSignalPath) {
  std::string program = dltest::fixture_dir("dlstack") + "/dlstackcrash";
  auto r = dltest::run_child(program, {program}, dltest::sanitizer_env());
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_EQ(r.out.rfind("crash report\n#01: crash_on_segv()\n#02: ", 0), 0u) << r.out;
  // The faulting function and its caller follow the signal frame; without
  // the debugging information: no positions, no parameters.
  size_t crash = r.out.find(": crash_here()\n");
  EXPECT_NE(crash, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": main()\n", crash), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" at "), std::string::npos) << r.out;
}

TEST(StackDump, DumpFileHasTheHeaderBlockAndTheTrace) {
  fixture_library();
  dltest::TempDir dir;
  std::string path = dir.path() + "/dump.log";
  dl::Status st(0);
  ASSERT_EQ(dl_stack_trace_file(path.c_str(), 4321, 0, &st), 0) << st.location;
  std::string text = read_file(path);
  std::string dashes(79, '-');
  EXPECT_EQ(text.rfind(dashes + "\n; Process ID:     4321\n; Timestamp:      ", 0), 0u) << text;
  const char* labels[] = {"; Version:        6.0.4.1\n", "; Stack Size:     ", "; Config:         ",
                          "; Hardware:       ", "; Processors:     ", "; Logical Cores:  ",
                          "; Op. Sys.        ", "; Memory:         ", "; Nodename:       ",
                          "; Full Nodename:  ", "; IPv4 Address:   ", "; IPv6 Address:   ",
                          "; Username:       ", "; Login:          ", "; PID:            ",
                          "; TID:            ", "; Endian:         Little\n", "; CWD:            ",
                          "; Program:        ", "; Args:           ", "; TMPDIR:         ",
                          "; VORQUAL_HOME:   ", "; VORQUAL_DATA:   ", "; VORQUAL_LIBS:   ",
                          "; VORQUAL_ENV:    ", "; Reg ODBC drv:   ", "; Reg ODBC ver:   ",
                          "; Path:           ", "; Lib Path:       ", "; Classpath:      "};
  size_t at = 0;
  for (const char* label : labels) {
    size_t found = text.find(label, at);
    EXPECT_NE(found, std::string::npos) << label;
    if (found != std::string::npos) at = found;
  }
  size_t closing = text.find("\n" + dashes + "\n#01: ", at);
  ASSERT_NE(closing, std::string::npos) << text;
  std::string first = text.substr(closing + 81, text.find('\n', closing + 81) - closing - 81);
  EXPECT_NE(first.find("DumpFileHasTheHeaderBlockAndTheTrace"), std::string::npos) << first;
  // Every element of the search path on a line of its own, ending in ':'.
  const char* path_env = std::getenv("PATH");
  if (path_env && std::strchr(path_env, ':')) {
    std::string firstdir(path_env, std::strchr(path_env, ':'));
    EXPECT_NE(text.find("; Path:           " + firstdir + ":\n;                 "),
              std::string::npos);
  }
}

TEST(StackDump, ArgumentsOfTheProcessAreMaskedInTheDump) {
  dltest::TempDir dir;
  std::string path = dir.path() + "/dump.log";
  std::string program = dltest::fixture_dir("dlstack") + "/dlstackdump";
  auto r = dltest::run_child(program, {program, path, "PASSWORD=secret123", "-c", "scott:tiger@db"},
                             dltest::sanitizer_env());
  // The program prints the dump's result first (its exit code may also carry
  // leak reports of other modules at exit).
  ASSERT_EQ(r.out.rfind("0 ", 0), 0u) << r.out;
  std::string text = read_file(path);
  size_t args = text.find("; Args:           ");
  ASSERT_NE(args, std::string::npos) << text;
  std::string line = text.substr(args, text.find('\n', args) - args);
  EXPECT_NE(line.find("PASSWORD=********"), std::string::npos) << line;
  EXPECT_NE(line.find("scott:********@db"), std::string::npos) << line;
  EXPECT_EQ(text.find("secret123"), std::string::npos);
  EXPECT_EQ(text.find("tiger"), std::string::npos);
  EXPECT_NE(text.find("#01: int dump_here(const char* filename=\""), std::string::npos) << text;
  EXPECT_NE(text.find("main(int argc=5, char** argv="), std::string::npos) << text;
}

TEST(StackDump, DumpHonoursTheUmaskAndRefusesALink) {
  fixture_library();
  dltest::TempDir dir;
  std::string path = dir.path() + "/dump.log";
  mode_t old = umask(077);
  dl::Status st(0);
  int rc = dl_stack_trace_file(path.c_str(), 1, 0, &st);
  umask(old);
  ASSERT_EQ(rc, 0);
  struct stat sb;
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  std::string target = dir.path() + "/target.txt";
  dltest::write_file(target, "keep");
  std::string link = dir.path() + "/link.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NE(dl_stack_trace_file(link.c_str(), 1, 0, &st), 0);
  EXPECT_EQ(read_file(target), "keep");
}

TEST(StackDump, MissingFolderFailsWithTheFileError) {
  dl::Status st(0);
  EXPECT_NE(dl_stack_trace_file("/nonexistent-folder/x/dump.log", 1, 0, &st), 0);
  EXPECT_NE(st.error, 0);
  EXPECT_EQ(dl_stack_trace_file(nullptr, 1, 0, &st), DL_NULL_ARGUMENT);
}
