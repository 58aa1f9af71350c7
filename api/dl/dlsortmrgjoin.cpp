// Merge engine: the merge join (inner and left outer joins of sorted inputs
// chained by join records, many to many) and the key bookmarks through which
// a merge opened with FOR_JOIN lets its consumer read a key's rows again.

#include <cstring>

#include "dlerror.h"
#include "dlsort.h"
#include "dltrace.h"
#include "dlutstr.h"

namespace {

bool debug_on(int group) { return Dl_sm_debug[group].debug != 0; }

// Reading the next row of a segment changes the relation between its row and
// the rows of the segments joined to its right: those flags no longer hold,
// and a padding with nulls made for the old row (and the paddings that
// followed from it further right) ends with it.
void right_partners_moved(dl_merge* m, dl_merge_segment* s, int depth = 0) {
  int nj = dl_merge_num_joins(m);
  if (depth > nj) return;
  for (int k = 0; k < nj; ++k) {
    dl_merge_ijoin* jk = m->joins[k];
    if (jk->left != s) continue;
    jk->right->cur_eq_left = 0;
    jk->right->prev_eq_left = 0;
    if (jk->right->jstate) {
      jk->right->jstate = 0;
      right_partners_moved(m, jk->right, depth + 1);
    }
  }
}

int advance(dl_merge* m, dl_merge_segment* s, dl_status_t* status) {
  right_partners_moved(m, s);
  return dl_merge_input_row(m, s, status);
}

// A segment moves on as the left side of a join. Its own relation to its left
// partner (it may be the right side of another join) moves with it: the row
// it leaves becomes the previous row.
int advance_left(dl_merge* m, dl_merge_segment* s, dl_status_t* status) {
  s->prev_eq_left = s->cur_eq_left;
  s->cur_eq_left = 0;
  return advance(m, s, status);
}

void clear_key_matched(dl_merge* m, const dl_merge_segment* left) {
  int nj = dl_merge_num_joins(m);
  for (int k = 0; k < nj; ++k)
    if (m->joins[k]->left == left) m->joins[k]->key_matched = 0;
}

void join_done(dl_merge* m) {
  m->join = -1;
  m->sm.empty = 1;
}

// Phase A, step 5: the left row is smaller and moves on; a repeated left key
// sends the right sides of this and the later joins back to their groups.
int left_smaller(dl_merge* m, int j, dl_status_t* status) {
  int last = dl_merge_num_joins(m) - 1;
  dl_merge_ijoin* jj = m->joins[j];
  dl_merge_segment* l = jj->left;
  dl_merge_segment* r = jj->right;
  r->cur_eq_left = r->prev_eq_left = 0;
  l->cur_eq_right = l->prev_eq_right = l->cur_eq_prev = 0;
  if (advance_left(m, l, status)) return status->error;
  r->jstate = 0;
  clear_key_matched(m, l);
  if (l->key_row != -1 && !l->empty && !l->tbls->uniquekey) {
    int d = dl_merge_compare(m, l, l->data, l, l->last_data);
    if (dl_merge_check_interrupt(m, status)) return status->error;
    if (d == 0) {
      l->cur_eq_prev = 1;
      for (int k = j; k <= last; ++k) {
        dl_merge_ijoin* jk = m->joins[k];
        dl_merge_segment* rk = jk->right;
        if (rk->key_row < 0) continue;
        rk->cur_eq_left = rk->prev_eq_left;
        jk->left->cur_eq_right = rk->prev_eq_left;
        rk->prev_eq_left = rk->cur_eq_prev = rk->jstate = 0;
        if (dl_merge_prev_key(m, rk, static_cast<uint64_t>(rk->key_row), status))
          return status->error;
        if (dl_merge_input_row(m, rk, status)) return status->error;
      }
    }
  }
  if (j > 0) m->join = j - 1;
  return 0;
}

// Phase A: move. A padding that ends here was never handed out: it no longer
// counts as started (*padding_started).
int join_move(dl_merge* m, bool* padding_started, dl_status_t* status) {
  int last = dl_merge_num_joins(m) - 1;
  if (m->join == -1) {
    int n = dl_merge_num_segments(m);
    for (int s = 0; s < n; ++s)
      if (dl_merge_input_row(m, m->segments[s], status)) return status->error;
    m->join = 0;
    return 0;
  }
  int j = m->join;
  dl_merge_ijoin* jj = m->joins[j];
  dl_merge_segment* l = jj->left;
  dl_merge_segment* r = jj->right;
  if (l->jstate == 1) {
    if (m->diff != 0 || j == last) {
      int jp = m->loj_join;
      if (jp < 0 || jp > last) {
        // The padding began where a padded right side has a real left row.
        jp = j;
        for (int k = 0; k <= last; ++k)
          if (m->joins[k]->right->jstate == 1 && m->joins[k]->left->jstate != 1) {
            jp = k;
            break;
          }
      }
      m->loj_join = -1;
      m->join = jp;
      *padding_started = false;
      dl_merge_segment* lp = m->joins[jp]->left;
      dl_merge_segment* rp = m->joins[jp]->right;
      rp->cur_eq_left = rp->prev_eq_left = 0;
      lp->cur_eq_right = lp->prev_eq_right = lp->cur_eq_prev = 0;
      if (advance_left(m, lp, status)) return status->error;
      rp->jstate = 0;
      clear_key_matched(m, lp);
    } else {
      m->join = j + 1;
    }
    return 0;
  }
  if (m->diff == 0) {
    if (j != last) {
      m->join = j + 1;
      return 0;
    }
    r->prev_eq_left = 1;
    r->cur_eq_prev = r->cur_eq_left = 0;
    l->cur_eq_right = l->prev_eq_right = 0;
    // The right row moves on; its later partners see a new row.
    right_partners_moved(m, r);
    return dl_merge_input_row(m, r, status);
  }
  if (m->diff > 0) {
    r->prev_eq_left = 0;
    r->cur_eq_prev = r->cur_eq_left = 0;
    l->cur_eq_right = l->prev_eq_right = 0;
    return advance(m, r, status);
  }
  return left_smaller(m, j, status);
}

// Phase B: compare at join j. Returns 1 when the join is done.
int join_compare(dl_merge* m, dl_status_t* status, int* done) {
  *done = 0;
  dl_merge_ijoin* jj = m->joins[m->join];
  dl_merge_segment* l = jj->left;
  dl_merge_segment* r = jj->right;
  if (l->jstate == 1) {
    if (jj->type == 'L') {
      r->jstate = 1;
      m->diff = 0;
    } else {
      m->diff = 1;
    }
    return 0;
  }
  if (l->empty) {
    join_done(m);
    *done = 1;
    return 0;
  }
  if (!r->empty) {
    if (r->cur_eq_left) {
      m->diff = 0;
    } else {
      m->diff = static_cast<signed char>(dl_merge_compare(m, l, l->data, r, r->data));
      if (dl_merge_check_interrupt(m, status)) return status->error;
    }
    if (m->diff == 0) jj->key_matched = 1;
    return 0;
  }
  if (jj->type == 'L' || r->prev_eq_left) {
    m->diff = -1;
    return 0;
  }
  // An exhausted right side that kept no key group is never read again: no
  // left row can meet a right row any more.
  int d = 1;
  if (r->key_row >= 0) {
    d = dl_merge_compare(m, l, l->data, r, r->last_data);
    if (dl_merge_check_interrupt(m, status)) return status->error;
  }
  if (d > 0) {
    join_done(m);
    *done = 1;
    return 0;
  }
  m->diff = -1;
  return 0;
}

// Puts the current rows of all segments (nulls for padded ones) into one
// output row and keeps the key groups.
int hand_out(dl_merge* m, dl_sm_iio* iio, dl_sm_buffer* buffer, char** row, uint64_t* rows,
             dl_status_t* status) {
  int n = dl_merge_num_segments(m);
  dl_clock_stop(&m->bmerge_clock);
  if (buffer) {
    uint64_t ni = iio->ni_row;
    for (int s = 0; s < n; ++s) {
      dl_merge_segment* seg = m->segments[s];
      iio->ni_row = ni;
      if (dl_merge_copy_out(m, seg, iio, buffer, s, seg->jstate == 1 ? 1 : 0, status)) {
        dl_clock_start(&m->bmerge_clock);
        return status->error;
      }
    }
    iio->ni_row = ni + 1;
    *row = buffer->buffer + buffer->used;
    buffer->used += static_cast<size_t>(m->out_tbl->total_reclen);
    buffer->offset += static_cast<size_t>(m->out_tbl->total_reclen);
  }
  dl_clock_start(&m->bmerge_clock);
  ++*rows;
  for (int s = 0; s < n; ++s) {
    dl_merge_segment* seg = m->segments[s];
    if (seg->jstate == 1 || seg->empty) continue;
    int64_t here = static_cast<int64_t>(seg->cur_row) - 1;
    if (seg->key_row >= 0 && seg->key_row == here) continue;
    size_t reclen = static_cast<size_t>(seg->tbls->int_tbl->total_reclen);
    if (!seg->left_only) {
      if (seg->tbls->uniquekey || !seg->cur_eq_prev) {
        std::memcpy(seg->last_data, seg->data, reclen);
        seg->key_row = here;
      }
    } else if (!seg->tbls->uniquekey && !seg->cur_eq_prev) {
      std::memcpy(seg->last_data, seg->data, reclen);
      seg->key_row = 0;
    }
  }
  return 0;
}

}  // namespace

int dl_merge_join_rows(dl_merge* m, dl_sm_iio* iio, dl_sm_buffer* buffer, uint64_t num_rows,
                       char** row, uint64_t* rows, dl_status_t* status) {
  int last = dl_merge_num_joins(m) - 1;
  bool padding_started = false;
  while (*rows < num_rows) {
    if (join_move(m, &padding_started, status)) return status->error;
    if (dl_merge_check_interrupt(m, status)) return status->error;
    int done = 0;
    if (join_compare(m, status, &done)) return status->error;
    if (dl_merge_check_interrupt(m, status)) return status->error;
    if (done) return 0;
    int j = m->join;
    dl_merge_ijoin* jj = m->joins[j];
    dl_merge_segment* l = jj->left;
    dl_merge_segment* r = jj->right;
    if (m->diff == 0) {
      if (r->prev_eq_left) r->cur_eq_prev = 1;
      r->cur_eq_left = 1;
      l->cur_eq_right = 1;
      if (j == last) {
        if (padding_started) m->diff = -1;
        if (hand_out(m, iio, buffer, row, rows, status)) return status->error;
        padding_started = false;
      }
      continue;
    }
    r->cur_eq_left = 0;
    l->cur_eq_right = 0;
    if (m->diff < 0 && jj->type == 'L' && !jj->key_matched && r->jstate != 1) {
      r->jstate = 1;
      padding_started = true;
      m->loj_join = j;
      m->diff = 0;
      if (j == last) {
        m->diff = -1;
        if (hand_out(m, iio, buffer, row, rows, status)) return status->error;
        padding_started = false;
      }
    }
  }
  return 0;
}

// ------------------------------------------------------------ key bookmarks

void dl_merge_new_key(dl_merge* m, uint64_t rows, uint64_t skipped) {
  const char* routine = "dl_merge_new_key";
  dl_sm* sm = &m->sm;
  int n = dl_merge_num_segments(m);
  bool debug = debug_on(DL_SM_DEBUG_GLOBAL);
  if (debug) {
    char a[32], b[32];
    dl_trace_msg("   %s: handle: %d, rows: %s, skipped: %s", routine, m->handle,
                 dl_fmt_uint64_r(rows, a), dl_fmt_uint64_r(skipped, b));
    dl_sm_trace_bookmarks(sm, "BEG", routine);
    for (int s = 0; s < n; ++s)
      dl_sm_trace_segment_bookmarks(&m->segments[s]->bookmarks, s, m->segments[s]->cur_row,
                                    "BEG", routine);
  }
  uint64_t pos = rows + skipped + sm->num_rows_skipped + sm->num_rows_output;
  if (!sm->baseline.valid) sm->baseline.row = pos;
  if (sm->cur_key.row <= sm->baseline.row) {
    for (int s = 0; s < n; ++s) m->segments[s]->bookmarks.prev_key = m->segments[s]->bookmarks.cur_key;
    sm->prev_key = sm->cur_key;
    sm->cur_key.num_rows_output = sm->cur_key.num_rows_skipped = 0;
  }
  sm->cur_key.row = (sm->empty && pos != 0) ? pos - 1 : pos;
  sm->cur_key.valid = 1;
  uint64_t sum = 0;
  for (int s = 0; s < n; ++s) {
    dl_merge_segment* seg = m->segments[s];
    uint64_t r = seg->empty ? seg->cur_row : (seg->cur_row ? seg->cur_row - 1 : 0);
    seg->bookmarks.cur_key = r;
    sum += r;
  }
  if (debug) {
    dl_sm_trace_bookmarks(sm, "END", routine);
    for (int s = 0; s < n; ++s)
      dl_sm_trace_segment_bookmarks(&m->segments[s]->bookmarks, s, m->segments[s]->cur_row,
                                    "END", routine);
    if (sm->cur_key.row != sum) {
      char a[32], b[32];
      dl_trace_msg("  %s: WARNING: sm->cur_key.row: %s, segment_rows: %s", routine,
                   dl_fmt_uint64_r(sm->cur_key.row, a), dl_fmt_uint64_r(sum, b));
    }
  }
}

int dl_merge_prev_key(dl_merge* m, dl_merge_segment* segment, uint64_t row, dl_status_t* status) {
  const char* routine = "dl_merge_prev_key";
  status->clear();
  if (debug_on(DL_SM_DEBUG_GLOBAL)) {
    char a[32], b[32];
    dl_trace_msg("   %s: handle: %d, type: %s, scur[%d]: %s, prev_row: %s", routine, m->handle,
                 dl_sm_io_token(segment->iio.type), segment->number,
                 dl_fmt_uint64_r(segment->cur_row, a), dl_fmt_uint64_r(row, b));
  }
  dl_sm_buffer* b = &segment->buffer;
  size_t reclen = static_cast<size_t>(segment->tbls->int_tbl->total_reclen);
  bool in_buffer = false;
  if (b->buffer && row <= segment->cur_row) {
    uint64_t back = (segment->cur_row - row) * reclen;
    in_buffer = back <= b->offset && b->offset - back + reclen <= b->used;
    if (in_buffer) b->offset -= static_cast<size_t>(back);
  }
  if (!in_buffer) {
    if (dl_sm_seek_prev_key_iio(&segment->iio, row, status)) return status->error;
    if (b->buffer) {
      b->used = b->offset = 0;
      b->num_rows = 0;
    }
  }
  segment->cur_row = row;
  segment->empty = 0;
  return 0;
}

int dl_merge_bookmark(int handle, char action, uint64_t row, dl_status_t* status) {
  const char* routine = "dl_merge_bookmark";
  status->clear();
  dl_merge* m = nullptr;
  if (dl_merge_get_handle(handle, &m, routine, status)) return status->error;
  dl_sm* sm = &m->sm;
  if (!sm->for_join) {
    DL_FAIL(status, DL_SM_CANNOT);
    dl_status_text(status->buffer, "Can't bookmark because FOR_JOIN not specified");
    return status->error;
  }
  bool debug = debug_on(DL_SM_DEBUG_GLOBAL);
  bool ctrl = Dl_sm_debug[DL_SM_DEBUG_GLOBAL].ctrlblks != 0;
  char a[32], b[32];
  int n = dl_merge_num_segments(m);
  switch (action) {
    case 'B':
      sm->baseline.valid = 1;
      sm->baseline.row = sm->num_rows_skipped + sm->num_rows_output;
      sm->baseline.num_rows_output = sm->baseline.num_rows_skipped = 0;
      if (debug)
        dl_trace_msg("   %s: type: BASELINE, handle: %d, base: %s", routine, handle,
                     dl_fmt_uint64_r(sm->baseline.row, a));
      status->count = 0;
      status->data64[3] = 0;
      status->data[1] = sm->empty;
      return 0;
    case 'N':
      dl_merge_new_key(m, 0, 0);
      return 0;
    case 'P':
      break;
    default:
      return 0;
  }
  if (debug) {
    dl_trace_msg("   %s: type: PREVKEY, handle: %d, row: %s", routine, handle,
                 dl_fmt_uint64_r(row, a));
    dl_sm_trace_bookmarks(sm, "BEG", routine);
  }
  int64_t bad_diff = 0;
  if (row != sm->prev_key.row) {
    bad_diff = static_cast<int64_t>(sm->prev_key.row - row);
    if (ctrl) {
      char c[32];
      dl_trace_msg("   %s: WARNING: row != sm->prev_key.row handle %d", routine, handle);
      dl_trace_msg("   %s:               row %s", routine, dl_fmt_uint64_r(row, a));
      dl_trace_msg("   %s:  sm->prev_key.row %s", routine, dl_fmt_uint64_r(sm->prev_key.row, b));
      dl_trace_msg("   %s:          bad_diff %s", routine,
                   dl_fmt_int64_r(bad_diff, c));
    }
    sm->prev_key.row = row;
  }
  if (!sm->prev_key.valid && ctrl)
    dl_trace_msg("   %s: WARNING: prev_key not valid for handle %d", routine, handle);
  for (int s = 0; s < n; ++s) {
    dl_merge_segment* seg = m->segments[s];
    if (dl_merge_prev_key(m, seg, seg->bookmarks.prev_key, status)) return status->error;
    seg->bookmarks.cur_key = seg->bookmarks.prev_key;
  }
  uint64_t back = sm->prev_key.num_rows_output + sm->cur_key.num_rows_output;
  uint64_t back_skipped = sm->prev_key.num_rows_skipped + sm->cur_key.num_rows_skipped;
  m->seg = -1;
  if (sm->prev_key.row != sm->cur_key.row) sm->prev_key.valid = 0;
  sm->cur_key.row = sm->prev_key.row;
  sm->cur_key.valid = 1;
  sm->prev_key.num_rows_output = sm->prev_key.num_rows_skipped = 0;
  sm->cur_key.num_rows_output = sm->cur_key.num_rows_skipped = 0;
  sm->empty = 0;
  sm->num_rows_output -= back + static_cast<uint64_t>(bad_diff);
  sm->num_rows_skipped -= back_skipped;
  if (debug) {
    dl_sm_trace_bookmarks(sm, "END", routine);
    dl_trace_msg("   %s: Handle:         %d", routine, handle);
    dl_trace_msg("   %s: Rewind Rows:    %s", routine, dl_fmt_uint64_r(back, a));
    dl_trace_msg("   %s: Total Rows Out: %s", routine, dl_fmt_uint64_r(sm->num_rows_output, b));
    if (back_skipped || sm->num_rows_skipped) {
      dl_trace_msg("   %s: Rewind Skipped: %s", routine, dl_fmt_uint64_r(back_skipped, a));
      dl_trace_msg("   %s: Total Skipped:  %s", routine, dl_fmt_uint64_r(sm->num_rows_skipped, b));
    }
  }
  status->count = back;
  status->data64[3] = static_cast<int64_t>(back_skipped);
  status->data[1] = sm->empty;
  return 0;
}
