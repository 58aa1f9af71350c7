// Building the table level: placeholders of update directories and the
// column numbering of a table built from its working record.
#include "eatbl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dlerror.h"

namespace {

TEST(WkPlaceholder, ReplacesTheFirstOccurrenceOrCopies) {
  struct Case {
    const char* source;
    const char* want;
  } cases[] = {
      {"$UPDATES_DATA_DIR/orders.dat", "/upd/orders.dat"},
      {"pre/$UPDATES_DATA_DIR/x/$UPDATES_DATA_DIR", "pre//upd/x/$UPDATES_DATA_DIR"},
      {"/plain/orders.dat", "/plain/orders.dat"},
      {"$UPDATES_DATA_DIR", "/upd"},
  };
  for (const Case& c : cases) {
    char out[EA_PATH_SIZE];
    dl::Status st(0);
    ASSERT_EQ(ea_wk_placeholder(c.source, out, "$UPDATES_DATA_DIR", "/upd", &st), 0) << c.source;
    EXPECT_STREQ(out, c.want);
  }
}

TEST(WkPlaceholder, ResultOverTwoHundredFiftyFiveFailsInsteadOfCutting) {
  std::string dir(250, 'd');
  char out[EA_PATH_SIZE];
  dl::Status st(0);
  // 250 + "/x" = 252 fits; 250 + "/orders" = 257 does not.
  ASSERT_EQ(ea_wk_placeholder("$D/x", out, "$D", dir.c_str(), &st), 0);
  EXPECT_EQ(std::strlen(out), 252u);
  EXPECT_EQ(ea_wk_placeholder("$D/orders", out, "$D", dir.c_str(), &st),
            dl_error_no(ENAMETOOLONG));
  EXPECT_EQ(st.info, ENAMETOOLONG);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(std::string(st.msgs[0]).rfind(dir, 0), 0u);
  // Without the placeholder a long source fails the same way.
  std::string longsrc(300, 's');
  EXPECT_EQ(ea_wk_placeholder(longsrc.c_str(), out, "$D", "/x", &st), dl_error_no(ENAMETOOLONG));
}

}  // namespace
