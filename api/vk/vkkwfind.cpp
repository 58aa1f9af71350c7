// qvlfind: one boolean keyword find on a keyword field of an open base, made
// of a series of vk_find calls, with automatic back-out of empty or failed
// finds, same-list joins with the base's earlier keyword-find list, the list
// maintenance kinds of the mode word and the report of the keyword that found
// nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dlutenv.h"
#include "vkkwfind.h"
#include "vktrace.h"

using namespace vkkw;

namespace {

const char kName[] = "qvlfind";
const char kTagDbfind[] = "qHwNzK";  // emulation of the DBFIND intrinsic
const char kTagKtqual[] = "rLuEsP";  // the index access library
const char kSubTag[] = "KR";         // DBFIND: search a single plain term by its own method

constexpr int kStatusWords = 21;     // the caller's status array holds at least this many
constexpr int kSimpleTerm = 3777;
constexpr int kNoKeywordPattern = 8217;
constexpr int kNameLimit = 4096;     // a table or key word below this is a number
constexpr int kAllFields = 1024;

int vk_version_no = 12345;
bool first_criteria_call = true;
int destructive = 0;
int pattern_report = 0;  // the access library gets the pattern that matched nothing
int undo_saved = 0;  // the first evaluation call keeps the earlier list as previous

// The first evaluation call (of the terms or of a pattern) has been made and
// the engine moved the list that was current before into its previous slot,
// so that an undo makes it current again. A first call that failed moved
// nothing (an undo then would drop one list too many); with the no-undo-save
// flag nothing is ever moved.
bool evaluated() { return undo_saved && !first_vk_find; }

bool has_tag(const short* status, const char* tag) {
  return std::memcmp(status, tag, 6) == 0;
}

// Trace of one list call around vk_find.
void list_call(short* base, short* set, int mode, short* status, short* key, const char* arg) {
  if (arg) vkkw_trace(kName, "Calling vk_find mode %hd argument %s", static_cast<short>(mode), arg);
  else vkkw_trace(kName, "Calling vk_find mode %hd (argument ignored)", static_cast<short>(mode));
  short m = static_cast<short>(mode);
  std::vector<short> text;
  if (arg) {
    size_t n = std::strlen(arg);
    text.assign(n / 2 + 2, 0);
    std::memcpy(text.data(), arg, n);
  }
  vk_find(base, set, &m, status, key, arg ? text.data() : nullptr);
  vkkw_trace(kName, "vk_find returned status [%hd/%hd], count [%hd%hd]", status[0],
             status[VK_ST_CODE], status[2], status[3]);
}

// The list kinds: the vk_find call and the record change on success.
// Returns true when `kind` is one of them.
bool list_kind(short* Base, short* Set, int kind, int flags, short* status, short* Key,
               short* User_Argument) {
  short all_fields[16] = {kAllFields};
  int base_mode = flags * 100;
  switch (kind) {
    case 30: {
      short m = static_cast<short>(base_mode + kind);
      vkkw_trace(kName, "Calling vk_find mode %hd (argument ignored)", m);
      vk_find(Base, Set, &m, status, Key, User_Argument);
      if (status[0] == 0) compress_qvlfind_base(Base, 0);
      return true;
    }
    case 0:
      if (!(flags & VKF_PRESERVERS)) return false;
      list_call(Base, Set, base_mode + 1, status, Key, "*,@; ");
      if (status[0] == 0) compress_qvlfind_base(Base, Set ? Set[0] : 0);
      return true;
    case 60:
    case 76:
      list_call(Base, Set, base_mode + 1, status, all_fields, "*,@ ");
      if (status[0] == 0) qvlfind_expand_base(Base, Set);
      return true;
    case 75:
      list_call(Base, Set, base_mode + 1, status, all_fields, "*,@ ");
      if (status[0] == 0) compress_qvlfind_base(Base, Set ? Set[0] : 0);
      return true;
    case 90:
      list_call(Base, Set, base_mode + 1, status, Key, "* ");
      return true;
    case 99:
      list_call(Base, Set, base_mode + 801, status, all_fields, "< ");
      if (status[0] == 0) undo_qvlfind_base(Base);
      return true;
    default:
      return false;
  }
}

void fail(short* status, int code) {
  status[0] = VKF_FAIL;
  status[VK_ST_CODE] = static_cast<short>(code);
}

// A table or field word into the information qualifier: a number, or a
// name of `bytes` bytes.
void put_word(short* qual, const short* word, int bytes) {
  if (!word) return;
  if (static_cast<unsigned short>(word[0]) < kNameLimit) {
    qual[0] = word[0];
    return;
  }
  std::memcpy(qual, word, static_cast<size_t>(bytes));
}

// Table, keyword field, owner, id form and key properties of this find.
// 0 or a failure left in the status.
int resolve_field(short* Base, short* Set, short* Key, short* status, short* dbfind_len) {
  static unsigned short buffer[4096];
  short info_qual[64];
  std::memset(info_qual, 0, sizeof info_qual);
  int bytes = (vk::qvl_cntl & 1) ? 32 : 16;
  int plus = ktqual ? 2000 : 0;
  short st[kStatusWords] = {0};
  if (skip_all_cntly || ktqual) {
    setnum = Set ? Set[0] : 0;
    info_qual[0] = static_cast<short>(setnum);
    info_qual[16] = Key ? Key[0] : 0;
    if (ktqual) info_qual[32] = static_cast<short>(owner);
    (void)dbfind_len;
  } else {
    std::memset(info_qual, ' ', sizeof info_qual);
    put_word(info_qual, Set, bytes);
    short m = 13;
    qvlinfo(Base, info_qual, &m, st, buffer);
    if (st[0] == 0 && buffer[0] > 1 && Set) put_word(info_qual + 32, Set + 16, bytes);
    put_word(info_qual + 16, Key, bytes);
  }
  short m = static_cast<short>(332 + plus);
  std::memset(st, 0, sizeof st);
  qvlinfo(Base, info_qual, &m, st, buffer);
  if (st[0] == 0) {
    keynum = static_cast<short>(buffer[0]);
    idx_length = static_cast<short>(buffer[2]);
  } else if (st[VK_ST_CODE] == -505 && Key && Key[0] == kAllFields) {
    keynum = kAllFields;
  } else {
    std::memcpy(status, st, 11 * sizeof(short));
    return status[0];
  }
  rs_flag = 0;
  m = static_cast<short>(21 + plus);
  std::memset(st, 0, sizeof st);
  qvlinfo(Base, info_qual, &m, st, buffer);
  if (st[0]) {
    std::memcpy(status, st, 11 * sizeof(short));
    return status[0];
  }
  setnum = static_cast<short>(buffer[0]);
  owner = static_cast<short>(buffer[1]);
  auto ids_of_table = [&]() {
    short m8 = static_cast<short>(8 + plus), s8[kStatusWords] = {0};
    static unsigned short b8[4096];
    qvlinfo(Base, info_qual, &m8, s8, b8);
    return s8[0] == 0 && static_cast<short>(b8[0]) == -2 ? 2 : 0;
  };
  if (keynum == kAllFields) {
    rs_flag = owner == setnum ? ids_of_table() : 1;
  } else {
    int c = static_cast<short>(buffer[2]);
    int n = static_cast<short>(buffer[c + 3]);
    for (int i = 0; i < n && c + 4 + 4 * i + 3 < 4096; ++i) {
      const unsigned short* it = buffer + c + 4 + 4 * i;
      if (static_cast<short>(it[0]) != keynum) continue;
      keywd_options = it[2];
      keywd_datatype = (it[3] >> 12) & 0xf;
      break;
    }
    rs_flag = (!(keywd_options & 8) || owner == setnum) ? ids_of_table() : 1;
  }
  if ((keywd_options & 0xf) == 8) keywd_options &= ~0xf;
  no_parse = (keywd_options & 32) ? idx_length : 0;
  return 0;
}

// Length of the criteria: up to the first ";" (keyword lookup: else the
// first blank), or the DBFIND length word. -1 when there is none in reach.
int criteria_length(const char* text, int dbfind_len) {
  if (skip_all_cntly) return dbfind_len >= 0 && dbfind_len <= VKKW_ARG_SIZE - 1 ? dbfind_len : -1;
  for (int i = 0; i < VKKW_ARG_SIZE && text[i]; ++i)
    if (text[i] == ';') return i <= VKKW_ARG_SIZE - 1 ? i : -1;
  if (keyword_lookup)
    for (int i = 0; i < 256 && text[i]; ++i)
      if (text[i] == ' ') return i;
  return -1;
}

void trace_operation_list() {
  if (!debug_flag) return;
  vkkw_trace(kName, "Operation Stack:");
  for (parse_type* n = tos_operation; n; n = n->next_node) {
    std::string kw = n == same_list_node ? "*"
                     : n->keywords && n->keyword_len > 0
                         ? std::string(n->keywords, static_cast<size_t>(n->keyword_len))
                         : "";
    vkkw_trace(kName, "Level: %d,  Operation: %d  %s", n->level, n->operation, kw.c_str());
  }
}

// Ranges, patterns, dates and binary keywords of every term.
int prepare_terms(short* status) {
  bool numeric = (keywd_options & 7) && !(keywd_options & 8);
  for (parse_type* n = tos_operation; n; n = n->next_node) {
    if (n->operation < 0) continue;
    int rc = 0;
    if (n->pattern_match || n->range_op || (special_comp && n->keyword_len > 0)) {
      if (numeric && n->pattern_match == 1) {
        status[0] = VKKW_PATTERN_NUMERIC;
        status[VK_ST_CODE] = 0;
        return VKKW_PATTERN_NUMERIC;
      }
      rc = process_keyword(n, keywd_options, keywd_datatype, wildcards, special_comp, status);
    } else if (n->keyword_len > 0 && n->keywords != qvlfind_all_items &&
               ((n == tos_operation ? keywd_options : keywd_datatype) & 0xf)) {
      rc = process_binkey(n, status);
    }
    if (rc) {
      if (status[0] == 0) status[0] = static_cast<short>(rc);
      return rc;
    }
  }
  return 0;
}

// The one term of a keyword lookup, with the caller's mode.
void keyword_lookup_call(short* status, int mode) {
  int entries = 0;
  for (parse_type* n = tos_operation; n; n = n->next_node) ++entries;
  if (entries != 1) return fail(status, -211);
  parse_type* n = tos_operation;
  char arg[VKKW_ARG_SIZE];
  arg[0] = 0;
  if (n->keyword_len > 0 && n->keywords) {
    int rc = qvlfind_construct_arg(arg, n->keywords, n->keyword_len, 0, sizeof arg - 1);
    if (rc) {
      status[0] = static_cast<short>(rc);
      return;
    }
  }
  std::strcat(arg, " ");
  vkkw_find_call(kName, mode, arg);
}

// The keyword that found nothing, into status bytes 30-41.
void keyword_into_status(short* status) {
  char text[512];
  short len = sizeof text - 1;
  dbierror(status, text, &len);
  char* bytes = reinterpret_cast<char*>(status);
  if (status[VK_ST_CODE] == 217) {
    if (len <= 20 || text[18] != ':') return;
    const char* kw = text + 20;
    size_t n = std::strlen(kw);
    if (n <= 12) {
      std::memcpy(bytes + 30, kw, n);
    } else {
      std::memcpy(bytes + 30, kw, 11);
      bytes[41] = '\\';
    }
  } else {
    size_t n = 0;
    while (n < 12 && text[n] && text[n] != ' ') ++n;
    std::memcpy(bytes + 30, text, n);
  }
}

// Completion of an evaluated criteria find.
void complete(short* Base, short* status, int empty) {
  int32_t prejoin = 0;
  bool have_prejoin = false;
  if (delayed_same_list > 0) {
    if (empty) {
      if (delayed_same_list != QVL_OP_AND) {
        if (apply_same_list(1)) return;
        empty = 0;
      }
    } else {
      prejoin = vkf_get_i32(status, VKF_ST_QCOUNT);
      if (apply_same_list(2)) return;
      vkf_put_i32(status, VKF_ST_CCOUNT, prejoin);
      have_prejoin = true;
      if (delayed_same_list < 0) empty = 1;
    }
  }
  if (empty) {
    // The last call may have left 888 (no entries): the earlier list is
    // made current again all the same.
    if (prev_set && evaluated()) {
      if (status[0] == 0) prejoin = vkf_get_i32(status, VKF_ST_CCOUNT);
      if (!destructive) restore_prev_list();
    }
    if (destructive && !count_only) qvlfind_base(Base, 0, 0, 0, 0);
    short code10 = status[VK_ST_CODE];
    short word0 = status[0];
    for (int w : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12}) status[w] = 0;
    vkf_put_i32(status, VKF_ST_CCOUNT, (have_prejoin || same_list_op) ? prejoin : 0);
    if (word0 && word0 != VKF_FAIL) {
      // The back-out itself failed.
      status[0] = word0;
      status[VK_ST_CODE] = code10;
      return;
    }
    if (error_saved == 2 && !ktqual) {
      std::string arg = std::string(bad_keyword) + " ";
      vkkw_trace(kName, "rolling back to bad keyword %s in olcb w/mode %d", bad_keyword, 801);
      vkkw_find_call(kName, 801, arg.c_str());
      if (status[0] == 0) fail(status, keyword_error ? keyword_error : 217);
    } else if (error_saved == 1 || error_saved == 3 || (error_saved == 2 && ktqual)) {
      vkkw_trace(kName, "bad keyword already loaded in olcb");
      fail(status, keyword_error ? keyword_error : 217);
    }
    if (error_saved == 3) pattern_report = 1;
    if (error_saved) error_saved = 4;
    return;
  }
  if (!count_only) qvlfind_base(Base, setnum, keynum, rs_flag, owner);
  if (!same_list_op) vkf_put_i32(status, VKF_ST_CCOUNT, vkf_get_i32(status, VKF_ST_QCOUNT));
}

// The boolean criteria path (kinds 3, 4, 5, 10, 11).
void boolean_find(short* Base, short* status, const char* text, int dbfind_len, bool subtag,
                  int caller_mode) {
  int len = criteria_length(text, dbfind_len);
  if (len < 0) {
    status[0] = QVLF_NO_SEMICOLON;
    return;
  }
  static char argument[VKKW_ARG_SIZE];
  static char upper[VKKW_ARG_SIZE];
  std::memcpy(argument, text, static_cast<size_t>(len));
  argument[len] = 0;
  while (len > 0 && argument[len - 1] == ' ') argument[--len] = 0;
  char* arg = argument;
  while (*arg == ' ') ++arg;
  vkkw_trace(kName, "%s  %s  %s", (vk_options / 100) & 1 ? "CNTL'Y" : "",
             rs_flag == 1 ? "RS" : rs_flag == 2 ? "DR" : "",
             destructive ? "Destructive find" : "Auto-backout");
  vkkw_trace(kName, "   %s  %s  v%d  %s %s", or_before_and ? "Or/And" : "And/Or", wildcards,
             vk_version_no, count_only ? "COUNTONLY" : "",
             ktqual ? "ktqualify" : skip_all_cntly ? "IMAGE DBFIND" : "");
  vkkw_trace(kName, "Argument: %s;", arg);

  int rc = parse_quoted_arg(arg);
  if (rc) {
    status[0] = static_cast<short>(rc);
    return;
  }
  int sl = qvl_parse_samelist(&arg, &same_list_op, upper, ktqual);
  if (sl < 0) {
    status[0] = static_cast<short>(sl);
    return;
  }
  if (sl == QVL_SAMELIST_ONLY) {
    vkkw_trace(kName, "Same list only call; Calling vk_find  %s  mode %d", "* ", 2801);
    vkkw_find_call(kName, 2801, "* ");
    return;
  }
  if (sl == QVL_SAMELIST_BACKOUT) {
    vkkw_trace(kName, "Back out call; Calling vk_find  %s  mode %d", "< ", 1601);
    if (vkkw_find_call(kName, 1601, "< ") == 0) undo_qvlfind_base(Base);
    return;
  }
  size_t n = std::strlen(arg);
  qvl_translate_arg(arg, upper);
  (void)n;
  rc = qvl_start_check(arg, same_list_op);
  parse_type* first = nullptr;
  if (!rc) rc = parse_keywords(arg, &first, 0, 0, wildcards, arg);
  if (rc) {
    status[0] = static_cast<short>(rc);
    return;
  }
  stack_keywords(&first);
  if (subtag && !same_list_op && tos_operation && !tos_operation->next_node &&
      tos_operation->operation == 0 && tos_operation->keywords) {
    vkkw_trace(kName, "Resorting back to KRESP for simple arg");
    status[0] = kSimpleTerm;
    return;
  }
  if (keyword_lookup && same_list_op) return fail(status, -211);
  if (!keyword_lookup) {
    int set = 0, key = 0, rs = 0, own = 0;
    if (get_last_qvlfind_info(Base, &set, &key, &rs, &own) == 0) {
      prev_set = set;
      prev_key = key;
      prev_rs = rs;
      prev_owner = own;
      vkkw_trace(kName, "Previous qvlfind detected for base...;RS is %d", prev_rs);
    } else if (same_list_op == QVL_OP_AND || same_list_op == QVL_OP_AND_NOT) {
      return fail(status, -303);
    } else {
      same_list_op = 0;
    }
  }
  if (same_list_op) {
    add_same_list(&tos_operation);
    if (!same_list_node) {
      status[0] = QVLF_TOO_MANY_TERMS;
      return;
    }
  }
  trace_operation_list();
  if (prepare_terms(status)) return;
  if (keyword_lookup) return keyword_lookup_call(status, caller_mode);
  int empty = 1;
  rc = qvl_evaluate(tos_operation, &empty);
  if (rc) {
    if (status[0] == 0) status[0] = static_cast<short>(rc);
    return;
  }
  complete(Base, status, empty);
}

void reset_statics() {
  if (vk_version_no == 12345) vk_version_no = vk_version();
  base_ptr = set_ptr = key_ptr = stat_ptr = nullptr;
  prev_set = prev_key = prev_rs = prev_owner = 0;
  setnum = keynum = owner = rs_flag = 0;
  keywd_options = keywd_datatype = idx_length = no_parse = 0;
  cur_list_node = same_list_node = nullptr;
  same_list_op = delayed_same_list = 0;
  special_comp = nullptr;
  ktqual = skip_all_cntly = 0;
  error_saved = keyword_error = 0;
  bad_keyword[0] = 0;
  first_vk_find = 1;
  keyword_lookup = 0;
  or_before_and = 0;
  count_only = 0;
  destructive = 0;
  undo_saved = 0;
  pattern_report = 0;
  std::strcpy(qvlfind_all_items, "@");
  std::strcpy(wildcards, "@?#");
}

// The common exit of a failed call.
void failed_exit(short* status) {
  if (evaluated() && prev_set && !keyword_lookup && error_saved != 4) restore_prev_list();
  if (status[VK_ST_CODE] == 0) status[VK_ST_CODE] = VKF_FAIL;
  bool no_keyword = status[0] == VKF_FAIL &&
                    (status[VK_ST_CODE] == 217 || status[VK_ST_CODE] == -201);
  if (no_keyword && ktqual && (pattern_report || error_saved == 3)) {
    // The pattern after byte 2, cut to what the status array holds.
    status[0] = kNoKeywordPattern;
    char* bytes = reinterpret_cast<char*>(status) + 2;
    size_t room = kStatusWords * sizeof(short) - 2;
    size_t n = strnlen(bad_keyword, sizeof bad_keyword);
    if (n > room - 1) n = room - 1;
    std::memcpy(bytes, bad_keyword, n);
    bytes[n] = 0;
    return;
  }
  if (no_keyword) keyword_into_status(status);
  status[11] = status[12] = 0;
}

}  // namespace

void save_keyword_error(const char* Keyword, int Length) {
  error_saved = 1;
  bad_keyword[0] = 0;
  if (Keyword) {
    char buf[VKKW_ARG_SIZE];
    buf[0] = 0;
    if (qvlfind_construct_arg(buf, Keyword, Length, 0, sizeof buf) != 0) {
      size_t n = static_cast<size_t>(Length > 0 ? Length : 0);
      std::memcpy(buf, Keyword, std::min(n, sizeof buf - 1));
      buf[std::min(n, sizeof buf - 1)] = 0;
    }
    // At most 259 characters are kept for the report.
    size_t n = std::min(std::strlen(buf), sizeof bad_keyword - 1);
    std::memcpy(bad_keyword, buf, n);
    bad_keyword[n] = 0;
    for (char* c = bad_keyword; *c; ++c) {
      if (*c == VKKW_WILD_MULTI) *c = wildcards[0];
      else if (*c == VKKW_WILD_DIGIT) *c = wildcards[2];
      else if (*c == VKKW_WILD_ONE) *c = wildcards[1];
    }
    keyword_error = 217;
    return;
  }
  if (!stat_ptr) return;
  keyword_error = stat_ptr[VK_ST_CODE];
  char text[512];
  short len = sizeof text - 1;
  dbierror(stat_ptr, text, &len);
  const char* from = text;
  if (keyword_error == 217) {
    if (len <= 20 || text[18] != ':') return;
    from = text + 20;
  }
  size_t n = 0;
  while (n < 32 && from[n] && !(keyword_error != 217 && from[n] == ' ')) ++n;
  std::memcpy(bad_keyword, from, n);
  bad_keyword[n] = 0;
}

void qvlfind(short* Base, short* Set, short* Mode, short* status, short* Key,
             short* User_Argument) {
  VK_ENTRY_LOCK();
  if (!status) return;
  if (Vk_dbg) qvlfind_entrance(Base, Set, Mode, status, Key, User_Argument);
  reset_statics();
  int mode = Mode ? Mode[0] : 0;
  if (mode >= 12800 && (mode / 100) & 128) mode -= 12800;
  debug_flag = (Mode && Mode[0] != mode) || dl_getenv("ZUVO_QVLDEBUG") ? 1 : 0;
  int kind = mode % 100;
  int flags = mode / 100;
  bool dbfind = has_tag(status, kTagDbfind);
  bool kt = has_tag(status, kTagKtqual);
  bool subtag = dbfind && std::memcmp(reinterpret_cast<char*>(status) + 6, kSubTag, 2) == 0;
  short dbfind_len = status[4];
  void* cursor = nullptr;
  if (kt) std::memcpy(&cursor, reinterpret_cast<char*>(status) + 16, sizeof cursor);
  if (list_kind(Base, Set, kind, flags, status, Key, User_Argument)) {
    if (status[0] == 0) status[1] = status[8] = status[VK_ST_CODE] = 0;
    if (Vk_dbg) qvlfind_exit(Base, Set, Mode, status, Key, User_Argument);
    return;
  }
  bool boolean = kind == 3 || kind == 4 || kind == 5 || kind == 10 || kind == 11;
  if (!boolean && kind != 1 && kind != 2) {
    std::memset(status, 0, kStatusWords * sizeof(short));
    fail(status, -202);
    if (Vk_dbg) qvlfind_exit(Base, Set, Mode, status, Key, User_Argument);
    return;
  }
  if (first_criteria_call) {
    init_xfer_ptr();
    first_criteria_call = false;
  }
  init_node_count();
  qvl_eval_reset();
  ktqual = kt ? 1 : 0;
  skip_all_cntly = dbfind ? 1 : 0;
  (void)cursor;  // the cursor's environment and special-comparison column
  if (ktqual) owner = Set ? Set[0] : 0;  // no cursor index known: the table owns itself
  const char* text = reinterpret_cast<const char*>(User_Argument);
  std::memset(status, 0, kStatusWords * sizeof(short));
  vkkw_trace(kName, "QVLFIND called:  Table %d,  Key %d,  Mode %d", Set ? Set[0] : 0,
             Key ? Key[0] : 0, mode);
  int rc = resolve_field(Base, Set, Key, status, &dbfind_len);
  if (rc == 0) {
    std::memset(status, 0, kStatusWords * sizeof(short));
    o_mode = 401;
    vk_options = 400;
    undo_saved = (flags & VKF_NOUNDOSAVE) ? 0 : 1;
    if (flags & VKF_NOUNDOSAVE) {
      first_vk_find = 0;
      o_mode = 1201;
    }
    if (flags & 16) o_mode += 1600, vk_options += 1600;
    if (flags & 1) o_mode += 100, vk_options += 100;
    if (flags & 2) o_mode += 200, vk_options += 200;
    if (flags & 4) destructive = 1;
    if (ktqual) o_mode += 3200, vk_options += 3200;
    count_only = (flags & 64) ? 6400 : 0;
    base_ptr = Base;
    set_ptr = Set;
    key_ptr = Key;
    stat_ptr = status;
    if (kind == 1 || kind == 2) {
      int m = flags * 100 + 1;
      std::string arg = text ? text : "";
      if (arg.size() > 1 && arg[0] == '*' && !std::strchr(";,+- ", arg[1])) {
        size_t end = arg.find_first_of("; ", 1);
        arg = "*," + arg.substr(1, end == std::string::npos ? std::string::npos : end - 1) + " ";
      }
      vkkw_find_call(kName, m, arg.c_str());
      if (status[0] == 0 && vkf_get_i32(status, VKF_ST_QCOUNT2) != 0)
        qvlfind_base(Base, setnum, keynum, rs_flag, owner);
    } else {
      keyword_lookup = kind >= 10 ? 1 : 0;
      or_before_and = kind == 3 || kind == 4 || (kind == 5 && dl_getenv("ZUVO_QVLOR"));
      boolean_find(Base, status, text ? text : "", dbfind_len, subtag, mode);
    }
  }
  if (status[0]) failed_exit(status);
  else status[1] = status[8] = status[VK_ST_CODE] = 0;
  delete_xfer_files();
  if (Vk_dbg) qvlfind_exit(Base, Set, Mode, status, Key, User_Argument);
}
