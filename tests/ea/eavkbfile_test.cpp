// Compiled environment files: connect options, bootstrap, version and state
// checks, sharing of open files, the slot table, damaged environment maps and
// message texts.
#include "eavkb.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlmsg.h"
#include "vkbtestenv.h"
#include "vksbt.h"

namespace vkbtest {
namespace {

class VkbFile : public VkbTest {};

TEST_F(VkbFile, OptionsRefusedBeforeTheFileIsTouched) {
  std::string name = at("a-rather-long-name-of-a-compiled-environment.env");
  struct Case {
    const char* options;
    int error;
    std::string buffer;
  } cases[] = {
      {"CREATE", EA_VKB_CREATE_NEEDS_MAINT, name.substr(0, 35)},
      {"E", DL_NOT_SUPPORTED, "EXCLUSIVE"},
      {"EXCL,MAINT", DL_NOT_SUPPORTED, "EXCLUSIVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    dl::Status st(0);
    EXPECT_EQ(connect(name, c.options, &st), 0);
    EXPECT_EQ(st.error, c.error);
    EXPECT_EQ(std::string(st.buffer), c.buffer);
    struct stat sb;
    EXPECT_NE(::stat(name.c_str(), &sb), 0);  // not created
  }
}

TEST_F(VkbFile, OpenFailuresByKind) {
  std::string plain = at("plain.env");
  dltest::write_file(plain, "not a tree at all, just some text\n");
  struct Case {
    std::string file;
    int error;
  } cases[] = {{at("missing.env"), DL_FILE_NOT_FOUND}, {plain, EA_VKB_NO_BOOTSTRAP}};
  for (const Case& c : cases) {
    dl::Status st(0);
    EXPECT_EQ(connect(c.file, "R", &st), 0);
    // The kernel may take a short text file for an empty tree; either way
    // the file is refused and never read as an environment.
    if (c.error == EA_VKB_NO_BOOTSTRAP && st.error == EA_VKB_NOT_A_TREE) continue;
    EXPECT_EQ(st.error, c.error) << c.file;
    if (c.error == DL_FILE_NOT_FOUND) {
      EXPECT_NE(std::strstr(st.buffer, ".env"), nullptr);
    }
  }
}

TEST_F(VkbFile, MaintenanceCreateThenStateBlocksConnects) {
  std::string file = at("new.env");
  dl::Status st(0);
  int id = connect(file, "MAINT,CREATE", &st);
  ASSERT_GT(id, 0) << st.what();
  int state = -1;
  EXPECT_EQ(ea_read_state(id, &st, &state), 0);
  EXPECT_EQ(state, 1);
  ea_envmap_bootstrap boot;
  EXPECT_EQ(ea_read_bootstrap(id, &st, &boot, 1), 0);
  EXPECT_EQ(boot.version, 20726);
  // A maintenance connect takes no slot: a plain disconnect says so and
  // closes the file, leaving the state at 1.
  EXPECT_EQ(disconnect(id), EA_MAP_NULL_SLOT);
  EXPECT_EQ(connect(file, "", &st), 0);
  EXPECT_EQ(st.error, EA_VKB_IN_MAINTENANCE);
  EXPECT_EQ(connect(file, "MAINT", &st), 0);  // a second maintenance connect too
  EXPECT_EQ(st.error, EA_VKB_IN_MAINTENANCE);
}

TEST_F(VkbFile, MaintenanceDisconnectResetsTheState) {
  std::string file = at("new.env");
  dl::Status st(0);
  int id = connect(file, "MAINT,CREATE", &st);
  ASSERT_GT(id, 0) << st.what();
  EXPECT_EQ(disconnect(id, "MAINT"), 0);
  // The state is 0 again: a plain connect gets as far as the missing map.
  EXPECT_EQ(connect(file, "R", &st), 0);
  EXPECT_EQ(st.error, EA_VKB_BAD_RECORD);
  EXPECT_STREQ(st.buffer, "database map");
}

TEST_F(VkbFile, CreateNeverReplacesAFileWithoutBootstrap) {
  std::string file = at("other.env");
  {
    Writer w(file);
    w.add(1, "SOMETHING", "else");
  }
  dl::Status st(0);
  EXPECT_EQ(connect(file, "MAINT,CREATE", &st), 0);
  EXPECT_EQ(st.error, EA_VKB_NO_BOOTSTRAP);
  auto name = cstr(file);
  int kst = 0, tree = 0;
  vk_btree_open(name.data(), "R", &kst, &tree);
  ASSERT_EQ(kst, 0);
  char buf[64];
  vk_btree_keydef_t kd{1, 0, 12, 4, 16};
  vk_btree_read_key(tree, 1, &kst, "SOMETHING   ", 12, &kd, buf);
  EXPECT_EQ(kst, 0);  // the record is still there
  vk_btree_close(tree, &kst);
}

TEST_F(VkbFile, CreateReplacesACompiledEnvironment) {
  std::string file = small("a.env");
  dl::Status st(0);
  int id = connect(file, "MAINT,CREATE", &st);
  ASSERT_GT(id, 0) << st.what();
  EXPECT_EQ(disconnect(id, "MAINT"), 0);
  EXPECT_EQ(connect(file, "R", &st), 0);  // the new file has no map yet
  EXPECT_EQ(st.error, EA_VKB_BAD_RECORD);
}

TEST_F(VkbFile, OtherFormatVersionIsRefused) {
  std::string file = at("old.env");
  {
    Writer w(file);
    w.bootstrap(20725);
    w.state(0);
    w.map();
  }
  dl::Status st(0);
  EXPECT_EQ(connect(file, "R", &st), 0);
  EXPECT_EQ(st.error, EA_VKB_BAD_VERSION);
  EXPECT_EQ(st.info, 20725);
}

TEST_F(VkbFile, SameNameAndModeShareOneObject) {
  std::string file = small("a.env");
  dl::Status st(0);
  int id = connect(file, "R", &st);
  ASSERT_GT(id, 0) << st.what();
  auto name = cstr(file);
  int shared = 0, other = 0;
  ea_connection_status* csb = nullptr;
  ASSERT_EQ(ea_attach_connection(name.data(), 1, &shared, &csb, &st), 0);
  EXPECT_EQ(shared, id);
  EXPECT_NE(csb, nullptr);
  ASSERT_EQ(ea_attach_connection(name.data(), 0, &other, &csb, &st), 0);
  EXPECT_EQ(other, 0);  // read-write does not share a read-only file
  EXPECT_EQ(csb, nullptr);
  int rw = connect(file, "", &st);
  ASSERT_GT(rw, 0) << st.what();
  EXPECT_NE(rw, id);
  ASSERT_EQ(ea_get_csb(rw, &csb, &st), 0);
  EXPECT_EQ(csb->connections, 2);  // one map for both files of the version
  EXPECT_EQ(disconnect(id), 0);     // the first leaves the file open
  ASSERT_EQ(ea_get_csb(id, &csb, &st), 0);
  EXPECT_EQ(disconnect(id), 0);
  EXPECT_EQ(ea_get_csb(id, &csb, &st), EA_MAP_NULL_SLOT);
  EXPECT_EQ(disconnect(rw), 0);
}

TEST_F(VkbFile, SlotTableGrowsInStepsOfTen) {
  dl::Status st(0);
  char name[] = "/x/y.env";
  char readflag = 0;
  ASSERT_EQ(ea_prepare_envmap(23, name, 1, &st, 20726, &readflag), 0);
  EXPECT_EQ(readflag, 1);
  EXPECT_EQ(Ea_connection_slots, 30);
  EXPECT_EQ(ea_prepare_envmap(23, name, 1, &st, 20726, &readflag), EA_MAP_SLOT_IN_USE);
  char closeflag = 0;
  EXPECT_EQ(ea_clean_envmap(23, &st, &closeflag), 0);
  EXPECT_EQ(closeflag, 1);
  EXPECT_EQ(Ea_connection_slots, 0);
  ea_connection_status* csb = nullptr;
  struct Case {
    int id, error, info;
  } cases[] = {{0, EA_MAP_BAD_OBJECT_ID, 0}, {-4, EA_MAP_BAD_OBJECT_ID, -4},
               {5, EA_MAP_NULL_SLOT, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ea_get_csb(c.id, &csb, &st), c.error) << c.id;
    EXPECT_EQ(st.info, c.info);
  }
}

// Map entries whose value would lie outside its record or a read buffer.
TEST_F(VkbFile, DamagedMapIsRefusedAndLeavesNoSlot) {
  struct Case {
    const char* what;
    void (*damage)(Col&);
  } cases[] = {
      {"offset past the record", [](Col& c) { c.off = c.datalen; }},
      {"occurs past the record", [](Col& c) { c.occurs = 200; }},
      {"record longer than a buffer", [](Col& c) { c.datalen = 243; }},
      {"line past the record", [](Col& c) { c.len = 200; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The map alone: its load fails before any row is read.
    std::string file = at("bad" + std::to_string(n++) + ".env");
    {
      Writer w(file);
      for (Col& col : w.layout)
        if (col.table == "$USERS" && col.name == "$NAME") c.damage(col);
      w.bootstrap();
      w.state(0);
      w.map();
    }
    dl::Status st(0);
    EXPECT_EQ(connect(file, "R", &st), 0);
    EXPECT_EQ(st.error, EA_MAP_ENTRY_FAILED);
    EXPECT_STREQ(st.buffer, "column map");
    EXPECT_EQ(Ea_connection_status, nullptr);  // no partial map is kept
  }
  // A good file of the same version then connects on the same tree number.
  std::string good = small("good.env");
  dl::Status st(0);
  int id = connect(good, "R", &st);
  ASSERT_GT(id, 0) << st.what();
  EXPECT_EQ(disconnect(id), 0);
}

TEST_F(VkbFile, MessageTextsByLinesAndLimits) {
  std::string file = small("m.env", EnvSpec(), [](Writer& w) {
    std::string three(300, 'x');
    three += "  end";
    w.message("HELLO", three);
    w.message("SHORT", "Just one line");
    w.message("SHORT", "A rule line", true);
  });
  EnvWk e(file);
  dl::Status st(0);
  ASSERT_EQ(e.load(&st), 0) << st.what();
  e.env.type = EA_ENV_ENV;
  e.env.drv = e.wk.drv;
  struct Case {
    const char* options;
    const char* id;
    int error;
    size_t length;
    int info;
  } cases[] = {
      {"", "HELLO", 0, 305, 384},        {"MAXLEN=10", "HELLO", 0, 9, 384},
      {"MAXLEN=0", "HELLO", 0, 0, 384},  {"", "SHORT", 0, 13, 128},
      {"RULE", "SHORT", 0, 11, 128},     {"", "NOPE", EA_VKB_NO_MESSAGE, 0, 4022},
      {"MAXLEN=-1", "HELLO", EA_VKB_NEGATIVE_VALUE, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.id);
    std::string out(400, '@');
    auto opts = cstr(c.options);
    auto id = cstr(c.id);
    EXPECT_EQ(ea_message(&e.env, opts.data(), &st, id.data(), &out[0]), c.error);
    EXPECT_EQ(st.info, c.info);
    if (c.error) continue;
    if (c.length) {
      EXPECT_EQ(std::strlen(out.c_str()), c.length);
    } else {
      EXPECT_EQ(out[0], '@');  // MAXLEN=0: a buffer of no bytes is not written
    }
  }
  std::string out(100, '\0');
  auto id = cstr("HELLO");
  EXPECT_EQ(ea_message(&e.env, nullptr, &st, id.data(), &out[0]), DL_NULL_ARGUMENT);
  EXPECT_EQ(ea_message(&e.env, nullptr, nullptr, id.data(), &out[0]), DL_NULL_STATUS);
  e.env.type = EA_ENV_XML;
  auto none = cstr("");
  EXPECT_EQ(ea_message(&e.env, none.data(), &st, id.data(), &out[0]), EA_VKB_NOT_VKB_ENV);
}

}  // namespace
}  // namespace vkbtest
