// Transfers: QVLID files of RC, RS and bitmap lists (their sizes tell the
// form), read back through "$file", file mode under the umask, symbolic
// links refused, mode decoding, value transfers and the float texts.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk/vkkwfixture.h"

namespace {

using vkkwt::Find;

class Transfer : public vkkwt::KwBase {
 protected:
  // qvltransfer in `mode` to `path`; the status array.
  std::vector<short> transfer(int mode, const std::string& path) {
    std::vector<short> st(16, 0);
    short m = static_cast<short>(mode);
    short opts[16] = {0};
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    qvltransfer(base_.data(), &m, st.data(), name.data(), opts);
    return st;
  }
  off_t size_of(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
  }
};

TEST_F(Transfer, QvlidOfThreeIdsIsTwelveBytesAndReadsBack) {
  index("ALPHA", {3, 7, 9});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  mode_t old = ::umask(022);
  std::vector<short> st = transfer(201, at("rc"));
  ::umask(old);
  ASSERT_EQ(st[0], 0) << st[10];
  EXPECT_EQ(vkf_get_i32(st.data(), VKF_ST_QCOUNT2), 3);
  EXPECT_EQ(size_of(at("rc")), 12);
  struct stat sb;
  ASSERT_EQ(::stat(at("rc").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0644u);
  std::string bytes = dltest::read_file(at("rc"));
  uint32_t ids[3];
  std::memcpy(ids, bytes.data(), 12);
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + 3), (std::vector<uint32_t>{3, 7, 9}));
  // The file as a criterion gives the same list.
  index("OTHER", {1, 2});
  ASSERT_EQ(call(1, "OTHER").status[0], 0);
  Find f = call(1, "$" + at("rc"));
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(current(), (std::vector<uint32_t>{3, 7, 9}));
}

TEST_F(Transfer, UmaskNarrowsTheFileMode) {
  index("ALPHA", {1});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  mode_t old = ::umask(077);
  std::vector<short> st = transfer(201, at("narrow"));
  ::umask(old);
  ASSERT_EQ(st[0], 0);
  struct stat sb;
  ASSERT_EQ(::stat(at("narrow").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(Transfer, QvlidOfThreePairsIsTwentyFiveBytes) {
  index("ALPHA", {1, 2, 3});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  // Make the current list an RS list of three pairs.
  const uint64_t pairs[3] = {(1ull << 32) | 11, (2ull << 32) | 12, (2ull << 32) | 13};
  ASSERT_EQ(vkf_write_exact(lcb_->id_file[VKF_CUR], pairs, 0, sizeof pairs), 0);
  lcb_->list_table[VKF_CUR] = -1;
  lcb_->idcount[VKF_CUR] = 3;
  lcb_->list_form[VKF_CUR] = 2;
  std::vector<short> st = transfer(201, at("rs"));
  ASSERT_EQ(st[0], 0) << st[10];
  EXPECT_EQ(size_of(at("rs")), 25);
  std::string bytes = dltest::read_file(at("rs"));
  ASSERT_EQ(bytes.size(), 25u);
  EXPECT_EQ(std::memcmp(bytes.data(), pairs, 24), 0);
}

TEST_F(Transfer, QvlidOfABitmapIsItsBytesAndTwoZeros) {
  index("ALPHA", {1});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  std::vector<uint8_t> map(8192, 0);
  const std::vector<uint32_t> ids = {2, 33, 4000, 65536};
  for (uint32_t id : ids) map[(id - 1) / 8] |= static_cast<uint8_t>(1u << ((id - 1) % 8));
  ASSERT_EQ(vkf_write_exact(lcb_->id_file[VKF_CUR], map.data(), 0, 8192), 0);
  lcb_->idcount[VKF_CUR] = 4;
  lcb_->list_form[VKF_CUR] = -8192;
  std::vector<short> st = transfer(201, at("bm"));
  ASSERT_EQ(st[0], 0) << st[10];
  ASSERT_EQ(size_of(at("bm")), 8194);
  std::string bytes = dltest::read_file(at("bm"));
  EXPECT_EQ(std::memcmp(bytes.data(), map.data(), 8192), 0);
  EXPECT_EQ(bytes[8192], 0);
  EXPECT_EQ(bytes[8193], 0);
  Find f = call(1, "$" + at("bm"));
  ASSERT_EQ(f.status[0], 0) << f.status[10];
  EXPECT_EQ(f.word(VKF_ST_QCOUNT), 4);
}

TEST_F(Transfer, EmptyListGivesAnEmptyFile) {
  index("ALPHA", {1});
  ASSERT_EQ(call(401, "BETA").status[10], 217);  // NOAUTORESET: the empty result is current
  dltest::write_file(at("e"), "old contents");
  std::vector<short> st = transfer(201, at("e"));
  ASSERT_EQ(st[0], 0) << st[10];
  EXPECT_EQ(size_of(at("e")), 0);
}

TEST_F(Transfer, SymbolicLinkIsRefusedWith851AndTheTargetStays) {
  index("ALPHA", {1, 2});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  dltest::write_file(at("target"), "keep me");
  ASSERT_EQ(::symlink(at("target").c_str(), at("link").c_str()), 0);
  std::vector<short> st = transfer(201, at("link"));
  EXPECT_EQ(st[0], 888);
  EXPECT_EQ(st[10], 851);
  EXPECT_EQ(dltest::read_file(at("target")), "keep me");
}

TEST_F(Transfer, ModeWords) {
  index("ALPHA", {1, 2, 3});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  struct Case {
    int mode;
    int cond, code;
  } cases[] = {{202, 888, -800}, {5, 888, -800}, {30, 888, -300}, {601, 0, 0}, {1801, 0, 0}};
  for (const Case& c : cases) {
    std::vector<short> st = transfer(c.mode, at("m"));
    EXPECT_EQ(st[0], c.cond) << c.mode;
    EXPECT_EQ(st[10], c.code) << c.mode;
  }
  // 101 and 102 touch nothing, not even the status array.
  for (int mode : {101, 102, 501}) {
    std::vector<short> st(16, 77);
    short m = static_cast<short>(mode);
    char name[] = "/nonexistent/dir/file";
    qvltransfer(base_.data(), &m, st.data(), name, nullptr);
    EXPECT_EQ(st, std::vector<short>(16, 77)) << mode;
  }
}

TEST_F(Transfer, OpenFailureIs851) {
  index("ALPHA", {1});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  std::vector<short> st = transfer(201, at("missing/dir/x"));
  EXPECT_EQ(st[0], 888);
  EXPECT_EQ(st[10], 851);
}

TEST_F(Transfer, NoListFailsWithTheGetStatus) {
  std::vector<short> st = transfer(201, at("none"));
  EXPECT_EQ(st[0], 888);
  EXPECT_EQ(st[10], -303);
  EXPECT_EQ(size_of(at("none")), -1) << "no file is made";
}

TEST_F(Transfer, AppendModeAddsToTheFile) {
  index("ALPHA", {1, 2, 3});
  ASSERT_EQ(call(1, "ALPHA").status[0], 0);
  std::vector<short> st = transfer(1, at("v"));
  ASSERT_EQ(st[0], 0) << st[10];
  off_t one = size_of(at("v"));
  EXPECT_GT(one, 0);
  st = transfer(2, at("v"));
  ASSERT_EQ(st[0], 0) << st[10];
  EXPECT_EQ(size_of(at("v")), 2 * one);
  st = transfer(1, at("v"));
  EXPECT_EQ(size_of(at("v")), one) << "mode 1 replaces";
}

TEST(FloatText, FormatsByLength) {
  struct Case {
    double value;
    int length;
    const char* text;
  } cases[] = {
      {123.456, 8, "              123.4560"},
      {123456.0, 4, "      123456"},
      {123456.0, -4, "123456"},
      {1.5, -8, "1.5000"},
      {-2.25, 4, "       -2.25"},
      {1e15, 8, "      1000000000000000"},
  };
  for (const Case& c : cases) {
    char text[64];
    float f = static_cast<float>(c.value);
    const void* v = (c.length == 4 || c.length == -4) ? static_cast<const void*>(&f)
                                                      : static_cast<const void*>(&c.value);
    int n = from_IEEE_(v, c.length, text);
    EXPECT_STREQ(text, c.text) << c.value << " " << c.length;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
  }
  // The longest text fits 24 bytes.
  double worst = -1.234567890123456e+300;
  char text[24];
  EXPECT_LE(from_IEEE_(&worst, 8, text), 23);
}

TEST(FloatText, ScansBack) {
  double d = 0;
  EXPECT_EQ(to_IEEE_("12.5", 8, &d), 1);
  EXPECT_EQ(d, 12.5);
  float f = 0;
  EXPECT_EQ(to_IEEE_(" -3.25", 4, &f), 1);
  EXPECT_EQ(f, -3.25f);
  d = 7;
  EXPECT_LE(to_IEEE_("abc", 8, &d), 0);
  EXPECT_EQ(d, 7) << "nothing stored";
}

}  // namespace
