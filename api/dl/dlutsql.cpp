// SQL identifiers, dialect, escape and qualify-mode settings, optimisation
// masks, statement kinds and statement messages. No state is kept.

#include "dlutil.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dllocale.h"
#include "dloption.h"
#include "dlutstr.h"

namespace {

constexpr size_t kSettingTextMax = 256;  // longest setting text parsed

// A setting failure: message err with msgs[0] the setting's keyword and
// msgs[1] the offending text.
int setting_fail(dl_status_t* st, int err, const char* keyword, const char* text,
                 const char* routine, int line) {
  dl_status_fail(st, err, __FILE__, routine, line);
  dl_status_text(st->msgs[0], keyword);
  dl_status_text(st->msgs[1], text);
  return err;
}
#define SETTING_FAIL(st, err, keyword, text) \
  setting_fail((st), (err), (keyword), (text), __func__, __LINE__)

// Copies a setting text for the option engine, which cuts it in place.
bool setting_copy(char (&buf)[kSettingTextMax + 1], const char* text) {
  size_t len = std::strlen(text);
  if (len > kSettingTextMax) return false;
  std::memcpy(buf, text, len + 1);
  return true;
}

// What the option engine's status names as the offending text.
const char* engine_word(const dl::Status& own) {
  return own.buffer[0] ? own.buffer : own.msgs[0];
}

// Runs the option engine over a copy of text against a copy of a template.
// 0, or the message of a refused text (filled for keyword).
template <size_t N>
int setting_options(const dl_options_t (&tmpl)[N], dl_options_t (&rows)[N], const char* text,
                    const char* keyword, dl_status_t* st, const char* routine, int line) {
  char buf[kSettingTextMax + 1];
  if (!setting_copy(buf, text))
    return setting_fail(st, DL_OPT_BAD_SYNTAX, keyword, "text longer than 256 characters",
                        routine, line);
  std::memcpy(rows, tmpl, sizeof rows);
  dl::Status own(0);
  if (dl_process_options(buf, rows, static_cast<int>(N), &own) < 0)
    return setting_fail(st, DL_OPT_BAD_SYNTAX, keyword, engine_word(own), routine, line);
  return 0;
}
#define SETTING_OPTIONS(tmpl, rows, text, keyword, st) \
  setting_options((tmpl), (rows), (text), (keyword), (st), __func__, __LINE__)

// A bounded output text, terminated after every write. `needed` counts what
// the full text would take, terminator included.
struct WordOut {
  char* s;
  size_t cap;
  size_t len;
};

// Appends ", " and word (word alone when first). False, with *needed the
// size the text would take up to this word, when it does not fit.
bool word_put(WordOut* o, const char* word, size_t* needed) {
  size_t sep = o->len ? 2 : 0;
  size_t wlen = std::strlen(word);
  *needed = o->len + sep + wlen + 1;
  if (*needed > o->cap) return false;
  if (sep) std::memcpy(o->s + o->len, ", ", 2);
  std::memcpy(o->s + o->len + sep, word, wlen + 1);
  o->len += sep + wlen;
  return true;
}

int decimal_digits(long n) {
  int d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identifiers

extern "C" bool dl_identifier_needs_quotes(const char* identifier) {
  if (!identifier || !identifier[0]) return false;
  unsigned char first = static_cast<unsigned char>(identifier[0]);
  if (first != '$' && !dl_locale_isalpha(first)) return true;
  for (const char* p = identifier + 1; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c != '_' && !dl_locale_isalnum(c)) return true;
  }
  return false;
}

// Embedded double quotes are doubled, so that the quoted form reads back as
// the same identifier and cannot end the quoted text early.
extern "C" int dl_fmt_identifier(char* string, const char* identifier) {
  if (!string) return 0;
  if (!identifier) identifier = "";
  if (!dl_identifier_needs_quotes(identifier)) {
    size_t n = std::strlen(identifier);
    std::memmove(string, identifier, n + 1);
    return static_cast<int>(n);
  }
  int n = 0;
  string[n++] = '"';
  for (const char* p = identifier; *p; ++p) {
    if (*p == '"') string[n++] = '"';
    string[n++] = *p;
  }
  string[n++] = '"';
  string[n] = '\0';
  return n;
}

extern "C" int dl_fmt_tbl_spec(char* string, const char* db, const char* tbl) {
  if (!string) return 0;
  int n = 0;
  if (db && db[0]) {
    n += dl_fmt_identifier(string, db);
    string[n++] = '.';
  }
  return n + dl_fmt_identifier(string + n, tbl);
}

extern "C" int dl_fmt_col_spec(char* string, const char* tbl, const char* col) {
  return dl_fmt_tbl_spec(string, tbl, col);
}

extern "C" int dl_fmt_idx_spec(char* string, const char* owner, const char* tbl,
                               const char* idx) {
  if (!string) return 0;
  int n = 0;
  if (owner && owner[0]) {
    string[n++] = '(';
    n += dl_fmt_identifier(string + n, owner);
    string[n++] = ')';
  }
  if (tbl && tbl[0]) {
    n += dl_fmt_identifier(string + n, tbl);
    string[n++] = '.';
  }
  return n + dl_fmt_identifier(string + n, idx);
}

// ---------------------------------------------------------------------------
// Dialect, escape and qualify mode

namespace {

const dl_options_t kSyntaxTemplate[] = {
    {1, "VORQUAL", 0, 0, 0, nullptr, 0},   {1, "VORQUAL_PLUS", 0, 0, 0, nullptr, 0},
    {0, "SQLSERVER", 3, 0, 0, nullptr, 0}, {0, "ORACLE", 3, 0, 0, nullptr, 0},
    {0, "ODBC", 0, 0, 0, nullptr, 0},
};
enum { kSynVorqual, kSynPlus, kSynSqlserver, kSynOracle, kSynOdbc };

}  // namespace

extern "C" int dl_sql_syntax_value(int* opt_settings, const char* opt_string,
                                   dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  status->error = 0;
  if (!opt_settings) return DL_NULL_ARG(status, "opt_settings");
  if (!opt_string || !opt_string[0]) {
    *opt_settings = DL_SQL_SYNTAX_VORQUAL;
    return 0;
  }
  dl_options_t rows[sizeof kSyntaxTemplate / sizeof kSyntaxTemplate[0]];
  if (SETTING_OPTIONS(kSyntaxTemplate, rows, opt_string, "SQL_SYNTAX", status))
    return status->error;
  if (rows[kSynPlus].state) {
    *opt_settings = DL_SQL_SYNTAX_ALL;
    return 0;
  }
  int bits = DL_SQL_SYNTAX_VORQUAL;
  if (rows[kSynOracle].state) bits |= DL_SQL_SYNTAX_ORACLE;
  if (rows[kSynSqlserver].state) bits |= DL_SQL_SYNTAX_SQLSERVER;
  if (rows[kSynOdbc].state) bits |= DL_SQL_SYNTAX_ODBC;
  *opt_settings = bits;
  return 0;
}

extern "C" int dl_sql_syntax_string(int opt_settings, char* opt_string, size_t string_lgth,
                                    dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  status->error = 0;
  constexpr int kExtensions = DL_SQL_SYNTAX_ORACLE | DL_SQL_SYNTAX_SQLSERVER | DL_SQL_SYNTAX_ODBC;
  char text[64];
  if ((opt_settings & DL_SQL_SYNTAX_PLUS) || (opt_settings & kExtensions) == kExtensions) {
    std::strcpy(text, "VORQUAL_PLUS");
  } else {
    std::strcpy(text, "VORQUAL");
    if (opt_settings & DL_SQL_SYNTAX_ORACLE) std::strcat(text, ",ORACLE");
    if (opt_settings & DL_SQL_SYNTAX_SQLSERVER) std::strcat(text, ",SQLSERVER");
    if (opt_settings & DL_SQL_SYNTAX_ODBC) std::strcat(text, ",ODBC");
  }
  size_t needed = std::strlen(text) + 1;
  if (needed > string_lgth) {
    DL_FAIL(status, DL_SQL_SYNTAX_NO_ROOM);
    status->info = static_cast<int32_t>(needed);
    return status->error;
  }
  if (!opt_string) return DL_NULL_ARG(status, "opt_string");
  std::memcpy(opt_string, text, needed);
  return 0;
}

extern "C" int dl_sql_escape_value(int* opt_settings, const char* opt_string,
                                   dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  if (!opt_settings) return DL_NULL_ARG(status, "opt_settings");
  if (!opt_string || !opt_string[0] || dl_locale_stricmp(opt_string, "DISABLED") == 0) {
    *opt_settings = 0;
    return 0;
  }
  if (opt_string[1] != '\0') return SETTING_FAIL(status, DL_OPT_BAD_SYNTAX, "SQL_ESCAPE", opt_string);
  *opt_settings = static_cast<signed char>(opt_string[0]);
  return 0;
}

extern "C" int dl_qualify_mode_value(int* opt_settings, const char* opt_string,
                                     dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  if (!opt_settings) return DL_NULL_ARG(status, "opt_settings");
  int mode = 0;
  if (!opt_string || !opt_string[0] || dl_locale_stricmp(opt_string, "DEFAULT") == 0 ||
      dl_locale_stricmp(opt_string, "PARSER") == 0)
    mode = DL_QUALIFY_PARSER;
  else if (dl_locale_stricmp(opt_string, "QVLFIND") == 0)
    mode = DL_QUALIFY_QVLFIND;
  else if (dl_locale_stricmp(opt_string, "VK_FIND") == 0)
    mode = DL_QUALIFY_VK_FIND;
  else
    return SETTING_FAIL(status, DL_OPT_BAD_SYNTAX, "QUALIFY_MODE", opt_string);
  *opt_settings = mode;
  return 0;
}

extern "C" const char* dl_qualify_mode_string(int opt_settings) {
  switch (opt_settings) {
    case DL_QUALIFY_PARSER:
      return "PARSER";
    case DL_QUALIFY_QVLFIND:
      return "QVLFIND";
    case DL_QUALIFY_VK_FIND:
      return "VK_FIND";
    default:
      return "UNKNOWN";
  }
}

// ---------------------------------------------------------------------------
// Unique column names

namespace {

// One round of numbering: the name at `first`, and every later name whose
// first `base` characters equal its first `base` characters, get 1, 2 ...
// written with `digits` digits at `base`. Numbers that would give the name
// of another list entry (outside the round) are skipped. The first `base`
// characters of every member never change, so membership is stable while
// the round writes.
struct DupRound {
  char** names;
  int num;
  size_t size;
  int first;
  size_t base;
  int digits;

  bool member(int j) const {
    if (j == first) return true;
    return j > first && std::strncmp(names[j], names[first], base) == 0;
  }

  // Whether a name outside the round already reads prefix + k.
  bool taken(long k) const {
    char number[24];
    int n = std::snprintf(number, sizeof number, "%0*ld", digits, k);
    for (int j = 0; j < num; ++j) {
      if (member(j)) continue;
      const char* s = names[j];
      if (strnlen(s, size) != base + static_cast<size_t>(n)) continue;
      if (std::strncmp(s, names[first], base) == 0 && std::memcmp(s + base, number, n) == 0)
        return true;
    }
    return false;
  }

  // The largest number the round would hand out; with `write`, hands them out.
  long run(bool write) const {
    long k = 0;
    for (int j = first; j < num; ++j) {
      if (!member(j)) continue;
      do ++k;
      while (taken(k));
      if (write) std::snprintf(names[j] + base, size - base, "%0*ld", digits, k);
    }
    return k;
  }
};

void number_duplicates(char** names, int num, size_t size, int i) {
  int equal = 0;
  for (int j = i + 1; j < num; ++j)
    if (std::strncmp(names[j], names[i], size) == 0) ++equal;
  if (equal == 0) return;
  size_t len = strnlen(names[i], size);
  // The digits must hold the largest number handed out, which the names
  // that merely begin with this one and the skipped numbers can push past
  // the count of equal names: widen until the round fits.
  for (int digits = decimal_digits(equal + 1); digits < 19; ++digits) {
    if (size < static_cast<size_t>(digits) + 2) return;
    size_t base = len;
    if (base + digits + 1 > size) base = size - digits - 1;
    DupRound round{names, num, size, i, base, digits};
    if (decimal_digits(round.run(false)) > digits) continue;
    round.run(true);
    return;
  }
}

}  // namespace

extern "C" void dl_fix_dup_columns(char** names, int num, size_t size) {
  if (!names || num < 2 || size < 2) return;
  for (int j = 0; j < num; ++j) {
    if (!names[j] || strnlen(names[j], size) == size) return;  // unusable list
  }
  for (int i = 0; i + 1 < num; ++i) number_duplicates(names, num, size, i);
}

extern "C" void dl_fix_identifier(char* name) {
  if (!name) return;
  constexpr size_t kIdentifierMax = 64;
  size_t i = 0;
  for (; name[i] && i < kIdentifierMax; ++i) {
    if (name[i] == '"' || name[i] == '\'')
      name[i] = '_';
    else
      name[i] = static_cast<char>(dl_locale_toupper(static_cast<unsigned char>(name[i])));
  }
  name[i] = '\0';
}

// ---------------------------------------------------------------------------
// Optimisation masks

namespace {

#define OPT_ROW(g, word) \
  { static_cast<uint8_t>(g), word, 0, 0, 0, nullptr, 0 }

// Rows 1 to 38 pair each word with its opposite (a group each); 39 to 42
// are the presets; 43 and 44 the modifiers.
const dl_options_t kOptimTemplate[] = {
    OPT_ROW(1, "$VERIFY"),       OPT_ROW(1, "$NO_VERIFY"),
    OPT_ROW(2, "MDKQUAL"),       OPT_ROW(2, "NO_MDKQUAL"),
    OPT_ROW(3, "ASKQUAL"),       OPT_ROW(3, "NO_ASKQUAL"),
    OPT_ROW(4, "QUAL"),          OPT_ROW(4, "NO_QUAL"),
    OPT_ROW(5, "MDKLINK"),       OPT_ROW(5, "NO_MDKLINK"),
    OPT_ROW(6, "ASKLINK"),       OPT_ROW(6, "NO_ASKLINK"),
    OPT_ROW(7, "LINK"),          OPT_ROW(7, "NO_LINK"),
    OPT_ROW(8, "ORDERBY"),       OPT_ROW(8, "NO_ORDERBY"),
    OPT_ROW(9, "AGGREGATION"),   OPT_ROW(9, "NO_AGGREGATION"),
    OPT_ROW(10, "IDXRETRIEVAL"), OPT_ROW(10, "NO_IDXRETRIEVAL"),
    OPT_ROW(11, "STARSCHEMA"),   OPT_ROW(11, "NO_STARSCHEMA"),
    OPT_ROW(12, "PRIKEY"),       OPT_ROW(12, "NO_PRIKEY"),
    OPT_ROW(13, "DISTINCT_KEY"), OPT_ROW(13, "NO_DISTINCT_KEY"),
    OPT_ROW(14, "HDC"),          OPT_ROW(14, "NO_HDC"),
    OPT_ROW(15, "CACHEQUAL"),    OPT_ROW(15, "NO_CACHEQUAL"),
    OPT_ROW(16, "ROLLUP"),       OPT_ROW(16, "NO_ROLLUP"),
    OPT_ROW(17, "UNRESTRICTEDQUAL"), OPT_ROW(17, "NO_UNRESTRICTEDQUAL"),
    OPT_ROW(18, "CACHEHDC"),     OPT_ROW(18, "NO_CACHEHDC"),
    OPT_ROW(19, "SORTMERGE"),    OPT_ROW(19, "NO_SORTMERGE"),
    OPT_ROW(20, "ALL"),          OPT_ROW(20, "NONE"),
    OPT_ROW(20, "NO_QVL"),       OPT_ROW(20, "DEFAULT"),
    OPT_ROW(0, "$NOASK"),        OPT_ROW(0, "$NOMDK"),
};
constexpr int kOptimRows = sizeof kOptimTemplate / sizeof kOptimTemplate[0];
static_assert(kOptimRows == 44, "optimisation option table");

enum {
  kRowQual = 6, kRowNoQual = 7, kRowLink = 12, kRowNoLink = 13,
  kRowAll = 38, kRowNone = 39, kRowNoQvl = 40, kRowDefault = 41,
  kRowNoAsk = 42, kRowNoMdk = 43,
};

// A switch: the row of its yes word (its no word follows) and its yes bit
// (its no bit is the next one up).
struct OptimSwitch {
  int row;
  unsigned long yes;
};
const OptimSwitch kSwitches[] = {
    {0, DL_OPTIM_VERIFY},         {2, DL_OPTIM_MDKQUAL},       {4, DL_OPTIM_ASKQUAL},
    {14, DL_OPTIM_ORDERBY},       {16, DL_OPTIM_AGGREGATION},  {10, DL_OPTIM_ASKLINK},
    {18, DL_OPTIM_IDXRETRIEVAL},  {20, DL_OPTIM_STARSCHEMA},   {22, DL_OPTIM_PRIKEY},
    {24, DL_OPTIM_DISTINCT_KEY},  {8, DL_OPTIM_MDKLINK},       {26, DL_OPTIM_HDC},
    {28, DL_OPTIM_CACHEQUAL},     {30, DL_OPTIM_ROLLUP},       {32, DL_OPTIM_UNRESTRICTEDQUAL},
    {34, DL_OPTIM_CACHEHDC},      {36, DL_OPTIM_SORTMERGE},
};

constexpr unsigned long kYesBits = 0x155555555UL;
constexpr unsigned long kVerifyBits = DL_OPTIM_VERIFY | DL_OPTIM_NO_VERIFY;
constexpr unsigned long kNoAskClear = 0x3FFC0UL, kNoAskSet = 0x2AA80UL;
constexpr unsigned long kNoMdkClear = 0x33F00030UL, kNoMdkSet = 0x22A00020UL;
// The switches NO_QVL leaves to the words given.
constexpr unsigned long kNoQvlOpen =
    DL_OPTIM_HDC | DL_OPTIM_NO_HDC | DL_OPTIM_PRIKEY | DL_OPTIM_NO_PRIKEY | DL_OPTIM_ROLLUP |
    DL_OPTIM_NO_ROLLUP | DL_OPTIM_CACHEHDC | DL_OPTIM_NO_CACHEHDC | DL_OPTIM_SORTMERGE |
    DL_OPTIM_NO_SORTMERGE;
static_assert(((DL_OPTIM_NO_QVL_MASK | (DL_OPTIM_NO_QVL_MASK >> 1)) & kNoQvlOpen) == 0,
              "NO_QVL switches");

// The yes and no bits the words ask for, combined words spread.
void optim_marks(const dl_options_t* rows, unsigned long* yes, unsigned long* no) {
  *yes = 0;
  *no = 0;
  for (const OptimSwitch& s : kSwitches) {
    if (rows[s.row].state) *yes |= s.yes;
    if (rows[s.row + 1].state) *no |= s.yes << 1;
  }
  if (rows[kRowQual].state) *yes |= DL_OPTIM_MDKQUAL | DL_OPTIM_ASKQUAL;
  if (rows[kRowNoQual].state) *no |= DL_OPTIM_NO_MDKQUAL | DL_OPTIM_NO_ASKQUAL;
  if (rows[kRowLink].state) *yes |= DL_OPTIM_MDKLINK | DL_OPTIM_ASKLINK;
  if (rows[kRowNoLink].state) *no |= DL_OPTIM_NO_MDKLINK | DL_OPTIM_NO_ASKLINK;
}

// Switch by switch: the yes bit when asked, else the no bit when asked.
unsigned long optim_build(unsigned long yes, unsigned long no) {
  unsigned long mask = 0;
  for (const OptimSwitch& s : kSwitches) {
    if (yes & s.yes)
      mask |= s.yes;
    else if (no & (s.yes << 1))
      mask |= s.yes << 1;
  }
  return mask;
}

unsigned long optim_modify(const dl_options_t* rows, unsigned long mask) {
  if (rows[kRowNoAsk].state) mask = (mask & ~kNoAskClear) | kNoAskSet;
  if (rows[kRowNoMdk].state) mask = (mask & ~kNoMdkClear) | kNoMdkSet;
  return mask;
}

// A preset with the words given: the mask, or 0 with *conflict naming the
// contradiction.
unsigned long optim_preset(const dl_options_t* rows, unsigned long yes, unsigned long no,
                           const char** conflict) {
  unsigned long verify = (yes | no) & kVerifyBits;
  if (rows[kRowNone].state) {
    if (verify || (yes & kYesBits)) *conflict = "NONE/some optimization";
    return DL_OPTIM_NONE_MASK;
  }
  if (rows[kRowNoQvl].state) {
    if (verify || (yes & (DL_OPTIM_NO_QVL_MASK >> 1))) *conflict = "NO_QVL/some optimization";
    unsigned long open = optim_build(yes, no) & kNoQvlOpen;
    return optim_modify(rows, DL_OPTIM_NO_QVL_MASK | open);
  }
  if (rows[kRowAll].state) {
    if (verify || (no & (kYesBits << 1))) *conflict = "ALL/NO_x";
    return DL_OPTIM_ALL_MASK;
  }
  unsigned long default_yes = DL_OPTIM_DEFAULT_MASK & kYesBits;
  if (verify || (no & (default_yes << 1)) ||
      (yes & (DL_OPTIM_DISTINCT_KEY | DL_OPTIM_UNRESTRICTEDQUAL)))
    *conflict = "DEFAULT/mismatch";
  return DL_OPTIM_DEFAULT_MASK;
}

}  // namespace

extern "C" int dl_optimization_value(unsigned long* opt_settings, const char* opt_string,
                                     dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  if (!opt_settings) return DL_NULL_ARG(status, "opt_settings");
  *opt_settings = 0;
  if (!opt_string || !opt_string[0]) return 0;
  dl_options_t rows[kOptimRows];
  if (SETTING_OPTIONS(kOptimTemplate, rows, opt_string, "OPTIMIZATION", status))
    return status->error;
  unsigned long yes = 0;
  unsigned long no = 0;
  optim_marks(rows, &yes, &no);
  bool preset = rows[kRowAll].state || rows[kRowNone].state || rows[kRowNoQvl].state ||
                rows[kRowDefault].state;
  if (!preset) {
    *opt_settings = optim_modify(rows, optim_build(yes, no));
    return 0;
  }
  const char* conflict = nullptr;
  unsigned long mask = optim_preset(rows, yes, no, &conflict);
  if (conflict) return SETTING_FAIL(status, DL_OPT_GROUP_CONFLICT, "OPTIMIZATION", conflict);
  *opt_settings = mask;
  return 0;
}

namespace {

// The four-way choice of a pair of switches a and b with a combined word.
bool optim_pair(WordOut* o, unsigned long m, unsigned long a, unsigned long b, const char* a_word,
                const char* na_word, const char* b_word, const char* nb_word,
                const char* both_word, const char* nboth_word, size_t* needed) {
  unsigned long na = a << 1;
  unsigned long nb = b << 1;
  if ((m & a) && !(m & b) && !word_put(o, a_word, needed)) return false;
  if ((m & na) && !(m & nb) && !word_put(o, na_word, needed)) return false;
  if ((m & b) && !(m & a) && !word_put(o, b_word, needed)) return false;
  if ((m & nb) && !(m & na) && !word_put(o, nb_word, needed)) return false;
  if ((m & a) && (m & b) && !word_put(o, both_word, needed)) return false;
  if ((m & na) && (m & nb) && !word_put(o, nboth_word, needed)) return false;
  return true;
}

struct OptimWord {
  unsigned long bit;
  const char* word;
};
const OptimWord kOptimTail[] = {
    {DL_OPTIM_PRIKEY, "PRIKEY"},
    {DL_OPTIM_NO_PRIKEY, "NO_PRIKEY"},
    {DL_OPTIM_DISTINCT_KEY, "DISTINCT_KEY"},
    {DL_OPTIM_NO_DISTINCT_KEY, "NO_DISTINCT_KEY"},
    {DL_OPTIM_ORDERBY, "ORDERBY"},
    {DL_OPTIM_NO_ORDERBY, "NO_ORDERBY"},
    {DL_OPTIM_AGGREGATION, "AGGREGATION"},
    {DL_OPTIM_NO_AGGREGATION, "NO_AGGREGATION"},
    {DL_OPTIM_IDXRETRIEVAL, "IDXRETRIEVAL"},
    {DL_OPTIM_NO_IDXRETRIEVAL, "NO_IDXRETRIEVAL"},
    {DL_OPTIM_STARSCHEMA, "STARSCHEMA"},
    {DL_OPTIM_NO_STARSCHEMA, "NO_STARSCHEMA"},
    {DL_OPTIM_HDC, "HDC"},
    {DL_OPTIM_NO_HDC, "NO_HDC"},
    {DL_OPTIM_CACHEQUAL, "CACHEQUAL"},
    {DL_OPTIM_NO_CACHEQUAL, "NO_CACHEQUAL"},
    {DL_OPTIM_ROLLUP, "ROLLUP"},
    {DL_OPTIM_NO_ROLLUP, "NO_ROLLUP"},
    {DL_OPTIM_UNRESTRICTEDQUAL, "UNRESTRICTEDQUAL"},
    {DL_OPTIM_NO_UNRESTRICTEDQUAL, "NO_UNRESTRICTEDQUAL"},
    {DL_OPTIM_CACHEHDC, "CACHEHDC"},
    {DL_OPTIM_NO_CACHEHDC, "NO_CACHEHDC"},
    {DL_OPTIM_SORTMERGE, "SORTMERGE"},
    {DL_OPTIM_NO_SORTMERGE, "NO_SORTMERGE"},
};

bool optim_words(WordOut* o, unsigned long m, size_t* needed) {
  if ((m & DL_OPTIM_VERIFY) && !word_put(o, "$VERIFY", needed)) return false;
  if ((m & DL_OPTIM_NO_VERIFY) && !word_put(o, "$NO_VERIFY", needed)) return false;
  if (!optim_pair(o, m, DL_OPTIM_MDKQUAL, DL_OPTIM_ASKQUAL, "MDKQUAL", "NO_MDKQUAL", "ASKQUAL",
                  "NO_ASKQUAL", "QUAL", "NO_QUAL", needed))
    return false;
  if (!optim_pair(o, m, DL_OPTIM_MDKLINK, DL_OPTIM_ASKLINK, "MDKLINK", "NO_MDKLINK", "ASKLINK",
                  "NO_ASKLINK", "LINK", "NO_LINK", needed))
    return false;
  for (const OptimWord& w : kOptimTail)
    if ((m & w.bit) && !word_put(o, w.word, needed)) return false;
  return true;
}

const char* optim_preset_word(unsigned long m) {
  if (m == DL_OPTIM_ALL_MASK) return "ALL";
  if (m == DL_OPTIM_NONE_MASK) return "NONE";
  unsigned long no_qvl = DL_OPTIM_DEFAULT_MASK;
  dl_apply_optimization(DL_OPTIM_NO_QVL_MASK, &no_qvl);
  if (m == no_qvl) return "NO_QVL";
  if (m == DL_OPTIM_DEFAULT_MASK) return "DEFAULT";
  return nullptr;
}

int words_no_room(dl_status_t* st, size_t needed, const char* routine, int line) {
  dl_status_fail(st, DL_OPTIM_NO_ROOM, __FILE__, routine, line);
  st->info = static_cast<int32_t>(needed);
  return DL_OPTIM_NO_ROOM;
}

}  // namespace

extern "C" int dl_optimization_string(unsigned long opt_settings, char* opt_string,
                                      size_t string_lgth, dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  status->error = 0;
  if (!opt_string && string_lgth) return DL_NULL_ARG(status, "opt_string");
  WordOut out{opt_string, string_lgth, 0};
  if (string_lgth) opt_string[0] = '\0';
  size_t needed = 0;
  if (const char* preset = optim_preset_word(opt_settings)) {
    if (!word_put(&out, preset, &needed)) return words_no_room(status, needed, __func__, __LINE__);
    return 0;
  }
  if (string_lgth == 0) return 0;
  if (!optim_words(&out, opt_settings, &needed))
    return words_no_room(status, needed, __func__, __LINE__);
  return 0;
}

namespace {

const dl_options_t kRequiredTemplate[] = {
    {0, "NO_XREF_FILES", 12, 0, 0, nullptr, 0},
    {0, "NO_UNOPTIMIZED_CRITERIA", 0, 0, 0, nullptr, 0},
    {0, "NO_CARTESIAN_PRODUCTS", 20, 0, 0, nullptr, 0},
    {0, "NO_UNOPTIMIZED_AGGREGATIONS", 26, 0, 0, nullptr, 0},
    {0, "NO_UNOPTIMIZED_SORTS", 19, 0, 0, nullptr, 0},
    {0, "NO_SEQUENTIAL_SCANS", 18, 0, 0, nullptr, 0},
    {0, "NO_SEQUENTIAL_TABLE_JOINS", 24, 0, 0, nullptr, 0},
    {0, "NO_GRID_AGGREGATIONS", 19, 0, 0, nullptr, 0},
    {0, "NO_EXTENDED_WILDCARDS", 20, 0, 0, nullptr, 0},
    {0, "NO_EMBEDDED_WILDCARDS", 20, 0, 0, nullptr, 0},
    {0, "NONE", 0, 0, 0, nullptr, 0},
};
constexpr int kRequiredRows = sizeof kRequiredTemplate / sizeof kRequiredTemplate[0];
constexpr int kRequiredNone = kRequiredRows - 1;
// The bit of each row but NONE, in table order.
const int kRequiredBits[kRequiredRows - 1] = {
    DL_REQ_NO_XREF_FILES,          DL_REQ_NO_UNOPTIMIZED_CRITERIA,
    DL_REQ_NO_CARTESIAN_PRODUCTS,  DL_REQ_NO_UNOPTIMIZED_AGGREGATIONS,
    DL_REQ_NO_UNOPTIMIZED_SORTS,   DL_REQ_NO_SEQUENTIAL_SCANS,
    DL_REQ_NO_SEQUENTIAL_TABLE_JOINS, DL_REQ_NO_GRID_AGGREGATIONS,
    DL_REQ_NO_EXTENDED_WILDCARDS,  DL_REQ_NO_EMBEDDED_WILDCARDS,
};

}  // namespace

extern "C" int dl_required_opt_value(int* opt_settings, const char* opt_string,
                                     dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  if (!opt_settings) return DL_NULL_ARG(status, "opt_settings");
  *opt_settings = 0;
  if (!opt_string || !opt_string[0]) return 0;
  dl_options_t rows[kRequiredRows];
  if (SETTING_OPTIONS(kRequiredTemplate, rows, opt_string, "REQUIRED_OPTIMIZATION", status))
    return status->error;
  int mask = 0;
  for (int r = 0; r < kRequiredNone; ++r)
    if (rows[r].state) mask |= kRequiredBits[r];
  if (rows[kRequiredNone].state && mask)
    return SETTING_FAIL(status, DL_OPT_GROUP_CONFLICT, "REQUIRED_OPTIMIZATION",
                        "NONE/some optimization");
  *opt_settings = mask;
  return 0;
}

extern "C" int dl_required_opt_string(int opt_settings, char* opt_string, size_t string_lgth,
                                      dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  status->error = 0;
  if (string_lgth == 0) return 0;
  if (!opt_string) return DL_NULL_ARG(status, "opt_string");
  opt_string[0] = '\0';
  WordOut out{opt_string, string_lgth, 0};
  size_t needed = 0;
  for (int r = 0; r < kRequiredNone; ++r) {
    if (!(opt_settings & kRequiredBits[r])) continue;
    if (!word_put(&out, kRequiredTemplate[r].option, &needed))
      return words_no_room(status, needed, __func__, __LINE__);
  }
  return 0;
}

extern "C" void dl_apply_optimization(unsigned long req_opt, unsigned long* req_set) {
  if (!req_set) return;
  for (const OptimSwitch& s : kSwitches) {
    unsigned long no = s.yes << 1;
    if (req_opt & s.yes)
      *req_set = (*req_set & ~no) | s.yes;
    else if (req_opt & no)
      *req_set = (*req_set & ~s.yes) | no;
  }
}

// ---------------------------------------------------------------------------
// Statement kinds

namespace {

// Per kind: token, access-layer routine number, whether it carries an
// instance number. Routine numbers are those of the routine list shared
// with the monitor.
struct StmtKind {
  const char* token;
  int function;
  bool instance;
};
const StmtKind kStmtKinds[DL_KTSTMT_MAX + 1] = {
    {"", 24, false},
    {"ACQUIRE CONNECTION", 24, true},  {"ASSIGNVALUES", 1, false},
    {"ATTACH DATABASE", 24, true},     {"ATTACH SEGMENT", 24, true},
    {"ATTACH TABLE", 24, true},        {"CLOSE CURSOR", 4, false},
    {"COMMAND", 6, true},              {"CONNECT", 8, true},
    {"CREATE DATABASE", 24, true},     {"CREATE ENVIRONMENT", 24, true},
    {"CREATE INDEX", 24, true},        {"CREATE INDEX GROUP", 24, true},
    {"CREATE SEGMENT", 24, false},     {"CREATE SEGMENT WHERE", 24, false},
    {"CREATE TABLE", 24, true},        {"DELETE", 15, false},
    {"DELETEINDEX", 16, true},         {"DELETE WHERE", 17, false},
    {"DETACH DATABASE", 24, true},     {"DETACH SEGMENT", 24, true},
    {"DETACH TABLE", 24, true},        {"DISCONNECT", 19, true},
    {"DROP DATABASE", 24, true},       {"DROP ENVIRONMENT", 24, true},
    {"DROP INDEX", 24, true},          {"DROP INDEX GROUP", 24, true},
    {"DROP SEGMENT", 24, true},        {"DROP TABLE", 24, true},
    {"EXPORT", 26, false},             {"EXPORT WHERE", 26, false},
    {"EXTRACT DDL", 24, true},         {"EXTRACT DML", 24, true},
    {"EXTRACT QUERIES", 24, true},     {"HELPER", 32, true},
    {"INSERT", 34, true},              {"INSERTINDEX", 35, true},
    {"INSTALL INDEXES", 24, true},     {"JOIN", 36, false},
    {"OPEN CURSOR", 39, false},        {"PARTITION", 24, true},
    {"QUALIFY", 40, false},            {"RELEASE CONNECTION", 24, true},
    {"REMOVE FILE", 24, true},         {"REMOVE INDEXES", 24, true},
    {"SELECT", 43, false},             {"SELECT BENCHMARK", 43, false},
    {"SELECT INTO", 43, false},        {"SET", 24, false},
    {"SETENV", 24, false},             {"START VORQUAL", 24, true},
    {"START POOL", 24, true},          {"STOP VORQUAL", 24, true},
    {"STOP POOL", 24, true},           {"UPDATE", 48, false},
    {"UPDATEINDEX", 50, true},         {"UPDATE DELIMITED", 49, true},
    {"UPDATE INDEXES", 51, true},      {"UPDATE POWERSEARCH", 52, true},
    {"UPDATE ROLLUP", 53, true},       {"UPDATE ROLLUPS", 54, true},
    {"UPDATE STATISTICS", 55, true},   {"UPDATE WHERE", 56, false},
    {"VERSION", 57, true},             {"DISCARD UPDATES", 58, true},
    {"APPLY UPDATES", 59, true},       {"INDEX", 60, true},
};

// Access-layer routines 0 to 60 that carry an instance number.
constexpr int kLastFunction = 60;
const bool kFunctionInstance[kLastFunction + 1] = {
    false, false, true,  false, false, true,  true,  true,  true,  true,   // 0-9
    true,  false, true,  true,  true,  false, true,  false, false, true,   // 10-19
    true,  true,  true,  true,  false, false, false, true,  true,  false,  // 20-29
    false, false, true,  true,  true,  true,  false, false, true,  true,   // 30-39
    false, true,  true,  false, false, true,  false, true,  false, true,   // 40-49
    true,  true,  true,  true,  true,  true,  false, true,  true,  true,   // 50-59
    true,                                                                  // 60
};

bool kind_known(int kind) { return kind >= DL_KTSTMT_MIN && kind <= DL_KTSTMT_MAX; }

}  // namespace

extern "C" const char* dl_ktstmt_token(int statementid) {
  return kind_known(statementid) ? kStmtKinds[statementid].token : "";
}

extern "C" int dl_ktstmt_to_function(int statementid) {
  return kind_known(statementid) ? kStmtKinds[statementid].function : 24;
}

extern "C" bool dl_ktstmt_uses_instance(int statementid) {
  return kind_known(statementid) && kStmtKinds[statementid].instance;
}

extern "C" bool dl_ktfunction_uses_instance(int function) {
  return function >= 0 && function <= kLastFunction && kFunctionInstance[function];
}

// ---------------------------------------------------------------------------
// Statement messages

namespace {

// Warnings of the access layer that decide a message's wording.
constexpr int kWarnOrphans = 11842;         // a qualify found orphan records
constexpr int kWarnListenerStarted = 17856; // the listener was already running
constexpr int kWarnListenerStopped = 17808; // the listener was not running
constexpr int kWarnPoolStarted = 17836;     // the pool was already running
constexpr int kWarnPoolNoNodes = 17846;     // the pool has no local nodes
constexpr int kWarnPoolStopped = 17843;     // the pool was not running

constexpr int kListNested = 11;   // qualify/join list type with parent counts
constexpr int kListMatches = 13;  // a list of matches with their parent records
constexpr int kListKeywords = 14; // a list of keywords

const dl_options_t kMsgTemplate[] = {
    {1, "CURSOR", 0, 0, 0, nullptr, 0},       {1, "NOCURSOR", 0, 0, 0, nullptr, 0},
    {2, "PARENT", 0, 0, 0, nullptr, 0},       {2, "NOPARENT", 0, 0, 0, nullptr, 0},
    {3, "PREINTERSECT", 0, 0, 0, nullptr, 0}, {3, "NOPREINTERSECT", 0, 0, 0, nullptr, 0},
    {0, "$TQ", 0, 0, 0, nullptr, 0},
};
constexpr int kMsgRows = sizeof kMsgTemplate / sizeof kMsgTemplate[0];
enum { kMsgCursor, kMsgNoCursor, kMsgParent, kMsgNoParent, kMsgPre, kMsgNoPre, kMsgTq };

// The message under construction. Every append is bounded by the buffer:
// a text that does not fit is cut at cap - 1 characters.
class MsgOut {
 public:
  MsgOut(char* buf, size_t cap) : buf_(buf), cap_(cap) { buf_[0] = '\0'; }

  void text(const char* t, size_t n) {
    size_t room = cap_ - 1 - len_;
    if (n > room) n = room;
    std::memcpy(buf_ + len_, t, n);
    len_ += n;
    buf_[len_] = '\0';
  }
  void text(const char* t) { text(t, std::strlen(t)); }
  // A fixed-width field of a record, which need not be terminated.
  template <size_t N>
  void field(const char (&f)[N]) {
    text(f, strnlen(f, N));
  }
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char tmp[128];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(tmp, sizeof tmp, format, ap);
    va_end(ap);
    if (n > 0) text(tmp, static_cast<size_t>(n) < sizeof tmp ? n : sizeof tmp - 1);
  }
  void count(uint64_t n) {
    char tmp[DL_FMT_INT_SIZE];
    text(dl_fmt_uint64_r(n, tmp));
  }
  // A count, a blank and a noun with its plural "s".
  void counted(uint64_t n, const char* noun) {
    count(n);
    text(" ");
    text(noun);
    plural(n);
  }
  void plural(uint64_t n) {
    if (n != 1) text("s");
  }

 private:
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
};

template <size_t N>
bool filled(const char (&f)[N]) {
  return f[0] != '\0';
}

// What a message needs to know beyond the record.
struct MsgCtx {
  const ktstmt_t* stmt;
  const ktstmt_detail_t* detail;  // null when the record carries none
  const char* raw;                // the detail's bytes, for its variable part
  size_t extent;                  // bytes from the detail's start to the record's end
  bool cursor;
  bool parent;
  bool preintersect;
  bool tq;
  int warn;
};

const char* dropped(int exists) { return exists ? "dropped" : "does not exist"; }

template <size_t N>
void file_name(MsgOut* o, const MsgCtx& c, const char (&f)[N]) {
  if (c.tq)
    o->text("<filename>");
  else
    o->field(f);
}

// A string of the detail's variable part; false when it lies outside the
// record or is not terminated there.
bool variable_text(const MsgCtx& c, int32_t offset, const char** text, size_t* len) {
  if (offset < 0 || static_cast<size_t>(offset) >= c.extent) return false;
  const char* p = c.raw + offset;
  size_t n = strnlen(p, c.extent - offset);
  if (n == c.extent - offset) return false;
  *text = p;
  *len = n;
  return true;
}

// Node list: " on node[s] " and the node identifiers separated by ", ".
bool node_list(MsgOut* o, const MsgCtx& c, int32_t num, int32_t offset) {
  if (num == 0) return true;
  size_t stride = sizeof(ktnodename_t);
  if (num < 0 || offset < 0 || static_cast<size_t>(offset) > c.extent ||
      static_cast<size_t>(num) > (c.extent - offset) / stride)
    return false;
  o->text(num > 1 ? " on nodes " : " on node ");
  for (int32_t i = 0; i < num; ++i) {
    ktnodename_t node;
    std::memcpy(&node, c.raw + offset + i * stride, stride);
    if (i) o->text(", ");
    o->field(node.identifier);
  }
  return true;
}

// The parent and pre-intersect parts of joins and qualifies.
void parent_parts(MsgOut* o, const MsgCtx& c, int list_type, uint64_t parent_count,
                  const char (&owner)[KT_NAME_SIZE], bool orphans, uint64_t pre_count) {
  if (list_type == kListNested && c.parent) {
    o->text(" (");
    o->count(parent_count);
    o->text(" ");
    if (filled(owner))
      o->field(owner);
    else
      o->text("PARENT");
    if (orphans) o->text(", orphans detected");
    o->text(")");
  }
  if (c.preintersect) {
    o->text(" (");
    o->count(pre_count);
    o->text(" Pre-intersect)");
  }
}

void join_message(MsgOut* o, const MsgCtx& c) {
  const ktstmt_join_t& j = c.detail->stmt.join_stmt;
  if (j.explain_only) return o->text("Explain only - counts unavailable");
  if (j.deferred) return o->text("Deferred join - counts unavailable");
  o->count(j.count);
  o->text(" ");
  o->field(j.to_nature_tbl_name.identifier);
  parent_parts(o, c, j.qvl_list_type, j.parent_count, j.to_idx.owner_tbl_identifier,
               j.orphans != 0, j.preintersect_count);
  o->text(j.count == 1 ? " record joins" : " records join");
}

void qualifies(MsgOut* o, uint64_t count) { o->text(count == 1 ? " qualifies" : " qualify"); }

void qualify_message(MsgOut* o, const MsgCtx& c) {
  const ktstmt_qualify_t& q = c.detail->stmt.qualify_stmt;
  if (q.explain_only) return o->text("Explain only - counts unavailable");
  if (q.qvl_list_type == kListKeywords) {
    o->counted(q.count, "keyword");
  } else if (q.qvl_list_type == kListMatches) {
    o->count(q.count);
    o->text(q.count == 1 ? " match" : " matches");
    o->text(" (");
    o->count(q.parent_count);
    o->text(" ");
    o->field(q.idx.primary_tbl_identifier);
    o->text(" record");
    o->plural(q.parent_count);
    if (q.orphans) o->text(", orphans detected");
    o->text(")");
  } else {
    o->count(q.count);
    o->text(" ");
    o->field(q.nature_tbl_name.identifier);
    parent_parts(o, c, q.qvl_list_type, q.parent_count, q.idx.owner_tbl_identifier,
                 c.warn == kWarnOrphans, q.preintersect_count);
    o->text(" record");
    o->plural(q.count);
  }
  qualifies(o, q.count);
}

// Which parts of a maintenance record are set.
struct UpdforParts {
  bool tbl, db, col, idx;
};

UpdforParts updfor_parts(const ktstmt_updfor_t& u) {
  return {filled(u.tbl.name), filled(u.db.name), filled(u.col.name), filled(u.idx.name)};
}

void index_part(MsgOut* o, const ktstmt_updfor_t& u) {
  o->text("(");
  o->field(u.idx.owner_tbl_identifier);
  o->text(")");
  o->field(u.idx.primary_tbl_identifier);
  o->text(".");
  o->field(u.idx.name);
}

void scope_phrase(MsgOut* o, const ktstmt_updfor_t& u, const char* table, const char* database,
                  const char* tables, const char* databases) {
  UpdforParts p = updfor_parts(u);
  if (p.tbl) {
    o->text(table);
    o->field(u.tbl.identifier);
  } else if (p.db) {
    o->text(database);
    o->field(u.db.identifier);
  } else if (u.num_tbl_names) {
    o->text(tables);
  } else if (u.num_db_names) {
    o->text(databases);
  }
}

void scope_for(MsgOut* o, const ktstmt_updfor_t& u) {
  scope_phrase(o, u, " for table ", " for database ", " for specified tables",
               " for specified databases");
}

void updated_phrase(MsgOut* o, const ktstmt_updfor_t& u, const char* what) {
  UpdforParts p = updfor_parts(u);
  o->text(what);
  o->text(" updated");
  if (p.idx) {
    o->text(" for index ");
    index_part(o, u);
  } else if (p.col) {
    o->text(" for column ");
    o->field(u.tbl.identifier);
    o->text(".");
    o->field(u.col.identifier);
  } else if (p.tbl) {
    o->text(" for table ");
    o->field(u.tbl.identifier);
  } else if (p.db) {
    o->text(" for database ");
    o->field(u.db.identifier);
  } else if (u.num_tbls) {
    o->text(" for ");
    o->counted(static_cast<uint64_t>(u.num_tbls), "table");
  }
}

void delimited_message(MsgOut* o, const ktstmt_updfor_t& u) {
  UpdforParts p = updfor_parts(u);
  if (u.num_tbls == 0) {
    o->text("No Delimited tables exist");
    return scope_phrase(o, u, " in table ", " in database ", " in specified tables",
                        " in specified databases");
  }
  o->text("Delimited indexes updated for ");
  if (p.tbl) {
    o->text("table ");
    o->field(u.tbl.identifier);
    o->text(" with ");
    o->count(u.num_rows);
    o->text(u.num_rows == 1 ? " entry" : " entries");
  } else if (p.db) {
    o->text("database ");
    o->field(u.db.identifier);
  } else {
    o->counted(static_cast<uint64_t>(u.num_tbls), "table");
  }
}

void vorqual_indexes_message(MsgOut* o, const ktstmt_updfor_t& u) {
  UpdforParts p = updfor_parts(u);
  if (u.num_tbls != 0) {
    if (!p.idx) return updated_phrase(o, u, "Vorqual indexes");
    o->text("Index ");
    index_part(o, u);
    return o->text(" updated");
  }
  o->text("No Vorqual indexes exist");
  if (!p.col) return scope_for(o, u);
  o->text(" for column ");
  o->field(u.tbl.identifier);
  o->text(".");
  o->field(u.col.name);
}

void rollup_message(MsgOut* o, const ktstmt_updfor_t& u, int kind) {
  UpdforParts p = updfor_parts(u);
  if (kind == 60 && u.num_tbls == 0) {
    o->text("No rollup tables exist");
    return scope_for(o, u);
  }
  if (p.tbl) {
    o->text("Rollup table ");
    o->field(u.tbl.identifier);
    return o->text(" updated");
  }
  o->printf("%d rollup table%s updated", u.num_tbls, u.num_tbls == 1 ? "" : "s");
  if (p.db) {
    o->text(" for database ");
    o->field(u.db.identifier);
  }
}

bool updfor_message(MsgOut* o, const MsgCtx& c, int kind) {
  const ktstmt_updfor_t& u = c.detail->stmt.updfor_stmt;
  switch (kind) {
    case 56:
      delimited_message(o, u);
      break;
    case 57:
      vorqual_indexes_message(o, u);
      break;
    case 58:
      if (u.num_tbls != 0) {
        updated_phrase(o, u, "Powersearch data");
      } else {
        o->text("No Powersearch data exists");
        scope_for(o, u);
      }
      break;
    case 59:
    case 60:
      rollup_message(o, u, kind);
      break;
    case 61:
      updated_phrase(o, u, "Statistics");
      break;
    case 64:
    case 65:
      o->text(kind == 64 ? "Updates discarded" : "Updates applied");
      scope_for(o, u);
      break;
    default:
      updated_phrase(o, u, "Indexes");
      break;
  }
  return node_list(o, c, u.num_node_names, u.node_names_offset);
}

void listener_message(MsgOut* o, const MsgCtx& c, bool start) {
  const ktstmt_start_qvl_t& l = c.detail->stmt.start_qvl_stmt;
  const char* state = nullptr;
  if (l.warn == 0)
    state = start ? "started" : "stopped";
  else if (start && l.warn == kWarnListenerStarted)
    state = "has already been started";
  else if (!start && l.warn == kWarnListenerStopped)
    state = "has not been started";
  if (!state) return;
  o->text("Vorqual listener on ");
  if (filled(l.host)) {
    o->field(l.host);
    o->text(" ");
  }
  o->printf("port %d %s", l.port, state);
}

void pool_message(MsgOut* o, const MsgCtx& c, bool start) {
  const ktstmt_start_pool_t& p = c.detail->stmt.start_pool_stmt;
  const char* state = nullptr;
  if (p.warn == 0)
    state = start ? " started" : " stopped";
  else if (start && p.warn == kWarnPoolStarted)
    state = " has already been started";
  else if (start && p.warn == kWarnPoolNoNodes)
    state = " does not have any local nodes";
  else if (!start && p.warn == kWarnPoolStopped)
    state = " has not been started";
  if (!state) return;
  if (p.generic_pool) o->text("Generic ");
  o->field(p.type);
  o->text(" pool");
  if (filled(p.filename)) {
    o->text(" for ");
    file_name(o, c, p.filename);
  }
  o->text(state);
}

void rows_message(MsgOut* o, uint64_t rows, const char* verb, const kttbl_t& tbl) {
  o->counted(rows, "row");
  o->text(verb);
  o->field(tbl.identifier);
}

// Kinds whose message reads nothing but the head record.
bool head_only(int kind) {
  switch (kind) {
    case 1: case 6: case 39: case 42: case 45: case 48: case 49:
      return true;
    default:
      return !kind_known(kind);
  }
}

// The DDL kinds 9 to 28.
void ddl_message(MsgOut* o, const MsgCtx& c, int kind) {
  const auto& s = c.detail->stmt;
  switch (kind) {
    case 9:
      o->text("Database ");
      o->field(s.ddldb_stmt.db_name.identifier);
      o->text(" created in ");
      return file_name(o, c, s.ddldb_stmt.filename);
    case 23:
      o->text("Database ");
      o->field(s.ddldb_stmt.db_name.identifier);
      o->text(" ");
      o->text(dropped(s.ddldb_stmt.exists));
      o->text(" in ");
      return file_name(o, c, s.ddldb_stmt.filename);
    case 10:
      o->text("Environment");
      if (filled(s.ddlenv_stmt.env_identifier)) {
        o->text(" ");
        o->field(s.ddlenv_stmt.env_identifier);
      }
      o->text(" created in ");
      return file_name(o, c, s.ddlenv_stmt.filename);
    case 24:
      o->text("Environment ");
      o->field(s.ddlenv_stmt.env_identifier);
      if (filled(s.ddlenv_stmt.env_identifier)) o->text(" ");
      o->text(dropped(s.ddlenv_stmt.exists));
      o->text(" in ");
      return file_name(o, c, s.ddlenv_stmt.filename);
    case 11:
    case 25: {
      const ktstmt_ddlidx_t& x = s.ddlidx_stmt;
      if (kind == 11 || x.type != 0) {
        o->field(x.type_desc);
        o->text(" index ");
      } else {
        o->text("Index ");
      }
      if (filled(x.owner_tbl_name.identifier)) {
        o->text("(");
        o->field(x.owner_tbl_name.identifier);
        o->text(")");
      }
      o->field(x.idx_identifier);
      o->text(" on table ");
      o->field(x.tbl_name.identifier);
      o->text(kind == 11 ? " created" : " ");
      if (kind == 25) o->text(dropped(x.exists));
      o->text(" in ");
      return file_name(o, c, x.filename);
    }
    case 12:
    case 26: {
      const ktstmt_ddlidxgrp_t& g = s.ddlidxgrp_stmt;
      o->text("Index group ");
      if (filled(g.owner_tbl_name.identifier)) {
        o->text("(");
        o->field(g.owner_tbl_name.identifier);
        o->text(")");
      }
      o->field(g.group_identifier);
      o->text(" ");
      o->text(kind == 12 ? "created" : dropped(g.exists));
      o->text(" in ");
      return file_name(o, c, g.filename);
    }
    case 13:
    case 14:
      if (s.ddlseg_stmt.no_dispatch) return o->text("Create segment statement processed");
      o->text("Segment ");
      o->field(s.ddlseg_stmt.segment_identifier);
      o->text(" created with ");
      return o->counted(s.ddlseg_stmt.num_rows, "row");
    case 15:
    case 28: {
      const ktstmt_ddltbl_t& t = s.ddltbl_stmt;
      const char* what = kind == 15 ? "created" : dropped(t.exists);
      if (t.persistence == 2 || t.persistence == 1) {
        o->text(t.persistence == 2 ? "Temporary table " : "Permanent table ");
        o->field(t.tbl_name.identifier);
        o->text(" ");
        return o->text(what);
      }
      o->text("Table ");
      o->field(t.tbl_name.identifier);
      o->text(" ");
      o->text(kind == 15 && t.replaced ? "replaced" : what);
      if (kind == 15 || filled(t.filename)) {
        o->text(" in ");
        file_name(o, c, t.filename);
      }
      return;
    }
    case 19:
      o->text("Database ");
      o->field(s.detachdb_stmt.db_name.identifier);
      return o->text(" detached");
    case 21:
      o->text("Table ");
      o->field(s.detachtbl_stmt.tbl_name.identifier);
      return o->text(" detached");
    case 4:
    case 20:
    case 27:
      o->text("Segment ");
      o->field(s.ddlseg_stmt.segment_identifier);
      o->text(" ");
      return o->text(kind == 4 ? "attached" : kind == 20 ? "detached" : dropped(s.ddlseg_stmt.exists));
    default:
      return;
  }
}

bool is_ddl(int kind) {
  return (kind >= 9 && kind <= 15) || kind == 4 || kind == 19 || kind == 20 ||
         (kind >= 21 && kind <= 28 && kind != 22);
}

// Composes the message of every kind; false when the record is inconsistent.
bool compose(MsgOut* o, const MsgCtx& c) {
  const ktstmt_t& h = *c.stmt;
  int kind = h.statement_id;
  if (is_ddl(kind)) {
    ddl_message(o, c, kind);
    return true;
  }
  if ((kind >= 56 && kind <= 61) || (kind >= 64 && kind <= 66)) return updfor_message(o, c, kind);
  const auto* s = c.detail ? &c.detail->stmt : nullptr;
  switch (kind) {
    case 1:
      o->text("Connection acquired");
      if (c.cursor) o->printf(" on instance %d", h.instance);
      return true;
    case 2:
      o->counted(static_cast<uint64_t>(s->assign_stmt.num_values), "value");
      o->text(" assigned");
      return true;
    case 3:
      o->text("Database ");
      o->field(s->attachdb_stmt.db.identifier);
      o->text(" attached");
      return true;
    case 5:
      o->text("Table ");
      o->field(s->attachtbl_stmt.tbl.identifier);
      o->text(" attached");
      return true;
    case 6:
      o->text("Closed cursor");
      if (c.cursor) o->printf(" %d", h.cursor);
      return true;
    case 7: {
      int32_t offset = s->command_stmt.output_offset;
      if (offset == 0) return true;
      const char* out = nullptr;
      size_t len = 0;
      if (!variable_text(c, offset, &out, &len)) return false;
      o->text(out, len);
      return true;
    }
    case 8: {
      const ktstmt_connect_t& k = s->connect_stmt;
      o->text("Connected to ");
      if (c.tq) {
        o->text("<filename>");
      } else if (k.env.physical_offset != 0) {
        const char* name = nullptr;
        size_t len = 0;
        if (!variable_text(c, k.env.physical_offset, &name, &len)) return false;
        o->text(name, len);
      }
      if (filled(k.env.node_identifier)) {
        o->text("[");
        o->field(k.env.node_identifier);
        o->text("]");
      }
      if (filled(k.tbl_name.identifier)) {
        o->text(" as ");
        o->field(k.tbl_name.identifier);
      }
      if (c.cursor) {
        o->printf(" on instance %d", h.instance);
        if (h.cursor != 0) o->printf(", cursor %d", h.cursor);
      }
      return true;
    }
    case 16:
    case 18:
      rows_message(o, s->delete_stmt.num_rows, " deleted from ", s->delete_stmt.tbl);
      return true;
    case 17:
      o->text("Index deleted from ");
      o->field(s->delidx_stmt.tbl.identifier);
      return true;
    case 22:
      o->text("Disconnected");
      if (s->disconnect_stmt.all)
        o->text(" from all instances");
      else if (c.cursor)
        o->printf(" from instance %d", h.instance);
      return true;
    case 29:
    case 30:
      if (s->export_stmt.no_dispatch) {
        o->text("Export statement processed");
        return true;
      }
      o->counted(s->export_stmt.num_rows, "row");
      o->text(" exported to ");
      file_name(o, c, s->export_stmt.filename);
      return true;
    case 31:
    case 32:
      o->text(kind == 31 ? "DDL statements written to " : "DML statements written to ");
      file_name(o, c, s->extract_stmt.filename);
      return true;
    case 33:
      if (c.tq)
        o->text("<count>");
      else
        o->count(s->extract_stmt.count);
      o->text(" statements written to ");
      file_name(o, c, s->extract_stmt.filename);
      return true;
    case 34:
      o->field(s->helper_stmt.msg);
      return true;
    case 35:
    case 47:
      if (kind == 47 && s->select_into_stmt.no_dispatch) {
        o->text("Select into statement processed");
        return true;
      }
      // Rows and table lie at the same place in both records.
      rows_message(o, s->insert_stmt.num_rows, " inserted into ", s->insert_stmt.tbl);
      return true;
    case 36:
      o->text("Index inserted into ");
      o->field(s->insidx_stmt.tbl.identifier);
      return true;
    case 37:
    case 44: {
      const ktstmt_ddlidxs_t& x = s->ddlidxs_stmt;
      o->text(kind == 37 ? "Indexes installed" : "Indexes removed");
      if (filled(x.db.identifier)) {
        o->text(" for database ");
        o->field(x.db.identifier);
      } else if (x.num_db_names != 0) {
        o->printf(" for %d databases", x.num_db_names);
      }
      return node_list(o, c, x.num_node_names, x.node_names_offset);
    }
    case 38:
      join_message(o, c);
      return true;
    case 39:
      o->text("Opened cursor");
      if (c.cursor) o->printf(" %d", h.cursor);
      return true;
    case 40: {
      const ktstmt_partition_t& p = s->partition_stmt;
      o->text("Partitioned ");
      o->counted(p.num_rows, "row");
      o->text(" from ");
      o->field(p.tbl.identifier);
      o->printf(" into %d partition%s", p.num_partitions, p.num_partitions == 1 ? "" : "s");
      return true;
    }
    case 41:
      qualify_message(o, c);
      return true;
    case 42:
      o->text("Connection released");
      if (c.cursor) o->printf(" on instance %d", h.instance);
      return true;
    case 43: {
      const ktstmt_remove_t& r = s->remove_stmt;
      if (r.num_files == 1) {
        o->text("File ");
        file_name(o, c, r.name);
        o->text(" removed");
      } else {
        o->counted(static_cast<uint64_t>(r.num_files < 0 ? 0 : r.num_files), "file");
        o->text(" removed");
      }
      return true;
    }
    case 45:
      o->text("Select statement processed");
      return true;
    case 46:
      o->counted(s->select_bench_stmt.num_rows, "row");
      o->text(" read in ");
      if (c.tq)
        o->text("<time>");
      else
        o->field(s->select_bench_stmt.clock);
      return true;
    case 48:
      o->text("Set statement processed");
      return true;
    case 49:
      o->text("Environment variable set");
      return true;
    case 50:
    case 52:
      listener_message(o, c, kind == 50);
      return true;
    case 51:
    case 53:
      pool_message(o, c, kind == 51);
      return true;
    case 54:
    case 62:
      rows_message(o, s->update_stmt.num_rows, " updated in ", s->update_stmt.tbl);
      return true;
    case 55:
      o->text("Index updated in ");
      o->field(s->updidx_stmt.tbl.identifier);
      return true;
    case 63:
      o->printf("Ketterline version %d", s->version_stmt.kt_version);
      return true;
    default:
      o->text("Statement processed");
      return true;
  }
}

int bad_record(dl_status_t* st, const char* what, const char* routine, int line) {
  dl_status_fail(st, DL_KTSTMT_BAD_RECORD, __FILE__, routine, line);
  dl_status_text(st->buffer, what);
  return DL_KTSTMT_BAD_RECORD;
}
#define BAD_RECORD(st, what) bad_record((st), (what), __func__, __LINE__)

// The option engine's failure, as the caller's status.
int copy_option_failure(dl_status_t* st, const dl::Status& own) {
  st->error = own.error;
  st->info = own.info;
  st->pid = own.pid;
  st->tid = own.tid;
  st->data[0] = own.data[0];
  st->data[1] = own.data[1];
  std::memcpy(st->buffer, own.buffer, sizeof st->buffer);
  std::memcpy(st->location, own.location, sizeof st->location);
  std::memcpy(st->msgs, own.msgs, sizeof st->msgs);
  std::memcpy(st->host, own.host, sizeof st->host);
  return st->error;
}

}  // namespace

extern "C" int dl_ktstmt_message(const ktstmt_t* stmt, const char* option_list, size_t length,
                                 char* message, dl_status_t* status) {
  if (!status) return DL_NULL_ARGUMENT;
  if (!stmt) return DL_NULL_ARG(status, "stmt");
  if (!message) return DL_NULL_ARG(status, "message");
  dl_options_t rows[kMsgRows];
  std::memcpy(rows, kMsgTemplate, sizeof rows);
  if (option_list && option_list[0]) {
    char buf[1024];
    size_t len = std::strlen(option_list);
    if (len >= sizeof buf) {
      DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
      dl_status_text(status->msgs[0], "option_list");
      status->data[0] = static_cast<int32_t>(len + 1);
      status->data[1] = static_cast<int32_t>(sizeof buf);
      return status->error;
    }
    std::memcpy(buf, option_list, len + 1);
    dl::Status own(0);
    if (dl_process_options(buf, rows, kMsgRows, &own) < 0) return copy_option_failure(status, own);
  }
  if (length < DL_KTSTMT_MESSAGE_MIN) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = static_cast<int32_t>(length);
    status->bufflen = DL_KTSTMT_MESSAGE_MIN;
    return status->error;
  }
  MsgCtx c{stmt, nullptr, nullptr, 0, rows[kMsgCursor].state != 0,
           rows[kMsgNoParent].state == 0, rows[kMsgPre].state != 0, rows[kMsgTq].state != 0,
           status->warn};
  // The detail is copied out, so that the caller's buffer need not be
  // aligned for its 64-bit fields; its variable part is read in place.
  ktstmt_detail_t detail;
  if (!head_only(stmt->statement_id)) {
    int32_t off = stmt->detail_offset;
    if (off < static_cast<int32_t>(sizeof(ktstmt_t))) return BAD_RECORD(status, "no detail record");
    if (stmt->total_size < off ||
        static_cast<size_t>(stmt->total_size - off) < sizeof(ktstmt_detail_t))
      return BAD_RECORD(status, "detail beyond total_size");
    c.raw = reinterpret_cast<const char*>(stmt) + off;
    c.extent = static_cast<size_t>(stmt->total_size - off);
    std::memcpy(&detail, c.raw, sizeof detail);
    c.detail = &detail;
  }
  MsgOut out(message, length);
  if (!compose(&out, c)) {
    message[0] = '\0';
    return BAD_RECORD(status, "variable part outside the record");
  }
  return 0;
}
