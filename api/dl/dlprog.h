// Progress reports of a long operation and the queue that hands copies of
// them from the working thread to a thread that shows them. Pushes from
// several threads are serialised by the queue's mutex; front, size and empty
// take no lock and may see a stale queue while a push runs.
#ifndef VORQUAL_DLPROG_H
#define VORQUAL_DLPROG_H

#include <stdint.h>

#include <deque>
#include <queue>

#include "dlcommon.h"
#include "dlthread.h"

namespace dl {

// A report; derived classes add their own fields and copy themselves.
class Progress {
 public:
  Progress() {}
  Progress(const Progress& other) = default;
  virtual ~Progress() {}
  // Bytes of the most derived object.
  virtual int32_t size() const = 0;
  // Constructs a copy in mem (at least size() bytes, 16-byte aligned).
  virtual Progress* clone(void* mem) const = 0;

  uint32_t sequence = 0;
  double timestamp = 0;
  double elapsed = 0;
  double cpu = 0;
  double percent = 0;
};
static_assert(sizeof(Progress) == 48, "the queue's block size is one bare report");

class ProgressQueue {
 public:
  ProgressQueue() {}
  // Destroys the copies, then deletes the memory handle that holds them.
  ~ProgressQueue();
  ProgressQueue(const ProgressQueue&) = delete;
  ProgressQueue& operator=(const ProgressQueue&) = delete;

  // Appends a copy of report. The status is not cleared: pass a clean one.
  int push(const Progress* report, Status* status);
  // The oldest copy; the queue must not be empty.
  const Progress* front() const { return q.front(); }
  int32_t size() const { return static_cast<int32_t>(q.size()); }
  bool empty() const { return q.empty(); }
  // Placeholder: removes nothing, returns null.
  Progress* pop_xsd() { return nullptr; }

 private:
  std::queue<Progress*, std::deque<Progress*>> q;
  int32_t mem_handle = 0;
  Mtx mtx;
};

}  // namespace dl

#endif
