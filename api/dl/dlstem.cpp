// Stems, plurals and verb endings of English words.

#include "dlstem.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "dllocale.h"
#include "dlutstr.h"

namespace {

bool is_vowel_letter(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// Whether b[i] is a consonant: a letter other than a, e, i, o and u, where
// y counts as a vowel after a consonant. Every non-letter is a consonant.
// The run of y before i decides by its length, so no recursion is needed.
bool consonant(const char* b, ptrdiff_t i, ptrdiff_t k0) {
  if (b[i] != 'y') return !is_vowel_letter(b[i]);
  ptrdiff_t j = i;
  while (j > k0 && b[j - 1] == 'y') --j;
  // b[j] is the first y of the run: a consonant at the start or after a vowel
  bool first = j == k0 ? true : !consonant(b, j - 1, k0);
  return (i - j) % 2 == 0 ? first : !first;
}

// ---- Letter case ----

enum class WordCase { kLower, kUpper, kCapitalized, kMixed };

WordCase classify(const char* s, size_t n) {
  if (n == 0) return WordCase::kLower;
  int c0 = static_cast<unsigned char>(s[0]);
  if (dl_locale_islower(c0)) return WordCase::kLower;
  if (!dl_locale_isupper(c0)) return WordCase::kMixed;
  bool has_lower = false, has_upper = false;
  for (size_t i = 1; i < n; ++i) {
    int c = static_cast<unsigned char>(s[i]);
    has_lower = has_lower || dl_locale_islower(c);
    has_upper = has_upper || dl_locale_isupper(c);
  }
  if (!has_lower) return WordCase::kUpper;
  if (!has_upper) return WordCase::kCapitalized;
  return WordCase::kMixed;
}

void lower(char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(dl_locale_tolower(static_cast<unsigned char>(s[i])));
}

void restore(char* s, size_t n, WordCase wc) {
  if (wc == WordCase::kUpper)
    dl_locale_memupr(s, n);
  else if (wc == WordCase::kCapitalized && n > 0)
    s[0] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(s[0])));
}

// ---- Porter's stemmer, in the form of its author's reference code ----

// b[k0..k] is the word being stemmed; j marks the end of the stem part
// that a suffix test has found.
class Stemmer {
 public:
  Stemmer(char* b, ptrdiff_t k) : b_(b), k_(k) {}

  // The index of the stem's last character.
  ptrdiff_t stem() {
    step1ab();
    if (k_ > k0_) {
      step1c();
      step2();
      step3();
      step4();
      step5();
    }
    return k_;
  }

 private:
  bool cons(ptrdiff_t i) const { return consonant(b_, i, k0_); }

  // The number of consonant sequences between k0 and j: [C](VC)^m[V].
  int m() const {
    int n = 0;
    ptrdiff_t i = k0_;
    for (;; ++i) {
      if (i > j_) return n;
      if (!cons(i)) break;
    }
    ++i;
    for (;;) {
      for (;; ++i) {
        if (i > j_) return n;
        if (cons(i)) break;
      }
      ++i;
      ++n;
      for (;; ++i) {
        if (i > j_) return n;
        if (!cons(i)) break;
      }
      ++i;
    }
  }

  bool vowel_in_stem() const {
    for (ptrdiff_t i = k0_; i <= j_; ++i)
      if (!cons(i)) return true;
    return false;
  }

  bool double_consonant(ptrdiff_t j) const {
    if (j < k0_ + 1 || b_[j] != b_[j - 1]) return false;
    return cons(j);
  }

  // consonant-vowel-consonant ending at i, the last not w, x or y: a short
  // stem such as hop (hop-e), not hoop.
  bool cvc(ptrdiff_t i) const {
    if (i < k0_ + 2 || !cons(i) || cons(i - 1) || !cons(i - 2)) return false;
    char ch = b_[i];
    return ch != 'w' && ch != 'x' && ch != 'y';
  }

  bool ends(const char* s) {
    ptrdiff_t length = static_cast<ptrdiff_t>(std::strlen(s));
    if (length > k_ - k0_ + 1) return false;
    if (std::memcmp(b_ + k_ - length + 1, s, static_cast<size_t>(length)) != 0) return false;
    j_ = k_ - length;
    return true;
  }

  void set_to(const char* s) {
    ptrdiff_t length = static_cast<ptrdiff_t>(std::strlen(s));
    std::memmove(b_ + j_ + 1, s, static_cast<size_t>(length));
    k_ = j_ + length;
  }

  void replace_if_measure(const char* s) {
    if (m() > 0) set_to(s);
  }

  // Plurals and -ed or -ing: caresses -> caress, ponies -> poni,
  // agreed -> agree, hopping -> hop, filing -> file.
  void step1ab() {
    if (b_[k_] == 's') {
      if (ends("sses"))
        k_ -= 2;
      else if (ends("ies"))
        set_to("i");
      else if (b_[k_ - 1] != 's')
        --k_;
    }
    if (ends("eed")) {
      if (m() > 0) --k_;
    } else if ((ends("ed") || ends("ing")) && vowel_in_stem()) {
      k_ = j_;
      if (ends("at")) {
        set_to("ate");
      } else if (ends("bl")) {
        set_to("ble");
      } else if (ends("iz")) {
        set_to("ize");
      } else if (double_consonant(k_)) {
        --k_;
        char ch = b_[k_];
        if (ch == 'l' || ch == 's' || ch == 'z') ++k_;
      } else if (m() == 1 && cvc(k_)) {
        set_to("e");
      }
    }
  }

  // A final y after a vowel in the stem becomes i.
  void step1c() {
    if (ends("y") && vowel_in_stem()) b_[k_] = 'i';
  }

  // Double suffixes to single ones: -ization -> -ize, -ational -> -ate ...
  void step2() {
    struct Rule {
      const char* suffix;
      const char* replacement;
    };
    // Grouped by the suffix's last-but-one letter, as the reference code does.
    static const Rule kRules[] = {
        {"ational", "ate"}, {"tional", "tion"}, {"enci", "ence"},   {"anci", "ance"},
        {"izer", "ize"},    {"bli", "ble"},     {"alli", "al"},     {"entli", "ent"},
        {"eli", "e"},       {"ousli", "ous"},   {"ization", "ize"}, {"ation", "ate"},
        {"ator", "ate"},    {"alism", "al"},    {"iveness", "ive"}, {"fulness", "ful"},
        {"ousness", "ous"}, {"aliti", "al"},    {"iviti", "ive"},   {"biliti", "ble"},
        {"logi", "log"},
    };
    char key = b_[k_ - 1];
    for (const Rule& r : kRules) {
      size_t len = std::strlen(r.suffix);
      if (r.suffix[len - 2] != key) continue;
      if (ends(r.suffix)) {
        replace_if_measure(r.replacement);
        return;
      }
    }
  }

  // -ic-, -full, -ness and the like.
  void step3() {
    struct Rule {
      const char* suffix;
      const char* replacement;
    };
    static const Rule kRules[] = {
        {"icate", "ic"}, {"ative", ""}, {"alize", "al"}, {"iciti", "ic"},
        {"ical", "ic"},  {"ful", ""},   {"ness", ""},
    };
    char key = b_[k_];
    for (const Rule& r : kRules) {
      size_t len = std::strlen(r.suffix);
      if (r.suffix[len - 1] != key) continue;
      if (ends(r.suffix)) {
        replace_if_measure(r.replacement);
        return;
      }
    }
  }

  // -ant, -ence and the like, in a stem of measure above 1.
  void step4() {
    static const char* const kSuffixes[] = {"al",  "ance", "ence", "er",  "ic",  "able",
                                            "ible", "ant", "ement", "ment", "ent", "ion",
                                            "ou",  "ism", "ate",  "iti", "ous", "ive",
                                            "ize"};
    char key = b_[k_ - 1];
    bool found = false;
    for (const char* s : kSuffixes) {
      size_t len = std::strlen(s);
      if (s[len - 2] != key) continue;
      if (!ends(s)) continue;
      // -ion goes only after s or t
      if (std::strcmp(s, "ion") == 0 && !(j_ >= k0_ && (b_[j_] == 's' || b_[j_] == 't')))
        continue;
      found = true;
      break;
    }
    if (found && m() > 1) k_ = j_;
  }

  // A final -e, and -ll to -l, in a long enough stem.
  void step5() {
    j_ = k_;
    if (b_[k_] == 'e') {
      int a = m();
      if (a > 1 || (a == 1 && !cvc(k_ - 1))) --k_;
    }
    if (b_[k_] == 'l' && double_consonant(k_) && m() > 1) --k_;
  }

  char* b_;
  ptrdiff_t k_;
  ptrdiff_t k0_ = 0;
  ptrdiff_t j_ = 0;
};

void append(char* s, size_t* n, const char* ending) {
  size_t len = std::strlen(ending);
  std::memcpy(s + *n, ending, len + 1);
  *n += len;
}

}  // namespace

int dl_stem(char* string) {
  if (!string) return 0;
  size_t n = std::strlen(string);
  WordCase wc = classify(string, n);
  lower(string, n);
  if (n > 2) {
    ptrdiff_t k = Stemmer(string, static_cast<ptrdiff_t>(n) - 1).stem();
    n = static_cast<size_t>(k + 1);
    string[n] = '\0';
  }
  restore(string, n, wc);
  return static_cast<int>(n);
}

int dl_plural(char* string) {
  if (!string) return 0;
  size_t n = std::strlen(string);
  if (n == 0) return 0;
  WordCase wc = classify(string, n);
  lower(string, n);
  char last = string[n - 1];
  char before = n > 1 ? string[n - 2] : '\0';
  if (last == 'y') {
    if (n > 1 && consonant(string, static_cast<ptrdiff_t>(n) - 2, 0)) {
      string[--n] = '\0';
      append(string, &n, "ies");
    } else {
      append(string, &n, "s");
    }
  } else if (last == 'x' || last == 'z' || (last == 'h' && (before == 'c' || before == 's'))) {
    append(string, &n, "es");
  } else if (last == 's') {
    if (before == 's' || before == 'u' || before == 'a') append(string, &n, "es");
  } else {
    append(string, &n, "s");
  }
  restore(string, n, wc);
  return static_cast<int>(n);
}

int dl_conjugate(char* string, int type) {
  if (!string) return 0;
  if (type < DL_CONJ_PAST || type > DL_CONJ_PRESENT_PARTICIPLE) {
    string[0] = '\0';
    return 0;
  }
  size_t n = std::strlen(string);
  if (n == 0) return 0;
  bool upper = dl_which_case(string) == DL_CASE_UPPER;
  std::string low(string, n);
  lower(&low[0], n);
  char last = low[n - 1];
  char before = n > 1 ? low[n - 2] : '\0';
  size_t from = n;  // the first character written here
  switch (type) {
    case DL_CONJ_PAST:
    case DL_CONJ_PAST_PARTICIPLE:
      append(string, &n, last == 'e' ? "d" : "ed");
      break;
    case DL_CONJ_THIRD_PERSON:
      if (last == 's' || last == 'x' ||
          (last == 'h' && (before == 's' || before == 't' || before == 'c'))) {
        append(string, &n, "es");
      } else if (last == 'y' && n > 1 && consonant(low.c_str(), static_cast<ptrdiff_t>(n) - 2, 0)) {
        from = --n;
        append(string, &n, "ies");
      } else {
        append(string, &n, "s");
      }
      break;
    default:  // DL_CONJ_PRESENT_PARTICIPLE
      if (last == 'e') from = --n;
      append(string, &n, "ing");
      break;
  }
  if (upper) dl_locale_memupr(string + from, n - from);
  return static_cast<int>(n);
}
