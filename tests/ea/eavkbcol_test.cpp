// Values of catalogue records: integer decodings by encoding and width,
// values on several lines, the row's record cache and columns a file does
// not store.
#include "eavkb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlmsg.h"
#include "vkbtestenv.h"

namespace vkbtest {
namespace {

TEST(VkbMoveInt, DecodesByEncodingAndWidth) {
  struct Case {
    int enc, len;
    std::string bytes;
    int dest_size;
    int error;
    long long want;
  } cases[] = {
      {5002, 4, "\x96\x7c\x20\x20", 4, 0, 20726},
      {5003, 4, "\x20\x20\x7c\x96", 4, 0, 20726},
      {5002, 2, "\xa0\xd2", 4, 0, 40000},  // 178 * 224 + 128: no sign
      {5003, 2, "\xa0\xd2", 4, 0, 40000},  // 2 bytes are never reversed
      {5002, 2, "\xa0\xd2", 2, 0, 40000},
      {5002, 2, "\xa0\xd2", 1, EA_VKB_INCONSISTENT, 0},  // too wide for the field
      {5002, 4, "\x96\x7c\x20\x20", 2, 0, 20726},
      {5001, 4, std::string("\x00\x00\x01\x02", 4), 4, 0, 258},
      {5002, 1, "A", 1, 0, 33},
      {5000, 1, "A", 1, 0, 65},
      {5002, 4, "\x96\x7c\x20\x20", 3, EA_VKB_INCONSISTENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.enc) + "/" + std::to_string(c.len) + "->" +
                 std::to_string(c.dest_size));
    ea_memmap_col_info col{};
    col.envmap_datatype = static_cast<int16_t>(c.enc);
    col.envmap_length = c.len;
    col.env_buffer_offset = 3;
    col.occurs = 1;
    char buf[16] = "xxx";
    std::memcpy(buf + 3, c.bytes.data(), c.bytes.size());
    int32_t out = 0;
    dl::Status st(0);
    EXPECT_EQ(ea_vkb_move_col_int(&col, buf, &out, c.dest_size, &st), c.error);
    if (c.error) continue;
    long long got = c.dest_size == 4 ? out
                    : c.dest_size == 2 ? static_cast<uint16_t>(out)
                                       : static_cast<uint8_t>(out);
    EXPECT_EQ(got, c.want);
  }
}

TEST(VkbMoveInt, CrossReferenceNumbersAreBase224) {
  ea_memmap_xref x{};
  x.env_buffer_num_offset = 4;
  x.env_buffer_num_length = 4;
  x.env_buffer_num_count = 2;
  char buf[12] = {'k', 'e', 'y', ' '};
  ea_vkb_put_b224_low(buf + 4, 4, 7);
  ea_vkb_put_b224_low(buf + 8, 4, 20726);
  int32_t out[2] = {0, 0};
  dl::Status st(0);
  ASSERT_EQ(ea_vkb_move_xref_int(&x, buf, out, 4, &st), 0);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 20726);
}

TEST(VkbExpand, GrowsZeroedAndKeepsTheOld) {
  int n = 2;
  int* a = ea_vkb_expand_array(nullptr, &n, 0);
  ASSERT_NE(a, nullptr);
  a[0] = 5;
  a[1] = 6;
  a = ea_vkb_expand_array(a, &n, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(a[1], 6);
  EXPECT_EQ(a[4], 0);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, a, __FILE__, __LINE__);
}

class VkbValues : public VkbTest {
 protected:
  void open(const EnvSpec& spec = EnvSpec()) {
    dl::Status st(0);
    id = connect(small("v.env", spec), "R", &st);
    ASSERT_GT(id, 0) << st.what();
    ASSERT_EQ(ea_get_csb(id, &csb, &st), 0);
  }
  void TearDown() override {
    if (id > 0) {
      EXPECT_EQ(disconnect(id), 0);
    }
    VkbTest::TearDown();
  }
  ea_memmap_col_info* col(int tbl, const char* name) {
    dl::Status st(0);
    ea_memmap_col_info* c = nullptr;
    EXPECT_EQ(ea_map_read_col(static_cast<unsigned char>(tbl), name, &c, csb,
                              EA_CALLER_INTERNAL, &st), 0);
    return c;
  }
  int id = 0;
  ea_connection_status* csb = nullptr;
};

TEST_F(VkbValues, LongValueReadsBackWholeOrFailsClearly) {
  EnvSpec spec;
  for (int i = 0; i < 1800; ++i) spec.node_envstr += static_cast<char>('a' + i % 26);
  open(spec);
  char key[5];
  ea_vkb_encode_num(1, 5003, key);
  std::string dest(1809, '@');
  dl::Status st(0);
  ASSERT_EQ(ea_vkb_get_multi_line_col(id, key, col(2, "$ENVIRONMENT"), &dest[0], 1809, &st), 0)
      << st.what();
  EXPECT_EQ(std::string(dest.c_str()), spec.node_envstr);
  // A field too small for the value is an error, not a cut value.
  EXPECT_EQ(ea_vkb_get_multi_line_col(id, key, col(2, "$ENVIRONMENT"), &dest[0], 1000, &st),
            EA_VKB_BAD_RECORD);
  EXPECT_STREQ(st.buffer, "ea_vkb_get_multi_line_col");
  // A row without the value leaves it empty.
  ea_vkb_encode_num(2, 5003, key);
  EXPECT_EQ(ea_vkb_get_multi_line_col(id, key, col(2, "$ENVIRONMENT"), &dest[0], 1809, &st), 0);
  EXPECT_EQ(dest[0], '\0');
}

TEST_F(VkbValues, CutLineChainIsAnError) {
  EnvSpec spec;
  spec.node_envstr = std::string(600, 'z');  // five lines
  spec.drop_envstr_line = 4;                 // the fourth says a line follows
  open(spec);
  char key[5];
  ea_vkb_encode_num(1, 5003, key);
  std::string dest(1809, '@');
  dl::Status st(0);
  EXPECT_EQ(ea_vkb_get_multi_line_col(id, key, col(2, "$ENVIRONMENT"), &dest[0], 1809, &st),
            EA_VKB_BAD_RECORD);
  EXPECT_EQ(st.info, VKSBT_END);  // the next record is another row's
}

TEST_F(VkbValues, RecordCacheServesARowAndOverflowsClearly) {
  open();
  char envkeys[2 * 12];
  ea_vkb_treebuf bufs[2];
  char name[65] = "", opt[256] = "", version[65] = "x";
  ea_vkb_wksht_xref xn{name, nullptr, sizeof name};
  ea_vkb_wksht_xref xo{opt, nullptr, sizeof opt};
  ea_vkb_wksht_xref xv{version, nullptr, sizeof version};
  dl::Status st(0);
  for (int slots : {1, 2}) {
    SCOPED_TRACE(slots);
    std::memset(envkeys, 0, sizeof envkeys);
    ASSERT_EQ(ea_vkb_get_map_col(csb, id, "$NAME", &xn, 1, nullptr, 1, slots, envkeys, bufs, &st),
              0) << st.what();
    EXPECT_STREQ(name, "SMALL");
    ASSERT_EQ(ea_vkb_get_map_col(csb, id, "$VERSION", &xv, 1, nullptr, 12, slots, envkeys, bufs,
                                 &st), 0);
    EXPECT_STREQ(version, "1.0");
    int rc = ea_vkb_get_map_col(csb, id, "$OPTIMIZATION", &xo, 1, nullptr, 12, slots, envkeys,
                                bufs, &st);
    if (slots == 1) {
      EXPECT_EQ(rc, EA_MAP_NOT_FOUND);
      EXPECT_STREQ(st.buffer, "btree keys array overflow");
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_STREQ(opt, "FAST");
    }
  }
}

TEST_F(VkbValues, ColumnNotStoredKeepsTheField) {
  open();
  char envkeys[12] = {0};
  ea_vkb_treebuf buf;
  char* text = reinterpret_cast<char*>(0x1);
  ea_vkb_wksht_xref x{&text, nullptr, 0};
  dl::Status st(0);
  EXPECT_EQ(ea_vkb_get_map_varsize_col(csb, id, "$USERDATA1", &x, 0, 1, nullptr, &st),
            EA_MAP_NOT_VISIBLE);
  EXPECT_EQ(text, reinterpret_cast<char*>(0x1));
  char small_field[4] = "abc";
  ea_vkb_wksht_xref xs{small_field, nullptr, sizeof small_field};
  // A 32-character text does not fit a 4-byte field: refused, not overrun.
  EXPECT_EQ(ea_vkb_get_map_col(csb, id, "$NAME", &xs, 1, nullptr, 1, 1, envkeys, &buf, &st),
            EA_VKB_INCONSISTENT);
}

}  // namespace
}  // namespace vkbtest
