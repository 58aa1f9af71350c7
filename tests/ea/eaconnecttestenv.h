// Test fixture: a compiled environment that connects from end to end
// through ea_iconnect, and a cache emptied after every test.
#ifndef VORQUAL_TESTS_EA_EACONNECTTESTENV_H
#define VORQUAL_TESTS_EA_EACONNECTTESTENV_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "eaconnect.h"
#include "vkbtestenv.h"

namespace vkbtest {

// A compiled environment that connects from end to end, and a clean cache
// after every test.
class EaConnectTest : public VkbTest {
 protected:
  void SetUp() override {
    VkbTest::SetUp();
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    cwd_ = buf;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    dl::Status st(0);
    ea_cache_set_threshold(0, &st);
    ea_cache_set_threshold(EA_MEMORY_THRESHOLD_INITIAL, &st);
    for (ea_env* chain : Ea_envs) EXPECT_EQ(chain, nullptr) << chain->name;
    for (ea_db* chain : Ea_dbs) EXPECT_EQ(chain, nullptr) << chain->name;
    VkbTest::TearDown();
  }

  static EnvSpec good() {
    EnvSpec s;
    s.remote_north = false;
    s.hr_physical = "hr_dsn";
    s.optimization = "DEFAULT";
    return s;
  }

  std::string good_file(const std::string& rel = "a.env", EnvSpec spec = good()) {
    return small(rel, spec);
  }

  static int conn(const std::string& file, const char* options, ea_env** env, dl::Status* st,
                  const char* user = "", const char* password = "", const char* node = "") {
    return ea_iconnect(file.c_str(), node, options, 0, st, user, password, "", env);
  }

  static void release(ea_env* env) {
    dl::Status st(0);
    EXPECT_EQ(ea_irelease_env_cache(env, 0, &st), 0) << st.what();
  }

  static int cached_envs() {
    int n = 0;
    for (ea_env* chain : Ea_envs)
      for (ea_env* e = chain; e; e = e->next) ++n;
    return n;
  }

  std::string cwd_;
};

}  // namespace vkbtest

#endif
