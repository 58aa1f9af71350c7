// Row transfer through the descriptors of the sort and merge engines:
// reading and writing batches of rows of every descriptor type (file-group
// segments striped over their member files included) and copying rows
// between the caller's layout and the internal layout column by column,
// with their NULLs and data lengths.

#include <fcntl.h>

#include <cstdint>
#include <cstring>

#include "dldata.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlsort.h"
#include "dlsprint.h"
#include "dltrace.h"

namespace {

constexpr uint64_t kMax31 = 0x7fffffffull;
constexpr uint64_t kMax32 = 0xffffffffull;
constexpr int kPrefix = 4;  // bytes of a length prefix

uint64_t reclen(const dl::Tbl* t) {
  return t && t->total_reclen > 0 ? static_cast<uint64_t>(t->total_reclen) : 0;
}

int over_limit(dl_status_t* st, uint64_t limit, uint64_t value, const char* what) {
  DL_FAIL(st, DL_VALUE_OVER_LIMIT);
  st->data64[0] = static_cast<int64_t>(limit);
  st->data64[1] = static_cast<int64_t>(value > INT64_MAX ? INT64_MAX : value);
  dl_status_text(st->msgs[0], what);
  return st->error;
}

// num_rows * len, or UINT64_MAX when it overflows.
uint64_t bytes_of(uint64_t num_rows, uint64_t len) {
  unsigned __int128 b = static_cast<unsigned __int128>(num_rows) * len;
  return b > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(b);
}

int fail_text(dl_status_t* st, int err, const char* text) {
  DL_FAIL(st, err);
  dl_status_text(st->buffer, text);
  return st->error;
}

bool is_ffl(int type) {
  return (type >= DL_SM_IO_DELIMITED && type <= DL_SM_IO_XLSX) || type == DL_SM_IO_FFL_OBJ;
}

// Times one call into the descriptor's `elapsed`.
class Timer {
 public:
  explicit Timer(dl_sm_iio* iio) : iio_(iio) {
    if (!iio_->elapsed) return;
    dl_clock_reset(&iio_->clock);
    dl_clock_start(&iio_->clock);
  }
  ~Timer() {
    if (!iio_->elapsed) return;
    dl_clock_stop(&iio_->clock);
    dl_sm* sm = iio_->sm;
    dl_clock_get_values(&iio_->clock, &sm->temp_cpu, &sm->temp_elapsed);
    *iio_->elapsed += sm->temp_elapsed;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  dl_sm_iio* iio_;
};

// The routine and fetch contracts return the status error; a routine that
// returns an error without filling the status still fails.
int routine_result(int rc, dl_status_t* st) {
  if (rc && !st->error) st->error = rc;
  return st->error;
}

// Reads `size` bytes, repeating short reads; the bytes read, or -1.
int64_t read_full(int fd, char* to, uint64_t size, dl_status_t* st) {
  uint64_t got = 0;
  while (got < size) {
    int n = dl_read(fd, to + got, static_cast<int>(size - got), Dl_sm_debug[DL_SM_DEBUG_READ].ctrlblks,
                    st);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(got);
}

// ---------------------------------------------------------- file groups

struct Stripe {
  dl_sort_segment* seg;
  dl_sm_fgroup* g;
  uint64_t len;     // internal record length
  uint64_t slice;   // rows per file: ceil(rows / files)

  explicit Stripe(dl_sm_iio* iio)
      : seg(iio->io.segment), g(seg->info.files.fgroup), len(reclen(iio->tbl)) {
    uint64_t files = static_cast<uint64_t>(g->num_files);
    slice = (seg->num_rows + files - 1) / files;
  }

  // Rows of the segment stored in file k.
  uint64_t rows_in(int k) const {
    uint64_t first = slice * static_cast<uint64_t>(k);
    if (first >= seg->num_rows) return 0;
    uint64_t left = seg->num_rows - first;
    return left < slice ? left : slice;
  }
};

// All slices of file k read: its count of segments with unread rows drops;
// under NO_REWIND the last reader removes the file.
int slice_done(dl_sm_iio* iio, dl_sm_file* f, dl_status_t* st) {
  if (f->num_active_segments > 0) --f->num_active_segments;
  if (f->num_active_segments > 0 || !iio->sm->no_rewind || !f->filename || !f->filename[0])
    return 0;
  // A member that was never written (its slices all empty) has no file.
  bool on_disk = f->fd > 0 || f->eof > 0;
  if (f->fd > 0 && dl_close(f->fd, Dl_sm_debug[DL_SM_DEBUG_READ].ctrlblks, st)) return st->error;
  f->fd = 0;
  if (on_disk && dl_remove(f->filename, "", Dl_sm_debug[DL_SM_DEBUG_READ].ctrlblks, st))
    return st->error;
  f->filename[0] = '\0';
  return 0;
}

int seek_to(dl_sm_file* f, int64_t offset, int group, dl_status_t* st) {
  if (f->pos == offset) return 0;
  int64_t at = dl_seek(f->fd, offset, SEEK_SET, Dl_sm_debug[group].ctrlblks, st);
  if (at < 0) return st->error;
  f->pos = at;
  return 0;
}

int read_fgroup(dl_sm_iio* iio, char* to, uint64_t num_rows, uint64_t* count, dl_status_t* st) {
  Stripe s(iio);
  dl_sort_segment* seg = s.seg;
  if (s.len == 0 || s.slice == 0) return 0;
  while (*count < num_rows && seg->pos_row < seg->num_rows) {
    int k = static_cast<int>(seg->pos_row / s.slice);
    if (k >= s.g->num_files) break;
    dl_sm_file* f = &s.g->files[k];
    uint64_t in_file = seg->pos_row % s.slice;
    uint64_t rows_here = s.rows_in(k) - in_file;
    uint64_t want = num_rows - *count;
    if (want > rows_here) want = rows_here;
    uint64_t bytes = want * s.len;
    if (bytes > kMax31) bytes = kMax31 / s.len * s.len;
    if (bytes == 0) return over_limit(st, kMax31, s.len, "sort input");
    if (f->fd <= 0) return fail_text(st, DL_EXCEPTION, "sort file not open");
    int64_t offset = seg->info.files.start + static_cast<int64_t>(in_file * s.len);
    if (seek_to(f, offset, DL_SM_DEBUG_READ, st)) return st->error;
    int64_t n = read_full(f->fd, to + *count * s.len, bytes, st);
    if (n < 0) return st->error;
    f->pos += n;
    uint64_t rows = static_cast<uint64_t>(n) / s.len;
    seg->pos_row += rows;
    *count += rows;
    if (static_cast<uint64_t>(n) < bytes) return fail_text(st, DL_EXCEPTION, "sort file too short");
    if (in_file + rows == s.rows_in(k) && slice_done(iio, f, st)) return st->error;
  }
  // Files whose slices of this segment are empty are finished with it too.
  if (seg->pos_row >= seg->num_rows)
    for (int k = 0; k < s.g->num_files; ++k)
      if (s.rows_in(k) == 0 && slice_done(iio, &s.g->files[k], st)) return st->error;
  return 0;
}

int open_member(dl_sm_iio* iio, dl_sm_fgroup* g, dl_sm_file* f, dl_status_t* st) {
  dl_sm* sm = iio->sm;
  if (!f->filename || !f->filename[0]) return fail_text(st, DL_EXCEPTION, "sort file has no name");
  const char* options = "DELETE_ON_EXIT PRIVATE";
  // A member file is always new: it never follows a link or reuses a file.
  int oflag = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  int fd = dl_open(f->filename, oflag, options, Dl_sm_debug[DL_SM_DEBUG_WRITE].ctrlblks, st);
  if (fd < 0) return st->error;
  f->fd = fd;
  f->oflag = oflag;
  if (!f->options) f->options = dl_mem_strdup(sm->mem_handle, options);
  f->start = f->pos = 0;
  char ts[DL_SM_TIMESTAMP_SIZE];
  dl_sm_progress("%s: S%02d: Group %d: Opened file %s, %d of %d\n", dl_sm_timestamp(ts),
                 sm->sort ? sm->sort->handle : 0, g->number, f->filename, f->number + 1,
                 g->num_files);
  return 0;
}

int write_fgroup(dl_sm_iio* iio, const char* from, uint64_t num_rows, uint64_t* count,
                 dl_status_t* st) {
  Stripe s(iio);
  dl_sort_segment* seg = s.seg;
  if (s.len == 0 || s.len > kMax31) return over_limit(st, kMax31, s.len, "sort output");
  while (*count < num_rows) {
    int k = s.slice ? static_cast<int>(seg->pos_row / s.slice) : s.g->num_files;
    if (k >= s.g->num_files || seg->pos_row >= seg->num_rows)
      return fail_text(st, DL_EXCEPTION, "sort file out of range");
    dl_sm_file* f = &s.g->files[k];
    if (f->fd <= 0 && open_member(iio, s.g, f, st)) return st->error;
    uint64_t in_file = seg->pos_row % s.slice;
    uint64_t want = num_rows - *count;
    uint64_t room = s.rows_in(k) - in_file;
    if (want > room) want = room;
    uint64_t bytes = want * s.len;
    if (bytes > kMax31) bytes = kMax31 / s.len * s.len;
    int64_t offset = seg->info.files.start + static_cast<int64_t>(in_file * s.len);
    if (seek_to(f, offset, DL_SM_DEBUG_WRITE, st)) return st->error;
    int n = dl_write(f->fd, from + *count * s.len, static_cast<int>(bytes),
                     Dl_sm_debug[DL_SM_DEBUG_WRITE].ctrlblks, st);
    if (n < 0) return st->error;
    f->pos += n;
    if (f->pos > f->eof) f->eof = f->pos;
    if (f->pos > s.g->file_size) s.g->file_size = f->pos;
    uint64_t rows = static_cast<uint64_t>(n) / s.len;
    seg->pos_row += rows;
    *count += rows;
  }
  return 0;
}

// ---------------------------------------------------------- reading

int read_queue(dl_sm_iio* iio, char** to, uint64_t num_rows, dl_status_t* st) {
  dl_sm_io q;
  std::memset(&q, 0, sizeof q);
  q.type = iio->io.queue.type == 1 ? DL_SM_IO_POINTER : DL_SM_IO_BUFFER;
  q.num_rows = num_rows;
  q.null_indicators = iio->null_indicators;
  if (q.type == DL_SM_IO_POINTER) q.io.pointer = reinterpret_cast<void**>(to);
  else q.io.buffer = *to;
  dl_sm* sm = iio->sm;
  dl_clock_reset(&sm->handles_clock);
  dl_clock_start(&sm->handles_clock);
  int rc = iio->type == DL_SM_IO_SORT_QUEUE ? dl_sort_read(iio->io.queue.handle, &q, st)
                                            : dl_merge_read(iio->io.queue.handle, &q, st);
  dl_clock_stop(&sm->handles_clock);
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(&sm->handles_clock, &cpu, &elapsed);
  sm->handles_elapsed += elapsed;
  if (!rc) iio->ni_row = 0;
  return rc;
}

int read_source(dl_sm_iio* iio, char** to, uint64_t num_rows, uint64_t* count, dl_status_t* st) {
  uint64_t len = reclen(iio->tbl);
  switch (iio->type) {
    case DL_SM_IO_POINTER:
      *to = static_cast<char*>(*iio->io.pointer);
      *count = 1;
      iio->ni_row = 0;
      return 0;
    case DL_SM_IO_BUFFER: {
      dl_sm_buffer& b = iio->io.buffer;
      uint64_t left = len && b.used > b.offset ? (b.used - b.offset) / len : 0;
      if (num_rows > left) num_rows = left;
      *to = b.buffer + b.offset;
      iio->ni_row = len ? b.offset / len : 0;
      b.offset += num_rows * len;
      *count = num_rows;
      return 0;
    }
    case DL_SM_IO_FILE: case DL_SM_IO_FD: {
      uint64_t bytes = bytes_of(num_rows, len);
      if (bytes > kMax31) return over_limit(st, kMax31, bytes, "sort input");
      int64_t n = read_full(iio->io.file.fd, *to, bytes, st);
      if (n < 0) return st->error;
      iio->io.file.pos += n;
      *count = len ? static_cast<uint64_t>(n) / len : 0;
      return 0;
    }
    case DL_SM_IO_ROUTINE: {
      if (num_rows > kMax31) return over_limit(st, kMax31, num_rows, "sort input");
      int rc = iio->io.routine.routine(*to, static_cast<int>(num_rows), iio->io.routine.user, 0, st);
      *count = st->count;
      if (!routine_result(rc, st)) iio->ni_row = 0;
      return st->error;
    }
    case DL_SM_IO_SORT_QUEUE: case DL_SM_IO_MERGE_QUEUE: {
      int rc = read_queue(iio, to, num_rows, st);
      *count = st->count;
      return rc;
    }
    case DL_SM_IO_KTFETCH: case DL_SM_IO_KTFETCHKEYS: {
      if (num_rows > kMax31) return over_limit(st, kMax31, num_rows, "sort input");
      int rc = iio->io.fetch.routine(iio->io.fetch.cursor, iio->io.fetch.options, st,
                                     static_cast<int>(num_rows), *to, iio->io.fetch.user, 0);
      *count = st->count;
      if (!routine_result(rc, st)) iio->ni_row = 0;
      return st->error;
    }
    case DL_SM_IO_SORT_MEMORY: {
      dl_sort_segment* seg = iio->io.segment;
      if (seg->pos_row < seg->num_rows && num_rows > 0) {
        *to = seg->info.memory.sort_array[seg->pos_row++];
        *count = 1;
      }
      return 0;
    }
    case DL_SM_IO_SORT_FGROUP:
      return read_fgroup(iio, *to, num_rows, count, st);
    default:
      if (!is_ffl(iio->type)) return fail_text(st, DL_SM_BAD_ARGUMENT, "io->type");
      if (num_rows > kMax32) return over_limit(st, kMax32, num_rows, "sort input");
      // The end of the file may come as 11032 with the last rows fetched.
      if (iio->io.file.ffl->fetch_seq(static_cast<unsigned>(num_rows), *to, 0, st) &&
          st->error != DL_RAND_EXHAUSTED)
        return st->error;
      *count = st->count;
      iio->ni_row = 0;
      iio->io.file.pos += static_cast<int64_t>(*count);
      return st->error;
  }
}

// Fewer rows than asked: the end of an input read to its end is a warning,
// a short input that promised its rows an error.
void end_of_data(dl_sm_iio* iio, uint64_t asked, uint64_t got, dl_status_t* st) {
  if (got >= asked || st->error) return;
  if (iio->rows_unknown) {
    st->warn = DL_RAND_EXHAUSTED;
    return;
  }
  DL_FAIL(st, DL_SM_SHORT_INPUT);
  st->data64[0] = static_cast<int64_t>(asked);
  st->data64[1] = static_cast<int64_t>(got);
}

void trace_rows(dl_sm_iio* iio, const char* what, const char* routine, const char* rows,
                uint64_t count, uint64_t len) {
  dl_trace_msg("   %s: %s type: %s", routine, what, dl_sm_io_token(iio->type));
  if (iio->null_indicators) dl_sm_debug_nis(iio, count, routine);
  if (rows) dl_trace_buffer("", rows, count * len);
}

// ---------------------------------------------------------- copying

struct Field {
  char* data;       // the value (after a prefix)
  int width;        // bytes the value may take
};

Field field_of(char* row, const dl::Col* c, int occ, bool prefix) {
  char* at = row + c->offset + static_cast<int64_t>(occ) * c->length;
  if (prefix) return {at + kPrefix, c->length - kPrefix};
  return {at, c->length};
}

uint32_t get_prefix(const char* at, bool flip) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return flip ? __builtin_bswap32(v) : v;
}

void put_prefix(char* at, uint32_t v, bool flip) {
  if (flip) v = __builtin_bswap32(v);
  std::memcpy(at, &v, sizeof v);
}

void translate(const dl_sm* sm, char* data, uint32_t len) {
  if (!sm->translation_table) return;
  for (uint32_t i = 0; i < len; ++i)
    data[i] = static_cast<char>(sm->translation_table[static_cast<unsigned char>(data[i])]);
}

int convert(const dl_sm_col_copy* c, const char* src, uint32_t* len, char* dst, dl_status_t* st) {
  const dl::Col* from = c->from;
  const dl::Col* to = c->to;
  // Pictures and patterns need arguments that a copy plan never carries.
  uint32_t opts = c->dlcv_options & ~(DL_DATA_OPT_INPIC | DL_DATA_OPT_OUTPIC | DL_DATA_OPT_PATTERN);
  opts |= DL_DATA_OPT_DATALEN;
  unsigned char fmts[2];
  std::memcpy(&fmts[0], &from->format, 1);
  std::memcpy(&fmts[1], &to->format, 1);
  int32_t zones[2] = {c->from_timezone, c->to_timezone};
  const void* args[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = 0;
  if (opts & (DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT))
    args[n++] = (opts & DL_DATA_OPT_INFMT) ? fmts : fmts + 1;
  if (opts & DL_DATA_OPT_THRESH) args[n++] = &to->century_threshold;
  if (opts & (DL_DATA_OPT_INTZ | DL_DATA_OPT_OUTTZ))
    args[n++] = (opts & DL_DATA_OPT_INTZ) ? zones : zones + 1;
  args[n++] = len;
  int32_t rc = dl_data_convert(src, from->datatype, static_cast<int32_t>(*len), dst, to->datatype,
                               to->length, static_cast<int32_t>(opts), args[0], args[1], args[2],
                               args[3]);
  if (rc < 0) {
    DL_FAIL(st, rc);
    dl_status_text(st->buffer, from->name);
    return st->error;
  }
  return 0;
}

struct Copier {
  dl_sm_iio* iio;
  dl_sm* sm;
  dl_sm_tbl_copy* plan;
  int index;
  int force_null;
  dl_status_t* st;
  bool arrays_read = false;
  bool arrays_written = false;

  dl_tbl_ni_t* array_of(const dl::Col* c) const {
    if (!iio->null_indicators || c->ordinal < 0 || c->ordinal >= iio->tbl->num_cols) return nullptr;
    return iio->null_indicators[c->ordinal];
  }

  bool is_null(const dl_sm_col_copy& c, const char* from_row) const {
    if (force_null) return true;
    if (arrays_read) {
      const dl_tbl_ni_t* a = array_of(c.from);
      if (a) return a[iio->ni_row] == -1;
    }
    if (plan->from->null_indicators)
      return DL_TBL_GET_NI(from_row + plan->from->null_ind_offset, c.from->ordinal) != 0;
    return false;
  }

  void mark(const dl_sm_col_copy& c, char* to_row, bool null) const {
    if (arrays_written) {
      dl_tbl_ni_t* a = array_of(c.to);
      if (a) {
        a[iio->ni_row] = null ? -1 : 0;
        return;
      }
    }
    if (!plan->to->null_indicators) return;
    unsigned char* ni = reinterpret_cast<unsigned char*>(to_row + plan->to->null_ind_offset);
    int bit = c.to->ordinal;
    if (null) DL_TBL_SET_NI(ni, bit);
    else ni[bit / 8] = static_cast<unsigned char>(ni[bit / 8] & ~(1u << (bit % 8)));
  }

  // The value's data length: from the arrays, the source prefix or the
  // type. Negative when it cannot be told (the status is then filled).
  int value_length(const dl_sm_col_copy& c, const Field& src, const char* prefix_at, bool null,
                   uint32_t* len) const {
    if (arrays_read) {
      const dl_tbl_ni_t* a = array_of(c.from);
      if (a && a[iio->ni_row] >= 0) {
        int64_t v = a[iio->ni_row] - (c.from_data_length ? kPrefix : 0);
        if (v < 0 || v > src.width) return bad_length(c, v);
        *len = static_cast<uint32_t>(v);
        return 0;
      }
    }
    if (c.from_data_length) {
      uint32_t v = get_prefix(prefix_at, c.flip_from_data_length);
      if (v > static_cast<uint32_t>(src.width)) return bad_length(c, v);
      *len = v;
      return 0;
    }
    int32_t rc = dl_data_data_length(src.data, c.from->datatype, src.width, len);
    if (rc >= 0) return 0;
    if (null) {
      *len = 0;
      return 0;
    }
    DL_FAIL(st, rc);
    dl_status_text(st->buffer, c.from->name);
    return -1;
  }

  int bad_length(const dl_sm_col_copy& c, int64_t v) const {
    DL_FAIL(st, DL_SM_BAD_ARGUMENT);
    st->data64[0] = v;
    dl_snprintf(st->buffer, sizeof st->buffer, "data length %ld outside column %s",
                static_cast<long>(v), c.from->name);
    return -1;
  }

  void check_pad(const dl_sm_col_copy& c, const Field& src, uint32_t len) const {
    if (!c.check_null_pad || sm->null_padded != 1) return;
    if (len >= static_cast<uint32_t>(c.from->length)) return;
    for (int i = static_cast<int>(len); i < src.width; ++i)
      if (src.data[i] != 0) {
        sm->null_padded = 0;
        return;
      }
  }

  int copy_value(const dl_sm_col_copy& c, const Field& src, Field dst, uint32_t* len) const {
    switch (c.type) {
      case 'M': {
        if (*len > static_cast<uint32_t>(dst.width)) return bad_length(c, *len);
        int whole = src.width < dst.width ? src.width : dst.width;
        if (c.extra_bytes == 'C') {
          std::memcpy(dst.data, src.data, static_cast<size_t>(whole));
          if (whole < dst.width) std::memset(dst.data + whole, 0, static_cast<size_t>(dst.width - whole));
        } else {
          std::memcpy(dst.data, src.data, *len);
          if (c.extra_bytes == 'P') std::memset(dst.data + *len, 0, dst.width - *len);
        }
        return 0;
      }
      case 'F':
        if (*len > static_cast<uint32_t>(dst.width)) return bad_length(c, *len);
        dl_data_datatype_flip(src.data, c.from->datatype, static_cast<int>(*len), dst.data);
        return 0;
      default:
        return convert(&c, src.data, len, dst.data, st) ? -1 : 0;
    }
  }

  int copy_column(const dl_sm_col_copy& c, char* from_row, char* to_row) {
    bool null = is_null(c, from_row);
    mark(c, to_row, null);
    dl_tbl_ni_t* out = arrays_written ? array_of(c.to) : nullptr;
    for (int occ = 0; occ < c.from->occurrences; ++occ) {
      char* src_at = from_row + c.from->offset + static_cast<int64_t>(occ) * c.from->length;
      char* dst_at = to_row + c.to->offset + static_cast<int64_t>(occ) * c.to->length;
      Field src = field_of(from_row, c.from, occ, c.from_data_length);
      Field dst = field_of(to_row, c.to, occ, c.to_data_length);
      bool pseudo = null && (c.mimic_null || (force_null && sm->output_mimic_null));
      if (pseudo) {
        dl_data_mimic_NULL(dst_at, c.to->datatype, c.to->length);
        if (c.use_translate) translate(sm, dst.data, static_cast<uint32_t>(dst.width));
        continue;
      }
      if (null && force_null) {
        std::memset(dst_at, 0, static_cast<size_t>(c.to->length));
        continue;
      }
      uint32_t len = 0;
      if (value_length(c, src, src_at, null, &len)) return st->error;
      if (!null) check_pad(c, src, len);
      if (copy_value(c, src, dst, &len)) return st->error;
      if (c.use_translate && len > 0)
        translate(sm, dst.data, len < static_cast<uint32_t>(dst.width) ? len : dst.width);
      if (c.to_data_length) put_prefix(dst_at, len, c.flip_to_data_length);
      if (out && !null) out[iio->ni_row] = static_cast<dl_tbl_ni_t>(len + (c.to_data_length ? kPrefix : 0));
    }
    return 0;
  }

  // Entries of the copied columns start at "not NULL, length 0" when the
  // arrays describe destination rows that no indicator bytes describe.
  void preset_arrays(uint64_t num_rows) const {
    if (!arrays_written || plan->from->null_indicators) return;
    for (int i = 0; i < plan->num_copies; ++i) {
      dl_tbl_ni_t* a = array_of(plan->copies[i].to);
      if (!a) continue;
      for (uint64_t r = 0; r < num_rows; ++r) a[iio->ni_row + r] = 0;
    }
  }

  void clear_ni(char* to_row) const {
    if (!plan->to->null_indicators || index != 0) return;
    unsigned char* ni = reinterpret_cast<unsigned char*>(to_row + plan->to->null_ind_offset);
    int n = plan->to->null_ind_length;
    if (n <= 0) return;
    bool each_sets = arrays_read || force_null || plan->from->null_indicators;
    if (each_sets) ni[n - 1] = 0;
    else std::memset(ni, 0, static_cast<size_t>(n));
  }

  int run(char* from, char* to, uint64_t num_rows) {
    uint64_t from_len = reclen(plan->from), to_len = reclen(plan->to);
    if (plan->use_memcpy && !iio->null_indicators && !force_null) {
      std::memcpy(to, from, num_rows * to_len);
      iio->ni_row += num_rows;
      return 0;
    }
    if (iio->null_indicators) {
      // A table-file input fills the arrays of its private table copy, whose
      // ordinals are those of the plan's source.
      arrays_read = plan->from == iio->tbl || (iio->direction == 'I' && is_ffl(iio->type));
      arrays_written = !arrays_read;
    }
    preset_arrays(num_rows);
    for (uint64_t r = 0; r < num_rows; ++r) {
      clear_ni(to);
      for (int i = 0; i < plan->num_copies; ++i)
        if (copy_column(plan->copies[i], from, to)) return st->error;
      ++iio->ni_row;
      from += from_len;
      to += to_len;
    }
    return 0;
  }
};

// The destination record length of a descriptor's transfers.
uint64_t dest_reclen(const dl_sm_iio* iio) {
  return iio->copy ? reclen(iio->copy->to) : reclen(iio->tbl);
}

}  // namespace

int dl_sm_input_iio(dl_sm_iio* iio, char** to, uint64_t num_rows, dl_status_t* status) {
  status->clear();
  status->count = 0;
  Timer timer(iio);
  uint64_t count = 0;
  if (read_source(iio, to, num_rows, &count, status) && status->error != DL_RAND_EXHAUSTED) {
    status->count = count;
    return status->error;
  }
  status->clear();
  status->count = count;
  end_of_data(iio, num_rows, count, status);
  return status->error;
}

int dl_sm_input_rows(dl_sm_iio* iio, dl_sm_buffer* b, uint64_t num_rows, dl_status_t* status) {
  status->clear();
  status->count = 0;
  char* dest = b->buffer + b->used;
  char* src = dest;
  bool by_address = iio->type == DL_SM_IO_POINTER ||
                    ((iio->type == DL_SM_IO_SORT_QUEUE || iio->type == DL_SM_IO_MERGE_QUEUE) &&
                     iio->io.queue.type == 1);
  bool in_place = iio->type == DL_SM_IO_BUFFER || iio->type == DL_SM_IO_SORT_MEMORY;
  if (!by_address && !in_place && iio->buffer.buffer && b != &iio->buffer) src = iio->buffer.buffer;
  if (dl_sm_input_iio(iio, &src, num_rows, status)) return status->error;
  uint64_t first_ni = iio->ni_row;
  uint64_t count = status->count;
  int warn = status->warn;
  if (by_address) {
    b->buffer = src;
  } else if (src != dest && count > 0) {
    if (iio->copy) {
      if (dl_sm_copy_iio(iio, 0, src, dest, count, 0, status)) return status->error;
    } else {
      std::memcpy(dest, src, count * reclen(iio->tbl));
    }
  }
  if (Dl_sm_debug[DL_SM_DEBUG_READ].ctrlblks) {
    uint64_t ni = iio->ni_row;
    iio->ni_row = first_ni;
    trace_rows(iio, "input from", "dl_sm_input_rows", src, count, reclen(iio->tbl));
    iio->ni_row = ni;
  }
  b->used += count * dest_reclen(iio);
  b->num_rows += static_cast<uint32_t>(count);
  status->clear();
  status->count = count;
  status->warn = warn;
  return 0;
}

int dl_sm_output_iio(dl_sm_iio* iio, char* from, uint64_t num_rows, dl_status_t* status) {
  status->clear();
  status->count = 0;
  Timer timer(iio);
  uint64_t len = reclen(iio->tbl);
  switch (iio->type) {
    case DL_SM_IO_POINTER:
      *iio->io.pointer = from;
      status->count = 1;
      iio->ni_row = 0;
      return 0;
    case DL_SM_IO_FILE: case DL_SM_IO_FD: {
      uint64_t bytes = bytes_of(num_rows, len);
      if (bytes > kMax31) return over_limit(status, kMax31, bytes, "sort output");
      int n = dl_write(iio->io.file.fd, from, static_cast<int>(bytes),
                       Dl_sm_debug[DL_SM_DEBUG_WRITE].ctrlblks, status);
      if (n < 0) return status->error;
      if (static_cast<uint64_t>(n) < bytes) return fail_text(status, DL_EXCEPTION, "short write");
      iio->io.file.pos += n;
      status->count = num_rows;
      return 0;
    }
    case DL_SM_IO_ROUTINE: {
      if (num_rows > kMax31) return over_limit(status, kMax31, num_rows, "sort output");
      int rc = iio->io.routine.routine(from, static_cast<int>(num_rows), iio->io.routine.user, 0,
                                       status);
      if (routine_result(rc, status)) return status->error;
      iio->ni_row = 0;
      status->count = num_rows;
      return 0;
    }
    case DL_SM_IO_SORT_FGROUP: {
      uint64_t count = 0;
      int rc = write_fgroup(iio, from, num_rows, &count, status);
      status->count = count;
      return rc;
    }
    case DL_SM_IO_DISCARD:
      status->count = num_rows;
      return 0;
    default:
      break;
  }
  if (!is_ffl(iio->type)) return 0;
  if (num_rows > kMax32) return over_limit(status, kMax32, num_rows, "sort output");
  dl::Ffl* ffl = iio->io.file.ffl;
  if (ffl->insert(static_cast<unsigned>(num_rows), from, status)) return status->error;
  if (ffl->unlock(status)) return status->error;
  iio->ni_row = 0;
  iio->io.file.pos += static_cast<int64_t>(num_rows);
  status->count = num_rows;
  return 0;
}

int dl_sm_copy_iio(dl_sm_iio* iio, int index, char* from, char* to, uint64_t num_rows,
                   int force_null, dl_status_t* status) {
  status->clear();
  status->count = 0;
  Timer timer(iio);
  if (!iio->copy) {
    std::memcpy(to, from, num_rows * reclen(iio->tbl));
    status->count = num_rows;
    return 0;
  }
  Copier c{iio, iio->sm, iio->copy, index, force_null, status};
  if (c.run(from, to, num_rows)) return status->error;
  status->count = num_rows;
  return 0;
}

void dl_sm_debug_nis(dl_sm_iio* iio, uint64_t num_rows, const char* routine) {
  dl_trace_msg("   %s:  null_indicators:", routine);
  if (!iio->null_indicators || !iio->tbl) return;
  for (uint64_t r = 0; r < num_rows; ++r) {
    char line[1024];
    size_t n = static_cast<size_t>(dl_snprintf(line, sizeof line, "   %s:   row %lu: ", routine,
                                               static_cast<unsigned long>(r + 1)));
    for (int c = 0; c < iio->tbl->num_cols && n < sizeof line; ++c) {
      const dl_tbl_ni_t* a = iio->null_indicators[c];
      const char* sep = c ? "," : "";
      if (a) n += static_cast<size_t>(dl_snprintf(line + n, sizeof line - n, "%s%d", sep,
                                                  a[iio->ni_row + r]));
      else n += static_cast<size_t>(dl_snprintf(line + n, sizeof line - n, "%s?", sep));
    }
    dl_trace_msg("%s", line);
  }
}
