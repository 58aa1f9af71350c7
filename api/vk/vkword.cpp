// Criterion words of the find engine: the word grammar, the key forms of
// typed values, wildcard patterns, named list and value files, and the key
// scans that turn one word into its ascending set of ids.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dlutenv.h"
#include "dlutil.h"
#include "vkconv.h"
#include "vkcrit.h"
#include "vkfind.h"

namespace vkc {

namespace {

constexpr int kScanBatch = 8192;  // ids per key range scan call

bool word_end(char c) {
  return c == '\0' || c == ' ' || c == '+' || c == ',' || c == ':' || c == ';' ||
         static_cast<unsigned char>(c) < 0x20;
}

// Adds delta (+1 or -1) to the big-endian number of n bytes; false on a
// carry or borrow out of the whole number.
bool be_step(uint8_t* p, int n, int delta) {
  for (int i = n - 1; i >= 0; --i) {
    if (delta > 0) {
      if (++p[i] != 0) return true;
    } else {
      if (p[i]-- != 0) return true;
    }
  }
  return false;
}

void key_head(const Target& t, uint8_t* k) {
  std::memset(k, 0, VK_KEYBUF_SIZE);
  k[0] = static_cast<uint8_t>(t.kwlgth + t.idlgth + 4);
  k[1] = static_cast<uint8_t>(t.f_type ? 4 : t.kwlgth + 4);
  k[2] = static_cast<uint8_t>((t.prefix >> 8) & 0xff);
  k[3] = static_cast<uint8_t>(t.prefix & 0xff);
}

// Normalised absolute form of a directory ("" when it cannot be had).
std::string canonical_dir(const std::string& dir) {
  char buf[PATH_MAX];
  if (!realpath(dir.c_str(), buf)) return "";
  return buf;
}

bool under(const std::string& path, const std::string& dir) {
  if (dir.empty()) return false;
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// Drops "." components and repeated slashes; false when a ".." occurs.
bool lexical_path(const std::string& in, std::string* out) {
  std::string p = in;
  if (p.empty()) return false;
  if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    p = std::string(cwd) + "/" + p;
  }
  std::string r;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") return false;
    r += "/" + c;
  }
  if (r.empty()) return false;
  *out = r;
  return true;
}

}  // namespace

// ---- named files of criteria

// A "$" or "&" word comes from criteria that clients send, so it may open a
// file only inside the temporary directory (owned by this process's user) or
// under the installation's list directory; the path must not pass through
// "..", a symbolic link or anything but directories, and the file itself
// must be a regular file opened without following a link.
int open_criteria_file(const std::string& name, int* fd) {
  *fd = -1;
  std::string path;
  if (!lexical_path(name, &path)) return 270;
  size_t slash = path.rfind('/');
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string canon = canonical_dir(dir);
  if (canon.empty()) return 270;
  char tmpbuf[DL_PATH_SIZE + 1];
  std::string tmp_lex, list_lex;
  bool in_tmp = false, in_list = false;
  if (lexical_path(dl_tmpdir(tmpbuf, sizeof tmpbuf), &tmp_lex)) {
    std::string tmp_canon = canonical_dir(tmp_lex);
    // Only the configured directory itself may be reached through a link.
    in_tmp = (dir == tmp_lex || dir == tmp_canon || canon == dir) &&
             (canon == tmp_canon || under(canon, tmp_canon));
  }
  const char* ld = dl_getenv("VORQUAL_LIST_DIR");
  if (ld && *ld && lexical_path(ld, &list_lex)) {
    std::string list_canon = canonical_dir(list_lex);
    in_list = (dir == list_lex || dir == list_canon || canon == dir) &&
              (canon == list_canon || under(canon, list_canon));
  }
  if (!in_tmp && !in_list) return 270;
  std::string real = (canon == "/" ? "" : canon) + path.substr(slash);
  struct stat before;
  if (lstat(real.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return 270;
  if (!in_list && before.st_uid != geteuid()) return 270;
  int f = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (f < 0) return 270;
  struct stat after;
  if (fstat(f, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
      !S_ISREG(after.st_mode)) {
    ::close(f);
    return 270;
  }
  *fd = f;
  return 0;
}

// ---- key forms

int number_lgth(const uint8_t* n, int lgth) {
  int i = 0;
  while (i < lgth && n[i] >= '0' && n[i] <= '9') ++i;
  return i;
}

int bin_cnvt(uint8_t* out, const char* in, int flgth, int f_type, int slgth) {
  bool neg = slgth > 0 && in[0] == '-';
  const char* d = in + (neg ? 1 : 0);
  int nd = slgth - (neg ? 1 : 0);
  if (f_type == 3) {
    if (neg) return -228;
    if (nd > 2 * flgth) return -227;
    std::memset(out, 0, static_cast<size_t>(flgth));
    for (int i = 0; i < nd; ++i) {
      char c = d[nd - 1 - i];
      if (c < '0' || c > '9') return -217;
      int byte = flgth - 1 - i / 2;
      out[byte] |= static_cast<uint8_t>((c - '0') << ((i % 2) * 4));
    }
    return 0;
  }
  if (f_type == 5) {
    if (slgth > (flgth == 4 ? 12 : 22)) return -227;
    char buf[32];
    std::memcpy(buf, in, static_cast<size_t>(slgth));
    buf[slgth] = '\0';
    char* end = nullptr;
    double v = std::strtod(buf, &end);
    if (end == buf || *end) return -217;
    uint64_t bits = 0;
    if (flgth == 4) {
      float f = static_cast<float>(v);
      uint32_t b;
      std::memcpy(&b, &f, 4);
      bits = b;
    } else {
      std::memcpy(&bits, &v, 8);
    }
    // Negative values with all bits inverted, positive ones with the top
    // bit set: the bytes then sort as the numbers do.
    bool negative = v < 0;
    for (int i = 0; i < flgth; ++i)
      out[i] = static_cast<uint8_t>(bits >> (8 * (flgth - 1 - i)));
    if (negative)
      for (int i = 0; i < flgth; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    else
      out[0] ^= 0x80;
    return 0;
  }
  if (f_type > 2) return 0;
  if (nd > 19 || nd <= 0) return -227;
  uint64_t v = 0;
  for (int i = 0; i < nd; ++i) {
    if (d[i] < '0' || d[i] > '9') return -217;
    v = v * 10 + static_cast<uint64_t>(d[i] - '0');
  }
  if (flgth == 4 && v >= (f_type == 1 ? (1ull << 31) : (1ull << 32))) return -227;
  if (flgth == 2 && v > (f_type == 1 ? 32767u : 65535u)) return -227;
  if (flgth == 1 && v > (f_type == 1 ? 127u : 255u)) return -227;
  if (neg) {
    if (f_type == 2) return -228;
    v = ~v + 1;
  }
  for (int i = 0; i < flgth; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (flgth - 1 - i)));
  if (f_type == 1) out[0] ^= 0x80;
  return 0;
}

// ---- wildcard patterns

namespace {

bool glob(const char* p, const char* pe, const char* s, const char* se) {
  while (p < pe) {
    if (*p == '@') {
      for (const char* k = s; k <= se; ++k)
        if (glob(p + 1, pe, k, se)) return true;
      return false;
    }
    if (s == se) return false;
    if (*p != '?' && *p != *s) return false;
    ++p;
    ++s;
  }
  return s == se;
}

}  // namespace

bool pattern_match(const std::string& pattern, const uint8_t* kw, int kwlgth) {
  int end = kwlgth;
  while (end > 0 && kw[end - 1] <= 0x20) --end;
  const char* s = reinterpret_cast<const char*>(kw);
  return glob(pattern.data(), pattern.data() + pattern.size(), s, s + end);
}

// ---- the word grammar

int get_length(const Target& t, const std::string& text, size_t* pos, Word* w) {
  *w = Word();
  size_t i = *pos;
  key_head(t, w->key);
  if (t.proximity && i < text.size() && (text[i] == '/' || text[i] == '|')) {
    char m = text[i];
    size_t close = text.find(m, i + 1);
    if (close != std::string::npos && close - i <= 5) {
      int d = 1;
      if (close > i + 1) {
        d = 0;
        for (size_t k = i + 1; k < close; ++k) {
          if (text[k] < '0' || text[k] > '9') return -215;
          d = d * 10 + (text[k] - '0');
        }
      }
      w->prox = m == '|' ? -d : d;
      w->has_prox = true;
      i = close + 1;
    }
  }
  int sign = 0;
  if (i < text.size() && (text[i] == '<' || text[i] == '>')) {
    sign = text[i] == '<' ? -1 : 1;
    ++i;
  }
  std::string value;
  bool quoted = false, phonetic = false;
  if (i < text.size() && text[i] == '"') {
    size_t close = text.find('"', i + 1);
    if (close == std::string::npos) return -219;
    value = text.substr(i + 1, close - i - 1);
    i = close + 1;
    quoted = true;
    if (i < text.size() && text[i] == '@') {
      w->flags |= W_GENERIC;
      ++i;
    } else if (i < text.size() && text[i] == '!') {
      phonetic = true;
      ++i;
    }
    if (i < text.size() && !word_end(text[i])) return -205;
  } else {
    size_t start = i;
    while (i < text.size() && !word_end(text[i])) {
      if (text[i] == '"') return -219;
      ++i;
    }
    value = text.substr(start, i - start);
  }
  bool range_next = i < text.size() && text[i] == ':';
  *pos = i;
  if (!quoted && !value.empty() && (value[0] == '$' || value[0] == '&')) {
    if (range_next) return -226;
    bool id_file = value[0] == '$';
    std::string name = value.substr(1);
    if (!id_file && !name.empty() && name[0] == '&') name.erase(0, 1);
    if (!name.empty() && name[0] == '{') {
      // A parent table ("$") or key column ("&") number: not evaluated here.
      size_t close = name.find('}');
      if (close == std::string::npos || close > 8 || close == 1) return -253;
      for (size_t k = 1; k < close; ++k)
        if (name[k] < '0' || name[k] > '9') return -253;
      return -500;
    }
    for (char& c : name)
      if (c == 31) c = ':';
    int fd = -1;
    int rc = open_criteria_file(name, &fd);
    if (rc) return rc;
    w->fd = fd;
    w->text = name;
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) size = 0;
    if (!id_file) {
      w->flags |= W_MULTI;
      w->si_lgth = t.f_type ? t.kwlgth : std::min(t.kwlgth, 32);
      w->count = size / std::max(1, w->si_lgth);
      w->length = w->si_lgth;
      return 0;
    }
    // The size says the kind: 8n + 1 RS entries, 4n + 2 a bitmap, 4n RC
    // ids; any other size is no list file.
    if (size % 4 == 2) {
      w->src = SRC_BITMAP;
      w->count = size - 2;
    } else if (size % 8 == 1) {
      if (!t.rec_specific) return 221;
      w->src = SRC_IDFILE;
      w->rs_list = true;
      w->count = size / 8;
    } else if (size % 4 == 0) {
      if (t.rec_specific) return 222;
      w->src = SRC_IDFILE;
      w->count = size / 4;
    } else {
      return 270;
    }
    return 0;
  }
  if (!quoted) {
    if (value == "@") {
      if (range_next) return -226;
      w->src = SRC_ALL;
      return 0;
    }
    if (value == "!") return -218;
    if (!value.empty() && value.back() == '@' && value.find_first_of("@?") == value.size() - 1) {
      w->flags |= W_GENERIC;
      value.pop_back();
    } else if (!value.empty() && value.back() == '!') {
      phonetic = true;
      value.pop_back();
    }
  }
  // Phonetic codes of criteria words are not built by this engine.
  if (phonetic) return (t.item_flags & 0x180) ? -500 : -224;
  if (t.f_type) {
    if (w->flags & W_GENERIC) return -216;
    if (value.empty()) return 0;
    w->length = t.kwlgth;
    int rc = bin_cnvt(w->key + 4, value.data(), t.kwlgth, t.f_type, static_cast<int>(value.size()));
    if (rc) return rc;
    if (sign && !be_step(w->key + 4, t.kwlgth, sign)) return -227;
    w->cmplen = t.kwlgth + 4;
  } else {
    if (static_cast<int>(value.size()) > t.kwlgth) value.resize(static_cast<size_t>(t.kwlgth));
    if (!quoted && value.find_first_of("@?") != std::string::npos) w->flags |= W_PATTERN;
    if (!value.empty() && !(t.item_flags & 0x20)) {
      auto c0 = static_cast<unsigned char>(value[0]);
      bool allowed = (!quoted && (c0 == '@' || c0 == '?')) ||
                     (c0 == '.' && value.size() > 1 && value[1] >= '0' && value[1] <= '9') ||
                     value == " ";
      if (special(c0) && !allowed) return -207;
    }
    std::memset(w->key + 4, ' ', static_cast<size_t>(t.kwlgth));
    std::memcpy(w->key + 4, value.data(), value.size());
    w->length = static_cast<int>(value.size());
    w->cmplen = (w->flags & W_GENERIC) ? 4 + w->length : t.kwlgth + 4;
    if (sign) {
      w->cmplen = t.kwlgth + 4;
      int last = t.kwlgth + 3;
      w->key[last] = static_cast<uint8_t>(w->key[last] + sign);
    }
  }
  w->text = value;
  // A relational word is a range to the end (">") or from the start ("<").
  if (sign > 0) {
    w->flags |= W_RANGE;
    key_head(t, w->stop);
    std::memset(w->stop + 4, 0xff, static_cast<size_t>(t.kwlgth));
    w->stoplen = t.kwlgth + 4;
  } else if (sign < 0) {
    w->flags |= W_RANGE;
    // A stop byte below a blank reads as a blank in key comparisons, so on
    // text the word itself is dropped by name instead.
    if (!t.f_type) w->flags |= W_BELOW;
    std::memcpy(w->stop, w->key, VK_KEYBUF_SIZE);
    w->stoplen = t.kwlgth + 4;
    key_head(t, w->key);
    w->cmplen = 4;
  }
  return 0;
}

// ---- ids of one word

namespace {

// Runs the find scan from `start` to `stop` and appends the ids.
int scan_ids(const Target& t, const uint8_t* start, int startlgth, const uint8_t* stop,
             int stoplgth, Ids* out) {
  static uint8_t buf[kScanBatch * 8];
  uint8_t s[VK_KEYBUF_SIZE], e[VK_KEYBUF_SIZE];
  std::memcpy(s, start, VK_KEYBUF_SIZE);
  std::memcpy(e, stop, VK_KEYBUF_SIZE);
  int slen = startlgth;
  for (;;) {
    vk::_vorqual = 3;
    vk::qvl_status[0] = static_cast<int16_t>(t.rec_specific ? 1 : 0);
    int count = kScanBatch;
    int rc = getkeys(slen, s, stoplgth, e, buf, &count);
    if (rc == 311 || rc == 312 || rc == 313) return 0;
    if (rc) return rc;
    bool end = vk::ostatus[1] != 0;
    for (int k = 0; k < count; ++k) {
      if (t.rec_specific) {
        uint64_t e;  // native: parent id (or record) high, child id (or position) low
        std::memcpy(&e, buf + 8 * k, 8);
        out->push_back(e);
      } else {
        uint32_t id;
        std::memcpy(&id, buf + 4 * k, 4);
        out->push_back(id);
      }
    }
    if (end || count < kScanBatch) return 0;
    slen = -3;
  }
}

void sort_unique(Ids* ids) {
  std::sort(ids->begin(), ids->end());
  ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

// Walks the distinct keywords from `start` (compared over startlgth) up to
// `stop` and collects the ids of those the filter accepts.
template <class Filter>
int walk_keywords(const Target& t, const uint8_t* start, int startlgth, const uint8_t* stop,
                  int stoplgth, Filter accept, Ids* out) {
  uint8_t at[VK_KEYBUF_SIZE + 8], cur[VK_KEYBUF_SIZE + 8];
  std::memcpy(at, start, VK_KEYBUF_SIZE);
  int mode = 3, len = startlgth;
  const int kw = t.kwlgth + 4;
  for (;;) {
    int rc = getkey(mode, len, at, cur);
    if (rc == 311) return 0;
    if (rc) return rc;
    if (std::memcmp(cur + 2, at + 2, 2) != 0) return 0;  // another field
    if (stoplgth > 0 && std::memcmp(cur, stop, static_cast<size_t>(stoplgth)) > 0) return 0;
    if (accept(cur) && out) {
      uint8_t k[VK_KEYBUF_SIZE];
      std::memcpy(k, cur, VK_KEYBUF_SIZE);
      rc = scan_ids(t, k, kw, k, kw, out);
      if (rc) return rc;
    }
    std::memcpy(at, cur, VK_KEYBUF_SIZE);
    mode = 2;
    len = kw;
  }
}


// Ids of every value of a value file: each value is looked up as a word.
// The values are read a batch at a time, not one read per value.
int value_file_ids(const Target& t, const Word& w, Ids* out) {
  constexpr long kValuesPerRead = 4096;
  const int kw = t.kwlgth + 4;
  const long vlen = std::max(1, w.si_lgth);
  const size_t vcopy = std::min<size_t>(static_cast<size_t>(vlen), static_cast<size_t>(t.kwlgth));
  std::vector<uint8_t> batch;
  for (long first = 0; first < w.count; first += kValuesPerRead) {
    long n = std::min(kValuesPerRead, w.count - first);
    batch.resize(static_cast<size_t>(n * vlen));
    if (vkf_read_exact(w.fd, batch.data(), first * vlen, n * vlen)) return 275;
    for (long k = 0; k < n; ++k) {
      const uint8_t* v = batch.data() + k * vlen;
      uint8_t key[VK_KEYBUF_SIZE];
      std::memcpy(key, w.key, VK_KEYBUF_SIZE);
      if (t.f_type) {
        std::memcpy(key + 4, v, vcopy);
      } else {
        std::memset(key + 4, ' ', static_cast<size_t>(t.kwlgth));
        for (size_t b = 0; b < vcopy; ++b) key[4 + b] = v[b] ? v[b] : ' ';
        if (!(t.item_flags & 0x10))
          translate(reinterpret_cast<char*>(key + 4), reinterpret_cast<char*>(key + 4),
                    t.kwlgth, reinterpret_cast<const char*>(t.root));
      }
      int rc = scan_ids(t, key, kw, key, kw, out);
      if (rc) return rc;
    }
  }
  return 0;
}

// All ids of the domain: the relation entries of the level for a
// record-specific find, else every id below the next-id mark that is not
// free, and the used ids above it.
int all_ids(const Target& t, Ids* out) {
  uint8_t head[VK_KEYBUF_SIZE] = {};
  if (t.rec_specific) {
    head[0] = 12;
    head[1] = 4;
    head[2] = 0xff;
    head[3] = static_cast<uint8_t>(t.pathnum);
    Target rs = t;
    return scan_ids(rs, head, 4, head, 4, out);
  }
  head[0] = 8;
  head[1] = 4;
  head[2] = 0xff;
  head[3] = 0;
  Ids free_ids;
  uint32_t mark = 1;
  uint8_t at[VK_KEYBUF_SIZE + 8], cur[VK_KEYBUF_SIZE + 8];
  std::memcpy(at, head, VK_KEYBUF_SIZE);
  int mode = 3, len = 4;
  for (;;) {
    int rc = getkey(mode, len, at, cur);
    if (rc == 311) break;
    if (rc) return rc;
    if (cur[0] != 8 || cur[1] != 4 || cur[2] != 0xff || cur[3] > 2) break;
    uint32_t id = vk_get_be32(cur + 4);
    if (cur[3] == 0) free_ids.push_back(id);
    if (cur[3] == 1) mark = id;
    if (cur[3] == 2) out->push_back(id);
    std::memcpy(at, cur, VK_KEYBUF_SIZE);
    mode = 2;
    len = 8;
  }
  std::sort(free_ids.begin(), free_ids.end());
  for (uint32_t id = 1; id < mark; ++id)
    if (!std::binary_search(free_ids.begin(), free_ids.end(), id)) out->push_back(id);
  return 0;
}

// Walks the keywords a generic, pattern or range word covers; with `out`
// null only counts them.
int word_walk(const Target& t, const Word& w, int* keywords, Ids* out, uint8_t* first = nullptr) {
  int n = 0;
  const uint8_t* cur = nullptr;
  auto counted = [&](bool ok) {
    if (ok && n++ == 0 && first && cur) std::memcpy(first, cur + 4, 8);
    return ok;
  };
  int rc = 0;
  if (w.flags & W_PATTERN) {
    std::string pat = w.text;
    if (w.flags & W_GENERIC) pat += "@";
    size_t lit = pat.find_first_of("@?");
    uint8_t s[VK_KEYBUF_SIZE];
    std::memcpy(s, w.key, VK_KEYBUF_SIZE);
    std::memset(s + 4, ' ', static_cast<size_t>(t.kwlgth));
    std::memcpy(s + 4, pat.data(), lit);
    rc = walk_keywords(t, s, 4 + static_cast<int>(lit), s, 4 + static_cast<int>(lit),
                       [&](const uint8_t* k) {
                         cur = k;
                         return counted(pattern_match(pat, k + 4, t.kwlgth));
                       },
                       out);
  } else if (w.flags & W_NUMERIC) {
    int digits = w.length;
    rc = walk_keywords(t, w.key, w.cmplen, w.stop, w.stoplen,
                       [&](const uint8_t* k) {
                         return counted(number_lgth(k + 4, t.kwlgth) == digits &&
                                        (digits == t.kwlgth || k[4 + digits] < '0'));
                       },
                       out);
  } else if (w.flags & W_BELOW) {
    uint8_t self[VK_KEYBUF_SIZE];
    std::memset(self, ' ', static_cast<size_t>(t.kwlgth));
    std::memcpy(self, w.text.data(), std::min<size_t>(w.text.size(), static_cast<size_t>(t.kwlgth)));
    rc = walk_keywords(t, w.key, w.cmplen, w.stop, w.stoplen,
                       [&](const uint8_t* k) {
                         return counted(std::memcmp(k + 4, self, static_cast<size_t>(t.kwlgth)) != 0);
                       },
                       out);
  } else if (w.flags & W_RANGE) {
    rc = walk_keywords(t, w.key, w.cmplen, w.stop, w.stoplen,
                       [&](const uint8_t*) { return counted(true); }, out);
  } else {
    rc = walk_keywords(t, w.key, w.cmplen, w.key, w.cmplen,
                       [&](const uint8_t*) { return counted(true); }, out);
  }
  if (keywords) *keywords = n;
  return rc;
}

}  // namespace

int word_keywords(const Target& t, const Word& w, int* n, uint8_t* first) {
  return word_walk(t, w, n, nullptr, first);
}

int word_ids(const Target& t, const Word& w, Ids* out) {
  out->clear();
  int rc = 0;
  const int kw = t.kwlgth + 4;
  if (w.src == SRC_ALL) {
    rc = all_ids(t, out);
  } else if (w.flags & W_MULTI) {
    rc = value_file_ids(t, w, out);
  } else if (w.flags & (W_PATTERN | W_NUMERIC | W_BELOW)) {
    rc = word_walk(t, w, nullptr, out);
  } else if (w.flags & W_RANGE) {
    rc = scan_ids(t, w.key, w.cmplen, w.stop, w.stoplen, out);
  } else if (w.flags & W_GENERIC) {
    rc = scan_ids(t, w.key, w.cmplen, w.key, w.cmplen, out);
  } else {
    rc = scan_ids(t, w.key, kw, w.key, kw, out);
  }
  if (rc) return rc;
  sort_unique(out);
  return 0;
}

}  // namespace vkc
