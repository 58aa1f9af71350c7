// Buffer objects: creation, resizing, occurrence pointers and copies.

#include "dlbuf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dlmem.h"

namespace {

constexpr int kPtrAlign = 8;  // record and pointer array

int block_alignment(int datatype) {
  return dl_data_needs_alignment(nullptr, datatype, 0) ? 8 : 1;
}

// A block size must fit buffer_size.
int check_size(int32_t length, uint32_t occurs, dl_status_t* status) {
  uint64_t bytes = static_cast<uint64_t>(occurs) * static_cast<uint64_t>(length < 0 ? 0 : length);
  if (length >= 0 && bytes <= UINT32_MAX) return 0;
  DL_FAIL(status, DL_INVALID_ARGUMENT);
  status->data[0] = length;
  status->data[1] = static_cast<int32_t>(occurs);
  std::snprintf(status->buffer, sizeof status->buffer, "length %d occurs %u", length, occurs);
  return status->error;
}

void** new_pointer_array(int hid, uint32_t occurs, dl_status_t* status) {
  size_t n = occurs ? occurs : 1;
  void** arr = static_cast<void**>(
      dl_mem_icalloc(hid, n, sizeof(void*), kPtrAlign, __FILE__, __LINE__));
  if (!arr) DL_NOMEM(status, "(*pBuffer)->buffer", n * sizeof(void*));
  return arr;
}

// Allocates a zeroed block for the values and points the occurrences at it.
int new_block(dl_buf_t* b, int datatype, int32_t length, uint32_t occurs, int hid,
              dl_status_t* status) {
  size_t per = length > 0 ? static_cast<size_t>(length) : 1;
  size_t bytes = static_cast<size_t>(occurs ? occurs : 1) * per;
  void* block = dl_mem_icalloc(hid, 1, bytes, block_alignment(datatype), __FILE__, __LINE__);
  if (!block) return DL_NOMEM(status, "(*pBuffer)->buffer[0]", bytes);
  b->buffer[0] = block;
  b->buffer_size = occurs * static_cast<uint32_t>(length);
  dl_UpdateBufferPtrs(b, length, occurs);
  return 0;
}

int create(dl_buf_t** pBuffer, int datatype, int32_t length, uint32_t occurs, int hid,
           int create_storage, dl_status_t* status) {
  dl_buf_t* b = static_cast<dl_buf_t*>(
      dl_mem_icalloc(hid, 1, sizeof(dl_buf_t), kPtrAlign, __FILE__, __LINE__));
  if (!b) return DL_NOMEM(status, "(*pBuffer)->buffer", sizeof(dl_buf_t));
  b->buffer = new_pointer_array(hid, occurs, status);
  if (!b->buffer) {
    dl_mem_ifree(hid, b, __FILE__, __LINE__);
    return status->error;
  }
  if (create_storage && new_block(b, datatype, length, occurs, hid, status) != 0) {
    dl_mem_ifree(hid, b->buffer, __FILE__, __LINE__);
    dl_mem_ifree(hid, b, __FILE__, __LINE__);
    return status->error;
  }
  *pBuffer = b;
  return 0;
}

int resize(dl_buf_t* b, int datatype, int32_t length, uint32_t occurs, int hid,
           int create_storage, dl_status_t* status) {
  if (!b->buffer || b->occurs < occurs) {
    void** arr = new_pointer_array(hid, occurs, status);
    if (!arr) return status->error;
    // The block travels with the record: the new array starts at it.
    if (b->buffer) arr[0] = b->buffer[0];
    b->buffer = arr;
  }
  if (!create_storage) return 0;
  char* block = static_cast<char*>(b->buffer[0]);
  bool moved = false;
  uintptr_t misalign = reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(
                                                                block_alignment(datatype));
  if (block && misalign != 0) {
    uint32_t shift = static_cast<uint32_t>(8 - reinterpret_cast<uintptr_t>(block) % 8);
    b->buffer[0] = block + shift;
    b->buffer_size = b->buffer_size > shift ? b->buffer_size - shift : 0;
    moved = true;
  }
  bool changed = length != b->length || occurs != b->occurs || moved || !block;
  if (!changed) return 0;
  uint64_t need = static_cast<uint64_t>(occurs) * static_cast<uint64_t>(length);
  if (block && b->buffer_size >= need) {
    dl_UpdateBufferPtrs(b, length, occurs);
    return 0;
  }
  return new_block(b, datatype, length, occurs, hid, status);
}

void conversion_text(const dl_buf_t* s, int32_t src_length, const dl_buf_t* t,
                     dl_status_t* status) {
  std::snprintf(status->buffer, sizeof status->buffer, "%d/%d to %d/%d", s->datatype,
                src_length, t->datatype, t->length);
}

// Conversion parameters in the packed order of dl_data_convert.
struct ConvParms {
  const char* formats = nullptr;
  const int32_t* zones = nullptr;
  int32_t* const* pictures = nullptr;
};

ConvParms unpack(uint32_t o, void* const* parms) {
  ConvParms p;
  if (!parms) return p;
  int i = 0;
  if (o & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT))
    p.formats = static_cast<const char*>(parms[i++]);
  if (o & DL_DATA_OPT_THRESH) ++i;
  if (o & (DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ))
    p.zones = static_cast<const int32_t*>(parms[i++]);
  if (o & (DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC))
    p.pictures = static_cast<int32_t* const*>(parms[i++]);
  return p;
}

// The entry count that the growable array keeps in front of its slot 0.
uint64_t picture_count(const int32_t* list) {
  return list ? reinterpret_cast<const uint64_t*>(list)[-2] + 1 : 0;
}

bool pictures_differ(const int32_t* in, const int32_t* out) {
  uint64_t n = picture_count(in);
  if (n != picture_count(out)) return true;
  for (uint64_t i = 0; i < n; ++i)
    if (in[i] != out[i]) return true;
  return false;
}

}  // namespace

int dl_CreateBufObject(dl_buf_t** pBuffer, int datatype, int32_t length, uint32_t occurs, int hid,
                       int create_storage, dl_status_t* status) {
  if (!pBuffer) return DL_NULL_ARG(status, "pBuffer");
  if (check_size(length, occurs, status) != 0) return status->error;
  int rc = *pBuffer ? resize(*pBuffer, datatype, length, occurs, hid, create_storage, status)
                    : create(pBuffer, datatype, length, occurs, hid, create_storage, status);
  if (rc != 0) return rc;
  dl_buf_t* b = *pBuffer;
  b->datatype = static_cast<uint16_t>(datatype);
  b->length = length;
  b->occurs = occurs;
  b->conversion = 0;
  b->state = DL_BUF_CREATED;
  return status->error;
}

void dl_UpdateBufferPtrs(dl_buf_t* buf, int32_t length, uint32_t occurs) {
  if (!buf || !buf->buffer || !buf->buffer[0]) return;
  char* base = static_cast<char*>(buf->buffer[0]);
  for (uint32_t i = 1; i < occurs; ++i)
    buf->buffer[i] = base + static_cast<size_t>(i) * static_cast<size_t>(length);
}

int dl_UpdateBufObject(dl_buf_t* pSrc, int32_t src_length, dl_buf_t* pTarg,
                       void* const* conv_parms, uint32_t conv_options, dl_status_t* status) {
  if (!pSrc) return DL_NULL_ARG(status, "pSrc");
  if (!pTarg) return DL_NULL_ARG(status, "pTarg");
  if (pSrc->buffer == pTarg->buffer) return status->error;
  if (pSrc->occurs > pTarg->occurs) {
    DL_FAIL(status, DL_BUF_OCCURS);
    status->data[0] = static_cast<int32_t>(pSrc->occurs);
    status->data[1] = static_cast<int32_t>(pTarg->occurs);
    std::snprintf(status->buffer, sizeof status->buffer, "pSrc->occurs (%d) > pTarg->occurs (%d)",
                  pSrc->occurs, pTarg->occurs);
    return status->error;
  }
  void* const kNone[kDlBufConvParms] = {};
  void* const* p = conv_parms ? conv_parms : kNone;
  bool cut = false;
  for (uint32_t i = 0; i < pSrc->occurs; ++i) {
    const void* from = pSrc->buffer[i];
    void* to = pTarg->buffer[i];
    if (!from || !to) continue;
    if (!pTarg->conversion) {
      int32_t n = src_length < pTarg->length ? src_length : pTarg->length;
      if (n > 0) std::memcpy(to, from, static_cast<size_t>(n));
      cut = cut || src_length > pTarg->length;
      continue;
    }
    int32_t rc = dl_data_convert(from, pSrc->datatype, src_length, to, pTarg->datatype,
                                 pTarg->length, static_cast<int32_t>(conv_options), p[0], p[1],
                                 p[2], p[3], p[4]);
    if (rc == 0) continue;
    if (rc == DL_CONV_OVERFLOW_FILLED) {
      dl_status_stamp(status, __FILE__, __func__, __LINE__);
      status->error = 0;
      status->warn = rc;
    } else {
      DL_FAIL(status, rc);
    }
    conversion_text(pSrc, src_length, pTarg, status);
    return status->error;
  }
  if (cut) {
    dl_status_stamp(status, __FILE__, __func__, __LINE__);
    status->warn = DL_BUF_TRUNCATED;
    status->data[0] = src_length;
    status->data[1] = pTarg->length;
    conversion_text(pSrc, src_length, pTarg, status);
  }
  pSrc->state = DL_BUF_COPIED;
  pTarg->state = DL_BUF_COPIED;
  return status->error;
}

int dl_BufNeedsConvert(const dl_buf_t* pSrc, const dl_buf_t* pTarg, uint32_t o,
                       void* const* conv_parms) {
  if (!pTarg) return 0;
  if (pSrc && (pSrc->datatype != pTarg->datatype || pSrc->length != pTarg->length)) return 1;
  if (o == 0) return 0;
  if (dl_datatype_class(pTarg->datatype) == DL_CLASS_CHARACTER && (o & 0x80fu)) return 1;
  if ((o & 0xf00000u) && ((o & 0x900000u) == 0x900000u || (o & 0x600000u) == 0x600000u ||
                          (o & 0x500000u)))
    return 1;
  ConvParms p = unpack(o, conv_parms);
  bool in_fmt = o & DL_DATA_OPT_INFMT, out_fmt = o & DL_DATA_OPT_OUTFMT;
  if (in_fmt || out_fmt) {
    char in = in_fmt && p.formats ? p.formats[0] : 0;
    char out = out_fmt && p.formats ? p.formats[in_fmt ? 1 : 0] : 0;
    if (in != out) return 1;
  }
  bool in_tz = o & DL_DATA_OPT_INTZ, out_tz = o & DL_DATA_OPT_OUTTZ;
  if (in_tz || out_tz) {
    int32_t in = in_tz && p.zones ? p.zones[0] : -3;
    int32_t out = out_tz && p.zones ? p.zones[in_tz ? 1 : 0] : -3;
    if (in != out) return 1;
  }
  bool in_pic = o & DL_DATA_OPT_INPIC, out_pic = o & DL_DATA_OPT_OUTPIC;
  if (in_pic || out_pic) {
    const int32_t* in = in_pic && p.pictures ? p.pictures[0] : nullptr;
    const int32_t* out = out_pic && p.pictures ? p.pictures[in_pic ? 1 : 0] : nullptr;
    if (pictures_differ(in, out)) return 1;
  }
  return 0;
}
