// Multi-index records: several cached indexes presented as one combined key
// (data components of all data indexes, the first data index's target
// components, the foreign-key indexes' data components). Not cached: each
// get builds a record, which holds uses of its indexes while it lives.
#include <cstring>

#include "eaidx.h"
#include "eautil.h"

namespace {

constexpr int kHandle = DL_MEM_DATA_HANDLE;
constexpr int kAskDomainTargetPrimKeyDataOnly = 4;  // EA_QVL_TARGET_PRIM_KEY_DATA_ONLY
constexpr int kTypeTargetPrimarySi = 4;
constexpr int kTypeTargetForeignSi = 5;
constexpr int kDtString = 201;
constexpr int kDtCharacter = 100;
constexpr int kAskParsedMaxLength = 32;

template <typename T>
T* alloc(size_t count, const char* context, dl::Status* st) {
  size_t n = count ? count : 1;
  auto* p = static_cast<T*>(dl_mem_icalloc(kHandle, n, sizeof(T), 16, __FILE__, __LINE__));
  if (!p) ea_fail_nomem(st, context, n * sizeof(T), __FILE__, "ea_iget_multi_idx_cache", __LINE__);
  return p;
}

void release_arrays(ea_multi_idx* m) {
  void* parts[] = {m->data_idxs, m->fk_idxs,     m->idxs,    m->data_tbls,
                   m->data_idxcs, m->target_idxcs, m->fk_idxcs};
  for (void* p : parts)
    if (p) dl_mem_ifree(kHandle, p, __FILE__, __LINE__);
  dl_mem_ifree(kHandle, m, __FILE__, __LINE__);
}

bool target_kept(const ea_idx* first, const ea_idxc& c, int method) {
  if (method == EA_IDX_METHOD_ASK)
    return !(c.type == kTypeTargetPrimarySi &&
             first->qvl_domain_type == kAskDomainTargetPrimKeyDataOnly);
  if (method == EA_IDX_METHOD_MDK) return !(c.type == kTypeTargetForeignSi && first->rec_complex);
  return true;
}

int fill_indexes(ea_multi_idx* m, int nd, ea_idx** d, int nf, ea_idx** f, dl::Status* st) {
  m->data_idxs = alloc<ea_idx*>(nd, "m->data_idxs", st);
  if (!m->data_idxs) return st->error;
  std::memcpy(m->data_idxs, d, sizeof(ea_idx*) * nd);
  m->num_data_idxs = static_cast<uint16_t>(nd);
  if (nf) {
    m->fk_idxs = alloc<ea_idx*>(nf, "m->fk_idxs", st);
    if (!m->fk_idxs) return st->error;
    std::memcpy(m->fk_idxs, f, sizeof(ea_idx*) * nf);
    m->num_fk_idxs = static_cast<uint16_t>(nf);
  }
  m->idxs = alloc<ea_idx*>(nd + nf, "m->idxs", st);
  if (!m->idxs) return st->error;
  std::memcpy(m->idxs, d, sizeof(ea_idx*) * nd);
  if (nf) std::memcpy(m->idxs + nd, f, sizeof(ea_idx*) * nf);
  m->num_idxs = static_cast<uint16_t>(nd + nf);
  m->data_tbls = alloc<ea_tbl*>(nd, "m->data_tbls", st);
  if (!m->data_tbls) return st->error;
  int n = 0;
  for (int i = 0; i < nd; ++i) {
    ea_tbl* t = d[i]->primary_tbl;
    bool seen = false;
    for (int k = 0; k < n && !seen; ++k) seen = m->data_tbls[k] == t;
    if (!seen) m->data_tbls[n++] = t;
  }
  m->num_data_tbls = static_cast<uint16_t>(n);
  return 0;
}

int fill_components(ea_multi_idx* m, dl::Status* st) {
  const ea_idx* first = m->data_idxs[0];
  size_t nd = 0, nf = 0, nt = 0;
  for (int i = 0; i < m->num_data_idxs; ++i) nd += m->data_idxs[i]->num_data_idxcs;
  for (int i = 0; i < m->num_fk_idxs; ++i) nf += m->fk_idxs[i]->num_data_idxcs;
  for (int i = 0; first->target_idxcs && i < first->num_target_idxcs; ++i)
    if (target_kept(first, first->target_idxcs[i], m->method)) ++nt;
  if (nd > 0xffff || nf > 0xffff || nt > 0xffff)
    return EA_FAIL_TEXT(st, EA_BROKEN_LINK, static_cast<int>(nd + nf + nt), "m->idxcs count");
  m->data_idxcs = alloc<ea_idxc>(nd, "m->data_idxcs", st);
  if (!m->data_idxcs) return st->error;
  m->target_idxcs = alloc<ea_idxc>(nt, "m->target_idxcs", st);
  if (!m->target_idxcs) return st->error;
  if (nf) {
    m->fk_idxcs = alloc<ea_idxc>(nf, "m->fk_idxcs", st);
    if (!m->fk_idxcs) return st->error;
  }
  int k = 0;
  for (int i = 0; i < m->num_data_idxs; ++i) {
    ea_idx* x = m->data_idxs[i];
    for (int j = 0; x->data_idxcs && j < x->num_data_idxcs; ++j, ++k) {
      ea_idxc& c = m->data_idxcs[k];
      c = x->data_idxcs[j];
      c.drv = &x->data_idxcs[j];
      c.comp_order = static_cast<uint16_t>(k + 1);
      if (m->method == EA_IDX_METHOD_ASK && x->parsed) {
        if (c.length > kAskParsedMaxLength) c.length = kAskParsedMaxLength;
        if (c.datatype == kDtString) c.datatype = kDtCharacter;
      }
      c.idx_offset = m->data_length;
      m->data_length += c.length;
    }
  }
  m->num_data_idxcs = static_cast<uint16_t>(k);
  int t = 0;
  bool restart = m->method == EA_IDX_METHOD_MDK && first->rec_specific;
  for (int i = 0; first->target_idxcs && i < first->num_target_idxcs; ++i) {
    const ea_idxc& s = first->target_idxcs[i];
    if (!target_kept(first, s, m->method)) continue;
    if (restart && s.type == kTypeTargetForeignSi && i > 0 &&
        first->target_idxcs[i - 1].type == kTypeTargetPrimarySi)
      m->target_length = 0;
    ea_idxc& c = m->target_idxcs[t];
    c = s;
    c.drv = const_cast<ea_idxc*>(&s);
    if (t == 0) {
      c.comp_order = 1;
    } else {
      const ea_idxc& prev = m->target_idxcs[t - 1];
      c.comp_order = static_cast<uint16_t>(prev.comp_order + (c.type != prev.type ? 1 : 0));
    }
    c.idx_offset = m->data_length + m->target_length;
    m->target_length += c.length;
    ++t;
  }
  m->num_target_idxcs = static_cast<uint16_t>(t);
  m->physical_length = m->target_length + m->data_length;
  k = 0;
  for (int i = 0; i < m->num_fk_idxs; ++i) {
    ea_idx* x = m->fk_idxs[i];
    for (int j = 0; x->data_idxcs && j < x->num_data_idxcs; ++j, ++k) {
      m->fk_idxcs[k] = x->data_idxcs[j];
      m->fk_idxcs[k].drv = &x->data_idxcs[j];
    }
  }
  m->num_fk_idxcs = static_cast<uint16_t>(k);
  return 0;
}

// Counts one use of the record and of each of its indexes; *done receives
// how many indexes were registered.
int register_uses(ea_multi_idx* m, int ownership, int* done, dl::Status* st) {
  *done = 0;
  if (ownership == 0) ++m->owners;
  if (ownership == 1) ++m->indirect_owners;
  int each = ownership == 0 || ownership == 1 ? 1 : ownership;
  for (int i = 0; m->idxs && i < m->num_idxs; ++i, ++*done)
    if (m->idxs[i] && ea_iregister_idx_cache(m->idxs[i], each, st)) return st->error;
  return 0;
}

}  // namespace

// A build that fails halfway frees everything it allocated; nothing was
// registered yet, so no use is left behind.
extern "C" int ea_iget_multi_idx_cache(int num_data_idxs, ea_idx** data_idxs, int num_fk_idxs,
                                       ea_idx** fk_idxs, ea_multi_idx** out, int method,
                                       int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!out) return DL_NULL_ARG(st, "out");
  *out = nullptr;
  EaLevel lvl;
  if (num_data_idxs < 1 || !data_idxs) return DL_NULL_ARG(st, "data_idxs");
  if (num_fk_idxs < 0 || (num_fk_idxs > 0 && !fk_idxs)) return DL_NULL_ARG(st, "fk_idxs");
  if (num_data_idxs + num_fk_idxs > 0xffff)
    return EA_FAIL_TEXT(st, EA_BROKEN_LINK, num_data_idxs + num_fk_idxs, "m->idxs count");
  for (int i = 0; i < num_data_idxs; ++i)
    if (!data_idxs[i]) return DL_NULL_ARG(st, "data_idxs[i]");
  for (int i = 0; i < num_fk_idxs; ++i)
    if (!fk_idxs[i]) return DL_NULL_ARG(st, "fk_idxs[i]");
  auto* m = alloc<ea_multi_idx>(1, "multi", st);
  if (!m) return st->error;
  m->mem_handle = kHandle;
  m->db = data_idxs[0]->db;
  m->primary_tbl = data_idxs[0]->primary_tbl;
  m->owner_tbl = data_idxs[0]->owner_tbl;
  m->method = method;
  if (fill_indexes(m, num_data_idxs, data_idxs, num_fk_idxs, fk_idxs, st) ||
      fill_components(m, st)) {
    release_arrays(m);
    return st->error;
  }
  int done = 0;
  if (ownership != 2 && register_uses(m, ownership, &done, st)) {
    // Give back the uses taken before the failure, then the record.
    dl::Status back(0);
    for (int i = 0; i < done; ++i)
      if (m->idxs[i]) ea_irelease_idx_cache(m->idxs[i], 1, &back);
    release_arrays(m);
    return st->error;
  }
  *out = m;
  return 0;
}

extern "C" int ea_iregister_multi_idx_cache(ea_multi_idx* m, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!m) return DL_NULL_ARG(st, "multi");
  EaLevel lvl;
  int done = 0;
  register_uses(m, ownership, &done, st);
  return st->error;
}

extern "C" int ea_irelease_multi_idx_cache(ea_multi_idx* m, int ownership, dl::Status* st) {
  dl::MtxGuard guard(Ea_mtx);
  st->clear();
  if (!m) return DL_NULL_ARG(st, "multi");
  EaLevel lvl;
  if (ownership == 0) --m->owners;
  if (ownership == 1) --m->indirect_owners;
  int each = ownership == 0 || ownership == 1 ? 1 : ownership;
  for (int i = 0; m->idxs && i < m->num_idxs; ++i)
    if (m->idxs[i] && ea_irelease_idx_cache(m->idxs[i], each, st)) break;
  if (ownership == 0 && m->owners == 0 && m->indirect_owners == 0) release_arrays(m);
  return st->error;
}
