// Small parse trees built by hand, for tests that need a shape a statement
// cannot give. Every node, slot and text lives as long as the builder.
// Not thread-safe: one builder per test.

#ifndef TESTS_DL_DLNODETREE_H
#define TESTS_DL_DLNODETREE_H

#include <cctype>
#include <deque>
#include <string>

#include "dlprssql.h"
#include "dlpssym.h"

namespace dltest {

class Tree {
 public:
  dl_node_t* node(int op, dl_node_t* left = nullptr, dl_node_t* right = nullptr) {
    nodes_.push_back(dl_node_t{});
    dl_node_t* n = &nodes_.back();
    n->op = op;
    n->left.np = left;
    n->right.np = right;
    return n;
  }
  // A plain name: its value upper-cased, its text as written.
  dl_node_t* ident(const char* text) {
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return leaf(DLP_IDENTIFIER, upper.c_str(), text);
  }
  dl_node_t* idstring(const char* text) { return leaf(DLP_IDSTRING, text, text); }
  dl_node_t* lit(const char* text) { return leaf(DLP_LITSTRING, text, text); }
  dl_node_t* integer(long value) {
    slots_.push_back(value);
    dl_node_t* n = node(DLP_INTEGER);
    n->left.i = &slots_.back();
    n->str = text(std::to_string(value).c_str());
    return n;
  }

 private:
  char* text(const char* s) {
    texts_.emplace_back(s);
    return &texts_.back()[0];
  }
  dl_node_t* leaf(int op, const char* value, const char* as_written) {
    dl_node_t* n = node(op);
    n->left.s = text(value);
    n->str = text(as_written);
    return n;
  }
  std::deque<dl_node_t> nodes_;
  std::deque<std::string> texts_;
  std::deque<long> slots_;
};

}  // namespace dltest

#endif
