// The find call vk_find: base checks, list id files, the list history
// (update, undo, rewind), interrupts and the clean-up of every call; and the
// bounds-checked readers of the root's find part.
#include "vkfind.h"

#include <unistd.h>

#include <cstdio>

#include "dlsignal.h"
#include "vktrace.h"

namespace vk {

int qvl_domain = 0;
int qvl_blkskip = 0;
uint32_t* qvl_idmap = nullptr;
int qvlids[4096];
vkf_state vkf;
uint64_t fbuf[VKF_FBUF_ENTRIES];

}  // namespace vk

using namespace vk;

// ---- find part of the root

vk_fpart vk_fpart_of(const int16_t* bcb) {
  vk_fpart fp;
  if (!bcb) return fp;
  const uint8_t* root = vk_bcb_root(bcb);
  if (!root) return fp;
  const auto* h = reinterpret_cast<const vk_root_header*>(root);
  long bytes = std::min<long>(vk_bcb_u32(bcb, VK_BCB_MAPLEN), vk_root_length(h->length));
  fp.root = reinterpret_cast<const int16_t*>(root);
  fp.words = bytes / 2;
  long at = static_cast<long>(h->find_part) * VK_FP_UNIT;
  // The header and the table-file list's start must lie inside the root.
  if (at > 0 && at + VK_FP_FILE_LIST <= fp.words) fp.at = at;
  return fp;
}

namespace {

// True when words [p, p + n) lie inside the root of `fp`.
bool inside(const vk_fpart& fp, const int16_t* p, long n) {
  if (!fp.root || !p || n < 0) return false;
  long off = p - fp.root;
  return off >= 0 && off + n <= fp.words;
}

}  // namespace

int vk_fp_word(const vk_fpart& fp, long w) {
  if (!fp.at || w < 0 || fp.at + w >= fp.words) return 0;
  return fp.root[fp.at + w];
}

const int16_t* vk_fp_table(const vk_fpart& fp, int table) {
  if (!fp.at) return nullptr;
  int n = vk_fp_word(fp, VK_FP_TABLES);
  long e = fp.at + static_cast<uint16_t>(vk_fp_word(fp, VK_FP_FIRST_TABLE));
  for (int i = 0; i < n; ++i) {
    const int16_t* t = fp.root + e;
    if (!inside(fp, t, VK_FT_FIRST_SI)) return nullptr;
    int len = t[VK_FT_LENGTH];
    if (len < VK_FT_FIRST_SI || !inside(fp, t, len)) return nullptr;
    if ((static_cast<uint16_t>(t[VK_FT_NUMBER]) >> 4) == table) return t;
    e += len;
  }
  return nullptr;
}

const int16_t* vk_fp_si(const vk_fpart& fp, const int16_t* tentry, int n) {
  if (!tentry || !inside(fp, tentry, VK_FT_FIRST_SI)) return nullptr;
  int count = tentry[VK_FT_SI] & 0x1f;
  if (n < 1 || n > count) return nullptr;
  const int16_t* end = tentry + tentry[VK_FT_LENGTH];
  const int16_t* si = tentry + VK_FT_FIRST_SI;
  for (int i = 1;; ++i) {
    if (si + 4 > end || !inside(fp, si, 4)) return nullptr;
    int words = vk_si_words(si);
    if (si + words > end || !inside(fp, si, words)) return nullptr;
    if (i == n) return si;
    si += words;
  }
}

int vk_item_words(const int16_t* item) {
  if (item[VK_FI_LOCAL] <= 1024) return VK_FI_SIMPLE_WORDS;
  return ((item[VK_FI_GROUP] & 0xff) + 2) * 2;
}

const int16_t* vk_fp_item(const vk_fpart& fp, const int16_t* si, int n) {
  if (!si || !inside(fp, si, 4)) return nullptr;
  if (n < 1 || n > si[VK_SI_ITEMS] || si[VK_SI_FIRST_ITEM] < 4) return nullptr;
  const int16_t* item = si + si[VK_SI_FIRST_ITEM];
  for (int i = 1;; ++i) {
    if (!inside(fp, item, VK_FI_SIMPLE_WORDS)) return nullptr;
    int words = vk_item_words(item);
    if (!inside(fp, item, words)) return nullptr;
    if (i == n) return item;
    item += words;
  }
}

int vk_fp_table_file(const vk_fpart& fp, int table, int* tree, int* idfile) {
  if (!fp.at) return -1;
  int n = vk_fp_word(fp, VK_FP_FILES);
  for (int i = 0; i < n; ++i) {
    long w = VK_FP_FILE_LIST + 3L * i;
    if (fp.at + w + 3 > fp.words) return -1;
    if (vk_fp_word(fp, w) != table) continue;
    if (tree) *tree = vk_fp_word(fp, w + 1);
    if (idfile) *idfile = vk_fp_word(fp, w + 2);
    return 0;
  }
  return -1;
}

int vk_fp_excluded(const vk_fpart& fp, const uint8_t* word, int len) {
  int area = vk_fp_word(fp, VK_FP_EXCLUDED);
  if (!fp.at || area <= 0 || len <= 0) return -1;
  int want = std::min(len, VK_EXCLUDED_LISTS);
  long w = fp.at + area + 1;
  for (int l = 1; l <= VK_EXCLUDED_LISTS; ++l) {
    if (w >= fp.words) return -1;
    int bytes = static_cast<uint16_t>(fp.root[w]);
    long words = (bytes + 1) / 2;
    if (!inside(fp, fp.root + w + 1, words)) return -1;
    if (l == want) {
      const auto* list = reinterpret_cast<const uint8_t*>(fp.root + w + 1);
      for (int at = 0; at + l <= bytes; at += l)
        if (std::memcmp(list + at, word, static_cast<size_t>(l)) == 0) return 1;
      return 0;
    }
    w += 1 + words;
  }
  return 0;
}

uint16_t vk_kw_prefix(const int16_t* item, int level, int pshift) {
  int group = (static_cast<uint16_t>(item[VK_FI_GROUP]) >> 8) & 0xff;
  if (group) return static_cast<uint16_t>(-group);
  int local = item[VK_FI_LOCAL];
  if (local > 5000) local -= 3976;
  if (pshift <= 0) pshift = VK_PREFIX_SHIFT;
  return static_cast<uint16_t>((level << pshift) | local);
}

// ---- mode word text

const char* vkf_mode_text(int16_t mode, char* out, size_t size) {
  if (!out || size == 0) return out;
  out[0] = 0;
  int kind = vkf_kind(mode);
  int flags = vkf_flags(mode);
  const char* kname = nullptr;
  switch (kind) {
    case 0: case 1: case 2: case 4: kname = ""; break;
    case 3: kname = "QVLPREC"; break;
    case 5: kname = "KTPREC"; break;
    case 10: kname = "IDX_CNT"; break;
    case 11: kname = "INDEX"; break;
    case 30: kname = "COMPRESS"; break;
    case 60: kname = "EXPAND"; break;
    case 75: kname = "BITMAP"; break;
    case 76: kname = "BITMAP_RS"; break;
    case 90: kname = "SAMELIST"; break;
    case 99: kname = "UNDO"; break;
    default: break;
  }
  size_t used = 0;
  auto add = [&](const char* text) {
    if (used >= size - 1 || !*text) return;
    int n = std::snprintf(out + used, size - used, "%s%s", used ? "," : "", text);
    if (n > 0) used = std::min(size - 1, used + static_cast<size_t>(n));
  };
  char unknown[32];
  if (!kname) {
    std::snprintf(unknown, sizeof unknown, "UNKNOWN(%d)", kind);
    kname = unknown;
  }
  add(kname);
  static const char* const names[] = {"INTERRUPT", "DISABLE_BLOCK", "NOAUTORESET",
                                      "NOUNDOSAVE", "PRESERVERS",  "FIELD_NUM",
                                      "COUNTONLY", "DEBUG",         "QVLFIND"};
  for (int b = 0; b < 9; ++b)
    if (flags & (1 << b)) add(names[b]);
  return out;
}

// ---- list history

void vkf_reset(void) { vkf = vkf_state(); }

void exchange(int16_t* a, int16_t* b) {
  int16_t t = *a;
  *a = *b;
  *b = t;
}

namespace {

void free_list_bitmap(vk_lcb* l) {
  if (qvl_idmap && qvl_idmap == l->list_bitmap) qvl_idmap = nullptr;
  if (l->list_bitmap) VK_FREE(l->list_bitmap);
  l->list_bitmap = nullptr;
}

// True when the find part says table `t` has child tables.
bool has_children(int t) {
  vk_fpart fp = vk_fpart_of(c_ilcb);
  const int16_t* te = vk_fp_table(fp, t);
  return te && (te[VK_FT_NUMBER] & VK_FT_CHILDREN);
}

}  // namespace

void update_state(int tablenum, int parent, int options) {
  vk_lcb* l = vkf.olcb;
  if (!l) return;
  if (parent == 0) parent = vkf.prev_parent;
  if (!(options & VKF_NOUNDOSAVE)) {
    int16_t reuse = l->id_file[VKF_PREV2];
    for (int s = VKF_PREV2; s < VKF_CUR; ++s) {
      l->idcount[s] = l->idcount[s + 1];
      l->list_form[s] = l->list_form[s + 1];
      l->list_table[s] = l->list_table[s + 1];
      l->list_flags[s] = l->list_flags[s + 1];
      l->id_file[s] = l->id_file[s + 1];
    }
    l->id_file[VKF_CUR] = reuse;
  }
  exchange(&l->id_file[VKF_CUR], &l->new_id_file);
  l->idcount[VKF_CUR] = vkf.qcount;
  l->list_form[VKF_CUR] = vkf.rc_count ? vkf.rc_count : vkf.qcount;
  int table;
  if (vkf.samelist == 8) {
    table = vkf.prev_table;
    parent = (parent & ~2) | (vkf.prev_parent & 2);
  } else if (tablenum < 0 || (options & VKF_PRESERVERS)) {
    table = tablenum;
    if (table > 2000) table -= 2000;
    if (table < -2000) table += 2000;
  } else {
    table = (parent >> 4) & 0xfff;
    if (has_children(table)) parent |= 4;
  }
  l->list_table[VKF_CUR] = static_cast<int16_t>(table);
  l->list_flags[VKF_CUR] = static_cast<int16_t>(parent);
  free_list_bitmap(l);
}

int vkf_undo(void) {
  vk_lcb* l = vkf.olcb;
  if (!l || l->list_table[VKF_PREV] == 0) return 205;
  int16_t former = l->id_file[VKF_CUR];
  for (int s = VKF_CUR; s > VKF_PREV2; --s) {
    l->idcount[s] = l->idcount[s - 1];
    l->list_form[s] = l->list_form[s - 1];
    l->list_table[s] = l->list_table[s - 1];
    l->list_flags[s] = l->list_flags[s - 1];
    l->id_file[s] = l->id_file[s - 1];
  }
  l->idcount[VKF_PREV2] = 0;
  l->list_form[VKF_PREV2] = 0;
  l->list_table[VKF_PREV2] = 0;
  l->list_flags[VKF_PREV2] = 0;
  l->id_file[VKF_PREV2] = former;
  free_list_bitmap(l);
  return 0;
}

void vkf_rewind(int16_t* status) {
  vk_lcb* l = vkf.olcb;
  if (!l) return;
  l->current_id = -1;
  l->last_count = 0;
  vkf.qcount = l->idcount[VKF_CUR];
  int32_t form = l->list_form[VKF_CUR];
  if (!status) return;
  vkf_put_i32(status, VKF_ST_FORM, form >= 0 ? form : vkf.qcount);
  vkf_put_i32(status, VKF_ST_CCOUNT, vkf.samelist ? vkf.ccount : l->idcount[VKF_CUR]);
  vkf_put_i32(status, VKF_ST_LISTFORM, form);
}

int vkf_add_file(int fd) {
  if (vkf.nfiles >= VKF_MAX_FILES) return 230;
  vkf.files[vkf.nfiles++] = static_cast<int16_t>(fd);
  return 0;
}

// ---- the find call

namespace {

// Status word 15 from the current list and the orphan flag.
void set_bits(int16_t* status) {
  vk_lcb* l = vkf.olcb;
  int bits = 0;
  if (l->list_table[VKF_CUR] < 0) bits |= 1;
  if (vkf.orphans == 2) bits |= 2;
  if (l->list_flags[VKF_CUR] & 2) bits |= 4;
  status[VKF_ST_BITS] = static_cast<int16_t>(bits);
}

// Every list id file exists and stands at offset 0.
int prepare_files(vk_lcb* l) {
  int16_t* slots[5] = {&l->id_file[VKF_PREV2], &l->id_file[VKF_PREV], &l->id_file[VKF_CUR],
                       &l->new_id_file, &l->work_id_file};
  for (int16_t* s : slots) {
    if (*s <= 0) {
      int fd = temp_idfile();
      if (fd <= 0 || fd > 0x7fff) {
        if (fd > 0) close_file(fd);
        return 263;
      }
      *s = static_cast<int16_t>(fd);
    } else {
      seek_idfile(*s, 0);
    }
  }
  return 0;
}

// Positions the keyword tree for qvlgetword after a kind 10 or 11 find.
void keyword_list(vk_lcb* l) {
  if (vkf.rec_specific && vkf.si_info) {
    uint8_t key[VK_KEYBUF_SIZE] = {VK_PLINK_LEN, 4, 0xff,
                                   static_cast<uint8_t>(vkf.si_info[VK_SI_KIND] >> 8)};
    uint8_t found[VK_KEYBUF_SIZE];
    if (getkey(3, 8, key, found) == 0 && std::memcmp(found, key, 8) == 0) vkf.orphans = 2;
  }
  l->keyword_tree = static_cast<int16_t>(vkf.rec_specific ? -vkf.treenum : vkf.treenum);
  vkf_kwlist_of(l)->kind = -1;
  const uint16_t* wc = l->word_copy;
  const auto* key = reinterpret_cast<const uint8_t*>(wc + 2);
  uint8_t found[VK_KEYBUF_SIZE];
  if (wc[0] & VKF_W_PATTERN) {
    // The first match begins with the 8 bytes kept at the end of word_copy.
    uint8_t start[VK_KEYBUF_SIZE] = {12, 12, key[2], key[3]};
    std::memcpy(start + 4, reinterpret_cast<const uint8_t*>(wc) + sizeof l->word_copy - 8, 8);
    if (getkey(3, 12, start, found) == 0) vkf_note_keyword_list(l, found);
  } else if (!(vkf.kwinfo && (vkf.kwinfo[VK_FI_FLAGS] & VK_FIF_BITMAP))) {
    int len = wc[1] + 4;
    if (len > key[0]) len = key[0];
    if (len >= 4 && getkey(3, len, key, found) == 0) vkf_note_keyword_list(l, found);
  }
}

// Fills status words 4-7 of a count-only find.
void count_only_status(int16_t* status) {
  vkf_put_i32(status, VKF_ST_FORM, vkf.rc_count > 0 ? vkf.rc_count : vkf.qcount);
  vkf_put_i32(status, VKF_ST_CCOUNT,
              vkf.samelist ? vkf.ccount : vkf.olcb->idcount[VKF_CUR]);
  vkf_put_i32(status, VKF_ST_LISTFORM, 0);
}

// The work of one call once the list control block is known; 0 or a code.
int find_body(short* base, short* table, short* field, short* keywords, int16_t* status) {
  vk_lcb* l = vkf.olcb;
  const auto* text = reinterpret_cast<const uint8_t*>(keywords);
  if (vkf.kind == VKF_KIND_COMPRESS) {
    if (has_children((vkf.prev_parent >> 4) & 0xfff)) vkf.prev_parent += 4;
  } else if (text && text[0] == '<' && (text[1] <= 0x20 || text[1] == ';')) {
    int rc = vkf_undo();
    if (rc) return rc;
    vkf_rewind(status);
    set_bits(status);
    return 0;
  } else {
    int rc = find_target(table, field, keywords, vkf.kind);
    if (rc) return rc;
    rc = find_criteria(vkf.kind);
    if (rc == VKF_DONE_REWIND) {
      vkf_rewind(status);
      set_bits(status);
      return 0;
    }
    if (rc) return rc;
  }
  int rc = prepare_files(l);
  if (rc) return rc;
  if (vkf.flags & VKF_INTERRUPT) {
    if (dl_sys_arm_interrupt() == 0) vkf.cntly = 1;
  }
  vkf.done_how = VKF_DONE_LIST;
  if (vkf.kind == VKF_KIND_COMPRESS) {
    if (vkf.prev_table >= 0) {
      vkf_rewind(status);
      set_bits(status);
      return 0;
    }
    rc = compress_ids();
    if (rc) return rc;
    vkf.tablenum = (vkf.prev_parent >> 4) & 0xfff;
  } else if (vkf.kind == VKF_KIND_INDEX) {
    vkf.qcount = 0;
  } else {
    rc = process_words(base);
    if (rc) return rc;
  }
  // Finish.
  if (vkf.kind == VKF_KIND_COMPRESS && vkf.tablenum < 0) vkf.tablenum = -vkf.tablenum;
  if (vkf.oneword) {
    if (vkf.qcount) keyword_list(l);
  } else if (!vkf.qualify) {
    count_only_status(status);
  } else if (vkf.done_how == VKF_DONE_REWIND) {
    vkf_rewind(status);
  } else if (vkf.done_how == VKF_DONE_LIST &&
             (vkf.qcount != 0 || (vkf.flags & VKF_NOAUTORESET))) {
    update_state(vkf.tablenum, vkf.kind == VKF_KIND_COMPRESS ? 0 : vkf.parent, vkf.flags);
    vkf_rewind(status);
  }
  set_bits(status);
  return 0;
}

// Closes the extra files, frees the call's allocations and disarms.
void clean_up(int16_t* status) {
  vk_lcb* l = vkf.olcb;
  l->qvlrec = -1;
  qvl_blkskip = 0;
  for (int i = 0; i < vkf.nfiles; ++i)
    if (vkf.files[i] > 0) close_file(vkf.files[i]);
  vkf.nfiles = 0;
  VK_FREE(vkf.bitmap);
  VK_FREE(vkf.join_bitmap);
  VK_FREE(vkf.mapped_ids);
  VK_FREE(vkf.positions);
  vkf_release_lists();
  vkf.bitmap = nullptr;
  vkf.join_bitmap = nullptr;
  vkf.mapped_ids = nullptr;
  vkf.positions = nullptr;
  vkf_put_i32(status, VKF_ST_QCOUNT, vkf.qcount);
  vkf_put_i32(status, VKF_ST_QCOUNT2, vkf.qcount);
  if (vkf.cntly) dl_sys_disarm_interrupt();
  vkf.cntly = 0;
}

void fail(int16_t* status, int code) {
  vkf.qcount = 0;
  status[0] = VKF_FAIL;
  status[VK_ST_CODE] = static_cast<int16_t>(code);
}

}  // namespace

void vk_find(short* base, short* table, short* omode, short* status, short* field,
             short* keywords) {
  VK_ENTRY_LOCK();
  if (!status) return;
  if (Vk_dbg) vk_find_entrance(base, table, omode, status, field, keywords);
  vkf_reset();
  int16_t mode = omode ? omode[0] : 0;
  vkf.kind = vkf_kind(mode);
  vkf.flags = vkf_flags(mode);
  vkf.qualify = (vkf.flags & VKF_COUNTONLY) ? 0 : 64;
  std::memset(status, 0, 16 * sizeof(short));
  if (vkf.kind == VKF_KIND_IDX_CNT || vkf.kind == VKF_KIND_INDEX) {
    vkf.oneword = 1;
  } else if (vkf.kind == VKF_KIND_COMPRESS) {
    vkf.compress = 1;
  } else if (vkf.kind < VKF_KIND_FIND || vkf.kind > VKF_KIND_QVLPREC) {
    return fail(status, -202);
  }
  int16_t* bcb = base ? ilcb_link(base[0]) : nullptr;
  if (!bcb) return fail(status, 297);
  if (bcb[VK_BCB_OPTIONS] & VK_OPT_NOGET) return fail(status, -701);
  vk_lcb* l = vk_lcb_of(bcb);
  if (!l) return fail(status, -214);
  vkf.olcb = l;
  l->sort_key = 0;
  vkf.c_count = &l->idcount[VKF_CUR];
  vkf.c_file = l->id_file[VKF_CUR];
  vkf.prev_parent = l->list_flags[VKF_CUR];
  vkf.prev_table = l->list_table[VKF_CUR];
  static short no_criteria[1] = {0};
  if (!keywords) keywords = no_criteria;
  int rc;
  try {
    rc = find_body(base, table, field, keywords, status);
  } catch (const vkf_interrupted&) {
    rc = 201;
  } catch (...) {
    rc = 241;
  }
  if (rc) {
    fail(status, rc);
    if ((vkf.flags & VKF_NOAUTORESET) && (rc == 217 || rc == -201) && vkf.qualify &&
        l->new_id_file > 0) {
      // The empty result becomes the current list; status word 0 keeps 888.
      vkf.qcount = 0;
      vkf.rc_count = 0;
      update_state(vkf.tablenum, vkf.parent, vkf.flags);
      vk_lcb* cur = vkf.olcb;
      cur->current_id = -1;
      cur->last_count = 0;
    }
  }
  clean_up(status);
  if (Vk_dbg) vk_find_exit(base, table, omode, status, field, keywords);
}
