// Buffer objects: the storage of one column or variable over several rows, a
// pointer per occurrence, and the copy of values between two such objects
// with conversion. Called by the data access library and the drivers; one
// thread at a time per buffer object.
#ifndef VORQUAL_DLBUF_H
#define VORQUAL_DLBUF_H

#include <stdint.h>

#include "dlcommon.h"

typedef struct dl_buf {
  void** buffer;             // one pointer per occurrence; null skips it
  uint16_t datatype;         // type code of the values
  int32_t length;            // bytes per value
  int32_t* null_indicators;  // kept for the users, not touched here
  uint32_t occurs;           // number of occurrences
  uint8_t conversion;        // copying in must convert
  uint8_t state;             // 1 created, 2 values copied in or out
  char sorted;               // kept for the users, not touched here
  uint32_t buffer_size;      // bytes of the block allocated here
} dl_buf_t;

enum dl_buf_state { DL_BUF_CREATED = 1, DL_BUF_COPIED = 2 };

// Number of conversion parameters: only those whose option bits are given
// are present, packed from the first slot in the order dl_data_convert reads
// them (formats, century threshold, time zones, pictures, ...).
constexpr int kDlBufConvParms = 5;

// None of these clears the status; the result is its message number, so the
// caller passes a clean status.
// Creates the record (and with create_storage one block for the values) on
// memory handle hid, or resizes an existing record. A replaced pointer array
// or block stays on the handle until the handle is cleared.
int dl_CreateBufObject(dl_buf_t** pBuffer, int datatype, int32_t length, uint32_t occurs, int hid,
                       int create_storage, dl_status_t* status);
// buffer[i] = buffer[0] + i * length for every occurrence after the first;
// nothing while buffer[0] is null.
void dl_UpdateBufferPtrs(dl_buf_t* buf, int32_t length, uint32_t occurs);
// Copies every occurrence whose two pointers are set, converting when the
// target asks for it. A plain copy writes at most the target length; a
// longer source is cut and the status carries the warning DL_BUF_TRUNCATED.
int dl_UpdateBufObject(dl_buf_t* pSrc, int32_t src_length, dl_buf_t* pTarg,
                       void* const* conv_parms, uint32_t conv_options, dl_status_t* status);
// 1 when copying pSrc into pTarg under these options needs a conversion.
int dl_BufNeedsConvert(const dl_buf_t* pSrc, const dl_buf_t* pTarg, uint32_t conv_options,
                       void* const* conv_parms);

#endif
