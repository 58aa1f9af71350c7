// Option texts of environments into their working records.
#include "eaenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

ea_env_wk fresh() {
  ea_env_wk wk;
  std::memset(&wk, 0, sizeof wk);
  return wk;
}

TEST(EaEnvOptions, DataCacheSizes) {
  struct Case {
    const char* options;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"DATA_CACHE=10", 10485760},   {"HDC_THRESHOLD=10", 10485760},
      {"HDC_THRESHOLD=10K", 10240},  {"data_cache=2g", 2147483648ULL},
      {"HDC_THRESHOLD=512B", 512},
  };
  for (const Case& c : cases) {
    ea_env_wk wk = fresh();
    dl::Status st(0);
    EXPECT_EQ(ea_wk_env_options(&wk, c.options, &st), 0) << c.options << " " << st.error;
    EXPECT_EQ(wk.hdc_threshold, c.bytes) << c.options;
  }
}

TEST(EaEnvOptions, BadValuesNameTheirOption) {
  struct Case {
    const char* options;
    const char* option;
    const char* value;
  };
  const Case cases[] = {
      {"DATA_CACHE=0", "HDC_THRESHOLD", "0"},
      {"HDC_THRESHOLD=0", "HDC_THRESHOLD", "0"},
      {"METADATA_CACHE=0", "METADATA_CACHE", "0"},
      {"METADATA_CACHE=lots", "METADATA_CACHE", "lots"},
      {"CENTURY_THRESHOLD=100", "CENTURY_THRESHOLD", "100"},
      {"CENTURY_THRESHOLD=-1", "CENTURY_THRESHOLD", "-1"},
      {"DEFAULT_PORT=0", "DEFAULT_PORT", "0"},
      {"POWERSEARCH=123456789012345678901234567890123", "POWERSEARCH",
       "123456789012345678901234567890123"},
  };
  for (const Case& c : cases) {
    ea_env_wk wk = fresh();
    dl::Status st(0);
    EXPECT_EQ(ea_wk_env_options(&wk, c.options, &st), 11103) << c.options;
    EXPECT_STREQ(st.msgs[0], c.option) << c.options;
    EXPECT_STREQ(st.msgs[1], c.value) << c.options;
  }
}

TEST(EaEnvOptions, ParserErrors) {
  for (const char* options : {"DATA_CACHE=1 HDC_THRESHOLD=1", "OPTIM=ALL", "PREINTERSECT=1",
                              "SQL_SYNTAX", "NOSUCH"}) {
    ea_env_wk wk = fresh();
    dl::Status st(0);
    int rc = ea_wk_env_options(&wk, options, &st);
    EXPECT_GE(rc, 11101) << options;
    EXPECT_LE(rc, 11108) << options;
    EXPECT_EQ(wk.hdc_threshold, 0u);
  }
}

TEST(EaEnvOptions, ValuesReachTheirFields) {
  ea_env_wk wk = fresh();
  dl::Status st(0);
  const char* options =
      "CENTURY_THRESHOLD=99 PREINTERSECT DEFAULT_PORT=7000 POWERSEARCH METADATA_CACHE=4096 "
      "OPT='MDKQUAL' REQUIRED='ASKQUAL' QUALIFY_MODE=QVLFIND SQL_SYNTAX=ORACLE";
  std::string before = options;
  ASSERT_EQ(ea_wk_env_options(&wk, options, &st), 0) << st.error << " " << st.buffer;
  EXPECT_EQ(before, options);  // the caller's text is not cut up
  EXPECT_EQ(wk.century_threshold, 99);
  EXPECT_EQ(wk.preintersect, 1);
  EXPECT_EQ(wk.default_port, 7000);
  EXPECT_STREQ(wk.powersearch, "ON");
  EXPECT_EQ(wk.metadata_cache, 4096);
  EXPECT_STREQ(wk.optimization, "MDKQUAL");
  EXPECT_STREQ(wk.required_opt, "ASKQUAL");
  EXPECT_EQ(wk.qualify_mode, 2);
  EXPECT_NE(wk.sql_syntax & 0x04, 0);
  // Options not given keep their fields.
  ASSERT_EQ(ea_wk_env_options(&wk, "POWERSEARCH=FUZZY", &st), 0);
  EXPECT_STREQ(wk.powersearch, "FUZZY");
  EXPECT_EQ(wk.default_port, 7000);
}

TEST(EaEnvOptions, Updates) {
  struct Case {
    const char* options;
    int rc;
    int updates;
  };
  const Case cases[] = {{"BATCH", 0, 2}, {"online", 0, 1}, {"", 0, 9},
                        {"BATCH ONLINE", -1, 9}, {"NIGHTLY", -1, 9}};
  for (const Case& c : cases) {
    ea_env_wk wk = fresh();
    wk.updates = 9;
    dl::Status st(0);
    int rc = ea_wk_env_updates_options(&wk, c.options, &st);
    if (c.rc == 0)
      EXPECT_EQ(rc, 0) << c.options;
    else
      EXPECT_NE(rc, 0) << c.options;
    EXPECT_EQ(wk.updates, c.updates) << c.options;
  }
}

}  // namespace
