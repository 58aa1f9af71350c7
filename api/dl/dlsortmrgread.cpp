// Merge engine: reading. Reading a row of an input, comparing two rows by
// their keys, handing a row out, the choice algorithms of UNION ALL without
// keys, UNION and INTERSECT (a tree of pairwise comparisons) and EXCEPT, and
// the read and skip calls that deliver chunks into the caller's descriptor.

#include <cerrno>
#include <cstring>

#include "dldatacm.h"
#include "dlerror.h"
#include "dlmem.h"
#include "dlsignal.h"
#include "dlsort.h"
#include "dlsprint.h"
#include "dltrace.h"
#include "dlutstr.h"

namespace {

constexpr int kPollEvery = 1000;  // compares between interrupt polls

double seconds_of(dl::Clock* c) {
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(c, &cpu, &elapsed);
  return elapsed;
}

// Runs a clock from zero; `stop_into` adds its seconds to a total.
void clock_restart(dl::Clock* c) {
  dl_clock_reset(c);
  dl_clock_start(c);
}

void clock_stop_into(dl::Clock* c, double* total) {
  dl_clock_stop(c);
  *total += seconds_of(c);
  dl_clock_reset(c);
}

bool queue_input(const dl_merge_segment* seg) {
  return seg->iio.type == DL_SM_IO_SORT_QUEUE || seg->iio.type == DL_SM_IO_MERGE_QUEUE;
}

// A join merge tells an inner sort or merge about its consumer's positions.
int tell_inner(dl_merge* m, dl_merge_segment* seg, char action, dl_status_t* status) {
  if (m->type != 'J' || !queue_input(seg)) return 0;
  int h = seg->iio.io.queue.handle;
  dl::Status st(0);
  int rc = seg->iio.type == DL_SM_IO_SORT_QUEUE ? dl_sort_bookmark(h, action, 0, &st)
                                                : dl_merge_bookmark(h, action, 0, &st);
  if (rc) {
    status->copy(&st);
    return status->error;
  }
  return 0;
}

void mark_exhausted(dl_merge_segment* seg) {
  seg->empty = 1;
  seg->data = nullptr;
}

// The input reported its end after `got` more rows: the counts become known.
void learn_end(dl_merge_segment* seg, uint64_t got) {
  seg->iio.rows_unknown = 0;
  seg->num_rows = seg->cur_row + got;
  seg->iio.num_rows = seg->num_rows;
}

int refill(dl_merge* m, dl_merge_segment* seg, dl_status_t* status) {
  const char* routine = "dl_merge_input_row";
  if (tell_inner(m, seg, 'B', status)) return status->error;
  int reclen = seg->tbls->int_tbl->total_reclen;
  dl_sm_buffer* b = &seg->buffer;
  b->used = b->offset = 0;
  b->num_rows = 0;
  uint64_t left = seg->num_rows - seg->cur_row;
  uint64_t cap = b->size / static_cast<size_t>(reclen);
  uint64_t want = left < cap ? left : cap;
  uint64_t per = want < seg->iio.rows_per_io ? want : seg->iio.rows_per_io;
  if (per == 0) per = 1;
  uint64_t got = 0;
  while (got < want) {
    uint64_t room = (b->size - b->used) / static_cast<size_t>(reclen);
    uint64_t ask = per;
    if (want - got < ask) ask = want - got;
    if (room < ask) ask = room;
    if (ask == 0) break;
    int rc = dl_sm_input_rows(&seg->iio, b, ask, status);
    got += status->count;
    if (rc) return rc;
    if (status->warn == DL_RAND_EXHAUSTED) {
      status->warn = 0;
      learn_end(seg, got);
      if (Dl_sm_debug[DL_SM_DEBUG_GLOBAL].debug)
        dl_trace_msg("   %s: merge_segment %d hit eod at %ld rows%s", routine, seg->number,
                     static_cast<long>(seg->num_rows), got ? "" : ", marking empty");
      break;
    }
  }
  status->count = got;
  return 0;
}

}  // namespace

// ------------------------------------------------------------ interrupts

int dl_merge_check_interrupt(dl_merge* m, dl_status_t* status) {
  int s = m->sm.interrupt_status;
  if (!s) return 0;
  int err = s == 2 ? DL_USER_INTERRUPT : DL_TIMEOUT;
  int code = s == 2 ? EINTR : ETIMEDOUT;
  dl_status_fail(status, err, __FILE__, nullptr, __LINE__);
  status->info = code;
  status->buffer[0] = '\0';
  dl_error_msg_r(code, status->native_error, sizeof status->native_error);
  dl_status_stamp(status, __FILE__, nullptr, __LINE__);
  return status->error;
}

// ------------------------------------------------------------ compare

namespace {

int compare_key(const dl_sm_key* ka, const dl::Tbl* ta, const char* ra, const dl_sm_key* kb,
                const dl::Tbl* tb, const char* rb) {
  const dl::Col* ca = ka->int_col;
  const dl::Col* cb = kb->int_col;
  bool na = ta->null_indicators && DL_TBL_GET_NI(ra + ta->null_ind_offset, ca->ordinal);
  bool nb = tb->null_indicators && DL_TBL_GET_NI(rb + tb->null_ind_offset, cb->ordinal);
  if (na || nb) return na && nb ? 0 : (na ? -1 : 1);
  for (int occ = 0; occ < ca->occurrences; ++occ) {
    const char* pa = ra + ca->offset + occ * ca->length;
    const char* pb = rb + cb->offset + occ * cb->length;
    int r = 0;
    if (ka->use_memcmp && kb->use_memcmp && ca->datatype == cb->datatype &&
        ca->length == cb->length) {
      uint32_t la = static_cast<uint32_t>(ca->length), lb = la;
      if (ka->int_data_length) {
        uint32_t room = ca->length >= 4 ? static_cast<uint32_t>(ca->length - 4) : 0;
        std::memcpy(&la, pa, 4);
        std::memcpy(&lb, pb, 4);
        if (la > room) la = room;
        if (lb > room) lb = room;
        pa += 4;
        pb += 4;
      }
      dl_sm_cmp_t cmp = ka->cmp ? ka->cmp : memcmp;
      r = cmp(pa, pb, la < lb ? la : lb);
      if (r == 0) r = la < lb ? -1 : (la > lb ? 1 : 0);
    } else {
      uint32_t opts = ka->dlcm_options | kb->dlcm_options;
      unsigned char fmts[2];
      std::memcpy(&fmts[0], &ca->format, 1);
      std::memcpy(&fmts[1], &cb->format, 1);
      uint8_t thresh = ca->century_threshold;
      int32_t diff = 0;
      dl_data_compare(pa, ca->datatype, ca->length, pb, cb->datatype, cb->length,
                      static_cast<int32_t>(opts), &diff, fmts, &thresh,
                      static_cast<int32_t*>(nullptr), static_cast<int**>(nullptr));
      r = diff;
    }
    if (r) return r;
  }
  return 0;
}

}  // namespace

int dl_merge_compare(dl_merge* m, dl_merge_segment* segment_a, const char* row_a,
                     dl_merge_segment* segment_b, const char* row_b) {
  dl_sm* sm = &m->sm;
  if (sm->num_compares % kPollEvery == 0) {
    sm->interrupt_status = dl_sys_poll_interrupt(1);
    if (sm->interrupt_status) return 0;
  }
  ++sm->num_compares;
  dl_sm_tbls* a = segment_a->tbls;
  dl_sm_tbls* b = segment_b->tbls;
  int r = 0;
  if (m->use_memcmp) {
    r = a->cmp(row_a, row_b, static_cast<size_t>(a->int_tbl->total_reclen));
  } else {
    for (int k = 0; k < a->num_keys && k < b->num_keys && r == 0; ++k) {
      r = compare_key(&a->keys[k], a->int_tbl, row_a, &b->keys[k], b->int_tbl, row_b);
      if (a->keys[k].direction == 'D') r = -r;
    }
  }
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ------------------------------------------------------------ one input row

int dl_merge_input_row(dl_merge* m, dl_merge_segment* seg, dl_status_t* status) {
  const char* routine = "dl_merge_input_row";
  status->clear();
  if (seg->empty) return 0;
  dl_sm* sm = &m->sm;
  bool debug = Dl_sm_debug[DL_SM_DEBUG_GLOBAL].debug != 0;
  if (debug)
    dl_trace_msg("   %s: merge_segment %d cur_row %ld", routine, seg->number,
                 static_cast<long>(seg->cur_row));
  clock_restart(&sm->io_clock);
  int rc = 0;
  int reclen = seg->tbls->int_tbl->total_reclen;
  if (seg->buffer.buffer) {
    dl_sm_buffer* b = &seg->buffer;
    if (b->offset + static_cast<size_t>(reclen) > b->used) {
      if (seg->cur_row >= seg->num_rows) {
        if (debug)
          dl_trace_msg("   %s: merge_segment %d already eod at %ld rows, marking empty", routine,
                       seg->number, static_cast<long>(seg->cur_row));
        rc = tell_inner(m, seg, 'N', status);
        mark_exhausted(seg);
        clock_stop_into(&sm->io_clock, &sm->input_elapsed);
        return rc;
      }
      rc = refill(m, seg, status);
      if (rc) {
        clock_stop_into(&sm->io_clock, &sm->input_elapsed);
        return rc;
      }
    }
    if (b->offset + static_cast<size_t>(reclen) > b->used) {
      rc = tell_inner(m, seg, 'N', status);
      mark_exhausted(seg);
    } else {
      seg->data = b->buffer + b->offset;
      b->offset += static_cast<size_t>(reclen);
      ++seg->cur_row;
    }
  } else if (seg->cur_row >= seg->num_rows) {
    if (debug)
      dl_trace_msg("   %s: merge_segment %d already eod at %ld rows, marking empty", routine,
                   seg->number, static_cast<long>(seg->cur_row));
    rc = tell_inner(m, seg, 'N', status);
    mark_exhausted(seg);
  } else {
    char* row = nullptr;
    rc = dl_sm_input_iio(&seg->iio, &row, 1, status);
    if (!rc && Dl_sm_debug[DL_SM_DEBUG_READ].ctrlblks && status->count) {
      dl_trace_msg("   %s: input from type: %s", routine, dl_sm_io_token(seg->iio.type));
      if (seg->iio.null_indicators) dl_sm_debug_nis(&seg->iio, 1, routine);
      dl_trace_buffer("", row, static_cast<size_t>(reclen));
    }
    if (!rc && (status->warn == DL_RAND_EXHAUSTED || status->count == 0)) {
      status->warn = 0;
      learn_end(seg, 0);
      if (debug)
        dl_trace_msg("   %s: merge_segment %d hit eod at %ld rows, marking empty", routine,
                     seg->number, static_cast<long>(seg->cur_row));
      rc = tell_inner(m, seg, 'N', status);
      mark_exhausted(seg);
    } else if (!rc) {
      seg->data = row;
      ++seg->cur_row;
    }
  }
  clock_stop_into(&sm->io_clock, &sm->input_elapsed);
  return rc;
}

// ------------------------------------------------------------ one output row

int dl_merge_copy_out(dl_merge* m, dl_merge_segment* seg, dl_sm_iio* iio, dl_sm_buffer* buffer,
                      int index, int force_null, dl_status_t* status) {
  dl_sm_tbl_copy* keep = iio->copy;
  iio->copy = seg->tbls->out_copy;
  char* from = seg->data ? seg->data : seg->last_data;
  int rc = dl_sm_copy_iio(iio, index, from, buffer->buffer + buffer->used, 1, force_null, status);
  iio->copy = keep;
  (void)m;
  return rc;
}

int dl_merge_output_row(dl_merge* m, dl_merge_segment* seg, dl_sm_iio* iio, dl_sm_buffer* buffer,
                        char** row, uint64_t* rows, uint64_t* skipped, dl_status_t* status) {
  dl_sm* sm = &m->sm;
  bool track = !sm->all || sm->for_join;
  if (track) {
    if (m->last_segment) {
      int d = dl_merge_compare(m, seg, seg->data, m->last_segment, m->last_segment->last_data);
      if (dl_merge_check_interrupt(m, status)) return status->error;
      if (!sm->all && d == 0) {
        ++*skipped;
        if (sm->for_join) ++sm->cur_key.num_rows_skipped;
        return 0;
      }
      if (sm->for_join && d != 0) dl_merge_new_key(m, *rows, *skipped);
    } else if (sm->for_join) {
      dl_merge_new_key(m, *rows, *skipped);
    }
  }
  *row = seg->data;
  if (buffer) {
    dl_clock_stop(&m->bmerge_clock);
    int rc = dl_merge_copy_out(m, seg, iio, buffer, 0, 0, status);
    dl_clock_start(&m->bmerge_clock);
    if (rc) return rc;
    buffer->used += static_cast<size_t>(m->out_tbl->total_reclen);
    buffer->offset += static_cast<size_t>(m->out_tbl->total_reclen);
  }
  if (track && seg->last_data) {
    std::memcpy(seg->last_data, seg->data, static_cast<size_t>(seg->tbls->int_tbl->total_reclen));
    m->last_segment = seg;
  }
  ++*rows;
  if (sm->for_join) ++sm->cur_key.num_rows_output;
  return 0;
}

// ------------------------------------------------------------ choice algorithms

namespace {

struct Out {
  dl_sm_iio* iio;
  dl_sm_buffer* buffer;
  char* row;
  uint64_t rows;
  uint64_t skipped;
};

int read_all_segments(dl_merge* m, dl_status_t* status) {
  int n = dl_merge_num_segments(m);
  for (int s = 0; s < n; ++s)
    if (dl_merge_input_row(m, m->segments[s], status)) return status->error;
  return 0;
}

int concatenate(dl_merge* m, Out* o, uint64_t num_rows, dl_status_t* status) {
  int n = dl_merge_num_segments(m);
  int step = m->sm.reverse ? -1 : 1;
  if (m->seg == -1) {
    if (read_all_segments(m, status)) return status->error;
    m->seg = m->sm.reverse ? n - 1 : 0;
    m->diff = 0;
  }
  while (o->rows < num_rows) {
    // diff 1: the current row went out; the segment moves on only now, so
    // that a row handed out by address stays valid until it is written.
    if (m->diff && m->seg >= 0 && m->seg < n) {
      if (dl_merge_input_row(m, m->segments[m->seg], status)) return status->error;
      m->diff = 0;
    }
    while (m->seg >= 0 && m->seg < n && m->segments[m->seg]->empty) m->seg += step;
    if (m->seg < 0 || m->seg >= n) {
      m->seg = -1;
      m->sm.empty = 1;
      return 0;
    }
    dl_merge_segment* seg = m->segments[m->seg];
    if (dl_merge_output_row(m, seg, o->iio, o->buffer, &o->row, &o->rows, &o->skipped, status))
      return status->error;
    m->diff = 1;
  }
  return 0;
}

// One node of the tree: the winner of children l and r (r may be -1).
int node(dl_merge* m, int l, int r, char ldiff, char rdiff, char* ndiff, int* winner,
         dl_status_t* status) {
  bool intersect = m->type == 'I';
  dl_merge_segment* a = m->segments[l];
  if (r < 0) {
    *winner = l;
    *ndiff = ldiff;
    return 0;
  }
  dl_merge_segment* b = m->segments[r];
  int d = 0;
  if (a->empty || b->empty) {
    // INTERSECT: an exhausted input ends it, so it wins; UNION: it loses.
    if (intersect) *winner = a->empty ? l : r;
    else *winner = b->empty ? l : r;
    d = 1;
  } else {
    d = dl_merge_compare(m, a, a->data, b, b->data);
    if (dl_merge_check_interrupt(m, status)) return status->error;
    *winner = d > 0 ? r : l;
  }
  char nd = static_cast<char>(d != 0);
  if (ldiff) nd = ldiff;
  else if (rdiff) nd = rdiff;
  *ndiff = nd;
  return 0;
}

int fill_level(dl_merge* m, int k, dl_status_t* status) {
  dl_merge_level* below = &m->levels[k - 1];
  dl_merge_level* lv = &m->levels[k];
  for (int i = 0; i < lv->num_cmps; ++i) {
    int li = 2 * i, ri = 2 * i + 1;
    int l = below->cmps[li];
    int r = ri < below->num_cmps ? below->cmps[ri] : -1;
    char ld = below->diffs ? below->diffs[li] : 0;
    char rd = (below->diffs && r >= 0) ? below->diffs[ri] : 0;
    char nd = 0;
    int w = 0;
    if (node(m, l, r, ld, rd, &nd, &w, status)) return status->error;
    lv->cmps[i] = w;
    if (lv->diffs) lv->diffs[i] = nd;
  }
  return 0;
}

int replay(dl_merge* m, int pos, dl_status_t* status) {
  for (int k = 1; k < m->num_levels; ++k) {
    dl_merge_level* below = &m->levels[k - 1];
    dl_merge_level* lv = &m->levels[k];
    int p = pos - pos % 2;
    int l = below->cmps[p];
    int r = p + 1 < below->num_cmps ? below->cmps[p + 1] : -1;
    char ld = below->diffs ? below->diffs[p] : 0;
    char rd = (below->diffs && r >= 0) ? below->diffs[p + 1] : 0;
    char nd = 0;
    int w = 0;
    if (node(m, l, r, ld, rd, &nd, &w, status)) return status->error;
    lv->cmps[p / 2] = w;
    if (lv->diffs) lv->diffs[p / 2] = nd;
    pos = p / 2;
  }
  return 0;
}

int union_intersect(dl_merge* m, Out* o, uint64_t num_rows, dl_status_t* status) {
  bool intersect = m->type == 'I';
  int n = dl_merge_num_segments(m);
  while (o->rows < num_rows) {
    if (m->seg == -1 || (intersect && m->diff == 0)) {
      if (read_all_segments(m, status)) return status->error;
      for (int i = 0; i < n; ++i) {
        m->levels[0].cmps[i] = i;
        if (m->levels[0].diffs) m->levels[0].diffs[i] = 0;
      }
      for (int k = 1; k < m->num_levels; ++k)
        if (fill_level(m, k, status)) return status->error;
    } else {
      if (dl_merge_input_row(m, m->segments[m->seg], status)) return status->error;
      if (replay(m, m->seg, status)) return status->error;
    }
    dl_merge_level* top = &m->levels[m->num_levels - 1];
    m->seg = top->cmps[0];
    dl_merge_segment* w = m->segments[m->seg];
    if (w->empty) {
      m->seg = -1;
      m->sm.empty = 1;
      return 0;
    }
    if (intersect) {
      m->diff = static_cast<signed char>(top->diffs[0]);
      if (m->diff != 0) continue;
    }
    if (dl_merge_output_row(m, w, o->iio, o->buffer, &o->row, &o->rows, &o->skipped, status))
      return status->error;
  }
  return 0;
}

int except(dl_merge* m, Out* o, uint64_t num_rows, dl_status_t* status) {
  dl_merge_segment* a = m->segments[0];
  dl_merge_segment* b = m->segments[1];
  while (o->rows < num_rows) {
    if (m->diff <= 0 && dl_merge_input_row(m, a, status)) return status->error;
    if (m->diff >= 0 && dl_merge_input_row(m, b, status)) return status->error;
    if (a->empty) {
      m->sm.empty = 1;
      return 0;
    }
    if (b->empty) {
      m->diff = -1;
    } else {
      m->diff = static_cast<signed char>(dl_merge_compare(m, a, a->data, b, b->data));
      if (dl_merge_check_interrupt(m, status)) return status->error;
    }
    if (m->diff == 0) {
      if (m->sm.all) continue;
      // DISTINCT: pass over a's rows of this key.
      while (m->diff == 0) {
        if (dl_merge_input_row(m, a, status)) return status->error;
        if (a->empty) {
          m->sm.empty = 1;
          return 0;
        }
        m->diff = static_cast<signed char>(dl_merge_compare(m, a, a->data, b, b->data));
        if (dl_merge_check_interrupt(m, status)) return status->error;
      }
      // a's row now differs from b's: compare afresh at the next step
      // without reading a again.
      if (m->diff < 0) {
        if (dl_merge_output_row(m, a, o->iio, o->buffer, &o->row, &o->rows, &o->skipped,
                                status))
          return status->error;
        continue;
      }
      // a passed b: advance b only.
      continue;
    }
    if (m->diff < 0 &&
        dl_merge_output_row(m, a, o->iio, o->buffer, &o->row, &o->rows, &o->skipped, status))
      return status->error;
  }
  return 0;
}

}  // namespace

int dl_merge_output_rows(dl_merge* m, dl_sm_iio* iio, uint64_t num_rows, dl_status_t* status) {
  const char* routine = "dl_merge_output_rows";
  status->clear();
  status->count = 0;
  status->data64[3] = 0;
  Out o{iio, nullptr, nullptr, 0, 0};
  if (iio->type == DL_SM_IO_BUFFER) o.buffer = &iio->io.buffer;
  else if (iio->type != DL_SM_IO_POINTER && iio->buffer.buffer) o.buffer = &iio->buffer;
  clock_restart(&m->bmerge_clock);
  int rc = 0;
  if (m->type == 'J') {
    rc = dl_merge_join_rows(m, iio, o.buffer, num_rows, &o.row, &o.rows, status);
  } else if (m->type == 'E') {
    rc = except(m, &o, num_rows, status);
  } else if (m->type == 'U' && m->sm.all && dl_merge_num_segments(m) > 0 &&
             m->segments[0]->tbls->num_keys == 0) {
    rc = concatenate(m, &o, num_rows, status);
  } else {
    rc = union_intersect(m, &o, num_rows, status);
  }
  clock_stop_into(&m->bmerge_clock, &m->bmerge_elapsed);
  if (rc) {
    // The rows chosen before the failure were not written: none delivered.
    status->count = 0;
    return rc;
  }
  if (o.rows > 0 && iio->type != DL_SM_IO_BUFFER) {
    char* from = (o.buffer && iio->type != DL_SM_IO_POINTER) ? o.buffer->buffer : o.row;
    rc = dl_sm_output_iio(iio, from, o.rows, status);
    if (!rc && Dl_sm_debug[DL_SM_DEBUG_WRITE].ctrlblks) {
      dl_trace_msg("   %s: output to type: %s", routine, dl_sm_io_token(iio->type));
      if (iio->null_indicators) dl_sm_debug_nis(iio, o.rows, const_cast<char*>(routine));
      if (from)
        dl_trace_buffer("", from,
                        static_cast<size_t>(o.rows) * static_cast<size_t>(m->out_tbl->total_reclen));
    }
    if (rc) return rc;
  }
  iio->buffer.used = iio->buffer.offset = 0;
  status->count = o.rows;
  status->data64[3] = static_cast<int64_t>(o.skipped);
  if (o.rows < num_rows) {
    status->warn = DL_RAND_EXHAUSTED;
    dl_status_stamp(status, __FILE__, routine, __LINE__);
  }
  return 0;
}

// ------------------------------------------------------------ tree

int dl_merge_init_tree(dl_merge* m, dl_status_t* status) {
  const char* routine = "dl_merge_init";
  int n = dl_merge_num_segments(m);
  dl_sm* sm = &m->sm;
  // ceil(log2 n) + 1 in integers: a floating-point logarithm can land just
  // above a whole number and add a level.
  int levels = 1;
  for (int width = n; width > 1; width = (width + 1) / 2) ++levels;
  int cmps = 0;
  for (int width = n, k = 0; k < levels; ++k, width = (width + 1) / 2) cmps += width;
  m->num_levels = levels;
  m->num_cmps = cmps;
  size_t lbytes = sizeof(dl_merge_level) * static_cast<size_t>(levels);
  m->levels = static_cast<dl_merge_level*>(dl_mem_icalloc(sm->mem_handle, 1, lbytes, 16, __FILE__, __LINE__));
  if (!m->levels) {
    dl_status_nomem(status, "m->levels", lbytes, __FILE__, routine, __LINE__);
    return status->error;
  }
  size_t cbytes = sizeof(int) * static_cast<size_t>(cmps);
  m->cmps_array = static_cast<int*>(dl_mem_icalloc(sm->mem_handle, 1, cbytes, 16, __FILE__, __LINE__));
  if (!m->cmps_array) {
    dl_status_nomem(status, "m->cmps_array", cbytes, __FILE__, routine, __LINE__);
    return status->error;
  }
  if (m->type == 'I') {
    m->diffs_array = static_cast<char*>(dl_mem_icalloc(sm->mem_handle, 1, static_cast<size_t>(cmps), 16, __FILE__, __LINE__));
    if (!m->diffs_array) {
      dl_status_nomem(status, "m->diffs_array", static_cast<size_t>(cmps), __FILE__, routine,
                      __LINE__);
      return status->error;
    }
  }
  int at = 0;
  for (int k = 0, width = n; k < levels; ++k, width = (width + 1) / 2) {
    m->levels[k].num_cmps = width;
    m->levels[k].cmps = m->cmps_array + at;
    m->levels[k].diffs = m->diffs_array ? m->diffs_array + at : nullptr;
    at += width;
  }
  for (int i = 0; i < n; ++i) m->levels[0].cmps[i] = i;
  if (Dl_sm_progress_fd && n > 0 && m->segments[0]->tbls->num_keys > 0) {
    char ts[DL_SM_TIMESTAMP_SIZE];
    dl_sm_progress("%s: M%02d: Bmerge will require %d compares per row\n", dl_sm_timestamp(ts),
                   m->handle, m->num_levels);
  }
  return 0;
}

namespace {

// First read: tree, descriptors, state 'O'.
int first_read(dl_merge* m, dl_status_t* status) {
  dl_sm* sm = &m->sm;
  m->seg = -1;
  m->join = -1;
  m->loj_join = -1;
  m->diff = 0;
  m->last_segment = nullptr;
  int n = dl_merge_num_segments(m);
  if (n > 0) {
    if (sm->for_join) dl_merge_clear_bookmarks(m);
    if ((m->type == 'U' || m->type == 'I') && dl_merge_init_tree(m, status)) return status->error;
    for (int s = 0; s < n; ++s) {
      dl_merge_segment* seg = m->segments[s];
      if (dl_sm_open_iio(&seg->iio, status)) return status->error;
      if (!(seg->tbls->in_copy && seg->tbls->in_copy->use_memcpy) &&
          dl_sm_buffer_iio(&seg->iio, sm->mem_handle, status))
        return status->error;
    }
  }
  sm->state = 'O';
  return 0;
}

uint64_t rows_expected(const dl_merge* m) {
  const dl_sm* sm = &m->sm;
  // A join can hand out more rows than it takes in: no bound from the counts.
  if (m->type == 'J') return DL_SM_IO_ALL_ROWS;
  uint64_t done = sm->num_rows_output + sm->num_rows_skipped;
  return done >= sm->num_rows_input ? 0 : sm->num_rows_input - done;
}

bool counts_reached(const dl_merge* m) {
  const dl_sm* sm = &m->sm;
  return m->type != 'J' && !m->rows_unknown &&
         sm->num_rows_output + sm->num_rows_skipped >= sm->num_rows_input;
}

void progress(dl_merge* m) {
  dl_sm* sm = &m->sm;
  char ts[DL_SM_TIMESTAMP_SIZE], a[32], b[DL_FMT_ABBR_SIZE], c[32];
  char t1[64], t2[64], t3[64], t4[64];
  uint64_t rows = sm->num_rows_output + sm->num_rows_skipped;
  dl_clock_stop(&sm->cumulative_clock);
  sm->cumulative_elapsed += seconds_of(&sm->cumulative_clock);
  clock_restart(&sm->cumulative_clock);
  dl_sm_progress("%s: M%02d: Merge %s, %s rows, %s, %s compares\n", dl_sm_timestamp(ts),
                 m->handle, sm->empty ? "finished" : "progress", dl_fmt_uint64_r(rows, a),
                 dl_fmt_bytes_r(static_cast<off64_t>(rows * m->out_tbl->total_reclen), '*', 1, b),
                 dl_fmt_uint64_r(sm->num_compares, c));
  dl_sm_progress("%s:      Cumulative: %s, IO: %s, Bmerge: %s, Extra: %s\n", ts,
                 dl_fmt_seconds(sm->cumulative_elapsed, "", t1),
                 dl_fmt_seconds(sm->output_elapsed - m->bmerge_elapsed + sm->input_elapsed, "", t2),
                 dl_fmt_seconds(m->bmerge_elapsed - sm->input_elapsed, "", t3),
                 dl_fmt_seconds(sm->cumulative_elapsed - sm->output_elapsed, "", t4));
  if (rows) {
    double per = static_cast<double>(sm->num_compares) / static_cast<double>(rows);
    bool few = rows < 10000;
    double f = few ? 1.0 : 10000.0 / static_cast<double>(rows);
    char r[32];
    dl_sm_progress("%s:      Bmerge: %g compares per row, %s (%s cumulative) per %s rows\n", ts,
                   per, dl_fmt_seconds(m->bmerge_elapsed * f, "", t1),
                   dl_fmt_seconds(sm->cumulative_elapsed * f, "", t2),
                   few ? dl_fmt_uint64_r(rows, r) : "10000");
  }
}

}  // namespace

int dl_merge_skip(dl_merge* m, uint64_t num_rows, dl_status_t* status) {
  status->clear();
  status->count = 0;
  status->data64[3] = 0;
  dl_sm* sm = &m->sm;
  if (sm->empty) return 0;
  uint64_t expected = rows_expected(m);
  uint64_t n = num_rows < expected ? num_rows : expected;
  if (n == 0) return 0;
  dl_sm_io io{};
  io.type = DL_SM_IO_DISCARD;
  io.num_rows = n;
  dl_sm_iio iio{};
  if (dl_sm_io_to_iio(&io, &iio, sm, 'O', m->out_tbl, nullptr, static_cast<uint32_t>(m->out_size),
                      status))
    return status->error;
  int rc = dl_merge_output_rows(m, &iio, n, status);
  uint64_t passed = status->count + static_cast<uint64_t>(status->data64[3]);
  int warn = status->warn;
  if (rc) return rc;
  status->count = 0;
  status->data64[3] = static_cast<int64_t>(passed);
  status->warn = warn;
  sm->num_rows_skipped += passed;
  if (counts_reached(m)) sm->empty = 1;
  return 0;
}

// ------------------------------------------------------------ read

int dl_merge_read(int handle, dl_sm_io* io, dl_status_t* status) {
  const char* routine = "dl_merge_read";
  status->clear();
  const dl_sm_debug_t& dr = Dl_sm_debug[DL_SM_DEBUG_READ];
  if (dr.parms) dl_trace_msg("-> %s: [%d] [] []", routine, handle);
  dl_merge* m = nullptr;
  if (dl_merge_get_handle(handle, &m, routine, status)) {
    if (dr.parms || dr.exceptions)
      dl_trace_msg("<-*%s: [%d] [] [%d %d %d %lu %s]", routine, handle, status->error,
                   status->warn, status->info, 0UL, status->buffer);
    return status->error;
  }
  dl_sm* sm = &m->sm;
  clock_restart(&sm->cumulative_clock);
  // An interrupt ends the read that met it; the next read starts afresh.
  sm->interrupt_status = 0;
  dl_sm_iio iio{};
  bool opened = false;
  uint64_t delivered = 0, skipped = 0, chunk = 0;
  bool was_empty = false, ended = false;
  int rc = 0;
  if (!io) {
    rc = dl_status_null_arg(status, "io", routine, __FILE__, __LINE__);
  } else if (io->type == DL_SM_IO_POINTER && m->type == 'J') {
    rc = DL_FAIL(status, DL_SM_BAD_ARGUMENT);
    dl_status_text(status->buffer, "JOIN MERGE not allowed for POINTER type");
  } else if (io->type == DL_SM_IO_POINTER && !m->out_use_memcpy) {
    rc = DL_FAIL(status, DL_SM_BAD_ARGUMENT);
    dl_status_text(status->buffer, "Data conversions not allowed for POINTER type");
  }
  if (!rc && sm->state == 'I') rc = first_read(m, status);
  if (!rc) {
    rc = dl_sm_io_to_iio(io, &iio, sm, 'O', m->out_tbl, nullptr,
                         static_cast<uint32_t>(m->out_size), status);
    if (!rc) rc = dl_sm_open_iio(&iio, status);
    opened = !rc;
    if (!rc && !(m->out_use_memcpy && io->num_rows == 1))
      rc = dl_sm_buffer_iio(&iio, DL_MEM_DATA_HANDLE, status);
  }
  if (!rc && iio.skip_value) {
    clock_restart(&sm->io_clock);
    rc = dl_merge_skip(m, iio.skip_value, status);
    clock_stop_into(&sm->io_clock, &sm->output_elapsed);
    if (!rc) {
      skipped = static_cast<uint64_t>(status->data64[3]);
      status->warn = 0;
    }
  }
  uint64_t wanted = iio.num_rows;
  // A join can hand out more rows than its inputs hold: "all rows" stays
  // unbounded instead of the input count less the rows delivered.
  if (!rc && m->type == 'J' && io->num_rows == DL_SM_IO_ALL_ROWS && iio.type != DL_SM_IO_BUFFER)
    wanted = DL_SM_IO_ALL_ROWS;
  if (!rc) {
    was_empty = sm->empty != 0;
    if (!sm->empty) {
      uint64_t expected = rows_expected(m);
      chunk = iio.rows_per_io < expected ? iio.rows_per_io : expected;
      clock_restart(&sm->io_clock);
      while (!rc && !ended && !sm->empty && delivered < wanted && chunk > 0) {
        uint64_t n = wanted - delivered < chunk ? wanted - delivered : chunk;
        rc = dl_merge_output_rows(m, &iio, n, status);
        delivered += status->count;
        sm->num_rows_output += status->count;
        if (!rc) {
          skipped += static_cast<uint64_t>(status->data64[3]);
          sm->num_rows_skipped += static_cast<uint64_t>(status->data64[3]);
          if (status->warn == DL_RAND_EXHAUSTED) {
            status->warn = 0;
            ended = true;
          } else if (iio.result_limiter == DL_SM_EVERY_TOKEN && iio.n_value > 1) {
            rc = dl_merge_skip(m, iio.n_value - 1, status);
            if (!rc) {
              skipped += static_cast<uint64_t>(status->data64[3]);
              if (status->warn == DL_RAND_EXHAUSTED) {
                status->warn = 0;
                ended = true;
              }
            }
          }
        }
        if (!rc && counts_reached(m)) sm->empty = 1;
      }
      clock_stop_into(&sm->io_clock, &sm->output_elapsed);
    }
  }
  if (!rc && (was_empty || sm->empty) && sm->for_join) dl_merge_new_key(m, 0, 0);
  if (!rc && Dl_sm_progress_fd && chunk > 0 &&
      (sm->empty || (sm->num_rows_output + sm->num_rows_skipped) % 1000000 == 0))
    progress(m);
  if (!rc) {
    uint64_t bytes = delivered * static_cast<uint64_t>(m->out_tbl->total_reclen);
    if (bytes > 4294967295ULL) {
      rc = DL_FAIL(status, DL_VALUE_OVER_LIMIT);
      dl_status_text(status->msgs[0], "merge read");
      status->data64[0] = 4294967295LL;
      status->data64[1] = static_cast<int64_t>(bytes);
    } else {
      status->count = delivered;
      status->bufflen = static_cast<uint32_t>(bytes);
      status->data64[3] = static_cast<int64_t>(skipped);
      status->data[1] = sm->empty;
      if (!m->rows_unknown) status->data64[1] = static_cast<int64_t>(sm->num_rows_input);
      if (io->num_rows == DL_SM_IO_ALL_ROWS || (delivered < wanted && delivered > 0)) {
        status->warn = DL_RAND_EXHAUSTED;
        dl_status_stamp(status, __FILE__, routine, __LINE__);
      } else if (delivered < wanted) {
        rc = DL_FAIL(status, DL_RAND_EXHAUSTED);
        status->count = 0;
        status->data[1] = sm->empty;
        status->data64[3] = static_cast<int64_t>(skipped);
      }
    }
  }
  if (Dl_sm_debug[DL_SM_DEBUG_READ].debug) {
    char a[32], b[32], c[32], d[32];
    dl_trace_msg("   %s: Handle:         %d m->seg %d", routine, handle, m->seg);
    dl_trace_msg("   %s: Rows Out:       %s", routine, dl_fmt_uint64_r(delivered, a));
    dl_trace_msg("   %s: Total Rows Out: %s", routine, dl_fmt_uint64_r(sm->num_rows_output, b));
    if (skipped || sm->num_rows_skipped) {
      dl_trace_msg("   %s: Skipped:        %s", routine, dl_fmt_uint64_r(skipped, c));
      dl_trace_msg("   %s: Total Skipped: %s", routine, dl_fmt_uint64_r(sm->num_rows_skipped, d));
    }
  }
  if (io && (opened || iio.type)) {
    if (rc) {
      dl::Status scratch(0);
      dl_sm_close_iio(&iio, &scratch);
    } else {
      dl::Status keep(*status);
      if (dl_sm_close_iio(&iio, status)) {
        rc = status->error;
      } else {
        *status = keep;
      }
    }
  }
  dl_clock_stop(&sm->cumulative_clock);
  sm->cumulative_elapsed += seconds_of(&sm->cumulative_clock);
  dl_clock_reset(&sm->cumulative_clock);
  if (dr.parms || (dr.exceptions && status->error))
    dl_trace_msg("<-%c%s: [%d] [] [%d %d %d %lu %s]", status->error ? '*' : ' ', routine, handle,
                 status->error, status->warn, status->info,
                 static_cast<unsigned long>(status->count), status->buffer);
  return status->error;
}
