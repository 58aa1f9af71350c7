// Table sets of the sort and merge engines: the caller's input layout, the
// internal layout that is held, spilled and compared, and the caller's
// output layout, with the copy plans between them and the key comparison
// plan (including whether a whole internal row compares as one byte string).

#include <cerrno>
#include <cstring>
#include <new>

#include "dldata.h"
#include "dldatadt.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlsort.h"
#include "dltrace.h"

namespace {

constexpr uint32_t kByteOrderBits = DL_DATA_OPT_INBIG | DL_DATA_OPT_INLTL | DL_DATA_OPT_OUTBIG |
                                    DL_DATA_OPT_OUTLTL;

// Parameters of one kind of copy plan; kept so that a key column's copies
// can be planned again after its internal form changes.
struct CopyParams {
  char translate;
  char extra_bytes;
  char mimic_null;
  char timezones;
};

CopyParams input_params(const dl_sm* sm) {
  return {sm->opt_translate, sm->input_null_pad ? 'C' : 'P',
          static_cast<char>(sm->input_mimic_null ? 0 : 1), 1};
}

CopyParams output_params(const dl_sm* sm) {
  return {0, sm->output_null_pad ? 'C' : 'N', 0, 0};
}

bool big(const dl::Col* c) { return (c->options & DL_DATA_OPT_INBIG) != 0; }

uint8_t format_byte(const dl_data_qvl_dt_fmt_t& f) {
  uint8_t b;
  std::memcpy(&b, &f, 1);
  return b;
}

uint8_t format_byte(const dl::Col* c) { return format_byte(c->format); }

bool has_hour(const dl::Col* c) { return (format_byte(c) & DL_DATA_FMT_BIT_HH) != 0; }

bool has_format(const dl::Col* c) {
  return format_byte(c) != 0 && dl_datatype_supports_format(c->datatype);
}

// The length-prefixed product type that a type reads its prefix as.
bool prefix_pair(int product, int other) {
  return other == product || (product == DL_DT_QVL_VARCHAR && other == DL_DT_VARCHAR) ||
         (product == DL_DT_QVL_CLOB && other == DL_DT_CLOB) ||
         (product == DL_DT_QVL_BLOB && other == DL_DT_BLOB);
}

template <typename T>
T* zalloc(int hid, size_t n, const char* what, dl_status_t* st) {
  size_t bytes = n * sizeof(T);
  // Block-managed handles align only as asked.
  T* p = static_cast<T*>(dl_mem_icalloc(hid, n ? n : 1, sizeof(T), 8, __FILE__, __LINE__));
  if (!p) DL_NOMEM(st, what, bytes);
  return p;
}

int fail_text(dl_status_t* st, int err, const char* text) {
  DL_FAIL(st, err);
  dl_status_text(st->buffer, text);
  return st->error;
}

// A copy plan with room for one column copy per destination column.
dl_sm_tbl_copy* new_plan(dl_sm* sm, int num_cols, const char* what, const char* what_copies,
                         dl_status_t* st) {
  auto* plan = zalloc<dl_sm_tbl_copy>(sm->mem_handle, 1, what, st);
  if (!plan) return nullptr;
  plan->copies = zalloc<dl_sm_col_copy>(sm->mem_handle, static_cast<size_t>(num_cols), what_copies,
                                        st);
  return plan->copies ? plan : nullptr;
}

int plan_copy(dl_sm* sm, dl_sm_tbl_copy* plan, dl::Tbl* from, dl::Tbl* to, dl::Col** xref,
              CopyParams p, dl_status_t* st) {
  return dl_sm_init_tbl_copy(sm, plan, from, to, xref, p.translate, p.extra_bytes, p.mimic_null,
                             p.timezones, st);
}

void replan(dl_sm* sm, dl_sm_col_copy* c, CopyParams p) {
  dl_sm_init_col_copy(sm, c, p.translate, p.extra_bytes, p.mimic_null, p.timezones);
}

dl_sm_col_copy* copy_from(dl_sm_tbl_copy* plan, const dl::Col* from) {
  if (!plan) return nullptr;
  for (int i = 0; i < plan->num_copies; ++i)
    if (plan->copies[i].from == from) return &plan->copies[i];
  return nullptr;
}

void drop_memcpy_unless_bytes(dl_sm_tbl_copy* plan, const dl_sm_col_copy* c) {
  if (plan && c && c->type != 'M') plan->use_memcpy = 0;
}

int io_size(uint32_t opt_io_size, int reclen) {
  if (reclen <= 0) return static_cast<int>(opt_io_size);
  int64_t size = opt_io_size > static_cast<uint32_t>(reclen) ? opt_io_size : reclen;
  size = size / reclen * reclen;
  return size > 0x7fffffff ? 0x7fffffff / reclen * reclen : static_cast<int>(size);
}

// Internal form of a column: varying types carry their length as a prefix,
// national characters become single-byte characters of half the length.
void internal_form(dl::Col* c) {
  int type = c->datatype, length = c->length;
  if (dl_datatype_needs_data_length(c->datatype) && !dl_datatype_has_data_length(c->datatype))
    dl_data_apply_data_length(c->datatype, c->length, DL_DATA_DIR_WRITE, &type, &length);
  else
    dl_data_apply_unicode(c->datatype, c->length, DL_DATA_DIR_READ, &type, &length);
  c->datatype = type;
  c->length = length;
  c->options &= ~kByteOrderBits;
}

struct Builder {
  dl_sm_tbls* t;
  dl_sm* sm;
  const dl::Tbl* caller_in;
  dl::Col** io_xref;
  dl_status_t* st;
  int* key_cols = nullptr;  // per key: its column index in the input
  int keys_outside = 0;

  dl::Col* in_col(int index) { return &t->in_tbl->cols[index]; }

  int caller_index(const dl::Col* c) const { return static_cast<int>(c - caller_in->cols); }

  int copy_input() {
    t->in_tbl = dl_sm_new_tbl(sm->nonblock_handle);
    if (!t->in_tbl) return DL_NOMEM(st, "tbls->in_tbl", sizeof(dl::Tbl));
    if (t->in_tbl->copy(caller_in, sm->mem_handle, st)) return st->error;
    dl_sm_init_tbl(t->in_tbl);
    dl::Tbl* in = t->in_tbl;
    if (in->num_keys == 0 && sm->opt_memcmp && in->num_cols > 0) {
      in->keys = dl_tbl_new_array<dl::Key>(sm->mem_handle, static_cast<size_t>(in->num_cols),
                                           __FILE__, __LINE__);
      if (!in->keys)
        return DL_NOMEM(st, "tbls->in_tbl->keys", sizeof(dl::Key) * in->num_cols);
      for (int i = 0; i < in->num_cols; ++i) {
        in->keys[i].col = &in->cols[i];
        in->keys[i].col_num = i;
        in->keys[i].direction = 'A';
      }
      in->num_keys = in->num_cols;
    }
    return 0;
  }

  int check_key_columns() {
    dl::Tbl* in = t->in_tbl;
    for (int k = 0; k < in->num_keys; ++k) {
      int n = in->keys[k].col_num;
      if (n < 0 || n >= in->num_cols) return fail_text(st, DL_SM_BAD_ARGUMENT, "key column");
      in->keys[k].col = &in->cols[n];
    }
    return 0;
  }

  // The output column that the k-th key's input column feeds, or null.
  dl::Col* output_of_key(int k) {
    if (!t->out_tbl) return nullptr;
    int n = t->in_tbl->keys[k].col_num;
    if (io_xref) {
      for (int i = 0; i < t->out_tbl->num_cols; ++i)
        if (io_xref[i] && caller_index(io_xref[i]) == n) return &t->out_tbl->cols[i];
      return nullptr;
    }
    return n < t->out_tbl->num_cols ? &t->out_tbl->cols[n] : nullptr;
  }

  int make_keys() {
    dl::Tbl* in = t->in_tbl;
    t->num_keys = in->num_keys;
    if (t->num_keys == 0) return 0;
    t->keys = zalloc<dl_sm_key>(sm->mem_handle, static_cast<size_t>(t->num_keys), "tbls->keys", st);
    if (!t->keys) return st->error;
    for (int k = 0; k < t->num_keys; ++k) {
      dl_sm_key& key = t->keys[k];
      key.direction = in->keys[k].direction;
      key.dlcm_options = in->keys[k].dlcm_options;
      key.in_col = in->keys[k].col;
      key.out_col = output_of_key(k);
      if (t->out_tbl && !key.out_col) ++keys_outside;
    }
    return 0;
  }

  int fed_count() const {
    if (!t->out_tbl) return t->in_tbl->num_cols;
    if (!io_xref) return t->out_tbl->num_cols;
    int n = 0;
    for (int i = 0; i < t->out_tbl->num_cols; ++i)
      if (io_xref[i]) ++n;
    return n;
  }

  int check_xref() {
    if (!t->out_tbl) return 0;
    if (!io_xref) {
      if (t->out_tbl->num_cols > t->in_tbl->num_cols)
        return fail_text(st, DL_SM_BAD_ARGUMENT, "out_tbl->num_cols > in_tbl->num_cols");
      return 0;
    }
    for (int i = 0; i < t->out_tbl->num_cols; ++i) {
      if (!io_xref[i]) continue;
      int n = caller_index(io_xref[i]);
      if (n < 0 || n >= caller_in->num_cols)
        return fail_text(st, DL_SM_BAD_ARGUMENT, "io_xref names no input column");
    }
    return 0;
  }

  int make_internal(int force_ni) {
    int count = fed_count() + keys_outside;
    t->int_tbl = dl_sm_new_tbl(sm->nonblock_handle);
    if (!t->int_tbl) return DL_NOMEM(st, "tbls->int_tbl", sizeof(dl::Tbl));
    if (t->int_tbl->copy(t->in_tbl, sm->mem_handle, st)) return st->error;
    dl::Tbl* it = t->int_tbl;
    it->num_consts = 0;
    it->num_idxs = 0;
    it->num_cols = 0;
    it->cols = nullptr;
    if (count > 0) {
      it->cols = dl_tbl_new_array<dl::Col>(sm->mem_handle, static_cast<size_t>(count), __FILE__,
                                           __LINE__);
      if (!it->cols) return DL_NOMEM(st, "tbls->int_tbl->cols", sizeof(dl::Col) * count);
    }
    t->in_int_xref = zalloc<dl::Col*>(sm->mem_handle, static_cast<size_t>(count),
                                      "tbls->in_int_xref", st);
    if (!t->in_int_xref) return st->error;
    if (t->out_tbl) {
      t->int_out_xref = zalloc<dl::Col*>(sm->mem_handle,
                                         static_cast<size_t>(t->out_tbl->num_cols),
                                         "tbls->int_out_xref", st);
      if (!t->int_out_xref) return st->error;
    }
    int j = 0;
    auto add = [&](dl::Col* src) {
      it->cols[j].copy(src);
      t->in_int_xref[j] = src;
      return &it->cols[j++];
    };
    if (t->out_tbl) {
      for (int i = 0; i < t->out_tbl->num_cols; ++i) {
        dl::Col* src = io_xref ? (io_xref[i] ? in_col(caller_index(io_xref[i])) : nullptr)
                               : in_col(i);
        if (src) t->int_out_xref[i] = add(src);
      }
      for (int k = 0; k < t->num_keys; ++k)
        if (!t->keys[k].out_col) add(t->keys[k].in_col);
    } else {
      for (int i = 0; i < t->in_tbl->num_cols; ++i) add(in_col(i));
    }
    it->num_cols = j;
    for (int i = 0; i < it->num_cols; ++i) internal_form(&it->cols[i]);
    if (force_ni) it->null_indicators = true;
    dl_sm_init_tbl(it);
    return 0;
  }

  int make_plans() {
    dl::Tbl* it = t->int_tbl;
    t->in_copy = new_plan(sm, it->num_cols, "tbls->in_copy", "tbls->in_copy->copies", st);
    if (!t->in_copy) return st->error;
    if (plan_copy(sm, t->in_copy, t->in_tbl, it, t->in_int_xref, input_params(sm), st))
      return st->error;
    if (t->out_tbl) {
      t->out_copy = new_plan(sm, t->out_tbl->num_cols, "tbls->out_copy", "tbls->out_copy->copies",
                             st);
      if (!t->out_copy) return st->error;
      if (plan_copy(sm, t->out_copy, it, t->out_tbl, t->int_out_xref, output_params(sm), st))
        return st->error;
    }
    dl::Col** identity = nullptr;
    if (it->num_cols > 0) {
      identity = static_cast<dl::Col**>(dl_mem_icalloc(
          DL_MEM_DATA_HANDLE, static_cast<size_t>(it->num_cols), sizeof(dl::Col*), 8, __FILE__,
          __LINE__));
      if (!identity) return DL_NOMEM(st, "int_int_xref", sizeof(dl::Col*) * it->num_cols);
      for (int i = 0; i < it->num_cols; ++i) identity[i] = &it->cols[i];
    }
    t->int_copy = new_plan(sm, it->num_cols, "tbls->int_copy", "tbls->int_copy->copies", st);
    int rc = t->int_copy ? plan_copy(sm, t->int_copy, it, it, identity, {0, 'C', 0, 0}, st)
                         : st->error;
    if (identity) dl_mem_free(DL_MEM_DATA_HANDLE, identity);
    return rc;
  }

  dl::Col* internal_of(const dl::Col* in) const {
    for (int i = 0; i < t->int_tbl->num_cols; ++i)
      if (t->in_int_xref[i] == in) return &t->int_tbl->cols[i];
    return nullptr;
  }

  dl_sm_col_copy* output_copy_of(const dl::Col* internal) const {
    return copy_from(t->out_copy, internal);
  }

  void first_pass() {
    for (int k = 0; k < t->num_keys; ++k) {
      dl_sm_key& key = t->keys[k];
      key.int_col = internal_of(key.in_col);
      if (k < t->int_tbl->num_keys && key.int_col) {
        t->int_tbl->keys[k].col = key.int_col;
        t->int_tbl->keys[k].col_num = key.int_col->ordinal;
      }
      key.in_copy = copy_from(t->in_copy, key.in_col);
      key.out_copy = output_copy_of(key.int_col);
      key.int_data_length =
          key.int_col && dl_datatype_has_data_length(key.int_col->datatype) ? 1 : 0;
    }
  }

  // Asks the data types whether the key's internal column collates as bytes
  // and takes the collatable form; replans both copies of the column.
  void collate(dl_sm_key& key) {
    dl::Col* c = key.int_col;
    int type = c->datatype, length = c->length, in_opts = 0, out_opts = 0;
    int endian = big(c) ? DL_TBL_BIG_ENDIAN : DL_TBL_LITTLE_ENDIAN;
    int coll_endian = endian;
    dl_data_qvl_dt_fmt_t fmt = c->format;
    // A length-prefixed column keeps its form; the comparison reads the
    // prefix and compares the data bytes.
    key.use_memcmp = key.int_data_length
                         ? 1
                         : static_cast<char>(dl_datatype_collatable(
                               c->datatype, c->length, &c->format, endian, &type, &length, &fmt,
                               &coll_endian, &in_opts, &out_opts) != 0);
    bool changed = !key.int_data_length &&
                   (type != c->datatype || length != c->length || coll_endian != endian ||
                    format_byte(c) != format_byte(fmt));
    if (changed) {
      int old_length = c->length;
      c->datatype = type;
      c->length = length;
      c->format = fmt;
      c->options = (c->options & ~kByteOrderBits) |
                   (coll_endian == DL_TBL_BIG_ENDIAN ? DL_DATA_OPT_INBIG : DL_DATA_OPT_INLTL);
      key.int_data_length = dl_datatype_has_data_length(c->datatype) ? 1 : 0;
      if (length != old_length) t->int_tbl->calculate_derived();
      if (key.in_copy) {
        replan(sm, key.in_copy, input_params(sm));
        drop_memcpy_unless_bytes(t->in_copy, key.in_copy);
      }
      if (key.out_copy) {
        replan(sm, key.out_copy, output_params(sm));
        drop_memcpy_unless_bytes(t->out_copy, key.out_copy);
      }
    }
    if (c->century_threshold) {
      key.dlcm_options |= DL_DATA_OPT_THRESH;
      if (key.in_copy) key.in_copy->dlcv_options |= DL_DATA_OPT_THRESH;
      if (key.out_copy) key.out_copy->dlcv_options |= DL_DATA_OPT_THRESH;
      key.use_memcmp = 0;
    }
    if (has_format(c)) {
      key.dlcm_options |= DL_DATA_OPT_INFMT | DL_DATA_OPT_OUTFMT;
      if (key.in_copy) key.in_copy->dlcv_options |= DL_DATA_OPT_OUTFMT;
      if (key.out_copy) key.out_copy->dlcv_options |= DL_DATA_OPT_INFMT;
    }
    if (key.in_copy && key.in_copy->from && has_format(key.in_copy->from))
      key.in_copy->dlcv_options |= DL_DATA_OPT_INFMT;
    if (key.out_copy && key.out_copy->to && has_format(key.out_copy->to))
      key.out_copy->dlcv_options |= DL_DATA_OPT_OUTFMT;
    if (key.in_copy) key.in_copy->dlcv_options |= static_cast<uint32_t>(in_opts);
    if (key.out_copy) key.out_copy->dlcv_options |= static_cast<uint32_t>(out_opts);
  }

  void second_pass() {
    dl_sm_cmp_t bytes = sm->case_insensitive ? dl_locale_memicmp : memcmp;
    for (int k = 0; k < t->num_keys; ++k) {
      dl_sm_key& key = t->keys[k];
      key.use_memcmp = 1;
      if (!key.int_col) {
        key.use_memcmp = 0;
      } else if (!sm->opt_memcmp) {
        collate(key);
      }
      if (!key.use_memcmp) {
        t->use_memcmp = 0;
        key.cmp = nullptr;
        continue;
      }
      key.cmp = bytes;
      if (key.direction == 'D' || key.int_data_length || key.dlcm_options ||
          key.int_col->ordinal != k)
        t->use_memcmp = 0;
    }
    if (t->use_memcmp) t->cmp = bytes;
  }

  void finish() {
    t->in_size = io_size(sm->opt_io_size, t->in_tbl->total_reclen);
    t->int_size = io_size(sm->opt_io_size, t->int_tbl->total_reclen);
    t->checksum = 0;
    if (t->use_memcmp)
      for (int i = 0; i < t->int_tbl->num_cols; ++i) t->checksum += t->int_tbl->cols[i].checksum();
  }
};

}  // namespace

dl::Tbl* dl_sm_new_tbl(int hid) {
  dl::Tbl* t = new (std::nothrow) dl::Tbl;
  if (!t) return nullptr;
  if (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on()) {
    auto* tracker = new (std::nothrow) dl::MemObjectTracker<dl::Tbl>(t);
    if (!tracker) {
      delete t;
      return nullptr;
    }
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, tracker, 1, sizeof(dl::Tbl), __FILE__, __LINE__);
  } else {
    dl_mem_iregister(hid, DL_MEM_REG_OBJECT, t, 1, sizeof(dl::Tbl), __FILE__, __LINE__);
  }
  return t;
}

void dl_sm_init_tbl(dl::Tbl* tbl) {
  tbl->cardinality = 0;
  tbl->compression = 0;
  tbl->reclen_length = 0;
  if (tbl->null_indicators) tbl->null_ind_length = static_cast<uint16_t>((tbl->num_cols + 7) / 8);
  uint32_t order = tbl->endian == DL_TBL_BIG_ENDIAN ? DL_DATA_OPT_INBIG : DL_DATA_OPT_INLTL;
  for (int i = 0; i < tbl->num_cols; ++i) {
    dl::Col& c = tbl->cols[i];
    if (!(c.options & (DL_DATA_OPT_INBIG | DL_DATA_OPT_INLTL))) c.options |= order;
  }
  tbl->calculate_derived();
}

int dl_sm_init_tbls(dl_sm_tbls* tbls, dl::Tbl* in_tbl, dl::Col** io_xref, int force_ni,
                    dl_status_t* status) {
  status->clear();
  if (!tbls) return DL_NULL_ARG(status, "tbls");
  if (!tbls->sm) return DL_NULL_ARG(status, "tbls->sm");
  if (!in_tbl) return DL_NULL_ARG(status, "in_tbl");
  Builder b{tbls, tbls->sm, in_tbl, io_xref, status};
  if (b.copy_input() || b.check_key_columns() || b.check_xref() || b.make_keys() ||
      b.make_internal(force_ni) || b.make_plans())
    return status->error;
  b.first_pass();
  dl::Tbl* it = tbls->int_tbl;
  tbls->use_memcmp = tbls->num_keys == it->num_cols && it->header_reclen == 0 ? 1 : 0;
  b.second_pass();
  b.finish();
  return 0;
}

int dl_sm_init_tbl_copy(dl_sm* sm, dl_sm_tbl_copy* copy, dl::Tbl* from, dl::Tbl* to,
                        dl::Col** io_xref, char opt_translate, char extra_bytes,
                        char mimic_null, char timezones, dl_status_t* status) {
  status->clear();
  copy->from = from;
  copy->to = to;
  copy->num_copies = 0;
  copy->use_memcpy = from->compression == to->compression &&
                     from->reclen_length == to->reclen_length &&
                     from->null_indicators == to->null_indicators;
  for (int i = 0; i < to->num_cols; ++i) {
    dl::Col* src = io_xref ? io_xref[i] : nullptr;
    if (!src) continue;
    dl::Col* dst = &to->cols[i];
    if (src->occurrences != dst->occurrences)
      return fail_text(status, DL_SM_BAD_ARGUMENT, "col occurrences don't match");
    int j = copy->num_copies++;
    dl_sm_col_copy* c = &copy->copies[j];
    std::memset(c, 0, sizeof *c);
    c->from = src;
    c->to = dst;
    dl_sm_init_col_copy(sm, c, opt_translate, extra_bytes, mimic_null, timezones);
    bool plain = c->type == 'M' && !c->use_translate && c->extra_bytes != 'P' && !c->mimic_null &&
                 !c->from_data_length && !c->to_data_length && src->ordinal == j &&
                 dst->ordinal == j;
    if (!plain) copy->use_memcpy = 0;
  }
  if (copy->num_copies != from->num_cols || copy->num_copies != to->num_cols)
    copy->use_memcpy = 0;
  return 0;
}

void dl_sm_init_col_copy(dl_sm* sm, dl_sm_col_copy* c, char opt_translate, char extra_bytes,
                         char mimic_null, char timezones) {
  const dl::Col* from = c->from;
  const dl::Col* to = c->to;
  c->from_timezone = -3;
  c->to_timezone = -3;
  c->use_translate = 0;
  c->check_null_pad = 0;
  c->dlcv_options = (to->options & ~kByteOrderBits) |
                    (big(from) ? DL_DATA_OPT_INBIG : DL_DATA_OPT_INLTL) |
                    (big(to) ? DL_DATA_OPT_OUTBIG : DL_DATA_OPT_OUTLTL);
  uint32_t other_order = DL_DATA_OPT_INBIG | DL_DATA_OPT_OUTBIG;
  c->from_data_length = dl_datatype_has_data_length(from->datatype) &&
                        prefix_pair(from->datatype, to->datatype);
  c->flip_from_data_length = c->from_data_length && (from->options & other_order) != 0;
  c->to_data_length = dl_datatype_has_data_length(to->datatype) &&
                      prefix_pair(to->datatype, from->datatype);
  c->flip_to_data_length = c->to_data_length && (to->options & other_order) != 0;
  bool zones = timezones && (sm->input_timezone != -3 || sm->output_timezone != -3);
  if (c->from_data_length || c->to_data_length) {
    c->type = 'M';
  } else if (from->datatype == to->datatype && from->length == to->length &&
             format_byte(from) == format_byte(to)) {
    c->type = dl_datatype_endian_sensitive(from->datatype, from->length) && big(from) != big(to)
                  ? 'F'
                  : 'M';
    if (zones && from->datatype == DL_DT_QVL_DATETIME && has_hour(from)) c->type = 'C';
  } else {
    c->type = 'C';
  }
  if (c->type == 'C') {
    c->dlcv_options |= DL_DATA_OPT_DATALEN;
    if (timezones && sm->input_timezone != -3 && from->datatype == DL_DT_QVL_DATETIME &&
        has_hour(from)) {
      c->from_timezone = sm->input_timezone;
      c->dlcv_options |= DL_DATA_OPT_INTZ;
    }
    if (timezones && sm->output_timezone != -3 && to->datatype == DL_DT_QVL_DATETIME &&
        has_hour(to)) {
      c->to_timezone = sm->output_timezone;
      c->dlcv_options |= DL_DATA_OPT_OUTTZ;
    }
  }
  if (opt_translate && dl_datatype_class(to->datatype) == DL_CLASS_CHARACTER) c->use_translate = 1;
  c->extra_bytes = 'N';
  if (dl_datatype_needs_padding(to->datatype)) {
    if (c->type == 'C' && (extra_bytes == 'C' || extra_bytes == 'P'))
      c->dlcv_options |= DL_DATA_OPT_TRIM;
    if (c->type == 'M') c->extra_bytes = extra_bytes;
  }
  c->check_null_pad = sm->check_null_pad && dl_datatype_needs_padding(from->datatype);
  c->mimic_null = mimic_null || c->type == 'C';
}

void dl_sm_debug_keys(dl_sm_key* keys, int num_keys, const char* routine) {
  dl_trace_msg("   %s: Keys:             %d", routine, num_keys);
  for (int k = 0; k < num_keys; ++k) {
    const dl_sm_key& key = keys[k];
    dl_data_qvl_dt_fmt_t fmt = key.in_col ? key.in_col->format : dl_data_qvl_dt_fmt_t{};
    char options[DL_DATA_OPTION_STRING_SIZE * 2] = "";
    dl_data_full_option_string(key.dlcm_options, options, &fmt,
                               key.in_col ? key.in_col->century_threshold : 0, nullptr, nullptr);
    dl_trace_msg("   %s:  Column:           %s", routine, key.in_col ? key.in_col->name : "");
    dl_trace_msg("   %s:  Direction:        %c", routine, key.direction);
    dl_trace_msg("   %s:  Use Memcmp:       %c", routine, key.use_memcmp ? 'Y' : 'N');
    dl_trace_msg("   %s:  Compare Options:  %s", routine, options);
  }
}
