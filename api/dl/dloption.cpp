// The option engine. Parsing is one pass that cuts the caller's string in
// place; validation records in the caller's copy of a table which rows were
// given. Nothing here allocates or keeps state between calls.

#include "dloption.h"

#include <cstring>
#include <string>

#include "dllocale.h"

namespace {

// Names fold through the library's locale; bytes are passed as unsigned.
int opt_toupper(char c) { return dl_locale_toupper(static_cast<unsigned char>(c)); }

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}
bool is_quote(char c) { return c == '\'' || c == '"'; }

// A row's name, terminated even when the template fills all 33 bytes.
void row_name(const dl_options_t& row, char (&name)[DL_OPT_NAME_LEN + 1]) {
  size_t n = strnlen(row.option, DL_OPT_NAME_LEN);
  std::memcpy(name, row.option, n);
  name[n] = '\0';
}

// 10037: msgs[0] names what did not fit, data[0] the length needed with the
// NUL, data[1] the capacity.
int no_room_fill(ktstatus* st, const char* what, size_t needed, size_t cap, const char* file,
                 const char* routine, int line) {
  dl_status_fail(st, DL_ARG_LIST_TOO_LONG, file, routine, line);
  dl_status_text(st->msgs[0], what);
  st->data[0] = static_cast<int32_t>(needed);
  st->data[1] = static_cast<int32_t>(cap);
  return -1;
}
#define OPT_NO_ROOM(st, what, needed, cap) \
  no_room_fill((st), (what), (needed), (cap), __FILE__, __func__, __LINE__)

int word_fail(ktstatus* st, int err, const char* word, const char* other, const char* file,
              const char* routine, int line) {
  dl_status_fail(st, err, file, routine, line);
  if (word) dl_status_text(st->msgs[0], word);
  if (other) dl_status_text(st->msgs[1], other);
  return -1;
}
#define OPT_FAIL(st, err, word, other) \
  word_fail((st), (err), (word), (other), __FILE__, __func__, __LINE__)

#define OPT_NULL_ARG(st, arg) (DL_NULL_ARG((st), (arg)), -1)

// A negative row or entry count: 10119 with the argument's name in buffer.
int bad_count_fill(ktstatus* st, const char* arg, const char* routine, int line) {
  dl_status_fail(st, DL_INVALID_ARGUMENT, __FILE__, routine, line);
  dl_status_text(st->buffer, arg);
  dl_status_text(st->native_error, "negative count");
  return -1;
}
#define OPT_BAD_COUNT(st, arg) bad_count_fill((st), (arg), __func__, __LINE__)

// A bounded output string, kept terminated after every write.
struct OptOut {
  char* s;
  size_t cap;  // bytes, NUL included
  size_t len;
};

OptOut out_start(char* s, size_t cap) {
  if (s && cap > 0) s[0] = '\0';
  return OptOut{s, s ? cap : 0, 0};
}

size_t quoted_len(const char* text) {
  return std::strlen(text) + 2 * std::strlen(dl_options_quote(text));
}

void put(OptOut* o, const char* text, size_t n) {
  std::memcpy(o->s + o->len, text, n);
  o->len += n;
  o->s[o->len] = '\0';
}
void put(OptOut* o, const char* text) { put(o, text, std::strlen(text)); }

void put_quoted(OptOut* o, const char* text) {
  const char* q = dl_options_quote(text);
  put(o, q);
  put(o, text);
  put(o, q);
}

// Room for the separating blank and then for a word of `wlen` characters.
int out_room(OptOut* o, size_t wlen, ktstatus* st) {
  size_t blank = o->len > 0 ? 1 : 0;
  if (blank && o->len + 2 > o->cap) return OPT_NO_ROOM(st, "option_string", o->len + 2, o->cap);
  if (o->len + blank + wlen + 1 > o->cap)
    return OPT_NO_ROOM(st, "option_list", o->len + blank + wlen + 1, o->cap);
  if (blank) put(o, " ", 1);
  return 0;
}

// Appends one word after a blank when the string is not empty:
// [prefix ":"] name ["=" value], name and value quoted as needed.
int out_word(OptOut* o, const char* prefix, const char* name, const char* value, ktstatus* st) {
  size_t wlen = quoted_len(name);
  if (prefix) wlen += std::strlen(prefix) + 1;
  if (value) wlen += 1 + quoted_len(value);
  if (out_room(o, wlen, st) < 0) return -1;
  if (prefix) {
    put(o, prefix);
    put(o, ":", 1);
  }
  put_quoted(o, name);
  if (value) {
    put(o, "=", 1);
    put_quoted(o, value);
  }
  return 0;
}

// The row that `word` names: its full name, or exactly its abbreviation.
// The first matching row wins.
int find_row(const dl_options_t* rows, int count, const char* word) {
  size_t wlen = std::strlen(word);
  for (int r = 0; r < count; ++r) {
    const dl_options_t& row = rows[r];
    if (row.option[0] != word[0]) continue;
    size_t nlen = strnlen(row.option, DL_OPT_NAME_LEN);
    if (wlen == nlen && std::memcmp(word, row.option, nlen) == 0) return r;
    size_t ab = row.option_abrev_len;
    if (ab != 0 && wlen == ab && ab <= nlen && std::memcmp(word, row.option, ab) == 0) return r;
  }
  return -1;
}

bool group_given(const dl_options_t* rows, int count, int group) {
  for (int r = 0; r < count; ++r)
    if (rows[r].group == group && rows[r].state != 0) return true;
  return false;
}

// Records a word in the row it matched and applies the row's value and
// group rules.
int validate_match(dl_options_t* rows, int count, int r, dl_options_buff_t* w, int position,
                   ktstatus* st) {
  dl_options_t& row = rows[r];
  row.state = static_cast<uint8_t>(position);
  w->valid = 1;
  switch (row.data_requirements) {
    case 3:
      return OPT_FAIL(st, DL_OPT_REFUSED, w->option, nullptr);
    case 1:
      if (!w->data) return OPT_FAIL(st, DL_OPT_VALUE_REQUIRED, w->option, nullptr);
      break;
    case 0:
      if (w->data) return OPT_FAIL(st, DL_OPT_VALUE_NOT_ALLOWED, w->option, nullptr);
      break;
    default:
      break;
  }
  row.data = w->data;
  if (row.group == 0) return 0;
  int given = 0;
  int other = -1;
  for (int k = 0; k < count; ++k) {
    if (rows[k].group != row.group || rows[k].state == 0) continue;
    ++given;
    if (k != r) other = k;
  }
  if (given < 2 || other < 0) return 0;
  char other_name[DL_OPT_NAME_LEN + 1];
  row_name(rows[other], other_name);
  return OPT_FAIL(st, DL_OPT_GROUP_CONFLICT, w->option, other_name);
}

// Required rows and groups, in table order; the first failing row decides.
int validate_required(const dl_options_t* rows, int count, ktstatus* st) {
  int run_group = 0;
  for (int r = 0; r < count; ++r) {
    const dl_options_t& row = rows[r];
    char name[DL_OPT_NAME_LEN + 1];
    if (row.option_requirements == 1 && row.state == 0) {
      row_name(row, name);
      return OPT_FAIL(st, DL_OPT_REQUIRED_MISSING, name, nullptr);
    }
    if (row.group == 0) continue;
    bool starts_run = row.group != run_group;
    run_group = row.group;
    if (starts_run && row.option_requirements == 2 && !group_given(rows, count, row.group)) {
      dl_status_fail(st, DL_OPT_GROUP_MISSING, __FILE__, __func__, __LINE__);
      row_name(row, name);
      dl_status_text(st->buffer, name);
      return -1;
    }
  }
  return 0;
}

// Writes an unknown word to the remaining string.
int remaining_word(OptOut* rest, const dl_options_buff_t& w, ktstatus* st) {
  return out_word(rest, nullptr, w.option, w.data, st);
}

// Validates words [first, first + count) of `words` against a table; word i
// has the position i + 1. `rest` receives the unknown words with flag 4.
int dl_options_validate(dl_options_t* rows, int max_options, dl_options_buff_t* words, int first,
                        int count, OptOut* rest, int option_flag, ktstatus* st) {
  for (int i = first; i < first + count; ++i) {
    dl_options_buff_t* w = &words[i];
    int r = find_row(rows, max_options, w->option);
    if (r >= 0) {
      if (validate_match(rows, max_options, r, w, i + 1, st) < 0) return -1;
      continue;
    }
    if (option_flag & DL_OPT_UNKNOWN_IS_ERROR)
      return OPT_FAIL(st, DL_OPT_UNKNOWN_OPTION, w->option, nullptr);
    if ((option_flag & DL_OPT_KEEP_UNKNOWN) && rest && rest->s) {
      if (remaining_word(rest, *w, st) < 0) return -1;
    }
  }
  return validate_required(rows, max_options, st);
}

// Parses and validates one string against one table.
// The remaining string of a partial call. Callers may pass the option string
// itself (the unknown words written back over it): the words then point into
// the output, so it is built in a scratch area and copied at the end, and it
// may not grow beyond the string's own length.
struct Remaining {
  static constexpr size_t kScratch = 4096;
  char scratch[kScratch];
  char* target = nullptr;
  bool aliased = false;
  OptOut out{nullptr, 0, 0};

  Remaining(char* option_string, char* remaining, size_t cap) {
    target = remaining;
    if (!remaining) return;
    size_t len = std::strlen(option_string);
    char* end = option_string + len + 1;
    if (remaining >= option_string && remaining < end) {
      aliased = true;
      size_t room = static_cast<size_t>(end - remaining);
      cap = cap < room ? cap : room;
      out = out_start(scratch, cap < kScratch ? cap : kScratch);
      return;
    }
    if (remaining < option_string && cap > static_cast<size_t>(option_string - remaining))
      cap = static_cast<size_t>(option_string - remaining);
    out = out_start(remaining, cap);
  }
  int finish(int result) {
    if (result >= 0 && aliased && out.cap > 0) std::memcpy(target, scratch, out.len + 1);
    return result;
  }
};

int options_single(char* option_string, dl_options_t* options, int max_options,
                   char* remaining, size_t remaining_size, int option_flag, ktstatus* st) {
  Remaining rest(option_string, remaining, remaining_size);
  dl_options_buff_t words[DL_OPT_MAX_WORDS];
  std::memset(static_cast<void*>(words), 0, sizeof words);
  int n = dl_options_parse(option_string, words, 0, static_cast<dl_opt_stat_t*>(st));
  if (n < 0) return -1;
  if (dl_options_validate(options, max_options, words, 0, n, &rest.out, option_flag, st) < 0)
    return -1;
  return rest.finish(n);
}

// A word "PREFIX:NAME": the prefix without trailing blanks, the name
// without leading blanks. The colon and the trailing blanks are cut.
void split_prefix(char* word, char** name) {
  char* colon = std::strchr(word, ':');
  if (!colon) return;
  char* end = colon;
  while (end > word && end[-1] == ' ') --end;
  *end = '\0';
  *colon = '\0';
  char* n = colon + 1;
  while (*n == ' ') ++n;
  *name = n;
}

int find_entry(const dl_multi_options_t* entries, int count, const char* prefix) {
  for (int e = 0; e < count; ++e)
    if (entries[e].options && entries[e].prefix && std::strcmp(entries[e].prefix, prefix) == 0)
      return e;
  return -1;
}

size_t entry_cap(const dl_multi_options_t& e) {
  return e.output_option_string && e.max_len > 0 ? static_cast<size_t>(e.max_len) : 0;
}

// Routes a prefixed word to the entry its prefix names; returns 1 when it
// was taken, 0 when no entry has that prefix.
int split_prefixed(dl_multi_options_t* entries, int count, dl_options_buff_t* words, int i,
                   int option_flag, ktstatus* st) {
  dl_options_buff_t* w = &words[i];
  char* colon = std::strchr(w->option, ':');
  if (!colon) return 0;
  // Compare before cutting, so that an unrouted word keeps its colon.
  char* end = colon;
  while (end > w->option && end[-1] == ' ') --end;
  char saved = *end;
  *end = '\0';
  int e = find_entry(entries, count, w->option);
  *end = saved;
  if (e < 0) return 0;
  char* name = nullptr;
  split_prefix(w->option, &name);
  dl_multi_options_t& entry = entries[e];
  if (!entry.output_option_string) return OPT_NULL_ARG(st, "output_option_string");
  size_t cap = entry_cap(entry);
  OptOut out{entry.output_option_string, cap, strnlen(entry.output_option_string, cap)};
  if (cap > 0 && out.len == cap) return OPT_NO_ROOM(st, "option_list", cap + 1, cap);
  const char* prefix = (option_flag & DL_OPT_PRINT_PREFIX) ? entry.prefix : nullptr;
  if (out_word(&out, prefix, name, w->data, st) < 0) return -1;
  w->option = name;
  if (dl_options_validate(entry.options, entry.max_options, words, i, 1, nullptr,
                          DL_OPT_SPLIT_QUIET, st) < 0)
    return -1;
  w->valid = 1;
  return 1;
}

int dl_options_do_split(dl_multi_options_t* entries, int count, int num_words,
                        dl_options_buff_t* words, OptOut* rest, int option_flag, ktstatus* st) {
  for (int e = 0; e < count; ++e) {
    dl_multi_options_t& entry = entries[e];
    if (!entry.options) {
      out_start(entry.output_option_string, entry_cap(entry));
      continue;
    }
    if (entry.max_options < 0) return OPT_BAD_COUNT(st, "max_options");
    if (dl_options_validate(entry.options, entry.max_options, words, 0, num_words, nullptr,
                            DL_OPT_SPLIT_QUIET, st) < 0)
      return -1;
    if (entry.output_option_string &&
        dl_split_print_options(&entry, option_flag, static_cast<dl_opt_stat_t*>(st)) < 0)
      return -1;
  }
  for (int i = 0; i < num_words; ++i) {
    if (words[i].valid) continue;
    if (split_prefixed(entries, count, words, i, option_flag, st) < 0) return -1;
  }
  for (int i = 0; i < num_words; ++i) {
    if (words[i].valid) continue;
    if (option_flag & DL_OPT_UNKNOWN_IS_ERROR)
      return OPT_FAIL(st, DL_OPT_UNKNOWN_OPTION, words[i].option, nullptr);
    if ((option_flag & DL_OPT_KEEP_UNKNOWN) && rest && rest->s &&
        remaining_word(rest, words[i], st) < 0)
      return -1;
  }
  return num_words;
}

int options_split(char* option_string, dl_multi_options_t* entries, int count, char* remaining,
                  size_t remaining_size, int option_flag, ktstatus* st) {
  Remaining rest(option_string, remaining, remaining_size);
  dl_options_buff_t words[DL_OPT_MAX_WORDS];
  std::memset(static_cast<void*>(words), 0, sizeof words);
  int n = dl_options_parse(option_string, words, 0, static_cast<dl_opt_stat_t*>(st));
  if (n < 0) return -1;
  return rest.finish(dl_options_do_split(entries, count, n, words, &rest.out, option_flag, st));
}

size_t remaining_size_for(const char* option_string) {
  return DL_OPT_REMAINING_SIZE(std::strlen(option_string));
}

}  // namespace

namespace {
const char* quote_for(const char* text, size_t len);
}

extern "C" const char* dl_options_quote(const char* text) {
  return quote_for(text ? text : "", text ? std::strlen(text) : 0);
}

extern "C" int dl_options_parse(char* option_string, dl_options_buff_t* options_buff, int flags,
                                dl_opt_stat_t* status) {
  bool word_expected = true;
  char quote = 0;
  bool value_expected = false;
  bool upper = true;
  bool has_equals = false;
  int n = 0;
  for (char* p = option_string; *p; ++p) {
    char c = *p;
    if (!quote && is_separator(c)) {
      *p = '\0';
      if (value_expected) {
        // Blanks after "=" keep the word open; a comma leaves it without value.
        if (c == ',') value_expected = false;
      } else {
        word_expected = true;
        upper = true;
        has_equals = false;
      }
      continue;
    }
    if (!quote && is_quote(c)) {
      *p = '\0';
      quote = c;
      continue;
    }
    if (quote && c == quote) {
      if (value_expected && n > 0) options_buff[n - 1].data = p;  // '' is an empty value
      *p = '\0';
      quote = 0;
      value_expected = false;
      continue;
    }
    if (!quote && c == '=') {
      *p = '\0';
      if (has_equals)
        return OPT_FAIL(status, DL_OPT_BAD_SYNTAX, n > 0 ? options_buff[n - 1].option : "", "=");
      has_equals = true;
      value_expected = true;
      word_expected = false;
      upper = false;
      continue;
    }
    // A separator or equals sign inside quotes can start a value, not a word.
    bool ordinary = !(quote && (is_separator(c) || c == '='));
    if (word_expected && ordinary) {
      // 127 words at most: the last entry of the array stays empty.
      if (n >= DL_OPT_MAX_WORDS - 1)
        return OPT_FAIL(status, DL_OPT_TOO_MANY_WORDS, nullptr, nullptr);
      options_buff[n].option = p;
      options_buff[n].data = nullptr;
      options_buff[n].valid = 0;
      ++n;
    }
    if (value_expected) {
      if (n > 0) options_buff[n - 1].data = p;  // a value before any word is dropped
      value_expected = false;
    }
    if (upper && !(flags & DL_OPT_KEEP_CASE)) *p = static_cast<char>(opt_toupper(c));
    if (ordinary) word_expected = false;
  }
  return n;
}

namespace {

// The argument checks of the validating routines, filled for `routine`.
int check_args(const void* string, const void* table, int count, const char* routine,
               ktstatus* st) {
  if (!string || !table) {
    dl_status_null_arg(st, "options", routine, __FILE__, __LINE__);
    return -1;
  }
  if (count < 0) return bad_count_fill(st, "max_options", routine, __LINE__);
  return 0;
}

}  // namespace

extern "C" int dl_process_options(char* option_string, dl_options_t* options, int max_options,
                                  dl_opt_stat_t* status) {
  if (!status) return -1;
  status->clear();
  if (check_args(option_string, options, max_options, __func__, status) < 0) return -1;
  return options_single(option_string, options, max_options, nullptr, 0,
                        DL_OPT_UNKNOWN_IS_ERROR, status);
}

extern "C" int dl_check_options(char* option_string, dl_options_t* options, int max_options,
                                dl_opt_stat_t* status, int option_flag) {
  if (!status) return -1;
  status->clear();
  if (check_args(option_string, options, max_options, __func__, status) < 0) return -1;
  return options_single(option_string, options, max_options, nullptr, 0,
                        option_flag & ~DL_OPT_KEEP_UNKNOWN, status);
}

extern "C" int dl_partial_options_n(char* option_string, dl_options_t* options, int max_options,
                                    dl_opt_stat_t* status, char* remaining_option_string,
                                    size_t remaining_size, int option_flag) {
  if (!status) return -1;
  status->clear();
  if (check_args(option_string, options, max_options, __func__, status) < 0) return -1;
  return options_single(option_string, options, max_options, remaining_option_string,
                        remaining_size, option_flag | DL_OPT_KEEP_UNKNOWN, status);
}

extern "C" int dl_partial_options(char* option_string, dl_options_t* options, int max_options,
                                  dl_opt_stat_t* status, char* remaining_option_string,
                                  int option_flag) {
  if (!status) return -1;
  status->clear();
  if (check_args(option_string, options, max_options, __func__, status) < 0) return -1;
  return options_single(option_string, options, max_options, remaining_option_string,
                        remaining_size_for(option_string), option_flag | DL_OPT_KEEP_UNKNOWN,
                        status);
}

extern "C" int dl_split_options(char* option_string, dl_multi_options_t* options, int max_options,
                                dl_opt_stat_t* status) {
  if (!status) return -1;
  status->clear();
  if (check_args(option_string, options, max_options, __func__, status) < 0) return -1;
  return options_split(option_string, options, max_options, nullptr, 0, DL_OPT_UNKNOWN_IS_ERROR,
                       status);
}

extern "C" int dl_split_partial_options_n(char* option_string, dl_multi_options_t* options,
                                          int max_options, dl_opt_stat_t* status,
                                          char* remaining_option_string, size_t remaining_size,
                                          int option_flag) {
  if (!status) return -1;
  status->clear();
  if (check_args(option_string, options, max_options, __func__, status) < 0) return -1;
  return options_split(option_string, options, max_options, remaining_option_string,
                       remaining_size, option_flag | DL_OPT_KEEP_UNKNOWN, status);
}

extern "C" int dl_split_partial_options(char* option_string, dl_multi_options_t* options,
                                        int max_options, dl_opt_stat_t* status,
                                        char* remaining_option_string, int option_flag) {
  if (!status) return -1;
  status->clear();
  if (check_args(option_string, options, max_options, __func__, status) < 0) return -1;
  return options_split(option_string, options, max_options, remaining_option_string,
                       remaining_size_for(option_string), option_flag | DL_OPT_KEEP_UNKNOWN,
                       status);
}

namespace {

// Prints the given rows of a table; `prefix` precedes each word when set.
int print_rows(OptOut* o, const dl_options_t* rows, int count, const char* prefix,
               bool skip_internal, ktstatus* st) {
  for (int r = 0; r < count; ++r) {
    if (rows[r].state == 0) continue;
    char name[DL_OPT_NAME_LEN + 1];
    row_name(rows[r], name);
    if (skip_internal && name[0] == '$') continue;
    if (out_word(o, prefix, name, rows[r].data, st) < 0) return -1;
  }
  return static_cast<int>(o->len);
}

}  // namespace

extern "C" int dl_split_print_options(dl_multi_options_t* options, int option_flag,
                                      dl_opt_stat_t* status) {
  if (!status) return -1;
  if (!options) return OPT_NULL_ARG(status, "options");
  if (!options->output_option_string) return OPT_NULL_ARG(status, "output_option_string");
  OptOut o = out_start(options->output_option_string, entry_cap(*options));
  if (!options->options || options->max_options < 1) return 0;
  const char* prefix = (option_flag & DL_OPT_PRINT_PREFIX) ? options->prefix : nullptr;
  return print_rows(&o, options->options, options->max_options, prefix, false, status);
}

extern "C" int dl_print_options(char* option_string, size_t max_len, dl_options_t* options,
                                int max_options, int flags, dl_opt_stat_t* status) {
  if (!status) return -1;
  if (!option_string) return OPT_NULL_ARG(status, "option_string");
  OptOut o = out_start(option_string, max_len);
  if (max_options < 1) return 0;
  if (!options) return OPT_NULL_ARG(status, "options");
  return print_rows(&o, options, max_options, nullptr, (flags & DL_OPT_SKIP_INTERNAL) != 0,
                    status);
}

extern "C" int dl_format_options(char* input_string, char* output_string, size_t max_len,
                                 int flags, dl_opt_stat_t* status) {
  if (!status) return -1;
  if (!input_string) return OPT_NULL_ARG(status, "options");
  if (!output_string) return OPT_NULL_ARG(status, "output_string");
  OptOut o = out_start(output_string, max_len);
  dl_options_buff_t words[DL_OPT_MAX_WORDS];
  std::memset(static_cast<void*>(words), 0, sizeof words);
  int n = dl_options_parse(input_string, words, flags, status);
  if (n < 0) return -1;
  for (int i = 0; i < n; ++i) {
    const dl_options_buff_t& w = words[i];
    if ((flags & DL_OPT_SKIP_INTERNAL) && w.option[0] == '$') continue;
    if (flags & DL_OPT_LAST_ONLY) {
      bool later = false;
      for (int k = i + 1; k < n && !later; ++k)
        later = dl_locale_stricmp(w.option, words[k].option) == 0;
      if (later) continue;
    }
    if (out_word(&o, nullptr, w.option, w.data, status) < 0) return -1;
  }
  return static_cast<int>(o.len);
}

extern "C" int dl_append_option(char* option_string, size_t max_len, const dl_options_t* option) {
  if (!option_string || !option || max_len == 0) return -1;
  size_t len = strnlen(option_string, max_len);
  if (len == max_len) return -1;  // not terminated within its capacity
  char name[DL_OPT_NAME_LEN + 1];
  row_name(*option, name);
  size_t wlen = quoted_len(name) + (option->data ? 1 + quoted_len(option->data) : 0);
  size_t blank = len > 0 ? 1 : 0;
  if (len + blank + 1 > max_len || len + blank + wlen + 1 > max_len) return -1;
  OptOut o{option_string, max_len, len};
  if (blank) put(&o, " ", 1);
  put_quoted(&o, name);
  if (option->data) {
    put(&o, "=", 1);
    put_quoted(&o, option->data);
  }
  return static_cast<int>(o.len);
}

extern "C" int dl_quote_option_data(char* option_string, size_t max_len, const char* data) {
  if (!option_string || !data) return -1;
  if (quoted_len(data) + 1 > max_len) return -1;
  OptOut o = out_start(option_string, max_len);
  put_quoted(&o, data);
  return static_cast<int>(o.len);
}

namespace {

// The end of the word starting at `w`: the next blank or comma outside
// quotes that is not followed, after further blanks, by an equals sign. Blanks
// after an equals sign belong to the word, as the parser reads its value past
// them. Of a run of blanks the last one ends the word.
size_t word_end(const char* s, size_t w) {
  char quote = 0;
  size_t i = w;
  while (s[i]) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (is_quote(c)) {
      quote = c;
      ++i;
      continue;
    }
    if (c == '=') {
      ++i;
      while (s[i] == ' ') ++i;
      continue;
    }
    if (c == ' ' || c == ',') {
      size_t j = i;
      while (s[j + 1] == ' ') ++j;
      if (s[j + 1] == '=') {
        i = j + 1;
        continue;
      }
      return c == ' ' ? j : i;
    }
    ++i;
  }
  return i;
}

bool name_at(const char* s, size_t w, const char* name, size_t nlen) {
  char q = s[w];
  if (is_quote(q)) return dl_locale_strnicmp(s + w + 1, name, nlen) == 0 && s[w + 1 + nlen] == q;
  if (dl_locale_strnicmp(s + w, name, nlen) != 0) return false;
  char after = s[w + nlen];
  return after == '\0' || after == ' ' || after == ',' || after == '=';
}

// Finds the first word named `name`; sets its start and end.
bool find_word(const char* s, const char* name, size_t* start, size_t* end) {
  size_t nlen = std::strlen(name);
  if (nlen == 0) return false;
  size_t w = 0;
  for (;;) {
    while (s[w] == ' ' || s[w] == ',') ++w;
    if (!s[w]) return false;
    size_t e = word_end(s, w);
    if (name_at(s, w, name, nlen)) {
      *start = w;
      *end = e;
      return true;
    }
    w = e;
  }
}

}  // namespace

extern "C" void dl_delete_option(char* option_string, const char* option) {
  if (!option_string || !option) return;
  size_t w = 0;
  size_t e = 0;
  if (!find_word(option_string, option, &w, &e)) return;
  if (!option_string[e]) {
    // The last word: drop the blanks and commas before it instead.
    while (w > 0 && (option_string[w - 1] == ' ' || option_string[w - 1] == ',')) --w;
    option_string[w] = '\0';
    return;
  }
  size_t next = e + 1;
  while (option_string[next] == ' ') ++next;
  std::memmove(option_string + w, option_string + next, std::strlen(option_string + next) + 1);
}

extern "C" int dl_extract_option(const char* option_string, char* buffer, const char* option) {
  if (buffer) buffer[0] = '\0';
  if (!option_string || !option) return 0;
  size_t w = 0;
  size_t e = 0;
  if (!find_word(option_string, option, &w, &e)) return 0;
  size_t n = e - w;
  if (buffer) {
    std::memcpy(buffer, option_string + w, n);
    buffer[n] = '\0';
  }
  return static_cast<int>(n);
}

extern "C" void dl_copy_option(dl_options_t* new_option, dl_options_t* old_option) {
  if (!new_option || !old_option) return;
  if (old_option->state == 0 || new_option->state != 0) return;
  new_option->state = old_option->state;
  new_option->data = old_option->data;
  old_option->state = 0;
}

namespace {

const char kStopOptions[] = "--";  // stop_options: the rest is positional

// The quoting rule for `len` characters of `text`.
const char* quote_for(const char* text, size_t len) {
  if (len == 0) return "'";
  bool needs = false;
  bool single = false;
  bool dbl = false;
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    // Tab, CR and LF separate words too: a text holding them is quoted, or
    // it would not read back as one name or value.
    if (is_separator(c) || c == ';' || c == '=' || is_quote(c)) needs = true;
    single |= c == '\'';
    dbl |= c == '"';
  }
  if (!needs) return "";
  return single && !dbl ? "\"" : "'";
}

size_t part_len(size_t len, const char* q) { return len + 2 * std::strlen(q); }

void put_part(OptOut* o, const char* text, size_t len, const char* q) {
  put(o, q);
  put(o, text, len);
  put(o, q);
}

// Appends "name" or "name=value" as one word, each part quoted as needed.
// Returns the offset of the name's first character in the output, or -1.
long cl_word(OptOut* o, const char* name, size_t nlen, const char* value, size_t vlen,
             ktstatus* st) {
  const char* qn = quote_for(name, nlen);
  const char* qv = value ? quote_for(value, vlen) : "";
  size_t wlen = part_len(nlen, qn) + (value ? 1 + part_len(vlen, qv) : 0);
  if (out_room(o, wlen, st) < 0) return -1;
  long at = static_cast<long>(o->len + std::strlen(qn));
  put_part(o, name, nlen, qn);
  if (value) {
    put(o, "=", 1);
    put_part(o, value, vlen, qv);
  }
  return at;
}

// Adds "=value" to the word just written.
int cl_add_value(OptOut* o, const char* value, ktstatus* st) {
  size_t vlen = std::strlen(value);
  const char* qv = quote_for(value, vlen);
  size_t need = o->len + 1 + part_len(vlen, qv) + 1;
  if (need > o->cap) return OPT_NO_ROOM(st, "option_list", need, o->cap);
  put(o, "=", 1);
  put_part(o, value, vlen, qv);
  return 0;
}

// A value that the shell passed with its quotes: the quotes are dropped and
// the value is quoted again by the rule.
void cl_unquote(const char** value, size_t* vlen) {
  char q = (*value)[0];
  const char* v = *value + 1;
  size_t n = *vlen - 1;
  if (n > 0 && v[n - 1] == q) --n;
  *value = v;
  *vlen = n;
}

// An option word "-name [value]": upper-cased and looked up when a next
// argument exists; a row that requires a value takes that argument.
int cl_dash_word(OptOut* o, const char* text, const char* next, const dl_options_t* options,
                 int max_options, bool* consumed, ktstatus* st) {
  size_t len = std::strlen(text);
  long at = cl_word(o, text, len, nullptr, 0, st);
  if (at < 0) return -1;
  *consumed = false;
  if (!next || next[0] == '=') return 0;
  char* word = o->s + at;
  for (size_t i = 0; i < len; ++i) word[i] = static_cast<char>(opt_toupper(word[i]));
  if (!options || max_options < 1 || len > DL_OPT_NAME_LEN) return 0;
  char key[DL_OPT_NAME_LEN + 1];
  std::memcpy(key, word, len);
  key[len] = '\0';
  int r = find_row(options, max_options, key);
  if (r < 0 || options[r].data_requirements != 1) return 0;
  if (cl_add_value(o, next, st) < 0) return -1;
  *consumed = true;
  return 0;
}

// One argument; returns the number of arguments consumed, or -1.
int cl_argument(OptOut* o, char** argv, int argc, int i, int* new_argc, char** new_argv,
                const dl_options_t* options, int max_options, ktstatus* st) {
  const char* a = argv[i];
  const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
  const char* eq = std::strchr(a, '=');
  const char* body = a[0] == '-' ? a + 1 : a;
  if (eq && eq[1]) {
    const char* value = eq + 1;
    size_t vlen = std::strlen(value);
    if (is_quote(value[0])) cl_unquote(&value, &vlen);
    size_t nlen = static_cast<size_t>(eq - body);
    return cl_word(o, body, nlen, value, vlen, st) < 0 ? -1 : 1;
  }
  if (eq) {
    size_t nlen = static_cast<size_t>(eq - body);
    const char* value = next ? next : nullptr;
    if (cl_word(o, body, nlen, nullptr, 0, st) < 0) return -1;
    if (!value) {
      size_t need = o->len + 2;
      if (need > o->cap) return OPT_NO_ROOM(st, "option_list", need, o->cap);
      put(o, "=", 1);
      return 1;
    }
    return cl_add_value(o, value, st) < 0 ? -1 : 2;
  }
  if (a[0] == '-') {
    bool consumed = false;
    if (cl_dash_word(o, a + 1, next, options, max_options, &consumed, st) < 0) return -1;
    return consumed ? 2 : 1;
  }
  if (next && next[0] == '=') return cl_word(o, a, std::strlen(a), nullptr, 0, st) < 0 ? -1 : 1;
  new_argv[(*new_argc)++] = argv[i];
  return 1;
}

int command_line(int argc, char** argv, int* new_argc, char** new_argv, char* option_string,
                 size_t option_size, const dl_options_t* options, int max_options,
                 ktstatus* st) {
  OptOut o = out_start(option_string, option_size);
  *new_argc = argc > 0 ? 1 : 0;
  if (argc > 0) new_argv[0] = argv[0];
  for (int i = 1; i < argc && argv[i];) {
    if (std::strcmp(argv[i], kStopOptions) == 0) {
      for (++i; i < argc && argv[i]; ++i) new_argv[(*new_argc)++] = argv[i];
      return 0;
    }
    int used = cl_argument(&o, argv, argc, i, new_argc, new_argv, options, max_options, st);
    if (used < 0) return -1;
    i += used;
  }
  return 0;
}

}  // namespace

extern "C" size_t dl_command_line_size(int argc, char** argv) {
  size_t size = 1;
  if (!argv) return size;
  // A part gains at most two quotes each for name and value and one blank.
  for (int i = 1; i < argc && argv[i]; ++i) size += std::strlen(argv[i]) + 5;
  return size;
}

namespace {

int command_line_checked(int argc, char** argv, int* new_argc, char** new_argv,
                         char* option_string, size_t option_size, dl_options_t* options,
                         int max_options, const char* routine, ktstatus* st) {
  const char* missing = !argv ? "argv"
                        : !new_argv ? "new_argv"
                        : !new_argc ? "new_argc"
                        : !option_string ? "option_string"
                                         : nullptr;
  if (missing) {
    dl_status_null_arg(st, missing, routine, __FILE__, __LINE__);
    return -1;
  }
  if (max_options < 0) return bad_count_fill(st, "max_options", routine, __LINE__);
  return command_line(argc, argv, new_argc, new_argv, option_string, option_size, options,
                      max_options, st);
}

}  // namespace

extern "C" int dl_command_line_to_string_n(int argc, char** argv, int* new_argc, char** new_argv,
                                           char* option_string, size_t option_size,
                                           dl_options_t* options, int max_options,
                                           dl_opt_stat_t* status) {
  if (!status) return -1;
  status->clear();
  return command_line_checked(argc, argv, new_argc, new_argv, option_string, option_size,
                              options, max_options, __func__, status);
}

extern "C" int dl_command_line_to_string(int argc, char** argv, int* new_argc, char** new_argv,
                                         char* option_string, dl_options_t* options,
                                         int max_options, dl_opt_stat_t* status) {
  if (!status) return -1;
  status->clear();
  return command_line_checked(argc, argv, new_argc, new_argv, option_string,
                              dl_command_line_size(argc, argv), options, max_options, __func__,
                              status);
}

extern "C" int dl_process_command_line(int argc, char** argv, int* new_argc, char** new_argv,
                                       char* option_string, dl_options_t* options,
                                       int max_options, dl_opt_stat_t* status) {
  if (dl_command_line_to_string(argc, argv, new_argc, new_argv, option_string, options,
                                max_options, status) < 0)
    return -1;
  return dl_process_options(option_string, options, max_options, status) < 0 ? -1 : 0;
}

bool dl_debug_setting_word(const char* option, int groups, const char* const* group_names,
                           bool (*is_on)(int group, void* arg), void* arg, char* settings,
                           size_t size, size_t* used) {
  int on = 0;
  for (int g = 1; g < groups; ++g)
    if (is_on(g, arg)) ++on;
  int off = groups - 1 - on;
  if (on == 0) return true;
  std::string word = option;
  if (off != 0) {
    bool list_off = off < on;
    word += list_off ? "='not " : "='";
    bool first = true;
    for (int g = 1; g < groups; ++g) {
      if (is_on(g, arg) == list_off) continue;
      if (!first) word += ',';
      word += group_names[g];
      first = false;
    }
    word += '\'';
  }
  if (*used + word.size() + 2 > size) return false;
  if (*used) settings[(*used)++] = ' ';
  std::memcpy(settings + *used, word.data(), word.size());
  *used += word.size();
  settings[*used] = '\0';
  return true;
}
