// Descriptors of the sort and merge engines: taking a caller's descriptor
// over into its internal form, opening it, giving it a staging buffer,
// rewinding it, moving it back to an earlier row and closing it.

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "dldata.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsort.h"
#include "dlsprint.h"

namespace {

constexpr uint64_t kMax32 = 0xffffffffull;

uint64_t reclen(const dl_sm_iio* iio) {
  return iio->tbl && iio->tbl->total_reclen > 0 ? static_cast<uint64_t>(iio->tbl->total_reclen)
                                                : 0;
}

int debug_of(int group) { return Dl_sm_debug[group].ctrlblks; }

int fail_text(dl_status_t* st, int err, const char* text) {
  DL_FAIL(st, err);
  dl_status_text(st->buffer, text);
  return st->error;
}

int fail_type(dl_status_t* st, const char* format, int type) {
  DL_FAIL(st, DL_SM_BAD_ARGUMENT);
  dl_snprintf(st->buffer, sizeof st->buffer, format, dl_sm_io_token(type));
  return st->error;
}

int fail_msgs(dl_status_t* st, int err, const char* m0, const char* m1) {
  DL_FAIL(st, err);
  dl_status_text(st->msgs[0], m0);
  dl_status_text(st->msgs[1], m1);
  return st->error;
}

int null_member(dl_status_t* st, const char* name) {
  DL_FAIL(st, DL_NULL_ARGUMENT);
  dl_status_text(st->msgs[0], name);
  dl_status_text(st->msgs[1], "dl_sm_io_to_iio");
  return st->error;
}

int over_limit(dl_status_t* st, uint64_t limit, uint64_t value, const char* what) {
  DL_FAIL(st, DL_VALUE_OVER_LIMIT);
  st->data64[0] = static_cast<int64_t>(limit);
  st->data64[1] = static_cast<int64_t>(value);
  dl_status_text(st->msgs[0], what);
  return st->error;
}

bool is_ffl_type(int type) { return type >= DL_SM_IO_DELIMITED && type <= DL_SM_IO_XLSX; }

int ffl_type_of(int type) {
  switch (type) {
    case DL_SM_IO_DELIMITED: return DL_FFL_TYPE_TDF;
    case DL_SM_IO_OST: return DL_FFL_TYPE_OST;
    case DL_SM_IO_FIX: return DL_FFL_TYPE_FIX;
    case DL_SM_IO_JSON: return DL_FFL_TYPE_JSN;
    default: return DL_FFL_TYPE_XLS;
  }
}

bool queue_type(int type) {
  return type == DL_SM_IO_SORT_QUEUE || type == DL_SM_IO_MERGE_QUEUE;
}

// Copies a text on the state's memory handle.
char* keep(dl_sm* sm, const char* text, const char* what, dl_status_t* st) {
  char* p = dl_mem_strdup(sm->mem_handle, text);
  if (!p) DL_NOMEM(st, what, std::strlen(text) + 1);
  return p;
}

// The option engine's status, re-stamped with this unit's location.
int engine_fail(dl_status_t* st, const dl::Status& engine) {
  dl_status_fail(st, engine.error, __FILE__, "dl_sm_io_to_iio", __LINE__);
  st->info = engine.info;
  std::memcpy(st->buffer, engine.buffer, sizeof st->buffer);
  std::memcpy(st->msgs[0], engine.msgs[0], sizeof st->msgs[0]);
  std::memcpy(st->msgs[1], engine.msgs[1], sizeof st->msgs[1]);
  st->data[0] = engine.data[0];
  st->data[1] = engine.data[1];
  return st->error;
}

enum { OPT_SKIP, OPT_EVERY, kLimitRows };

const dl_options_t kLimitTemplate[kLimitRows] = {
    {0, "SKIP", 0, 0, 2, nullptr, 0},
    {0, "EVERY", 0, 0, 1, nullptr, 0},
};

enum { OPT_APPEND, OPT_DELETE, OPT_EXCLUSIVE, OPT_SHARED, kFileRows };

const dl_options_t kFileTemplate[kFileRows] = {
    {1, "APPEND", 0, 0, 0, nullptr, 0},
    {1, "DELETE", 0, 0, 0, nullptr, 0},
    {2, "EXCLUSIVE", 0, 0, 0, nullptr, 0},
    {2, "SHARED", 0, 0, 0, nullptr, 0},
};

struct FileWords {
  bool append = false, del = false, exclusive = false, shared = false;
  char rest[DL_OPT_REMAINING_SIZE(256)] = "";
};

int file_words(char* words, FileWords* w, dl_status_t* st) {
  if (!*words) return 0;
  dl_options_t rows[kFileRows];
  std::memcpy(rows, kFileTemplate, sizeof rows);
  dl::Status engine(0);
  if (dl_partial_options_n(words, rows, kFileRows, &engine, w->rest, sizeof w->rest, 0) < 0)
    return engine_fail(st, engine);
  w->append = rows[OPT_APPEND].state != 0;
  w->del = rows[OPT_DELETE].state != 0;
  w->exclusive = rows[OPT_EXCLUSIVE].state != 0;
  w->shared = rows[OPT_SHARED].state != 0;
  return 0;
}

bool exclusive_lock(const FileWords& w) { return w.exclusive || (!w.shared && !w.append); }

int limit_value(const dl_options_t& row, uint64_t* value, uint64_t absent, dl_status_t* st) {
  if (!row.data) {
    *value = absent;
    return 0;
  }
  // Digits only: the number reader would take a sign and wrap it.
  bool digits = row.data[0] != '\0';
  for (const char* p = row.data; *p; ++p)
    if (*p < '0' || *p > '9') digits = false;
  if (!digits || dl_data_strtoui64(row.data, value) != 0)
    return fail_msgs(st, DL_OPT_BAD_SYNTAX, row.option, row.data);
  return 0;
}

// Takes "SKIP" and "EVERY" out of the descriptor's words; the others stay
// in `rest`.
int limit_words(dl_sm_io* io, dl_sm_iio* iio, char* rest, size_t rest_size, dl_status_t* st) {
  rest[0] = '\0';
  if (!io->options[0]) return 0;
  char words[257];
  dl_status_text(words, io->options);
  dl_options_t rows[kLimitRows];
  std::memcpy(rows, kLimitTemplate, sizeof rows);
  dl::Status engine(0);
  if (dl_partial_options_n(words, rows, kLimitRows, &engine, rest, rest_size, 0) < 0)
    return engine_fail(st, engine);
  for (int r = 0; r < kLimitRows; ++r)
    if (rows[r].state && iio->direction == 'I')
      return fail_msgs(st, DL_OPT_GROUP_CONFLICT, rows[r].option, "INPUT");
  if (rows[OPT_SKIP].state && limit_value(rows[OPT_SKIP], &iio->skip_value, 1, st))
    return st->error;
  if (rows[OPT_EVERY].state) {
    if (limit_value(rows[OPT_EVERY], &iio->n_value, 0, st)) return st->error;
    // Every 0th row has no meaning (and would skip 2^64 - 1 rows).
    if (iio->n_value == 0) return fail_msgs(st, DL_OPT_BAD_SYNTAX, "EVERY", rows[OPT_EVERY].data);
    iio->result_limiter = DL_SM_EVERY_TOKEN;
  }
  return 0;
}

int check_indicators(dl_sm_io* io, dl::Tbl* tbl, dl_status_t* st) {
  if (!io->null_indicators) return 0;
  if (tbl && tbl->null_indicators)
    return fail_text(st, DL_SM_BAD_ARGUMENT, "io->null_indicators and tbl->null_indicators");
  switch (io->type) {
    case DL_SM_IO_BUFFER: case DL_SM_IO_ROUTINE: case DL_SM_IO_SORT_QUEUE:
    case DL_SM_IO_MERGE_QUEUE: case DL_SM_IO_KTFETCH: case DL_SM_IO_KTFETCHKEYS:
    case DL_SM_IO_DISCARD:
      return 0;
    default:
      DL_FAIL(st, DL_SM_BAD_ARGUMENT);
      st->info = io->type;
      dl_status_text(st->buffer, "io->null_indicators not allowed for specified io->type");
      return st->error;
  }
}

int check_direction(dl_sm_iio* iio, dl_status_t* st) {
  int type = iio->type;
  if (iio->direction == 'I') {
    if (type == DL_SM_IO_DISCARD) return fail_type(st, "Input not allowed for io->type %s", type);
    if (iio->num_rows == DL_SM_IO_ALL_ROWS) {
      if (type == DL_SM_IO_POINTER || type == DL_SM_IO_BUFFER)
        return fail_type(st, "DL_SM_IO_ALL_ROWS not allowed for io->type %s", type);
      iio->rows_unknown = 1;
    }
    return 0;
  }
  if (queue_type(type) || type == DL_SM_IO_KTFETCH || type == DL_SM_IO_KTFETCHKEYS)
    return fail_type(st, "Output not allowed for io->type %s", type);
  if (iio->num_rows == DL_SM_IO_ALL_ROWS) {
    const dl_sm* sm = iio->sm;
    uint64_t done = sm->num_rows_output + sm->num_rows_skipped;
    iio->num_rows = sm->num_rows_input > done ? sm->num_rows_input - done : 0;
  }
  return 0;
}

int copy_filename(dl_sm_io* io, dl_sm_iio* iio, dl_status_t* st) {
  if (strnlen(io->io.filename, sizeof io->io.filename) == sizeof io->io.filename)
    return fail_text(st, DL_SM_BAD_ARGUMENT, "io->io.filename is not terminated");
  iio->io.file.filename = keep(iio->sm, io->io.filename, "iio->io.file.filename", st);
  return iio->io.file.filename ? 0 : st->error;
}

int take_file(dl_sm_io* io, dl_sm_iio* iio, char* rest, dl_status_t* st) {
  if (copy_filename(io, iio, st)) return st->error;
  FileWords w;
  if (file_words(rest, &w, st)) return st->error;
  char options[1024];
  const char* lock = exclusive_lock(w) ? " EXCLUSIVE" : " SHARED";
  if (iio->direction == 'I') {
    iio->io.file.oflag = O_RDONLY;
    dl_snprintf(options, sizeof options, "%s%s", w.rest, w.exclusive ? " EXCLUSIVE" : " SHARED");
  } else if (w.append) {
    iio->io.file.oflag = O_WRONLY;
    dl_snprintf(options, sizeof options, "%s APPEND%s", w.rest, lock);
  } else if (w.del) {
    iio->io.file.oflag = O_WRONLY | O_CREAT;
    dl_snprintf(options, sizeof options, "%s DELETE%s", w.rest, lock);
  } else {
    iio->io.file.oflag = O_WRONLY | O_CREAT | O_EXCL;
    dl_snprintf(options, sizeof options, "%s%s", w.rest, lock);
  }
  iio->io.file.options = keep(iio->sm, options, "iio->io.file.options", st);
  rest[0] = '\0';
  return iio->io.file.options ? 0 : st->error;
}

int take_ffl(dl_sm_io* io, dl_sm_iio* iio, char* rest, dl_status_t* st) {
  dl_sm* sm = iio->sm;
  if (!iio->tbl) return null_member(st, "tbl");
  if (iio->tbl->null_indicators)
    return fail_text(st, DL_SM_BAD_ARGUMENT, "tbl->null_indicators not allowed for FFL type");
  if (copy_filename(io, iio, st)) return st->error;
  FileWords w;
  if (file_words(rest, &w, st)) return st->error;
  rest[0] = '\0';
  int type = ffl_type_of(iio->type);
  dl::Tbl* priv = dl_sm_new_tbl(sm->nonblock_handle);
  if (!priv) return DL_NOMEM(st, "iio->tbl", sizeof(dl::Tbl));
  if (priv->copy(iio->tbl, sm->mem_handle, st)) return st->error;
  char left[257] = "";
  if (priv->process_options(type, w.rest, left, st)) return st->error;
  iio->tbl = priv;
  char options[1024];
  size_t n = static_cast<size_t>(dl_snprintf(options, sizeof options, "%s", left));
  auto add = [&](const char* word) {
    n += static_cast<size_t>(dl_snprintf(options + n, sizeof options - n, "%s", word));
  };
  if (iio->direction == 'I') {
    add(" READ_ONLY");
    if (w.exclusive) add(" EXCLUSIVE");
  } else {
    if (!w.append) {
      add(" CREATE");
      add(w.del ? " DELETE" : " NOOVERWRITE");
    }
    if (exclusive_lock(w)) add(" EXCLUSIVE");
  }
  iio->io.file.options = keep(sm, options, "iio->io.file.options", st);
  if (!iio->io.file.options) return st->error;
  iio->io.file.ffl = dl::Ffl::nw(type, sm->nonblock_handle, st);
  return iio->io.file.ffl ? 0 : st->error;
}

// Looks a queued sort or merge up under the module lock held shared; the
// transfer passes rows by address when neither side converts.
int take_queue(dl_sm_io* io, dl_sm_iio* iio, dl_status_t* st) {
  int h = io->io.queue;
  bool found = false, plain_out = false, sort_all_out = false;
  uint64_t sort_rows = 0;
  {
    std::shared_lock<dl::SharedMtx> guard(Dl_sm_mtx.obj);
    if (iio->type == DL_SM_IO_SORT_QUEUE) {
      dl_sort* s = h >= 1 && h < Dl_avail_sorts && Dl_sorts ? Dl_sorts[h] : nullptr;
      if (s) {
        found = true;
        plain_out = s->tbls.out_copy && s->tbls.out_copy->use_memcpy;
        sort_all_out = s->sm.state == 'O' && s->sm.all;
        sort_rows = s->sm.num_rows_input;
      }
    } else {
      dl_merge* m = h >= 1 && h < Dl_avail_merges && Dl_merges ? Dl_merges[h] : nullptr;
      if (m) {
        found = true;
        plain_out = m->out_use_memcpy != 0;
      }
    }
  }
  if (!found) {
    DL_FAIL(st, DL_SM_BAD_HANDLE);
    st->info = h;
    return st->error;
  }
  iio->io.queue.handle = h;
  bool plain_in = !iio->copy || iio->copy->use_memcpy;
  iio->io.queue.type = plain_in && plain_out && !io->null_indicators ? 1 : 2;
  if (iio->type == DL_SM_IO_SORT_QUEUE && iio->rows_unknown && sort_all_out) {
    iio->num_rows = sort_rows;
    iio->rows_unknown = 0;
  }
  return 0;
}

int take_fetch(dl_sm_io* io, dl_sm_iio* iio, char* rest, dl_status_t* st) {
  if (!io->io.fetch.routine) return null_member(st, "io->io.fetch.routine");
  if (io->io.fetch.max_rows <= 0) return fail_text(st, DL_SM_BAD_ARGUMENT, "io->io.fetch.max_rows");
  iio->io.fetch.routine = io->io.fetch.routine;
  iio->io.fetch.cursor = io->io.fetch.cursor;
  iio->io.fetch.max_rows = io->io.fetch.max_rows;
  iio->io.fetch.user = io->io.fetch.user;
  char options[257];
  dl_status_text(options, io->options);
  iio->io.fetch.options = keep(iio->sm, options, "iio->io.fetch.options", st);
  rest[0] = '\0';
  return iio->io.fetch.options ? 0 : st->error;
}

int take_type(dl_sm_io* io, dl_sm_iio* iio, char* rest, dl_status_t* st) {
  switch (iio->type) {
    case DL_SM_IO_POINTER:
      if (iio->num_rows != 1) return fail_text(st, DL_SM_BAD_ARGUMENT, "Only 1 row allowed for POINTER type");
      if (iio->copy && !iio->copy->use_memcpy)
        return fail_text(st, DL_SM_BAD_ARGUMENT, "Data conversions not allowed for POINTER type");
      if (!io->io.pointer) return null_member(st, "io->io.pointer");
      iio->io.pointer = io->io.pointer;
      return 0;
    case DL_SM_IO_BUFFER: {
      if (!io->io.buffer) return null_member(st, "io->io.buffer");
      uint64_t len = reclen(iio);
      unsigned __int128 bytes = static_cast<unsigned __int128>(iio->num_rows) * len;
      if (bytes > kMax32)
        return over_limit(st, kMax32, bytes > INT64_MAX ? INT64_MAX : static_cast<uint64_t>(bytes),
                          "sort buffer");
      dl_sm_buffer& b = iio->io.buffer;
      b = dl_sm_buffer{};
      b.buffer = static_cast<char*>(io->io.buffer);
      b.size = iio->num_rows * len;
      if (iio->direction == 'I') {
        b.used = b.size;
        b.num_rows = static_cast<uint32_t>(iio->num_rows);
      }
      return 0;
    }
    case DL_SM_IO_FILE:
      return take_file(io, iio, rest, st);
    case DL_SM_IO_FD: {
      iio->io.file.fd = io->io.fd;
      char name[32];
      dl_snprintf(name, sizeof name, "FD=%d", io->io.fd);
      iio->io.file.filename = keep(iio->sm, name, "iio->io.file.filename", st);
      if (!iio->io.file.filename) return st->error;
      iio->io.file.options = keep(iio->sm, "", "iio->io.file.options", st);
      return iio->io.file.options ? 0 : st->error;
    }
    case DL_SM_IO_DELIMITED: case DL_SM_IO_OST: case DL_SM_IO_FIX: case DL_SM_IO_JSON:
    case DL_SM_IO_XLSX:
      return take_ffl(io, iio, rest, st);
    case DL_SM_IO_FFL_OBJ:
      if (!io->io.ffl) return null_member(st, "io->io.ffl");
      iio->io.file.ffl = io->io.ffl;
      return 0;
    case DL_SM_IO_ROUTINE:
      if (!io->io.routine.routine) return null_member(st, "io->io.routine.routine");
      if (io->io.routine.max_rows <= 0)
        return fail_text(st, DL_SM_BAD_ARGUMENT, "io->io.routine.max_rows");
      iio->io.routine.routine = io->io.routine.routine;
      iio->io.routine.max_rows = io->io.routine.max_rows;
      iio->io.routine.user = io->io.routine.user;
      return 0;
    case DL_SM_IO_SORT_QUEUE: case DL_SM_IO_MERGE_QUEUE:
      return take_queue(io, iio, st);
    case DL_SM_IO_KTFETCH: case DL_SM_IO_KTFETCHKEYS:
      return take_fetch(io, iio, rest, st);
    case DL_SM_IO_SORT_MEMORY: case DL_SM_IO_SORT_FGROUP: {
      auto* seg = static_cast<dl_sort_segment*>(io->io.segment);
      if (!seg) return null_member(st, "io->io.segment");
      if (iio->type == DL_SM_IO_SORT_FGROUP && (!seg->info.files.fgroup ||
                                                seg->info.files.fgroup->num_files < 1))
        return fail_text(st, DL_SM_BAD_ARGUMENT, "segment without file group");
      iio->io.segment = seg;
      if (iio->direction == 'I' && iio->rows_unknown) {
        iio->num_rows = seg->num_rows;
        iio->rows_unknown = 0;
      }
      return 0;
    }
    case DL_SM_IO_DISCARD:
      return 0;
    default:
      DL_FAIL(st, DL_SM_BAD_ARGUMENT);
      st->info = iio->type;
      dl_status_text(st->buffer, "io->type");
      return st->error;
  }
}

uint64_t rows_per_io(const dl_sm_iio* iio) {
  uint64_t len = reclen(iio);
  uint64_t by_size = len ? iio->io_size / len : 0;
  switch (iio->type) {
    case DL_SM_IO_POINTER: case DL_SM_IO_SORT_MEMORY: return 1;
    case DL_SM_IO_BUFFER: case DL_SM_IO_DISCARD: return iio->num_rows;
    case DL_SM_IO_ROUTINE: return static_cast<uint64_t>(iio->io.routine.max_rows);
    case DL_SM_IO_KTFETCH: case DL_SM_IO_KTFETCHKEYS:
      return static_cast<uint64_t>(iio->io.fetch.max_rows);
    case DL_SM_IO_SORT_QUEUE: case DL_SM_IO_MERGE_QUEUE:
      return iio->io.queue.type == 1 ? 1 : by_size;
    case DL_SM_IO_SORT_FGROUP: {
      const dl_sort_segment* seg = iio->io.segment;
      uint64_t files = static_cast<uint64_t>(seg->info.files.fgroup->num_files);
      uint64_t slice = (seg->num_rows + files - 1) / files;
      return by_size < slice ? by_size : slice;
    }
    default: return by_size;
  }
}

// Words left after the type took its own: only "SKIP" and "EVERY" are
// allowed, and those have been taken out already.
int check_leftover(char* rest, dl_status_t* st) {
  if (!rest[0]) return 0;
  dl_options_t rows[kLimitRows];
  std::memcpy(rows, kLimitTemplate, sizeof rows);
  dl::Status engine(0);
  if (dl_check_options(rest, rows, kLimitRows, &engine, DL_OPT_UNKNOWN_IS_ERROR) < 0)
    return engine_fail(st, engine);
  return 0;
}

void seek_done(dl_sm_file* f, int64_t target, int64_t got) {
  if (got == target) f->pos = target;
}

int run_routine(dl_sm_iio* iio, dl_status_t* st) {
  int rc = iio->io.routine.routine(nullptr, 0, iio->io.routine.user, 1, st);
  if (rc && !st->error) st->error = rc;
  return st->error;
}

int run_fetch_rewind(dl_sm_iio* iio, dl_status_t* st) {
  char scratch[256];
  int rc = iio->io.fetch.routine(iio->io.fetch.cursor, "", st, 0, scratch, iio->io.fetch.user, 1);
  if (rc && !st->error) st->error = rc;
  return st->error;
}

}  // namespace

int dl_sm_io_to_iio(dl_sm_io* io, dl_sm_iio* iio, dl_sm* sm, char direction, dl::Tbl* tbl,
                    dl_sm_tbl_copy* copy, uint32_t io_size, dl_status_t* status) {
  status->clear();
  if (!io) return DL_NULL_ARG(status, "io");
  if (!iio) return DL_NULL_ARG(status, "iio");
  if (!sm) return DL_NULL_ARG(status, "sm");
  *iio = dl_sm_iio{};
  iio->type = io->type;
  iio->num_rows = io->num_rows;
  iio->null_indicators = io->null_indicators;
  iio->elapsed = io->elapsed;
  iio->sm = sm;
  iio->direction = direction;
  iio->io_size = io_size;
  iio->tbl = tbl;
  iio->copy = copy;
  if (check_indicators(io, tbl, status) || check_direction(iio, status)) return status->error;
  char rest[DL_OPT_REMAINING_SIZE(256)];
  if (limit_words(io, iio, rest, sizeof rest, status)) return status->error;
  if (take_type(io, iio, rest, status)) return status->error;
  iio->rows_per_io = rows_per_io(iio);
  if (iio->result_limiter == DL_SM_EVERY_TOKEN) iio->rows_per_io = 1;
  else if (iio->rows_per_io > iio->num_rows) iio->rows_per_io = iio->num_rows;
  if (iio->elapsed) *iio->elapsed = 0;
  return check_leftover(rest, status);
}

int dl_sm_open_iio(dl_sm_iio* iio, dl_status_t* status) {
  status->clear();
  dl_sm_file& f = iio->io.file;
  int type = iio->type;
  if (type == DL_SM_IO_FILE) {
    int fd = dl_open(f.filename, f.oflag, f.options, debug_of(DL_SM_DEBUG_OPEN), status);
    if (fd < 0) return status->error;
    f.fd = fd;
    f.start = f.pos = 0;
  } else if (type == DL_SM_IO_FD) {
    int64_t at = dl_seek(f.fd, 0, SEEK_CUR, debug_of(DL_SM_DEBUG_OPEN), status);
    if (at < 0) return status->error;
    f.start = f.pos = at;
  } else if (is_ffl_type(type)) {
    if (f.ffl->open(f.filename, f.options, iio->tbl, status)) return status->error;
    f.oflag = 1;  // table-file types keep no open flags: this marks the object open
  } else if (type == DL_SM_IO_FFL_OBJ) {
    if (f.ffl->seek(0, status)) return status->error;
  } else if (type == DL_SM_IO_SORT_MEMORY) {
    iio->io.segment->pos_row = 0;
  } else if (type == DL_SM_IO_SORT_FGROUP) {
    dl_sm_fgroup* g = iio->io.segment->info.files.fgroup;
    iio->io.segment->pos_row = 0;
    for (int i = 0; i < g->num_files; ++i) g->files[i].num_active_segments = g->num_segments;
  }
  if ((is_ffl_type(type) || type == DL_SM_IO_FFL_OBJ) && iio->rows_per_io > 0) {
    if (iio->rows_per_io > kMax32) return over_limit(status, kMax32, iio->rows_per_io, "rows per io");
    int** nis = nullptr;
    if (dl::Tbl::alloc_nis(&nis, iio->sm->nonblock_handle, iio->tbl->num_cols,
                           static_cast<unsigned>(iio->rows_per_io), status))
      return status->error;
    iio->null_indicators = nis;
    f.ffl->bind(nullptr, const_cast<const dl_tbl_ni_t**>(nis), nullptr, nullptr, status);
    f.start = f.pos = 1;
  }
  return 0;
}

int dl_sm_buffer_iio(dl_sm_iio* iio, int mem_handle, dl_status_t* status) {
  status->clear();
  dl_sm_buffer& b = iio->buffer;
  b.used = b.offset = 0;
  b.num_rows = 0;
  switch (iio->type) {
    case DL_SM_IO_POINTER: case DL_SM_IO_BUFFER: case DL_SM_IO_SORT_MEMORY: case DL_SM_IO_DISCARD:
      return 0;
    default:
      break;
  }
  if (queue_type(iio->type) && iio->io.queue.type == 1) return 0;
  uint64_t len = reclen(iio);
  if (iio->rows_per_io == 0 || len == 0) return 0;
  uint64_t size = iio->io_size;
  if (iio->rows_per_io <= size / len) size = iio->rows_per_io * len;
  if (size / len < iio->rows_per_io) iio->rows_per_io = size / len;
  if (size == 0) return 0;
  b.buffer = static_cast<char*>(dl_mem_imalloc(mem_handle, size, 8, __FILE__, __LINE__));
  if (!b.buffer) return DL_NOMEM(status, "iio->buffer.buffer", size);
  b.mem_handle = mem_handle;
  b.size = size;
  return 0;
}

int dl_sm_close_iio(dl_sm_iio* iio, dl_status_t* status) {
  status->clear();
  iio->ni_row = 0;
  dl_sm_file& f = iio->io.file;
  int type = iio->type;
  dl_sm* sm = iio->sm;
  if (type == DL_SM_IO_FILE && f.fd >= 1) {
    if (dl_close(f.fd, debug_of(DL_SM_DEBUG_CLOSE), status)) return status->error;
    f.fd = 0;
  }
  if (is_ffl_type(type) && f.ffl) {
    // An object that never opened (a failed take-over or open) has nothing
    // to close; it is only deleted.
    if (f.oflag && f.ffl->close(status)) return status->error;
    f.oflag = 0;
    dl_mem_delete(sm->nonblock_handle, f.ffl);
    f.ffl = nullptr;
  }
  if (is_ffl_type(type) || type == DL_SM_IO_FFL_OBJ) {
    if (type == DL_SM_IO_FFL_OBJ && f.ffl) {
      dl::Status scratch(0);
      f.ffl->bind(nullptr, nullptr, nullptr, nullptr, &scratch);
    }
    if (iio->null_indicators) dl::Tbl::free_nis(&iio->null_indicators, sm->nonblock_handle);
    iio->null_indicators = nullptr;
  }
  if (type == DL_SM_IO_SORT_MEMORY || type == DL_SM_IO_SORT_FGROUP) iio->io.segment->pos_row = 0;
  dl_sm_buffer& b = iio->buffer;
  if (b.buffer && b.mem_handle > 0 &&
      (b.mem_handle == sm->nonblock_handle || b.mem_handle == DL_MEM_DATA_HANDLE)) {
    dl_mem_free(b.mem_handle, b.buffer);
    b.mem_handle = 0;
  }
  b.buffer = nullptr;
  b.size = b.used = b.offset = 0;
  b.num_rows = 0;
  return 0;
}

int dl_sm_rewind_iio(dl_sm_iio* iio, dl_status_t* status) {
  status->clear();
  iio->ni_row = 0;
  dl_sm_file& f = iio->io.file;
  switch (iio->type) {
    case DL_SM_IO_BUFFER:
      iio->io.buffer.offset = 0;
      return 0;
    case DL_SM_IO_FILE: case DL_SM_IO_FD: {
      int64_t at = dl_seek(f.fd, f.start, SEEK_SET, debug_of(DL_SM_DEBUG_REWIND), status);
      if (at < 0) return status->error;
      seek_done(&f, f.start, at);
      return 0;
    }
    case DL_SM_IO_DELIMITED: case DL_SM_IO_OST: case DL_SM_IO_FIX: case DL_SM_IO_JSON:
    case DL_SM_IO_XLSX: case DL_SM_IO_FFL_OBJ:
      if (f.ffl->seek(0, status)) return status->error;
      f.pos = f.start;
      return 0;
    case DL_SM_IO_ROUTINE:
      return run_routine(iio, status);
    case DL_SM_IO_SORT_QUEUE:
      return dl_sort_rewind(iio->io.queue.handle, status);
    case DL_SM_IO_MERGE_QUEUE:
      return dl_merge_rewind(iio->io.queue.handle, status);
    case DL_SM_IO_KTFETCH: case DL_SM_IO_KTFETCHKEYS:
      return run_fetch_rewind(iio, status);
    case DL_SM_IO_SORT_FGROUP:
      if (iio->sm->no_rewind)
        return fail_text(status, DL_SM_CANNOT, "Can't rewind fgroup segment with NO_REWIND");
      iio->io.segment->pos_row = 0;
      return 0;
    case DL_SM_IO_SORT_MEMORY:
      iio->io.segment->pos_row = 0;
      return 0;
    default:
      return 0;
  }
}

int dl_sm_seek_prev_key_iio(dl_sm_iio* iio, uint64_t row, dl_status_t* status) {
  status->clear();
  iio->ni_row = row;
  dl_sm_file& f = iio->io.file;
  uint64_t len = reclen(iio);
  switch (iio->type) {
    case DL_SM_IO_BUFFER:
      iio->io.buffer.offset = row * len;
      return 0;
    case DL_SM_IO_FILE: case DL_SM_IO_FD: {
      int64_t target = f.start + static_cast<int64_t>(row * len);
      int64_t at = dl_seek(f.fd, target, SEEK_SET, debug_of(DL_SM_DEBUG_REWIND), status);
      if (at < 0) return status->error;
      seek_done(&f, target, at);
      return 0;
    }
    case DL_SM_IO_DELIMITED: case DL_SM_IO_OST: case DL_SM_IO_FIX: case DL_SM_IO_JSON:
    case DL_SM_IO_XLSX: case DL_SM_IO_FFL_OBJ: {
      uint64_t target = static_cast<uint64_t>(f.start) + row;
      if (target > kMax32) return over_limit(status, kMax32, target, f.filename ? f.filename : "");
      if (f.ffl->seek(static_cast<unsigned>(target), status)) return status->error;
      f.pos = static_cast<int64_t>(target);
      return 0;
    }
    case DL_SM_IO_ROUTINE: case DL_SM_IO_KTFETCH: case DL_SM_IO_KTFETCHKEYS:
      return fail_text(status, DL_SM_CANNOT, "Can't seek input");
    case DL_SM_IO_SORT_QUEUE:
      return dl_sort_bookmark(iio->io.queue.handle, 'P', row, status);
    case DL_SM_IO_MERGE_QUEUE:
      return dl_merge_bookmark(iio->io.queue.handle, 'P', row, status);
    case DL_SM_IO_SORT_FGROUP:
      if (iio->sm->no_rewind)
        return fail_text(status, DL_SM_CANNOT, "Can't seek prev_key fgroup segment with NO_REWIND");
      iio->io.segment->pos_row = row;
      return 0;
    case DL_SM_IO_SORT_MEMORY:
      iio->io.segment->pos_row = row;
      return 0;
    default:
      return 0;
  }
}
