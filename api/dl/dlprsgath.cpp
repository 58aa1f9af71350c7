// Gathering routines of the SQL scanner: pieces of a statement that the
// scanner's patterns cannot describe (quoted strings, command, option and
// settings texts, file specifications, formats, data types, look-aheads)
// are read here character by character from the scanner's input, and what
// belongs to later tokens is pushed back.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"
#include "dldatadt.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "dlutstr.h"

#include "dlpsytab.h"  // the grammar's token numbers

namespace {

const size_t kTokenMax = DLP_TOKEN_SIZE - 1;
const int kSelectInto = 949;  // with_flag of SELECT ... INTO (531 + 418)

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_quote(int c) { return c == '\'' || c == '"'; }

[[noreturn]] void out_of_memory(void* y) {
  dlp_yyerror(dlp_yyget_lloc(y), y, "Out of memory!");
}

// A working buffer on the data handle; freed when the routine leaves, also
// when dlp_yyerror ends the parse.
class WorkBuf {
 public:
  WorkBuf(void* y, size_t initial, size_t step) : y_(y), step_(step) {
    data_ = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, initial + 1, 1, __FILE__,
                                              __LINE__));
    if (!data_) out_of_memory(y);
    cap_ = initial;
    data_[0] = '\0';
  }
  ~WorkBuf() { dl_mem_ifree(DL_MEM_DATA_HANDLE, data_, __FILE__, __LINE__); }
  WorkBuf(const WorkBuf&) = delete;
  WorkBuf& operator=(const WorkBuf&) = delete;

  void push(int c) {
    if (len_ == cap_) grow();
    data_[len_++] = static_cast<char>(c);
    data_[len_] = '\0';
  }
  void cut(size_t n) {
    len_ = n;
    data_[len_] = '\0';
  }
  size_t size() const { return len_; }
  char* str() { return data_; }
  char at(size_t i) const { return data_[i]; }
  char last() const { return len_ ? data_[len_ - 1] : '\0'; }

 private:
  void grow() {
    size_t cap = cap_ + step_;
    auto* p = static_cast<char*>(
        dl_mem_irealloc(DL_MEM_DATA_HANDLE, data_, cap + 1, 1, __FILE__, __LINE__));
    if (!p) out_of_memory(y_);
    data_ = p;
    cap_ = cap;
  }

  void* y_;
  size_t step_;
  char* data_ = nullptr;
  size_t cap_ = 0;
  size_t len_ = 0;
};

// Pushes back text[from, to) so that it is read again in order.
void unput_range(void* y, const char* text, size_t from, size_t to) {
  for (size_t i = to; i > from; --i) dlp_yyunput(static_cast<unsigned char>(text[i - 1]), y);
}

void unput_text(void* y, const std::string& text) { unput_range(y, text.c_str(), 0, text.size()); }

// Ends a gathering at the end of the statement: the end is read again by the
// scanner.
void unput_end(void* y) { dlp_yyunput(0, y); }

void set_token(dlp_sqllex* lex, const char* text, size_t len) {
  size_t n = len < kTokenMax ? len : kTokenMax;
  memcpy(lex->token, text, n);
  lex->token[n] = '\0';
}

void advance(void* y, long n) {
  dl_yyltype* loc = dlp_yyget_lloc(y);
  if (loc && n > 0) loc->last_column += static_cast<int>(n);
}

bool word_equals(const char* w, size_t len, const char* word) {
  return strlen(word) == len && dl_locale_strnicmp(w, word, len) == 0;
}

// Copies len characters of text onto the parse handle.
char* copy_or_die(void* y, const char* text, size_t len) {
  dlp_sqllex* lex = dlp_yyget_extra(y);
  auto* p = static_cast<char*>(dl_mem_imalloc(lex->handle, len + 1, 1, __FILE__, __LINE__));
  if (!p) out_of_memory(y);
  memcpy(p, text, len);
  p[len] = '\0';
  return p;
}

// Token bookkeeping from a saved copy of the match.
int record_token(void* y, const char* text, size_t len, int tokcls, int token) {
  dlp_sqllex* lex = dlp_yyget_extra(y);
  dl_yystype* val = dlp_yyget_lval(y);
  set_token(lex, text, len);
  lex->tokcls = tokcls;
  lex->sqllen += len;
  lex->toklen = len;
  if (token == LEX_IDENTIFIER) {
    val->s = copy_or_die(y, text, len);
  } else if (token == LEX_BITSTRING || token == LEX_DATESTRING || token == LEX_IVLSTRING) {
    val->s = copy_or_die(y, text, len);
    dl_locale_strupr(val->s);
  } else {
    val->i = token;
  }
  return token;
}

}  // namespace

extern "C" char* dlp_trim(char* text) {
  if (!text) return text;
  size_t n = strlen(text);
  while (n > 0 && is_white(static_cast<unsigned char>(text[n - 1]))) --n;
  text[n] = '\0';
  return text;
}

extern "C" int dlp_process_token(void* yyscanner, int tokcls, int token) {
  const char* text = dlp_yyget_text(yyscanner);
  int leng = dlp_yyget_leng(yyscanner);
  return record_token(yyscanner, text ? text : "", leng > 0 ? static_cast<size_t>(leng) : 0,
                      tokcls, token);
}

// ---- Quoted strings ----

extern "C" int dlp_gather_string(void* yyscanner, int delim) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  const int e = lex->sql_escape;
  lex->sqllen += 1;
  lex->token[0] = static_cast<char>(delim);
  lex->token[1] = '\0';
  lex->toklen = 1;
  lex->literal = 0;
  size_t toklen = 1;

  WorkBuf buf(yyscanner, 255, 128);
  bool escaped = false;
  for (;;) {
    int ch = dlp_yyinput(yyscanner);
    if (ch == 0) {
      if (buf.size() > 0) {
        lex->token[0] = '\0';
        lex->toklen = 0;
        dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "Null character in string '%s'",
                    buf.str());
      }
      unput_end(yyscanner);
      break;
    }
    if (toklen < kTokenMax) {
      lex->token[toklen++] = static_cast<char>(ch);
      lex->token[toklen] = '\0';
    }
    lex->sqllen += 1;
    lex->toklen += 1;
    if (e && ch == e) {
      escaped = !escaped;
      buf.push(ch);
      continue;
    }
    if (ch != delim || escaped) {
      escaped = false;
      buf.push(ch);
      continue;
    }
    int next = dlp_yyinput(yyscanner);
    dlp_yyunput(next, yyscanner);
    if (next != delim) break;  // the closing quote: consumed, not stored
    escaped = true;
    buf.push(ch);
  }
  dlp_yyget_lval(yyscanner)->s = copy_or_die(yyscanner, buf.str(), buf.size());
  advance(yyscanner, static_cast<long>(buf.size()) + 1);
  lex->tokcls = delim == '"' ? 13 : 12;
  return delim == '"' ? LEX_IDSTRING : LEX_LITSTRING;
}

extern "C" int dlp_process_odbc_datetime(void* yyscanner) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  const char* text = dlp_yyget_text(yyscanner);
  size_t leng = static_cast<size_t>(dlp_yyget_leng(yyscanner));
  const char* first = static_cast<const char*>(memchr(text, '\'', leng));
  if (!first) dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "Invalid syntax!!");
  const char* last = first;
  for (const char* p = first + 1; p < text + leng; ++p)
    if (*p == '\'') last = p;
  size_t vlen = last > first ? static_cast<size_t>(last - first - 1) : 0;
  dlp_yyget_lval(yyscanner)->s = copy_or_die(yyscanner, first + 1, vlen);
  set_token(lex, text, leng);
  lex->tokcls = 15;
  lex->sqllen += leng;
  lex->toklen = leng;
  return LEX_LITSTRING;
}

// ---- Free texts: command, options, settings ----

namespace {

// Shared state of the quote and word tracking of the free-text gatherers.
struct TextScan {
  int quote = 0;          // quote of the open run, 0 outside runs
  size_t word_start = 0;  // where the current word begins in the buffer
};

// Handles a character of a quoted run or one that opens a run; true when it
// was taken (and stored). A quote right after the escape character neither
// opens nor closes a run.
bool quoted_char(TextScan& ts, WorkBuf& buf, int c, int escape) {
  bool after_escape = escape && buf.size() > 0 && buf.last() == static_cast<char>(escape);
  if (ts.quote) {
    if (c == ts.quote && !after_escape) ts.quote = 0;
    buf.push(c);
    return true;
  }
  if (is_quote(c) && !after_escape) {
    ts.quote = c;
    buf.push(c);
    return true;
  }
  return false;
}

// Takes a character of a quoted run or of a word; false for a blank outside
// quotes, which ends the current word (and is not stored).
bool word_char(TextScan& ts, WorkBuf& buf, int c, int escape) {
  if (quoted_char(ts, buf, c, escape)) return true;
  if (is_white(c)) return false;
  buf.push(c);
  return true;
}

// Pushes back the separator sep and the word that begins at ws, behind a
// leading blank: the clause the word opens is scanned again.
void unput_clause(void* y, WorkBuf& buf, size_t ws, int sep) {
  dlp_yyunput(sep, y);
  unput_range(y, buf.str(), ws, buf.size());
  dlp_yyunput(' ', y);
}

// Ends the text before the word that begins at ws: pushes back the
// separator sep, the word and the character before the word (when there is
// one) and cuts the buffer before that character.
void end_before_word(void* y, WorkBuf& buf, size_t ws, int sep) {
  dlp_yyunput(sep, y);
  unput_range(y, buf.str(), ws, buf.size());
  if (ws > 0) {
    dlp_yyunput(static_cast<unsigned char>(buf.at(ws - 1)), y);
    buf.cut(ws - 1);
  } else {
    buf.cut(0);
  }
}

// The finished free text on the parse handle, trailing blanks removed.
char* finish_text(void* y, WorkBuf& buf) {
  dlp_trim(buf.str());
  size_t len = strlen(buf.str());
  char* copy = copy_or_die(y, buf.str(), len);
  advance(y, static_cast<long>(len) - 1);
  return copy;
}

}  // namespace

extern "C" char* dlp_gather_command(void* yyscanner) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  int c = dlp_yyinput(yyscanner);
  while (c == ' ' || c == '\t') c = dlp_yyinput(yyscanner);

  WorkBuf buf(yyscanner, 40, 40);
  TextScan ts;
  for (;; c = dlp_yyinput(yyscanner)) {
    if (c == 0) {
      unput_end(yyscanner);
      break;
    }
    if (word_char(ts, buf, c, lex->sql_escape)) continue;
    size_t wlen = buf.size() - ts.word_start;
    const char* w = buf.str() + ts.word_start;
    if (word_equals(w, wlen, "ON") || word_equals(w, wlen, "WITH")) {
      unput_clause(yyscanner, buf, ts.word_start, c);
      buf.cut(ts.word_start);
      break;
    }
    buf.push(c);
    ts.word_start = buf.size();
  }
  dlp_trim(buf.str());
  if (!buf.str()[0]) return nullptr;
  return finish_text(yyscanner, buf);
}

extern "C" char* dlp_gather_options(void* yyscanner, int start, int with_flag) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  WorkBuf buf(yyscanner, 40, 40);
  TextScan ts;
  bool before_from = with_flag == kSelectInto;
  for (int c = start;; c = dlp_yyinput(yyscanner)) {
    if (c == 0) {
      unput_end(yyscanner);
      break;
    }
    int stored = (c == '\n' || c == '\r') ? ' ' : c;
    if (!before_from) {
      buf.push(stored);
      continue;
    }
    if (word_char(ts, buf, stored, lex->sql_escape)) continue;
    size_t wlen = buf.size() - ts.word_start;
    if (word_equals(buf.str() + ts.word_start, wlen, "FROM")) {
      unput_clause(yyscanner, buf, ts.word_start, c);
      buf.cut(ts.word_start > 0 ? ts.word_start - 1 : 0);
      dlp_trim(buf.str());
      if (!buf.str()[0]) return nullptr;
      break;
    }
    buf.push(stored);
    ts.word_start = buf.size();
  }
  return finish_text(yyscanner, buf);
}

extern "C" char* dlp_gather_settings(void* yyscanner, int start) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  WorkBuf buf(yyscanner, 40, 40);
  TextScan ts;
  bool seen_on = false;
  size_t on_start = 0;  // where the marked ON begins
  for (int c = start;; c = dlp_yyinput(yyscanner)) {
    if (c == 0) {
      unput_end(yyscanner);
      break;
    }
    if (word_char(ts, buf, c, lex->sql_escape)) continue;
    size_t ws = ts.word_start;
    size_t wlen = buf.size() - ws;
    const char* w = buf.str() + ws;
    bool is_on = word_equals(w, wlen, "ON");
    if (word_equals(w, wlen, "WITH") || (seen_on && is_on)) {
      end_before_word(yyscanner, buf, ws, c);
      if (ws == 0) return nullptr;
      break;
    }
    if (seen_on && (word_equals(w, wlen, "INSTANCE") || word_equals(w, wlen, "CURSOR"))) {
      end_before_word(yyscanner, buf, on_start, c);
      if (on_start == 0) return nullptr;
      break;
    }
    if (is_on) {
      seen_on = true;
      on_start = ws;
    }
    buf.push(c);
    ts.word_start = buf.size();
  }
  return finish_text(yyscanner, buf);
}

// ---- File specifications and formats ----

extern "C" int dlp_gather_filespec(void* yyscanner, int start) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  const int e = lex->sql_escape;
  const bool remove = lex->sqlverb == DLP_RW_REMOVE;
  WorkBuf buf(yyscanner, 40, 40);
  int quote = 0;
  bool escaped = false;
  size_t word_start = 0;
  for (int c = start;; c = dlp_yyinput(yyscanner)) {
    if (c == 0) {
      unput_end(yyscanner);
      break;
    }
    bool is_escape = e && c == e;
    if (quote) {
      if (c == quote && !escaped) {
        int next = dlp_yyinput(yyscanner);
        if (next == quote) {
          buf.push(c);
          buf.push(next);
          continue;
        }
        dlp_yyunput(next, yyscanner);
        quote = 0;
      }
      buf.push(c);
    } else if (is_quote(c) && !escaped) {
      quote = c;
      buf.push(c);
    } else if (is_white(c)) {
      if (!remove) {
        dlp_yyunput(c, yyscanner);
        break;
      }
      size_t wlen = buf.size() - word_start;
      if (word_equals(buf.str() + word_start, wlen, "WITH")) {
        end_before_word(yyscanner, buf, word_start, c);
        break;
      }
      buf.push(c);
      word_start = buf.size();
    } else {
      buf.push(c);
    }
    escaped = is_escape ? !escaped : false;
  }
  dlp_trim(buf.str());
  size_t len = strlen(buf.str());
  const char* text = buf.str();
  int token = LEX_IDENTIFIER;
  dl_yystype* val = dlp_yyget_lval(yyscanner);
  if (!remove && len >= 2 && is_quote(text[0]) && text[len - 1] == text[0]) {
    token = text[0] == '"' ? LEX_IDSTRING : LEX_LITSTRING;
    val->s = copy_or_die(yyscanner, text + 1, len - 2);
    lex->tokcls = text[0] == '"' ? 13 : 12;
  } else {
    val->s = copy_or_die(yyscanner, text, len);
    lex->tokcls = 8;
  }
  set_token(lex, text, len);
  lex->toklen = len;
  advance(yyscanner, static_cast<long>(len) - 1);
  return token;
}

extern "C" char* dlp_gather_format(void* yyscanner, int start) {
  WorkBuf buf(yyscanner, 40, 40);
  bool complete = false;
  // The blanks between FORMAT and its text.
  while (start == ' ' || start == '\t') start = dlp_yyinput(yyscanner);
  if (start == '"') {
    for (int c = dlp_yyinput(yyscanner);; c = dlp_yyinput(yyscanner)) {
      if (c == 0) {
        unput_end(yyscanner);
        break;
      }
      if (c == '"') {
        complete = true;
        break;
      }
      buf.push(c);
    }
  } else {
    for (int c = start;; c = dlp_yyinput(yyscanner)) {
      if (c == 0) {
        unput_end(yyscanner);
        complete = true;
        break;
      }
      if (is_white(c) || c == ')' || c == ',') {
        dlp_yyunput(c, yyscanner);
        complete = true;
        break;
      }
      buf.push(c);
    }
  }
  dl_data_qvl_dt_fmt_t format;
  memset(&format, 0, sizeof format);
  if (complete && buf.size() > 0 && dl_str_to_qvl_dt_fmt(&format, buf.str()) >= 0) {
    char* copy = copy_or_die(yyscanner, buf.str(), buf.size());
    advance(yyscanner, static_cast<long>(buf.size()) - 1);
    return copy;
  }
  unput_range(yyscanner, buf.str(), 0, buf.size());
  return nullptr;
}

// ---- Data types of CAST and CONVERT ----

namespace {

struct TypeWord {
  const char* text;
  int token;
  const char* pushback;
};

const TypeWord kTypeWords[] = {
    {"TIME WITH TIME ZONE", LEX_RW_TIME, " WITH TIME ZONE"},
    {"TIMESTAMP WITH TIME ZONE", LEX_RW_TIMESTAMP, " WITH TIME ZONE"},
    {"BIT", LEX_RW_BIT, ""},
    {"BIT VARYING", LEX_RW_BIT_VARYING, ""},
    {"NUMERIC", LEX_RW_NUMERIC, ""},
    {"DECIMAL", LEX_RW_DECIMAL, ""},
    {"DEC", LEX_RW_DECIMAL, ""},
    {"REAL", LEX_RW_REAL, ""},
    {"DOUBLE PRECISION", LEX_RW_DOUBLE, ""},
    {"DATE", LEX_RW_DATE, ""},
    {"TIME", LEX_RW_TIME, ""},
    {"TIMESTAMP", LEX_RW_TIMESTAMP, ""},
};

const size_t kTypeTextMax = 61;  // characters gathered at most

std::string join_words(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < words.size(); ++i) {
    if (!s.empty()) s += ' ';
    s += words[i];
  }
  return s;
}

std::vector<std::string> split_words(const char* text) {
  std::vector<std::string> words;
  std::string w;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || !*p) {
      if (!w.empty()) words.push_back(w);
      w.clear();
      if (!*p) break;
    } else {
      w += *p;
    }
  }
  return words;
}

int type_token(int datatype) {
  int cls = dl_datatype_class(datatype);
  if (cls == DL_CLASS_CHARACTER) return LEX_KTDATATYPE_CHAR;
  if (cls == DL_CLASS_DATE) return LEX_KTDATATYPE_DATE;
  return LEX_KTDATATYPE;
}

// The system type of the words: with LENGTH, the words before it with the
// one after it as the length; else the longest accepted run of leading
// words. Sets *pushback to the text to be scanned again; false when no run
// is accepted.
bool system_type(const std::vector<std::string>& words, int* datatype, std::string* pushback) {
  char paren[32];
  for (size_t k = 1; k + 1 < words.size(); ++k) {
    if (words[k] != "LENGTH") continue;
    int dt = 0, len = 0;
    std::string type = join_words(words, 0, k);
    if (dl_data_syntax_values(type.c_str(), words[k + 1].c_str(), &dt, &len, -1) != 0)
      return false;
    std::string rest = join_words(words, k + 2, words.size());
    snprintf(paren, sizeof paren, "(%d)", len);
    *pushback = std::string(paren) + (rest.empty() ? "" : " " + rest);
    *datatype = dt;
    return true;
  }
  size_t accepted = 0;
  int dt = 0, len = 0;
  for (size_t n = 1; n <= words.size(); ++n) {
    int d = 0, l = 0;
    std::string prefix = join_words(words, 0, n);
    if (dl_data_syntax_values(prefix.c_str(), nullptr, &d, &l, -1) == 0) {
      accepted = n;
      dt = d;
      len = l;
    } else if (accepted) {
      break;
    }
  }
  if (!accepted) return false;
  std::string rest = join_words(words, accepted, words.size());
  if (len != dl_datatype_default_length(dt)) {
    snprintf(paren, sizeof paren, "(%d)", len);
    *pushback = std::string(paren) + (rest.empty() ? "" : " " + rest);
  } else {
    *pushback = rest.empty() ? "" : " " + rest;
  }
  *datatype = dt;
  return true;
}

// The SQL type words, each as the whole text, then the system's type
// names: the token (0 when the text is no type), the type and the text to
// push back.
int type_words(const std::string& upper, int* type, std::string* pushback) {
  for (const TypeWord& tw : kTypeWords) {
    if (upper == tw.text) {
      *type = tw.token;
      *pushback = tw.pushback;
      return tw.token;
    }
  }
  int dt = 0;
  pushback->clear();
  if (!system_type(split_words(upper.c_str()), &dt, pushback)) return 0;
  *type = dt;
  return type_token(dt);
}

}  // namespace

extern "C" int dlp_gather_datatype(void* yyscanner, int start, int* type) {
  int dummy = 0;
  if (!type) type = &dummy;
  *type = 0;
  std::string raw;  // every character consumed, for a full push-back
  std::string text;
  bool paren = false;
  for (int c = start;; c = dlp_yyinput(yyscanner)) {
    if (c == 0) {
      unput_end(yyscanner);
      unput_text(yyscanner, raw);
      return 0;
    }
    if (c == ',' || (c == ')' && !paren)) {
      dlp_yyunput(c, yyscanner);
      break;
    }
    raw += static_cast<char>(c);
    if (c == ')') {
      text += ')';
      break;
    }
    if (c == '(') paren = true;
    if (is_white(c)) {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += static_cast<char>(c);
    }
    if (text.size() >= kTypeTextMax) break;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();

  std::vector<char> packed(text.begin(), text.end());
  packed.push_back('\0');
  dl_pack(packed.data());
  std::string upper(packed.data());
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));

  std::string pushback;
  int token = type_words(upper, type, &pushback);
  if (!token) {
    // A type followed by its precision and scale in brackets, as in
    // DECIMAL(10,2): the gathering stops inside the brackets, so the name
    // alone is the type and the bracket goes back to be parsed.
    size_t open = upper.find('(');
    std::string head = upper.substr(0, open);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    if (open != std::string::npos && open > 0 && !head.empty()) {
      std::string tail = upper.substr(open);
      token = type_words(head, type, &pushback);
      if (token) pushback += tail;
    }
  }
  if (!token) {
    unput_text(yyscanner, raw);
    return 0;
  }
  unput_text(yyscanner, pushback);
  long consumed = static_cast<long>(raw.size()) - 1 - static_cast<long>(pushback.size());
  advance(yyscanner, consumed);
  dlp_yyget_lval(yyscanner)->i = *type;
  return token;
}

// ---- Look-aheads ----

extern "C" int dlp_check_for_interval(void* yyscanner) {
  static const char* const kFields[] = {"MONTH", "HOUR", "MINUTE", "SECOND"};
  const size_t kWordMax = 9;
  std::string raw;
  int c = dlp_yyinput(yyscanner);
  while (c != 0 && is_white(c)) {
    raw += static_cast<char>(c);
    c = dlp_yyinput(yyscanner);
  }
  std::string word;
  while (c != 0 && isalpha(c) && word.size() <= kWordMax) {
    word += static_cast<char>(c);
    raw += static_cast<char>(c);
    c = dlp_yyinput(yyscanner);
  }
  int result = 0;
  bool ended = c != 0 && !isalnum(c) && c != '_' && word.size() <= kWordMax;
  for (const char* f : kFields)
    if (ended && word_equals(word.c_str(), word.size(), f)) result = 1;
  if (c == 0) unput_end(yyscanner);
  else dlp_yyunput(c, yyscanner);
  unput_text(yyscanner, raw);
  dlp_yyunput(' ', yyscanner);
  return result;
}

extern "C" int dlp_check_for_column(void* yyscanner, int size, int token) {
  // Reading and pushing back undo the match's terminator: work on a copy.
  const char* match = dlp_yyget_text(yyscanner);
  int leng = dlp_yyget_leng(yyscanner);
  std::string text(match ? match : "", leng > 0 ? static_cast<size_t>(leng) : 0);

  int c = dlp_yyinput(yyscanner);
  if (c != 0 && (is_white(c) || c == '\'' || c == '(')) {
    dlp_yyunput(c, yyscanner);
    return record_token(yyscanner, text.c_str(), text.size(), 5, token);
  }
  if (c == 0) unput_end(yyscanner);
  else dlp_yyunput(c, yyscanner);
  size_t keep = text.size() > static_cast<size_t>(size) ? text.size() - static_cast<size_t>(size)
                                                         : 0;
  unput_range(yyscanner, text.c_str(), keep, text.size());

  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  set_token(lex, text.c_str(), keep);
  lex->tokcls = 1;
  lex->sqllen += text.size();
  lex->toklen = text.size();
  dlp_yyget_lval(yyscanner)->i = LEX_RW_NOT;
  return LEX_RW_NOT;
}
