// Merge engine: opening a merge over sorted inputs (segments, joins, key
// agreement, option words), its handle table, and rewinding, statistics and
// closing. Reading is in dlsortmrgread.cpp, the merge join in
// dlsortmrgjoin.cpp.

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "dldata.h"
#include "dlerror.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsort.h"
#include "dlsprint.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutstr.h"

namespace {

const char* const kOpen = "dl_merge_open";

// Rows of the option table of dl_merge_open, in this order.
enum {
  OPT_UNION, OPT_INTERSECT, OPT_EXCEPT, OPT_JOIN, OPT_ALL, OPT_DISTINCT, OPT_TRANSLATE,
  OPT_MEMCMP, OPT_CASE_INSENSITIVE, OPT_NO_REWIND, OPT_FOR_JOIN, OPT_REVERSE,
  OPT_INPUT_NULL_PAD, OPT_OUTPUT_NULL_PAD, OPT_INPUT_MIMIC_NULL, OPT_OUTPUT_MIMIC_NULL,
  OPT_INPUT_TIMEZONE, OPT_OUTPUT_TIMEZONE, OPT_IO_SIZE, OPT_SORT_HANDLE, OPT_ROWS
};

const dl_options_t kMergeOptions[OPT_ROWS] = {
    {1, "UNION", 0, 2, 0, nullptr, 0},
    {1, "INTERSECT", 0, 2, 0, nullptr, 0},
    {1, "EXCEPT", 0, 2, 0, nullptr, 0},
    {1, "JOIN", 0, 2, 0, nullptr, 0},
    {2, "ALL", 0, 0, 0, nullptr, 0},
    {2, "DISTINCT", 0, 0, 0, nullptr, 0},
    {0, "TRANSLATE", 0, 0, 0, nullptr, 0},
    {0, "MEMCMP", 0, 0, 0, nullptr, 0},
    {0, "CASE_INSENSITIVE", 0, 0, 0, nullptr, 0},
    {0, "NO_REWIND", 0, 0, 0, nullptr, 0},
    {0, "FOR_JOIN", 0, 0, 0, nullptr, 0},
    {0, "REVERSE", 0, 0, 0, nullptr, 0},
    {0, "INPUT_NULL_PAD", 0, 0, 0, nullptr, 0},
    {0, "OUTPUT_NULL_PAD", 0, 0, 0, nullptr, 0},
    {0, "INPUT_MIMIC_NULL", 0, 0, 0, nullptr, 0},
    {0, "OUTPUT_MIMIC_NULL", 0, 0, 0, nullptr, 0},
    {0, "INPUT_TIMEZONE", 0, 0, 1, nullptr, 0},
    {0, "OUTPUT_TIMEZONE", 0, 0, 1, nullptr, 0},
    {0, "IO_SIZE", 0, 0, 1, nullptr, 0},
    {0, "$SORT_HANDLE", 0, 0, 1, nullptr, 0},
};

bool given(const dl_options_t* o, int row) { return o[row].state != 0; }

bool debug_on(int group) { return Dl_sm_debug[group].debug != 0; }

// 11104 naming the two words that cannot go together.
int conflict(dl_status_t* status, const char* a, const char* b, int line) {
  dl_status_fail(status, DL_OPT_GROUP_CONFLICT, __FILE__, kOpen, line);
  dl_status_text(status->msgs[0], a);
  dl_status_text(status->msgs[1], b);
  return status->error;
}

int requires_option(dl_status_t* status, const char* a, const char* b, int line) {
  dl_status_fail(status, DL_OPT_REQUIRES, __FILE__, kOpen, line);
  dl_status_text(status->msgs[0], a);
  dl_status_text(status->msgs[1], b);
  return status->error;
}

const char* rows_text(uint64_t rows, bool unknown, char* buf) {
  if (unknown) return "Unknown";
  return dl_fmt_uint64_r(rows, buf);
}

// Segments of the merge's growable array: its header keeps the last slot
// handed out.
int count_slots(void* arr) {
  if (!arr) return 0;
  return static_cast<int>(static_cast<uint64_t*>(arr)[-2]) + 1;
}

// ------------------------------------------------------------ handle table

int assign_handle(dl_merge* m, dl_status_t* status) {
  dl::SharedMtx& mtx = Dl_sm_mtx.obj;
  mtx.lock();
  if (Dl_used_merges >= Dl_avail_merges) {
    int slots = Dl_used_merges + 8;
    size_t bytes = static_cast<size_t>(slots) * sizeof(dl_merge*);
    auto* grown = static_cast<dl_merge**>(dl_mem_realloc(Dl_sm_mem_handle, Dl_merges, bytes));
    if (!grown) {
      mtx.unlock();
      dl_status_nomem(status, "Dl_merges", bytes, __FILE__, "dl_merge_assign_handle", __LINE__);
      return status->error;
    }
    for (int i = Dl_avail_merges; i < slots; ++i) grown[i] = nullptr;
    Dl_merges = grown;
    Dl_avail_merges = slots;
  }
  int h = 1;
  while (h < Dl_avail_merges && Dl_merges[h]) ++h;
  Dl_merges[h] = m;
  ++Dl_used_merges;
  m->handle = h;
  mtx.unlock();
  return 0;
}

void release_handle(int handle) {
  dl::SharedMtx& mtx = Dl_sm_mtx.obj;
  mtx.lock();
  if (handle >= 1 && handle < Dl_avail_merges && Dl_merges && Dl_merges[handle]) {
    Dl_merges[handle] = nullptr;
    --Dl_used_merges;
  }
  mtx.unlock();
}

// ------------------------------------------------------------ opening

struct OpenArgs {
  int num_inputs;
  dl_merge_input* inputs;
  int num_joins;
  dl_merge_join* joins;
  dl::Tbl* out_tbl;
};

int create_segment(dl_merge* m, dl_merge_input* input, int num_inputs,
                   dl_merge_segment* block, dl_status_t* status) {
  const char* routine = "dl_merge_create_segment";
  dl_sm* sm = &m->sm;
  int s = dl_mem_marralloc(sm->nonblock_handle, &m->segments, sizeof(dl_merge_segment*),
                           static_cast<size_t>(num_inputs));
  if (s < 0) {
    const char* what = m->segments ? "m->segments[x]" : "m->segments";
    dl_status_nomem(status, what, sizeof(dl_merge_segment*) * num_inputs, __FILE__, routine,
                    __LINE__);
    return status->error;
  }
  dl_merge_segment* seg = &block[s];
  m->segments[s] = seg;
  seg->number = s;
  seg->key_row = -1;
  seg->jstate = 0;
  seg->left_only = 1;

  bool shared = m->sort_handle >= 1 && s > 0;
  if (!shared && m->sort_handle < 1) {
    dl::Tbl* t = input->tbl;
    if (!t) return dl_status_null_arg(status, "input->tbl", routine, __FILE__, __LINE__);
    if (t->num_keys < 0) {
      dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, routine, __LINE__);
      dl_status_text(status->buffer, "input->tbl->num_keys");
      return status->error;
    }
    if (t->num_keys && !t->keys)
      return dl_status_null_arg(status, "input->tbl->keys", routine, __FILE__, __LINE__);
    for (int k = 0; k < t->num_keys; ++k)
      if (!t->keys[k].col)
        return dl_status_null_arg(status, "input->tbl->keys[i].col", routine, __FILE__,
                                  __LINE__);
    if (!input->io_xref && t->num_cols != m->out_tbl->num_cols) {
      dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, routine, __LINE__);
      dl_status_text(status->buffer,
                     "input->io_xref == NULL and input->tbl->num_cols != m->out_tbl->num_cols");
      return status->error;
    }
  }
  if (shared) {
    seg->tbls = m->segments[0]->tbls;
  } else {
    if (!input->tbl) return dl_status_null_arg(status, "input->tbl", routine, __FILE__, __LINE__);
    if (input->tbl->validate(status)) return status->error;
    auto* tbls = static_cast<dl_sm_tbls*>(dl_mem_icalloc(sm->mem_handle, 1, sizeof(dl_sm_tbls), 16, __FILE__, __LINE__));
    if (!tbls) {
      dl_status_nomem(status, "segment->tbls", sizeof(dl_sm_tbls), __FILE__, routine, __LINE__);
      return status->error;
    }
    tbls->sm = sm;
    tbls->out_tbl = m->out_tbl;
    tbls->out_size = m->out_size;
    tbls->uniquekey = input->uniquekey;
    int force_ni = input->io.null_indicators ? 1 : 0;
    if (dl_sm_init_tbls(tbls, input->tbl, input->io_xref, force_ni, status)) return status->error;
    seg->tbls = tbls;
  }
  dl_sm_tbls* tbls = seg->tbls;

  if (dl_sm_io_to_iio(&input->io, &seg->iio, sm, 'I', tbls->in_tbl, tbls->in_copy,
                      static_cast<uint32_t>(tbls->in_size), status))
    return status->error;
  seg->num_rows = seg->iio.num_rows;

  int reclen = tbls->int_tbl->total_reclen;
  char t = seg->iio.type;
  bool in_place = t == DL_SM_IO_POINTER || t == DL_SM_IO_BUFFER || t == DL_SM_IO_SORT_MEMORY ||
                  ((t == DL_SM_IO_SORT_QUEUE || t == DL_SM_IO_MERGE_QUEUE) &&
                   seg->iio.io.queue.type == 1);
  if (!(tbls->in_copy && tbls->in_copy->use_memcpy && in_place)) {
    uint64_t rows = static_cast<uint64_t>(tbls->int_size / (reclen > 0 ? reclen : 1));
    if (rows < 1) rows = 1;
    if (seg->num_rows != DL_SM_IO_ALL_ROWS && seg->num_rows < rows)
      rows = seg->num_rows > 0 ? seg->num_rows : 1;
    size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(reclen);
    seg->buffer.buffer = static_cast<char*>(dl_mem_imalloc(sm->mem_handle, bytes, 16, __FILE__, __LINE__));
    if (!seg->buffer.buffer) {
      dl_status_nomem(status, "segment->buffer.buffer", bytes, __FILE__, routine, __LINE__);
      return status->error;
    }
    seg->buffer.mem_handle = sm->mem_handle;
    seg->buffer.size = bytes;
  }

  bool keep_last = m->type == 'J' ||
                   ((!sm->all || sm->for_join) && (m->type == 'U' || s == 0));
  if (keep_last) {
    seg->last_data =
        static_cast<char*>(dl_mem_icalloc(sm->mem_handle, 1, static_cast<size_t>(reclen), 16, __FILE__, __LINE__));
    if (!seg->last_data) {
      dl_status_nomem(status, "segment->last_data", static_cast<size_t>(reclen), __FILE__,
                      routine, __LINE__);
      return status->error;
    }
  }
  if (m->type == 'J' || !tbls->out_copy || !tbls->out_copy->use_memcpy) m->out_use_memcpy = 0;

  if (seg->iio.num_rows == DL_SM_IO_ALL_ROWS || seg->iio.rows_unknown) {
    m->rows_unknown = 1;
    sm->num_rows_input = 9223372036854775807ULL;
  } else if (!m->rows_unknown) {
    sm->num_rows_input += seg->num_rows;
  }

  if (debug_on(DL_SM_DEBUG_GLOBAL)) {
    char a[DL_FMT_ABBR_SIZE], b[DL_FMT_ABBR_SIZE], c[DL_FMT_ABBR_SIZE];
    char r1[32], r2[32];
    dl_trace_msg("   %s: Handle:           %d", routine, m->handle);
    dl_trace_msg("   %s: Segment:          %d", routine, s);
    dl_trace_msg("   %s: Type:             %s", routine, dl_sm_io_token(seg->iio.type));
    dl_trace_msg("   %s: Uniquekey:        %s", routine, tbls->uniquekey ? "Yes" : "No");
    dl_trace_msg("   %s: Input IO Size:    %s", routine, dl_fmt_bytes_r(tbls->in_size, '*', 1, a));
    dl_trace_msg("   %s: Internal IO Size: %s", routine,
                 dl_fmt_bytes_r(tbls->int_size, '*', 1, b));
    dl_trace_msg("   %s: Output IO Size:   %s", routine, dl_fmt_bytes_r(m->out_size, '*', 1, c));
    dl_trace_msg("   %s: Rows In:          %s", routine,
                 rows_text(seg->num_rows, seg->num_rows == DL_SM_IO_ALL_ROWS, r1));
    dl_trace_msg("   %s: Total Rows In:    %s", routine,
                 rows_text(sm->num_rows_input, m->rows_unknown != 0, r2));
    dl_trace_msg("   %s: %s", routine, "In Table");
    tbls->in_tbl->dump("");
    dl_trace_msg("   %s: %s", routine, "Int Table");
    tbls->int_tbl->dump("");
    dl_trace_msg("   %s: %s", routine, "Out Table");
    m->out_tbl->dump("");
    dl_sm_debug_keys(tbls->keys, tbls->num_keys, routine);
    dl_trace_msg("%s", "");
  }
  return 0;
}

int input_index(const OpenArgs& a, const dl_merge_input* p) {
  for (int i = 0; i < a.num_inputs; ++i)
    if (&a.inputs[i] == p) return i;
  return -1;
}

int create_join(dl_merge* m, const OpenArgs& a, const dl_merge_join* j, dl_status_t* status) {
  const char* routine = "dl_merge_create_join";
  if (j->type != 'I' && j->type != 'L') {
    dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, routine, __LINE__);
    dl_status_text(status->buffer, "join->type");
    return status->error;
  }
  if (!j->left) return dl_status_null_arg(status, "join->left", routine, __FILE__, __LINE__);
  if (!j->right) return dl_status_null_arg(status, "join->right", routine, __FILE__, __LINE__);
  // A pointer outside the caller's input array would give a join without a
  // segment on that side.
  int li = input_index(a, j->left);
  int ri = input_index(a, j->right);
  if (li < 0 || ri < 0 || li == ri) {
    dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, routine, __LINE__);
    dl_status_text(status->buffer, li < 0 ? "join->left" : "join->right");
    return status->error;
  }
  dl_sm* sm = &m->sm;
  int x = dl_mem_marralloc(sm->nonblock_handle, &m->joins, sizeof(dl_merge_ijoin*), 10);
  if (x < 0) {
    dl_status_nomem(status, "m->joins", 10 * sizeof(dl_merge_ijoin*), __FILE__, routine,
                    __LINE__);
    return status->error;
  }
  auto* ij = static_cast<dl_merge_ijoin*>(dl_mem_icalloc(sm->mem_handle, 1, sizeof(dl_merge_ijoin), 16, __FILE__, __LINE__));
  if (!ij) {
    dl_status_nomem(status, "m->joins[x]", sizeof(dl_merge_ijoin), __FILE__, routine, __LINE__);
    return status->error;
  }
  m->joins[x] = ij;
  ij->type = j->type;
  ij->left = m->segments[li];
  ij->right = m->segments[ri];
  if (ij->type == 'I' && a.inputs[ri].uniquekey && !a.inputs[li].uniquekey) {
    dl_merge_segment* t = ij->left;
    ij->left = ij->right;
    ij->right = t;
  }
  ij->right->left_only = 0;
  if (debug_on(DL_SM_DEBUG_GLOBAL)) {
    dl_trace_msg("   %s: Handle:           %d", routine, m->handle);
    dl_trace_msg("   %s: Type:             %c", routine, ij->type);
    dl_trace_msg("   %s: Left:             %d", routine, ij->left->number);
    dl_trace_msg("   %s: Right:            %d", routine, ij->right->number);
  }
  return 0;
}

int check_keys(dl_merge* m, int num_segments, dl_status_t* status) {
  if (m->sort_handle >= 1) {
    m->use_memcmp = num_segments > 0 ? m->segments[0]->tbls->use_memcmp : 0;
    return 0;
  }
  for (int s = 1; s < num_segments; ++s) {
    dl_sm_tbls* p = m->segments[s - 1]->tbls;
    dl_sm_tbls* c = m->segments[s]->tbls;
    if (p->num_keys != c->num_keys) {
      dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, kOpen, __LINE__);
      dl_status_text(status->buffer, "num_keys don't match");
      return status->error;
    }
    for (int k = 0; k < c->num_keys; ++k) {
      if (p->keys[k].direction != c->keys[k].direction ||
          p->keys[k].int_col->occurrences != c->keys[k].int_col->occurrences) {
        dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, kOpen, __LINE__);
        dl_status_text(status->buffer, "key attributes don't match");
        return status->error;
      }
    }
  }
  bool one = num_segments > 0;
  for (int s = 0; s < num_segments && one; ++s) {
    dl_sm_tbls* c = m->segments[s]->tbls;
    if (!c->use_memcmp) one = false;
    if (s > 0 && c->checksum != m->segments[s - 1]->tbls->checksum) one = false;
  }
  m->use_memcmp = one ? 1 : 0;
  if (!one)
    for (int s = 0; s < num_segments; ++s) m->segments[s]->tbls->use_memcmp = 0;
  return 0;
}

void report_open(dl_merge* m, int num_segments) {
  dl_sm* sm = &m->sm;
  char rows[32];
  if (debug_on(DL_SM_DEBUG_OPEN)) {
    dl_trace_msg("   %s: Handle:           %d", kOpen, m->handle);
    dl_trace_msg("   %s: Num Segments:     %d", kOpen, num_segments);
    dl_trace_msg("   %s: Num Rows:         %s", kOpen,
                 rows_text(sm->num_rows_input, m->rows_unknown != 0, rows));
  }
  if (!Dl_sm_progress_fd) return;
  char ts[DL_SM_TIMESTAMP_SIZE], sorts[16] = "", segs[DL_FMT_INT_SIZE];
  if (m->sort_handle >= 1) dl_snprintf(sorts, sizeof sorts, "(S%02d) ", m->sort_handle);
  dl_sm_progress("%s: M%02d: %sMerge information\n", dl_sm_timestamp(ts), m->handle, sorts);
  const char* memcmp_text = "N/A";
  if (num_segments > 0 && m->segments[0]->tbls->num_keys > 0)
    memcmp_text = m->use_memcmp ? "Yes" : "No";
  dl_sm_progress("  Type: %s, Segments: %s, Rows: %s, Use one memcmp: %s\n",
                 dl_merge_type_token(m->type), dl_fmt_int_r(num_segments, segs),
                 rows_text(sm->num_rows_input, m->rows_unknown != 0, rows), memcmp_text);
  dl_sm_progress("  Opts: %s%s%s%s%s%s\n", sm->all ? "ALL" : "DISTINCT",
                 sm->opt_translate ? ",TRANSLATE" : "", sm->opt_memcmp ? ",MEMCMP" : "",
                 sm->case_insensitive ? ",CASE_INSENSITIVE" : "",
                 sm->no_rewind ? ",NO_REWIND" : "", sm->for_join ? ",FOR_JOIN" : "");
}

int check_args(const OpenArgs& a, const char* option_list, dl_status_t* status) {
  if (a.num_inputs < 0) {
    dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, kOpen, __LINE__);
    dl_status_text(status->buffer, "num inputs");
    return status->error;
  }
  if (a.num_inputs > 0 && !a.inputs)
    return dl_status_null_arg(status, "inputs", kOpen, __FILE__, __LINE__);
  if (a.num_joins > 0 && !a.joins)
    return dl_status_null_arg(status, "joins", kOpen, __FILE__, __LINE__);
  if (!a.out_tbl) return dl_status_null_arg(status, "out_tbl", kOpen, __FILE__, __LINE__);
  if (!option_list) return dl_status_null_arg(status, "options", kOpen, __FILE__, __LINE__);
  // Cutting a longer list would silently lose its last words.
  size_t len = std::strlen(option_list);
  if (len > 256) {
    dl_status_fail(status, DL_ARG_LIST_TOO_LONG, __FILE__, kOpen, __LINE__);
    dl_status_text(status->msgs[0], "options");
    dl_status_text(status->native_error, "options");
    status->data[0] = static_cast<int>(len);
    status->data[1] = 256;
    return status->error;
  }
  return 0;
}

// Steps 6 to 11 of the open: option words into the state.
int apply_options(dl_merge* m, const OpenArgs& a, const char* option_list,
                  const unsigned char* translation, dl_status_t* status) {
  dl_sm* sm = &m->sm;
  char copy[257];
  dl_snprintf(copy, sizeof copy, "%s", option_list);
  dl_options_t o[OPT_ROWS];
  std::memcpy(o, kMergeOptions, sizeof o);
  dl::Status parse(0);
  if (dl_process_options(copy, o, OPT_ROWS, &parse) < 0) {
    status->copy(&parse);
    dl_status_stamp(status, __FILE__, kOpen, __LINE__);
    return status->error;
  }
  if (given(o, OPT_JOIN)) {
    if (given(o, OPT_DISTINCT)) return conflict(status, "JOIN", "DISTINCT", __LINE__);
    if (given(o, OPT_FOR_JOIN)) return conflict(status, "JOIN", "FOR_JOIN", __LINE__);
  }
  if (given(o, OPT_FOR_JOIN) && given(o, OPT_NO_REWIND))
    return conflict(status, "FOR_JOIN", "NO_REWIND", __LINE__);
  if (given(o, OPT_REVERSE)) {
    if (a.num_inputs > 0 && a.inputs[0].tbl && a.inputs[0].tbl->num_keys > 0) {
      dl_status_fail(status, DL_MERGE_REVERSE_KEYS, __FILE__, kOpen, __LINE__);
      dl_status_text(status->buffer, "REVERSE w/ keys");
      return status->error;
    }
    if (!given(o, OPT_UNION)) return requires_option(status, "REVERSE", "UNION", __LINE__);
    if (!given(o, OPT_ALL)) return requires_option(status, "REVERSE", "ALL", __LINE__);
  }
  if (given(o, OPT_UNION)) m->type = 'U';
  else if (given(o, OPT_INTERSECT)) m->type = 'I';
  else if (given(o, OPT_EXCEPT)) m->type = 'E';
  else m->type = 'J';
  if (m->type == 'E' && a.num_inputs != 2) {
    dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, kOpen, __LINE__);
    dl_status_text(status->buffer, "must have two inputs for EXCEPT");
    return status->error;
  }
  if (m->type == 'J') {
    if (a.num_inputs < 2) {
      dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, kOpen, __LINE__);
      dl_status_text(status->buffer, "must have at least two inputs for JOIN");
      return status->error;
    }
    if (a.num_joins != a.num_inputs - 1) {
      dl_status_fail(status, DL_SM_BAD_ARGUMENT, __FILE__, kOpen, __LINE__);
      dl_status_text(status->buffer, "num_joins != num_inputs - 1 for JOIN");
      return status->error;
    }
  }
  sm->all = (given(o, OPT_ALL) || m->type == 'J') ? 1 : 0;
  sm->opt_translate = given(o, OPT_TRANSLATE);
  sm->opt_memcmp = given(o, OPT_MEMCMP);
  sm->case_insensitive = given(o, OPT_CASE_INSENSITIVE);
  sm->no_rewind = given(o, OPT_NO_REWIND);
  sm->for_join = given(o, OPT_FOR_JOIN);
  sm->reverse = given(o, OPT_REVERSE);
  sm->input_null_pad = given(o, OPT_INPUT_NULL_PAD);
  sm->output_null_pad = given(o, OPT_OUTPUT_NULL_PAD);
  sm->input_mimic_null = given(o, OPT_INPUT_MIMIC_NULL);
  sm->output_mimic_null = given(o, OPT_OUTPUT_MIMIC_NULL);
  m->out_use_memcpy = 1;
  m->rows_unknown = 0;
  sm->state = 'I';
  sm->input_timezone = given(o, OPT_INPUT_TIMEZONE) ? dl_timezone_number(o[OPT_INPUT_TIMEZONE].data) : -3;
  sm->output_timezone =
      given(o, OPT_OUTPUT_TIMEZONE) ? dl_timezone_number(o[OPT_OUTPUT_TIMEZONE].data) : -3;
  if (sm->opt_translate) {
    sm->translation_table = static_cast<unsigned char*>(dl_mem_malloc(sm->mem_handle, 256));
    if (!sm->translation_table) {
      dl_status_nomem(status, "sm->translation_table", 256, __FILE__, kOpen, __LINE__);
      return status->error;
    }
    std::memcpy(sm->translation_table, translation, 256);
  }
  off64_t io_size = 4096;
  if (given(o, OPT_IO_SIZE)) {
    io_size = dl_parse_bytes(o[OPT_IO_SIZE].data);
    if (io_size < 1 || io_size > 2147483647) {
      dl_status_fail(status, DL_OPT_BAD_SYNTAX, __FILE__, kOpen, __LINE__);
      dl_status_text(status->msgs[0], "IO_SIZE");
      dl_status_text(status->msgs[1], o[OPT_IO_SIZE].data);
      return status->error;
    }
  }
  sm->opt_io_size = static_cast<uint32_t>(io_size);
  if (given(o, OPT_SORT_HANDLE)) {
    int h = 0;
    if (dl_data_strtoi(o[OPT_SORT_HANDLE].data, &h) != 0) {
      dl_status_fail(status, DL_OPT_BAD_SYNTAX, __FILE__, kOpen, __LINE__);
      dl_status_text(status->msgs[0], "$SORT_HANDLE");
      dl_status_text(status->msgs[1], o[OPT_SORT_HANDLE].data);
      return status->error;
    }
    m->sort_handle = h;
  }
  return 0;
}

// Steps 12 to 16: the output table, segments, joins and key agreement.
int build(dl_merge* m, const OpenArgs& a, dl_status_t* status) {
  dl_sm* sm = &m->sm;
  if (a.out_tbl->validate(status)) return status->error;
  dl::Tbl* out = new (std::nothrow) dl::Tbl;
  if (!out) {
    dl_status_nomem(status, "m->out_tbl", sizeof(dl::Tbl), __FILE__, kOpen, __LINE__);
    return status->error;
  }
  dl_mem_iregister(sm->nonblock_handle, DL_MEM_REG_OBJECT, new dl::MemObjectTracker<dl::Tbl>(out), 1,
                   sizeof(dl::Tbl), __FILE__, __LINE__);
  m->out_tbl = out;
  if (out->copy(a.out_tbl, sm->mem_handle, status)) return status->error;
  dl_sm_init_tbl(out);
  int reclen = out->total_reclen > 0 ? out->total_reclen : 1;
  int size = static_cast<int>(sm->opt_io_size) > reclen ? static_cast<int>(sm->opt_io_size) : reclen;
  m->out_size = size / reclen * reclen;

  dl_merge_segment* block = nullptr;
  if (a.num_inputs > 0) {
    size_t bytes = sizeof(dl_merge_segment) * static_cast<size_t>(a.num_inputs);
    block = static_cast<dl_merge_segment*>(dl_mem_icalloc(sm->mem_handle, 1, bytes, 16, __FILE__, __LINE__));
    if (!block) {
      dl_status_nomem(status, "m->segments[x]", bytes, __FILE__, "dl_merge_create_segment",
                      __LINE__);
      return status->error;
    }
  }
  for (int i = 0; i < a.num_inputs; ++i)
    if (create_segment(m, &a.inputs[i], a.num_inputs, block, status)) return status->error;
  if (m->type == 'J')
    for (int j = 0; j < a.num_joins; ++j)
      if (create_join(m, a, &a.joins[j], status)) return status->error;
  if (check_keys(m, a.num_inputs, status)) return status->error;
  if (!m->rows_unknown && sm->num_rows_input == 0) sm->empty = 1;
  return 0;
}

void exit_trace(const char* option_list, const OpenArgs& a, dl_status_t* status, int result) {
  const dl_sm_debug_t& d = Dl_sm_debug[DL_SM_DEBUG_OPEN];
  if (d.parms || (d.exceptions && status->error))
    dl_trace_msg("<-%c%s: [%d] [] [%d] [] [] [%s] [%d %d %d %s] returned %d",
                 status->error ? '*' : ' ', kOpen, a.num_inputs, a.num_joins,
                 option_list ? option_list : "", status->error, status->warn, status->info,
                 status->buffer, result);
}

}  // namespace

// ------------------------------------------------------------ tokens

int dl_merge_type_number(const char* token) {
  if (!token) return -1;
  if (!strcasecmp(token, "UNION")) return 'U';
  if (!strcasecmp(token, "INTERSECT")) return 'I';
  if (!strcasecmp(token, "EXCEPT")) return 'E';
  if (!strcasecmp(token, "JOIN")) return 'J';
  return -1;
}

const char* dl_merge_type_token(int number) {
  switch (number) {
    case 'U': return "UNION";
    case 'I': return "INTERSECT";
    case 'E': return "EXCEPT";
    case 'J': return "JOIN";
    default: return "UNKNOWN";
  }
}

int dl_merge_join_number(const char* token) {
  if (!token) return -1;
  if (!strcasecmp(token, "INNER")) return 'I';
  if (!strcasecmp(token, "LEFT") || !strcasecmp(token, "LEFT OUTER")) return 'L';
  if (!strcasecmp(token, "RIGHT") || !strcasecmp(token, "RIGHT OUTER")) return 'R';
  if (!strcasecmp(token, "FULL") || !strcasecmp(token, "FULL OUTER")) return 'F';
  return -1;
}

const char* dl_merge_join_token(int number) {
  switch (number) {
    case 'I': return "INNER";
    case 'L': return "LEFT OUTER";
    case 'R': return "RIGHT OUTER";
    case 'F': return "FULL OUTER";
    default: return "UNKNOWN";
  }
}

// ------------------------------------------------------------ handles

int dl_merge_get_handle(int handle, dl_merge** m, const char* routine, dl_status_t* status) {
  dl::SharedMtx& mtx = Dl_sm_mtx.obj;
  mtx.lock_shared();
  dl_merge* found = nullptr;
  if (Dl_merges && handle >= 1 && handle < Dl_avail_merges) found = Dl_merges[handle];
  mtx.unlock_shared();
  if (!found) {
    dl_status_fail(status, DL_SM_BAD_HANDLE, __FILE__, routine, __LINE__);
    status->info = handle;
    return status->error;
  }
  *m = found;
  return 0;
}

int dl_merge_num_segments(const dl_merge* m) { return count_slots(m->segments); }

int dl_merge_num_joins(const dl_merge* m) { return count_slots(m->joins); }

// ------------------------------------------------------------ open

int dl_merge_open(int num_inputs, dl_merge_input* inputs, int num_joins, dl_merge_join* joins,
                  dl::Tbl* out_tbl, const char* option_list, dl_status_t* status) {
  if (!status) return -1;
  // The translation table travels in the caller's reserved area, which the
  // clear below empties of its first byte only.
  unsigned char translation[256];
  std::memcpy(translation, status->reserved, sizeof translation);
  status->clear();
  translation[0] = 0;
  if (dl_sm_init(status)) return -1;
  OpenArgs a{num_inputs, inputs, num_joins, joins, out_tbl};
  if (check_args(a, option_list, status)) {
    exit_trace(option_list, a, status, -1);
    return -1;
  }
  if (Dl_sm_debug[DL_SM_DEBUG_OPEN].parms)
    dl_trace_msg("-> %s: [%d] [] [%d] [] [] [%s] []", kOpen, num_inputs, num_joins, option_list);

  int hid = dl_mem_new_handle("BLOCKMGMT", "SM");
  if (hid < 0) {
    dl_status_nomem(status, "mem_handle", 0, __FILE__, kOpen, __LINE__);
    exit_trace(option_list, a, status, -1);
    return -1;
  }
  auto* m = static_cast<dl_merge*>(dl_mem_icalloc(hid, 1, sizeof(dl_merge), 16, __FILE__, __LINE__));
  if (!m) {
    dl_status_nomem(status, "m", sizeof(dl_merge), __FILE__, kOpen, __LINE__);
    dl_mem_del_handle(hid);
    exit_trace(option_list, a, status, -1);
    return -1;
  }
  new (&m->sm.cumulative_clock) dl::Clock();
  new (&m->sm.io_clock) dl::Clock();
  new (&m->sm.handles_clock) dl::Clock();
  new (&m->bmerge_clock) dl::Clock();
  dl_sm* sm = &m->sm;
  dl_clock_reset(&sm->cumulative_clock);
  dl_clock_start(&sm->cumulative_clock);
  sm->merge = m;
  sm->mem_handle = hid;
  sm->input_timezone = sm->output_timezone = -3;
  m->seg = m->join = m->loj_join = -1;
  if (assign_handle(m, status)) {
    dl_mem_del_handle(hid);
    exit_trace(option_list, a, status, -1);
    return -1;
  }
  int rc = 0;
  sm->nonblock_handle = dl_mem_new_handle("", "SM");
  if (sm->nonblock_handle < 0) {
    sm->nonblock_handle = 0;
    rc = dl_status_nomem(status, "sm->nonblock_handle", 0, __FILE__, kOpen, __LINE__);
  }
  if (!rc) rc = apply_options(m, a, option_list, translation, status);
  if (!rc) rc = build(m, a, status);
  if (rc) {
    dl::Status scratch(0);
    dl_merge_close(m->handle, &scratch);
    exit_trace(option_list, a, status, -1);
    return -1;
  }
  int num_segments = dl_merge_num_segments(m);
  report_open(m, num_segments);
  dl_clock_stop(&sm->cumulative_clock);
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(&sm->cumulative_clock, &cpu, &elapsed);
  sm->cumulative_elapsed += elapsed;
  dl_clock_reset(&sm->cumulative_clock);
  exit_trace(option_list, a, status, m->handle);
  return m->handle;
}

// ------------------------------------------------------------ rewind, stats, close

void dl_merge_clear_bookmarks(dl_merge* m) {
  dl_sm* sm = &m->sm;
  sm->prev_key = dl_sm_bookmark{};
  sm->cur_key = dl_sm_bookmark{};
  sm->baseline = dl_sm_bookmark{};
  sm->cur_key.valid = 1;
  int n = dl_merge_num_segments(m);
  for (int s = 0; s < n; ++s) m->segments[s]->bookmarks = dl_sm_bookmarks{};
}

void dl_merge_clear_join_state(dl_merge_segment* seg) {
  seg->key_row = -1;
  seg->cur_eq_prev = seg->cur_eq_left = seg->cur_eq_right = 0;
  seg->prev_eq_left = seg->prev_eq_right = 0;
  seg->jstate = 0;
}

int dl_merge_rewind(int handle, dl_status_t* status) {
  const char* routine = "dl_merge_rewind";
  status->clear();
  const dl_sm_debug_t& d = Dl_sm_debug[DL_SM_DEBUG_REWIND];
  if (d.parms) dl_trace_msg("-> %s: [%d] []", routine, handle);
  dl_merge* m = nullptr;
  if (dl_merge_get_handle(handle, &m, routine, status)) {
    if (d.parms || d.exceptions)
      dl_trace_msg("<-*%s: [%d] [%d %d %d %s]", routine, handle, status->error, status->warn,
                   status->info, status->buffer);
    return status->error;
  }
  dl_sm* sm = &m->sm;
  dl_clock_reset(&sm->cumulative_clock);
  dl_clock_start(&sm->cumulative_clock);
  int rc = 0;
  if (sm->state != 'I') {
    int n = dl_merge_num_segments(m);
    for (int s = 0; s < n && !rc; ++s) {
      dl_merge_segment* seg = m->segments[s];
      rc = dl_sm_rewind_iio(&seg->iio, status);
      if (rc) break;
      seg->buffer.used = seg->buffer.offset = 0;
      seg->buffer.num_rows = 0;
      seg->cur_row = 0;
      seg->data = nullptr;
      seg->empty = 0;
      if (sm->for_join) seg->bookmarks = dl_sm_bookmarks{};
      if (m->type == 'J') dl_merge_clear_join_state(seg);
    }
    if (!rc) {
      m->seg = -1;
      m->diff = 0;
      m->last_segment = nullptr;
      if (sm->for_join) dl_merge_clear_bookmarks(m);
      if (m->type == 'J') {
        int nj = dl_merge_num_joins(m);
        for (int j = 0; j < nj; ++j) m->joins[j]->key_matched = 0;
        m->join = -1;
        m->loj_join = -1;
      }
      sm->num_rows_output = sm->num_rows_skipped = 0;
      sm->empty = 0;
    }
  }
  if (!rc) {
    status->count = sm->num_rows_output;
    status->data64[3] = static_cast<int64_t>(sm->num_rows_skipped);
    status->data[1] = sm->empty;
  }
  dl_clock_stop(&sm->cumulative_clock);
  double cpu = 0, elapsed = 0;
  dl_clock_get_values(&sm->cumulative_clock, &cpu, &elapsed);
  sm->cumulative_elapsed += elapsed;
  dl_clock_reset(&sm->cumulative_clock);
  if (d.parms || (d.exceptions && status->error))
    dl_trace_msg("<-%c%s: [%d] [%d %d %d %s]", status->error ? '*' : ' ', routine, handle,
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

int dl_merge_stats(int handle, dl_sm_stats* stats, dl_status_t* status) {
  const char* routine = "dl_merge_stats";
  status->clear();
  const dl_sm_debug_t& d = Dl_sm_debug[DL_SM_DEBUG_GLOBAL];
  if (d.parms) dl_trace_msg("-> %s: [%d] [] []", routine, handle);
  dl_merge* m = nullptr;
  if (!dl_merge_get_handle(handle, &m, routine, status)) {
    if (!stats) {
      dl_status_null_arg(status, "stats", routine, __FILE__, __LINE__);
    } else {
      dl_sm* sm = &m->sm;
      *stats = dl_sm_stats{};
      stats->num_rows_input = sm->num_rows_input;
      stats->num_rows_output = sm->num_rows_output;
      stats->num_rows_skipped = sm->num_rows_skipped;
      stats->total = sm->cumulative_elapsed;
      stats->self = sm->cumulative_elapsed - sm->handles_elapsed;
      stats->input = sm->input_elapsed - sm->handles_elapsed;
      stats->output = sm->output_elapsed - m->bmerge_elapsed;
      stats->processing = stats->self - stats->input - stats->output;
    }
  }
  if (d.parms || (d.exceptions && status->error))
    dl_trace_msg("<-%c%s: [%d] [] [%d %d %d %s]", status->error ? '*' : ' ', routine, handle,
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}

int dl_merge_close(int handle, dl_status_t* status) {
  const char* routine = "dl_merge_close";
  status->clear();
  const dl_sm_debug_t& d = Dl_sm_debug[DL_SM_DEBUG_CLOSE];
  if (d.parms) dl_trace_msg("-> %s: [%d] []", routine, handle);
  dl_merge* m = nullptr;
  if (!dl_merge_get_handle(handle, &m, routine, status)) {
    int n = dl_merge_num_segments(m);
    int rc = 0;
    for (int s = 0; s < n && !rc; ++s) rc = dl_sm_close_iio(&m->segments[s]->iio, status);
    if (!rc) {
      int mem = m->sm.mem_handle;
      if (m->sm.nonblock_handle > 0) dl_mem_del_handle(m->sm.nonblock_handle);
      dl_mem_del_handle(mem);
      release_handle(handle);
    }
  }
  if (d.parms || (d.exceptions && status->error))
    dl_trace_msg("<-%c%s: [%d] [%d %d %d %s]", status->error ? '*' : ' ', routine, handle,
                 status->error, status->warn, status->info, status->buffer);
  return status->error;
}
