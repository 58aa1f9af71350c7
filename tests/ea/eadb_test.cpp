// Database objects built from working records: physical names, versions,
// access from the environment, capabilities, nodes, index prefixes, and
// which environments may expand references in their texts.
#include "eaconnect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dlmem.h"
#include "dlutil.h"
#include "eacache.h"
#include "fixtures/dlchild.h"

namespace {

// A database record of one type and the object it fills, with their
// handles; the environment is a bare one of no file.
struct DbCase {
  DbCase(int type, const char* name) {
    std::memset(&env, 0, sizeof env);
    std::memset(&db, 0, sizeof db);
    std::memset(&wk, 0, sizeof wk);
    db.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
    wk.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
    wk.type = type;
    wk.depth = 1;
    wk.access_flag = 2;
    std::strcpy(wk.name, name);
  }
  ~DbCase() {
    dl_mem_idel_handle(db.mem_handle, __FILE__, __LINE__);
    dl_mem_idel_handle(wk.mem_handle, __FILE__, __LINE__);
  }
  DbCase(const DbCase&) = delete;
  DbCase& operator=(const DbCase&) = delete;
  int load(dl::Status* st) {
    return ea_load_db_data(&env, &db, &wk, wk.name, dl_checksum(wk.name), st);
  }
  ea_db_node_wk* add_node() {
    wk.nodes = static_cast<ea_db_node_wk*>(
        dl_mem_icalloc(wk.mem_handle, 1, sizeof(ea_db_node_wk), 8, __FILE__, __LINE__));
    wk.num_nodes = 1;
    return wk.nodes;
  }
  ea_env env;
  ea_db db;
  ea_db_wk wk;
};

class EaDbTest : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
  }
};

TEST_F(EaDbTest, DriverVersionIsTheFirstNumber) {
  struct Case {
    const char* version;
    int expected;
  } cases[] = {{"1900", 19}, {"12.2", 12}, {"Release 11", 11}, {"none", 0}, {"", 0}};
  for (const Case& c : cases) {
    DbCase d(EA_DB_FILE, "ORDERS");
    std::strcpy(d.wk.version, c.version);
    dl::Status st(0);
    ASSERT_EQ(d.load(&st), 0) << c.version << " " << st.what();
    EXPECT_EQ(d.db.drv_version, c.expected) << c.version;
  }
}

TEST_F(EaDbTest, RequiredPhysicalNamesAndVersions) {
  struct Case {
    int type;
    const char* physical;
    const char* version;
    int error;
  } cases[] = {
      {EA_DB_ODBC, "", "", EA_DB_NO_PHYSICAL},
      {EA_DB_MYSQL, "", "", EA_DB_NO_PHYSICAL},
      {EA_DB_POSTGRESQL, "", "", EA_DB_NO_PHYSICAL},
      {EA_DB_SQLSERVER, "srv", "", EA_DB_NO_VERSION},
      {EA_DB_ORACLE, "", "sqlnet 8", EA_DB_NO_PHYSICAL},
      {EA_DB_ORACLE, "", "", EA_DB_NO_VERSION},
      {EA_DB_ORACLE, "", "19", 0},
      {EA_DB_FILE, "", "", 0},
  };
  for (const Case& c : cases) {
    DbCase d(c.type, "ORDERS");
    std::strcpy(d.wk.physical, c.physical);
    std::strcpy(d.wk.version, c.version);
    dl::Status st(0);
    EXPECT_EQ(d.load(&st), c.error) << c.type << " " << st.what();
    if (c.error) {
      EXPECT_STREQ(st.buffer, "ORDERS");
    }
  }
}

TEST_F(EaDbTest, PhysicalNamesAreQuotedByDatabaseType) {
  struct Case {
    int type, subtype;
    const char* name;
    const char* physical;
  } cases[] = {
      {EA_DB_ORACLE, 0, "MY-DB", "\"MY-DB\""},
      {EA_DB_ORACLE, 0, "PLAIN", "PLAIN"},
      {EA_DB_POSTGRESQL, 0, "My-Db", "\"my-db\""},
      {EA_DB_FILE, 0, "MY-DB", "MY-DB"},
      {EA_DB_ODBC, 7, "A B", "`A B`"},
      {EA_DB_ORACLE, 0, "A\"B", "\"A\"\"B\""},  // a quote inside is doubled
  };
  for (const Case& c : cases) {
    DbCase d(c.type, "X");
    d.db.type = static_cast<uint8_t>(c.type);
    d.db.subtype = static_cast<uint8_t>(c.subtype);
    d.db.sql_ident_quote_char = c.type == EA_DB_ODBC ? '`' : '"';
    d.db.sql_ident_quoted_lowercase = c.type == EA_DB_POSTGRESQL;
    char* out = nullptr;
    dl::Status st(0);
    ASSERT_EQ(ea_make_physical(&out, d.db.mem_handle, c.name, &d.db, &st), 0);
    EXPECT_STREQ(out, c.physical) << c.name;
    if (std::strcmp(c.name, c.physical) == 0) {
      EXPECT_EQ(out, c.name);  // no copy
    }
  }
}

TEST_F(EaDbTest, NodeWithoutPhysicalOfMysqlDoublesTheBackquote) {
  DbCase d(EA_DB_MYSQL, "MY`DB");
  std::strcpy(d.wk.physical, "mydb");
  d.add_node();
  dl::Status st(0);
  ASSERT_EQ(d.load(&st), 0) << st.what();
  ASSERT_EQ(d.db.num_nodes, 1);
  EXPECT_STREQ(d.db.nodes[0].physical, "`MY``DB`");
  EXPECT_EQ(d.db.sql_ident_quote_char, '`');
  EXPECT_EQ(d.db.sql_fk_creates_idx, 1);
  EXPECT_EQ(d.db.nodes[0].indexmaintenance, 1);  // the database's
}

TEST_F(EaDbTest, NamedNodeTheEnvironmentLacksFails) {
  DbCase d(EA_DB_FILE, "ORDERS");
  ea_db_node_wk* n = d.add_node();
  n->node_num = 3;
  std::strcpy(n->node_name, "WEST");
  dl::Status st(0);
  EXPECT_EQ(d.load(&st), EA_VKB_NODE_NOT_FOUND);
  EXPECT_EQ(st.info, 3);
  EXPECT_STREQ(st.buffer, "WEST");
}

TEST_F(EaDbTest, AccessFlagZeroComesFromTheEnvironmentVariable) {
  struct Case {
    const char* value;  // null: unset
    int flag;
    int error;
  } cases[] = {{nullptr, 2, 0},           {"", 2, 0},
               {"read_only", 1, 0},       {"READ_WRITE", 2, 0},
               {"Assumed_Update", 3, 0},  {"WRITE", 0, EA_DB_ACCESS_BAD}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("KT_DATABASE_ACCESS", c.value, 1);
    else
      unsetenv("KT_DATABASE_ACCESS");
    DbCase d(EA_DB_FILE, "ORDERS");
    d.wk.access_flag = 0;
    dl::Status st(0);
    EXPECT_EQ(d.load(&st), c.error) << (c.value ? c.value : "(unset)");
    if (c.error) {
      EXPECT_STREQ(st.buffer, c.value);
    } else {
      EXPECT_EQ(d.db.access_flag, c.flag) << c.value;
    }
  }
  unsetenv("KT_DATABASE_ACCESS");
}

TEST_F(EaDbTest, DollarNamesOnlyForSystemDatabases) {
  DbCase user_db(EA_DB_FILE, "$MINE");
  dl::Status st(0);
  EXPECT_EQ(user_db.load(&st), DL_NAME_DB_NOT_VALID);
  DbCase system(EA_DB_FILE, "$MINE");
  system.wk.system_db = 1;
  EXPECT_EQ(system.load(&st), 0) << st.what();
  DbCase config(EA_DB_FILE, "$VORQUAL_GLOBAL_CONFIGURATION");
  EXPECT_EQ(config.load(&st), 0) << st.what();
}

TEST_F(EaDbTest, CommandsInVersionsRunOnlyForInstallationOwnedFiles) {
  std::string file = at("env.env");
  dltest::write_file(file, "x");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  struct Case {
    const char* physical;  // null: an environment of no file
    mode_t mode;
    int error;
  } cases[] = {{nullptr, 0, DL_REFERENCE_NOT_ALLOWED},
               {file.c_str(), 0644, 0},
               {file.c_str(), 0664, DL_REFERENCE_NOT_ALLOWED},
               {file.c_str(), 0646, DL_REFERENCE_NOT_ALLOWED}};
  for (const Case& c : cases) {
    if (c.physical) {
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    }
    DbCase d(EA_DB_FILE, "ORDERS");
    std::string physical = c.physical ? c.physical : "";
    d.env.physical = c.physical ? &physical[0] : nullptr;
    std::strcpy(d.wk.version, "{$(echo 12.1)}");
    dl::Status st(0);
    EXPECT_EQ(d.load(&st), c.error) << std::oct << c.mode << " " << st.what();
    if (!c.error) {
      EXPECT_EQ(d.db.drv_version, 12);
    }
  }
  // References to the system's own variables expand for every source.
  setenv("VORQUAL_TEST_VERSION", "7.3", 1);
  DbCase d(EA_DB_FILE, "ORDERS");
  std::strcpy(d.wk.version, "{$VORQUAL_TEST_VERSION}");
  dl::Status st(0);
  ASSERT_EQ(d.load(&st), 0) << st.what();
  EXPECT_STREQ(d.db.version, "7.3");
  unsetenv("VORQUAL_TEST_VERSION");
}

TEST_F(EaDbTest, CapabilitiesFollowTheType) {
  struct Case {
    int type, num;
    int max_csr, block_io, header, quote_std, parent_rowids;
  } cases[] = {
      {EA_DB_FILE, EA_TEMP_DB_NUM, 1, 1, 255, 1, 1}, {EA_DB_FILE, 5, 255, 1, 255, 1, 1},
      {EA_DB_SORT, EA_SORT_DB_NUM, 1, 0, 0, 1, 1},   {EA_DB_ENVMAP, 1, 1, 1, 0, 1, 0},
      {EA_DB_GRID_CONTROLLER, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DbCase d(c.type, "ORDERS");
    d.wk.num = c.num;
    dl::Status st(0);
    ASSERT_EQ(d.load(&st), 0) << st.what();
    EXPECT_EQ(d.db.max_csr_per_tbl, c.max_csr) << c.type;
    EXPECT_EQ(d.db.block_io, c.block_io) << c.type;
    EXPECT_EQ(d.db.tbl_header_size, c.header) << c.type;
    EXPECT_EQ(d.db.sql_ident_quotes_std, c.quote_std) << c.type;
    EXPECT_EQ(d.db.parent_rowids, c.parent_rowids) << c.type;
  }
}

TEST_F(EaDbTest, IndexPrefixGetsTheDatabaseStem) {
  ASSERT_EQ(mkdir(at("idx").c_str(), 0755), 0);
  struct Case {
    int kind;
    std::string prefix;
    const char* db;
    std::string expected;
  } cases[] = {
      {EA_ENV_ENV, at("idx"), "ORDERS", at("idx/ORDERS")},
      {EA_ENV_ENV, at("idx"), "$MY-DB", at("idx/MY_DB")},
      {EA_ENV_ENV, at("new/"), "ORDERS", at("new/ORDERS")},
      {EA_ENV_ENV, at("idx/ORDERS"), "ORDERS", at("idx/ORDERS")},
      {EA_ENV_XML, at("idx/ORDERS"), "ORDERS", at("idx/ORDERS")},
      {EA_ENV_ENV, at("other"), "ORDERS", at("other")},
      {EA_ENV_XML, at("other"), "ORDERS", at("other/ORDERS")},
      {EA_ENV_FFL, at("other"), "ORDERS", at("other/ORDERS")},
      {EA_ENV_ENV, "idx", "ORDERS", at("idx/ORDERS")},  // relative to the directory
  };
  for (const Case& c : cases) {
    char buf[EA_PATH_SIZE];
    std::strcpy(buf, c.prefix.c_str());
    dl::Status st(0);
    ASSERT_EQ(ea_wk_ia_prefix_name(c.kind, dir_.c_str(), c.db, buf, sizeof buf, &st), 0)
        << c.prefix << " " << st.what();
    EXPECT_EQ(std::string(buf), c.expected) << c.prefix << " kind " << c.kind;
  }
}

TEST_F(EaDbTest, PrefixDefaultsToDirectoryThenName) {
  ASSERT_EQ(mkdir(at("idx").c_str(), 0755), 0);
  ea_db_wk w;
  std::memset(&w, 0, sizeof w);
  std::strcpy(w.name, "SALES");
  std::strcpy(w.index_directory, "idx");
  dl::Status st(0);
  ASSERT_EQ(ea_wk_ia_prefix(EA_ENV_ENV, dir_.c_str(), &w, &st), 0) << st.what();
  EXPECT_EQ(std::string(w.ia_prefix), at("idx/SALES"));
  EXPECT_EQ(std::string(w.index_directory), at("idx"));
  EXPECT_STREQ(w.original_index_directory, "idx");
  EXPECT_STREQ(w.original_ia_prefix, "");
  std::memset(&w, 0, sizeof w);
  std::strcpy(w.name, "SALES");
  ASSERT_EQ(ea_wk_ia_prefix(EA_ENV_ENV, dir_.c_str(), &w, &st), 0) << st.what();
  EXPECT_EQ(std::string(w.ia_prefix), at("SALES"));
}

TEST_F(EaDbTest, PrefixTooLongWithItsStemFails) {
  std::string deep = dir_;
  while (deep.size() < 240) deep += "/dddddddddd";
  ASSERT_EQ(system(("mkdir -p " + deep).c_str()), 0);
  char buf[EA_PATH_SIZE];
  std::strcpy(buf, deep.c_str());
  dl::Status st(0);
  EXPECT_NE(ea_wk_ia_prefix_name(EA_ENV_ENV, nullptr, "A_LONG_DATABASE_NAME", buf, sizeof buf,
                                 &st),
            0);
  EXPECT_EQ(st.info, ENAMETOOLONG);
  EXPECT_EQ(std::string(buf), deep);  // left without the stem
}

}  // namespace
