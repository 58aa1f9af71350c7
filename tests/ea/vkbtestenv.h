// Test fixture: a temporary folder with compiled environment files written
// by vkbwriter, and helpers to connect them as the catalogue does.
#ifndef VORQUAL_TESTS_EA_VKBTESTENV_H
#define VORQUAL_TESTS_EA_VKBTESTENV_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dlmem.h"
#include "eacache.h"
#include "eadrv.h"
#include "eavkb.h"
#include "fixtures/dlchild.h"
#include "vkbwriter.h"

namespace vkbtest {

class VkbTest : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0) << st.what();
  }
  // Every test leaves the process-wide table of open files as it found it.
  void TearDown() override {
    EXPECT_EQ(Ea_connection_status, nullptr);
    EXPECT_EQ(Ea_connection_slots, 0);
  }

  // Writes a file with the small environment (tweaked) and returns its name.
  std::string small(const std::string& rel, const EnvSpec& spec = EnvSpec(),
                    const std::function<void(Writer&)>& tweak = nullptr) {
    std::string p = at(rel);
    Writer w(p);
    if (tweak) tweak(w);
    write_small_env(w, spec);
    EXPECT_EQ(w.failures(), 0);
    return p;
  }

  static std::vector<char> cstr(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
  }

  int connect(const std::string& path, const char* options, dl::Status* st) {
    auto name = cstr(path);
    auto opts = cstr(options);
    int id = -1;
    ea_obj_connect(name.data(), opts.data(), st, nullptr, &id);
    return id;
  }

  int disconnect(int id, const char* options = "") {
    dl::Status st(0);
    auto opts = cstr(options);
    return ea_obj_disconnect(id, opts.data(), &st);
  }
};

// An environment working record with its own handle.
struct EnvWk {
  explicit EnvWk(const std::string& file, int access = 0, const char* node = "") {
    std::memset(&wk, 0, sizeof wk);
    wk.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
    physical = file;
    wk.physical = &physical[0];
    wk.access = access;
    std::strcpy(wk.node, node);
    std::memset(&env, 0, sizeof env);
  }
  ~EnvWk() {
    release();
    dl_mem_idel_handle(wk.mem_handle, __FILE__, __LINE__);
  }
  int load(dl::Status* st) { return ea_vkb_env_cache(&wk, st, 18); }
  int release() {
    if (!wk.drv) return 0;
    env.drv = wk.drv;
    env.type = 2;
    wk.env = &env;
    dl::Status st(0);
    return ea_vkb_env_cache(&wk, &st, 19);
  }
  ea_vkb_env* priv() const { return static_cast<ea_vkb_env*>(wk.drv); }
  std::string physical;
  ea_env_wk wk;
  ea_env env;
};

}  // namespace vkbtest

#endif
