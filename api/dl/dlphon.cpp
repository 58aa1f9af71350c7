// Phonetic codes: Double Metaphone, Metaphone and the consonant key.

#include "dlphon.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dllocale.h"
#include "dlutstr.h"

namespace {

// Latin-1 letters that Double Metaphone knows.
constexpr char kCCedilla = static_cast<char>(0xC7);
constexpr char kCCedillaLower = static_cast<char>(0xE7);
constexpr char kNTilde = static_cast<char>(0xD1);
constexpr char kNTildeLower = static_cast<char>(0xF1);
constexpr char kSharpS = static_cast<char>(0xDF);

constexpr size_t kDmWordMax = 255;  // characters of a word that are coded
constexpr size_t kDmCodeMax = 4;    // characters of each Double Metaphone code

// ---- Status fills: this unit reports its locations as "file:line". ----

int null_argument(dl::Status* st, const char* name, const char* routine, int line) {
  dl_status_null_arg(st, name, routine, __FILE__, line);
  dl_status_stamp(st, __FILE__, nullptr, line);
  dl_status_text(st->buffer, name);
  return st->error;
}

// Copies a code into a caller's output of `size` bytes, or fails.
int put_code(const std::string& code, char* out, int size, const char* name, dl::Status* st,
             int line) {
  if (size > 0) out[0] = '\0';
  if (size < 0 || code.size() >= static_cast<size_t>(size)) {
    dl_status_fail(st, DL_BUFFER_TOO_SMALL, __FILE__, nullptr, line);
    st->info = static_cast<int32_t>(code.size() + 1);
    st->data[0] = size;
    dl_status_text(st->buffer, name);
    return st->error;
  }
  std::memcpy(out, code.data(), code.size());
  out[code.size()] = '\0';
  return 0;
}

// ---- Double Metaphone ----

// One word coded by the published Double Metaphone rules. The word is kept
// upper-cased and padded with five blanks, so that the rules may look a few
// letters past its end.
class DoubleMetaphone {
 public:
  explicit DoubleMetaphone(const std::string& word) : w_(word) {
    for (char& c : w_) {
      if (c == kCCedillaLower) c = kCCedilla;
      else if (c == kNTildeLower) c = kNTilde;
      else c = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(c)));
    }
    length_ = static_cast<int>(w_.size());
    last_ = length_ - 1;
    w_ += "     ";
    slavo_germanic_ = w_.find('W') != std::string::npos || w_.find('K') != std::string::npos ||
                      w_.find("CZ") != std::string::npos;
  }

  void code(std::string* primary, std::string* secondary) {
    run();
    if (p_.size() > kDmCodeMax) p_.resize(kDmCodeMax);
    if (s_.size() > kDmCodeMax) s_.resize(kDmCodeMax);
    *primary = p_;
    *secondary = s_;
  }

 private:
  char at(int pos) const {
    return pos < 0 || pos >= static_cast<int>(w_.size()) ? '\0' : w_[pos];
  }
  bool vowel(int pos) const {
    char c = at(pos);
    return c && std::strchr("AEIOUY", c);
  }
  // True when one of the texts (all of length `len`) stands at `start`.
  bool is_at(int start, int len, std::initializer_list<const char*> texts) const {
    if (start < 0 || start >= static_cast<int>(w_.size())) return false;
    for (const char* t : texts)
      if (w_.compare(start, len, t) == 0) return true;
    return false;
  }
  void add(const char* both) { add(both, both); }
  void add(const char* primary, const char* secondary) {
    p_ += primary;
    s_ += secondary;
  }
  bool germanic_start() const { return is_at(0, 4, {"VAN ", "VON "}) || is_at(0, 3, {"SCH"}); }

  void run();
  int code_c(int cur);
  int code_ch(int cur);
  int code_cc(int cur);
  int code_d(int cur);
  int code_g(int cur);
  int code_gh(int cur);
  int code_j(int cur);
  int code_l(int cur);
  int code_r(int cur);
  int code_s(int cur);
  int code_sc(int cur);
  int code_t(int cur);
  int code_w(int cur);
  int code_x(int cur);
  int code_z(int cur);
  int skip_double(int cur, char c) const { return at(cur + 1) == c ? cur + 2 : cur + 1; }

  std::string w_;
  int length_ = 0;
  int last_ = 0;
  bool slavo_germanic_ = false;
  std::string p_, s_;
};

void DoubleMetaphone::run() {
  int cur = 0;
  if (is_at(0, 2, {"GN", "KN", "PN", "WR", "PS"})) cur = 1;
  if (at(0) == 'X') {  // initial X sounds as Z, which codes as S
    add("S");
    cur = 1;
  }
  while ((p_.size() < kDmCodeMax || s_.size() < kDmCodeMax) && cur < length_) {
    char c = at(cur);
    switch (c) {
      case 'A': case 'E': case 'I': case 'O': case 'U': case 'Y':
        if (cur == 0) add("A");
        cur += 1;
        break;
      case 'B':
        add("P");
        cur = skip_double(cur, 'B');
        break;
      case kCCedilla:
        add("S");
        cur += 1;
        break;
      case 'C':
        cur = code_c(cur);
        break;
      case 'D':
        cur = code_d(cur);
        break;
      case 'F':
        add("F");
        cur = skip_double(cur, 'F');
        break;
      case 'G':
        cur = code_g(cur);
        break;
      case 'H':
        // kept first or between vowels; also skips HH
        if ((cur == 0 || vowel(cur - 1)) && vowel(cur + 1)) {
          add("H");
          cur += 2;
        } else {
          cur += 1;
        }
        break;
      case 'J':
        cur = code_j(cur);
        break;
      case 'K':
        add("K");
        cur = skip_double(cur, 'K');
        break;
      case 'L':
        cur = code_l(cur);
        break;
      case 'M':
        // the B of -MB ("dumb", "thumb") is silent
        if ((is_at(cur - 1, 3, {"UMB"}) && (cur + 1 == last_ || is_at(cur + 2, 2, {"ER"}))) ||
            at(cur + 1) == 'M')
          cur += 2;
        else
          cur += 1;
        add("M");
        break;
      case 'N':
        add("N");
        cur = skip_double(cur, 'N');
        break;
      case kNTilde:
        add("N");
        cur += 1;
        break;
      case 'P':
        if (at(cur + 1) == 'H') {
          add("F");
          cur += 2;
          break;
        }
        cur = is_at(cur + 1, 1, {"P", "B"}) ? cur + 2 : cur + 1;  // "campbell", "raspberry"
        add("P");
        break;
      case 'Q':
        add("K");
        cur = skip_double(cur, 'Q');
        break;
      case 'R':
        cur = code_r(cur);
        break;
      case 'S':
        cur = code_s(cur);
        break;
      case 'T':
        cur = code_t(cur);
        break;
      case 'V':
        add("F");
        cur = skip_double(cur, 'V');
        break;
      case 'W':
        cur = code_w(cur);
        break;
      case 'X':
        cur = code_x(cur);
        break;
      case 'Z':
        cur = code_z(cur);
        break;
      default:
        cur += 1;
    }
  }
}

int DoubleMetaphone::code_c(int cur) {
  // Germanic "-ACH-" as in "bacher", "macher"
  if (cur > 1 && !vowel(cur - 2) && is_at(cur - 1, 3, {"ACH"}) && at(cur + 2) != 'I' &&
      (at(cur + 2) != 'E' || is_at(cur - 2, 6, {"BACHER", "MACHER"}))) {
    add("K");
    return cur + 2;
  }
  if (cur == 0 && is_at(cur, 6, {"CAESAR"})) {
    add("S");
    return cur + 2;
  }
  if (is_at(cur, 4, {"CHIA"})) {  // "chianti"
    add("K");
    return cur + 2;
  }
  if (is_at(cur, 2, {"CH"})) return code_ch(cur);
  if (is_at(cur, 2, {"CZ"}) && !is_at(cur - 2, 4, {"WICZ"})) {  // "czerny"
    add("S", "X");
    return cur + 2;
  }
  if (is_at(cur + 1, 3, {"CIA"})) {  // "focaccia"
    add("X");
    return cur + 3;
  }
  if (is_at(cur, 2, {"CC"}) && !(cur == 1 && at(0) == 'M')) return code_cc(cur);
  if (is_at(cur, 2, {"CK", "CG", "CQ"})) {
    add("K");
    return cur + 2;
  }
  if (is_at(cur, 2, {"CI", "CE", "CY"})) {
    if (is_at(cur, 3, {"CIO", "CIE", "CIA"}))  // Italian against English
      add("S", "X");
    else
      add("S");
    return cur + 2;
  }
  add("K");
  if (is_at(cur + 1, 2, {" C", " Q", " G"})) return cur + 3;  // "mac caffrey"
  if (is_at(cur + 1, 1, {"C", "K", "Q"}) && !is_at(cur + 1, 2, {"CE", "CI"})) return cur + 2;
  return cur + 1;
}

int DoubleMetaphone::code_ch(int cur) {
  if (cur > 0 && is_at(cur, 4, {"CHAE"})) {  // "michael"
    add("K", "X");
    return cur + 2;
  }
  // Greek roots: "chemistry", "chorus"
  if (cur == 0 &&
      (is_at(cur + 1, 5, {"HARAC", "HARIS"}) || is_at(cur + 1, 3, {"HOR", "HYM", "HIA", "HEM"})) &&
      !is_at(0, 5, {"CHORE"})) {
    add("K");
    return cur + 2;
  }
  // Germanic, Greek or otherwise CH for a KH sound
  if (germanic_start() || is_at(cur - 2, 6, {"ORCHES", "ARCHIT", "ORCHID"}) ||
      is_at(cur + 2, 1, {"T", "S"}) ||
      ((is_at(cur - 1, 1, {"A", "O", "U", "E"}) || cur == 0) &&
       is_at(cur + 2, 1, {"L", "R", "N", "M", "B", "H", "F", "V", "W", " "}))) {
    add("K");
  } else if (cur > 0) {
    if (is_at(0, 2, {"MC"}))  // "McHugh"
      add("K");
    else
      add("X", "K");
  } else {
    add("X");
  }
  return cur + 2;
}

int DoubleMetaphone::code_cc(int cur) {
  // "bellocchio" but not "bacchus"
  if (is_at(cur + 2, 1, {"I", "E", "H"}) && !is_at(cur + 2, 2, {"HU"})) {
    if ((cur == 1 && at(cur - 1) == 'A') || is_at(cur - 1, 5, {"UCCEE", "UCCES"}))
      add("KS");  // "accident", "accede", "succeed"
    else
      add("X");  // "bacci", "bertucci"
    return cur + 3;
  }
  add("K");  // Pierce's rule
  return cur + 2;
}

int DoubleMetaphone::code_d(int cur) {
  if (is_at(cur, 2, {"DG"})) {
    if (is_at(cur + 2, 1, {"I", "E", "Y"})) {  // "edge"
      add("J");
      return cur + 3;
    }
    add("TK");  // "edgar"
    return cur + 2;
  }
  add("T");
  return is_at(cur, 2, {"DT", "DD"}) ? cur + 2 : cur + 1;
}

int DoubleMetaphone::code_gh(int cur) {
  if (cur > 0 && !vowel(cur - 1)) {
    add("K");
    return cur + 2;
  }
  if (cur == 0) {  // "ghislane", "ghiradelli"
    add(at(cur + 2) == 'I' ? "J" : "K");
    return cur + 2;
  }
  // Parker's rule: "hugh", "bough", "broughton"
  if ((cur > 1 && is_at(cur - 2, 1, {"B", "H", "D"})) ||
      (cur > 2 && is_at(cur - 3, 1, {"B", "H", "D"})) ||
      (cur > 3 && is_at(cur - 4, 1, {"B", "H"})))
    return cur + 2;
  // "laugh", "McLaughlin", "cough", "rough", "tough"
  if (cur > 2 && at(cur - 1) == 'U' && is_at(cur - 3, 1, {"C", "G", "L", "R", "T"}))
    add("F");
  else if (cur > 0 && at(cur - 1) != 'I')
    add("K");
  return cur + 2;
}

int DoubleMetaphone::code_g(int cur) {
  if (at(cur + 1) == 'H') return code_gh(cur);
  if (at(cur + 1) == 'N') {
    if (cur == 1 && vowel(0) && !slavo_germanic_)
      add("KN", "N");
    else if (!is_at(cur + 2, 2, {"EY"}) && at(cur + 1) != 'Y' && !slavo_germanic_)
      add("N", "KN");  // not "cagney"
    else
      add("KN");
    return cur + 2;
  }
  if (is_at(cur + 1, 2, {"LI"}) && !slavo_germanic_) {  // "tagliaro"
    add("KL", "L");
    return cur + 2;
  }
  // -GES-, -GEP-, -GEL-, -GIE- at the start
  if (cur == 0 && (at(cur + 1) == 'Y' || is_at(cur + 1, 2, {"ES", "EP", "EB", "EL", "EY", "IB",
                                                            "IL", "IN", "IE", "EI", "ER"}))) {
    add("K", "J");
    return cur + 2;
  }
  // -GER-, -GY-
  if ((is_at(cur + 1, 2, {"ER"}) || at(cur + 1) == 'Y') &&
      !is_at(0, 6, {"DANGER", "RANGER", "MANGER"}) && !is_at(cur - 1, 1, {"E", "I"}) &&
      !is_at(cur - 1, 3, {"RGY", "OGY"})) {
    add("K", "J");
    return cur + 2;
  }
  // Italian "biaggi"
  if (is_at(cur + 1, 1, {"E", "I", "Y"}) || is_at(cur - 1, 4, {"AGGI", "OGGI"})) {
    if (germanic_start() || is_at(cur + 1, 2, {"ET"}))
      add("K");
    else if (is_at(cur + 1, 4, {"IER "}))  // always soft with a French ending
      add("J");
    else
      add("J", "K");
    return cur + 2;
  }
  add("K");
  return skip_double(cur, 'G');
}

int DoubleMetaphone::code_j(int cur) {
  // Spanish "jose", "san jacinto"
  if (is_at(cur, 4, {"JOSE"}) || is_at(0, 4, {"SAN "})) {
    if ((cur == 0 && at(cur + 4) == ' ') || is_at(0, 4, {"SAN "}))
      add("H");
    else
      add("J", "H");
    return cur + 1;
  }
  if (cur == 0 && !is_at(cur, 4, {"JOSE"})) {
    add("J", "A");  // "Yankelovich" against "Jankelowicz"
  } else if (vowel(cur - 1) && !slavo_germanic_ && (at(cur + 1) == 'A' || at(cur + 1) == 'O')) {
    add("J", "H");  // Spanish "bajador"
  } else if (cur == last_) {
    add("J", "");
  } else if (!is_at(cur + 1, 1, {"L", "T", "K", "S", "N", "M", "B", "Z"}) &&
             !is_at(cur - 1, 1, {"S", "K", "L"})) {
    add("J");
  }
  return skip_double(cur, 'J');
}

int DoubleMetaphone::code_l(int cur) {
  if (at(cur + 1) != 'L') {
    add("L");
    return cur + 1;
  }
  // Spanish "cabrillo", "gallegos"
  if ((cur == length_ - 3 && is_at(cur - 1, 4, {"ILLO", "ILLA", "ALLE"})) ||
      ((is_at(last_ - 1, 2, {"AS", "OS"}) || is_at(last_, 1, {"A", "O"})) &&
       is_at(cur - 1, 4, {"ALLE"}))) {
    add("L", "");
    return cur + 2;
  }
  add("L");
  return cur + 2;
}

int DoubleMetaphone::code_r(int cur) {
  // French "rogier", but not "hochmeier"
  if (cur == last_ && !slavo_germanic_ && is_at(cur - 2, 2, {"IE"}) &&
      !is_at(cur - 4, 2, {"ME", "MA"}))
    add("", "R");
  else
    add("R");
  return skip_double(cur, 'R');
}

int DoubleMetaphone::code_s(int cur) {
  if (is_at(cur - 1, 3, {"ISL", "YSL"})) return cur + 1;  // "island", "carlisle"
  if (cur == 0 && is_at(cur, 5, {"SUGAR"})) {
    add("X", "S");
    return cur + 1;
  }
  if (is_at(cur, 2, {"SH"})) {
    if (is_at(cur + 1, 4, {"HEIM", "HOEK", "HOLM", "HOLZ"}))  // Germanic
      add("S");
    else
      add("X");
    return cur + 2;
  }
  // Italian and Armenian
  if (is_at(cur, 3, {"SIO", "SIA"}) || is_at(cur, 4, {"SIAN"})) {
    if (!slavo_germanic_)
      add("S", "X");
    else
      add("S");
    return cur + 3;
  }
  // "smith" matches "schmidt", "snider" "schneider"; Slavic -SZ-
  if ((cur == 0 && is_at(cur + 1, 1, {"M", "N", "L", "W"})) || is_at(cur + 1, 1, {"Z"})) {
    add("S", "X");
    return is_at(cur + 1, 1, {"Z"}) ? cur + 2 : cur + 1;
  }
  if (is_at(cur, 2, {"SC"})) return code_sc(cur);
  // French "resnais", "artois"
  if (cur == last_ && is_at(cur - 2, 2, {"AI", "OI"}))
    add("", "S");
  else
    add("S");
  return is_at(cur + 1, 1, {"S", "Z"}) ? cur + 2 : cur + 1;
}

int DoubleMetaphone::code_sc(int cur) {
  if (at(cur + 2) == 'H') {  // Schlesinger's rule
    if (is_at(cur + 3, 2, {"OO", "ER", "EN", "UY", "ED", "EM"})) {  // Dutch "school"
      if (is_at(cur + 3, 2, {"ER", "EN"}))  // "schermerhorn", "schenker"
        add("X", "SK");
      else
        add("SK");
      return cur + 3;
    }
    if (cur == 0 && !vowel(3) && at(3) != 'W')
      add("X", "S");
    else
      add("X");
    return cur + 3;
  }
  if (is_at(cur + 2, 1, {"I", "E", "Y"}))
    add("S");
  else
    add("SK");
  return cur + 3;
}

int DoubleMetaphone::code_t(int cur) {
  if (is_at(cur, 4, {"TION"})) {
    add("X");
    return cur + 3;
  }
  if (is_at(cur, 3, {"TIA", "TCH"})) {
    add("X");
    return cur + 3;
  }
  if (is_at(cur, 2, {"TH"}) || is_at(cur, 3, {"TTH"})) {
    // "thomas", "thames" or Germanic
    if (is_at(cur + 2, 2, {"OM", "AM"}) || germanic_start())
      add("T");
    else
      add("0", "T");
    return cur + 2;
  }
  add("T");
  return is_at(cur + 1, 1, {"T", "D"}) ? cur + 2 : cur + 1;
}

int DoubleMetaphone::code_w(int cur) {
  if (is_at(cur, 2, {"WR"})) {
    add("R");
    return cur + 2;
  }
  if (cur == 0 && (vowel(cur + 1) || is_at(cur, 2, {"WH"}))) {
    if (vowel(cur + 1))
      add("A", "F");  // "Wasserman" matches "Vasserman"
    else
      add("A");  // "Uomo" matches "Womo"
  }
  // "Arnow" matches "Arnoff"
  if ((cur == last_ && vowel(cur - 1)) ||
      is_at(cur - 1, 5, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) || is_at(0, 3, {"SCH"})) {
    add("", "F");
    return cur + 1;
  }
  if (is_at(cur, 4, {"WICZ", "WITZ"})) {  // Polish "filipowicz"
    add("TS", "FX");
    return cur + 4;
  }
  return cur + 1;
}

int DoubleMetaphone::code_x(int cur) {
  // French "breaux"
  if (!(cur == last_ && (is_at(cur - 3, 3, {"IAU", "EAU"}) || is_at(cur - 2, 2, {"AU", "OU"}))))
    add("KS");
  return is_at(cur + 1, 1, {"C", "X"}) ? cur + 2 : cur + 1;
}

int DoubleMetaphone::code_z(int cur) {
  if (at(cur + 1) == 'H') {  // Chinese pinyin "zhao"
    add("J");
    return cur + 2;
  }
  if (is_at(cur + 1, 2, {"ZO", "ZI", "ZA"}) || (slavo_germanic_ && cur > 0 && at(cur - 1) != 'T'))
    add("S", "TS");
  else
    add("S");
  return skip_double(cur, 'Z');
}

// Appends a word's code to a list of codes, one blank between two codes.
void append_code(std::string* list, bool first, const std::string& code) {
  if (!first) *list += ' ';
  *list += code;
}

// ---- Metaphone ----

constexpr char kFrontV[] = "EIY";     // letters that soften C and G
constexpr char kVarson[] = "CSPTG";   // letters whose sound an H after them changes
constexpr char kDoubles[] = ".";      // letters that count twice when repeated
constexpr char kExcpPair[] = "AGKPW"; // initial pairs AE, GN, KN, PN and WR ...
constexpr char kNextLtr[] = "ENNNR";  // ... lose their first letter
// The 31 characters between Metaphone tokens.
constexpr char kMetaphoneDelims[] = "`~!#$%^&*()_+-={}[]|';:/?.,<>@ ";

bool in_set(const char* set, char c) { return c && std::strchr(set, c); }
bool mp_vowel(char c) { return in_set("AEIOU", c); }

// A token's letters, upper-cased, without its final S, ready to code.
std::string metaphone_letters(const char* token) {
  std::string w;
  for (const char* p = token; *p; ++p) {
    char c = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(*p)));
    if ((c >= 'A' && c <= 'Z') || c == kSharpS) w += c;
  }
  if (w.size() > 1 && (w.back() == 'S' || w.back() == kSharpS)) w.pop_back();
  for (char& c : w)
    if (c == kSharpS) c = 'S';
  if (w.size() > 1) {
    const char* pair = std::strchr(kExcpPair, w[0]);
    if (pair && w[1] == kNextLtr[pair - kExcpPair])
      w.erase(0, 1);
    else if (w[0] == 'W' && w[1] == 'H')
      w.erase(1, 1);
  }
  if (!w.empty() && w[0] == 'X') w[0] = 'S';
  return w;
}

std::string metaphone_code(const std::string& w) {
  const long n = static_cast<long>(w.size());
  auto at = [&](long i) { return i < 0 || i >= n ? '\0' : w[i]; };
  std::string code;
  for (long i = 0; i < n; ++i) {
    char c = w[i], prev = at(i - 1), next = at(i + 1), after = at(i + 2);
    if (c == prev && !in_set(kDoubles, c)) continue;  // a repeated letter counts once
    switch (c) {
      case 'A': case 'E': case 'I': case 'O': case 'U':
        if (i == 0) code += c;
        break;
      case 'F': case 'J': case 'L': case 'M': case 'N': case 'R':
        code += c;
        break;
      case 'B':
        if (!(i == n - 1 && prev == 'M')) code += 'B';
        break;
      case 'C':
        if (prev == 'S' && in_set(kFrontV, next)) break;  // SCE, SCI, SCY
        if (next == 'I' && after == 'A')
          code += 'X';
        else if (in_set(kFrontV, next))
          code += 'S';
        else if (next == 'H')
          code += (i == 0 && !mp_vowel(after)) || prev == 'S' ? 'K' : 'X';
        else
          code += 'K';
        break;
      case 'D':
        code += next == 'G' && in_set(kFrontV, after) ? 'J' : 'T';
        break;
      case 'G':
        if (next == 'H' && i + 2 < n && !mp_vowel(after)) break;  // NIGHT
        if (next == 'N' && (i + 2 == n || (after == 'E' && at(i + 3) == 'D' && i + 4 == n)))
          break;  // final GN, GNED
        if (prev == 'D' && in_set(kFrontV, next)) break;  // DGE: the D gave J
        code += in_set(kFrontV, next) ? 'J' : 'K';
        break;
      case 'H':
        if (in_set(kVarson, prev)) break;
        if (mp_vowel(prev) && !mp_vowel(next)) break;
        code += 'H';
        break;
      case 'K':
        if (prev != 'C') code += 'K';
        break;
      case 'P':
        code += next == 'H' ? 'F' : 'P';
        break;
      case 'Q':
        code += 'K';
        break;
      case 'S':
        code += next == 'H' || (next == 'I' && (after == 'O' || after == 'A')) ? 'X' : 'S';
        break;
      case 'T':
        if (next == 'I' && (after == 'O' || after == 'A'))
          code += 'X';
        else if (next == 'H')
          code += '0';
        else if (!(next == 'C' && after == 'H'))
          code += 'T';
        break;
      case 'V':
        code += 'F';
        break;
      case 'W': case 'Y':
        if (mp_vowel(next)) code += c;
        break;
      case 'X':
        code += i == 0 ? "S" : "KS";
        break;
      case 'Z':
        code += 'S';
        break;
    }
  }
  return code;
}

// ---- The consonant key ----

bool sx_vowel(char c) { return in_set("AEIOUY", c); }

// The two- and three-character rules at position i of an n-character word.
void sx_pairs(char* in, size_t i, size_t n) {
  if (n - i < 2) return;
  char& c = in[i];
  char next = in[i + 1];
  bool three = n - i >= 3;
  if (c == 'P' && next == 'H') {
    c = 'F';
    in[i + 1] = '\0';
  } else if (three && c == 'S' && next == 'C' && in[i + 2] == 'H') {
    in[i + 1] = 'S';
  } else if (three && c == 'G' && next == 'H' && in[i + 2] == 'T') {
    c = '\0';
  } else if (c == 'D' && next == 'T') {
    c = '\0';
  } else if ((c == 'C' && next == 'H') || (c == 'Q' && next == 'U')) {
    c = 'K';
    in[i + 1] = '\0';
  } else if (c == 'T' && next == 'H') {
    in[i + 1] = '\0';
  }
}

// Whether the (possibly changed) character at i goes into the key.
bool sx_keep(char* in, size_t i, size_t n) {
  char& c = in[i];
  char next = i + 1 < n ? in[i + 1] : '\0';
  switch (c) {
    case 'C':
      c = in_set("EIY", next) ? 'S' : 'K';
      return true;
    case 'Z':
      c = 'S';
      return true;
    case 'W':
      return sx_vowel(next) || i == 0;
    case 'H':
      return sx_vowel(next) || i == 0 || ((next == '\0' || next == ' ') && in[i - 1] == 'S');
    default:
      return static_cast<unsigned char>(c) >= 'A' && static_cast<unsigned char>(c) <= 0x7F;
  }
}

std::string soundex_key(char* in) {
  const size_t n = std::strlen(in);
  if (n < 3) return std::string(in, n);
  std::string key;
  for (size_t i = 0; i < n; ++i) {
    char& c = in[i];
    if (i == 0) {
      if (c == 'O' || c == 'U')
        c = 'A';
      else if (c == 'G' && in[1] == 'E' && in_set("NOR", in[2]))
        c = 'J';
      else if (c == 'C' && in[1] == 'H' && sx_vowel(in[2]))
        c = 'S';
      else if (c == 'W' && in[1] == 'H')
        in[1] = 'W';
    } else if (sx_vowel(c)) {
      c = '\0';
    } else if (c == 'V') {
      c = 'F';
    }
    sx_pairs(in, i, n);
    if (!sx_keep(in, i, n)) continue;
    if (i > 0 && in[i - 1] == c) continue;  // a repeat of the letter before
    key += c;
    if (key.size() > 6 && key.compare(key.size() - 3, 3, "RHM") == 0)
      key.erase(key.size() - 2, 1);
  }
  return key;
}

}  // namespace

int dl_double_metaphone(const char* input_str, char* metaphone_1, int metaphone_1_size,
                        char* metaphone_2, int metaphone_2_size, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!input_str) return null_argument(status, "input string", __func__, __LINE__);
  if (!metaphone_1) return null_argument(status, "metaphone 1 string", __func__, __LINE__);
  if (!metaphone_2) return null_argument(status, "metaphone 2 string", __func__, __LINE__);
  std::string primary, secondary, p, s;
  bool first = true;
  for (const char* w = input_str; *w;) {
    size_t len = std::strcspn(w, " ");
    if (len > 0) {
      DoubleMetaphone(std::string(w, len < kDmWordMax ? len : kDmWordMax)).code(&p, &s);
      if (!p.empty() || !s.empty()) {
        append_code(&primary, first, p);
        append_code(&secondary, first, s);
        first = false;
      }
    }
    w += len;
    while (*w == ' ') ++w;
  }
  if (secondary == primary) secondary.clear();
  if (put_code(primary, metaphone_1, metaphone_1_size, "metaphone 1 string", status, __LINE__))
    return status->error;
  if (put_code(secondary, metaphone_2, metaphone_2_size, "metaphone 2 string", status, __LINE__)) {
    metaphone_1[0] = '\0';
    return status->error;
  }
  return 0;
}

int dl_metaphone(const char* input_str, char* metaphone, int metaphone_size,
                 dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!input_str) return null_argument(status, "input string", __func__, __LINE__);
  if (!metaphone) return null_argument(status, "metaphone string", __func__, __LINE__);
  std::vector<char> token(std::strlen(input_str) + 1);
  std::string codes;
  const char* list = input_str;
  while (*list) {
    const char* before = list;
    dl_strtok(&list, token.data(), kMetaphoneDelims);
    std::string code = metaphone_code(metaphone_letters(token.data()));
    if (!code.empty()) append_code(&codes, codes.empty(), code);
    if (list == before) ++list;  // a leading delimiter gives an empty token
  }
  return put_code(codes, metaphone, metaphone_size, "metaphone string", status, __LINE__);
}

int dl_soundex(char* input_str, char* soundex_str, int soundex_size, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!input_str) return null_argument(status, "input string", __func__, __LINE__);
  if (!soundex_str) return null_argument(status, "soundex string", __func__, __LINE__);
  return put_code(soundex_key(input_str), soundex_str, soundex_size, "soundex string", status,
                  __LINE__);
}
