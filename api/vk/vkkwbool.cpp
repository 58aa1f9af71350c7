// Boolean evaluation of keyword criteria: the operation list is regrouped by
// parenthesis level and evaluated innermost group first as few vk_find calls
// as the flat criteria form allows. OR groups of keywords are not searched
// but handed up as "+" lists; an AND chain (or, OR before AND, an AND of OR
// groups) is one call; the current list is written as "*" where it is an
// operand and saved to a transfer file where another search must run first.
//
// Each term's state after evaluation: the current list (it is
// cur_list_node), a text of find tokens (keywords holds it, keyword_len > 0),
// emptied (negative operation), or, for the earlier list of a delayed
// same-list join, left out.
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vkkwfind.h"

using namespace vkkw;

namespace {

const char kRoutine[] = "find_keywords";
const char kRoutineOr[] = "find_keywords_ors";
const char kRoutineSame[] = "apply_same_list";

// Token texts made during one evaluation; terms point into them.
std::deque<std::string> texts;
int eval_calls = 0;

enum Kind { K_SKIP, K_EMPTY, K_TOKENS, K_LIST };

struct Val {
  Kind kind = K_EMPTY;
  std::string text;  // K_TOKENS
};

// The operation a term was written with, also after it was emptied.
int base_op(const parse_type* n) {
  if (n->operation >= 0) return n->operation;
  if (n->operation == -10) return QVL_OP_NOT;
  if (n->operation == -1) return QVL_OP_FIRST;
  return -n->operation;
}

void mark_empty(parse_type* n) {
  int op = base_op(n);
  n->operation = op == QVL_OP_FIRST ? -1 : op == QVL_OP_NOT ? -10 : -op;
  n->keywords = nullptr;
  n->keyword_len = 0;
  n->or_node = nullptr;
  if (cur_list_node == n) cur_list_node = nullptr;
}

// The term's value; a keyword's markers are expanded and re-quoted.
int val_of(parse_type* n, Val* v) {
  v->text.clear();
  if (n == same_list_node && delayed_same_list != 0 && cur_list_node != n) {
    v->kind = K_SKIP;
    return 0;
  }
  if (n == cur_list_node) {
    v->kind = K_LIST;
    return 0;
  }
  if (n->operation < 0 || n->keyword_len <= 0 || !n->keywords) {
    v->kind = K_EMPTY;
    return 0;
  }
  char buf[VKKW_ARG_SIZE];
  buf[0] = 0;
  int rc = qvlfind_construct_arg(buf, n->keywords, n->keyword_len, 0, sizeof buf);
  if (rc) return rc;
  v->kind = K_TOKENS;
  v->text = buf;
  for (parse_type* o = n->or_node; o; o = o->next_node) {
    if (o->keyword_len <= 0 || !o->keywords) continue;
    buf[0] = 0;
    rc = qvlfind_construct_arg(buf, o->keywords, o->keyword_len, 0, sizeof buf);
    if (rc) return rc;
    v->text += '+';
    v->text += buf;
  }
  return 0;
}

// Gives `holder` the value `v`.
void store(parse_type* holder, const Val& v) {
  if (v.kind == K_EMPTY) {
    mark_empty(holder);
    return;
  }
  if (v.kind == K_SKIP) return;
  holder->operation = base_op(holder);
  holder->or_node = nullptr;
  if (v.kind == K_LIST) {
    cur_list_node = holder;
    holder->keywords = nullptr;
    holder->keyword_len = -1;
    return;
  }
  texts.push_back(v.text);
  holder->keywords = &texts.back()[0];
  holder->keyword_len = static_cast<int>(v.text.size());
}

// Saves the current list unless one of `users` takes it as "*".
int save_unless_used(const std::vector<parse_type*>& users) {
  if (!cur_list_node) return 0;
  for (parse_type* u : users)
    if (u == cur_list_node) return 0;
  int rc = xfer_cur_list();
  if (rc && stat_ptr) stat_ptr[0] = static_cast<short>(rc);
  return rc;
}

bool final_counts() { return count_only && !same_list_node && delayed_same_list == 0; }

// One evaluation call. *found: the call left a non-empty current list.
int search(const std::string& arg, bool final, bool* found) {
  *found = false;
  const char* routine = or_before_and ? kRoutineOr : kRoutine;
  if (arg.size() + 2 > static_cast<size_t>(VKKW_ARG_SIZE)) {
    if (stat_ptr) {
      stat_ptr[0] = VKKW_ARG_TOO_LONG;
      stat_ptr[VK_ST_CODE] = 0;
    }
    return VKKW_ARG_TOO_LONG;
  }
  int mode = o_mode;
  if (final && final_counts()) mode += count_only;
  if (final)
    vkkw_trace(routine, or_before_and ? "Last vk_find call (OR/AND)...%s"
                                      : "Last vk_find call (AND/OR)...%s",
               mode != o_mode ? "COUNT ONLY" : "");
  std::string text = arg + " ";
  int rc = vkkw_find_call(routine, mode, text.c_str());
  ++eval_calls;
  bool none = rc == VKF_FAIL && (stat_ptr[VK_ST_CODE] == 217 || stat_ptr[VK_ST_CODE] == -201);
  if ((rc == 0 || none) && first_vk_find) {
    o_mode += 800;
    first_vk_find = 0;
  }
  if (none) {
    save_keyword_error(nullptr, 0);
    return 0;
  }
  if (rc) return rc;
  *found = vkf_get_i32(stat_ptr, VKF_ST_QCOUNT2) != 0;
  return 0;
}

// Runs one find-engine call with `arg` after saving the lists it does not
// use, and stores its outcome in `holder`; `star` is the operand that stood
// for the current list ("*"), if any.
int search_into(const std::string& arg, bool final, const std::vector<parse_type*>& users,
                parse_type* star, parse_type* holder) {
  int rc = save_unless_used(users);
  if (rc) return rc;
  bool found = false;
  rc = search(arg, final, &found);
  if (rc) return rc;
  if (star && star != holder && cur_list_node == star) cur_list_node = nullptr;
  Val r;
  r.kind = found ? K_LIST : K_EMPTY;
  store(holder, r);
  return 0;
}

// The AND of `pos` minus the union of `neg`, into `holder`. A single
// operand is not searched unless `final`.
int and_combine(const std::vector<parse_type*>& pos_in, const std::vector<parse_type*>& neg_in,
                bool final, parse_type* holder) {
  std::vector<parse_type*> all(pos_in);
  all.insert(all.end(), neg_in.begin(), neg_in.end());
  // A current list that is a negative operand cannot be "*": save it.
  parse_type* star = nullptr;
  for (parse_type* p : pos_in)
    if (p == cur_list_node) star = p;
  std::vector<parse_type*> users;
  if (star) users.push_back(star);
  Val v;
  std::vector<std::string> pos, neg;
  bool need_save = false;
  for (parse_type* n : all) {
    if (n == cur_list_node && n != star) need_save = true;
  }
  if (need_save) {
    int rc = save_unless_used(users);
    if (rc) return rc;
  }
  size_t skipped = 0;
  for (parse_type* p : pos_in) {
    int rc = val_of(p, &v);
    if (rc) return rc;
    if (v.kind == K_SKIP) {
      ++skipped;
      continue;
    }
    if (v.kind == K_EMPTY) {
      mark_empty(holder);
      return 0;
    }
    if (v.kind == K_TOKENS) pos.push_back(v.text);
  }
  for (parse_type* n : neg_in) {
    int rc = val_of(n, &v);
    if (rc) return rc;
    if (v.kind == K_SKIP) ++skipped;
    if (v.kind == K_TOKENS) neg.push_back(v.text);
  }
  // Only the earlier list of a delayed join: nothing to do here.
  if (skipped == all.size()) return 0;
  if (!star && pos.empty() && neg.empty()) {
    // Only negations of nothing: every record.
    Val all_items;
    all_items.kind = K_TOKENS;
    all_items.text = qvlfind_all_items;
    store(holder, all_items);
    if (!final) return 0;
    pos.push_back(qvlfind_all_items);
  }
  if (neg.empty() && ((star && pos.empty()) || (!star && pos.size() == 1 && !final))) {
    Val one;
    if (star) one.kind = K_LIST;
    else {
      one.kind = K_TOKENS;
      one.text = pos[0];
    }
    store(holder, one);
    return 0;
  }
  std::string arg;
  if (star) {
    arg = "*";
    if (pos.empty()) {
      arg += ",-";
      for (size_t i = 0; i < neg.size(); ++i) arg += (i ? "+" : "") + neg[i];
      neg.clear();
    }
  } else if (pos.empty()) {
    arg = qvlfind_all_items;
  }
  for (size_t i = 0; i < pos.size(); ++i) arg += (i || star ? "," : "") + pos[i];
  for (const std::string& n : neg) arg += ",-" + n;
  return search_into(arg, final, users, star, holder);
}

// The union of `items` into `holder`; keyword texts are joined unsearched
// unless `final`.
int or_combine(const std::vector<parse_type*>& items, bool final, parse_type* holder) {
  parse_type* star = nullptr;
  std::vector<std::string> toks;
  Val v;
  for (parse_type* n : items) {
    int rc = val_of(n, &v);
    if (rc) return rc;
    if (v.kind == K_LIST) star = n;
    if (v.kind == K_TOKENS) toks.push_back(v.text);
  }
  if (!star && toks.empty()) {
    mark_empty(holder);
    return 0;
  }
  if (star && toks.empty()) {
    Val l;
    l.kind = K_LIST;
    store(holder, l);
    return 0;
  }
  if (!star && !final) {
    Val t;
    t.kind = K_TOKENS;
    for (size_t i = 0; i < toks.size(); ++i) t.text += (i ? "+" : "") + toks[i];
    store(holder, t);
    return 0;
  }
  std::string arg = star ? "*" : "";
  for (size_t i = 0; i < toks.size(); ++i) arg += (i || star ? "+" : "") + toks[i];
  std::vector<parse_type*> users;
  if (star) users.push_back(star);
  return search_into(arg, final, users, star, holder);
}

// ---- levels

using Children = std::map<parse_type*, std::vector<parse_type*>>;

// Splits the written order into groups: the terms of `level` from seq[i]
// on go to *out, each group term's own terms to children.
size_t build_level(const std::vector<parse_type*>& seq, size_t i, int level,
                   std::vector<parse_type*>* out, Children* children) {
  while (i < seq.size() && seq[i]->level >= level) {
    parse_type* t = seq[i];
    if (t->level > level) {
      ++i;
      continue;
    }
    out->push_back(t);
    ++i;
    if (i < seq.size() && seq[i]->level == level + 1)
      i = build_level(seq, i, level + 1, &(*children)[t], children);
  }
  return i;
}

bool negated(const parse_type* t) {
  int op = base_op(t);
  return op == QVL_OP_NOT || op == QVL_OP_AND_NOT || op == QVL_OP_OR_NOT;
}

int eval_level(const std::vector<parse_type*>& terms, bool final, parse_type* holder,
               Children& children);

// Evaluates the groups among `terms`; each group term takes its result.
int eval_groups(const std::vector<parse_type*>& terms, Children& children) {
  for (parse_type* t : terms) {
    auto it = children.find(t);
    if (it == children.end() || t->operation < 0) continue;
    vkkw_trace(kRoutine, "Processing level %d.", t->level + 1);
    int rc = eval_level(it->second, false, t, children);
    if (rc) return rc;
  }
  return 0;
}

// AND before OR: chains of AND and AND NOT terms, joined by OR.
int eval_and_first(const std::vector<parse_type*>& terms, bool final, parse_type* holder) {
  std::vector<std::vector<parse_type*>> chains;
  for (parse_type* t : terms) {
    int op = base_op(t);
    if (chains.empty() || op == QVL_OP_OR || op == QVL_OP_OR_NOT) chains.emplace_back();
    chains.back().push_back(t);
  }
  std::vector<parse_type*> heads;
  for (auto& c : chains) {
    std::vector<parse_type*> pos, neg;
    for (parse_type* t : c) (negated(t) ? neg : pos).push_back(t);
    int rc = and_combine(pos, neg, final && chains.size() == 1, c[0]);
    if (rc) return rc;
    heads.push_back(c[0]);
  }
  return or_combine(heads, final, holder);
}

// OR before AND: OR groups (a negated term alone is searched as every record
// AND NOT it), joined by AND and AND NOT.
int eval_or_first(const std::vector<parse_type*>& terms, bool final, parse_type* holder) {
  std::vector<std::vector<parse_type*>> groups;
  for (parse_type* t : terms) {
    int op = base_op(t);
    if (groups.empty() || op == QVL_OP_AND || op == QVL_OP_AND_NOT) groups.emplace_back();
    groups.back().push_back(t);
  }
  std::vector<parse_type*> pos, neg;
  for (auto& g : groups) {
    bool minus = base_op(g[0]) == QVL_OP_AND_NOT;
    bool lone_not = g.size() == 1 && (base_op(g[0]) == QVL_OP_NOT || base_op(g[0]) == QVL_OP_OR_NOT);
    if (lone_not) {
      neg.push_back(g[0]);  // AND (NOT x): minus x
      continue;
    }
    for (parse_type* t : g) {
      int op = base_op(t);
      if (t != g[0] && op != QVL_OP_OR_NOT) continue;
      if (op == QVL_OP_NOT || op == QVL_OP_OR_NOT) {
        int rc = and_combine({}, {t}, false, t);
        if (rc) return rc;
      }
    }
    int rc = or_combine(g, false, g[0]);
    if (rc) return rc;
    (minus ? neg : pos).push_back(g[0]);
  }
  return and_combine(pos, neg, final, holder);
}

int eval_level(const std::vector<parse_type*>& terms, bool final, parse_type* holder,
               Children& children) {
  int rc = eval_groups(terms, children);
  if (rc) return rc;
  return or_before_and ? eval_or_first(terms, final, holder)
                       : eval_and_first(terms, final, holder);
}

}  // namespace

void add_same_list(parse_type** Tos_Node) {
  for (parse_type* n = Tos_Node ? *Tos_Node : nullptr; n; n = n->next_node) ++n->level;
  parse_type* join = malloc_node();
  parse_type* earlier = malloc_node();
  if (!join || !earlier) return;
  join->operation = same_list_op;
  join->same_list_op = same_list_op;
  push_operator(join);
  push_operator(earlier);
  same_list_node = earlier;
  cur_list_node = earlier;
  if (Tos_Node) *Tos_Node = tos_operation;
}

int qvl_evaluate(parse_type* Tos_Node, int* empty) {
  *empty = 1;
  if (!Tos_Node) return 0;
  // The first written term is the last entry; sub_node leads back through
  // the terms in written order.
  parse_type* first = Tos_Node;
  while (first->next_node) first = first->next_node;
  std::vector<parse_type*> seq;
  for (parse_type* n = first; n; n = n->sub_node) seq.push_back(n);
  std::vector<parse_type*> top;
  Children children;
  build_level(seq, 0, 0, &top, &children);
  if (top.empty()) return 0;
  vkkw_trace(kRoutine, "Processing level 0.");
  // The result of the top level goes to a term of its own.
  static parse_type result;
  std::memset(&result, 0, sizeof result);
  int rc = eval_level(top, true, &result, children);
  if (rc) return rc;
  *empty = cur_list_node == &result ? 0 : 1;
  if (cur_list_node == &result) cur_list_node = nullptr;
  return 0;
}

int qvl_eval_calls(void) { return eval_calls; }

void qvl_eval_reset(void) {
  texts.clear();
  eval_calls = 0;
}

int apply_same_list(int mode) {
  short* st = stat_ptr;
  if (mode == 2) {
    const char* op = delayed_same_list == QVL_OP_AND       ? ","
                     : delayed_same_list == QVL_OP_AND_NOT ? ",-"
                                                           : "+";
    std::string arg = std::string("*1") + op + "* ";
    vkkw_trace(kRoutineSame, "Applying same list...call VK_FIND: %s  mode %d", arg.c_str(), o_mode);
    int rc = vkkw_find_call(kRoutineSame, o_mode, arg.c_str());
    ++eval_calls;
    first_vk_find = 0;
    bool none = rc == VKF_FAIL && (st[VK_ST_CODE] == 217 || st[VK_ST_CODE] == -201);
    if (none) {
      save_keyword_error(nullptr, 0);
      st[0] = 0;
      delayed_same_list = -1;
      return 0;
    }
    if (rc) return rc;
    if (vkf_get_i32(st, VKF_ST_QCOUNT2) == 0) delayed_same_list = -1;
    return 0;
  }
  vkkw_trace(kRoutineSame, "Restoring Previous list...");
  int rc = vkkw_find_call(kRoutineSame, vk_options + 1, "< ");
  ++eval_calls;
  if (rc) return rc;
  if (!first_vk_find) {
    o_mode -= 800;
    first_vk_find = 1;
  }
  rc = vkkw_find_call(kRoutineSame, o_mode, "* ");
  ++eval_calls;
  if (rc == 0 && first_vk_find) {
    o_mode += 800;
    first_vk_find = 0;
  }
  return rc;
}
