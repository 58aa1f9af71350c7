// Test helpers for the SQL grammar: one parse on its own handle and a
// one-line picture of a tree, CODE(left; right), for golden comparisons.

#ifndef TESTS_DL_DLPSYFIXTURE_H
#define TESTS_DL_DLPSYFIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "dlpssym.h"
#include "dltrace.h"

namespace psy {

// null for an empty child, a character code as 'c', leaves by their text
// ('...' for string literals, "..." for quoted names, WITH[...] options).
inline std::string tree(const dl_node_t* n) {
  if (!n) return "null";
  if (dl_NodeIsTerminal(n->op)) {
    std::string s = n->str ? n->str : "?";
    switch (n->op) {
      case DLP_LITSTRING: return "'" + s + "'";
      case DLP_IDSTRING: return "\"" + s + "\"";
      case DLP_WITH_OPTIONS: return "WITH[" + s + "]";
      case DLP_COMMAND: return "COMMAND[" + s + "]";
      default: return s;
    }
  }
  std::string name;
  if (n->op == 0)
    name = "0";
  else if (n->op < 256)
    name = std::string("'") + static_cast<char>(n->op) + "'";
  else
    name = dl_print_sql_token(n->op);
  return name + "(" + tree(n->left.np) + "; " + tree(n->right.np) + ")";
}

struct Parse {
  int rc = 0;
  int handle = 0;
  dl_node_t* node = nullptr;
  dl::Status status{0};
  explicit Parse(const std::string& sql, const char* options = "") {
    rc = dl_parse_sql(sql.c_str(), options, &status, &handle, &node);
  }
  ~Parse() {
    if (handle) dl_mem_del_handle(handle);
  }
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;
  std::string text() const { return rc ? "error " + std::to_string(rc) : tree(node); }
};

struct Golden {
  const char* sql;
  const char* tree;
};

inline void expect_trees(const std::vector<Golden>& cases, const char* options = "") {
  for (const Golden& c : cases) {
    Parse p(c.sql, options);
    EXPECT_EQ(p.rc, 0) << c.sql << ": " << p.status.msgs[0] << " " << p.status.msgs[1];
    EXPECT_EQ(p.text(), c.tree) << c.sql;
  }
}

// Each text parses to the same tree as the first.
inline void expect_same_trees(const std::vector<const char*>& texts, const char* options = "") {
  Parse first(texts.at(0), options);
  ASSERT_EQ(first.rc, 0) << texts[0] << ": " << first.status.msgs[0];
  for (size_t i = 1; i < texts.size(); ++i) {
    Parse p(texts[i], options);
    EXPECT_EQ(p.text(), first.text()) << texts[i] << " vs " << texts[0];
  }
}

// The single select item of a query.
inline std::string item_of(const std::string& exp, const char* options = "") {
  Parse p("SELECT " + exp + " FROM t", options);
  if (p.rc) return "error " + std::to_string(p.rc);
  return tree(p.node->left.np);
}

inline void expect_items(const std::vector<Golden>& cases, const char* options = "") {
  for (const Golden& c : cases) EXPECT_EQ(item_of(c.sql, options), c.tree) << c.sql;
}

inline void expect_syntax_errors(const std::vector<const char*>& texts, const char* options = "") {
  for (const char* sql : texts) {
    Parse p(sql, options);
    EXPECT_GE(p.rc, 16002) << sql;
    EXPECT_LE(p.rc, 16017) << sql;
    EXPECT_EQ(p.node, nullptr) << sql;
  }
}

// Runs body in a child process with the parser trace going to log. Body is
// given parse(sql, options), which expects the parse to succeed; all parses
// share one handle, deleted before the trace is closed.
template <class Body>
void with_parser_trace(const std::string& log, Body body) {
  dltest::in_child([&] {
    dl::Status st(0);
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    int handle = 0;
    dl_node_t* node = nullptr;
    body([&](const char* sql, const char* options) {
      EXPECT_EQ(dl_parse_sql(sql, options, &st, &handle, &node), 0) << sql << ": " << st.what();
    });
    dl_mem_del_handle(handle);
    dl_trace_close(&st);
  });
}

}  // namespace psy

#endif
