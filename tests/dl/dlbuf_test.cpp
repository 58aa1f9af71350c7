#include "dlbuf.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dldata.h"
#include "dlmem.h"

namespace {

class BufObject : public ::testing::Test {
 protected:
  void SetUp() override {
    hid_ = dl_mem_inew_handle("", "BT", __FILE__, __LINE__);
    ASSERT_GT(hid_, 0);
  }
  void TearDown() override { dl_mem_idel_handle(hid_, __FILE__, __LINE__); }

  dl_buf_t* make(int datatype, int32_t length, uint32_t occurs, int storage = 1) {
    dl_buf_t* b = nullptr;
    dl::Status st(0);
    EXPECT_EQ(dl_CreateBufObject(&b, datatype, length, occurs, hid_, storage, &st), 0);
    return b;
  }
  static long offset(const dl_buf_t* b, int i) {
    return static_cast<const char*>(b->buffer[i]) - static_cast<const char*>(b->buffer[0]);
  }

  int hid_ = 0;
};

TEST_F(BufObject, CreateWithStoragePointsIntoOneBlock) {
  dl_buf_t* b = make(DL_DT_CHARACTER, 10, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->buffer_size, 30u);
  EXPECT_EQ(offset(b, 1), 10);
  EXPECT_EQ(offset(b, 2), 20);
  EXPECT_EQ(b->state, DL_BUF_CREATED);
  EXPECT_EQ(b->occurs, 3u);
  EXPECT_EQ(b->length, 10);

  dl_buf_t* bare = make(DL_DT_CHARACTER, 10, 3, 0);
  ASSERT_NE(bare, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bare->buffer[i], nullptr);
}

TEST_F(BufObject, AlignedTypesGetAnAlignedBlock) {
  dl_buf_t* b = make(DL_DT_DOUBLE, 8, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->buffer[0]) % 8, 0u);
}

TEST_F(BufObject, ResizeReusesTheBlockWhenItIsLargeEnough) {
  dl_buf_t* b = make(DL_DT_CHARACTER, 10, 3);
  ASSERT_NE(b, nullptr);
  void* block = b->buffer[0];
  void** array = b->buffer;
  dl::Status st(0);

  ASSERT_EQ(dl_CreateBufObject(&b, DL_DT_CHARACTER, 10, 2, hid_, 1, &st), 0);
  EXPECT_EQ(b->buffer, array);
  EXPECT_EQ(b->buffer[0], block);
  EXPECT_EQ(b->occurs, 2u);

  // More occurrences of a smaller value: a new pointer array over the old block.
  ASSERT_EQ(dl_CreateBufObject(&b, DL_DT_CHARACTER, 5, 4, hid_, 1, &st), 0);
  EXPECT_NE(b->buffer, array);
  EXPECT_EQ(b->buffer[0], block);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(offset(b, i), 5 * i);
  EXPECT_EQ(b->buffer_size, 30u);

  ASSERT_EQ(dl_CreateBufObject(&b, DL_DT_CHARACTER, 10, 4, hid_, 1, &st), 0);
  EXPECT_NE(b->buffer[0], block);
  EXPECT_EQ(b->buffer_size, 40u);
  EXPECT_EQ(offset(b, 3), 30);
  EXPECT_EQ(b->state, DL_BUF_CREATED);
}

TEST_F(BufObject, ResizeOfRecordWithoutStorageAllocatesBlock) {
  dl_buf_t* b = make(DL_DT_CHARACTER, 4, 2, 0);
  ASSERT_NE(b, nullptr);
  dl::Status st(0);
  ASSERT_EQ(dl_CreateBufObject(&b, DL_DT_CHARACTER, 4, 2, hid_, 1, &st), 0);
  ASSERT_NE(b->buffer[0], nullptr);
  EXPECT_EQ(offset(b, 1), 4);
  EXPECT_EQ(b->buffer_size, 8u);
}

TEST_F(BufObject, NegativeOrHugeSizeIsRejected) {
  dl_buf_t* b = nullptr;
  dl::Status st(0);
  EXPECT_EQ(dl_CreateBufObject(&b, DL_DT_CHARACTER, -1, 3, hid_, 1, &st), DL_INVALID_ARGUMENT);
  dl::Status st2(0);
  EXPECT_EQ(dl_CreateBufObject(&b, DL_DT_CHARACTER, 1 << 30, 16, hid_, 1, &st2),
            DL_INVALID_ARGUMENT);
  EXPECT_EQ(b, nullptr);
}

TEST_F(BufObject, CopyIntoFewerOccurrencesFails) {
  dl_buf_t* src = make(DL_DT_CHARACTER, 4, 3);
  dl_buf_t* dst = make(DL_DT_CHARACTER, 4, 2);
  dl::Status st(0);
  EXPECT_EQ(dl_UpdateBufObject(src, 4, dst, nullptr, 0, &st), DL_BUF_OCCURS);
  EXPECT_STREQ(st.buffer, "pSrc->occurs (3) > pTarg->occurs (2)");
  EXPECT_NE(std::strstr(st.location, "dlbuf.cpp(dl_UpdateBufObject):"), nullptr);
}

TEST_F(BufObject, PlainCopySkipsNullPointersAndSetsStates) {
  dl_buf_t* src = make(DL_DT_CHARACTER, 4, 3);
  dl_buf_t* dst = make(DL_DT_CHARACTER, 4, 3);
  std::memcpy(src->buffer[0], "aaaa", 4);
  std::memcpy(src->buffer[1], "bbbb", 4);
  std::memcpy(src->buffer[2], "cccc", 4);
  dst->buffer[1] = nullptr;
  dl::Status st(0);
  ASSERT_EQ(dl_UpdateBufObject(src, 4, dst, nullptr, 0, &st), 0);
  EXPECT_EQ(std::memcmp(dst->buffer[0], "aaaa", 4), 0);
  EXPECT_EQ(std::memcmp(dst->buffer[2], "cccc", 4), 0);
  EXPECT_EQ(std::memcmp(static_cast<char*>(dst->buffer[0]) + 4, "\0\0\0\0", 4), 0);
  EXPECT_EQ(src->state, DL_BUF_COPIED);
  EXPECT_EQ(dst->state, DL_BUF_COPIED);
  EXPECT_EQ(st.warn, 0);
}

TEST_F(BufObject, LongerSourceWritesNothingPastTheTarget) {
  dl_buf_t* src = make(DL_DT_CHARACTER, 10, 2);
  dl_buf_t* dst = make(DL_DT_CHARACTER, 4, 2, 0);
  std::memcpy(src->buffer[0], "0123456789", 10);
  std::memcpy(src->buffer[1], "abcdefghij", 10);
  char area[2][8];
  std::memset(area, '#', sizeof area);
  dst->buffer[0] = area[0];
  dst->buffer[1] = area[1];
  dl::Status st(0);
  EXPECT_EQ(dl_UpdateBufObject(src, 10, dst, nullptr, 0, &st), 0);
  EXPECT_EQ(std::string(area[0], 8), "0123####");
  EXPECT_EQ(std::string(area[1], 8), "abcd####");
  EXPECT_EQ(st.error, 0);
  EXPECT_EQ(st.warn, DL_BUF_TRUNCATED);
  EXPECT_STREQ(st.buffer, "100/10 to 100/4");
}

TEST_F(BufObject, SharedPointerArrayCopiesNothing) {
  dl_buf_t* src = make(DL_DT_CHARACTER, 4, 2);
  dl::Status st(0);
  EXPECT_EQ(dl_UpdateBufObject(src, 4, src, nullptr, 0, &st), 0);
  EXPECT_EQ(src->state, DL_BUF_CREATED);
}

TEST_F(BufObject, ConversionCopyConvertsAndStopsAtFirstFailure) {
  dl_buf_t* src = make(DL_DT_STRING, 4, 3);
  dl_buf_t* dst = make(DL_DT_INTEGER, 4, 3);
  dst->conversion = 1;
  std::memcpy(src->buffer[0], "12", 3);
  std::memcpy(src->buffer[1], "-7", 3);
  std::memcpy(src->buffer[2], "9", 2);
  dl::Status st(0);
  ASSERT_EQ(dl_UpdateBufObject(src, 4, dst, nullptr, 0, &st), 0) << st.buffer;
  int32_t v[3];
  for (int i = 0; i < 3; ++i) std::memcpy(&v[i], dst->buffer[i], 4);
  EXPECT_EQ(v[0], 12);
  EXPECT_EQ(v[1], -7);
  EXPECT_EQ(v[2], 9);

  std::memcpy(src->buffer[1], "abc", 4);
  std::memcpy(src->buffer[2], "5", 2);
  dst->state = DL_BUF_CREATED;
  dl::Status bad(0);
  EXPECT_EQ(dl_UpdateBufObject(src, 4, dst, nullptr, 0, &bad), DL_CONV_BAD_NUMBER);
  EXPECT_STREQ(bad.buffer, "201/4 to 300/4");
  std::memcpy(&v[2], dst->buffer[2], 4);
  EXPECT_EQ(v[2], 9);  // not reached
  EXPECT_EQ(dst->state, DL_BUF_CREATED);
}

}  // namespace

TEST(BufNeedsConvert, DecidesByTypesOptionsAndParameters) {
  dl_buf_t a{}, b{};
  a.datatype = b.datatype = DL_DT_INTEGER;
  a.length = b.length = 4;
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, 0, nullptr), 0);
  EXPECT_EQ(dl_BufNeedsConvert(&a, nullptr, 0, nullptr), 0);
  b.length = 8;
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, 0, nullptr), 1);
  EXPECT_EQ(dl_BufNeedsConvert(nullptr, &b, 0, nullptr), 0);
  b.length = 4;

  int32_t out_zone[] = {-3};
  void* zone_parms[kDlBufConvParms] = {out_zone};
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_OUTTZ, zone_parms), 0);
  int32_t zones[] = {-1, 5};
  void* both_zones[kDlBufConvParms] = {zones};
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ, both_zones), 1);

  char fmts[] = {'A', 'A'};
  void* fmt_parms[kDlBufConvParms] = {fmts, zones};
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT, fmt_parms), 0);
  // Formats, then the zones in the next slot.
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b,
                               DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT | DL_DATA_OPT_INTZ |
                                   DL_DATA_OPT_OUTTZ,
                               fmt_parms),
            1);

  // A picture list of one entry against none.
  int32_t* list = nullptr;
  int hid = 2;
  ASSERT_EQ(dl_mem_imarralloc(hid, reinterpret_cast<void**>(&list), sizeof(int32_t), 4, __FILE__,
                              __LINE__),
            0);
  list[0] = 7;
  int32_t* lists[] = {list};
  void* pic_parms[kDlBufConvParms] = {lists};
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_INPIC, pic_parms), 1);
  int32_t* same[] = {list, list};
  void* same_parms[kDlBufConvParms] = {same};
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC, same_parms), 0);
  dl_mem_iarrfree(hid, reinterpret_cast<void**>(&list), __FILE__, __LINE__);

  // Text targets with text options; byte order options.
  b.datatype = a.datatype = DL_DT_CHARACTER;
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_UPS, nullptr), 1);
  b.datatype = a.datatype = DL_DT_INTEGER;
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_UPS, nullptr), 0);
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_INBIG, nullptr), 1);
  EXPECT_EQ(dl_BufNeedsConvert(&a, &b, DL_DATA_OPT_INLTL, nullptr), 0);
}
