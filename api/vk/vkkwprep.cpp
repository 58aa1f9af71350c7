// Keyword preparation of the keyword find: ranges and comparisons become the
// find engine's "start:stop" form, date expressions become dates of the
// index's form, binary keywords are quoted where a sign would read as an
// operator, keywords of a special-comparison column are converted, and
// wildcard patterns the engine cannot search as a generic key are resolved
// through a keyword file of the matching keywords.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "dldatadt.h"
#include "dldatacr.h"
#include "dlprscrt.h"
#include "vkdate.h"
#include "vkkw.h"

using namespace vkkw;

namespace {

constexpr int kDtDate = 1099, kDtTime = 1199, kDtDateTime = 1299;
constexpr int kKeywordRoom = 512;   // a keyword from qvlgetword (fixed lengths up to 250)
constexpr int kMaxFixed = 250;      // longest fixed keyword of an unparsed field
constexpr int kMaxKeyword = 32;     // longest keyword of a parsed field

bool product_date(const vkkw_column* c) {
  return c && (c->qvl_datatype == kDtDate || c->qvl_datatype == kDtTime ||
               c->qvl_datatype == kDtDateTime);
}

bool is_code(char c) { return c == VKKW_WILD_ONE || c == VKKW_WILD_DIGIT || c == VKKW_WILD_MULTI; }
bool is_wild(char c) { return c == wildcards[0] || c == wildcards[1] || c == wildcards[2]; }
bool is_multi(char c) { return c == wildcards[0] || c == VKKW_WILD_MULTI; }
bool is_single(char c) { return c == wildcards[1] || c == VKKW_WILD_ONE; }
bool is_digit_wild(char c) { return c == wildcards[2] || c == VKKW_WILD_DIGIT; }

// Positions of text that a sign search looks at: quote markers are skipped.
template <class F>
void each_char(const std::string& t, F f) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == VKKW_QUOTE) {
      i += 2;
      continue;
    }
    if (!f(i)) return;
  }
}

size_t find_sign(const std::string& t, size_t from, const char* signs) {
  size_t at = std::string::npos;
  each_char(t, [&](size_t i) {
    if (i >= from && std::strchr(signs, t[i])) {
      at = i;
      return false;
    }
    return true;
  });
  return at;
}

// Quote markers of `t` expanded (re-quoted unless dont_requote); false when
// the result would not fit a working buffer.
bool expand(std::string* t, bool dont_requote) {
  if (t->find(VKKW_QUOTE) == std::string::npos) return true;
  char buf[VKKW_WORK_SIZE];
  buf[0] = '\0';
  if (t->size() >= sizeof buf) return false;
  if (qvlfind_construct_arg(buf, t->c_str(), static_cast<int>(t->size()), dont_requote ? 1 : 0,
                            sizeof buf))
    return false;
  *t = buf;
  return true;
}

bool has_code(const std::string& t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return is_code(c); });
}

// Converts one bound through the special-comparison column; 0 or a code.
int convert_bound(const vkkw_column* col, std::string* t, int stop) {
  char buf[VKKW_WORK_SIZE];
  if (t->size() >= sizeof buf) return VKKW_TOO_LONG;
  std::memcpy(buf, t->c_str(), t->size() + 1);
  int rc = qvlfind_process_datatype(col, buf, stop);
  if (rc) return rc;
  *t = std::string(buf, static_cast<size_t>(std::min(col->qvl_length, VKKW_WORK_SIZE - 1)));
  return 0;
}

int pdate(std::string* t, int mode) {
  if (t->size() >= VKKW_WORK_SIZE) return VKKW_TOO_LONG;
  char buf[VKKW_WORK_SIZE];
  std::memcpy(buf, t->c_str(), t->size() + 1);
  int rc = process_pdate(buf, mode);
  if (rc) return rc;
  *t = buf;
  return 0;
}

bool starts_date(const std::string& t) { return t.compare(0, 6, "%DATE[") == 0; }

void translate_text(std::string* t) {
  if (t->size() >= VKKW_WORK_SIZE) return;
  char buf[VKKW_WORK_SIZE];
  std::memcpy(buf, t->c_str(), t->size() + 1);
  translate_arg(buf);
  *t = std::string(buf, t->size());
}

// One range under preparation.
struct Range {
  std::string start, stop;
  bool start_excl = false, stop_excl = false, start_generic = false;
  bool open_left = false, open_right = false;
};

// Steps 1 and 2: split the text into bounds. 0 or -3247.
int split_range(const std::string& t, Range* r) {
  size_t colon = find_sign(t, 0, ":");
  if (colon == std::string::npos) {
    if (t.empty() || (t[0] != '<' && t[0] != '>')) return VKKW_BAD_RANGE;
    bool incl = t.size() > 1 && t[1] == '=';
    std::string rest = t.substr(incl ? 2 : 1);
    if (t[0] == '<') {
      if (find_sign(rest, 0, "<>") != std::string::npos) return VKKW_BAD_RANGE;
      r->stop = rest;
      r->stop_excl = !incl;
      r->open_left = true;
      return 0;
    }
    r->start_excl = !incl;
    size_t lt = find_sign(rest, 0, "<");
    if (lt == std::string::npos) {
      if (find_sign(rest, 0, ">") != std::string::npos) return VKKW_BAD_RANGE;
      r->start = rest;
      r->open_right = true;
      return 0;
    }
    r->start = rest.substr(0, lt);
    bool sincl = lt + 1 < rest.size() && rest[lt + 1] == '=';
    r->stop = rest.substr(lt + (sincl ? 2 : 1));
    r->stop_excl = !sincl;
    if (find_sign(r->start, 0, "<>") != std::string::npos ||
        find_sign(r->stop, 0, "<>") != std::string::npos)
      return VKKW_BAD_RANGE;
    return 0;
  }
  if (find_sign(t, colon + 1, ":") != std::string::npos) return VKKW_BAD_RANGE;
  // "<=" and ">=" before the first sign without "=" after it are dropped.
  std::string s;
  bool dropping = true;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == VKKW_QUOTE) {
      s.append(t, i, 3);
      i += 2;
      continue;
    }
    if (dropping && (t[i] == '<' || t[i] == '>')) {
      if (i + 1 < t.size() && t[i + 1] == '=') {
        ++i;
        continue;
      }
      dropping = false;
    }
    s += t[i];
  }
  colon = find_sign(s, 0, ":");
  r->start = s.substr(0, colon);
  r->stop = s.substr(colon + 1);
  r->open_left = r->start.empty();
  r->open_right = r->stop.empty();
  // A sign left at the front of a bound is the engine's exclusive mark.
  if (!r->start.empty() && r->start[0] == '>') {
    r->start_excl = true;
    r->start.erase(0, 1);
  }
  if (!r->stop.empty() && r->stop[0] == '<') {
    r->stop_excl = true;
    r->stop.erase(0, 1);
  }
  if (find_sign(r->start, 0, "<>") != std::string::npos ||
      find_sign(r->stop, 0, "<>") != std::string::npos)
    return VKKW_BAD_RANGE;
  return 0;
}

// Step 4: wildcards inside range bounds. 0 or -3028.
int range_pattern(std::string* b, bool is_start, bool* generic) {
  std::string out;
  for (size_t i = 0; i < b->size(); ++i) {
    char c = (*b)[i];
    if (c == VKKW_QUOTE) {
      out.append(*b, i, 3);
      i += 2;
    } else if (is_multi(c)) {
      if (i + 1 != b->size()) return VKKW_WILD_IN_RANGE;
      if (is_start) *generic = true;
      out += '@';
    } else if (is_single(c)) {
      out += is_start ? '0' : 'z';
    } else if (is_digit_wild(c)) {
      out += is_start ? '0' : '9';
    } else {
      out += c;
    }
  }
  *b = out;
  return 0;
}

std::string quoted(const std::string& t) { return "\"" + t + "\""; }

// Step 7: the order of the bounds. 0 or -3029.
int order_check(Range* r, bool binary) {
  if (binary) {
    bool neg_start = !r->start.empty() && r->start[0] == '-';
    bool neg_stop = !r->stop.empty() && r->stop[0] == '-';
    if (neg_stop && !r->start.empty() && !neg_start) return VKKW_RANGE_ORDER;
    if (neg_start) r->start = quoted(r->start);
    if (neg_stop) r->stop = quoted(r->stop);
    return 0;
  }
  if (r->start.empty() || r->stop.empty()) return 0;
  size_t slen = r->start.size() - (r->start_generic ? 1 : 0);
  size_t n = std::min(slen, r->stop.size());
  if (std::memcmp(r->start.data(), r->stop.data(), n) > 0) return VKKW_RANGE_ORDER;
  return 0;
}

int prepare_range(parse_type* Node, const std::string& text, int options, bool binary,
                  const vkkw_column* col) {
  Range r;
  int rc = split_range(text, &r);
  if (rc) return rc;
  if (col) {
    for (int b = 0; b < 2; ++b) {
      std::string* t = b ? &r.stop : &r.start;
      if (t->empty()) continue;
      if (!expand(t, false)) return VKKW_TOO_LONG;
      rc = convert_bound(col, t, b);
      if (rc) return rc;
      if (has_code(*t)) Node->pattern_match = 1;
    }
  }
  bool wild = Node->pattern_match == 1;
  if (!wild) {
    auto wc = [](const std::string& t) {
      return std::any_of(t.begin(), t.end(), [](char c) { return is_wild(c) || is_code(c); });
    };
    wild = wc(r.start) || wc(r.stop);
  }
  if (wild) {
    rc = range_pattern(&r.start, true, &r.start_generic);
    if (!rc) rc = range_pattern(&r.stop, false, &r.start_generic);
    if (rc) return rc;
    Node->pattern_match = 0;
  } else if (starts_date(text) || starts_date(r.stop)) {
    if (!r.start.empty() && (rc = pdate(&r.start, 1)) != 0) return rc;
    if (!r.stop.empty() && (rc = pdate(&r.stop, 2)) != 0) return rc;
    Node->pattern_match = 0;
  } else if (!col) {
    if (!expand(&r.start, false) || !expand(&r.stop, false)) return VKKW_TOO_LONG;
  }
  if (!(options & 16) && !binary) {
    translate_text(&r.start);
    translate_text(&r.stop);
  }
  rc = order_check(&r, binary);
  if (rc) return rc;
  std::string out = (r.start_excl && !r.open_left ? ">" : "") + r.start + ":" +
                    (r.stop_excl && !r.open_right ? "<" : "") + r.stop;
  if (out.size() >= VKKW_WORK_SIZE) return VKKW_TOO_LONG;
  Node->range_open_left = r.open_left ? 1 : 0;
  Node->range_open_right = r.open_right ? 1 : 0;
  return vkkw_store_keyword(Node, out.data(), static_cast<int>(out.size()));
}

}  // namespace

// ---- rewritten-keyword area

void init_date_heap(void) { date_heap_len = 0; }

int add_date_heap(const char* buf, int len, char** where) {
  if (len < 0 || len > VKKW_HEAP_SIZE - date_heap_len) return VKKW_TOO_LONG;
  std::memcpy(date_heap + date_heap_len, buf, static_cast<size_t>(len));
  if (where) *where = date_heap + date_heap_len;
  date_heap_len += len;
  return 0;
}

int vkkw_store_keyword(parse_type* Node, const char* text, int len) {
  if (Node->keywords && len <= Node->keyword_len) {
    std::memmove(Node->keywords, text, static_cast<size_t>(len));
  } else {
    char* at = nullptr;
    int rc = add_date_heap(text, len, &at);
    if (rc) return rc;
    Node->keywords = at;
  }
  Node->keyword_len = len;
  return 0;
}

// ---- translation and conversion

void translate_arg(char* arg) {
  if (!arg || (keywd_options & 16)) return;
  short st[16] = {0};
  short mode = 808;
  short qual[64] = {0};
  char* root = nullptr;
  qvlinfo1(base_ptr, qual, &mode, st, &root);
  if (st[0] || !root) {
    if (stat_ptr) {
      stat_ptr[0] = st[0];
      stat_ptr[VK_ST_CODE] = st[VK_ST_CODE];
    }
    return;
  }
  // The translation table: the first 256 bytes after the root header.
  const auto* table = reinterpret_cast<const uint8_t*>(root);
  for (char* p = arg; *p; ++p) {
    auto c = static_cast<uint8_t>(*p);
    if (c >= 32) *p = static_cast<char>(table[c]);
  }
}

int qvlfind_process_datatype(const vkkw_column* Ia_Csr, char* Buffer, int /*Stop_Val*/) {
  if (!Ia_Csr || !Buffer) return 0;
  int type = Ia_Csr->qvl_datatype, length = Ia_Csr->qvl_length;
  if (length <= 0 || length >= VKKW_WORK_SIZE) return VKKW_TOO_LONG;
  char value[VKKW_WORK_SIZE];
  std::memset(value, 0, sizeof value);
  int rc;
  if (product_date(Ia_Csr)) {
    int ctype = type, clen = length;
    dl_data_apply_qvl_dt_char(type, length, 12, &ctype, &clen);
    if (clen >= VKKW_WORK_SIZE) return VKKW_TOO_LONG;
    dl_data_qvl_dt_fmt_t fmt = Ia_Csr->qvl_format;
    int tz = Ia_Csr->qvl_timezone;
    dl_wildcards_t wild;
    std::memcpy(wild.wildcards, wildcards, sizeof wild.wildcards);
    rc = dl_data_parse(Buffer, value, ctype, clen, 0x22040000, &fmt, &tz, &wild);
    length = clen;
  } else {
    rc = dl_data_parse(Buffer, value, type, length, 0);
  }
  if (rc) return rc;
  std::memcpy(Buffer, value, static_cast<size_t>(length));
  Buffer[length] = '\0';
  return 0;
}

// ---- one term

int process_keyword(parse_type* Node, int keywd_options, int keywd_datatype,
                    const char* /*wildcards*/, const vkkw_column* Ia_Csr, short* Status) {
  if (!Node || !Node->keywords || Node->keyword_len <= 0) return 0;
  const char* kw = Node->keywords;
  int len = Node->keyword_len;
  if (((kw[0] == wildcards[0] || kw[0] == '@') && len == 1) ||
      (len == 3 && kw[1] == ':' && is_multi(kw[2]))) {
    Node->pattern_match = 0;
    return vkkw_store_keyword(Node, "@", 1);
  }
  if (kw[0] == '$' || kw[0] == '&') return 0;
  if (len >= VKKW_WORK_SIZE) return VKKW_TOO_LONG;
  std::string text(kw, static_cast<size_t>(len));
  bool binary = (keywd_datatype & 7) != 0;
  if (Node->range_op) return prepare_range(Node, text, keywd_options, binary, Ia_Csr);
  if (Ia_Csr) {
    if (!expand(&text, false)) return VKKW_TOO_LONG;
    int rc = convert_bound(Ia_Csr, &text, 0);
    if (!rc) rc = vkkw_store_keyword(Node, text.data(), static_cast<int>(text.size()));
    if (rc) return rc;
    Node->pattern_match = has_code(text) ? 1 : 0;
    return Node->pattern_match ? process_pattern(Node, Ia_Csr) : 0;
  }
  if (Node->pattern_match == 1) return process_pattern(Node, Ia_Csr);
  if (starts_date(text)) {
    int rc = pdate(&text, 0);
    if (rc) return rc;
    rc = vkkw_store_keyword(Node, text.data(), static_cast<int>(text.size()));
    if (rc) return rc;
  }
  Node->pattern_match = 0;
  (void)Status;
  return 0;
}

int process_binkey(parse_type* Node, short* status) {
  if (!Node || !Node->keywords || Node->keyword_len <= 0) return 0;
  std::string text(Node->keywords, static_cast<size_t>(Node->keyword_len));
  if (!expand(&text, false)) return VKKW_TOO_LONG;
  if (!text.empty() && text[0] == '<') {
    if (status) {
      status[0] = VKF_FAIL;
      status[VK_ST_CODE] = -217;
    }
    return VKF_FAIL;
  }
  if (!text.empty() && text[0] == '-') text = quoted(text);
  if (text.size() >= VKKW_WORK_SIZE) return VKKW_TOO_LONG;
  return vkkw_store_keyword(Node, text.data(), static_cast<int>(text.size()));
}

// ---- pattern matching

int keyword_comp(int Keyword_len, const char* Keyword, const char* Keybuf, int Start_pattern_len,
                 int Partial_key, int No_Parse) {
  int K;
  if (No_Parse) {
    K = No_Parse;
  } else {
    K = 0;
    while (K < kMaxKeyword && Keybuf[K] && Keybuf[K] != ' ') ++K;
  }
  int plen = Keyword_len;
  if (No_Parse && Partial_key)
    while (plen > 0 && Keyword[plen - 1] == ' ') --plen;
  if (Start_pattern_len > K || Start_pattern_len > plen) return 0;
  if (std::memcmp(Keyword, Keybuf, static_cast<size_t>(Start_pattern_len)) != 0) return 0;
  auto one = [&](char p, char k) {
    if (p == VKKW_WILD_ONE) return true;
    if (p == VKKW_WILD_DIGIT) return k >= '0' && k <= '9';
    return p == k;
  };
  // Runs of pattern characters between multi-character wildcards.
  auto run_at = [&](int pi, int plen_run, int ki) {
    if (ki + plen_run > K) return false;
    for (int j = 0; j < plen_run; ++j)
      if (!one(Keyword[pi + j], Keybuf[ki + j])) return false;
    return true;
  };
  int pi = Start_pattern_len, ki = Start_pattern_len;
  bool after_multi = false;
  while (pi < plen) {
    if (Keyword[pi] == VKKW_WILD_MULTI) {
      after_multi = true;
      ++pi;
      continue;
    }
    int end = pi;
    while (end < plen && Keyword[end] != VKKW_WILD_MULTI) ++end;
    int rl = end - pi;
    bool last = end == plen;
    if (!after_multi) {
      if (!run_at(pi, rl, ki)) return 0;
      ki += rl;
      if (last && ki != K) return 0;
    } else if (last) {
      // The final run must end where the key ends.
      int at = K - rl;
      if (at < ki || !run_at(pi, rl, at)) return 0;
      ki = K;
    } else {
      int at = ki;
      while (at + rl <= K && !run_at(pi, rl, at)) ++at;
      if (at + rl > K) return 0;
      ki = at + rl;
    }
    pi = end;
  }
  if (plen > 0 && Keyword[plen - 1] == VKKW_WILD_MULTI) return 1;
  return ki == K ? 1 : 0;
}

// ---- wildcard patterns through a keyword file

namespace {

const char kPatternName[] = "process_pattern";

// A term whose pattern matched nothing: emptied, or every record when negated.
int no_match(parse_type* Node, const std::string& text) {
  if (Node->operation == 1) {
    Node->operation = 0;
    Node->keywords = nullptr;
    Node->keyword_len = 0;
    return vkkw_store_keyword(Node, "@", 1);
  }
  Node->operation = Node->operation == 0 ? -1 : -Node->operation;
  Node->keywords = nullptr;
  Node->keyword_len = 0;
  if (ktqual) {
    std::string t = text;
    expand(&t, false);
    size_t n = std::min(t.size(), sizeof bad_keyword - 1);
    std::memcpy(bad_keyword, t.data(), n);
    bad_keyword[n] = '\0';
    keyword_error = 217;
    error_saved = 3;
  }
  return 0;
}

// The candidate criterion of the count call.
std::string candidates(const std::string& text, size_t first, const vkkw_column* col) {
  std::string prefix = text.substr(0, first);
  if (col) {
    if (product_date(col) && !prefix.empty())
      while (prefix.size() < static_cast<size_t>(2 * col->qvl_length)) prefix += '0';
    return prefix + ": ";
  }
  if (!prefix.empty()) return prefix + "@ ";
  return is_digit_wild(text[first]) ? "0@:9@ " : ": ";
}

// The matching pattern: wildcards as codes, markers expanded (not
// re-quoted). *prefix receives the position of the first code.
bool matching_pattern(const std::string& text, std::string* pat, int* prefix) {
  std::string p;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == VKKW_QUOTE) {
      p.append(text, i, 3);
      i += 2;
    } else if (c == wildcards[0]) {
      p += VKKW_WILD_MULTI;
    } else if (c == wildcards[2]) {
      p += VKKW_WILD_DIGIT;
    } else if (c == wildcards[1]) {
      p += VKKW_WILD_ONE;
    } else {
      p += c;
    }
  }
  if (!expand(&p, true)) return false;
  size_t at = p.find_first_of("\x1d\x1e\x1f");
  *prefix = static_cast<int>(at == std::string::npos ? p.size() : at);
  *pat = p;
  return true;
}

struct KeywordFile {
  char* entry = nullptr;
  int fd = -1;
  ~KeywordFile() { drop(); }
  void drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (entry) {
      ::unlink(entry + 1);
      entry[0] = ' ';
      entry = nullptr;
    }
  }
};

int fail(int code) {
  if (stat_ptr) stat_ptr[0] = static_cast<short>(code);
  return code;
}

}  // namespace

int process_pattern(parse_type* Node, const vkkw_column* Ia_Csr) {
  Node->pattern_match = 0;
  std::string text(Node->keywords, static_cast<size_t>(Node->keyword_len));
  size_t first = std::string::npos;
  each_char(text, [&](size_t i) {
    if (is_wild(text[i])) {
      first = i;
      return false;
    }
    return true;
  });
  if (first == std::string::npos) {
    each_char(text, [&](size_t i) {
      if (is_code(text[i])) {
        first = i;
        return false;
      }
      return true;
    });
  }
  if (first == std::string::npos) return 0;
  bool multi_first = is_multi(text[first]);
  bool more = false;
  each_char(text, [&](size_t i) {
    if (i > first && (is_wild(text[i]) || is_code(text[i]))) more = true;
    return !more;
  });
  if (multi_first && !more) {
    Node->keywords[first] = '@';
    return 0;
  }
  bool ends_marker = text.size() >= 3 && text[text.size() - 3] == VKKW_QUOTE;
  int partial = is_multi(text.back()) && !ends_marker ? 1 : 0;
  if (keyword_lookup) {
    stat_ptr[0] = VKF_FAIL;
    stat_ptr[VK_ST_CODE] = -211;
    return VKF_FAIL;
  }
  std::string cand = candidates(text, first, Ia_Csr);
  if (!expand(&cand, false)) return fail(VKKW_TOO_LONG);
  if (cur_list_node) {
    int rc = xfer_cur_list();
    if (rc) return rc;
  }
  vkkw_trace(kPatternName, "Performing keyword lookup...");
  int mode = vk_options + (first_vk_find ? 10 : 810);
  int rc = vkkw_find_call(kPatternName, mode, cand.c_str());
  int32_t count = vkf_get_i32(stat_ptr, VKF_ST_QCOUNT);
  if (rc) {
    int code = stat_ptr[VK_ST_CODE];
    if (rc != VKF_FAIL || (code != 217 && code != -201)) return rc;
    if (!ktqual) save_keyword_error(nullptr, 0);
    std::memset(stat_ptr, 0, 16 * sizeof(short));
    return no_match(Node, text);
  }
  if (count <= 0) return no_match(Node, text);
  vkkw_trace(kPatternName, "%d keywords initially qualify, processing pattern (%s)...", count,
             wildcards);
  // The keyword file.
  KeywordFile kf;
  kf.entry = get_xferfile();
  if (!kf.entry) return fail(VKKW_NO_MEMORY);
  int fixed = no_parse > 0 ? std::min(no_parse, kMaxFixed) : 0;
  int N = fixed ? fixed : std::min(idx_length, kMaxKeyword);
  if (N < 1) N = kMaxKeyword;
  kf.fd = vkkw_create_temp(kf.entry + 1);
  if (kf.fd < 0) {
    kf.entry = nullptr;
    return fail(VKKW_KWFILE_CREATE);
  }
  kf.entry[0] = '&';
  vkkw_trace(kPatternName, "Writing keywords to %s", kf.entry + 1);
  std::string pat;
  int prefix = 0;
  if (!matching_pattern(text, &pat, &prefix)) return fail(VKKW_TOO_LONG);
  int cut_len = idx_length;
  if (fixed) {
    if (product_date(Ia_Csr)) {
      fixed = std::min(2 * Ia_Csr->qvl_length, kMaxFixed);
      cut_len *= 2;
    } else if (pat.find(VKKW_WILD_MULTI) == std::string::npos) {
      while (static_cast<int>(pat.size()) < fixed) pat += ' ';
    }
  }
  if (pat.size() >= VKKW_WORK_SIZE) return fail(VKKW_TOO_LONG);
  if (!(keywd_options & 16)) {
    char buf[VKKW_WORK_SIZE];
    std::memcpy(buf, pat.c_str(), pat.size() + 1);
    translate_arg(buf);
    pat.assign(buf, pat.size());
  }
  int cut = fixed ? fixed : (cut_len >= 1 && cut_len <= 31 ? cut_len : kMaxKeyword);
  int matches = 0;
  for (int32_t i = 0; i < count; ++i) {
    char keyword[kKeywordRoom];
    std::memset(keyword, ' ', sizeof keyword);
    short st[16] = {0};
    short gmode = 202;
    qvlgetword(base_ptr, &gmode, st, keyword);
    if (st[0]) {
      std::memcpy(stat_ptr, st, sizeof st);
      return st[0];
    }
    int got = std::min<int>(st[1], kKeywordRoom - 1);
    std::memset(keyword + got, ' ', static_cast<size_t>(kKeywordRoom - 1 - got));
    keyword[std::min(cut, kKeywordRoom - 1)] = '\0';
    vkkw_trace(kPatternName, "keyword is %s ...", keyword);
    if (!keyword_comp(static_cast<int>(pat.size()), pat.data(), keyword, prefix, partial, fixed))
      continue;
    char record[kKeywordRoom];
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, keyword, std::strlen(keyword));
    if (product_date(Ia_Csr)) {
      int32_t crc = dl_data_convert(keyword, 100, fixed, record, Ia_Csr->qvl_datatype,
                                    Ia_Csr->qvl_length, 0x20040000, &Ia_Csr->qvl_format,
                                    &Ia_Csr->qvl_timezone);
      if (crc) return fail(crc);
    }
    if (!vkkw_write_all(kf.fd, record, static_cast<size_t>(N))) return fail(VKKW_KWFILE_WRITE);
    ++matches;
  }
  vkkw_trace(kPatternName, "%d keywords qualify after pattern match ...", matches);
  if (matches == 0) return no_match(Node, text);
  ::close(kf.fd);
  kf.fd = -1;
  std::string arg = "&" + std::string(kf.entry + 1) + " ";
  int fmode = (o_mode / 100) * 100 + 2;
  rc = vkkw_find_call(kPatternName, fmode, arg.c_str());
  kf.drop();
  if (rc) return rc;
  if (first_vk_find) {
    o_mode += 800;
    first_vk_find = 0;
  }
  Node->keyword_len = -Node->keyword_len;
  cur_list_node = Node;
  return 0;
}
