// File input/output benchmark: one read or write pattern on one file, either
// through the bare system calls or through file-layer handles, timed with a
// stopwatch. Any thread may call it; it keeps no state between calls.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dlclock.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dltrace.h"
#include "dlutstr.h"

namespace {

constexpr char kRoutine[] = "dl_file_bench";
constexpr int kDefaultBlock = 2048;  // block size when the request gives 0
constexpr int kBlocks = 10;          // blocks in the buffer of all but the sequential reads

bool is_syscall(int type) { return type >= DL_FILE_BENCH_SEQ_READ && type <= DL_FILE_BENCH_RANDOM_WRITE; }
bool is_random(int type) {
  return type == DL_FILE_BENCH_RANDOM_READ || type == DL_FILE_BENCH_RANDOM_WRITE ||
         type == DL_FILE_BENCH_DL_RANDOM_READ || type == DL_FILE_BENCH_DL_RANDOM_WRITE;
}
bool is_write(int type) {
  return type == DL_FILE_BENCH_SEQ_WRITE || type == DL_FILE_BENCH_RANDOM_WRITE ||
         type == DL_FILE_BENCH_DL_SEQ_WRITE || type == DL_FILE_BENCH_DL_RANDOM_WRITE;
}

bool traced() { return Dl_file_debug[DL_FDBG_BENCHMARK].debug.load(std::memory_order_relaxed); }

// One run: the open file (descriptor or handle) and its buffer.
struct Run {
  dl_file_bench_t* b;
  dl_status_t* status;
  int fd = -1;      // system-call patterns
  int handle = -1;  // file-layer patterns
  unsigned char* buf = nullptr;
  int64_t end = 0;  // end of the file (random patterns)
};

int open_file(Run* r) {
  const char* name = r->b->filename;
  int oflag = 0;
  switch (r->b->type) {
    case DL_FILE_BENCH_SEQ_READ:
    case DL_FILE_BENCH_RANDOM_READ:
    case DL_FILE_BENCH_DL_SEQ_READ:
    case DL_FILE_BENCH_DL_RANDOM_READ: oflag = O_RDONLY; break;
    case DL_FILE_BENCH_SEQ_WRITE:
    case DL_FILE_BENCH_DL_SEQ_WRITE: oflag = O_WRONLY | O_CREAT | O_TRUNC; break;
    default: oflag = O_RDWR; break;
  }
  if (is_syscall(r->b->type)) {
    r->fd = dl_iposix_open(name, oflag | O_CLOEXEC, 0666, 0, __FILE__, __LINE__);
    if (r->fd < 0) DL_FILE_SYSERR(r->status, errno, name);
  } else {
    r->handle = dl_iopen(name, oflag, nullptr, 0, r->status, __FILE__, __LINE__);
  }
  if (r->fd < 0 && r->handle < 0) {
    if (traced())
      dl_trace_msg("   %s: Unable to open %s: %d %s\n", kRoutine, name, r->status->info,
                   r->status->native_error);
    return r->status->error;
  }
  return 0;
}

void close_file(Run* r) {
  if (r->fd >= 0) dl_iposix_close(r->fd, __FILE__, __LINE__);
  if (r->handle > 0) {
    dl::Status scratch(0);
    dl_iclose(r->handle, 0, r->status->error ? &scratch : r->status, __FILE__, __LINE__);
  }
}

// The end of the file for the random patterns. A file no longer than one
// block leaves no room for a random block: refused with EINVAL.
int find_end(Run* r) {
  const char* name = r->b->filename;
  if (r->fd >= 0) {
    r->end = lseek(r->fd, 0, SEEK_END);
    if (r->end < 0) DL_FILE_SYSERR(r->status, errno, name);
  } else {
    r->end = dl_seek(r->handle, 0, SEEK_END, 0, r->status);
  }
  if (!r->status->error && r->end <= r->b->size) {
    DL_FILE_SYSERR(r->status, EINVAL, name);
    std::snprintf(r->status->context, sizeof r->status->context,
                  "eof %ld <= block size %d", static_cast<long>(r->end), r->b->size);
  }
  if (r->status->error && traced())
    dl_trace_msg("   %s: Unable to seek to eof of %s: %d %s\n", kRoutine, name, r->status->info,
                 r->status->native_error);
  return r->status->error;
}

int make_buffer(Run* r) {
  int blocks = r->b->type == DL_FILE_BENCH_SEQ_READ || r->b->type == DL_FILE_BENCH_DL_SEQ_READ
                   ? 1 : kBlocks;
  size_t bytes = static_cast<size_t>(r->b->size) * blocks;
  r->buf = static_cast<unsigned char*>(
      dl_mem_imalloc(DL_MEM_DATA_HANDLE, bytes, 0, __FILE__, __LINE__));
  if (!r->buf) {
    DL_NOMEM(r->status, "buf", bytes);
    return r->status->error;
  }
  std::memset(r->buf, 0, bytes);
  if (is_write(r->b->type))
    for (int i = 0; i < kBlocks; ++i) std::memset(r->buf + static_cast<size_t>(i) * r->b->size, i, 4);
  return 0;
}

// A random block start from 0 to end - size - 1; the product is formed in
// 128 bits so that it cannot wrap.
int64_t random_offset(int size, int64_t end) {
  unsigned __int128 p = static_cast<unsigned __int128>(size) * static_cast<unsigned>(rand());
  p *= static_cast<unsigned>(rand());
  return static_cast<int64_t>(p % static_cast<unsigned __int128>(end - size));
}

void trace_seek_failed(int type, int64_t off, int err, const char* text) {
  if (!traced()) return;
  if (type == DL_FILE_BENCH_RANDOM_READ || type == DL_FILE_BENCH_DL_RANDOM_READ)
    dl_trace_msg("   %s: Failed to seek to offset %ld: %d %s", kRoutine, static_cast<long>(off),
                 err, text);
  else
    dl_trace_msg("   %s: Failed to seek to offset %lld: %d %s", kRoutine,
                 static_cast<long long>(off), err, text);
}

void trace_transfer_failed(bool write, int64_t bytes, int err, const char* text) {
  if (traced())
    dl_trace_msg("   %s: Failed to %s data at byte %lld: %d %s", kRoutine,
                 write ? "write" : "read", static_cast<long long>(bytes), err, text);
}

// The measured loops: nothing but the transfers and the arithmetic.
void run_syscall(Run* r) {
  dl_file_bench_t* b = r->b;
  const size_t size = static_cast<size_t>(b->size);
  switch (b->type) {
    case DL_FILE_BENCH_SEQ_READ:
      for (ssize_t n; (n = read(r->fd, r->buf, size)) >= 1; ++b->count) b->bytes += n;
      break;
    case DL_FILE_BENCH_SEQ_WRITE:
      for (int i = 0; b->bytes <= b->max_bytes; i = (i + 1) % kBlocks) {
        ssize_t n = write(r->fd, r->buf + i * size, size);
        if (n < 0) DL_FILE_SYSERR(r->status, errno, b->filename);
        if (n < 1) break;
        b->bytes += n;
        ++b->count;
      }
      break;
    default: {
      bool wr = b->type == DL_FILE_BENCH_RANDOM_WRITE;
      while (b->bytes < b->max_bytes) {
        int64_t off = random_offset(b->size, r->end);
        if (lseek(r->fd, off, SEEK_SET) != off) {
          trace_seek_failed(b->type, off, errno, std::strerror(errno));
          break;
        }
        ssize_t n = wr ? write(r->fd, r->buf, size) : read(r->fd, r->buf, size);
        if (n < 0) {
          int err = errno;
          trace_transfer_failed(wr, b->bytes, err, std::strerror(err));
          DL_FILE_SYSERR(r->status, err, b->filename);
          break;
        }
        b->bytes += n;
        ++b->count;
      }
    }
  }
}

void run_handle(Run* r) {
  dl_file_bench_t* b = r->b;
  const int size = b->size;
  dl_status_t* st = r->status;
  switch (b->type) {
    case DL_FILE_BENCH_DL_SEQ_READ:
      for (int n; (n = dl_read(r->handle, r->buf, size, 0, st)) >= 1; ++b->count) b->bytes += n;
      break;
    case DL_FILE_BENCH_DL_SEQ_WRITE:
      for (int i = 0; b->bytes <= b->max_bytes; i = (i + 1) % kBlocks) {
        int n = dl_write(r->handle, r->buf + static_cast<size_t>(i) * size, size, 0, st);
        if (n < 1) break;
        b->bytes += n;
        ++b->count;
      }
      break;
    default: {
      bool wr = b->type == DL_FILE_BENCH_DL_RANDOM_WRITE;
      while (b->bytes < b->max_bytes) {
        int64_t off = random_offset(size, r->end);
        if (dl_seek(r->handle, off, SEEK_SET, 0, st) != off) {
          trace_seek_failed(b->type, off, st->info, st->native_error);
          break;
        }
        int n = wr ? dl_write(r->handle, r->buf, size, 0, st) : dl_read(r->handle, r->buf, size, 0, st);
        if (n < 0) {
          trace_transfer_failed(wr, b->bytes, st->info, st->native_error);
          break;
        }
        b->bytes += n;
        ++b->count;
      }
    }
  }
}

void measure(Run* r) {
  dl_file_bench_t* b = r->b;
  b->bytes = 0;
  b->count = 0;
  dl::Clock clock;
  dl_clock_reset(&clock);
  dl_clock_start(&clock);
  if (r->fd >= 0) run_syscall(r);
  else run_handle(r);
  dl_clock_stop(&clock);
  dl_clock_get_values(&clock, &b->cpu, &b->elapsed);
  // Mebibytes per second in floating point: 1.5 MiB in one second is 1.5.
  b->rate = b->elapsed > 0 ? static_cast<double>(b->bytes) / 1048576.0 / b->elapsed : 0.0;
  if (traced()) {
    char bytes[64], clk[DL_CLOCK_TEXT_SIZE];
    dl_trace_msg("   %s: %s read in %s (%03.1f MB/sec)\n", kRoutine,
                 dl_fmt_bytes_r(b->bytes, '*', 1, bytes), dl_clock_get_clock_r(&clock, clk),
                 b->rate);
  }
}

int bench(dl_file_bench_t* b, dl_status_t* status) {
  if (b->type < DL_FILE_BENCH_SEQ_READ || b->type > DL_FILE_BENCH_DL_RANDOM_WRITE)
    return DL_FILE_SYSERR(status, EINVAL, b->filename);
  if (b->size < 0) {
    DL_FILE_SYSERR(status, EINVAL, b->filename);
    std::snprintf(status->context, sizeof status->context, "size == %d", b->size);
    return status->error;
  }
  if (!std::memchr(b->filename, '\0', sizeof b->filename))
    return DL_FILE_TOO_LONG(status, nullptr, sizeof b->filename, 255);
  Run r{b, status};
  if (open_file(&r)) return status->error;
  if (b->size == 0) b->size = kDefaultBlock;
  if ((!is_random(b->type) || !find_end(&r)) && !make_buffer(&r)) measure(&r);
  close_file(&r);
  if (r.buf) dl_mem_free(DL_MEM_DATA_HANDLE, r.buf);
  return status->error;
}

}  // namespace

extern "C" int dl_file_bench(dl_file_bench_t* b, int debug, dl_status_t* status) {
  status->clear();
  if (dl_file_init(debug, status)) return status->error;
  if (!b) return DL_NULL_ARG(status, "bench");
  bench(b, status);
  if (status->error && traced())
    dl_trace_msg("   %s: failed to produce benchmarks: %d %s", kRoutine, status->info,
                 status->native_error);
  return status->error;
}
