// Kernel tracing: debug option strings in and out, start-up from the
// environment, parameter formatters, trace lines and the memory routines.
#include "vktrace.h"

#include <functional>
#include <string>
#include <vector>

#include "dltrace.h"
#include "fixtures/dlchild.h"
#include "vk/vkroot.h"
#include "vk/vktraced.h"
#include "vkbase.h"

namespace {

std::string settings() {
  char buf[1024];
  dl::Status st(1);
  EXPECT_EQ(vk_debug_settings(buf, &st), 0);
  return buf;
}

int config(const char* opts, dl::Status* st) { return vk_debug_config(opts, st); }

using vktest::traced;

class DebugOptions : public ::testing::Test {
 protected:
  void TearDown() override {
    dl::Status st(1);
    config("OFF", &st);
  }
};

TEST_F(DebugOptions, OptionStringsSetAndReportTheRecords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"PARMS", "PARMS"},
      {"parms=dbiopen,dbiclose", "PARMS='dbiclose,dbiopen'"},
      {"PARMS='not dbiclose,dbiopen' CLOCKS", "PARMS='not dbiclose,dbiopen' CLOCKS"},
      {"PARMS=not", "PARMS"},
      {"CLOCKS=info", "CLOCKS='dbiinfo,qvlinfo,qvlinfo1'"},
      {"EXCEPTIONS=vk_global", ""},  // record 0 is not reported
      {"DEBUG, INTERNAL=dbiput", "DEBUG INTERNAL='dbiput'"},
  };
  for (const auto& c : cases) {
    dl::Status st(1);
    ASSERT_EQ(config(c.in, &st), 0) << c.in << ": " << st.what();
    EXPECT_EQ(settings(), c.out) << c.in;
    EXPECT_EQ(Vk_dbg, 1) << c.in;
    // What is reported parses back to the same settings.
    std::string again = settings();
    if (!again.empty()) {
      ASSERT_EQ(config(again.c_str(), &st), 0) << again;
      EXPECT_EQ(settings(), again);
    }
  }
}

TEST_F(DebugOptions, ErrorsKeepWhatWasSetBeforeTheBadToken) {
  dl::Status st(1);
  EXPECT_EQ(config("PARMS=dbiopen,not", &st), 10048);
  EXPECT_STREQ(st.buffer, "not");
  EXPECT_EQ(Vk_debug[VK_DBG_DBIOPEN].parms, 1);
  EXPECT_EQ(Vk_dbg, 1);
  EXPECT_EQ(config("PARMS=dbiget,nosuchcall", &st), 10040);
  EXPECT_STREQ(st.buffer, "nosuchcall");
  EXPECT_EQ(Vk_debug[VK_DBG_DBIGET].parms, 1);
  std::string longtok(60, 'z');
  EXPECT_EQ(config(("PARMS=" + longtok).c_str(), &st), 10040);
  EXPECT_EQ(std::string(st.buffer), std::string(35, 'z'));  // cut to 35
  EXPECT_EQ(config("OFF PARMS", &st), 11104);
  EXPECT_STREQ(st.buffer, "OFF");
  EXPECT_EQ(Vk_dbg, 0);
  EXPECT_NE(config("NOSUCHOPTION", &st), 0);
  EXPECT_EQ(Vk_dbg, 0);
  EXPECT_EQ(vk_debug_config("PARMS", nullptr), 10047);
  EXPECT_EQ(vk_debug_settings(nullptr, &st), 10036);
}

TEST_F(DebugOptions, OffClearsAndAnEmptyStringOnlyStopsTracing) {
  dl::Status st(1);
  ASSERT_EQ(config("PARMS=dbiopen", &st), 0);
  ASSERT_EQ(config("", &st), 0);
  EXPECT_EQ(Vk_dbg, 0);
  EXPECT_EQ(settings(), "PARMS='dbiopen'");
  ASSERT_EQ(config("OFF", &st), 0);
  EXPECT_EQ(settings(), "");
  for (const auto& d : Vk_debug) EXPECT_EQ(d.parms, 0);
}

TEST(DebugStartUp, EnvironmentConfiguresTheSettingsOnce) {
  struct Case {
    const char* qvl_options;
    const char* vk_debug;
    bool debug;
    bool parms;
  } cases[] = {
      {"12800", nullptr, true, false},
      {"12800", "PARMS", true, true},
      {"100", nullptr, false, false},
      {nullptr, "PARMS=dbiopen", false, true},
      {nullptr, "BOGUS", false, false},  // refused quietly
  };
  for (const auto& c : cases) {
    dltest::in_child([&c] {
      if (c.qvl_options) setenv("QVL_OPTIONS", c.qvl_options, 1);
      else unsetenv("QVL_OPTIONS");
      if (c.vk_debug) setenv("VK_DEBUG", c.vk_debug, 1);
      else unsetenv("VK_DEBUG");
      setenv("VK_INTERNAL_DEBUG", "", 1);
      Vk_dbginit = 0;
      vk_debug_init();
      EXPECT_EQ(Vk_debug[VK_DBG_GLOBAL].debug, c.debug ? 1 : 0) << c.qvl_options;
      EXPECT_EQ(Vk_debug[VK_DBG_DBIOPEN].parms, c.parms ? 1 : 0) << c.vk_debug;
      EXPECT_STREQ(Vk_debug[VK_DBG_VK_FIND].name, "vk_find");
      EXPECT_EQ(Vk_dbginternal, 1);
      EXPECT_GT(Vk_mem_handle, 0);
    });
  }
}

TEST(TraceFormatters, ParametersPrintAsTheirWordsSay) {
  char buf[128];
  short num[2] = {8094, 0};
  EXPECT_STREQ(vk_fmt_short_parm(num, buf, 65), "8094");
  short neg[1] = {-3};
  EXPECT_STREQ(vk_fmt_short_parm(neg, buf, 65), "-3");
  short name[8];
  std::memcpy(name, "CUSTOMER;X", 11);
  EXPECT_STREQ(vk_fmt_short_parm(name, buf, 65), "CUSTOMER");
  EXPECT_STREQ(vk_fmt_short_parm(name, buf, 4), "CUS");
  EXPECT_STREQ(vk_fmt_short_parm(nullptr, buf, 65), "NULL");
  short zero[1] = {0};
  EXPECT_STREQ(vk_fmt_short_parm(zero, buf, 65), "");

  short list[5] = {3, 5, 7, 9, 11};
  EXPECT_STREQ(vk_fmt_list(list), "3,5,7,9");
  EXPECT_STREQ(vk_fmt_list(name), "CUSTOMER");
  EXPECT_STREQ(vk_fmt_list(nullptr), "NULL");

  short filter[4] = {1, 5, 10, 20};
  EXPECT_STREQ(vk_fmt_filter(filter), "1,5,10,20,lower,upper");
  short filter2[7] = {2, 1, 2, 3, 9, 0, 0};
  EXPECT_STREQ(vk_fmt_filter(filter2), "2,1,2,3,lower,9,0,0,lower,upper");
  EXPECT_STREQ(vk_fmt_filter(zero), "");

  short mask[5] = {2, 137, 132, 7, 9};
  EXPECT_STREQ(vk_fmt_mask(mask), "2,137,132,7,9");
  short mask2[9] = {2, 131, 2, 1, 2, 3, 4, 140, 6};
  EXPECT_STREQ(vk_fmt_mask(mask2), "2,131,2,1,2,3,4,140,6");

  short q[17] = {4, 5};
  q[8] = 6;
  q[16] = 7;
  EXPECT_STREQ(vk_fmt_qualifier(q, 314, buf), "0:4 1:5");
  EXPECT_STREQ(vk_fmt_qualifier(q, 323, buf), "0:4 8:6 16:7");
  EXPECT_STREQ(vk_fmt_qualifier(q, 1, buf), "0:4");
}

TEST(TraceFormatters, KeywordsEndAtSemicolonOrUnquotedBlank) {
  struct Case {
    const char* text;
    int mode;
    const char* out;
  } cases[] = {
      {"ABC DEF;GHI", 0, "ABC DEF"},
      {"ABC DEF", 1, "ABC"},
      {"\"A B\" C", 2, "\"A B\""},
      {"'A \"B' C", 1, "'A \"B' C"},  // a different quote becomes the open one
      {"\"A;B\"", 0, "\"A"},
  };
  for (const auto& c : cases) {
    std::vector<short> w(64, 0);
    std::memcpy(w.data(), c.text, std::strlen(c.text));
    EXPECT_STREQ(vk_fmt_keywords(w.data(), c.mode), c.out) << c.text;
  }
}

TEST(TraceFormatters, StatusTextsPerCall) {
  short s[16] = {999, 0, 5, -1, 0, 0, 0, 0, 0, 0, 912};
  short m[1] = {6401};
  EXPECT_STREQ(vk_fmt_status(m, VK_DBG_DBIOPEN, s, 1), "");
  EXPECT_STREQ(vk_fmt_status(m, VK_DBG_DBIOPEN, s, 0), "e:999 oe:912 dbg:5 cksum:65535");
  EXPECT_STREQ(vk_fmt_status(m, VK_DBG_DBICLOSE, s, 0), "e:999 oe:912 dbg:5");
  EXPECT_STREQ(vk_fmt_status(m, 25, s, 1), "e:999 oe:912");
  EXPECT_STREQ(vk_fmt_status(m, VK_DBG_DBIPUT, nullptr, 1), "NULL");
  short put[18] = {VK_TAG_COMMON, VK_TAG_DELETE, 7, 0, 0};
  put[16] = 40;
  put[17] = 4;
  EXPECT_STREQ(vk_fmt_status(m, VK_DBG_DBIDELETE, put, 1), "vk:vkDL rec:7 bsz:40 rsz:4");
  short vf[16] = {0, 0, 3, 0, 4, 0, 5, 0, -1, -1, 0, 0, 0, 0, 0, 7};
  EXPECT_STREQ(vk_fmt_status(m, VK_DBG_VK_FIND, vf, 0),
               "e:0 oe:0 c:3 pc:4 pre:5 bm:1 rs:1 orp:2 px:4");
}

TEST(TraceLines, OpenAndCloseAreTracedWithoutThePassword) {
  dltest::TempDir tmp;
  std::string base = tmp.path() + "/tb";
  vktest::write_base(base, {});
  auto run = [&] {
    auto bp = vktest::base_param(12, base);
    short password[8];
    std::memcpy(password, "SECRETPW", 8);
    short mode = 6401, status[16] = {0};
    ASSERT_EQ(dbiopen(bp.data(), password, &mode, status), 0);
    short cmode = 201, cst[16] = {0};
    ASSERT_EQ(dbiclose(bp.data(), nullptr, &cmode, cst), 0);
    auto missing = vktest::base_param(13, base + "x");
    short st2[16] = {0};
    dbiopen(missing.data(), nullptr, &mode, st2);
    Vk_level = 24;
    dbiclose_entrance(bp.data(), nullptr, &cmode, cst);
    Vk_level = 0;
  };
  traced(tmp, "PARMS=dbiopen,dbiclose EXCEPTIONS", run, [&](const std::string& text) {
    EXPECT_NE(text.find("-> dbiopen: [12 " + base + "] [] [6401] []"), std::string::npos) << text;
    EXPECT_NE(text.find("<- dbiopen: [12 " + base + "] [] [6401] [e:0 oe:0 dbg:0 cksum:0]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("-> dbiclose: [12] [NULL] [201] []"), std::string::npos) << text;
    EXPECT_NE(text.find("<-*dbiopen: [13 " + base + "x] [] [6401] [e:999 oe:950"),
              std::string::npos)
        << text;
    // Level 25: five blanks, then twenty dashes.
    EXPECT_NE(text.find("     --------------------> dbiclose: [12]"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRETPW"), std::string::npos);
    EXPECT_EQ(Vk_debug[VK_DBG_DBIOPEN].counter, 2);
  });
}

TEST(TraceLines, UtilityStateOpenHasItsOwnExitLine) {
  dltest::TempDir tmp;
  std::string base = tmp.path() + "/tb";
  vktest::write_base(base, {});
  auto run = [&] {
    auto bp = vktest::base_param(21, base);
    short mode = 6405, status[16] = {0};
    std::memcpy(status, "uTiL", 4);
    ASSERT_EQ(dbiopen(bp.data(), nullptr, &mode, status), 0);
    EXPECT_EQ(Vk_keep_state, 1);
  };
  traced(tmp, "PARMS=dbiopen", run, [&](const std::string& text) {
    EXPECT_NE(text.find("-> dbiopen: [21 " + base + "] [] [6405] [uTiL]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<- dbiopen: [21 " + base + "] [] [6405] [0 0 "), std::string::npos)
        << text;
  });
}

TEST(TraceLines, ReportAtExitCountsTheCalls) {
  dltest::TempDir tmp;
  auto run = [] {
    short base[2] = {77, 0}, mode = 201, status[16] = {0};
    dbiclose(base, nullptr, &mode, status);
    dbiclose(base, nullptr, &mode, status);
    vk_cleanup(0);
    dl::Status st(1);
    ASSERT_EQ(vk_debug_config("OFF", &st), 0);
    vk_cleanup(0);  // nothing asked: no second report
  };
  traced(tmp, "DEBUG CLOCKS=dbiclose", run, [](const std::string& text) {
    EXPECT_NE(text.find("dbiclose clock: "), std::string::npos) << text;
    EXPECT_NE(text.find("   dbiclose                 : 2 calls required "), std::string::npos)
        << text;
    EXPECT_NE(text.find("   vk_find                  : 0 calls"), std::string::npos) << text;
    EXPECT_EQ(text.find("vk_global"), text.rfind("vk_global")) << text;
  });
}

TEST(KernelMemory, RoutinesAllocateUnderTheKernelHandle) {
  void* p = vk_mem_malloc(100, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_GT(Vk_mem_handle, 0);
  std::memset(p, 1, 100);
  p = vk_mem_realloc(p, 5000, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p)[99], 1);
  vk_mem_free(p, __FILE__, __LINE__);
  auto* z = static_cast<uint8_t*>(vk_mem_calloc(10, 10, __FILE__, __LINE__));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(z[i], 0);
  vk_mem_free(z, __FILE__, __LINE__);
  vk_mem_free(nullptr, __FILE__, __LINE__);
}

}  // namespace
