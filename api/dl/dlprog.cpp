// The progress queue: copies of reports on a block-managed memory handle.

#include "dlprog.h"

#include <cstddef>
#include <cstdio>

#include "dlmem.h"

namespace dl {

namespace {
const char kRoutine[] = "ProgressQueue::push";
constexpr int kCopyAlign = alignof(std::max_align_t);
}  // namespace

ProgressQueue::~ProgressQueue() {
  // Copies may own resources of their own; their memory goes with the handle.
  while (!q.empty()) {
    q.front()->~Progress();
    q.pop();
  }
  if (mem_handle > 0) dl_mem_idel_handle(mem_handle, __FILE__, __LINE__);
}

int ProgressQueue::push(const Progress* report, Status* status) {
  if (!report) return dl_status_null_arg(status, "report", kRoutine, __FILE__, __LINE__);
  // The handle is single-threaded: its creation and every allocation on it
  // happen under mtx together with the append.
  MtxGuard guard(mtx);
  if (mem_handle == 0) {
    char options[80];
    std::snprintf(options, sizeof options, "BLOCKMGMT BLOCKFREE BLOCKINIT=0 BLOCKSIZE=%d",
                  static_cast<int>(sizeof(Progress)));
    int hid = dl_mem_inew_handle(options, "PQ", __FILE__, __LINE__);
    if (hid <= 0) return dl_status_fail(status, dl_mem_error(), __FILE__, kRoutine, __LINE__);
    mem_handle = hid;
  }
  int32_t bytes = report->size();
  if (bytes < static_cast<int32_t>(sizeof(Progress))) {
    dl_status_fail(status, DL_INVALID_ARGUMENT, __FILE__, kRoutine, __LINE__);
    status->data[0] = bytes;
    std::snprintf(status->buffer, sizeof status->buffer, "report size %d", bytes);
    return status->error;
  }
  void* b = dl_mem_imalloc(mem_handle, static_cast<size_t>(bytes), kCopyAlign, __FILE__, __LINE__);
  if (!b) return dl_status_nomem(status, "b", static_cast<size_t>(bytes), __FILE__, kRoutine, __LINE__);
  q.push(report->clone(b));
  return status->error;
}

}  // namespace dl
