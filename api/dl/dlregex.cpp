// Regular-expression functions over Boost.Regex with Perl syntax.

#include "dlregex.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/regex.hpp>

#include "dlboost.h"
#include "dlerror.h"
#include "dlmem.h"

struct dl_regex_internal {
  boost::regex* rgx;  // owned by the memory handle's registry
  boost::regex_constants::syntax_option_type syntax_flags;
  boost::regex_constants::match_flag_type match_flags;
};

namespace {

using MatchFlags = boost::regex_constants::match_flag_type;
using SyntaxFlags = boost::regex_constants::syntax_option_type;

// Turns the exception being handled into the status. Boost.Regex throws a
// plain std::runtime_error when a match passes its complexity or memory
// bounds (a runaway pattern); that is a regular-expression error as well.
int regex_catch(dl::Status* st, const char* routine, int line) {
  try {
    throw;
  } catch (const boost::regex_error& e) {
    return dl_boost_catch(e, 0, st, routine, __FILE__, line);
  } catch (const boost::system::system_error& e) {
    return dl_boost_catch(e, 0, st, routine, __FILE__, line);
  } catch (const std::runtime_error& e) {
    return dl_boost_catch(boost::regex_error(e.what()), 0, st, routine, __FILE__, line);
  } catch (const std::bad_alloc& e) {
    return dl_boost_catch(e, 0, st, routine, __FILE__, line);
  } catch (const std::exception& e) {
    return dl_boost_catch(e, 0, st, routine, __FILE__, line);
  } catch (...) {
    return dl_boost_catch(static_cast<const void*>(nullptr), 0, st, routine, __FILE__, line);
  }
}

int bad_argument(dl::Status* st, const char* name, const char* routine, int line) {
  dl_status_fail(st, DL_INVALID_ARGUMENT, __FILE__, routine, line);
  st->info = EINVAL;
  dl_status_text(st->buffer, name);
  dl_error_msg_r(EINVAL, st->native_error, sizeof st->native_error);
  return st->error;
}

int null_argument(dl::Status* st, const char* name, const char* routine, int line) {
  return dl_status_null_arg(st, name, routine, __FILE__, line);
}

// A memory-handle allocation failed: the handle's own message, else 10021.
int alloc_failed(dl::Status* st, const char* storage, size_t bytes, int line) {
  int msg = dl_mem_error();
  if (msg == 0 || msg == DL_NO_MEMORY)
    return dl_status_nomem(st, storage, bytes, __FILE__, "dl_regex_init", line);
  dl_status_fail(st, msg, __FILE__, "dl_regex_init", line);
  dl_status_text(st->context, storage);
  st->data64[0] = static_cast<int64_t>(bytes);
  return st->error;
}

// Applies the match-option characters to the default flags.
int apply_options(const char* flags, SyntaxFlags* syntax, MatchFlags* match, dl::Status* st) {
  for (const char* p = flags; p && *p; ++p) {
    switch (*p) {
      case 'c':
        break;
      case 'i':
        *syntax |= boost::regex_constants::icase;
        break;
      case 'm':
        *match = *match & ~boost::regex_constants::match_single_line;
        break;
      case 'n':
        *match = *match & ~boost::regex_constants::match_not_dot_newline;
        break;
      default:
        DL_FAIL(st, DL_REGEX_BAD_OPTION);
        dl_status_text(st->buffer, flags);
        return st->error;
    }
  }
  return 0;
}

// Checks a handle that is about to match and the string it is to match.
int check_subject(const dl_regex_t* regex, const char* string, int length, dl::Status* st,
                  const char* routine, int line) {
  if (!regex) return null_argument(st, "regex", routine, line);
  if (!regex->internal || !regex->internal->rgx)
    return null_argument(st, "regex->internal", routine, line);
  if (regex->internal->rgx->empty()) {
    dl_status_fail(st, DL_REGEX_ERROR, __FILE__, routine, line);
    dl_status_text(st->buffer, "no pattern has been compiled");
    return st->error;
  }
  if (length < 0) return bad_argument(st, "string_length", routine, line);
  if (!string && length > 0) return null_argument(st, "string", routine, line);
  return 0;
}

int check_output(const char* output, int size, dl::Status* st, const char* routine, int line) {
  if (size < 0) return bad_argument(st, "output_size", routine, line);
  if (!output && size > 0) return null_argument(st, "output", routine, line);
  return 0;
}

// The 0-based offset where searching begins.
size_t start_offset(int start, int length) {
  if (start < 2) return 0;
  return start - 1 > length ? static_cast<size_t>(length) : static_cast<size_t>(start - 1);
}

// The matches of an expression in a string from a start offset, each search
// beginning where the previous match ended. The text before the start stays
// visible to the matcher, so ^ and \b judge the start by what precedes it.
// After an empty match the next one may not be empty at the same place,
// which keeps patterns such as x* from finding one empty match for ever.
class MatchWalk {
 public:
  MatchWalk(const dl_regex_internal& in, const char* s, int length, size_t start)
      : in_(in), s_(s ? s : ""), end_(s_ + length), pos_(s_ + start) {}

  bool next() {
    if (done_) return false;
    MatchFlags f = in_.match_flags;
    if (pos_ != s_) f |= boost::regex_constants::match_prev_avail;
    if (last_empty_) f |= boost::regex_constants::match_not_initial_null;
    if (!boost::regex_search(pos_, end_, m_, *in_.rgx, f)) {
      done_ = true;
      return false;
    }
    pos_ = m_[0].second;
    last_empty_ = m_[0].first == m_[0].second;
    return true;
  }

  const boost::cmatch& match() const { return m_; }
  size_t begin() const { return static_cast<size_t>(m_[0].first - s_); }
  size_t length() const { return static_cast<size_t>(m_[0].second - m_[0].first); }

 private:
  const dl_regex_internal& in_;
  const char* s_;
  const char* end_;
  const char* pos_;
  boost::cmatch m_;
  bool last_empty_ = false;
  bool done_ = false;
};

// Advances to the wanted occurrence (0 means the first); false without it.
bool find_occurrence(MatchWalk* walk, int occurrence) {
  int n = occurrence < 1 ? 1 : occurrence;
  for (int i = 0; i < n; ++i)
    if (!walk->next()) return false;
  return true;
}

// A caller's output that takes what fits and counts what the whole needs.
class Output {
 public:
  Output(char* out, int size) : out_(out), size_(static_cast<size_t>(size)) {}
  void put(const char* p, size_t n) {
    if (written_ < size_) {
      size_t take = n < size_ - written_ ? n : size_ - written_;
      std::memcpy(out_ + written_, p, take);
      written_ += take;
    }
    needed_ += n;
  }
  size_t written() const { return written_; }
  size_t needed() const { return needed_; }

 private:
  char* out_;
  size_t size_;
  size_t written_ = 0;
  size_t needed_ = 0;
};

// The output was cut: a warning, not an error, with the length needed.
void warn_cut(dl::Status* st, size_t needed, const char* routine, int line) {
  dl_status_stamp(st, __FILE__, routine, line);
  st->warn = DL_BUFFER_TOO_SMALL;
  st->info = needed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(needed);
  st->data64[0] = static_cast<int64_t>(needed);
}

// Makes the handle on mem_block around a compiled expression. Nothing stays
// on the handle when this fails.
int make_handle(const char* pattern, int mem_block, std::unique_ptr<boost::regex> rgx,
                SyntaxFlags syntax, MatchFlags match, dl_regex_t** regex, dl::Status* st) {
  boost::regex* expr = rgx.get();
  // With a tracker the registry deletes the expression with the handle; on
  // handle 2 without memory debugging the registry keeps no record.
  std::unique_ptr<dl::MemTracker> tracker;
  if (mem_block != DL_MEM_DATA_HANDLE || dl_mem_debug_on()) {
    tracker.reset(new dl::MemObjectTracker<boost::regex>(expr));
    rgx.release();
  }
  auto* h = static_cast<dl_regex_t*>(
      dl_mem_icalloc(mem_block, 1, sizeof(dl_regex_t), 0, __FILE__, __LINE__));
  if (!h) return alloc_failed(st, "regex", sizeof(dl_regex_t), __LINE__);
  auto* in = static_cast<dl_regex_internal*>(
      dl_mem_icalloc(mem_block, 1, sizeof(dl_regex_internal), 0, __FILE__, __LINE__));
  if (!in) {
    dl_mem_ifree(mem_block, h, __FILE__, __LINE__);
    return alloc_failed(st, "regex->internal", sizeof(dl_regex_internal), __LINE__);
  }
  void* reg = tracker ? static_cast<void*>(tracker.release()) : static_cast<void*>(rgx.release());
  dl_mem_iregister(mem_block, DL_MEM_REG_OBJECT, reg, 1, sizeof(boost::regex), __FILE__,
                   __LINE__);
  in->rgx = expr;
  in->syntax_flags = syntax;
  in->match_flags = match;
  h->pattern = pattern;
  h->internal = in;
  *regex = h;
  return 0;
}

}  // namespace

int dl_regex_init(const char* pattern, const char* flags, int mem_block, dl_regex_t** regex,
                  dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!regex) return null_argument(status, "regex", __func__, __LINE__);
  *regex = nullptr;
  SyntaxFlags syntax = boost::regex_constants::perl;
  MatchFlags match =
      boost::regex_constants::match_not_dot_newline | boost::regex_constants::match_single_line;
  if (apply_options(flags, &syntax, &match, status)) return status->error;
  try {
    std::unique_ptr<boost::regex> rgx(new boost::regex);
    if (pattern) rgx->assign(pattern, syntax);
    return make_handle(pattern, mem_block, std::move(rgx), syntax, match, regex, status);
  } catch (const std::bad_alloc&) {
    return DL_NOMEM(status, "regex->internal->rgx", sizeof(boost::regex));
  } catch (...) {
    return regex_catch(status, __func__, __LINE__);
  }
}

int dl_regex_assign_pattern(dl_regex_t* regex, const char* pattern, int pattern_length,
                            dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!regex) return null_argument(status, "regex", __func__, __LINE__);
  if (!regex->internal || !regex->internal->rgx)
    return null_argument(status, "regex->internal", __func__, __LINE__);
  if (pattern_length < 0) return bad_argument(status, "pattern_length", __func__, __LINE__);
  if (!pattern && pattern_length > 0) return null_argument(status, "pattern", __func__, __LINE__);
  const char* p = pattern ? pattern : "";
  try {
    regex->internal->rgx->assign(p, p + pattern_length, regex->internal->syntax_flags);
  } catch (...) {
    return regex_catch(status, __func__, __LINE__);
  }
  return 0;
}

int dl_regex_like(dl_regex_t* regex, const char* string, int string_length, bool* match,
                  dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (match) *match = false;
  if (check_subject(regex, string, string_length, status, __func__, __LINE__))
    return status->error;
  if (!match) return null_argument(status, "match", __func__, __LINE__);
  const char* s = string ? string : "";
  try {
    *match = boost::regex_match(s, s + string_length, *regex->internal->rgx,
                                regex->internal->match_flags);
  } catch (...) {
    return regex_catch(status, __func__, __LINE__);
  }
  return 0;
}

int dl_regex_position(dl_regex_t* regex, const char* string, int string_length, int start,
                      int occurrence, int return_option, int* position, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (position) *position = 0;
  if (check_subject(regex, string, string_length, status, __func__, __LINE__))
    return status->error;
  if (!position) return null_argument(status, "position", __func__, __LINE__);
  if (occurrence < 0) return bad_argument(status, "occurrence", __func__, __LINE__);
  if (return_option != 0 && return_option != 1)
    return bad_argument(status, "return_option", __func__, __LINE__);
  try {
    MatchWalk walk(*regex->internal, string, string_length, start_offset(start, string_length));
    if (!find_occurrence(&walk, occurrence)) return 0;
    size_t at = walk.begin() + 1 + (return_option ? walk.length() : 0);
    *position = static_cast<int>(at);
  } catch (...) {
    return regex_catch(status, __func__, __LINE__);
  }
  return 0;
}

int dl_regex_substring(dl_regex_t* regex, const char* string, int string_length, int start,
                       int occurrence, char* output, int output_size, bool* match,
                       dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (match) *match = false;
  if (check_subject(regex, string, string_length, status, __func__, __LINE__))
    return status->error;
  if (check_output(output, output_size, status, __func__, __LINE__)) return status->error;
  if (!match) return null_argument(status, "match", __func__, __LINE__);
  if (occurrence < 0) return bad_argument(status, "occurrence", __func__, __LINE__);
  try {
    MatchWalk walk(*regex->internal, string, string_length, start_offset(start, string_length));
    if (!find_occurrence(&walk, occurrence)) return 0;
    *match = true;
    Output out(output, output_size);
    out.put(walk.match()[0].first, walk.length());
    status->bufflen = static_cast<uint32_t>(out.written());
    if (out.needed() > out.written()) warn_cut(status, out.needed(), __func__, __LINE__);
  } catch (...) {
    return regex_catch(status, __func__, __LINE__);
  }
  return 0;
}

int dl_regex_replace(dl_regex_t* regex, const char* string, int string_length,
                     const char* replacement, int start, int occurrence, char* output,
                     int output_size, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (check_subject(regex, string, string_length, status, __func__, __LINE__))
    return status->error;
  if (check_output(output, output_size, status, __func__, __LINE__)) return status->error;
  if (occurrence < 0) return bad_argument(status, "occurrence", __func__, __LINE__);
  const char* s = string ? string : "";
  const char* end = s + string_length;
  try {
    const std::string format(replacement ? replacement : "");
    size_t from = start_offset(start, string_length);
    MatchWalk walk(*regex->internal, s, string_length, from);
    Output out(output, output_size);
    out.put(s, from);
    const char* rest = s + from;  // first byte not yet copied
    std::string formatted;
    for (int count = 1; walk.next(); ++count) {
      const boost::cmatch& m = walk.match();
      out.put(rest, static_cast<size_t>(m[0].first - rest));
      if (occurrence == 0 || count == occurrence) {
        formatted.clear();
        m.format(std::back_inserter(formatted), format, boost::regex_constants::format_perl);
        out.put(formatted.data(), formatted.size());
      } else {
        out.put(m[0].first, walk.length());
      }
      rest = m[0].second;
      if (count == occurrence) break;
    }
    out.put(rest, static_cast<size_t>(end - rest));
    status->bufflen = static_cast<uint32_t>(out.written());
    if (out.needed() > out.written()) warn_cut(status, out.needed(), __func__, __LINE__);
  } catch (...) {
    return regex_catch(status, __func__, __LINE__);
  }
  return 0;
}

int dl_regex_escape_replacement(const char* replacement, int replacement_length, char* escaped,
                                int escaped_size) {
  if (escaped && escaped_size > 0) escaped[0] = '\0';
  if (!replacement || replacement_length < 0 || !escaped || escaped_size < 0) return -1;
  std::string out;
  out.reserve(static_cast<size_t>(replacement_length) * 2);
  for (int i = 0; i < replacement_length; ++i) {
    char c = replacement[i];
    bool digit_next = i + 1 < replacement_length && replacement[i + 1] >= '0' &&
                      replacement[i + 1] <= '9';
    if (c == '$')
      out += "$$";
    else if (c == '\\' && digit_next)
      out += '$';
    else
      out += c;
  }
  if (out.size() >= static_cast<size_t>(escaped_size)) return static_cast<int>(out.size());
  std::memcpy(escaped, out.data(), out.size());
  escaped[out.size()] = '\0';
  return static_cast<int>(out.size());
}
