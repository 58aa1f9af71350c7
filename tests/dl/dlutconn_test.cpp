#include "dlutconn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dlmask.h"
#include "dlmem.h"

namespace {

std::string format(const dl_connection_t& conn) {
  char buf[DL_CONN_FMT_SIZE + 256];
  return dl_fmt_connection_string(&conn, buf);
}

std::string masked(const std::string& text) {
  char buf[2048];
  dl::Status st(0);
  EXPECT_EQ(dl_mask_text(text.c_str(), buf, sizeof buf, &st), 0);
  return buf;
}

bool exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

}  // namespace

TEST(ConnectionStrings, ClientSideRoundTripAndMaskedDisplay) {
  const char* text = "u:p@[h:7555]/d/x.env[east]&TRACE";
  dl_connection_t conn;
  dl::Status st(0);
  ASSERT_EQ(dl_parse_connection_string(text, &conn, DL_CONN_CLIENT, &st), 0) << st.what();
  EXPECT_STREQ(conn.user, "u");
  EXPECT_STREQ(conn.password, "p");
  EXPECT_TRUE(conn.brackets);
  EXPECT_STREQ(conn.host, "h");
  EXPECT_EQ(conn.port, 7555);
  EXPECT_STREQ(conn.filename, "/d/x.env");
  EXPECT_STREQ(conn.node, "east");
  EXPECT_STREQ(conn.options, "TRACE");
  std::string wire = format(conn);
  EXPECT_EQ(wire, text);  // the password stays in clear on the wire
  EXPECT_EQ(masked(wire), "u:********@[h:7555]/d/x.env[east]&TRACE");
}

TEST(ConnectionStrings, PartsAndTheirDefaults) {
  struct Case {
    const char* in;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* file;
    const char* node;
    const char* options;
  } cases[] = {
      {"secret@x.env", "", "secret", "", 0, "x.env", "", ""},
      {":pw@x.env", "", "pw", "", 0, "x.env", "", ""},
      {"\"a b\":\"c@d\"@x.env", "a b", "c@d", "", 0, "x.env", "", ""},
      {"[h]x.env", "", "", "h", 0, "x.env", "", ""},
      {"[\"h 1\":\"81\"]x.env", "", "", "h 1", 81, "x.env", "", ""},
      {"x.env&\"TRACE ON\"", "", "", "", 0, "x.env", "", "TRACE ON"},
      {"x.env&TRACE ON", "", "", "", 0, "x.env", "", "TRACE ON"},
      {"x.env [east] ", "", "", "", 0, "x.env", "east", ""},
      {"\"my env.env\"[\"a b\"]", "", "", "", 0, "my env.env", "a b", ""},
      {"'a[b.env'[n]", "", "", "", 0, "a[b.env", "n", ""},
      {"x.env&X=[a]", "", "", "", 0, "x.env", "", "X=[a]"},
      {"\"u:p@x.env\"", "u", "p", "", 0, "x.env", "", ""},
      {"&OPT", "", "", "", 0, "", "", "OPT"},
  };
  for (const auto& c : cases) {
    dl_connection_t conn;
    dl::Status st(0);
    ASSERT_EQ(dl_parse_connection_string(c.in, &conn, DL_CONN_CLIENT, &st), 0)
        << c.in << ": " << st.what();
    EXPECT_STREQ(conn.user, c.user) << c.in;
    EXPECT_STREQ(conn.password, c.password) << c.in;
    EXPECT_STREQ(conn.host, c.host) << c.in;
    EXPECT_EQ(conn.port, c.port) << c.in;
    EXPECT_STREQ(conn.filename, c.file) << c.in;
    EXPECT_STREQ(conn.node, c.node) << c.in;
    EXPECT_STREQ(conn.options, c.options) << c.in;
  }
}

TEST(ConnectionStrings, FormattedRecordsParseBack) {
  dl_connection_t records[4] = {};
  std::strcpy(records[0].password, "only");
  std::strcpy(records[0].filename, "x.env");
  std::strcpy(records[1].user, "lone");
  std::strcpy(records[1].filename, "x.env");
  std::strcpy(records[2].user, "a b");
  std::strcpy(records[2].password, "p:w");
  std::strcpy(records[2].host, "h");
  records[2].brackets = true;
  std::strcpy(records[2].filename, "/d/with blank.env");
  std::strcpy(records[2].node, "n&1");
  std::strcpy(records[2].options, "A='x y'");
  records[3].brackets = true;
  std::strcpy(records[3].filename, "e.env");
  for (const auto& rec : records) {
    std::string text = format(rec);
    dl_connection_t back;
    dl::Status st(0);
    ASSERT_EQ(dl_parse_connection_string(text.c_str(), &back, DL_CONN_CLIENT, &st), 0)
        << text << ": " << st.what();
    EXPECT_EQ(back.brackets, rec.brackets) << text;
    EXPECT_STREQ(back.user, rec.user) << text;
    EXPECT_STREQ(back.password, rec.password) << text;
    EXPECT_STREQ(back.host, rec.host) << text;
    EXPECT_EQ(back.port, rec.port) << text;
    EXPECT_STREQ(back.filename, rec.filename) << text;
    EXPECT_STREQ(back.node, rec.node) << text;
    EXPECT_STREQ(back.options, rec.options) << text;
  }
  EXPECT_EQ(format(records[0]), ":only@x.env");
  EXPECT_EQ(format(records[1]), "lone:@x.env");
  EXPECT_EQ(format(records[3]), "[]e.env");
}

TEST(ConnectionStrings, FormattingVariants) {
  dl_connection_t conn = {};
  std::strcpy(conn.user, "u");
  std::strcpy(conn.password, "p");
  std::strcpy(conn.host, "h");
  conn.port = 1;
  conn.brackets = true;
  std::strcpy(conn.filename, "x.env");
  std::strcpy(conn.node, "n");
  char buf[DL_CONN_FMT_SIZE + 64];
  EXPECT_STREQ(dl_fmt_connection_string_ex(&conn, buf, true, ""), "u:p@x.env[n]");
  EXPECT_STREQ(dl_fmt_connection_string_ex(&conn, buf, false, " "), "u :p @[h :1] x.env [n]");
  char* text = nullptr;
  dl::Status st(0);
  ASSERT_EQ(dl_fmt_connection_string_alloc(&conn, "/other/y.env", &text, false, &st), 0);
  EXPECT_STREQ(text, "u:p@[h:1]/other/y.env[n]");
  dl_mem_free(DL_MEM_DATA_HANDLE, text);
  EXPECT_EQ(dl_fmt_connection_string_alloc(&conn, nullptr, &text, false, &st), DL_NULL_ARGUMENT);
  EXPECT_STREQ(dl_fmt_env_node(buf, "my env", "a]b"), "\"my env\"[\"a]b\"]");
  EXPECT_STREQ(dl_fmt_env_node(buf, "env", ""), "env");
}

TEST(ConnectionStrings, AllocatedFileName) {
  dl_connection_t conn;
  dl::Status st(0);
  char* name = nullptr;
  ASSERT_EQ(dl_parse_connection_string_alloc("u:p@/d/big.env[n]", &conn, &name, DL_CONN_CLIENT,
                                             &st),
            0)
      << st.what();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "/d/big.env");
  EXPECT_STREQ(conn.filename, "");
  EXPECT_STREQ(conn.node, "n");
  dl_mem_free(DL_MEM_DATA_HANDLE, name);
  // A failure after the name was allocated leaves nothing to free.
  EXPECT_EQ(dl_parse_connection_string_alloc("/d/big.env[n]junk", &conn, &name, DL_CONN_CLIENT,
                                             &st),
            DL_CONN_BAD_STRING);
  EXPECT_EQ(name, nullptr);
  std::string long_name(300, 'f');
  ASSERT_EQ(dl_parse_connection_string_alloc(long_name.c_str(), &conn, &name, DL_CONN_CLIENT, &st),
            0);
  EXPECT_EQ(std::string(name), long_name);
  dl_mem_free(DL_MEM_DATA_HANDLE, name);
  EXPECT_EQ(dl_parse_connection_string(long_name.c_str(), &conn, DL_CONN_CLIENT, &st),
            DL_NAME_TOO_LONG);
  EXPECT_EQ(st.data[0], 300);
  EXPECT_EQ(st.data[1], 255);
  std::string huge(32769, 'g');
  EXPECT_EQ(dl_parse_connection_string_alloc(huge.c_str(), &conn, &name, DL_CONN_CLIENT, &st),
            DL_NAME_TOO_LONG);
  EXPECT_EQ(st.data[1], 32768);
}

TEST(ConnectionStrings, Failures) {
  std::string long_part(256, 'a');
  struct Case {
    std::string in;
    int role;
    int error;
    const char* buffer;
  } cases[] = {
      {"", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "<empty>"},
      {"[h:1]x", DL_CONN_SERVER, DL_CONN_SERVER_NOT_ALLOWED, "h"},
      {"[h:7555]x.env", DL_CONN_SERVER, DL_CONN_SERVER_NOT_ALLOWED, "h"},
      {"[h:0]x.env", DL_CONN_CLIENT, DL_CONN_BAD_PORT, "0"},
      {"[h:p1]x.env", DL_CONN_CLIENT, DL_CONN_BAD_PORT, "p1"},
      {"[h:1:2]x.env", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "[h:1:2]x.env"},
      {"[h x.env", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "[h x.env"},
      {"x.env[east]junk", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "x.env[east]junk"},
      {"x.env[east", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "x.env[east"},
      {"\"x.env", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "\"x.env"},
      {"\"x\"y.env", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "\"x\"y.env"},
      {"x.env&\"open", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "x.env&\"open"},
      {"\"u\"x:p@e", DL_CONN_CLIENT, DL_CONN_BAD_STRING, "\"u\"x:********@e"},
      {long_part + ":p@x", DL_CONN_CLIENT, DL_PART_TOO_LONG, long_part.c_str()},
      {"x.env[" + long_part + "]", DL_CONN_CLIENT, DL_CONN_NODE_TOO_LONG, long_part.c_str()},
      {"x.env&" + long_part + "b", DL_CONN_CLIENT, DL_PART_TOO_LONG, nullptr},
  };
  for (const auto& c : cases) {
    dl_connection_t conn;
    dl::Status st(0);
    EXPECT_EQ(dl_parse_connection_string(c.in.c_str(), &conn, c.role, &st), c.error) << c.in;
    EXPECT_EQ(st.error, c.error) << c.in;
    if (c.buffer) {
      EXPECT_EQ(std::string(st.buffer), std::string(c.buffer).substr(0, 255)) << c.in;
    }
  }
}

TEST(ConnectionStrings, PasswordNeverReachesTheStatus) {
  const char* texts[] = {
      "u:s3cr3t@x.env[east]junk",  // 10035 shows the whole string
      "u:{$HOME/s3cr3t}@x.env",    // a refused variable
  };
  for (const char* text : texts) {
    dl_connection_t conn;
    dl::Status st(0);
    EXPECT_NE(dl_parse_connection_string(text, &conn, DL_CONN_CLIENT, &st), 0) << text;
    std::string all = std::string(st.buffer) + st.msgs[0] + st.msgs[1] + st.what();
    EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << text << ": " << all;
  }
  std::string long_pw = "u:" + std::string(70, 'z') + "@x.env";
  dl_connection_t conn;
  dl::Status st(0);
  EXPECT_EQ(dl_parse_connection_string(long_pw.c_str(), &conn, DL_CONN_CLIENT, &st),
            DL_PART_TOO_LONG);
  EXPECT_STREQ(st.buffer, DL_MASK_TEXT);
}

TEST(ConnectionStrings, EveryPartExpandsRestricted) {
  std::string mark = std::string(testing::TempDir()) + "conn_mark_" + std::to_string(getpid());
  unlink(mark.c_str());
  std::string cmd = "{$(touch " + mark + ")}";
  std::string bq = "{`touch " + mark + "`}";
  const std::string texts[] = {
      "u:" + cmd + "@x.env", cmd + ":p@x.env",    "[" + bq + ":1]x.env", "[h:" + cmd + "]x.env",
      cmd,                   "x.env[" + bq + "]", "x.env&" + cmd,        "{$HOME}:p@x.env",
  };
  for (int role : {DL_CONN_CLIENT, DL_CONN_SERVER}) {
    for (const auto& text : texts) {
      if (role == DL_CONN_SERVER && text[0] == '[') continue;
      dl_connection_t conn;
      dl::Status st(0);
      EXPECT_EQ(dl_parse_connection_string(text.c_str(), &conn, role, &st), 10072)
          << text << " role " << role;
    }
  }
  dl_connection_t conn;
  dl::Status st(0);
  std::string pw = "u:{$(touch " + mark + ")}@x.env";
  EXPECT_EQ(dl_parse_connection_string(pw.c_str(), &conn, DL_CONN_SERVER, &st), 10072);
  EXPECT_STREQ(st.buffer, DL_MASK_TEXT);
  EXPECT_FALSE(exists(mark));
}

TEST(ConnectionStrings, ExpansionByRole) {
  setenv("VORQUAL_CONN_USER", "alice", 1);
  setenv("VORQUAL_CONN_LONG", std::string(65, 'l').c_str(), 1);
  setenv("VORQUAL_CONN_FILE", "/data/e.env", 1);
  dl_connection_t conn;
  dl::Status st(0);
  ASSERT_EQ(dl_parse_connection_string("{$$VORQUAL_CONN_USER}:p@{$VORQUAL_CONN_FILE}[{$$X}]",
                                       &conn, DL_CONN_CLIENT, &st),
            0)
      << st.what();
  EXPECT_STREQ(conn.user, "{$$VORQUAL_CONN_USER}");  // for the server
  EXPECT_STREQ(conn.filename, "/data/e.env");
  EXPECT_STREQ(conn.node, "{$$X}");
  ASSERT_EQ(dl_parse_connection_string("{$$VORQUAL_CONN_USER}:p@{$$VORQUAL_CONN_FILE}", &conn,
                                       DL_CONN_SERVER, &st),
            0)
      << st.what();
  EXPECT_STREQ(conn.user, "alice");
  EXPECT_STREQ(conn.filename, "/data/e.env");
  // The client must reach the server itself: "$$" in the address is refused.
  EXPECT_EQ(dl_parse_connection_string("[{$$H}:1]x.env", &conn, DL_CONN_CLIENT, &st), 10072);
  // Short raw text, too long expanded.
  EXPECT_EQ(dl_parse_connection_string("{$VORQUAL_CONN_LONG}:p@x.env", &conn, DL_CONN_CLIENT, &st),
            DL_PART_TOO_LONG);
  // Other roles expand nothing.
  ASSERT_EQ(dl_parse_connection_string("{$HOME}:p@x.env", &conn, 0, &st), 0);
  EXPECT_STREQ(conn.user, "{$HOME}");
}

TEST(ConnectionStrings, LoneServerAddress) {
  char host[65];
  int port = -1;
  dl::Status st(0);
  ASSERT_EQ(dl_parse_host_port("7555", host, &port, &st), 0);
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 7555);
  ASSERT_EQ(dl_parse_host_port("[h:81]", host, &port, &st), 0);
  EXPECT_STREQ(host, "h");
  EXPECT_EQ(port, 81);
  EXPECT_EQ(dl_parse_host_port("h", host, &port, &st), DL_CONN_BAD_PORT);
  EXPECT_STREQ(st.buffer, "h");
  EXPECT_EQ(dl_parse_host_port("h:x", host, &port, &st), DL_CONN_BAD_PORT);
  EXPECT_EQ(dl_parse_host_port("h:", host, &port, &st), DL_CONN_BAD_PORT);
  EXPECT_EQ(dl_parse_host_port("{$(id)}:1", host, &port, &st), 10072);
  EXPECT_EQ(dl_parse_host_port((std::string(65, 'h') + ":1").c_str(), host, &port, &st),
            DL_PART_TOO_LONG);
  EXPECT_EQ(dl_parse_host_port(std::string(1809, '1').c_str(), host, &port, &st),
            DL_ARG_LIST_TOO_LONG);
  EXPECT_EQ(st.data[0], 1809);
  EXPECT_EQ(st.data[1], 1808);
}

TEST(ConnectionStrings, MessageTextsNameThePart) {
  dl_connection_t conn;
  dl::Status st(0);
  EXPECT_EQ(dl_parse_connection_string("[h:0]x.env", &conn, DL_CONN_CLIENT, &st),
            DL_CONN_BAD_PORT);
  EXPECT_NE(std::string(st.what()).find("Invalid port: 0"), std::string::npos) << st.what();
  EXPECT_EQ(dl_parse_connection_string("u:pw@x[e]j", &conn, DL_CONN_CLIENT, &st),
            DL_CONN_BAD_STRING);
  EXPECT_NE(std::string(st.what()).find("u:********@x[e]j"), std::string::npos) << st.what();
}
