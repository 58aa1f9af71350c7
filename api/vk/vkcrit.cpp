// The criteria of a find: resolving the find target (table, domain, tree and
// keyword field), reading the criteria string with its leading controls,
// parsing it into words and groups, and evaluating the groups (OR within a
// group, AND between groups, NOT last, proximity windows) before combining
// the result with the kept list and writing it into the new id file.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dlsignal.h"
#include "vkconv.h"
#include "vkcrit.h"
#include "vkfind.h"

namespace {

using namespace vk;
using vkc::Ids;
using vkc::Word;

vkc::Target tg;         // the resolved target of the call
vkc::Criteria crit;     // the parsed criteria of the call
std::string ctext;      // the criteria text as copied (translated or not)

constexpr int kNotServed = -500;  // a criterion form this engine does not evaluate

bool terminator(char c) {
  return c == '\0' || c == ' ' || c == ';' || static_cast<unsigned char>(c) < 0x20;
}

int slot_index(int n) { return n == 0 ? VKF_CUR : n == 1 ? VKF_PREV : VKF_PREV2; }

// ---- target

int item_key_length(const int16_t* item, int* f_type) {
  int local = item[VK_FI_LOCAL];
  int pairs = item[VK_FI_GROUP] & 0xff;
  int kwlgth = 32;
  *f_type = 0;
  if (local > 1024 && pairs >= 2) {
    int sum = 0;
    for (int p = 0; p < pairs; ++p) {
      int tl = static_cast<uint16_t>(item[VK_FI_OFFSET + 2 * p + 1]);
      if ((tl >> 12) & 0x7) *f_type = 15;
      sum += tl & 0xfff;
    }
    if (*f_type) kwlgth = sum;
  } else {
    int tl = static_cast<uint16_t>(item[VK_FI_TYPE]);
    if (!(item[VK_FI_FLAGS] & VK_FIF_CSTRING)) *f_type = (tl >> 12) & 0xf;
    if (*f_type) kwlgth = tl & 0xfff;
  }
  if (kwlgth == 0) kwlgth = static_cast<uint16_t>(item[VK_FI_TYPE]) & 0xfff;
  kwlgth = ((kwlgth + 3) & ~3) & 0xff;
  return kwlgth;
}

// Number of the name of `bytes` bytes at `name` in the root's name
// directory at root word `dirword`; 0 when not found.
int name_number(const void* name, int dirword) {
  const auto* root = reinterpret_cast<const int16_t*>(vk_bcb_root(c_ilcb));
  auto dir = static_cast<uint16_t>(root[dirword]);
  if (!dir) return 0;
  char buf[33] = {0};
  int len = (qvl_cntl & 1) ? 32 : 16;
  std::memcpy(buf, name, static_cast<size_t>(len));
  return lookup(root + dir, nullptr, buf, &len);
}

constexpr int kTableDirWord = 8;  // root word: table-name directory
constexpr int kKeyDirWord = 6;    // root word: key (item) name directory

int resolve_table(const vk_fpart& fp, const short* table) {
  int t = table[0];
  if (static_cast<uint16_t>(table[0]) > 8000) t = name_number(table, kTableDirWord);
  const int16_t* te = t > 0 ? vk_fp_table(fp, t) : nullptr;
  if (!te) return -501;
  vkf.tinfo = te;
  vkf.tablenum = t;
  int shift = (static_cast<uint16_t>(te[VK_FT_SI]) >> 8) & 0xff;
  vkf.pshift = shift ? shift : VK_PREFIX_SHIFT;
  int nsi = te[VK_FT_SI] & 0x1f;
  const int16_t* si = vk_fp_si(fp, te, 1);
  if (!si) return -239;
  if (nsi & 0x1e) {
    int want = qvl_domain ? qvl_domain : table[16];
    if (want > 4095) want = name_number(table + 16, kTableDirWord);
    if (want == 0) return -239;
    si = nullptr;
    for (int n = 1; n <= nsi && !si; ++n) {
      const int16_t* s = vk_fp_si(fp, te, n);
      if (s && (s[VK_SI_DOMAIN] == want || n == -want)) si = s;
    }
    if (!si) return -239;
  }
  vkf.si_info = si;
  vkf.pathnum = (static_cast<uint16_t>(si[VK_SI_KIND]) >> 8) & 0xff;
  int idf = 0;
  vkf.treenum = 0;
  vk_fp_table_file(fp, si[VK_SI_DOMAIN], &vkf.treenum, &idf);
  // Bitmap capacity from the domain table's entry.
  const int16_t* de = vk_fp_table(fp, si[VK_SI_DOMAIN]);
  if (!de) de = te;
  uint32_t pages = static_cast<uint16_t>(de[VK_FT_HIGHWATER]);
  vkf.max_id = pages ? pages * 65536u : 0xffffffffu;
  return 0;
}

int resolve_field(const vk_fpart& fp, const short* field, int flags) {
  int f = field[0];
  if (f == 1024) f = 5000;
  bool local = (flags & VKF_FIELD_NUM) || !(vk_bcb_root(c_ilcb)[36] & VK_BASE_EXTERNAL);
  if (static_cast<uint16_t>(field[0]) > 8000) {
    // A field name names a key: compared with the global field numbers.
    // Composite-key names are not resolved here.
    f = name_number(field, kKeyDirWord);
    if (f <= 0) return -210;
    local = false;
  }
  vkf.idlgth = 4;
  vkf.kwlgth = 32;
  vkf.f_type = 0;
  tg.item_flags = 0;
  vkf.kwinfo = nullptr;
  if (f == 5000) {
    vkf.prefix = 1024;
    tg.item_flags = vkf.pathnum ? VK_FIF_RECSPEC : 0;
  } else {
    const int16_t* si = vkf.si_info;
    const int16_t* item = nullptr;
    for (int n = 1; n <= si[VK_SI_ITEMS] && !item; ++n) {
      const int16_t* it = vk_fp_item(fp, si, n);
      if (it && it[local ? VK_FI_LOCAL : VK_FI_GLOBAL] == f) item = it;
    }
    if (!item) return -210;
    // Fields searched in an ordinary key's tree and bitmap-index fields are
    // not evaluated by this engine.
    if (item[VK_FI_FLAGS] & (VK_FIF_KEYED | VK_FIF_BITMAP)) return kNotServed;
    // Nor are composite (multi-column) fields.
    if (item[VK_FI_LOCAL] > 1024 && (item[VK_FI_GROUP] & 0xff) >= 2) return kNotServed;
    vkf.kwinfo = item;
    tg.item_flags = static_cast<uint16_t>(item[VK_FI_FLAGS]);
    vkf.prefix = vk_kw_prefix(item, vkf.pathnum, vkf.pshift);
    vkf.kwlgth = item_key_length(item, &vkf.f_type);
  }
  vkf.wslgth = vkf.kwlgth <= 32 ? VKF_WS_WORDS : (vkf.kwlgth + 16) / 2;
  vkf.proximity = (tg.item_flags & VK_FIF_PROXIMITY) ? 1 : 0;
  vkf.rec_specific = vkf.proximity || (tg.item_flags & VK_FIF_RECSPEC) ? 1 : 0;
  if (vkf.rec_specific) {
    vkf.tablenum = -vkf.tablenum;
    vkf.idlgth = 8;
  }
  const int16_t* si = vkf.si_info;
  vkf.parent = si[VK_SI_DOMAIN] * 16 | ((vkf.tinfo[VK_FT_NUMBER] & VK_FT_CHILDREN) ? 4 : 0) |
               (vkf.proximity ? 2 : 0) | ((si[VK_SI_KIND] & VK_SIK_NO_IDSI) ? 1 : 0);
  return 0;
}

// Copies the criteria into the work area: translated, or byte by byte up to
// a blank, control character or ";" outside double quotes. Either way text
// without an end within the limit is refused rather than cut.
int copy_criteria(const short* keywords, bool translated) {
  const char* in = reinterpret_cast<const char*>(keywords);
  char* out = reinterpret_cast<char*>(fbuf) + 1;
  int n = 0;
  if (translated) {
    const char* end = translate(in, out, -VKF_MAX_CRITERIA, reinterpret_cast<const char*>(vk_bcb_root(c_ilcb)));
    if (!end) return -220;
    n = static_cast<int>(end - out);
  } else {
    bool quote = false;
    for (;; ++n) {
      if (n >= VKF_MAX_CRITERIA) return -220;
      char c = in[n];
      if (c == '"') quote = !quote;
      if (c == '\0' || (!quote && terminator(c))) break;
      out[n] = c;
    }
  }
  ctext.assign(out, static_cast<size_t>(n));
  return 0;
}

// Named files of the words are this unit's own descriptors: closed when the
// criteria are done with, whatever the outcome.
void close_words() {
  for (Word& w : crit.words)
    if (w.fd >= 0) {
      ::close(w.fd);
      w.fd = -1;
    }
}

}  // namespace

int find_target(short* table, short* field, const short* keywords, int kind) {
  close_words();
  tg = vkc::Target();
  crit = vkc::Criteria();
  ctext.clear();
  if (!c_ilcb) return 297;
  vk_fpart fp = vk_fpart_of(c_ilcb);
  if (!fp.at) return -214;
  int rc = resolve_table(fp, table);
  if (rc) return rc;
  rc = resolve_field(fp, field, vkf.flags);
  if (rc) return rc;
  _vorqual = vkf.treenum;
  if (vkf.treenum <= 0 || open_tree(vkf.treenum) != 0) return 261;
  if (vkf.olcb) vkf.olcb->keyword_tree = 0;
  tg.root = vk_bcb_root(c_ilcb);
  tg.tablenum = vkf.tablenum;
  tg.pshift = vkf.pshift;
  tg.pathnum = vkf.pathnum;
  tg.treenum = vkf.treenum;
  tg.prefix = vkf.prefix;
  tg.kwlgth = vkf.kwlgth;
  tg.idlgth = vkf.idlgth;
  tg.f_type = vkf.f_type;
  tg.proximity = vkf.proximity != 0;
  tg.rec_specific = vkf.rec_specific != 0;
  tg.parent = vkf.parent;
  bool raw = (tg.item_flags & VK_FIF_RAW) || kind == VKF_KIND_RAW || vkf.f_type != 0;
  return copy_criteria(keywords, !raw);
}

// ---- the criteria string

namespace {

void choose_earlier(int slot) {
  vk_lcb* l = vkf.olcb;
  int i = slot_index(slot);
  vkf.c_file = l->id_file[i];
  vkf.c_count = &l->idcount[i];
  vkf.prev_table = l->list_table[i];
  vkf.prev_parent = l->list_flags[i];
}

// "*" [0-2] ["RS"] operator [operand]. Sets samelist; returns 0, a code,
// or VKF_DONE_REWIND for "*" alone.
int read_star(size_t* pos) {
  const std::string& s = ctext;
  size_t i = *pos + 1;
  crit.star = true;
  vkf.samelist = 1;
  if (i >= s.size() || terminator(s[i])) return VKF_DONE_REWIND;
  if (s[i] >= '0' && s[i] <= '2') crit.kept_slot = s[i++] - '0';
  if (s.compare(i, 2, "RS") == 0) {
    crit.preserve_rs = true;
    i += 2;
  }
  if (i >= s.size()) return -235;
  if (s[i] == ',') {
    ++i;
    if (i < s.size() && s[i] == '+') {
      vkf.samelist = 4;
      ++i;
    } else if (i < s.size() && s[i] == '-') {
      vkf.samelist = 8;
      ++i;
    }
  } else if (s[i] == '-') {
    vkf.samelist = 8;
    ++i;
  } else if (s[i] == '+') {
    vkf.samelist = 4;
    ++i;
  } else {
    return -235;
  }
  size_t j = i;
  if (j < s.size() && s[j] == '*') {
    ++j;
    int slot = 0;
    if (j < s.size() && s[j] >= '0' && s[j] <= '2') slot = s[j++] - '0';
    if (j < s.size() && !terminator(s[j])) return -236;
    crit.kept_operand = true;
    crit.operand_slot = slot;
    i = j;
  }
  choose_earlier(crit.kept_slot);
  *pos = i;
  return 0;
}

// Reads the stop of a range into w.
int read_stop(size_t* pos, Word* w) {
  size_t i = *pos + 1;
  if (i < ctext.size() && (ctext[i] == '$' || ctext[i] == '@')) return -226;
  Word stop;
  int rc = vkc::get_length(tg, ctext, &i, &stop);
  if (rc) return rc;
  if (i < ctext.size() && ctext[i] == ':') return -206;
  *pos = i;
  bool numeric = !tg.f_type && w->length > 0 &&
                 vkc::number_lgth(w->key + 4, w->length) == w->length &&
                 (stop.length == 0 || vkc::number_lgth(stop.key + 4, stop.length) == stop.length);
  if (numeric && stop.length && stop.length != w->length) return -208;
  w->flags |= vkc::W_RANGE;
  std::memcpy(w->stop, stop.key, VK_KEYBUF_SIZE);
  if (stop.length == 0) {
    std::memset(w->stop + 4, numeric ? '9' : 0xff, static_cast<size_t>(tg.kwlgth));
    w->stoplen = tg.kwlgth + 4;
  } else {
    w->stoplen = tg.f_type ? tg.kwlgth + 4 : 4 + stop.length;
  }
  if (numeric) w->flags |= vkc::W_NUMERIC;
  w->cmplen = tg.f_type ? tg.kwlgth + 4 : 4 + w->length;
  if (w->length == 0) w->cmplen = 4;
  return 0;
}

int parse_words(size_t pos) {
  const std::string& s = ctext;
  std::vector<Word>& all = crit.words;  // owns the words' files from the start
  bool after_plus = false, in_not = false;
  int files = 0;  // named files opened for the words
  if (pos < s.size() && s[pos] == '-') return -204;
  for (;;) {
    bool is_not = false;
    if (pos < s.size() && s[pos] == '-') {
      if (after_plus) return -204;
      is_not = true;
      ++pos;
    }
    if (!after_plus) in_not = is_not;
    all.emplace_back();
    Word& w = all.back();
    int rc = vkc::get_length(tg, s, &pos, &w);
    if (rc) return rc;
    if (w.fd >= 0 && ++files > VKF_MAX_FILES) return 230;
    if (pos < s.size() && s[pos] == ':') {
      rc = read_stop(&pos, &w);
      if (rc) return rc;
    } else if (w.src == vkc::SRC_KEYS && !(w.flags & vkc::W_MULTI)) {
      if (w.length == 0 && !(w.flags & vkc::W_RANGE)) return -218;
      if (tg.f_type && (w.flags & (vkc::W_GENERIC | vkc::W_PATTERN))) return -216;
    }
    if (tg.proximity && !after_plus) {
      if (++vkf.prox_words > 7) return -243;
      vkf.prox_lgth[vkf.prox_words - 1] = w.prox;
      // A distance needs one on the word before it (the second word's
      // distance is relative to the first, which carries none).
      if (w.has_prox && vkf.prox_words > 2 && vkf.prox_lgth[vkf.prox_words - 2] == 0) return -240;
    }
    after_plus = pos < s.size() && s[pos] == '+';
    if (after_plus) w.flags |= vkc::W_OR;
    if (in_not) w.flags |= vkc::W_NOT;
    if (pos >= s.size() || terminator(s[pos])) break;
    if (s[pos] != '+' && s[pos] != ',') return -218;
    ++pos;
    if (pos >= s.size() || terminator(s[pos])) return -218;
  }
  // NOT words last, as one OR group.
  std::stable_partition(all.begin(), all.end(),
                        [](const Word& w) { return !(w.flags & vkc::W_NOT); });
  size_t npos = 0;
  while (npos < all.size() && !(all[npos].flags & vkc::W_NOT)) ++npos;
  if (npos == 0) return -204;
  all[npos - 1].flags &= static_cast<uint16_t>(~vkc::W_OR);
  for (size_t k = npos; k < all.size(); ++k) all[k].flags |= vkc::W_OR;
  all.back().flags &= static_cast<uint16_t>(~vkc::W_OR);
  if (vkf.oneword) {
    const Word& w = all.front();
    if (all.size() != 1 || !(w.flags & (vkc::W_GENERIC | vkc::W_PATTERN | vkc::W_RANGE)))
      return -211;
  }
  return 0;
}

// Checks that the earlier list can be combined with the new criteria.
int check_combination() {
  int earlier = vkf.prev_table;
  if (earlier == 0) return 0;
  bool old_rs = earlier < 0;
  bool same = std::abs(earlier) == std::abs(tg.tablenum);
  int newdom = vkf.parent / 16, olddom = vkf.prev_parent / 16;
  if (old_rs && tg.rec_specific && !same) return -223;
  if (newdom != olddom) return kNotServed;  // a domain change needs the child bitmap
  if (crit.preserve_rs && vkf.samelist == 1 && !tg.rec_specific && old_rs) {
    vkf.samelist = 3;
    vkf.tablenum = earlier;
  }
  return 0;
}

}  // namespace

int find_criteria(int kind) {
  (void)kind;
  size_t pos = 0;
  const std::string& s = ctext;
  if (pos < s.size() && s[pos] == '~') {
    vkf.qualify = 0;
    ++pos;
  }
  if (pos < s.size() && s[pos] == '*') {
    if (vkf.oneword) return -213;
    int rc = read_star(&pos);
    if (rc) return rc;
    if (vkf.flags & VKF_PRESERVERS) crit.preserve_rs = true;
    rc = check_combination();
    if (rc) return rc;
  }
  if (pos < s.size() && s[pos] == '&' && (pos + 1 >= s.size() || terminator(s[pos + 1]))) {
    if (crit.star) return -200;
    return kNotServed;  // values taken from the earlier list
  }
  bool quote = false;
  for (char c : s)
    if (c == '"') quote = !quote;
  if (quote) return -219;
  if (crit.kept_operand) return 0;
  int rc = parse_words(pos);
  if (rc == 0 && tg.proximity && vkf.prox_lgth[0] != 0) {
    // A first distance relates the words to the windows of the kept list.
    if (vkf.samelist != 1) rc = -241;
    else if (!(vkf.prev_table < 0 && vkf.prev_table == tg.tablenum && (vkf.prev_parent & 2))) rc = -242;
  }
  if (rc) {
    close_words();
    return rc;
  }
  // Results of tables with bitmaps may be posted as bitmaps.
  if (vkf.max_id != 0xffffffffu && !tg.rec_specific && !vkf.oneword) {
    tg.max_id = vkf.max_id;
    if (vkf.qualify) tg.bitmap_trig = std::max<uint32_t>(VKF_BITMAP_TRIGGER, vkf.max_id / 32);
    vkf.trigger = tg.bitmap_trig;
  }
  return 0;
}

// ---- evaluation

namespace {

void note_word(const Word& w) {
  if (!vkf.olcb) return;
  uint16_t* c = vkf.olcb->word_copy;
  std::memset(c, 0, sizeof vkf.olcb->word_copy);
  c[0] = static_cast<uint16_t>((w.flags & 0xff) | (tg.f_type << 12));
  c[1] = static_cast<uint16_t>(w.length);
  std::memcpy(c + 2, w.key, std::min<size_t>(44, w.key[0]));
}

// Ids of one word of a group, 4- or 8-byte as the target says.
int eval_word(const Word& w, Ids* out) {
  note_word(w);
  if (vkf.cntly && dl_sys_poll_interrupt(0) > 0) throw vkf_interrupted{};
  int rc = 0;
  if (w.src == vkc::SRC_IDFILE || w.src == vkc::SRC_BITMAP) {
    long count = w.src == vkc::SRC_BITMAP ? -w.count : w.count;
    rc = vkc::read_list(w.fd, count, w.rs_list, 282, out);
  } else {
    rc = vkc::word_ids(tg, w, out);
  }
  if (rc == 201 && vkf.cntly) throw vkf_interrupted{};
  return rc;
}

// Groups of the word list: [first, last) index pairs; the NOT group last.
struct Group {
  size_t first, last;
  bool is_not;
};

std::vector<Group> groups_of(const std::vector<Word>& ws) {
  std::vector<Group> g;
  size_t i = 0;
  while (i < ws.size()) {
    size_t j = i;
    while (j + 1 < ws.size() && (ws[j].flags & vkc::W_OR)) ++j;
    g.push_back({i, j + 1, (ws[i].flags & vkc::W_NOT) != 0});
    i = j + 1;
  }
  return g;
}

// An empty positive group: the excluded-word table says 217 or -201.
int no_such_word(const Word& w) {
  if (w.text.empty() || (tg.item_flags & VK_FIF_NO_EXCLUDED)) return 217;
  vk_fpart fp = vk_fpart_of(c_ilcb);
  int r = vk_fp_excluded(fp, reinterpret_cast<const uint8_t*>(w.text.data()),
                         static_cast<int>(w.text.size()));
  return r == 1 ? -201 : 217;
}

int read_kept(int slot, Ids* out, bool* rs, int fail) {
  vk_lcb* l = vkf.olcb;
  int i = slot_index(slot);
  *rs = l->list_table[i] < 0;
  if (l->list_table[i] == 0) {
    out->clear();
    return 0;
  }
  long count = l->list_form[i] < 0 ? l->list_form[i] : l->idcount[i];
  return vkc::read_list(l->id_file[i], count, *rs, fail, out);
}

// The earlier list of a combination; a bitmap that cannot be read is 258,
// a list 257 for an OR and 254 otherwise.
int read_earlier(Ids* out, bool* rs) {
  vk_lcb* l = vkf.olcb;
  int fail = l->list_form[slot_index(crit.kept_slot)] < 0 ? 258 : vkf.samelist == 4 ? 257 : 254;
  return read_kept(crit.kept_slot, out, rs, fail);
}

// Evaluates the word groups into `out`; *rs tells the entry size.
int eval_groups(Ids* out, bool* rs, bool* empty_positive, const Word** empty_word) {
  *rs = tg.rec_specific;
  *empty_positive = false;
  std::vector<Group> gs = groups_of(crit.words);
  Ids acc, nots;
  bool first = true;
  bool prox_records = tg.proximity && vkf.prox_words >= 2 && vkf.prox_lgth[1] == 0;
  int pg = 0;
  for (const Group& g : gs) {
    Ids u;
    for (size_t k = g.first; k < g.last; ++k) {
      Ids w;
      int rc = eval_word(crit.words[k], &w);
      if (rc) return rc;
      u = u.empty() ? std::move(w) : vkc::ids_union(u, w);
    }
    if (g.is_not) {
      nots = vkc::ids_union(nots, u);
      continue;
    }
    if (u.empty()) {
      *empty_positive = true;
      *empty_word = &crit.words[g.last - 1];
      out->clear();
      return 0;
    }
    if (tg.proximity && prox_records) u = vkc::ids_parents(u);
    if (first) {
      acc = std::move(u);
      first = false;
    } else if (tg.proximity && !prox_records) {
      acc = vkc::prox_join(acc, u, vkf.prox_lgth[pg]);
    } else {
      acc = vkc::ids_intersect(acc, u);
    }
    ++pg;
    if (acc.empty()) break;
  }
  if (tg.proximity && prox_records) *rs = false;
  if (!nots.empty()) {
    if (tg.proximity && !*rs) nots = vkc::ids_parents(nots);
    if (tg.proximity && *rs) {
      // A NOT word excludes the records that have it.
      Ids recs = vkc::ids_parents(nots);
      Ids keep;
      for (uint64_t e : acc)
        if (!std::binary_search(recs.begin(), recs.end(), e >> 32)) keep.push_back(e);
      acc.swap(keep);
    } else {
      acc = vkc::ids_minus(acc, nots);
    }
  }
  out->swap(acc);
  return 0;
}

// Combines the new ids with the earlier list as samelist says.
int combine(Ids* ids, bool* rs) {
  int sl = vkf.samelist;
  if (!sl) return 0;
  bool old_rs = false;
  Ids old;
  int rc = read_earlier(&old, &old_rs);
  if (rc) return rc;
  vkf.ccount = static_cast<int32_t>(ids->size());
  bool old_prox = old_rs && (vkf.prev_parent & 2);
  if (tg.proximity && *rs && old_prox) {
    if (vkf.prox_lgth[0] != 0) {
      // Windows of the kept list followed (or surrounded) by the new words.
      *ids = vkc::prox_join(old, *ids, vkf.prox_lgth[0]);
      return 0;
    }
    // Both proximity lists of the table: combined by record.
    old = vkc::ids_parents(old);
    *ids = vkc::ids_parents(*ids);
    old_rs = false;
    *rs = false;
  }
  bool new_rs = *rs;
  if (new_rs == old_rs) {
    if (sl == 4)
      *ids = vkc::ids_union(old, *ids);
    else if (sl == 8)
      *ids = vkc::ids_minus(old, *ids);
    else
      *ids = vkc::ids_intersect(*ids, old);
    return 0;
  }
  if (sl == 4) return kNotServed;  // an OR across list forms needs the relation entries
  if (!new_rs && old_rs) {
    if (sl == 8) {
      Ids keep;
      for (uint64_t e : old)
        if (!std::binary_search(ids->begin(), ids->end(), e >> 32)) keep.push_back(e);
      ids->swap(keep);
      *rs = true;
    } else if (sl == 3) {
      *ids = vkc::ids_rs_of_parents(old, *ids);
      *rs = true;
    } else {
      *ids = vkc::ids_intersect(*ids, vkc::ids_parents(old));
    }
    return 0;
  }
  // New RS entries against an earlier RC list.
  if (sl == 8) {
    *ids = vkc::ids_minus(old, vkc::ids_parents(*ids));
    *rs = false;
  } else {
    *ids = vkc::ids_rs_of_parents(*ids, old);
  }
  return 0;
}

// Writes the result into new_id_file and sets the counts.
int post_result(const Ids& ids, bool rs) {
  vkf.qcount = static_cast<int32_t>(ids.size());
  vkf.rc_count = 0;
  if (rs) {
    bool orphans = false;
    vkf.rc_count = vkc::count_parents(ids, &orphans);
    if (orphans) vkf.orphans = 2;
  }
  if (!vkf.qualify) return 0;
  int fd = vkf.olcb->new_id_file;
  if (!rs && ids.size() > tg.bitmap_trig) {
    long bytes = 0;
    int rc = vkc::write_bitmap(fd, ids, tg.max_id, &bytes, 273);
    if (rc) return rc;
    vkf.rc_count = static_cast<int32_t>(-bytes);
    return 0;
  }
  return vkc::write_list(fd, ids, rs, 260);
}

// Kinds 10 and 11: one generic, pattern or range word.
int one_word() {
  const Word& w = crit.words.front();
  note_word(w);
  if (vkf.kind == VKF_KIND_INDEX) {
    vkf.qcount = 0;
    vkf.done_how = VKF_DONE_COUNT;
    return 0;
  }
  int n = 0;
  // For a pattern the copy's last 8 bytes keep the start of the first match,
  // where the finish positions the tree for the keyword list.
  uint8_t* first = reinterpret_cast<uint8_t*>(vkf.olcb->word_copy) + sizeof vkf.olcb->word_copy - 8;
  int rc = vkc::word_keywords(tg, w, &n, (w.flags & vkc::W_PATTERN) ? first : nullptr);
  if (rc == 201 && vkf.cntly) throw vkf_interrupted{};
  if (rc) return rc;
  vkf.qcount = n;
  vkf.done_how = VKF_DONE_COUNT;
  return 0;
}

}  // namespace

int process_words(short* base) {
  (void)base;
  struct Closer {
    ~Closer() { close_words(); }
  } closer;
  if (vkf.oneword) return one_word();
  Ids ids;
  bool rs = tg.rec_specific;
  if (crit.kept_operand) {
    int rc = read_kept(crit.operand_slot, &ids, &rs, 282);
    if (rc) return rc;
  } else {
    bool empty = false;
    const Word* ew = nullptr;
    int rc = eval_groups(&ids, &rs, &empty, &ew);
    if (rc) return rc;
    if (empty) {
      if (vkf.samelist == 4 || vkf.samelist == 8) {
        vkf.done_how = VKF_DONE_REWIND;
        return 0;
      }
      if (ew->src != vkc::SRC_KEYS) {
        vkf.qcount = 0;
        vkf.done_how = VKF_DONE_LIST;
        return 0;
      }
      return no_such_word(*ew);
    }
  }
  if (tg.proximity && !rs) vkf.tablenum = std::abs(vkf.tablenum);
  int rc = combine(&ids, &rs);
  if (rc) return rc;
  if (rs && vkf.tablenum > 0) vkf.tablenum = -vkf.tablenum;
  if (!rs && vkf.samelist != 8) vkf.tablenum = std::abs(vkf.tablenum);
  if (!vkf.samelist) vkf.ccount = static_cast<int32_t>(ids.size());
  rc = post_result(ids, rs);
  if (rc) return rc;
  vkf.done_how = VKF_DONE_LIST;
  return 0;
}

// ---- the keyword list of a kind 10 find (read by qvlgetword)

void vkf_note_keyword_list(vk_lcb* l, const uint8_t* found) {
  vkf_kwlist* k = vkf_kwlist_of(l);
  std::memset(k, 0, sizeof *k);
  k->kind = -1;
  if (crit.words.empty()) return;
  const Word& w = crit.words.front();
  const int kw = tg.kwlgth + 4;
  std::memcpy(k->cur, found, std::min<size_t>(found[0], VK_KEYBUF_SIZE));
  k->kwlgth = static_cast<int16_t>(tg.kwlgth);
  k->idlen = static_cast<int16_t>(tg.idlgth);
  k->f_type = static_cast<int16_t>(tg.f_type);
  k->f_len = static_cast<int16_t>(tg.kwlgth);
  if (w.flags & vkc::W_PATTERN) {
    std::string pat = w.text;
    if (w.flags & vkc::W_GENERIC) pat += "@";
    size_t lit = pat.find_first_of("@?");
    if (pat.size() >= sizeof k->pattern) return;
    k->kind = VKF_KWL_PATTERN;
    std::memcpy(k->pattern, pat.data(), pat.size());
    k->patlen = static_cast<int16_t>(pat.size());
    std::memcpy(k->stop, w.key, VK_KEYBUF_SIZE);
    std::memset(k->stop + 4, ' ', static_cast<size_t>(tg.kwlgth));
    std::memcpy(k->stop + 4, pat.data(), lit);
    k->stoplen = static_cast<int16_t>(4 + lit);
  } else if (w.flags & (vkc::W_RANGE | vkc::W_NUMERIC)) {
    k->kind = (w.flags & vkc::W_NUMERIC) ? VKF_KWL_NUMERIC
              : (w.flags & vkc::W_BELOW) ? VKF_KWL_BELOW
                                        : VKF_KWL_KEYS;
    k->digits = static_cast<int16_t>(w.length);
    std::memcpy(k->stop, w.stop, VK_KEYBUF_SIZE);
    k->stoplen = static_cast<int16_t>(w.stoplen);
    std::memset(k->self, ' ', static_cast<size_t>(tg.kwlgth));
    std::memcpy(k->self, w.text.data(), std::min<size_t>(w.text.size(), static_cast<size_t>(tg.kwlgth)));
  } else {
    k->kind = VKF_KWL_KEYS;
    std::memcpy(k->stop, w.key, VK_KEYBUF_SIZE);
    k->stoplen = static_cast<int16_t>((w.flags & vkc::W_GENERIC) ? w.cmplen : kw);
  }
}
